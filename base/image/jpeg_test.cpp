// JPEG pictures: the output chosen by the device, pixels against djpeg,
// progressive, truncated and damaged files, and messages of the library.
#include <algorithm>
#include <cstdlib>

#include "base/image/test_support.h"
#include "platform/gdi/devcaps.h"
#include "platform/ui/msgbox.h"

namespace kvshared::image::testing {
namespace {

class JpegTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    if (!have_convert() || std::system("djpeg -version < /dev/null > /dev/null 2>&1") != 0) {
      GTEST_SKIP() << "ImageMagick or djpeg is not installed";
    }
    kvp::usr::clear_message_box_log();
    run("convert rose: -resize 41x29! src.ppm && cjpeg -quality 90 -outfile c.jpg src.ppm"
        " && cjpeg -grayscale -outfile g.jpg src.ppm && cjpeg -progressive -outfile p.jpg src.ppm"
        " && cjpeg -restart 1B -outfile r.jpg src.ppm");
  }
  void TearDown() override {
    kvp::gdi::clear_device_caps(hdc);
    ImageTest::TearDown();
  }
  OS_IMAGE* jpeg(const Bytes& b) {
    auto* image = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
    std::memset(image, 0, sizeof *image);
    image->context = ctx;
    if (!osJpegDecode(ctx, nullptr, hdc, b.data(), static_cast<std::uint32_t>(b.size()), image)) {
      osImageDestroy(image);
      return nullptr;
    }
    return image;
  }
  // djpeg's pixels (RGB, top row first).
  Bytes djpeg(const std::string& name) const {
    Bytes ppm = run("djpeg -ppm '" + name + "'");
    // Header: P6 or P5, width, height, 255, one white-space byte each.
    int fields = 0;
    std::size_t i = 0;
    while (i < ppm.size() && fields < 4) {
      while (i < ppm.size() && std::isspace(ppm[i])) ++i;
      while (i < ppm.size() && !std::isspace(ppm[i])) ++i;
      ++fields;
    }
    const bool grey = ppm.size() > 1 && ppm[1] == '5';
    Bytes px(ppm.begin() + static_cast<std::ptrdiff_t>(i + 1), ppm.end());
    if (!grey) return px;
    Bytes rgb;
    for (std::uint8_t v : px) rgb.insert(rgb.end(), {v, v, v});
    return rgb;
  }
  static int worst(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return 999;
    int w = 0;
    for (std::size_t i = 0; i < a.size(); ++i) w = std::max(w, std::abs(a[i] - b[i]));
    return w;
  }
};

TEST_F(JpegTest, OutputByDevice) {
  // True colour: 24 bits, within a small tolerance of djpeg.
  for (const char* name : {"c.jpg", "p.jpg", "r.jpg"}) {
    SCOPED_TRACE(name);
    OS_IMAGE* image = jpeg(file(name));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->header->biBitCount, 24);
    EXPECT_EQ(image->naturalWidth, 41);
    EXPECT_LE(worst(rgb_of(image->bitmap), djpeg(name)), 2);
    osImageDestroy(image);
  }
  // Grey: equal red, green and blue.
  OS_IMAGE* grey = jpeg(file("g.jpg"));
  ASSERT_NE(grey, nullptr);
  const Bytes g = rgb_of(grey->bitmap);
  for (std::size_t i = 0; i < g.size(); i += 3) ASSERT_TRUE(g[i] == g[i + 1] && g[i] == g[i + 2]);
  EXPECT_LE(worst(g, djpeg("g.jpg")), 2);
  osImageDestroy(grey);

  // A 256-colour palette device: 8 bits, 200 colours.
  kvp::gdi::set_device_caps(hdc, kvp::NUMCOLORS, 256);
  kvp::gdi::set_device_caps(hdc, kvp::RASTERCAPS, kvp::RC_PALETTE | kvp::RC_STRETCHDIB | kvp::RC_BITBLT);
  OS_IMAGE* image = jpeg(file("c.jpg"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->header->biBitCount, 8);
  EXPECT_EQ(image->header->biClrUsed, 200u);
  EXPECT_NE(image->palette, nullptr);
  osImageDestroy(image);

  // A 16-colour device: 4 bits with the fixed map.
  kvp::gdi::set_device_caps(hdc, kvp::NUMCOLORS, 16);
  kvp::gdi::set_device_caps(hdc, kvp::RASTERCAPS, kvp::RC_STRETCHDIB | kvp::RC_BITBLT);
  image = jpeg(file("c.jpg"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->header->biBitCount, 4);
  const auto* table = reinterpret_cast<const std::uint8_t*>(image->header) + 40;
  EXPECT_EQ(table[7 * 4], 192);  // entry 7: 192, 192, 192
  EXPECT_EQ(table[9 * 4 + 2], 255);  // entry 9: red
  EXPECT_EQ(table[9 * 4], 0);
  osImageDestroy(image);

  // No colours at all: nothing.
  kvp::gdi::set_device_caps(hdc, kvp::NUMCOLORS, 0);
  EXPECT_EQ(jpeg(file("c.jpg")), nullptr);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
}

TEST_F(JpegTest, TruncatedDamagedAndForeignData) {
  // Truncated: decoded to its end with the library's own filling.
  Bytes cut = file("c.jpg");
  cut.resize(cut.size() / 2);
  put("cut.jpg", cut);
  OS_IMAGE* image = jpeg(cut);
  ASSERT_NE(image, nullptr);
  EXPECT_LE(worst(rgb_of(image->bitmap), djpeg("cut.jpg")), 2);
  osImageDestroy(image);
  EXPECT_TRUE(kvp::usr::message_box_log().empty()) << "warnings are not shown";

  // A damaged restart marker does not stall the decode.
  Bytes r = file("r.jpg");
  std::size_t marks = 0;
  for (std::size_t i = 0; i + 1 < r.size(); ++i) {
    if (r[i] == 0xFF && r[i + 1] >= 0xD0 && r[i + 1] <= 0xD7 && ++marks == 2) r[i + 1] = 0xD6;
  }
  ASSERT_GE(marks, 2u);
  image = jpeg(r);
  ASSERT_NE(image, nullptr);
  osImageDestroy(image);

  // Too large a picture is refused; a wide one gets a 32-bit stride.
  Bytes c = file("c.jpg");
  std::size_t sof = 0;
  for (std::size_t i = 0; i + 9 < c.size(); ++i) {
    if (c[i] == 0xFF && c[i + 1] == 0xC0) {
      sof = i;
      break;
    }
  }
  ASSERT_NE(sof, 0u);
  Bytes huge = c;
  huge[sof + 5] = 0x7F;  // height
  huge[sof + 7] = 0x7F;  // width
  EXPECT_EQ(jpeg(huge), nullptr);
  Bytes wide = c;
  wide[sof + 5] = 0;
  wide[sof + 6] = 8;
  wide[sof + 7] = 0x75;  // 30000 pixels
  wide[sof + 8] = 0x30;
  image = jpeg(wide);
  if (image) {
    EXPECT_EQ(image->header->biSizeImage, 90000u * 8);
    osImageDestroy(image);
  }
  // Every cut and flipped bytes decode or fail without a stray read or write.
  for (std::size_t at = 0; at < c.size(); at += 13) {
    Bytes part(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(at));
    if (OS_IMAGE* p = jpeg(part)) osImageDestroy(p);
    Bytes flipped = c;
    flipped[at] ^= 0x5A;
    if (OS_IMAGE* p = jpeg(flipped)) osImageDestroy(p);
  }
  kvp::usr::clear_message_box_log();

  // Data that are no JPEG: one box with the library's text, then the PNG
  // reader loads the block.
  run("convert src.ppm PNG24:plain.png");
  const Bytes png = file("plain.png");
  OS_IMAGE_PARMS p = parms("");
  image = osImageCreateMemory(&p, png.data(), static_cast<std::uint32_t>(png.size()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_GDIPLUS);
  osImageDestroy(image);
  const auto boxes = kvp::usr::message_box_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"JPEG Processing Error");
  EXPECT_NE(boxes[0].text.find(u"Not a JPEG file"), std::u16string::npos);
  EXPECT_EQ(boxes[0].owner, nullptr);
}

}  // namespace
}  // namespace kvshared::image::testing
