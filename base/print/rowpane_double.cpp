// A stand-in for the engine library: records what it is asked to print.
#include <cstdint>

namespace {
// Both values keep the latest recorded call until another replaces them.
std::uint32_t g_message = 0;
void* g_dc = nullptr;
}  // namespace

extern "C" __attribute__((visibility("default"))) std::intptr_t rpSendMessage(void* window, std::uint32_t message,
                                                                              std::uintptr_t, std::intptr_t lParam) {
  // A null window leaves the earlier message and context in place.
  if (!window) return 0;
  g_message = message;
  g_dc = reinterpret_cast<void*>(lParam);
  return 0;
}

extern "C" __attribute__((visibility("default"))) std::intptr_t rpPrintObject(void* object, std::intptr_t, void* dc) {
  // The context is recorded even for a null object, whose call then returns -1; g_message stays as
  // it was.
  g_dc = dc;
  return object ? 0 : -1;
}

extern "C" __attribute__((visibility("default"))) std::uint32_t double_last_message() { return g_message; }
extern "C" __attribute__((visibility("default"))) void* double_last_dc() { return g_dc; }
