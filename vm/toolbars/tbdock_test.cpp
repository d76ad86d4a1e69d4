// The docked layout against the real bars: groups pushed apart in a row
// with the frame told which one moved, a new last row for a group that
// does not fit, right-to-left rows, the room a main window gives its
// toolbars (maximised windows stay maximised), the position queries,
// control items in vertical and horizontal bars, hiding and showing all
// toolbars, and a toolbar's place written back into the window.
#include "vm/toolbars/tbdock.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/toolbars/tb_testing.h"
#include "vm/toolbars/tbfloat.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnfldupd.h"
#include "vm/window/fnwndopen.h"
#include "vm/sysfunc/fnunits.h"

namespace {

namespace usr = kvp::usr;
using kvp::HWND;

// Filled by frame_proc, which as a bare window procedure has no fixture to write to, so the log is
// global and outlives a test. SetUp empties it, and tests that compare counts empty it again after
// their own preparation.
std::vector<std::pair<std::uint16_t, std::uint16_t>> g_codes;  // (code, id) sent to the frame

// Logs a command only when the high word of wParam is 100 or more, the range of the bars'
// notification codes, so ordinary menu and button commands stay out. The low word is the group id.
// Logged messages still go on to the default procedure.
kvp::LRESULT frame_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_COMMAND && (wp >> 16) >= 100) {
    g_codes.emplace_back(static_cast<std::uint16_t>(wp >> 16), static_cast<std::uint16_t>(wp & 0xFFFF));
  }
  return usr::def_window_proc(w, m, wp, lp);
}
kvp::LRESULT plain_proc(HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  return usr::def_window_proc(w, m, wp, lp);
}

// Runs each test with a real manager and real windows, replacing only the two picture seams. A
// test calls either plain_frame or script_window first, since group() needs both tb_ and frame_.
class Docked : public fntest::TaskTest {
 protected:
  void SetUp() override {
    // A window class can be registered only once per process while the fixture is built anew for
    // each test, so the static keeps the first result for the later ones.
    static const bool registered =
        register_class(u"TbDockFrame", frame_proc) && register_class(u"TbDockPlain", plain_proc);
    ASSERT_TRUE(registered);
    TaskTest::SetUp();
    g_codes.clear();
    // Pictures and painting belong to the painter; everything else is real.
    seams_ = kvvm::toolbars::default_toolbar_seams();
    // Stock pictures are not loaded, and a state change is only stored in the item, so no layout
    // result depends on drawing.
    seams_.item_load_stock = [](fn_toolthis*, fn_toolitem*, std::uint16_t) {};
    seams_.item_apply_state = [](fn_toolthis*, fn_toolgroup*, fn_toolitem* i, std::uint16_t s) { i->state = s; };
    kvvm::toolbars::install_toolbar_seams(&seams_);
  }
  void TearDown() override {
    // The manager goes first, while the frame it serves still exists. A test that has already
    // ended its manager must leave tb_ null, or it would be ended twice here.
    if (tb_) FN_ToolBarUninit(tb_);
    for (HWND w : own_) usr::destroy_window(w);
    kvvm::toolbars::install_toolbar_seams(nullptr);
    TaskTest::TearDown();
  }
  // A frame with a client window, without a record.
  void plain_frame(std::uint32_t exStyle = 0) {
    // A popup without border or caption has a client area as large as the window, so a top bar has
    // the full 400 pixels. The row tests count on that width.
    frame_ = usr::create_window(exStyle, u"TbDockFrame", u"", kvp::WS_POPUP | kvp::WS_VISIBLE, 0, 0, 400, 300, nullptr,
                                nullptr, nullptr, nullptr);
    client_ = usr::create_window(0, u"TbDockPlain", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400, 300, frame_,
                                 nullptr, nullptr, nullptr);
    // Only the frame is listed for destruction, because destroying a parent window destroys its
    // children, client_ among them.
    own_.push_back(frame_);
    tb_ = FN_ToolBarInit(storage_, nullptr, client_, 0);
    ASSERT_NE(tb_, nullptr);
  }
  // A script window of a kind with its record, object and manager.
  CTLDATA* script_window(std::int16_t kind, bool toolbarVisible = true) {
    window_ = make(u"TbDockFrame", nullptr, 10, 10);
    usr::set_window_pos(window_, nullptr, 10, 10, 300, 200, kvp::SWP_NOZORDER);
    // Field 33 of the object is the window's toolbarvisible attribute. It is separate from the
    // visible flag that each group keeps in its pos.
    object_.boolean(33, toolbarVisible);
    CTLDATA* r = attach(FN_CLASS_WINDOW, &object_, window_, nullptr, kind);
    tb_ = FN_ToolBarInit(storage_, s_, window_, 0);
    *kvvm::fn::win_field(r, FN_WINRUN_TOOLBAR) = reinterpret_cast<std::uintptr_t>(tb_);
    // group() takes its owner from frame_, so here the script window itself owns the toolbars.
    // Functions such as FN_ToolBarLayout receive a window and no manager, which is why the manager
    // is also stored in the window's record.
    frame_ = window_;
    return r;
  }
  // Creates a visible group and then adds its buttons one at a time. The group is attached while
  // still empty, so a test must call lay_out before it reads item places. The result is the id;
  // filling a window slot is left to the test.
  std::uint16_t group(std::uint16_t side, std::int32_t row, std::int32_t offset, int buttons, std::uint16_t index = 0) {
    fn_toolgroupinfo info{};
    info.kind = FN_TB_FRAMEBAR;
    info.index = index;
    info.owner = frame_;
    info.visible = 1;
    info.alignment = side;
    info.row = row;
    info.offset = offset;
    // Elements 2 and 3 are width and height, not right and bottom.
    info.floatRect[2] = 100;
    info.floatRect[3] = 60;
    const std::uint16_t id = FN_ToolGroupCreate(tb_, &info);
    for (int n = 0; n < buttons; ++n) {
      // Item ids start at 1000 plus ten per index: the first button of index 3 is 1030.
      FN_ToolItemAddBitmap(tb_, id, static_cast<std::uint16_t>(1000 + 10 * index + n), u"B,tip", nullptr);
    }
    return id;
  }
  void lay_out() { FN_ToolBarSize(tb_, 8 | 2); }
  fn_toolgroup* g(std::uint16_t id) { return kvvm::toolbars::tb_group(tb_, id); }
  // Also sets the list's own cursor to the start, so a following shlist_get_next on the same list
  // yields the second item.
  fn_toolitem* first(std::uint16_t id) { return static_cast<fn_toolitem*>(shlist_get_first(g(id)->items)); }

  kvvm::toolbars::ToolbarSeams seams_{};
  fntest::Object object_;
  HWND frame_ = nullptr, client_ = nullptr, window_ = nullptr;
  fn_toolthis* tb_ = nullptr;
  std::vector<HWND> own_;
};

TEST_F(Docked, OverlappingGroupsOfARowArePushedApartAndTheFrameIsToldWhichMoved) {
  plain_frame();
  const std::uint16_t a = group(FN_TB_TOP, 0, 0, 3, 0);
  // Asks for offset 10, inside the first group, which will reach from 0 to 82 (10 + 3 * 23 + 3).
  // The layout has to push this one to 82, and its first button to 92.
  const std::uint16_t b = group(FN_TB_TOP, 0, 10, 2, 1);
  // Drops whatever creating the groups sent, so the count below covers the layout alone.
  g_codes.clear();
  lay_out();
  // a: grab bar, then three buttons from x 10; its rectangle ends 3 after them.
  EXPECT_EQ(first(a)->x, 10);
  EXPECT_EQ(first(a)->y, 3) << "margin, inset and margin";
  EXPECT_EQ(g(a)->pos->rect.right, 10 + 3 * 23 + 3);
  EXPECT_EQ(g(b)->pos->offset, g(a)->pos->rect.right);
  EXPECT_EQ(first(b)->x, g(b)->pos->offset + 10);
  // One code only: the first group keeps offset 0 and is not reported, the second went from 10 to
  // 82.
  ASSERT_EQ(g_codes.size(), 1u);
  EXPECT_EQ(g_codes[0], std::make_pair(std::uint16_t{FN_TBN_TOP}, b));
  g_codes.clear();
  lay_out();
  FN_ToolBarLayoutBar(tb_, g(a)->window, 0);
  EXPECT_TRUE(g_codes.empty()) << "groups already apart stay where they are";
}

TEST_F(Docked, AGroupAttachedToAFullRowOpensANewLastRow) {
  plain_frame();
  const std::uint16_t wide = group(FN_TB_TOP, 0, 0, 20);
  lay_out();
  // Twenty buttons end at 10 + 20 * 23 + 3 = 473, beyond the 400 pixels of the frame. This is
  // checked before the next group is made, as the test means nothing unless row 0 is full.
  ASSERT_GE(g(wide)->pos->rect.right, 400);
  const std::uint16_t late = group(FN_TB_TOP, 0, 0, 1, 1);
  // Row 0 was asked for, but row 1 is already set here, before the next lay_out: the row is chosen
  // when the group is attached, not when the bar is laid out.
  EXPECT_EQ(g(late)->pos->row, 1);
  EXPECT_EQ(g(late)->pos->offset, 0);
  lay_out();
  EXPECT_EQ(first(late)->y, 26 + 3) << "the second row";
  EXPECT_EQ(g(late)->window, g(wide)->window) << "one bar per side";
  kvp::gdi::Rect bar{};
  usr::get_client_rect(g(wide)->window, &bar);
  EXPECT_EQ(bar.bottom, 2 * 26);
}

TEST_F(Docked, ARightToLeftFramePlacesTheFirstItemAtTheRight) {
  plain_frame(kvp::WS_EX_RIGHT);
  const std::uint16_t a = group(FN_TB_TOP, 0, 0, 2);
  lay_out();
  kvp::gdi::Rect bar{};
  usr::get_client_rect(g(a)->window, &bar);
  const std::int32_t w = bar.right;
  // Places are mirrored but x is still the left edge of an item. With a bar 400 wide the first
  // button is at 367, the second at 344, and the group spans 341 to 400.
  EXPECT_EQ(first(a)->x, w - 10 - 23);
  // Continues from the cursor that first(a) set just above, so the two calls must stay in this
  // order.
  auto* second = static_cast<fn_toolitem*>(shlist_get_next(g(a)->items));
  EXPECT_EQ(second->x, w - 10 - 2 * 23);
  EXPECT_EQ(g(a)->pos->rect.right, w);
  EXPECT_EQ(g(a)->pos->rect.left, w - 10 - 2 * 23 - 3);
}

TEST_F(Docked, AMainWindowGivesItsToolbarsRoomByRowsAndByGroups) {
  // dw and dh are the growth expected of the window. A row is 26 high in a horizontal bar and 27
  // wide in a vertical one. Top and left count distinct rows; right and bottom count groups, so
  // two groups in row 0 give 54 or 52.
  struct Case {
    std::uint16_t side;
    std::int32_t rows[2];
    std::int32_t dw, dh;
  } cases[] = {
      {FN_TB_TOP, {0, 0}, 0, 26},      // two top groups, one row: one row height
      {FN_TB_TOP, {0, 1}, 0, 52},      // two rows
      {FN_TB_RIGHT, {0, 0}, 54, 0},    // two right groups count twice even in one row
      {FN_TB_LEFT, {0, 0}, 27, 0},
      {FN_TB_BOTTOM, {0, 0}, 0, 52},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    CTLDATA* r = script_window(FN_KIND_MAIN);
    std::uint16_t* slots = kvvm::toolbars::window_slots(r);
    ASSERT_NE(slots, nullptr);
    slots[0] = group(c.side, c.rows[0], 0, 1, 0);
    // Offset 200 keeps the two one-button groups, each 36 pixels long, clear of each other, so
    // sharing a row does not push either of them.
    slots[1] = group(c.side, c.rows[1], 200, 1, 1);
    HWND child = make(u"TbDockPlain", window_, 5, 5);
    kvp::gdi::Rect before{}, after{}, childBefore{}, childAfter{};
    usr::get_window_rect(window_, &before);
    usr::get_window_rect(child, &childBefore);
    FN_ToolBarLayout(s_, &object_, window_, 1, 0);
    usr::get_window_rect(window_, &after);
    usr::get_window_rect(child, &childAfter);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left + c.dw);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top + c.dh);
    // Room on the left or top is taken in front of the children, so they move by it. On the right
    // or bottom the window grows past them and they stay.
    const std::int32_t shiftX = c.side == FN_TB_LEFT ? 27 : 0;
    const std::int32_t shiftY = c.side == FN_TB_TOP ? c.dh : 0;
    EXPECT_EQ(childAfter.left - childBefore.left, shiftX);
    EXPECT_EQ(childAfter.top - childBefore.top, shiftY);
    // Direction -1 undoes what direction 1 did, so the width must return to its first value.
    FN_ToolBarLayout(s_, &object_, window_, -1, 0);
    usr::get_window_rect(window_, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left) << "given back";
    FN_ToolBarUninit(tb_);
    // Each case builds its own window and manager. Clearing the pointer keeps TearDown from ending
    // the last manager again.
    tb_ = nullptr;
  }
}

TEST_F(Docked, AMaximisedWindowIsMaximisedAgainAndAHiddenToolbarTakesNoRoom) {
  CTLDATA* r = script_window(FN_KIND_MAIN);
  kvvm::toolbars::window_slots(r)[0] = group(FN_TB_TOP, 0, 0, 1);
  usr::show_window(window_, kvp::SW_MAXIMIZE);
  kvp::gdi::Rect before{}, after{};
  usr::get_window_rect(window_, &before);
  // In a restored window this top group would add 26 to the height; maximised, the window must
  // keep both its size and its maximised state.
  FN_ToolBarLayout(s_, &object_, window_, 1, 0);
  usr::get_window_rect(window_, &after);
  EXPECT_TRUE(usr::is_zoomed(window_));
  EXPECT_EQ(after.right - after.left, before.right - before.left);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
  usr::show_window(window_, kvp::SW_RESTORE);
  // Only the window's attribute changes; the group itself is still marked visible. The attribute
  // alone must therefore be enough to stop the window from growing.
  object_.boolean(33, false);
  usr::get_window_rect(window_, &before);
  FN_ToolBarLayout(s_, &object_, window_, 1, 0);
  usr::get_window_rect(window_, &after);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top) << "toolbarvisible false: nothing";
}

TEST_F(Docked, ThePositionQueriesAnswerForFramesAndSheetsOnly) {
  CTLDATA* r = script_window(FN_KIND_MAIN);
  kvvm::toolbars::window_slots(r)[0] = group(FN_TB_TOP, 0, 0, 1);
  // Marker values: a query that answers 0 must leave its outputs alone, so any change to them
  // would show.
  std::int32_t visible = 7, side = 7, row = 7, offset = 7;
  const char16_t* title = u"kept";
  kvp::gdi::Rect rect{1, 2, 3, 4};
  EXPECT_EQ(FN_ToolBarGetInfo(s_, window_, 0, &visible, &side, &title), 0);
  EXPECT_EQ(FN_ToolBarGetFixedPos(s_, window_, 0, &row, &offset), 0);
  EXPECT_EQ(FN_ToolBarGetFloatRect(s_, window_, 0, &rect), 0);
  EXPECT_EQ(visible, 7);
  EXPECT_EQ(side, 7);
  EXPECT_EQ(row, 7);
  EXPECT_EQ(std::u16string(title), u"kept");
  EXPECT_EQ(rect.left, 1);
  // script_window overwrites tb_, so the first manager has to be ended before the second window is
  // made.
  FN_ToolBarUninit(tb_);
  tb_ = nullptr;
  CTLDATA* frame = script_window(FN_KIND_FRAME);
  const std::uint16_t id = group(FN_TB_LEFT, 0, 0, 1);
  kvvm::toolbars::window_slots(frame)[0] = id;
  FN_ToolGroupSetCaption(tb_, id, u"Tools");
  EXPECT_EQ(FN_ToolBarGetInfo(s_, window_, 0, &visible, &side, &title), 1);
  EXPECT_EQ(visible, 1);
  EXPECT_EQ(side, FN_TB_LEFT);
  EXPECT_EQ(std::u16string(title), u"Tools");
  EXPECT_EQ(FN_ToolBarGetInfo(s_, window_, 1, &visible, &side, &title), 0) << "empty slot";
  EXPECT_EQ(FN_ToolBarGetInfo(s_, window_, 16, &visible, &side, &title), 0) << "index beyond 15";
  EXPECT_EQ(FN_ToolBarGetFixedPos(s_, window_, 0, &row, &offset), 1);
  // The marker 7 has become 0, which shows that the successful query really wrote the row.
  EXPECT_EQ(row, 0);
}

TEST_F(Docked, AControlItemIsAButtonInAVerticalBarAndAControlAgainOnTop) {
  plain_frame();
  const std::uint16_t id = group(FN_TB_LEFT, 0, 0, 1);
  fn_toolctlinfo info{};
  info.kind = 1;
  info.id = 77;
  info.className = u"TbDockPlain";
  info.style = kvp::WS_VISIBLE;
  info.width = 80;
  info.height = 20;
  fn_toolitem* item = FN_ToolItemAddControl(tb_, id, &info, u"Find");
  ASSERT_NE(item, nullptr);
  ASSERT_NE(item->control, nullptr);
  lay_out();
  // In a vertical bar the control window is hidden and the item takes the size of a button, 23 by
  // 22, instead of the 80 by 20 it asked for.
  EXPECT_FALSE(usr::is_window_visible(item->control));
  EXPECT_EQ(item->width, 23);
  EXPECT_EQ(item->height, 22);
  EXPECT_EQ(item->hasArrow, 0) << "not placed as a window";
  // The move alone does not give the item its new place; the lay_out after it does, bringing back
  // the control window and its own width.
  FN_ToolGroupMove(tb_, id, FN_TB_TOP);
  lay_out();
  EXPECT_EQ(g(id)->pos->alignment, FN_TB_TOP);
  EXPECT_TRUE(usr::is_window_visible(item->control));
  EXPECT_EQ(item->hasArrow, 1);
  EXPECT_EQ(item->width, 80);
  EXPECT_EQ(item->x, 10 + 23 + 6) << "6 pixels after a button";
  kvp::gdi::Rect c{};
  usr::get_window_rect(item->control, &c);
  // The control's rectangle is in screen coordinates while item places are relative to the bar.
  // The bar is read from the group again because the move to the top gave it another window.
  kvp::usr::Point p{c.left, c.top};
  usr::screen_to_client(g(id)->window, &p);
  EXPECT_EQ(p.x, item->x);
  EXPECT_EQ(p.y, 1 + 13 - item->controlOffset) << "centred on the row";
}

TEST_F(Docked, ShowAllHidesAndRestoresEveryToolbarHoweverMany) {
  plain_frame();
  std::vector<std::uint16_t> ids;
  // Even numbers float and odd ones go to top rows 1, 3 and 5, so the three docked groups share
  // one bar window while each floating one has its own.
  for (std::uint16_t n = 0; n < 6; ++n) ids.push_back(group(n % 2 ? FN_TB_TOP : FN_TB_FLOAT, n, 0, 1, n));
  lay_out();
  for (std::uint16_t id : ids) ASSERT_TRUE(usr::is_window_visible(g(id)->window));
  FN_ToolBarShowAll(tb_, 0);
  // Holds both for a hidden window and for a group left without one, since a null handle is not
  // visible either.
  for (std::uint16_t id : ids) EXPECT_FALSE(usr::is_window_visible(g(id)->window));
  // Counts toolbars, not windows: six, although the three on top share a bar.
  EXPECT_EQ(tb_->hiddenCount, 6);
  FN_ToolBarShowAll(tb_, 1);
  for (std::uint16_t id : ids) EXPECT_TRUE(usr::is_window_visible(g(id)->window)) << id;
  EXPECT_EQ(tb_->hiddenCount, 0);
}

TEST_F(Docked, HidingTheLastGroupOfASideDestroysItsBarAndShowingMakesANewOne) {
  plain_frame();
  const std::uint16_t id = group(FN_TB_BOTTOM, 0, 0, 2);
  // Kept aside because the group's own window field is null once it is hidden, and the old handle
  // is needed to see that the bar is gone.
  HWND bar = g(id)->window;
  ASSERT_NE(bar, nullptr);
  g_codes.clear();
  FN_ToolGroupToggle(tb_, g(id), 8);
  EXPECT_EQ(g(id)->window, nullptr);
  EXPECT_FALSE(usr::is_window(bar));
  FN_ToolGroupToggle(tb_, g(id), 8);
  ASSERT_NE(g(id)->window, nullptr);
  EXPECT_EQ(g(id)->pos->visible, 1);
  ASSERT_EQ(g_codes.size(), 2u);
  EXPECT_EQ(g_codes[0].first, FN_TBN_HIDDEN);
  EXPECT_EQ(g_codes[1].first, FN_TBN_SHOWN);
}

TEST_F(Docked, ANotificationWritesTheFirstToolbarsPlaceBackIntoItsWindow) {
  CTLDATA* r = script_window(FN_KIND_MAIN);
  const std::uint16_t id = group(FN_TB_RIGHT, 0, 0, 1);
  kvvm::toolbars::window_slots(r)[0] = id;
  // Field 34 holds the alignment. It is given a value beforehand and must read FN_TB_RIGHT after
  // the notification, the side where the group in slot 0 is docked.
  object_.integer(34, 1);
  FN_ToolBarNotify(g(id)->window, FN_TBN_RIGHT, id);
  EXPECT_EQ(object_.int_at(34), FN_TB_RIGHT);
  EXPECT_EQ(object_.int_at(33), 1);
  EXPECT_TRUE(object_.written(37));
}

TEST_F(Docked, TheOffsetsOfAWindowCountTheVisibleRowsOfItsSlots) {
  CTLDATA* r = script_window(FN_KIND_MAIN);
  std::uint16_t* slots = kvvm::toolbars::window_slots(r);
  slots[0] = group(FN_TB_TOP, 0, 0, 1, 0);
  slots[1] = group(FN_TB_TOP, 0, 100, 1, 1);
  slots[2] = group(FN_TB_TOP, 1, 0, 1, 2);
  slots[3] = group(FN_TB_LEFT, 0, 0, 1, 3);
  std::int32_t x = -1, y = -1;
  FN_ToolBarGetOffsets(tb_, window_, &x, &y);
  // One left row gives 27. On top, slots 0 and 1 share row 0 and slot 2 adds row 1, so three
  // groups make two rows, 52. No lay_out is needed before asking.
  EXPECT_EQ(x, 27);
  EXPECT_EQ(y, 52);
}

TEST_F(Docked, AFrameLosesARowWhenItsOnlyToolbarOfThatRowFloatsAndGainsOneBack) {
  script_window(FN_KIND_MAIN);
  const std::uint16_t id = group(FN_TB_TOP, 0, 0, 1);
  HWND child = make(u"TbDockPlain", window_, 5, 40);
  kvp::gdi::Rect before{}, after{}, childBefore{}, childAfter{};
  usr::get_window_rect(window_, &before);
  usr::get_window_rect(child, &childBefore);
  // Dropped as a floating toolbar.
  FN_FloatBarAttach(tb_, g(id), FN_FloatBarCreate(tb_, g(id)));
  ASSERT_EQ(g(id)->pos->alignment, FN_TB_FLOAT);
  usr::get_window_rect(window_, &after);
  usr::get_window_rect(child, &childAfter);
  EXPECT_EQ(after.bottom - after.top, before.bottom - before.top - 26) << "the top row went";
  EXPECT_EQ(childAfter.top, childBefore.top - 26);
  // Directly: a row that a toolbar opens on the left.
  usr::get_window_rect(window_, &before);
  // Only the frame is adjusted: the group stays floating while the call describes a move to left
  // row 0. The sizes are measured afresh above, since the first step already changed them.
  FN_ToolBarAdjustFrame(window_, g(id)->window, FN_TB_FLOAT, FN_TB_LEFT, 0, 0);
  usr::get_window_rect(window_, &after);
  EXPECT_EQ(after.right - after.left, before.right - before.left + 27);
}

// The window layer's attribute updates reach the toolbar manager: the
// window's toolbaralignment moves its first toolbar, toolbarvisible hides
// its toolbars and gives back their room, toolbarx.. moves a floating one.
TEST_F(Docked, TheWindowsToolbarAttributesReachItsToolbars) {
  CTLDATA* r = script_window(FN_KIND_MAIN);
  const std::uint16_t id = group(FN_TB_TOP, 0, 0, 1);
  kvvm::toolbars::window_slots(r)[0] = id;
  const kvvm::fn::FieldSeams& field = kvvm::fn::default_field_seams();
  field.window_toolbar_align(s_, r, FN_TB_LEFT);
  EXPECT_EQ(g(id)->pos->alignment, FN_TB_LEFT);
  // Measured after the move to the left, so the difference covers hiding alone.
  kvp::gdi::Rect before{}, after{};
  usr::get_window_rect(window_, &before);
  field.window_toolbar_show(s_, r, false);
  usr::get_window_rect(window_, &after);
  EXPECT_EQ(g(id)->pos->visible, 0);
  EXPECT_EQ(after.right - after.left, before.right - before.left - 27) << "the left row's room given back";
  // Given as left, top, right, bottom, so the size is 100 by 200 units. The stored floatRect keeps
  // width and height instead, hence 200 and not 220 in its last element, converted with the
  // vertical unit.
  const kvp::gdi::Rect place{10, 20, 110, 220};
  // The toolbar is docked on the left and hidden when this is called, yet its floating place is
  // still updated.
  field.window_toolbar_move(s_, r, &place);
  EXPECT_EQ(g(id)->pos->floatRect[0], FN_ConvertUnits(10, FN_XUNITSTOPIXELS));
  EXPECT_EQ(g(id)->pos->floatRect[3], FN_ConvertUnits(200, FN_YUNITSTOPIXELS));
}

}  // namespace
