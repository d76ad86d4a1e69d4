// A driver set-up library for the tests: the installer calls its ConfigDSN
// to add a data source, which it writes with the name the attributes give.
#include <odbcinst.h>

#include <cstring>
#include <string>

namespace {

// The value of "DSN=" in a list of zero-terminated "key=value" pairs.
std::string dsn_of(const char* attributes) {
  for (const char* p = attributes; p && *p; p += std::strlen(p) + 1)
    if (std::strncmp(p, "DSN=", 4) == 0) return p + 4;
  return {};
}

}  // namespace

extern "C" __attribute__((visibility("default"))) BOOL ConfigDSN(HWND, WORD request, LPCSTR driver,
                                                                  LPCSTR attributes) {
  const std::string name = dsn_of(attributes);
  if (request != ODBC_ADD_DSN || name.empty()) return 0;
  return SQLWriteDSNToIni(name.c_str(), driver);
}
