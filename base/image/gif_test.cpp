// GIF pictures: frames, delays and passes against ImageMagick's reading,
// interlacing, transparency, cut and damaged data.
#include <algorithm>
#include <memory>
#include <sstream>

#include "base/image/test_support.h"
#include "platform/gdi/syscolor.h"

namespace kvshared::image::testing {
namespace {

class GifTest : public ImageTest {
 protected:
  void SetUp() override {
    ImageTest::SetUp();
    if (!have_convert()) GTEST_SKIP() << "ImageMagick is not installed";
    run("convert rose: -resize 23x17! -colors 64 static.gif"
        " && convert -delay 10 -size 6x5 xc:red xc:blue -delay 25 xc:lime -loop 2 anim2.gif"
        " && convert -delay 7 -size 6x5 xc:red xc:blue -loop 0 anim0.gif"
        " && convert -size 5x8 gradient:white-black -colors 8 -interlace GIF i8.gif"
        " && convert -size 5x9 gradient:white-black -colors 8 -interlace GIF i9.gif");
    // ImageMagick stores one less than -loop; the file is to hold a count of 2.
    Bytes a2 = file("anim2.gif");
    const auto at = std::search(a2.begin(), a2.end(), std::begin("NETSCAPE2.0"), std::end("NETSCAPE2.0") - 1);
    ASSERT_NE(at, a2.end());
    ASSERT_EQ(at[12], 1);
    at[13] = 2;
    at[14] = 0;
    put("anim2.gif", a2);
  }
  OS_IMAGE* gif(const Bytes& b, std::uint32_t flags = 0) {
    OS_IMAGE_PARMS p = parms("", flags | OSIMG_NATURAL_SIZE);
    return osImageCreateMemory(&p, b.data(), static_cast<std::uint32_t>(b.size()));
  }
  // The record's own first-frame pixels (its device-independent data) as RGB, top row first.
  static Bytes dib_rgb(const OS_IMAGE* image) {
    Bytes out;
    const auto* table = reinterpret_cast<const std::uint8_t*>(image->header) + 40;
    const std::int32_t w = image->header->biWidth, h = image->header->biHeight;
    const std::int32_t stride = (w + 3) & ~3;
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint8_t i = image->bits[(h - 1 - y) * stride + x];
        out.insert(out.end(), {table[i * 4 + 2], table[i * 4 + 1], table[i * 4]});
      }
    }
    return out;
  }
  static int frames(const OS_IMAGE* image) {
    int n = 1;
    for (const OS_IMAGE_FRAME* f = image->firstFrame; f; f = f->next) ++n;
    return n;
  }
  // Offsets of the data sub-blocks of the first image: (offset of count, count).
  static std::vector<std::pair<std::size_t, int>> sub_blocks(const Bytes& b) {
    std::size_t i = 13 + ((b[10] & 0x80) ? 3u * (2u << (b[10] & 7)) : 0u);
    while (b[i] == '!') {
      i += 2;
      while (b[i]) i += b[i] + 1u;
      ++i;
    }
    const std::uint8_t packed = b[i + 9];
    i += 10 + ((packed & 0x80) ? 3u * (2u << (packed & 7)) : 0u);
    ++i;  // the code size
    std::vector<std::pair<std::size_t, int>> out;
    while (b[i]) {
      out.push_back({i, b[i]});
      i += b[i] + 1u;
    }
    return out;
  }
};

TEST_F(GifTest, FirstFramePixelsFramesDelaysAndPasses) {
  OS_IMAGE* image = gif(file("static.gif"));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->kind, OSIMG_KIND_BITMAP);
  EXPECT_EQ(image->naturalWidth, 23);
  EXPECT_EQ(rgb_of(image->bitmap), oracle("static.gif[0]"));
  EXPECT_EQ(dib_rgb(image), oracle("static.gif[0]"));
  EXPECT_EQ(image->firstFrame, nullptr);
  osImageDestroy(image);

  struct Case {
    const char* file;
    std::uint32_t flags;
    int frames, loopPasses;
  };
  const Case cases[] = {
      {"anim2.gif", 0, 1, 3},
      {"anim2.gif", OSIMG_ANIMATE, 3, 3},
      {"anim0.gif", OSIMG_ANIMATE, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    image = gif(file(c.file), c.flags);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(frames(image), c.frames);
    EXPECT_EQ(image->loopPasses, c.loopPasses);
    // Frames and delays as ImageMagick reads them.
    const Bytes delays = run(std::string("identify -format '%T ' ") + c.file);
    std::istringstream want(std::string(delays.begin(), delays.end()));
    int d = 0;
    want >> d;
    EXPECT_EQ(image->firstDelay, d);
    std::int32_t ms = 0;
    if (c.flags & OSIMG_ANIMATE) {
      ASSERT_EQ(osAnimatedPictureTimer(image, &ms), 1);
      EXPECT_EQ(ms, d * 10);
      for (const OS_IMAGE_FRAME* f = image->firstFrame; f; f = f->next) {
        want >> d;
        EXPECT_EQ(f->delay, d);
      }
    } else {
      EXPECT_EQ(osAnimatedPictureReset(image), 0);
      EXPECT_EQ(osAnimatedPictureTimer(image, &ms), 0);
    }
    osImageDestroy(image);
  }
}

TEST_F(GifTest, AnimationSteps) {
  // A loop count of 2: three passes, ending on the last frame.
  OS_IMAGE* image = gif(file("anim2.gif"), OSIMG_ANIMATE);
  ASSERT_NE(image, nullptr);
  std::string shown;
  for (int step = 0; step < 20 && osAnimatedPictureReset(image); ++step) {
    shown += image->currentFrame ? (image->currentFrame->next ? '1' : '2') : '0';
    osAnimatedPictureNext(image);
  }
  EXPECT_EQ(shown, "012012012");
  EXPECT_EQ(image->currentFrame->next, nullptr) << "stays on the last frame";
  osAnimatedPictureNext(image);
  EXPECT_EQ(image->currentFrame->next, nullptr);
  std::int32_t ms = -1;
  EXPECT_EQ(osAnimatedPictureTimer(image, &ms), 0);
  osImageDestroy(image);

  // Without a loop count, one pass; with 0, no end.
  Bytes once = file("anim2.gif");
  const auto at = std::search(once.begin(), once.end(), std::begin("NETSCAPE2.0"), std::end("NETSCAPE2.0") - 1);
  ASSERT_NE(at, once.end());
  once.erase(at - 3, at + 11 + 5);
  image = gif(once, OSIMG_ANIMATE);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->loopPasses, 1);
  int steps = 0;
  while (osAnimatedPictureReset(image) && steps < 20) {
    osAnimatedPictureNext(image);
    ++steps;
  }
  EXPECT_EQ(steps, 3);
  osImageDestroy(image);
  image = gif(file("anim0.gif"), OSIMG_ANIMATE);
  ASSERT_NE(image, nullptr);
  for (int i = 0; i < 50; ++i) osAnimatedPictureNext(image);
  EXPECT_EQ(osAnimatedPictureReset(image), 1);
  osImageDestroy(image);
}

TEST_F(GifTest, FramesComposeOnTheCanvasAndDraw) {
  OS_IMAGE* image = gif(file("anim2.gif"), OSIMG_ANIMATE);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->firstFrame, nullptr);
  EXPECT_EQ(dib_rgb(image), oracle("anim2.gif[0]"));
  image->width = 12;
  image->height = 10;
  kvp::HDC screen = kvp::gdi::create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  auto shown = [&] {
    kvp::gdi::Pixels px;
    kvp::gdi::read_pixels(screen, &px);
    return std::make_pair(px.at(30, 20), px.at(41, 29));
  };
  // Drawn at (30, 20) in the display size, frame by frame.
  const std::uint32_t colours[] = {0xFF0000, 0x0000FF, 0x00FF00, 0xFF0000};
  for (std::uint32_t want : colours) {
    EXPECT_NE(osAnimatedPictureDraw(image, nullptr, 30, 20), 0);
    EXPECT_EQ(shown(), std::make_pair(want, want));
    osAnimatedPictureNext(image);
  }
  EXPECT_NE(image->object, nullptr) << "the untouched copy of the first frame";
  kvp::gdi::delete_dc(screen);
  osImageDestroy(image);
}

TEST_F(GifTest, InterlacingTransparencyAndCutFrames) {
  // Nine rows are de-interlaced; eight stay in the order they arrive.
  OS_IMAGE* nine = gif(file("i9.gif"));
  ASSERT_NE(nine, nullptr);
  EXPECT_EQ(dib_rgb(nine), oracle("i9.gif"));
  osImageDestroy(nine);
  OS_IMAGE* eight = gif(file("i8.gif"));
  ASSERT_NE(eight, nullptr);
  const Bytes got = dib_rgb(eight), want = oracle("i8.gif");
  const int arrival[8] = {0, 4, 2, 6, 1, 3, 5, 7};
  ASSERT_EQ(got.size(), want.size());
  for (int k = 0; k < 8; ++k) {
    EXPECT_TRUE(std::equal(got.begin() + k * 15, got.begin() + k * 15 + 15, want.begin() + arrival[k] * 15)) << k;
  }
  osImageDestroy(eight);

  // A transparent index: the record is transparent in that entry's colour,
  // unless it had its own colour already.
  run("convert -size 4x4 xc:blue -fill red -draw 'point 1 1' -transparent red t.gif");
  OS_IMAGE* t = gif(file("t.gif"));
  ASSERT_NE(t, nullptr);
  EXPECT_NE(t->flags & OSIMG_TRANSPARENT, 0u);
  const std::uint8_t index = t->bits[(4 - 1 - 1) * 4 + 1];
  const auto* table = reinterpret_cast<const std::uint8_t*>(t->header) + 40;
  EXPECT_EQ(t->colour, kvp::rgb(table[index * 4 + 2], table[index * 4 + 1], table[index * 4]));
  osImageDestroy(t);
  OS_IMAGE_PARMS p = parms("", OSIMG_TRANSPARENT | OSIMG_NATURAL_SIZE);
  p.colour = kvp::rgb(1, 2, 3);
  const Bytes tb = file("t.gif");
  t = osImageCreateMemory(&p, tb.data(), static_cast<std::uint32_t>(tb.size()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->colour, kvp::rgb(1, 2, 3));
  osImageDestroy(t);

  // A first frame smaller than the logical screen gives a picture of its own size.
  run("convert -size 4x3 xc:red -page 10x8+2+1 small.gif");
  OS_IMAGE* small = gif(file("small.gif"));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->naturalWidth, 4);
  EXPECT_EQ(small->naturalHeight, 3);
  osImageDestroy(small);

  // A frame whose data stop early keeps its rows; the rest hold the prefill.
  Bytes cut = file("static.gif");
  const auto blocks = sub_blocks(cut);
  ASSERT_GE(blocks.size(), 2u);
  cut.resize(blocks[1].first);
  cut.push_back(0);
  cut.push_back(';');
  OS_IMAGE* part = gif(cut);
  ASSERT_NE(part, nullptr);
  const Bytes whole = oracle("static.gif");
  const Bytes mine = dib_rgb(part);
  EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + 23 * 3, whole.begin())) << "the first row arrived";
  EXPECT_EQ(part->bits[0], 0) << "the last row did not";
  osImageDestroy(part);
}

// Found by the fuzz pass: a 1 x 1 screen whose frame claims 28927 x 65535
// pixels on some sixty bytes of data made the decoder fill gigabytes. It is
// refused at once; a frame of a sound size cut as short still loads.
TEST_F(GifTest, AFrameFarLargerThanItsDataIsRefused) {
  // Screen 1 x 1 with two global colours, one frame of w x h and a few codes.
  auto frame = [](std::uint16_t w, std::uint16_t h) {
    return Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF,
                 0x2C, 0, 0, 0, 0, static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                 static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), 0,
                 2, 2, 0x44, 1, 0, ';'};
  };
  EXPECT_EQ(gif(frame(0x70FF, 0xFFFF)), nullptr);
  OS_IMAGE* image = gif(frame(8, 8));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->naturalWidth, 8);
  osImageDestroy(image);
}

// A 2 x 2 GIF of four global colours, frame by frame: each frame's graphic
// control (disposal, transparent index or -1) and pixels, coded as a clear
// code before every pixel so that no table is needed.
Bytes small_gif(const std::vector<std::pair<std::pair<int, int>, std::vector<int>>>& frames) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x81, 0, 0};
  const std::uint8_t table[4][3] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {10, 20, 30}};
  for (const auto& c : table) b.insert(b.end(), c, c + 3);
  for (const auto& [control, pixels] : frames) {
    const auto [disposal, transparent] = control;
    b.insert(b.end(), {0x21, 0xF9, 4, static_cast<std::uint8_t>((disposal << 2) | (transparent >= 0 ? 1 : 0)), 10, 0,
                       static_cast<std::uint8_t>(transparent >= 0 ? transparent : 0), 0});
    b.insert(b.end(), {',', 0, 0, 0, 0, 2, 0, 2, 0, 0});
    std::vector<int> codes;
    for (int v : pixels) codes.insert(codes.end(), {4, v});
    codes.push_back(5);
    Bytes data;
    std::uint32_t acc = 0;
    int bits = 0;
    for (int code : codes) {
      acc |= static_cast<std::uint32_t>(code) << bits;
      bits += 3;
      while (bits >= 8) {
        data.push_back(static_cast<std::uint8_t>(acc));
        acc >>= 8;
        bits -= 8;
      }
    }
    if (bits) data.push_back(static_cast<std::uint8_t>(acc));
    b.push_back(2);  // code size
    b.push_back(static_cast<std::uint8_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0);
  }
  b.push_back(';');
  return b;
}

TEST_F(GifTest, TransparencyByDisposal) {
  const kvp::COLORREF face = kvp::gdi::get_sys_color(kvp::COLOR_BTNFACE), key = kvp::rgb(10, 20, 30);
  const Bytes two = small_gif({{{2, 3}, {3, 0, 0, 1}}, {{2, 3}, {2, 2, 2, 3}}});
  auto entry = [](const OS_IMAGE* im, int i) {
    const auto* t = reinterpret_cast<const std::uint8_t*>(im->header) + 40;
    return kvp::rgb(t[i * 4 + 2], t[i * 4 + 1], t[i * 4]);
  };
  auto pixel = [](kvp::HBITMAP bm, int x, int y) {
    kvp::gdi::Pixels px;
    kvp::gdi::read_bitmap_pixels(bm, &px);
    const std::uint32_t v = px.at(x, y);
    return kvp::rgb(static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v));
  };
  // Animated, disposal 2 on the global table: the first frame is keyed until
  // the second arrives, then the canvas is the first frame in button face.
  OS_IMAGE* image = gif(two, OSIMG_ANIMATE);
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->firstFrame, nullptr);
  EXPECT_EQ(image->flags & OSIMG_TRANSPARENT, 0u);
  EXPECT_EQ(image->colour, key);
  EXPECT_EQ(entry(image, 3), key);
  EXPECT_EQ(pixel(image->bitmap, 0, 0), face);
  EXPECT_EQ(entry(image, 0), kvp::rgb(255, 0, 0));
  osImageDestroy(image);
  // Not animated: only the first frame, its key in button face.
  image = gif(two);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->flags & OSIMG_TRANSPARENT, 0u);
  EXPECT_EQ(entry(image, 3), face);
  osImageDestroy(image);
  // Disposal 1: the record becomes transparent in the entry's colour.
  image = gif(small_gif({{{1, 3}, {3, 0, 0, 1}}}));
  ASSERT_NE(image, nullptr);
  EXPECT_NE(image->flags & OSIMG_TRANSPARENT, 0u);
  EXPECT_EQ(image->colour, key);
  EXPECT_EQ(pixel(image->bitmap, 1, 1), kvp::rgb(0, 0, 255));
  osImageDestroy(image);
}

TEST_F(GifTest, DamagedDataFail) {
  // A trailer right after the global colour table.
  Bytes empty = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 255, 255, 255, ';'};
  OS_IMAGE* image = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
  std::memset(image, 0, sizeof *image);
  EXPECT_EQ(osGifDecode(ctx, nullptr, hdc, empty.data(), static_cast<std::uint32_t>(empty.size()), image), 0);
  EXPECT_EQ(gif(empty), nullptr);

  const Bytes good = file("static.gif");
  const std::size_t descriptor = sub_blocks(good)[0].first - 1 - 10;
  ASSERT_EQ(good[descriptor], ',');
  struct Case {
    const char* what;
    std::size_t at;
    std::uint8_t value;
  };
  const Case cases[] = {
      {"code size 12", descriptor + 10, 12},
      {"zero width", descriptor + 5, 0},
      {"sub-block past the end", sub_blocks(good)[0].first, 255},
      {"unknown block", descriptor, 'x'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    b[c.at] = c.value;
    if (std::string(c.what) == "zero width") b[c.at + 1] = 0;
    std::memset(image, 0, sizeof *image);
    osGifDecode(ctx, nullptr, hdc, b.data(), static_cast<std::uint32_t>(b.size()), image);
    image->context = ctx;
    OS_IMAGE* copy = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
    *copy = *image;
    osImageDestroy(copy);
  }
  // Every cut and many flipped bytes of an animation, under the sanitizers.
  const Bytes anim = file("anim2.gif");
  for (std::size_t cut = 0; cut <= anim.size(); ++cut) {
    std::unique_ptr<std::uint8_t[]> part(new std::uint8_t[cut ? cut : 1]);
    std::copy(anim.begin(), anim.begin() + static_cast<std::ptrdiff_t>(cut), part.get());
    std::memset(image, 0, sizeof *image);
    image->context = ctx;
    image->flags = OSIMG_ANIMATE;
    osGifDecode(ctx, nullptr, hdc, part.get(), static_cast<std::uint32_t>(cut), image);
    OS_IMAGE* copy = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
    *copy = *image;
    osImageDestroy(copy);
  }
  for (std::size_t at = 6; at < anim.size(); ++at) {
    Bytes b = anim;
    b[at] ^= 0xA5;
    std::memset(image, 0, sizeof *image);
    image->context = ctx;
    image->flags = OSIMG_ANIMATE;
    osGifDecode(ctx, nullptr, hdc, b.data(), static_cast<std::uint32_t>(b.size()), image);
    OS_IMAGE* copy = static_cast<OS_IMAGE*>(kvstg_alc(ctx, sizeof(OS_IMAGE), nullptr));
    *copy = *image;
    osImageDestroy(copy);
  }
  kvstg_fee(ctx, image);
}

}  // namespace
}  // namespace kvshared::image::testing
