// The "Insert Control" page: the list of registered controls, Register New
// and Unregister, and the page's part of the dialog's result.
#include "vm/ole/ctl/kvroictlpage.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/controls/propsheet/propsheet.h"
#include "platform/com/com.h"
#include "platform/dl/dl.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/gdi.h"
#include "platform/res/version.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "vm/ole/ctl/kvoleclsenum.h"
#include "vm/ole/ctl/kvroibrowse.h"
#include "vm/ole/ctl/kvroitoolbox.h"

namespace {

using kvp::HWND;
namespace usr = kvp::usr;
using namespace kvvm::ole;

// Texts of the page's string table.
constexpr std::uint32_t kRegisterFilter = 32420, kRegisterTitle = 32421, kUnregisterTitle = 32422,
                        kFailedToLoad = 32423, kNoRegisterEntry = 32424, kNotMarked = 32425,
                        kRegisterFailed = 32426, kScode = 32427, kNoUnregisterEntry = 32428,
                        kNoUnregisterEntryMarked = 32429, kUnregisterFailed = 32430, kInsertsNamed = 32431,
                        kInsertsUnnamed = 32432;
// The longest message of each command, in characters.
constexpr std::size_t kRegisterMessage = 256, kUnregisterMessage = 295;

using RegisterEntry = kvp::HRESULT (*)();

HWND list_of(HWND page) { return usr::get_dlg_item(page, KVROI_CONTROL_LIST); }

kvp::LRESULT list_message(HWND page, std::uint32_t message, kvp::WPARAM wParam = 0, kvp::LPARAM lParam = 0) {
  return usr::send_message(list_of(page), message, wParam, lParam);
}

// The fields of an item: name, class id, server path, toolbox entry.
std::vector<std::u16string> item_fields(HWND page, kvp::LRESULT index) {
  std::vector<std::u16string> fields;
  const kvp::LRESULT length = list_message(page, kvp::LB_GETTEXTLEN, static_cast<kvp::WPARAM>(index));
  if (index < 0 || length < 0) return fields;
  std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
  list_message(page, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(index), reinterpret_cast<kvp::LPARAM>(text.data()));
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  std::size_t from = 0;
  for (;;) {
    const std::size_t tab = text.find(u'\t', from);
    fields.push_back(text.substr(from, tab == std::u16string::npos ? std::u16string::npos : tab - from));
    if (tab == std::u16string::npos) break;
    from = tab + 1;
  }
  return fields;
}

std::vector<std::u16string> selected_fields(HWND page) { return item_fields(page, list_message(page, kvp::LB_GETCURSEL)); }

std::u16string field(const std::vector<std::u16string>& fields, std::size_t i) {
  return i < fields.size() ? fields[i] : std::u16string();
}

// The item pictures belong to the page: they go with its items.
void delete_pictures(HWND page) {
  const kvp::LRESULT count = list_message(page, kvp::LB_GETCOUNT);
  for (kvp::LRESULT i = 0; i < count; ++i) {
    const kvp::LRESULT data = list_message(page, kvp::LB_GETITEMDATA, static_cast<kvp::WPARAM>(i));
    if (data && data != kvp::LB_ERR) kvp::gdi::delete_object(reinterpret_cast<kvp::HGDIOBJ>(data));
    list_message(page, kvp::LB_SETITEMDATA, static_cast<kvp::WPARAM>(i), 0);
  }
}

// The registered controls, less the dialog's exclusions; the first one
// selected and every item as high as the tallest picture needs.
void fill_list(HWND page, const KVROI_InsertDialogState* state) {
  delete_pictures(page);
  KVOLE_EnumContext context{};
  context.list = list_of(page);
  context.consumer = KVROI_ControlAddToListBox;
  const KVROI_OLEUIINSERTOBJECT* record = state ? state->record : nullptr;
  const std::int32_t tallest =
      KVOLE_EnumClassesByClsid(&context, record ? static_cast<std::int32_t>(record->excludeCount) : 0,
                               record ? record->exclude : nullptr, nullptr, KVOLE_GROUP_CONTROLS);
  if (list_message(page, kvp::LB_GETCOUNT) > 0) {
    list_message(page, kvp::LB_SETCURSEL, 0);
    if (tallest > 0)
      list_message(page, kvp::LB_SETITEMHEIGHT, 0,
                   tallest < KVROI_CONTROL_MAX_ITEM_HEIGHT ? tallest : KVROI_CONTROL_MAX_ITEM_HEIGHT);
  }
}

// Fills the list again after a registration changed, without drawing the
// list on the way.
void refill_list(HWND page, const KVROI_InsertDialogState* state) {
  list_message(page, kvp::WM_SETREDRAW, 0);
  fill_list(page, state);
  list_message(page, kvp::WM_SETREDRAW, 1);
  usr::invalidate_rect(list_of(page), nullptr, true);
  usr::enable_window(usr::get_dlg_item(page, KVROI_CONTROL_UNREGISTER), list_message(page, kvp::LB_GETCOUNT) > 0);
}

// The result box for the selection, and the Browse button, which opens the
// class browser only for a class that has its registry key.
void update_result(HWND page) {
  const kvp::LRESULT selected = list_message(page, kvp::LB_GETCURSEL);
  std::u16string text;
  std::u16string clsid;
  if (selected < 0) {
    text = insert_text(KVROI_TEXT_NOTHING_SELECTED);
  } else {
    const std::vector<std::u16string> fields = item_fields(page, selected);
    const std::u16string name = field(fields, 0);
    clsid = field(fields, 1);
    if (name.empty()) {
      text = insert_text(kInsertsUnnamed);
    } else {
      text = insert_text(kInsertsNamed);
      if (const std::size_t at = text.find(u"%s"); at != std::u16string::npos) text.replace(at, 2, name);
    }
  }
  set_insert_result(page, KVROI_CONTROL_RESULT_TEXT, KVROI_CONTROL_RESULT_IMAGE, text, KVROI_RESULT_EMBED);
  usr::enable_window(usr::get_dlg_item(page, KVROI_CONTROL_BROWSE), class_key_exists(clsid));
}

// A command's message: the file name and the text, as much as fits.
int tell(HWND page, const std::u16string& file, const std::u16string& text, std::uint32_t title, std::size_t longest,
         std::uint32_t buttons = kvp::MB_OK) {
  std::u16string message = file + text;
  if (message.size() > longest - 1) message.resize(longest - 1);
  return usr::message_box(page, message, insert_text(title), buttons | kvp::MB_TASKMODAL);
}

// Registers one chosen file: true when the command is over (registered, or
// the file does not load), false when the file dialog comes back.
bool register_file(HWND page, KVROI_InsertDialogState* state, const std::u16string& file) {
  const bool declares = KVROI_SupportsSelfRegister(file.c_str()) != 0;
  kvp::HMODULE library = kvp::dl::load_library(file);
  if (!library) {
    tell(page, file, insert_text(kFailedToLoad), kRegisterTitle, kRegisterMessage);
    return true;
  }
  bool over = false;
  auto entry = reinterpret_cast<RegisterEntry>(kvp::dl::get_proc_address(library, "DllRegisterServer"));
  if (!entry) {
    tell(page, file, insert_text(kNoRegisterEntry), kRegisterTitle, kRegisterMessage);
  } else if (declares ||
             tell(page, file, insert_text(kNotMarked), kRegisterTitle, kRegisterMessage, kvp::MB_OKCANCEL) == kvp::IDOK) {
    const kvp::HRESULT hr = entry();
    if (kvp::FAILED(hr)) {
      std::u16string code = insert_text(kScode);
      if (const std::size_t at = code.find(u"%i"); at != std::u16string::npos) {
        const std::string number = std::to_string(static_cast<std::int32_t>(hr));
        code.replace(at, 2, std::u16string(number.begin(), number.end()));
      }
      tell(page, file, insert_text(kRegisterFailed) + code, kRegisterTitle, kRegisterMessage);
    } else {
      refill_list(page, state);
      update_result(page);
      over = true;
    }
  }
  kvp::dl::free_library(library);
  return over;
}

// The page's part of the sheet's OK: the chosen control, when this page's
// mode is the one in force.
void apply(HWND page, KVROI_InsertDialogState* state) {
  if (!state || !state->insertControl || !state->record) return;
  KVROI_OLEUIINSERTOBJECT* record = state->record;
  record->createNew = state->createNew;
  record->createFromFile = state->createFromFile;
  record->insertControl = state->insertControl;
  record->link = state->link;
  record->asIcon = state->asIcon;
  kvp::CLSID clsid{};
  const std::u16string text = field(selected_fields(page), 1);
  if (!text.empty() && kvp::guid_from_string(text, &clsid)) record->clsid = clsid;
  if (record->file && record->fileChars) record->file[0] = 0;
}

void create(HWND page, KVROI_InsertDialogState* state) {
  if (state) {
    state->createNew = 0;
    state->createFromFile = 0;
    state->insertControl = 1;
  }
  default_control_picture();
  ensure_result_images(page);
  fill_list(page, state);
  usr::enable_window(usr::get_dlg_item(page, KVROI_CONTROL_UNREGISTER), list_message(page, kvp::LB_GETCOUNT) > 0);
  update_result(page);
  if (HWND sheet = usr::get_parent(page)) usr::invalidate_rect(sheet, nullptr, true);
}

void browse(HWND page) {
  const std::u16string clsid = field(selected_fields(page), 1);
  if (clsid.empty()) return;
  KVROI_BrowseFind find{};
  find.flags = KVROI_BROWSE_CONTROL | 0x2;
  clsid.copy(find.clsid, sizeof find.clsid / sizeof find.clsid[0] - 1);
  KVROI_BrowseClasses(page, &find);
}

}  // namespace

extern "C" {

std::int32_t KVROI_SupportsSelfRegister(const char16_t* file) {
  if (!file || !*file) return 0;
  std::uint32_t handle = 0;
  const std::uint32_t size = kvp::res::get_file_version_info_size(file, &handle);
  if (!size) return 0;
  std::vector<std::uint8_t> block(size);
  if (!kvp::res::get_file_version_info(file, handle, size, block.data())) return 0;
  const void* value = nullptr;
  std::uint32_t length = 0;
  if (!kvp::res::ver_query_value(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < 4)
    return 0;
  std::uint16_t pair[2] = {};
  std::memcpy(pair, value, sizeof pair);
  char path[64];
  std::snprintf(path, sizeof path, "\\StringFileInfo\\%04hX%04hX\\OLESelfRegister", pair[0], pair[1]);
  const std::u16string query(path, path + std::char_traits<char>::length(path));
  return kvp::res::ver_query_value(block.data(), query, &value, &length) ? 1 : 0;
}

void KVROI_ProcessDlgCmdRegisterOCX(HWND page, KVROI_InsertDialogState* state) {
  for (;;) {
    char16_t name[256] = {};
    if (!browse_for_file(page, kRegisterFilter, kvp::OFN_FILEMUSTEXIST, name)) return;
    if (register_file(page, state, name)) return;
  }
}

void KVROI_ProcessDlgCmdUnregisterOCX(HWND page, KVROI_InsertDialogState* state) {
  const std::vector<std::u16string> fields = selected_fields(page);
  if (fields.empty()) return;
  const std::u16string file = field(fields, 2);
  const bool declares = KVROI_SupportsSelfRegister(file.c_str()) != 0;
  kvp::HMODULE library = file.empty() ? nullptr : kvp::dl::load_library(file);
  if (!library) {
    tell(page, file, insert_text(kFailedToLoad), kUnregisterTitle, kUnregisterMessage);
    return;
  }
  auto entry = reinterpret_cast<RegisterEntry>(kvp::dl::get_proc_address(library, "DllUnregisterServer"));
  if (!entry) {
    tell(page, file, insert_text(declares ? kNoUnregisterEntryMarked : kNoUnregisterEntry), kUnregisterTitle,
         kUnregisterMessage);
  } else if (kvp::FAILED(entry())) {
    tell(page, file, insert_text(kUnregisterFailed), kUnregisterTitle, kUnregisterMessage);
  } else {
    refill_list(page, state);
    update_result(page);
  }
  kvp::dl::free_library(library);
}

std::intptr_t KVROI_InsertControlPageProc(HWND page, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  switch (message) {
    case kvp::WM_INITDIALOG:
      create(page, attach_insert_state(page, lParam));
      return 1;
    case kvp::WM_DRAWITEM:
      if (wParam != static_cast<kvp::WPARAM>(KVROI_CONTROL_LIST)) return 0;
      KVROI_ProcessDrawOCXList(page, reinterpret_cast<const void*>(lParam));
      return 1;
    case kvp::WM_COMMAND: {
      const auto id = static_cast<std::int32_t>(wParam & 0xFFFF);
      const auto code = static_cast<std::uint16_t>(wParam >> 16);
      KVROI_InsertDialogState* state = insert_state_of(page);
      if (id == KVROI_CONTROL_LIST && code == kvp::LBN_SELCHANGE) update_result(page);
      else if (id == KVROI_CONTROL_LIST && code == kvp::LBN_DBLCLK) press_sheet_ok(page);
      else if (id == KVROI_CONTROL_REGISTER) KVROI_ProcessDlgCmdRegisterOCX(page, state);
      else if (id == KVROI_CONTROL_UNREGISTER) KVROI_ProcessDlgCmdUnregisterOCX(page, state);
      else if (id == KVROI_CONTROL_BROWSE) browse(page);
      else return 0;
      return 1;
    }
    case kvp::WM_NOTIFY: {
      const auto* notice = reinterpret_cast<const kvp::NmHdr*>(lParam);
      if (!notice) return 0;
      KVROI_InsertDialogState* state = insert_state_of(page);
      if (notice->code == PSN_APPLY) {
        apply(page, state);
        delete_pictures(page);
      } else if (notice->code == PSN_RESET) {
        delete_pictures(page);
        insert_dialog_globals().cancelled = true;
      } else if (notice->code == PSN_HELP) {
        if (state) show_insert_help(state->helpOwner, KVROI_INSERT_HELP_CONTROL);
      } else {
        return 0;
      }
      usr::set_window_long_ptr(page, kvp::DWLP_MSGRESULT, 0);
      return 1;
    }
    case kvp::WM_DESTROY:
      delete_pictures(page);
      detach_insert_state(page);
      return 0;
    default:
      return 0;
  }
}

}  // extern "C"
