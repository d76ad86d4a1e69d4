// The list view's keyboard, mouse, selection and label editing.
#include <gtest/gtest.h>

#include "base/controls/listview/listview_fixture.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"

namespace {

using namespace lvtest;

// Sends mouse, character and key messages straight to a list view and checks selection, focus,
// scroll position and notifications afterwards. The tests build their control with rows() or
// make(), then aim at item labels through the click helpers, so no test depends on a fixed row
// height. Notifications gather in notes_, which a test clears before the step it wants to count,
// and refuse_ holds the answers by which the parent turns a change down. Tests that rely on
// elapsed time create the virtual clock before the control and move it by hand.
constexpr std::uint32_t kReport = 1, kEditLabels = 0x200;

class ListViewInput : public ListViewTest {
 protected:
  // A report view of `n` rows "row 0".. in one wide column.
  void rows(std::int32_t n, std::uint32_t style = 0, std::int32_t height = 200) {
    // The 200 pixel column in a 300 pixel control leaves bare space on the right, which the
    // marquee test needs for its press at x 250.
    make(kReport | kvp::WS_VSCROLL | style, 300, height);
    column(0, 200);
    for (std::int32_t i = 0; i < n; ++i) add((u"row " + number(i)).c_str());
    usr::update_window(list_);
  }
  // Takes a point 4 pixels inside the label's left edge and halfway down, so a label from y 20 to
  // 37 gives y 28.
  gdi::Point label_point(std::int32_t item) {
    const gdi::Rect r = rect(item, 2);
    return {r.left + 4, (r.top + r.bottom) / 2};
  }
  // Sends the button-down message alone, so a test can look at the selection before release()
  // completes the click.
  void press(std::int32_t item, std::uint32_t message = kvp::WM_LBUTTONDOWN) {
    const gdi::Point p = label_point(item);
    usr::send_message(list_, message, kvp::MK_LBUTTON, at(p.x, p.y));
  }
  void release(std::int32_t item) {
    const gdi::Point p = label_point(item);
    usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at(p.x, p.y));
  }
  void click(std::int32_t item) {
    press(item);
    release(item);
  }
  bool selected(std::int32_t item) { return (state(item) & kvp::LVIS_SELECTED) != 0; }
};

TEST_F(ListViewInput, ASlowSecondClickEditsTheLabelAndADoubleClickDoesNot) {
  kvp::testing::VirtualClock clock;
  rows(3, kEditLabels);
  click(1);  // focuses the item: this click is consumed
  kvp::testing::advance_and_pump(600);
  EXPECT_EQ(send(LVM_GETEDITCONTROL), 0);
  click(1);  // a slow second click
  // At 400 ms after the second click the edit is still pending; the 200 ms below bring the total
  // to 600, by which time it must be open.
  kvp::testing::advance_and_pump(400);
  EXPECT_EQ(send(LVM_GETEDITCONTROL), 0);
  kvp::testing::advance_and_pump(200);
  auto* edit = reinterpret_cast<kvp::HWND>(send(LVM_GETEDITCONTROL));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(count(LVN_BEGINLABELEDITW), 1);
  EXPECT_EQ(usr::get_window_text(edit), u"row 1");
  usr::set_window_text(edit, u"renamed");
  // Cleared so that the count below covers the end of the edit and not its start.
  notes_.clear();
  usr::send_message(list_, kvp::WM_CANCELMODE, 0, 0);
  EXPECT_EQ(send(LVM_GETEDITCONTROL), 0);
  ASSERT_EQ(count(LVN_ENDLABELEDITW), 1);
  for (const Note& n : notes_) {
    if (n.code == LVN_ENDLABELEDITW) {
      EXPECT_EQ(n.text, u"renamed");
    }
  }

  // A double click: the first click arms the timer, the double click ends it.
  notes_.clear();
  click(1);
  press(1, kvp::WM_LBUTTONDBLCLK);
  release(1);
  // 700 ms outlast the 600 ms that opened the edit above, so a timer left running would show here.
  kvp::testing::advance_and_pump(700);
  EXPECT_EQ(count(kvp::NM_DBLCLK), 1);
  EXPECT_EQ(send(LVM_GETEDITCONTROL), 0);
  EXPECT_EQ(count(LVN_BEGINLABELEDITW), 0);

  // The parent can refuse an edit.
  refuse_[LVN_BEGINLABELEDITW] = 1;
  EXPECT_EQ(send(LVM_EDITLABELW, 0), 0);
  EXPECT_EQ(send(LVM_GETEDITCONTROL), 0);
  EXPECT_EQ(send(LVM_EDITLABELW, 7), 0);
}

TEST_F(ListViewInput, ControlClickTogglesAtButtonUpAndShiftClickSelectsARange) {
  rows(6);
  click(0);
  // press() passes only MK_LBUTTON in its message, so the control has to learn of the Control key
  // from the key state.
  kvp::testing::key_down(kvp::VK_CONTROL);
  kvp::testing::pump();
  click(2);
  EXPECT_TRUE(selected(0));
  EXPECT_TRUE(selected(2));
  press(0);
  EXPECT_TRUE(selected(0));  // not yet: it turns at button up
  release(0);
  kvp::testing::key_up(kvp::VK_CONTROL);
  kvp::testing::pump();
  EXPECT_FALSE(selected(0));
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(state(0) & kvp::LVIS_FOCUSED, kvp::LVIS_FOCUSED);
  EXPECT_TRUE(selected(2));

  kvp::testing::key_down(kvp::VK_SHIFT);
  kvp::testing::pump();
  click(3);  // from the focused item 0 (the anchor) to 3
  kvp::testing::key_up(kvp::VK_SHIFT);
  kvp::testing::pump();
  // The range replaces the earlier selection: 0 to 3 are on, including 0, which was just toggled
  // off, and 4 and 5 stay off.
  for (std::int32_t i = 0; i < 6; ++i) EXPECT_EQ(selected(i), i <= 3) << i;
  EXPECT_EQ(send(0x1032), 4);  // LVM_GETSELECTEDCOUNT
}

TEST_F(ListViewInput, AMoveOfFivePixelsStartsOneDragAndNoToggle) {
  rows(3);
  const gdi::Point p = label_point(1);
  // Runs the same gesture on both sides of the threshold: 4 pixels must still count as a click, 5
  // as a drag.
  for (const auto& [move, drags] : {std::pair{4, 0}, std::pair{5, 1}}) {
    // A plain click on item 0 drops item 1 from the selection, so the second round does not
    // inherit the toggle of the first.
    click(0);
    notes_.clear();
    kvp::testing::key_down(kvp::VK_CONTROL);
  kvp::testing::pump();
    usr::send_message(list_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON | kvp::MK_CONTROL, at(p.x, p.y));
    usr::send_message(list_, kvp::WM_MOUSEMOVE, kvp::MK_LBUTTON, at(p.x + move, p.y));
    // A second move beyond the threshold must not report the drag again.
    usr::send_message(list_, kvp::WM_MOUSEMOVE, kvp::MK_LBUTTON, at(p.x + move, p.y - move));
    usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at(p.x + move, p.y));
    kvp::testing::key_up(kvp::VK_CONTROL);
  kvp::testing::pump();
    EXPECT_EQ(count(LVN_BEGINDRAG), drags) << move;
    EXPECT_EQ(selected(1), drags == 0) << move;  // a drag cancels the control-click toggle
  }
}

TEST_F(ListViewInput, TheMarqueeSelectsWhatItTouchesAndDeselectsWhenItShrinks) {
  rows(5);
  const gdi::Rect r0 = rect(0, 2), r2 = rect(2, 2);
  const std::int32_t x = 250;  // right of every label: empty space
  usr::send_message(list_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(x, r0.top + 2));
  // The rectangle now runs from 2 pixels into row 0 to 3 pixels into row 2, so it touches rows 0,
  // 1 and 2.
  usr::send_message(list_, kvp::WM_MOUSEMOVE, kvp::MK_LBUTTON, at(r0.left + 5, r2.top + 3));
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(selected(i), i <= 2) << i;
  usr::send_message(list_, kvp::WM_MOUSEMOVE, kvp::MK_LBUTTON, at(r0.left + 5, r0.bottom - 2));
  for (std::int32_t i = 0; i < 5; ++i) EXPECT_EQ(selected(i), i == 0) << i;
  usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at(r0.left + 5, r0.bottom - 2));
  EXPECT_TRUE(selected(0));
  // A press on empty space starts afresh.
  usr::send_message(list_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(x, r0.top + 2));
  usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at(x, r0.top + 2));
  EXPECT_EQ(send(0x1032), 0);
}

TEST_F(ListViewInput, TypingExtendsTheSearchWithinTwoSeconds) {
  kvp::testing::VirtualClock clock;
  make(kReport, 300, 200);
  column(0, 200);
  // The order matters: "a" stops at "apple", "ab" must pass it and match "Abc" whatever the case,
  // and two items begin with "b".
  for (const char16_t* t : {u"apple", u"Abc", u"banana", u"bob"}) add(t);
  usr::send_message(list_, kvp::WM_CHAR, u'a', 0);
  EXPECT_EQ(focused(), 0);
  usr::send_message(list_, kvp::WM_CHAR, u'b', 0);
  EXPECT_EQ(focused(), 1);  // "ab"
  EXPECT_TRUE(selected(1));
  EXPECT_FALSE(selected(0));
  char16_t s[8] = {};
  EXPECT_EQ(send(LVM_GETISEARCHSTRINGW, 0, s), 2);
  EXPECT_EQ(std::u16string(s), u"ab");
  kvp::testing::advance_and_pump(2100);
  EXPECT_EQ(send(LVM_GETISEARCHSTRINGW, 0, s), 0);
  usr::send_message(list_, kvp::WM_CHAR, u'b', 0);
  EXPECT_EQ(focused(), 2);  // a new search: the next item that begins with "b"
  kvp::testing::advance_and_pump(2100);
  // The focus is on "banana" now, so a fresh "b" has to start after it and find "bob".
  usr::send_message(list_, kvp::WM_CHAR, u'b', 0);
  EXPECT_EQ(focused(), 3);
}

TEST_F(ListViewInput, ARefusedChangeKeepsTheStateButTheFocusHasMoved) {
  rows(4);
  click(0);
  refuse_[kvp::LVN_ITEMCHANGING] = 1;
  notes_.clear();
  click(2);
  EXPECT_EQ(count(kvp::LVN_ITEMCHANGED), 0);
  EXPECT_EQ(state(2) & (kvp::LVIS_SELECTED | kvp::LVIS_FOCUSED), 0u);
  // Lifts the refusal, or the arrow key's own change would be turned down too.
  refuse_.clear();
  usr::send_message(list_, kvp::WM_KEYDOWN, kvp::VK_DOWN, 0);  // from the focused index, 2
  EXPECT_EQ(focused(), 3);
  EXPECT_TRUE(selected(3));
}

TEST_F(ListViewInput, HomeEndAndPagesWalkTheRows) {
  rows(40);
  const std::int32_t page = static_cast<std::int32_t>(send(LVM_GETCOUNTPERPAGE));  // whole rows shown
  ASSERT_GT(page, 2);
  click(0);
  const auto key = [&](std::int32_t vk) { usr::send_message(list_, kvp::WM_KEYDOWN, static_cast<kvp::WPARAM>(vk), 0); };
  key(kvp::VK_NEXT);
  EXPECT_EQ(focused(), page - 1);  // the last fully visible row
  EXPECT_EQ(vpos(), 0);
  // With a page of 10 the focus goes from row 9 to row 19, and the view scrolls by 10 rows to show
  // rows 10 to 19.
  key(kvp::VK_NEXT);
  EXPECT_EQ(focused(), 2 * page - 1);  // then a page further, scrolled into view
  EXPECT_EQ(vpos(), page * row_height());
  key(kvp::VK_END);
  EXPECT_EQ(focused(), 39);
  key(kvp::VK_HOME);
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(vpos(), 0);
  key(kvp::VK_UP);
  EXPECT_EQ(focused(), 0);  // no wrapping round to the last row
  notes_.clear();
  key(kvp::VK_DOWN);
  EXPECT_EQ(focused(), 1);
  EXPECT_EQ(count(LVN_KEYDOWN), 1);
  EXPECT_EQ(send(0x1032), 1);
}

}  // namespace
