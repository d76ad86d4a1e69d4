// Version information of library files: the bytes read as an ELF image whose
// version section is looked for, and then, as a version block (the section
// found, or the bytes themselves), walked along the paths the callers ask.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/res/version.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block;
  const bool found = kvp::res::find_version_section(
      [&](std::uint64_t offset, std::uint32_t bytes, void* out) {
        if (offset > size || bytes > size - offset) return false;
        std::memcpy(out, data + offset, bytes);
        return true;
      },
      size, &block);
  if (!found) block.assign(data, data + size);
  // The block's own length must lie inside its bytes, as the readers of
  // files make sure.
  if (block.size() < 6) return 0;
  const std::uint16_t length = static_cast<std::uint16_t>(block.size() > 0xFFFF ? 0xFFFF : block.size());
  std::uint16_t stored = 0;
  std::memcpy(&stored, block.data(), 2);
  if (stored > length) std::memcpy(block.data(), &length, 2);
  for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904B0\\OLESelfRegister",
                               u"\\StringFileInfo\\040904B0\\FileDescription"}) {
    const void* out = nullptr;
    std::uint32_t bytes = 0;
    if (kvp::res::ver_query_value(block.data(), path, &out, &bytes) && out && bytes) {
      volatile std::uint8_t first = *static_cast<const std::uint8_t*>(out);
      (void)first;
    }
  }
  return 0;
}
