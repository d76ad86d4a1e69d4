/*
 * Drives the check-list control through window messages alone and reads its state back the same
 * way. The fixture builds a parent and a four-item list for each test, and the parent's handler
 * gathers the code of each WM_NOTIFY in notes_. Tests set up a selection, then click or press
 * Space, then compare the checks and the gathered codes. Since notes_ grows through a whole test,
 * a later count includes the earlier notifications, and the steps within a test depend on their
 * order.
 */
#include "base/controls/checklist/checklist.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/controls/kvcontrols.h"
#include "platform/user/controls/controls.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;

class CheckList : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    // Registers the class only when the lookup fails, so a class left registered by an earlier
    // test is used again.
    if (!usr::get_class_info(nullptr, u"KVCheckList32_100", &wc)) {
      ASSERT_TRUE(kvshared::checklist::KVCheckList_Register());
    }
    kvp::testing::register_test_class(u"CheckParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"CheckParent", u"", kvp::WS_OVERLAPPED, 0, 0, 300, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    // The handler captures this, so the parent window must not outlive the fixture; TearDown
    // destroys it first.
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                     kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m == kvp::WM_NOTIFY) notes_.push_back(reinterpret_cast<const kvp::NmHdr*>(lp)->code);
      return std::nullopt;
    });
    list_ = usr::create_window(0, u"KVCheckList32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 200, 200,
                               parent_, reinterpret_cast<kvp::HMENU>(5), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
    for (const char16_t* s : {u"one", u"two", u"three", u"four"}) {
      usr::send_message(list_, kvp::LB_ADDSTRING, 0, reinterpret_cast<kvp::LPARAM>(s));
    }
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  kvp::LRESULT check(int i) { return usr::send_message(list_, KVCLM_GETCHECK, static_cast<kvp::WPARAM>(i), 0); }
  // The item's rectangle supplies y while the caller supplies x, the coordinate that decides
  // between box and text. With an item top of 16, click(13, 1) sends y 18 in the high word and x
  // 13 in the low word.
  void click(int x, int item) {
    kvp::gdi::Rect r{};
    usr::send_message(list_, kvp::LB_GETITEMRECT, static_cast<kvp::WPARAM>(item), reinterpret_cast<kvp::LPARAM>(&r));
    const kvp::LPARAM at = (static_cast<kvp::LPARAM>(r.top + 2) << 16) | static_cast<std::uint16_t>(x);
    usr::send_message(list_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at);
    usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at);
  }
  kvp::HWND parent_ = nullptr, list_ = nullptr;
  std::vector<std::uint32_t> notes_;
};

TEST_F(CheckList, ClicksOnTheBoxToggleAndSelectionsShareTheCheck) {
  // x 13 is on the box: it toggles and leaves the selection alone.
  click(13, 1);
  EXPECT_EQ(check(1), 1);
  EXPECT_EQ(usr::send_message(list_, kvp::LB_GETSEL, 1, 0), 0);
  EXPECT_EQ(notes_, std::vector<std::uint32_t>{KVCLN_CHECKCHANGED});
  // x 14 is on the text: a plain list-box click that selects.
  click(14, 2);
  EXPECT_EQ(check(2), 0);
  EXPECT_GT(usr::send_message(list_, kvp::LB_GETSEL, 2, 0), 0);
  EXPECT_EQ(notes_.size(), 1u);
  // Three selected items take the new check of the clicked one.
  for (int i : {0, 1, 2}) usr::send_message(list_, kvp::LB_SETSEL, 1, i);
  click(5, 1);  // item 1 was checked: all three become unchecked
  EXPECT_EQ(check(0), 0);
  EXPECT_EQ(check(1), 0);
  EXPECT_EQ(check(2), 0);
  click(5, 0);
  // The click turned item 0 from unchecked to checked, and the other two selected items followed;
  // item 3 is not selected and stays as it was.
  for (int i : {0, 1, 2}) EXPECT_EQ(check(i), 1);
  EXPECT_EQ(check(3), 0);
  EXPECT_EQ(notes_.size(), 3u);
}

TEST_F(CheckList, SpaceItemDataAndBadIndexes) {
  usr::send_message(list_, kvp::LB_SETSEL, 1, 0);
  usr::send_message(list_, kvp::LB_SETSEL, 1, 1);
  usr::send_message(list_, KVCLM_SETCHECK, 1, 1);  // mixed: one checked
  EXPECT_TRUE(notes_.empty());                      // setting a check notifies nothing
  usr::send_message(list_, kvp::WM_KEYDOWN, kvp::VK_SPACE, 0);
  // With item 1 checked and item 0 not, Space unchecks both; the next press, from an even state,
  // checks both.
  EXPECT_EQ(check(0), 0);
  EXPECT_EQ(check(1), 0);
  usr::send_message(list_, kvp::WM_KEYDOWN, kvp::VK_SPACE, 0);
  EXPECT_EQ(check(0), 1);
  EXPECT_EQ(check(1), 1);
  EXPECT_EQ(notes_, (std::vector<std::uint32_t>{KVCLN_CHECKCHANGED, KVCLN_CHECKCHANGED}));

  EXPECT_EQ(usr::send_message(list_, kvp::LB_SETITEMDATA, 2, 5), 0);
  EXPECT_EQ(usr::send_message(list_, kvp::LB_GETITEMDATA, 2, 0), 5);
  // The list holds items 0 to 3, so index 9 must give LB_ERR for the item data and for both check
  // messages.
  EXPECT_EQ(usr::send_message(list_, kvp::LB_GETITEMDATA, 9, 0), kvp::LB_ERR);
  EXPECT_EQ(usr::send_message(list_, KVCLM_GETCHECK, 9, 0), kvp::LB_ERR);
  EXPECT_EQ(usr::send_message(list_, KVCLM_SETCHECK, 9, 1), kvp::LB_ERR);
  // Deleting frees the record even when the owner does not reflect WM_DELETEITEM.
  usr::send_message(list_, kvp::LB_DELETESTRING, 0, 0);
  // Item 2 moved down to index 1 when item 0 was deleted, and its data 5 must have moved with it.
  EXPECT_EQ(usr::send_message(list_, kvp::LB_GETITEMDATA, 1, 0), 5);
  usr::send_message(list_, kvp::LB_RESETCONTENT, 0, 0);
  EXPECT_EQ(usr::send_message(list_, kvp::LB_GETCOUNT, 0, 0), 0);
}

}  // namespace
