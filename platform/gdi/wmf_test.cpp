// The Windows-metafile player: checked headers and records, object slots,
// and drawing through the DC's mapping.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/wmf.h"

namespace kvp::gdi {
namespace {

using test_support::Canvas;

std::vector<std::uint8_t> metafile(const std::vector<std::vector<std::uint16_t>>& records, std::uint16_t objects) {
  std::vector<std::uint16_t> w = {1, 9, 0x300, 0, 0, objects, 0, 0, 0};
  for (const auto& r : records) {
    const auto words = static_cast<std::uint32_t>(r.size() + 2);
    w.push_back(static_cast<std::uint16_t>(words));
    w.push_back(static_cast<std::uint16_t>(words >> 16));
    w.insert(w.end(), r.begin(), r.end());
  }
  for (std::uint16_t v : {3, 0, 0}) w.push_back(v);
  w[3] = static_cast<std::uint16_t>(w.size());
  std::vector<std::uint8_t> b;
  for (std::uint16_t v : w) b.insert(b.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
  return b;
}

TEST(WindowsMetafile, HeadersAndRecordsAreChecked) {
  const auto good = metafile({{0x041B, 4, 4, 0, 0}}, 0);
  HMETAFILE mf = set_meta_file_bits_ex(static_cast<std::uint32_t>(good.size()), good.data());
  ASSERT_NE(mf, nullptr);
  EXPECT_EQ(get_meta_file_bits_ex(mf, 0, nullptr), good.size());
  EXPECT_TRUE(delete_meta_file(mf));
  EXPECT_FALSE(delete_meta_file(mf));

  auto past = good;
  past[18] = 0x40;  // the record claims more words than there are
  EXPECT_EQ(set_meta_file_bits_ex(static_cast<std::uint32_t>(past.size()), past.data()), nullptr);
  auto longer = good;
  longer[6] = 0x7F;  // the size field
  EXPECT_EQ(set_meta_file_bits_ex(static_cast<std::uint32_t>(longer.size()), longer.data()), nullptr);
  EXPECT_EQ(set_meta_file_bits_ex(10, good.data()), nullptr);
}

TEST(WindowsMetafile, ObjectsMappingAndShapes) {
  // A blue brush in slot 0, a palette placeholder in slot 1, a red pen in
  // slot 2; the window maps 0..10 onto 20 pixels.
  const auto bytes = metafile(
      {
          {0x0103, 8},                     // SetMapMode MM_ANISOTROPIC
          {0x020C, 10, 10},                // SetWindowExt 10 x 10
          {0x020E, 20, 20},                // SetViewportExt 20 x 20
          {0x02FC, 0, 0, 0xFF, 0},         // CreateBrushIndirect solid, blue
          {0x00F7, 0x300, 0},              // CreatePalette (a placeholder)
          {0x02FA, 0, 1, 0, 0xFF, 0},      // CreatePenIndirect solid red
          {0x012D, 0},                     // SelectObject brush
          {0x012D, 2},                     // SelectObject pen
          {0x041B, 5, 5, 0, 0},            // Rectangle 0, 0, 5, 5
          {0x01F0, 2},                     // DeleteObject the selected pen
          {0x0214, 8, 0},                  // MoveTo 0, 8
          {0x0213, 8, 10},                 // LineTo 10, 8
      },
      3);
  HMETAFILE mf = set_meta_file_bits_ex(static_cast<std::uint32_t>(bytes.size()), bytes.data());
  ASSERT_NE(mf, nullptr);
  Canvas c(24, 24);
  ASSERT_TRUE(play_meta_file(c.dc(), mf));
  EXPECT_EQ(c.at(5, 5), rgb(0, 0, 255)) << "the brush fills the inside";
  EXPECT_EQ(c.at(0, 0), rgb(255, 0, 0)) << "the pen draws the edge";
  EXPECT_EQ(c.at(12, 12), rgb(255, 255, 255));
  EXPECT_EQ(c.at(10, 16), rgb(0, 0, 0)) << "a line with the stock pen after the pen went";
  EXPECT_EQ(get_map_mode(c.dc()), MM_TEXT) << "the DC's state is put back";
  delete_meta_file(mf);
}

// Found by the fuzz pass: a brush record of a pattern style took its hatch
// word for the address of a bitmap. Such a brush is solid in its colour.
TEST(WindowsMetafile, PatternBrushRecordsAreSolid) {
  for (std::uint16_t style : {3, 5, 6}) {
    const auto bytes = metafile({{0x02FC, style, 0, 0xFF, 0x1A00}, {0x012D, 0}, {0x041B, 5, 5, 0, 0}}, 1);
    HMETAFILE mf = set_meta_file_bits_ex(static_cast<std::uint32_t>(bytes.size()), bytes.data());
    ASSERT_NE(mf, nullptr);
    Canvas c(8, 8);
    EXPECT_TRUE(play_meta_file(c.dc(), mf));
    EXPECT_EQ(c.at(2, 2), rgb(0, 0, 255)) << style;
    delete_meta_file(mf);
  }
}

TEST(WindowsMetafile, TextAndBitmaps) {
  // STRETCHDIB: a 1 x 1 red DIB stretched to 4 x 4 at (10, 10); TEXTOUT "Hi" at (0, 20).
  std::vector<std::uint16_t> dib = {40, 0, 1, 0, 1, 0, 1, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0000, 0x00FF};
  std::vector<std::uint16_t> stretch = {0x0F43, 0x0020, 0x00CC, 0 /* DIB_RGB_COLORS */, 1, 1, 0, 0, 4, 4, 10, 10};
  stretch.insert(stretch.end(), dib.begin(), dib.end());
  const auto bytes = metafile({stretch, {0x0521, 2, 'H' | ('i' << 8), 20, 0}}, 0);
  HMETAFILE mf = set_meta_file_bits_ex(static_cast<std::uint32_t>(bytes.size()), bytes.data());
  ASSERT_NE(mf, nullptr);
  Canvas c(40, 40);
  ASSERT_TRUE(play_meta_file(c.dc(), mf));
  EXPECT_EQ(c.at(10, 10), rgb(255, 0, 0));
  EXPECT_EQ(c.at(13, 13), rgb(255, 0, 0));
  EXPECT_EQ(c.at(14, 14), rgb(255, 255, 255));
  int ink = 0;
  for (int y = 20; y < 40; ++y) {
    for (int x = 0; x < 20; ++x) ink += c.at(x, y) != rgb(255, 255, 255);
  }
  EXPECT_GT(ink, 5) << "the text is drawn";
  delete_meta_file(mf);

  // A DIB whose bits are shorter than its header says is not drawn.
  std::vector<std::uint16_t> shortDib = stretch;
  shortDib[12 + 2] = 64;  // width 64: 192 bytes a row, 2 present
  const auto cut = metafile({shortDib}, 0);
  mf = set_meta_file_bits_ex(static_cast<std::uint32_t>(cut.size()), cut.data());
  ASSERT_NE(mf, nullptr);
  c.clear(rgb(255, 255, 255));
  EXPECT_TRUE(play_meta_file(c.dc(), mf));
  EXPECT_EQ(c.at(10, 10), rgb(255, 255, 255));
  delete_meta_file(mf);
}

}  // namespace
}  // namespace kvp::gdi
