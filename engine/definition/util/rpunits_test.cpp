/*
 * Checks the unit conversions against fixed numbers, first from a table at 96 dots per inch and
 * then with a printer resolution and a preview zoom. Screen builds the record, Convert picks the
 * function under test, and each table row names its case in the failure message.
 */
#include "engine/definition/util/rpunits.h"

#include <gtest/gtest.h>

namespace {

enum class Op { UnitsX, UnitsY, PixelsX, PixelsY, ThouX, ThouY, FromThouX, FromThouY };

// One conversion: in is passed to the function that op names, on a record with this unit and zoom,
// and out is the exact result expected.
struct Case {
  const char* what;
  std::int16_t unit;
  std::int16_t zoom;
  Op op;
  std::int32_t in;
  std::int32_t out;
};

std::int32_t Convert(const RPInstance& r, Op op, std::int32_t v) {
  switch (op) {
    case Op::UnitsX: return rpUnitsToPixelsX(&r, v);
    case Op::UnitsY: return rpUnitsToPixelsY(&r, v);
    case Op::PixelsX: return rpPixelsToUnitsX(&r, v);
    case Op::PixelsY: return rpPixelsToUnitsY(&r, v);
    case Op::ThouX: return rpUnitsToInchThousandthsX(&r, v);
    case Op::ThouY: return rpUnitsToInchThousandthsY(&r, v);
    case Op::FromThouX: return rpInchThousandthsToUnitsX(&r, v);
    case Op::FromThouY: return rpInchThousandthsToUnitsY(&r, v);
  }
  // Reached only for a value outside the enumeration; the switch has no default, so compilers can
  // warn when a new Op is not handled.
  return 0;
}

// Printer and screen resolutions start equal, so a test must change dpiX2 and dpiY2 before
// printing makes a difference.
RPInstance Screen(std::int16_t unit, std::int16_t zoom) {
  RPInstance r{};
  r.units = unit;
  r.zoom = zoom;
  r.dpiX = r.dpiY = r.dpiX2 = r.dpiY2 = 96;
  return r;
}

TEST(ReportUnits, ConversionsAt96Dpi) {
  // The first row, traced: 100 * 96 * 7 = 67200, plus 1536 is 68736, and divided by 3072 gives 22.
  // Going back, 22 * 6144 = 135168, plus 672 is 135840, and divided by 1344 gives 101, so a round
  // trip need not return the starting length.
  const Case cases[] = {
      {"report units across", 0, 100, Op::UnitsX, 100, 22},
      {"report units down", 0, 100, Op::UnitsY, 100, 25},
      {"symmetric rounding", 0, 100, Op::UnitsX, -100, -22},
      {"unknown code is unit 0", 7, 100, Op::UnitsX, 100, 22},
      {"thousandths inch", 2, 0, Op::UnitsX, 1000, 96},
      {"below half a pixel", 2, 0, Op::UnitsX, 5, 0},
      {"above half a pixel", 2, 0, Op::UnitsX, 6, 1},
      {"thousandths cm", 3, 0, Op::UnitsY, 2540, 96},
      {"zoom takes the ceiling", 1, 150, Op::UnitsX, 22, 33},
      {"zoom of 31.5", 1, 150, Op::UnitsX, 21, 32},
      {"zoom back", 1, 150, Op::PixelsX, 33, 22},
      {"zoom back truncates", 1, 150, Op::PixelsX, 34, 22},
      {"pixels to report units across", 0, 100, Op::PixelsX, 22, 101},
      {"pixels to report units down", 0, 100, Op::PixelsY, 25, 100},
      {"negative pixels", 0, 100, Op::PixelsX, -22, -101},
      {"report units to thousandths", 0, 100, Op::ThouX, 100, 228},
      {"report units down to thousandths", 0, 100, Op::ThouY, 384, 1000},
      {"thousandths to report units", 0, 100, Op::FromThouX, 228, 100},
      {"thousandths down to report units", 0, 100, Op::FromThouY, 1000, 384},
      {"unit 2 thousandths of -1", 2, 100, Op::ThouX, -1, 0},
      {"cm from thousandths", 3, 100, Op::FromThouY, 1000, 2540},
      {"pixels pass through", 1, 100, Op::ThouX, 17, 17},
  };
  for (const Case& k : cases) {
    const RPInstance r = Screen(k.unit, k.zoom);
    EXPECT_EQ(Convert(r, k.op, k.in), k.out) << k.what;
  }
}

TEST(ReportUnits, PrinterResolutionAndPreviewZoom) {
  RPInstance r = Screen(0, 100);
  r.dpiX2 = r.dpiY2 = 600;
  r.stateFlags = RP_STATE_PRINTING;
  // 22 screen pixels become printer pixels.
  EXPECT_EQ(rpUnitsToPixelsX(&r, 100), 22 * 600 / 96);
  // The pixels are first turned into units at the screen resolution, giving 626, and then scaled
  // by 96 / 600, which truncates to 100.
  EXPECT_EQ(rpPixelsToUnitsX(&r, 137), 96 * ((137 * 6144 + 7 * 96) / (14 * 96)) / 600);
  r.units = 2;
  // Unit 2 uses the printer resolution directly, with no rounding to screen pixels in between.
  EXPECT_EQ(rpUnitsToPixelsX(&r, 1000), 600);
  r.units = 1;
  EXPECT_EQ(rpUnitsToPixelsX(&r, 96), 600);
  EXPECT_EQ(rpPixelsToUnitsX(&r, 600), 96);

  RPInstance p = Screen(1, 200);
  p.stateFlags = RP_STATE_PRINT_PREVIEW;
  p.previewZoom = 50;
  EXPECT_EQ(rpUnitsToPixelsX(&p, 21), 21);  // 42, then half of it
  EXPECT_EQ(rpPixelsToUnitsX(&p, 21), 20);  // 10 after the zoom (truncated), then twice that
  p.stateFlags = 0;
  EXPECT_EQ(rpUnitsToPixelsX(&p, 21), 42);  // the preview zoom only counts in preview
}

}  // namespace
