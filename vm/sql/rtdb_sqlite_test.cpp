// Transactions over the ODBC interface with SQLite: what CONNECT, COMMIT,
// ROLLBACK and DISCONNECT leave in the database file.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/dbi/testing/odbc_setup.h"
#include "base/heap/kvheap.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/sql/rtdbblob.h"
#include "vm/sql/rtdbhost.h"
#include "vm/objmgr/obobject.h"
#include "vm/sql/rtdbstmt.h"
#include "vm/values/otarray.h"
#include "vm/values/otseams.h"

namespace rtdbtest {
namespace {

// Runs the embedded-SQL run time against a real SQLite file through ODBC and checks what is left
// in the file, in the transaction's status fields and in its list of cursors. The fixture's
// transaction objects point at one file, t.sqlite in the test's folder, so what one connection
// commits the next one can read. An object has to be connected with rtdb_start, or bound to a
// block with rtdb_set_transaction, before exec or rows can use it, because both go through its
// connected entry. Statements sent through the run time set the object's status fields, while
// those sent with exec go straight to the driver and leave the fields alone.
class SqliteTest : public OdbcFolderTest {
 protected:
  // Gives back an object that is filled in but not yet connected; the caller starts it and checks
  // sqlcode. With autocommit false, work stays open until rtdb_commit, rtdb_rollback or rtdb_stop.
  // The driver creates the file if it is missing, so a first connection needs no preparation.
  FakeTrans* odbc(bool autocommit) {
    const std::string parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (dir_ / "t.sqlite").string() + "'";
    FakeTrans* t = trans(u"", std::u16string(parm.begin(), parm.end()));
    t->texts[RTDB_F_DBMS] = u"ODBC";
    t->autocommit = autocommit;
    return t;
  }
  // Runs a statement on the transaction's connection beside the interface.
  void exec(FakeTrans* t, const std::string& sql) {
    void* handle = nullptr;
    // The entry is dereferenced directly, so the transaction must be connected here. The handle
    // belongs to the transaction's own connection: what runs on it joins the transaction's open
    // work and is committed or rolled back with it.
    DBI_DBHandle(rtdb_find_trans_entry(s_, t, 0)->request, KVDB_HANDLE_CONNECTION, &handle);
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(handle), &st);
    // SQLExecDirect takes a pointer to non-const characters, hence the local copy.
    std::string text = sql;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) << sql;
    // Freeing the statement also ends any cursor left on it; an unfinished SQLite statement could
    // hold a lock that blocks another connection to the file.
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  // Reads column a of table t in ascending order, as text, over the transaction's own connection.
  // It therefore also sees rows that this connection has not committed yet; to prove that
  // something was committed, read through another connection.
  std::vector<std::string> rows(FakeTrans* t) {
    return kvodb::testing::query_column(rtdb_find_trans_entry(s_, t, 0)->request, "select a from t order by a");
  }
};

// Three rows take the three ways out: 1 is committed, 2 is rolled back and 3 is still open at the
// stop. The table is made over a separate autocommit connection, so that it is not part of the
// work under test.
TEST_F(SqliteTest, CommittedRowsStayAndRolledBackRowsGo) {
  FakeTrans* setup = odbc(true);
  rtdb_start(s_, setup);
  ASSERT_EQ(setup->sqlcode(), 0) << setup->error();
  exec(setup, "create table t(a integer)");
  rtdb_stop(s_, setup);

  FakeTrans* t = odbc(false);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  exec(t, "insert into t values (1)");
  rtdb_commit(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);
  exec(t, "insert into t values (2)");
  rtdb_rollback(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);
  // Row 2 is gone and row 1 survives the rollback, because the commit had already ended the work
  // that inserted it.
  EXPECT_EQ(rows(t), std::vector<std::string>{"1"});
  // Work left open at DISCONNECT is committed by default.
  exec(t, "insert into t values (3)");
  rtdb_stop(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);

  // A new connection sees what is committed, so finding 3 here shows that the stop committed it;
  // the old connection would have seen its own open row in either case.
  FakeTrans* check = odbc(true);
  rtdb_start(s_, check);
  EXPECT_EQ(rows(check), (std::vector<std::string>{"1", "3"}));
  rtdb_stop(s_, check);
}

// Compares the request block before and after a stop and a second start, with a pool set on the
// session. An equal pointer means the connection was handed out again instead of a new one being
// made.
TEST_F(SqliteTest, APooledConnectionIsReusedAndItsOpenWorkRolledBackOnReturn) {
  FakeTrans* setup = odbc(true);
  rtdb_start(s_, setup);
  exec(setup, "create table t(a integer)");
  rtdb_stop(s_, setup);
  // The pool is set after the setup connection has come and gone, so the block compared below is
  // one that a start with the pool in place delivered.
  ASSERT_EQ(set_pool(s_, 1, 1, 0), 1);
  FakeTrans* t = odbc(false);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  KvDbRequest* first = rtdb_find_trans_entry(s_, t, 0)->request;
  exec(t, "insert into t values (1)");
  rtdb_stop(s_, t);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0)->request, first);
  EXPECT_EQ(rows(t), std::vector<std::string>{"1"});
  rtdb_stop(s_, t);
}

// Sends the same insert once for each of two marker styles and expects the same outcome from both,
// then checks rollback and a failing statement on the same connection.
TEST_F(SqliteTest, ExecutedStatementsWithLiteralsOrBoundParametersChangeTheDatabase) {
  FakeTrans* t = odbc(false);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  rtdb_executeimmed(s_, u"create table t(a integer, n varchar(20))", t);
  ASSERT_EQ(t->sqlcode(), 0);
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
  // Pairs of offsets into the statement text, the start of a host reference and one past its end.
  // In "insert into t values (:h, :h)" the first :h takes up offsets 22 and 23, and the second 26
  // and 27, which gives 22, 24 and 26, 28. Changing the text means counting again.
  const std::uint16_t positions[] = {22, 24, 26, 28};
  OT_DATA_NODE in[2] = {{6, 0x1D00, OT_LONG}, {ot_word(kvvm::ot::dup_string(s_, u"O'Brien")), 0x0D00, OT_STRING}};
  for (std::int32_t style : {0, 2}) {
    // The style is kept per connection in the entry, so setting it here affects the statements
    // that follow on this transaction alone.
    e->markerStyle = style;
    rtdb_execsql_text(s_, t, u"insert into t values (:h, :h)", positions, in, 2);
    EXPECT_EQ(t->sqlcode(), 0) << style << t->error();
    EXPECT_EQ(t->sqlnrows(), 1) << style;
    // Gives the second pass a key of its own: style 0 inserts 6 and style 2 inserts 7, so the
    // final row list shows that both went in.
    in[0].value++;
  }
  // This commit also covers the create table, which SQLite treats as part of the transaction.
  // Without it the rollback below would take away the table and rows 6 and 7 together with row 9.
  rtdb_commit(s_, t);
  rtdb_executeimmed(s_, u"insert into t values (9, 'x')", t);
  rtdb_rollback(s_, t);
  EXPECT_EQ(rows(t), (std::vector<std::string>{"6", "7"}));
  // A failing statement reports the database's outcome.
  fake().events.clear();
  rtdb_executeimmed(s_, u"insert into nowhere values (1)", t);
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_NE(t->text(RTDB_F_SQLERRTEXT), u"");
  // Exactly one dberror event is expected, carrying the same database code that the field holds;
  // the events were cleared just before, so earlier statements do not count.
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, t->sqldbcode()), 1);
  // The string was duplicated on the session and remains the caller's after being used as input
  // twice. The number lies in its node and needs no freeing.
  ot_free_out_node(s_, &in[1]);
  rtdb_stop(s_, t);
}

// A commit or rollback has to report its own outcome and not that of the statement before it. The
// steps leave only row 2: the table is committed, row 1 is rolled back, row 2 is committed.
TEST_F(SqliteTest, CommitAndRollbackAfterExecuteImmediateReportSuccess) {
  FakeTrans* t = odbc(false);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  rtdb_commit(s_, t);  // nothing done yet
  EXPECT_EQ(t->sqlcode(), 0) << t->error();
  const struct {
    const char16_t* sql;
    decltype(&rtdb_commit) end;
  } steps[] = {{u"create table t(a integer)", rtdb_commit},
               {u"insert into t values (1)", rtdb_rollback},
               {u"insert into t values (2)", rtdb_commit}};
  fake().events.clear();
  for (const auto& step : steps) {
    rtdb_executeimmed(s_, step.sql, t);
    ASSERT_EQ(t->sqlcode(), 0) << t->error();
    // A value that no step produces. If the commit or rollback left the row count untouched, 55
    // would still be there and the check for 0 would fail.
    t->longs[RTDB_F_SQLNROWS] = 55;
    step.end(s_, t);
    EXPECT_EQ(t->sqlcode(), 0) << t->error();
    EXPECT_EQ(t->sqldbcode(), 0);
    EXPECT_EQ(t->sqlnrows(), 0);
    EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"");
  }
  // Events of other kinds may have been recorded along the way; just the error kind is ruled out.
  for (const Event& ev : fake().events) EXPECT_NE(ev.kind, RTDB_EVENT_DBERROR) << kvp::text::to_utf8(ev.text);
  EXPECT_EQ(rows(t), std::vector<std::string>{"2"});
  rtdb_stop(s_, t);
}

// Checks that the marker style is taken from the attribute object of a block when the block is
// bound, and shows its effect on the text sent to the database. Each pass logs in a block of its
// own, because the style is read from the block that is bound.
TEST_F(SqliteTest, TheAttributeObjectsMarkerStyleBindsOrSubstitutesHostValues) {
  FakeTrans* setup = odbc(true);
  rtdb_start(s_, setup);
  rtdb_executeimmed(s_, u"create table t(a integer, n varchar(20))", setup);
  rtdb_stop(s_, setup);
  // A connection made elsewhere, its block holding the attribute object,
  // bound to a transaction object.
  const std::string parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (dir_ / "t.sqlite").string() + "'";
  const std::u16string dbparm(parm.begin(), parm.end());
  const std::uint16_t positions[] = {22, 24, 26, 28};
  for (std::int32_t style : {0, 2}) {
    KvDbRequest* block = nullptr;
    DBI_LogIn(s_->storage, u"ODBC", u"", u"", u"", dbparm.c_str(), 0, &block);
    ASSERT_NE(block, nullptr);
    DBI_Connect(block, u"", u"", u"", u"");
    ASSERT_EQ(block->status, 0);
    // The attribute object lives on the stack of this pass, so the block must have dropped its
    // pointer before the pass ends. It has to be in place before rtdb_set_transaction, which is
    // where the entry picks up the style.
    TestAttributes attributes;
    attributes.values = {{223, style}};
    block->attrObject = static_cast<kvp::IUnknown*>(&attributes);
    FakeTrans* t = trans();
    rtdb_set_transaction(s_, t, block, 1);
    // The keys come out as 10 for style 0 and 12 for style 2, so the two passes can be told apart
    // in the table.
    OT_DATA_NODE in[2] = {{static_cast<std::uint32_t>(10 + style), 0x1D00, OT_LONG},
                          {ot_word(kvvm::ot::dup_string(s_, u"O'Brien")), 0x0D00, OT_STRING}};
    rtdb_execsql_text(s_, t, u"insert into t values (:h, :h)", positions, in, 2);
    EXPECT_EQ(t->sqlcode(), 0) << style << t->error();
    EXPECT_EQ(t->sqlnrows(), 1) << style;
    // Style 0 writes the values into the text as literals, doubling the quote in O'Brien; style 2
    // leaves a question mark for each value and binds it.
    EXPECT_EQ(std::u16string(block->statement),
              style ? u"insert into t values (?, ?)" : u"insert into t values (10, 'O''Brien')");
    ot_free_out_node(s_, &in[1]);
    // The order matters: unbinding makes the transaction release the attribute object, which is
    // counted next; then the block's pointer is cleared, so that the disconnect does not meet the
    // stack object.
    rtdb_set_transaction(s_, t, nullptr, 0);
    EXPECT_EQ(attributes.released, 1);
    block->attrObject = nullptr;
    DBI_Disconnect(block);
  }
  FakeTrans* check = odbc(true);
  rtdb_start(s_, check);
  // Both passes must have stored the same name: the doubled quote of the literal form is undone by
  // the database, and the bound form never had one.
  EXPECT_EQ(kvodb::testing::query_column(rtdb_find_trans_entry(s_, check, 0)->request,
                                         "select a || n from t order by a"),
            (std::vector<std::string>{"10O'Brien", "12O'Brien"}));
  rtdb_stop(s_, check);
}

// A connection made elsewhere goes back from its transaction object with the
// object's cursors closed (their blocks and buffers freed: the leak check
// sees any left) and nothing more sent to its block, which goes on working.
TEST_F(SqliteTest, ABlockGivenBackByItsTransactionKeepsNoCursorOfIt) {
  const std::string parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (dir_ / "t.sqlite").string() + "'";
  const std::u16string dbparm(parm.begin(), parm.end());
  KvDbRequest* block = nullptr;
  DBI_LogIn(s_->storage, u"ODBC", u"", u"", u"", dbparm.c_str(), 0, &block);
  ASSERT_NE(block, nullptr);
  DBI_Connect(block, u"", u"", u"", u"");
  ASSERT_EQ(block->status, 0);
  FakeTrans* t = trans();
  rtdb_set_transaction(s_, t, block, 1);
  rtdb_executeimmed(s_, u"create table t(a integer)", t);
  for (const char16_t* sql : {u"insert into t values (1)", u"insert into t values (2)", u"insert into t values (3)"})
    rtdb_executeimmed(s_, sql, t);
  OT_DATA_NODE a{0, 0x1D01, OT_LONG};
  const RTDB_INTO into[] = {{&a, false}};
  // Both cursors are left with rows still to fetch, so that giving the block back meets cursors in
  // the middle of their results.
  rtdb_open_text(s_, t, u"up", 1, u"select a from t order by a");
  rtdb_open_text(s_, t, u"down", 2, u"select a from t order by a desc");
  rtdb_fetch_text(s_, t, u"up", 1, 0, into, 1);
  EXPECT_EQ(static_cast<std::int32_t>(a.value), 1);
  rtdb_fetch_text(s_, t, u"down", 2, 0, into, 1);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(static_cast<std::int32_t>(a.value), 3);

  // The block keeps the code of the last request made on it. If unbinding sent it a request of
  // another kind, such as a commit or a disconnect, the code would differ afterwards.
  const std::int32_t lastRequest = block->opCode;
  rtdb_set_transaction(s_, t, nullptr, 0);
  EXPECT_EQ(block->opCode, lastRequest);
  rtdb_fetch_text(s_, t, u"up", 1, 0, into, 1);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Transaction not connected");
  EXPECT_EQ(kvodb::testing::query_column(block, "select a from t order by a"),
            (std::vector<std::string>{"1", "2", "3"}));
  // A block bound with rtdb_set_transaction is not disconnected by the run time, so whoever logged
  // it in must end it, and after the unbinding.
  DBI_Disconnect(block);
}

// A transaction given back (null) or bound to a block made elsewhere lets go
// of the connection its CONNECT made as DISCONNECT does: its work is
// committed, the file is free for the next writer, and nothing of the
// connection is left (the leak check sees a lost block or cursor).
TEST_F(SqliteTest, ATransactionLettingGoOfItsOwnConnectionEndsIt) {
  for (const bool rebound : {false, true}) {
    const char* at = rebound ? "rebound" : "unbound";
    // Each pass needs an empty database: the create table of the second pass would fail on the
    // file the first one left.
    std::filesystem::remove(dir_ / "t.sqlite");
    FakeTrans* t = odbc(false);
    rtdb_start(s_, t);
    ASSERT_EQ(t->sqlcode(), 0) << t->error();
    exec(t, "create table t(a integer)");
    exec(t, "insert into t values (1)");
    OT_DATA_NODE a{0, 0x1D01, OT_LONG};
    const RTDB_INTO into[] = {{&a, false}};
    // Leaves both an open cursor and uncommitted work on the connection, the two things that
    // letting go of it has to deal with.
    rtdb_open_text(s_, t, u"up", 1, u"select a from t order by a");
    rtdb_fetch_text(s_, t, u"up", 1, 0, into, 1);
    ASSERT_EQ(t->sqlcode(), 0) << at << ": " << t->error();

    const std::string parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (dir_ / "t.sqlite").string() + "'";
    const std::u16string dbparm(parm.begin(), parm.end());
    // Stays null in the unbound pass, so the one call below covers both cases: null gives the
    // connection up, a block replaces it.
    KvDbRequest* outside = nullptr;
    if (rebound) {
      DBI_LogIn(s_->storage, u"ODBC", u"", u"", u"", dbparm.c_str(), 0, &outside);
      ASSERT_NE(outside, nullptr);
      DBI_Connect(outside, u"", u"", u"", u"");
      ASSERT_EQ(outside->status, 0);
    }
    rtdb_set_transaction(s_, t, outside, 1);
    EXPECT_EQ(t->sqlcode(), 0) << at << ": " << t->error();

    // SQLite lets one connection write at a time. The insert below gets through only if the first
    // connection has ended its transaction, and row 1 shows up here only if that transaction was
    // committed.
    FakeTrans* next = odbc(true);
    rtdb_start(s_, next);
    ASSERT_EQ(next->sqlcode(), 0) << at << ": " << next->error();
    rtdb_executeimmed(s_, u"insert into t values (2)", next);
    EXPECT_EQ(next->sqlcode(), 0) << at << ": " << next->error();
    EXPECT_EQ(rows(next), (std::vector<std::string>{"1", "2"})) << at;
    rtdb_stop(s_, next);
    if (rebound) {
      // The transaction object now reads through the outside block, and so also sees the row that
      // the other connection has written since.
      EXPECT_EQ(rows(t), (std::vector<std::string>{"1", "2"})) << at;
      // Unbinds before the block is disconnected; otherwise the transaction would be left holding
      // a block that has gone.
      rtdb_set_transaction(s_, t, nullptr, 1);
      DBI_Disconnect(outside);
    }
  }
}

TEST_F(SqliteTest, SelectIntoTakesOneRowAndRefusesNoneOrTwo) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  rtdb_executeimmed(s_, u"create table t(a integer, n varchar(20))", t);
  rtdb_executeimmed(s_, u"insert into t values (1, 'one')", t);
  rtdb_executeimmed(s_, u"insert into t values (2, 'two')", t);
  rtdb_executeimmed(s_, u"insert into t values (3, null)", t);
  // The third target is an indicator, marked by true in the list, and reports on the target before
  // it. It starts at 5 so that the 0 expected after the first select must really have been
  // written.
  OT_DATA_NODE a{0, 0x1D01, OT_LONG}, n{0, 0x0C01, OT_STRING}, ind{5, 0x0500, OT_INTEGER};
  const RTDB_INTO into[] = {{&a, false}, {&n, false}, {&ind, true}};
  rtdb_select_text(s_, t, u"select a, n from t where a = 1", into, 3);
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(static_cast<std::int32_t>(a.value), 1);
  ASSERT_FALSE(ot_is_null(&n));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ot_get_valptr(s_, &n))), u"one");
  EXPECT_EQ(static_cast<std::int16_t>(ind.value), 0);
  // A null column is no error: the code stays 0, the text variable becomes null and the indicator
  // says -1.
  rtdb_select_text(s_, t, u"select a, n from t where a = 3", into, 3);
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_TRUE(ot_is_null(&n));
  EXPECT_EQ(static_cast<std::int16_t>(ind.value), -1);

  rtdb_select_text(s_, t, u"select a, n from t where a = 4", into, 3);
  EXPECT_EQ(t->sqlcode(), 100);
  // Rows 1 and 2 both match, and a second row turns the select into a failure, whereas no row at
  // all is the plain code 100 above.
  rtdb_select_text(s_, t, u"select a, n from t where a < 3", into, 3);
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Select returned more than one row");
  // One column faces two value targets. The indicator is not counted as a target, since the
  // selects above passed with two columns and the same list of three.
  rtdb_select_text(s_, t, u"select a from t where a = 1", into, 3);
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Mismatch between retrieve columns and fetch columns");
  // The two failures just above, too many rows and the column mismatch, each fire the error event
  // with -4; the select that found no row does not add to them.
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -4), 2);
  ot_free_out_node(s_, &n);
  rtdb_stop(s_, t);
}

// Follows one cursor through its states: closed before it was opened, opened twice, fetched to its
// end, closed, and closed by a commit. The text in sqlerrtext tells the refusals apart, as sqlcode
// is -1 for different causes.
TEST_F(SqliteTest, ACursorFetchesEveryRowThenReportsTheEnd) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  rtdb_executeimmed(s_, u"create table t(a integer)", t);
  for (const char16_t* sql : {u"insert into t values (1)", u"insert into t values (2)", u"insert into t values (3)"})
    rtdb_executeimmed(s_, sql, t);
  rtdb_close_text(s_, t, u"c1", 7);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Procedure has not been executed or has no results");
  rtdb_open_text(s_, t, u"c1", 7, u"select a from t order by a");
  ASSERT_EQ(t->sqlcode(), 0);
  // A second open under the same name and identity is refused and leaves the open cursor as it
  // was: the loop below still starts at row 1.
  rtdb_open_text(s_, t, u"c1", 7, u"select a from t order by a");
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Cursor is already open");
  OT_DATA_NODE a{0, 0x1D01, OT_LONG};
  const RTDB_INTO into[] = {{&a, false}};
  std::vector<std::int32_t> seen;
  // The limit keeps the test finite if the end were never reported. As expected, three fetches
  // deliver rows and the fourth leaves the loop with 100.
  for (int i = 0; i < 10; ++i) {
    rtdb_fetch_text(s_, t, u"c1", 7, 0, into, 1);
    if (t->sqlcode() != 0) break;
    seen.push_back(static_cast<std::int32_t>(a.value));
  }
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(t->sqlcode(), 100);
  rtdb_close_text(s_, t, u"c1", 7);
  EXPECT_EQ(t->sqlcode(), 0);
  rtdb_fetch_text(s_, t, u"c1", 7, 0, into, 1);
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Cursor is not open");
  // A commit closes the cursors of the transaction.
  rtdb_open_text(s_, t, u"c1", 7, u"select a from t order by a");
  rtdb_commit(s_, t);
  // A null list is how an entry without open cursors looks; an empty list object would fail this
  // check.
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0)->cursors, nullptr);
  rtdb_stop(s_, t);
}

// Cursors open at once on one transaction each fetch their own statement's
// rows, whatever runs on the transaction between two fetches: a SELECT
// INTO, a change of a row, a positioned UPDATE refused (no WHERE CURRENT OF
// over this interface), or attempted on a block of its own, a close of the
// other cursor; two declarations of one name fetch apart too.
TEST_F(SqliteTest, CursorsOpenAtOnceOnOneTransactionEachFetchTheirOwnRows) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  exec(t, "create table t(a integer)");
  for (int i = 1; i <= 5; ++i) exec(t, "insert into t values (" + std::to_string(i) + ")");
  OT_DATA_NODE a{0, 0x1D01, OT_LONG};
  const RTDB_INTO into[] = {{&a, false}};
  // Returns either the value or the code as text, so that one comparison covers a row, the end of
  // the rows ("sqlcode 100") and a failure ("sqlcode -1").
  auto fetch = [&](const char16_t* name, std::uint32_t identity) -> std::string {
    rtdb_fetch_text(s_, t, name, identity, 0, into, 1);
    if (t->sqlcode() != 0) return "sqlcode " + std::to_string(t->sqlcode());
    return std::to_string(static_cast<std::int32_t>(a.value));
  };
  rtdb_open_text(s_, t, u"up", 1, u"select a from t order by a");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  rtdb_open_text(s_, t, u"down", 2, u"select a from t order by a desc");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(fetch(u"up", 1), "1");
  EXPECT_EQ(fetch(u"down", 2), "5");
  EXPECT_EQ(fetch(u"up", 1), "2") << "the cursor opened first goes on with its own rows";

  OT_DATA_NODE n{0, 0x1D01, OT_LONG};
  const RTDB_INTO intoN[] = {{&n, false}};
  rtdb_select_text(s_, t, u"select count(*) from t", intoN, 1);
  EXPECT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(static_cast<std::int32_t>(n.value), 5);
  EXPECT_EQ(fetch(u"down", 2), "4") << "after a SELECT INTO on the transaction";
  // Row 1 becomes 101. The cursor "up" has passed it already, while "down" still has it ahead and
  // will deliver it as 1, the value it had when the rows were sorted.
  rtdb_executeimmed(s_, u"update t set a = a + 100 where a = 1", t);
  EXPECT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(fetch(u"up", 1), "3") << "after a change on the transaction";

  const std::uint32_t cursor = add({.text = u"select a from t", .name = u"down", .identity = 2});
  const std::uint32_t update = add({.text = u"update t set a = :a where current of down"});
  const OT_DATA_NODE in{7, 0x1D00, OT_LONG};
  // The refusal comes from the run time, as the connection is not marked as taking positioned
  // statements. The cursor keeps its place: its next row is 3, after 5 and 4.
  rtdb_updatewithcurs(s_, update, 1, &in, t, record(cursor));
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Database does not support WHERE CURRENT OF <cursor-name>");
  EXPECT_EQ(fetch(u"down", 2), "3");
  // Told that the connection takes positioned statements, the run time sends
  // the update on a block of its own, which the database refuses here; the
  // block goes again and both cursors go on.
  rtdb_find_trans_entry(s_, t, 0)->positioned = 1;
  rtdb_updatewithcurs(s_, update, 1, &in, t, record(cursor));
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(fetch(u"up", 1), "4");
  EXPECT_EQ(fetch(u"down", 2), "2");

  rtdb_close_text(s_, t, u"up", 1);
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(fetch(u"down", 2), "1") << "the other cursor closed (its rows as they were sorted)";
  // Same name, other identity, so this is a cursor of its own beside the one open as 2. The table
  // now holds 2, 3, 4, 5 and 101, which makes its first row 20.
  rtdb_open_text(s_, t, u"down", 3, u"select a * 10 from t order by a");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(fetch(u"down", 3), "20") << "a second declaration of the name";
  // The older cursor has delivered its five rows, so it reports the end while its namesake goes
  // on. Closing it below must not touch identity 3 either.
  EXPECT_EQ(fetch(u"down", 2), "sqlcode 100");
  EXPECT_EQ(fetch(u"down", 3), "30");
  rtdb_close_text(s_, t, u"down", 2);
  EXPECT_EQ(fetch(u"down", 3), "40");
  rtdb_commit(s_, t);
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0)->cursors, nullptr) << "a commit closes every cursor";
  EXPECT_EQ(fetch(u"down", 3), "sqlcode -1");
  rtdb_select_text(s_, t, u"select count(*) from t", intoN, 1);
  EXPECT_EQ(static_cast<std::int32_t>(n.value), 5) << "the connection stays";
  rtdb_stop(s_, t);
}

// Fetches find the cursor open now under the object, name and identity,
// whichever was fetched last: the cursors of one name on two connections in
// turn, one closed and opened again on another statement, one of an object
// disconnected and connected again; and each fetch converts into the types
// its targets have then.
TEST_F(SqliteTest, EachFetchFindsTheCursorOpenNowAndConvertsIntoTheTargetsTypesOfThen) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  exec(t, "create table t(a integer)");
  for (int i = 1; i <= 4; ++i) exec(t, "insert into t values (" + std::to_string(i) + ")");
  // A second connection to the same file. Its cursor shares name and identity with that of the
  // first, so only the transaction object tells the two apart.
  FakeTrans* u = odbc(true);
  rtdb_start(s_, u);
  ASSERT_EQ(u->sqlcode(), 0) << u->error();
  OT_DATA_NODE a{0, 0x1D01, OT_LONG};
  OT_DATA_NODE n{ot_word(kvvm::ot::dup_string(s_, u"")), 0x0D00, OT_STRING};
  const RTDB_INTO intoA[] = {{&a, false}};
  const RTDB_INTO intoN[] = {{&n, false}};
  // The target list passed in also decides how the result is read: from the number for intoA,
  // otherwise from the text variable.
  auto fetch = [&](FakeTrans* x, std::uint32_t identity, const RTDB_INTO* into) -> std::string {
    rtdb_fetch_text(s_, x, u"c", identity, 0, into, 1);
    if (x->sqlcode() != 0) return "sqlcode " + std::to_string(x->sqlcode());
    if (into == intoA) return std::to_string(static_cast<std::int32_t>(a.value));
    const std::u16string text(ot_ptr<const char16_t>(&n));
    return std::string(text.begin(), text.end());
  };
  rtdb_open_text(s_, t, u"c", 7, u"select a from t order by a");
  rtdb_open_text(s_, u, u"c", 7, u"select a from t order by a desc");
  ASSERT_EQ(u->sqlcode(), 0) << u->error();
  EXPECT_EQ(fetch(t, 7, intoA), "1");
  EXPECT_EQ(fetch(u, 7, intoA), "4");
  EXPECT_EQ(fetch(t, 7, intoN), "2") << "a text target takes the number as its text";
  EXPECT_EQ(fetch(u, 7, intoN), "3");
  EXPECT_EQ(fetch(u, 7, intoA), "2");
  // Identity 8 was never opened. The failed lookup must not disturb identity 7, which goes on with
  // 3 after having delivered 1 and 2.
  EXPECT_EQ(fetch(t, 8, intoA), "sqlcode -1");
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Cursor is not open");
  EXPECT_EQ(fetch(t, 7, intoA), "3");
  rtdb_close_text(s_, t, u"c", 7);
  EXPECT_EQ(fetch(t, 7, intoA), "sqlcode -1");
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Cursor is not open");
  EXPECT_EQ(fetch(u, 7, intoA), "1");
  // The new statement adds 10, so its first row is 11. A 4 here would mean that the fetch had
  // found the closed cursor, which was next to deliver that value.
  rtdb_open_text(s_, t, u"c", 7, u"select a + 10 from t order by a");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(fetch(t, 7, intoN), "11") << "the cursor opened again, not the one closed";
  EXPECT_EQ(fetch(u, 7, intoA), "sqlcode 100");
  rtdb_stop(s_, t);
  EXPECT_EQ(fetch(t, 7, intoA), "sqlcode -1");
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Transaction not connected");
  // Connecting again does not bring the old cursor back: the message changes from the transaction
  // not being connected to the cursor not being open.
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(fetch(t, 7, intoA), "sqlcode -1");
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Cursor is not open");
  rtdb_open_text(s_, t, u"c", 7, u"select a from t order by a desc");
  EXPECT_EQ(fetch(t, 7, intoA), "4");
  rtdb_close_text(s_, t, u"c", 7);
  rtdb_close_text(s_, u, u"c", 7);
  ot_free_out_node(s_, &n);
  rtdb_stop(s_, u);
  rtdb_stop(s_, t);
}

// A row fetched into targets of every whole-number, real and text kind
// takes each as its kind, and a row of nulls leaves every target null; the
// same targets fetched again take the next row the same way.
TEST_F(SqliteTest, AFetchIntoTargetsOfEachKindConvertsEveryColumnAndNulls) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  exec(t, "create table t(k integer, a integer, d real, s varchar(10))");
  exec(t, "insert into t values (1, 7, 2.5, 'xy')");
  exec(t, "insert into t values (2, null, null, null)");
  exec(t, "insert into t values (3, 300, -0.25, 'z')");
  // Column a is selected five times, once for each whole-number kind among the targets, and s
  // twice, for a string and for a single character. The order of the columns must match that of
  // the targets below.
  rtdb_open_text(s_, t, u"c", 1, u"select a, a, a, a, a, d, s, s from t order by k");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  OT_DATA_NODE v[8] = {{0, 0x0501, OT_INTEGER},  {0, 0x1D01, OT_LONG},   {0, 0x0501, OT_BYTE},
                       {0, 0x0501, OT_BOOLEAN},  {0, 0x0D01, OT_LONGLONG}, {0, 0x0D01, OT_DOUBLE},
                       {0, 0x0C01, OT_STRING},   {0, 0x0501, OT_CHARACTER}};
  RTDB_INTO into[8];
  for (int i = 0; i < 8; ++i) into[i] = {&v[i], false};
  auto row = [&]() {
    std::vector<std::string> out;
    for (const OT_DATA_NODE& x : v) {
      if (ot_is_null(&x)) {
        out.push_back("null");
      } else if (x.type == OT_LONGLONG) {
        // Eight-byte values are reached through a pointer and not in the node's own value word, so
        // they are copied out with memcpy, which needs neither alignment nor a matching type.
        std::int64_t n;
        std::memcpy(&n, ot_get_valptr(s_, &x), 8);
        out.push_back(std::to_string(n));
      } else if (x.type == OT_DOUBLE) {
        double d;
        std::memcpy(&d, ot_get_valptr(s_, &x), 8);
        out.push_back(std::to_string(d));
      } else if (x.type == OT_STRING) {
        const std::u16string text(ot_ptr<const char16_t>(&x));
        out.push_back(std::string(text.begin(), text.end()));
      } else if (x.type == OT_LONG) {
        out.push_back(std::to_string(static_cast<std::int32_t>(x.value)));
      } else {
        // The integer, byte, boolean and character targets are printed as the raw value word, so a
        // character shows up as its code.
        out.push_back(std::to_string(x.value));
      }
    }
    return out;
  };
  rtdb_fetch_text(s_, t, u"c", 1, 0, into, 8);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  // The boolean makes 1 of the 7, and the character takes the first letter of "xy", x, whose code
  // is 120.
  EXPECT_EQ(row(), (std::vector<std::string>{"7", "7", "7", "1", "7", "2.500000", "xy", "120"}));
  rtdb_fetch_text(s_, t, u"c", 1, 0, into, 8);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(row(), std::vector<std::string>(8, "null"));
  rtdb_fetch_text(s_, t, u"c", 1, 0, into, 8);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  // The byte keeps the low eight bits, 300 - 256 = 44, without an error; the boolean is 1 again,
  // and z is 122. The targets had just been null, so this row also shows that they take values
  // again.
  EXPECT_EQ(row(), (std::vector<std::string>{"300", "300", "44", "1", "300", "-0.250000", "z", "122"}));
  rtdb_fetch_text(s_, t, u"c", 1, 0, into, 8);
  EXPECT_EQ(t->sqlcode(), 100);
  rtdb_close_text(s_, t, u"c", 1);
  for (OT_DATA_NODE& x : v) ot_free_out_node(s_, &x);
  rtdb_stop(s_, t);
}

// One text variable fetched into row after row holds each row's text whole:
// shorter, longer, empty, null and long ones, and beyond ASCII.
TEST_F(SqliteTest, ATextVariableFetchedRowAfterRowHoldsEachRowsText) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  exec(t, "create table t(a integer, n varchar(3000))");
  const std::vector<std::optional<std::string>> texts = {"abcde", "xyz", std::string(40, 'x'), "", std::nullopt,
                                                         std::string(2000, 'w'), "abcd", "caf\xC3\xA9"};
  for (std::size_t i = 0; i < texts.size(); ++i)
    exec(t, "insert into t values (" + std::to_string(i) + ", " + (texts[i] ? "'" + *texts[i] + "'" : "null") + ")");
  rtdb_open_text(s_, t, u"c", 1, u"select n from t order by a");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  OT_DATA_NODE n{ot_word(kvvm::ot::dup_string(s_, u"<before>")), 0x0D00, OT_STRING};
  const RTDB_INTO into[] = {{&n, false}};
  const void* first = nullptr;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    rtdb_fetch_text(s_, t, u"c", 1, 0, into, 1);
    ASSERT_EQ(t->sqlcode(), 0) << i << " " << t->error();
    // Distinguishes the empty text, which must arrive as a value of length 0, from the null row,
    // which must arrive as null.
    ASSERT_EQ(ot_is_null(&n), !texts[i].has_value()) << i;
    if (!texts[i]) continue;
    // The last text is given to the database as UTF-8, where the accented letter takes two bytes.
    // Widening it byte by byte, as for the others, would give five characters instead of four.
    const std::u16string want = i + 1 == texts.size() ? u"café" : std::u16string(texts[i]->begin(), texts[i]->end());
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&n)), want) << i;
    if (i == 0) first = ot_ptr<const void>(&n);
    if (i == 1) { EXPECT_EQ(ot_ptr<const void>(&n), first) << "a shorter text keeps the block"; }
  }
  rtdb_fetch_text(s_, t, u"c", 1, 0, into, 1);
  EXPECT_EQ(t->sqlcode(), 100);
  rtdb_close_text(s_, t, u"c", 1);
  ot_free_out_node(s_, &n);
  rtdb_stop(s_, t);
}

// A long text lies in a large block: the next text its class holds stays in
// it with its new length recorded; one past the class, or one much shorter,
// gets a block of its own.
TEST_F(SqliteTest, ALongTextVariableKeepsItsLargeBlockWhileTheBlocksClassHoldsTheRowsText) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  exec(t, "create table t(a integer, n varchar(8000))");
  // sameBlock compares each row with the one before it. From 5000 letters the variable goes to
  // 4500 and 5100 in the same block; 6100 is too much for it, and 100 too little to keep it.
  const struct {
    std::size_t length;
    char letter;
    bool sameBlock;
  } rows[] = {{5000, 'L', false}, {4500, 'M', true}, {5100, 'N', true}, {6100, 'O', false}, {100, 'p', false}};
  for (std::size_t i = 0; i < std::size(rows); ++i)
    exec(t, "insert into t values (" + std::to_string(i) + ", '" + std::string(rows[i].length, rows[i].letter) + "')");
  rtdb_open_text(s_, t, u"c", 1, u"select n from t order by a");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  OT_DATA_NODE n{ot_word(kvvm::ot::dup_string(s_, u"<before>")), 0x0D00, OT_STRING};
  const RTDB_INTO into[] = {{&n, false}};
  const void* last = nullptr;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    rtdb_fetch_text(s_, t, u"c", 1, 0, into, 1);
    ASSERT_EQ(t->sqlcode(), 0) << i << " " << t->error();
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&n)), std::u16string(rows[i].length, rows[i].letter)) << i;
    void* block = ot_ptr<void>(&n);
    // The first row is skipped because no fetched block precedes it. The older pointer is compared
    // as an address and not read, since its block may have been freed.
    if (i > 0) { EXPECT_EQ(block == last, rows[i].sameBlock) << i; }
    // The heap must report the size of the present text with its terminator, two bytes a
    // character: 4500 letters give 9002 bytes and 5100 give 10204, although the block itself has
    // not moved.
    if (rows[i].sameBlock) { EXPECT_EQ(KvHeap_size(block), 2 * (rows[i].length + 1)) << i; }
    last = block;
  }
  rtdb_close_text(s_, t, u"c", 1);
  ot_free_out_node(s_, &n);
  rtdb_stop(s_, t);
}

TEST_F(SqliteTest, ABlobOf100KiloBytesGoesInAndComesBackWhole) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  exec(t, "create table t(id integer, b blob)");
  // The blob statement updates an existing row, so one has to be there first, with the column
  // null.
  exec(t, "insert into t values (1, null)");
  const std::uint32_t n = 100 * 1024;
  // A blob value begins with its length in four bytes, followed by the data; that is why the
  // pattern starts at offset 4 and the comparison at the end covers 4 + n bytes.
  auto* data = static_cast<std::uint8_t*>(kvvm::ot::alloc_blob(s_, n));
  std::memcpy(data, &n, 4);
  // The shifted term makes neighbouring stretches of 256 bytes differ: byte 0 is 0 and byte 256 is
  // 1, where i * 7 alone would give 0 for both. A small piece repeated or left out would show up
  // in the comparison.
  for (std::uint32_t i = 0; i < n; ++i) data[4 + i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
  OT_DATA_NODE value{ot_word(data), OT_STORE_POINTER, OT_BLOB};
  // The row's key as a host value; the blob variable's own reference comes first.
  OT_DATA_NODE id{1, 0x1D00, OT_LONG};
  // Start and end offsets again: 21 to 23 is the '' that stands for the blob, 35 to 37 is the :h
  // of the key. The list of host values holds the key alone, as the blob is passed separately.
  const std::uint16_t updatePositions[] = {21, 23, 35, 37};
  rtdb_updateblob_text(s_, t, u"updateblob t set b = '' where id = :h", updatePositions, &id, 1, &value);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  OT_DATA_NODE back{0, OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL), OT_BLOB};
  // The select has no place for the blob in its text, so the single pair, 31 to 33, is that of :h.
  const std::uint16_t selectPositions[] = {31, 33};
  rtdb_selectblob_text(s_, t, u"selectblob b from t where id = :h", selectPositions, &id, 1, &back, nullptr);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  ASSERT_FALSE(ot_is_null(&back));
  const auto* got = static_cast<const std::uint8_t*>(ot_get_valptr(s_, &back));
  std::uint32_t m = 0;
  std::memcpy(&m, got, 4);
  ASSERT_EQ(m, n);
  EXPECT_EQ(std::memcmp(got, data, 4 + n), 0);
  // No row: nothing comes back.
  rtdb_selectblob_text(s_, t, u"selectblob b from t where id = 2", nullptr, nullptr, 0, &back, nullptr);
  EXPECT_EQ(t->sqlcode(), 100);
  ot_free_out_node(s_, &back);
  ot_free_out_node(s_, &value);
  rtdb_stop(s_, t);
}

TEST_F(SqliteTest, ADynamicCursorFetchesIntoADescriptionArea) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  rtdb_executeimmed(s_, u"create table t(a integer, n varchar(20), big bigint)", t);
  rtdb_executeimmed(s_, u"insert into t values (1, 'one', 10000000000)", t);
  rtdb_executeimmed(s_, u"insert into t values (2, 'two', null)", t);
  rtdb_executeimmed(s_, u"insert into t values (3, 'three', 3)", t);
  FakeTrans* sa = trans();
  FakeTrans* da = description_area();
  // The statement is prepared into sa, with t as its transaction. The later calls are given sa
  // without t, yet their outcome still lands in the status fields of t.
  rtdb_prepare(s_, sa, u"select a, n, big from t where a > ? order by a", t);
  rtdb_describe(s_, sa, da);
  EXPECT_EQ(t->sqlcode(), 0) << t->error();
  // Describing fills in both directions: one input for the question mark, and three outputs for a,
  // n and big.
  EXPECT_EQ(da->longs[1], 1);
  EXPECT_EQ(da->longs[17], 3);
  // A long, a string, and a big integer stored as a decimal.
  EXPECT_EQ(items(da, 18), (std::vector<std::uint16_t>{2, 6, 5}));
  // The input: an integer 1.
  *ot_array_index(s_, reinterpret_cast<void*>(da->nodes[2].value), 0) = {1, 0x0500, 0x4053};
  *ot_array_index(s_, reinterpret_cast<void*>(da->nodes[3].value), 0) = {1, 0x0500, OT_INTEGER};
  const std::uint32_t cursor = add({.name = u"dc", .dynamic = true, .identity = 9});
  const std::uint32_t fetch = add({});
  // The input value 1 is taken from the description area, so a > 1 leaves rows 2 and 3. The same
  // area then receives the output of each fetch.
  rtdb_opendynwithdesc(s_, fetch, sa, record(cursor), da);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  std::vector<std::int32_t> as;
  std::vector<std::u16string> ns;
  std::vector<std::u16string> bigs;
  for (int i = 0; i < 5; ++i) {
    rtdb_fetchwithdesc(s_, fetch, sa, record(cursor), da);
    if (t->sqlcode() != 0) break;
    EXPECT_EQ(da->longs[17], 3);
    // Output values lie in a separate array for each kind, indexed by column: the number of column
    // 0 in node 20, the text of column 1 in node 24, the decimal of column 2 in node 23.
    as.push_back(static_cast<std::int32_t>(ot_array_index(s_, reinterpret_cast<void*>(da->nodes[20].value), 0)->value));
    const auto* n = static_cast<const char16_t*>(
        ot_get_valptr(s_, ot_array_index(s_, reinterpret_cast<void*>(da->nodes[24].value), 1)));
    ns.push_back(n ? n : u"null");
    const OT_DATA_NODE* big = ot_array_index(s_, reinterpret_cast<void*>(da->nodes[23].value), 2);
    char16_t text[SHDEC_TEXT_SIZE]{};
    if (!ot_is_null(big)) shDecToAscii(text, ot_get_dec_value(s_, big));
    bigs.push_back(ot_is_null(big) ? u"null" : text);
  }
  EXPECT_EQ(t->sqlcode(), 100);
  EXPECT_EQ(as, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(ns, (std::vector<std::u16string>{u"two", u"three"}));
  EXPECT_EQ(bigs, (std::vector<std::u16string>{u"null", u"3"}));
  // The word at offset 44 of the cursor's record holds the number of result columns, here 3; the
  // test of compiled cursors reads 2 from the same place.
  EXPECT_EQ(static_cast<std::uint16_t>(*reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(record(cursor)) + 44)), 3);
  rtdb_close(s_, sa, record(cursor));
  EXPECT_EQ(t->sqlcode(), 0);

  // A dynamic cursor over an insert has no result columns to fetch into an area.
  rtdb_prepare(s_, sa, u"insert into t values (4, 'four', 4)", t);
  // Opening runs the insert and succeeds; it is the fetch into an area that fails, and the cursor
  // still has to be closed afterwards.
  rtdb_opendyn(s_, fetch, 0, nullptr, sa, record(cursor));
  ASSERT_EQ(t->sqlcode(), 0);
  rtdb_fetchwithdesc(s_, fetch, sa, record(cursor), da);
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Open <cursor> or execute <procedure> must reference DESCRIPTOR");
  rtdb_close(s_, sa, record(cursor));
  // Inputs that do not match the placeholders: nothing is opened.
  rtdb_prepare(s_, sa, u"select a from t where a > ?", t);
  // The statement has one question mark and no value is passed. The mismatch is found before a
  // cursor is entered, so the list stays null and there is nothing to close.
  rtdb_opendyn(s_, fetch, 0, nullptr, sa, record(cursor));
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT),
            u"Mismatch between prepared number of substitution variables and execute parameters");
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0)->cursors, nullptr);
  rtdb_stop(s_, t);
}

TEST_F(SqliteTest, CompiledCursorsFetchIntoCharacterArraysAndCountTheirColumns) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  rtdb_executeimmed(s_, u"create table t(a integer, n varchar(20))", t);
  const std::uint32_t insert = add({.text = u"insert into t values (:a, :n)"});
  for (const auto& [a, n] : std::vector<std::pair<std::uint32_t, const char16_t*>>{{1, u"abcdef"}, {2, nullptr}}) {
    // The node points at the literal itself, so there is nothing to free after the insert. The
    // style word differs for the null text.
    const OT_DATA_NODE in[] = {{a, 0x1D00, OT_LONG},
                               {ot_word(n), static_cast<std::uint16_t>(n ? 0x0D00 : 0x0D01), OT_STRING}};
    rtdb_insert(s_, insert, 2, in, t);
    ASSERT_EQ(t->sqlcode(), 0) << t->error();
  }
  // Column n is selected twice so that one text reaches both kinds of array in a single fetch.
  const std::uint32_t cursor = add({.text = u"select n, n from t where a >= :a order by a", .name = u"c", .identity = 5});
  const std::uint32_t fetch = add({.into = {2, 2}});
  const OT_DATA_NODE from{1, 0x1D00, OT_LONG};
  rtdb_open(s_, 1, &from, t, record(cursor));
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(*reinterpret_cast<std::uint16_t*>(static_cast<std::uint8_t*>(record(cursor)) + 44), 2);
  // A bounded array of four characters and an unbounded one.
  const std::int32_t bounds[] = {1, 4};
  OT_DATA_NODE bounded{}, unbounded{};
  // Filled with other letters beforehand, so that an element the fetch did not write would show in
  // the result.
  ot_create_bounded_chararray_from_string(s_, u"wxyz", bounds, &bounded);
  ot_create_chararray_from_string(s_, u"", &unbounded);
  // Spells an array out as text with a dash for each null element, which makes a null element
  // visible and the number of elements countable.
  auto chars = [&](const OT_DATA_NODE& r) {
    std::u16string out;
    void* a = reinterpret_cast<void*>(r.value);
    for (std::uint32_t i = 0; i < ot_array_num_items(s_, a); ++i) {
      const OT_DATA_NODE* item = ot_array_index(s_, a, i);
      out += ot_is_null(item) ? u'-' : static_cast<char16_t>(item->value);
    }
    return out;
  };
  // The reference packets are built anew for each row because the fetch takes them over; using one
  // again would hand in a packet the caller no longer owns.
  auto fetch_row = [&] {
    OT_DATA_NODE into[2];
    OB_REFPKT* p0 = ot_build_simple_refpak(s_, &bounded, OB_NO_GROUP);
    OB_REFPKT* p1 = ot_build_simple_refpak(s_, &unbounded, OB_NO_GROUP);
    into[0] = {ot_word(p0), static_cast<std::uint16_t>(OT_STYLE_REFPKT | static_cast<std::uint16_t>(OT_STORE_POINTER)),
               OT_CHARACTER};
    into[1] = {ot_word(p1), static_cast<std::uint16_t>(OT_STYLE_REFPKT | static_cast<std::uint16_t>(OT_STORE_POINTER)),
               OT_CHARACTER};
    rtdb_fetch(s_, fetch, 2, into, t, record(cursor));  // the packets are the statement's
  };
  fetch_row();
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  // The six letters are cut to the four elements of the bounded array, and the statement still
  // reports 0; the unbounded array grows to hold them.
  EXPECT_EQ(chars(bounded), u"abcd");
  EXPECT_EQ(chars(unbounded), u"abcdef");
  fetch_row();
  EXPECT_EQ(t->sqlcode(), 0);
  // A null text leaves the bounded array its four elements, each of them null, while the unbounded
  // array ends up with none.
  EXPECT_EQ(chars(bounded), u"----");
  EXPECT_EQ(chars(unbounded), u"");
  fetch_row();
  EXPECT_EQ(t->sqlcode(), 100);
  rtdb_close(s_, t, record(cursor));
  ot_free_out_node(s_, &bounded);
  ot_free_out_node(s_, &unbounded);
  rtdb_stop(s_, t);
}

// Every fetch writes its whole outcome: before each one the transaction's
// fields hold other values, and each row, the end of the rows, a failing
// fetch and a column mismatch leave the code, the driver's code, the row
// count and the text of their own.
TEST_F(SqliteTest, EachFetchReportsItsRowTheEndOrItsFailureInEveryStatusField) {
  FakeTrans* t = odbc(true);
  rtdb_start(s_, t);
  ASSERT_EQ(t->sqlcode(), 0);
  exec(t, "create table t(k integer, a integer)");
  exec(t, "insert into t values (1, 7), (2, -8)");
  struct Outcome {
    std::int32_t sqlcode, sqldbcode, sqlnrows;
    bool emptyText;
    std::int32_t value;
    bool operator==(const Outcome&) const = default;
  };
  OT_DATA_NODE a{0, 0x1D01, OT_LONG}, b{0, 0x1D01, OT_LONG};
  const RTDB_INTO one[] = {{&a, false}}, two[] = {{&a, false}, {&b, false}};
  // Fills the status fields and the target with values that no outcome here has, so that a field
  // the fetch leaves alone is noticed; a 99 in the result means that the target was not assigned.
  auto fetch = [&](const RTDB_INTO* into, std::uint32_t count) {
    t->longs[RTDB_F_SQLCODE] = t->longs[RTDB_F_SQLDBCODE] = t->longs[RTDB_F_SQLNROWS] = 55;
    t->texts[RTDB_F_SQLERRTEXT] = u"<before>";
    a.value = 99;
    rtdb_fetch_text(s_, t, u"c", 1, 0, into, count);
    return Outcome{t->sqlcode(), t->sqldbcode(), t->sqlnrows(), t->text(RTDB_F_SQLERRTEXT).empty(),
                   static_cast<std::int32_t>(a.value)};
  };
  rtdb_open_text(s_, t, u"c", 1, u"select a from t order by k");
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  // Two rows, then the end twice; the driver counts no rows for a query.
  const std::vector<Outcome> loop = {{0, 0, 0, true, 7}, {0, 0, 0, true, -8}, {100, 1, 0, true, 99}, {100, 1, 0, true, 99}};
  for (std::size_t i = 0; i < loop.size(); ++i) EXPECT_EQ(fetch(one, 1), loop[i]) << i;
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, 999), 0);
  rtdb_close_text(s_, t, u"c", 1);

  // Two targets for one column: the run time's mismatch, nothing assigned.
  rtdb_open_text(s_, t, u"c", 1, u"select a from t order by k");
  EXPECT_EQ(fetch(two, 2), (Outcome{-1, 0, 0, false, 99}));
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Mismatch between retrieve columns and fetch columns");
  // The refused fetch did not use up a row: the next one with the right number of targets still
  // delivers the first, 7.
  EXPECT_EQ(fetch(one, 1), (Outcome{0, 0, 0, true, 7}));
  // A statement run on the transaction leaves the cursor's rows alone (the
  // cursor has a statement of its own on the connection).
  rtdb_executeimmed(s_, u"update t set a = a where k = 1", t);
  ASSERT_EQ(t->sqlcode(), 0) << t->error();
  EXPECT_EQ(t->sqlnrows(), 1);
  EXPECT_EQ(fetch(one, 1), (Outcome{0, 0, 0, true, -8}));
  // The cursor's statement closed behind the interface: the next fetch
  // fails in the driver and reports its code and text.
  bool found = false;
  // Finds the request block that the cursor has for itself, by name and identity, so that the
  // driver's statement under it can be reached.
  KvDbRequest* own = kvvm::sql::cursor_block(rtdb_find_trans_entry(s_, t, 0), u"c", 1, &found);
  ASSERT_TRUE(found);
  void* statement = nullptr;
  DBI_DBHandle(own, KVDB_HANDLE_STATEMENT, &statement);
  ASSERT_NE(statement, nullptr);
  // SQL_CLOSE ends the driver's cursor but keeps the statement handle, so the run time still has
  // its cursor listed as open and passes the fetch on to the driver, which answers with HY010, a
  // call out of sequence.
  SQLFreeStmt(static_cast<SQLHSTMT>(statement), SQL_CLOSE);
  EXPECT_EQ(fetch(one, 1), (Outcome{-1, 999, 0, false, 99}));
  EXPECT_NE(t->error().find("HY010"), std::string::npos) << t->error();
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, 999), 1);
  // After the failed fetch the cursor is still listed as open and has to be closed like any other.
  rtdb_close_text(s_, t, u"c", 1);
  rtdb_stop(s_, t);
}

}  // namespace
}  // namespace rtdbtest
