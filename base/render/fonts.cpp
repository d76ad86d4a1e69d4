/*
 * Creates fonts with substituted face names, lists the faces of screen and printer, and fills and
 * paints the controls that offer them. Font creation passes the face through a locked,
 * process-wide table, which is built on first use from the installed faces and a settings file. A
 * face list is separate from that table: it is allocated from the caller's context, filled by
 * shFontRefresh, and keeps a current face that the loading functions read or change. Font
 * enumeration feeds both, through callbacks that write to a container passed as a number.
 */
#include "base/render/fonts.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "base/os/os.h"
#include "base/print/printers.h"
#include "base/render/colormap.h"
#include "base/render/winutil.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/user/paint.h"
#include "platform/text/text.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr std::size_t kFaceUnits = 31;  // the face buffers hold 32 units with the terminator

// Makes the key of the substitution table: at most 31 units, cut at the first zero, in lower case.
// A longer name in the settings file thus matches what a LogFont can hold.
std::u16string lower_face(std::u16string_view face) {
  std::u16string s(face.substr(0, std::min(face.size(), kFaceUnits)));
  const std::size_t end = s.find(u'\0');
  if (end != std::u16string::npos) s.resize(end);
  for (char16_t& c : s) c = kvp::text::char_lower(c);
  return s;
}

bool equal_no_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (kvp::text::char_lower(a[i]) != kvp::text::char_lower(b[i])) return false;
  }
  return true;
}

// The substitution table: every installed face, lowered, and the faces of
// the settings file with the installed substitute they stand for. Built once
// under the lock, on whichever thread creates the first font.
struct Substitutes {
  std::mutex lock;
  bool loaded = false;
  // No value marks an installed face, which stands for itself; a value is the face to use in its
  // place.
  std::unordered_map<std::u16string, std::optional<std::u16string>> faces;
  std::u16string settingsFile;  // empty: "kvfnt110.ini" beside kvshared
};

// Allocated once and not freed, so the table can still be used while static objects are being
// destroyed.
Substitutes& table() {
  static auto* t = new Substitutes();
  return *t;
}

// Runs once per reported font; answering 1 keeps the enumeration going. Writing to the map needs
// the table's lock, which the callers here hold.
int enter_face(const gdi::LogFont* font, const gdi::TextMetric*, std::uint32_t, std::intptr_t lParam) {
  auto* faces = reinterpret_cast<std::unordered_map<std::u16string, std::optional<std::u16string>>*>(lParam);
  (*faces)[lower_face(font->lfFaceName)] = std::nullopt;
  return 1;
}

std::u16string settings_path(const Substitutes& t) {
  if (!t.settingsFile.empty()) return t.settingsFile;
  // A host path: the profile functions take a name with a '/' as it stands.
  std::u16string path = kvp::kernel::module_path(kvshared::os::module_handle());
  const std::size_t sep = path.find_last_of(u'/');
  return (sep == std::u16string::npos ? std::u16string() : path.substr(0, sep + 1)) + u"kvfnt110.ini";
}

// Only the n units the profile function reports are kept, without the terminator.
std::u16string profile_string(const char16_t* section, const char16_t* key, const char16_t* def,
                              const std::u16string& file, std::size_t units = 2048) {
  std::vector<char16_t> buffer(units, 0);
  const std::uint32_t n = kvp::profile::get_private_profile_string(section, key, def, buffer.data(),
                                                                   static_cast<std::uint32_t>(units), file.c_str());
  return std::u16string(buffer.data(), n);
}

// Must run with the lock held. The installed faces go in first, because the settings are then
// judged against them: a name already present is skipped unless substitution is forced, and a
// substitute that is not present is ignored.
void build(Substitutes& t) {
  t.faces.clear();
  kvp::HDC screen = gdi::get_dc(nullptr);
  gdi::LogFont lf{};
  // DEFAULT_CHARSET with an empty face name asks for the faces of all character sets.
  lf.lfCharSet = kvp::DEFAULT_CHARSET;
  gdi::enum_font_families_ex(screen, &lf, enter_face, reinterpret_cast<std::intptr_t>(&t.faces), 0);
  gdi::release_dc(nullptr, screen);

  const std::u16string file = settings_path(t);
  std::vector<char16_t> keys(2048, 0);
  // Without a key the profile function lists the section's key names, each ended by a zero, with
  // an empty one at the end.
  const std::uint32_t n = kvp::profile::get_private_profile_string(u"FontSubstitutes", nullptr, u"", keys.data(),
                                                                   static_cast<std::uint32_t>(keys.size()), file.c_str());
  if (n > 0) {
    const std::u16string force = lower_face(profile_string(u"Options", u"ForceSubstitution", u"NO", file));
    const bool forced = force == u"true" || force == u"yes" || force == u"1";
    // Walks the list by length plus terminator: for "Helv" and "Tms Rmn" i goes 0, 5, 13 and stops
    // on the empty name.
    for (std::size_t i = 0; i < n && keys[i];) {
      const std::u16string key(keys.data() + i);
      i += key.size() + 1;
      const std::u16string name = lower_face(key);
      // This also finds names entered by earlier passes, so without forcing the first of two equal
      // keys wins.
      if (!forced && t.faces.count(name)) continue;
      const std::u16string value = lower_face(profile_string(u"FontSubstitutes", key.c_str(), u"", file));
      if (value.empty()) continue;
      if (t.faces.count(value)) t.faces[name] = value;
    }
  }
  t.loaded = true;
}

// Looks the name up once and does not follow a substitute further. The result is in lower case
// even when nothing is replaced, which GDI accepts because it matches face names without regard to
// case.
std::u16string substitute(std::u16string_view face) {
  const std::u16string name = lower_face(face);
  Substitutes& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  if (!t.loaded) build(t);
  auto it = t.faces.find(name);
  if (it != t.faces.end() && it->second) return *it->second;
  return name;
}

// out must have room for 32 units; a longer face is cut to 31 and the terminator is always
// written.
void put_face(char16_t* out, const std::u16string& face) {
  const std::size_t n = std::min(face.size(), kFaceUnits);
  std::copy(face.begin(), face.begin() + static_cast<std::ptrdiff_t>(n), out);
  out[n] = 0;
}

// A window of another class is treated as a list box by the callers.
bool is_combo(kvp::HWND window) {
  return equal_no_case(usr::get_class_name(window), u"ComboBox");
}

// ---- Face enumeration ---------------------------------------------------------

struct FaceReport {
  gdi::LogFont font;
  gdi::TextMetric metrics;
  std::uint32_t type;
  std::u16string script;
};

int collect(const gdi::LogFont* font, const gdi::TextMetric* metrics, std::uint32_t type, std::intptr_t lParam) {
  auto* out = reinterpret_cast<std::vector<FaceReport>*>(lParam);
  // The enumeration passes an extended structure that begins with the LogFont, which makes the
  // script name reachable. Copies are stored, since the callback's data need not last beyond the
  // call.
  const auto* elf = reinterpret_cast<const gdi::EnumLogFontEx*>(font);
  out->push_back({*font, *metrics, type, std::u16string(elf->elfScript)});
  return 1;
}

// An empty face lists the families; a named one lists the variants of that face. Without a DC the
// answer is empty, so callers can pass the result of a failed open.
std::vector<FaceReport> enumerate(kvp::HDC dc, std::u16string_view face) {
  std::vector<FaceReport> out;
  if (!dc) return out;
  gdi::LogFont lf{};
  lf.lfCharSet = kvp::DEFAULT_CHARSET;
  put_face(lf.lfFaceName, std::u16string(face));
  gdi::enum_font_families_ex(dc, &lf, collect, reinterpret_cast<std::intptr_t>(&out), 0);
  return out;
}

// TrueType is tested first, so a TrueType font of a printer is 't', not 'p'. A type that is
// neither of these and not zero gives 0.
char16_t kind_of(const FaceReport& r) {
  if (r.type & kvp::TRUETYPE_FONTTYPE) return u't';
  if (r.type & kvp::DEVICE_FONTTYPE) return u'p';
  if (r.type == 0) return u'g';
  return 0;
}

// Overwrites the whole record, next included, so it must run before the record is linked into a
// list.
void fill_face(shFontFace* out, const FaceReport& r) {
  out->next = nullptr;
  out->kind = kind_of(r);
  out->charSet = r.font.lfCharSet;
  out->pitchAndFamily = r.font.lfPitchAndFamily;
  put_face(out->faceName, std::u16string(r.font.lfFaceName));
  out->scalable = out->kind == u't' || out->kind == u'g' || (r.metrics.tmPitchAndFamily & kvp::TMPF_VECTOR) ? 1 : 0;
}

// A missing list is treated as an empty one.
shFontFace* find_face(shFontList* list, std::u16string_view face) {
  for (shFontFace* f = list ? list->first : nullptr; f; f = f->next) {
    if (equal_no_case(f->faceName, face)) return f;
  }
  return nullptr;
}

void free_faces(shFontList* list) {
  for (shFontFace* f = list->first; f;) {
    // Read before the record is released, as f may not be touched afterwards.
    shFontFace* next = f->next;
    kvstg_fee(list->context, f);
    f = next;
  }
  list->first = list->last = list->current = nullptr;
  list->count = 0;
}

// Appends in the order reported and keeps one record per face name. A repeated face only upgrades
// its record to TrueType and leaves the rest as first seen. If an allocation fails, the faces
// added so far stay in the list.
void add_reports(shFontList* list, const std::vector<FaceReport>& reports, bool deviceOnly) {
  for (const FaceReport& r : reports) {
    if (deviceOnly && !(r.type & kvp::DEVICE_FONTTYPE)) continue;
    if (shFontFace* existing = find_face(list, r.font.lfFaceName)) {
      if (r.type & kvp::TRUETYPE_FONTTYPE) {
        existing->kind = u't';
        existing->scalable = 1;
      }
      continue;
    }
    auto* f = static_cast<shFontFace*>(kvstg_alc(list->context, sizeof(shFontFace), list->pool));
    if (!f) return;
    *f = shFontFace{};
    fill_face(f, r);
    if (list->last) {
      list->last->next = f;
    } else {
      list->first = f;
    }
    list->last = f;
    ++list->count;
  }
}

// Answers null when no printer is set up; otherwise the caller must give the DC back with
// delete_printer_dc.
kvp::HDC printer_dc() {
  char16_t* driver = nullptr;
  char16_t* device = nullptr;
  char16_t* port = nullptr;
  char16_t buffer[300] = {};
  if (!PRP_GetPrinterInfo(&driver, &device, &port, buffer)) return nullptr;
  return kvp::print::create_printer_dc(driver, device, port, nullptr, 0);
}

// Pairs each keyword with the script name that font enumeration reports. The scripts are compared
// exactly, so their spelling and case matter.
constexpr struct {
  const char16_t* keyword;
  const char16_t* script;
} kCharsets[] = {
    {u"ansi!", u"Western"},          {u"arabiccharset!", u"Arabic"},           {u"balticcharset!", u"Baltic"},
    {u"chinesebig5!", u"CHINESE_BIG5"}, {u"defaultcharset!", u"Default"},      {u"easteuropecharset!", u"East European"},
    {u"gb2312charset!", u"CHINESE_GB2312"}, {u"greekcharset!", u"Greek"},      {u"hangeul!", u"Hangul"},
    {u"hebrewcharset!", u"Hebrew"},  {u"johabcharset!", u"Korean"},            {u"maccharset!", u"MAC"},
    {u"oem!", u"OEM/DOS"},           {u"russiancharset!", u"Russian"},         {u"shiftjis!", u"Japanese"},
    {u"symbol!", u"Symbol"},         {u"thaicharset!", u"Thai"},               {u"turkishcharset!", u"Turkish"},
    {u"vietnamesecharset!", u"Vietnamese"},
};

// Entries beyond 50 are dropped without notice. The terminator is written by hand, because the
// copy takes only the characters.
void put_charset(shFontCharsets* list, const char16_t* keyword) {
  if (list->count >= 50) return;
  const std::u16string k(keyword);
  std::copy(k.begin(), k.end(), list->names[list->count]);
  list->names[list->count][k.size()] = 0;
  ++list->count;
}

}  // namespace

namespace kvshared::render {

std::u16string substitute_face(std::u16string_view face) { return substitute(face); }

// Dropping loaded makes the next font creation build the table again from the new path. An empty
// path goes back to the file beside the module.
void set_font_settings_file(const std::u16string& path) {
  Substitutes& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  t.settingsFile = path;
  t.faces.clear();
  t.loaded = false;
}

}  // namespace kvshared::render

extern "C" {

// Works on a copy, so the caller's LogFont keeps its own face name. The caller owns the font
// returned and must delete it.
kvp::HFONT shCreateFontIndirect(const gdi::LogFont* font) {
  if (!font) return nullptr;
  gdi::LogFont copy = *font;
  // A full 32-unit name may lack a terminator, and the conversion to a string below needs one.
  copy.lfFaceName[kFaceUnits] = 0;
  put_face(copy.lfFaceName, substitute(std::u16string(copy.lfFaceName)));
  // ANSI_CHARSET is 0, the value of a zeroed LogFont, so leaving the field unset has the same
  // effect as asking for the default. shCreateFont passes its charSet on unchanged.
  if (copy.lfCharSet == kvp::ANSI_CHARSET) copy.lfCharSet = kvp::DEFAULT_CHARSET;
  return gdi::create_font_indirect(&copy);
}

kvp::HFONT shCreateFont(std::int32_t height, std::int32_t width, std::int32_t escapement, std::int32_t orientation,
                        std::int32_t weight, std::uint32_t italic, std::uint32_t underline, std::uint32_t strikeOut,
                        std::uint32_t charSet, std::uint32_t outPrecision, std::uint32_t clipPrecision,
                        std::uint32_t quality, std::uint32_t pitchAndFamily, const char16_t* face) {
  // A null face becomes an empty name, which leaves the choice to GDI.
  const std::u16string name = substitute(face ? std::u16string_view(face) : std::u16string_view());
  return gdi::create_font(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                          outPrecision, clipPrecision, quality, pitchAndFamily, name.c_str());
}

void* shFreeFontSubstituteList(void) {
  Substitutes& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  // loaded stays set, so the table is not built again and later faces come back only in lower
  // case.
  if (t.loaded) t.faces.clear();
  return nullptr;
}

// An enumeration callback that adds to the shared table and ignores its last argument. It takes
// the lock itself, which is why build, already holding it, must use enter_face instead.
int System_EnumFonts(const gdi::LogFont* font, const gdi::TextMetric* metrics, std::uint32_t type, std::intptr_t) {
  if (!font) return 1;
  Substitutes& t = table();
  std::lock_guard<std::mutex> g(t.lock);
  return enter_face(font, metrics, type, reinterpret_cast<std::intptr_t>(&t.faces));
}

// Measures the real font rather than trusting lfHeight. A height of 16 with internal leading 3 at
// 96 dpi gives 13 * 72 = 936, and with half of 96 added for rounding, 984 / 96 = 10 points.
std::int32_t shFontLogfontToPoint(kvp::HDC dc, const gdi::LogFont* font) {
  kvp::HFONT f = shCreateFontIndirect(font);
  if (!f) return 0;
  const bool own = dc == nullptr;
  kvp::HDC use = own ? gdi::get_dc(nullptr) : dc;
  kvp::HGDIOBJ old = gdi::select_object(use, f);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(use, &tm);
  const std::int32_t dpi = gdi::get_device_caps(use, kvp::LOGPIXELSY);
  // The font has to be out of the DC before it can be deleted, and a borrowed DC gets its own font
  // back.
  gdi::select_object(use, old);
  if (own) gdi::release_dc(nullptr, use);
  gdi::delete_object(f);
  if (dpi <= 0) return 0;
  const std::int64_t v = static_cast<std::int64_t>(tm.tmHeight - tm.tmInternalLeading) * 72;
  return static_cast<std::int32_t>((v + dpi / 2) / dpi);
}

kvp::HDC shGetPrinterDC(char16_t* device) {
  // A buffer passed here must hold 300 units; it receives the default device entry. The DC is
  // opened the same way with or without it.
  if (device) {
    kvp::profile::get_profile_string(u"windows", u"Device", u"", device, 300);
  }
  return printer_dc();
}

// Asks the printer when flag 2 is set and falls back to the screen only if there is no printer. A
// printer that lacks the face gives 0, without a look at the screen.
std::int32_t shGetFontInfoByFaceName(const char16_t* face, std::int32_t flags, shFontFace* record) {
  if (!face || !record || !face[0]) return 0;
  std::vector<FaceReport> reports;
  if (flags & 2) {
    if (kvp::HDC p = shGetPrinterDC(nullptr)) {
      reports = enumerate(p, face);
      kvp::print::delete_printer_dc(p);
    } else {
      flags = (flags & ~2) | 1;
    }
  }
  if (!(flags & 2) && (flags & 1)) {
    kvp::HDC screen = gdi::get_dc(nullptr);
    reports = enumerate(screen, face);
    gdi::release_dc(nullptr, screen);
  }
  // An enumeration can answer with another face than the one asked for, so the first report counts
  // only if its name matches.
  if (reports.empty() || !equal_no_case(reports.front().font.lfFaceName, face)) return 0;
  fill_face(record, reports.front());
  return 1;
}

// The list and its faces come from the caller's context and pool and are released with
// shFontDelete. The answer is null without a context or when the list cannot be allocated.
shFontList* shFontNew(kvstg_context* context, kvstg_pool* pool, std::int32_t value, std::int32_t itemHeight,
                      std::uint16_t sources) {
  if (!context) return nullptr;
  auto* list = static_cast<shFontList*>(kvstg_alc(context, sizeof(shFontList), pool));
  if (!list) return nullptr;
  *list = shFontList{};
  list->context = context;
  list->pool = pool;
  list->value = value;
  list->itemHeight = itemHeight;
  if (sources & 2) {
    // Opened only to learn whether a printer exists. If not, the list is switched to the screen
    // for good, so that later refreshes do not come back empty.
    kvp::HDC p = printer_dc();
    if (p) {
      kvp::print::delete_printer_dc(p);
    } else {
      sources = static_cast<std::uint16_t>((sources & ~2u) | 1u);
    }
  }
  list->sources = sources;
  shFontRefresh(list);
  return list;
}

// Releases the old records first, so pointers to faces obtained earlier are invalid afterwards.
// The current face is chosen anew: Tahoma if present, else the first, or null for an empty list.
shFontFace* shFontRefresh(shFontList* list) {
  if (!list) return nullptr;
  free_faces(list);
  if (list->sources & 2) {
    if (kvp::HDC p = printer_dc()) {
      // The printer goes first, so a face known to both keeps its printer record unless the screen
      // reports it as TrueType.
      add_reports(list, enumerate(p, u""), true);
      kvp::print::delete_printer_dc(p);
    }
  }
  if (list->sources & 1) {
    kvp::HDC screen = gdi::get_dc(nullptr);
    add_reports(list, enumerate(screen, u""), false);
    gdi::release_dc(nullptr, screen);
  }
  list->current = find_face(list, u"Tahoma");
  if (!list->current) list->current = list->first;
  return list->current;
}

void shFontDelete(shFontList* list) {
  if (!list) return;
  // The faces go before the list, which holds the context needed to release them.
  free_faces(list);
  kvstg_fee(list->context, list);
}

// A null face just asks for the current one, and an unknown face leaves it as it was.
shFontFace* shFontSetCurrent(shFontList* list, const char16_t* face) {
  if (!list) return nullptr;
  if (face) {
    if (shFontFace* f = find_face(list, face)) list->current = f;
  }
  return list->current;
}

// Empties the box, adds the faces in list order and then selects the current one. Without a
// current face nothing is selected.
void shFontLoadFaces(shFontList* list, kvp::HWND box) {
  if (!list || !box) return;
  const bool combo = is_combo(box);
  usr::send_message(box, combo ? kvp::CB_RESETCONTENT : kvp::LB_RESETCONTENT, 0, 0);
  for (shFontFace* f = list->first; f; f = f->next) {
    usr::send_message(box, combo ? kvp::CB_ADDSTRING : kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(f->faceName));
  }
  if (!list->current) return;
  if (combo) {
    const std::int32_t i = shIsStringInDDLB(box, list->current->faceName, 0, 0);
    usr::send_message(box, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(i), 0);
  } else {
    const std::int32_t i = shIsStringInListBox(box, list->current->faceName, 0, 0);
    usr::send_message(box, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(i), 0);
  }
}

// Makes the named face current, or keeps the current one if the name is unknown, and then offers
// its sizes in points.
void shFontLoadPoints(shFontList* list, const char16_t* face, kvp::HWND box) {
  if (!list || !box) return;
  // Read before the box is emptied, so the size chosen earlier can be restored below.
  std::u16string remembered = usr::get_window_text(box).substr(0, 11);
  shFontFace* f = face ? find_face(list, face) : nullptr;
  if (!f) f = list->current;
  if (!f) return;
  list->current = f;
  const bool combo = is_combo(box);
  if (combo) {
    usr::send_message(box, kvp::CB_RESETCONTENT, 0, 0);
  } else {
    // Redrawing is off while the list box is refilled; it is switched on and the box invalidated
    // at the end.
    usr::send_message(box, kvp::WM_SETREDRAW, 0, 0);
    usr::send_message(box, kvp::LB_RESETCONTENT, 0, 0);
  }
  std::vector<std::int32_t> sizes;
  // A scalable face gets a fixed choice of sizes. Other faces offer only the heights that their
  // device reports.
  if (f->scalable) {
    sizes = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
  } else {
    kvp::HDC dc = f->kind == u'p' ? printer_dc() : gdi::get_dc(nullptr);
    const std::int32_t dpi = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSY) : 96;
    for (const FaceReport& r : enumerate(dc, f->faceName)) {
      const std::int32_t points =
          dpi > 0 ? static_cast<std::int32_t>((static_cast<std::int64_t>(r.metrics.tmHeight - r.metrics.tmInternalLeading) * 72 + dpi / 2) / dpi) : 0;
      // Several variants can round to the same point size; one entry is kept, and the sizes are
      // sorted afterwards.
      if (std::find(sizes.begin(), sizes.end(), points) == sizes.end()) sizes.push_back(points);
    }
    if (dc) {
      if (f->kind == u'p') {
        kvp::print::delete_printer_dc(dc);
      } else {
        gdi::release_dc(nullptr, dc);
      }
    }
    std::sort(sizes.begin(), sizes.end());
  }
  for (std::int32_t s : sizes) {
    const std::u16string text = kvp::text::from_utf8(std::to_string(s));
    usr::send_message(box, combo ? kvp::CB_ADDSTRING : kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(text.c_str()));
  }
  if (combo) {
    const std::uint32_t style = static_cast<std::uint32_t>(usr::get_window_long(box, kvp::GWL_STYLE));
    // The low style bit is clear for an editable drop-down, whose window height includes the
    // opened list. The height is set to the number of sizes plus 2 rows, at most 12: 5 sizes give
    // 7 rows and 16 give 12.
    if (!(style & 1)) {
      gdi::Rect r{};
      usr::get_window_rect(box, &r);
      const auto item = static_cast<std::int32_t>(usr::send_message(box, kvp::CB_GETITEMHEIGHT, 0, 0));
      const std::int32_t rows = std::min<std::int32_t>(static_cast<std::int32_t>(sizes.size()) + 2, 12);
      usr::set_window_pos(box, nullptr, 0, 0, r.right - r.left, rows * item,
                          kvp::SWP_NOMOVE | kvp::SWP_NOREDRAW | kvp::SWP_NOACTIVATE | kvp::SWP_NOZORDER);
    }
    const auto at = usr::send_message(box, kvp::CB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                      reinterpret_cast<kvp::LPARAM>(remembered.c_str()));
    if (at >= 0) {
      usr::send_message(box, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
    } else {
      // A size that is not in the list is put back as text, so a typed value survives the change
      // of face.
      usr::set_window_text(box, remembered.c_str());
    }
  } else {
    const auto at = usr::send_message(box, kvp::LB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                      reinterpret_cast<kvp::LPARAM>(remembered.c_str()));
    // With no match at is -1, which clears the selection of a list box.
    usr::send_message(box, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
    usr::send_message(box, kvp::WM_SETREDRAW, 1, 0);
    usr::invalidate_rect(box, nullptr, true);
  }
}

// Translates the scripts a face reports into keywords, each entered once. Scripts without a row in
// the table are passed over, and if none is left the default keyword is entered, so the count is
// at least 1 for a list that is given.
std::int32_t shFontLoadCharsets(const char16_t* face, shFontCharsets* list) {
  if (!list) return 0;
  list->count = 0;
  kvp::HDC screen = gdi::get_dc(nullptr);
  const std::vector<FaceReport> reports = enumerate(screen, face ? face : u"");
  gdi::release_dc(nullptr, screen);
  for (const FaceReport& r : reports) {
    for (const auto& row : kCharsets) {
      if (r.script != row.script) continue;
      bool seen = false;
      for (std::int32_t i = 0; i < list->count; ++i) seen = seen || std::u16string(list->names[i]) == row.keyword;
      if (!seen) put_charset(list, row.keyword);
    }
  }
  if (list->count == 0) put_charset(list, u"defaultcharset!");
  return list->count;
}

void shFontCharsetNew(shFontCharsets* list) {
  if (!list) return;
  list->count = 0;
  for (const auto& row : kCharsets) put_charset(list, row.keyword);
}

void shFontSetCombo(kvp::HWND combo, const char16_t* text) {
  // Matches by beginning, not by the whole entry, so a longer name that starts with text can be
  // chosen. Without a match the first entry is selected.
  auto at = usr::send_message(combo, kvp::CB_FINDSTRING, static_cast<kvp::WPARAM>(-1), reinterpret_cast<kvp::LPARAM>(text));
  if (at < 0) at = 0;
  usr::send_message(combo, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
}

void shFontMeasureItem(kvp::MeasureItemStruct* item, std::int32_t widthFactor, std::int32_t height) {
  if (!item) return;
  item->itemWidth = static_cast<std::uint32_t>(widthFactor * 30);
  item->itemHeight = static_cast<std::uint32_t>(height);
}

std::int32_t shFontDrawItem(shFontList* list, const kvp::DrawItemStruct* item) {
  if (!item) return 0;
  // An empty control sends an item of -1; that number is answered and nothing is painted.
  if (static_cast<std::int32_t>(item->itemID) < 0) return static_cast<std::int32_t>(item->itemID);
  const bool selected = (item->itemState & kvp::ODS_SELECTED) != 0;
  const int background = selected ? kvp::COLOR_HIGHLIGHT : kvp::COLOR_WINDOW;
  gdi::Rect r = item->rcItem;
  gdi::fill_rect(item->hDC, &r, gdi::get_sys_color_brush(background));
  const bool combo = is_combo(item->hwndItem);
  const auto length = usr::send_message(item->hwndItem, combo ? kvp::CB_GETLBTEXTLEN : kvp::LB_GETTEXTLEN,
                                        item->itemID, 0);
  // Sized by the length asked for first, plus the terminator. A failed request gives a negative
  // length and leaves an empty text.
  std::u16string text(static_cast<std::size_t>(std::max<kvp::LRESULT>(length, 0)) + 1, u'\0');
  if (length >= 0) {
    usr::send_message(item->hwndItem, combo ? kvp::CB_GETLBTEXT : kvp::LB_GETTEXT, item->itemID,
                      reinterpret_cast<kvp::LPARAM>(text.data()));
  }
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  const kvp::COLORREF oldText =
      gdi::set_text_color(item->hDC, gdi::get_sys_color(selected ? kvp::COLOR_HIGHLIGHTTEXT : kvp::COLOR_WINDOWTEXT));
  const int oldMode = gdi::set_bk_mode(item->hDC, kvp::TRANSPARENT);
  gdi::Rect t = r;
  // Leaves room for the glyph, which covers columns 1 to 12 of the item.
  t.left += 15;
  gdi::draw_text(item->hDC, text.c_str(), -1, &t, kvp::DT_SINGLELINE | kvp::DT_VCENTER | kvp::DT_NOPREFIX);
  gdi::set_bk_mode(item->hDC, oldMode);
  gdi::set_text_color(item->hDC, oldText);
  // A text that is not a face of the list, or a face of another kind, gets no glyph.
  if (shFontFace* f = find_face(list, text); f && (f->kind == u't' || f->kind == u'p')) {
    // The 12 x 12 glyph of kvshared's bitmaps 6 (TrueType) and 7 (printer).
    auto glyph = static_cast<kvp::HBITMAP>(
        gdi::load_bitmap(kvshared::os::module_handle(), gdi::make_int_resource(f->kind == u't' ? 6 : 7)));
    if (glyph) {
      shBitmapColor(nullptr, nullptr, glyph, 2, background);
      kvp::HDC mem = gdi::create_compatible_dc(item->hDC);
      kvp::HGDIOBJ old = gdi::select_object(mem, glyph);
      gdi::bit_blt(item->hDC, r.left + 1, r.top, 12, 12, mem, 0, 0, kvp::SRCCOPY);
      // The bitmap is taken out of the memory DC first, since a selected bitmap cannot be deleted.
      gdi::select_object(mem, old);
      gdi::delete_dc(mem);
      gdi::delete_object(glyph);
    }
  }
  // Drawn last, as the background, text and glyph would otherwise paint over it.
  if (item->itemState & kvp::ODS_FOCUS) gdi::draw_focus_rect(item->hDC, &r);
  return 0;
}

}  // extern "C"
