/*
 * Shows an engine message in a modal dialog whose template is built in memory. rpShowMessageBox
 * first checks whether messages are suppressed, then disables the report's top-level window and
 * passes the instance and text to the dialog in a record. The dialog procedure reads that record
 * at initialisation, to choose between two controls and set the caption. The record and the
 * template bytes are locals of rpShowMessageBox, so they must outlast the modal call that uses
 * them.
 */
#include "engine/expr/util/rpmsgbox.h"

#include <string>

#include "base/render/winutil.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/util/rphelpers.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"

namespace {

// The window class is given by its atom, not by a name. Each item starts visible, so the dialog
// procedure has to hide the one it does not need.
kvp::usr::DialogItemTemplate item(std::uint16_t atom, std::uint32_t id, std::uint32_t style, std::int16_t x,
                                  std::int16_t y, std::int16_t cx, std::int16_t cy, const char16_t* title) {
  kvp::usr::DialogItemTemplate i;
  i.style = kvp::WS_CHILD | kvp::WS_VISIBLE | style;
  i.x = x;
  i.y = y;
  i.cx = cx;
  i.cy = cy;
  i.id = id;
  i.className.isId = true;
  i.className.id = atom;
  i.title.name = title;
  return i;
}

}  // namespace

std::vector<std::uint8_t> rpMessageBoxTemplate() {
  kvp::usr::DialogTemplate t;
  t.style = kvp::WS_POPUP | kvp::WS_CAPTION | kvp::WS_SYSMENU | kvp::DS_MODALFRAME | kvp::DS_SETFONT;
  t.cx = 257;
  t.cy = 92;
  t.title = u"Rowpane Error";
  t.pointSize = 8;
  t.face = u"Tahoma";
  t.items.push_back(item(kvp::kAtomButton, RP_MSGBOX_OK, kvp::BS_DEFPUSHBUTTON | kvp::WS_TABSTOP, 100, 65, 44, 16, u"OK"));
  t.items.push_back(item(kvp::kAtomEdit, RP_MSGBOX_EDIT,
                         kvp::ES_MULTILINE | kvp::ES_READONLY | kvp::WS_VSCROLL | kvp::WS_BORDER, 12, 12, 233, 45, u""));
  // It has the same rectangle as the edit control above, so one of the two must be hidden.
  t.items.push_back(item(kvp::kAtomStatic, RP_MSGBOX_STATIC, 0, 12, 12, 233, 45, u""));
  return kvp::usr::build_dialog_template(t);
}

std::intptr_t rpMessageBoxDlgProc(kvp::HWND dialog, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  switch (message) {
    case kvp::WM_INITDIALOG: {
      const auto* record = reinterpret_cast<const RPMessageBoxRecord*>(lParam);
      // A missing record or text becomes an empty string, which counts as short.
      const char16_t* text = record && record->text ? record->text : u"";
      // 100 characters still go to the static control, 101 to the edit control.
      const bool shortText = std::char_traits<char16_t>::length(text) <= RP_MSGBOX_SHORT_TEXT;
      kvp::usr::set_dlg_item_text(dialog, shortText ? RP_MSGBOX_STATIC : RP_MSGBOX_EDIT, text);
      kvp::usr::show_window(kvp::usr::get_dlg_item(dialog, shortText ? RP_MSGBOX_EDIT : RP_MSGBOX_STATIC), kvp::SW_HIDE);
      if (record && record->instance && record->instance->messageTitle)
        kvp::usr::set_window_text(dialog, record->instance->messageTitle);
      shCenterWindow(dialog);
      return 1;
    }
    case kvp::WM_COMMAND:
      // The low word holds the control's id and the high word a notification code, hence the mask.
      if ((wParam & 0xFFFF) == RP_MSGBOX_OK) kvp::usr::end_dialog(dialog, 1);
      return 1;
    default:
      return 0;
  }
}

void rpShowMessageBox(RPInstance* r, const char16_t* text) {
  if (!r) return;
  if (r->session && rpEngineServices().SessionNoUserInterface(r->session)) return;
  if (r->optionFlags & 0x80u) return;  // the instance suppresses its messages
  RPCursor wait;
  // Without a report window the box has no owner, and nothing is disabled or enabled again.
  kvp::HWND top = r->window ? rpGetTopLevelParent(static_cast<kvp::HWND>(r->window), true) : nullptr;
  if (top) kvp::usr::enable_window(top, false);
  const std::vector<std::uint8_t> bytes = rpMessageBoxTemplate();
  RPMessageBoxRecord record{r, text};
  kvp::usr::dialog_box_indirect_param(nullptr, bytes.data(), bytes.size(), top, rpMessageBoxDlgProc,
                                      reinterpret_cast<kvp::LPARAM>(&record));
  if (top) kvp::usr::enable_window(top, true);
}
