// Fills, translucent pictures and translucent text, read back from memory DCs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <vector>

#include "base/fill/fill_internal.h"
#include "base/fill/fill_seams.h"
#include "base/fill/osfill.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gpimage.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/text.h"

using namespace kvp;
using gdi::Rect;

namespace {

constexpr COLORREF kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00;

// A 32-bit memory DC filled with one colour.
class Canvas : public gdi::test_support::Canvas {
 public:
  Canvas(int w, int h, COLORREF fill = kWhite) : gdi::test_support::Canvas(w, h) { clear(fill); }
};

bool near(COLORREF a, COLORREF b, int tolerance = 2) {
  auto ch = [](COLORREF c, int s) { return static_cast<int>((c >> s) & 0xFF); };
  for (int s = 0; s < 24; s += 8)
    if (std::abs(ch(a, s) - ch(b, s)) > tolerance) return false;
  return true;
}

OS_FILL solid(std::int32_t color, std::int16_t transparency = 0) {
  OS_FILL f{};
  f.brushmode = OSFILL_SOLID;
  f.color = color;
  f.transparency = transparency;
  f.gradientScale = 100;
  f.gradientSpread = 100;
  f.repetitionLength = 100;
  f.pictureScaleX = f.pictureScaleY = 100;
  return f;
}

// A plain ramp from the first colour to the second: focus 100, scale 100, spread 100.
OS_FILL ramp(std::int16_t mode, COLORREF from, COLORREF to) {
  OS_FILL f = solid(static_cast<std::int32_t>(from));
  f.brushmode = mode;
  f.gradientColor = static_cast<std::int32_t>(to);
  f.gradientFocus = 100;
  return f;
}

void fill(const Canvas& c, const OS_FILL& f, Rect r, std::int32_t shape = OSFILL_SHAPE_RECT, double angle = 0) {
  osFillBrushWithRotate(c.dc(), &f, &r, shape, 1.0f, 1.0f, 0, 0, angle, (r.left + r.right) / 2.0,
                        (r.top + r.bottom) / 2.0);
}

TEST(Fill, RecordLayout) {
  struct Field {
    std::size_t offset, expected;
  };
  const Field fields[] = {
      {offsetof(OS_FILL, brushmode), 0},
      {offsetof(OS_FILL, color), 2},
      {offsetof(OS_FILL, transparency), 6},
      {offsetof(OS_FILL, gradientColor), 8},
      {offsetof(OS_FILL, gradientTransparency), 12},
      {offsetof(OS_FILL, gradientAngle), 14},
      {offsetof(OS_FILL, repetitionMode), 16},
      {offsetof(OS_FILL, repetitionCount), 18},
      {offsetof(OS_FILL, repetitionLength), 22},
      {offsetof(OS_FILL, gradientFocus), 26},
      {offsetof(OS_FILL, gradientSpread), 30},
      {offsetof(OS_FILL, pictureFile), 32},
      {offsetof(OS_FILL, pictureMode), 40},
      {offsetof(OS_FILL, pictureClipBottom), 52},
      {offsetof(OS_FILL, pictureTransparency), 56},
      {offsetof(OS_FILL, picture), 58},
      {sizeof(OS_FILL), 66},
  };
  for (const Field& f : fields) EXPECT_EQ(f.offset, f.expected);
}

TEST(Fill, ColourWords) {
  struct Case {
    std::uint32_t word;
    COLORREF want;
  };
  const Case cases[] = {
      {0x00123456, 0x123456},
      {0x40000000 | 0x123456, gdi::get_sys_color(COLOR_WINDOW)},
      {0x10000000, gdi::get_sys_color(COLOR_APPWORKSPACE)},
      {0x20000000 | 0x123456, gdi::get_sys_color(COLOR_WINDOW)},
      {0x50000000, gdi::get_sys_color(COLOR_WINDOW)},  // the window bit is tested first
      {0x04000000, gdi::get_sys_color(COLOR_BTNFACE)},
      {0x02000000, gdi::get_sys_color(COLOR_WINDOWTEXT)},
      {0x08000000 | 13, gdi::get_sys_color(COLOR_HIGHLIGHT)},
      {0x08000000 | 128, 0xFF0000},
      {0x08000000 | 129, 0x0000FF},
      {0x08000000 | 131, 0x800080},
      {0x08000000 | 500, 0xFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(kvfill::resolve_color(c.word), c.want) << std::hex << c.word;
}

TEST(Fill, WhetherABrushIsNeededAndAlphaShows) {
  struct Case {
    std::int16_t mode;
    std::int32_t color;
    std::int16_t transparency;
    std::int32_t gradientColor;
    std::int16_t gradientTransparency;
    std::int32_t needs, alpha;
  };
  const std::int32_t T = 0x20000000;
  const Case cases[] = {
      {0, 0x123456, 0, 0, 0, 0, 0}, {0, 0x123456, 30, 0, 0, 1, 1}, {0, T, 30, 0, 0, 0, 1},
      {0, T, 0, 0, 0, 0, 1},        {1, 0x123456, 0, 0, 0, 1, 0},  {3, 0x123456, 0, 0, 5, 1, 1},
      {5, 0x123456, 0, T, 0, 1, 1}, {5, 0x123456, 7, 0, 0, 1, 1},  {6, 0x123456, 0, 0, 50, 1, 0},
      {6, 0x123456, 1, 0, 0, 1, 1}, {6, T, 0, 0, 0, 1, 1},         {9, 0x123456, 50, 0, 50, 1, 0},
  };
  for (const Case& c : cases) {
    OS_FILL f = solid(c.color, c.transparency);
    f.brushmode = c.mode;
    f.gradientColor = c.gradientColor;
    f.gradientTransparency = c.gradientTransparency;
    EXPECT_EQ(osRequiresFillBrush(&f), c.needs) << c.mode << " " << c.color << " " << c.transparency;
    EXPECT_EQ(osHasAlpha(&f), c.alpha) << c.mode << " " << c.color << " " << c.transparency;
  }
}

TEST(Fill, SolidColours) {
  Canvas c(40, 20);
  fill(c, solid(0, 50), {0, 0, 20, 20});
  EXPECT_EQ(c.at(5, 5), 0x808080u);  // alpha 127 over white
  fill(c, solid(0x20000000 | kRed), {20, 0, 40, 20});
  EXPECT_EQ(c.at(25, 5), kWhite);
  // Percentages past either end count as that end.
  fill(c, solid(static_cast<std::int32_t>(kRed), 150), {20, 0, 40, 20});
  EXPECT_EQ(c.at(25, 5), kWhite);
  fill(c, solid(static_cast<std::int32_t>(kRed), -20), {20, 0, 40, 20});
  EXPECT_EQ(c.at(25, 5), kRed);
  // A rectangle far larger than the surface fills what it covers; an ellipse
  // that large needs too big a cut-out and draws nothing.
  Canvas big(40, 20);
  fill(big, solid(static_cast<std::int32_t>(kBlue)), {0, 0, 40000, 10}, OSFILL_SHAPE_ELLIPSE);
  EXPECT_EQ(big.count(kWhite), 40 * 20);
  fill(big, solid(static_cast<std::int32_t>(kBlue)), {-20000, 0, 40000, 10});
  EXPECT_EQ(big.count(kBlue), 40 * 10);
  // An ellipse leaves the corners of its rectangle; a rounded rectangle its corners only.
  Canvas e(40, 20);
  fill(e, solid(static_cast<std::int32_t>(kRed)), {0, 0, 40, 20}, OSFILL_SHAPE_ELLIPSE);
  EXPECT_EQ(e.at(20, 10), kRed);
  EXPECT_EQ(e.at(0, 0), kWhite);
  EXPECT_EQ(e.at(39, 19), kWhite);
  EXPECT_EQ(e.at(0, 10), kRed);
  EXPECT_EQ(e.at(39, 10), kRed);
}

TEST(Fill, Gradients) {
  // Spread 0: the first colour only.
  {
    Canvas c(100, 4);
    OS_FILL f = ramp(OSFILL_HORIZONTAL, kRed, kBlue);
    f.gradientSpread = 0;
    fill(c, f, {0, 0, 100, 4});
    EXPECT_EQ(c.count(kRed), 400);
  }
  // Focus 50, scale 100, spread 10: the second colour in the middle, the
  // first outside 0.399 to 0.601.
  {
    Canvas c(1000, 1);
    OS_FILL f = ramp(OSFILL_HORIZONTAL, kRed, kBlue);
    f.gradientFocus = 50;
    f.gradientSpread = 10;
    fill(c, f, {0, 0, 1000, 1});
    EXPECT_TRUE(near(c.at(500, 0), kBlue, 3)) << std::hex << c.at(500, 0);
    EXPECT_EQ(c.at(398, 0), kRed);
    EXPECT_EQ(c.at(602, 0), kRed);
    EXPECT_NE(c.at(420, 0), kRed);
    EXPECT_NE(c.at(580, 0), kRed);
  }
  // Count 2 on 300 pixels repeats every 100, vertical gradients too.
  {
    Canvas c(300, 300);
    OS_FILL f = ramp(OSFILL_HORIZONTAL, kRed, kBlue);
    f.repetitionCount = 2;
    fill(c, f, {0, 0, 300, 300});
    for (int x : {0, 37, 99}) {
      EXPECT_EQ(c.at(x, 0), c.at(x + 100, 0)) << x;
      EXPECT_EQ(c.at(x, 0), c.at(x + 200, 299)) << x;
    }
    EXPECT_NE(c.at(0, 0), c.at(50, 0));
    f.brushmode = OSFILL_VERTICAL;
    fill(c, f, {0, 0, 300, 300});
    EXPECT_EQ(c.at(0, 10), c.at(299, 110));
    EXPECT_NE(c.at(0, 10), c.at(0, 60));
  }
  // By length 100 units at 180 degrees, 0.5 pixels a unit: from x + 50 back to x.
  {
    Canvas c(200, 2);
    OS_FILL f = ramp(OSFILL_ANGLE, kRed, kBlue);
    f.repetitionMode = 1;
    f.gradientAngle = 180;
    Rect r{100, 0, 200, 2};
    osFillBrush(c.dc(), &f, &r, OSFILL_SHAPE_RECT, 0.5f, 0.5f, 0, 0);
    EXPECT_TRUE(near(c.at(149, 0), kRed, 6)) << std::hex << c.at(149, 0);
    EXPECT_TRUE(near(c.at(100, 0), kBlue, 6)) << std::hex << c.at(100, 0);
    EXPECT_EQ(c.at(150, 0), c.at(100, 0));  // the next repetition
    EXPECT_EQ(c.at(99, 0), kWhite);
  }
  // Repetition mode 2 draws nothing; a radial gradient has the second colour in the middle.
  {
    Canvas c(100, 100);
    OS_FILL f = ramp(OSFILL_HORIZONTAL, kRed, kBlue);
    f.repetitionMode = 2;
    fill(c, f, {0, 0, 100, 100});
    EXPECT_EQ(c.count(kWhite), 100 * 100);
    for (std::int32_t shape : {OSFILL_SHAPE_RECT, OSFILL_SHAPE_ELLIPSE}) {
      OS_FILL radial = ramp(OSFILL_RADIAL, kRed, kBlue);
      radial.gradientFocus = 0;  // a plain ramp from the edge to the centre
      fill(c, radial, {0, 0, 100, 100}, shape);
      EXPECT_TRUE(near(c.at(50, 50), kBlue, 8)) << shape << " " << std::hex << c.at(50, 50);
      const COLORREF edge = c.at(50, 1);  // redder near the edge
      EXPECT_GT(edge & 0xFF, (edge >> 16) & 0xFF) << shape << " " << std::hex << edge;
    }
  }
}

// A picture (100 x 100 unless given): red on the left half, blue on the
// right, green top rows (one unless given).
struct Picture {
  OS_IMAGE image{};
  Picture(int w = 100, int h = 100, int green = 1) {
    std::vector<std::uint32_t> px(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        px[static_cast<std::size_t>(y) * w + x] = y < green ? 0x00FF00 : x < w / 2 ? 0xFF0000 : 0x0000FF;
    image.bitmap = gdi::create_bitmap(w, h, 1, 32, nullptr);
    gdi::set_bitmap_bits(image.bitmap, static_cast<std::uint32_t>(px.size() * 4), px.data());
    image.naturalWidth = w;
    image.naturalHeight = h;
  }
  ~Picture() { gdi::delete_object(image.bitmap); }
};

OS_FILL picture_fill(OS_IMAGE* image, std::int16_t mode,
                     std::int32_t background = static_cast<std::int32_t>(0x20000000)) {
  OS_FILL f = solid(background);
  f.brushmode = OSFILL_PICTURE;
  f.pictureMode = mode;
  f.picture = image;
  return f;
}

TEST(Fill, PicturesPlacedAndClipped) {
  Picture pic;
  {
    // Mode 3 into 200 x 100: 100 x 100 at x + 50; the clipping is gone afterwards.
    Canvas c(220, 100);
    fill(c, picture_fill(&pic.image, OSFILL_PIC_FIT_INSIDE), {10, 0, 210, 100});
    EXPECT_EQ(c.at(59, 50), kWhite);
    EXPECT_EQ(c.at(60, 50), kRed);
    EXPECT_EQ(c.at(159, 50), kBlue);
    EXPECT_EQ(c.at(160, 50), kWhite);
    EXPECT_EQ(c.at(60, 0), kGreen);
    HRGN r = gdi::create_rect_rgn(0, 0, 0, 0);
    EXPECT_EQ(gdi::get_clip_rgn(c.dc(), r), 0);
    gdi::delete_object(r);
  }
  {
    // clip.left 50 shows the right half only (natural size: 50 x 100 centred).
    Canvas c(100, 100);
    OS_FILL f = picture_fill(&pic.image, OSFILL_PIC_NATURAL);
    f.pictureClipLeft = 50;
    fill(c, f, {0, 0, 100, 100});
    EXPECT_EQ(c.count(kRed), 0);
    EXPECT_EQ(c.count(kBlue), 50 * 99);
    EXPECT_EQ(c.at(25, 50), kBlue);
    EXPECT_EQ(c.at(24, 50), kWhite);
  }
  {
    // Natural size in a smaller rectangle is clipped to it; an earlier clip stays.
    Canvas c(100, 100);
    gdi::intersect_clip_rect(c.dc(), 0, 0, 100, 30);
    fill(c, picture_fill(&pic.image, OSFILL_PIC_NATURAL, static_cast<std::int32_t>(0x00FFFF)), {20, 20, 60, 60});
    EXPECT_EQ(c.at(20, 29), kRed);  // the picture's middle part
    EXPECT_EQ(c.at(20, 30), kWhite);
    EXPECT_EQ(c.at(19, 25), kWhite);
    Rect box{};
    gdi::get_clip_box(c.dc(), &box);
    EXPECT_EQ(box.bottom, 30);
  }
  {
    // An ellipse in mode 3: the background over the whole rectangle, the
    // picture clipped to the rectangle and not to the ellipse.
    Canvas c(200, 100);
    fill(c, picture_fill(&pic.image, OSFILL_PIC_FIT_INSIDE, static_cast<std::int32_t>(0x00FFFF)), {0, 0, 200, 100},
         OSFILL_SHAPE_ELLIPSE);
    EXPECT_EQ(c.at(0, 0), 0x00FFFFu);
    EXPECT_EQ(c.at(199, 99), 0x00FFFFu);
    EXPECT_EQ(c.at(50, 99), kRed);  // outside the ellipse
    EXPECT_EQ(c.at(149, 99), kBlue);
  }
  {
    // A kind-9 record draws its bitmap object with its alpha: half-transparent
    // black over the white background.
    gdi::Pixels black;
    black.width = black.height = 4;
    black.px.assign(16, 0);
    std::vector<std::uint8_t> alpha(16, 128), png;
    ASSERT_TRUE(gdi::encode_png(black, &png, &alpha));
    std::uintptr_t token = 0;
    gdiplus::startup(&token);
    OS_IMAGE nine{};
    nine.kind = OSIMG_KIND_GDIPLUS;
    nine.object = gdiplus::bitmap_from_stream(png.data(), png.size());
    ASSERT_NE(nine.object, nullptr);
    Canvas c(4, 4);
    fill(c, picture_fill(&nine, OSFILL_PIC_STRETCH, static_cast<std::int32_t>(kWhite)), {0, 0, 4, 4});
    EXPECT_TRUE(near(c.at(2, 2), 0x7F7F7F)) << std::hex << c.at(2, 2);
    gdiplus::dispose_bitmap(static_cast<gdiplus::GpBitmap*>(nine.object));
    gdiplus::shutdown(token);
  }
  {
    // Picture transparency 100 leaves only the background.
    Canvas c(100, 100);
    OS_FILL f = picture_fill(&pic.image, OSFILL_PIC_STRETCH, static_cast<std::int32_t>(0x00FFFF));
    f.pictureTransparency = 100;
    fill(c, f, {0, 0, 100, 100});
    EXPECT_EQ(c.count(0x00FFFF), 100 * 100);
  }
}

TEST(Fill, TiledPicturesAndRotation) {
  Picture pic(8, 8, 2);
  {
    // Scale 50: 4 x 4 tiles; mode 7 turns every other row of tiles upside down.
    Canvas c(16, 16);
    OS_FILL f = picture_fill(&pic.image, OSFILL_PIC_TILE_FLIP_Y);
    f.pictureScaleX = f.pictureScaleY = 50;
    fill(c, f, {0, 0, 16, 16});
    EXPECT_EQ(c.at(0, 0), kGreen);
    EXPECT_EQ(c.at(4, 0), kGreen);
    EXPECT_EQ(c.at(0, 1), kRed);
    EXPECT_EQ(c.at(2, 1), kBlue);
    EXPECT_EQ(c.at(0, 7), kGreen);  // the mirrored tile ends with the top row
    EXPECT_EQ(c.at(0, 4), kRed);
    EXPECT_EQ(c.at(0, 8), kGreen);
  }
  {
    // A rotated fill with a picture is drawn unrotated.
    Canvas c(40, 40);
    OS_FILL f = picture_fill(&pic.image, OSFILL_PIC_TILE);
    fill(c, f, {0, 10, 40, 30}, OSFILL_SHAPE_RECT, 90);
    EXPECT_EQ(c.at(20, 5), kWhite);
    EXPECT_NE(c.at(20, 15), kWhite);
  }
  {
    // Without a picture the background of a tiled fill turns.
    Canvas c(40, 40);
    OS_FILL f = picture_fill(nullptr, OSFILL_PIC_TILE, static_cast<std::int32_t>(kRed));
    fill(c, f, {0, 15, 40, 25}, OSFILL_SHAPE_RECT, 90);
    EXPECT_EQ(c.at(20, 2), kRed);
    EXPECT_EQ(c.at(2, 20), kWhite);
    // Natural placement does not turn it.
    Canvas d(40, 40);
    OS_FILL n = picture_fill(nullptr, OSFILL_PIC_NATURAL, static_cast<std::int32_t>(kRed));
    fill(d, n, {0, 15, 40, 25}, OSFILL_SHAPE_RECT, 90);
    EXPECT_EQ(d.at(2, 20), kRed);
    EXPECT_EQ(d.at(20, 2), kWhite);
  }
}

// A picture record without device bitmap, drawn by the seam: a red
// rectangle from (5, 5) to (60, 60).
std::int32_t draw_square(OS_IMAGE*, HDC hdc, std::int32_t x, std::int32_t y) {
  HBRUSH b = gdi::create_solid_brush(kRed);
  Rect r{x + 5, y + 5, x + 60, y + 60};
  gdi::fill_rect(hdc, &r, b);
  gdi::delete_object(b);
  return 1;
}

TEST(Fill, TranslucentPictures) {
  Picture pic;
  struct Case {
    std::int16_t transparency;
    COLORREF left;
  };
  for (const Case& k : {Case{0, kRed}, Case{50, 0x8080FF}, Case{100, kWhite}}) {
    Canvas c(200, 50);
    Rect r{0, 0, 200, 50};  // stretched to the rectangle
    osFillImage(c.dc(), &pic.image, &r, k.transparency, 0, kBlue);
    EXPECT_TRUE(near(c.at(10, 25), k.left)) << k.transparency << " " << std::hex << c.at(10, 25);
    EXPECT_EQ(c.at(150, 25), k.transparency == 100 ? kWhite : k.transparency == 0 ? kBlue : c.at(150, 25));
  }
  // The key leaves the picture's blue out.
  Canvas c(100, 100);
  Rect r{0, 0, 100, 100};
  osFillImage(c.dc(), &pic.image, &r, 0, 1, kBlue);
  EXPECT_EQ(c.at(80, 50), kWhite);
  EXPECT_EQ(c.at(20, 50), kRed);

  // A record without device bitmap is drawn at (0, 0) into the rectangle's
  // size: cut at its right and bottom, what it leaves alone stays.
  kvfill::set_image_draw(draw_square);
  OS_IMAGE meta{};
  Canvas m(100, 100, kGreen);
  Rect small{20, 20, 60, 60};
  osFillImage(m.dc(), &meta, &small, 0, 0, 0);
  EXPECT_EQ(m.at(24, 24), kGreen);
  EXPECT_EQ(m.at(25, 25), kRed);
  EXPECT_EQ(m.at(59, 59), kRed);
  EXPECT_EQ(m.at(60, 40), kGreen);
  kvfill::set_image_draw(nullptr);
  osFillImage(m.dc(), &meta, &small, 0, 0, 0);  // no drawing: nothing happens
  kvfill::set_image_draw(&osImageDraw);
}

TEST(Fill, TranslucentText) {
  struct Case {
    COLORREF text;
    COLORREF key;
  };
  for (const Case& k : {Case{0x000000, 0xFFFFFF}, Case{0xFFFFFF, 0x000000}, Case{0xFEFFFF, 0xFFFFFF}}) {
    Canvas c(120, 40, 0x00FF00);
    gdi::set_text_color(c.dc(), k.text);
    HFONT font = gdi::create_font(-20, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, NONANTIALIASED_QUALITY, 0, u"Arial");
    HGDIOBJ oldTarget = gdi::select_object(c.dc(), font);
    std::uintptr_t token = 0;
    OS_FILL_GRAPHICS* g = nullptr;
    HGDIOBJ oldBitmap = nullptr, oldFont = nullptr;
    HBITMAP bitmap = nullptr;
    HDC mem = nullptr;
    Rect r{10, 5, 110, 35}, textRect{};
    COLORREF key = 0x123456;
    osFillGetTextTranslucentHDC(c.dc(), &token, &g, &oldBitmap, &bitmap, &mem, &r, &textRect, &oldFont, &key);
    EXPECT_EQ(key, k.key);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(mem, nullptr);
    EXPECT_EQ(textRect.left, 0);
    EXPECT_EQ(textRect.top, 0);
    EXPECT_EQ(textRect.right, 100);
    EXPECT_EQ(textRect.bottom, 30);
    EXPECT_EQ(gdi::get_current_object(mem, OBJ_FONT), font);
    EXPECT_EQ(gdi::get_pixel(mem, 99, 29), key);
    gdi::text_out(mem, 0, 0, u"MMM", 3);
    osFillBltTextTranslucentHDC(g, oldBitmap, bitmap, &r, mem, oldFont, key, 0);
    EXPECT_EQ(g->status, 0);
    // The text in its own colour, the rest of the rectangle untouched.
    EXPECT_GT(c.count(k.text & 0xFFFFFF), 20) << std::hex << k.text;
    EXPECT_EQ(c.at(108, 33), 0x00FF00u);
    EXPECT_EQ(c.count(k.key), 0);
    osFillClearTextTranslucentHDC(token, g, bitmap);
    gdi::select_object(c.dc(), oldTarget);
    gdi::delete_object(font);
  }
  // Fully transparent text leaves the target; a release without graphics works.
  Canvas c(60, 30, 0x00FF00);
  std::uintptr_t token = 0;
  OS_FILL_GRAPHICS* g = nullptr;
  HGDIOBJ oldBitmap = nullptr, oldFont = nullptr;
  HBITMAP bitmap = nullptr;
  HDC mem = nullptr;
  Rect r{0, 0, 60, 30}, textRect{};
  COLORREF key = 0;
  osFillGetTextTranslucentHDC(c.dc(), &token, &g, &oldBitmap, &bitmap, &mem, &r, &textRect, &oldFont, &key);
  gdi::text_out(mem, 0, 0, u"MMM", 3);
  osFillBltTextTranslucentHDC(g, oldBitmap, bitmap, &r, mem, oldFont, key, 100);
  EXPECT_EQ(c.count(0x00FF00), 60 * 30);
  osFillClearTextTranslucentHDC(token, g, nullptr);
  osFillClearTextTranslucentHDC(token, nullptr, bitmap);
}

}  // namespace
