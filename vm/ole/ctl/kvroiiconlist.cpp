// The list of a file's icons in the development environment's icon dialog.
#include <string>

#include "base/files/osfile.h"
#include "platform/shell/shell.h"
#include "platform/gdi/icons.h"
#include "platform/ui/msgbox.h"
#include "platform/user/paint.h"
#include "platform/user/controls/controls.h"
#include "vm/ole/ctl/kvroiiconpict.h"
#include "vm/ole/ctl/kvroiinsert.h"

namespace {

// A list holds at most this many icons of one file.
constexpr std::uint32_t kMaxIcons = 65535;

void tell(kvp::HWND dialog, std::uint32_t code, const char16_t* file) {
  kvp::usr::message_box(dialog, kvvm::ole::file_error_text(code, file), kvp::usr::get_window_text(dialog),
                        kvp::MB_OK | kvp::MB_ICONEXCLAMATION | kvp::MB_TASKMODAL);
}

}  // namespace

extern "C" {

std::uint32_t KVROI_FillIconList(kvp::HWND dialog, std::int32_t listId, const char16_t* file) {
  kvp::HWND list = kvp::usr::get_dlg_item(dialog, listId);
  if (!list) return 0;
  kvp::usr::send_message(list, kvp::LB_RESETCONTENT, 0, 0);
  OS_OPENINFO info{};
  if (!file || !file[0] || osOpenFile(file, &info, OF_EXIST) == -1) {
    tell(dialog, info.error ? info.error : 2, file);
    return 0;
  }
  kvp::usr::send_message(list, kvp::WM_SETREDRAW, 0, 0);
  std::uint32_t count = 0;
  while (count < kMaxIcons) {
    kvp::HICON icon = kvp::shell::extract_icon(nullptr, file, count);
    if (!icon) break;
    const kvp::LRESULT item = kvp::usr::send_message(list, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(u""));
    if (item < 0) {
      kvp::gdi::destroy_icon(icon);
      break;
    }
    kvp::usr::send_message(list, kvp::LB_SETITEMDATA, static_cast<kvp::WPARAM>(item), reinterpret_cast<kvp::LPARAM>(icon));
    ++count;
  }
  kvp::usr::send_message(list, kvp::WM_SETREDRAW, 1, 0);
  kvp::usr::invalidate_rect(list, nullptr, true);
  if (count == 0) tell(dialog, 32430, file);
  return count;
}

}  // extern "C"
