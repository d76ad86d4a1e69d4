// Embedded SQL over SQLite: 10^4 INSERTs with host values put into the text,
// and a cursor fetching 10^4 rows into host variables, through the SQL run
// time and the ODBC interface library, against C loops making the same
// driver-manager calls (SQLExecDirectW per row inside one transaction;
// prepare, bind, execute and fetch). Prints the ratios run time / raw.
#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/ratio_reporter.h"
#include "bench/sqlite_folder.h"
#include "vm/sql/rtdbhost.h"
#include "vm/sql/rtdbseams.h"
#include "vm/values/ottools.h"

namespace {

// Fixes both the rows that setup() loads and the count each case expects per iteration, so 3
// iterations must add up to 30000 rows or the case is marked as failed.
constexpr int kRows = 10000;
kvbench::SqliteFolder gDb;
using kvbench::u16;

// The transaction object: its connection fields and its status fields.
struct Trans {
  // Both maps are keyed by field index. Numeric status fields of either width end up in longs,
  // which is where Session::ok() looks.
  std::map<std::uint16_t, std::u16string> texts;
  std::map<std::uint16_t, std::int32_t> longs;
};
bool get_field(ob_this*, void* o, std::uint16_t i, OT_DATA_NODE* out) {
  auto* t = static_cast<Trans*>(o);
  // Answering false here keeps the session out of autocommit, so the INSERTs of an iteration stay
  // in one transaction that rtdb_rollback can undo.
  if (i == RTDB_F_AUTOCOMMIT) {
    *out = {0, 0x0500, OT_BOOLEAN};
    return true;
  }
  // A field that was never set yields a zero value still typed as a string. A found one lends the
  // map's own buffer, so the pointer holds only until that entry is assigned again or the Trans is
  // destroyed.
  auto it = t->texts.find(i);
  *out = {it == t->texts.end() ? 0 : ot_word(it->second.c_str()), OT_STORE_POINTER, OT_STRING};
  return true;
}
void set_long(ob_this*, void* o, std::uint16_t i, std::int32_t v) { static_cast<Trans*>(o)->longs[i] = v; }
// A null text is stored as an empty one, because assigning a null pointer to a u16string is
// undefined.
void set_text(ob_this*, void* o, std::uint16_t i, const char16_t* v) { static_cast<Trans*>(o)->texts[i] = v ? v : u""; }
void set_int(ob_this*, void* o, std::uint16_t i, std::int16_t v) { static_cast<Trans*>(o)->longs[i] = v; }
void* get_object(ob_this*, void*, std::uint16_t) { return nullptr; }
void set_object(ob_this*, void*, std::uint16_t, void*) {}
// Reports that no event ran, and still sets the result to 0 so the caller never reads an unset
// value.
bool run_event(ob_this*, void*, std::int32_t, OT_DATA_NODE*, std::uint32_t, std::int32_t* r) {
  *r = 0;
  return false;
}
void broadcast(ob_this*, std::uint32_t, std::uint32_t, std::uintptr_t, std::intptr_t) {}
bool running(ob_this*) { return true; }
void* app(ob_this*) { return nullptr; }
// Prints the error and returns, so the benchmark carries on; the cases detect failure through ok()
// and their row counts.
void raise(ob_this*, std::int32_t id, const char16_t*) { std::fprintf(stderr, "raised %d\n", id); }
void close_cursors(ob_this* s, RTDB_TRANS_ENTRY* e) { kvvm::sql::close_all_cursors(s, e); }
OT_DATA_NODE* field_place(ob_this*, void*, std::uint16_t) { return nullptr; }
std::uint32_t trace_options(ob_this*) { return 0; }
void trace_event(ob_this*, std::int32_t, std::int32_t, std::int32_t) {}
// The initializers are positional: they must stay in the member order of Seams, and two entries of
// the same type could be swapped without a compile error.
const kvvm::sql::Seams kSeams = {get_field, set_long,      set_text,    set_int,       get_object,
                                 set_object, run_event,    broadcast,   running,       app,
                                 raise,      close_cursors, field_place, trace_options, trace_event};

// One connected run-time session per case, built before the timed loop so that connecting isn't
// measured. Member order matters: storage is initialized first because ob_mgr_init takes it.
struct Session {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  Trans t;
  Session() {
    // The seams and the connection texts have to be in place before rtdb_start, since get_field
    // answers from those texts.
    kvvm::sql::install_seams(&kSeams);
    t.texts[RTDB_F_DBMS] = u"ODBC";
    t.texts[RTDB_F_DBPARM] = u"ConnectString='" + gDb.connect + u"'";
    rtdb_start(s, &t);
  }
  ~Session() {
    // Teardown runs in reverse of construction: the transaction, then the object manager, then the
    // storage it was given.
    rtdb_stop(s, &t);
    ob_mgr_terminate(s);
    kvstg_end(storage);
  }
  // A missing SQLCODE counts as failure; testing count first also keeps at() from throwing.
  bool ok() const { return t.longs.count(RTDB_F_SQLCODE) && t.longs.at(RTDB_F_SQLCODE) == 0; }
};

// Creates the database both sides use: ins starts empty for the INSERT cases, and rows is filled
// for the fetch cases. It must run before any Session or RawConnection of the cases, as they read
// gDb.connect.
void setup() {
  gDb.make("kvbenchsql");
  kvbench::RawConnection raw(gDb.connect);
  for (const char16_t* sql : {u"create table ins (a integer, n varchar(32))", u"create table rows (a integer, n varchar(32))"}) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &st);
    SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(sql)), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  // Turned off only after the tables are created, so the 10000 inserts below share one transaction
  // and need the explicit commit at the end.
  SQLSetConnectAttr(raw.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  for (int i = 0; i < kRows; ++i) {
    std::u16string text = u"insert into rows values (" + u16(std::to_string(i)) + u", 'name " + u16(std::to_string(i)) + u"')";
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &st);
    SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  SQLEndTran(SQL_HANDLE_DBC, raw.dbc, SQL_COMMIT);
}

void BM_RawInsert(benchmark::State& state) {
  kvbench::RawConnection raw(gDb.connect);
  SQLSetConnectAttr(raw.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  std::int64_t rows = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      // The text is rebuilt for every row, as the run time also has to put host values into its
      // statement. The doubled quote is SQL's escape for the value O'Brien.
      std::u16string text = u"insert into ins values (" + u16(std::to_string(i)) + u", 'O''Brien')";
      SQLHSTMT st;
      SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &st);
      if (SQL_SUCCEEDED(SQLExecDirectW(st, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS))) ++rows;
      SQLFreeHandle(SQL_HANDLE_STMT, st);
    }
    // Rolling back empties ins again, so every iteration, and the other INSERT case, starts from
    // the same table.
    SQLEndTran(SQL_HANDLE_DBC, raw.dbc, SQL_ROLLBACK);
  }
  if (rows != static_cast<std::int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

void BM_SqlInsert(benchmark::State& state) {
  Session session;
  if (!session.ok()) {
    state.SkipWithError("connect failed");
    return;
  }
  const char16_t* sql = u"insert into ins values (:a, :n)";
  // Start and end offsets of each host variable in sql, end exclusive: :a occupies 24 to 26 and :n
  // 28 to 30. Any edit to the statement text means recounting these.
  const std::uint16_t positions[] = {24, 26, 28, 30};
  // The string is given with a single quote, unlike the doubled one in BM_RawInsert's literal.
  // Only in[0] changes from row to row.
  OT_DATA_NODE in[2] = {{0, 0x1D00, OT_LONG}, {ot_word(u"O'Brien"), 0x0D00, OT_STRING}};
  std::int64_t rows = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRows; ++i) {
      in[0].value = static_cast<std::uint32_t>(i);
      rtdb_execsql_text(session.s, &session.t, sql, positions, in, 2);
      // Reads the status after each statement, so a failed INSERT leaves the total short and the
      // check after the loop reports it.
      if (session.ok()) ++rows;
    }
    rtdb_rollback(session.s, &session.t);
  }
  if (rows != static_cast<std::int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

void BM_RawFetch(benchmark::State& state) {
  kvbench::RawConnection raw(gDb.connect);
  std::int64_t rows = 0;
  for (auto _ : state) {
    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, raw.dbc, &st);
    // A mutable string, because SQLPrepareW takes a non-const pointer.
    std::u16string q = u"select a, n from rows";
    SQLPrepareW(st, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS);
    SQLINTEGER a;
    SQLWCHAR n[41];
    SQLLEN ind[2];
    SQLBindCol(st, 1, SQL_C_SLONG, &a, 4, &ind[0]);
    // ODBC wants the buffer length in bytes, hence sizeof rather than 41. The longest loaded name,
    // "name 9999", has 9 characters and fits with its terminator.
    SQLBindCol(st, 2, SQL_C_WCHAR, n, sizeof n, &ind[1]);
    SQLExecute(st);
    // The end of the rows and an error both stop this loop; the row count check afterwards tells
    // them apart.
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      benchmark::DoNotOptimize(a);
      ++rows;
    }
    // Freeing the handle also closes the cursor and drops the bindings to a, n and ind, which go
    // out of scope here.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  if (rows != static_cast<std::int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

void BM_SqlFetch(benchmark::State& state) {
  Session session;
  if (!session.ok()) {
    state.SkipWithError("connect failed");
    return;
  }
  ob_this* s = session.s;
  OT_DATA_NODE a{0, 0x1D01, OT_LONG}, n{0, 0x0C01, OT_STRING};
  // Targets in select-list order: a receives the first column and n the second. Both nodes outlive
  // the loop and are reused by every fetch.
  const RTDB_INTO into[] = {{&a, false}, {&n, false}};
  std::int64_t rows = 0;
  for (auto _ : state) {
    rtdb_open_text(s, &session.t, u"c", 1, u"select a, n from rows");
    for (;;) {
      rtdb_fetch_text(s, &session.t, u"c", 1, 0, into, 2);
      // Any nonzero SQLCODE ends the cursor loop, whether rows ran out or a fetch failed, so the
      // total is checked below.
      if (!session.ok()) break;
      benchmark::DoNotOptimize(a.value);
      ++rows;
    }
    rtdb_close_text(s, &session.t, u"c", 1);
  }
  // Releases what the string node still holds after the last fetch, while the session is still
  // alive; the long needs no such step.
  ot_free_out_node(s, &n);
  if (rows != static_cast<std::int64_t>(state.iterations()) * kRows) state.SkipWithError("wrong row count");
  state.SetItemsProcessed(rows);
}

// The registered names are the function names, and main() looks the results up by those strings,
// so renaming a case means changing its ratio line too.
BENCHMARK(BM_RawInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlInsert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawFetch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqlFetch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setup();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // The connections are locals of the cases, so they are gone by the time the database is removed.
  gDb.remove();
  // Goals: the raw driver calls are the floor; the statements' binding and the
  // transaction area add half at most.
  reporter.ratio_line("embedded INSERT / raw, 10^4 rows", "BM_SqlInsert", "BM_RawInsert", 1.5);
  // With a limit of 1.5, a raw fetch of 20 ms allows the embedded cursor 30 ms.
  reporter.ratio_line("embedded cursor FETCH / raw, 10^4 rows", "BM_SqlFetch", "BM_RawFetch", 1.5);
  return reporter.exit_code();
}
