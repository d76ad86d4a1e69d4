// The flat interface over a real graph: each setter reaches the model's
// field, refuses what the model refuses, and every entry answers -1 for no
// graph.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/graph/bgrapi.h"
#include "engine/graph/bgrtestgraph.h"
#include "base/contracts/values.h"

namespace {

TEST(GraphInterface, SettersReachTheModel) {
  BGRTestGraph t;
  BGRGraph* g = t.g;
  // Type 7 must set the three-dimensional state and type 1 must clear it again, so both directions
  // are checked.
  EXPECT_EQ(BGR_SetGraphType(g, 7), 0);  // 3D Column
  EXPECT_EQ(g->type, 7);
  EXPECT_EQ(BGR_Get3D(g), 1);
  EXPECT_EQ(BGR_SetGraphType(g, 1), 0);
  EXPECT_EQ(BGR_Get3D(g), 0);
  // 17 is the first number past the valid types 0 to 16.
  EXPECT_EQ(BGR_SetGraphType(g, 17), -1);
  EXPECT_EQ(BGR_SetGap(g, 250), 0);
  EXPECT_EQ(g->Gap(), 250);
  EXPECT_EQ(BGR_SetLegend(g, 3), 0);
  EXPECT_EQ(g->legend->position, 3);
  EXPECT_EQ(BGR_SetLegend(g, 5), -1);
  // 1 is the normal answer of this setter; the field is read next to show that the option was
  // stored.
  EXPECT_EQ(BGR_SetNullDataPlotOption(g, 2), 1);
  EXPECT_EQ(g->nullData, 2);
  EXPECT_EQ(BGR_SetCategorySort(g, 2), 0);
  EXPECT_EQ(g->categories->sort, 2);
  EXPECT_EQ(BGR_SetCategorySort(g, 3), -1);
  EXPECT_EQ(BGR_SetBorder(g, 0), 0);
  EXPECT_EQ(g->border, 0);
  EXPECT_EQ(BGR_SetAllBkColors(g, 0x00FF00), 0);
  EXPECT_EQ(g->GetColor(BGR_BKCOLOR), 0x00FF00u);
  // The same colour a second time changes nothing, so the answer turns from 0 to 1.
  EXPECT_EQ(BGR_SetAllBkColors(g, 0x00FF00), 1);
  EXPECT_EQ(BGR_SetFontHeight(g, 1, -13), 0);
  EXPECT_EQ(BGR_GetFontHeight(g, 1), -13);
  // Text parts end at 9, so 10 finds none.
  EXPECT_EQ(BGR_SetFontHeight(g, 10, 5), -1);
  const double low = 5, high = 50;
  EXPECT_EQ(BGR_SetAxisMinMaxVal(g, BGR_AXIS_VALUE, &low, &high), 0);
  EXPECT_EQ(g->axes[BGR_AXIS_VALUE]->minVal, 5);
  EXPECT_EQ(g->axes[BGR_AXIS_VALUE]->maxVal, 50);
  // The value pointer is good, so the refusal comes from axis 3.
  EXPECT_EQ(BGR_SetAxisMinVal(g, 3, &low), -1);
}

TEST(GraphInterface, ItemsOfScriptValuesGoToTheirCategoriesAndCanBeMadeNull) {
  BGRTestGraph t;
  BGRGraph* g = t.g;
  // Position 0 appends, and in a graph without series the new one gets number 1.
  const std::int32_t s = BGR_CreateSeries(g, u"sales", 0);
  ASSERT_EQ(s, 1);
  double value = 12.5;
  const char16_t* text = u"north";
  // The records hold only the addresses of text and value, so both must live until the insert
  // calls are done. The category comes first, then the value.
  OT_DATA_NODE records[2] = {{reinterpret_cast<std::uintptr_t>(text), 0x0D00, OT_STRING},
                             {reinterpret_cast<std::uintptr_t>(&value), 0x0D00, OT_DOUBLE}};
  EXPECT_EQ(BGR_InsertItemObData(g, s, 0, records, 2), 1);
  EXPECT_EQ(BGR_GetItemCount(g, s), 1);
  EXPECT_EQ(BGR_SetItemNull(g, s, 1), 0);
  EXPECT_EQ(bgrItemIsNull(g, s, 1), 1);
  // The array has two records. A count of 3 must be refused by the number alone, before a third
  // record is read.
  EXPECT_EQ(BGR_InsertItemObData(g, s, 0, records, 3), -2);
}

TEST(GraphInterface, EveryEntryRefusesAMissingGraph) {
  // These are real values, so that -1 in the calls using them can come only from the missing
  // graph.
  const double d = 1;
  const SHTime time{};
  const std::vector<std::function<std::int32_t()>> calls = {
      [] { return BGR_SetGraphType(nullptr, 1); },    [] { return BGR_SetBorder(nullptr, 1); },
      [] { return BGR_SetAllColors(nullptr, 0); },    [] { return BGR_SetShadeColor(nullptr, 0); },
      [] { return BGR_SetDepth(nullptr, 50); },        [] { return BGR_SetTitle(nullptr, u"t"); },
      [] { return BGR_SetNew3DRendering(nullptr, 1); }, [] { return BGR_SetSeriesSort(nullptr, 1); },
      [] { return BGR_SetValueDataType(nullptr, 2); }, [] { return BGR_SetAxisLabel(nullptr, 1, u"x"); },
      [&] { return BGR_SetAxisMaxVal(nullptr, 2, &d); }, [&] { return BGR_SetAxisMinValDateTime(nullptr, 1, &time); },
      [] { return BGR_SetAxisRoundTo(nullptr, 2, 1.0); }, [] { return BGR_SetFontHeight(nullptr, 1, 10); },
      [] { return BGR_CreateSampleData(nullptr, 1); },  [] { return BGR_CreateSeries(nullptr, u"s", 0); },
      [] { return BGR_InsertItemObData(nullptr, 1, 0, nullptr, 1); }, [] { return BGR_SetItemNull(nullptr, 1, 1); },
      [] { return BGR_DestroyExpressionAnchor(nullptr); },
  };
  // The index is printed with a failure, since the calls in the list have no names.
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i](), -1) << i;
  // This getter stands outside the list because it answers 0, not -1, without a graph.
  EXPECT_EQ(BGR_Get3D(nullptr), 0);
}

}  // namespace
