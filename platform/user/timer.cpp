// Timers and the clock they run on.
#include <atomic>

#include "platform/clock/clock.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {
// Keeps timers as records in their thread's queue and supplies the ticks that set their due times.
// set_timer finds or adds a record, due one period from now, then wakes the owning thread;
// kill_timer erases it. Both work on the list under the manager's lock. Ticks come from the real
// clock or from a counter that the driver functions set and advance.
std::atomic<bool> g_virtual{false};
std::atomic<std::uint32_t> g_virtual_tick{0};

std::uint32_t clamp_period(std::uint32_t elapse) {
  if (elapse < USER_TIMER_MINIMUM) return USER_TIMER_MINIMUM;
  if (elapse > USER_TIMER_MAXIMUM) return USER_TIMER_MAXIMUM;
  return elapse;
}
}  // namespace

std::uint32_t get_tick_count() {
  return g_virtual.load(std::memory_order_acquire) ? g_virtual_tick.load(std::memory_order_acquire)
                                                   : clock::tick_count();
}

namespace driver {

void set_virtual_clock(bool on, std::uint32_t start) {
  // The tick is stored before the flag, so a reader whose acquire load sees the flag turned on
  // also sees this start value.
  g_virtual_tick.store(start, std::memory_order_release);
  g_virtual.store(on, std::memory_order_release);
}

bool virtual_clock_on() { return g_virtual.load(std::memory_order_acquire); }

void advance_clock(std::uint32_t milliseconds) {
  g_virtual_tick.fetch_add(milliseconds, std::memory_order_acq_rel);
  std::vector<std::uint32_t> threads;
  {
    Lock lock;
    for (auto& [t, q] : state().queues) threads.push_back(t);
  }
  for (std::uint32_t t : threads) wake(t);
}

}  // namespace driver

std::uintptr_t set_timer(HWND window, std::uintptr_t id, std::uint32_t elapse, TIMERPROC proc) {
  std::uint32_t thread;
  std::uintptr_t result;
  {
    Lock lock;
    State& s = state();
    ThreadQueue* q;
    std::uint32_t handle = 0;
    if (window) {
      Window* w = win(window);
      if (!w || w->desktop) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
      }
      handle = w->self;
      q = queue_of(w->thread);
    } else {
      q = &current_queue();
    }
    if (!q || q->closed) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    const std::uint32_t period = clamp_period(elapse);
    const std::uint32_t now = get_tick_count();
    Timer* found = nullptr;
    // A window's id 0 is an ordinary key and is searched for; without a window, 0 asks for a new
    // timer.
    if (window || id) {
      for (Timer& t : q->timers) {
        if (t.window == handle && t.id == id) found = &t;
      }
    }
    if (!found) {
      if (!window) {
        // A fresh id, unused by this thread's window-less timers.
        auto taken = [&](std::uintptr_t v) {
          for (const Timer& t : q->timers) {
            if (!t.window && t.id == v) return true;
          }
          return false;
        };
        // The counter lives in the shared state and goes from 0x7FFFFFFF back to 1, so it never
        // gives 0; ids this thread's window-less timers hold are skipped.
        do {
          s.nextTimerId = s.nextTimerId >= 0x7FFFFFFF ? 1 : s.nextTimerId + 1;
        } while (taken(s.nextTimerId));
        id = s.nextTimerId;
      }
      q->timers.push_back(Timer{handle, id, period, now + period, proc});
    } else {
      found->period = period;
      // The time already run is lost: a 100 ms timer set again after 60 ms falls due at 160.
      found->due = now + period;
      found->proc = proc;
    }
    // The record of a window's timer 0 keeps id 0; only the answer becomes 1, as 0 means failure.
    result = window ? (id ? id : 1) : id;
    thread = q->thread;
  }
  wake(thread);
  return result;
}

bool kill_timer(HWND window, std::uintptr_t id) {
  Lock lock;
  ThreadQueue* q;
  std::uint32_t handle = 0;
  if (window) {
    Window* w = win(window);
    if (!w) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    handle = w->self;
    q = queue_of(w->thread);
  } else {
    q = &current_queue();
  }
  if (!q) return false;
  for (auto it = q->timers.begin(); it != q->timers.end(); ++it) {
    if (it->window == handle && it->id == id) {
      q->timers.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace kvp::usr
