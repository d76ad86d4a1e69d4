// A stand-in for the report engine's exports, for the binding tests: each
// export counts its calls and passes them to the hook the test installs.
#include <atomic>
#include <cstdint>

namespace {
using Hook = std::int32_t (*)(void* session, std::uint32_t argc, int which);
std::atomic<Hook> g_hook{nullptr};
std::atomic<int> g_calls[3];

std::int32_t run(void* s, std::uint32_t argc, int which) {
  ++g_calls[which];
  Hook h = g_hook.load();
  return h ? h(s, argc, which) : 1;
}
}  // namespace

#define FAKE_API extern "C" __attribute__((visibility("default")))

FAKE_API void fake_engine_hook(Hook hook) { g_hook = hook; }
FAKE_API int fake_engine_calls(int which) { return g_calls[which].load(); }
FAKE_API std::int32_t RP_CanUndo(void* s, std::uint32_t argc) { return run(s, argc, 0); }
FAKE_API std::int32_t fngrGetDataValue(void* s, std::uint32_t argc) { return run(s, argc, 1); }
FAKE_API std::int32_t rpDestroyObjectStorage(void* s, std::uint32_t argc) { return run(s, argc, 2); }
