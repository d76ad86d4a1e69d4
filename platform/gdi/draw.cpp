// Lines, shapes, fills and pixels.
#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/draw_internal.h"
#include "platform/gdi/metafile_internal.h"
#include "platform/gdi/syscolor.h"

namespace kvp::gdi {
namespace detail {

// The coordinates of all subfigures sit in one x, y, x, y list, so one pass gives the box of the
// whole figure. An empty figure gives an all-zero box, returned before xy[0] is read.
Rect Figure::bounds(double penWidth) const {
  if (xy.empty()) return {0, 0, 0, 0};
  double x0 = xy[0], x1 = xy[0], y0 = xy[1], y1 = xy[1];
  for (std::size_t i = 0; i < xy.size(); i += 2) {
    x0 = std::min(x0, xy[i]);
    x1 = std::max(x1, xy[i]);
    y0 = std::min(y0, xy[i + 1]);
    y1 = std::max(y1, xy[i + 1]);
  }
  // Without a pen the box covers the bare geometry, rounded outward to whole pixels. The right and
  // bottom get no extra pixel here, unlike the pen case below.
  if (penWidth <= 0) return {clamp_i32(std::floor(x0)), clamp_i32(std::floor(y0)), clamp_i32(std::ceil(x1)), clamp_i32(std::ceil(y1))};
  // A pen's pixel at a point p covers [p, p + 1), widened on both sides.
  const double lo = (penWidth - 1) / 2, hi = (penWidth + 1) / 2;
  // A pen of width 3 gives lo = 1 and hi = 2, so a point at 10 yields the range 9 to 12, which is
  // pixels 9, 10 and 11. Width 1 yields 10 to 11, the single pixel.
  return {clamp_i32(std::floor(x0 - lo)), clamp_i32(std::floor(y0 - lo)), clamp_i32(std::ceil(x1 + hi)),
          clamp_i32(std::ceil(y1 + hi))};
}

// Gives the pen's width in device pixels, never less than 1. Pens of width 0 or 1 and extended
// cosmetic pens stay one pixel wide under any transform, which is what sends them to stroke_thin.
double pen_width(const DC& dc, const Pen& pen) {
  if (pen.width <= 1) return 1;
  const bool cosmetic = pen.extended && (pen.style & PS_TYPE_MASK) == PS_COSMETIC;
  if (cosmetic) return 1;
  const Matrix m = dc.transform();
  // The square root of the determinant is the mean scale of both axes. With x scaled by 4 and y by
  // 1 it is 2, so a pen of width 3 becomes 6 pixels wide in both directions.
  const double scale = std::sqrt(std::abs(m.a * m.d - m.b * m.c));
  return std::max(1.0, std::round(pen.width * scale));
}

namespace {

COLORREF pen_color(const DC& dc, const Pen& pen) { return resolve_color(dc, pen.dcPen ? dc.st.dcPenColor : pen.color); }

// Runs of a styled cosmetic pen: on, off, on, off ... in pixels.
std::vector<int> pen_runs(const Pen& pen) {
  switch (pen.kind()) {
    case PS_DASH: return {18, 6};
    case PS_DOT: return {3, 3};
    case PS_DASHDOT: return {9, 6, 3, 6};
    case PS_DASHDOTDOT: return {9, 3, 3, 3, 3, 3};
    case PS_ALTERNATE: return {1, 1};
    case PS_USERSTYLE: {
      std::vector<int> r;
      // The upper limit is applied before the cast, so a huge entry cannot turn negative. The
      // lower limit of 1 keeps the sum of the runs above zero, which StyleState::skip needs for
      // its modulo.
      for (std::uint32_t v : pen.user) r.push_back(std::max<int>(1, static_cast<int>(std::min<std::uint32_t>(v, 1 << 16))));
      // Even positions mean on and odd ones off, so the list must have an even length to keep that
      // meaning when it wraps. The runs 5, 2, 3 become 5, 2, 3, 3.
      if (r.size() % 2) r.push_back(r.back());
      return r;
    }
    default: return {};
  }
}

// The place reached in a pen's on/off pattern. It points to the runs without owning them, so the
// vector must outlive it. An empty vector means a solid pen, for which on() stays true and
// stepping does nothing.
struct StyleState {
  const std::vector<int>* runs;
  std::size_t index = 0;
  // Pixels left in the current run. The user must set it to the first run's length before drawing;
  // starting from 0, the first step would already move on to the second run.
  int left = 0;
  bool on() const { return runs->empty() || index % 2 == 0; }
  void step() {
    if (runs->empty()) return;
    if (--left <= 0) {
      index = (index + 1) % runs->size();
      left = (*runs)[index];
    }
  }
  // Moves on by k pixels in less than one pattern's worth of steps. With runs 18 and 6 the pattern
  // is 24 long, so skipping 50 pixels takes only 2 steps.
  void skip(std::int64_t k) {
    if (runs->empty() || k <= 0) return;
    std::int64_t total = 0;
    for (int r : *runs) total += r;
    for (k %= total; k > 0; --k) step();
  }
};

// The pixels of a line from a to b, leaving out b, within lim (surface
// bounds). Pixel i of the line lies i steps along the major axis and
// round(i * minor / major) along the other (ties go toward the line's start
// when it runs backwards), so the part inside lim is found without walking
// the rest; skip(k) accounts for k pixels left out (the pen style's phase).
template <class Put, class Skip>
void line_pixels(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const Rect& lim, Put&& put,
                 Skip&& skip) {
  // The differences are taken in 64 bits because two 32-bit coordinates can lie almost 2^32 apart.
  const std::int64_t dx = std::abs(static_cast<std::int64_t>(x1) - x0), dy = std::abs(static_cast<std::int64_t>(y1) - y0);
  const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
  if (dx == 0 && dy == 0) return;
  const bool xmajor = dx >= dy;
  const std::int64_t n = xmajor ? dx : dy, m = xmajor ? dy : dx;
  const int sa = xmajor ? sx : sy, sb = xmajor ? sy : sx;
  const std::int64_t a0 = xmajor ? x0 : y0, b0 = xmajor ? y0 : x0;
  // An exact half rounds to the smaller minor offset when the major coordinate grows and to the
  // larger one when it falls, so a line and its reverse agree there. From (0,0) to (2,1), step 1
  // gives (2 + 2 - 1) / 4 = 0, pixel (1,0). From (2,1) to (0,0) it gives (2 + 2) / 4 = 1, which is
  // y = 1 - 1 = 0, again pixel (1,0).
  const std::int64_t tie = sa < 0 ? 0 : 1;
  auto minor = [&](std::int64_t i) {
    // The product 2 * i * m can reach about 2^65 for the longest lines, hence the 128-bit step.
    return static_cast<std::int64_t>((static_cast<__int128>(2) * i * m + n - tie) / (2 * n));
  };
  const std::int64_t amin = xmajor ? lim.left : lim.top, amax = xmajor ? lim.right : lim.bottom;
  const std::int64_t bmin = xmajor ? lim.top : lim.left, bmax = xmajor ? lim.bottom : lim.right;
  // The steps to draw are the half-open range lo to hi. Starting hi at n rather than n + 1 is what
  // leaves out the end point.
  std::int64_t lo = 0, hi = n;
  if (sa > 0) {
    lo = std::max(lo, amin - a0);
    hi = std::min(hi, amax - a0);
  } else {
    // Running backwards, step i sits at a0 - i. It must be at most amax - 1, which gives the lower
    // limit, and at least amin, which gives the upper one.
    lo = std::max(lo, a0 - (amax - 1));
    hi = std::min(hi, a0 - amin + 1);
  }
  // The steps whose minor offset can lie inside the bounds.
  const std::int64_t offLo = sb > 0 ? bmin - b0 : b0 - (bmax - 1);
  // offLo and offHi say how far the minor coordinate must have moved from b0 to be at the near and
  // the far edge of the bounds, counted in the line's own direction.
  const std::int64_t offHi = sb > 0 ? bmax - 1 - b0 : b0 - bmin;
  if (offHi < 0 || offLo > m) {
    // The minor offset runs from 0 to m, so a range outside that is never visible. An empty step
    // range leads to the early exit below.
    lo = hi;
  } else if (m > 0) {
    // A horizontal or vertical line has m = 0 and needs no minor limit, which also keeps the
    // divisions below from dividing by zero.
    const std::int64_t first = std::max<std::int64_t>(0, offLo);
    // This inverts the rounding in minor(): the offset reaches first at about step (2 * first - 1)
    // * n / (2 * m). The 2 steps of slack on each side cover truncation and ties, so no visible
    // step is lost. A few steps just outside lim can still get through, so put has to clip for
    // itself.
    const auto ilo = static_cast<std::int64_t>((static_cast<__int128>(2 * first - 1) * n) / (2 * m)) - 2;
    const auto ihi = static_cast<std::int64_t>((static_cast<__int128>(2 * std::min(offHi, m) + 1) * n) / (2 * m)) + 2;
    lo = std::max(lo, ilo);
    hi = std::min(hi, ihi);
  }
  if (lo >= hi) {
    // Even a line wholly out of view advances the pen style by its full length, so that the
    // segments after it keep the right phase.
    skip(n);
    return;
  }
  // Together the skipped and drawn pixels add up to n on every path. With runs 18 and 6, a line
  // entering the surface at step 100 starts 100 % 24 = 4 pixels into the pattern.
  skip(lo);
  for (std::int64_t i = lo; i < hi; ++i) {
    const std::int64_t a = a0 + sa * i, b = b0 + sb * minor(i);
    put(static_cast<std::int32_t>(xmajor ? a : b), static_cast<std::int32_t>(xmajor ? b : a));
  }
  skip(n - hi);
}

// Draws a one-pixel pen by plotting each pixel itself, with the DC's raster operation. Points are
// rounded to pixels and moved to surface coordinates by adding the DC's origin; the clip is in
// surface coordinates too.
void stroke_thin(DC& dc, const Figure& f, const Pen& pen) {
  SurfaceUse use(dc.bitmap, true);
  const Raster r = raster_of(*dc.bitmap);
  const RectSet clip = dc.drawable();
  if (clip.empty()) return;
  const std::uint32_t color = to_pixel(pen_color(dc, pen));
  const std::uint32_t bk = to_pixel(resolve_color(dc, dc.st.bkColor));
  const bool opaque = dc.st.bkMode == OPAQUE;
  const std::vector<int> runs = pen_runs(pen);
  // One style state serves the whole figure, so the pattern runs on across corners and from one
  // subfigure to the next instead of starting again.
  StyleState style{&runs};
  if (!runs.empty()) style.left = runs[0];
  const int rop2 = dc.st.rop2;
  auto put = [&](std::int32_t x, std::int32_t y) {
    // In the gaps of a styled pen, the opaque background mode plots the background colour and the
    // transparent mode leaves the pixel alone.
    if (style.on()) {
      plot(r, clip, x, y, color, rop2);
    } else if (opaque) {
      plot(r, clip, x, y, bk, rop2);
    }
    // The style moves on for every pixel visited, drawn or not. Pixels that line_pixels leaves out
    // are counted through skip instead.
    style.step();
  };
  std::size_t base = 0;
  for (std::size_t s = 0; s < f.counts.size(); ++s) {
    const int n = f.counts[s];
    auto px = [&](int i) { return clamp_i32(std::round(f.xy[2 * (base + i)])) + dc.origin.x; };
    auto py = [&](int i) { return clamp_i32(std::round(f.xy[2 * (base + i) + 1])) + dc.origin.y; };
    // A closed figure gets one more segment, from its last point back to the first through the
    // modulo below. Each segment leaves out its end pixel, so a corner is plotted once, by the
    // segment that starts there, which matters for XOR-like operations. An open figure's last
    // point stays undrawn.
    const int segments = f.closed[s] ? n : n - 1;
    const Rect lim{0, 0, r.w, r.h};
    for (int i = 0; i < segments; ++i) {
      const int j = (i + 1) % n;
      line_pixels(px(i), py(i), px(j), py(j), lim, put, [&](std::int64_t k) { style.skip(k); });
    }
    base += static_cast<std::size_t>(n);
  }
}

// Sets cap, join, width and dashes on the cairo context. Only extended pens carry their own cap
// and join; others are drawn round.
void apply_pen_style(cairo_t* cr, const Pen& pen, double width) {
  const std::uint32_t cap = pen.extended ? (pen.style & PS_ENDCAP_MASK) : PS_ENDCAP_ROUND;
  const std::uint32_t join = pen.extended ? (pen.style & PS_JOIN_MASK) : PS_JOIN_ROUND;
  cairo_set_line_cap(cr, cap == PS_ENDCAP_FLAT ? CAIRO_LINE_CAP_BUTT
                         : cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                                   : CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, join == PS_JOIN_MITER ? CAIRO_LINE_JOIN_MITER
                          : join == PS_JOIN_BEVEL ? CAIRO_LINE_JOIN_BEVEL
                                                  : CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_width(cr, width);
  std::vector<int> runs = pen_runs(pen);
  // An alternate pen gets no dash here, so it comes out solid when it is drawn wide.
  if (!runs.empty() && pen.kind() != PS_ALTERNATE) {
    std::vector<double> d;
    // The built-in patterns grow with the pen: at width 6 the unit is 2, so a dash of 18 on and 6
    // off becomes 36 and 12. User lengths are taken as they are.
    const double unit = pen.kind() == PS_USERSTYLE ? 1.0 : width / 3.0;
    for (int v : runs) d.push_back(v * unit);
    cairo_set_dash(cr, d.data(), static_cast<int>(d.size()), 0);
  }
}

// Builds the cairo path, one subpath for each subfigure. stroke_wide passes an offset of 0.5 to
// put points on pixel centres: a pen of width 3 at 10 then covers 9 to 12, the same span
// Figure::bounds gives.
void figure_path(cairo_t* cr, const Figure& f, double offset) {
  std::size_t base = 0;
  for (std::size_t s = 0; s < f.counts.size(); ++s) {
    const int n = f.counts[s];
    for (int i = 0; i < n; ++i) {
      const double x = f.xy[2 * (base + i)] + offset, y = f.xy[2 * (base + i) + 1] + offset;
      if (i == 0) {
        cairo_move_to(cr, x, y);
      } else {
        cairo_line_to(cr, x, y);
      }
    }
    if (f.closed[s]) cairo_close_path(cr);
    base += static_cast<std::size_t>(n);
  }
}

// Draws a pen wider than one pixel: cairo strokes the figure into a mask, and the mask is then
// composited in the pen's colour with the clip and raster operation. The mask holds only the
// stroke, so gaps of a styled pen are not filled with the background colour as in stroke_thin.
void stroke_wide(DC& dc, const Figure& f, const Pen& pen, double width) {
  Rect box = f.bounds(width + 2);
  box.left += dc.origin.x;
  box.right += dc.origin.x + 1;
  box.top += dc.origin.y;
  box.bottom += dc.origin.y + 1;
  // Cutting the box to the bitmap keeps the mask no larger than the surface, however far the
  // figure's coordinates reach.
  box.left = std::max(box.left, 0);
  box.top = std::max(box.top, 0);
  box.right = std::min(box.right, dc.bitmap->width);
  box.bottom = std::min(box.bottom, dc.bitmap->height);
  if (box.right <= box.left || box.bottom <= box.top) return;
  const RectSet clip = dc.drawable();
  if (!clip.intersects(box)) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, box.right - box.left, box.bottom - box.top);
  cairo_t* cr = cairo_create(mask);
  // Without antialiasing a mask pixel is either fully covered or empty, so the edges are hard, as
  // in stroke_thin.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // Maps the figure's device coordinates into the mask: the DC's origin leads to the surface, and
  // subtracting the box's corner leads to the mask's own top left.
  cairo_translate(cr, dc.origin.x - box.left, dc.origin.y - box.top);
  apply_pen_style(cr, pen, width);
  figure_path(cr, f, 0.5);
  cairo_stroke(cr);
  cairo_destroy(cr);
  // Cairo requires a flush before the pixels of an image surface are read directly.
  cairo_surface_flush(mask);
  SurfaceUse use(dc.bitmap, true);
  Paint paint;
  paint.color = to_pixel(pen_color(dc, pen));
  composite_mask(raster_of(*dc.bitmap), cairo_image_surface_get_data(mask), cairo_image_surface_get_stride(mask), box,
                 clip, paint, dc.st.rop2);
  // The mask's pixels belong to the surface, so it can only be released after the compositing.
  cairo_surface_destroy(mask);
}

}  // namespace

// Strokes with the given pen, or with the DC's own when none is given. A missing or null pen or an
// empty figure draws nothing. Vector DCs get the whole figure; raster ones go the thin or the wide
// way.
void stroke_figure(DC& dc, const Figure& f, const Pen* penArg) {
  const Pen* pen = penArg ? penArg : dc.st.pen.get();
  if (!pen || pen->kind() == PS_NULL || f.empty()) return;
  const double width = pen_width(dc, *pen);
  if (dc.kind == DcKind::Vector) {
    std::vector<bool> closed = f.closed;
    vector_stroke(dc, f.xy, f.counts, closed, *pen);
    return;
  }
  if (!dc.raster() || !dc.bitmap) return;
  if (width <= 1) {
    stroke_thin(dc, f, *pen);
  } else {
    stroke_wide(dc, f, *pen, width);
  }
}

// Fills an area given in device coordinates, before the DC's origin is added. Most fills in this
// code end here, figures and regions alike.
void fill_device_area(DC& dc, const RectSet& area, const Brush& brush, int rop2) {
  if (brush.style == BS_NULL) return;
  if (dc.kind == DcKind::Vector) {
    std::vector<double> xy;
    std::vector<int> counts;
    // Each rectangle becomes a polygon of its four corners. The raster operation is not passed on,
    // so it has no effect on a vector DC.
    for (const Rect& r : area.rects()) {
      xy.insert(xy.end(), {double(r.left), double(r.top), double(r.right), double(r.top), double(r.right),
                           double(r.bottom), double(r.left), double(r.bottom)});
      counts.push_back(4);
    }
    if (!counts.empty()) vector_fill_polygons(dc, xy, counts, WINDING, brush);
    return;
  }
  if (!dc.raster() || !dc.bitmap) return;
  // A copy is moved by the origin first, since drawable() is in surface coordinates; intersecting
  // before the move would clip in the wrong place.
  RectSet a = area;
  a.offset(dc.origin.x, dc.origin.y);
  a = a.intersect(dc.drawable());
  if (a.empty()) return;
  Paint paint;
  if (!brush_paint(dc, brush, paint)) return;
  SurfaceUse use(dc.bitmap, true);
  fill_area(raster_of(*dc.bitmap), a, paint, rop2);
}

// Fills with the given brush, or the DC's own when none is given. A rop2 of 0 stands for the DC's
// current raster operation.
void fill_figure(DC& dc, const Figure& f, int fillMode, const Brush* brushArg, int rop2) {
  const Brush* brush = brushArg ? brushArg : dc.st.brush.get();
  if (!brush || brush->style == BS_NULL || f.empty()) return;
  if (dc.kind == DcKind::Vector) {
    vector_fill_polygons(dc, f.xy, f.counts, fillMode, *brush);
    return;
  }
  if (!dc.raster()) return;
  if (!dc.bitmap) return;
  // Only the surface's part of the figure is scanned.
  const Rect limit{-dc.origin.x, -dc.origin.y, dc.bitmap->width - dc.origin.x, dc.bitmap->height - dc.origin.y};
  // The limit is the bitmap in the figure's coordinates: with origin (20, 10) and a bitmap of 100
  // by 50 it is -20, -10, 80, 40. The resulting area is still without the origin, which
  // fill_device_area adds.
  const RectSet area = RectSet::from_polygons(f.xy.data(), f.counts.data(), f.counts.size(), fillMode, &limit);
  fill_device_area(dc, area, *brush, rop2 ? rop2 : dc.st.rop2);
}

}  // namespace detail

using namespace detail;

namespace {

// The space a shape is built in: device space in the compatible mode (the
// box loses its right and bottom edge), logical space under a world
// transform in the advanced mode (mapped point by point afterwards).
struct ShapeSpace {
  // When true, the box is already in device pixels and m is left unused. When false, the box is in
  // logical units and add_points maps each point through m.
  bool device = true;
  Matrix m;
  double l = 0, t = 0, r = 0, b = 0;
};

// Puts the corners in order, so callers may give them either way round. In device space they are
// sorted after mapping, because a transform can flip an axis.
ShapeSpace shape_space(const DC& dc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b) {
  ShapeSpace s;
  const Matrix m = dc.transform();
  if (dc.st.graphicsMode == GM_ADVANCED) {
    s.device = false;
    s.m = m;
    s.l = std::min(l, r);
    s.r = std::max(l, r);
    s.t = std::min(t, b);
    s.b = std::max(t, b);
    return s;
  }
  double x0, y0, x1, y1;
  m.map(l, t, x0, y0);
  m.map(r, b, x1, y1);
  s.l = std::round(std::min(x0, x1));
  // Right and bottom become the last pixel inside: 10 to 20 gives l = 10 and r = 19. An empty box
  // therefore ends up with r = l - 1, which rectangle() tests for.
  s.r = std::round(std::max(x0, x1)) - 1;
  s.t = std::round(std::min(y0, y1));
  s.b = std::round(std::max(y0, y1)) - 1;
  return s;
}

// Appends points of the shape's space to the figure in device coordinates. They are not rounded
// here, unlike in map_points.
void add_points(Figure& f, const ShapeSpace& s, const std::vector<double>& xy) {
  for (std::size_t i = 0; i + 1 < xy.size(); i += 2) {
    double x = xy[i], y = xy[i + 1];
    if (!s.device) s.m.map(xy[i], xy[i + 1], x, y);
    f.add(x, y);
  }
}

// Shrinks the box of an inside-frame pen so that the pen stays inside it.
void inside_frame(const DC& dc, ShapeSpace& s) {
  const Pen* pen = dc.st.pen.get();
  if (!pen || pen->kind() != PS_INSIDEFRAME) return;
  const double w = pen_width(dc, *pen);
  if (w <= 1) return;
  const double k = std::floor(w / 2);
  // The sides give up w - 1 pixels in all. For w = 4, k is 2, so the left moves in by 2 and the
  // right by 1, matching a pen of even width that reaches one pixel further to the left of its
  // point than to the right.
  s.l += k;
  s.t += k;
  s.r -= (w - 1 - k);
  s.b -= (w - 1 - k);
  // A pen thicker than the box would turn it inside out; it collapses to a line or a point
  // instead.
  if (s.r < s.l) s.r = s.l;
  if (s.b < s.t) s.b = s.t;
}

void map_points(const DC& dc, const Point* p, std::size_t n, Figure& f) {
  const Matrix m = dc.transform();
  for (std::size_t i = 0; i < n; ++i) {
    double x, y;
    m.map(p[i].x, p[i].y, x, y);
    f.add(std::round(x), std::round(y));
  }
}

// A missing or null pen counts as 0, which makes Figure::bounds return the bare geometry for the
// metafile's bounds.
double current_pen_width(const DC& dc) { return dc.st.pen && dc.st.pen->kind() != PS_NULL ? pen_width(dc, *dc.st.pen) : 0; }

// The fill comes first so that the outline lies on top of its edge.
bool draw_figure(DC& dc, Figure& f, bool fill) {
  if (fill) fill_figure(dc, f, dc.st.polyFillMode, nullptr);
  stroke_figure(dc, f);
  return true;
}

// Points of the arc from angle a0 to a1 on the ellipse inscribed in the box,
// in the DC's arc direction (counter-clockwise on the screen by default).
void arc_points(const ShapeSpace& s, double xs, double ys, double xe, double ye, int direction, bool yUp,
                std::vector<double>& xy) {
  const double cx = (s.l + s.r) / 2, cy = (s.t + s.b) / 2, rx = (s.r - s.l) / 2, ry = (s.b - s.t) / 2;
  // The start and end points need not lie on the ellipse; they only give directions from the
  // centre. Scaling by the other radius turns a direction into the ellipse's own parameter: with
  // rx = 100, ry = 50 and a point 50 right and 50 down, the angle is atan2(5000, 2500), which
  // meets the ellipse at about (44.7, 44.7), on that same ray. A radius of 0 is replaced by 1 to
  // keep the angle meaningful.
  double a0 = std::atan2((ys - cy) * (rx ? rx : 1), (xs - cx) * (ry ? ry : 1));
  double a1 = std::atan2((ye - cy) * (rx ? rx : 1), (xe - cx) * (ry ? ry : 1));
  // On a y-down surface counter-clockwise runs toward smaller angles.
  const bool ccw = (direction == AD_COUNTERCLOCKWISE) != yUp;
  // The sweep is brought into the range above 0 up to a full turn, so equal start and end
  // directions give the whole ellipse rather than nothing.
  double sweep = ccw ? a0 - a1 : a1 - a0;
  while (sweep <= 1e-9) sweep += 2 * M_PI;
  while (sweep > 2 * M_PI + 1e-9) sweep -= 2 * M_PI;
  // For a circle this is about one segment for every 2 units of arc: radius 100 and a full turn
  // give 200 * 6.283 / 4, or 314 segments. Tiny arcs still get 4, and huge ones stop at 4096.
  const int n = static_cast<int>(std::clamp((rx + ry) * sweep / 4, 4.0, 4096.0));
  for (int i = 0; i <= n; ++i) {
    const double a = ccw ? a0 - sweep * i / n : a0 + sweep * i / n;
    xy.push_back(cx + rx * std::cos(a));
    xy.push_back(cy + ry * std::sin(a));
  }
}

// Shared body of arc, pie and chord, chosen by kind 0, 1 and 2; kind also indexes the names for
// the log.
bool arc_shape(HDC hdc, int kind, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::int32_t xs,
               std::int32_t ys, std::int32_t xe, std::int32_t ye) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  static const char* names[] = {"Arc", "Pie", "Chord"};
  if (dc->logging) log_call(*dc, "%s %d %d %d %d %d %d %d %d", names[kind], l, t, r, b, xs, ys, xe, ye);
  ShapeSpace s = shape_space(*dc, l, t, r, b);
  inside_frame(*dc, s);
  double sx = xs, sy = ys, ex = xe, ey = ye;
  bool yUp = false;
  // The two direction points must be in the same space as the box. In the advanced mode all of
  // them stay logical, and add_points maps the finished curve.
  if (s.device) {
    const Matrix m = dc->transform();
    m.map(xs, ys, sx, sy);
    m.map(xe, ye, ex, ey);
  } else {
    yUp = false;
  }
  std::vector<double> xy;
  arc_points(s, sx, sy, ex, ey, dc->st.arcDirection, yUp, xy);
  Figure f;
  f.begin();
  // A pie starts at the centre, so closing the figure draws both radii. A chord has no such point,
  // and closing it joins the ends of the curve.
  if (kind == 1) {
    std::vector<double> c = {(s.l + s.r) / 2, (s.t + s.b) / 2};
    add_points(f, s, c);
  }
  add_points(f, s, xy);
  if (kind != 0) f.close();
  // While recording, the shape is built only for its device bounds. The record itself keeps the
  // caller's logical coordinates, and nothing is drawn.
  if (Recorder* rec = recorder(*dc)) {
    record_arc(*rec, kind == 0 ? 45u : kind == 1 ? 47u : 46u, Rect{l, t, r, b}, Point{xs, ys}, Point{xe, ye});
    add_bounds(*rec, f.bounds(current_pen_width(*dc)));
    return true;
  }
  return draw_figure(*dc, f, kind != 0);
}

}  // namespace

bool line_to(HDC hdc, std::int32_t x, std::int32_t y) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->logging) log_call(*dc, "LineTo %d %d", x, y);
  Figure f;
  f.begin();
  // The old position must be taken as the start before the current position is moved below. The
  // move happens whether the line is recorded or drawn.
  const Point pts[2] = {dc->st.cur, {x, y}};
  map_points(*dc, pts, 2, f);
  dc->st.cur = {x, y};
  if (Recorder* rec = recorder(*dc)) {
    record_pair(*rec, 54 /* EMR_LINETO */, x, y);
    add_bounds(*rec, f.bounds(current_pen_width(*dc)));
    return true;
  }
  stroke_figure(*dc, f);
  return true;
}

bool polyline(HDC hdc, const Point* points, int count) {
  auto dc = dc_of(hdc);
  if (!dc || !points || count < 2) return false;
  if (dc->logging) log_call(*dc, "Polyline %d", count);
  Figure f;
  f.begin();
  map_points(*dc, points, static_cast<std::size_t>(count), f);
  if (Recorder* rec = recorder(*dc)) {
    record_poly(*rec, 87 /* EMR_POLYLINE16 */, points, static_cast<std::uint32_t>(count), f.bounds(current_pen_width(*dc)));
    return true;
  }
  stroke_figure(*dc, f);
  return true;
}

bool polyline_to(HDC hdc, const Point* points, int count) {
  auto dc = dc_of(hdc);
  if (!dc || !points || count < 1) return false;
  if (dc->logging) log_call(*dc, "PolylineTo %d", count);
  Figure f;
  f.begin();
  // The line starts at the current position, so this has to run before the position is set to the
  // last point. It also explains why a single point is enough here while polyline needs two.
  map_points(*dc, &dc->st.cur, 1, f);
  map_points(*dc, points, static_cast<std::size_t>(count), f);
  dc->st.cur = points[count - 1];
  if (Recorder* rec = recorder(*dc)) {
    // Only the caller's points are recorded, not the starting position.
    record_poly(*rec, 89 /* EMR_POLYLINETO16 */, points, static_cast<std::uint32_t>(count), f.bounds(current_pen_width(*dc)));
    return true;
  }
  stroke_figure(*dc, f);
  return true;
}

bool poly_polyline(HDC hdc, const Point* points, const std::uint32_t* counts, std::uint32_t polylines) {
  auto dc = dc_of(hdc);
  if (!dc || !points || !counts) return false;
  Figure f;
  std::size_t k = 0;
  for (std::uint32_t i = 0; i < polylines; ++i) {
    // A subfigure of fewer than two points fails the whole call. Since recording and drawing come
    // after this loop, nothing has been output by then. Zero polylines pass the loop and succeed
    // without drawing.
    if (counts[i] < 2) return false;
    f.begin();
    map_points(*dc, points + k, counts[i], f);
    k += counts[i];
  }
  if (dc->logging) log_call(*dc, "PolyPolyline %u", polylines);
  if (Recorder* rec = recorder(*dc)) {
    record_poly_poly(*rec, 90 /* EMR_POLYPOLYLINE16 */, points, counts, polylines, f.bounds(current_pen_width(*dc)));
    return true;
  }
  stroke_figure(*dc, f);
  return true;
}

bool polygon(HDC hdc, const Point* points, int count) {
  auto dc = dc_of(hdc);
  if (!dc || !points || count < 2) return false;
  if (dc->logging) log_call(*dc, "Polygon %d", count);
  Figure f;
  f.begin();
  map_points(*dc, points, static_cast<std::size_t>(count), f);
  f.close();
  if (Recorder* rec = recorder(*dc)) {
    record_poly(*rec, 86 /* EMR_POLYGON16 */, points, static_cast<std::uint32_t>(count), f.bounds(current_pen_width(*dc)));
    return true;
  }
  return draw_figure(*dc, f, true);
}

// All polygons go into one figure, so the fill mode is applied to them together, and one polygon
// inside another can form a hole. As in poly_polyline, one bad count fails the call before any
// output.
bool poly_polygon(HDC hdc, const Point* points, const int* counts, int polygons) {
  auto dc = dc_of(hdc);
  if (!dc || !points || !counts || polygons < 1) return false;
  Figure f;
  std::size_t k = 0;
  std::vector<std::uint32_t> ucounts;
  for (int i = 0; i < polygons; ++i) {
    if (counts[i] < 2) return false;
    f.begin();
    map_points(*dc, points + k, static_cast<std::size_t>(counts[i]), f);
    f.close();
    k += static_cast<std::size_t>(counts[i]);
    ucounts.push_back(static_cast<std::uint32_t>(counts[i]));
  }
  if (dc->logging) log_call(*dc, "PolyPolygon %d", polygons);
  if (Recorder* rec = recorder(*dc)) {
    record_poly_poly(*rec, 91 /* EMR_POLYPOLYGON16 */, points, ucounts.data(), static_cast<std::uint32_t>(polygons),
                     f.bounds(current_pen_width(*dc)));
    return true;
  }
  return draw_figure(*dc, f, true);
}

namespace {
// Turns a chain of cubic curves into line points. The caller must have begun a subfigure, and
// count should be a multiple of 3, two control points and an end point for each curve; a remainder
// is ignored.
void bezier_points(const DC& dc, const Point* p0, const Point* pts, std::uint32_t count, Figure& f) {
  const Matrix m = dc.transform();
  double cx, cy;
  m.map(p0->x, p0->y, cx, cy);
  f.add(std::round(cx), std::round(cy));
  for (std::uint32_t i = 0; i + 2 < count; i += 3) {
    double x1, y1, x2, y2, x3, y3;
    m.map(pts[i].x, pts[i].y, x1, y1);
    m.map(pts[i + 1].x, pts[i + 1].y, x2, y2);
    m.map(pts[i + 2].x, pts[i + 2].y, x3, y3);
    const double len = std::hypot(x1 - cx, y1 - cy) + std::hypot(x2 - x1, y2 - y1) + std::hypot(x3 - x2, y3 - y2);
    // The length of the control polygon is never shorter than the curve, so a third of it gives
    // steps of about 3 pixels or less until the cap is reached. A length of 300 gives 100
    // segments.
    const int n = std::clamp(static_cast<int>(len / 3), 4, 256);
    for (int k = 1; k <= n; ++k) {
      const double t = static_cast<double>(k) / n, u = 1 - t;
      const double x = u * u * u * cx + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
      const double y = u * u * u * cy + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
      f.add(std::round(x), std::round(y));
    }
    // The next curve starts from the unrounded end point, so rounding of the added points does not
    // build up along the chain.
    cx = x3;
    cy = y3;
  }
}
}  // namespace

bool poly_bezier(HDC hdc, const Point* points, std::uint32_t count) {
  auto dc = dc_of(hdc);
  // The first point is the start and each curve takes three more, so valid counts are 4, 7, 10 and
  // so on.
  if (!dc || !points || count < 4 || (count - 1) % 3 != 0) return false;
  Figure f;
  f.begin();
  bezier_points(*dc, points, points + 1, count - 1, f);
  if (Recorder* rec = recorder(*dc)) {
    record_poly(*rec, 85 /* EMR_POLYBEZIER16 */, points, count, f.bounds(current_pen_width(*dc)));
    return true;
  }
  stroke_figure(*dc, f);
  return true;
}

bool poly_bezier_to(HDC hdc, const Point* points, std::uint32_t count) {
  auto dc = dc_of(hdc);
  if (!dc || !points || count < 3 || count % 3 != 0) return false;
  Figure f;
  f.begin();
  // A copy of the current position serves as the start, since the points passed in hold only
  // control and end points. The position itself moves after the curves are built.
  const Point start = dc->st.cur;
  bezier_points(*dc, &start, points, count, f);
  dc->st.cur = points[count - 1];
  if (Recorder* rec = recorder(*dc)) {
    record_poly(*rec, 88 /* EMR_POLYBEZIERTO16 */, points, count, f.bounds(current_pen_width(*dc)));
    return true;
  }
  stroke_figure(*dc, f);
  return true;
}

bool rectangle(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->logging) log_call(*dc, "Rectangle %d %d %d %d", left, top, right, bottom);
  ShapeSpace s = shape_space(*dc, left, top, right, bottom);
  inside_frame(*dc, s);
  Figure f;
  f.begin();
  add_points(f, s, {s.l, s.t, s.r, s.t, s.r, s.b, s.l, s.b});
  f.close();
  if (Recorder* rec = recorder(*dc)) {
    record_rect(*rec, 43 /* EMR_RECTANGLE */, Rect{left, top, right, bottom}, true);
    add_bounds(*rec, f.bounds(current_pen_width(*dc)));
    return true;
  }
  // An empty box draws nothing but still succeeds. This comes after the recording branch, so such
  // a rectangle is still recorded.
  if (s.device && (s.r < s.l || s.b < s.t)) return true;
  if (s.device && (s.r == s.l || s.b == s.t)) {
    // A box one pixel wide or high: its outline is a single line.
    Figure line;
    line.begin();
    line.add(s.l, s.t);
    // A thin line leaves out its end pixel, so the end is set one further along the long side. A
    // box from (10, 5) to (20, 6) has r = 19 and b = 5; the line runs from (10, 5) to (20, 5) and
    // covers 10 to 19.
    line.add(s.r + (s.r == s.l ? 0 : 1), s.b + (s.b == s.t ? 0 : 1));
    // For a single pixel both ends would coincide and nothing would be drawn, so the end's x moves
    // by one.
    if (s.r == s.l && s.b == s.t) line.xy[2] += 1;
    stroke_figure(*dc, line);
    return true;
  }
  return draw_figure(*dc, f, true);
}

bool round_rect(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom,
                std::int32_t width, std::int32_t height) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->logging) log_call(*dc, "RoundRect %d %d %d %d %d %d", left, top, right, bottom, width, height);
  ShapeSpace s = shape_space(*dc, left, top, right, bottom);
  inside_frame(*dc, s);
  double ew = width, eh = height;
  // The corner sizes must be in the same units as the box. In device space they take the scale of
  // each axis, without its sign, so a flipped axis still gives positive radii. In the advanced
  // mode the point mapping scales them.
  if (s.device) {
    const Matrix m = dc->transform();
    ew = std::abs(width * m.a);
    eh = std::abs(height * m.d);
  }
  std::vector<double> xy;
  round_rect_points(s.l, s.t, s.r, s.b, ew, eh, xy);
  Figure f;
  f.begin();
  add_points(f, s, xy);
  f.close();
  if (Recorder* rec = recorder(*dc)) {
    record_round_rect(*rec, Rect{left, top, right, bottom}, Size{width, height});
    add_bounds(*rec, f.bounds(current_pen_width(*dc)));
    return true;
  }
  return draw_figure(*dc, f, true);
}

bool ellipse(HDC hdc, std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  if (dc->logging) log_call(*dc, "Ellipse %d %d %d %d", left, top, right, bottom);
  ShapeSpace s = shape_space(*dc, left, top, right, bottom);
  inside_frame(*dc, s);
  std::vector<double> xy;
  // The box already excludes its right and bottom edge, so for 10 to 20 the curve runs between 10
  // and 19 and a thin outline stays within the rectangle.
  ellipse_polygon(s.l, s.t, s.r, s.b, xy);
  Figure f;
  f.begin();
  add_points(f, s, xy);
  f.close();
  if (Recorder* rec = recorder(*dc)) {
    record_rect(*rec, 42 /* EMR_ELLIPSE */, Rect{left, top, right, bottom}, true);
    add_bounds(*rec, f.bounds(current_pen_width(*dc)));
    return true;
  }
  return draw_figure(*dc, f, true);
}

bool arc(HDC hdc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::int32_t xs, std::int32_t ys,
         std::int32_t xe, std::int32_t ye) {
  return arc_shape(hdc, 0, l, t, r, b, xs, ys, xe, ye);
}
bool pie(HDC hdc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::int32_t xs, std::int32_t ys,
         std::int32_t xe, std::int32_t ye) {
  return arc_shape(hdc, 1, l, t, r, b, xs, ys, xe, ye);
}
bool chord(HDC hdc, std::int32_t l, std::int32_t t, std::int32_t r, std::int32_t b, std::int32_t xs, std::int32_t ys,
           std::int32_t xe, std::int32_t ye) {
  return arc_shape(hdc, 2, l, t, r, b, xs, ys, xe, ye);
}

// ---- Pixels -----------------------------------------------------------------------------------

namespace {
// Gives surface coordinates, with the DC's origin added. The result may lie off the surface and
// the return value is always true, so callers check the bounds themselves.
bool device_point(const DC& dc, std::int32_t x, std::int32_t y, std::int32_t& sx, std::int32_t& sy) {
  double dx, dy;
  dc.transform().map(x, y, dx, dy);
  sx = clamp_i32(std::round(dx)) + dc.origin.x;
  sy = clamp_i32(std::round(dy)) + dc.origin.y;
  return true;
}
}  // namespace

// Returns the colour that was set, or CLR_INVALID if the pixel is clipped or there is no surface.
// The DC's raster operation plays no part: the pixel is simply replaced.
COLORREF set_pixel(HDC hdc, std::int32_t x, std::int32_t y, COLORREF color) {
  auto dc = dc_of(hdc);
  if (!dc) return CLR_INVALID;
  if (dc->logging) log_call(*dc, "SetPixel %d %d %06X", x, y, color);
  const COLORREF c = resolve_color(*dc, color);
  if (Recorder* rec = recorder(*dc)) {
    // The record keeps the colour as the caller gave it, while the return value is the resolved
    // one.
    record_pixel(*rec, Point{x, y}, color);
    const Rect d = device_rect(*dc, x, y, x, y);
    add_bounds(*rec, Rect{d.left, d.top, d.left + 1, d.top + 1});
    return c;
  }
  if (dc->kind == DcKind::Vector) {
    auto b = std::make_shared<Brush>();
    b->color = c;
    const Rect d = device_rect(*dc, x, y, x, y);
    // A vector DC has no pixels to write, so the pixel becomes a filled box one device unit on
    // each side.
    fill_device_area(*dc, RectSet(Rect{d.left, d.top, d.left + 1, d.top + 1}), *b, R2_COPYPEN);
    return c;
  }
  if (!dc->raster() || !dc->bitmap) return CLR_INVALID;
  std::int32_t sx, sy;
  device_point(*dc, x, y, sx, sy);
  SurfaceUse use(dc->bitmap, true);
  const Raster r = raster_of(*dc->bitmap);
  if (sx < 0 || sy < 0 || sx >= r.w || sy >= r.h || !dc->drawable().contains(sx, sy)) return CLR_INVALID;
  std::uint32_t& p = r.px[static_cast<std::ptrdiff_t>(sy) * r.stride + sx];
  p = r.mono ? mono_of(to_pixel(c)) : to_pixel(c);
  // Read back from the surface, so on a monochrome bitmap the caller gets the colour actually
  // stored, not the one asked for.
  return to_colorref(p);
}

bool set_pixel_v(HDC hdc, std::int32_t x, std::int32_t y, COLORREF color) {
  return set_pixel(hdc, x, y, color) != CLR_INVALID;
}

COLORREF get_pixel(HDC hdc, std::int32_t x, std::int32_t y) {
  auto dc = dc_of(hdc);
  if (!dc || !dc->raster() || !dc->bitmap) return CLR_INVALID;
  std::int32_t sx, sy;
  device_point(*dc, x, y, sx, sy);
  SurfaceUse use(dc->bitmap, false);
  const Raster r = raster_of(*dc->bitmap);
  // The clip limits reading as well as writing: a pixel outside the drawable area gives
  // CLR_INVALID even when it lies on the bitmap.
  if (sx < 0 || sy < 0 || sx >= r.w || sy >= r.h || !dc->drawable().contains(sx, sy)) return CLR_INVALID;
  return to_colorref(r.px[static_cast<std::ptrdiff_t>(sy) * r.stride + sx] & 0xFFFFFF);
}

// ---- Fills without the pen ------------------------------------------------------------------------

namespace {

// Handles pass through brush_from_color_index first, so callers may give a system colour index in
// place of a brush. Callers test the result for null.
std::shared_ptr<Brush> brush_of(HBRUSH handle) {
  return get<Brush>(brush_from_color_index(handle), OBJ_BRUSH);
}

// The device rectangle of a logical one, right and bottom outside.
Rect fill_box(const DC& dc, const Rect& r) {
  const Rect d = device_rect(dc, r.left, r.top, r.right, r.bottom);
  return d;
}

}  // namespace

// Paints over the area with R2_COPYPEN, whatever raster operation the DC has set; fill_rgn uses
// the DC's own. Returns 1 on success and 0 if the DC, rectangle or brush is missing.
int fill_rect(HDC hdc, const Rect* rect, HBRUSH brushHandle) {
  auto dc = dc_of(hdc);
  auto brush = brush_of(brushHandle);
  if (!dc || !rect || !brush) return 0;
  if (dc->logging) log_call(*dc, "FillRect %d %d %d %d", rect->left, rect->top, rect->right, rect->bottom);
  const Rect d = fill_box(*dc, *rect);
  if (Recorder* rec = recorder(*dc)) {
    // Recorded as a pattern blit with the brush selected.
    HGDIOBJ old = dc->st.brushHandle;
    // The order matters: the brush is selected, the blit uses it, and the DC's own brush is
    // selected again so that later records see the right one.
    record_select(*rec, brush_from_color_index(brushHandle), *brush);
    BltRecord b{};
    b.type = 76;  // EMR_BITBLT
    // The destination is in logical units, as position and size, while the bounds set below are in
    // device coordinates.
    b.dest = {rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
    b.rop = PATCOPY;
    b.bounds = d;
    record_blt(*rec, b);
    if (auto ob = get_object_ptr(old)) record_select(*rec, old, *ob);
    return 1;
  }
  fill_device_area(*dc, RectSet(d), *brush, R2_COPYPEN);
  return 1;
}

int frame_rect(HDC hdc, const Rect* rect, HBRUSH brushHandle) {
  auto dc = dc_of(hdc);
  auto brush = brush_of(brushHandle);
  if (!dc || !rect || !brush) return 0;
  if (rect->right <= rect->left || rect->bottom <= rect->top) return 0;
  const Rect sides[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                         {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                         {rect->left, rect->top, rect->left + 1, rect->bottom},
                         {rect->right - 1, rect->top, rect->right, rect->bottom}};
  // The sides are one logical unit thick and overlap at the corners, which does no harm because
  // fill_rect overwrites. Going through fill_rect also covers recording and vector DCs.
  for (const Rect& s : sides) fill_rect(hdc, &s, brushHandle);
  return 1;
}

bool invert_rect(HDC hdc, const Rect* rect) {
  if (!rect) return false;
  return pat_blt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

bool draw_focus_rect(HDC hdc, const Rect* rect) {
  auto dc = dc_of(hdc);
  if (!dc || !rect) return false;
  if (dc->logging) log_call(*dc, "DrawFocusRect %d %d %d %d", rect->left, rect->top, rect->right, rect->bottom);
  // Here nothing is drawn or recorded, yet the call succeeds.
  if (recorder(*dc) || dc->kind == DcKind::Vector) {
    // Drawn as a dotted frame (a focus rectangle has no meaning on paper).
    return true;
  }
  if (!dc->raster() || !dc->bitmap) return false;
  const Rect d = fill_box(*dc, *rect);
  if (d.right <= d.left || d.bottom <= d.top) return true;
  SurfaceUse use(dc->bitmap, true);
  const Raster r = raster_of(*dc->bitmap);
  const RectSet clip = dc->drawable();
  const std::int32_t ox = dc->origin.x, oy = dc->origin.y;
  // Every other pixel of the one-pixel frame, by exclusive or, each pixel once.
  auto toggle = [&](std::int32_t x, std::int32_t y) {
    // The test uses device coordinates rather than the distance from the corner, so the dots fall
    // on the same grid for any rectangle. Drawing the same rectangle again restores the pixels.
    if (((x + y) & 1) == 0) plot(r, clip, x + ox, y + oy, 0xFFFFFF, R2_XORPEN);
  };
  for (std::int32_t x = d.left; x < d.right; ++x) {
    toggle(x, d.top);
    // In a frame one pixel high, top and bottom are the same row; a second exclusive or would wipe
    // out the first.
    if (d.bottom - 1 > d.top) toggle(x, d.bottom - 1);
  }
  // The rows above already covered the corners, so the columns start one below the top and stop
  // one above the bottom.
  for (std::int32_t y = d.top + 1; y < d.bottom - 1; ++y) {
    toggle(d.left, y);
    if (d.right - 1 > d.left) toggle(d.right - 1, y);
  }
  return true;
}

namespace {

// A region given to the filling calls is in logical units: its device area.
RectSet device_area(const DC& dc, const RectSet& logical) {
  const Matrix m = dc.transform();
  // With an identity transform the region is already in device units and is returned as it is.
  if (m.a == 1 && m.b == 0 && m.c == 0 && m.d == 1 && m.e == 0 && m.f == 0) return logical;
  std::vector<Rect> mapped;
  mapped.reserve(logical.rects().size());
  for (const Rect& r : logical.rects()) mapped.push_back(device_rect(dc, r.left, r.top, r.right, r.bottom));
  // A flipped or scaled transform can change the order of the rectangles, so the set is built anew
  // from the mapped ones.
  return RectSet::from_rects(mapped.data(), mapped.size());
}

}  // namespace

bool fill_rgn(HDC hdc, HRGN region, HBRUSH brushHandle) {
  auto dc = dc_of(hdc);
  auto r = get<Region>(region, OBJ_REGION);
  auto brush = brush_of(brushHandle);
  if (!dc || !r || !brush) return false;
  if (dc->logging) log_call(*dc, "FillRgn %d", static_cast<int>(r->set.rects().size()));
  if (Recorder* rec = recorder(*dc)) {
    record_region_op(*rec, 71 /* EMR_FILLRGN */, r->set, brush_from_color_index(brushHandle), brush.get(), {0, 0},
                     r->set.bounds());
    return true;
  }
  fill_device_area(*dc, device_area(*dc, r->set), *brush, dc->st.rop2);
  return true;
}

bool paint_rgn(HDC hdc, HRGN region) {
  auto dc = dc_of(hdc);
  auto r = get<Region>(region, OBJ_REGION);
  // The DC's current brush does the painting, so a DC without one fails. The record names no brush
  // for the same reason.
  if (!dc || !r || !dc->st.brush) return false;
  if (Recorder* rec = recorder(*dc)) {
    record_region_op(*rec, 74 /* EMR_PAINTRGN */, r->set, nullptr, nullptr, {0, 0}, r->set.bounds());
    return true;
  }
  fill_device_area(*dc, device_area(*dc, r->set), *dc->st.brush, dc->st.rop2);
  return true;
}

bool invert_rgn(HDC hdc, HRGN region) {
  auto dc = dc_of(hdc);
  auto r = get<Region>(region, OBJ_REGION);
  if (!dc || !r) return false;
  if (Recorder* rec = recorder(*dc)) {
    record_region_op(*rec, 73 /* EMR_INVERTRGN */, r->set, nullptr, nullptr, {0, 0}, r->set.bounds());
    return true;
  }
  // R2_NOT inverts the destination and ignores the source colour; the brush only has to be one
  // that paints.
  Brush black;
  black.color = 0;
  fill_device_area(*dc, device_area(*dc, r->set), black, R2_NOT);
  return true;
}

bool frame_rgn(HDC hdc, HRGN region, HBRUSH brushHandle, std::int32_t width, std::int32_t height) {
  auto dc = dc_of(hdc);
  auto r = get<Region>(region, OBJ_REGION);
  auto brush = brush_of(brushHandle);
  if (!dc || !r || !brush || width < 0 || height < 0) return false;
  // The frame is the region less the region shrunk by width and height.
  RectSet inner = r->set;
  RectSet a = r->set, b = r->set, c = r->set, d = r->set;
  // A point stays in the inner part only if the points width to the left and right and height
  // above and below are in the region too. A square from 0 to 10 with width 2 and height 1 keeps x
  // from 2 to 8 and y from 1 to 9, leaving a frame 2 wide at the sides and 1 high at top and
  // bottom.
  a.offset(width, 0);
  b.offset(-width, 0);
  c.offset(0, height);
  d.offset(0, -height);
  inner = inner.intersect(a).intersect(b).intersect(c).intersect(d);
  const RectSet frame = r->set.subtract(inner);
  if (Recorder* rec = recorder(*dc)) {
    // The record takes the full region and the two sizes, not the frame worked out above.
    record_region_op(*rec, 72 /* EMR_FRAMERGN */, r->set, brush_from_color_index(brushHandle), brush.get(),
                     {width, height}, r->set.bounds());
    return true;
  }
  // The frame was formed in logical units, so its thickness scales with the transform.
  fill_device_area(*dc, device_area(*dc, frame), *brush, dc->st.rop2);
  return true;
}

bool draw_edge(HDC hdc, Rect* rect, std::uint32_t edge, std::uint32_t flags) {
  auto dc = dc_of(hdc);
  if (!dc || !rect) return false;
  // Works on a copy that shrinks as borders are drawn; the caller's rectangle changes only with
  // BF_ADJUST.
  Rect r = *rect;
  auto fill = [&](const Rect& q, int color) {
    if (q.right > q.left && q.bottom > q.top) fill_rect(hdc, &q, get_sys_color_brush(color));
  };
  // Colours of (top-left, bottom-right) for the outer and the inner border.
  auto border = [&](bool raised, bool sunken, bool inner, bool soft) -> std::pair<int, int> {
    if (flags & BF_MONO) return {COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
    if (flags & BF_FLAT) return {COLOR_BTNSHADOW, COLOR_BTNSHADOW};
    if (!inner) {
      // BF_SOFT swaps the top-left shades of the outer and inner border and leaves the
      // bottom-right ones alone. Raised is tested before sunken, so it wins if both bits are set.
      if (raised) return {soft ? COLOR_BTNHIGHLIGHT : COLOR_3DLIGHT, COLOR_3DDKSHADOW};
      if (sunken) return {soft ? COLOR_3DDKSHADOW : COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT};
    } else {
      if (raised) return {soft ? COLOR_3DLIGHT : COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
      if (sunken) return {soft ? COLOR_BTNSHADOW : COLOR_3DDKSHADOW, COLOR_3DLIGHT};
    }
    return {-1, -1};
  };
  const bool soft = (flags & BF_SOFT) != 0;
  for (int pass = 0; pass < 2; ++pass) {
    const bool inner = pass == 1;
    const bool raised = edge & (inner ? BDR_RAISEDINNER : BDR_RAISEDOUTER);
    const bool sunken = edge & (inner ? BDR_SUNKENINNER : BDR_SUNKENOUTER);
    // A border that was not asked for is skipped before the rectangle shrinks, so an inner border
    // alone lies at the very edge.
    if (!raised && !sunken) continue;
    const auto [tl, br] = border(raised, sunken, inner, soft);
    if (tl < 0) continue;
    if (flags & BF_LEFT) fill({r.left, r.top, r.left + 1, r.bottom}, tl);
    if (flags & BF_TOP) fill({r.left, r.top, r.right, r.top + 1}, tl);
    // Bottom and right are painted after left and top, so the bottom-left and top-right corners
    // take the bottom-right colour.
    if (flags & BF_BOTTOM) fill({r.left, r.bottom - 1, r.right, r.bottom}, br);
    if (flags & BF_RIGHT) fill({r.right - 1, r.top, r.right, r.bottom}, br);
    // Only the sides drawn move in, so the inner border and the middle reach the full edge where a
    // side was left out.
    if (flags & BF_LEFT) ++r.left;
    if (flags & BF_TOP) ++r.top;
    if (flags & BF_RIGHT) --r.right;
    if (flags & BF_BOTTOM) --r.bottom;
  }
  // Fills what the borders left over; an empty remainder is dropped by fill.
  if (flags & BF_MIDDLE) fill(r, (flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE);
  if (flags & BF_ADJUST) *rect = r;
  return true;
}

}  // namespace kvp::gdi
