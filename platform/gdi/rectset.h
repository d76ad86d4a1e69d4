#pragma once
// A banded set of rectangles: the area of regions, clipping, update and
// visible areas. The rectangles are kept in bands (runs of rows that share
// the same horizontal spans), bands from top to bottom and spans from left to
// right, neither touching nor overlapping; equal neighbouring bands are merged,
// so two sets of the same area have the same rectangles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/types.h"

namespace kvp::gdi {

class KVP_API RectSet {
 public:
  RectSet() = default;
  // An empty rectangle (right <= left or bottom <= top) gives the empty set.
  explicit RectSet(const Rect& r);
  // The union of any rectangles.
  static RectSet from_rects(const Rect* rects, std::size_t count);
  // The pixels whose centres lie inside the polygons (points in device units,
  // pixel (i, j) covering [i, i+1) x [j, j+1)), by ALTERNATE or WINDING.
  // counts gives the points of each polygon; each is closed implicitly. Only
  // the part inside limit is kept (inside +-2^24 without one).
  static RectSet from_polygons(const double* xy, const int* counts, std::size_t polygons, int fillMode,
                               const Rect* limit = nullptr);

  bool empty() const { return rects_.empty(); }
  // NULLREGION, SIMPLEREGION or COMPLEXREGION.
  int complexity() const;
  // The smallest rectangle that holds the set (all 0 when empty).
  Rect bounds() const;
  const std::vector<Rect>& rects() const { return rects_; }

  bool contains(std::int32_t x, std::int32_t y) const;
  bool intersects(const Rect& r) const;
  bool contains_rect(const Rect& r) const;

  void offset(std::int32_t dx, std::int32_t dy);
  // Each edge mapped by v * scale + delta and rounded; negative scales flip.
  RectSet scaled(double sx, double sy, double dx, double dy) const;

  // RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY (a).
  static RectSet combine(const RectSet& a, const RectSet& b, int mode);
  RectSet intersect(const RectSet& o) const { return combine(*this, o, RGN_AND); }
  RectSet unite(const RectSet& o) const { return combine(*this, o, RGN_OR); }
  RectSet subtract(const RectSet& o) const { return combine(*this, o, RGN_DIFF); }
  RectSet intersect(const Rect& r) const { return combine(*this, RectSet(r), RGN_AND); }

  bool operator==(const RectSet& o) const;
  bool operator!=(const RectSet& o) const { return !(*this == o); }

 private:
  std::vector<Rect> rects_;
};

}  // namespace kvp::gdi
