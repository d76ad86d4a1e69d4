#pragma once
// The class procedure of the runtime's script windows ("FNWND3120" and
// "FNWNS3120"): a window's messages become its script events, the object's
// attributes follow what the user does, and the window-level services run
// here: activation and the remembered focus, closing with the close query,
// MDI frames and sheets, menus, help, the keyboard's default and cancel
// buttons and the painting of the background behind transparent controls.
// Messages not treated here take the common event road with FN_WndProc as
// the procedure that finishes them.
//
// Everything runs on the thread that owns the window.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct CTLDATA;

// Fields of a window's run-time block kept by the window procedure, after
// those of fnwndopen.h.
enum : std::uint32_t {
  FN_WINRUN_OPENING = 25,         // set at WM_CREATE for every window type but response
  FN_WINRUN_OPEN_EVENT = 26,      // 1 while the window's open event runs
  FN_WINRUN_NO_RESIZE_EVENT = 27, // non-zero: WM_SIZE fires no resize event
  FN_WINRUN_IN_CLOSE_QUERY = 28,  // the close query runs
  FN_WINRUN_INPLACE_CONTROL = 29, // the OLE control of the window active in place
};

// The runtime's private window messages (0x808, the posted routine call,
// is FN_WM_POSTED_ROUTINE of fnrun.h).
enum : std::uint32_t {
  FN_WM_FOCUS = 0x800,
  FN_WM_DRAGDROP = 0x801,
  FN_WM_DRAGENTER = 0x802,
  FN_WM_DRAGLEAVE = 0x803,
  FN_WM_DRAGWITHIN = 0x804,
  FN_WM_POSTED_EVENT = 0x805,
  FN_WM_REDRAW_MENU = 0x80A,
  FN_WM_DESTROY_MENU = 0x80B,
  FN_WM_PAINT_BACKGROUND = 0x80C,
  FN_WM_OVERLAP_CHANGED = 0x80D,
  FN_WM_REPAINT = 0x80E,
};

// The help request of WM_HELP (the long parameter).
struct FN_HELPINFO {
  std::uint32_t size;
  std::int32_t contextType;  // 1 a window or control, 2 a menu item
  std::int32_t controlId;
  void* itemHandle;
  std::uintptr_t contextId;
  kvp::gdi::Point mousePos;
};
constexpr std::int32_t FN_HELPINFO_WINDOW = 1;
constexpr std::int32_t FN_HELPINFO_MENUITEM = 2;

extern "C" {

KVVM_API kvp::LRESULT FN_WindowWnd(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);

// 1 for WM_MOUSEMOVE and WM_NCMOUSEMOVE when a button is held or the screen
// position differs from the last one seen on this thread (the first always).
KVVM_API std::int32_t FN_MouseMoved(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam);
// The tick of the last user input, while the run's idle timer is active.
KVVM_API void FN_NoteUserInput(kvp::HWND window);
// Enter presses the window's default button, Escape its cancel button
// (enabled and visible, Ctrl not held): 1 when one was pressed.
KVVM_API std::int32_t FN_WndDefaultButtonKey(kvp::HWND window, std::uint32_t key);
// Sends WM_CLOSE to the open drop-down window of the window's toolbar
// record, and forgets it.
KVVM_API void FN_ToolBarClosePopup(kvp::HWND window);
// Closes the drop-down lists among the window's controls.
KVVM_API void FN_CloseDropDowns(kvp::HWND window);
// The background of the window and of the controls beneath a control,
// painted into a device context placed at the control (0x80C).
KVVM_API void FN_WndPaintBehind(kvp::HWND window, kvp::HDC dc, kvp::HWND control);
// Posts 0x80E to the controls above a control that overlap it (0x80D).
KVVM_API void FN_WndOverlapChanged(kvp::HWND window, kvp::HWND control);

}  // extern "C"

namespace kvvm::fn {
// The process-wide settings read again on their next use (tests).
void reset_window_proc_settings();
}  // namespace kvvm::fn
