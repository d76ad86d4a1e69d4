// Raster operations and the per-pixel compositing of fills, pixels and masks.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
// blend() of the four channels of two pixels, one channel to a 16-bit lane,
// with a cover of 255 giving the colour itself. blend's rounded quotient of
// (r - d) * a + 127 by 255, truncated towards zero, is taken on the channels'
// distance u = |r - d|: towards a larger r it is (u * a + 127) / 255, towards
// a smaller r it is (u * a - 127) / 255 (0 when u * a is at most 127); either
// numerator n is below 65153, where n / 255 = (n + 1 + (n >> 8)) >> 8.
inline __m128i blend_lanes(__m128i d, __m128i r, __m128i a) {
  const __m128i hi = _mm_max_epi16(d, r);
  const __m128i up = _mm_cmpeq_epi16(hi, r);
  const __m128i u = _mm_sub_epi16(hi, _mm_min_epi16(d, r));
  const __m128i p = _mm_mullo_epi16(u, a);
  const __m128i k127 = _mm_set1_epi16(127);
  const __m128i n = _mm_or_si128(_mm_and_si128(up, _mm_adds_epu16(p, k127)), _mm_andnot_si128(up, _mm_subs_epu16(p, k127)));
  const __m128i q = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(n, _mm_set1_epi16(1)), _mm_srli_epi16(n, 8)), 8);
  const __m128i down = _mm_xor_si128(up, _mm_set1_epi16(-1));
  const __m128i v = _mm_add_epi16(d, _mm_sub_epi16(_mm_xor_si128(q, down), down));
  const __m128i full = _mm_cmpeq_epi16(a, _mm_set1_epi16(255));
  return _mm_or_si128(_mm_and_si128(full, r), _mm_andnot_si128(full, v));
}
#endif

// One row of a coverage mask over solid colour: no cover keeps the pixel,
// full cover gives the colour, the rest blends.
void mask_row_solid(std::uint32_t* __restrict row, const std::uint8_t* __restrict m, std::int32_t n,
                    std::uint32_t color) {
  std::int32_t x = 0;
#if defined(__SSE2__)
  // Four pixels at a time; four uncovered ones are passed over.
  const __m128i zero = _mm_setzero_si128();
  const __m128i r = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(color)), zero);
  for (; x + 4 <= n; x += 4) {
    std::uint32_t cover;
    std::memcpy(&cover, m + x, sizeof cover);
    if (cover == 0) continue;
    __m128i a = _mm_cvtsi32_si128(static_cast<int>(cover));
    a = _mm_unpacklo_epi8(a, a);
    a = _mm_unpacklo_epi16(a, a);  // each pixel's cover in its four channels
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i lo = blend_lanes(_mm_unpacklo_epi8(d, zero), r, _mm_unpacklo_epi8(a, zero));
    const __m128i hi = blend_lanes(_mm_unpackhi_epi8(d, zero), r, _mm_unpackhi_epi8(a, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + x), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; x < n; ++x) {
    const std::uint32_t a = m[x];
    const std::uint32_t d = row[x];
    row[x] = a == 0 ? d : a >= 255 ? color : blend(d, color, a);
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
