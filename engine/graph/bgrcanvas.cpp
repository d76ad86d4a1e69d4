/*
 * Holds the shapes that a graph's parts are drawn with, sorts them into a depth list and a flat
 * list, and paints and hit-tests them through GDI. Run steps through the canvas's states: rebuild
 * the parts, order the shapes, paint, with each state leading on to the next in the same call.
 * Ordering projects the vertices first, then has the shapes compute their extents, and sorts by
 * those; hit tests read the same extents, so they rely on an earlier ordering. A shape links
 * itself to its canvas and its part when made and leaves them when destroyed, while the nodes of
 * the paint lists merely point to shapes. Vertices are shared by reference counts held by
 * outlines, edges, texts and lines.
 */
#include "engine/graph/bgrcanvas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/graph/bgrvalue.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/text.h"

// ---------------------------------------------------------------- extents

void BGRExtent::Add(std::int32_t x, std::int32_t y, std::int32_t z) {
  // The first point sets the box outright, so the values that minX and the others held before it
  // do not matter.
  const bool first = count == 0;
  sumX += x;
  sumY += y;
  if (first || x < minX) minX = x;
  if (first || x > maxX) maxX = x;
  if (first || y < minY) minY = y;
  if (first || y > maxY) maxY = y;
  // A z of -1 means a flat point without depth: it counts for x and y but leaves the z range
  // alone. The range itself stands at -1 and -1 until a real z comes; adding z = -1 and then z = 5
  // gives 5 for both ends.
  if (z != -1) {
    sumZ += z;
    if (minZ == -1 && maxZ == -1) {
      minZ = maxZ = z;
    } else {
      if (z < minZ) minZ = z;
      if (z > maxZ) maxZ = z;
    }
  }
  ++count;
}

void BGRExtent::SetPlane(std::int32_t pa, std::int32_t pb, std::int32_t pc, std::int32_t x0, std::int32_t y0,
                         std::int32_t z0) {
  a = pa;
  b = pb;
  c = pc;
  // d is chosen so that a*x + b*y + c*z + d is 0 at the given point. The normal is not of unit
  // length; inverseNormal holds the factor that makes it so. The normal (0, 0, 50) through (1, 2,
  // 3) gives d = -150 and inverseNormal = 0.02. A zero normal leaves inverseNormal as it was.
  d = -(pa * x0 + pb * y0 + pc * z0);
  const double length = std::sqrt(static_cast<double>(pa) * pa + static_cast<double>(pb) * pb +
                                  static_cast<double>(pc) * pc);
  if (length != 0) inverseNormal = 1 / length;
}

// ---------------------------------------------------------------- vertices and edges

BGREdge::BGREdge(BGROwner owner, BGRVertex* a, BGRVertex* b, bool count)
    : BGRObject(owner), vertices(bgrNew<BGRPtrArray>(owner, 2)), counted(count) {
  if (vertices) {
    vertices->Set(1, a);
    vertices->Set(2, b);
  }
  // A counted edge holds one reference on each end; an uncounted one just points to its vertices,
  // which must outlive it.
  if (counted) {
    if (a) a->AddRef();
    if (b) b->AddRef();
  }
}

// Releases whatever the array holds by now, so a vertex put into a counted edge after its
// construction must bring a reference of its own.
BGREdge::~BGREdge() {
  if (counted && vertices)
    for (std::int32_t i = 1; i <= vertices->Count(); ++i)
      if (auto* v = static_cast<BGRVertex*>(vertices->Get(i))) v->Release();
  bgrDelete(vertices);
}

// ---------------------------------------------------------------- shapes

namespace {

// Removes the paint nodes that hold a shape from both lists.
void unlist(BGRCanvas* canvas, BGRShape* shape) {
  for (BGRListNode** head : {&canvas->flatList, &canvas->depthList})
    for (BGRListNode* n = *head; n;) {
      // The successor is read before the node goes, because deleting a node is also what unlinks
      // it.
      BGRListNode* next = n->next;
      if (static_cast<BGRDepthNode*>(n)->shape == shape) bgrDelete(n);
      n = next;
    }
}

}  // namespace

// Joins the tail of both the canvas's list and the part's chain. The order of making is thereby
// kept, and order_shapes falls back on it where depths and extents are equal.
BGRShape::BGRShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p) : BGRListNode(owner), canvas(c), part(p) {
  if (canvas) LinkAtTail(&canvas->shapes);
  if (part) {
    BGRShape** at = &part->shapes;
    while (*at) at = &(*at)->nextInPart;
    *at = this;
  }
}

BGRShape::~BGRShape() {
  // The paint nodes go first: they hold a plain pointer to this shape, and painting or hit-testing
  // through them afterwards would read freed memory.
  if (canvas) unlist(canvas, this);
  if (part)
    for (BGRShape** at = &part->shapes; *at; at = &(*at)->nextInPart)
      if (*at == this) {
        *at = nextInPart;
        break;
      }
}

// The shape's own style wins over that of its part's element. The result can be null, and the
// drawing methods then use whatever pen and brush the DC already has.
BGRColorSet* BGRShape::Style() const {
  if (style) return style;
  return part && part->element ? part->element->style : nullptr;
}

void BGRShape::FillPolygon(kvp::HDC dc, const kvp::gdi::Point* points, std::int32_t n) {
  BGRColorSet* s = Style();
  kvp::HGDIOBJ oldBrush = nullptr, oldPen = nullptr;
  if (s) {
    // The selector affects the fill alone; the outline is drawn in the style's main colour
    // whichever fill is chosen.
    BGRColor* fill = colorSelector == 1 ? s->bkColor : colorSelector == 2 ? s->shadeColor : s->color;
    const bool mono = canvas && canvas->monochrome;
    oldBrush = kvp::gdi::select_object(dc, mono ? fill->MonochromeBrush() : fill->SolidBrush());
    oldPen = kvp::gdi::select_object(dc, s->color->Pen(0, mono));
  }
  kvp::gdi::polygon(dc, points, n);
  // Puts the DC's former brush and pen back, so that the colour's objects do not stay selected
  // once the shape is done.
  if (oldBrush) kvp::gdi::select_object(dc, oldBrush);
  if (oldPen) kvp::gdi::select_object(dc, oldPen);
}

void BGRShape::StrokePolyline(kvp::HDC dc, const kvp::gdi::Point* points, std::int32_t n, std::int32_t lineType) {
  BGRColorSet* s = Style();
  kvp::HGDIOBJ oldPen = s ? kvp::gdi::select_object(dc, s->color->Pen(lineType, canvas && canvas->monochrome)) : nullptr;
  kvp::gdi::polyline(dc, points, n);
  if (oldPen) kvp::gdi::select_object(dc, oldPen);
}

bool bgrHitsSegment(std::int32_t x, std::int32_t y, const kvp::gdi::Point& a, const kvp::gdi::Point& b) {
  // The box around the segment, widened by 2 pixels on each side, rejects points beyond its ends.
  // For a vertical segment this box is the whole test, which also avoids a division by zero below.
  if (x < std::min(a.x, b.x) - 2 || x > std::max(a.x, b.x) + 2 || y < std::min(a.y, b.y) - 2 ||
      y > std::max(a.y, b.y) + 2)
    return false;
  if (a.x == b.x) return true;
  const double m = static_cast<double>(b.y - a.y) / (b.x - a.x);
  // r is the height of the line at x minus y, a vertical distance. On the segment from (0, 0) to
  // (10, 10) the point (5, 7) gives -2 and hits, while (5, 8) gives -3 and misses.
  const double r = b.y - b.x * m + x * m - y;
  return r >= -2.0 && r <= 2.0;
}

bool bgrHitsPolygon(std::int32_t x, std::int32_t y, const kvp::gdi::Point* points, std::int32_t n) {
  if (n < 3) return false;
  // Leaves the inside test to a GDI region. WINDING keeps places that the outline runs round more
  // than once inside. The region is deleted before returning, and one that cannot be made counts
  // as a miss.
  kvp::HRGN region = kvp::gdi::create_polygon_rgn(points, n, kvp::WINDING);
  if (!region) return false;
  const bool in = kvp::gdi::pt_in_region(region, x, y);
  kvp::gdi::delete_object(region);
  return in;
}

namespace {

// The extent of flat points: their box and the signed area as the plane.
void flat_extent(BGRExtent& e, const kvp::gdi::Point* p, std::int32_t n) {
  e.Clear();
  std::int64_t sum = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    e.Add(p[i].x, p[i].y, -1);
    // The index wraps, so the closing side is summed even if the points do not repeat the first.
    // The square (0,0), (10,0), (10,10), (0,10) sums to -200, hence c = -100 and inverseNormal =
    // 0.01; walked the other way, c is 100. Two points cancel out to 0, and inverseNormal is then
    // not set.
    const kvp::gdi::Point& q = p[(i + 1) % n];
    sum += static_cast<std::int64_t>(q.y + p[i].y) * (q.x - p[i].x);
  }
  const auto c = static_cast<std::int32_t>(sum / 2);
  e.a = 0;
  e.b = 0;
  e.c = c;
  e.d = 0;
  if (c != 0) e.inverseNormal = 1.0 / std::abs(c);
}

}  // namespace

BGRPolylineShape::BGRPolylineShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p, const kvp::gdi::Point* pts,
                                   std::int32_t n, std::int32_t type)
    : BGRShape(owner, c, p), count(n > 0 && pts ? n : 0), lineType(type) {
  // The points are copied, so the caller's array may go afterwards. If the allocation fails the
  // count drops to 0, and the shape then draws nothing.
  points = count ? static_cast<kvp::gdi::Point*>(bgrAlloc(sizeof(kvp::gdi::Point) * count, owner)) : nullptr;
  if (!points) count = 0;
  for (std::int32_t i = 0; i < count; ++i) points[i] = pts[i];
}

BGRPolylineShape::~BGRPolylineShape() {
  if (points) kvstg_fee(storage, points);
}

std::int32_t BGRPolylineShape::Draw(kvp::HDC, kvp::HDC dc) {
  if (hidden || count < 2) return 0;
  StrokePolyline(dc, points, count, lineType);
  return 0;
}

void BGRPolylineShape::ComputeExtent() { flat_extent(extent, points, count); }

bool BGRPolylineShape::HitTest(std::int32_t x, std::int32_t y) {
  // A single segment is tested without the extent, since its own widened box does that work. A
  // longer line is hit inside the area it encloses, and then also within 2 pixels of a segment,
  // which catches points just outside the extent.
  if (count == 2) return bgrHitsSegment(x, y, points[0], points[1]);
  if (extent.Contains(x, y) && bgrHitsPolygon(x, y, points, count)) return true;
  for (std::int32_t i = 0; i + 1 < count; ++i)
    if (bgrHitsSegment(x, y, points[i], points[i + 1])) return true;
  return false;
}

std::int32_t BGRPolygonShape::Draw(kvp::HDC, kvp::HDC dc) {
  if (hidden || count < 3) return 0;
  FillPolygon(dc, points, count);
  return 0;
}

bool BGRPolygonShape::HitTest(std::int32_t x, std::int32_t y) {
  // The extent is the cheap test and goes first, so that a region is built just for points that
  // may be inside.
  return extent.Contains(x, y) && bgrHitsPolygon(x, y, points, count);
}

// ---------------------------------------------------------------- three-dimensional shapes

BGRPolygon3DShape::BGRPolygon3DShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p)
    : BGRShape(owner, c, p), outline(bgrNew<BGRPtrArray>(owner)) {}

BGRPolygon3DShape::BGRPolygon3DShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p, BGRVertex* const* vertices,
                                     std::int32_t n)
    : BGRPolygon3DShape(owner, c, p) {
  // Takes a reference on each vertex, which the destructor gives back. A null entry keeps its
  // place in the outline, and the other methods step over it.
  for (std::int32_t i = 0; outline && i < n; ++i) {
    outline->Set(i + 1, vertices[i]);
    if (vertices[i]) vertices[i]->AddRef();
  }
}

BGRPolygon3DShape::~BGRPolygon3DShape() {
  if (!outline) return;
  for (std::int32_t i = 1; i <= outline->Count(); ++i)
    if (auto* v = static_cast<BGRVertex*>(outline->Get(i))) v->Release();
  bgrDelete(outline);
}

void BGRPolygon3DShape::Project() {
  for (std::int32_t i = 1; outline && i <= outline->Count(); ++i) {
    auto* v = static_cast<BGRVertex*>(outline->Get(i));
    if (!v) continue;
    // Starts again from the vertex's own coordinates, so projecting twice, or projecting a vertex
    // shared by several shapes, gives the same result and does not add up.
    v->projected = {v->x, v->y, v->z};
    canvas->view.Project(&v->projected);
  }
}

void BGRPolygon3DShape::Screen(kvp::gdi::Point* out) const {
  // The buffer must have room for Count() points. Coordinates are cut to 16 bits, and a missing
  // vertex becomes (0, 0).
  for (std::int32_t i = 1; i <= outline->Count(); ++i) {
    auto* v = static_cast<BGRVertex*>(outline->Get(i));
    out[i - 1] = v ? kvp::gdi::Point{static_cast<std::int16_t>(v->projected.x), static_cast<std::int16_t>(v->projected.y)}
                   : kvp::gdi::Point{0, 0};
  }
}

void BGRPolygon3DShape::ComputeExtent() {
  extent.Clear();
  const std::int32_t n = outline ? outline->Count() : 0;
  std::int64_t a = 0, b = 0, c = 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    auto* p = static_cast<BGRVertex*>(outline->Get(i));
    if (!p) continue;
    extent.Add(p->projected.x, p->projected.y, p->projected.z);
    // The side from the last vertex back to the first is not summed, so the full area comes out
    // for outlines that end on their first vertex, as MakeOutline builds them. A missing vertex
    // drops the two sides it belongs to.
    auto* q = i < n ? static_cast<BGRVertex*>(outline->Get(i + 1)) : nullptr;
    if (!q) continue;
    const BGRPoint3& P = p->projected;
    const BGRPoint3& Q = q->projected;
    a += static_cast<std::int64_t>(Q.y - P.y) * (P.z + Q.z);
    b -= static_cast<std::int64_t>(Q.x - P.x) * (P.z + Q.z);
    // c is twice the signed area on the screen, halved below. (0,0), (0,10), (10,10), (10,0),
    // (0,0) gives 200, hence c = 100; the reverse order gives -100. place and order_shapes leave
    // out a face with positive c, so the order of the vertices decides which side of a face can be
    // seen.
    c += static_cast<std::int64_t>(P.y + Q.y) * (Q.x - P.x);
  }
  auto* first = n ? static_cast<BGRVertex*>(outline->Get(1)) : nullptr;
  if (first)
    extent.SetPlane(static_cast<std::int32_t>(a / 2), static_cast<std::int32_t>(b / 2), static_cast<std::int32_t>(c / 2),
                    first->projected.x, first->projected.y, first->projected.z);
}

std::int32_t BGRPolygon3DShape::Draw(kvp::HDC, kvp::HDC dc) {
  const std::int32_t n = outline ? outline->Count() : 0;
  if (hidden || n < 3) return 0;
  std::vector<kvp::gdi::Point> points(static_cast<std::size_t>(n));
  Screen(points.data());
  FillPolygon(dc, points.data(), n);
  return 0;
}

bool BGRPolygon3DShape::HitTest(std::int32_t x, std::int32_t y) {
  const std::int32_t n = outline ? outline->Count() : 0;
  if (!extent.Contains(x, y) || n < 3) return false;
  std::vector<kvp::gdi::Point> points(static_cast<std::size_t>(n));
  Screen(points.data());
  return bgrHitsPolygon(x, y, points.data(), n);
}

std::int32_t BGRPolyline3DShape::Draw(kvp::HDC, kvp::HDC dc) {
  const std::int32_t n = outline ? outline->Count() : 0;
  if (hidden || n < 2) return 0;
  std::vector<kvp::gdi::Point> points(static_cast<std::size_t>(n));
  Screen(points.data());
  StrokePolyline(dc, points.data(), n, lineType);
  return 0;
}

bool BGRPolyline3DShape::HitTest(std::int32_t x, std::int32_t y) {
  const std::int32_t n = outline ? outline->Count() : 0;
  if (n < 2) return false;
  std::vector<kvp::gdi::Point> points(static_cast<std::size_t>(n));
  Screen(points.data());
  if (n == 2) return bgrHitsSegment(x, y, points[0], points[1]);
  return extent.Contains(x, y) && bgrHitsPolygon(x, y, points.data(), n);
}

void BGRSymbolShape::ComputeExtent() {
  extent.Clear();
  // x and y are the centre. The halves are whole numbers, so a width of 9 at x = 20 runs from 16
  // to 25. Draw works out the corner in the same way, which keeps drawing and hit area together.
  const std::int32_t left = x - width / 2, top = y - height / 2;
  extent.Add(left, top, -1);
  extent.Add(left + width, top + height, -1);
  extent.a = extent.b = extent.d = 0;
  extent.c = width * height;
  if (extent.c != 0) extent.inverseNormal = 1.0 / std::abs(extent.c);
}

std::int32_t BGRSymbolShape::Draw(kvp::HDC, kvp::HDC dc) {
  if (hidden || !symbol || !symbol->handle) return 0;
  BGRColorSet* s = Style();
  std::uint32_t color = 0;
  if (s) {
    // The selector counts just for a style set on the shape itself; with the element's style the
    // symbol takes the main colour.
    BGRColor* c = style ? (colorSelector == 1 ? s->bkColor : colorSelector == 2 ? s->shadeColor : s->color) : s->color;
    color = c->Value() & 0xFFFFFF;
  }
  kvp::HDC src = kvp::gdi::create_compatible_dc(dc);
  if (!src) return 0;
  kvp::HGDIOBJ old = kvp::gdi::select_object(src, symbol->handle);
  const std::int32_t left = x - width / 2, top = y - height / 2;
  // The text and background colours are changed for the blits below, so they are saved here and
  // restored for the shapes that follow.
  const kvp::COLORREF text = kvp::gdi::get_text_color(dc), bk = kvp::gdi::get_bk_color(dc);
  if (canvas && canvas->monochrome) {
    kvp::gdi::set_text_color(dc, color);
    kvp::gdi::set_bk_color(dc, 0xFFFFFF);
    kvp::gdi::stretch_blt(dc, left, top, width, height, src, 0, 0, symbol->width, symbol->height, kvp::SRCAND);
  } else {
    // The shape in black over the picture, then its colour into the black.
    kvp::gdi::set_text_color(dc, 0x000000);
    kvp::gdi::set_bk_color(dc, 0xFFFFFF);
    // ANDing with white leaves the picture as it is around the symbol and turns the symbol itself
    // black. The second blit needs that black: it ORs the colour in, and ORing black changes
    // nothing elsewhere.
    kvp::gdi::stretch_blt(dc, left, top, width, height, src, 0, 0, symbol->width, symbol->height, kvp::SRCAND);
    kvp::gdi::set_text_color(dc, color);
    kvp::gdi::set_bk_color(dc, 0x000000);
    kvp::gdi::stretch_blt(dc, left, top, width, height, src, 0, 0, symbol->width, symbol->height, kvp::SRCPAINT);
  }
  kvp::gdi::set_text_color(dc, text);
  kvp::gdi::set_bk_color(dc, bk);
  // The bitmap has to be out of the memory DC before that DC is deleted.
  kvp::gdi::select_object(src, old);
  kvp::gdi::delete_dc(src);
  return 0;
}

BGRTextShape::BGRTextShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p, BGRValue* t, std::int32_t px,
                           std::int32_t py, std::int32_t w, std::int32_t h, std::int32_t align)
    : BGRShape(owner, c, p), text(t), x(px), y(py), width(w), height(h), alignment(align) {}

BGRTextShape::~BGRTextShape() {
  if (clip) kvstg_fee(storage, clip);
}

std::int32_t BGRTextShape::SetClip(const kvp::gdi::Point* points, std::int32_t n) {
  // The old polygon is dropped before the new one is looked at, so a failed allocation returns -1
  // and leaves the text without a clip. Null points or n below 1 remove the clip and count as
  // success.
  if (clip) kvstg_fee(storage, clip);
  clip = nullptr;
  clipCount = 0;
  if (!points || n < 1) return 0;
  clip = static_cast<kvp::gdi::Point*>(bgrAlloc(sizeof(kvp::gdi::Point) * n, Owner()));
  if (!clip) return -1;
  for (std::int32_t i = 0; i < n; ++i) clip[i] = points[i];
  clipCount = n;
  return 0;
}

void BGRTextShape::Anchor(std::int32_t px, std::int32_t py, std::int32_t h, std::int32_t v) {
  // From now on Draw hands the anchor point and the two alignments to the text output and no
  // longer places the text in its box. x, y, width and height still make the extent.
  anchored = true;
  anchorX = px;
  anchorY = py;
  horizontal = h;
  vertical = v;
}

bool BGRTextShape::Characters(char16_t* buffer, std::int32_t size) const {
  std::int32_t length = 0;
  if (!text || text->Format(buffer, size, &length) != 0) return false;
  return true;
}

std::int32_t BGRTextShape::Prepare() {
  char16_t chars[1024];
  BGRDisplayAttr* a = text ? text->Attributes() : nullptr;
  if (!a || !Characters(chars, 1024)) return -1;
  std::int32_t w = 0, h = 0;
  if (a->MeasureRotated(canvas ? canvas->attrDc : nullptr, nullptr, chars, &w, &h) < 0) return -1;
  // -1 stands for a size still to be measured. Just those sizes are filled in, so a width given by
  // the caller survives when the height alone is open.
  if (width == -1) width = w;
  if (height == -1) height = h;
  return 0;
}

void BGRTextShape::ComputeExtent() {
  if (clipCount > 0) {
    flat_extent(extent, clip, clipCount);
    // The clip polygon stands in for the box, with its signed area as the normal of a plane
    // through its first point. SetPlane replaces the plane that flat_extent made, so it has to
    // come second.
    extent.SetPlane(0, 0, extent.c, clip[0].x, clip[0].y, 0);
    return;
  }
  // Measuring must come before the box is built. Prepare can fail and leave -1 behind, which is
  // why both sizes are held at 0 or more when the far corner is added.
  if (width == -1 || height == -1) Prepare();
  extent.Clear();
  extent.Add(x, y, -1);
  extent.Add(x + std::max(width, 0), y + std::max(height, 0), -1);
  extent.a = extent.b = extent.d = 0;
  extent.c = width * height;
  if (extent.c != 0) extent.inverseNormal = 1.0 / std::abs(extent.c);
}

bool BGRTextShape::HitTest(std::int32_t px, std::int32_t py) {
  if (!extent.Contains(px, py)) return false;
  // A clip of fewer than three points encloses nothing, so the box alone decides, just as Paint
  // applies no clip then.
  return clipCount < 3 || bgrHitsPolygon(px, py, clip, clipCount);
}

void BGRTextShape::Paint(kvp::HDC attrDc, kvp::HDC dc, std::int32_t left, std::int32_t top, std::int32_t mx,
                         std::int32_t my) {
  BGRDisplayAttr* a = text ? text->Attributes() : nullptr;
  char16_t chars[1024];
  if (!a || !Characters(chars, 1024)) return;
  kvp::HRGN region = nullptr;
  if (clipCount >= 3) {
    // A copy is shifted, because the stored polygon must keep its original coordinates for the
    // next paint, when mx and my may differ.
    std::vector<kvp::gdi::Point> moved(clip, clip + clipCount);
    for (kvp::gdi::Point& p : moved) {
      p.x += mx;
      p.y += my;
    }
    region = kvp::gdi::create_polygon_rgn(moved.data(), clipCount, kvp::WINDING);
    if (region) kvp::gdi::select_clip_rgn(dc, region);
  }
  std::int32_t px = left, py = top;
  // Anchored text gives its alignments to BeginText; other text is first placed in its box by
  // PlaceText, which moves px and py. If either step fails no text is drawn, but the clip is still
  // taken off below.
  const bool placed = anchored ? a->BeginText(attrDc, dc, horizontal, vertical) == 0
                               : a->PlaceText(attrDc, dc, chars, width, height, &px, &py) == 0 &&
                                     a->BeginText(attrDc, dc, 88, 88) == 0;
  if (placed) {
    // One line after the other, each decoded.
    std::u16string decoded(std::char_traits<char16_t>::length(chars) + 1, u'\0');
    // The decoder writes into a buffer one longer than the raw text and returns the length used,
    // to which the string is then cut.
    decoded.resize(static_cast<std::size_t>(BGRDecodeEscapes(a, decoded.data(), chars)));
    std::size_t start = 0;
    // The test is <= so that an empty text, or the empty line after a final break, still makes one
    // pass. "ab", a break and "cd" have size 5: the lines are 0 to 2 and 3 to 5, then start
    // becomes 6 and the loop ends.
    for (std::int32_t line = 1; start <= decoded.size(); ++line) {
      const std::size_t end = std::min(decoded.find(u'\n', start), decoded.size());
      std::int32_t lx = px, ly = py;
      a->LineOffset(attrDc, dc, line, &lx, &ly);
      kvp::gdi::text_out(dc, lx, ly, decoded.data() + start, static_cast<int>(end - start));
      start = end + 1;
    }
    a->EndText(attrDc, dc);
  }
  if (region) {
    // Selecting a null region removes the clip; otherwise the shapes painted after this text would
    // be cut by it too.
    kvp::gdi::select_clip_rgn(dc, nullptr);
    kvp::gdi::delete_object(region);
  }
}

std::int32_t BGRTextShape::Draw(kvp::HDC attrDc, kvp::HDC dc) {
  if (hidden) return 0;
  if (anchored)
    Paint(attrDc, dc, anchorX, anchorY, 0, 0);
  else
    Paint(attrDc, dc, x, y, 0, 0);
  return 0;
}

BGRText3DShape::BGRText3DShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p, BGRValue* t, BGRVertex* v,
                               std::int32_t ox, std::int32_t oy, std::int32_t w, std::int32_t h, std::int32_t align)
    : BGRTextShape(owner, c, p, t, 0, 0, w, h, align), anchor(v), dx(ox), dy(oy) {
  // Holds a reference so that the vertex lives as long as this text. The base class gets 0, 0 as
  // its position, because ComputeExtent sets it from the projected anchor.
  if (anchor) anchor->AddRef();
}

BGRText3DShape::~BGRText3DShape() {
  if (anchor) anchor->Release();
}

void BGRText3DShape::Project() {
  if (!anchor) return;
  anchor->projected = {anchor->x, anchor->y, anchor->z};
  canvas->view.Project(&anchor->projected);
}

void BGRText3DShape::ComputeExtent() {
  if (!anchor) return BGRTextShape::ComputeExtent();
  // x and y have to be set before the base class's ComputeExtent at the end, which builds the box
  // from them.
  x = anchor->projected.x + dx;
  y = anchor->projected.y + dy;
  if (clipCount > 0) {
    // The polygon moves with the projected anchor.
    std::vector<kvp::gdi::Point> moved(clip, clip + clipCount);
    for (kvp::gdi::Point& p : moved) {
      // The clip is given around the unprojected anchor, so it moves by however far projection
      // moved that anchor: from x = 100 to 130 shifts it by 30.
      p.x += anchor->projected.x - anchor->x;
      p.y += anchor->projected.y - anchor->y;
    }
    flat_extent(extent, moved.data(), clipCount);
    // flat_extent adds its points without depth, so the anchor's z is filled in afterwards.
    // Without it the text could not be sorted among the other shapes by depth.
    extent.minZ = extent.maxZ = anchor->projected.z;
    return;
  }
  BGRTextShape::ComputeExtent();
  // Its depth is that of its anchor.
  extent.minZ = extent.maxZ = anchor->projected.z;
}

bool BGRText3DShape::HitTest(std::int32_t px, std::int32_t py) {
  if (!extent.Contains(px, py)) return false;
  if (clipCount < 3 || !anchor) return true;
  // Moves the tested point back instead of moving the polygon forward, which comes to the same:
  // with a shift of 30, a click at 150 is tested at 120.
  return bgrHitsPolygon(px - (anchor->projected.x - anchor->x), py - (anchor->projected.y - anchor->y), clip, clipCount);
}

std::int32_t BGRText3DShape::Draw(kvp::HDC attrDc, kvp::HDC dc) {
  if (hidden || !anchor) return 0;
  Paint(attrDc, dc, anchor->projected.x + dx, anchor->projected.y + dy, anchor->projected.x - anchor->x,
        anchor->projected.y - anchor->y);
  return 0;
}

BGRLine3DShape::BGRLine3DShape(BGROwner owner, BGRCanvas* c, BGRPartObject* p, kvp::gdi::Point a, BGRVertex* b,
                               std::int32_t type)
    : BGRShape(owner, c, p), from(a), to(b), lineType(type) {
  if (to) to->AddRef();
}

BGRLine3DShape::~BGRLine3DShape() {
  if (to) to->Release();
}

void BGRLine3DShape::Project() {
  // Just the far end is a vertex and gets projected; from is already a screen point and stays
  // where it is.
  if (!to) return;
  to->projected = {to->x, to->y, to->z};
  canvas->view.Project(&to->projected);
}

// Without a vertex the line shrinks to its starting point, so the other methods need no null test.
kvp::gdi::Point BGRLine3DShape::End() const {
  return to ? kvp::gdi::Point{static_cast<std::int16_t>(to->projected.x), static_cast<std::int16_t>(to->projected.y)}
            : from;
}

std::int32_t BGRLine3DShape::Draw(kvp::HDC, kvp::HDC dc) {
  if (hidden) return 0;
  const kvp::gdi::Point p[2] = {from, End()};
  StrokePolyline(dc, p, 2, lineType);
  return 0;
}

void BGRLine3DShape::ComputeExtent() {
  const kvp::gdi::Point p[2] = {from, End()};
  flat_extent(extent, p, 2);
}

bool BGRLine3DShape::HitTest(std::int32_t x, std::int32_t y) { return bgrHitsSegment(x, y, from, End()); }

BGRFace::BGRFace(BGROwner owner, BGRCanvas* c, BGRPartObject* p)
    : BGRPolygon3DShape(owner, c, p), edges(bgrNew<BGRPtrArray>(owner)) {}

BGRFace::~BGRFace() {
  // The outline's vertices are counted by the edges.
  if (outline) outline->Clear();
  if (solid)
    for (std::int32_t i = 1; solid->faces && i <= solid->faces->Count(); ++i)
      if (solid->faces->Get(i) == this) solid->faces->Set(i, nullptr);
  if (edges) {
    // A face by itself deletes its edges. One that belongs to a solid leaves them, as neighbouring
    // faces may share them and the solid deletes them.
    for (std::int32_t i = 1; ownsEdges && i <= edges->Count(); ++i) bgrDelete(static_cast<BGREdge*>(edges->Get(i)));
    bgrDelete(edges);
  }
}

void BGRFace::AddEdge(BGREdge* edge) {
  if (!edge || !edges) return;
  edges->Set(edges->Count() + 1, edge);
  // The outline is rebuilt after each edge, because the direction in which an edge is walked
  // depends on the one that follows it, and for the last edge that is the first.
  MakeOutline();
}

namespace {

bool same_place(const BGRVertex* a, const BGRVertex* b) {
  return a && b && a->x == b->x && a->y == b->y && a->z == b->z;
}

}  // namespace

void BGRFace::MakeOutline() {
  outline->Clear();
  const std::int32_t n = edges->Count();
  for (std::int32_t i = 1; i <= n; ++i) {
    auto* e = static_cast<BGREdge*>(edges->Get(i));
    auto* f = static_cast<BGREdge*>(edges->Get(i % n + 1));
    const std::int32_t k = e->vertices->Count();
    // An edge that begins where the next one touches is walked backwards.
    const bool backwards = n > 1 && (same_place(e->first(), f->first()) || same_place(e->first(), f->last()));
    // Each edge leaves out the vertex it ends on, since the next edge begins there. Adding the
    // first vertex again at the end closes the ring, which ComputeExtent needs for the full area:
    // A, B, C, A.
    for (std::int32_t j = 0; j + 1 < k; ++j)
      outline->Set(outline->Count() + 1, e->vertices->Get(backwards ? k - j : j + 1));
  }
  if (outline->Count() > 0) outline->Set(outline->Count() + 1, outline->Get(1));
}

std::int32_t BGRFace::Draw(kvp::HDC a, kvp::HDC dc) {
  if (TurnedAway()) return 0;
  return BGRPolygon3DShape::Draw(a, dc);
}

BGRSolid::BGRSolid(BGROwner owner, BGRCanvas* c, BGRPartObject* p)
    : BGRShape(owner, c, p), faces(bgrNew<BGRPtrArray>(owner)), edges(bgrNew<BGRPtrArray>(owner)) {}

BGRSolid::~BGRSolid() {
  // Faces that are still alive forget the edges first.
  for (std::int32_t i = 1; faces && i <= faces->Count(); ++i) {
    auto* f = static_cast<BGRFace*>(faces->Get(i));
    if (!f) continue;
    // The outline points to vertices whose references are held by the edges deleted below, so it
    // is emptied now. With solid set to null the face will not reach back into this object when it
    // is destroyed later.
    if (f->outline) f->outline->Clear();
    f->solid = nullptr;
  }
  for (std::int32_t i = 1; edges && i <= edges->Count(); ++i) bgrDelete(static_cast<BGREdge*>(edges->Get(i)));
  bgrDelete(faces);
  bgrDelete(edges);
}

void BGRSolid::AddFace(BGRFace* face) {
  if (!face || !faces) return;
  // The face gives up its edges. The solid deletes just those that its own AddEdge made, so faces
  // added here should be built from such edges.
  face->ownsEdges = false;
  face->solid = this;
  faces->Set(faces->Count() + 1, face);
}

BGREdge* BGRSolid::AddEdge(BGRVertex* a, BGRVertex* b) {
  // The edge is counted, so it keeps its vertices alive for the faces that use it. The result is
  // null if the edge could not be made.
  auto* e = edges ? bgrNew<BGREdge>(Owner(), a, b, true) : nullptr;
  if (e) edges->Set(edges->Count() + 1, e);
  return e;
}

void BGRSolid::ComputeExtent() {
  extent.Clear();
  for (std::int32_t i = 1; faces && i <= faces->Count(); ++i) {
    if (!faces->Get(i)) continue;
    // Takes the faces' extents as they stand, so those must be computed before the solid's own.
    const BGRExtent& f = static_cast<BGRFace*>(faces->Get(i))->extent;
    if (f.count == 0) continue;
    // Each face counts by the mean of its points, not by its corners. Faces with mean depths of 10
    // and 40 give the solid minZ = 10 and maxZ = 40.
    extent.Add(static_cast<std::int32_t>(f.sumX / f.count), static_cast<std::int32_t>(f.sumY / f.count),
               static_cast<std::int32_t>(f.sumZ / f.count));
  }
}

// ---------------------------------------------------------------- the canvas's paint lists

namespace bgrpaint {

namespace {

bool explicit_depth(const BGRShape* s) { return s->depth != BGR_NO_DEPTH; }

void insert_flat(BGRCanvas* c, BGRDepthNode* node) {
  const BGRShape* a = node->shape;
  // The strict comparison puts a new node behind those of equal depth, so shapes of one depth
  // paint in the order they were placed. A shape without a depth goes to the end and paints over
  // what is there.
  if (explicit_depth(a))
    for (BGRListNode* n = c->flatList; n; n = n->next)
      if (static_cast<BGRDepthNode*>(n)->shape->depth < a->depth) {
        node->LinkBefore(n);
        return;
      }
  node->LinkAtTail(&c->flatList);
}

// Does A paint before B in the depth list?
bool before(const BGRCanvas* c, const BGRShape* a, const BGRShape* b) {
  // Explicit depths decide only if both shapes have one and they differ; otherwise the extents do.
  if (explicit_depth(a) && explicit_depth(b) && a->depth != b->depth) return a->depth > b->depth;
  const BGRExtent& x = a->extent;
  const BGRExtent& y = b->extent;
  // With A from z 10 to 50 and B from z 20 to 40, A paints first here because its far side is
  // further away, while a pie paints B first because of its near side. Equal extents answer false
  // here and true for a pie, so a new shape goes behind its equals in the one and ahead of them in
  // the other.
  if (c->notPie) return x.maxZ > y.maxZ || (x.maxZ == y.maxZ && x.minZ > y.minZ);
  return x.minZ > y.minZ || (x.minZ == y.minZ && x.maxZ >= y.maxZ);
}

void insert_depth(BGRCanvas* c, BGRDepthNode* node) {
  for (BGRListNode* n = c->depthList; n; n = n->next)
    if (before(c, node->shape, static_cast<BGRDepthNode*>(n)->shape)) {
      node->LinkBefore(n);
      return;
    }
  node->LinkAtTail(&c->depthList);
}

// Relies on the destructor of a node to unlink it and move the head on; otherwise the loop would
// not end.
void empty(BGRListNode** head) {
  while (*head) bgrDelete(*head);
}

// Puts a shape whose extent is made into its paint list; false for a face
// turned away.
bool place(BGRCanvas* c, BGRShape* s) {
  if (s->DepthSorted() && s->Type() == BGR_SHAPE_FACE && s->extent.c > 0) return false;
  auto* node = bgrNew<BGRDepthNode>(c->Owner(), s);
  if (!node) return false;
  if (s->DepthSorted())
    insert_depth(c, node);
  else
    insert_flat(c, node);
  return true;
}

// A shape's place in the depth order by its extent alone, as one number:
// the larger paints first. A graph that is no pie goes by the far side, then
// the near one; a pie by the near side, then the far one.
std::int64_t extent_key(const BGRCanvas* c, const BGRShape* s) {
  const BGRExtent& x = s->extent;
  const std::int32_t major = c->notPie ? x.maxZ : x.minZ, minor = c->notPie ? x.minZ : x.maxZ;
  // The major value fills the upper 32 bits. The minor one is shifted by 2^31 so that it is not
  // negative and cannot borrow from the major: -1 becomes 0x7FFFFFFF and 0 becomes 0x80000000,
  // still in order.
  return (static_cast<std::int64_t>(major) << 32) + (static_cast<std::int64_t>(minor) + 0x80000000LL);
}

// A paint node made for a shape, with its sort keys.
struct Placed {
  BGRDepthNode* node;
  std::int64_t key;   // extent_key
  std::int64_t rank;  // where it goes in the depth list
};

// Links the nodes in their order at the head of an empty list.
void link_in_order(BGRListNode** head, const std::vector<Placed>& nodes) {
  // Remembering the last node makes each link a single step, with no walk to the end of the list.
  BGRListNode* tail = nullptr;
  for (const Placed& p : nodes) {
    if (tail)
      p.node->LinkAfter(tail);
    else
      p.node->LinkAtHead(head);
    tail = p.node;
  }
}

// The paint lists made at once, in the order that placing each shape in
// turn gives (the shapes with a depth first, each into its list before the
// first node it paints before), without walking the list for each shape.
//
// Flat list: the shapes with a depth by descending depth, each depth in the
// order the shapes were made, then those without one as they were made.
//
// Depth list: the shapes with a depth are ordered among themselves by depth,
// then by extent. A shape without a depth compares by extent alone, also
// with the shapes that have one, so it lands before the first node whose
// extent paints after its own. Along the list, the latest-painting extent
// seen so far never goes backwards, and placing a shape leaves it unchanged
// at every node already there: that running extent is each node's rank, a
// shape without a depth takes its own extent as its rank, and the list is
// the nodes by rank. Equal ranks: a graph that is no pie places a shape
// after the nodes of its rank (made earlier, first), a pie before them (made
// later, first).
void make_lists(BGRCanvas* c, const std::vector<BGRShape*>& flat, const std::vector<BGRShape*>& withDepth,
                const std::vector<BGRShape*>& withoutDepth) {
  const BGROwner owner = c->Owner();
  std::vector<Placed> placed;
  const auto node_for = [&](BGRShape* s) {
    // A shape whose node cannot be allocated is left out of the lists, and the rest are still
    // painted. The rank starts as the shape's own key and is lowered later where needed.
    if (auto* node = bgrNew<BGRDepthNode>(owner, s)) {
      const std::int64_t key = extent_key(c, s);
      placed.push_back({node, key, key});
    }
  };
  for (BGRShape* s : flat) node_for(s);
  // The sort has to be stable: shapes of equal depth, and those without a depth, compare as equal
  // and must stay in the order they were made.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    const BGRShape* x = a.node->shape;
    const BGRShape* y = b.node->shape;
    return explicit_depth(x) && (!explicit_depth(y) || x->depth > y->depth);
  });
  link_in_order(&c->flatList, placed);

  placed.clear();
  for (BGRShape* s : withDepth) node_for(s);
  // For a pie, a later shape goes ahead of its equals, as before() has it. Reversing first lets
  // the stable sort deliver that order.
  if (!c->notPie) std::reverse(placed.begin(), placed.end());
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    const std::int32_t x = a.node->shape->depth, y = b.node->shape->depth;
    return x > y || (x == y && a.key > b.key);
  });
  // If the depth order gives the keys 9, 4, 7, the ranks become 9, 4, 4. A shape without a depth
  // and with the key 5 then lands between the first and the second, where insert_depth would put
  // it, and the third keeps its place behind the second.
  for (std::size_t i = 1; i < placed.size(); ++i) placed[i].rank = std::min(placed[i].rank, placed[i - 1].rank);
  const std::size_t sorted = placed.size();
  for (BGRShape* s : withoutDepth) node_for(s);
  if (!c->notPie) {
    // The shapes without a depth, latest first, ahead of those with one.
    std::reverse(placed.begin() + static_cast<std::ptrdiff_t>(sorted), placed.end());
    std::rotate(placed.begin(), placed.begin() + static_cast<std::ptrdiff_t>(sorted), placed.end());
  }
  // Stable again: within one rank the arrangement made above remains, which puts the shapes with a
  // depth first, or last for a pie.
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.rank > b.rank; });
  link_in_order(&c->depthList, placed);
}

void order_shapes(BGRCanvas* c) {
  // All vertices are projected before any extent is made, because the extents of the
  // three-dimensional shapes read the projected coordinates.
  for (BGRListNode* n = c->vertices; n; n = n->next) {
    auto* v = static_cast<BGRVertex*>(n);
    v->projected = {v->x, v->y, v->z};
    c->view.Project(&v->projected);
  }
  // The old nodes must go first, since make_lists links its nodes at the head and expects empty
  // lists.
  empty(&c->flatList);
  empty(&c->depthList);
  std::vector<BGRShape*> flat, withDepth, withoutDepth;
  // Shapes with a depth are taken in a first pass and the others in a second, so within each group
  // the order of making holds.
  for (bool hasDepth : {true, false})
    for (BGRListNode* n = c->shapes; n; n = n->next) {
      auto* s = static_cast<BGRShape*>(n);
      if (explicit_depth(s) != hasDepth) continue;
      s->ComputeExtent();
      if (!s->DepthSorted())
        flat.push_back(s);
      else if (s->Type() != BGR_SHAPE_FACE || s->extent.c <= 0)  // a face turned away is left out
        (hasDepth ? withDepth : withoutDepth).push_back(s);
    }
  make_lists(c, flat, withDepth, withoutDepth);
}

void paint(BGRCanvas* c, kvp::HDC attrDc, kvp::HDC drawDc) {
  // The depth list is painted first, so the flat shapes lie on top of it. HitTest goes through the
  // lists the opposite way.
  for (BGRListNode* head : {c->depthList, c->flatList})
    for (BGRListNode* n = head; n; n = n->next) static_cast<BGRDepthNode*>(n)->shape->Draw(attrDc, drawDc);
}

}  // namespace

std::int32_t Run(BGRCanvas* c, std::int32_t state, kvp::HDC attrDc, kvp::HDC drawDc) {
  if (!c) return -1;
  // kKeep goes on from the state that the last call left. The result is 1 after clearing, 0
  // otherwise and -1 without a canvas.
  if (state != kKeep) c->state = state;
  if (c->state == kClear) {
    if (c->parts) {
      while (c->parts->Count() > 0) bgrDelete(static_cast<BGRPartObject*>(c->parts->Get(c->parts->Count())));
      bgrDelete(c->parts);
      c->parts = nullptr;
    }
    // The order matters: paint nodes point to shapes, and shapes hold references on vertices, so
    // each list is emptied before the one it depends on.
    empty(&c->flatList);
    empty(&c->depthList);
    empty(&c->shapes);
    empty(&c->vertices);
    return 1;
  }
  if (c->state == kRebuild) {
    for (std::int32_t i = 1; c->parts && i <= c->parts->Count(); ++i)
      if (auto* part = static_cast<BGRPartObject*>(c->parts->Get(i))) part->Rebuild();
    // Rebuilding the parts changes their shapes, so the lists have to be ordered anew. Order in
    // turn sets kPaint, which is why a call with kRebuild or kOrder also paints.
    c->state = kOrder;
  }
  if (c->state == kOrder) Order(c);
  if (c->state == kPaint) {
    paint(c, attrDc, drawDc);
    // After this a call with kKeep does not paint the same picture again.
    c->state = kIdle;
  }
  return 0;
}

void PlaceAndPaint(BGRCanvas* c, BGRPartObject* part) {
  if (!c || !part) return;
  for (BGRShape* s = part->shapes; s; s = s->nextInPart) {
    // Adds one part to lists that are already in order, without sorting the other shapes again.
    // The old nodes go first, or the shape would be listed and painted twice.
    unlist(c, s);
    // Projecting comes before the extent, which reads the projected points, and the extent before
    // place, which sorts by it.
    s->Project();
    s->ComputeExtent();
    // Drawn at once over what is already on the DC, even if its place in the list is further back;
    // the next full paint follows the list.
    if (place(c, s) && c->drawDc) s->Draw(c->attrDc, c->drawDc);
  }
}

void Order(BGRCanvas* c) {
  if (!c) return;
  order_shapes(c);
  c->state = kPaint;
}

std::int32_t HitTest(BGRCanvas* c, std::int32_t x, std::int32_t y, BGRPartObject** part) {
  if (part) *part = nullptr;
  if (!c) return -1;
  // Runs against the painting order, flat list first and each list from its tail, so the shape
  // painted last, on top, is found first. The hidden flag stops a shape's drawing but is not
  // looked at by the hit tests here, so a hidden shape can serve as a mere target.
  for (BGRListNode* head : {c->flatList, c->depthList}) {
    BGRListNode* last = head;
    while (last && last->next) last = last->next;
    for (BGRListNode* n = last; n; n = n->previous) {
      BGRShape* s = static_cast<BGRDepthNode*>(n)->shape;
      if (s->HitTest(x, y)) {
        // A shape without a part still counts as a hit: the result is 0 and *part stays null.
        if (part) *part = s->part;
        return 0;
      }
    }
  }
  return -1;
}

BGRVertex* MakeVertex(BGRCanvas* c, std::int32_t x, std::int32_t y, std::int32_t z) {
  auto* v = c ? bgrNew<BGRVertex>(c->Owner(), x, y, z) : nullptr;
  // In the canvas's list the vertex is projected by order_shapes with the others, and deleted when
  // the canvas is cleared.
  if (v) v->LinkAtTail(&c->vertices);
  return v;
}

void SetNotPie(BGRCanvas* c, bool notPie) {
  // Chooses the rule by which extents are compared. Lists that exist already keep their order
  // until Order runs again.
  if (c) c->notPie = notPie;
}

}  // namespace bgrpaint
