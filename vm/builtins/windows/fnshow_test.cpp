// Opening and closing windows and sheets with the Message object's
// parameters; MDI arrangement and sheet queries; visibility, geometry and
// focus; toolbars and MicroHelp; the in-place frame; the catalogue's
// bindings of the window built-ins.
#include "vm/builtins/windows/fnshow.h"

#include <gtest/gtest.h>

#include <deque>

#include "platform/user/input.h"
#include "platform/user/mdi/mdi.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "platform/user/paint.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include <cstring>
#include "vm/builtins/windows/fntab.h"
#include "vm/ole/ctl/fnolectl.h"
#include "vm/builtins/windows/fnuser.h"
#include "vm/builtins/windows/fnwin_testing.h"
#include "base/render/menu/menurecords.h"
#include "base/containers/shlist.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevtseams.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/toolbars/tbdock.h"
#include "vm/window/fnwndopen.h"
#include "vm/window/fn_testing.h"

namespace {

using namespace kvp;
using wintest::Receiver;

// Fixture for the opening and closing tests. The create, hold, open, drop, destroy and work-unit
// steps are logged as text, and logged() joins them with semicolons, so one string comparison
// checks which steps ran and in what order.
class Opening : public wintest::WinTest {
 protected:
  // The Message object with a parameter already set.
  void preset() {
    // Parm starts out as null, so the flag must be cleared before the text and number count.
    // "kept" and 7 both differ from the reset state (empty text and 0), which lets a test tell
    // parameters left alone from parameters cleared. The object stays empty and proves nothing
    // either way.
    kvvm::win::Parm p;
    p.null = false;
    p.text = u"kept";
    p.number = 7;
    kvvm::win::set_parms(s_, p);
  }
};

// An open on a variable whose instance already has a window answers 1 and only raises that window.
// The Message object must stay as it was, because clearing it would wipe a parameter that some
// other window has yet to read.
TEST_F(Opening, OpenOfAnOpenWindowBringsItToTheTopAndLeavesTheParameters) {
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND shown = window(&w);
  HWND other = window(&object(FN_CLASS_WINDOW));
  // The window made last has to be on top at this point. Without this check the later comparison
  // with the first window could pass although the call had raised nothing.
  ASSERT_EQ(usr::get_top_window(nullptr), other);
  preset();
  call(&fnOpenWnd, {var(&w)});
  EXPECT_EQ(int_value(), 1);
  // The new parameter is dropped: no window opens to receive it, so the text remains "kept" and
  // the number 7.
  call(&fnOpenWithParm, {var(&w), str(u"new")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(usr::get_top_window(nullptr), shown);
  EXPECT_EQ(parm_text(), "kept");
  EXPECT_EQ(parm_number(), "7");
  EXPECT_EQ(logged(), "") << "nothing created, opened or ended";
  // A variable holding an instance that is not open opens nothing.
  Receiver& closed = object(FN_CLASS_WINDOW);
  call(&fnOpenWnd, {var(&closed)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(logged(), "");
}

// Covers the full path of a successful open. The parameters are reset to empty values but not to
// null, so a script in the new window reads an empty text and 0 instead of nulls.
TEST_F(Opening, OpenCreatesClearsTheParametersOpensAndEndsTheWorkUnit) {
  preset();
  OT_DATA_NODE v = var();
  call(&fnOpenWnd, {v, str(u"w_other")});
  EXPECT_EQ(int_value(), 1);
  // The instance is held before the open and dropped after it, so a reference exists for as long
  // as the open runs. The work unit ends last, after the drop. A change to the handler has to keep
  // this sequence.
  EXPECT_EQ(logged(), "create w_other; hold made1; open made1 parent none; drop made1; work unit");
  EXPECT_EQ(parm_text(), "");
  EXPECT_EQ(parm_number(), "0");
  EXPECT_EQ(parm_object(), nullptr);
  EXPECT_FALSE(parms_null());
  // With a parent: its window; a parent that is not open is error 20502.
  log.clear();
  Receiver& frame = object(FN_CLASS_WINDOW);
  // Registering the object under a name is what makes the log print "frame window" as the parent
  // below.
  names.push_back({&frame, "frame"});
  window(&frame);
  // The second argument is told apart by kind: a string is a class name, an object is the parent.
  // With no class name given, the variable's declared class is created, logged as "declared".
  call(&fnOpenWnd, {var(), obj(&frame)});
  EXPECT_EQ(logged(), "create declared; hold made2; open made2 parent frame window; drop made2; work unit");
  log.clear();
  // The parent is checked before anything is made. A parent object without a window raises 20502
  // with an empty log, so there is no instance to take back and no work unit is ended.
  call(&fnOpenWnd, {var(), obj(&object(FN_CLASS_WINDOW))});
  ASSERT_EQ(errors().size(), 1u);
  EXPECT_EQ(errors()[0], 20502);
  EXPECT_EQ(logged(), "");
}

// After a failed open the hold is dropped first and the instance destroyed second, and the work
// unit ends in either case. A caller gets -1 and no half-opened window is left behind.
TEST_F(Opening, AFailedOpenDestroysTheInstanceAndStillEndsTheWorkUnit) {
  failOpen = true;
  call(&fnOpenWnd, {var()});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(logged(), "create declared; hold made1; open made1 parent none; drop made1; destroy made1; work unit");
  log.clear();
  // When creation itself fails there is no instance, so hold, open, drop and destroy are all left
  // out. Only the attempt and the end of the work unit are logged. failOpen is still set but is
  // not reached.
  failCreate = true;
  call(&fnOpenWnd, {var()});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(logged(), "create declared; work unit");
}

// Each kind of value fills one parameter and resets the other two: "hello" leaves the number 0,
// and 42.0 leaves the text empty. A null value makes text, number and object all null and turns
// the function's result null too.
TEST_F(Opening, OpenWithParmHandsTheParameterByKindAndNullMakesAllThreeNull) {
  Receiver& thing = object(0x4077);
  names.push_back({&thing, "thing"});
  const struct {
    OT_DATA_NODE parm;
    std::string text, number;
    bool object, nullResult;
  } cases[] = {
      {str(u"hello"), "hello", "0", false, false},
      {dbl(42.0), "", "42", false, false},
      {obj(&thing, 0x4077), "", "0", true, false},
      {null(OT_STRING), "<null>", "<null>", false, true},
  };
  for (const auto& c : cases) {
    call(&fnOpenWithParm, {var(), c.parm});
    EXPECT_EQ(is_null(), c.nullResult) << c.text;
    // The integer is compared only where the result is not null; in the null case the result
    // carries no success code to read.
    if (!c.nullResult) {
      EXPECT_EQ(int_value(), 1) << c.text;
    }
    EXPECT_EQ(parm_text(), c.text);
    EXPECT_EQ(parm_number(), c.number);
    EXPECT_EQ(parm_object(), c.object ? &thing : nullptr);
  }
  // Reads the state left by the last case, so the null case has to stay at the end of the table.
  EXPECT_TRUE(parms_null());
  EXPECT_EQ(created.size(), 4u) << "a null parameter does not stop the open";
}

// A fifth argument takes over the choice of parent. The one recognised text selects the task's
// helper window; another text opens without a parent, even though the fourth argument names an
// open window.
TEST_F(Opening, TheFifthArgumentNamesTheHelperWindowAsParent) {
  HWND helper = window(nullptr);
  names.push_back({helper, "helper"});
  task_.helperWindow = helper;
  Receiver& parent = object(FN_CLASS_WINDOW);
  window(&parent);
  call(&fnOpenWithParm, {var(), str(u"x"), str(u"w_a"), obj(&parent), str(u"__KYVANESTRAND_IDE__")});
  EXPECT_EQ(int_value(), 1);
  call(&fnOpenWithParm, {var(), str(u"x"), str(u"w_a"), obj(&parent), str(u"anything")});
  // Whatever the fourth argument holds, even a window that is not open.
  call(&fnOpenWithParm, {var(), str(u"x"), str(u"w_a"), obj(&object(FN_CLASS_WINDOW)), str(u"other")});
  EXPECT_TRUE(errors().empty());
  std::vector<std::string> opens;
  // The offset 8 is the length of " parent " with both spaces, so "open made1 parent helper"
  // yields "helper". The other log entries are skipped because only the parent matters here.
  for (const std::string& l : log)
    if (l.starts_with("open ")) opens.push_back(l.substr(l.find(" parent ") + 8));
  EXPECT_EQ(opens, (std::vector<std::string>{"helper", "none", "none"}));
}

// For a response window the object passed as parameter gets a hold of its own. It is taken before
// the window's and dropped last, after the work unit, so the object lasts until the opening call
// returns. A main window takes no such hold.
TEST_F(Opening, AResponseWindowKeepsItsObjectParameterUntilTheOpenReturns) {
  Receiver& thing = object(0x4077);
  names.push_back({&thing, "thing"});
  openKind = FN_KIND_RESPONSE;
  call(&fnOpenWithParm, {var(), obj(&thing, 0x4077)});
  // "past 3" is the count of expression-stack slots that the in-use test of this drop disregards.
  EXPECT_EQ(logged(), "create declared; hold thing; hold made1; open made1 parent none; drop made1; work unit; drop thing past 3");
  log.clear();
  openKind = FN_KIND_MAIN;
  call(&fnOpenWithParm, {var(), obj(&thing, 0x4077)});
  EXPECT_EQ(logged(), "create declared; hold made2; open made2 parent none; drop made2; work unit");
}

// The script counts sheet positions from 1 and the window layer from 0, with -1 for none given. So
// 3 becomes 2, while both 0 and a missing position become -1. The arrangement is 0 when it is left
// out.
TEST_F(Opening, SheetsTakeTheirPositionLessOneAndNullsOpenNothing) {
  Receiver& frame = object(FN_CLASS_WINDOW);
  window(&frame, FN_KIND_FRAME);
  const struct {
    std::vector<OT_DATA_NODE> tail;
    std::string expected;
  } cases[] = {
      {{}, "sheet made1 at -1 arrange 0"},
      {{i16(0)}, "sheet made2 at -1 arrange 0"},
      {{i16(3), i16(1)}, "sheet made3 at 2 arrange 1"},
  };
  for (const auto& c : cases) {
    log.clear();
    std::vector<OT_DATA_NODE> args{var(), obj(&frame)};
    args.insert(args.end(), c.tail.begin(), c.tail.end());
    call(&fnOpenSheet, args);
    EXPECT_EQ(int_value(), 1);
    // The sheet entry is the third one, after create and hold. The size is asserted first because
    // reading log[2] from a shorter log would be out of bounds.
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[2], c.expected);
  }
  log.clear();
  // A class name moves the frame to the third argument and the position to the fourth. The null
  // position makes the result null before anything is created, so the log stays empty.
  call(&fnOpenSheet, {var(), str(u"w_sheet"), obj(&frame), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(logged(), "");
  // The parameter form sets the Message object; the frame must be open.
  call(&fnOpenSheetWithParm, {var(), str(u"p"), obj(&frame), i16(2)});
  EXPECT_EQ(parm_text(), "p");
  // The instance is made4, following made3, which also confirms that the null call above created
  // nothing. Position 2 becomes 1. A text parameter needs no hold, so the sheet entry is still the
  // third.
  EXPECT_EQ(log[2], "sheet made4 at 1 arrange 0");
  call(&fnOpenSheet, {var(), obj(&object(FN_CLASS_WINDOW))});
  EXPECT_EQ(errors(), (std::vector<std::int32_t>{20502}));
}

// Closing works through a WM_CLOSE message instead of destroying the window directly. fnCloseWnd
// also clears the parameters, so the opener does not find an old value, whereas fnCloseWithReturn
// leaves its own value there for the opener to read.
TEST_F(Opening, CloseSendsOneCloseAndCloseWithReturnOnlyClosesResponseWindows) {
  Receiver& main = object(FN_CLASS_WINDOW);
  names.push_back({&main, "main"});
  HWND w = window(&main);
  preset();
  call(&fnCloseWnd, {obj(&main)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(logged(), "WM_CLOSE main");
  EXPECT_EQ(parm_text(), "");
  // Being destroyed: 1 without a second close.
  log.clear();
  *kvvm::fn::win_field(record(w), FN_WINRUN_CLOSING) = 1;
  // With the closing field set the call still answers 1 but sends nothing, so a script that closes
  // a window twice does not start a second close.
  call(&fnCloseWnd, {obj(&main)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(logged(), "");
  call(&fnCloseWnd, {obj(&object(FN_CLASS_WINDOW))});
  EXPECT_EQ(int_value(), -1);
  call(&fnCloseWnd, {null(FN_CLASS_WINDOW)});
  EXPECT_TRUE(is_null());

  Receiver& child = object(FN_CLASS_WINDOW);
  window(&child, FN_KIND_CHILD);
  Receiver& response = object(FN_CLASS_WINDOW);
  names.push_back({&response, "response"});
  HWND r = window(&response, FN_KIND_RESPONSE);
  // The main window still has its closing field set, for which fnCloseWnd answered 1.
  // fnCloseWithReturn gives -1 for it and for the child window, and the empty log confirms that no
  // close was sent.
  for (Receiver* o : {&main, &child}) {
    call(&fnCloseWithReturn, {obj(o), str(u"back")});
    EXPECT_EQ(int_value(), -1);
  }
  EXPECT_EQ(logged(), "");
  // Not while an event of one of its controls runs.
  HWND inner = window(&object(FN_CLASS_COMMANDBUTTON), 0, r, FN_CLASS_COMMANDBUTTON);
  // The running event is recognised by the task's current window. The control lies inside the
  // response window, so the return is refused; after the reset to null the same call goes through.
  task_.currentWindow = inner;
  call(&fnCloseWithReturn, {obj(&response), str(u"back")});
  EXPECT_EQ(int_value(), -1);
  task_.currentWindow = nullptr;
  call(&fnCloseWithReturn, {obj(&response), str(u"back")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(logged(), "WM_CLOSE response");
  EXPECT_EQ(parm_text(), "back");
}

// The reset is part of each new open, so it has to cope with a task without a Message object. The
// open then still runs to its end and answers 1.
TEST_F(Opening, ClearingTheParametersWithoutAMessageObjectDoesNothing) {
  task_.messageObject = nullptr;
  FN_MessageClearParms(s_);
  call(&fnOpenWnd, {var()});
  EXPECT_EQ(int_value(), 1);
}

// ---- MDI ----

class Sheets : public wintest::WinTest {
 protected:
  // Builds a frame with a real MDI client, so that sheet order, activation and arranging come from
  // the window system and are not simulated. The base SetUp is called by hand because this
  // override replaces it.
  void SetUp() override {
    WinTest::SetUp();
    frameObject_ = &object(FN_CLASS_WINDOW);
    frame_ = window(frameObject_, FN_KIND_FRAME);
    // The client starts without a window menu, which is set later when a menu change picks the
    // popup that lists the sheets. Identifiers of the sheets in that list start at 100.
    usr::ClientCreateStruct ccs{nullptr, 100};
    // For a child window the menu argument of create_window carries the control identifier.
    // FN_MDI_CLIENT_ID is passed that way, as a number cast to a menu handle.
    client_ = usr::create_window(0, u"MDIClient", u"", WS_CHILD | WS_VISIBLE, 0, 0, 180, 120, frame_,
                                 reinterpret_cast<HMENU>(std::intptr_t{FN_MDI_CLIENT_ID}), nullptr, &ccs);
    made_.push_back(client_);
  }
  // Makes a sheet in two halves: the native window through WM_MDICREATE, then the runtime record
  // that ties it to the script object. Both are needed, because the sheet queries start from a
  // native window and must answer with an object. The new sheet becomes the active one.
  HWND sheet(Receiver& o) {
    usr::MdiCreateStruct mcs{};
    mcs.szClass = u"KvWinTest";
    mcs.szTitle = u"";
    mcs.x = mcs.y = 0;
    mcs.cx = 60;
    mcs.cy = 40;
    HWND w = reinterpret_cast<HWND>(usr::send_message(client_, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    made_.push_back(w);
    // Record and run block come from the session's storage and are overwritten with empty values
    // before use, so that fields not set here start at zero.
    auto* r = static_cast<CTLDATA*>(kvstg_alc(s_->storage, sizeof(CTLDATA), nullptr));
    *r = CTLDATA{};
    r->classId = FN_CLASS_WINDOW;
    r->object = &o;
    r->hwnd = w;
    auto* run = static_cast<FN_WINDOW_RUN*>(kvstg_alc(s_->storage, sizeof(FN_WINDOW_RUN), nullptr));
    *run = FN_WINDOW_RUN{};
    run->field[FN_WINRUN_KIND] = FN_KIND_SHEET;
    r->runData = run;
    // Attached last, when object, window, kind and run block are in place, so a lookup through the
    // window finds a complete record.
    FN_CtlAttach(s_, r, client_);
    return w;
  }
  OB_OBJECT* result_object() { return ot_ptr<OB_OBJECT>(&result_.node); }

  Receiver* frameObject_ = nullptr;
  HWND frame_ = nullptr;
  HWND client_ = nullptr;
};

// No sheet is an ordinary answer, not a null one: the result has the window type and holds no
// object. A script can therefore test the reference for validity without handling null first.
TEST_F(Sheets, AnEmptyFrameAnswersAnEmptyReferenceThatIsNotNull) {
  call_on(*frameObject_, &fnGetActiveSheet);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(result_object(), nullptr);
  EXPECT_EQ(type(), FN_CLASS_WINDOW);
  call_on(*frameObject_, &fnGetFirstSheet);
  EXPECT_FALSE(is_null());
  EXPECT_EQ(result_object(), nullptr);
  // A main window is no frame.
  Receiver& main = object(FN_CLASS_WINDOW);
  window(&main);
  call_on(main, &fnArrangeSheets, {i16(0)});
  EXPECT_EQ(int_value(), -1);
}

TEST_F(Sheets, SheetQueriesAndArrangingFromASheet) {
  Receiver& a = object(FN_CLASS_WINDOW);
  Receiver& b = object(FN_CLASS_WINDOW);
  HWND wa = sheet(a);
  // Created second, so this sheet is active and first in the order. The queries below then walk
  // from b to a and end with an empty reference.
  HWND wb = sheet(b);
  call_on(*frameObject_, &fnGetActiveSheet);
  EXPECT_EQ(result_object(), &b);
  call_on(a, &fnGetActiveSheet);
  EXPECT_EQ(result_object(), &b) << "a sheet answers for its frame";
  call_on(*frameObject_, &fnGetFirstSheet);
  EXPECT_EQ(result_object(), &b);
  call_on(*frameObject_, &fnGetNextSheet, {obj(&b)});
  EXPECT_EQ(result_object(), &a);
  call_on(*frameObject_, &fnGetNextSheet, {obj(&a)});
  EXPECT_EQ(result_object(), nullptr);
  // The native parent of a sheet is the MDI client, yet the script gets the frame's object.
  call_on(a, &fnParentWindow);
  EXPECT_EQ(result_object(), frameObject_);
  // Layered from a sheet: the sheets fill the client area; a maximised one
  // is restored first, a minimised one left to the icon arrangement.
  usr::show_window(wa, SW_SHOWMINIMIZED);
  // Maximising follows the minimising of the other sheet, so that both states exist when the
  // arrangement starts. The assertion after it matters, since a sheet that was never maximised
  // could not show that it is restored.
  usr::send_message(client_, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(wb), 0);
  ASSERT_TRUE(usr::is_zoomed(wb));
  call_on(b, &fnArrangeSheets, {i16(1)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_FALSE(usr::is_zoomed(wb));
  gdi::Rect rb{}, area{};
  usr::get_client_rect(client_, &area);
  usr::get_window_rect(wb, &rb);
  // A client rectangle starts at 0,0, so its right and bottom are the width and height the layered
  // sheet must have.
  EXPECT_EQ(rb.right - rb.left, area.right);
  EXPECT_EQ(rb.bottom - rb.top, area.bottom);
  EXPECT_TRUE(usr::is_iconic(wa));
}

// A menu bar of four popups: File, Edit, Window, Help.
HMENU four_popups(ob_this*, HWND, CTLDATA*, OB_OBJECT*, void** accel) {
  *accel = nullptr;
  HMENU bar = usr::create_menu();
  // The popups start out empty, so an entry found in one of them later was put there by the menu
  // change.
  for (const char16_t* title : {u"File", u"Edit", u"Window", u"Help"})
    usr::append_menu(bar, MF_POPUP, reinterpret_cast<std::uintptr_t>(usr::create_popup_menu()), title);
  return bar;
}

// The sheet list goes to the window popup of the new bar. With four items the next to last is
// index 4 - 2 = 2, and positions 0, 1 and 3 all end there: 0 means not given, and 3 less one is 2.
TEST_F(Sheets, ChangeMenuListsTheSheetsUnderTheNextToLastItem) {
  Receiver& a = object(FN_CLASS_WINDOW);
  HWND wa = sheet(a);
  usr::set_window_text(wa, u"Orders");
  seams_.build_menu = four_popups;
  seams_.menu_toolbars = [](ob_this*, CTLDATA*, OB_OBJECT*) {};
  createWord = FN_CLASS_MENU;
  constexpr std::uint16_t kMenuClass = 0x0123;  // a menu class of the application
  for (std::int16_t position : {0, 1, 3}) {
    call_on(*frameObject_, &fnChangeMenu, {var(nullptr, kMenuClass), i16(position)});
    EXPECT_EQ(int_value(), 1) << position;
    const HMENU bar = usr::get_menu(frame_);
    ASSERT_NE(bar, nullptr);
    const HMENU list = usr::get_sub_menu(bar, 2);
    // The run block keeps the native handle of the list popup. It has to follow each change of
    // menu, or it would still refer to a popup of the replaced bar.
    EXPECT_EQ(reinterpret_cast<HMENU>(*kvvm::fn::win_field(record(frame_), FN_WINRUN_WINDOW_MENU)), list);
    char16_t text[32] = {};
    // Reads the last entry of the popup and searches it for the title instead of comparing the
    // whole text, since the entry may hold more than the title.
    usr::get_menu_string(list, static_cast<std::uint32_t>(usr::get_menu_item_count(list) - 1), text, 32, MF_BYPOSITION);
    EXPECT_NE(std::u16string(text).find(u"Orders"), std::u16string::npos) << position;
    OT_DATA_NODE held{};
    // Attribute 14 of the window refers to its menu object and must be the newest instance, not
    // one of those replaced earlier in the loop.
    ob_get_field(s_, frameObject_, 14, &held);
    EXPECT_EQ(ot_ptr<OB_OBJECT>(&held), created.back());
  }
  // A later change destroys the menu object it replaces.
  EXPECT_TRUE(created[0]->destroyed);
  EXPECT_FALSE(created.back()->destroyed);
  // While a menu's popup is being prepared no menu changes: -1 and the new
  // menu object destroyed.
  task_.menuEventRunning = 1;
  const HMENU before = usr::get_menu(frame_);
  // Here the menu object is created before the refusal, so it has to be destroyed again and the
  // old bar stays on the frame. The refusal of the system's own class further down comes earlier,
  // before any instance is made.
  call_on(*frameObject_, &fnChangeMenu, {var(nullptr, kMenuClass), i16(0)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_TRUE(created.back()->destroyed);
  EXPECT_EQ(usr::get_menu(frame_), before);
  task_.menuEventRunning = 0;
  // A variable of the system's own menu class is refused before anything.
  log.clear();
  call_on(*frameObject_, &fnChangeMenu, {var(nullptr, FN_CLASS_MENU), i16(0)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(logged(), "");
}

// An item is shown or hidden by rebuilding the whole menu of its window. The visible attribute,
// number 2, may therefore change only if the rebuild succeeds; otherwise the script would read a
// state the bar does not show.
TEST_F(Sheets, HidingAnItemWhoseMenuCannotBeRebuiltKeepsItsVisibleAttribute) {
  Receiver& item = object(FN_CLASS_MENU);
  item.boolean(2, true);
  Receiver& menu = object(0x0123);
  frameObject_->text(13, u"m_frame").object(14, &menu);
  rtmen record{};
  record.owner = frame_;
  record.visible = 1;
  record.object = &item;
  seams_.build_menu = [](ob_this*, HWND, CTLDATA*, OB_OBJECT*, void**) -> HMENU { return nullptr; };
  EXPECT_EQ(FN_MenuShowHide(s_, &record, 0), -1);
  EXPECT_EQ(item.int_at(2), 1);
  // The failing build_menu is still installed, so the 1 also proves that no rebuild is tried when
  // the item already has the wanted state.
  EXPECT_EQ(FN_MenuShowHide(s_, &record, 1), 1) << "already visible: nothing to do";
  // A menu being prepared changes nothing and answers 1.
  task_.menuEventRunning = 1;
  EXPECT_EQ(FN_MenuShowHide(s_, &record, 0), 1);
  EXPECT_EQ(item.int_at(2), 1);
  task_.menuEventRunning = 0;
  seams_.build_menu = four_popups;
  seams_.menu_toolbars = [](ob_this*, CTLDATA*, OB_OBJECT*) {};
  EXPECT_EQ(FN_MenuShowHide(s_, &record, 0), 1);
  EXPECT_EQ(item.int_at(2), 0);
  EXPECT_NE(usr::get_menu(frame_), nullptr);
}

// The messages each arrangement sends to the client.
std::vector<std::string> g_sent;
// Window procedures cannot capture state, so the spy writes to a global list. It passes each
// message on to the default procedure and thereby leaves the client's behaviour alone.
LRESULT client_spy(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_MDITILE) g_sent.push_back("tile " + std::to_string(wp));
  if (m == WM_MDICASCADE) g_sent.push_back("cascade " + std::to_string(wp));
  if (m == WM_MDIICONARRANGE) g_sent.push_back("icons");
  return usr::def_window_proc(w, m, wp, lp);
}

TEST_F(Sheets, EachArrangementSendsItsMessage) {
  usr::WindowClass wc{};
  wc.proc = client_spy;
  wc.className = u"KvWinTestClient";
  usr::register_class(wc);
  HWND spy = usr::create_window(0, u"KvWinTestClient", u"", WS_CHILD, 0, 0, 10, 10, frame_, nullptr, nullptr, nullptr);
  made_.push_back(spy);
  // Value 4 differs from plain tiling by the low bit, Win32's horizontal flag, giving 3 instead of
  // 2. Value 1 sends none of the three messages, because layering places the sheets itself. An
  // unknown value such as 9 ends as plain tiling.
  const struct {
    std::int32_t value;
    std::string sent;
  } cases[] = {{0, "tile 2"}, {1, ""}, {2, "cascade 2"}, {3, "icons"}, {4, "tile 3"}, {9, "tile 2"}};
  for (const auto& c : cases) {
    g_sent.clear();
    FN_WndArrangeSheets(spy, c.value);
    EXPECT_EQ(g_sent.empty() ? "" : g_sent[0], c.sent) << c.value;
  }
}

// ---- Visibility and geometry ----

class Geometry : public wintest::WinTest {};

TEST_F(Geometry, HidingTheFocusedControlMovesTheFocusToTheFirstOfTheTabChain) {
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND main = window(&w, FN_KIND_MAIN, nullptr, FN_CLASS_WINDOW, u"FNWND3120");
  Receiver& a = object(FN_CLASS_COMMANDBUTTON);
  Receiver& b = object(FN_CLASS_COMMANDBUTTON);
  HWND wa = window(&a, 0, main, FN_CLASS_COMMANDBUTTON);
  HWND wb = window(&b, 0, main, FN_CLASS_COMMANDBUTTON);
  // The focus search follows the child chain of the window's record and the tab orders, so both
  // are set by hand: a comes before b. Hiding b, which has the focus, must hand it to a, as a
  // hidden window should not keep the keyboard.
  record(wa)->tabOrder = 1;
  record(wb)->tabOrder = 2;
  record(main)->firstChild = record(wa);
  record(wa)->nextSibling = record(wb);
  usr::set_focus(wb);
  call_on(b, &fnHide);
  EXPECT_EQ(int_value(), 1);
  EXPECT_FALSE(usr::is_window_visible(wb));
  EXPECT_EQ(usr::get_focus(), wa);
  EXPECT_EQ(b.int_at(2), 0);
  call_on(b, &fnShow);
  EXPECT_TRUE(usr::is_window_visible(wb));
  EXPECT_EQ(b.int_at(2), 1);
}

TEST_F(Geometry, SheetsAreNeitherShownNorHiddenAndMinimisedWindowsShowMinimised) {
  Receiver& sheet = object(FN_CLASS_WINDOW);
  window(&sheet, FN_KIND_SHEET);
  call_on(sheet, &fnShow);
  EXPECT_EQ(int_value(), -1);
  call_on(sheet, &fnHide);
  EXPECT_EQ(int_value(), -1);
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND main = window(&w);
  usr::show_window(main, SW_HIDE);
  // With attribute 23 at 1, fnShow brings the window up as an icon. The window is hidden first, so
  // the iconic state can only come from the call.
  w.integer(23, 1);
  call_on(w, &fnShow);
  EXPECT_TRUE(usr::is_iconic(main));
  call_on(object(FN_CLASS_WINDOW), &fnShow);
  EXPECT_EQ(int_value(), -1) << "a window that is not open";
}

TEST_F(Geometry, MoveResizeAndPositions) {
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND main = window(&w);
  Receiver& c = object(FN_CLASS_STATICTEXT);
  HWND ctl = window(&c, 0, main, FN_CLASS_STATICTEXT);
  call_on(c, &fnMove, {i16(30), i16(40)});
  EXPECT_EQ(int_value(), 1);
  gdi::Rect r{};
  usr::get_window_rect(ctl, &r);
  gdi::Point origin{0, 0};
  usr::client_to_screen(main, &origin);
  // The script's coordinates count from the parent's client area, while the window rectangle is in
  // screen coordinates. Subtracting the client origin makes the two comparable.
  EXPECT_EQ(r.left - origin.x, 30);
  EXPECT_EQ(r.top - origin.y, 40);
  EXPECT_EQ(record(ctl)->x, 30);
  // The same size: 1 and nothing repainted or told to the parent.
  auto notified = [&] {
    usr::Message m{};
    return usr::peek_message(&m, main, 0x080D, 0x080D, PM_REMOVE);
  };
  // The move above may already have posted a notification. The queue is emptied first, or an old
  // message would look as if the resize to the same size had sent one.
  while (notified()) {
  }
  call_on(c, &fnResize, {i16(static_cast<std::int16_t>(r.right - r.left)), i16(static_cast<std::int16_t>(r.bottom - r.top))});
  EXPECT_EQ(int_value(), 1);
  EXPECT_FALSE(notified());
  call_on(c, &fnResize, {i16(77), i16(33)});
  usr::get_window_rect(ctl, &r);
  EXPECT_EQ(r.right - r.left, 77);
  EXPECT_TRUE(notified());
  // The record keeps the size, as it keeps the position: a control made
  // again from its record (a Rowpane given a new report) keeps both.
  EXPECT_EQ(record(ctl)->width, 77);
  EXPECT_EQ(record(ctl)->height, 33);
  // Maximised and minimised windows neither move nor resize.
  usr::show_window(main, SW_SHOWMAXIMIZED);
  call_on(w, &fnMove, {i16(1), i16(1)});
  EXPECT_EQ(int_value(), -1);
  call_on(w, &fnResize, {i16(50), i16(50)});
  EXPECT_EQ(int_value(), -1);
  call_on(c, &fnMove, {null(OT_INTEGER), i16(1)});
  EXPECT_TRUE(is_null());
  // Top-most only for windows that are neither child nor sheet.
  Receiver& child = object(FN_CLASS_WINDOW);
  window(&child, FN_KIND_CHILD);
  for (std::int16_t p : {-1, -2}) {
    call_on(child, &fnSetPosition, {i16(p)});
    EXPECT_EQ(int_value(), -1);
  }
  call_on(child, &fnSetPosition, {i16(0)});
  EXPECT_EQ(int_value(), 1);
  call_on(child, &fnSetPosition, {i16(5)});
  EXPECT_EQ(int_value(), -1);
}

TEST_F(Geometry, ControlsOfAMainWindowMoveBelowItsTopToolbar) {
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND main = window(&w);
  Receiver& c = object(FN_CLASS_STATICTEXT);
  HWND ctl = window(&c, 0, main, FN_CLASS_STATICTEXT);
  // Static, so that the lambda below can return its address without a capture, as its conversion
  // to a plain function pointer requires. Only the fact that the pointer is not null counts.
  static int toolbar;
  fnSeams_->table().toolbar_from_window = [](ob_this*, HWND) -> void* { return &toolbar; };
  fnSeams_->table().toolbar_offsets = [](void*, HWND, std::int32_t* x, std::int32_t* y) {
    *x = 0;
    *y = 28;
  };
  call_on(c, &fnMove, {i16(10), i16(5)});
  gdi::Rect r{};
  usr::get_window_rect(ctl, &r);
  gdi::Point origin{0, 0};
  usr::client_to_screen(main, &origin);
  EXPECT_EQ(r.left - origin.x, 10);
  // The window places the control at 5 + 28 = 33, the script's y plus the toolbar's height. The
  // record keeps 5, so the offset is not added a second time when the control is placed from its
  // record again.
  EXPECT_EQ(r.top - origin.y, 33);
  EXPECT_EQ(record(ctl)->y, 5) << "the record keeps the script's place";
  // A child window's controls count from its own edge.
  Receiver& cw = object(FN_CLASS_WINDOW);
  HWND child = window(&cw, FN_KIND_CHILD);
  Receiver& c2 = object(FN_CLASS_STATICTEXT);
  HWND ctl2 = window(&c2, 0, child, FN_CLASS_STATICTEXT);
  // The toolbar functions still report 28, yet the control lands at 5, because the offset is not
  // applied to controls of a child window.
  call_on(c2, &fnMove, {i16(10), i16(5)});
  usr::get_window_rect(ctl2, &r);
  origin = {0, 0};
  usr::client_to_screen(child, &origin);
  EXPECT_EQ(r.top - origin.y, 5);
}

// A window whose background is one colour (a COLORREF).
template <COLORREF kColor>
LRESULT filled_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  // Only the erasing of the background is handled; the rest takes default processing. The colour
  // is a template argument because a window procedure has no place for state of its own, so each
  // colour gets its own function.
  if (m != WM_ERASEBKGND) return usr::def_window_proc(w, m, wp, lp);
  gdi::Rect r{};
  usr::get_client_rect(w, &r);
  HBRUSH b = gdi::create_solid_brush(kColor);
  gdi::fill_rect(reinterpret_cast<HDC>(wp), &r, b);
  gdi::delete_object(b);
  return 1;
}

TEST_F(Geometry, ASnapshotAfterMoveAndResizeShowsTheControlInItsNewPlace) {
  usr::WindowClass wc{};
  // A COLORREF has blue in the high byte and red in the low one, so 0x0000FF is red. The expected
  // picture below holds its pixels the other way round and writes the same red as 0xFF0000.
  wc.proc = filled_proc<0x0000FF>;
  wc.className = u"KvWinTestRed";
  usr::register_class(wc);
  wc.proc = filled_proc<0xFFFFFF>;
  wc.className = u"KvWinTestWhite";
  usr::register_class(wc);
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND main = window(&w, FN_KIND_POPUP, nullptr, FN_CLASS_WINDOW, u"KvWinTestWhite");
  // A bare popup style removes border and caption, so client coordinates equal picture
  // coordinates. The new style takes effect through SWP_FRAMECHANGED in the next call.
  usr::set_window_long(main, GWL_STYLE, static_cast<std::int32_t>(WS_POPUP | WS_VISIBLE));
  usr::set_window_pos(main, nullptr, 0, 0, 120, 90, SWP_NOZORDER | SWP_FRAMECHANGED);
  Receiver& c = object(FN_CLASS_STATICTEXT);
  window(&c, 0, main, FN_CLASS_STATICTEXT, u"KvWinTestRed");
  call_on(c, &fnMove, {i16(30), i16(40)});
  call_on(c, &fnResize, {i16(50), i16(20)});
  // Paints at once, since the snapshot would otherwise be taken before the pending paint messages
  // are handled.
  usr::redraw_window(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const std::string picture = ::testing::TempDir() + "fnwin_move_resize.png";
  ASSERT_TRUE(gdi::snapshot_window_png(main, picture));
  gdi::Pixels actual;
  ASSERT_TRUE(gdi::load_png(picture, &actual));
  gdi::Pixels expected;
  expected.width = actual.width;
  expected.height = actual.height;
  expected.px.assign(static_cast<std::size_t>(actual.width) * actual.height, 0xFFFFFF);
  // The rectangle follows from the two calls: x from 30 up to 30 + 50 = 80, y from 40 up to 40 +
  // 20 = 60, with both ends excluded. Everything else must be white, including the control's
  // former place.
  for (int y = 40; y < 60 && y < expected.height; ++y)
    for (int x = 30; x < 80 && x < expected.width; ++x) expected.px[static_cast<std::size_t>(y) * expected.width + x] = 0xFF0000;
  const gdi::CompareResult cmp = gdi::compare_pixels(actual, expected, 8, 0, "fnwin_move_resize");
  EXPECT_TRUE(cmp.match) << cmp.message << " " << cmp.differing << " pixels";
}

// The handle depends on the object's class: the native window cut to 32 bits for a window, the
// task's instance for an application, or its previous instance when the second argument is true.
// Objects without a window give 0, and only a null object gives null.
TEST_F(Geometry, HandleByClass) {
  Receiver& w = object(FN_CLASS_WINDOW);
  HWND main = window(&w);
  task_.startInstance = reinterpret_cast<HMODULE>(0x1234);
  task_.prevInstance = reinterpret_cast<HMODULE>(0x99);
  const struct {
    OB_OBJECT* o;
    std::vector<OT_DATA_NODE> more;
    std::int32_t expected;
  } cases[] = {
      {&w, {}, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(main))},
      {&object(FN_CLASS_DATASTORE), {}, 0},
      {&object(FN_CLASS_APPLICATION), {}, 0x1234},
      {&object(FN_CLASS_APPLICATION), {boolean(true)}, 0x99},
      {&object(FN_CLASS_WINDOW), {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<OT_DATA_NODE> args{obj(c.o, 0x4077)};
    args.insert(args.end(), c.more.begin(), c.more.end());
    call(&fnHandle, args);
    EXPECT_FALSE(is_null());
    EXPECT_EQ(long_value(), c.expected);
  }
  call(&fnHandle, {null(0x4077)});
  EXPECT_TRUE(is_null());
}

TEST_F(Geometry, AShortOrUndecodablePictureKeepsTheOldOne) {
  Receiver& p = object(FN_CLASS_PICTURE);
  HWND w = window(&p, 0, window(&object(FN_CLASS_WINDOW)), FN_CLASS_PICTURE);
  // The first field of the run block holds the control's current image. The two integers of this
  // test serve as images by address alone, which is why image_free is replaced as well.
  auto* run = static_cast<FN_RUN_BLOCK<3>*>(kvstg_alc(s_->storage, sizeof(FN_RUN_BLOCK<3>), nullptr));
  *run = {};
  int old = 0;
  run->field[0] = reinterpret_cast<std::uintptr_t>(&old);
  record(w)->runData = run;
  seams_.image_free = [](void* i) { current()->log.push_back(i ? "free" : "free none"); };
  int decoded = 0;
  static int* g_decoded = nullptr;
  g_decoded = &decoded;
  seams_.image_from_bytes = [](ob_this*, const void* bytes, std::uint32_t n, HDC, std::int32_t, std::int32_t,
                               std::uint32_t) -> void* {
    current()->log.push_back("decode " + std::to_string(n));
    return std::memcmp(bytes, "GOOD", 4) == 0 ? g_decoded : nullptr;
  };
  // These 14 bytes are turned down before the decoder is asked: the first decode in the log is the
  // one with 19 bytes.
  call_on(p, &fnSetPicture, {blob(std::string(14, 'x'))});
  EXPECT_EQ(int_value(), -1);
  call_on(p, &fnSetPicture, {blob("BAD-and-long-enough")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(run->field[0], reinterpret_cast<std::uintptr_t>(&old));
  call_on(p, &fnSetPicture, {blob("GOOD-and-long-enough")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(run->field[0], reinterpret_cast<std::uintptr_t>(&decoded));
  // The old image is freed only after the new one has been decoded, and only once. Freeing it
  // earlier would leave the control without a picture whenever decoding fails.
  EXPECT_EQ(logged(), "decode 19; decode 20; free");
  // The field still points at a local variable, so it is emptied before anything later can take
  // that address for an image.
  run->field[0] = 0;
}

TEST_F(Geometry, ThePictureDecoderIsBoundsChecked) {
  // The shipped decoder on bytes that claim more than they hold.
  std::string bmp = "BM";
  // The header claims 0x7FFFFFFF bytes and 65535 by 65535 pixels, but only 34 bytes exist, and the
  // 40-byte information header breaks off after 20. The lengths are given explicitly because a
  // zero byte would otherwise end the string.
  bmp += std::string("\xff\xff\xff\x7f", 4) + std::string(8, '\0') + std::string("\x28\0\0\0", 4) +
         std::string("\xff\xff\0\0\xff\xff\0\0", 8) + std::string(8, '\0');
  void* image = kvvm::win::default_seams().image_from_bytes(s_, bmp.data(), static_cast<std::uint32_t>(bmp.size()),
                                                            nullptr, 10, 10, 0);
  EXPECT_EQ(image, nullptr);
}

// ---- Toolbars and MicroHelp ----

class Toolbars : public wintest::WinTest {};

TEST_F(Toolbars, IndexesOutsideOneToSixteenAndMainWindowsGetNoToolbar) {
  Receiver& frame = object(FN_CLASS_WINDOW);
  window(&frame, FN_KIND_FRAME);
  Receiver& main = object(FN_CLASS_WINDOW);
  window(&main);
  // Answers each slot with the same group, number 5, and logs the slot asked for. An index refused
  // beforehand therefore leaves no trace in the log.
  seams_.toolbar_group = [](ob_this*, CTLDATA*, std::int32_t slot, kvvm::win::Seams::Group* g) -> std::int32_t {
    current()->log.push_back("slot " + std::to_string(slot));
    *g = {};
    g->id = 5;
    g->visible = 1;
    g->alignment = 4;
    g->row = 0;
    g->offset = 2;
    return 1;
  };
  seams_.group_show = [](ob_this*, CTLDATA*, std::uint16_t id, std::int32_t v) {
    current()->log.push_back("show " + std::to_string(id) + " " + std::to_string(v));
  };
  for (std::int16_t index : {0, 17}) {
    call_on(frame, &fnGetToolbar, {i16(index), boolean(false)});
    EXPECT_EQ(int_value(), -1);
    call_on(frame, &fnSetToolbar, {i16(index), boolean(true)});
    EXPECT_EQ(int_value(), -1);
  }
  call_on(main, &fnGetToolbar, {i16(1), boolean(false)});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(logged(), "");
  call_on(main, &fnSetToolbar, {i16(1), boolean(false)});
  EXPECT_EQ(int_value(), 1) << "SetToolbar works on any window with toolbars";
  call_on(frame, &fnGetToolbar, {i16(16), boolean(false), i16(0)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(args_[1].value, 1u);
  EXPECT_EQ(args_[2].value, 4u);
  EXPECT_EQ(args_[2].type, 0x4065);
  // Script indexes and positions count from 1, the toolbar layer from 0. Index 2 asks for slot 1,
  // and row 0 and offset 2 come back through the reference arguments as 1 and 3.
  call_on(frame, &fnGetToolbarFixedPos, {i16(2), lng(0), lng(0)});
  EXPECT_EQ(args_[1].value, 1u);
  EXPECT_EQ(args_[2].value, 3u);
  EXPECT_EQ(logged(), "slot 0; show 5 0; slot 15; slot 1");
}

// The default seams reach the toolbar manager: a frame's slot answers
// GetToolbar and SetToolbar hides the group.
TEST_F(Toolbars, TheWindowsSlotsAnswerThroughTheToolbarManager) {
  Receiver& frame = object(FN_CLASS_WINDOW);
  HWND f = window(&frame, FN_KIND_FRAME);
  fn_toolthis* tb = FN_ToolBarInit(s_->storage, s_, f, 0);
  ASSERT_NE(tb, nullptr);
  *kvvm::fn::win_field(record(f), FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb);
  fn_toolgroupinfo info{};
  info.kind = FN_TB_FRAMEBAR;
  info.owner = f;
  info.visible = 1;
  info.alignment = FN_TB_RIGHT;
  info.caption = u"Tools";
  const std::uint16_t id = FN_ToolGroupCreate(tb, &info);
  // Slot 2 answers to script index 3. The slot holds only the group's identifier, and 0 marks it
  // empty, which is why index 1 gives -1 below.
  kvvm::toolbars::window_slots(record(f))[2] = id;
  call_on(frame, &fnGetToolbar, {i16(3), boolean(false), i16(0)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(args_[1].value, 1u);
  EXPECT_EQ(args_[2].value, static_cast<std::uint32_t>(FN_TB_RIGHT));
  call_on(frame, &fnGetToolbar, {i16(1), boolean(false)});
  EXPECT_EQ(int_value(), -1) << "an empty slot";
  call_on(frame, &fnSetToolbar, {i16(3), boolean(false)});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(kvvm::toolbars::tb_group(tb, id)->pos->visible, 0);
  *kvvm::fn::win_field(record(f), FN_WINRUN_TOOLBAR) = 0;
  // The window's toolbar field is cleared before the manager goes, so the window never refers to a
  // manager that no longer exists.
  FN_ToolBarUninit(tb);
}

// A changed menu: the window's old toolbar is emptied and goes, and the
// toolbars the new menu's items name are built into its slots.
TEST_F(Toolbars, ANewMenuRebuildsTheWindowsToolbars) {
  Receiver& main = object(FN_CLASS_WINDOW);
  HWND w = window(&main);
  main.boolean(33, true).integer(34, FN_TB_TOP);
  fn_toolthis* tb = FN_ToolBarInit(s_->storage, s_, w, 0);
  ASSERT_NE(tb, nullptr);
  *kvvm::fn::win_field(record(w), FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb);
  std::uint16_t* slots = kvvm::toolbars::window_slots(record(w));
  fn_toolgroupinfo info{};
  info.kind = FN_TB_SHEETBAR;
  info.index = 3;
  info.owner = w;
  info.visible = 1;
  // The group gets one item and sits in slot 3, away from slot 0 where the new menu's toolbar
  // appears. Old and new toolbar can so be checked separately.
  slots[3] = FN_ToolGroupCreate(tb, &info);
  FN_ToolItemAddBitmap(tb, slots[3], 500, u"Old", nullptr);
  fntest::Object item;
  item.boolean(4, true).boolean(11, true).text(12, u"Open!").integer(15, 1);
  rtmen r{};
  r.owner = w;
  r.id = 10001;
  r.object = &item;
  task_.menuList = shlist_new(s_->storage, nullptr);
  // The menu object passed below is null, so the new toolbar can only come from this list, whose
  // entry names the window as its owner. Its identifier 10001 is what the toolbar item is found
  // by.
  shlist_insert(task_.menuList, &r);
  seams_.menu_toolbars(s_, record(w), nullptr);
  EXPECT_EQ(slots[3], 0) << "the emptied toolbar went with its slot";
  ASSERT_NE(slots[0], 0);
  ASSERT_NE(FN_ToolGroupFind(tb, slots[0]), nullptr);
  EXPECT_EQ(FN_ToolItemGetState(tb, w, 10001), 0) << "the new menu's item";
  EXPECT_EQ(FN_ToolItemGetState(tb, w, 500), -1) << "the old item is gone";
  *kvvm::fn::win_field(record(w), FN_WINRUN_TOOLBAR) = 0;
  FN_ToolBarUninit(tb);
  // The list points to a record on the stack, so it is deleted and its task field set to null
  // before the test returns.
  shlist_delete(task_.menuList);
  task_.menuList = nullptr;
}

TEST_F(Toolbars, AnEmptyMicroHelpShowsReadyAndAFrameWithoutABarRefuses) {
  Receiver& main = object(FN_CLASS_WINDOW);
  window(&main);
  call_on(main, &fnSetMicroHelp, {str(u"")});
  EXPECT_EQ(int_value(), -1) << "no MicroHelp bar";
  Receiver& frame = object(FN_CLASS_WINDOW);
  HWND f = window(&frame, FN_KIND_FRAME);
  ASSERT_GT(FN_WndCreateMicroHelp(s_, record(f), nullptr), 0);
  // The bar's window is read from the run block, which ties the check to the bar that
  // fnSetMicroHelp writes to.
  const auto bar = reinterpret_cast<HWND>(*kvvm::fn::win_field(record(f), FN_WINRUN_HELP_WINDOW));
  call_on(frame, &fnSetMicroHelp, {str(u"Saving")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(usr::get_window_text(bar), u"Saving");
  call_on(frame, &fnSetMicroHelp, {str(u"")});
  EXPECT_EQ(usr::get_window_text(bar), u"Ready");
  FN_HelpBarDestroy(s_, record(f));
}

// ---- In place ----

class InPlace : public wintest::WinTest {};

// Two kinds of object can be active in place: an OLE control, handled through its site, and a
// Rowpane's object, handled by the engine. While a Rowpane is active the frame's resize goes to
// the engine, although the OLE control remains recorded on the window.
TEST_F(InPlace, WithARowpanesObjectInPlaceTheFrameResizeGoesToTheEngine) {
  static std::vector<std::string>* g_log = nullptr;
  g_log = &log;
  static std::uintptr_t frameRecord[16];
  seams_.rp_ip_info = [](HWND) -> void* { return frameRecord; };
  seams_.rp_ip_resize = [](HWND) { g_log->push_back("engine resize"); };
  seams_.rp_ip_deactivate = [](HWND, std::int32_t flag, std::uintptr_t m) -> std::int32_t {
    g_log->push_back("engine deactivate " + std::to_string(flag) + " " + std::to_string(m));
    return 0;
  };
  seams_.ole_site = [](ob_this*, CTLDATA*) -> void* { return frameRecord; };
  seams_.ole_resize_border = [](void*, std::int32_t f, const gdi::Rect&) { g_log->push_back("control border " + std::to_string(f)); };
  seams_.toolbar_show_all = [](ob_this*, HWND, std::int32_t show) { g_log->push_back("toolbars " + std::to_string(show)); };
  EXPECT_EQ(FN_OleInPlaceQuery(s_, 0x111), 1) << "nothing in place";
  HWND main = window(&object(FN_CLASS_WINDOW));
  HWND ole = window(&object(FN_CLASS_OLECUSTOMCONTROL), 0, main, FN_CLASS_OLECUSTOMCONTROL);
  HWND rp = window(&object(FN_CLASS_ROWPANE), 0, main, FN_CLASS_ROWPANE);
  FN_OleSetInPlaceWindow(s_, ole, 1);
  FN_OleInPlaceResizeBorder(s_, 1);
  FN_RPOleInPlaceActivate(rp);
  FN_OleInPlaceResizeBorder(s_, 1);
  // The engine answers 0, so the object stays. The value is handed on unchanged: 0x111 appears in
  // the log as 273.
  EXPECT_EQ(FN_OleInPlaceQuery(s_, 0x111), 0);
  FN_RPOleInPlaceDeactivate(rp);
  EXPECT_EQ(FN_OleInPlaceQuery(s_, 0x111), 1);
  EXPECT_EQ(logged(), "toolbars 0; control border 1; toolbars 0; engine resize; engine deactivate 0 273; toolbars 1");
  EXPECT_EQ(*kvvm::fn::win_field(record(main), FN_WINRUN_INPLACE_CONTROL), reinterpret_cast<std::uintptr_t>(ole));
  // The window procedures' defaults reach these operations: a resized or
  // activated frame with a Rowpane's object in place goes to the engine.
  log.clear();
  seams_.rp_ip_activate = [](HWND, std::int32_t active) { g_log->push_back("engine activate " + std::to_string(active)); };
  HWND frame = window(&object(FN_CLASS_WINDOW), FN_KIND_FRAME);
  FN_RPOleInPlaceActivate(rp);
  // The second activation hides the toolbars again and logs it. Clearing here leaves only what the
  // two calls through the event functions produce.
  log.clear();
  kvvm::fn::default_evt_seams().ole_inplace_resize(frame);
  kvvm::fn::default_evt_seams().ole_inplace_activate(frame, 1);
  EXPECT_EQ(logged(), "engine resize; engine activate 1; toolbars 0");
  // The window procedures' query before a window closes: while the object
  // refuses to let go the window stays, and the engine is handed the whole
  // window, which it closes when it retries.
  static std::uintptr_t asked = 0;
  seams_.rp_ip_deactivate = [](HWND, std::int32_t, std::uintptr_t w) -> std::int32_t {
    asked = w;
    return 0;
  };
  EXPECT_EQ(kvvm::fn::default_evt_seams().ole_inplace_query(s_, main), 0);
  // The value must arrive at full pointer width, because the engine uses it as a window handle
  // when it retries. A cut to 32 bits could name no window or a wrong one.
  EXPECT_EQ(asked, reinterpret_cast<std::uintptr_t>(main));
  FN_RPOleInPlaceDeactivate(rp);
}

// The engine's menu-group requests of a Rowpane in a window are answered
// by the OLE layer from the window's menu bar: the items with a submenu
// whose menu object's merge option is file, window or merge.
TEST_F(InPlace, TheRowpanesMenuGroupsAreTheMergingItemsOfItsWindowsMenuBar) {
  static FN_RP_INPLACE_FRAME info;
  info = {};
  seams_.rp_ip_info = [](HWND) -> void* { return &info; };
  HWND main = window(&object(FN_CLASS_WINDOW));
  HWND rp = window(&object(FN_CLASS_ROWPANE), 0, main, FN_CLASS_ROWPANE);
  kvp::HMENU bar = usr::create_menu();
  task_.menuList = shlist_new(s_->storage, nullptr);
  // The task's list stores the addresses of these records. A deque does not move its elements when
  // it grows at the end, whereas a vector could, leaving the list with dangling pointers.
  std::deque<rtmen> records;
  // The options run from 0 to 5, one per item, and those with 0, 2 and 4 qualify. The result is
  // therefore the bar items at positions 0, 2 and 4, in bar order.
  const struct {
    const char16_t* text;
    std::int16_t option;
  } items[] = {{u"&File", 0}, {u"&Edit", 1}, {u"&Window", 2}, {u"&Help", 3}, {u"&Tools", 4}, {u"&Never", 5}};
  std::int32_t position = 0;
  for (const auto& item : items) {
    kvp::HMENU sub = usr::create_popup_menu();
    usr::append_menu(bar, kvp::MF_POPUP, reinterpret_cast<std::uintptr_t>(sub), item.text);
    rtmen& r = records.emplace_back();
    r.owner = main;
    r.container = bar;
    r.submenu = sub;
    r.position = position++;
    r.topLevel = 1;
    r.flags = kvp::MF_POPUP;
    r.object = &object(0x40AF).integer(20, item.option);
    shlist_get_last(task_.menuList);
    shlist_addafter(task_.menuList, &r);
  }
  usr::set_menu(main, bar);
  // The engine asks with its notifications 0x928 and 0x929 to the Rowpane's parent.
  const auto notify = [&](std::uint32_t code) {
    // A WM_COMMAND carries the notification code in the high word of wParam and the sending window
    // in lParam, so the message goes to the parent and names the Rowpane as its source.
    FN_CtlCommand(main, kvp::WM_COMMAND, static_cast<kvp::WPARAM>(code << 16), reinterpret_cast<kvp::LPARAM>(rp));
  };
  notify(0x928);
  // The count is asserted, not just expected, because the next request writes that many
  // descriptors into an array of three.
  ASSERT_EQ(info.groupCount, 3);
  FN_OLE_MENU_GROUP groups[3] = {};
  // The array has to be in the record before 0x929 is sent. The engine first learns the count,
  // then supplies the room, then asks for the entries.
  info.groups = groups;
  notify(0x929);
  const char16_t* want[] = {u"&File", u"&Window", u"&Tools"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(std::u16string(groups[i].text), want[i]) << i;
    EXPECT_EQ(groups[i].popup, usr::get_sub_menu(bar, i == 0 ? 0 : i == 1 ? 2 : 4)) << i;
  }
  EXPECT_EQ(groups[1].mergeOption, 2u);
  // 0x930: whether a host form exists.
  info.hostFormExists = 7;
  notify(0x930);
  // The record held 7 before the request, so 0 shows that the answer was really written and that
  // no host form exists.
  EXPECT_EQ(info.hostFormExists, 0);
  // The bar is taken off the window before it is destroyed, so the window does not keep a handle
  // to a menu that is gone.
  usr::set_menu(main, nullptr);
  usr::destroy_menu(bar);
  shlist_delete(task_.menuList);
  task_.menuList = nullptr;
}

// ---- The catalogue ----

TEST_F(Opening, TheDispatchTableBindsTheWindowBuiltins) {
  // Each row names a class word, the first function number and how many consecutive numbers lead
  // to one handler. The overloads of a function share it and are told apart by the argument count
  // it receives.
  const struct {
    std::uint16_t word, first, count;
    fntest::Handler h;
  } cases[] = {
      {0x40D0, 187, 4, &fnOpenWnd},         {0x40D0, 217, 12, &fnOpenWithParm},     {0x40D0, 193, 6, &fnOpenSheet},
      {0x40D0, 199, 18, &fnOpenSheetWithParm}, {0x40D0, 23, 1, &fnCloseWnd},       {0x40D0, 24, 3, &fnCloseWithReturn},
      {0x40D0, 114, 1, &fnGetFocus},        {0x40D0, 122, 2, &fnHandle},            {0x4085, 51, 1, &fnArrangeSheets},
      {0x4085, 63, 1, &fnMove},             {0x4085, 64, 4, &fnOpenUserObject},     {0x4085, 68, 12, &fnOpenUserObjectWithParm},
      {0x4085, 90, 1, &fnSetMicroHelp},     {0x4085, 99, 1, &fnWorkSpaceY},         {0x4080, 42, 1, &fnVBXAddItem},
      {0x4080, 47, 1, &fnPageCreated},      {0x4080, 54, 12, &fnOpenUserObjectWithParm}, {0x40BE, 50, 1, &fnTCMoveTab},
      {0x40BE, 60, 3, &fnTCSelectTab},      {0x407D, 31, 2, &fnSetPosition},        {0x409C, 47, 1, &fnSetPicture},
      // The OLE control's embedded object.
      {0x40B4, 72, 1, &fnOleCtlActivate},   {0x40B4, 76, 1, &fnOleCtlDoVerb},       {0x40B4, 78, 2, &fnOleCtlInsertClass},
      {0x40B4, 80, 2, &fnOleCtlInsertFile}, {0x40B4, 82, 2, &fnOleCtlInsertObject}, {0x40B4, 84, 3, &fnOleCtlLinkTo},
      {0x40B4, 87, 2, &fnOleCtlOpen},       {0x40B4, 93, 2, &fnOleCtlSaveAs},       {0x40B4, 95, 1, &fnOleCtlSelectObject},
      {0x40B4, 90, 1, &fnOleCtlPasteLink},  {0x40B4, 91, 1, &fnOleCtlPasteSpecial},
  };
  for (const auto& c : cases) {
    // The end of the range is excluded: first 187 and count 4 check 187 to 190. A failure prints
    // class word and number, which name the wrong binding.
    for (std::uint16_t id = c.first; id < c.first + c.count; ++id) EXPECT_EQ(dispatch(c.word, id), c.h) << c.word << ":" << id;
  }
}

}  // namespace
