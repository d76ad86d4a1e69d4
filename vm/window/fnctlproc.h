#pragma once
// The shape every control procedure shares and the per-class default
// procedures that end its messages on the common event road: the token of
// the message (the message map for 0 to 1023, a class's map of messages
// that scripts send for WM_USER + n), its event run, and the native class's
// procedure called unless the script handled the message.
//
// The common control handling (FN_CtlCommonProc) sees every message a
// procedure does not treat itself; while the window layer is busy it
// handles nothing but the release of the record at WM_NCDESTROY, so that
// messages only reach the native procedure.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

extern "C" {

// Non-zero when the common control handling handled the message.
KVVM_API kvp::LRESULT FN_CtlCommonProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

KVVM_API kvp::LRESULT FN_CtlMsgToEvent(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_AnimationDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                          kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_InkEditDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_InkPictureDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                           kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_EditDefProc(kvp::WNDPROC finish, kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                     kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_ProgressBarDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                            kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_RichTextDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_ScrollBarDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_TrackBarDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_MonthCalendarDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                              kvp::LPARAM lParam);
KVVM_API kvp::LRESULT FN_DatePickerDefProc(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                           kvp::LPARAM lParam);

}  // extern "C"

namespace kvvm::fn {

// The maps of messages that scripts send (FN_SysEvtFromSent): none, buttons,
// Rowpane controls, drop-down lists, edits, list boxes.
enum : std::int32_t { FN_SENT_NONE = 0, FN_SENT_BUTTON = 1, FN_SENT_ROWPANE = 2, FN_SENT_COMBO = 3, FN_SENT_EDIT = 4,
                      FN_SENT_LISTBOX = 5 };
// The token of a message: the message map below 1024, the sent map of the
// class for WM_USER + n; FN_TOKEN_NONE otherwise.
std::uint16_t ctl_token(std::uint32_t message, std::int32_t sentMap);
// The common road with a class's map and native procedure.
kvp::LRESULT ctl_road(kvp::WNDPROC finish, std::int32_t sentMap, kvp::HWND window, std::uint32_t message,
                      kvp::WPARAM wParam, kvp::LPARAM lParam);
// The steps of the shape: WM_MOVE, WM_SIZE and WM_SHOWWINDOW synchronise,
// WM_SETFOCUS and WM_KILLFOCUS send the focus codes (0: none), WM_GETOBJECT
// annotates the control. True when the message was one of these.
bool ctl_shape(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam,
               std::uint32_t focusIn, std::uint32_t focusOut);

}  // namespace kvvm::fn
