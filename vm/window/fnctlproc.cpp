// The control procedures' shape and the per-class default procedures.
#include "vm/window/fnctlproc.h"

#include "vm/window/fnactobj.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnmsgmap.h"
#include "vm/window/fnsync.h"

namespace kvvm::fn {

std::uint16_t ctl_token(std::uint32_t message, std::int32_t sentMap) {
  if (message < 0x400) return FN_SysEvtFromMsg(message);
  return sentMap != FN_SENT_NONE ? FN_SysEvtFromSent(sentMap, message) : FN_TOKEN_NONE;
}

kvp::LRESULT ctl_road(kvp::WNDPROC finish, std::int32_t sentMap, kvp::HWND window, std::uint32_t message,
                      kvp::WPARAM wParam, kvp::LPARAM lParam) {
  return FN_CtlProcessMessage(finish, window, message, wParam, lParam, ctl_token(message, sentMap));
}

bool ctl_shape(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam, std::uint32_t focusIn,
               std::uint32_t focusOut) {
  switch (message) {
    case kvp::WM_MOVE: FN_WndSyncPosition(window, 6, 7); return true;
    case kvp::WM_SIZE: FN_WndSyncSize(window, 8, 9); return true;
    case kvp::WM_SHOWWINDOW: FN_WndSyncVisible(window, 2, wParam ? 1 : 0); return true;
    case kvp::WM_SETFOCUS:
      if (focusIn) FN_CtlNotifyCommand(window, focusIn);
      return true;
    case kvp::WM_KILLFOCUS:
      if (focusOut) FN_CtlNotifyCommand(window, focusOut);
      return true;
    case kvp::WM_GETOBJECT: evt_seams().get_accessible(window, lParam); return true;
    default: return false;
  }
}

}  // namespace kvvm::fn

using kvvm::fn::ctl_road;

extern "C" {

kvp::LRESULT FN_CtlCommonProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  CTLDATA* r = FN_GetCtlData(window);
  if (!r) return 0;
  // A busy window layer leaves the message to the native procedure.
  FnTaskState* task = FN_WndGetRuntime(window);
  if (message != kvp::WM_NCDESTROY && task && task->eventsSuspended) return 0;
  return kvvm::fn::evt_seams().common_body(window, message, wParam, lParam);
}

kvp::LRESULT FN_CtlMsgToEvent(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_CHECKBOX), kvvm::fn::FN_SENT_BUTTON, w, m, wp, lp);
}
kvp::LRESULT FN_AnimationDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_ANIMATION), kvvm::fn::FN_SENT_BUTTON, w, m, wp, lp);
}
kvp::LRESULT FN_InkEditDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_INKEDIT), kvvm::fn::FN_SENT_BUTTON, w, m, wp, lp);
}
kvp::LRESULT FN_InkPictureDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_INKPICTURE), kvvm::fn::FN_SENT_BUTTON, w, m, wp, lp);
}
kvp::LRESULT FN_EditDefProc(kvp::WNDPROC finish, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(finish, kvvm::fn::FN_SENT_EDIT, w, m, wp, lp);
}
kvp::LRESULT FN_ProgressBarDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_HPROGRESSBAR), kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}
kvp::LRESULT FN_RichTextDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_RICHTEXTEDIT), kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}
kvp::LRESULT FN_ScrollBarDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_HSCROLLBAR), kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}
kvp::LRESULT FN_TrackBarDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_HTRACKBAR), kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}
kvp::LRESULT FN_MonthCalendarDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_MONTHCALENDAR), kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}
kvp::LRESULT FN_DatePickerDefProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return ctl_road(FN_CtlNativeProc(FN_CLASS_DATEPICKER), kvvm::fn::FN_SENT_NONE, w, m, wp, lp);
}

}  // extern "C"
