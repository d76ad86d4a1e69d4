// The column layouts: one bar part per drawn data item, side by side in
// its category's group, stacked above and below the baseline, or as boxes
// in depth.
#include <cmath>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

namespace {

// Drawn: an item that exists and is not null.
BGRDataItem* drawn_item(BGRSeries* s, std::int32_t c) {
  BGRDataItem* item = s ? s->Item(c) : nullptr;
  return item && !item->isNull && item->y ? item : nullptr;
}

// A column of width b at x between two pixels of the value axis; false
// when it cannot be made.
bool column(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c, double x, std::int32_t from,
            std::int32_t to, std::int32_t b, std::int32_t depth) {
  auto* p = bgrNew<BGRBarPart>(g->Owner(), g->canvas, item);
  if (!p) return false;
  p->hitCodes[0] = p->hitCodes[1] = 2;
  p->series = series;
  p->item = c;
  p->colorSelector = 0;
  p->x = static_cast<std::int32_t>(x + 0.5);
  p->y = std::min(from, to);
  p->width = b;
  p->height = std::abs(to - from);
  p->objects3D = g->threeDObjects != 0;
  p->objectDepth = b;
  p->depth = depth;
  return true;
}

}  // namespace

std::int32_t BGRGraph::Baseline(std::int32_t low, std::int32_t high) const {
  const BGRAxis* v = axes[BGR_AXIS_VALUE];
  const double lo = std::min(v->minVal, v->maxVal), hi = std::max(v->minVal, v->maxVal);
  if (v->scaleType == 0 && lo <= 0 && 0 <= hi) return v->ValueToPixel(low, high, 0);
  return v->minVal >= 0 ? low : high;
}

std::int32_t BGRGraph::LayoutColumns() {
  const std::int32_t categoriesCount = bgrCategoryPositions(this);
  if (categoriesCount == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t base = Baseline(y0 + H, y0);
  const auto b = static_cast<std::int32_t>(BarWidth(W));
  const double o = threeDObjects ? 0.0 : overlap;
  const double step = std::ceil((1 - o) * b);
  const double pitch = CategorySlot(W);
  const double start = CategoryGap(W) + x0;
  const std::int32_t leading = LeadingOverlays();
  std::int32_t depthNow = 75010;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (series->overlay) continue;
    double x = start + (s > 1 ? (s - leading - 1) * step : 0);
    for (std::int32_t c = 1; c <= categoriesCount; ++c, x += pitch, depthNow += threeDObjects ? 3 : -3) {
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      const std::int32_t py = v->PositionOf(y0 + H, y0, item->y);
      if (!column(this, item, s, c, x, py, base, b, depthNow)) return 0;
    }
  }
  return 0;
}

std::int32_t BGRGraph::LayoutStackedColumns() {
  const std::int32_t categoriesCount = bgrCategoryPositions(this);
  if (categoriesCount == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t base = Baseline(y0 + H, y0);
  const auto b = static_cast<std::int32_t>(BarWidth(W));
  const double pitch = CategorySlot(W);
  const double start = CategoryGap(W) + x0;
  for (std::int32_t c = 1; c <= categoriesCount; ++c) {
    double positive = 0, negative = 0;
    std::int32_t positiveEnd = base, negativeEnd = base;
    std::int32_t positiveDepth = 75000, negativeDepth = 75000;
    const double x = start + (c - 1) * pitch;
    for (std::int32_t s = 1; s <= SeriesCount(); ++s) {
      BGRSeries* series = Series(s);
      if (series->overlay) continue;
      BGRDataItem* item = drawn_item(series, c);
      double value = 0;
      if (!item || item->y->Kind() != BGR_NUMBER || item->y->GetNumber(&value) != 0 || value == 0) continue;
      if (value < 0 && v->scaleType != 0) continue;  // nothing below a logarithmic axis's baseline
      std::int32_t from, to, depthNow;
      if (value < 0) {
        negative += value;
        from = negativeEnd;
        to = negativeEnd = v->ValueToPixel(y0 + H, y0, negative);
        depthNow = negativeDepth += 4;
      } else {
        positive += value;
        from = positiveEnd;
        to = positiveEnd = v->ValueToPixel(y0 + H, y0, positive);
        depthNow = positiveDepth -= 4;
      }
      if (!column(this, item, s, c, x, from, to, b, depthNow)) return 0;
    }
  }
  return 0;
}

std::int32_t BGRGraph::Layout3DColumns() {
  const std::int32_t categoriesCount = bgrCategoryPositions(this);
  if (categoriesCount == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t base = Baseline(y0 + H, y0);
  const double b = BarWidth(W), p = CategorySlot(W);
  const bool fromRight = rotation > 0;
  const double first = fromRight ? x0 + W - p : CategoryGap(W) + x0;
  const double D = (layout.w[6] - 2) * depth;
  const double d = SeriesDepth(static_cast<std::int32_t>(D));
  const std::int32_t t = ScaleByGap(d);
  std::int32_t z = static_cast<std::int32_t>(D - 1 - (d * gap + 0.5) - d);
  std::int32_t depthNow = 75000;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (series->overlay) continue;
    double x = first;
    for (std::int32_t k = 0; k < categoriesCount; ++k, x += fromRight ? -p : p) {
      const std::int32_t c = fromRight ? categoriesCount - k : k + 1;
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      const std::int32_t py = v->PositionOf(y0 + H, y0, item->y);
      auto* box = bgrNew<BGRBoxPart>(Owner(), canvas, item);
      if (!box) return 0;
      box->hitCodes[0] = box->hitCodes[1] = 2;
      box->series = s;
      box->item = c;
      box->x = static_cast<std::int32_t>(x + 0.5);
      box->y = std::max(base, py);
      box->z = z;
      box->width = static_cast<std::int32_t>(b);
      box->height = std::abs(py - base);
      box->boxDepth = static_cast<std::int32_t>(d);
      box->depth = depthNow;
      depthNow -= 6;
    }
    z -= t;
  }
  return 0;
}
