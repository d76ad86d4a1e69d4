// A library with two icon groups (testing/icon_lib.rc) whose load writes the
// file KV_ICON_LIB_LOADED names: reading its icons from its file must not
// load it.
#include <cstdio>
#include <cstdlib>

namespace {
__attribute__((constructor)) void kv_icon_lib_loaded() {
  if (const char* path = std::getenv("KV_ICON_LIB_LOADED")) {
    if (std::FILE* f = std::fopen(path, "w")) std::fclose(f);
  }
}
}  // namespace
