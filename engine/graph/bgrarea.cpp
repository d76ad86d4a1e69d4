// Area and scatter charts: the area between the baseline and a series'
// points (flat, or in depth split where the series crosses the baseline)
// and scatter points placed by their own x values.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

namespace {

// A series that is missing, an item that is missing or marked null, and an item without a y value
// all come back as nullptr, so callers test one pointer to find a gap.
BGRDataItem* drawn_item(BGRSeries* s, std::int32_t c) {
  BGRDataItem* item = s ? s->Item(c) : nullptr;
  return item && !item->isNull && item->y ? item : nullptr;
}

// The value an area grows from: the maximum of an axis below zero, zero
// when the axis reaches it, else the minimum.
double base_value(const BGRAxis* v) {
  // The choice keeps the base inside the axis range: -50..-10 gives -10, -20..80 gives 0, and
  // 10..90 gives 10.
  if (v->maxVal < 0) return v->maxVal;
  return v->minVal <= 0 ? 0.0 : v->minVal;
}

}  // namespace

std::int32_t BGRGraph::LayoutArea() {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return -1;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9], A = layout.w[6];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  BGRAxis* cat = axes[BGR_AXIS_CATEGORY];
  // n points have n - 1 gaps, so the last one lands on the final pixel: A = 401 and n = 5 give a
  // pitch of 100 and offsets 0 to 400. With one point the division is avoided.
  const double pitch = n < 2 ? A - 1 : static_cast<double>(A - 1) / (n - 1);
  const std::int32_t low = y0 + H - 1, high = y0 + 1;
  const std::int32_t b = v->ValueToPixel(low, high, base_value(v));
  std::int32_t depthNow = 75000;
  for (std::int32_t s = SeriesCount(); s >= 1; --s, --depthNow) {
    BGRSeries* series = Series(s);
    if (series->overlay) continue;
    // Each x is computed from c rather than by adding rounded steps, so rounding errors do not
    // build up. A pitch of 3.33 gives offsets 0, 3, 7, 10.
    const auto xOf = [&](std::int32_t c) { return static_cast<std::int32_t>((c - 1) * pitch + 0.5) + x0; };
    const auto area = [&](BGRDataItem* item, std::int32_t c, std::initializer_list<kvp::gdi::Point> points) {
      auto* a = bgrNew<BGRAreaPart>(Owner(), canvas, item);
      if (!a) return;
      const std::vector<kvp::gdi::Point> p(points);
      a->SetPoints(p.data(), static_cast<std::int32_t>(p.size()));
      // Outlined in its fill colour.
      if (a->OwnStyle(item->style)) a->style->bkColor->SetValue(a->style->color->Value());
      a->colorSelector = 0;
      a->depth = depthNow;
      a->series = s;
      a->item = c;
    };
    for (std::int32_t c = 1; c <= n; ++c) {
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      const std::int32_t x = xOf(c), y = v->PositionOf(low, high, item->y);
      // Undrawn neighbours count as absent, so no slice bridges a gap.
      BGRDataItem* before = c > 1 ? drawn_item(series, c - 1) : nullptr;
      BGRDataItem* after = c < n ? drawn_item(series, c + 1) : nullptr;
      if (n == 1) {
        area(item, c, {{x + 1, b}, {x + 1, y}, {x0 + W, y}, {x0 + W, b}, {x + 1, b}});
      } else if (before) {
        const std::int32_t xp = xOf(c - 1), yp = v->PositionOf(low, high, before->y);
        // The slice from the previous point to this one belongs to this item. It starts one pixel
        // after the previous point so that neighbouring slices do not share a column: points at
        // 100 and 200 fill 101 to 200, and the next slice starts at 201.
        area(item, c, {{xp + 1, b}, {xp + 1, yp}, {x, y}, {x, b}, {xp + 1, b}});
      } else if (!after) {
        // A point alone: a sliver two pixels wide.
        const std::int32_t l = c == 1 ? x + 1 : c == n ? x - 2 : x - 1;
        area(item, c, {{l, b}, {l, y}, {l + 2, y}, {l + 2, b}, {l, b}});
      }
      // Made for each drawn item, including the first of a run, which has no slice of its own
      // because the next item's slice starts there.
      if (BGRLinePart* hit = bgrItemLine(this, item, s, c, {x, b}, {x, y}, 0, -1)) hit->hidden = true;
      if (cat->dropLines != 5 && n > 2 && 1 < c && c < n) bgrItemLine(this, item, s, c, {x, y}, {x, b + 1}, cat->dropLines, -1);
      if (v->dropLines != 5 && c > 1) bgrItemLine(this, item, s, c, {x0, y}, {x + 1, y}, v->dropLines, -1);
    }
  }
  return 0;
}

// Builds one outline per unbroken run of drawn items on one side of the baseline, not one slice
// per item as LayoutArea does. Returns -1 without category positions and -2 without series.
std::int32_t BGRGraph::Layout3DArea() {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], H = layout.h[9], A = layout.w[6];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  BGRAxis* cat = axes[BGR_AXIS_CATEGORY];
  const double pitch = n == 1 ? A : static_cast<double>(A) / (n - 1);
  // Half the width of an item's hit box: a pitch of 50 gives 10, so the box reaches 10 pixels to
  // either side of the point.
  const auto k = static_cast<std::int32_t>(pitch * 0.2);
  const std::int32_t low = y0 + H, high = y0 + 1;
  const std::int32_t b = v->ValueToPixel(low, high, base_value(v));
  const SeriesPlaces places = PlaceSeries((A - 2) * depth);
  const std::int32_t t = places.step, thick = static_cast<std::int32_t>(places.d);
  // Series are placed from last to first, and z drops by one step after each. An overlay series is
  // skipped before that step and takes up no slot.
  std::int32_t z = places.z;
  std::int32_t depthNow = 75000;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (series->overlay) continue;
    std::vector<kvp::gdi::Point> polygon;
    std::int32_t points = 0;
    // The polygon so far closed on the baseline and registered.
    const auto close = [&] {
      if (polygon.empty()) return;
      // The lone point is swapped for two at the same height. With the baseline at 80,
      // (50,80),(50,20) becomes (50,80),(49,20),(51,20) and is then closed with (51,80).
      if (points == 1) {
        // A single point: two pixels wide.
        const kvp::gdi::Point p = polygon.back();
        polygon.pop_back();
        polygon.push_back({p.x - 1, p.y});
        polygon.push_back({p.x + 1, p.y});
      }
      polygon.push_back({polygon.back().x, b});
      auto* a = bgrNew<BGRArea3DPart>(Owner(), canvas, series);
      if (a && a->SetOutline(polygon.data(), static_cast<std::int32_t>(polygon.size())) == 0) {
        a->z = z;
        a->thickness = thick;
        a->depth = depthNow;
        depthNow -= 4;
        a->hitCodes[0] = a->hitCodes[1] = 1;
        a->series = s;
      }
      polygon.clear();
      points = 0;
    };
    bool havePrevious = false;
    kvp::gdi::Point previous{};
    for (std::int32_t c = 1; c <= n; ++c) {
      BGRDataItem* item = drawn_item(series, c);
      if (!item) {
        close();
        havePrevious = false;
        continue;
      }
      const kvp::gdi::Point q{static_cast<std::int32_t>((c - 1) * pitch + 0.5) + x0, v->PositionOf(low, high, item->y)};
      // Both tests are strict, so a point lying on the baseline does not split the polygon. The
      // crossing is interpolated: from (100,60) to (200,100) with the baseline at 70, the share is
      // -10 / -40 = 0.25 and xc is 125.
      if (havePrevious && ((previous.y < b && q.y > b) || (previous.y > b && q.y < b)) &&
          std::abs(previous.y - q.y) >= 1) {
        // Crossing the baseline: closed there, a new polygon starts.
        const std::int32_t xc = previous.x + static_cast<std::int32_t>(static_cast<double>(previous.y - b) /
                                                                           (previous.y - q.y) * (q.x - previous.x) +
                                                                       0.5);
        polygon.push_back({xc, b});
        ++points;  // the crossing counts as a point of both
        close();
        polygon.push_back({xc, b});
        points = 1;
      }
      // Skipped after a crossing, where the new polygon already starts on the baseline at xc.
      if (polygon.empty()) polygon.push_back({q.x, b});
      polygon.push_back(q);
      ++points;
      // A single category is stretched across the whole width, and the second point keeps close()
      // from narrowing it to two pixels.
      if (n == 1) {
        polygon.push_back({q.x + static_cast<std::int32_t>(pitch + 0.5), q.y});
        ++points;
      }
      // The item's hit area, and its drop lines.
      auto* hit = bgrNew<BGRArea3DPart>(Owner(), canvas, item);
      const kvp::gdi::Point box[4] = {{q.x - k, b}, {q.x - k, q.y}, {q.x + k, q.y}, {q.x + k, b}};
      if (hit && hit->SetOutline(box, 4) == 0) {
        hit->z = z - 1;
        hit->hidden = true;
        hit->depth = BGR_NO_DEPTH;
        hit->hitCodes[0] = hit->hitCodes[1] = 2;
        hit->series = s;
        hit->item = c;
      }
      if (cat->dropLines != 5 && 1 < c && c < n)
        bgrItemLine3D(this, item, s, c, {q.x, q.y, z - 1}, {q.x, b, z - 1}, cat->dropLines);
      if (v->dropLines != 5 && c > 1) bgrItemLine3D(this, item, s, c, {x0, q.y, z - 1}, {q.x + 1, q.y, z - 1}, v->dropLines);
      previous = q;
      havePrevious = true;
    }
    close();
    z -= t;
  }
  return 0;
}

std::int32_t BGRGraph::LayoutScatter() {
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  BGRAxis* cat = axes[BGR_AXIS_CATEGORY];
  const std::int32_t m = (width + height) / 100;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    bool previousDrawn = false;
    kvp::gdi::Point previous{};
    for (std::int32_t c = 1; c <= series->ItemCount(); ++c) {
      BGRDataItem* item = drawn_item(series, c);
      // A skipped item also breaks the connecting line, so its neighbours are not joined across
      // it.
      if (!item || !item->x) {
        previousDrawn = false;
        continue;
      }
      const kvp::gdi::Point at{cat->PositionOf(x0, x0 + W, item->x), v->PositionOf(y0 + H - 1, y0, item->y)};
      if (item) bgrItemMarker(this, s, c, at, m, -1);
      // 88 on an item means that the series' line type applies; if the series holds 88 too, or the
      // type is 5, no line is drawn.
      std::int32_t type = item->lineType == 88 ? series->lineType : item->lineType;
      if (c > 1 && previousDrawn && type != 5 && type != 88) {
        if (BGRLinePart* l = bgrItemLine(this, item, s, c, previous, at, type, 50000)) {
          l->hitCodes[0] = l->hitCodes[1] = 1;
          // The first style present wins: the item's line style, then the series' line style, then
          // the item's general style.
          l->OwnStyle(item->lineStyle ? item->lineStyle : series->lineStyle ? series->lineStyle : item->style);
        }
      }
      if (cat->dropLines != 5) bgrItemLine(this, item, s, c, at, {at.x, y0 + H - 1}, cat->dropLines, 50000);
      if (v->dropLines != 5) bgrItemLine(this, item, s, c, {x0, at.y}, {at.x + 1, at.y}, v->dropLines, 50000);
      previous = at;
      previousDrawn = true;
    }
  }
  return 0;
}
