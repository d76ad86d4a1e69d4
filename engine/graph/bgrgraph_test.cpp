// The graph record and its data: defaults, clamped settings, series made,
// found, recoloured and removed, categories kept in order with their items,
// item settings and the aggregates of the axis scaling.
#include "engine/graph/bgrgraph.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/graph/bgrtestgraph.h"
#include "base/contracts/values.h"

namespace {

using Graph = BGRTestGraph;

std::u16string text_of(BGRValue* v) {
  const char16_t* t = nullptr;
  return v && v->GetText(&t) == 0 && t ? std::u16string(t) : u"";
}

TEST(GraphRecord, ANewGraphAndItsClampedSettings) {
  Graph g;
  ASSERT_NE(g.g, nullptr);
  EXPECT_EQ(BGR_GetLastGraph(), g.g);
  EXPECT_EQ(g->type, 6);
  EXPECT_EQ(g->baseKind, BGR_KIND_COLUMN);
  EXPECT_EQ(g->seriesSort, 1);
  EXPECT_EQ(g->categories->sort, 1);
  EXPECT_EQ(g->Gap(), 100);
  EXPECT_EQ(g->Overlap(), 0);
  EXPECT_EQ(text_of(g->title), u"(None)");
  EXPECT_EQ(g->legend->position, 4);
  EXPECT_EQ(g->marginX, 32);
  EXPECT_EQ(g->marginY, 24);
  EXPECT_EQ(g->GetColor(BGR_SHADECOLOR), 0x7F7F7Fu);
  EXPECT_EQ(g->graphAttr->GetColor(BGR_BKCOLOR), BGR_TRANSPARENT);

  struct Case {
    const char* what;
    std::int32_t type;
    std::int32_t (BGRGraph::*set)(std::int32_t);
    std::int32_t (BGRGraph::*get)() const;
    std::int32_t value, result, stored;
  } cases[] = {
      {"overlap 150 on Bar", 1, &BGRGraph::SetOverlap, &BGRGraph::Overlap, 150, 1, 100},
      {"overlap -5 on Column", 6, &BGRGraph::SetOverlap, &BGRGraph::Overlap, -5, 1, 0},
      {"overlap 40 on Column", 6, &BGRGraph::SetOverlap, &BGRGraph::Overlap, 40, 0, 40},
      {"overlap on Line", 11, &BGRGraph::SetOverlap, &BGRGraph::Overlap, 50, -1, 0},
      {"gap 1200", 6, &BGRGraph::SetGap, &BGRGraph::Gap, 1200, 1, 999},
      {"gap -1", 6, &BGRGraph::SetGap, &BGRGraph::Gap, -1, 1, 0},
      {"depth 5", 6, &BGRGraph::SetDepth, &BGRGraph::Depth, 5, 1, 10},
      {"depth 600", 6, &BGRGraph::SetDepth, &BGRGraph::Depth, 600, 1, 500},
      {"depth 250", 6, &BGRGraph::SetDepth, &BGRGraph::Depth, 250, 0, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Graph fresh;
    ASSERT_GE(fresh->SetGraphType(c.type), 0);
    fresh->dirty = 0;
    EXPECT_EQ((fresh.g->*c.set)(c.value), c.result);
    EXPECT_EQ((fresh.g->*c.get)(), c.stored);
    EXPECT_EQ(fresh->dirty, c.result == -1 ? 0 : 1);
  }
  EXPECT_EQ(g->SetElevation(120), 1);
  EXPECT_EQ(g->elevation, 90);
  EXPECT_EQ(g->SetPerspective(0), 1);
  EXPECT_EQ(g->perspective, 1);
  EXPECT_EQ(g->Set3D(true), -1);  // not a 3D type
  ASSERT_EQ(g->SetGraphType(1), 0);
  EXPECT_EQ(g->Set3D(true), -1);  // Bar
  ASSERT_EQ(g->SetGraphType(2), 0);
  EXPECT_EQ(g->Set3D(true), 0);
  EXPECT_EQ(g->SetGraphType(17), -1);
}

// The last graph is forgotten with the graph (ASan: never read freed).
TEST(GraphRecord, DestroyingForgetsTheLastGraphAndGivesBackItsPool) {
  kvstg_context* storage = kvstg_begin(0);
  BGRGraph* first = BGR_CreateGraph(1, storage, nullptr, 100, 100);
  BGRGraph* second = BGR_CreateGraph(1, storage, nullptr, 100, 100);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->CreateSeries(u"s", 0), 1);
  ASSERT_EQ(bgrSetNumberAt(second, 1, 0, u"a", 2.0), 1);
  // Drawing objects made for the graph's colours are given back.
  ASSERT_NE(second->Series(1)->style->color->SolidBrush(), nullptr);
  EXPECT_GT(second->canvas->CachedObjects(), 0);
  EXPECT_EQ(BGR_GetLastGraph(), second);
  EXPECT_EQ(BGR_DestroyGraph(second), 0);
  EXPECT_EQ(BGR_GetLastGraph(), nullptr);
  EXPECT_EQ(BGR_DestroyGraph(first), 0);
  EXPECT_EQ(BGR_DestroyGraph(nullptr), -1);
  kvstg_end(storage);
}

// A copy owns everything it shows: the source can go first (ASan), in
// another context too; the expression anchor is not taken over.
TEST(GraphRecord, CopiesAreDeep) {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_context* other = kvstg_begin(0);
  BGRGraph* copy = nullptr;
  BGRGraph* across = nullptr;
  {
    struct Source {
      BGRGraph* g;
      ~Source() { BGR_DestroyGraph(g); }
      BGRGraph* operator->() const { return g; }
    } g{BGR_CreateGraph(7, storage, nullptr, 400, 300)};
    ASSERT_NE(g.g, nullptr);
    ASSERT_EQ(g->SetGraphType(1), 0);
    ASSERT_EQ(g->SetOverlap(30), 0);
    ASSERT_EQ(g->SetDepth(200), 0);
    g->anchorReleased = 1;
    g->SetColor(BGR_COLOR, 0x112233);
    ASSERT_EQ(g->CreateSeries(u"@OVERLAY\tnorth", 0), 1);
    ASSERT_EQ(g->CreateSeries(u"south", 0), 2);
    ASSERT_EQ(bgrSetNumberAt(g.g, 1, 0, u"q1", 4.0), 1);
    ASSERT_EQ(bgrSetNumberAt(g.g, 2, 0, u"q2", 5.0), 2);
    g->Series(2)->Item(2)->SetColor(BGR_COLOR, 0x00FF00);
    ASSERT_EQ(bgrSetExplode(g.g, 2, 2, 40), 0);
    copy = BGR_CopyGraph(g.g);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(BGR_GetLastGraph(), copy);
    across = BGR_CopyGraphAcrossStorage(g.g, reinterpret_cast<void*>(0x10), other);
    ASSERT_NE(across, nullptr);
    EXPECT_EQ(BGR_CopyGraph(nullptr), nullptr);
  }
  for (BGRGraph* c : {copy, across}) {
    EXPECT_EQ(c->type, 1);
    EXPECT_EQ(c->Overlap(), 30);
    EXPECT_EQ(c->Depth(), 200);
    EXPECT_EQ(c->anchorReleased, 0);
    EXPECT_EQ(c->dirty, 1);
    EXPECT_EQ(c->GetColor(BGR_COLOR), 0x112233u);
    EXPECT_EQ(text_of(c->title), u"(None)");
    ASSERT_EQ(c->SeriesCount(), 2);
    EXPECT_EQ(std::u16string(c->Series(1)->Name()), u"north");
    EXPECT_EQ(c->Series(1)->overlay, 1);
    EXPECT_EQ(c->categories->Count(), 2);
    EXPECT_EQ(text_of(c->categories->Get(2)), u"q2");
    EXPECT_EQ(bgrItemNumber(c, 1, 1, 1), 4.0);
    EXPECT_EQ(bgrItemNumber(c, 2, 2, 1), 5.0);
    EXPECT_EQ(c->Series(2)->Item(2)->GetColor(BGR_COLOR), 0x00FF00u);
    EXPECT_EQ(c->Series(2)->Item(2)->explode, 40);
    EXPECT_NE(c->Series(2)->Item(2)->style, c->Series(2)->style);
  }
  EXPECT_EQ(across->window, reinterpret_cast<void*>(0x10));
  EXPECT_EQ(across->storage, other);
  EXPECT_EQ(BGR_DestroyGraph(copy), 0);
  EXPECT_EQ(BGR_DestroyGraph(across), 0);
  kvstg_end(other);
  kvstg_end(storage);
}

TEST(GraphData, SeriesAreFoundRecolouredAndRemoved) {
  Graph g;
  ASSERT_EQ(g->SetSeriesSort(0), 0);
  EXPECT_EQ(g->CreateSeries(u"north", 0), 1);
  EXPECT_EQ(g->CreateSeries(u"south", 0), 2);
  EXPECT_EQ(g->CreateSeries(u"@overlay\teast", 0), 3);
  EXPECT_EQ(g->CreateSeries(u"south", 0), 2);  // the existing one
  EXPECT_EQ(g->SeriesCount(), 3);
  EXPECT_EQ(std::u16string(g->Series(3)->Name()), u"east");
  EXPECT_EQ(g->Series(3)->overlay, 1);
  EXPECT_EQ(g->FindSeries(u"@OVERLAY\teast"), 3);
  EXPECT_EQ(g->CreateSeries(u"x", -1), -1);
  for (std::int32_t n = 1; n <= 3; ++n) EXPECT_EQ(g->Series(n)->GetColor(BGR_COLOR), bgrCycleColor(n)) << n;
  g->Series(2)->SetColor(BGR_COLOR, 0x123456);
  EXPECT_EQ(g->DestroySeries(1), 0);
  EXPECT_EQ(g->DestroySeries(9), -1);
  ASSERT_EQ(g->SeriesCount(), 2);
  EXPECT_EQ(std::u16string(g->Series(1)->Name()), u"south");
  for (std::int32_t n = 1; n <= 2; ++n) {
    EXPECT_EQ(g->Series(n)->GetColor(BGR_COLOR), bgrCycleColor(n)) << n;
    EXPECT_EQ(g->Series(n)->GetColor(BGR_SHADECOLOR), bgrShadeColor(bgrCycleColor(n))) << n;
  }
  // On a line graph overlays are refused and every series gets its symbol.
  ASSERT_EQ(g->SetGraphType(11), 0);
  EXPECT_EQ(g->Series(2)->overlay, 0);
  EXPECT_EQ(g->Series(2)->symbol, 2);
  EXPECT_EQ(g->Series(2)->lineType, 0);
  EXPECT_EQ(g->CreateSeries(u"@OVERLAY\tlate", 0), 3);
  EXPECT_EQ(g->Series(3)->overlay, 0);

  // Sorted series go to their place by label.
  Graph sorted;
  for (const char16_t* name : {u"m", u"c", u"x", u"a"}) sorted->CreateSeries(name, 0);
  std::u16string order;
  for (std::int32_t n = 1; n <= sorted->SeriesCount(); ++n) order += sorted->Series(n)->Name();
  EXPECT_EQ(order, u"acmx");
  EXPECT_EQ(sorted->SetSeriesSort(2), 0);
  order.clear();
  for (std::int32_t n = 1; n <= sorted->SeriesCount(); ++n) order += sorted->Series(n)->Name();
  EXPECT_EQ(order, u"xmca");
}

std::u16string categories(BGRGraph* g) {
  std::u16string out;
  for (std::int32_t p = 1; p <= g->categories->Count(); ++p) out += text_of(g->categories->Get(p)) + u",";
  return out;
}

TEST(GraphData, CategoriesKeepTheirItems) {
  Graph g;
  ASSERT_EQ(g->CreateSeries(u"a", 0), 1);
  ASSERT_EQ(g->CreateSeries(u"b", 0), 2);
  // Ascending: each category at its place, items with their category.
  EXPECT_EQ(bgrSetNumberAt(g.g, 1, 0, u"pear", 1.0), 1);
  EXPECT_EQ(bgrSetNumberAt(g.g, 1, 0, u"apple", 2.0), 1);
  EXPECT_EQ(bgrSetNumberAt(g.g, 2, 0, u"fig", 30.0), 2);
  EXPECT_EQ(bgrSetNumberAt(g.g, 2, 0, u"pear", 10.0), 3);
  EXPECT_EQ(categories(g.g), u"apple,fig,pear,");
  EXPECT_EQ(g->categories->InsertText(u"fig", 0, false), 2);  // there already: nothing added
  EXPECT_EQ(g->categories->Count(), 3);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 3, 1), 1.0);   // pear moved with its category
  EXPECT_EQ(bgrItemNumber(g.g, 1, 1, 1), 2.0);
  EXPECT_EQ(bgrItemIsNull(g.g, 1, 2), 1);        // no value at fig
  EXPECT_EQ(bgrItemNumber(g.g, 2, 2, 1), 30.0);
  EXPECT_EQ(bgrItemNumber(g.g, 2, 3, 1), 10.0);
  EXPECT_EQ(bgrItemNumber(g.g, 2, 3, 2), 2.0);

  // Descending: categories reversed, every series' items with them.
  ASSERT_EQ(g->categories->SetSort(2), 0);
  EXPECT_EQ(categories(g.g), u"pear,fig,apple,");
  EXPECT_EQ(bgrItemNumber(g.g, 1, 1, 1), 1.0);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 3, 1), 2.0);
  EXPECT_EQ(bgrItemNumber(g.g, 2, 1, 1), 10.0);
  EXPECT_EQ(bgrItemNumber(g.g, 2, 2, 1), 30.0);

  // Deleting a category deletes its item in every series.
  BGRStringValue fig(g->Owner(), g->graphAttr, u"fig");
  EXPECT_EQ(g->categories->Delete(&fig), 0);
  EXPECT_EQ(g->categories->Delete(&fig), -1);
  EXPECT_EQ(categories(g.g), u"pear,apple,");
  EXPECT_EQ(bgrItemNumber(g.g, 2, 1, 1), 10.0);
  EXPECT_EQ(g->Series(2)->ItemCount(), 1);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 2, 1), 2.0);

  // Unsorted: a position inside the list opens it in every series.
  ASSERT_EQ(g->categories->SetSort(0), 0);
  EXPECT_EQ(g->categories->InsertText(u"kiwi", 1, false), 1);
  EXPECT_EQ(categories(g.g), u"kiwi,pear,apple,");
  EXPECT_EQ(bgrItemNumber(g.g, 1, 2, 1), 1.0);
  EXPECT_EQ(g->categories->InsertText(u"pear", 0, true), 2);
  EXPECT_EQ(g->categories->InsertText(u"x", -1, false), -1);
  g->categories->DeleteAll();
  EXPECT_EQ(g->Series(1)->ItemCount(), 0);
}

TEST(GraphData, ItemSettingsAndAggregates) {
  Graph g;
  ASSERT_EQ(g->SetSeriesSort(0), 0);
  ASSERT_EQ(g->categories->SetSort(0), 0);
  ASSERT_EQ(g->CreateSeries(u"a", 0), 1);
  ASSERT_EQ(g->CreateSeries(u"b", 0), 2);
  // a: 4, -2, (null), 6   b: 1, 3
  EXPECT_EQ(bgrInsertNumber(g.g, 1, 0, 4, nullptr), 1);
  EXPECT_EQ(bgrInsertNumber(g.g, 1, 0, -2, nullptr), 2);
  EXPECT_EQ(bgrInsertNumber(g.g, 1, 0, 0, nullptr), 3);
  EXPECT_EQ(bgrInsertNumber(g.g, 1, 0, 6, nullptr), 4);
  EXPECT_EQ(bgrMakeItemNull(g.g, 1, 3), 0);
  EXPECT_EQ(bgrMakeItemNull(g.g, 1, 0), -1);
  EXPECT_EQ(bgrInsertNumber(g.g, 2, 0, 1, nullptr), 1);
  EXPECT_EQ(bgrInsertNumber(g.g, 2, 0, 3, nullptr), 2);
  EXPECT_EQ(bgrInsertNumber(g.g, 2, -1, 3, nullptr), -1);
  // Inserting at 1 moves the others up.
  EXPECT_EQ(bgrInsertNumber(g.g, 2, 1, 5, nullptr), 1);
  EXPECT_EQ(bgrItemNumber(g.g, 2, 2, 1), 1.0);  // b: 5, 1, 3

  EXPECT_EQ(bgrCategoryPositions(g.g), 4);
  const BGRSeriesTotals a = bgrSeriesTotals(g.g, 1);
  EXPECT_EQ(a.sum, 8.0);
  EXPECT_EQ(a.positiveSum, 10.0);
  EXPECT_EQ(a.minimum, -2.0);
  EXPECT_EQ(a.maximum, 6.0);
  EXPECT_EQ(a.minimumNotBelow0, 4.0);
  const BGRStackTotals t = bgrStackTotals(g.g);
  EXPECT_EQ(t.largestPositive, 9.0);    // 4 + 5 at position 1
  EXPECT_EQ(t.smallestNegative, -2.0);  // position 2: -2 and 1
  EXPECT_EQ(t.total, 17.0);

  EXPECT_EQ(bgrSetExplode(g.g, 1, 1, 501), -1);
  EXPECT_EQ(bgrSetExplode(g.g, 1, 1, 500), 0);
  EXPECT_EQ(bgrSetExplode(g.g, 9, 1, 5), -1);

  // Series transparency 0 -> 50: an item at 30 falls back to the series,
  // items at 0 (their own or the series') keep what they have.
  ASSERT_EQ(bgrSetItemTransparency(g.g, 1, 1, 30), 0);
  ASSERT_EQ(bgrSetItemTransparency(g.g, 1, 2, 0), 0);
  EXPECT_EQ(bgrSetItemTransparency(g.g, 1, 2, 101), -1);
  g->Series(1)->SetTransparency(50);
  EXPECT_EQ(g->Series(1)->Item(1)->transparency, -1);
  EXPECT_EQ(bgrItemTransparency(g.g, 1, 1), 50);
  EXPECT_EQ(g->Series(1)->Item(2)->transparency, 0);
  EXPECT_EQ(bgrItemTransparency(g.g, 1, 2), 0);
  EXPECT_EQ(bgrItemTransparency(g.g, 1, 4), 50);

  // A scatter graph takes no value at a category.
  ASSERT_EQ(g->SetGraphType(13), 0);
  EXPECT_EQ(bgrSetNumberAt(g.g, 1, 1, u"x", 1.0), -1);
}

SHTime Day(int year, int month, int day) {
  SHTime t = bgrNoDateTime();
  t.year = static_cast<std::int16_t>(year - 1900);
  t.month = static_cast<std::uint8_t>(month - 1);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = t.minute = t.second = 0;
  t.microseconds = 0;
  return t;
}

TEST(GraphAxes, DefaultsSettingsAndDataTypes) {
  Graph g;
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  BGRAxis* category = bgrAxis(g.g, BGR_AXIS_CATEGORY);
  ASSERT_NE(value, nullptr);
  ASSERT_NE(category, nullptr);
  EXPECT_EQ(bgrAxis(g.g, 3), nullptr);
  EXPECT_EQ(BGR_GetAxisMaxVal(g.g, BGR_AXIS_VALUE), 100.0);
  std::int32_t type = 0;
  EXPECT_EQ(bgrGetAxisDataType(g.g, BGR_AXIS_VALUE, &type), 0);
  EXPECT_EQ(type, BGR_NUMBER);
  EXPECT_EQ(BGR_GetAxisOriginLine(g.g, BGR_AXIS_VALUE), 0);
  EXPECT_EQ(BGR_GetAxisOriginLine(g.g, BGR_AXIS_CATEGORY), 5);
  EXPECT_EQ(BGR_GetAxisShadeBackEdge(g.g, BGR_AXIS_CATEGORY), 1);
  EXPECT_EQ(BGR_GetAxisShadeBackEdge(g.g, BGR_AXIS_VALUE), 0);
  EXPECT_EQ(BGR_GetAxisMajorTic(g.g, BGR_AXIS_SERIES), 2);
  EXPECT_EQ(text_of(category->label), u"(None)");
  EXPECT_EQ(category->label->Attributes()->GetColor(BGR_BKCOLOR), BGR_TRANSPARENT);

  // Plain settings mark the graph dirty; the label count does not.
  g->dirty = 0;
  EXPECT_EQ(BGR_SetAxisLabelEveryN(g.g, BGR_AXIS_CATEGORY, 3), 0);
  EXPECT_EQ(g->dirty, 0);
  std::int16_t every = 0;
  EXPECT_EQ(BGR_GetAxisLabelEveryN(g.g, BGR_AXIS_CATEGORY, &every), 0);
  EXPECT_EQ(every, 3);
  EXPECT_EQ(BGR_SetAxisMajorGridLine(g.g, BGR_AXIS_VALUE, 2), 0);
  EXPECT_EQ(g->dirty, 1);
  EXPECT_EQ(BGR_GetAxisMajorGridLine(g.g, BGR_AXIS_VALUE), 2);
  EXPECT_EQ(BGR_SetAxisFrame(g.g, 7, 1), -1);
  EXPECT_EQ(BGR_GetAxisFrame(nullptr, 1), -1);

  EXPECT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, BGR_STRING), 1);  // the type it has
  EXPECT_EQ(bgrSetAxisDataType(g.g, 9, BGR_DATE), -2);
  g->allowTypeChange = 0;
  EXPECT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, BGR_DATE), -1);
  EXPECT_EQ(bgrGetAxisDataType(g.g, BGR_AXIS_CATEGORY, &type), 0);
  EXPECT_EQ(type, BGR_STRING);
  g->allowTypeChange = 1;
  EXPECT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, BGR_DATE), 0);
  EXPECT_EQ(bgrGetAxisDataType(g.g, BGR_AXIS_CATEGORY, nullptr), -1);
}

TEST(GraphAxes, FixedRangesKeepTheirOrder) {
  Graph g;
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  struct Case {
    const char* what;
    std::int32_t (BGRAxis::*set)(const char16_t*);
    const char16_t* text;
    std::int32_t result;
    double minimum, maximum;
  } cases[] = {
      {"minimum 10", &BGRAxis::SetMinFromText, u"10", 0, 10, 100},
      {"minimum at the maximum", &BGRAxis::SetMinFromText, u"100", -2, 10, 100},
      {"maximum at the minimum", &BGRAxis::SetMaxFromText, u"10", -2, 10, 100},
      {"maximum 50", &BGRAxis::SetMaxFromText, u"50", 0, 10, 50},
      {"letters", &BGRAxis::SetMinFromText, u"abc", -1, 10, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ((value->*c.set)(c.text), c.result);
    EXPECT_EQ(value->minVal, c.minimum);
    EXPECT_EQ(value->maxVal, c.maximum);
  }
  EXPECT_EQ(value->SetMinMaxFromTexts(u"10", u"5"), -3);
  EXPECT_EQ(value->minVal, 10.0);
  EXPECT_EQ(value->minValue, nullptr);
  EXPECT_EQ(value->SetMinMaxFromTexts(u"x", u"5"), -1);
  EXPECT_EQ(value->SetMinMaxFromTexts(u"1", u"x"), -2);
  EXPECT_EQ(value->SetMinMaxFromTexts(u"2", u"8"), 0);
  EXPECT_EQ(value->minVal, 2.0);
  EXPECT_EQ(value->maxVal, 8.0);

  // Date-times: no maximum before a minimum, and the order is kept.
  BGRAxis* category = bgrAxis(g.g, BGR_AXIS_CATEGORY);
  ASSERT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, BGR_DATE), 0);
  EXPECT_EQ(category->SetMaxDateTime(Day(2024, 5, 1)), -1);
  EXPECT_EQ(category->SetMinDateTime(Day(2024, 1, 1)), 0);
  EXPECT_EQ(category->SetMaxDateTime(Day(2023, 5, 1)), -4);
  EXPECT_EQ(category->SetMaxDateTime(Day(2024, 5, 1)), 0);
  EXPECT_EQ(category->SetMinDateTime(Day(2024, 6, 1)), -3);
  EXPECT_EQ(category->SetMinMaxDateTime(Day(2025, 1, 1), Day(2024, 1, 1)), -3);
  SHTime kept{};
  ASSERT_EQ(category->minValue->GetDateTime(&kept), 0);
  EXPECT_EQ(kept.month, 0);
  EXPECT_EQ(category->SetMinFromText(u"not a date"), -1);
  // String axes have no fixed range of their own.
  ASSERT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_SERIES, BGR_STRING), 1);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_SERIES)->SetMinFromText(u"1"), 1);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_SERIES)->SetMinMaxFromTexts(u"1", u"2"), -1);

  // A copied graph keeps the fixed values and settings of its axes.
  BGRGraph* copy = BGR_CopyGraph(g.g);
  ASSERT_NE(copy, nullptr);
  BGRAxis* copied = bgrAxis(copy, BGR_AXIS_CATEGORY);
  ASSERT_NE(copied->minValue, nullptr);
  EXPECT_NE(copied->minValue, category->minValue);
  EXPECT_EQ(copied->minValue->Compare(category->minValue), 0);
  EXPECT_EQ(bgrAxis(copy, BGR_AXIS_VALUE)->maxVal, 8.0);
  EXPECT_EQ(copied->shadeBackEdge, 1);
  BGR_DestroyGraph(copy);
}

TEST(GraphAxes, AStringCategoryAxisStartsAtItsFirstCategory) {
  Graph g;
  BGRAxis* category = bgrAxis(g.g, BGR_AXIS_CATEGORY);
  BGRAxis* series = bgrAxis(g.g, BGR_AXIS_SERIES);
  BGRNumberValue low(g->Owner(), g->graphAttr, 0), high(g->Owner(), g->graphAttr, 1);
  EXPECT_EQ(category->ScaleByDataType(nullptr, nullptr), 1);  // auto-scaled without its ends
  EXPECT_EQ(category->ScaleByDataType(&low, &high), -4);      // no category yet
  EXPECT_EQ(series->ScaleByDataType(&low, &high), -2);        // no series yet
  ASSERT_EQ(g->CreateSeries(u"east", 0), 1);
  ASSERT_EQ(bgrSetNumberAt(g.g, 1, 0, u"march", 3), 1);
  ASSERT_EQ(bgrSetNumberAt(g.g, 1, 0, u"april", 4), 1);
  EXPECT_EQ(category->ScaleByDataType(&low, &high), 0);
  EXPECT_EQ(text_of(category->minValue), u"april");
  EXPECT_EQ(series->ScaleByDataType(&low, &high), 0);
  EXPECT_EQ(text_of(series->minValue), u"east");
  // The value axis goes on to the numeric scaling.
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  EXPECT_EQ(value->ScaleByDataType(&low, &high), 0);
  EXPECT_EQ(value->maxVal, 1.0);
}

// A definition written from one graph re-creates it: settings, texts, the
// axes with their fixed ranges and the display attributes; the percent
// fields and the view are taken without limits.
TEST(GraphRecreation, TheDefinitionBlockIsReadWhole) {
  Graph source;
  ASSERT_EQ(source->SetGraphType(1), 0);
  ASSERT_EQ(bgrSetAxisDataType(source.g, BGR_AXIS_CATEGORY, BGR_DATE), 0);
  BGRAxis* category = bgrAxis(source.g, BGR_AXIS_CATEGORY);
  category->autoScale = 0;
  ASSERT_EQ(category->SetMinMaxDateTime(Day(1995, 1, 1), Day(1995, 5, 1)), 0);
  category->labelEveryN = 2;
  BGRAxis* value = bgrAxis(source.g, BGR_AXIS_VALUE);
  value->autoScale = 0;
  ASSERT_EQ(value->SetMinMaxFromTexts(u"10", u"50"), 0);
  value->majorGridLine = 0;
  ASSERT_EQ(value->valueAttr->SetFormat(u"0.0", BGR_NUMBER), 0);

  BGRDefinitionBlock b{};
  b.window = reinterpret_cast<void*>(0x1234);
  b.type = 1;
  b.width = 640;
  b.height = 480;
  b.title = u"Sales";
  b.color = 0x102030;
  b.shadeColor = 0x405060;
  b.bkColor = 0xF0F0F0;
  b.border = 0;
  b.nullData = 2;
  b.overlap = 150;
  b.gap = 40;
  b.elevation = 120;
  b.rotation = -30;
  b.perspective = 5;
  b.depth = 5;
  for (std::int32_t code : {0, 1, 2}) {
    BGRAxisBlock* blocks[] = {&b.seriesAxis, &b.categoryAxis, &b.valueAxis};
    ASSERT_EQ(BGR_GetAxisValues(source.g, code, blocks[code]), 0);
  }
  ASSERT_EQ(BGR_GetDisplayAttributes(source.g, 1, &b.titleAttr), 0);
  b.titleAttr.alignment = 7;
  ASSERT_EQ(BGR_GetDisplayAttributes(source.g, 0, &b.graphAttr), 0);
  b.graphAttr.alignment = 2;
  ASSERT_EQ(BGR_GetDisplayAttributes(source.g, 9, &b.pieAttr), 0);
  b.pieAttr.color = 0x00AA00;
  b.legend = 2;
  b.seriesSort = 2;
  b.categorySort = 0;

  kvstg_context* storage = kvstg_begin(0);
  BGRGraph* g = BGR_ReCreateGraph(9, storage, &b);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(BGR_GetLastGraph(), g);
  EXPECT_EQ(g->ownerHandle, 9);
  EXPECT_EQ(g->window, b.window);
  EXPECT_EQ(g->type, 1);
  EXPECT_EQ(g->width, 640);
  EXPECT_EQ(g->GetColor(BGR_COLOR), 0x102030u);
  EXPECT_EQ(g->GetColor(BGR_SHADECOLOR), 0x405060u);
  EXPECT_EQ(g->GetColor(BGR_BKCOLOR), 0xF0F0F0u);
  EXPECT_EQ(g->border, 0);
  EXPECT_EQ(g->nullData, 2);
  EXPECT_EQ(g->Overlap(), 150);
  EXPECT_EQ(g->Gap(), 40);
  EXPECT_EQ(g->Depth(), 5);
  EXPECT_EQ(g->elevation, 120);
  EXPECT_EQ(g->rotation, -30);
  EXPECT_EQ(g->perspective, 5);
  EXPECT_EQ(text_of(g->title), u"Sales");
  EXPECT_EQ(g->title->Attributes()->horizontalAlignment, 0);
  EXPECT_EQ(g->graphAttr->horizontalAlignment, 2);
  EXPECT_EQ(g->legend->attr->horizontalAlignment, 2);
  EXPECT_EQ(g->legend->position, 2);
  EXPECT_EQ(g->pieAttr->GetColor(BGR_COLOR), 0x00AA00u);
  EXPECT_EQ(g->seriesSort, 2);
  EXPECT_EQ(g->categories->sort, 0);
  BGRAxis* c = bgrAxis(g, BGR_AXIS_CATEGORY);
  EXPECT_EQ(c->dataType, BGR_DATE);
  EXPECT_EQ(c->autoScale, 0);
  EXPECT_EQ(c->labelEveryN, 2);
  ASSERT_NE(c->maxValue, nullptr);
  SHTime last{};
  c->maxValue->GetDateTime(&last);
  EXPECT_EQ(last.month, 4);
  BGRAxis* v = bgrAxis(g, BGR_AXIS_VALUE);
  EXPECT_EQ(v->minVal, 10.0);
  EXPECT_EQ(v->maxVal, 50.0);
  EXPECT_EQ(v->majorGridLine, 0);
  EXPECT_EQ(std::u16string(v->valueAttr->Format()), u"0.0");
  EXPECT_EQ(text_of(c->label), u"(None)");

  // The defaults flag keeps the spacing of a new graph and reads the rest.
  b.defaults = 1;
  BGRGraph* d = BGR_ReCreateGraph(9, storage, &b);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Gap(), 100);
  EXPECT_EQ(d->type, 1);
  EXPECT_EQ(text_of(d->title), u"Sales");
  EXPECT_EQ(BGR_ReCreateGraph(9, storage, nullptr), nullptr);
  BGR_DestroyGraph(d);
  BGR_DestroyGraph(g);
  kvstg_end(storage);
}

TEST(GraphRecreation, SettingsFromAnotherGraph) {
  Graph g, edited;
  ASSERT_EQ(edited->SetGraphType(1), 0);
  edited->SetGap(40);
  edited->SetOverlap(30);
  edited->SetLegend(3);
  edited->SetTitle(u"Edited");
  edited->title->Attributes()->horizontalAlignment = 2;
  edited->legend->attr->font.lfWeight = 700;
  edited->SetSeriesSort(0);
  edited->categories->SetSort(2);
  edited->SetElevation(45);
  edited->SetPerspective(7);
  edited->SetDepth(300);
  bgrAxis(edited.g, BGR_AXIS_VALUE)->maxVal = 250;
  bgrAxis(edited.g, BGR_AXIS_VALUE)->autoScale = 0;

  g->drawn = 1;
  g->TakeDefinition(*edited.g);
  EXPECT_EQ(g->drawn, 0);
  EXPECT_EQ(g->type, 1);
  EXPECT_EQ(g->Gap(), 40);
  EXPECT_EQ(g->Overlap(), 30);
  EXPECT_EQ(g->legend->position, 3);
  EXPECT_EQ(g->legend->attr->font.lfWeight, 700);
  EXPECT_EQ(text_of(g->title), u"Edited");
  EXPECT_EQ(g->title->Attributes()->horizontalAlignment, 2);
  EXPECT_EQ(g->seriesSort, 0);
  EXPECT_EQ(g->categories->sort, 2);
  EXPECT_EQ(g->elevation, 20);  // the view is taken apart
  g->Take3D(*edited.g);
  EXPECT_EQ(g->elevation, 45);
  EXPECT_EQ(g->perspective, 7);
  EXPECT_EQ(g->Depth(), 300);
  EXPECT_EQ(g->TakeAxis(*edited.g, BGR_AXIS_VALUE), 0);
  EXPECT_EQ(BGR_GetAxisMaxVal(g.g, BGR_AXIS_VALUE), 250.0);
  EXPECT_EQ(g->TakeAxis(*edited.g, 3), -1);
  EXPECT_EQ(g->SetLegend(5), -1);
}

TEST(GraphRecreation, ResetDeletesByKindAndTextPartsAreChosenByCode) {
  for (std::int32_t what : {0, 1, 2, 3}) {
    SCOPED_TRACE(what);
    Graph g;
    g->CreateSeries(u"a", 0);
    g->CreateSeries(u"b", 0);
    bgrInsertNumber(g.g, 1, 0, 5, u"x");
    bgrInsertNumber(g.g, 2, 0, 6, u"y");
    ASSERT_EQ(BGR_Reset(g.g, what), 0);
    EXPECT_EQ(g->SeriesCount(), what <= 1 ? 0 : 2);
    EXPECT_EQ(g->categories->Count(), what == 0 || what == 2 ? 0 : 2);
    if (what >= 2) {
      EXPECT_EQ(g->Series(1)->ItemCount(), 0);
    }
  }
  Graph g;
  EXPECT_EQ(BGR_Reset(g.g, 4), -1);
  EXPECT_EQ(BGR_Reset(nullptr, 0), -1);

  BGRDisplayAttrBlock b{};
  for (std::int32_t part = 0; part <= 9; ++part) EXPECT_EQ(BGR_GetDisplayAttributes(g.g, part, &b), 0) << part;
  EXPECT_EQ(BGR_GetDisplayAttributes(g.g, 10, &b), -1);
  EXPECT_EQ(BGR_SetDisplayAttributes(g.g, 10, &b), -1);
  // A value text takes its format compiled for its axis's type.
  ASSERT_EQ(BGR_GetDisplayAttributes(g.g, 7, &b), 0);
  b.format = u"#,##0";
  g->drawn = 1;
  ASSERT_EQ(BGR_SetDisplayAttributes(g.g, 7, &b), 0);
  EXPECT_EQ(g->drawn, 1);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_VALUE)->valueAttr->formatType, BGR_NUMBER);
}

// The rules of an axis's data type and its RoundToUnit.
TEST(GraphAxes, DataTypeRulesAndRoundToUnits) {
  Graph g;
  BGRAxis* value = bgrAxis(g.g, BGR_AXIS_VALUE);
  BGRAxis* category = bgrAxis(g.g, BGR_AXIS_CATEGORY);
  g->CreateSeries(u"a", 0);
  bgrInsertNumber(g.g, 1, 0, 5, u"x");
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_SERIES)->SetDataType(BGR_DATE), -1);
  EXPECT_EQ(value->SetDataType(BGR_STRING), -1);
  g->stacked = 1;
  EXPECT_EQ(value->SetDataType(BGR_DATE), -1);  // stacked values are numbers
  g->stacked = 0;
  // Time turns "[General]" into "[TIME]"; the values go, the categories stay.
  ASSERT_EQ(value->SetDataType(BGR_TIME), 0);
  EXPECT_EQ(std::u16string(value->valueAttr->Format()), u"[TIME]");
  EXPECT_EQ(g->categories->Count(), 1);
  EXPECT_EQ(g->Series(1)->ItemCount(), 0);
  EXPECT_EQ(value->SetRoundToUnit(3), -1);
  EXPECT_EQ(value->SetRoundToUnit(5), 0);
  ASSERT_EQ(value->SetDataType(BGR_NUMBER), 0);
  EXPECT_EQ(std::u16string(value->valueAttr->Format()), u"[General]");
  EXPECT_EQ(value->roundToUnit, 8);
  ASSERT_EQ(category->SetDataType(BGR_DATE), 0);
  EXPECT_EQ(g->categories->Count(), 0);
  EXPECT_EQ(category->SetRoundToUnit(3), 0);
  EXPECT_EQ(category->SetRoundToUnit(4), -1);
  ASSERT_EQ(g->SetGraphType(13), 0);
  EXPECT_EQ(category->SetDataType(BGR_STRING), -1);  // scatter
  EXPECT_EQ(category->dataType, BGR_NUMBER);        // a scatter graph's category axis
  EXPECT_EQ(category->SetDataType(0), 1);           // its usual Number
}

// Symbols come from the engine's bitmaps through the canvas's cache; line
// colours and item colours are set on styles of their own and fall back to
// the series'.
TEST(GraphData, SymbolsLineStylesAndItemColours) {
  Graph g;
  ASSERT_EQ(g->SetGraphType(11), 0);
  ASSERT_EQ(g->CreateSeries(u"a", 0), 1);
  ASSERT_EQ(g->CreateSeries(u"b", 0), 2);
  bgrInsertNumber(g.g, 1, 0, 5, u"x");
  bgrInsertNumber(g.g, 1, 0, 6, u"y");
  BGRSeries* s = g->Series(1);
  EXPECT_EQ(s->symbol, 1);  // a line graph's series show the symbol of their number
  EXPECT_EQ(s->lineType, 0);
  const std::int32_t baseline = g->canvas->CachedObjects();
  EXPECT_EQ(s->SetSymbol(77), -1);
  EXPECT_EQ(s->SetSymbol(4), 0);
  ASSERT_NE(s->symbolBitmap, nullptr);
  EXPECT_EQ(g->Series(2)->SetSymbol(4), 0);
  EXPECT_EQ(g->Series(2)->symbolBitmap, s->symbolBitmap);  // shared
  EXPECT_EQ(g->canvas->CachedObjects(), baseline + 1);
  EXPECT_EQ(s->SetCustomSymbol(u"NOSUCHBITMAP"), -2);
  EXPECT_EQ(s->symbol, 77);
  EXPECT_EQ(s->SetCustomSymbol(u"BGRSOLPL"), 0);
  EXPECT_EQ(s->SetCustomSymbol(nullptr), 0);
  EXPECT_EQ(s->symbol, 0);

  // Items: 88 follows the series; 99 answers for a missing item.
  EXPECT_EQ(bgrItemSymbol(g.g, 1, 1), 0);
  EXPECT_EQ(bgrSetItemSymbol(g.g, 1, 1, 77), -1);
  EXPECT_EQ(bgrSetItemSymbol(g.g, 1, 1, 9), 0);
  EXPECT_EQ(bgrItemSymbol(g.g, 1, 1), 9);
  EXPECT_EQ(bgrItemSymbol(g.g, 1, 7), 99);
  EXPECT_EQ(bgrSetItemLineType(g.g, 1, 2, bgrLineType(1, 3)), 0);
  EXPECT_EQ(bgrItemLineType(g.g, 1, 2), 1 | 3 << 8);
  EXPECT_EQ(bgrItemLineType(g.g, 1, 1), 0);

  // Line colours: the series' own line style leaves its fill colour alone;
  // an item's line colour is its own until reset.
  const std::uint32_t fill = s->GetColor(BGR_COLOR);
  EXPECT_EQ(s->SetLineColor(0x112233), 0);
  EXPECT_EQ(s->SetLineColor(0x112233), 1);
  EXPECT_EQ(s->LineColor(), 0x112233u);
  EXPECT_EQ(s->GetColor(BGR_COLOR), fill);
  std::uint32_t c = 0;
  EXPECT_EQ(bgrGetItemLineColor(g.g, 1, 1, &c), 0);
  EXPECT_EQ(c, 0x112233u);
  EXPECT_EQ(bgrSetItemLineColor(g.g, 1, 1, 0x445566), 0);
  EXPECT_EQ(bgrGetItemLineColor(g.g, 1, 1, &c), 0);
  EXPECT_EQ(c, 0x445566u);
  EXPECT_EQ(bgrGetItemLineColor(g.g, 1, 1, nullptr), -1);
  EXPECT_EQ(bgrGetItemLineColor(g.g, 1, 9, &c), -2);

  // Item colours take a style of their own; reset borrows the series' again
  // and keeps the fill pattern.
  EXPECT_EQ(bgrSetItemColor(g.g, 1, 2, BGR_COLOR, 0x0000AA), 0);
  EXPECT_EQ(bgrSetItemFill(g.g, 1, 2, 3), 0);
  EXPECT_EQ(bgrGetItemColor(g.g, 1, 2, BGR_COLOR, &c), 0);
  EXPECT_EQ(c, 0x0000AAu);
  EXPECT_EQ(s->GetColor(BGR_COLOR), fill);
  EXPECT_EQ(bgrGetItemLineColor(g.g, 1, 2, &c), 0);
  EXPECT_EQ(c, 0x0000AAu);  // an own style colours the item's lines too
  EXPECT_EQ(bgrResetItemColors(g.g, 1, 2), 0);
  EXPECT_EQ(bgrGetItemColor(g.g, 1, 2, BGR_COLOR, &c), 0);
  EXPECT_EQ(c, fill);
  std::int16_t pattern = 0;
  EXPECT_EQ(bgrGetItemFill(g.g, 1, 2, &pattern), 0);
  EXPECT_EQ(pattern, 3);
  EXPECT_EQ(bgrResetItemColors(g.g, 1, 9), -1);

  // A pie item that keeps its series' colour shows the colour of its number.
  ASSERT_EQ(g->SetGraphType(12), 0);
  EXPECT_EQ(bgrGetItemColor(g.g, 1, 1, BGR_COLOR, &c), 0);
  EXPECT_EQ(c, bgrCycleColor(1));
  EXPECT_EQ(bgrGetItemColor(g.g, 1, 1, BGR_SHADECOLOR, &c), 0);
  EXPECT_EQ(c, bgrShadeColor(bgrCycleColor(1)));

  // Labelling, swaps and deletes.
  EXPECT_EQ(bgrSetItemLabelling(g.g, 1, 1, 5), 0);
  EXPECT_EQ(bgrItemLabelling(g.g, 1, 1), 1);
  EXPECT_EQ(bgrResetItemLabelling(g.g, 1, 1), 0);
  EXPECT_EQ(bgrItemLabelling(g.g, 1, 1), 0);
  EXPECT_EQ(bgrSwapItems(g.g, 1, 1, 2), 0);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 1, 1), 6.0);
  EXPECT_EQ(bgrDeleteItem(g.g, 1, 1), 0);
  EXPECT_EQ(bgrDeleteItem(g.g, 1, 5), -1);
  EXPECT_EQ(g->Series(1)->ItemCount(), 1);

  // Copies load their symbols on their own canvas; destroying gives every
  // handle back.
  ASSERT_EQ(g->SetGraphType(11), 0);
  ASSERT_EQ(g->Series(2)->SetSymbol(4), 0);
  BGRGraph* copy = BGR_CopyGraph(g.g);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Series(2)->symbol, 4);
  EXPECT_NE(copy->Series(2)->symbolBitmap, nullptr);
  EXPECT_NE(copy->Series(2)->symbolBitmap, g->Series(2)->symbolBitmap);
  BGR_DestroyGraph(copy);
}

// Script values reach items and categories: a category names the item's
// category, a scatter item keeps its own x, nulls make null items, and
// data of a type the axis cannot take is refused.
TEST(GraphData, ScriptValuesPlaceItemsAndCategories) {
  Graph g;
  ASSERT_EQ(g->CreateSeries(u"a", 0), 1);
  double five = 5, six = 6;
  OT_DATA_NODE pair[2] = {{ot_word(u"B"), 0, OT_STRING}, {ot_word(&five), 0, OT_DOUBLE}};
  EXPECT_EQ(bgrInsertItemScript(g.g, 1, 0, pair, 2), 1);
  pair[0].value = ot_word(u"A");
  pair[1].value = ot_word(&six);
  EXPECT_EQ(bgrInsertItemScript(g.g, 1, 0, pair, 2), 1);  // sorted: A comes first
  EXPECT_EQ(g->categories->Count(), 2);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 1, 1), 6.0);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 2, 1), 5.0);
  EXPECT_EQ(bgrInsertItemScript(g.g, 1, 0, pair, 3), -2);
  EXPECT_EQ(bgrInsertItemScript(g.g, 9, 0, pair, 2), -1);

  // Set by item number: the value changes, a null second value leaves the
  // item null.
  OT_DATA_NODE one[1] = {{ot_word(&five), 0, OT_DOUBLE}};
  EXPECT_EQ(bgrSetItemScript(g.g, 1, 1, one, 1), 0);
  EXPECT_EQ(bgrItemNumber(g.g, 1, 1, 1), 5.0);
  pair[1].style = OT_STYLE_NULL;
  EXPECT_EQ(bgrSetItemScript(g.g, 1, 1, pair, 2), 0);
  EXPECT_EQ(bgrItemIsNull(g.g, 1, 1), 1);
  pair[1].style = 0;

  // Texts are refused on the value axis; values that do not convert answer
  // by their place.
  OT_DATA_NODE text[1] = {{ot_word(u"x"), 0, OT_STRING}};
  EXPECT_EQ(bgrInsertItemScript(g.g, 1, 0, text, 1), -5);
  OT_DATA_NODE bad[1] = {{0, 0, OT_DOUBLE}};
  EXPECT_EQ(bgrInsertItemScript(g.g, 1, 0, bad, 1), -3);
  pair[1] = bad[0];
  EXPECT_EQ(bgrInsertItemScript(g.g, 1, 0, pair, 2), -4);

  // Categories by script value.
  OT_DATA_NODE c[1] = {{ot_word(u"C"), 0, OT_STRING}};
  EXPECT_EQ(bgrInsertCategoryScript(g.g, 0, c), 3);
  EXPECT_EQ(bgrInsertCategoryScript(g.g, 0, c), 3);
  EXPECT_EQ(bgrFindCategoryScript(g.g, c), 3);
  EXPECT_EQ(bgrDeleteCategoryScript(g.g, c), 0);
  EXPECT_EQ(bgrFindCategoryScript(g.g, c), -1);
  EXPECT_EQ(bgrInsertCategoryScript(g.g, 0, bad), -2);

  // Scatter items keep their own x.
  Graph s;
  ASSERT_EQ(s->SetGraphType(13), 0);
  ASSERT_EQ(s->CreateSeries(u"p", 0), 1);
  OT_DATA_NODE xy[2] = {{ot_word(&six), 0, OT_DOUBLE}, {ot_word(&five), 0, OT_DOUBLE}};
  EXPECT_EQ(bgrInsertItemScript(s.g, 1, 0, xy, 2), 1);
  EXPECT_EQ(s->categories->Count(), 0);
  EXPECT_EQ(bgrItemNumber(s.g, 1, 1, 0), 6.0);
  EXPECT_EQ(bgrItemNumber(s.g, 1, 1, 1), 5.0);
}

// A type change brings the defaults of the type and of the axis kinds;
// demo data follows the axes' data types.
TEST(GraphTypes, DefaultsOfTypesAndDemoData) {
  Graph g;
  EXPECT_EQ(g->elevation, 20);  // a new Column graph has its type's view
  EXPECT_EQ(g->rotation, -20);
  EXPECT_EQ(std::u16string(g->legend->attr->Expression()), u"series");
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_VALUE)->label->Attributes()->font.lfEscapement, 900);
  ASSERT_EQ(g->SetGraphType(14), 0);
  EXPECT_EQ(g->threeD, 1);
  EXPECT_EQ(g->elevation, -60);
  EXPECT_EQ(g->perspective, 1);
  EXPECT_EQ(g->Depth(), 50);
  EXPECT_EQ(std::u16string(g->legend->attr->Expression()), u"category");
  EXPECT_EQ(g->SetGraphType(14), 1);
  EXPECT_EQ(g->SetGraphType(17), -1);
  ASSERT_EQ(g->SetGraphType(5), 0);
  EXPECT_EQ(g->stacked, 1);
  EXPECT_EQ(g->threeDObjects, 1);
  EXPECT_EQ(g->threeD, 0);
  // Bars lie the other way: the value axis's label runs across.
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_VALUE)->label->Attributes()->font.lfEscapement, 0);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_CATEGORY)->label->Attributes()->font.lfEscapement, 900);
  EXPECT_EQ(bgrAxis(g.g, BGR_AXIS_CATEGORY)->valueAttr->horizontalAlignment, 2);

  // Column to Scatter resets the category values' format; the category
  // axis turns to numbers.
  Graph s;
  BGRDisplayAttr* cv = bgrAxis(s.g, BGR_AXIS_CATEGORY)->valueAttr;
  ASSERT_EQ(cv->SetFormat(u"@@@", BGR_STRING), 0);
  ASSERT_EQ(s->SetGraphType(13, true), 0);
  EXPECT_EQ(std::u16string(cv->Format()), u"[General]");
  EXPECT_EQ(bgrAxis(s.g, BGR_AXIS_CATEGORY)->dataType, BGR_NUMBER);
  EXPECT_EQ(s->dataSource, 1);
  ASSERT_EQ(s->SeriesCount(), 3);
  EXPECT_EQ(s->categories->Count(), 0);  // scatter items keep their own x
  const std::int32_t mac = s->FindSeries(u"Mac");
  EXPECT_EQ(bgrItemNumber(s.g, mac, 2, 0), 45.0);
  EXPECT_EQ(bgrItemNumber(s.g, mac, 2, 1), 450.0);

  // Test data on a pie: "Unix" only, over the letters A to E.
  Graph p;
  ASSERT_EQ(p->SetGraphType(12, true), 0);
  ASSERT_EQ(p->SeriesCount(), 1);
  EXPECT_EQ(std::u16string(p->Series(1)->Name()), u"Unix");
  EXPECT_EQ(std::u16string(bgrCategoryLabel(p.g, 5)), u"E");
  EXPECT_EQ(bgrItemNumber(p.g, 1, 3, 1), 200.0);

  // Sample data on a Date category axis: 1 January to 1 May 1995; made
  // again in the new type's shape when the type changes.
  Graph d;
  ASSERT_EQ(bgrSetAxisDataType(d.g, BGR_AXIS_CATEGORY, BGR_DATE), 0);
  ASSERT_EQ(d->CreateSampleData(true), 0);
  EXPECT_EQ(d->dataSource, 3);
  EXPECT_EQ(d->SeriesCount(), 3);
  EXPECT_EQ(std::u16string(d->Series(1)->Name()), u"Series 1");
  ASSERT_EQ(d->categories->Count(), 5);
  SHTime first{}, last{};
  d->categories->Get(1)->GetDateTime(&first);
  d->categories->Get(5)->GetDateTime(&last);
  EXPECT_EQ(first.year, 95);
  EXPECT_EQ(first.month, 0);
  EXPECT_EQ(first.day, 1);
  EXPECT_EQ(first.hour, SHTIME_NO_TIME);
  EXPECT_EQ(last.month, 4);
  ASSERT_EQ(d->CreateSampleData(false), 0);
  EXPECT_EQ(d->SeriesCount(), 1);
  ASSERT_EQ(d->SetGraphType(11), 0);
  EXPECT_EQ(d->SeriesCount(), 1);
  EXPECT_EQ(d->Series(1)->ItemCount(), 5);
}

// A title of the same shape keeps the layout; another shape lays the graph
// out again.
TEST(GraphTypes, TitlesAndAxisLabels) {
  Graph g;
  g->dirty = 0;
  ASSERT_EQ(g->SetTitle(u"Sales"), 0);
  EXPECT_EQ(g->dirty, 0);
  ASSERT_EQ(g->SetTitle(u"Sales~nby year"), 0);
  EXPECT_EQ(g->dirty, 1);
  g->dirty = 0;
  ASSERT_EQ(g->SetTitle(u""), 0);
  EXPECT_EQ(g->dirty, 1);
  EXPECT_EQ(text_of(g->title), u"");
  EXPECT_EQ(g->SetAxisLabel(BGR_AXIS_VALUE, u"Units"), 0);
  EXPECT_EQ(text_of(bgrAxis(g.g, BGR_AXIS_VALUE)->label), u"Units");
  EXPECT_EQ(g->SetAxisLabel(3, u"x"), -1);
}

}  // namespace
