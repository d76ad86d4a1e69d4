// Capabilities set per device, the background mode that keys blits, and the
// PNG bitmaps of the second drawing interface.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/devcaps.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gpimage.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/test_support.h"

namespace kvp::gdi {
namespace {

using test_support::Canvas;

// Runs drawing calls on small canvases and checks the results by value. The first two tests set
// capabilities or a background mode on a DC and read back caps, palette counts and pixels. The
// last two take the PNG built by sample_png and pass it to the gdiplus calls. Those need a
// session, so the drawing test calls startup before it decodes and shutdown only after
// dispose_bitmap.
TEST(DeviceCaps, SetPerDeviceAndInheritedByCompatibleDcs) {
  Canvas printer(4, 4), other(4, 4);
  EXPECT_EQ(get_device_caps(printer.dc(), CAPS1), 0);
  ASSERT_TRUE(set_device_caps(printer.dc(), BITSPIXEL, 1));
  ASSERT_TRUE(set_device_caps(printer.dc(), NUMCOLORS, 2));
  ASSERT_TRUE(set_device_caps(printer.dc(), CAPS1, C1_TRANSPARENT));
  ASSERT_TRUE(set_device_caps(printer.dc(), RASTERCAPS, RC_BITBLT | RC_STRETCHDIB));
  EXPECT_EQ(get_device_caps(printer.dc(), BITSPIXEL), 1);
  EXPECT_EQ(get_device_caps(printer.dc(), NUMCOLORS), 2);
  EXPECT_EQ(get_device_caps(printer.dc(), CAPS1), C1_TRANSPARENT);
  EXPECT_EQ(get_device_caps(printer.dc(), RASTERCAPS) & RC_PALETTE, 0);
  EXPECT_EQ(get_device_caps(other.dc(), BITSPIXEL), 32) << "other devices keep theirs";

  // A palette device: RC_PALETTE follows from 8 bits unless set otherwise.
  Canvas pal(4, 4);
  set_device_caps(pal.dc(), BITSPIXEL, 8);
  set_device_caps(pal.dc(), SIZEPALETTE, 256);
  EXPECT_NE(get_device_caps(pal.dc(), RASTERCAPS) & RC_PALETTE, 0);
  HDC compatible = create_compatible_dc(pal.dc());
  // The compatible DC has a handle of its own, so the 8 comes from the inherited description and
  // not from an answer stored for pal.
  EXPECT_EQ(get_device_caps(compatible, BITSPIXEL), 8);
  delete_dc(compatible);

  // Logical palettes are realized on the palette device only.
  alignas(4) const std::uint8_t storage[4 + 3 * 4] = {0, 3, 3, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0};
  // The bytes form a version word 0x0300, a count of 3 and three four-byte entries: red, green,
  // blue. That count is what realize_palette answers below.
  HPALETTE logical = create_palette(reinterpret_cast<const LogPalette*>(storage));
  ASSERT_NE(logical, nullptr);
  EXPECT_EQ(realize_palette(pal.dc()), 0u) << "the default palette";
  HPALETTE old = select_palette(pal.dc(), logical, false);
  EXPECT_EQ(realize_palette(pal.dc()), 3u);
  // Each DC gets its old palette back, so the logical one is selected nowhere when delete_object
  // runs.
  select_palette(pal.dc(), old, false);
  old = select_palette(other.dc(), logical, false);
  EXPECT_EQ(realize_palette(other.dc()), 0u) << "a true-colour device";
  select_palette(other.dc(), old, false);
  delete_object(logical);

  // CAPS1 was held only among the set answers, so clearing them brings back the 0 seen at the
  // start.
  clear_device_caps(printer.dc());
  EXPECT_EQ(get_device_caps(printer.dc(), CAPS1), 0);
  EXPECT_FALSE(set_device_caps(nullptr, BITSPIXEL, 8));
}

TEST(DeviceCaps, NewTransparentCopiesLeaveOutTheBackgroundColour) {
  Canvas src(2, 1), dst(2, 1);
  set_pixel(src.dc(), 0, 0, rgb(255, 0, 0));
  set_pixel(src.dc(), 1, 0, rgb(0, 0, 255));
  dst.clear(rgb(0, 255, 0));
  // set_bk_mode returns the former mode, which also shows that a fresh DC starts out OPAQUE.
  EXPECT_EQ(set_bk_mode(dst.dc(), NEWTRANSPARENT), OPAQUE);
  set_bk_color(dst.dc(), rgb(255, 0, 0));
  ASSERT_TRUE(stretch_blt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, 2, 1, SRCCOPY));
  EXPECT_EQ(dst.at(0, 0), rgb(0, 255, 0)) << "the keyed pixel keeps the target";
  EXPECT_EQ(dst.at(1, 0), rgb(0, 0, 255));
  // Other raster operations are not keyed.
  ASSERT_TRUE(bit_blt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, SRCPAINT));
  // SRCPAINT ORs source into target: red on the kept green gives yellow, though red is still the
  // background colour.
  EXPECT_EQ(dst.at(0, 0), rgb(255, 255, 0));
}

// A 2 x 2 PNG: opaque red, half-transparent blue, transparent green, opaque white.
std::vector<std::uint8_t> sample_png() {
  Pixels p;
  p.width = 2;
  p.height = 2;
  p.px = {0xFF0000, 0x0000FF, 0x00FF00, 0xFFFFFF};
  // Alpha goes to encode_png apart from the colours, one byte per pixel in the same order.
  std::vector<std::uint8_t> alpha{255, 128, 0, 255}, out;
  EXPECT_TRUE(encode_png(p, &out, &alpha));
  return out;
}

TEST(GdiplusBitmaps, NeedASessionAndRefuseOtherData) {
  const auto png = sample_png();
  gdiplus::Status st = gdiplus::Ok;
  EXPECT_EQ(gdiplus::bitmap_from_stream(png.data(), png.size(), &st), nullptr);
  EXPECT_EQ(st, gdiplus::GdiplusNotInitialized);
  std::uintptr_t token = 0;
  ASSERT_EQ(gdiplus::startup(&token), gdiplus::Ok);
  // Starts with the BMP signature but ends before any header, so it must be refused as an unknown
  // format.
  const std::uint8_t junk[] = {'B', 'M', 0, 0, 0, 0};
  EXPECT_EQ(gdiplus::bitmap_from_stream(junk, sizeof junk, &st), nullptr);
  EXPECT_EQ(st, gdiplus::UnknownImageFormat);
  EXPECT_EQ(gdiplus::bitmap_from_stream(png.data(), png.size() / 2, &st), nullptr) << "a cut stream";
  EXPECT_EQ(gdiplus::bitmap_from_file(u"C:\\no\\such.png", &st), nullptr);
  gdiplus::shutdown(token);
}

TEST(GdiplusBitmaps, DeviceBitmapOverBackgroundAndKeyedDrawing) {
  std::uintptr_t token = 0;
  ASSERT_EQ(gdiplus::startup(&token), gdiplus::Ok);
  const auto png = sample_png();
  gdiplus::GpBitmap* b = gdiplus::bitmap_from_stream(png.data(), png.size());
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(gdiplus::bitmap_width(b), 2u);
  // Alpha 128 is the 0x80 in the top byte; blue stays 0xFF, so colours are not multiplied by
  // alpha.
  EXPECT_EQ(gdiplus::bitmap_pixel(b, 1, 0), 0x800000FFu);

  HBITMAP hb = nullptr;
  ASSERT_EQ(gdiplus::create_hbitmap(b, gdiplus::argb_of(rgb(0, 0, 0)), &hb), gdiplus::Ok);
  Pixels px;
  ASSERT_TRUE(read_bitmap_pixels(hb, &px));
  EXPECT_EQ(px.at(0, 0), 0xFF0000u);
  EXPECT_EQ(px.at(1, 0), 0x000080u) << "half blue over black";
  EXPECT_EQ(px.at(0, 1), 0x000000u) << "the background shows through";
  delete_object(hb);

  Canvas c(4, 4);
  c.clear(rgb(0, 0, 0));
  const gdiplus::ColorKey key{0xFFFFFFFFu, 0xFFFFFFFFu};
  // Each source pixel covers 2 x 2 target pixels: red fills (0, 0) to (1, 1) and white would fill
  // (2, 2) to (3, 3).
  ASSERT_EQ(gdiplus::draw_image(c.dc(), b, 0, 0, 4, 4, 0, 0, 2, 2, &key), gdiplus::Ok);
  EXPECT_EQ(c.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(c.at(1, 1), rgb(255, 0, 0)) << "stretched twice";
  EXPECT_EQ(c.at(3, 3), rgb(0, 0, 0)) << "the keyed white is left out";
  EXPECT_EQ(c.at(0, 3), rgb(0, 0, 0)) << "transparent";
  // The source rectangle spans columns 1 and 2 while the bitmap ends at column 1; the call is
  // refused, not clipped.
  EXPECT_EQ(gdiplus::draw_image(c.dc(), b, 0, 0, 4, 4, 1, 0, 2, 2, nullptr), gdiplus::InvalidParameter);
  gdiplus::dispose_bitmap(b);
  gdiplus::shutdown(token);
}

}  // namespace
}  // namespace kvp::gdi
