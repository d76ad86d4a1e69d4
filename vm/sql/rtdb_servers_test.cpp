// Transactions over the ODBC interface with SQLite and the PostgreSQL server
// of the interface's test fixture: a transaction object that goes from a
// block on one database to a block on the other.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/dbi/testing/odbc_setup.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/sql/rtdbhost.h"
#include "vm/values/otseams.h"

namespace rtdbtest {
namespace {

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ServersTest : public OdbcFolderTest {
 protected:
  // A block made elsewhere on the SQLite file t.sqlite.
  KvDbRequest* sqlite() {
    const std::u16string parm = wide("ConnectString='DRIVER={KvSQLite3};Database=" + (dir_ / "t.sqlite").string() + "'");
    KvDbRequest* block = nullptr;
    DBI_LogIn(s_->storage, u"ODBC", u"", u"", u"", parm.c_str(), 0, &block);
    EXPECT_NE(block, nullptr);
    if (!block) return nullptr;
    DBI_Connect(block, u"", u"", u"", u"");
    EXPECT_EQ(block->status, 0);
    return block;
  }
  // A block made elsewhere on the server, in a schema of this test's own
  // that is the block's search path.
  KvDbRequest* postgres() {
    const auto server = kvodb::testing::read_pg_state();
    const auto port = server.find("port");
    EXPECT_TRUE(port != server.end() && !port->second.empty()) << "PostgreSQL fixture state missing: " << KV_PG_STATE;
    if (port == server.end()) return nullptr;
    const std::u16string parm =
        wide("ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + port->second + ";Database=postgres'");
    const std::u16string user = wide(server.at("user")), password = wide(server.at("password"));
    KvDbRequest* block = nullptr;
    DBI_LogIn(s_->storage, u"ODBC", u"", user.c_str(), password.c_str(), parm.c_str(), 0, &block);
    EXPECT_NE(block, nullptr);
    if (!block) return nullptr;
    DBI_Connect(block, u"", u"", u"", u"");
    EXPECT_EQ(block->status, 0);
    schema_ = u"kvrtdb" + wide(std::to_string(getpid()));
    sql(block, u"drop schema if exists " + schema_ + u" cascade");
    sql(block, u"create schema " + schema_);
    sql(block, u"set search_path to " + schema_);
    return block;
  }
  void sql(KvDbRequest* block, const std::u16string& text) {
    EXPECT_EQ(DBI_Execute(block, 0, text.c_str()), 0) << std::string(text.begin(), text.end());
  }
  std::u16string schema_;
};

// A transaction object bound to a block made elsewhere and then to another
// block writes the statements the other block's database takes: its quote
// style and its interface's attributes (the marker style here) are the
// second block's, as when the object is bound to that block first, and the
// first block's attribute object is let go of with the first block.
TEST_F(ServersTest, ATransactionReboundToAnotherDatabaseWritesItsStatementsForThatDatabase) {
  struct Case {
    const char* name;
    std::int32_t firstQuoteStyle;
    std::int32_t firstMarkers;   // -1: the first block has no attribute object
    std::int32_t secondMarkers;  // the same for the second
    const char16_t* statement;   // as the second block is sent it
  } cases[] = {
      {"double quotes first", 1, -1, -1, u"insert into t values (10, 'O''Brien')"},
      {"markers first", 0, 2, -1, u"insert into t values (11, 'O''Brien')"},
      {"markers second", 0, -1, 2, u"insert into t values (?, ?)"},
  };
  KvDbRequest* server = postgres();
  ASSERT_NE(server, nullptr);
  sql(server, u"create table t(a integer, n varchar(20))");
  const std::uint16_t positions[] = {22, 24, 26, 28};
  std::vector<std::string> expected;
  for (std::int32_t key = 10; const Case& c : cases) {
    KvDbRequest* first = sqlite();
    ASSERT_NE(first, nullptr);
    first->quoteStyle = c.firstQuoteStyle;
    TestAttributes firstAttributes, secondAttributes;
    firstAttributes.values = {{223, c.firstMarkers}};
    secondAttributes.values = {{223, c.secondMarkers}};
    if (c.firstMarkers >= 0) first->attrObject = static_cast<kvp::IUnknown*>(&firstAttributes);
    if (c.secondMarkers >= 0) server->attrObject = static_cast<kvp::IUnknown*>(&secondAttributes);

    FakeTrans* t = trans();
    rtdb_set_transaction(s_, t, first, 1);
    rtdb_set_transaction(s_, t, server, 1);
    EXPECT_EQ(firstAttributes.released, c.firstMarkers >= 0 ? 1 : 0) << c.name;
    OT_DATA_NODE in[2] = {{static_cast<std::uint32_t>(key), 0x1D00, OT_LONG},
                          {ot_word(kvvm::ot::dup_string(s_, u"O'Brien")), 0x0D00, OT_STRING}};
    rtdb_execsql_text(s_, t, u"insert into t values (:h, :h)", positions, in, 2);
    EXPECT_EQ(t->sqlcode(), 0) << c.name << ": " << t->error();
    EXPECT_EQ(std::u16string(server->statement ? server->statement : u""), c.statement) << c.name;
    if (t->sqlcode() == 0) expected.push_back(std::to_string(key) + "O'Brien");
    ot_free_out_node(s_, &in[1]);
    ++key;
    rtdb_set_transaction(s_, t, nullptr, 0);
    EXPECT_EQ(secondAttributes.released, c.secondMarkers >= 0 ? 1 : 0) << c.name;
    server->attrObject = nullptr;
    first->attrObject = nullptr;
    DBI_Disconnect(first);
  }
  EXPECT_EQ(kvodb::testing::query_column(server, "select a || n from t order by a"), expected);
  sql(server, u"drop schema " + schema_ + u" cascade");
  DBI_Disconnect(server);
}

}  // namespace
}  // namespace rtdbtest
