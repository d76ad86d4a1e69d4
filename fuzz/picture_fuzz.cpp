// Pictures from memory in every form the loader knows (bitmaps, Windows
// metafiles, GIF, JPEG, PNG), as a picture control or a report asks for them:
// a record made from the bytes, drawn on a memory DC and destroyed. Pictures
// of more than four million pixels (a few bytes can claim that many) are
// loaded but not drawn: the instrumented blitter takes tens of seconds over
// them, which says nothing about the reader.
#include <cstdint>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "fuzz/fuzz_support.h"
#include "platform/gdi/gdi.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  kvfuzz::answer_boxes();
  static kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
  kvstg_context* ctx = kvstg_begin(0);
  OS_IMAGE_PARMS parms{};
  parms.context = ctx;
  parms.hdc = dc;
  if (OS_IMAGE* image = osImageCreateMemory(&parms, data, static_cast<std::uint32_t>(size))) {
    const std::int64_t pixels = static_cast<std::int64_t>(image->naturalWidth) * image->naturalHeight;
    if (pixels <= 4 * 1024 * 1024) osImageDraw(image, dc, 0, 0);
    osImageDestroy(image);
  }
  kvstg_end(ctx);
  return 0;
}
