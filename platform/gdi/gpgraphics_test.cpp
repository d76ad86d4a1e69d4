// The painting part of the second drawing interface, read back from memory DCs.
#include "platform/gdi/gpgraphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;
using namespace kvp::gdiplus;

namespace {

constexpr ARGB kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

struct Graphics {
  GpGraphics* g = nullptr;
  explicit Graphics(HDC hdc) {
    EXPECT_EQ(create_from_hdc(hdc, &g), Ok);
    set_page_unit(g, UnitPixel);
  }
  ~Graphics() { delete_graphics(g); }
};

bool near(COLORREF a, COLORREF b, int tolerance = 1) {
  return std::abs(get_r(a) - get_r(b)) <= tolerance && std::abs(get_g(a) - get_g(b)) <= tolerance &&
         std::abs(get_b(a) - get_b(b)) <= tolerance;
}

void fill(HDC hdc, GpBrush* brush, const RectF& r) {
  Graphics gr(hdc);
  EXPECT_EQ(fill_rectangle(gr.g, brush, r), Ok);
  delete_brush(brush);
}

TEST(GdiPlus, LinearBrushesTileMirrorAndRunBetweenPoints) {
  Canvas c(300, 4);
  GpBrush* b = nullptr;
  ASSERT_EQ(create_line_brush_from_rect({0, 0, 100, 4}, kRed, kBlue, LinearGradientModeHorizontal, WrapModeTile, &b),
            Ok);
  fill(c.dc(), b, {0, 0, 300, 4});
  EXPECT_EQ(c.at(0, 0), rgb(254, 0, 1));  // the first pixel's centre is at 0.005
  EXPECT_EQ(c.at(100, 0), c.at(0, 0));
  EXPECT_EQ(c.at(250, 3), c.at(50, 0));
  EXPECT_EQ(c.at(99, 0), rgb(1, 0, 254));

  // Mirrored: the second tile runs back.
  ASSERT_EQ(
      create_line_brush_from_rect({0, 0, 100, 4}, kRed, kBlue, LinearGradientModeHorizontal, WrapModeTileFlipXY, &b),
      Ok);
  fill(c.dc(), b, {0, 0, 300, 4});
  EXPECT_EQ(c.at(199, 0), c.at(0, 0));
  EXPECT_EQ(c.at(100, 0), c.at(99, 0));
  // Clamping is no wrap of a linear brush.
  EXPECT_EQ(create_line_brush_from_rect({0, 0, 100, 4}, kRed, kBlue, LinearGradientModeHorizontal, WrapModeClamp, &b),
            InvalidParameter);

  // From (50, 0) back to (0, 0): the first colour on the right.
  ASSERT_EQ(create_line_brush({50, 0}, {0, 0}, kRed, kBlue, WrapModeTile, &b), Ok);
  fill(c.dc(), b, {0, 0, 50, 4});
  EXPECT_EQ(c.at(49, 0), rgb(252, 0, 3));  // 0.01 of the way
  EXPECT_EQ(c.at(0, 0), rgb(3, 0, 252));

  // 180 degrees over a rectangle: the first colour at its right edge; a
  // vertical one at 90 degrees.
  ASSERT_EQ(create_line_brush_from_rect_with_angle({0, 0, 100, 4}, kRed, kBlue, 180, false, WrapModeTile, &b), Ok);
  fill(c.dc(), b, {0, 0, 100, 4});
  EXPECT_EQ(c.at(99, 0), rgb(254, 0, 1));
  Canvas v(4, 100);
  ASSERT_EQ(create_line_brush_from_rect_with_angle({0, 0, 4, 100}, kRed, kBlue, 90, true, WrapModeTile, &b), Ok);
  fill(v.dc(), b, {0, 0, 4, 100});
  EXPECT_EQ(v.at(2, 0), rgb(254, 0, 1));
  EXPECT_EQ(v.at(2, 99), rgb(1, 0, 254));
}

TEST(GdiPlus, BlendFactorsPlaceTheBandOfChange) {
  Canvas c(100, 1);
  GpBrush* b = nullptr;
  ASSERT_EQ(create_line_brush_from_rect({0, 0, 100, 1}, kRed, kBlue, LinearGradientModeHorizontal, WrapModeTile, &b),
            Ok);
  const float factors[] = {0, 0, 1, 0, 0};
  const float positions[] = {0, 0.4f, 0.5f, 0.6f, 1};
  ASSERT_EQ(set_blend(b, factors, positions, 5), Ok);
  const float bad[] = {0.1f, 1};
  EXPECT_EQ(set_blend(b, factors, bad, 2), InvalidParameter);  // positions start at 0
  fill(c.dc(), b, {0, 0, 100, 1});
  EXPECT_EQ(c.at(10, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(39, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(70, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(49, 0), rgb(13, 0, 242));
  EXPECT_EQ(c.at(50, 0), rgb(13, 0, 242));
}

TEST(GdiPlus, PathGradientHasItsCentreColourInsideOnly) {
  Canvas c(100, 60);
  GpPath* path = nullptr;
  ASSERT_EQ(create_path(&path), Ok);
  ASSERT_EQ(add_path_ellipse(path, {0, 0, 100, 60}), Ok);
  GpBrush* b = nullptr;
  ASSERT_EQ(create_path_gradient_from_path(path, &b), Ok);
  set_path_gradient_center_color(b, kBlue);
  set_path_gradient_surround_color(b, kRed);
  // Filled over the whole rectangle: the corners are outside the ellipse.
  fill(c.dc(), b, {0, 0, 100, 60});
  EXPECT_TRUE(near(c.at(49, 29), rgb(0, 0, 255), 6)) << std::hex << c.at(49, 29);
  EXPECT_EQ(c.at(0, 0), kWhite);
  EXPECT_EQ(c.at(99, 59), kWhite);
  const COLORREF edge = c.at(1, 30);
  EXPECT_GT(get_r(edge), 220);
  EXPECT_EQ(get_g(edge), 0);

  // A closed curve through four corners bulges past them.
  GpPath* curve = nullptr;
  create_path(&curve);
  const PointF corners[] = {{10, 10}, {90, 10}, {90, 50}, {10, 50}};
  ASSERT_EQ(add_path_closed_curve(curve, corners, 4), Ok);
  Canvas k(100, 60);
  GpBrush* solid = nullptr;
  create_solid_fill(kGreen, &solid);
  Graphics gr(k.dc());
  EXPECT_EQ(fill_path(gr.g, solid, curve), Ok);
  EXPECT_EQ(k.at(50, 8), rgb(0, 255, 0));
  EXPECT_EQ(k.at(50, 30), rgb(0, 255, 0));
  EXPECT_EQ(k.at(1, 1), kWhite);
  delete_brush(solid);
  delete_path(curve);
  delete_path(path);
}

// A 2 x 2 picture: red, green over blue, white.
GpImage* quad() {
  const ARGB px[] = {kRed, kGreen, kBlue, 0xFFFFFFFF};
  GpImage* img = nullptr;
  EXPECT_EQ(image_from_argb(2, 2, px, &img), Ok);
  return img;
}

TEST(GdiPlus, TexturesTileScaleAndMirror) {
  GpImage* img = quad();
  Canvas c(8, 8);
  GpBrush* b = nullptr;
  ASSERT_EQ(create_texture(img, nullptr, {0, 0, 2, 2}, &b), Ok);
  set_texture_wrap_mode(b, WrapModeTileFlipY);
  scale_texture_transform(b, 2, 2, MatrixOrderPrepend);
  fill(c.dc(), b, {0, 0, 8, 8});
  // Tiles of 4 x 4 pixels, each picture pixel 2 x 2; the second row of tiles upside down.
  EXPECT_EQ(c.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(3, 3), kWhite);
  EXPECT_EQ(c.at(4, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(0, 4), rgb(0, 0, 255));
  EXPECT_EQ(c.at(0, 6), rgb(255, 0, 0));
  EXPECT_EQ(create_texture(img, nullptr, {1, 1, 2, 2}, &b), InvalidParameter);  // past the picture
  dispose_image(img);
}

TEST(GdiPlus, ImagesThroughAttributesAndTheWorldTransform) {
  GpImage* img = quad();
  Canvas c(20, 20);
  {
    Graphics gr(c.dc());
    GpImageAttributes* ia = nullptr;
    ASSERT_EQ(create_image_attributes(&ia), Ok);
    ColorMatrix m{};
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = 0.5f;
    set_color_matrix(ia, &m);
    set_color_keys(ia, 0xFF00FF00, 0xFF00FF00);  // green left out
    EXPECT_EQ(draw_image_rect_rect(gr.g, img, {0, 0, 10, 10}, {0, 0, 2, 2}, UnitPixel, ia), Ok);
    dispose_image_attributes(ia);
    // A quarter turn about (15, 15) puts the picture's top row on the right.
    translate_world_transform(gr.g, 15, 15, MatrixOrderPrepend);
    rotate_world_transform(gr.g, 90, MatrixOrderPrepend);
    translate_world_transform(gr.g, -15, -15, MatrixOrderPrepend);
    EXPECT_EQ(draw_image_rect_rect(gr.g, img, {10, 10, 10, 10}, {0, 0, 2, 2}, UnitPixel, nullptr), Ok);
    EXPECT_EQ(draw_image_rect_rect(gr.g, img, {0, 0, 4, 4}, {0, 0, 3, 2}, UnitPixel, nullptr), InvalidParameter);
  }
  EXPECT_TRUE(near(c.at(2, 2), rgb(255, 127, 127))) << std::hex << c.at(2, 2);  // half red over white
  EXPECT_EQ(c.at(7, 2), kWhite);                                                // the key
  EXPECT_EQ(c.at(7, 7), kWhite);
  EXPECT_TRUE(near(c.at(2, 7), rgb(127, 127, 255))) << std::hex << c.at(2, 7);
  EXPECT_EQ(c.at(18, 11), rgb(255, 0, 0));  // top left after the turn
  EXPECT_EQ(c.at(18, 18), rgb(0, 255, 0));
  EXPECT_EQ(c.at(11, 11), rgb(0, 0, 255));
  dispose_image(img);
}

TEST(GdiPlus, FillsStayInsideTheClipping) {
  Canvas c(20, 20);
  intersect_clip_rect(c.dc(), 5, 5, 10, 10);
  GpBrush* b = nullptr;
  create_solid_fill(0x80000000, &b);
  fill(c.dc(), b, {0, 0, 20, 20});
  EXPECT_EQ(c.at(4, 4), kWhite);
  EXPECT_EQ(c.at(10, 5), kWhite);
  EXPECT_EQ(c.at(5, 5), rgb(127, 127, 127));
  EXPECT_EQ(c.count(rgb(127, 127, 127)), 25);
}

}  // namespace
