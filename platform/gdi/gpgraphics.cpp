// Graphics, brushes, paths and image attributes of the second drawing
// interface. A fill makes a coverage mask of the shape with cairo (no
// antialiasing), colours each covered pixel by sampling the brush at the
// pixel's centre in page coordinates, and blends the premultiplied result
// onto the DC with alpha_blend, so the DC's clipping and mapping apply.
#include "platform/gdi/gpgraphics.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/text.h"

namespace kvp::gdiplus {

namespace {

// Row-vector affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Affine {
  // The defaults are the identity, so a fresh Affine leaves points where they are. The shift sits
  // in e and f.
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  // x and y come by value, so the outputs may be the very variables the inputs were read from.
  void map(double x, double y, double& ox, double& oy) const {
    ox = a * x + c * y + e;
    oy = b * x + d * y + f;
  }
  // First this, then next.
  Affine then(const Affine& n) const {
    // The order matters. A shift of 10 followed by a scale of 2 gives e = 10 * 2 + 0 = 20, while
    // the scale followed by the shift gives e = 10.
    Affine r;
    r.a = a * n.a + b * n.c;
    r.b = a * n.b + b * n.d;
    r.c = c * n.a + d * n.c;
    r.d = c * n.b + d * n.d;
    r.e = e * n.a + f * n.c + n.e;
    r.f = e * n.b + f * n.d + n.f;
    return r;
  }
  // Answers false, with out untouched, when the map flattens the plane or holds values that are
  // not finite. out must be another object than this one, since its fields are written while a to
  // f are still being read. Scales 2 and 4 with a shift of 10 in x have det 8, so out.a = 0.5,
  // out.d = 0.25 and out.e = -5: x = 10 goes to 30, and 0.5 * 30 - 5 comes back to 10.
  bool invert(Affine& out) const {
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12 || !std::isfinite(det)) return false;
    out.a = d / det;
    out.b = -b / det;
    out.c = -c / det;
    out.d = a / det;
    out.e = -(e * out.a + f * out.c);
    out.f = -(e * out.b + f * out.d);
    return true;
  }
};

using Figures = std::vector<std::vector<PointF>>;

// A piecewise linear curve from a position to a mixing factor. Both vectors must have the same
// length, and the positions must run from 0 to 1 without falling; set_blend checks this before it
// stores a table. The default two points give t back unchanged.
struct BlendTable {
  std::vector<float> factors{0.0f, 1.0f};
  std::vector<float> positions{0.0f, 1.0f};
  double at(double t) const {
    if (t <= positions.front()) return factors.front();
    for (std::size_t i = 1; i < positions.size(); ++i) {
      // With positions 0, 0.5, 1 and factors 0, 1, 0, t = 0.75 falls in the second span with k =
      // 0.5 and gives 0.5. Where two positions are equal the earlier one answers for t on the spot
      // and the later one starts the next span, so the factor jumps there.
      if (t <= positions[i]) {
        const double span = positions[i] - positions[i - 1];
        const double k = span > 0 ? (t - positions[i - 1]) / span : 1.0;
        return factors[i - 1] + (factors[i] - factors[i - 1]) * k;
      }
    }
    // Reached for t past the last position, which then holds the last factor.
    return factors.back();
  }
};

// Shift 0 is blue, 8 green, 16 red and 24 alpha.
std::uint32_t channel(ARGB c, int shift) { return (c >> shift) & 0xFF; }
// x / 255 for x up to 255 * 255, by a multiplication: the compiler left a
// division in the loops over every pixel of a fill.
constexpr std::uint32_t div255(std::uint32_t x) { return (x * 0x8081u) >> 23; }

// Mixes the four channels separately, alpha like the colours, with no premultiplying. k is clamped
// because a blend table may hold any finite factor, also below 0 or above 1.
ARGB lerp(ARGB from, ARGB to, double k) {
  k = std::clamp(k, 0.0, 1.0);
  ARGB out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // The channels are unsigned, so the difference is taken in double; from 200 to 100 it would
    // otherwise wrap to a huge number. Halfway from 0 to 255 is 127.5, which rounds to 128.
    const double v = channel(from, shift) + (static_cast<double>(channel(to, shift)) - channel(from, shift)) * k;
    out |= static_cast<ARGB>(std::lround(std::clamp(v, 0.0, 255.0))) << shift;
  }
  return out;
}

}  // namespace

// px holds width * height pixels, rows packed without padding. Whatever changes one of the three
// has to keep the others in step, as the index arithmetic here and in the fills relies on it.
struct GpImage {
  std::int32_t width = 0, height = 0;
  std::vector<ARGB> px;  // top row first, not premultiplied
  // Coordinates outside the image give the nearest edge pixel, so a sampler that lands just past
  // the border still gets a colour. The image must have at least one pixel, since clamp needs its
  // upper bound not to be below its lower one.
  ARGB at(std::int32_t x, std::int32_t y) const {
    x = std::clamp(x, 0, width - 1);
    y = std::clamp(y, 0, height - 1);
    return px[static_cast<std::size_t>(y) * width + x];
  }
};

// The target is either the DC or the image; fill_figures takes the image when it is set. Neither
// is owned: delete_graphics frees just this struct, so the DC or image has to outlive it.
struct GpGraphics {
  HDC hdc = nullptr;
  GpImage* image = nullptr;  // drawing into an image instead
  Unit unit = UnitDisplay;
  Affine world;
};

// Colour changes applied to each source pixel as it is read, for a texture when the brush is made
// and for a drawn image during the fill. Any of the three stages may be absent.
struct GpImageAttributes {
  bool hasMatrix = false;
  ColorMatrix matrix{};
  bool hasKey = false;
  ARGB low = 0, high = 0;
  std::vector<std::pair<ARGB, ARGB>> remap;  // exact old value -> new value

  // The order is remap, key, matrix, and each stage sees the result of the one before. A remapped
  // colour can therefore fall inside the key range and vanish, and a keyed pixel never reaches the
  // matrix.
  ARGB apply(ARGB p) const {
    for (const auto& [from, to] : remap) {
      if (p == from) {
        p = to;
        // The first match ends the search, so replacements do not chain: with A to B and B to C in
        // the table, A becomes B.
        break;
      }
    }
    if (hasKey) {
      bool inside = true;
      // The loop stops before the alpha byte, so the key looks at blue, green and red alone, with
      // both bounds included. For low 0xF0F0F0 and high 0xFFFFFF, 0xF5F5F5 turns into 0, but
      // 0xF5F5EF stays because its blue is below the range.
      for (int shift = 0; shift < 24; shift += 8) {
        inside = inside && channel(p, shift) >= channel(low, shift) && channel(p, shift) <= channel(high, shift);
      }
      if (inside) return 0;
    }
    if (!hasMatrix) return p;
    // A row vector of red, green, blue, alpha and a constant 1, so the matrix's last row is an
    // amount added to each channel. A red of 51 is 0.2; with m[0][0] = 1, m[4][0] = 0.4 and the
    // rest of that column 0 it becomes 0.6, which is 153.
    const double in[5] = {channel(p, 16) / 255.0, channel(p, 8) / 255.0, channel(p, 0) / 255.0, channel(p, 24) / 255.0,
                          1.0};
    double out[4];
    for (int j = 0; j < 4; ++j) {
      double v = 0;
      for (int i = 0; i < 5; ++i) v += in[i] * matrix.m[i][j];
      // The clamp keeps each result within one byte; a larger value would spill into the
      // neighbouring channel when the bytes are shifted together.
      out[j] = std::clamp(v, 0.0, 1.0);
    }
    auto byte = [](double v) { return static_cast<ARGB>(std::lround(v * 255.0)); };
    return (byte(out[3]) << 24) | (byte(out[0]) << 16) | (byte(out[1]) << 8) | byte(out[2]);
  }
};

// Each figure is a list of corner points with an implied edge from the last back to the first.
// Curves and ellipses are turned into points as they are added, so a fill has only straight edges
// to handle.
struct GpPath {
  Figures figures;
};

// One struct serves all kinds of brush, and kind decides which fields sample reads. A default
// brush is a solid one, which create_solid_fill relies on when it sets nothing but the colour.
struct GpBrush {
  enum class Kind { Solid, Linear, PathGradient, Texture } kind = Kind::Solid;
  ARGB color1 = 0, color2 = 0;
  WrapMode wrap = WrapModeTile;
  BlendTable blend;
  bool hasBlend = false;
  // Linear: t = ta x + tb y + tc.
  double ta = 0, tb = 0, tc = 0;
  // Path gradient: color1 surround, color2 centre.
  std::vector<PointF> boundary;
  // The boundary's points by their angle about the centre, for finding the
  // edge a ray from the centre leaves by without trying every edge.
  std::vector<std::pair<double, PointF>> polar;
  // The centre is worked out once when the brush is made. The angles in polar are taken about it,
  // so a change of centre would need polar rebuilt and sorted again.
  double cx = 0, cy = 0;
  // Texture: the source pixels (through the attributes) and its scale.
  GpImage tile;
  // Page units per tile pixel: with sx = 2 each tile pixel is two units wide. sample divides by
  // both, so neither may become zero.
  double sx = 1, sy = 1;

  // The colour at a point in page coordinates, not premultiplied. 0 means that the brush leaves
  // the point bare, as beyond a path gradient's edge or outside a clamped texture.
  ARGB sample(double x, double y) const;
};

namespace {

// Brings t into 0 to 1. Tiling keeps the fraction, so 1.25 gives 0.25 and -0.25 gives 0.75. Every
// other mode runs forth and back with period 2: 1.25 gives 0.75, and -0.25 becomes 1.75 and then
// 0.25. Clamping has no branch here, which is why linear and set_line_wrap_mode refuse it.
double wrap_linear(double t, WrapMode wrap) {
  if (wrap == WrapModeTile) return t - std::floor(t);
  double u = std::fmod(t, 2.0);
  if (u < 0) u += 2.0;
  return u > 1.0 ? 2.0 - u : u;
}

// Distance factor s at which the ray centre + s (p - centre) leaves the
// boundary: the farthest crossing (0 when none).
double boundary_crossing(const std::vector<PointF>& poly, double cx, double cy, double px, double py) {
  const double rx = px - cx, ry = py - cy;
  double best = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const PointF& a = poly[i];
    // The index wraps so that the closing edge from the last point to the first is tried too.
    const PointF& b = poly[(i + 1) % poly.size()];
    const double ex = b.x - a.x, ey = b.y - a.y;
    const double den = rx * ey - ry * ex;
    // A cross product near zero means the edge runs along the ray; there is no single crossing,
    // and the divisions below would blow up.
    if (std::fabs(den) < 1e-12) continue;
    const double qx = a.x - cx, qy = a.y - cy;
    // With the centre at (0, 0), p at (2, 0) and an edge from (4, -1) to (4, 1), den is 4, s = 8 /
    // 4 = 2 and u = 2 / 4 = 0.5. The ray meets the middle of the edge at twice p's distance.
    const double s = (qx * ey - qy * ex) / den;  // along the ray
    const double u = (qx * ry - qy * rx) / den;  // along the edge
    // s > 0 drops crossings behind the centre, and u drops those beyond the edge's ends. Taking
    // the largest s matters for a boundary with dents, which a ray can cross several times.
    if (s > 0 && u >= 0 && u <= 1) best = std::max(best, s);
  }
  return best;
}

// The same through the angle table: the edge between the two boundary
// points on either side of the ray's angle (exact for figures every ray from
// the centre leaves once, such as ellipses and curves through a rectangle's
// corners); the whole boundary when that edge does not answer.
double polar_crossing(const std::vector<std::pair<double, PointF>>& polar, double cx, double cy, double px, double py,
                      const std::vector<PointF>& poly) {
  if (polar.size() >= 3) {
    const double a = std::atan2(py - cy, px - cx);
    // polar must be sorted by angle for this search. It finds the first point past the ray's
    // angle; b is that point and f the one before it. Beyond either end the two wrap round: with
    // angles -2, 0 and 2, a ray at 3 gets f at 2 and b at -2, the edge across the jump of atan2.
    auto it = std::upper_bound(polar.begin(), polar.end(), a,
                               [](double v, const std::pair<double, PointF>& e) { return v < e.first; });
    const PointF& b = it == polar.end() ? polar.front().second : it->second;
    const PointF& f = it == polar.begin() ? polar.back().second : std::prev(it)->second;
    const double rx = px - cx, ry = py - cy, ex = b.x - f.x, ey = b.y - f.y;
    const double den = rx * ey - ry * ex;
    if (std::fabs(den) > 1e-12) {
      const double qx = f.x - cx, qy = f.y - cy;
      const double s = (qx * ey - qy * ex) / den;
      const double u = (qx * ry - qy * rx) / den;
      // The small slack on u keeps a ray that passes through a shared corner from missing both
      // edges by rounding.
      if (s > 0 && u >= -1e-9 && u <= 1 + 1e-9) return s;
    }
  }
  return boundary_crossing(poly, cx, cy, px, py);
}

}  // namespace

ARGB GpBrush::sample(double x, double y) const {
  switch (kind) {
    case Kind::Solid:
      return color1;
    case Kind::Linear: {
      // t is 0 on the line where color1 starts and 1 where color2 is reached. It is wrapped before
      // the blend table is asked, so the table repeats or mirrors with the gradient.
      const double t = wrap_linear(ta * x + tb * y + tc, wrap);
      return lerp(color1, color2, blend.at(t));
    }
    case Kind::PathGradient: {
      // At the centre itself there is no ray to follow, so the colour for position 1 is taken
      // directly.
      if (x == cx && y == cy) return lerp(color1, color2, blend.at(1.0));
      const double s = polar_crossing(polar, cx, cy, x, y, boundary);
      // s below 1 puts the boundary nearer the centre than the point, so the point is outside. A
      // ray with no crossing gives 0 and ends here too, which also keeps the division below away
      // from zero.
      if (s < 1.0) return 0;  // beyond the edge
      // The point lies at 1 / s of the way from centre to edge, so the position is 0 at the edge
      // and nears 1 at the centre: s = 2 gives 0.5 and s = 4 gives 0.75.
      return lerp(color1, color2, blend.at(1.0 - 1.0 / s));
    }
    case Kind::Texture: {
      // The tile starts at the page origin, not at the shape being filled, so neighbouring shapes
      // filled with one brush join without a seam.
      const double u = x / sx, v = y / sy;
      const double w = tile.width, h = tile.height;
      if (wrap == WrapModeClamp) {
        // Outside its single copy a clamped texture is transparent. Inside, u and v are not
        // negative, so the casts round down.
        if (u < 0 || v < 0 || u >= w || v >= h) return 0;
        return tile.at(static_cast<std::int32_t>(u), static_cast<std::int32_t>(v));
      }
      // ix and iy number the tiles, and floor keeps this right left of the origin: for a tile 4
      // wide and u = -1, ix is -1 and fx is 3. That tile is odd, so a flip in x turns fx into 4 -
      // 3 = 1.
      const double ix = std::floor(u / w), iy = std::floor(v / h);
      double fx = u - ix * w, fy = v - iy * h;
      const bool oddX = std::fmod(std::fabs(ix), 2.0) == 1.0, oddY = std::fmod(std::fabs(iy), 2.0) == 1.0;
      if (oddX && (wrap == WrapModeTileFlipX || wrap == WrapModeTileFlipXY)) fx = w - fx;
      if (oddY && (wrap == WrapModeTileFlipY || wrap == WrapModeTileFlipXY)) fy = h - fy;
      // Flipping fx = 0 gives w, one past the last pixel, so the value is held just below w, and
      // likewise for the height.
      return tile.at(static_cast<std::int32_t>(std::floor(std::min(fx, w - 1e-6))),
                     static_cast<std::int32_t>(std::floor(std::min(fy, h - 1e-6))));
    }
  }
  return 0;
}

namespace {

// Up to 2 to the power 24 a float holds every whole number exactly, and the bounds below fit in 32
// bits with room to spare.
constexpr double kMaxCoordinate = 1 << 24;

// Fills the figures (page coordinates) with colours from sample (page
// coordinates of a pixel centre), or with one colour, solid, when given (a
// solid brush's), which no pixel then asks sample for. Sample is the
// caller's callable as it stands, so that asking it for a pixel is inline.
template <class Sample>
Status fill_figures(GpGraphics* g, const Figures& figures, const Sample& sample, const ARGB* solid = nullptr) {
  if (!g) return InvalidParameter;
  // For an image the limits are its own borders. For a DC they are its clip box, and an
  // ERROR_REGION answer means the DC cannot be drawn to. An empty box is no error; it ends in Ok
  // at the size test below.
  gdi::Rect clip{0, 0, g->image ? g->image->width : 0, g->image ? g->image->height : 0};
  if (!g->image && gdi::get_clip_box(g->hdc, &clip) == ERROR_REGION) return GenericError;
  // The bounds start inside out, so the first point mapped sets all four.
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  Figures device;
  for (const auto& fig : figures) {
    // Fewer than three points enclose nothing. If no figure is left after this, the fill succeeds
    // without drawing.
    if (fig.size() < 3) continue;
    auto& out = device.emplace_back();
    for (const PointF& p : fig) {
      double x, y;
      g->world.map(p.x, p.y, x, y);
      // One bad point refuses the whole fill, and since nothing is painted until all points are
      // mapped, no part of the shape appears.
      if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxCoordinate || std::fabs(y) > kMaxCoordinate) {
        return InvalidParameter;
      }
      out.push_back({static_cast<float>(x), static_cast<float>(y)});
      minX = std::min(minX, x);
      minY = std::min(minY, y);
      maxX = std::max(maxX, x);
      maxY = std::max(maxY, y);
    }
  }
  if (device.empty()) return Ok;
  // The working area is the overlap of shape and clip, rounded outward so that no touched pixel is
  // lost. A shape from 2.3 to 7.6 with a clip from 0 to 5 gives left 2, right 5 and a mask 3 wide.
  const std::int32_t left = std::max<std::int32_t>(clip.left, static_cast<std::int32_t>(std::floor(minX)));
  const std::int32_t top = std::max<std::int32_t>(clip.top, static_cast<std::int32_t>(std::floor(minY)));
  const std::int32_t right = std::min<std::int32_t>(clip.right, static_cast<std::int32_t>(std::ceil(maxX)));
  const std::int32_t bottom = std::min<std::int32_t>(clip.bottom, static_cast<std::int32_t>(std::ceil(maxY)));
  if (right <= left || bottom <= top) return Ok;
  const std::int32_t w = right - left, h = bottom - top;
  // At most 2 to the power 26 pixels, about 67 million, are worked on at once. The product is
  // taken in 64 bits, as two large sides could overflow 32.
  if (static_cast<std::int64_t>(w) * h > (std::int64_t{1} << 26)) return OutOfMemory;

  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
  // cairo reports failure through the status of a surface it still returns, not through null, so
  // the status is asked and even a failed surface is destroyed.
  if (cairo_surface_status(mask) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(mask);
    return OutOfMemory;
  }
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // All figures go into one path, so where two that turn the same way overlap they merge, while
  // one that turns the other way cuts a hole.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  for (const auto& fig : device) {
    // The mask's first pixel stands for (left, top), so the figures are shifted by that much.
    cairo_move_to(cr, fig[0].x - left, fig[0].y - top);
    for (std::size_t i = 1; i < fig.size(); ++i) cairo_line_to(cr, fig[i].x - left, fig[i].y - top);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  // cairo may hold back drawing until it is flushed, so this must come before the pixels are read
  // directly.
  cairo_surface_flush(mask);
  const std::uint8_t* coverage = cairo_image_surface_get_data(mask);
  // cairo pads rows, so the stride can be larger than w and rows have to be stepped by it.
  const int maskStride = cairo_image_surface_get_stride(mask);

  Affine inverse;
  // Brushes are defined in page coordinates, so pixel centres have to be mapped back through the
  // world transform. One that cannot be inverted is refused, also for a solid brush. The mask
  // exists by now, so this exit and the later ones have to destroy it.
  if (!g->world.invert(inverse)) {
    cairo_surface_destroy(mask);
    return InvalidParameter;
  }
  if (g->image) {
    // Source-over onto the image's pixels.
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint32_t cover = coverage[y * maskStride + x];
        if (!cover) continue;
        ARGB c;
        if (solid) {
          c = *solid;
        } else {
          double px, py;
          // Half a pixel is added to reach the centre: with left = 10 and x = 3 the brush is asked
          // about device x = 13.5, mapped back to the page.
          inverse.map(left + x + 0.5, top + y + 0.5, px, py);
          c = sample(px, py);
        }
        // The brush's alpha and the coverage, each up to 255, multiply to a share from 0 to 1.
        const double sa = channel(c, 24) * cover / (255.0 * 255.0);
        if (sa <= 0) continue;
        ARGB& d = g->image->px[static_cast<std::size_t>(top + y) * g->image->width + left + x];
        const double da = channel(d, 24) / 255.0;
        // The resulting alpha cannot be 0 here, since sa is above 0, so the division below holds.
        // The image keeps plain colours, so each channel is weighted by its alpha and then divided
        // by the total. Red 255 at sa = 0.2 over opaque black gives oa = 1 and a red of 51.
        const double oa = sa + da * (1 - sa);
        ARGB v = static_cast<ARGB>(std::lround(oa * 255)) << 24;
        for (int shift = 0; shift < 24; shift += 8) {
          const double mix = (channel(c, shift) * sa + channel(d, shift) * da * (1 - sa)) / oa;
          v |= static_cast<ARGB>(std::lround(std::clamp(mix, 0.0, 255.0))) << shift;
        }
        d = v;
      }
    }
    cairo_surface_destroy(mask);
    return Ok;
  }
  gdi::BitmapInfo info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = w;
  // A negative height puts the top row first, the same order as the mask, so both are walked with
  // one y.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // bits points into the section's own memory, so out is good only until the section is deleted.
  HBITMAP section = gdi::create_dib_section(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section || !bits) {
    cairo_surface_destroy(mask);
    if (section) gdi::delete_object(section);
    return OutOfMemory;
  }
  auto* out = static_cast<std::uint32_t*>(bits);
  // Stays false when every pixel comes out as 0, and then the DC is not touched at all.
  bool any = false;
  // A solid colour's premultiplied pixel where the coverage is whole, worked out once.
  std::uint32_t whole = 0;
  if (solid) {
    const std::uint32_t a = channel(*solid, 24);
    // The divisions round down just as div255 does, so a colour looks the same whether it comes
    // from here or from premultiplied. For 0x80FF0000, a is 128, red becomes 255 * 128 / 255 =
    // 128, and the pixel is 0x80800000.
    whole = (a << 24) | ((channel(*solid, 16) * a / 255) << 16) | ((channel(*solid, 8) * a / 255) << 8) |
            (channel(*solid, 0) * a / 255);
  }
  // The colour at a coverage, premultiplied; 0 where nothing shows.
  auto premultiplied = [](ARGB c, std::uint32_t cover) -> std::uint32_t {
    // Coverage goes into the alpha first and the colours are then scaled by that alpha, so no
    // colour channel exceeds it, as blending with AC_SRC_ALPHA requires.
    const std::uint32_t a = div255(channel(c, 24) * cover);
    if (!a) return 0;
    return (a << 24) | (div255(channel(c, 16) * a) << 16) | (div255(channel(c, 8) * a) << 8) | div255(channel(c, 0) * a);
  };
  // Row by row through pointers of their own, so that the loop over a row
  // keeps its places in registers.
  for (std::int32_t y = 0; y < h; ++y) {
    const std::uint8_t* crow = coverage + static_cast<std::ptrdiff_t>(y) * maskStride;
    std::uint32_t* orow = out + static_cast<std::size_t>(y) * w;
    if (solid) {
      const ARGB c = *solid;
      // Collects the bits of the whole row; a nonzero result means that at least one pixel shows,
      // with no branch per pixel.
      std::uint32_t seen = 0;
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint32_t cover = crow[x];
        const std::uint32_t v = cover == 255 ? whole : cover ? premultiplied(c, cover) : 0;
        seen |= v;
        orow[x] = v;
      }
      any = any || seen != 0;
      continue;
    }
    for (std::int32_t x = 0; x < w; ++x) {
      const std::uint32_t cover = crow[x];
      std::uint32_t v = 0;
      if (cover) {
        double px, py;
        inverse.map(left + x + 0.5, top + y + 0.5, px, py);
        v = premultiplied(sample(px, py), cover);
        any = any || v != 0;
      }
      orow[x] = v;
    }
  }
  cairo_surface_destroy(mask);
  bool ok = true;
  if (any) {
    HDC mem = gdi::create_compatible_dc(g->hdc);
    HGDIOBJ old = gdi::select_object(mem, section);
    // The constant alpha of 255 leaves the strength to the pixels' own alpha.
    const gdi::BlendFunction blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    ok = gdi::alpha_blend(g->hdc, left, top, w, h, mem, 0, 0, w, h, blend);
    // The section must leave the memory DC before it is deleted, since GDI does not allow a bitmap
    // to be deleted while it is selected.
    gdi::select_object(mem, old);
    gdi::delete_dc(mem);
  }
  gdi::delete_object(section);
  return ok ? Ok : GenericError;
}

// Corners in order round the rectangle; the edge back to the first is closed by the fill.
std::vector<PointF> rectangle_points(const RectF& r) {
  return {{r.x, r.y}, {r.x + r.width, r.y}, {r.x + r.width, r.y + r.height}, {r.x, r.y + r.height}};
}

// The number of points follows the size, about one per unit of the rough perimeter, from 64 up to
// 8192. A circle 100 across gives pi * (50 + 50), so 314 points. The size counted is the one in
// page units, before any world transform.
std::vector<PointF> ellipse_points(const RectF& r) {
  const double rx = r.width / 2.0, ry = r.height / 2.0;
  const double cx = r.x + rx, cy = r.y + ry;
  const double perimeter = M_PI * (std::fabs(rx) + std::fabs(ry));
  const int n = static_cast<int>(std::clamp(perimeter, 64.0, 8192.0));
  std::vector<PointF> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    const double a = 2 * M_PI * i / n;
    out.push_back({static_cast<float>(cx + rx * std::cos(a)), static_cast<float>(cy + ry * std::sin(a))});
  }
  return out;
}

// Finite with a positive width and height, so callers may divide by either. A rectangle of zero
// size fails here too; the fill and image drawing calls then tell it apart and answer Ok.
bool valid_rect(const RectF& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) && r.width > 0 &&
         r.height > 0;
}

// Turns the result of a nothrow new into a status. On failure *out keeps its old value. out itself
// is not tested, so the callers do that first.
template <typename T>
Status make(T** out, T* object) {
  if (!object) return OutOfMemory;
  *out = object;
  return Ok;
}

// A linear brush whose parameter is t = ta x + tb y + tc.
Status linear(double ta, double tb, double tc, ARGB c1, ARGB c2, WrapMode wrap, GpBrush** out) {
  if (!out) return InvalidParameter;
  // The comparisons with both ends also turn away numbers cast to the enum that name no mode.
  if (wrap == WrapModeClamp || wrap < WrapModeTile || wrap > WrapModeClamp) return InvalidParameter;
  auto* b = new (std::nothrow) GpBrush;
  if (!b) return OutOfMemory;
  b->kind = GpBrush::Kind::Linear;
  b->ta = ta;
  b->tb = tb;
  b->tc = tc;
  b->color1 = c1;
  b->color2 = c2;
  b->wrap = wrap;
  *out = b;
  return Ok;
}

// The direction of an angle in degrees, clockwise on the screen.
void direction(double degrees, double& dx, double& dy) {
  const double a = degrees * M_PI / 180.0;
  dx = std::cos(a);
  dy = std::sin(a);
  // The cosine of 90 degrees comes out as a tiny number instead of 0. Setting it to 0 makes
  // upright and level gradients depend on one coordinate alone.
  if (std::fabs(dx) < 1e-12) dx = 0;
  if (std::fabs(dy) < 1e-12) dy = 0;
}

}  // namespace

// ---- Images -------------------------------------------------------------------------------

Status image_from_hbitmap(HBITMAP bitmap, HPALETTE, GpImage** out) {
  if (!out) return InvalidParameter;
  gdi::Pixels p;
  if (!gdi::read_bitmap_pixels(bitmap, &p) || p.width <= 0 || p.height <= 0) return InvalidParameter;
  auto* img = new (std::nothrow) GpImage;
  if (!img) return OutOfMemory;
  img->width = p.width;
  img->height = p.height;
  img->px.resize(p.px.size());
  // The fourth byte of each pixel is overwritten, so the image is opaque whatever the bitmap held
  // there.
  for (std::size_t i = 0; i < p.px.size(); ++i) img->px[i] = 0xFF000000u | (p.px[i] & 0xFFFFFF);
  *out = img;
  return Ok;
}

Status image_from_bitmap(const GpBitmap* bitmap, GpImage** out) {
  if (!bitmap || !out) return InvalidParameter;
  const std::uint32_t w = bitmap_width(bitmap), h = bitmap_height(bitmap);
  // Each side is limited to 32767 pixels, as in image_from_argb and create_image.
  if (w == 0 || h == 0 || w > 0x7FFF || h > 0x7FFF) return InvalidParameter;
  auto* img = new (std::nothrow) GpImage;
  if (!img) return OutOfMemory;
  img->width = static_cast<std::int32_t>(w);
  img->height = static_cast<std::int32_t>(h);
  img->px.resize(static_cast<std::size_t>(w) * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) img->px[static_cast<std::size_t>(y) * w + x] = bitmap_pixel(bitmap, x, y);
  *out = img;
  return Ok;
}

// pixels must hold width * height values, top row first, without padding and not premultiplied.
// They are copied, so the caller may free them afterwards.
Status image_from_argb(std::int32_t width, std::int32_t height, const ARGB* pixels, GpImage** out) {
  if (!out || !pixels || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return InvalidParameter;
  auto* img = new (std::nothrow) GpImage;
  if (!img) return OutOfMemory;
  img->width = width;
  img->height = height;
  img->px.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
  *out = img;
  return Ok;
}

void dispose_image(GpImage* image) { delete image; }
std::int32_t image_width(const GpImage* image) { return image ? image->width : 0; }
std::int32_t image_height(const GpImage* image) { return image ? image->height : 0; }
// Outside the image the answer is 0, which a transparent pixel gives as well, so callers who need
// to tell them apart check the size first. GpImage::at, used for sampling, repeats the edge
// instead.
ARGB image_pixel(const GpImage* image, std::int32_t x, std::int32_t y) {
  if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return 0;
  return image->px[static_cast<std::size_t>(y) * image->width + x];
}

// ---- Graphics ------------------------------------------------------------------------------

Status create_from_hdc(HDC hdc, GpGraphics** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  if (!hdc || gdi::get_device_caps(hdc, TECHNOLOGY) < 0) return InvalidParameter;
  gdi::Rect probe{};
  // fill_figures asks the same question before each fill to a DC; asking here makes an unusable DC
  // fail at creation and not at the first drawing.
  if (gdi::get_clip_box(hdc, &probe) == ERROR_REGION) return InvalidParameter;
  auto* g = new (std::nothrow) GpGraphics;
  if (!g) return OutOfMemory;
  g->hdc = hdc;
  *out = g;
  return Ok;
}

Status create_from_image(GpImage* image, GpGraphics** out) {
  if (!out || !image) return InvalidParameter;
  auto* g = new (std::nothrow) GpGraphics;
  if (!g) return OutOfMemory;
  g->image = image;
  *out = g;
  return Ok;
}

Status create_image(std::int32_t width, std::int32_t height, GpImage** out) {
  if (!out || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return InvalidParameter;
  auto* img = new (std::nothrow) GpImage;
  if (!img) return OutOfMemory;
  img->width = width;
  img->height = height;
  // A new image is fully transparent, so what is drawn into it keeps its own alpha.
  img->px.assign(static_cast<std::size_t>(width) * height, 0);
  *out = img;
  return Ok;
}

void delete_graphics(GpGraphics* graphics) { delete graphics; }

Status set_page_unit(GpGraphics* graphics, Unit unit) {
  if (!graphics || unit < UnitWorld || unit > UnitPixel) return InvalidParameter;
  graphics->unit = unit;
  return Ok;
}

namespace {
// Appending applies m after the transform so far, and the other order applies it before, in the
// coordinates the drawing calls use. With a shift of 10 in x already set, a turn by 90 degrees put
// in front sends (1, 0) to (0, 1) and then (10, 1); appended, it sends it to (11, 0) and then (0,
// 11).
Status compose(GpGraphics* g, const Affine& m, MatrixOrder order) {
  if (!g) return InvalidParameter;
  g->world = order == MatrixOrderAppend ? g->world.then(m) : m.then(g->world);
  return Ok;
}
}  // namespace

Status translate_world_transform(GpGraphics* graphics, float dx, float dy, MatrixOrder order) {
  Affine t;
  t.e = dx;
  t.f = dy;
  return compose(graphics, t, order);
}

// y grows downwards, so a positive angle turns clockwise: 90 degrees takes (1, 0) to (0, 1). The
// sines are not rounded, so even a full turn leaves tiny remainders in the matrix, and
// draw_image_rect_rect then takes its general way.
Status rotate_world_transform(GpGraphics* graphics, float angle, MatrixOrder order) {
  const double a = angle * M_PI / 180.0;
  Affine r;
  r.a = std::cos(a);
  r.b = std::sin(a);
  r.c = -std::sin(a);
  r.d = std::cos(a);
  return compose(graphics, r, order);
}

Status reset_world_transform(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  graphics->world = Affine{};
  return Ok;
}

// Changes the point in place, from page coordinates to those of the target.
Status transform_point(const GpGraphics* graphics, PointF* point) {
  if (!graphics || !point) return InvalidParameter;
  double x, y;
  graphics->world.map(point->x, point->y, x, y);
  point->x = static_cast<float>(x);
  point->y = static_cast<float>(y);
  return Ok;
}

// ---- Brushes ----------------------------------------------------------------------------------

Status create_solid_fill(ARGB color, GpBrush** out) {
  if (!out) return InvalidParameter;
  auto* b = new (std::nothrow) GpBrush;
  if (!b) return OutOfMemory;
  b->color1 = color;
  *out = b;
  return Ok;
}

Status create_line_brush_from_rect(const RectF& rect, ARGB color1, ARGB color2, LinearGradientMode mode, WrapMode wrap,
                                   GpBrush** out) {
  if (!valid_rect(rect)) return InvalidParameter;
  switch (mode) {
    case LinearGradientModeHorizontal:
      // This is t = (x - rect.x) / width written as a sum. For x = 10 and width 20, ta is 0.05 and
      // tc is -0.5, so the middle at 20 gives 0.5 and the right edge at 30 gives 1.
      return linear(1.0 / rect.width, 0, -rect.x / rect.width, color1, color2, wrap, out);
    case LinearGradientModeVertical:
      return linear(0, 1.0 / rect.height, -rect.y / rect.height, color1, color2, wrap, out);
    case LinearGradientModeForwardDiagonal:
      // The scalable form makes the gradient run exactly from corner to corner, also when the
      // rectangle is not square.
      return create_line_brush_from_rect_with_angle(rect, color1, color2, 45, true, wrap, out);
    case LinearGradientModeBackwardDiagonal:
      return create_line_brush_from_rect_with_angle(rect, color1, color2, 135, true, wrap, out);
  }
  return InvalidParameter;
}

Status create_line_brush_from_rect_with_angle(const RectF& rect, ARGB color1, ARGB color2, float angle, bool scalable,
                                              WrapMode wrap, GpBrush** out) {
  if (!valid_rect(rect) || !std::isfinite(angle)) return InvalidParameter;
  double dx, dy;
  direction(angle, dx, dy);
  // Scalable: the angle holds in the unit square, stretched to the rectangle.
  const double w = scalable ? 1.0 : rect.width, h = scalable ? 1.0 : rect.height;
  // How far each corner lies along the direction, measured from the rectangle's top left. The
  // lowest becomes t = 0 and the highest t = 1, so the gradient just spans the rectangle at any
  // angle. At 180 degrees with width 100, lo is -100 and span 100: the left edge gets t = 1 and
  // the right edge 0.
  const double corners[4] = {0, dx * w, dy * h, dx * w + dy * h};
  const double lo = *std::min_element(corners, corners + 4);
  const double span = *std::max_element(corners, corners + 4) - lo;
  if (span <= 0) return InvalidParameter;
  if (scalable) {
    // Dividing by the sides first measures the point in the unit square. At 45 degrees ta is 0.5 /
    // width and tb 0.5 / height, so the top right and bottom left corners both get 0.5 and the
    // bottom right one gets 1.
    const double ta = dx / (rect.width * span), tb = dy / (rect.height * span);
    return linear(ta, tb, -(rect.x * ta + rect.y * tb) - lo / span, color1, color2, wrap, out);
  }
  const double ta = dx / span, tb = dy / span;
  return linear(ta, tb, -(rect.x * ta + rect.y * tb) - lo / span, color1, color2, wrap, out);
}

Status create_line_brush(const PointF& from, const PointF& to, ARGB color1, ARGB color2, WrapMode wrap, GpBrush** out) {
  const double dx = static_cast<double>(to.x) - from.x, dy = static_cast<double>(to.y) - from.y;
  const double len2 = dx * dx + dy * dy;
  // Two equal points give no direction and would divide by zero.
  if (!std::isfinite(len2) || len2 <= 0) return InvalidParameter;
  // Projects a point onto the line between the two: from (0, 0) to (10, 0), ta = 10 / 100 = 0.1,
  // so x = 5 gives 0.5. The colour is constant along lines at right angles to it.
  return linear(dx / len2, dy / len2, -(from.x * dx + from.y * dy) / len2, color1, color2, wrap, out);
}

Status set_line_wrap_mode(GpBrush* brush, WrapMode wrap) {
  if (!brush || brush->kind != GpBrush::Kind::Linear || wrap < WrapModeTile || wrap >= WrapModeClamp) {
    return InvalidParameter;
  }
  brush->wrap = wrap;
  return Ok;
}

// The table is checked in full before anything is stored, so a refused call leaves the earlier
// blend in place. Equal neighbouring positions are allowed and make a sharp step.
Status set_blend(GpBrush* brush, const float* factors, const float* positions, std::int32_t count) {
  if (!brush || !factors || !positions || count < 2 ||
      (brush->kind != GpBrush::Kind::Linear && brush->kind != GpBrush::Kind::PathGradient)) {
    return InvalidParameter;
  }
  // The ends must be exactly 0 and 1, so a caller that computes positions has to set the last one
  // outright, as set_blend_bell_shape does.
  if (positions[0] != 0.0f || positions[count - 1] != 1.0f) return InvalidParameter;
  for (std::int32_t i = 0; i < count; ++i) {
    if (!std::isfinite(factors[i]) || !std::isfinite(positions[i]) || (i && positions[i] < positions[i - 1])) {
      return InvalidParameter;
    }
  }
  brush->blend.factors.assign(factors, factors + count);
  brush->blend.positions.assign(positions, positions + count);
  brush->hasBlend = true;
  return Ok;
}

Status create_path_gradient_from_path(const GpPath* path, GpBrush** out) {
  // Only the first figure becomes the boundary; further ones are ignored. It is copied, so the
  // path may be deleted while the brush lives on.
  if (!path || !out || path->figures.empty() || path->figures[0].size() < 3) return InvalidParameter;
  auto* b = new (std::nothrow) GpBrush;
  if (!b) return OutOfMemory;
  b->kind = GpBrush::Kind::PathGradient;
  b->boundary = path->figures[0];
  b->wrap = WrapModeClamp;
  // Until the colour setters are called the edge is white and the centre black.
  b->color1 = 0xFFFFFFFFu;
  b->color2 = 0xFF000000u;
  // The centroid of the figure's area (its points' mean when it has none).
  double area = 0, cx = 0, cy = 0, mx = 0, my = 0;
  const auto& p = b->boundary;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const PointF& a = p[i];
    const PointF& c = p[(i + 1) % p.size()];
    // Each cross product is twice the signed area of a triangle with the origin, so area ends as
    // twice the figure's area. For the corners (0, 0), (4, 0), (4, 2), (0, 2) it is 16, the
    // weighted x sum is 96, and 96 / 48 gives 2, the middle. The sign cancels in the division, so
    // the turning direction does not matter.
    const double cross = static_cast<double>(a.x) * c.y - static_cast<double>(c.x) * a.y;
    area += cross;
    cx += (a.x + c.x) * cross;
    cy += (a.y + c.y) * cross;
    mx += a.x;
    my += a.y;
  }
  // The area is also near zero for points on one line and for loops that cancel each other, where
  // the division would fail.
  if (std::fabs(area) > 1e-9) {
    b->cx = cx / (3 * area);
    b->cy = cy / (3 * area);
  } else {
    b->cx = mx / p.size();
    b->cy = my / p.size();
  }
  b->polar.reserve(p.size());
  // The angles have to come from atan2 about the same centre as in polar_crossing, and the sort
  // below is what its binary search depends on.
  for (const PointF& q : p) b->polar.push_back({std::atan2(q.y - b->cy, q.x - b->cx), q});
  std::sort(b->polar.begin(), b->polar.end(),
            [](const std::pair<double, PointF>& l, const std::pair<double, PointF>& r) { return l.first < r.first; });
  *out = b;
  return Ok;
}

Status set_path_gradient_center_color(GpBrush* brush, ARGB color) {
  if (!brush || brush->kind != GpBrush::Kind::PathGradient) return InvalidParameter;
  brush->color2 = color;
  return Ok;
}

Status set_path_gradient_surround_color(GpBrush* brush, ARGB color) {
  if (!brush || brush->kind != GpBrush::Kind::PathGradient) return InvalidParameter;
  brush->color1 = color;
  return Ok;
}

// The pixels are copied through the attributes right here, so later changes to the image or the
// attributes do not reach the brush.
Status create_texture(const GpImage* image, const GpImageAttributes* attributes, const RectF& source, GpBrush** out) {
  if (!image || !out || !valid_rect(source)) return InvalidParameter;
  // The origin is rounded down and the size to the nearest whole: a source at 1.6 with width 2.5
  // starts at pixel 1 and is 3 wide. The check that follows uses these whole numbers, with sums in
  // 64 bits so that they cannot overflow.
  const auto x0 = static_cast<std::int32_t>(std::floor(source.x)), y0 = static_cast<std::int32_t>(std::floor(source.y));
  const auto w = static_cast<std::int32_t>(std::lround(source.width)),
             h = static_cast<std::int32_t>(std::lround(source.height));
  if (x0 < 0 || y0 < 0 || w <= 0 || h <= 0 || x0 + static_cast<std::int64_t>(w) > image->width ||
      y0 + static_cast<std::int64_t>(h) > image->height) {
    return InvalidParameter;
  }
  auto* b = new (std::nothrow) GpBrush;
  if (!b) return OutOfMemory;
  b->kind = GpBrush::Kind::Texture;
  b->tile.width = w;
  b->tile.height = h;
  b->tile.px.resize(static_cast<std::size_t>(w) * h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const ARGB p = image->px[static_cast<std::size_t>(y0 + y) * image->width + x0 + x];
      b->tile.px[static_cast<std::size_t>(y) * w + x] = attributes ? attributes->apply(p) : p;
    }
  }
  *out = b;
  return Ok;
}

Status set_texture_wrap_mode(GpBrush* brush, WrapMode wrap) {
  if (!brush || brush->kind != GpBrush::Kind::Texture || wrap < WrapModeTile || wrap > WrapModeClamp) {
    return InvalidParameter;
  }
  brush->wrap = wrap;
  return Ok;
}

// Factors multiply onto the earlier ones, so two calls with 2 scale by 4. The order has no effect,
// as scales give the same product either way. Values near zero are refused because sample divides
// by them, and negative ones mirror the tile.
Status scale_texture_transform(GpBrush* brush, float sx, float sy, MatrixOrder) {
  if (!brush || brush->kind != GpBrush::Kind::Texture || !std::isfinite(sx) || !std::isfinite(sy) ||
      std::fabs(sx) < 1e-6 || std::fabs(sy) < 1e-6) {
    return InvalidParameter;
  }
  brush->sx *= sx;
  brush->sy *= sy;
  return Ok;
}

void delete_brush(GpBrush* brush) { delete brush; }

// ---- Paths --------------------------------------------------------------------------------------

Status create_path(GpPath** out) {
  if (!out) return InvalidParameter;
  return make(out, new (std::nothrow) GpPath);
}

void delete_path(GpPath* path) { delete path; }

Status add_path_closed_curve(GpPath* path, const PointF* points, std::int32_t count) {
  if (!path || !points || count < 3 || count > 0x10000) return InvalidParameter;
  constexpr double kTension = 0.5;
  constexpr int kSteps = 32;
  // Wraps the index round the closed curve. Adding count handles -1, for which % gives a negative
  // result: with five points, -1 is point 4 and 6 is point 1.
  auto at = [&](std::int32_t i) { return points[((i % count) + count) % count]; };
  std::vector<PointF> out;
  out.reserve(static_cast<std::size_t>(count) * kSteps);
  for (std::int32_t i = 0; i < count; ++i) {
    const PointF p0 = at(i), p1 = at(i + 1), prev = at(i - 1), next = at(i + 2);
    // The control points lie along the line between a point's two neighbours, so adjoining pieces
    // share their tangent and meet without a corner. With prev at x = -3, p0 at 0 and p1 at 3, the
    // first control point is 0.5 * 6 / 3 = 1 past p0.
    const double c1x = p0.x + kTension * (p1.x - prev.x) / 3, c1y = p0.y + kTension * (p1.y - prev.y) / 3;
    const double c2x = p1.x - kTension * (next.x - p0.x) / 3, c2y = p1.y - kTension * (next.y - p0.y) / 3;
    // t stops short of 1, because the end of this piece is the first point of the next; five
    // points therefore give 160 without duplicates.
    for (int s = 0; s < kSteps; ++s) {
      const double t = static_cast<double>(s) / kSteps, u = 1 - t;
      const double x = u * u * u * p0.x + 3 * u * u * t * c1x + 3 * u * t * t * c2x + t * t * t * p1.x;
      const double y = u * u * u * p0.y + 3 * u * u * t * c1y + 3 * u * t * t * c2y + t * t * t * p1.y;
      out.push_back({static_cast<float>(x), static_cast<float>(y)});
    }
  }
  path->figures.push_back(std::move(out));
  return Ok;
}

Status add_path_ellipse(GpPath* path, const RectF& rect) {
  if (!path || !valid_rect(rect)) return InvalidParameter;
  path->figures.push_back(ellipse_points(rect));
  return Ok;
}

Status add_path_rectangle(GpPath* path, const RectF& rect) {
  if (!path || !valid_rect(rect)) return InvalidParameter;
  path->figures.push_back(rectangle_points(rect));
  return Ok;
}

// ---- Filling ----------------------------------------------------------------------------------------

Status fill_rectangle(GpGraphics* graphics, const GpBrush* brush, const RectF& rect) {
  if (!brush) return InvalidParameter;
  // A rectangle without width or height is simply nothing to draw and answers Ok, while other
  // unusable sizes are errors.
  if (!valid_rect(rect)) return rect.width == 0 || rect.height == 0 ? Ok : InvalidParameter;
  // A solid brush hands its colour over directly, so fill_figures need not call sample for each
  // pixel.
  const bool solid = brush->kind == GpBrush::Kind::Solid;
  return fill_figures(graphics, {rectangle_points(rect)}, [brush](double x, double y) { return brush->sample(x, y); },
                      solid ? &brush->color1 : nullptr);
}

Status fill_ellipse(GpGraphics* graphics, const GpBrush* brush, const RectF& rect) {
  if (!brush) return InvalidParameter;
  if (!valid_rect(rect)) return rect.width == 0 || rect.height == 0 ? Ok : InvalidParameter;
  return fill_figures(graphics, {ellipse_points(rect)}, [brush](double x, double y) { return brush->sample(x, y); });
}

Status fill_path(GpGraphics* graphics, const GpBrush* brush, const GpPath* path) {
  if (!brush || !path) return InvalidParameter;
  // All figures of the path are filled in one go, so how they overlap is settled in a single mask
  // and a translucent brush does not darken shared areas.
  return fill_figures(graphics, path->figures, [brush](double x, double y) { return brush->sample(x, y); });
}

// ---- Image attributes and drawing images -----------------------------------------------------------

Status create_image_attributes(GpImageAttributes** out) {
  if (!out) return InvalidParameter;
  return make(out, new (std::nothrow) GpImageAttributes);
}

void dispose_image_attributes(GpImageAttributes* attributes) { delete attributes; }

Status set_color_matrix(GpImageAttributes* attributes, const ColorMatrix* matrix) {
  if (!attributes || !matrix) return InvalidParameter;
  attributes->matrix = *matrix;
  attributes->hasMatrix = true;
  return Ok;
}

Status set_color_keys(GpImageAttributes* attributes, ARGB low, ARGB high) {
  if (!attributes) return InvalidParameter;
  attributes->hasKey = true;
  attributes->low = low;
  attributes->high = high;
  return Ok;
}

Status draw_image_rect_rect(GpGraphics* graphics, const GpImage* image, const RectF& dest, const RectF& source,
                            Unit sourceUnit, const GpImageAttributes* attributes) {
  if (!graphics || !image || sourceUnit != UnitPixel || !valid_rect(source)) return InvalidParameter;
  if (!valid_rect(dest)) return dest.width == 0 || dest.height == 0 ? Ok : InvalidParameter;
  // The source must lie within the image. The slack of a thousandth allows for rounding in the
  // float sums.
  if (source.x < 0 || source.y < 0 || source.x + source.width > image->width + 1e-3 ||
      source.y + source.height > image->height + 1e-3) {
    return InvalidParameter;
  }
  const double kx = source.width / dest.width, ky = source.height / dest.height;
  const std::int32_t sx0 = static_cast<std::int32_t>(std::floor(source.x)),
                     sy0 = static_cast<std::int32_t>(std::floor(source.y));
  // The first and last source pixels that may be read. Clamping to them keeps pixels beside the
  // source rectangle from showing at its border: x = 0 with width 4 allows 0 to 3. If the slack
  // above pushes the last one past the image, GpImage::at still holds it to the edge.
  const std::int32_t sx1 = static_cast<std::int32_t>(std::ceil(source.x + source.width)) - 1,
                     sy1 = static_cast<std::int32_t>(std::ceil(source.y + source.height)) - 1;
  // Drawn pixel for pixel at whole places (a text's image is): each pixel
  // centre lies half a pixel past a whole number, and the source pixel is at
  // a whole offset from it, found without rounding.
  const Affine& w = graphics->world;
  // The limit of 2 to the power 30 keeps the casts, and the difference of two such values, within
  // 32 bits.
  auto whole = [](double v) { return std::fabs(v) < 1073741824.0 && v == std::floor(v); };
  if (kx == 1 && ky == 1 && w.a == 1 && w.b == 0 && w.c == 0 && w.d == 1 && whole(w.e) && whole(w.f) &&
      whole(dest.x) && whole(dest.y) && whole(source.x) && whole(source.y)) {
    const auto du = static_cast<std::int32_t>(source.x - dest.x), dv = static_cast<std::int32_t>(source.y - dest.y);
    return fill_figures(graphics, {rectangle_points(dest)}, [&](double x, double y) {
      // With dest.x = 10 and source.x = 2, du is -8; the centre 10.5 becomes 10 and then source
      // pixel 2.
      const auto u = std::clamp(static_cast<std::int32_t>(x - 0.5) + du, sx0, sx1);
      const auto v = std::clamp(static_cast<std::int32_t>(y - 0.5) + dv, sy0, sy1);
      const ARGB p = image->at(u, v);
      return attributes ? attributes->apply(p) : p;
    });
  }
  return fill_figures(graphics, {rectangle_points(dest)}, [&](double x, double y) {
    // Takes the one source pixel under the point, with no smoothing. For a dest at 10 with width 8
    // and a source at 0 with width 4, kx is 0.5, and the centre 13.5 gives 3.5 * 0.5 = 1.75, so
    // pixel 1.
    const auto u = std::clamp(static_cast<std::int32_t>(std::floor(source.x + (x - dest.x) * kx)), sx0, sx1);
    const auto v = std::clamp(static_cast<std::int32_t>(std::floor(source.y + (y - dest.y) * ky)), sy0, sy1);
    const ARGB p = image->at(u, v);
    return attributes ? attributes->apply(p) : p;
  });
}

// ---- Text --------------------------------------------------------------------------------------
// Text is laid out by the DC text layer on one line, rendered black on
// white into a scratch bitmap, and the ink becomes the coverage of an image
// in the brush's colour that is drawn like any other image, so that the
// world transform and the target's blending apply.

struct GpFont {
  gdi::LogFont lf{};
};

// These defaults are also what measuring and drawing assume when they are given a null format.
struct GpStringFormat {
  int flags = 0;
  StringAlignment align = StringAlignmentNear;
  StringAlignment line = StringAlignmentNear;
  HotkeyPrefix prefix = HotkeyPrefixNone;
};

Status create_font(const char16_t* family, float points, int style, GpFont** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  // Written as a negated comparison so that a size that is not a number is refused too.
  if (!family || !*family || !(points > 0) || points > 2000) return InvalidParameter;
  auto* f = new (std::nothrow) GpFont;
  if (!f) return OutOfMemory;
  // Converts points to pixels at 96 per inch, so 12 points give 16 and 10 points give 13. A
  // negative height asks GDI for that character height rather than a line cell of that height.
  f->lf.lfHeight = -static_cast<std::int32_t>(std::lround(points * 96.0 / 72.0));
  f->lf.lfWeight = (style & FontStyleBold) ? FW_BOLD : 400;
  f->lf.lfItalic = (style & FontStyleItalic) ? 1 : 0;
  f->lf.lfUnderline = (style & FontStyleUnderline) ? 1 : 0;
  f->lf.lfStrikeOut = (style & FontStyleStrikeout) ? 1 : 0;
  std::size_t i = 0;
  // A name too long for the field is cut, leaving room for the closing zero.
  for (; family[i] && i + 1 < std::size(f->lf.lfFaceName); ++i) f->lf.lfFaceName[i] = family[i];
  f->lf.lfFaceName[i] = 0;
  *out = f;
  return Ok;
}

void delete_font(GpFont* font) { delete font; }

Status create_string_format(int flags, GpStringFormat** out) {
  if (!out) return InvalidParameter;
  auto* f = new (std::nothrow) GpStringFormat;
  if (!f) return OutOfMemory;
  f->flags = flags;
  *out = f;
  return Ok;
}

void delete_string_format(GpStringFormat* format) { delete format; }

Status set_string_format_align(GpStringFormat* format, StringAlignment align) {
  if (!format || align < StringAlignmentNear || align > StringAlignmentFar) return InvalidParameter;
  format->align = align;
  return Ok;
}

Status set_string_format_line_align(GpStringFormat* format, StringAlignment align) {
  if (!format || align < StringAlignmentNear || align > StringAlignmentFar) return InvalidParameter;
  format->line = align;
  return Ok;
}

Status set_string_format_hotkey_prefix(GpStringFormat* format, HotkeyPrefix prefix) {
  if (!format || prefix < HotkeyPrefixNone || prefix > HotkeyPrefixHide) return InvalidParameter;
  format->prefix = prefix;
  return Ok;
}

Status set_string_format_flags(GpStringFormat* format, int flags) {
  if (!format) return InvalidParameter;
  format->flags = flags;
  return Ok;
}

int string_format_flags(const GpStringFormat* format) { return format ? format->flags : 0; }

namespace {

// The result of lay_out: the text with its prefix marks taken out, its size, and the top left
// corner where it goes in page coordinates. underline stays -1 when no character is to be marked.
struct LaidText {
  std::u16string shown;
  std::int32_t underline = -1;  // index in shown of the prefixed character
  std::int32_t width = 0, height = 0;
  double x = 0, y = 0;
};

// Measures on a memory DC with the font selected; false when the DC text
// layer refuses.
bool lay_out(const char16_t* text, std::int32_t length, const GpFont* font, const RectF& layout,
             const GpStringFormat* format, LaidText* out, HDC* keepDc = nullptr, HFONT* keepFont = nullptr) {
  const HotkeyPrefix prefix = format ? format->prefix : HotkeyPrefixNone;
  // A negative length means that the text ends at its first zero.
  if (length < 0) {
    length = 0;
    while (text[length]) ++length;
  }
  for (std::int32_t i = 0; i < length; ++i) {
    // With a prefix mode on, an ampersand is dropped and the next character is taken as it is:
    // \"a&&b\" shows a&b, and \"&File\" shows File with underline 0. Only the first mark is kept,
    // and only in the show mode. An ampersand at the very end has nothing to mark and stays.
    if (prefix != HotkeyPrefixNone && text[i] == u'&' && i + 1 < length) {
      ++i;
      if (text[i] != u'&' && prefix == HotkeyPrefixShow && out->underline < 0) {
        out->underline = static_cast<std::int32_t>(out->shown.size());
      }
    }
    out->shown.push_back(text[i]);
  }
  HDC dc = gdi::create_compatible_dc(nullptr);
  if (!dc) return false;
  HFONT hf = gdi::create_font_indirect(&font->lf);
  HGDIOBJ old = gdi::select_object(dc, hf);
  gdi::Size size{};
  const bool ok = out->shown.empty() ||
                  gdi::get_text_extent_point32(dc, out->shown.data(), static_cast<int>(out->shown.size()), &size);
  // Empty text has no extent, so the height comes from the font; measuring it gives a line's
  // height with zero width.
  if (out->shown.empty()) {
    gdi::TextMetric tm{};
    gdi::get_text_metrics(dc, &tm);
    size.cy = tm.tmHeight;
  }
  out->width = size.cx;
  out->height = size.cy;
  const bool rtl = format && (format->flags & StringFormatFlagsDirectionRightToLeft);
  StringAlignment align = format ? format->align : StringAlignmentNear;
  // For text from right to left, near means the right side, so near and far change places; centred
  // text is not affected.
  if (rtl && align != StringAlignmentCenter) align = align == StringAlignmentNear ? StringAlignmentFar : StringAlignmentNear;
  const StringAlignment line = format ? format->line : StringAlignmentNear;
  out->x = layout.x;
  out->y = layout.y;
  // A layout without width has no box to align in, and the text starts at its x. For a box at 10
  // with width 100 and text 40 wide, centring gives 40 and far gives 70. Text wider than the box
  // gets a negative offset and starts left of it.
  if (layout.width > 0) {
    if (align == StringAlignmentCenter) out->x += (layout.width - out->width) / 2.0;
    if (align == StringAlignmentFar) out->x += layout.width - out->width;
  }
  if (layout.height > 0) {
    if (line == StringAlignmentCenter) out->y += (layout.height - out->height) / 2.0;
    if (line == StringAlignmentFar) out->y += layout.height - out->height;
  }
  // On success the caller takes over the DC, with the font still selected, and has to release
  // both; keepFont must be passed together with keepDc. In the other cases they are released
  // below.
  if (keepDc && ok) {
    *keepDc = dc;
    *keepFont = hf;
    return true;
  }
  gdi::select_object(dc, old);
  gdi::delete_object(hf);
  gdi::delete_dc(dc);
  return ok;
}

}  // namespace

// The bounds are in page coordinates, without the world transform, and are not cut to the layout
// box, so they can be larger than it.
Status measure_string(const GpGraphics* graphics, const char16_t* text, std::int32_t length, const GpFont* font,
                      const RectF& layout, const GpStringFormat* format, RectF* bounds) {
  if (!graphics || !text || !font || !bounds) return InvalidParameter;
  LaidText laid;
  if (!lay_out(text, length, font, layout, format, &laid)) return GenericError;
  *bounds = RectF{static_cast<float>(laid.x), static_cast<float>(laid.y), static_cast<float>(laid.width),
                  static_cast<float>(laid.height)};
  return Ok;
}

Status draw_string(GpGraphics* graphics, const char16_t* text, std::int32_t length, const GpFont* font,
                   const RectF& layout, const GpStringFormat* format, const GpBrush* brush) {
  if (!graphics || !text || !font || !brush) return InvalidParameter;
  LaidText laid;
  HDC dc = nullptr;
  HFONT hf = nullptr;
  if (!lay_out(text, length, font, layout, format, &laid, &dc, &hf)) return GenericError;
  Status st = Ok;
  if (!laid.shown.empty() && laid.width > 0 && laid.height > 0) {
    // The bitmap is exactly the size of the text, so pixel (0, 0) belongs at (laid.x, laid.y) on
    // the page.
    HBITMAP bm = gdi::create_bitmap(laid.width, laid.height, 1, 32, nullptr);
    HGDIOBJ oldBm = gdi::select_object(dc, bm);
    HBRUSH white = gdi::create_solid_brush(rgb(255, 255, 255));
    gdi::Rect all{0, 0, laid.width, laid.height};
    gdi::fill_rect(dc, &all, white);
    gdi::delete_object(white);
    gdi::set_text_color(dc, rgb(0, 0, 0));
    gdi::set_bk_mode(dc, TRANSPARENT);
    gdi::text_out(dc, 0, 0, laid.shown.data(), static_cast<int>(laid.shown.size()));
    if (laid.underline >= 0) {
      gdi::Size before{}, through{};
      // The underline's span is the difference between the text's width before the marked
      // character and its width through it, so it follows the real character widths.
      gdi::get_text_extent_point32(dc, laid.shown.data(), laid.underline, &before);
      gdi::get_text_extent_point32(dc, laid.shown.data(), laid.underline + 1, &through);
      gdi::TextMetric tm{};
      gdi::get_text_metrics(dc, &tm);
      // One pixel below the baseline's row, but never below the bitmap: an ascent of 13 in a
      // height of 16 gives row 14.
      const std::int32_t uy = std::min(laid.height - 1, tm.tmAscent + 1);
      HBRUSH black = gdi::create_solid_brush(rgb(0, 0, 0));
      gdi::Rect ul{before.cx, uy, std::max(before.cx + 1, through.cx), uy + 1};
      gdi::fill_rect(dc, &ul, black);
      gdi::delete_object(black);
    }
    gdi::Pixels ink;
    const bool read = gdi::read_pixels(dc, &ink);
    // The pixels are read while the bitmap is still selected; it then has to be taken out of the
    // DC before it can be deleted.
    gdi::select_object(dc, oldBm);
    gdi::delete_object(bm);
    if (!read) {
      st = GenericError;
    } else {
      // The brush is asked once, at the middle of the text, so a gradient or texture gives the
      // whole text a single colour.
      const ARGB colour = brush->sample(laid.x + laid.width / 2.0, laid.y + laid.height / 2.0);
      const std::uint32_t alpha = channel(colour, 24);
      std::vector<ARGB> px(static_cast<std::size_t>(laid.width) * laid.height);
      for (std::int32_t y = 0; y < laid.height; ++y) {
        for (std::int32_t x = 0; x < laid.width; ++x) {
          // White paper gives 0 and black ink 255. Where smoothing makes the channels differ the
          // darkest one counts: (200, 100, 150) gives a coverage of 155.
          const std::uint32_t cover = 255 - std::min({channel(ink.at(x, y), 0), channel(ink.at(x, y), 8),
                                                     channel(ink.at(x, y), 16)});
          px[static_cast<std::size_t>(y) * laid.width + x] = (div255(alpha * cover) << 24) | (colour & 0xFFFFFF);
        }
      }
      GpImage img;
      img.width = laid.width;
      img.height = laid.height;
      img.px = std::move(px);
      RectF dest{static_cast<float>(laid.x), static_cast<float>(laid.y), static_cast<float>(laid.width),
                 static_cast<float>(laid.height)};
      RectF source{0, 0, dest.width, dest.height};
      const bool clip = !(format && (format->flags & StringFormatFlagsNoClip)) && layout.width > 0 &&
                        layout.height > 0;
      if (clip) {
        // Cuts dest to the box and moves source by the same amounts, so the scale stays one to
        // one. Text 70 wide centred in a box from 10 to 60 starts at 0; the cut makes dest start
        // at 10 with width 50 and source at 10 with width 50.
        const float x0 = std::max(dest.x, layout.x), y0 = std::max(dest.y, layout.y);
        const float x1 = std::min(dest.x + dest.width, layout.x + layout.width);
        const float y1 = std::min(dest.y + dest.height, layout.y + layout.height);
        source = RectF{x0 - dest.x, y0 - dest.y, x1 - x0, y1 - y0};
        dest = RectF{x0, y0, x1 - x0, y1 - y0};
      }
      // Text wholly outside the box leaves no size here, and the call still succeeds.
      if (dest.width > 0 && dest.height > 0) st = draw_image_rect_rect(graphics, &img, dest, source, UnitPixel, nullptr);
    }
  }
  // Selecting the stock font returns the font made by lay_out, now out of the DC and free to be
  // deleted. This runs on the failing ways too, since lay_out handed both objects over.
  gdi::delete_object(gdi::select_object(dc, gdi::get_stock_object(SYSTEM_FONT)));
  gdi::delete_dc(dc);
  (void)hf;
  return st;
}

// ---- Pens, lines, blends, image access ------------------------------------------------------

struct GpPen {
  ARGB color = 0;
  float width = 1;
};

Status create_pen(ARGB color, float width, GpPen** out) {
  if (!out || !(width > 0)) return InvalidParameter;
  auto* p = new (std::nothrow) GpPen;
  if (!p) return OutOfMemory;
  p->color = color;
  p->width = width;
  *out = p;
  return Ok;
}

void delete_pen(GpPen* pen) { delete pen; }

Status draw_line(GpGraphics* graphics, const GpPen* pen, float x1, float y1, float x2, float y2) {
  if (!graphics || !pen) return InvalidParameter;
  // The pixels whose centres lie within half the pen's width of the segment
  // from the centre of the first end pixel to that of the last, ends included.
  const double ax = x1 + 0.5, ay = y1 + 0.5, bx = x2 + 0.5, by = y2 + 0.5;
  double dx = bx - ax, dy = by - ay;
  const double len = std::hypot(dx, dy);
  // A line without length has no direction, so a level one is assumed; at width 1 that paints the
  // single pixel.
  if (len < 1e-9) {
    dx = 1;
    dy = 0;
  } else {
    dx /= len;
    dy /= len;
  }
  const double h = pen->width / 2.0;
  // n reaches half the width to either side, and e half a unit past each end. From (2, 5) to (6,
  // 5) with width 1 the corners span x from 2 to 7 and y from 5 to 6, so five pixels are painted,
  // 2 to 6 in row 5.
  const double nx = -dy * h, ny = dx * h, ex = dx * 0.5, ey = dy * 0.5;
  auto pt = [](double x, double y) { return PointF{static_cast<float>(x), static_cast<float>(y)}; };
  const std::vector<PointF> quad{pt(ax - ex + nx, ay - ey + ny), pt(bx + ex + nx, by + ey + ny),
                                 pt(bx + ex - nx, by + ey - ny), pt(ax - ex - nx, ay - ey - ny)};
  const ARGB c = pen->color;
  return fill_figures(graphics, {quad}, [c](double, double) { return c; }, &c);
}

// The far edges lie at x + width and y + height, so with a thin pen the outline covers one pixel
// more than the size each way. The sides start one below the top line and stop one above the
// bottom line, so that a translucent pen of width 1 does not paint the corners twice. For a
// rectangle of 4 by 3 at the origin, the sides cover rows 1 and 2.
Status draw_rectangle(GpGraphics* graphics, const GpPen* pen, const RectF& r) {
  if (!graphics || !pen) return InvalidParameter;
  Status st = draw_line(graphics, pen, r.x, r.y, r.x + r.width, r.y);
  if (st == Ok) st = draw_line(graphics, pen, r.x, r.y + r.height, r.x + r.width, r.y + r.height);
  if (st == Ok && r.height > 1) st = draw_line(graphics, pen, r.x, r.y + 1, r.x, r.y + r.height - 1);
  if (st == Ok && r.height > 1) st = draw_line(graphics, pen, r.x + r.width, r.y + 1, r.x + r.width, r.y + r.height - 1);
  return st;
}

Status set_blend_bell_shape(GpBrush* brush, float focus, float scale) {
  if (!brush || !(focus >= 0 && focus <= 1) || !(scale >= 0 && scale <= 1)) return InvalidParameter;
  // A normal curve rising from 0 to the scale at the focus and falling back
  // to 0 after it; each side is the curve's cumulative share over 256 steps.
  constexpr int kSteps = 128;
  auto rise = [](double u) {  // 0 -> 0, 1 -> 1, steepest at 0.5
    // k sets how much of the curve is used. Subtracting lo and dividing by the range makes the
    // ends exactly 0 and 1, which the cut-off curve would otherwise miss slightly.
    const double k = 2.5;
    const double lo = std::erf(-k), hi = std::erf(k);
    return (std::erf(k * (2 * u - 1)) - lo) / (hi - lo);
  };
  std::vector<float> factors, positions;
  if (focus > 0) {
    for (int i = 0; i <= kSteps; ++i) {
      positions.push_back(static_cast<float>(focus * i / kSteps));
      factors.push_back(static_cast<float>(scale * rise(static_cast<double>(i) / kSteps)));
    }
  } else {
    // With the focus at 0 there is no rising side, and the table starts at its peak.
    positions.push_back(0);
    factors.push_back(scale);
  }
  if (focus < 1) {
    // Starts at 1 because the point at the focus is already in the table. A focus strictly between
    // 0 and 1 thus gives 129 + 128 = 257 points.
    for (int i = 1; i <= kSteps; ++i) {
      positions.push_back(static_cast<float>(focus + (1 - focus) * i / kSteps));
      factors.push_back(static_cast<float>(scale * (1 - rise(static_cast<double>(i) / kSteps))));
    }
  }
  // Rounding could leave the last position a hair off 1, and set_blend would then refuse the
  // table.
  positions.back() = 1.0f;
  // set_blend also checks the brush's kind, so a solid or texture brush is refused there.
  return set_blend(brush, factors.data(), positions.data(), static_cast<std::int32_t>(factors.size()));
}

Status set_remap_table(GpImageAttributes* attributes, const ColorRemap* map, std::int32_t count) {
  if (!attributes || (count > 0 && !map) || count < 0) return InvalidParameter;
  // The new table replaces the old one; a count of 0 just empties it, and map may then be null.
  attributes->remap.clear();
  for (std::int32_t i = 0; i < count; ++i) attributes->remap.emplace_back(map[i].oldColor, map[i].newColor);
  return Ok;
}

Status clone_image(const GpImage* image, GpImage** out) {
  if (!image || !out) return InvalidParameter;
  // The copy has its own pixels, so drawing into either image leaves the other unchanged.
  auto* img = new (std::nothrow) GpImage(*image);
  if (!img) return OutOfMemory;
  *out = img;
  return Ok;
}

Status set_image_pixel(GpImage* image, std::int32_t x, std::int32_t y, ARGB color) {
  if (!image || x < 0 || y < 0 || x >= image->width || y >= image->height) return InvalidParameter;
  image->px[static_cast<std::size_t>(y) * image->width + x] = color;
  return Ok;
}

namespace {

// A bitmap's pixels with their alpha bytes, top row first.
bool read_argb(HBITMAP bitmap, gdi::Pixels* out) {
  gdi::Pixels plain;
  // The plain read supplies the size and serves as the fallback; the second read below fetches the
  // full 32 bits of each pixel.
  if (!gdi::read_bitmap_pixels(bitmap, &plain) || plain.width <= 0 || plain.height <= 0) return false;
  gdi::BitmapInfo info{};
  info.bmiHeader.biSize = 40;
  info.bmiHeader.biWidth = plain.width;
  info.bmiHeader.biHeight = -plain.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  out->width = plain.width;
  out->height = plain.height;
  out->px.assign(plain.px.size(), 0);
  // If fewer rows arrive than asked for, the partly filled buffer is dropped for the plain pixels,
  // and the call still succeeds.
  if (gdi::get_dib_bits(nullptr, bitmap, 0, static_cast<std::uint32_t>(plain.height), out->px.data(), &info,
                        DIB_RGB_COLORS) != plain.height) {
    *out = std::move(plain);
  }
  return true;
}

}  // namespace

Status image_from_hicon(HICON icon, GpImage** out) {
  if (!out) return InvalidParameter;
  *out = nullptr;
  gdi::IconInfo info{};
  // The icon's two bitmaps are copies that belong to the caller, so both are deleted at the end
  // whatever the status is.
  if (!icon || !gdi::get_icon_info(icon, &info)) return InvalidParameter;
  gdi::Pixels colour, mask;
  const bool haveColour = info.hbmColor && read_argb(info.hbmColor, &colour);
  const bool haveMask = info.hbmMask && gdi::read_bitmap_pixels(info.hbmMask, &mask);
  Status st = InvalidParameter;
  if (haveColour && colour.width > 0 && colour.height > 0) {
    bool alpha = false;
    // A single pixel with a nonzero alpha byte makes the whole icon count as one with alpha. If
    // all are 0 the bytes carry no information, and taking them as they are would make the icon
    // invisible.
    for (std::uint32_t v : colour.px) alpha = alpha || (v >> 24) != 0;
    std::vector<ARGB> px(colour.px.size());
    for (std::int32_t y = 0; y < colour.height; ++y) {
      for (std::int32_t x = 0; x < colour.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * colour.width + x;
        const std::uint32_t v = colour.px[i];
        const bool masked = haveMask && x < mask.width && y < mask.height && mask.at(x, y) != 0;
        // With real alpha the mask is ignored. Without it, a set mask pixel becomes transparent
        // and the others opaque; pixels beyond the mask's size count as not masked.
        px[i] = alpha ? v : masked ? 0 : 0xFF000000u | (v & 0xFFFFFF);
      }
    }
    st = image_from_argb(colour.width, colour.height, px.data(), out);
  }
  if (info.hbmColor) gdi::delete_object(info.hbmColor);
  if (info.hbmMask) gdi::delete_object(info.hbmMask);
  return st;
}

}  // namespace kvp::gdiplus
