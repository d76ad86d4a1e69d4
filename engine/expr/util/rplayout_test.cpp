// Row layout and item geometry.
#include "engine/expr/util/rplayout.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/data/rpgroup.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/expr/util/gob_fixture.h"

namespace {

using kvp::gdi::Rect;

// The record is zeroed first, so a field that the call leaves alone reads 0. The call's own
// answer, a position or -1, goes out through the optional pointer.
RPRowLayout Layout(RPInstance* r, std::int32_t row, std::int32_t* answer = nullptr) {
  RPRowLayout l{};
  const std::int32_t a = rpGetRowLayout(r, row, &l);
  if (answer) *answer = a;
  return l;
}

TEST(RowLayout, LinesOfRowsAcrossAndRowsOutsideTheBuffer) {
  Gobs g(8, 20, 3);  // lines at 0 (rows 0-2), 20 (3-5), 40 (6-7)
  RPInstance* r = g.r();
  std::int32_t answer = 0;
  RPRowLayout l = Layout(r, 4, &answer);
  EXPECT_EQ(answer, 20);
  // The byte comparison pins both the values and the order of the record's first ten 32-bit
  // fields. Row 4 lies on the line at 20 with rows 3 to 5, which appear twice because the whole
  // range and the visible range agree here.
  const std::int32_t expected[] = {4, 20, 3, 5, 3, 5, 0, 0, 0, 20};
  EXPECT_EQ(0, std::memcmp(&l, expected, sizeof expected));
  l = Layout(r, 7);
  EXPECT_EQ(l.firstRow, 6);
  EXPECT_EQ(l.lastRow, 7);
  // A row without height is not a visible row of its line.
  rpRowSlotAt(r, 3)->height = 0;
  l = Layout(r, 5);
  EXPECT_EQ(l.firstVisible, 4);
  EXPECT_EQ(l.lastVisible, 5);
  // Outside the buffer: -1 and the start values.
  for (std::int32_t row : {-1, 8}) {
    // With 8 rows, -1 is just before the first and 8 just past the last.
    l = Layout(r, row, &answer);
    EXPECT_EQ(answer, -1);
    // The record is filled even when the call fails: the row asked for comes first, positions and
    // row ranges are -1 and the flags 0.
    const std::int32_t start[] = {row, -1, -1, -1, -1, -1, 0, 0, 0, -1};
    EXPECT_EQ(0, std::memcmp(&l, start, sizeof start));
  }
  // The next and previous lines.
  l = Layout(r, 4);
  // Stepping rewrites the record in place, so the second call starts from the line at 40 that the
  // first one left there and returns to 20.
  EXPECT_EQ(rpGetNextLineLayout(r, &l), 40);
  EXPECT_EQ(l.firstRow, 6);
  EXPECT_EQ(rpGetPrevLineLayout(r, &l), 20);
  EXPECT_EQ(l.firstRow, 3);
}

TEST(RowLayout, AGroupStartBeginsAtItsHeaders) {
  Gobs g(4, 20);
  RPInstance* r = g.r();
  RPGroupDef group{};
  r->groups = &group;
  RPGroupBreak brk{};
  brk.starting = reinterpret_cast<RPGroupLevel*>(&group);
  // Row 2's own top is 2 * 20 = 40, so an answer of 30 can only come from the header position.
  brk.headerPosition = 30;
  rpRowSlotAt(r, 2)->groupBreak = &brk;
  std::int32_t answer = 0;
  RPRowLayout l = Layout(r, 2, &answer);
  EXPECT_EQ(answer, 30);
  EXPECT_EQ(l.groupStart, 1);
  EXPECT_EQ(l.adjusted, 30);
  EXPECT_EQ(l.above, 1);
  // The record may be null when only the position is wanted.
  EXPECT_EQ(rpGetRowLayout(r, 1, nullptr), 20);
  // A line that starts a page begins a row's height above it.
  rpRowSlotAt(r, 3)->page = 1;
  l = Layout(r, 3);
  EXPECT_EQ(l.newPage, 1);
  // Row 3's top is 60, and 60 less its height of 20 gives 40.
  EXPECT_EQ(l.adjusted, 40);
  // The break and the group are destroyed before g, so the instance lets go of them while they
  // still exist.
  rpRowSlotAt(r, 2)->groupBreak = nullptr;
  r->groups = nullptr;
}

TEST(RowLayout, PositionSearches) {
  Gobs g(8, 20, 3);
  RPInstance* r = g.r();
  // The answer is the first row of the line after the one holding the position. Above the first
  // line that is row 3, and past the last line it is 8, the row count.
  EXPECT_EQ(rpRowAfterPosition(g.r(), -5), 3);
  EXPECT_EQ(rpRowAfterPosition(g.r(), 20), 6);
  EXPECT_EQ(rpRowAfterPosition(g.r(), 100), 8);
  // Position 25 falls in the line at 20, whose first row is 3. Positions outside the lines go to
  // the nearest one, so 1000 gives 6, the first row of the last line, and not row 7.
  EXPECT_EQ(rpRowAtPosition(r, 25), 3);
  EXPECT_EQ(rpRowAtPosition(r, -1), 0);
  EXPECT_EQ(rpRowAtPosition(r, 1000), 6);
}

TEST(RowRect, RowsOnTheCurrentPageAndClampedToTheView) {
  Gobs g(6, 20);
  RPInstance* r = g.r();
  g.t.table.firstPageRow = 1;
  g.t.table.lastPageRow = 2;
  // Row 1 starts at 20, so this scroll puts it at the top of the view.
  r->view.scrollY = 20;
  Rect rc{};
  ASSERT_EQ(rpGetRowRect(r, &rc, 1), 1);
  EXPECT_EQ(rc.left, 0);
  EXPECT_EQ(rc.top, 0);
  EXPECT_EQ(rc.right, 400);
  EXPECT_EQ(rc.bottom, 20);
  EXPECT_EQ(rpGetRowRect(r, &rc, 3), 1);  // the row just after the last shown
  // Only one row past the last shown has a rectangle. Row 4 is the second one past it, and row 0
  // comes before the first.
  EXPECT_EQ(rpGetRowRect(r, &rc, 4), 0);
  EXPECT_EQ(rpGetRowRect(r, &rc, 0), 0);
  // Less the scroll of 20, the top is 69980, beyond the 16-bit maximum of 32767. Both edges are
  // held at that limit, which leaves the rectangle without height.
  rpRowSlotAt(r, 2)->top = 70000;
  rpRowSlotAt(r, 3)->top = 70020;
  ASSERT_EQ(rpGetRowRect(r, &rc, 2), 1);
  EXPECT_EQ(rc.top, 32767);
  EXPECT_EQ(rc.bottom, 32767);
}

TEST(ItemRect, ItemsSlideAndEditRectanglesAreAtLeastTwoPixelsHigh) {
  Gobs g(4, 20);
  RPInstance* r = g.r();
  g.t.table.firstPageRow = 0;
  g.t.table.lastPageRow = 3;
  // Hiding this column moves its right edge from 30 to 0. The sliding column follows by the same
  // 30, from 40 to 10, and so keeps the gap of 10 between them.
  RPColumnDef* hidden = g.Column(g.detail(), 0, 0, 30, 20);
  RPColumnDef* column = g.Column(g.detail(), 40, 2, 50, 16, RP_GOB_SLIDELEFT);
  g.Hide(hidden);
  Rect rc{};
  ASSERT_EQ(rpGetItemRect(r, &rc, 2, column, 0), 1);
  EXPECT_EQ(rc.left, 10);  // slid past the hidden column
  // Row 2 starts at 40 and the column's y is 2, giving 42. The height of 16 ends it at 58.
  EXPECT_EQ(rc.top, 42);
  EXPECT_EQ(rc.right, 60);
  EXPECT_EQ(rc.bottom, 58);
  EXPECT_EQ(rpGetItemRect(r, &rc, 2, g.Text(g.detail(), 0, 0, 5, 5), 0), 0);  // texts have no item
  // The edit rectangle of the tab order's entry.
  struct ColumnGob : RPGob {
    // The tab order holds RPGob pointers, so the column definition needs an object around it. The
    // overrides do no work.
    explicit ColumnGob(RPObjectDef* d) : RPGob(d) {}
    std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
    std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
    void WriteSyntax(RPRequestContext*) override {}
    std::int32_t Accept(IRPVisitor*) override { return 0; }
  } gob(column);
  RPGob* order[] = {&gob};
  g.t.table.tabOrder = order;
  g.t.table.tabObjectCount = 1;
  column->height = g.Num(0, 2);
  ASSERT_EQ(rpGetItemRectInView(r, &rc, 1, 0, 1), 1);
  EXPECT_EQ(rc.bottom - rc.top, 2);
  // With one entry in the tab order, 0 is the only valid position.
  EXPECT_EQ(rpGetItemRectInView(r, &rc, 1, 1, 1), 0);   // no such tab position
  EXPECT_EQ(rpGetItemRectInView(r, &rc, 1, -1, 1), 0);
  // A foreground object over the item's left part moves its left edge.
  RPBandDef foreground{};
  r->foreground = &foreground;
  column->height = g.Num(16, 2);
  // The item spans x 10 to 60 and this text covers x 0 to 30, so what stays uncovered begins at
  // 30.
  g.Text(&foreground, 0, 0, 30, 300);
  ASSERT_EQ(rpGetItemRectInView(r, &rc, 1, 0, 1), 1);
  EXPECT_EQ(rc.left, 30);
  // This one reaches past the item's right edge at 60. Nothing is left uncovered and the call
  // answers 0.
  g.Text(&foreground, 0, 0, 300, 300);  // and one over all of it
  EXPECT_EQ(rpGetItemRectInView(r, &rc, 1, 0, 1), 0);
  // The foreground band and the tab order array are locals that go before g does, so both pointers
  // are cleared first.
  r->foreground = nullptr;
  g.t.table.tabOrder = nullptr;
}

TEST(ItemRect, APointOnAProtectedColumnOfAnotherRowFindsNothing) {
  Gobs g(4, 20);
  RPInstance* r = g.r();
  g.t.table.firstPageRow = 0;
  g.t.table.lastPageRow = 3;
  RPColumnDef* column = g.Column(g.detail(), 0, 0, 50, 20);
  struct ColumnGob : RPGob {
    explicit ColumnGob(RPObjectDef* d) : RPGob(d) {}
    std::int16_t Describe(RPRequestContext*, const char16_t*) override { return 1; }
    std::int16_t Modify(RPRequestContext*, const char16_t*) override { return 1; }
    void WriteSyntax(RPRequestContext*) override {}
    std::int32_t Accept(IRPVisitor*) override { return 0; }
  } gob(column);
  RPGob* order[] = {&gob};
  g.t.table.tabOrder = order;
  g.t.table.tabObjectCount = 1;
  std::int32_t row = -1, tab = -1;
  // With rows 20 high, y 45 lies in row 2, and x 10 is inside the column's 0 to 50.
  ASSERT_EQ(rpRowColFromPoint(r, 10, 45, &row, &tab), 1);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(tab, 0);
  column->protect = g.Num(1);
  g.t.table.currentRow = 1;
  // Together with the current row this makes row 1, tab position 0 the current cell.
  g.t.table.tabPosition[0] = 0;
  EXPECT_EQ(rpRowColFromPoint(r, 10, 45, &row, &tab), 0);
  ASSERT_EQ(rpRowColFromPoint(r, 10, 25, &row, &tab), 1);  // the current cell may be found
  EXPECT_EQ(row, 1);
  // This search finds the protected column too, unlike the one above. It counts rows from 1, so
  // row 2 is reported as 3.
  rpFindObjectAtPoint(r, 10, 45, 0);
  EXPECT_EQ(r->view.foundObject, column);
  EXPECT_EQ(r->view.foundRow, 3);
  // x 100 is right of the column's edge at 50. The object is cleared but the row is still
  // reported.
  rpFindObjectAtPoint(r, 100, 45, 0);
  EXPECT_EQ(r->view.foundObject, nullptr);
  EXPECT_EQ(r->view.foundRow, 3);
  g.t.table.tabOrder = nullptr;
}

TEST(ItemRect, LabelCellsAcrossAndDown) {
  Gobs g(6, 20);
  RPInstance* r = g.r();
  r->labelWidth = 100;
  r->labelHeight = 50;
  r->labelColumns = 3;
  r->labelRows = 2;
  r->labelColumnsSpacing = 10;
  r->labelRowsSpacing = 5;
  g.t.table.firstPageRow = 0;
  Rect rc{};
  rpGetLabelRect(r, &rc, 4);  // across first: line 1, column 1
  EXPECT_EQ(rc.left, 110);
  EXPECT_EQ(rc.top, 55);
  EXPECT_EQ(rc.right, 210);
  EXPECT_EQ(rc.bottom, 105);
  r->labelTopDown = 1;
  // With two lines to a column, 4 = 2 * 2 + 0, so the left edge is 2 * 110 = 220.
  rpGetLabelRect(r, &rc, 4);  // down first: column 2, line 0
  EXPECT_EQ(rc.left, 220);
  EXPECT_EQ(rc.top, 0);
}

// The callback receives only the instance, so the count is kept outside the test, which resets it
// before use.
std::int32_t g_recalcs = 0;
void CountRecalc(RPInstance*) { ++g_recalcs; }

TEST(VisibleRows, ScrollingKeepsAFullLineAndRecalculatesOnlyOnChange) {
  Gobs g(20, 20);
  RPInstance* r = g.r();
  r->view.dataHeight = 50;  // two and a half rows
  rpSetPageAggregateRecalc(CountRecalc);
  g_recalcs = 0;
  // -1 in both means that no rows are shown yet, so the first update has to find the range itself.
  g.t.table.firstPageRow = g.t.table.lastPageRow = -1;
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g.t.table.firstPageRow, 0);
  EXPECT_EQ(g.t.table.lastPageRow, 1);  // the partly shown third row is the one after
  r->view.dataHeight = 10;
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g.t.table.lastPageRow, 0);  // a line stays shown however little fits
  r->view.dataHeight = 50;
  rpUpdateVisibleRows(r);
  // The count is set to a known value, from which the next steps measure changes.
  g_recalcs = 1;
  EXPECT_EQ(g_recalcs, 1);
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g_recalcs, 1);  // nothing changed
  // Position 30 lies inside row 1. The view ends at 30 + 50 = 80, exactly where row 3 ends, so row
  // 3 counts as fully shown.
  r->view.scrollY = 30;
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g.t.table.firstPageRow, 1);
  EXPECT_EQ(g.t.table.lastPageRow, 3);
  EXPECT_EQ(g_recalcs, 2);
  // The rows end at 20 * 20 = 400. A scroll far beyond that still shows the last row.
  r->view.scrollY = 10000;
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g.t.table.firstPageRow, 19);
  EXPECT_EQ(g.t.table.lastPageRow, 19);
  // The callback is set without an instance and would outlast this test, so it is taken out again.
  rpSetPageAggregateRecalc(nullptr);
}

TEST(VisibleRows, PageViewShowsTheRowsOfTheCurrentPage) {
  // Declared before g, so it is destroyed after it.
  FakeInstanceServices fake;
  Gobs g(6, 20);
  RPInstance* r = g.r();
  const std::int32_t rowPages[6] = {1, 1, 2, 2, 3, 3};
  for (std::int32_t i = 0; i < 6; ++i) rpRowSlotAt(r, i)->page = rowPages[i];
  // The first two numbers of each record are the page's first and last row.
  RPPageRecord pages[3] = {{0, 1, 1, 0, 10, 0, 0, 0, 0}, {2, 3, 1, 0, 20, 0, 0, 0, 0}, {4, 5, 1, 0, 30, 0, 0, 0, 0}};
  RPPageLayout layout{pages, 2, 1, false, 1, 0, 0, 0, 0};  // the second page
  fake.layouts[r] = &layout;
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  g.t.table.firstPageRow = g.t.table.lastPageRow = 0;
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g.t.table.firstPageRow, 2);
  EXPECT_EQ(g.t.table.lastPageRow, 3);
  // Nothing shown yet: the view starts again from the first page.
  g.t.table.firstPageRow = g.t.table.lastPageRow = -1;
  // This offset belongs to the old position and has to be dropped when the view starts again, as
  // the checks on the scroll and the page index show.
  r->view.scrollY = 50;
  rpUpdateVisibleRows(r);
  EXPECT_EQ(g.t.table.firstPageRow, 0);
  EXPECT_EQ(g.t.table.lastPageRow, 1);
  EXPECT_EQ(r->view.scrollY, 0);
  EXPECT_EQ(layout.pageIndex, 0);
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
}

}  // namespace
