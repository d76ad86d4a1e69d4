/*
 * Builds small in-memory tables, computes crosstabs over them and checks the matrix, the syntax
 * text and the filled result tables. The Crosstab helper owns the source table, the definition
 * compiled against it and one build: rows go in first, then Compute begins the build and computes
 * the matrix, and the helper's readers turn columns into plain strings. Row columns stand at the
 * front of the build's columns and value columns follow, so expected indices shift with the number
 * of row items. The fill and section tests hand the finished build on to the table fillers and the
 * syntax writers, and one test drives the sort comparison without a build.
 */
#include "engine/styles/crosstab/rpxtmodel.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "engine/data/group_fixture.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/expr/rpattr.h"
#include "engine/styles/crosstab/rpxtfill.h"
#include "engine/styles/crosstab/rpxtsections.h"

namespace {

// Narrows to ASCII for readable comparisons: a null pointer gives an empty string and each unit
// from 128 up becomes "?", so two different non-ASCII texts can look equal here.
std::string A(const char16_t* s) {
  std::string out;
  for (; s && *s; ++s) out += *s < 128 ? static_cast<char>(*s) : '?';
  return out;
}

// A source table of text columns and a crosstab over it.
class Crosstab {
 public:
  Crosstab(std::initializer_list<NamedColumn> columns, const char16_t* columnItems, const char16_t* rowItems,
           const char16_t* valueItems)
      : g(columns) {
    def.columns = g.Compile(columnItems, RP_KIND_EXPRLIST);
    def.rows = g.Compile(rowItems, RP_KIND_EXPRLIST);
    def.values = g.Compile(valueItems, RP_KIND_EXPRLIST);
  }
  // Runs before the members are destroyed, so the build ends while its table and definition still
  // exist. b is still null if Compute was not called. One Compute per object: a second would
  // replace b, and just the last build would be ended.
  ~Crosstab() { CrosstabBuildEnd(b); }
  void Row(std::initializer_list<const char16_t*> texts) {
    std::vector<void*> values;
    for (const char16_t* t : texts) values.push_back(g.Str(t));
    AddValues(values);
  }
  void AddValues(const std::vector<void*>& values) {
    std::initializer_list<void*> list = {};
    (void)list;
    // The table takes a braced list, whose length is fixed at compile time, so each row width
    // needs its own case. Another width fails the test and adds no row.
    switch (values.size()) {
      case 2: g.Add({values[0], values[1]}); break;
      case 3: g.Add({values[0], values[1], values[2]}); break;
      case 4: g.Add({values[0], values[1], values[2], values[3]}); break;
      default: ADD_FAILURE() << "rows of 2 to 4 values";
    }
  }
  // A definition takes its headers from the data unless it is the template
  // of a dynamic crosstab.
  CrosstabBuild* Compute(std::int16_t mode = RP_CROSSTAB_CALCULATION, bool headersFromData = true) {
    b = CrosstabBuildBegin(g.r(), &def, mode, u"CrosstabCalcData");
    // An ASSERT cannot be used in a function that returns a value, so a failed begin is recorded
    // here and null is returned; callers assert on it before reading the build.
    EXPECT_NE(b, nullptr);
    // Set between begin and compute, because the matrix computation is what makes the headers and
    // names that depend on it.
    if (b) b->headersFromData = headersFromData;
    if (b) CrosstabComputeMatrix(g.r(), b, g.primary()->rows, g.primary()->rowCount);
    return b;
  }
  // The column's cells as texts, "-" for an empty cell.
  std::vector<std::string> Cells(std::int32_t column) const {
    std::vector<std::string> out;
    const CrosstabColumn* c = b->columns[column];
    for (std::int32_t i = 0; i < c->cellCount; ++i) {
      // The cast fits text columns only. Cells of another type need a reader of their own, as the
      // decimal lambda in the fill test shows.
      out.push_back(c->cells[i] ? A(static_cast<const char16_t*>(c->cells[i])) : "-");
    }
    return out;
  }
  // Starts behind the row columns, so the result has one name per value column, in column order.
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (std::int32_t c = b->rowColumnCount; c < b->columnCount; ++c) out.push_back(A(b->columns[c]->name));
    return out;
  }
  std::string Syntax() const { return b && b->syntax ? A(b->syntax) : std::string(); }

  // Declared ahead of the table, so it is constructed first and destroyed last.
  FakeInstanceServices services;
  GroupTable g;
  RPCrosstabDef def{};
  CrosstabBuild* b = nullptr;
};

TEST(CrosstabModel, GroupsRowsAndCells) {
  {
    SCOPED_TRACE("one source row");
    Crosstab x({{u"dept", RP_TYPE_CHAR}, {u"year", RP_TYPE_CHAR}, {u"amount", RP_TYPE_CHAR}}, u"year", u"dept",
               u"amount");
    x.Row({u"a", u"1999", u"5"});
    CrosstabBuild* b = x.Compute();
    ASSERT_NE(b, nullptr);
    // One row column for dept plus one value column for the single year.
    EXPECT_EQ(b->columnCount, 2);
    EXPECT_EQ(b->rowCount, 1);
    EXPECT_EQ(x.Names(), std::vector<std::string>{"1999"});
    EXPECT_EQ(x.Cells(0), std::vector<std::string>{"a"});
    EXPECT_EQ(x.Cells(1), std::vector<std::string>{"5"});
    EXPECT_FALSE(b->truncated);
  }
  {
    SCOPED_TRACE("a row key under several column values");
    Crosstab x({{u"dept", RP_TYPE_CHAR}, {u"year", RP_TYPE_CHAR}, {u"amount", RP_TYPE_CHAR}}, u"year", u"dept",
               u"amount");
    x.Row({u"b", u"2000", u"3"});
    x.Row({u"a", u"1999", u"1"});
    x.Row({u"a", u"2000", u"2"});
    x.Row({u"c", u"1999", u"4"});
    CrosstabBuild* b = x.Compute();
    ASSERT_NE(b, nullptr);
    // The data brings 2000 first, so this order shows that the column groups are sorted.
    EXPECT_EQ(x.Names(), (std::vector<std::string>{"1999", "2000"}));
    // rows in the order they first appear while the groups are walked
    EXPECT_EQ(x.Cells(0), (std::vector<std::string>{"a", "c", "b"}));
    // The 1999 group is walked first and yields a and c; b appears only under 2000 and comes last.
    // It has no 1999 amount, hence the empty third cell, just as c has none under 2000.
    EXPECT_EQ(x.Cells(1), (std::vector<std::string>{"1", "4", "-"}));
    EXPECT_EQ(x.Cells(2), (std::vector<std::string>{"2", "-", "3"}));
  }
}

TEST(CrosstabModel, KeysOfDifferentValuesNeverMeet) {
  // Joined without a separator the column keys would both read "112"; the
  // row keys joined by "_" would both read "a_b_c".
  Crosstab x({{u"c1", RP_TYPE_CHAR}, {u"c2", RP_TYPE_CHAR}, {u"r1", RP_TYPE_CHAR}, {u"r2", RP_TYPE_CHAR}},
             u"c1, c2", u"r1, r2", u"c1");
  x.Row({u"1", u"12", u"a_b", u"c"});
  x.Row({u"11", u"2", u"a", u"b_c"});
  CrosstabBuild* b = x.Compute();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->columnKeys->size(), 2u);
  EXPECT_EQ(b->rowCount, 2);
  // Two row columns occupy indices 0 and 1. The value item is c1 itself, so each source row shows
  // up as its own c1 text in its own column and row; merged keys would leave fewer columns or
  // rows.
  EXPECT_EQ(x.Cells(2), (std::vector<std::string>{"1", "-"}));
  EXPECT_EQ(x.Cells(3), (std::vector<std::string>{"-", "11"}));
}

TEST(CrosstabModel, LevelsEndOnTheLastColumnOfTheirGroupAndCarryPaths) {
  Crosstab two({{u"year", RP_TYPE_CHAR}, {u"q", RP_TYPE_CHAR}, {u"v", RP_TYPE_CHAR}}, u"year, q", u"v", u"v");
  // Years and quarters are added in descending order, so the ascending result below cannot come
  // from insertion order.
  for (const char16_t* y : {u"2000", u"1999"}) {
    two.Row({y, u"Q2", u"1"});
    two.Row({y, u"Q1", u"2"});
  }
  CrosstabBuild* b = two.Compute(RP_CROSSTAB_DEFINITION);
  ASSERT_NE(b, nullptr);
  std::vector<int> ends;
  for (std::int32_t c = b->rowColumnCount; c < b->columnCount; ++c) ends.push_back(b->columns[c]->levelEnds);
  // The sorted columns are 1999 Q1, 1999 Q2, 2000 Q1, 2000 Q2. The outer level closes on the
  // second and the fourth, where the year changes or the columns end.
  EXPECT_EQ(ends, (std::vector<int>{0, 1, 0, 1}));
  EXPECT_EQ(b->rowCount, 0);  // a definition makes no rows
  // The first line lists the innermost header of each value column. The numbered line gives the
  // outer level as text and span: "1999 2" covers two columns. CrosstabSplitHeaderTexts reads
  // lines of this form.
  CrosstabWriteData(b);
  EXPECT_EQ(two.Syntax(),
            "\r\n\trowpane.table.crosstabdata=\"Q1\tQ2\tQ1\tQ2\" \r\n\trowpane.table.crosstabdata(1)=\"1999 2\t2000 2\" ");

  Crosstab three({{u"a", RP_TYPE_CHAR}, {u"b", RP_TYPE_CHAR}, {u"c", RP_TYPE_CHAR}}, u"a, b, c", u"a", u"a");
  three.Row({u"x", u"y", u"z"});
  b = three.Compute();
  ASSERT_NE(b, nullptr);
  const CrosstabColumn* c = b->columns[b->rowColumnCount];
  // A path joins the header texts from the outermost level down to its own, and levels count from
  // 0, so the third header carries "xyz" and level 2.
  EXPECT_EQ(A(c->headers[0].path), "x");
  EXPECT_EQ(A(c->headers[1].path), "xy");
  EXPECT_EQ(A(c->headers[2].path), "xyz");
  EXPECT_EQ(c->headers[2].level, 2);

  // The template of a dynamic crosstab names its levels by their items.
  Crosstab dynamic({{u"year", RP_TYPE_CHAR}, {u"q", RP_TYPE_CHAR}, {u"v", RP_TYPE_CHAR}}, u"year, q", u"v", u"v");
  dynamic.Row({u"1999", u"Q1", u"1"});
  b = dynamic.Compute(RP_CROSSTAB_DEFINITION, false);
  ASSERT_NE(b, nullptr);
  // Without headers from the data the value column at index 1 has no name, and its headers are the
  // item texts behind "@" instead of 1999 and Q1.
  EXPECT_EQ(b->columns[1]->name, nullptr);
  EXPECT_EQ(A(b->columns[1]->headers[0].value), "@year");
  EXPECT_EQ(A(b->columns[1]->headers[1].value), "@q");
}

TEST(CrosstabModel, TheColumnLimitStopsAndSaysSo) {
  std::u16string values;
  // Forty value items make every column group forty columns wide, so a handful of source rows is
  // enough to reach the limit.
  for (int i = 0; i < 40; ++i) values += i ? u", v" : u"v";
  for (int groups : {5, 6, 9}) {
    SCOPED_TRACE(groups);
    Crosstab x({{u"a", RP_TYPE_CHAR}, {u"b", RP_TYPE_CHAR}, {u"v", RP_TYPE_CHAR}}, u"a, b, v", u"a", values.c_str());
    for (int g = 0; g < groups; ++g) {
      const std::u16string key(1, static_cast<char16_t>(u'a' + g));
      x.Row({key.c_str(), u"b", u"v"});
    }
    CrosstabBuild* b = x.Compute(RP_CROSSTAB_DEFINITION);
    ASSERT_NE(b, nullptr);
    EXPECT_LE(b->columnCount, 300);
    // Less the one row column, the count must be a multiple of 40: a group is taken whole or left
    // out. Five groups make 201 columns, six 241, and nine would make 361.
    EXPECT_EQ((b->columnCount - 1) % 40, 0);
    const bool all = b->columnCount == 1 + 40 * groups;
    EXPECT_EQ(b->truncated != 0, !all) << b->columnCount;
    if (!all) {
      // A truncated build may stop early, but only with more than 180 columns made. For nine
      // groups that allows 201, 241 or 281; for five groups a stop at 161 would fail, so all five
      // must be there.
      EXPECT_GT(b->columnCount + 120, 300);
    }
  }
}

TEST(CrosstabModel, ItemTypesAndLargeTables) {
  Crosstab x({{u"d", RP_TYPE_DATE}, {u"n", RP_TYPE_NUMBER}, {u"s", RP_TYPE_CHAR}}, u"s", u"d", u"n");
  RPExprListValue* rows = static_cast<RPExprListValue*>(x.def.rows);
  // The types come from the compiled items alone; no row is added and no matrix computed for this
  // object.
  EXPECT_EQ(CrosstabItemType(x.g.r(), rows->items[0]), RP_TYPE_DATE);
  EXPECT_EQ(CrosstabItemType(x.g.r(), static_cast<RPExprListValue*>(x.def.values)->items[0]), RP_TYPE_NUMBER);

  // Above 16000 rows the sort takes the 32-bit count: the result is the same.
  std::vector<std::vector<std::string>> results;
  for (int n : {16000, 16001}) {
    Crosstab big({{u"r", RP_TYPE_CHAR}, {u"c", RP_TYPE_CHAR}}, u"c", u"r", u"r");
    for (int i = 0; i < n; ++i) {
      // The multipliers share no factor with 13 and 5, so the keys run through all 13 row letters
      // and all 5 column letters, and repeat every 65 rows. Row 16001 therefore brings no new key,
      // and both sizes must give the same shape.
      const std::u16string r(1, static_cast<char16_t>(u'a' + (i * 7) % 13));
      const std::u16string c(1, static_cast<char16_t>(u'A' + (i * 3) % 5));
      big.Row({r.c_str(), c.c_str()});
    }
    CrosstabBuild* b = big.Compute();
    ASSERT_NE(b, nullptr);
    // The shape is the column names followed by the row keys; the value cells are not part of the
    // comparison.
    std::vector<std::string> shape = big.Names();
    for (const std::string& cell : big.Cells(0)) shape.push_back(cell);
    results.push_back(shape);
  }
  EXPECT_EQ(results[0], results[1]);
}

// Items that only refer to a column are compared on the stored values; the
// order is the evaluator's, nulls included.
TEST(CrosstabModel, StoredValuesSortAsTheEvaluatorSorts) {
  GroupTable g({{u"n", RP_TYPE_NUMBER}, {u"l", RP_TYPE_LONG}, {u"d", RP_TYPE_DECIMAL}, {u"s", RP_TYPE_CHAR}});
  FakeInstanceServices services;
  // The rows hold the cases where two comparisons could differ: equal values, nulls, negatives,
  // decimals equal in value but written differently (1.5 and 1.50), letter case, an empty text
  // beside a null one, and a non-ASCII letter.
  const std::int32_t longs[] = {5, -3, 7, 5, 0};
  const char16_t* decimals[] = {u"1.5", nullptr, u"-2", u"1.50", u"0"};
  const std::optional<double> numbers[] = {2.5, std::nullopt, -1, 2.5, 0};
  const char16_t* texts[] = {u"b", nullptr, u"B", u"", u"\u00e4"};
  for (int i = 0; i < 5; ++i) g.Add({g.Num(numbers[i]), g.t.Value(longs[i]), g.Dec(decimals[i]), g.Str(texts[i])});
  RPCrosstabDef def{};
  def.columns = g.Compile(u"n, l, d, s", RP_KIND_EXPRLIST);
  auto* list = static_cast<RPExprListValue*>(def.columns);
  ASSERT_EQ(list->count, 4);
  const RPExprCompareContext compare{g.r(), g.r()->dataTable};
  // Only the sign of a comparison result matters, so both results are reduced to -1, 0 or 1 before
  // they are compared.
  auto sign = [](std::int32_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
  for (std::int16_t level = 0; level < 4; ++level) {
    CrosstabSortContext c{&def, g.r(), 1, level, 0, 0, 0, 0, 0};
    // All ordered pairs are tried, a row with itself included, so both directions and equality are
    // covered.
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 5; ++j) {
        RPRow* a = g.primary()->rows[i];
        RPRow* b = g.primary()->rows[j];
        bool nullSeen = false;
        EXPECT_EQ(sign(rpCrosstabSortCmp(&c, a, b)),
                  sign(rpExprCompareRowPtrs(&compare, list->items[level], a, b, &nullSeen, 0)))
            << level << " " << i << " " << j;
      }
    }
  }
}

TEST(CrosstabFill, TypedCellsReachTheResultTable) {
  Crosstab x({{u"dept", RP_TYPE_CHAR}, {u"year", RP_TYPE_CHAR}}, u"year", u"dept", u"dec(year + '.5')");
  x.g.r()->processing = RP_STYLE_CROSSTAB;
  x.Row({u"a", u"1999"});
  x.Row({u"b", u"2000"});
  CrosstabBuild* b = x.Compute();
  ASSERT_NE(b, nullptr);
  // The decimal lambda below casts cells to SHDEC, which is valid only if the build typed the
  // value column so.
  ASSERT_EQ(b->columns[1]->type, RP_TYPE_DECIMAL);

  auto decimal = [](TestTable& t, std::int32_t row, std::int32_t column) -> std::string {
    const auto* d = static_cast<const SHDEC*>(t.primary()->GetItem(row, column));
    if (!d) return "null";
    char16_t text[SHDEC_TEXT_SIZE] = {};
    shDecToAscii(text, d);
    return A(text);
  };
  {
    // A static layout knows 2000 and a year the data does not hold; the
    // decimal values become doubles there.
    TestTable out({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_NUMBER}});
    // Headers are given per table column: none for index 0 and for the row column at 1, then 2000
    // and 1998. The data's 1999 has no place in this layout, so row a stays in the table with
    // empty cells.
    CrosstabFillTable(out.r(), b, {{}, {}, {u"2000"}, {u"1998"}});
    ASSERT_EQ(out.primary()->rowCount, 2);
    EXPECT_EQ(A(static_cast<const char16_t*>(out.primary()->GetItem(0, 1))), "a");
    EXPECT_EQ(out.primary()->GetItem(0, 2), nullptr);
    ASSERT_NE(out.primary()->GetItem(1, 2), nullptr);
    // 2000.5 is exact in binary, so comparing doubles for equality is sound here.
    EXPECT_EQ(*static_cast<const double*>(out.primary()->GetItem(1, 2)), 2000.5);
    EXPECT_EQ(out.primary()->GetItem(1, 3), nullptr);
    EXPECT_EQ(out.cols[2].type, RP_TYPE_NUMBER);
  }
  {
    TestTable out({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_NUMBER}});
    // The same build fills a second table, now by position: column 2 is 1999 and column 3 is 2000.
    // The column takes the build's decimal type instead of converting to the declared number.
    CrosstabPopulateTable(out.r(), b);
    ASSERT_EQ(out.primary()->rowCount, 2);
    EXPECT_EQ(out.cols[2].type, RP_TYPE_DECIMAL);
    EXPECT_EQ(decimal(out, 0, 2), "1999.5");
    EXPECT_EQ(decimal(out, 1, 2), "null");
    EXPECT_EQ(out.primary()->GetItem(0, 3), nullptr);
  }
}

TEST(CrosstabFill, NullMarksAreEmptyValues) {
  const double largest = DBL_MAX, one = 1;
  SHTime noYear{}, noHour{}, some{};
  noYear.year = -32767;
  noHour.hour = 255;
  some.year = 99;
  SHDEC overflow{}, plain{};
  overflow.flags = SHDEC_OVERFLOW;
  // The type decides which mark is looked for: the largest double for numbers, the year for dates
  // and datetimes, the hour for times, the overflow flag for decimals. An empty text counts as a
  // value.
  EXPECT_TRUE(CrosstabIsNullCell(&largest, RP_TYPE_NUMBER));
  EXPECT_FALSE(CrosstabIsNullCell(&one, RP_TYPE_NUMBER));
  EXPECT_TRUE(CrosstabIsNullCell(&noYear, RP_TYPE_DATE));
  EXPECT_TRUE(CrosstabIsNullCell(&noYear, RP_TYPE_DATETIME));
  EXPECT_FALSE(CrosstabIsNullCell(&some, RP_TYPE_DATETIME));
  EXPECT_TRUE(CrosstabIsNullCell(&noHour, RP_TYPE_TIME));
  EXPECT_TRUE(CrosstabIsNullCell(&overflow, RP_TYPE_DECIMAL));
  EXPECT_FALSE(CrosstabIsNullCell(&plain, RP_TYPE_DECIMAL));
  EXPECT_FALSE(CrosstabIsNullCell(u"", RP_TYPE_CHAR));
}

TEST(CrosstabSections, SortSparseAndEscapedHeaders) {
  Crosstab x({{u"a", RP_TYPE_CHAR}, {u"b", RP_TYPE_CHAR}, {u"c", RP_TYPE_CHAR}}, u"c", u"a, b, c", u"a");
  // The header text contains quotes that would end the written string early; the expected output
  // has a tilde before each of them.
  x.Row({u"1", u"2", u"x\" )=\"y"});
  CrosstabBuild* b = x.Compute(RP_CROSSTAB_DEFINITION);
  ASSERT_NE(b, nullptr);
  const char16_t* names[] = {u"a", u"b", u"c"};
  // The writers append to one syntax text, so the expected string follows the order of the calls.
  // The sparse list names the row items except the last.
  CrosstabWriteSparse(b, names);
  CrosstabWriteSort(b, names);
  CrosstabWriteData(b);
  EXPECT_EQ(x.Syntax(),
            " rowpane.sparse = \"a\tb\" rowpane.table.sort = \"a A, b A, c A\""
            "\r\n\trowpane.table.crosstabdata=\"x~\" )=~\"y\" ");

  Crosstab one({{u"a", RP_TYPE_CHAR}, {u"c", RP_TYPE_CHAR}}, u"c", u"a", u"a");
  one.Row({u"1", u"2"});
  b = one.Compute(RP_CROSSTAB_DEFINITION);
  ASSERT_NE(b, nullptr);
  // With a single row item nothing is left for the sparse list, so only the sort clause appears.
  // The spare entries in names go unused.
  CrosstabWriteSparse(b, names);
  CrosstabWriteSort(b, names);
  EXPECT_EQ(one.Syntax(), " rowpane.table.sort = \"a A\"");
}

}  // namespace
