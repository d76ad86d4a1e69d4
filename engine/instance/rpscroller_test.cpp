/*
 * Checks the scroller on reports opened in a test window from a definition text and a row count.
 * Most tests send the window scroll messages or call the report's forwarders, then read the
 * outcome from the instance: its scroll state, pixel position, visible rows and current cell.
 * Notifications are read from the fixture's code and argument lists, which a test clears just
 * before the step it measures. The repaint tests compare a picture taken after a scroll with one
 * painted afresh, so the old picture must be on screen before the scroll. The preview tests put a
 * hand-made page table under the same report.
 */
#include "engine/instance/rpscroller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpinstance.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"
#include "platform/user/winevent.h"

namespace {

using namespace window_fixture;

// Two columns side by side in a detail band of the given height (pixels).
std::u16string Report(int detailHeight, int secondX = 100, const std::u16string& extra = u"") {
  // The report's right end is the second column's x plus its width of 80, so the default 100 gives
  // 180 and 500 gives 580, which is how a test chooses whether the report outgrows the client.
  // Each column is 16 high whatever the row height, and further objects go in through the last
  // argument.
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
             u"retrieve=\"select a, b from t\")\nrowpane(units=1)\ndetail(height=" + Num(detailHeight) + u" color=\"16777215\")\n" +
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"80\" tabsequence=10 name=a)\n" +
             u"column(band=detail id=2 x=\"" + Num(secondX) +
             u"\" y=\"0\" height=\"16\" width=\"80\" tabsequence=20 name=b)\n" + extra);
}

class Scrolling : public ReportWindowTest {};

// ---------------------------------------------------------------- bar mapping

TEST(ScrollBars, PositionsMapOntoTheBarAndBack) {
  struct Case {
    std::int32_t visible, maximum, page;
  } cases[] = {{300, 50, 8571}, {300, 1700, 1500}, {200, 9000, 217}, {300, 0, 10000}, {0, 0, 10000}};
  for (const Case& k : cases) {
    EXPECT_EQ(rpScrollBarPage(k.visible, k.maximum), k.page) << k.maximum;
    // Small reports map every pixel position exactly.
    const std::int32_t span = RP_SCROLL_RANGE - k.page;
    // The way back is exact only while the bar has at least as many steps as there are pixel
    // positions, so the loop also tests the maximum against the span. With 300 visible and a
    // maximum of 50 the page is 300 * 10000 / 350 = 8571, which leaves 1429 steps for the
    // positions 0 to 50.
    for (std::int32_t p = 0; p <= k.maximum && k.maximum <= span; ++p) {
      const std::int32_t bar = rpScrollBarPosition(p, k.maximum, k.page);
      ASSERT_LE(bar, span);
      ASSERT_EQ(rpScrollPixelPosition(bar, k.maximum, k.page), p) << k.maximum << " " << p;
    }
  }
  // A maximum of 0 gives bar 0 and a full page, and divides by nothing.
  EXPECT_EQ(rpScrollBarPosition(500, 0, rpScrollBarPage(300, 0)), 0);
  EXPECT_EQ(rpScrollPixelPosition(5000, 0, 10000), 0);
  // A full page leaves a span of 0 even though the maximum is 100, so the answer must come without
  // dividing by the span.
  EXPECT_EQ(rpScrollPixelPosition(5000, 100, 10000), 0);

  // 100,000 rows of 20 pixels: past 214,748 pixels the 32-bit product
  // would overflow. Every bar position gives a pixel position that maps
  // back to it, the positions rise, and every row start lands within one
  // bar step of where it was.
  const std::int32_t body = 400, maximum = 100000 * 20 - body;
  // 400 of 2,000,000 pixels gives a page of 2 and a span of 9998. The maximum of 1,999,600 then
  // spreads 200 pixels, or ten rows, over each bar step, so many row starts share a bar position.
  const std::int32_t page = rpScrollBarPage(body, maximum);
  const std::int32_t span = RP_SCROLL_RANGE - page;
  // Starts below 0 so that pixel position 0, the answer for bar 0, counts as a rise.
  std::int32_t before = -1;
  for (std::int32_t bar = 0; bar <= span; ++bar) {
    const std::int32_t pixel = rpScrollPixelPosition(bar, maximum, page);
    ASSERT_GT(pixel, before);
    ASSERT_LE(pixel, maximum);
    ASSERT_EQ(rpScrollBarPosition(pixel, maximum, page), bar) << bar;
    before = pixel;
  }
  // One bar step in pixels plus one for rounding: 1,999,600 / 9998 + 1 = 201.
  const std::int32_t step = maximum / span + 1;
  for (std::int32_t row = 0; row * 20 <= maximum; ++row) {
    const std::int32_t back = rpScrollPixelPosition(rpScrollBarPosition(row * 20, maximum, page), maximum, page);
    ASSERT_LE(std::abs(back - row * 20), step) << row;
  }
  // The last pixel position must reach the very end of the span, or the box would stop short of
  // the bar's end.
  EXPECT_EQ(rpScrollBarPosition(maximum, maximum, page), span);
}

// ---------------------------------------------------------------- ranges

TEST_F(Scrolling, RowsScrollByRowAndATallRowScrollsByPixels) {
  RPInstance* r = Open(Report(20), 100);
  ASSERT_TRUE(r);
  RPScrollState& s = r->scroll;
  const std::int32_t body = s.bodyHeight;
  // The body holds whole rows of 20 pixels, so the maximum of 2000 less the body is itself a row
  // start and scrolling to the bottom leaves no row cut at the top.
  EXPECT_EQ(body % 20, 0);
  EXPECT_FALSE(s.flags & RP_SCROLL_PIXEL_MODE);
  EXPECT_EQ(s.vMax, 2000 - body);
  EXPECT_EQ(s.vLine, 20);
  // The size and the mask must be filled in before the call, since they tell it which fields to
  // give back.
  usr::ScrollInfo info{sizeof info, kvp::SIF_ALL, 0, 0, 0, 0, 0};
  ASSERT_TRUE(usr::get_scroll_info(window_, kvp::SB_VERT, &info));
  EXPECT_EQ(info.nMax, RP_SCROLL_RANGE);
  EXPECT_EQ(info.nPage, static_cast<std::uint32_t>(rpScrollBarPage(body, s.vMax)));
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  EXPECT_EQ(r->view.scrollY, 20);
  EXPECT_EQ(r->dataTable->firstPageRow, 1);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_BOTTOM, 0);
  EXPECT_EQ(r->view.scrollY, s.vMax);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  EXPECT_EQ(r->view.scrollY, s.vMax);  // held at the maximum
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  EXPECT_EQ(r->view.scrollY, 0);

  // A row taller than the body: the bar covers the current row, a line is
  // a fifth of the body.
  RPInstance* tall = Open(Report(900), 3);
  ASSERT_TRUE(tall);
  EXPECT_TRUE(tall->scroll.flags & RP_SCROLL_PIXEL_MODE);
  EXPECT_EQ(tall->scroll.vLine, tall->scroll.bodyHeight / 5);
  // The maximum comes from one row of 900 pixels and not from the 2700 of the three rows, because
  // in pixel mode the bar moves inside the current row.
  EXPECT_EQ(tall->scroll.vMax, 900 - tall->scroll.bodyHeight);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  EXPECT_EQ(tall->view.scrollY, tall->scroll.bodyHeight / 5);
}

TEST_F(Scrolling, HorizontalRangesFollowTheReportWidthAndTheSplit) {
  RPInstance* narrow = Open(Report(20, 60), 5);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->scroll.hMax[0], 0);  // narrower than the client: no horizontal bar
  std::int32_t low = -1, high = -1;
  usr::get_scroll_range(window_, kvp::SB_HORZ, &low, &high);
  usr::ScrollInfo info{sizeof info, kvp::SIF_ALL, 0, 0, 0, 0, 0};
  usr::get_scroll_info(window_, kvp::SB_HORZ, &info);
  EXPECT_EQ(info.nPage, static_cast<std::uint32_t>(RP_SCROLL_RANGE));  // the page covers the bar

  RPInstance* r = Open(Report(20, 500), 5);
  ASSERT_TRUE(r);
  const std::int32_t width = r->scroll.reportWidth;
  EXPECT_GT(width, 500);
  // The second column ends at 580, beyond the client, so the maximum is what the pane cannot show
  // at once.
  EXPECT_EQ(r->scroll.hMax[0], width - r->scroll.visibleWidth[0]);
  usr::send_message(window_, kvp::WM_HSCROLL, kvp::SB_RIGHT, 0);
  EXPECT_EQ(r->view.scrollX, r->scroll.hMax[0]);
  usr::send_message(window_, kvp::WM_HSCROLL, kvp::SB_LEFT, 0);
  EXPECT_EQ(r->view.scrollX, 0);

  // A split at 100: pane 1 shows up to 100, pane 2 begins right of the bar
  // with what follows there.
  const std::int32_t bar = gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4;
  r->report->SetSplit(101);
  // The split is kept one pixel below the position asked for, 101 becoming 100.
  EXPECT_EQ(r->scroll.split, 100);
  EXPECT_EQ(rpSplitPosition(r), 100);
  EXPECT_EQ(r->scroll.hPosition2, 100 + bar);
  EXPECT_EQ(rpToClientX(r, 100, 0), 100);
  // Pane 2 starts in the client at the split plus the bar, and its scroll position starts at the
  // same value, so a report x there maps onto itself. With a frame metric of 4 the bar is 4 * 5 /
  // 4 = 5 pixels and pane 2 starts at 105.
  EXPECT_EQ(rpToClientX(r, 100 + bar, 1), 100 + bar);
  EXPECT_EQ(r->scroll.visibleWidth[1], r->scroll.clientWidth - bar - 100);
  r->report->SetSplit(0);
  EXPECT_EQ(r->scroll.split, 0);
  EXPECT_EQ(r->scroll.hPosition2, 0);
}

// ---------------------------------------------------------------- moving the current cell

TEST_F(Scrolling, ScrollCodesMoveTheCurrentCellAndKeepItInView) {
  RPInstance* r = Open(Report(20), 60);
  ASSERT_TRUE(r);
  RPDataTable* t = r->dataTable;
  const std::int32_t answer = r->report->ScrollToRow(50);
  EXPECT_EQ(answer, t->firstPageRow + 1);
  // Rows are counted from 1 in the request and from 0 in the data table, so 50 becomes 49. The
  // answer is the first visible row from 1, not the row asked for.
  EXPECT_EQ(t->currentRow, 49);
  EXPECT_LE(t->firstPageRow, 49);
  EXPECT_GE(t->lastPageRow, 49);
  for (std::int32_t wanted : {0, -3}) {
    // Back to row 50 first, so that each request below 1 has to move the cell and the view to the
    // top.
    r->report->ScrollToRow(50);
    EXPECT_EQ(r->report->ScrollToRow(wanted), 1) << wanted;
    EXPECT_EQ(t->currentRow, 0);
    EXPECT_EQ(r->view.scrollY, 0);
  }
  const std::int32_t last = r->report->ScrollToRow(1000);
  EXPECT_EQ(last, t->firstPageRow + 1);
  // A row past the end is held at the last of the 60 rows.
  EXPECT_EQ(t->currentRow, 59);

  // Private messages: first row and column, last column, next row.
  struct Case {
    std::uint32_t message;
    std::int32_t argument, row, column;
  } cases[] = {{1324, 0, 0, 0}, {1327, 0, 0, 1}, {1316, 0, 1, 1}, {1325, 0, 1, 0}, {1348, 2, 1, 1}, {1326, 0, 59, 1}};
  // The cases build on each other: each message starts from the cell the one before it left, so
  // their order matters. After 1327 has set column 1, 1316 moves from row 0 to row 1 and keeps
  // that column. 1348 counts columns from 1, so its argument 2 gives index 1.
  for (const Case& k : cases) {
    usr::send_message(window_, k.message, 0, k.argument);
    EXPECT_EQ(t->currentRow, k.row) << k.message;
    EXPECT_EQ(t->currentColumn, k.column) << k.message;
  }

  // Rows across 3: the next row is three rows on.
  r->rowsPerDetail = 3;
  // Starts at index 0, from where one step over three rows across must land on index 3.
  r->report->ScrollToRow(1);
  EXPECT_EQ(Scroller(r)->ScrollTo(RP_SCROLL_NEXT_ROW, 0), 0);
  EXPECT_EQ(t->currentRow, 3);
  r->rowsPerDetail = 1;
}

TEST_F(Scrolling, KeysMoveTheCellOrTellTheOwnerAndScrollsAreAnnounced) {
  RPInstance* r = Open(Report(20, 500), 30);
  ASSERT_TRUE(r);
  RPDataTable* t = r->dataTable;
  // Tab at the last cell, Shift+Tab at the first, Enter at the last row,
  // Shift+Enter at the first: the cell stays and the owner is told.
  struct Case {
    // Row and column are indexes from 0, and the modifiers are packed as the forwarder takes them,
    // with Shift as bit 0. Enter goes by row alone: at row 29, column 0 it is past the end
    // although another column follows.
    std::int32_t row, column;
    std::uint32_t key;
    std::int32_t modifiers, code;
  } cases[] = {{29, 1, kvp::VK_TAB, 0, 2304},
               {0, 0, kvp::VK_TAB, 1, 2305},
               {0, 0, kvp::VK_RETURN, 1, 2306},
               {29, 0, kvp::VK_RETURN, 0, 2307}};
  r->eventFlags[0] &= ~0x40000u;  // no key event to the owner
  for (const Case& k : cases) {
    r->report->ScrollToRow(k.row + 1);
    // The column is written straight into the table, since the row request above sets up the row
    // only.
    t->currentColumn = static_cast<std::int16_t>(k.column);
    // Emptied after the cell is in place, so that the comparison below sees the key's own
    // notification and nothing from the set-up.
    codes.clear();
    // Plain keys come as the window's key messages.
    if (k.modifiers == 0) usr::send_message(window_, kvp::WM_KEYDOWN, k.key, 0);
    else EXPECT_EQ(r->report->NavigationKey(k.key, k.modifiers), 1);
    EXPECT_EQ(t->currentRow, k.row);
    EXPECT_EQ(t->currentColumn, k.column);
    EXPECT_EQ(codes, std::vector<std::int32_t>{k.code}) << k.code;
  }
  // Tab elsewhere moves on, into the next row after the last column.
  r->report->ScrollToRow(3);
  // The request for row 3 gives index 2. Column 1 is the last, so Tab must wrap to column 0 of
  // index 3.
  t->currentColumn = 1;
  r->report->NavigationKey(kvp::VK_TAB, 0);
  EXPECT_EQ(t->currentRow, 3);
  EXPECT_EQ(t->currentColumn, 0);

  // With style bit 2, Up and Down announce the keyboard row change.
  r->style |= 0x4;
  codes.clear();
  r->report->NavigationKey(kvp::VK_DOWN, 0);
  EXPECT_EQ(t->currentRow, 4);
  ASSERT_FALSE(codes.empty());
  // Looks at the last code alone, so other notifications may come before the keyboard one.
  EXPECT_EQ(codes.back(), 2049);
  r->style &= ~0x4u;

  // Scroll notifications carry report units; the content-scrolled event
  // goes out for the client area.
  r->units = 2;
  // Read again after the change of units and before the scrolls, whose reported positions are
  // compared with converted ones.
  rpReadScreenMetrics(r);
  usr::clear_win_event_log();
  codes.clear();
  slot0.clear();
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  ASSERT_EQ(codes, std::vector<std::int32_t>{2318});
  EXPECT_EQ(slot0[0], rpPixelsToUnitsY(r, r->view.scrollY));
  // Shows that the conversion changes the number. Without this the test would also pass if pixels
  // were reported and the units happened to equal them.
  EXPECT_NE(slot0[0], r->view.scrollY);
  codes.clear();
  slot0.clear();
  slot1.clear();
  usr::send_message(window_, kvp::WM_HSCROLL, kvp::SB_LINERIGHT, 0);
  ASSERT_EQ(codes, std::vector<std::int32_t>{2317});
  // A position of 0 is the same in any unit, so the scroll must really have moved before the next
  // two checks mean anything.
  ASSERT_GT(r->view.scrollX, 0);
  EXPECT_EQ(slot0[0], rpPixelsToUnitsX(r, r->view.scrollX));
  EXPECT_NE(slot0[0], r->view.scrollX);
  EXPECT_EQ(slot1[0], 1);  // pane 1
  const usr::WinEvent scrolled{0x8015, window_, kvp::OBJID_CLIENT, 0};
  const auto events = usr::win_event_log();
  EXPECT_NE(std::find(events.begin(), events.end(), scrolled), events.end());
  r->units = 1;
}

// ---------------------------------------------------------------- repaint

TEST_F(Scrolling, ALineDownScrollsTheBandAndRepaintsLikeAFullPaint) {
  RPInstance* r = Open(Report(20), 40, kvp::WS_VSCROLL);
  ASSERT_TRUE(r);
  // Paints the rows first, as ScrollDC can move only what is already on the window.
  Shown();
  RecordingPainter painter;
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  ASSERT_EQ(r->view.scrollY, 20);
  // The strip the rows left uncovered, grown by 2, then the whole control.
  const std::int32_t bottom = r->scroll.clientHeight;
  ASSERT_GE(painter.rects.size(), 2u);
  ASSERT_TRUE(painter.rects[0].has_value());
  const Rect strip = *painter.rects[0];
  EXPECT_EQ(strip.left, -2);
  // One line uncovers 20 pixels at the bottom. Grown by 2, the strip runs from 22 above the
  // client's bottom to 2 below it.
  EXPECT_EQ(strip.top, bottom - 20 - 2);
  EXPECT_EQ(strip.bottom, bottom + 2);
  // A recorded entry without a rectangle stands for the whole control.
  EXPECT_FALSE(painter.rects.back().has_value());
  // What ScrollDC moved, before the repaint, already shows the rows above
  // the strip as a full paint does.
  const gdi::Pixels moved = Shown(false);
  const gdi::Pixels scrolled = Shown();
  std::int64_t differing = 0;
  // Stops at the strip's top, because the rows below it are drawn by the repaint and not by the
  // move. Differences are counted so that a failure gives one number instead of a message for each
  // pixel.
  for (std::int32_t y = 0; y < strip.top && y < moved.height; ++y)
    for (std::int32_t x = 0; x < r->scroll.clientWidth && x < moved.width; ++x)
      differing += moved.at(x, y) != scrolled.at(x, y);
  EXPECT_EQ(differing, 0);
  // Invalidates everything so that the next picture owes nothing to moved pixels and can serve as
  // the reference.
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::Pixels fresh = Shown();
  const gdi::CompareResult same = gdi::compare_pixels(scrolled, fresh, 0, 0, "scroll_line_down");
  EXPECT_TRUE(same.match) << same.message << " " << same.differing;

  // The same with a split.
  r->report->SetSplit(91);
  Shown();
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  const gdi::Pixels splitScrolled = Shown();
  usr::invalidate_rect(window_, nullptr, true);
  EXPECT_TRUE(gdi::compare_pixels(splitScrolled, Shown(), 0, 0, "scroll_split").match);
}

TEST_F(Scrolling, ForegroundObjectsStayInPlaceWhileTheRowsMoveUnderThem) {
  RPInstance* r = Open(Report(20, 100,
                              u"text(band=foreground x=\"110\" y=\"60\" height=\"30\" width=\"50\" text=\"FG\" "
                              u"background.mode=\"2\" background.color=\"255\" name=fg)\n"),
                       40, kvp::WS_VSCROLL);
  ASSERT_TRUE(r);
  const gdi::Pixels before = Shown();
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  ASSERT_EQ(r->view.scrollY, 20);
  const gdi::Pixels moved = Shown(false);
  // The object's place comes from its own band, the foreground, which does not follow the rows.
  const std::int32_t left = rpToClientX(r, 110, 0), top = rpToClientY(r, 60, r->foreground);
  std::int64_t differing = 0, red = 0;
  for (std::int32_t y = top; y < top + 30; ++y)
    for (std::int32_t x = left; x < left + 50; ++x) {
      // Compared before the repaint: the object must already look untouched after ScrollDC, which
      // holds only if its area was cut out of the clip while the rows moved.
      differing += moved.at(x, y) != before.at(x, y);
      red += (before.at(x, y) & 0xFFFFFF) == (moved.at(left + 1, top + 1) & 0xFFFFFF);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(red, 0);
  const gdi::Pixels scrolled = Shown();
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::CompareResult same = gdi::compare_pixels(scrolled, Shown(), 0, 0, "scroll_foreground");
  EXPECT_TRUE(same.match) << same.message << " " << same.differing;
}

TEST_F(Scrolling, AViewOfOneRowRepaintsTheRowsObjectsInsteadOfScrolling) {
  RPInstance* r = Open(Report(100), 5, kvp::WS_VSCROLL, 200, 160);
  ASSERT_TRUE(r);
  // Less than two rows of 100 pixels fit, which is what selects the repaint by objects.
  ASSERT_LT(r->scroll.bodyHeight, 200);
  Shown();
  RecordingPainter painter;
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  // A line is the whole row of 100 pixels and not a fifth of the body, so the report still scrolls
  // by row.
  ASSERT_EQ(r->view.scrollY, 100);
  ASSERT_EQ(r->dataTable->firstPageRow, 1);
  // The two columns of the row shown, then the whole control; no strip.
  Rect row{};
  ASSERT_TRUE(rpGetRowRect(r, &row, 1));
  // The exact count matters: a strip from an ordinary scroll would be a fourth rectangle.
  ASSERT_EQ(painter.rects.size(), 3u);
  auto box = [](const Rect& q) { return std::vector<std::int32_t>{q.left, q.top, q.right, q.bottom}; };
  // Each rectangle is the column's own 80 by 16 placed at the row's top, not the full row height
  // of 100.
  EXPECT_EQ(box(*painter.rects[0]), box(Rect{0, row.top, 80, row.top + 16}));
  EXPECT_EQ(box(*painter.rects[1]), box(Rect{100, row.top, 180, row.top + 16}));
  EXPECT_FALSE(painter.rects[2].has_value());
  const gdi::Pixels scrolled = Shown();
  usr::invalidate_rect(window_, nullptr, true);
  EXPECT_TRUE(gdi::compare_pixels(scrolled, Shown(), 0, 0, "scroll_one_row").match);
}

// Print preview over a page table of pages of four rows, each page taller
// than the client unless told.
class PreviewScrolling : public Scrolling {
 protected:
  // Gives the report four rows for each page and returns none when the report or a block cannot be
  // made. The flag and the layout must be in place before the visible rows and then the bars are
  // worked out, since both are to follow the page table.
  RPInstance* OpenPreview(std::int32_t pageHeight = 500, std::int32_t pages = 3) {
    RPInstance* r = Open(Report(20), pages * 4);
    if (!r) return nullptr;
    // Both blocks come from the instance's pool, so the fixture keeps a plain pointer and frees
    // nothing.
    auto* table = static_cast<RPPageRecord*>(kvstg_alc(r->storage, pages * sizeof(RPPageRecord), r->pool));
    layout_ = static_cast<RPPageLayout*>(kvstg_alc(r->storage, sizeof(RPPageLayout), r->pool));
    if (!table || !layout_) return nullptr;
    for (std::int32_t i = 0; i < pages; ++i) table[i] = RPPageRecord{i * 4, i * 4 + 3, 1, 0, i, 0, 0, 1, 0};
    *layout_ = RPPageLayout{table, pages - 1, 1, false, 0, 0, 0, 0, 0};
    // Row slots hold the page from 1 while the table is indexed from 0: row 5 gets 5 / 4 + 1 = 2,
    // which is table entry 1.
    for (std::int32_t row = 0; row < pages * 4; ++row) rpRowSlotAt(r, row)->page = row / 4 + 1;
    r->pageLayout = layout_;
    r->previewPageHeight = pageHeight;
    r->stateFlags |= RP_STATE_PRINT_PREVIEW;
    rpUpdateVisibleRows(r);
    r->report->UpdateScrollBars();
    return r;
  }
  void TearDown() override {
    if (instance_) {
      // Takes the hand-made layout away from the instance before the base fixture closes it.
      instance_->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
      instance_->pageLayout = nullptr;
    }
    Scrolling::TearDown();
  }
  RPPageLayout* layout_ = nullptr;
};

TEST_F(PreviewScrolling, TheCodesStepThroughThePageTable) {
  RPInstance* r = OpenPreview();
  ASSERT_TRUE(r);
  RPDataTable* t = r->dataTable;
  struct Case {
    std::uint32_t message;
    std::int32_t argument, page, first;
  } cases[] = {{1318, 0, 1, 4}, {1318, 0, 2, 8}, {1318, 0, 2, 8}, {1319, 0, 1, 4}, {1324, 0, 0, 0},
               {1326, 0, 2, 8}, {1315, 6, 1, 4}, {1315, 0, 0, 0}, {1315, 99, 2, 8}};
  // The cases run in order from page 0. The third 1318 stays on the last page. 1315 takes a row
  // from 1, so 6 is index 5 and shows page index 1 with rows 4 to 7, while 0 and 99 are held to
  // the first and last page.
  for (const Case& k : cases) {
    usr::send_message(window_, k.message, 0, k.argument);
    EXPECT_EQ(layout_->pageIndex, k.page) << k.message << " " << k.argument;
    EXPECT_EQ(t->firstPageRow, k.first) << k.message << " " << k.argument;
    EXPECT_EQ(t->lastPageRow, k.first + 3) << k.message << " " << k.argument;
  }
}

TEST_F(PreviewScrolling, TheBarCoversThePagesAndLinesCrossIntoTheNextPage) {
  RPInstance* r = OpenPreview();
  ASSERT_TRUE(r);
  RPScrollState& s = r->scroll;
  const std::int32_t view = std::min(s.clientHeight, 500);
  ASSERT_LT(view, 500);
  // The bar covers the three pages as one stretch of 1500 pixels, less what is in view.
  EXPECT_EQ(s.vMax, 3 * 500 - view);
  EXPECT_EQ(s.vLine, std::max(s.clientHeight / 5, 1));
  EXPECT_EQ(usr::get_scroll_pos(window_, kvp::SB_VERT), 0);
  // Line downs run to the page's end, then the next page shows from near
  // its top.
  std::int32_t lines = 0;
  // The limit of 100 ends the loop if the page never changes, and the check after it then fails.
  while (layout_->pageIndex == 0 && lines < 100) {
    usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
    ++lines;
    if (layout_->pageIndex == 0) {
      EXPECT_LE(r->view.scrollY, 500 - view);
    }
  }
  EXPECT_EQ(layout_->pageIndex, 1);
  EXPECT_EQ(r->dataTable->firstPageRow, 4);
  const std::int32_t onSecond = r->view.scrollY;
  // The offset on the new page stays below one line, so crossing the border skips no part of the
  // page that a reader would miss.
  EXPECT_LT(onSecond, s.vLine);
  // The vertical position is an offset within the page shown, while the bar needs the place in the
  // whole stretch, so the 500 pixels of the first page are added.
  EXPECT_EQ(usr::get_scroll_pos(window_, kvp::SB_VERT),
            rpScrollBarPosition(500 + onSecond, s.vMax, rpScrollBarPage(view, s.vMax)));
  // A line up from the top of a page shows the bottom of the page above.
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_TOP, 0);
  EXPECT_EQ(layout_->pageIndex, 0);
  usr::send_message(window_, 1318, 0, 0);
  // Going to a page by message shows its top, which gives the line up below its starting point.
  EXPECT_EQ(r->view.scrollY, 0);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEUP, 0);
  EXPECT_EQ(layout_->pageIndex, 0);
  EXPECT_EQ(r->view.scrollY, 500 - view);
  // The box dragged to the end shows the last page's bottom; no line
  // goes further.
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_THUMBPOSITION | (10000u << 16), 0);
  // The position 10000 lies beyond the furthest the bar reports, 10000 less the page, and must
  // still end on the last page.
  EXPECT_EQ(layout_->pageIndex, 2);
  EXPECT_EQ(r->view.scrollY, 500 - view);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_LINEDOWN, 0);
  EXPECT_EQ(layout_->pageIndex, 2);
  EXPECT_EQ(r->view.scrollY, 500 - view);
}

TEST_F(PreviewScrolling, AClientThatHoldsTheOnlyPageHasNoBar) {
  RPInstance* r = OpenPreview(100, 1);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->scroll.vMax, 0);
  EXPECT_EQ(r->view.scrollY, 0);
  // With nothing to scroll the vertical bar is not marked as shown.
  EXPECT_FALSE(r->scroll.flags & RP_SCROLL_VBAR);
  usr::send_message(window_, 1318, 0, 0);
  EXPECT_EQ(layout_->pageIndex, 0);
  // 1 tells the caller that there was no page to move to.
  EXPECT_EQ(Scroller(r)->ScrollTo(RP_SCROLL_PAGE_DOWN, 0), 1);
}

TEST_F(PreviewScrolling, DraggingTheBoxShowsThePageTipUntilTheDragEnds) {
  RPInstance* r = OpenPreview();
  ASSERT_TRUE(r);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_THUMBTRACK | (10000u << 16), 0);
  ASSERT_NE(r->scroll.pageTip, nullptr);
  // The handle is kept here because the state forgets it when the drag ends, and the test must
  // still ask whether the window is gone.
  HWND tip = static_cast<HWND>(r->scroll.pageTip);
  EXPECT_EQ(usr::get_window_text(tip), u"Page: 3");
  EXPECT_EQ(usr::get_parent(tip), window_);
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_THUMBTRACK, 0);
  // Read from the same handle, so the tip is updated in place while the box moves.
  EXPECT_EQ(usr::get_window_text(tip), u"Page: 1");
  usr::send_message(window_, kvp::WM_VSCROLL, kvp::SB_ENDSCROLL, 0);
  EXPECT_EQ(r->scroll.pageTip, nullptr);
  EXPECT_FALSE(usr::is_window(tip));
}

}  // namespace
