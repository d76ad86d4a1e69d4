#pragma once
// What a paint of a graph registers and paints: the shapes of the part
// objects with their extents, the shared vertices and edges of
// three-dimensional shapes, and the canvas's paint lists, ordered by depth
// (larger depths first; -99999 no explicit depth) and hit-tested from the
// shape painted last.
#include <cstdint>

#include "engine/graph/bgrstyle.h"
#include "engine/graph/bgrview.h"
#include "platform/gdi/types.h"

inline constexpr std::int32_t BGR_NO_DEPTH = -99999;

// The extent of a shape: its box, the centroid sums and the plane.
struct BGRExtent {
  std::int32_t minX = -1, minY = -1, minZ = -1, maxX = -1, maxY = -1, maxZ = -1;
  std::int64_t sumX = 0, sumY = 0, sumZ = 0;
  std::int32_t count = 0;
  std::int32_t a = -1, b = -1, c = -1, d = -1;
  double inverseNormal = -1.0;

  void Clear() { *this = BGRExtent{}; }
  // A point with z = -1 leaves the z range and the z sum alone.
  void Add(std::int32_t x, std::int32_t y, std::int32_t z);
  // The plane (a, b, c) through a point; the normal's reciprocal length
  // unless the normal is zero.
  void SetPlane(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t x0, std::int32_t y0, std::int32_t z0);
  bool Contains(std::int32_t x, std::int32_t y) const { return x >= minX && x <= maxX && y >= minY && y <= maxY; }
};

// A world point of three-dimensional shapes and its projection, counted
// by the edges and shapes that use it.
class BGRVertex : public BGRListNode {
 public:
  BGRVertex(BGROwner owner, std::int32_t x, std::int32_t y, std::int32_t z) : BGRListNode(owner), x(x), y(y), z(z) {}
  std::int32_t x, y, z;
  BGRPoint3 projected{};
};

// Two vertices of a face's outline.
class BGREdge : public BGRObject {
 public:
  BGREdge(BGROwner owner, BGRVertex* a, BGRVertex* b, bool counted);
  ~BGREdge() override;
  BGRVertex* first() const { return static_cast<BGRVertex*>(vertices->Get(1)); }
  BGRVertex* last() const { return static_cast<BGRVertex*>(vertices->Get(vertices->Count())); }
  BGRPtrArray* vertices;
  bool counted;
};

enum BGRShapeType : std::int32_t {
  BGR_SHAPE_SYMBOL = 0,
  BGR_SHAPE_POLYLINE = 2,
  BGR_SHAPE_POLYGON = 3,
  BGR_SHAPE_SOLID = 4,
  BGR_SHAPE_FACE = 5,
  BGR_SHAPE_LEADER = 6,
  BGR_SHAPE_TEXT = 7,
};

class BGRCanvas;

// The root of the shapes: a node of the canvas's shape list, one of its
// part's chain, with a style (none: the part's element's), which of its
// colours fills, the extent, a hidden flag and a depth.
class BGRShape : public BGRListNode {
 public:
  BGRShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part);
  ~BGRShape() override;

  virtual void Project() {}
  // Paints the shape (nothing when hidden); 0.
  virtual std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) = 0;
  virtual std::int32_t Type() const = 0;
  virtual bool DepthSorted() const { return false; }
  virtual void ComputeExtent() = 0;
  virtual bool HitTest(std::int32_t x, std::int32_t y) = 0;

  BGRCanvas* canvas;
  BGRPartObject* part;
  BGRShape* nextInPart = nullptr;
  std::int32_t colorSelector = 0;  // 0 Color, 1 BkColor, 2 ShadeColor fills
  BGRColorSet* style = nullptr;
  BGRExtent extent;
  bool hidden = false;
  std::int32_t depth = BGR_NO_DEPTH;

 protected:
  // The style that paints the shape: its own, or its part's element's.
  BGRColorSet* Style() const;
  // Fills a polygon with the brush of the selected colour and outlines it
  // with the style's Color; the context is restored.
  void FillPolygon(kvp::HDC dc, const kvp::gdi::Point* points, std::int32_t count);
  void StrokePolyline(kvp::HDC dc, const kvp::gdi::Point* points, std::int32_t count, std::int32_t lineType);
};

// The segment test: within the end points' box widened by 2 and within 2
// pixels of the line (a vertical segment: anywhere in the box).
bool bgrHitsSegment(std::int32_t x, std::int32_t y, const kvp::gdi::Point& a, const kvp::gdi::Point& b);
// Inside the polygon (winding); false when no region can be made.
bool bgrHitsPolygon(std::int32_t x, std::int32_t y, const kvp::gdi::Point* points, std::int32_t count);

// Flat shapes over copied screen points.
class BGRPolylineShape : public BGRShape {
 public:
  BGRPolylineShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, const kvp::gdi::Point* points,
                   std::int32_t count, std::int32_t lineType);
  ~BGRPolylineShape() override;
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_POLYLINE; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t x, std::int32_t y) override;
  kvp::gdi::Point* points;
  std::int32_t count;
  std::int32_t lineType;
};

class BGRPolygonShape : public BGRPolylineShape {
 public:
  BGRPolygonShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, const kvp::gdi::Point* points,
                  std::int32_t count)
      : BGRPolylineShape(owner, canvas, part, points, count, 0) {}
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_POLYGON; }
  bool HitTest(std::int32_t x, std::int32_t y) override;
};

// Three-dimensional shapes over shared vertices, projected before they are
// ordered; their extents come from the projected outline (Newell's plane).
class BGRPolygon3DShape : public BGRShape {
 public:
  // The vertices as given (a closed outline repeats its first at the end).
  BGRPolygon3DShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, BGRVertex* const* vertices,
                    std::int32_t count);
  ~BGRPolygon3DShape() override;
  void Project() override;
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_POLYGON; }
  bool DepthSorted() const override { return true; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t x, std::int32_t y) override;

 protected:
  BGRPolygon3DShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part);
  // The projected x and y of the outline, as 16-bit values.
  void Screen(kvp::gdi::Point* out) const;

 public:
  BGRPtrArray* outline;
};

class BGRPolyline3DShape : public BGRPolygon3DShape {
 public:
  BGRPolyline3DShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, BGRVertex* const* vertices,
                     std::int32_t count, std::int32_t lineType)
      : BGRPolygon3DShape(owner, canvas, part, vertices, count), lineType(lineType) {}
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_POLYLINE; }
  bool HitTest(std::int32_t x, std::int32_t y) override;
  std::int32_t lineType;
};

// A marker symbol stretched into the rectangle centred on its point, in the
// selected colour of the style.
class BGRSymbolShape : public BGRShape {
 public:
  BGRSymbolShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, BGRSymbolBitmap* symbol, std::int32_t x,
                 std::int32_t y, std::int32_t width, std::int32_t height)
      : BGRShape(owner, canvas, part), symbol(symbol), x(x), y(y), width(width), height(height) {}
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_SYMBOL; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t px, std::int32_t py) override { return extent.Contains(px, py); }
  BGRSymbolBitmap* symbol;  // borrowed from its owner
  std::int32_t x, y, width, height;
};

class BGRValue;

// A text value in its rectangle (width and height -1: measured), drawn with
// the value's display attributes, optionally clipped to a polygon.
class BGRTextShape : public BGRShape {
 public:
  BGRTextShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, BGRValue* text, std::int32_t x,
               std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t alignment);
  ~BGRTextShape() override;
  // Copies the polygon (a count below 1 clears it); -1 when it cannot.
  std::int32_t SetClip(const kvp::gdi::Point* points, std::int32_t count);
  // Measures the text into an unset size; 0, -1 when it cannot.
  std::int32_t Prepare();
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_TEXT; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t px, std::int32_t py) override;
  // Drawn at a reference point with alignment codes (horizontal 0 left, 1
  // centre, 2 right; vertical 0 top, 1 bottom, 2 baseline; 88 the
  // attribute's own) instead of centred in the rectangle.
  void Anchor(std::int32_t px, std::int32_t py, std::int32_t horizontal, std::int32_t vertical);
  BGRValue* text;  // borrowed from its part
  std::int32_t x, y, width, height, alignment;
  kvp::gdi::Point* clip = nullptr;
  std::int32_t clipCount = 0;
  bool anchored = false;
  std::int32_t anchorX = 0, anchorY = 0, horizontal = 88, vertical = 88;

 protected:
  // The text's characters as drawn; false without a text.
  bool Characters(char16_t* buffer, std::int32_t size) const;
  // Draws at the rectangle's position, clipped when asked.
  void Paint(kvp::HDC attrDc, kvp::HDC dc, std::int32_t left, std::int32_t top, std::int32_t dx, std::int32_t dy);
};

// A text at a projected anchor vertex (the clip polygon moves with it).
class BGRText3DShape : public BGRTextShape {
 public:
  BGRText3DShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, BGRValue* text, BGRVertex* anchor,
                 std::int32_t dx, std::int32_t dy, std::int32_t width, std::int32_t height, std::int32_t alignment);
  ~BGRText3DShape() override;
  void Project() override;
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  bool DepthSorted() const override { return true; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t px, std::int32_t py) override;
  BGRVertex* anchor;
  std::int32_t dx, dy;
};

// A leader line from a fixed screen point to a projected vertex.
class BGRLine3DShape : public BGRShape {
 public:
  BGRLine3DShape(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part, kvp::gdi::Point from, BGRVertex* to,
                 std::int32_t lineType);
  ~BGRLine3DShape() override;
  void Project() override;
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_LEADER; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t x, std::int32_t y) override;
  kvp::gdi::Point from;
  BGRVertex* to;
  std::int32_t lineType;

 private:
  kvp::gdi::Point End() const;
};

// A face of a solid: its outline walked from its edges; turned away (plane
// c > 0) it is neither painted nor ordered.
class BGRFace : public BGRPolygon3DShape {
 public:
  BGRFace(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part);
  ~BGRFace() override;
  // Takes the edge; the outline is made again from all edges.
  void AddEdge(BGREdge* edge);
  std::int32_t Draw(kvp::HDC attrDc, kvp::HDC drawDc) override;
  std::int32_t Type() const override { return BGR_SHAPE_FACE; }
  bool TurnedAway() const { return extent.c > 0; }
  BGRPtrArray* edges;
  bool ownsEdges = true;  // a solid's faces share the solid's edges
  class BGRSolid* solid = nullptr;

 private:
  void MakeOutline();
};

// A solid: its faces are shapes of their own; it owns the edges they share.
class BGRSolid : public BGRShape {
 public:
  BGRSolid(BGROwner owner, BGRCanvas* canvas, BGRPartObject* part);
  ~BGRSolid() override;
  std::int32_t Draw(kvp::HDC, kvp::HDC) override { return 0; }
  std::int32_t Type() const override { return BGR_SHAPE_SOLID; }
  bool DepthSorted() const override { return true; }
  void ComputeExtent() override;
  bool HitTest(std::int32_t, std::int32_t) override { return false; }
  // The face becomes one of the solid's, sharing its edges.
  void AddFace(BGRFace* face);
  BGREdge* AddEdge(BGRVertex* a, BGRVertex* b);
  BGRPtrArray* faces;
  BGRPtrArray* edges;
};

// A paint-list node holding one shape.
class BGRDepthNode : public BGRListNode {
 public:
  BGRDepthNode(BGROwner owner, BGRShape* shape) : BGRListNode(owner), shape(shape) {}
  BGRShape* shape;
};

// The paint side of a graph's canvas.
namespace bgrpaint {

inline constexpr std::int32_t kIdle = 0, kPaint = 1, kOrder = 2, kRebuild = 3, kClear = 4, kKeep = 5;

// Runs the canvas from a state (5: its present one) down to idle: 3
// builds every registered part again, 2 orders the shapes into the paint
// lists, 1 paints them. 4 destroys the parts and empties the vertex, shape
// and paint lists and answers 1; otherwise 0.
std::int32_t Run(BGRCanvas* canvas, std::int32_t state, kvp::HDC attrDc, kvp::HDC drawDc);
// The shapes of one part placed into the paint lists, projected and
// painted at once in the canvas's drawing contexts (nothing is painted
// without them).
void PlaceAndPaint(BGRCanvas* canvas, BGRPartObject* part);
// Only the ordering pass: the vertices projected, the shapes' extents
// made and the shapes put into the paint lists; the state becomes 1 (paint).
void Order(BGRCanvas* canvas);
// The part whose shape lies under the point (the flat list first, each list
// from the shape painted last): 0, or -1 with none.
std::int32_t HitTest(BGRCanvas* canvas, std::int32_t x, std::int32_t y, BGRPartObject** part);
// A vertex in the canvas's list.
BGRVertex* MakeVertex(BGRCanvas* canvas, std::int32_t x, std::int32_t y, std::int32_t z);
// Whether the graph is no pie (the order of depth-sorted shapes).
void SetNotPie(BGRCanvas* canvas, bool notPie);

}  // namespace bgrpaint
