// Transactions and the transaction pool over the scripted interface library.
#include <atomic>
#include <thread>

#include "vm/interp/rtenvir.h"
#include "vm/sql/rtdb_scripted_router.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/sql/rtdbhost.h"

namespace rtdbtest {
namespace {

using Codes = std::vector<std::int32_t>;

// The pool is asked before the login even though no pool is set here, and the start of a
// transaction comes last, after the user data is filled in. With autocommit on, the list stops at
// four requests.
TEST_F(SqlTest, ConnectLogsInConnectsAndStartsATransactionOnlyWithoutAutocommit) {
  for (bool autocommit : {false, true}) {
    FakeTrans* t = trans();
    t->autocommit = autocommit;
    // A stale 55 goes in first, so the 0 read after the connect shows that the connect itself
    // wrote the field.
    t->longs[RTDB_F_SQLCODE] = 55;
    rtdb_start(s_, t);
    Codes want = {KVDB_REQ_POOL_ASK, KVDB_REQ_LOGIN, KVDB_REQ_CONNECT, KVDB_REQ_FILL_USER};
    if (!autocommit) want.push_back(KVDB_REQ_START_TRAN);
    EXPECT_EQ(codes(), want) << autocommit;
    EXPECT_EQ(t->sqlcode(), 0);
    EXPECT_EQ(t->text(RTDB_F_SQLRETURNDATA), u"");
    RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->request->session, s_);
    EXPECT_EQ(e->request->eventHook, &rtdb_trans_event_callback);
    // The lookup also works backwards, from a request block to the object that owns it, and both
    // directions must agree while the entry lives.
    EXPECT_EQ(rtdb_transaction_reverse_resolve(s_, e->request), t);
    rtdb_stop(s_, t);
    // Reading codes() also empties the record. Dropping the requests of the disconnect here keeps
    // them out of the next pass's comparison.
    codes();
  }
}

TEST_F(SqlTest, ConnectedTwiceAndUnconnectedStatementsReportWithoutTouchingTheConnection) {
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  codes();
  rtdb_start(s_, t);
  // The second connect is turned down before any request goes out, and the entry of the first
  // stays in place. The outcome is sqlcode -1 with a database code of 0, because the database was
  // never asked.
  EXPECT_EQ(codes(), Codes{});
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(t->sqldbcode(), 0);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Transaction already connected");
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -4), 1);
  EXPECT_NE(rtdb_find_trans_entry(s_, t, 0), nullptr);

  FakeTrans* u = trans();
  for (auto statement : {rtdb_commit, rtdb_rollback, rtdb_stop}) {
    // Clearing the fields before each statement keeps the -1 of one statement from passing as the
    // result of the next.
    u->longs.clear();
    statement(s_, u);
    EXPECT_EQ(u->sqlcode(), -1);
    EXPECT_EQ(u->sqlnrows(), 0);
    EXPECT_EQ(u->text(RTDB_F_SQLERRTEXT), u"Transaction not connected");
  }
  // One event per statement, each with -1. The repeated connect above posted -4, so it doesn't
  // count here.
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -1), 3);
  EXPECT_EQ(codes(), Codes{});
  // A null object raises.
  rtdb_start(s_, nullptr);
  rtdb_commit(s_, nullptr);
  // Two calls on null give two errors, raised on the session and not written to a transaction's
  // fields, since there is no object to hold them.
  EXPECT_EQ(fake().errors, (std::vector<std::int32_t>{RTDB_MSG_NULL_OBJECT, RTDB_MSG_NULL_OBJECT}));
}

TEST_F(SqlTest, RefusedLogInLeavesTheObjectUnconnectedWithTheInterfacesOutcome) {
  // The script refuses the request code held in failCodes[0] and reports failStatus for it. The
  // login has already worked when the connect is refused, so it must be undone with a disconnect
  // and a terminate; the user data and the transaction start are never reached.
  kvscr_script.failCodes[0] = KVDB_REQ_CONNECT;
  kvscr_script.failStatus = 1017;
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_POOL_ASK, KVDB_REQ_LOGIN, KVDB_REQ_CONNECT, KVDB_REQ_DISCONNECT,
                            KVDB_REQ_TERMINATE}));
  EXPECT_EQ(t->sqlcode(), -1);
  // The interface's own status goes to the database code and to the event, while sqlcode only says
  // -1.
  EXPECT_EQ(t->sqldbcode(), 1017);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"refused");
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, 1017), 1);
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr);
}

TEST_F(SqlTest, CommitAndRollbackRestartATransactionOnlyWithoutAutocommit) {
  // The scripted answer to the rows request is what must turn up in sqlnrows, which shows that the
  // count is fetched after the commit or rollback.
  kvscr_script.answers[KVDB_REQ_ROWS] = 7;
  for (bool autocommit : {false, true}) {
    for (bool commit : {true, false}) {
      FakeTrans* t = trans();
      t->autocommit = autocommit;
      rtdb_start(s_, t);
      codes();
      (commit ? rtdb_commit : rtdb_rollback)(s_, t);
      // Commit and rollback are sent even with autocommit on; only the restart depends on it. For
      // example, a commit without autocommit sends commit, rows, start, and with autocommit just
      // commit, rows.
      Codes want = {commit ? KVDB_REQ_COMMIT : KVDB_REQ_ROLLBACK, KVDB_REQ_ROWS};
      if (!autocommit) want.push_back(KVDB_REQ_START_TRAN);
      EXPECT_EQ(codes(), want) << autocommit << commit;
      EXPECT_EQ(t->sqlnrows(), 7);
      rtdb_stop(s_, t);
    }
  }
}

TEST_F(SqlTest, DisconnectCommitsOrRollsBackByTheConnectionParameterAndTellsTheWindowLayer) {
  struct Case {
    const char16_t* dbparm;
    std::int32_t work;
  } cases[] = {{u"", KVDB_REQ_COMMIT}, {u"CommitOnDisconnect='No'", KVDB_REQ_ROLLBACK}};
  for (const Case& c : cases) {
    FakeTrans* t = trans(u"u1", c.dbparm);
    rtdb_start(s_, t);
    // The block's address is taken as a number before the disconnect, because the entry that leads
    // to it is gone afterwards. It is only compared, never followed.
    const auto block = reinterpret_cast<std::intptr_t>(rtdb_find_trans_entry(s_, t, 0)->request);
    codes();
    fake().broadcasts.clear();
    rtdb_stop(s_, t);
    // Unlike a plain commit, a disconnect asks for no row count and starts no new transaction
    // after the work ends.
    EXPECT_EQ(codes(), (Codes{c.work, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
    // Each window class is told once, row pane first, with the block's address as the value that
    // identifies the connection.
    EXPECT_EQ(fake().broadcasts, (std::vector<std::pair<std::uint32_t, std::intptr_t>>{
                                     {RTDB_CLASS_ROWPANE, block}, {RTDB_CLASS_DATASTORE, block}}));
    EXPECT_EQ(t->sqlcode(), 0);
    EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr);
  }
}

TEST_F(SqlTest, DisconnectReportsAFailedCommit) {
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  codes();
  kvscr_script.failCodes[0] = KVDB_REQ_COMMIT;
  rtdb_stop(s_, t);
  // After the refused commit the connection is asked whether it is still usable, and is then
  // closed all the same. The commit's error must survive the disconnect that follows it, and the
  // entry goes even though the statement reports failure.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_COMMIT, KVDB_REQ_CONN_USABLE, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
  EXPECT_EQ(t->sqlcode(), -1);
  EXPECT_EQ(t->sqldbcode(), KVDB_ERROR);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"refused");
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr);
}

TEST_F(SqlTest, AutocommitChangeStartsOrCommits) {
  FakeTrans* t = trans();
  t->autocommit = true;
  rtdb_start(s_, t);
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
  codes();
  // Setting the value already held sends nothing. Going from 1 to 0 opens a transaction, and going
  // from 0 to 1 commits the one that is open.
  rtdb_reset_autocommit(s_, e, 1);
  EXPECT_EQ(codes(), Codes{});
  rtdb_reset_autocommit(s_, e, 0);
  EXPECT_EQ(codes(), Codes{KVDB_REQ_START_TRAN});
  rtdb_reset_autocommit(s_, e, 1);
  EXPECT_EQ(codes(), Codes{KVDB_REQ_COMMIT});
  EXPECT_EQ(e->autocommit, 1);
}

TEST_F(SqlTest, DestroyingAConnectedObjectWhileRunningDisconnectsIt) {
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  codes();
  // The destroy function takes its object from the session's current instance, so it must be set
  // before the calls and cleared after them.
  s_->currentInstance = t;
  // While the session isn't running, destroying the object leaves its connection and entry alone.
  fake().running = false;
  fnDestroyTrans(s_, 0);
  EXPECT_NE(rtdb_find_trans_entry(s_, t, 0), nullptr);
  fake().running = true;
  fnDestroyTrans(s_, 0);
  s_->currentInstance = nullptr;
  // The record wasn't emptied between the two calls, so a single commit, disconnect and terminate
  // shows that the first call sent nothing.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_COMMIT, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr);
}

TEST_F(SqlTest, EndOfRunEndsTheWorkAndDisconnectsOwnBlocksOnly) {
  // Rollback for this object and the default commit for the other make their requests
  // distinguishable in the one list compared below.
  FakeTrans* own = trans(u"u1", u"CommitOnDisconnect='No'");
  rtdb_start(s_, own);
  // A block the window layer made itself, bound to a second object.
  KvDbRequest* outside = nullptr;
  DBI_LogIn(storage_, u"SCRIPTED", u"", u"", u"", u"", 0, &outside);
  ASSERT_NE(outside, nullptr);
  FakeTrans* bound = trans();
  // The last argument, 1, marks the block as made elsewhere and ends up in the entry's external
  // flag.
  rtdb_set_transaction(s_, bound, outside, 1);
  EXPECT_EQ(rtdb_find_trans_entry(s_, bound, 0)->external, 1);
  codes();
  rtdb_close_trans_pool(s_);
  // The first three requests belong to the run time's own block. The single commit at the end is
  // for the outside block: its work is ended, but no disconnect or terminate follows.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_ROLLBACK, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE, KVDB_REQ_COMMIT}));
  EXPECT_EQ(outside->disconnectReason, 0);
  EXPECT_EQ(kvvm::sql::entries(s_, false), nullptr);
  // The block was logged in by the test, so the test has to disconnect it.
  DBI_Disconnect(outside);
}

// A transaction that lets go of the block its CONNECT made, given back (null)
// or bound to a block made elsewhere, ends that connection as DISCONNECT does;
// the same block bound again stays the run time's own.
TEST_F(SqlTest, ATransactionLettingGoOfItsOwnBlockEndsItsConnection) {
  // The cursor has one column, with a buffer of its own.
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 1;
  // The hook receives the request block and writes through input1, which for this request holds
  // the address of a column record. Other requests pass through unchanged.
  kvscr_script.hook = [](KvDbRequest* b) {
    if (b->opCode == KVDB_REQ_SELECT_INFO) reinterpret_cast<RTDB_COLUMN_BUF*>(b->input1)->length = 10;
  };
  struct Case {
    const char16_t* dbparm;
    std::int32_t work;
  } cases[] = {{u"", KVDB_REQ_COMMIT}, {u"CommitOnDisconnect='No'", KVDB_REQ_ROLLBACK}};
  for (const Case& c : cases) {
    for (const bool rebound : {false, true}) {
      const std::string at = std::string(c.work == KVDB_REQ_COMMIT ? "commit" : "rollback") +
                             (rebound ? ", rebound" : ", unbound");
      FakeTrans* t = trans(u"u1", c.dbparm);
      rtdb_start(s_, t);
      KvDbRequest* own = rtdb_find_trans_entry(s_, t, 0)->request;
      rtdb_open_text(s_, t, u"c1", 1, u"select a from t");
      ASSERT_EQ(t->sqlcode(), 0) << at;
      KvDbRequest* outside = nullptr;
      DBI_LogIn(storage_, u"SCRIPTED", u"", u"", u"", u"", 0, &outside);
      ASSERT_NE(outside, nullptr);
      codes();
      // Binding the transaction's own block again with 0 must be a no-op: no requests, external
      // still 0, and the open cursor kept.
      rtdb_set_transaction(s_, t, own, 0);
      EXPECT_EQ(codes(), Codes{}) << at;
      ASSERT_NE(rtdb_find_trans_entry(s_, t, 0), nullptr) << at;
      EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0)->external, 0) << at;
      EXPECT_NE(rtdb_find_trans_entry(s_, t, 0)->cursors, nullptr) << at;

      fake().broadcasts.clear();
      // The address is kept as a number, since the broadcasts are compared after the block's
      // connection has ended.
      const auto ownId = reinterpret_cast<std::intptr_t>(own);
      rtdb_set_transaction(s_, t, rebound ? outside : nullptr, 1);
      // The work is ended first, then the open cursor is cancelled, and only then is the
      // connection closed. Without the cursor it would be the same three requests as a plain
      // disconnect.
      EXPECT_EQ(codes(), (Codes{c.work, KVDB_REQ_CANCEL, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE})) << at;
      EXPECT_EQ(fake().broadcasts, (std::vector<std::pair<std::uint32_t, std::intptr_t>>{
                                       {RTDB_CLASS_ROWPANE, ownId}, {RTDB_CLASS_DATASTORE, ownId}}))
          << at;
      EXPECT_EQ(t->sqlcode(), 0) << at;
      RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
      if (rebound) {
        ASSERT_NE(e, nullptr) << at;
        EXPECT_EQ(e->request, outside) << at;
        EXPECT_EQ(e->external, 1) << at;
        // Cursors opened on the old block don't move over to the new one.
        EXPECT_EQ(e->cursors, nullptr) << at;
        // The block made elsewhere is never disconnected here.
        rtdb_set_transaction(s_, t, nullptr, 1);
        EXPECT_EQ(codes(), Codes{}) << at;
        EXPECT_EQ(outside->disconnectReason, 0) << at;
      } else {
        EXPECT_EQ(e, nullptr) << at;
      }
      EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr) << at;
      DBI_Disconnect(outside);
      codes();
    }
  }
  kvscr_script.hook = nullptr;
}

// A transaction that lets go of a block made elsewhere, given back (null) or
// bound to another, closes its cursors: a cursor's own block is cancelled and
// disconnected, and the block that goes back is sent nothing.
std::vector<std::pair<KvDbRequest*, std::int32_t>> g_sent;
TEST_F(SqlTest, ATransactionLettingGoOfAnOutsideBlockClosesItsCursorsAndLeavesTheBlockAlone) {
  // Each cursor has one column, with a buffer of its own.
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 1;
  kvscr_script.hook = [](KvDbRequest* b) {
    if (b->opCode == KVDB_REQ_SELECT_INFO) reinterpret_cast<RTDB_COLUMN_BUF*>(b->input1)->length = 10;
    // The block is recorded beside the code, because codes() alone can't tell which connection a
    // request went to. The list sits at namespace scope so that this lambda can reach it without a
    // capture.
    g_sent.emplace_back(b, b->opCode);
  };
  for (const bool separate : {false, true}) {
    for (const bool rebound : {false, true}) {
      const std::string at = std::string(separate ? "own blocks" : "shared block") + (rebound ? ", rebound" : "");
      // This answer decides whether a cursor gets a block of its own (1) or shares the
      // transaction's block (0).
      kvscr_script.answers[KVDB_REQ_CURSOR_SEPARATE] = separate ? 1 : 0;
      KvDbRequest* outside = nullptr;
      KvDbRequest* other = nullptr;
      DBI_LogIn(storage_, u"SCRIPTED", u"", u"", u"", u"", 0, &outside);
      DBI_LogIn(storage_, u"SCRIPTED", u"", u"", u"", u"", 0, &other);
      ASSERT_NE(outside, nullptr);
      ASSERT_NE(other, nullptr);
      FakeTrans* t = trans();
      rtdb_set_transaction(s_, t, outside, 1);
      rtdb_open_text(s_, t, u"c1", 1, u"select a from t");
      rtdb_open_text(s_, t, u"c2", 2, u"select b from t");
      ASSERT_EQ(t->sqlcode(), 0) << at;
      // Bound again to the same block, as each form of a run binds it: the
      // cursors stay.
      rtdb_set_transaction(s_, t, outside, 1);
      ASSERT_NE(rtdb_find_trans_entry(s_, t, 0)->cursors, nullptr) << at;
      // Opening the cursors has already recorded requests, some of which may be for the outside
      // block. They must go, or the check that it is sent nothing would count them.
      g_sent.clear();
      codes();
      rtdb_set_transaction(s_, t, rebound ? other : nullptr, 1);
      for (const auto& [block, code] : g_sent) EXPECT_NE(block, outside) << at << ": request " << code;
      // Two cursors with their own blocks give twice three requests. With a shared block there are
      // none, not even a cancel, unlike a cursor on a block the run time owns.
      const Codes closes = separate ? Codes{KVDB_REQ_CANCEL, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE,
                                            KVDB_REQ_CANCEL, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}
                                    : Codes{};
      EXPECT_EQ(codes(), closes) << at;
      if (rebound) {
        RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
        ASSERT_NE(e, nullptr) << at;
        EXPECT_EQ(e->request, other) << at;
        EXPECT_EQ(e->cursors, nullptr) << at;
        rtdb_set_transaction(s_, t, nullptr, 1);
      }
      EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr) << at;
      DBI_Disconnect(outside);
      DBI_Disconnect(other);
      codes();
    }
  }
  // The hook would otherwise keep adding to the list on later requests.
  kvscr_script.hook = nullptr;
}

// Each statement finds its session's list of connected transactions; a list
// dropped (its last transaction disconnected), here or by another session on
// another thread, is never found again, and a new connect makes a new one.
TEST_F(SqlTest, ASessionsTransactionsAreFoundAsTheyAreWhileListsComeAndGo) {
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  ASSERT_NE(rtdb_find_trans_entry(s_, t, 0), nullptr);
  ob_this* other = child();
  FakeTrans* u = trans();
  // The thread is joined at once, so the two sessions don't overlap. What matters is that a list
  // is made and dropped on another thread between two lookups of this session's list.
  std::thread([&] {
    rtdb_start(other, u);
    EXPECT_NE(rtdb_find_trans_entry(other, u, 0), nullptr);
    rtdb_stop(other, u);
    EXPECT_EQ(kvvm::sql::entries(other, false), nullptr);
  }).join();
  EXPECT_EQ(kvvm::sql::entries(other, false), nullptr);
  RTDB_TRANS_ENTRY* e = rtdb_find_trans_entry(s_, t, 0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->transaction, t);
  rtdb_stop(s_, t);
  // The session's last transaction has gone, and the list goes with it instead of staying behind
  // empty.
  EXPECT_EQ(kvvm::sql::entries(s_, false), nullptr);
  EXPECT_EQ(rtdb_find_trans_entry(s_, t, 0), nullptr);
  codes();
  rtdb_commit(s_, t);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"Transaction not connected");
  EXPECT_EQ(codes(), Codes{});
  rtdb_start(s_, t);
  ASSERT_NE(rtdb_find_trans_entry(s_, t, 0), nullptr);
  codes();
  rtdb_commit(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);
  // The new list serves statements in full again, including the start of the next transaction.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_COMMIT, KVDB_REQ_ROWS, KVDB_REQ_START_TRAN}));
  rtdb_stop(s_, t);
}

// A statement that worked leaves the message of 25011, the empty text,
// which the outcome of a worked statement writes without looking it up.
TEST_F(SqlTest, AWorkedStatementLeavesTheEmptyMessageOfItsTable) {
  // The null check comes first and stops the test, because building a string from a null pointer
  // is undefined.
  ASSERT_NE(kvvm::rt::message_text(RTDB_MSG_EMPTY), nullptr);
  EXPECT_EQ(std::u16string(kvvm::rt::message_text(RTDB_MSG_EMPTY)), u"");
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  t->texts[RTDB_F_SQLERRTEXT] = u"left by a script";
  // Leftovers in the fields show that a statement that works overwrites old values and doesn't
  // rely on finding them clean.
  t->longs[RTDB_F_SQLCODE] = t->longs[RTDB_F_SQLDBCODE] = t->longs[RTDB_F_SQLNROWS] = 55;
  rtdb_commit(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);
  EXPECT_EQ(t->sqldbcode(), 0);
  EXPECT_EQ(t->text(RTDB_F_SQLERRTEXT), u"");
  rtdb_stop(s_, t);
}

// ---- The transaction pool ----

TEST_F(SqlTest, SetTransPoolChecksItsArgumentsAndSession) {
  // The arguments are minimum, maximum and wait. A minimum of 2 over a maximum of 1 is refused,
  // and so is a minimum of 0.
  EXPECT_EQ(set_pool(s_, 2, 1, 5), -1);
  EXPECT_EQ(set_pool(s_, 0, 1, 5), -1);
  // Only the root session may set the pool; a child is refused even with good arguments.
  EXPECT_EQ(set_pool(child(), 1, 2, 5), -1);
  FakeTrans* t = trans();
  rtdb_start(s_, t);
  // The same arguments are refused while a transaction is connected and accepted once it has
  // disconnected.
  EXPECT_EQ(set_pool(s_, 1, 2, 5), -1);
  rtdb_stop(s_, t);
  EXPECT_EQ(set_pool(s_, 1, 2, 5), 1);
  EXPECT_TRUE(kvvm::sql::pool_live(s_));
  rtdb_close_trans_pool(s_);
  EXPECT_FALSE(kvvm::sql::pool_live(s_));
}

TEST_F(SqlTest, PoolReusesAnIdleConnectionOnlyForTheSameCredentials) {
  ASSERT_EQ(set_pool(s_, 2, 3, 0), 1);
  FakeTrans* a = trans(u"u1");
  rtdb_start(s_, a);
  codes();
  rtdb_stop(s_, a);
  // With a pool, the disconnect still ends the work but hands the connection back in place of
  // closing it.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_COMMIT, KVDB_REQ_POOL_RETURN}));
  FakeTrans* b = trans(u"u1");
  // Autocommit keeps the transaction start out of the list, leaving only the request that wakes
  // the idle connection: no login and no connect.
  b->autocommit = true;
  rtdb_start(s_, b);
  EXPECT_EQ(codes(), Codes{KVDB_REQ_POOL_REACTIVATE});
  EXPECT_EQ(kvscr_script.logins, 1);
  // Another user id, or a user id the first left unset, is another connection.
  for (const char16_t* user : {u"U1x", u""}) {
    FakeTrans* c = trans(user);
    c->autocommit = true;
    rtdb_start(s_, c);
    EXPECT_EQ(c->sqlcode(), 0);
    rtdb_stop(s_, c);
  }
  // One login for u1 and one for each user in the loop. The reuse by the second object added none.
  EXPECT_EQ(kvscr_script.logins, 3);
  // Texts compare ignoring case.
  rtdb_stop(s_, b);
  FakeTrans* d = trans(u"U1");
  d->autocommit = true;
  codes();
  rtdb_start(s_, d);
  EXPECT_EQ(codes(), Codes{KVDB_REQ_POOL_REACTIVATE});
}

TEST_F(SqlTest, PoolReleaseClosesConnectionsBeyondTheMinimum) {
  ASSERT_EQ(set_pool(s_, 1, 2, 0), 1);
  FakeTrans* a = trans(u"u1");
  FakeTrans* b = trans(u"u2");
  a->autocommit = b->autocommit = true;
  rtdb_start(s_, a);
  rtdb_start(s_, b);
  codes();
  // Two connections over a minimum of one: the first given back is closed, the last is kept.
  rtdb_stop(s_, a);
  // The connection is given back first and closed after that, as 2 open is more than the minimum
  // of 1. For the second one, 1 is not more than 1, so it stays idle.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_COMMIT, KVDB_REQ_POOL_RETURN, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
  rtdb_stop(s_, b);
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_COMMIT, KVDB_REQ_POOL_RETURN}));
  // The end of the run closes the pool's last connection.
  rtdb_close_trans_pool(s_);
  // No commit here, since the work had already ended when the connection was given back.
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
}

TEST_F(SqlTest, PoolWaitTimeOutFailsTheConnectCleanly) {
  // With a maximum of 1 and a wait of 0, the first connect takes the only slot and the second
  // fails without waiting.
  ASSERT_EQ(set_pool(s_, 1, 1, 0), 1);
  FakeTrans* a = trans(u"u1");
  rtdb_start(s_, a);
  codes();
  FakeTrans* b = trans(u"u2");
  rtdb_start(s_, b);
  // The failure comes before the interface is involved at all: not even the pool question is sent.
  EXPECT_EQ(codes(), Codes{});
  EXPECT_EQ(b->sqldbcode(), KVDB_ERROR);
  EXPECT_EQ(b->sqlcode(), -1);
  EXPECT_EQ(b->text(RTDB_F_SQLERRTEXT), u"");
  EXPECT_EQ(rtdb_find_trans_entry(s_, b, 0), nullptr);
  // A later statement: 25708 in the root session, 25718 below it.
  rtdb_commit(s_, b);
  EXPECT_EQ(b->text(RTDB_F_SQLERRTEXT), u"Transaction not connected");
  ob_this* c = child();
  FakeTrans* d = trans(u"u3");
  rtdb_start(c, d);
  EXPECT_EQ(d->sqldbcode(), KVDB_ERROR);
  rtdb_commit(c, d);
  EXPECT_EQ(d->text(RTDB_F_SQLERRTEXT), u"Transaction not connected. Transaction Pool limit exceeded");
  // One event for each of the two commits. The connects that found no slot posted none with this
  // code.
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -1), 2);
}

TEST_F(SqlTest, FailedPooledConnectsGiveTheirSlotBackAndLeaveThePool) {
  ASSERT_EQ(set_pool(s_, 1, 1, 0), 1);
  for (std::int32_t failing : {KVDB_REQ_LOGIN, KVDB_REQ_CONNECT}) {
    kvscr_script.failCodes[0] = failing;
    FakeTrans* a = trans();
    rtdb_start(s_, a);
    EXPECT_EQ(a->sqlcode(), -1) << failing;
    // The maximum is 1, so a single slot not given back would make the pool full.
    EXPECT_FALSE(kvvm::sql::pool_full(s_));
  }
  // A connection that fails to come back (342) is dropped from the pool.
  kvscr_script.failCodes[0] = 0;
  FakeTrans* a = trans();
  rtdb_start(s_, a);
  rtdb_stop(s_, a);
  // An idle connection still holds its slot, so the pool counts as full although nothing is in
  // use.
  EXPECT_TRUE(kvvm::sql::pool_full(s_));
  kvscr_script.failCodes[0] = KVDB_REQ_POOL_REACTIVATE;
  rtdb_start(s_, a);
  EXPECT_EQ(a->sqlcode(), -1);
  EXPECT_FALSE(kvvm::sql::pool_full(s_));
  // The slot is free again: the next connect logs in anew.
  kvscr_script.failCodes[0] = 0;
  rtdb_start(s_, a);
  EXPECT_EQ(a->sqlcode(), 0);
}

TEST_F(SqlTest, ASecondPoolClosesTheIdleConnectionsOfTheFirst) {
  ASSERT_EQ(set_pool(s_, 1, 2, 0), 1);
  FakeTrans* a = trans();
  rtdb_start(s_, a);
  rtdb_stop(s_, a);
  codes();
  // Unlike a connected transaction, an idle connection doesn't stop a new pool from being set; it
  // is closed and the new pool begins empty.
  ASSERT_EQ(set_pool(s_, 1, 2, 0), 1);
  EXPECT_EQ(codes(), (Codes{KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
  EXPECT_FALSE(kvvm::sql::pool_full(s_));
}

TEST_F(SqlTest, SessionsOnTwoThreadsShareThePool) {
  // One slot for two threads makes them take turns, so each needs a wait above 0 to get through.
  ASSERT_EQ(set_pool(s_, 1, 1, 5), 1);
  ob_this* sessions[2] = {child(), child()};
  std::atomic<int> failures{0};
  auto work = [&](ob_this* s) {
    FakeTrans* t = nullptr;
    {
      // Both threads use the same fake state, so making the object and reading its result are done
      // under its lock.
      std::lock_guard<std::recursive_mutex> hold(fake().lock);
      t = trans();
      t->autocommit = true;
    }
    for (int i = 0; i < 50; ++i) {
      rtdb_start(s, t);
      std::int32_t code;
      {
        // The lock covers only the read. Held across the connect, it could block the other thread
        // here before it reaches its disconnect, and so keep back the very connection this thread
        // waits for.
        std::lock_guard<std::recursive_mutex> hold(fake().lock);
        code = t->sqlcode();
      }
      if (code != 0) failures++;
      rtdb_stop(s, t);
    }
  };
  std::thread one(work, sessions[0]);
  std::thread two(work, sessions[1]);
  one.join();
  two.join();
  EXPECT_EQ(failures.load(), 0);
  // All 100 connects, 50 on each thread, use the same credentials and run over the one connection,
  // so there is only the first login.
  EXPECT_EQ(kvscr_script.logins, 1);
}

}  // namespace
}  // namespace rtdbtest
