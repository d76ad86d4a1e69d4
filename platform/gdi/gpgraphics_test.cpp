// The painting part of the second drawing interface, read back from memory DCs.
#include "platform/gdi/gpgraphics.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/test_support.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;
using namespace kvp::gdiplus;

namespace {

// These are ARGB values for brushes and images. The canvas is read back as COLORREF, so the
// expectations below are built with rgb() and not with these names.
constexpr ARGB kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

// Owns a graphics object for a scope. Declare it after the Canvas, so that reverse destruction
// deletes it while the DC still exists.
struct Graphics {
  GpGraphics* g = nullptr;
  explicit Graphics(HDC hdc) {
    // EXPECT rather than ASSERT, because a fatal assertion returns from the function and cannot be
    // used in a constructor.
    EXPECT_EQ(create_from_hdc(hdc, &g), Ok);
    set_page_unit(g, UnitPixel);
  }
  ~Graphics() { delete_graphics(g); }
};

bool near(COLORREF a, COLORREF b, int tolerance = 1) {
  return std::abs(get_r(a) - get_r(b)) <= tolerance && std::abs(get_g(a) - get_g(b)) <= tolerance &&
         std::abs(get_b(a) - get_b(b)) <= tolerance;
}

// Takes over the brush and deletes it. The caller's pointer dangles afterwards, so a test must
// create a new brush before it fills again.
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
  // Pixel 0 has its centre at 0.5 of 100, a share of 0.005: red is 255 * 0.995 = 253.7, rounded to
  // 254, and blue 1.3, rounded to 1.
  EXPECT_EQ(c.at(0, 0), rgb(254, 0, 1));  // the first pixel's centre is at 0.005
  EXPECT_EQ(c.at(100, 0), c.at(0, 0));
  // 250.5 lies 50.5 into the third tile, the same place as pixel 50. Reading another row also
  // shows that a horizontal gradient does not change with y.
  EXPECT_EQ(c.at(250, 3), c.at(50, 0));
  EXPECT_EQ(c.at(99, 0), rgb(1, 0, 254));

  // Mirrored: the second tile runs back.
  ASSERT_EQ(
      create_line_brush_from_rect({0, 0, 100, 4}, kRed, kBlue, LinearGradientModeHorizontal, WrapModeTileFlipXY, &b),
      Ok);
  fill(c.dc(), b, {0, 0, 300, 4});
  // Centre 199.5 is 0.5 short of the end of the mirrored tile, which is where the first colour
  // returns. At the seam, 100.5 mirrors to 99.5, so pixels 99 and 100 match.
  EXPECT_EQ(c.at(199, 0), c.at(0, 0));
  EXPECT_EQ(c.at(100, 0), c.at(99, 0));
  // Clamping is no wrap of a linear brush.
  EXPECT_EQ(create_line_brush_from_rect({0, 0, 100, 4}, kRed, kBlue, LinearGradientModeHorizontal, WrapModeClamp, &b),
            InvalidParameter);

  // From (50, 0) back to (0, 0): the first colour on the right.
  ASSERT_EQ(create_line_brush({50, 0}, {0, 0}, kRed, kBlue, WrapModeTile, &b), Ok);
  fill(c.dc(), b, {0, 0, 50, 4});
  // The distance is measured from the starting point at x = 50: (50 - 49.5) / 50 = 0.01, giving
  // red 252.45 and blue 2.55.
  EXPECT_EQ(c.at(49, 0), rgb(252, 0, 3));  // 0.01 of the way
  EXPECT_EQ(c.at(0, 0), rgb(3, 0, 252));

  // 180 degrees over a rectangle: the first colour at its right edge; a
  // vertical one at 90 degrees.
  ASSERT_EQ(create_line_brush_from_rect_with_angle({0, 0, 100, 4}, kRed, kBlue, 180, false, WrapModeTile, &b), Ok);
  fill(c.dc(), b, {0, 0, 100, 4});
  EXPECT_EQ(c.at(99, 0), rgb(254, 0, 1));
  Canvas v(4, 100);
  // At 90 degrees the direction stays vertical however the rectangle is stretched, so scalable
  // does not move the colours here.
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
  // The share of blue is 0 up to 0.4, climbs to 1 at 0.5, falls back to 0 at 0.6 and stays there:
  // a narrow blue band on red.
  const float factors[] = {0, 0, 1, 0, 0};
  const float positions[] = {0, 0.4f, 0.5f, 0.6f, 1};
  ASSERT_EQ(set_blend(b, factors, positions, 5), Ok);
  const float bad[] = {0.1f, 1};
  // The refused call must leave the blend set before it in place; the pixels checked below still
  // show the five-point band.
  EXPECT_EQ(set_blend(b, factors, bad, 2), InvalidParameter);  // positions start at 0
  fill(c.dc(), b, {0, 0, 100, 1});
  EXPECT_EQ(c.at(10, 0), rgb(255, 0, 0));
  // Centre 0.395 is the last one before the band begins at 0.4, so it is still pure red.
  EXPECT_EQ(c.at(39, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(70, 0), rgb(255, 0, 0));
  // Centre 0.495 is (0.495 - 0.4) / 0.1 = 0.95 of the way up: red 12.75 and blue 242.25. Pixel 50,
  // at 0.505, is equally far down the other side and gets the same colour.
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
  // The pixel's centre (49.5, 29.5) is not quite the centroid (50, 30). It lies about 0.019 of the
  // way to the edge, which costs some 5 levels of blue, hence the tolerance of 6.
  EXPECT_TRUE(near(c.at(49, 29), rgb(0, 0, 255), 6)) << std::hex << c.at(49, 29);
  EXPECT_EQ(c.at(0, 0), kWhite);
  EXPECT_EQ(c.at(99, 59), kWhite);
  // Centre (1.5, 30.5) is about 0.97 of the way from the centroid to the edge, so red should be
  // near 247. Zero green shows that no white canvas was mixed in.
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
  // The corners' top side is at y = 10, but the spline's tangents at its ends slope by -20 and
  // +20, which lifts the middle to about y = 5. Row 8 is therefore inside the curve and outside
  // the straight rectangle.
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
  // The caller owns the image and must dispose of it.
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
  // Scaled by 2, centre 3.5 maps back to 1.75 in the picture, so the nearest pixel is its last
  // column and row, the white one.
  EXPECT_EQ(c.at(3, 3), kWhite);
  EXPECT_EQ(c.at(4, 0), rgb(255, 0, 0));
  // FlipY mirrors alternate rows of tiles only. The tile to the right starts with red again, while
  // the tile below starts with the picture's bottom row, blue, and reaches red two pixels later.
  EXPECT_EQ(c.at(0, 4), rgb(0, 0, 255));
  EXPECT_EQ(c.at(0, 6), rgb(255, 0, 0));
  // The source would span 1 to 3 in a picture only 2 pixels wide and high. No brush is expected
  // from this call, so nothing is deleted after it.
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
    // An identity matrix leaves the colours as they are; the next step lowers only the alpha
    // factor, so opaque pixels come out half transparent.
    for (int i = 0; i < 5; ++i) m.m[i][i] = 1;
    m.m[3][3] = 0.5f;
    set_color_matrix(ia, &m);
    // Equal low and high bounds make the key a single colour.
    set_color_keys(ia, 0xFF00FF00, 0xFF00FF00);  // green left out
    EXPECT_EQ(draw_image_rect_rect(gr.g, img, {0, 0, 10, 10}, {0, 0, 2, 2}, UnitPixel, ia), Ok);
    dispose_image_attributes(ia);
    // A quarter turn about (15, 15) puts the picture's top row on the right.
    translate_world_transform(gr.g, 15, 15, MatrixOrderPrepend);
    // With prepending, the step added last acts first on a point: move by -15, turn, move back.
    // The corner (10, 10) becomes (-5, -5), then (5, -5), then (20, 10), so the picture's top left
    // lands at the top right.
    rotate_world_transform(gr.g, 90, MatrixOrderPrepend);
    translate_world_transform(gr.g, -15, -15, MatrixOrderPrepend);
    EXPECT_EQ(draw_image_rect_rect(gr.g, img, {10, 10, 10, 10}, {0, 0, 2, 2}, UnitPixel, nullptr), Ok);
    // A source 3 pixels wide does not fit the 2-pixel picture and is refused rather than cut down.
    EXPECT_EQ(draw_image_rect_rect(gr.g, img, {0, 0, 4, 4}, {0, 0, 3, 2}, UnitPixel, nullptr), InvalidParameter);
  }
  EXPECT_TRUE(near(c.at(2, 2), rgb(255, 127, 127))) << std::hex << c.at(2, 2);  // half red over white
  EXPECT_EQ(c.at(7, 2), kWhite);                                                // the key
  // The picture's white pixel at half alpha over a white canvas is still white.
  EXPECT_EQ(c.at(7, 7), kWhite);
  EXPECT_TRUE(near(c.at(2, 7), rgb(127, 127, 255))) << std::hex << c.at(2, 7);
  EXPECT_EQ(c.at(18, 11), rgb(255, 0, 0));  // top left after the turn
  EXPECT_EQ(c.at(18, 18), rgb(0, 255, 0));
  EXPECT_EQ(c.at(11, 11), rgb(0, 0, 255));
  dispose_image(img);
}

TEST(GdiPlus, ImagesAtWholePlacesTakeTheSourcePixelAtTheSameDistance) {
  // Opaque pixels that all differ, and a translucent one that blends.
  constexpr int kW = 6, kH = 5;
  // Red steps by 40 per column and green by 50 per row, both ending at 200 and so within a byte. A
  // result shifted by one pixel in either direction therefore shows up as a wrong colour.
  std::vector<ARGB> px;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) px.push_back(0xFF000000u | static_cast<ARGB>(x * 40) << 16 | static_cast<ARGB>(y * 50) << 8 | 0x33);
  px[2 * kW + 3] = 0x80000000u;  // half black
  GpImage* img = nullptr;
  ASSERT_EQ(image_from_argb(kW, kH, px.data(), &img), Ok);
  // Source and destination have equal sizes and the offsets are whole numbers, so a source pixel
  // covers exactly one canvas pixel.
  struct Case {
    float tx, ty;
    RectF dest, source;
  } cases[] = {
      {0, 0, {2, 3, 6, 5}, {0, 0, 6, 5}},     // the whole image
      {3, -2, {1, 4, 4, 3}, {1, 1, 4, 3}},    // through a translation, from inside the image
      {-4, 1, {2, 0, 5, 4}, {1, 0, 5, 4}},    // partly left of the canvas
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tx << "," << c.ty);
    Canvas canvas(16, 12);
    {
      Graphics gr(canvas.dc());
      translate_world_transform(gr.g, c.tx, c.ty, MatrixOrderPrepend);
      ASSERT_EQ(draw_image_rect_rect(gr.g, img, c.dest, c.source, UnitPixel, nullptr), Ok);
    }
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 16; ++x) {
        // The offset of this canvas pixel inside the moved destination. In the third case the left
        // edge is at -4 + 2 = -2, so canvas column 0 is i = 2 and takes source column 3; the first
        // two columns fall off the canvas.
        const int i = x - static_cast<int>(c.tx + c.dest.x), j = y - static_cast<int>(c.ty + c.dest.y);
        COLORREF want = kWhite;
        if (i >= 0 && j >= 0 && i < c.dest.width && j < c.dest.height) {
          const ARGB p = px[(j + static_cast<int>(c.source.y)) * kW + i + static_cast<int>(c.source.x)];
          // Half black over white leaves 255 - 128 = 127 in the three channels. The other pixels
          // are opaque and replace the white.
          want = p == 0x80000000u ? rgb(127, 127, 127)
                                  : rgb(static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                        static_cast<std::uint8_t>(p));
        }
        ASSERT_TRUE(near(canvas.at(x, y), want)) << x << "," << y << " " << std::hex << canvas.at(x, y);
      }
  }
  dispose_image(img);
}

TEST(GdiPlus, FillsStayInsideTheClipping) {
  Canvas c(20, 20);
  // The right and bottom edges are exclusive: columns and rows 5 to 9 can be painted, which makes
  // the 25 pixels counted below.
  intersect_clip_rect(c.dc(), 5, 5, 10, 10);
  GpBrush* b = nullptr;
  create_solid_fill(0x80000000, &b);
  fill(c.dc(), b, {0, 0, 20, 20});
  EXPECT_EQ(c.at(4, 4), kWhite);
  EXPECT_EQ(c.at(10, 5), kWhite);
  EXPECT_EQ(c.at(5, 5), rgb(127, 127, 127));
  // An exact count of one shade also shows that no pixel was blended twice, which would have made
  // it darker than 127.
  EXPECT_EQ(c.count(rgb(127, 127, 127)), 25);
}

}  // namespace

namespace {

// Columns and rows that hold any non-white pixel.
struct Ink {
  // The starting values mark an empty result: the first inked pixel replaces them, and right stays
  // -1 when nothing was drawn.
  int left = 1 << 30, right = -1, top = 1 << 30, bottom = -1;
};
Ink ink_of(const Canvas& c) {
  Ink k;
  const Pixels p = c.pixels();
  for (int y = 0; y < c.height(); ++y) {
    for (int x = 0; x < c.width(); ++x) {
      // The mask drops the top byte, so only the colour decides whether a pixel counts as ink.
      if ((p.at(x, y) & 0xFFFFFF) == 0xFFFFFF) continue;
      k.left = std::min(k.left, x);
      k.right = std::max(k.right, x);
      k.top = std::min(k.top, y);
      k.bottom = std::max(k.bottom, y);
    }
  }
  return k;
}

// Owns a font and a format for one test. The default 12 points are 16 pixels at 96 pixels an inch.
struct Text {
  GpFont* font = nullptr;
  GpStringFormat* format = nullptr;
  explicit Text(int flags = 0, float points = 12) {
    EXPECT_EQ(create_font(u"Tahoma", points, FontStyleRegular, &font), Ok);
    EXPECT_EQ(create_string_format(flags, &format), Ok);
  }
  ~Text() {
    delete_font(font);
    delete_string_format(format);
  }
};

}  // namespace

TEST(GpText, MeasureCountsHotKeyPrefixesAsNoRoom) {
  Canvas c(10, 10);
  Graphics gr(c.dc());
  Text t;
  set_string_format_hotkey_prefix(t.format, HotkeyPrefixShow);
  RectF a{}, b{}, amp{}, amp2{};
  // A layout without a size leaves nothing to align in, so only the text's own extent matters. The
  // length -1 means the text runs to its terminator.
  ASSERT_EQ(measure_string(gr.g, u"Open", -1, t.font, RectF{0, 0, 0, 0}, t.format, &a), Ok);
  ASSERT_EQ(measure_string(gr.g, u"&Open", -1, t.font, RectF{0, 0, 0, 0}, t.format, &b), Ok);
  ASSERT_EQ(measure_string(gr.g, u"&", -1, t.font, RectF{0, 0, 0, 0}, t.format, &amp), Ok);
  ASSERT_EQ(measure_string(gr.g, u"&&", -1, t.font, RectF{0, 0, 0, 0}, t.format, &amp2), Ok);
  EXPECT_GT(a.width, 0);
  EXPECT_GT(a.height, 0);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(amp.width, amp2.width);  // a lone trailing "&" is drawn as is
  // The same format is switched over: "&" is now an ordinary character with a width of its own, so
  // the text must measure wider than before.
  set_string_format_hotkey_prefix(t.format, HotkeyPrefixNone);
  ASSERT_EQ(measure_string(gr.g, u"&Open", -1, t.font, RectF{0, 0, 0, 0}, t.format, &b), Ok);
  EXPECT_GT(b.width, a.width);
  GpFont* none = nullptr;
  EXPECT_EQ(create_font(u"", 8, 0, &none), InvalidParameter);
  // A refused creation must leave the output pointer null.
  EXPECT_EQ(none, nullptr);
}

TEST(GpText, AlignmentsAndRightToLeftPlaceTheText) {
  struct Case {
    int flags;
    StringAlignment align;
    int side;  // -1 at the left edge, 0 centred, 1 at the right edge
  };
  // Right-to-left swaps the two ends: near is then the right edge and far the left, so the last
  // two rows mirror the first and third.
  const Case cases[] = {{0, StringAlignmentNear, -1},
                        {0, StringAlignmentCenter, 0},
                        {0, StringAlignmentFar, 1},
                        {StringFormatFlagsDirectionRightToLeft, StringAlignmentNear, 1},
                        {StringFormatFlagsDirectionRightToLeft, StringAlignmentFar, -1}};
  for (const Case& k : cases) {
    Canvas c(200, 30);
    Text t(k.flags | StringFormatFlagsNoWrap);
    set_string_format_align(t.format, k.align);
    set_string_format_line_align(t.format, StringAlignmentCenter);
    GpBrush* black = nullptr;
    create_solid_fill(0xFF000000, &black);
    {
      Graphics gr(c.dc());
      ASSERT_EQ(draw_string(gr.g, u"MMM", -1, t.font, RectF{0, 0, 200, 30}, t.format, black), Ok);
    }
    delete_brush(black);
    const Ink ink = ink_of(c);
    // Stops when nothing was drawn, since the positions computed below would then come from the
    // empty markers.
    ASSERT_GE(ink.right, 0) << k.align;
    const int mid = (ink.left + ink.right) / 2;
    if (k.side < 0) {
      EXPECT_LT(ink.left, 4) << k.flags << "/" << k.align;
    } else if (k.side > 0) {
      // The last column is 199, so the ink must end in one of the last four.
      EXPECT_GT(ink.right, 195) << k.flags << "/" << k.align;
    } else {
      EXPECT_NEAR(mid, 100, 3);
    }
    EXPECT_NEAR((ink.top + ink.bottom) / 2, 15, 3);  // line alignment centre
  }
}

TEST(GpText, RotationTurnsTheTextAndClippingCutsIt) {
  Canvas c(60, 100);
  // The rotated text is drawn with an empty layout rectangle, so it needs NoClip to keep it from
  // being cut to nothing.
  Text t(StringFormatFlagsNoWrap | StringFormatFlagsNoClip);
  GpBrush* black = nullptr;
  create_solid_fill(0xFF000000, &black);
  {
    Graphics gr(c.dc());
    translate_world_transform(gr.g, 0, 100, MatrixOrderPrepend);
    // Turning by 270 degrees and then moving down 100 maps (x, y) to (y, 100 - x). The text starts
    // at the bottom edge and runs upwards, and its line height extends to the right from column 0.
    rotate_world_transform(gr.g, 270, MatrixOrderPrepend);
    ASSERT_EQ(draw_string(gr.g, u"MMMM", -1, t.font, RectF{0, 0, 0, 0}, t.format, black), Ok);
  }
  Ink up = ink_of(c);
  EXPECT_GT(up.bottom - up.top, up.right - up.left);  // reads upwards from the bottom-left corner
  EXPECT_GT(up.bottom, 90);
  EXPECT_LT(up.left, 6);

  // Without NoClip nothing leaves the layout rectangle.
  Canvas d(100, 30);
  Text clip(StringFormatFlagsNoWrap);
  {
    Graphics gr(d.dc());
    ASSERT_EQ(draw_string(gr.g, u"MMMMMMMM", -1, clip.font, RectF{0, 0, 20, 30}, clip.format, black), Ok);
  }
  // The layout covers columns 0 to 19, while the eight letters need far more room.
  EXPECT_LT(ink_of(d).right, 20);
  delete_brush(black);
}

TEST(GpLines, EndsIncludedAndOnePixelWide) {
  Canvas c(12, 12);
  GpPen* pen = nullptr;
  ASSERT_EQ(create_pen(0xFF000000, 1, &pen), Ok);
  {
    Graphics gr(c.dc());
    draw_line(gr.g, pen, 2, 3, 9, 3);
    draw_line(gr.g, pen, 1, 5, 1, 8);
  }
  EXPECT_EQ(c.row(3), "..########..");
  EXPECT_EQ(c.column(1), ".....####...");
  // 8 pixels across (2 to 9) and 4 down (5 to 8) with nothing beside them, which confirms the
  // width of one pixel.
  EXPECT_EQ(c.count(kBlack), 12);
  Canvas d(6, 6);
  {
    Graphics gr(d.dc());
    // A width of 3 starting at 1 reaches coordinate 4 inclusive, so the outline is 4 x 4 pixels.
    // Its edge has 12 pixels, with the shared corners counted once.
    draw_rectangle(gr.g, pen, RectF{1, 1, 3, 3});
  }
  EXPECT_EQ(d.row(1), ".####.");
  EXPECT_EQ(d.row(2), ".#..#.");
  EXPECT_EQ(d.row(4), ".####.");
  EXPECT_EQ(d.count(kBlack), 12);
  delete_pen(pen);
}

TEST(GpImageAccess, IconsKeepTheirOwnAlpha) {
  // A 32-bit section with a half-transparent pixel, and one without alpha.
  for (const bool translucent : {true, false}) {
    BitmapInfo info{};
    info.bmiHeader.biSize = 40;
    info.bmiHeader.biWidth = 2;
    // A negative height stores the rows top first.
    info.bmiHeader.biHeight = -1;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    // The bitmap owns the memory behind bits; it stays valid until the bitmap is deleted at the
    // end of the loop body.
    HBITMAP colour = create_dib_section(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    // In the second round both alpha bytes are 0, which is what makes the icon count as having no
    // alpha of its own.
    const std::uint32_t px[2] = {translucent ? 0x80FF0000u : 0x00FF0000u, translucent ? 0xFF0000FFu : 0x000000FFu};
    std::memcpy(bits, px, sizeof px);
    // The leftmost pixel is the highest bit, so 0x40 (binary 01000000) sets the second one. The
    // second byte pads the row to 16 bits.
    const std::uint8_t maskBits[2] = {0x40, 0};  // the second pixel masked
    HBITMAP mask = create_bitmap(2, 1, 1, 1, maskBits);
    const IconInfo ii{true, 0, 0, mask, colour};
    HICON icon = create_icon_indirect(&ii);
    ASSERT_NE(icon, nullptr);
    GpImage* img = nullptr;
    ASSERT_EQ(image_from_hicon(icon, &img), Ok);
    if (translucent) {
      EXPECT_EQ(image_pixel(img, 0, 0), 0x80FF0000u);
      EXPECT_EQ(image_pixel(img, 1, 0), 0xFF0000FFu) << "the alpha decides, not the mask";
    } else {
      EXPECT_EQ(image_pixel(img, 0, 0), 0xFFFF0000u);
      // Only the alpha is compared, as the colour under a fully transparent pixel makes no visible
      // difference.
      EXPECT_EQ(image_pixel(img, 1, 0) >> 24, 0u) << "masked";
    }
    dispose_image(img);
    destroy_icon(icon);
    // The test made both bitmaps and deletes them itself, after the icon.
    delete_object(mask);
    delete_object(colour);
  }
}

TEST(GpImageAccess, RemapCloneAndPixels) {
  const ARGB src[4] = {0xFFC0C0C0, 0xFF112233, 0xFFC0C0C0, 0x80C0C0C0};
  GpImage* img = nullptr;
  ASSERT_EQ(image_from_argb(2, 2, src, &img), Ok);
  GpImage* copy = nullptr;
  ASSERT_EQ(clone_image(img, &copy), Ok);
  ASSERT_EQ(set_image_pixel(copy, 1, 0, 0xFF00FF00), Ok);
  // Valid columns are 0 and 1 in an image 2 pixels wide.
  EXPECT_EQ(set_image_pixel(copy, 2, 0, 0), InvalidParameter);
  EXPECT_EQ(image_pixel(copy, 1, 0), 0xFF00FF00u);
  EXPECT_EQ(image_pixel(img, 1, 0), 0xFF112233u);  // the copy owns its pixels

  // The remap turns exactly the key colour transparent; alpha 0x80 is another colour.
  GpImageAttributes* attr = nullptr;
  create_image_attributes(&attr);
  // The new colour has alpha 0, so a remapped pixel leaves the canvas untouched.
  const ColorRemap map{0xFFC0C0C0, 0x00C0C0C0};
  ASSERT_EQ(set_remap_table(attr, &map, 1), Ok);
  Canvas c(2, 2);
  {
    Graphics gr(c.dc());
    draw_image_rect_rect(gr.g, img, RectF{0, 0, 2, 2}, RectF{0, 0, 2, 2}, UnitPixel, attr);
  }
  EXPECT_EQ(c.at(0, 0), kWhite);
  EXPECT_EQ(c.at(1, 0), rgb(0x11, 0x22, 0x33));
  EXPECT_EQ(c.at(0, 1), kWhite);
  // This pixel has the key's red, green and blue but half alpha, so it is not remapped and blends
  // to a light grey of about 223.
  EXPECT_NE(c.at(1, 1), kWhite);
  dispose_image_attributes(attr);
  dispose_image(copy);
  dispose_image(img);
}

TEST(GpBlends, BellShapeRisesToTheFocus) {
  GpBrush* b = nullptr;
  // Running from white to black makes a channel read 255 * (1 - share), so the blend's curve can
  // be read straight from the pixels.
  ASSERT_EQ(create_line_brush_from_rect(RectF{0, 0, 100, 1}, 0xFFFFFFFF, 0xFF000000, LinearGradientModeHorizontal,
                                        WrapModeTileFlipY, &b),
            Ok);
  // With the focus at 1 the share rises over the whole width and the falling half is left out.
  ASSERT_EQ(set_blend_bell_shape(b, 1.0f, 1.0f), Ok);
  EXPECT_EQ(set_blend_bell_shape(b, 1.5f, 1.0f), InvalidParameter);
  Canvas c(100, 1);
  fill(c.dc(), b, RectF{0, 0, 100, 1});
  EXPECT_TRUE(near(c.at(0, 0), kWhite, 3));
  EXPECT_TRUE(near(c.at(99, 0), kBlack, 3));
  // Halfway to the focus the curve has risen by about half. The wide tolerance allows for its
  // steepness there, where half a pixel already shifts the colour noticeably.
  EXPECT_TRUE(near(c.at(50, 0), rgb(128, 128, 128), 12));
  // Slow at the ends, steep in the middle.
  EXPECT_LT(255 - get_r(c.at(10, 0)), get_r(c.at(45, 0)) - get_r(c.at(55, 0)));
}
