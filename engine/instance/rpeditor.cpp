// The in-place editors of a report and its columns' code tables.
#include "engine/instance/rpeditor.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "base/controls/editmask/editmask.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "base/picture/picture_parse.h"
#include "base/render/fonts.h"
#include "base/seams/seams.h"
#include "base/strings/kvstgstr.h"
#include "engine/buildvariant.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobclass.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rppaintcontext.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "platform/file/file.h"
#include <set>
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using gdi::Rect;
using kvp::HWND;

namespace {

constexpr const char16_t* kColumnProperty = u"rpprop";
constexpr const char16_t* kEditMaskClass = u"KVEDIT120";
constexpr std::uint32_t kStart = 1025;  // the editor layer's start message
constexpr std::uint32_t kInkReflectedCommand = 8465;  // a command reflected to an ink edit
constexpr std::int32_t kOpenList = 64, kCloseList = 128;
constexpr std::size_t kPairLimit = 511;
constexpr std::uint32_t kListCount = 1027;  // the drop-down list's entry count
constexpr kvp::WPARAM kEditLeftMargin = 1, kEditRightMargin = 2;  // EM_SETMARGINS

// Option bits of the edit-style word by kind.
constexpr std::uint32_t kEditUpper = 1u << 31, kEditLower = 1u << 30, kEditAutoSelect = 1u << 29,
                        kEditPassword = 1u << 28, kEditAutoH = 1u << 27, kEditAutoV = 1u << 26,
                        kEditHScroll = 1u << 25, kEditVScroll = 1u << 24, kEditCodeTable = 1u << 23,
                        kEditDisplayOnly = 1u << 21, kEditNilIsNull = 1u << 20;
constexpr std::uint32_t kDdlbSorted = 1u << 31, kDdlbAllowEdit = 1u << 30, kDdlbAutoH = 1u << 29,
                        kDdlbVScroll = 1u << 28, kDdlbShowList = 1u << 27, kDdlbUpper = 1u << 25,
                        kDdlbLower = 1u << 24, kDdlbNilIsNull = 1u << 23;
constexpr std::uint32_t kDdrpAllowEdit = 1u << 31, kDdrpShowList = 1u << 28;
constexpr std::uint32_t kMaskAutoSkip = 1u << 30, kMaskSpin = 1u << 29, kMaskReadOnly = 1u << 28,
                        kMaskCodeTable = 1u << 27, kMaskCalendar = 1u << 25;

RPInkControlMaker g_inkMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_inkControlMakerRegistration, "rpSetInkControlMaker", "inkControlMaker", g_inkMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
RPRichTextWindowMaker g_richMaker = nullptr;
KV_SEAM_REGISTER_ONE(g_richTextWindowMakerRegistration, "rpSetRichTextWindowMaker", "richTextWindowMaker", g_richMaker == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
kvp::WNDPROC g_inkProc = nullptr;
KV_SEAM_REGISTER_ONE(g_inkEditProcRegistration, "rpSetInkEditProc", "inkEditProc", g_inkProc == nullptr,
                     KV_SEAM_STANDIN("none is installed"));
kvp::WNDPROC g_editProc = nullptr;
KV_SEAM_REGISTER_ONE(g_editSubclassProcRegistration, "rpSetEditSubclassProc", "editSubclassProc", g_editProc == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

std::uint32_t kind_of(std::uint32_t word) { return word & RP_EDIT_STYLE_MASK; }

RPColumnDef* column_def(const RPGob* object) {
  if (!object || !object->definition || object->definition->kind != RP_GOB_COLUMN) return nullptr;
  return static_cast<RPColumnDef*>(object->definition);
}

RPColumnInfo* info_of(RPInstance* r, const RPColumnDef* d) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !d || !t->IsValidColumn(d->column)) return nullptr;
  return &t->columns[d->column];
}

// The word a column is edited by: its own, or for word 0 an editable
// drop-down list when its data column has a values list, else a plain edit.
std::uint32_t word_of(RPInstance* r, const RPColumnDef* d) {
  if (kind_of(d->editStyle)) return d->editStyle;
  const RPColumnInfo* info = info_of(r, d);
  const bool values = info && ((info->values && *info->values) || (info->codeTable && info->codeTable->count));
  return values ? (RP_EDIT_DDLB | kDdlbAllowEdit) : RP_EDIT_EDIT;
}

bool takes_window(std::uint32_t kind) { return kind != RP_EDIT_CHECKBOX && kind != RP_EDIT_RADIOBUTTONS; }

bool nil_is_null(std::uint32_t word, std::uint8_t type) {
  switch (kind_of(word)) {
    case RP_EDIT_EDIT:
    case RP_EDIT_INKEDIT: return (word & kEditNilIsNull) != 0;
    case RP_EDIT_RICHEDIT: return (word & (1u << 25)) != 0;
    case RP_EDIT_DDLB:
    case RP_EDIT_DDRP: return (word & kDdlbNilIsNull) != 0;
    case RP_EDIT_EDITMASK: return type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME;
    default: return false;
  }
}

bool show_list(std::uint32_t word) {
  if (kind_of(word) == RP_EDIT_DDLB) return (word & kDdlbShowList) != 0;
  if (kind_of(word) == RP_EDIT_DDRP) return (word & kDdrpShowList) != 0;
  return false;
}

char16_t* pool_copy(RPInstance* r, const std::u16string& text) {
  auto* out = static_cast<char16_t*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * sizeof(char16_t)), r->pool));
  if (!out) return nullptr;
  std::memcpy(out, text.data(), text.size() * sizeof(char16_t));
  out[text.size()] = 0;
  return out;
}

std::u16string lower(std::u16string s) {
  for (char16_t& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return s;
}

// The background colour of a column's editor: its own unless transparent,
// else its band's, else the window colour.
std::uint32_t resolve_color(std::int32_t word) {
  const auto w = static_cast<std::uint32_t>(word);
  if (w & (1u << 30)) return gdi::get_sys_color(kvp::COLOR_WINDOW);
  if (w & (1u << 25)) return gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  if (w & (1u << 28)) return gdi::get_sys_color(kvp::COLOR_APPWORKSPACE);
  if (w & (1u << 26)) return gdi::get_sys_color(kvp::COLOR_BTNFACE);
  if (w & (1u << 27)) {
    const std::uint32_t code = w & 0xFFFFFF;
    if (code < 128) return gdi::get_sys_color(static_cast<int>(code));
    if (code == 128) return 0xFF0000;
    if (code == 129) return 0x0000FF;
    if (code == 130 || code == 131) return 0x800080;
    return 0xFFFFFF;
  }
  return w & 0xFFFFFF;
}

std::uint32_t back_color(RPInstance* r, const RPColumnDef* d) {
  const std::int32_t mode = d->background.mode ? rpAttrEval(r, d->background.mode) : 0;
  if (d->background.values[1]) {
    const std::int32_t color = rpAttrEval(r, d->background.values[1]);
    if (mode != 1 && !(static_cast<std::uint32_t>(color) & (1u << 29))) return resolve_color(color);
  }
  if (const RPBandDef* band = d->band) {
    if (band->backgroundValues[1]) {
      const std::int32_t color = rpAttrEval(r, band->backgroundValues[1]);
      if (!(static_cast<std::uint32_t>(color) & (1u << 29))) return resolve_color(color);
    }
  }
  return gdi::get_sys_color(kvp::COLOR_WINDOW);
}

// The same for a row (the instance's evaluation row restored).
std::uint32_t row_back_color(RPInstance* r, const RPColumnDef* d, std::int32_t row) {
  const std::int32_t saved = r->evaluationRow;
  r->evaluationRow = row;
  const std::uint32_t color = back_color(r, d);
  r->evaluationRow = saved;
  return color;
}

struct WindowKind {
  const char16_t* cls;
  std::uint32_t style;
  std::uint32_t exStyle;
  std::uint32_t listStyle;  // drop-down list: the list's
};

WindowKind window_kind(RPInstance* r, const RPColumnDef* d, std::uint32_t w) {
  const bool rtl = (d->flags & 16) != 0;
  const std::int32_t align = d->alignment ? rpAttrEval(r, d->alignment) : 0;
  WindowKind k{u"edit", rtl ? 0x46000006u : 0x46000004u, rtl ? 0x3000u : 0u, 0};
  auto edit_options = [&](std::uint32_t upper, std::uint32_t lowerBit, std::uint32_t autoH) {
    if (w & upper) k.style |= kvp::ES_UPPERCASE;
    else if (w & lowerBit) k.style |= kvp::ES_LOWERCASE;
    if (w & autoH) k.style |= kvp::ES_AUTOHSCROLL;
  };
  switch (kind_of(w)) {
    case RP_EDIT_EDIT:
      edit_options(kEditUpper, kEditLower, kEditAutoH);
      if (w & kEditAutoV) k.style |= kvp::ES_AUTOVSCROLL;
      if (w & kEditDisplayOnly) k.style |= kvp::ES_READONLY;
      if (w & kEditHScroll) k.style |= kvp::WS_HSCROLL;
      if (w & kEditVScroll) k.style |= kvp::WS_VSCROLL;
      if (align == 1) k.style |= kvp::ES_RIGHT;
      else if (align == 2) k.style |= kvp::ES_CENTER;
      if (w & kEditPassword) k.style = (k.style & ~(kvp::ES_RIGHT | kvp::ES_CENTER)) | kvp::ES_PASSWORD;
      break;
    case RP_EDIT_DDLB:
      edit_options(kDdlbUpper, kDdlbLower, kDdlbAutoH);
      if (!(w & kDdlbAllowEdit)) k = {kvengine::kStaticClass, 0x46000000u, 0, 0};
      k.listStyle = (rtl ? 0x80800004u : 0x80800000u) | ((w & kDdlbSorted) ? 1u : 0u) |
                    ((w & kDdlbShowList) ? 2u : 0u) | ((w & kDdlbVScroll) ? kvp::WS_VSCROLL : 0u);
      break;
    case RP_EDIT_DDRP:
      edit_options(1u << 27, 1u << 26, 1u << 30);
      if (!(w & kDdrpAllowEdit)) k = {kvengine::kStaticClass, 0x46000000u, 0, 0};
      break;
    case RP_EDIT_EDITMASK:
      k.cls = kEditMaskClass;
      k.style = 0x46000084u | ((align == 1 || rtl) ? kvp::ES_RIGHT : 0u) | (align == 2 ? kvp::ES_CENTER : 0u);
      break;
    default: k.cls = nullptr; break;
  }
  return k;
}

bool is_window(HWND w) { return w && usr::is_window(w); }

// The mask type of a column's data type.
std::int32_t mask_type_of(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_NUMBER: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: return EMC_TYPE_NUMERIC;
    case RP_TYPE_DATETIME: return EMC_TYPE_DATETIME;
    case RP_TYPE_DATE: return EMC_TYPE_DATE;
    case RP_TYPE_TIME: return EMC_TYPE_TIME;
    case RP_TYPE_DECIMAL: return EMC_TYPE_DECIMAL;
    default: return EMC_TYPE_STRING;
  }
}

bool is_moment_type(std::uint8_t type) {
  return type == RP_TYPE_DATETIME || type == RP_TYPE_DATE || type == RP_TYPE_TIME;
}

// The mask text of a column for the instance's evaluation row.
std::u16string mask_text(RPInstance* r, const RPColumnDef* d) {
  const auto* record = static_cast<const RPEditMaskRecord*>(d->styleRecord);
  if (!record || !record->mask) return {};
  char16_t* text = rpEngineServices().EvalText(r, record->mask);
  std::u16string out = text ? text : u"";
  if (text) kvstg_fee(r->storage, text);
  return out;
}

// The creation record of a column's edit mask; the texts it points at live
// in the setup.
struct MaskSetup {
  EMCCreateInfo info{};
  std::u16string mask;
  std::u16string text;
};
void make_mask_setup(RPInstance* r, const RPColumnDef* d, std::uint32_t w, const RPColumnInfo* column,
                     const char16_t* text, MaskSetup* out) {
  const auto* record = static_cast<const RPEditMaskRecord*>(d->styleRecord);
  out->mask = mask_text(r, d);
  out->text = text ? text : u"";
  EMCCreateInfo& i = out->info;
  i.context = r->storage;
  i.pool = r->pool;
  i.mask = out->mask.c_str();
  i.maskType = mask_type_of(column ? column->type : std::uint8_t{RP_TYPE_CHAR});
  i.initialText = out->text.c_str();
  i.spinRange = record ? record->spinRange : nullptr;
  i.spinIncrement = record ? record->spinIncrement : 0;
  i.codeTable = column ? column->values : nullptr;
  i.dropAlign = record && (record->flags & 1) ? 1 : 0;
  if (record) {
    // In the control's order: text, title text, trailing text, background,
    // title background.
    const std::int32_t colors[5] = {record->textColor, record->titleTextColor, record->trailingTextColor,
                                    record->backColor, record->titleBackColor};
    for (int c = 0; c < 5; ++c) i.calendarColors[c] = resolve_color(colors[c]);
  }
  i.flags = ((w & kMaskAutoSkip) ? EMC_FLAG_AUTOSKIP : 0u) | ((w & kMaskSpin) ? EMC_FLAG_SPIN : 0u) |
            ((w & kMaskReadOnly) ? EMC_FLAG_DISPLAYONLY : 0u) | ((w & kMaskCodeTable) ? EMC_FLAG_SPINCODETABLE : 0u) |
            ((w & kMaskCalendar) && !(w & kMaskSpin) ? EMC_FLAG_DROPDOWN : 0u);
}

// The value an edit mask is given for an item text by the column's type:
// a double, a decimal, a date-time record (none for a null or unreadable
// one) or the text itself.
struct MaskValue {
  double number = 0;
  SHDEC decimal{};
  SHTime moment{};
  std::u16string text;
  const void* value = nullptr;
};
void mask_value_of(const char16_t* item, std::uint8_t type, std::int32_t scale, MaskValue* out) {
  switch (mask_type_of(type)) {
    case EMC_TYPE_NUMERIC: {
      std::u16string digits;
      for (const char16_t* p = item; p && *p && digits.size() < 50; ++p) digits += *p;
      out->number = kvstg_strtod_imp(digits.c_str(), nullptr);
      out->value = &out->number;
      break;
    }
    case EMC_TYPE_DECIMAL:
      if (item && *item) {
        shAsciiToDecRnd(&out->decimal, item, scale);
        out->value = &out->decimal;
      }
      break;
    case EMC_TYPE_STRING:
      out->text = item ? item : u"";
      out->value = out->text.c_str();
      break;
    default: {
      const int kind = type == RP_TYPE_DATE ? 2 : type == RP_TYPE_TIME ? 3 : 1;
      if (item && *item &&
          (shdtParse(&out->moment, item, kind) == 0 || shdtParseStringEx(&out->moment, item, kind, 1) == 0))
        out->value = &out->moment;
      break;
    }
  }
}

// The container an editor window sits in inside the control window (an ink
// edit's), or none when it is the control window's own child.
HWND container_of(HWND w, void* control) {
  HWND parent = is_window(w) ? usr::get_parent(w) : nullptr;
  return parent && control && parent != control && usr::get_parent(parent) == control ? parent : nullptr;
}

// Ink edit controls tell their parent when their content wants another size.
constexpr std::uint32_t kGetEventMask = 1083, kSetEventMask = 1093, kRequestResize = 0x40000;

bool same_moment(const char16_t* a, const char16_t* b);
std::int32_t child_column(RPInstance* child, const char16_t* name);
bool child_item(RPInstance* child, std::int32_t row, std::int32_t column, std::u16string* out);

bool meets(const Rect& a, const Rect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

std::set<const RPInstance*> g_dropDownChildren;
RPDropDownLoader g_ddLoader = nullptr;
KV_SEAM_REGISTER_ONE(g_dropDownLoaderRegistration, "rpSetDropDownLoader", "dropDownLoader", g_ddLoader == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

bool is_dropdown_child(const RPInstance* r) { return r && g_dropDownChildren.count(r) != 0; }

constexpr std::uint32_t kDdrpAutoRetrieve = 1u << 20;
constexpr std::uint32_t kDdrpVScroll = 1u << 29, kDdrpHScroll = 1u << 25,
                        kDdrpHSplit = 1u << 24;

}  // namespace

RPInkControlMaker rpSetInkControlMaker(RPInkControlMaker maker) { return std::exchange(g_inkMaker, maker); }

RPDropDownLoader rpSetDropDownLoader(RPDropDownLoader loader) { return std::exchange(g_ddLoader, loader); }

bool rpIsDropDownChild(const RPInstance* instance) { return is_dropdown_child(instance); }

std::int32_t rpHasFolderLibrary(RPInstance* r) {
  if (!r || !r->libraryOwned) return 0;
  for (char16_t** p = r->libraryOwned; *p; ++p)
    if (lower(*p).find(u".kvlx") != std::u16string::npos) return 1;
  return 0;
}

char16_t* rpReadTextFile(RPInstance* r, const char16_t* name) {
  if (!r || !name) return nullptr;
  namespace f = kvp::file;
  const kvp::HFILE h = f::create_file(name, kvp::GENERIC_READ, 1, kvp::OPEN_EXISTING, 0);
  if (h == kvp::INVALID_HANDLE_VALUE) return nullptr;
  const std::int64_t size = f::file_size(h);
  char16_t* out = nullptr;
  if (size >= 0 && size < 0x7FFFFFF0) {
    const auto bytes = static_cast<std::uint32_t>(size);
    out = static_cast<char16_t*>(kvstg_alc(r->storage, bytes + 2 + (bytes & 1), r->pool));
    std::uint32_t done = 0;
    if (out && (!f::read_file(h, out, bytes, &done) || done != bytes)) {
      kvstg_fee(r->storage, out);
      out = nullptr;
    }
    if (out) std::memset(reinterpret_cast<char*>(out) + bytes, 0, 2 + (bytes & 1));
  }
  f::close_handle(h);
  return out;
}

RPInstance* rpCompileFromFolderLibrary(RPInstance* r, const char16_t* name) {
  if (!r || !name || !r->libraryOwned) return nullptr;
  for (char16_t** p = r->libraryOwned; *p; ++p) {
    if (lower(*p).find(u".kvlx") == std::u16string::npos) continue;
    const std::u16string file = std::u16string(*p) + u"\\" + name + u".srr";
    char16_t* text = rpReadTextFile(r, file.c_str());
    if (!text) continue;
    std::u16string source(text);
    kvstg_fee(r->storage, text);
    const std::size_t at = source.find(u"rowpane");
    if (at == std::u16string::npos) return nullptr;
    if (source.substr(0, at).find(u"release") == std::u16string::npos)
      source = u"release 12;\r\n" + source.substr(at);
    std::vector<char16_t> error(512, 0);
    return rpCompile(source.c_str(), error.data(), r->session, 0);
  }
  return nullptr;
}

kvp::WNDPROC rpSetInkEditProc(kvp::WNDPROC procedure) { return std::exchange(g_inkProc, procedure); }

std::u16string rpInkFactoid(const char16_t* factoid) {
  std::u16string f = factoid ? factoid : u"";
  if (f.empty()) return u"DEFAULT";
  if (f.size() >= 3) std::replace(f.begin(), f.end(), u'+', u'|');
  return f;
}

RPRichTextWindowMaker rpSetRichTextWindowMaker(RPRichTextWindowMaker maker) { return std::exchange(g_richMaker, maker); }

void rpRichSetBackColor(HWND window, std::uint32_t color) {
  if (is_window(window)) usr::send_message(window, RP_RT_OPTION, RP_RT_OPT_BACKCOLOR, static_cast<kvp::LPARAM>(color));
}

void rpRichSetText(HWND window, const char16_t* text, std::uint32_t word) {
  if (!is_window(window)) return;
  usr::send_message(window, RP_RT_CLEAR, 0, 0);
  usr::send_message(window, RP_RT_OPTION, RP_RT_OPT_READONLY, 0);
  usr::send_message(window, RP_RT_SETTEXT, 0, reinterpret_cast<kvp::LPARAM>(text ? text : u""));
  if (word & (1u << 31)) usr::send_message(window, RP_RT_AUTOSELECT_ON, 0, 0);
  if (word & (1u << 26)) usr::send_message(window, RP_RT_OPTION, RP_RT_OPT_READONLY, 1);
  usr::send_message(window, RP_RT_OPTION, RP_RT_OPT_VSCROLL, (word & (1u << 27)) ? 1 : 0);
  usr::send_message(window, RP_RT_OPTION, RP_RT_OPT_REFRESH, 0);
}

std::u16string rpRichGetText(HWND window) {
  if (!is_window(window)) return {};
  const auto length = std::max<std::intptr_t>(0, usr::send_message(window, RP_RT_GETRICHLENGTH, 0, 0));
  std::u16string out(static_cast<std::size_t>(length) + 1, u'\0');
  usr::send_message(window, RP_RT_GETRICH, out.size(), reinterpret_cast<kvp::LPARAM>(out.data()));
  out.resize(std::u16string(out.c_str()).size());
  return out;
}

void rpMoveRichTextEditor(HWND window, kvp::HDC dc, const Rect& rect, std::int32_t height) {
  if (!is_window(window)) return;
  usr::move_window(window, rect.left, rect.top, rect.right - rect.left, height, true);
  const int dpi = dc ? gdi::get_device_caps(dc, kvp::LOGPIXELSX) : 96;
  usr::send_message(window, RP_RT_WRAPWIDTH, static_cast<kvp::WPARAM>((rect.right - rect.left) * 1440 / (dpi > 0 ? dpi : 96)), 0);
}

kvp::WNDPROC rpSetEditSubclassProc(kvp::WNDPROC procedure) { return std::exchange(g_editProc, procedure); }

// ---------------------------------------------------------------- the editor table

RPEditStyleService::~RPEditStyleService() {
  for (RPEditorEntry& e : entries) {
    // An ink edit's window goes with its control (its subclass lets go of
    // the window then).
    if (e.ink) {
      delete e.ink;
      e.ink = nullptr;
      e.edit = nullptr;
    }
    if (e.child) g_dropDownChildren.erase(e.child);
    if (e.brush) gdi::delete_object(e.brush);
    if (e.mask) KVE_DestroyEMC(e.mask);
    if (is_window(e.dropDown)) usr::destroy_window(e.dropDown);
    if (is_window(e.edit)) usr::destroy_window(e.edit);
    if (e.font) gdi::delete_object(e.font);
  }
  if (queryFont) {
    for (HWND w : {queryEdit, querySortStatic})
      if (is_window(w)) usr::send_message(w, kvp::WM_SETFONT, 0, 0);
    gdi::delete_object(queryFont);
  }
}

RPColumnDef* RPEditStyleService::CurrentColumn(std::int32_t* row) const {
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return nullptr;
  RPGob* object = t->tabOrder[t->currentColumn];
  RPColumnDef* d = column_def(object);
  if (d && row) *row = t->currentRow < 0 ? -1 : t->currentRow + rpInstanceServices().RowOffset(object);
  return d;
}

RPEditorEntry* RPEditStyleService::EntryOf(const RPColumnDef* d) {
  if (!d || d->editorSlot < 0 || d->editorSlot >= static_cast<std::int32_t>(entries.size())) return nullptr;
  return &entries[static_cast<std::size_t>(d->editorSlot)];
}

void RPEditStyleService::HideWindow(HWND w) {
  if (!is_window(w)) return;
  Rect box{};
  usr::get_window_rect(w, &box);
  usr::show_window(w, kvp::SW_HIDE);
  usr::set_window_pos(w, nullptr, -(box.right - box.left), -(box.bottom - box.top), 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
  if (HWND box = Instance() ? container_of(w, Instance()->window) : nullptr) usr::show_window(box, kvp::SW_HIDE);
}

void RPEditStyleService::ResetCurrent() {
  currentEntry = -1;
  current = nullptr;
  if (RPInstance* r = Instance()) r->stateFlags |= RP_STATE_EDITOR_HIDDEN;
  last = {-1, -1, -1, -1};
}

void RPEditStyleService::Leave(RPColumnDef* d, std::uint32_t newWord) {
  RPEditorEntry* e = EntryOf(d);
  RPInstance* r = Instance();
  if (!e || !r) return;
  const std::int16_t index = d->editorSlot;
  d->editorSlot = -1;
  if (--e->users > 0) return;
  e->users = 0;
  if (e->brush) gdi::delete_object(e->brush);
  e->brush = nullptr;
  e->style = e->exStyle = 0;
  e->color = 0;
  const bool keep = kind_of(e->word) == RP_EDIT_DDRP && kind_of(newWord) == RP_EDIT_DDRP && e->child;
  if (keep) {
    keptChild = e->child;
    keptWindow = e->dropDown;
  } else if (is_window(e->dropDown)) {
    usr::destroy_window(e->dropDown);
  } else if (e->child && !e->dropDown) {
    // A child that never got its window is freed here; one with a window
    // went with it.
    g_dropDownChildren.erase(e->child);
    rpFree(e->child);
  }
  if (!keep && e->child) g_dropDownChildren.erase(e->child);
  e->dropDown = nullptr;
  e->child = nullptr;
  if (e->mask) KVE_DestroyEMC(e->mask);
  e->mask = nullptr;
  if (is_window(e->edit)) usr::destroy_window(e->edit);
  e->edit = nullptr;
  if (e->font) gdi::delete_object(e->font);
  e->font = nullptr;
  e->previous = nullptr;
  e->hasStored = false;
  e->stored.clear();
  if (currentEntry == index) ResetCurrent();
}

void RPEditStyleService::ReleaseEditors() {
  RPInstance* r = Instance();
  if (!r) return;
  rpForEachObject(r, this, [](RPInstance*, RPObjectDef* o, void* self) -> std::int32_t {
    auto* d = static_cast<RPColumnDef*>(o);
    if (d->editorSlot >= 0) static_cast<RPEditStyleService*>(self)->Leave(d, 0);
    return 0;
  }, RP_GOB_COLUMN);
  ResetCurrent();
}

void RPEditStyleService::CreateEditor() {
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder) return;
  for (std::int32_t i = 0; i < t->tabObjectCount; ++i) CreateColumnEditor(t->tabOrder[i], 0);
}

void RPEditStyleService::CreateColumnEditor(RPGob* column, std::int32_t recreate) {
  RPInstance* r = Instance();
  RPColumnDef* d = column_def(column);
  if (!r || !d) return;
  const std::uint32_t own = kind_of(d->editStyle);
  if (own == RP_EDIT_INKEDIT) return;  // the ink set-up makes that editor
  if (recreate && d->editorSlot >= 0) Leave(d, word_of(r, d));
  if (d->editorSlot >= 0) return;  // already has one
  if (own == RP_EDIT_RICHEDIT) {
    if (CreateRichTextEditor(d)) return;
    // No rich-text window: the column is edited as a plain edit from now on.
    d->editStyle = (d->editStyle & ~RP_EDIT_STYLE_MASK) | RP_EDIT_EDIT;
  }
  const std::uint32_t w = word_of(r, d);
  const std::uint32_t kind = kind_of(w);
  const WindowKind k = window_kind(r, d, w);
  const std::uint32_t color = back_color(r, d);

  std::int32_t index = -1;
  const bool shareable = kind == RP_EDIT_EDIT || kind == RP_EDIT_CHECKBOX || kind == RP_EDIT_RADIOBUTTONS;
  if (shareable) {
    for (std::size_t i = 0; i < entries.size() && index < 0; ++i) {
      RPEditorEntry& e = entries[i];
      if (e.users > 0 && !e.ink && e.style == k.style && e.exStyle == k.exStyle && e.word == w && e.color == color)
        index = static_cast<std::int32_t>(i);
    }
    if (index >= 0) {
      ++entries[static_cast<std::size_t>(index)].users;
      d->editorSlot = static_cast<std::int16_t>(index);
      return;
    }
  }
  if (shareable || recreate)
    for (std::size_t i = 0; i < entries.size() && index < 0; ++i)
      if (entries[i].users == 0 && !entries[i].ink) index = static_cast<std::int32_t>(i);
  if (index < 0) {
    entries.emplace_back();
    index = static_cast<std::int32_t>(entries.size()) - 1;
  }
  d->editorSlot = static_cast<std::int16_t>(index);
  RPEditorEntry& e = entries[static_cast<std::size_t>(index)];
  e = RPEditorEntry{};
  const bool plainStore = is_dropdown_child(r) || (r->optionFlags & 0x3000000u);
  if (!plainStore && r->processing != RP_STYLE_RICHTEXT) e.brush = gdi::create_solid_brush(color);
  e.style = k.style;
  e.exStyle = k.exStyle;
  e.word = w;
  e.users = 1;
  e.color = color;
  MakeWindows(r, d, static_cast<std::int16_t>(index), u"");
  if (entries.size() == 1) ResetCurrent();
}

void RPEditStyleService::MakeWindows(RPInstance* r, RPColumnDef* d, std::int16_t index, const char16_t* text) {
  RPEditorEntry& e = entries[static_cast<std::size_t>(index)];
  auto* parent = static_cast<HWND>(r->window);
  const std::uint32_t kind = kind_of(e.word);
  MaskSetup mask;
  if (kind == RP_EDIT_EDITMASK) make_mask_setup(r, d, e.word, info_of(r, d), text, &mask);
  if (!parent) {
    // A window-less instance keeps the texts in the entries, an edit
    // mask's through a context of its own.
    if (kind == RP_EDIT_EDITMASK) e.mask = KVE_CreateEMC_NoWinHandle(&mask.info);
    return;
  }
  if (!takes_window(kind)) return;
  if (kind == RP_EDIT_EDIT &&
      (is_dropdown_child(r) || r->processing == RP_STYLE_LABEL || (r->optionFlags & 0x3000000u)))
    return;
  const WindowKind k = window_kind(r, d, e.word);
  if (!k.cls) return;
  const bool isStatic = std::u16string_view(k.cls) == kvengine::kStaticClass;
  auto* menu = reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(index + 10));
  void* param = isStatic ? static_cast<void*>(r) : kind == RP_EDIT_EDITMASK ? &mask.info : nullptr;
  e.edit = usr::create_window(isStatic ? 0 : k.exStyle, k.cls, text, k.style, 0, 0, 0, 0, parent, menu, nullptr,
                              param);
  if (!e.edit) return;
  usr::set_prop(e.edit, kColumnProperty, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
  e.previous = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(e.edit, kvp::GWLP_WNDPROC));
  const bool rtl = (d->flags & 16) != 0;
  if (kind == RP_EDIT_DDLB) {
    e.dropDown = usr::create_window(rtl ? 0x6000 : 0, kvengine::kListBoxClass, u"", k.listStyle, 0, 0, 0, 0, parent,
                                    nullptr, nullptr, r);
    if (e.dropDown) {
      usr::set_prop(e.dropDown, kColumnProperty, reinterpret_cast<void*>(static_cast<std::intptr_t>(index)));
      if (RPColumnInfo* info = info_of(r, d)) FillDropDownList(info->codeTable, e.dropDown, 0);
    }
  }
  if (kind == RP_EDIT_DDRP) MakeDropDownChild(r, d, e);
  if (isStatic) {
    usr::send_message(e.edit, kStart, reinterpret_cast<kvp::WPARAM>(e.dropDown), kind == RP_EDIT_DDRP ? 1 : 0);
    usr::send_message(e.edit, 1027, rtl ? 1 : 0, 0);
  } else if (g_editProc) {
    usr::set_window_long_ptr(e.edit, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_editProc));
    usr::send_message(e.edit, kStart, 0, 0);
  }
}

bool RPEditStyleService::CreateRichTextEditor(RPColumnDef* d) {
  RPInstance* r = Instance();
  // Only for the current column, or while there is no valid current cell.
  if (RPColumnDef* current = CurrentColumn(); current && current != d && r->dataTable->currentRow >= 0) return true;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    RPEditorEntry& e = entries[i];
    if (!e.richText) continue;
    if (e.brush) gdi::delete_object(e.brush);
    e.brush = nullptr;
    e.style = e.exStyle = 0;
    e.color = 0;
    e.word = d->editStyle;
    e.dropDown = nullptr;
    e.child = nullptr;
    e.hasStored = false;
    ++e.users;
    d->editorSlot = static_cast<std::int16_t>(i);
    usr::send_message(e.richText, (d->editStyle & (1u << 31)) ? RP_RT_AUTOSELECT_ON : RP_RT_AUTOSELECT_OFF, 0, 0);
    if (d->editStyle & (1u << 26)) usr::send_message(e.richText, RP_RT_OPTION, RP_RT_OPT_READONLY, 1);
    if (d->editStyle & (1u << 27)) usr::send_message(e.richText, RP_RT_OPTION, RP_RT_OPT_VSCROLL, 1);
    return true;
  }
  auto* parent = static_cast<HWND>(r->window);
  HWND w = parent && g_richMaker ? g_richMaker(parent, gdi::get_sys_color(kvp::COLOR_WINDOW)) : nullptr;
  if (!w) return false;
  usr::send_message(w, RP_RT_OPTION, RP_RT_OPT_REFRESH, 0);
  entries.emplace_back();
  RPEditorEntry& e = entries.back();
  e.users = 1;
  e.word = d->editStyle;
  e.edit = e.richText = w;
  d->editorSlot = static_cast<std::int16_t>(entries.size() - 1);
  usr::set_prop(w, kColumnProperty, reinterpret_cast<void*>(static_cast<std::intptr_t>(d->editorSlot)));
  usr::show_window(w, kvp::SW_HIDE);
  e.previous = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(w, kvp::GWLP_WNDPROC));
  if (entries.size() == 1) ResetCurrent();
  return true;
}

void RPEditStyleService::MakeDropDownChild(RPInstance* r, RPColumnDef* d, RPEditorEntry& e) {
  RPInstance* kept = keptChild;
  HWND keptWin = keptWindow;
  keptChild = nullptr;
  keptWindow = nullptr;
  auto* record = static_cast<RPDdrpRecord*>(d->styleRecord);
  const char16_t* name = record ? record->name : nullptr;
  RPInstance* child = nullptr;
  // A drop-down report that would hold itself gets no child.
  if (name && *name && !(report && report->MatchesKeptName(name))) {
    RPInstance* context = rpIsNestedInstance(r) && r->outerInstance ? r->outerInstance : r;
    if (rpHasFolderLibrary(context)) child = rpCompileFromFolderLibrary(context, name);
    if (!child && g_ddLoader) child = g_ddLoader(context, name);
  }
  if (child) {
    g_dropDownChildren.insert(child);
    child->parentInstance = r;
    if (!child->definitionName) child->definitionName = kvstg_strdup(child->storage, name, child->pool);
    const bool rtl = (d->flags & 16) != 0;
    std::uint32_t style = (rtl ? 0x80800800u : 0x80800000u) | 0x12u;
    if (e.word & kDdrpShowList) style |= 0x20;
    if (e.word & kDdrpVScroll) style |= kvp::WS_VSCROLL;
    if (e.word & kDdrpHScroll) style |= kvp::WS_HSCROLL;
    if (e.word & kDdrpHSplit) style |= 0x100001;
    e.dropDown = static_cast<HWND>(rpCreateWindow(nullptr, u"", style, 0, 0, 0, 0, r->window, 0, nullptr, child));
    e.child = child;
    e.percent = record ? record->percentWidth : 0;
    if (e.dropDown) usr::set_prop(e.dropDown, kColumnProperty, r->window);
  }
  if (!kept) return;
  // The kept child's rows move into the new one, which needs no retrieval.
  if (child && child->report && kept->report && kept->dataTable && child->dataTable) {
    RPDataTable* from = kept->dataTable;
    for (std::int32_t buffer : {0, 2, 1}) {
      const std::int32_t rows = from->BufferRowCount(buffer);
      if (rows > 0 && child->dataTable->BufferRowCount(buffer) == 0)
        kept->report->RowsMove(1, rows, buffer, child, 1, buffer, 0);
    }
  }
  g_dropDownChildren.erase(kept);
  for (HWND w : {queryEdit, querySortStatic, querySortList})
    if (is_window(w)) usr::destroy_window(w);
  if (is_window(keptWin)) usr::destroy_window(keptWin);
  else if (!keptWin) rpFree(kept);
}

void RPEditStyleService::InkEditSetup(RPGob* column) {
  RPInstance* r = Instance();
  RPColumnDef* d = column_def(column);
  if (!r || !d || kind_of(d->editStyle) != RP_EDIT_INKEDIT) return;
  if (RPColumnDef* current = CurrentColumn(); current && current != d && r->dataTable->currentRow >= 0) return;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    RPEditorEntry& e = entries[i];
    if (!e.ink) continue;
    if (d->editorSlot != static_cast<std::int16_t>(i)) ++e.users;
    d->editorSlot = static_cast<std::int16_t>(i);
    if (e.brush) gdi::delete_object(e.brush);
    e.brush = nullptr;
    e.color = back_color(r, d);
    e.word = d->editStyle;
    ConfigureInk(r, d, e, true);
    return;
  }
  HWND edit = nullptr;
  IRPInkEditObject* ink = g_inkMaker && r->window ? g_inkMaker(static_cast<HWND>(r->window), &edit) : nullptr;
  if (!ink) {
    // No ink control: a plain edit column from now on.
    d->editStyle = (d->editStyle & ~RP_EDIT_STYLE_MASK) | RP_EDIT_EDIT;
    CreateColumnEditor(column, 0);
    return;
  }
  entries.emplace_back();
  RPEditorEntry& e = entries.back();
  e.ink = ink;
  e.edit = edit;
  e.users = 1;
  e.word = d->editStyle;
  e.color = back_color(r, d);
  d->editorSlot = static_cast<std::int16_t>(entries.size() - 1);
  if (is_window(edit)) {
    const auto mask = static_cast<std::uint32_t>(usr::send_message(edit, kGetEventMask, 0, 0));
    if (!(mask & kRequestResize)) usr::send_message(edit, kSetEventMask, 0, mask | kRequestResize);
    usr::set_prop(edit, kColumnProperty, reinterpret_cast<void*>(static_cast<std::intptr_t>(d->editorSlot)));
    if (HWND box = container_of(edit, r->window)) usr::show_window(box, kvp::SW_HIDE);
    e.previous = reinterpret_cast<kvp::WNDPROC>(usr::get_window_long_ptr(edit, kvp::GWLP_WNDPROC));
    if (g_inkProc) {
      usr::set_window_long_ptr(edit, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_inkProc));
      // The subclass keeps the procedure it hands on to.
      usr::send_message(edit, kStart, 0, reinterpret_cast<kvp::LPARAM>(e.previous));
    }
  }
  ConfigureInk(r, d, e, false);
  if (entries.size() == 1) ResetCurrent();
}

namespace {

// The styles of an ink column's editor.
void ink_styles(const RPColumnDef* d, std::uint32_t* style, std::uint32_t* exStyle) {
  const std::uint32_t w = d->editStyle;
  const bool rtl = (d->flags & 16) != 0;
  *style = (rtl ? 0x46000006u : 0x46000004u) | ((w & kEditAutoH) ? kvp::ES_AUTOHSCROLL : 0u) |
           ((w & kEditAutoV) ? kvp::ES_AUTOVSCROLL : 0u) | ((w & kEditDisplayOnly) ? kvp::ES_READONLY : 0u) |
           ((w & kEditHScroll) ? kvp::WS_HSCROLL : 0u) | ((w & kEditVScroll) ? kvp::WS_VSCROLL : 0u);
  *exStyle = rtl ? 0x3000u : 0u;
}

void write_ink_styles(HWND w, std::uint32_t style, std::uint32_t exStyle) {
  if (!is_window(w)) return;
  usr::set_window_long(w, kvp::GWL_STYLE, static_cast<std::int32_t>(style));
  usr::set_window_long(w, kvp::GWL_EXSTYLE, static_cast<std::int32_t>(exStyle));
  usr::set_window_pos(w, nullptr, 0, 0, 0, 0,
                      kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE |
                          kvp::SWP_FRAMECHANGED);
}

// The ink control takes the column's settings (the background colour only
// when asked).
void put_ink_properties(IRPInkEditObject* ink, const RPColumnDef* d, const RPEditorEntry& e, bool backColor) {
  auto* record = static_cast<RPInkEditRecord*>(d->styleRecord);
  ink->PutProperty(u"Locked", (e.style & kvp::ES_READONLY) ? 1 : 0, nullptr);
  if (backColor) ink->PutProperty(u"BackColor", static_cast<std::int32_t>(e.color), nullptr);
  ink->PutProperty(u"RTL", (d->flags & 16) ? 1 : 0, nullptr);
  ink->PutProperty(u"RecognitionTimeout", record ? record->recognitionTimer : 0, nullptr);
  ink->PutProperty(u"InkMode", record ? record->inkMode : 0, nullptr);
  const std::u16string factoid = rpInkFactoid(record ? record->factoid : nullptr);
  ink->PutProperty(u"Factoid", 0, factoid.c_str());
  ink->PutProperty(u"InkInsertMode", 0, nullptr);
  ink->PutProperty(u"UseMouseForInput", record && (record->flags & RP_INKEDIT_USEMOUSE) ? 1 : 0, nullptr);
  if (const RPInkBlock* pen = d->ink) {
    ink->PutProperty(u"PenTip", pen->penTip, nullptr);
    ink->PutProperty(u"InkColor", pen->color, nullptr);
    ink->PutProperty(u"InkHeight", pen->height, nullptr);
    ink->PutProperty(u"InkWidth", pen->width, nullptr);
    ink->PutProperty(u"InkTransparency", pen->transparency, nullptr);
    ink->PutProperty(u"InkAntiAliased", (pen->flags & RP_INK_ANTIALIASED) ? 1 : 0, nullptr);
    ink->PutProperty(u"IgnorePressure", (pen->flags & RP_INK_IGNOREPRESSURE) ? 1 : 0, nullptr);
  }
  if (record) record->flags &= static_cast<std::uint16_t>(~RP_INK_PENDING);
  if (is_window(e.edit)) usr::send_message(e.edit, kvp::EM_LIMITTEXT, 0, 0);
}

}  // namespace

// The ink control takes the column's settings.
void RPEditStyleService::ConfigureInk(RPInstance* r, RPColumnDef* d, RPEditorEntry& e, bool shared) {
  (void)r;
  ink_styles(d, &e.style, &e.exStyle);
  if (!e.ink) return;
  inkConfiguring = true;
  write_ink_styles(e.edit, e.style | (shared ? kvp::WS_VISIBLE : 0u), e.exStyle);
  if (is_window(e.edit))
    usr::send_message(e.edit, kInkReflectedCommand, static_cast<kvp::WPARAM>(kvp::EN_SETFOCUS) << 16, 0);
  put_ink_properties(e.ink, d, e, true);
  inkConfiguring = false;
}

std::int32_t RPEditStyleService::UpdateInkEdit(std::int32_t column, std::int32_t unused, std::int32_t row) {
  (void)unused;
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || entries.empty() || !t->tabOrder || column < 0 || column >= t->tabObjectCount) return 0;
  RPColumnDef* d = column_def(t->tabOrder[column]);
  if (!d || kind_of(d->editStyle) != RP_EDIT_INKEDIT || d->editorSlot != currentEntry || !is_window(current))
    return 1;
  RPEditorEntry* e = EntryOf(d);
  if (!e) return 1;
  inkConfiguring = true;
  std::uint32_t style = 0, exStyle = 0;
  ink_styles(d, &style, &exStyle);
  if (style != e->style || exStyle != e->exStyle) {
    e->style = style;
    e->exStyle = exStyle;
    const auto visible = static_cast<std::uint32_t>(usr::get_window_long(e->edit, kvp::GWL_STYLE)) & kvp::WS_VISIBLE;
    write_ink_styles(e->edit, style | visible, exStyle);
  }
  if (!e->ink) {
    inkConfiguring = false;
    return 1;
  }
  const std::uint32_t color = row_back_color(r, d, row);
  const bool colorChanged = color != e->color;
  if (colorChanged) e->color = color;
  put_ink_properties(e->ink, d, *e, colorChanged);
  inkConfiguring = false;
  return 1;
}

void RPEditStyleService::ApplyInkProperties(void* window, RPGob* column) {
  (void)window;
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->tabOrder || !column) return;
  for (std::int32_t i = 0; i < t->tabObjectCount; ++i)
    if (t->tabOrder[i] == column) UpdateInkEdit(i, 0, t->currentRow);
}

void RPEditStyleService::FillDropDownList(RPCodeTable* table, void* list, std::int32_t first) {
  RPInstance* r = Instance();
  auto* l = static_cast<HWND>(list);
  if (!r || !is_window(l)) return;
  if (r->stateFlags & RP_STATE_DROPDOWN_BY_KEY) r->stateFlags &= ~RP_STATE_DROPDOWN_BY_KEY;
  else usr::show_window(l, kvp::SW_HIDE);
  if (first == 0) usr::send_message(l, 1030, 0, 0);
  if (table) {
    for (std::int32_t i = std::max(0, first); i < table->count; ++i) {
      const RPCodeTableEntry& p = table->entries[i];
      // Only the first pair of a display text (and of a data text) is listed.
      bool repeated = false;
      for (std::int32_t j = 0; j < i && !repeated; ++j) {
        const RPCodeTableEntry& q = table->entries[j];
        repeated = (p.display && q.display && std::u16string_view(p.display) == q.display) ||
                   (p.data && q.data && std::u16string_view(p.data) == q.data);
      }
      if (!repeated) usr::send_message(l, 1025, 0, reinterpret_cast<kvp::LPARAM>(p.display ? p.display : u""));
    }
  }
  usr::send_message(l, 1032, 0, 0);
}

// ---------------------------------------------------------------- the current cell

bool RPEditStyleService::UsesQueryEditor() const {
  RPInstance* r = Instance();
  return r && (r->stateFlags & RP_STATE_QUERYMODE) && is_window(queryEdit);
}

HWND RPEditStyleService::QueryWindow() const {
  RPInstance* r = Instance();
  // The sort row of query sort picks its order in the query-sort static.
  if (r && (r->optionFlags & RP_OPTION_QUERYSORT) && r->dataTable && r->dataTable->currentRow == 0 &&
      is_window(querySortStatic))
    return querySortStatic;
  return queryEdit;
}

std::intptr_t RPEditStyleService::CreateQueryEditors(void* module) {
  RPInstance* r = Instance();
  auto* parent = r ? static_cast<HWND>(r->window) : nullptr;
  if (!parent) return 0;
  for (HWND* w : {&queryEdit, &querySortStatic, &querySortList}) {
    if (is_window(*w)) usr::destroy_window(*w);
    *w = nullptr;
  }
  const std::uint32_t style = kvp::WS_CHILD | kvp::WS_TABSTOP | kvp::ES_AUTOHSCROLL | kvp::ES_MULTILINE;
  auto subclass = [](HWND w) {
    // No column entry: the subclass hands on to the window's class.
    usr::set_prop(w, kColumnProperty, reinterpret_cast<void*>(static_cast<std::intptr_t>(-1)));
    if (!g_editProc) return;
    usr::set_window_long_ptr(w, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(g_editProc));
    usr::send_message(w, kStart, 0, 0);
  };
  queryEdit = usr::create_window(0, u"edit", u"", style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(9)),
                                 static_cast<kvp::HINSTANCE>(module), module);
  if (queryEdit) subclass(queryEdit);
  querySortStatic = usr::create_window(0, kvengine::kStaticClass, u"", style, 0, 0, 0, 0, parent,
                                       reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(7)),
                                       static_cast<kvp::HINSTANCE>(module), r);
  if (querySortStatic) subclass(querySortStatic);
  querySortList = usr::create_window(0, kvengine::kListBoxClass, u"", kvp::WS_POPUP | kvp::WS_BORDER, 0, 0, 0, 0,
                                     parent, nullptr, static_cast<kvp::HINSTANCE>(module), r);
  if (querySortStatic) usr::send_message(querySortStatic, kStart, reinterpret_cast<kvp::WPARAM>(querySortList), 0);
  std::u16string text;
  for (const std::int32_t id : {281, 282, 283}) {
    char16_t* label = rpLoadMessage(r->storage, r->pool, id);
    text = label ? std::u16string(label).substr(0, 50) : u"";
    if (label) kvstg_fee(r->storage, label);
    if (querySortList) usr::send_message(querySortList, 1025, 0, reinterpret_cast<kvp::LPARAM>(text.c_str()));
  }
  return querySortStatic ? usr::send_message(querySortStatic, kvp::WM_SETTEXT, 0,
                                             reinterpret_cast<kvp::LPARAM>(text.c_str()))
                         : 0;
}

void RPEditStyleService::SyncCurrentEditor() {
  if (UsesQueryEditor() && CurrentColumn()) {
    HWND w = QueryWindow();
    if (current != w) last = {-1, -1, -1, -1};
    current = w;
    return;
  }
  RPColumnDef* d = CurrentColumn();
  std::int16_t index = d ? d->editorSlot : currentEntry;
  if (index < 0 || index >= static_cast<std::int16_t>(entries.size()) ||
      !is_window(entries[static_cast<std::size_t>(index)].edit)) {
    currentEntry = -1;
    current = nullptr;
    last = {-1, -1, -1, -1};
    return;
  }
  HWND w = entries[static_cast<std::size_t>(index)].edit;
  if (w != current) last = {-1, -1, -1, -1};
  current = w;
  currentEntry = index;
}

void RPEditStyleService::SwitchTo(std::int16_t index) {
  RPInstance* r = Instance();
  if (!r || (index == currentEntry && current != queryEdit && current != querySortStatic)) return;
  r->stateFlags |= RP_STATE_EDITOR_HIDDEN;
  HideWindow(current);
  last = {-1, -1, -1, -1};
  currentEntry = index;
  current = index >= 0 && index < static_cast<std::int16_t>(entries.size())
                ? entries[static_cast<std::size_t>(index)].edit
                : nullptr;
}

void RPEditStyleService::SetCurrentCell(std::int32_t row, std::int32_t column, std::int32_t notify,
                                        std::int32_t rowChange, std::int32_t oldRow, std::int32_t focus) {
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !report) return;
  SyncCurrentEditor();
  if (rpIsNestedInstance(r) || r->processing == RP_STYLE_RICHTEXT) return;
  RPInstanceServices& s = rpInstanceServices();
  const std::int32_t columns = t->tabOrder ? t->tabObjectCount : 0;
  if (column == -1 || columns == 0) row = -1;

  // An open drop-down of the cell being left closes unless it shows always.
  if (RPColumnDef* old = CurrentColumn()) {
    if (RPEditorEntry* e = EntryOf(old)) {
      if (is_window(e->dropDown) && usr::is_window_visible(e->dropDown) && !show_list(e->word))
        report->OpenCloseDropDown(kCloseList, e->dropDown, e->edit);
    }
  }

  // The editable cell from (row, column) on, in tab order, wrapping rows.
  const std::int32_t rows = t->primaryBuffer ? t->primaryBuffer->rowCount : 0;
  const std::int32_t across = std::max(1, s.RowsAcross(r));
  if (rows == 0) {
    row = -1;
    column = -1;
  } else if (row >= rows) {
    column = -1;
  } else if (row >= 0 && column >= 0) {
    const std::int32_t requested = row;
    std::int32_t c = column;
    bool found = false;
    while (!found && row < rows) {
      RPGob* object = t->tabOrder[c];
      RPColumnDef* d = column_def(object);
      const std::int16_t tab = s.TabSequence(object);
      if (d && tab > 0 && tab != RP_COLUMN_NO_TAB) {
        const std::int32_t saved = r->evaluationRow;
        r->evaluationRow = row + s.RowOffset(object);
        const bool prot = d->protect && rpAttrEval(r, d->protect) != 0;
        const bool visible = !d->visible || rpAttrEval(r, d->visible) != 0;
        r->evaluationRow = saved;
        if (!prot && visible) {
          found = true;
          column = c;
          break;
        }
      }
      if (++c >= columns) {
        c = 0;
        row += across;
      }
      if (c == column && row > requested + rows) break;
    }
    if (!found) {
      column = -1;
      row = requested;
    }
  }

  const std::int32_t previousRow = oldRow >= 0 ? oldRow : t->currentRow;
  const std::int32_t previousColumn = t->currentColumn;
  if (notify && row != previousRow) {
    if (!report->NotifyRowFocusChanging(previousRow, row)) {
      // Refused: the cell stays and its editor is prepared for it again.
      row = previousRow;
      column = previousColumn;
    } else {
      report->MoveCurrentRow(row, previousRow, focus ? 1 : rowChange);
      t->currentColumn = static_cast<std::int16_t>(column);
    }
  } else {
    t->currentRow = row;
    t->currentColumn = static_cast<std::int16_t>(column);
  }
  if (row == t->currentRow) t->currentColumn = static_cast<std::int16_t>(column);

  RPColumnDef* d = CurrentColumn();
  const std::int16_t index = d ? d->editorSlot : -1;
  const bool query = UsesQueryEditor();
  if (!d || index != currentEntry || query || current == queryEdit || current == querySortStatic) {
    r->stateFlags |= RP_STATE_EDITOR_HIDDEN;
    HideWindow(current);
    currentEntry = index;
    current = query && d ? QueryWindow()
              : index >= 0 && index < static_cast<std::int16_t>(entries.size())
                  ? entries[static_cast<std::size_t>(index)].edit
                  : nullptr;
  }
  last = {-1, -1, -1, -1};
  if (!d || t->currentRow < 0) return;
  // An ink control shared by several columns takes this one's settings;
  // an edit mask starts again at its first position.
  if (kind_of(d->editStyle) == RP_EDIT_INKEDIT) UpdateInkEdit(t->currentColumn, 0, t->currentRow);
  if (kind_of(d->editStyle) == RP_EDIT_EDITMASK && is_window(current)) KVE_ResetPositionalInfo(current);
  char16_t* text = rpGetCurrentItemText(r);
  // The text goes in unseen; the next placement shows it.
  SetEditorRedraw(false);
  SetEditorText(text);
  if (query && current == querySortStatic) {
    // The order is chosen, not typed.
  } else if (query) {
    usr::send_message(current, kvp::EM_SETSEL, 0, -1);
    usr::send_message(current, kvp::EM_SCROLLCARET, 0, 0);
    usr::send_message(current, kvp::EM_LIMITTEXT, 256, 0);
  } else {
    SetTextLimit(d->limit);
    SelectAll();
  }
  r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  if (text) kvstg_fee(r->storage, text);
  if (t->currentRow < t->firstPageRow || (t->lastPageRow >= 0 && t->currentRow > t->lastPageRow)) {
    HideEditor();
  } else if (is_window(current) && usr::get_focus() == static_cast<HWND>(r->window)) {
    usr::set_focus(current);
  }
  if (notify) rpEditorKeyboardLanguage(r);
}

void RPEditStyleService::MoveToCell(std::int32_t row, std::int32_t column, std::int32_t rowChange) {
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || r->processing == RP_STYLE_RICHTEXT) return;
  // Ink still being collected or recognised keeps the cell; pending ink
  // is recognised before the cell is left.
  if (RPColumnDef* d = CurrentColumn()) {
    RPEditorEntry* e = EntryOf(d);
    if (e && e->ink && kind_of(d->editStyle) == RP_EDIT_INKEDIT && e->ink->HasRecognizer()) {
      if (e->ink->Status() != 0) return;
      auto* record = static_cast<RPInkEditRecord*>(d->styleRecord);
      if (record && (record->flags & RP_INK_PENDING)) e->ink->Recognize();
    }
  }
  if (t->currentRow >= 0 && t->currentColumn >= 0) InvalidateCellFrame(t->currentRow, t->currentColumn);
  // A refused text keeps the focus in its cell: the cell does not move.
  if (t->tableObject && !t->tableObject->AcceptText(nullptr, -1)) return;
  SetCurrentCell(row, column, 1, rowChange, -1, 0);
  if (!(r->stateFlags & RP_STATE_EDITOR_HIDDEN) && t->currentColumn >= 0) {
    Rect item{}, client{};
    usr::get_client_rect(static_cast<HWND>(r->window), &client);
    if (!rpGetItemRectInView(r, &item, t->currentRow, t->currentColumn, 1) || !meets(item, client))
      HideEditor();
  }
  rpEditorLayoutOnMove(r, current);
}

void RPEditStyleService::SetText() {
  RPInstance* r = Instance();
  if (!r || !CurrentColumn()) return;
  char16_t* text = rpGetCurrentItemText(r);
  SetEditorText(text);
  if (text) kvstg_fee(r->storage, text);
}

void RPEditStyleService::PutText(const char16_t* text) {
  SetEditorText(text);
  RPInstance* r = Instance();
  if (r) r->stateFlags |= RP_STATE_EDIT_CHANGED;
}

void RPEditStyleService::HideEditor() {
  RPInstance* r = Instance();
  if (!r || r->processing == RP_STYLE_RICHTEXT) return;
  if (currentEntry >= 0 && currentEntry < static_cast<std::int16_t>(entries.size())) {
    RPEditorEntry& e = entries[static_cast<std::size_t>(currentEntry)];
    if (is_window(e.dropDown)) usr::show_window(e.dropDown, kvp::SW_HIDE);
  }
  HideWindow(current);
  r->stateFlags |= RP_STATE_EDITOR_HIDDEN;
  last = {-1, -1, -1, -1};
}

std::int32_t RPEditStyleService::SelectColumnFont(RPColumnDef* d, RPPaintContext* context, kvp::HFONT* held,
                                                  std::initializer_list<HWND> users) {
  RPInstance* r = Instance();
  if (!r || !d || !d->font || !report) return 0;
  // Outside painting the font goes into a context of the control window.
  auto* control = static_cast<HWND>(r->window);
  RPPaintContext own;
  kvp::HDC windowDC = nullptr;
  kvp::HGDIOBJ previous = nullptr;
  if (!context || !context->dc) {
    windowDC = control ? gdi::get_dc(control) : nullptr;
    if (!windowDC) return 0;
    own.dc = windowDC;
    previous = gdi::get_current_object(windowDC, kvp::OBJ_FONT);
    context = &own;
  }
  report->SelectObjectFont(d->font, context, 0, 0);
  const std::int32_t lineHeight = context->font ? context->font->lineHeight : 0;
  if (held) {
    // The editor gets a font of its own made like the selected one; an
    // equal one it already has is kept. The windows leave the old font
    // before it is deleted.
    gdi::LogFont wanted{}, had{};
    const kvp::HGDIOBJ selected = gdi::get_current_object(context->dc, kvp::OBJ_FONT);
    if (selected && gdi::get_object(selected, sizeof wanted, &wanted) > 0 &&
        !(*held && gdi::get_object(*held, sizeof had, &had) > 0 && std::memcmp(&had, &wanted, sizeof had) == 0)) {
      if (kvp::HFONT made = shCreateFontIndirect(&wanted)) {
        for (HWND w : users)
          if (is_window(w) && *held) usr::send_message(w, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(made), 0);
        if (*held) gdi::delete_object(*held);
        *held = made;
      }
    }
  }
  if (windowDC) {
    if (previous) gdi::select_object(windowDC, previous);
    gdi::release_dc(control, windowDC);
  }
  return lineHeight;
}

std::int32_t RPEditStyleService::DropDownReportHeight(const RPColumnDef* d, const RPEditorEntry& e,
                                                      std::int32_t lineHeight) const {
  RPInstance* child = e.child;
  const auto* record = static_cast<const RPDdrpRecord*>(d->styleRecord);
  if (!child || !record || record->lines <= 0) return 8 * lineHeight + 9;
  // As many of the child's rows as the column asks for (at least one),
  // with the child's header and footer bands and its frame.
  const bool fixed = !(child->detail && child->detail->heightAutosize) &&
                     !(child->stateFlags & RP_STATE_VARIABLE_HEIGHTS);
  const std::int32_t detail = rpBandHeightPixels(child, child->detail);
  const std::int32_t rows = std::max(1, std::min<std::int32_t>(record->lines, rpPrimaryRowCount(child)));
  std::int32_t height = 2;
  for (std::int32_t i = 0; i < rows; ++i) {
    const RPRowSlot* slot = fixed ? nullptr : rpRowSlotAt(child, i);
    height += slot ? slot->height : detail;
  }
  height += rpDetailTop(child) + rpBandHeightPixels(child, child->footer);
  std::int32_t low = 0, high = 0;
  if ((e.word & kDdrpHScroll) && is_window(e.dropDown) &&
      (usr::get_window_long(e.dropDown, kvp::GWL_STYLE) & static_cast<std::int32_t>(kvp::WS_HSCROLL)) &&
      usr::get_scroll_range(e.dropDown, kvp::SB_HORZ, &low, &high) && high > low)
    height += gdi::get_system_metrics(kvp::SM_CYHSCROLL);
  return height;
}

void RPEditStyleService::PlaceEditor(RPPaintContext* context) {
  (void)context;
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPColumnDef* d = CurrentColumn();
  if (!t || !d || !r->window || t->currentRow < 0) return;
  if (r->stateFlags & RP_STATE_MOUSE_CAPTURED) return;
  auto* control = static_cast<HWND>(r->window);
  Rect rect{-1, -1, -1, -1};
  const bool focus = (r->stateFlags & RP_STATE_HAS_FOCUS) || usr::get_focus() == control ||
                     (current && usr::get_focus() == current);
  if ((focus || (r->stateFlags & RP_STATE_EDIT_CHANGED)) && !(r->stateFlags & RP_STATE_PRINT_PREVIEW))
    if (!rpGetItemRectInView(r, &rect, t->currentRow, t->currentColumn, 1)) rect = {-1, -1, -1, -1};
  Rect client{};
  usr::get_client_rect(control, &client);
  if (rect.left == -1 || !meets(rect, client)) {
    // An edit mask whose calendar is open stays.
    if (!(r->stateFlags & RP_STATE_EDITOR_HIDDEN) && !KVE_BuddyIsDown(current)) HideEditor();
    return;
  }
  if (UsesQueryEditor()) {
    // The criteria of the cell are typed in the query editor (the sort
    // row's order is picked in the query-sort static).
    HWND q = QueryWindow();
    if (current != q) {
      HideWindow(current);
      r->stateFlags |= RP_STATE_EDITOR_HIDDEN;
      last = {-1, -1, -1, -1};
    }
    current = q;
    if (rect.left == last.left && rect.top == last.top && rect.right == last.right && rect.bottom == last.bottom)
      return;
    if (last.left != -1) usr::invalidate_rect(control, &last, true);
    last = rect;
    SelectColumnFont(d, context, &queryFont, {queryEdit, querySortStatic});
    if (queryFont) usr::send_message(q, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(queryFont), 0);
    usr::move_window(q, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
    if (q == queryEdit) usr::send_message(q, kvp::EM_SETMARGINS, kEditLeftMargin | kEditRightMargin, 0);
    if (usr::is_window_visible(control) && (r->stateFlags & RP_STATE_EDITOR_HIDDEN)) {
      usr::show_window(q, kvp::SW_SHOW);
      r->stateFlags &= ~RP_STATE_EDITOR_HIDDEN;
      if (focus) usr::set_focus(q);
    }
    return;
  }
  RPEditorEntry* e = EntryOf(d);
  if (!e || !takes_window(kind_of(e->word))) return;
  if (current != e->edit) {
    SwitchTo(d->editorSlot);
    SetTextLimit(d->limit);
  }
  const std::uint32_t kind = kind_of(e->word);
  const bool dropDown = kind == RP_EDIT_DDLB || kind == RP_EDIT_DDRP;
  if (rect.left == last.left && rect.top == last.top && rect.right == last.right && rect.bottom == last.bottom) {
    // Only an open list follows its button again.
    if (dropDown) report->RepositionDropDownList(SelectColumnFont(d, context, nullptr, {}) + 2);
    return;
  }
  if (last.left != -1) usr::invalidate_rect(control, &last, true);
  last = rect;
  const std::int32_t lineHeight = SelectColumnFont(d, context, &e->font, {e->edit, e->dropDown});
  std::int32_t height = std::max(rect.bottom - rect.top, lineHeight);
  bool border5 = false;
  if (dropDown) {
    // The pop-up is sized by its contents and placed below the cell; the
    // editor leaves the cell's frame visible.
    std::int32_t listHeight = 0;
    if (kind == RP_EDIT_DDLB && is_window(e->dropDown)) {
      if (e->font) usr::send_message(e->dropDown, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(e->font), 0);
      const auto count = static_cast<std::int32_t>(usr::send_message(e->dropDown, kListCount, 0, 0));
      listHeight = (lineHeight + 1) * std::clamp(count, 1, 8) + 1;
    } else if (kind == RP_EDIT_DDRP && is_window(e->dropDown)) {
      listHeight = DropDownReportHeight(d, *e, lineHeight);
    }
    if (listHeight > 0) report->MoveDropDownList(d->editorSlot, &rect, listHeight, lineHeight + 2);
    height = std::max(1, rect.bottom - rect.top - 2);
    rect.left += 1;
    rect.top += 1;
    rect.right -= 1;
  } else if (d->border && rpEvalLongAttr(r, d->border) == 5 && !(r->stateFlags & RP_STATE_PRINTING)) {
    // The 3D-lowered border's bottom line stays visible below the editor.
    border5 = true;
    height = std::max(rect.bottom - rect.top - 1, lineHeight);
  }
  if (!is_window(current)) return;
  SetEditorRedraw(true);
  if (e->font) usr::send_message(current, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>(e->font), 0);
  HWND box = container_of(current, r->window);
  if (e->richText == current) {
    rpMoveRichTextEditor(current, context ? context->dc : nullptr, rect, border5 ? height + 1 : height);
  } else if (box) {
    usr::move_window(box, rect.left, rect.top, rect.right - rect.left, height, true);
    usr::move_window(current, 0, 0, rect.right - rect.left, height, true);
  } else {
    usr::move_window(current, rect.left, rect.top, rect.right - rect.left, height, true);
  }
  usr::send_message(current, kvp::EM_SETMARGINS, kEditLeftMargin | kEditRightMargin, 0);
  if (usr::is_window_visible(control) && (r->stateFlags & RP_STATE_EDITOR_HIDDEN)) {
    if (box) usr::show_window(box, kvp::SW_SHOW);
    usr::show_window(current, kvp::SW_SHOW);
    if (show_list(e->word) && is_window(e->dropDown)) report->OpenCloseDropDown(kOpenList, e->dropDown, e->edit);
    r->stateFlags &= ~RP_STATE_EDITOR_HIDDEN;
    if (focus) usr::set_focus(current);
  }
  // The spin or calendar button of an edit mask keeps its room.
  if (kind_of(e->word) == RP_EDIT_EDITMASK && (e->word & (kMaskSpin | kMaskCalendar))) KVE_UtilSetFormatRect(current);
}

void RPEditStyleService::ClickCalendarButton(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->primaryBuffer || t->primaryBuffer->rowCount == 0 || t->currentRow < 0) return;
  if (r->stateFlags & (RP_STATE_PRINT_PREVIEW | 0x10u)) return;
  RPColumnDef* d = CurrentColumn();
  if (!d || kind_of(d->editStyle) != RP_EDIT_EDITMASK || !(d->editStyle & kMaskCalendar)) return;
  Rect item{};
  if (!rpGetItemRectInView(r, &item, t->currentRow, t->currentColumn, 1)) return;
  if (x < item.left || x >= item.right || y < item.top || y >= item.bottom) return;
  SyncCurrentEditor();
  if (!is_window(current)) return;
  const std::int32_t button = KVE_GetBuddyWidth(current);
  if (button < 1 || button >= item.right - item.left || x < item.right - button) return;
  // The editor covers the whole item, then the calendar drops down.
  usr::move_window(current, item.left, item.top, item.right - item.left, item.bottom - item.top, false);
  last = item;
  KVE_Dropdown(current);
}

void RPEditStyleService::InvalidateCellFrame(std::int32_t row, std::int32_t column) {
  RPInstance* r = Instance();
  if (!r || !r->window || row < 0 || column < 0) return;
  Rect item{};
  if (!rpGetItemRectInView(r, &item, row, column, 0)) return;
  auto* w = static_cast<HWND>(r->window);
  const Rect edges[4] = {{item.left - 1, std::max(1, item.top - 1), item.right + 2, item.top},
                         {item.left - 1, item.bottom, item.right + 2, item.bottom + 1},
                         {item.left - 1, item.top, item.left, item.bottom},
                         {item.right, item.top, item.right + 1, item.bottom}};
  for (const Rect& e : edges) usr::invalidate_rect(w, &e, true);
}

// ---------------------------------------------------------------- editor text

void RPEditStyleService::SetEditorText(const char16_t* text) {
  RPInstance* r = Instance();
  RPColumnDef* d = CurrentColumn();
  if (!r || !d) return;
  if (UsesQueryEditor()) {
    // A criterion as it was typed; the sort row's order as its list entry.
    HWND q = QueryWindow();
    r->stateFlags |= RP_STATE_SETTING_TEXT;
    usr::set_window_text(q, text ? text : u"");
    if (q == querySortStatic && is_window(querySortList)) {
      const auto exact = usr::send_message(querySortList, 1026, 0, reinterpret_cast<kvp::LPARAM>(text ? text : u""));
      if (exact >= 0) usr::send_message(querySortList, 1031, static_cast<kvp::WPARAM>(exact), 0);
    }
    r->stateFlags &= ~RP_STATE_SETTING_TEXT;
    return;
  }
  RPEditorEntry* e = EntryOf(d);
  if (!e) return;
  if (d->editorSlot != currentEntry || current == queryEdit) SwitchTo(d->editorSlot);
  const std::uint32_t kind = kind_of(e->word);
  std::u16string shown = text ? text : u"";
  const RPColumnInfo* info = info_of(r, d);
  if (((kind == RP_EDIT_EDIT && (e->word & kEditCodeTable)) || kind == RP_EDIT_DDLB) && info && info->codeTable) {
    const std::int32_t i = rpCodeTableFind(r, info->codeTable, text ? text : u"null!", 1, info->type);
    if (i >= 0) {
      const char16_t* display = info->codeTable->entries[i].display;
      shown = display ? display : u"";
    }
  }
  r->stateFlags |= RP_STATE_SETTING_TEXT;
  if (kind == RP_EDIT_INKEDIT && e->ink) {
    e->ink->PutText(shown.c_str());
  } else if (kind == RP_EDIT_RICHEDIT && is_window(e->richText)) {
    rpRichSetBackColor(e->richText, back_color(r, d));
    rpRichSetText(e->richText, text, e->word);
  } else if (kind == RP_EDIT_EDITMASK && (is_window(e->edit) || e->mask)) {
    MaskValue value;
    mask_value_of(text, info ? info->type : std::uint8_t{RP_TYPE_CHAR}, info ? info->decimals : 0, &value);
    const std::int32_t type = mask_type_of(info ? info->type : std::uint8_t{RP_TYPE_CHAR});
    const auto* record = static_cast<const RPEditMaskRecord*>(d->styleRecord);
    const bool expression = record && record->mask && record->mask->expr;
    if (e->mask) {
      if (expression) KVE_FmtSetMask_NoWinHandle(e->mask, mask_text(r, d).c_str(), type);
      if (KVEFormatResult* f = KVE_FormatData_NoWinHandle(e->mask, value.value)) {
        e->stored = f->text ? f->text : u"";
        e->hasStored = true;
        if (f->text) kvstg_fee(r->storage, f->text);
        kvstg_fee(r->storage, f);
      }
    } else {
      if (expression) KVE_FmtSetMask(e->edit, mask_text(r, d).c_str(), type);
      KVE_FmtSetData(e->edit, value.value);
    }
  } else if (!is_window(e->edit)) {
    e->stored = shown;
    e->hasStored = true;
  } else if (kind == RP_EDIT_DDRP && e->child && e->child->report) {
    // The child's row of the value is selected and its display text shown.
    auto* styles = rpFindService<RPColumnEditStyles>(report);
    RPGob* column = r->dataTable->tabOrder[r->dataTable->currentColumn];
    const std::int32_t row = styles ? styles->FindDropDownRow(text, column, 0) : 0;
    e->child->report->SelectRow(0, 0, 0);
    if (row > 0) {
      e->child->report->SelectRow(row, 1, 0);
      e->child->report->ScrollToRow(row);
      const std::int32_t c = child_column(e->child, static_cast<RPDdrpRecord*>(d->styleRecord)->displayColumn);
      std::u16string display;
      if (c > 0 && child_item(e->child, row - 1, c, &display)) shown = display;
    }
    if (is_window(e->edit)) usr::set_window_text(e->edit, shown.c_str());
  } else {
    usr::set_window_text(e->edit, shown.c_str());
    if (kind == RP_EDIT_DDLB && is_window(e->dropDown)) {
      const auto exact =
          usr::send_message(e->dropDown, 1026, 0, reinterpret_cast<kvp::LPARAM>(shown.c_str()));
      if (exact >= 0) {
        usr::send_message(e->dropDown, 1031, static_cast<kvp::WPARAM>(exact), 0);
      } else {
        const auto near = usr::send_message(e->dropDown, 1034, 0, reinterpret_cast<kvp::LPARAM>(shown.c_str()));
        usr::send_message(e->dropDown, 1035, static_cast<kvp::WPARAM>(near < 0 ? 0 : near), 0);
      }
    }
  }
  r->stateFlags &= ~RP_STATE_SETTING_TEXT;
}

char16_t* RPEditStyleService::GetEditorText() {
  RPInstance* r = Instance();
  std::int32_t row = -1;
  RPColumnDef* d = CurrentColumn(&row);
  if (!r || !d) return nullptr;
  if (UsesQueryEditor()) return pool_copy(r, usr::get_window_text(QueryWindow()));
  RPEditorEntry* e = EntryOf(d);
  const std::uint32_t word = e ? e->word : word_of(r, d);
  const std::uint32_t kind = kind_of(word);
  const RPColumnInfo* info = info_of(r, d);
  const std::uint8_t type = info ? info->type : 0;
  bool isNull = true;
  std::u16string text;
  if (e && kind == RP_EDIT_RICHEDIT && is_window(e->richText)) {
    text = rpRichGetText(e->richText);
    isNull = text.empty();
  } else if (e && kind == RP_EDIT_EDITMASK && is_window(e->edit)) {
    // The mask's value; dates and times written as the item's text.
    if (void* data = KVE_FmtGetData(e->edit)) {
      if (is_moment_type(type)) {
        if (char16_t* written = tblValueToText(r, data, type, r->dataTable->tabOrder[r->dataTable->currentColumn])) {
          text = written;
          kvstg_fee(r->storage, written);
        }
      } else {
        text = static_cast<const char16_t*>(data);
      }
      kvstg_fee(r->storage, data);
    }
    isNull = text.empty();
    if (usr::send_message(e->edit, kvp::EM_GETMODIFY, 0, 0)) {
      r->stateFlags |= RP_STATE_EDIT_CHANGED;
      usr::send_message(e->edit, kvp::EM_SETMODIFY, 0, 0);
    }
  } else if (e && is_window(e->edit)) {
    text = usr::get_window_text(e->edit);
    isNull = text.empty();
  } else if (e && e->hasStored) {
    text = e->stored;
    isNull = text.empty();
    if (e->mask && is_moment_type(type)) {
      KVE_FmtSetDataString_NoWinHandle(e->mask, text.c_str());
      text.clear();
      if (void* data = KVE_FmtGetData_NoWinHandle(e->mask)) {
        if (char16_t* written = tblValueToText(r, data, type, r->dataTable->tabOrder[r->dataTable->currentColumn])) {
          text = written;
          kvstg_fee(r->storage, written);
        }
        kvstg_fee(r->storage, data);
      }
      isNull = text.empty();
    }
  }
  if (isNull && !takes_window(kind)) {
    char16_t* item = rpGetCurrentItemText(r);
    if (item) {
      text = item;
      isNull = false;
      kvstg_fee(r->storage, item);
    }
  }
  if (isNull && nil_is_null(word, type)) return nullptr;
  if (((kind == RP_EDIT_EDIT && (word & kEditCodeTable)) || kind == RP_EDIT_DDLB) && info && info->codeTable) {
    const std::int32_t i = rpCodeTableFind(r, info->codeTable, text.c_str(), 0, type);
    if (i >= 0) {
      const char16_t* data = info->codeTable->entries[i].data;
      if (data && lower(data) == u"null!") return nullptr;
      text = data ? data : u"";
    }
  } else if (kind == RP_EDIT_DDRP && e && e->child) {
    if (auto* styles = rpFindService<RPColumnEditStyles>(report)) {
      char16_t* data = styles->DropDownDisplayToData(r->dataTable->tabOrder[r->dataTable->currentColumn],
                                                     pool_copy(r, text));
      return data;
    }
  } else if (kind == RP_EDIT_EDITMASK && (word & kMaskCodeTable) && info && info->codeTable &&
             lower(text) == u"null!" && rpCodeTableFind(r, info->codeTable, u"null!", 1, type) >= 0) {
    return nullptr;
  }
  return pool_copy(r, text);
}

std::int32_t RPEditStyleService::GetTextLength() {
  if (!is_window(current)) return 0;
  if (RPEditorEntry* e = EntryOf(CurrentColumn()); e && e->richText == current)
    return static_cast<std::int32_t>(usr::send_message(current, RP_RT_GETRICHLENGTH, 0, 0));
  return usr::get_window_text_length(current);
}

void RPEditStyleService::SetTextLimit(std::int32_t limit) {
  RPColumnDef* d = CurrentColumn();
  RPEditorEntry* e = EntryOf(d);
  if (!e || !is_window(e->edit)) return;
  const std::uint32_t kind = kind_of(e->word);
  const bool typed = kind == RP_EDIT_EDIT || (kind == RP_EDIT_DDLB && (e->word & kDdlbAllowEdit)) ||
                     (kind == RP_EDIT_DDRP && (e->word & kDdrpAllowEdit)) ||
                     (kind == RP_EDIT_INKEDIT && !(e->word & kEditDisplayOnly));
  if (typed) usr::send_message(e->edit, kvp::EM_LIMITTEXT, static_cast<kvp::WPARAM>(std::max(0, limit)), 0);
}

void RPEditStyleService::SetEditorRedraw(bool on) {
  RPInstance* r = Instance();
  if (!r || !is_window(current)) return;
  const std::uint32_t changed = r->stateFlags & RP_STATE_EDIT_CHANGED;
  const RPEditorEntry* e = currentEntry >= 0 && currentEntry < static_cast<std::int16_t>(entries.size())
                               ? &entries[static_cast<std::size_t>(currentEntry)]
                               : nullptr;
  HWND target = current;
  if (e && e->ink && e->edit == current) {
    if (HWND box = container_of(current, r->window)) target = box;
  }
  std::vector<HWND> windows{target};
  if (!(e && e->richText == current)) {
    // Switching redraw on shows a window, so a child that was hidden before
    // redraw went off (a closed calendar, say) is left alone.
    usr::enum_child_windows(target, [&](HWND child) {
      if (usr::get_parent(child) != target) return true;
      const bool held = std::find(redrawHeld.begin(), redrawHeld.end(), child) != redrawHeld.end();
      if (held || usr::is_window_visible(child)) windows.push_back(child);
      return true;
    });
  }
  redrawHeld.clear();
  if (!on) redrawHeld.assign(windows.begin() + 1, windows.end());
  for (HWND w : windows) {
    usr::send_message(w, kvp::WM_SETREDRAW, on ? 1 : 0, 0);
    if (!on) continue;
    if (IRPPaintService* paint = rpPaintService(report)) {
      paint->InvalidateWindow(w, nullptr, true);
    } else {
      usr::invalidate_rect(w, nullptr, true);
    }
  }
  r->stateFlags = (r->stateFlags & ~RP_STATE_EDIT_CHANGED) | changed;
}

void RPEditStyleService::SelectAll() {
  RPEditorEntry* e = EntryOf(CurrentColumn());
  if (!e || !is_window(e->edit)) return;
  const std::uint32_t kind = kind_of(e->word);
  if (kind == RP_EDIT_EDIT || kind == RP_EDIT_INKEDIT) {
    const bool all = (e->word & kEditAutoSelect) != 0;
    usr::send_message(e->edit, kvp::EM_SETSEL, 0, all ? -1 : 0);
  } else if ((kind == RP_EDIT_DDLB && (e->word & kDdlbAllowEdit)) || (kind == RP_EDIT_DDRP && (e->word & kDdrpAllowEdit))) {
    usr::send_message(e->edit, kvp::EM_SETSEL, 0, -1);
  } else {
    return;
  }
  usr::send_message(e->edit, kvp::EM_SCROLLCARET, 0, 0);
}

std::int32_t RPEditStyleService::EnterMakesNewLine() {
  RPInstance* r = Instance();
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPColumnDef* d = CurrentColumn();
  if (!t || !d || t->currentRow < 0 || (r->stateFlags & RP_STATE_QUERYMODE)) return 0;
  const RPColumnInfo* info = info_of(r, d);
  if (kind_of(word_of(r, d)) == RP_EDIT_EDITMASK || !info || info->type != RP_TYPE_CHAR) return 0;
  bool tall = (d->flags & RP_GOB_HEIGHT_AUTOSIZE) != 0;
  if (!tall) {
    RPGob* object = t->tabOrder[t->currentColumn];
    const std::int32_t line = rpScreen().MeasureTextHeight(r, d->font, u"Xg", 32767, 0, 0);
    tall = line > 0 && object->GetHeight(r) > 2 * line;
  }
  if (!tall) return 0;
  if (rpEventWanted(r, 1, 8) && report->NotifyOwner(2308) != 0) return 0;
  return 1;
}

std::int32_t RPEditStyleService::ToggleDropDownKey(std::uint32_t key) {
  RPInstance* r = Instance();
  RPEditorEntry* e = EntryOf(CurrentColumn());
  if (!r || !e) return 0;
  const bool alt = usr::get_key_state(kvp::VK_MENU) < 0;
  const bool toggles = key == kvp::VK_F4 || ((key == kvp::VK_UP || key == kvp::VK_DOWN) && alt);
  HWND list = e->dropDown, part = e->edit;
  if (UsesQueryEditor()) {
    // In query mode only the sort row's list drops down.
    if (QueryWindow() != querySortStatic) return 0;
    list = querySortList;
    part = querySortStatic;
  } else {
    const std::uint32_t kind = kind_of(e->word);
    if ((kind != RP_EDIT_DDLB && kind != RP_EDIT_DDRP) || show_list(e->word)) return 0;
  }
  if (!toggles) return 0;
  if (!is_window(list)) return 1;
  if (!usr::is_window_visible(list)) {
    r->stateFlags |= RP_STATE_DROPDOWN_BY_KEY;
    report->OpenCloseDropDown(kOpenList, list, part);
  } else {
    r->stateFlags &= ~RP_STATE_DROPDOWN_BY_KEY;
    report->OpenCloseDropDown(kCloseList, list, part);
  }
  return 1;
}

std::int32_t RPEditStyleService::StepDropDownSelection(std::uint32_t key) {
  RPInstance* r = Instance();
  RPColumnDef* d = CurrentColumn();
  RPEditorEntry* e = EntryOf(d);
  if (!r || !e) return 1;
  const std::uint32_t kind = kind_of(e->word);
  if (kind != RP_EDIT_DDLB && kind != RP_EDIT_DDRP) return 1;
  if (r->stateFlags & RP_STATE_READONLY) return 0;
  const std::int32_t step = key == static_cast<std::uint32_t>(kvp::VK_DOWN) ? 1 : -1;
  auto* control = static_cast<HWND>(r->window);
  const auto id = static_cast<kvp::WPARAM>(d->editorSlot + 10);
  if (kind == RP_EDIT_DDLB) {
    if (!is_window(e->dropDown)) return 0;
    auto selected = static_cast<std::int32_t>(usr::send_message(e->dropDown, 1028, 0, 0));
    const auto count = static_cast<std::int32_t>(usr::send_message(e->dropDown, 1027, 0, 0));
    if (count <= 0) return 0;
    if (selected < 0) {
      std::u16string typed = is_window(e->edit) ? usr::get_window_text(e->edit) : std::u16string();
      if (typed.size() > 256) typed.resize(256);
      selected = static_cast<std::int32_t>(usr::send_message(e->dropDown, 1034, 0, reinterpret_cast<kvp::LPARAM>(typed.c_str())));
      if (selected < 0) selected = 0;
    } else if (selected < count - 1) {
      selected = std::max(0, selected + step);
    } else if (step < 0) {
      selected -= 1;
    }
    usr::send_message(e->dropDown, 1031, static_cast<kvp::WPARAM>(selected), 0);
    if (control) usr::send_message(control, kvp::WM_COMMAND, id | (1u << 16), reinterpret_cast<kvp::LPARAM>(e->dropDown));
    return 0;
  }
  RPInstance* child = e->child;
  if (!child || !child->report || !child->dataTable) return 0;
  const std::int32_t rows = child->dataTable->BufferRowCount(0);
  if (rows <= 0) return 0;
  std::int32_t row = std::max(1, child->dataTable->currentRow + 1);
  if (child->report->IsSelected(row)) {
    if (row < rows) {
      if (row + step < 1) return 0;
      row += step;
    } else if (step < 0) {
      row -= 1;
    }
  }
  child->report->SelectRow(0, 0, 0);
  child->report->SelectRow(row, 1, 1);
  child->report->ScrollToRow(row);
  if (control) usr::send_message(control, kvp::WM_COMMAND, id | (0x0801u << 16), reinterpret_cast<kvp::LPARAM>(e->dropDown));
  return 0;
}

std::int32_t RPEditStyleService::SelectListEntry(const char16_t* text) {
  RPInstance* r = Instance();
  RPEditorEntry* e = EntryOf(CurrentColumn());
  if (!r || !e || !is_window(e->dropDown) || !text) return 0;
  const bool byKey = (r->stateFlags & RP_STATE_DROPDOWN_BY_KEY) != 0;
  r->stateFlags &= ~RP_STATE_DROPDOWN_BY_KEY;
  if (!show_list(e->word) && !byKey) usr::show_window(e->dropDown, kvp::SW_HIDE);
  const auto found = usr::send_message(e->dropDown, 1026, 0, reinterpret_cast<kvp::LPARAM>(text));
  if (found < 0) return 0;
  usr::send_message(e->dropDown, 1031, static_cast<kvp::WPARAM>(found), 0);
  return 1;
}

// ---------------------------------------------------------------- code tables

namespace {

bool parse_moment(const char16_t* text, SHTime* out) {
  return text && (shdtParse(out, text, 1) == 0 || shdtParseStringEx(out, text, 1, 1) == 0);
}

bool same_moment(const char16_t* a, const char16_t* b) {
  SHTime x{}, y{};
  if (!parse_moment(a, &x) || !parse_moment(b, &y)) return false;
  auto norm = [](SHTime& t) {
    if (t.hour == SHTIME_NO_TIME) t.hour = t.minute = t.second = 0, t.microseconds = 0;
  };
  norm(x);
  norm(y);
  return x.year == y.year && x.month == y.month && x.day == y.day && x.hour == y.hour && x.minute == y.minute &&
         x.second == y.second && x.microseconds == y.microseconds;
}

}  // namespace

RPCodeTable* rpMakeCodeTable(RPInstance* r, const char16_t* values) {
  if (!r) return nullptr;
  std::vector<std::pair<std::u16string, std::u16string>> pairs;
  std::vector<bool> hasTab;
  std::u16string display, data;
  bool inData = false;
  const char16_t* p = values ? values : u"";
  if (*p == u'/' && p[1] != u'/') ++p;
  auto end_pair = [&]() {
    if (display.size() > kPairLimit) display.resize(kPairLimit);
    if (data.size() > kPairLimit) data.resize(kPairLimit);
    // A missing side is a copy of the other.
    if (!inData) data = display;
    else if (display.empty()) display = data;
    else if (data.empty()) data = display;
    pairs.emplace_back(display, data);
    display.clear();
    data.clear();
    inData = false;
  };
  for (; *p; ++p) {
    if (*p == u'/' && p[1] == u'/') {
      (inData ? data : display) += u'/';
      ++p;
    } else if (*p == u'/') {
      end_pair();
    } else if (*p == u'\t' && !inData) {
      inData = true;
    } else {
      (inData ? data : display) += *p;
    }
  }
  // A list ending in "/" has no empty pair after it.
  if (inData || !display.empty()) end_pair();
  auto* table = static_cast<RPCodeTable*>(kvstg_alc(r->storage, sizeof(RPCodeTable), r->pool));
  if (!table) return nullptr;
  *table = RPCodeTable{};
  if (pairs.empty()) return table;
  const std::size_t n = std::min<std::size_t>(pairs.size(), 0xFFFF);
  table->entries = static_cast<RPCodeTableEntry*>(
      kvstg_alc(r->storage, static_cast<std::uint32_t>(n * sizeof(RPCodeTableEntry)), r->pool));
  if (!table->entries) return table;
  for (std::size_t i = 0; i < n; ++i) {
    table->entries[i].display = pool_copy(r, pairs[i].first);
    table->entries[i].data = pool_copy(r, pairs[i].second);
  }
  table->count = static_cast<std::uint16_t>(n);
  return table;
}

std::int32_t rpCodeTableFind(RPInstance* r, const RPCodeTable* table, const char16_t* text, int side,
                             std::uint8_t type) {
  (void)r;
  if (!table || !table->entries || !text) return -1;
  for (std::int32_t i = 0; i < table->count; ++i) {
    const RPCodeTableEntry& e = table->entries[i];
    const char16_t* t = side == 0 ? (e.display ? e.display : e.data) : (e.data ? e.data : e.display);
    if (t && std::u16string_view(t) == text) return i;
  }
  if (side == 1 && type == RP_TYPE_DATETIME) {
    for (std::int32_t i = 0; i < table->count; ++i) {
      const RPCodeTableEntry& e = table->entries[i];
      if (same_moment(e.data ? e.data : e.display, text)) return i;
    }
  }
  return -1;
}

std::u16string rpDropDownMatchExpression(const char16_t* column, bool charColumn, const char16_t* typed) {
  std::u16string out = u"match(upper(";
  if (!charColumn) out += u"string(";
  out += column ? column : u"";
  if (!charColumn) out += u")";
  out += u"), '^";
  for (const char16_t* p = typed ? typed : u""; *p; ++p) {
    const char16_t c = *p >= u'a' && *p <= u'z' ? static_cast<char16_t>(*p - 32) : *p;
    // The expression's quote and escape character take its tilde.
    if (c == u'\'' || c == u'~') out += u'~';
    // Every character the pattern reads as an operator is taken as written.
    else if (std::u16string_view(u".$^[]\\*+?(){}|").find(c) != std::u16string_view::npos) out += u'\\';
    out += c;
  }
  out += u"')";
  return out;
}

RPCodeTable* RPColumnEditStyles::BuildCodeTable(std::int32_t column) {
  RPInstance* r = report ? report->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column)) return nullptr;
  RPColumnInfo& info = t->columns[column];
  const bool values = info.values && *info.values;
  if (!values) {
    // Without a list: none for an edit or edit mask without a code table
    // and for a column without an object, else an empty table.
    const RPColumnDef* d = info.object && info.object->kind == RP_GOB_COLUMN
                               ? static_cast<const RPColumnDef*>(info.object)
                               : nullptr;
    if (!d) return nullptr;
    const std::uint32_t k = kind_of(d->editStyle);
    if ((k == RP_EDIT_EDIT && !(d->editStyle & kEditCodeTable)) ||
        (k == RP_EDIT_EDITMASK && !(d->editStyle & kMaskCodeTable)) || k == 0)
      return nullptr;
    if (info.codeTable) return nullptr;  // keeps the one it has
  }
  if (info.codeTable) {
    rpFreeCodeTable(r, info.codeTable);
    info.codeTable = nullptr;
  }
  return rpMakeCodeTable(r, values ? info.values : nullptr);
}

RPCodeTable* RPColumnEditStyles::SetCodeTablePair(RPCodeTable* table, std::int32_t index, const char16_t* text,
                                                  std::int32_t side) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || index < 0 || index >= 0xFFFF) return table;
  if (!table) {
    table = static_cast<RPCodeTable*>(kvstg_alc(r->storage, sizeof(RPCodeTable), r->pool));
    if (!table) return nullptr;
    *table = RPCodeTable{};
  }
  if (index >= table->count) {
    const auto count = static_cast<std::uint32_t>(index + 1);
    auto* grown = static_cast<RPCodeTableEntry*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(count * sizeof(RPCodeTableEntry)), r->pool));
    if (!grown) return table;
    std::memset(grown, 0, count * sizeof(RPCodeTableEntry));
    if (table->count) std::memcpy(grown, table->entries, table->count * sizeof(RPCodeTableEntry));
    if (table->entries) kvstg_fee(r->storage, table->entries);
    table->entries = grown;
    table->count = static_cast<std::uint16_t>(count);
  }
  std::u16string value = text ? text : u"";
  if (value.size() > kPairLimit) value.resize(kPairLimit);
  char16_t*& slot = side == 0 ? table->entries[index].display : table->entries[index].data;
  if (slot) kvstg_fee(r->storage, slot);
  slot = pool_copy(r, value);
  return table;
}

char16_t* RPColumnEditStyles::DisplayToData(char16_t* display, std::int32_t column) {
  RPInstance* r = report ? report->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !display || !t->IsValidColumn(column)) return display;
  const RPCodeTable* table = t->columns[column].codeTable;
  const std::int32_t i = rpCodeTableFind(r, table, display, 0, t->columns[column].type);
  if (i < 0) return display;
  const char16_t* data = table->entries[i].data ? table->entries[i].data : table->entries[i].display;
  kvstg_fee(r->storage, display);
  if (!data || lower(data) == u"null!") return nullptr;
  return pool_copy(r, data);
}

std::int32_t RPColumnEditStyles::FormatColumnValue(char16_t* buffer, std::int32_t row, std::int32_t column) {
  RPInstance* r = report ? report->instance : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !buffer || !t->IsValidColumn(column) || !t->primaryBuffer) return 0;
  std::u16string text;
  const RPColumnInfo& info = t->columns[column];
  RPGob* object = report->FindGob(info.object);
  char16_t* item = row >= 0 && row < t->primaryBuffer->rowCount && object ? rpGetItemText(r, row, object) : nullptr;
  if (item) {
    text = item;
    kvstg_fee(r->storage, item);
  }
  const std::int32_t i = rpCodeTableFind(r, info.codeTable, item || !text.empty() ? text.c_str() : u"null!", 1,
                                         info.type);
  if (i >= 0 && info.codeTable->entries[i].display) text = info.codeTable->entries[i].display;
  if (text.size() > 512) text.resize(512);
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  return static_cast<std::int32_t>(text.size());
}

namespace {

// The child report of a drop-down report column and the number of one of
// its columns by name (0 none).
RPInstance* child_of(RPRowpane* report, RPGob* column) {
  auto* styles = report ? rpFindService<RPColumnEditStyles>(report) : nullptr;
  return styles ? styles->DropDownChild(column) : nullptr;
}

std::int32_t child_column(RPInstance* child, const char16_t* name) {
  RPDataTable* t = child && name ? child->dataTable : nullptr;
  if (!t) return 0;
  for (std::int32_t c = 1; c < t->columnCount; ++c)
    if (t->columns[c].name && lower(t->columns[c].name) == lower(name)) return c;
  return 0;
}

// The text of a child's item (row from 0), none for a null item.
bool child_item(RPInstance* child, std::int32_t row, std::int32_t column, std::u16string* out) {
  RPDataTable* t = child->dataTable;
  RPGob* object = child->report && t->columns[column].object ? child->report->FindGob(t->columns[column].object)
                                                              : nullptr;
  // A column without an object of its own gives its raw text.
  char16_t* text = object ? rpGetItemText(child, row, object) : tblGetItemRawText(child, row, column);
  if (!text) return false;
  *out = text;
  kvstg_fee(child->storage, text);
  return true;
}

bool equal_by_type(std::uint8_t type, const std::u16string& item, const char16_t* value) {
  switch (type) {
    case RP_TYPE_CHAR: return item == value;
    case RP_TYPE_NUMBER: case RP_TYPE_DECIMAL: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: {
      char16_t* endA = nullptr;
      char16_t* endB = nullptr;
      const double x = kvstg_strtod_imp(item.c_str(), &endA), y = kvstg_strtod_imp(value, &endB);
      return endA != item.c_str() && endB != value && x == y;
    }
    case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME: return same_moment(item.c_str(), value);
    default: return false;
  }
}

}  // namespace

std::int32_t RPColumnEditStyles::FindDropDownRow(const char16_t* value, RPGob* column, std::int32_t side) {
  RPInstance* child = child_of(report, column);
  RPColumnDef* d = column_def(column);
  auto* record = d ? static_cast<RPDdrpRecord*>(d->styleRecord) : nullptr;
  if (!child || !record || !child->dataTable) return 0;
  const std::int32_t c = child_column(child, side == 1 ? record->displayColumn : record->dataColumn);
  if (c <= 0) return 0;
  return ScanDropDownRows(child, value, c);
}

std::int32_t RPColumnEditStyles::ScanDropDownRows(RPInstance* child, const char16_t* value, std::int32_t column) {
  RPDataTable* t = child ? child->dataTable : nullptr;
  if (!t || !t->IsValidColumn(column)) return 0;
  const std::uint8_t type = t->columns[column].type;
  const std::int32_t rows = t->BufferRowCount(0);
  for (std::int32_t row = 0; row < rows; ++row) {
    std::u16string item;
    const bool present = child_item(child, row, column, &item);
    if (!value ? !present : present && equal_by_type(type, item, value)) return row + 1;
  }
  return 0;
}

char16_t* RPColumnEditStyles::GetDropDownDataText(RPGob* column, std::int32_t row, std::int32_t* isNull) {
  if (isNull) *isNull = 0;
  RPInstance* child = child_of(report, column);
  RPColumnDef* d = column_def(column);
  auto* record = d ? static_cast<RPDdrpRecord*>(d->styleRecord) : nullptr;
  RPInstance* r = report ? report->instance : nullptr;
  if (!child || !record || !r || row < 1 || row > child->dataTable->BufferRowCount(0)) return nullptr;
  const std::int32_t c = child_column(child, record->dataColumn);
  std::u16string text;
  if (c <= 0) return nullptr;
  if (!child_item(child, row - 1, c, &text)) {
    if (isNull) *isNull = 1;
    return nullptr;
  }
  return pool_copy(r, text);
}

char16_t* RPColumnEditStyles::DropDownDisplayToData(RPGob* column, char16_t* display) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !display) return display;
  const std::int32_t row = FindDropDownRow(display, column, 1);
  if (row <= 0) return display;
  std::int32_t isNull = 0;
  char16_t* data = GetDropDownDataText(column, row, &isNull);
  if (!data && !isNull) return display;
  kvstg_fee(r->storage, display);
  return data;
}

std::int32_t RPColumnEditStyles::GetDropDownDisplayText(char16_t* buffer, std::int32_t row, RPGob* column,
                                                        std::int32_t format) {
  (void)format;
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !buffer || !column) return 0;
  char16_t* item = rpGetItemText(r, row, column);
  std::u16string text = item ? item : u"";
  if (item) kvstg_fee(r->storage, item);
  RPInstance* child = child_of(report, column);
  RPColumnDef* d = column_def(column);
  auto* record = d ? static_cast<RPDdrpRecord*>(d->styleRecord) : nullptr;
  if (child && record) {
    const std::int32_t found = FindDropDownRow(text.c_str(), column, 0);
    const std::int32_t c = child_column(child, record->displayColumn);
    if (found > 0 && c > 0) {
      std::u16string shown;
      text = child_item(child, found - 1, c, &shown) ? shown : u"";
    }
  }
  if (text.size() > 512) text.resize(512);
  std::memcpy(buffer, text.data(), text.size() * sizeof(char16_t));
  buffer[text.size()] = 0;
  return static_cast<std::int32_t>(text.size());
}

namespace {

// The current column's drop-down report entry whose child window is the
// given one, with its display column's name and type in the child.
struct DropDownTarget {
  RPEditorEntry* entry = nullptr;
  RPInstance* child = nullptr;
  const char16_t* display = nullptr;
  std::uint8_t type = 0;
};

bool drop_down_target(RPRowpane* report, void* childWindow, DropDownTarget* out) {
  RPInstance* r = report ? report->instance : nullptr;
  auto* editors = report ? dynamic_cast<RPEditStyleService*>(rpEditorService(report)) : nullptr;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!editors || !t || !t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount) return false;
  RPColumnDef* d = column_def(t->tabOrder[t->currentColumn]);
  if (!d || d->editorSlot < 0 || d->editorSlot >= static_cast<std::int16_t>(editors->entries.size())) return false;
  RPEditorEntry& e = editors->entries[static_cast<std::size_t>(d->editorSlot)];
  auto* record = static_cast<RPDdrpRecord*>(d->styleRecord);
  if (kind_of(e.word) != RP_EDIT_DDRP || !e.child || e.dropDown != static_cast<HWND>(childWindow) || !record ||
      !record->displayColumn || !e.child->dataTable || !e.child->report)
    return false;
  RPDataTable* ct = e.child->dataTable;
  for (std::int32_t c = 1; c < ct->columnCount; ++c) {
    if (ct->columns[c].name && lower(ct->columns[c].name) == lower(record->displayColumn)) {
      *out = {&e, e.child, record->displayColumn, ct->columns[c].type};
      return true;
    }
  }
  return false;
}

bool searchable(std::uint8_t type) {
  switch (type) {
    case RP_TYPE_CHAR: case RP_TYPE_NUMBER: case RP_TYPE_DATETIME: case RP_TYPE_DATE: case RP_TYPE_TIME:
    case RP_TYPE_DECIMAL: case RP_TYPE_REAL: case RP_TYPE_LONG: case RP_TYPE_ULONG: return true;
    default: return false;
  }
}

}  // namespace

std::int32_t RPColumnEditStyles::SearchDropDownAsTyped(void* childWindow, const char16_t* typed) {
  DropDownTarget target;
  if (!typed || !*typed || !drop_down_target(report, childWindow, &target) || !searchable(target.type)) return 0;
  RPRowpane* child = target.child->report;
  const std::int32_t rows = target.child->dataTable->BufferRowCount(0);
  if (rows <= 0) return 0;
  const std::u16string expression = rpDropDownMatchExpression(target.display, target.type == RP_TYPE_CHAR, typed);
  const std::int32_t current = target.child->dataTable->currentRow + 1;
  const bool one = std::u16string_view(typed).size() == 1;
  std::int32_t start = one && current >= 1 && !child->IsSelected(current) ? current : current + 1;
  if (start < 1 || start > rows) start = 1;
  std::int32_t found = child->Find(expression.c_str(), start, rows, 0);
  if (found <= 0 && start > 1) found = child->Find(expression.c_str(), 1, start, 0);
  if (found <= 0) return 0;
  child->SelectRow(0, 0, 0);
  child->SelectRow(found, 1, 1);
  child->ScrollToRow(found);
  if (RPEditorEntry* e = target.entry; e && is_window(e->edit)) {
    std::u16string shown;
    RPDataTable* ct = target.child->dataTable;
    for (std::int32_t c = 1; c < ct->columnCount; ++c) {
      if (!ct->columns[c].name || lower(ct->columns[c].name) != lower(target.display)) continue;
      RPGob* object = child->FindGob(ct->columns[c].object);
      char16_t* text = object ? rpGetItemText(target.child, found - 1, object) : nullptr;
      if (text) {
        shown = text;
        kvstg_fee(target.child->storage, text);
      }
      break;
    }
    if (shown.size() > 512) shown.resize(512);
    RPInstance* r = report->instance;
    r->stateFlags |= RP_STATE_SETTING_TEXT;
    usr::set_window_text(e->edit, shown.c_str());
    r->stateFlags &= ~RP_STATE_SETTING_TEXT;
  }
  return 1;
}

std::int32_t RPColumnEditStyles::FindDropDownPrefix(void* childWindow, char16_t* text) {
  if (!text) return 0;
  for (char16_t* p = text; *p; ++p)
    if (*p >= u'a' && *p <= u'z') *p = static_cast<char16_t>(*p - 32);
  DropDownTarget target;
  if (!drop_down_target(report, childWindow, &target) || !searchable(target.type)) return 0;
  const std::int32_t rows = target.child->dataTable->BufferRowCount(0);
  if (rows <= 0) return 0;
  const std::u16string expression = rpDropDownMatchExpression(target.display, target.type == RP_TYPE_CHAR, text);
  const std::int32_t found = target.child->report->Find(expression.c_str(), 1, rows, 0);
  return found > 0 ? found : 0;
}
std::int32_t RPColumnEditStyles::IsDropDownNamed(const char16_t* name) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!name || !r) return 0;
  // This report, then the reports whose drop-downs it sits in.
  for (int depth = 0; r && depth < 64; ++depth) {
    if (r->definitionName && lower(name) == lower(r->definitionName)) return 1;
    r = is_dropdown_child(r) ? r->parentInstance : nullptr;
  }
  return 0;
}
void RPColumnEditStyles::RetrieveDropDownReports(RPGob* column) {
  RPInstance* r = report ? report->instance : nullptr;
  auto* editors = report ? dynamic_cast<RPEditStyleService*>(rpEditorService(report)) : nullptr;
  if (!r || !editors || (r->stateFlags & RP_STATE_QUERYMODE) || !r->dataTable) return;
  const RPColumnDef* only = column_def(column);
  void* transaction = r->dataTable->transaction;
  for (std::size_t i = 0; i < editors->entries.size(); ++i) {
    if (only && only->editorSlot != static_cast<std::int16_t>(i)) continue;
    RPEditorEntry& e = editors->entries[i];
    RPInstance* child = e.child;
    // A child that holds rows keeps them unless it was marked for a new
    // retrieval.
    const bool holdsRows = child && child->dataTable &&
                           (child->dataTable->BufferRowCount(0) || child->dataTable->BufferRowCount(2));
    if (kind_of(e.word) != RP_EDIT_DDRP || !(e.word & kDdrpAutoRetrieve) || !child || !child->report ||
        !child->dataTable || (holdsRows && !e.retrieveAgain) || child->dataTable->shareOwner)
      continue;
    // The child retrieves on the parent's connection, which it lets go again.
    if (!transaction) continue;
    child->report->SetTransObject(transaction);
    child->report->Retrieve(nullptr, 0);
    child->report->ResetTransObject();
    // The entry may have gone with the owner's answers to the retrieval.
    if (i < editors->entries.size() && editors->entries[i].child == child) editors->entries[i].retrieveAgain = false;
  }
}
RPInstance* RPColumnEditStyles::DropDownChild(RPGob* column) {
  auto* editors = report ? dynamic_cast<RPEditStyleService*>(rpEditorService(report)) : nullptr;
  RPColumnDef* d = column_def(column);
  if (!editors || !d || d->editorSlot < 0 || d->editorSlot >= static_cast<std::int16_t>(editors->entries.size()))
    return nullptr;
  return editors->entries[static_cast<std::size_t>(d->editorSlot)].child;
}

// ---------------------------------------------------------------- the editor's rectangle

std::int32_t RPRowpane::GetEditorRect(Rect* out) {
  RPInstance* r = instance;
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!out || !t) return 0;
  // Only while an editor shows (the control has the focus) and not while
  // drawing for a printer.
  if ((r->stateFlags & RP_STATE_PRINTING) || !(r->stateFlags & RP_STATE_HAS_FOCUS)) return 0;
  if (!t->tabOrder || t->currentColumn < 0 || t->currentColumn >= t->tabObjectCount || t->currentRow < 0) return 0;
  RPColumnDef* d = column_def(t->tabOrder[t->currentColumn]);
  if (!d) return 0;
  const std::uint32_t word = word_of(r, d);
  if (r->IsGridLayout() && (word & (RP_EDIT_EDIT | RP_EDIT_INKEDIT))) return 0;
  Rect item{};
  if (!rpGetItemRectInView(r, &item, t->currentRow, t->currentColumn, 1)) return 0;
  auto* editors = dynamic_cast<RPEditStyleService*>(rpEditorService(this));
  const RPEditorEntry* e = editors && d->editorSlot >= 0 && d->editorSlot < static_cast<std::int16_t>(editors->entries.size())
                               ? &editors->entries[static_cast<std::size_t>(d->editorSlot)]
                               : nullptr;
  // A drop-down is widened to its list's width when that is wider.
  if (e && (kind_of(word) == RP_EDIT_DDLB || kind_of(word) == RP_EDIT_DDRP)) {
    std::int32_t width = item.right - item.left;
    if (e->percent > 100) width = width * e->percent / 100;
    if (is_window(e->dropDown)) {
      Rect list{};
      usr::get_window_rect(e->dropDown, &list);
      width = std::max<std::int32_t>(width, list.right - list.left);
    }
    item.right = item.left + width;
  }
  *out = {item.left - 1, item.top - 1, item.right + 1, item.bottom + 1};
  return 1;
}

// ---------------------------------------------------------------- the editors a Modify reaches

namespace {

RPEditStyleService* editors_of(RPInstance* r) {
  return r && r->report ? dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)) : nullptr;
}

RPEditorEntry* entry_of(RPInstance* r, const RPObjectDef* column) {
  RPEditStyleService* editors = editors_of(r);
  const auto* d = column && column->kind == RP_GOB_COLUMN ? static_cast<const RPColumnDef*>(column) : nullptr;
  if (!editors || !d || d->editorSlot < 0 || d->editorSlot >= static_cast<std::int32_t>(editors->entries.size()))
    return nullptr;
  return &editors->entries[static_cast<std::size_t>(d->editorSlot)];
}

// The mask kind of the edit-mask control that holds a date or a time, as
// the column type of its value.
std::uint8_t moment_type_of_mask(std::int32_t kind) {
  switch (kind) {
    case EMC_TYPE_DATE: return RP_TYPE_DATE;
    case EMC_TYPE_TIME: return RP_TYPE_TIME;
    case EMC_TYPE_DATETIME: return RP_TYPE_DATETIME;
    default: return 0;
  }
}

// What a Modify of a column's edit style, limit, code table or reading
// order asks of the report's in-place editors and of the edit-mask control
// inside an edit-mask editor.
class LiveColumnEditors final : public RPColumnEditors {
 public:
  void* EditMaskWindow(RPInstance* r, const RPObjectDef* column) override {
    RPEditorEntry* e = entry_of(r, column);
    return e && kind_of(e->word) == RP_EDIT_EDITMASK && is_window(e->edit) ? e->edit : nullptr;
  }
  std::uint32_t EditorStyle(RPInstance* r, const RPObjectDef* column) override {
    RPEditorEntry* e = entry_of(r, column);
    return e && e->users > 0 ? kind_of(e->word) : 0;
  }
  // A negative tab position shows no editor.
  void ShowEditor(RPInstance* r, std::int32_t row, std::int32_t tabPosition) override {
    RPEditStyleService* editors = editors_of(r);
    if (!editors) return;
    if (tabPosition < 0) {
      editors->HideEditor();
      return;
    }
    editors->SetCurrentCell(row, tabPosition, 0, 0, -1, 0);
    if (r->window) usr::invalidate_rect(static_cast<HWND>(r->window), nullptr, false);
  }
  // The editor made anew keeps the value an edit mask holds.
  void CreateEditor(RPInstance* r, const RPObjectDef* column) override {
    RPGob* object = r && r->report && column ? r->report->FindGob(column) : nullptr;
    auto* d = column_def(object);
    if (!d) return;
    char16_t* saved = nullptr;
    if (void* mask = EditMaskWindow(r, d)) saved = FmtGetData(r, mask);
    r->report->CreateColumnEditor(object, 1);
    // An ink column's editor is the ink set-up's (a rich-text column's is
    // made with the others).
    if (kind_of(d->editStyle) == RP_EDIT_INKEDIT) r->report->InkEditSetup(object);
    if (saved) {
      if (void* mask = EditMaskWindow(r, d)) FmtSetDataString(mask, saved);
      kvstg_fee(r->storage, saved);
    }
  }
  // The editor's child report is read again on the report's connection.
  void RetrieveDropDownAgain(RPInstance* r, const RPObjectDef* column, bool retrieve) override {
    RPEditorEntry* e = entry_of(r, column);
    if (!e || kind_of(e->word) != RP_EDIT_DDRP || !e->child) return;
    e->retrieveAgain = true;
    if (retrieve && r->report) r->report->RetrieveDropDownReports(r->report->FindGob(column));
  }
  void SetEditLimit(RPInstance* r, std::int32_t limit) override {
    if (RPEditStyleService* editors = editors_of(r)) editors->SetTextLimit(limit);
  }
  void FillDropDownList(RPInstance* r, const RPObjectDef* column) override {
    RPEditStyleService* editors = editors_of(r);
    RPEditorEntry* e = entry_of(r, column);
    const RPColumnInfo* info = e ? info_of(r, static_cast<const RPColumnDef*>(column)) : nullptr;
    if (editors && e && info && is_window(e->dropDown)) editors->FillDropDownList(info->codeTable, e->dropDown, 0);
  }
  void SetDropDownPercentWidth(RPInstance* r, const RPObjectDef* column, std::int16_t percent) override {
    if (RPEditorEntry* e = entry_of(r, column)) e->percent = percent;
  }
  std::int32_t InkEditStatus(RPInstance* r, const RPObjectDef* column) override {
    RPEditorEntry* e = entry_of(r, column);
    return e && e->ink ? e->ink->Status() : 0;
  }

  // A date or a time comes back as the text of its value, a number or a
  // text as the mask's text.
  char16_t* FmtGetData(RPInstance* r, void* window) override {
    auto* w = static_cast<HWND>(window);
    if (!r || !is_window(w)) return nullptr;
    void* data = KVE_FmtGetData(w);
    if (!data) return nullptr;
    char16_t* text = nullptr;
    if (const std::uint8_t type = moment_type_of_mask(KVE_FmtGetDataType(w))) {
      text = tblValueToText(r, data, type, nullptr);
    } else {
      text = kvstg_strdup(r->storage, static_cast<const char16_t*>(data), r->pool);
    }
    kvstg_fee(r->storage, data);
    return text;
  }
  std::int32_t FmtSetMask(void* window, const char16_t* mask, std::int32_t kind) override {
    return is_window(static_cast<HWND>(window)) ? KVE_FmtSetMask(static_cast<HWND>(window), mask, kind) : 0;
  }
  void FmtSetDataString(void* window, const char16_t* text) override {
    if (is_window(static_cast<HWND>(window))) KVE_FmtSetDataString(static_cast<HWND>(window), text);
  }
  void SetAutoskip(void* window, std::int32_t on) override {
    if (is_window(static_cast<HWND>(window))) KVE_SetAutoskip(static_cast<HWND>(window), on);
  }
  void SetSpin(void* window, std::int32_t increment, const char16_t* range, const char16_t* codeTable,
               std::uint32_t style) override {
    if (is_window(static_cast<HWND>(window))) KVE_SetSpin(static_cast<HWND>(window), increment, range, codeTable, style);
  }
  void CreateSpin(void* window) override {
    if (is_window(static_cast<HWND>(window))) KVE_CreateSpin(static_cast<HWND>(window));
  }
  void DestroySpin(void* window) override {
    if (is_window(static_cast<HWND>(window))) KVE_DestroySpin(static_cast<HWND>(window));
  }
  void CreateBuddy(void* window) override {
    if (is_window(static_cast<HWND>(window))) KVE_CreateBuddy(static_cast<HWND>(window));
  }
  void DestroyBuddy(void* window) override {
    if (is_window(static_cast<HWND>(window))) KVE_DestroyBuddy(static_cast<HWND>(window));
  }
  void SetDropAlign(void* window, std::int32_t right) override {
    if (is_window(static_cast<HWND>(window))) KVE_SetDropAlign(static_cast<HWND>(window), right);
  }
  void SetCalendarColor(void* window, std::int32_t color, std::int32_t index) override {
    if (is_window(static_cast<HWND>(window)))
      KVE_SetCalendarColor(static_cast<HWND>(window), static_cast<std::uint32_t>(color), index);
  }
};

LiveColumnEditors g_columnEditors;

}  // namespace

// ---------------------------------------------------------------- installation

namespace {

RPRuntimeService* (*g_nextMaker)(RPRowpane*, RPServiceSlot) = nullptr;

RPRuntimeService* make_service(RPRowpane* report, RPServiceSlot slot) {
  if (report && slot == RPServiceSlot::EditStyle1) return new RPColumnEditStyles(report);
  if (report && slot == RPServiceSlot::EditStyle2)
    return static_cast<IRPEditorService*>(new RPEditStyleService(report));
  return g_nextMaker ? g_nextMaker(report, slot) : nullptr;
}

}  // namespace

void rpInstallEditors() {
  static const RPColumnEditorHooks hooks{
      [](RPInstance* r, RPGob* object, std::int32_t recreate) {
        if (r && r->report) r->report->CreateColumnEditor(object, recreate);
      },
      [](RPInstance* r, RPGob* object) {
        if (r && r->report) r->report->InkEditSetup(object);
      },
      [](RPInstance* r, std::int32_t column) -> RPCodeTable* {
        return r && r->report ? r->report->BuildCodeTable(column) : nullptr;
      }};
  rpSetColumnEditorHooks(&hooks);
  rpSetColumnEditors(&g_columnEditors);
  auto& maker = rpObjectHooks().createService;
  if (maker == make_service) return;
  g_nextMaker = maker;
  maker = make_service;
}
