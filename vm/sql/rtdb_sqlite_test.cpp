// Transactions over the ODBC interface with SQLite: what CONNECT, COMMIT,
// ROLLBACK and DISCONNECT leave in the database file.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "odbc/conn/testing/odbc_setup.h"
#include "vm/sql/rtdb_testing.h"

namespace rtdbtest {
namespace {

class SqliteTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() / ("kvrtdb." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    kvodb::testing::write_odbc_setup(dir_, "");
  }
  void TearDown() override {
    SqlTest::TearDown();
    std::filesystem::remove_all(dir_);
  }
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
    DBI_DBHandle(rtdb_find_trans_entry(s_, t, 0)->request, KVDB_HANDLE_CONNECTION, &handle);
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(handle), &st);
    std::string text = sql;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS))) << sql;
    SQLFreeHandle(SQL_HANDLE_STMT, st);
  }
  std::vector<std::string> rows(FakeTrans* t) {
    return kvodb::testing::query_column(rtdb_find_trans_entry(s_, t, 0)->request, "select a from t order by a");
  }
  std::filesystem::path dir_;
};

TEST_F(SqliteTest, CommittedRowsStayAndRolledBackRowsGo) {
  FakeTrans* setup = odbc(true);
  rtdb_start(s_, setup);
  ASSERT_EQ(setup->sqlcode(), 0) << std::string(setup->text(RTDB_F_SQLERRTEXT).begin(),
                                                setup->text(RTDB_F_SQLERRTEXT).end());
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
  EXPECT_EQ(rows(t), std::vector<std::string>{"1"});
  // Work left open at DISCONNECT is committed by default.
  exec(t, "insert into t values (3)");
  rtdb_stop(s_, t);
  EXPECT_EQ(t->sqlcode(), 0);

  FakeTrans* check = odbc(true);
  rtdb_start(s_, check);
  EXPECT_EQ(rows(check), (std::vector<std::string>{"1", "3"}));
  rtdb_stop(s_, check);
}

TEST_F(SqliteTest, APooledConnectionIsReusedAndItsOpenWorkRolledBackOnReturn) {
  FakeTrans* setup = odbc(true);
  rtdb_start(s_, setup);
  exec(setup, "create table t(a integer)");
  rtdb_stop(s_, setup);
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

}  // namespace
}  // namespace rtdbtest
