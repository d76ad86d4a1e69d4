/*
 * Checks the colour class by its numbers and the bitmap functions by their pixels. The colour
 * tests compare fixed values and then a whole grid of colours with a second HSL formula. The
 * bitmap tests draw a few known pixels through a memory DC, run one function and read the pixels
 * back. Bitmaps are taken out of the DC before a function gets them, since the functions select
 * them into DCs of their own or read them as DIBs.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/render/colorhelper.h"
#include "base/render/colormap.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"

namespace {

namespace gdi = kvp::gdi;

TEST(ColorHelper, ConstructionAndCOLORREF) {
  KVColorHelper black;
  EXPECT_EQ(black.GetValue(), 0xFF000000u);
  EXPECT_EQ(black.ToCOLORREF(), 0u);
  KVColorHelper c;
  // rgb(1, 2, 3) is 0x030201 as a COLORREF, so the expected value shows red and blue changing
  // places and the alpha being set to opaque.
  c.SetFromCOLORREF(kvp::rgb(1, 2, 3));
  EXPECT_EQ(c.GetValue(), 0xFF010203u);
  c.SetValue(128, kvp::rgb(1, 2, 3));
  EXPECT_EQ(c.GetValue(), 0x80010203u);
  c.SetAlpha(0);
  EXPECT_EQ(c.GetValue(), 0x00010203u);
  EXPECT_EQ(KVColorHelper(9, 8, 7).GetValue(), 0xFF090807u);
  EXPECT_TRUE(KVColorHelper(1, 2, 3, 4) == KVGpColor{0x01020304u});
  // 255 + 255 + 254 = 764, and 764 / 3 is cut down to 254, not rounded to 255.
  EXPECT_EQ(KVColorHelper(255, 255, 254).GetAverage(), 254);
  // Dark and light compare the channel sum.
  EXPECT_EQ(KVColorHelper(100, 100, 100).IsDarkColor(), 1);
  // A sum of 600 lies between the two limits, so this grey is neither dark nor light.
  EXPECT_EQ(KVColorHelper(200, 200, 200).IsDarkColor(), 0);
  EXPECT_EQ(KVColorHelper(250, 250, 250).IsLightColor(), 1);
  EXPECT_EQ(KVColorHelper(200, 200, 200).IsLightColor(), 0);
}

TEST(ColorHelper, HueSaturationLuminance) {
  // Pure red is expected at hue 360, not 0, while a grey has hue 0 and saturation 0. Luminance is
  // the largest plus the smallest channel over 510, for the grey (128 + 128) / 510.
  struct Case {
    std::uint8_t r, g, b;
    double hue, sat, lum;
  } cases[] = {
      {255, 0, 0, 360, 1, 0.5},  {0, 255, 0, 120, 1, 0.5}, {0, 0, 255, 240, 1, 0.5},
      {128, 128, 128, 0, 0, 256.0 / 510}, {255, 255, 0, 60, 1, 0.5},  // ties: green wins over red
  };
  for (const Case& c : cases) {
    KVColorHelper h(c.r, c.g, c.b);
    EXPECT_DOUBLE_EQ(h.GetHue(), c.hue);
    EXPECT_DOUBLE_EQ(h.GetSat(), c.sat);
    EXPECT_NEAR(h.GetLum(), c.lum, 1e-12);
  }
  // The ends of the luminance range give black and white whatever the hue, and the alpha must come
  // through unchanged.
  KVColorHelper h(0x80, 10, 200, 30);
  h.SetLum(0);
  EXPECT_EQ(h.GetValue(), 0x80000000u);
  // Set afresh, because the black left by the step before holds no trace of the old hue.
  h = KVColorHelper(0x40, 10, 200, 30);
  h.SetLum(1);
  EXPECT_EQ(h.GetValue(), 0x40FFFFFFu);
}

// Every colour of a 16-level cube against Python's colorsys, transcribed.
TEST(ColorHelper, MatchesColorsysOracle) {
  int checked = 0;
  // Steps of 17 give 16 levels and meet both ends exactly, as 15 * 17 = 255.
  for (int r = 0; r < 256; r += 17) {
    for (int g = 0; g < 256; g += 17) {
      for (int b = 0; b < 256; b += 17) {
        KVColorHelper c(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b));
        // colorsys.rgb_to_hls in closed form.
        const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
        const double mx = std::max({R, G, B}), mn = std::min({R, G, B});
        const double l = (mx + mn) / 2;
        double h = 0, s = 0;
        // A grey would divide by zero below, so it keeps hue and saturation 0.
        if (mx != mn) {
          s = l <= 0.5 ? (mx - mn) / (mx + mn) : (mx - mn) / (2 - mx - mn);
          const double rc = (mx - R) / (mx - mn), gc = (mx - G) / (mx - mn), bc = (mx - B) / (mx - mn);
          h = R == mx ? bc - gc : G == mx ? 2 + rc - bc : 4 + gc - rc;
          // Adding 1 before fmod lifts negative hues into range: magenta gives bc - gc = -1, then
          // -1/6 + 1 = 5/6, which is 300 degrees.
          h = std::fmod(h / 6 + 1, 1.0) * 360;
        }
        EXPECT_NEAR(c.GetLum(), l, 1e-9);
        EXPECT_NEAR(c.GetSat(), s, 1e-9);
        // colorsys folds 360 to 0; compare on the circle.
        if (mx != mn) {
          EXPECT_NEAR(std::fmod(c.GetHue(), 360.0), h, 1e-9) << r << "," << g << "," << b;
        }
        // Back from HSL: within one step of truncation.
        KVColorHelper back(0xFF000000u);
        back.SetValue(c.GetValue());
        // Setting the luminance to its own value sends the colour through HSL and back without
        // asking for a change.
        back.SetLum(c.GetLum());
        EXPECT_NEAR(back.GetR(), r, 1);
        EXPECT_NEAR(back.GetG(), g, 1);
        EXPECT_NEAR(back.GetB(), b, 1);
        ++checked;
      }
    }
  }
  // Shows that the loops really visited all 4096 colours.
  EXPECT_EQ(checked, 16 * 16 * 16);
}

// A 32-bit bitmap, one pixel per colour.
kvp::HBITMAP palette_bitmap(std::initializer_list<kvp::COLORREF> colors) {
  kvp::HBITMAP b = gdi::create_bitmap(static_cast<std::int32_t>(colors.size()), 1, 1, 32, nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  kvp::HGDIOBJ old = gdi::select_object(dc, b);
  int x = 0;
  for (kvp::COLORREF c : colors) gdi::set_pixel_v(dc, x++, 0, c);
  // The bitmap must be out of the DC before it is returned, so that the tested functions can
  // select or read it. The caller deletes it.
  gdi::select_object(dc, old);
  gdi::delete_dc(dc);
  return b;
}

// Turns a pixel word back into a COLORREF, so 0x0A141E is returned as rgb(10, 20, 30) and can be
// compared with the colours drawn.
kvp::COLORREF pixel(kvp::HBITMAP b, int x, int y) {
  gdi::Pixels p;
  gdi::read_bitmap_pixels(b, &p);
  const std::uint32_t v = p.at(x, y);
  return kvp::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
}

TEST(ColorMap, PairsAndThreeDimensionalGreys) {
  const kvp::COLORREF A = kvp::rgb(10, 20, 30), B = kvp::rgb(40, 50, 60), C = kvp::rgb(70, 80, 90);
  const kvp::COLORREF other = kvp::rgb(1, 2, 3);
  kvp::HBITMAP b = palette_bitmap({A, other});
  const kvp::COLORREF from[] = {A, B}, to[] = {B, C};
  shBitmapColorMap(nullptr, nullptr, b, from, to, 2);
  EXPECT_EQ(pixel(b, 0, 0), C);  // A -> B -> C
  EXPECT_EQ(pixel(b, 1, 0), other);
  gdi::delete_object(b);

  b = palette_bitmap({kvp::rgb(0xC0, 0xC0, 0xC0), kvp::rgb(0x80, 0x80, 0x80), other});
  // The calls without a context take their blocks from the C heap; this one covers the storage
  // context. It is ended after the call has given its blocks back.
  kvstg_context* ctx = kvstg_begin(4096);
  shBitmapColorMap3D(ctx, nullptr, b);
  kvstg_end(ctx);
  EXPECT_EQ(pixel(b, 0, 0), gdi::get_sys_color(kvp::COLOR_BTNFACE));
  EXPECT_EQ(pixel(b, 1, 0), gdi::get_sys_color(kvp::COLOR_BTNSHADOW));
  EXPECT_EQ(pixel(b, 2, 0), other);
  gdi::delete_object(b);

  // Palette index 12 of the 16-colour reading is pure blue.
  b = palette_bitmap({kvp::rgb(0, 0, 255), other});
  // The second pixel shows that a colour other than the entry's own is left alone.
  shBitmapColor(nullptr, nullptr, b, 12, kvp::COLOR_WINDOW);
  EXPECT_EQ(pixel(b, 0, 0), gdi::get_sys_color(kvp::COLOR_WINDOW));
  EXPECT_EQ(pixel(b, 1, 0), other);
  gdi::delete_object(b);
}

TEST(ColorMap, ReplaceAndBackground) {
  using kvp::gdi::test_support::Canvas;
  kvp::HBITMAP src = gdi::create_bitmap(4, 3, 1, 32, nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  kvp::HGDIOBJ old = gdi::select_object(dc, src);
  gdi::set_pixel_v(dc, 0, 2, kvp::rgb(255, 0, 0));  // bottom left
  gdi::set_pixel_v(dc, 3, 0, kvp::rgb(0, 0, 255));
  gdi::select_object(dc, old);
  // The result is in pixel order, so red is 0x00FF0000 and not the COLORREF 0x000000FF. Passing 0
  // keeps src for the steps below.
  EXPECT_EQ(shGetBackgroundColor(src, 0), 0x00FF0000u);
  EXPECT_EQ(shGetBackgroundColor(nullptr, 0), 0u);
  // Without a bitmap the colour comes back as it was given.
  EXPECT_EQ(shGetMappedColor256(nullptr, nullptr, nullptr, 0x123456u), 0x123456u);

  // A colour that occurs nowhere gives an identical copy.
  gdi::Pixels before;
  gdi::read_bitmap_pixels(src, &before);
  kvp::HBITMAP copy = shReplaceColor(src, kvp::rgb(9, 9, 9), kvp::rgb(1, 1, 1), dc);
  ASSERT_NE(copy, nullptr);
  gdi::Pixels after;
  gdi::read_bitmap_pixels(copy, &after);
  EXPECT_TRUE(kvp::gdi::test_support::same_pixels(before, after));
  EXPECT_EQ(gdi::get_object_type(src), 0u);  // the source is gone
  // Red becomes green in the new section, selected into the caller's DC.
  gdi::select_object(dc, old);
  // The call deletes copy, which was taken out of dc just before, so green is the one bitmap left
  // to delete.
  kvp::HBITMAP green = shReplaceColor(copy, kvp::rgb(255, 0, 0), kvp::rgb(0, 255, 0), dc);
  // Reading through dc proves that the new section was selected there as well as recoloured.
  EXPECT_EQ(gdi::get_pixel(dc, 0, 2), kvp::rgb(0, 255, 0));
  EXPECT_EQ(gdi::get_pixel(dc, 3, 0), kvp::rgb(0, 0, 255));
  gdi::select_object(dc, old);
  gdi::delete_object(green);
  gdi::delete_dc(dc);
  EXPECT_EQ(shReplaceColor(nullptr, 0, 0, nullptr), nullptr);
}

}  // namespace
