// Sorting 100 000 rows by (text, number) with direct item keys and with
// expression keys, against SQLite's ORDER BY on the same rows in memory; the
// filter of salary > 5000 and name like 'A%' per row against SQLite's WHERE.
#include <sqlite3.h>

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "bench/ratio_reporter.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

constexpr int kRows = 100000;

struct Data {
  std::vector<std::u16string> names;
  std::vector<double> numbers;
  Data() {
    std::mt19937 random(11);
    for (int i = 0; i < kRows; ++i) {
      std::u16string s;
      for (int k = 0; k < 6; ++k) s.push_back(static_cast<char16_t>(u'A' + random() % 26));
      names.push_back(s);
      numbers.push_back(static_cast<double>(random() % 10000));
    }
  }
};

const Data& data() {
  static Data d;
  return d;
}

// A report record with a two-column table (name, salary) holding the rows.
class Table {
 public:
  Table() {
    r.storage = kvstg_begin(0);
    cols[0].type = RP_TYPE_ROWHEADER;
    cols[0].itemLength = 26;
    cols[1].type = RP_TYPE_CHAR;
    cols[1].itemLength = 21;
    cols[1].name = kvstg_strdup(r.storage, u"name", nullptr);
    cols[2].type = RP_TYPE_NUMBER;
    cols[2].itemLength = 8;
    cols[2].name = kvstg_strdup(r.storage, u"salary", nullptr);
    t.columns = cols;
    t.columnCount = 3;
    t.rowSlotCount = 1;
    t.owner = &r;
    t.currentRow = -1;
    r.dataTable = &t;
    env = rpExprCreateTableContext(&r, &t, nullptr);
    r.exprContext = env;
    rpCreateTableBuffers(&r, &t);
    Fill();
  }
  ~Table() {
    rpDestroyTableBuffers(&r);
    kvstg_end(r.storage);
  }
  void Fill() {
    RPDataBuffer* b = t.primaryBuffer;
    for (int i = 0; i < kRows; ++i) {
      const std::u16string& s = data().names[i];
      auto* text = static_cast<char16_t*>(kvstg_alc(r.storage, static_cast<std::uint32_t>((s.size() + 1) * 2), nullptr));
      std::memcpy(text, s.c_str(), (s.size() + 1) * 2);
      auto* n = static_cast<double*>(kvstg_alc(r.storage, sizeof(double), nullptr));
      *n = data().numbers[i];
      b->PutItem(i, 1, text);
      b->PutItem(i, 2, n);
    }
  }
  // True when the primary rows are in (name, salary) order.
  bool Sorted() {
    RPDataBuffer* b = t.primaryBuffer;
    for (int i = 1; i < b->rowCount; ++i) {
      void** p = rpRowItems(b->rows[i - 1]);
      void** q = rpRowItems(b->rows[i]);
      const std::u16string a(static_cast<const char16_t*>(p[1]));
      const std::u16string z(static_cast<const char16_t*>(q[1]));
      if (a > z || (a == z && *static_cast<const double*>(p[2]) > *static_cast<const double*>(q[2])))
        return false;
    }
    return b->rowCount == kRows;
  }
  // Puts the rows back in their first order.
  void Shuffle() {
    std::mt19937 random(3);
    RPDataBuffer* b = t.primaryBuffer;
    for (int i = b->rowCount - 1; i > 0; --i) std::swap(b->rows[i], b->rows[random() % (i + 1)]);
  }
  RPInstance r{};
  RPExprCompileContext* env = nullptr;
  RPColumnInfo cols[3] = {};
  RPDataTable t{};
};

// The table that the runs of a case share, made at the first: each
// repetition (and each step of the library's choice of an iteration count) is
// a run of its own, and a table of 100,000 rows made for each ran longer than
// the work timed.
void SortRows(benchmark::State& state, Table& table, const char16_t* sort) {
  if (tblParseSortSpec(&table.r, table.env, sort, &table.t.sortKeys, RP_SORT_RUNTIME) != 1) {
    state.SkipWithError("the sort text does not parse");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    table.Shuffle();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tblSort(&table.r, 0));
  }
  if (!table.Sorted()) state.SkipWithError("rows not in order");
  tblFreeSortKeys(&table.r, &table.t.sortKeys);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortDirectKeys(benchmark::State& state) {
  static Table table;
  SortRows(state, table, u"name A, salary A");
}
void BM_SortExpressionKeys(benchmark::State& state) {
  static Table table;
  SortRows(state, table, u"name + '' A, salary + 0 A");
}

sqlite3* OpenEmp() {
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  sqlite3_exec(db, "create table emp(name text, salary real)", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into emp values(?, ?)", -1, &insert, nullptr);
  for (int i = 0; i < kRows; ++i) {
    sqlite3_bind_text16(insert, 1, data().names[i].c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_double(insert, 2, data().numbers[i]);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "commit", nullptr, nullptr, nullptr);
  return db;
}

// The database of the queries, made once for all their runs; it goes with
// the process.
void RunQuery(benchmark::State& state, const char* sql) {
  static sqlite3* db = OpenEmp();
  sqlite3_stmt* q = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &q, nullptr);
  for (auto _ : state) {
    int rows = 0;
    while (sqlite3_step(q) == SQLITE_ROW) ++rows;
    sqlite3_reset(q);
    benchmark::DoNotOptimize(rows);
  }
  sqlite3_finalize(q);
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteOrderBy(benchmark::State& state) {
  RunQuery(state, "select name, salary from emp order by name collate binary, salary");
}

void BM_FilterPerRow(benchmark::State& state) {
  static Table table;
  if (tblSetFilter(&table.r, u"salary > 5000 and name like 'A%'") != 0) {
    state.SkipWithError("the filter does not compile");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    tblSetFilter(&table.r, u"");
    tblFilter(&table.r, 0, 0);  // every row back
    tblSetFilter(&table.r, u"salary > 5000 and name like 'A%'");
    state.ResumeTiming();
    benchmark::DoNotOptimize(tblFilter(&table.r, 0, 0));
  }
  int pass = 0;
  for (int i = 0; i < kRows; ++i) pass += data().numbers[i] > 5000 && data().names[i][0] == u'A';
  if (table.t.primaryBuffer->rowCount != pass) state.SkipWithError("wrong rows kept");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteWhere(benchmark::State& state) {
  RunQuery(state, "select name, salary from emp where salary > 5000 and name like 'A%'");
}

// Each case is some 2 to 33 ms.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(BM_SortDirectKeys)->Apply(Case);
BENCHMARK(BM_SortExpressionKeys)->Apply(Case);
BENCHMARK(BM_SqliteOrderBy)->Apply(Case);
BENCHMARK(BM_FilterPerRow)->Apply(Case);
BENCHMARK(BM_SqliteWhere)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("sort, direct keys / SQLite ORDER BY", "BM_SortDirectKeys", "BM_SqliteOrderBy", 1.0);
  reporter.ratio_line("sort, expression keys / SQLite ORDER BY", "BM_SortExpressionKeys", "BM_SqliteOrderBy", 1.5);
  reporter.ratio_line("filter per row / SQLite WHERE", "BM_FilterPerRow", "BM_SqliteWhere", 1.0);
  return reporter.exit_code();
}
