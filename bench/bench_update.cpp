// Writing 10 000 changed rows of a report back to SQLite with tblUpdate
// (UPDATE by key with bind markers, one transaction), and 10 000 new rows
// (INSERT), each against a raw loop of the same prepared statement with
// SQLBindParameter in one transaction.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/dbi/dbi.h"
#include "bench/compiled_report.h"
#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rpsqlupdater.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

// Two pairs of benchmarks time the same SQL work by two roads: tblUpdate on a compiled report over
// an interface-library connection, and a loop of SQLExecute over a raw ODBC connection. The report
// cases retrieve and change their rows, or make new ones, with the timer paused, then time one
// transaction from start to commit. Both insert cases empty the table they share before each
// round. Results are counted in the database after the loop, except in the raw update, which
// relies on the return codes of its executes.
constexpr int kRows = 10000;

// Raw connects with this folder's connection string and Session logs in through it, so setup has
// to call make before either is constructed.
kvbench::SqliteFolder gDb;
using kvbench::u16;

struct Owner : RPReportOwner {
  // Every notification gets the same answer at once, so no handler work of an application enters
  // the timed figures.
  std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override { return 0; }
} gOwner;

// A raw connection through the driver manager.
struct Raw : kvbench::RawConnection {
  Raw() : RawConnection(gDb.connect) {}
  bool exec(const char16_t* text) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    // The ODBC wide calls take a non-const SQLWCHAR pointer, so the text is passed through a
    // writable copy.
    std::u16string q = text;
    // A searched DELETE or UPDATE that meets no row answers SQL_NO_DATA: the
    // statement ran all the same (an empty table is cleared at once).
    const SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }
  // A statement prepared from `text` in a transaction of its own, for a loop
  // of executes that end_batch commits.
  SQLHSTMT begin_batch(const char16_t* text) {
    // With autocommit left on, each of the 10 000 executes would be committed by itself, and the
    // loop would no longer match the single transaction around tblUpdate.
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::u16string q = text;
    SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
    return stmt;
  }
  void end_batch(SQLHSTMT stmt) {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // The commit runs even when an execute failed, and autocommit goes back on after it, so the
    // connection is ready for a plain exec or another batch.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_COMMIT);
    SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  }
  // The single integer a query answers; -1 when it failed.
  std::int64_t number(const char16_t* text) {
    SQLHSTMT stmt;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
    std::u16string q = text;
    // Left at -1 by a failed execute or fetch, which no row count can equal, so the callers'
    // comparison with kRows fails too.
    SQLBIGINT n = -1;
    SQLLEN ind = 0;
    if (SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS)) &&
        SQL_SUCCEEDED(SQLFetch(stmt)))
      SQLGetData(stmt, 1, SQL_C_SBIGINT, &n, 0, &ind);
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    return n;
  }
};

void setup() {
  gDb.make("kvbenchupdate");
  Raw raw;
  if (!raw.ok || !raw.exec(u"create table items (id integer primary key, name varchar(32), amount double)") ||
      !raw.exec(u"create table added (id integer, name varchar(32), amount double)")) {
    std::fprintf(stderr, "set-up failed\n");
    std::exit(1);
  }
  // One transaction holds all the inserts, which spares a commit per row. Autocommit stays off
  // because raw goes out of scope right after the commit.
  SQLSetConnectAttr(raw.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  for (int i = 1; i <= kRows; ++i) {
    const std::string n = std::to_string(i);
    // Row 7 becomes (7, 'name 7', 7). The ids run from 1 to kRows without a gap, as the update
    // loops expect.
    raw.exec((u"insert into items values (" + u16(n) + u", 'name " + u16(n) + u"', " + u16(n) + u")").c_str());
  }
  SQLEndTran(SQL_HANDLE_DBC, raw.dbc, SQL_COMMIT);
}

// A compiled report over a table, freed with its storage.
struct Report : kvbench::CompiledReport {
  // The select list fixes the column numbers passed to tblSetItemValue: id is 1, name 2, amount 3.
  // The order by matters as well: over items it makes row i the one with id i, which the check
  // after the update loop depends on.
  explicit Report(const char16_t* table) {
    const std::u16string text =
        u"release 12;\ntable(column=(type=long key=yes update=yes name=id dbname=\"id\") "
        u"column=(type=char(32) update=yes name=name dbname=\"name\") "
        u"column=(type=number update=yes name=amount dbname=\"amount\") "
        u"retrieve=\"select id, name, amount from " +
        std::u16string(table) + u" order by id\" update=\"" + table + u"\" updatewhere=0)";
    char16_t error[300] = {};
    r = rpCompile(text.c_str(), error, nullptr, 0);
    if (!r) std::fprintf(stderr, "compile failed\n");
  }
};

// One connection of the interface library for a benchmark case.
struct Session {
  // The members are initialized in the order they are declared, and log_in needs the storage
  // context, so ctx must stay above b.
  kvstg_context* ctx = kvstg_begin(0);
  KvDbRequest* b = gDb.log_in(ctx);
  RPReportOwner* previous = rpSetReportOwner(&gOwner);
  ~Session() {
    // Teardown goes backwards: the former owner is put back, then the connection is closed while
    // the storage context it was opened with still exists.
    rpSetReportOwner(previous);
    if (b) DBI_Disconnect(b);
    kvstg_end(ctx);
  }
  bool ok() const { return b && b->status == 0; }
};

// The amount every row gets in round n.
double amount_of(std::int64_t round, int row) { return static_cast<double>(round * 100000 + row); }

void BM_UpdateReport(benchmark::State& state) {
  // Declared before the report so that it is destroyed after it: the report's data table points at
  // this connection.
  Session s;
  Report report(u"items");
  if (!s.ok() || !report.r) return state.SkipWithError("no report or connection");
  report.r->dataTable->transaction = s.b;
  std::int64_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++round;
    // A fresh retrieve, untimed, starts each round from the stored rows; a count other than kRows
    // ends the case.
    bool ready = tblRetrieve(report.r, nullptr) == kRows;
    for (int i = 1; ready && i <= kRows; ++i) {
      const double v = amount_of(round, i);
      ready = tblSetItemValue(report.r, 0, RP_TYPE_NUMBER, i, 3, &v) == 0;
    }
    if (!ready) return state.SkipWithError("retrieve or change failed");
    state.ResumeTiming();
    // The transaction's start and commit are inside the timed part, as they are in the raw loop
    // through begin_batch and end_batch.
    DBI_StartTran(s.b);
    const std::int32_t rc = tblUpdate(report.r, 0, 0);
    DBI_Commit(s.b);
    if (rc != 0) return state.SkipWithError("tblUpdate failed");
  }
  Raw check;
  // Row 0 gives the bare base of the last round. After round 3 the query asks for amount = 300000
  // + id, which holds for all kRows rows only if each got its own value.
  const std::u16string last = u16(std::to_string(static_cast<std::int64_t>(amount_of(round, 0))));
  if (check.number((u"select count(*) from items where amount = " + last + u" + id").c_str()) != kRows)
    state.SkipWithError("rows not written");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawUpdate(benchmark::State& state) {
  Raw raw;
  if (!raw.ok) return state.SkipWithError("no connection");
  std::int64_t round = 1000;  // values apart from the report's rounds
  for (auto _ : state) {
    ++round;
    SQLHSTMT stmt = raw.begin_batch(u"UPDATE items SET amount = ? WHERE id = ?");
    // SQLBindParameter keeps the addresses of these variables and SQLExecute reads them at each
    // call, so the loop only assigns new values. They must stay in scope until the last execute.
    double amount = 0;
    SQLINTEGER id = 0;
    SQLLEN ind[2] = {0, 0};
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &amount, 0, &ind[0]);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &ind[1]);
    bool ok = true;
    for (int i = 1; ok && i <= kRows; ++i) {
      id = i;
      amount = amount_of(round, i);
      ok = SQL_SUCCEEDED(SQLExecute(stmt));
    }
    raw.end_batch(stmt);
    if (!ok) return state.SkipWithError("execute failed");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_InsertReport(benchmark::State& state) {
  Session s;
  Report report(u"added");
  Raw raw;
  if (!s.ok() || !report.r || !raw.ok) return state.SkipWithError("no report or connection");
  report.r->dataTable->transaction = s.b;
  for (auto _ : state) {
    state.PauseTiming();
    // The table is emptied first so that the retrieve finds no rows; the new rows then start at
    // row 1 of an empty buffer.
    bool ready = raw.exec(u"delete from added") && tblRetrieve(report.r, nullptr) == 0;
    RPDataBuffer* p = report.r->dataTable->primaryBuffer;
    for (int i = 1; ready && i <= kRows; ++i) {
      std::int32_t id = i;
      const double amount = i * 0.5;
      const std::u16string name = u"new " + u16(std::to_string(i));
      // The buffer counts rows from 0 and tblSetItemValue from 1, hence i - 1 here and i below for
      // the same row.
      ready = p->PutItem(i - 1, 1, nullptr) == 1;
      if (!ready) break;
      // The row is marked new before its values are set, since this case is to measure INSERT and
      // not UPDATE.
      p->SetNew(i - 1);
      ready = tblSetItemValue(report.r, 0, RP_TYPE_LONG, i, 1, &id) == 0 &&
              tblSetItemValue(report.r, 0, RP_TYPE_CHAR, i, 2, name.c_str()) == 0 &&
              tblSetItemValue(report.r, 0, RP_TYPE_NUMBER, i, 3, &amount) == 0;
    }
    if (!ready) return state.SkipWithError("new rows failed");
    state.ResumeTiming();
    DBI_StartTran(s.b);
    const std::int32_t rc = tblUpdate(report.r, 0, 0);
    DBI_Commit(s.b);
    if (rc != 0) return state.SkipWithError("tblUpdate failed");
  }
  // Halves are exact in a double, so the equality is reliable: id 3 must have 1.5. Rows of earlier
  // rounds were deleted, so the count is kRows and not a multiple of it.
  if (raw.number(u"select count(*) from added where amount = id * 0.5") != kRows) state.SkipWithError("rows not written");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RawInsert(benchmark::State& state) {
  Raw raw;
  if (!raw.ok) return state.SkipWithError("no connection");
  for (auto _ : state) {
    state.PauseTiming();
    raw.exec(u"delete from added");
    state.ResumeTiming();
    SQLHSTMT stmt = raw.begin_batch(u"INSERT INTO added ( id, name, amount ) VALUES ( ?, ?, ? )");
    SQLINTEGER id = 0;
    SQLWCHAR name[40] = {};
    double amount = 0;
    // SQL_NTS has the length of the name taken from its terminator at each execute, as it grows
    // from "new 1" to "new 10000". The other two are fixed-size values that need no length.
    SQLLEN ind[3] = {0, SQL_NTS, 0};
    SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &ind[0]);
    SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 32, 0, name, sizeof name, &ind[1]);
    SQLBindParameter(stmt, 3, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &amount, 0, &ind[2]);
    bool ok = true;
    for (int i = 1; ok && i <= kRows; ++i) {
      id = i;
      amount = i * 0.5;
      const std::u16string n = u"new " + u16(std::to_string(i));
      std::copy(n.begin(), n.end() + 1, reinterpret_cast<char16_t*>(name));
      ok = SQL_SUCCEEDED(SQLExecute(stmt));
    }
    raw.end_batch(stmt);
    if (!ok) return state.SkipWithError("execute failed");
  }
  if (raw.number(u"select count(*) from added") != kRows) state.SkipWithError("rows not written");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// Each case is some 19 to 22 ms, its repetitions within a percent or two of
// each other: a repetition of a tenth of a second is five of them, where the
// library's default half second ran twenty-odd, each with its rows retrieved
// or made untimed.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(BM_RawUpdate)->Apply(Case);
BENCHMARK(BM_UpdateReport)->Apply(Case);
BENCHMARK(BM_RawInsert)->Apply(Case);
BENCHMARK(BM_InsertReport)->Apply(Case);

}  // namespace

// The tables must exist before the first case runs, and the folder is removed only after the last
// one has finished.
int main(int argc, char** argv) {
  setup();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  // The names must match the registered functions, measured case first and baseline second; 1.25
  // allows tblUpdate a quarter more time than the raw loop.
  reporter.ratio_line("update 10000 rows, tblUpdate / raw prepared loop", "BM_UpdateReport", "BM_RawUpdate", 1.25);
  reporter.ratio_line("insert 10000 rows, tblUpdate / raw prepared loop", "BM_InsertReport", "BM_RawInsert", 1.25);
  gDb.remove();
  return reporter.exit_code();
}
