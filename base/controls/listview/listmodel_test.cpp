#include "base/controls/listview/listmodel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using kvshared::listview::ListModel;

struct Recorder {
  std::vector<std::pair<std::int32_t, std::int32_t>> asked;  // item, sub-item
  std::vector<std::pair<std::uint32_t, std::int32_t>> notes;
  ListModel model{[this](const kvshared::listview::ListItem& it, std::int32_t sub) {
                    asked.emplace_back(it.index, sub);
                    return u"asked " + std::u16string(1, static_cast<char16_t>(u'0' + it.index));
                  },
                  [this](std::uint32_t code, std::int32_t item, std::int32_t, kvp::LPARAM) { notes.emplace_back(code, item); }};

  std::int32_t add(std::int32_t at, const char16_t* text, kvp::LPARAM value = 0) {
    kvp::LvItem it{};
    it.mask = (text ? kvp::LVIF_TEXT : 0) | kvp::LVIF_PARAM;
    it.iItem = at;
    it.pszText = const_cast<char16_t*>(text);
    it.lParam = value;
    return model.insert(it);
  }
  void sub(std::int32_t item, std::int32_t column, const char16_t* text) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_TEXT;
    it.iItem = item;
    it.iSubItem = column;
    it.pszText = const_cast<char16_t*>(text);
    model.set(it);
  }
  void select(std::int32_t item) { model.set_state(item, kvp::LVIS_SELECTED, kvp::LVIS_SELECTED); }
};

TEST(ListModel, InsertingTextsAndCallbacks) {
  Recorder r;
  EXPECT_EQ(r.add(0, u"a"), 0);
  EXPECT_EQ(r.add(1, u"b"), 1);  // at the count: appended
  EXPECT_EQ(r.add(3, u"c"), -1);  // past the count
  EXPECT_EQ(r.add(-1, u"c"), -1);
  EXPECT_EQ(r.add(0, nullptr), 0);  // no text: the parent's, asked at every use
  EXPECT_EQ(r.model.item(1).index, 1);
  EXPECT_EQ(r.model.display_text(1, 0), u"a");
  EXPECT_EQ(r.model.display_text(0, 0), u"asked 0");
  EXPECT_EQ(r.model.display_text(0, 0), u"asked 0");
  EXPECT_EQ(r.asked.size(), 2u);
  EXPECT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes.back(), std::make_pair(kvp::LVN_INSERTITEM, 0));

  kvp::LvColumn c{};
  c.mask = kvp::LVCF_TEXT | kvp::LVCF_WIDTH;
  c.pszText = const_cast<char16_t*>(u"Name");
  c.cx = 80;
  EXPECT_EQ(r.model.insert_column(0, c), 0);
  EXPECT_EQ(r.model.insert_column(0, c), -1);  // column 0 stays
  EXPECT_EQ(r.model.insert_column(1, c), 1);
  EXPECT_EQ(r.model.column_width(1), 80);
  EXPECT_EQ(r.model.column_width(7), 0);  // a column that does not exist
  r.sub(1, 1, u"sub of a");
  EXPECT_EQ(r.model.display_text(1, 1), u"sub of a");
  EXPECT_EQ(r.model.display_text(2, 1), u"asked 2");  // not set: the parent's
  char16_t buf[4] = {u'x', u'x', u'x', 0};
  kvp::LvItem get{};
  get.iItem = 1;
  get.iSubItem = 5;  // no such column: empty
  get.pszText = buf;
  get.cchTextMax = 4;
  EXPECT_EQ(r.model.get_text(&get), 0);
  EXPECT_EQ(std::u16string(buf), u"");
  get.iSubItem = 1;
  EXPECT_EQ(r.model.get_text(&get), 3);
  EXPECT_EQ(std::u16string(buf), u"sub");  // cut to the buffer

  EXPECT_EQ(r.model.set_callback_mask(4), 0);
  EXPECT_EQ(r.model.set_callback_mask(3), 1);
  EXPECT_EQ(r.model.set_callback_mask(9), 0);
  EXPECT_EQ(r.model.callback_mask(), 3);
  EXPECT_EQ(r.model.get_state(-1, 0xFFFF), 0u);
}

TEST(ListModel, DeletingMovesTheFocusAndTheAnchor) {
  struct Case {
    std::int32_t items, focused, anchor, deleted;
    std::int32_t focusAfter, anchorAfter;
  } cases[] = {
      {3, 2, 2, 2, 1, -1},  // the focused last: the new last; the anchor's item went
      {1, 0, 0, 0, -1, -1},  // the only item
      {4, 3, 1, 0, 2, 0},  // both after the deleted one move down
      {4, 1, 3, 1, 1, 2},  // the focus stays at the next item
  };
  for (const Case& c : cases) {
    Recorder r;
    for (std::int32_t i = 0; i < c.items; ++i) r.add(i, u"x");
    r.model.focused = c.focused;
    r.model.anchor = c.anchor;
    EXPECT_EQ(r.model.remove(c.deleted), 1);
    EXPECT_EQ(r.model.focused, c.focusAfter) << c.items << " " << c.deleted;
    EXPECT_EQ(r.model.anchor, c.anchorAfter) << c.items << " " << c.deleted;
  }
  Recorder r;
  r.add(0, u"x");
  r.add(1, u"y");
  EXPECT_EQ(r.model.remove(2), 0);
  r.notes.clear();
  r.model.remove_all();
  EXPECT_EQ(r.notes, (std::vector<std::pair<std::uint32_t, std::int32_t>>{
                         {kvp::LVN_DELETEITEM, 1}, {kvp::LVN_DELETEITEM, 0}, {kvp::LVN_DELETEALLITEMS, -1}}));
  EXPECT_EQ(r.model.capacity(), 0);
}

TEST(ListModel, NextItemsFindingAndSorting) {
  Recorder r;
  r.model.set_view(1);  // report
  for (const char16_t* t : {u"Report 1", u"Alpha", u"Report 2", u"Beta"}) r.add(r.model.count(), t);
  r.select(0);
  r.select(2);
  EXPECT_EQ(r.model.next_item(2, kvp::LVNI_BELOW | kvp::LVNI_SELECTED), 0);  // wraps to the first selected
  EXPECT_EQ(r.model.next_item(0, kvp::LVNI_BELOW | kvp::LVNI_SELECTED), 2);
  EXPECT_EQ(r.model.next_item(-1, kvp::LVNI_SELECTED), 0);
  EXPECT_EQ(r.model.next_item(2, kvp::LVNI_SELECTED), -1);  // no direction: no wrap
  EXPECT_EQ(r.model.next_item(4, kvp::LVNI_ALL), -1);
  EXPECT_EQ(r.model.selected_count(), 2);

  kvp::LvFindInfo f{};
  f.flags = kvp::LVFI_STRING | kvp::LVFI_PARTIAL;
  f.psz = u"rep";
  EXPECT_EQ(r.model.find(0, f), 2);  // "Report 2"
  EXPECT_EQ(r.model.find(2, f), -1);
  f.flags |= kvp::LVFI_WRAP;
  EXPECT_EQ(r.model.find(2, f), 0);
  f.flags = kvp::LVFI_STRING;
  f.psz = u"beta";
  EXPECT_EQ(r.model.find(-1, f), 3);

  // Sorting carries the sub-item texts with their items.
  kvp::LvColumn c{};
  r.model.insert_column(0, c);
  r.model.insert_column(1, c);
  for (std::int32_t i = 0; i < 4; ++i) {
    kvp::LvItem v{};
    v.mask = kvp::LVIF_PARAM;
    v.iItem = i;
    v.lParam = 40 - i;  // reversed by the sort
    r.model.set(v);
    r.sub(i, 1, (u"sub " + r.model.display_text(i, 0)).c_str());
  }
  r.model.focused = 0;
  EXPECT_EQ(r.model.sort([](kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }, 0), 1);
  EXPECT_EQ(r.model.display_text(0, 0), u"Beta");
  for (std::int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r.model.display_text(i, 1), u"sub " + r.model.display_text(i, 0));
    EXPECT_EQ(r.model.item(i).index, i);
  }
  EXPECT_EQ(r.model.focused, 3);  // the focus followed "Report 1"
}

// The items go to their sorted places along the order's cycles, long and
// short, with items that stay: each item keeps its texts, and items of equal
// keys keep the order they had.
TEST(ListModel, SortingKeepsTextsWithItemsAndEqualKeysInTheirOrder) {
  Recorder r;
  r.model.set_view(1);
  kvp::LvColumn c{};
  r.model.insert_column(0, c);
  r.model.insert_column(1, c);
  constexpr int kItems = 300;
  std::vector<std::pair<kvp::LPARAM, int>> expected;  // key, item as inserted
  for (int i = 0; i < kItems; ++i) {
    const kvp::LPARAM key = (i * 37) % 11 + (i % 50 == 0 ? 100 : 0);
    const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                std::u16string(1, static_cast<char16_t>(u'0' + i / 26));
    r.add(i, text.c_str(), key);
    r.sub(i, 1, (u"sub " + text).c_str());
    expected.emplace_back(key, i);
  }
  std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::u16string> texts;
  for (int i = 0; i < kItems; ++i) texts.push_back(r.model.display_text(i, 0));
  r.model.focused = 7;
  r.model.anchor = 250;
  EXPECT_EQ(r.model.sort([](kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM) { return a < b ? -1 : a > b ? 1 : 0; }, 0), 1);
  for (int i = 0; i < kItems; ++i) {
    const int was = expected[static_cast<std::size_t>(i)].second;
    ASSERT_EQ(r.model.item(i).lParam, expected[static_cast<std::size_t>(i)].first) << i;
    ASSERT_EQ(r.model.display_text(i, 0), texts[static_cast<std::size_t>(was)]) << i;
    ASSERT_EQ(r.model.display_text(i, 1), u"sub " + texts[static_cast<std::size_t>(was)]) << i;
    ASSERT_EQ(r.model.item(i).index, i);
    if (was == 7) { EXPECT_EQ(r.model.focused, i); }
    if (was == 250) { EXPECT_EQ(r.model.anchor, i); }
  }
  // The last item goes with its sub-item text: an item put in its place has none.
  const std::u16string lastSub = r.model.display_text(kItems - 1, 1);
  EXPECT_EQ(r.model.remove(kItems - 1), 1);
  r.add(kItems - 1, u"new");
  EXPECT_NE(r.model.display_text(kItems - 1, 1), lastSub);
  EXPECT_EQ(r.model.display_text(kItems - 2, 1), u"sub " + texts[static_cast<std::size_t>(expected[kItems - 2].second)]);
  // Removing all tells of each item from the last, then of all.
  r.notes.clear();
  r.model.remove_all();
  ASSERT_EQ(r.notes.size(), static_cast<std::size_t>(kItems + 1));
  for (int k = 0; k < kItems; ++k) EXPECT_EQ(r.notes[static_cast<std::size_t>(k)].second, kItems - 1 - k);
  EXPECT_EQ(r.notes.back().first, kvp::LVN_DELETEALLITEMS);
}

// The compare function is asked what the standard library's stable sort
// asks, question by question, for lengths odd and even, around the runs of
// 7 and the merge steps, with keys all equal, all different, and sorted
// both ways.
struct Asked {
  std::vector<std::pair<kvp::LPARAM, kvp::LPARAM>> pairs;
  kvp::LPARAM (*key)(kvp::LPARAM) = nullptr;
};

std::int32_t record_compare(kvp::LPARAM a, kvp::LPARAM b, kvp::LPARAM value) {
  auto* asked = reinterpret_cast<Asked*>(value);
  asked->pairs.emplace_back(a, b);
  const kvp::LPARAM ka = asked->key(a), kb = asked->key(b);
  return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST(ListModel, SortingAsksTheCompareFunctionWhatAStableSortAsks) {
  using Key = kvp::LPARAM (*)(kvp::LPARAM);
  const Key keys[] = {
      [](kvp::LPARAM v) -> kvp::LPARAM { return (v * 7919) % 13; },  // many equal keys
      [](kvp::LPARAM v) -> kvp::LPARAM { return (v * 7919) % 100003; },
      [](kvp::LPARAM v) -> kvp::LPARAM { return v; },
      [](kvp::LPARAM v) -> kvp::LPARAM { return -v; },
      [](kvp::LPARAM) -> kvp::LPARAM { return 0; },
  };
  for (const int n : {2, 3, 6, 7, 8, 13, 14, 15, 28, 29, 57, 100, 449, 1000, 1001}) {
    for (const Key key : keys) {
      Recorder r;
      std::vector<kvp::LPARAM> values;
      for (int i = 0; i < n; ++i) {
        r.add(i, u"x", i);
        values.push_back(i);
      }
      Asked library{{}, key};
      std::stable_sort(values.begin(), values.end(),
                       [&](kvp::LPARAM a, kvp::LPARAM b) { return record_compare(a, b, reinterpret_cast<kvp::LPARAM>(&library)) < 0; });
      Asked ours{{}, key};
      ASSERT_EQ(r.model.sort(&record_compare, reinterpret_cast<kvp::LPARAM>(&ours)), 1);
      ASSERT_EQ(ours.pairs, library.pairs) << n;
      for (int i = 0; i < n; ++i) ASSERT_EQ(r.model.item(i).lParam, values[static_cast<std::size_t>(i)]) << n << " " << i;
    }
  }
}

// A compare function that answers differently each time it is asked leaves
// every item in the list with its texts, and the sort reads nothing outside
// its arrays.
TEST(ListModel, SortingWithACompareThatAnswersAtRandomKeepsEveryItem) {
  for (const int n : {2, 5, 7, 9, 30, 301}) {
    Recorder r;
    r.model.set_view(1);
    kvp::LvColumn c{};
    r.model.insert_column(0, c);
    r.model.insert_column(1, c);
    for (int i = 0; i < n; ++i) {
      const std::u16string text = u"item " + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                                  std::u16string(1, static_cast<char16_t>(u'a' + i / 10 % 26));
      r.add(i, text.c_str(), i);
      r.sub(i, 1, (u"sub " + text).c_str());
    }
    std::vector<std::u16string> texts;
    for (int i = 0; i < n; ++i) texts.push_back(r.model.display_text(i, 0));
    std::uint32_t seed = 12345u + static_cast<std::uint32_t>(n);
    for (int round = 0; round < 20; ++round) {
      ASSERT_EQ(r.model.sort(
                    [](kvp::LPARAM, kvp::LPARAM, kvp::LPARAM value) {
                      auto& x = *reinterpret_cast<std::uint32_t*>(value);
                      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
                      return static_cast<std::int32_t>(x % 3) - 1;
                    },
                    reinterpret_cast<kvp::LPARAM>(&seed)),
                1);
    }
    std::vector<bool> seen(static_cast<std::size_t>(n), false);
    for (int i = 0; i < n; ++i) {
      const kvp::LPARAM was = r.model.item(i).lParam;
      ASSERT_TRUE(was >= 0 && was < n && !seen[static_cast<std::size_t>(was)]) << n << " " << i;
      seen[static_cast<std::size_t>(was)] = true;
      EXPECT_EQ(r.model.display_text(i, 0), texts[static_cast<std::size_t>(was)]);
      EXPECT_EQ(r.model.display_text(i, 1), u"sub " + texts[static_cast<std::size_t>(was)]);
      EXPECT_EQ(r.model.item(i).index, i);
    }
  }
}

}  // namespace
