#pragma once
// What feeds the window manager from outside: input events as a pointing
// device and a keyboard would give them, the clock that timers and message
// times run on, and a hook that sees every call of a window procedure. The
// testing helpers (platform/user/testing) drive these; nothing else needs to.
#include <cstdint>
#include <functional>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp {

// mouse_input flags.
constexpr std::uint32_t MOUSEEVENTF_MOVE = 0x0001;
constexpr std::uint32_t MOUSEEVENTF_LEFTDOWN = 0x0002;
constexpr std::uint32_t MOUSEEVENTF_LEFTUP = 0x0004;
constexpr std::uint32_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
constexpr std::uint32_t MOUSEEVENTF_RIGHTUP = 0x0010;
constexpr std::uint32_t MOUSEEVENTF_MIDDLEDOWN = 0x0020;
constexpr std::uint32_t MOUSEEVENTF_MIDDLEUP = 0x0040;
constexpr std::uint32_t MOUSEEVENTF_WHEEL = 0x0800;
constexpr std::uint32_t MOUSEEVENTF_HWHEEL = 0x1000;
constexpr std::uint32_t MOUSEEVENTF_ABSOLUTE = 0x8000;

// key_input flags.
constexpr std::uint32_t KEYEVENTF_EXTENDEDKEY = 0x0001;
constexpr std::uint32_t KEYEVENTF_KEYUP = 0x0002;
constexpr std::uint32_t KEYEVENTF_UNICODE = 0x0004;

namespace usr::driver {

// The pointer moves to (x, y) in screen coordinates (relative to where it is
// without MOUSEEVENTF_ABSOLUTE), then the buttons and the wheel (data: the
// wheel delta) act, each as one input message (see input.h).
KVP_API bool mouse_input(std::uint32_t flags, std::int32_t x, std::int32_t y, std::int32_t data);
// A key goes down or up (KEYEVENTF_KEYUP); with KEYEVENTF_UNICODE the key is
// VK_PACKET and `character` is the UTF-16 unit it types.
KVP_API bool key_input(std::int32_t virtualKey, char16_t character, std::uint32_t flags);

// The virtual clock: while on, get_tick_count (and so timers, message times
// and double clicks) reads it, and only advance_clock moves it; waits for
// messages then end only by messages. advance_clock wakes every queue.
KVP_API void set_virtual_clock(bool on, std::uint32_t start);
KVP_API bool virtual_clock_on();
KVP_API void advance_clock(std::uint32_t milliseconds);

// A call of a window procedure by the manager (sending, dispatching,
// creation and destruction), seen just before the procedure runs.
struct CallRecord {
  HWND window;
  std::uint32_t message;
  WPARAM wParam;
  LPARAM lParam;
  std::uint32_t thread;  // the thread running the procedure
  bool posted;           // came from the queue by dispatch_message
};
using CallHook = std::function<void(const CallRecord&)>;
// Installs the hook (an empty one removes it) and returns the old one. The
// hook runs on the procedure's thread, with no lock of the manager held.
KVP_API CallHook set_call_hook(CallHook hook);

// Back to a fresh state for the calling thread (tests): its windows are
// destroyed, its queue emptied, its timers killed; capture, focus,
// activation, the caret, key states, the pointer position, mouse tracking,
// double-click memory and time, modal responders and the modal log, the call
// hook and the virtual clock are reset.
KVP_API void reset();

}  // namespace usr::driver
}  // namespace kvp
