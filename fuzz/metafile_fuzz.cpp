// Windows metafiles (plain and placeable) from memory, played into a memory DC.
#include <cstdint>

#include "base/image/osimage.h"
#include "fuzz/fuzz_support.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/wmf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  static kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  OS_METAFILE mf{};
  if (osMetaFileFromMemory(&mf, dc, data, static_cast<std::uint32_t>(size)) != 0 && mf.handle) {
    osMetaFileDraw(&mf, dc, 0, 0, 64, 48);
    kvp::gdi::delete_meta_file(static_cast<kvp::HMETAFILE>(mf.handle));
  }
  return 0;
}
