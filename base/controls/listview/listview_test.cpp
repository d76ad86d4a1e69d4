/*
 * Checks the list view through its messages, its exported procedure and its exported sort
 * function. The fixture builds a parent that stores the code of each notification in codes_ and
 * supplies text for items that have none, plus a report-style list under it. The first test
 * follows items from insertion through sorting to destruction, and the second alternates between
 * two lists and two threads. Tests clear codes_ before the step whose notifications they compare.
 */
#include "base/controls/listview/listview.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;

// The list view's messages over its items, with the parent's notifications.
class ListViewWindow : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    usr::WindowClass wc{};
    if (!usr::get_class_info(nullptr, u"KVListView32_100", &wc)) {
      ASSERT_EQ(KVListView_Register(nullptr), 1);
    }
    kvp::testing::register_test_class(u"ListParent", kvp::testing::handler_proc);
    parent_ = usr::create_window(0, u"ListParent", u"", kvp::WS_OVERLAPPED, 0, 0, 400, 300, nullptr, nullptr, nullptr,
                                 nullptr);
    kvp::testing::set_window_handler(parent_, [this](kvp::HWND, std::uint32_t m, kvp::WPARAM,
                                                     kvp::LPARAM lp) -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_NOTIFY) return std::nullopt;
      const auto* h = reinterpret_cast<const kvp::NmHdr*>(lp);
      codes_.push_back(h->code);
      if (h->code == kvp::LVN_GETDISPINFOW) {
        auto* info = reinterpret_cast<kvp::NmLvDispInfo*>(lp);
        // One character is made from the index, so the answer is a readable number for items 0 to
        // 9.
        const std::u16string text = u"row " + std::u16string(1, static_cast<char16_t>(u'0' + info->item.iItem));
        std::copy(text.begin(), text.end() + 1, info->item.pszText);
      }
      return 0;
    });
    list_ = usr::create_window(0, u"KVListView32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | 1 /* report */, 0, 0,
                               300, 200, parent_, reinterpret_cast<kvp::HMENU>(9), nullptr, nullptr);
    ASSERT_NE(list_, nullptr);
  }
  void TearDown() override {
    usr::destroy_window(parent_);
    WindowTest::TearDown();
  }
  // A null text leaves LVIF_TEXT out of the mask, so the item has no text of its own and the list
  // asks the parent for it.
  std::int32_t insert(std::int32_t at, const char16_t* text, kvp::LPARAM value) {
    kvp::LvItem it{};
    it.mask = (text ? kvp::LVIF_TEXT : 0) | kvp::LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<char16_t*>(text);
    it.lParam = value;
    return static_cast<std::int32_t>(usr::send_message(list_, 0x104D, 0, reinterpret_cast<kvp::LPARAM>(&it)));
  }
  // Reads through a 64-character buffer that starts zeroed, so a request the list does not answer
  // yields an empty string.
  std::u16string text(std::int32_t item, std::int32_t sub = 0) {
    char16_t buf[64] = {};
    kvp::LvItem it{};
    it.iSubItem = sub;
    it.pszText = buf;
    it.cchTextMax = 64;
    usr::send_message(list_, 0x1073, static_cast<kvp::WPARAM>(item), reinterpret_cast<kvp::LPARAM>(&it));
    return buf;
  }
  kvp::HWND parent_ = nullptr, list_ = nullptr;
  std::vector<std::uint32_t> codes_;
};

TEST_F(ListViewWindow, ItemsTextsAndNotifications) {
  EXPECT_EQ(insert(0, u"b", 2), 0);
  EXPECT_EQ(insert(1, nullptr, 1), 1);
  // With two items in place index 5 lies past the end; the insert is refused and the count below
  // stays 2.
  EXPECT_EQ(insert(5, u"x", 0), -1);
  EXPECT_EQ(usr::send_message(list_, 0x1004, 0, 0), 2);  // LVM_GETITEMCOUNT
  codes_.clear();
  EXPECT_EQ(text(1), u"row 1");  // asked of the parent
  EXPECT_EQ(codes_, (std::vector<std::uint32_t>{kvp::LVN_GETDISPINFOW}));
  EXPECT_EQ(usr::send_message(list_, 0x100B, 4, 0), 0);  // LVM_SETCALLBACKMASK
  EXPECT_EQ(usr::send_message(list_, 0x102C, static_cast<kvp::WPARAM>(-1), 0xFFFF), 0);  // LVM_GETITEMSTATE
  EXPECT_EQ(usr::send_message(list_, 0x1001, 0, static_cast<kvp::LPARAM>(kvp::rgb(1, 2, 3))), 1);
  EXPECT_EQ(static_cast<kvp::COLORREF>(usr::send_message(list_, 0x1000, 0, 0)), kvp::rgb(1, 2, 3));

  // Sorting through the exported function and the private record keeps the texts with their items.
  kvp::LvColumn c{};
  // Two columns are needed so that sub-item 1 has a place; the empty mask leaves their settings to
  // the list.
  usr::send_message(list_, 0x1061, 0, reinterpret_cast<kvp::LPARAM>(&c));
  usr::send_message(list_, 0x1061, 1, reinterpret_cast<kvp::LPARAM>(&c));
  kvp::LvItem sub{};
  sub.iSubItem = 1;
  sub.pszText = const_cast<char16_t*>(u"sub of b");
  usr::send_message(list_, 0x1074, 0, reinterpret_cast<kvp::LPARAM>(&sub));
  // The comparison sees the callers' values, not the texts. Item "b" has value 2 and the textless
  // item 1, so ascending order moves "b" from index 0 to index 1.
  const auto ascending = [](kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM) -> std::int32_t { return a < b ? -1 : a > b; };
  EXPECT_EQ(KVListView_SortItems(list_, ascending, 0), 1);
  EXPECT_EQ(text(1), u"b");
  EXPECT_EQ(text(1, 1), u"sub of b");
  // The textless item was "row 1" before the sort; its text is asked for again by its present
  // index.
  EXPECT_EQ(text(0), u"row 0");

  codes_.clear();
  usr::destroy_window(list_);  // the items go with their notifications
  // One notification for each of the two items comes first, then the one for the whole list.
  EXPECT_EQ(codes_, (std::vector<std::uint32_t>{kvp::LVN_DELETEITEM, kvp::LVN_DELETEITEM, kvp::LVN_DELETEALLITEMS}));
  list_ = nullptr;
}

// Messages to two lists in turn reach each one's own items, also when the
// procedure is called directly, from this thread and from another; once a
// list has gone, its handle reaches the default procedure in both threads.
TEST_F(ListViewWindow, EachListsMessagesReachItsOwnItemsUntilItGoes) {
  kvp::HWND other = usr::create_window(0, u"KVListView32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE | 1, 0, 0, 100, 100,
                                       parent_, reinterpret_cast<kvp::HMENU>(10), nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  kvp::LvItem it{};
  it.mask = kvp::LVIF_TEXT;
  it.pszText = const_cast<char16_t*>(u"o");
  // Inserts alternate between the lists and end with three items in one and two in the other, so a
  // message that reached the wrong list would show in the count.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(insert(i, u"x", i), i);
    if (i < 2) {
      it.iItem = i;
      EXPECT_EQ(usr::send_message(other, 0x104D, 0, reinterpret_cast<kvp::LPARAM>(&it)), i);
    }
  }
  constexpr std::uint32_t kCount = 0x1004;  // LVM_GETITEMCOUNT
  EXPECT_EQ(usr::send_message(list_, kCount, 0, 0), 3);
  EXPECT_EQ(KVListViewProc(other, kCount, 0, 0), 2);
  EXPECT_EQ(KVListViewProc(list_, kCount, 0, 0), 3);
  // The other thread writes these and this thread reads them. The reads are ordered by the asked
  // promise for before and by join for after.
  kvp::LRESULT before = -1, after = -1;
  std::promise<void> asked, gone;
  // Asks once while the list lives and once after it has gone; the gone promise holds the second
  // call back until the window is destroyed.
  std::thread elsewhere([&] {
    before = KVListViewProc(other, kCount, 0, 0);
    asked.set_value();
    gone.get_future().wait();
    after = KVListViewProc(other, kCount, 0, 0);
  });
  asked.get_future().wait();
  EXPECT_EQ(before, 2);
  EXPECT_EQ(KVListViewProc(other, kCount, 0, 0), 2);
  usr::destroy_window(other);
  // The handle is stale now, so the count comes from the default procedure, which answers 0.
  EXPECT_EQ(KVListViewProc(other, kCount, 0, 0), 0);
  gone.set_value();
  elsewhere.join();
  EXPECT_EQ(after, 0);
  EXPECT_EQ(usr::send_message(list_, kCount, 0, 0), 3);
}

}  // namespace
