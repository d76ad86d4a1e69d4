/*
 * Builds small in-memory tables and checks how rows are cut into groups, how aggregates are
 * computed for those groups, how whole groups are sorted, and when repeated column values are
 * suppressed. The group tests share one path: declare columns and levels, give the keys, register
 * aggregates, add rows, call tblBuildGroups, then read breaks and values row by row. Keys only
 * break between neighbouring rows, so the order in which rows are added is part of each case. The
 * last test loads the same random rows into SQLite over ODBC and takes the answers of its GROUP BY
 * as the expected values.
 */
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/data/group_fixture.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/util/fakeinst.h"
#include "platform/file/testing/scratch_folder.h"

namespace {

using Num = std::optional<double>;

// ---------------------------------------------------------------- breaks

TEST(Groups, BreaksFollowKeyChangesIncludingNulls) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char16_t*, Num>> rows;  // outer key s, inner key h
    // With one level, h stays an ordinary data column and its changes make no break.
    int levels;
    // One entry per row: the 0-based number of the outermost level that starts (or ends) there, -1
    // where none does.
    std::vector<int> starts, ends;
  };
  // In "inner key alone", row 2 has the same h as row 1 but another s, so it starts level 0: an
  // outer break outranks the inner key. In "null keys", the two null rows form a group of their
  // own between a and b.
  const std::vector<Case> cases = {
      {"null keys", {{u"a", 1}, {u"a", 1}, {nullptr, 1}, {nullptr, 1}, {u"b", 1}}, 1,
       {0, -1, 0, -1, 0}, {-1, 0, -1, 0, 0}},
      {"inner key alone", {{u"a", 1}, {u"a", 2}, {u"b", 2}, {u"b", 2}}, 2, {0, 1, 0, -1}, {1, 0, -1, 0}},
      {"null inner key", {{u"a", std::nullopt}, {u"a", 1}, {u"a", std::nullopt}}, 2, {0, 1, 1}, {1, 1, 0}},
      {"one row", {{u"a", 1}}, 2, {0}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupTable g({{u"s", RP_TYPE_CHAR}, {u"h", RP_TYPE_NUMBER}, {u"x", RP_TYPE_NUMBER}}, c.levels);
    g.By(0, u"s", 37);
    if (c.levels > 1) g.By(1, u"h", 35);
    // x holds the row index and is never null, so the count equals the number of rows in the
    // group.
    RPAttrValue* count = g.Aggregate(u"count(x for group 1)");
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      g.Add({g.Str(c.rows[i].first), g.Num(c.rows[i].second), g.Num(static_cast<double>(i))});
    }
    tblBuildGroups(g.r(), 1);
    EXPECT_EQ(g.Starts(), c.starts);
    EXPECT_EQ(g.Ends(), c.ends);
    // Each row answers its own outer group's count.
    std::int32_t groupStart = 0;
    for (std::int32_t row = 0; row < static_cast<std::int32_t>(c.rows.size()); ++row) {
      // The expected count comes from the start list alone: the last outer start at or before the
      // row, then forward to the row before the next outer start. For "null inner key", row 1
      // gives start 0 and end 2, so 3.
      if (c.starts[row] == 0) groupStart = row;
      std::int32_t end = row;
      while (end + 1 < static_cast<std::int32_t>(c.rows.size()) && c.starts[end + 1] != 0) ++end;
      EXPECT_EQ(g.Number(count, row), end - groupStart + 1) << "row " << row;
    }
  }
}

TEST(Groups, KeysGivenAfterTheLevelsWereMadeStillBreak) {
  // Registering an aggregate makes the run-time levels; the inner key comes
  // later.
  GroupTable g({{u"g", RP_TYPE_NUMBER}, {u"h", RP_TYPE_NUMBER}, {u"x", RP_TYPE_NUMBER}}, 2);
  g.By(0, u"g", 35);
  RPAttrValue* inner = g.Aggregate(u"sum(x for group 2)");
  g.By(1, u"h", 35);
  g.Add({g.Num(1), g.Num(1), g.Num(1)});
  g.Add({g.Num(1), g.Num(2), g.Num(2)});
  tblBuildGroups(g.r(), 1);
  EXPECT_EQ(g.Starts(), (std::vector<int>{0, 1}));
  // The sum is 2 because row 1 is alone in its inner group. Had the late key been ignored, both
  // rows would share one group and the sum would be 3.
  EXPECT_EQ(g.Number(inner, 1), 2);
}

TEST(Groups, NothingHappensWithoutRowsOrGroups) {
  // This table has a group level but no rows; the second one has a row but no level, and so no
  // break record.
  GroupTable empty({{u"x", RP_TYPE_NUMBER}}, 1);
  empty.By(0, u"x", 35);
  tblBuildGroups(empty.r(), 1);
  EXPECT_EQ(empty.primary()->rowCount, 0);

  GroupTable plain({{u"x", RP_TYPE_NUMBER}});
  plain.Add({plain.Num(1)});
  tblBuildGroups(plain.r(), 1);
  EXPECT_EQ(plain.Break(0), nullptr);
}

TEST(Groups, GroupAggregatesAreCarriedByEveryRowOfTheGroup) {
  GroupTable g({{u"s", RP_TYPE_CHAR}, {u"h", RP_TYPE_NUMBER}, {u"x", RP_TYPE_NUMBER}, {u"n", RP_TYPE_CHAR}}, 2);
  g.By(0, u"s", 37);
  g.By(1, u"h", 35);
  RPAttrValue* outer = g.Aggregate(u"sum(x for group 1)");
  RPAttrValue* inner = g.Aggregate(u"count(x for group 2)");
  RPAttrValue* cum = g.Aggregate(u"cumsum(x for group 1)");
  RPAttrValue* name = g.Aggregate(u"max(n for group 1)");
  // Group a has two inner groups (h = 1 twice, then h = 2) and group b has one, so the two levels
  // give different answers on the same row.
  const struct {
    const char16_t* s;
    double h, x;
    const char16_t* n;
  } rows[] = {{u"a", 1, 1, u"p"}, {u"a", 1, 2, u"q"}, {u"a", 2, 3, u"o"}, {u"b", 1, 10, u"z"}, {u"b", 1, 20, nullptr}};
  for (const auto& row : rows) g.Add({g.Str(row.s), g.Num(row.h), g.Num(row.x), g.Str(row.n)});
  tblBuildGroups(g.r(), 1);
  const double outerSums[] = {6, 6, 6, 30, 30};
  const double innerCounts[] = {2, 2, 1, 2, 2};
  // The running sum starts again at each outer group: row 3 shows 10, not 16.
  const double running[] = {1, 3, 6, 10, 30};
  // The null n in the last row is passed over, so group b still answers z there.
  const char16_t* names[] = {u"q", u"q", u"q", u"z", u"z"};
  for (std::int32_t row = 0; row < 5; ++row) {
    EXPECT_EQ(g.Number(outer, row), outerSums[row]) << row;
    EXPECT_EQ(g.Number(inner, row), innerCounts[row]) << row;
    EXPECT_EQ(g.Number(cum, row), running[row]) << row;
    EXPECT_EQ(g.Text(name, row), names[row]) << row;
  }
  // No current row: no group.
  EXPECT_EQ(g.Number(outer, -1), RP_NULL_NUMBER);
  // Strings are shared by the rows of the group.
  const auto* slot = rpOwnRowSlot(&g.t.table, g.primary()->rows[4]);
  // Index 0 is the outer level. Its aggregates are the sum, the running sum and the text maximum,
  // so values[2] is the string; the inner count belongs to the other level. Two references match
  // the two rows of group b.
  const auto* results = static_cast<const RPAggregateResults*>(slot->groupResults[0]);
  EXPECT_EQ(static_cast<const RPExprString*>(results->values[2])->refs, 2);

  // Recalculation over the recorded breaks gives the same values.
  g.primary()->PutItem(0, 3, g.Num(100));
  tblRecalcGroupAggregates(g.r());
  EXPECT_EQ(g.Number(outer, 2), 105);
  EXPECT_EQ(g.Number(outer, 3), 30);
}

TEST(Groups, AnItemChangeRecomputesOnlyTheRowsGroups) {
  GroupTable g({{u"s", RP_TYPE_CHAR}, {u"h", RP_TYPE_NUMBER}, {u"x", RP_TYPE_NUMBER}}, 2);
  g.By(0, u"s", 37);
  g.By(1, u"h", 35);
  RPAttrValue* outer = g.Aggregate(u"sum(x for group 1)");
  RPAttrValue* inner = g.Aggregate(u"sum(x for group 2)");
  // Twelve rows result, two for each pair of s and h: rows 0 to 3 are a, 4 to 7 are b, 8 to 11 are
  // c. Row 6 is the first row of b with h = 2.
  for (const char16_t* s : {u"a", u"b", u"c"}) {
    for (double h : {1.0, 2.0}) {
      g.Add({g.Str(s), g.Num(h), g.Num(1)});
      g.Add({g.Str(s), g.Num(h), g.Num(1)});
    }
  }
  tblBuildGroups(g.r(), 1);
  std::int32_t computed = 0;
  // Set after the build, so that only the recomputation is counted. The counter is a local
  // variable, so it is detached again before the test ends.
  tblSetAggregateCounter(&computed);
  g.primary()->PutItem(6, 3, g.Num(5));  // group b, inner group h = 1
  tblRecalcRowGroups(g.r(), 6);
  tblSetAggregateCounter(nullptr);
  EXPECT_EQ(computed, 2);  // one group of each level
  // Outer group b is now 1 + 1 + 5 + 1 = 8 and its second inner group 5 + 1 = 6. The remaining
  // checks show that the neighbouring inner group and the groups a and c kept their values.
  EXPECT_EQ(g.Number(outer, 5), 8);
  EXPECT_EQ(g.Number(inner, 7), 6);
  EXPECT_EQ(g.Number(inner, 4), 2);
  EXPECT_EQ(g.Number(outer, 0), 4);
  EXPECT_EQ(g.Number(outer, 9), 4);
}

// ---------------------------------------------------------------- group sort

class Sorted : public ::testing::Test {
 protected:
  Sorted() : g({{u"s", RP_TYPE_CHAR}, {u"h", RP_TYPE_NUMBER}, {u"x", RP_TYPE_NUMBER}, {u"id", RP_TYPE_NUMBER}}, 2) {
    g.By(0, u"s", 37);
    g.By(1, u"h", 35);
    // The flag true asks for descending order; the sum belongs to the outer level, so whole s
    // groups move.
    g.Sort(0, {{u"sum(x for group 1)", true}});
  }
  // The id column numbers the rows in the order they were added, so reading column 4 after a build
  // shows the permutation the sort made.
  void Row(const char16_t* s, double h, double x) { g.Add({g.Str(s), g.Num(h), g.Num(x), g.Num(next++)}); }
  FakeInstanceServices services;
  GroupTable g;
  double next = 0;
};

TEST_F(Sorted, OuterGroupsByDescendingSumInnerGroupsKeepTheirOrder) {
  Row(u"a", 1, 1);
  Row(u"a", 2, 2);   // a: 3
  Row(u"b", 2, 4);
  Row(u"b", 1, 3);
  Row(u"b", 1, 3);   // b: 10, inner groups h = 2 then h = 1
  Row(u"c", 1, 5);   // c: 5
  Row(u"d", 1, 3);   // d: 3, ties a and stays after it
  std::int32_t computed = 0;
  tblSetAggregateCounter(&computed);
  tblBuildGroups(g.r(), 1);
  tblSetAggregateCounter(nullptr);
  // Groups come out as b (10), c (5), a (3), d (3). Inside b, h = 2 stays before h = 1, since the
  // inner level has no sort of its own.
  EXPECT_EQ(g.Column(4), (std::vector<double>{2, 3, 4, 5, 0, 1, 6}));
  // The breaks were rebuilt once in the new order: two builds of four groups.
  EXPECT_EQ(computed, 8);
  EXPECT_EQ(g.Starts(), (std::vector<int>{0, 1, -1, 0, 0, 1, 0}));
  EXPECT_EQ(g.Ends(), (std::vector<int>{1, -1, 0, 0, 1, 0, 0}));

  // Held back by the report object: no sort.
  services.groupSortHold = 1;
  // A sum of 100 would put e first if the sort ran; id 7 staying last shows that it did not.
  Row(u"e", 1, 100);
  tblBuildGroups(g.r(), 1);
  EXPECT_EQ(g.Column(4).back(), 7);
}

TEST_F(Sorted, ManyRowsUseTheLargeArraySortWithTheSameOrder) {
  // 16,050 rows in 50 groups whose sums repeat, so that ties decide often;
  // the outer key alternates, so that each outer group is one k.
  std::vector<std::pair<double, int>> sums;  // (sum, group) in the first order
  for (int k = 0; k < 50; ++k) {
    // The values repeat with period 13, so groups 1 and 14 both get x = 7. They are small whole
    // numbers, so equal sums are exactly equal as doubles.
    const double x = (k * 7) % 13;
    const int rows = 321;
    for (int i = 0; i < rows; ++i) Row(k % 2 ? u"odd" : u"even", k, x);
    sums.push_back({x * rows, k});
  }
  // A stable sort is the reference: groups with equal sums must keep the order in which they were
  // added.
  std::stable_sort(sums.begin(), sums.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  GroupTable& t = g;
  tblBuildGroups(t.r(), 1);
  std::vector<double> expected;
  for (const auto& s : sums) {
    // Group k owns the ids from k * 321 to k * 321 + 320. Group 11 has the largest x, 12, and is
    // the first to reach it, so the expected list starts with id 3531.
    for (int i = 0; i < 321; ++i) expected.push_back(s.second * 321.0 + i);
  }
  EXPECT_EQ(t.Column(4), expected);
}

// ---------------------------------------------------------------- repeating values

TEST(Repeating, SuppressedWhileEveryValueBeforeRepeats) {
  // A column is suppressed when its value and the values of the columns before it in the list all
  // equal those of the previous row. Row 3 (2, y) repeats b but not a, so both print; row 5
  // repeats a null a, which counts as equal. The first row of a group or of a page prints
  // everything.
  struct Case {
    const char* name;
    bool grouped;
    std::int32_t firstPageRow;
    std::vector<std::vector<int>> flags;  // per row: a, b
  };
  // Rows (a, b): (1, x) (1, x) (1, y) (2, y) (null, y) (null, y)
  const std::vector<Case> cases = {
      {"plain", false, 0, {{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 0}, {1, 1}}},
      {"group by b", true, 0, {{0, 0}, {1, 1}, {0, 0}, {0, 0}, {0, 0}, {1, 1}}},
      {"page starts at row 5", false, 5, {{0, 0}, {1, 1}, {1, 0}, {0, 0}, {0, 0}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GroupTable g({{u"a", RP_TYPE_NUMBER}, {u"b", RP_TYPE_CHAR}}, c.grouped ? 1 : 0);
    if (c.grouped) g.By(0, u"b", 37);
    const Num as[] = {1, 1, 1, 2, std::nullopt, std::nullopt};
    const char16_t* bs[] = {u"x", u"x", u"y", u"y", u"y", u"y"};
    for (int i = 0; i < 6; ++i) g.Add({g.Num(as[i]), g.Str(bs[i])});
    if (c.grouped) tblBuildGroups(g.r(), 1);
    RPObjectDef a{}, b{};
    a.kind = b.kind = RP_GOB_COLUMN;
    g.t.cols[1].object = &a;
    g.t.cols[2].object = &b;
    // The list order decides which columns count as coming before another.
    RPObjectDef* list[] = {&a, &b};
    g.r()->sparseArray = list;
    g.r()->sparseCount = 2;
    g.t.table.firstPageRow = c.firstPageRow;
    for (std::int32_t row = 0; row < 6; ++row) {
      // The flags live in the shared objects, so a call must clear them as well as set them: row 2
      // has to take back what row 1 set on b.
      tblSameAsPrevious(g.r(), row);
      const std::vector<int> got = {(a.flags & RP_OBJECT_SUPPRESSED) ? 1 : 0, (b.flags & RP_OBJECT_SUPPRESSED) ? 1 : 0};
      EXPECT_EQ(got, c.flags[static_cast<std::size_t>(row)]) << "row " << row;
    }
    // The array is a local that goes out of scope before g does, so the instance must not keep
    // pointing at it.
    g.r()->sparseArray = nullptr;
  }
}

// ---------------------------------------------------------------- against SQLite

class Odbc {
 public:
  explicit Odbc(const std::filesystem::path& file) {
    // One name for the whole program: the driver manager reads ODBCSYSINI
    // once a process.
    static const std::filesystem::path folder = kvp::testing::make_scratch_folder("rpgroup.");
    dir_ = folder;
    // The folder name is fixed for the process but the destructor removes the folder, so each
    // connection makes it again.
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "odbcinst.ini") << "[KvSQLite3]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(dir_ / "odbc.ini").close();
    // The variables must be set before the first ODBC call, because the driver manager finds its
    // ini files through them.
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env_);
    // ODBC requires the version to be declared on the environment before a connection handle can
    // be allocated from it.
    SQLSetEnvAttr(env_, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env_, &dbc_);
    const std::string connect = "DRIVER={KvSQLite3};Database=" + (dir_ / file).string();
    // A failure is only recorded in ok, which the test asserts. SQL_DRIVER_NOPROMPT makes an
    // incomplete connection string fail instead of opening a dialog.
    ok = SQL_SUCCEEDED(SQLDriverConnect(dbc_, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                        SQL_DRIVER_NOPROMPT));
  }
  ~Odbc() {
    // ODBC wants this order: disconnect, free the connection, then its environment. The database
    // file lies in the folder, so the folder goes last, with an error code so that the destructor
    // does not throw.
    SQLDisconnect(dbc_);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
    SQLFreeHandle(SQL_HANDLE_ENV, env_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  bool Exec(const std::string& sql) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    const bool done = SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS));
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return done;
  }
  // Every row of a query as texts (empty optional for NULL).
  std::vector<std::vector<std::optional<std::string>>> Query(const std::string& sql) {
    std::vector<std::vector<std::optional<std::string>>> out;
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &st);
    if (SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS))) {
      SQLSMALLINT columns = 0;
      SQLNumResultCols(st, &columns);
      // SQL_NO_DATA does not count as success, so the loop ends after the last row; a fetch error
      // ends it too.
      while (SQL_SUCCEEDED(SQLFetch(st))) {
        std::vector<std::optional<std::string>> row;
        for (SQLUSMALLINT c = 1; c <= columns; ++c) {
          // Holds 127 characters and the terminator, which is ample for the numbers and short keys
          // queried here.
          char buffer[128];
          SQLLEN length = 0;
          SQLGetData(st, c, SQL_C_CHAR, buffer, sizeof buffer, &length);
          if (length == SQL_NULL_DATA) row.emplace_back();
          else row.emplace_back(std::string(buffer));
        }
        out.push_back(std::move(row));
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }
  bool ok = false;

 private:
  std::filesystem::path dir_;
  SQLHENV env_ = SQL_NULL_HENV;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
};

TEST(Groups, AggregatesPerGroupEqualTheDatabasesGroupBy) {
  Odbc db("groups.db");
  ASSERT_TRUE(db.ok) << "the SQLite ODBC driver did not connect";
  ASSERT_TRUE(db.Exec("create table t (g1 text, g2 integer, x real, c integer)"));
  struct Row {
    std::string g1;
    int g2;
    std::optional<double> x;
    long long cents;
  };
  // The fixed seed gives the same rows on every run. The braces below evaluate their items from
  // left to right, so the draws keep their order too.
  std::mt19937 random(56);
  std::vector<Row> rows;
  for (int i = 0; i < 2000; ++i) {
    Row r{"g" + std::to_string(random() % 7), static_cast<int>(random() % 4), std::nullopt,
          static_cast<long long>(random() % 100000)};
    // About one x in twenty stays null; the others run from -1000.000 to 999.999.
    if (random() % 20) r.x = static_cast<double>(static_cast<int>(random() % 2000000) - 1000000) / 1000.0;
    rows.push_back(r);
  }
  // Groups break on changes between neighbours, so rows with equal keys must be adjacent for the
  // groups to match GROUP BY.
  std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    return a.g1 != b.g1 ? a.g1 < b.g1 : a.g2 < b.g2;
  });
  char number[64];
  for (std::size_t i = 0; i < rows.size(); i += 250) {
    std::string sql = "insert into t values ";
    for (std::size_t j = i; j < std::min(rows.size(), i + 250); ++j) {
      const Row& r = rows[j];
      // Seventeen significant digits carry a double through text without loss, so both sides add
      // the same numbers. For a null x the buffer is filled but not used.
      std::snprintf(number, sizeof number, "%.17g", r.x.value_or(0));
      sql += (j > i ? ",('" : "('") + r.g1 + "'," + std::to_string(r.g2) + "," + (r.x ? number : "null") + "," +
             std::to_string(r.cents) + ")";
    }
    ASSERT_TRUE(db.Exec(sql));
  }

  GroupTable g({{u"g1", RP_TYPE_CHAR}, {u"g2", RP_TYPE_NUMBER}, {u"x", RP_TYPE_NUMBER}, {u"d", RP_TYPE_DECIMAL}}, 2);
  g.By(0, u"g1", 37);
  g.By(1, u"g2", 35);
  for (const Row& r : rows) {
    const std::u16string key(r.g1.begin(), r.g1.end());
    // 1205 cents become "12.05": the extra zero is needed when the remainder is below 10. The
    // database keeps whole cents, so its sum is exact and can be compared with the decimal one.
    const std::string cents = std::to_string(r.cents / 100) + "." + (r.cents % 100 < 10 ? "0" : "") +
                              std::to_string(r.cents % 100);
    const std::u16string dec(cents.begin(), cents.end());
    g.Add({g.Str(key.c_str()), g.Num(static_cast<double>(r.g2)), g.Num(r.x), g.Dec(dec.c_str())});
  }
  const char16_t* level[2][6] = {
      {u"sum(x for group 1)", u"count(x for group 1)", u"avg(x for group 1)", u"min(x for group 1)",
       u"max(x for group 1)", u"sum(d for group 1)"},
      {u"sum(x for group 2)", u"count(x for group 2)", u"avg(x for group 2)", u"min(x for group 2)",
       u"max(x for group 2)", u"sum(d for group 2)"}};
  RPAttrValue* e[2][6];
  for (int l = 0; l < 2; ++l)
    for (int k = 0; k < 6; ++k) e[l][k] = g.Aggregate(level[l][k]);
  tblBuildGroups(g.r(), 1);

  const char* queries[2] = {
      "select g1, sum(x), count(x), avg(x), min(x), max(x), sum(c) from t group by g1 order by g1",
      "select g1, sum(x), count(x), avg(x), min(x), max(x), sum(c) from t group by g1, g2 order by g1, g2"};
  for (int l = 0; l < 2; ++l) {
    const auto expected = db.Query(queries[l]);
    // Guards against a query that failed and returned nothing, which would leave little to
    // compare.
    ASSERT_GT(expected.size(), 5u);
    std::size_t group = 0;
    for (std::int32_t row = 0; row < g.primary()->rowCount; ++row) {
      const RPGroupBreak* b = g.Break(row);
      // Only the first row of a group at level l is compared. An outer break also begins a new
      // inner group, hence level <= l rather than equality.
      if (row > 0 && !(b && b->starting && b->starting->level <= l)) continue;
      ASSERT_LT(group, expected.size());
      // The queries order by the group keys, as the rows are sorted, so the groups of both sides
      // pair up by position.
      const auto& want = expected[group++];
      SCOPED_TRACE("level " + std::to_string(l + 1) + " group " + *want[0] + " at row " + std::to_string(row));
      for (int k = 0; k < 5; ++k) {
        const double got = g.Number(e[l][k], row);
        if (!want[k + 1]) {
          EXPECT_EQ(got, RP_NULL_NUMBER) << k;
          continue;
        }
        const double value = std::strtod(want[k + 1]->c_str(), nullptr);
        // The tolerance grows with the value, as rounding in sums does: 500000 allows 0.0005, and
        // anything below 1 allows 1e-9.
        EXPECT_NEAR(got, value, 1e-9 * std::max(1.0, std::fabs(value))) << k;
      }
      const long long cents = std::strtoll(want[6]->c_str(), nullptr, 10);
      const std::string text = std::to_string(cents / 100) + "." + (cents % 100 < 10 ? "0" : "") +
                               std::to_string(cents % 100);
      const auto decimal = g.Decimal(e[l][5], row);
      ASSERT_TRUE(decimal.has_value());
      EXPECT_EQ(std::string(decimal->begin(), decimal->end()), text);
    }
    // Every group of the database must have been met, so merged or missing breaks fail here.
    EXPECT_EQ(group, expected.size());
  }
}

}  // namespace
