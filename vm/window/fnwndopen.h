#pragma once
// Script windows from Open to their destruction: the choice of parent by
// window type, the creation handler (controls, tab pages, tab chain, menu,
// toolbar, micro-help bar), showing (foreground, show command,
// transparency, open animation), the nested loop of a response window, MDI
// sheets, erasing, scrolling, the tooltip window, closing and destruction
// with the loop ends it causes.
//
// Everything runs on the task's thread. Opens answer 1 or -1.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/ctldata.h"
#include "platform/gdi/types.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

// Fields of a window's run-time block (FN_WINDOW_RUN) kept by these parts,
// after those of fnactobj.h.
enum : std::uint32_t {
  FN_WINRUN_FOCUS = 3,           // the control that had the focus last
  FN_WINRUN_FIRST_CONTROL = 4,   // first window of the tab chain
  FN_WINRUN_TOOLBAR = 5,         // the window's toolbar manager
  FN_WINRUN_MENU = 6,            // menu handle
  FN_WINRUN_ACCEL = 7,           // accelerator table
  FN_WINRUN_WINDOW_MENU = 8,     // the "Window" submenu
  FN_WINRUN_TOOLTIP = 9,         // tooltip window
  FN_WINRUN_HELP_WINDOW = 10,    // micro-help bar
  FN_WINRUN_HELP_TEXT = 11,      // micro-help text buffer (129 characters)
  FN_WINRUN_HELP_FONT = 12,      // micro-help font
  FN_WINRUN_HELP_HEIGHT = 13,    // micro-help bar height in pixels
  FN_WINRUN_COUNTED = 14,        // counted for loops (set when shown)
  FN_WINRUN_MENU_SETTING = 15,   // the menu bar is being set
  FN_WINRUN_HSCROLL = 16,        // packed {position (low 16 bits), maximum (high 16 bits)}
  FN_WINRUN_VSCROLL = 17,
  FN_WINRUN_HLINE = 18,          // pixels per line, horizontally and vertically
  FN_WINRUN_VLINE = 19,
  FN_WINRUN_HPAGE = 20,          // pixels per page
  FN_WINRUN_VPAGE = 21,
  FN_WINRUN_CANCEL = 22,         // the cancel button's window
  FN_WINRUN_DEFAULT = 23,        // the current default button's window
  FN_WINRUN_INITIAL_DEFAULT = 24,
  // Of a form a host runs in its own frame (FN_RunForm): the host's
  // window-information value.
  FN_WINRUN_HOST_INFO = 31,
  // Of an MDI frame: the sheet whose toolbar renderer the frame's toolbar
  // manager draws with (the manager's own then waits in that sheet's
  // renderer property).
  FN_WINRUN_RENDERER_SHEET = 34,
};

// The window property that keeps a sheet's toolbar renderer.
constexpr char16_t FN_TOOLBAR_RENDERER_PROPERTY[] = u"KV_CONTEMPORARYTOOLBAR_RENDERER";

// Window kinds of the run-time block.
enum : std::int32_t { FN_KIND_MAIN = 0, FN_KIND_CHILD = 1, FN_KIND_POPUP = 2, FN_KIND_RESPONSE = 3, FN_KIND_FRAME = 4,
                      FN_KIND_SHEET = 5 };

// The creation block a window's creator hands to its creation handler:
// kept by FN_WndOpen while it has the window created, the lParam of the MDI
// creation record for a sheet.
struct FN_WND_CREATE_BLOCK {
  CTLDATA* record;              // the window's filled record
  // Gives the "Window" submenu of a window whose creator builds its menu
  // itself; null: the window's menu object is attached.
  kvp::HMENU (*menuCallback)(ob_this* session, kvp::HWND window, void* data);
  void* menuData;
  std::int32_t windowMenuPosition;  // -1: the second-last item's submenu
  std::int32_t arrangeOpen;         // a sheet opened arranged (modes 0 and 1)
  // Set by the creation handler once the window list holds the record: a
  // window destroyed during its creation has taken its record with it.
  std::int32_t attached;
  // Of a form a host runs in its own frame: the host window it takes the
  // place of and the host's menu-information value, handed to the menu
  // builder with the window's menu; none otherwise.
  kvp::HWND hostWindow;
  std::uintptr_t menuInfo;
};

// Dialog ids: controls from 1000 upward, the MDI client 2000.
constexpr std::int32_t FN_FIRST_CONTROL_ID = 1000;
constexpr std::int32_t FN_MDI_CLIENT_ID = 2000;

extern "C" {

KVVM_API std::int32_t FN_WndOpen(ob_this* session, OB_OBJECT* window, kvp::HWND parent);
// Arrange modes: 0 cascaded, 1 layered, 2 original.
KVVM_API std::int32_t FN_WndOpenSheet(ob_this* session, OB_OBJECT* window, kvp::HWND frame,
                                      std::int32_t windowMenuPosition, std::int32_t arrange);
// The creation handler: 1, or 0 when the controls could not be made (the
// window is then destroyed).
KVVM_API std::int32_t FN_WndCreated(kvp::HWND window, FN_WND_CREATE_BLOCK* block);
KVVM_API void FN_WndShowAfterCreate(ob_this* session, CTLDATA* record);
KVVM_API void FN_WndShow(ob_this* session, kvp::HWND window);
KVVM_API std::int32_t FN_WndEraseBkgnd(ob_this* session, CTLDATA* record, kvp::HDC dc);
KVVM_API void FN_WndClose(kvp::HWND window);
KVVM_API std::int32_t FN_WndDestroyed(kvp::HWND window);
KVVM_API kvp::HWND FN_CtlBuildTabChain(ob_this* session, kvp::HWND window);
KVVM_API void FN_WndSetLastFocus(kvp::HWND control);
KVVM_API std::int32_t FN_TabCreatePages(ob_this* session, kvp::HWND window, CTLDATA* record);
KVVM_API kvp::HWND FN_CtlCreateTooltip(kvp::HWND window);
// WM_HSCROLL (bar 0) and WM_VSCROLL (bar 1) of a window or user object:
// the scroll code, the thumb position. A user object keeps its scroll state
// in fields 4 to 9 of its run-time block.
KVVM_API void FN_WndScroll(ob_this* session, kvp::HWND window, std::int32_t bar, std::int32_t code,
                           std::int32_t thumb);
KVVM_API void FN_WndSetScrollRanges(ob_this* session, CTLDATA* record);
// The creation set-up of a runtime window at WM_CREATE: 1 when it
// succeeded, 0 when the window must not be made, -1 for a window made
// outside an open (no creation block: a plain window).
KVVM_API std::int32_t FN_WndCreateSetup(kvp::HWND window, kvp::LPARAM createStruct);
// The remembered focus given back when it is a live window inside the
// window that does not have the focus.
KVVM_API void FN_WndRestoreFocus(kvp::HWND window);
// A sheet that became the active one: the frame's menu and toolbars follow.
KVVM_API void FN_WndMdiActivate(kvp::HWND sheet);
// The large icon of a minimized window centred in its client area.
KVVM_API void FN_WndPaintIcon(kvp::HWND window, kvp::HDC dc);

}  // extern "C"

// The "UseTabInitEvent" setting of section "kv", read once.
bool FN_UseTabInitEvent();
// The next dialog id from 1000 that no child of the parent holds
// (wrapping at 65535 back to 1000 and passing 2000): 0 when none is free.
std::int32_t FN_WndNextDialogId(kvp::HWND parent, std::int32_t* next);

namespace kvvm::fn {

// What opening a window needs of control creation, the menu builder, the
// toolbar manager, tab controls and DDE. Control creation defaults to the
// real FN_CtlCreate, FN_CtlCreateAll, FN_CtlResCreate and
// FN_NormalizeWindowSize, the loop to FN_MainLoop; the defaults of work not
// built report that they are missing and fail: no menu is attached, no
// toolbar made, no tab resized; DDE conversations are ended by the DDE
// built-ins where they are linked.
// X(entry, type, default, kind); the defaults are fnwndopen.cpp's.
#define KV_FN_WND_SEAMS(X)                                                                                           \
  /* FN_CtlCreate: 1 when the record's window exists afterwards. The window's */                                     \
  /* creation handler finds the opener's creation block (FN_WndOpen keeps it */                                      \
  /* for the call). */                                                                                               \
  X(ctl_create, std::int32_t(ob_this* session, CTLDATA* record, kvp::HWND parent), FN_CtlCreate, KV_SEAM_REAL)       \
  /* FN_CtlCreateAll: the first record of the container's controls, null */                                          \
  /* for none, (CTLDATA*)-1 on failure. */                                                                           \
  X(ctl_create_all, CTLDATA*(ob_this* session, OB_OBJECT* container, kvp::HWND parent),                              \
    FN_CtlCreateAll, KV_SEAM_REAL)                                                                                   \
  X(ctl_res_create, void(ob_this* session, CTLDATA* record), FN_CtlResCreate, KV_SEAM_REAL)                          \
  /* FN_NormalizeWindowSize (direction 0 subtracts the frame metrics). */                                            \
  X(normalize_window_size,                                                                                           \
    void(std::uint32_t style, std::uint32_t exStyle, std::int32_t* width, std::int32_t* height, std::int32_t menu,   \
         std::int32_t direction),                                                                                    \
    FN_NormalizeWindowSize, KV_SEAM_REAL)                                                                            \
  /* FN_WndAttachMenu: the window's menu bar (null without a menu) and its */                                        \
  /* accelerator table. */                                                                                           \
  X(attach_menu,                                                                                                     \
    kvp::HMENU(ob_this* session, kvp::HWND window, CTLDATA* record, const FN_WND_CREATE_BLOCK* creator, void** accel), \
    d_attach_menu, KV_SEAM_WEAK(FN_WndAttachMenu, "the menu builder is not in the program"))                         \
  /* The toolbar manager: made with its height, showing text and tips; */                                            \
  /* sized; ended. */                                                                                                \
  X(toolbar_init, void*(ob_this* session, kvp::HWND window, std::int32_t height, bool text, bool tips),              \
    d_toolbar_init, KV_SEAM_WEAK(FN_ToolBarInit, "the toolbar manager is not in the program"))                       \
  X(toolbar_size, void(ob_this* session, kvp::HWND window, std::int32_t flags),                                      \
    d_toolbar_size, KV_SEAM_WEAK(FN_ToolBarSize, "the toolbar manager is not in the program"))                       \
  X(toolbar_uninit, void(ob_this* session, kvp::HWND window),                                                        \
    d_toolbar_uninit, KV_SEAM_WEAK(FN_ToolBarUninit, "the toolbar manager is not in the program"))                   \
  /* FN_TabResize of a tab control. */                                                                               \
  X(tab_resize, void(ob_this* session, CTLDATA* record),                                                             \
    d_tab_resize, KV_SEAM_WEAK(FN_TabResize, "the window built-ins are not in the program"))                         \
  /* FN_DdeTerminateAll: ends the DDE conversations of a closing window. */                                          \
  X(dde_terminate_all, void(ob_this* session, kvp::HWND window),                                                     \
    d_dde_terminate_all, KV_SEAM_WEAK(FN_DdeTerminateAll, "the DDE built-ins are not in the program"))               \
  /* The library manager's runtime work unit is stopped before a response */                                         \
  /* window's loop (LMI_StopRuntimeWorkUnit). */                                                                     \
  X(stop_work_unit, void(ob_this* session), d_stop_work_unit, KV_SEAM_REAL)                                          \
  /* FN_MainLoop: the nested loop of a response window. */                                                           \
  X(main_loop, std::int32_t(ob_this* session), FN_MainLoop, KV_SEAM_REAL)

struct WndSeams {
  KV_FN_WND_SEAMS(KV_SEAM_MEMBER)
};
const WndSeams& default_wnd_seams();
const WndSeams& wnd_seams();
const WndSeams* install_wnd_seams(const WndSeams* table);  // null restores the defaults

// The window-run field of a window's record, null without a window block.
std::uintptr_t* win_field(CTLDATA* record, std::uint32_t field);
// The window itself is forgotten as a thread's foreground window (tests).
void reset_foreground_flag();

}  // namespace kvvm::fn
