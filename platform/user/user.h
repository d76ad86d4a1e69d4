#pragma once
// The headless window manager: atoms and registered messages, window classes,
// windows (a tree under the desktop, hidden unless shown), window longs and
// properties, positions and the non-client frame, the default window
// procedure, and one message queue per thread (send within and across
// threads, post, peek, get, dispatch, WM_QUIT).
//
// Window handles are 32-bit values from a table: (slot + 1) << 16 with a
// 16-bit generation in the low word, so they are never 0, 0xFFFF or -1..-3,
// and a handle whose window has gone fails with ERROR_INVALID_WINDOW_HANDLE.
// A window belongs to the thread that created it; its messages go to that
// thread's queue. A thread's queue is made the first time the thread posts,
// peeks, waits or creates a window, and goes with the thread, together with
// the thread's windows and timers.
//
// Procedures are always called without any lock of the manager held: a
// procedure may create, move or destroy windows (its own included) and send
// to any window. A window destroyed while one of its messages is being
// handled stays valid memory until that call returns; later calls with its
// handle fail with ERROR_INVALID_WINDOW_HANDLE.
//
// Timers (timer.h), focus, capture and key state (input.h), update regions
// and painting (paint.h), scroll bars (scroll.h) and the modal loop
// (modal.h) have headers of their own.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"

namespace kvp {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = std::uint16_t;
using HINSTANCE = HMODULE;
using HMENU = void*;
using WNDPROC = LRESULT (*)(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// Special window handles.
inline HWND const HWND_TOP = nullptr;
inline HWND const HWND_BOTTOM = reinterpret_cast<HWND>(std::intptr_t{1});
inline HWND const HWND_TOPMOST = reinterpret_cast<HWND>(std::intptr_t{-1});
inline HWND const HWND_NOTOPMOST = reinterpret_cast<HWND>(std::intptr_t{-2});
inline HWND const HWND_MESSAGE = reinterpret_cast<HWND>(std::intptr_t{-3});
inline HWND const HWND_BROADCAST = reinterpret_cast<HWND>(std::intptr_t{0xFFFF});

// ---- Messages ------------------------------------------------------------------
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CREATE = 0x0001;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_MOVE = 0x0003;
constexpr std::uint32_t WM_SIZE = 0x0005;
constexpr std::uint32_t WM_ACTIVATE = 0x0006;
constexpr std::uint32_t WM_SETFOCUS = 0x0007;
constexpr std::uint32_t WM_KILLFOCUS = 0x0008;
constexpr std::uint32_t WM_ENABLE = 0x000A;
constexpr std::uint32_t WM_SETREDRAW = 0x000B;
constexpr std::uint32_t WM_SETTEXT = 0x000C;
constexpr std::uint32_t WM_GETTEXT = 0x000D;
constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr std::uint32_t WM_PAINT = 0x000F;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUERYENDSESSION = 0x0011;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_QUERYOPEN = 0x0013;
constexpr std::uint32_t WM_ERASEBKGND = 0x0014;
constexpr std::uint32_t WM_SYSCOLORCHANGE = 0x0015;
constexpr std::uint32_t WM_ENDSESSION = 0x0016;
constexpr std::uint32_t WM_SHOWWINDOW = 0x0018;
constexpr std::uint32_t WM_SETTINGCHANGE = 0x001A;
constexpr std::uint32_t WM_WININICHANGE = 0x001A;
constexpr std::uint32_t WM_DEVMODECHANGE = 0x001B;
constexpr std::uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr std::uint32_t WM_FONTCHANGE = 0x001D;
constexpr std::uint32_t WM_TIMECHANGE = 0x001E;
constexpr std::uint32_t WM_CANCELMODE = 0x001F;
constexpr std::uint32_t WM_SETCURSOR = 0x0020;
constexpr std::uint32_t WM_MOUSEACTIVATE = 0x0021;
constexpr std::uint32_t WM_CHILDACTIVATE = 0x0022;
constexpr std::uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr std::uint32_t WM_PAINTICON = 0x0026;
constexpr std::uint32_t WM_ICONERASEBKGND = 0x0027;
constexpr std::uint32_t WM_NEXTDLGCTL = 0x0028;
constexpr std::uint32_t WM_DRAWITEM = 0x002B;
constexpr std::uint32_t WM_MEASUREITEM = 0x002C;
constexpr std::uint32_t WM_DELETEITEM = 0x002D;
constexpr std::uint32_t WM_VKEYTOITEM = 0x002E;
constexpr std::uint32_t WM_CHARTOITEM = 0x002F;
constexpr std::uint32_t WM_SETFONT = 0x0030;
constexpr std::uint32_t WM_GETFONT = 0x0031;
constexpr std::uint32_t WM_QUERYDRAGICON = 0x0037;
constexpr std::uint32_t WM_COMPAREITEM = 0x0039;
constexpr std::uint32_t WM_GETOBJECT = 0x003D;
constexpr std::uint32_t WM_WINDOWPOSCHANGING = 0x0046;
constexpr std::uint32_t WM_WINDOWPOSCHANGED = 0x0047;
constexpr std::uint32_t WM_COPYDATA = 0x004A;
constexpr std::uint32_t WM_NOTIFY = 0x004E;
constexpr std::uint32_t WM_INPUTLANGCHANGEREQUEST = 0x0050;
constexpr std::uint32_t WM_INPUTLANGCHANGE = 0x0051;
constexpr std::uint32_t WM_HELP = 0x0053;
constexpr std::uint32_t WM_NOTIFYFORMAT = 0x0055;
constexpr std::uint32_t WM_CONTEXTMENU = 0x007B;
constexpr std::uint32_t WM_STYLECHANGING = 0x007C;
constexpr std::uint32_t WM_STYLECHANGED = 0x007D;
constexpr std::uint32_t WM_DISPLAYCHANGE = 0x007E;
constexpr std::uint32_t WM_GETICON = 0x007F;
constexpr std::uint32_t WM_SETICON = 0x0080;
constexpr std::uint32_t WM_NCCREATE = 0x0081;
constexpr std::uint32_t WM_NCDESTROY = 0x0082;
constexpr std::uint32_t WM_NCCALCSIZE = 0x0083;
constexpr std::uint32_t WM_NCHITTEST = 0x0084;
constexpr std::uint32_t WM_NCPAINT = 0x0085;
constexpr std::uint32_t WM_NCACTIVATE = 0x0086;
constexpr std::uint32_t WM_GETDLGCODE = 0x0087;
constexpr std::uint32_t WM_NCMOUSEMOVE = 0x00A0;
constexpr std::uint32_t WM_NCLBUTTONDOWN = 0x00A1;
constexpr std::uint32_t WM_NCLBUTTONUP = 0x00A2;
constexpr std::uint32_t WM_NCLBUTTONDBLCLK = 0x00A3;
constexpr std::uint32_t WM_NCRBUTTONDOWN = 0x00A4;
constexpr std::uint32_t WM_NCRBUTTONUP = 0x00A5;
constexpr std::uint32_t WM_NCRBUTTONDBLCLK = 0x00A6;
constexpr std::uint32_t WM_NCMBUTTONDOWN = 0x00A7;
constexpr std::uint32_t WM_NCMBUTTONUP = 0x00A8;
constexpr std::uint32_t WM_NCMBUTTONDBLCLK = 0x00A9;
constexpr std::uint32_t WM_KEYFIRST = 0x0100;
constexpr std::uint32_t WM_KEYDOWN = 0x0100;
constexpr std::uint32_t WM_KEYUP = 0x0101;
constexpr std::uint32_t WM_CHAR = 0x0102;
constexpr std::uint32_t WM_DEADCHAR = 0x0103;
constexpr std::uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr std::uint32_t WM_SYSKEYUP = 0x0105;
constexpr std::uint32_t WM_SYSCHAR = 0x0106;
constexpr std::uint32_t WM_SYSDEADCHAR = 0x0107;
constexpr std::uint32_t WM_UNICHAR = 0x0109;
constexpr std::uint32_t WM_KEYLAST = 0x0109;
constexpr std::uint32_t WM_INITDIALOG = 0x0110;
constexpr std::uint32_t WM_COMMAND = 0x0111;
constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;
constexpr std::uint32_t WM_TIMER = 0x0113;
constexpr std::uint32_t WM_HSCROLL = 0x0114;
constexpr std::uint32_t WM_VSCROLL = 0x0115;
constexpr std::uint32_t WM_INITMENU = 0x0116;
constexpr std::uint32_t WM_INITMENUPOPUP = 0x0117;
constexpr std::uint32_t WM_MENUSELECT = 0x011F;
constexpr std::uint32_t WM_MENUCHAR = 0x0120;
constexpr std::uint32_t WM_ENTERIDLE = 0x0121;
constexpr std::uint32_t WM_CHANGEUISTATE = 0x0127;
constexpr std::uint32_t WM_UPDATEUISTATE = 0x0128;
constexpr std::uint32_t WM_QUERYUISTATE = 0x0129;
constexpr std::uint32_t WM_CTLCOLORMSGBOX = 0x0132;
constexpr std::uint32_t WM_CTLCOLOREDIT = 0x0133;
constexpr std::uint32_t WM_CTLCOLORLISTBOX = 0x0134;
constexpr std::uint32_t WM_CTLCOLORBTN = 0x0135;
constexpr std::uint32_t WM_CTLCOLORDLG = 0x0136;
constexpr std::uint32_t WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr std::uint32_t WM_CTLCOLORSTATIC = 0x0138;
constexpr std::uint32_t WM_MOUSEFIRST = 0x0200;
constexpr std::uint32_t WM_MOUSEMOVE = 0x0200;
constexpr std::uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr std::uint32_t WM_LBUTTONUP = 0x0202;
constexpr std::uint32_t WM_LBUTTONDBLCLK = 0x0203;
constexpr std::uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr std::uint32_t WM_RBUTTONUP = 0x0205;
constexpr std::uint32_t WM_RBUTTONDBLCLK = 0x0206;
constexpr std::uint32_t WM_MBUTTONDOWN = 0x0207;
constexpr std::uint32_t WM_MBUTTONUP = 0x0208;
constexpr std::uint32_t WM_MBUTTONDBLCLK = 0x0209;
constexpr std::uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr std::uint32_t WM_MOUSEHWHEEL = 0x020E;
constexpr std::uint32_t WM_MOUSELAST = 0x020E;
constexpr std::uint32_t WM_PARENTNOTIFY = 0x0210;
constexpr std::uint32_t WM_ENTERMENULOOP = 0x0211;
constexpr std::uint32_t WM_EXITMENULOOP = 0x0212;
constexpr std::uint32_t WM_SIZING = 0x0214;
constexpr std::uint32_t WM_CAPTURECHANGED = 0x0215;
constexpr std::uint32_t WM_MOVING = 0x0216;
constexpr std::uint32_t WM_MDICREATE = 0x0220;
constexpr std::uint32_t WM_MDIDESTROY = 0x0221;
constexpr std::uint32_t WM_MDIACTIVATE = 0x0222;
constexpr std::uint32_t WM_MDIRESTORE = 0x0223;
constexpr std::uint32_t WM_MDINEXT = 0x0224;
constexpr std::uint32_t WM_MDIMAXIMIZE = 0x0225;
constexpr std::uint32_t WM_MDIGETACTIVE = 0x0229;
constexpr std::uint32_t WM_MDISETMENU = 0x0230;
constexpr std::uint32_t WM_ENTERSIZEMOVE = 0x0231;
constexpr std::uint32_t WM_EXITSIZEMOVE = 0x0232;
constexpr std::uint32_t WM_DROPFILES = 0x0233;
constexpr std::uint32_t WM_MDIREFRESHMENU = 0x0234;
constexpr std::uint32_t WM_MOUSEHOVER = 0x02A1;
constexpr std::uint32_t WM_MOUSELEAVE = 0x02A3;
constexpr std::uint32_t WM_CUT = 0x0300;
constexpr std::uint32_t WM_COPY = 0x0301;
constexpr std::uint32_t WM_PASTE = 0x0302;
constexpr std::uint32_t WM_CLEAR = 0x0303;
constexpr std::uint32_t WM_UNDO = 0x0304;
constexpr std::uint32_t WM_RENDERFORMAT = 0x0305;
constexpr std::uint32_t WM_RENDERALLFORMATS = 0x0306;
constexpr std::uint32_t WM_DESTROYCLIPBOARD = 0x0307;
constexpr std::uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr std::uint32_t WM_PALETTEISCHANGING = 0x0310;
constexpr std::uint32_t WM_PALETTECHANGED = 0x0311;
constexpr std::uint32_t WM_HOTKEY = 0x0312;
constexpr std::uint32_t WM_PRINT = 0x0317;
constexpr std::uint32_t WM_PRINTCLIENT = 0x0318;
constexpr std::uint32_t WM_THEMECHANGED = 0x031A;
constexpr std::uint32_t WM_DDE_FIRST = 0x03E0;
constexpr std::uint32_t WM_DDE_INITIATE = 0x03E0;
constexpr std::uint32_t WM_DDE_TERMINATE = 0x03E1;
constexpr std::uint32_t WM_DDE_ADVISE = 0x03E2;
constexpr std::uint32_t WM_DDE_UNADVISE = 0x03E3;
constexpr std::uint32_t WM_DDE_ACK = 0x03E4;
constexpr std::uint32_t WM_DDE_DATA = 0x03E5;
constexpr std::uint32_t WM_DDE_REQUEST = 0x03E6;
constexpr std::uint32_t WM_DDE_POKE = 0x03E7;
constexpr std::uint32_t WM_DDE_EXECUTE = 0x03E8;
constexpr std::uint32_t WM_USER = 0x0400;
constexpr std::uint32_t WM_APP = 0x8000;
// Registered messages and atoms share this range.
constexpr std::uint32_t MAXINTATOM = 0xC000;

// peek_message flags.
constexpr std::uint32_t PM_NOREMOVE = 0x0000;
constexpr std::uint32_t PM_REMOVE = 0x0001;
constexpr std::uint32_t PM_NOYIELD = 0x0002;

// Queue-status bits (wake masks of msg_wait_for_multiple_objects).
constexpr std::uint32_t QS_KEY = 0x0001;
constexpr std::uint32_t QS_MOUSEMOVE = 0x0002;
constexpr std::uint32_t QS_MOUSEBUTTON = 0x0004;
constexpr std::uint32_t QS_POSTMESSAGE = 0x0008;
constexpr std::uint32_t QS_TIMER = 0x0010;
constexpr std::uint32_t QS_PAINT = 0x0020;
constexpr std::uint32_t QS_SENDMESSAGE = 0x0040;
constexpr std::uint32_t QS_HOTKEY = 0x0080;
constexpr std::uint32_t QS_ALLPOSTMESSAGE = 0x0100;
constexpr std::uint32_t QS_RAWINPUT = 0x0400;
constexpr std::uint32_t QS_MOUSE = QS_MOUSEMOVE | QS_MOUSEBUTTON;
constexpr std::uint32_t QS_INPUT = QS_MOUSE | QS_KEY | QS_RAWINPUT;
constexpr std::uint32_t QS_ALLEVENTS = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
constexpr std::uint32_t QS_ALLINPUT = QS_ALLEVENTS | QS_SENDMESSAGE;

// send_message_timeout flags.
constexpr std::uint32_t SMTO_NORMAL = 0x0000;
constexpr std::uint32_t SMTO_BLOCK = 0x0001;
constexpr std::uint32_t SMTO_ABORTIFHUNG = 0x0002;
constexpr std::uint32_t SMTO_NOTIMEOUTIFNOTHUNG = 0x0008;

// ---- Class styles and class longs ------------------------------------------------
constexpr std::uint32_t CS_VREDRAW = 0x0001;
constexpr std::uint32_t CS_HREDRAW = 0x0002;
constexpr std::uint32_t CS_DBLCLKS = 0x0008;
constexpr std::uint32_t CS_OWNDC = 0x0020;
constexpr std::uint32_t CS_CLASSDC = 0x0040;
constexpr std::uint32_t CS_PARENTDC = 0x0080;
constexpr std::uint32_t CS_NOCLOSE = 0x0200;
constexpr std::uint32_t CS_SAVEBITS = 0x0800;
constexpr std::uint32_t CS_GLOBALCLASS = 0x4000;

constexpr std::int32_t GCLP_MENUNAME = -8;
constexpr std::int32_t GCLP_HBRBACKGROUND = -10;
constexpr std::int32_t GCLP_HCURSOR = -12;
constexpr std::int32_t GCLP_HICON = -14;
constexpr std::int32_t GCLP_HMODULE = -16;
constexpr std::int32_t GCL_CBWNDEXTRA = -18;
constexpr std::int32_t GCL_CBCLSEXTRA = -20;
constexpr std::int32_t GCLP_WNDPROC = -24;
constexpr std::int32_t GCL_STYLE = -26;
constexpr std::int32_t GCW_ATOM = -32;

// ---- Window styles -------------------------------------------------------------
constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
constexpr std::uint32_t WS_TABSTOP = 0x00010000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr std::uint32_t WS_GROUP = 0x00020000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
constexpr std::uint32_t WS_SIZEBOX = 0x00040000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_HSCROLL = 0x00100000;
constexpr std::uint32_t WS_VSCROLL = 0x00200000;
constexpr std::uint32_t WS_DLGFRAME = 0x00400000;
constexpr std::uint32_t WS_BORDER = 0x00800000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_MAXIMIZE = 0x01000000;
constexpr std::uint32_t WS_CLIPCHILDREN = 0x02000000;
constexpr std::uint32_t WS_CLIPSIBLINGS = 0x04000000;
constexpr std::uint32_t WS_DISABLED = 0x08000000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_MINIMIZE = 0x20000000;
constexpr std::uint32_t WS_ICONIC = 0x20000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_CHILDWINDOW = 0x40000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr std::uint32_t WS_POPUPWINDOW = WS_POPUP | WS_BORDER | WS_SYSMENU;

constexpr std::uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
constexpr std::uint32_t WS_EX_NOPARENTNOTIFY = 0x00000004;
constexpr std::uint32_t WS_EX_TOPMOST = 0x00000008;
constexpr std::uint32_t WS_EX_ACCEPTFILES = 0x00000010;
constexpr std::uint32_t WS_EX_TRANSPARENT = 0x00000020;
constexpr std::uint32_t WS_EX_MDICHILD = 0x00000040;
constexpr std::uint32_t WS_EX_TOOLWINDOW = 0x00000080;
constexpr std::uint32_t WS_EX_WINDOWEDGE = 0x00000100;
constexpr std::uint32_t WS_EX_CLIENTEDGE = 0x00000200;
constexpr std::uint32_t WS_EX_CONTEXTHELP = 0x00000400;
constexpr std::uint32_t WS_EX_RIGHT = 0x00001000;
constexpr std::uint32_t WS_EX_RTLREADING = 0x00002000;
constexpr std::uint32_t WS_EX_LEFTSCROLLBAR = 0x00004000;
constexpr std::uint32_t WS_EX_CONTROLPARENT = 0x00010000;
constexpr std::uint32_t WS_EX_STATICEDGE = 0x00020000;
constexpr std::uint32_t WS_EX_APPWINDOW = 0x00040000;
constexpr std::uint32_t WS_EX_LAYERED = 0x00080000;
constexpr std::uint32_t WS_EX_NOINHERITLAYOUT = 0x00100000;
constexpr std::uint32_t WS_EX_LAYOUTRTL = 0x00400000;
constexpr std::uint32_t WS_EX_COMPOSITED = 0x02000000;
constexpr std::uint32_t WS_EX_NOACTIVATE = 0x08000000;

constexpr std::int32_t CW_USEDEFAULT = static_cast<std::int32_t>(0x80000000u);

// Window long indexes; non-negative indexes address the extra bytes.
constexpr std::int32_t GWLP_WNDPROC = -4;
constexpr std::int32_t GWLP_HINSTANCE = -6;
constexpr std::int32_t GWLP_HWNDPARENT = -8;
constexpr std::int32_t GWLP_ID = -12;
constexpr std::int32_t GWL_STYLE = -16;
constexpr std::int32_t GWL_EXSTYLE = -20;
constexpr std::int32_t GWLP_USERDATA = -21;
constexpr std::int32_t GWL_WNDPROC = GWLP_WNDPROC;
constexpr std::int32_t GWL_HINSTANCE = GWLP_HINSTANCE;
constexpr std::int32_t GWL_HWNDPARENT = GWLP_HWNDPARENT;
constexpr std::int32_t GWL_ID = GWLP_ID;
constexpr std::int32_t GWL_USERDATA = GWLP_USERDATA;

// get_window relations.
constexpr std::uint32_t GW_HWNDFIRST = 0;
constexpr std::uint32_t GW_HWNDLAST = 1;
constexpr std::uint32_t GW_HWNDNEXT = 2;
constexpr std::uint32_t GW_HWNDPREV = 3;
constexpr std::uint32_t GW_OWNER = 4;
constexpr std::uint32_t GW_CHILD = 5;
constexpr std::uint32_t GW_ENABLEDPOPUP = 6;
// get_ancestor relations.
constexpr std::uint32_t GA_PARENT = 1;
constexpr std::uint32_t GA_ROOT = 2;
constexpr std::uint32_t GA_ROOTOWNER = 3;

// show_window commands.
constexpr std::int32_t SW_HIDE = 0;
constexpr std::int32_t SW_SHOWNORMAL = 1;
constexpr std::int32_t SW_NORMAL = 1;
constexpr std::int32_t SW_SHOWMINIMIZED = 2;
constexpr std::int32_t SW_SHOWMAXIMIZED = 3;
constexpr std::int32_t SW_MAXIMIZE = 3;
constexpr std::int32_t SW_SHOWNOACTIVATE = 4;
constexpr std::int32_t SW_SHOW = 5;
constexpr std::int32_t SW_MINIMIZE = 6;
constexpr std::int32_t SW_SHOWMINNOACTIVE = 7;
constexpr std::int32_t SW_SHOWNA = 8;
constexpr std::int32_t SW_RESTORE = 9;
constexpr std::int32_t SW_SHOWDEFAULT = 10;
constexpr std::int32_t SW_FORCEMINIMIZE = 11;

// WM_SIZE kinds.
constexpr std::uint32_t SIZE_RESTORED = 0;
constexpr std::uint32_t SIZE_MINIMIZED = 1;
constexpr std::uint32_t SIZE_MAXIMIZED = 2;
constexpr std::uint32_t SIZE_MAXSHOW = 3;
constexpr std::uint32_t SIZE_MAXHIDE = 4;

// set_window_pos flags (SWP_NOCLIENTSIZE and SWP_NOCLIENTMOVE are set in
// WM_WINDOWPOSCHANGED when the client area kept its size or place).
constexpr std::uint32_t SWP_NOSIZE = 0x0001;
constexpr std::uint32_t SWP_NOMOVE = 0x0002;
constexpr std::uint32_t SWP_NOZORDER = 0x0004;
constexpr std::uint32_t SWP_NOREDRAW = 0x0008;
constexpr std::uint32_t SWP_NOACTIVATE = 0x0010;
constexpr std::uint32_t SWP_FRAMECHANGED = 0x0020;
constexpr std::uint32_t SWP_SHOWWINDOW = 0x0040;
constexpr std::uint32_t SWP_HIDEWINDOW = 0x0080;
constexpr std::uint32_t SWP_NOCOPYBITS = 0x0100;
constexpr std::uint32_t SWP_NOOWNERZORDER = 0x0200;
constexpr std::uint32_t SWP_NOSENDCHANGING = 0x0400;
constexpr std::uint32_t SWP_NOCLIENTSIZE = 0x0800;
constexpr std::uint32_t SWP_NOCLIENTMOVE = 0x1000;
constexpr std::uint32_t SWP_DEFERERASE = 0x2000;
constexpr std::uint32_t SWP_ASYNCWINDOWPOS = 0x4000;

// Hit-test codes (WM_NCHITTEST).
constexpr std::int32_t HTERROR = -2;
constexpr std::int32_t HTTRANSPARENT = -1;
constexpr std::int32_t HTNOWHERE = 0;
constexpr std::int32_t HTCLIENT = 1;
constexpr std::int32_t HTCAPTION = 2;
constexpr std::int32_t HTSYSMENU = 3;
constexpr std::int32_t HTGROWBOX = 4;
constexpr std::int32_t HTSIZE = 4;
constexpr std::int32_t HTMENU = 5;
constexpr std::int32_t HTHSCROLL = 6;
constexpr std::int32_t HTVSCROLL = 7;
constexpr std::int32_t HTMINBUTTON = 8;
constexpr std::int32_t HTMAXBUTTON = 9;
constexpr std::int32_t HTLEFT = 10;
constexpr std::int32_t HTRIGHT = 11;
constexpr std::int32_t HTTOP = 12;
constexpr std::int32_t HTTOPLEFT = 13;
constexpr std::int32_t HTTOPRIGHT = 14;
constexpr std::int32_t HTBOTTOM = 15;
constexpr std::int32_t HTBOTTOMLEFT = 16;
constexpr std::int32_t HTBOTTOMRIGHT = 17;
constexpr std::int32_t HTBORDER = 18;
constexpr std::int32_t HTCLOSE = 20;
constexpr std::int32_t HTHELP = 21;

// WM_MOUSEACTIVATE answers and WM_ACTIVATE kinds.
constexpr std::int32_t MA_ACTIVATE = 1;
constexpr std::int32_t MA_ACTIVATEANDEAT = 2;
constexpr std::int32_t MA_NOACTIVATE = 3;
constexpr std::int32_t MA_NOACTIVATEANDEAT = 4;
constexpr std::uint32_t WA_INACTIVE = 0;
constexpr std::uint32_t WA_ACTIVE = 1;
constexpr std::uint32_t WA_CLICKACTIVE = 2;

// WM_SYSCOMMAND commands.
constexpr std::uint32_t SC_SIZE = 0xF000;
constexpr std::uint32_t SC_MOVE = 0xF010;
constexpr std::uint32_t SC_MINIMIZE = 0xF020;
constexpr std::uint32_t SC_MAXIMIZE = 0xF030;
constexpr std::uint32_t SC_NEXTWINDOW = 0xF040;
constexpr std::uint32_t SC_PREVWINDOW = 0xF050;
constexpr std::uint32_t SC_CLOSE = 0xF060;
constexpr std::uint32_t SC_VSCROLL = 0xF070;
constexpr std::uint32_t SC_HSCROLL = 0xF080;
constexpr std::uint32_t SC_MOUSEMENU = 0xF090;
constexpr std::uint32_t SC_KEYMENU = 0xF100;
constexpr std::uint32_t SC_RESTORE = 0xF120;
constexpr std::uint32_t SC_TASKLIST = 0xF130;
constexpr std::uint32_t SC_CONTEXTHELP = 0xF180;

// WM_CHANGEUISTATE / WM_UPDATEUISTATE.
constexpr std::uint32_t UIS_SET = 1;
constexpr std::uint32_t UIS_CLEAR = 2;
constexpr std::uint32_t UIS_INITIALIZE = 3;
constexpr std::uint32_t UISF_HIDEFOCUS = 0x1;
constexpr std::uint32_t UISF_HIDEACCEL = 0x2;

constexpr std::uint32_t ICON_SMALL = 0;
constexpr std::uint32_t ICON_BIG = 1;

// Packing of message parameters.
constexpr std::uint16_t loword(std::uintptr_t v) { return static_cast<std::uint16_t>(v & 0xFFFF); }
constexpr std::uint16_t hiword(std::uintptr_t v) { return static_cast<std::uint16_t>((v >> 16) & 0xFFFF); }
constexpr WPARAM make_wparam(std::uint16_t low, std::uint16_t high) {
  return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16);
}
// x and y as two signed 16-bit halves of a 32-bit value (the mouse messages).
constexpr LPARAM make_lparam(std::int32_t low, std::int32_t high) {
  return static_cast<LPARAM>(static_cast<std::int32_t>((static_cast<std::uint32_t>(low) & 0xFFFF) |
                                                       (static_cast<std::uint32_t>(high) << 16)));
}
constexpr std::int32_t get_x_lparam(LPARAM lp) { return static_cast<std::int16_t>(lp & 0xFFFF); }
constexpr std::int32_t get_y_lparam(LPARAM lp) { return static_cast<std::int16_t>((lp >> 16) & 0xFFFF); }

namespace usr {

using Point = gdi::Point;
using Rect = gdi::Rect;
using Size = gdi::Size;

// Error numbers set by the window manager (the thread's last error,
// kvp::file::last_error).
constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr std::uint32_t ERROR_INVALID_MENU_HANDLE = 1401;
constexpr std::uint32_t ERROR_TLW_WITH_WSCHILD = 1406;
constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr std::uint32_t ERROR_WINDOW_OF_OTHER_THREAD = 1408;
constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr std::uint32_t ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr std::uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr std::uint32_t ERROR_INVALID_INDEX = 1413;
constexpr std::uint32_t ERROR_NO_TIMER_RESOURCES = 1419;
constexpr std::uint32_t ERROR_TIMEOUT = 1460;
constexpr std::uint32_t ERROR_INVALID_THREAD_ID = 1444;
constexpr std::uint32_t ERROR_INVALID_SCROLLBAR_RANGE = 1448;

// One queued message, in the platform's field order.
struct Message {
  HWND hwnd;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  std::uint32_t time;
  Point pt;
};

// A window class as it is registered.
struct WindowClass {
  std::uint32_t style;
  WNDPROC proc;
  std::int32_t classExtra;
  std::int32_t windowExtra;
  HINSTANCE instance;
  void* icon;
  void* cursor;
  void* background;  // a brush, or COLOR_x + 1
  const char16_t* menuName;
  const char16_t* className;
};

// The lParam of WM_NCCREATE and WM_CREATE.
struct CreateStruct {
  void* createParams;
  HINSTANCE instance;
  HMENU menu;
  HWND parent;
  std::int32_t cy;
  std::int32_t cx;
  std::int32_t y;
  std::int32_t x;
  std::int32_t style;
  const char16_t* name;
  const char16_t* className;
  std::uint32_t exStyle;
};

// The lParam of WM_WINDOWPOSCHANGING and WM_WINDOWPOSCHANGED.
struct WindowPos {
  HWND hwnd;
  HWND hwndInsertAfter;
  std::int32_t x;
  std::int32_t y;
  std::int32_t cx;
  std::int32_t cy;
  std::uint32_t flags;
};

// The lParam of WM_GETMINMAXINFO.
struct MinMaxInfo {
  Point ptReserved;
  Point ptMaxSize;
  Point ptMaxPosition;
  Point ptMinTrackSize;
  Point ptMaxTrackSize;
};

// The lParam of WM_NCCALCSIZE with wParam 1 (with wParam 0 it is a Rect*):
// the new window rectangle, which becomes the new client rectangle, then the
// old window and client rectangles, in the parent's client coordinates.
struct NcCalcSizeParams {
  Rect rgrc[3];
  WindowPos* lppos;
};

// The lParam of WM_STYLECHANGING and WM_STYLECHANGED.
struct StyleStruct {
  std::uint32_t styleOld;
  std::uint32_t styleNew;
};

// ---- Atoms and registered messages -----------------------------------------

// Names compare without regard to ASCII case. add_atom raises the count of a
// name already present; delete_atom lowers it and drops the atom at 0.
KVP_API ATOM add_atom(const char16_t* name);
KVP_API ATOM find_atom(const char16_t* name);
KVP_API bool delete_atom(ATOM atom);
KVP_API std::u16string atom_name(ATOM atom);

// A message number in 0xC000..0xFFFF, the same for the same name for the life
// of the process; 0 for a null or empty name.
KVP_API std::uint32_t register_window_message(const char16_t* name);

// ---- Classes ---------------------------------------------------------------
//
// Class names compare without case; a class is found whatever instance is
// asked for (every class behaves as CS_GLOBALCLASS).

// The class atom, or 0 (ERROR_CLASS_ALREADY_EXISTS for a name in use,
// ERROR_INVALID_PARAMETER for a missing name or procedure, negative extras).
KVP_API ATOM register_class(const WindowClass& windowClass);
// False with ERROR_CLASS_DOES_NOT_EXIST or ERROR_CLASS_HAS_WINDOWS.
KVP_API bool unregister_class(const char16_t* className, HINSTANCE instance);
// The class as registered, with its procedure (for superclassing); the name
// pointers stay valid while it is registered.
KVP_API bool get_class_info(HINSTANCE instance, const char16_t* className, WindowClass* out);
// The class name of a window ("" for a handle that is not a window).
KVP_API std::u16string get_class_name(HWND window);
// GCL_/GCLP_ fields of the window's class, or its extra bytes at
// non-negative offsets. The setters return the previous value.
KVP_API std::intptr_t get_class_long_ptr(HWND window, std::int32_t index);
KVP_API std::intptr_t set_class_long_ptr(HWND window, std::int32_t index, std::intptr_t value);

// ---- Windows ---------------------------------------------------------------

// Creates a window: WM_GETMINMAXINFO (windows with WS_THICKFRAME and
// overlapped windows), WM_NCCREATE (0 aborts), WM_NCCALCSIZE, WM_CREATE (-1
// aborts), WM_SIZE, WM_MOVE, then WM_PARENTNOTIFY to the ancestors of a child
// (unless WS_EX_NOPARENTNOTIFY) and, with WS_VISIBLE, the show sequence.
// A parent without WS_CHILD makes an owned top-level window; HWND_MESSAGE
// makes a message-only window. Null on failure.
KVP_API HWND create_window(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                           std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Hides the window when shown, sends WM_DESTROY to it and then to its
// descendants (parents first), then WM_NCDESTROY (children first), and frees
// the handles; owned windows go first. Only the owning thread may destroy a
// window (ERROR_WINDOW_OF_OTHER_THREAD). Destroying a window whose destruction
// has begun does nothing more and succeeds.
KVP_API bool destroy_window(HWND window);
KVP_API bool is_window(HWND window);
// WS_VISIBLE on the window and all its ancestors.
KVP_API bool is_window_visible(HWND window);
// The creating thread (0 for a handle that is not a window).
KVP_API std::uint32_t get_window_thread_id(HWND window);

// The text by WM_GETTEXT (windows of other threads: the stored title).
KVP_API std::u16string get_window_text(HWND window);
KVP_API std::int32_t get_window_text_length(HWND window);
// Sends WM_SETTEXT.
KVP_API bool set_window_text(HWND window, const char16_t* text);

// Window longs: the extra bytes at non-negative offsets (pointer-sized and
// 32-bit forms), or the GWL/GWLP fields. 0 with ERROR_INVALID_INDEX when an
// extra-bytes access does not fit, ERROR_INVALID_WINDOW_HANDLE for a stale
// handle. The setters return the previous value; a style change sends
// WM_STYLECHANGING and WM_STYLECHANGED.
KVP_API std::intptr_t get_window_long_ptr(HWND window, std::int32_t index);
KVP_API std::intptr_t set_window_long_ptr(HWND window, std::int32_t index, std::intptr_t value);
KVP_API std::int32_t get_window_long(HWND window, std::int32_t index);
KVP_API std::int32_t set_window_long(HWND window, std::int32_t index, std::int32_t value);

// Properties by name or atom (names compare without case, through the atom
// table). Removed with the window.
KVP_API bool set_prop(HWND window, const char16_t* name, void* data);
KVP_API void* get_prop(HWND window, const char16_t* name);
KVP_API void* remove_prop(HWND window, const char16_t* name);
// Calls f for each property (name, data) until it answers false.
KVP_API bool enum_props(HWND window, const std::function<bool(const std::u16string& name, void* data)>& f);

// ---- The window tree -----------------------------------------------------------
//
// Children are kept in z-order; a new child goes to the bottom (so z-order
// from the top is creation order), a new top-level window to the top.

// The parent of a child, the owner of a top-level window, else null.
KVP_API HWND get_parent(HWND window);
KVP_API HWND get_ancestor(HWND window, std::uint32_t flags);
// Makes the window a child of newParent (null: top-level; the style follows,
// WS_CHILD under a window and not under the desktop); the old parent.
KVP_API HWND set_parent(HWND window, HWND newParent);
KVP_API HWND get_window(HWND window, std::uint32_t relation);
KVP_API HWND get_top_window(HWND window);
// The desktop: the root of the top-level windows, covering the screen. It has
// no procedure; messages to it answer 0.
KVP_API HWND get_desktop_window();
KVP_API bool is_child(HWND parent, HWND window);
// Descendants, parents before their children, in z-order.
KVP_API bool enum_child_windows(HWND parent, const std::function<bool(HWND)>& f);
// Top-level windows (not message-only ones), in z-order.
KVP_API bool enum_windows(const std::function<bool(HWND)>& f);
KVP_API bool enum_thread_windows(std::uint32_t threadId, const std::function<bool(HWND)>& f);
// By class name and/or title (null matches any), top-level windows only.
KVP_API HWND find_window(const char16_t* className, const char16_t* title);
// Children of parent (null: top-level windows) after childAfter.
KVP_API HWND find_window_ex(HWND parent, HWND childAfter, const char16_t* className, const char16_t* title);
// The child with a control id (GWL_ID), and the id of a window.
KVP_API HWND get_dlg_item(HWND parent, std::int32_t id);
KVP_API std::int32_t get_dlg_ctrl_id(HWND window);
// Where a control's notification goes, read in one look-up: get_parent's
// answer (and its error), with get_dlg_ctrl_id's in *id.
KVP_API HWND get_notify_target(HWND window, std::int32_t* id);

// ---- Positions -------------------------------------------------------------------
//
// Window rectangles are kept in the parent's client coordinates (the screen
// for top-level windows); the client rectangle comes from WM_NCCALCSIZE. The
// default WM_NCCALCSIZE takes off the frame (SM_CXFRAME with WS_THICKFRAME,
// SM_CXDLGFRAME with WS_DLGFRAME or WS_EX_DLGMODALFRAME, else SM_CXBORDER with
// WS_BORDER), SM_CXEDGE for WS_EX_CLIENTEDGE, the caption (SM_CYCAPTION), the
// menu bar of a top-level window with a menu (SM_CYMENU) and the shown scroll
// bars (SM_CXVSCROLL, SM_CYHSCROLL), from the system metrics table that tests
// may change (kvp::gdi::set_system_metric).

KVP_API bool get_window_rect(HWND window, Rect* out);  // screen coordinates
KVP_API bool get_client_rect(HWND window, Rect* out);  // 0, 0, width, height
KVP_API bool client_to_screen(HWND window, Point* pt);
KVP_API bool screen_to_client(HWND window, Point* pt);
// Maps points from one window's client coordinates to another's (null: the
// screen); the offset in the low (x) and high (y) 16 bits.
KVP_API std::int32_t map_window_points(HWND from, HWND to, Point* points, std::uint32_t count);
// The window rectangle that a client rectangle needs with these styles.
KVP_API bool adjust_window_rect_ex(Rect* rect, std::uint32_t style, bool menu, std::uint32_t exStyle);

// Sends WM_WINDOWPOSCHANGING (unless SWP_NOSENDCHANGING), applies the change
// (z-order, place, size, SWP_SHOWWINDOW/SWP_HIDEWINDOW), recomputes the client
// area by WM_NCCALCSIZE when the size or the frame changed, invalidates what
// the change uncovered, and sends WM_WINDOWPOSCHANGED, whose default sends
// WM_MOVE and WM_SIZE. Top-level windows are activated unless SWP_NOACTIVATE.
KVP_API bool set_window_pos(HWND window, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx,
                            std::int32_t cy, std::uint32_t flags);
KVP_API bool move_window(HWND window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                         bool repaint);
KVP_API bool bring_window_to_top(HWND window);
// WM_SHOWWINDOW and the position change; minimising, maximising and restoring
// keep the restored rectangle. True when the window was visible before.
KVP_API bool show_window(HWND window, std::int32_t command);
KVP_API bool is_iconic(HWND window);
KVP_API bool is_zoomed(HWND window);

// The deepest shown, enabled window under a screen point whose WM_NCHITTEST
// is not HTTRANSPARENT (null over the bare desktop).
KVP_API HWND window_from_point(Point screen);
// The child of parent whose window rectangle holds the point (client
// coordinates of parent), parent itself when no child does, null outside.
KVP_API HWND child_window_from_point(HWND parent, Point client);

// ---- Default procedure -------------------------------------------------------------

// The default processing: creation and the title, WM_CLOSE (destroys),
// WM_NCCALCSIZE and WM_NCHITTEST from the metrics, WM_WINDOWPOSCHANGED (WM_MOVE
// and WM_SIZE), WM_SETCURSOR, WM_MOUSEACTIVATE, WM_MOUSEWHEEL and
// WM_CONTEXTMENU passed to the parent first, WM_RBUTTONUP raising
// WM_CONTEXTMENU, WM_CANCELMODE releasing the capture, WM_ACTIVATE setting
// the focus, WM_SETREDRAW, WM_PAINT validating, scroll-bar clicks, the
// system commands, and the drawing messages through the drawing layer.
KVP_API LRESULT def_window_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
KVP_API LRESULT call_window_proc(WNDPROC proc, HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- Sending -------------------------------------------------------------------

// Calls the window's procedure and returns its answer. A window of another
// thread gets the message through its thread's queue; the sender waits, and
// meanwhile handles the messages sent to its own thread, so two threads that
// send to each other both get their answers. A window whose thread has ended,
// or that goes before it handles the message, answers 0. HWND_BROADCAST sends
// to every top-level window and answers 0.
KVP_API LRESULT send_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// As send_message, giving up after the time-out (false, ERROR_TIMEOUT); the
// message may still be handled later.
KVP_API bool send_message_timeout(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                                  std::uint32_t flags, std::uint32_t milliseconds, LRESULT* result);
// Sends to a window of this thread; queues for another thread without waiting.
KVP_API bool send_notify_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// True when a message the calling thread sent to the window now would reach
// `proc` and nothing else: the window is live, the caller's and not foreign,
// its procedure is `proc`, and no window-procedure hook of the thread nor the
// driver's call hook is set. A control may then do the work of a message it
// would send to itself by a direct call, as nobody could tell the difference.
KVP_API bool sends_only_to(HWND window, WNDPROC proc);
// True while the procedure is handling a message sent by another thread.
KVP_API bool in_send_message();
// Answers the message sent by another thread at once (the sender goes on);
// false when no such message is being handled or it was answered already.
KVP_API bool reply_message(LRESULT result);

// ---- Message queues --------------------------------------------------------
//
// A thread's messages come out in this order: messages sent by other threads
// (handled inside peek and get, never returned), posted messages, WM_QUIT once
// the quit flag is set, input, WM_PAINT for a window that needs painting, and
// WM_TIMER for a timer that is due.

// Appends to the queue of the window's thread (of the calling thread for a
// null window; every top-level window for HWND_BROADCAST). False with
// ERROR_INVALID_WINDOW_HANDLE for a stale handle.
KVP_API bool post_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// False with ERROR_INVALID_THREAD_ID when the thread has no queue.
KVP_API bool post_thread_message(std::uint32_t threadId, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Sets the calling thread's quit flag: WM_QUIT with the code comes out once
// the posted messages before it have been taken.
KVP_API void post_quit_message(std::int32_t exitCode);

// The first message of the calling thread's queue for the window (any window
// for null; a window filter of (HWND)-1 takes only thread messages) within
// [first, last] (0, 0: all; WM_QUIT passes every filter). PM_REMOVE takes it
// out (WM_PAINT stays until the window is validated). False when there is none.
KVP_API bool peek_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last, std::uint32_t flags);
// Waits for a message and takes it: 0 for WM_QUIT, 1 otherwise, -1 for a
// window filter that is not a window of this thread.
KVP_API std::int32_t get_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last);
// Waits until the queue holds something new.
KVP_API bool wait_message();
// WM_KEYDOWN and WM_SYSKEYDOWN of a key that makes a character post WM_CHAR
// or WM_SYSCHAR (after the key message). True when it posted one.
KVP_API bool translate_message(const Message* message);
// Calls the procedure of the message's window (0 for a thread message or a
// window that has gone); a WM_TIMER whose lParam is the procedure of a live
// timer calls that procedure instead.
KVP_API LRESULT dispatch_message(const Message* message);
// QS_ bits of what the calling thread's queue holds, as far as the mask asks.
KVP_API std::uint32_t queue_status(std::uint32_t mask);
// The QS_ bits held in the low word and the mask's in the high word.
KVP_API std::uint32_t get_queue_status(std::uint32_t mask);
// Time and screen position of the last message taken by this thread.
KVP_API std::uint32_t get_message_time();
KVP_API std::uint32_t get_message_pos();

}  // namespace usr
}  // namespace kvp
