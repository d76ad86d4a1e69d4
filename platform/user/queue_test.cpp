// Queues across threads, the message order, the modal loop and quitting.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "platform/file/file.h"
#include "platform/sync/sync.h"
#include "platform/user/driver.h"
#include "platform/user/hooks.h"
#include "platform/user/paint.h"
#include "platform/user/testing/testing.h"
#include "platform/user/timer.h"
#include "platform/user/wait.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::set_window_handler;

constexpr std::uint32_t kLimit = 10000;  // ms: the bound of every cross-thread wait here

// Every test body relies on the class that SetUp registers. make() gives the new window to
// whichever thread calls it, so a test that needs a second message queue calls make() inside its
// own std::thread.
class Queues : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to create
    // windows of an unregistered class.
    ASSERT_NE(kvp::testing::register_test_class(u"Test Queue", handler_proc), 0);
  }
  static HWND make() {
    return create_window(0, u"Test Queue", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
};

// A thread with a window that pumps until told to stop.
class PumpThread {
 public:
  // Returns once the window exists and has its handler, so window() can be read at once without
  // further locking. The handler runs on the pump thread: what it captures by reference must be
  // declared before the PumpThread, so that it outlives the join, and must be atomic or otherwise
  // synchronised.
  explicit PumpThread(std::function<std::optional<LRESULT>(HWND, std::uint32_t, WPARAM, LPARAM)> handler) {
    // Started in the constructor body because thread_ is declared first: from the initialiser list
    // the thread could touch ready_, stop_ and window_ before they are constructed.
    thread_ = std::thread([this, handler] {
      window_ = create_window(0, u"Test Queue", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      set_window_handler(window_, handler);
      // Counted down only after the handler is set, or a send from the test could arrive while the
      // window has no handler yet.
      ready_.count_down();
      Message m{};
      while (!stop_.load()) {
        while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) dispatch_message(&m);
        // Storing stop_ does not wake this wait. The 20 ms limit is what bounds how long the
        // destructor has to wait for an idle thread.
        msg_wait_for_multiple_objects(0, nullptr, false, 20, QS_ALLINPUT);
      }
      // Done here and not in the destructor, so that the window is destroyed on the thread that
      // created it.
      destroy_window(window_);
    });
    ready_.wait();
  }
  // The join is required, since destroying a joinable std::thread terminates the program. A
  // handler that is still running finishes first.
  ~PumpThread() {
    stop_.store(true);
    thread_.join();
  }
  HWND window() const { return window_; }

 private:
  std::thread thread_;
  std::latch ready_{1};
  std::atomic<bool> stop_{false};
  HWND window_ = nullptr;
};

// Both threads leave the latch together and send. A send that blocked without serving incoming
// sends would hold both sides until kLimit and fail the test.
TEST_F(Queues, TwoThreadsSendingToEachOtherAtOnceBothGetAnswers) {
  HWND mine = make();
  set_window_handler(mine, [](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
    // The two windows answer by different rules, so a mixed-up answer shows: 21 * 2 = 42 here, 5 +
    // 1000 = 1005 on the other side.
    if (m == WM_USER) return static_cast<LRESULT>(wp) * 2;
    return std::nullopt;
  });
  std::atomic<HWND> theirs{nullptr};
  std::atomic<bool> otherDone{false};
  std::latch both(2);
  LRESULT otherGot = 0;
  bool otherOk = false;
  std::thread other([&] {
    HWND t = make();
    set_window_handler(t, [](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_USER) return static_cast<LRESULT>(wp) + 1000;
      return std::nullopt;
    });
    // Published after the handler is set, because the main thread takes a non-null value as leave
    // to go on and send.
    theirs.store(t);
    both.arrive_and_wait();
    otherOk = send_message_timeout(mine, WM_USER, 21, 0, 0, kLimit, &otherGot);
    otherDone.store(true);
    // Answer the main thread's send if it has not been served yet.
    for (int i = 0; i < 200; ++i) {
      Message m{};
      while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) dispatch_message(&m);
      // The main thread stores null once it has its answer, which ends this loop early. Otherwise
      // it stops after 200 rounds.
      if (theirs.load() == nullptr) break;
      kernel::sleep_ms(1);
    }
    destroy_window(t);
  });
  while (!theirs.load()) kernel::yield_thread();
  both.arrive_and_wait();
  LRESULT got = 0;
  EXPECT_TRUE(send_message_timeout(theirs.load(), WM_USER, 5, 0, 0, kLimit, &got));
  EXPECT_EQ(got, 1005);
  theirs.store(nullptr);
  // Keeps serving this thread's queue until the other send has been answered. Joining straight
  // away would leave that send with nobody to serve it.
  for (int i = 0; i < 1000 && !otherDone.load(); ++i) {
    Message m{};
    while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) dispatch_message(&m);
    // otherDone changes without any message being posted, so the wait needs a short limit to
    // notice it.
    msg_wait_for_multiple_objects(0, nullptr, false, 10, QS_ALLINPUT);
  }
  other.join();
  // otherOk and otherGot are plain variables. Reading them is free of races only because the join
  // comes first.
  EXPECT_TRUE(otherOk);
  EXPECT_EQ(otherGot, 42);
}

TEST_F(Queues, SendsToAnEndedOrGoneWindowAnswerZero) {
  // The thread ended: its windows went with it.
  HWND orphan = nullptr;
  std::thread([&] { orphan = make(); }).join();
  EXPECT_FALSE(is_window(orphan));
  EXPECT_EQ(send_message(orphan, WM_USER, 0, 0), 0);

  // The thread ends while our send waits in its queue.
  std::latch created(1), sent(1);
  HWND w = nullptr;
  std::thread ender([&] {
    w = make();
    created.count_down();
    sent.wait();
    kernel::sleep_ms(50);
  });
  created.wait();
  // The main thread is blocked in its send and cannot release the ender itself. This thread does
  // so after 10 ms, and the ender then sleeps another 50 ms without pumping, which leaves the send
  // time to be queued.
  std::thread signaller([&] {
    kernel::sleep_ms(10);
    sent.count_down();
  });
  // Starts at a value other than 0, so the check below proves that the call wrote the answer.
  LRESULT r = 7;
  // A receiver that ends counts as a completed send with answer 0, not as a timeout.
  EXPECT_TRUE(send_message_timeout(w, WM_USER, 0, 0, 0, kLimit, &r));
  EXPECT_EQ(r, 0);
  signaller.join();
  ender.join();

  // The window goes before its thread handles our message.
  std::latch ready(1), go(1);
  HWND v = nullptr;
  std::thread destroyer([&] {
    v = make();
    ready.count_down();
    go.wait();
    // Sleeps without pumping, so the send from the main thread can queue up before the window is
    // destroyed.
    kernel::sleep_ms(20);
    destroy_window(v);
    Message m{};
    while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) dispatch_message(&m);
  });
  ready.wait();
  go.count_down();
  r = 7;
  EXPECT_TRUE(send_message_timeout(v, WM_USER, 0, 0, 0, kLimit, &r));
  EXPECT_EQ(r, 0);
  destroyer.join();
}

// Behaves just like handler_proc but has another address, which shows that sends_only_to compares
// the procedure itself and not its effect.
LRESULT pass_on(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) { return handler_proc(w, m, wp, lp); }
LRESULT watch_hook(std::int32_t, WPARAM, LPARAM) { return 0; }

// A message would reach the procedure and nobody else only on the window's
// own thread, with its procedure unchanged, no hook of the thread and no
// call hook of the driver.
TEST_F(Queues, SendsOnlyToTellsWhenNobodyElseWouldSeeAMessage) {
  HWND w = make();
  EXPECT_TRUE(sends_only_to(w, handler_proc));
  EXPECT_FALSE(sends_only_to(w, nullptr));
  EXPECT_FALSE(sends_only_to(w, pass_on));
  bool other = true;
  // The same window and procedure, asked from a thread that does not own the window.
  std::thread([&] { other = sends_only_to(w, handler_proc); }).join();
  EXPECT_FALSE(other);

  set_window_long_ptr(w, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&pass_on));
  EXPECT_FALSE(sends_only_to(w, handler_proc));
  // Each condition is undone before the next is tried, so every false answer has a single cause.
  set_window_long_ptr(w, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&handler_proc));

  HHOOK hook = set_windows_hook_ex(WH_CALLWNDPROC, watch_hook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  EXPECT_FALSE(sends_only_to(w, handler_proc));
  unhook_windows_hook_ex(hook);

  driver::set_call_hook([](const driver::CallRecord&) {});
  EXPECT_FALSE(sends_only_to(w, handler_proc));
  driver::set_call_hook({});
  EXPECT_TRUE(sends_only_to(w, handler_proc));

  destroy_window(w);
  EXPECT_FALSE(sends_only_to(w, handler_proc));
}

// A send to a window of the sending thread goes straight to its procedure,
// and yet the driver's call hook and the thread's hook see it first; what a
// hook does to the window counts: a new procedure gets the message, a
// destroyed window answers 0.
std::vector<std::string> g_seen;
int g_hookDoes = 0;  // 0 watch, 1 subclass the window, 2 destroy it
// The two procedures answer 11 and 22, so the result of a send names the one that ran as well as
// g_seen does. Only WM_USER + 5 is logged, which keeps the messages of creation and destruction
// out of the expected lists.
LRESULT seen_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 5) {
    g_seen.push_back("old procedure");
    return 11;
  }
  return def_window_proc(w, m, wp, lp);
}
LRESULT seen_subclass(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER + 5) {
    g_seen.push_back("new procedure");
    return 22;
  }
  return def_window_proc(w, m, wp, lp);
}
LRESULT seen_hook(std::int32_t, WPARAM, LPARAM lp) {
  const auto* r = reinterpret_cast<const CwpStruct*>(lp);
  if (r->message != WM_USER + 5) return 0;
  g_seen.push_back("hook");
  // Changes the window while the send is under way, before a procedure has been called for this
  // message.
  if (g_hookDoes == 1) set_window_long_ptr(r->hwnd, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&seen_subclass));
  if (g_hookDoes == 2) destroy_window(r->hwnd);
  return 0;
}

TEST_F(Queues, SendsOnTheOwnThreadPassTheHooksAndFollowWhatTheyDo) {
  ASSERT_NE(kvp::testing::register_test_class(u"Test Seen", seen_proc), 0);
  const auto make_seen = [] {
    return create_window(0, u"Test Seen", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  };
  HWND w = make_seen();
  g_seen.clear();
  EXPECT_EQ(send_message(w, WM_USER + 5, 0, 0), 11);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"old procedure"}));

  g_seen.clear();
  driver::set_call_hook([](const driver::CallRecord& r) {
    // The posted flag gets its own text, so a send wrongly reported as posted would fail the
    // comparison.
    if (r.message == WM_USER + 5) g_seen.push_back(r.posted ? "call hook, posted" : "call hook");
  });
  HHOOK hook = set_windows_hook_ex(WH_CALLWNDPROC, seen_hook, nullptr, 0);
  ASSERT_NE(hook, nullptr);
  g_hookDoes = 0;
  EXPECT_EQ(send_message(w, WM_USER + 5, 0, 0), 11);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"call hook", "hook", "old procedure"}));

  g_seen.clear();
  g_hookDoes = 1;
  EXPECT_EQ(send_message(w, WM_USER + 5, 0, 0), 22);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"call hook", "hook", "new procedure"}));

  g_seen.clear();
  // The window still has the new procedure from the previous round. Its absence from the list
  // shows that destroying the window stopped the delivery.
  g_hookDoes = 2;
  EXPECT_EQ(send_message(w, WM_USER + 5, 0, 0), 0);
  EXPECT_EQ(g_seen, (std::vector<std::string>{"call hook", "hook"}));
  EXPECT_FALSE(is_window(w));
  g_seen.clear();
  EXPECT_EQ(send_message(w, WM_USER + 5, 0, 0), 0);  // a stale handle reaches nobody
  EXPECT_TRUE(g_seen.empty());

  unhook_windows_hook_ex(hook);
  driver::set_call_hook({});
  g_hookDoes = 0;
}

TEST_F(Queues, SendTimeoutAndNotifyAcrossThreads) {
  std::atomic<int> notified{0};
  PumpThread slow([&](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) {
      // Ten times the 20 ms limit of the first send, so the sender gives up while this handler is
      // still running.
      kernel::sleep_ms(200);
      return 1;
    }
    if (m == WM_USER + 1) {
      ++notified;
      EXPECT_TRUE(in_send_message());
      // Answers the sender with 77 at once; the 5 returned below no longer changes what it
      // receives. The notify takes the same path without anyone reading an answer.
      reply_message(77);
      return 5;
    }
    return std::nullopt;
  });
  LRESULT r = 0;
  // Cleared first, so the ERROR_TIMEOUT checked below must come from this send.
  file::set_last_error(0);
  EXPECT_FALSE(send_message_timeout(slow.window(), WM_USER, 0, 0, 0, 20, &r));
  EXPECT_EQ(file::last_error(), ERROR_TIMEOUT);
  // The pump thread may still be asleep in the first message. This send waits its turn, well
  // within kLimit.
  EXPECT_TRUE(send_message_timeout(slow.window(), WM_USER + 1, 0, 0, 0, kLimit, &r));
  EXPECT_EQ(r, 77) << "reply_message answers before the procedure returns";
  EXPECT_TRUE(send_notify_message(slow.window(), WM_USER + 1, 0, 0));
  // A notify returns without waiting for the handler, so its effect is polled for, up to 1000 * 5
  // ms.
  for (int i = 0; i < 1000 && notified.load() < 2; ++i) kernel::sleep_ms(5);
  EXPECT_EQ(notified.load(), 2);
}

TEST_F(Queues, MessagesComeOutSentPostedQuitInputPaintTimer) {
  kvp::testing::VirtualClock clock;
  HWND w = create_window(0, u"Test Queue", u"", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr, nullptr, nullptr);
  // Takes out what the creation of a visible window left in the queue, so that the list below
  // holds only what the test adds.
  kvp::testing::pump();
  // Timer, paint and mouse move are raised in the reverse of the order expected, and before the
  // post. The result therefore shows the priority of the kinds, not their time of arrival.
  set_timer(w, 1, 10, nullptr);
  clock.advance(20);
  invalidate_rect(w, nullptr, false);
  kvp::testing::move_to(w, 5, 5);
  post_message(w, WM_USER, 0, 0);
  post_quit_message(3);
  std::vector<std::uint32_t> order;
  Message m{};
  for (int i = 0; i < 10 && peek_message(&m, nullptr, 0, 0, PM_REMOVE); ++i) {
    order.push_back(m.message);
    // The messages are only taken out, not dispatched, so nothing else clears the update region.
    // Without this WM_PAINT would keep coming and WM_TIMER would not get its turn.
    if (m.message == WM_PAINT) validate_rect(w, nullptr);
  }
  EXPECT_EQ(order, (std::vector<std::uint32_t>{WM_USER, WM_QUIT, WM_MOUSEMOVE, WM_PAINT, WM_TIMER}));
}

// A filter that passes over the waiting messages answers at once and leaves
// them in the queue.
TEST_F(Queues, AFilteredPeekPassesOverOtherMessagesAndLeavesThem) {
  HWND w = create_window(0, u"Test Queue", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  post_message(w, WM_USER, 1, 0);
  // Posted to the thread and not to a window, so both kinds of message are waiting when the
  // filters are tried.
  post_message(nullptr, WM_USER + 1, 2, 0);
  Message m{};
  EXPECT_FALSE(peek_message(&m, w, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  EXPECT_FALSE(peek_message(&m, nullptr, WM_USER + 5, WM_USER + 5, PM_REMOVE));
  ASSERT_TRUE(peek_message(&m, w, WM_USER, WM_USER, PM_REMOVE));
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 1);
  destroy_window(w);
}

TEST_F(Queues, PostQuitInAModalLoopInsideASentMessage) {
  HWND w = make();
  LRESULT loopAnswer = 0;
  std::uint32_t depthInside = 0;
  set_window_handler(w, [&](HWND self, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) {
      kvp::testing::ScopedResponder r(ModalKind::Dialog, [&](ModalKind, HWND) {
        depthInside = modal_depth();
        // Quits from inside the nested loop, which must end that loop and still reach the outer
        // one.
        post_quit_message(9);
      });
      loopAnswer = run_modal_loop(ModalKind::Dialog, self, -5);
      return 1;
    }
    return std::nullopt;
  });
  // Sent from another thread, so that the modal loop runs inside the handling of a message this
  // thread receives while it waits or peeks.
  std::thread sender([&] { send_message_timeout(w, WM_USER, 0, 0, 0, kLimit, nullptr); });
  Message m{};
  std::int32_t got = 1;
  for (int i = 0; i < 1000 && got != 0; ++i) {
    if (msg_wait_for_multiple_objects(0, nullptr, false, kLimit, QS_ALLINPUT) == WAIT_TIMEOUT) break;
    // Looks without removing, so get_message is called only when something is waiting and does not
    // block. Serving a sent message can wake the wait and leave the queue empty.
    while (peek_message(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      got = get_message(&m, nullptr, 0, 0);
      if (got == 0) break;
      dispatch_message(&m);
    }
  }
  sender.join();
  EXPECT_EQ(depthInside, 1u);
  EXPECT_EQ(loopAnswer, -5) << "WM_QUIT ends the loop with its cancel answer";
  EXPECT_EQ(got, 0) << "the outer loop sees WM_QUIT again";
  EXPECT_EQ(m.wParam, 9u);
  const auto log = modal_log();
  // This count, and the one in the next test, hold only if the log starts empty for each test.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].end, ModalEnd::Quit);
}

TEST_F(Queues, ModalLoopsEndWithAnAnswerOrTheirCancelAnswer) {
  HWND w = make();
  EXPECT_EQ(run_modal_loop(ModalKind::MessageBox, w, 2), 2) << "no responder: the cancel answer at once";
  {
    kvp::testing::ScopedResponder r(ModalKind::Dialog, [](ModalKind, HWND window) { end_modal_loop(window, 42); });
    EXPECT_EQ(run_modal_loop(ModalKind::Dialog, w, 2), 42);
  }
  {
    // A responder that only posts: the loop handles the post, then idles and cancels.
    int handled = 0;
    set_window_handler(w, [&](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_USER) ++handled;
      return std::nullopt;
    });
    // Gives no answer. The loop dispatches the post, finds nothing more to do and returns its
    // cancel answer, 0.
    kvp::testing::ScopedResponder r(ModalKind::Menu, [](ModalKind, HWND window) { post_message(window, WM_USER, 0, 0); });
    EXPECT_EQ(run_modal_loop(ModalKind::Menu, w, 0), 0);
    EXPECT_EQ(handled, 1);
  }
  {
    kvp::testing::ScopedResponder r(ModalKind::Dialog, [](ModalKind, HWND window) { destroy_window(window); });
    EXPECT_EQ(run_modal_loop(ModalKind::Dialog, w, 8), 8);
  }
  const auto log = modal_log();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].end, ModalEnd::Cancelled);
  EXPECT_FALSE(log[0].responded);
  EXPECT_EQ(log[1].end, ModalEnd::Answered);
  EXPECT_EQ(log[2].end, ModalEnd::Cancelled);
  // Runs 0 and 2 are both cancelled; responded tells a loop without a responder from one whose
  // responder gave no answer.
  EXPECT_TRUE(log[2].responded);
  EXPECT_EQ(log[3].end, ModalEnd::Destroyed);
}

TEST_F(Queues, BroadcastReachesTopLevelWindowsOnly) {
  HWND a = make();
  HWND b = make();
  HWND child = create_window(0, u"Test Queue", u"", WS_CHILD, 0, 0, 1, 1, a, nullptr, nullptr, nullptr);
  int calls = 0;
  auto count = [&](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER + 7) ++calls;
    return std::nullopt;
  };
  for (HWND h : {a, b, child}) set_window_handler(h, count);
  send_message(HWND_BROADCAST, WM_USER + 7, 0, 0);
  // One call each for a and b. The child has the same handler and would have made it 3.
  EXPECT_EQ(calls, 2);
  post_message(HWND_BROADCAST, WM_USER + 7, 0, 0);
  // Posted copies wait in the queue until pumped, then add two more calls.
  kvp::testing::pump();
  EXPECT_EQ(calls, 4);
}

}  // namespace
