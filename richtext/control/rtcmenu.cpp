// The control's context menu (menu resource 300) and the commands it and
// the control's callers send: delete, cut, copy, paste, insert a file, find
// and replace, and the row and page scrolling commands.
#include <cstring>
#include <string>

#include "base/files/osfile.h"
#include "base/render/winutil.h"
#include "platform/file/filedlg.h"
#include "platform/text/text.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "richtext/control/rtcexports.h"
#include "richtext/control/rtcfields.h"
#include "richtext/control/rtcinternal.h"
#include "richtext/control/rtcsheets.h"

using namespace kvp;
namespace usr = kvp::usr;

namespace {

enum : std::uint32_t {
  kDelete = 472, kCut = 473, kCopy = 474, kPaste = 475, kHeadFoot = 476, kProperties = 477, kScroll = 478,
  kNextPage = 479, kNextRow = 480, kInsertFile = 481, kFind = 482, kFindNext = 483, kFindPrevious = 484,
  kReplace = 485,
};

bool in_input_field(RTCInstance* r) { return rtc_if_caret_field(r) >= 10; }

std::intptr_t CALLBACK_center(HWND dialog, std::uint32_t message, std::uintptr_t, std::intptr_t) {
  if (message == kvp::WM_INITDIALOG) shCenterWindow(dialog);
  return 0;
}

// The open-file dialog of documents: false when nothing was chosen.
bool choose_file(RTCInstance* r, HWND owner, std::u16string* path) {
  std::u16string filter = rtc_string(521);
  for (char16_t& c : filter)
    if (c == u'\t') c = 0;
  filter.push_back(0);
  char16_t file[512] = u"*.rtf";
  char16_t title[512] = {};
  const std::u16string caption = rtc_string(520);
  OpenFileName ofn{};
  ofn.owner = owner;
  ofn.filter = filter.c_str();
  ofn.file = file;
  ofn.max_file = 512;
  ofn.file_title = title;
  ofn.max_file_title = 512;
  ofn.initial_dir = u"*.rtf";
  ofn.title = caption.c_str();
  ofn.flags = 0x420;
  ofn.def_ext = u"rtf";
  ofn.instance = r->hinstLibrary;
  ofn.hook = &CALLBACK_center;
  if (!osFileGetOpenFileName(&ofn)) return false;
  *path = file;
  return true;
}

std::int32_t file_type(const std::u16string& path) {
  char16_t ext[4] = {};
  RTC_GetExtension(path.c_str(), ext);
  kvp::text::char_lower(ext);
  const std::u16string_view e = ext;
  return e == u"rtf" ? 3 : e == u"htm" ? 7 : e == u"doc" ? 8 : 1;
}

}  // namespace

std::int32_t rtc_paste_to_parent(HWND window) {
  const HWND parent = window ? usr::get_parent(window) : nullptr;
  if (!parent) return 0;
  std::u16string cls = usr::get_class_name(parent);
  for (char16_t& c : cls) c = kvp::text::char_upper(c);
  if (cls.find(u"KVRICHTEXT") == std::u16string::npos) return 0;
  usr::send_message(parent, kvp::WM_PASTE, 0, 0);
  return 1;
}

LRESULT rtc_context_menu(HWND control, RTCInstance* r, LPARAM position) {
  CKVTxTextCtl* t = r->textHost;
  auto menu = static_cast<HMENU>(r->hPopupMenu);
  if (!menu) return 0;
  usr::Point at{static_cast<std::int16_t>(position & 0xFFFF), static_cast<std::int16_t>((position >> 16) & 0xFFFF)};
  const std::int32_t part = t->GetHeaderFooterAtInputPos();
  if ((part == 1 || part == 16) && r->hwndText) usr::client_to_screen(r->hwndText, &at);
  const bool inField = in_input_field(r);
  usr::enable_menu_item(menu, kInsertFile, r->displayOnly || inField ? kvp::MF_GRAYED : kvp::MF_ENABLED);
  rtc_with_focus_moved(r, [&] {
    const bool selected = t->GetCanCopy();
    usr::enable_menu_item(menu, kCut, selected ? kvp::MF_ENABLED : kvp::MF_GRAYED);
    usr::enable_menu_item(menu, kCopy, selected ? kvp::MF_ENABLED : kvp::MF_GRAYED);
    usr::enable_menu_item(menu, kDelete, selected || inField ? kvp::MF_ENABLED : kvp::MF_GRAYED);
    usr::enable_menu_item(menu, kPaste, t->GetCanPaste() ? kvp::MF_ENABLED : kvp::MF_GRAYED);
  });
  return usr::track_popup_menu(menu, kvp::TPM_RIGHTBUTTON, at.x, at.y, 0, control, nullptr);
}

LRESULT rtc_menu_command(HWND control, RTCInstance* r, std::uint32_t command) {
  CKVTxTextCtl* t = r->textHost;
  switch (command) {
    case kDelete: {
      const std::int32_t id = rtc_if_caret_field(r);
      if (id >= 10) {
        if (r->painterContext) {
          char16_t* name = rtc_if_plain_name(r, id);
          rtc_painter_call(r, KRP_DELETE_COMPUTE, name);
          rtc_pool_free(r, name);
        }
        t->SetFieldCurrent(t->GetFieldAtInputPos());
        RTC_IFDeleteCurrent(control);
      } else {
        rtc_with_focus_moved(r, [&] { t->Clip(4); });
      }
      rtc_painter_call(r, KRP_REDO_VIEW);
      return 1;
    }
    case kCut:
    case kCopy:
      rtc_with_focus_moved(r, [&] { t->Clip(command == kCut ? 1 : 2); });
      return 1;
    case kPaste:
      rtc_with_focus_moved(r, [&] {
        if (!rtc_paste_to_parent(t->m_hWnd)) t->Clip(3);
      });
      if (r->painterContext) RTC_IFRebuild(control, 1, 0);
      return 1;
    case kHeadFoot: return RTC_ShowHeadFoot(control, 0, 1);
    case kProperties: {
      usr::release_capture();
      const std::int32_t answer = rtc_properties(control, r, true);
      rtc_painter_call(r, KRP_REDO_VIEW);
      return answer;
    }
    case kInsertFile: {
      usr::release_capture();
      std::u16string path;
      if (choose_file(r, control, &path)) RTC_InsertDocument(control, path.c_str(), 0, file_type(path));
      rtc_painter_call(r, KRP_REDO_VIEW);
      return 0;
    }
    case kFind:
    case kFindNext:
    case kFindPrevious: return RTC_FindCommand(r, static_cast<std::int32_t>(command));
    case kReplace: return RTC_ReplaceDialog(r);
    case kScroll: return RTC_Scroll(control, 10);
    case kNextPage: return RTC_ScrollNextPage(control);
    case kNextRow: return RTC_ScrollNextRow(control);
    default: return 0;
  }
}
