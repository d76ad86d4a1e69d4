// Objects, memory DCs, pixel rules, raster operations, clipping, mapping,
// DIBs and blits.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/rectset.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/vector.h"

using namespace kvp;
using namespace kvp::gdi;
using namespace kvp::gdi::test_support;

namespace {

// Selects an object it takes over for the length of a scope. The destructor puts the old object
// back before deleting its own, so what it deletes is no longer in use by the DC. Declare it after
// the canvas it draws on: locals are destroyed in reverse order, so the DC is still alive when the
// destructor runs.
struct Selected {
  Selected(HDC dc, HGDIOBJ o) : dc_(dc), o_(o), old_(select_object(dc, o)) {}
  ~Selected() {
    select_object(dc_, old_);
    delete_object(o_);
  }
  HDC dc_;
  HGDIOBJ o_;
  HGDIOBJ old_;
};

}  // namespace

// ---- Pixel rules ------------------------------------------------------------------------------

TEST(GdiPixels, ShapesFollowThePlatformRules) {
  // One picture and one row of it to check. The drawing functions are lambdas without captures,
  // which is why they convert to a plain function pointer and take all they need from the DC.
  struct Case {
    const char* name;
    void (*draw)(HDC);
    int y;
    const char* row;
  };
  // The first three cases draw the same box and read different rows of it. Row 1 is the top edge,
  // row 3 shows two side edges with a blank interior, so the default brush leaves no black, and
  // row 5 lies just past the last row drawn.
  const Case cases[] = {
      // The outline and fill cover x 1..4; the right and bottom edges are left out.
      {"rectangle top", [](HDC dc) { rectangle(dc, 1, 1, 5, 5); }, 1, ".####..."},
      {"rectangle side", [](HDC dc) { rectangle(dc, 1, 1, 5, 5); }, 3, ".#..#..."},
      {"rectangle below", [](HDC dc) { rectangle(dc, 1, 1, 5, 5); }, 5, "........"},
      // A line leaves out its last pixel.
      {"line", [](HDC dc) { move_to_ex(dc, 0, 0, nullptr); line_to(dc, 4, 0); }, 0, "####...."},
      {"line back", [](HDC dc) { move_to_ex(dc, 4, 0, nullptr); line_to(dc, 0, 0); }, 0, ".####..."},
      // Without a pen the fill is one pixel smaller.
      {"null pen",
       [](HDC dc) {
         HGDIOBJ p = select_object(dc, get_stock_object(NULL_PEN));
         HGDIOBJ b = select_object(dc, get_stock_object(BLACK_BRUSH));
         rectangle(dc, 1, 1, 5, 5);
         select_object(dc, p);
         select_object(dc, b);
       },
       1, ".###...."},
      {"fill rect",
       [](HDC dc) {
         // The right and bottom of the Rect are exclusive here too: left 2 and right 6 give x 2 to
         // 5, and bottom 2 makes row 1 the last one filled.
         Rect r{2, 0, 6, 2};
         fill_rect(dc, &r, static_cast<HBRUSH>(get_stock_object(BLACK_BRUSH)));
       },
       1, "..####.."},
      {"polygon",
       [](HDC dc) {
         HGDIOBJ b = select_object(dc, get_stock_object(BLACK_BRUSH));
         // These are the corners given to rectangle above, but the polygon's outline passes
         // through its vertices, so x = 5 is black and the row has five pixels instead of four.
         // The edge from the last point back to the first is drawn without repeating a point.
         const Point pts[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
         polygon(dc, pts, 4);
         select_object(dc, b);
       },
       3, ".#####.."},
  };
  for (const Case& c : cases) {
    // A new canvas for each case, so no shape can lend its pixels to the next one's row.
    Canvas canvas(8, 8);
    c.draw(canvas.dc());
    EXPECT_EQ(canvas.row(c.y), c.row) << c.name;
  }
}

TEST(GdiPixels, LinesMatchTheStepwiseAlgorithmWhereverTheyStart) {
  // Lines whose ends lie off the surface give the same pixels on it as a
  // walk of every step from their start.
  std::mt19937 rng(5);
  // The surface is 40 x 40, so this range yields lines that start outside, end outside, cross the
  // whole surface or miss it.
  std::uniform_int_distribution<int> coord(-60, 100);
  for (int k = 0; k < 300; ++k) {
    const int x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    Canvas c(40, 40);
    move_to_ex(c.dc(), x0, y0, nullptr);
    line_to(c.dc(), x1, y1);
    Canvas want(40, 40);
    // sx and sy are the step directions and dx and dy the lengths. When both ends are equal, both
    // lengths are 0, the loop below does not run and the expected picture stays blank, in keeping
    // with the rule that a line leaves out its last pixel.
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int x = x0, y = y0;
    if (dx >= dy) {
      // err tells which side of the pixel centre the true line passes. From (0,0) to (4,2), dx is
      // 4, dy is 2 and err starts at 0; the walk sets (0,0), (1,0), (2,1), (3,1) and stops before
      // the end point.
      int err = 2 * dy - dx;
      for (int i = 0; i < dx; ++i) {
        set_pixel_v(want.dc(), x, y, kBlack);
        // On an exact tie the minor step is taken at once only when walking towards smaller x.
        // That makes both directions agree on the pixels between the ends: (4,2) to (0,0) sets
        // (4,2), (3,1), (2,1), (1,0), sharing (1,0), (2,1) and (3,1) with the forward walk.
        if (err > 0 || (err == 0 && sx < 0)) {
          y += sy;
          err -= 2 * dx;
        }
        err += 2 * dy;
        x += sx;
      }
    } else {
      // The same walk with the axes exchanged, for lines steeper than 45 degrees. Exact diagonals
      // take the branch above, and the tie now depends on the direction of y.
      int err = 2 * dx - dy;
      for (int i = 0; i < dy; ++i) {
        set_pixel_v(want.dc(), x, y, kBlack);
        if (err > 0 || (err == 0 && sy < 0)) {
          x += sx;
          err -= 2 * dy;
        }
        err += 2 * dx;
        y += sy;
      }
    }
    ASSERT_TRUE(same_pixels(c.pixels(), want.pixels())) << x0 << "," << y0 << " to " << x1 << "," << y1;
  }
  // A line millions of pixels long is drawn by its visible part only.
  Canvas far(20, 20);
  // The line enters the surface 100 million pixels after its start, so stepping there one pixel at
  // a time would make this test take very long.
  move_to_ex(far.dc(), -100000000, 10, nullptr);
  line_to(far.dc(), 100000000, 10);
  EXPECT_EQ(far.row(10), std::string(20, '#'));
}

TEST(GdiPixels, EllipseStaysInsideItsBox) {
  Canvas c(20, 20);
  HGDIOBJ b = select_object(c.dc(), get_stock_object(BLACK_BRUSH));
  ellipse(c.dc(), 2, 3, 12, 17);
  select_object(c.dc(), b);
  Pixels p = c.pixels();
  // The starting values lie outside the 20 x 20 surface, so the checks below fail if nothing at
  // all was drawn.
  int minX = 99, maxX = -1, minY = 99, maxY = -1;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      // Any pixel that is not white counts, outline or fill. The box 2, 3, 12, 17 has exclusive
      // right and bottom edges, so the extremes must be x 2 to 11 and y 3 to 16.
      if (p.at(x, y) != 0xFFFFFF) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
      }
    }
  }
  EXPECT_EQ(minX, 2);
  EXPECT_EQ(maxX, 11);
  EXPECT_EQ(minY, 3);
  EXPECT_EQ(maxY, 16);
  EXPECT_EQ(c.at(7, 10), kBlack);  // filled
}

TEST(GdiPixels, DottedPenIsNotSolidAndFillsGapsWhenOpaque) {
  Canvas c(40, 2);
  {
    // One pen draws both rows, so the difference between them comes from the background mode
    // alone.
    Selected pen(c.dc(), create_pen(PS_DOT, 1, kBlack));
    set_bk_mode(c.dc(), TRANSPARENT);
    move_to_ex(c.dc(), 0, 0, nullptr);
    line_to(c.dc(), 30, 0);
    set_bk_mode(c.dc(), OPAQUE);
    // The background must not be white here, or a filled gap would look the same as a blank pixel
    // in the row string.
    set_bk_color(c.dc(), rgb(255, 0, 0));
    move_to_ex(c.dc(), 0, 1, nullptr);
    line_to(c.dc(), 30, 1);
  }
  // Cut to 30 columns because the line ends before x = 30 and the rest of the 40 stays blank; with
  // it, the search for '.' would always succeed.
  const std::string top = c.row(0).substr(0, 30);
  EXPECT_NE(top.find('#'), std::string::npos);
  EXPECT_NE(top.find('.'), std::string::npos);
  EXPECT_EQ(c.row(1).substr(0, 30).find('.'), std::string::npos);  // the gaps took the background colour
}

TEST(GdiPixels, HatchesAlignToTheBrushOrigin) {
  for (int org : {0, 3}) {
    Canvas c(16, 4);
    // The origin has to be set before the fill. Vertical hatch lines repeat every 8 pixels counted
    // from it, so origin 0 gives columns 0 and 8 and origin 3 gives columns 3 and 11.
    set_brush_org_ex(c.dc(), org, 0, nullptr);
    HBRUSH b = create_hatch_brush(HS_VERTICAL, kBlack);
    Rect r{0, 0, 16, 4};
    fill_rect(c.dc(), &r, b);
    delete_object(b);
    std::string want(16, '.');
    want[static_cast<std::size_t>(org)] = '#';
    want[static_cast<std::size_t>(org + 8)] = '#';
    EXPECT_EQ(c.row(2), want) << "origin " << org;
  }
}

TEST(GdiPixels, WidePenIsCentredOnThePath) {
  Canvas c(20, 20);
  Selected pen(c.dc(), create_pen(PS_SOLID, 5, kBlack));
  move_to_ex(c.dc(), 2, 10, nullptr);
  line_to(c.dc(), 17, 10);
  // The slice starts at row 6, so its five marks at positions 2 to 6 are rows 8 to 12, two on each
  // side of the path at y = 10. Column 10 lies well away from both ends, so the shape of the line
  // ends has no part in the result.
  EXPECT_EQ(c.column(10).substr(6, 9), "..#####..");  // rows 8 to 12
}

// ---- Raster operations ----------------------------------------------------------------------------

TEST(GdiRop, InvertingOperationsDrawnTwiceRestoreEveryPixel) {
  struct Case {
    const char* name;
    int rop2;
  };
  // Each operation is its own inverse for a fixed pen. With notxor, d becomes ~(p ^ d), and a
  // second pass gives ~(p ^ ~(p ^ d)), which is d again.
  for (const Case& k : {Case{"xor", R2_XORPEN}, Case{"notxor", R2_NOTXORPEN}, Case{"not", R2_NOT}}) {
    Canvas c(24, 24);
    paint_noise(c);
    // Copied after the noise and before the operation is changed, so it is the state that two
    // passes must bring back.
    const Pixels before = c.pixels();
    set_rop2(c.dc(), k.rop2);
    Selected pen(c.dc(), create_pen(PS_SOLID, 3, rgb(200, 30, 90)));
    Selected brush(c.dc(), create_hatch_brush(HS_DIAGCROSS, rgb(10, 200, 60)));
    // The shapes overlap on purpose. A pixel touched n times in one pass is touched 2n times in
    // two, an even number, so it returns to its old value as long as both passes touch exactly the
    // same pixels.
    for (int pass = 0; pass < 2; ++pass) {
      rectangle(c.dc(), 2, 2, 20, 14);
      ellipse(c.dc(), 4, 6, 22, 22);
      // The current position is set anew in each pass, so the second line starts where the first
      // did and not where the line before it ended.
      move_to_ex(c.dc(), 0, 23, nullptr);
      line_to(c.dc(), 23, 0);
      const Point pts[] = {{1, 1}, {12, 3}, {20, 20}, {3, 12}};
      polyline(c.dc(), pts, 4);
    }
    EXPECT_TRUE(same_pixels(before, c.pixels())) << k.name;
  }
}

TEST(GdiRop, FocusRectangleDrawnTwiceRestores) {
  Canvas c(20, 12);
  paint_noise(c);
  const Pixels before = c.pixels();
  Rect r{2, 2, 17, 10};
  draw_focus_rect(c.dc(), &r);
  // Checks that something was drawn at all; without this, a call that does nothing would pass the
  // restore check below.
  EXPECT_FALSE(same_pixels(before, c.pixels()));
  draw_focus_rect(c.dc(), &r);
  EXPECT_TRUE(same_pixels(before, c.pixels()));
}

TEST(GdiRop, BinaryCodesFollowTheirTruthTable) {
  // Pen black or white over a black and a white pixel: the four results give the code.
  for (int rop2 = R2_BLACK; rop2 <= R2_WHITE; ++rop2) {
    // Bit (pen << 1 | destination) is set when the result is white, and the R2 codes are numbered
    // one above that table. For R2_COPYPEN, which is 13, the result follows the pen, so bits 2 and
    // 3 are set: 4 + 8 = 12.
    int table = 0;
    for (int p = 0; p < 2; ++p) {
      Canvas c(2, 1);
      // Only pixel 0 is written; pixel 1 keeps the white of the new canvas. The column d therefore
      // equals the destination bit it stands for.
      set_pixel_v(c.dc(), 0, 0, kBlack);
      set_rop2(c.dc(), rop2);
      Selected pen(c.dc(), create_pen(PS_SOLID, 1, p ? kWhite : kBlack));
      move_to_ex(c.dc(), 0, 0, nullptr);
      // Ends at x = 2 so that both pixels are covered, since the last one is left out.
      line_to(c.dc(), 2, 0);
      for (int d = 0; d < 2; ++d) {
        if (c.at(d, 0) == kWhite) table |= 1 << ((p << 1) | (d ? 1 : 0));
      }
    }
    EXPECT_EQ(table, rop2 - 1) << "R2 code " << rop2;
  }
}

TEST(GdiRop, NamedTernaryCodesMatchTheirTruthTables) {
  // Pixel i of an 8-pixel row holds pattern bit 2, source bit 1 and
  // destination bit 0 of i; the result must be bit i of the code's index byte.
  const std::uint32_t codes[] = {SRCCOPY,  SRCPAINT,  SRCAND,     SRCINVERT, SRCERASE, NOTSRCCOPY,
                                 NOTSRCERASE, MERGECOPY, MERGEPAINT, PATCOPY,  PATPAINT, PATINVERT,
                                 DSTINVERT, BLACKNESS, WHITENESS, 0x00B8074A, 0x00E20746};
  // For SRCCOPY the index byte is 0xCC, with bits 2, 3, 6 and 7 set. Those are the pixels i whose
  // bit 1, the source bit, is 1, so the result must be white exactly there.
  for (std::uint32_t rop : codes) {
    Canvas dst(8, 1), src(8, 1);
    HBITMAP pat = create_bitmap(8, 1, 1, 32, nullptr);
    HDC pdc = create_compatible_dc(nullptr);
    HGDIOBJ oldPat = select_object(pdc, pat);
    for (int i = 0; i < 8; ++i) {
      set_pixel_v(pdc, i, 0, (i & 4) ? kWhite : kBlack);
      set_pixel_v(src.dc(), i, 0, (i & 2) ? kWhite : kBlack);
      set_pixel_v(dst.dc(), i, 0, (i & 1) ? kWhite : kBlack);
    }
    // The bitmap must leave this DC before the end of the loop, because a bitmap that is still
    // selected is not deleted.
    select_object(pdc, oldPat);
    HBRUSH brush = create_pattern_brush(pat);
    // The brush is eight pixels wide and its origin is at 0, so pattern pixel i falls on
    // destination pixel i and the three inputs line up.
    HGDIOBJ oldBrush = select_object(dst.dc(), brush);
    bit_blt(dst.dc(), 0, 0, 8, 1, src.dc(), 0, 0, rop);
    // The brush goes out of the DC before it is deleted.
    select_object(dst.dc(), oldBrush);
    delete_object(brush);
    delete_dc(pdc);
    delete_object(pat);
    int got = 0;
    // Collects the row into a byte, white at pixel i giving bit i, to compare with bits 16 to 23
    // of the code.
    for (int i = 0; i < 8; ++i) got |= (dst.at(i, 0) == kWhite) << i;
    EXPECT_EQ(got, static_cast<int>((rop >> 16) & 0xFF)) << std::hex << rop;
  }
}

TEST(GdiRop, HatchedTernaryBlitsAgreeWithThePatternAcrossClippedRuns) {
  // The pattern as PATCOPY lays it down over the whole area.
  constexpr int kW = 37, kH = 23;
  const COLORREF ink = rgb(200, 30, 30);
  // Same size and same brush origin as the destination below, so the pixel at (x, y) here is what
  // the brush contributes at (x, y) there, the gaps between the hatch lines included.
  Canvas pattern(kW, kH);
  HBRUSH hatch = create_hatch_brush(HS_DIAGCROSS, ink);
  HGDIOBJ old = select_object(pattern.dc(), hatch);
  ASSERT_TRUE(pat_blt(pattern.dc(), 0, 0, kW, kH, PATCOPY));
  select_object(pattern.dc(), old);
  // Source stripes, destination a gradient, and a clip of two runs that
  // start at different columns.
  Canvas src(kW, kH), dst(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      set_pixel_v(src.dc(), x, y, (x / 3 + y) % 2 ? kWhite : kBlack);
      // The factors keep both channels within a byte: 36 * 6 = 216 and 22 * 10 = 220. Neighbouring
      // pixels differ, so a result taken from a shifted place is noticed.
      set_pixel_v(dst.dc(), x, y, rgb(x * 6, y * 10, 77));
    }
  // The union covers x 3 to 19 in rows 2 to 20 and widens to x 3 to 34 in rows 5 to 11, so the
  // length of the run changes from row to row.
  HRGN clip = create_rect_rgn(3, 2, 20, 21);
  HRGN second = create_rect_rgn(11, 5, 35, 12);
  combine_rgn(clip, clip, second, RGN_OR);
  select_clip_rgn(dst.dc(), clip);
  old = select_object(dst.dc(), hatch);
  // Index byte 0xE2 has bits 1, 5, 6 and 7 set. With the source bit 0 that leaves bits 1 and 5,
  // the destination; with the source bit 1 it leaves 6 and 7, the pattern. The stripes thus choose
  // between hatch and gradient, as the expected value below does.
  ASSERT_TRUE(bit_blt(dst.dc(), 0, 0, kW, kH, src.dc(), 0, 0, 0x00E20746));
  select_object(dst.dc(), old);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const bool inside = (x >= 3 && x < 20 && y >= 2 && y < 21) || (x >= 11 && x < 35 && y >= 5 && y < 12);
      const COLORREF before = rgb(x * 6, y * 10, 77);
      const COLORREF want = !inside ? before : src.at(x, y) == kWhite ? pattern.at(x, y) : before;
      ASSERT_EQ(dst.at(x, y), want) << x << "," << y;
    }
  delete_object(clip);
  delete_object(second);
  delete_object(hatch);
}

TEST(GdiRop, SolidPatternBlitsPutTheBrushColourOverClippedRunsOfColourAndMonochromeSurfaces) {
  // A clip of two runs that start at different columns; outside it the
  // destination stays as it was.
  constexpr int kW = 41, kH = 19;
  const COLORREF ink = rgb(10, 120, 230);
  // The same two boxes as the clip region below, written out by hand so that the check does not
  // depend on region code. Rows 1 to 5 run over x 2 to 24, rows 6 to 14 over x 2 to 38, and rows
  // 15 to 17 over x 17 to 38.
  auto inside = [](int x, int y) { return (x >= 2 && x < 25 && y >= 1 && y < 15) || (x >= 17 && x < 39 && y >= 6 && y < 18); };
  struct Case {
    std::uint32_t rop;
    // The third code has index byte 0xA0, bits 5 and 7. Both have the pattern bit and the
    // destination bit set and they differ only in the source bit, so no source is needed.
    bool mono;
  } cases[] = {{PATCOPY, false}, {PATINVERT, false}, {0x00A000C9, false} /* pattern and destination */, {PATCOPY, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.rop << (c.mono ? " mono" : ""));
    Canvas dst(kW, kH, c.mono);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) set_pixel_v(dst.dc(), x, y, c.mono ? ((x + y) % 3 ? kWhite : kBlack) : rgb(x * 6, y * 13, 90));
    const Pixels before = dst.pixels();
    HRGN clip = create_rect_rgn(2, 1, 25, 15);
    HRGN second = create_rect_rgn(17, 6, 39, 18);
    combine_rgn(clip, clip, second, RGN_OR);
    select_clip_rgn(dst.dc(), clip);
    HBRUSH brush = create_solid_brush(c.mono ? kBlack : ink);
    HGDIOBJ old = select_object(dst.dc(), brush);
    ASSERT_TRUE(pat_blt(dst.dc(), 0, 0, kW, kH, c.rop));
    select_object(dst.dc(), old);
    const Pixels after = dst.pixels();
    // A COLORREF holds red in its low byte, while Pixels holds blue there, so the two are
    // exchanged. For ink, 0xE6780A becomes 0x0A78E6. The black brush of the monochrome case is 0
    // in either order.
    const std::uint32_t p = c.mono ? 0u : (ink & 0xFF) << 16 | (ink & 0xFF00) | (ink >> 16 & 0xFF);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        // The top byte is no part of the colour and is masked off on both sides of the comparison.
        const std::uint32_t d = before.at(x, y) & 0xFFFFFF;
        std::uint32_t want = d;
        if (inside(x, y)) want = c.rop == PATCOPY ? p : c.rop == PATINVERT ? p ^ d : p & d;
        ASSERT_EQ(after.at(x, y) & 0xFFFFFF, want) << x << "," << y;
      }
    delete_object(brush);
    delete_object(clip);
    delete_object(second);
  }
}

// Unscaled blits take source pixel (x - dx + sx, y - dy + sy) for destination
// pixel (x, y), through a viewport origin too; destination pixels whose
// source pixel lies outside the source are left alone.
TEST(GdiRop, UnscaledBlitsAtOffsetsTakeTheSourcePixelAtTheSameDistance) {
  constexpr int kW = 29, kH = 17;
  Canvas src(kW, kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) set_pixel_v(src.dc(), x, y, rgb(x * 8, y * 14, (x * y) & 0xFF));
  struct Case {
    // viewX and viewY move the destination's viewport origin. dx, dy, w and h are the destination
    // box in logical units, and sx, sy is the source corner, which may lie outside the source.
    int viewX, viewY, dx, dy, w, h, sx, sy;
  } cases[] = {
      {0, 0, 3, 2, 20, 11, 5, 4},     // inside both
      {4, -3, 1, 6, 25, 12, 0, 0},    // through a viewport origin
      {0, 0, 10, 0, 19, 17, -4, 9},   // partly left of and below the source
  };
  for (const Case& c : cases) {
    Canvas dst(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) set_pixel_v(dst.dc(), x, y, rgb(255 - x * 8, 77, y * 14));
    set_viewport_org_ex(dst.dc(), c.viewX, c.viewY, nullptr);
    // SRCINVERT depends on both inputs, so a wrong source pixel, a skipped pixel and a pixel
    // written twice all change the result.
    ASSERT_TRUE(bit_blt(dst.dc(), c.dx, c.dy, c.w, c.h, src.dc(), c.sx, c.sy, SRCINVERT));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const COLORREF before = rgb(255 - x * 8, 77, y * 14);
        const int lx = x - c.viewX, ly = y - c.viewY;  // the logical place of device pixel (x, y)
        // In the third case fx is x - 14 and fy is y + 9. Pixel (14, 0) takes source pixel (0, 9),
        // while columns 10 to 13 and the rows from 8 down have no source pixel and keep their
        // gradient.
        const int fx = lx - c.dx + c.sx, fy = ly - c.dy + c.sy;
        const bool covered = lx >= c.dx && lx < c.dx + c.w && ly >= c.dy && ly < c.dy + c.h;
        const bool read = covered && fx >= 0 && fx < kW && fy >= 0 && fy < kH;
        const COLORREF want = read ? (before ^ src.at(fx, fy)) & 0xFFFFFF : before;
        ASSERT_EQ(dst.at(x, y), want) << x << "," << y << " case " << c.dx << "," << c.dy;
      }
  }
}

TEST(GdiRop, PatBltRefusesOperationsThatNeedASource) {
  Canvas c(4, 4);
  // The result of SRCCOPY changes with the source bit, and a pattern blit has no source, so the
  // call must fail. BLACKNESS gives 0 for all inputs and is accepted.
  EXPECT_FALSE(pat_blt(c.dc(), 0, 0, 4, 4, SRCCOPY));
  EXPECT_TRUE(pat_blt(c.dc(), 0, 0, 4, 4, BLACKNESS));
  EXPECT_EQ(c.at(3, 3), kBlack);
}

TEST(GdiRop, MonochromeAndColourConvertByTheDcColours) {
  // Monochrome into colour: 0 bits take the text colour, 1 bits the background.
  Canvas mono(2, 1, true);
  set_pixel_v(mono.dc(), 0, 0, kBlack);
  set_pixel_v(mono.dc(), 1, 0, kWhite);
  Canvas colour(2, 1);
  // The colours are taken from the destination DC in this direction, and from the source DC in the
  // other one below. They must be set before the blit that uses them.
  set_text_color(colour.dc(), rgb(255, 0, 0));
  set_bk_color(colour.dc(), rgb(0, 0, 255));
  bit_blt(colour.dc(), 0, 0, 2, 1, mono.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(colour.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(colour.at(1, 0), rgb(0, 0, 255));
  // Colour into monochrome: the source's background colour becomes white.
  Canvas src(2, 1);
  set_pixel_v(src.dc(), 0, 0, rgb(0, 128, 0));
  set_pixel_v(src.dc(), 1, 0, rgb(200, 10, 10));
  // Matches pixel 1 exactly, so that pixel turns white. Pixel 0 has another colour and turns
  // black, however bright it may be.
  set_bk_color(src.dc(), rgb(200, 10, 10));
  Canvas dst(2, 1, true);
  bit_blt(dst.dc(), 0, 0, 2, 1, src.dc(), 0, 0, SRCCOPY);
  EXPECT_EQ(dst.at(0, 0), kBlack);
  EXPECT_EQ(dst.at(1, 0), kWhite);
}

TEST(GdiRop, CompatibleBitmapOfAFreshMemoryDcIsMonochrome) {
  HDC mem = create_compatible_dc(nullptr);
  // The new bitmap follows the one in the DC, and a new memory DC holds a monochrome bitmap. To
  // get a colour bitmap, a caller has to pass a screen DC, as done further down.
  HBITMAP b = create_compatible_bitmap(mem, 4, 4);
  BitmapDesc d{};
  ASSERT_EQ(get_object(b, sizeof d, &d), static_cast<int>(sizeof d));
  EXPECT_EQ(d.bmBitsPixel, 1);
  delete_object(b);
  HDC screen = create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  b = create_compatible_bitmap(screen, 4, 4);
  get_object(b, sizeof d, &d);
  EXPECT_EQ(d.bmBitsPixel, 32);
  delete_object(b);
  delete_dc(screen);
  delete_dc(mem);
}

// ---- Blits ---------------------------------------------------------------------------------------------

TEST(GdiBlit, StretchTransparentAndAlpha) {
  Canvas src(2, 2);
  set_pixel_v(src.dc(), 0, 0, rgb(255, 0, 0));
  set_pixel_v(src.dc(), 1, 0, rgb(0, 255, 0));
  set_pixel_v(src.dc(), 0, 1, rgb(0, 0, 255));
  set_pixel_v(src.dc(), 1, 1, kBlack);
  {
    Canvas dst(4, 4);
    // Each source pixel becomes a 2 x 2 block, so (1, 1) still belongs to the red source pixel (0,
    // 0) and (2, 1) is the first column of the green one.
    stretch_blt(dst.dc(), 0, 0, 4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY);
    EXPECT_EQ(dst.at(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(dst.at(2, 1), rgb(0, 255, 0));
    EXPECT_EQ(dst.at(3, 3), kBlack);
    // Mirrored by a negative width.
    stretch_blt(dst.dc(), 3, 0, -4, 4, src.dc(), 0, 0, 2, 2, SRCCOPY);
    // The mirrored box starts at x = 3 and runs left to x = 0, so the last source column lands in
    // the first destination column.
    EXPECT_EQ(dst.at(0, 0), rgb(0, 255, 0));
  }
  {
    Canvas dst(2, 2);
    transparent_blt(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 2, 2, kBlack);
    EXPECT_EQ(dst.at(1, 1), kWhite);  // the key colour is left out
    EXPECT_EQ(dst.at(0, 1), rgb(0, 0, 255));
  }
  {
    Canvas dst(2, 2);
    // The constant alpha is 128 and the source has no alpha of its own. Black over white gives 255
    // * (255 - 128) / 255 = 127 in each channel.
    BlendFunction half{AC_SRC_OVER, 0, 128, 0};
    EXPECT_TRUE(alpha_blend(dst.dc(), 0, 0, 2, 2, src.dc(), 0, 0, 2, 2, half));
    EXPECT_EQ(dst.at(1, 1), rgb(127, 127, 127));
    // A source rectangle outside the source fails.
    EXPECT_FALSE(alpha_blend(dst.dc(), 0, 0, 2, 2, src.dc(), 1, 1, 2, 2, half));
  }
}

// Each pixel a scroll reaches takes the pixel dx, dy before it as it was
// before the scroll, where that lies on the surface; the rest stay: in every
// direction, past the edges, within a scroll and a clip rectangle, and
// through a clip region with a hole.
TEST(GdiBlit, ScrollDcMovesEachPixelFromWhereItWas) {
  constexpr int kW = 40, kH = 30;
  struct Case {
    int dx, dy;
    // Says whether a scroll rectangle, a clip rectangle and a clip region with a hole are used.
    // The cases with dx 50 and dy -40 shift by more than the surface holds, so there no pixel has
    // a source and the picture must stay the same.
    bool scrollRect, clipRect, hole;
  } cases[] = {{0, 10, false, false, false}, {0, -7, true, false, false}, {5, 3, true, true, false},
               {-6, -2, false, true, true},  {50, 0, false, false, false}, {3, -40, true, true, true},
               {-9, 4, true, false, true}};
  const Rect scroll{2, 2, 38, 28}, clip{0, 5, 40, 25}, hole{10, 0, 14, kH};
  for (const Case& k : cases) {
    Canvas c(kW, kH);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) set_pixel_v(c.dc(), x, y, rgb(x * 6, y * 8, (x * y) % 256));
    const Pixels before = c.pixels();
    if (k.hole) {
      // The whole surface without columns 10 to 13. The regions are deleted before the scroll, so
      // the test relies on the clip staying in force without them.
      HRGN all = create_rect_rgn(0, 0, kW, kH);
      HRGN out = create_rect_rgn_indirect(&hole);
      combine_rgn(all, all, out, RGN_DIFF);
      select_clip_rgn(c.dc(), all);
      delete_object(all);
      delete_object(out);
    }
    ASSERT_TRUE(scroll_dc(c.dc(), k.dx, k.dy, k.scrollRect ? &scroll : nullptr, k.clipRect ? &clip : nullptr, nullptr,
                          nullptr));
    const Pixels after = c.pixels();
    const auto in = [](const Rect& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        // The expected value is looked up in the copy made before the scroll. Source and target
        // areas overlap, so reading the canvas itself could give a pixel that has already been
        // moved.
        const int sx = x - k.dx, sy = y - k.dy;
        // A pixel in the hole can be neither written nor used as a source, just like one off the
        // surface.
        const auto visible = [&](int px, int py) {
          return px >= 0 && py >= 0 && px < kW && py < kH && !(k.hole && in(hole, px, py));
        };
        const bool source = visible(sx, sy) && (!k.scrollRect || in(scroll, sx, sy));
        // When a clip rectangle is given, it alone bounds the target, so pixels may move out of
        // the scroll rectangle. In the case 5, 3, pixel (39, 10) lies right of the scroll
        // rectangle but inside the clip, and takes the value of (34, 7).
        const bool reached = visible(x, y) && (k.clipRect ? in(clip, x, y) : !k.scrollRect || in(scroll, x, y));
        // Pixels without a source keep their old value; the scroll does not erase the strip it
        // uncovers.
        const std::uint32_t want = source && reached ? before.at(sx, sy) : before.at(x, y);
        ASSERT_EQ(after.at(x, y), want) << k.dx << "," << k.dy << " at " << x << "," << y;
      }
    }
  }
}

TEST(GdiBlit, ScrollDcAnswersTheUncoveredStrip) {
  Canvas c(40, 40);
  HBRUSH red = create_solid_brush(rgb(255, 0, 0));
  Rect band{0, 0, 40, 5};
  fill_rect(c.dc(), &band, red);
  delete_object(red);
  Rect scroll{0, 0, 40, 40};
  // An existing region for scroll_dc to fill; its first shape is empty and does not matter.
  HRGN update = create_rect_rgn(0, 0, 0, 0);
  Rect updateRect{};
  ASSERT_TRUE(scroll_dc(c.dc(), 0, 10, &scroll, &scroll, update, &updateRect));
  // Moving down by 10 leaves rows 0 to 9 without new content, so both the region and the rectangle
  // must report the full width by those ten rows.
  EXPECT_EQ(updateRect.top, 0);
  EXPECT_EQ(updateRect.bottom, 10);
  EXPECT_EQ(updateRect.left, 0);
  EXPECT_EQ(updateRect.right, 40);
  Rect box;
  EXPECT_EQ(get_rgn_box(update, &box), SIMPLEREGION);
  EXPECT_EQ(box.bottom, 10);
  EXPECT_EQ(c.at(5, 12), rgb(255, 0, 0));  // the band moved down by 10
  // Row 16 comes from row 6, which lay below the five red rows.
  EXPECT_EQ(c.at(5, 16), kWhite);
  delete_object(update);
}

// ---- Clipping and state ---------------------------------------------------------------------------------

TEST(GdiClip, NothingChangesOutsideTheClipRegion) {
  Canvas c(30, 30);
  paint_noise(c);
  const Pixels before = c.pixels();
  HRGN a = create_elliptic_rgn(2, 2, 20, 24);
  HRGN b = create_rect_rgn(15, 10, 28, 28);
  // combine_rgn writes its result into a region that exists already, so an empty one is made
  // first. With RGN_XOR the overlap of the ellipse and the box is left out, which gives the clip
  // an inner border as well as an outer one.
  HRGN clip = create_rect_rgn(0, 0, 0, 0);
  EXPECT_EQ(combine_rgn(clip, a, b, RGN_XOR), COMPLEXREGION);
  select_clip_rgn(c.dc(), clip);
  HBRUSH black = static_cast<HBRUSH>(get_stock_object(BLACK_BRUSH));
  Rect all{0, 0, 30, 30};
  fill_rect(c.dc(), &all, black);
  Selected pen(c.dc(), create_pen(PS_SOLID, 4, rgb(0, 0, 0)));
  move_to_ex(c.dc(), 0, 0, nullptr);
  line_to(c.dc(), 29, 29);
  const Pixels after = c.pixels();
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) {
      if (pt_in_region(clip, x, y)) {
        // The fill covers the whole canvas and both the brush and the pen are black, so each pixel
        // inside the clip must be 0, whether or not the wide line also passes over it.
        EXPECT_EQ(after.at(x, y), 0u) << x << "," << y;
      } else {
        EXPECT_EQ(after.at(x, y), before.at(x, y)) << x << "," << y;
      }
    }
  }
  // The region is still used by the loop above to tell inside from outside, so it can be deleted
  // only from here on.
  select_clip_rgn(c.dc(), nullptr);
  delete_object(a);
  delete_object(b);
  delete_object(clip);
}

TEST(GdiClip, ClipRectanglesAndSaveRestore) {
  Canvas c(20, 20);
  // The number names the saved state. Restoring it also discards it, which is why the second
  // restore with the same number fails.
  const int level = save_dc(c.dc());
  intersect_clip_rect(c.dc(), 5, 5, 15, 15);
  // Cuts the middle out of the clip. The bounding box stays at 5 to 15, since the hole touches no
  // edge, but (10, 10) is no longer visible while (6, 6) still is.
  exclude_clip_rect(c.dc(), 8, 8, 12, 12);
  set_text_color(c.dc(), rgb(1, 2, 3));
  Rect box;
  EXPECT_EQ(get_clip_box(c.dc(), &box), COMPLEXREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 15);
  EXPECT_FALSE(pt_visible(c.dc(), 10, 10));
  EXPECT_TRUE(pt_visible(c.dc(), 6, 6));
  ASSERT_TRUE(restore_dc(c.dc(), level));
  // Text colour is part of the saved state and goes back to the default black together with the
  // clip.
  EXPECT_EQ(get_text_color(c.dc()), 0u);
  EXPECT_TRUE(pt_visible(c.dc(), 10, 10));
  EXPECT_FALSE(restore_dc(c.dc(), level));  // already restored
}

TEST(GdiMapping, HiEnglishMapsAThousandUnitsToAnInchWithYUp) {
  HDC screen = create_compatible_dc(nullptr);
  set_map_mode(screen, MM_HIENGLISH);
  // At 96 dots per inch, 1000 units are 96 pixels and 250 units are 24. The sign of y turns over
  // because logical y grows upwards and device y downwards.
  Point p[2] = {{1000, -1000}, {500, 250}};
  lp_to_dp(screen, p, 2);
  EXPECT_EQ(p[0].x, 96);
  EXPECT_EQ(p[0].y, 96);
  EXPECT_EQ(p[1].y, -24);
  delete_dc(screen);

  VectorDevice dev;
  // The same mapping at 600 dots per inch shows that the scale is taken from the device and is not
  // fixed at the screen's.
  dev.dpiX = dev.dpiY = 600;
  HDC printer = create_vector_dc(dev);
  set_map_mode(printer, MM_HIENGLISH);
  Point q{1000, -1000};
  lp_to_dp(printer, &q, 1);
  EXPECT_EQ(q.x, 600);
  EXPECT_EQ(q.y, 600);
  delete_dc(printer);
}

TEST(GdiMapping, AnisotropicWindowAndViewport) {
  Canvas c(40, 40);
  // Comes before the extents, which can be set freely only in this kind of mode. They give 40 / 10
  // = 4 pixels per unit across and 20 / 10 = 2 down, and the origin then adds 10 to y.
  set_map_mode(c.dc(), MM_ANISOTROPIC);
  set_window_ext_ex(c.dc(), 10, 10, nullptr);
  set_viewport_ext_ex(c.dc(), 40, 20, nullptr);
  set_viewport_org_ex(c.dc(), 0, 10, nullptr);
  HGDIOBJ b = select_object(c.dc(), get_stock_object(BLACK_BRUSH));
  HGDIOBJ p = select_object(c.dc(), get_stock_object(NULL_PEN));
  rectangle(c.dc(), 0, 0, 5, 5);  // device 0..20 x 10..20
  select_object(c.dc(), b);
  select_object(c.dc(), p);
  EXPECT_EQ(c.at(0, 10), kBlack);
  // Without a pen the fill is one pixel smaller on the right and at the bottom, so (18, 18) is the
  // last corner pixel filled, not (19, 19).
  EXPECT_EQ(c.at(18, 18), kBlack);
  EXPECT_EQ(c.at(0, 9), kWhite);
  EXPECT_EQ(c.at(21, 12), kWhite);
  Point pt{5, 5};
  lp_to_dp(c.dc(), &pt, 1);
  // 5 * 4 + 0 = 20 across and 5 * 2 + 10 = 20 down. dp_to_lp then has to undo both steps.
  EXPECT_EQ(pt.x, 20);
  EXPECT_EQ(pt.y, 20);
  dp_to_lp(c.dc(), &pt, 1);
  EXPECT_EQ(pt.x, 5);
}

TEST(GdiMapping, RegionFillsTakeTheRegionInLogicalUnits) {
  // Window 10x10 onto a 40x20 viewport at (0, 10): the logical box 0..5 is
  // the device box 0..20 x 10..20, for every region call.
  const auto fill = [](HDC dc, HRGN rgn) { fill_rgn(dc, rgn, static_cast<HBRUSH>(get_stock_object(BLACK_BRUSH))); };
  // paint_rgn takes no brush argument and uses the one in the DC, so the helper selects black and
  // afterwards puts the old brush back.
  const auto paint = [](HDC dc, HRGN rgn) {
    HGDIOBJ old = select_object(dc, get_stock_object(BLACK_BRUSH));
    paint_rgn(dc, rgn);
    select_object(dc, old);
  };
  const auto invert = [](HDC dc, HRGN rgn) { invert_rgn(dc, rgn); };
  const auto frame = [](HDC dc, HRGN rgn) {
    // The frame is 1 unit wide and high, which is 4 x 2 pixels after mapping, so the middle of the
    // box at (10, 15) stays white.
    frame_rgn(dc, rgn, static_cast<HBRUSH>(get_stock_object(BLACK_BRUSH)), 1, 1);
  };
  struct Case {
    const char* name;
    void (*call)(HDC, HRGN);
    bool inside;  // the middle of the box changes too
  } cases[] = {{"fill", fill, true}, {"paint", paint, true}, {"invert", invert, true}, {"frame", frame, false}};
  for (const Case& k : cases) {
    Canvas c(40, 40);
    set_map_mode(c.dc(), MM_ANISOTROPIC);
    set_window_ext_ex(c.dc(), 10, 10, nullptr);
    set_viewport_ext_ex(c.dc(), 40, 20, nullptr);
    set_viewport_org_ex(c.dc(), 0, 10, nullptr);
    HRGN rgn = create_rect_rgn(0, 0, 5, 5);
    k.call(c.dc(), rgn);
    delete_object(rgn);
    // A region taken as device pixels would cover only x and y from 0 to 4 and never reach this
    // point.
    EXPECT_EQ(c.at(0, 10), kBlack) << k.name;
    // Region fills do not lose a pixel as rectangle does without a pen, so the last pixel of the
    // box, (19, 19), is painted. The three white probes lie just above, right of and below the
    // box.
    EXPECT_EQ(c.at(19, 19), kBlack) << k.name;
    EXPECT_EQ(c.at(10, 15) == kBlack, k.inside) << k.name;
    EXPECT_EQ(c.at(0, 9), kWhite) << k.name;
    EXPECT_EQ(c.at(21, 12), kWhite) << k.name;
    EXPECT_EQ(c.at(3, 21), kWhite) << k.name;
  }
}

TEST(GdiMapping, WorldTransformNeedsTheAdvancedMode) {
  Canvas c(20, 20);
  // The first four values are the identity matrix and the last two an offset, so logical (0, 0)
  // lands on device (5, 3).
  XForm shift{1, 0, 0, 1, 5, 3};
  EXPECT_FALSE(set_world_transform(c.dc(), &shift));
  set_graphics_mode(c.dc(), GM_ADVANCED);
  EXPECT_TRUE(set_world_transform(c.dc(), &shift));
  set_pixel_v(c.dc(), 0, 0, kBlack);
  EXPECT_EQ(c.at(5, 3), kBlack);
  EXPECT_EQ(set_graphics_mode(c.dc(), GM_COMPATIBLE), 0);  // not with a transform in place
  modify_world_transform(c.dc(), nullptr, MWT_IDENTITY);
  // On success the call answers the mode that was in force before, and 0 means refusal. Only after
  // the transform is back to identity can the advanced mode be left.
  EXPECT_EQ(set_graphics_mode(c.dc(), GM_COMPATIBLE), GM_ADVANCED);
}

// ---- Objects -------------------------------------------------------------------------------------------

TEST(GdiObjects, HandlesAndRecords) {
  HPEN pen = create_pen(PS_DASH, 1, rgb(1, 2, 3));
  EXPECT_EQ(get_object_type(pen), OBJ_PEN);
  LogPen lp{};
  EXPECT_EQ(get_object(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, PS_DASH);
  EXPECT_EQ(lp.lopnColor, rgb(1, 2, 3));
  EXPECT_TRUE(delete_object(pen));
  // A handle whose object has gone fails.
  EXPECT_EQ(get_object_type(pen), 0u);
  EXPECT_EQ(kvp::file::last_error(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(delete_object(pen));
  // Stock objects are never deleted.
  HGDIOBJ white = get_stock_object(WHITE_BRUSH);
  // The delete reports success and yet leaves the brush in place, as the type query after it
  // shows, so callers need not treat stock objects specially.
  EXPECT_TRUE(delete_object(white));
  EXPECT_EQ(get_object_type(white), OBJ_BRUSH);
  // A bitmap in a DC is not deleted.
  Canvas c(2, 2);
  // The canvas keeps this bitmap selected in its own DC, so the call is refused and the canvas
  // remains usable.
  EXPECT_FALSE(delete_object(c.bitmap()));
  // Wide dashed pens draw solid.
  HPEN wide = create_pen(PS_DASH, 3, 0);
  get_object(wide, sizeof lp, &lp);
  EXPECT_EQ(lp.lopnStyle, PS_SOLID);
  delete_object(wide);
}

TEST(GdiObjects, SystemColoursAndTheirBrushes) {
  struct Case {
    int index;
    COLORREF colour;
  };
  const Case cases[] = {{COLOR_WINDOW, kWhite},           {COLOR_BTNHIGHLIGHT, kWhite},
                        {COLOR_HIGHLIGHTTEXT, kWhite},    {COLOR_WINDOWTEXT, kBlack},
                        {COLOR_3DDKSHADOW, kBlack},       {COLOR_BTNFACE, rgb(192, 192, 192)},
                        {COLOR_BTNSHADOW, rgb(128, 128, 128)}, {COLOR_GRAYTEXT, rgb(128, 128, 128)},
                        {COLOR_APPWORKSPACE, rgb(128, 128, 128)}, {COLOR_3DLIGHT, rgb(223, 223, 223)},
                        {COLOR_HIGHLIGHT, rgb(0, 0, 128)}};
  for (const Case& k : cases) {
    EXPECT_EQ(get_sys_color(k.index), k.colour) << k.index;
    LogBrush lb{};
    get_object(get_sys_color_brush(k.index), sizeof lb, &lb);
    EXPECT_EQ(lb.lbColor, k.colour) << k.index;
  }
  // A brush given as COLOR_x + 1 fills with that colour.
  Canvas c(2, 2);
  Rect r{0, 0, 2, 2};
  // The one that is added keeps colour index 0 apart from a null handle.
  fill_rect(c.dc(), &r, reinterpret_cast<HBRUSH>(static_cast<std::uintptr_t>(COLOR_HIGHLIGHT + 1)));
  EXPECT_EQ(c.at(1, 1), rgb(0, 0, 128));
  EXPECT_EQ(get_system_metrics(SM_CXICON), 32);
  EXPECT_EQ(get_system_metrics(SM_CXSMICON), 16);
}

TEST(GdiObjects, DisplayDcCapabilities) {
  // The display settings are shared with all other tests in the process, so they are kept here and
  // put back after the checks.
  DisplaySettings saved = display_settings();
  DisplaySettings s;
  s.width = 1024;
  s.height = 768;
  s.bitsPixel = 16;
  set_display_settings(s);
  // Made after the new settings are in place, since the checks expect the DC to report them.
  HDC d = create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(get_device_caps(d, HORZRES), 1024);
  EXPECT_EQ(get_device_caps(d, VERTRES), 768);
  EXPECT_EQ(get_device_caps(d, BITSPIXEL), 16);
  // The colour count is reported as -1 for devices with more than 8 bits per pixel.
  EXPECT_EQ(get_device_caps(d, NUMCOLORS), -1);
  EXPECT_EQ(get_device_caps(d, SIZEPALETTE), 0);  // true colour: no system palette
  EXPECT_EQ(get_device_caps(d, LOGPIXELSX), 96);
  EXPECT_EQ(get_device_caps(d, TECHNOLOGY), DT_RASDISPLAY);
  EXPECT_EQ(get_device_caps(d, PHYSICALWIDTH), 0);
  EXPECT_EQ(get_system_metrics(SM_CXSCREEN), 1024);
  delete_dc(d);
  set_display_settings(saved);
  EXPECT_EQ(create_dc(u"WINSPOOL", u"Printer", nullptr, nullptr), nullptr);
}

// ---- DIBs ---------------------------------------------------------------------------------------------------

namespace {

// Builds a 40-byte header followed by room for 256 colours, the largest table a DIB of 8 bits or
// fewer can have. Everything not set is 0, including the image size and the number of colours
// used. A positive height means bottom-up rows and a negative one top-down. Callers that need a
// packed DIB shorten the buffer and append the pixels.
std::vector<std::uint8_t> info_block(int w, int h, int bpp, std::uint32_t compression = BI_RGB) {
  std::vector<std::uint8_t> b(40 + 256 * 4, 0);
  auto* bi = reinterpret_cast<BitmapInfo*>(b.data());
  bi->bmiHeader.biSize = 40;
  bi->bmiHeader.biWidth = w;
  bi->bmiHeader.biHeight = h;
  bi->bmiHeader.biPlanes = 1;
  bi->bmiHeader.biBitCount = static_cast<std::uint16_t>(bpp);
  bi->bmiHeader.biCompression = compression;
  return b;
}

}  // namespace

TEST(GdiDib, EveryDepthAndRowOrderRoundTrips) {
  // Colours every depth can hold exactly (the 16-colour table has them all).
  const COLORREF colours[] = {kBlack, kWhite, rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255), rgb(255, 255, 0)};
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    for (int order : {1, -1}) {
      std::vector<std::uint8_t> info = info_block(7, 5 * order, bpp);
      auto* table = reinterpret_cast<BitmapInfo*>(info.data())->bmiColors;
      // Only depths up to 8 bits have a colour table. At 1 bit it holds just black and white, and
      // ncol below limits the drawing to those two colours.
      for (int i = 0; i < (bpp == 1 ? 2 : 6) && bpp <= 8; ++i) {
        const COLORREF c = colours[i];
        // Table entries are stored blue, green, red, the reverse of the argument order of rgb.
        table[i] = {get_b(c), get_g(c), get_r(c), 0};
      }
      void* bits = nullptr;
      // bits points into memory that belongs to the section, so it may be read only until the
      // section is deleted.
      HBITMAP section = create_dib_section(nullptr, reinterpret_cast<BitmapInfo*>(info.data()), DIB_RGB_COLORS, &bits, nullptr, 0);
      ASSERT_NE(section, nullptr) << bpp;
      ASSERT_NE(bits, nullptr);
      HDC mem = create_compatible_dc(nullptr);
      HGDIOBJ old = select_object(mem, section);
      const int ncol = bpp == 1 ? 2 : 6;
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) set_pixel_v(mem, x, y, colours[(x + 2 * y) % ncol]);
      // Drawing went into the section's own bits: read them back as 32-bit rows.
      std::vector<std::uint8_t> out(7 * 4 * 5);
      // Asks for top-down 32-bit rows whatever the section's own order is, so pixel (x, y) is
      // always found at (y * 7 + x) * 4.
      std::vector<std::uint8_t> want = info_block(7, -5, 32);
      // The section is taken out of the DC before its bits are read and before it is deleted.
      select_object(mem, old);
      ASSERT_EQ(get_dib_bits(mem, section, 0, 5, out.data(), reinterpret_cast<BitmapInfo*>(want.data()), DIB_RGB_COLORS), 5);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
          const COLORREF c = colours[(x + 2 * y) % ncol];
          const std::uint8_t* p = &out[static_cast<std::size_t>((y * 7 + x) * 4)];
          EXPECT_EQ(rgb(p[2], p[1], p[0]), c) << "bpp " << bpp << " order " << order << " at " << x << "," << y;
        }
      }
      // The raw bits go back into another section of the same format unchanged.
      const std::size_t rowBytes = static_cast<std::size_t>(((7 * bpp + 31) / 32) * 4);
      std::vector<std::uint8_t> raw(static_cast<const std::uint8_t*>(bits), static_cast<const std::uint8_t*>(bits) + rowBytes * 5);
      void* bits2 = nullptr;
      HBITMAP copy = create_dib_section(nullptr, reinterpret_cast<BitmapInfo*>(info.data()), DIB_RGB_COLORS, &bits2, nullptr, 0);
      std::vector<std::uint8_t> info2 = info;
      auto* bi2 = reinterpret_cast<BitmapInfo*>(info2.data());
      if (bpp <= 8) {
        DibSection ds{};
        get_object(section, sizeof ds, &ds);
        HDC m2 = create_compatible_dc(nullptr);
        HGDIOBJ o2 = select_object(m2, section);
        // The table is read from the section through a DC, so the section has to be selected for
        // this call. With equal tables on both sides each index maps back to itself, and the raw
        // bytes can be compared directly.
        get_dib_color_table(m2, 0, 1u << bpp, bi2->bmiColors);
        select_object(m2, o2);
        delete_dc(m2);
      }
      EXPECT_EQ(set_dib_bits(nullptr, copy, 0, 5, raw.data(), bi2, DIB_RGB_COLORS), 5);
      EXPECT_EQ(std::memcmp(bits2, raw.data(), raw.size()), 0) << "bpp " << bpp << " order " << order;
      delete_object(copy);
      delete_object(section);
      delete_dc(mem);
    }
  }
}

TEST(GdiDib, UncompressedRowsLandInBitmapsOfOtherShapes) {
  // A bottom-up 5 x 3 DIB (odd width: the last pixel of each row is read by
  // itself) in 24 and 8 bits, pixel (x, y) of colour (10x + y, 20 + y, 30x).
  auto colour = [](int x, int y) { return rgb(static_cast<std::uint8_t>(10 * x + y), static_cast<std::uint8_t>(20 + y), static_cast<std::uint8_t>(30 * x)); };
  for (int bpp : {24, 8}) {
    std::vector<std::uint8_t> info = info_block(5, 3, bpp);
    auto* bi = reinterpret_cast<BitmapInfo*>(info.data());
    // At 24 bits a row uses 15 of 16 bytes and at 8 bits 5 of 8, so both depths have padding
    // filled with 0xEE.
    const std::size_t rowBytes = static_cast<std::size_t>(((5 * bpp + 31) / 32) * 4);
    std::vector<std::uint8_t> bits(rowBytes * 3, 0xEE);  // padding that must not show
    for (int y = 0; y < 3; ++y) {
      // Bottom-up order: picture row 0 is stored last, as scan 2.
      std::uint8_t* row = &bits[rowBytes * static_cast<std::size_t>(2 - y)];
      for (int x = 0; x < 5; ++x) {
        const COLORREF c = colour(x, y);
        if (bpp == 24) {
          row[3 * x] = static_cast<std::uint8_t>(c >> 16);
          row[3 * x + 1] = static_cast<std::uint8_t>(c >> 8);
          row[3 * x + 2] = static_cast<std::uint8_t>(c);
        } else {
          // Gives each of the 15 pixels its own table entry, so a wrong index also shows as a
          // wrong colour.
          const int i = y * 5 + x;
          row[x] = static_cast<std::uint8_t>(i);
          bi->bmiColors[i] = RgbQuad{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8), static_cast<std::uint8_t>(c), 0};
        }
      }
    }
    if (bpp == 8) bi->bmiHeader.biClrUsed = 15;
    struct Case {
      int w, h;
      // start is the number of the first scan supplied, counted from the bottom, and lines is how
      // many the caller offers. Asking for 9 from scan 1 leaves only scans 1 and 2, so the answer
      // is 2.
      std::uint32_t start, lines;
      int rows;  // the answer
    } cases[] = {
        {5, 3, 0, 3, 3},  // the same shape
        {3, 3, 0, 3, 3},  // narrower: cut at the right
        {5, 5, 0, 3, 3},  // taller: bottom-aligned
        {5, 3, 1, 9, 2},  // from scan 1, lines clamped
        {5, 3, 3, 1, 0},  // no scan left
    };
    for (const Case& k : cases) {
      HBITMAP bm = create_bitmap(k.w, k.h, 1, 32, nullptr);
      ASSERT_NE(bm, nullptr);
      // The bytes passed begin with scan number start, not with scan 0. The limit of 3 keeps the
      // pointer no further than the end of the buffer.
      const std::uint8_t* from = bits.data() + rowBytes * std::min<std::uint32_t>(k.start, 3);
      EXPECT_EQ(set_dib_bits(nullptr, bm, k.start, k.lines, from, bi, DIB_RGB_COLORS), k.rows) << bpp << " " << k.w << "x" << k.h;
      HDC mem = create_compatible_dc(nullptr);
      HGDIOBJ old = select_object(mem, bm);
      for (int y = 0; y < 3; ++y) {
        // Picture row y is scan 2 - y. With start 1 and two rows, scans 1 and 2 fill y = 1 and y =
        // 0, while y = 2 keeps the black of the new bitmap.
        const bool given = 2 - y >= static_cast<int>(k.start) && 2 - y < static_cast<int>(k.start) + k.rows;
        for (int x = 0; x < std::min(k.w, 5); ++x) {
          // In the bitmap of height 5 the picture is aligned to the bottom, so row y is found two
          // rows further down.
          const COLORREF got = get_pixel(mem, x, y + (k.h - 3));
          EXPECT_EQ(got, given ? colour(x, y) : rgb(0, 0, 0)) << bpp << " " << k.w << "x" << k.h << " start " << k.start << " at " << x << "," << y;
        }
      }
      select_object(mem, old);
      delete_dc(mem);
      delete_object(bm);
    }
  }
}

TEST(GdiDib, OutsideBytesThatDoNotFitFail) {
  std::vector<std::uint8_t> packed = info_block(100, 100, 32);
  packed.resize(40 + 1000);  // far fewer bytes than 100 x 100 pixels need
  EXPECT_EQ(create_bitmap_from_packed_dib(packed.data(), packed.size(), false), nullptr);
  // A colour table beyond the data.
  std::vector<std::uint8_t> small = info_block(2, 2, 8);
  reinterpret_cast<BitmapInfo*>(small.data())->bmiHeader.biClrUsed = 200;
  // 200 entries would take 800 bytes, and only 16 follow the header.
  small.resize(40 + 16);
  EXPECT_EQ(create_bitmap_from_packed_dib(small.data(), small.size(), false), nullptr);
  // A header longer than the bytes.
  std::vector<std::uint8_t> hdr = info_block(2, 2, 24);
  reinterpret_cast<BitmapInfo*>(hdr.data())->bmiHeader.biSize = 4000;
  EXPECT_EQ(create_bitmap_from_packed_dib(hdr.data(), hdr.size(), false), nullptr);
  // Absurd sizes.
  std::vector<std::uint8_t> huge = info_block(1 << 20, 1 << 20, 1);
  EXPECT_EQ(create_bitmap_from_packed_dib(huge.data(), huge.size(), false), nullptr);
  // A run-length stream that runs off its end fails.
  std::vector<std::uint8_t> rle = info_block(4, 2, 8, BI_RLE8);
  rle.resize(40 + 4 * 2);
  reinterpret_cast<BitmapInfo*>(rle.data())->bmiHeader.biClrUsed = 2;
  reinterpret_cast<BitmapInfo*>(rle.data())->bmiHeader.biSizeImage = 3;
  rle.insert(rle.end(), {0, 200, 1});  // an absolute run of 200 with one byte
  EXPECT_EQ(create_bitmap_from_packed_dib(rle.data(), rle.size(), false), nullptr);
  // A few compressed bytes that claim a huge picture are refused before any
  // rows are allocated.
  std::vector<std::uint8_t> bomb = info_block(30000, 30000, 8, BI_RLE8);
  bomb.resize(40 + 4 * 2);
  reinterpret_cast<BitmapInfo*>(bomb.data())->bmiHeader.biClrUsed = 2;
  // The bytes 0, 1 are the end-of-bitmap mark, so the stream itself is complete. What must be
  // refused is the claim of 900 million pixels.
  bomb.insert(bomb.end(), {0, 1});
  EXPECT_EQ(create_bitmap_from_packed_dib(bomb.data(), bomb.size(), false), nullptr);
  // A well-formed one loads.
  std::vector<std::uint8_t> good = info_block(2, 2, 24);
  good.resize(40);
  // Two 24-bit pixels take 6 bytes, padded to 8, so two rows need exactly these 16 bytes.
  good.insert(good.end(), 16, 0xFF);
  HBITMAP ok = create_bitmap_from_packed_dib(good.data(), good.size(), true);
  ASSERT_NE(ok, nullptr);
  Pixels px;
  ASSERT_TRUE(read_bitmap_pixels(ok, &px));
  EXPECT_EQ(px.at(1, 1), 0xFFFFFFu);
  delete_object(ok);
}

TEST(GdiDib, StretchDibBitsPlacesBottomUpRows) {
  // A 2 x 2 bottom-up 24-bit DIB: the first row in memory is the bottom one.
  std::vector<std::uint8_t> info = info_block(2, 2, 24);
  const std::uint8_t bits[] = {0, 0, 255, 0, 0, 255, 0, 0,  // bottom: red red
                               255, 0, 0, 255, 0, 0, 0, 0};  // top: blue blue
  Canvas c(4, 4);
  // The answer counts the source rows used, which is 2, although four rows are drawn.
  EXPECT_EQ(stretch_dib_bits(c.dc(), 0, 0, 4, 4, 0, 0, 2, 2, bits, reinterpret_cast<BitmapInfo*>(info.data()),
                             DIB_RGB_COLORS, SRCCOPY),
            2);
  EXPECT_EQ(c.at(0, 0), rgb(0, 0, 255));
  EXPECT_EQ(c.at(3, 3), rgb(255, 0, 0));
  Canvas d(3, 3);
  EXPECT_EQ(set_dib_bits_to_device(d.dc(), 1, 1, 2, 2, 0, 0, 0, 2, bits, reinterpret_cast<BitmapInfo*>(info.data()),
                                   DIB_RGB_COLORS),
            2);
  // The device call draws at original size from (1, 1). The top row of the picture is blue even
  // though it comes second in memory, and (0, 0) stays untouched.
  EXPECT_EQ(d.at(1, 1), rgb(0, 0, 255));
  EXPECT_EQ(d.at(2, 2), rgb(255, 0, 0));
  EXPECT_EQ(d.at(0, 0), kWhite);
}

// ---- Display lists --------------------------------------------------------------------------------------------

TEST(GdiDisplayList, LogsTheCalls) {
  Canvas c(8, 8);
  // Logging is turned on before drawing. The call itself leaves no entry, so the three drawing
  // calls give exactly three lines.
  set_display_list(c.dc(), true);
  rectangle(c.dc(), 1, 1, 5, 5);
  move_to_ex(c.dc(), 0, 0, nullptr);
  line_to(c.dc(), 3, 3);
  const std::vector<std::string> log = display_list(c.dc());
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "Rectangle 1 1 5 5");
  EXPECT_EQ(log[2], "LineTo 3 3");
}

TEST(GdiObjects, PalettesOnATrueColourDevice) {
  // LogPalette already contains one entry, so room for two more makes three.
  std::vector<std::uint8_t> buf(sizeof(LogPalette) + 2 * sizeof(PaletteEntry));
  auto* lp = reinterpret_cast<LogPalette*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 3;
  lp->palPalEntry[0] = {255, 0, 0, 0};
  lp->palPalEntry[1] = {0, 200, 0, 0};
  lp->palPalEntry[2] = {0, 0, 90, 0};
  HPALETTE pal = create_palette(lp);
  ASSERT_NE(pal, nullptr);
  EXPECT_EQ(get_nearest_palette_index(pal, rgb(10, 190, 10)), 1u);
  Canvas c(2, 2);
  HPALETTE old = select_palette(c.dc(), pal, false);
  EXPECT_EQ(old, get_stock_object(DEFAULT_PALETTE));
  EXPECT_EQ(realize_palette(c.dc()), 0u);
  // A palette index names the entry of the selected palette.
  set_pixel_v(c.dc(), 0, 0, palette_index(1));
  EXPECT_EQ(c.at(0, 0), rgb(0, 200, 0));
  EXPECT_EQ(get_nearest_color(c.dc(), rgb(1, 2, 3)), rgb(1, 2, 3));
  Canvas mono(2, 2, true);
  EXPECT_EQ(get_nearest_color(mono.dc(), rgb(200, 200, 200)), kWhite);
  // The old palette goes back into the DC before the new one is deleted at the end.
  select_palette(c.dc(), old, false);
  PaletteEntry e[3];
  // Five entries are asked for from index 1, but only entries 1 and 2 exist, so the answer is 2
  // and e[1] is palette entry 2, the blue one.
  EXPECT_EQ(get_palette_entries(pal, 1, 5, e), 2u);
  EXPECT_EQ(e[1].peBlue, 90);
  EXPECT_TRUE(delete_object(pal));
}
