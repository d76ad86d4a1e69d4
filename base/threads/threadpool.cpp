// The thread pool.
//
// Counting. Under the pool's lock, idle_ is the number of waiting workers
// that no queued item is meant for and backlog_ the number of queued items
// that no worker is meant for (one of them is 0 at any time). A submit gives
// its item to an idle worker (idle_ - 1), or to a new worker, or, at the
// maximum, to the backlog; a worker back from an item takes one from the
// backlog or becomes idle. A worker whose wait timed out may end only while
// idle_ is above 0: it is then one of the idle workers, and every item in the
// work queue still has a worker meant for it. (A count of idle workers kept
// in a semaphore would keep the counts of workers that ended, and submits
// would take them and make no worker.)
//
// The work semaphore counts the items in the work queue; its maximum is not
// the thread maximum, since a full pool queues beyond it.
#include <cstdint>

#include "base/threads/shthreads.h"
#include "platform/kernel/kernel.h"

namespace kvshared {

namespace {
constexpr std::int32_t kWorkCountMaximum = 0x7FFFFFFF;
}

shthreadpool::shthreadpool(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t idleTimeoutMs)
    : stop_(true, false),
      idleTimeout_(idleTimeoutMs),
      slots_(maximum),
      workCount_(0, kWorkCountMaximum),
      minimum_(minimum),
      maximum_(maximum) {}

bool shthreadpool::valid() const {
  return stop_.handle() && slots_.valid() && work_.ready_event() && workCount_.handle() && threads_.ready_event();
}

shthreadpool* shthreadpool_create(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t idleTimeoutMs) {
  if (maximum == 0 || maximum > 0x7FFFFFFFu) return nullptr;
  if (minimum > maximum) minimum = maximum;
  shthreadpool* pool = new shthreadpool(minimum, maximum, idleTimeoutMs);
  if (!pool) return nullptr;
  if (!pool->valid()) {
    delete pool;
    return nullptr;
  }
  shlock l(&pool->cs_);
  for (std::uint32_t i = 0; i < minimum; ++i) {
    if (!pool->make_worker()) break;
    ++pool->idle_;
  }
  return pool;
}

std::int32_t shthreadpool_submit(shthreadpool* pool, shworkitem* item) { return pool ? pool->submit(item) : 0; }

bool shthreadpool::make_worker() {
  shthread* t = new shthread(this, kvp::CREATE_SUSPENDED);
  if (!t) return false;
  if (t->error() != 0) {
    delete t;
    return false;
  }
  if (!threads_.push_back(t) || !slots_.put(t->id(), t)) {
    // Not entered: the worker finds no entry of its own and ends at once.
    threads_.remove(t);
    t->resume();
    delete t;
    return false;
  }
  ++count_;
  t->resume();
  return true;
}

void shthreadpool::leave_pool() {
  const std::uint32_t tid = kvp::kernel::current_thread_id();
  shthread* self = slots_.find(tid);
  slots_.clear(tid);
  --count_;
  // While the pool is destroyed, the destructor takes the thread and waits for it.
  if (self && !stopping_ && threads_.remove(self)) delete self;
}

std::int32_t shthreadpool::submit(shworkitem* item) {
  if (!item) return 0;
  shlock l(&cs_);
  enum { ToIdle, ToNew, ToBacklog } given;
  if (idle_ > 0) {
    --idle_;
    given = ToIdle;
  } else if (count_ < maximum_) {
    if (!make_worker()) return 0;
    given = ToNew;
  } else {
    ++backlog_;
    given = ToBacklog;
  }
  if (!work_.push_back(item)) {
    if (given == ToBacklog)
      --backlog_;
    else
      ++idle_;  // the worker meant for it waits on without an item
    return 0;
  }
  workCount_.release(1);
  return 1;
}

std::uint32_t shthreadpool::run() {
  {
    shlock l(&cs_);
    if (!slots_.find(kvp::kernel::current_thread_id())) return 0;
  }
  const kvp::HANDLE hs[2] = {stop_.handle(), workCount_.handle()};
  for (;;) {
    const std::uint32_t r = kvp::sync::wait_for_multiple_objects(2, hs, false, idleTimeout_);
    if (r == kvp::WAIT_OBJECT_0 + 1) {
      shworkitem* item = nullptr;
      if (work_.try_pop_front(&item) && item) item->run();
      shlock l(&cs_);
      if (backlog_ > 0)
        --backlog_;
      else
        ++idle_;
      continue;
    }
    if (r == kvp::WAIT_OBJECT_0) return 0;  // stopped
    shlock l(&cs_);
    if (r == kvp::WAIT_TIMEOUT) {
      if (count_ > minimum_ && idle_ > 0) {
        --idle_;
        leave_pool();
        return 0;
      }
      continue;
    }
    // A failed wait: this worker ends, and its share goes to the others.
    if (idle_ > 0)
      --idle_;
    else
      ++backlog_;
    leave_pool();
    return 1;
  }
}

shthreadpool::~shthreadpool() {
  {
    shlock l(&cs_);
    stopping_ = true;  // from here on the thread queue is the destructor's
    stop_.set();
  }
  for (;;) {
    shwaitset batch;
    shthread* members[kvp::MAXIMUM_WAIT_OBJECTS];
    std::uint32_t n = 0;
    shthread* t = nullptr;
    while (n < kvp::MAXIMUM_WAIT_OBJECTS && threads_.try_pop_front(&t)) {
      members[n++] = t;
      batch.add(*t);
    }
    if (n == 0) break;
    batch.wait(true, kvp::INFINITE);
    for (std::uint32_t i = 0; i < n; ++i) delete members[i];
  }
}

std::uint32_t shthreadpool::thread_count() {
  shlock l(&cs_);
  return count_;
}

std::uint32_t shthreadpool::idle_count() {
  shlock l(&cs_);
  return idle_;
}

}  // namespace kvshared
