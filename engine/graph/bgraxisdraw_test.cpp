// The axes' parts: the label walk and its spacing, alignment by the
// escapement, tic marks, grid lines and the origin line, axes without a
// primary line, and the walls of 3D graphs.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrparts.h"
#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"

namespace {

// Row 1 of an anchor: column 30 gives back, as a number, the value written
// last into column 7 (the value axis's tick); every other column reads "L".
struct Row {
  static inline std::map<int, double> numbers;
  static std::int32_t ColumnType(kvgraph::ReportHandle, std::int16_t column) {
    return column == 30 ? BGR_NUMBER : BGR_STRING;
  }
  static std::int32_t SetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t column, const double* v) {
    numbers[column] = *v;
    return 1;
  }
  static std::int32_t GetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t column, double* out) {
    *out = numbers[column == 30 ? 7 : column];
    return 0;
  }
};

class Axes : public ::testing::Test {
 protected:
  void SetUp() override {
    Row::numbers.clear();
    items_ = BGRTestRow::Table();
    BGRTestRow::fallback = u"L";
    items_.rpGetColumnType = Row::ColumnType;
    items_.rpSetItemDouble = Row::SetDouble;
    items_.rpGetItemDouble = Row::GetDouble;
    previous_ = kvgraph::install_items(&items_);
  }
  void TearDown() override {
    for (BGRTestGraph* t : {&g, &other}) (*t)->anchor = nullptr;
    kvgraph::install_items(previous_);
    kvp::gdi::delete_dc(dc);
  }
  // A graph of a type with one series over the categories "1" to "n", laid
  // out, its value axis fixed to a range with a step and divisions.
  void Make(BGRGraph* t, std::int32_t type, std::int32_t n, double low, double high, double step,
            std::int16_t divisions) {
    t->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    for (int p = 0; p < 9; ++p) t->computeColumns[p] = 40;
    t->computeColumns[6] = 30;
    t->legend->position = 0;
    t->SetGraphType(type);
    t->CreateSeries(u"A", 0);
    for (std::int32_t c = 1; c <= n; ++c)
      bgrInsertNumber(t, 1, 0, low + (high - low) * c / (n + 1), std::u16string(1, static_cast<char16_t>(u'0' + c)).c_str());
    t->canvas->attrDc = t->canvas->drawDc = dc;
    t->marginX = static_cast<std::int32_t>(t->width * 0.08 + 0.5);
    t->marginY = static_cast<std::int32_t>(t->height * 0.08 + 0.5);
    t->ScaleAxes();
    t->ScaleFontsToSize();
    ASSERT_EQ(t->ComputeLayout(dc, dc), 0);
    t->canvas->view.Build(bgrViewInputs(*t, t->layout.w[2], t->layout.h[2], t->layout.w[6], t->centreX, t->centreY));
    BGRAxis* v = t->axes[BGR_AXIS_VALUE];
    v->minVal = low;
    v->maxVal = high;
    v->majorStep = step;
    v->majorDivs = divisions;
  }
  std::vector<BGRDrawnPart*> Parts(BGRGraph* t, std::int32_t kind) {
    std::vector<BGRDrawnPart*> out;
    for (std::int32_t i = 1; t->canvas->parts && i <= t->canvas->parts->Count(); ++i) {
      auto* p = static_cast<BGRDrawnPart*>(t->canvas->parts->Get(i));
      if (p->Kind() == kind) out.push_back(p);
    }
    return out;
  }
  std::vector<BGRTextPart*> Labels(BGRGraph* t, std::int32_t code) {
    std::vector<BGRTextPart*> out;
    for (BGRDrawnPart* p : Parts(t, 7))
      if (p->HitCode(1) == code) out.push_back(static_cast<BGRTextPart*>(p));
    return out;
  }
  static double Number(BGRTextPart* p) {
    double d = -999;
    p->text->GetNumber(&d);
    return d;
  }
  // Line parts of an axis (by code) in a style.
  std::vector<BGRLinePart*> Lines(BGRGraph* t, std::int32_t code, std::int32_t style) {
    std::vector<BGRLinePart*> out;
    for (BGRDrawnPart* p : Parts(t, 4))
      if (p->HitCode(0) == code && static_cast<BGRLinePart*>(p)->lineType == style)
        out.push_back(static_cast<BGRLinePart*>(p));
    return out;
  }
  std::int32_t Pixel(BGRGraph* t, double v) {
    return t->axes[BGR_AXIS_VALUE]->ValueToPixel(t->layout.y[9] + t->layout.h[9], t->layout.y[9], v);
  }

  BGRTestGraph g, other;
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvgraph::ItemOperations items_{};
  const kvgraph::ItemOperations* previous_ = nullptr;
};

TEST_F(Axes, ValueLabelsWalkUpFromZeroThenDownAndTheOriginLineLiesAtZero) {
  Make(g.g, 6, 3, -50, 100, 25, 6);
  g->axes[BGR_AXIS_VALUE]->originLine = 0;
  ASSERT_EQ(g->DrawAxesAfterChart(), 0);
  std::vector<BGRTextPart*> labels = Labels(g.g, 11);
  std::vector<double> values;
  for (BGRTextPart* p : labels) values.push_back(Number(p));
  EXPECT_EQ(values, (std::vector<double>{0, 25, 50, 75, 100, -25, -50}));
  ASSERT_EQ(labels.size(), 7u);
  // Each label at its tick's pixel (raised by half a label).
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_NEAR(labels[i]->anchorY, Pixel(g.g, values[i]), 2.0 + labels[0]->height) << values[i];
    EXPECT_EQ(labels[i]->horizontal, 2) << "right-aligned to the left of the axis";
  }
  EXPECT_LT(labels[1]->anchorY, labels[0]->anchorY);
  EXPECT_GT(labels[5]->anchorY, labels[0]->anchorY);
  // The origin line is registered with the category axis, at zero.
  std::vector<BGRLinePart*> origin;
  for (BGRDrawnPart* p : Parts(g.g, 4))
    if (p->depth == -1 && p->HitCode(0) == 10 && static_cast<BGRLinePart*>(p)->from.y == static_cast<BGRLinePart*>(p)->to.y)
      origin.push_back(static_cast<BGRLinePart*>(p));
  ASSERT_EQ(origin.size(), 1u);
  EXPECT_EQ(origin[0]->from.y, Pixel(g.g, 0));
  EXPECT_EQ(origin[0]->from.x, g->layout.x[9]);
  EXPECT_EQ(origin[0]->to.x, g->layout.x[9] + g->layout.w[9]);

  // All below zero: from the maximum downward.
  Make(other.g, 6, 3, -100, -10, 10, 9);
  ASSERT_EQ(other->DrawAxesAfterChart(), 0);
  values.clear();
  for (BGRTextPart* p : Labels(other.g, 11)) values.push_back(Number(p));
  ASSERT_FALSE(values.empty());
  EXPECT_EQ(values.front(), -10);
  EXPECT_EQ(values.back(), -100);
  EXPECT_TRUE(std::is_sorted(values.rbegin(), values.rend()));
}

TEST_F(Axes, EveryNthLabelAndTheTicMarksOfCategoriesFollowIt) {
  Make(g.g, 6, 8, 0, 100, 10, 10);
  g->axes[BGR_AXIS_CATEGORY]->labelEveryN = 3;
  g->axes[BGR_AXIS_VALUE]->labelEveryN = 3;
  g->axes[BGR_AXIS_VALUE]->originLine = 5;  // no second row of tics at the origin
  ASSERT_EQ(g->DrawAxesAfterChart(), 0);
  std::vector<std::int32_t> categories;
  for (BGRTextPart* p : Labels(g.g, 10)) {
    EXPECT_EQ(p->HitCode(0), 3) << "a category label reports the category";
    categories.push_back(p->item);
  }
  EXPECT_EQ(categories, (std::vector<std::int32_t>{1, 4, 7}));
  std::vector<double> values;
  for (BGRTextPart* p : Labels(g.g, 11)) values.push_back(Number(p));
  EXPECT_EQ(values, (std::vector<double>{0, 30, 60, 90}));
  // Tic marks (solid, depth -1): three on the category axis, eleven on the
  // value axis.
  const auto tics = [&](std::int32_t code) {
    std::int32_t n = 0;
    for (BGRLinePart* l : Lines(g.g, code, 0)) n += l->depth == -1;
    return n;
  };
  EXPECT_EQ(tics(10), 3);
  EXPECT_EQ(tics(11), 11);
}

TEST_F(Axes, TheEscapementSetsTheAlignmentCodes) {
  struct Case {
    std::int32_t escapement;
    std::int32_t verticalH, verticalV;      // value axis, on the left
    std::int32_t horizontalH, horizontalV;  // category axis, below
  } cases[] = {
      {0, 2, 0, 1, 0}, {900, 1, 1, 2, 0}, {2700, 1, 0, 0, 0}, {450, 2, 1, 2, 0}, {600, 2, 2, 2, 2},
      {3300, 2, 0, 0, 0}, {-900, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    BGRTestGraph t;
    Make(t.g, 6, 3, 0, 100, 20, 5);
    t->axes[BGR_AXIS_VALUE]->valueAttr->font.lfEscapement = c.escapement;
    t->axes[BGR_AXIS_CATEGORY]->valueAttr->font.lfEscapement = c.escapement;
    ASSERT_EQ(t->DrawAxesAfterChart(), 0);
    std::vector<BGRTextPart*> v = Labels(t.g, 11), h = Labels(t.g, 10);
    ASSERT_FALSE(v.empty());
    ASSERT_FALSE(h.empty());
    EXPECT_EQ(v[0]->horizontal, c.verticalH) << c.escapement;
    EXPECT_EQ(v[0]->vertical, c.verticalV) << c.escapement;
    EXPECT_EQ(h[0]->horizontal, c.horizontalH) << c.escapement;
    EXPECT_EQ(h[0]->vertical, c.horizontalV) << c.escapement;
    EXPECT_EQ(v[0]->clipCount, c.escapement == 0 ? 0 : 5) << "slanted and turned labels are clipped";
    t->anchor = nullptr;
  }
  // At 900 below the axis the anchor stands half the widest label left of
  // the tick.
  BGRTestGraph t;
  Make(t.g, 6, 1, 0, 100, 20, 5);
  t->axes[BGR_AXIS_CATEGORY]->valueAttr->font.lfEscapement = 900;
  std::int32_t widest = 0, tallest = 0;
  t->axes[BGR_AXIS_CATEGORY]->MeasureLabels(dc, dc, &widest, &tallest);
  ASSERT_EQ(t->DrawAxesAfterChart(), 0);
  std::vector<BGRTextPart*> h = Labels(t.g, 10);
  ASSERT_EQ(h.size(), 1u);
  const double W = t->layout.w[9];
  const auto tick = t->layout.x[9] + static_cast<std::int32_t>(t->CategorySlot(W) + t->CategoryGap(W)) / 2;
  EXPECT_EQ(h[0]->anchorX, tick - widest / 2);
  t->anchor = nullptr;
}

TEST_F(Axes, WithoutAPrimaryLineAnAxisDrawsNothing) {
  Make(g.g, 6, 3, 0, 100, 20, 5);
  BGRAxis* v = g->axes[BGR_AXIS_VALUE];
  v->primaryLine = 5;
  v->majorGridLine = 0;
  v->originLine = 0;
  ASSERT_EQ(g->DrawAxesAfterChart(), 0);
  for (std::int32_t i = 1; i <= g->canvas->parts->Count(); ++i) {
    auto* p = static_cast<BGRDrawnPart*>(g->canvas->parts->Get(i));
    EXPECT_NE(p->HitCode(1), 11) << "kind " << p->Kind();
  }
  EXPECT_FALSE(Lines(g.g, 10, 0).empty()) << "the category axis is still drawn";
}

TEST_F(Axes, MinorDivisionsPutThreeGridLinesBetweenTwoMajorOnes) {
  Make(g.g, 6, 3, 0, 100, 20, 5);
  BGRAxis* v = g->axes[BGR_AXIS_VALUE];
  v->minorDivs = 4;
  v->minorGridLine = 2;
  v->majorGridLine = 1;
  ASSERT_EQ(g->DrawAxesAfterChart(), 0);
  const std::int32_t low = Pixel(g.g, 0), high = Pixel(g.g, 20);
  std::int32_t between = 0;
  for (BGRLinePart* l : Lines(g.g, 11, 2)) between += l->from.y < low && l->from.y > high;
  EXPECT_EQ(between, 3);
  // Major grid lines at every tick but the axis's own edge, across the area.
  std::vector<BGRLinePart*> major = Lines(g.g, 11, 1);
  EXPECT_EQ(major.size(), 5u);
  for (BGRLinePart* l : major) {
    EXPECT_EQ(l->from.x, g->layout.x[9]);
    EXPECT_EQ(l->to.x, g->layout.x[9] + g->layout.w[9]);
  }
}

TEST_F(Axes, ThreeDWallsFollowTheViewAndTheFramesOfTheAxes) {
  // Seen from below: the floor, the horizontal axis's line and its labels
  // go to the top of the data area.
  Make(g.g, 6, 3, 0, 100, 20, 5);
  g->threeD = 1;
  g->depth = 0.5;
  g->elevation = -20;
  g->canvas->view.Build(bgrViewInputs(*g.g, g->layout.w[2], g->layout.h[2], g->layout.w[6], g->centreX, g->centreY));
  ASSERT_EQ(g->ViewFromBelow(), 0);
  const std::int32_t top = g->layout.y[9];
  ASSERT_EQ(g->DrawAxesBeforeChart(), 0);
  ASSERT_EQ(g->DrawAxesAfterChart(), 0);
  std::int32_t floors = 0;
  for (BGRDrawnPart* p : Parts(g.g, 10)) {
    auto* w = static_cast<BGRWallOutlinePart*>(p);
    if (p->HitCode(0) == 10) {
      ++floors;
      for (const BGRPoint3& c : w->corners) EXPECT_EQ(c.y, top);
    }
  }
  EXPECT_EQ(floors, 1);
  std::int32_t labels = 0;
  for (BGRDrawnPart* p : Parts(g.g, 16))
    if (p->HitCode(1) == 10) {
      ++labels;
      EXPECT_LT(static_cast<BGRTextPart3D*>(p)->at.y, top);
    }
  EXPECT_GT(labels, 0);
  bool lineAtTop = false;
  for (BGRDrawnPart* p : Parts(g.g, 12)) {
    auto* l = static_cast<BGRLine3DPart*>(p);
    lineAtTop |= p->HitCode(0) == 10 && l->depth == 99999 && l->from.y == top && l->to.y == top;
  }
  EXPECT_TRUE(lineAtTop);

  // A series axis with Frame 5: no back wall and nothing across it; the
  // grid along the side wall stays.
  Make(other.g, 6, 3, 0, 100, 20, 5);
  other->threeD = 1;
  other->depth = 0.5;
  other->axes[BGR_AXIS_SERIES]->frame = 5;
  other->axes[BGR_AXIS_VALUE]->majorGridLine = 1;
  other->canvas->view.Build(
      bgrViewInputs(*other.g, other->layout.w[2], other->layout.h[2], other->layout.w[6], other->centreX, other->centreY));
  ASSERT_EQ(other->DrawAxesBeforeChart(), 0);
  ASSERT_EQ(other->DrawAxesAfterChart(), 0);
  for (BGRDrawnPart* p : Parts(other.g, 10)) EXPECT_NE(p->HitCode(0), 9) << "no back wall";
  std::int32_t along = 0, across = 0;
  for (BGRDrawnPart* p : Parts(other.g, 12)) {
    auto* l = static_cast<BGRLine3DPart*>(p);
    if (p->HitCode(0) != 11 || l->lineType != 1) continue;
    if (l->from.z != l->to.z) ++along;
    else ++across;
  }
  EXPECT_EQ(across, 0);
  EXPECT_EQ(along, 5);
}

}  // namespace
