// Patterns and texts of the regular-expression facility: the first byte
// chooses the code page (single- or double-byte) and where the pattern ends;
// every compiled program is matched against the rest.
#include <cstdint>
#include <vector>

#include "base/regex/kvregex.h"
#include "base/strings/kvtext.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  kvshared::text::set_ansi_codepage(data[0] & 1 ? "932" : "1252");
  const std::size_t split = 1 + (size > 1 ? data[0] % size : 0);
  const std::size_t cut = split < size ? split : size;
  const std::u16string pattern = kvfuzz::text_of(data + 1, cut - 1);
  const std::u16string text = kvfuzz::text_of(data + cut, size - cut);
  for (std::int32_t capacity : {4, 64, 1024}) {
    std::vector<std::uint16_t> program(static_cast<std::size_t>(capacity) + 8, 0xEEEE);
    const std::int32_t rc = shregExprCmpl(program.data(), pattern.c_str(), capacity);
    for (std::size_t i = static_cast<std::size_t>(capacity); i < program.size(); ++i)
      if (program[i] != 0xEEEE) kvfuzz::broken("the compiler wrote past the capacity");
    if (rc == SHREG_OK) shregExprMatch(text.c_str(), program.data());
    if (rc != SHREG_E_SPACE) break;
  }
  return 0;
}
