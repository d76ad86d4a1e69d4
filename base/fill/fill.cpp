// Gradient, picture and translucent fills of rectangles, rounded rectangles
// and ellipses from a fill record.
#include <algorithm>
#include <cmath>
#include <vector>

#include "base/fill/fill_internal.h"
#include "base/fill/fill_seams.h"
#include "base/fill/osfill.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"

using namespace kvp;
namespace gp = kvp::gdiplus;

namespace kvfill {

// Flags are tested from top to bottom and the first one set wins, so the low bits matter only for
// indexed and plain colours. A transparent word still yields the window colour; callers that must
// paint nothing for it test marked() first.
COLORREF resolve_color(std::uint32_t word) {
  if (word & OSFILL_COLOR_WINDOW) return gdi::get_sys_color(COLOR_WINDOW);
  if (word & OSFILL_COLOR_APPWORKSPACE) return gdi::get_sys_color(COLOR_APPWORKSPACE);
  if (word & OSFILL_COLOR_TRANSPARENT) return gdi::get_sys_color(COLOR_WINDOW);
  if (word & OSFILL_COLOR_BTNFACE) return gdi::get_sys_color(COLOR_BTNFACE);
  if (word & OSFILL_COLOR_WINDOWTEXT) return gdi::get_sys_color(COLOR_WINDOWTEXT);
  // The low 16 bits are the index: up to 127 it is a system colour number, 128 to 131 are fixed
  // colours and higher values give white. 0x08000000 | 129 gives 0x0000FF, which is red because a
  // COLORREF keeps red in its low byte.
  if (word & OSFILL_COLOR_INDEXED) {
    const std::uint32_t n = word & 0xFFFF;
    if (n <= 127) return gdi::get_sys_color(static_cast<int>(n));
    if (n == 128) return 0xFF0000;
    if (n == 129) return 0x0000FF;
    if (n == 130 || n == 131) return 0x800080;
    return 0xFFFFFF;
  }
  return word & 0xFFFFFF;
}

std::uint32_t alpha_of(std::int32_t transparency) {
  // The clamp keeps the result within 0 to 255, which with_alpha needs when it shifts the value
  // into the top byte. 30 gives 70 * 255 / 100 = 178.
  const std::int32_t t = std::clamp<std::int32_t>(transparency, 0, 100);
  return static_cast<std::uint32_t>((100 - t) * 255 / 100);
}

// Returns null when the attributes can't be created; otherwise the caller disposes of them. Unlike
// alpha_of, this doesn't clamp the percentage.
gp::GpImageAttributes* attributes(std::int32_t transparency, const COLORREF* key) {
  gp::GpImageAttributes* ia = nullptr;
  if (gp::create_image_attributes(&ia) != gp::Ok) return nullptr;
  if (key) {
    // A COLORREF has red in the low byte and an ARGB has blue there, so the two are swapped:
    // 0x0000FF becomes 0xFFFF0000. With the same value as low and high key, just that exact colour
    // turns transparent.
    const gp::ARGB k = 0xFF000000u | ((*key & 0xFF) << 16) | (*key & 0xFF00) | ((*key >> 16) & 0xFF);
    gp::set_color_keys(ia, k, k);
  }
  gp::ColorMatrix m{};
  for (int i = 0; i < 5; ++i) m.m[i][i] = 1.0f;
  // Entry [3][3] of the otherwise unchanged identity matrix multiplies alpha: transparency 30
  // gives 0.7.
  m.m[3][3] = static_cast<float>(100 - transparency) * 0.01f;
  gp::set_color_matrix(ia, &m);
  return ia;
}

gp::GpImage* drawn_image(OS_IMAGE* image, std::int32_t width, std::int32_t height) {
  ImageDrawFn draw = image_draw();
  if (!draw || !image || width <= 0 || height <= 0 || width > 0x7FFF || height > 0x7FFF) return nullptr;
  // Drawn once over black and once over white: pixels that come out the same
  // were drawn, the others were left alone and stay transparent.
  gdi::Pixels over[2];
  for (int pass = 0; pass < 2; ++pass) {
    HDC mem = gdi::create_compatible_dc(nullptr);
    HBITMAP bm = gdi::create_bitmap(width, height, 1, 32, nullptr);
    if (!mem || !bm) {
      if (bm) gdi::delete_object(bm);
      if (mem) gdi::delete_dc(mem);
      return nullptr;
    }
    HGDIOBJ old = gdi::select_object(mem, bm);
    gdi::pat_blt(mem, 0, 0, width, height, pass ? WHITENESS : BLACKNESS);
    draw(image, mem, 0, 0);
    gdi::read_pixels(mem, &over[pass]);
    // The bitmap has to leave the DC before it is deleted, since GDI doesn't delete a bitmap that
    // is still selected.
    gdi::select_object(mem, old);
    gdi::delete_object(bm);
    gdi::delete_dc(mem);
  }
  // Both readings must have the full size, because the loop below indexes them in parallel.
  if (over[0].px.size() != static_cast<std::size_t>(width) * height || over[1].px.size() != over[0].px.size()) {
    return nullptr;
  }
  std::vector<gp::ARGB> px(over[0].px.size());
  for (std::size_t i = 0; i < px.size(); ++i) {
    const std::uint32_t a = over[0].px[i] & 0xFFFFFF, b = over[1].px[i] & 0xFFFFFF;
    // An untouched pixel reads 0x000000 in the first pass and 0xFFFFFF in the second, so it
    // becomes 0. Equal readings become opaque; there are no alphas in between, so a pixel blended
    // with its background also differs and becomes 0.
    px[i] = a == b ? 0xFF000000u | a : 0;
  }
  gp::GpImage* out = nullptr;
  gp::image_from_argb(width, height, px.data(), &out);
  return out;
}

// Tries the sources in order: bitmap object, device bitmap, drawing. Width and height count only
// for the drawing. The caller disposes of the image, which stays null if the conversion fails.
gp::GpImage* picture_image(OS_IMAGE* image, bool useObject, std::int32_t width, std::int32_t height) {
  if (!image) return nullptr;
  gp::GpImage* out = nullptr;
  if (useObject && image->kind == OSIMG_KIND_GDIPLUS && image->object) {
    gp::image_from_bitmap(static_cast<const gp::GpBitmap*>(image->object), &out);
    return out;
  }
  if (image->bitmap) {
    gp::image_from_hbitmap(image->bitmap, nullptr, &out);
    return out;
  }
  return drawn_image(image, width, height);
}

}  // namespace kvfill

namespace {

using kvfill::alpha_of;

// True when the colour word asks for no paint. This has to be tested on the raw word, as
// resolve_color turns such a word into an ordinary colour.
bool marked(std::int32_t word) { return (static_cast<std::uint32_t>(word) & OSFILL_COLOR_TRANSPARENT) != 0; }

// Alpha must already lie within 0 to 255. Red and blue change places: COLORREF 0x0000FF with alpha
// 127 gives 0x7FFF0000.
gp::ARGB with_alpha(COLORREF c, std::uint32_t alpha) {
  return (alpha << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// One fill request in device pixels. osFillBrushWithRotate guarantees that w and h are positive,
// which the divisions by them rely on. unitsX and unitsY are pixels per unit of repetitionLength;
// the angle is in degrees about the centre.
struct Target {
  HDC hdc;
  const OS_FILL* fill;
  std::int32_t x, y, w, h;
  std::int32_t shape;
  float unitsX, unitsY;
  std::int32_t cornerWidth, cornerHeight;
  double angle, centreX, centreY;
};

// Owns a graphics object on the DC for one scope. g stays null when creation fails, so users test
// it before drawing.
struct Graphics {
  gp::GpGraphics* g = nullptr;
  Graphics(HDC hdc, const Target* rotation) {
    if (gp::create_from_hdc(hdc, &g) != gp::Ok) return;
    gp::set_page_unit(g, gp::UnitPixel);
    if (rotation && std::fabs(rotation->angle) > 1e-7) {
      // With prepended matrices the last call acts on a point first: the centre moves to the
      // origin, the turn follows, then the centre moves back. For centre (20, 20) and 90 degrees,
      // (40, 20) goes to (20, 0), (0, 20) and finally (20, 40).
      gp::translate_world_transform(g, static_cast<float>(rotation->centreX), static_cast<float>(rotation->centreY),
                                    gp::MatrixOrderPrepend);
      gp::rotate_world_transform(g, static_cast<float>(rotation->angle), gp::MatrixOrderPrepend);
      gp::translate_world_transform(g, static_cast<float>(-rotation->centreX), static_cast<float>(-rotation->centreY),
                                    gp::MatrixOrderPrepend);
    }
  }
  ~Graphics() { gp::delete_graphics(g); }
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
};

// Owns a brush that a create call stores through &b; b stays null until one succeeds.
struct Brush {
  gp::GpBrush* b = nullptr;
  ~Brush() { gp::delete_brush(b); }
};

// Fills the target's shape with the brush, through the rotation when asked.
void fill_shape(const Target& t, const gp::GpBrush* brush, bool rotate) {
  Graphics g(t.hdc, rotate ? &t : nullptr);
  if (!g.g || !brush) return;
  // Other shapes are painted directly, so their brush must be laid out in target coordinates. For
  // the two cut-out shapes the brush works in the temporary picture, where the shape starts at
  // (10, 10).
  if (t.shape != OSFILL_SHAPE_ROUNDRECT && t.shape != OSFILL_SHAPE_ELLIPSE) {
    gp::fill_rectangle(
        g.g, brush,
        {static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.w), static_cast<float>(t.h)});
    return;
  }
  // The shape is cut out of a picture of the brush by two colour keys.
  const COLORREF c1 = kvfill::resolve_color(static_cast<std::uint32_t>(t.fill->color));
  const COLORREF c2 = kvfill::resolve_color(static_cast<std::uint32_t>(t.fill->gradientColor));
  // Brush pixels equal to the outside colour vanish in the last step, so it is chosen to differ
  // from both fill colours. Red to blue contains no black, so outside is black; black with a
  // non-white colour takes white; black with white takes red.
  COLORREF outside = 0xFFFFFF, inside = 0;
  if (c1 != 0 && c2 != 0) {
    outside = 0;
    inside = 0xFFFFFF;
  } else if (c1 == 0xFFFFFF || c2 == 0xFFFFFF) {
    outside = 0x0000FF;
  }
  // Ten spare pixels on every side of the shape; the last draw leaves them out again.
  const std::int32_t bw = t.w + 20, bh = t.h + 20;
  if (bw > 0x7FFF || bh > 0x7FFF) return;  // no picture that large
  HDC mem = gdi::create_compatible_dc(nullptr);
  HBITMAP shapeBits = gdi::create_bitmap(bw, bh, 1, 32, nullptr);
  if (!mem || !shapeBits) {
    if (shapeBits) gdi::delete_object(shapeBits);
    if (mem) gdi::delete_dc(mem);
    return;
  }
  HGDIOBJ oldBitmap = gdi::select_object(mem, shapeBits);
  HBRUSH out = gdi::create_solid_brush(outside);
  const gdi::Rect all{0, 0, bw, bh};
  gdi::fill_rect(mem, &all, out);
  gdi::delete_object(out);
  HBRUSH in = gdi::create_solid_brush(inside);
  // The outline has the inside colour, so the shape's edge pixels count as inside.
  HPEN pen = gdi::create_pen(PS_SOLID, 1, inside);
  HGDIOBJ oldBrush = gdi::select_object(mem, in);
  HGDIOBJ oldPen = gdi::select_object(mem, pen);
  if (t.shape == OSFILL_SHAPE_ROUNDRECT) {
    gdi::round_rect(mem, 10, 10, t.w + 10, t.h + 10, t.cornerWidth, t.cornerHeight);
  } else {
    gdi::ellipse(mem, 10, 10, t.w + 10, t.h + 10);
  }
  gdi::select_object(mem, oldBrush);
  gdi::select_object(mem, oldPen);
  gdi::delete_object(in);
  gdi::delete_object(pen);
  // GDI+ requires that a bitmap is not selected into a DC when an image is made from it, so this
  // comes before image_from_hbitmap.
  gdi::select_object(mem, oldBitmap);
  gdi::delete_dc(mem);

  gp::GpImage* cut = nullptr;
  gp::GpImage* painted = nullptr;
  gp::GpGraphics* onPainted = nullptr;
  gp::image_from_hbitmap(shapeBits, nullptr, &cut);
  gdi::delete_object(shapeBits);
  // The chain stops at the first failure and leaves the later pointers null; the cleanup below
  // runs either way.
  if (cut && gp::create_image(bw, bh, &painted) == gp::Ok && gp::create_from_image(painted, &onPainted) == gp::Ok) {
    const gp::RectF whole{0, 0, static_cast<float>(bw), static_cast<float>(bh)};
    // Three steps: the brush covers the whole picture, the shape picture is laid over it with its
    // inside keyed out, which paints the surroundings in the outside colour, and the result goes
    // to the target with that colour keyed out.
    gp::fill_rectangle(onPainted, brush, whole);
    gp::GpImageAttributes* keepInside = kvfill::attributes(0, &inside);
    gp::draw_image_rect_rect(onPainted, cut, whole, whole, gp::UnitPixel, keepInside);
    gp::dispose_image_attributes(keepInside);
    gp::GpImageAttributes* dropOutside = kvfill::attributes(0, &outside);
    // Takes the w x h part at (10, 10). Rotation acts here, through the world transform of g, so
    // the cut-out itself is made upright.
    gp::draw_image_rect_rect(
        g.g, painted,
        {static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.w), static_cast<float>(t.h)},
        {10, 10, static_cast<float>(t.w), static_cast<float>(t.h)}, gp::UnitPixel, dropOutside);
    gp::dispose_image_attributes(dropOutside);
  }
  gp::delete_graphics(onPainted);
  gp::dispose_image(painted);
  gp::dispose_image(cut);
}

// The band of change: factors (share of the second colour) at positions.
void band(double focus, double scale, double spread, std::vector<float>& factors, std::vector<float>& positions) {
  // The extra 0.001 gives the band some width even at spread 0. T and D below are the band's upper
  // and lower ends around the focus.
  const double F = focus, K = scale, W = spread + 0.001;
  std::vector<double> f, p;
  if (F <= 0.0005) {
    f = {K, 0, 0};
    p = {0, W, 1};
  } else if (F >= 0.9995) {
    f = {0, 0, K};
    p = {0, 1 - W, 1};
  } else {
    const double T = F + W, D = F - W;
    // The band fits on both sides. Focus 0.3, spread 0.2 and scale 1 give D = 0.099 and T = 0.501,
    // so the share climbs from 0 at 0.0989 to 1 at 0.3 and is back at 0 at 0.5011.
    if (T <= 1.0001 && D >= -0.0001) {
      f = {0, 0, K, 0, 0};
      p = {0, D - 0.0001, F, T + 0.0001, 1};
    } else if (T >= 1) {
      // The band runs past the upper end, so the last factor is what remains there: focus 0.8 and
      // spread 0.5 give T = 1.301 and 0.301 of the scale at position 1. A band too wide at both
      // ends also lands here.
      f = {0, 0, K, (T - 1) * K};
      p = {0, D, F, 1};
    } else {
      // The mirror case at the lower end: focus 0.2 and spread 0.5 start with 0.301 of the scale
      // at position 0.
      f = {(W - F) * K, K, 0, 0};
      p = {0, F, T, 1};
    }
  }
  // Positions stay within the gradient and in order, so a band at an edge
  // is cut there rather than lost.
  factors.clear();
  positions.clear();
  double last = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    double q = std::clamp(p[i], 0.0, 1.0);
    // GDI+ wants a blend to start at 0 and end at 1. Focus 1 with spread 1 has 1 - W = -0.001 in
    // the middle, which becomes 0 and leaves a plain ramp.
    if (i == 0) q = 0;
    if (i + 1 == p.size()) q = 1;
    q = std::max(q, last);
    last = q;
    positions.push_back(static_cast<float>(q));
    factors.push_back(static_cast<float>(f[i]));
  }
}

// The reference angle folded into 0 to 90 degrees.
double fold(double a) {
  // 140 gives 40, 200 gives 20 and 300 gives 60. Exactly 180 and 270 come back unchanged;
  // gradient_fill takes its points for those from lx and ly instead.
  if (a > 90 && a < 180) return 180 - a;
  if (a > 180 && a < 270) return a - 180;
  if (a > 270) return 360 - a;
  return a;
}

// Builds a gradient brush from first colour S to second colour E, shapes it with band() and paints
// it through fill_shape. If no brush can be made, nothing is drawn.
void gradient_fill(const Target& t) {
  const OS_FILL& f = *t.fill;
  gp::ARGB E = with_alpha(kvfill::resolve_color(static_cast<std::uint32_t>(f.gradientColor)),
                          marked(f.gradientColor) ? 0 : alpha_of(f.gradientTransparency));
  // A transparent first colour borrows the second colour's RGB with alpha 0, so the gradient fades
  // in without passing through another hue.
  const gp::ARGB S = marked(f.color) ? (E & 0xFFFFFFu)
                                     : with_alpha(kvfill::resolve_color(static_cast<std::uint32_t>(f.color)),
                                                  alpha_of(f.transparency));
  // Without spread both ends are the first colour, which also selects the plain wrap mode below.
  if (f.gradientSpread <= 0) E = S;
  std::vector<float> factors, positions;
  const double spread = f.gradientSpread / 100.0, scale = f.gradientScale / 100.0;
  const bool offscreen = t.shape == OSFILL_SHAPE_ROUNDRECT || t.shape == OSFILL_SHAPE_ELLIPSE;
  // Matches the place where fill_shape puts the shape in its temporary picture.
  const float x = offscreen ? 10.0f : static_cast<float>(t.x), y = offscreen ? 10.0f : static_cast<float>(t.y);
  Brush brush;

  if (f.brushmode == OSFILL_RADIAL) {
    gp::GpPath* path = nullptr;
    if (gp::create_path(&path) != gp::Ok) return;
    const float w = static_cast<float>(t.w), h = static_cast<float>(t.h);
    if (t.shape == OSFILL_SHAPE_ELLIPSE) {
      gp::add_path_ellipse(path, {10, 10, w, h});
    } else {
      // A closed curve through the corners bulges beyond the sides, so the whole rectangle lies
      // within the path; a path gradient paints nothing outside it.
      const gp::PointF corners[] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
      gp::add_path_closed_curve(path, corners, 4);
    }
    if (gp::create_path_gradient_from_path(path, &brush.b) == gp::Ok) {
      gp::set_path_gradient_center_color(brush.b, E);
      gp::set_path_gradient_surround_color(brush.b, S);
      // Path gradient positions run from the edge (0) to the centre (1), hence the reversed focus:
      // focus 0 puts the full second colour in the centre.
      band(1 - f.gradientFocus / 100.0, scale, spread, factors, positions);
      gp::set_blend(brush.b, factors.data(), positions.data(), static_cast<std::int32_t>(factors.size()));
    }
    gp::delete_path(path);
    if (brush.b) fill_shape(t, brush.b, true);
    return;
  }

  const bool scaled = f.brushmode == OSFILL_ANGLE_SCALED;
  if (f.repetitionMode == 0) {
    // The count is the number of extra repetitions, and negative counts mean none. Count 2 makes
    // three tiles, 100 pixels each on a width of 300.
    const std::int32_t n = std::max<std::int32_t>(std::int32_t{f.repetitionCount}, 0) + 1;
    const std::int32_t a = std::abs(static_cast<std::int32_t>(f.gradientAngle)) % 360;
    const bool angled = f.brushmode == OSFILL_ANGLE || scaled;
    const bool across = f.brushmode == OSFILL_HORIZONTAL || (angled && (a == 0 || a == 180));
    const bool down = f.brushmode == OSFILL_VERTICAL || (angled && (a == 90 || a == 270));
    // The tile is divided along the gradient's direction and keeps the full size across it;
    // slanted angles divide both. At least one pixel remains, since the brush needs a tile that
    // isn't empty.
    const std::int32_t tw = down ? t.w : std::max(1, t.w / n);
    const std::int32_t th = across ? t.h : std::max(1, t.h / n);
    const gp::RectF tile{x, y, static_cast<float>(tw), static_cast<float>(th)};
    // Mirrored tiles meet in the same colour, so a single ramp has no jump at its border, while
    // counted repetitions restart with the first colour.
    const gp::WrapMode wrap = f.repetitionCount <= 0 && S != E ? gp::WrapModeTileFlipXY : gp::WrapModeTile;
    if (f.brushmode == OSFILL_HORIZONTAL || f.brushmode == OSFILL_VERTICAL) {
      gp::create_line_brush_from_rect(
          tile, S, E,
          f.brushmode == OSFILL_HORIZONTAL ? gp::LinearGradientModeHorizontal : gp::LinearGradientModeVertical, wrap,
          &brush.b);
    } else {
      gp::create_line_brush_from_rect_with_angle(tile, S, E, f.gradientAngle, scaled, wrap, &brush.b);
    }
  } else if (f.repetitionMode == 1) {
    double a = f.brushmode == OSFILL_HORIZONTAL ? 0 : f.brushmode == OSFILL_VERTICAL ? 90 : f.gradientAngle;
    // One turn is added at most: -45 becomes 315, but -400 becomes -40 and draws nothing.
    if (a < 0) a += 360;
    if (a < 0 || a > 360) return;  // no usable points
    const double L = f.repetitionLength;
    const auto lx = static_cast<float>(std::ceil(L * t.unitsX)), ly = static_cast<float>(std::ceil(L * t.unitsY));
    double ref = fold(a);
    // Stretches the angle with the rectangle: 45 degrees in 200 x 100 becomes atan(2), about 63.4
    // degrees.
    if (scaled) ref = std::atan(std::tan(ref * M_PI / 180.0) * t.w / t.h) * 180.0 / M_PI;
    // dx and dy are plain lengths from the folded angle; the branches below give them direction.
    // Length 100 at 140 degrees with one pixel per unit folds to 40, giving 77 and 65, so the line
    // runs from (x + 77, y) to (x, y + 65).
    const auto dx =
        static_cast<float>(static_cast<std::int32_t>(std::ceil(L * t.unitsX * std::cos(ref * M_PI / 180.0))));
    const auto dy =
        static_cast<float>(static_cast<std::int32_t>(std::ceil(L * t.unitsY * std::sin(ref * M_PI / 180.0))));
    gp::PointF p{x, y}, q{x, y};
    if (a == 0 || a == 360) {
      q = {x + lx, y};
    } else if (a == 90) {
      q = {x, y + ly};
    } else if (a == 180) {
      p = {x + lx, y};
    } else if (a == 270) {
      p = {x, y + ly};
    } else if (a < 90) {
      q = {x + dx, y + dy};
    } else if (a < 180) {
      p = {x + dx, y};
      q = {x, y + dy};
    } else if (a < 270) {
      p = {x + dx, y + dy};
    } else {
      p = {x, y + dy};
      q = {x + dx, y};
    }
    gp::create_line_brush(p, q, S, E, gp::WrapModeTile, &brush.b);
  } else {
    return;
  }
  if (!brush.b) return;
  band(f.gradientFocus / 100.0, scale, spread, factors, positions);
  gp::set_blend(brush.b, factors.data(), positions.data(), static_cast<std::int32_t>(factors.size()));
  fill_shape(t, brush.b, true);
}

// Paints the background first, then the picture, either placed once or tiled. Single placement
// ignores the shape and fills the rectangle.
void picture_fill(const Target& t) {
  const OS_FILL& f = *t.fill;
  OS_IMAGE* pic = f.picture;
  gp::GpImage* img = pic ? kvfill::picture_image(pic, true, pic->naturalWidth, pic->naturalHeight) : nullptr;
  // A fill with a picture stays upright; without one, the background of the tiled modes turns.
  const bool rotate = pic == nullptr;
  const float x = static_cast<float>(t.x), y = static_cast<float>(t.y), w = static_cast<float>(t.w),
              h = static_cast<float>(t.h);
  Brush background;
  if (!marked(f.color) && f.transparency < 100) {
    gp::create_solid_fill(
        with_alpha(kvfill::resolve_color(static_cast<std::uint32_t>(f.color)), alpha_of(f.transparency)),
        &background.b);
  }
  // The source: the picture less the clipped percentages.
  const std::int32_t iw = gp::image_width(img), ih = gp::image_height(img);
  // Percentages below 1 clip nothing. A width of 200 with 25 left and 10 right gives sx = 50 and
  // sw = 200 - 50 - 20 = 130. Clipping everything away makes drawable false and leaves the
  // background.
  const std::int32_t sx = f.pictureClipLeft >= 1 ? iw * f.pictureClipLeft / 100 : 0;
  const std::int32_t sy = f.pictureClipTop >= 1 ? ih * f.pictureClipTop / 100 : 0;
  const std::int32_t sw = iw - sx - (f.pictureClipRight >= 1 ? iw * f.pictureClipRight / 100 : 0);
  const std::int32_t sh = ih - sy - (f.pictureClipBottom >= 1 ? ih * f.pictureClipBottom / 100 : 0);
  const bool drawable = img && sw > 0 && sh > 0;
  gp::GpImageAttributes* ia = kvfill::attributes(f.pictureTransparency, nullptr);
  const gp::RectF source{static_cast<float>(sx), static_cast<float>(sy), static_cast<float>(sw),
                         static_cast<float>(sh)};

  if (f.pictureMode >= OSFILL_PIC_NATURAL && f.pictureMode <= OSFILL_PIC_STRETCH) {
    HRGN saved = gdi::create_rect_rgn(0, 0, 0, 0);
    // A result of 1 means the DC had a clip region, now copied into saved. Without one, the
    // restore below must remove the clip altogether.
    const bool had = saved && gdi::get_clip_rgn(t.hdc, saved) == 1;
    gdi::intersect_clip_rect(t.hdc, t.x, t.y, t.x + t.w, t.y + t.h);
    {
      // Created after the clip is set, so that it picks the clip up, and destroyed before the clip
      // is restored.
      Graphics g(t.hdc, nullptr);
      if (g.g && background.b) gp::fill_rectangle(g.g, background.b, {x, y, w, h});
      if (g.g && drawable) {
        // The natural size is the default. A 100 x 50 source in 200 x 80 becomes 200 x 100 by
        // width, with 10 pixels cut at top and bottom, and 160 x 80 when fitted inside.
        double dw = sw, dh = sh;
        switch (f.pictureMode) {
          case OSFILL_PIC_FIT_WIDTH:
            dw = w;
            dh = static_cast<double>(sh) * w / sw;
            break;
          case OSFILL_PIC_FIT_HEIGHT:
            dh = h;
            dw = static_cast<double>(sw) * h / sh;
            break;
          case OSFILL_PIC_FIT_INSIDE: {
            const double k = std::min(static_cast<double>(w) / sw, static_cast<double>(h) / sh);
            dw = sw * k;
            dh = sh * k;
            break;
          }
          case OSFILL_PIC_STRETCH:
            dw = w;
            dh = h;
            break;
          default:
            break;
        }
        const double left = t.x + t.w / 2 - dw / 2, top = t.y + t.h / 2 - dh / 2;
        gp::draw_image_rect_rect(
            g.g, img,
            {static_cast<float>(left), static_cast<float>(top), static_cast<float>(dw), static_cast<float>(dh)}, source,
            gp::UnitPixel, ia);
      }
    }
    // Selecting copies the region, so the saved handle can be deleted right after.
    gdi::select_clip_rgn(t.hdc, had ? saved : nullptr);
    if (saved) gdi::delete_object(saved);
  } else if (f.pictureMode >= OSFILL_PIC_TILE && f.pictureMode <= OSFILL_PIC_TILE_FLIP_XY) {
    if (background.b) {
      Graphics g(t.hdc, rotate ? &t : nullptr);
      if (g.g) gp::fill_rectangle(g.g, background.b, {x, y, w, h});
    }
    if (drawable) {
      Brush tiles;
      if (gp::create_texture(img, ia, source, &tiles.b) == gp::Ok) {
        // Indexed by the distance from OSFILL_PIC_TILE, so the order must follow the mode
        // constants; the range test above keeps the index within the table.
        static constexpr gp::WrapMode kWrap[] = {gp::WrapModeTile, gp::WrapModeTileFlipX, gp::WrapModeTileFlipY,
                                                 gp::WrapModeTileFlipXY};
        gp::set_texture_wrap_mode(tiles.b, kWrap[f.pictureMode - OSFILL_PIC_TILE]);
        if (f.pictureScaleX != 100 || f.pictureScaleY != 100) {
          gp::scale_texture_transform(tiles.b, f.pictureScaleX / 100.0f, f.pictureScaleY / 100.0f,
                                      gp::MatrixOrderPrepend);
        }
        // Tiles are cut to the shape, while the background above covers the full rectangle. rotate
        // is false here, as drawable implies a picture.
        fill_shape(t, tiles.b, rotate);
      }
    }
  } else if (background.b) {
    Graphics g(t.hdc, nullptr);
    if (g.g) gp::fill_rectangle(g.g, background.b, {x, y, w, h});
  }
  gp::dispose_image_attributes(ia);
  gp::dispose_image(img);
}

}  // namespace

extern "C" {

void osFillBrushWithRotate(HDC hdc, const OS_FILL* fill, const gdi::Rect* rect, std::int32_t shape, float unitsX,
                           float unitsY, std::int32_t cornerWidth, std::int32_t cornerHeight, double angle,
                           double centreX, double centreY) {
  if (!hdc || !fill || !rect) return;
  // Subtracting in 64 bits keeps extreme edges from overflowing. The upper limit leaves room for
  // the margin fill_shape adds to 32-bit sizes.
  const std::int64_t w = static_cast<std::int64_t>(rect->right) - rect->left;
  const std::int64_t h = static_cast<std::int64_t>(rect->bottom) - rect->top;
  if (w <= 0 || h <= 0 || w > 0x7FFFFFF || h > 0x7FFFFFF) return;
  // Has to outlive every GDI+ object of this call: brushes and images are released in inner scopes
  // or in the functions called below, before it shuts down.
  kvfill::Session session;
  const Target t{hdc,
                 fill,
                 rect->left,
                 rect->top,
                 static_cast<std::int32_t>(w),
                 static_cast<std::int32_t>(h),
                 shape,
                 unitsX,
                 unitsY,
                 cornerWidth,
                 cornerHeight,
                 angle,
                 centreX,
                 centreY};
  switch (fill->brushmode) {
    case OSFILL_SOLID: {
      if (marked(fill->color)) return;
      Brush b;
      gp::create_solid_fill(
          with_alpha(kvfill::resolve_color(static_cast<std::uint32_t>(fill->color)), alpha_of(fill->transparency)),
          &b.b);
      fill_shape(t, b.b, true);
      return;
    }
    case OSFILL_HORIZONTAL:
    case OSFILL_VERTICAL:
    case OSFILL_ANGLE:
    case OSFILL_ANGLE_SCALED:
    case OSFILL_RADIAL:
      gradient_fill(t);
      return;
    case OSFILL_PICTURE:
      picture_fill(t);
      return;
    default:
      return;
  }
}

void osFillBrush(HDC hdc, const OS_FILL* fill, const gdi::Rect* rect, std::int32_t shape, float unitsX, float unitsY,
                 std::int32_t cornerWidth, std::int32_t cornerHeight) {
  osFillBrushWithRotate(hdc, fill, rect, shape, unitsX, unitsY, cornerWidth, cornerHeight, 0, 0, 0);
}

// A solid fill needs this module only when it is translucent and not marked transparent; every
// other mode reports 1, even one that draws nothing.
std::int32_t osRequiresFillBrush(const OS_FILL* fill) {
  if (!fill) return 0;
  if (fill->brushmode != OSFILL_SOLID) return 1;
  return fill->transparency > 0 && !marked(fill->color) ? 1 : 0;
}

// Unlike osRequiresFillBrush, this reports 1 for a solid fill marked transparent. Second-colour
// settings count for gradients alone.
std::int32_t osHasAlpha(const OS_FILL* fill) {
  if (!fill) return 0;
  if (marked(fill->color)) return 1;
  switch (fill->brushmode) {
    case OSFILL_SOLID:
      return fill->transparency >= 1 ? 1 : 0;
    case OSFILL_HORIZONTAL:
    case OSFILL_VERTICAL:
    case OSFILL_ANGLE:
    case OSFILL_ANGLE_SCALED:
    case OSFILL_RADIAL:
      return fill->transparency >= 1 || fill->gradientTransparency >= 1 || marked(fill->gradientColor) ? 1 : 0;
    case OSFILL_PICTURE:
      // Looks at the background's transparency; pictureTransparency isn't considered.
      return fill->transparency >= 1 ? 1 : 0;
    default:
      return 0;
  }
}

}  // extern "C"
