// Raster operations and the per-pixel compositing of fills, pixels and masks.
#include <algorithm>

#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

namespace {

inline std::uint32_t blend(std::uint32_t d, std::uint32_t r, std::uint32_t a) {
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::int32_t dc = static_cast<std::int32_t>((d >> shift) & 0xFF);
    const std::int32_t rc = static_cast<std::int32_t>((r >> shift) & 0xFF);
    const std::int32_t v = dc + ((rc - dc) * static_cast<std::int32_t>(a) + 127) / 255;
    out |= static_cast<std::uint32_t>(v & 0xFF) << shift;
  }
  return out;
}

// One row of a coverage mask over solid colour: no cover keeps the pixel,
// full cover gives the colour, the rest blends; written without branches so
// that it runs in vector registers.
KVP_PIXEL_CLONES void mask_row_solid(std::uint32_t* __restrict row,
                                                                      const std::uint8_t* __restrict m,
                                                                      std::int32_t n, std::uint32_t color) {
  for (std::int32_t x = 0; x < n; ++x) {
    const std::uint32_t a = m[x];
    const std::uint32_t d = row[x];
    const std::uint32_t b = blend(d, color, a);
    row[x] = a == 0 ? d : a >= 255 ? color : b;
  }
}

}  // namespace

void fill_area(const Raster& r, const RectSet& area, const Paint& paint, int rop2) {
  if (rop2 == R2_NOP) return;
  for (const Rect& q : area.rects()) {
    const std::int32_t x0 = std::max(q.left, 0), x1 = std::min(q.right, r.w);
    const std::int32_t y0 = std::max(q.top, 0), y1 = std::min(q.bottom, r.h);
    for (std::int32_t y = y0; y < y1; ++y) {
      std::uint32_t* row = r.px + static_cast<std::ptrdiff_t>(y) * r.stride;
      if (paint.type == Paint::Solid && rop2 == R2_COPYPEN) {
        const std::uint32_t c = r.mono ? mono_of(paint.color) : paint.color;
        std::fill(row + x0, row + x1, c);
        continue;
      }
      for (std::int32_t x = x0; x < x1; ++x) {
        std::uint32_t s;
        if (!paint.at(x, y, s)) continue;
        if (r.mono) s = mono_of(s);
        std::uint32_t v = rop2_apply(rop2, s, row[x]);
        row[x] = r.mono ? (v & 0xFFFFFF) : v;
      }
    }
  }
}

void plot(const Raster& r, const RectSet& clip, std::int32_t x, std::int32_t y, std::uint32_t color, int rop2) {
  if (x < 0 || y < 0 || x >= r.w || y >= r.h || !clip.contains(x, y)) return;
  std::uint32_t& d = r.px[static_cast<std::ptrdiff_t>(y) * r.stride + x];
  if (r.mono) color = mono_of(color);
  const std::uint32_t v = rop2_apply(rop2, color, d);
  d = r.mono ? (v & 0xFFFFFF) : v;
}

void composite_mask(const Raster& r, const std::uint8_t* mask, std::int32_t mstride, const Rect& box,
                    const RectSet& clip, const Paint& paint, int rop2) {
  if (rop2 == R2_NOP) return;
  for (const Rect& c : clip.rects()) {
    if (c.top >= box.bottom) break;
    const std::int32_t x0 = std::max({c.left, box.left, 0}), x1 = std::min({c.right, box.right, r.w});
    const std::int32_t y0 = std::max({c.top, box.top, 0}), y1 = std::min({c.bottom, box.bottom, r.h});
    for (std::int32_t y = y0; y < y1; ++y) {
      std::uint32_t* row = r.px + static_cast<std::ptrdiff_t>(y) * r.stride;
      const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(y - box.top) * mstride - box.left;
      for (std::int32_t x = x0; x < x1; ++x) {
        const std::uint32_t a = m[x];
        if (!a) continue;
        std::uint32_t s;
        if (!paint.at(x, y, s)) continue;
        if (r.mono) {
          if (a < 128) continue;
          row[x] = rop2_apply(rop2, mono_of(s), row[x]) & 0xFFFFFF;
          continue;
        }
        const std::uint32_t v = rop2_apply(rop2, s, row[x]);
        row[x] = a >= 255 ? v : blend(row[x], v, a);
      }
    }
  }
}

void composite_mask_solid(const Raster& r, const std::uint8_t* mask, std::int32_t mstride, const Rect& box,
                          const RectSet& clip, std::uint32_t color) {
  for (const Rect& c : clip.rects()) {
    if (c.top >= box.bottom) break;
    const std::int32_t x0 = std::max({c.left, box.left, 0}), x1 = std::min({c.right, box.right, r.w});
    const std::int32_t y0 = std::max({c.top, box.top, 0}), y1 = std::min({c.bottom, box.bottom, r.h});
    for (std::int32_t y = y0; y < y1; ++y) {
      std::uint32_t* row = r.px + static_cast<std::ptrdiff_t>(y) * r.stride;
      const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(y - box.top) * mstride - box.left;
      if (x1 > x0) mask_row_solid(row + x0, m + x0, x1 - x0, color);
    }
  }
}

}  // namespace kvp::gdi::detail
