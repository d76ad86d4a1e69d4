// Transactions over the ODBC interface with SQLite and the PostgreSQL and
// MariaDB servers of the interface's test fixtures: a transaction object that
// goes from a block on one database to a block on the other, and a script's
// procedure call on each server.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/dbi/testing/odbc_setup.h"
#include "vm/objmgr/obobject.h"
#include "vm/sql/otrpc.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/sql/rtdbhost.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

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
    KvDbRequest* block = log_in(server, parm);
    if (!block) return nullptr;
    schema_ = u"kvrtdb" + wide(std::to_string(getpid()));
    sql(block, u"drop schema if exists " + schema_ + u" cascade");
    sql(block, u"create schema " + schema_);
    sql(block, u"set search_path to " + schema_);
    return block;
  }
  // A block made elsewhere on the MariaDB server, in the fixture's database.
  KvDbRequest* mariadb() {
    const auto server = kvodb::testing::read_state(KV_MARIA_STATE);
    const auto port = server.find("port");
    EXPECT_TRUE(port != server.end() && !port->second.empty()) << "MariaDB fixture state missing: " << KV_MARIA_STATE;
    if (port == server.end()) return nullptr;
    const std::u16string parm = wide("ConnectString='DRIVER={KvMariaDB};Server=127.0.0.1;Port=" + port->second +
                                     ";Database=" + server.at("database") + "'");
    return log_in(server, parm);
  }
  // A block logged in and connected as the fixture's user.
  template <typename State>
  KvDbRequest* log_in(const State& server, const std::u16string& parm) {
    const std::u16string user = wide(server.at("user")), password = wide(server.at("password"));
    KvDbRequest* block = nullptr;
    DBI_LogIn(s_->storage, u"ODBC", u"", user.c_str(), password.c_str(), parm.c_str(), 0, &block);
    EXPECT_NE(block, nullptr);
    if (!block) return nullptr;
    DBI_Connect(block, u"", u"", u"", u"");
    EXPECT_EQ(block->status, 0);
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

// A script's procedure call on each server through the interface: the
// by-reference arguments, a text beyond ASCII, a number and a date among
// them, are written back into the script's variables.
TEST_F(ServersTest, AProcedureCallWritesItsByReferenceArgumentsBack) {
  auto arg = [](std::uint16_t type, std::int32_t mode) {
    OT_RPC_ARG_DESC d{};
    d.type = type;
    d.flags = ot_rpc_arg_flags(mode, 31);
    return d;
  };
  for (const bool maria : {false, true}) {
    KvDbRequest* block = maria ? mariadb() : postgres();
    ASSERT_NE(block, nullptr);
    const std::u16string name = u"kvrpc" + wide(std::to_string(getpid()));
    if (maria)
      sql(block, u"create procedure " + name +
                     u"(in k integer, inout t varchar(20), inout n integer, inout d date) begin "
                     u"set t = replace(t, 'bc', '\u00df\u00e7'); set n = n * k; set d = date_add(d, interval k day); end");
    else
      sql(block, u"create function " + name +
                     u"(k integer, inout t varchar, inout n integer, inout d date) as $$ begin "
                     u"t := replace(t, 'bc', '\u00df\u00e7'); n := n * k; d := d + k; end $$ language plpgsql");
    FakeTrans* t = trans();
    rtdb_set_transaction(s_, t, block, 1);
    kvvm::ot::push_call_record(s_, nullptr);
    OT_DATA_NODE text{ot_word(kvvm::ot::dup_string(s_, u"\u00e5bc\u00e9")), 0x0D00, OT_STRING};
    OT_DATA_NODE number{5, 0x1D00, OT_LONG};
    SHTime day{0, 124, 1, 27, SHTIME_NO_TIME, 0, 0};
    OT_DATA_NODE date{ot_word(kvvm::ot::dup_bytes(s_, &day, sizeof day)), 0x0D00, OT_DATE};
    OT_DATA_NODE args[4] = {{2, 0x1D00, OT_LONG}};
    OT_DATA_NODE* places[] = {&text, &number, &date};
    for (int i = 0; i < 3; ++i)
      args[i + 1] = {ot_word(ot_build_simple_refpak(s_, places[i], OB_NO_GROUP)), OT_STYLE_REFPKT, places[i]->type};
    const OT_RPC_ARG_DESC descs[] = {arg(OT_LONG, 0), arg(OT_STRING, 1), arg(OT_LONG, 1), arg(OT_DATE, 1)};
    const OT_RPC_ROUTINE routine{OT_VOID, 4, descs};
    EXPECT_EQ(ot_run_rpcfunccall(s_, t, nullptr, 0, u"f", args, 4, &routine, name.c_str()), 1)
        << (maria ? "MariaDB: " : "PostgreSQL: ") << t->error();
    EXPECT_EQ(t->sqlcode(), 0) << t->error();
    EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&text)), u"\u00e5\u00df\u00e7\u00e9") << (maria ? "MariaDB" : "PostgreSQL");
    EXPECT_EQ(static_cast<std::int32_t>(number.value), 10);
    const SHTime* back = ot_ptr<SHTime>(&date);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(std::make_tuple(back->year, back->month, back->day), std::make_tuple(124, 1, 29));
    kvvm::ot::pop_call_record(s_);
    for (OT_DATA_NODE* a : {&args[1], &args[2], &args[3]}) kvvm::ot::free_block(s_, ot_ptr<void>(a));
    ot_free_out_node(s_, &text);
    ot_free_out_node(s_, &date);
    rtdb_set_transaction(s_, t, nullptr, 0);
    sql(block, std::u16string(maria ? u"drop procedure " : u"drop function ") + name);
    if (!maria) sql(block, u"drop schema " + schema_ + u" cascade");
    DBI_Disconnect(block);
  }
}

// A SELECT INTO of a text of letters outside the basic plane, as many as its
// column holds, reads the whole text into a string variable on each
// database, as a statement that worked (no value cut to fit).
TEST_F(ServersTest, ASelectIntoReadsLettersOutsideTheBasicPlaneWhole) {
  std::u16string text;
  for (int i = 0; i < 18; ++i) text += u"\U0001F600";
  const std::u16string table = u"kvwide" + wide(std::to_string(getpid()));
  for (const char* db : {"SQLite", "PostgreSQL", "MariaDB"}) {
    SCOPED_TRACE(db);
    const std::string name = db;
    KvDbRequest* block = name == "SQLite" ? sqlite() : name == "PostgreSQL" ? postgres() : mariadb();
    ASSERT_NE(block, nullptr);
    sql(block, u"create table " + table + u"(id integer, v varchar(18))");
    sql(block, u"insert into " + table + u" values (4, '" + text + u"')");
    FakeTrans* t = trans();
    rtdb_set_transaction(s_, t, block, 1);
    OT_DATA_NODE v{0, 0x0C01, OT_STRING};
    const RTDB_INTO into[] = {{&v, false}};
    rtdb_select_text(s_, t, (u"select v from " + table + u" where id = 4").c_str(), into, 1);
    EXPECT_EQ(t->sqlcode(), 0) << t->error();
    EXPECT_EQ(t->sqldbcode(), 0);
    EXPECT_EQ(t->error(), "");
    ASSERT_FALSE(ot_is_null(&v));
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ot_get_valptr(s_, &v))), text);
    ot_free_out_node(s_, &v);
    rtdb_set_transaction(s_, t, nullptr, 0);
    sql(block, u"drop table " + table);
    if (name == "PostgreSQL") sql(block, u"drop schema " + schema_ + u" cascade");
    DBI_Disconnect(block);
  }
}

}  // namespace
}  // namespace rtdbtest
