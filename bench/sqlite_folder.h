#pragma once
// Benchmark set-up over SQLite through the driver manager: a folder of the
// process's own that holds the driver list and the database file. The
// including benchmark defines KV_SQLITE_ODBC_DRIVER (the driver's file).
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"

namespace kvbench {

inline std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

struct SqliteFolder {
  std::filesystem::path dir;
  std::u16string connect;  // the driver connect string of the database file

  // Where the folder goes: memory-backed storage where the machine has it.
  // The benchmarks weigh the engine against the raw driver loop over the
  // same file; a commit's flush to a disk that other work keeps busy only
  // adds the same noise to both sides, often more than the gap measured.
  static std::filesystem::path root() {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    if (std::filesystem::is_directory(shm, ec) && access(shm.c_str(), W_OK) == 0) return shm;
    return std::filesystem::temp_directory_path();
  }
  // Makes the folder `stem`.<pid> and points the driver manager at it.
  void make(const std::string& stem) {
    dir = root() / (stem + "." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "odbcinst.ini") << "[KvSQLite3]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(dir / "odbc.ini").close();
    setenv("ODBCSYSINI", dir.c_str(), 1);
    setenv("ODBCINI", (dir / "odbc.ini").c_str(), 1);
    connect = u16("DRIVER={KvSQLite3};Database=" + (dir / "rows.sqlite").string());
  }
  // A log-in through the ODBC interface library; null when it failed.
  KvDbRequest* log_in(kvstg_context* ctx) const {
    KvDbRequest* b = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", u"", u"", (u"ConnectString='" + connect + u"'").c_str(), 0, &b);
    return b;
  }
  // The same for the set-up, which ends the benchmark when it failed.
  KvDbRequest* log_in_or_exit(kvstg_context* ctx) const {
    KvDbRequest* b = log_in(ctx);
    if (!b || b->status != 0) {
      std::fprintf(stderr, "log-in failed\n");
      std::exit(1);
    }
    return b;
  }
  void remove() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

// A connection straight through the driver manager, for the raw loops the
// interface library is measured against.
struct RawConnection {
  SQLHENV env = SQL_NULL_HENV;
  SQLHDBC dbc = SQL_NULL_HDBC;
  bool ok = false;  // whether the driver connected
  explicit RawConnection(std::u16string cs) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    ok = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                         nullptr, SQL_DRIVER_NOPROMPT));
  }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection() {
    if (ok) SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
};

}  // namespace kvbench
