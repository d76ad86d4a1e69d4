/*
 * Drives the report control window through real window messages and checks results, instance state
 * and messages sent on. The fixture gives the tests a parent window and an entry loader that
 * records its calls; a test compiles the small report text, wraps the instance in a child window
 * and sends to it or calls its window procedure. The parent doubles as the owner, so a handler set
 * on it sees the notifications and answers them through rpSetRC. Loader, handlers and data
 * services are process-wide hooks, so a test that replaces one has to put it back before its own
 * objects go.
 */
#include "engine/control/rpctrlwnd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/render/winutil.h"
#include "base/strings/kvstgstr.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;

// One column with one box in the detail band. Tests rely on its shape: the single tabsequence
// makes message 1357 answer 1, and the attribute timers look the box up as note_box.
const std::u16string kReport = Def(
    u"table(column=(type=char(20) name=note dbname=\"note\") retrieve=\"select note from t\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" tabsequence=10 name=note_box)\n");

struct Load {
  std::u16string library, entry;
};
// Kept outside the fixture because the loader is a plain function pointer and has no object to
// carry state in; SetUp empties it for the next test.
std::vector<Load> g_loads;
RPInstance* g_loadAnswer = nullptr;
// Copies both names into strings, so the record stays valid after the caller's text is gone. The
// answer is null unless a test sets g_loadAnswer, and null leaves the new window without an
// instance.
RPInstance* record_load(const char16_t* library, const char16_t* entry, ob_this*) {
  g_loads.push_back({library, entry});
  return g_loadAnswer;
}

class ControlWindow : public CompileTest {
 protected:
  // Attach and detach run once for the whole suite and get the same handle, so what attach sets up
  // is shared by the tests, while SetUp and TearDown renew the rest around each of them.
  static void SetUpTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH); }
  static void TearDownTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH); }
  void SetUp() override {
    CompileTest::SetUp();
    kvp::testing::reset_all();
    g_loads.clear();
    g_loadAnswer = nullptr;
    // The previous loader is kept so that TearDown can restore it; otherwise record_load would
    // stay installed for tests of other suites in the same program.
    previousLoader_ = rpSetEntryLoader(record_load);
    // The class has to exist before the parent is created from it. Its procedure is the one that
    // lets a test hook the parent with set_window_handler.
    kvp::testing::register_test_class(u"kvtestowner", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"kvtestowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
  }
  void TearDown() override {
    // The parent goes first, taking along child windows a test left open, and their instances with
    // them. Only then can the loop below tell which instances still need freeing.
    if (parent_ && usr::is_window(parent_)) usr::destroy_window(parent_);
    // An instance that had a window is gone with it, so its pointer may be stale here. The two
    // registry checks come before rpFree to keep such an instance from being freed twice; what
    // remains was compiled but never owned by a window.
    for (RPInstance* r : loose_)
      if (!rpLiveRetired(r) && !rpLiveContains(r)) rpFree(r);
    rpSetEntryLoader(previousLoader_);
    kvp::testing::reset_all();
    CompileTest::TearDown();
  }
  // Puts the instance on loose_ at once, so one that never gets a window is still freed in
  // TearDown. A compile error is reported with its text but does not stop the test.
  RPInstance* Compile() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(kReport.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    loose_.push_back(r);
    return r;
  }
  // Passes the instance as the creation parameter, which makes the new window adopt it instead of
  // asking the entry loader. The title stays empty, and parent_ becomes the owner that is
  // notified.
  HWND Window(RPInstance* r, std::uint32_t style = kvp::WS_CHILD) {
    return static_cast<HWND>(rpCreateWindow(nullptr, u"", style, 0, 0, 200, 100, parent_, 1, nullptr, r));
  }
  HWND parent_ = nullptr;
  std::vector<RPInstance*> loose_;
  RPEntryLoader previousLoader_ = nullptr;
};

// Sent to the parent, which has no report instance, so the answer cannot depend on one. The
// maximum starts at 5 by 5 to show that the procedure overwrites it.
TEST_F(ControlWindow, SizeLimitsAreAnsweredBeforeAnyInstance) {
  usr::MinMaxInfo info{};
  info.ptMaxTrackSize = {5, 5};
  EXPECT_EQ(rpWinProc(parent_, kvp::WM_GETMINMAXINFO, 0, reinterpret_cast<kvp::LPARAM>(&info)), 0);
  EXPECT_EQ(info.ptMinTrackSize.x, 0);
  EXPECT_EQ(info.ptMaxTrackSize.x, 32767);
  EXPECT_EQ(info.ptMaxTrackSize.y, 32767);
}

TEST_F(ControlWindow, AnInstanceGetsItsControlAndGoesWithTheWindow) {
  RPInstance* r = Compile();
  kvp::testing::MessageLog log;
  HWND w = Window(r);
  ASSERT_NE(w, nullptr);
  RPRowpaneCtrl* control = nullptr;
  ASSERT_EQ(rpCtrlOfWindow(w, &control), 1);
  EXPECT_EQ(static_cast<IRPRowpaneCtrl*>(control), r->control);
  EXPECT_EQ(control->report, r->report);
  EXPECT_EQ(control->window, w);
  EXPECT_EQ(r->window, w);
  EXPECT_EQ(r->eventFlags[0], ~0u);  // every notification until the owner sets its masks
  EXPECT_TRUE(rpLiveContains(r));
  EXPECT_EQ(usr::get_prop(w, u"Rowpane_Control_Property"), static_cast<void*>(control));
  EXPECT_EQ(rpPaintDC(w, nullptr, nullptr), -1);  // nothing paints yet, visibly
  EXPECT_EQ(rpPaintDC(nullptr, nullptr, nullptr), 0);
  usr::destroy_window(w);
  EXPECT_FALSE(rpLiveContains(r));  // the instance went with its window, the control with it
  // control still holds the old pointer at this point. The lookup must clear it as well as answer
  // 0, or a caller would go on with a freed object.
  EXPECT_EQ(rpCtrlOfWindow(w, &control), 0);
  EXPECT_EQ(control, nullptr);
}

// A title is split at its parenthesis: rpo(r_orders) gives the entry r_orders, and the short name
// rpo is turned into kvrpo120.dll. A title without parentheses, such as reports.kvd, is taken
// whole as the library, with an empty entry.
TEST_F(ControlWindow, TitlesNameTheLibraryEntry) {
  struct Case {
    const char16_t* title;
    const char16_t* library;
    const char16_t* entry;
  } cases[] = {
      {u"rpo(r_orders)", u"kvrpo120.dll", u"r_orders"},
      {u"TYP(list)", u"kvvm.dll", u"list"},
      {u"reports.kvd", u"reports.kvd", u""},
  };
  for (const Case& c : cases) {
    g_loads.clear();
    // A parameter that is no instance sends creation to the library.
    int notAnInstance = 7;
    HWND w = usr::create_window(0, u"kvrp120", c.title, kvp::WS_CHILD, 0, 0, 50, 50, parent_, nullptr,
                                static_cast<kvp::HINSTANCE>(rpModule().module), &notAnInstance);
    ASSERT_EQ(g_loads.size(), 1u) << Ascii(c.title);
    EXPECT_EQ(g_loads[0].library, c.library);
    EXPECT_EQ(g_loads[0].entry, c.entry);
    // Nothing loaded: the window has no instance; its control object is
    // freed through the property when the window goes (ASan would tell).
    if (w) {
      RPRowpaneCtrl* control = nullptr;
      EXPECT_EQ(rpCtrlOfWindow(w, &control), 0);
      EXPECT_NE(usr::get_prop(w, u"Rowpane_Control_Property"), nullptr);
      usr::destroy_window(w);
    }
  }
  // A loaded entry becomes the window's instance.
  g_loadAnswer = Compile();
  HWND w = usr::create_window(0, u"kvrp120", u"rpo(d_one)", kvp::WS_CHILD | RP_CSTYLE_LIBRARY_ENTRY, 0, 0, 50, 50,
                              parent_, nullptr, static_cast<kvp::HINSTANCE>(rpModule().module), g_loadAnswer);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(rpInstanceOfWindow(w), g_loadAnswer);  // the library route even with an instance given
  usr::destroy_window(w);
}

// The same messages go to a data store window and to a shown one, and bit 0x1 of optionFlags tells
// them apart: a press sets it and the release clears it in the shown window, while in the data
// store it stays clear.
TEST_F(ControlWindow, DataStoreWindowsTakeOnlyPrivateMessages) {
  RPInstance* store = Compile();
  RPInstance* shown = Compile();
  HWND ds = Window(store, kvp::WS_CHILD | RP_CSTYLE_DATASTORE);
  HWND w = Window(shown);
  ASSERT_TRUE(ds && w);
  // The rows go into the store alone; they are the 2 that message 1320 answers further down.
  for (int i = 0; i < 2; ++i) ASSERT_GT(tblInsertRow(store, 0, RP_BUFFER_PRIMARY, 0), 0);
  usr::send_message(ds, kvp::WM_LBUTTONDOWN, 0, 0);
  EXPECT_FALSE(store->optionFlags & 0x1);
  usr::send_message(w, kvp::WM_LBUTTONDOWN, 0, 0);
  EXPECT_TRUE(shown->optionFlags & 0x1);
  usr::send_message(w, kvp::WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(shown->optionFlags & 0x1);
  EXPECT_EQ(usr::send_message(ds, 1320, 0, 0), 2);  // private messages still reach the report
  // The shown window claims keyboard input from a surrounding dialog, while the data store answers
  // 0 and asks for none.
  EXPECT_EQ(usr::send_message(w, kvp::WM_GETDLGCODE, 0, 0), 7);
  EXPECT_EQ(usr::send_message(ds, kvp::WM_GETDLGCODE, 0, 0), 0);

  // Closing never destroys; a busy report refuses the end of the session.
  EXPECT_EQ(usr::send_message(w, kvp::WM_CLOSE, 0, 0), 0);
  EXPECT_TRUE(usr::is_window(w));
  EXPECT_EQ(usr::send_message(w, kvp::WM_QUERYENDSESSION, 0, 0), 1);
  // With this bit set the answers turn round: the end of the session goes from 1 to 0, and
  // WM_CLOSE from 0 to 1. It is cleared again so that the report is not left busy for the
  // teardown.
  shown->stateFlags |= 0x4000000;
  EXPECT_EQ(usr::send_message(w, kvp::WM_QUERYENDSESSION, 0, 0), 0);
  EXPECT_EQ(usr::send_message(w, kvp::WM_CLOSE, 0, 0), 1);
  shown->stateFlags &= ~0x4000000u;
}

// The cases share one report and depend on their order. Two appends give 2 rows, row 2 is selected
// and then found by 1337 and 1334, and deleting row 1 leaves the 1 that the second 1320 answers.
// Moving or inserting a case changes the results after it.
TEST_F(ControlWindow, PrivateMessagesReachTheReportsOperations) {
  RPInstance* r = Compile();
  HWND w = Window(r);
  ASSERT_NE(w, nullptr);
  struct Case {
    std::uint32_t message;
    kvp::WPARAM wParam;
    kvp::LPARAM lParam;
    kvp::LRESULT result;
  } cases[] = {
      {1312, 0, 0, 1},     // rows appended
      {1312, 0, 0, 2},
      {1320, 0, 0, 2},
      {1321, 0, 0, 0},
      {1333, 1, 2, 0},     // row 2 selected
      {1337, 0, 2, 1},
      {1334, 0, 0, 2},
      {1333, 1, 9, -1},    // beyond the rows, sign-extended
      {1307, 0, 1, 1},     // row 1 deleted
      {1320, 0, 0, 1},
      {1340, 0, 0, -1},
      {1357, 0, 0, 1},     // one column in the tab order
      {1365, 0, 0, 0},
      {1301, 0, 0, 0},     // not handled: the default procedure
  };
  for (const Case& c : cases) EXPECT_EQ(usr::send_message(w, c.message, c.wParam, c.lParam), c.result) << c.message;

  // The message text never runs past the buffer given.
  r->dataTable->lastDbMessage = kvstg_strdup(r->storage, u"a long database message", r->pool);
  r->dataTable->currentRow = 0;
  char16_t buffer[8];
  // The fill makes a write past the given size visible, since an untouched place still holds the
  // mark.
  std::fill(std::begin(buffer), std::end(buffer), u'#');
  // The size 5 includes the terminator: four characters, "a lo", then the null at index 4, so
  // index 5 must keep its mark.
  EXPECT_EQ(usr::send_message(w, 1364, 5, reinterpret_cast<kvp::LPARAM>(buffer)), 1);
  EXPECT_EQ(std::u16string(buffer), u"a lo");
  EXPECT_EQ(buffer[5], u'#');
  // A size of 0 is no failure: the answer is still 1, and the mark stays.
  EXPECT_EQ(usr::send_message(w, 1364, 0, reinterpret_cast<kvp::LPARAM>(buffer)), 1);
  EXPECT_EQ(buffer[5], u'#');
  usr::destroy_window(w);
}

TEST_F(ControlWindow, WheelNotchesScrollAndCtrlZooms) {
  RPInstance* r = Compile();
  HWND w = Window(r);
  ASSERT_NE(w, nullptr);
  // The distance travels in the high word and the keys in the low one. The cast through 16
  // unsigned bits keeps the sign from spilling upward: -240 becomes 0xFF10 before the shift.
  auto wheel = [&](std::int16_t delta, std::uint32_t keys = 0) {
    usr::send_message(w, kvp::WM_MOUSEWHEEL, (static_cast<kvp::WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | keys, 0);
  };
  // Each notch scrolls the system's lines per notch, or one page when the
  // system scrolls pages.
  const std::int32_t setting = shMouseWheelScrollLines();
  // A negative setting means page scrolling, which counts as one message per notch. With a setting
  // of 3, the case of -240 is two notches and expects 2 * 3 = 6 scroll messages.
  const auto lines = static_cast<std::size_t>(setting < 0 ? 1 : setting);
  struct Case {
    std::vector<std::int16_t> notches;
    std::size_t steps;
  } cases[] = {
      {{120}, 1},
      {{60, 60}, 1},     // two half notches one way: once
      {{60, -60}, 0},    // up then down: nothing
      {{-240}, 2},
  };
  for (const Case& c : cases) {
    kvp::testing::MessageLog log;
    for (std::int16_t d : c.notches) wheel(d);
    EXPECT_EQ(log.count(w, kvp::WM_VSCROLL), c.steps * lines) << c.notches.size();
    RPRowpaneCtrl* control = nullptr;
    ASSERT_EQ(rpCtrlOfWindow(w, &control), 1);
    // The remainder lives in the control between messages, so it is zeroed to keep one case's part
    // of a notch out of the next.
    control->wheelRemainder = 0;
  }
  // Ctrl and a notch forward zoom from 100 to 110; no scrolling.
  kvp::testing::MessageLog log;
  wheel(120, 0x0008);
  EXPECT_EQ(log.count(w, kvp::WM_VSCROLL), 0u);
  char16_t* zoom = rpDescribeRequest(r->report, u"rowpane.zoom");
  ASSERT_NE(zoom, nullptr);
  EXPECT_EQ(std::u16string(zoom), u"110");
  // The text belongs to the instance's storage and has to be given back before the window is
  // destroyed, because the instance goes with the window and r->storage could no longer be read.
  kvstg_fee(r->storage, zoom);
  usr::destroy_window(w);
}

}  // namespace

namespace {

// The notification codes the owner got; the answer given to one code.
struct OwnerSpy {
  std::vector<std::int32_t> codes;
  // An answerCode of 0 matches neither 2355 nor 2356, so by default the spy records these codes
  // without answering them.
  std::int32_t answerCode = 0, answer = 0;
};

TEST_F(ControlWindow, ButtonActionsAskTheOwnerAndRunTheirOperation) {
  const std::u16string text = kReport +
                              u"button(band=header x=\"0\" y=\"0\" height=\"10\" width=\"20\" text=\"u\" action=\"13\" "
                              u"name=b_update)\n"
                              u"button(band=header x=\"30\" y=\"0\" height=\"10\" width=\"20\" text=\"n\" action=\"99\" "
                              u"name=b_none)\n";
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  loose_.push_back(r);
  HWND w = Window(r);
  ASSERT_NE(w, nullptr);
  OwnerSpy spy;
  // The code is the high word of wParam. The owner's decision goes back through rpSetRC, not
  // through the returned 0; other messages are passed on with nullopt.
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, kvp::WPARAM wp,
                                                 kvp::LPARAM) -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_COMMAND) return std::nullopt;
    const auto code = static_cast<std::int32_t>((wp >> 16) & 0xFFFF);
    spy.codes.push_back(code);
    if (code == spy.answerCode) rpSetRC(w, spy.answer, r);
    return 0;
  });
  RPRowpaneCtrl* control = nullptr;
  ASSERT_EQ(rpCtrlOfWindow(w, &control), 1);
  // Objects are found by name through the report's name table, so the report is prepared first
  // when it has none yet.
  if (!r->report->nameTable) r->report->Prepare();
  RPGob* update = r->report->FindObjectByName(u"b_update");
  RPGob* none = r->report->FindObjectByName(u"b_none");
  ASSERT_TRUE(update && none);

  // An action outside 1 to 20 only tells the owner; a non-zero answer to
  // the first notification cancels the action.
  EXPECT_EQ(control->DoButtonAction(none), 0);
  EXPECT_EQ(spy.codes, (std::vector<std::int32_t>{2355, 2356}));
  spy.codes.clear();
  spy.answerCode = 2355;
  spy.answer = 1;
  EXPECT_EQ(control->DoButtonAction(none), 0);
  EXPECT_EQ(spy.codes, (std::vector<std::int32_t>{2355}));
  spy.answerCode = 0;
  spy.codes.clear();

  // Update on a report without an update table: the message, no SQL.
  int dummyTransaction = 0;
  // The update has to see some transaction to get as far as its capability check. The address is
  // that of a local, so it is taken out again at the end, before the instance is torn down.
  r->dataTable->transaction = &dummyTransaction;
  // At least one column in the tab order is needed to get past the check that answers -2, which is
  // tried on its own below with a count of 0.
  r->dataTable->tabObjectCount = std::max<std::int16_t>(r->dataTable->tabObjectCount, 1);
  usr::clear_message_box_log();
  EXPECT_EQ(control->DoButtonAction(update), 0);
  ASSERT_EQ(usr::message_box_log().size(), 1u);
  EXPECT_EQ(usr::message_box_log()[0].text, u"Rowpane does not have UPDATE capability.");
  EXPECT_EQ(usr::message_box_log()[0].caption, u"Rowpane Error");
  // The second notification follows even though the update ended in an error message.
  EXPECT_EQ(spy.codes, (std::vector<std::int32_t>{2355, 2356}));
  // Without a column in the tab order there is nothing to update.
  r->dataTable->tabObjectCount = 0;
  EXPECT_EQ(control->DoButtonAction(update), -2);
  r->dataTable->transaction = nullptr;
  // The handler refers to locals of this test, and the parent still gets messages when TearDown
  // destroys it, so it must be removed before they go out of scope.
  kvp::testing::set_window_handler(parent_, nullptr);
}

}  // namespace

namespace {

struct HandlerCall {
  RPCtrlHandler handler;
  std::intptr_t a, b, c;
};

// Records the arguments and answers 5, so a result of 5 proves that the handler's answer was
// passed through, and a different one that the control replaced it.
class HandlerSpy : public RPCtrlHandlers {
 public:
  std::intptr_t Call(RPRowpaneCtrl&, RPCtrlHandler handler, std::intptr_t a, std::intptr_t b,
                     std::intptr_t c) override {
    calls.push_back({handler, a, b, c});
    return answer;
  }
  std::vector<HandlerCall> calls;
  std::intptr_t answer = 5;
};

TEST_F(ControlWindow, WindowMessagesReachTheControlsHandlersWithTheirArguments) {
  RPInstance* r = Compile();
  HWND w = Window(r);
  ASSERT_NE(w, nullptr);
  HandlerSpy spy;
  // The handlers are shared by all control windows and the spy is a local, so the null set at the
  // end of the test must come before the spy is gone.
  rpSetCtrlHandlers(&spy);
  auto* child = reinterpret_cast<HWND>(0x1234);
  // Packs x = 5 and y = -3 into 0xFFFD0005. The button handlers must get the halves back as signed
  // numbers, 5 and -3 rather than 65533, while the mouse move handler gets the packed value
  // unchanged.
  const kvp::LPARAM point = static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(-3)) << 16) | 5);
  struct Case {
    std::uint32_t message;
    kvp::WPARAM wParam;
    kvp::LPARAM lParam;
    RPCtrlHandler handler;
    std::intptr_t a, b, c;
    kvp::LRESULT result;
  } cases[] = {
      {kvp::WM_KEYDOWN, 0x41, 0x1E0001, RPCtrlHandler::KeyDown, 0x1E0001, 0x41, 0, 5},
      {kvp::WM_CHAR, u'a', 0x1E0001, RPCtrlHandler::Char, 0x1E0001, u'a', 0, 5},
      {kvp::WM_LBUTTONDOWN, 0, point, RPCtrlHandler::LButtonDown, 5, -3, 0, 5},
      {kvp::WM_LBUTTONDBLCLK, 0, point, RPCtrlHandler::LButtonDblClk, 5, -3, 0, 5},
      {kvp::WM_MOUSEMOVE, 1, point, RPCtrlHandler::MouseMove, point, 1, 0, 5},
      {kvp::WM_COMMAND, (300u << 16) | 7u, reinterpret_cast<kvp::LPARAM>(child), RPCtrlHandler::Command,
       reinterpret_cast<std::intptr_t>(child), 7, 300, 5},
      {kvp::WM_CTLCOLORSTATIC, 0x99, reinterpret_cast<kvp::LPARAM>(child), RPCtrlHandler::CtlColor,
       reinterpret_cast<std::intptr_t>(child), 0x99, 6, 5},
      {kvp::WM_ENABLE, 1, 0, RPCtrlHandler::Enable, 1, 0, 0, 0},  // always 0
      {kvp::WM_TIMER, 7, 0, RPCtrlHandler::Timer, 0, 7, 0, 5},
  };
  for (const Case& k : cases) {
    spy.calls.clear();
    EXPECT_EQ(rpWinProc(w, k.message, k.wParam, k.lParam), k.result) << k.message;
    // Exactly one call is demanded, with an assertion that stops the test, because the lines below
    // index the first record.
    ASSERT_EQ(spy.calls.size(), 1u) << k.message;
    EXPECT_EQ(spy.calls[0].handler, k.handler) << k.message;
    EXPECT_EQ(spy.calls[0].a, k.a) << k.message;
    EXPECT_EQ(spy.calls[0].b, k.b) << k.message;
    EXPECT_EQ(spy.calls[0].c, k.c) << k.message;
  }

  // Timers 100 + index are the attribute timers; 100 + their count is the
  // control's own.
  RPRowpaneCtrl* control = nullptr;
  ASSERT_EQ(rpCtrlOfWindow(w, &control), 1);
  if (!r->report->nameTable) r->report->Prepare();
  RPObjectDef* box = r->report->FindObjectByName(u"note_box")->definition;
  // Both timers have the same object and row, so only the index can tell them apart: 101 must mark
  // entry 1 and leave entry 0 alone, and 102, being 100 + 2, falls past the list to the Timer
  // handler.
  control->attributeTimers = {{box, 0, {0, 0}}, {box, 0, {0, 0}}};
  spy.calls.clear();
  EXPECT_EQ(rpWinProc(w, kvp::WM_TIMER, 101, 0), 0);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_EQ(control->attributeTimers[1].done[0], 1);
  EXPECT_EQ(control->attributeTimers[1].done[1], 1);
  EXPECT_EQ(control->attributeTimers[0].done[0], 0);
  EXPECT_EQ(rpWinProc(w, kvp::WM_TIMER, 102, 0), 5);
  ASSERT_EQ(spy.calls.size(), 1u);
  EXPECT_EQ(spy.calls[0].handler, RPCtrlHandler::Timer);

  // The owner that takes the key event keeps it from the handler.
  r->eventFlags[0] |= 0x40000;
  // The answer 1 set here becomes the result of WM_KEYDOWN and keeps the handler from being
  // called. The key is recorded in lastKey all the same.
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, kvp::WPARAM, kvp::LPARAM)
                                                -> std::optional<kvp::LRESULT> {
    if (m == kvp::WM_COMMAND) rpSetRC(w, 1, r);
    return std::nullopt;
  });
  spy.calls.clear();
  EXPECT_EQ(rpWinProc(w, kvp::WM_KEYDOWN, 0x41, 0), 1);
  EXPECT_TRUE(spy.calls.empty());
  EXPECT_EQ(control->lastKey, 0x41);
  kvp::testing::set_window_handler(parent_, nullptr);

  // A paint tells the parent, which tells the overlapping siblings.
  {
    kvp::testing::MessageLog log;
    rpWinProc(w, kvp::WM_PAINT, 0, 0);
    bool told = false;
    for (const kvp::testing::LoggedCall& call : log.calls())
      told = told || (call.window == parent_ && call.message == 2061 && call.posted &&
                      call.wParam == reinterpret_cast<kvp::WPARAM>(w));
    usr::Message m{};
    while (usr::peek_message(&m, parent_, 0, 0, kvp::PM_REMOVE)) told = told || (m.message == 2061);
    EXPECT_TRUE(told);
  }

  // Without handlers a message goes to the default procedure.
  rpSetCtrlHandlers(nullptr);
  // The expected value is taken from the default procedure itself, so the test holds whatever that
  // answers.
  EXPECT_EQ(rpWinProc(w, kvp::WM_CHAR, u'a', 0), usr::def_window_proc(w, kvp::WM_CHAR, u'a', 0));
}

}  // namespace

namespace {

// Calls the data services' Refresh directly, the way a change of rows would, and checks that the
// visible rows are found again and the window is marked for repainting.
TEST_F(ControlWindow, ChangedRowsAreLaidOutAndRepaintedThroughTheControl) {
  RPInstance* r = Compile();
  // The parent has to be visible too, since a child of a hidden window collects no update region.
  usr::show_window(parent_, kvp::SW_SHOW);
  HWND w = Window(r, kvp::WS_CHILD | kvp::WS_VISIBLE);
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  // Page rows of -1 cannot be the outcome of a layout with rows, so the 0 checked later must come
  // from the refresh.
  r->dataTable->firstPageRow = r->dataTable->lastPageRow = -1;
  // Drops the repainting already owed from creation and the inserted rows, so the update rectangle
  // found at the end is the refresh's own.
  usr::validate_rect(w, nullptr);
  // Answers the services installed so far while taking them out; they are put back right after the
  // refresh, before the checks, so a failed check cannot leave the control's services behind.
  RPDataServices* previous = rpSetDataServices(nullptr);
  rpInstallControlDataServices();
  rpDataServices().Refresh(r);
  rpSetDataServices(previous);
  EXPECT_EQ(r->dataTable->firstPageRow, 0);
  EXPECT_GE(r->dataTable->lastPageRow, 0);
  kvp::gdi::Rect dirty{};
  EXPECT_TRUE(usr::get_update_rect(w, &dirty, false));
  EXPECT_GT(dirty.right - dirty.left, 0);
}

}  // namespace
