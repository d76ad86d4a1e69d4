// JPEG pictures: the device decides the output (8 bits with 200 colours on a
// palette device, 4 bits with the fixed 16-colour map on a 16-colour one, 24
// bits otherwise); libjpeg runs in jpeg_decode.c, its messages are shown in
// a box captioned by string 778.
#include <cstring>
#include <string>

#include "base/image/image_internal.h"
#include "base/image/jpeg_decode.h"
#include "base/image/osimage.h"
#include "base/image/resources.h"
#include "platform/gdi/gdi.h"
#include "platform/res/resources.h"
#include "platform/ui/msgbox.h"

namespace kvshared::image {
namespace {

// Turns a JPEG held in memory into a device bitmap together with the DIB it came from.
// osJpegDecode picks the output mode from the target device and hands kvjpeg_decode a parameter
// block whose callbacks get one JpegReader. jpeg_alloc leaves the pixel buffer in that reader, so
// osJpegDecode can find and free it even when decoding fails halfway. Header and colour table are
// built next, then palette and bitmap from them. The OS_IMAGE is written only once the bitmap
// exists, and from then on it owns the pieces.
struct JpegReader {
  kvstg_context* ctx;
  kvstg_pool* pool;
  std::uint8_t* pixels = nullptr;
};

extern "C" void jpeg_show(void*, const char* text) {
  // 8-bit text, at most 200 characters.
  std::u16string message;
  // The cast keeps bytes above 127 positive: 0xE9 becomes U+00E9, where a signed char would be
  // extended to U+FFE9.
  for (const char* p = text; *p && message.size() < 200; ++p) message.push_back(static_cast<unsigned char>(*p));
  const std::u16string caption(kvp::res::find_string(resource_module(), kStrJpegCaption));
  kvp::usr::message_box(nullptr, message, caption, kvp::MB_OK);
}

extern "C" unsigned char* jpeg_alloc(void* user, std::size_t bytes) {
  auto* r = static_cast<JpegReader*>(user);
  // The limit is tested on the full size_t, so the cast to 32 bits below cannot cut the size
  // short.
  if (bytes > kMaxPixelBytes) return nullptr;
  r->pixels = static_cast<std::uint8_t*>(kvstg_alc(r->ctx, static_cast<std::uint32_t>(bytes), r->pool));
  return r->pixels;
}

extern "C" void jpeg_idle(void*) {}

}  // namespace
}  // namespace kvshared::image

using namespace kvshared::image;

extern "C" std::int32_t osJpegDecode(kvstg_context* ctx, kvstg_pool* pool, kvp::HDC hdc, const void* data,
                                     std::uint32_t size, OS_IMAGE* image) {
  if (!image || !data || !size) return 0;
  bool own = false;
  kvp::HDC target = bitmap_target(hdc, &own);
  int count = kvp::gdi::get_device_caps(target, kvp::NUMCOLORS);
  const bool palette = (kvp::gdi::get_device_caps(target, kvp::RASTERCAPS) & kvp::RC_PALETTE) != 0;
  release_target(target, own);
  if (count == 0) return 0;
  // Two colours are sent the same way as -1, which devices with more than 256 colours report: both
  // skip the test below and stay at 24 bits.
  if (count == 2) count = -1;
  int mode = KVJPEG_24BIT;
  if (count >= 0 && count <= 256) {
    mode = palette ? KVJPEG_8BIT_200 : count == 16 ? KVJPEG_4BIT_FIXED : KVJPEG_24BIT;
  }

  JpegReader reader{ctx, pool};
  kvjpeg_params p{};
  p.data = static_cast<const unsigned char*>(data);
  p.size = size;
  p.mode = mode;
  p.maxBytes = kMaxPixelBytes;
  p.user = &reader;
  p.show = jpeg_show;
  p.alloc = jpeg_alloc;
  p.idle = jpeg_idle;
  if (!kvjpeg_decode(&p)) {
    if (reader.pixels) kvstg_fee(ctx, reader.pixels);
    return 0;
  }

  constexpr std::uint32_t kHeaderBytes = 40 + 256 * 4;
  auto* info = static_cast<std::uint8_t*>(kvstg_alc(ctx, kHeaderBytes, pool));
  if (!info) {
    kvstg_fee(ctx, reader.pixels);
    return 0;
  }
  std::memset(info, 0, kHeaderBytes);
  auto* h = reinterpret_cast<kvp::gdi::BitmapInfoHeader*>(info);
  h->biSize = 40;
  h->biWidth = p.width;
  h->biHeight = p.height;
  h->biPlanes = 1;
  h->biBitCount = static_cast<std::uint16_t>(p.bits);
  h->biCompression = kvp::BI_RGB;
  h->biClrUsed = mode == KVJPEG_24BIT ? 0 : static_cast<std::uint32_t>(p.colours);
  h->biSizeImage = static_cast<std::uint32_t>(p.stride * static_cast<unsigned long long>(p.height));
  for (int i = 0; i < p.colours; ++i) {
    // The decoder's table is red first and a DIB's is blue first, so the outer two bytes swap; the
    // fourth stays 0 from the memset.
    info[40 + i * 4] = p.table[i][2];
    info[40 + i * 4 + 1] = p.table[i][1];
    info[40 + i * 4 + 2] = p.table[i][0];
  }
  kvp::HPALETTE pal = osDibPalette(ctx, pool, h);
  kvp::HBITMAP bm = device_bitmap(hdc, h, reader.pixels, pal);
  if (!bm) {
    if (pal) kvp::gdi::delete_object(pal);
    kvstg_fee(ctx, info);
    kvstg_fee(ctx, reader.pixels);
    return 0;
  }
  image->bitmap = bm;
  image->palette = pal;
  image->bits = reader.pixels;
  image->header = h;
  image->naturalWidth = p.width;
  image->naturalHeight = p.height;
  image->kind = OSIMG_KIND_BITMAP;
  return 1;
}
