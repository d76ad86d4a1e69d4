#pragma once
// Timers and the tick count they run on.
//
// Every timer belongs to a thread: a window's timer to the window's thread, a
// timer without a window to the thread that set it. A timer is due when its
// period has passed since it was set or since its last WM_TIMER was taken;
// while it is due the thread's queue holds one WM_TIMER for it (never more),
// after the other kinds of message. The ticks come from get_tick_count, which
// tests may put on a virtual clock (driver.h).
#include <cstdint>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp {

using TIMERPROC = void (*)(HWND window, std::uint32_t message, std::uintptr_t id, std::uint32_t time);

constexpr std::uint32_t USER_TIMER_MINIMUM = 10;
constexpr std::uint32_t USER_TIMER_MAXIMUM = 0x7FFFFFFF;

namespace usr {

// Milliseconds on the window manager's monotonic clock (the virtual clock
// while one is set).
KVP_API std::uint32_t get_tick_count();

// With a window: starts or restarts the window's timer id and returns id
// (1 for id 0); ERROR_INVALID_WINDOW_HANDLE for a stale window. Without one: a
// timer of the calling thread; id 0, or an id that is no timer of this thread,
// makes a fresh non-zero id, which is returned. Periods under
// USER_TIMER_MINIMUM are raised to it, those over USER_TIMER_MAXIMUM lowered.
// With a procedure, dispatching the WM_TIMER calls the procedure (window 0
// for a timer without a window) instead of the window's procedure.
KVP_API std::uintptr_t set_timer(HWND window, std::uintptr_t id, std::uint32_t elapse, TIMERPROC proc);
// Stops the timer and drops its pending WM_TIMER; false when there is none.
KVP_API bool kill_timer(HWND window, std::uintptr_t id);

}  // namespace usr
}  // namespace kvp
