// Blits: pattern blits, bit blits with ternary raster operations, stretching,
// transparent and alpha blits, DIB transfers and scrolling.
#include <algorithm>
#include <cmath>

#include "platform/gdi/devcaps.h"
#include "platform/gdi/dib_internal.h"
#include "platform/gdi/draw_internal.h"
#include "platform/gdi/metafile_internal.h"

namespace kvp::gdi {
namespace detail {

namespace {

// Bit (P << 2 | S << 1 | D) of the code is the result for those inputs, so shifting by 2 lays the
// results for S = 1 over those for S = 0; a difference means that the source matters. For 0xCC
// this compares 0x33 with 0, so it reads the source; for 0xF0 it compares 0x30 with 0x30, so it
// does not.
bool uses_source(std::uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
// The same test for P, whose two halves are the high and low four bits: 0xF0 gives 0xF against 0,
// 0xCC gives 0xC twice.
bool uses_pattern(std::uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// Source pixels in 32-bit form with what converting them needs.
struct SourceView {
  // Borrowed: the bitmap or vector behind it must outlive the view.
  const std::uint32_t* px = nullptr;
  // Counted in pixels, not bytes, as the row arithmetic on px needs.
  std::int32_t stride = 0;
  std::int32_t w = 0, h = 0;
  bool mono = false;
  COLORREF bk = 0xFFFFFF;  // the source DC's background (colour -> monochrome)
};

// Selects which field of BlitOp is read: code for Rop, transparent for Transparent, blend for
// Alpha.
enum class Op { Rop, Transparent, Alpha };

struct BlitOp {
  Op op = Op::Rop;
  std::uint8_t code = 0xCC;
  std::uint32_t transparent = 0;  // pixel form
  BlendFunction blend{};
};

// A rectangle in device units: origin and signed extents.
struct Span {
  // A negative w or h means a mirrored axis, with x or y then at the right or bottom edge.
  double x, y, w, h;
};

// Rounds both corners and then subtracts, rather than rounding the size, so that neighbouring
// rectangles share an edge. At a scale of 1.5, x = 1, w = 1 becomes 2 to 3 and x = 2, w = 1
// becomes 3 to 5, without a gap. The result is relative to the DC: callers add the DC's origin
// where they need surface coordinates.
Span device_span(const DC& dc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  const Matrix m = dc.transform();
  double x0, y0, x1, y1;
  m.map(x, y, x0, y0);
  m.map(static_cast<double>(x) + w, static_cast<double>(y) + h, x1, y1);
  x0 = std::round(x0);
  y0 = std::round(y0);
  x1 = std::round(x1);
  y1 = std::round(y1);
  return {x0, y0, x1 - x0, y1 - y0};
}

// Puts the edges in order, so a mirrored span covers the same box as an upright one: x = 10, w =
// -4 gives 6 to 10. The mirroring is lost here, so whoever maps pixels must go back to the span.
Rect span_rect(const Span& s) {
  const double l = std::min(s.x, s.x + s.w), r = std::max(s.x, s.x + s.w);
  const double t = std::min(s.y, s.y + s.h), b = std::max(s.y, s.y + s.h);
  return {clamp_i32(l), clamp_i32(t), clamp_i32(r), clamp_i32(b)};
}

// With AC_SRC_ALPHA the source colours are taken as already multiplied by their alpha: they are
// scaled by the constant alpha only, and the destination by 255 - sa. A channel of 128 at alpha
// 128 over 255 gives 128 + 127 = 255. Without it the constant alpha alone weighs both sides: 200
// over 100 at 128 gives 150. The 127 rounds to nearest, and the top byte is blended like the
// colours.
inline std::uint32_t alpha_over(std::uint32_t s, std::uint32_t d, const BlendFunction& bf) {
  const std::uint32_t ca = bf.SourceConstantAlpha;
  const std::uint32_t sa = (bf.AlphaFormat & AC_SRC_ALPHA) ? ((s >> 24) * ca + 127) / 255 : ca;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const std::uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
    std::uint32_t v;
    if (bf.AlphaFormat & AC_SRC_ALPHA) {
      v = (sc * ca + 127) / 255 + (dc * (255 - sa) + 127) / 255;
    } else {
      v = (sc * ca + dc * (255 - ca) + 127) / 255;
    }
    // The sum can pass 255 when a source channel is larger than its alpha; unclamped it would
    // spill into the next channel.
    out |= std::min<std::uint32_t>(v, 255) << shift;
  }
  return out;
}

// The value of source pixel (sx, sy) for the destination, converted between
// monochrome and colour; false outside the source.
inline bool source_at(const SourceView& s, std::int32_t sx, std::int32_t sy, bool destMono, std::uint32_t text,
                      std::uint32_t bk, std::uint32_t& out, std::uint32_t& raw) {
  // Outside the source out and raw stay as they were, so the caller must skip the pixel on false.
  if (sx < 0 || sy < 0 || sx >= s.w || sy >= s.h) return false;
  raw = s.px[static_cast<std::ptrdiff_t>(sy) * s.stride + sx];
  if (s.mono && !destMono) {
    // Monochrome to colour: a set pixel takes the destination's background colour and a clear one
    // its text colour.
    out = (raw & 0xFFFFFF) ? bk : text;
  } else if (!s.mono && destMono) {
    // Colour to monochrome: only pixels of the source DC's background colour become white. The top
    // byte is masked off, since it is no part of the colour.
    out = (raw & 0xFFFFFF) == to_pixel(s.bk) ? 0xFFFFFFu : 0u;
  } else {
    out = raw;
  }
  return true;
}

// The code's function over whole runs of pixels, in a form the compiler
// turns into vector code; p or s may be null where the code does not read
// them.
template <bool HasP, bool HasS, class F>
void rop_loop(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, const std::uint32_t* __restrict p,
              std::int32_t n, F f) {
  // HasP and HasS are compile-time constants, so a null p or s is never read. __restrict promises
  // that the rows do not overlap, which blit_raster keeps by copying a source that is its own
  // destination.
  for (std::int32_t i = 0; i < n; ++i) d[i] = f(HasP ? p[i] : 0u, HasS ? s[i] : 0u, d[i]);
}

template <class F>
void rop_run(std::uint32_t* d, const std::uint32_t* s, const std::uint32_t* p, std::int32_t n, F f) {
  // The null tests are made once per run, outside the loop, which leaves each loop free of
  // branches.
  if (p && s) {
    rop_loop<true, true>(d, s, p, n, f);
  } else if (s) {
    rop_loop<false, true>(d, s, p, n, f);
  } else if (p) {
    rop_loop<true, false>(d, s, p, n, f);
  } else {
    rop_loop<false, false>(d, s, p, n, f);
  }
}

// Cloned for processors with wider vectors, picked once at load.
KVP_PIXEL_CLONES void rop_row(std::uint8_t code, const std::uint32_t* p,
                                                                 const std::uint32_t* s, std::uint32_t* d,
                                                                 std::int32_t n) {
  using U = std::uint32_t;
  // Each formula is the truth table of its code. In 0xE2 the set bits are 7, 6, 5 and 1: where S
  // is 1 the result follows P (bits 7 and 6), where S is 0 it follows D (bits 5 and 1). A new case
  // must agree with rop3_apply, which the general path uses for the same codes. The formulas cover
  // all 32 bits, so 0x55 inverts the top byte as well.
  switch (code) {
    case 0xE2: rop_run(d, s, p, n, [](U P, U S, U D) { return (D & ~S) | (P & S); }); break;
    case 0xB8: rop_run(d, s, p, n, [](U P, U S, U D) { return (P & ~S) | (S & D); }); break;
    case 0x88: rop_run(d, s, p, n, [](U, U S, U D) { return S & D; }); break;
    case 0xEE: rop_run(d, s, p, n, [](U, U S, U D) { return S | D; }); break;
    case 0x66: rop_run(d, s, p, n, [](U, U S, U D) { return S ^ D; }); break;
    case 0x5A: rop_run(d, s, p, n, [](U P, U, U D) { return P ^ D; }); break;
    case 0xC0: rop_run(d, s, p, n, [](U P, U S, U) { return P & S; }); break;
    case 0x44: rop_run(d, s, p, n, [](U, U S, U D) { return S & ~D; }); break;
    case 0x22: rop_run(d, s, p, n, [](U, U S, U D) { return ~S & D; }); break;
    case 0x33: rop_run(d, s, p, n, [](U, U S, U) { return ~S; }); break;
    case 0xF0: rop_run(d, s, p, n, [](U P, U, U) { return P; }); break;
    case 0x55: rop_run(d, s, p, n, [](U, U, U D) { return ~D; }); break;
    default: rop_run(d, s, p, n, [code](U P, U S, U D) { return rop3_apply(code, P, S, D); }); break;
  }
}

// Clips the destination, works out which source column feeds each destination column, then takes
// the quickest path that fits each row: a plain copy, rop_row, the alpha run or the pixel-by-pixel
// loop. The paths must agree, since neighbouring rows and rectangles of one blit can take
// different ones. d is relative to the DC, but s must already be in pixels of the source bitmap,
// its DC's origin included.
void blit_raster(DC& dst, const Span& d, const SourceView* src, const Span& s, const BlitOp& op) {
  if (!dst.bitmap) return;
  Rect box = span_rect(d);
  box.left += dst.origin.x;
  box.right += dst.origin.x;
  box.top += dst.origin.y;
  box.bottom += dst.origin.y;
  // drawable() is in surface coordinates, hence the origin added to the box first.
  const RectSet area = dst.drawable().intersect(box);
  if (area.empty()) return;
  // Taken only once something is known to be drawn, so a blit that is clipped away leaves the
  // surface alone.
  SurfaceUse use(dst.bitmap, true);
  const Raster r = raster_of(*dst.bitmap);
  // A source that is the destination is read from a copy.
  std::vector<std::uint32_t> copy;
  SourceView sv;
  if (src) {
    sv = *src;
    // Rows and pixels are written in rising order, so an overlapping move within one bitmap would
    // read pixels it had already changed. The whole source is copied, not just the part used, so
    // source coordinates stay valid; only px and stride change.
    if (src->px == r.px) {
      copy.resize(static_cast<std::size_t>(sv.w) * sv.h);
      for (std::int32_t y = 0; y < sv.h; ++y)
        std::copy_n(sv.px + static_cast<std::ptrdiff_t>(y) * sv.stride, sv.w, copy.begin() + static_cast<std::ptrdiff_t>(y) * sv.w);
      sv.px = copy.data();
      sv.stride = sv.w;
    }
  }
  Paint pattern;
  const bool needPattern = op.op == Op::Rop && uses_pattern(op.code);
  // Without a usable brush the pattern is black. It is built anew, because a failed brush_paint
  // may have filled part of it.
  if (needPattern && (!dst.st.brush || !brush_paint(dst, *dst.st.brush, pattern))) {
    pattern = Paint();
    pattern.color = 0;
  }
  const std::uint32_t text = to_pixel(resolve_color(dst, dst.st.textColor));
  const std::uint32_t bk = to_pixel(resolve_color(dst, dst.st.bkColor));
  const double ox = dst.origin.x, oy = dst.origin.y;
  // Source columns of the destination columns, and the source row of each row.
  const Rect bb = area.bounds();
  // One entry for each column of the area's bounds, indexed by x - bb.left; -1 marks a column that
  // falls outside the source.
  std::vector<std::int32_t> cols(static_cast<std::size_t>(bb.right - bb.left), -1);
  // Same size and no mirroring: source columns then rise by one with each destination column,
  // which the run paths below rely on.
  bool straight = src != nullptr && s.w == d.w && s.h == d.h && d.w > 0 && d.h > 0;
  // Without scaling and at whole-pixel places, the mapping below comes to a
  // fixed offset between destination and source pixels (the pixel centres
  // never come near a rounding edge): the offsets are used, not the division.
  const auto whole = [](double v) { return std::abs(v) < 16777216.0 && v == std::floor(v); };
  // The limit of 2^24 on each value also keeps the shifts well within 32 bits.
  const bool aligned = straight && whole(s.x) && whole(s.y) && whole(d.x) && whole(d.y) && whole(ox) && whole(oy);
  // With the span at 10 in a DC whose origin is 100 and a source starting at 5, the shift is 5 -
  // 100 - 10 = -105: surface column 112, the third of the blit, reads source column 7.
  const std::int32_t colShift = aligned ? static_cast<std::int32_t>(s.x - ox - d.x) : 0;
  const std::int32_t rowShift = aligned ? static_cast<std::int32_t>(s.y - oy - d.y) : 0;
  if (src) {
    for (std::int32_t x = bb.left; x < bb.right; ++x) {
      // Maps the centre of the destination pixel and takes the source pixel it falls in, without
      // averaging. Stretching 2 columns to 4, column 1 gives 1.5 / 4 * 2 = 0.75, so 0, and column
      // 2 gives 1.25, so 1. Negative extents mirror by themselves: with d.x = 4, d.w = -4 and s.w
      // = 4, column 0 reads source column 3.
      const auto sx = aligned ? x + colShift
                              : static_cast<std::int32_t>(std::floor(s.x + (x + 0.5 - ox - d.x) / d.w * s.w));
      cols[static_cast<std::size_t>(x - bb.left)] = sx >= 0 && sx < sv.w ? sx : -1;
    }
  }
  const bool convert = src && sv.mono != r.mono;
  const std::uint32_t srcBk = src ? to_pixel(sv.bk) : 0;
  // Stays zero when the operation needs no pattern, since the pixel loop at the end reads P from
  // it either way.
  std::vector<std::uint32_t> prow(static_cast<std::size_t>(bb.right - bb.left), 0);
  // A solid pattern is the same at every pixel: its row is laid out once.
  const bool solid = needPattern && pattern.type == Paint::Solid;
  // Pattern values are reduced for a monochrome surface here, before the raster operation, as the
  // hatch and general patterns below are.
  if (solid) std::fill(prow.begin(), prow.end(), r.mono ? mono_of(pattern.color) : pattern.color);
  std::vector<std::uint32_t> hatch;
  bool hatchReady[8] = {};
  // An empty range that no run can equal, so the first hatched row always starts the cache.
  std::int32_t hatchLeft = 0, hatchRight = -1;
  for (const Rect& q : area.rects()) {
    for (std::int32_t y = q.top; y < q.bottom; ++y) {
      std::uint32_t* row = r.px + static_cast<std::ptrdiff_t>(y) * r.stride;
      const std::uint32_t* srow = nullptr;
      if (src) {
        const auto sy = aligned ? y + rowShift
                                : static_cast<std::int32_t>(std::floor(s.y + (y + 0.5 - oy - d.y) / d.h * s.h));
        // A row that falls outside the source leaves the destination as it is.
        if (sy < 0 || sy >= sv.h) continue;
        srow = sv.px + static_cast<std::ptrdiff_t>(sy) * sv.stride;
      }
      const std::int32_t x0 = q.left, x1 = q.right;
      // 0xCC copies whole words, so monochrome to monochrome may also go this way; only a
      // conversion between the two may not.
      if (op.op == Op::Rop && op.code == 0xCC && straight && !convert) {
        // A plain copy of a run of pixels.
        const std::int32_t first = cols[static_cast<std::size_t>(x0 - bb.left)];
        const std::int32_t last = cols[static_cast<std::size_t>(x1 - 1 - bb.left)];
        // Checking the two ends is enough, because straight columns rise by one. If an end is -1
        // the run reaches past the source, and the later loop skips just the columns that are
        // outside.
        if (first >= 0 && last >= 0 && last - first == x1 - 1 - x0) {
          std::copy_n(srow + first, x1 - x0, row + x0);
          continue;
        }
      }
      const std::uint32_t* prun = prow.data() + (x0 - bb.left);
      if (needPattern && !solid) {
        if (pattern.type == Paint::Hatch) {
          // A hatch repeats every eight pixels and every eight rows: each of
          // its rows is laid out once per run of columns.
          const std::int32_t band = (y - pattern.orgY) & 7;
          // The cached rows start at phase x0, so they serve only rows of the same run; the next
          // rectangle with other edges starts over.
          if (hatchLeft != x0 || hatchRight != x1) {
            hatchLeft = x0;
            hatchRight = x1;
            std::fill(std::begin(hatchReady), std::end(hatchReady), false);
            hatch.resize(static_cast<std::size_t>(bb.right - bb.left) * 8);
          }
          // Each band has a row as wide as the bounds, and the run is written at its own place in
          // it.
          std::uint32_t* out = hatch.data() + static_cast<std::size_t>(band) * (bb.right - bb.left) + (x0 - bb.left);
          if (!hatchReady[band]) {
            const std::uint8_t bits = pattern.rows[band];
            std::uint32_t eight[8];
            for (std::int32_t k = 0; k < 8; ++k) {
              // Bit 0x80 is the leftmost pixel, counted from the pattern's origin. With x0 = 3 and
              // orgX = 1 the first pixel has phase 2 and tests 0x20. Masking with 7 also gives the
              // right phase left of the origin, where the difference is negative.
              const std::uint32_t P = (bits & (0x80 >> ((x0 + k - pattern.orgX) & 7))) ? pattern.fg : pattern.bg;
              eight[k] = r.mono ? mono_of(P) : P;
            }
            const std::int32_t n = x1 - x0;
            for (std::int32_t x = 0; x + 8 <= n; x += 8) std::copy_n(eight, 8, out + x);
            // The rest that does not fill a group of eight: for n = 19 the loop writes 16 pixels
            // and this the last 3.
            std::copy_n(eight, n % 8, out + n - n % 8);
            hatchReady[band] = true;
          }
          prun = out;
        } else {
          for (std::int32_t x = x0; x < x1; ++x) {
            std::uint32_t P = 0;
            pattern.at(x, y, P);
            // Rebuilt for every row, since such a pattern need not repeat as a hatch does.
            prow[static_cast<std::size_t>(x - bb.left)] = r.mono ? mono_of(P) : P;
          }
        }
      }
      // Monochrome surfaces are left to the pixel loop, which masks each result to 24 bits;
      // rop_row writes full words.
      if (op.op == Op::Rop && !r.mono && !convert && (!src || straight)) {
        // Colour onto colour with the source in step: whole runs at once.
        const std::uint32_t* srun = nullptr;
        // Without a source there is nothing to line up, so the run goes ahead with a null srun.
        bool inStep = true;
        if (src) {
          const std::int32_t first = cols[static_cast<std::size_t>(x0 - bb.left)];
          const std::int32_t last = cols[static_cast<std::size_t>(x1 - 1 - bb.left)];
          inStep = first >= 0 && last >= 0 && last - first == x1 - 1 - x0;
          srun = inStep ? srow + first : nullptr;
        }
        if (inStep) {
          // A null pattern row selects the loop that does not read P at all.
          rop_row(op.code, needPattern ? prun : nullptr, srun, row + x0, x1 - x0);
          continue;
        }
      }
      if (op.op == Op::Alpha && !r.mono && !convert && straight) {
        // Colour onto colour with the source in step: an opaque pixel of a
        // per-pixel-alpha source at full constant alpha is the source, an
        // empty one leaves the destination, as the blend gives them.
        const std::int32_t first = cols[static_cast<std::size_t>(x0 - bb.left)];
        const std::int32_t last = cols[static_cast<std::size_t>(x1 - 1 - bb.left)];
        if (first >= 0 && last >= 0 && last - first == x1 - 1 - x0) {
          const std::uint32_t* srun = srow + first;
          std::uint32_t* drun = row + x0;
          // At full constant alpha an opaque pixel has sa = 255, which leaves nothing of the
          // destination, and a zero pixel adds nothing to it. The test is for the whole word being
          // 0, not just its alpha: 0x00000010 would still add 0x10 to the lowest channel.
          const bool shortcuts = (op.blend.AlphaFormat & AC_SRC_ALPHA) && op.blend.SourceConstantAlpha == 255;
          // A translucent fill over an even background blends the same two
          // pixels again and again: the last blend is kept for the next.
          std::uint32_t lastS = 0, lastD = 0, lastOut = 0;
          // Tells whether lastOut holds a blend yet. Inside this block it hides the column number
          // of the same name.
          bool last = false;
          for (std::int32_t i = 0; i < x1 - x0; ++i) {
            const std::uint32_t S = srun[i];
            if (shortcuts && S >= 0xFF000000u) {
              drun[i] = S;
            } else if (!shortcuts || S != 0) {
              const std::uint32_t D = drun[i];
              // The result depends on both pixels, so the kept blend is used again only when
              // source and destination both match.
              if (!last || S != lastS || D != lastD) {
                lastS = S;
                lastD = D;
                lastOut = alpha_over(S, D, op.blend);
                last = true;
              }
              drun[i] = lastOut;
            }
          }
          continue;
        }
      }
      // The general path: scaled or mirrored sources, conversions, runs partly outside the source,
      // monochrome surfaces and transparent blits.
      for (std::int32_t x = x0; x < x1; ++x) {
        std::uint32_t S = 0, raw = 0;
        if (src) {
          const std::int32_t sx = cols[static_cast<std::size_t>(x - bb.left)];
          if (sx < 0) continue;
          // raw keeps the source's own value beside the converted S, because the transparent test
          // below needs the colour before conversion.
          raw = srow[sx];
          if (!convert) {
            S = raw;
          } else if (sv.mono) {
            S = (raw & 0xFFFFFF) ? bk : text;
          } else {
            S = (raw & 0xFFFFFF) == srcBk ? 0xFFFFFFu : 0u;
          }
        }
        std::uint32_t& D = row[x];
        switch (op.op) {
          case Op::Rop: {
            const std::uint32_t v2 = rop3_apply(op.code, prun[x - x0], S, D);
            // Codes that invert would otherwise set the top byte of a monochrome pixel.
            D = r.mono ? (v2 & 0xFFFFFF) : v2;
            break;
          }
          case Op::Transparent:
            // Only the low 24 bits are compared, so the source's top byte cannot keep a pixel of
            // the key colour from being left out.
            if ((raw & 0xFFFFFF) == op.transparent) break;
            // On a colour surface the destination keeps its own top byte and takes only the
            // colour.
            D = r.mono ? mono_of(S) : (S & 0xFFFFFF) | (D & 0xFF000000u);
            break;
          case Op::Alpha: D = alpha_over(S, D, op.blend); break;
        }
      }
    }
  }
}

// Evaluates a blit against white and black paper for a vector DC: where
// both agree the result is drawn, where the result is the paper the pixel is
// left out.
void blit_vector(DC& dst, const Span& d, const SourceView* src, const Span& s, const BlitOp& op) {
  // Builds an image of colours with a separate alpha for each pixel and hands it to vector_image
  // for the whole box. A vector page cannot be read back, so a raster operation can only be judged
  // by what it would do to white and to black.
  Rect box = span_rect(d);
  const std::int32_t w = box.right - box.left, h = box.bottom - box.top;
  if (w <= 0 || h <= 0) return;
  // Drawn at the source's own resolution when it is smaller than the target,
  // and at most 2048 pixels a side.
  const std::int32_t iw = src ? static_cast<std::int32_t>(std::clamp<double>(std::min<double>(std::abs(s.w), w), 1, 2048)) : 1;
  const std::int32_t ih = src ? static_cast<std::int32_t>(std::clamp<double>(std::min<double>(std::abs(s.h), h), 1, 2048)) : 1;
  std::vector<std::uint32_t> img(static_cast<std::size_t>(iw) * ih, 0);
  std::vector<std::uint8_t> alpha(img.size(), 0);
  Paint pattern;
  if (!dst.st.brush || !brush_paint(dst, *dst.st.brush, pattern)) pattern.color = 0;
  const std::uint32_t text = to_pixel(resolve_color(dst, dst.st.textColor));
  const std::uint32_t bk = to_pixel(resolve_color(dst, dst.st.bkColor));
  for (std::int32_t y = 0; y < ih; ++y) {
    for (std::int32_t x = 0; x < iw; ++x) {
      std::uint32_t S = 0, raw = 0;
      if (src) {
        const double u = (x + 0.5) / iw, v = (y + 0.5) / ih;
        // The image always goes upright into the ordered box, so a mirrored destination is made by
        // reading the source from its far side. A mirrored source needs nothing more, as its
        // negative extent already runs backwards.
        const double uu = d.w < 0 ? 1 - u : u, vv = d.h < 0 ? 1 - v : v;
        const auto sx = static_cast<std::int32_t>(std::floor(s.x + uu * s.w));
        const auto sy = static_cast<std::int32_t>(std::floor(s.y + vv * s.h));
        // Pixels outside the source keep the alpha of 0 the vector started with, and so are not
        // drawn.
        if (!source_at(*src, sx, sy, false, text, bk, S, raw)) continue;
      }
      std::uint32_t out = 0;
      bool shown = true;
      switch (op.op) {
        case Op::Rop: {
          std::uint32_t P = 0;
          pattern.at(box.left + x, box.top + y, P);
          // The page is taken as white, so the result over white is the colour drawn. For S & D
          // (0x88) a white source pixel gives white over white and black over black, which is the
          // paper itself, and is left out; a black one gives black over both and is drawn.
          const std::uint32_t onWhite = rop3_apply(op.code, P, S, 0xFFFFFF) & 0xFFFFFF;
          const std::uint32_t onBlack = rop3_apply(op.code, P, S, 0) & 0xFFFFFF;
          out = onWhite;
          shown = !(onWhite == 0xFFFFFF && onBlack == 0) && !(op.code == 0xAA);
          break;
        }
        case Op::Transparent:
          shown = (raw & 0xFFFFFF) != op.transparent;
          out = S;
          break;
        case Op::Alpha: {
          out = S;
          const std::uint32_t a = (op.blend.AlphaFormat & AC_SRC_ALPHA) ? (S >> 24) : 255;
          // Pixel alpha and constant alpha joined into one: 128 with a constant of 128 gives 64.
          const std::uint32_t k = a * op.blend.SourceConstantAlpha / 255;
          // Premultiplied colours are brought back for the image.
          if (k && (op.blend.AlphaFormat & AC_SRC_ALPHA) && a) {
            // Divides by the pixel's alpha alone, since the constant alpha has not been applied to
            // S: a channel of 64 at alpha 128 becomes 127. The cap holds a channel that is larger
            // than its alpha.
            auto un = [&](int sh) { return std::min<std::uint32_t>(255, ((S >> sh) & 0xFF) * 255 / a) << sh; };
            out = un(16) | un(8) | un(0);
          }
          alpha[static_cast<std::size_t>(y) * iw + x] = static_cast<std::uint8_t>(k);
          img[static_cast<std::size_t>(y) * iw + x] = out & 0xFFFFFF;
          // The image and its alpha are already stored; going on would replace the graded alpha
          // with 0 or 255.
          continue;
        }
      }
      img[static_cast<std::size_t>(y) * iw + x] = out & 0xFFFFFF;
      alpha[static_cast<std::size_t>(y) * iw + x] = shown ? 255 : 0;
    }
  }
  vector_image(dst, box, img.data(), iw, iw, ih, alpha.data());
}

void record_blit(DC& dst, std::uint32_t type, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                 const SourceView* src, const Span& s, std::uint32_t word, const Span& d) {
  // The caller has made sure that the DC is recording; the result is used without a test.
  Recorder* rec = recorder(dst);
  BltRecord b{};
  b.type = type;
  // Here and in b.src the last two members of the Rect hold width and height, not right and
  // bottom. This rectangle stays in the caller's units, while the bounds below are in device
  // units.
  b.dest = {x, y, w, h};
  b.rop = word;
  b.bounds = span_rect(d);
  // b.px points into this vector, so it has to live until record_blt has returned.
  std::vector<std::uint32_t> px;
  if (src) {
    // The part of the source the span covers (pixels beyond the source are
    // left out in playback as they are in drawing).
    Rect sr = span_rect(s);
    // Only the overlap of span and bitmap is stored, and the source position is kept relative to
    // it. A span from -5 keeps x = -5, one from 30 becomes 0, and a mirrored one at 50 with w =
    // -20 stores columns 30 to 50 with x = 20 and w = -20.
    sr.left = std::max(sr.left, 0);
    sr.top = std::max(sr.top, 0);
    sr.right = std::min(sr.right, src->w);
    sr.bottom = std::min(sr.bottom, src->h);
    const std::int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    // A source wholly outside its bitmap would draw nothing, so nothing is recorded.
    if (sw <= 0 || sh <= 0) return;
    px.assign(static_cast<std::size_t>(sw) * sh, 0);
    for (std::int32_t yy = 0; yy < sh; ++yy)
      std::copy_n(src->px + static_cast<std::ptrdiff_t>(sr.top + yy) * src->stride + sr.left, sw,
                  px.begin() + static_cast<std::ptrdiff_t>(yy) * sw);
    // The source position relative to that part; mirroring stays in the signs.
    b.src = {clamp_i32(s.x - sr.left), clamp_i32(s.y - sr.top), clamp_i32(s.w), clamp_i32(s.h)};
    b.px = px.data();
    b.stride = sw;
    b.w = sw;
    b.h = sh;
    b.mono = src->mono;
    b.srcBk = src->bk;
  }
  record_blt(*rec, b);
}

bool source_view(HDC hsrc, SourceView& sv, std::shared_ptr<DC>& sdc) {
  // Handed back to the caller, who needs the source DC for its transform and origin and holds it
  // while the view borrows the bitmap's pixels.
  sdc = dc_of(hsrc);
  if (!sdc || !sdc->raster() || !sdc->bitmap) return false;
  sv.px = sdc->bitmap->px;
  sv.stride = sdc->bitmap->stride;
  sv.w = sdc->bitmap->width;
  sv.h = sdc->bitmap->height;
  sv.mono = sdc->bitmap->mono;
  // Resolved against the source DC, not the destination, because the source's background decides
  // what turns white in a monochrome copy.
  sv.bk = resolve_color(*sdc, sdc->st.bkColor);
  return true;
}

// The common path of every blit with a source DC.
bool blit_from(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, HDC hsrc, std::int32_t xs,
               std::int32_t ys, std::int32_t ws, std::int32_t hs, const BlitOp& op, std::uint32_t recordType,
               std::uint32_t recordWord, const char* name) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->logging) log_call(*dc, "%s %d %d %d %d from %d %d %d %d", name, x, y, w, h, xs, ys, ws, hs);
  SourceView sv;
  std::shared_ptr<DC> sdc;
  // A raster operation that ignores the source also works with a null or unusable source handle;
  // sdc then stays null, which is why each later use of it is guarded.
  const bool needSource = op.op != Op::Rop || uses_source(op.code);
  if (needSource && !source_view(hsrc, sv, sdc)) {
    set_error(ERROR_INVALID_HANDLE);
    return false;
  }
  // Only the drawing paths use the changed copy; a recorder gets the caller's own recordWord.
  BlitOp keyed = op;
  if (dc->st.bkMode == NEWTRANSPARENT && op.op == Op::Rop && op.code == 0xCC) {
    // A copy leaves out the background colour (the device's own transparency).
    keyed.op = Op::Transparent;
    keyed.transparent = to_pixel(dc->st.bkColor & 0xFFFFFF);
  }
  const Span d = device_span(*dc, x, y, w, h);
  Span s{0, 0, 0, 0};
  if (needSource) {
    // The source span is moved to bitmap coordinates here, while d stays relative to its DC
    // because blit_raster adds that origin itself. Adding it in both places would shift the blit
    // twice.
    s = device_span(*sdc, xs, ys, ws, hs);
    s.x += sdc->origin.x;
    s.y += sdc->origin.y;
  }
  // An empty destination counts as success, but only after the source has been checked. It also
  // keeps d.w and d.h from being zero where the column and row mappings divide by them.
  if (d.w == 0 || d.h == 0) return true;
  // Held until the function returns, so it covers both recording and drawing from the source.
  SurfaceUse srcUse(needSource ? sdc->bitmap : nullptr, false);
  // Asked before the kind of DC: while a recorder is attached the blit is recorded and not drawn
  // here.
  if (recorder(*dc)) {
    record_blit(*dc, recordType, x, y, w, h, needSource ? &sv : nullptr, s, recordWord, d);
    return true;
  }
  if (dc->kind == DcKind::Vector) {
    blit_vector(*dc, d, needSource ? &sv : nullptr, s, keyed);
  } else if (dc->raster()) {
    blit_raster(*dc, d, needSource ? &sv : nullptr, s, keyed);
  }
  return true;
}

}  // namespace

// Draws decoded DIB pixels (top row first) through the blit machinery.
bool blit_pixels(DC& dc, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, const std::uint32_t* px,
                 std::int32_t pw, std::int32_t ph, const std::vector<std::uint8_t>* defined, double sx, double sy,
                 double sw, double sh, std::uint32_t rop) {
  // px holds pw * ph packed pixels, and the source rectangle is given in them as doubles, so it
  // may be mirrored or reach past the edges.
  const Span d = device_span(dc, x, y, w, h);
  std::vector<std::uint32_t> masked;
  SourceView sv;
  sv.px = px;
  sv.stride = pw;
  sv.w = pw;
  sv.h = ph;
  BlitOp op;
  // The ternary code is bits 16 to 23 of the operation: SRCCOPY, 0x00CC0020, gives 0xCC.
  op.code = static_cast<std::uint8_t>(rop >> 16);
  const Span s{sx, sy, sw, sh};
  if (defined) {
    // Pixels the data leaves out (RLE skips) keep the destination.
    op.op = Op::Transparent;
    masked.assign(px, px + static_cast<std::size_t>(pw) * ph);
    op.transparent = 0x01000000;  // never a pixel value
    // defined must have an entry for every pixel, in the same row order as px.
    for (std::size_t i = 0; i < masked.size(); ++i) {
      if (!(*defined)[i]) masked[i] = 0x01000000;
    }
    sv.px = masked.data();
    // blit_raster's transparent test looks at the low 24 bits, in which the marker is plain black,
    // so this loop compares whole words itself.
    if (dc.raster()) {
      // Compare raw words including the marker byte.
      Rect box = span_rect(d);
      box.left += dc.origin.x;
      box.right += dc.origin.x;
      box.top += dc.origin.y;
      box.bottom += dc.origin.y;
      const RectSet area = dc.drawable().intersect(box);
      SurfaceUse use(dc.bitmap, true);
      const Raster r = raster_of(*dc.bitmap);
      for (const Rect& q : area.rects()) {
        for (std::int32_t yy = q.top; yy < q.bottom; ++yy) {
          // The same mapping by pixel centres that blit_raster uses, so data with and without gaps
          // lands on the same pixels.
          const auto syy = static_cast<std::int32_t>(std::floor(sy + (yy + 0.5 - dc.origin.y - d.y) / d.h * sh));
          for (std::int32_t xx = q.left; xx < q.right; ++xx) {
            const auto sxx = static_cast<std::int32_t>(std::floor(sx + (xx + 0.5 - dc.origin.x - d.x) / d.w * sw));
            if (sxx < 0 || syy < 0 || sxx >= pw || syy >= ph) continue;
            const std::uint32_t v = masked[static_cast<std::size_t>(syy) * pw + sxx];
            if (v == 0x01000000) continue;
            std::uint32_t& D = r.px[static_cast<std::ptrdiff_t>(yy) * r.stride + xx];
            const std::uint32_t res = rop3_apply(op.code, 0, v, D);
            // The raster operation runs on full words, and only its result is reduced to a
            // monochrome value.
            D = r.mono ? mono_of(res) : res;
          }
        }
      }
      return true;
    }
  }
  if (dc.kind == DcKind::Vector) {
    blit_vector(dc, d, &sv, s, op);
  } else if (dc.raster()) {
    blit_raster(dc, d, &sv, s, op);
  }
  return true;
}

}  // namespace detail

using namespace detail;

bool pat_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, std::uint32_t rop) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  const auto code = static_cast<std::uint8_t>(rop >> 16);
  // There is no source DC here, so a code that depends on one, such as SRCCOPY, is refused before
  // anything is logged or drawn.
  if (uses_source(code)) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (dc->logging) log_call(*dc, "PatBlt %d %d %d %d %06X", x, y, width, height, rop);
  const Span d = device_span(*dc, x, y, width, height);
  if (Recorder* rec = recorder(*dc)) {
    BltRecord b{};
    // The record type bit_blt uses; b.px stays null, which tells it apart as a blit without a
    // source.
    b.type = 76;
    b.dest = {x, y, width, height};
    b.rop = rop;
    b.bounds = span_rect(d);
    record_blt(*rec, b);
    return true;
  }
  if (dc->kind == DcKind::Vector) {
    // The codes drawn here do not read the destination: 0xF0 is the brush itself, 0x00 black and
    // 0xFF white, so each becomes an ordinary fill.
    if (code == 0xF0 && dc->st.brush) {
      fill_device_area(*dc, RectSet(span_rect(d)), *dc->st.brush, R2_COPYPEN);
    } else if (code == 0x00 || code == 0xFF) {
      Brush b;
      b.color = code ? 0xFFFFFF : 0;
      fill_device_area(*dc, RectSet(span_rect(d)), b, R2_COPYPEN);
    }
    return true;
  }
  BlitOp op;
  op.code = code;
  // With a null source the source span is not read, so zeros will do.
  blit_raster(*dc, d, nullptr, Span{0, 0, 0, 0}, op);
  return true;
}

bool bit_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
             std::int32_t xSrc, std::int32_t ySrc, std::uint32_t rop) {
  BlitOp op;
  // The size is passed twice, once for each DC, and each DC maps it with its own transform. Two
  // DCs of different scale therefore stretch, even in a plain bit_blt.
  op.code = static_cast<std::uint8_t>(rop >> 16);
  return blit_from(hdc, x, y, width, height, src, xSrc, ySrc, width, height, op, 76 /* EMR_BITBLT */, rop, "BitBlt");
}

bool lend_pixels(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, PixelRun fn,
                 void* context) {
  // False means that nothing was lent and the caller has to draw with an ordinary blit; true means
  // that fn has seen every visible pixel.
  auto dc = dc_of(hdc);
  // A logging or recording DC has to see the drawing calls themselves, and writing straight to the
  // pixels would go past both.
  if (!dc || !fn || dc->logging || !dc->raster() || recorder(*dc) || !dc->bitmap || dc->bitmap->mono) return false;
  // A DIB section kept in another form is converted after each blit: lent
  // pixels would be converted once, after all the caller's passes.
  if (dc->bitmap->dib && !dc->bitmap->direct) return false;
  if (width <= 0 || height <= 0) return false;
  const Span d = device_span(*dc, x, y, width, height);
  // One device pixel a unit at a whole-pixel place: the blit's pixels are
  // the surface's at a fixed offset, as blit_raster places them.
  const auto whole = [](double v) { return std::abs(v) < 16777216.0 && v == std::floor(v); };
  // Refuses scaling, fractional places and mirroring, the last because d.w is then -width.
  if (d.w != width || d.h != height || !whole(d.x) || !whole(d.y)) return false;
  Rect box = span_rect(d);
  box.left += dc->origin.x;
  box.right += dc->origin.x;
  box.top += dc->origin.y;
  box.bottom += dc->origin.y;
  const RectSet area = dc->drawable().intersect(box);
  // Nothing is visible, so there is nothing left to draw: success without a call to fn.
  if (area.empty()) return true;
  SurfaceUse use(dc->bitmap, true);
  const Raster r = raster_of(*dc->bitmap);
  for (const Rect& q : area.rects()) {
    for (std::int32_t row = q.top; row < q.bottom; ++row) {
      // fn gets the place of the run within the rectangle and its length: with the box at 10 and a
      // clip rectangle from 14 to 20 it is told column 4 and 6 pixels. A row cut by the clip
      // arrives in several calls, so fn must not count on whole rows.
      fn(context, r.px + static_cast<std::ptrdiff_t>(row) * r.stride + q.left, q.left - box.left, row - box.top,
         q.right - q.left);
    }
  }
  return true;
}

bool stretch_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                 std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight, std::uint32_t rop) {
  BlitOp op;
  // Negative sizes mirror, since device_span keeps their sign. The pixels are picked by nearest
  // centre and no stretch mode is read on this path.
  op.code = static_cast<std::uint8_t>(rop >> 16);
  return blit_from(hdc, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, op, 77 /* EMR_STRETCHBLT */, rop,
                   "StretchBlt");
}

bool transparent_blt(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                     std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                     std::uint32_t transparent) {
  // Unlike stretch_blt, this call does not mirror through its sizes.
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  BlitOp op;
  op.op = Op::Transparent;
  // Drawing compares pixel values, so the colour is converted here, while the record below keeps
  // the caller's value.
  op.transparent = to_pixel(transparent & 0xFFFFFF);
  return blit_from(hdc, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, op, 116 /* EMR_TRANSPARENTBLT */,
                   transparent, "TransparentBlt");
}

bool alpha_blend(HDC hdc, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, HDC src,
                 std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                 BlendFunction blend) {
  if (width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0 || blend.BlendOp != AC_SRC_OVER) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto sdc = dc_of(src);
  if (!sdc || !sdc->raster() || !sdc->bitmap) return false;
  // The other blits skip pixels outside the source, but this one refuses them: reading 4 columns
  // from column 30 of a bitmap 32 wide ends at 34 and fails. The DC's origin is added, as the
  // limits are those of the bitmap.
  const Rect sr = device_rect(*sdc, xSrc, ySrc, xSrc + srcWidth, ySrc + srcHeight);
  if (sr.left + sdc->origin.x < 0 || sr.top + sdc->origin.y < 0 || sr.right + sdc->origin.x > sdc->bitmap->width ||
      sr.bottom + sdc->origin.y > sdc->bitmap->height) {
    set_error(ERROR_INVALID_PARAMETER);
    return false;
  }
  BlitOp op;
  op.op = Op::Alpha;
  op.blend = blend;
  // The four fields packed from the lowest byte up: an operation of 0, flags of 0, a constant
  // alpha of 128 and a format of 1 make 0x01800000.
  const std::uint32_t word = static_cast<std::uint32_t>(blend.BlendOp) | (static_cast<std::uint32_t>(blend.BlendFlags) << 8) |
                             (static_cast<std::uint32_t>(blend.SourceConstantAlpha) << 16) |
                             (static_cast<std::uint32_t>(blend.AlphaFormat) << 24);
  return blit_from(hdc, x, y, width, height, src, xSrc, ySrc, srcWidth, srcHeight, op, 114 /* EMR_ALPHABLEND */, word,
                   "AlphaBlend");
}

namespace {

int dib_to_device(HDC hdc, std::int32_t xDest, std::int32_t yDest, std::int32_t destWidth, std::int32_t destHeight,
                  std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                  std::uint32_t startScan, std::uint32_t lines, const void* bits, const BitmapInfo* info,
                  std::uint32_t usage, std::uint32_t rop, bool stretch) {
  // Checks the format, then either records the DIB in a normal form or decodes it to 32-bit pixels
  // and draws it through blit_pixels. It returns 0 on failure, otherwise the DIB's height when
  // stretching and the number of lines when not.
  auto dc = dc_of(hdc);
  DibFormat f;
  if (!dc || !bits || !dib_format(info, usage, dc.get(), f)) {
    set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (dc->logging) log_call(*dc, "%s %d %d %d %d", stretch ? "StretchDIBits" : "SetDIBitsToDevice", xDest, yDest,
                            destWidth, destHeight);
  const bool rle = f.compression == BI_RLE4 || f.compression == BI_RLE8;
  // Run-length data has no fixed row size, so its length comes from the header. Otherwise it is
  // rows times row size, multiplied as size_t so that a large DIB does not overflow 32 bits.
  const std::size_t size = rle ? f.sizeImage : static_cast<std::size_t>(f.rowBytes) * lines;
  if (Recorder* rec = recorder(*dc)) {
    std::size_t tableBytes = f.bpp <= 8 ? f.table.size() * 4 : 0;
    // After a 40-byte header the three colour masks follow as separate 4-byte values.
    if (f.compression == BI_BITFIELDS && info->bmiHeader.biSize == 40) tableBytes = 12;
    // The table is stored in RGB form: a copy of the header with the resolved table.
    std::vector<std::uint8_t> head(40 + tableBytes);
    BitmapInfoHeader h = f.header;
    // The parsed values replace what the caller's header said, so that header and table agree in
    // the record.
    h.biCompression = f.compression;
    std::memcpy(head.data(), &h, 40);
    if (f.bpp <= 8) {
      std::memcpy(head.data() + 40, f.table.data(), f.table.size() * 4);
    } else if (tableBytes == 12) {
      std::memcpy(head.data() + 40, f.masks, 12);
    }
    // Scans other than the whole DIB are recorded as a DIB of those scans.
    std::vector<std::uint8_t> part;
    const std::uint8_t* data = static_cast<const std::uint8_t*>(bits);
    std::size_t dataSize = size;
    if (!rle && (startScan != 0 || lines != static_cast<std::uint32_t>(f.height))) {
      // The rows not given are zero, and the given ones go to their place by startScan, so the
      // source rectangle still refers to the whole DIB.
      part.assign(static_cast<std::size_t>(f.rowBytes) * f.height, 0);
      const std::size_t first = f.topDown ? startScan : startScan;
      // Never more rows than fit: height 10, startScan 8 and 5 lines copy 2 rows.
      const std::size_t n = std::min<std::size_t>(lines, static_cast<std::size_t>(f.height) - std::min<std::size_t>(first, f.height));
      std::memcpy(part.data() + first * f.rowBytes, data, n * f.rowBytes);
      data = part.data();
      dataSize = part.size();
    }
    const Span d = device_span(*dc, xDest, yDest, destWidth, destHeight);
    // Recorded as DIB_RGB_COLORS whatever usage was passed, because the table written above is
    // already resolved. Both rectangles carry width and height in their last two members.
    record_stretch_dib(*rec, Rect{xDest, yDest, destWidth, destHeight}, Rect{xSrc, ySrc, srcWidth, srcHeight},
                       head.data(), head.size(), data, dataSize, DIB_RGB_COLORS, rop, span_rect(d));
    return stretch ? f.height : static_cast<int>(lines);
  }
  // Room for the whole DIB even when only some lines are given; defined tells which pixels the
  // data really set.
  std::vector<std::uint32_t> px(static_cast<std::size_t>(f.width) * f.height, 0);
  std::vector<std::uint8_t> defined;
  if (!dib_decode(f, static_cast<const std::uint8_t*>(bits), size, startScan, lines, px.data(), f.width, &defined)) {
    return 0;
  }
  // Source rows count from the bottom in a bottom-up DIB.
  const double top = f.topDown ? ySrc : f.height - static_cast<double>(ySrc) - srcHeight;
  bool all = true;
  for (std::uint8_t v : defined) {
    if (!v) {
      all = false;
      break;
    }
  }
  // A complete image passes no mask, which saves the masked copy and lets blit_raster use its run
  // paths.
  blit_pixels(*dc, xDest, yDest, destWidth, destHeight, px.data(), f.width, f.height, all ? nullptr : &defined, xSrc,
              top, srcWidth, srcHeight, rop);
  return stretch ? f.height : static_cast<int>(lines);
}

}  // namespace

int set_dib_bits_to_device(HDC hdc, std::int32_t xDest, std::int32_t yDest, std::uint32_t width, std::uint32_t height,
                           std::int32_t xSrc, std::int32_t ySrc, std::uint32_t startScan, std::uint32_t lines,
                           const void* bits, const BitmapInfo* info, std::uint32_t usage) {
  auto dc = dc_of(hdc);
  if (!dc) return 0;
  // One device pixel per DIB pixel whatever the mapping.
  double x0, y0;
  // Must come before the mapping is reset: the target point is in the caller's units and is then
  // passed on in device units.
  dc->transform().map(xDest, yDest, x0, y0);
  const Matrix saveBase = dc->st.base;
  // The whole state is saved, because dib_to_device looks the DC up by the same handle and so sees
  // the temporary identity mapping set below.
  const DcState keep = dc->st;
  dc->st.mapMode = MM_TEXT;
  dc->st.winOrg = {0, 0};
  dc->st.vpOrg = {0, 0};
  dc->st.winExt = {1, 1};
  dc->st.vpExt = {1, 1};
  dc->st.world = XForm{1, 0, 0, 1, 0, 0};
  dc->st.base = Matrix();
  // The sizes come in unsigned; the cap of 1048576 keeps a huge value from turning negative in the
  // cast.
  const auto w = static_cast<std::int32_t>(std::min<std::uint32_t>(width, 1 << 20));
  const auto h = static_cast<std::int32_t>(std::min<std::uint32_t>(height, 1 << 20));
  const int n = dib_to_device(hdc, static_cast<std::int32_t>(std::lround(x0)), static_cast<std::int32_t>(std::lround(y0)),
                              w, h, xSrc, ySrc, w, h, startScan, lines, bits, info, usage, SRCCOPY, false);
  // Put back on failure too, as n is returned only afterwards.
  dc->st = keep;
  dc->st.base = saveBase;
  return n;
}

int stretch_dib_bits(HDC hdc, std::int32_t xDest, std::int32_t yDest, std::int32_t destWidth, std::int32_t destHeight,
                     std::int32_t xSrc, std::int32_t ySrc, std::int32_t srcWidth, std::int32_t srcHeight,
                     const void* bits, const BitmapInfo* info, std::uint32_t usage, std::uint32_t rop) {
  // The header is read right below, before dib_to_device gets to make its own checks.
  if (!info) return 0;
  // A 12-byte core header has 16-bit fields: the size takes the first two words, the width the
  // third and the height the fourth.
  const std::int32_t rows = info->bmiHeader.biSize == 12
                                ? static_cast<std::int16_t>(reinterpret_cast<const std::uint16_t*>(info)[3])
                                : info->bmiHeader.biHeight;
  // A negative height marks a top-down DIB; the number of lines is its absolute value, and all of
  // them are given from scan 0.
  return dib_to_device(hdc, xDest, yDest, destWidth, destHeight, xSrc, ySrc, srcWidth, srcHeight, 0,
                       static_cast<std::uint32_t>(rows < 0 ? -rows : rows), bits, info, usage, rop, true);
}

bool scroll_dc(HDC hdc, std::int32_t dx, std::int32_t dy, const Rect* scroll, const Rect* clip, HRGN update,
               Rect* updateRect) {
  // Works out which area moves and which is left uncovered, then moves the pixels, and last
  // reports the uncovered part as a region and a rectangle.
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->logging) log_call(*dc, "ScrollDC %d %d", dx, dy);
  const Matrix m = dc->transform();
  // dx and dy are distances, not points, so only the scale is applied and not the transform's
  // offset.
  const std::int32_t ddx = clamp_i32(std::round(dx * m.a));
  const std::int32_t ddy = clamp_i32(std::round(dy * m.d));
  // Everything in device units, relative to the DC.
  RectSet visibleArea;
  if (dc->raster() && dc->bitmap) {
    visibleArea = dc->drawable();
    // drawable() is in surface coordinates, while the scroll and clip rectangles come relative to
    // the DC; this brings them together.
    visibleArea.offset(-dc->origin.x, -dc->origin.y);
  } else {
    visibleArea = device_area(*dc);
  }
  // Without a scroll rectangle everything visible scrolls, and without a clip rectangle the scroll
  // area itself is the clip, so no pixels move out of it.
  const RectSet scrollArea =
      scroll ? RectSet(device_rect(*dc, scroll->left, scroll->top, scroll->right, scroll->bottom)) : visibleArea;
  const RectSet clipArea =
      (clip ? RectSet(device_rect(*dc, clip->left, clip->top, clip->right, clip->bottom)) : scrollArea).intersect(visibleArea);
  RectSet src = scrollArea.intersect(visibleArea);
  RectSet moved = src;
  moved.offset(ddx, ddy);
  // Scrolling 0 to 100 by 10 gives 10 to 110, clipped to 10 to 100; what remains of the clip, 0 to
  // 10, is uncovered.
  moved = moved.intersect(clipArea);
  // Other DCs move no pixels, but the uncovered area is still worked out for them.
  if (dc->raster() && dc->bitmap && !moved.empty()) {
    SurfaceUse use(dc->bitmap, true);
    const Raster r = raster_of(*dc->bitmap);
    RectSet dest = moved;
    dest.offset(dc->origin.x, dc->origin.y);
    // Each destination pixel takes the pixel ddx, ddy before it as it was
    // before the scroll, where that lies on the surface: the pixels the
    // destination reads are copied first (the box of its sources), then
    // copied across run by run.
    using I = std::int64_t;
    const Rect b = dest.bounds();
    // Computed in 64 bits, because a clamped scroll distance can lie near the 32-bit limits and
    // the subtraction would overflow.
    const I sl = std::max<I>(I{b.left} - ddx, 0), st = std::max<I>(I{b.top} - ddy, 0);
    const I sr = std::min<I>(I{b.right} - ddx, r.w), sb = std::min<I>(I{b.bottom} - ddy, r.h);
    if (sl < sr && st < sb) {
      const I sw = sr - sl;
      std::vector<std::uint32_t> copy(static_cast<std::size_t>(sw * (sb - st)));
      for (I y = st; y < sb; ++y)
        std::copy_n(r.px + y * r.stride + sl, sw, copy.begin() + (y - st) * sw);
      for (const Rect& q : dest.rects()) {
        // Keeps both ends of the run on the surface: for a surface 100 wide, ddx = 10 limits it to
        // 10 to 100 and ddx = -10 to 0 to 90.
        const I x0 = std::max<I>({q.left, 0, ddx}), x1 = std::min<I>({q.right, r.w, I{r.w} + ddx});
        if (x0 >= x1) continue;
        for (I y = std::max<I>(q.top, 0); y < std::min<I>(q.bottom, r.h); ++y) {
          const I sy = y - ddy;
          // Rows whose source lies off the surface keep their pixels.
          if (sy < st || sy >= sb) continue;
          // The copy starts at source column sl and row st, so both are subtracted. x0 - ddx is
          // never less than sl, because sl was taken from the bounds of all these rectangles.
          std::copy_n(copy.begin() + (sy - st) * sw + (x0 - ddx - sl), x1 - x0, r.px + y * r.stride + x0);
        }
      }
    }
  }
  const RectSet uncovered = clipArea.subtract(moved);
  if (update) {
    // The region's old contents are replaced, not added to, and its coordinates are in device
    // units relative to the DC.
    if (auto rg = get<Region>(update, OBJ_REGION)) rg->set = uncovered;
  }
  if (updateRect) {
    const Rect b = uncovered.bounds();
    Matrix inv;
    // Unlike the region, the rectangle goes back to the caller's units; if the transform cannot be
    // inverted it stays in device units.
    if (m.invert(inv)) {
      double x0, y0, x1, y1;
      inv.map(b.left, b.top, x0, y0);
      // An axis that runs upwards swaps the corners, so the edges are put in order again below.
      inv.map(b.right, b.bottom, x1, y1);
      *updateRect = {static_cast<std::int32_t>(std::lround(std::min(x0, x1))),
                     static_cast<std::int32_t>(std::lround(std::min(y0, y1))),
                     static_cast<std::int32_t>(std::lround(std::max(x0, x1))),
                     static_cast<std::int32_t>(std::lround(std::max(y0, y1)))};
    } else {
      *updateRect = b;
    }
  }
  return true;
}

}  // namespace kvp::gdi
