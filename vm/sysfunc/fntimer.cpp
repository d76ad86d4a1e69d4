// Window timers, the application's Idle event, Yield and Sleep.
#include <atomic>
#include <cmath>

#include "base/install/install.h"
#include "platform/kernel/kernel.h"
#include "platform/user/driver.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "base/render/ctldata.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obsession.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/sysfunc/fnsystem.h"
#include "vm/values/otargs.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"

namespace kvvm::sysfunc {

namespace {

constexpr std::uint16_t kIdleEventId = 20;  // the application's Idle event
constexpr std::int32_t kErrYieldClosed = 25005;

std::uint32_t fire_vtable_event(ob_this* s, void* object, std::uint16_t eventId) {
  return FN_TriggerVtableEvent(s, static_cast<OB_OBJECT*>(object), eventId);
}

const TimerSeams kDefaults = {KV_FN_TIMER_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const TimerSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::sysfunc::TimerSeams", KV_FN_TIMER_SEAMS, *g_seams.load(), kDefaults);

// The idle table: the thread timer of each task whose Idle event is armed,
// with its run context and idle period. Process-wide, used from the threads
// that own the windows; an entry with timer id 0 is free.
struct IdleEntry {
  std::uintptr_t timer;
  ob_this* session;
  std::int32_t seconds;
};
IdleEntry g_idle[kIdleEntries] = {};

IdleEntry* idle_entry(std::uintptr_t timer) {
  for (IdleEntry& e : g_idle) {
    if (e.timer && e.timer == timer) return &e;
  }
  return nullptr;
}


// "YieldSingle" of the initialisation file, read on the first Yield.
std::int32_t yield_single() {
  static const std::int32_t value = OS_UtilGetProfInt(u"kv", u"YieldSingle", 0);
  return value;
}

}  // namespace

const TimerSeams* install_timer_seams(const TimerSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

std::uint32_t idle_entries_taken() {
  std::uint32_t n = 0;
  for (const IdleEntry& e : g_idle) n += e.timer != 0;
  return n;
}

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

void FN_EvtTimerWnd(kvp::HWND, std::uint32_t, std::uintptr_t id, std::uint32_t time) {
  IdleEntry* e = idle_entry(id);
  if (!e) return;
  FnTaskState* task = kvvm::fn::task_state(e->session);
  if (!task) return;
  // Ticks wrap: the difference is read as signed, as the clock does.
  const std::int32_t idle = static_cast<std::int32_t>(time - task->lastInputTick) / 1000;
  if (idle < e->seconds) return;
  g_seams.load(std::memory_order_acquire)->fire_event(e->session, task->appObject, kIdleEventId);
  task->lastInputTick = time;
}

std::int32_t fnTimer(ob_this* s, std::uint32_t argCount) {
  bool null = false;
  const double seconds = double_arg(s, &null);
  CTLDATA* target = nullptr;
  if (argCount > 1) {
    bool nw = false;
    OT_DATA_NODE* w = any_arg(s, &nw);
    if (nw || !w) return null_result(s);
    if (w->value) target = FN_GetCtlDataFromObject(s, ot_ptr<OB_OBJECT>(w));
  } else if (const FnTaskState* task = kvvm::fn::task_state(s)) {
    target = task->currentWindow ? FN_WndListFind(s, task->currentWindow) : nullptr;
  }
  if (null) return null_result(s);
  if (!target || !target->hwnd) return int_result(s, -1);
  // Milliseconds, truncated; a negative or undefined period stops the timer,
  // one beyond 32 bits is the longest.
  const double ms = seconds * 1000.0;
  std::uint32_t elapse = 0;
  if (ms >= 4294967296.0) {
    elapse = 0xFFFFFFFFu;
  } else if (ms >= 1.0) {
    elapse = static_cast<std::uint32_t>(ms);
  }
  if (elapse == 0) return int_result(s, kvp::usr::kill_timer(target->hwnd, 1) ? 1 : -1);
  return int_result(s, kvp::usr::set_timer(target->hwnd, 1, elapse, nullptr) ? 1 : -1);
}

std::int32_t fnIdle(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t seconds = int_arg(s, &null);
  if (null) return null_result(s);
  FnTaskState* task = kvvm::fn::task_state(s);
  if (!task) return int_result(s, -1);
  if (seconds > 0) {
    task->lastInputTick = kvp::usr::get_tick_count();
    if (task->idleTimerOn) {
      if (IdleEntry* e = idle_entry(task->idleTimerId)) e->seconds = seconds;
      return int_result(s, 1);
    }
    IdleEntry* free = nullptr;
    for (IdleEntry& e : g_idle) {
      if (!e.timer) {
        free = &e;
        break;
      }
    }
    // A full table could not find this task's run context when the timer
    // fires: refuse rather than arm an event that never comes.
    if (!free) return int_result(s, -1);
    const std::uintptr_t id = kvp::usr::set_timer(nullptr, 0, 1000, FN_EvtTimerWnd);
    if (!id) return int_result(s, -1);
    *free = IdleEntry{id, s, seconds};
    task->idleTimerId = id;
    task->idleTimerOn = 1;
    return int_result(s, 1);
  }
  if (!task->idleTimerOn) return int_result(s, -1);
  if (IdleEntry* e = idle_entry(task->idleTimerId)) *e = IdleEntry{};
  const bool killed = kvp::usr::kill_timer(nullptr, task->idleTimerId);
  task->idleTimerOn = 0;
  task->idleTimerId = 0;
  return int_result(s, killed ? 1 : -1);
}

std::int32_t fnYield(ob_this* s, std::uint32_t) {
  const std::int32_t single = yield_single();
  bool processed = false;
  for (;;) {
    std::int32_t more = 0;
    const std::int32_t step = ob_execute_single_message(s, 0, 1, &more);
    // A failing step ends the loop: it would fail again.
    if (step < 0) break;
    const bool forced = step != OB_S_IDLE && single == 0;
    if (step != OB_S_IDLE) processed = true;
    if (!more && !forced) break;
  }
  if (s->flags & 1) {
    kvp::usr::Message m{};
    while (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
      processed = true;
      if (m.message == kvp::WM_QUIT) {
        kvp::usr::post_thread_message(kvp::kernel::current_thread_id(), kvp::WM_QUIT, 0,
                                      reinterpret_cast<kvp::LPARAM>(s));
        return_bool(s, true);
        return raise(s, kErrYieldClosed);
      }
      kvp::usr::translate_message(&m);
      kvp::usr::dispatch_message(&m);
    }
  }
  return_bool(s, processed);
  return 1;
}

std::int32_t fnSleep(ob_this* s, std::uint32_t) {
  bool null = false;
  const std::int32_t seconds = long_arg(s, &null);
  if (null) return null_result(s);
  if (seconds > 0) {
    const std::uint32_t ms = static_cast<std::uint32_t>(seconds) >= 0xFFFFFFFFu / 1000u
                                 ? 0xFFFFFFFFu
                                 : static_cast<std::uint32_t>(seconds) * 1000u;
    if (kvp::usr::driver::virtual_clock_on()) {
      kvp::usr::driver::advance_clock(ms);
    } else {
      kvp::kernel::sleep_ms(ms);
    }
  }
  return int_result(s, 1);
}
