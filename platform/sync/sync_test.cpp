#include "platform/sync/sync.h"

#include <gtest/gtest.h>
#include <spawn.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

extern char** environ;

namespace {

using namespace kvp;
using namespace kvp::sync;

// Closes a handle at the end of a scope.
struct H {
  HANDLE h;
  explicit H(HANDLE v) : h(v) {}
  H(H&& o) noexcept : h(o.h) { o.h = 0; }
  H(const H&) = delete;
  ~H() {
    if (h) close_handle(h);
  }
  operator HANDLE() const { return h; }
};

// Runs fn on a thread of its own and waits for it (bounded), for the
// operations that must come from another thread.
template <class F>
std::uint32_t on_other_thread(F fn) {
  std::uint32_t result = 0;
  H t(create_thread([&] { return fn(); }, 0, 0));
  EXPECT_EQ(wait_for_single_object(t, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(get_exit_code_thread(t, &result));
  return result;
}

TEST(Sync, EventsAutoAndManualReset) {
  H autoev(create_event(false, true));
  H manual(create_event(true, true));
  EXPECT_EQ(wait_for_single_object(autoev, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(autoev, 0), WAIT_TIMEOUT);  // taken by the first wait
  EXPECT_EQ(wait_for_single_object(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(manual, 0), WAIT_OBJECT_0);  // stays set
  ASSERT_TRUE(reset_event(manual));
  EXPECT_EQ(wait_for_single_object(manual, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(pulse_event(manual));  // nobody waits: stays reset
  EXPECT_EQ(wait_for_single_object(manual, 0), WAIT_TIMEOUT);
}

TEST(Sync, AutoResetSetReleasesOneWaiterEach) {
  H ev(create_event(false, false));
  std::atomic<int> woken{0};
  std::vector<HANDLE> threads;
  for (int i = 0; i < 3; ++i) {
    threads.push_back(create_thread(
        [&] {
          if (wait_for_single_object(ev, 10000) == WAIT_OBJECT_0) ++woken;
          return 0u;
        },
        0, 0));
  }
  // One set lets one waiter through (a set before anyone waits stays until
  // the first waiter takes it); the others keep waiting.
  ASSERT_TRUE(set_event(ev));
  for (int i = 0; i < 10000 && woken.load() == 0; ++i) kernel::sleep_ms(1);
  kernel::sleep_ms(20);
  EXPECT_EQ(woken.load(), 1);
  ASSERT_TRUE(set_event(ev));
  for (int i = 0; i < 10000 && woken.load() == 1; ++i) kernel::sleep_ms(1);
  ASSERT_TRUE(set_event(ev));
  EXPECT_EQ(wait_for_multiple_objects(3, threads.data(), true, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(woken.load(), 3);
  for (HANDLE t : threads) close_handle(t);
}

TEST(Sync, ManualResetSetReleasesEveryWaiter) {
  H ev(create_event(true, false));
  std::vector<HANDLE> threads;
  for (int i = 0; i < 4; ++i)
    threads.push_back(create_thread([&] { return wait_for_single_object(ev, 10000); }, 0, 0));
  ASSERT_TRUE(set_event(ev));
  ASSERT_EQ(wait_for_multiple_objects(4, threads.data(), true, 10000), WAIT_OBJECT_0);
  for (HANDLE t : threads) {
    std::uint32_t code = 1;
    EXPECT_TRUE(get_exit_code_thread(t, &code));
    EXPECT_EQ(code, WAIT_OBJECT_0);
    close_handle(t);
  }
}

// A set event wakes its waiters once the setter has let the objects' lock
// go: waiters that end the moment they are woken leave nothing behind for the
// setter to touch, and one set wakes more waiters than it holds wakes for.
TEST(Sync, ASetEventWakesWaitersThatEndAtOnceAndManyAtATime) {
  H ev(create_event(false, false));
  for (int round = 0; round < 500; ++round) {
    std::atomic<bool> waiting{false};
    std::thread waiter([&] {
      waiting = true;
      EXPECT_EQ(wait_for_single_object(ev, 10000), WAIT_OBJECT_0);
    });
    while (!waiting.load()) std::this_thread::yield();
    ASSERT_TRUE(set_event(ev));
    waiter.join();
  }
  H manual(create_event(true, false));
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 20; ++i)
    waiters.emplace_back([&] {
      if (wait_for_single_object(manual, 10000) == WAIT_OBJECT_0) ++woken;
    });
  kernel::sleep_ms(100);  // most of them wait by now
  ASSERT_TRUE(set_event(manual));
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 20);
}

TEST(Sync, SemaphoreCountsWithinItsMaximum) {
  H s(create_semaphore(1, 3));
  std::int32_t prev = -1;
  ASSERT_TRUE(release_semaphore(s, 2, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_FALSE(release_semaphore(s, 1, &prev));  // would pass 3
  EXPECT_EQ(file::last_error(), ERROR_TOO_MANY_POSTS);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(wait_for_single_object(s, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(s, 0), WAIT_TIMEOUT);

  struct Bad {
    std::int32_t initial, maximum;
  } bad[] = {{0, 0}, {-1, 2}, {3, 2}};
  for (const auto& b : bad) {
    EXPECT_EQ(create_semaphore(b.initial, b.maximum), 0u) << b.initial << "/" << b.maximum;
    EXPECT_EQ(file::last_error(), ERROR_INVALID_PARAMETER);
  }
}

TEST(Sync, MutexIsRecursiveAndOwned) {
  H m(create_mutex(true));
  EXPECT_EQ(wait_for_single_object(m, 0), WAIT_OBJECT_0);  // the owner takes it again
  // Another thread cannot take it nor release it.
  EXPECT_EQ(on_other_thread([&] { return wait_for_single_object(m, 0); }), WAIT_TIMEOUT);
  EXPECT_EQ(on_other_thread([&] { return release_mutex(m) ? 0u : file::last_error(); }), ERROR_NOT_OWNER);
  EXPECT_TRUE(release_mutex(m));
  EXPECT_EQ(on_other_thread([&] { return wait_for_single_object(m, 0); }), WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(release_mutex(m));
  EXPECT_FALSE(release_mutex(m));
  EXPECT_EQ(file::last_error(), ERROR_NOT_OWNER);
}

TEST(Sync, MutexOfAnEndedThreadIsAbandoned) {
  H ev(create_event(true, false));
  H m(create_mutex(false));
  // The thread takes the mutex and ends without releasing it.
  EXPECT_EQ(on_other_thread([&] { return wait_for_single_object(m, 0); }), WAIT_OBJECT_0);
  HANDLE both[2] = {ev, m};
  EXPECT_EQ(wait_for_multiple_objects(2, both, false, 1000), WAIT_ABANDONED_0 + 1);
  EXPECT_EQ(wait_for_single_object(m, 0), WAIT_OBJECT_0);  // reported once
  EXPECT_TRUE(release_mutex(m));
  EXPECT_TRUE(release_mutex(m));
}

TEST(Sync, NamedObjects) {
  H a(create_event(true, false, u"kvp-test-event"));
  EXPECT_EQ(file::last_error(), ERROR_SUCCESS);
  H b(create_event(false, true, u"Local\\kvp-test-event"));  // same name, other arguments ignored
  EXPECT_EQ(file::last_error(), ERROR_ALREADY_EXISTS);
  ASSERT_NE(b.h, 0u);
  EXPECT_NE(a.h, b.h);
  ASSERT_TRUE(set_event(b));
  EXPECT_EQ(wait_for_single_object(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(a, 0), WAIT_OBJECT_0);  // manual reset, from the first create

  H c(open_event(u"kvp-test-event"));
  EXPECT_NE(c.h, 0u);
  EXPECT_EQ(create_mutex(false, u"kvp-test-event"), 0u);  // held by an event
  EXPECT_EQ(file::last_error(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(open_semaphore(u"kvp-test-event"), 0u);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(open_mutex(u"kvp-test-none"), 0u);
  EXPECT_EQ(file::last_error(), ERROR_FILE_NOT_FOUND);

  // The name goes with the object's last handle.
  {
    H s(create_semaphore(0, 1, u"kvp-test-sem"));
    H again(create_semaphore(1, 1, u"kvp-test-sem"));
    EXPECT_EQ(file::last_error(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(wait_for_single_object(again, 0), WAIT_TIMEOUT);  // count 0 from the first
  }
  EXPECT_EQ(open_semaphore(u"kvp-test-sem"), 0u);
}

TEST(Sync, WaitForAnyTakesTheFirstSignalled) {
  H e0(create_event(false, false));
  H e1(create_event(false, true));
  H e2(create_event(false, true));
  HANDLE hs[3] = {e0, e1, e2};
  EXPECT_EQ(wait_for_multiple_objects(3, hs, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(wait_for_multiple_objects(3, hs, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(wait_for_multiple_objects(3, hs, false, 0), WAIT_TIMEOUT);
}

TEST(Sync, WaitForAllTakesAllOrNothing) {
  H a(create_event(false, true));
  H b(create_event(false, false));
  H s(create_semaphore(1, 1));
  HANDLE hs[3] = {a, s, b};
  EXPECT_EQ(wait_for_multiple_objects(3, hs, true, 20), WAIT_TIMEOUT);
  // Nothing was taken by the wait that did not complete.
  HANDLE as[2] = {a, s};
  EXPECT_EQ(wait_for_multiple_objects(2, as, true, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(a, 0), WAIT_TIMEOUT);
  EXPECT_EQ(wait_for_single_object(s, 0), WAIT_TIMEOUT);

  // A waiter for all completes when the last object is signalled from elsewhere.
  ASSERT_TRUE(set_event(a));
  ASSERT_TRUE(release_semaphore(s, 1));
  H all(create_thread([&] { return wait_for_multiple_objects(3, hs, true, 10000); }, 0, 0));
  EXPECT_EQ(wait_for_single_object(all, 20), WAIT_TIMEOUT);
  ASSERT_TRUE(set_event(b));
  ASSERT_EQ(wait_for_single_object(all, 10000), WAIT_OBJECT_0);
  std::uint32_t code = 99;
  get_exit_code_thread(all, &code);
  EXPECT_EQ(code, WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_multiple_objects(3, hs, false, 0), WAIT_TIMEOUT);  // all three taken together
}

TEST(Sync, WaitArgumentsThatFail) {
  std::vector<H> evs;
  std::vector<HANDLE> hs;
  for (int i = 0; i < 65; ++i) {
    evs.emplace_back(create_event(true, true));
    hs.push_back(evs.back());
  }
  EXPECT_EQ(wait_for_multiple_objects(64, hs.data(), true, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_multiple_objects(65, hs.data(), false, 0), WAIT_FAILED);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(wait_for_multiple_objects(0, hs.data(), false, 0), WAIT_FAILED);
  HANDLE twice[2] = {hs[0], hs[0]};
  EXPECT_EQ(wait_for_multiple_objects(2, twice, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_multiple_objects(2, twice, true, 0), WAIT_FAILED);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_PARAMETER);
  for (HANDLE bad : {HANDLE{0}, HANDLE{0xFFFFFFFFu}, HANDLE{4000000}}) {
    EXPECT_EQ(wait_for_single_object(bad, 0), WAIT_FAILED) << bad;
    EXPECT_EQ(file::last_error(), ERROR_INVALID_HANDLE);
  }
  H sem(create_semaphore(0, 1));
  EXPECT_FALSE(set_event(sem));  // not an event
  EXPECT_EQ(file::last_error(), ERROR_INVALID_HANDLE);
}

TEST(Sync, SuspendedThreadRunsAfterResumeAndLeavesItsExitCode) {
  std::atomic<bool> ran{false};
  std::uint32_t tid = 0;
  H t(create_thread(
      [&] {
        ran = true;
        return kernel::current_thread_id() == tid ? 42u : 1u;
      },
      64 * 1024, CREATE_SUSPENDED, &tid));
  ASSERT_NE(t.h, 0u);
  EXPECT_NE(tid, 0u);
  EXPECT_EQ(thread_id_of(t), tid);
  EXPECT_EQ(wait_for_single_object(t, 30), WAIT_TIMEOUT);
  EXPECT_FALSE(ran.load());
  std::uint32_t code = 0;
  EXPECT_TRUE(get_exit_code_thread(t, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(resume_thread(t), 1u);
  ASSERT_EQ(wait_for_single_object(t, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(ran.load());
  EXPECT_TRUE(get_exit_code_thread(t, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(resume_thread(t), 0u);
}

TEST(Sync, HandlesAndObjectsAreReleased) {
  const std::uint32_t handles = handle_count();
  const std::uint32_t objects = object_count();
  {
    H e(create_event(false, false));
    H d(duplicate_handle(e));
    EXPECT_EQ(handle_count(), handles + 2);
    EXPECT_EQ(object_count(), objects + 1);
    ASSERT_TRUE(set_event(d));
    // A thread that ends and whose handle is closed goes with it.
    H t(create_thread([] { return 0u; }, 0, 0));
    EXPECT_EQ(wait_for_single_object(t, 10000), WAIT_OBJECT_0);
  }
  EXPECT_EQ(handle_count(), handles);
  EXPECT_EQ(object_count(), objects);
  EXPECT_FALSE(close_handle(4));
}

TEST(Sync, WakeFlagEndsAWaitForMessagesOrObjects) {
  H ev(create_event(false, false));
  HANDLE hs[1] = {ev};
  enable_wake();
  const std::uint32_t me = kernel::current_thread_id();
  // Raised before the wait: the wait ends at once and lowers it.
  EXPECT_TRUE(wake_thread(me));
  EXPECT_EQ(wait_for_multiple_objects_or_wake(1, hs, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(wait_for_multiple_objects_or_wake(1, hs, false, 0), WAIT_TIMEOUT);
  // Objects come first; a plain wait leaves the flag raised.
  EXPECT_TRUE(wake_thread(me));
  ASSERT_TRUE(set_event(ev));
  EXPECT_EQ(wait_for_multiple_objects_or_wake(1, hs, false, 0), WAIT_OBJECT_0);
  EXPECT_EQ(wait_for_single_object(ev, 0), WAIT_TIMEOUT);
  EXPECT_EQ(wait_for_multiple_objects_or_wake(0, nullptr, false, 0), WAIT_OBJECT_0);
  // Raised from another thread while this one waits, also in a wait for all.
  std::thread waker([me] {
    while (!wake_thread(me)) kernel::sleep_ms(1);
  });
  EXPECT_EQ(wait_for_multiple_objects_or_wake(1, hs, true, 10000), WAIT_OBJECT_0 + 1);
  waker.join();
  // A thread without a record cannot be woken.
  std::uint32_t ended = 0;
  H t(create_thread([&] { return 0u; }, 0, 0, &ended));
  wait_for_single_object(t, 10000);
  EXPECT_FALSE(wake_thread(ended));
}

TEST(Sync, ThreadLocalSlots) {
  const std::uint32_t slot = tls_alloc();
  ASSERT_NE(slot, TLS_OUT_OF_INDEXES);
  int mine = 1;
  EXPECT_EQ(tls_get_value(slot), nullptr);
  ASSERT_TRUE(tls_set_value(slot, &mine));
  EXPECT_EQ(tls_get_value(slot), &mine);
  EXPECT_EQ(on_other_thread([&] {
              int theirs = 2;
              const bool empty = tls_get_value(slot) == nullptr;
              tls_set_value(slot, &theirs);
              return empty && tls_get_value(slot) == &theirs ? 1u : 0u;
            }),
            1u);
  EXPECT_EQ(tls_get_value(slot), &mine);
  ASSERT_TRUE(tls_free(slot));
  EXPECT_EQ(tls_get_value(slot), nullptr);
  EXPECT_EQ(file::last_error(), ERROR_INVALID_PARAMETER);
  // A slot given out again reads as null where an earlier value was set.
  const std::uint32_t again = tls_alloc();
  ASSERT_EQ(again, slot);
  EXPECT_EQ(tls_get_value(again), nullptr);
  tls_free(again);
}

TEST(Sync, CriticalSectionIsRecursive) {
  CriticalSection cs;
  cs.enter();
  EXPECT_TRUE(cs.try_enter());
  EXPECT_TRUE(cs.held_by_current_thread());
  EXPECT_EQ(on_other_thread([&] { return cs.try_enter() ? 1u : 0u; }), 0u);
  cs.leave();
  EXPECT_TRUE(cs.held_by_current_thread());
  cs.leave();
  EXPECT_FALSE(cs.held_by_current_thread());
  EXPECT_EQ(on_other_thread([&] {
              const bool got = cs.try_enter();
              if (got) cs.leave();
              return got ? 1u : 0u;
            }),
            1u);
}

pid_t spawn_shell(const char* script) {
  pid_t pid = 0;
  const char* argv[] = {"/bin/sh", "-c", script, nullptr};
  if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return 0;
  return pid;
}

TEST(Sync, ChildProcessObjects) {
  const pid_t pid = spawn_shell("exit 3");
  ASSERT_GT(pid, 0);
  H p(watch_process(pid));
  ASSERT_NE(p.h, 0u);
  EXPECT_EQ(process_id_of(p), static_cast<std::uint32_t>(pid));
  ASSERT_EQ(wait_for_single_object(p, 10000), WAIT_OBJECT_0);
  std::uint32_t code = 0;
  EXPECT_TRUE(get_exit_code_process(p, &code));
  EXPECT_EQ(code, 3u);

  const pid_t sleeper = spawn_shell("sleep 30");
  ASSERT_GT(sleeper, 0);
  H q(watch_process(sleeper));
  EXPECT_EQ(wait_for_single_object(q, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(get_exit_code_process(q, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(terminate_process(q, 7));
  ASSERT_EQ(wait_for_single_object(q, 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(get_exit_code_process(q, &code));
  EXPECT_EQ(code, 7u);

  EXPECT_EQ(watch_process(static_cast<std::int32_t>(kernel::current_process_id())), 0u);  // not a child
}

}  // namespace
