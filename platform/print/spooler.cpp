// The print spooler: printers from the system profile, drivers, device
// modes, printer DCs over the vector DCs, jobs and their log.
#include "platform/print/spooler.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"
#include "platform/ui/msgbox.h"

namespace kvp::print {

namespace {

// ---- Little-endian fields ---------------------------------------------------------------------------

void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  // Stores the low byte first whatever the host's order, so 0x0401 becomes 01 04. The index is not
  // checked: b must already hold at + 2 bytes.
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  put16(b, at, static_cast<std::uint16_t>(v));
  put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}
std::uint16_t get16(const std::uint8_t* p, std::size_t at) {
  // Reading byte by byte means p needs no alignment, which matters because device modes arrive as
  // plain caller memory.
  return static_cast<std::uint16_t>(p[at] | (p[at + 1] << 8));
}
std::uint32_t get32(const std::uint8_t* p, std::size_t at) {
  // The high half is widened before the shift, since a 16-bit value promotes to signed int and
  // 0x8000 shifted by 16 would not fit there.
  return static_cast<std::uint32_t>(get16(p, at)) | (static_cast<std::uint32_t>(get16(p, at + 2)) << 16);
}

// Offsets of the device mode's fields.
enum : std::size_t {
  // These are byte offsets. Each name takes 64 bytes (0 to 63 and 102 to 165), the run of 16-bit
  // fields goes from 76 to 101, and the 32-bit ones start again at 168. Device modes are read and
  // written through these offsets and not copied as a struct, so a change here changes the stored
  // format for both encode_devmode and decode_devmode.
  kDeviceName = 0,
  kSpecVersion = 64,
  kDriverVersion = 66,
  kSize = 68,
  kDriverExtraAt = 70,
  kFields = 72,
  kOrientation = 76,
  kPaperSize = 78,
  kPaperLength = 80,
  kPaperWidth = 82,
  kScale = 84,
  kCopies = 86,
  kDefaultSource = 88,
  kPrintQuality = 90,
  kColor = 92,
  kDuplex = 94,
  kYResolution = 96,
  kTTOption = 98,
  kCollate = 100,
  kFormName = 102,
  kLogPixels = 166,
  kBitsPerPel = 168,
  kPelsWidth = 172,
  kPelsHeight = 176,
  kNup = 180,
  kDisplayFrequency = 184,
  kICMMethod = 188,
  kICMIntent = 192,
  kMediaType = 196,
  kDitherType = 200,
  kReserved1 = 204,
  kReserved2 = 208,
  kPanningWidth = 212,
  kPanningHeight = 216,
};

void copy_name(char16_t* dst, std::u16string_view src) {
  // Keeps at most 31 units, so the last of the 32 stays zero and a longer name is still ended. The
  // fill also clears what an earlier name left, since encode_devmode writes all 32 units.
  std::size_t n = std::min<std::size_t>(src.size(), 31);
  std::fill(dst, dst + 32, u'\0');
  std::copy_n(src.data(), n, dst);
}

// ---- Printers and their settings ---------------------------------------------------------------

struct Paper {
  std::int16_t code;
  const char16_t* name;
  std::int32_t width;  // tenths of a millimetre
  std::int32_t length;
};
// The papers with a known size. settings_of takes a code from a printer's list only when it is
// found here or is DMPAPER_USER.
const Paper kPapers[] = {
    {DMPAPER_LETTER, u"Letter", 2159, 2794},
    {DMPAPER_LEGAL, u"Legal", 2159, 3556},
    {DMPAPER_A4, u"A4", 2100, 2970},
};
// Gives a pointer into the static table, or null for a code without a row. DMPAPER_USER has none,
// so callers test the result and choose their own fallback.
const Paper* paper(std::int16_t code) {
  for (const auto& p : kPapers)
    if (p.code == code) return &p;
  return nullptr;
}

// These values stand wherever the profile has no usable entry. papers must not become empty,
// because settings_of calls front() on it; a list without a usable code is therefore not stored.
struct Settings {
  bool postScript = false;
  std::int32_t dpi = 600;
  std::int32_t margin = 250;  // thousandths of an inch
  std::vector<std::int16_t> papers{DMPAPER_LETTER, DMPAPER_LEGAL, DMPAPER_A4};
  std::int16_t paper = DMPAPER_LETTER;
  std::int16_t orientation = DMORIENT_PORTRAIT;
  bool color = true;
  bool duplex = true;
  std::int32_t maxCopies = 999;
};

std::u16string trim(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  return s.substr(i);
}

std::vector<std::u16string> split(std::u16string_view s, char16_t sep) {
  std::vector<std::u16string> out;
  std::size_t start = 0;
  // The loop goes one step past the end so that the last part is stored too. There is at least one
  // part even for an empty text, which enum_printers needs for parts[0]. Empty parts keep their
  // place: "drv, ,LPT1:" gives drv, an empty part and LPT1:.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == sep) {
      out.push_back(trim(std::u16string(s.substr(start, i - start))));
      start = i + 1;
    }
  }
  return out;
}

std::u16string upper(std::u16string s) {
  for (auto& c : s)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  return s;
}

std::u16string profile_text(const char16_t* section, const char16_t* key) {
  std::vector<char16_t> buf(4096);
  // The default is empty, so a missing key and an empty value look the same to callers, who take
  // both as not set.
  std::uint32_t n = profile::get_profile_string(section, key, u"", buf.data(), static_cast<std::uint32_t>(buf.size()));
  return std::u16string(buf.data(), n);
}

// The key names of a section.
std::vector<std::u16string> profile_keys(const char16_t* section) {
  std::vector<char16_t> buf(32768);
  // With a null key the profile gives the section's key names one after another, separated by
  // zeros, as the platform's call of that name does.
  std::uint32_t n = profile::get_profile_string(section, nullptr, u"", buf.data(), static_cast<std::uint32_t>(buf.size()));
  std::vector<std::u16string> keys;
  std::size_t start = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (buf[i] == 0) {
      if (i > start) keys.emplace_back(buf.data() + start, i - start);
      start = i + 1;
    }
  }
  // The last name may come without its zero inside the n units counted, so what is left after the
  // loop is a name as well.
  if (start < n) keys.emplace_back(buf.data() + start, n - start);
  return keys;
}

// Finds word only where no letter or digit touches it: PS matches in "HP PS Driver" but not in
// "EPSON". Only text is folded to upper case, so word must be given in upper case.
bool word_in(const std::u16string& text, const std::u16string& word) {
  std::u16string t = upper(text);
  for (std::size_t at = t.find(word); at != std::u16string::npos; at = t.find(word, at + 1)) {
    // A neighbour outside ASCII is replaced by x and so counts as a letter, which also keeps the
    // argument of isalnum in its valid range.
    bool left = at == 0 || !std::isalnum(static_cast<unsigned char>(t[at - 1] < 0x80 ? t[at - 1] : u'x'));
    std::size_t end = at + word.size();
    bool right = end >= t.size() || !std::isalnum(static_cast<unsigned char>(t[end] < 0x80 ? t[end] : u'x'));
    if (left && right) return true;
  }
  return false;
}

// Guards the statics behind the accessor functions below and each DC's logIndex. It is not
// recursive. find_driver takes it, and settings_of, find_printer and document_properties reach
// find_driver, so none of them may be called with it held.
std::mutex g_lock;
std::vector<DriverInfo>& drivers() {
  static std::vector<DriverInfo> d;
  return d;
}

constexpr const char16_t* kDriverSection = u"PrinterDrivers";

// Drivers installed by add_printer_driver (kept in the profile as well).
std::optional<DriverInfo> find_driver(std::u16string_view name) {
  // Looks first among the drivers added in this process, ignoring case, then in the profile. The
  // lock covers only the first search, so the profile is read without it.
  std::u16string key = upper(std::u16string(name));
  {
    std::lock_guard<std::mutex> g(g_lock);
    for (const auto& d : drivers())
      if (upper(d.name) == key) return d;
  }
  std::u16string entry = profile_text(kDriverSection, std::u16string(name).c_str());
  if (entry.empty()) return std::nullopt;
  auto parts = split(entry, u',');
  DriverInfo d;
  d.name = std::u16string(name);
  // A shorter entry is accepted; the paths it lacks stay empty.
  d.driverPath = parts.size() > 0 ? parts[0] : u"";
  d.dataFile = parts.size() > 1 ? parts[1] : u"";
  d.configFile = parts.size() > 2 ? parts[2] : u"";
  return d;
}

bool driver_is_postscript(std::u16string_view driver) {
  // The driver's file path can settle it alone. Otherwise the name must hold POSTSCRIPT or PS as a
  // whole word, which also works for a driver that was never installed.
  if (auto d = find_driver(driver)) {
    std::u16string path = upper(d->driverPath);
    if (path.find(u"PSCRIPT") != std::u16string::npos) return true;
  }
  std::u16string name(driver);
  return word_in(name, u"POSTSCRIPT") || word_in(name, u"PS");
}

// Reads the profile section named after the printer anew at each call, so a changed entry counts
// from the next call on. A value out of range is ignored and the default stays, for example a
// Resolution of 5000.
Settings settings_of(const std::u16string& printer, const std::u16string& driver) {
  Settings s;
  s.postScript = driver_is_postscript(driver);
  const char16_t* sec = printer.c_str();
  // The Output entry overrides what the driver suggests, in both directions; any other text leaves
  // the driver's answer.
  std::u16string output = upper(profile_text(sec, u"Output"));
  if (output == u"POSTSCRIPT" || output == u"PS") s.postScript = true;
  else if (output == u"PDF") s.postScript = false;
  std::int32_t dpi = profile::get_profile_int(sec, u"Resolution", 600);
  if (dpi >= 72 && dpi <= 2400) s.dpi = dpi;
  std::int32_t margin = profile::get_profile_int(sec, u"Margin", 250);
  if (margin >= 0 && margin <= 2000) s.margin = margin;
  std::u16string papers = profile_text(sec, u"Papers");
  if (!papers.empty()) {
    std::vector<std::int16_t> list;
    for (auto& p : split(papers, u',')) {
      std::int32_t v = 0;
      for (char16_t c : p) {
        if (c < u'0' || c > u'9') {
          v = -1;
          break;
        }
        v = v * 10 + (c - u'0');
        // Stopping once the value passes 0x7FFF keeps v far from overflow however many digits
        // follow.
        if (v > 0x7FFF) break;
      }
      // An empty part leaves v at 0 and a part with another character makes it -1; both are
      // dropped here.
      if (v > 0 && (paper(static_cast<std::int16_t>(v)) || v == DMPAPER_USER)) list.push_back(static_cast<std::int16_t>(v));
    }
    if (!list.empty()) s.papers = list;
  }
  // The paper must be one of the printer's own list. A missing or foreign code falls back to the
  // first in the list.
  std::int32_t pap = profile::get_profile_int(sec, u"Paper", s.papers.front());
  if (std::find(s.papers.begin(), s.papers.end(), pap) != s.papers.end()) s.paper = static_cast<std::int16_t>(pap);
  else s.paper = s.papers.front();
  std::int32_t orient = profile::get_profile_int(sec, u"Orientation", DMORIENT_PORTRAIT);
  s.orientation = orient == DMORIENT_LANDSCAPE ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
  s.color = profile::get_profile_int(sec, u"Color", 1) != 0;
  s.duplex = profile::get_profile_int(sec, u"Duplex", 1) != 0;
  std::int32_t copies = profile::get_profile_int(sec, u"Copies", 999);
  if (copies >= 1 && copies <= 9999) s.maxCopies = copies;
  return s;
}

// Builds the mode that a caller's mode is merged into, so each field a caller may leave out needs
// a sensible value here.
DevMode defaults(const std::u16string& name, const Settings& s) {
  DevMode dm{};
  copy_name(dm.dmDeviceName, name);
  dm.dmSpecVersion = 0x0401;
  dm.dmDriverVersion = 0x0100;
  dm.dmSize = static_cast<std::uint16_t>(kDevModeSize);
  dm.dmDriverExtra = kDriverExtra;
  // Duplex is announced only when the printer has it; dmDuplex itself is simplex either way.
  dm.dmFields = DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_SCALE | DM_COPIES |
                DM_DEFAULTSOURCE | DM_PRINTQUALITY | DM_COLOR | DM_YRESOLUTION | DM_COLLATE | DM_TTOPTION |
                (s.duplex ? DM_DUPLEX : 0);
  dm.dmOrientation = s.orientation;
  dm.dmPaperSize = s.paper;
  const Paper* p = paper(s.paper);
  // DMPAPER_USER has no row in the table, so a printer set to it starts from Letter's 2159 by
  // 2794.
  dm.dmPaperWidth = static_cast<std::int16_t>(p ? p->width : 2159);
  dm.dmPaperLength = static_cast<std::int16_t>(p ? p->length : 2794);
  dm.dmScale = 100;
  dm.dmCopies = 1;
  dm.dmDefaultSource = DMBIN_AUTO;
  dm.dmPrintQuality = static_cast<std::int16_t>(s.dpi);
  dm.dmYResolution = static_cast<std::int16_t>(s.dpi);
  dm.dmColor = s.color ? DMCOLOR_COLOR : DMCOLOR_MONOCHROME;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmTTOption = 2;  // DMTT_DOWNLOAD
  dm.dmCollate = DMCOLLATE_FALSE;
  copy_name(dm.dmFormName, p ? p->name : u"Letter");
  return dm;
}

// The fixed private part that document_properties puts behind the public fields. It must be at
// least 8 bytes long for the writes below; the rest stays zero.
std::vector<std::uint8_t> driver_bytes() {
  std::vector<std::uint8_t> b(kDriverExtra, 0);
  b[0] = 'K';
  b[1] = 'V';
  b[2] = 'P';
  b[3] = 'D';
  put32(b, 4, 1);
  return b;
}

// The printer's paper in device units, after the orientation.
gdi::VectorDevice device_of(const DevMode& dm, const Settings& s) {
  gdi::VectorDevice d;
  d.kind = s.postScript ? gdi::VectorKind::PostScript : gdi::VectorKind::Pdf;
  std::int32_t dpi = s.dpi;
  // The mode's quality counts only as a dpi from 72 to 2400. Negative values, which on the
  // platform stand for draft to high, keep the printer's own resolution.
  if ((dm.dmFields & DM_PRINTQUALITY) && dm.dmPrintQuality >= 72 && dm.dmPrintQuality <= 2400) dpi = dm.dmPrintQuality;
  d.dpiX = d.dpiY = dpi;
  std::int32_t w = 2159, l = 2794;
  if (const Paper* p = paper(dm.dmPaperSize)) {
    w = p->width;
    l = p->length;
  }
  if (dm.dmPaperSize == DMPAPER_USER || (dm.dmFields & (DM_PAPERWIDTH | DM_PAPERLENGTH)) == (DM_PAPERWIDTH | DM_PAPERLENGTH)) {
    // Explicit sizes are used only for DMPAPER_USER or a code without a row, and only when both
    // are positive. A known paper keeps its table size even if the mode carries other numbers.
    if (dm.dmPaperWidth > 0 && dm.dmPaperLength > 0 && (dm.dmPaperSize == DMPAPER_USER || !paper(dm.dmPaperSize))) {
      w = dm.dmPaperWidth;
      l = dm.dmPaperLength;
    }
  }
  auto units = [dpi](std::int32_t tenthMm) {
    // An inch has 254 tenths of a millimetre, and adding 127 rounds to the nearest unit. At 600
    // dpi Letter's 2159 gives 5100 and A4's 2100 gives 4961. The product is formed in 64 bits so
    // that it cannot overflow.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(tenthMm) * dpi + 127) / 254);
  };
  d.paperWidth = units(w);
  d.paperHeight = units(l);
  // Swapped after the conversion, so landscape Letter at 600 dpi is 6600 by 5100. The offsets need
  // no swap because both are equal.
  if (dm.dmOrientation == DMORIENT_LANDSCAPE) std::swap(d.paperWidth, d.paperHeight);
  d.offsetX = d.offsetY = static_cast<std::int32_t>(static_cast<std::int64_t>(s.margin) * dpi / 1000);
  // A margin of 250 at 600 dpi is 150 units. On a paper 300 units wide or less the two margins
  // would leave nothing to print on, so both offsets become 0.
  if (2 * d.offsetX >= d.paperWidth || 2 * d.offsetY >= d.paperHeight) d.offsetX = d.offsetY = 0;
  // One bit a pixel needs both the DM_COLOR flag and the monochrome value; a mode that says
  // nothing about colour gets 24.
  d.bitsPixel = (dm.dmFields & DM_COLOR) && dm.dmColor == DMCOLOR_MONOCHROME ? 1 : 24;
  return d;
}

// ---- Printer DCs and jobs ---------------------------------------------------------------------

struct PrinterDc {
  std::u16string printer;
  std::u16string driver;
  std::u16string port;
  Settings settings;
  DevMode dm{};
  // True for a DC made by create_printer_ic; start_doc refuses such a DC.
  bool info = false;
  AbortProc abort = nullptr;
  // Set by start_doc once the job runs and cleared by end_doc and abort_doc. Pages, raw data and
  // the end of a job are refused while it is false.
  bool inDoc = false;
  // Place of the current job in log(), read and written under g_lock. clear_job_log moves it out
  // of range.
  std::size_t logIndex = 0;
  std::u16string output;
  std::u16string rawFile;
};

// Held by shared pointer, so a call that has fetched its record can finish with it after
// delete_printer_dc has taken it out of the map.
std::map<HDC, std::shared_ptr<PrinterDc>>& dcs() {
  static std::map<HDC, std::shared_ptr<PrinterDc>> m;
  return m;
}
std::vector<JobRecord>& log() {
  static std::vector<JobRecord> l;
  return l;
}
PrintToFileResponder& file_responder() {
  static PrintToFileResponder r;
  return r;
}
PropertiesResponder& properties_responder() {
  static PropertiesResponder r;
  return r;
}
std::u16string& spool_folder() {
  static std::u16string f;
  return f;
}

// Null means the handle is not a printer DC of this module, which callers report as their own kind
// of failure. The lock covers the lookup, not the later use of the record.
std::shared_ptr<PrinterDc> printer_dc(HDC hdc) {
  std::lock_guard<std::mutex> g(g_lock);
  auto it = dcs().find(hdc);
  return it == dcs().end() ? nullptr : it->second;
}

void update_log(const PrinterDc& p, const std::function<void(JobRecord&)>& f) {
  std::lock_guard<std::mutex> g(g_lock);
  // f runs with g_lock held, so it must not call anything that takes it. An index out of range
  // means the log was cleared during the job, and the update is dropped.
  if (p.logIndex < log().size()) f(log()[p.logIndex]);
}

bool names_a_file(const std::u16string& port) {
  if (port.find(u'/') != std::u16string::npos || port.find(u'\\') != std::u16string::npos) return true;
  std::u16string u = upper(port);
  // The port must be longer than the extension, so ".pdf" alone is no file. "report.ps" is one,
  // while "LPT1:" is not and goes to the spool folder.
  for (const char16_t* ext : {u".PDF", u".PS", u".PRN", u".EPS"})
    if (u.size() > std::char_traits<char16_t>::length(ext) && u.ends_with(ext)) return true;
  return false;
}

std::u16string safe_name(const std::u16string& s) {
  std::u16string r;
  // Replaces characters that would split or break a file name: "HP: Laser/2" becomes "HP_
  // Laser_2".
  for (char16_t c : s) r.push_back((c < 0x20 || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?') ? u'_' : c);
  return r.empty() ? u"job" : r;
}

// Common part of both create calls. The mode is built from the printer's defaults with the
// caller's fields merged over them, then turned into a vector device. The record enters the map
// last, so a failed call leaves nothing behind.
HDC make_dc(const char16_t* driver, const char16_t* device, const char16_t* port, const void* devMode,
            std::size_t devModeSize, bool info) {
  if (!device || !device[0]) {
    file::set_last_error(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto pr = find_printer(device);
  if (!pr) {
    file::set_last_error(1801 /*ERROR_INVALID_PRINTER_NAME*/);
    return nullptr;
  }
  auto p = std::make_shared<PrinterDc>();
  p->printer = pr->name;
  p->driver = driver && driver[0] ? std::u16string(driver) : pr->driver;
  // The caller's port wins, then the printer's first one. start_doc later derives the output file
  // from it.
  p->port = port && port[0] ? std::u16string(port) : (pr->ports.empty() ? std::u16string() : pr->ports.front());
  p->settings = settings_of(pr->name, pr->driver);
  p->dm = defaults(pr->name, p->settings);
  p->info = info;
  if (devMode) {
    DevMode in{};
    if (!decode_devmode(devMode, devModeSize, &in, nullptr)) {
      file::set_last_error(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    merge_devmode(&p->dm, in);
  }
  HDC hdc = gdi::create_vector_dc(device_of(p->dm, p->settings));
  if (!hdc) return nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  dcs()[hdc] = p;
  return hdc;
}

}  // namespace

// ---- Device modes -------------------------------------------------------------------------------

std::vector<std::uint8_t> encode_devmode(const DevMode& dm, const std::vector<std::uint8_t>& extra) {
  // The buffer starts as zeros at its full length, so the gaps between fields are defined and the
  // writes below need no range checks. The public part must reach past kPanningHeight, that is at
  // least 220 bytes.
  std::vector<std::uint8_t> b(kDevModeSize + extra.size(), 0);
  for (int i = 0; i < 32; ++i) put16(b, kDeviceName + 2 * static_cast<std::size_t>(i), dm.dmDeviceName[i]);
  put16(b, kSpecVersion, dm.dmSpecVersion);
  put16(b, kDriverVersion, dm.dmDriverVersion);
  // Both sizes come from what is really written, not from dm, so a mode decoded from a shorter
  // record is stored at full length.
  put16(b, kSize, static_cast<std::uint16_t>(kDevModeSize));
  put16(b, kDriverExtraAt, static_cast<std::uint16_t>(extra.size()));
  put32(b, kFields, dm.dmFields);
  const std::pair<std::size_t, std::int16_t> shorts[] = {
      {kOrientation, dm.dmOrientation}, {kPaperSize, dm.dmPaperSize},   {kPaperLength, dm.dmPaperLength},
      {kPaperWidth, dm.dmPaperWidth},   {kScale, dm.dmScale},           {kCopies, dm.dmCopies},
      {kDefaultSource, dm.dmDefaultSource}, {kPrintQuality, dm.dmPrintQuality}, {kColor, dm.dmColor},
      {kDuplex, dm.dmDuplex},           {kYResolution, dm.dmYResolution}, {kTTOption, dm.dmTTOption},
      {kCollate, dm.dmCollate}};
  for (auto [at, v] : shorts) put16(b, at, static_cast<std::uint16_t>(v));
  for (int i = 0; i < 32; ++i) put16(b, kFormName + 2 * static_cast<std::size_t>(i), dm.dmFormName[i]);
  put16(b, kLogPixels, dm.dmLogPixels);
  const std::pair<std::size_t, std::uint32_t> longs[] = {
      {kBitsPerPel, dm.dmBitsPerPel}, {kPelsWidth, dm.dmPelsWidth},     {kPelsHeight, dm.dmPelsHeight},
      {kNup, dm.dmNup},               {kDisplayFrequency, dm.dmDisplayFrequency}, {kICMMethod, dm.dmICMMethod},
      {kICMIntent, dm.dmICMIntent},   {kMediaType, dm.dmMediaType},     {kDitherType, dm.dmDitherType},
      {kReserved1, dm.dmReserved1},   {kReserved2, dm.dmReserved2},     {kPanningWidth, dm.dmPanningWidth},
      {kPanningHeight, dm.dmPanningHeight}};
  for (auto [at, v] : longs) put32(b, at, v);
  std::copy(extra.begin(), extra.end(), b.begin() + static_cast<std::ptrdiff_t>(kDevModeSize));
  return b;
}

bool decode_devmode(const void* bytes, std::size_t size, DevMode* out, std::vector<std::uint8_t>* extra) {
  // 76 bytes reach just past dmFields. Less than that would not hold the two sizes and the field
  // flags that the rest depends on.
  if (!bytes || size < kFields + 4) return false;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::size_t dmSize = get16(p, kSize), dmExtra = get16(p, kDriverExtraAt);
  // The sizes inside the record are the caller's word, so they are checked against the real length
  // before they steer a copy. Their sum cannot wrap, as both come from 16 bits.
  if (dmSize < kFields + 4 || dmSize + dmExtra > size) return false;
  // Fields past dmSize (an older, shorter record) read as 0.
  std::vector<std::uint8_t> b(std::max(dmSize, kDevModeSize), 0);
  // All fields are then read from the padded copy, so each offset lies inside it. A record of 100
  // bytes, for example, reads dmCollate and everything after it as 0.
  std::memcpy(b.data(), p, dmSize);
  const std::uint8_t* q = b.data();
  DevMode dm{};
  for (int i = 0; i < 32; ++i) dm.dmDeviceName[i] = get16(q, kDeviceName + 2 * static_cast<std::size_t>(i));
  // A name that fills all 32 units has no terminator, so the last unit is forced to zero here and
  // for the form name.
  dm.dmDeviceName[31] = 0;
  dm.dmSpecVersion = get16(q, kSpecVersion);
  dm.dmDriverVersion = get16(q, kDriverVersion);
  dm.dmSize = static_cast<std::uint16_t>(dmSize);
  dm.dmDriverExtra = static_cast<std::uint16_t>(dmExtra);
  dm.dmFields = get32(q, kFields);
  auto s16 = [q](std::size_t at) { return static_cast<std::int16_t>(get16(q, at)); };
  dm.dmOrientation = s16(kOrientation);
  dm.dmPaperSize = s16(kPaperSize);
  dm.dmPaperLength = s16(kPaperLength);
  dm.dmPaperWidth = s16(kPaperWidth);
  dm.dmScale = s16(kScale);
  dm.dmCopies = s16(kCopies);
  dm.dmDefaultSource = s16(kDefaultSource);
  dm.dmPrintQuality = s16(kPrintQuality);
  dm.dmColor = s16(kColor);
  dm.dmDuplex = s16(kDuplex);
  dm.dmYResolution = s16(kYResolution);
  dm.dmTTOption = s16(kTTOption);
  dm.dmCollate = s16(kCollate);
  for (int i = 0; i < 32; ++i) dm.dmFormName[i] = get16(q, kFormName + 2 * static_cast<std::size_t>(i));
  dm.dmFormName[31] = 0;
  dm.dmLogPixels = get16(q, kLogPixels);
  dm.dmBitsPerPel = get32(q, kBitsPerPel);
  dm.dmPelsWidth = get32(q, kPelsWidth);
  dm.dmPelsHeight = get32(q, kPelsHeight);
  dm.dmNup = get32(q, kNup);
  dm.dmDisplayFrequency = get32(q, kDisplayFrequency);
  dm.dmICMMethod = get32(q, kICMMethod);
  dm.dmICMIntent = get32(q, kICMIntent);
  dm.dmMediaType = get32(q, kMediaType);
  dm.dmDitherType = get32(q, kDitherType);
  dm.dmReserved1 = get32(q, kReserved1);
  dm.dmReserved2 = get32(q, kReserved2);
  dm.dmPanningWidth = get32(q, kPanningWidth);
  dm.dmPanningHeight = get32(q, kPanningHeight);
  // Outputs are written only on success, and either may be null, so a call can serve as a plain
  // check.
  if (out) *out = dm;
  // The private part follows at the record's own dmSize, which may differ from kDevModeSize.
  if (extra) extra->assign(p + dmSize, p + dmSize + dmExtra);
  return true;
}

// Takes only the fields that s flags in dmFields, so values without their bit have no effect. The
// device name and the sizes of t are not touched.
void merge_devmode(DevMode* t, const DevMode& s) {
  if (!t) return;
  std::uint32_t f = s.dmFields;
  if (f & DM_ORIENTATION) t->dmOrientation = s.dmOrientation;
  if (f & DM_PAPERSIZE) t->dmPaperSize = s.dmPaperSize;
  if (f & DM_PAPERLENGTH) t->dmPaperLength = s.dmPaperLength;
  if (f & DM_PAPERWIDTH) t->dmPaperWidth = s.dmPaperWidth;
  if (f & DM_SCALE) t->dmScale = s.dmScale;
  if (f & DM_COPIES) t->dmCopies = s.dmCopies;
  if (f & DM_DEFAULTSOURCE) t->dmDefaultSource = s.dmDefaultSource;
  if (f & DM_PRINTQUALITY) t->dmPrintQuality = s.dmPrintQuality;
  if (f & DM_COLOR) t->dmColor = s.dmColor;
  if (f & DM_DUPLEX) t->dmDuplex = s.dmDuplex;
  if (f & DM_YRESOLUTION) t->dmYResolution = s.dmYResolution;
  if (f & DM_TTOPTION) t->dmTTOption = s.dmTTOption;
  if (f & DM_COLLATE) t->dmCollate = s.dmCollate;
  if (f & DM_FORMNAME) std::copy(std::begin(s.dmFormName), std::end(s.dmFormName), t->dmFormName);
  // A paper chosen by its code takes that paper's size.
  if ((f & DM_PAPERSIZE) && !(f & (DM_PAPERLENGTH | DM_PAPERWIDTH))) {
    // With only DM_PAPERSIZE set to A4 over a Letter mode, the size changes from 2159 by 2794 to
    // 2100 by 2970. A code without a row leaves the old size.
    if (const Paper* p = paper(t->dmPaperSize)) {
      t->dmPaperWidth = static_cast<std::int16_t>(p->width);
      t->dmPaperLength = static_cast<std::int16_t>(p->length);
    }
  }
  t->dmFields |= f;
}

// ---- Printers ----------------------------------------------------------------------------------

std::vector<PrinterInfo> enum_printers() {
  std::vector<PrinterInfo> out;
  for (const auto& key : profile_keys(u"devices")) {
    std::u16string entry = profile_text(u"devices", key.c_str());
    if (entry.empty()) continue;
    auto parts = split(entry, u',');
    PrinterInfo p;
    p.name = key;
    // An entry reads driver,port and may list more ports; empty ones are skipped, so ports can be
    // empty and users of front() check first.
    p.driver = parts[0];
    for (std::size_t i = 1; i < parts.size(); ++i)
      if (!parts[i].empty()) p.ports.push_back(parts[i]);
    p.postScript = settings_of(p.name, p.driver).postScript;
    out.push_back(std::move(p));
  }
  return out;
}

std::optional<PrinterInfo> find_printer(std::u16string_view name) {
  // The list is read again from the profile at each call. The result carries the name as the
  // profile spells it, which is why callers go on with p->name and not with their own text.
  std::u16string want = upper(std::u16string(name));
  for (auto& p : enum_printers())
    if (upper(p.name) == want) return p;
  return std::nullopt;
}

std::u16string default_printer_entry() { return profile_text(u"windows", u"device"); }

bool set_default_printer(std::u16string_view name) {
  auto p = find_printer(name);
  if (!p) return false;
  // Written as name,driver,port with the printer's first port. print_dlg cuts the name out at the
  // first comma.
  std::u16string entry = p->name + u"," + p->driver + u"," + (p->ports.empty() ? u"" : p->ports.front());
  return profile::write_profile_string(u"windows", u"device", entry.c_str());
}

bool add_printer_driver(const DriverInfo& d) {
  // A comma is refused because printer entries list the driver's name as one comma-separated part.
  if (d.name.empty() || d.name.find(u',') != std::u16string::npos) {
    file::set_last_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  {
    std::lock_guard<std::mutex> g(g_lock);
    auto& ds = drivers();
    // An older driver of the same name, in any case, is removed first, so a name has one entry in
    // memory.
    ds.erase(std::remove_if(ds.begin(), ds.end(), [&](const DriverInfo& x) { return upper(x.name) == upper(d.name); }),
             ds.end());
    ds.push_back(d);
  }
  std::u16string entry = d.driverPath + u"," + d.dataFile + u"," + d.configFile;
  return profile::write_profile_string(kDriverSection, d.name.c_str(), entry.c_str());
}

std::vector<DriverInfo> enum_printer_drivers() {
  std::vector<DriverInfo> out;
  // Names come from the profile, but find_driver prefers the entry in memory for the paths.
  for (const auto& key : profile_keys(kDriverSection))
    if (auto d = find_driver(key)) out.push_back(*d);
  return out;
}

std::vector<std::u16string> enum_print_processors() { return {u"winprint"}; }

std::u16string printer_driver_directory() { return file::temp_path() + u"drivers"; }

bool add_printer(const PrinterRecord& r) {
  // Name and driver become parts of comma-separated entries, so a comma in either would shift the
  // parts after it.
  if (r.name.empty() || r.port.empty() || r.driver.empty() || r.name.find(u',') != std::u16string::npos ||
      r.driver.find(u',') != std::u16string::npos) {
    file::set_last_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  // The driver must be installed already; WINSPOOL is let through without an entry.
  if (!find_driver(r.driver) && upper(r.driver) != u"WINSPOOL") {
    file::set_last_error(1797 /*ERROR_UNKNOWN_PRINTER_DRIVER*/);
    return false;
  }
  if (!r.printProcessor.empty() && upper(r.printProcessor) != u"WINPRINT") {
    file::set_last_error(1798 /*ERROR_UNKNOWN_PRINTPROCESSOR*/);
    return false;
  }
  // The check ignores case, so "Office" and "OFFICE" cannot both be added.
  if (find_printer(r.name)) {
    file::set_last_error(1802 /*ERROR_PRINTER_ALREADY_EXISTS*/);
    return false;
  }
  std::u16string entry = r.driver + u"," + r.port;
  return profile::write_profile_string(u"devices", r.name.c_str(), entry.c_str());
}

bool delete_printer(std::u16string_view name) {
  auto p = find_printer(name);
  if (!p) return false;
  return profile::write_profile_string(u"devices", p->name.c_str(), nullptr);
}

namespace {
struct OpenPrinter {
  std::u16string name;
};
}  // namespace

PrinterHandle open_printer(const char16_t* name) {
  if (!name) return nullptr;
  auto p = find_printer(name);
  if (!p) {
    file::set_last_error(1801);
    return nullptr;
  }
  // The handle owns only the printer's name, not its settings. It must go back through
  // close_printer, which deletes it.
  return new OpenPrinter{p->name};
}

bool close_printer(PrinterHandle printer) {
  delete static_cast<OpenPrinter*>(printer);
  return printer != nullptr;
}

PropertiesResponder set_properties_responder(PropertiesResponder responder) {
  std::lock_guard<std::mutex> g(g_lock);
  std::swap(properties_responder(), responder);
  return responder;
}

std::int32_t document_properties(HWND, PrinterHandle printer, const char16_t* device, void* output,
                                 std::size_t outSize, const void* input, std::size_t inSize, std::uint32_t mode) {
  // The handle wins over the device name. The printer is looked up anew, so a handle whose printer
  // was deleted gives -1.
  std::u16string name = printer ? static_cast<OpenPrinter*>(printer)->name : (device ? device : u"");
  auto pr = find_printer(name);
  if (!pr) {
    file::set_last_error(1801);
    return -1;
  }
  const std::int32_t full = static_cast<std::int32_t>(kDevModeSize + kDriverExtra);
  // Mode 0 asks for the buffer size in bytes; output and input are not looked at.
  if (mode == 0) return full;
  Settings s = settings_of(pr->name, pr->driver);
  DevMode dm = defaults(pr->name, s);
  // The steps run in a fixed order: defaults, the caller's mode, the prompt, the output. Each one
  // works on the result of the one before, and a cancel leaves output unwritten.
  if (mode & DM_IN_BUFFER) {
    DevMode in{};
    if (!decode_devmode(input, inSize, &in, nullptr)) {
      file::set_last_error(ERROR_INVALID_PARAMETER);
      return -1;
    }
    merge_devmode(&dm, in);
  }
  if (mode & DM_IN_PROMPT) {
    PropertiesResponder r;
    {
      std::lock_guard<std::mutex> g(g_lock);
      r = properties_responder();
    }
    // Headless without a responder the properties are taken as they are.
    if (r && !r(pr->name, dm)) return IDCANCEL;
    // The name is set again after the prompt, so the mode that leaves here names the printer it
    // was built for.
    copy_name(dm.dmDeviceName, pr->name);
  }
  if (mode & DM_OUT_BUFFER) {
    if (!output || outSize < static_cast<std::size_t>(full)) {
      file::set_last_error(122 /*ERROR_INSUFFICIENT_BUFFER*/);
      return -1;
    }
    std::vector<std::uint8_t> bytes = encode_devmode(dm, driver_bytes());
    std::memcpy(output, bytes.data(), bytes.size());
  }
  return IDOK;
}

// output has no size argument, so the caller must provide room for the count returned. Calling
// first with a null output gives that count without writing. -1 stands for an unknown printer, a
// malformed mode or an unknown capability.
std::int32_t device_capabilities(const char16_t* device, const char16_t*, std::uint16_t capability, void* output,
                                 const void* devMode, std::size_t devModeSize) {
  auto pr = device ? find_printer(device) : std::nullopt;
  if (!pr) return -1;
  // The mode is only checked; the answers come from the printer's settings.
  if (devMode && !decode_devmode(devMode, devModeSize, nullptr, nullptr)) return -1;
  Settings s = settings_of(pr->name, pr->driver);
  std::int32_t n = static_cast<std::int32_t>(s.papers.size());
  switch (capability) {
    case DC_FIELDS: return static_cast<std::int32_t>(defaults(pr->name, s).dmFields);
    case DC_PAPERS:
      if (output)
        for (std::int32_t i = 0; i < n; ++i) static_cast<std::uint16_t*>(output)[i] = static_cast<std::uint16_t>(s.papers[static_cast<std::size_t>(i)]);
      return n;
    case DC_PAPERSIZE:
      if (output) {
        // Two 32-bit numbers a paper, width then length in tenths of a millimetre; a custom paper
        // has no fixed size and gives 0 and 0.
        auto* pts = static_cast<std::int32_t*>(output);
        for (std::int32_t i = 0; i < n; ++i) {
          const Paper* p = paper(s.papers[static_cast<std::size_t>(i)]);
          pts[2 * i] = p ? p->width : 0;
          pts[2 * i + 1] = p ? p->length : 0;
        }
      }
      return n;
    case DC_PAPERNAMES:
      if (output) {
        auto* names = static_cast<char16_t*>(output);
        for (std::int32_t i = 0; i < n; ++i) {
          const Paper* p = paper(s.papers[static_cast<std::size_t>(i)]);
          std::u16string nm = p ? p->name : u"Custom";
          // Each name has a slot of 64 units, filled with zeros first, so at most 63 units of text
          // are always followed by a terminator.
          char16_t* slot = names + 64 * i;
          std::fill(slot, slot + 64, u'\0');
          std::copy_n(nm.data(), std::min<std::size_t>(nm.size(), 63), slot);
        }
      }
      return n;
    case DC_MINEXTENT: return 100 | (100 << 16);    // tenths of a millimetre, x low, y high
    // 3556 is the length of Legal, the longest paper in the table.
    case DC_MAXEXTENT: return 3556 | (3556 << 16);
    case DC_BINS:
      if (output) static_cast<std::uint16_t*>(output)[0] = static_cast<std::uint16_t>(DMBIN_AUTO);
      return 1;
    case DC_BINNAMES:
      if (output) {
        auto* slot = static_cast<char16_t*>(output);
        // A bin name has a slot of 24 units; this text takes 20, so zeros end it.
        std::fill(slot, slot + 24, u'\0');
        std::u16string nm = u"Automatically Select";
        std::copy_n(nm.data(), nm.size(), slot);
      }
      return 1;
    case DC_DUPLEX: return s.duplex ? 1 : 0;
    case DC_SIZE: return static_cast<std::int32_t>(kDevModeSize);
    case DC_EXTRA: return kDriverExtra;
    case DC_VERSION: return 0x0401;
    case DC_DRIVER: return 0x0100;
    case DC_ENUMRESOLUTIONS:
      if (output) {
        auto* r = static_cast<std::int32_t*>(output);
        r[0] = s.dpi;
        r[1] = s.dpi;
      }
      return 1;
    case DC_FILEDEPENDENCIES: return 0;
    case DC_TRUETYPE: return 2;
    case DC_ORIENTATION: return 90;
    case DC_COPIES: return s.maxCopies;
    case DC_COLLATE: return 1;
    case DC_COLORDEVICE: return s.color ? 1 : 0;
    default: return -1;
  }
}

// ---- Printer DCs ----------------------------------------------------------------------------------

HDC create_printer_dc(const char16_t* driver, const char16_t* device, const char16_t* port, const void* devMode,
                      std::size_t devModeSize) {
  return make_dc(driver, device, port, devMode, devModeSize, false);
}
HDC create_printer_ic(const char16_t* driver, const char16_t* device, const char16_t* port, const void* devMode,
                      std::size_t devModeSize) {
  return make_dc(driver, device, port, devMode, devModeSize, true);
}

bool printer_dc_devmode(HDC hdc, DevMode* out) {
  auto p = printer_dc(hdc);
  if (!p || !out) return false;
  *out = p->dm;
  return true;
}

bool is_printer_dc(HDC hdc) { return printer_dc(hdc) != nullptr; }

int set_abort_proc(HDC hdc, AbortProc proc) {
  auto p = printer_dc(hdc);
  if (!p) return SP_ERROR;
  // Nothing calls the procedure here; end_page asks it after each page.
  p->abort = proc;
  return 1;
}

PrintToFileResponder set_print_to_file_responder(PrintToFileResponder responder) {
  std::lock_guard<std::mutex> g(g_lock);
  std::swap(file_responder(), responder);
  return responder;
}

void set_spool_folder(std::u16string folder) {
  std::lock_guard<std::mutex> g(g_lock);
  spool_folder() = std::move(folder);
}

int start_doc(HDC hdc, const gdi::DocInfo* info) {
  auto p = printer_dc(hdc);
  // An information DC cannot print, and a DC runs one job at a time.
  if (!p || p->info || p->inDoc) return SP_ERROR;
  std::u16string doc = info && info->lpszDocName ? info->lpszDocName : u"";
  std::u16string out = info && info->lpszOutput && info->lpszOutput[0] ? std::u16string(info->lpszOutput) : u"";
  // Without an explicit output the port decides: FILE: asks the responder, a port that names a
  // file is that file, and anything else gets a generated name in the spool folder.
  if (out.empty()) {
    if (upper(p->port) == u"FILE:") {
      PrintToFileResponder r;
      {
        std::lock_guard<std::mutex> g(g_lock);
        r = file_responder();
      }
      out = r ? r(doc) : u"";
      // No responder or an empty answer both count as the user's cancel, and no job is started.
      if (out.empty()) {
        file::set_last_error(1223 /*ERROR_CANCELLED*/);
        return SP_USERABORT;
      }
    } else if (names_a_file(p->port)) {
      out = p->port;
    } else {
      static int serial = 0;
      std::u16string folder;
      {
        std::lock_guard<std::mutex> g(g_lock);
        folder = spool_folder();
        ++serial;
      }
      if (folder.empty()) folder = file::temp_path();
      if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
      std::string n = std::to_string(kernel::current_process_id()) + "-" + std::to_string(serial);
      // Process id and serial number keep names apart: printer Office in process 4711 with serial
      // 3 gives Office-4711-3.pdf, or .ps for a PostScript printer.
      out = folder + safe_name(p->printer) + u"-" + std::u16string(n.begin(), n.end()) +
            (p->settings.postScript ? u".ps" : u".pdf");
    }
  }
  gdi::DocInfo di{};
  di.cbSize = sizeof di;
  // The pointers refer to the local texts, which stay alive until the call has returned.
  di.lpszDocName = doc.c_str();
  di.lpszOutput = out.c_str();
  int job = gdi::start_doc(hdc, &di);
  if (job <= 0) return SP_ERROR;
  // The record changes only after the job has really started, so a failed start leaves the DC
  // ready for another try.
  p->inDoc = true;
  p->output = out;
  p->rawFile.clear();
  JobRecord rec;
  rec.printer = p->printer;
  rec.document = doc;
  rec.file = out;
  rec.postScript = p->settings.postScript;
  rec.copies = (p->dm.dmFields & DM_COPIES) && p->dm.dmCopies > 0 ? p->dm.dmCopies : 1;
  rec.devMode = p->dm;
  std::lock_guard<std::mutex> g(g_lock);
  // Index and entry are set under one lock, so no other job can slip in between them.
  p->logIndex = log().size();
  log().push_back(rec);
  return job;
}

int start_page(HDC hdc) {
  auto p = printer_dc(hdc);
  if (!p || !p->inDoc) return SP_ERROR;
  return gdi::start_page(hdc);
}

int abort_doc(HDC hdc) {
  auto p = printer_dc(hdc);
  if (!p || !p->inDoc) return SP_ERROR;
  int r = gdi::abort_doc(hdc);
  p->inDoc = false;
  // Raw data belongs to the cancelled job, so its file is deleted and the log no longer names it.
  if (!p->rawFile.empty()) {
    if (auto host = file::host_path(p->rawFile)) std::remove(host->c_str());
  }
  update_log(*p, [&](JobRecord& j) {
    j.aborted = true;
    j.pages = gdi::vector_page_count(hdc);
    j.rawFile.clear();
  });
  return r;
}

int end_page(HDC hdc) {
  auto p = printer_dc(hdc);
  if (!p || !p->inDoc) return SP_ERROR;
  int r = gdi::end_page(hdc);
  if (r <= 0) return r;
  // The count is logged after each page, so a job that is never ended still shows how many pages
  // it had.
  update_log(*p, [&](JobRecord& j) { j.pages = gdi::vector_page_count(hdc); });
  // The abort procedure is asked at every page; false cancels the job.
  if (p->abort && !p->abort(hdc, 0)) {
    // abort_doc also clears inDoc, so further pages and the end of the job are refused.
    abort_doc(hdc);
    return SP_APPABORT;
  }
  return r;
}

int end_doc(HDC hdc) {
  auto p = printer_dc(hdc);
  if (!p || !p->inDoc) return SP_ERROR;
  int r = gdi::end_doc(hdc);
  p->inDoc = false;
  update_log(*p, [&](JobRecord& j) {
    j.ended = true;
    j.pages = gdi::vector_page_count(hdc);
  });
  return r;
}

HDC reset_dc(HDC hdc, const void* devMode, std::size_t devModeSize) {
  auto p = printer_dc(hdc);
  if (!p) return nullptr;
  // Works on a copy: a malformed mode or a refused reset leaves the DC with its old mode. Without
  // a mode the current one is applied again.
  DevMode dm = p->dm;
  if (devMode) {
    DevMode in{};
    if (!decode_devmode(devMode, devModeSize, &in, nullptr)) return nullptr;
    merge_devmode(&dm, in);
  }
  if (!gdi::reset_vector_dc(hdc, device_of(dm, p->settings))) return nullptr;
  p->dm = dm;
  return hdc;
}

int escape(HDC hdc, int esc, int inSize, const void* input, void* output) {
  auto p = printer_dc(hdc);
  if (!p) return SP_ERROR;
  switch (esc) {
    case QUERYESCSUPPORT: {
      if (!input || inSize < 2) return 0;
      std::uint16_t which = 0;
      // Copied out instead of read through a cast, because input need not be aligned.
      std::memcpy(&which, input, 2);
      return (which == QUERYESCSUPPORT || which == GETPHYSPAGESIZE || which == GETPRINTINGOFFSET ||
              which == PASSTHROUGH || which == DRAWPATTERNRECT)
                 ? 1
                 : 0;
    }
    case GETPHYSPAGESIZE:
    case GETPRINTINGOFFSET: {
      if (!output) return SP_ERROR;
      auto* pt = static_cast<std::int32_t*>(output);
      if (esc == GETPHYSPAGESIZE) {
        pt[0] = gdi::get_device_caps(hdc, PHYSICALWIDTH);
        pt[1] = gdi::get_device_caps(hdc, PHYSICALHEIGHT);
      } else {
        pt[0] = gdi::get_device_caps(hdc, PHYSICALOFFSETX);
        pt[1] = gdi::get_device_caps(hdc, PHYSICALOFFSETY);
      }
      return 1;
    }
    case DRAWPATTERNRECT: {
      // The input is 20 bytes: x, y, width and height as 32-bit numbers, then style at 16 and
      // pattern at 18 as 16-bit ones.
      if (!input || inSize < 20) return SP_ERROR;
      const auto* b = static_cast<const std::uint8_t*>(input);
      auto i32 = [&](int at) {
        std::int32_t v = 0;
        std::memcpy(&v, b + at, 4);
        return v;
      };
      std::uint16_t style = 0, pattern = 0;
      std::memcpy(&style, b + 16, 2);
      std::memcpy(&pattern, b + 18, 2);
      const std::int32_t x = i32(0), y = i32(4), w = i32(8), h = i32(12);
      if (w <= 0 || h <= 0 || style > 2) return SP_ERROR;
      // Style 0 is black, 1 is white, and 2 takes pattern as a percentage of black: 25 gives 255 -
      // 63 = 192. The cap at 100 keeps the result from going below 0.
      const std::uint8_t grey =
          style == 0 ? 0 : style == 1 ? 255 : static_cast<std::uint8_t>(255 - std::min<int>(pattern, 100) * 255 / 100);
      HBRUSH brush = gdi::create_solid_brush(rgb(grey, grey, grey));
      const gdi::Rect rect{x, y, x + w, y + h};
      gdi::fill_rect(hdc, &rect, brush);
      gdi::delete_object(brush);
      return 1;
    }
    case PASSTHROUGH: {
      if (!p->inDoc || !input || inSize < 2) return SP_ERROR;
      std::uint16_t count = 0;
      std::memcpy(&count, input, 2);
      // The first two bytes count the data after them, so a count of 5 needs an input of at least
      // 7 bytes.
      if (static_cast<int>(count) > inSize - 2) return SP_ERROR;  // the count runs past the input
      std::u16string raw = p->output + u".raw";
      auto host = file::host_path(raw);
      if (!host) return SP_ERROR;
      std::ofstream f(*host, std::ios::binary | std::ios::app);
      // The count is written along with its data, so the file is a row of counted blocks. Each
      // call appends one, which keeps the blocks in call order.
      f.write(static_cast<const char*>(input), 2 + count);
      if (!f) return SP_ERROR;
      p->rawFile = raw;
      update_log(*p, [&](JobRecord& j) { j.rawFile = raw; });
      return count;
    }
    default: return 0;  // not supported
  }
}

bool delete_printer_dc(HDC hdc) {
  auto p = printer_dc(hdc);
  // A running job is aborted while the record is still in the map, because abort_doc looks the DC
  // up itself. The lock is taken only afterwards, since abort_doc needs it too.
  if (p && p->inDoc) abort_doc(hdc);
  {
    std::lock_guard<std::mutex> g(g_lock);
    dcs().erase(hdc);
  }
  return gdi::delete_dc(hdc);
}

std::vector<JobRecord> job_log() {
  std::lock_guard<std::mutex> g(g_lock);
  return log();
}

void clear_job_log() {
  std::lock_guard<std::mutex> g(g_lock);
  log().clear();
  // A job still running would otherwise write into whatever new record lands at its old index;
  // with this value update_log skips it.
  for (auto& [h, p] : dcs()) p->logIndex = static_cast<std::size_t>(-1);
}

}  // namespace kvp::print
