// A stand-in for the compiled system classes of the virtual machine's file:
// exports the method-table export of the system type group, which fills 256
// class descriptors (class id 0x100 + n) with empty runs over a table that
// holds only entry 0.
#include <cstdint>
#include <cstring>

namespace {

struct Info {
  void* functions;
  const std::uint8_t* descriptors;
  std::uint32_t groupIndex;
};

std::uint8_t g_descriptors[256 * 18];
void* g_functions[4];
int g_calls = 0;

void put16(std::uint8_t* p, std::uint16_t v) { std::memcpy(p, &v, 2); }
void put32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

extern "C" __attribute__((visibility("default"))) void getVtableInfo__typedef(void*, std::uint32_t, Info* out) {
  ++g_calls;
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint8_t* d = g_descriptors + 18 * n;
    put16(d, static_cast<std::uint16_t>(0x100 + n));
    put32(d + 2, 0);
    put32(d + 6, 0);
    put32(d + 10, 0);
    put32(d + 14, 0);
  }
  out->functions = g_functions;
  out->descriptors = g_descriptors;
  out->groupIndex = 0;
}

extern "C" __attribute__((visibility("default"))) int stand_in_calls() { return g_calls; }

// A function of a system library: records the session and the argument count.
namespace {
void* g_last_session = nullptr;
std::uint32_t g_last_argc = 0;
int g_native_calls = 0;
}  // namespace

extern "C" __attribute__((visibility("default"))) std::int32_t stand_in_native(void* session, std::uint32_t argc) {
  g_last_session = session;
  g_last_argc = argc;
  ++g_native_calls;
  return 1;
}

extern "C" __attribute__((visibility("default"))) int stand_in_native_calls(void** session, std::uint32_t* argc) {
  *session = g_last_session;
  *argc = g_last_argc;
  return g_native_calls;
}
