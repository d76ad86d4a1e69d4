#include "engine/data/rpfilter.h"

#include <sqlite3.h>

#include <random>

#include "engine/data/rpsort.h"
#include "engine/data/sort_fixture.h"
#include "platform/ui/msgbox.h"

namespace {

class Filter : public ::testing::Test {
 protected:
  RecordingExprEngine compile;
  RecordingDataExprEngine data;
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

// Only an answer of exactly true keeps a row: false and null hide it, and so
// do a boolean word other than 1 and a value that is not a boolean (an
// evaluator's answers that no expression gives, put in by the test).
TEST_F(Filter, OnlyExactlyTrueKeepsARow) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"n", u"s"});
  RPInstance* r = t.r();
  t.Add(1, u"x");
  t.Add(2, u"x");
  t.Add(std::nullopt, u"x");
  t.Add(4, u"x");
  ASSERT_EQ(tblSetFilter(r, u"n = 1 or n = 4"), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 2);
  EXPECT_EQ(t.Numbers(1), (std::vector<double>{1, 4}));
  EXPECT_EQ(t.Numbers(1, RP_BUFFER_FILTER), (std::vector<double>{DBL_MAX, 2}));

  ASSERT_EQ(tblSetFilter(r, u""), 0);
  ASSERT_EQ(tblFilter(r, 0, 0), 0);
  data.answers[u"n > 0"] = [](RPDataTable* tb, std::int32_t row, std::int32_t buffer) {
    RPDataBuffer* b = tb->BufferById(buffer);
    void* item = b->GetItem(row, 1);
    const int v = item ? static_cast<int>(*static_cast<double*>(item)) : 0;
    b->FreeItemCopy(row, 1, item);
    return v == 2 ? RecordingDataExprEngine::Boolean(2)
                  : v == 4 ? RecordingDataExprEngine::Number(1) : RecordingDataExprEngine::Boolean(1);
  };
  ASSERT_EQ(tblSetFilter(r, u"n > 0"), 0);
  EXPECT_EQ(tblFilter(r, 0, 0), 2);
  EXPECT_EQ(t.Numbers(1, RP_BUFFER_FILTER).size(), 2u);
  for (double kept : t.Numbers(1)) EXPECT_TRUE(kept != 2 && kept != 4) << kept;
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

  ASSERT_EQ(tblParseSortSpec(r, t.env, u"n A", &t.table.sortKeys, 0), 1);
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
  ASSERT_EQ(tblSetFilter(r, u"s = 'x' \\s   "), 0);
  ASSERT_EQ(compile.compiles.size(), 1u);
  EXPECT_EQ(compile.compiles.back().text, u"s = 'x'");  // the suffix never reaches the compiler
  EXPECT_EQ(compile.compiles.back().kind, RP_KIND_YESNO);
  EXPECT_EQ(t.table.filterBuffer->exactText, 1);
  EXPECT_EQ(tblFilter(r, 0, 0), 0);
  EXPECT_EQ(data.lastExactText, 1);
  EXPECT_EQ(tblFilter(r, 0, 0), 0);  // still exact after an empty filter buffer gave up its array
  EXPECT_EQ(t.table.filterBuffer->exactText, 1);

  // A text that does not compile changes nothing; no text is refused.
  RPAttrValue* kept = t.table.filterBuffer->filter;
  EXPECT_TRUE(r->stateFlags & RP_STATE_SYNTAX_MODIFIED);  // a filter set changes the definition
  r->stateFlags &= ~RP_STATE_SYNTAX_MODIFIED;
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblSetFilter(r, u"bad("), -1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);  // the compile error is shown
  EXPECT_FALSE(r->stateFlags & RP_STATE_SYNTAX_MODIFIED);
  EXPECT_EQ(tblSetFilter(r, nullptr), -1);
  EXPECT_EQ(t.table.filterBuffer->filter, kept);
  EXPECT_EQ(t.table.filterBuffer->exactText, 1);
}

// A filter that reads only its own row closes the primary buffer's gaps at
// the end: the rows, their order in both buffers, their change counts and
// their blob records' indexes are those of removing the rows one by one.
TEST_F(Filter, ARowLocalFilterMovesRowsAsOneByOne) {
  struct Result {
    std::vector<std::int32_t> primary, filtered, changes, blobRows;
  };
  const auto run = [&](bool rowLocal) {
    RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_BLOB}}, {u"n", u"b"});
    std::mt19937 random(5);
    for (int i = 0; i < 300; ++i) {
      const RPBlobRecord blob{};
      const bool null = random() % 9 == 0;
      t.AddRow({null ? nullptr : t.Value(static_cast<double>(random() % 100)), t.Value(blob)});
      t.primary()->Header(i)->rowId = i;
    }
    data.rowLocal = rowLocal;
    EXPECT_EQ(tblSetFilter(t.r(), u"n > 60"), 0);
    const std::int32_t hidden = tblFilter(t.r(), 0, 0);
    EXPECT_GT(hidden, 100);
    Result out;
    for (RPDataBuffer* b : {static_cast<RPDataBuffer*>(t.primary()), t.table.BufferById(RP_BUFFER_FILTER)}) {
      for (std::int32_t i = 0; i < b->rowCount; ++i) {
        (b == t.primary() ? out.primary : out.filtered).push_back(b->RowId(i));
        out.changes.push_back(b->Header(i)->changeCount);
        out.blobRows.push_back(static_cast<RPBlobRecord*>(rpRowItems(b->rows[i])[2])->rowIndex);
      }
    }
    return out;
  };
  const Result local = run(true);
  const Result oneByOne = run(false);
  EXPECT_EQ(local.primary, oneByOne.primary);
  EXPECT_EQ(local.filtered, oneByOne.filtered);
  EXPECT_EQ(local.changes, oneByOne.changes);
  EXPECT_EQ(local.blobRows, oneByOne.blobRows);
}

// Against SQLite: the rows a filter keeps are the rows WHERE selects.
TEST_F(Filter, AgreesWithSqliteWhere) {
  RowTable t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}}, {u"salary", u"name"});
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
  // The expression language's LIKE tells case apart: SQLite's GLOB does so too.
  sqlite3_prepare_v2(db, "select id from emp where salary > 5000 and name glob 'A*' order by id", -1, &q, nullptr);
  while (sqlite3_step(q) == SQLITE_ROW) expected.push_back(sqlite3_column_int(q, 0));
  sqlite3_finalize(q);
  sqlite3_close(db);
  std::vector<std::int32_t> kept;
  for (std::int32_t i = 0; i < t.primary()->rowCount; ++i) kept.push_back(t.primary()->RowId(i));
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(hidden, 500 - static_cast<std::int32_t>(expected.size()));
}

}  // namespace
