// A crosstab computed over a seeded SQLite table that a report retrieved
// through the ODBC interface, cell by cell against a GROUP BY pivot that
// Python's sqlite3 computes over the same file.
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtmodel.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvxtpivot")));

struct Owner : RPReportOwner {
  std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override { return 0; }
};

using Key = std::tuple<std::string, std::string, std::string, std::string>;  // r1, r2, c1, c2

class Pivot : public DbReportTest<Owner> {
 protected:
  void SetUp() override {
    file = Open(*gDrivers, "pivot", u"kvxt");
    if (HasFatalFailure()) return;
    Sql(u"create table sales(r1 varchar(8), r2 varchar(8), c1 varchar(8), c2 varchar(8), amount integer)");
    // Keys that joined plainly would meet: ("1","12") and ("11","2"), ("a_b","c") and ("a","b_c").
    const char* rows[][2] = {{"1", "12"}, {"11", "2"}, {"x", "y"}, {"a_b", "c"}, {"a", "b_c"}};
    const char* cols[][2] = {{"1", "12"}, {"11", "2"}, {"a_b", "c"}, {"a", "b_c"}, {"q", "q"}};
    int amount = 1;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c) {
        if ((r * 3 + c) % 4 == 3) continue;  // some cells stay empty
        const std::string sql = std::string("insert into sales values('") + rows[r][0] + "', '" + rows[r][1] + "', '" +
                                cols[c][0] + "', '" + cols[c][1] + "', " + std::to_string(amount++ * 7) + ")";
        Sql(std::u16string(sql.begin(), sql.end()));
      }
    }
  }
  // The pivot as Python's sqlite3 sums it.
  std::map<Key, double> Oracle() {
    const std::string script =
        "import sqlite3,sys\n"
        "c=sqlite3.connect(sys.argv[1])\n"
        "for r in c.execute('select r1,r2,c1,c2,sum(amount) from sales group by r1,r2,c1,c2'):\n"
        "  print('\\t'.join(str(v) for v in r))\n";
    FILE* f = std::fopen((gDrivers->dir / "pivot.py").c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    const std::string command =
        "/usr/bin/python3 '" + (gDrivers->dir / "pivot.py").string() + "' '" + (gDrivers->dir / file).string() + "'";
    std::map<Key, double> out;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      std::vector<std::string> p;
      std::string cur;
      for (const char* q = line; *q && *q != '\n'; ++q) {
        if (*q == '\t') {
          p.push_back(cur);
          cur.clear();
        } else {
          cur += *q;
        }
      }
      p.push_back(cur);
      if (p.size() == 5) out[Key{p[0], p[1], p[2], p[3]}] = std::stod(p[4]);
    }
    if (pipe) pclose(pipe);
    return out;
  }
  std::string file;
};

TEST_P(Pivot, CellsEqualTheGroupByPivot) {
  Compiled c(Def(u"rowpane(units=0 processing=4)\n"
                 u"table(column=(type=char(8) name=r1 dbname=\"r1\") column=(type=char(8) name=r2 dbname=\"r2\")"
                 u" column=(type=char(8) name=c1 dbname=\"c1\") column=(type=char(8) name=c2 dbname=\"c2\")"
                 u" column=(type=number name=amount dbname=\"amount\")"
                 u" retrieve=\"select r1, r2, c1, c2, amount from sales\")\n"
                 u"crosstab(crosstabonly = yes band = foreground columns = \"c1, c2\" rows = \"r1, r2\""
                 u" values = \"amount\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_GT(tblRetrieve(c.r, nullptr), 0) << Ascii(block->message);
  RPCrosstabDef* x = CrosstabFindObject(c.r);
  ASSERT_NE(x, nullptr);
  CrosstabBuild* b = CrosstabBuildBegin(c.r, x, RP_CROSSTAB_CALCULATION, u"CrosstabCalcData");
  ASSERT_NE(b, nullptr);
  RPDataBuffer* primary = c->dataTable->primaryBuffer;
  CrosstabComputeMatrix(c.r, b, primary->rows, primary->rowCount);

  const std::map<Key, double> want = Oracle();
  ASSERT_FALSE(want.empty());
  auto text = [](const void* cell) {
    std::string s;
    for (const char16_t* p = static_cast<const char16_t*>(cell); p && *p; ++p) s += static_cast<char>(*p);
    return s;
  };
  std::map<Key, double> got;
  std::size_t cells = 0;
  for (std::int32_t row = 0; row < b->rowCount; ++row) {
    const std::string r1 = text(b->columns[0]->cells[row]), r2 = text(b->columns[1]->cells[row]);
    for (std::int32_t col = b->rowColumnCount; col < b->columnCount; ++col) {
      const CrosstabColumn* v = b->columns[col];
      ++cells;
      if (row >= v->cellCount || !v->cells[row]) continue;
      got[Key{r1, r2, text(v->headers[0].value), text(v->headers[1].value)}] = *static_cast<const double*>(v->cells[row]);
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(b->rowCount, 5);
  EXPECT_EQ(b->columnCount, 2 + 5);
  EXPECT_EQ(cells, 25u);
  CrosstabBuildEnd(b);
}

INSTANTIATE_TEST_SUITE_P(Databases, Pivot, ::testing::Values(kDbModes[1]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
