/*
 * Checks aggregate expressions of the report engine, from compiling them to the value read back on
 * a row. The usual path is to fill a GroupTable, compile an expression with Aggregate, run a
 * recalculation and read the result through Number, Text or Decimal. That order matters, because
 * results are stored by the recalculation and a read returns the stored value unless one is
 * pending. The first tests are tables of cases, with a new GroupTable for each case; later ones
 * set flags, ranges and result lists directly. Where window visibility, object runs or crosstab
 * columns matter, a FakeInstanceServices declared in the test supplies them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/group_fixture.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/util/fakeinst.h"

namespace {

using Num = std::optional<double>;
// Null results come back as this ordinary double, so they can be compared with ==. A NaN could not
// serve, as it never equals itself.
constexpr double kNull = RP_NULL_NUMBER;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Each UTF-16 unit is cut down to one char, so the result is faithful only for ASCII text, which
// is what the cases use.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// A decimal's text without trailing fraction zeros.
std::u16string Plain(std::u16string s) {
  // Without a point, zeros at the end are significant: "10" must not become "1". The point also
  // ends the loop below, so the string cannot run empty there.
  if (s.find(u'.') == std::u16string::npos) return s;
  while (s.back() == u'0') s.pop_back();
  // A whole number loses its point too: "2.00" is cut to "2." and then to "2", while "2.50" stops
  // at "2.5".
  if (s.back() == u'.') s.pop_back();
  return s;
}

// A report-level aggregate over a column of numbers.
struct NumberCase {
  const char16_t* expression;
  std::vector<Num> values;
  double expected;  // kNull for null
};

TEST(Aggregates, NumberFunctionsOverTheirRange) {
  // Nulls and NaN are dropped before anything is counted or ranked, so the median of 1, null, 3, 4
  // is the middle of three values, 3. In the mode of 1, 2, 2, 3, 3 the tie goes to 2, and with no
  // repeated value the mode is null. The values near 1e9 have squares near 1e18, beyond the
  // integers a double holds exactly, so a variance taken from raw sums of squares would lose the
  // expected 1. A rank below 1 or above the number of values gives null.
  const std::vector<NumberCase> cases = {
      // Empty ranges.
      {u"sum(x for all)", {}, 0},
      {u"count(x for all)", {}, 0},
      {u"avg(x for all)", {}, kNull},
      {u"max(x for all)", {}, kNull},
      {u"min(x for all)", {}, kNull},
      {u"first(x for all)", {}, kNull},
      {u"last(x for all)", {}, kNull},
      {u"stdev(x for all)", {}, kNull},
      {u"var(x for all)", {}, kNull},
      {u"median(x for all)", {}, kNull},
      // Nulls count for nothing.
      {u"avg(x for all)", {1, std::nullopt, 3}, 2},
      {u"count(x for all)", {1, std::nullopt, 3}, 2},
      {u"first(x for all)", {std::nullopt, 7, 8}, 7},
      {u"last(x for all)", {7, 8, std::nullopt}, 8},
      // A NaN item never enters an aggregate.
      {u"sum(x for all)", {1, kNaN, 2}, 3},
      {u"avg(x for all)", {1, kNaN, 2}, 1.5},
      {u"count(x for all)", {1, kNaN, 2}, 2},
      {u"max(x for all)", {kNaN, 1, 2}, 2},
      {u"min(x for all)", {kNaN, 1, 2}, 1},
      // Spread: population and sample forms; one value has no spread.
      {u"stdevp(x for all)", {2, 4}, 1},
      {u"stdev(x for all)", {2, 4}, std::sqrt(2.0)},
      {u"stdev(x for all)", {5}, 0},
      {u"var(x for all)", {5}, 0},
      {u"var(x for all)", {2, 4}, 2},
      {u"varp(x for all)", {2, 4}, 1},
      {u"stdev(x for all)", {3, 3, 3}, 0},
      // Large values with a small spread keep their precision.
      {u"var(x for all)", {1e9 + 1, 1e9 + 2, 1e9 + 3}, 1},
      // Sorted-list functions.
      {u"mode(x for all)", {1, 2, 2, 3, 3}, 2},
      {u"mode(x for all)", {1, 2, 3}, kNull},
      {u"median(x for all)", {1, std::nullopt, 3, 4}, 3},
      {u"median(x for all)", {1, 2, 3, 4}, 2.5},
      {u"median(x for all)", {std::nullopt, std::nullopt}, kNull},
      {u"large(x, x, 1 for all)", {3, 9, 4}, 9},
      {u"large(x, x, 2 for all)", {3, 9, 4}, 4},
      {u"small(x, x, 1 for all)", {3, std::nullopt, 9, 4}, 3},
      {u"large(x, x, 4 for all)", {3, 9, 4}, kNull},
      {u"large(x, x, 0.9 for all)", {3, 9, 4}, kNull},
      // LARGE returns its return expression at the chosen row.
      {u"large(x * 10, x, 1 for all)", {3, 9, 4}, 90},
  };
  for (const NumberCase& c : cases) {
    GroupTable g({{u"x", RP_TYPE_NUMBER}});
    for (const Num& v : c.values) g.Add({g.Num(v)});
    RPAttrValue* e = g.Aggregate(c.expression);
    ASSERT_NE(e, nullptr);
    tblRecalcTableAggregates(g.r());
    // Row 0 is read even when the table has no rows, since a report-level result does not depend
    // on the row.
    const double got = g.Number(e, 0);
    SCOPED_TRACE(Narrow(c.expression) + " over " + std::to_string(c.values.size()) + " rows");
    // Null must match exactly. Other results get a small tolerance because roots and divisions may
    // round.
    if (c.expected == kNull) {
      EXPECT_EQ(got, kNull);
    } else {
      EXPECT_NEAR(got, c.expected, 1e-12);
    }
  }
}

TEST(Aggregates, StringAndDecimalFunctions) {
  struct Case {
    const char16_t* expression;
    std::vector<const char16_t*> texts;
    std::vector<const char16_t*> decimals;
    // No value means a null result, which is distinct from an empty string: FIRST skips the null
    // row and returns the "" after it.
    std::optional<std::string> expected;  // text, decimal text or number text
  };
  // Decimals compare by value, not by text: "2" and "2.00" form the pair that wins the mode. Upper
  // case sorts before lower case in code units, so the minimum of b, B, a is B.
  const std::vector<Case> cases = {
      // Code-unit order, case-sensitive.
      {u"max(s for all)", {u"b", u"B", u"a"}, {}, "b"},
      {u"min(s for all)", {u"b", u"B", u"a"}, {}, "B"},
      {u"first(s for all)", {nullptr, u"", u"x"}, {}, ""},
      {u"last(s for all)", {u"x", nullptr}, {}, "x"},
      {u"max(s for all)", {nullptr, nullptr}, {}, std::nullopt},
      {u"large(s, x, 1 for all)", {u"low", u"high"}, {}, "high"},
      // Decimals.
      {u"sum(d for all)", {}, {}, "0"},
      {u"sum(d for all)", {}, {u"1.25", nullptr, u"2.50"}, "3.75"},
      {u"avg(d for all)", {}, {u"1.5", nullptr, u"2.5"}, "2"},
      {u"avg(d for all)", {}, {}, std::nullopt},
      {u"max(d for all)", {}, {u"1.5", u"7.25", u"-3"}, "7.25"},
      {u"min(d for all)", {}, {u"1.5", u"7.25", u"-3"}, "-3"},
      {u"median(d for all)", {}, {u"1", u"2", u"3", u"4"}, "2.5"},
      {u"mode(d for all)", {}, {u"1.0", u"2", u"2.00", u"3"}, "2"},
      {u"count(d for all)", {}, {u"1", nullptr, u"3"}, "2"},
  };
  for (const Case& c : cases) {
    GroupTable g({{u"s", RP_TYPE_CHAR}, {u"x", RP_TYPE_NUMBER}, {u"d", RP_TYPE_DECIMAL}});
    // A case usually fills one of the two lists. The row count follows the longer one, and the
    // missing cells of the other column become null.
    const std::size_t rows = std::max(c.texts.size(), c.decimals.size());
    for (std::size_t i = 0; i < rows; ++i) {
      // The x column holds the row index, so large(s, x, 1) returns the text of the last row,
      // "high" at x = 1.
      g.Add({g.Str(i < c.texts.size() ? c.texts[i] : nullptr), g.Num(static_cast<double>(i)),
             g.Dec(i < c.decimals.size() ? c.decimals[i] : nullptr)});
    }
    RPAttrValue* e = g.Aggregate(c.expression);
    ASSERT_NE(e, nullptr);
    tblRecalcTableAggregates(g.r());
    SCOPED_TRACE(Narrow(c.expression));
    std::optional<std::u16string> got;
    // Only cases with texts alone are read as text. A case with both lists empty is a decimal
    // case, such as the sum that must be 0 over no rows.
    if (c.decimals.empty() && !c.texts.empty()) {
      got = g.Text(e, 0);
    } else {
      got = g.Decimal(e, 0);
      if (got) *got = Plain(*got);
    }
    // This must stop the test on a mismatch, since the comparison below dereferences the expected
    // value whenever a result exists.
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_EQ(Narrow(*got), *c.expected);
    }
  }
}

TEST(Aggregates, DistinctCountsEachTypedKeyOnce) {
  struct Case {
    const char16_t* expression;
    // As x is 1, 2, 3 down the rows, the sum shows which rows were kept: 1 means only the first of
    // two, 3 means both.
    std::vector<std::pair<const char16_t*, const char16_t*>> keys;  // s and t per row; x is the row number + 1
    std::vector<Num> y;
    double expected;
  };
  // The sum 0.1 + 0.2 differs from 0.3 in its last bits, so the two are separate keys though they
  // may display alike. In the median case the second "a" is dropped, leaving x = 1 and 3, whose
  // median is 2.
  const std::vector<Case> cases = {
      // The same text counts once; two nulls both count.
      {u"sum(x for all distinct s)", {{u"a", u""}, {u"a", u""}}, {}, 1},
      {u"sum(x for all distinct s)", {{nullptr, u""}, {nullptr, u""}}, {}, 3},
      // Keys of several values do not run into each other.
      {u"sum(x for all distinct s, t)", {{u"ab", u"c"}, {u"a", u"bc"}}, {}, 3},
      {u"sum(x for all distinct s, t)", {{u"ab", u"c"}, {u"ab", u"c"}}, {}, 1},
      // Numbers are keyed by value, not by their display text.
      {u"sum(x for all distinct y)", {{u"", u""}, {u"", u""}}, {0.1 + 0.2, 0.3}, 3},
      {u"sum(x for all distinct y)", {{u"", u""}, {u"", u""}}, {0.5, 0.5}, 1},
      // Distinct on the argument itself.
      {u"count(s for all distinct)", {{u"a", u""}, {u"b", u""}, {u"a", u""}}, {}, 2},
      {u"median(x for all distinct s)", {{u"a", u""}, {u"a", u""}, {u"b", u""}}, {}, 2},
  };
  for (const Case& c : cases) {
    GroupTable g({{u"s", RP_TYPE_CHAR}, {u"t", RP_TYPE_CHAR}, {u"x", RP_TYPE_NUMBER}, {u"y", RP_TYPE_NUMBER}});
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      g.Add({g.Str(c.keys[i].first), g.Str(c.keys[i].second), g.Num(static_cast<double>(i + 1)),
             g.Num(i < c.y.size() ? c.y[i] : Num{})});
    }
    RPAttrValue* e = g.Aggregate(c.expression);
    ASSERT_NE(e, nullptr);
    tblRecalcTableAggregates(g.r());
    EXPECT_EQ(g.Number(e, 0), c.expected) << Narrow(c.expression);
  }
}

TEST(Aggregates, CumulativeSumStoresOneValuePerRowOfItsRange) {
  GroupTable g({{u"x", RP_TYPE_NUMBER}});
  for (int i = 0; i < 16; ++i) g.Add({g.Num(i)});
  // Row 12 stays in the range but adds nothing, so the running total is carried across it.
  g.primary()->Header(12)->status |= RP_ROW_EXCLUDED;
  RPAttrValue* e = g.Aggregate(u"cumsum(x for all)");
  ASSERT_NE(e, nullptr);
  auto* list = static_cast<RPExprAggregateList*>(g.t.table.aggregates);
  // The result list is prepared by hand because the test calls tblComputeAggregateList itself, to
  // choose the row range. Entries in values stand in the same order as the nodes of the list.
  g.t.table.aggregateResults = tblPrepareAggregateResults(g.r(), nullptr, list);
  const RPExprContext context = g.Frame(0);
  tblComputeAggregateList(&context, list, g.t.table.aggregateResults, 10, 15);
  const auto* rec = static_cast<const RPCumulativeRecord*>(g.t.table.aggregateResults->values[0]);
  ASSERT_NE(rec, nullptr);
  EXPECT_EQ(rec->firstRow, 10);
  // The end row is exclusive: rows 10 to 14 give five stored values.
  EXPECT_EQ(rec->endRow, 15);
  const auto* values = static_cast<const double*>(rec->values);
  // Entry i belongs to row firstRow + i: 10, then 10 + 11 = 21, 21 again for the excluded row 12,
  // 21 + 13 = 34 and 34 + 14 = 48.
  EXPECT_EQ(std::vector<double>(values, values + 5), (std::vector<double>{10, 21, 21, 34, 48}));
  // Read through the reference: rows outside the range are null.
  EXPECT_EQ(g.Number(e, 10), 10);
  EXPECT_EQ(g.Number(e, 12), 21);
  EXPECT_EQ(g.Number(e, 15), kNull);
  EXPECT_EQ(g.Number(e, 9), kNull);
  // The same range reuses the record; another range replaces it.
  tblComputeAggregateList(&context, list, g.t.table.aggregateResults, 10, 15);
  // Comparing the pointer shows that the record itself was kept, not rebuilt with equal contents.
  EXPECT_EQ(g.t.table.aggregateResults->values[0], rec);
  tblComputeAggregateList(&context, list, g.t.table.aggregateResults, 0, 16);
  // The numbers 0 to 15 add up to 120, less the 12 of the excluded row.
  EXPECT_EQ(g.Number(e, 15), 120 - 12);
}

TEST(Aggregates, MarksAndResultListsFollowTheAggregateList) {
  GroupTable g({{u"x", RP_TYPE_NUMBER}, {u"s", RP_TYPE_CHAR}});
  g.Add({g.Num(1), g.Str(u"a")});
  g.Add({g.Num(2), g.Str(u"b")});
  RPAttrValue* sum = g.Aggregate(u"sum(x for all)");
  RPAttrValue* last = g.Aggregate(u"last(s for all)");
  tblRecalcTableAggregates(g.r());
  EXPECT_EQ(g.Number(sum, 0), 3);
  EXPECT_EQ(g.Text(last, 0), u"b");

  // A node marked computed keeps its value until it is marked again.
  auto* list = static_cast<RPExprAggregateList*>(g.t.table.aggregates);
  // Computed without the recompute mark means the stored sum is current, so the row added next
  // does not change it.
  list->nodes[0]->flags = RP_AGGR_COMPUTED;
  g.Add({g.Num(4), g.Str(nullptr)});
  tblRecalcTableAggregates(g.r());
  EXPECT_EQ(g.Number(sum, 0), 3);
  // The recompute mark overrides the computed one for one pass, and that pass clears it again.
  list->nodes[0]->flags = RP_AGGR_COMPUTED | RP_AGGR_RECOMPUTE;
  std::int32_t computed = 0;
  tblSetAggregateCounter(&computed);
  tblRecalcTableAggregates(g.r());
  tblRecalcTableAggregates(g.r());
  // The counter points at a local variable, so it is detached before that variable goes out of
  // scope.
  tblSetAggregateCounter(nullptr);
  EXPECT_EQ(g.Number(sum, 0), 7);
  EXPECT_EQ(list->nodes[0]->flags, RP_AGGR_COMPUTED);
  EXPECT_EQ(computed, 3);  // the sum once, the unmarked LAST twice

  // A string result recomputed to null releases the string it held.
  RPExprString* held = static_cast<RPExprString*>(g.t.table.aggregateResults->values[1]);
  ASSERT_NE(held, nullptr);
  // One reference means the result list is the only holder of the string.
  EXPECT_EQ(held->refs, 1);
  RPDataBuffer* b = g.primary();
  // Rows count from 0 and columns from 1, so this clears s in the first two rows. The third row is
  // null already, which leaves LAST nothing to return.
  b->PutItem(0, 2, nullptr);
  b->PutItem(1, 2, nullptr);
  tblRecalcTableAggregates(g.r());
  EXPECT_EQ(g.t.table.aggregateResults->values[1], nullptr);

  // A list that grows gets a new result list.
  RPAggregateResults* before = g.t.table.aggregateResults;
  RPAttrValue* count = g.Aggregate(u"count(x for all)");
  tblRecalcTableAggregates(g.r());
  EXPECT_NE(g.t.table.aggregateResults, before);
  EXPECT_EQ(g.t.table.aggregateResults->count, 3);
  // The new node is computed along with the others: x holds 1, 2 and 4.
  EXPECT_EQ(g.Number(count, 0), 3);
}

TEST(Aggregates, PageAggregatesWaitForDrawing) {
  FakeInstanceServices services;
  GroupTable g({{u"x", RP_TYPE_NUMBER}});
  for (int i = 1; i <= 5; ++i) g.Add({g.Num(i)});
  RPAttrValue* sum = g.Aggregate(u"sum(x for page)");
  RPAttrValue* avg = g.Aggregate(u"avg(x for page)");
  ASSERT_NE(g.r()->pageAggregates, nullptr);
  // Both page bounds are inclusive and count from 0, so the page shows the values 2 and 3.
  g.t.table.firstPageRow = 1;
  g.t.table.lastPageRow = 2;

  // Hidden window: pending, nothing computed.
  rpRecalcAggregates(g.r());
  EXPECT_TRUE(g.r()->stateFlags & RP_STATE_AGGREGATES_PENDING);
  EXPECT_EQ(g.r()->pageResults, nullptr);
  // Drawing off, even with the window shown.
  services.windowVisible = true;
  g.r()->stateFlags |= RP_STATE_DRAWING_OFF;
  rpRecalcAggregates(g.r());
  EXPECT_EQ(g.r()->pageResults, nullptr);
  // Printing computes at once, over the rows of the page.
  g.r()->stateFlags |= RP_STATE_PRINTING;
  rpRecalcAggregates(g.r());
  EXPECT_FALSE(g.r()->stateFlags & RP_STATE_AGGREGATES_PENDING);
  EXPECT_EQ(g.Number(sum, 0), 5);
  // No row shown: an empty range.
  g.r()->stateFlags &= ~(RP_STATE_PRINTING | RP_STATE_DRAWING_OFF);
  // The last row now lies before the first, which makes the range empty: the sum becomes 0 and the
  // average null, replacing the results of the former page.
  g.t.table.lastPageRow = -1;
  rpRecalcAggregates(g.r());
  EXPECT_EQ(g.Number(sum, 0), 0);
  EXPECT_EQ(g.Number(avg, 0), kNull);

  // A report without page aggregates leaves the pending flag alone.
  GroupTable plain({{u"x", RP_TYPE_NUMBER}});
  plain.r()->stateFlags |= RP_STATE_AGGREGATES_PENDING;
  rpRecalcAggregates(plain.r());
  EXPECT_TRUE(plain.r()->stateFlags & RP_STATE_AGGREGATES_PENDING);
}

TEST(Aggregates, PendingRecalculationRunsWhenAValueIsRead) {
  GroupTable g({{u"x", RP_TYPE_NUMBER}, {u"d", RP_TYPE_DECIMAL}});
  g.Add({g.Num(1), g.Dec(u"1.5")});
  RPAttrValue* sum = g.Aggregate(u"sum(x for all)");
  RPAttrValue* dsum = g.Aggregate(u"sum(d for all)");
  tblRecalcTableAggregates(g.r());
  g.Add({g.Num(2), g.Dec(u"2.5")});
  g.r()->stateFlags |= RP_STATE_AGGREGATES_PENDING;
  // No recalculation is called after the second row was added; the read itself sees the pending
  // flag, recalculates to 1 + 2 = 3 and clears the flag.
  EXPECT_EQ(g.Number(sum, 0), 3);
  EXPECT_FALSE(g.r()->stateFlags & RP_STATE_AGGREGATES_PENDING);
  g.Add({g.Num(3), g.Dec(u"3")});
  g.r()->stateFlags |= RP_STATE_AGGREGATES_PENDING;
  // The flag is set again so that the decimal read has to trigger the work too: 1.5 + 2.5 + 3 = 7.
  EXPECT_EQ(Plain(*g.Decimal(dsum, 0)), u"7");
}

TEST(Aggregates, ObjectAggregatesComputeTheObjectsRun) {
  FakeInstanceServices services;
  GroupTable g({{u"x", RP_TYPE_NUMBER}});
  for (int i = 1; i <= 4; ++i) g.Add({g.Num(i)});
  RPAttrValue* a = g.Aggregate(u"sum(x for graph)");
  RPAttrValue* b = g.Aggregate(u"max(x for graph)");
  RPObjectDef graph{};
  graph.kind = RP_GOB_GRAPH;
  RPObjectDef text{};
  text.kind = RP_GOB_TEXT;
  // The run covers MAX, at index 1 of the object aggregates, but not SUM at index 0.
  services.aggregateRuns[&graph] = {1, 2};
  tblComputeAggregate(g.r(), &text, 0, 4);
  // A text object computes nothing, so no result list is created for it.
  EXPECT_EQ(g.r()->objectResults, nullptr);
  tblComputeAggregate(g.r(), &graph, 0, 3);
  EXPECT_EQ(g.Number(a, 0), kNull);  // outside the graph's run
  // The end row 3 is exclusive: the rows hold 1, 2 and 3, and the 4 in the last row is left out.
  EXPECT_EQ(g.Number(b, 0), 3);
}

TEST(Aggregates, CrosstabFunctionsCombineTheMatchingColumns) {
  FakeInstanceServices services;
  GroupTable g({{u"a", RP_TYPE_NUMBER}, {u"b", RP_TYPE_LONG}, {u"c", RP_TYPE_NUMBER}, {u"d", RP_TYPE_DECIMAL},
                {u"e", RP_TYPE_DECIMAL}, {u"f", RP_TYPE_DECIMAL}});
  // Columns 1 and 2 hold value 1 (headers 2024 and 2025); 4 to 6 value 2.
  services.crosstabColumns = {{1, {1, u"2024"}}, {2, {1, u"2025"}}, {4, {2, u"2024"}}, {5, {2, u"2025"}},
                              {6, {2, u"2025"}}};
  std::int32_t five = 5;
  SHDEC overflow{};
  // An overflowed decimal is skipped like a null, so the largest value of group 2 is 4, from
  // column 5.
  overflow.flags = SHDEC_OVERFLOW;
  g.Add({g.Num(3), g.t.Value(five), g.Num(100), g.Dec(u"1.25"), g.Dec(u"4"), g.t.Value(overflow)});
  // A second row with nulls in all the mapped columns; only the unmapped column 3 has a value.
  g.Add({nullptr, nullptr, g.Num(1), nullptr, nullptr, nullptr});
  struct Case {
    const char16_t* expression;
    std::int32_t row;
    double expected;
  };
  // Row 0 combines 3 and the long 5 to a sum of 8 and an average of 4; the header '2025' narrows
  // that to the 5. Row 1 has only nulls, giving sum 0 but average null. Row 2 lies past the last
  // row, where even the sum is null.
  const std::vector<Case> cases = {
      {u"crosstabsum(1)", 0, 8},        {u"crosstabavg(1)", 0, 4},     {u"crosstabcount(1)", 0, 2},
      {u"crosstabmin(1)", 0, 3},        {u"crosstabmax(1)", 0, 5},     {u"crosstabsum(1, 1, '2025')", 0, 5},
      {u"crosstabcount(3)", 0, 0},      {u"crosstabsum(1)", 1, 0},     {u"crosstabcount(1)", 1, 0},
      {u"crosstabavg(1)", 1, kNull},    {u"crosstabmax(1)", 1, kNull}, {u"crosstabsum(1)", 2, kNull},
      {u"crosstabmaxdec(2)", 0, 4},     {u"crosstabmindec(2)", 0, 1.25},
      {u"crosstabsumdec(2, 1, '2024')", 0, 1.25},
  };
  for (const Case& c : cases) {
    // These functions work across the columns of the row being read, so they are only compiled,
    // with no table recalculation before the read.
    RPAttrValue* e = g.Compile(c.expression);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(g.Number(e, c.row), c.expected) << Narrow(c.expression) << " on row " << c.row;
  }
  // Another style matches nothing: a report without the crosstab style.
  services.crosstabColumns.clear();
  EXPECT_EQ(g.Number(g.Compile(u"crosstabsum(1)"), 0), 0);
}

TEST(Aggregates, TheShippedCompilerRegistersEveryRange) {
  // No services installed: the engine's own lists.
  GroupTable g({{u"x", RP_TYPE_NUMBER}}, 2);
  g.By(0, u"x", 35);
  g.By(1, u"x", 35);
  // One expression with four ranges: each SUM must land in the list of its own range, so each list
  // ends up with a single entry. Nothing is computed here; only the registration is checked.
  RPAttrValue* e = g.Aggregate(u"sum(x for group 2) + sum(x for page) + sum(x for object) + sum(x for all)");
  ASSERT_NE(e, nullptr);
  // Levels count from 0 here but from 1 in the expression, so "group 2" is level 1 and the outer
  // level 0 must stay without a list.
  RPGroupLevel* inner = rpGroupLevel(g.r(), 1);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(inner->aggregates, nullptr);
  EXPECT_EQ(inner->aggregates->count, 1);
  EXPECT_EQ(rpGroupLevel(g.r(), 0)->aggregates, nullptr);
  EXPECT_EQ(g.r()->pageAggregates->count, 1);
  EXPECT_EQ(g.r()->objectAggregates->count, 1);
  EXPECT_EQ(static_cast<RPExprAggregateList*>(g.t.table.aggregates)->count, 1);
}

}  // namespace
