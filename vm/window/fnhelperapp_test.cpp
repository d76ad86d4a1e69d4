// Helper applications over a recording object manager: each runs its Open
// event on a thread of its own, a second start of a running one raises its
// frame, the registry finds ten by name, and the termination destroys every
// runtime on its own thread. The threads meet only through the registry and
// the request queue (the suite runs under the thread sanitizer as well).
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/user.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnrunhost.h"
#include "vm/window/fntask.h"

namespace {

kvp::LRESULT frame_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// What the helpers' threads did, read by the test under its lock.
struct World {
  std::mutex lock;
  std::condition_variable changed;
  // A deque, because create_app hands out the addresses of its elements while other helpers may
  // still append, and emplace_back at the end of a deque does not move the existing ones.
  std::deque<fntest::Object> apps;
  struct Opened {
    ob_this* session;
    std::thread::id thread;
    std::u16string argument;
    kvp::HWND frame;
  };
  std::vector<Opened> opened;
  std::vector<std::thread::id> destroyedOn;
  // The Open fake reads this without taking the lock, so a test sets it before it starts its first
  // helper.
  bool withFrame = true;
  bool failGroup = false;
};
// The fakes are lambdas without captures and reach the running test's records through this
// pointer.
World* g_world = nullptr;

// Starts from the default seams and replaces just the steps that would need a real application
// library; whatever is not replaced keeps its default.
kvvm::fn::HostSeams host_fake() {
  kvvm::fn::HostSeams t = kvvm::fn::default_host_seams();
  t.open_typedef = [](ob_this*, const char16_t*) -> std::int32_t { return 1; };
  t.application_group = [](ob_this*, const char16_t*, const char16_t*) -> std::uint16_t { return g_world->failGroup ? 0xFFFF : 3; };
  // The class id has 0x8001 in the high word and the group in the low word, so group 3 gives
  // 0x80010003.
  t.application_class = [](ob_this*, std::uint16_t group, const char16_t*) -> std::uint32_t {
    return (0x8001u << 16) | group;
  };
  t.link = [](ob_this*, std::uint16_t) -> std::int32_t { return 1; };
  return t;
}

kvvm::fn::RunSeams run_fake() {
  kvvm::fn::RunSeams t = kvvm::fn::default_run_seams();
  t.create_app = [](ob_this*, std::uint32_t) -> OB_OBJECT* {
    std::lock_guard<std::mutex> hold(g_world->lock);
    return &g_world->apps.emplace_back(20);
  };
  t.destroy_app = [](ob_this*, OB_OBJECT*) {};
  t.set_app_global = [](ob_this*, OB_OBJECT*, OB_OBJECT*) { return true; };
  t.message_object = [](ob_this*) -> OB_OBJECT* { return nullptr; };
  t.library_names = [](ob_this*) -> char16_t** { return nullptr; };
  // The Open event opens the application's frame, as a script would.
  t.run_open = [](ob_this* s, OB_OBJECT*, std::uint32_t, const char16_t* commandLine) -> std::uint32_t {
    // The window is made before the lock is taken, so World::lock is not held across window calls.
    // The frame is also stored before the Open is recorded: once await_opened returns, a second
    // start can already find the frame to raise.
    kvp::HWND frame = nullptr;
    if (g_world->withFrame) {
      frame = kvp::usr::create_window(0, u"FnHelperAppFrame", u"", kvp::WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                                      nullptr, nullptr);
      kvvm::fn::set_frame_window(kvvm::fn::task_state(s), frame);
    }
    std::lock_guard<std::mutex> hold(g_world->lock);
    // A null command line is recorded as "(null)", which lets a test tell it from the empty text
    // that a helper is expected to receive.
    g_world->opened.push_back({s, std::this_thread::get_id(), commandLine ? commandLine : u"(null)", frame});
    g_world->changed.notify_all();
    return 0;
  };
  // The thread's last call into the window layer's run before its runtime goes.
  t.close_files = [](ob_this* s) {
    // A window can be destroyed only by the thread that created it, so the frame goes here, on the
    // helper's thread, and not in the test body.
    if (FnTaskState* task = kvvm::fn::task_state(s); task && task->frameWindow) {
      kvp::usr::destroy_window(task->frameWindow);
    }
    std::lock_guard<std::mutex> hold(g_world->lock);
    g_world->destroyedOn.push_back(std::this_thread::get_id());
  };
  return t;
}

class Helpers : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = frame_proc;
      wc.className = u"FnHelperAppFrame";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // Set before the fakes are installed, since they use the pointer without testing it.
    g_world = &world_;
    host_ = host_fake();
    run_ = run_fake();
    kvvm::fn::install_host_seams(&host_);
    kvvm::fn::install_run_seams(&run_);
  }
  void TearDown() override {
    // Must come first: it returns once all helpers are gone, so no helper thread can still call a
    // fake or follow g_world while the lines below take them away. Tests that have already
    // terminated their helpers just repeat the call.
    FN_TerminateHelperApps();
    kvvm::fn::install_host_seams(nullptr);
    kvvm::fn::install_run_seams(nullptr);
    g_world = nullptr;
  }
  ob_this* start(const char16_t* name, const char16_t* commandLine, std::int32_t* error) {
    const char16_t* list[] = {u"Q:\\app.kvd"};
    return FN_RunHelperApp(nullptr, name, list, 1, 0, commandLine, nullptr, error);
  }
  // Waits until that many Open events have run.
  void await_opened(std::size_t count) {
    std::unique_lock<std::mutex> hold(world_.lock);
    // The predicate is tested under the lock before any waiting, so an Open that finished earlier
    // is not missed. It asks for at least the count because further helpers may have opened
    // meanwhile.
    world_.changed.wait(hold, [&] { return world_.opened.size() >= count; });
  }
  // Returns a copy, since a push_back from another helper's thread may move the vector's elements
  // once the lock is released.
  World::Opened opened(std::size_t i) {
    std::lock_guard<std::mutex> hold(world_.lock);
    return world_.opened.at(i);
  }

  World world_;
  kvvm::fn::HostSeams host_{};
  kvvm::fn::RunSeams run_{};
};

TEST_F(Helpers, OpenRunsOnTheHelpersThreadAndASecondStartRaisesTheFrame) {
  std::int32_t error = -1;
  ob_this* s = start(u"orders", u"/region north", &error);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(rt_get_current_this(), nullptr) << "the calling thread is left as it was";
  await_opened(1);
  const World::Opened first = opened(0);
  EXPECT_EQ(first.session, s);
  EXPECT_NE(first.thread, std::this_thread::get_id()) << "Open runs on the helper's own thread";
  EXPECT_EQ(first.argument, u"/region north");

  // Another top-level window comes in front; the second start brings the
  // helper's frame back to the top and starts nothing.
  kvp::HWND other = kvp::usr::create_window(0, u"FnHelperAppFrame", u"", kvp::WS_VISIBLE, 0, 0, 40, 30, nullptr,
                                            nullptr, nullptr, nullptr);
  // Confirms that some window now lies above the frame; without this the null answer after the
  // second start would not show that anything was raised.
  ASSERT_NE(kvp::usr::get_window(first.frame, kvp::GW_HWNDPREV), nullptr);
  error = -1;
  EXPECT_EQ(start(u"orders", nullptr, &error), s);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(kvp::usr::get_window(first.frame, kvp::GW_HWNDPREV), nullptr) << "the frame is on top";
  EXPECT_EQ(kvvm::fn::helper_count(), 1u);

  // Names compare with case; no command line gives an empty text.
  ob_this* other_case = start(u"Orders", nullptr, &error);
  ASSERT_NE(other_case, nullptr);
  EXPECT_NE(other_case, s);
  // The repeated start of "orders" ran no Open event, so the second entry, index 1, belongs to
  // "Orders".
  await_opened(2);
  EXPECT_EQ(opened(1).argument, u"");
  kvp::usr::destroy_window(other);

  FN_TerminateHelperApps();
  EXPECT_EQ(kvvm::fn::helper_count(), 0u);
  std::lock_guard<std::mutex> hold(world_.lock);
  ASSERT_EQ(world_.destroyedOn.size(), 2u) << "every runtime is destroyed";
  // The two helpers end on separate threads and in no fixed order, so the first one's thread may
  // be in either place.
  EXPECT_EQ(world_.destroyedOn[0] == first.thread || world_.destroyedOn[1] == first.thread, true)
      << "on its own thread";
  for (std::thread::id t : world_.destroyedOn) EXPECT_NE(t, std::this_thread::get_id());
}

TEST_F(Helpers, TheEleventhRunsButIsNotFoundByName) {
  std::vector<ob_this*> sessions;
  for (int i = 0; i < 11; ++i) {
    // The names run from "appa" for 0 to "appk" for 10, the eleventh.
    const std::u16string name = u"app" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    std::int32_t error = -1;
    sessions.push_back(start(name.c_str(), nullptr, &error));
    ASSERT_NE(sessions.back(), nullptr) << i;
    EXPECT_EQ(error, 0);
  }
  await_opened(11);
  EXPECT_EQ(kvvm::fn::helper_count(), 10u);
  std::int32_t error = -1;
  EXPECT_EQ(start(u"appa", nullptr, &error), sessions[0]) << "the first is found";
  ob_this* again = start(u"appk", nullptr, &error);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(again, sessions[10]) << "the eleventh was not registered: another copy starts";
  // Eleven starts plus the second copy of "appk" make twelve Open events. The repeated "appa" adds
  // none, because it was found by name.
  await_opened(12);

  FN_TerminateHelperApps();
  std::lock_guard<std::mutex> hold(world_.lock);
  EXPECT_EQ(world_.destroyedOn.size(), 12u) << "the unregistered ones end as well";
}

TEST_F(Helpers, WithoutAFrameOrARuntime) {
  world_.withFrame = false;
  std::int32_t error = -1;
  ob_this* s = start(u"quiet", nullptr, &error);
  ASSERT_NE(s, nullptr);
  await_opened(1);
  // The first "quiet" is still running, but there is no frame to raise, so the same name yields a
  // new session.
  ob_this* second = start(u"quiet", nullptr, &error);
  EXPECT_NE(second, s) << "a helper without a frame is not brought up again";
  ASSERT_NE(second, nullptr);

  // From here the group lookup answers 0xFFFF, which counts as a failure, so the start ends
  // without a runtime.
  world_.failGroup = true;
  error = -1;
  EXPECT_EQ(start(u"missing", nullptr, &error), nullptr);
  EXPECT_EQ(error, 2) << "no runtime";
  // A failed start must also leave the calling thread with no current session.
  EXPECT_EQ(rt_get_current_this(), nullptr);
}

}  // namespace
