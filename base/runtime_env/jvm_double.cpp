// A stand-in for the Java bridge library: answers with its two arguments.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::int32_t KV_CreateJavaVM(std::int32_t first,
                                                                                std::int32_t second) {
  return first * 1000 + second;
}
