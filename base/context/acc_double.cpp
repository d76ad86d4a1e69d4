// A stand-in for the accessibility library; built a second time without its
// export.
#include <cstdint>

extern "C" {

#ifndef KV_ACC_WITHOUT_EXPORT
__attribute__((visibility("default"))) std::int32_t KV_CreateAccPropServer(std::intptr_t first, std::intptr_t second) {
  return static_cast<std::int32_t>(first * 100 + second);
}
#else
__attribute__((visibility("default"))) std::int32_t KV_SomethingElse(void) { return 0; }
#endif

}  // extern "C"
