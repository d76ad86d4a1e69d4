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
// The work queue is the pool's own ring under the pool's lock; a worker waits
// on the pool's condition variable for an item, for the stop, or for its idle
// time-out. Any waiting worker may take any item: the counts above hold for
// the numbers of workers and items, whichever worker takes which. A stop wins
// over queued items.
//
// Each worker runs a record of its own (its thread and whether the pool took
// it in), so that a worker is made without waiting for its thread to start.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "base/threads/shthreads.h"

namespace kvshared {

namespace {
constexpr std::uint32_t kFirstCapacity = 64;
constexpr std::uint32_t kLargestCapacity = 0x40000000u;
// A worker out of work first looks for a new item for a moment (at most
// kSpinners workers at a time), so that a stream of short items flows without
// a sleep and a wake-up per item; a submit wakes a sleeper only when no worker
// is looking.
constexpr std::uint32_t kSpinners = 2;
constexpr auto kSpinTime = std::chrono::microseconds(20);

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}
}  // namespace

struct shthreadpool::worker : shheapobject, shrunnable {
  explicit worker(shthreadpool* p) : pool(p) {}
  // Nothing of the record is touched once the loop has returned: a worker
  // that leaves the pool destroys its own record.
  std::uint32_t run() override { return pool->work(this); }
  shthreadpool* pool;
  shthread* thread = nullptr;
  bool entered = false;  // under the pool's lock
};

shthreadpool::shthreadpool(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t idleTimeoutMs)
    : idleTimeout_(idleTimeoutMs), minimum_(minimum), maximum_(maximum) {}

bool shthreadpool::valid() const { return threads_.ready_event() != 0; }

shthreadpool* shthreadpool_create(std::uint32_t minimum, std::uint32_t maximum, std::uint32_t idleTimeoutMs) {
  if (maximum == 0 || maximum > 0x7FFFFFFFu) return nullptr;
  if (minimum > maximum) minimum = maximum;
  shthreadpool* pool = new shthreadpool(minimum, maximum, idleTimeoutMs);
  if (!pool) return nullptr;
  if (!pool->valid()) {
    delete pool;
    return nullptr;
  }
  std::lock_guard<std::mutex> l(pool->lock_);
  for (std::uint32_t i = 0; i < minimum; ++i) {
    shthreadpool::worker* w = pool->new_worker();
    if (!w || !pool->enter_worker(w)) break;
    ++pool->idle_;
  }
  return pool;
}

std::int32_t shthreadpool_submit(shthreadpool* pool, shworkitem* item) { return pool ? pool->submit(item) : 0; }

shthreadpool::worker* shthreadpool::new_worker() {
  worker* w = new worker(this);
  if (!w) return nullptr;
  shthread* t = new shthread(w, kvp::CREATE_SUSPENDED);
  if (!t || t->error() != 0) {
    delete t;  // no thread runs the record
    delete w;
    return nullptr;
  }
  w->thread = t;
  return w;
}

bool shthreadpool::enter_worker(worker* w) {
  if (!threads_.push_back(w)) {
    // Not entered: the worker sees it, destroys its record and ends at once.
    w->thread->resume();
    return false;
  }
  w->entered = true;
  ++count_;
  w->thread->resume();
  return true;
}

void shthreadpool::leave_pool(worker* self) {
  --count_;
  // While the pool is destroyed, the destructor takes the worker and waits for it.
  if (!stopping_ && threads_.remove(self)) {
    delete self->thread;
    delete self;
  }
}

bool shthreadpool::push_item(shworkitem* item) {
  if (items_ == capacity_) {
    if (capacity_ >= kLargestCapacity) return false;
    const std::uint32_t grown = capacity_ ? capacity_ * 2 : kFirstCapacity;
    auto** ring = static_cast<shworkitem**>(kvheap_new_array(sizeof(shworkitem*) * grown));
    if (!ring) return false;
    // The items in their order from the start of the new ring.
    const std::uint32_t tail = capacity_ - first_;
    if (items_ > 0) {
      std::memcpy(ring, ring_ + first_, sizeof(shworkitem*) * tail);
      std::memcpy(ring + tail, ring_, sizeof(shworkitem*) * first_);
    }
    kvheap_delete_array(ring_);
    ring_ = ring;
    capacity_ = grown;
    first_ = 0;
  }
  ring_[(first_ + items_.load(std::memory_order_relaxed)) & (capacity_ - 1)] = item;
  items_.fetch_add(1, std::memory_order_release);
  return true;
}

shworkitem* shthreadpool::pop_item() {
  shworkitem* item = ring_[first_];
  first_ = (first_ + 1) & (capacity_ - 1);
  items_.fetch_sub(1, std::memory_order_relaxed);
  return item;
}

std::int32_t shthreadpool::submit(shworkitem* item) {
  if (!item) return 0;
  std::unique_lock<std::mutex> l(lock_);
  enum { ToIdle, ToNew, ToBacklog } given;
  if (idle_ > 0) {
    --idle_;
    given = ToIdle;
  } else if (count_ < maximum_) {
    // The thread is made outside the lock, so that the workers already
    // running and other submits do not wait for it; it counts meanwhile, so
    // that no concurrent submit makes one beyond the maximum.
    ++count_;
    l.unlock();
    worker* w = new_worker();
    l.lock();
    --count_;
    if (!w || !enter_worker(w)) return 0;
    given = ToNew;
  } else {
    ++backlog_;
    given = ToBacklog;
  }
  if (!push_item(item)) {
    if (given == ToBacklog)
      --backlog_;
    else
      ++idle_;  // the worker meant for it waits on without an item
    return 0;
  }
  const bool sleeping = sleepers_ > 0 && spinners_ == 0;
  l.unlock();
  if (sleeping) wake_.notify_one();
  return 1;
}

std::uint32_t shthreadpool::work(worker* self) {
  std::unique_lock<std::mutex> l(lock_);
  if (!self->entered) {
    l.unlock();
    delete self->thread;
    delete self;
    return 0;
  }
  const auto ready = [this] { return stopping_ || items_.load(std::memory_order_relaxed) > 0; };
  for (;;) {
    if (stopping_) return 0;
    if (items_.load(std::memory_order_relaxed) > 0) {
      shworkitem* item = pop_item();
      // Items left with no worker looking (a submit seen by a spinner woke
      // nobody): the next one goes to a sleeper, not after this item.
      const bool more = items_.load(std::memory_order_relaxed) > 0 && sleepers_ > 0 && spinners_ == 0;
      l.unlock();
      if (more) wake_.notify_one();
      if (item) item->run();
      l.lock();
      if (backlog_ > 0)
        --backlog_;
      else
        ++idle_;
      continue;
    }
    // The idle time-out runs from here, the look included.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(idleTimeout_);
    if (spinners_ < kSpinners) {
      ++spinners_;
      l.unlock();
      const auto until = std::chrono::steady_clock::now() + kSpinTime;
      for (std::uint32_t i = 1; items_.load(std::memory_order_acquire) == 0; ++i) {
        cpu_relax();
        if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) break;
      }
      l.lock();
      --spinners_;  // a submit from here on wakes a sleeper, or this worker finds its item below
      if (ready()) continue;
    }
    ++sleepers_;
    bool woken = true;
    if (idleTimeout_ == kvp::INFINITE)
      wake_.wait(l, ready);
    else
      woken = wake_.wait_until(l, deadline, ready);
    --sleepers_;
    if (woken) continue;
    // A whole idle time-out without work.
    if (count_ > minimum_ && idle_ > 0) {
      --idle_;
      leave_pool(self);
      return 0;
    }
  }
}

shthreadpool::~shthreadpool() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stopping_ = true;  // from here on the thread queue is the destructor's
  }
  wake_.notify_all();
  for (;;) {
    shwaitset batch;
    worker* members[kvp::MAXIMUM_WAIT_OBJECTS];
    std::uint32_t n = 0;
    worker* w = nullptr;
    while (n < kvp::MAXIMUM_WAIT_OBJECTS && threads_.try_pop_front(&w)) {
      members[n++] = w;
      batch.add(*w->thread);
    }
    if (n == 0) break;
    batch.wait(true, kvp::INFINITE);
    for (std::uint32_t i = 0; i < n; ++i) {
      delete members[i]->thread;
      delete members[i];
    }
  }
  kvheap_delete_array(ring_);  // items still queued are not run
}

std::uint32_t shthreadpool::thread_count() {
  std::lock_guard<std::mutex> l(lock_);
  return count_;
}

std::uint32_t shthreadpool::idle_count() {
  std::lock_guard<std::mutex> l(lock_);
  return idle_;
}

}  // namespace kvshared
