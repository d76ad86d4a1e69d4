// The table list of a database of 2,000 tables from SQLite: request 7 of
// the ODBC interface library (every table, sorted by type, with owners and
// flags) against a raw SQLTables and SQLFetch loop over the driver manager.
// Prints tables per second and the ratio interface / raw.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>

#include "base/dbi/dbi.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"

namespace {

constexpr int kTables = 2000;

kvbench::SqliteFolder gDb;
using kvbench::u16;

void setup() {
  gDb.make("kvbenchtables");
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in_or_exit(ctx);
  DBI_StartTran(b);
  for (int i = 0; i < kTables; ++i)
    DBI_Execute(b, 0, (u"create table t" + u16(std::to_string(i)) + u" (id integer, name varchar(20))").c_str());
  DBI_Commit(b);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

void BM_RawSQLTables(benchmark::State& state) {
  kvbench::RawConnection raw(gDb.connect);
  SQLHDBC dbc = raw.dbc;
  std::int64_t tables = 0;
  for (auto _ : state) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLWCHAR name[257];
    SQLLEN ind = 0;
    SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    SQLBindCol(stmt, 3, SQL_C_WCHAR, name, sizeof name, &ind);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      benchmark::DoNotOptimize(name[0]);
      ++tables;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  if (tables != static_cast<std::int64_t>(state.iterations()) * kTables) state.SkipWithError("wrong table count");
  state.SetItemsProcessed(tables);
}

void BM_TableListRequest(benchmark::State& state) {
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in(ctx);
  if (!b || b->status != 0) {
    state.SkipWithError("log-in failed");
    kvstg_end(ctx);
    return;
  }
  std::int64_t tables = 0;
  for (auto _ : state) {
    b->tableName = nullptr;
    DBI_Direct(b, KVDB_REQ_DATABASE_LOAD);
    auto* list = reinterpret_cast<shlist*>(b->answer);
    b->answer = 0;
    tables += list ? shlist_get_count(list) : 0;
    DBI_FreeTableList(b, list);
  }
  if (tables != static_cast<std::int64_t>(state.iterations()) * kTables) state.SkipWithError("wrong table count");
  state.SetItemsProcessed(tables);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

BENCHMARK(BM_RawSQLTables)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableListRequest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setup();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  gDb.remove();
  // Goal: no slower than the raw catalogue call it answers with.
  reporter.ratio_line("table list (request 7) / raw SQLTables, 2,000 tables", "BM_TableListRequest",
                      "BM_RawSQLTables", 1);
  return reporter.exit_code();
}
