/*
 * Keeps a pixel area as half-open rectangles in bands: rectangles of one band share top and bottom
 * and run left to right, and bands run top to bottom without overlapping. Lookups, bounds and set
 * operations rely on that order. Polygons are turned into spans row by row, while set operations
 * cut both operands into horizontal strips and merge the spans of each. Both routes hand their
 * strips from top to bottom to append_band, which joins equal neighbours so that the list stays
 * short. Edits that may break the order rebuild the set through from_rects.
 */
#include "platform/gdi/rectset.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvp::gdi {

namespace {

using Spans = std::vector<std::int32_t>;  // pairs: [x0, x1)

// Indices rather than pointers tie a band to its rectangles, so it is valid only while the vector
// it was made from keeps its contents.
struct Band {
  std::int32_t top;
  std::int32_t bottom;
  std::size_t first;  // index of the band's first rectangle
  std::size_t count;
};

// Groups neighbours by top alone and takes the bottom from the first of them, so the input must
// already be in band order.
std::vector<Band> bands_of(const std::vector<Rect>& rects) {
  std::vector<Band> out;
  for (std::size_t i = 0; i < rects.size();) {
    std::size_t j = i;
    while (j < rects.size() && rects[j].top == rects[i].top) ++j;
    out.push_back({rects[i].top, rects[i].bottom, i, j - i});
    i = j;
  }
  return out;
}

// Appends a band, merging it with the previous one when they touch and have
// the same spans.
void append_band(std::vector<Rect>& out, std::int32_t top, std::int32_t bottom, const Spans& spans,
                 std::size_t& lastBandStart) {
  // A strip without spans stores nothing. The gap it leaves also stops the next band from merging,
  // since the last bottom no longer equals the new top.
  if (spans.empty() || bottom <= top) return;
  const std::size_t n = spans.size() / 2;
  // lastBandStart is read only once out holds a rectangle, so callers start it at 0 with an empty
  // list and pass the same variable on each call.
  if (!out.empty() && out.back().bottom == top && out.size() - lastBandStart == n) {
    bool same = true;
    for (std::size_t k = 0; k < n && same; ++k) {
      same = out[lastBandStart + k].left == spans[2 * k] && out[lastBandStart + k].right == spans[2 * k + 1];
    }
    if (same) {
      for (std::size_t k = 0; k < n; ++k) out[lastBandStart + k].bottom = bottom;
      return;
    }
  }
  lastBandStart = out.size();
  for (std::size_t k = 0; k < n; ++k) out.push_back({spans[2 * k], top, spans[2 * k + 1], bottom});
}

// The span sweep calls this with one flag per operand. combine deals with RGN_COPY and
// out-of-range modes beforehand, so the default is not reached from there.
bool op_inside(int mode, bool a, bool b) {
  switch (mode) {
    case RGN_AND: return a && b;
    case RGN_OR: return a || b;
    case RGN_XOR: return a != b;
    case RGN_DIFF: return a && !b;
    default: return a;
  }
}

// Sweeps the edges of both rows from left to right, tracking whether x lies in a and in b, and
// emits a span whenever the combined state turns off. With a = [0,10), b = [5,15) and RGN_DIFF, it
// opens at 0, closes at 5 when b begins, and stays closed at 10 and 15, giving [0,5).
void combine_spans(const Rect* a, std::size_t na, const Rect* b, std::size_t nb, int mode, Spans& out) {
  out.clear();
  std::size_t i = 0, j = 0;
  bool inA = false, inB = false, inside = false;
  std::int32_t start = 0;
  while (i < 2 * na || j < 2 * nb) {
    // Even indices are left edges and odd ones right edges. A used-up row reports the largest
    // int32, so the other row's edges go first.
    const std::int32_t xa = i < 2 * na ? ((i & 1) ? a[i / 2].right : a[i / 2].left) : std::numeric_limits<std::int32_t>::max();
    const std::int32_t xb = j < 2 * nb ? ((j & 1) ? b[j / 2].right : b[j / 2].left) : std::numeric_limits<std::int32_t>::max();
    const std::int32_t x = std::min(xa, xb);
    // Edges of a and b at the same x are both taken before the state is tested; otherwise a XOR of
    // [0,5) and [5,10) would close and reopen at 5.
    if (xa == x) {
      inA = !(i & 1);
      ++i;
    }
    if (xb == x) {
      inB = !(j & 1);
      ++j;
    }
    const bool now = op_inside(mode, inA, inB);
    if (now && !inside) {
      start = x;
    } else if (!now && inside) {
      if (!out.empty() && out.back() == start) {
        out.back() = x;  // touching spans join
      } else {
        out.push_back(start);
        out.push_back(x);
      }
    }
    inside = now;
  }
}

}  // namespace

// An empty or inverted rectangle gives the empty set, which from_rects and the single-rectangle
// case in combine use to drop such results.
RectSet::RectSet(const Rect& r) {
  if (r.right > r.left && r.bottom > r.top) rects_.push_back(r);
}

// Input may overlap and come in any order, because each rectangle is united with the result so
// far. Every step walks the bands again, so long lists are costly.
RectSet RectSet::from_rects(const Rect* rects, std::size_t count) {
  RectSet out;
  for (std::size_t i = 0; i < count; ++i) out = combine(out, RectSet(rects[i]), RGN_OR);
  return out;
}

// Scan-converts polygons by sampling each row at its centre, y + 0.5. xy holds x, y pairs for all
// polygons back to back, and each outline is closed from its last point to its first. Without a
// limit, coordinates are held to +-2^24.
RectSet RectSet::from_polygons(const double* xy, const int* counts, std::size_t polygons, int fillMode,
                               const Rect* limitArg) {
  constexpr std::int32_t kFar = 1 << 24;
  const Rect limit = limitArg ? *limitArg : Rect{-kFar, -kFar, kFar, kFar};
  // Stored with y0 < y1; dir remembers whether the outline ran towards larger y (1) or smaller y
  // (-1), which the winding count needs.
  struct Edge {
    double x0, y0, x1, y1;
    int dir;
  };
  std::vector<Edge> edges;
  double minY = std::numeric_limits<double>::max(), maxY = std::numeric_limits<double>::lowest();
  std::size_t base = 0;
  for (std::size_t p = 0; p < polygons; ++p) {
    const int n = counts[p];
    for (int k = 0; k < n; ++k) {
      const double* a = xy + 2 * (base + k);
      const double* b = xy + 2 * (base + (k + 1) % n);
      minY = std::min(minY, a[1]);
      maxY = std::max(maxY, a[1]);
      // A horizontal edge never crosses between rows' centres, and skipping it keeps the division
      // by y1 - y0 below from dividing by zero.
      if (a[1] == b[1]) continue;
      if (a[1] < b[1]) {
        edges.push_back({a[0], a[1], b[0], b[1], 1});
      } else {
        edges.push_back({b[0], b[1], a[0], a[1], -1});
      }
    }
    base += n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  RectSet out;
  if (edges.empty()) return out;
  constexpr double kLimit = 1 << 28;
  minY = std::clamp(minY, static_cast<double>(limit.top), static_cast<double>(limit.bottom));
  maxY = std::clamp(maxY, static_cast<double>(limit.top), static_cast<double>(limit.bottom));
  const std::int32_t yStart = static_cast<std::int32_t>(std::floor(minY));
  const std::int32_t yEnd = static_cast<std::int32_t>(std::ceil(maxY));
  if (yEnd <= yStart || limit.right <= limit.left) return out;
  std::vector<std::pair<double, int>> cross;
  Spans spans, prev;
  std::int32_t prevTop = yStart;
  std::size_t lastBand = 0;
  std::int32_t skipTo = yStart;
  // The extra pass at yEnd has no spans of its own; it only flushes the band still pending in
  // prev.
  for (std::int32_t y = yStart; y <= yEnd; ++y) {
    spans.clear();
    skipTo = y;
    if (y < yEnd) {
      const double cy = y + 0.5;
      cross.clear();
      bool allVertical = true;
      double nextEvent = std::numeric_limits<double>::max();
      for (const Edge& e : edges) {
        if (cy < e.y0) {
          nextEvent = std::min(nextEvent, e.y0);
          continue;
        }
        // An edge covers y0 but not y1, so a vertex shared by two stacked edges at a row's centre
        // counts once.
        if (cy >= e.y1) continue;
        nextEvent = std::min(nextEvent, e.y1);
        if (e.x0 != e.x1) allVertical = false;
        const double t = (cy - e.y0) / (e.y1 - e.y0);
        cross.push_back({e.x0 + t * (e.x1 - e.x0), e.dir});
      }
      // Between events, rows cut only by vertical edges are all the same:
      // the rows up to the next event are skipped.
      if (allVertical) {
        // The first row whose centre reaches the event: for an event at 10.0 this is ceil(9.5) =
        // 10, so skipTo becomes 9 and the loop's increment lands on row 10.
        const double firstChanged = std::ceil(nextEvent - 0.5);
        skipTo = static_cast<std::int32_t>(std::min<double>(firstChanged, yEnd)) - 1;
      } else {
        skipTo = y;
      }
      std::sort(cross.begin(), cross.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
      int wind = 0;
      bool inside = false;
      double start = 0;
      for (const auto& c : cross) {
        wind += fillMode == WINDING ? c.second : 1;
        const bool now = fillMode == WINDING ? wind != 0 : (wind & 1) != 0;
        if (now && !inside) {
          start = c.first;
        } else if (!now && inside) {
          // A pixel belongs to the span when its centre is at or right of the start and left of
          // the end: crossings at 2.3 and 5.5 give ceil(1.8) = 2 and ceil(5.0) = 5, so pixels 2 to
          // 4. Clamping first keeps the conversion to int32 in range.
          const auto x0 = std::max(limit.left, static_cast<std::int32_t>(std::ceil(std::clamp(start - 0.5, -kLimit, kLimit))));
          const auto x1 = std::min(limit.right, static_cast<std::int32_t>(std::ceil(std::clamp(c.first - 0.5, -kLimit, kLimit))));
          if (x1 > x0) {
            if (!spans.empty() && spans.back() >= x0) {
              spans.back() = std::max(spans.back(), x1);
            } else {
              spans.push_back(x0);
              spans.push_back(x1);
            }
          }
        }
        inside = now;
      }
    }
    // prev holds the spans of the rows since prevTop. They are written out only when a row
    // differs, so equal rows become one band.
    if (y == yEnd || spans != prev) {
      append_band(out.rects_, prevTop, y, prev, lastBand);
      prev.swap(spans);
      prevTop = y;
    }
    if (skipTo > y) y = skipTo;
  }
  return out;
}

int RectSet::complexity() const {
  if (rects_.empty()) return NULLREGION;
  return rects_.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

Rect RectSet::bounds() const {
  if (rects_.empty()) return {0, 0, 0, 0};
  // Band order gives top and bottom from the first and last rectangle; left and right can come
  // from any band and need the scan.
  Rect b = {rects_.front().left, rects_.front().top, rects_.front().right, rects_.back().bottom};
  for (const Rect& r : rects_) {
    b.left = std::min(b.left, r.left);
    b.right = std::max(b.right, r.right);
  }
  return b;
}

bool RectSet::contains(std::int32_t x, std::int32_t y) const {
  // Bands are sorted by top; find the first rectangle whose bottom is below y.
  auto it = std::partition_point(rects_.begin(), rects_.end(), [y](const Rect& r) { return r.bottom <= y; });
  // Stays within one band, as the next one starts below y. Its rectangles run left to right, so an
  // x before the current left edge lies in a gap.
  for (; it != rects_.end() && it->top <= y; ++it) {
    if (x < it->left) return false;
    if (x < it->right) return true;
  }
  return false;
}

bool RectSet::intersects(const Rect& r) const {
  if (r.right <= r.left || r.bottom <= r.top) return false;
  for (const Rect& q : rects_) {
    if (q.top >= r.bottom) break;
    if (q.bottom > r.top && q.left < r.right && q.right > r.left) return true;
  }
  return false;
}

bool RectSet::contains_rect(const Rect& r) const {
  // Without this test an empty rectangle would count as contained, since subtracting anything from
  // it leaves nothing.
  if (r.right <= r.left || r.bottom <= r.top) return false;
  return combine(RectSet(r), *this, RGN_DIFF).empty();
}

void RectSet::offset(std::int32_t dx, std::int32_t dy) {
  // Edges saturate at +-2^30; a set moved that far loses what folds together.
  auto move = [](std::int32_t v, std::int32_t d) {
    constexpr std::int64_t kFar = std::int64_t{1} << 30;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(v) + d, -kFar, kFar));
  };
  bool folded = false;
  for (Rect& r : rects_) {
    r.left = move(r.left, dx);
    r.right = move(r.right, dx);
    r.top = move(r.top, dy);
    r.bottom = move(r.bottom, dy);
    folded |= r.left >= r.right || r.top >= r.bottom;
  }
  // from_rects builds a separate set before the assignment replaces rects_, so reading from rects_
  // here is fine; collapsed rectangles drop out on the way.
  if (folded) *this = from_rects(rects_.data(), rects_.size());
}

RectSet RectSet::scaled(double sx, double sy, double dx, double dy) const {
  if (sx == 1 && sy == 1 && dx == std::floor(dx) && dy == std::floor(dy)) {
    RectSet out = *this;
    out.offset(static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy));
    return out;
  }
  std::vector<Rect> mapped;
  mapped.reserve(rects_.size());
  for (const Rect& r : rects_) {
    // Edges are rounded rather than sizes, so rectangles sharing an edge still share it after
    // scaling. At sx = 0.5, [3,5) becomes [2,3), as halves round away from zero.
    auto mx = [&](std::int32_t v) { return static_cast<std::int32_t>(std::lround(v * sx + dx)); };
    auto my = [&](std::int32_t v) { return static_cast<std::int32_t>(std::lround(v * sy + dy)); };
    std::int32_t l = mx(r.left), rr = mx(r.right), t = my(r.top), b = my(r.bottom);
    // A negative factor mirrors the edges: sx = -1 with dx = 10 turns [2,5) into 8 and 5, swapped
    // to [5,8). Mirroring also reverses the order, hence the rebuild through from_rects.
    if (l > rr) std::swap(l, rr);
    if (t > b) std::swap(t, b);
    mapped.push_back({l, t, rr, b});
  }
  return from_rects(mapped.data(), mapped.size());
}

RectSet RectSet::combine(const RectSet& a, const RectSet& b, int mode) {
  if (mode == RGN_COPY) return a;
  if (mode < RGN_AND || mode > RGN_COPY) return RectSet();
  if (mode == RGN_AND && (a.empty() || b.empty())) return RectSet();
  if (b.empty() && (mode == RGN_OR || mode == RGN_XOR || mode == RGN_DIFF)) return a;
  if (a.empty() && (mode == RGN_OR || mode == RGN_XOR)) return b;
  // Only RGN_DIFF gets here with an empty a, and nothing minus b is empty.
  if (a.empty()) return RectSet();
  if (mode == RGN_AND && a.rects_.size() == 1 && b.rects_.size() == 1) {
    // Two rectangles meet in one rectangle or none.
    const Rect& p = a.rects_[0];
    const Rect& q = b.rects_[0];
    return RectSet(Rect{std::max(p.left, q.left), std::max(p.top, q.top), std::min(p.right, q.right),
                        std::min(p.bottom, q.bottom)});
  }

  const std::vector<Band> ba = bands_of(a.rects_);
  const std::vector<Band> bb = bands_of(b.rects_);
  // Every top and bottom of either operand becomes a cut, so within a strip each operand has one
  // fixed row of spans or none. Rows [0,10) and [5,15) give the strips [0,5), [5,10) and [10,15);
  // if a union has equal spans in all three, append_band joins them again.
  std::vector<std::int32_t> ys;
  ys.reserve(2 * (ba.size() + bb.size()));
  for (const Band& x : ba) {
    ys.push_back(x.top);
    ys.push_back(x.bottom);
  }
  for (const Band& x : bb) {
    ys.push_back(x.top);
    ys.push_back(x.bottom);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());

  RectSet out;
  Spans spans;
  std::size_t ia = 0, ib = 0, lastBand = 0;
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    const std::int32_t y0 = ys[k], y1 = ys[k + 1];
    while (ia < ba.size() && ba[ia].bottom <= y0) ++ia;
    while (ib < bb.size() && bb[ib].bottom <= y0) ++ib;
    const bool hasA = ia < ba.size() && ba[ia].top <= y0;
    const bool hasB = ib < bb.size() && bb[ib].top <= y0;
    if (!hasA && !hasB) continue;
    combine_spans(hasA ? &a.rects_[ba[ia].first] : nullptr, hasA ? ba[ia].count : 0,
                  hasB ? &b.rects_[bb[ib].first] : nullptr, hasB ? bb[ib].count : 0, mode, spans);
    append_band(out.rects_, y0, y1, spans, lastBand);
  }
  return out;
}

// Compares stored rectangles in order, not areas: two sets covering the same pixels match only
// when split alike, which the merging in combine_spans and append_band works towards.
bool RectSet::operator==(const RectSet& o) const {
  if (rects_.size() != o.rects_.size()) return false;
  for (std::size_t i = 0; i < rects_.size(); ++i) {
    const Rect& p = rects_[i];
    const Rect& q = o.rects_[i];
    if (p.left != q.left || p.top != q.top || p.right != q.right || p.bottom != q.bottom) return false;
  }
  return true;
}

}  // namespace kvp::gdi
