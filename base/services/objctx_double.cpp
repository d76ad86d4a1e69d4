// A stand-in for a server's dispatcher library: hands out an object context.
#include <cstdint>

namespace {
int g_context = 0;
}

extern "C" __attribute__((visibility("default"))) std::int32_t GetObjectContext(void** out) {
  *out = &g_context;
  return 0x00000001;  // S_FALSE, so a caller can tell the answer came from here
}
