// Drawing and printing records, transparency, the disabled look, the
// check-box and tree-state bitmaps, and edges, checked pixel by pixel.
#include <algorithm>
#include <set>
#include <utility>

#include "base/image/image_internal.h"
#include "base/image/resources.h"
#include "base/image/test_support.h"
#include "platform/gdi/devcaps.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/metafile.h"
#include "platform/res/resources.h"

namespace kvshared::image::testing {
namespace {

using kvp::rgb;
using kvp::gdi::test_support::Canvas;

constexpr kvp::COLORREF kRed = rgb(255, 0, 0), kGreen = rgb(0, 255, 0), kBlue = rgb(0, 0, 255);
constexpr kvp::COLORREF kWhite = rgb(255, 255, 255), kBlack = rgb(0, 0, 0);

// A 4 x 2 BMP: top row red, blue, red, white; bottom row white, red, blue, red.
Bytes small_bmp(int bits) {
  // The rows have no left-right or top-bottom symmetry, so a flipped or shifted drawing gives a
  // different text in picture().
  const kvp::COLORREF rows[2][4] = {{kRed, kBlue, kRed, kWhite}, {kWhite, kRed, kBlue, kRed}};
  const std::uint32_t colours = bits == 8 ? 4 : 0;
  // A BMP row is padded to a multiple of four bytes. Four pixels take 4 bytes at 8 bits and 12 at
  // 24 bits, so neither depth needs padding.
  const std::uint32_t stride = bits == 8 ? 4 : 12;
  // The file header takes 14 bytes and the info header 40, then come the table entries of four
  // bytes. Pixels start at 70 for 8 bits and at 54 for 24 bits, and both files come to 78 bytes.
  const std::uint32_t offset = 14 + 40 + colours * 4;
  Bytes b(offset + stride * 2, 0);
  b[0] = 'B';
  b[1] = 'M';
  wr32(b, 2, static_cast<std::uint32_t>(b.size()));
  wr32(b, 10, offset);
  wr32(b, 14, 40);
  wr32(b, 18, 4);
  wr32(b, 22, 2);
  b[26] = 1;
  b[28] = static_cast<std::uint8_t>(bits);
  wr32(b, 46, colours);
  // Entry 0 is red, 1 blue and 2 white. Green is in the table but no pixel uses it, so green on a
  // canvas is background showing through.
  const kvp::COLORREF table[4] = {kRed, kBlue, kWhite, kGreen};
  for (std::uint32_t i = 0; i < colours; ++i) {
    b[54 + i * 4] = kvp::get_b(table[i]);
    b[55 + i * 4] = kvp::get_g(table[i]);
    b[56 + i * 4] = kvp::get_r(table[i]);
  }
  for (int y = 0; y < 2; ++y) {
    // BMP rows are stored bottom up: the top row, y = 0, goes one stride after offset and the
    // bottom row right at it.
    std::uint8_t* row = b.data() + offset + (1 - y) * stride;
    for (int x = 0; x < 4; ++x) {
      const kvp::COLORREF c = rows[y][x];
      if (bits == 8) {
        // The rows hold just red, blue and white, so whatever is neither red nor blue is white,
        // entry 2.
        row[x] = static_cast<std::uint8_t>(c == kRed ? 0 : c == kBlue ? 1 : 2);
      } else {
        row[x * 3] = kvp::get_b(c);
        row[x * 3 + 1] = kvp::get_g(c);
        row[x * 3 + 2] = kvp::get_r(c);
      }
    }
  }
  return b;
}

class DrawTest : public ImageTest {
 protected:
  // Loads small_bmp from memory at its natural size with the given key colour. A failed load is
  // reported here but still returned, so a test asserts the pointer before using it and later
  // passes it to osImageDestroy.
  OS_IMAGE* record(int bits, std::uint32_t flags, kvp::COLORREF colour) {
    const Bytes b = small_bmp(bits);
    OS_IMAGE_PARMS p = parms("", flags | OSIMG_NATURAL_SIZE);
    p.colour = colour;
    OS_IMAGE* image = osImageCreateMemory(&p, b.data(), static_cast<std::uint32_t>(b.size()));
    EXPECT_NE(image, nullptr);
    return image;
  }
  // The canvas as text: R, B, W, G, K (black) or ? per pixel, rows joined by "/".
  static std::string picture(const Canvas& c, int w = 4, int h = 2) {
    std::string s;
    for (int y = 0; y < h; ++y) {
      if (y) s += '/';
      for (int x = 0; x < w; ++x) {
        const kvp::COLORREF v = c.at(x, y);
        s += v == kRed ? 'R' : v == kBlue ? 'B' : v == kWhite ? 'W' : v == kGreen ? 'G' : v == kBlack ? 'K' : '?';
      }
    }
    return s;
  }
  // Finds the text anywhere within a display-list entry. The list has to be switched on for the DC
  // before the drawing that is to be looked up.
  static bool logged(kvp::HDC dc, const std::string& line) {
    for (const std::string& l : kvp::gdi::display_list(dc)) {
      if (l.find(line) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(DrawTest, TransparencyOnScreen) {
  OS_IMAGE* image = record(8, OSIMG_TRANSPARENT, kRed);
  ASSERT_NE(image, nullptr);
  {
    // The device keys the colour itself.
    Canvas c(4, 2);
    c.clear(kGreen);
    // This capability selects the first of the two drawing paths; the next block leaves it out and
    // must reach the same picture.
    kvp::gdi::set_device_caps(c.dc(), kvp::CAPS1, kvp::C1_TRANSPARENT);
    kvp::gdi::set_display_list(c.dc(), true);
    EXPECT_EQ(osImageDraw(image, c.dc(), 0, 0), 1);
    // With red keyed out of RBRW/WRBR, the green canvas shows in its place: GBGW/WGBG.
    EXPECT_EQ(picture(c), "GBGW/WGBG");
    EXPECT_TRUE(logged(c.dc(), "SetBkMode 3"));
    // The keyed background mode must not outlast the call, or the caller's later drawing on this
    // DC would be keyed as well.
    EXPECT_EQ(kvp::gdi::get_bk_mode(c.dc()), kvp::OPAQUE);
    kvp::gdi::clear_device_caps(c.dc());
  }
  {
    // Without it, through masks; the record's bitmap is left as it was.
    Canvas c(4, 2);
    c.clear(kGreen);
    kvp::gdi::set_display_list(c.dc(), true);
    // Masking is usually done by blitting over the source, so the pixels are compared before and
    // after to show that the record can be drawn again.
    const Bytes before = rgb_of(image->bitmap);
    EXPECT_EQ(osImageDraw(image, c.dc(), 0, 0), 1);
    EXPECT_EQ(picture(c), "GBGW/WGBG");
    EXPECT_FALSE(logged(c.dc(), "SetBkMode 3"));
    EXPECT_EQ(rgb_of(image->bitmap), before);
  }
  {
    // Scaled to the display size first.
    Canvas c(8, 4);
    c.clear(kGreen);
    // Only the display size changes; the bitmap stays 4 x 2. Each pixel becomes a 2 x 2 block, so
    // the row GBGW turns into GGBBGGWW, twice.
    image->width = 8;
    image->height = 4;
    osImageDraw(image, c.dc(), 0, 0);
    EXPECT_EQ(picture(c, 8, 4), "GGBBGGWW/GGBBGGWW/WWGGBBGG/WWGGBBGG");
  }
  osImageDestroy(image);

  // osDrawTransparentBitmap on its own leaves its source unchanged.
  Canvas src(4, 2), dst(6, 3);
  dst.clear(kGreen);
  src.clear(kRed);
  kvp::gdi::set_pixel(src.dc(), 1, 0, kBlue);
  const Bytes before = rgb_of(src.bitmap());
  kvp::HDC mem = kvp::gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP copy = kvp::gdi::create_bitmap(4, 2, 1, 32, nullptr);
  kvp::HGDIOBJ old = kvp::gdi::select_object(mem, copy);
  kvp::gdi::bit_blt(mem, 0, 0, 4, 2, src.dc(), 0, 0, kvp::SRCCOPY);
  // A bitmap can be selected into one DC at a time, so the copy is taken out of this one before
  // osDrawTransparentBitmap has to select it.
  kvp::gdi::select_object(mem, old);
  kvp::gdi::delete_dc(mem);
  osDrawTransparentBitmap(dst.dc(), copy, 1, 1, kRed);
  // The one blue pixel, (1, 0) in the source, lands at (1 + 1, 1 + 0) = (2, 1); the red around it
  // is keyed out.
  EXPECT_EQ(picture(dst, 6, 3), "GGGGGG/GGBGGG/GGGGGG");
  EXPECT_EQ(rgb_of(copy), before);
  kvp::gdi::delete_object(copy);
}

TEST_F(DrawTest, ColourFieldWithoutTheFlagAndPrinting) {
  // Opaque on screen, colour-keyed in print.
  OS_IMAGE* image = record(8, 0, kRed);
  ASSERT_NE(image, nullptr);
  Canvas screen(4, 2), printer(4, 2);
  EXPECT_EQ(osImageDraw(image, screen.dc(), 0, 0), 1);
  EXPECT_EQ(picture(screen), "RBRW/WRBR");
  printer.clear(kGreen);
  EXPECT_EQ(osImagePrint(image, printer.dc(), 0, 0), 1);
  EXPECT_EQ(picture(printer), "GBGW/WGBG");

  // A monochrome printer: the two-pass mask for 8 bits ...
  Canvas mono(4, 2);
  mono.clear(kGreen);
  // These two capabilities make an ordinary colour canvas report itself as monochrome. Its pixels
  // still keep full colour, so the result can be read back as usual.
  kvp::gdi::set_device_caps(mono.dc(), kvp::BITSPIXEL, 1);
  kvp::gdi::set_device_caps(mono.dc(), kvp::NUMCOLORS, 2);
  kvp::gdi::set_display_list(mono.dc(), true);
  EXPECT_EQ(osImagePrint(image, mono.dc(), 0, 0), 1);
  EXPECT_EQ(picture(mono), "GBGW/WGBG");
  EXPECT_TRUE(logged(mono.dc(), "StretchDIBits"));
  // The colour table follows the 40-byte header, with entries in the order blue, green, red. For
  // entry 0, red, byte 2 must again be 255 and byte 0 must be 0.
  const auto* table = reinterpret_cast<const std::uint8_t*>(image->header) + 40;
  EXPECT_EQ(table[2], 255) << "the colour table is put back";
  EXPECT_EQ(table[0], 0);
  osImageDestroy(image);

  // ... and opaque for 24 bits, which has no table to mask with.
  image = record(24, 0, kRed);
  ASSERT_NE(image, nullptr);
  // The canvas still reports one bit per pixel here; its capabilities are cleared only after this
  // print.
  mono.clear(kGreen);
  EXPECT_EQ(osImagePrint(image, mono.dc(), 0, 0), 1);
  EXPECT_EQ(picture(mono), "RBRW/WRBR");
  osImageDestroy(image);
  kvp::gdi::clear_device_caps(mono.dc());

  // No device-independent data: nothing printed.
  image = record(8, OSIMG_DISCARD_DIB, kRed);
  ASSERT_NE(image, nullptr);
  printer.clear(kGreen);
  EXPECT_EQ(osImagePrint(image, printer.dc(), 0, 0), 0);
  EXPECT_EQ(picture(printer), "GGGG/GGGG");
  osImageDestroy(image);
}

TEST_F(DrawTest, EnhancedMetafileRecordPlaysIntoItsRectangleWithClipping) {
  // A metafile frame is given in hundredths of a millimetre, so 2540 is one inch each way.
  const kvp::gdi::Rect frame{0, 0, 2540, 2540};
  kvp::HDC rec = kvp::gdi::create_enh_meta_file(nullptr, u"C:\\box.emf", &frame, nullptr);
  kvp::HBRUSH black = kvp::gdi::get_stock_object(kvp::BLACK_BRUSH);
  const kvp::gdi::Rect all{-20, -20, 120, 120};  // beyond the frame: clipped away
  kvp::gdi::fill_rect(rec, &all, black);
  // Closing the recording DC finishes the file; deleting the handle it returns frees only that
  // handle, and the file stays for load().
  kvp::gdi::delete_enh_meta_file(kvp::gdi::close_enh_meta_file(rec));
  OS_IMAGE* image = load("box.emf", 0);
  ASSERT_NE(image, nullptr);
  image->width = 200;
  image->height = 100;
  Canvas c(400, 200);
  // The result is 0 even though the metafile is drawn, so the pixels below are what proves the
  // drawing.
  EXPECT_EQ(osImageDraw(image, c.dc(), 100, 50), 0);
  // The bounds start inside out, so the first pixel that isn't white sets all four, and a blank
  // canvas fails the checks. Right and bottom are exclusive: 100 + 200 = 300 and 50 + 100 = 150.
  int left = 400, top = 200, right = -1, bottom = -1;
  const kvp::gdi::Pixels px = c.pixels();
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 400; ++x) {
      if (px.at(x, y) != 0xFFFFFF) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
  }
  EXPECT_EQ(left, 100);
  EXPECT_EQ(top, 50);
  EXPECT_EQ(right, 300);
  EXPECT_EQ(bottom, 150);
  // get_clip_rgn needs an existing region to fill; its result 0 means that the DC has no clip
  // region.
  kvp::HRGN r = kvp::gdi::create_rect_rgn(0, 0, 0, 0);
  EXPECT_EQ(kvp::gdi::get_clip_rgn(c.dc(), r), 0) << "no clipping before, none after";
  kvp::gdi::delete_object(r);
  EXPECT_EQ(osImagePrint(image, c.dc(), 0, 0), 0);
  osImageDestroy(image);
}

TEST_F(DrawTest, DisabledLookIsAtMostSixteenGreys) {
  Canvas c(64, 8);
  // Red rises from 0 to 252 and blue falls from 255 to 3 across the canvas, while green rises from
  // 0 to 224 downwards: 512 different colours for the conversion to reduce.
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 8; ++y) {
      kvp::gdi::set_pixel(c.dc(), x, y,
                          rgb(static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 32),
                              static_cast<std::uint8_t>(255 - x * 4)));
    }
  }
  osDisableSrcImage(ctx, nullptr, c.dc(), 0, 0, 64, 8);
  std::set<kvp::COLORREF> seen;
  for (int x = 0; x < 64; ++x) {
    for (int y = 0; y < 8; ++y) {
      const kvp::COLORREF v = c.at(x, y);
      ASSERT_TRUE(kvp::get_r(v) == kvp::get_g(v) && kvp::get_g(v) == kvp::get_b(v)) << std::hex << v;
      EXPECT_GE(kvp::get_r(v), 90);
      EXPECT_LE(kvp::get_r(v), 240);
      seen.insert(v);
    }
  }
  EXPECT_LE(seen.size(), 16u);
  // Without this check, one flat grey over the whole area would pass all the others.
  EXPECT_GT(seen.size(), 1u);

  // A monochrome device: two greys at most.
  Canvas mono(16, 4);
  for (int x = 0; x < 16; ++x) {
    const kvp::COLORREF v = x < 8 ? kBlack : kWhite;
    for (int y = 0; y < 4; ++y) kvp::gdi::set_pixel(mono.dc(), x, y, v);
  }
  // At one bit per pixel the two ends of the grey range are what is left: black becomes 90 and
  // white 240.
  kvp::gdi::set_device_caps(mono.dc(), kvp::BITSPIXEL, 1);
  osDisableSrcImage(ctx, nullptr, mono.dc(), 0, 0, 16, 4);
  EXPECT_EQ(mono.at(0, 0), rgb(90, 90, 90));
  EXPECT_EQ(mono.at(15, 3), rgb(240, 240, 240));
  kvp::gdi::clear_device_caps(mono.dc());
}

TEST_F(DrawTest, CheckBoxCellsAndTreeStateBitmaps) {
  kvp::HBITMAP grid = kvp::gdi::load_bitmap(nullptr, kvp::gdi::make_int_resource(kvp::OBM_CHECKBOXES));
  ASSERT_NE(grid, nullptr);
  kvp::gdi::Pixels g;
  ASSERT_TRUE(kvp::gdi::read_bitmap_pixels(grid, &g));
  // The platform's grid has four columns and three rows of cells.
  const int cw = g.width / 4, ch = g.height / 3;
  // The high word is the column and the low word the row, both from 0, so 0x00010002 is column 1,
  // row 2. The loop below therefore compares with the grid from (cw, 2 * ch) on.
  kvp::HBITMAP cell = osLoadCheckBoxBitmap(0x00010002, kWhite, 0);
  ASSERT_NE(cell, nullptr);
  kvp::gdi::Pixels p;
  ASSERT_TRUE(kvp::gdi::read_bitmap_pixels(cell, &p));
  ASSERT_EQ(p.width, cw);
  ASSERT_EQ(p.height, ch);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) ASSERT_EQ(p.at(x, y), g.at(cw + x, 2 * ch + y)) << x << "," << y;
  }
  kvp::gdi::delete_object(cell);
  kvp::gdi::delete_object(grid);
  std::int16_t h = 0, w = 0;
  // The height comes first, then the width.
  osLoadCheckBoxBitmapSize(&h, &w);
  EXPECT_EQ(h, ch);
  EXPECT_EQ(w, cw);
  // Either pointer may be null; the call must simply return.
  osLoadCheckBoxBitmapSize(nullptr, nullptr);

  // The platform reports NT 6.1: the shaded boxes.
  for (auto [plus, id] : {std::pair{1, kTreePlusShaded}, std::pair{0, kTreeMinusShaded}}) {
    kvp::HBITMAP got = osLoadRPTreeStateBitmap(plus);
    kvp::HBITMAP want = kvp::gdi::load_bitmap(resource_module(), kvp::gdi::make_int_resource(id));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(rgb_of(got), rgb_of(want));
    kvp::gdi::delete_object(got);
    kvp::gdi::delete_object(want);
  }
  kvp::HBITMAP plus = kvp::gdi::load_bitmap(resource_module(), kvp::gdi::make_int_resource(kTreePlusClassic));
  kvp::HBITMAP minus = kvp::gdi::load_bitmap(resource_module(), kvp::gdi::make_int_resource(kTreeMinusClassic));
  kvp::gdi::Pixels pp, mp;
  ASSERT_TRUE(kvp::gdi::read_bitmap_pixels(plus, &pp));
  ASSERT_TRUE(kvp::gdi::read_bitmap_pixels(minus, &mp));
  EXPECT_EQ(pp.width, 9);
  // Column 4 is the middle of the nine. At (4, 2), above the bar, only the plus is black; (2, 4)
  // lies on the minus's bar.
  EXPECT_EQ(pp.at(4, 2), 0u) << "the plus's upright";
  EXPECT_EQ(mp.at(4, 2), 0xFFFFFFu);
  EXPECT_EQ(mp.at(2, 4), 0u);
  kvp::gdi::delete_object(plus);
  kvp::gdi::delete_object(minus);

  // kvshared's own grid: 56 x 39, 16 colours, cells of 14 x 13.
  std::size_t size = 0;
  // Type 2 is the bitmap resource type. Such a resource has no file header, so the info header
  // starts at byte 0, with width at 4, height at 8 and bits per pixel at 14.
  const auto* dib =
      static_cast<const std::uint8_t*>(kvp::res::find_binary(resource_module(), 2, kCheckBoxBitmap, &size));
  ASSERT_NE(dib, nullptr);
  const Bytes head(dib, dib + 40);
  EXPECT_EQ(rd32(head, 4), 56u);
  EXPECT_EQ(rd32(head, 8), 39u);
  EXPECT_EQ(head[14], 4);
  kvp::HBITMAP own = kvp::gdi::load_bitmap(resource_module(), kvp::gdi::make_int_resource(kCheckBoxBitmap));
  kvp::gdi::Pixels op;
  ASSERT_TRUE(kvp::gdi::read_bitmap_pixels(own, &op));
  // x = 19 is the sixth pixel of column 1, whose cell starts at 14; the next check looks at the
  // same spot in column 0.
  EXPECT_EQ(op.at(14 + 5, 7), 0u) << "the check mark of column 1";
  EXPECT_EQ(op.at(5, 7), 0xFFFFFFu) << "column 0 is empty";
  kvp::gdi::delete_object(own);
}

TEST_F(DrawTest, PictureSizeStretches) {
  OS_IMAGE* image = record(24, 0, 0);
  ASSERT_NE(image, nullptr);
  // The stretched bitmap is a new one that the test deletes itself; the record keeps its own.
  kvp::HBITMAP big = osPictureSize(hdc, image->bitmap, 8, 4);
  ASSERT_NE(big, nullptr);
  Canvas c(8, 4);
  osPictureDraw(c.dc(), big, 0, 0, 8, 4);
  EXPECT_EQ(picture(c, 8, 4), "RRBBRRWW/RRBBRRWW/WWRRBBRR/WWRRBBRR");
  kvp::gdi::delete_object(big);
  EXPECT_EQ(osPictureSize(hdc, nullptr, 8, 4), nullptr);
  osImageDestroy(image);
}

TEST_F(DrawTest, EdgesAndFills) {
  // System colours 15 face, 16 shadow, 20 highlight, 21 dark shadow (black), 22 light; white is '.'.
  auto code = [](kvp::COLORREF v) {
    const std::pair<int, char> names[] = {{20, 'H'}, {21, 'D'}, {22, 'L'}, {16, 'S'}, {15, 'F'}};
    // White is tested before the system colours, since one of them may be white too; the first
    // match in the table decides between equal ones.
    if (v == kWhite) return '.';
    for (auto [i, c] : names) {
      if (v == osGetSysColor(i)) return c;
    }
    return v == kBlue ? 'B' : '?';
  };
  struct Case {
    const char* what;
    int kind;  // 0 flat edge, 1 three-dimensional edge, 2 middle
    // For kind 0, a is the colour; for kind 1 it holds the edge bits. In every kind b is the
    // flags.
    std::uint32_t a, b;
    std::vector<std::string> rows;
  };
  // In the raised and sunken case the outer edge is light at the left and top and dark at the
  // right and bottom, the inner one the reverse. The corners at top right and bottom left take the
  // right and bottom colour, hence LLLLD in the first row.
  const Case cases[] = {
      {"right side alone", 0, kBlue, OSDRAW_RIGHT, {"....B", "....B", "....B", "....B", "....B"}},
      {"all four sides", 0, kBlue, 0xF, {"BBBBB", "B...B", "B...B", "B...B", "BBBBB"}},
      {"left and top", 0, kBlue, OSDRAW_LEFT | OSDRAW_TOP, {"BBBBB", "B....", "B....", "B....", "B...."}},
      {"raised outer, sunken inner", 1, 0x1 | 0x8, 0xF, {"LLLLD", "LDDLD", "LD.LD", "LLLLD", "DDDDD"}},
      {"middle, white, inset 2", 2, 0, OSDRAW_WHITE | 0xF, {"DDDDD", "DDDDD", "DD.DD", "DDDDD", "DDDDD"}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.what);
    Canvas c(5, 5);
    // The middle is filled white, which would not show on an untouched white canvas. Inset by 2 on
    // each side, 5 x 5 leaves just the pixel (2, 2).
    if (t.kind == 2) c.clear(kBlack);
    const kvp::gdi::Rect r{0, 0, 5, 5};
    kvp::HGDIOBJ brush = kvp::gdi::get_current_object(c.dc(), kvp::OBJ_BRUSH);
    kvp::HGDIOBJ pen = kvp::gdi::get_current_object(c.dc(), kvp::OBJ_PEN);
    if (t.kind == 0) osDrawEdge2D(c.dc(), &r, t.a, t.b);
    if (t.kind == 1) osDrawEdge3D(c.dc(), &r, t.a, t.b);
    if (t.kind == 2) osDrawMiddle(c.dc(), &r, 0, t.b, 2);
    for (int y = 0; y < 5; ++y) {
      std::string row;
      for (int x = 0; x < 5; ++x) row += code(c.at(x, y));
      EXPECT_EQ(row, t.rows[y]) << "row " << y;
    }
    // The drawing must put back the objects it found selected, as a DC left holding a deleted pen
    // or brush would spoil later drawing.
    EXPECT_EQ(kvp::gdi::get_current_object(c.dc(), kvp::OBJ_BRUSH), brush);
    EXPECT_EQ(kvp::gdi::get_current_object(c.dc(), kvp::OBJ_PEN), pen);
  }
}

}  // namespace
}  // namespace kvshared::image::testing
