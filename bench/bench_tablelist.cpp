// The table list of a database of 2,000 tables from SQLite: request 7 of
// the ODBC interface library (every table, sorted by type, with owners and
// flags) against a raw SQLTables and SQLFetch loop over the driver manager.
// Prints tables per second and the ratio interface / raw, and the ratio
// interface / its floor: the same SQLTables call read as the request must
// read it (four columns in blocks of 100 rows).
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <string>
#include <vector>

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

// The floor of the request: the same SQLTables call with the four columns
// a table list reads (qualifier, owner, name, type) bound column-wise and
// fetched in blocks of 100 rows, as the request fetches them, and nothing
// done with the rows.
void BM_RawSQLTablesFourColumns(benchmark::State& state) {
  constexpr SQLULEN kBlock = 100;
  constexpr int kWidth = 257;
  kvbench::RawConnection raw(gDb.connect);
  SQLHDBC dbc = raw.dbc;
  std::vector<SQLWCHAR> text[4];
  std::vector<SQLLEN> ind[4];
  for (int k = 0; k < 4; ++k) {
    text[k].assign(kBlock * kWidth, 0);
    ind[k].assign(kBlock, 0);
  }
  std::int64_t tables = 0;
  for (auto _ : state) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    SQLULEN fetched = 0;
    SQLTablesW(stmt, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
    SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kBlock), 0);
    SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    for (SQLUSMALLINT k = 0; k < 4; ++k)
      SQLBindCol(stmt, static_cast<SQLUSMALLINT>(k + 1), SQL_C_WCHAR, text[k].data(), kWidth * sizeof(SQLWCHAR),
                 ind[k].data());
    while (SQL_SUCCEEDED(SQLFetch(stmt))) {
      benchmark::DoNotOptimize(text[2][0]);
      tables += static_cast<std::int64_t>(fetched);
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
BENCHMARK(BM_RawSQLTablesFourColumns)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableListRequest)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setup();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  gDb.remove();
  // Goal: no slower than the raw catalogue call it answers with. The request
  // cannot meet it: the driver builds the whole catalogue result inside
  // SQLTables (over half the request's time, seven tenths of the raw loop's),
  // and the list needs the qualifier, owner and type of every table beside
  // its name, which the raw loop does not read. The floor line measures that
  // reading alone; over it the request makes, for each table, its description,
  // its owner text and its list entry from the request's pool, classifies its
  // type and frees all of it when the list is freed: a quarter over the floor.
  reporter.ratio_line("table list (request 7) / raw SQLTables, 2,000 tables", "BM_TableListRequest",
                      "BM_RawSQLTables", 1);
  reporter.ratio_line("table list (request 7) / its floor, SQLTables read as the list reads it",
                      "BM_TableListRequest", "BM_RawSQLTablesFourColumns", 1.25);
  return reporter.exit_code();
}
