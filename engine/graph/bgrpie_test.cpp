// The flat pie: which items make slices, their angles, the rings of
// several series and the room an exploded slice keeps.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"

namespace {

// Sets up a flat pie with a plot size of 200, so a radius of 100 without explode, centred at (200,
// 150). Tests add series, run a layout themselves and then read the parts it left on the canvas.
struct Pie {
  BGRTestGraph g;
  Pie() {
    g->SetGraphType(12);
    g->plotSize = 200;
    g->centreX = 200;
    g->centreY = 150;
  }
  void Series(const std::vector<double>& values) {
    // Series are named A, B and so on by the count so far, and their items 1, 2 and so on, which
    // keeps the names distinct for the few used here.
    const std::u16string name(1, static_cast<char16_t>(u'A' + g->SeriesCount()));
    const std::int32_t s = g->CreateSeries(name.c_str(), 0);
    for (std::size_t i = 0; i < values.size(); ++i)
      bgrInsertNumber(g.g, s, 0, values[i], std::u16string(1, u'1' + i).c_str());
  }
  // Casts each part to a flat slice unchecked, so it only suits layouts without labels. That holds
  // while the graph has no anchor: no label text is found, and then neither leader nor text part
  // is made.
  std::vector<BGRPieSlicePart*> Slices() {
    std::vector<BGRPieSlicePart*> out;
    for (std::int32_t i = 1; g->canvas->parts && i <= g->canvas->parts->Count(); ++i)
      out.push_back(static_cast<BGRPieSlicePart*>(g->canvas->parts->Get(i)));
    return out;
  }
};

TEST(FlatPie, OneValueIsOneFullSliceAndOnlyPositiveItemsMakeSlices) {
  {
    Pie p;
    EXPECT_EQ(p.g->LayoutPie(), 1) << "no series";
    p.Series({7});
    ASSERT_EQ(p.g->LayoutPie(), 0);
    std::vector<BGRPieSlicePart*> s = p.Slices();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_DOUBLE_EQ(s[0]->startAngle, 1.570796);
    // The end is a full turn past the start, not wrapped back to it, so one item covering the
    // whole total still has an arc.
    EXPECT_DOUBLE_EQ(s[0]->endAngle, 1.570796 + 6.283184);
    EXPECT_EQ(s[0]->radius, 100);
    EXPECT_EQ(s[0]->cx, 200);
    EXPECT_EQ(s[0]->HitCode(0), 2);
    EXPECT_EQ(s[0]->depth, 99999);
  }
  Pie p;
  p.Series({2, 0, -1, 4, 2});
  bgrMakeItemNull(p.g.g, 1, 5);
  ASSERT_EQ(p.g->LayoutPie(), 0);
  std::vector<BGRPieSlicePart*> s = p.Slices();
  ASSERT_EQ(s.size(), 2u) << "0, negative and null make no slice";
  EXPECT_EQ(s[0]->item, 1);
  EXPECT_EQ(s[1]->item, 4);
  EXPECT_DOUBLE_EQ(s[1]->startAngle, s[0]->endAngle);
  // The total is asked of the graph, so the check does not depend on how the zero, negative and
  // null items enter the sum.
  const double total = bgrSeriesTotals(p.g.g, 1).sum;
  EXPECT_NEAR(s[0]->endAngle - s[0]->startAngle, 2 / total * 6.283184, 1e-9);
}

// Two rings first, then a single ring with one item pulled out by its whole radius.
TEST(FlatPie, RingsAndExplodedSlicesStayInsideTheRadius) {
  Pie p;
  p.Series({1, 1});
  p.Series({1, 1});
  ASSERT_EQ(p.g->LayoutPie(), 0);
  std::vector<BGRPieSlicePart*> s = p.Slices();
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[0]->series, 2) << "the outer ring first";
  EXPECT_EQ(s[0]->radius, 100);
  EXPECT_EQ(s[2]->radius, 50) << "the inner ring: half the radius";

  Pie q;
  q.Series({1, 3});
  bgrSetExplode(q.g.g, 1, 1, 100);
  ASSERT_EQ(q.g->LayoutPie(), 0);
  s = q.Slices();
  ASSERT_EQ(s.size(), 2u);
  // Item 1 of 1 and 3 covers the quarter from the top to the right, so it moves up and to the
  // right by about 35 pixels each way, 49.5 in all. The spare pixel below allows for whole-pixel
  // coordinates.
  const double away = std::hypot(s[0]->cx - 200, s[0]->cy - 150);
  EXPECT_GT(away, 0);
  EXPECT_LE(away + s[0]->radius, 100 + 1) << "the exploded slice keeps inside the pie";
  // The shift at full size would be 100, so the radius becomes 100 * 100 / (100 + 100).
  EXPECT_EQ(s[0]->radius, 50);
}

// Row 1 of an anchor whose pie label (column 30) is empty for the item of
// value 2 and "x" for the others.
struct LabelRow {
  // Shared by the static functions, which have no object to keep it in: SetDouble records what the
  // graph writes into the anchor row, and GetString then picks the label by column 7.
  static inline std::map<int, double> numbers;
  static std::int32_t ColumnType(kvgraph::ReportHandle, std::int16_t) { return BGR_STRING; }
  static std::int32_t SetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t column, const double* v) {
    numbers[column] = *v;
    return 1;
  }
  static std::int32_t GetString(kvgraph::ReportHandle, std::int32_t, std::int16_t column, char16_t* out,
                                std::int32_t size) {
    const char16_t* t = column == 30 && numbers[7] != 2 ? u"x" : u"";
    // The one added to the length copies the terminating zero as well, and the copy never exceeds
    // the caller's buffer.
    std::char_traits<char16_t>::copy(out, t, std::min<std::size_t>(std::char_traits<char16_t>::length(t) + 1, size));
    return 0;
  }
};

// The first block runs without an anchor, so slices are the only parts. The second lends the graph
// a label column and lays out the same values flat and in 3D.
TEST(Pies, ThreeDRingsShareTheAreaAndLabelsHaveLeadersUnlessEmpty) {
  {
    Pie p;
    p.g->SetGraphType(14);
    ASSERT_TRUE(p.g->threeD);
    p.Series({1, 1});
    p.Series({1, 1});
    ASSERT_EQ(p.g->Layout3DPie(), 0);
    std::vector<std::int32_t> radii;
    for (std::int32_t i = 1; i <= p.g->canvas->parts->Count(); ++i) {
      auto* part = static_cast<BGRDrawnPart*>(p.g->canvas->parts->Get(i));
      ASSERT_EQ(part->Kind(), 11);
      radii.push_back(static_cast<BGRPieSlice3DPart*>(part)->radius);
    }
    EXPECT_EQ(radii, (std::vector<std::int32_t>{100, 100, 71, 71})) << "the inner ring: the radius times the root of 1/2";
  }
  // Starts from the full default table and replaces just the three operations the labels need. The
  // table before it is put back at the end, as the installed one is a local of this test.
  kvgraph::ItemOperations row = kvgraph::missing_items();
  row.rpGetColumnType = LabelRow::ColumnType;
  row.rpSetItemDouble = LabelRow::SetDouble;
  row.rpGetItemString = LabelRow::GetString;
  const kvgraph::ItemOperations* previous = kvgraph::install_items(&row);
  for (std::int32_t type : {12, 14}) {
    Pie p;
    p.g->SetGraphType(type);
    // A made-up handle that only has to differ from null, since the replaced operations ignore it.
    // It is cleared again before the graph goes out of scope.
    p.g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    p.g->computeColumns[8] = 30;
    p.Series({1, 2, 1});
    ASSERT_EQ(type == 12 ? p.g->LayoutPie() : p.g->Layout3DPie(), 0);
    std::vector<std::int32_t> leaders, texts;
    for (std::int32_t i = 1; i <= p.g->canvas->parts->Count(); ++i) {
      auto* part = static_cast<BGRDrawnPart*>(p.g->canvas->parts->Get(i));
      // The flat layout draws its leaders as line parts of kind 4, the 3D one as leaders of kind
      // 15, so one test serves both types.
      if (part->Kind() == 4 || part->Kind() == 15) leaders.push_back(part->item);
      if (part->Kind() == 7) {
        texts.push_back(part->item);
        EXPECT_EQ(part->HitCode(0), 2);
        EXPECT_EQ(part->HitCode(1), 12);
        auto* t = static_cast<BGRTextPart*>(part);
        // Of 1, 2 and 1 the first slice's middle lies right of the centre and the third's left of
        // it, so both alignments occur.
        EXPECT_EQ(t->horizontal, t->anchorX > p.g->centreX ? 0 : 2);
      }
    }
    EXPECT_EQ(leaders, (std::vector<std::int32_t>{1, 3})) << "the empty label of item 2 has no leader; type " << type;
    EXPECT_EQ(texts, (std::vector<std::int32_t>{1, 3}));
    p.g->anchor = nullptr;
  }
  kvgraph::install_items(previous);
}

}  // namespace
