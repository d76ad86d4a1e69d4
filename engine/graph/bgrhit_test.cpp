// What lies under a point of a graph's picture: a registered part with its
// codes, series and item, the axes' values areas, nothing; and the inverted
// outline of a layout area.
#include <gtest/gtest.h>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

namespace {

using namespace kvp;

// Each test runs with its own item table installed. The table is a member, so it outlives the test
// body, and the previous table is put back in TearDown.
class Hits : public ::testing::Test {
 protected:
  void SetUp() override {
    items_ = BGRTestRow::Table();
    BGRTestRow::fallback = u"Sales";
    previous_ = kvgraph::install_items(&items_);
  }
  void TearDown() override {
    kvgraph::install_items(previous_);
    gdi::delete_dc(dc);
  }
  // Lays the graph out (a bar graph: type 1) with two series.
  void Lay(BGRGraph* g, std::int32_t type) {
    g->SetGraphType(type);
    // PartText refuses a null anchor, so any non-null marker lets the texts be fetched.
    g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    // PartText looks up parts 1 to 9 at index part - 1, hence nine columns.
    for (int p = 0; p < 9; ++p) g->computeColumns[p] = 40;
    g->CreateSeries(u"A", 0);
    g->CreateSeries(u"B", 0);
    // The fonts are scaled before the layout because ComputeLayout measures text with them.
    g->ScaleFontsToSize();
    ASSERT_EQ(g->ComputeLayout(dc, dc), 0);
  }
  HDC dc = gdi::create_compatible_dc(nullptr);
  kvgraph::ItemOperations items_{};
  const kvgraph::ItemOperations* previous_ = nullptr;
};

TEST_F(Hits, APartReportsItsCodesSeriesAndItemAndTheAxesTheirValues) {
  BGRTestGraph g;
  Lay(g.g, 6);
  auto* bar = bgrNew<BGRSwatchPart>(g->Owner(), g->canvas, g->Series(2));
  bar->x = g->layout.x[9] + 10;
  bar->y = g->layout.y[9] + 10;
  bar->width = bar->height = 20;
  // The two codes differ so that the test can tell GetClickedObject, which reads the first, from
  // GetPainterObject, which reads the second.
  bar->hitCodes[0] = 2;
  bar->hitCodes[1] = 1;
  bar->series = 2;
  bar->item = 3;
  bgrpaint::Run(g->canvas, bgrpaint::kRebuild, dc, dc);
  // None of these starting values is an expected result, so an output that was not written shows
  // up.
  std::int32_t code = 77, series = -1, item = -1;
  EXPECT_EQ(g->GetClickedObject(bar->x + 5, bar->y + 5, &code, &series, &item), 0);
  EXPECT_EQ(code, 2);
  EXPECT_EQ(series, 2);
  EXPECT_EQ(item, 3);
  EXPECT_EQ(g->GetPainterObject(bar->x + 5, bar->y + 5, &code), 0);
  EXPECT_EQ(code, 1);

  // Empty background: the code stays, series and item 0.
  code = 77;
  // The part covers 10 to 30 pixels from the corner of area 9, so a point 100 pixels in misses it
  // and also lies outside the axes' bands.
  EXPECT_EQ(g->GetClickedObject(g->layout.x[9] + 100, g->layout.y[9] + 100, &code, &series, &item), 0);
  EXPECT_EQ(code, 77);
  EXPECT_EQ(series, 0);
  EXPECT_EQ(item, 0);

  // The value axis's labels of a column graph; the category labels below.
  const BGRLayout& l = g->layout;
  // One pixel inside the band's left edge, at half its height.
  EXPECT_EQ(g->GetClickedObject(l.x[7] + 1, l.y[7] + l.h[7] / 2, &code, &series, &item), 0);
  EXPECT_EQ(code, 11);
  g->GetClickedObject(l.x[6] + l.w[6] / 2, l.y[6] + 1, &code, &series, &item);
  EXPECT_EQ(code, 10);
}

TEST_F(Hits, BarGraphsSwapTheAxesAndPiesHaveNone) {
  {
    BGRTestGraph g;
    Lay(g.g, 1);
    const BGRLayout& l = g->layout;
    std::int32_t code = 0;
    g->HitAxis(l.x[7] + 1, l.y[7] + l.h[7] / 2, &code);
    EXPECT_EQ(code, 10) << "the categories along the left";
    g->HitAxis(l.x[6] + l.w[6] / 2, l.y[6] + 1, &code);
    EXPECT_EQ(code, 11);
  }
  BGRTestGraph g;
  Lay(g.g, 12);
  std::int32_t code = 77;
  // ComputeLayout sets areas 6 and 7 for a pie too, so an unchanged 77 shows that HitAxis turns
  // pies away by their kind.
  for (std::int32_t a : {6, 7}) {
    g->HitAxis(g->layout.x[a] + 1, g->layout.y[a] + 1, &code);
    EXPECT_EQ(code, 77);
  }
}

TEST_F(Hits, InvertingTwiceRestoresThePicture) {
  BGRTestGraph g;
  Lay(g.g, 6);
  HWND window = usr::create_window(0, u"Static", u"", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                   nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  HDC wdc = gdi::get_dc(window);
  ASSERT_NE(wdc, nullptr);
  const gdi::Rect all{0, 0, 400, 300};
  HBRUSH brush = gdi::create_solid_brush(0x336699);
  gdi::fill_rect(wdc, &all, brush);
  gdi::delete_object(brush);
  // Two pixels inside area 0, the title, which InvertPart reaches through code 4.
  const std::int32_t px = g->layout.x[0] + 2, py = g->layout.y[0] + 2;
  const COLORREF before = gdi::get_pixel(wdc, px, py);
  gdi::release_dc(window, wdc);

  EXPECT_EQ(g->InvertPart(window, 0, 0, 4), 0);
  wdc = gdi::get_dc(window);
  // Inverting flips each colour bit: 0x336699 would become 0xCC9966. The mask drops the top byte,
  // which holds no colour.
  EXPECT_EQ(gdi::get_pixel(wdc, px, py), (~before) & 0xFFFFFF);
  EXPECT_EQ(gdi::get_pixel(wdc, 399, 299), before) << "only the title's area";
  gdi::release_dc(window, wdc);
  EXPECT_EQ(g->InvertPart(window, 0, 0, 4), 0);
  wdc = gdi::get_dc(window);
  EXPECT_EQ(gdi::get_pixel(wdc, px, py), before);
  gdi::release_dc(window, wdc);

  // Code 12 is the accepted one without an outline; 3 and 13 lie just outside the range 4 to 12.
  EXPECT_EQ(g->InvertPart(window, 0, 0, 12), 0);
  EXPECT_EQ(g->InvertPart(window, 0, 0, 3), -1);
  EXPECT_EQ(g->InvertPart(window, 0, 0, 13), -1);
  usr::destroy_window(window);
}

}  // namespace
