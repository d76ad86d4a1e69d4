// Bitmaps of the second drawing interface over the PNG decoder and the
// drawing layer's alpha blend.
#include "platform/gdi/gpimage.h"

#include <mutex>
#include <new>
#include <set>
#include <vector>

#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"

namespace kvp::gdiplus {

// Decodes PNG bytes into arrays of straight-alpha pixels and composes them either over a solid
// colour into a device bitmap or through an alpha blend into a DC. Files and streams both end in
// from_bytes, which refuses to work until startup has put a token into the shared session set. A
// GpBitmap is a plain heap object that the caller releases with dispose_bitmap; it holds no link
// to a session. Premultiplied alpha exists only in the temporary section built for drawing, so the
// stored pixels stay as decoded.
struct GpBitmap {
  std::uint32_t width = 0, height = 0;
  std::vector<ARGB> px;  // top row first
};

namespace {

// Allocated once and never freed, so the lock stays usable while other statics are being
// destroyed.
std::mutex& session_lock() {
  static auto* m = new std::mutex;
  return *m;
}
std::set<std::uintptr_t>& sessions() {
  static auto* s = new std::set<std::uintptr_t>;
  return *s;
}
// Read and advanced only in startup, under session_lock, so two sessions cannot draw the same
// token.
std::uintptr_t next_token = 0x1000;

bool started() {
  std::lock_guard<std::mutex> g(session_lock());
  return !sessions().empty();
}

GpBitmap* from_bytes(const std::uint8_t* bytes, std::size_t size, Status* status) {
  auto fail = [&](Status s) -> GpBitmap* {
    if (status) *status = s;
    return nullptr;
  };
  // The session test comes before the argument test: null bytes with no open session report
  // GdiplusNotInitialized, not InvalidParameter.
  if (!started()) return fail(GdiplusNotInitialized);
  if (!bytes || size == 0) return fail(InvalidParameter);
  gdi::Pixels p;
  std::vector<std::uint8_t> alpha;
  if (!gdi::decode_png(bytes, size, &p, &alpha)) return fail(UnknownImageFormat);
  auto* b = new (std::nothrow) GpBitmap;
  if (!b) return fail(OutOfMemory);
  b->width = static_cast<std::uint32_t>(p.width);
  b->height = static_cast<std::uint32_t>(p.height);
  b->px.resize(p.px.size());
  for (std::size_t i = 0; i < p.px.size(); ++i) {
    // Without one alpha value per pixel the picture counts as opaque. With alpha 0x80, the colour
    // 0x102030 is stored as 0x80102030.
    const std::uint32_t a = alpha.size() == p.px.size() ? alpha[i] : 0xFF;
    b->px[i] = (a << 24) | (p.px[i] & 0xFFFFFF);
  }
  if (status) *status = Ok;
  return b;
}

}  // namespace

Status startup(std::uintptr_t* token) {
  if (!token) return InvalidParameter;
  std::lock_guard<std::mutex> g(session_lock());
  *token = next_token++;
  sessions().insert(*token);
  return Ok;
}

void shutdown(std::uintptr_t token) {
  std::lock_guard<std::mutex> g(session_lock());
  // Erasing a token that isn't in the set changes nothing, so a repeated shutdown is harmless.
  sessions().erase(token);
}

GpBitmap* bitmap_from_file(const char16_t* path, Status* status) {
  if (!path) {
    if (status) *status = InvalidParameter;
    return nullptr;
  }
  const HFILE f = file::create_file(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
  if (f == INVALID_HANDLE_VALUE) {
    if (status) *status = FileNotFound;
    return nullptr;
  }
  std::vector<std::uint8_t> bytes;
  const std::int64_t size = file::file_size(f);
  // The upper bound keeps the 32-bit length passed to read_file exact. An empty file fails here
  // and is reported as GenericError.
  bool ok = size > 0 && size < (std::int64_t{1} << 31);
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    std::uint32_t done = 0;
    ok = file::read_file(f, bytes.data(), static_cast<std::uint32_t>(size), &done) && done == size;
  }
  // Closed before the result is looked at, so success and failure both release the file.
  file::close_handle(f);
  if (!ok) {
    if (status) *status = GenericError;
    return nullptr;
  }
  return from_bytes(bytes.data(), bytes.size(), status);
}

GpBitmap* bitmap_from_stream(const std::uint8_t* bytes, std::size_t size, Status* status) {
  return from_bytes(bytes, size, status);
}

void dispose_bitmap(GpBitmap* bitmap) { delete bitmap; }
std::uint32_t bitmap_width(const GpBitmap* bitmap) { return bitmap ? bitmap->width : 0; }
std::uint32_t bitmap_height(const GpBitmap* bitmap) { return bitmap ? bitmap->height : 0; }
ARGB bitmap_pixel(const GpBitmap* b, std::uint32_t x, std::uint32_t y) {
  if (!b || x >= b->width || y >= b->height) return 0;
  // The row is widened before the multiplication, so the index isn't computed in 32 bits.
  return b->px[static_cast<std::size_t>(y) * b->width + x];
}

namespace {

// A top-down 32-bit section of the pixels with premultiplied alpha.
HBITMAP premultiplied_section(const GpBitmap& b, const ColorKey* key) {
  gdi::BitmapInfo info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = static_cast<std::int32_t>(b.width);
  // A negative height asks for top-down rows, which lets the loop below use one index for both px
  // and the section.
  info.bmiHeader.biHeight = -static_cast<std::int32_t>(b.height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP section = gdi::create_dib_section(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) return nullptr;
  auto* out = static_cast<std::uint32_t*>(bits);
  auto inside = [](std::uint32_t v, std::uint32_t lo, std::uint32_t hi, int shift) {
    const std::uint32_t c = (v >> shift) & 0xFF;
    return c >= ((lo >> shift) & 0xFF) && c <= ((hi >> shift) & 0xFF);
  };
  for (std::size_t i = 0; i < b.px.size(); ++i) {
    const ARGB p = b.px[i];
    std::uint32_t a = p >> 24;
    if (key && inside(p, key->low, key->high, 16) && inside(p, key->low, key->high, 8) &&
        inside(p, key->low, key->high, 0)) {
      // Alpha 0 also zeroes the colour channels below, so a keyed pixel adds nothing to the blend.
      a = 0;
    }
    // The division truncates: a channel of 200 at alpha 128 becomes 25600 / 255 = 100. A channel
    // never exceeds its alpha, as premultiplied data requires.
    const std::uint32_t r = ((p >> 16) & 0xFF) * a / 255, g = ((p >> 8) & 0xFF) * a / 255, bl = (p & 0xFF) * a / 255;
    out[i] = (a << 24) | (r << 16) | (g << 8) | bl;
  }
  return section;
}

}  // namespace

Status create_hbitmap(const GpBitmap* bitmap, ARGB background, HBITMAP* out) {
  if (!bitmap || !out) return InvalidParameter;
  *out = nullptr;
  // The limit also keeps the byte count below in 32 bits: 32767 * 32767 * 4 is 4294705156, just
  // under 2^32.
  if (bitmap->width == 0 || bitmap->height == 0 || bitmap->width > 0x7FFF || bitmap->height > 0x7FFF) {
    return InvalidParameter;
  }
  HBITMAP bm = gdi::create_bitmap(static_cast<std::int32_t>(bitmap->width), static_cast<std::int32_t>(bitmap->height),
                                  1, 32, nullptr);
  if (!bm) return OutOfMemory;
  const std::uint32_t br = (background >> 16) & 0xFF, bg = (background >> 8) & 0xFF, bb = background & 0xFF;
  std::vector<std::uint32_t> rows(bitmap->px.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ARGB p = bitmap->px[i];
    const std::uint32_t a = p >> 24;
    // Adding 127 rounds to nearest: 255 over 0 at alpha 128 gives 32767 / 255 = 128. Alpha 0
    // returns the background exactly, alpha 255 the source.
    auto mix = [a](std::uint32_t s, std::uint32_t d) { return (s * a + d * (255 - a) + 127) / 255; };
    rows[i] = (mix((p >> 16) & 0xFF, br) << 16) | (mix((p >> 8) & 0xFF, bg) << 8) | mix(p & 0xFF, bb);
  }
  // Rows of a 32-bit bitmap are 0x00RRGGBB words, top row first.
  if (gdi::set_bitmap_bits(bm, static_cast<std::uint32_t>(rows.size() * 4), rows.data()) == 0) {
    gdi::delete_object(bm);
    return GenericError;
  }
  *out = bm;
  return Ok;
}

Status draw_image(HDC hdc, const GpBitmap* bitmap, std::int32_t x, std::int32_t y, std::int32_t width,
                  std::int32_t height, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                  std::int32_t srcHeight, const ColorKey* key) {
  // Negative values are refused before the casts, so each unsigned sum of two 31-bit values fits
  // without wrapping.
  if (!hdc || !bitmap || width < 0 || height < 0 || srcX < 0 || srcY < 0 || srcWidth <= 0 || srcHeight <= 0 ||
      static_cast<std::uint32_t>(srcX) + static_cast<std::uint32_t>(srcWidth) > bitmap->width ||
      static_cast<std::uint32_t>(srcY) + static_cast<std::uint32_t>(srcHeight) > bitmap->height) {
    return InvalidParameter;
  }
  if (width == 0 || height == 0) return Ok;
  HBITMAP section = premultiplied_section(*bitmap, key);
  if (!section) return OutOfMemory;
  HDC mem = gdi::create_compatible_dc(hdc);
  HGDIOBJ old = gdi::select_object(mem, section);
  const gdi::BlendFunction blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const bool ok = gdi::alpha_blend(hdc, x, y, width, height, mem, srcX, srcY, srcWidth, srcHeight, blend);
  // The section is selected out of the DC before either is deleted.
  gdi::select_object(mem, old);
  gdi::delete_dc(mem);
  gdi::delete_object(section);
  return ok ? Ok : GenericError;
}

}  // namespace kvp::gdiplus
