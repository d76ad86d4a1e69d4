// A stand-in for the Java bridge library: hands out the address of its own
// marker as the bridge and answers with the options word.
#include <cstdint>

namespace {
int g_marker;
}

extern "C" __attribute__((visibility("default"))) std::int32_t KV_CreateJavaVM(void** bridge, std::int32_t options) {
  if (bridge) *bridge = &g_marker;
  return options;
}
