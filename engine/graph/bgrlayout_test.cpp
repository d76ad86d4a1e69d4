// The layout of a graph's areas: when the legend shows and where, the
// title's room and its shrinking font, the too-small answers, the pie's
// room, the 3D moves of the axis texts and the bar geometry. The texts come
// from a recording anchor row: column 40 + n computes text part n + 1.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"

namespace {

// The column that holds text part 1. Anchor and Text both count from it, so part p sits in column
// 40 + p - 1 on either side.
constexpr std::int16_t kColumn = 40;


class Layout : public ::testing::Test {
 protected:
  // install_items hands back the table that was in force. It is kept so that TearDown can put it
  // back for the tests that follow.
  void SetUp() override {
    fake_ = BGRTestRow::Table();
    previous_ = kvgraph::install_items(&fake_);
    Anchor(g.g);
    Text(1, u"Sales");
    Text(8, u"Series");
  }
  // g is a member and is destroyed only after TearDown, so its anchor is cleared while the
  // recording table is still installed.
  void TearDown() override {
    g->anchor = nullptr;
    kvgraph::install_items(previous_);
    kvp::gdi::delete_dc(dc);
  }
  // The anchor is only a non-null mark, never an address to follow. The fonts are scaled to the
  // graph's present size, so a test that calls SetSize must do so before it calls Anchor.
  static void Anchor(BGRGraph* graph) {
    graph->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    for (int p = 0; p < 9; ++p) graph->computeColumns[p] = static_cast<std::int16_t>(kColumn + p);
    graph->ScaleFontsToSize();
  }
  // The texts are static and therefore shared by all graphs of a test, including those a test
  // makes for itself.
  static void Text(int part, const std::u16string& text) { BGRTestRow::texts[kColumn + part - 1] = text; }
  void Series(BGRGraph* graph, int n) {
    for (int i = 1; i <= n; ++i) graph->CreateSeries(std::u16string(1, u'A' + i - 1).c_str(), 0);
  }
  // The answers seen in these tests are 0 for a finished layout, 1001 for too little room and -1
  // for a refusal.
  std::int32_t Lay(BGRGraph* graph = nullptr) { return (graph ? graph : g.g)->ComputeLayout(dc, dc); }
  // Measures with the title's font as it is now, so the result changes once Lay has shrunk that
  // font.
  std::int32_t TitleWidth() {
    BGRDisplayAttr* a = g->title->Attributes();
    std::int32_t w = 0, h = 0;
    a->MeasureText(dc, dc, BGRTestRow::texts[kColumn].c_str(), &w, &h);
    return w;
  }

  BGRTestGraph g;  // 400 x 300: margins 32 and 24, sx 10, sy 8
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvgraph::ItemOperations fake_{};
  const kvgraph::ItemOperations* previous_ = nullptr;
};

TEST_F(Layout, TheLegendShowsForTwoSeriesOrAPieWithCategories) {
  struct Case {
    const char* what;
    std::int32_t type, series, categories, position;
    bool shown;
  } cases[] = {
      {"one series", 6, 1, 3, 4, false},  {"two series", 6, 2, 3, 4, true},
      {"position none", 6, 3, 3, 0, false}, {"pie without categories", 12, 2, 0, 2, false},
      {"pie of one series", 12, 1, 3, 1, true},
  };
  // Each case gets a graph of its own, so no series, category or legend position carries over. A
  // pie is judged by its categories: one series with three shows a legend, two series with none do
  // not.
  for (const Case& c : cases) {
    BGRTestGraph t;
    t->SetGraphType(c.type);
    Anchor(t.g);
    Series(t.g, c.series);
    for (int i = 1; i <= c.categories; ++i) t->categories->InsertText(std::u16string(1, u'0' + i).c_str(), 0, true);
    t->legend->position = c.position;
    EXPECT_LE(Lay(t.g), 0) << c.what;
    EXPECT_EQ(t->HasLegend(), c.shown) << c.what;
    // Area 1 is the legend, and a width of 0 marks it as absent.
    EXPECT_EQ(t->layout.w[1] > 0, c.shown) << c.what;
    if (!c.shown) {
      // Without a legend the plot area starts right under the title: 8 + 8 + 4 and the title's
      // height, 24 / 5 being 4 in whole numbers.
      EXPECT_EQ(t->layout.y[2], 8 + 8 + 24 / 5 + t->layout.h[0]) << c.what;
    }
  }
  // A position outside 0 to 4 refuses the layout.
  Series(g.g, 2);
  g->legend->position = 5;
  EXPECT_EQ(Lay(), -1);
}

TEST_F(Layout, TheTitleTakesItsRoomAndAnAutosizedOneShrinks) {
  // An empty title still takes its room: 336 wide from x 32, 19 high from y 4, so the plot area
  // starts at 8 + 8 + 4 + 19 = 39.
  Text(1, u"");
  ASSERT_EQ(Lay(), 0);
  EXPECT_EQ(g->layout.x[0], 32);
  EXPECT_EQ(g->layout.w[0], 400 - 64);
  EXPECT_EQ(g->layout.y[0], 24 / 5);
  EXPECT_EQ(g->layout.h[0], 4 * 24 / 5);
  EXPECT_EQ(g->layout.y[2], 8 + 8 + 24 / 5 + 4 * 24 / 5);

  // Too wide at 22 units: the font steps down until the title fits.
  BGRDisplayAttr* a = g->title->Attributes();
  ASSERT_EQ(a->font.lfHeight, 22);
  Text(1, u"Quarterly sales of the northern and southern regions");
  // Makes sure the text really is too wide for the 336 units of the title area. Otherwise the
  // shrinking below would not be tested.
  ASSERT_GT(TitleWidth(), 336);
  ASSERT_EQ(Lay(), 0);
  EXPECT_LT(a->font.lfHeight, 22);
  EXPECT_GT(a->font.lfHeight, 4);
  EXPECT_LE(TitleWidth(), 336);
  // One unit more and the title is too wide again, so the layout stopped at the first height that
  // fits and did not shrink further than needed.
  ++a->font.lfHeight;
  EXPECT_GT(TitleWidth(), 336);

  // Never below 4 units, whatever the text; a negative height stops at -4.
  Text(1, std::u16string(300, u'W'));
  // The height is set anew in each pass because the pass before left it at the limit. The layout
  // still answers 0, though 300 letters do not fit even then.
  for (std::int32_t start : {22, -22}) {
    a->font.lfHeight = start;
    ASSERT_EQ(Lay(), 0);
    EXPECT_EQ(a->font.lfHeight, start > 0 ? 4 : -4);
  }

  // A title that cannot be made refuses the layout.
  g->anchor = nullptr;
  EXPECT_EQ(Lay(), -1);
}

TEST_F(Layout, TopAndBottomLegendsAreAtLeastFourSmallMarginsHigh) {
  Series(g.g, 2);
  // 32 is four times the small margin of 8. Font 10 measures less and is raised to it, font 60
  // keeps its measured height, and font 160 is too tall and falls back to 32.
  struct Case {
    std::int32_t position, font, height;  // height 0: the measured line height
  } cases[] = {{3, 10, 32}, {4, 10, 32}, {3, 60, 0}, {4, 60, 0}, {3, 160, 32}};
  for (const Case& c : cases) {
    g->legend->attr->font.lfHeight = c.font;
    // With autosize off, the height set here is the one that is both measured and laid out.
    g->legend->attr->autosize = 0;
    std::int32_t lw = 0, lh = 0;
    g->MeasureLegend(dc, dc, &lw, &lh);
    // The layout adds a tenth to the measured height, in whole numbers: 64 becomes 70.
    lh += lh / 10;
    g->legend->position = c.position;
    // The large fonts may leave too little room for the plot, so 1001 is accepted too. The
    // legend's area is checked in either case.
    EXPECT_LE(Lay(), 1001) << c.font;
    const std::int32_t h = c.height ? c.height : lh;
    EXPECT_EQ(g->layout.h[1], h) << c.position << " " << c.font;
    EXPECT_EQ(g->layout.w[1], 400 - 40);
    if (c.position == 4) {
      // A legend at the bottom ends one margin of 24 above the graph's edge: at height 32 it
      // starts at 244.
      EXPECT_EQ(g->layout.y[1], 300 - 24 - h);
    } else {
      // A legend on top pushes the plot area down by its own height and 32 more.
      EXPECT_EQ(g->layout.y[2], 8 + 24 / 5 + g->layout.h[0] + h + 32);
    }
  }
}

TEST_F(Layout, TheDataAreaLiesInsideThePlotAreaAndTheCentreIsItsMiddle) {
  Series(g.g, 2);
  g->legend->position = 2;
  ASSERT_EQ(Lay(), 0);
  // The areas by index: 1 the legend, 2 the plot area, 6 the category values, 7 the value axis's
  // values, 9 the data area.
  const BGRLayout& l = g->layout;
  EXPECT_GT(l.x[1], l.x[2] + l.w[2]);  // the legend right of the plot area
  EXPECT_GE(l.x[9], l.x[2]);
  EXPECT_LE(l.x[9] + l.w[9], l.x[2] + l.w[2]);
  EXPECT_EQ(l.y[9], l.y[2]);
  EXPECT_EQ(l.y[6], l.y[9] + l.h[9]);  // the category values below the data area
  EXPECT_EQ(l.x[7] + l.w[7], l.x[9]);  // the value axis's values left of it
  EXPECT_EQ(g->centreX, l.x[9] + l.w[9] / 2);
  EXPECT_EQ(g->centreY, l.y[9] + l.h[9] / 2);
  EXPECT_EQ(g->plotSize, std::min(l.w[9], l.h[9]));
  EXPECT_EQ(g->axes[BGR_AXIS_VALUE]->majorTicLength, 4);
  EXPECT_EQ(g->axes[BGR_AXIS_VALUE]->minorTicLength, 2);
}

TEST_F(Layout, TooSmallAnswers1001AndAPieNeedsTenPixels) {
  {
    BGRTestGraph t;
    // Set before Anchor, so the fonts are already scaled to the small graph and it is still too
    // small.
    t->SetSize(60, 25);
    Anchor(t.g);
    EXPECT_EQ(Lay(t.g), 1001);
  }
  g->SetGraphType(12);
  Anchor(g.g);
  Series(g.g, 1);
  for (int i = 1; i <= 3; ++i) bgrInsertNumber(g.g, 1, 0, i, std::u16string(1, u'0' + i).c_str());
  Text(9, u"12%");
  ASSERT_EQ(Lay(), 0);
  const BGRLayout& l = g->layout;
  // A pie is centred in the whole plot area, not in the data area as the charts with axes are.
  EXPECT_EQ(g->centreX, l.x[2] + l.w[2] / 2);
  EXPECT_EQ(g->centreY, l.y[2] + l.h[2] / 2);
  std::int32_t pw = 0, ph = 0;
  ASSERT_EQ(g->MeasurePieLabels(dc, dc, &pw, &ph), 0);
  // The labels need room on both sides of the pie, hence twice their width and twice their height.
  EXPECT_EQ(g->plotSize, std::min(l.w[2] - 2 * pw, l.h[2] - 2 * ph));

  // Labels that leave the pie less than ten pixels: not drawn.
  g->pieAttr->autosize = 0;
  g->pieAttr->font.lfHeight = 90;
  EXPECT_EQ(Lay(), 1001);
}

TEST_F(Layout, A3DGraphSeenFromBelowOrTurnedRightMovesItsAxisTexts) {
  g->Set3D(true);
  g->threeD = 1;
  Series(g.g, 2);
  for (int i = 1; i <= 3; ++i) bgrInsertNumber(g.g, 1, 0, i, std::u16string(1, u'0' + i).c_str());
  g->legend->position = 0;
  int movedUp = 0, movedLeft = 0;
  for (std::int32_t elevation : {20, -20}) {
    for (std::int32_t rotation : {-20, 20}) {
      g->elevation = static_cast<std::int16_t>(elevation);
      g->rotation = static_cast<std::int16_t>(rotation);
      ASSERT_EQ(Lay(), 0);
      // A reference, so the checks after AdjustLayout3D read the moved areas.
      const BGRLayout& l = g->layout;
      // The view is built from the finished layout, so Lay must come first. ViewFromBelow and
      // ViewFromRight are asked only after it, and before the adjustment.
      g->canvas->view.Build(bgrViewInputs(*g.g, l.w[2], l.h[2], l.w[6], g->centreX, g->centreY));
      const bool below = !g->ViewFromBelow() && elevation < 0;
      const bool left = !g->ViewFromRight() && rotation > 0;
      ASSERT_EQ(g->AdjustLayout3D(), 0);
      movedUp += below;
      movedLeft += left;
      if (below) {
        // Moved up, the category values end where the data area begins, and area 3 ends where they
        // begin.
        EXPECT_EQ(l.y[6] + l.h[6], l.y[9]) << elevation;
        EXPECT_EQ(l.y[3] + l.h[3], l.y[6]);
      } else {
        EXPECT_EQ(l.y[9] + l.h[9], l.y[6]) << elevation;
      }
      if (left) {
        // The two axis areas part ways: the value axis's values go to the right of the data area,
        // and area 8 lies to its left.
        EXPECT_LT(l.x[8], l.x[9]) << rotation;
        EXPECT_EQ(l.x[7], l.x[9] + l.w[9]);
      } else {
        EXPECT_EQ(l.x[7] + l.w[7], l.x[9]) << rotation;
      }
      EXPECT_EQ(g->centreX, l.x[9] + l.w[9] / 2);
    }
  }
  // Elevation -20 meets two rotations, and rotation 20 meets two elevations. The counts prove that
  // the branches for moved texts were really taken.
  EXPECT_EQ(movedUp, 2);
  EXPECT_EQ(movedLeft, 2);
}

// The parts the legend registered, in order.
std::vector<BGRDrawnPart*> Parts(BGRGraph* g) {
  std::vector<BGRDrawnPart*> out;
  // The list counts from 1, and a canvas on which nothing was registered may have no list at all.
  for (std::int32_t i = 1; g->canvas->parts && i <= g->canvas->parts->Count(); ++i)
    if (auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i))) out.push_back(p);
  return out;
}

TEST_F(Layout, TheLegendListsItsEntriesInItsArea) {
  // Twelve series on top: a quarter of an entry is below width / 25, so the
  // swatches are a twelfth of the entry.
  Series(g.g, 12);
  g->legend->position = 3;
  ASSERT_LE(Lay(), 1001);
  ASSERT_EQ(g->LayoutLegend(), 0);
  std::vector<BGRDrawnPart*> parts = Parts(g.g);
  // One box for the legend, then a text and a swatch for each of the twelve entries, in that
  // order.
  ASSERT_EQ(parts.size(), 1u + 2 * 12);
  auto* box = static_cast<BGRSwatchPart*>(parts[0]);
  ASSERT_EQ(box->Kind(), 6);
  EXPECT_EQ(box->x, g->layout.x[1]);
  EXPECT_EQ(box->width, g->layout.w[1]);
  EXPECT_EQ(box->depth, 99999);
  EXPECT_EQ(box->HitCode(0), 8);
  // Only the low three bytes, the colour itself, are compared.
  EXPECT_EQ(box->style->bkColor->value & 0xFFFFFF, g->GetColor(BGR_BKCOLOR) & 0xFFFFFF)
      << "a transparent legend is filled with the graph's background";
  // With a legend 360 wide an entry gets (360 - 30) / 12 = 27. A quarter of that is 6, below 400 /
  // 25 = 16, so the swatch is 27 / 12 = 2 wide.
  const std::int32_t ew = (g->layout.w[1] - 3 * 10) / 12;
  ASSERT_LT(ew / 4, 400 / 25);
  auto* text = static_cast<BGRTextPart*>(parts[1]);
  auto* swatch = static_cast<BGRSwatchPart*>(parts[2]);
  ASSERT_EQ(text->Kind(), 7);
  ASSERT_EQ(swatch->Kind(), 6);
  EXPECT_EQ(swatch->width, ew / 12);
  EXPECT_EQ(swatch->x, g->layout.x[1] + 10);
  EXPECT_EQ(text->x, swatch->x + ew / 12 + 10);
  EXPECT_EQ(text->series, 1);
  // The text answers first as its series and then, with code 8, as the legend, the same code the
  // box gives.
  EXPECT_EQ(text->HitCode(0), 1);
  EXPECT_EQ(text->HitCode(1), 8);
  EXPECT_EQ(static_cast<BGRSwatchPart*>(parts[4])->x, swatch->x + ew) << "side by side";
  // The same style object, not an equal one, so a change to the series' colours shows in its
  // swatch as well.
  EXPECT_EQ(swatch->style, g->Series(1)->style);

  // A column graph lists its overlay series first, with a line sample.
  bgrpaint::Run(g->canvas, bgrpaint::kClear, dc, dc);
  BGRTestGraph t;
  Anchor(t.g);
  Series(t.g, 3);
  t->Series(3)->overlay = 1;
  t->Series(3)->lineType = 0;
  t->legend->position = 2;
  ASSERT_EQ(Lay(t.g), 0);
  ASSERT_EQ(t->LayoutLegend(), 0);
  parts = Parts(t.g);
  ASSERT_EQ(parts.size(), 1u + 2 * 3);
  EXPECT_EQ(parts[1]->series, 3);
  EXPECT_EQ(parts[2]->Kind(), 4) << "a line sample";
  EXPECT_EQ(parts[3]->series, 1);
  EXPECT_EQ(parts[4]->Kind(), 6);
  EXPECT_GT(static_cast<BGRTextPart*>(parts[3])->y, static_cast<BGRTextPart*>(parts[1])->y) << "stacked";

  // No legend: the reasons.
  bgrpaint::Run(t->canvas, bgrpaint::kClear, dc, dc);
  // LayoutLegend tells its reasons apart: 1 when the position is 0, 3 when a single series is
  // left, -1 when an entry's text cannot be made.
  t->legend->position = 0;
  EXPECT_EQ(t->LayoutLegend(), 1);
  t->legend->position = 2;
  // The highest number goes first, so that 2 still names the second series afterwards.
  t->DestroySeries(3);
  t->DestroySeries(2);
  EXPECT_EQ(t->LayoutLegend(), 3);
  t->anchor = nullptr;
  // Brings the series back to two, so that the missing anchor is the only reason left to fail.
  t->CreateSeries(u"B", 0);
  EXPECT_EQ(t->LayoutLegend(), -1) << "no entry text";
}

TEST_F(Layout, BarGeometry) {
  Series(g.g, 3);
  for (int i = 1; i <= 5; ++i) g->categories->InsertText(std::u16string(1, u'0' + i).c_str(), 0, true);
  // Five categories have six gaps around them. Side by side that is 5 * 3 + 6 = 21 bar widths in
  // 300; with one bar a category it is 5 + 6 = 11. The cluster is cut to whole pixels, 42.86 to
  // 42, and the gaps share the rest: (300 - 5 * 42) / 6 = 15.
  struct Case {
    double overlap, gap;
    std::int32_t threeD, stacked;
    double bar, cluster, categoryGap;
  } cases[] = {
      {0, 1, 0, 0, 300.0 / 21, 42, 15},           // side by side
      {1, 1, 0, 0, 300.0 / 11, 27, 165.0 / 6},    // every series in one place
      {0, 1, 1, 0, 300.0 / 11, 27, 165.0 / 6},    // 3D: one bar a category
      {0, 1, 0, 1, 300.0 / 11, 27, 165.0 / 6},    // stacked
      {0, 0, 0, 0, 20, 60, 0},                    // no gap: nothing left over
  };
  for (const Case& c : cases) {
    g->overlap = c.overlap;
    g->gap = c.gap;
    g->threeD = c.threeD;
    g->stacked = c.stacked;
    EXPECT_DOUBLE_EQ(g->BarWidth(300), c.bar) << c.overlap << c.threeD << c.stacked;
    EXPECT_DOUBLE_EQ(g->ClusterWidth(300), c.cluster);
    EXPECT_DOUBLE_EQ(g->CategoryGap(300), c.categoryGap);
    EXPECT_DOUBLE_EQ(g->CategorySlot(300), c.cluster + c.categoryGap);
  }
  // The last case left the gap at 0.
  g->gap = 1;
  EXPECT_DOUBLE_EQ(g->SeriesDepth(70), 10);
  EXPECT_EQ(g->ScaleByGap(10), 20);
  // A leading overlay series takes no bar.
  g->threeD = g->stacked = 0;
  g->overlap = 0;
  g->Series(1)->overlay = 1;
  EXPECT_EQ(g->LeadingOverlays(), 1);
  // Two of the three series still take bars: 160 / (5 * 2 + 6) = 10.
  EXPECT_DOUBLE_EQ(g->BarWidth(160), 10);
  g->categories->DeleteAll();
  // Without categories there is no width to compute, and -1 says so.
  EXPECT_DOUBLE_EQ(g->BarWidth(300), -1.0);
}

}  // namespace
