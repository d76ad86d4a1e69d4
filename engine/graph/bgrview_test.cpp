// The view transform: the centre stays put, the perspective division, points
// in front of the depth range, and the fitted scale.
#include "engine/graph/bgrview.h"

#include <gtest/gtest.h>

namespace {

BGRViewInputs Pie(std::int32_t elevation, std::int32_t rotation, std::int32_t perspective) {
  BGRViewInputs in;
  in.plotWidth = 200;
  in.plotHeight = 200;
  in.depth = 40;
  in.centreX = 150;
  in.centreY = 120;
  in.elevation = elevation;
  in.rotation = rotation;
  in.perspective = perspective;
  in.notPie = false;
  return in;
}

BGRPoint3 Project(const BGRViewTransform& v, std::int32_t x, std::int32_t y, std::int32_t z) {
  BGRPoint3 p{x, y, z};
  v.Project(&p);
  return p;
}

TEST(GraphView, TheCentreStaysWhateverTheView) {
  for (auto [e, r, p] : {std::tuple{0, 0, 0}, {20, -20, 2}, {-60, -20, 1}, {90, 45, 100}}) {
    SCOPED_TRACE(testing::Message() << e << " " << r << " " << p);
    for (bool notPie : {false, true}) {
      BGRViewInputs in = Pie(e, r, p);
      in.notPie = notPie;
      BGRViewTransform v;
      v.Build(in);
      const BGRPoint3 c = Project(v, 150, 120, 20);
      EXPECT_EQ(c.x, 150);
      EXPECT_EQ(c.y, 120);
      EXPECT_EQ(c.z, 0);
    }
  }
}

TEST(GraphView, PerspectiveShrinksWhatLiesBehind) {
  BGRViewTransform v;
  v.Build(Pie(0, 0, 0));  // perspective 0 counts as 1: still a perspective
  EXPECT_EQ(v.Scale(), 0.8);
  // 100 * 0.8 / 1.5 = 53.3 at the middle of the depth.
  EXPECT_EQ(Project(v, 250, 120, 20).x, 150 + 53);
  const BGRPoint3 back = Project(v, 250, 120, 40);
  EXPECT_LT(back.x, 150 + 53);
  EXPECT_GT(back.x, 150);
  // In front of the depth range w falls below 1: not enlarged.
  EXPECT_EQ(Project(v, 250, 120, -80).x, 150 + 80);
  // y grows downwards on the screen as in the world.
  EXPECT_GT(Project(v, 150, 220, 20).y, 120);
}

TEST(GraphView, TheScaleFitsTheRotatedPlot) {
  BGRViewInputs in = Pie(20, -20, 2);
  in.notPie = true;
  BGRViewTransform v;
  v.Build(in);
  EXPECT_EQ(v.Scale(), 0.8);  // its extents fit
  in.plotHeight = 20;
  in.depth = 400;
  v.Build(in);
  EXPECT_LT(v.Scale(), 0.8);
  EXPECT_GT(v.Scale(), 0.0);

  double a[2][3] = {{1, 2, 3}, {4, 5, 6}};
  double b[3][2] = {{1, 0}, {0, 1}, {1, 1}};
  double out[2][2];
  BGRViewTransform::Multiply(&a[0][0], &b[0][0], &out[0][0], 2, 3, 2);
  EXPECT_EQ(out[0][0], 4);
  EXPECT_EQ(out[1][1], 11);
  double h[4] = {2, 4, 6, 2}, d[3];
  bgrHomogeneousDivide(h, d);
  EXPECT_EQ(d[2], 3);
  h[3] = 0;
  bgrHomogeneousDivide(h, d);
  EXPECT_EQ(d[0], 0);
}

}  // namespace
