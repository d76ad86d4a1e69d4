// Message boxes, beeps, colours, the environment record, programs and window
// messages, secure mode; timers, the Idle event, Yield and Sleep on the
// window manager's virtual clock.
#include "vm/sysfunc/fnsystem.h"
#include "vm/sysfunc/fnhelp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "base/render/ctldata.h"
#include "platform/dl/dl.h"
#include "platform/clipboard/clipboard.h"
#include "platform/kernel/kernel.h"
#include "platform/print/printdlg.h"
#include "platform/ui/input.h"
#include "platform/gdi/icons.h"
#include "platform/ui/help.h"
#include "platform/ui/msgbox.h"
#include "platform/user/driver.h"
#include "platform/user/input.h"
#include "platform/user/timer.h"
#include "platform/user/user.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fntask.h"

namespace {

using namespace kvvm::sysfunc;

// What the test window's procedure saw of the messages it took.
struct Seen {
  std::uint32_t message = 0;
  std::u16string text;
  int count = 0;
};
Seen g_seen;

kvp::LRESULT record_proc(kvp::HWND w, std::uint32_t msg, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (msg >= kvp::WM_USER) {
    g_seen.message = msg;
    g_seen.text = lp ? reinterpret_cast<const char16_t*>(lp) : u"";
    ++g_seen.count;
    return 77;
  }
  return kvp::usr::def_window_proc(w, msg, wp, lp);
}

class SystemTest : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    kvp::usr::driver::reset();
    kvp::usr::driver::set_virtual_clock(true, 100000);
    kvp::usr::clear_message_box_log();
    task_.storage = s_->storage;
    s_->windowState = &task_;
    g_seen = Seen{};
    static const bool registered = [] {
      kvp::usr::WindowClass wc{};
      wc.proc = record_proc;
      wc.className = u"FnSystemTest";
      return kvp::usr::register_class(wc) != 0;
    }();
    ASSERT_TRUE(registered);
  }
  void TearDown() override {
    kvp::usr::set_message_box_responder({});
    for (kvp::HWND w : windows_) {
      FN_WndDetach(s_, w);
      kvp::usr::destroy_window(w);
    }
    kvp::usr::driver::reset();
    s_->windowState = nullptr;
    SysFuncTest::TearDown();
  }
  // A script window with a record listed in the task.
  kvp::HWND window(OB_OBJECT* object = nullptr) {
    kvp::HWND w = kvp::usr::create_window(0, u"FnSystemTest", u"", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
    windows_.push_back(w);
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = FN_CLASS_WINDOW;
    r->hwnd = w;
    r->object = object;
    FN_CtlAttach(s_, r, nullptr);
    return w;
  }
  static std::int32_t handle(kvp::HWND w) {
    return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(w));
  }
  // Takes and dispatches what the thread's queue holds; the messages taken.
  static int pump() {
    int n = 0;
    kvp::usr::Message m{};
    while (kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE)) {
      if (m.message == kvp::WM_QUIT) break;
      kvp::usr::dispatch_message(&m);
      ++n;
    }
    return n;
  }
  static bool timer_due(kvp::HWND w) {
    kvp::usr::Message m{};
    return kvp::usr::peek_message(&m, w, kvp::WM_TIMER, kvp::WM_TIMER, kvp::PM_REMOVE) && m.wParam == 1;
  }

  FnTaskState task_{};
  std::vector<kvp::HWND> windows_;
};

TEST_F(SystemTest, MessageBoxAnswersTheButtonCountedFromTheLeft) {
  struct Case {
    std::int32_t button;
    int answer;
    std::int32_t want;
  } cases[] = {{5, kvp::IDYES, 1},   {5, kvp::IDNO, 2},      {5, kvp::IDCANCEL, 3}, {1, kvp::IDOK, 1},
               {1, kvp::IDCANCEL, 2}, {2, kvp::IDRETRY, 1},  {2, kvp::IDCANCEL, 2}, {3, kvp::IDABORT, 1},
               {3, kvp::IDRETRY, 2},  {3, kvp::IDIGNORE, 3}, {4, kvp::IDNO, 2},     {0, 0, -1}};
  for (const Case& c : cases) {
    kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord&) { return c.answer; });
    call(fnMessageBox, {str(u"T"), str(u"Go on?"), i16(3), i16(c.button), i16(2)});
    EXPECT_EQ(int_value(), c.want) << c.button << " " << c.answer;
  }
  const auto log = kvp::usr::message_box_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().caption, u"T");
  EXPECT_EQ(log.back().text, u"Go on?");
  EXPECT_EQ(log.back().flags, kvp::MB_TASKMODAL | kvp::MB_ICONQUESTION | kvp::MB_DEFBUTTON2);
  EXPECT_EQ(message_box_thread(), 0u);
}

TEST_F(SystemTest, MessageBoxShowsNumbersAsTextAndNothingForNulls) {
  call(fnMessageBox, {str(u"T"), lng(42)});
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"42");
  EXPECT_EQ(kvp::usr::message_box_log()[0].flags, kvp::MB_TASKMODAL | kvp::MB_ICONINFORMATION);
  for (auto args : {std::vector<OT_DATA_NODE>{str(u"T"), null(OT_STRING)}, {null(OT_STRING), str(u"x")},
                    {str(u"T"), str(u"x"), null(OT_INTEGER)}}) {
    call(fnMessageBox, args);
    EXPECT_TRUE(is_null());
  }
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
}

// A box asked for while one is up on the thread (as from a timer event that
// runs inside the box's loop) answers -1 at once and shows nothing.
TEST_F(SystemTest, MessageBoxInsideABoxAnswersMinusOneAtOnce) {
  std::int32_t inner = 0;
  kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord&) {
    EXPECT_EQ(message_box_thread(), kvp::kernel::current_thread_id());
    std::vector<OT_DATA_NODE> saved = args_;
    call(fnMessageBox, {str(u"T"), str(u"inner")});
    inner = int_value();
    args_ = saved;
    return kvp::IDOK;
  });
  call(fnMessageBox, {str(u"T"), str(u"outer")});
  EXPECT_EQ(inner, -1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"outer");
}

TEST_F(SystemTest, MessageBoxKeepsAPendingQuit) {
  kvp::usr::post_quit_message(0);
  call(fnMessageBox, {str(u"T"), str(u"x")});
  EXPECT_EQ(int_value(), 1);
  kvp::usr::Message m{};
  EXPECT_TRUE(kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE));
  EXPECT_EQ(m.message, kvp::WM_QUIT);
}

TEST_F(SystemTest, BeepsAtMostTenTimesAndRgbTakesLowBytes) {
  struct Case {
    std::int32_t n;
    std::uint32_t beeps;
  } cases[] = {{50, 10}, {3, 3}, {0, 0}, {-4, 0}};
  for (const Case& c : cases) {
    const std::uint32_t before = kvp::usr::beep_count();
    call(fnBeep, {i16(c.n)});
    EXPECT_EQ(kvp::usr::beep_count() - before, c.beeps) << c.n;
    EXPECT_EQ(int_value(), 1);
  }
  call(fnRgb, {i16(255), i16(0), i16(300)});
  const std::int32_t high = long_value();
  call(fnRgb, {i16(255), i16(0), i16(44)});
  EXPECT_EQ(high, long_value());
  EXPECT_EQ(high, 255 + 44 * 65536);
  call(fnRgb, {i16(1), null(OT_INTEGER), i16(2)});
  EXPECT_TRUE(is_null());
}

TEST_F(SystemTest, GetEnvironmentFillsTheRecord) {
  fntest::Object env(kEnvFieldCount);
  std::vector<OT_DATA_NODE> args{{ot_word(static_cast<OB_OBJECT*>(&env)), OT_STORE_POINTER, 0x4000}};
  call(fnGetEnvironment, args);
  EXPECT_EQ(int_value(), 1);
  struct Field {
    std::uint32_t field;
    std::int16_t value;
  } fields[] = {{kEnvKvType, 1},     {kEnvKvMajor, 12},         {kEnvKvMinor, 1},         {kEnvKvFixes, 0},
                {kEnvKvBuild, 7228}, {kEnvOsType, 1},           {kEnvScreenWidth, 1280},  {kEnvScreenHeight, 1024},
                {kEnvLanguage, 9},   {kEnvCharset, 1},          {kEnvWin16, 0}};
  for (const Field& f : fields) EXPECT_EQ(env.int_at(f.field), f.value) << f.field;
  EXPECT_EQ(env.int_at(kEnvMachineCode), 0);
  task_.runFlags = 2;  // a deployed executable
  s_->executableKind = 1;  // running machine code
  call(fnGetEnvironment, args);
  EXPECT_EQ(env.int_at(kEnvKvType), 0);
  EXPECT_EQ(env.int_at(kEnvMachineCode), 1);
  s_->executableKind = 0;
  call(fnGetEnvironment, {lng(5)});
  EXPECT_EQ(int_value(), -1);
}

// The language of the machine's texts, by the name its string table gives.
TEST(EnvironmentLanguage, TheNameGivesTheLanguageIdWithoutCase) {
  const std::pair<std::u16string_view, std::int16_t> cases[] = {
      {u"English", 9},   {u"German", 1031},  {u"GERMAN", 1031}, {u"french", 1036},   {u"Danish", 1030},
      {u"Dutch", 1043},  {u"Italian", 1040}, {u"Norwegian", 20}, {u"Spanish", 10},   {u"Swedish", 1053},
      {u"Japanese", 1041}, {u"Klingon", 9},  {u"", 9},         {u"Germa", 9}};
  for (const auto& [name, id] : cases)
    EXPECT_EQ(kvvm::sysfunc::language_id(name), id) << std::string(name.begin(), name.end());
}

TEST_F(SystemTest, PostedTextOutlivesTheCallUntilDispatched) {
  kvp::HWND w = window();
  call(fnPost, {lng(handle(w)), u16(kvp::WM_USER + 5), lng(0), str(u"hello there")});
  EXPECT_TRUE(result_.node.value);
  // The script's text goes before the message is handled.
  auto* arg = const_cast<char16_t*>(ot_ptr<const char16_t>(&args_[3]));
  for (char16_t* p = arg; *p; ++p) *p = u'#';
  EXPECT_EQ(g_seen.count, 0);
  pump();
  EXPECT_EQ(g_seen.message, kvp::WM_USER + 5);
  EXPECT_EQ(g_seen.text, u"hello there");

  call(fnSend, {lng(handle(w)), u16(kvp::WM_USER + 6), lng(0), str(u"sent")});
  EXPECT_EQ(long_value(), 77);
  EXPECT_EQ(g_seen.text, u"sent");

  // No such window: Post false, Send -1, and nothing goes anywhere.
  call(fnPost, {lng(0x7FFF0000), u16(kvp::WM_USER), lng(0), lng(1)});
  EXPECT_EQ(result_.node.value, 0u);
  call(fnSend, {lng(0x7FFF0000), u16(kvp::WM_USER), lng(0), lng(1)});
  EXPECT_EQ(long_value(), -1);
  call(fnPost, {lng(handle(w)), null(OT_UINT), lng(0), lng(1)});
  EXPECT_TRUE(is_null());
}

TEST_F(SystemTest, DoScriptRunsNothing) {
  std::vector<OT_DATA_NODE> args{str(u"x = 1"), str(u"old")};
  call(fnDoScript, args);
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[1])), u"");
}

// Run splits the line by the Windows rules and starts the program itself:
// blanks and quotes reach it as written, and shell syntax is plain text.
TEST_F(SystemTest, RunPassesExactlyTheArgumentsOfTheLine) {
  const std::string out = ::testing::TempDir() + "fn_run_argv.txt";
  std::remove(out.c_str());
  const std::string line = std::string("\"") + FN_ARGV_HELPER + "\" \"" + out +
                           "\" \"two words\" \"say \\\"hi\\\"\" a;b|c $(false) plain";
  std::u16string line16(line.begin(), line.end());
  call(fnRun, {str(line16.c_str())});
  ASSERT_EQ(int_value(), 1);
  std::string got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::ifstream f(out);
    std::stringstream b;
    b << f.rdbuf();
    got = b.str();
    if (got.empty()) kvp::kernel::sleep_ms(10);
  }
  EXPECT_EQ(got, "two words\nsay \"hi\"\na;b|c\n$(false)\nplain\n");
  std::remove(out.c_str());

  call(fnRun, {str(u"/no/such/program here")});
  EXPECT_EQ(int_value(), -1);
  call(fnRun, {str(u"/no/such/program"), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
}

class HelpTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    kvp::dl::set_library_double(u"hhctrl.ocx", KV_HHCTRL_STANDIN);
    standin_ = kvp::dl::load_library(u"hhctrl.ocx");  // kept loaded to read its record
    ASSERT_NE(standin_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(standin_, "hhctrl_standin_log"));
    reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(standin_, "hhctrl_standin_clear"))();
    kvp::usr::clear_win_help_log();
  }
  void TearDown() override {
    unbind();
    kvp::dl::free_library(standin_);
    kvp::dl::set_library_double(u"hhctrl.ocx", std::nullopt);
    SystemTest::TearDown();
  }
  static void unbind() {
    if (kvp::HMODULE& m = kvvm::fn::html_help_library()) {
      kvp::dl::free_library(m);
      m = nullptr;
    }
  }
  std::int32_t help(std::vector<OT_DATA_NODE> args) {
    call(fnShowHelp, std::move(args));
    return is_null() ? 99 : int_value();
  }
  std::string log() const { return log_(); }

  kvp::HMODULE standin_ = nullptr;
  const char* (*log_)() = nullptr;
  fntest::Object frame, control, stray;  // outlive the windows' records
};

TEST_F(HelpTest, CompiledHelpGoesToTheHtmlHelpModule) {
  struct Case {
    std::vector<OT_DATA_NODE> args;
    std::int32_t want;
    std::string logged;
  } cases[] = {
      {{str(u"app.chm>main"), i16(0)}, 1, "file=app.chm>main command=0 data=0\n"},
      {{str(u"APP.HTM"), i16(1), lng(42)}, 1, "file=APP.HTM command=15 id=42\n"},
      {{str(u"x.html"), i16(2), str(u"printing")}, 1,
       "file=x.html command=13 keywords=printing indexonfail=1 size=" + std::to_string(sizeof(HhKeywordLink)) + "\n"},
      {{str(u"x.html"), i16(3)}, 1, "file=x.html command=0 data=0\n"},
      // Combinations without a meaning open nothing.
      {{str(u"app.chm"), i16(1)}, -1, ""},
      {{str(u"app.chm"), i16(3), lng(1)}, -1, ""},
      {{str(u""), i16(0)}, -1, ""},
      {{null(OT_STRING), i16(0)}, 99, ""},
  };
  for (Case& c : cases) {
    reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(standin_, "hhctrl_standin_clear"))();
    EXPECT_EQ(help(c.args), c.want) << c.logged;
    EXPECT_EQ(log(), c.logged);
  }
  EXPECT_TRUE(kvp::usr::win_help_log().empty());
}

TEST_F(HelpTest, OlderHelpGoesToTheHelpViewer) {
  EXPECT_EQ(help({str(u"app.hlp"), i16(3)}), -1);  // the platform has no such viewer
  EXPECT_EQ(help({str(u"app.hlp"), i16(2), str(u"print")}), -1);
  const auto requests = kvp::usr::win_help_log();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].file, u"app.hlp");
  EXPECT_EQ(requests[0].command, 0x000Bu);
  EXPECT_EQ(requests[1].command, 0x0105u);
  EXPECT_EQ(log(), "");
}

TEST_F(HelpTest, WithoutTheModuleHtmlHelpFails) {
  unbind();
  kvp::dl::set_library_double(u"hhctrl.ocx", std::string("/nonexistent/libhhctrl.so"));
  EXPECT_EQ(help({str(u"app.chm>main"), i16(0)}), -1);
  EXPECT_EQ(kvvm::fn::html_help_library(), nullptr);
  EXPECT_EQ(log(), "");
}

TEST_F(HelpTest, PopupHelpOfAControlOfAnOpenWindow) {
  task_.frameWindow = window(&frame);
  kvp::HWND c = window(&control);
  kvp::usr::set_window_pos(c, nullptr, 10, 20, 40, 30, 0);
  std::vector<OT_DATA_NODE> args{str(u"Press here to go on"), {ot_word(static_cast<OB_OBJECT*>(&control)), OT_STORE_POINTER, 0x4000}, lng(7)};
  call(fnShowPopupHelp, args);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(log(), "file=<none> command=14 id=0 text=Press here to go on at=30,50\n");
  reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(standin_, "hhctrl_standin_clear"))();
  args[0] = str(u"app.chm::/tips.txt");
  call(fnShowPopupHelp, args);
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(log(), "file=app.chm::/tips.txt command=14 id=7 text=<none> at=30,50\n");

  call(fnShowPopupHelp, {str(u"tip"), {ot_word(static_cast<OB_OBJECT*>(&stray)), OT_STORE_POINTER, 0x4000}, lng(7)});
  EXPECT_EQ(int_value(), -1);
  task_.frameWindow = nullptr;
  call(fnShowPopupHelp, args);
  EXPECT_EQ(int_value(), -1);
}

class SystemSecured : public fntest::SecuredTest {};

TEST_F(SystemSecured, ProgramsMessagesAndScriptsAreRefused) {
  struct Case {
    fntest::Handler h;
    const char16_t* name;
    std::int32_t answer;
  } cases[] = {{fnRun, u"Run", -1}, {fnSend, u"Send", 0}, {fnPost, u"Post", 0}, {fnDoScript, u"DoScript", 0},
               {fnShowHelp, u"ShowHelp", 0}, {fnShowPopupHelp, u"ShowPopupHelp", 0}};
  for (const Case& c : cases) expect_refused(c.h, c.name, c.answer);
}

// ---- Timers, idle, yield, sleep ----

TEST_F(SystemTest, TimerStartsAndStopsTheCurrentWindowsTimer) {
  call(fnTimer, {dbl(1)});
  EXPECT_EQ(int_value(), -1);  // no current window
  kvp::HWND w = window();
  task_.currentWindow = w;
  call(fnTimer, {dbl(0.5)});
  EXPECT_EQ(int_value(), 1);
  kvp::usr::driver::advance_clock(499);
  EXPECT_FALSE(timer_due(w));
  kvp::usr::driver::advance_clock(1);
  EXPECT_TRUE(timer_due(w));
  // 0 and negative periods stop it.
  for (double stop : {0.0, -3.0}) {
    call(fnTimer, {dbl(0.5)});
    call(fnTimer, {dbl(stop)});
    EXPECT_EQ(int_value(), 1) << stop;
    kvp::usr::driver::advance_clock(1000);
    EXPECT_FALSE(timer_due(w)) << stop;
  }
  call(fnTimer, {dbl(0)});
  EXPECT_EQ(int_value(), -1);  // nothing to stop
}

class IdleTest : public SystemTest {
 protected:
  void SetUp() override {
    SystemTest::SetUp();
    seams_.fire_event = [](ob_this*, void* object, std::uint16_t id) -> std::uint32_t {
      fired_.push_back({object, id});
      return 0;
    };
    install_timer_seams(&seams_);
    fired_.clear();
    task_.appObject = &app_;
  }
  void TearDown() override {
    if (task_.idleTimerOn) call(fnIdle, {i16(0)});
    install_timer_seams(nullptr);
    SystemTest::TearDown();
  }
  // Moves the clock on by whole seconds, running the timers as they fall due.
  void seconds(int n) {
    for (int i = 0; i < n; ++i) {
      kvp::usr::driver::advance_clock(1000);
      pump();
    }
  }
  TimerSeams seams_{};
  fntest::Object app_{1};
  static inline std::vector<std::pair<void*, std::uint16_t>> fired_;
};

TEST_F(IdleTest, IdleFiresAfterThePeriodWithoutInput) {
  call(fnIdle, {i16(60)});
  EXPECT_EQ(int_value(), 1);
  const std::uintptr_t id = task_.idleTimerId;
  seconds(30);
  call(fnIdle, {i16(60)});  // again: the same timer, the clock starts over
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(task_.idleTimerId, id);
  EXPECT_EQ(idle_entries_taken(), 1u);
  seconds(59);
  EXPECT_TRUE(fired_.empty());
  // Input (as the window dispatch step records it) resets the idle clock.
  task_.lastInputTick = kvp::usr::get_tick_count();
  seconds(59);
  EXPECT_TRUE(fired_.empty());
  seconds(1);
  ASSERT_EQ(fired_.size(), 1u);
  EXPECT_EQ(fired_[0].first, static_cast<void*>(static_cast<OB_OBJECT*>(&app_)));
  EXPECT_EQ(fired_[0].second, 20);
  seconds(60);  // and again after another full period
  EXPECT_EQ(fired_.size(), 2u);

  call(fnIdle, {i16(0)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(idle_entries_taken(), 0u);
  seconds(120);
  EXPECT_EQ(fired_.size(), 2u);
  call(fnIdle, {i16(0)});
  EXPECT_EQ(int_value(), -1);
}

// Input reaching a runtime window through its procedure restarts the count;
// a pointer that does not move is no input.
TEST_F(IdleTest, InputIntoARuntimeWindowRestartsTheCount) {
  static const bool registered = [] {
    kvp::usr::WindowClass wc{};
    wc.proc = FN_WindowWnd;
    wc.className = u"FNWNIDLE";
    return kvp::usr::register_class(wc) != 0;
  }();
  ASSERT_TRUE(registered);
  kvp::HWND w = kvp::usr::create_window(0, u"FNWNIDLE", u"", 0, 0, 0, 40, 30, nullptr, nullptr, nullptr, nullptr);
  windows_.push_back(w);
  auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  r->classId = FN_CLASS_WINDOW;
  r->hwnd = w;
  FN_CtlAttach(s_, r, nullptr);
  kvp::usr::send_message(w, kvp::WM_MOUSEMOVE, 0, kvp::make_lparam(3, 3));  // the pointer seen once
  call(fnIdle, {i16(60)});
  seconds(50);
  kvp::usr::post_message(w, kvp::WM_MOUSEMOVE, 0, kvp::make_lparam(3, 3));  // the same place
  pump();
  seconds(10);
  ASSERT_EQ(fired_.size(), 1u);
  seconds(30);
  for (std::uint32_t input : {kvp::WM_LBUTTONDOWN, kvp::WM_KEYDOWN, kvp::WM_NCLBUTTONDOWN}) {
    kvp::usr::post_message(w, input, 0, 0);
    pump();
    seconds(59);
    EXPECT_EQ(fired_.size(), 1u) << input;
  }
  seconds(1);
  EXPECT_EQ(fired_.size(), 2u);
  // A timer the table does not hold fires nothing.
  FN_EvtTimerWnd(nullptr, kvp::WM_TIMER, task_.idleTimerId + 1, kvp::usr::get_tick_count() + 100000);
  EXPECT_EQ(fired_.size(), 2u);
}

// A task that finds the idle table full is refused: its Idle event could
// never fire.
TEST_F(IdleTest, AFullIdleTableRefusesAnotherTask) {
  std::vector<FnTaskState> tasks(kIdleEntries);
  for (FnTaskState& t : tasks) {
    s_->windowState = &t;
    call(fnIdle, {i16(5)});
    ASSERT_EQ(int_value(), 1);
  }
  s_->windowState = &task_;
  call(fnIdle, {i16(5)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(task_.idleTimerOn, 0);
  for (FnTaskState& t : tasks) {
    s_->windowState = &t;
    call(fnIdle, {i16(0)});
    EXPECT_EQ(int_value(), 1);
  }
  s_->windowState = &task_;
  EXPECT_EQ(idle_entries_taken(), 0u);
}

TEST_F(SystemTest, YieldRunsPendingWorkAndReportsAQuit) {
  call(fnYield, {});
  EXPECT_EQ(result_.node.type, OT_BOOLEAN);
  EXPECT_EQ(result_.node.value, 0u);  // nothing pending

  s_->flags |= 1;  // hosted: the thread's messages run too
  kvp::HWND w = window();
  kvp::usr::post_message(w, kvp::WM_USER + 1, 0, 0);
  call(fnYield, {});
  EXPECT_EQ(result_.node.value, 1u);
  EXPECT_EQ(g_seen.message, kvp::WM_USER + 1);
  EXPECT_TRUE(errors().empty());

  kvp::usr::post_quit_message(0);
  call(fnYield, {});
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], 25005);
  kvp::usr::Message m{};
  ASSERT_TRUE(kvp::usr::peek_message(&m, nullptr, 0, 0, kvp::PM_REMOVE));
  EXPECT_EQ(m.message, kvp::WM_QUIT);
  s_->flags &= ~1u;
}

TEST_F(SystemTest, SleepMovesTheClockByWholeSecondsAndClampsOddCounts) {
  struct Case {
    std::int32_t seconds;
    std::uint32_t ms;
  } cases[] = {{2, 2000}, {0, 0}, {-5, 0}, {0x7FFFFFFF, 0xFFFFFFFFu}};
  for (const Case& c : cases) {
    const std::uint32_t before = kvp::usr::get_tick_count();
    call(fnSleep, {lng(c.seconds)});
    EXPECT_EQ(int_value(), 1) << c.seconds;
    EXPECT_EQ(kvp::usr::get_tick_count() - before, c.ms) << c.seconds;
  }
  call(fnSleep, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
}

TEST_F(SystemTest, GetApplicationAndRestart) {
  fntest::Object app(4);
  task_.appObject = &app;
  call(fnGetApplication, {});
  EXPECT_EQ(type(), 0x4081);
  EXPECT_EQ(ot_ptr<OB_OBJECT>(&result_.node), &app);
  EXPECT_FALSE(is_null());

  call(fnRestart, {});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(task_.restartRequested, 1);
  EXPECT_NE(s_->stateFlags & OB_STATE_TERMINATING, 0u);
  EXPECT_EQ(task_.eventsSuspended, 1);
  s_->stateFlags &= ~OB_STATE_TERMINATING;
  task_.appObject = nullptr;
}

TEST_F(SystemTest, ChooseColorShowsTheDialogOnlyOverAnOpenFrame) {
  std::vector<kvp::COLORREF> offered;
  bool ok = true;
  kvp::print::ChooserResponders r;
  r.color = [&](kvp::COLORREF initial) -> std::optional<kvp::COLORREF> {
    offered.push_back(initial);
    return ok ? std::optional<kvp::COLORREF>(0x123456) : std::nullopt;
  };
  kvp::print::set_chooser_responders(r);
  OT_DATA_NODE color = lng(0x00FF00);
  call(fnChooseColor, {color});
  EXPECT_EQ(int_value(), -1) << "no frame window";
  EXPECT_TRUE(offered.empty());

  task_.frameWindow = window();
  void* custom = kvvm::ot::seams().array_create_static(s_, 1, 3, 0x1D00, OT_LONG);
  ASSERT_NE(custom, nullptr);
  static_cast<OT_DATA_NODE*>(kvvm::ot::seams().array_item(s_, custom, 0, true))->value = 0x0000FF;
  const OT_DATA_NODE customNode{ot_word(custom), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_ARRAY), OT_LONG};
  call(fnChooseColor, {color, customNode});
  EXPECT_EQ(int_value(), 1);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0], 0x00FF00u);
  EXPECT_EQ(args_[0].value, 0x123456u);
  // The colours go back as the array gave them.
  const std::uint32_t want[] = {0x0000FF, 0, 0};
  for (std::uint32_t i = 0; i < 3; ++i) {
    const auto* item = static_cast<OT_DATA_NODE*>(kvvm::ot::seams().array_item(s_, custom, i, false));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->value, want[i]) << i;
  }

  ok = false;
  call(fnChooseColor, {lng(7)});
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(args_[0].value, 7u);
  call(fnChooseColor, {null(OT_LONG)});
  EXPECT_EQ(int_value(), -1) << "never null";
  kvp::print::set_chooser_responders({});
  ot_free_array_value(s_, custom);
  task_.frameWindow = nullptr;
}

TEST_F(SystemTest, ClipboardAnswersThePreviousText) {
  ASSERT_TRUE(kvp::clip::open_clipboard(nullptr));
  kvp::clip::empty_clipboard();
  kvp::clip::close_clipboard();
  struct Step {
    std::vector<OT_DATA_NODE> args;
    std::u16string answer;
  } steps[] = {{{str(u"first")}, u""}, {{}, u"first"}, {{str(u"second")}, u"first"}, {{null(OT_STRING)}, u"<null>"},
               {{}, u"second"}};
  for (Step& step : steps) {
    call(fnClipboardSys, step.args);
    EXPECT_EQ(text(), step.answer);
  }
}

TEST_F(SystemTest, KeyDownFollowsTheLastInput) {
  kvp::HWND w = window();
  kvp::usr::set_focus(w);
  kvp::usr::driver::key_input(0x41, 0, 0);
  pump();
  call(fnKeyDown, {i16(0x41)});
  EXPECT_EQ(long_value() & 0xFFFF, 1);
  kvp::usr::driver::key_input(0x41, 0, kvp::KEYEVENTF_KEYUP);
  pump();
  call(fnKeyDown, {i16(0x41)});
  EXPECT_EQ(long_value() & 0xFFFF, 0);
  call(fnKeyDown, {null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
}

TEST_F(SystemTest, SetPointerAnswersTheValueSetBefore) {
  struct Step {
    OT_DATA_NODE arg;
    std::int16_t answer;
    std::uintptr_t cursor;
  } steps[] = {{i16(8), 0, kvp::IDC_WAIT},     // hourglass after the first arrow
               {i16(0), 8, kvp::IDC_ARROW},    // arrow after hourglass
               {i16(14), 0, kvp::IDC_HAND},    // hyperlink
               {i16(99), 14, kvp::IDC_ARROW}}; // a value the enumeration lacks
  for (const Step& step : steps) {
    call(fnSetPointer, {step.arg});
    EXPECT_EQ(int_value(), step.answer);
    EXPECT_EQ(kvp::usr::get_cursor(), kvp::usr::load_stock_cursor(step.cursor));
  }
  call(fnSetPointer, {null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  call(fnSetPointer, {i16(1)});
  EXPECT_EQ(int_value(), 0) << "a null leaves 0";
  call(fnSetPointer, {i16(0)});
}

// Script errors over the fake object manager: the Error object, the error
// hook and the location of a RuntimeError.
class ErrorFunctions : public fntest::SysFuncTestOn<rttest::CallTest> {
 protected:
  void SetUp() override {
    SysFuncTestOn::SetUp();
    hooked_.clear();
    rt_set_error_hook(s_, [](RT_ERROR_STRUCT* r, std::int32_t*, std::int32_t*) {
      hooked_.push_back(r && r->text ? std::u16string(r->text) : u"");
    });
  }
  void TearDown() override {
    rt_set_error_hook(s_, nullptr);
    SysFuncTestOn::TearDown();
  }
  static inline std::vector<std::u16string> hooked_;
};

TEST_F(ErrorFunctions, PopulateFillsTheErrorObjectAndSignalAsksTheHook) {
  calls_.errorObject = calls_.make(0x4200);
  calls_.app = calls_.make(0x8010);
  call(fnPopulateError, {i16(1234), str(u"mine")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(number_of(calls_.errorObject, RT_ERROBJ_NUMBER), 1234);
  EXPECT_EQ(text_of(calls_.errorObject, RT_ERROBJ_TEXT), u"mine");
  EXPECT_EQ(pending(), nullptr);
  EXPECT_EQ(kvvm::rt::run_context(s_).err.errorFlags & 0x20, 0u) << "the populate-only bit is put back";
  EXPECT_EQ(hooked_.size(), 1u);

  // Without a SystemError script a signalled error goes to the hook.
  call(fnSignalErrorMsg, {i16(77), str(u"boom")});
  EXPECT_EQ(int_value(), 1);
  ASSERT_EQ(hooked_.size(), 2u);
  EXPECT_EQ(hooked_[1], u"boom");
  call(fnSignalErrorMsg, {null(OT_INTEGER), str(u"x")});
  call(fnPopulateError, {i16(1), null(OT_STRING)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(hooked_.size(), 2u) << "null arguments skip the call";

  call(fnSignalError, {});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(hooked_.size(), 3u);
}

TEST_F(ErrorFunctions, RuntimeErrorCreateStoresTheScriptLocation) {
  calls_.placeKnown = true;
  calls_.groupName = u"w_orders";
  calls_.className = u"w_orders";
  calls_.routineName = u"of_save";
  rttest::FakeObj* e = calls_.make(0x4114);
  call(fnRuntimeErrorCreate, {}, e);
  EXPECT_EQ(text_of(e, RT_EXC_OBJECTNAME), u"w_orders");
  EXPECT_EQ(text_of(e, RT_EXC_CLASS), u"w_orders");
  EXPECT_EQ(text_of(e, RT_EXC_ROUTINENAME), u"of_save");
  EXPECT_EQ(e->fields.count(RT_EXC_LINE), 1u);
  EXPECT_EQ(e->fields.count(RT_EXC_TEXT), 0u) << "the text stays the script's";
}

}  // namespace
