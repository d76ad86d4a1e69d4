/*
 * Checks RectSet with small sets worked out by hand: the combine modes, the single form of equal
 * areas, polygon filling, moving and scaling. Where the cut into bands matters, text() spells the
 * rectangles out for comparison; elsewhere point and rectangle queries or operator== are enough.
 */
#include "platform/gdi/rectset.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvp;
using namespace kvp::gdi;

namespace {

// Writes the rectangles in stored order as left, top, right, bottom, so a match fixes the banding
// as well as the area. The empty set gives an empty string.
std::string text(const RectSet& s) {
  std::string out;
  for (const Rect& r : s.rects()) {
    out += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
  }
  return out;
}

}  // namespace

TEST(RectSet, CombineModes) {
  const RectSet a(Rect{0, 0, 10, 10});
  const RectSet b(Rect{5, 5, 15, 15});
  struct Case {
    int mode;
    const char* want;
    int complexity;
  };
  // The squares share (5,5)-(10,10). OR needs three bands, because rows 5 to 10 span 0 to 15 while
  // the rows above and below hold one square only; XOR splits that middle band into 0-5 and 10-15.
  const Case cases[] = {
      {RGN_AND, "(5,5,10,10)", SIMPLEREGION},
      {RGN_OR, "(0,0,10,5)(0,5,15,10)(5,10,15,15)", COMPLEXREGION},
      {RGN_XOR, "(0,0,10,5)(0,5,5,10)(10,5,15,10)(5,10,15,15)", COMPLEXREGION},
      {RGN_DIFF, "(0,0,10,5)(0,5,5,10)", COMPLEXREGION},
      {RGN_COPY, "(0,0,10,10)", SIMPLEREGION},
  };
  for (const Case& c : cases) {
    const RectSet r = RectSet::combine(a, b, c.mode);
    EXPECT_EQ(text(r), c.want) << c.mode;
    EXPECT_EQ(r.complexity(), c.complexity) << c.mode;
  }
  EXPECT_EQ(RectSet::combine(a, RectSet(Rect{20, 20, 30, 30}), RGN_AND).complexity(), NULLREGION);
  EXPECT_TRUE(a.intersect(Rect{10, 0, 20, 10}).empty());  // sharing an edge only
  EXPECT_EQ(text(a.intersect(RectSet(Rect{-5, 2, 20, 3}))), "(0,2,10,3)");
}

TEST(RectSet, SameAreaSameRectangles) {
  // Built from four quarters or whole, the set is one rectangle.
  const Rect quarters[] = {{0, 0, 5, 5}, {5, 0, 10, 5}, {0, 5, 5, 10}, {5, 5, 10, 10}};
  // The quarters touch at x = 5 and y = 5, so joining the spans in each band gives two equal
  // bands, which then merge into one.
  const RectSet joined = RectSet::from_rects(quarters, 4);
  EXPECT_EQ(joined, RectSet(Rect{0, 0, 10, 10}));
  EXPECT_EQ(joined.complexity(), SIMPLEREGION);
  // A hole taken out and put back.
  RectSet holed = RectSet(Rect{0, 0, 10, 10}).subtract(RectSet(Rect{3, 3, 6, 6}));
  EXPECT_FALSE(holed.contains(4, 4));
  EXPECT_TRUE(holed.contains(2, 4));
  EXPECT_EQ(holed.unite(RectSet(Rect{3, 3, 6, 6})), RectSet(Rect{0, 0, 10, 10}));
  // Pixel (6, 6) lies in this rectangle but outside the hole, which ends before 6; the next
  // rectangle is exactly the hole.
  EXPECT_TRUE(holed.intersects(Rect{5, 5, 7, 7}));
  EXPECT_FALSE(holed.intersects(Rect{3, 3, 6, 6}));
  EXPECT_TRUE(holed.contains_rect(Rect{0, 0, 3, 10}));
  // Column 3 runs into the hole in rows 3 to 5.
  EXPECT_FALSE(holed.contains_rect(Rect{0, 0, 4, 10}));
  const Rect b = holed.bounds();
  EXPECT_EQ(b.right, 10);
  EXPECT_EQ(b.bottom, 10);
}

TEST(RectSet, PolygonsByPixelCentres) {
  // A square with integer corners covers the pixels inside its edges.
  const double square[] = {1, 1, 5, 1, 5, 5, 1, 5};
  const int n4 = 4;
  EXPECT_EQ(RectSet::from_polygons(square, &n4, 1, ALTERNATE), RectSet(Rect{1, 1, 5, 5}));
  // Two overlapping squares: the overlap is a hole in ALTERNATE, filled in WINDING.
  const double two[] = {0, 0, 4, 0, 4, 4, 0, 4, 2, 2, 6, 2, 6, 6, 2, 6};
  const int counts[] = {4, 4};
  const RectSet alt = RectSet::from_polygons(two, counts, 2, ALTERNATE);
  const RectSet wind = RectSet::from_polygons(two, counts, 2, WINDING);
  // The centre (3.5, 3.5) is inside both squares, which run the same way round: an even crossing
  // count, but a winding number of 2.
  EXPECT_FALSE(alt.contains(3, 3));
  EXPECT_TRUE(wind.contains(3, 3));
  EXPECT_TRUE(alt.contains(1, 1));
  EXPECT_TRUE(alt.contains(5, 5));
  // A right triangle: row y holds the pixels whose centres lie left of the
  // hypotenuse (x + 0.5 < y + 0.5).
  const double tri[] = {0, 0, 8, 8, 0, 8};
  const int n3 = 3;
  const RectSet t = RectSet::from_polygons(tri, &n3, 1, ALTERNATE);
  EXPECT_TRUE(t.contains(6, 7));
  // The centres of (7, 7) and (0, 0) lie exactly on the hypotenuse and count as outside.
  EXPECT_FALSE(t.contains(7, 7));
  EXPECT_FALSE(t.contains(0, 0));
  EXPECT_TRUE(t.contains(0, 1));
}

TEST(RectSet, ScaleAndOffset) {
  RectSet s(Rect{1, 2, 3, 4});
  s.offset(10, 20);
  EXPECT_EQ(text(s), "(11,22,13,24)");
  // The y edges 2 and 4 map to 8 and 6, so the flip must swap them to keep top above bottom.
  EXPECT_EQ(text(RectSet(Rect{1, 2, 3, 4}).scaled(2, -1, 0, 10)), "(2,6,6,8)");
}
