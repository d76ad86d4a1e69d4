// The ODBC interface through the database interface layer of kvshared,
// against SQLite (its ODBC driver on a file in a temporary folder),
// PostgreSQL and MariaDB (servers that the test fixtures started).
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <clocale>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/dbi/dbi.h"
#include "platform/dl/dl.h"
#include "base/dbi/testing/odbc_setup.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"

namespace {

namespace fs = std::filesystem;

std::u16string u16(const std::string& s) { return kvp::text::from_utf8(s); }
std::string u8(const char16_t* s) { return s ? kvp::text::to_utf8(s) : std::string(); }

enum class Db { Sqlite, Postgres, MariaDB };

// The driver set-up of the whole run: odbcinst.ini in a temporary folder.
class OdbcEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Made once, its name kept for every repeat: the driver manager reads
    // ODBCSYSINI once a process.
    if (dir.empty()) dir = kvp::testing::make_scratch_folder("kvodbc.");
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir);
    kvodb::testing::write_odbc_setup(dir, "");
    std::ofstream(dir / "odbcinst.ini", std::ios::app) << "\n[KvRecorder]\nDriver=" << KV_REC_DRIVER << "\n";
    pg = kvodb::testing::read_pg_state();
    maria = kvodb::testing::read_state(KV_MARIA_STATE);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::map<std::string, std::string> pg;
  std::map<std::string, std::string> maria;
};

OdbcEnvironment* gEnv = static_cast<OdbcEnvironment*>(::testing::AddGlobalTestEnvironment(new OdbcEnvironment));

// One bind buffer of a result column, sized as the data store sizes them.
struct Buffer {
  std::vector<std::uint8_t> bytes;
  std::int32_t indicator() const {
    std::int32_t v;
    std::memcpy(&v, bytes.data(), 4);
    return v;
  }
  const std::uint8_t* value() const { return bytes.data() + 4; }
  std::u16string text() const { return reinterpret_cast<const char16_t*>(value()); }
  template <class T>
  T as() const {
    T v;
    std::memcpy(&v, value(), sizeof v);
    return v;
  }
};

class OdbcTest : public ::testing::TestWithParam<Db> {
 protected:
  void SetUp() override {
    if (GetParam() == Db::MariaDB && gEnv->maria.count("port") == 0)
      GTEST_SKIP() << "no MariaDB server: its fixture did not start (" << KV_MARIA_STATE << ")";
    ctx = kvstg_begin(0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    table = "kv_" + std::to_string(std::hash<std::string>{}(name) % 1000000) + "_" + std::to_string(getpid());
    b = login();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->status, 0) << u8(b->message);
  }
  void TearDown() override {
    if (b) {
      DBI_RollBack(b);
      DBI_Execute(b, 0, u16("drop table " + table).c_str());
      DBI_Disconnect(b);
    }
    if (ctx) kvstg_end(ctx);
  }

  KvDbRequest* login(const std::string& password = "", const std::string& extra = "") {
    std::string parm;
    std::string pass;
    std::string user;
    if (GetParam() == Db::Sqlite) {
      parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (gEnv->dir / ("db" + table + ".sqlite")).string() + "'";
    } else if (GetParam() == Db::Postgres) {
      parm = "ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + gEnv->pg["port"] +
             ";Database=postgres'";
      user = gEnv->pg["user"];
      pass = password.empty() ? gEnv->pg["password"] : password;
    } else {
      parm = "ConnectString='DRIVER={KvMariaDB};Server=127.0.0.1;Port=" + gEnv->maria["port"] + ";Database=" +
             gEnv->maria["database"] + "'";
      user = gEnv->maria["user"];
      pass = password.empty() ? gEnv->maria["password"] : password;
    }
    parm += extra;
    KvDbRequest* block = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", u16(user).c_str(), u16(pass).c_str(), u16(parm).c_str(), 0, &block);
    if (block && block->status == 0) DBI_Connect(block, u"", u"", u"", u"");
    return block;
  }

  void exec(const std::string& sql) {
    ASSERT_EQ(DBI_Execute(b, 0, u16(sql).c_str()), 0) << sql << "\n" << u8(b->message);
  }

  // Describes the prepared statement, gives each column a buffer for the
  // type the caller wants (the described one when not given) and binds.
  std::vector<Buffer> bind(KvDbRequest* block, const std::vector<std::int32_t>& types = {},
                           std::int32_t textCapacity = 0) {
    shlist* cols = nullptr;
    EXPECT_EQ(DBI_Describe(block, 1, &cols), 0) << u8(block->message);
    std::vector<Buffer> buffers(cols ? shlist_get_count(cols) : 0);
    std::size_t i = 0;
    for (void* e = cols ? shlist_get_first(cols) : nullptr; e; e = shlist_get_next(cols), ++i) {
      auto* d = static_cast<KvDbColumnDesc*>(e);
      if (i < types.size() && types[i]) d->type = types[i];
      std::int32_t cap = d->type == KVDB_TYPE_CHAR || d->type == KVDB_TYPE_LONGTEXT ? 4 * d->length
                         : d->type == KVDB_TYPE_BLOB                                 ? d->length
                                                                                     : 80;
      if (textCapacity && (d->type == KVDB_TYPE_CHAR || d->type == KVDB_TYPE_LONGTEXT)) cap = textCapacity;
      buffers[i].bytes.assign(cap + 8, 0xAB);  // indicator, value area, guard
      d->bindBuffer = buffers[i].bytes.data();
      d->value = buffers[i].bytes.data() + 4;
      d->valueLength = cap;
    }
    return buffers;
  }

  // Runs a select and gives its rows as copies of the bind buffers.
  std::vector<std::vector<Buffer>> select(const std::string& sql, const std::vector<std::int32_t>& types = {},
                                          std::int32_t textCapacity = 0, KvDbRequest* block = nullptr) {
    if (!block) block = b;
    std::vector<std::vector<Buffer>> rows;
    EXPECT_EQ(DBI_Prepare(block, u16(sql).c_str(), 1), 0) << sql << "\n" << u8(block->message);
    std::vector<Buffer> buffers = bind(block, types, textCapacity);
    EXPECT_EQ(DBI_Execute(block, 1, nullptr), 0) << u8(block->message);
    for (int guard = 0; guard < 100000; ++guard) {
      shlist* cols = nullptr;
      std::int32_t status = DBI_FetchNext(block, &cols);
      if (status == KVDB_END_OF_ROWS) {
        EXPECT_EQ(block->sqlCode, KVDB_SQL_NOT_FOUND);
        break;
      }
      // A row whose value was cut to fit comes with result 2.
      EXPECT_TRUE(status == 0 || status == kRowCut) << u8(block->message);
      if (status != 0 && status != kRowCut) break;
      cutRows += status == kRowCut;
      rows.push_back(buffers);
    }
    DBI_Cancel(block);
    DBI_CleanUpColumnList(block);
    return rows;
  }

  std::int64_t count(KvDbRequest* block, const std::string& where = "") {
    auto rows = select("select count(*) from " + table + where, {KVDB_TYPE_LONGLONG}, 0, block);
    return rows.size() == 1 ? rows[0][0].as<std::int64_t>() : -1;
  }

  RTDB_INPUT_PARM* parm(std::int32_t type, const void* value, std::size_t bytes) {
    auto* p = static_cast<RTDB_INPUT_PARM*>(kvstg_alc(b->storage, sizeof(RTDB_INPUT_PARM), nullptr));
    std::memset(static_cast<void*>(p), 0, sizeof *p);
    p->type = type;
    if (!value) {
      p->length = -1;
      return p;
    }
    p->value = kvstg_alc(b->storage, static_cast<std::uint32_t>(bytes + 2), nullptr);
    std::memset(p->value, 0, bytes + 2);
    std::memcpy(p->value, value, bytes);
    p->length = static_cast<std::int32_t>(bytes);
    p->length2 = p->length;
    p->bufferSize = static_cast<std::int32_t>(bytes + 2);
    return p;
  }
  RTDB_INPUT_PARM* text_parm(const std::u16string& s) { return parm(KVDB_TYPE_TEXT, s.c_str(), s.size() * 2); }

  // Prepares with "?" markers, binds the parameters and executes.
  void run_with(const std::string& sql, std::vector<RTDB_INPUT_PARM*> parms) {
    shlist* list = shlist_new(b->storage, nullptr);
    for (auto* p : parms) shlist_insert(list, p);
    ASSERT_EQ(DBI_PrepareWithParms(b, u16(sql).c_str(), list, nullptr), 0) << sql << "\n" << u8(b->message);
    ASSERT_EQ(DBI_Direct(b, KVDB_REQ_EXECUTE_PREPARED), 0) << sql << "\n" << u8(b->message);
  }

  // A column type by database; MariaDB's is PostgreSQL's unless given.
  std::string sql_type(const std::string& pgType, const std::string& sqliteType,
                       const std::string& mariaType = "") const {
    if (GetParam() == Db::MariaDB) return mariaType.empty() ? pgType : mariaType;
    return GetParam() == Db::Postgres ? pgType : sqliteType;
  }
  bool server() const { return GetParam() != Db::Sqlite; }

  static constexpr std::int32_t kRowCut = 2;
  kvstg_context* ctx = nullptr;
  KvDbRequest* b = nullptr;
  std::string table;
  std::int32_t cutRows = 0;  // rows that select() fetched with a value cut
};

TEST_P(OdbcTest, LogInLoadsTheInterfaceBesideKvsharedAndReportsFailures) {
  std::string lib = kvp::dl::module_file(b->module);
  std::string shared = kvp::dl::module_file(kvp::kernel::module_of(reinterpret_cast<const void*>(&DBI_LogIn)));
  EXPECT_EQ(fs::path(lib).filename(), "libkvodb120.so");
  EXPECT_EQ(fs::path(lib).parent_path(), fs::path(shared).parent_path());
  EXPECT_NE(b->connected, 0);

  KvDbRequest* bad = nullptr;
  DBI_LogIn(ctx, u"XYZDB", u"", u"", u"", u"", 0, &bad);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->status, KVDB_ERROR);
  EXPECT_NE(u8(bad->message).find("kvxyz120"), std::string::npos) << u8(bad->message);
  DBI_TerminateSQL(bad);

  if (server()) {
    KvDbRequest* wrong = login("not-the-password");
    ASSERT_NE(wrong, nullptr);
    EXPECT_EQ(wrong->status, KVDB_ERROR);
    EXPECT_EQ(wrong->sqlCode, KVDB_SQL_ERROR);
    EXPECT_NE(u8(wrong->message).find(GetParam() == Db::Postgres ? "password" : "Access denied"), std::string::npos)
        << u8(wrong->message);
    DBI_TerminateSQL(wrong);
  } else {
    // A database file in a folder that does not exist cannot be opened.
    KvDbRequest* missing = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", u"", u"", u"ConnectString='DRIVER={KvSQLite3};Database=/nonexistent/x/y.db'", 0,
              &missing);
    EXPECT_EQ(missing->status, KVDB_ERROR);
    EXPECT_NE(missing->message[0], 0);
    DBI_TerminateSQL(missing);
  }
}

TEST_P(OdbcTest, EveryTypeCodeRoundTripsAndNullsToo) {
  exec("create table " + table + " (c_char varchar(20), c_text text, c_double double precision, c_real " +
       sql_type("real", "double", "float") + ", c_dec " + sql_type("numeric(10,2)", "numeric") +
       ", c_int integer, c_big bigint, c_date date, c_time time, c_ts " + sql_type("timestamp", "timestamp", "datetime") +
       ", c_bin " + sql_type("bytea", "varbinary(8)", "varbinary(8)") + ")");
  std::u16string name = u"O'Hara";
  std::u16string text = u"long text \u00e9\u4e2d";
  double dbl = 1234.5;
  float real = 2.5f;
  SHDEC dec;
  shAsciiToDec(&dec, u"1234.50");
  std::int32_t i32 = 42;
  std::int64_t big = 9000000000LL;
  SHTime date{0, 124, 2, 5, SHTIME_NO_TIME, 0, 0};
  SHTime time{0, SHTIME_NO_DATE, 0, 1, 13, 45, 0};
  SHTime ts{0, 124, 2, 5, 13, 45, 7};
  std::uint8_t bin[] = {4, 0, 0, 0, 0x00, 0xFF, 0x41, 0x7F};
  std::string insert = "insert into " + table + " values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
  run_with(insert, {text_parm(name), text_parm(text), parm(KVDB_TYPE_DOUBLE, &dbl, 8), parm(KVDB_TYPE_REAL, &real, 4),
                    parm(KVDB_TYPE_DECIMAL, &dec, sizeof dec), parm(KVDB_TYPE_LONG, &i32, 4),
                    parm(KVDB_TYPE_LONGLONG, &big, 8), parm(KVDB_TYPE_DATE, &date, 12),
                    parm(KVDB_TYPE_TIME, &time, 12), parm(KVDB_TYPE_DATETIME, &ts, 12),
                    parm(KVDB_TYPE_BLOB, bin, sizeof bin)});
  std::vector<RTDB_INPUT_PARM*> nulls;
  for (std::int32_t type : {KVDB_TYPE_TEXT, KVDB_TYPE_TEXT, KVDB_TYPE_DOUBLE, KVDB_TYPE_REAL, KVDB_TYPE_DECIMAL,
                            KVDB_TYPE_LONG, KVDB_TYPE_LONGLONG, KVDB_TYPE_DATE, KVDB_TYPE_TIME, KVDB_TYPE_DATETIME,
                            KVDB_TYPE_BLOB})
    nulls.push_back(parm(type, nullptr, 0));
  run_with(insert, nulls);

  // What the drivers describe.
  std::string sel = "select * from " + table + " order by c_int";
  ASSERT_EQ(DBI_Prepare(b, u16(sel).c_str(), 1), 0);
  shlist* cols = nullptr;
  ASSERT_EQ(DBI_Describe(b, 1, &cols), 0);
  std::vector<std::int32_t> described;
  for (void* e = shlist_get_first(cols); e; e = shlist_get_next(cols))
    described.push_back(static_cast<KvDbColumnDesc*>(e)->type);
  auto* decimal = static_cast<KvDbColumnDesc*>(shlist_get_first(cols));
  for (int k = 0; k < 4; ++k) decimal = static_cast<KvDbColumnDesc*>(shlist_get_next(cols));
  DBI_CleanUpColumnList(b);
  // SQLite's real and numeric columns are doubles; its binary data and
  // MariaDB's come as hexadecimal text.
  std::vector<std::int32_t> expected =
      GetParam() == Db::Postgres  ? std::vector<std::int32_t>{1, 14, 3, 21, 4, 5, 17, 7, 8, 9, KVDB_TYPE_BLOB}
      : GetParam() == Db::MariaDB ? std::vector<std::int32_t>{1, 14, 3, 21, 4, 5, 17, 7, 8, 9, 1}
                                  : std::vector<std::int32_t>{1, 14, 3, 3, 3, 5, 17, 7, 8, 9, 1};
  EXPECT_EQ(described, expected);
  (void)decimal;

  // Fetched into the type codes the data store asks for.
  auto rows = select(sel, {1, 14, 3, 21, 4, 5, 17, 7, 8, 9, 0});
  ASSERT_EQ(rows.size(), 2u);
  auto& r = rows[0].front().indicator() == 0 ? rows[0] : rows[1];
  auto& n = rows[0].front().indicator() == 0 ? rows[1] : rows[0];
  EXPECT_EQ(r[0].text(), name);
  EXPECT_EQ(r[1].text(), text);
  EXPECT_EQ(r[2].as<double>(), dbl);
  EXPECT_EQ(r[3].as<float>(), real);
  SHDEC got = r[4].as<SHDEC>();
  char16_t dtext[SHDEC_TEXT_SIZE];
  shDecToAscii(dtext, &got);
  EXPECT_EQ(std::u16string(dtext).substr(0, 6), u"1234.5");
  EXPECT_EQ(r[5].as<std::int32_t>(), 42);
  EXPECT_EQ(r[6].as<std::int64_t>(), big);
  SHTime d = r[7].as<SHTime>(), t = r[8].as<SHTime>(), s = r[9].as<SHTime>();
  EXPECT_EQ(std::vector<int>({d.year, d.month, d.day, d.hour}), std::vector<int>({124, 2, 5, SHTIME_NO_TIME}));
  EXPECT_EQ(std::vector<int>({t.year, t.hour, t.minute, t.second}), std::vector<int>({SHTIME_NO_DATE, 13, 45, 0}));
  EXPECT_EQ(std::vector<int>({s.year, s.month, s.day, s.hour, s.minute, s.second}),
            std::vector<int>({124, 2, 5, 13, 45, 7}));
  if (GetParam() == Db::Postgres) {
    auto blob = r[10].as<std::uint32_t>();
    ASSERT_EQ(blob, 4u);
    EXPECT_EQ(std::memcmp(r[10].value() + 4, bin + 4, 4), 0);
  } else {
    EXPECT_EQ(r[10].text(), u"00FF417F");  // binary data as hexadecimal text
  }
  for (auto& col : n) EXPECT_EQ(col.indicator(), -1);

  // The virtual machine's path: column records, then requests 55 and 56.
  ASSERT_EQ(DBI_RuntimeExecute(b, nullptr, 0, u16("select c_char, c_int from " + table + " order by c_int").c_str()),
            0);
  std::int32_t items = 0;
  ASSERT_EQ(DBI_GetSelectItems(b, &items), 0);
  ASSERT_EQ(items, 2);
  RTDB_COLUMN_BUF vm[2] = {};
  ASSERT_EQ(DBI_GetSelectInfo(b, vm, 2), 0);
  EXPECT_EQ(vm[0].type, KVDB_TYPE_CHAR);
  std::vector<std::uint8_t> data0(vm[0].length < 40 ? 40 : vm[0].length), data1(40);
  std::int32_t ind[2] = {7, 7};
  vm[0] = {data0.data(), &ind[0], static_cast<std::int32_t>(data0.size()), KVDB_TYPE_CHAR, 0, 0, 0, 0, 0, {}};
  vm[1] = {data1.data(), &ind[1], 40, KVDB_TYPE_LONG32, 0, 0, 0, 0, 0, {}};
  ASSERT_EQ(DBI_BindSelectBuffer(b, vm, 2), 0);
  std::int32_t seen = 0;
  while (DBI_RuntimeFetchNext(b) == 0) {
    if (ind[0] == 0) {
      EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(data0.data())), name);
      std::int32_t v;
      std::memcpy(&v, data1.data(), 4);
      EXPECT_EQ(v, 42);
    } else {
      EXPECT_EQ(ind[0], -1);
      EXPECT_EQ(ind[1], -1);
    }
    ++seen;
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(b->status, KVDB_END_OF_ROWS);
  EXPECT_EQ(b->sqlCode, KVDB_SQL_NOT_FOUND);
  DBI_Cancel(b);
}

// The run time binds its buffers before every fetch: the same buffers again,
// buffers of another type, and the same types at other places each take the
// next row as they stand.
TEST_P(OdbcTest, EachFetchTakesTheBuffersBoundForIt) {
  exec("create table " + table + " (n varchar(10), v integer)");
  for (int i = 1; i <= 6; ++i) {
    const std::string n = std::to_string(i);
    exec("insert into " + table + " values ('r" + n + "', " + n + ")");
  }
  ASSERT_EQ(DBI_RuntimeExecute(b, nullptr, 0, u16("select n, v from " + table + " order by v").c_str()), 0);
  std::int32_t items = 0;
  ASSERT_EQ(DBI_GetSelectItems(b, &items), 0);
  ASSERT_EQ(items, 2);
  std::vector<std::uint8_t> text(80), number(40), other(40), otherText(80);
  std::int32_t ind[2] = {7, 7}, movedInd = 7;
  std::int32_t* secondInd = &ind[1];
  RTDB_COLUMN_BUF vm[2] = {};
  auto fetch = [&](std::uint8_t* second, std::int32_t type) {
    vm[0] = {text.data(), &ind[0], 80, KVDB_TYPE_CHAR, 0, 0, 0, 0, 0, {}};
    vm[1] = {second, secondInd, type == KVDB_TYPE_CHAR ? (second == other.data() ? 40 : 80) : 40, type, 0, 0, 0, 0, 0, {}};
    std::fill(second, second + 40, 0xEE);
    EXPECT_EQ(DBI_BindSelectBuffer(b, vm, 2), 0) << u8(b->message);
    EXPECT_EQ(DBI_RuntimeFetchNext(b), 0) << u8(b->message);
    return std::u16string(reinterpret_cast<char16_t*>(text.data()));
  };
  auto number_in = [](const std::vector<std::uint8_t>& d) {
    std::int32_t v;
    std::memcpy(&v, d.data(), 4);
    return v;
  };
  EXPECT_EQ(fetch(number.data(), KVDB_TYPE_LONG32), u"r1");
  EXPECT_EQ(number_in(number), 1);
  EXPECT_EQ(fetch(number.data(), KVDB_TYPE_LONG32), u"r2") << "the same buffers again";
  EXPECT_EQ(number_in(number), 2);
  EXPECT_EQ(fetch(otherText.data(), KVDB_TYPE_CHAR), u"r3") << "the number into a text";
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(otherText.data())), u"3");
  EXPECT_EQ(fetch(other.data(), KVDB_TYPE_LONG32), u"r4") << "the same type at another place";
  EXPECT_EQ(number_in(other), 4);
  EXPECT_EQ(number_in(number), 2) << "the earlier place is left alone";
  EXPECT_EQ(fetch(other.data(), KVDB_TYPE_CHAR), u"r5") << "the same place as a text";
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(other.data())), u"5");
  secondInd = &movedInd;
  ind[1] = 7;
  EXPECT_EQ(fetch(other.data(), KVDB_TYPE_CHAR), u"r6") << "the same place with another indicator";
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(other.data())), u"6");
  EXPECT_EQ(movedInd, 0);
  EXPECT_EQ(ind[1], 7) << "the earlier indicator is left alone";
  DBI_Cancel(b);
}

// A cursor's block is a copy of the transaction's that shares its
// connection with a statement of its own: cursors open at once fetch their
// own rows in turn, statements on the transaction's block between two
// fetches leave them alone, a cursor opened later sees the transaction's
// uncommitted rows, and a cursor's block disconnected leaves the connection
// and the other cursors working.
TEST_P(OdbcTest, EachCursorsBlockFetchesItsOwnStatementOnTheTransactionsConnection) {
  exec("create table " + table + " (id integer)");
  for (int i = 1; i <= 4; ++i) exec("insert into " + table + " values (" + std::to_string(i) + ")");
  struct Cursor {
    KvDbRequest* block = nullptr;
    std::int32_t value = 0, ind = 0;
    RTDB_COLUMN_BUF column{};
  };
  auto open = [&](Cursor& k, const std::string& sql) {
    ASSERT_EQ(DBI_CursorConnect(b, &k.block), 0);
    ASSERT_NE(k.block, nullptr);
    ASSERT_NE(k.block, b);
    EXPECT_EQ(k.block->parent, b);
    EXPECT_NE(k.block->connected, 0);
    ASSERT_EQ(DBI_RuntimeExecute(k.block, u"kc", 0, u16(sql).c_str()), 0) << u8(k.block->message);
    std::int32_t items = 0;
    ASSERT_EQ(DBI_GetSelectItems(k.block, &items), 0);
    ASSERT_EQ(items, 1);
  };
  auto fetch = [&](Cursor& k) -> std::string {
    k.column = {&k.value, &k.ind, 40, KVDB_TYPE_LONG32, 0, 0, 0, 0, 0, {}};
    EXPECT_EQ(DBI_BindSelectBuffer(k.block, &k.column, 1), 0) << u8(k.block->message);
    DBI_RuntimeFetchNext(k.block);
    if (k.block->sqlCode != 0) return "sqlcode " + std::to_string(k.block->sqlCode);
    return std::to_string(k.value);
  };
  Cursor up, down, late;
  open(up, "select id from " + table + " order by id");
  open(down, "select id from " + table + " order by id desc");
  EXPECT_EQ(fetch(up), "1");
  EXPECT_EQ(fetch(down), "4");
  EXPECT_EQ(fetch(up), "2");
  EXPECT_EQ(count(b), 4) << "a select on the transaction's block between two fetches";
  EXPECT_EQ(fetch(down), "3");
  ASSERT_EQ(DBI_StartTran(b), 0) << u8(b->message);
  exec("insert into " + table + " values (5)");
  EXPECT_EQ(fetch(up), "3");
  open(late, "select count(*) from " + table);
  EXPECT_EQ(fetch(late), "5") << "the cursor's statement runs in the transaction's unit of work";
  DBI_Cancel(late.block);
  EXPECT_EQ(DBI_Disconnect(late.block), 0);
  DBI_Cancel(up.block);
  EXPECT_EQ(DBI_Disconnect(up.block), 0);
  EXPECT_EQ(fetch(down), "2") << "another cursor's block gone";
  EXPECT_EQ(count(b), 5) << "the connection stays";
  ASSERT_EQ(DBI_RollBack(b), 0) << u8(b->message);
  DBI_Cancel(down.block);
  EXPECT_EQ(DBI_Disconnect(down.block), 0);
  EXPECT_EQ(count(b), 4);
}

TEST_P(OdbcTest, RollBackLeavesNoRowCommitKeepsItAndRowsCountsUpdates) {
  exec("create table " + table + " (id integer, v varchar(10))");
  KvDbRequest* other = login();
  ASSERT_EQ(other->status, 0) << u8(other->message);

  ASSERT_EQ(DBI_StartTran(b), 0) << u8(b->message);
  exec("insert into " + table + " values (1, 'a')");
  ASSERT_EQ(DBI_RollBack(b), 0) << u8(b->message);
  EXPECT_EQ(count(other), 0);

  ASSERT_EQ(DBI_StartTran(b), 0);
  exec("insert into " + table + " values (1, 'a')");
  exec("insert into " + table + " values (2, 'b')");
  exec("insert into " + table + " values (3, 'c')");
  ASSERT_EQ(DBI_Commit(b), 0) << u8(b->message);
  EXPECT_EQ(count(other), 3);

  exec("update " + table + " set v = 'z'");
  std::int32_t n = 0;
  EXPECT_EQ(DBI_Rows(b, &n), 0);
  EXPECT_EQ(n, 3);
  // A statement closed after it ran, or the end of a unit of work, leaves
  // nothing to count: 0 rows, no failure.
  for (bool commit : {false, true}) {
    ASSERT_EQ(DBI_StartTran(b), 0);
    exec("update " + table + " set v = 'w'");
    if (commit) ASSERT_EQ(DBI_Commit(b), 0) << u8(b->message);
    else DBI_Cancel(b);
    n = -1;
    EXPECT_EQ(DBI_Rows(b, &n), 0) << commit << u8(b->message);
    EXPECT_EQ(n, 0) << commit;
    if (!commit) ASSERT_EQ(DBI_Commit(b), 0);
  }
  // An update that finds no row: no data, SQL code 100 (the MariaDB driver
  // answers success with no rows).
  const std::int32_t none = DBI_Execute(b, 0, u16("update " + table + " set v = 'y' where id = 99").c_str());
  if (GetParam() == Db::MariaDB) {
    EXPECT_EQ(none, 0);
    EXPECT_EQ(DBI_Rows(b, &n), 0);
    EXPECT_EQ(n, 0);
  } else {
    EXPECT_EQ(none, KVDB_NO_DATA);
    EXPECT_EQ(b->sqlCode, KVDB_SQL_NOT_FOUND);
  }
  DBI_Disconnect(other);
}

TEST_P(OdbcTest, QuestionMarksBindQuotesNullsAndDecimals) {
  exec("create table " + table + " (name varchar(20), note varchar(20), amount " +
       sql_type("numeric(10,2)", "numeric") + ", d date)");
  SHDEC amount;
  shAsciiToDec(&amount, u"1234.50");
  SHTime day{0, 124, 2, 5, SHTIME_NO_TIME, 0, 0};
  run_with("insert into " + table + " values (?, ?, ?, ?)",
           {text_parm(u"O'Hara"), parm(KVDB_TYPE_TEXT, nullptr, 0), parm(KVDB_TYPE_DECIMAL, &amount, sizeof amount),
            parm(KVDB_TYPE_DATE, &day, 12)});
  // The literals the layer makes find the row again.
  char16_t* quoted = nullptr;
  ASSERT_EQ(DBI_DoubleTheQuotes(b, u"O'Hara", &quoted), 0);
  char16_t dateLit[64];
  ASSERT_EQ(DBI_DateString(b, &day, dateLit, 64), 0);
  EXPECT_EQ(std::u16string(dateLit), u"{d '2024-03-05'}");
  std::string where = " where name = " + u8(quoted) + " and note is null and amount = 1234.5 and d = " + u8(dateLit);
  kvstg_fee(ctx, quoted);
  EXPECT_EQ(count(b, where), 1);
  // A new text runs itself, not the statement prepared before it.
  run_with("insert into " + table + " (name) values (?)", {text_parm(u"second")});
  exec("update " + table + " set note = 'n' where name = 'second'");
  std::int32_t changed = 0;
  EXPECT_EQ(DBI_Rows(b, &changed), 0);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(count(b), 2);

  SHTime at{0, 124, 2, 5, 13, 45, 0};
  ASSERT_EQ(DBI_DateString(b, &at, dateLit, 64), 0);
  EXPECT_EQ(std::u16string(dateLit), u"{ts '2024-03-05 13:45:00'}");
  SHTime clock{0, SHTIME_NO_DATE, 0, 1, 13, 45, 0};
  ASSERT_EQ(DBI_DateString(b, &clock, dateLit, 64), 0);
  EXPECT_EQ(std::u16string(dateLit), u"{t '13:45:00'}");
}

// Texts of letters of 1, 2, 3 and 4 bytes in UTF-8, as long as their column
// and one letter longer, stored through bound parameters and read back as
// the data store reads them, into a buffer of two UTF-16 units a described
// character: letters of four bytes are surrogate pairs, and a full column of
// them comes back whole. The servers refuse a text longer than its column;
// SQLite stores it.
TEST_P(OdbcTest, TextsOfEveryUtf8WidthAtAndBeyondTheirColumnsLength) {
  exec("create table " + table + " (id integer, v varchar(18))");
  const std::u16string letters[] = {u"a", u"\u00d8", u"\u20ac", u"\U0001F600"};
  std::vector<std::u16string> texts = {u"Quentin \u00d8stergaard"};
  for (const std::u16string& letter : letters) {
    std::u16string t;
    for (int i = 0; i < 18; ++i) t += letter;
    texts.push_back(t);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::int32_t id = static_cast<std::int32_t>(i);
    run_with("insert into " + table + " values (?, ?)", {parm(KVDB_TYPE_LONG, &id, 4), text_parm(texts[i])});
  }
  cutRows = 0;
  auto rows = select("select v from " + table + " order by id", {0});
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(rows[i][0].text(), texts[i]) << i;
  EXPECT_EQ(cutRows, 0);
  for (const std::u16string& letter : letters) {
    std::u16string t;
    for (int i = 0; i < 19; ++i) t += letter;
    std::int32_t id = 99;
    shlist* list = shlist_new(b->storage, nullptr);
    for (auto* p : {parm(KVDB_TYPE_LONG, &id, 4), text_parm(t)}) shlist_insert(list, p);
    ASSERT_EQ(DBI_PrepareWithParms(b, u16("insert into " + table + " values (?, ?)").c_str(), list, nullptr), 0);
    const std::int32_t status = DBI_Direct(b, KVDB_REQ_EXECUTE_PREPARED);
    if (server()) {
      EXPECT_EQ(status, KVDB_ERROR) << u8(letter.c_str());
      EXPECT_NE(u8(b->message).find("22001"), std::string::npos) << u8(b->message);
    } else {
      EXPECT_EQ(status, 0) << u8(b->message);
    }
  }
  EXPECT_EQ(count(b, " where id = 99"), server() ? 0 : 4);
  if (!server()) {
    // Read back as stored: nineteen letters of up to three bytes fit; as
    // many surrogate pairs are longer than the buffer and are cut, between
    // two letters.
    cutRows = 0;
    rows = select("select v from " + table + " where id = 99 order by length(v), v", {0});
    std::vector<std::u16string> back;
    for (const auto& row : rows) back.push_back(row[0].text());
    std::sort(back.begin(), back.end());
    std::vector<std::u16string> expected;
    for (const std::u16string& letter : letters) {
      std::u16string t;
      for (int i = 0; i < (letter.size() == 2 ? 18 : 19); ++i) t += letter;
      expected.push_back(t);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(back, expected);
    EXPECT_EQ(cutRows, 1);
  }
  // A backslash in a literal is a letter (MariaDB's escapes are off).
  exec("insert into " + table + " values (7, 'back\\slash ''q''')");
  rows = select("select v from " + table + " where id = 7", {0});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].text(), u"back\\slash 'q'");
}

TEST_P(OdbcTest, IdentityComesBack) {
  exec("create table " + table + sql_type(" (id serial primary key, v varchar(5))",
                                         " (id integer primary key autoincrement, v text)",
                                         " (id integer primary key auto_increment, v varchar(5))"));
  for (std::int32_t expected = 1; expected <= 2; ++expected) {
    exec("insert into " + table + " (v) values ('x')");
    std::int32_t value = 0, found = 0;
    ASSERT_EQ(DBI_GetIdentityValue(b, &value, 4, KVDB_TYPE_LONG, u16(table).c_str(), u"id", 0, &found), 0)
        << u8(b->message);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(value, expected);
  }
  char16_t text[3];
  std::int32_t found = 0;
  exec("insert into " + table + " (v) values ('x')");
  // A buffer too short for the text is not written past, and nothing is found.
  ASSERT_EQ(DBI_GetIdentityValue(b, text, 2, KVDB_TYPE_CHAR, u16(table).c_str(), u"id", 0, &found), 0);
  EXPECT_EQ(found, 0);
}

TEST_P(OdbcTest, LongValuesAreCutToTheirBuffersAndFlagged) {
  exec("create table " + table + " (v " + sql_type("text", "text", "longtext") + ")");
  std::u16string longText(70000, u'x');
  longText[69999] = u'y';
  run_with("insert into " + table + " values (?)", {text_parm(longText)});
  // The MariaDB driver reads past a buffer of its own when it cuts a wide
  // text this long (Connector/ODBC 3.1): its cut is left to the shorter
  // texts of the test below.
  if (GetParam() != Db::MariaDB) {
    auto rows = select("select v from " + table, {KVDB_TYPE_LONGTEXT}, 32800);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(cutRows, 1);
    EXPECT_EQ(rows[0][0].text(), std::u16string(16399, u'x'));
    EXPECT_EQ(rows[0][0].bytes[4 + 32800], 0xAB);
  }

  // The same text through a full-size buffer comes back whole.
  cutRows = 0;
  auto rows = select("select v from " + table, {KVDB_TYPE_LONGTEXT}, 140002);
  EXPECT_EQ(cutRows, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0].text(), longText);
}

TEST_P(OdbcTest, CutValuesMarkTheColumnAndTheRequest) {
  exec("create table " + table + " (v varchar(30))");
  exec("insert into " + table + " values ('abcdefghij')");
  ASSERT_EQ(DBI_Prepare(b, u16("select v from " + table).c_str(), 1), 0);
  std::vector<Buffer> buffers = bind(b, {}, 8);
  ASSERT_EQ(DBI_Execute(b, 1, nullptr), 0);
  shlist* cols = nullptr;
  // The row comes with result 2 and the driver's warning.
  ASSERT_EQ(DBI_FetchNext(b, &cols), kRowCut) << u8(b->message);
  EXPECT_EQ(b->sqlCode, KVDB_SQL_OK);
  EXPECT_NE(u8(b->message).find("01004"), std::string::npos) << u8(b->message);
  EXPECT_EQ(buffers[0].text(), u"abc");
  EXPECT_EQ(buffers[0].bytes[12], 0xAB);  // nothing written past the value area
  EXPECT_EQ(static_cast<KvDbColumnDesc*>(shlist_get_first(cols))->truncated, 1);
  EXPECT_EQ(b->truncated, 1);
  DBI_Cancel(b);
}

// A decimal column reads the driver's text of the value: every digit of a
// thirty-digit value, signs, blanks and exponents as the decimal reader takes
// them, too many digits as an overflow, a text that is no number as zero.
TEST_P(OdbcTest, DecimalsReadTheDriversTextOfTheValue) {
  exec("create table " + table + " (k integer, v varchar(60))");
  const struct {
    const char* stored;
    const char* expect;  // text and flags of the fetched record
  } cases[] = {
      {"-12345678901234567890.1234567890", "-12345678901234567890.1234567890 01"},
      {"0.01", "0.01 00"},
      {"+7", "7 00"},
      {" 7 ", "7 00"},
      {"1.5e3", "1500 00"},
      {"123456789012345678901234567890123", "0 02"},
      {"abc", "0 00"},
  };
  int k = 0;
  for (const auto& c : cases)
    exec("insert into " + table + " values (" + std::to_string(k++) + ", '" + c.stored + "')");
  auto rows = select("select v from " + table + " order by k", {KVDB_TYPE_DECIMAL});
  ASSERT_EQ(rows.size(), std::size(cases));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SHDEC got = rows[i][0].as<SHDEC>();
    char16_t text[SHDEC_TEXT_SIZE];
    shDecToAscii(text, &got);
    char flags[4];
    std::snprintf(flags, sizeof flags, "%02x", got.flags);
    EXPECT_EQ(u8(text) + " " + flags, cases[i].expect) << cases[i].stored;
  }
}

// Each fetch writes where the column records point at that fetch: a record
// given another value area between two fetches gets the next row there, cut
// to the new area's size, and the old area is left alone.
TEST_P(OdbcTest, AColumnGivenAnotherBufferBetweenFetchesGetsTheNextRowThere) {
  exec("create table " + table + " (n integer, v varchar(30))");
  exec("insert into " + table + " values (1, 'abcdefghij')");
  exec("insert into " + table + " values (2, 'klmnopqrst')");
  ASSERT_EQ(DBI_Prepare(b, u16("select n, v from " + table + " order by n").c_str(), 1), 0);
  std::vector<Buffer> buffers = bind(b);
  ASSERT_EQ(DBI_Execute(b, 1, nullptr), 0);
  shlist* cols = nullptr;
  ASSERT_EQ(DBI_FetchNext(b, &cols), 0) << u8(b->message);
  EXPECT_EQ(buffers[0].as<std::int32_t>(), 1);
  EXPECT_EQ(buffers[1].text(), u"abcdefghij");

  auto* number = static_cast<KvDbColumnDesc*>(shlist_get_first(cols));
  auto* text = static_cast<KvDbColumnDesc*>(shlist_get_next(cols));
  Buffer otherNumber, otherText;
  otherNumber.bytes.assign(4 + 80 + 4, 0xAB);
  otherText.bytes.assign(4 + 8 + 4, 0xAB);
  number->bindBuffer = otherNumber.bytes.data();
  number->value = otherNumber.bytes.data() + 4;
  text->bindBuffer = otherText.bytes.data();
  text->value = otherText.bytes.data() + 4;
  text->valueLength = 8;
  ASSERT_EQ(DBI_FetchNext(b, &cols), kRowCut) << u8(b->message);
  EXPECT_EQ(otherNumber.as<std::int32_t>(), 2);
  EXPECT_EQ(otherText.text(), u"klm");
  EXPECT_EQ(otherText.bytes[12], 0xAB);
  EXPECT_EQ(text->truncated, 1);
  EXPECT_EQ(buffers[0].as<std::int32_t>(), 1);
  EXPECT_EQ(buffers[1].text(), u"abcdefghij");
  EXPECT_EQ(DBI_FetchNext(b, &cols), KVDB_END_OF_ROWS);
  DBI_Cancel(b);
  DBI_CleanUpColumnList(b);
}

TEST_P(OdbcTest, BlobsAreWrittenAndReadWhole) {
  exec("create table " + table + " (id integer, pic " + sql_type("bytea", "blob", "longblob") + ")");
  exec("insert into " + table + " values (1, null)");
  std::vector<std::uint8_t> blob(4 + 100000);
  std::uint32_t size = 100000;
  std::memcpy(blob.data(), &size, 4);
  for (std::size_t i = 4; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(DBI_WriteBlob(b, ctx, nullptr, u"pic", u16(table).c_str(), u"where id = 1", blob.data()), 0)
      << u8(b->message);
  void* read = nullptr;
  ASSERT_EQ(DBI_ReadBlob(b, ctx, nullptr, u"pic", u16(table).c_str(), u"where id = 1", &read), 0) << u8(b->message);
  ASSERT_NE(read, nullptr);
  auto* bin = static_cast<shBinary*>(read);
  ASSERT_EQ(bin->count, size);
  EXPECT_EQ(std::memcmp(shBinary_bytes(bin), blob.data() + 4, size), 0);
  kvstg_fee(ctx, read);
  // The virtual machine's form of the text: "from table where ...".
  ASSERT_EQ(DBI_ReadBlob(b, ctx, nullptr, u"pic", u"", u16("      from " + table + " where id = 2").c_str(), &read),
            KVDB_NO_DATA);
  EXPECT_EQ(read, nullptr);
}

TEST_P(OdbcTest, ScrollingFetches) {
  exec("create table " + table + " (id integer)");
  for (int i = 1; i <= 3; ++i) exec("insert into " + table + " values (" + std::to_string(i) + ")");
  ASSERT_EQ(DBI_Prepare(b, u16("select id from " + table + " order by id").c_str(), 1), 0);
  auto buffers = bind(b, {KVDB_TYPE_LONG});
  ASSERT_EQ(DBI_Execute(b, 1, nullptr), 0);
  auto id = [&] { return buffers[0].as<std::int32_t>(); };
  ASSERT_EQ(DBI_FetchLast(b), 0) << u8(b->message);
  EXPECT_EQ(id(), 3);
  ASSERT_EQ(DBI_FetchPrev(b), 0);
  EXPECT_EQ(id(), 2);
  ASSERT_EQ(DBI_FetchFirst(b), 0);
  EXPECT_EQ(id(), 1);
  EXPECT_EQ(DBI_FetchPrev(b), KVDB_END_OF_ROWS);
  EXPECT_EQ(b->sqlCode, KVDB_SQL_NOT_FOUND);
  DBI_Cancel(b);
}

TEST_P(OdbcTest, ErrorsUnknownRequestsAndAttributes) {
  EXPECT_EQ(DBI_Execute(b, 0, u"select * from no_such_table_here"), KVDB_ERROR);
  EXPECT_EQ(b->sqlCode, KVDB_SQL_ERROR);
  EXPECT_NE(u8(b->message).find("SQLSTATE = "), std::string::npos) << u8(b->message);
  EXPECT_EQ(DBI_Direct(b, 9999), KVDB_ERROR);
  EXPECT_NE(u8(b->message).find("9999"), std::string::npos);
  struct Case {
    std::int32_t code;
    std::intptr_t answer;
  } cases[] = {{KVDB_REQ_BIND_MODE, 2}, {KVDB_REQ_BIND_STYLE, 2}, {378, 0},
               // Procedure calls where the driver offers them: not SQLite's.
               {KVDB_REQ_RPC_CAPS, GetParam() == Db::Sqlite ? 0 : 1}};
  for (auto& c : cases) {
    b->opCode = c.code;
    EXPECT_EQ(DBI_AttrInfo(b), c.answer) << c.code;
    EXPECT_EQ(b->status, 0);
  }
  // Whether each statement commits itself: so after the log-in and after a
  // unit of work ends, not while one is open.
  auto autocommit = [&] {
    b->opCode = KVDB_REQ_AUTOCOMMIT_ASK;
    return DBI_AttrInfo(b);
  };
  EXPECT_EQ(autocommit(), 1);
  ASSERT_EQ(DBI_StartTran(b), 0);
  EXPECT_EQ(autocommit(), 0);
  ASSERT_EQ(DBI_RollBack(b), 0);
  EXPECT_EQ(autocommit(), 1);
  KvDbRequest* literal = login("", ",DisableBind=1");
  ASSERT_EQ(literal->status, 0);
  literal->opCode = KVDB_REQ_BIND_MODE;
  EXPECT_EQ(DBI_AttrInfo(literal), 0);
  DBI_Disconnect(literal);
  // Reserved words come back delimited, other names not.
  char16_t out[32];
  EXPECT_EQ(DBI_DelimitReservedWord(b, u"order", out, 32), 0);
  // In the driver's quote character: MariaDB's is the backquote.
  EXPECT_EQ(std::u16string(out), GetParam() == Db::MariaDB ? u"`order`" : u"\"order\"");
  EXPECT_EQ(DBI_DelimitReservedWord(b, u"amount", out, 32), 0);
  EXPECT_EQ(out[0], 0);
}

TEST_P(OdbcTest, DirectRequestsRunAPreparedStatementAgain) {
  exec("create table " + table + " (id integer, v varchar(10))");
  // As the updater drives it: the statement member, then 243, 244, 245 per
  // row with new values in the same records, and 246 at the end.
  std::u16string text = u16("insert into " + table + " values (?, ?)");
  b->statement = text.data();
  ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_PREPARE), 0) << u8(b->message);
  std::int32_t id = 0;
  char16_t v[8] = u"row";
  RTDB_INPUT_PARM p1{}, p2{};
  p1.value = &id;
  p1.type = KVDB_TYPE_LONG;
  p2.value = v;
  p2.type = KVDB_TYPE_TEXT;
  p2.bufferSize = sizeof v;
  shlist* list = shlist_new(ctx, nullptr);
  shlist_insert(list, &p1);
  shlist_insert(list, &p2);
  b->inputParms = list;
  for (id = 1; id <= 3; ++id) {
    ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_BIND), 0) << u8(b->message);
    ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_EXECUTE), 0) << u8(b->message);
  }
  b->inputParms = nullptr;  // the updater's own list
  shlist_delete(list);
  EXPECT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_RELEASE), 0);
  b->statement = nullptr;
  EXPECT_EQ(count(b, " where v = 'row'"), 3);

  // A blob connection is a second log-in with the same settings (a cursor's
  // block shares the connection: EachCursorsBlockFetchesItsOwnStatement...).
  KvDbRequest* blob = nullptr;
  ASSERT_EQ(DBI_GetBlobConnect(b, &blob), 0);
  ASSERT_NE(blob, nullptr);
  EXPECT_EQ(blob->parent, b);
  EXPECT_EQ(count(blob), 3);
  DBI_Disconnect(blob);

  // Describing a text's output without running it.
  ASSERT_EQ(DBI_DescribeOutput(b, u16("select id, v from " + table).c_str()), 0) << u8(b->message);
  ASSERT_NE(b->columns, nullptr);
  EXPECT_EQ(shlist_get_count(b->columns), 2);
  DBI_CleanUpColumnList(b);
}

// The character locale of the process, "C" while it lives.
// Each execute of a prepared statement takes that row's values, whether the
// records keep their binding (same type and size) or change it (a longer or
// shorter text, a null and back); a statement prepared next with another
// number of markers binds afresh.
TEST_P(OdbcTest, APreparedStatementRunAgainTakesEachRowsValues) {
  exec("create table " + table + " (id integer, v varchar(10), d double precision)");
  std::u16string text = u16("insert into " + table + " values (?, ?, ?)");
  b->statement = text.data();
  ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_PREPARE), 0) << u8(b->message);
  struct Row {
    std::int32_t id;
    const char16_t* v;  // null: NULL
    double d;           // 0: NULL
    const char* where;
  } rows[] = {{1, u"a", 1.5, "v = 'a' and d = 1.5"},  {2, u"bb", 0, "v = 'bb' and d is null"},
              {3, u"bc", 2.5, "v = 'bc' and d = 2.5"}, {4, nullptr, 3.5, "v is null and d = 3.5"},
              {5, u"", 4.5, "v = '' and d = 4.5"},     {6, u"longer", 5.5, "v = 'longer' and d = 5.5"}};
  std::int32_t id = 0;
  char16_t v[11] = {};
  double d = 0;
  RTDB_INPUT_PARM p1{}, p2{}, p3{};
  p1.type = KVDB_TYPE_LONG;
  p1.value = &id;
  p2.type = KVDB_TYPE_TEXT;
  p2.bufferSize = sizeof v;
  p3.type = KVDB_TYPE_DOUBLE;
  shlist* list = shlist_new(ctx, nullptr);
  for (RTDB_INPUT_PARM* p : {&p1, &p2, &p3}) shlist_insert(list, p);
  b->inputParms = list;
  for (const Row& row : rows) {
    id = row.id;
    std::char_traits<char16_t>::copy(v, row.v ? row.v : u"", std::char_traits<char16_t>::length(row.v ? row.v : u"") + 1);
    p2.value = row.v ? v : nullptr;
    p2.length = row.v ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(v)) : -1;
    d = row.d;
    p3.value = row.d ? &d : nullptr;
    p3.length = row.d ? 0 : -1;
    ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_BIND), 0) << u8(b->message);
    ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_EXECUTE), 0) << u8(b->message);
  }
  b->inputParms = nullptr;
  EXPECT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_RELEASE), 0);
  for (const Row& row : rows)
    EXPECT_EQ(count(b, " where id = " + std::to_string(row.id) + " and " + row.where), 1) << row.id;
  EXPECT_EQ(count(b), 6);

  std::u16string fewer = u16("update " + table + " set d = ? where id = 6");
  b->statement = fewer.data();
  ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_PREPARE), 0) << u8(b->message);
  shlist* one = shlist_new(ctx, nullptr);
  d = 9.5;
  p3.value = &d;
  p3.length = 0;
  shlist_insert(one, &p3);
  b->inputParms = one;
  ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_BIND), 0) << u8(b->message);
  ASSERT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_EXECUTE), 0) << u8(b->message);
  b->inputParms = nullptr;
  EXPECT_EQ(DBI_Direct(b, KVDB_REQ_DIRECT_RELEASE), 0);
  b->statement = nullptr;
  shlist_delete(list);
  shlist_delete(one);
  EXPECT_EQ(count(b, " where id = 6 and d = 9.5"), 1);
}

struct CLocale {
  CLocale() : saved(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "C"); }
  ~CLocale() { std::setlocale(LC_CTYPE, saved.c_str()); }
  std::string saved;
};

// Non-ASCII text under the "C" locale a process starts in: in statement
// text (literals), bound parameters, fetched values, column names and the
// driver's messages. Character counts made by the database show that it
// stored the characters themselves, not a symmetric mangling of them.
TEST_P(OdbcTest, NonAsciiTextSurvivesTheCLocale) {
  CLocale pinned;
  // A connection made under "C" (the PostgreSQL driver sets the locale of
  // the environment when it connects: "C" is pinned again after it).
  DBI_Disconnect(b);
  b = login();
  ASSERT_EQ(b->status, 0) << u8(b->message);
  std::setlocale(LC_CTYPE, "C");
  exec("create table " + table + " (id integer, name varchar(40))");
  const std::u16string literal = u"\u0141ukasz \u017B\u00F3\u0142\u0107 \u20AC";  // Polish letters, euro sign
  const std::u16string bound = u"\u00C5sa \u4E2D\u6587 \U0001F600 \u00E9";      // CJK, a surrogate pair
  exec("insert into " + table + " values (1, '" + u8(literal.c_str()) + "')");
  run_with("insert into " + table + " values (2, ?)", {text_parm(bound)});

  std::string length = server() ? "char_length" : "length";
  std::string sql = "select id, name, " + length + "(name) as \"d\u0142ugo\u015B\u0107\" from " + table + " order by id";
  ASSERT_EQ(DBI_Prepare(b, u16(sql).c_str(), 1), 0) << u8(b->message);
  shlist* cols = nullptr;
  ASSERT_EQ(DBI_Describe(b, 1, &cols), 0) << u8(b->message);
  auto* third = static_cast<KvDbColumnDesc*>(shlist_get_first(cols));
  for (int k = 0; k < 2 && third; ++k) third = static_cast<KvDbColumnDesc*>(shlist_get_next(cols));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(std::u16string(third->name), u"d\u0142ugo\u015B\u0107");
  DBI_CleanUpColumnList(b);

  auto rows = select(sql, {KVDB_TYPE_LONG, KVDB_TYPE_CHAR, KVDB_TYPE_LONG});
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].text(), literal);
  EXPECT_EQ(rows[0][2].as<std::int32_t>(), 13);
  EXPECT_EQ(rows[1][1].text(), bound);
  EXPECT_EQ(rows[1][2].as<std::int32_t>(), 10);  // the surrogate pair is one character
  // A literal in a condition finds its row.
  EXPECT_EQ(count(b, " where name = '" + u8(literal.c_str()) + "'"), 1);

  // A message of the driver names the table as it was written.
  EXPECT_EQ(DBI_Execute(b, 0, u"select * from brak_tabeli_\u0142"), KVDB_ERROR);
  EXPECT_NE(u8(b->message).find("brak_tabeli_\u0142"), std::string::npos) << u8(b->message);
}

TEST_P(OdbcTest, PoolHandleAttributeAndLiteralRequests) {
  exec("create table " + table + " (id integer, pic " + sql_type("bytea", "blob", "longblob") + ")");
  // 343 rolls back the unit of work a pooled connection still holds.
  ASSERT_EQ(DBI_StartTran(b), 0);
  exec("insert into " + table + " values (1, null)");
  b->opCode = KVDB_REQ_POOL_RETURN;
  EXPECT_EQ(DBI_AttrInfo(b), 0);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  KvDbRequest* other = login();
  ASSERT_EQ(other->status, 0) << u8(other->message);
  EXPECT_EQ(count(other), 0);
  DBI_Disconnect(other);

  char16_t out[14];
  KvDbLiteralArgs literal{u"0A1B", out, 14};
  b->input1 = reinterpret_cast<std::intptr_t>(&literal);
  const char16_t* expected = GetParam() == Db::Postgres ? u"'\\x0a1b'" : u"X'0A1B'";  // MariaDB's as SQLite's
  struct Case {
    std::int32_t code;
    std::int32_t argument;
    std::intptr_t answer;
    std::int32_t status;
  } cases[] = {
      {KVDB_REQ_POOL_REACTIVATE, 0, 0, 0},
      {KVDB_REQ_ATTRIBUTE, KVDB_REQ_BIND_MODE, 2, 0},
      {KVDB_REQ_ATTRIBUTE, 9998, 0, KVDB_ERROR},
      {KVDB_REQ_HEX_LITERAL, 0, 0, 0},
      {9999, 0, 0, KVDB_ERROR},
  };
  for (auto& c : cases) {
    b->opCode = c.code;
    b->attrArgument = c.argument;
    EXPECT_EQ(DBI_AttrInfo(b), c.answer) << c.code;
    EXPECT_EQ(b->status, c.status) << c.code << " " << u8(b->message);
  }
  EXPECT_NE(u8(b->message).find("9999 is not supported"), std::string::npos) << u8(b->message);
  EXPECT_EQ(std::u16string(out), expected);
  // The literal goes into a statement and stores the two bytes.
  exec("insert into " + table + " values (2, " + u8(out) + ")");
  void* read = nullptr;
  ASSERT_EQ(DBI_ReadBlob(b, ctx, nullptr, u"pic", u16(table).c_str(), u"where id = 2", &read), 0) << u8(b->message);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(static_cast<shBinary*>(read)->count, 2u);
  EXPECT_EQ(shBinary_bytes(static_cast<shBinary*>(read))[0], 0x0A);
  EXPECT_EQ(shBinary_bytes(static_cast<shBinary*>(read))[1], 0x1B);
  kvstg_fee(ctx, read);
  // A literal that does not fit, or a text that is not hexadecimal, is refused.
  for (KvDbLiteralArgs bad : {KvDbLiteralArgs{u"0A1B", out, 7}, KvDbLiteralArgs{u"0G", out, 14},
                              KvDbLiteralArgs{u"0A1", out, 14}}) {
    b->input1 = reinterpret_cast<std::intptr_t>(&bad);
    b->opCode = KVDB_REQ_HEX_LITERAL;
    EXPECT_EQ(DBI_AttrInfo(b), KVDB_ERROR) << u8(bad.text);
    EXPECT_EQ(out[0], 0);
  }
  b->input1 = 0;

  // The native connection handle is one the driver manager takes.
  void* handle = nullptr;
  ASSERT_EQ(DBI_DBHandle(b, KVDB_HANDLE_CONNECTION, &handle), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(handle, b->nativeHandle);
  SQLWCHAR name[64] = {};
  SQLSMALLINT length = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfoW(static_cast<SQLHDBC>(handle), SQL_DBMS_NAME, name, sizeof name, &length)));
  EXPECT_NE(name[0], 0);
  void* env = nullptr;
  ASSERT_EQ(DBI_DBHandle(b, KVDB_HANDLE_ENVIRONMENT, &env), 0);
  SQLINTEGER version = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetEnvAttr(static_cast<SQLHENV>(env), SQL_ATTR_ODBC_VERSION, &version, 0, nullptr)));
  ASSERT_EQ(DBI_DBHandle(b, 7, &handle), 0);
  EXPECT_EQ(handle, b);
}

TEST_P(OdbcTest, NewDBParmSwitchesBindingOnALiveConnection) {
  exec("create table " + table + " (id integer)");
  auto bindMode = [&] {
    b->opCode = KVDB_REQ_BIND_MODE;
    return DBI_AttrInfo(b);
  };
  EXPECT_EQ(bindMode(), 2);
  ASSERT_EQ(DBI_NewDBParm(b, u"DisableBind=1"), 0) << u8(b->message);
  EXPECT_EQ(bindMode(), 0);
  // The connection goes on working with the new parameters.
  exec("insert into " + table + " values (1)");
  ASSERT_EQ(DBI_NewDBParm(b, u""), 0);
  EXPECT_EQ(bindMode(), 2);
  EXPECT_EQ(count(b), 1);
}

TEST_P(OdbcTest, DescribeGivesNullabilityCodesAndUnsignedTypes) {
  exec("create table " + table + " (a integer not null, b varchar(10))");
  ASSERT_EQ(DBI_Prepare(b, u16("select a, b from " + table).c_str(), 1), 0) << u8(b->message);
  shlist* cols = nullptr;
  ASSERT_EQ(DBI_Describe(b, 1, &cols), 0) << u8(b->message);
  ASSERT_EQ(shlist_get_count(cols), 2);
  auto* a = static_cast<KvDbColumnDesc*>(shlist_get_first(cols));
  auto* c = static_cast<KvDbColumnDesc*>(shlist_get_next(cols));
  // The SQLite driver describes every result column as nullable.
  if (GetParam() == Db::Postgres) {
    EXPECT_EQ(a->nullable, 0);
  }
  EXPECT_EQ(c->nullable, KVDB_NULLABLE);
  EXPECT_EQ(a->type, KVDB_TYPE_LONG);
  DBI_Cancel(b);
  if (GetParam() == Db::Sqlite) {
    // The SQLite driver reports declared unsigned integers as such.
    exec("create table " + table + "_u (s smallint unsigned, i integer unsigned)");
    exec("insert into " + table + "_u values (65535, 4294967295)");
    auto rows = select("select s, i from " + table + "_u");
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(DBI_Prepare(b, u16("select s, i from " + table + "_u").c_str(), 1), 0);
    ASSERT_EQ(DBI_Describe(b, 1, &cols), 0);
    EXPECT_EQ(static_cast<KvDbColumnDesc*>(shlist_get_first(cols))->type, KVDB_TYPE_UINT);
    EXPECT_EQ(static_cast<KvDbColumnDesc*>(shlist_get_next(cols))->type, KVDB_TYPE_ULONG);
    DBI_Cancel(b);
    EXPECT_EQ(rows[0][0].as<std::uint16_t>(), 65535);
    EXPECT_EQ(rows[0][1].as<std::uint32_t>(), 4294967295u);
    exec("drop table " + table + "_u");
  }
}

TEST_P(OdbcTest, WriteBlobOnAKeyThatMatchesNothing) {
  exec("create table " + table + " (id integer, pic " + sql_type("bytea", "blob", "longblob") + ")");
  exec("insert into " + table + " values (1, null)");
  const std::uint8_t blob[6] = {2, 0, 0, 0, 0xAB, 0xCD};
  EXPECT_EQ(DBI_WriteBlob(b, ctx, nullptr, u"pic", u16(table).c_str(), u"where id = 5", blob), 0) << u8(b->message);
  EXPECT_EQ(b->sqlCode, KVDB_SQL_NOT_FOUND);
  EXPECT_EQ(b->dbCode, 100);
  EXPECT_EQ(b->input1, 0);
  EXPECT_EQ(count(b, " where pic is not null"), 0);
  EXPECT_EQ(DBI_WriteBlob(b, ctx, nullptr, u"pic", u16(table).c_str(), u"where id = 1", blob), 0);
  EXPECT_EQ(b->sqlCode, 0);
  EXPECT_EQ(count(b, " where pic is not null"), 1);
}

INSTANTIATE_TEST_SUITE_P(Databases, OdbcTest, ::testing::Values(Db::Sqlite, Db::Postgres, Db::MariaDB),
                         [](const auto& info) {
                           return info.param == Db::Sqlite ? "SQLite" : info.param == Db::Postgres ? "PostgreSQL"
                                                                                                   : "MariaDB";
                         });

// Remote procedure calls: PostgreSQL functions.
// A driver that gives the length of a wide text two bytes short of what it
// wrote (as MariaDB's does for some texts with letters of two UTF-8 bytes):
// the text read through the data store's fetch and through the virtual
// machine's ends at the driver's terminator, whole, and is not taken for a
// cut value.
TEST(ShortLengths, AWideTextEndsAtTheDriversTerminator) {
  kvstg_context* ctx = kvstg_begin(0);
  const fs::path script = gEnv->dir / "short.script";
  std::ofstream(script) << "dbms=RECORDER\nshortlength=2\nwhen=select\ncolumns=name\nrow=Quentin \u00d8stergaard\n";
  const std::u16string name = u"Quentin \u00d8stergaard";
  const std::string parm = "ConnectString='DRIVER={KvRecorder};Script=" + script.string() +
                           ";Log=" + (gEnv->dir / "short.log").string() + "'";
  KvDbRequest* b = nullptr;
  DBI_LogIn(ctx, u"ODBC", u"", u"", u"", u16(parm).c_str(), 0, &b);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  DBI_Connect(b, u"", u"", u"", u"");

  // The recorder makes its result when the statement runs.
  ASSERT_EQ(DBI_Prepare(b, u"select name from t", 1), 0) << u8(b->message);
  ASSERT_EQ(DBI_Execute(b, 1, nullptr), 0) << u8(b->message);
  shlist* cols = nullptr;
  ASSERT_EQ(DBI_Describe(b, 1, &cols), 0) << u8(b->message);
  auto* d = static_cast<KvDbColumnDesc*>(shlist_get_first(cols));
  ASSERT_NE(d, nullptr);
  std::vector<std::uint8_t> buffer(4 + 2 * d->length + 4, 0xAB);
  d->bindBuffer = buffer.data();
  d->value = buffer.data() + 4;
  d->valueLength = 2 * d->length;
  EXPECT_EQ(DBI_FetchNext(b, &cols), 0) << u8(b->message);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer.data() + 4)), name);
  EXPECT_EQ(d->truncated, 0);
  DBI_Cancel(b);
  DBI_CleanUpColumnList(b);

  ASSERT_EQ(DBI_RuntimeExecute(b, nullptr, 0, u"select name from t"), 0) << u8(b->message);
  RTDB_COLUMN_BUF vm[1] = {};
  ASSERT_EQ(DBI_GetSelectInfo(b, vm, 1), 0);
  std::vector<std::uint8_t> data(vm[0].length + 2, 0);
  std::int32_t ind = 7;
  vm[0] = {data.data(), &ind, vm[0].length, KVDB_TYPE_CHAR, 0, 0, 0, 0, 0, {}};
  ASSERT_EQ(DBI_BindSelectBuffer(b, vm, 1), 0);
  EXPECT_EQ(DBI_RuntimeFetchNext(b), 0) << u8(b->message);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(data.data())), name);
  DBI_Cancel(b);
  DBI_Disconnect(b);
  kvstg_end(ctx);
}

class OdbcPgTest : public OdbcTest {};

TEST_P(OdbcPgTest, ProcedureResultsAreCutToTheirBuffers) {
  exec("create or replace function " + table + "(n integer) returns text as $$ select repeat('x', n) $$ language sql");
  std::int32_t n = 70000;
  shlist* parms = shlist_new(ctx, nullptr);
  OT_RPC_PARM p{};
  p.value = &n;
  p.length = 4;
  p.type = KVDB_TYPE_LONG;
  p.position = 1;
  shlist_insert(parms, &p);
  std::vector<std::uint8_t> result(32800 + 16, 0xAB);
  void* buffer = result.data();
  ASSERT_EQ(DBI_RPC_DoCall(b, u16(table).c_str(), parms, KVDB_TYPE_TEXT, &buffer, 32800), 1) << u8(b->message);
  EXPECT_EQ(b->truncated, 1);
  std::u16string got(reinterpret_cast<char16_t*>(result.data()));
  EXPECT_EQ(got.size(), 16399u);
  EXPECT_EQ(result[32800], 0xAB);
  // A short result fits.
  n = 5;
  ASSERT_EQ(DBI_RPC_DoCall(b, u16(table).c_str(), parms, KVDB_TYPE_TEXT, &buffer, 32800), 1) << u8(b->message);
  EXPECT_EQ(b->truncated, 0);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(result.data())), u"xxxxx");
  shlist_delete(parms);
  exec("drop function " + table + "(integer)");
}

// A date, time, timestamp or byte result comes back as a value of its kind.
TEST_P(OdbcPgTest, ProcedureResultsOfDatesTimesAndBytes) {
  struct Case {
    const char* type;
    const char* value;
    std::int32_t code;
    std::int32_t size;  // of the result buffer, as the run time offers it
    SHTime time;
  } cases[] = {{"date", "'2024-02-29'", KVDB_TYPE_DATE, 80, {0, 124, 1, 29, SHTIME_NO_TIME, 0, 0}},
               {"time", "'23:59:58'", KVDB_TYPE_TIME, 80, {0, SHTIME_NO_DATE, 0, 1, 23, 59, 58}},
               {"timestamp", "'2024-02-29 23:59:58.123456'", KVDB_TYPE_DATETIME, 80, {123456, 124, 1, 29, 23, 59, 58}},
               {"smallint", "255", KVDB_TYPE_BYTE, 1, {}}};
  int n = 0;
  for (const Case& k : cases) {
    const std::string name = table + "_" + std::to_string(n++);
    exec("create function " + name + "() returns " + k.type + " as $$ select " + k.value + "::" + k.type +
         " $$ language sql");
    shlist* parms = shlist_new(ctx, nullptr);
    std::vector<std::uint8_t> result(k.size + 16, 0xAB);
    void* buffer = result.data();
    ASSERT_EQ(DBI_RPC_DoCall(b, u16(name).c_str(), parms, k.code, &buffer, k.size), 1) << k.type << u8(b->message);
    shlist_delete(parms);
    if (k.code == KVDB_TYPE_BYTE) {
      EXPECT_EQ(result[0], 255);
    } else {
      SHTime got;
      std::memcpy(&got, result.data(), sizeof got);
      EXPECT_EQ(std::make_tuple(got.year, got.month, got.day, got.hour, got.minute, got.second, got.microseconds),
                std::make_tuple(k.time.year, k.time.month, k.time.day, k.time.hour, k.time.minute, k.time.second,
                                k.time.microseconds))
          << k.type;
    }
    EXPECT_EQ(result[k.size], 0xAB) << k.type;
    exec("drop function " + name + "()");
  }
}

TEST_P(OdbcPgTest, ProcedureRowsAreFetched) {
  exec("create or replace function " + table +
       "(n integer) returns table(k integer) as $$ select generate_series(1, n) $$ language sql");
  ASSERT_EQ(DBI_ProcPrepare(b, u16("execute " + table + "(3)").c_str(), 0), 0) << u8(b->message);
  auto buffers = bind(b, {KVDB_TYPE_LONG});
  ASSERT_EQ(DBI_Execute(b, 1, nullptr), 0) << u8(b->message);
  std::int32_t sum = 0;
  shlist* cols = nullptr;
  while (DBI_FetchNext(b, &cols) == 0) sum += buffers[0].as<std::int32_t>();
  EXPECT_EQ(b->status, KVDB_END_OF_ROWS);
  EXPECT_EQ(sum, 6);
  DBI_Cancel(b);
  DBI_CleanUpColumnList(b);
  exec("drop function " + table + "(integer)");
}

// The run time's EXECUTE of a declared procedure sends the procedure's
// text with the procedure flag: it runs as a call, its values substituted
// (the run time binds none: the marker answer for procedures is literals),
// and its result is fetched as a cursor's.
TEST_P(OdbcPgTest, TheRunTimesProcedureExecuteRunsACall) {
  exec("create or replace function " + table + "(x integer) returns integer as $$ select x * 2 $$ language sql");
  b->opCode = 297;
  EXPECT_EQ(DBI_AttrInfo(b), 0);
  ASSERT_EQ(DBI_RuntimeExecute(b, nullptr, 1, u16("execute " + table + "(21)").c_str()), 0) << u8(b->message);
  RTDB_COLUMN_BUF vm[1] = {};
  ASSERT_EQ(DBI_GetSelectInfo(b, vm, 1), 0) << u8(b->message);
  std::int32_t value = 0, ind = 7;
  vm[0] = {&value, &ind, 4, KVDB_TYPE_LONG, 0, 0, 0, 0, 0, {}};
  ASSERT_EQ(DBI_BindSelectBuffer(b, vm, 1), 0) << u8(b->message);
  EXPECT_EQ(DBI_RuntimeFetchNext(b), 0) << u8(b->message);
  EXPECT_EQ(value, 42);
  DBI_Cancel(b);
  // Without the flag the text is the database's own: PostgreSQL's EXECUTE
  // names a prepared statement, and there is none.
  EXPECT_NE(DBI_RuntimeExecute(b, nullptr, 0, u16("execute " + table + "(21)").c_str()), 0);
  DBI_Cancel(b);
  exec("drop function " + table + "(integer)");
}

TEST_P(OdbcPgTest, ResultColumnCounts) {
  exec("create or replace function " + table +
       "(n integer) returns table(k integer, v text, w integer) as $$ select 1, 'a', n $$ language sql");
  ASSERT_EQ(DBI_ProcPrepare(b, u16("execute " + table + "(3)").c_str(), 0), 0) << u8(b->message);
  ASSERT_EQ(DBI_Execute(b, 0, nullptr), 0) << u8(b->message);
  std::int32_t count = 0;
  EXPECT_EQ(DBI_GetSelectItems(b, &count), 0) << u8(b->message);
  EXPECT_EQ(count, 3);
  DBI_Cancel(b);
  ASSERT_EQ(DBI_Prepare(b, u"select 1, 2, 3", 1), 0);
  EXPECT_EQ(DBI_GetSelectItems(b, &count), 0);
  EXPECT_EQ(count, 3);
  DBI_Cancel(b);
  exec("drop function " + table + "(integer)");
}

// With "KVNewSPInvocation" the count of a described procedure result is
// the one the describe step left in the block, copied when asked.
TEST_P(OdbcPgTest, NewProcedureInvocationAnswersTheDescribedCount) {
  exec("create or replace function " + table +
       "(n integer) returns table(k integer, v text, w integer) as $$ select 1, 'a', n $$ language sql");
  KvDbRequest* p = login("", ",KVNewSPInvocation=YES");
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->status, 0) << u8(p->message);
  ASSERT_EQ(DBI_ProcPrepare(p, u16("execute " + table + "(3)").c_str(), 0), 0) << u8(p->message);
  ASSERT_EQ(DBI_Execute(p, 0, nullptr), 0) << u8(p->message);
  std::int32_t count = 0;
  EXPECT_EQ(DBI_GetSelectItems(p, &count), 0) << u8(p->message);
  EXPECT_EQ(count, 3);  // not described yet: the driver's count
  shlist* cols = nullptr;
  ASSERT_EQ(DBI_Describe(p, 1, &cols), 0) << u8(p->message);
  EXPECT_EQ(p->startWidth, 3);
  p->startWidth = 5;  // the block's count answers, not the driver's
  p->copyCount = 1;
  EXPECT_EQ(DBI_GetSelectItems(p, &count), 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(p->secondCount, 5);
  DBI_Cancel(p);
  DBI_Disconnect(p);
  exec("drop function " + table + "(integer)");
}

INSTANTIATE_TEST_SUITE_P(Databases, OdbcPgTest, ::testing::Values(Db::Postgres),
                         [](const auto&) { return std::string("PostgreSQL"); });

}  // namespace

namespace {

// Procedure calls on the servers: the parameters of a call, each with a
// buffer of its own.
class OdbcProcTest : public OdbcTest {
 protected:
  struct Parm {
    OT_RPC_PARM p{};
    std::vector<std::uint8_t> bytes;
  };
  // A text parameter in a buffer of `units` UTF-16 units.
  static Parm text(const std::u16string& v, std::size_t units, bool byRef, bool null = false) {
    Parm r;
    r.bytes.assign(units * 2, 0);
    std::memcpy(r.bytes.data(), v.data(), std::min(v.size(), units - 1) * 2);
    r.p.type = KVDB_TYPE_TEXT;
    r.p.length = static_cast<std::int32_t>(units * 2);
    r.p.byRef = byRef;
    r.p.nullInd = null ? -1 : 0;
    return r;
  }
  template <class T>
  static Parm number(T v, std::int32_t type, bool byRef, bool null = false) {
    Parm r;
    r.bytes.assign(sizeof v, 0);
    std::memcpy(r.bytes.data(), &v, sizeof v);
    r.p.type = type;
    r.p.length = sizeof v;
    r.p.byRef = byRef;
    r.p.nullInd = null ? -1 : 0;
    return r;
  }
  // Calls the procedure with the parameters; 1 when the call was made.
  std::int32_t call(const std::string& name, std::vector<Parm>& parms) {
    shlist* list = shlist_new(ctx, nullptr);
    std::int32_t position = 1;
    for (Parm& p : parms) {
      p.p.value = p.bytes.data();
      p.p.position = position++;
      shlist_insert(list, &p.p);
    }
    std::int32_t answer = DBI_RPC_DoCall(b, u16(name).c_str(), list, -1, nullptr, 0);
    shlist_delete(list);
    return answer;
  }
  static std::u16string text_of(const Parm& p) { return reinterpret_cast<const char16_t*>(p.bytes.data()); }
  template <class T>
  static T number_of(const Parm& p) {
    T v;
    std::memcpy(&v, p.bytes.data(), sizeof v);
    return v;
  }
  bool maria() const { return GetParam() == Db::MariaDB; }
};

TEST_P(OdbcProcTest, InInoutAndOutTextsAndNumbersComeBackAsTheServerSentThem) {
  b->opCode = KVDB_REQ_RPC_CAPS;
  OT_RPC_CAPS caps{};
  b->capabilities = &caps;
  EXPECT_EQ(DBI_AttrInfo(b), 1);
  b->capabilities = nullptr;
  if (maria())
    exec("create procedure " + table +
         "(in a varchar(40), inout t varchar(40), out o varchar(40), in n integer, inout m integer, out k bigint) "
         "begin set t = concat(t, '+', a); set o = concat('\xc2\xab', a, '\xc2\xbb'); set m = m + n; "
         "set k = n * 1000000000; end");
  else
    exec("create function " + table +
         "(a varchar, inout t varchar, inout o varchar, n integer, inout m integer, inout k bigint) as $$ "
         "begin t := t || '+' || a; o := '\xc2\xab' || a || '\xc2\xbb'; m := m + n; "
         "k := n::bigint * 1000000000; end $$ language plpgsql");
  const std::u16string cases[] = {u"abc", u"\u0141ukasz \u20ac", u"\u4e2d\U0001F600", u""};
  for (const auto& a : cases) {
    std::vector<Parm> parms;
    parms.push_back(text(a, 41, false));
    parms.push_back(text(u"\u00e9t\u00e9", 41, true));
    parms.push_back(text(u"", 41, true));
    parms.push_back(number<std::int32_t>(7, KVDB_TYPE_LONG, false));
    parms.push_back(number<std::int32_t>(-3, KVDB_TYPE_LONG, true));
    parms.push_back(number<std::int64_t>(0, KVDB_TYPE_LONGLONG, true));
    ASSERT_EQ(call(table, parms), 1) << u8(b->message);
    EXPECT_EQ(b->status, 0) << u8(b->message);
    EXPECT_EQ(text_of(parms[1]), u"\u00e9t\u00e9+" + a) << u8(a.c_str());
    EXPECT_EQ(text_of(parms[2]), u"\u00ab" + a + u"\u00bb") << u8(a.c_str());
    EXPECT_EQ(number_of<std::int32_t>(parms[4]), 4);
    EXPECT_EQ(number_of<std::int64_t>(parms[5]), 7000000000LL);
    EXPECT_EQ(parms[1].p.nullInd, 0);
    EXPECT_EQ(b->truncated, 0);
  }
  exec(std::string(maria() ? "drop procedure " : "drop function ") + table);
}

// NULL goes in as NULL, and an output the procedure sets to NULL comes back
// as NULL, texts and numbers alike.
TEST_P(OdbcProcTest, NullsGoInAndComeBack) {
  if (maria())
    exec("create procedure " + table +
         "(in a varchar(40), inout t varchar(40), inout u varchar(40), inout m integer) begin set t = a; "
         "set u = case when u is null then 'was null' end; set m = case when m is null then 5 end; end");
  else
    exec("create function " + table +
         "(a varchar, inout t varchar, inout u varchar, inout m integer) as $$ begin t := a; "
         "u := case when u is null then 'was null' end; m := case when m is null then 5 end; end $$ "
         "language plpgsql");
  struct Case {
    bool nullIn;               // u and m go in as NULL
    const char16_t* u;         // u's text after the call, or none for NULL
    std::int32_t m;            // m after the call, or -1 for NULL
  } cases[] = {{true, u"was null", 5}, {false, nullptr, -1}};
  for (const Case& k : cases) {
    std::vector<Parm> parms;
    parms.push_back(text(u"", 41, false, true));
    parms.push_back(text(u"old", 41, true));
    parms.push_back(text(u"x", 41, true, k.nullIn));
    parms.push_back(number<std::int32_t>(9, KVDB_TYPE_LONG, true, k.nullIn));
    ASSERT_EQ(call(table, parms), 1) << u8(b->message);
    EXPECT_EQ(parms[1].p.nullInd, -1) << k.nullIn;
    EXPECT_EQ(parms[2].p.nullInd, k.u ? 0 : -1) << k.nullIn;
    if (k.u) EXPECT_EQ(text_of(parms[2]), k.u);
    EXPECT_EQ(parms[3].p.nullInd, k.m < 0 ? -1 : 0) << k.nullIn;
    if (k.m >= 0) EXPECT_EQ(number_of<std::int32_t>(parms[3]), k.m);
  }
  exec(std::string(maria() ? "drop procedure " : "drop function ") + table);
}

// An output longer than its buffer is cut to it, flagged, and nothing is
// written past the buffer.
TEST_P(OdbcProcTest, LongOutputsAreCutToTheirBuffers) {
  if (maria())
    exec("create procedure " + table +
         "(in n integer, in a varchar(10), inout t varchar(200)) begin set t = repeat(a, n); end");
  else
    exec("create function " + table +
         "(n integer, a varchar, inout t varchar) as $$ begin t := repeat(a, n); end $$ language plpgsql");
  struct Case {
    std::u16string letter;
    std::size_t units;  // of the buffer, its terminator's included
  } cases[] = {{u"x", 2},  {u"x", 6},  {u"\u00e9", 2}, {u"\u00e9", 7},
               {u"\u4e2d", 2}, {u"\u4e2d", 6}, {u"\U0001F600", 7}};
  for (const Case& k : cases) {
    std::vector<Parm> parms;
    parms.push_back(number<std::int32_t>(20, KVDB_TYPE_LONG, false));
    parms.push_back(text(k.letter, 10, false));
    parms.push_back(text(u"", k.units, true));
    parms[2].bytes.resize(k.units * 2 + 16, 0xAB);
    ASSERT_EQ(call(table, parms), 1) << u8(b->message);
    std::u16string whole;
    for (int i = 0; i < 20; ++i) whole += k.letter;
    EXPECT_EQ(text_of(parms[2]), whole.substr(0, k.units - 1)) << u8(k.letter.c_str()) << " " << k.units;
    EXPECT_GE(b->truncated, 1);
    EXPECT_TRUE(std::all_of(parms[2].bytes.begin() + k.units * 2, parms[2].bytes.end(),
                            [](std::uint8_t v) { return v == 0xAB; }));
  }
  exec(std::string(maria() ? "drop procedure " : "drop function ") + table);
}

// Each kind of value goes by reference at its limits, in and out: the
// procedure gives a parameter that came in NULL the value of another and
// keeps a third's.
TEST_P(OdbcProcTest, EachKindOfValueGoesByReferenceAtItsLimits) {
  auto bytes = [](const auto& v) {
    std::vector<std::uint8_t> r(sizeof v);
    std::memcpy(r.data(), &v, sizeof v);
    return r;
  };
  auto time = [&](std::int16_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                  std::uint8_t second, std::int32_t micro) {
    SHTime t{micro, year, month, day, hour, minute, second};
    std::vector<std::uint8_t> r = bytes(t);
    r.resize(80, 0);
    return r;
  };
  std::vector<std::uint8_t> blob = {3, 0, 0, 0, 'x', 0, 0xFF};
  blob.resize(44, 0);
  struct Case {
    const char* maria;
    const char* postgres;
    std::int32_t type;
    std::vector<std::uint8_t> value;
    std::size_t compared;  // bytes of the value that count (a time's fields, not its padding)
  } cases[] = {
      {"smallint", "smallint", KVDB_TYPE_INT, bytes(std::int16_t(-32768)), 2},
      {"smallint unsigned", "integer", KVDB_TYPE_UINT, bytes(std::uint16_t(65535)), 2},
      {"integer", "integer", KVDB_TYPE_LONG, bytes(std::int32_t(INT32_MIN)), 4},
      {"integer unsigned", "bigint", KVDB_TYPE_ULONG, bytes(std::uint32_t(UINT32_MAX)), 4},
      {"bigint", "bigint", KVDB_TYPE_LONGLONG, bytes(std::int64_t(INT64_MAX)), 8},
      {"bigint", "bigint", KVDB_TYPE_LONGLONG, bytes(std::int64_t(INT64_MIN)), 8},
      {"double", "double precision", KVDB_TYPE_DOUBLE, bytes(-1.7976931348623157e308), 8},
      {"float", "real", KVDB_TYPE_REAL, bytes(3.4e38f), 4},
      {"tinyint unsigned", "smallint", KVDB_TYPE_BYTE, {255, 0}, 1},
      {"date", "date", KVDB_TYPE_DATE, time(124, 1, 29, SHTIME_NO_TIME, 0, 0, 0), 11},
      {"time", "time", KVDB_TYPE_TIME, time(SHTIME_NO_DATE, 0, 1, 23, 59, 58, 0), 11},
      {"datetime(6)", "timestamp", KVDB_TYPE_DATETIME, time(124, 1, 29, 23, 59, 58, 123456), 11},
      {"varbinary(40)", "bytea", KVDB_TYPE_BLOB, blob, 7},
  };
  int n = 0;
  for (const Case& k : cases) {
    const std::string name = table + "_" + std::to_string(n++);
    const std::string type = maria() ? k.maria : k.postgres;
    if (maria())
      exec("create procedure " + name + "(inout a " + type + ", inout c " + type + ", in v " + type +
           ") begin set a = v; set c = c; end");
    else
      exec("create function " + name + "(inout a " + type + ", inout c " + type + ", v " + type +
           ") as $$ begin a := v; end $$ language plpgsql");
    auto parm = [&](bool byRef, bool null) {
      Parm p;
      p.bytes = k.value;
      if (null) std::fill(p.bytes.begin(), p.bytes.end(), 0);
      p.p.type = k.type;
      p.p.length = static_cast<std::int32_t>(p.bytes.size());
      p.p.byRef = byRef;
      p.p.nullInd = null ? -1 : 0;
      return p;
    };
    std::vector<Parm> parms;
    parms.push_back(parm(true, true));
    parms.push_back(parm(true, false));
    parms.push_back(parm(false, false));
    ASSERT_EQ(call(name, parms), 1) << type << "\n" << u8(b->message);
    for (std::size_t i : {0, 1}) {
      EXPECT_EQ(parms[i].p.nullInd, 0) << type;
      EXPECT_TRUE(std::equal(k.value.begin(), k.value.begin() + k.compared, parms[i].bytes.begin()))
          << type << " parameter " << i + 1;
    }
    EXPECT_EQ(b->truncated, 0) << type;
    exec(std::string(maria() ? "drop procedure " : "drop function ") + name);
  }
}

// An error the procedure raises fails the call, before its first result
// as after it.
TEST_P(OdbcProcTest, AnErrorTheProcedureRaisesFailsTheCall) {
  struct Case {
    const char* body;  // the procedure's, after it set its parameter
    const char* text;  // of the error
  };
  const std::vector<Case> cases =
      maria() ? std::vector<Case>{{"signal sqlstate '45000' set message_text = 'refused first'", "refused first"},
                                  {"select 1; signal sqlstate '45000' set message_text = 'refused later'",
                                   "refused later"},
                                  {"select 1; select 2; signal sqlstate '45000' set message_text = 'refused last'",
                                   "refused last"}}
              : std::vector<Case>{{"raise exception 'refused first'", "refused first"}};
  int n = 0;
  for (const Case& k : cases) {
    const std::string name = table + "_" + std::to_string(n++);
    if (maria())
      exec("create procedure " + name + "(inout t varchar(40)) begin set t = 'changed'; " + k.body + "; end");
    else
      exec("create function " + name + "(inout t varchar) as $$ begin t := 'changed'; " + k.body +
           "; end $$ language plpgsql");
    std::vector<Parm> parms;
    parms.push_back(text(u"orig", 41, true));
    EXPECT_EQ(call(name, parms), 0) << k.body;
    EXPECT_EQ(b->status, KVDB_ERROR) << k.body;
    EXPECT_EQ(b->sqlCode, KVDB_SQL_ERROR) << k.body;
    EXPECT_NE(u8(b->message).find(k.text), std::string::npos) << u8(b->message);
    exec(std::string(maria() ? "drop procedure " : "drop function ") + name);
  }
}



// A report's procedure read from its second result set: an error the
// procedure raises before that set fails the execute.
TEST_P(OdbcProcTest, AnErrorBeforeTheResultSetReadFailsTheExecute) {
  if (!maria()) return;  // PostgreSQL's functions make one result
  struct Case {
    const char* second;  // what the procedure does after its first set
    const char* error;   // the text of the execute's error, or none
  } cases[] = {{"signal sqlstate '45000' set message_text = 'refused second'", "refused second"},
               {"select n + 1 as b", nullptr}};
  int n = 0;
  for (const Case& k : cases) {
    const std::string name = table + "_" + std::to_string(n++);
    exec("create procedure " + name + "(in n integer) begin select n as a; " + k.second + "; end");
    ASSERT_EQ(DBI_ProcPrepare(b, u16("execute " + name + "(3)").c_str(), 2), 0) << u8(b->message);
    const std::int32_t rc = DBI_Execute(b, 1, nullptr);
    if (k.error) {
      EXPECT_EQ(rc, KVDB_ERROR) << k.second;
      EXPECT_NE(u8(b->message).find(k.error), std::string::npos) << u8(b->message);
    } else {
      EXPECT_EQ(rc, 0) << u8(b->message);
    }
    DBI_Cancel(b);
    exec("drop procedure " + name);
  }
}

INSTANTIATE_TEST_SUITE_P(Databases, OdbcProcTest, ::testing::Values(Db::Postgres, Db::MariaDB),
                         [](const auto& info) { return info.param == Db::Postgres ? "PostgreSQL" : "MariaDB"; });

}  // namespace
