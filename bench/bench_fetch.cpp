// Fetching 10^4 rows of three columns (integer, text, double) from SQLite:
// DBI_FetchNext through the ODBC interface library, against a raw fetch loop
// over the driver manager with the same column bindings. Prints rows per
// second and the ratio DBI / raw.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"

namespace {

constexpr int kRows = 10000;

// Shared by setup, both benchmarks and main, which removes it only after the last run has closed
// its connection.
kvbench::SqliteFolder gDb;
using kvbench::u16;

// Has to finish before either benchmark runs, since both only read the table. It uses a connection
// of its own and closes it before ending the context it was opened in.
void setup() {
  gDb.make("kvbenchfetch");
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in_or_exit(ctx);
  DBI_Execute(b, 0, u"create table rows (id integer, name varchar(32), amount double)");
  // One transaction around all the inserts; SQLite would otherwise commit each row by itself,
  // which makes filling the table far slower.
  DBI_StartTran(b);
  for (int i = 0; i < kRows; ++i) {
    // For i = 3 this gives insert into rows values (3, 'name 3', 4.500000), as std::to_string
    // writes a double with six decimals.
    std::u16string text = u"insert into rows values (" + u16(std::to_string(i)) + u", 'name " +
                          u16(std::to_string(i)) + u"', " + u16(std::to_string(i * 1.5)) + u")";
    DBI_Execute(b, 0, text.c_str());
  }
  DBI_Commit(b);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

// Preparing, binding and freeing the statement are timed along with the fetches, as they are in
// the DBI case.
void BM_RawOdbc(benchmark::State& state) {
  kvbench::RawConnection raw(gDb.connect);
  SQLHDBC dbc = raw.dbc;
  std::int64_t rows = 0;
  for (auto _ : state) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::u16string q = u"select id, name, amount from rows";
    SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
    SQLINTEGER id;
    // 32 characters of the varchar(32) and the terminator; ODBC takes the buffer's size in bytes,
    // hence sizeof below.
    SQLWCHAR name[33];
    double amount;
    SQLLEN ind[3];
    SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 4, &ind[0]);
    SQLBindCol(stmt, 2, SQL_C_WCHAR, name, sizeof name, &ind[1]);
    SQLBindCol(stmt, 3, SQL_C_DOUBLE, &amount, 8, &ind[2]);
    SQLExecute(stmt);
    // The loop ends on an error just as on the end of the data, so the row count afterwards is
    // what tells a broken fetch from a complete one.
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      benchmark::DoNotOptimize(id);
      ++rows;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  if (rows != static_cast<std::int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

void BM_DbiFetchNext(benchmark::State& state) {
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in(ctx);
  std::int64_t rows = 0;
  for (auto _ : state) {
    DBI_Prepare(b, u"select id, name, amount from rows", 1);
    shlist* cols = nullptr;
    DBI_Describe(b, 1, &cols);
    // The columns keep raw pointers into these buffers. Growth of the outer vector moves the inner
    // ones without moving their bytes, so the pointers hold until the iteration ends.
    std::vector<std::vector<std::uint8_t>> buffers;
    // In the order of the select list; a column added there needs an entry here.
    std::int32_t types[] = {KVDB_TYPE_LONG32, KVDB_TYPE_CHAR, KVDB_TYPE_DOUBLE};
    int i = 0;
    for (void* e = shlist_get_first(cols); e; e = shlist_get_next(cols), ++i) {
      auto* d = static_cast<KvDbColumnDesc*>(e);
      d->type = types[i];
      // Text gets two bytes a character, so a described length of 32 gives 64 bytes. The buffer is
      // 4 bytes longer because the value starts at offset 4.
      std::int32_t cap = d->type == KVDB_TYPE_CHAR ? 2 * d->length : 80;
      buffers.emplace_back(cap + 4);
      d->bindBuffer = buffers.back().data();
      d->value = buffers.back().data() + 4;
      d->valueLength = cap;
    }
    DBI_Execute(b, 1, nullptr);
    while (DBI_FetchNext(b, &cols) == 0) {
      benchmark::DoNotOptimize(buffers[0][4]);
      ++rows;
    }
    DBI_Cancel(b);
    DBI_CleanUpColumnList(b);
  }
  if (rows != static_cast<std::int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

BENCHMARK(BM_RawOdbc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DbiFetchNext)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setup();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  const auto raw = reporter.rates().find("BM_RawOdbc");
  const auto dbi = reporter.rates().find("BM_DbiFetchNext");
  // A benchmark left out by a filter has no rate, and then no table is printed. The ratio is one
  // of rates: below 1 means DBI is the slower.
  if (raw != reporter.rates().end() && dbi != reporter.rates().end())
    std::printf("\n%-16s %14s %14s %8s\n%-16s %14.0f %14.0f %8.2f\n", "fetch 10^4 rows", "DBI rows/s", "raw rows/s",
                "ratio", "", dbi->second, raw->second, dbi->second / raw->second);
  gDb.remove();
  // Goal: the raw fetch is the driver's own floor; the interface adds a quarter at most.
  reporter.ratio_line("DBI fetch / raw fetch, 10^4 rows", "BM_DbiFetchNext", "BM_RawOdbc", 1.25);
  return reporter.exit_code();
}
