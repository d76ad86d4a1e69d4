// Placeable Windows metafiles: read from memory, library entries and files
// (the 22-byte placeable header, then the metafile with its 18-byte header),
// sized at the device's pixels per inch, and played into a rectangle with
// clipping; the device context is as before afterwards.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/image/image_internal.h"
#include "base/image/osimage.h"
#include "platform/file/file.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/wmf.h"

namespace kvshared::image {
namespace {

// Stored little-endian, so a placeable file begins with the bytes D7 CD C6 9A.
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7u;

// Assembles the value byte by byte, so p needs no alignment; nothing checks bounds here, so
// callers test the size first.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) { return u16(p) | (static_cast<std::uint32_t>(u16(p + 2)) << 16); }

// The platform's multiply-then-divide with rounding.
std::int32_t mul_div(std::int32_t a, std::int32_t b, std::int32_t c) {
  // A zero divisor gives -1 instead of a division fault.
  if (c == 0) return -1;
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = (c < 0 ? -c : c) / 2;
  // Adding half the divisor to the magnitude before dividing rounds to nearest, halves away from
  // zero: 1000 * 96 / 1440 becomes (96000 + 720) / 1440 = 67, and -7 * 1 / 2 becomes -4.
  const std::int64_t r = (p >= 0) == (c > 0) ? (std::llabs(p) + half) / std::llabs(c) : -((std::llabs(p) + half) / std::llabs(c));
  return static_cast<std::int32_t>(r);
}

// Clearing the handle makes a second call do nothing, so the metafile is deleted once.
void free_handle(OS_METAFILE* m) {
  if (m && m->handle) {
    kvp::gdi::delete_meta_file(m->handle);
    m->handle = nullptr;
  }
}

}  // namespace
}  // namespace kvshared::image

using namespace kvshared::image;

extern "C" {

std::int32_t osMetaFileFromMemory(OS_METAFILE* m, kvp::HDC hdc, const void* data, std::uint32_t size) {
  const auto* b = static_cast<const std::uint8_t*>(data);
  // The size < 4 test must precede u32(b), which reads four bytes; the last test ensures the 22
  // bytes parsed below.
  if (!m || !b || size < 4 || u32(b) != kPlaceableKey || size <= 21) return 0;
  // The box edges are signed: the bytes FF FF mean -1, not 65535.
  m->placeable = {u32(b),
                  u16(b + 4),
                  static_cast<std::int16_t>(u16(b + 6)),
                  static_cast<std::int16_t>(u16(b + 8)),
                  static_cast<std::int16_t>(u16(b + 10)),
                  static_cast<std::int16_t>(u16(b + 12)),
                  u16(b + 14),
                  u32(b + 16),
                  u16(b + 20)};
  // 40 is the 22-byte placeable header plus the 18-byte metafile header read next.
  if (size < 40) return 0;
  const std::uint8_t* h = b + 22;
  m->header = {u16(h), u16(h + 2), u16(h + 4), u32(h + 6), u16(h + 10), u32(h + 12), u16(h + 16)};
  // The header counts 16-bit words. A count of 100 means 200 bytes, so size must be at least 222;
  // 64-bit arithmetic keeps a huge count from wrapping past the check.
  const std::uint64_t bytes = std::uint64_t{m->header.sizeWords} * 2;
  if (bytes == 0 || 22 + bytes > size) return 0;
  kvp::HMETAFILE mf = kvp::gdi::set_meta_file_bits_ex(static_cast<std::uint32_t>(bytes), h);
  if (!mf) return 0;
  // The old metafile goes only once its replacement exists, so any earlier failure leaves
  // m->handle as it was.
  free_handle(m);
  m->handle = mf;
  m->isPlaceable = 0;
  m->pixelWidth = m->pixelHeight = 0;
  // Other header types still load and return 1, but keep zero pixel sizes and are drawn unscaled.
  if (m->header.type == 1 || m->header.type == 2) {
    const std::int32_t upi = m->placeable.unitsPerInch;
    if (upi == 0) {
      // No scale to size the picture by.
      free_handle(m);
      return 0;
    }
    m->isPlaceable = 1;
    bool own = false;
    kvp::HDC target = bitmap_target(hdc, &own);
    const std::int32_t dpiX = kvp::gdi::get_device_caps(target, kvp::LOGPIXELSX);
    const std::int32_t dpiY = kvp::gdi::get_device_caps(target, kvp::LOGPIXELSY);
    release_target(target, own);
    // The absolute value allows edges in either order: 1440 units at 1440 per inch and 96 dpi give
    // 96 pixels.
    m->pixelWidth = mul_div(std::abs(m->placeable.right - m->placeable.left), dpiX, upi);
    m->pixelHeight = mul_div(std::abs(m->placeable.bottom - m->placeable.top), dpiY, upi);
  }
  return 1;
}

std::int32_t osMetaFileFromFile(OS_METAFILE* m, kvp::HDC hdc, const char16_t* name) {
  if (!m || !name) return 0;
  const kvp::HFILE f = kvp::file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING, 0);
  if (f == kvp::INVALID_HANDLE_VALUE) return 0;
  std::vector<std::uint8_t> bytes;
  const std::int64_t size = kvp::file::file_size(f);
  // At least four bytes are needed for the key test below, and the upper limit bounds the
  // allocation.
  bool ok = size >= 4 && static_cast<std::uint64_t>(size) <= kMaxPixelBytes;
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size));
    std::uint32_t done = 0;
    // A short read counts as failure.
    ok = kvp::file::read_file(f, bytes.data(), static_cast<std::uint32_t>(size), &done) && done == size;
  }
  kvp::file::close_handle(f);
  // A file without the placeable key is not read further.
  if (!ok || u32(bytes.data()) != kPlaceableKey) return 0;
  return osMetaFileFromMemory(m, hdc, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

std::int32_t osMetaFileDraw(OS_METAFILE* m, kvp::HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width,
                            std::int32_t height) {
  // Having nothing to draw also reports 1.
  if (!m || !m->handle || !hdc) return 1;
  const int saved = kvp::gdi::save_dc(hdc);
  kvp::HRGN prior = nullptr, clip = nullptr;
  clip_to(hdc, x, y, width, height, &prior, &clip);
  // Must come before the extents are set, because GDI ignores them in fixed modes such as MM_TEXT.
  kvp::gdi::set_map_mode(hdc, kvp::MM_ANISOTROPIC);
  if (m->isPlaceable) {
    // The box's own width and height, wherever it lies.
    kvp::gdi::set_window_org_ex(hdc, m->placeable.left, m->placeable.top, nullptr);
    // The signed extent maps left to x and right to x + width even if right is smaller. With left
    // 100, right 1540 and width 96, unit 820 lands at x + 48.
    kvp::gdi::set_window_ext_ex(hdc, m->placeable.right - m->placeable.left, m->placeable.bottom - m->placeable.top,
                                nullptr);
  } else {
    kvp::gdi::set_window_org_ex(hdc, x, y, nullptr);
    kvp::gdi::set_window_ext_ex(hdc, width, height, nullptr);
  }
  kvp::gdi::set_viewport_org_ex(hdc, x, y, nullptr);
  kvp::gdi::set_viewport_ext_ex(hdc, width, height, nullptr);
  // MM_TEXT resets the scale to one to one but keeps both origins, which are equal and cancel out,
  // so logical coordinates equal device ones.
  if (!m->isPlaceable) kvp::gdi::set_map_mode(hdc, kvp::MM_TEXT);
  kvp::gdi::play_meta_file(hdc, m->handle);
  unclip(hdc, prior, clip);
  // save_dc returns 0 on failure, and then there is no state to restore.
  if (saved) kvp::gdi::restore_dc(hdc, saved);
  return 1;
}

std::int32_t osImageMetaEnumProc(kvp::HDC hdc, kvp::gdi::MetaHandleTable* table, const std::uint8_t* record,
                                 std::int32_t objectCount, std::intptr_t) {
  if (record) {
    // A record starts with its own length in 16-bit words, hence the doubling to bytes below.
    const std::uint32_t words = u32(record);
    kvp::gdi::play_meta_file_record(hdc, table, record, words * 2, static_cast<std::uint32_t>(objectCount));
  }
  // A nonzero result keeps the enumeration going, even after a null record.
  return 1;
}

}  // extern "C"

namespace kvshared::image {
void free_wmf(OS_METAFILE* m) { free_handle(m); }
}  // namespace kvshared::image
