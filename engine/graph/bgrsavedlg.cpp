// The Save Graph As dialog: the platform's classic save-file dialog run
// with the engine's own template 2000, which adds an encoding list and a
// headings box; the choice goes back into the caller's request.
#include <algorithm>
#include <cstring>
#include <new>

#include "base/memory/kvstg.h"
#include "engine/graph/bgrfile.h"
#include "engine/graph/bgrobject.h"
#include "platform/file/filedlg.h"
#include "platform/gdi/syscolor.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/user.h"

namespace usr = kvp::usr;

namespace {

// A resource number, not a text: it travels in the pointer field template_name by a cast, the
// platform's usual way to name a template by number.
constexpr std::uintptr_t kTemplate = 2000;
constexpr std::int32_t kHeadingsBox = 2002, kEncodingList = 2003, kTypeList = 1136;
constexpr std::int32_t kTextUnits = 4096;

// The encodings in list order, with the writer's code each stands for.
struct Encoding {
  const char16_t* name;
  std::int32_t code;
};
// BGRSaveAsHook preselects position 1, so moving an entry here changes the default encoding.
constexpr Encoding kEncodings[] = {{u"ANSI/DBCS", 2}, {u"Unicode LE", 8}, {u"Unicode BE", 9}, {u"UTF8", 4}};

// A string of the engine's table in a block of the request's storage.
char16_t* load_text(const BGRSaveRequest& r, std::uint32_t id) {
  char16_t buffer[kTextUnits] = {};
  const int n = kvp::res::load_string(bgrModule(), id, buffer, kTextUnits);
  // Missing and empty texts both answer null, which BGRSaveAsDialog turns into -4 or -5; a text
  // that comes back has at least one character.
  if (n <= 0) return nullptr;
  // The two extra zeroed units end the text and leave room for the double zero that closes a
  // filter list: "Text|*.txt|" has 11 units and takes 13.
  auto* text = static_cast<char16_t*>(BGRAllocZeroed(static_cast<std::uint32_t>((n + 2) * sizeof(char16_t)),
                                                     r.storage, r.pool));
  if (text) std::copy_n(buffer, n, text);
  return text;
}

}  // namespace

// Answers null when the storage gives no block; otherwise the caller owns the block and hands it
// back with kvstg_fee on the same storage.
void* BGRAllocZeroed(std::uint32_t size, kvstg_context* storage, kvstg_pool* pool) {
  void* block = kvstg_alc(storage, size, pool);
  if (block) std::memset(block, 0, size);
  return block;
}

// Centers on the screen, not on the owner: a window 400 wide on a screen of 1920 goes to left 760.
// A window larger than the screen gets a negative corner.
void BGRCenterWindow(kvp::HWND window) {
  kvp::gdi::Rect r{};
  if (!usr::get_window_rect(window, &r)) return;
  const std::int32_t w = r.right - r.left, h = r.bottom - r.top;
  const std::int32_t left = (kvp::gdi::get_system_metrics(kvp::SM_CXSCREEN) - w) / 2;
  const std::int32_t top = (kvp::gdi::get_system_metrics(kvp::SM_CYSCREEN) - h) / 2;
  usr::set_window_pos(window, nullptr, left, top, 0, 0,
                      kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE | kvp::SWP_NOREDRAW);
}

// The request is known only from WM_INITDIALOG on, so commands that arrive earlier are passed
// over. Answering 0 leaves a message to the dialog's own handling, which is why OK is read here
// but not carried out.
std::intptr_t BGRSaveAsHook(kvp::HWND dialog, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  auto* request = reinterpret_cast<BGRSaveRequest*>(usr::get_window_long_ptr(dialog, kvp::DWLP_USER));
  if (message == kvp::WM_INITDIALOG) {
    const auto* ofn = reinterpret_cast<const kvp::OpenFileName*>(lParam);
    // Points at the local copy in BGRSaveAsDialog, which stays alive because that function waits
    // for the dialog to end.
    request = ofn ? reinterpret_cast<BGRSaveRequest*>(ofn->cust_data) : nullptr;
    if (!request) {
      usr::end_dialog(dialog, -1);
      return 1;
    }
    usr::set_window_long_ptr(dialog, kvp::DWLP_USER, reinterpret_cast<std::intptr_t>(request));
    if (request->headers) usr::check_dlg_button(dialog, kHeadingsBox, kvp::BST_CHECKED);
    kvp::HWND list = usr::get_dlg_item(dialog, kEncodingList);
    for (const Encoding& e : kEncodings) {
      const auto at = usr::send_message(list, kvp::CB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(e.name));
      // The code is tied to the position the list answered, so OK can read the code back without
      // knowing the order of kEncodings.
      usr::send_message(list, kvp::CB_SETITEMDATA, static_cast<kvp::WPARAM>(at), e.code);
    }
    usr::send_message(list, kvp::CB_SETCURSEL, 1, 0);  // Unicode LE
    usr::enable_window(list, true);
    BGRCenterWindow(dialog);
    return 1;
  }
  if (message != kvp::WM_COMMAND || !request) return 0;
  const std::int32_t id = kvp::loword(wParam);
  if (id == kvp::IDOK) {
    const auto encoding = usr::send_dlg_item_message(dialog, kEncodingList, kvp::CB_GETCURSEL, 0, 0);
    // A negative position means that nothing is selected; the request then keeps the encoding it
    // came with.
    if (encoding >= 0)
      request->encoding = static_cast<std::int32_t>(
          usr::send_dlg_item_message(dialog, kEncodingList, kvp::CB_GETITEMDATA, static_cast<kvp::WPARAM>(encoding), 0));
    const auto type = static_cast<std::int32_t>(usr::send_dlg_item_message(dialog, kTypeList, kvp::CB_GETCURSEL, 0, 0));
    // List positions count from 0 and types from 1, with a jump near the end: position 0 is type 1
    // and 12 is 13, but 13 is 16 and 14 is 17.
    request->type = type == 13 ? 16 : type == 14 ? 17 : type + 1;
  } else if (id == kHeadingsBox) {
    request->headers = usr::is_dlg_button_checked(dialog, kHeadingsBox) == kvp::BST_CHECKED ? 1 : 0;
  }
  return 0;
}

// Works on a copy, so the caller's request changes only when the user accepts. Answers 0 then, -1
// when the dialog ends any other way, -3 without memory for the dialog's block, and -4 or -5 when
// the title or filter can't be loaded.
std::int32_t BGRSaveAsDialog(void* owner, BGRSaveRequest* request, std::uint32_t titleId, std::uint32_t filterId) {
  BGRSaveRequest copy = *request;
  void* block = BGRAllocZeroed(sizeof(kvp::OpenFileName), copy.storage, copy.pool);
  if (!block) return -3;
  auto* ofn = new (block) kvp::OpenFileName{};
  char16_t* title = nullptr;
  char16_t* filter = nullptr;
  // Every exit after the first allocation goes through here, so the texts and the block are
  // released once each.
  const auto done = [&](std::int32_t result) {
    if (title) kvstg_fee(copy.storage, title);
    if (filter) kvstg_fee(copy.storage, filter);
    kvstg_fee(copy.storage, block);
    return result;
  };
  if (titleId && !(title = load_text(copy, titleId))) return done(-4);
  if (filterId) {
    if (!(filter = load_text(copy, filterId))) return done(-5);
    // Each name and pattern ends with the text's last character: the
    // platform's list of zero-terminated texts.
    const std::size_t n = std::char_traits<char16_t>::length(filter);
    // The text brings its own separator: in "Text|*.txt|" the last character makes every bar a
    // zero.
    const char16_t separator = filter[n - 1];
    std::replace(filter, filter + n, separator, u'\0');
  }
  ofn->owner = static_cast<kvp::HWND>(owner);
  ofn->instance = bgrModule();
  ofn->filter = filter;
  ofn->filter_index = 2;  // Text
  // The dialog reads this buffer as the name to start with, so it must end within its bounds.
  copy.file[BGR_SAVE_FILE_UNITS - 1] = 0;
  ofn->file = copy.file;
  ofn->max_file = BGR_SAVE_FILE_UNITS;
  ofn->title = title;
  ofn->flags = kvp::OFN_NOREADONLYRETURN | kvp::OFN_PATHMUSTEXIST | kvp::OFN_ENABLETEMPLATE | kvp::OFN_ENABLEHOOK |
               kvp::OFN_HIDEREADONLY | kvp::OFN_OVERWRITEPROMPT;
  ofn->cust_data = reinterpret_cast<std::intptr_t>(&copy);
  ofn->hook = BGRSaveAsHook;
  ofn->template_name = reinterpret_cast<const char16_t*>(kTemplate);
  if (!kvp::dlg::get_save_file_name(ofn)) {
    kvp::dlg::extended_error();  // nothing is reported
    return done(-1);
  }
  *request = copy;
  return done(0);
}
