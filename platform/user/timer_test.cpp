// Timers on the virtual clock.
#include <gtest/gtest.h>

#include "platform/user/testing/testing.h"
#include "platform/user/timer.h"

namespace {

using namespace kvp;
using namespace kvp::usr;
using kvp::testing::handler_proc;
using kvp::testing::MessageLog;

// Checks how timers fall due, restart and end, with a virtual clock so that no test waits for real
// time. Each test gets a new window from SetUp, sets timers, moves the clock by exact steps, and
// then pumps or peeks the queue. Results are read from a message log, from the peeked message, or
// from the list that record_tick fills.
class Timers : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ASSERT_NE(kvp::testing::register_test_class(u"Test Timer", handler_proc), 0);
    window_ = create_window(0, u"Test Timer", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  }
  HWND window_ = nullptr;
};

// One run of a timer: the period as passed to set_timer, before any clamping, and the number of
// WM_TIMER messages expected in all.
struct TimerCase {
  std::uint32_t period;
  std::vector<std::uint32_t> steps;  // clock advances; the queue is pumped after each
  std::size_t ticks;
};

TEST_F(Timers, TicksByPeriodAndPumping) {
  const TimerCase cases[] = {
      {100, {350}, 1},            // unpumped: one WM_TIMER pending, never more
      {100, {100, 100, 100}, 3},  // pumped each period
      {100, {99}, 0},
      {0, {9}, 0},  // a period under 10 ms is raised to 10
      {0, {10}, 1},
      {5, {10, 10}, 2},
  };
  for (const TimerCase& c : cases) {
    kvp::testing::VirtualClock clock;
    MessageLog log;
    ASSERT_EQ(set_timer(window_, 3, c.period, nullptr), 3u);
    for (std::uint32_t step : c.steps) {
      clock.advance(step);
      kvp::testing::pump();
    }
    EXPECT_EQ(log.count(window_, WM_TIMER), c.ticks) << "period " << c.period << ", " << c.steps.size() << " steps";
    kill_timer(window_, 3);
  }
}

TEST_F(Timers, OneMessageWhileDueAndKillDropsIt) {
  kvp::testing::VirtualClock clock;
  set_timer(window_, 1, 50, nullptr);
  clock.advance(500);
  Message m{};
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 1u);
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  // Taken at 500, the 50 ms timer is next due at 550, so nothing is left at this tick.
  EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, PM_REMOVE)) << "taking it restarts the period";
  clock.advance(50);
  EXPECT_EQ(queue_status(QS_TIMER), QS_TIMER);
  EXPECT_TRUE(kill_timer(window_, 1));
  EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, PM_REMOVE)) << "a killed timer's pending tick goes";
  EXPECT_FALSE(kill_timer(window_, 1));

  // Setting it again restarts it; a destroyed window's timers go with it.
  set_timer(window_, 2, 100, nullptr);
  clock.advance(60);
  // Set again at 60, the timer moves from due at 100 to due at 160; the peek at 120 would find a
  // message if the first due time still held.
  set_timer(window_, 2, 100, nullptr);
  clock.advance(60);
  EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
  // This reaches 160, so the timer is due when its window is destroyed.
  clock.advance(40);
  destroy_window(window_);
  EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, PM_NOREMOVE));
}

struct Ticked {
  HWND window;
  std::uint32_t message;
  std::uintptr_t id;
  std::uint32_t time;
};
// A TIMERPROC carries no user data, so record_tick reaches the running test's list through this
// pointer; while it is null, ticks are dropped.
std::vector<Ticked>* g_ticks = nullptr;
void record_tick(HWND w, std::uint32_t m, std::uintptr_t id, std::uint32_t time) {
  if (g_ticks) g_ticks->push_back({w, m, id, time});
}

TEST_F(Timers, WindowLessTimersGetFreshIdsAndTheirProcedure) {
  kvp::testing::VirtualClock clock(5000);
  std::vector<Ticked> ticks;
  g_ticks = &ticks;
  const std::uintptr_t a = set_timer(nullptr, 0, 20, record_tick);
  const std::uintptr_t b = set_timer(nullptr, 0, 30, record_tick);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(set_timer(nullptr, a, 40, record_tick), a) << "an id of this thread restarts that timer";
  MessageLog log;
  // Starting at 5000, b ticks at 5030 and a at 5040. Had a kept its first period of 20, it would
  // have ticked at 5020 as well, making more than two.
  kvp::testing::advance_and_pump(40, 10);
  // Cleared before the local vector goes out of scope, so the pointer never outlives it.
  g_ticks = nullptr;
  ASSERT_EQ(ticks.size(), 2u);
  EXPECT_EQ(ticks[0].window, nullptr);
  EXPECT_EQ(ticks[0].message, WM_TIMER);
  EXPECT_EQ(ticks[0].id, b);
  EXPECT_EQ(ticks[0].time, 5030u);
  EXPECT_EQ(ticks[1].id, a);
  EXPECT_TRUE(log.calls().empty()) << "no window procedure runs for them";
  kill_timer(nullptr, a);
  kill_timer(nullptr, b);
}

TEST_F(Timers, APostedTimerMessageCallsNoForeignAddress) {
  // A script may post WM_TIMER with any lParam: only a live timer's own
  // procedure is ever called.
  MessageLog log;
  // No timer 9 was set on this window, so the address in lParam belongs to no live timer.
  post_message(window_, WM_TIMER, 9, reinterpret_cast<LPARAM>(&record_tick));
  std::vector<Ticked> ticks;
  g_ticks = &ticks;
  kvp::testing::pump();
  g_ticks = nullptr;
  EXPECT_TRUE(ticks.empty());
  EXPECT_EQ(log.count(window_, WM_TIMER), 1u) << "it goes to the window procedure instead";
}

}  // namespace
