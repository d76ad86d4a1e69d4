#pragma once
// Input state of the window manager: activation, focus, enabling, mouse
// capture (platform/ui/input.h declares set_capture, get_capture and
// release_capture; they are this one capture), the caret, key state, the
// cursor position, mouse tracking and double clicks.
//
// Input enters through the driver (driver.h): a mouse event finds its window
// (the capture, else the deepest shown, enabled window under the point whose
// WM_NCHITTEST is not HTTRANSPARENT), sends WM_MOUSEACTIVATE to a window of an
// inactive top-level on a button press and activates it, sends WM_SETCURSOR,
// turns a second press of a CS_DBLCLKS window into a double click, and queues
// the message for the window's thread (client coordinates, negative outside
// the client area while captured; non-client messages carry the hit code and
// screen coordinates). Keys go to the focus window (to the active window as
// WM_SYSKEY* when nothing has the focus). The key state that get_key_state
// reports is that of the last input message the thread took from its queue.
#include <cstdint>

#include "platform/export.h"
#include "platform/ui/input.h"
#include "platform/user/user.h"

namespace kvp {

// Virtual keys.
constexpr std::int32_t VK_LBUTTON = 0x01;
constexpr std::int32_t VK_RBUTTON = 0x02;
constexpr std::int32_t VK_CANCEL = 0x03;
constexpr std::int32_t VK_MBUTTON = 0x04;
constexpr std::int32_t VK_BACK = 0x08;
constexpr std::int32_t VK_TAB = 0x09;
constexpr std::int32_t VK_CLEAR = 0x0C;
constexpr std::int32_t VK_RETURN = 0x0D;
constexpr std::int32_t VK_SHIFT = 0x10;
constexpr std::int32_t VK_CONTROL = 0x11;
constexpr std::int32_t VK_MENU = 0x12;
constexpr std::int32_t VK_PAUSE = 0x13;
constexpr std::int32_t VK_CAPITAL = 0x14;
constexpr std::int32_t VK_ESCAPE = 0x1B;
constexpr std::int32_t VK_SPACE = 0x20;
constexpr std::int32_t VK_PRIOR = 0x21;
constexpr std::int32_t VK_NEXT = 0x22;
constexpr std::int32_t VK_END = 0x23;
constexpr std::int32_t VK_HOME = 0x24;
constexpr std::int32_t VK_LEFT = 0x25;
constexpr std::int32_t VK_UP = 0x26;
constexpr std::int32_t VK_RIGHT = 0x27;
constexpr std::int32_t VK_DOWN = 0x28;
constexpr std::int32_t VK_INSERT = 0x2D;
constexpr std::int32_t VK_DELETE = 0x2E;
constexpr std::int32_t VK_HELP = 0x2F;
constexpr std::int32_t VK_LWIN = 0x5B;
constexpr std::int32_t VK_RWIN = 0x5C;
constexpr std::int32_t VK_APPS = 0x5D;
constexpr std::int32_t VK_NUMPAD0 = 0x60;
constexpr std::int32_t VK_MULTIPLY = 0x6A;
constexpr std::int32_t VK_ADD = 0x6B;
constexpr std::int32_t VK_SEPARATOR = 0x6C;
constexpr std::int32_t VK_SUBTRACT = 0x6D;
constexpr std::int32_t VK_DECIMAL = 0x6E;
constexpr std::int32_t VK_DIVIDE = 0x6F;
constexpr std::int32_t VK_F1 = 0x70;
constexpr std::int32_t VK_F4 = 0x73;
constexpr std::int32_t VK_F5 = 0x74;
constexpr std::int32_t VK_F6 = 0x75;
constexpr std::int32_t VK_F10 = 0x79;
constexpr std::int32_t VK_F24 = 0x87;
constexpr std::int32_t VK_NUMLOCK = 0x90;
constexpr std::int32_t VK_SCROLL = 0x91;
constexpr std::int32_t VK_LSHIFT = 0xA0;
constexpr std::int32_t VK_RSHIFT = 0xA1;
constexpr std::int32_t VK_LCONTROL = 0xA2;
constexpr std::int32_t VK_RCONTROL = 0xA3;
constexpr std::int32_t VK_LMENU = 0xA4;
constexpr std::int32_t VK_RMENU = 0xA5;
constexpr std::int32_t VK_OEM_1 = 0xBA;
constexpr std::int32_t VK_OEM_PLUS = 0xBB;
constexpr std::int32_t VK_OEM_COMMA = 0xBC;
constexpr std::int32_t VK_OEM_MINUS = 0xBD;
constexpr std::int32_t VK_OEM_PERIOD = 0xBE;
constexpr std::int32_t VK_OEM_2 = 0xBF;
constexpr std::int32_t VK_PACKET = 0xE7;

// Mouse-key bits of the mouse messages' wParam.
constexpr std::uint32_t MK_LBUTTON = 0x0001;
constexpr std::uint32_t MK_RBUTTON = 0x0002;
constexpr std::uint32_t MK_SHIFT = 0x0004;
constexpr std::uint32_t MK_CONTROL = 0x0008;
constexpr std::uint32_t MK_MBUTTON = 0x0010;

constexpr std::int32_t WHEEL_DELTA = 120;

// track_mouse_event.
constexpr std::uint32_t TME_HOVER = 0x00000001;
constexpr std::uint32_t TME_LEAVE = 0x00000002;
constexpr std::uint32_t TME_NONCLIENT = 0x00000010;
constexpr std::uint32_t TME_QUERY = 0x40000000;
constexpr std::uint32_t TME_CANCEL = 0x80000000;
constexpr std::uint32_t HOVER_DEFAULT = 0xFFFFFFFF;

namespace usr {

struct TrackMouseEvent {
  std::uint32_t cbSize;
  std::uint32_t dwFlags;
  HWND hwndTrack;
  std::uint32_t dwHoverTime;
};

// ---- Activation and focus -----------------------------------------------------
//
// Each thread has an active top-level window and a focus window. Activation
// sends WM_NCACTIVATE and WM_ACTIVATE to the window losing it, then to the
// one gaining it (whose default WM_ACTIVATE gives it the focus); the focus
// moves with WM_KILLFOCUS to the old and WM_SETFOCUS to the new window.

// The previous active window of this thread; null for a window of another
// thread or a child window.
KVP_API HWND set_active_window(HWND window);
KVP_API HWND get_active_window();
KVP_API bool set_foreground_window(HWND window);
KVP_API HWND get_foreground_window();
// Activates the window's top-level first. The previous focus (null when the
// window is not one of this thread's, or is disabled).
KVP_API HWND set_focus(HWND window);
KVP_API HWND get_focus();

// Disabling sends WM_CANCELMODE, takes the focus and capture away from the
// window and its descendants, then sends WM_ENABLE. True when the window was
// disabled before.
KVP_API bool enable_window(HWND window, bool enable);
KVP_API bool is_window_enabled(HWND window);

// ---- Capture ---------------------------------------------------------------------
//
// set_capture / get_capture / release_capture (platform/ui/input.h): one
// capture for the process; the window losing it gets WM_CAPTURECHANGED with
// the new capture in lParam (without the sender waiting when it belongs to
// another thread).

// ---- Keys and the mouse --------------------------------------------------------------

// Bit 0x8000 (negative) while down, bit 1 when toggled (Caps Lock, Num Lock),
// as of the last input message this thread took.
KVP_API std::int16_t get_key_state(std::int32_t virtualKey);
// The state now, whatever the queues hold.
KVP_API std::int16_t get_async_key_state(std::int32_t virtualKey);
// This thread's 256 key bytes (0x80 down, 0x01 toggled).
KVP_API bool get_keyboard_state(std::uint8_t* keys);
KVP_API bool set_keyboard_state(const std::uint8_t* keys);

KVP_API bool get_cursor_pos(Point* out);
// Moves the pointer; the window under it gets WM_MOUSEMOVE.
KVP_API bool set_cursor_pos(std::int32_t x, std::int32_t y);

// TME_LEAVE: WM_MOUSELEAVE (675) when the pointer leaves the window's client
// area (at once when it is not over it). TME_HOVER: WM_MOUSEHOVER once the
// pointer has rested over it for the hover time (HOVER_DEFAULT: 400 ms).
// TME_CANCEL ends tracking; TME_QUERY fills the record.
KVP_API bool track_mouse_event(TrackMouseEvent* event);

// Two presses of the same button on the same CS_DBLCLKS window within this
// time (500 ms by default) and inside the SM_CXDOUBLECLK x SM_CYDOUBLECLK box
// round the first make a double click; the press after a double click is a
// plain one.
KVP_API std::uint32_t get_double_click_time();
KVP_API bool set_double_click_time(std::uint32_t milliseconds);

// ---- The caret (state only; the drawing layer shows it) ----------------------------

struct CaretInfo {
  HWND window;
  Rect rect;          // client coordinates of the window
  std::int32_t hide;  // hide count; shown when 0
  bool on;            // in the visible phase of its blink
};

KVP_API bool create_caret(HWND window, void* bitmap, std::int32_t width, std::int32_t height);
KVP_API bool destroy_caret();
KVP_API bool show_caret(HWND window);
KVP_API bool hide_caret(HWND window);
KVP_API bool set_caret_pos(std::int32_t x, std::int32_t y);
KVP_API bool get_caret_pos(Point* out);
KVP_API bool get_caret_info(CaretInfo* out);
KVP_API std::uint32_t get_caret_blink_time();
KVP_API bool set_caret_blink_time(std::uint32_t milliseconds);

// ---- Keyboard layouts --------------------------------------------------------------
//
// A layout is named by its identifier, eight hexadecimal digits ("0000040D");
// its handle carries the language in both words (0x040D040D). Known layouts:
// US English (00000409), German (00000407), French (0000040C) and Hebrew
// (0000040D). The process's list of loaded layouts begins with US English,
// followed by the known layouts that the user's "Keyboard Layout\Preload"
// values "1", "2", ... name (read on first use); every thread starts with
// US English active. The calling thread's layout decides which character a
// key types (translate_message).
using HKL = void*;
inline HKL const HKL_PREV = reinterpret_cast<HKL>(std::intptr_t{0});
inline HKL const HKL_NEXT = reinterpret_cast<HKL>(std::intptr_t{1});
constexpr std::uintptr_t kUsLayout = 0x04090409;
constexpr std::uint32_t KLF_ACTIVATE = 0x00000001;

// Adds a known layout to the list (KLF_ACTIVATE: and activates it); null
// (ERROR_INVALID_PARAMETER) for a name of no known layout.
KVP_API HKL load_keyboard_layout(const char16_t* name, std::uint32_t flags);
// The thread's active layout (0: the calling thread).
KVP_API HKL get_keyboard_layout(std::uint32_t threadId);
// The number of loaded layouts, or with a buffer the number copied into it.
KVP_API std::int32_t get_keyboard_layout_list(std::int32_t count, HKL* out);
// Makes a loaded layout the calling thread's (HKL_NEXT and HKL_PREV step
// through the list; a handle without its high word names the first loaded
// layout of that language). A change sends WM_INPUTLANGCHANGE (character
// set, layout) to the thread's focus window. The layout active before, or
// null (ERROR_INVALID_PARAMETER) for a layout that is not loaded.
KVP_API HKL activate_keyboard_layout(HKL layout, std::uint32_t flags);
// The identifier of the calling thread's layout (at least 9 units).
KVP_API bool get_keyboard_layout_name(char16_t* out);

// ---- Input-method context ------------------------------------------------------
// Each thread has one input-method context, which all its windows share. It
// keeps the open status (closed at first) and the conversion and sentence
// modes (0 at first); there is no composition here, so only programs change
// them. A change is notified to the thread's focus window with WM_IME_NOTIFY
// (IMN_SETOPENSTATUS, IMN_SETCONVERSIONMODE, IMN_SETSENTENCEMODE), as an
// input method would.
using HIMC = void*;
constexpr std::uint32_t WM_IME_NOTIFY = 0x0282;
constexpr WPARAM IMN_SETCONVERSIONMODE = 0x0006;
constexpr WPARAM IMN_SETSENTENCEMODE = 0x0007;
constexpr WPARAM IMN_SETOPENSTATUS = 0x0008;

// The context of a window of the calling thread; null for a window that is
// not one (ERROR_INVALID_WINDOW_HANDLE) or belongs to another thread.
KVP_API HIMC imm_get_context(HWND window);
// Gives back a context that imm_get_context handed out; false for another.
KVP_API bool imm_release_context(HWND window, HIMC context);
// False for a context that is not the calling thread's.
KVP_API bool imm_get_open_status(HIMC context);
KVP_API bool imm_set_open_status(HIMC context, bool open);
// Either out may be null.
KVP_API bool imm_get_conversion_status(HIMC context, std::uint32_t* conversion, std::uint32_t* sentence);
KVP_API bool imm_set_conversion_status(HIMC context, std::uint32_t conversion, std::uint32_t sentence);

}  // namespace usr
}  // namespace kvp
