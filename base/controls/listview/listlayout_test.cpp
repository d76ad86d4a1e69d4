// The list view's layout, scrolling and painting.
#include <gtest/gtest.h>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/kvcontrols.h"
#include "base/controls/listview/listview_fixture.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/sysparams.h"

namespace {

using namespace lvtest;

// Style bits that the tests pass to make() or flip later with set_window_long. A style with
// neither kReport nor kSmallIcons set gives the large icon view, so several tests pass 0 or clear
// a bit to get it.
constexpr std::uint32_t kReport = 1, kSmallIcons = 2, kAutoArrange = 0x100, kEditLabels = 0x200;

class ListViewLayout : public ListViewTest {};

TEST_F(ListViewLayout, TheLibraryRegistersTheClassWithItsOwnProcedure) {
  // Unregistering first makes the failed lookup below meaningful: the later success can then come
  // only from the register call, not from a registration that was already in place.
  kvshared::controls::KVControls_UnregisterClasses();
  usr::WindowClass wc{};
  EXPECT_FALSE(usr::get_class_info(nullptr, u"KVListView32_100", &wc));
  kvshared::controls::KVControls_RegisterClasses();
  ASSERT_TRUE(usr::get_class_info(nullptr, u"KVListView32_100", &wc));
  EXPECT_EQ(wc.proc, &KVListViewProc);
  EXPECT_EQ(wc.style, 0x4008u);
}

TEST_F(ListViewLayout, EmptyLabelsMeasureFourXsAndReportRowsSpanTheColumns) {
  make(kReport);
  column(0, 200);
  column(1, 50);
  add(u"");
  add(u"second");
  // Asks the list itself to measure a string, so the expected widths follow whatever font it uses
  // instead of fixed pixel counts.
  const auto width_of = [&](const char16_t* s) {
    return static_cast<std::int32_t>(send(0x1057, 0, reinterpret_cast<kvp::LPARAM>(s)));
  };
  const gdi::Rect empty = rect(0, 2), second = rect(1, 2);
  // An empty label is still four X's wide plus the same margin of 2 that a real label gets, so its
  // rectangle never shrinks to nothing.
  EXPECT_EQ(empty.right - empty.left, width_of(u"XXXX") + 2);
  EXPECT_EQ(second.right - second.left, width_of(u"second") + 2);
  EXPECT_EQ(second.top - empty.top, row_height());
  // Code 0 asks for the whole row, so the width is the sum of the columns, 200 + 50, whatever the
  // text. Code 2, used above, asks for the label alone.
  const gdi::Rect bounds = rect(0, 0);
  EXPECT_EQ(bounds.right - bounds.left, 250);
  EXPECT_EQ(send(LVM_ARRANGE, 1), 0);  // LVA_ALIGNLEFT does nothing in report view
}

TEST_F(ListViewLayout, AutoArrangeFlowsIconsIntoRowsAndKeepsRoomForTheBar) {
  const std::int32_t bar = gdi::get_system_metrics(kvp::SM_CXVSCROLL);
  // The horizontal step from one icon to the next. With a spacing of 75 and an icon width of 32 it
  // is 1 + 75 - 32 = 44.
  const std::int32_t cell = 1 + gdi::get_system_metrics(kvp::SM_CXICONSPACING) - gdi::get_system_metrics(kvp::SM_CXICON);
  // The widths sit on both sides of the point where a third icon fits beside the scroll bar. With
  // a cell of 44 and a bar of 17, 149 leaves exactly 132 = 3 * 44, while 148 leaves 131 and so
  // only two icons. The first case, 154, has half a cell to spare.
  struct Case {
    std::int32_t width;
    std::int32_t perRow;
  } cases[] = {{cell * 7 / 2, 3}, {cell * 3 + bar - 1, 2}, {cell * 3 + bar, 3}};
  for (const Case& c : cases) {
    make(kAutoArrange, c.width, 300);
    for (int i = 0; i < 7; ++i) add(u"icon");
    usr::update_window(list_);
    std::int32_t perRow = 0;
    // Counts the icons that share the first icon's y, itself included, which is the length of the
    // first row. Seven icons are enough to start a second row in each case, so index c.perRow
    // below is valid.
    for (int i = 0; i < 7; ++i) perRow += position(i).y == position(0).y;
    EXPECT_EQ(perRow, c.perRow) << c.width;
    EXPECT_EQ(position(c.perRow).x, position(0).x) << c.width;  // the next row starts at the left again
    EXPECT_GT(position(c.perRow).y, position(0).y);
    usr::destroy_window(list_);
  }
}

TEST_F(ListViewLayout, LargeAndSmallIconsKeepTheRelativePlaces) {
  make(0, 400, 300);
  for (int i = 0; i < 3; ++i) add(u"x");
  // The three places have a different order on each axis: by x it is 1, 2, 0 and by y it is 0, 2,
  // 1. A layout that merely followed the item index would fail the comparisons below.
  const gdi::Point places[] = {{200, 10}, {20, 150}, {110, 80}};
  for (int i = 0; i < 3; ++i) {
    gdi::Point p = places[i];
    EXPECT_EQ(send(LVM_SETITEMPOSITION32, static_cast<kvp::WPARAM>(i), &p), 1);
  }
  usr::update_window(list_);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(position(i).x, places[i].x) << i;
  usr::set_window_long(list_, kvp::GWL_STYLE, static_cast<std::int32_t>(usr::get_window_long(list_, kvp::GWL_STYLE) | kSmallIcons));
  usr::update_window(list_);
  const gdi::Point a = position(0), b = position(1), c = position(2);
  // In the small icon view only the order along each axis is checked, not exact coordinates. Exact
  // places are expected again once the style goes back to large icons.
  EXPECT_GT(a.x, c.x);
  EXPECT_GT(c.x, b.x);
  EXPECT_LT(a.y, c.y);
  EXPECT_LT(c.y, b.y);
  usr::set_window_long(list_, kvp::GWL_STYLE, static_cast<std::int32_t>(usr::get_window_long(list_, kvp::GWL_STYLE) & ~kSmallIcons));
  usr::update_window(list_);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(position(i).x, places[i].x) << i;
    EXPECT_EQ(position(i).y, places[i].y) << i;
  }
}

TEST_F(ListViewLayout, ReportViewScrollsInWholeRows) {
  make(kReport | kvp::WS_VSCROLL, 300, 200);
  column(0, 120);
  for (int i = 0; i < 60; ++i) add(u"row");
  usr::update_window(list_);
  const std::int32_t row = row_height();
  ASSERT_GT(row, 0);
  // The thumb position travels in the high word, in pixels. The extra third of a row must be
  // dropped: with rows of 18 pixels, 96 is sent and 90 is expected.
  usr::send_message(list_, kvp::WM_VSCROLL, (static_cast<kvp::WPARAM>(row * 5 + row / 3) << 16) | kvp::SB_THUMBPOSITION, 0);
  EXPECT_EQ(vpos(), row * 5);
  EXPECT_EQ(send(LVM_GETTOPINDEX), 5);
  // From row 5 at the top, 45 needs a scroll down, 2 a scroll back up, and 59 is the last row,
  // where the scroll range ends.
  for (const std::int32_t item : {45, 2, 59}) {
    EXPECT_EQ(send(LVM_ENSUREVISIBLE, static_cast<kvp::WPARAM>(item), 0), 1);
    EXPECT_EQ(vpos() % row, 0) << item;
    gdi::Rect client{};
    usr::get_client_rect(list_, &client);
    const gdi::Rect r = rect(item, 2);
    gdi::Rect header{};
    usr::get_window_rect(reinterpret_cast<kvp::HWND>(send(LVM_GETHEADER)), &header);
    // The header covers the top of the client area, so a row counts as visible only if it starts
    // below the header's height. The header's rectangle is in screen coordinates, hence the
    // difference rather than its bottom.
    EXPECT_GE(r.top, header.bottom - header.top) << item;
    EXPECT_LE(r.bottom, client.bottom) << item;
  }
  // With 60 rows the last index is 59, so this is the first one out of range.
  EXPECT_EQ(send(LVM_ENSUREVISIBLE, 60, 0), 0);
}

TEST_F(ListViewLayout, WheelNotchesScrollTheSystemLinesOncePerWholeNotch) {
  make(kReport | kvp::WS_VSCROLL, 300, 200);
  column(0, 120);
  for (int i = 0; i < 80; ++i) add(u"row");
  usr::update_window(list_);
  const std::int32_t row = row_height();
  gdi::set_system_metric(kvp::SM_MOUSEWHEELPRESENT, 1);
  ASSERT_TRUE(usr::system_parameters_info(kvp::SPI_SETWHEELSCROLLLINES, 3, nullptr, 0));
  const auto wheel = [&](std::int16_t delta) {
    // The delta is narrowed to 16 unsigned bits before the shift, so that a negative one does not
    // spread its sign over the higher bits: -120 becomes 0xFF88 and then 0xFF880000.
    usr::send_message(list_, kvp::WM_MOUSEWHEEL, static_cast<kvp::WPARAM>(static_cast<std::uint16_t>(delta)) << 16, 0);
  };
  struct Case {
    // Deltas sent one after the other. Two halves of -60 must add up to one notch and move 3 rows,
    // while a single half moves nothing.
    std::vector<std::int16_t> deltas;
    std::int32_t rows;  // rows moved down
  } cases[] = {{{-120}, 3}, {{-120, -120}, 6}, {{-60}, 0}, {{-60, -60}, 3}, {{120}, -3}, {{60, 60}, -3}};
  for (const Case& c : cases) {
    // Each case starts from row 20 of 80, which leaves room to move both up and down without
    // meeting an end of the range.
    usr::send_message(list_, kvp::WM_VSCROLL, (static_cast<kvp::WPARAM>(row * 20) << 16) | kvp::SB_THUMBPOSITION, 0);
    const std::int32_t before = vpos();
    for (std::int16_t delta : c.deltas) wheel(delta);
    EXPECT_EQ(vpos() - before, c.rows * row) << c.deltas.size() << " notches of " << c.deltas.front();
    // A lone half notch leaves a remainder in the list. Sending the opposite half cancels it, so
    // it cannot count towards the next case.
    if (c.deltas.size() == 1 && (c.deltas.front() % 120) != 0) wheel(static_cast<std::int16_t>(-c.deltas.front()));
  }
  // A setting of -1 (scroll by screens) scrolls a page per notch.
  ASSERT_TRUE(usr::system_parameters_info(kvp::SPI_SETWHEELSCROLLLINES, 0xFFFFFFFFu, nullptr, 0));
  const std::int32_t before = vpos();
  wheel(-120);
  // A page is one row less than the number that fits.
  EXPECT_EQ(vpos() - before, (send(LVM_GETCOUNTPERPAGE) - 1) * row);
  // The setting is not held by the list, so the 3 lines per notch are put back for whatever runs
  // next.
  usr::system_parameters_info(kvp::SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);
}

TEST_F(ListViewLayout, ColumnWidthsFollowTheHeaderAndTheContent) {
  make(kReport | kEditLabels, 300, 200);
  column(0, 60, u"Name");
  column(1, 80, u"Size");
  add(u"a rather long name");
  usr::update_window(list_);
  auto* header = reinterpret_cast<kvp::HWND>(send(LVM_GETHEADER));
  ASSERT_NE(header, nullptr);
  EXPECT_EQ(usr::send_message(header, kvp::HDM_GETITEMCOUNT, 0, 0), 2);
  // The header's change of width reaches the column.
  kvp::HdItem hi{};
  hi.mask = kvp::HDI_WIDTH;
  hi.cxy = 90;
  // The notification is built by hand and sent straight to the list, with the header as sender and
  // 1003 as its id. The two zeros are the column index and the button; hi carries the new width
  // and marks it as the only valid field.
  kvp::NmHeader nm{{header, 1003, kvp::HDN_ITEMCHANGEDW}, 0, 0, &hi};
  usr::send_message(list_, kvp::WM_NOTIFY, 1003, reinterpret_cast<kvp::LPARAM>(&nm));
  EXPECT_EQ(send(0x101D, 0), 90);
  // A double click on its divider sizes it to the widest text + 12.
  nm.hdr.code = kvp::HDN_DIVIDERDBLCLICKW;
  nm.pitem = nullptr;
  usr::send_message(list_, kvp::WM_NOTIFY, 1003, reinterpret_cast<kvp::LPARAM>(&nm));
  const auto text = static_cast<std::int32_t>(send(0x1057, 0, reinterpret_cast<kvp::LPARAM>(u"a rather long name")));
  EXPECT_EQ(send(0x101D, 0), text + 12 + 1 + 1);  // with the state and small image widths of 1
  // Column clicks tell the parent.
  notes_.clear();
  nm.hdr.code = kvp::HDN_ITEMCLICKW;
  nm.iItem = 1;
  usr::send_message(list_, kvp::WM_NOTIFY, 1003, reinterpret_cast<kvp::LPARAM>(&nm));
  ASSERT_EQ(count(kvp::LVN_COLUMNCLICK), 1);
}

TEST_F(ListViewLayout, MessagesOverTheLayoutAnswerByViewAndIndex) {
  make(kReport, 300, 200);
  column(0, 100);
  add(u"a");
  add(u"b");
  gdi::Point origin{};
  // The rectangle is input as well as output for LVM_GETITEMRECT: its left field carries the code
  // of the part wanted, here 7, which is not a known one.
  gdi::Rect r{7, 0, 0, 0};
  struct Case {
    const char* what;
    kvp::LRESULT got, want;
  } report[] = {
      {"GETORIGIN in report", send(LVM_GETORIGIN, 0, &origin), 0},
      {"SETITEMPOSITION in report", send(0x100F, 0, at(5, 5)), 0},
      {"REDRAWITEMS last before first", send(LVM_REDRAWITEMS, 1, 0), 0},
      {"REDRAWITEMS past the count", send(LVM_REDRAWITEMS, 0, 2), 0},
      {"REDRAWITEMS one item", send(LVM_REDRAWITEMS, 1, 1), 1},
      {"UPDATE bad index", send(LVM_UPDATE, 5), 0},
      {"GETITEMRECT unknown code", send(LVM_GETITEMRECT, 0, &r), 0},
      {"GETITEMRECT bad index", send(LVM_GETITEMRECT, 9, &r), 0},
      {"CREATEDRAGIMAGE bad index", send(LVM_CREATEDRAGIMAGE, 9, &origin), 0},
  };
  for (const Case& c : report) EXPECT_EQ(c.got, c.want) << c.what;
  // The point lies left of x = 0 and below the list's height of 200, so both direction flags must
  // be set together.
  LvHitTestInfo hit{{-5, 300}, 0, 0, 0};
  EXPECT_EQ(send(LVM_HITTEST, 0, &hit), -1);
  EXPECT_EQ(hit.flags, 0x10u | 0x40u);  // below and to the left
  const gdi::Rect label = rect(1, 2);
  hit = {{label.left + 1, label.top + 1}, 0, 0, 0};
  EXPECT_EQ(send(LVM_HITTEST, 0, &hit), 1);
  EXPECT_EQ(hit.flags, 4u);  // on the label
  auto* image = reinterpret_cast<HKVIMAGELIST>(send(LVM_CREATEDRAGIMAGE, 1, &origin));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(KVImageList_GetImageCount(image), 1);
  // The drag image is a new image list that belongs to the caller, so the test destroys it.
  KVImageList_Destroy(image);

  // Clearing the report bit turns the same list, with its two items, into large icons. Messages
  // that answered 0 above, such as LVM_GETORIGIN, must now succeed.
  usr::set_window_long(list_, kvp::GWL_STYLE, static_cast<std::int32_t>(usr::get_window_long(list_, kvp::GWL_STYLE) & ~kReport));
  EXPECT_EQ(send(LVM_GETORIGIN, 0, &origin), 1);
  EXPECT_EQ(send(LVM_GETCOUNTPERPAGE), 2);  // icon views: every item
  EXPECT_EQ(send(LVM_ARRANGE, 2), 1);
  gdi::Rect view{};
  EXPECT_EQ(send(LVM_GETVIEWRECT, 0, &view), 1);
  EXPECT_GT(view.right, view.left);
}

TEST_F(ListViewLayout, ExtendedStylesCheckBoxesAndTheBackgroundPicture) {
  make(kReport, 300, 200);
  column(0, 150);
  add(u"one");
  // A mask of 0 means that the whole value is taken, not just selected bits. The answer is the
  // previous extended style, which is 0 on a new list.
  EXPECT_EQ(send(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, 0x4 | 0x20), 0);
  EXPECT_EQ(send(LVM_GETEXTENDEDLISTVIEWSTYLE), 0x24);
  add(u"two");
  // Bits 12 to 15 of the state hold the state image index, 1 for an empty box and 2 for a ticked
  // one. Item 0 was added before the style was set and item 1 after it, and both must get a box.
  EXPECT_EQ(state(0) & 0xF000, 0x1000u);  // unchecked
  EXPECT_EQ(state(1) & 0xF000, 0x1000u);
  usr::update_window(list_);
  const gdi::Rect box = rect(1, 0);
  usr::send_message(list_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(box.left + 3, box.top + 4));
  usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at(box.left + 3, box.top + 4));
  EXPECT_EQ(state(1) & 0xF000, 0x2000u);  // checked
  // Full-row selection: a press far right of the label hits the row.
  usr::send_message(list_, kvp::WM_LBUTTONDOWN, kvp::MK_LBUTTON, at(140, box.top + 4));
  usr::send_message(list_, kvp::WM_LBUTTONUP, 0, at(140, box.top + 4));
  EXPECT_EQ(state(1) & kvp::LVIS_SELECTED, kvp::LVIS_SELECTED);

  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HBITMAP picture = gdi::create_compatible_bitmap(screen, 8, 8);
  gdi::release_dc(nullptr, screen);
  LvBkImage in{1, picture, nullptr, 0, 10, 20};
  EXPECT_EQ(send(LVM_SETBKIMAGEW, 0, &in), 1);
  LvBkImage out{};
  EXPECT_EQ(send(LVM_GETBKIMAGEW, 0, &out), 1);
  EXPECT_EQ(out.hbm, picture);
  EXPECT_EQ(out.yOffsetPercent, 20);
  // The list goes first because it still refers to the bitmap, as the handle read back above
  // shows.
  usr::destroy_window(list_);
  gdi::delete_object(picture);
}

// Pictures of the views, compared with the kept ones (KV_UPDATE_GOLDEN=1 rewrites them).
TEST_F(ListViewLayout, PaintedViewsMatchTheirPictures) {
  struct Case {
    // Serves both as the label in failure messages and as the name of the picture file, so
    // renaming a case means renaming its picture.
    const char* name;
    std::uint32_t style;
  } cases[] = {{"report", kReport}, {"large_icons", 0}};
  for (const Case& c : cases) {
    make(c.style, 240, 140);
    if (c.style == kReport) {
      column(0, 90, u"Name");
      column(1, 120, u"Kind");
      for (const char16_t* t : {u"first", u"second item with a long label", u""}) add(t);
      kvp::LvItem sub{};
      sub.iSubItem = 1;
      sub.pszText = const_cast<char16_t*>(u"document");
      send(0x1074, 1, &sub);
    } else {
      add(u"short");
      add(u"a label far too long to fit into the cell of one icon");
    }
    kvp::LvItem st{};
    st.state = st.stateMask = kvp::LVIS_SELECTED | kvp::LVIS_FOCUSED;
    st.mask = kvp::LVIF_STATE;
    // Item 1 is the one with the long label in both views, so the pictures show how a selected,
    // focused long text is drawn.
    st.iItem = 1;
    send(0x104C, 0, &st);
    usr::set_focus(list_);
    usr::invalidate_rect(list_, nullptr, true);
    // Paints the invalidated window at once, so the pixels read next show the final state and
    // focus.
    usr::update_window(list_);
    gdi::Pixels p;
    ASSERT_TRUE(gdi::window_pixels(list_, &p));
    const auto r = gdi::compare_golden(p, std::string(KV_LISTVIEW_TESTDATA) + "/" + c.name + ".png", 48, 40);
    EXPECT_TRUE(r.match) << c.name << ": " << r.message;
    usr::destroy_window(list_);
  }
}

}  // namespace
