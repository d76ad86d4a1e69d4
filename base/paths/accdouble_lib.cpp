// A test double of the platform's accessibility library. The functions echo
// their arguments so that a test sees them arrive; built without
// LresultFromObject when KV_ACC_PARTIAL is defined.
#include <cstdint>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT std::int32_t AccessibleObjectFromWindow(void* window, std::uint32_t id, const void*, void** out) {
  *out = window;
  return static_cast<std::int32_t>(id);
}

EXPORT std::int32_t CreateStdAccessibleObject(void* window, std::int32_t id, const void*, void** out) {
  *out = window;
  return id + 1;
}

#ifndef KV_ACC_PARTIAL
EXPORT std::intptr_t LresultFromObject(const void*, std::uintptr_t wparam, void*) {
  return static_cast<std::intptr_t>(wparam * 2);
}
#endif
