// A stand-in for kvvm's colour conversion in the lists' tests: the window
// background value gives green, every other value its low 24 bits.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) std::uint32_t FN_ResGetColor(std::uint32_t value) {
  return (value & 0x40000000u) ? 0x00FF00u : (value & 0xFFFFFFu);
}
