// Many connections and retrievals in one process, as the retrieval benchmark
// runs them: every connection must describe and deliver the same columns,
// whatever ran before it on other connections.
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvrepeat")));

constexpr int kRows = 2000;

struct Owner : RPReportOwner {
  std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override { return 0; }
  std::int32_t RowAreaHeight(RPInstance*) override { return 600; }
};

// The lines a command prints; empty when it failed.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char line[256];
  while (std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  if (pclose(p) != 0) out.clear();
  return out;
}

const DbMode kModes[] = {{"sqlite", u"", false}, {"postgres", u"", true}};

class RepeatedConnections : public DbReportTest<Owner> {
 protected:
  void SetUp() override {
    file = Open(*gDrivers, "rows", u"kvrep");
    if (HasFatalFailure()) return;
    table = schema.empty() ? u"daterows" : schema + u".daterows";
    Sql(u"create table daterows (id integer, name varchar(32), amount " +
        std::u16string(GetParam().postgres ? u"double precision" : u"double") +
        u", price numeric(10,2), day date, note varchar(40))");
    ASSERT_EQ(DBI_StartTran(block), 0);
    for (int i = 0; i < kRows; ++i) {
      const std::u16string n = Wide(std::to_string(i));
      Sql(u"insert into daterows values (" + n + u", 'name " + n + u"', " + Wide(std::to_string(i * 1.5)) + u", " +
          Wide(std::to_string(i % 1000)) + u".25, '2024-0" + Wide(std::to_string(1 + i % 9)) + u"-1" +
          Wide(std::to_string(i % 10)) + u"', " + (i % 3 ? u"'note'" : u"NULL") + u")");
    }
    ASSERT_EQ(DBI_Commit(block), 0);
    select = u"select id, name, amount, price, day, note from " + table + u" order by id";
  }

  // The day column as the database's own client reads it.
  std::vector<std::string> OracleDays() {
    const std::string query = "select day from " + Ascii(table) + " order by id";
    if (!GetParam().postgres)
      return Lines("sqlite3 '" + (gDrivers->dir / file).string() + "' \"" + query + "\"");
    const auto& pg = gDrivers->pg;
    return Lines("PGPASSWORD='" + pg.at("password") + "' '" + pg.at("bin") + "/psql' -X -At -h 127.0.0.1 -p " +
                 pg.at("port") + " -U " + pg.at("user") + " -d postgres -c \"" + query + "\"");
  }

  // A new connection through the interface library, as the benchmark makes
  // one per case.
  KvDbRequest* LogIn() {
    KvDbRequest* b = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", logId.c_str(), logPass.c_str(), connectParm.c_str(), 0, &b);
    EXPECT_TRUE(b && b->status == 0) << (b ? Ascii(b->message) : "no block");
    return b;
  }

  // Connects straight through the driver manager, fetches every row with
  // bound columns and gives the count.
  std::int64_t RawFetch() {
    std::u16string cs;
    if (GetParam().postgres) {
      const auto& pg = gDrivers->pg;
      cs = u"DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + Wide(pg.at("port")) + u";Database=postgres;UID=" +
           logId + u";PWD=" + logPass;
    } else {
      cs = u"DRIVER={KvSQLite3};Database=" + Wide((gDrivers->dir / file).string());
    }
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::int64_t rows = -1;
    if (SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
      std::u16string q = select;
      SQLINTEGER id;
      SQLWCHAR name[33], note[41], price[34];
      double amount;
      SQL_DATE_STRUCT day;
      SQLLEN ind[6];
      if (SQL_SUCCEEDED(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(q.data()), SQL_NTS))) {
        SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 4, &ind[0]);
        SQLBindCol(stmt, 2, SQL_C_WCHAR, name, sizeof name, &ind[1]);
        SQLBindCol(stmt, 3, SQL_C_DOUBLE, &amount, 8, &ind[2]);
        SQLBindCol(stmt, 4, SQL_C_WCHAR, price, sizeof price, &ind[3]);
        SQLBindCol(stmt, 5, SQL_C_TYPE_DATE, &day, sizeof day, &ind[4]);
        SQLBindCol(stmt, 6, SQL_C_WCHAR, note, sizeof note, &ind[5]);
        if (SQL_SUCCEEDED(SQLExecute(stmt))) {
          rows = 0;
          while (SQL_SUCCEEDED(SQLFetch(stmt))) ++rows;
        }
      }
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
  }

  std::u16string ReportText(const char16_t* options) const {
    return Def(u"table(column=(type=long name=id dbname=\"id\") "
               u"column=(type=char(32) name=name dbname=\"name\") column=(type=number name=amount dbname=\"amount\") "
               u"column=(type=decimal(2) name=price dbname=\"price\") column=(type=date name=day dbname=\"day\") "
               u"column=(type=char(40) name=note dbname=\"note\") retrieve=\"" +
               select + u"\" " + options + u")");
  }

  // Retrieves over the connection and checks every row's day against the
  // database's own client.
  void RetrieveAndCompare(RPInstance* r, KvDbRequest* b, const std::vector<std::string>& days) {
    r->dataTable->transaction = b;
    kvp::usr::clear_message_box_log();
    ASSERT_EQ(tblRetrieve(r, nullptr), kRows)
        << Ascii(kvp::usr::message_box_log().empty() ? u"" : kvp::usr::message_box_log().back().text);
    for (std::int32_t row = 1; row <= kRows; ++row) {
      SHTime t{};
      ASSERT_EQ(tblGetItemDateTime(r, 0, row, 5, &t, 0), 0) << row;
      char text[16];
      std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year + 1900, t.month + 1, t.day);
      ASSERT_EQ(text, days[static_cast<std::size_t>(row - 1)]) << row;
    }
  }

  // The interface type of each result column of the select, described on
  // the connection.
  std::vector<std::int32_t> DescribedTypes(KvDbRequest* b) {
    std::vector<std::int32_t> types;
    EXPECT_EQ(DBI_Prepare(b, select.c_str(), 1), 0) << Ascii(b->message);
    shlist* columns = nullptr;
    EXPECT_EQ(DBI_Describe(b, 1, &columns), 0) << Ascii(b->message);
    for (void* e = columns ? shlist_get_first(columns) : nullptr; e; e = shlist_get_next(columns))
      types.push_back(static_cast<KvDbColumnDesc*>(e)->type);
    DBI_Cancel(b);
    return types;
  }

  std::string file;
  std::u16string table, select;
};

// The benchmark's sequence twenty times: a raw fetch, two retrievals into
// memory on a new connection, then one with disk storage on another.
TEST_P(RepeatedConnections, EveryRetrievalDeliversEveryRowAndDay) {
  const std::vector<std::string> days = OracleDays();
  ASSERT_EQ(days.size(), static_cast<std::size_t>(kRows));
  Compiled memory(ReportText(u""));
  Compiled disk(ReportText(u"data.storage=disk"));
  ASSERT_TRUE(memory) << Ascii(memory.error);
  ASSERT_TRUE(disk) << Ascii(disk.error);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(RawFetch(), kRows);
    KvDbRequest* b = LogIn();
    ASSERT_TRUE(b && b->status == 0);
    for (int twice = 0; twice < 2; ++twice) {
      RetrieveAndCompare(memory.r, b, days);
      if (HasFatalFailure()) return;
    }
    DBI_Disconnect(b);
    b = LogIn();
    ASSERT_TRUE(b && b->status == 0);
    RetrieveAndCompare(disk.r, b, days);
    DBI_Disconnect(b);
    if (HasFatalFailure()) return;
  }
}

// Fifty connections, each running statements of its own before it
// describes the select: every one describes the columns as the first did.
TEST_P(RepeatedConnections, DescriptionDoesNotDependOnEarlierConnections) {
  const std::vector<std::int32_t> first = DescribedTypes(block);
  const std::int32_t decimal = GetParam().postgres ? KVDB_TYPE_DECIMAL : KVDB_TYPE_DOUBLE;
  ASSERT_EQ(first, (std::vector<std::int32_t>{KVDB_TYPE_LONG, KVDB_TYPE_CHAR, KVDB_TYPE_DOUBLE, decimal,
                                              KVDB_TYPE_DATE, KVDB_TYPE_CHAR}));
  for (int n = 0; n < 50; ++n) {
    SCOPED_TRACE(n);
    KvDbRequest* b = LogIn();
    ASSERT_TRUE(b && b->status == 0);
    EXPECT_EQ(DBI_Execute(b, 0, (u"update " + table + u" set note = 'seen' where id = " + Wide(std::to_string(n))).c_str()), 0)
        << Ascii(b->message);
    EXPECT_EQ(DBI_Execute(b, 0, (u"select count(*) from " + table).c_str()), 0) << Ascii(b->message);
    DBI_Cancel(b);
    EXPECT_EQ(DescribedTypes(b), first);
    DBI_Disconnect(b);
  }
}

INSTANTIATE_TEST_SUITE_P(Db, RepeatedConnections, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
