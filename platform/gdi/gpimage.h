#pragma once
// The picture part of the platform's second drawing interface: drawing
// sessions by token, bitmaps decoded from PNG files or in-memory streams,
// their conversion to a device bitmap over a background, and drawing them
// into a DC from a source rectangle into a destination rectangle, optionally
// with a colour key. Colours are 0xAARRGGBB.
#include <cstddef>
#include <cstdint>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp::gdiplus {

enum Status : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  Win32Error = 7,
  FileNotFound = 10,
  UnknownImageFormat = 13,
  GdiplusNotInitialized = 18,
};

using ARGB = std::uint32_t;

// ARGB of a COLORREF, opaque.
constexpr ARGB argb_of(COLORREF c) {
  return 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
}

struct GpBitmap;

// Sessions nest; bitmaps may be made while at least one is open.
KVP_API Status startup(std::uintptr_t* token);
KVP_API void shutdown(std::uintptr_t token);

// A PNG file (a platform path) or the bytes of a stream. Null on failure,
// with the reason in *status when given.
KVP_API GpBitmap* bitmap_from_file(const char16_t* path, Status* status = nullptr);
KVP_API GpBitmap* bitmap_from_stream(const std::uint8_t* bytes, std::size_t size, Status* status = nullptr);
KVP_API void dispose_bitmap(GpBitmap* bitmap);
KVP_API std::uint32_t bitmap_width(const GpBitmap* bitmap);
KVP_API std::uint32_t bitmap_height(const GpBitmap* bitmap);
// 0xAARRGGBB of a pixel, 0 outside.
KVP_API ARGB bitmap_pixel(const GpBitmap* bitmap, std::uint32_t x, std::uint32_t y);

// A 32-bit device bitmap of the picture composed over the background's colour
// (its alpha is not looked at). The caller deletes it.
KVP_API Status create_hbitmap(const GpBitmap* bitmap, ARGB background, HBITMAP* out);

// Source-over into (x, y, width, height) from the source rectangle (pixels).
// With a key, source pixels whose colour lies between low and high in each
// channel (alpha ignored) are left out.
struct ColorKey {
  ARGB low;
  ARGB high;
};
KVP_API Status draw_image(HDC hdc, const GpBitmap* bitmap, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                          std::int32_t srcHeight, const ColorKey* key);

}  // namespace kvp::gdiplus
