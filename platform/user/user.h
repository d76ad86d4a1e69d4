#pragma once
// The headless window manager: atoms and registered messages, window classes
// with extra bytes, windows (hidden unless shown), the default window
// procedure, and one message queue per thread (post, peek with or without
// removal, get, dispatch, WM_QUIT).
//
// Window handles are 32-bit values from a table: (slot + 1) << 16 with a
// 16-bit generation in the low word, so they are never 0, 0xFFFF or -1..-3,
// and a handle whose window has gone fails with ERROR_INVALID_WINDOW_HANDLE.
// A window belongs to the thread that created it; its messages go to that
// thread's queue. A thread's queue is made the first time the thread posts,
// peeks, waits or creates a window, and goes with the thread.
#include <cstdint>
#include <string>

#include "platform/export.h"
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

// Messages.
constexpr std::uint32_t WM_NULL = 0x0000;
constexpr std::uint32_t WM_CREATE = 0x0001;
constexpr std::uint32_t WM_DESTROY = 0x0002;
constexpr std::uint32_t WM_SETTEXT = 0x000C;
constexpr std::uint32_t WM_GETTEXT = 0x000D;
constexpr std::uint32_t WM_GETTEXTLENGTH = 0x000E;
constexpr std::uint32_t WM_CLOSE = 0x0010;
constexpr std::uint32_t WM_QUIT = 0x0012;
constexpr std::uint32_t WM_NCCREATE = 0x0081;
constexpr std::uint32_t WM_NCDESTROY = 0x0082;
constexpr std::uint32_t WM_TIMER = 0x0113;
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

// Class styles.
constexpr std::uint32_t CS_VREDRAW = 0x0001;
constexpr std::uint32_t CS_HREDRAW = 0x0002;
constexpr std::uint32_t CS_DBLCLKS = 0x0008;
constexpr std::uint32_t CS_GLOBALCLASS = 0x4000;

// Window styles.
constexpr std::uint32_t WS_OVERLAPPED = 0x00000000;
constexpr std::uint32_t WS_MAXIMIZEBOX = 0x00010000;
constexpr std::uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000;
constexpr std::uint32_t WS_SYSMENU = 0x00080000;
constexpr std::uint32_t WS_CAPTION = 0x00C00000;
constexpr std::uint32_t WS_VISIBLE = 0x10000000;
constexpr std::uint32_t WS_CHILD = 0x40000000;
constexpr std::uint32_t WS_POPUP = 0x80000000;
constexpr std::uint32_t WS_OVERLAPPEDWINDOW =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;

constexpr std::int32_t CW_USEDEFAULT = static_cast<std::int32_t>(0x80000000u);

// Window long indexes; non-negative indexes address the extra bytes.
constexpr std::int32_t GWLP_WNDPROC = -4;
constexpr std::int32_t GWLP_HINSTANCE = -6;
constexpr std::int32_t GWLP_HWNDPARENT = -8;
constexpr std::int32_t GWLP_ID = -12;
constexpr std::int32_t GWL_STYLE = -16;
constexpr std::int32_t GWL_EXSTYLE = -20;
constexpr std::int32_t GWLP_USERDATA = -21;

namespace usr {

// Error numbers set by the window manager (the thread's last error,
// kvp::file::last_error).
constexpr std::uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr std::uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr std::uint32_t ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr std::uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr std::uint32_t ERROR_INVALID_INDEX = 1413;
constexpr std::uint32_t ERROR_INVALID_THREAD_ID = 1444;
constexpr std::uint32_t ERROR_WINDOW_OF_OTHER_THREAD = 1408;

struct Point {
  std::int32_t x;
  std::int32_t y;
};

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
  void* background;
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

// The class atom, or 0 (ERROR_CLASS_ALREADY_EXISTS for a name in use,
// ERROR_INVALID_PARAMETER for a missing name or procedure, negative extras).
KVP_API ATOM register_class(const WindowClass& windowClass);
// False with ERROR_CLASS_DOES_NOT_EXIST or ERROR_CLASS_HAS_WINDOWS.
KVP_API bool unregister_class(const char16_t* className, HINSTANCE instance);
// The class as registered; the name pointers stay valid while it is.
KVP_API bool get_class_info(HINSTANCE instance, const char16_t* className, WindowClass* out);

// ---- Windows ---------------------------------------------------------------

// Sends WM_NCCREATE (0 aborts) and WM_CREATE (-1 aborts) to the class's
// procedure with a CreateStruct; the window is hidden unless WS_VISIBLE is
// given. Null on failure.
KVP_API HWND create_window(std::uint32_t exStyle, const char16_t* className, const char16_t* title,
                           std::uint32_t style, std::int32_t x, std::int32_t y, std::int32_t width,
                           std::int32_t height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
// Sends WM_DESTROY and WM_NCDESTROY, then frees the handle. Only the owning
// thread may destroy a window (ERROR_WINDOW_OF_OTHER_THREAD).
KVP_API bool destroy_window(HWND window);
KVP_API bool is_window(HWND window);
KVP_API bool is_window_visible(HWND window);
// The creating thread (0 for a handle that is not a window).
KVP_API std::uint32_t get_window_thread_id(HWND window);
KVP_API std::u16string get_window_text(HWND window);
KVP_API bool set_window_text(HWND window, const char16_t* text);

// Window longs: the extra bytes at non-negative offsets (pointer-sized and
// 32-bit forms), or the GWL/GWLP fields. 0 with ERROR_INVALID_INDEX when an
// extra-bytes access does not fit, ERROR_INVALID_WINDOW_HANDLE for a stale
// handle. The setters return the previous value.
KVP_API std::intptr_t get_window_long_ptr(HWND window, std::int32_t index);
KVP_API std::intptr_t set_window_long_ptr(HWND window, std::int32_t index, std::intptr_t value);
KVP_API std::int32_t get_window_long(HWND window, std::int32_t index);
KVP_API std::int32_t set_window_long(HWND window, std::int32_t index, std::int32_t value);

// The default processing: WM_NCCREATE answers 1, WM_CLOSE destroys the window,
// the text messages read and write its title; everything else answers 0.
KVP_API LRESULT def_window_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
KVP_API LRESULT call_window_proc(WNDPROC proc, HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Calls the window's procedure at once. Only the owning thread may send here
// (0 with ERROR_WINDOW_OF_OTHER_THREAD from another thread).
KVP_API LRESULT send_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// ---- Message queues --------------------------------------------------------

// Appends to the queue of the window's thread (of the calling thread for a
// null window). False with ERROR_INVALID_WINDOW_HANDLE for a stale handle.
KVP_API bool post_message(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// False with ERROR_INVALID_THREAD_ID when the thread has no queue.
KVP_API bool post_thread_message(std::uint32_t threadId, std::uint32_t message, WPARAM wParam, LPARAM lParam);
// Sets the calling thread's quit flag: WM_QUIT with the code comes out once
// the posted messages before it have been taken.
KVP_API void post_quit_message(std::int32_t exitCode);

// The first message of the calling thread's queue for the window (any window
// for null; a window filter of (HWND)-1 takes only thread messages) within
// [first, last] (0, 0: all). PM_REMOVE takes it out. False when there is none.
KVP_API bool peek_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last, std::uint32_t flags);
// Waits for a message and takes it: 0 for WM_QUIT, 1 otherwise.
KVP_API std::int32_t get_message(Message* out, HWND window, std::uint32_t first, std::uint32_t last);
// No keyboard input reaches the headless manager yet: always false.
KVP_API bool translate_message(const Message* message);
// Calls the procedure of the message's window (0 for a thread message or a
// window that has gone).
KVP_API LRESULT dispatch_message(const Message* message);
// QS_ bits of what the calling thread's queue holds, as far as the mask asks.
KVP_API std::uint32_t queue_status(std::uint32_t mask);

}  // namespace usr
}  // namespace kvp
