// Timers of the timing class: start, stop, the tick and the process-wide
// timer manager.
#include "vm/objmgr/obtimer.h"

#include <atomic>
#include <new>

#include "base/heap/kvheap.h"
#include "platform/user/timer.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"

namespace {

constexpr std::int32_t kTraceTimer = 23;
constexpr double kLongestPeriod = 4294967295.0;  // milliseconds

std::atomic<OB_TIMER_MGR*> g_timers{nullptr};

using Lock = kvvm::ob::SectionLock;

void timer_tick(kvp::HWND window, std::uint32_t message, std::uintptr_t id, std::uint32_t time) {
  obTimerProc(window, message, id, time);
}

void set_result(ob_this* c, std::int16_t result) {
  const OT_DATA_NODE r{static_cast<std::uintptr_t>(static_cast<std::uint16_t>(result)), 0x0500, OT_INTEGER};
  ot_set_return_val(c, &r);
}

// The instance's "running" field: true or false, or no answer when it
// cannot be read.
bool read_running(OB_OBJECT* instance, bool* running) {
  if (!instance) return false;
  OT_DATA_NODE f{};
  if (instance->getField(OB_TIMING_RUNNING_FIELD, &f) < 0) return false;
  *running = !ot_is_null(&f) && (f.value & 0xFFFF) != 0;
  return true;
}

bool has_fields(OB_OBJECT* instance) {
  std::uint32_t count = 0;
  return instance->getFieldCount(&count) >= 0 && count > OB_TIMING_INTERVAL_FIELD;
}

bool store_running(OB_OBJECT* instance, bool running) {
  const OT_DATA_NODE v{running ? 1u : 0u, 0x0500, OT_BOOLEAN};
  return instance->setField(OB_TIMING_RUNNING_FIELD, &v) >= 0;
}

}  // namespace

// ---- The timer manager ---------------------------------------------------------------

bool OB_TIMER_MGR::add(OB_OBJECT* instance, std::uintptr_t timerId) {
  Lock l(lock_);
  for (Node* n = head_; n; n = n->next) {
    if (n->record->instance == instance) return false;
  }
  auto* r = static_cast<OB_TIMER_RECORD*>(KvHeap_malloc(sizeof(OB_TIMER_RECORD)));
  auto* n = static_cast<Node*>(KvHeap_malloc(sizeof(Node)));
  if (!r || !n) {
    KvHeap_free(r);
    KvHeap_free(n);
    return false;
  }
  *r = {instance, timerId};
  instance->ob_reflist_add(&r->instance, 0, "obtimer", __LINE__);
  *n = {nullptr, tail_, r};
  (tail_ ? tail_->next : head_) = n;
  tail_ = n;
  return true;
}

void OB_TIMER_MGR::drop(Node* n) {
  kvp::usr::kill_timer(nullptr, n->record->timerId);
  (n->previous ? n->previous->next : head_) = n->next;
  (n->next ? n->next->previous : tail_) = n->previous;
  if (auto* i = static_cast<OB_OBJECT*>(n->record->instance)) i->ob_reflist_remove(&n->record->instance);
  KvHeap_free(n->record);
  KvHeap_free(n);
}

bool OB_TIMER_MGR::stop(OB_OBJECT* instance) {
  Lock l(lock_);
  for (Node* n = head_; n; n = n->next) {
    if (n->record->instance == instance) {
      drop(n);
      return true;
    }
  }
  return false;
}

OB_OBJECT* OB_TIMER_MGR::instanceOf(std::uintptr_t timerId, bool* gone) {
  *gone = false;
  Lock l(lock_);
  for (Node* n = head_; n; n = n->next) {
    if (n->record->timerId != timerId) continue;
    auto* i = static_cast<OB_OBJECT*>(n->record->instance);
    if (!i) {
      drop(n);
      *gone = true;
    }
    return i;
  }
  return nullptr;
}

std::size_t OB_TIMER_MGR::count() {
  Lock l(lock_);
  std::size_t k = 0;
  for (Node* n = head_; n; n = n->next) ++k;
  return k;
}

extern "C" {

std::int32_t ob_get_timer_object_mgr(OB_TIMER_MGR** out) {
  OB_TIMER_MGR* t = g_timers.load(std::memory_order_acquire);
  if (!t) {
    OB_PROCESS_MGR* m = nullptr;
    const std::int32_t hr = ob_get_process_mgr(&m);
    if (hr < 0 || !m) {
      if (out) *out = g_timers.load(std::memory_order_acquire);
      return hr < 0 ? hr : OB_E_FAIL;
    }
    kvp::sync::CriticalSection* lock = m->lock();
    lock->enter();
    t = g_timers.load(std::memory_order_acquire);
    if (!t) {
      t = new (std::nothrow) OB_TIMER_MGR;
      g_timers.store(t, std::memory_order_release);
    }
    lock->leave();
  }
  if (out) *out = t;
  return 0;
}

std::int32_t timer_Start(ob_this* c, std::uint32_t) {
  OB_ENTER(c, kTraceTimer, u"timer_Start");
  double* interval = ob_alloc_double(c);
  std::int32_t isNull = 1;
  if (interval) ot_get_doublearg(c, interval, &isNull);
  auto* instance = static_cast<OB_OBJECT*>(c->currentInstance);
  bool running = true;
  OB_TIMER_MGR* timers = nullptr;
  const bool ready = interval && !isNull && *interval > 0.0 && *interval * 1000.0 <= kLongestPeriod &&
                     read_running(instance, &running) && !running && has_fields(instance) &&
                     ob_get_timer_object_mgr(&timers) >= 0 && timers;
  if (!ready) {
    if (interval) ob_free_value(c, interval);
    set_result(c, -1);
    return 1;
  }
  const auto period = static_cast<std::uint32_t>(*interval * 1000.0);
  const std::uintptr_t id = kvp::usr::set_timer(nullptr, 0, period, timer_tick);
  if (!id || !timers->add(instance, id)) {
    if (id) kvp::usr::kill_timer(nullptr, id);  // one timer per instance
    ob_free_value(c, interval);
    set_result(c, -1);
    return 1;
  }
  // The field takes the block.
  const OT_DATA_NODE value{ot_word(interval), 0x0D00, OT_DOUBLE};
  if (instance->setField(OB_TIMING_INTERVAL_FIELD, &value) < 0 || !store_running(instance, true)) {
    // A start that failed leaves no timer running behind the script's back.
    timers->stop(instance);
    set_result(c, -1);
    return 1;
  }
  OB_TRACE(c, kTraceTimer, u"Timer started: instance %08X id %u period %u\n", kvvm::ob::trace_id(instance),
           static_cast<std::uint32_t>(id), period);
  set_result(c, 1);
  return 1;
}

std::int32_t timer_Stop(ob_this* c, std::uint32_t) {
  OB_ENTER(c, kTraceTimer, u"timer_Stop");
  auto* instance = static_cast<OB_OBJECT*>(c->currentInstance);
  bool running = false;
  OB_TIMER_MGR* timers = g_timers.load(std::memory_order_acquire);
  const bool stopped = read_running(instance, &running) && running && timers && timers->stop(instance);
  set_result(c, stopped && store_running(instance, false) ? 1 : -1);
  return 1;
}

std::int32_t obTimerProc(kvp::HWND, std::uint32_t, std::uintptr_t timerId, std::uint32_t) {
  OB_TIMER_MGR* timers = nullptr;
  const std::int32_t hr = ob_get_timer_object_mgr(&timers);
  if (hr < 0 || !timers) return hr < 0 ? hr : OB_E_FAIL;
  bool gone = false;
  OB_OBJECT* instance = timers->instanceOf(timerId, &gone);
  if (!instance) return OB_E_FAIL;
  return instance->invokeStatic(nullptr, OB_TIMING_TIMER_EVENT, 0, nullptr, nullptr);
}

}  // extern "C"
