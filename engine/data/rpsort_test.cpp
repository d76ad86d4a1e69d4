#include "engine/data/rpsort.h"

#include <sqlite3.h>

#include <algorithm>
#include <random>

#include "base/containers/shsort.h"
#include "engine/data/sort_fixture.h"
#include "platform/text/text.h"

namespace {

class Sort : public ::testing::Test {
 protected:
  void SetUp() override { kvp::text::set_user_locale("en_US.UTF-8"); }
  void TearDown() override { kvp::text::set_user_locale(nullptr); }
  RecordingExprEngine compile;
  RecordingDataExprEngine data;
};

struct KeyShape {
  std::int16_t column;  // 0: not a plain column reference
  std::uint8_t order;
};

std::vector<KeyShape> Shape(RecordingDataExprEngine& data, const RPSortKeys* keys) {
  std::vector<KeyShape> out;
  for (std::uint16_t i = 0; keys && i < keys->count; ++i)
    out.push_back({data.PlainColumn(keys->keys[i].expression), keys->keys[i].order});
  return out;
}

bool operator==(const KeyShape& a, const KeyShape& b) { return a.column == b.column && a.order == b.order; }

TEST_F(Sort, SortTextSimpleAndGeneralForms) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}, {RP_TYPE_BLOB}, {RP_TYPE_NUMBER}},
             {u"id", u"name", u"pic", u"calc"});
  t.cols[4].compute = const_cast<char16_t*>(u"id * 2");
  t.ResetContext();
  RPInstance* r = t.r();
  RPSortKeys** keys = &t.table.sortKeys;

  struct Case {
    const char16_t* text;
    std::int32_t result;
    std::vector<KeyShape> keys;
    std::int32_t generalCalls;  // the expression language's parser was asked
  } cases[] = {
      {u"2 D, name A", 1, {{2, 1}, {2, 0}}, 0},
      {u"name d  1 a", 1, {{2, 1}, {1, 0}}, 0},
      {u"#1 D", 1, {{1, 1}}, 1},           // "#" is not the simple form
      {u"id * 2 A", 1, {{0, 0}}, 1},       // an expression key
      // A computed column goes to the general parser, and so does a blob
      // column; neither can be a key there: the keys stay.
      {u"calc A", -1, {{0, 0}}, 1},
      {u"pic A", -1, {{0, 0}}, 1},
      {u"123456 A", 1, {{0, 0}}, 1},       // six digits
      {u"", 1, {}, 0},                     // removes the keys
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow16(c.text));
    const std::int32_t before = data.sortListCalls;
    EXPECT_EQ(tblParseSortSpec(r, t.env, c.text, keys, 0), c.result);
    EXPECT_EQ(data.sortListCalls - before, c.generalCalls);
    EXPECT_EQ(Shape(data, *keys), c.keys);
    if (c.keys.empty()) {
      EXPECT_EQ(*keys, nullptr);
    }
  }

  // A text that parses neither way fails and keeps the keys.
  ASSERT_EQ(tblParseSortSpec(r, t.env, u"name A", keys, 0), 1);
  EXPECT_EQ(tblParseSortSpec(r, t.env, u"no such A", keys, 0), -1);
  EXPECT_EQ(Shape(data, *keys), (std::vector<KeyShape>{{2, 0}}));
  EXPECT_EQ(tblParseSortSpec(r, t.env, nullptr, keys, 0), -1);  // no dialog
  const std::int32_t freed = compile.freed;
  tblFreeSortKeys(r, keys);
  EXPECT_EQ(compile.freed - freed, 1);  // the key's expression went with it
}

// A sort set at run time marks the definition as changed; one read from
// the definition, or one that fails, does not.
TEST_F(Sort, RunTimeSortsMarkTheDefinitionChanged) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  struct Case {
    const char16_t* text;
    std::int32_t flag, result;
    bool marked;
  } cases[] = {
      {u"n A", RP_SORT_DEFINITION, 1, false},
      {u"no such A", RP_SORT_RUNTIME, -1, false},
      {u"s D", RP_SORT_RUNTIME, 1, true},
      {u"", RP_SORT_RUNTIME, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow16(c.text));
    r->stateFlags &= ~RP_STATE_SYNTAX_MODIFIED;
    EXPECT_EQ(tblParseSortSpec(r, t.env, c.text, &t.table.sortKeys, c.flag), c.result);
    EXPECT_EQ((r->stateFlags & RP_STATE_SYNTAX_MODIFIED) != 0, c.marked);
  }
  tblFreeSortKeys(r, &t.table.sortKeys);
}

TEST_F(Sort, NullsFirstAndTextOrderByCode) {
  for (std::int16_t storage : {RP_STORAGE_MEMORY, RP_STORAGE_DISK}) {
    SCOPED_TRACE(storage);
    RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"}, storage);
    ASSERT_TRUE(t.made);
    t.Add(2, u"b");
    t.Add(std::nullopt, u"B");
    t.Add(1, std::nullopt);
    t.Add(3, u"a");
    RPInstance* r = t.r();
    struct Case {
      const char16_t* text;
      std::vector<std::u16string> texts;
    } cases[] = {
        {u"1 A", {u"B", u"~", u"b", u"a"}},
        {u"1 D", {u"B", u"a", u"b", u"~"}},  // the null stays first
        {u"2 A", {u"~", u"a", u"b", u"B"}},  // locale: lower case first
        {u"2 D", {u"~", u"B", u"b", u"a"}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Narrow16(c.text));
      ASSERT_EQ(tblParseSortSpec(r, t.env, c.text, &t.table.sortKeys, 0), 1);
      ASSERT_EQ(tblSort(r, 0), 1);
      EXPECT_EQ(t.Texts(2), c.texts);
    }
    // Codes 2 and 3: code points (B before b).
    t.table.sortKeys->keys[0].order = 2;
    tblSort(r, 0);
    EXPECT_EQ(t.Texts(2), (std::vector<std::u16string>{u"~", u"B", u"a", u"b"}));
    t.table.sortKeys->keys[0].order = 3;
    tblSort(r, 0);
    EXPECT_EQ(t.Texts(2), (std::vector<std::u16string>{u"~", u"b", u"a", u"B"}));
    tblFreeSortKeys(r, &t.table.sortKeys);
  }
}

TEST_F(Sort, NothingToSortLeavesRowsAlone) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  EXPECT_EQ(tblSort(r, 0), 0);  // no keys, no rows
  t.Add(2, u"x");
  t.Add(1, u"y");
  EXPECT_EQ(tblSortRows(r), 0);  // no keys
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{2, 1}));
  ASSERT_EQ(tblParseSortSpec(r, t.env, u"n A", &t.table.sortKeys, 0), 1);
  EXPECT_EQ(tblSortRows(r), 1);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{1, 2}));
  tblFreeSortKeys(r, &t.table.sortKeys);
}

SHTime When(int year, int month, int day, int hour, int minute, int second, int micro = 0) {
  SHTime t{};
  t.year = static_cast<std::int16_t>(year ? year - 1900 : SHTIME_NO_DATE);
  t.month = static_cast<std::uint8_t>(month ? month - 1 : 0);
  t.day = static_cast<std::uint8_t>(day);
  t.hour = static_cast<std::uint8_t>(hour);
  t.minute = static_cast<std::uint8_t>(minute);
  t.second = static_cast<std::uint8_t>(second);
  t.microseconds = micro;
  return t;
}

SHDEC Dec(const char16_t* text) {
  SHDEC d{};
  shAsciiToDec(&d, text);
  return d;
}

// Plain column keys of every stored type compare their items directly:
// signed and unsigned integers, decimals, reals, dates without their time,
// times to the microsecond, datetimes; a null item first in both directions.
TEST_F(Sort, DirectKeysOfEveryColumnType) {
  for (std::int16_t storage : {RP_STORAGE_MEMORY, RP_STORAGE_DISK}) {
    SCOPED_TRACE(storage);
    RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_LONG}, {RP_TYPE_ULONG}, {RP_TYPE_DECIMAL}, {RP_TYPE_DATE},
                {RP_TYPE_TIME}, {RP_TYPE_DATETIME}, {RP_TYPE_REAL}},
               {u"id", u"l", u"u", u"dec", u"d", u"t", u"dt", u"f"}, storage);
    ASSERT_TRUE(t.made);
    t.AddRow({t.Value(1.0), t.Value(std::int32_t{-5}), t.Value(std::uint32_t{0xFFFFFFFFu}), t.Value(Dec(u"2.5")),
              t.Value(When(2024, 1, 31, 23, 0, 0)), t.Value(When(0, 0, 0, 10, 0, 0, 2)),
              t.Value(When(2024, 1, 31, 10, 0, 0)), t.Value(1.5f)});
    t.AddRow({t.Value(2.0), t.Value(std::int32_t{3}), t.Value(std::uint32_t{1}), t.Value(Dec(u"-1.25")),
              t.Value(When(2023, 12, 1, 0, 0, 0)), t.Value(When(0, 0, 0, 10, 0, 0, 1)),
              t.Value(When(2024, 1, 31, 9, 59, 59)), t.Value(-2.5f)});
    t.AddRow({t.Value(3.0), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr});
    t.AddRow({t.Value(4.0), t.Value(std::int32_t{0}), t.Value(std::uint32_t{0x80000000u}), t.Value(Dec(u"10")),
              t.Value(When(2024, 1, 31, 1, 0, 0)), t.Value(When(0, 0, 0, 9, 0, 0)),
              t.Value(When(2024, 1, 30, 23, 0, 0)), t.Value(0.0f)});
    RPInstance* r = t.r();
    struct Case {
      const char16_t* text;
      std::vector<double> ids;
    } cases[] = {
        {u"2 A", {3, 1, 4, 2}}, {u"2 D", {3, 2, 4, 1}},
        {u"3 A", {3, 2, 4, 1}}, {u"3 D", {3, 1, 4, 2}},
        {u"4 A", {3, 2, 1, 4}}, {u"4 D", {3, 4, 1, 2}},
        // Rows 1 and 4 share a date; the id decides, not the hour.
        {u"5 A, 1 A", {3, 2, 1, 4}}, {u"5 D, 1 D", {3, 4, 1, 2}},
        {u"6 A", {3, 4, 2, 1}}, {u"6 D", {3, 1, 2, 4}},
        {u"7 A", {3, 4, 2, 1}}, {u"7 D", {3, 1, 2, 4}},
        {u"8 A", {3, 2, 4, 1}}, {u"8 D", {3, 1, 4, 2}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(Narrow16(c.text));
      ASSERT_EQ(tblParseSortSpec(r, t.env, c.text, &t.table.sortKeys, 0), 1);
      ASSERT_EQ(tblSort(r, 0), 1);
      EXPECT_EQ(t.Numbers(1), c.ids);
    }
    tblFreeSortKeys(r, &t.table.sortKeys);
  }
}

// The value forms mark null inside the value; null is lowest and equal to
// null. Texts clamp to -1 .. 1.
TEST(SortComparisons, ValueFormsAndTheirNulls) {
  SHDEC overflow{};
  overflow.flags = SHDEC_OVERFLOW;
  const SHTime noDate = When(0, 0, 0, 0, 0, 0);
  SHTime noTime = When(2024, 1, 1, 0, 0, 0);
  noTime.hour = SHTIME_NO_TIME;
  struct Case {
    const char* what;
    std::int32_t got, expected;
  } cases[] = {
      {"double null < value", tblCompareDoubleValues(DBL_MAX, -1e300), -1},
      {"double null = null", tblCompareDoubleValues(DBL_MAX, DBL_MAX), 0},
      {"double", tblCompareDoubleValues(2, 1), 1},
      {"integer null", tblCompareInteger(-1, -5), -1},
      {"integer", tblCompareInteger(-5, 0), -1},
      {"decimal overflow lowest", tblCompareDecimalValues(overflow, Dec(u"-100")), -1},
      {"decimal overflows equal", tblCompareDecimalValues(overflow, overflow), 0},
      {"decimal", tblCompareDecimalValues(Dec(u"1.10"), Dec(u"1.1")), 0},
      {"date null", tblCompareDate(noDate, When(1900, 1, 1, 0, 0, 0)), -1},
      {"date ignores time", tblCompareDate(When(2024, 5, 6, 23, 0, 0), When(2024, 5, 6, 1, 0, 0)), 0},
      {"date before 1900", tblCompareDate(When(1850, 1, 1, 0, 0, 0), When(1950, 1, 1, 0, 0, 0)), -1},
      {"time null", tblCompareTime(noTime, When(0, 0, 0, 0, 0, 0)), -1},
      {"time microseconds", tblCompareTime(When(0, 0, 0, 1, 2, 3, 7), When(0, 0, 0, 1, 2, 3, 6)), 1},
      {"datetime", tblCompareDateTime(When(2024, 1, 1, 1, 0, 0), When(2024, 1, 1, 0, 59, 59)), 1},
      {"datetime null", tblCompareDateTime(noDate, noDate), 0},
      {"exact text clamps", tblCompareExactText(u"a", u"z"), -1},
      {"exact text code points", tblCompareExactText(u"B", u"a"), -1},
      {"exact text prefix", tblCompareExactText(u"ab", u"a"), 1},
      {"text null", tblCompareText(nullptr, u""), -1},
      {"text nulls", tblCompareText(nullptr, nullptr), 0},
      {"text clamps", tblCompareText(u"zzz", u"a"), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

// Keys that read their row's position see the row's real place, and every
// row keeps its id.
TEST_F(Sort, ExpressionKeysEvaluateAtEachRowAndIdsStayWithRows) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  for (int i = 0; i < 5; ++i) t.Add(i, std::u16string(1, static_cast<char16_t>(u'a' + i)));
  std::vector<std::pair<std::int32_t, double>> idToValue;
  for (int i = 0; i < 5; ++i) {
    t.primary()->Header(i)->rowId = 100 + i;
    idToValue.push_back({100 + i, static_cast<double>(i)});
  }
  ASSERT_EQ(tblParseSortSpec(r, t.env, u"getrow() D", &t.table.sortKeys, 0), 1);
  ASSERT_EQ(tblSort(r, 0), 1);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{4, 3, 2, 1, 0}));
  EXPECT_EQ(data.evaluations, 5);  // once per row, not per comparison
  for (int i = 0; i < 5; ++i) {
    const std::int32_t id = t.primary()->RowId(i);
    EXPECT_EQ(id, 104 - i);
    EXPECT_EQ(t.Numbers(1)[i], idToValue[id - 100].second);
  }
  tblFreeSortKeys(r, &t.table.sortKeys);
}

// The plain heap sort ends at 16000 rows and the huge one takes over; both
// agree with SQLite's ORDER BY ... COLLATE BINARY NULLS FIRST.
// tblSort takes every key out of its rows once (items, collation keys and a
// leading key prefix); the rows must come out exactly as the heap sort over
// the row comparison alone puts them, ties, nulls and descending keys
// included, in memory and disk storage. Texts that are all ASCII take the
// cheaper ASCII collation keys (case, blanks, punctuation and ignorable
// control characters), one other text sends the whole key to the full ones.
TEST_F(Sort, KeysTakenOutOnceGiveTheRowComparisonsOrder) {
  const std::vector<const char16_t*> textSets[] = {
      {u"a", u"A", u"ab", u"Ab", u"abcdefghijkl", u"abcdefghijkm", u"\u00e4", u"b", u"B", u"zz", u"", u"\u00e9t\u00e9",
       u"ete", u"10", u"9"},
      {u"a", u"A", u"ab", u"aB", u"a b", u"a-b", u"ab\x01", u"\x01", u"abcdefghijkl", u"abcdefghijkm", u"zz", u"",
       u"Zz", u"10", u"9", u"#", u"~", u"W", u"w"},
      {u"aa", u"Aa", u"AA", u"aA", u"aaa", u"ab", u"a\uff41", u"a\u00e4", u"\u00e4b"}};
  for (const std::vector<const char16_t*>& texts : textSets)
    for (const std::int16_t storage : {RP_STORAGE_MEMORY, RP_STORAGE_DISK}) {
      for (const char16_t* spec : {u"s A, n D", u"s D, n A", u"lower(s) A, n A", u"n D, s A"}) {
        SCOPED_TRACE(Narrow16(spec));
        RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"}, storage);
        std::mt19937 random(7);
        for (int i = 0; i < 3000; ++i) {
          std::optional<std::u16string> s;
          if (random() % 8) s = texts[random() % texts.size()];
          std::optional<double> n;
          if (random() % 8) n = static_cast<double>(random() % 5);
          t.Add(n, s);
        }
        RPInstance* r = t.r();
        ASSERT_EQ(tblParseSortSpec(r, t.env, spec, &t.table.sortKeys, 0), 1);
        // The reference: the row comparison reading items and values itself.
        RPDataBuffer* b = t.table.primaryBuffer;
        const std::int32_t n = b->rowCount;
        const RPSortKeys* keys = t.table.sortKeys;
        RPSortContext context{r, &t.table, keys, {}};
        RPDataExprEngine* engine = rpDataExprEngine();
        for (std::uint16_t k = 0; k < keys->count; ++k)
          context.direct.push_back(engine->PlainColumn(keys->keys[k].expression));
        std::vector<RPValue> values(static_cast<std::size_t>(n) * keys->count);
        std::vector<RPSortRow> rows(static_cast<std::size_t>(n));
        std::vector<void*> order(static_cast<std::size_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
          rows[i] = RPSortRow{b->rows[i], &values[static_cast<std::size_t>(i) * keys->count]};
          for (std::uint16_t k = 0; k < keys->count; ++k)
            if (!context.direct[k])
              values[static_cast<std::size_t>(i) * keys->count + k] =
                  engine->Evaluate(r, &t.table, keys->keys[k].expression, i, RP_BUFFER_PRIMARY, 0);
          order[i] = &rows[i];
        }
        sh_heapsort_param(&context, order.data(), n, rpTableSortCmp);
        ASSERT_EQ(tblSort(r, 0), 1);
        std::int32_t mismatches = 0;
        for (std::int32_t i = 0; i < n; ++i) mismatches += b->rows[i] != static_cast<RPSortRow*>(order[i])->row;
        EXPECT_EQ(mismatches, 0);
        tblFreeSortKeys(r, &t.table.sortKeys);
      }
    }
}

TEST_F(Sort, LargeSortsAgreeWithSqlite) {
  for (std::int32_t rows : {16000, 16001}) {
    SCOPED_TRACE(rows);
    RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    sqlite3_exec(db, "create table r(id integer, n real, s text)", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert into r values(?, ?, ?)", -1, &insert, nullptr);
    sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
    std::mt19937 random(rows);
    for (std::int32_t i = 0; i < rows; ++i) {
      std::optional<std::u16string> s;
      if (random() % 10) {
        const char16_t letters[] = u"aAbB";
        s = std::u16string{letters[random() % 4], letters[random() % 4]};
      }
      std::optional<double> n;
      if (random() % 10) n = static_cast<double>(random() % 50);
      // The id keeps the order total: rows equal on both keys differ by it.
      t.AddRow({n ? t.Value(*n) : nullptr, s ? t.Text(*s) : nullptr});
      sqlite3_bind_int(insert, 1, i);
      n ? sqlite3_bind_double(insert, 2, *n) : sqlite3_bind_null(insert, 2);
      s ? sqlite3_bind_text16(insert, 3, s->c_str(), -1, SQLITE_TRANSIENT) : sqlite3_bind_null(insert, 3);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);

    RPInstance* r = t.r();
    ASSERT_EQ(tblParseSortSpec(r, t.env, u"s D, n A", &t.table.sortKeys, 0), 1);
    t.table.sortKeys->keys[0].order = 3;  // exact text, descending
    ASSERT_EQ(tblSort(r, 0), 1);

    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "select s, n from r order by s collate binary desc nulls first, n asc nulls first",
                       -1, &q, nullptr);
    std::vector<std::u16string> texts = t.Texts(2);
    std::vector<double> numbers = t.Numbers(1);
    std::int32_t i = 0, mismatches = 0;
    while (sqlite3_step(q) == SQLITE_ROW && i < rows) {
      const auto* s = static_cast<const char16_t*>(sqlite3_column_text16(q, 0));
      const double n = sqlite3_column_type(q, 1) == SQLITE_NULL ? DBL_MAX : sqlite3_column_double(q, 1);
      if (texts[i] != (s ? std::u16string(s) : u"~") || numbers[i] != n) ++mismatches;
      ++i;
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
    EXPECT_EQ(i, rows);
    EXPECT_EQ(mismatches, 0);
    tblFreeSortKeys(r, &t.table.sortKeys);
  }
}

}  // namespace
