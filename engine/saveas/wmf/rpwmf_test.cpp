// Enhanced metafiles written again as Windows metafiles, and the placeable
// header of a Windows metafile file.
#include "engine/saveas/wmf/rpwmf.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"
#include "platform/gdi/wmf.h"

namespace {

using namespace kvp;
using namespace kvp::gdi;
using kvp::gdi::test_support::Canvas;

// Draws one small scene twice, straight onto a canvas and by way of an enhanced metafile that
// rpWinMetaFileBits has converted, and compares the two pictures. Both paths run the same scene
// function, so a large difference points to recording, conversion or playback. The recorded bytes,
// cut short or altered, also serve as the malformed input that must give an empty result. The
// placeable header is tested apart, on plain numbers.
constexpr int kW = 120, kH = 80;

// Shapes, lines, stock and made objects, clipping, text and a bitmap.
void scene(HDC dc) {
  Rect all{0, 0, kW, kH};
  fill_rect(dc, &all, static_cast<HBRUSH>(get_stock_object(WHITE_BRUSH)));
  HPEN pen = create_pen(PS_SOLID, 3, rgb(200, 0, 0));
  HBRUSH brush = create_solid_brush(rgb(0, 0, 160));
  HGDIOBJ oldPen = select_object(dc, pen);
  HGDIOBJ oldBrush = select_object(dc, brush);
  rectangle(dc, 5, 5, 50, 40);
  ellipse(dc, 55, 5, 115, 45);
  const Point tri[] = {{10, 75}, {40, 50}, {60, 75}};
  polygon(dc, tri, 3);
  select_object(dc, get_stock_object(NULL_BRUSH));
  round_rect(dc, 62, 48, 100, 60, 6, 6);
  select_object(dc, get_stock_object(BLACK_PEN));
  move_to_ex(dc, 0, 79, nullptr);
  line_to(dc, 119, 50);
  save_dc(dc);
  // Cuts the band below from 60..118 by 60..78 to 70..110 by 62..72; the saved state brings the
  // whole area back for the text and the bitmap.
  intersect_clip_rect(dc, 70, 62, 110, 72);
  HBRUSH solid = create_solid_brush(rgb(250, 200, 0));
  Rect band{60, 60, 118, 78};
  fill_rect(dc, &band, solid);
  restore_dc(dc, -1);
  HFONT font = create_font(-12, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial");
  HGDIOBJ oldFont = select_object(dc, font);
  set_text_color(dc, rgb(0, 90, 0));
  set_bk_mode(dc, TRANSPARENT);
  text_out(dc, 8, 8, u"Kyv", 3);
  HDC mem = create_compatible_dc(nullptr);
  HBITMAP bm = create_bitmap(4, 4, 1, 32, nullptr);
  HGDIOBJ oldBm = select_object(mem, bm);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) set_pixel_v(mem, x, y, rgb(static_cast<std::uint8_t>(x * 60), 0, 90));
  stretch_blt(dc, 100, 62, 16, 16, mem, 0, 0, 4, 4, SRCCOPY);
  // A bitmap cannot be deleted while a device context holds it, so the old one goes back first;
  // the font, pens and brushes below follow the same order.
  select_object(mem, oldBm);
  delete_object(bm);
  delete_dc(mem);
  select_object(dc, oldFont);
  select_object(dc, oldPen);
  select_object(dc, oldBrush);
  delete_object(font);
  delete_object(solid);
  delete_object(pen);
  delete_object(brush);
}

std::vector<std::uint8_t> recorded() {
  HDC dc = create_enh_meta_file(nullptr, nullptr, nullptr, u"test\0scene\0");
  scene(dc);
  HENHMETAFILE emf = close_enh_meta_file(dc);
  // Without a buffer the call only answers the size; the second call fills the vector.
  std::vector<std::uint8_t> bits(get_enh_meta_file_bits(emf, 0, nullptr));
  get_enh_meta_file_bits(emf, static_cast<std::uint32_t>(bits.size()), bits.data());
  delete_enh_meta_file(emf);
  return bits;
}

TEST(WindowsMetafile, AnEnhancedMetafileIsDrawnTheSameAsItsWindowsMetafile) {
  const std::vector<std::uint8_t> emf = recorded();
  const std::vector<std::uint8_t> wmf = rpWinMetaFileBits(emf.data(), emf.size(), MM_ANISOTROPIC);
  ASSERT_FALSE(wmf.empty());
  HMETAFILE windows = set_meta_file_bits_ex(static_cast<std::uint32_t>(wmf.size()), wmf.data());
  ASSERT_NE(windows, nullptr) << "the player takes the header and every record";

  Canvas direct(kW, kH), converted(kW, kH);
  scene(direct.dc());
  // The metafile brings the window and the playing context the viewport, so the viewport has to be
  // set before playback.
  set_map_mode(converted.dc(), MM_ANISOTROPIC);
  set_viewport_ext_ex(converted.dc(), kW, kH, nullptr);
  ASSERT_TRUE(play_meta_file(converted.dc(), windows));
  delete_meta_file(windows);
  const Pixels a = direct.pixels(), b = converted.pixels();
  // Only the three colour bytes are compared. The limit is 120 * 80 / 25 = 384 of 9600 pixels.
  int differ = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) differ += (a.at(x, y) & 0xFFFFFF) != (b.at(x, y) & 0xFFFFFF);
  // Text and edges may fall a pixel apart; the picture is the same.
  EXPECT_LT(differ, kW * kH / 25) << differ;
  EXPECT_EQ(converted.at(30, 30), rgb(0, 0, 160)) << "the rectangle's brush";
  // This point is left of the bitmap, which starts at x = 100. The next one is inside the band but
  // left of the clip edge at 70, so the white ground must show.
  EXPECT_EQ(converted.at(80, 65), rgb(250, 200, 0)) << "the clipped fill";
  EXPECT_EQ(converted.at(64, 66), rgb(255, 255, 255)) << "outside the clip";
}

TEST(WindowsMetafile, BytesThatAreNoEnhancedMetafileGiveNothing) {
  std::vector<std::uint8_t> emf = recorded();
  // 40 bytes end just before the signature, which starts at offset 40.
  EXPECT_TRUE(rpWinMetaFileBits(emf.data(), 40, MM_ANISOTROPIC).empty());
  std::vector<std::uint8_t> wrong = emf;
  wrong[40] ^= 1;  // the signature
  EXPECT_TRUE(rpWinMetaFileBits(wrong.data(), wrong.size(), MM_ANISOTROPIC).empty());
  // A record that claims to run past the end.
  std::vector<std::uint8_t> longer = emf;
  // The header's size is also the offset of the next record. Changing the second byte of that
  // record's size field makes it claim at least 0x7F00 = 32512 bytes.
  const std::uint32_t header = longer[4] | longer[5] << 8;
  longer[header + 5] = 0x7F;
  EXPECT_TRUE(rpWinMetaFileBits(longer.data(), longer.size(), MM_ANISOTROPIC).empty());
  EXPECT_TRUE(rpWinMetaFileBits(nullptr, 0, MM_ANISOTROPIC).empty());
}

TEST(WindowsMetafile, ThePlaceableHeaderHoldsTheFrameAndItsChecksum) {
  auto word = [](const std::vector<std::uint8_t>& h, int at) { return h[at] | h[at + 1] << 8; };
  const std::vector<std::uint8_t> h = rpPlaceableHeader(200, 100);
  ASSERT_EQ(h.size(), 22u);
  EXPECT_EQ(word(h, 0) | word(h, 2) << 16, 0x9AC6CDD7);
  EXPECT_EQ(word(h, 10), 200);
  EXPECT_EQ(word(h, 12), 100);
  EXPECT_EQ(word(h, 14), 2540) << "the bounds are in 0.01 mm";
  // The XOR of the ten words before it: 0xCDD7 ^ 0x9AC6 = 0x5711, then ^ 200 ^ 100 ^ 2540 =
  // 0x5E51; the other words are 0.
  EXPECT_EQ(word(h, 20), 0x5E51);
  // Beyond 16 bits the bounds and the units per inch are scaled alike: the
  // shape and the size in inches stay.
  const struct {
    // For 40000 by 20000 the factor is 32767 / 40000: 20000 becomes 16383.5, rounded to 16384, and
    // 2540 becomes 2081. A negative side counts by its magnitude, and 32767 itself is not scaled.
    std::int32_t width, height;
    int right, bottom, inch;
  } scaled[] = {{40000, 20000, 32767, 16384, 2081}, {-20000, 40000, 16384, 32767, 2081}, {32767, 5, 32767, 5, 2540}};
  for (const auto& c : scaled) {
    const std::vector<std::uint8_t> big = rpPlaceableHeader(c.width, c.height);
    EXPECT_EQ(word(big, 10), c.right) << c.width;
    EXPECT_EQ(word(big, 12), c.bottom) << c.width;
    EXPECT_EQ(word(big, 14), c.inch) << c.width;
    int sum = 0;
    for (int at = 0; at < 20; at += 2) sum ^= word(big, at);
    EXPECT_EQ(word(big, 20), sum) << c.width;
  }
}

}  // namespace
