// The control window's own handlers on real control windows: keys and
// access keys, focus, the editors' commands, sizing, the mouse with its
// timers and tooltips, and moving and resizing objects and rows.
#include "engine/control/rpctrlhandlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/image/osimage.h"
#include "engine/control/rpdropdown.h"
#include "engine/control/rpeditctrl.h"
#include "engine/control/rpinkpic.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprichtext.h"
#include "engine/control/rptreepaint.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rptreerecords.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rphittest.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpscroller.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/windowdc.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/input.h"
#include "platform/user/timer.h"

namespace {

using namespace window_fixture;
using kvp::LPARAM;
using kvp::WPARAM;

// The width is fixed at 60, so a column at x 0 and one at x 70 stand side by side without
// overlapping. The extra attributes go in just before the closing parenthesis, which is how the
// tests add tab sequences, edit styles and access keys.
std::u16string Column(int id, int x, const std::u16string& extra, int height = 16) {
  return u"column(band=detail id=" + Num(id) + u" x=\"" + Num(x) + u"\" y=\"0\" height=\"" + Num(height) +
         u"\" width=\"60\" " + extra + u")\n";
}

// A report of three char columns a, b, c (b with a values list when
// given) with the column statements; detail rows 20 pixels high.
std::u16string Report(const std::u16string& objects, const std::u16string& values = u"",
                      const std::u16string& detail = u"detail(height=20 color=\"16777215\")\n") {
  // The values text lands inside the parentheses of column b, right behind its dbname, so it has
  // to begin with a space. A caller that passes its own detail statement replaces the default one
  // altogether, including the height of 20.
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\"" + values +
             u") column=(type=char(20) name=c dbname=\"c\") retrieve=\"select a, b, c from t\")\nrowpane(units=1)\n" +
             detail + objects);
}

// Packs a client position as the mouse messages carry it, x in the low word and y in the high
// word: Point(20, 12) gives 0x000C0014. Each value is cut to 16 bits first, because the sign bits
// of a negative x would otherwise run into y.
LPARAM Point(int x, int y) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(y)) << 16) |
                             static_cast<std::uint16_t>(x));
}

// The fixture runs the real handlers on a real control window. A test opens a report, sends
// messages through rpWinProc or the simulated input, and then looks at the instance, at the
// owner's notification codes in codes and at their first argument in slot0. Hooks are installed
// once for the suite, data services once for each test.
class Handlers : public ReportWindowTest {
 protected:
  // The base fixture comes first, then the editors, the drop-down windows, the edit control and
  // the message handlers. None of these calls takes an instance: what they install is shared by
  // each report the suite opens.
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallEditors();
    rpInstallDropDownWindows();
    rpInstallEditControl();
    rpInstallControlHandlers();
  }
  // Takes the shared hooks out again before the base fixture is torn down, so that a later suite
  // in the same process does not run with them.
  static void TearDownTestSuite() {
    rpSetCtrlHandlers(nullptr);
    rpSetColumnEditorHooks(nullptr);
    rpSetEditSubclassProc(nullptr);
    rpSetDropDownWindowProcs(nullptr, nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  // The message box log is shared too, so it is emptied here; otherwise a box shown by an earlier
  // test would count in this one.
  void SetUp() override {
    ReportWindowTest::SetUp();
    rpInstallControlDataServices();
    usr::clear_message_box_log();
  }
  // Undoes SetUp in reverse order: the data services go before the base fixture cleans up.
  void TearDown() override {
    rpSetDataServices(nullptr);
    ReportWindowTest::TearDown();
  }
  // Looks the control up from the window last opened. It uses EXPECT_EQ because the ASSERT macros
  // of the test library need a function that returns void; a failed lookup is therefore reported
  // here and the null pointer handed back.
  RPRowpaneCtrl* Control() {
    RPRowpaneCtrl* c = nullptr;
    EXPECT_EQ(rpCtrlOfWindow(window_, &c), 1);
    return c;
  }
  // The cast yields null when the report's editor service is of another type.
  RPEditStyleService* Service(RPInstance* r) { return dynamic_cast<RPEditStyleService*>(rpEditorService(r->report)); }
  // Row and column both count from 1 here, while tblSetItemString takes its row from 0: Item(r, 1,
  // 2) reads what tblSetItemString(r, 0, 2, ...) wrote. The text is allocated from the instance's
  // storage and has to be given back there, so it is copied first. A null text reads as empty.
  std::u16string Item(RPInstance* r, int row, int column) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    r->report->GetItemValue(row, column, &text, RP_BUFFER_PRIMARY, 0, 0, &length, 0);
    std::u16string out = text ? text : u"";
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
  // Keeps the order and the repetitions of the recorded codes and drops those not asked for. A
  // test can so check the order of the notifications it cares about without being disturbed by
  // others sent in between.
  std::vector<std::int32_t> Codes(std::initializer_list<std::int32_t> only) {
    std::vector<std::int32_t> out;
    for (std::int32_t c : codes)
      if (std::find(only.begin(), only.end(), c) != only.end()) out.push_back(c);
    return out;
  }
};

// ---------------------------------------------------------------- keys

TEST(AccessKeys, TheCharacterAfterTheLastSingleAmpersandIsTheKey) {
  // Some cases need a second look. In "x&&&y" the first two ampersands are a literal one and the
  // third marks y. In "&a and &b" the later mark wins, so a is no key. In "end&" nothing follows
  // the ampersand, and a null text carries no key.
  struct Case {
    const char16_t* text;
    char16_t key;
    std::int32_t carries;
  } cases[] = {
      {u"&Save", u's', 1},  {u"&Save", u'S', 1},   {u"Save", u's', 0},      {u"A&&B", u'b', 0},
      {u"&&B", u'b', 0},    {u"&a and &b", u'b', 1}, {u"&a and &b", u'a', 0}, {u"x&&&y", u'y', 1},
      {u"end&", u'e', 0},   {nullptr, u'a', 0},
  };
  // The null text is printed as a dash, so that Ascii is not called with a null pointer while the
  // failure message is built.
  for (const Case& c : cases) EXPECT_EQ(rpMnemonicOf(c.text, c.key), c.carries) << Ascii(c.text ? c.text : u"-");
}

// The value starts at 2 of three, so a step either way shows. With one row, Down gives 3 and Up
// gives 1. With two rows, Up and Down leave the first row's value at 2, while Right and Left still
// step it to 3 and 1.
TEST_F(Handlers, ArrowsStepARadioValueUpAndDownOnlyInAOneRowReport) {
  const std::u16string objects =
      Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b radiobuttons.columns=1", 18);
  const std::u16string values = u" values=\"One\t1/Two\t2/Three\t3/\"";
  // An answer of 0 in this table means that the result is not compared, not that 0 is expected.
  struct Case {
    int rows;
    std::uint32_t key;
    const char16_t* after;
    kvp::LRESULT answer;
  } cases[] = {
      {1, kvp::VK_DOWN, u"3", 1}, {1, kvp::VK_UP, u"1", 1},    {2, kvp::VK_DOWN, u"2", 0},
      {2, kvp::VK_UP, u"2", 0},   {2, kvp::VK_RIGHT, u"3", 1}, {2, kvp::VK_LEFT, u"1", 1},
  };
  for (const Case& c : cases) {
    RPInstance* r = Open(Report(objects, values), c.rows);
    ASSERT_NE(r, nullptr);
    // Each row gets the middle value, with the row counted from 0 and the column from 1.
    for (int row = 1; row <= c.rows; ++row) tblSetItemString(r, row - 1, 2, u"2");
    r->dataTable->currentRow = 0;
    // The current column is an index into the tab order, counted from 0. Index 1 is therefore
    // column b, the one whose data column number is 2.
    r->dataTable->currentColumn = 1;
    const kvp::LRESULT answer = rpWinProc(window_, kvp::WM_KEYDOWN, c.key, 0);
    EXPECT_EQ(Item(r, 1, 2), c.after) << c.rows << " rows, key " << c.key;
    if (c.answer) {
      EXPECT_EQ(answer, c.answer) << c.key;
    }
    // Each case opens a report of its own, so the window of this round is closed before window_ is
    // set to the next one.
    usr::destroy_window(window_);
  }
}

// Escape is checked through the message log, as it turns into message 1302 sent to the control's
// own window. Enter is checked through the owner, which gets code 2308 and can take the key by
// setting a return code.
TEST_F(Handlers, EscapeBecomesTheEscapeMessageAndEnterAsksTheOwner) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 2);
  ASSERT_NE(r, nullptr);
  kvp::testing::MessageLog log;
  EXPECT_EQ(rpWinProc(window_, kvp::WM_KEYDOWN, kvp::VK_ESCAPE, 0), 0);
  EXPECT_EQ(log.count(window_, 1302), 1u);
  codes.clear();
  rpWinProc(window_, kvp::WM_KEYDOWN, kvp::VK_RETURN, 0);
  EXPECT_EQ(Codes({2308}), (std::vector<std::int32_t>{2308}));
  // An owner that answers Enter keeps it from the navigation.
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
    // The code of a notification is the high word of WM_COMMAND's wParam. The owner answers while
    // the notification is still running, by storing 1 with rpSetRC; the key message then returns
    // that 1.
    if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 2308) rpSetRC(window_, 1, r);
    return std::nullopt;
  });
  EXPECT_EQ(rpWinProc(window_, kvp::WM_KEYDOWN, kvp::VK_RETURN, 0), 1);
}

// The same key does two things depending on where the current column is. The first p only moves
// from column a to the check box column b and leaves N in place; the second press finds b current
// and turns N into Y.
TEST_F(Handlers, AnAccessKeyMakesItsColumnCurrentAndTogglesItsCheckBoxWhenItWasCurrent) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a accelerator=\"q\"") +
                                  Column(2, 70, u"tabsequence=20 name=b checkbox.text=\"&Paid\" checkbox.on=\"Y\" "
                                                u"checkbox.off=\"N\""),
                              u" values=\"Paid\tY/Unpaid\tN/\""),
                       2);
  ASSERT_NE(r, nullptr);
  // The off value is stored first, so that a toggle that comes too early would already show as Y
  // after the first key.
  tblSetItemString(r, 0, 2, u"N");
  r->dataTable->currentRow = 0;
  r->dataTable->currentColumn = 0;
  EXPECT_EQ(rpWinProc(window_, kvp::WM_SYSCHAR, u'p', 0), 0);
  EXPECT_EQ(r->dataTable->currentColumn, 1);
  EXPECT_EQ(Item(r, 1, 2), u"N");
  rpWinProc(window_, kvp::WM_SYSCHAR, u'P', 0);
  EXPECT_EQ(Item(r, 1, 2), u"Y");
  // The accelerator of a plain column; a key nothing carries goes to the
  // owner as the system key.
  rpWinProc(window_, kvp::WM_SYSCHAR, u'Q', 0);
  // Here the key comes from the column's accelerator attribute, q, and not from an ampersand in a
  // text. It is matched in upper case as well.
  EXPECT_EQ(r->dataTable->currentColumn, 0);
  codes.clear();
  rpWinProc(window_, kvp::WM_SYSCHAR, u'z', 0);
  EXPECT_EQ(Codes({2322}), (std::vector<std::int32_t>{2322}));
}

// ---------------------------------------------------------------- focus

TEST_F(Handlers, FocusNotificationsAndFocusModeTwoKeepsTheDropDownsForTheTextControls) {
  // Losing the focus normally sends message 3137 to the drop-down child. In focus mode 2 this is
  // left out when the focus goes to a text control or to a window inside one.
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 2);
  ASSERT_NE(r, nullptr);
  RPRowpaneCtrl* c = Control();
  // A drop-down report's child that records the close message.
  kvp::testing::register_test_class(u"KVTxTextControl", kvp::testing::handler_proc);
  kvp::testing::register_test_class(u"kvhndplain", kvp::testing::handler_proc);
  HWND childWindow = usr::create_window(0, u"kvhndplain", u"", kvp::WS_CHILD, 0, 0, 10, 10, window_, nullptr, nullptr,
                                        nullptr);
  // Only the window of this child report is filled in, since the test needs nothing more than a
  // target for the close message. It lives on the stack, and the entry pushed below points to it.
  RPInstance child{};
  child.window = childWindow;
  RPEditorEntry entry;
  entry.child = &child;
  Service(r)->entries.push_back(entry);
  HWND text = usr::create_window(0, u"KVTxTextControl", u"", kvp::WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
  // This window has the plain class but sits inside the text control. The case with mode 2 thus
  // holds only if the parents of the window that gets the focus are looked at, not just its own
  // class.
  HWND inner = usr::create_window(0, u"kvhndplain", u"", kvp::WS_CHILD, 0, 0, 5, 5, text, nullptr, nullptr, nullptr);
  HWND other = usr::create_window(0, u"kvhndplain", u"", kvp::WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                  nullptr);
  // Mode 2 spares the child for the inner window (0 closes) but not for an unrelated one (1). Mode
  // 1 closes it even for the inner window, and mode 0 closes it when no window at all gets the
  // focus.
  struct Case {
    std::int32_t mode;
    HWND gets;
    std::size_t closes;
  } cases[] = {{2, inner, 0}, {2, other, 1}, {1, inner, 1}, {0, nullptr, 1}};
  for (const Case& k : cases) {
    c->childTrackMode = k.mode;
    kvp::testing::MessageLog log;
    codes.clear();
    rpWinProc(window_, kvp::WM_SETFOCUS, 0, 0);
    rpWinProc(window_, kvp::WM_KILLFOCUS, reinterpret_cast<WPARAM>(k.gets), 0);
    EXPECT_EQ(log.count(childWindow, 3137), k.closes) << k.mode;
    // The focus is first given and then taken away in each round, and the owner must hear 2310
    // before 2309 whatever the mode.
    EXPECT_EQ(Codes({2309, 2310}), (std::vector<std::int32_t>{2310, 2309})) << k.mode;
  }
  // The entry has to leave the service before this function ends, because it points to the child
  // report on the stack.
  Service(r)->entries.pop_back();
  usr::destroy_window(text);
  usr::destroy_window(other);
}

// ---------------------------------------------------------------- the editors' commands

TEST_F(Handlers, TypingReachesTheOwnerAndTheListFollowsOnlyEqualTextsMakingThemCurrent) {
  // The list of b has the entries Apple, Apricot, Banana, Cherry and Date, numbered 0 to 4; the
  // expected selections below are these numbers.
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") +
                                  Column(2, 70, u"tabsequence=20 name=b ddlb.limit=0 ddlb.allowedit=yes"),
                              u" values=\"Apple\tA/Apricot\tP/Banana\tB/Cherry\tC/Date\tD/\""),
                       2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  // Makes column b, index 1 in the tab order, the current cell. This creates its editor and its
  // list; the checks below rely on both windows being there.
  s->SetCurrentCell(0, 1, 0, 0, -1, 0);
  RPColumnDef* d = static_cast<RPColumnDef*>(r->dataTable->tabOrder[1]->definition);
  RPEditorEntry& e = s->entries[static_cast<std::size_t>(d->editorSlot)];
  ASSERT_NE(e.edit, nullptr);
  ASSERT_NE(e.dropDown, nullptr);
  // The control id travels in the low word of WM_COMMAND and tells the handler which editor has
  // changed, so the real one is read from the window.
  const auto id = static_cast<WPARAM>(usr::get_window_long(e.edit, kvp::GWL_ID));
  // Imitates typing in two steps: the text is put in place quietly, then a single EN_CHANGE is
  // sent by hand. The id is a parameter so that the test can also pretend the message came from
  // another control.
  auto change = [&](const char16_t* text, WPARAM from) {
    codes.clear();
    // The flag is held while the text is set, so that only the EN_CHANGE sent afterwards counts as
    // typing.
    r->stateFlags |= RP_STATE_SETTING_TEXT;
    usr::set_window_text(e.edit, text);
    r->stateFlags &= ~RP_STATE_SETTING_TEXT;
    return rpWinProc(window_, kvp::WM_COMMAND, (static_cast<WPARAM>(kvp::EN_CHANGE) << 16) | from,
                     reinterpret_cast<LPARAM>(e.edit));
  };
  auto current = [&]() { return usr::send_message(e.dropDown, RP_LB_GETSEL, 0, 0); };
  // The rest applies to a plain edit control. With any other class the test is skipped, which also
  // leaves the function at this point.
  if (usr::get_class_name(e.edit) != u"edit" && usr::get_class_name(e.edit) != u"Edit")
    GTEST_SKIP() << "the editor of an editable drop-down list is " << Ascii(usr::get_class_name(e.edit).c_str());
  // Ids below 10 are ignored outside query mode.
  change(u"Banana", 5);
  EXPECT_TRUE(Codes({2316}).empty());
  // An equal text makes the entry current; a prefix only scrolls to it.
  change(u"Banana", id);
  EXPECT_EQ(Codes({2316}), (std::vector<std::int32_t>{2316}));
  EXPECT_EQ(slot0.back(), 1);  // the row
  EXPECT_EQ(current(), 2);
  kvp::testing::MessageLog log;
  change(u"da", id);
  // "da" begins only "Date", entry 4. The list must scroll there, which the show-index message in
  // the log proves, without making that entry current.
  EXPECT_NE(current(), 4);
  std::vector<WPARAM> shown;
  for (const kvp::testing::LoggedCall& call : log.calls())
    if (call.window == e.dropDown && call.message == RP_LB_SHOWINDEX) shown.push_back(call.wParam);
  EXPECT_EQ(shown, (std::vector<WPARAM>{4}));  // "Date", found without regard to case
  EXPECT_TRUE(r->stateFlags & RP_STATE_EDIT_CHANGED);

  // Each change notification takes the column's script object along; an
  // owner without the change flag gets neither, while the list still follows.
  static int made = 0;
  // The counter is static so that the lambda below needs no capture and can be passed as a plain
  // function pointer. It is set again here because a static keeps its value when the test is
  // repeated in one process.
  made = 0;
  // The maker replaces the installed one for the rest of the test; the previous one is put back at
  // the end. It returns the address of the counter, which is simply a pointer that is not null.
  const RPScriptObjectMaker previous =
      rpSetScriptObjectMaker([](RPInstance*, RPObjectDef*, std::int16_t) -> void* { return &++made; });
  change(u"Cherry", id);
  change(u"Cherr", id);
  // The helper empties codes before each change, so this sees just the notification of "Cherr",
  // while the counter has added up both changes.
  EXPECT_EQ(Codes({2316}), (std::vector<std::int32_t>{2316}));
  EXPECT_EQ(made, 2);
  // Switches the owner's change notification off. The next change must then make no script object
  // and send no 2316, yet still select Banana in the list and set the changed flag.
  r->eventFlags[0] &= ~(1u << 30);
  made = 0;
  // Cleared beforehand, as the earlier changes have already set it; the check at the end would
  // otherwise prove nothing.
  r->stateFlags &= ~RP_STATE_EDIT_CHANGED;
  change(u"Banana", id);
  EXPECT_TRUE(Codes({2316}).empty());
  EXPECT_EQ(made, 0);
  EXPECT_EQ(current(), 2);
  EXPECT_TRUE(r->stateFlags & RP_STATE_EDIT_CHANGED);
  rpSetScriptObjectMaker(previous);
}

TEST_F(Handlers, TheSelectionSurvivesAnEditorThatTheOwnersScriptReplaced) {
  // The owner's script may replace the editor while it is told of a change. The handler then has
  // to carry the selection, 2 to 4, over to the window that is current afterwards and not to the
  // one that sent the message.
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 2);
  ASSERT_NE(r, nullptr);
  RPEditStyleService* s = Service(r);
  s->SetCurrentCell(0, 0, 0, 0, -1, 0);
  RPColumnDef* d = static_cast<RPColumnDef*>(r->dataTable->tabOrder[0]->definition);
  RPEditorEntry& e = s->entries[static_cast<std::size_t>(d->editorSlot)];
  HWND old = e.edit;
  ASSERT_NE(old, nullptr);
  usr::set_window_text(old, u"abcdef");
  usr::send_message(old, kvp::EM_SETSEL, 2, 4);
  HWND made = nullptr;
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
    // The check of made lets the replacement happen once only, even if further change
    // notifications arrive.
    if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 2316 && !made) {
      made = usr::create_window(0, u"edit", u"abcdef", kvp::WS_CHILD, 0, 0, 60, 16, window_, nullptr, nullptr, nullptr);
      // The new editor starts with an empty selection at 0, so finding 2 and 4 later can only come
      // from the handler.
      usr::send_message(made, kvp::EM_SETSEL, 0, 0);
      // Both places that name the editor window are switched, the entry of the column and the
      // service's current window.
      s->entries[static_cast<std::size_t>(d->editorSlot)].edit = made;
      s->current = made;
    }
    return std::nullopt;
  });
  const auto id = static_cast<WPARAM>(usr::get_window_long(old, kvp::GWL_ID));
  // Ids below 10 are ignored outside query mode, so the id is raised to at least 10 to make sure
  // the message is handled.
  rpWinProc(window_, kvp::WM_COMMAND, (static_cast<WPARAM>(kvp::EN_CHANGE) << 16) | std::max<WPARAM>(id, 10),
            reinterpret_cast<LPARAM>(old));
  ASSERT_NE(made, nullptr);
  const kvp::LRESULT selection = usr::send_message(made, kvp::EM_GETSEL, 0, 0);
  // EM_GETSEL returns the start of the selection in the low word and its end in the high word.
  EXPECT_EQ(selection & 0xFFFF, 2);
  EXPECT_EQ((selection >> 16) & 0xFFFF, 4);
  // The handler refers to local variables of this test, so it is removed before they go away.
  kvp::testing::set_window_handler(parent_, nullptr);
  // The service gets its own editor back first and the replacement is destroyed last; the entry
  // then never names a window that is gone.
  s->entries[static_cast<std::size_t>(d->editorSlot)].edit = old;
  s->current = old;
  usr::destroy_window(made);
}

TEST_F(Handlers, TheLimitBoxShowsBothSizesWhenTheOwnerDoesNotAnswer) {
  // Column b is a char(20), and this 20 is the column size quoted in the message box below.
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") + Column(2, 70, u"tabsequence=20 name=b")), 1);
  ASSERT_NE(r, nullptr);
  RPColumnDef* d = static_cast<RPColumnDef*>(r->dataTable->tabOrder[1]->definition);
  // The edit style is changed directly on the definition, so no rich-text editor is created; a
  // simple window takes its part.
  d->editStyle = RP_EDIT_RICHEDIT;
  r->dataTable->currentRow = 0;
  r->dataTable->currentColumn = 1;
  kvp::testing::register_test_class(u"KVRichText", kvp::testing::handler_proc);
  // For a child window the menu argument is its control id. The 40 given here is the one in the
  // low word of the command sent below.
  HWND rich = usr::create_window(0, u"KVRichText", u"", kvp::WS_CHILD, 0, 0, 50, 20, window_,
                                 reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(40)), nullptr, nullptr);
  std::vector<std::uint32_t> seen;
  // Notes each message and claims a rich text of 5000, far above the column's 20, so that the
  // limit check is triggered in each round.
  kvp::testing::set_window_handler(rich, [&](HWND, std::uint32_t m, WPARAM, LPARAM) -> std::optional<kvp::LRESULT> {
    seen.push_back(m);
    if (m == RP_RT_GETRICHLENGTH) return 5000;
    return 0;
  });
  // The owner's answer decides two things. 0 and 2 show the box and accept the text, 1 accepts it
  // silently, and 3 shows nothing and does not accept it. Acceptance is seen by message 3041
  // reaching the rich-text window exactly once.
  struct Case {
    kvp::LRESULT owner;
    std::size_t boxes;
    bool accepted;
  } cases[] = {{0, 1, true}, {1, 0, true}, {2, 1, true}, {3, 0, false}};
  for (const Case& c : cases) {
    usr::clear_message_box_log();
    seen.clear();
    kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
      if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 3088) rpSetRC(window_, static_cast<std::int32_t>(c.owner), r);
      return std::nullopt;
    });
    rpWinProc(window_, kvp::WM_COMMAND, (19u << 16) | 40u, reinterpret_cast<LPARAM>(rich));
    // The size must be right before the log is indexed, so a mismatch ends the test here.
    ASSERT_EQ(usr::message_box_log().size(), c.boxes) << c.owner;
    if (c.boxes) {
      EXPECT_EQ(usr::message_box_log()[0].text,
                u"Rich Text entered requires 5000 of storage. This exceeds the size of the column (20).");
      EXPECT_EQ(usr::message_box_log()[0].caption, u"Rowpane Error");
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 3041u), c.accepted ? 1 : 0) << c.owner;
  }
  kvp::testing::set_window_handler(rich, nullptr);
  kvp::testing::set_window_handler(parent_, nullptr);
  usr::destroy_window(rich);
}

// ---------------------------------------------------------------- sizing

TEST_F(Handlers, AResizeTellsTheOwnerItsKindAndSize) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 3);
  ASSERT_NE(r, nullptr);
  r->eventFlags[0] |= 1u << 3;
  std::vector<std::intptr_t> args;
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
    // The arguments are copied while the notification is running, because the instance's slots are
    // shared with other notifications.
    if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 2320)
      args = {r->notifyArgs[0], r->notifyArgs[1], r->notifyArgs[2]};
    return 0;
  });
  usr::set_window_pos(window_, nullptr, 0, 0, 250, 320, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  Rect client{};
  usr::get_client_rect(window_, &client);
  // The size is compared with the client area and not with 250 and 320, since those are the outer
  // size of the window. The leading 0 is the kind of the resize.
  EXPECT_EQ(args, (std::vector<std::intptr_t>{0, client.right, client.bottom}));
  EXPECT_EQ(r->paintClientWidth, client.right);
}

// ---------------------------------------------------------------- drags

// The palette messages realize the palette of every picture in the
// window's context; the window's device is true-colour, so no entry is
// mapped: both messages answer 0 and nothing is repainted.
TEST_F(Handlers, PaletteMessagesChangeNoColourOnATrueColourDevice) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a") +
                              u"bitmap(band=detail filename=\"none.bmp\" x=\"70\" y=\"0\" height=\"16\" width=\"16\" name=p)\n"),
                       2);
  ASSERT_NE(r, nullptr);
  auto* picture = static_cast<RPBitmapDef*>(r->report->FindObjectByName(u"p")->definition);
  ASSERT_NE(picture, nullptr);
  // A logical palette with a single red entry, enough for the picture to have a palette that can
  // be realized.
  kvp::gdi::LogPalette entries{0x300, 1, {{255, 0, 0, 0}}};
  kvp::HPALETTE palette = gdi::create_palette(&entries);
  ASSERT_NE(palette, nullptr);
  // Painted first: the picture's file does not exist, so the object holds
  // the image given here (with its palette) only for the messages.
  usr::update_window(window_);
  OS_IMAGE image{};
  image.palette = palette;
  // The picture's own image pointer is kept and put back below. The image used meanwhile is on the
  // stack and must not be left in the definition when the report is destroyed.
  void* kept = picture->image;
  picture->image = &image;
  const kvp::HWND other = parent_;
  // WM_PALETTECHANGED names in wParam the window that changed the palette. The parent is given,
  // because a window does not react to a change it made itself.
  for (const auto& [message, wParam] : {std::pair<std::uint32_t, kvp::WPARAM>{kvp::WM_QUERYNEWPALETTE, 0},
                                        {kvp::WM_PALETTECHANGED, reinterpret_cast<kvp::WPARAM>(other)}}) {
    EXPECT_EQ(usr::send_message(window_, message, wParam, 0), 0) << message;
    Rect update{};
    // False means that the update region is empty. This tells something only because the window
    // was brought up to date before the messages.
    EXPECT_FALSE(usr::get_update_rect(window_, &update, false)) << message;
  }
  // Restored before the palette is deleted, so that the definition does not refer to a deleted
  // palette.
  picture->image = kept;
  gdi::delete_object(palette);
}

// Adds object drags to the fixture. They call the control's begin, track and end methods directly,
// so that the mode and the object are chosen by the test and not by hit testing.
class Drags : public Handlers {
 protected:
  // The x of column a has a constant, 10, and after the tab an expression, 5+5, of the same value.
  // A drag can therefore be checked for dropping the expression as well as for the new position.
  RPInstance* Shapes() {
    return Open(Report(u"column(band=detail id=1 x=\"10\t5+5\" y=\"2\" height=\"14\" width=\"40\" tabsequence=10 "
                       u"name=a)\n"
                       u"compute(band=detail x=\"60\" y=\"2\" height=\"14\" width=\"30\" expression=\"1\" name=k)\n"
                       u"line(band=detail x1=\"100\" y1=\"2\" x2=\"120\" y2=\"12\" name=l)\n"),
                2);
  }
  RPObjectDef* Named(RPInstance* r, const char16_t* name) {
    // The search by name needs the report's name table, which Prepare builds if it is not there
    // yet. An unknown name gives null.
    if (!r->report->nameTable) r->report->Prepare();
    RPGob* g = r->report->FindObjectByName(name);
    return g ? g->definition : nullptr;
  }
  // The first point of the path is where the button goes down, the following ones are moves, and
  // the last is also the release. A path of one point is a press and release without a move; an
  // empty path is not allowed.
  void Drag(RPInstance* r, RPObjectDef* object, std::int16_t mode, std::vector<std::pair<int, int>> path) {
    RPRowpaneCtrl* c = Control();
    // The mode and the object have to be in place before the drag begins, as they are not passed
    // to the methods.
    r->view.dragMode = mode;
    r->view.mouseObject = object;
    c->BeginObjectResize(path[0].first, path[0].second, 0);
    for (std::size_t i = 1; i < path.size(); ++i) c->TrackObjectResize(path[i].first, path[i].second);
    c->EndObjectResize(path.back().first, path.back().second);
  }
};

TEST_F(Drags, AMoveWritesConstantsAndAlwaysTellsTheOwner) {
  RPInstance* r = Shapes();
  ASSERT_NE(r, nullptr);
  auto* a = static_cast<RPColumnDef*>(Named(r, u"a"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(a->x->expr, nullptr);
  codes.clear();
  // Cleared so that the flag found after the drag was set by the drag.
  r->stateFlags &= ~RP_STATE_SYNTAX_MODIFIED;
  Drag(r, a, RP_DRAG_MOVE, {{20, 5}, {24, 6}, {27, 8}});
  EXPECT_TRUE(rpGetSetting(r, RPSetting::SyntaxModified));  // the definition changed
  // The expression must be gone, or x would be computed from 5+5 again and the object would jump
  // back to 10. The pointer went from (20, 5) to (27, 8), so x is 10 + 7 = 17 and y is 2 + 3 = 5,
  // and the size stays the same.
  EXPECT_EQ(a->x->expr, nullptr);
  EXPECT_EQ(a->x->constant.integer, 17);
  EXPECT_EQ(std::u16string(a->x->text), u"17");
  EXPECT_EQ(a->y->constant.integer, 5);
  EXPECT_EQ(a->width->constant.integer, 40);
  EXPECT_EQ(a->height->constant.integer, 14);
  EXPECT_EQ(Codes({2357}), (std::vector<std::int32_t>{2357}));
  // A release without a move writes nothing but still tells the owner.
  codes.clear();
  Drag(r, a, RP_DRAG_MOVE, {{20, 5}});
  EXPECT_EQ(a->x->constant.integer, 17);
  EXPECT_EQ(Codes({2357}), (std::vector<std::int32_t>{2357}));
  // A move that would take the left edge off the client area is not kept:
  // the last kept move is written.
  Drag(r, a, RP_DRAG_MOVE, {{20, 5}, {18, 5}, {-30, 5}});
  // The step from 20 to 18 takes x from 17 to 15 and is kept. The step to -30 would take it to -33
  // and is refused, so 15 is what gets written.
  EXPECT_EQ(a->x->constant.integer, 15);
  // Resizing the right and bottom edges of a line moves its end point.
  auto* l = static_cast<RPLineDef*>(Named(r, u"l"));
  Drag(r, l, RP_DRAG_BOTTOMRIGHT, {{120, 12}, {130, 20}});
  // A line has no width or height; the drag by 10 and 8 goes into its second point, from (120, 12)
  // to (130, 20), and the first point stays.
  EXPECT_EQ(l->x2->constant.integer, 130);
  EXPECT_EQ(l->y2->constant.integer, 20);
  EXPECT_EQ(l->x1->constant.integer, 100);
  EXPECT_EQ(l->y1->constant.integer, 2);
}

// A graph object is moved and resized like any box.
TEST_F(Drags, AGraphObjectTakesItsNewBox) {
  RPInstance* r = Open(Report(u"graph(band=detail x=\"10\" y=\"2\" height=\"14\" width=\"40\" name=gr)\n"), 2);
  ASSERT_NE(r, nullptr);
  RPObjectDef* g = Named(r, u"gr");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->kind, RP_GOB_GRAPH);
  // The pointer moves by 10 and 4, which the bottom-right mode adds to the size: 40 becomes 50 and
  // 14 becomes 18.
  Drag(r, g, 8, {{50, 16}, {60, 20}});
  // Reads the box through the shared geometry access, so no cast to the graph's own definition
  // type is needed.
  const RPGobGeometry box = rpGobGeometry(g);
  EXPECT_EQ(box.x->constant.integer, 10);
  EXPECT_EQ(box.width->constant.integer, 50);
  EXPECT_EQ(box.height->constant.integer, 18);
}

TEST_F(Drags, EachModeMovesItsEdges) {
  // The box starts at (20, 2) with size 40 by 14, and each drag moves by 5 and 3. A mode that
  // moves the top or left edge changes position and size in opposite directions: mode 2 gives x 25
  // with width 35 and y 5 with height 11. Mode 9 moves the whole box and keeps its size.
  struct Case {
    std::int16_t mode;
    std::int32_t x, y, width, height;
  } cases[] = {
      {1, 20, 5, 40, 11}, {2, 25, 5, 35, 11}, {3, 20, 5, 45, 11}, {4, 25, 2, 35, 14}, {5, 20, 2, 45, 14},
      {6, 20, 2, 40, 17}, {7, 25, 2, 35, 17}, {8, 20, 2, 45, 17}, {9, 25, 5, 40, 14},
  };
  for (const Case& c : cases) {
    // A new report for each mode, because the drag writes into the definition and the next mode
    // must start from the same box.
    RPInstance* r = Open(Report(u"rectangle(band=detail x=\"20\" y=\"2\" height=\"14\" width=\"40\" name=box)\n"), 1);
    ASSERT_NE(r, nullptr);
    auto* box = static_cast<RPRectDef*>(Named(r, u"box"));
    ASSERT_NE(box, nullptr);
    Drag(r, box, c.mode, {{40, 8}, {45, 11}});
    EXPECT_EQ(box->x->constant.integer, c.x) << c.mode;
    EXPECT_EQ(box->y->constant.integer, c.y) << c.mode;
    EXPECT_EQ(box->width->constant.integer, c.width) << c.mode;
    EXPECT_EQ(box->height->constant.integer, c.height) << c.mode;
    usr::destroy_window(window_);
  }
}

TEST_F(Drags, TheFirstRowHeightDragMakesHeightsFollowTheRow) {
  RPInstance* r = Shapes();
  ASSERT_NE(r, nullptr);
  RPRowpaneCtrl* c = Control();
  auto* k = static_cast<RPComputeDef*>(Named(r, u"k"));
  auto* a = static_cast<RPColumnDef*>(Named(r, u"a"));
  RPRowSlot* slot = rpRowSlotAt(r, 0);
  ASSERT_NE(slot, nullptr);
  // The height before any drag is the base of the expected values; the second row is expected to
  // start with the same height.
  const std::int32_t before = slot->height;
  r->view.dragMode = RP_DRAG_ROWRESIZE;
  c->BeginRowHeightDrag(5, 20, 0);
  // Upwards beyond the row's top draws nothing.
  c->TrackRowHeightDrag(5, 20 - before - 5);
  // That position lies more than the row's height above the start and would give a height of -5.
  // It is refused, so the last line position is still the 20 of the press.
  EXPECT_EQ(c->rowDragLastY, 20);
  c->TrackRowHeightDrag(5, 30);
  EXPECT_EQ(c->rowDragLastY, 30);
  // Released 10 below the press, so the first row grows by 10.
  c->EndRowHeightDrag(5, 30);
  // The old constant stays in front of the tab and the expression behind it ties the height to the
  // row. From then on the object follows a row height change without being written again.
  EXPECT_EQ(std::u16string(k->height->text), u"14\trowheight()-(4)");
  EXPECT_NE(k->height->expr, nullptr);
  EXPECT_EQ(k->height->unitKind, 2);
  EXPECT_EQ(std::u16string(a->height->text), u"14\trowheight()-(4)");  // an edit column
  // The slot is looked up again and not read through the earlier pointer, as the drag may have
  // changed the rows' layout.
  EXPECT_EQ(rpRowSlotAt(r, 0)->height, before + 10);
  EXPECT_EQ(r->view.dragMode, RP_DRAG_NONE);
  // Later drags change only the row's own height.
  r->view.dragMode = RP_DRAG_ROWRESIZE;
  c->BeginRowHeightDrag(5, 40, 1);
  c->EndRowHeightDrag(5, 45);
  // The same text as after the first drag: the expression is not wrapped a second time.
  EXPECT_EQ(std::u16string(k->height->text), u"14\trowheight()-(4)");
  EXPECT_EQ(rpRowSlotAt(r, 1)->height, before + 5);
  // A release at the start changes nothing.
  c->BeginRowHeightDrag(5, 40, 1);
  c->EndRowHeightDrag(5, 40);
  EXPECT_EQ(rpRowSlotAt(r, 1)->height, before + 5);
}

TEST(ResizeFrame, DrawnTwiceItRestoresEveryPixel) {
  kvp::gdi::test_support::Canvas canvas(80, 60);
  // The pixels vary with x and y, so a frame that restored a wrong place or a wrong colour would
  // show.
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x)
      kvp::gdi::set_pixel(canvas.dc(), x, y, static_cast<std::uint32_t>((x * 7 + y * 13) * 0x010305) & 0xFFFFFF);
  std::vector<std::uint32_t> before;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) before.push_back(canvas.at(x, y));
  // This raster operation sets a pixel to the inverse of pixel xor pen. Applying it twice with the
  // same pen gives the old pixel back, which is what lets the frame be erased without repainting.
  kvp::gdi::set_rop2(canvas.dc(), kvp::R2_NOTXORPEN);
  DrawResizeFrame(canvas.dc(), 10, 10, 50, 40);
  bool changed = false;
  // Row 8 lies two pixels above the given top of 10, so this also shows that the frame reaches
  // outside the rectangle. Without this check, a function that drew nothing would pass the test
  // too.
  for (int x = 0; x < 80; ++x) changed = changed || canvas.at(x, 10 - 2) != before[static_cast<std::size_t>(8 * 80 + x)];
  EXPECT_TRUE(changed);
  DrawResizeFrame(canvas.dc(), 10, 10, 50, 40);
  std::size_t i = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x, ++i) ASSERT_EQ(canvas.at(x, y), before[i]) << x << "," << y;
}

// ---------------------------------------------------------------- painting

TEST_F(Handlers, AZeroSizedWindowPaintsOnlyTheBackgroundAndAPrintClientPaintKeepsTheUpdateRegion) {
  // In these colour values the lowest byte is red: 16711680 is 0xFF0000, blue, for the background,
  // and 255 is red for the header. The two cases can so be told apart at the one pixel (10, 10).
  const std::u16string report =
      Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
          u"rowpane(units=1 color=16711680)\nheader(height=30 color=\"255\")\ndetail(height=14)\n");
  RPInstance* r = Open(report, 2, 0, 0, 0);
  ASSERT_NE(r, nullptr);
  kvp::gdi::test_support::Canvas canvas(40, 40);
  const Rect area{0, 0, 40, 40};
  rpPaintDC(window_, canvas.dc(), &area);
  EXPECT_EQ(canvas.at(10, 10), 0xFF0000u);  // the report's background, no header band
  usr::destroy_window(window_);

  r = Open(report, 2, 0, 100, 80);
  ASSERT_NE(r, nullptr);
  // Gives the window something to paint; the test then follows whether that update region is still
  // there after each kind of paint.
  usr::invalidate_rect(window_, nullptr, false);
  kvp::gdi::test_support::Canvas full(100, 80);
  rpWinProc(window_, kvp::WM_PRINTCLIENT, reinterpret_cast<WPARAM>(full.dc()), 0);
  EXPECT_EQ(full.at(10, 10), 0x0000FFu);  // the header band
  Rect dirty{};
  EXPECT_TRUE(usr::get_update_rect(window_, &dirty, false));
  // A paint into a caller's device context takes it.
  rpPaintDC(window_, full.dc(), nullptr);
  EXPECT_FALSE(usr::get_update_rect(window_, &dirty, false));
}

TEST_F(Handlers, ACrosstabBeingRebuiltShowsThePictureTakenBeforeIt) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1)\ndetail(height=40 color=\"255\")\n"),
                       3, 0, 160, 100);
  ASSERT_NE(r, nullptr);
  // Only the style number is changed, to the crosstab's 4; the report keeps its plain red rows.
  // That is enough, because the choice between picture and rows is made by the style and by
  // whether a picture exists.
  r->processing = 4;
  // What the window shows when the retrieval starts.
  kvp::HDC windowDC = gdi::get_dc(window_);
  // Green appears nowhere in the report, so a green pixel can only come from the picture.
  kvp::HBRUSH green = gdi::create_solid_brush(0x00FF00);
  const Rect all{0, 0, 160, 100};
  gdi::fill_rect(windowDC, &all, green);
  gdi::delete_object(green);
  gdi::release_dc(window_, windowDC);
  // Has to follow the drawing above, since it records what the window shows at this moment.
  rpTakeCrosstabSnapshot(r);
  ASSERT_NE(rpCrosstabSnapshot(r, nullptr, nullptr), nullptr);
  kvp::gdi::test_support::Canvas canvas(160, 100);
  EXPECT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(30, 30), 0x00FF00u);  // the picture, not the rows
  rpDropCrosstabSnapshot(r);
  EXPECT_EQ(rpCrosstabSnapshot(r, nullptr, nullptr), nullptr);
  EXPECT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(30, 30), 0x0000FFu);  // the rows again
  // Another style paints its rows over any picture.
  rpTakeCrosstabSnapshot(r);
  // The picture still exists at this point, so the style alone must keep it from being shown.
  r->processing = 0;
  rpPaintDC(window_, canvas.dc(), nullptr);
  EXPECT_EQ(canvas.at(30, 30), 0x0000FFu);
  rpDropCrosstabSnapshot(r);
}

// An object that notes, each time it is painted, whether its report holds
// a line-break context.
class NotingText final : public RPGob {
 public:
  // Wraps the definition of an existing text object, so it has a valid place in the report while
  // its painting is observed.
  NotingText(RPObjectDef* d, RPInstance* r) : RPGob(d), report(r) {}
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  // The layout visits the objects as well, and such a visit is no painting, so it is not noted.
  // The object then passes itself on as a text, which lets both kinds of visitor treat it as
  // usual.
  std::int32_t Accept(IRPVisitor* v) override {
    if (!dynamic_cast<RPLayout*>(v)) seen.push_back(rpLineBreakDC(report) != nullptr);
    return v->VisitText(this);
  }
  RPInstance* report;
  std::vector<bool> seen;
};

TEST_F(Handlers, AZoomedPreviewBreaksLinesOnTheWindowsContextWithTheSwitch) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1)\ndetail(height=40)\n"
                           u"text(band=detail x=\"0\" y=\"0\" height=\"20\" width=\"40\" text=\"t\" name=t1)\n"),
                       1, 0, 160, 100);
  ASSERT_NE(r, nullptr);
  r->report->Prepare();
  RPGob* text = r->report->FindObjectByName(u"t1");
  ASSERT_NE(text, nullptr);
  RPBand* detail = r->report->detail;
  NotingText noting(text->definition, r);
  // The detail band's list is kept and replaced by the one noting object. That object is on the
  // stack, so the original list is put back before the test ends.
  RPGob* first = detail->first;
  RPGob* last = detail->last;
  detail->first = detail->last = &noting;
  // The context is held only when both conditions are met: a preview zoom of 50 together with the
  // environment switch. A zoom of 100 or 0 does without it, and so does 50 with the switch unset.
  struct Case {
    std::int16_t zoom;
    const char* value;
    bool held;
  } cases[] = {{50, "1", true}, {100, "1", false}, {0, "1", false}, {50, nullptr, false}};
  kvp::gdi::test_support::Canvas canvas(160, 100);
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  for (const Case& k : cases) {
    if (k.value) setenv("KV_ForcePrintLineBreakSame", k.value, 1);
    else unsetenv("KV_ForcePrintLineBreakSame");
    // Makes the engine read the environment again; without this a later round would still see the
    // value of an earlier one.
    rpEnvForget();
    r->previewZoom = k.zoom;
    noting.seen.clear();
    rpPaintDC(window_, canvas.dc(), nullptr);
    ASSERT_FALSE(noting.seen.empty()) << k.zoom;
    // The last entry is used, as the object may be painted more than once in one paint.
    EXPECT_EQ(noting.seen.back(), k.held) << k.zoom << " " << (k.value ? k.value : "unset");
    EXPECT_EQ(rpLineBreakDC(r), nullptr);  // given back after the paint
  }
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  r->previewZoom = 0;
  unsetenv("KV_ForcePrintLineBreakSame");
  rpEnvForget();
  detail->first = first;
  detail->last = last;
}

TEST_F(Handlers, TheSplitBarIsDrawnOverBothPanes) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1)\ndetail(height=40 color=\"255\")\n"),
                       3, 0, 160, 100);
  ASSERT_NE(r, nullptr);
  // Divides the window at x 60, so that the samples at 30 and 130 lie in the left and right pane
  // and the one at 61 on the bar between them.
  r->scroll.split = 60;
  kvp::gdi::test_support::Canvas canvas(160, 100);
  EXPECT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
  EXPECT_EQ(canvas.at(30, 30), 0x0000FFu);
  EXPECT_EQ(canvas.at(130, 30), 0x0000FFu);
  EXPECT_EQ(canvas.at(61, 30), 0x808080u);  // the bar, drawn after the right pane
  r->scroll.split = 0;
}

TEST_F(Handlers, GrowingTheWindowErasesOnlyTheExposedStripsAtOnce) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1 color=16711680)\ndetail(height=14)\n"),
                       0, 0, 100, 80);
  ASSERT_NE(r, nullptr);
  usr::show_window(parent_, kvp::SW_SHOW);
  usr::update_window(window_);
  // Changed without invalidating anything. Areas painted earlier therefore stay blue, and green
  // marks exactly what was erased after the change.
  r->back.color = 0x00FF00;  // seen only where the window erases anew
  // The window grows from 100 by 80 to 140 by 110. Below, (50, 40) is in the old area, (120, 40)
  // in the new strip on the right and (50, 100) in the new strip at the bottom.
  usr::set_window_pos(window_, nullptr, 0, 0, 140, 110, kvp::SWP_NOMOVE | kvp::SWP_NOZORDER);
  const gdi::Pixels p = Shown(false);
  ASSERT_GE(p.width, 140);
  auto at = [&](int x, int y) { return p.at(x, y) & 0xFFFFFFu; };
  EXPECT_EQ(at(50, 40), 0x0000FFu);  // the pixels read as red, green, blue
  EXPECT_EQ(at(120, 40), 0x00FF00u);
  EXPECT_EQ(at(50, 100), 0x00FF00u);
}

TEST_F(Handlers, ATranslucentBackgroundAsksTheParentToPaintBeneathFirst) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1 color=16711680)\ndetail(height=14)\n"),
                       1, 0, 100, 80);
  ASSERT_NE(r, nullptr);
  r->back.transparency = 50;
  std::vector<std::pair<WPARAM, LPARAM>> asked;
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM lp) -> std::optional<kvp::LRESULT> {
    // The request to the parent is message 2060; its wParam must not be zero and its lParam is the
    // window to be painted beneath.
    if (m == 2060) asked.push_back({wp, lp});
    return std::nullopt;
  });
  usr::invalidate_rect(window_, nullptr, false);
  usr::update_window(window_);
  ASSERT_FALSE(asked.empty());
  EXPECT_NE(asked[0].first, 0u);
  EXPECT_EQ(asked[0].second, reinterpret_cast<LPARAM>(window_));
  // Not while printing the client.
  asked.clear();
  kvp::gdi::test_support::Canvas canvas(100, 80);
  rpWinProc(window_, kvp::WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), 0);
  EXPECT_TRUE(asked.empty());
}

// ---------------------------------------------------------------- the mouse

TEST_F(Handlers, AButtonFiresOnlyWhenReleasedOverIt) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1)\nheader(height=30)\ndetail(height=14)\n"
                           u"button(band=header x=\"4\" y=\"4\" height=\"20\" width=\"50\" text=\"Go\" action=\"6\" "
                           u"name=go)\n"),
                       3);
  ASSERT_NE(r, nullptr);
  codes.clear();
  // The button covers x 4 to 54 and y 4 to 24. The first press hits it but is released far
  // outside, so the owner gets the ordinary click codes 1281 and 2313 and not the button's own.
  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(20, 12));
  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(150, 100));
  EXPECT_TRUE(Codes({2355, 2356}).empty());
  EXPECT_EQ(Codes({1281, 2313}), (std::vector<std::int32_t>{1281, 2313}));
  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(20, 12));
  // Released two pixels away from the press but still on the button, which is enough for it to
  // fire.
  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(22, 14));
  EXPECT_EQ(Codes({2355, 2356}), (std::vector<std::int32_t>{2355, 2356}));
  // In print preview only when the preview's buttons are active.
  for (const bool active : {false, true}) {
    r->stateFlags |= RP_STATE_PRINT_PREVIEW;
    // The flag is set or cleared explicitly in each round, so the result does not depend on the
    // round before.
    r->displayFlags = active ? (r->displayFlags | RP_DISPLAY_PREVIEW_BUTTONS) : (r->displayFlags & ~RP_DISPLAY_PREVIEW_BUTTONS);
    codes.clear();
    rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(20, 12));
    rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(22, 14));
    EXPECT_EQ(Codes({2355}).size(), active ? 1u : 0u) << active;
    r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  }
}

// A held button looks pressed (sunken, its face one pixel down and right)
// while the mouse is over it, keeps its focus mark when the mouse leaves,
// and looks as before once released.
TEST_F(Handlers, AHeldButtonLooksPressedWhileTheMouseIsOverIt) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1)\nheader(height=40)\ndetail(height=14)\n"
                           u"button(band=header x=\"4\" y=\"4\" height=\"24\" width=\"60\" text=\"Go\" action=\"6\" "
                           u"name=go)\n"),
                       3, 0, 120, 80);
  ASSERT_NE(r, nullptr);
  // Draws through WM_PRINTCLIENT, which leaves the window's update region alone, and copies
  // exactly the button's box: x 4 to 63 and y 4 to 27. The last element is thus the bottom-right
  // corner pixel.
  auto picture = [&]() {
    kvp::gdi::test_support::Canvas canvas(120, 80);
    rpWinProc(window_, kvp::WM_PRINTCLIENT, reinterpret_cast<WPARAM>(canvas.dc()), 0);
    std::vector<std::uint32_t> out;
    for (int y = 4; y < 28; ++y)
      for (int x = 4; x < 64; ++x) out.push_back(canvas.at(x, y));
    return out;
  };
  // The border's bottom-right corner: black when raised, grey when pressed.
  auto corner = [](const std::vector<std::uint32_t>& p) { return p.back() & 0xFFFFFFu; };
  const std::vector<std::uint32_t> raised = picture();
  EXPECT_EQ(corner(raised), 0u);

  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(20, 12));
  const std::vector<std::uint32_t> pressed = picture();
  EXPECT_EQ(corner(pressed), 0x808080u);
  EXPECT_NE(pressed, raised);

  // The 1 in wParam says that the left button is still down. The button now looks raised again but
  // must differ from the first picture, because it keeps the focus mark until the release.
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 1, Point(100, 60));
  const std::vector<std::uint32_t> focused = picture();
  EXPECT_EQ(corner(focused), 0u);
  EXPECT_NE(focused, raised);  // the focus mark
  EXPECT_NE(focused, pressed);

  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(100, 60));
  EXPECT_EQ(picture(), raised);
}

TEST_F(Handlers, APressOnTheSplitBoxMovesTheSplitToWhereTheButtonIsReleased) {
  // Wider than the window, so that the horizontal bars and the split box show.
  RPInstance* r = Open(Report(Column(1, 0, u"name=a") + Column(2, 300, u"name=b")), 3,
                       kvp::WS_VSCROLL | kvp::WS_HSCROLL | RP_CSTYLE_HSCROLL, 200, 150);
  ASSERT_NE(r, nullptr);
  HWND box = usr::get_dlg_item(window_, 4);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(usr::is_window_visible(box));
  Rect rc{};
  usr::get_window_rect(box, &rc);
  // Window rectangles are in screen coordinates, while mouse messages carry client coordinates, so
  // both corners are converted before the centre is taken.
  kvp::gdi::Point corners[2] = {{rc.left, rc.top}, {rc.right, rc.bottom}};
  usr::map_window_points(nullptr, window_, corners, 2);
  const int bx = (corners[0].x + corners[1].x) / 2, by = (corners[0].y + corners[1].y) / 2;
  RPRowpaneCtrl* control = Control();
  // Outside the box nothing starts; in print preview neither.
  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(100, by));
  EXPECT_FALSE(control->columnTracking);
  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(100, by));
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(bx, by));
  EXPECT_FALSE(control->columnTracking);
  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(bx, by));
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;

  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(bx, by));
  EXPECT_TRUE(control->columnTracking);
  // The capture sends the mouse to this window even when the pointer leaves it, so the release
  // cannot be missed.
  EXPECT_EQ(usr::get_capture(), window_);
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 1, Point(80, by));
  EXPECT_EQ(control->splitTrack.lastTrackX, 80);  // the line follows the mouse
  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(90, by));
  EXPECT_FALSE(control->columnTracking);
  // A last position of -1 means that no line is on the screen.
  EXPECT_EQ(control->splitTrack.lastTrackX, -1);  // erased
  EXPECT_EQ(usr::get_capture(), nullptr);
  // Where the button is released counts, not the last move: the line was last at 80, but the split
  // follows the release at 90.
  EXPECT_EQ(r->scroll.split, 89);
  // Takes the split away again, as 0 stands for an undivided window.
  r->report->SetSplit(0);
}

TEST_F(Handlers, AClickOnARowBelowTheLastShownOneScrollsItInFirstAndMovesY) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a"), u"",
                              u"detail(height=14 color=\"16777215\")\n"),
                       20, kvp::WS_VSCROLL, 200, 100);
  ASSERT_NE(r, nullptr);
  // Rows of their own heights (as after a row-height drag) are found below
  // the last row shown.
  r->stateFlags |= RP_STATE_VARIABLE_HEIGHTS;
  Relayout(r);
  RPDataTable* t = r->dataTable;
  // Remembered before the click, because the click scrolls and changes it.
  const std::int32_t last = t->lastPageRow;
  Rect below{};
  ASSERT_TRUE(rpGetRowRect(r, &below, last + 1));
  Rect client{};
  usr::get_client_rect(window_, &client);
  ASSERT_LT(below.top + 1, client.bottom);  // partly shown
  // The first pixel line inside the row, the least that must be visible for the click to hit it.
  const std::int32_t y = below.top + 1;
  std::vector<std::intptr_t> told;
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
    if (m == kvp::WM_COMMAND && ((wp >> 16) & 0xFFFF) == 1281)
      told = {r->notifyArgs[0], r->notifyArgs[1], r->notifyArgs[2]};
    return std::nullopt;
  });
  rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(20, y));
  rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(20, y));
  Rect now{};
  ASSERT_TRUE(rpGetRowRect(r, &now, last + 1));
  // Proves that the page was scrolled; the checks that follow compare with the row's new place.
  EXPECT_GT(t->firstPageRow, 0);
  ASSERT_EQ(told.size(), 3u);
  EXPECT_EQ(told[1], now.top + 1);  // y moved with the row
  EXPECT_EQ(told[2], last + 2);     // the clicked row, from 1
  // The instance counts rows from 0, the owner from 1, so the same row is last + 1 here and last +
  // 2 in the notification.
  EXPECT_EQ(t->currentRow, last + 1);
  kvp::testing::set_window_handler(parent_, nullptr);
}

TEST_F(Handlers, ADropDownChildScrollsEveryTenthOfASecondWhileTheMouseIsHeldBelowIt) {
  // With the virtual clock the timers run only when the test moves the time on, so the number of
  // ticks is exact and nothing waits in real time.
  kvp::testing::VirtualClock clock;
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 30, kvp::WS_VSCROLL | RP_CSTYLE_CHILD, 200, 100);
  ASSERT_NE(r, nullptr);
  r->report->ScrollToRow(1);
  kvp::testing::move_to(window_, 20, 10);
  kvp::testing::press();
  kvp::testing::pump();
  // The window is 100 high, so y 400 is well below it while the button stays down.
  kvp::testing::move_to(window_, 20, 400);
  kvp::testing::pump();
  const std::int32_t start = r->dataTable->currentRow;
  kvp::testing::MessageLog log;
  // One second in steps of 10 milliseconds: a timer of a tenth of a second fires ten times, and
  // each tick moves the current row by one.
  kvp::testing::advance_and_pump(1000, 10);
  std::size_t ticks = 0;
  for (const kvp::testing::LoggedCall& c : log.calls())
    if (c.window == window_ && c.message == kvp::WM_TIMER && c.wParam == 2) ++ticks;
  EXPECT_EQ(ticks, 10u);
  EXPECT_EQ(r->dataTable->currentRow, start + 10);
  codes.clear();
  kvp::testing::release();
  kvp::testing::pump();
  EXPECT_EQ(Codes({2049}), (std::vector<std::int32_t>{2049}));
  // A timer still running would move three rows further in this time, so an unchanged row shows
  // that the release stopped it.
  kvp::testing::advance_and_pump(300, 10);
  EXPECT_EQ(r->dataTable->currentRow, start + 10);
}

TEST_F(Handlers, TheOwnerGetsMirroredXInARightToLeftTree) {
  RPInstance* r = Open(Report(Column(1, 0, u"tabsequence=10 name=a")), 3);
  ASSERT_NE(r, nullptr);
  RPRowpaneCtrl* c = Control();
  Rect box{};
  usr::get_window_rect(window_, &box);
  // The mirror width is the window's width less its two borders. A point 30 from the left is
  // reported as width - 30, and only when the style is 8 or 9 and the window is right-to-left.
  const std::int32_t width = box.right - box.left - 2 * kvp::gdi::get_system_metrics(kvp::SM_CXBORDER);
  struct Case {
    std::int16_t processing;
    bool rtl;
    std::intptr_t x;
  } cases[] = {{0, false, 30}, {0, true, 30}, {8, false, 30}, {8, true, width - 30}, {9, true, width - 30}};
  for (const Case& k : cases) {
    r->processing = k.processing;
    r->style = k.rtl ? (r->style | RP_CSTYLE_RTL) : (r->style & ~RP_CSTYLE_RTL);
    c->NotifyMouseEvent(2314, 30, 5);
    EXPECT_EQ(slot0.back(), k.x) << k.processing << k.rtl;
  }
  r->processing = 0;
}

// A tree of one group node over the first row, and its node table.
class OneNodeTree final : public RPTreePainting {
 public:
  // Reports a single tree level. The caller may pass null when it only wants to know whether there
  // is a tree.
  bool Definition(RPInstance*, RPTreePaintDefinition* out) override {
    if (out) out->levels = 1;
    return true;
  }
  // Only the first row starts a node. The pointer leads to the member, so a change the test makes
  // to node is seen at the next click.
  const RPTreePaintNode* RowNodes(RPInstance*, std::int32_t row) override { return row == 0 ? &node : nullptr; }
  RPTreePaintNode node;
};
// Answers with one visible node over row 0. Changes are noted and confirmed with 1 but not carried
// out, so the test itself sets the node's state between clicks.
class NodeTable final : public RPObject, public IRPTreeNodes {
 public:
  std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
  std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
  void WriteSyntax(RPRequestContext*) override {}
  std::int32_t VisibleNodeCount() override { return 1; }
  std::int32_t FirstVisibleNode() override { return 0; }
  void SetFirstVisibleNode(std::int32_t) override {}
  std::int32_t NodeRow(std::int32_t) override { return 0; }
  bool CurrentNodeIsOpenGroup() override { return false; }
  std::int32_t ChangeNodes(Change change, std::int32_t, std::int32_t) override {
    changes.push_back(change);
    return 1;
  }
  std::vector<Change> changes;
};

TEST_F(Handlers, AnExpandBoxClickSendsItsEventsInPairsAndAVetoSuppressesBoth) {
  RPInstance* r = Open(Report(Column(1, 40, u"tabsequence=10 name=a")), 3);
  ASSERT_NE(r, nullptr);
  OneNodeTree tree;
  tree.node.height = 20;
  RPTreePainting* previous = rpSetTreePainting(&tree);
  auto* table = new NodeTable;
  r->report->SetTree(table);
  RPTreeAttrs attributes{};  // the report is a tree report
  // The attributes are on the stack, so the pointer is set back to null at the end of the test.
  r->tree = &attributes;
  std::int32_t veto = 0;
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_COMMAND) return std::nullopt;
    const auto code = static_cast<std::int32_t>((wp >> 16) & 0xFFFF);
    // This handler records the codes itself, before it answers, so a vetoed event is still seen in
    // the list.
    codes.push_back(code);
    if (code == veto) rpSetRC(window_, 1, r);
    return 0;
  });
  auto press = [&]() {
    codes.clear();
    // The point lies in the first row, left of the column that begins at x 40, on the node's
    // expand box.
    rpWinProc(window_, kvp::WM_LBUTTONDOWN, 1, Point(16, 10));
    rpWinProc(window_, kvp::WM_LBUTTONUP, 0, Point(16, 10));
    return Codes({3073, 3074, 3075, 3076, 1281});
  };
  EXPECT_EQ(press(), (std::vector<std::int32_t>{3074, 3076}));  // an expanded node collapses
  // Marks the node as collapsed, so the same click now expands it and sends the other pair of
  // codes.
  tree.node.state = 1;
  EXPECT_EQ(press(), (std::vector<std::int32_t>{3073, 3075}));
  veto = 3073;
  // The veto is given in the first event of the pair. The second event is then not sent and the
  // node table is not called, which is why it has seen just two changes.
  EXPECT_EQ(press(), (std::vector<std::int32_t>{3073}));
  EXPECT_EQ(table->changes, (std::vector<IRPTreeNodes::Change>{IRPTreeNodes::Change::Collapse,
                                                                IRPTreeNodes::Change::Expand}));
  kvp::testing::set_window_handler(parent_, nullptr);
  rpSetTreePainting(previous);
  r->tree = nullptr;
}

// ---------------------------------------------------------------- tooltips

// The OLE layer's ink picture controls as a fake that notes where each
// activation places its control.
struct PlacedInkLayer : RPInkPictureLayer {
  struct Placed {
    std::int32_t row, column, show;
    Rect rect;
  };
  // Returns the layer itself as the control, since a pointer that is not null is all the test
  // needs.
  void* ControlCreate(const RPInkCreateRecord&) override { return this; }
  std::int32_t InsertInkPicture(void*) override { return 1; }
  std::int32_t Activate(void*, std::int32_t row, std::int32_t column, std::int32_t show, void*, const Rect& rect,
                        const std::u16string&, const std::vector<std::uint8_t>&) override {
    placed.push_back({row, column, show, rect});
    return 0;
  }
  std::vector<Placed> placed;
};

TEST_F(Handlers, AnInkPictureUnderTheMouseGetsItsRowsControlPlacedOverIt) {
  PlacedInkLayer layer;
  RPInkPictureLayer* before = rpSetInkPictureLayer(&layer);
  // This state is kept for the whole process and not for a report. It is reset before the report
  // is opened, so that nothing from an earlier use carries over.
  RPInkPictures::ProcessState() = 0;
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=blob name=ink dbname=\"ink\") "
                           u"retrieve=\"select a, ink from t\")\nrowpane(units=1)\nheader(height=10)\ndetail(height=40)\n"
                           u"inkpic(band=detail id=2 x=\"10\" y=\"2\" height=\"30\" width=\"40\" table=\"t\" "
                           u"keyclause=\"k\" backimage=\"b.png\" name=p)\n"),
                       2);
  ASSERT_NE(r, nullptr);
  const std::vector<std::uint8_t> ink{1, 2, 3};
  // Both rows get ink, so the test can tell whether the control of the right row is placed.
  for (std::int32_t row = 0; row < 2; ++row) rpInkPictures().SetData(rpInkPictures().Item(r, row, 2), &ink, nullptr);
  // Over the picture of the second row, then over no picture.
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 0, Point(20, 10 + 40 + 5));
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 0, Point(150, 60));
  ASSERT_EQ(layer.placed.size(), 1u);
  const PlacedInkLayer::Placed& p = layer.placed[0];
  EXPECT_EQ(p.row, 1);
  EXPECT_EQ(p.column, 2);
  EXPECT_EQ(p.show, kvp::SW_SHOWNORMAL);
  // The second row begins at 10 + 40 = 50, and the picture's y of 2 puts the top at 52. Its size
  // of 40 by 30 gives the right edge 50 and the bottom 82.
  EXPECT_EQ(std::vector<std::int32_t>({p.rect.left, p.rect.top, p.rect.right, p.rect.bottom}),
            std::vector<std::int32_t>({10, 52, 50, 82}));
  // The controls belong to the layer on the stack, so they are destroyed while it is still
  // installed, and only then is the former layer put back.
  rpInkPictures().DestroyAll(r);
  rpSetInkPictureLayer(before);
}

TEST_F(Handlers, TooltipsAreMadeOncePerObjectAndRowInTheirMessageOrder) {
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                           u"rowpane(units=1)\nheader(height=30)\ndetail(height=14)\n"
                           u"text(band=header x=\"4\" y=\"4\" height=\"20\" width=\"50\" text=\"Tip\" name=t "
                           u"tooltip.enabled=\"1\" tooltip.tip=\"hello\" tooltip.title=\"Head\" tooltip.icon=\"2\")\n"
                           u"line(band=header x1=\"100\" y1=\"10\" x2=\"150\" y2=\"10\" name=l tooltip.enabled=\"1\" "
                           u"tooltip.tip=\"flat\" tooltip.delay.visible=\"500\")\n"),
                       2);
  ASSERT_NE(r, nullptr);
  RPRowpaneCtrl* c = Control();
  kvp::testing::MessageLog log;
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 0, Point(20, 12));
  HWND tip = c->tooltip;
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(usr::get_class_name(tip), u"tooltips_class32");
  std::vector<std::uint32_t> sent;
  std::vector<WPARAM> wparams;
  std::vector<LPARAM> lparams;
  for (const kvp::testing::LoggedCall& call : log.calls())
    if (call.window == tip && call.message >= kvp::WM_USER) {
      sent.push_back(call.message);
      wparams.push_back(call.wParam);
      lparams.push_back(call.lParam);
    }
  // The title and the delay times have to be set before the tool is added. The delay message comes
  // twice, first for the initial delay of 0 and then for the time the tip stays visible.
  const std::vector<std::uint32_t> order = {kvp::TTM_SETTITLEW,    kvp::TTM_SETTIPBKCOLOR, kvp::TTM_SETDELAYTIME,
                                            kvp::TTM_SETDELAYTIME, kvp::TTM_SETTIPTEXTCOLOR, kvp::TTM_ADDTOOLW,
                                            kvp::TTM_SETMAXTIPWIDTH};
  ASSERT_EQ(sent, order);
  EXPECT_EQ(wparams[0], 2u);  // the warning icon
  EXPECT_EQ(wparams[2], kvp::TTDT_INITIAL);
  EXPECT_EQ(lparams[2], 0);
  EXPECT_EQ(wparams[3], kvp::TTDT_AUTOPOP);
  EXPECT_EQ(lparams[3], 32000);  // no visible delay given
  EXPECT_EQ(lparams[6], 3000);
  // Inside the same object nothing is made again.
  log.clear();
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 0, Point(30, 14));
  EXPECT_EQ(c->tooltip, tip);
  EXPECT_EQ(log.count(tip, kvp::TTM_ADDTOOLW), 0u);
  // A flat line gets a tool one pixel high.
  rpWinProc(window_, kvp::WM_MOUSEMOVE, 0, Point(120, 10));
  // Another object gets a new tooltip window, and the former one is destroyed, as checked at the
  // end.
  ASSERT_NE(c->tooltip, tip);
  ASSERT_NE(c->tooltip, nullptr);
  kvp::ToolInfo info{};
  info.cbSize = 44;
  info.hwnd = window_;
  ASSERT_TRUE(usr::send_message(c->tooltip, kvp::TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
  // Both ends of the line have y 10, so its own box has no height. An empty rectangle contains no
  // point and the tip could never appear, hence the height of 1.
  EXPECT_EQ(info.rect.bottom - info.rect.top, 1);
  EXPECT_FALSE(usr::is_window(tip));
}

// An owner that destroys the control inside a notification of the mouse
// handlers ends the handler there (the sanitizer sees any later access).
TEST_F(Handlers, AnOwnerThatDestroysTheControlInAMouseNotificationEndsTheHandler) {
  const std::u16string report =
      Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\nrowpane(units=1)\n"
          u"header(height=24)\ndetail(height=14)\n"
          u"text(band=header x=\"4\" y=\"4\" height=\"16\" width=\"40\" text=\"Top\" moveable=1 name=t)\n");
  // The control is destroyed at two different moments: while the mouse moves (2311) and when the
  // object's move is reported (2357). Each needs a report of its own.
  for (const std::int32_t code : {2311, 2357}) {
    RPInstance* r = Open(report, 3);
    ASSERT_NE(r, nullptr);
    HWND w = window_;
    bool destroyed = false;
    kvp::testing::set_window_handler(parent_, [&, code](HWND, std::uint32_t m, WPARAM wp, LPARAM) -> std::optional<kvp::LRESULT> {
      // Destroying is done once; the flag is set before the call, because the destruction may
      // itself lead to further notifications.
      if (m == kvp::WM_COMMAND && static_cast<std::int32_t>((wp >> 16) & 0xFFFF) == code && !destroyed) {
        destroyed = true;
        usr::destroy_window(w);
      }
      return std::nullopt;
    });
    // The title is moveable, so this drag goes through mouse moves and a finished object move and
    // reaches both codes.
    kvp::testing::drag(w, {20, 12}, {60, 12});
    kvp::testing::pump();
    EXPECT_TRUE(destroyed) << code;
    EXPECT_FALSE(usr::is_window(w)) << code;
    kvp::testing::set_window_handler(parent_, nullptr);
  }
}

// ---------------------------------------------------------------- a whole session

// Reads a checked-in file (empty when missing).
std::string ReadFile(const std::string& path) {
  std::string out;
  // A file that cannot be opened leaves the text empty, so a missing expected log shows up as a
  // difference in the comparison.
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    // Adds exactly the number of bytes read, so a short last block and zero bytes are kept as they
    // are.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

// With KV_WRITE_GOLDEN set the expected files are written instead.
bool WriteGolden() { return std::getenv("KV_WRITE_GOLDEN") != nullptr; }

TEST_F(Handlers, AScriptedSessionOfClicksKeysAndADragMatchesItsLogAndPicture) {
  // Created before the report, so that timers started during the session follow the simulated time
  // and the log comes out the same in each run.
  kvp::testing::VirtualClock clock;
  std::u16string rows;
  RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
                           u"column=(type=char(20) name=c dbname=\"c\") retrieve=\"select a, b, c from t\")\n"
                           u"rowpane(units=1 color=16777215)\nheader(height=24 color=\"12632256\")\n"
                           u"detail(height=14 color=\"16777215\")\n"
                           u"text(band=header x=\"4\" y=\"4\" height=\"16\" width=\"40\" text=\"Top\" moveable=1 "
                           u"background.mode=\"0\" background.color=\"255\" name=t)\n"
                           u"column(band=detail id=1 x=\"2\" y=\"1\" height=\"12\" width=\"80\" tabsequence=10 name=a "
                           u"background.mode=\"0\" background.color=\"15790320\")\n"
                           u"column(band=detail id=2 x=\"90\" y=\"1\" height=\"12\" width=\"60\" tabsequence=20 name=b)\n"),
                       20, kvp::WS_VSCROLL, 200, 200);
  ASSERT_NE(r, nullptr);
  usr::show_window(parent_, kvp::SW_SHOW);
  usr::update_window(window_);
  codes.clear();
  // A click on the third row's first column, keys, a drag of the title.
  kvp::testing::click(window_, 20, 24 + 2 * 14 + 6);
  // The click is at y 24 + 28 + 6 = 58, below the header and two rows of 14, which is the row with
  // index 2.
  kvp::testing::pump();
  // Down moves on to row index 3, the current row expected at the end. Escape comes while the cell
  // is being edited and must not take the row back.
  kvp::testing::key_press(kvp::VK_DOWN);
  kvp::testing::key_press(kvp::VK_RIGHT);
  kvp::testing::key_press(kvp::VK_ESCAPE);
  kvp::testing::pump();
  kvp::testing::drag(window_, {20, 12}, {80, 14});
  kvp::testing::pump();
  EXPECT_EQ(r->dataTable->currentRow, 3);
  RPGob* title = r->report->FindObjectByName(u"t");
  ASSERT_NE(title, nullptr);
  // The title started at x 4 and was dragged from 20 to 80, so it ends at 4 + 60 = 64.
  EXPECT_EQ(static_cast<RPTextDef*>(title->definition)->x->constant.integer, 64);
  // The owner's log, less the mouse moves and hit tests.
  std::string log;
  // Codes 2311 and 2336 are left out because their number depends on how many mouse steps the
  // input simulation makes.
  for (std::int32_t c : codes)
    if (c != 2311 && c != 2336) log += std::to_string(c) + "\n";
  const std::string logFile = KV_CONTROL_TESTDATA "/session_notifications.txt";
  // The expected file is written before it is read, so a run in this mode compares the log with
  // itself.
  if (WriteGolden()) {
    FILE* f = std::fopen(logFile.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(log.data(), 1, log.size(), f);
    std::fclose(f);
  }
  EXPECT_EQ(log, ReadFile(logFile));
  // The picture of the final state against its golden.
  const gdi::Pixels shown = Shown();
  const std::string picture = KV_CONTROL_OUT "/session_final.png";
  // The picture is saved in the output directory in any case, so it can be looked at next to the
  // expected one when the comparison fails.
  ASSERT_TRUE(gdi::save_png(shown, picture));
  const std::string golden = KV_CONTROL_TESTDATA "/session_final.png";
  if (WriteGolden()) {
    ASSERT_TRUE(gdi::save_png(shown, golden));
  }
  const std::string diff = "/usr/bin/python3 " KV_CONTROL_TESTDATA "/../golden_diff.py " + picture + " " + golden + " 8 20";
  // The comparison script reports through its exit status; anything but 0 fails the test.
  EXPECT_EQ(std::system(diff.c_str()), 0);
}

}  // namespace
