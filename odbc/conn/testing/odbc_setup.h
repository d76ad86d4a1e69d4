#pragma once
// The driver set-up the ODBC interface's tests share: the SQLite and
// PostgreSQL drivers registered in a temporary folder, and the PostgreSQL
// server that the test fixture started. The test target defines
// KV_SQLITE_ODBC_DRIVER, KV_PG_ODBC_DRIVER and KV_PG_STATE.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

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

}  // namespace kvodb::testing
