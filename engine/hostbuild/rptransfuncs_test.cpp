// The transaction-function interface of the shipped kvpanex: against the
// database layer's stand-in interface library (the requests it is sent) and
// end to end over SQLite and PostgreSQL through the ODBC interface.
#include "engine/hostbuild/rptransfuncs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/data/db_fixture.h"
#include "platform/dl/dl.h"

namespace {

// Assigned inside the initializer of gEnv below. GoogleTest owns the registered environment and
// deletes it, so nothing here does.
DbDrivers* gDrivers = nullptr;
const auto* gEnv = ::testing::AddGlobalTestEnvironment(gDrivers = new DbDrivers("kv_hostbuild"));

// Building a string from a null pointer is undefined, so null becomes an empty string.
std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

// The request codes the stand-in library was sent, and the one it refuses.
struct Recorder {
  // These three point at variables inside the loaded library, so writing through failCode changes
  // what the library does next. They stay valid while the module is held, up to the destructor.
  std::int32_t* codes = nullptr;
  std::int32_t* count = nullptr;
  std::int32_t* failCode = nullptr;
  kvp::HMODULE module = nullptr;
  Recorder() {
    module = kvp::dl::load_library(u"kvfak120");
    // The pointers stay null when the library cannot be loaded, and the assertion in SetUp reports
    // that before a test uses them.
    if (!module) return;
    codes = static_cast<std::int32_t*>(kvp::dl::get_proc_address(module, "kvfak_codes"));
    count = static_cast<std::int32_t*>(kvp::dl::get_proc_address(module, "kvfak_count"));
    failCode = static_cast<std::int32_t*>(kvp::dl::get_proc_address(module, "kvfak_fail_code"));
  }
  ~Recorder() {
    if (module) kvp::dl::free_library(module);
  }
  std::vector<std::int32_t> take() {
    // Copies the codes and then resets the library's count, so each call returns just the requests
    // sent since the one before.
    std::vector<std::int32_t> v(codes, codes + *count);
    *count = 0;
    return v;
  }
};

// Creates the function object for each test and checks at the end that Destroy accepts it. Tests
// steer the library through failCode and compare what it was sent with take().
class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RP_CreateTransactionFunctions(&t_), 1);
    ASSERT_NE(fake_.codes, nullptr) << "the stand-in interface library beside the test";
    *fake_.failCode = 0;
    // Discards codes left from before, so that the first take() in a test starts from an empty
    // record.
    fake_.take();
  }
  void TearDown() override {
    *fake_.failCode = 0;
    EXPECT_EQ(t_->vtbl->Destroy(t_), 1);
  }
  KvDbRequest* connect(RPTransactionInfo& info) {
    // Starts from a pointer that is neither null nor usable, so a null result proves that Connect
    // wrote it.
    KvDbRequest* block = reinterpret_cast<KvDbRequest*>(1);
    EXPECT_EQ(t_->vtbl->Connect(t_, &info, &block), 1);
    return block;
  }
  static RPTransactionInfo fake_info(const char16_t* dbparm = nullptr) {
    RPTransactionInfo info{};
    info.dbms = u"Fake";
    info.dbparm = dbparm;
    // Stale values in the status fields: a 0 seen after Connect must have been written by it.
    info.dbCode = info.sqlCode = info.status3 = 7;
    info.message[0] = u'x';
    return info;
  }

  IRP_TransactionFunctions* t_ = nullptr;
  Recorder fake_;
};

TEST_F(Transactions, ConnectHandsBackTheBlockAndAStatusOfItsOwn) {
  RPTransactionInfo info = fake_info();
  KvDbRequest* block = connect(info);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(info.dbCode, 0);
  EXPECT_EQ(info.sqlCode, 0);
  EXPECT_EQ(info.status3, 0);
  EXPECT_EQ(text(info.message), u"") << "the status is cleared";
  // The first two requests come from the log-in, the third from the connect, and the last from the
  // attribute call with which Connect fills the return data.
  EXPECT_EQ(fake_.take(), (std::vector<std::int32_t>{KVDB_REQ_POOL_ASK, KVDB_REQ_LOGIN, KVDB_REQ_CONNECT,
                                                      KVDB_REQ_FILL_USER}))
      << "every text was null: the log-in ran with empty ones";
  EXPECT_EQ(text(block->logId), u"");

  void* connected = nullptr;
  EXPECT_EQ(t_->vtbl->GetConnected(t_, block, &connected), 1);
  EXPECT_EQ(connected, block);
  // The attribute request runs with its own code and argument, which are put back.
  block->opCode = 11;
  block->attrArgument = 22;
  EXPECT_EQ(t_->vtbl->AttrInfo(t_, block, 5), 1);
  EXPECT_EQ(fake_.take(), (std::vector<std::int32_t>{KVDB_REQ_ATTRIBUTE}));
  EXPECT_EQ(block->opCode, 11);
  EXPECT_EQ(block->attrArgument, 22);

  EXPECT_EQ(t_->vtbl->Disconnect(t_, block, nullptr), 1) << "no info: still disconnects and frees";
  EXPECT_EQ(fake_.take(),
            (std::vector<std::int32_t>{KVDB_REQ_COMMIT, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}))
      << "commit on disconnect is the default";
}

// Runs Disconnect once for each way of ending the work. The expected codes cover Disconnect alone,
// because the requests of the connect are taken and dropped first.
TEST_F(Transactions, DisconnectCommitsRollsBackOrLeavesItToTheServer) {
  struct Case {
    const char* what;
    const char16_t* dbparm;
    bool server;
    std::int32_t fail;
    std::vector<std::int32_t> codes;
  } cases[] = {
      {"default", nullptr, false, 0, {KVDB_REQ_COMMIT, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}},
      {"CommitOnDisconnect='No'", u"CommitOnDisconnect='No'", false, 0,
       {KVDB_REQ_ROLLBACK, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}},
      {"transaction server", nullptr, true, 0, {KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}},
      {"failed commit", nullptr, false, KVDB_REQ_COMMIT,
       {KVDB_REQ_COMMIT, KVDB_REQ_CONN_USABLE, KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}},
  };
  for (const Case& c : cases) {
    RPTransactionInfo info = fake_info(c.dbparm);
    KvDbRequest* block = connect(info);
    ASSERT_NE(block, nullptr) << c.what;
    // Set by hand on the finished connection, since Disconnect reads this field to decide whether
    // to end the transaction itself.
    block->componentOutcome = c.server ? 1 : 0;
    fake_.take();
    *fake_.failCode = c.fail;
    // Connect left a 0 here, so it is overwritten to show that Disconnect writes the status
    // itself.
    info.dbCode = 7;
    EXPECT_EQ(t_->vtbl->Disconnect(t_, block, &info), 1) << c.what;
    *fake_.failCode = 0;
    EXPECT_EQ(fake_.take(), c.codes) << c.what;
    // A refused commit does not stop the disconnect: the call still answers 1, asks whether the
    // connection is usable, and closes it. Only the info tells the host that the work was not
    // kept.
    if (c.fail) {
      EXPECT_EQ(info.dbCode, KVDB_ERROR) << "the host learns that the commit failed";
      EXPECT_EQ(info.sqlCode, KVDB_SQL_ERROR);
      EXPECT_EQ(text(info.message), u"refused");
    } else {
      EXPECT_EQ(info.dbCode, 0) << c.what;
    }
  }
}

// Refuses the log-in and then the connect. In both cases the request has to be terminated, the
// caller gets a null block, and the reason survives in info because it was copied before the block
// went.
TEST_F(Transactions, FailedLogInOrConnectLeavesNothingBehind) {
  struct Case {
    std::int32_t fail;
    std::vector<std::int32_t> codes;
  } cases[] = {
      {KVDB_REQ_LOGIN, {KVDB_REQ_POOL_ASK, KVDB_REQ_LOGIN, KVDB_REQ_TERMINATE}},
      // No native connection yet: terminated, not disconnected.
      {KVDB_REQ_CONNECT, {KVDB_REQ_POOL_ASK, KVDB_REQ_LOGIN, KVDB_REQ_CONNECT, KVDB_REQ_TERMINATE}},
  };
  for (const Case& c : cases) {
    *fake_.failCode = c.fail;
    RPTransactionInfo info = fake_info();
    EXPECT_EQ(connect(info), nullptr) << c.fail;
    EXPECT_EQ(fake_.take(), c.codes) << c.fail;
    EXPECT_EQ(info.dbCode, KVDB_ERROR);
    EXPECT_EQ(info.sqlCode, KVDB_SQL_ERROR);
    EXPECT_EQ(text(info.message), u"refused");
  }
  KvDbRequest* block = reinterpret_cast<KvDbRequest*>(1);
  // A null info is the case in which Connect answers 0. The block pointer is set to null before
  // that test, so the caller is not left with its old value.
  EXPECT_EQ(t_->vtbl->Connect(t_, nullptr, &block), 0);
  EXPECT_EQ(block, nullptr);
}

TEST_F(Transactions, QuestionsAboutTheLastRequest) {
  RPTransactionInfo info = fake_info();
  KvDbRequest* block = connect(info);
  ASSERT_NE(block, nullptr);
  *fake_.failCode = KVDB_REQ_START_TRAN;
  // The request is refused and the call still answers 1: the return value tells only that there
  // was a block. The failure is in the block's status, which the questions below read.
  EXPECT_EQ(t_->vtbl->StartTransaction(t_, block), 1);
  block->answer = 42;
  // The 5s, and the block in connected, are there to be overwritten: a failed status must turn
  // them into 0 and null.
  std::int32_t code = 0, sql = 5, rows = 5;
  void* connected = block;
  EXPECT_EQ(t_->vtbl->GetErrorCode(t_, block, &code), 1);
  EXPECT_EQ(code, KVDB_ERROR);
  EXPECT_EQ(block->answer, 0) << "a failure clears the general answer";
  EXPECT_EQ(t_->vtbl->GetSQLCode(t_, block, &sql), 1);
  EXPECT_EQ(sql, 0);
  EXPECT_EQ(t_->vtbl->GetConnected(t_, block, &connected), 1);
  EXPECT_EQ(connected, nullptr);
  EXPECT_EQ(t_->vtbl->GetRowCount(t_, block, &rows), 1);
  EXPECT_EQ(rows, 0);
  *fake_.failCode = 0;

  void* handle = reinterpret_cast<void*>(1);
  EXPECT_EQ(t_->vtbl->GetDBHandle(t_, block, KVDB_HANDLE_BLOCK, &handle), 1);
  EXPECT_EQ(handle, block);
  // Allocated from the block's own storage, because that is where FreeBlock gives the memory back.
  void* memory = kvstg_alc(block->storage, 16, nullptr);
  EXPECT_EQ(t_->vtbl->FreeBlock(t_, block, memory), 1);
  EXPECT_EQ(t_->vtbl->FreeBlock(t_, nullptr, nullptr), 1);
  EXPECT_EQ(t_->vtbl->Disconnect(t_, block, &info), 1);

  // A null block: every operation but these three answers 0.
  EXPECT_EQ(t_->vtbl->Commit(t_, nullptr), 0);
  EXPECT_EQ(t_->vtbl->Rollback(t_, nullptr), 0);
  EXPECT_EQ(t_->vtbl->AttrInfo(t_, nullptr, 1), 0);
  EXPECT_EQ(t_->vtbl->GetDBHandle(t_, nullptr, 0, &handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(t_->vtbl->Disconnect(t_, nullptr, &info), 0);
  // Only its address matters, as a pointer that is not null. With a null block FreeBlock returns
  // before freeing, so this stack variable never reaches the storage functions.
  int dummy = 0;
  EXPECT_EQ(t_->vtbl->FreeBlock(t_, nullptr, &dummy), 0);
}

// ---- End to end ------------------------------------------------------------------------

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Repeats its tests over SQLite (parameter false) and PostgreSQL (true) through ODBC. It inherits
// the function object and the helpers of Transactions, and checks results with the databases' own
// command-line clients.
class HostDatabases : public Transactions, public ::testing::WithParamInterface<bool> {
 protected:
  bool postgres() const { return GetParam(); }
  std::string pg(const char* key) const {
    // Uses find because operator[] would insert a missing key and is not available on a const map;
    // a missing key gives an empty string.
    const auto it = gDrivers->pg.find(key);
    return it == gDrivers->pg.end() ? std::string() : it->second;
  }
  // The log-in values of the database, with extra connection parameters.
  RPTransactionInfo info(const std::u16string& extra = u"") {
    // The record holds bare pointers into the fixture's strings. A second call rewrites those
    // strings, so an earlier record must not be used after it. The extra text follows the closing
    // quote of ConnectString and so forms a parameter of its own.
    RPTransactionInfo i{};
    i.dbms = u"ODBC";
    if (postgres()) {
      dbparm_ = u"ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + Wide(pg("port")) +
                u";Database=postgres'" + extra;
      logid_ = Wide(pg("user"));
      logpass_ = Wide(pg("password"));
      i.logid = logid_.c_str();
      i.logpass = logpass_.c_str();
    } else {
      dbparm_ = u"ConnectString='DRIVER={KvSQLite3};Database=" + Wide(file()) + u"'" + extra;
    }
    i.dbparm = dbparm_.c_str();
    return i;
  }
  std::string file() const { return (gDrivers->dir / "trans.sqlite").string(); }
  // The process id keeps test runs that share a database server from using each other's table.
  std::string table() const { return "kvtrans_" + std::to_string(getpid()); }
  // What a separate client of the database sees.
  std::string query(const std::string& sql) const {
    // Error output is merged into the result, so a failing client shows its message in the
    // comparison. The -tA switches make psql print bare values without headings or padding.
    if (postgres())
      return run("PGPASSWORD='" + pg("password") + "' psql -h 127.0.0.1 -p " + pg("port") + " -U " + pg("user") +
                 " -d postgres -tAc \"" + sql + "\" 2>&1");
    return run("sqlite3 '" + file() + "' \"" + sql + "\" 2>&1");
  }
  void exec(KvDbRequest* block, const std::string& sql) {
    // An assertion leaves only the function it stands in, so after a failed statement the calling
    // test goes on.
    ASSERT_EQ(DBI_Execute(block, 0, Wide(sql).c_str()), 0) << Ascii(block->message);
  }
  std::u16string dbparm_, logid_, logpass_;
};

TEST_P(HostDatabases, DisconnectKeepsOrDropsTheWork) {
  query("drop table if exists " + table());
  query("create table " + table() + " (id integer)");
  // The order matters, because the table is kept between the passes. The first commits 3 rows; the
  // second adds 3 more, so its update touches 6, and the rollback brings the count back to 3.
  for (const bool commit : {true, false}) {
    RPTransactionInfo i = info(commit ? u"" : u",CommitOnDisconnect='No'");
    KvDbRequest* block = connect(i);
    ASSERT_NE(block, nullptr) << Ascii(i.message);
    EXPECT_EQ(t_->vtbl->StartTransaction(t_, block), 1);
    exec(block, "insert into " + table() + " values (1)");
    exec(block, "insert into " + table() + " values (2)");
    exec(block, "insert into " + table() + " values (3)");
    exec(block, "update " + table() + " set id = id + 10");
    std::int32_t rows = 0;
    EXPECT_EQ(t_->vtbl->GetRowCount(t_, block, &rows), 1);
    EXPECT_EQ(rows, commit ? 3 : 6) << "the rows of the last update";
    EXPECT_EQ(t_->vtbl->Disconnect(t_, block, &i), 1);
    EXPECT_EQ(i.dbCode, 0) << Ascii(i.message);
    EXPECT_EQ(query("select count(*) from " + table()), "3") << (commit ? "committed" : "rolled back");
  }
  query("drop table " + table());
}

TEST_P(HostDatabases, AWrongPasswordIsReportedWithoutTheConnection) {
  RPTransactionInfo i = info();
  const std::u16string wrong = u"not-the-password-4711";
  if (postgres()) {
    i.logpass = wrong.c_str();
  } else {
    // SQLite has no log-in: a database that cannot be opened stands for it.
    dbparm_ = u"ConnectString='DRIVER={KvSQLite3};Database=/nonexistent/folder/x.sqlite'";
    i.dbparm = dbparm_.c_str();
  }
  KvDbRequest* block = connect(i);
  EXPECT_EQ(block, nullptr);
  // The exact code is left open because it comes from a real driver here, whereas the SQL code is
  // the fixed error value.
  EXPECT_NE(i.dbCode, 0);
  EXPECT_EQ(i.sqlCode, KVDB_SQL_ERROR);
  EXPECT_NE(text(i.message), u"");
  EXPECT_EQ(text(i.message).find(wrong), std::u16string::npos) << "the password never shows";
}

// The second argument turns the parameter into the test name's suffix, so a failure shows which
// database it came from.
INSTANTIATE_TEST_SUITE_P(Both, HostDatabases, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "postgres" : "sqlite"; });

}  // namespace
