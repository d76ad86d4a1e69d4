// Leak-check suppressions of the catalog test: the text measuring's font
// caches (as in platform/gdi), and the SQLite driver, which keeps what it
// reads of a data source's settings when it is connected through a DSN.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libpango-1.0.so\n"
         "leak:libpangocairo-1.0.so\n"
         "leak:libharfbuzz.so\n"
         "leak:libsqlite3odbc.so\n";
}

extern "C" __attribute__((visibility("default"))) const char* __lsan_default_options() { return "print_suppressions=0"; }

// Full stacks, so that a leak of the driver is told by the driver's own frame.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
