#pragma once
// The driver set-up the ODBC interface's tests share: the SQLite and
// PostgreSQL drivers (and MariaDB's, where the test target names it)
// registered in a temporary folder, and the servers that the test fixtures
// started. The test target defines KV_SQLITE_ODBC_DRIVER, KV_PG_ODBC_DRIVER
// and KV_PG_STATE, and KV_MARIA_ODBC_DRIVER and KV_MARIA_STATE for MariaDB.
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"

namespace kvodb::testing {

// odbcinst.ini with both drivers and odbc.ini with `dataSources` in `dir`,
// made the driver manager's.
inline void write_odbc_setup(const std::filesystem::path& dir, const std::string& dataSources) {
  std::ofstream ini(dir / "odbcinst.ini");
  ini << "[KvSQLite3]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n\n[KvPostgreSQL]\nDriver=" << KV_PG_ODBC_DRIVER
      << "\n";
#ifdef KV_MARIA_ODBC_DRIVER
  ini << "\n[KvMariaDB]\nDriver=" << KV_MARIA_ODBC_DRIVER << "\n";
#endif
  ini.close();
  std::ofstream dsn(dir / "odbc.ini");
  dsn << dataSources;
  dsn.close();
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
}

// A fixture's server: the name=value lines of its state file (none when the
// server did not start).
inline std::map<std::string, std::string> read_state(const char* path) {
  std::map<std::string, std::string> server;
  std::ifstream state(path);
  std::string line;
  while (std::getline(state, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) server[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return server;
}
inline std::map<std::string, std::string> read_pg_state() { return read_state(KV_PG_STATE); }

// The first column of a query's rows as text ("<null>" for a null), run on
// the block's connection beside the interface.
inline std::vector<std::string> query_column(KvDbRequest* b, const std::string& sql) {
  void* handle = nullptr;
  DBI_DBHandle(b, KVDB_HANDLE_CONNECTION, &handle);
  SQLHSTMT st = SQL_NULL_HSTMT;
  SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(handle), &st);
  std::vector<std::string> out;
  std::string text = sql;
  if (SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS)))
    while (SQL_SUCCEEDED(SQLFetch(st))) {
      char v[512] = {};
      SQLLEN ind = 0;
      SQLGetData(st, 1, SQL_C_CHAR, v, sizeof v, &ind);
      out.push_back(ind == SQL_NULL_DATA ? "<null>" : v);
    }
  SQLFreeHandle(SQL_HANDLE_STMT, st);
  return out;
}

}  // namespace kvodb::testing
