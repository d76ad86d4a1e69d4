// The tick walk through the expression anchor (a recording anchor row in
// place of the hidden report), the anchor's series and category values, and
// the range setters of an axis.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/graph/bgrseams.h"
#include "engine/graph/bgrtestgraph.h"
#include "platform/gdi/gdi.h"

namespace {

// Row 1 of an anchor: numbers and texts by column. Column 30 computes the
// label of the value written last into column 7 (the value axis's values),
// as a number.
struct Row {
  static inline std::map<int, double> numbers;
  static inline std::map<int, std::u16string> texts;
  static std::int32_t ColumnType(kvgraph::ReportHandle, std::int16_t column) { return column == 30 ? 2 : 1; }
  static std::int32_t SetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t column, const double* v) {
    numbers[column] = *v;
    return 1;
  }
  static std::int32_t SetString(kvgraph::ReportHandle, std::int32_t, std::int16_t column, const char16_t* t) {
    texts[column] = t;
    return 1;
  }
  static std::int32_t GetDouble(kvgraph::ReportHandle, std::int32_t, std::int16_t column, double* out) {
    *out = column == 30 ? numbers[7] : numbers[column];
    return 0;
  }
};

class Ticks : public ::testing::Test {
 protected:
  void SetUp() override {
    Row::numbers.clear();
    Row::texts.clear();
    fake_ = kvgraph::missing_items();
    fake_.rpGetColumnType = Row::ColumnType;
    fake_.rpSetItemDouble = Row::SetDouble;
    fake_.rpSetItemString = Row::SetString;
    fake_.rpGetItemDouble = Row::GetDouble;
    previous_ = kvgraph::install_items(&fake_);
    g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
    g->computeColumns[6] = 30;  // text part 7: the value axis's values
  }
  void TearDown() override {
    g->anchor = nullptr;
    kvgraph::install_items(previous_);
  }
  double Label(BGRAxis* a) {
    double d = -999;
    if (a->tickLabel) a->tickLabel->GetNumber(&d);
    return d;
  }
  BGRTestGraph g;
  kvgraph::ItemOperations fake_{};
  const kvgraph::ItemOperations* previous_ = nullptr;
};

TEST_F(Ticks, ANumericAxisIsWalkedUpFromZeroThenDown) {
  BGRAxis* a = bgrAxis(g.g, BGR_AXIS_VALUE);
  a->minVal = -30;
  a->maxVal = 70;
  a->majorStep = 10;
  std::vector<double> walked;
  for (std::int32_t r = a->FirstTick(); r == 0; r = a->NextTick()) walked.push_back(Label(a));
  ASSERT_EQ(a->FirstTick(), 0);
  for (std::int32_t r = a->PreviousTick(); r == 0; r = a->PreviousTick()) walked.push_back(Label(a));
  EXPECT_EQ(walked, (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, -10, -20, -30}));

  // Ten steps of 0.1 land on exactly 1: the rounding absorbs the error.
  a->minVal = 0;
  a->maxVal = 1;
  a->majorStep = 0.1;
  ASSERT_EQ(a->FirstTick(), 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(a->NextTick(), 0) << i;
  double last = 0;
  a->tickCursor->GetNumber(&last);
  EXPECT_EQ(last, 1.0);
  EXPECT_EQ(Label(a), 1.0);
  EXPECT_EQ(a->NextTick(), -1);
  // A range starting at 0 has nothing below it.
  ASSERT_EQ(a->FirstTick(), 0);
  EXPECT_EQ(a->PreviousTick(), -1);
}

TEST_F(Ticks, LabelsAreMeasuredBothWays) {
  BGRAxis* a = bgrAxis(g.g, BGR_AXIS_VALUE);
  a->minVal = -3000;
  a->maxVal = 70;
  a->majorStep = 10;
  a->valueAttr->font.lfHeight = 16;
  kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  std::int32_t wide = 0, tall = 0, small = 0;
  ASSERT_EQ(a->MeasureLabels(dc, dc, &wide, &tall), 0);
  EXPECT_GT(tall, 0);
  a->valueAttr->MeasureText(dc, dc, u"-3000", &small, nullptr);
  EXPECT_EQ(wide, small);  // the widest lies below zero
  a->primaryLine = 5;  // no line: no room for labels
  EXPECT_EQ(a->MeasureLabels(dc, dc, &wide, &tall), 1);
  EXPECT_EQ(wide, 0);
  EXPECT_EQ(tall, 0);
  kvp::gdi::delete_dc(dc);
}

TEST_F(Ticks, WalksThatCannotStart) {
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  EXPECT_EQ(value->NextTick(), -1);      // no walk yet
  EXPECT_EQ(value->PreviousTick(), -2);
  value->majorStep = 0;
  EXPECT_EQ(value->FirstTick(), -1);     // no step
  value->majorStep = 20;
  g->anchor = nullptr;
  EXPECT_EQ(value->FirstTick(), -2);
  EXPECT_EQ(value->PreviousTick(), -5);
  g->anchor = reinterpret_cast<void*>(std::intptr_t{1});
  BGRAxis* category = bgrAxis(g.g, BGR_AXIS_CATEGORY);
  EXPECT_EQ(category->FirstTick(), -1);  // no category yet
  ASSERT_EQ(g->CreateSeries(u"s", 0), 1);
  bgrInsertNumber(g.g, 1, 0, 5, u"A");
  bgrInsertNumber(g.g, 1, 0, 7, u"B");
  ASSERT_EQ(category->SetDataType(BGR_STRING), 1);
  ASSERT_EQ(category->ScaleByDataType(nullptr, nullptr), 1);
  BGRStringValue a(g->Owner(), nullptr, u"A"), b(g->Owner(), nullptr, u"B");
  ASSERT_EQ(category->ScaleByDataType(&a, &b), 0);
  ASSERT_EQ(category->FirstTick(), 0);
  EXPECT_EQ(Row::texts[6], u"A");  // the category went to the anchor
  EXPECT_EQ(Row::numbers[20], 1);
  ASSERT_EQ(category->NextTick(), 0);
  EXPECT_EQ(Row::texts[6], u"B");
  EXPECT_EQ(category->NextTick(), -1);
  EXPECT_EQ(category->PreviousTick(), -3);  // not a Number axis
}

// The anchor's shares: 0 when the graph's sum gives none, never the share
// of the series or category written before.
TEST_F(Ticks, TheAnchorsSharesAreZeroWithoutAGraphSum) {
  ASSERT_EQ(g->CreateSeries(u"s", 0), 1);
  ASSERT_EQ(g->CreateSeries(u"t", 0), 2);
  bgrInsertNumber(g.g, 1, 0, 30, u"A");
  bgrInsertNumber(g.g, 2, 0, 10, u"A");
  ASSERT_EQ(g->AnchorSetSeries(1), 0);
  EXPECT_EQ(Row::numbers[9], 30);
  EXPECT_EQ(Row::numbers[14], 0.75);
  ASSERT_EQ(g->AnchorSetCategory(1), 0);
  EXPECT_EQ(Row::numbers[10], 40);
  EXPECT_EQ(Row::numbers[15], 1.0);
  bgrInsertNumber(g.g, 2, 0, -40, u"B");
  bgrMakeItemNull(g.g, 1, 1);
  bgrMakeItemNull(g.g, 2, 1);
  ASSERT_EQ(g->AnchorSetSeries(1), 0);
  EXPECT_EQ(Row::numbers[14], 0.0);
  ASSERT_EQ(g->AnchorSetCategory(1), 0);
  EXPECT_EQ(Row::numbers[15], 0.0);
  EXPECT_EQ(g->AnchorSetSeries(3), -1);
}

TEST(GraphAxes, RangeSettersResetAndRangeTexts) {
  BGRTestGraph g;
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  const double ten = 10, five = 5, two = 2;
  EXPECT_EQ(value->SetRange(&ten, nullptr), 0);
  EXPECT_EQ(value->SetRange(nullptr, &five), -1);  // below the minimum
  EXPECT_EQ(value->maxVal, 100);
  EXPECT_EQ(value->SetRange(&two, &five), 0);
  EXPECT_EQ(value->minVal, 2);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_CATEGORY)->SetRange(&two, &five), 1);
  EXPECT_EQ(value->SetRoundToText(u"2.5"), 0);
  EXPECT_EQ(value->roundTo, 2.5);
  EXPECT_EQ(value->SetRoundToText(u"2.5x"), -2);
  EXPECT_EQ(value->SetRoundToText(u"x"), -1);
  char16_t text[32];
  ASSERT_TRUE(value->RangeText(true, text, 32));
  EXPECT_EQ(std::u16string(text), u"5");
  EXPECT_FALSE(bgrAxis(g.g, BGR_AXIS_SERIES)->RangeText(false, text, 32));
  value->majorGridLine = 0;
  value->autoScale = 0;
  ASSERT_EQ(value->Reset(), 0);
  EXPECT_EQ(value->maxVal, 100);
  EXPECT_EQ(value->minVal, 0);
  EXPECT_EQ(value->majorGridLine, 5);
  EXPECT_EQ(value->autoScale, 1);
  EXPECT_EQ(value->originLine, 0);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_CATEGORY)->shadeBackEdge, 1);
}

}  // namespace
