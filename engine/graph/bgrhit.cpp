// Which drawn part, or which axis's values, lies under a point of the
// picture, and the outline of a layout area inverted to show a selection.
#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgr3d.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

namespace {

// Projects a copy of the point, since Project works in place, and drops the projected z.
kvp::gdi::Point projected(const BGRCanvas* canvas, std::int32_t x, std::int32_t y, std::int32_t z) {
  BGRPoint3 p{x, y, z};
  canvas->view.Project(&p);
  return {p.x, p.y};
}

kvp::gdi::Point moved(kvp::gdi::Point p, std::int32_t dx, std::int32_t dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// Tries the drawn parts first and falls back to the axes' bands. The series and item outputs are
// zeroed up front, so an axis hit reports 0 for both. The code output is written only when
// something is named, so over empty background the caller's value stays.
std::int32_t BGRGraph::GetClickedObject(std::int32_t x, std::int32_t y, std::int32_t* code, std::int32_t* seriesOut,
                                        std::int32_t* itemOut) {
  if (seriesOut) *seriesOut = 0;
  if (itemOut) *itemOut = 0;
  BGRPartObject* found = nullptr;
  const std::int32_t r = bgrpaint::HitTest(canvas, x, y, &found);
  if (r < 0 || !found) return HitAxis(x, y, code);
  auto* part = static_cast<BGRDrawnPart*>(found);
  if (code) *code = part->HitCode(0);
  if (seriesOut) {
    // Only a series number from 1 to SeriesCount() is passed on; any other value in the part
    // leaves the output at 0.
    for (std::int32_t n = SeriesCount(); n >= 1; --n)
      if (n == part->series) *seriesOut = n;
  }
  if (itemOut) *itemOut = part->item;
  return r;
}

std::int32_t BGRGraph::GetPainterObject(std::int32_t x, std::int32_t y, std::int32_t* code) {
  BGRPartObject* found = nullptr;
  const std::int32_t r = bgrpaint::HitTest(canvas, x, y, &found);
  if (r < 0 || !found) return HitAxis(x, y, code);
  if (code) *code = static_cast<BGRDrawnPart*>(found)->HitCode(1);
  return r;
}

// The return value is 0 whether or not a band was hit, so a changed code is the only sign of a
// hit.
std::int32_t BGRGraph::HitAxis(std::int32_t x, std::int32_t y, std::int32_t* code) {
  if (baseKind == BGR_KIND_PIE || chart3d) return 0;
  const bool bar = baseKind == BGR_KIND_BAR;
  // Codes 10 and 11 follow the axis, not the place: area 6 gives 10 in a column graph but 11 in a
  // bar graph. InvertPart holds the reverse mapping, and the two must stay in step.
  const struct {
    std::int32_t area, code;
  } bands[] = {{6, bar ? 11 : 10}, {7, bar ? 10 : 11}, {8, 9}};
  for (const auto& band : bands) {
    // ComputeLayout sets area 8 only for a 3D graph.
    if (band.area == 8 && !threeD) break;
    kvp::gdi::Point outline[5];
    if (PartOutline(band.area, 0, 0, outline) != 0) continue;
    // A polygon region is tested because a projected band can be slanted, which a plain rectangle
    // test would miss.
    kvp::HRGN region = kvp::gdi::create_polygon_rgn(outline, 5, kvp::WINDING);
    const bool hit = region && kvp::gdi::pt_in_region(region, x, y);
    if (region) kvp::gdi::delete_object(region);
    if (hit) {
      if (code) *code = band.code;
      return 0;
    }
  }
  return 0;
}

// Writes a closed outline, the fifth point repeating the first, shifted by dx and dy. On -1 the
// output is untouched. In a 3D graph areas 2 and 9 have no outline.
std::int32_t BGRGraph::PartOutline(std::int32_t r, std::int32_t dx, std::int32_t dy, kvp::gdi::Point out[5]) {
  if (r < 0 || r >= BGRLayout::kAreas) return -1;
  const std::int32_t x = layout.x[r], y = layout.y[r], w = layout.w[r], h = layout.h[r];
  const auto done = [&](kvp::gdi::Point a, kvp::gdi::Point b, kvp::gdi::Point c, kvp::gdi::Point d) {
    out[0] = moved(a, dx, dy);
    out[1] = moved(b, dx, dy);
    out[2] = moved(c, dx, dy);
    out[3] = moved(d, dx, dy);
    out[4] = out[0];
    return 0;
  };
  if (!threeD || r == 0 || r == 1) return done({x, y}, {x + w, y}, {x + w, y + h}, {x, y + h});
  // These are the conditions under which AdjustLayout3D moves the bands, so both places must
  // change together.
  const bool up = !ViewFromBelow() && elevation < 0;
  const bool left = !ViewFromRight() && rotation > 0;
  if (r == 6) {
    if (up) {
      // Only the edge that touches the data area is projected; the band's height is then added in
      // picture pixels. Here the band lies above the data, so its bottom edge is projected and the
      // height goes upward.
      const kvp::gdi::Point A = projected(canvas, x, y + h, 0), B = projected(canvas, x + w, y + h, 0);
      return done({B.x, B.y - h}, {A.x, A.y - h}, A, B);
    }
    const kvp::gdi::Point A = projected(canvas, x, y, 0), B = projected(canvas, x + w, y, 0);
    return done(A, B, {B.x, B.y + h}, {A.x, A.y + h});
  }
  if (r == 7) {
    if (left) {
      const kvp::gdi::Point A = projected(canvas, x, y, 0), B = projected(canvas, x, y + h, 0);
      return done(A, {A.x + w, A.y}, {B.x + w, B.y}, B);
    }
    const kvp::gdi::Point C = projected(canvas, x + w, y, 0), D = projected(canvas, x + w, y + h, 0);
    return done({C.x - w, C.y}, C, D, {D.x - w, D.y});
  }
  if (r == 8) {
    // The band follows the depth axis from z 0 to the same back depth that ViewFromBelow and
    // ViewFromRight probe.
    const std::int32_t d = DepthPixels() - 2;
    const std::int32_t ey = up ? y : y + h;
    if (left) {
      const kvp::gdi::Point A = projected(canvas, x + w, ey, 0), B = projected(canvas, x + w, ey, d);
      return done({A.x - w, A.y}, A, B, {B.x - w, B.y});
    }
    const kvp::gdi::Point A = projected(canvas, x, ey, 0), B = projected(canvas, x, ey, d);
    return done(A, {A.x + w, A.y}, {B.x + w, B.y}, B);
  }
  if (r < 3 || r > 5) return -1;
  // The 3D axis titles: the box of their text part's shape.
  const bool bar = baseKind == BGR_KIND_BAR;
  // Area 3 gives code 6 in a column graph and 7 in a bar graph; area 4 gives the opposite.
  const std::int32_t code = r == 5 ? 5 : (r == 3) != bar ? 6 : 7;
  for (std::int32_t i = 1; canvas->parts && i <= canvas->parts->Count(); ++i) {
    auto* part = static_cast<BGRDrawnPart*>(canvas->parts->Get(i));
    if (!part || part->Kind() != 16 || part->hitCodes[0] != code || !part->shapes) continue;
    const BGRExtent& e = part->shapes->extent;
    return done({e.minX, e.minY}, {e.maxX, e.minY}, {e.maxX, e.maxY}, {e.minX, e.maxY});
  }
  return -1;
}

// Inverting is its own undo: a second call with the same arguments and an unchanged layout
// restores the pixels. Code 12 is accepted but draws nothing.
std::int32_t BGRGraph::InvertPart(void* win, std::int32_t dx, std::int32_t dy, std::int32_t code) {
  if (code < 4 || code > 12) return -1;
  if (code == 12) return 0;
  const bool bar = baseKind == BGR_KIND_BAR;
  std::int32_t area = 0;
  switch (code) {
    case 4: area = 0; break;
    case 8: area = 1; break;
    case 5: area = 5; break;
    case 6: area = bar ? 4 : 3; break;
    case 7: area = bar ? 3 : 4; break;
    case 9: area = 8; break;
    case 10: area = bar ? 7 : 6; break;
    case 11: area = bar ? 6 : 7; break;
    default: return -1;
  }
  kvp::gdi::Point outline[5];
  // The outline is found before the device context is taken, so this exit has nothing to release.
  if (PartOutline(area, dx, dy, outline) != 0) return -1;
  kvp::HDC dc = kvp::gdi::get_dc(win);
  if (!dc) return -1;
  kvp::HRGN region = kvp::gdi::create_polygon_rgn(outline, 5, kvp::WINDING);
  if (region) {
    kvp::gdi::invert_rgn(dc, region);
    kvp::gdi::delete_object(region);
  }
  kvp::gdi::release_dc(win, dc);
  return 0;
}

std::int32_t BGR_GetClickedObject(BGRGraph* g, const kvp::gdi::Point* point, std::int32_t* code,
                                  std::int32_t* series, std::int32_t* item) {
  if (!g || !point) return -1;
  // A local code starting at 0 tells "nothing named" apart from whatever the caller's variable
  // held.
  std::int32_t own = 0;
  const std::int32_t r = g->GetClickedObject(point->x, point->y, &own, series, item);
  if (code) *code = own;
  // The outside library's chart is asked when the engine's own parts name
  // nothing.
  if (r == 0 && own == 0) BGR3DGetClickedObject(g, point->x, point->y, code, series, item);
  return r;
}
