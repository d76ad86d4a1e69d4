#include "engine/control/rpsplitview.h"

#include <gtest/gtest.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/test_support.h"
#include "platform/gdi/windowdc.h"

namespace {

namespace gdi = kvp::gdi;
using gdi::test_support::Canvas;

// Every pixel of a canvas.
std::vector<std::uint32_t> Pixels(const Canvas& canvas, int w, int h) {
  std::vector<std::uint32_t> out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(canvas.at(x, y));
  return out;
}

TEST(SplitBar, TheTrackingBarIsInvertedSoThatErasingItRestoresEveryPixel) {
  Canvas canvas(120, 40);
  // A picture under the bar that is not a single colour.
  for (int x = 0; x < 120; x += 7) {
    const gdi::Rect stripe{x, 0, x + 3, 40};
    kvp::HBRUSH b = gdi::create_solid_brush(static_cast<std::uint32_t>(0x102030 * (x % 5 + 1)) & 0xFFFFFF);
    gdi::fill_rect(canvas.dc(), &stripe, b);
    gdi::delete_object(b);
  }
  const std::vector<std::uint32_t> before = Pixels(canvas, 120, 40);
  RPSplitBar bar;
  rpDrawTrackingBar(canvas.dc(), &bar, 50, false, 120, 40);
  EXPECT_EQ(bar.lastTrackX, 50);
  EXPECT_NE(Pixels(canvas, 120, 40), before);
  EXPECT_EQ(canvas.at(40, 20), before[20 * 120 + 40]);  // only the bar changed
  // Dragged on: the old bar goes, a new one comes.
  rpDrawTrackingBar(canvas.dc(), &bar, 70, false, 120, 40);
  EXPECT_EQ(canvas.at(50, 20), before[20 * 120 + 50]);
  EXPECT_NE(canvas.at(70, 20), before[20 * 120 + 70]);
  // Released: erased, none drawn.
  rpDrawTrackingBar(canvas.dc(), &bar, 70, true, 120, 40);
  EXPECT_EQ(bar.lastTrackX, -1);
  EXPECT_EQ(Pixels(canvas, 120, 40), before);
  // Past the right edge the bar stands at x 0.
  rpDrawTrackingBar(canvas.dc(), &bar, 500, false, 120, 40);
  EXPECT_EQ(bar.lastTrackX, 0);
  EXPECT_NE(canvas.at(1, 20), before[20 * 120 + 1]);
  rpDrawTrackingBar(canvas.dc(), &bar, 0, true, 120, 40);
  EXPECT_EQ(Pixels(canvas, 120, 40), before);
}

TEST(PreviewPaging, PagesSideBySideStepTogether) {
  RPPreviewPaging p;
  for (int i = 0; i < 10; ++i) p.pages.push_back({i * 5, i * 5 + 4, 1, i * 1000});
  p.pagesAcross = 4;
  p.rowsBottom = 1 << 30;
  const RPPreviewPage* page = &p.pages[0];
  page = p.Next(page);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page - p.pages.data(), 4);
  EXPECT_EQ(p.position, 4000);
  page = p.Next(page);
  EXPECT_EQ(page - p.pages.data(), 8);
  EXPECT_EQ(p.Next(page), nullptr);  // past the last page
  page = p.Previous(&p.pages[8]);
  EXPECT_EQ(page - p.pages.data(), 4);
  EXPECT_EQ(p.Previous(&p.pages[2]), nullptr);
  // The page of a row: among the first pages of each group of four.
  EXPECT_EQ(p.FindPage(22) - p.pages.data(), 4);
  EXPECT_EQ(p.FindPage(7) - p.pages.data(), 8);  // enclosed by none: the last looked at
  EXPECT_EQ(p.RowsOfPages(10), 3);
  p.pagesAcross = 1;
  EXPECT_EQ(p.RowsOfPages(10), 10);
  // A page of two parts: the second part first, then the next page.
  RPPreviewPaging parts;
  parts.pages = {{0, 9, 2, 0}, {10, 19, 1, 3000}};
  parts.partHeight = 1000;
  parts.rowsBottom = 1 << 30;
  const RPPreviewPage* first = &parts.pages[0];
  EXPECT_EQ(parts.Next(first), first);
  EXPECT_EQ(parts.partIndex, 1);
  EXPECT_EQ(parts.pageOffset, 1000);
  EXPECT_EQ(parts.Next(first), &parts.pages[1]);
  EXPECT_EQ(parts.partIndex, 0);
}

TEST(FontDescription, PointsAreScaledToTheScreen) {
  const char16_t* const d[10] = {u"-10", u"0", u"700", u"1", u"0", nullptr, u"0", u"2", u"2", u"Arial"};
  kvp::HFONT f = rpFontFromDescription(nullptr, d);
  ASSERT_NE(f, nullptr);
  gdi::LogFont lf{};
  ASSERT_GT(gdi::get_object(f, sizeof lf, &lf), 0);
  kvp::HDC screen = gdi::get_dc(nullptr);
  const int dpi = gdi::get_device_caps(screen, kvp::LOGPIXELSY);
  gdi::release_dc(nullptr, screen);
  if (dpi == 96) {
    EXPECT_EQ(lf.lfHeight, -13);
  }
  EXPECT_EQ(lf.lfWeight, 700);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfUnderline, 0);
  EXPECT_EQ(lf.lfPitchAndFamily, 0x22);  // variable pitch, swiss
  std::u16string face(lf.lfFaceName);
  for (char16_t& ch : face)
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
  EXPECT_EQ(face, u"arial");  // the platform keeps face names folded
  gdi::delete_object(f);
}

}  // namespace
