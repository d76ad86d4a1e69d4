#pragma once
// An icon file for tests: one 16 x 16 image in 32 bits of one colour, every
// pixel shown.
#include <cstdint>
#include <string>
#include <vector>

namespace kvp::testing {

inline std::vector<std::uint8_t> icon_file(std::uint32_t colour = 0xFF2040C0u) {
  std::vector<std::uint8_t> b;
  auto put16 = [&](std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
  };
  auto put32 = [&](std::uint32_t v) {
    put16(v & 0xFFFF);
    put16(v >> 16);
  };
  const std::uint32_t image = 40 + 16 * 16 * 4 + 16 * 4;
  put16(0), put16(1), put16(1);                        // directory: one icon image
  b.push_back(16), b.push_back(16), b.push_back(0), b.push_back(0);
  put16(1), put16(32), put32(image), put32(6 + 16);    // the entry
  put32(40), put32(16), put32(32), put16(1), put16(32);  // header (height of colour and mask)
  for (int i = 0; i < 6; ++i) put32(0);
  for (int i = 0; i < 16 * 16; ++i) put32(colour);
  for (int i = 0; i < 16; ++i) put32(0);  // the mask: every pixel shows
  return b;
}

inline std::string icon_file_text(std::uint32_t colour = 0xFF2040C0u) {
  const std::vector<std::uint8_t> bytes = icon_file(colour);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace kvp::testing
