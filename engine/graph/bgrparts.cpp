/*
 * Turns the geometry held by each drawn part into canvas shapes. A part registers with its element
 * and its canvas when constructed; the caller then fills in its fields, and Build drops the old
 * shapes, makes new ones and passes them through Adopt, which stamps on the part's hidden flag,
 * depth, style and colour selector. Changing a field therefore shows only after another Build.
 * Flat parts make polygons and polylines directly, while boxes, 3D slices and 3D areas make a
 * solid whose faces share vertices and edges. A Build that returns -1 has already removed the
 * previous shapes.
 */
#include "engine/graph/bgrparts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/graph/bgrgraph.h"

namespace {

// Angle 0 points left of the centre and growing angles pass through the top, because both offsets
// are subtracted and y grows downwards. With r = 100, angle 0 gives 99.5, cut to 99, so x is cx -
// 99.
kvp::gdi::Point arc_point(std::int32_t cx, std::int32_t cy, std::int32_t r, double a) {
  return {cx - static_cast<std::int32_t>(std::cos(a) * r - 0.5), cy - static_cast<std::int32_t>(std::sin(a) * r - 0.5)};
}

}  // namespace

// The sign of end - start is kept in the step, so an arc can run either way; only the step count
// uses the absolute span. The result is empty or has at least two points, which the slice builders
// rely on.
std::vector<kvp::gdi::Point> bgrArcPoints(std::int32_t cx, std::int32_t cy, std::int32_t r, double start, double end) {
  std::vector<kvp::gdi::Point> points;
  // One step per 5 pixels of arc, rounded: a quarter circle of radius 100 is about 157 pixels
  // long, so 157 * 0.2 + 0.5 gives n = 31. Arcs shorter than 2.5 pixels give 0 and yield no
  // points.
  const auto n = static_cast<std::int32_t>(std::fabs(end - start) * r * 0.2 + 0.5);
  if (n < 1) return points;
  const double step = (end - start) / n;
  // The arc's start, its steps and its end; a slice of one step keeps both
  // ends (the end would otherwise take the start's place).
  points.push_back(arc_point(cx, cy, r, start));
  for (std::int32_t i = 1; i <= n - 2; ++i) points.push_back(arc_point(cx, cy, r, start + i * step));
  points.push_back(arc_point(cx, cy, r, end));
  return points;
}

// Both the canvas and the element may be null. The canvas's part array is made on first use, and
// the part is appended just past the current count. registeredIn is set only when that insertion
// succeeded.
BGRDrawnPart::BGRDrawnPart(BGROwner owner, BGRCanvas* c, BGRElement* e) : BGRPartObject(owner), canvas(c) {
  if (e) e->AddDependant(this);
  if (canvas) {
    if (!canvas->parts) canvas->parts = bgrNew<BGRPtrArray>(owner);
    if (canvas->parts && canvas->parts->Set(canvas->parts->Count() + 1, this) > 0) registeredIn = canvas;
  }
}

// Any which other than 1 reads the first code. Without an element, 51 itself is returned.
std::int32_t BGRDrawnPart::HitCode(std::int32_t which) const {
  const std::int32_t code = hitCodes[which == 1 ? 1 : 0];
  if (code != 51 || !element) return code;
  return element->ClickedKind();
}

BGRDrawnPart::~BGRDrawnPart() { bgrDelete(ownStyle_); }

// The old copy is deleted before the new one is made, so source must not be the part's own copy.
// Adopt gives shapes the bare style pointer, so shapes built earlier must be rebuilt after this
// call.
BGRColorSet* BGRDrawnPart::OwnStyle(BGRColorSet* source) {
  bgrDelete(ownStyle_);
  ownStyle_ = source ? bgrNew<BGRColorSet>(Owner(), canvas, *source) : nullptr;
  style = ownStyle_;
  return ownStyle_;
}

// The loop ends only when the shapes pointer becomes null, so it depends on each deletion moving
// or clearing that pointer.
void BGRDrawnPart::DropShapes() {
  while (shapes) bgrDelete(shapes);
}

// The edges are added in the order given, so callers list them as a walk around the face. The
// offset counts only when the part has a depth of its own.
BGRFace* BGRDrawnPart::Face(BGRSolid* solid, std::initializer_list<BGREdge*> edges, std::int32_t selector,
                            std::int32_t offset) {
  auto* face = Adopt(bgrNew<BGRFace>(Owner(), canvas, this), selector, offset);
  if (!face) return nullptr;
  solid->AddFace(face);
  for (BGREdge* e : edges) face->AddEdge(e);
  return face;
}

namespace {

// Without repaint the new shapes are neither placed nor painted here, which is the path Rebuild
// takes.
std::int32_t finish(BGRCanvas* canvas, BGRPartObject* part, bool repaint) {
  if (repaint) bgrpaint::PlaceAndPaint(canvas, part);
  return 0;
}

}  // namespace

BGRPointsPart::~BGRPointsPart() {
  if (points) kvstg_fee(storage, points);
}

// The old array is freed before the copy, so p must not point into it. A null p or a count below 1
// just clears the part and returns 0. The count is set last, so after a failed allocation it stays
// 0 and the derived Build methods refuse to run.
std::int32_t BGRPointsPart::SetPoints(const kvp::gdi::Point* p, std::int32_t n) {
  if (points) kvstg_fee(storage, points);
  points = nullptr;
  count = 0;
  if (!p || n < 1) return 0;
  points = static_cast<kvp::gdi::Point*>(bgrAlloc(sizeof(kvp::gdi::Point) * n, Owner()));
  if (!points) return -1;
  for (std::int32_t i = 0; i < n; ++i) points[i] = p[i];
  count = n;
  return 0;
}

// The front is a closed rectangle, its first corner repeated as the fifth point. In 3D a top and a
// right side are added as parallelograms slanting up and to the right by k pixels.
std::int32_t BGRBarPart::Build(bool repaint) {
  DropShapes();
  const kvp::gdi::Point front[] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}, {x, y}};
  Adopt(bgrNew<BGRPolygonShape>(Owner(), canvas, this, front, 5), colorSelector);
  if (objects3D) {
    const std::int32_t d = objectDepth < 1 ? width : objectDepth;
    // Half of the depth's 45-degree projection: a depth of 20 gives sqrt(200) = 14.1, cut to 14,
    // then halved to k = 7.
    const std::int32_t k = static_cast<std::int32_t>(std::sqrt(d * d * 0.5)) / 2;
    const bool bar = canvas && canvas->graph && canvas->graph->baseKind == BGR_KIND_BAR;
    const kvp::gdi::Point top[] = {{x, y}, {x + k, y - k}, {x + width + k, y - k}, {x + width, y}, {x, y}};
    const kvp::gdi::Point side[] = {{x + width, y},
                                    {x + width + k, y - k},
                                    {x + width + k, y + height - k},
                                    {x + width, y + height},
                                    {x + width, y}};
    // The depth offsets of top and side swap with the graph kind: for BGR_KIND_BAR the top gets 1
    // and the side 2, otherwise the reverse. The front keeps the part's own depth.
    Adopt(bgrNew<BGRPolygonShape>(Owner(), canvas, this, top, 5), colorSelector, bar ? 1 : 2);
    Adopt(bgrNew<BGRPolygonShape>(Owner(), canvas, this, side, 5), 2, bar ? 2 : 1);
  }
  return finish(canvas, this, repaint);
}

// The outline runs along the arc, to the centre and back to the first arc point. A slice too thin
// for one arc step returns -1 and shows nothing.
std::int32_t BGRPieSlicePart::Build(bool repaint) {
  DropShapes();
  std::vector<kvp::gdi::Point> p = bgrArcPoints(cx, cy, radius, startAngle, endAngle);
  if (p.empty()) return -1;
  p.push_back({cx, cy});
  p.push_back(p.front());
  Adopt(bgrNew<BGRPolygonShape>(Owner(), canvas, this, p.data(), static_cast<std::int32_t>(p.size())), 0);
  return finish(canvas, this, repaint);
}

std::int32_t BGRLinePart::Build(bool repaint) {
  DropShapes();
  // The end points are narrowed to 16 bits, so coordinates must lie within -32768 to 32767 to keep
  // their value.
  const kvp::gdi::Point p[] = {{static_cast<std::int16_t>(from.x), static_cast<std::int16_t>(from.y)},
                               {static_cast<std::int16_t>(to.x), static_cast<std::int16_t>(to.y)}};
  Adopt(bgrNew<BGRPolylineShape>(Owner(), canvas, this, p, 2, lineType), colorSelector);
  return finish(canvas, this, repaint);
}

// The points go to the polygon as stored; nothing here closes the outline.
std::int32_t BGRAreaPart::Build(bool repaint) {
  DropShapes();
  if (count < 1) return -1;
  Adopt(bgrNew<BGRPolygonShape>(Owner(), canvas, this, points, count), colorSelector);
  return finish(canvas, this, repaint);
}

std::int32_t BGRPolylinePart::Build(bool repaint) {
  DropShapes();
  if (count < 1) return -1;
  Adopt(bgrNew<BGRPolylineShape>(Owner(), canvas, this, points, count, lineType), colorSelector);
  return finish(canvas, this, repaint);
}

BGRTextPart::BGRTextPart(BGROwner owner, BGRCanvas* c, BGRElement* e, BGRValue* t, std::int32_t px, std::int32_t py,
                         std::int32_t w, std::int32_t h, std::int32_t align)
    : BGRDrawnPart(owner, c, e), text(t), x(px), y(py), width(w), height(h), alignment(align) {}

// The shapes were built with the text pointer, so they go before the text is deleted.
BGRTextPart::~BGRTextPart() {
  DropShapes();
  bgrDelete(text);
}

void BGRTextPart::Anchor(std::int32_t px, std::int32_t py, std::int32_t h, std::int32_t v) {
  anchored = true;
  anchorX = px;
  anchorY = py;
  horizontal = h;
  vertical = v;
}

// The count is clamped to 0 to 5 and further points are ignored. A count of 0 turns clipping off
// at the next Build.
void BGRTextPart::Clip(const kvp::gdi::Point* points, std::int32_t count) {
  clipCount = std::min<std::int32_t>(std::max<std::int32_t>(count, 0), 5);
  for (std::int32_t i = 0; i < clipCount; ++i) clip[i] = points[i];
}

std::int32_t BGRTextPart::Build(bool repaint) {
  DropShapes();
  if (!text) return -1;
  auto* shape = Adopt(bgrNew<BGRTextShape>(Owner(), canvas, this, text, x, y, width, height, alignment), colorSelector);
  if (!shape) return -1;
  if (anchored) shape->Anchor(anchorX, anchorY, horizontal, vertical);
  // A failed clip returns -1 before anything is placed or painted.
  if (clipCount > 0 && shape->SetClip(clip, clipCount) != 0) return -1;
  return finish(canvas, this, repaint);
}

BGRTextPart3D::BGRTextPart3D(BGROwner owner, BGRCanvas* c, BGRElement* e, BGRValue* t, BGRPoint3 p, std::int32_t h,
                             std::int32_t v)
    : BGRDrawnPart(owner, c, e), text(t), at(p), horizontal(h), vertical(v) {}

BGRTextPart3D::~BGRTextPart3D() {
  DropShapes();
  bgrDelete(text);
}

void BGRTextPart3D::Clip(const kvp::gdi::Point* points, std::int32_t count) {
  clipCount = std::min<std::int32_t>(std::max<std::int32_t>(count, 0), 5);
  for (std::int32_t i = 0; i < clipCount; ++i) clip[i] = points[i];
}

// The text is always anchored here, at offset (0, 0), with the part's two alignment codes; dx and
// dy go to the shape separately.
std::int32_t BGRTextPart3D::Build(bool repaint) {
  DropShapes();
  if (!text) return -1;
  auto* shape = Adopt(bgrNew<BGRText3DShape>(Owner(), canvas, this, text, Vertex(at.x, at.y, at.z), dx, dy, width, height, 0),
                      colorSelector);
  if (!shape) return -1;
  shape->Anchor(0, 0, horizontal, vertical);
  if (clipCount > 0 && shape->SetClip(clip, clipCount) != 0) return -1;
  return finish(canvas, this, repaint);
}

std::int32_t BGRSwatchPart::Build(bool repaint) {
  DropShapes();
  const kvp::gdi::Point p[] = {{x, y}, {x + width, y}, {x + width, y + height}, {x, y + height}, {x, y}};
  Adopt(bgrNew<BGRPolygonShape>(Owner(), canvas, this, p, 5), colorSelector);
  return finish(canvas, this, repaint);
}

// A to D are the front corners, anticlockwise reversed from bottom left: bottom left, top left,
// top right, bottom right. E to H are the same corners at the back. The twelve edges are made once
// and each is used by exactly two faces.
std::int32_t BGRBoxPart::Build(bool repaint) {
  DropShapes();
  auto* solid = bgrNew<BGRSolid>(Owner(), canvas, this);
  if (!solid) return -1;
  // The solid does not pass through Adopt, so style and hidden flag are copied by hand.
  solid->style = style;
  solid->hidden = hidden;
  // Up is towards smaller y: with y = 100 and height = 50 the top lies at 50.
  const std::int32_t top = y - height, right = x + width, back = z + boxDepth;
  BGRVertex* A = Vertex(x, y, z);
  BGRVertex* B = Vertex(x, top, z);
  BGRVertex* C = Vertex(right, top, z);
  BGRVertex* D = Vertex(right, y, z);
  BGRVertex* E = Vertex(x, y, back);
  BGRVertex* F = Vertex(x, top, back);
  BGRVertex* G = Vertex(right, top, back);
  BGRVertex* H = Vertex(right, y, back);
  BGREdge* BA = solid->AddEdge(B, A);
  BGREdge* BC = solid->AddEdge(B, C);
  BGREdge* CD = solid->AddEdge(C, D);
  BGREdge* AD = solid->AddEdge(A, D);
  BGREdge* GH = solid->AddEdge(G, H);
  BGREdge* FG = solid->AddEdge(F, G);
  BGREdge* FE = solid->AddEdge(F, E);
  BGREdge* EH = solid->AddEdge(E, H);
  BGREdge* BF = solid->AddEdge(B, F);
  BGREdge* AE = solid->AddEdge(A, E);
  BGREdge* CG = solid->AddEdge(C, G);
  BGREdge* DH = solid->AddEdge(D, H);
  if (!BA || !BC || !CD || !AD || !GH || !FG || !FE || !EH || !BF || !AE || !CG || !DH) return -1;
  // The offsets order the faces in depth: for a part at depth 10 the front gets 10, top 11, right
  // 12, left 13, bottom 14 and back 15. With BGR_NO_DEPTH none of them gets a depth.
  Face(solid, {BA, BC, CD, AD}, 0, 0);  // front
  Face(solid, {GH, FG, FE, EH}, 2, 5);  // back
  Face(solid, {FE, BF, BA, AE}, 0, 3);  // left
  Face(solid, {CG, GH, DH, CD}, 2, 2);  // right
  Face(solid, {FG, CG, BC, BF}, 0, 1);  // top
  Face(solid, {AD, DH, EH, AE}, 1, 4);  // bottom
  return finish(canvas, this, repaint);
}

std::int32_t BGRWallOutlinePart::Build(bool repaint) {
  DropShapes();
  BGRVertex* v[5];
  for (int i = 0; i < 4; ++i) v[i] = Vertex(corners[i].x, corners[i].y, corners[i].z);
  // Repeating the first vertex closes the outline, so four corners need five entries.
  v[4] = v[0];
  Adopt(bgrNew<BGRPolyline3DShape>(Owner(), canvas, this, v, 5, lineType), colorSelector);
  return finish(canvas, this, repaint);
}

std::int32_t BGRWallPart::Build(bool repaint) {
  DropShapes();
  BGRVertex* v[5];
  for (int i = 0; i < 4; ++i) v[i] = Vertex(corners[i].x, corners[i].y, corners[i].z);
  v[4] = v[0];
  Adopt(bgrNew<BGRPolygon3DShape>(Owner(), canvas, this, v, 5), colorSelector);
  return finish(canvas, this, repaint);
}

std::int32_t BGRLine3DPart::Build(bool repaint) {
  DropShapes();
  BGRVertex* v[2] = {Vertex(from.x, from.y, from.z), Vertex(to.x, to.y, to.z)};
  Adopt(bgrNew<BGRPolyline3DShape>(Owner(), canvas, this, v, 2, lineType), colorSelector);
  return finish(canvas, this, repaint);
}

// The band joins the two points at the front z to the same points at z + thickness. Its selector
// comes from the slope, not from colorSelector: y grows downwards, so y0 = 40 and y1 = 90 is
// falling and gets 2, while level or rising segments get 0.
std::int32_t BGRRibbonPart::Build(bool repaint) {
  DropShapes();
  BGRVertex* v[5] = {Vertex(x0, y0, z), Vertex(x0, y0, z + thickness), Vertex(x1, y1, z + thickness),
                     Vertex(x1, y1, z), nullptr};
  v[4] = v[0];
  Adopt(bgrNew<BGRPolygon3DShape>(Owner(), canvas, this, v, 5), y0 < y1 ? 2 : 0);
  return finish(canvas, this, repaint);
}

BGRPieSlice3DPart::~BGRPieSlice3DPart() {
  DropShapes();
  bgrDelete(shaded_);
}

std::int32_t BGRPieSlice3DPart::Build(bool repaint) {
  DropShapes();
  // The previous shapes point at this copy through their style, so it may be deleted only once
  // they are dropped.
  bgrDelete(shaded_);
  shaded_ = nullptr;
  const std::vector<kvp::gdi::Point> arc = bgrArcPoints(cx, cy, radius, startAngle, endAngle);
  if (arc.empty()) return -1;
  auto* solid = bgrNew<BGRSolid>(Owner(), canvas, this);
  if (!solid) return -1;
  solid->hidden = hidden;
  // The sides are shaded: the style's background colour takes its shade.
  BGRColorSet* from = style ? style : element ? element->style : nullptr;
  BGRColorSet* own = from ? bgrNew<BGRColorSet>(Owner(), canvas, *from) : nullptr;
  if (own) own->bkColor->SetValue(own->shadeColor->Value());
  shaded_ = own;
  BGRColorSet* kept = style;
  // Adopt reads the part's style, so the shaded copy stands in for it while the faces are made.
  // Every path out from here must put the kept style back, or the next Build would copy from a
  // style it has just deleted.
  style = own;
  solid->style = own;
  const std::int32_t back = z + thickness;
  BGRVertex* c0 = Vertex(cx, cy, z);
  BGRVertex* c1 = Vertex(cx, cy, back);
  std::vector<BGRVertex*> top, bottom;
  for (const kvp::gdi::Point& p : arc) {
    top.push_back(Vertex(p.x, p.y, z));
    bottom.push_back(Vertex(p.x, p.y, back));
  }
  const std::size_t n = arc.size();
  // The top sector: the centre, the arc, the centre.
  std::vector<BGREdge*> sector;
  sector.push_back(solid->AddEdge(c0, top[0]));
  for (std::size_t i = 0; i + 1 < n; ++i) sector.push_back(solid->AddEdge(top[i], top[i + 1]));
  sector.push_back(solid->AddEdge(top[n - 1], c0));
  // Face takes a fixed edge list, but the sector has n + 1 edges, so its face is filled by hand.
  auto* face = Adopt(bgrNew<BGRFace>(Owner(), canvas, this), 0);
  if (face) {
    solid->AddFace(face);
    for (BGREdge* e : sector) face->AddEdge(e);
  }
  // The radial sides, without a depth of their own.
  const std::int32_t kept_depth = depth;
  // Adopt passes BGR_NO_DEPTH on unchanged, which is how the two radial sides end up without a
  // depth.
  depth = BGR_NO_DEPTH;
  Face(solid, {solid->AddEdge(c0, c1), solid->AddEdge(c1, bottom[0]), solid->AddEdge(bottom[0], top[0]),
               solid->AddEdge(top[0], c0)},
       2, 0);
  Face(solid, {solid->AddEdge(c0, top[n - 1]), solid->AddEdge(top[n - 1], bottom[n - 1]),
               solid->AddEdge(bottom[n - 1], c1), solid->AddEdge(c1, c0)},
       2, 0);
  // The depth must be back before the curved side, whose triangles use it plus 1.
  depth = kept_depth;
  // The curved side: two triangles a step, split from the previous bottom
  // point to the next top point.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // An arc of n points gives 2 * (n - 1) triangles, so 31 points make 60.
    Face(solid, {solid->AddEdge(top[i], top[i + 1]), solid->AddEdge(top[i + 1], bottom[i]),
                 solid->AddEdge(bottom[i], top[i])},
         2, 1);
    Face(solid, {solid->AddEdge(bottom[i], top[i + 1]), solid->AddEdge(top[i + 1], bottom[i + 1]),
                 solid->AddEdge(bottom[i + 1], bottom[i])},
         2, 1);
  }
  style = kept;
  return finish(canvas, this, repaint);
}

// The start is passed on as a screen point; only the far end becomes a vertex.
std::int32_t BGRLeader3DPart::Build(bool repaint) {
  DropShapes();
  BGRVertex* v = Vertex(to.x, to.y, to.z);
  Adopt(bgrNew<BGRLine3DShape>(Owner(), canvas, this, from, v, lineType), colorSelector);
  return finish(canvas, this, repaint);
}

// An open triangle of three points is stored as four. A single point counts as closed and is
// stored alone, so Build then refuses it.
std::int32_t BGRArea3DPart::SetOutline(const kvp::gdi::Point* p, std::int32_t n) {
  if (!p || n < 1) return SetPoints(nullptr, 0);
  const bool closed = p[0].x == p[n - 1].x && p[0].y == p[n - 1].y;
  std::vector<kvp::gdi::Point> copy(p, p + n);
  if (!closed) copy.push_back(p[0]);
  return SetPoints(copy.data(), static_cast<std::int32_t>(copy.size()));
}

// Build treats the last point as a repeat of the first, so points set through the inherited
// SetPoints must already be closed.
std::int32_t BGRArea3DPart::Build(bool repaint) {
  DropShapes();
  if (count < 3) return -1;
  auto* solid = bgrNew<BGRSolid>(Owner(), canvas, this);
  if (!solid) return -1;
  solid->style = style;
  solid->hidden = hidden;
  const std::int32_t n = count - 1;  // the last point repeats the first
  std::vector<BGRVertex*> front, back;
  for (std::int32_t i = 0; i < n; ++i) {
    front.push_back(Vertex(points[i].x, points[i].y, z));
    back.push_back(Vertex(points[i].x, points[i].y, z + thickness));
  }
  std::vector<BGREdge*> outline, depthEdges;
  for (std::int32_t i = 0; i < n; ++i) {
    // The modulo joins the last corner to the first: a square stores five points, so n = 4 and
    // edge 3 runs from corner 3 to corner 0.
    outline.push_back(solid->AddEdge(front[i], front[(i + 1) % n]));
    depthEdges.push_back(solid->AddEdge(front[i], back[i]));
  }
  auto* face = Adopt(bgrNew<BGRFace>(Owner(), canvas, this), 0);
  if (face) {
    solid->AddFace(face);
    for (BGREdge* e : outline) face->AddEdge(e);
  }
  // The first edge sets the reference direction for the side colours. Leftward edges get selector
  // 1, edges running vertically against the first get 2, and the rest 0. For (0,0), (10,5),
  // (20,0), (20,30), (0,30) and back, the first edge goes down and the sides get 0, 2, 0, 1, 2.
  const bool firstDown = points[1].y > points[0].y;
  for (std::int32_t i = 0; i < n; ++i) {
    const kvp::gdi::Point& p = points[i];
    const kvp::gdi::Point& q = points[i + 1];
    std::int32_t selector = 0;
    if (q.x < p.x)
      selector = 1;
    else if ((q.y < p.y && firstDown) || (q.y > p.y && !firstDown))
      selector = 2;
    BGREdge* backEdge = solid->AddEdge(back[(i + 1) % n], back[i]);
    // Neighbouring sides share the depth edge between them, so only the back edge is new for each
    // side.
    Face(solid, {outline[i], depthEdges[(i + 1) % n], backEdge, depthEdges[i]}, selector, 1);
  }
  return finish(canvas, this, repaint);
}

// The part only borrows the symbol, and without one it has no shape.
std::int32_t BGRMarkerPart::Build(bool repaint) {
  DropShapes();
  if (!symbol) return -1;
  Adopt(bgrNew<BGRSymbolShape>(Owner(), canvas, this, symbol, x, y, width, height), colorSelector);
  return finish(canvas, this, repaint);
}
