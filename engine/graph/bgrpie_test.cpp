// The flat pie: which items make slices, their angles, the rings of
// several series and the room an exploded slice keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrtestgraph.h"

namespace {

struct Pie {
  BGRTestGraph g;
  Pie() {
    g->SetGraphType(12);
    g->plotSize = 200;
    g->centreX = 200;
    g->centreY = 150;
  }
  void Series(const std::vector<double>& values) {
    const std::u16string name(1, static_cast<char16_t>(u'A' + g->SeriesCount()));
    const std::int32_t s = g->CreateSeries(name.c_str(), 0);
    for (std::size_t i = 0; i < values.size(); ++i)
      bgrInsertNumber(g.g, s, 0, values[i], std::u16string(1, u'1' + i).c_str());
  }
  std::vector<BGRPieSlicePart*> Slices() {
    std::vector<BGRPieSlicePart*> out;
    for (std::int32_t i = 1; g->canvas->parts && i <= g->canvas->parts->Count(); ++i)
      out.push_back(static_cast<BGRPieSlicePart*>(g->canvas->parts->Get(i)));
    return out;
  }
};

TEST(FlatPie, OneValueIsOneFullSliceAndOnlyPositiveItemsMakeSlices) {
  {
    Pie p;
    EXPECT_EQ(p.g->LayoutPie(), 1) << "no series";
    p.Series({7});
    ASSERT_EQ(p.g->LayoutPie(), 0);
    std::vector<BGRPieSlicePart*> s = p.Slices();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0]->startAngle, 1.570796);
    EXPECT_DOUBLE_EQ(s[0]->endAngle, 1.570796 + 6.283184);
    EXPECT_EQ(s[0]->radius, 100);
    EXPECT_EQ(s[0]->cx, 200);
    EXPECT_EQ(s[0]->HitCode(0), 2);
    EXPECT_EQ(s[0]->depth, 99999);
  }
  Pie p;
  p.Series({2, 0, -1, 4, 2});
  bgrMakeItemNull(p.g.g, 1, 5);
  ASSERT_EQ(p.g->LayoutPie(), 0);
  std::vector<BGRPieSlicePart*> s = p.Slices();
  ASSERT_EQ(s.size(), 2u) << "0, negative and null make no slice";
  EXPECT_EQ(s[0]->item, 1);
  EXPECT_EQ(s[1]->item, 4);
  EXPECT_DOUBLE_EQ(s[1]->startAngle, s[0]->endAngle);
  const double total = bgrSeriesTotals(p.g.g, 1).sum;
  EXPECT_NEAR(s[0]->endAngle - s[0]->startAngle, 2 / total * 6.283184, 1e-9);
}

TEST(FlatPie, RingsAndExplodedSlicesStayInsideTheRadius) {
  Pie p;
  p.Series({1, 1});
  p.Series({1, 1});
  ASSERT_EQ(p.g->LayoutPie(), 0);
  std::vector<BGRPieSlicePart*> s = p.Slices();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]->series, 2) << "the outer ring first";
  EXPECT_EQ(s[0]->radius, 100);
  EXPECT_EQ(s[2]->radius, 50) << "the inner ring: half the radius";

  Pie q;
  q.Series({1, 3});
  bgrSetExplode(q.g.g, 1, 1, 100);
  ASSERT_EQ(q.g->LayoutPie(), 0);
  s = q.Slices();
  ASSERT_EQ(s.size(), 2u);
  const double away = std::hypot(s[0]->cx - 200, s[0]->cy - 150);
  EXPECT_GT(away, 0);
  EXPECT_LE(away + s[0]->radius, 100 + 1) << "the exploded slice keeps inside the pie";
  EXPECT_EQ(s[0]->radius, 50);
}

}  // namespace
