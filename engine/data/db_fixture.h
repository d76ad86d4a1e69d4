#pragma once
// Test fixture for the end-to-end database tests: the ODBC drivers set up in
// a folder of the test program's own, the PostgreSQL and MariaDB servers the
// ODBC interface's fixtures started, and per test a connection to a SQLite
// file or to a server in a schema (MariaDB: a database) of the test's own.
//
// The including test defines KV_SQLITE_ODBC_DRIVER, KV_PG_ODBC_DRIVER and
// KV_PG_STATE (the server fixture's state file), and for MariaDB
// KV_MARIA_ODBC_DRIVER and KV_MARIA_STATE.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rpretrieve.h"
#include "platform/file/testing/scratch_folder.h"

inline std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// What the sqlite3 shell prints for the arguments (a quoted statement, a dot
// command) on a database file: the independent reader of what a test wrote.
inline std::string SqliteShell(const std::string& file, const std::string& arguments) {
  std::string out;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(("sqlite3 '" + file + "' " + arguments).c_str(), "r"), pclose);
  if (!pipe) return out;
  std::array<char, 512> chunk{};
  while (std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
  return out;
}

class DbDrivers : public ::testing::Environment {
 public:
  // `folder`: the stem of the temporary folder, made per process.
  explicit DbDrivers(std::string folder) : folder_(std::move(folder)) {}
  void SetUp() override {
    // Made once, its name kept for every repeat: the driver manager reads
    // ODBCSYSINI once a process.
    if (dir.empty()) dir = kvp::testing::make_scratch_folder(folder_ + ".");
    ASSERT_FALSE(dir.empty());
    std::filesystem::create_directories(dir);
    std::ofstream ini(dir / "odbcinst.ini");
    ini << "[KvSQLite3]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n\n[KvPostgreSQL]\nDriver=" << KV_PG_ODBC_DRIVER
        << "\n";
#ifdef KV_MARIA_ODBC_DRIVER
    ini << "\n[KvMariaDB]\nDriver=" << KV_MARIA_ODBC_DRIVER << "\n";
    maria = ReadState(KV_MARIA_STATE);
#endif
    ini.close();
    std::ofstream(dir / "odbc.ini").close();
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    pg = ReadState(KV_PG_STATE);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::filesystem::path dir;
  // The servers the test fixtures started (none where a fixture did not).
  std::map<std::string, std::string> pg, maria;

 private:
  static std::map<std::string, std::string> ReadState(const char* path) {
    std::map<std::string, std::string> server;
    std::ifstream state(path);
    std::string line;
    while (std::getline(state, line)) {
      const auto eq = line.find('=');
      if (eq != std::string::npos) server[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return server;
  }
  std::string folder_;
};

struct DbMode {
  const char* name;
  const char16_t* parm;  // connection parameters after the connect string
  bool postgres;
  bool mariadb = false;
  bool server() const { return postgres || mariadb; }
};
inline void PrintTo(const DbMode& m, std::ostream* os) { *os << m.name; }

// What the database's own client (sqlite3, psql, mariadb) prints for the
// query, a row a line with its columns "|"-separated: the independent
// reader of what a test wrote. `schema` is the test's schema (MariaDB: its
// database) on a server, `file` the SQLite file in the drivers' folder.
inline std::vector<std::string> DbClientRows(const DbDrivers& d, const DbMode& m, const std::u16string& schema,
                                             const std::string& file, const std::string& query) {
  auto at = [](const std::map<std::string, std::string>& server, const char* key) {
    const auto it = server.find(key);
    return it == server.end() ? std::string() : it->second;
  };
  std::string out;
  if (m.postgres || m.mariadb) {
    const std::string name(schema.begin(), schema.end());
    const std::string command =
        m.postgres ? "PGPASSWORD='" + at(d.pg, "password") + "' PGCLIENTENCODING=UTF8 psql -X -q -At -h 127.0.0.1 -p " +
                         at(d.pg, "port") + " -U " + at(d.pg, "user") + " -d postgres -c \"set search_path to " + name +
                         "\" -c \"" + query + "\""
                   : "MYSQL_PWD='" + at(d.maria, "password") +
                         "' mariadb --no-defaults --default-character-set=utf8mb4 --batch --raw --skip-column-names "
                         "-h 127.0.0.1 -P " + at(d.maria, "port") + " -u " + at(d.maria, "user") + " -D " + name +
                         " -e \"" + query + "\" | tr '\\t' '|'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::array<char, 512> chunk{};
    while (pipe && std::fgets(chunk.data(), chunk.size(), pipe.get())) out += chunk.data();
  } else {
    out = SqliteShell((d.dir / file).string(), "\"" + query + "\"");
  }
  std::vector<std::string> lines;
  std::size_t from = 0;
  for (std::size_t eol; (eol = out.find('\n', from)) != std::string::npos; from = eol + 1)
    lines.push_back(out.substr(from, eol - from));
  return lines;
}

// Literal and marker mode on each database.
inline const DbMode kDbModes[] = {{"sqlite_literal", u",DisableBind=1", false},
                                  {"sqlite_markers", u"", false},
                                  {"postgres_literal", u",DisableBind=1", true},
                                  {"postgres_markers", u"", true},
                                  {"mariadb_literal", u",DisableBind=1", false, true},
                                  {"mariadb_markers", u"", false, true}};

// One test's connection; `ctx` is set by the test before Connect.
struct DbSession {
  kvstg_context* ctx = nullptr;
  KvDbRequest* block = nullptr;
  std::u16string logId, logPass, connectParm;
  std::u16string schema;  // the server's schema (MariaDB's database) of this test; none for SQLite
  bool mariadb = false;

  // Logs in to the file `file` in the drivers' folder, or to the server in a
  // new schema `prefix`<pid>_<n> made the search path. A failure fails the
  // test: the caller returns on HasFatalFailure().
  void Connect(const DbDrivers& d, const DbMode& m, const std::string& file, const std::u16string& prefix, int n) {
    if (m.mariadb) {
      const auto port = d.maria.find("port");
      ASSERT_TRUE(port != d.maria.end()) << "MariaDB fixture state missing";
      connectParm = u"ConnectString='DRIVER={KvMariaDB};Server=127.0.0.1;Port=" + Wide(port->second) +
                    u";Database=" + Wide(d.maria.at("database")) + u"'" + m.parm;
      logId = Wide(d.maria.at("user"));
      logPass = Wide(d.maria.at("password"));
      DBI_LogIn(ctx, u"ODBC", u"", logId.c_str(), logPass.c_str(), connectParm.c_str(), 0, &block);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(block->status, 0) << Ascii(block->message);
      DBI_Connect(block, u"", u"", u"", u"");
      // A database of the test's own keeps parallel runs apart.
      schema = prefix + Wide(std::to_string(getpid())) + u"_" + Wide(std::to_string(n));
      Sql(u"create database " + schema + u" character set utf8mb4 collate utf8mb4_bin");
      Sql(u"use " + schema);
      // The tests' own queries join texts with "||", as the others do.
      Sql(u"set session sql_mode = concat(@@sql_mode, ',PIPES_AS_CONCAT')");
      mariadb = true;
    } else if (m.postgres) {
      // The server is started by the test fixture; without it the case fails.
      const auto port = d.pg.find("port");
      ASSERT_TRUE(port != d.pg.end() && !port->second.empty()) << "PostgreSQL fixture state missing: " << KV_PG_STATE;
      connectParm = u"ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + Wide(port->second) +
                    u";Database=postgres'" + m.parm;
      logId = Wide(Value(d, "user"));
      logPass = Wide(Value(d, "password"));
      DBI_LogIn(ctx, u"ODBC", u"", logId.c_str(), logPass.c_str(), connectParm.c_str(), 0, &block);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(block->status, 0) << Ascii(block->message);
      DBI_Connect(block, u"", u"", u"", u"");
      // A schema of the test's own keeps parallel runs apart.
      schema = prefix + Wide(std::to_string(getpid())) + u"_" + Wide(std::to_string(n));
      Sql(u"create schema " + schema);
      Sql(u"set search_path to " + schema);
    } else {
      connectParm = u"ConnectString='DRIVER={KvSQLite3};Database=" + Wide((d.dir / file).string()) + u"'" + m.parm;
      DBI_LogIn(ctx, u"ODBC", u"", u"", u"", connectParm.c_str(), 0, &block);
      ASSERT_NE(block, nullptr);
      ASSERT_EQ(block->status, 0);
    }
  }
  void Sql(const std::u16string& text) { ASSERT_EQ(DBI_Execute(block, 0, text.c_str()), 0) << Ascii(block->message); }
  // From now on the report reaches the test's database by a connection of
  // its own, made from the same values.
  void PrivateValues(RPInstance* r) {
    RPConnectValues& v = r->dataTable->tableObject->connectValues;
    v.Set(RPConnectValues::Vendor, u"ODBC");
    v.Set(RPConnectValues::LogId, logId.c_str());
    v.Set(RPConnectValues::LogPass, logPass.c_str());
    for (auto which : {RPConnectValues::Server, RPConnectValues::Database, RPConnectValues::UserId,
                       RPConnectValues::DbPass})
      v.Set(which, u"");
    v.Set(RPConnectValues::DbParm, connectParm.c_str());
    r->dataTable->transaction = nullptr;
  }
  // The emp table as another connection names it.
  std::u16string Emp() const { return schema.empty() ? u"emp" : schema + u".emp"; }
  // Drops the test's schema and ends the connection.
  void Disconnect() {
    if (!block) return;
    if (!schema.empty())
      DBI_Execute(block, 0, ((mariadb ? u"drop database " : u"drop schema ") + schema + (mariadb ? u"" : u" cascade")).c_str());
    DBI_Disconnect(block);
  }

 private:
  static std::string Value(const DbDrivers& d, const char* key) {
    const auto it = d.pg.find(key);
    return it == d.pg.end() ? std::string() : it->second;
  }
};

// A database test per mode with a report owner of type `Owner` set while it
// runs. The test's SetUp calls Open and returns on HasFatalFailure().
template <class Owner>
class DbReportTest : public CompileTest, public DbSession, public ::testing::WithParamInterface<DbMode> {
 protected:
  // Sets the owner and connects to `stem`<n>.sqlite in the drivers' folder or
  // to the server in schema `prefix`<pid>_<n>, n counting this fixture's
  // tests; gives the SQLite file's name.
  std::string Open(const DbDrivers& d, const std::string& stem, const std::u16string& prefix) {
    CompileTest::SetUp();
    previous = rpSetReportOwner(&owner);
    ctx = kvstg_begin(0);
    ++counter;
    const std::string file = stem + std::to_string(counter) + ".sqlite";
    Connect(d, GetParam(), file, prefix, counter);
    return file;
  }
  void TearDown() override {
    Disconnect();
    kvstg_end(ctx);
    rpSetReportOwner(previous);
    CompileTest::TearDown();
  }

  static inline int counter = 0;
  Owner owner;
  RPReportOwner* previous = nullptr;
};
