#pragma once
// The driver set-up the ODBC interface's tests share: the SQLite and
// PostgreSQL drivers registered in a temporary folder, and the PostgreSQL
// server that the test fixture started. The test target defines
// KV_SQLITE_ODBC_DRIVER, KV_PG_ODBC_DRIVER and KV_PG_STATE.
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
  ini.close();
  std::ofstream dsn(dir / "odbc.ini");
  dsn << dataSources;
  dsn.close();
  setenv("ODBCSYSINI", dir.c_str(), 1);
  setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
}

// The fixture's server: the name=value lines of its state file.
inline std::map<std::string, std::string> read_pg_state() {
  std::map<std::string, std::string> pg;
  std::ifstream state(KV_PG_STATE);
  std::string line;
  while (std::getline(state, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) pg[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return pg;
}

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
