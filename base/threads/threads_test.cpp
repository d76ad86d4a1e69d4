/*
 * Exercises the handle wrappers, the lock, the wait set, the queue, the slot table and the thread
 * pool on real threads. Tests that depend on progress elsewhere poll through eventually instead of
 * trusting a fixed sleep. Pool tests submit items whose bodies count into atomics, often held at a
 * gate so that the number of busy workers is known when the pool's counts are checked. The tests
 * own their items and must keep them alive until the pool has run them or is gone.
 */
#include "base/threads/shthreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"

namespace {

using namespace kvshared;

// Polls cond every millisecond for up to ten seconds.
bool eventually(const std::function<bool()>& cond) {
  // The sleeps add up to at least ten seconds, and a last check follows the final one.
  for (int i = 0; i < 10000; ++i) {
    if (cond()) return true;
    kvp::kernel::sleep_ms(1);
  }
  return cond();
}

// The pool gets a raw pointer and run does not delete the item, so each test stores its items in a
// container.
struct Item : shworkitem {
  std::function<void()> body;
  explicit Item(std::function<void()> b) : body(std::move(b)) {}
  void run() override { body(); }
};

// Items that count their starts and ends and wait for a gate in between.
struct GatedWork {
  // Manual-reset, so a single set lets every waiting item go and later items pass straight
  // through.
  shevent gate{true, false};
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  std::vector<std::unique_ptr<Item>> items;

  // The body captures this, so the work must outlive the pool's use of it. Items are held by
  // pointer, so a submitted address stays valid when the vector grows.
  shworkitem* make() {
    items.push_back(std::make_unique<Item>([this] {
      ++started;
      // The bound of 20 seconds lets a worker end even if a failed assertion leaves the gate shut.
      gate.wait(20000);
      ++finished;
    }));
    return items.back().get();
  }
};

TEST(Threads, CreateAndOpenRecordTheirErrors) {
  struct Probe : shhandle {};
  EXPECT_EQ(Probe().error(), kvp::ERROR_INVALID_HANDLE);
  EXPECT_EQ(Probe().handle(), 0u);

  shevent unnamed(false, false);
  EXPECT_NE(unnamed.handle(), 0u);
  EXPECT_EQ(unnamed.error(), 0u);
  shevent first(true, false, u"kv-threads-ev");
  EXPECT_EQ(first.error(), 0u);
  shevent second(true, false, u"kv-threads-ev");
  EXPECT_EQ(second.error(), kvp::ERROR_ALREADY_EXISTS);
  shevent opened(shopen, u"kv-threads-ev");
  EXPECT_EQ(opened.error(), 0u);
  // Setting the event through one handle and seeing it through another shows that both name the
  // same object.
  ASSERT_TRUE(opened.set());
  EXPECT_EQ(first.wait(0), kvp::WAIT_OBJECT_0);

  shsemaphore missing(shopen, u"kv-threads-none");
  EXPECT_EQ(missing.handle(), 0u);
  EXPECT_EQ(missing.error(), kvp::ERROR_FILE_NOT_FOUND);
  // The name already belongs to an event, so creating a mutex under it fails instead of opening
  // the event.
  shmutex wrongKind(false, u"kv-threads-ev");
  EXPECT_EQ(wrongKind.handle(), 0u);
  EXPECT_EQ(wrongKind.error(), kvp::ERROR_INVALID_HANDLE);
  shsemaphore bad(2, 1);
  EXPECT_EQ(bad.error(), kvp::ERROR_INVALID_PARAMETER);

  // The event and the other handle: either ends the wait.
  shsemaphore s(1, 1);
  // This wait takes the semaphore's only count, which is why the same wait times out on the next
  // line.
  EXPECT_EQ(unnamed.wait(s.handle(), 0), kvp::WAIT_OBJECT_0 + 1);
  EXPECT_EQ(unnamed.wait(s.handle(), 10), kvp::WAIT_TIMEOUT);
}

TEST(Threads, ThreadRunsItsRunnable) {
  struct Body : shrunnable {
    std::atomic<std::uint32_t> seen{0};
    std::uint32_t run() override {
      seen = kvp::kernel::current_thread_id();
      return 7;
    }
  } body;
  shthread t(&body, kvp::CREATE_SUSPENDED);
  ASSERT_EQ(t.error(), 0u);
  // The thread was created suspended, so it cannot end before resume, which returns the previous
  // suspend count, 1.
  EXPECT_EQ(t.wait(20), kvp::WAIT_TIMEOUT);
  EXPECT_EQ(t.resume(), 1u);
  ASSERT_EQ(t.wait(10000), kvp::WAIT_OBJECT_0);
  EXPECT_EQ(body.seen.load(), t.id());
  std::uint32_t code = 0;
  kvp::sync::get_exit_code_thread(t.handle(), &code);
  EXPECT_EQ(code, 7u);
}

TEST(Threads, LockHoldsEachKindUntilLeft) {
  shmutex mutex(false);
  shcritsec section;
  kvp::sync::CriticalSection raw;
  // Whether another thread can take what the lock holds.
  auto other_can_take = [&](int kind) {
    bool got = false;
    // The probe needs a thread of its own: the owner of a mutex or critical section can take it
    // again, so asking from the test's thread would prove nothing.
    std::thread([&] {
      switch (kind) {
        case 0:
        case 2:
          got = mutex.wait(0) == kvp::WAIT_OBJECT_0;
          if (got) mutex.release();
          break;
        case 1:
          got = section.try_enter();
          if (got) section.leave();
          break;
        default:
          got = raw.try_enter();
          if (got) raw.leave();
      }
    }).join();
    return got;
  };
  // Kinds 0 and 2 lock the same mutex, once by its handle and once by its object; 1 is the wrapped
  // critical section and 3 the raw one.
  for (int kind = 0; kind < 4; ++kind) {
    std::unique_ptr<shlock> l;
    switch (kind) {
      case 0: l = std::make_unique<shlock>(mutex.handle()); break;
      case 1: l = std::make_unique<shlock>(&section); break;
      case 2: l = std::make_unique<shlock>(&mutex); break;
      default: l = std::make_unique<shlock>(&raw); break;
    }
    EXPECT_FALSE(other_can_take(kind)) << kind;
    l->leave();
    EXPECT_TRUE(other_can_take(kind)) << kind;
    l.reset();  // a second leave does nothing
    EXPECT_TRUE(other_can_take(kind)) << kind;
  }
}

TEST(Threads, WaitSetRefusesThe65thHandle) {
  shwaitset empty;
  EXPECT_EQ(empty.wait(false, 0), kvp::WAIT_FAILED);

  std::vector<std::unique_ptr<shevent>> events;
  shwaitset set;
  for (int i = 0; i < 64; ++i) {
    // Manual-reset and signalled from the start, so a successful wait does not use the events up;
    // resetting event 5 alone then makes the wait for all time out.
    events.push_back(std::make_unique<shevent>(true, true));
    EXPECT_EQ(set.add(*events.back()), 1);
  }
  shevent extra(true, true);
  EXPECT_EQ(set.add(extra), 0);
  EXPECT_EQ(set.count(), 64u);
  EXPECT_EQ(set.wait(true, 0), kvp::WAIT_OBJECT_0);
  events[5]->reset();
  EXPECT_EQ(set.wait(true, 0), kvp::WAIT_TIMEOUT);
}

TEST(Threads, QueueOrderAndRemoval) {
  shqueue<std::uintptr_t> q;
  // The pushes give 1, 2, 3, 4. Removing 3 leaves 1, 2, 4, so the back pop yields 4 and the front
  // pops 1 and 2.
  q.push_back(2);
  q.push_back(3);
  q.push_front(1);
  q.push_back(4);
  EXPECT_EQ(kvp::sync::wait_for_single_object(q.ready_event(), 0), kvp::WAIT_OBJECT_0);
  EXPECT_EQ(q.remove(3), 1);
  EXPECT_EQ(q.remove(9), 0);
  std::uintptr_t v = 0;
  ASSERT_EQ(q.pop_back(&v, 0), 1);
  EXPECT_EQ(v, 4u);
  ASSERT_EQ(q.pop_front(&v, 0), 1);
  EXPECT_EQ(v, 1u);
  ASSERT_EQ(q.pop_front(&v, 0), 1);
  EXPECT_EQ(v, 2u);
  // Empty: the ready event is reset and a pop times out.
  EXPECT_EQ(kvp::sync::wait_for_single_object(q.ready_event(), 0), kvp::WAIT_TIMEOUT);
  EXPECT_EQ(q.pop_front(&v, 20), 0);
  EXPECT_EQ(q.last_wait(), kvp::WAIT_TIMEOUT);
  // Nodes are reused after being emptied.
  for (std::uintptr_t i = 0; i < 100; ++i) q.push_back(i);
  EXPECT_EQ(q.size(), 100u);
}

TEST(Threads, QueuePopWithAStopObject) {
  shqueue<std::uintptr_t> q;
  shevent stop(true, false);
  q.push_back(5);
  std::uintptr_t v = 0;
  // With a stop object given, the ready event has index 1 in the wait; the unsignalled stop must
  // not keep the value back.
  ASSERT_EQ(q.pop_front(&v, 0, &stop), 1);
  EXPECT_EQ(v, 5u);
  // A signalled stop object wins although values wait.
  q.push_back(6);
  stop.set();
  EXPECT_EQ(q.pop_front(&v, 1000, &stop), 0);
  EXPECT_EQ(q.size(), 1u);
  // A blocked pop ends on the stop object, and another one takes a value
  // pushed by another thread.
  stop.reset();
  // Takes the 6 left over from the stopped pop, so that the next pop really blocks.
  ASSERT_EQ(q.pop_front(&v, 0), 1);
  std::thread stopper([&] {
    kvp::kernel::sleep_ms(20);
    stop.set();
  });
  // The long time-out is only an upper limit; the stop after about 20 ms should end the wait.
  EXPECT_EQ(q.pop_front(&v, 20000, &stop), 0);
  stopper.join();
  std::thread pusher([&] {
    kvp::kernel::sleep_ms(20);
    q.push_back(8);
  });
  ASSERT_EQ(q.pop_front(&v, 20000), 1);
  EXPECT_EQ(v, 8u);
  pusher.join();
}

TEST(Threads, SlotTableAndOwner) {
  int a = 1, b = 2, c = 3;
  shslottable<int> table(2);
  EXPECT_TRUE(table.put(10, &a));
  EXPECT_TRUE(table.put(20, &b));
  EXPECT_FALSE(table.put(30, &c));  // full
  EXPECT_EQ(table.find(20), &b);
  EXPECT_EQ(table.find(30), nullptr);
  // Clearing key 10 frees its slot, so key 30, refused while both slots were taken, now fits.
  table.clear(10);
  EXPECT_EQ(table.find(10), nullptr);
  EXPECT_TRUE(table.put(30, &c));
  EXPECT_EQ(table.find(30), &c);

  struct Counted : shheapobject {
    int* n;
    explicit Counted(int* p) : n(p) {}
    ~Counted() { ++*n; }
  };
  int destroyed = 0;
  {
    showner<Counted> owner(new Counted(&destroyed));
    // Resetting destroys the first object at once, and leaving the scope destroys the second,
    // hence counts of 1 and then 2.
    owner.reset(new Counted(&destroyed));
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(ThreadPool, GrowsUnderABurstAndShrinksToItsMinimum) {
  GatedWork work;
  shthreadpool* pool = shthreadpool_create(10, 50, 100);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->thread_count(), 10u);
  // The first 10 items go to the idle workers and the other 20 each make a new one: 10 + 20 = 30,
  // below the maximum of 50.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(shthreadpool_submit(pool, work.make()), 1);
  ASSERT_TRUE(eventually([&] { return work.started == 30; }));
  EXPECT_LE(pool->thread_count(), 50u);
  EXPECT_EQ(pool->thread_count(), 30u);  // one worker per item, no more
  work.gate.set();
  ASSERT_TRUE(eventually([&] { return work.finished == 30; }));
  // The 20 workers above the minimum end after their 100 ms without work.
  EXPECT_TRUE(eventually([&] { return pool->thread_count() == 10; }));
  kvp::kernel::sleep_ms(150);  // a further idle time-out ends no worker below the minimum
  EXPECT_EQ(pool->thread_count(), 10u);
  delete pool;
}

TEST(ThreadPool, IdleWorkersTakeQueuedItemsAtOnce) {
  // Each round's items wait for one another: an item left queued behind a
  // busy worker while idle workers sleep stops the round.
  constexpr int kWorkers = 4;
  shthreadpool* pool = shthreadpool_create(kWorkers, kWorkers, 60000);
  ASSERT_NE(pool, nullptr);
  std::vector<std::unique_ptr<Item>> items;
  for (int round = 0; round < 200; ++round) {
    std::atomic<int> arrived{0};
    std::atomic<int> gone{0};
    std::atomic<bool> stuck{false};
    for (int i = 0; i < kWorkers; ++i) items.push_back(std::make_unique<Item>([&] {
      ++arrived;
      if (!eventually([&] { return arrived == kWorkers; })) stuck = true;
      // This is the item's last use of the round's locals. The round waits for gone to reach 4
      // before they go out of scope.
      ++gone;
    }));
    // Submits only the four items added in this round; those of earlier rounds stay in the vector
    // but have already run.
    for (std::size_t i = items.size() - kWorkers; i < items.size(); ++i) ASSERT_EQ(pool->submit(items[i].get()), 1);
    ASSERT_TRUE(eventually([&] { return gone == kWorkers; })) << "round " << round;
    ASSERT_FALSE(stuck) << "round " << round;
  }
  delete pool;
}

TEST(ThreadPool, FullPoolStillQueues) {
  GatedWork work;
  shthreadpool* pool = shthreadpool_create(0, 2, 60000);
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(pool->submit(work.make()), 1);
  ASSERT_TRUE(eventually([&] { return work.started == 2; }));
  // Beyond the maximum, and beyond as many items as there are threads.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(pool->submit(work.make()), 1);
  EXPECT_EQ(pool->thread_count(), 2u);
  EXPECT_EQ(work.started, 2);
  // The two busy workers finish and then work off the backlog between them: 2 + 5 = 7 items
  // without a third thread.
  work.gate.set();
  EXPECT_TRUE(eventually([&] { return work.finished == 7; }));
  EXPECT_EQ(pool->thread_count(), 2u);
  EXPECT_EQ(pool->submit(nullptr), 0);
  delete pool;
}

TEST(ThreadPool, ItemsRunAfterEveryWorkerTimedOut) {
  shthreadpool* pool = shthreadpool_create(0, 2, 20);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> ran{0};
  std::vector<std::unique_ptr<Item>> items;
  for (int round = 1; round <= 3; ++round) {
    for (int i = 0; i < 2; ++i) {
      items.push_back(std::make_unique<Item>([&] { ++ran; }));
      ASSERT_EQ(pool->submit(items.back().get()), 1);
    }
    ASSERT_TRUE(eventually([&] { return ran == 2 * round; })) << "round " << round;
    // Waiting for 0 threads forces the next round's submit to make a worker again. An idle count
    // left over from an ended worker would leave its item queued with nobody to run it.
    ASSERT_TRUE(eventually([&] { return pool->thread_count() == 0; })) << "round " << round;
    EXPECT_EQ(pool->idle_count(), 0u);
  }
  delete pool;
}

TEST(ThreadPool, ConcurrentSubmitsMakeNoWorkerBeyondTheMaximum) {
  // Workers are made while other submits go on: each must count from the
  // moment it is decided on, or two submits both make the last one.
  constexpr std::uint32_t kMax = 3;
  constexpr int kSubmitters = 8, kEach = 50;
  // The 5 ms idle time-out is shorter than the submitters' 6 ms pauses, so workers keep ending and
  // being made while submits race.
  shthreadpool* pool = shthreadpool_create(0, kMax, 5);
  ASSERT_NE(pool, nullptr);
  std::atomic<int> running{0}, peak{0}, ran{0};
  std::atomic<std::uint32_t> mostThreads{0};
  std::vector<std::unique_ptr<Item>> items;
  for (int i = 0; i < kSubmitters * kEach; ++i) items.push_back(std::make_unique<Item>([&] {
    const int now = ++running;
    // Raises the peak to now unless it is already as high. A failed exchange reloads p, so the
    // loop ends once another thread has stored a larger value.
    for (int p = peak; now > p && !peak.compare_exchange_weak(p, now);) {
    }
    std::this_thread::yield();
    --running;
    ++ran;
  }));
  std::vector<std::thread> submitters;
  for (int t = 0; t < kSubmitters; ++t) submitters.emplace_back([&, t] {
    for (int i = 0; i < kEach; ++i) {
      // Each submitter has its own slice of the 400 items: submitter 2 at i = 7 submits item 107.
      EXPECT_EQ(pool->submit(items[t * kEach + i].get()), 1);
      const std::uint32_t n = pool->thread_count();
      for (std::uint32_t m = mostThreads; n > m && !mostThreads.compare_exchange_weak(m, n);) {
      }
      if (i % 10 == 0) kvp::kernel::sleep_ms(6);  // let workers time out and be made again
    }
  });
  for (auto& t : submitters) t.join();
  EXPECT_TRUE(eventually([&] { return ran == kSubmitters * kEach; }));
  EXPECT_LE(peak.load(), static_cast<int>(kMax));
  EXPECT_LE(mostThreads.load(), kMax);
  EXPECT_TRUE(eventually([&] { return pool->thread_count() == 0; }));
  delete pool;
}

TEST(ThreadPool, DestroyingABusyPoolReturnsAfterAllWorkersEnded) {
  const std::uint32_t before = kvp::sync::running_thread_count();
  GatedWork work;
  shthreadpool* pool = shthreadpool_create(0, 80, 60000);
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 70; ++i) ASSERT_EQ(pool->submit(work.make()), 1);
  // All 70 must have started before the pool is deleted, since items still queued at that point
  // are not run and finished would stay below 70.
  ASSERT_TRUE(eventually([&] { return work.started == 70; }));
  EXPECT_EQ(pool->thread_count(), 70u);
  // The destructor blocks this thread until the items end, so the gate has to be opened from
  // another one.
  std::thread opener([&] {
    kvp::kernel::sleep_ms(50);
    work.gate.set();
  });
  delete pool;  // waits in batches of 64 and 6
  EXPECT_EQ(work.finished, 70);
  EXPECT_LE(kvp::sync::running_thread_count(), before);
  opener.join();
}

TEST(ThreadPool, CreationArguments) {
  EXPECT_EQ(shthreadpool_create(0, 0, 10), nullptr);
  shthreadpool* pool = shthreadpool_create(5, 3, 10);  // minimum lowered to the maximum
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->thread_count(), 3u);
  // The count is set while the pool is created, so it is 3 at once, whether or not the threads
  // have begun to run.
  EXPECT_EQ(pool->idle_count(), 3u);
  delete pool;
  EXPECT_EQ(shthreadpool_submit(nullptr, nullptr), 0);
}

}  // namespace
