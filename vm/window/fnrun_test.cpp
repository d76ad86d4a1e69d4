// The run of an application with a stand-in object manager: the trace
// switches, Open and Close with the exit code, restarts, an application
// without windows, one without class, and the main loop's step.
#include "vm/window/fnrun.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/trace/shdbg.h"
#include "platform/kernel/kernel.h"
#include "platform/user/menu/menu.h"
#include "platform/user/user.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fnfield.h"
#include "vm/window/fnhelper.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrequest.h"

namespace {

// What the stand-in saw, and what the application's scripts do.
struct Script {
  std::vector<std::string> log;
  std::vector<std::u16string> openArguments;
  std::vector<std::int32_t> traceClasses;  // enabled during the first Open
  std::u16string tracePath;
  bool haveClass = true;
  int restarts = 0;            // Open asks for this many restarts
  bool openWindow = false;     // Open opens a window and ends the loop
  std::int32_t closeCode = 0;  // Close sets longparm
  bool queueRequest = false;   // Open queues a request for the drain
  int requestsRun = 0;
  std::uint32_t ddeTimeout = 0;  // the task's DDE wait when Open ran, in ms
  // Open opens a window, then an error that no script handles halts the
  // run as the interpreter's default path leaves it (after its box).
  bool unhandledError = false;
};
Script* g_script = nullptr;

fntest::Object* g_app = nullptr;
fntest::Object* g_message = nullptr;

kvp::LRESULT window_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CLOSE) {
    g_script->log.push_back("WM_CLOSE");
    ob_this* s = FN_WndGetTaskContext(w);
    FN_WndDetach(s, w);
    kvp::usr::destroy_window(w);
    return 0;
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

struct Drained : KvInterfaceBase {
  kvp::HRESULT execute(ob_this*) override {
    ++g_script->requestsRun;
    g_script->log.push_back("request");
    return 0;
  }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 1; }
  std::int32_t isReply() override { return 0; }
};

kvvm::fn::RunSeams stand_in() {
  kvvm::fn::RunSeams t = kvvm::fn::default_run_seams();
  t.init_executable = [](ob_this*, const char16_t*) -> std::uint32_t {
    g_script->log.push_back("init_executable");
    return g_script->haveClass ? (0x8001u << 16) | 1u : 0xC000u << 16;
  };
  t.register_session_thread = [](ob_this*) { g_script->log.push_back("register"); };
  t.destroy_shared_objects = [](ob_this*) { g_script->log.push_back("destroy_shared_objects"); };
  t.destroy_process_mgr = [] { g_script->log.push_back("destroy_process_mgr"); };
  t.delete_process_mgr = [] { g_script->log.push_back("delete_process_mgr"); };
  t.destroy_group_loader = [] {
    g_script->log.push_back("destroy_group_loader");
    kvvm::fn::default_run_seams().destroy_group_loader();
  };
  t.create_app = [](ob_this*, std::uint32_t) -> OB_OBJECT* {
    g_script->log.push_back("create_app");
    return g_app;
  };
  t.destroy_app = [](ob_this*, OB_OBJECT*) { g_script->log.push_back("destroy_app"); };
  t.set_app_global = [](ob_this*, OB_OBJECT*, OB_OBJECT*) { return true; };
  t.message_object = [](ob_this*) -> OB_OBJECT* { return g_message; };
  t.restart_groups = [](ob_this*) { g_script->log.push_back("restart_groups"); };
  t.library_names = [](ob_this*) -> char16_t** { return nullptr; };
  t.run_open = [](ob_this* s, OB_OBJECT*, std::uint32_t, const char16_t* line) -> std::uint32_t {
    Script& sc = *g_script;
    sc.log.push_back("open");
    sc.openArguments.push_back(line);
    if (sc.openArguments.size() == 1) {
      for (std::int32_t c = 1; c <= 40; ++c) {
        if (sh_dbg_query(s->trace, c)) sc.traceClasses.push_back(c);
      }
      sc.tracePath = s->trace->path ? s->trace->path : u"";
    }
    FnTaskState* task = kvvm::fn::task_state(s);
    sc.ddeTimeout = task->ddeTimeout;
    if (sc.restarts > 0) {
      --sc.restarts;
      task->restartRequested = 1;
    }
    if (sc.queueRequest) ob_add_request(s, (new Drained));
    if (sc.openWindow || sc.unhandledError) {
      kvp::HWND w = kvp::usr::create_window(0, u"FnRunTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
      auto* r = static_cast<CTLDATA*>(kvstg_alc(s->storage, sizeof(CTLDATA), nullptr));
      *r = CTLDATA{};
      r->classId = FN_CLASS_WINDOW;
      r->hwnd = w;
      auto* run = static_cast<FN_WINDOW_RUN*>(kvstg_alc(s->storage, sizeof(FN_WINDOW_RUN), nullptr));
      *run = FN_WINDOW_RUN{};
      r->runData = run;
      FN_CtlAttach(s, r, nullptr);
      if (sc.openWindow) kvp::usr::post_quit_message(0);
    }
    if (sc.unhandledError) {
      FN_RtSuspend(s, 1);
      s->haltFlag = 1;
      kvvm::rt::error_state(s).unhandledHalt = 1;
      return RT_CALL_FAILED;
    }
    return 0;
  };
  t.run_close = [](ob_this* s, OB_OBJECT*, std::uint32_t) {
    g_script->log.push_back("close");
    ob_set_long_field(s, g_message, FN_MSG_LONGPARM, g_script->closeCode);
  };
  return t;
}

class Run : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = window_proc;
      wc.className = u"FnRunTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    g_script = &script_;
    g_app = &app_;
    g_message = &message_;
    table_ = stand_in();
    kvvm::fn::install_run_seams(&table_);
  }
  void TearDown() override {
    kvvm::fn::install_run_seams(nullptr);
    g_script = nullptr;
  }
  std::int32_t run(const char16_t* arguments) {
    const FN_START_BLOCK block{nullptr, nullptr, arguments, 1, 1000, 0};
    return FN_RunExecutableEx(&block);
  }
  std::size_t count(const std::string& what) const {
    std::size_t n = 0;
    for (const auto& e : script_.log) n += e == what;
    return n;
  }
  Script script_;
  fntest::Object app_{20};
  fntest::Object message_{10};
  kvvm::fn::RunSeams table_{};
};

TEST_F(Run, TraceSwitchesAndTheOpenArgument) {
  struct Case {
    const char16_t* text;
    std::vector<std::int32_t> classes;
    bool file;  // the trace goes to the executable's ".dbg" file, else to "nul"
  };
  const Case cases[] = {
      {u"/kvdebug foo", {30, 31}, true},
      {u"/DEBUG=5 /KVDEBUG", {5}, true},
      {u"x /DEBUG=", {30, 31}, true},
      {u"/KVD x", {}, false},
      {u"", {}, false},
  };
  for (const Case& c : cases) {
    script_ = Script{};
    run(c.text);
    const std::string text(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    ASSERT_EQ(script_.openArguments.size(), 1u) << text;
    EXPECT_EQ(script_.openArguments[0], c.text) << "Open gets the text as given: " << text;
    EXPECT_EQ(script_.traceClasses, c.classes) << text;
    const std::u16string& path = script_.tracePath;
    if (c.file) {
      const std::string program = program_invocation_short_name;  // the test program's own name
      const std::u16string file = std::u16string(program.begin(), program.end()) + u".dbg";
      EXPECT_TRUE(path.size() > file.size() && path.substr(path.size() - file.size()) == file)
          << text << ": " << std::string(path.begin(), path.end());
    } else {
      EXPECT_EQ(path, u"nul") << text;
    }
  }
  EXPECT_EQ(kvvm::scan_trace_switches(u"/DEBUG=123456789012345678901").level, 99999u) << "long digits stop at 99999";
}

TEST_F(Run, TheApplicationsDdeTimeoutIsTakenInSecondsAtTheStart) {
  struct Case {
    std::int32_t seconds;  // the application's ddetimeout attribute
    std::uint32_t ms;
  };
  const Case cases[] = {{0, 20000u}, {-5, 20000u}, {7, 7000u}, {3000000, 1u << 31}};
  for (const Case& c : cases) {
    script_ = Script{};
    app_.longint(9, c.seconds);
    run(u"");
    EXPECT_EQ(script_.ddeTimeout, c.ms) << c.seconds;
  }
}

TEST_F(Run, CloseGivesTheExitCodeAndWindowsCloseAfterIt) {
  script_.closeCode = 3;
  script_.openWindow = true;
  EXPECT_EQ(run(u""), 3);
  const std::vector<std::string> expected = {"init_executable", "register", "create_app", "open", "close", "WM_CLOSE",
                                             "destroy_app", "destroy_shared_objects", "destroy_process_mgr",
                                             "destroy_group_loader", "delete_process_mgr"};
  EXPECT_EQ(script_.log, expected);
}

// An error that no script handled, in Open with a window open: the run does
// not wait for the window, which closes without events; Close does not run,
// and the exit code says that the run failed, whatever longparm holds.
TEST_F(Run, AnUnhandledErrorEndsTheRunWithItsOwnExitCode) {
  script_.unhandledError = true;
  script_.closeCode = 0;
  EXPECT_EQ(run(u""), FN_EXIT_UNHANDLED_ERROR);
  const std::vector<std::string> expected = {"init_executable", "register", "create_app", "open", "WM_CLOSE",
                                             "destroy_app", "destroy_shared_objects", "destroy_process_mgr",
                                             "destroy_group_loader", "delete_process_mgr"};
  EXPECT_EQ(script_.log, expected);
}

TEST_F(Run, RestartFromOpenRunsOpenTwiceAndCloseOnce) {
  script_.restarts = 1;
  EXPECT_EQ(run(u"a b"), 0);
  EXPECT_EQ(count("open"), 2u);
  EXPECT_EQ(count("close"), 1u);
  EXPECT_EQ(count("restart_groups"), 1u);
  EXPECT_EQ(count("create_app"), 2u);
  ASSERT_EQ(script_.openArguments.size(), 2u);
  EXPECT_EQ(script_.openArguments[1], u"a b") << "the same command line";
}

TEST_F(Run, WithoutWindowsTheQueueIsDrainedBeforeClose) {
  script_.queueRequest = true;
  script_.closeCode = 7;
  EXPECT_EQ(run(u""), 7);
  const std::vector<std::string> expected = {"init_executable", "register", "create_app", "open", "request", "close",
                                             "destroy_app", "destroy_shared_objects", "destroy_process_mgr",
                                             "destroy_group_loader", "delete_process_mgr"};
  EXPECT_EQ(script_.log, expected);
}

TEST_F(Run, WithoutApplicationClassNoEventRunsAndTheTearDownKeepsItsOrder) {
  script_.haveClass = false;
  // No application answered: the run did not start, and says so.
  EXPECT_EQ(run(u"x"), FN_EXIT_NOT_STARTED);
  const std::vector<std::string> expected = {"init_executable", "destroy_shared_objects", "destroy_process_mgr",
                                             "destroy_group_loader", "delete_process_mgr"};
  EXPECT_EQ(script_.log, expected);
}

// ---- The main loop's step ----

std::vector<std::uint32_t>& seen() {
  static std::vector<std::uint32_t> s;
  return s;
}
kvp::LRESULT recording_proc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_KEYDOWN || m == kvp::WM_CHAR || m == kvp::WM_COMMAND || m == kvp::WM_USER) seen().push_back(m);
  if (m == kvp::WM_USER) {
    // A message handled inside the loop: the depth seen from a script.
    ob_this* s = reinterpret_cast<ob_this*>(lp);
    seen().push_back(0x10000u + static_cast<std::uint32_t>(kvvm::fn::task_state(s)->loopDepth));
  }
  return kvp::usr::def_window_proc(w, m, wp, lp);
}

// The run's library names are copies of the session's list, ended by a
// null entry; once they are freed, nothing of the call is left.
TEST(RunLibraryNames, AreCopiesOfTheSessionsListAndLeaveNothingBehind) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(kvvm::fn::default_run_seams().library_names(s), nullptr) << "no list";
  const char16_t* list[] = {u"Q:\\orders.kvl", u"Q:\\shared.kvl"};
  ob_set_liblist(s, list, 2, 0);
  auto blocks = [&] {
    kvstg_stats st{};
    kvstg_stat(storage, &st);
    return st.blocks;
  };
  const std::uint32_t before = blocks();
  char16_t** names = kvvm::fn::default_run_seams().library_names(s);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(std::u16string(names[0]), list[0]);
  EXPECT_EQ(std::u16string(names[1]), list[1]);
  EXPECT_EQ(names[2], nullptr);
  for (char16_t** n = names; *n; ++n) kvstg_fee(storage, *n);
  kvstg_fee(storage, names);
  EXPECT_EQ(blocks(), before);
  ob_mgr_terminate(s);
  kvstg_end(storage);
}

class Loop : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = recording_proc;
      wc.className = u"FnLoopTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
    storage_ = kvstg_begin(0);
    s_ = ob_mgr_init(nullptr, storage_);
    ASSERT_NE(s_, nullptr);
    state_ = {};
    s_->windowState = &state_;
    window_ = kvp::usr::create_window(0, u"FnLoopTest", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    seen().clear();
  }
  void TearDown() override {
    kvp::usr::destroy_window(window_);
    s_->windowState = nullptr;
    ob_mgr_terminate(s_);
    kvstg_end(storage_);
    ob_destroy_group_loader_registry();
  }
  kvstg_context* storage_ = nullptr;
  ob_this* s_ = nullptr;
  FnTaskState state_{};
  kvp::HWND window_ = nullptr;
};

TEST_F(Loop, TheFrameAcceleratorIsTakenBeforeTranslation) {
  const kvp::usr::Accel accel{kvp::FVIRTKEY, 0, 'A', 77};
  state_.frameWindow = window_;
  state_.accelTable = kvp::usr::create_accelerator_table(&accel, 1);
  kvp::usr::post_message(window_, kvp::WM_KEYDOWN, 'A', 0);
  kvp::usr::post_message(window_, kvp::WM_KEYDOWN, 'B', 0);
  kvp::usr::post_quit_message(0);
  FN_MainLoop(s_);
  const std::vector<std::uint32_t> expected = {kvp::WM_COMMAND, kvp::WM_KEYDOWN, kvp::WM_CHAR};
  EXPECT_EQ(seen(), expected) << "A became the command; B was translated into a character";
  kvp::usr::destroy_accelerator_table(state_.accelTable);
  state_.accelTable = nullptr;
}

TEST_F(Loop, AnInnerLoopKeepsTheOuterLoopsExits) {
  state_.pendingLoopExits = 1;  // the outer loop is to end
  kvp::usr::post_message(window_, kvp::WM_USER, 0, reinterpret_cast<kvp::LPARAM>(s_));
  kvp::usr::post_quit_message(0);
  FN_MainLoop(s_);  // the inner loop ends by its WM_QUIT, not by the outer's exit
  EXPECT_EQ(state_.pendingLoopExits, 1);
  EXPECT_EQ(state_.loopDepth, 0);
  EXPECT_EQ(seen(), (std::vector<std::uint32_t>{kvp::WM_USER, 0x10001u}));
  // The outer loop's next step takes its exit.
  kvvm::fn::FnDispatchHandler* h = new kvvm::fn::FnDispatchHandler;
  h->attach(s_);
  std::int32_t processed = 0, exit = 0;
  h->processMessage(&processed, &exit);
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(state_.pendingLoopExits, 0);
  state_.endLoop = 1;
  exit = 0;
  h->processMessage(&processed, &exit);
  EXPECT_EQ(exit, 1);
  EXPECT_EQ(state_.endLoop, 0);
  h->destroy(1);
}

TEST_F(Loop, APostedRoutineCallOnTheThreadQueueRuns) {
  struct Call : KvInterfaceBase {
    int* runs;
    explicit Call(int* r) : runs(r) {}
    kvp::HRESULT execute(ob_this*) override {
      ++*runs;
      return 0;
    }
    std::int32_t isSynchronous() override { return 0; }
    std::int32_t isLocal() override { return 1; }
    std::int32_t isReply() override { return 0; }
  };
  int runs = 0;
  auto* call = new Call(&runs);
  call->AddRef();  // the message holds it
  kvp::usr::post_thread_message(kvp::kernel::current_thread_id(), FN_WM_POSTED_ROUTINE, 0,
                                reinterpret_cast<kvp::LPARAM>(call));
  kvp::usr::post_quit_message(0);
  FN_MainLoop(s_);
  EXPECT_EQ(runs, 1) << "run, then released (ASan sees the release)";
}

// The object manager's session loop runs the window layer's main loop.
TEST_F(Loop, TheObjectManagersMessageLoopIsTheMainLoop) {
  kvp::usr::post_message(window_, kvp::WM_USER, 0, reinterpret_cast<kvp::LPARAM>(s_));
  kvp::usr::post_quit_message(0);
  kvvm::ob::default_seams().fn_run_message_loop(s_);
  EXPECT_EQ(seen(), (std::vector<std::uint32_t>{kvp::WM_USER, 0x10001u}));
}

}  // namespace
