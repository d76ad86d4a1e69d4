// List views: the label texts of the columns, the item and column
// built-ins, the sorts by label and by the script's sort event, and the
// notifications the window layer hands on (display text, the Delete key, a
// drop, the end of a label edit).
#include <algorithm>
#include <string>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "vm/builtins/controls/fnviewshared.h"
#include "vm/builtins/controls/view_testing.h"
#include "vm/window/fncreate.h"
#include "vm/window/fndrag.h"

namespace {

using ctltest::Control;

constexpr std::uint32_t kLvmGetItemCount = 0x1004, kLvmSetItemState = 0x102B, kLvmGetItem = 0x104B,
                        kLvmGetImageList = 0x1002, kLvmInsertItem = 0x104D;
constexpr std::int32_t kAscending = 1, kDescending = 2, kUserSort = 3;

class ListViewTest : public viewtest::ViewTest {
 protected:
  // A list view in a view (0 icon, 1 report, 2 small icon, 3 list).
  Control& list(std::uint32_t view = 1, std::int32_t sortType = 0) {
    Control& o = control(FN_CLASS_LISTVIEW, u"KVListView32_100", view, 300, 200);
    CTLDATA* r = record_of(o);
    r->kind = 12;
    attrs_ = block_for<FN_LISTVIEW_CREATE>(r);
    attrs_->sortType = sortType;
    return o;
  }
  Control& list_with(std::initializer_list<const char16_t*> labels, std::int32_t columns = 0, std::uint32_t view = 1) {
    Control& o = list(view);
    for (std::int32_t i = 0; i < columns; ++i) EXPECT_EQ(int_on(o, fnLVAddColumn, {str(u"C"), i16(0), i16(60)}), i + 1);
    for (const char16_t* l : labels) EXPECT_GT(int_on(o, fnLVAddItem, {str(l), i16(0)}), 0);
    return o;
  }
  LVITEMDATA* rec(Control& o, std::int32_t item) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_PARAM;
    it.iItem = item;
    send(o, kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
    return reinterpret_cast<LVITEMDATA*>(it.lParam);
  }
  std::u16string label(Control& o, std::int32_t item) {
    LVITEMDATA* r = rec(o, item);
    return r && r->label ? std::u16string(r->label) : u"<none>";
  }
  std::vector<std::u16string> labels(Control& o) {
    std::vector<std::u16string> out;
    for (std::int32_t i = 0; i < static_cast<std::int32_t>(send(o, kLvmGetItemCount)); ++i) out.push_back(label(o, i));
    return out;
  }
  // The text the control shows for an item's column, through the window layer.
  std::u16string shown(Control& o, std::int32_t item, std::int32_t sub, std::int32_t room = 260) {
    std::vector<char16_t> buffer(static_cast<std::size_t>(room) + 1, u'#');
    kvp::NmLvDispInfo info{};
    info.hdr = kvp::NmHdr{window_of(o), 0, kvp::LVN_GETDISPINFOW};
    info.item.mask = kvp::LVIF_TEXT;
    info.item.iItem = item;
    info.item.iSubItem = sub;
    info.item.pszText = buffer.data();
    info.item.cchTextMax = room;
    info.item.lParam = reinterpret_cast<kvp::LPARAM>(rec(o, item));
    kvp::usr::send_message(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&info));
    return buffer.data();
  }
  void select(Control& o, std::int32_t item) {
    kvp::LvItem it{};
    it.state = it.stateMask = kvp::LVIS_SELECTED;
    send(o, kLvmSetItemState, static_cast<kvp::WPARAM>(item), reinterpret_cast<kvp::LPARAM>(&it));
  }
  LVITEMDATA loose(const char16_t* text) {
    LVITEMDATA r{};
    r.data = OT_DATA_NODE{0, OT_STYLE_NULL, OT_ANY};
    r.label = kvvm::ctl::view::dup_text(s_, text, std::char_traits<char16_t>::length(text));
    return r;
  }

  FN_LISTVIEW_CREATE* attrs_ = nullptr;
};

void* refuse_growth(ob_this*, void*, std::uint32_t) { return nullptr; }

// Field edits on one label text: padding, replace, insert and remove, with
// the label kept as it was whenever it cannot be grown.
TEST_F(ListViewTest, LabelFields) {
  struct Case {
    const char16_t* before;
    char op;  // p pad, r replace, i insert, d delete
    std::int32_t at;
    const char16_t* text;
    std::int32_t answer;
    const char16_t* after;
  };
  const Case cases[] = {
      {u"A", 'p', 3, nullptr, 0, u"A\t\t"},           {u"A\tB\tC", 'p', 2, nullptr, 0, u"A\tB\tC"},
      {u"A\tB\tC", 'r', 1, u"XYZ", 1, u"A\tXYZ\tC"},  {u"A\tBBB\tC", 'r', 1, u"x", 1, u"A\tx\tC"},
      {u"A\tB", 'r', 2, u"Z", 0, u"A\tB"},            {u"A\tB", 'r', -1, u"Z", 0, u"A\tB"},
      {u"A\tB\tC", 'i', 1, nullptr, 1, u"A\t\tB\tC"}, {u"A\tB\tC", 'i', 3, nullptr, 1, u"A\tB\tC\t"},
      {u"A\tB\tC", 'i', 0, nullptr, 1, u"\tA\tB\tC"}, {u"A\tB", 'i', 4, nullptr, 0, u"A\tB"},
      {u"A\tB\tC", 'd', 1, nullptr, 1, u"A\tC"},      {u"A\tB\tC", 'd', 2, nullptr, 1, u"A\tB"},
      {u"A\tB\tC", 'd', 0, nullptr, 1, u"B\tC"},      {u"A", 'd', 0, nullptr, 1, u""},
      {u"A\tB", 'd', 5, nullptr, 0, u"A\tB"},
  };
  for (const Case& c : cases) {
    LVITEMDATA r = loose(c.before);
    std::int32_t got = 0;
    if (c.op == 'p') FN_ListViewPadLabelFields(s_, &r, c.at);
    if (c.op == 'r') got = FN_ListViewReplaceLabelField(s_, &r, c.at, c.text);
    if (c.op == 'i') got = FN_ListViewInsertLabelField(s_, &r, c.at);
    if (c.op == 'd') got = FN_ListViewRemoveLabelField(s_, &r, c.at);
    EXPECT_EQ(got, c.answer) << fntest::narrow(c.before) << " " << c.op << c.at;
    EXPECT_EQ(std::u16string(r.label), c.after) << fntest::narrow(c.before) << " " << c.op << c.at;
    kvstg_fee(s_->storage, r.label);
  }
  // A label that cannot grow keeps what it had.
  kvvm::ctl::ViewSeams refusing = kvvm::ctl::default_view_seams();
  refusing.grow = refuse_growth;
  const kvvm::ctl::ViewSeams* old = kvvm::ctl::install_view_seams(&refusing);
  LVITEMDATA r = loose(u"A\tB");
  EXPECT_EQ(FN_ListViewReplaceLabelField(s_, &r, 0, u"longer"), 0);
  EXPECT_EQ(FN_ListViewInsertLabelField(s_, &r, 1), 0);
  FN_ListViewPadLabelFields(s_, &r, 4);
  EXPECT_EQ(std::u16string(r.label), u"A\tB");
  EXPECT_EQ(FN_ListViewReplaceLabelField(s_, &r, 1, u"b"), 1);  // no growth needed
  EXPECT_EQ(std::u16string(r.label), u"A\tb");
  kvvm::ctl::install_view_seams(old);
  kvstg_fee(s_->storage, r.label);
}

// What the control shows: a column past the item's fields is empty and the
// text is cut to the buffer; a column past the fields also sorts as "".
TEST_F(ListViewTest, DisplayTextAndShortLabels) {
  Control& o = list_with({u"beta\tx", u"alpha", u"gamma\tb\tz"}, 3);
  EXPECT_EQ(label(o, 1), u"alpha\t\t");  // padded to the columns
  EXPECT_EQ(shown(o, 0, 1), u"x");
  EXPECT_EQ(shown(o, 0, 5), u"");
  EXPECT_EQ(shown(o, 2, 0, 4), u"gam");
  EXPECT_EQ(int_on(o, fnLVSort, {i16(kAscending), i16(2)}), 1);
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"alpha\t\t", u"gamma\tb\tz", u"beta\tx\t"}));
}

// Columns on items whose labels are "A\tB\tC".
TEST_F(ListViewTest, Columns) {
  struct Case {
    const char* what;
    char op;  // d deletecolumn, i insertcolumn, a addcolumn, x deletecolumns
    std::int32_t number;
    std::int32_t answer;
    const char16_t* after;
  };
  const Case cases[] = {
      {"deletecolumn 2", 'd', 2, 1, u"A\tC"},
      {"deletecolumn 3", 'd', 3, 1, u"A\tB"},
      {"deletecolumn 1", 'd', 1, 1, u"A\tB\tC"},
      {"deletecolumn 4", 'd', 4, -1, u"A\tB\tC"},
      // The control keeps its first column in place.
      {"insertcolumn 1", 'i', 1, -1, u"A\tB\tC"},
      {"insertcolumn 2", 'i', 2, 2, u"A\t\tB\tC"},
      {"addcolumn right", 'a', 2, 4, u"A\tB\tC\t"},
      {"addcolumn justify", 'a', 3, -1, u"A\tB\tC"},
      {"deletecolumns", 'x', 0, 1, u"A"},
  };
  for (const Case& c : cases) {
    Control& o = list_with({u"A\tB\tC"}, 3);
    std::int32_t got = 0;
    if (c.op == 'd') got = int_on(o, fnLVDeleteColumn, {i16(c.number)});
    if (c.op == 'i') got = int_on(o, fnLVInsertColumn, {i16(c.number), str(u"N"), i16(0), i16(40)});
    if (c.op == 'a') got = int_on(o, fnLVAddColumn, {str(u"D"), i16(c.number), i16(40)});
    if (c.op == 'x') got = int_on(o, fnLVDeleteColumns);
    EXPECT_EQ(got, c.answer) << c.what;
    EXPECT_EQ(label(o, 0), c.after) << c.what;
  }
  // The first column inserted shifts every label to column 2.
  Control& none = list_with({u"A\tB\tC"});
  EXPECT_EQ(int_on(none, fnLVInsertColumn, {i16(1), str(u"N"), i16(0), i16(40)}), 1);
  EXPECT_EQ(label(none, 0), u"\tA\tB\tC");
  EXPECT_EQ(shown(none, 0, 1), u"A");
  // The first column of a list without columns adds no field; the second does.
  Control& bare = list_with({u"A"});
  EXPECT_EQ(int_on(bare, fnLVAddColumn, {str(u"1"), i16(0), i16(40)}), 1);
  EXPECT_EQ(label(bare, 0), u"A");
  EXPECT_EQ(int_on(bare, fnLVAddColumn, {str(u"2"), i16(1), i16(40)}), 2);
  EXPECT_EQ(label(bare, 0), u"A\t");
  EXPECT_EQ(int_on(bare, fnLVTotalColumns), 2);
  EXPECT_EQ(int_on(bare, fnLVDeleteColumns), 1);
  EXPECT_EQ(int_on(bare, fnLVDeleteColumns), -1);

  // Reading a column: insertcolumn with justify is left-aligned, a long
  // label comes back cut at 259 characters.
  Control& o = list();
  const std::u16string longName(300, u'w');
  EXPECT_EQ(int_on(o, fnLVInsertColumn, {i16(1), str(longName.c_str()), i16(3), i16(50)}), 1);
  EXPECT_EQ(int_on(o, fnLVAddColumn, {str(u"right"), i16(2), i16(50)}), 2);
  for (const auto& [column, alignment, length] : {std::tuple{1, 0, 259}, std::tuple{2, 2, 5}}) {
    std::vector<OT_DATA_NODE> args = {i16(column), str(u""), OT_DATA_NODE{9, OT_STORE_SHORT, 0x4001}, i16(0)};
    EXPECT_EQ(int_on(o, fnLVGetColumn, args), 1);
    EXPECT_EQ(text_of(args_[1]).size(), static_cast<std::size_t>(length));
    EXPECT_EQ(static_cast<std::int16_t>(args_[2].value), alignment);
    EXPECT_EQ(args_[2].type, 0x4001);
  }
}

// Find by label from the start without wrap, ignoring case; unsorted sorts
// nothing.
TEST_F(ListViewTest, FindAndSortOnDemand) {
  Control& o = list_with({u"apple", u"Banana", u"blueberry", u"cherry"});
  struct Case {
    std::int32_t start;
    const char16_t* text;
    bool partial, wrap;
    std::int32_t want;
  };
  for (const Case& c : {Case{0, u"b", true, false, 2}, Case{0, u"BLUE", true, false, 3}, Case{0, u"blue", false, false, -1},
                        Case{3, u"b", true, false, -1}, Case{3, u"b", true, true, 2}, Case{4, u"cherry", false, false, -1}})
    EXPECT_EQ(int_on(o, fnLVFindItem1, {i16(c.start), str(c.text), boolean(c.partial), boolean(c.wrap)}), c.want)
        << fntest::narrow(c.text) << " from " << c.start;
  EXPECT_EQ(int_on(o, fnLVSort, {i16(0)}), -1);
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"apple", u"Banana", u"blueberry", u"cherry"}));
  EXPECT_EQ(int_on(o, fnLVSort, {i16(kDescending)}), 1);
  EXPECT_EQ(label(o, 0), u"cherry");
  // Equal fields are ordered by the next columns.
  Control& p = list_with({u"x\tsame\tb", u"y\tsame\ta", u"z\tless\tz"}, 3);
  EXPECT_EQ(int_on(p, fnLVSort, {i16(kAscending), i16(2)}), 1);
  EXPECT_EQ(labels(p), (std::vector<std::u16string>{u"z\tless\tz", u"y\tsame\ta", u"x\tsame\tb"}));
}

// Items: bounds of deleteitem, the insertion place under a sort, reading a
// column past the fields, the string form's column 0.
TEST_F(ListViewTest, Items) {
  Control& o = list_with({u"one", u"two"}, 2);
  for (std::int32_t bad : {0, -1, 3}) EXPECT_EQ(int_on(o, fnLVDeleteItem, {i16(bad)}), -1) << bad;
  EXPECT_EQ(send(o, kLvmGetItemCount), 2);

  fntest::Object& item = structure(11);
  std::vector<OT_DATA_NODE> byRef = {i16(1), i16(5), object_arg(&item)};
  EXPECT_EQ(int_on(o, fnLVGetItem1, byRef), 1);
  EXPECT_EQ(text_of(item.at(4)), u"");
  std::vector<OT_DATA_NODE> text = {i16(1), i16(5), str(u"kept")};
  EXPECT_EQ(int_on(o, fnLVGetItem2, text), -1);
  EXPECT_EQ(text_of(args_[2]), u"kept");
  EXPECT_EQ(int_on(o, fnLVGetItem2, {i16(1), i16(2), str(u"")}), 1);
  EXPECT_EQ(int_on(o, fnLVSetItem2, {i16(1), i16(0), str(u"zero")}), -1);
  EXPECT_EQ(int_on(o, fnLVSetItem2, {i16(1), i16(2), str(u"second")}), 1);
  EXPECT_EQ(label(o, 0), u"one\tsecond");

  // Under a sort the answer is where the item went in, not where it ended.
  Control& sorted = list(1, kAscending);
  EXPECT_EQ(int_on(sorted, fnLVAddItem, {str(u"b"), i16(0)}), 1);
  EXPECT_EQ(int_on(sorted, fnLVAddItem, {str(u"a"), i16(0)}), 2);
  EXPECT_EQ(labels(sorted), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_EQ(int_on(sorted, fnLVInsertItem, {i16(1), str(u"c"), i16(0)}), 1);
  EXPECT_EQ(label(sorted, 2), u"c");

  // The structure form: state bits, pictures, label and Data both ways
  // (the control takes no state bits on insertion: they come by setitem).
  fntest::Object& in = structure(11);
  in.boolean(1, true).integer(5, 3).integer(6, 2).integer(7, 1).text(4, u"made");
  in.longint(10, 77);
  EXPECT_EQ(int_on(o, fnLVAddItem, {object_arg(&in)}), 3);
  EXPECT_EQ(int_on(o, fnLVSetItem1, {i16(3), object_arg(&in)}), 1);
  fntest::Object& out = structure(11);
  EXPECT_EQ(int_on(o, fnLVGetItem1, {i16(3), object_arg(&out)}), 1);
  EXPECT_EQ(text_of(out.at(4)), u"made");
  EXPECT_EQ(out.at(1).value, 1u);
  EXPECT_EQ(out.at(5).value, 3u);
  EXPECT_EQ(out.at(6).value, 2u);
  EXPECT_EQ(out.at(7).value, 1u);
  EXPECT_EQ(out.at(10).value, 77u);
  EXPECT_EQ(label(o, 2), u"made\t");

  // Null arguments give a null result; a control without a window -1.
  on(o, fnLVDeleteItem, {null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  Control& gone = windowless(FN_CLASS_LISTVIEW);
  EXPECT_EQ(int_on(gone, fnLVTotalItems), -1);
  EXPECT_EQ(long_on(gone, fnLVGetItemAtPointer), -1);
}

// The last large picture taken away drops the list; the next one makes a
// new list at the object's picture size.
TEST_F(ListViewTest, PictureLists) {
  Control& o = list(0);
  o.integer(54, 20).integer(55, 20);
  EXPECT_EQ(int_on(o, fnLVAddLargePicture, {str(u"NotFound!")}), 1);
  EXPECT_EQ(int_on(o, fnLVAddLargePicture, {str(u"NotFound!")}), 2);
  EXPECT_EQ(int_on(o, fnLVDeleteLargePicture, {i16(3)}), -1);
  EXPECT_EQ(int_on(o, fnLVDeleteLargePicture, {i16(2)}), 1);
  EXPECT_NE(send(o, kLvmGetImageList, 0), 0);
  EXPECT_EQ(int_on(o, fnLVDeleteLargePicture, {i16(1)}), 1);
  EXPECT_EQ(send(o, kLvmGetImageList, 0), 0);
  o.integer(54, 24).integer(55, 24);
  EXPECT_EQ(int_on(o, fnLVAddLargePicture, {str(u"NotFound!")}), 1);
  auto* list = reinterpret_cast<HKVIMAGELIST>(send(o, kLvmGetImageList, 0));
  ASSERT_NE(list, nullptr);
  std::int32_t cx = 0, cy = 0;
  KVImageList_GetIconSize(list, &cx, &cy);
  EXPECT_EQ(cx, 24);
  EXPECT_EQ(int_on(o, fnLVDeleteLargePictures), 1);
  EXPECT_EQ(int_on(o, fnLVDeleteLargePictures), -1);
  EXPECT_EQ(int_on(o, fnLVSetOverlayPicture, {i16(1), i16(1)}), -1);
}

// The sort event: it sees the numbers from before the sort, its answers
// order the items; without a script all compare equal; an icon view is
// arranged afterwards.
TEST_F(ListViewTest, UserDefinedSort) {
  Control& o = list_with({u"c", u"a", u"d", u"b"});
  const std::vector<std::u16string> before = labels(o);
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  on_event(FN_EVT_lvnsort, [&](OT_DATA_NODE* args, std::uint32_t n) {
    EXPECT_EQ(n, 3u);
    const auto one = static_cast<std::int16_t>(args[0].value), two = static_cast<std::int16_t>(args[1].value);
    EXPECT_EQ(args[2].value, 1u);  // the column
    seen.emplace_back(one, two);
    const std::u16string& a = before[static_cast<std::size_t>(one - 1)];
    const std::u16string& b = before[static_cast<std::size_t>(two - 1)];
    return a < b ? -1 : a > b ? 1 : 0;
  });
  EXPECT_EQ(int_on(o, fnLVSort, {i16(kUserSort)}), 1);
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
  ASSERT_FALSE(seen.empty());
  for (const auto& [one, two] : seen) {
    EXPECT_TRUE(one >= 1 && one <= 4 && two >= 1 && two <= 4);
  }
  script_.events.clear();
  EXPECT_EQ(int_on(o, fnLVSort, {i16(kUserSort)}), 1);  // all equal: the same four items
  std::vector<std::u16string> now = labels(o);
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));

  // An icon view is laid out again in the sorted order.
  Control& icons = list_with({u"b", u"a"}, 0, 0);
  on_event(FN_EVT_lvnsort, [&](OT_DATA_NODE* args, std::uint32_t) {
    return static_cast<std::int32_t>(args[1].value) - static_cast<std::int32_t>(args[0].value);
  });
  kvp::gdi::Point far{200, 150};
  send(icons, LVM_SETITEMPOSITION32, 0, reinterpret_cast<kvp::LPARAM>(&far));
  EXPECT_EQ(int_on(icons, fnLVSort, {i16(kUserSort)}), 1);
  EXPECT_EQ(labels(icons), (std::vector<std::u16string>{u"a", u"b"}));
  kvp::gdi::Point first{}, second{};
  send(icons, LVM_GETITEMPOSITION, 0, reinterpret_cast<kvp::LPARAM>(&first));
  send(icons, LVM_GETITEMPOSITION, 1, reinterpret_cast<kvp::LPARAM>(&second));
  EXPECT_LT(first.x + first.y, 150);
  EXPECT_TRUE(second.x > first.x || second.y > first.y);
}

// A report view is not laid out by a user sort: positions it was given
// stay.
TEST_F(ListViewTest, ReportViewKeepsPositions) {
  std::vector<std::uint32_t> messages;
  static std::vector<std::uint32_t>* log = nullptr;
  static kvp::WNDPROC native = nullptr;
  log = &messages;
  Control& o = list_with({u"b", u"a"});
  native = reinterpret_cast<kvp::WNDPROC>(kvp::usr::set_window_long_ptr(
      window_of(o), kvp::GWLP_WNDPROC,
      reinterpret_cast<std::intptr_t>(+[](kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) -> kvp::LRESULT {
        if (m == LVM_SETITEMPOSITION32 || m == LVM_ARRANGE) log->push_back(m);
        return kvp::usr::call_window_proc(native, w, m, wp, lp);
      })));
  on_event(FN_EVT_lvnsort, [](OT_DATA_NODE* args, std::uint32_t) {
    return static_cast<std::int32_t>(args[1].value) - static_cast<std::int32_t>(args[0].value);
  });
  EXPECT_EQ(int_on(o, fnLVSort, {i16(kUserSort)}), 1);
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"a", u"b"}));
  EXPECT_TRUE(messages.empty());
  kvp::usr::set_window_long_ptr(window_of(o), kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(native));
}

// A sort event that deletes an item: nothing read before is written back.
TEST_F(ListViewTest, SortWhoseScriptDeletes) {
  Control& o = list_with({u"c", u"a", u"b"});
  bool deleted = false;
  on_event(FN_EVT_lvnsort, [&](OT_DATA_NODE*, std::uint32_t) {
    if (!deleted) deleted = send(o, 0x1008, 2) != 0;  // LVM_DELETEITEM of "b"
    return 1;
  });
  EXPECT_EQ(int_on(o, fnLVSort, {i16(kUserSort)}), -1);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"c", u"a"}));
}

// More items than 16 bits count: the comparison gets both numbers whole.
struct Keys {
  static std::vector<std::int32_t>* keys;
  static std::uint32_t compare(ob_this*, OB_OBJECT*, kvp::WPARAM, kvp::LPARAM l, std::uint16_t token) {
    const auto* items = reinterpret_cast<const FN_LVSORTITEMS*>(l);
    EXPECT_EQ(token, FN_EVT_lvnsort);
    const std::int32_t a = (*keys)[static_cast<std::size_t>(items->item1 - 1)];
    const std::int32_t b = (*keys)[static_cast<std::size_t>(items->item2 - 1)];
    answer = a < b ? -1 : a > b ? 1 : 0;
    return FN_TRIGGER_RAN;
  }
  static std::int32_t answer;
};
std::vector<std::int32_t>* Keys::keys = nullptr;
std::int32_t Keys::answer = 0;

TEST_F(ListViewTest, LargeUserSort) {
  constexpr std::int32_t kCount = 70000;
  Control& o = list(3);
  std::vector<std::int32_t> keys(kCount);
  for (std::int32_t i = 0; i < kCount; ++i) {
    keys[static_cast<std::size_t>(i)] = static_cast<std::int32_t>((static_cast<std::int64_t>(i) * 7919) % kCount);
    LVITEMDATA* r = FN_ListViewNewItemData(s_);
    r->data = OT_DATA_NODE{static_cast<std::uint32_t>(keys[static_cast<std::size_t>(i)]), OT_STORE_LONG, OT_LONG};
    kvp::LvItem it{};
    it.mask = kvp::LVIF_PARAM;
    it.iItem = i;
    it.lParam = reinterpret_cast<kvp::LPARAM>(r);
    ASSERT_EQ(send(o, kLvmInsertItem, 0, reinterpret_cast<kvp::LPARAM>(&it)), i);
  }
  Keys::keys = &keys;
  kvvm::ctl::ViewSeams seams = kvvm::ctl::default_view_seams();
  seams.trigger = Keys::compare;
  const kvvm::ctl::ViewSeams* old = kvvm::ctl::install_view_seams(&seams);
  table_.return_value = [](ob_this*) { return Keys::answer; };
  EXPECT_EQ(FN_ListViewSortItems(s_, record_of(o), 0), 1);
  kvvm::ctl::install_view_seams(old);
  for (std::int32_t i = 0; i < kCount; i += 997) {
    ASSERT_EQ(static_cast<std::int32_t>(rec(o, i)->data.value), i) << i;
  }
}

// Delete key: every selected item goes, each record freed after its
// deleteitem event has run.
TEST_F(ListViewTest, DeleteKey) {
  Control& o = list_with({u"keep", u"drop1", u"drop2"});
  attrs_->deleteItems = 1;
  select(o, 1);
  select(o, 2);
  // Each record is whole while its event runs and gone right after.
  std::vector<LVITEMDATA*> records = {rec(o, 1), rec(o, 2)};
  std::vector<std::uint32_t> during;
  on_event(FN_EVT_lvndeleteitem, [&](OT_DATA_NODE* args, std::uint32_t) {
    const auto item = static_cast<std::int16_t>(args[0].value);
    EXPECT_EQ(rec(o, item - 1), records[during.size()]);
    EXPECT_EQ(std::u16string(records[during.size()]->label).substr(0, 4), u"drop");
    during.push_back(held());
    return 0;
  });
  const std::uint32_t at = held();
  send(o, kvp::WM_KEYDOWN, 46, 0);
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"keep"}));
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0], at);
  EXPECT_LT(during[1], during[0]);
  EXPECT_LT(held(), during[1]);
  // Without deleteitems the key deletes nothing.
  attrs_->deleteItems = 0;
  select(o, 0);
  send(o, kvp::WM_KEYDOWN, 46, 0);
  EXPECT_EQ(send(o, kLvmGetItemCount), 1);
}

// The end of a label edit: taken when the script answers 0, kept as it was
// when it refuses or the user cancels.
TEST_F(ListViewTest, EndLabelEdit) {
  struct Case {
    std::int32_t answer;
    const char16_t* edited;
    const char16_t* after;
  };
  for (const Case& c : {Case{1, u"new", u"old\tB"}, Case{0, nullptr, u"old\tB"}, Case{0, u"new", u"new\tB"}}) {
    Control& o = list_with({u"old\tB"}, 2);
    on_event(FN_EVT_lvnendlabeledit, c.answer);
    std::u16string edited = c.edited ? c.edited : u"";
    kvp::NmLvDispInfo info{};
    info.hdr = kvp::NmHdr{window_of(o), 0, LVN_ENDLABELEDITW};
    info.item.iItem = 0;
    info.item.pszText = c.edited ? edited.data() : nullptr;
    kvp::usr::send_message(parent_, kvp::WM_NOTIFY, 0, reinterpret_cast<kvp::LPARAM>(&info));
    EXPECT_EQ(label(o, 0), c.after) << c.answer;
  }
}

// A drop moves the selected items by the drag's offset, but not with
// fixedlocations, nor a drag that began on another control.
TEST_F(ListViewTest, DropMovesSelectedItems) {
  struct Case {
    bool fixed, otherSource;
    bool moves;
  };
  for (const Case& c : {Case{false, false, true}, Case{true, false, false}, Case{false, true, false}}) {
    Control& other = list_with({u"x"}, 0, 0);
    Control& o = list_with({u"a", u"b"}, 0, 0);
    attrs_->fixedLocations = c.fixed ? 1 : 0;
    select(o, 0);
    kvp::gdi::Point at{};
    send(o, LVM_GETITEMPOSITION, 0, reinterpret_cast<kvp::LPARAM>(&at));
    // The drag begins 30 pixels left of and 20 above where the last message was.
    const std::uint32_t pos = kvp::usr::get_message_pos();
    kvp::gdi::Point start{static_cast<std::int16_t>(pos & 0xFFFF) - 30, static_cast<std::int16_t>(pos >> 16) - 20};
    const kvp::HWND source = c.otherSource ? window_of(other) : window_of(o);
    kvp::usr::screen_to_client(source, &start);
    ASSERT_EQ(FN_DragBegin(source, static_cast<kvp::LPARAM>((static_cast<std::uint32_t>(start.y & 0xFFFF) << 16) |
                                                            static_cast<std::uint32_t>(start.x & 0xFFFF))),
              1);
    on_event(FN_EVT_lvndragdrop);
    const std::uint32_t code = kvvm::fn::drag_code(12, kvvm::fn::FN_DRAG_DROP);
    kvp::usr::send_message(parent_, kvp::WM_COMMAND, (code << 16) | 101, reinterpret_cast<kvp::LPARAM>(window_of(o)));
    FN_DragCancel(source);
    kvp::gdi::Point now{};
    send(o, LVM_GETITEMPOSITION, 0, reinterpret_cast<kvp::LPARAM>(&now));
    if (c.moves) {
      EXPECT_EQ(now.x - at.x, 30);
      EXPECT_EQ(now.y - at.y, 20);
    } else {
      EXPECT_EQ(now.x, at.x);
      EXPECT_EQ(now.y, at.y);
    }
  }
}

}  // namespace

namespace {

// The items of the control's item attribute, made by the window layer when
// it sets the control up: each with its picture, then sorted as asked.
TEST_F(ListViewTest, InitialItems) {
  Control& o = list(1, kAscending);
  const char16_t* items[] = {u"pear", u"apple", u"fig", nullptr};
  std::int32_t pictures[] = {3, 2, 32767};
  attrs_->items = items;
  attrs_->itemPictureIndex = pictures;
  FN_CtlSetup(s_, record_of(o));
  attrs_->items = nullptr;
  attrs_->itemPictureIndex = nullptr;
  EXPECT_EQ(labels(o), (std::vector<std::u16string>{u"apple", u"fig", u"pear"}));
  const std::pair<std::int32_t, std::int32_t> images[] = {{0, 1}, {1, 0}, {2, 2}};
  for (const auto& [at, image] : images) {
    kvp::LvItem it{};
    it.mask = kvp::LVIF_IMAGE;
    it.iItem = at;
    send(o, kLvmGetItem, 0, reinterpret_cast<kvp::LPARAM>(&it));
    EXPECT_EQ(it.iImage, image) << at;
  }
  EXPECT_EQ(shown(o, 1, 0), u"fig");
}

}  // namespace
