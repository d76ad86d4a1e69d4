#pragma once
// Timers of the system class "timing": "start" and "stop" run a timer
// without a window of the calling thread, whose ticks run the instance's
// "timer" event (routine 24). The process-wide timer manager keeps which
// timer belongs to which instance; it is made under the process manager's
// lock on first use and lives until the process ends.
//
// Fields of a timing instance: 1 "running" (boolean), 2 "interval" (double,
// in seconds). Ticks arrive through the message loop of the thread that
// started the timer; the event runs outside the manager's lock, so it may
// start and stop timers itself.
#include <cstdint>

#include "platform/com/com.h"
#include "platform/sync/sync.h"
#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

class OB_OBJECT;

constexpr std::uint32_t OB_TIMING_RUNNING_FIELD = 1;
constexpr std::uint32_t OB_TIMING_INTERVAL_FIELD = 2;
constexpr std::uint16_t OB_TIMING_TIMER_EVENT = 24;

// One running timer: the instance (a strong entry of its reference list,
// cleared when the instance is destroyed) and the system timer's id.
struct OB_TIMER_RECORD {
  void* instance;
  std::uintptr_t timerId;
};

class OB_TIMER_MGR {
 public:
  OB_TIMER_MGR() = default;
  OB_TIMER_MGR(const OB_TIMER_MGR&) = delete;
  OB_TIMER_MGR& operator=(const OB_TIMER_MGR&) = delete;

  // A record for the instance and timer, appended under the lock: false when
  // the instance already has one or no memory is left.
  bool add(OB_OBJECT* instance, std::uintptr_t timerId);
  // Kills the instance's timer and frees its record: whether it had one.
  bool stop(OB_OBJECT* instance);
  // The instance of a timer id, or none; a record whose instance has gone is
  // dropped (its timer killed) and *gone set.
  OB_OBJECT* instanceOf(std::uintptr_t timerId, bool* gone);
  std::size_t count();

 private:
  struct Node {
    Node* next;
    Node* previous;
    OB_TIMER_RECORD* record;
  };
  void drop(Node* n);  // kills, unlinks, frees (lock held)

  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  kvp::sync::CriticalSection lock_;
};

extern "C" {

// Built-in handlers of "start" (one double argument: the interval in
// seconds) and "stop": integer 1, or -1 on any failure; both return 1.
KVVM_API std::int32_t timer_Start(ob_this* context, std::uint32_t argCount);
KVVM_API std::int32_t timer_Stop(ob_this* context, std::uint32_t argCount);

// The tick of every object timer: the event's result, or 0x80004005 for a
// timer without a live instance (whose timer is then killed).
KVVM_API std::int32_t obTimerProc(kvp::HWND window, std::uint32_t message, std::uintptr_t timerId,
                                  std::uint32_t time);

// The timer manager, made on first use: the process manager's result (0).
KVVM_API std::int32_t ob_get_timer_object_mgr(OB_TIMER_MGR** out);

}  // extern "C"
