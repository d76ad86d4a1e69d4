// The report's own connection over a recording interface router: connection
// failures and their reports, transactions, prepare-and-execute, and result
// descriptions from the definition.
#include "engine/data/retrieve/rpconnect.h"

#include <algorithm>
#include <string>
#include <vector>

#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/compile_fixture.h"

namespace {

// The router is a plain function that gets nothing but the request, so what it records and how it
// answers has to live in globals. SetUp resets them, since they outlast each test.
std::vector<std::int32_t> gCodes;
std::int32_t gFailCode = 0;  // the request that fails
std::intptr_t gOwnColumns = 0;

void Router(KvDbRequest* b) {
  gCodes.push_back(b->opCode);
  // The status is written on each request, so a failure set up for one request does not linger in
  // the block for the next.
  b->status = b->opCode == gFailCode ? KVDB_ERROR : 0;
  b->answer = b->opCode == 275 ? gOwnColumns : 0;
}

bool Sent(std::int32_t code) { return std::find(gCodes.begin(), gCodes.end(), code) != gCodes.end(); }

// Stands in for the report's owner. Because Handles accepts each code, rpNotifyOwner passes on
// whatever a top-level report sends, and codes shows the order of the notifications.
struct Owner : RPReportOwner {
  std::vector<std::int32_t> codes;
  std::vector<std::u16string> messages;
  std::int16_t errorAnswer = 0;
  void* attach = nullptr;  // attached in answer to 2341
  bool Handles(RPInstance*, std::int32_t) override { return true; }
  std::int16_t Notify(RPInstance* r, std::int32_t code, RPNotifyArgs* args) override {
    codes.push_back(code);
    if (code == RP_NOTIFY_CONNECT_VALUES && attach) r->dataTable->transaction = attach;
    if (code == RP_NOTIFY_DB_ERROR) {
      messages.push_back(args->message);
      // tblShowDbError reads this answer: 1 or 3 keeps the message box away, 2 or 3 keeps the
      // block's event hook from running, and 0 lets both happen.
      return errorAnswer;
    }
    return 0;
  }
};

class Connect : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    // The owner is one global pointer for the process. TearDown puts the previous one back, or
    // later tests would notify an object that is gone.
    previous = rpSetReportOwner(&owner);
    gCodes.clear();
    gFailCode = 0;
    gOwnColumns = 0;
    block.storage = kvstg_begin(0);
    block.router = Router;
    // This is the slot op_connect fills for an attached transaction, so the tbl calls can run on
    // the context without a report or a log-in.
    context[RP_CONNECT_TRANSACTION] = &block;
  }
  void TearDown() override {
    rpSetReportOwner(previous);
    kvstg_end(block.storage);
    CompileTest::TearDown();
  }
  Owner owner;
  RPReportOwner* previous = nullptr;
  KvDbRequest block{};
  void* context[RP_CONNECT_WORDS] = {};
};

constexpr char16_t kTable[] =
    u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=number name=b dbname=\"b\") "
    u"column=(type=decimal(2) name=c dbname=\"c\") column=(type=long name=d dbname=\"d\") retrieve=\"select a, b, c, d from t\")";

TEST_F(Connect, SourcesWithoutAConnectionAndMissingValues) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  void* words[RP_CONNECT_WORDS];
  // Neither kind of source connects to a database: the call gives null before the owner is asked
  // or a box is shown.
  for (std::uint8_t kind : {RP_SOURCE_NONE, RP_SOURCE_WEBSERVICE}) {
    c->dataTable->sourceKind = kind;
    EXPECT_EQ(tblConnect(c.r, words), nullptr);
  }
  EXPECT_TRUE(owner.codes.empty());
  EXPECT_TRUE(kvp::usr::message_box_log().empty());

  // Some values set, none attached in answer to 2341: message 81, titled.
  c->dataTable->sourceKind = RP_SOURCE_SQL;
  // The vendor alone is not enough to log in with, so tblConnect asks the owner for a transaction.
  // This owner attaches none, and a database error follows.
  c->dataTable->tableObject->connectValues.Set(RPConnectValues::Vendor, u"ODBC");
  EXPECT_EQ(tblConnect(c.r, words), nullptr);
  ASSERT_EQ(owner.codes, (std::vector<std::int32_t>{RP_NOTIFY_CONNECT_VALUES, RP_NOTIFY_DB_ERROR}));
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text,
            u"Database transaction information not available.\r\n\r\nCall SetTrans or SetTransObject function.");
  EXPECT_EQ(kvp::usr::message_box_log()[0].caption, u"Rowpane Error");
  EXPECT_EQ(c->dataTable->lastDbError, 0);
  EXPECT_EQ(c->dataTable->lastDbMessage, nullptr);

  // An owner that handles the database error suppresses the box; one that
  // attaches a transaction gets it as the context's transaction.
  owner.errorAnswer = 1;
  EXPECT_EQ(tblConnect(c.r, words), nullptr);
  // The log keeps growing over the test, so a count still at 1 means that the second failure added
  // no box.
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
  owner.attach = &block;
  // Success gives back the caller's own array, filled with the instance and the transaction. The
  // error answer is still 1 but plays no part, as no error is raised.
  ASSERT_EQ(tblConnect(c.r, words), words);
  EXPECT_EQ(words[RP_CONNECT_INSTANCE], c.r);
  EXPECT_EQ(words[RP_CONNECT_TRANSACTION], &block);
}

TEST_F(Connect, FailedLogInIsReportedAndCleared) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPConnectValues& v = c->dataTable->tableObject->connectValues;
  // With these six values and the vendor set, tblConnect tries its own log-in instead of asking
  // the owner. The count of 0 for the connect notification below checks that.
  for (auto which : {RPConnectValues::LogId, RPConnectValues::LogPass, RPConnectValues::Server,
                     RPConnectValues::Database, RPConnectValues::UserId, RPConnectValues::DbPass})
    v.Set(which, u"");
  v.Set(RPConnectValues::Vendor, u"NOSUCHVENDOR");
  void* words[RP_CONNECT_WORDS];
  EXPECT_EQ(tblConnect(c.r, words), nullptr);
  // The array starts uninitialized, so this also checks that a failed log-in clears the
  // transaction slot. op_execute tests that slot to decide whether it may go on.
  EXPECT_EQ(words[RP_CONNECT_TRANSACTION], nullptr);
  EXPECT_EQ(std::count(owner.codes.begin(), owner.codes.end(), RP_NOTIFY_CONNECT_VALUES), 0);
  ASSERT_EQ(owner.messages.size(), 1u);
  // rfind with position 0 can match at the start only, which makes this a test for the prefix.
  EXPECT_EQ(owner.messages[0].rfind(u"Cannot connect!\r\n\r\n", 0), 0u);
  // The prefix is 19 units long, 15 for the sentence and 4 for the two line ends, so a size above
  // 20 needs at least two units of further text.
  EXPECT_GT(owner.messages[0].size(), 20u);  // the interface's text follows
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, owner.messages[0]);
  EXPECT_EQ(c->dataTable->lastDbError, 0);
  EXPECT_EQ(c->dataTable->lastDbMessage, nullptr);
}

TEST_F(Connect, TransactionsAndStatements) {
  struct Case {
    std::int32_t (*call)(void**);
    std::int32_t code;
  } cases[] = {{tblStartTransaction, KVDB_REQ_START_TRAN}, {tblCommit, KVDB_REQ_COMMIT}, {tblRollback, KVDB_REQ_ROLLBACK}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.code);
    // The round before left its own request failing, so the failure is lifted before the success
    // is checked.
    gFailCode = 0;
    gCodes.clear();
    EXPECT_EQ(k.call(context), 1);
    EXPECT_TRUE(Sent(k.code));
    gFailCode = k.code;
    EXPECT_EQ(k.call(context), 0);
  }
  gFailCode = 0;
  gCodes.clear();
  EXPECT_EQ(tblExecuteSql(context, u"update t set a = 1"), 1);
  // The requests of a successful run are kept as the measure for the failed one below, which must
  // stop at the prepare and so send fewer.
  const std::vector<std::int32_t> ran = gCodes;
  EXPECT_TRUE(std::find(ran.begin(), ran.end(), KVDB_REQ_PREPARE) != ran.end());
  // A text that fails to prepare is not executed.
  gFailCode = KVDB_REQ_PREPARE;
  gCodes.clear();
  EXPECT_EQ(tblExecuteSql(context, u"update t set"), 0);
  ASSERT_FALSE(gCodes.empty());
  EXPECT_EQ(gCodes.back(), KVDB_REQ_PREPARE);
  EXPECT_LT(gCodes.size(), ran.size());
  // A context without a transaction: a commit has nothing to act on and fails, while a disconnect
  // has nothing left to do and counts as done.
  void* none[RP_CONNECT_WORDS] = {};
  EXPECT_EQ(tblCommit(none), 0);
  EXPECT_EQ(tblDisconnect(none), 1);
}

TEST_F(Connect, ResultDescribedFromTheDefinition) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  // Column 0 is the row header, so index 1 is column a, the char(10). The flag must give its
  // description the hexadecimal binary kind.
  t->columns[1].flags1 |= RP_COLUMN_BINARYHEX;
  gOwnColumns = 1;
  ASSERT_EQ(tblDescribeResult(c.r, &block, 1, t->columnCount, 1), 0);
  // No describe request went out, so the list checked below can only come from the report's
  // definition.
  EXPECT_FALSE(Sent(KVDB_REQ_DESCRIBE));
  ASSERT_NE(block.columns, nullptr);
  // One entry per column, in the order of the definition. The char(10) has length 11 because the
  // terminator is counted, and the decimal(2) carries its 2 as the scale.
  struct Want {
    std::int32_t length, type, scale, binaryKind, binaryLength;
  } want[] = {{11, KVDB_TYPE_CHAR, 0, KVDB_BINARY_HEX, 4}, {80, KVDB_TYPE_DOUBLE, 0, 0, 0},
              {160, KVDB_TYPE_DECIMAL, 2, 0, 0}, {80, KVDB_TYPE_LONG32, 0, 0, 0}};
  std::size_t i = 0;
  // shlist_get_next takes the list and not the entry, so the position is held by the list: a
  // second walk inside this loop would disturb it.
  for (void* e = shlist_get_first(block.columns); e; e = shlist_get_next(block.columns), ++i) {
    // Stops the test before want is read past its end when too many columns are described. The
    // count after the loop catches too few.
    ASSERT_LT(i, std::size(want));
    const auto* d = static_cast<const KvDbColumnDesc*>(e);
    EXPECT_EQ(d->length, want[i].length) << i;
    EXPECT_EQ(d->type, want[i].type) << i;
    EXPECT_EQ(d->scale, want[i].scale) << i;
    EXPECT_EQ(d->binaryKind, want[i].binaryKind) << i;
    EXPECT_EQ(d->binaryLength, want[i].binaryLength) << i;
    EXPECT_EQ(d->indicatorSize, 4) << i;
  }
  EXPECT_EQ(i, std::size(want));
  // The list is released here because the cases below describe into the same block again.
  DBI_CleanUpColumnList(&block);

  // The database describes when the interface does not ask, for a crosstab,
  // without the flag, and when no column of the range takes part.
  struct Case {
    std::intptr_t own;
    std::int16_t style;
    std::int32_t flag;
    bool computed;
  } cases[] = {{0, 0, 1, false}, {1, 4, 1, false}, {1, 0, 0, false}, {1, 0, 1, true}};
  // Each case changes one condition of the successful call above (interface asks, style 0, flag 1,
  // no computed column), so a missing describe request points to that condition.
  for (const Case& k : cases) {
    gOwnColumns = k.own;
    c->processing = k.style;
    for (std::uint16_t col = 1; col < t->columnCount; ++col)
      t->columns[col].compute = k.computed ? const_cast<char16_t*>(u"1") : nullptr;
    gCodes.clear();
    // The result is ignored: the router supplies no description, and only the request that was
    // sent matters here.
    tblDescribeResult(c.r, &block, 1, t->columnCount, k.flag);
    EXPECT_TRUE(Sent(KVDB_REQ_DESCRIBE)) << k.own << k.style << k.flag << k.computed;
  }
  // The compute texts are string literals and not blocks of the report's storage, so they are
  // taken out again before the report goes.
  for (std::uint16_t col = 1; col < t->columnCount; ++col) t->columns[col].compute = nullptr;
  c->processing = 0;
}

}  // namespace

namespace {

// The strategies' operations before the retrieval module installs its own:
// a connect, a retrieval and a continued one fail instead of answering that
// they ran; the module's own are in force in the library.
TEST(RetrieveStandIns, FailUntilTheRetrievalModuleIsInstalled) {
  // The defaults are called with null arguments, so they must answer without reading any of them.
  const RPRetrieveDbiOps& d = rpRetrieveDbiDefaults;
  EXPECT_LT(d.connect(nullptr, nullptr), 0);
  EXPECT_LT(d.execute(nullptr, nullptr, nullptr, 0, 0, 0), 0);
  EXPECT_LT(d.continueRetrieve(nullptr, nullptr, 1), 0);
  EXPECT_LT(d.reportError(nullptr, 0), 0);
  EXPECT_EQ(rpRetrieveWSDefaults.connect(nullptr, nullptr), -17);
  EXPECT_EQ(rpRetrieveWSDefaults.execute(nullptr, nullptr, nullptr, 0, 0, 0), -17);
  // rpfetch.cpp fills this table from a static initializer, so the check fails when that module is
  // not linked in or its initializer has not run.
  EXPECT_NE(rpRetrieveDbiOps.connect, d.connect);
  EXPECT_NE(rpRetrieveDbiOps.execute, d.execute);
  EXPECT_NE(rpRetrieveWSOps.connect, rpRetrieveWSDefaults.connect);
}

}  // namespace
