// Raster operations and the per-pixel compositing of fills, pixels and masks.
#include <algorithm>

#include "platform/gdi/internal.h"

namespace kvp::gdi::detail {

std::uint32_t rop2_apply(int rop2, std::uint32_t p, std::uint32_t d) {
  switch (rop2) {
    case R2_COPYPEN: return p;
    case R2_NOP: return d;
    case R2_XORPEN: return p ^ d;
    case R2_NOTXORPEN: return ~(p ^ d);
    case R2_NOT: return ~d;
    case R2_BLACK: return 0;
    case R2_WHITE: return 0xFFFFFFFFu;
    case R2_MASKPEN: return p & d;
    case R2_MERGEPEN: return p | d;
    default: break;
  }
  // The code less one is the truth table over (pen, destination).
  const int k = rop2 - 1;
  std::uint32_t r = 0;
  if (k & 1) r |= ~p & ~d;
  if (k & 2) r |= ~p & d;
  if (k & 4) r |= p & ~d;
  if (k & 8) r |= p & d;
  return r;
}

std::uint32_t rop3_apply(std::uint8_t code, std::uint32_t p, std::uint32_t s, std::uint32_t d) {
  switch (code) {
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x55: return ~d;
    case 0x33: return ~s;
    case 0x0F: return ~p;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0xC0: return p & s;
    case 0x44: return s & ~d;
    case 0x22: return ~s & d;
    case 0xBB: return ~s | d;
    case 0x11: return ~(s | d);
    case 0xB8: return (p & ~s) | (s & d);
    case 0xE2: return (d & ~s) | (p & s);
    default: break;
  }
  // Bit (P << 2 | S << 1 | D) of the index byte gives the result.
  std::uint32_t r = 0;
  for (int m = 0; m < 8; ++m) {
    if (!((code >> m) & 1)) continue;
    r |= ((m & 4) ? p : ~p) & ((m & 2) ? s : ~s) & ((m & 1) ? d : ~d);
  }
  return r;
}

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

}  // namespace kvp::gdi::detail
