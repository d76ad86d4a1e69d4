#include "engine/data/rpfilter.h"

#include <sqlite3.h>

#include <random>

#include "engine/data/rpsort.h"
#include "engine/data/sort_fixture.h"
#include "platform/ui/msgbox.h"

namespace {

class Filter : public ::testing::Test {
 protected:
  void SetUp() override {
    // "n > 2": true, false, or null for a null item.
    data.functions[u"n > 2"] = [](RPInstance*, RPDataTable* t, std::int32_t row, std::int32_t buffer, std::int32_t) {
      RPValue v = FakeDataExprEngine::ItemValue(t, row, buffer, 1);
      return FakeDataExprEngine::Boolean(v.isNull ? -1 : v.number > 2 ? 1 : 0);
    };
    data.functions[u"n < 4"] = [](RPInstance*, RPDataTable* t, std::int32_t row, std::int32_t buffer, std::int32_t) {
      RPValue v = FakeDataExprEngine::ItemValue(t, row, buffer, 1);
      return FakeDataExprEngine::Boolean(v.isNull ? -1 : v.number < 4 ? 1 : 0);
    };
    data.functions[u"exact"] = [this](RPInstance*, RPDataTable*, std::int32_t, std::int32_t, std::int32_t exact) {
      exactSeen = exact;
      return FakeDataExprEngine::Boolean(1);
    };
  }
  FakeExprEngine compile;
  FakeDataExprEngine data;
  std::int32_t exactSeen = -1;
};

TEST_F(Filter, HidesFailingAndNullRowsAndBringsThemBack) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  for (double n : {1.0, 3.0, 5.0, 2.0}) t.Add(n, u"x");
  t.Add(std::nullopt, u"null");
  EXPECT_EQ(tblFilter(r, 0, 0), 0);  // no filter: nothing moves

  ASSERT_EQ(tblSetFilter(r, u"n > 2"), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 3);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{3, 5}));
  // Rejected rows arrive from the last primary row to the first.
  EXPECT_EQ(t.Numbers(1, RP_BUFFER_FILTER), (std::vector<double>{DBL_MAX, 2, 1}));
  EXPECT_TRUE(t.table.flags & RP_TABLE_POSITIONS_STALE);

  // Filter again without SetFilter: hidden rows stay hidden.
  t.Add(0, u"late");
  EXPECT_EQ(tblFilter(r, 0, 0), 4);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{3, 5}));

  // A new filter brings the rows back (appended, no keys: not sorted) and
  // filters again.
  ASSERT_EQ(tblSetFilter(r, u"n < 4"), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 2);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{3, 2, 1, 0}));
  EXPECT_EQ(t.Numbers(1, RP_BUFFER_FILTER), (std::vector<double>{DBL_MAX, 5}));

  // An empty filter brings everything back and filters nothing.
  ASSERT_EQ(tblSetFilter(r, u""), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 0);
  EXPECT_EQ(t.primary()->rowCount, 6);
  EXPECT_EQ(t.table.filterBuffer->rows, nullptr);  // the empty buffer gave up its array
  EXPECT_EQ(compile.live(), 0);
}

// Only an answer of exactly true keeps a row: false, null, any other
// boolean word and a value that is not a boolean all hide it.
TEST_F(Filter, OnlyExactlyTrueKeepsARow) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  for (double n : {1.0, 2.0, 3.0, 4.0, 5.0, 6.0}) t.Add(n, u"x");
  data.functions[u"answer"] = [](RPInstance*, RPDataTable* tb, std::int32_t row, std::int32_t buffer, std::int32_t) {
    switch (static_cast<int>(FakeDataExprEngine::ItemValue(tb, row, buffer, 1).number)) {
      case 1: return FakeDataExprEngine::Boolean(1);
      case 2: return FakeDataExprEngine::Boolean(2);
      case 3: return FakeDataExprEngine::Boolean(-1);
      case 4: return FakeDataExprEngine::Boolean(0);
      case 5: return FakeDataExprEngine::Number(1);
      default: return FakeDataExprEngine::Boolean(1);
    }
  };
  ASSERT_EQ(tblSetFilter(r, u"answer"), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 4);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{1, 6}));
  EXPECT_EQ(t.Numbers(1, RP_BUFFER_FILTER), (std::vector<double>{5, 4, 3, 2}));
}

TEST_F(Filter, ReturningRowsAreSortedOnlyWithKeys) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  for (double n : {4.0, 1.0, 5.0, 2.0}) t.Add(n, u"x");
  ASSERT_EQ(tblSetFilter(r, u"n > 2"), 0);
  ASSERT_EQ(tblFilter(r, 0, 0), 2);
  ASSERT_EQ(tblSetFilter(r, u""), 0);
  ASSERT_EQ(tblFilter(r, 0, 0), 0);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{4, 5, 2, 1}));  // appended in filter-buffer order

  ASSERT_EQ(tblParseSortSpec(r, &t.env, u"n A", &t.table.sortKeys, 0), 1);
  ASSERT_EQ(tblSetFilter(r, u"n > 2"), 0);
  ASSERT_EQ(tblFilter(r, 0, 0), 2);
  ASSERT_EQ(tblSetFilter(r, u""), 0);
  ASSERT_EQ(tblFilter(r, 0, 0), 0);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{1, 2, 4, 5}));
  tblFreeSortKeys(r, &t.table.sortKeys);
}

TEST_F(Filter, ExactTextSuffixAndRefusedTexts) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  t.Add(1, u"x");
  ASSERT_EQ(tblSetFilter(r, u"exact \\s   "), 0);
  ASSERT_EQ(compile.compiles.size(), 1u);
  EXPECT_EQ(compile.compiles.back().text, u"exact");  // the suffix never reaches the compiler
  EXPECT_EQ(compile.compiles.back().kind, RP_KIND_YESNO);
  EXPECT_EQ(t.table.filterBuffer->exactText, 1);
  EXPECT_EQ(tblFilter(r, 0, 0), 0);
  EXPECT_EQ(exactSeen, 1);
  EXPECT_EQ(tblFilter(r, 0, 0), 0);  // still exact after an empty filter buffer gave up its array
  EXPECT_EQ(t.table.filterBuffer->exactText, 1);

  // A text that does not compile changes nothing; no text is refused.
  RPAttrValue* kept = t.table.filterBuffer->filter;
  EXPECT_TRUE(r->stateFlags & RP_STATE_SYNTAX_MODIFIED);  // a filter set changes the definition
  r->stateFlags &= ~RP_STATE_SYNTAX_MODIFIED;
  compile.failing.insert(u"bad(");
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblSetFilter(r, u"bad("), -1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);  // the compile error is shown
  EXPECT_FALSE(r->stateFlags & RP_STATE_SYNTAX_MODIFIED);
  EXPECT_EQ(tblSetFilter(r, nullptr), -1);
  EXPECT_EQ(t.table.filterBuffer->filter, kept);
  EXPECT_EQ(t.table.filterBuffer->exactText, 1);
}

// Against SQLite: the rows a filter keeps are the rows WHERE selects.
TEST_F(Filter, AgreesWithSqliteWhere) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"salary", u"name"});
  data.functions[u"salary > 5000 and name like 'A%'"] = [](RPInstance*, RPDataTable* tb, std::int32_t row,
                                                           std::int32_t buffer, std::int32_t) {
    RPValue s = FakeDataExprEngine::ItemValue(tb, row, buffer, 1);
    RPValue n = FakeDataExprEngine::ItemValue(tb, row, buffer, 2);
    const std::int32_t salary = s.isNull ? -1 : s.number > 5000;
    const std::int32_t like = n.isNull ? -1 : !n.text.empty() && (n.text[0] == u'A' || n.text[0] == u'a');
    // Three-valued and.
    if (salary == 0 || like == 0) return FakeDataExprEngine::Boolean(0);
    return FakeDataExprEngine::Boolean(salary == 1 && like == 1 ? 1 : -1);
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_exec(db, "create table emp(id integer, salary real, name text)", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into emp values(?, ?, ?)", -1, &insert, nullptr);
  std::mt19937 random(7);
  for (int i = 0; i < 500; ++i) {
    std::optional<double> salary;
    if (random() % 8) salary = static_cast<double>(random() % 10000);
    std::optional<std::u16string> name;
    if (random() % 8) name = std::u16string{u"ABab"[random() % 4], u'x'};
    t.AddRow({t.Value(static_cast<double>(i)), nullptr});
    t.primary()->FreeItem(i, 1);
    t.primary()->PutItem(i, 1, salary ? t.Value(*salary) : nullptr);
    t.primary()->PutItem(i, 2, name ? t.Text(*name) : nullptr);
    t.primary()->Header(i)->rowId = i;
    sqlite3_bind_int(insert, 1, i);
    salary ? sqlite3_bind_double(insert, 2, *salary) : sqlite3_bind_null(insert, 2);
    name ? sqlite3_bind_text16(insert, 3, name->c_str(), -1, SQLITE_TRANSIENT) : sqlite3_bind_null(insert, 3);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  RPInstance* r = t.r();
  ASSERT_EQ(tblSetFilter(r, u"salary > 5000 and name like 'A%'"), 0);
  const std::int32_t hidden = tblFilter(r, 0, 0);

  std::vector<std::int32_t> expected;
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, "select id from emp where salary > 5000 and name like 'A%' order by id", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) expected.push_back(sqlite3_column_int(q, 0));
  sqlite3_finalize(q);
  sqlite3_close(db);
  std::vector<std::int32_t> kept;
  for (std::int32_t i = 0; i < t.primary()->rowCount; ++i) kept.push_back(t.primary()->RowId(i));
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(hidden, 500 - static_cast<std::int32_t>(expected.size()));
}

}  // namespace
