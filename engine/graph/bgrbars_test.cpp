// The bar, column and area layouts: where each drawn item's bar stands
// against the baseline, stacking on both sides of it, the order of 3D
// boxes, and areas filled from their baseline and split where they cross it.
#include <gtest/gtest.h>

#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"

namespace {

// Each test gets its own graph, memory DC and item table. A test calls Data, then one layout
// method, and reads the drawn parts back through Parts. The layouts themselves need no window,
// just the DC.
class Columns : public ::testing::Test {
 protected:
  void SetUp() override {
    items_ = BGRTestRow::Table();
    // The installed item operations are shared state outside the fixture, so the table that was in
    // force is kept here and put back in TearDown; without that, a later test would use a table
    // that dies with this fixture.
    previous_ = kvgraph::install_items(&items_);
    // Address 1 is just a non-null marker with no object behind it. TearDown nulls it before the
    // graph is destroyed.
    g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    for (int p = 0; p < 9; ++p) g->computeColumns[p] = 40;
    g->legend->position = 0;
    for (int p = 0; p < 9; ++p) g->computeColumns[p] = 40;
  }
  void TearDown() override {
    g->anchor = nullptr;
    kvgraph::install_items(previous_);
    kvp::gdi::delete_dc(dc);
  }
  // One series per list of values over the categories "1", "2", ...; the
  // value axis fixed to the range; the graph laid out.
  void Data(const std::vector<std::vector<double>>& series, double low, double high) {
    g->legend->position = 0;
    // Series and items count from 1, so list s becomes series s + 1, named "A", "B" and so on, and
    // value c goes under the category '1' + c. Up to nine values keep a digit as their category.
    for (std::size_t s = 0; s < series.size(); ++s) {
      g->CreateSeries(std::u16string(1, u'A' + s).c_str(), 0);
      for (std::size_t c = 0; c < series[s].size(); ++c)
        bgrInsertNumber(g.g, static_cast<std::int32_t>(s + 1), 0, series[s][c], std::u16string(1, u'1' + c).c_str());
    }
    g->anchor = reinterpret_cast<void*>(std::intptr_t{1});  // changes of the data drop the anchor
    g->ScaleFontsToSize();
    // A failing ASSERT returns from this helper alone; the calling test carries on with its next
    // line.
    ASSERT_EQ(g->ComputeLayout(dc, dc), 0);
    // The range is written after ComputeLayout, so the pixel positions that the tests expect rest
    // on low and high and not on a range that the layout chose from the data.
    BGRAxis* v = g->axes[BGR_AXIS_VALUE];
    v->minVal = low;
    v->maxVal = high;
  }
  // The part array counts from 1. A canvas that has no array yet gives an empty list.
  std::vector<BGRDrawnPart*> Parts() {
    std::vector<BGRDrawnPart*> out;
    for (std::int32_t i = 1; g->canvas->parts && i <= g->canvas->parts->Count(); ++i)
      out.push_back(static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i)));
    return out;
  }
  // The value's pixel on the value axis, from the axis's range.
  std::int32_t Pixel(double v) {
    const BGRAxis* a = g->axes[BGR_AXIS_VALUE];
    // p0 is the bottom edge and p1 the top, so the offset added to p0 is negative for values above
    // the minimum; taking 0.5 off before the cut toward zero rounds it to the nearest pixel. With
    // y = 0, h = 100 and the range -10 to 10, the value 5 gives 0.75 * -100 - 0.5 = -75.5, cut to
    // -75, hence pixel 25.
    const std::int32_t p0 = g->layout.y[9] + g->layout.h[9], p1 = g->layout.y[9];
    return p0 + static_cast<std::int32_t>((v - a->minVal) / (a->maxVal - a->minVal) * (p1 - p0) - 0.5);
  }
  BGRTestGraph g;
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvgraph::ItemOperations items_{};
  const kvgraph::ItemOperations* previous_ = nullptr;
};

TEST_F(Columns, AllNegativeColumnsGrowFromTheTop) {
  // Zero lies outside this range, so the columns hang from the axis maximum, -10, at the top edge.
  // -50 reaches 40/90 of the way down and -20 reaches 10/90.
  Data({{-50, -20}}, -100, -10);
  ASSERT_EQ(g->LayoutColumns(), 0);
  std::vector<BGRDrawnPart*> parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  const std::int32_t top = g->layout.y[9];
  for (std::size_t i = 0; i < 2; ++i) {
    auto* b = static_cast<BGRBarPart*>(parts[i]);
    EXPECT_EQ(b->y, top);
    EXPECT_EQ(b->height, Pixel(i == 0 ? -50 : -20) - top);
    EXPECT_EQ(b->HitCode(0), 2);
    EXPECT_EQ(b->series, 1);
    EXPECT_EQ(b->item, static_cast<std::int32_t>(i + 1));
  }
  const double pitch = g->CategorySlot(g->layout.w[9]);
  // The tolerance of one pixel is there because the bars stand on whole pixels while the pitch is
  // a fraction.
  EXPECT_NEAR(static_cast<BGRBarPart*>(parts[1])->x - static_cast<BGRBarPart*>(parts[0])->x, pitch, 1.0);
  // No series, no categories.
  BGRTestGraph empty;
  EXPECT_EQ(empty->LayoutColumns(), -1);
}

TEST_F(Columns, StackedValuesGoAboveAndBelowTheBaseline) {
  // All three series share one category. 5 and 2 pile up from zero to 7, while -3 hangs from zero
  // by itself, so a value between two others of the opposite sign does not disturb their stack.
  Data({{5}, {-3}, {2}}, -10, 10);
  const std::int32_t base = Pixel(0);
  ASSERT_EQ(g->LayoutStackedColumns(), 0);
  std::vector<BGRDrawnPart*> parts = Parts();
  ASSERT_EQ(parts.size(), 3u);
  auto* five = static_cast<BGRBarPart*>(parts[0]);
  auto* minusThree = static_cast<BGRBarPart*>(parts[1]);
  auto* two = static_cast<BGRBarPart*>(parts[2]);
  EXPECT_EQ(five->y + five->height, base);
  EXPECT_EQ(five->y, Pixel(5));
  EXPECT_EQ(two->y + two->height, five->y) << "stacked on the first";
  EXPECT_EQ(two->y, Pixel(7));
  EXPECT_EQ(minusThree->y, base);
  EXPECT_EQ(minusThree->y + minusThree->height, Pixel(-3));
  EXPECT_EQ(five->x, two->x);
  EXPECT_EQ(minusThree->series, 2);

  // On a logarithmic axis the negative value is left out.
  bgrpaint::Run(g->canvas, bgrpaint::kClear, dc, dc);
  g->axes[BGR_AXIS_VALUE]->scaleType = 1;
  // The minimum moves from -10 to 1 because a logarithm needs a range above zero.
  g->axes[BGR_AXIS_VALUE]->minVal = 1;
  ASSERT_EQ(g->LayoutStackedColumns(), 0);
  parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  // The two parts left keep their own series numbers, 1 and 3; they are not renumbered to close
  // the gap.
  EXPECT_EQ(parts[0]->series, 1);
  EXPECT_EQ(parts[1]->series, 3);
}

TEST_F(Columns, ThreeDColumnsFollowTheRotationAndOverlaysTakeNoSlot) {
  Data({{1, 2, 3}}, 0, 10);
  // The sign of the rotation chooses the end from which the boxes are made: 10 starts with item 3
  // at the right, -10 with item 1 at the left.
  for (std::int32_t rotation : {10, -10}) {
    bgrpaint::Run(g->canvas, bgrpaint::kClear, dc, dc);
    g->threeD = 1;
    g->depth = 1.0;
    g->rotation = static_cast<std::int16_t>(rotation);
    ASSERT_EQ(g->Layout3DColumns(), 0);
    std::vector<BGRDrawnPart*> parts = Parts();
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]->item, rotation > 0 ? 3 : 1) << rotation;
    EXPECT_EQ(parts[0]->Kind(), 9);
    const auto* a = static_cast<BGRBoxPart*>(parts[0]);
    const auto* b = static_cast<BGRBoxPart*>(parts[1]);
    if (rotation > 0) {
      EXPECT_GT(a->x, b->x) << "from the right";
    } else {
      EXPECT_LT(a->x, b->x) << "from the left";
    }
    // Each box is 6 deeper than the one made after it. The canvas paints larger depths first, so
    // making order and painting order agree.
    EXPECT_EQ(a->depth - b->depth, 6);
  }

  // A leading overlay series: the first ordinary one takes the group's first slot.
  BGRTestGraph t;
  // The fixture prepares and tidies g alone, so this second graph needs its own marker and column
  // settings, and its marker is nulled at the end of the test.
  t->anchor = reinterpret_cast<void*>(std::intptr_t{1});
  for (int p = 0; p < 9; ++p) t->computeColumns[p] = 40;
  t->CreateSeries(u"A", 0);
  t->CreateSeries(u"B", 0);
  t->Series(1)->overlay = 1;
  for (std::int32_t s : {1, 2}) bgrInsertNumber(t.g, s, 0, 4, u"1");
  t->ScaleFontsToSize();
  ASSERT_EQ(t->ComputeLayout(dc, dc), 0);
  t->axes[BGR_AXIS_VALUE]->minVal = 0;
  t->axes[BGR_AXIS_VALUE]->maxVal = 10;
  ASSERT_EQ(t->LayoutColumns(), 0);
  ASSERT_EQ(t->canvas->parts->Count(), 1);
  auto* only = static_cast<BGRBarPart*>(t->canvas->parts->Get(1));
  EXPECT_EQ(only->series, 2);
  // The column starts one category gap in from the left edge, rounded by adding 0.5; had the
  // overlay series used up a slot, it would start further right.
  EXPECT_EQ(only->x, static_cast<std::int32_t>(t->CategoryGap(t->layout.w[9]) + t->layout.x[9] + 0.5));
  t->anchor = nullptr;
}

class Bars : public Columns {
 protected:
  // Maps through the axis's own method, from the left edge to the right one, so larger values lie
  // further right.
  std::int32_t Across(double v) {
    return g->axes[BGR_AXIS_VALUE]->ValueToPixel(g->layout.x[9], g->layout.x[9] + g->layout.w[9], v);
  }
};

TEST_F(Bars, BarsGrowRightOfTheBaselineFromTheBottomCategoryUp) {
  // The type is set before Data because Data computes the layout, which is to be made for this
  // type.
  g->SetGraphType(1);
  Data({{5, 8}}, 0, 10);
  ASSERT_EQ(g->LayoutBars(), 0);
  std::vector<BGRDrawnPart*> parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  auto* first = static_cast<BGRBarPart*>(parts[0]);
  auto* second = static_cast<BGRBarPart*>(parts[1]);
  EXPECT_EQ(first->x, g->layout.x[9]);
  EXPECT_EQ(first->width, Across(5) - g->layout.x[9]);
  EXPECT_EQ(second->width, Across(8) - g->layout.x[9]);
  EXPECT_EQ(first->height, static_cast<std::int32_t>(g->BarWidth(g->layout.h[9])));
  EXPECT_GT(first->y, second->y) << "category 1 at the bottom";
  // The lower edge of the first bar lies one gap above the bottom of the plot, so categories are
  // counted upward from there.
  EXPECT_EQ(first->y + first->height,
            static_cast<std::int32_t>(g->layout.y[9] + g->layout.h[9] - g->CategoryGap(g->layout.h[9]) + 0.5));
  EXPECT_EQ(first->depth - second->depth, 3);

  // Stacked: 5 and 2 to the right of zero, -3 to its left.
  bgrpaint::Run(g->canvas, bgrpaint::kClear, dc, dc);
  BGRTestGraph t;
  // Data, Parts and Across work on g, so the fresh graph is swapped into its place and swapped
  // back at the end.
  std::swap(g.g, t.g);
  g->SetGraphType(1);
  Data({{5}, {-3}, {2}}, -10, 10);
  ASSERT_EQ(g->LayoutStackedBars(), 0);
  parts = Parts();
  ASSERT_EQ(parts.size(), 3u);
  auto* five = static_cast<BGRBarPart*>(parts[0]);
  auto* minus = static_cast<BGRBarPart*>(parts[1]);
  auto* two = static_cast<BGRBarPart*>(parts[2]);
  EXPECT_EQ(five->x, Across(0));
  EXPECT_EQ(five->x + five->width, Across(5));
  EXPECT_EQ(two->x, five->x + five->width);
  EXPECT_EQ(two->x + two->width, Across(7));
  EXPECT_EQ(minus->x, Across(-3));
  EXPECT_EQ(minus->x + minus->width, Across(0));
  EXPECT_EQ(five->y, two->y);
  // Data put the marker on the swapped-in graph. TearDown will see the other graph, so this one is
  // cleared here.
  g->anchor = nullptr;
  std::swap(g.g, t.g);
}

TEST_F(Bars, ThreeDBarsAndTheirOverlayRibbons) {
  g->SetGraphType(2);
  Data({{1, 2, 3}, {2, 2, 2}}, 0, 10);
  g->Series(2)->overlay = 1;
  for (std::int32_t elevation : {20, -20}) {
    bgrpaint::Run(g->canvas, bgrpaint::kClear, dc, dc);
    g->elevation = static_cast<std::int16_t>(elevation);
    ASSERT_EQ(g->Layout3DBars(), 0);
    std::vector<BGRDrawnPart*> parts = Parts();
    ASSERT_EQ(parts.size(), 3u) << "the overlay series makes no box";
    const auto* a = static_cast<BGRBoxPart*>(parts[0]);
    // A negative elevation makes the boxes from item 3 down, a positive one from item 1 up. Just
    // the order of making changes; the slots stay.
    EXPECT_EQ(a->item, elevation < 0 ? 3 : 1);
    EXPECT_EQ(a->x, Across(0));
    EXPECT_EQ(a->width, Across(elevation < 0 ? 3 : 1) - Across(0));
    // Category 1 stands in the bottom slot either way.
    const auto* last = static_cast<BGRBoxPart*>(parts[2]);
    const BGRBoxPart* one = a->item == 1 ? a : last;
    const BGRBoxPart* three = a->item == 1 ? last : a;
    EXPECT_GT(one->y, three->y) << elevation;
  }
  // The boxes are cleared first, so that the parts counted below come from the overlay layout
  // alone.
  bgrpaint::Run(g->canvas, bgrpaint::kClear, dc, dc);
  ASSERT_EQ(g->Layout3DBarOverlays(), 0);
  std::int32_t ribbons = 0, hidden = 0;
  for (BGRDrawnPart* p : Parts()) {
    EXPECT_EQ(p->series, 2);
    // Each comparison adds 0 or 1. Three points are joined by two ribbons, and each point has one
    // hidden part besides.
    ribbons += p->Kind() == 17;
    hidden += p->Kind() == 12 && p->hidden;
  }
  EXPECT_EQ(ribbons, 2) << "between the three points";
  EXPECT_EQ(hidden, 3) << "each point's hit line";
}

class Areas : public Columns {};

TEST_F(Areas, AnAreaBelowZeroFillsFromTheMaximumDown) {
  g->SetGraphType(0);
  Data({{-5, -3, -4}}, -10, -1);
  ASSERT_EQ(g->LayoutArea(), 0);
  // This axis span is inset by a pixel at either end, unlike the one in Pixel, so the maximum, -1,
  // falls on y + 1.
  const std::int32_t top = g->axes[BGR_AXIS_VALUE]->ValueToPixel(g->layout.y[9] + g->layout.h[9] - 1, g->layout.y[9] + 1, -1);
  std::int32_t areas = 0;
  for (BGRDrawnPart* p : Parts()) {
    if (p->Kind() != 5) continue;
    ++areas;
    auto* a = static_cast<BGRAreaPart*>(p);
    // Points 0 and 3 lie on the baseline at the top and point 1 hangs below it. Each pair of
    // neighbouring values has its own polygon, so three values make two.
    ASSERT_EQ(a->count, 5);
    EXPECT_EQ(a->points[0].y, top);
    EXPECT_EQ(a->points[3].y, top);
    EXPECT_GT(a->points[1].y, top);
    ASSERT_NE(a->style, nullptr);
    EXPECT_EQ(a->style->bkColor->Value(), a->style->color->Value()) << "outlined in its fill colour";
  }
  EXPECT_EQ(areas, 2);
}

TEST_F(Areas, ThreeDAreaSplitsWhereItCrossesTheBaseline) {
  g->SetGraphType(15);
  // The line from 2 to -2 meets zero after 2 / (2 + 2), half of the way, which is why the split is
  // expected in the middle.
  Data({{2, -2}}, -4, 4);
  ASSERT_EQ(g->Layout3DArea(), 0);
  std::vector<BGRArea3DPart*> polygons;
  for (BGRDrawnPart* p : Parts())
    if (p->Kind() == 18 && !p->hidden) polygons.push_back(static_cast<BGRArea3DPart*>(p));
  ASSERT_EQ(polygons.size(), 2u);
  const std::int32_t base = g->axes[BGR_AXIS_VALUE]->ValueToPixel(g->layout.y[9] + g->layout.h[9], g->layout.y[9] + 1, 0);
  const std::int32_t x1 = g->layout.x[9], x2 = x1 + g->layout.w[6];
  const std::int32_t middle = (x1 + x2) / 2;
  // The first runs from the first point to the crossing, the second on
  // from there; both close on the baseline.
  const auto xs = [](BGRArea3DPart* a) {
    std::int32_t lo = a->points[0].x, hi = lo;
    for (std::int32_t i = 0; i < a->count; ++i) {
      lo = std::min<std::int32_t>(lo, a->points[i].x);
      hi = std::max<std::int32_t>(hi, a->points[i].x);
    }
    return std::pair{lo, hi};
  };
  EXPECT_NEAR(xs(polygons[0]).second, middle, 1);
  EXPECT_NEAR(xs(polygons[1]).first, middle, 1);
  for (BGRArea3DPart* a : polygons) {
    EXPECT_EQ(a->points[0].y, base);
    EXPECT_EQ(a->series, 1);
  }
}

}  // namespace
