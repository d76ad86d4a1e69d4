// Object geometry, sliding, hit testing, the mouse cursor and help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/util/gob_fixture.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rphelp.h"
#include "engine/expr/util/rphittest.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/ui/help.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

// ---------------------------------------------------------------- objects under a point

TEST(Geometry, LinesAreHitWithinEightPixelsOfTheirCourse) {
  Gobs g;
  // A diagonal line: within 8 pixels of its course, not 9.
  RPBandDef band{};
  // The tolerance shows up as vertical distance: at x 50 the line runs at y 50, so y 58 is 8 away
  // and hits while 59 is 9 away and misses, although its shortest distance to the line is only
  // about 6.4.
  RPLineDef* line = g.Line(&band, 0, 0, 100, 100);
  // A horizontal line: its one-pixel box is widened to 4 pixels beyond each
  // side of the 2 pixels it gets first.
  RPBandDef flat{};
  // The widening is across the line only. At its ends the box stays as it is, so x 10 is hit and x
  // 9, one pixel before the start, is not.
  RPLineDef* horizontal = g.Line(&flat, 10, 50, 200, 50);
  struct Case {
    RPBandDef* band;
    Point p;
    RPLineDef* found;
  } cases[] = {
      {&band, {50, 50}, line},  {&band, {50, 58}, line},        {&band, {42, 50}, line},
      {&band, {50, 59}, nullptr}, {&band, {90, 10}, nullptr},   // the far corner of its box
      {&flat, {100, 50}, horizontal}, {&flat, {100, 54}, horizontal}, {&flat, {100, 45}, horizontal},
      {&flat, {100, 56}, nullptr},  {&flat, {10, 50}, horizontal}, {&flat, {9, 50}, nullptr},
  };
  // The trace names the point, since a failing pointer comparison alone would not tell which case
  // it came from.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.p.x) + "," + std::to_string(c.p.y));
    EXPECT_EQ(rpFindObjectInBand(g.r(), c.band->firstObject, c.p, nullptr), c.found);
  }
}

// Object coordinates are relative to the band, so in the detail band the place on the window
// depends on the evaluation row. Hit testing and rpObjectClientRect must agree on it: with rows of
// 20 pixels, row 2 gives 2 * 20 + 10 = 50 in both.
TEST(Geometry, ALineOfTheDetailBandIsHitWhereItsRowShowsIt) {
  Gobs g(4);
  RPLineDef* line = g.Line(g.detail(), 0, 10, 100, 10);
  // Row 2 lies 40 pixels down: its line runs at 50, not at row 0's 10.
  g.r()->evaluationRow = 2;
  EXPECT_EQ(rpFindObjectInBand(g.r(), g.detail()->firstObject, Point{50, 50}, nullptr), line);
  // Row 0's line would be at this point, but the search looks at the evaluation row alone and does
  // not try the other rows.
  EXPECT_EQ(rpFindObjectInBand(g.r(), g.detail()->firstObject, Point{50, 10}, nullptr), nullptr);
  Rect rc{};
  ASSERT_TRUE(rpObjectClientRect(g.r(), line, 0, &rc));
  EXPECT_EQ(rc.top, 50);
}

TEST(Geometry, GroupBoxesAreTestedLastAndHiddenObjectsNever) {
  Gobs g;
  RPBandDef band{};
  // The box is added before the texts on purpose. A search in plain list order would answer the
  // box for the point 30,30; only testing boxes after the other objects gives the text inside it.
  RPGroupBoxDef* box = g.Add<RPGroupBoxDef>(&band, RP_GOB_GROUPBOX, 0, 0, 200, 100);
  RPTextDef* inside = g.Text(&band, 20, 20, 50, 20);
  RPTextDef* hidden = g.Text(&band, 100, 20, 50, 20);
  g.Hide(hidden);
  // This object is chained to the end of the list by hand rather than through the fixture, and the
  // band's lastObject still names the hidden text.
  RPCrosstabDef crosstab{};
  crosstab.kind = RP_GOB_CROSSTAB;
  crosstab.prev = band.lastObject;
  band.lastObject->next = &crosstab;
  Rect rc{};
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{30, 30}, &rc), inside);
  // The rectangle belongs to the object that was found, the text at 20,20 with a height of 20, and
  // not to the box around it.
  EXPECT_EQ(rc.left, 20);
  EXPECT_EQ(rc.bottom, 40);
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{5, 90}, nullptr), box);
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{110, 30}, nullptr), box);  // the hidden text
  EXPECT_EQ(rpFindObjectInBand(g.r(), band.firstObject, Point{300, 30}, nullptr), nullptr);
  // The crosstab is a local declared after the band and the fixture, so it is destroyed before
  // them. It is unlinked here so that the list does not keep a pointer to it.
  crosstab.prev->next = nullptr;
}

// The edges are compared inclusively: a right edge of 10 meets a left edge of 10 and counts, while
// one pixel of distance, 10 against 11, does not. The last check swaps the arguments, because the
// answer must not depend on their order.
TEST(Geometry, RectanglesSharingAnEdgeOverlap) {
  const Rect a{0, 0, 10, 10};
  EXPECT_TRUE(rpRectsIntersect(a, Rect{10, 0, 20, 10}));
  EXPECT_TRUE(rpRectsIntersect(a, Rect{0, 10, 10, 20}));
  EXPECT_FALSE(rpRectsIntersect(a, Rect{11, 0, 20, 10}));
  EXPECT_FALSE(rpRectsIntersect(a, Rect{0, 11, 10, 20}));
  EXPECT_FALSE(rpRectsIntersect(Rect{0, 11, 10, 20}, a));
}

// Partial overlap is enough to be painted: 40 to 60 reaches into the region of 0 to 50, 60 to 70
// lies wholly outside. The second and third checks use the same rectangle, so only the missing
// region changes the answer.
TEST(Geometry, OnlyRectanglesInTheUpdateRegionArePainted) {
  Gobs g;
  kvp::HRGN region = kvp::gdi::create_rect_rgn(0, 0, 50, 50);
  EXPECT_TRUE(rpRectInPaintRegion(g.r(), region, Rect{40, 40, 60, 60}));
  EXPECT_FALSE(rpRectInPaintRegion(g.r(), region, Rect{60, 60, 70, 70}));
  EXPECT_TRUE(rpRectInPaintRegion(g.r(), nullptr, Rect{60, 60, 70, 70}));  // no region: everything
  // The test created the region and deletes it; rpRectInPaintRegion only reads it.
  kvp::gdi::delete_object(region);
}

// The nested reports of an instance, with what they were told.
struct RecordingNested : RPNestedReports {
  // The object installs itself for as long as it lives and keeps the provider that
  // rpSetNestedReports hands back, which the destructor reinstalls. Several such objects must
  // therefore be destroyed in the reverse order of their creation, which local variables
  // guarantee.
  RecordingNested() : previous(rpSetNestedReports(this)) {}
  ~RecordingNested() override { rpSetNestedReports(previous); }
  // The instance is ignored here and in the other overrides, so a parent and its child are given
  // the same list and the same current entry.
  std::int32_t Count(RPInstance*) override { return static_cast<std::int32_t>(entries.size()); }
  bool Entry(RPInstance*, std::int32_t i, RPNestedReportEntry* out) override {
    *out = entries[i];
    return true;
  }
  void* Current(RPInstance*, std::int32_t* offset) override {
    *offset = currentOffset;
    return current;
  }
  // The entry is logged as a number and never dereferenced, so a test may use a made-up pointer:
  // entry 5 with offset 7 is logged as "5@7", and clearing gives "0@0".
  void SetCurrent(RPInstance*, void* entry, std::int32_t offset) override {
    calls.push_back(std::to_string(reinterpret_cast<std::uintptr_t>(entry)) + "@" + std::to_string(offset));
    current = entry;
    currentOffset = offset;
  }
  RPNestedReports* previous;
  std::vector<RPNestedReportEntry> entries;
  void* current = nullptr;
  std::int32_t currentOffset = 0;
  std::vector<std::string> calls;
};

// The parent's width comes out as the nested object's x plus the child's width, first 50 + 400 =
// 450. Later calls replace the earlier result and may lower it: the second one goes from 450 down
// to 146. The steps share the same two instances, so each changes only what it needs.
TEST(Geometry, NestedReportsWidenTheReportByTheirOwnWidth) {
  FakeInstanceServices fake;
  Gobs parent, child;
  RPInstance* r = parent.r();
  r->reportWidth = 300;
  // The flag is set on the parent alone. The check after the first measurement expects it on the
  // child, which has to be measured in the same printing state.
  r->stateFlags = RP_STATE_PRINTING;
  auto* nested = parent.Add<RPReportDef>(parent.detail(), RP_GOB_REPORT, 50, 0, 100, 20);
  RPTextDef* wide = child.Text(child.detail(), 0, 0, 400, 20);
  fake.extents[wide] = RPObjectExtent{0, 400, 0};
  RecordingNested list;
  // The value 5 is only a marker for the log. The offset 7 must arrive in SetCurrent together with
  // it, but it does not enter the width, which stays 50 + 400.
  list.entries.push_back(RPNestedReportEntry{reinterpret_cast<void*>(5), child.r(), nested, 7});
  rpNestedReportsWidth(r);
  EXPECT_EQ(r->reportWidth, 450);  // its x and the width measured again
  EXPECT_EQ(list.calls, (std::vector<std::string>{"5@7", "0@0"}));  // current while measured, then put back
  EXPECT_EQ(child.r()->stateFlags & RP_STATE_PRINTING, RP_STATE_PRINTING);
  // Other units go through pixels: 1000 thousandths of an inch are 96 pixels.
  child.r()->units = 2;
  fake.extents[wide] = RPObjectExtent{0, 1000, 0};
  rpNestedReportsWidth(r);
  // The child's 1000 units become 96 pixels before the x of 50 is added, 146 in all.
  EXPECT_EQ(r->reportWidth, 146);
  // A nested report that slides left keeps the width measured before.
  nested->flags |= RP_GOB_SLIDELEFT;
  // Back to pixels, with a stored width that differs from the measured extent of 1000. The result
  // 50 + 200 = 250 shows that the stored width was used and nothing was measured.
  child.r()->units = 1;
  child.r()->reportWidth = 200;
  rpNestedReportsWidth(r);
  EXPECT_EQ(r->reportWidth, 250);
  // Nothing placed right of 0: the width stays.
  nested->x->constant.integer = 0;
  r->reportWidth = 300;
  rpNestedReportsWidth(r);
  EXPECT_EQ(r->reportWidth, 300);
}

// ---------------------------------------------------------------- sliding

TEST(Sliding, LeftPastHiddenNeighboursByTheirWholeWidth) {
  Gobs g(3);
  RPBandDef* band = g.detail();
  RPTextDef* left = g.Text(band, 10, 0, 40, 20);
  RPTextDef* right = g.Text(band, 60, 0, 30, 20, RP_GOB_SLIDELEFT);
  EXPECT_EQ(rpSlideObjectX(g.r(), right, right->x, 0), 60);  // the neighbour keeps its width
  g.Hide(left);
  EXPECT_EQ(rpSlideObjectX(g.r(), right, right->x, 0), 20);  // 60 less its 40
  // An object above, not beside, does not push.
  RPTextDef* apart = g.Text(band, 100, 40, 30, 20, RP_GOB_SLIDELEFT);
  EXPECT_EQ(rpSlideObjectX(g.r(), apart, apart->x, 0), 100);
}

// Sliding up closes the gap as well, unlike sliding left: the text at 50 below a hidden one of 0
// to 40 goes to 0, not to 50 - 40 = 10. The neighbour at x 300 shares no column with the text at 0
// to 50, which separates the two slide modes.
TEST(Sliding, UpPastAutosizingNeighboursAbove) {
  struct Case {
    std::uint16_t mode;
    bool autosize;
    std::int32_t neighbourX;
    std::int32_t expected;
  } cases[] = {
      {RP_GOB_SLIDE_DIRECTLYABOVE, true, 0, 0},     // hidden right above: moves up to it
      {RP_GOB_SLIDE_DIRECTLYABOVE, true, 300, 50},  // horizontally apart: stays
      {RP_GOB_SLIDE_ALLABOVE, true, 300, 0},        // anywhere above: moves
      {RP_GOB_SLIDE_ALLABOVE, false, 0, 50},        // nothing above can change height: stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // A fresh fixture for each case keeps sliding results of one case from reaching the next.
    Gobs g(2);
    RPBandDef* band = g.detail();
    RPTextDef* above = g.Text(band, c.neighbourX, 0, 50, 40, c.autosize ? RP_GOB_HEIGHT_AUTOSIZE : 0);
    RPTextDef* below = g.Text(band, 0, 50, 50, 20, c.mode);
    g.Hide(above);
    EXPECT_EQ(rpSlideObjectY(g.r(), below, below->y, 0), c.expected);
  }
}

// Between MarkBandPass with true and with false, a slid position is kept and answered again
// without computing it. Starting returns 1 only when no pass was running, so a nested caller can
// tell that the pass is not its own to end.
TEST(Sliding, APassComputesEachValueOnce) {
  Gobs g(2);
  RPBandDef* band = g.detail();
  RPTextDef* left = g.Text(band, 10, 0, 40, 20);
  RPTextDef* right = g.Text(band, 60, 0, 30, 20, RP_GOB_SLIDELEFT);
  g.Hide(left);
  RPSlidingObject s(g.r());
  ASSERT_EQ(s.MarkBandPass(band, true), 1);
  EXPECT_EQ(s.MarkBandPass(band, true), 0);  // already running
  // The counter is a static member shared by all sliding objects, so only its growth from here on
  // means anything.
  const std::int32_t before = RPSlidingObject::computations;
  EXPECT_EQ(s.SlideX(right, right->x, 0), 20);
  EXPECT_EQ(s.SlideX(right, right->x, 0), 20);
  EXPECT_EQ(RPSlidingObject::computations - before, 1);
  s.MarkBandPass(band, false);
  EXPECT_EQ(s.SlideX(right, right->x, 0), 20);  // outside a pass: computed again
  EXPECT_EQ(RPSlidingObject::computations - before, 2);
}

// The pushed position is relative to the row, like the designed one: row 3 starts at 60, and the
// answer 40 puts the text at 100, exactly the start of the next page. An object that fits keeps
// its designed y of 30.
TEST(Sliding, PrintedObjectsThatThePageBoundaryWouldCutStartOnTheNextPage) {
  Gobs g(4);
  RPInstance* r = g.r();
  RPTextDef* text = g.Text(g.detail(), 0, 30, 50, 20);
  RPPageLayout layout{};
  layout.pageHeight = 100;
  // The instance only borrows the layout. It is a local that is destroyed before the fixture, so
  // the pointer is set back to null at the end of the test.
  r->pageLayout = &layout;
  r->displayFlags |= RP_DISPLAY_PUSH_CUT_CONTROL;
  // Row 3 starts at 60: its text would run from 90 to 110, across the page
  // boundary at 100; row 1's (50 to 70) fits.
  struct Case {
    std::uint32_t state;
    std::uint32_t display;
    std::int32_t row;
    std::int32_t y;
  } cases[] = {
      {RP_STATE_PRINTING, RP_DISPLAY_PUSH_CUT_CONTROL, 3, 40},
      {RP_STATE_PRINTING, RP_DISPLAY_PUSH_CUT_CONTROL, 1, 30},
      {0, RP_DISPLAY_PUSH_CUT_CONTROL, 3, 30},  // on the screen nothing is pushed
      {RP_STATE_PRINTING, 0, 3, 30},            // nor without the setting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    r->stateFlags = c.state;
    r->displayFlags = c.display;
    EXPECT_EQ(rpSlideObjectY(r, text, text->y, c.row), c.y);
  }
  // In preview the page height follows the printer's resolution against
  // the screen's: a printer of twice the screen's makes the page 200 high.
  r->stateFlags = RP_STATE_PRINT_PREVIEW;
  r->displayFlags = RP_DISPLAY_PUSH_CUT_CONTROL;
  EXPECT_EQ(rpSlideObjectY(r, text, text->y, 3), 40);
  r->dpiY2 = 192;
  // The page is now 100 * 192 / 96 = 200 high. The text at 90 to 110 no longer meets a boundary
  // and keeps its y of 30.
  EXPECT_EQ(rpSlideObjectY(r, text, text->y, 3), 30);
  r->dpiY2 = 96;
  r->stateFlags = 0;
  r->pageLayout = nullptr;
}

// Nested reports without rows, whose layout records end at 25.
struct EmptyNestedReports : RPNestedReports {
  EmptyNestedReports() : previous(rpSetNestedReports(this)) {}
  ~EmptyNestedReports() override { rpSetNestedReports(previous); }
  // Saying that there are no rows is what makes sliding ask for ChildRightEdge and count the
  // nested report's height as nothing.
  bool ChildHasRows(RPInstance*, RPObjectDef*, std::int32_t) override { return false; }
  std::int32_t ChildRightEdge(RPInstance*, RPObjectDef*, std::int32_t) override { return 25; }
  RPNestedReports* previous;
};

// The same neighbour is measured in two ways. With rows it counts as a visible object of 100 by 20
// and moves nothing. Without rows the object at its right goes to the layout's edge, from 120 to
// 25, and the one below goes from 30 up to 0.
TEST(Sliding, NestedReportsWithoutRowsPushByTheirLayoutsEdgeAndTakeNoHeight) {
  Gobs g(2);
  RPInstance* r = g.r();
  RPBandDef* band = g.detail();
  auto* nested = g.Add<RPReportDef>(band, RP_GOB_REPORT, 10, 0, 100, 20, RP_GOB_HEIGHT_AUTOSIZE);
  RPTextDef* right = g.Text(band, 120, 0, 30, 20, RP_GOB_SLIDELEFT);
  RPTextDef* below = g.Text(band, 10, 30, 50, 20, RP_GOB_SLIDE_DIRECTLYABOVE);
  (void)nested;
  EXPECT_EQ(rpSlideObjectX(r, right, right->x, 0), 120);  // with rows: as any neighbour of its width
  EXPECT_EQ(rpSlideObjectY(r, below, below->y, 0), 30);
  // Installed only now, because the two checks above need the base provider, which answers that
  // the nested report has rows.
  EmptyNestedReports empty;
  EXPECT_EQ(rpSlideObjectX(r, right, right->x, 0), 25);
  EXPECT_EQ(rpSlideObjectY(r, below, below->y, 0), 0);
}

// Nested reports whose layouts are 50 pixels high in every row.
struct TallNestedReports : RPNestedReports {
  TallNestedReports() : previous(rpSetNestedReports(this)) {}
  ~TallNestedReports() override { rpSetNestedReports(previous); }
  // The designed height is ignored, so the difference between 50 and the designed 20 is what
  // objects below must move by.
  std::int32_t ChildHeight(RPInstance*, RPObjectDef*, std::int32_t, std::int32_t) override { return 50; }
  RPNestedReports* previous;
};

// Sliding can move an object down as well as up when the neighbour above grows. The rest of the
// test follows the height cache: sliding enables it on an object, and after that it holds a value
// together with the row it was kept for.
TEST(Sliding, ObjectsBelowANestedReportFollowItsLayoutAndItsHeightIsCachedPerRow) {
  Gobs g(3);
  RPInstance* r = g.r();
  RPBandDef* band = g.detail();
  auto* nested = g.Add<RPReportDef>(band, RP_GOB_REPORT, 10, 0, 100, 20, RP_GOB_HEIGHT_AUTOSIZE);
  // This text covers x 300 to 350 and the sliding one 10 to 60, so the two share no column even
  // though one lies above the other.
  RPTextDef* apart = g.Text(band, 300, 0, 50, 10);
  RPTextDef* below = g.Text(band, 10, 30, 50, 20, RP_GOB_SLIDE_ALLABOVE);
  TallNestedReports tall;
  EXPECT_EQ(rpSlideObjectY(r, below, below->y, 0), 60);  // 30 + (50 - 20)
  // Only the neighbour that overlaps the sliding object caches its height.
  EXPECT_TRUE(rpSlideWork(r, nested)->heightCache & RP_HEIGHT_CACHE_ENABLED);
  EXPECT_FALSE(rpSlideWork(r, apart)->heightCache & RP_HEIGHT_CACHE_ENABLED);
  std::int32_t h = 0;
  // The cache is enabled by the slide above, but it has nothing for row 1 yet. Enabled and filled
  // are separate states.
  EXPECT_FALSE(rpSlideCachedHeight(nested, 1, &h));
  rpSlideKeepHeight(nested, 1, 70);
  // Keeping a height on an object whose cache was never enabled has no effect; the lookup for it
  // further down still fails.
  rpSlideKeepHeight(apart, 1, 70);
  EXPECT_TRUE(rpSlideCachedHeight(nested, 1, &h));
  EXPECT_EQ(h, 70);
  EXPECT_FALSE(rpSlideCachedHeight(nested, 2, &h));  // another row's value answers nothing
  EXPECT_FALSE(rpSlideCachedHeight(apart, 1, &h));
  // Dropping forgets the value but leaves the cache enabled, so a later height can be kept without
  // another slide to enable it.
  rpSlideDropHeight(nested);
  EXPECT_FALSE(rpSlideCachedHeight(nested, 1, &h));
  EXPECT_TRUE(rpSlideWork(r, nested)->heightCache & RP_HEIGHT_CACHE_ENABLED);
}

TEST(Sliding, AnObjectLeavesTheAboveListOfTheObjectsAboveIt) {
  Gobs g(1);
  RPBandDef* band = g.detail();
  RPTextDef* top = g.Text(band, 0, 0, 50, 20, RP_GOB_HEIGHT_AUTOSIZE | RP_GOB_SLIDE_ALLABOVE);
  RPTextDef* bottom = g.Text(band, 0, 30, 50, 20, RP_GOB_HEIGHT_AUTOSIZE | RP_GOB_SLIDE_ALLABOVE);
  RPSlidingObject s(g.r());
  // top's list holds bottom only when bottom lies above it: it does not.
  s.FindAboveNeighbours(top, 0);
  // The second argument is the y to search from. From 30 the top text, which ends at 20, lies
  // above and enters the list; the search for the top text from 0 had found nothing.
  s.FindAboveNeighbours(bottom, 30);
  EXPECT_EQ(rpSlideWork(g.r(), top)->above, nullptr);
  EXPECT_NE(rpSlideWork(g.r(), bottom)->above, nullptr);
}

// A tree style with an indent of 20 pixels and its icon metrics.
struct RecordingTree : RPTreeStyle {
  RecordingTree() : previous(rpSetTreeStyle(this)) {}
  ~RecordingTree() override { rpSetTreeStyle(previous); }
  // The placement is read at the time of the call, so a test can change it between two queries
  // without installing a new style.
  bool Metrics(RPInstance*, RPTreeMetrics* out) override {
    *out = RPTreeMetrics{20, placement, 4, 9, 16};
    return true;
  }
  bool IsFocusRow(RPInstance*, std::int32_t row) override { return row == focusRow; }
  // The current node is fixed at level 1, row 3. A group header matches only when both its group's
  // level and the row agree with this.
  bool CurrentNode(RPInstance*, std::int16_t* level, std::int32_t* row) override {
    *level = 1;
    *row = 3;
    return true;
  }
  bool IsRowShown(RPInstance*, std::int32_t row) override { return row != hiddenRow; }
  RPTreeStyle* previous;
  // No row has the number -1, so by default all rows are shown.
  std::int32_t hiddenRow = -1;
  std::int16_t placement = 0;
  std::int32_t focusRow = 3;
};

// The next level begins one indent after the icon, 36 + 20 = 56, at the same height. In a band
// from 40 to 70 the top placement gives 40 + 8 = 48, the bottom one 70 - 8 = 62 and the middle 40
// + 15 = 55; a band 12 high gives 40 + 6 = 46 whatever the placement.
TEST(Geometry, TreeIconsLevelsAndFocusNodes) {
  Gobs g(6);
  RPInstance* r = g.r();
  const RPTreeLevelRecord level{1, 40, 30};
  std::int32_t x = -1, y = -1;
  EXPECT_FALSE(rpGetTreeIconPos(r, &level, &x, &y));  // not a tree
  // Installing the style is what turns the report into a tree; the query before it was answered by
  // the base, which has no metrics.
  RecordingTree tree;
  struct Case {
    std::int16_t placement;
    std::int32_t height;
    std::int32_t y;
  } cases[] = {{1, 30, 48}, {2, 30, 62}, {0, 30, 55}, {1, 12, 46}};  // too low for the icon: the middle
  for (const Case& c : cases) {
    SCOPED_TRACE(c.placement);
    tree.placement = c.placement;
    const RPTreeLevelRecord l{1, 40, c.height};
    ASSERT_TRUE(rpGetTreeIconPos(r, &l, &x, &y));
    EXPECT_EQ(x, 36);
    EXPECT_EQ(y, c.y);
    ASSERT_TRUE(rpGetTreeNextLevelPos(r, &l, &x, &y));
    EXPECT_EQ(x, 56);
    EXPECT_EQ(y, c.y);
  }
  r->view.scrollX = 10;  // the levels scroll with the report
  ASSERT_TRUE(rpGetTreeIconPos(r, &level, &x, &y));
  // Scrolling by 10 is subtracted from x, 36 - 10 = 26, and moves the left edge of the level's
  // rectangle to -10. The vertical place does not change.
  EXPECT_EQ(x, 26);
  Rect rc{};
  ASSERT_TRUE(rpGetTreeLevelRect(r, &level, &rc));
  EXPECT_EQ(rc.left, -10);
  EXPECT_EQ(rc.top, 40);
  EXPECT_EQ(rc.right, 400);
  EXPECT_EQ(rc.bottom, 70);
  // The focus node: the detail row's own, or a group header's current node.
  RPBandDef groupHeader{};
  RPGroupDef group{};
  group.headerBand = &groupHeader;
  // The level must equal the 1 that CurrentNode answers, or the header would not match in row 3
  // either.
  group.level = 1;
  r->groups = &group;
  RPTextDef* inDetail = g.Text(g.detail(), 0, 0, 10, 10);
  RPTextDef* inHeader = g.Text(&groupHeader, 0, 0, 10, 10);
  EXPECT_TRUE(rpIsTreeFocusNode(r, inDetail, 3));
  EXPECT_FALSE(rpIsTreeFocusNode(r, inDetail, 2));
  EXPECT_TRUE(rpIsTreeFocusNode(r, inHeader, 3));
  EXPECT_FALSE(rpIsTreeFocusNode(r, inHeader, 2));
  // A row of -1 stands for no row and is never the focus node.
  EXPECT_FALSE(rpIsTreeFocusNode(r, inHeader, -1));
  r->stateFlags |= RP_STATE_PRINTING;
  EXPECT_FALSE(rpIsTreeFocusNode(r, inDetail, 3));
  r->stateFlags &= ~RP_STATE_PRINTING;
  // The group and its header band are locals, so the instance must not keep pointing at them.
  r->groups = nullptr;
}

// ---------------------------------------------------------------- hit testing

// Three shown rows of 20 pixels below a 20-pixel header, a 40-pixel footer.
struct Window : Gobs {
  explicit Window(std::int32_t rows = 6, std::int32_t across = 1, std::int32_t height = 20)
      : Gobs(rows, height, across) {
    header.height = 20;
    r()->header = &header;
    footer.height = 40;
    r()->footer = &footer;
    // These two rows bound the shown page, which the hit test relies on. With one row across, rows
    // 0 to 2 are shown even when the table has more; with several across all rows are shown, so
    // nine rows at three across fill three lines.
    t.table.firstPageRow = 0;
    t.table.lastPageRow = across > 1 ? rows - 1 : 2;
  }
  RPBandDef footer{};
};

TEST(HitTest, BandsRowsAndTheClientEdge) {
  Window w;
  RPColumnDef* column = w.Column(w.detail(), 10, 0, 50, 20);
  RPObjectDef* o = nullptr;
  // The starting values of -2 and -1 differ from the answers expected next, so a result that was
  // never written would be noticed.
  std::int32_t row = -2;
  RPBandDef* band = nullptr;
  std::int16_t offset = -1;
  EXPECT_EQ(rpHitTest(w.r(), 20, 45, &o, &row, &band, &offset, 0), 1);  // row 1 (40 to 60)
  EXPECT_EQ(o, column);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(band, w.detail());
  // The hit test also leaves the row in the view, besides returning it through the pointer.
  EXPECT_EQ(w.r()->view.mouseRow, 1);
  // The return value speaks of the object only. A miss inside a band still reports the band and
  // the row, and sets the object to null.
  EXPECT_EQ(rpHitTest(w.r(), 100, 45, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(row, 1);
  EXPECT_EQ(rpHitTest(w.r(), 100, 5, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(band, &w.header);
  // The client height is still inside (the footer); a pixel beyond finds nothing.
  EXPECT_EQ(rpHitTest(w.r(), 100, 300, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(band, &w.footer);
  EXPECT_EQ(row, 2);
  EXPECT_EQ(rpHitTest(w.r(), 100, 301, &o, &row, &band, &offset, 0), 0);
  EXPECT_EQ(band, nullptr);
  EXPECT_EQ(row, -1);
  // Unlike the hit test, this function answers a row for points outside the rows too: the header
  // at 5 gives the first shown row and the footer at 290 the last one.
  EXPECT_EQ(rpRowFromY(w.r(), 0, 45), 1);
  EXPECT_EQ(rpRowFromY(w.r(), 0, 5), 0);
  EXPECT_EQ(rpRowFromY(w.r(), 0, 290), 2);
}

// The answer -1 marks the strip at the lower edge of a row. Both conditions are needed: without
// row resizing, or with a detail height that follows its contents, the same point is an ordinary
// miss. Setting the cursor must reach the same decision and turn it into the drag mode.
TEST(HitTest, TheRowResizeAreaNeedsRowResizingAndAFixedDetailHeight) {
  const std::int32_t frame = kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
  ASSERT_GT(frame, 0);
  const std::int32_t y = 60 - frame;  // within the frame height above row 1's bottom
  struct Case {
    std::int16_t rowResize;
    std::int16_t autosize;
    std::int32_t answer;
  } cases[] = {{1, 0, -1}, {0, 0, 0}, {1, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Window w;
    w.r()->rowResize = c.rowResize;
    w.detail()->heightAutosize = c.autosize;
    // All four results may be left out by passing null.
    EXPECT_EQ(rpHitTest(w.r(), 100, y, nullptr, nullptr, nullptr, nullptr, 0), c.answer);
    rpSetCursorForPoint(w.r(), 100, y);
    EXPECT_EQ(w.r()->view.dragMode, c.answer == -1 ? RP_DRAG_ROWRESIZE : RP_DRAG_NONE);
  }
}

// With three rows across, a line of the detail band shows three rows, and a column's rowInDetail
// says which of them it belongs to. The second line begins with row 3, so offset 1 gives 3 + 1 =
// 4.
TEST(HitTest, RowsAcrossAddressTheColumnsOwnRow) {
  Window w(9, 3);
  RPColumnDef* second = w.Column(w.detail(), 60, 0, 50, 20);
  second->rowInDetail = 1;
  // Rows 3 to 5 share the line at 20 (client 40 to 60): whichever of them
  // the point matched, the column of offset 1 shows row 4.
  std::int32_t row = -1;
  RPObjectDef* o = nullptr;
  EXPECT_EQ(rpHitTest(w.r(), 70, 45, &o, &row, nullptr, nullptr, 0), 1);
  EXPECT_EQ(o, second);
  EXPECT_EQ(row, 4);
}

TEST(HitTest, GroupBandsBetweenRows) {
  Window w;
  RPInstance* r = w.r();
  // Row 1 starts a group (its header of 15 pixels above it) and ends it (a
  // trailer of 10 below it); row 2 starts the next. Client: header 40-55,
  // row 1 55-75, trailer 75-85, header 85-100, row 2 100-120.
  RPBandDef groupHeader{}, groupTrailer{};
  groupHeader.height = 15;
  groupTrailer.height = 10;
  RPGroupDef group{};
  group.headerBand = &groupHeader;
  group.trailerBand = &groupTrailer;
  r->groups = &group;
  RPGroupLevel level{};
  level.definition = &group;
  RPGroupBreak one{}, two{};
  // One break both starts and ends the group here: the header is drawn above row 1 and the trailer
  // below it.
  one.starting = one.ending = &level;
  one.headerPosition = 20;
  one.afterRowY = 55;
  two.starting = &level;
  two.headerPosition = 65;
  // These are detail coordinates, 20 less than on the window because of the header. Row 1 moves
  // from 20 to 35 to make room for its group header; row 2 starts at 55 + 10 + 15 = 80, after the
  // trailer and the next header.
  const std::int32_t tops[] = {0, 35, 80, 100, 120, 140};
  for (std::int32_t i = 0; i < 6; ++i) rpRowSlotAt(r, i)->top = tops[i];
  rpRowSlotAt(r, 1)->groupBreak = &one;
  rpRowSlotAt(r, 2)->groupBreak = &two;
  // The label covers y 2 to 8 of the trailer, which starts at 75 on the window. The point at 80 is
  // 5 into the band and hits it; the point at 76 is only 1 into it and misses.
  RPTextDef* label = w.Text(&groupTrailer, 10, 2, 50, 6);
  struct Case {
    std::int32_t y;
    RPBandDef* band;
    std::int32_t row;
    std::int16_t offset;
    RPObjectDef* object;
  } cases[] = {
      {45, &groupHeader, 1, 5, nullptr}, {60, w.detail(), 1, 0, nullptr}, {80, &groupTrailer, 1, 5, label},
      {76, &groupTrailer, 1, 1, nullptr}, {90, &groupHeader, 2, 5, nullptr}, {105, w.detail(), 2, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    RPObjectDef* o = nullptr;
    std::int32_t row = -2;
    RPBandDef* band = nullptr;
    std::int16_t offset = -1;
    EXPECT_EQ(rpHitTest(r, 20, c.y, &o, &row, &band, &offset, 0), c.object ? 1 : 0);
    EXPECT_EQ(band, c.band);
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(offset, c.offset);
    EXPECT_EQ(o, c.object);
    // A header counts to the row below it and a trailer to the row above it, in both functions.
    EXPECT_EQ(rpRowFromY(r, 20, c.y), c.row);
  }
  // The breaks and the group are locals, so the row slots and the instance are detached from them
  // before they are destroyed.
  for (std::int32_t i = 1; i < 3; ++i) rpRowSlotAt(r, i)->groupBreak = nullptr;
  r->groups = nullptr;
}

// A hidden row keeps its slot in this fixture, so its place at 40 to 60 exists but gives neither
// object nor row. Row 2, at 60 to 80, is still found, which shows that the search goes on past the
// hidden row.
TEST(HitTest, RowsThatTheTreeDoesNotShowAreNotHit) {
  Window w;
  RPColumnDef* column = w.Column(w.detail(), 10, 0, 50, 20);
  RecordingTree tree;
  tree.hiddenRow = 1;
  RPObjectDef* o = nullptr;
  std::int32_t row = -2;
  EXPECT_EQ(rpHitTest(w.r(), 20, 45, &o, &row, nullptr, nullptr, 0), 0);  // row 1's place
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(row, -1);
  EXPECT_EQ(rpHitTest(w.r(), 20, 65, &o, &row, nullptr, nullptr, 0), 1);
  EXPECT_EQ(o, column);
  EXPECT_EQ(row, 2);
  rpFindObjectAtPoint(w.r(), 20, 45, 0);
  EXPECT_EQ(w.r()->view.foundRow, 0);
}

// ---------------------------------------------------------------- cursors

struct RecordingCursors : RPEvalServices {
  // Cursor requests are logged in the order they arrive and answered with made-up handles, so a
  // test can check both who was asked and which cursor was finally set.
  RecordingCursors() : previous(rpSetEvalServices(this)) {}
  ~RecordingCursors() override { rpSetEvalServices(previous); }
  void* StockCursor(RPInstance*, std::uint32_t id) override {
    asked.push_back("stock " + std::to_string(id));
    return Handle(id);
  }
  void* LoadCursorFile(RPInstance*, const char16_t* name) override {
    // The characters are narrowed one by one, which keeps the text only for plain ASCII names.
    asked.push_back("file " + std::string(name, name + std::char_traits<char16_t>::length(name)));
    // The number follows the length of the log, so two loads without a clear in between get
    // different handles.
    return Handle(1000 + asked.size());
  }
  void* ClassCursor(RPInstance*) override {
    asked.push_back("class");
    return Handle(1);
  }
  void* StyleCursor(RPInstance*, std::int32_t, std::int32_t) override {
    asked.push_back("style");
    return style;
  }
  void* SplitBarCursor(RPInstance*, std::int32_t, std::int32_t) override {
    asked.push_back("split");
    return split;
  }
  static void* Handle(std::uintptr_t v) { return reinterpret_cast<void*>(v); }
  RPEvalServices* previous;
  std::vector<std::string> asked;
  // Null means that the style or the split bar has no cursor for the point, and the next source is
  // asked.
  void* style = nullptr;
  void* split = nullptr;
};

// The sources are taken away one after another: object, band, report, window class. Each step
// leaves the lower ones to decide, so the order of the steps in this test matters.
TEST(Cursor, ObjectBandReportAndClassCursorsInTurn) {
  Window w;
  w.r()->cursorTracking = 1;
  RPColumnDef* column = w.Column(w.detail(), 10, 0, 50, 20, RP_GOB_MOVEABLE);
  RecordingCursors cursors;
  rpReleaseCursorCache(w.r());
  // The object's pointer, with the move mode of a moveable object.
  column->pointer = w.Text(u"HAND.CUR");
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked.back(), "file HAND.CUR");
  EXPECT_EQ(w.r()->view.dragMode, RP_DRAG_MOVE);
  EXPECT_EQ(w.r()->view.mouseObject, column);
  // Without one, the band's.
  column->pointer = nullptr;
  w.detail()->pointer = w.Text(u"Cross!");
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_CROSS));
  // Without either, the report's; without that, the window class's.
  w.detail()->pointer = nullptr;
  // Written in lower case here, the name still selects the stock I-beam.
  w.r()->pointer = w.Text(u"ibeam!");
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_IBEAM));
  w.r()->pointer = nullptr;
  // The log is cleared so that the whole list can be compared: the class cursor is the only
  // request left, with no failed attempts before it.
  cursors.asked.clear();
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked, std::vector<std::string>{"class"});
  EXPECT_EQ(kvp::usr::get_cursor(), RecordingCursors::Handle(1));
  // Print preview (and the styles with pointers of their own) choose first;
  // without a choice the rules above apply.
  cursors.style = RecordingCursors::Handle(500);
  w.r()->stateFlags |= RP_STATE_PRINT_PREVIEW;
  cursors.asked.clear();
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked, std::vector<std::string>{"style"});
  EXPECT_EQ(kvp::usr::get_cursor(), RecordingCursors::Handle(500));
  cursors.style = nullptr;
  cursors.asked.clear();
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked, (std::vector<std::string>{"style", "class"}));
  w.r()->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  // Outside the client area, the split bar's cursor when the point is on it.
  cursors.split = RecordingCursors::Handle(600);
  // The split cursor is already set, but the point is inside the client area, so the split bar is
  // not even asked. Only x 401, past the client's edge, leads to it.
  cursors.asked.clear();
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(cursors.asked, std::vector<std::string>{"class"});
  rpSetCursorForPoint(w.r(), 401, 45);
  EXPECT_EQ(kvp::usr::get_cursor(), RecordingCursors::Handle(600));
}

// Records the cursor requests handed to the ink controls.
struct RecordingInkControls : RPInstanceServices {
  RecordingInkControls() : previous(rpSetInstanceServices(this)) {}
  ~RecordingInkControls() override { rpSetInstanceServices(previous); }
  // The kind, taken from the object itself, and the point are logged together, which shows that
  // the right object was handed over with unchanged client coordinates.
  void InkCursorRequest(RPInstance*, RPObjectDef* ink, std::int32_t x, std::int32_t y) override {
    updates.push_back(std::to_string(ink->kind) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  RPInstanceServices* previous;
  std::vector<std::string> updates;
};

TEST(Cursor, TheEnginesOwnCursorsLoadFromItsResources) {
  Gobs g;
  RPEvalServices shipped;
  void* rowResize = shipped.StockCursor(g.r(), 5);
  void* hand = shipped.StockCursor(g.r(), 320);
  EXPECT_NE(rowResize, nullptr);
  EXPECT_NE(hand, nullptr);
  EXPECT_NE(rowResize, hand);
  EXPECT_EQ(shipped.StockCursor(g.r(), 321), nullptr);
  // A hyperlink pointer shows the hand, not the class cursor.
  rpReleaseCursorCache(g.r());
  EXPECT_NE(rpEvalPointerAttr(g.r(), g.Text(u"HyperLink!")), nullptr);
  rpReleaseCursorCache(g.r());
}

TEST(Cursor, AnInkPictureLeavesTheCursorToItsControl) {
  Window w;
  w.r()->cursorTracking = 1;
  w.Add<RPInkPicDef>(w.detail(), RP_GOB_INKPIC, 10, 0, 50, 20);
  RecordingCursors cursors;
  RecordingInkControls controls;
  // A marker handle is set beforehand. Finding it unchanged afterwards proves that no cursor was
  // set over the picture, neither the class cursor nor another.
  kvp::usr::set_cursor(RecordingCursors::Handle(42));
  rpSetCursorForPoint(w.r(), 20, 45);
  EXPECT_EQ(controls.updates, std::vector<std::string>{"15 20,45"});
  EXPECT_EQ(kvp::usr::get_cursor(), RecordingCursors::Handle(42));
  w.detail()->firstObject = nullptr;
}

// The handles lie just outside an object, within the width of the window frame. Once a drag is in
// progress the point no longer matters: the mode stored in the view alone chooses the cursor, and
// it is not changed.
TEST(Cursor, ResizeHandlesAndDragsInProgress) {
  Window w(3, 1, 100);
  w.r()->cursorTracking = 1;
  w.Column(w.detail(), 100, 0, 100, 100, RP_GOB_RESIZEABLE);
  RecordingCursors cursors;
  rpReleaseCursorCache(w.r());
  const std::int32_t fx = kvp::gdi::get_system_metrics(kvp::SM_CXFRAME);
  // The point at 99 is one pixel left of the object at 100, so the frame must be wider than one
  // pixel for it to count as a handle.
  ASSERT_GT(fx, 1);
  rpSetCursorForPoint(w.r(), 99, 170);  // left of the object in row 1 (120 to 220), mid-height
  EXPECT_EQ(w.r()->view.dragMode, RP_DRAG_LEFT);
  EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_SIZEWE));
  // A drag in mode 7 keeps its cursor wherever the mouse goes.
  w.r()->view.dragging = 1;
  w.r()->view.dragMode = RP_DRAG_BOTTOMLEFT;
  for (Point p : {Point{0, 0}, Point{390, 290}, Point{150, 45}}) {
    rpSetCursorForPoint(w.r(), p.x, p.y);
    EXPECT_EQ(cursors.asked.back(), "stock " + std::to_string(kvp::IDC_SIZENESW));
  }
  EXPECT_EQ(w.r()->view.dragMode, RP_DRAG_BOTTOMLEFT);
  // The row-resize drags show the row-resize cursor, the others the second
  // drag cursor.
  w.r()->view.rowResizeCursor = RecordingCursors::Handle(77);
  w.r()->view.dragCursor = RecordingCursors::Handle(88);
  // These modes take handles stored in the view and load nothing, so the cursor actually set is
  // compared and not the log.
  struct Drag {
    std::int16_t mode;
    std::uintptr_t cursor;
  } drags[] = {{RP_DRAG_ROWRESIZE, 77}, {RP_DRAG_ROWRESIZE_END, 77}, {RP_DRAG_ROWRESIZE_OTHER, 77},
               {RP_DRAG_SECOND, 88}, {RP_DRAG_SECOND_OTHER, 88}};
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.mode);
    w.r()->view.dragMode = d.mode;
    rpSetCursorForPoint(w.r(), 150, 45);
    EXPECT_EQ(kvp::usr::get_cursor(), RecordingCursors::Handle(d.cursor));
  }
}

// ---------------------------------------------------------------- help

struct HtmlHelpCall {
  std::u16string file;
  std::uint32_t command;
  std::uintptr_t data;
  // A copy of the text, because the structure it comes from is only known to exist during the
  // call.
  std::u16string keywords;
};
// The entry point is a plain function without a context argument, so its calls can only be
// collected in a global. Tests clear it before use.
std::vector<HtmlHelpCall> g_htmlCalls;

void* RecordHtmlHelp(void*, const char16_t* file, std::uint32_t command, std::uintptr_t data) {
  HtmlHelpCall call{file, command, data, {}};
  // The data is a pointer to a keyword structure for this command only; for a help context it is
  // the number itself and must not be dereferenced.
  if (command == RP_HH_KEYWORD_LOOKUP) {
    const auto* link = reinterpret_cast<const RPHelpKeywordLink*>(data);
    EXPECT_EQ(link->size, 32);
    EXPECT_EQ(link->indexOnFail, 1);
    if (link->keywords) call.keywords = link->keywords;
  }
  g_htmlCalls.push_back(call);
  // The HTML cases still expect 1 from rpShowHelp, so its answer does not depend on the window
  // returned here.
  return nullptr;
}

TEST(Help, HtmlHelpForCompiledAndHtmlFilesWinHelpOtherwise) {
  Gobs g;
  RPInstance* r = g.r();
  EXPECT_EQ(rpShowHelp(r, u"x"), 0);  // no help file
  // A writable array, because the instance takes a pointer to non-constant characters.
  char16_t chm[] = u"Guide.CHM>main";
  r->helpFile = chm;
  EXPECT_EQ(rpShowHelp(r, nullptr), 0);  // the viewer's library is not there
  rpSetHtmlHelpEntry(RecordHtmlHelp);
  g_htmlCalls.clear();
  kvp::usr::clear_win_help_log();
  // The ending decides the viewer: .CHM in capitals with a window name after it, .html and .htm go
  // to HTML help, while .htmlx does not match and goes to WinHelp. The kind then chooses contents,
  // context number or keyword.
  struct Case {
    const char16_t* file;
    std::int16_t kind;
    const char16_t* topic;
    bool html;
    std::uint32_t command;
  } cases[] = {
      {u"Guide.CHM>main", 0, nullptr, true, RP_HH_DISPLAY_TOPIC},
      {u"x.html", 1, u"42", true, RP_HH_HELP_CONTEXT},
      {u"x.htm", 2, u"sort", true, RP_HH_KEYWORD_LOOKUP},
      {u"x.htmlx", 0, nullptr, false, kvp::HELP_CONTENTS},
      {u"a.hlp", 2, nullptr, false, kvp::HELP_PARTIALKEY},
      {u"a.hlp", 1, u"17", false, kvp::HELP_CONTEXT},
  };
  for (const Case& c : cases) {
    std::u16string file = c.file;
    // The instance points into this turn's string, so the pointer is replaced on each turn and
    // cleared after the loop.
    r->helpFile = file.data();
    r->helpCommand = c.kind;
    const std::size_t html = g_htmlCalls.size(), win = kvp::usr::win_help_log().size();
    // The WinHelp cases answer 0 although the log below shows that the call was made; 1 is kept
    // for HTML help.
    EXPECT_EQ(rpShowHelp(r, c.topic), c.html ? 1 : 0);
    if (c.html) {
      ASSERT_EQ(g_htmlCalls.size(), html + 1);
      EXPECT_EQ(g_htmlCalls.back().file, file);  // the whole text, window name included
      EXPECT_EQ(g_htmlCalls.back().command, c.command);
      if (c.kind == 1) {
        // The topic arrives as text and is passed on as a number, "42" as 42.
        EXPECT_EQ(g_htmlCalls.back().data, 42u);
      }
      if (c.kind == 2) {
        EXPECT_EQ(g_htmlCalls.back().keywords, u"sort");
      }
    } else {
      const auto log = kvp::usr::win_help_log();
      ASSERT_EQ(log.size(), win + 1);
      EXPECT_EQ(log.back().file, file);
      EXPECT_EQ(log.back().command, c.command);
      if (c.command == kvp::HELP_PARTIALKEY) {
        // A keyword search without a topic passes an empty text rather than failing.
        EXPECT_EQ(log.back().text, u"");
      }
      if (c.command == kvp::HELP_CONTEXT) {
        EXPECT_EQ(log.back().data, 17u);
      }
    }
  }
  // The entry is global, so it is removed to keep the recorder out of later tests.
  rpSetHtmlHelpEntry(nullptr);
  r->helpFile = nullptr;
}

// The master rows of one nested report object; row 1 holds no nested
// report.
struct NestedEntries : RPNestedReports {
  NestedEntries() : previous(rpSetNestedReports(this)) {}
  ~NestedEntries() override { rpSetNestedReports(previous); }
  // The row is logged before the decision, so the difference between asked and marked shows the
  // rows that were visited but held nothing.
  bool MarkRow(RPInstance*, RPObjectDef* nested, std::int32_t row) override {
    asked.push_back(row);
    if (nested != owner || row == 1) return false;
    marked.push_back(row);
    return true;
  }
  RPNestedReports* previous;
  RPObjectDef* owner = nullptr;
  std::vector<std::int32_t> asked, marked;
};

// The count covers the marked rows only: three rows are asked, row 1 refuses, and 2 is returned.
// The text comes first in the list, so the loop has to pass over it to reach the nested report.
TEST(Helpers, NestedReportsAreMarkedForRefreshInEveryRowThatHoldsOne) {
  TestTable t({{RP_TYPE_LONG}});
  for (std::int32_t i = 0; i < 3; ++i) t.AddRow({t.Value<std::int32_t>(i)});
  RPReportDef nested{};
  nested.kind = RP_GOB_REPORT;
  nested.sequence = 2;
  RPObjectDef text{};
  text.kind = RP_GOB_TEXT;
  text.next = &nested;
  t.detail.firstObject = &text;
  NestedEntries runtime;
  runtime.owner = &nested;
  EXPECT_EQ(rpRefreshNestedReports(t.r()), 2);
  EXPECT_EQ(runtime.marked, (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(runtime.asked, (std::vector<std::int32_t>{0, 1, 2}));  // every row, for the nested report only
  // Emptying the band gives 0, and it also removes the table's pointer to the two local objects.
  t.detail.firstObject = nullptr;
  EXPECT_EQ(rpRefreshNestedReports(t.r()), 0);
}

}  // namespace
