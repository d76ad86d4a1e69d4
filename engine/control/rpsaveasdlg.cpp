// The save-as file dialog: the lists of types from the string table, the
// standard save dialog with the child template 20 and the hook that adds
// the encoding box, and what the choice writes back into the request.
#include "engine/control/rpsaveasdlg.h"

#include <algorithm>
#include <iterator>
#include <span>
#include <string>

#include "base/files/osfile.h"
#include "base/render/winutil.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/util/rphelp.h"
#include "engine/instance/rpinstance.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr RPSaveAsTypeEntry kEntries[RP_SAVEAS_FULL_ENTRIES] = {
    {u"CSV", u"*.csv", 3, 0},
    {u"CSV with headers", u"*.csv", 3, 1},
    {u"Dbase 2", u"*.dbf", 8, 0},
    {u"Dbase 3", u"*.dbf", 9, 0},
    {u"DIF", u"*.dif", 7, 0},
    {u"Enhanced Metafile", u"*.emf", 21, 0},
    {u"Excel", u"*.xls", 1, 0},
    {u"Excel with headers", u"*.xls", 1, 1},
    {u"Excel5", u"*.xls", 15, 4},
    {u"Excel5 with headers", u"*.xls", 15, 1 | 4},
    {u"Excel8 (97 / 2000 / XP / 2003)", u"*.xls", 20, 4},
    {u"Excel8 (97 / 2000 / XP / 2003) with headers", u"*.xls", 20, 1 | 4},
    {u"HTML Table", u"*.html;*.htm", 14, 0},
    {u"PDF", u"*.pdf", 19, 0},
    {u"Ombrel Report", u"*.zqr", 12, 0},
    {u"SQL", u"*.sql", 10, 0},
    {u"SYLK", u"*.xls", 4, 0},
    {u"SYLK with headers", u"*.xls", 4, 1},
    {u"Text", u"*.txt", 2, 0},
    {u"Text with headers", u"*.txt", 2, 1},
    {u"WKS", u"*.wks", 5, 0},
    {u"WKS with headers", u"*.wks", 5, 1},
    {u"WK1", u"*.wk1", 6, 0},
    {u"WK1 with headers", u"*.wk1", 6, 1},
    {u"Windows Metafile", u"*.wmf", 13, 0},
    {u"XML", u"*.xml", 17, 0},
    {u"XSL-FO", u"*.fo", 18, 0},
    {u"Excel12(*.xlsx)", u"*.xlsx", 22, 0},
    {u"Excel12(*.xlsx) with headers", u"*.xlsx", 22, 1},
    {u"Excel12(*.xlsb)", u"*.xlsb", 23, 0},
    {u"Excel12(*.xlsb) with headers", u"*.xlsb", 23, 1},
};
// Any other entry stores this.
constexpr RPSaveAsTypeEntry kOtherEntry = {u"", u"", 2, 1};

// The full entries that the entries of lists A and B stand for.
constexpr std::int32_t kListA[] = {1, 2, 6, 11, 12, 13, 14, 15, 16, 19, 20, 26};
constexpr std::int32_t kListB[] = {19, 20, 1, 2, 11, 12, 28, 29, 30, 31, 14, 16, 26};

constexpr std::int32_t kFullStrings[] = {285, 286, 287, 288, 295};
constexpr std::int32_t kListAStrings[] = {291};
constexpr std::int32_t kListBStrings[] = {296};
// The filter of the full list is built within this many units.
constexpr std::size_t kFilterUnits = 1024;

// The full entries (0-based) of the text-like types, which take an encoding.
constexpr std::int32_t kEncodedEntries[] = {0, 1, 4, 12, 15, 18, 19};
// The encoding box's entries and their item data.
struct Encoding {
  const char16_t* text;
  std::int32_t value;
};
constexpr Encoding kEncodings[] = {{u"ANSI/DBCS", 2}, {u"Unicode LE", 8}, {u"Unicode BE", 9}, {u"UTF8", 4}};
constexpr std::int32_t kUnicodeLE = 8;

constexpr char16_t kProperty[] = u"PEXPORTDLG";
constexpr std::int32_t kEncodingLabel = 110;
constexpr std::int32_t kEncodingBox = 111;
constexpr std::int32_t kTemplate = 20;
constexpr std::int32_t kDefaultPitch = 30;

// What the hook keeps while the dialog is shown.
struct HookBlock {
  RPSaveAsDialogRequest* request;
  kvp::HBRUSH brush;
};

kvp::HMODULE engine_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&rpSaveAsHookProc)); }

std::span<const std::int32_t> list_table(RPSaveAsList list) {
  switch (list) {
    case RPSaveAsList::A: return kListA;
    case RPSaveAsList::B: return kListB;
    default: return {};
  }
}

// The block stays locked from WM_INITDIALOG to the clean-up.
HookBlock* block_of(kvp::HWND dialog) {
  kvp::HGLOBAL handle = usr::get_prop(dialog, kProperty);
  if (!handle) return nullptr;
  auto* block = static_cast<HookBlock*>(kvp::gmem::global_lock(handle));
  kvp::gmem::global_unlock(handle);
  return block;
}

// Deletes the brush, removes the property, unlocks and frees the block:
// whether there was one.
bool end_hook(kvp::HWND dialog) {
  HookBlock* block = block_of(dialog);
  if (!block) return false;
  if (block->brush) gdi::delete_object(block->brush);
  kvp::HGLOBAL handle = usr::remove_prop(dialog, kProperty);
  kvp::gmem::global_unlock(handle);
  kvp::gmem::global_free(handle);
  return true;
}

// Fills the encoding box for the type box's current entry.
void fill_encodings(kvp::HWND dialog, const RPSaveAsDialogRequest& request) {
  kvp::HWND parent = usr::get_parent(dialog);
  kvp::HWND box = usr::get_dlg_item(dialog, kEncodingBox);
  const kvp::LRESULT selection = usr::send_dlg_item_message(parent, kvp::kFileTypeBoxId, kvp::CB_GETCURSEL, 0, 0);
  std::int32_t entry = static_cast<std::int32_t>(selection);
  if (const RPSaveAsList list = rpSaveAsListOf(request); list != RPSaveAsList::Full) {
    const auto table = list_table(list);
    entry = selection >= 0 && static_cast<std::size_t>(selection) < table.size()
                ? table[static_cast<std::size_t>(selection)] - 1
                : -1;
  }
  if (entry < 0 || entry >= RP_SAVEAS_FULL_ENTRIES) return;
  if (std::find(std::begin(kEncodedEntries), std::end(kEncodedEntries), entry) == std::end(kEncodedEntries)) {
    usr::enable_window(box, false);
    return;
  }
  const std::int32_t wanted =
      request.encoding == 2 || request.encoding == 4 || request.encoding == 9 ? request.encoding : kUnicodeLE;
  for (const Encoding& e : kEncodings) {
    const kvp::LRESULT at = usr::send_message(box, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(e.text));
    if (at < 0) continue;
    usr::send_message(box, kvp::CB_SETITEMDATA, static_cast<kvp::WPARAM>(at), e.value);
  }
  // The box sorts its entries: the wanted one is found by its data.
  const kvp::LRESULT count = usr::send_message(box, kvp::CB_GETCOUNT, 0, 0);
  for (kvp::LRESULT i = 0; i < count; ++i) {
    if (usr::send_message(box, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(i), 0) == wanted) {
      usr::send_message(box, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(i), 0);
      break;
    }
  }
  usr::enable_window(box, true);
}

// A control's rectangle relative to the hook dialog's client origin.
bool rect_in(kvp::HWND dialog, kvp::HWND control, kvp::gdi::Rect* out) {
  if (!control || !usr::get_window_rect(control, out)) return false;
  kvp::gdi::Point corners[2] = {{out->left, out->top}, {out->right, out->bottom}};
  usr::map_window_points(nullptr, dialog, corners, 2);
  *out = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
  return true;
}

// The encoding label and box one row below the type label and box.
void place_encoding(kvp::HWND dialog) {
  kvp::HWND parent = usr::get_parent(dialog);
  kvp::gdi::Rect nameLabel{}, typeLabel{}, typeBox{};
  const bool haveName = rect_in(dialog, usr::get_dlg_item(parent, kvp::kFileNameLabelId), &nameLabel);
  const bool haveType = rect_in(dialog, usr::get_dlg_item(parent, kvp::kFileTypeLabelId), &typeLabel);
  const std::int32_t pitch = haveName && haveType ? typeLabel.top - nameLabel.top : kDefaultPitch;
  if (!rect_in(dialog, usr::get_dlg_item(parent, kvp::kFileTypeBoxId), &typeBox)) return;
  const std::int32_t boxHeight = typeBox.bottom - typeBox.top;
  if (haveType)
    usr::move_window(usr::get_dlg_item(dialog, kEncodingLabel), typeLabel.left, typeLabel.top + pitch,
                     typeLabel.right - typeLabel.left, boxHeight, true);
  usr::move_window(usr::get_dlg_item(dialog, kEncodingBox), typeBox.left, typeBox.top + pitch,
                   typeBox.right - typeBox.left, boxHeight, true);
}

void show_help(kvp::HWND dialog) {
  HookBlock* block = block_of(dialog);
  RPInstance* r = block && block->request ? block->request->instance : nullptr;
  if (r) rpShowHelp(r, r->helpSaveAs);
}

// A list's filter: its strings joined, every "|" made a NUL.
std::u16string build_filter(RPSaveAsList list) {
  const std::int32_t* ids = nullptr;
  const std::int32_t count = rpSaveAsListStrings(list, &ids);
  std::u16string filter;
  for (std::int32_t i = 0; i < count; ++i) {
    std::u16string_view text = kvp::res::find_string(engine_module(), static_cast<std::uint32_t>(ids[i]));
    if (list == RPSaveAsList::Full) text = text.substr(0, std::min(text.size(), kFilterUnits - 1 - filter.size()));
    filter.append(text);
  }
  std::replace(filter.begin(), filter.end(), u'|', u'\0');
  filter.push_back(u'\0');
  return filter;
}

}  // namespace

const RPSaveAsTypeEntry& rpSaveAsEntry(std::int32_t entry) {
  return entry >= 1 && entry <= RP_SAVEAS_FULL_ENTRIES ? kEntries[entry - 1] : kOtherEntry;
}

RPSaveAsList rpSaveAsListOf(const RPSaveAsDialogRequest& request) {
  if (request.listA) return RPSaveAsList::A;
  if (request.listB) return RPSaveAsList::B;
  return RPSaveAsList::Full;
}

std::int32_t rpSaveAsListStrings(RPSaveAsList list, const std::int32_t** ids) {
  switch (list) {
    case RPSaveAsList::A: *ids = kListAStrings; return static_cast<std::int32_t>(std::size(kListAStrings));
    case RPSaveAsList::B: *ids = kListBStrings; return static_cast<std::int32_t>(std::size(kListBStrings));
    default: *ids = kFullStrings; return static_cast<std::int32_t>(std::size(kFullStrings));
  }
}

std::int32_t rpSaveAsInitialEntry(std::int32_t type, bool headers) {
  const std::int32_t h = headers ? 1 : 0;
  switch (type) {
    case 1: return 7 + h;
    case 2: return 19 + h;
    case 3: return 1 + h;
    case 4: return 17 + h;
    case 5: return 21 + h;
    case 6: return 23 + h;
    case 7: return 5;
    case 8: return 3;
    case 9: return 4;
    case 10: return 16;
    case 12: return 15;
    case 13: return 25;
    case 14: return 13;
    case 15: return 9 + h;
    case 17: return 26;
    case 18: return 27;
    case 19: return 14;
    case 20: return 11 + h;
    case 21: return 6;
    case 22: return 28 + h;
    case 23: return 30 + h;
    default: return 20;
  }
}

std::int32_t rpSaveAsToListEntry(RPSaveAsList list, std::int32_t fullEntry) {
  const auto table = list_table(list);
  const auto at = std::find(table.begin(), table.end(), fullEntry);
  return at == table.end() ? fullEntry : static_cast<std::int32_t>(at - table.begin()) + 1;
}

std::int32_t rpSaveAsToFullEntry(RPSaveAsList list, std::int32_t listEntry) {
  const auto table = list_table(list);
  return listEntry >= 1 && static_cast<std::size_t>(listEntry) <= table.size()
             ? table[static_cast<std::size_t>(listEntry) - 1]
             : listEntry;
}

std::int32_t RPRowpaneCtrl::SaveAsDialog(RPSaveAsDialogRequest* request) {
  RPInstance* r = Instance();
  if (!request || !r) return 0;
  const RPSaveAsList list = rpSaveAsListOf(*request);
  const std::u16string filter = build_filter(list);

  // The initial folder is the name cut at its first separator.
  char16_t file[RP_SAVEAS_DIALOG_FILE_UNITS] = {};
  char16_t folder[RP_SAVEAS_DIALOG_FILE_UNITS] = {};
  std::copy_n(request->file, RP_SAVEAS_DIALOG_FILE_UNITS - 1, file);
  std::copy_n(file, RP_SAVEAS_DIALOG_FILE_UNITS, folder);
  const std::u16string_view name(folder);
  std::size_t cut = name.find(u'\\');
  if (cut == std::u16string_view::npos) cut = name.find(u'/');
  if (cut != std::u16string_view::npos) folder[cut] = u'\0';

  const std::int32_t entry = rpSaveAsInitialEntry(request->type, (request->options & RP_SAVEAS_OPTION_HEADERS) != 0);
  if (request->type == 15 || request->type == 20) request->options |= RP_SAVEAS_OPTION_EXCEL_BIFF;

  auto* control = static_cast<kvp::HWND>(r->window);
  kvp::HWND top = control ? rpGetTopLevelParent(control, false) : nullptr;
  kvp::OpenFileName ofn{};
  ofn.owner = top;
  ofn.instance = engine_module();
  ofn.filter = filter.c_str();
  ofn.filter_index = static_cast<std::uint32_t>(rpSaveAsToListEntry(list, entry));
  ofn.file = file;
  ofn.max_file = RP_SAVEAS_DIALOG_FILE_UNITS;
  ofn.initial_dir = folder;
  ofn.flags = kvp::OFN_OVERWRITEPROMPT | kvp::OFN_HIDEREADONLY | kvp::OFN_ENABLEHOOK | kvp::OFN_ENABLETEMPLATE;
  if (r->helpFile && r->helpFile[0]) ofn.flags |= kvp::OFN_SHOWHELP;
  ofn.def_ext = u"*.*";
  ofn.cust_data = reinterpret_cast<std::intptr_t>(request);
  ofn.hook = &rpSaveAsHookProc;
  ofn.template_name = reinterpret_cast<const char16_t*>(static_cast<std::uintptr_t>(kTemplate));

  // The save-as help is the instance's help while the dialog runs.
  char16_t* const help = r->helpTypeId;
  r->helpTypeId = r->helpSaveAs;
  kvp::HWND focus = usr::get_focus();
  // The hook stores the encoding when a name is confirmed; a dialog that
  // is cancelled after all keeps the request's.
  const std::int32_t encoding = request->encoding;
  std::int32_t chosen = 0;
  {
    RPCursor wait(kvp::IDC_WAIT);
    if (top) usr::enable_window(top, false);
    chosen = osFileGetSaveFileName(&ofn);
    if (top) usr::enable_window(top, true);
    usr::set_focus(focus);
    if (chosen) {
      std::copy_n(file, RP_SAVEAS_DIALOG_FILE_UNITS, request->file);
      request->file[RP_SAVEAS_DIALOG_FILE_UNITS - 1] = u'\0';
      const RPSaveAsTypeEntry& e =
          rpSaveAsEntry(rpSaveAsToFullEntry(list, static_cast<std::int32_t>(ofn.filter_index)));
      request->type = e.type;
      request->options = e.options;
    } else {
      request->encoding = encoding;
    }
  }
  r->helpTypeId = help;
  return chosen;
}

std::intptr_t rpSaveAsHookProc(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  switch (message) {
    case kvp::WM_INITDIALOG: {
      const auto* ofn = reinterpret_cast<const kvp::OpenFileName*>(lParam);
      auto* request = ofn ? reinterpret_cast<RPSaveAsDialogRequest*>(ofn->cust_data) : nullptr;
      if (kvp::HGLOBAL handle = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, sizeof(HookBlock))) {
        if (auto* block = static_cast<HookBlock*>(kvp::gmem::global_lock(handle))) {
          *block = HookBlock{request, gdi::create_solid_brush(gdi::get_sys_color(kvp::COLOR_BTNFACE))};
          usr::set_prop(dialog, kProperty, handle);
        } else {
          kvp::gmem::global_free(handle);
        }
      }
      place_encoding(dialog);
      if (request) fill_encodings(dialog, *request);
      if (kvp::HWND parent = usr::get_parent(dialog)) shCenterWindow(parent);
      usr::set_capture(dialog);
      return 0;
    }
    case kvp::WM_NOTIFY: {
      HookBlock* block = block_of(dialog);
      const auto* header = reinterpret_cast<const kvp::NmHdr*>(lParam);
      if (!block || !block->request || !header) return 0;
      RPSaveAsDialogRequest& request = *block->request;
      if (header->code == kvp::CDN_TYPECHANGE) {
        usr::send_dlg_item_message(dialog, kEncodingBox, kvp::CB_RESETCONTENT, 0, 0);
        fill_encodings(dialog, request);
      } else if (header->code == kvp::CDN_FILEOK) {
        const kvp::LRESULT at = usr::send_dlg_item_message(dialog, kEncodingBox, kvp::CB_GETCURSEL, 0, 0);
        request.encoding =
            at < 0 ? -1
                   : static_cast<std::int32_t>(usr::send_dlg_item_message(
                         dialog, kEncodingBox, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(at), 0));
      } else if (header->code == kvp::CDN_HELP) {
        show_help(dialog);
      }
      // No message result: the dialog refuses no name.
      return 1;
    }
    case kvp::WM_CTLCOLORDLG:
    case kvp::WM_CTLCOLORSTATIC: {
      HookBlock* block = block_of(dialog);
      if (!block) return 0;
      gdi::set_bk_color(reinterpret_cast<kvp::HDC>(wParam), gdi::get_sys_color(kvp::COLOR_BTNFACE));
      return reinterpret_cast<std::intptr_t>(block->brush);
    }
    case kvp::WM_COMMAND: {
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      if (id == kvp::IDOK || id == kvp::IDCANCEL) end_hook(dialog);
      else if (id == kvp::kHelpButtonId) show_help(dialog);
      return 0;
    }
    case kvp::WM_DESTROY: return end_hook(dialog) ? 1 : 0;
    default: return 0;
  }
}
