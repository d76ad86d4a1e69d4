// The column layouts: where each drawn item's bar stands against the
// baseline, stacking above and below it, and the order of 3D boxes.
#include <gtest/gtest.h>

#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"

namespace {

class Columns : public ::testing::Test {
 protected:
  void SetUp() override {
    items_ = BGRTestRow::Table();
    previous_ = kvgraph::install_items(&items_);
    g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    for (int p = 0; p < 9; ++p) g->computeColumns[p] = 40;
    g->legend->position = 0;
  }
  void TearDown() override {
    g->anchor = nullptr;
    kvgraph::install_items(previous_);
    kvp::gdi::delete_dc(dc);
  }
  // One series per list of values over the categories "1", "2", ...; the
  // value axis fixed to the range; the graph laid out.
  void Data(const std::vector<std::vector<double>>& series, double low, double high) {
    for (std::size_t s = 0; s < series.size(); ++s) {
      g->CreateSeries(std::u16string(1, u'A' + s).c_str(), 0);
      for (std::size_t c = 0; c < series[s].size(); ++c)
        bgrInsertNumber(g.g, static_cast<std::int32_t>(s + 1), 0, series[s][c], std::u16string(1, u'1' + c).c_str());
    }
    g->ScaleFontsToSize();
    ASSERT_EQ(g->ComputeLayout(dc, dc), 0);
    BGRAxis* v = g->axes[BGR_AXIS_VALUE];
    v->minVal = low;
    v->maxVal = high;
  }
  std::vector<BGRDrawnPart*> Parts() {
    std::vector<BGRDrawnPart*> out;
    for (std::int32_t i = 1; g->canvas->parts && i <= g->canvas->parts->Count(); ++i)
      out.push_back(static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i)));
    return out;
  }
  // The value's pixel on the value axis, from the axis's range.
  std::int32_t Pixel(double v) {
    const BGRAxis* a = g->axes[BGR_AXIS_VALUE];
    const std::int32_t p0 = g->layout.y[9] + g->layout.h[9], p1 = g->layout.y[9];
    return p0 + static_cast<std::int32_t>((v - a->minVal) / (a->maxVal - a->minVal) * (p1 - p0) - 0.5);
  }
  BGRTestGraph g;
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvgraph::ItemOperations items_{};
  const kvgraph::ItemOperations* previous_ = nullptr;
};

TEST_F(Columns, AllNegativeColumnsGrowFromTheTop) {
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
  EXPECT_NEAR(static_cast<BGRBarPart*>(parts[1])->x - static_cast<BGRBarPart*>(parts[0])->x, pitch, 1.0);
  // No series, no categories.
  BGRTestGraph empty;
  EXPECT_EQ(empty->LayoutColumns(), -1);
}

TEST_F(Columns, StackedValuesGoAboveAndBelowTheBaseline) {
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
  g->axes[BGR_AXIS_VALUE]->minVal = 1;
  ASSERT_EQ(g->LayoutStackedColumns(), 0);
  parts = Parts();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0]->series, 1);
  EXPECT_EQ(parts[1]->series, 3);
}

TEST_F(Columns, ThreeDColumnsFollowTheRotationAndOverlaysTakeNoSlot) {
  Data({{1, 2, 3}}, 0, 10);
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
    EXPECT_EQ(a->depth - b->depth, 6);
  }

  // A leading overlay series: the first ordinary one takes the group's first slot.
  BGRTestGraph t;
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
  EXPECT_EQ(only->x, static_cast<std::int32_t>(t->CategoryGap(t->layout.w[9]) + t->layout.x[9] + 0.5));
  t->anchor = nullptr;
}

}  // namespace
