#pragma once
// The drawn parts that the layouts of the graph types register: one object
// per drawn thing (a bar, a slice, a line, a wall, a box), with its
// geometry, the series and item it shows, its style and its depth. Build
// turns the geometry into the canvas's shapes; a part's shapes go with it.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "engine/graph/bgrcanvas.h"

class BGRDrawnPart : public BGRPartObject {
 public:
  // Registered with the element (its style applies when the part has none).
  BGRDrawnPart(BGROwner owner, BGRCanvas* canvas, BGRElement* element);
  ~BGRDrawnPart() override;
  // The part's style becomes a copy of the source kept by the part (none
  // when the source is none or the copy cannot be made).
  BGRColorSet* OwnStyle(BGRColorSet* source);
  // Replaces the part's shapes: 0, -1 when nothing can be built. With
  // repaint set the canvas orders and paints them at once.
  virtual std::int32_t Build(bool repaint) = 0;
  virtual std::int32_t Kind() const = 0;
  std::int32_t Rebuild() override { return Build(false); }
  // The clicked-object code of a hit (0 or 1): 51 asks the owning element.
  std::int32_t HitCode(std::int32_t which) const;

  BGRCanvas* canvas;
  std::int32_t hitCodes[2] = {51, 51};  // 51: the owning element's code
  bool hidden = false;
  std::int32_t depth = BGR_NO_DEPTH;
  std::int32_t series = 0;
  std::int32_t item = 0;
  std::int32_t colorSelector = 0;
  BGRColorSet* style = nullptr;

 protected:
  void DropShapes();
  BGRColorSet* ownStyle_ = nullptr;
  // Gives a new shape the part's hidden flag, depth (plus an offset when
  // the part has one), style and colour selector.
  template <class S>
  S* Adopt(S* shape, std::int32_t selector, std::int32_t depthOffset = 0) {
    if (!shape) return nullptr;
    shape->hidden = hidden;
    shape->depth = depth == BGR_NO_DEPTH ? BGR_NO_DEPTH : depth + depthOffset;
    shape->style = style;
    shape->colorSelector = selector;
    return shape;
  }
  BGRVertex* Vertex(std::int32_t x, std::int32_t y, std::int32_t z) { return bgrpaint::MakeVertex(canvas, x, y, z); }
  // A face of four edges between consecutive corners.
  BGRFace* Face(BGRSolid* solid, std::initializer_list<BGREdge*> edges, std::int32_t selector, std::int32_t offset);
};

// A data item's marker.
class BGRMarkerPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 1; }
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  BGRSymbolBitmap* symbol = nullptr;
};

class BGRBarPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 2; }
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool objects3D = false;
  std::int32_t objectDepth = 0;  // below 1: the width
};

// A flat slice: an arc step every 5 pixels of arc, the centre.
class BGRPieSlicePart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 3; }
  std::int32_t cx = 0, cy = 0, radius = 0;
  double endAngle = 0, startAngle = 0;
};

class BGRLinePart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 4; }
  kvp::gdi::Point from{}, to{};
  std::int32_t lineType = 0;
};

// A leader from a screen point to a world point.
class BGRLeader3DPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 15; }
  kvp::gdi::Point from{};
  BGRPoint3 to{};
  std::int32_t lineType = 0;
};

// Parts over a copied point array (in the graph's pool).
class BGRPointsPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  ~BGRPointsPart() override;
  // -1 when the copy cannot be had.
  std::int32_t SetPoints(const kvp::gdi::Point* points, std::int32_t count);
  kvp::gdi::Point* points = nullptr;
  std::int32_t count = 0;
};

class BGRAreaPart : public BGRPointsPart {
 public:
  using BGRPointsPart::BGRPointsPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 5; }
};

// A text drawn in a box of the layout: its value (owned) placed in the box
// by the value's display attributes.
class BGRTextPart : public BGRDrawnPart {
 public:
  BGRTextPart(BGROwner owner, BGRCanvas* canvas, BGRElement* element, BGRValue* text, std::int32_t x,
              std::int32_t y, std::int32_t width, std::int32_t height, std::int32_t alignment);
  ~BGRTextPart() override;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 7; }
  // Drawn from a reference point with alignment codes (see BGRTextShape)
  // rather than centred in the box.
  void Anchor(std::int32_t px, std::int32_t py, std::int32_t horizontal, std::int32_t vertical);
  // Clipped to a closed polygon of at most five points (and hit inside it).
  void Clip(const kvp::gdi::Point* points, std::int32_t count);
  BGRValue* text;
  std::int32_t x, y, width, height, alignment;
  bool anchored = false;
  std::int32_t anchorX = 0, anchorY = 0, horizontal = 88, vertical = 88;
  kvp::gdi::Point clip[5] = {};
  std::int32_t clipCount = 0;
};

// A text at a world point, projected when built, drawn from the projection
// moved by (dx, dy) with its alignment codes and clipped to its polygon
// (given around the unprojected point; it moves with the projection).
class BGRTextPart3D : public BGRDrawnPart {
 public:
  BGRTextPart3D(BGROwner owner, BGRCanvas* canvas, BGRElement* element, BGRValue* text, BGRPoint3 at,
                std::int32_t horizontal, std::int32_t vertical);
  ~BGRTextPart3D() override;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 16; }
  void Clip(const kvp::gdi::Point* points, std::int32_t count);
  BGRValue* text;
  BGRPoint3 at;
  std::int32_t dx = 0, dy = 0, horizontal, vertical;
  std::int32_t width = -1, height = -1;  // -1: measured
  kvp::gdi::Point clip[5] = {};
  std::int32_t clipCount = 0;
};

class BGRSwatchPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 6; }
  std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// A box: a solid of six faces from its front bottom-left corner (x, y, z)
// up by its height and back by its depth.
class BGRBoxPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 9; }
  std::int32_t x = 0, y = 0, z = 0, width = 0, height = 0, boxDepth = 0;
};

class BGRWallOutlinePart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 10; }
  BGRPoint3 corners[4] = {};
  std::int32_t lineType = 0;
};

// A three-dimensional slice: the top sector, the two radial sides and the
// curved side in triangles (no bottom), shaded by a copy of the style.
class BGRPieSlice3DPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  ~BGRPieSlice3DPart() override;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 11; }
  std::int32_t cx = 0, cy = 0, z = 0, thickness = 0, radius = 0;
  double startAngle = 0, endAngle = 0;

 private:
  BGRColorSet* shaded_ = nullptr;
};

class BGRLine3DPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 12; }
  BGRPoint3 from{}, to{};
  std::int32_t lineType = 0;
};

class BGRWallPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 14; }
  BGRPoint3 corners[4] = {};
};

// A segment of a 3D line as a band: falling segments shaded.
class BGRRibbonPart : public BGRDrawnPart {
 public:
  using BGRDrawnPart::BGRDrawnPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 17; }
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, z = 0, thickness = 0;
};

// A closed outline (x, y) at a front z, extruded back by its thickness: the
// front face and a side face per edge (no back face).
class BGRArea3DPart : public BGRPointsPart {
 public:
  using BGRPointsPart::BGRPointsPart;
  // The points, closed when the last is not the first.
  std::int32_t SetOutline(const kvp::gdi::Point* points, std::int32_t count);
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 18; }
  std::int32_t z = 0, thickness = 0;
};

class BGRPolylinePart : public BGRPointsPart {
 public:
  using BGRPointsPart::BGRPointsPart;
  std::int32_t Build(bool repaint) override;
  std::int32_t Kind() const override { return 19; }
  std::int32_t lineType = 0;
};

class BGRGraph;
class BGRDataItem;

// The marker of item i of series s (when it has a symbol) centred on a
// point, size x size, hit as the item; none without a symbol.
BGRMarkerPart* bgrItemMarker(BGRGraph* graph, std::int32_t s, std::int32_t i, kvp::gdi::Point at, std::int32_t size,
                             std::int32_t depth);

// Lines of an element (an item, hit as the item): flat at a depth, or in
// depth (no depth of their own); none when they cannot be made.
BGRLinePart* bgrItemLine(BGRGraph* graph, BGRElement* element, std::int32_t s, std::int32_t i, kvp::gdi::Point from,
                         kvp::gdi::Point to, std::int32_t style, std::int32_t depth);
BGRLine3DPart* bgrItemLine3D(BGRGraph* graph, BGRElement* element, std::int32_t s, std::int32_t i, BGRPoint3 from,
                             BGRPoint3 to, std::int32_t style);
// A ribbon of an item from a to b at a front z, hit with a code.
BGRRibbonPart* bgrItemRibbon(BGRGraph* graph, BGRDataItem* item, std::int32_t s, std::int32_t i, kvp::gdi::Point a,
                             kvp::gdi::Point b, std::int32_t z, std::int32_t thickness, std::int32_t depth,
                             std::int32_t code);

// The points of a slice's arc (start, the steps between, end) for n steps
// of one per 5 pixels of arc; empty when the arc has no step. One step
// still gives its start and its end.
std::vector<kvp::gdi::Point> bgrArcPoints(std::int32_t cx, std::int32_t cy, std::int32_t radius, double start,
                                         double end);
