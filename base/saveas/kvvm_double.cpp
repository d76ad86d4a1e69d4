// Stands in for the virtual machine's library in the workbook writer tests:
// its OLE-layer start counts its calls.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::int32_t g_calls = 0;
}

EXPORT std::int32_t KVROI_Init() {
  ++g_calls;
  return 0;
}

EXPORT std::int32_t kvvm_double_calls() { return g_calls; }
