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

// A bar part over a rectangle; false when it cannot be made.
bool bar(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c, std::int32_t x, std::int32_t y,
         std::int32_t w, std::int32_t h, std::int32_t objectDepth, std::int32_t depth) {
  auto* p = bgrNew<BGRBarPart>(g->Owner(), g->canvas, item);
  if (!p) return false;
  p->hitCodes[0] = p->hitCodes[1] = 2;
  p->series = series;
  p->item = c;
  p->colorSelector = 0;
  p->x = x;
  p->y = y;
  p->width = w;
  p->height = h;
  p->objects3D = g->threeDObjects != 0;
  p->objectDepth = objectDepth;
  p->depth = depth;
  return true;
}

// A column of width b at x between two pixels of the value axis.
bool column(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c, double x, std::int32_t from,
            std::int32_t to, std::int32_t b, std::int32_t depth) {
  return bar(g, item, series, c, static_cast<std::int32_t>(x + 0.5), std::min(from, to), b, std::abs(to - from), b,
             depth);
}

// A horizontal bar of thickness b whose bottom is at y, between two pixels
// of the value axis.
bool horizontal_bar(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c, double y,
                    std::int32_t from, std::int32_t to, std::int32_t b, std::int32_t depth) {
  return bar(g, item, series, c, std::min(from, to), static_cast<std::int32_t>(y + 0.5) - b, std::abs(to - from), b,
             b, depth);
}

// A box of the 3D layouts.
BGRBoxPart* box(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c) {
  auto* b = bgrNew<BGRBoxPart>(g->Owner(), g->canvas, item);
  if (!b) return nullptr;
  b->hitCodes[0] = b->hitCodes[1] = 2;
  b->series = series;
  b->item = c;
  return b;
}

// A drawn item's value as a number for the overlays: 0 for a missing item,
// the item number when it cannot be read as a number.
double overlay_value(BGRDataItem* item, std::int32_t c) {
  double v = 0;
  if (!item || !item->y) return 0;
  if (item->y->Kind() != BGR_NUMBER || item->y->GetNumber(&v) != 0) return c;
  return v;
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
      BGRBoxPart* box = ::box(this, item, s, c);
      if (!box) return 0;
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

std::int32_t BGRGraph::LayoutBars() {
  const std::int32_t categoriesCount = bgrCategoryPositions(this);
  if (categoriesCount == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t base = Baseline(x0, x0 + W);
  const auto b = static_cast<std::int32_t>(BarWidth(H));
  const double o = threeDObjects ? 0.0 : overlap;
  const double step = std::ceil((1 - o) * b);
  const double pitch = CategorySlot(H);
  const double start = (y0 + H) - CategoryGap(H);
  const std::int32_t leading = LeadingOverlays();
  std::int32_t depthNow = 75010;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (series->overlay) continue;
    double y = start - (s > 1 ? (s - leading - 1) * step : 0);
    for (std::int32_t c = 1; c <= categoriesCount; ++c, y -= pitch) {
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      const std::int32_t px = v->PositionOf(x0, x0 + W, item->y);
      if (!horizontal_bar(this, item, s, c, y, px, base, b, depthNow)) return 0;
      depthNow += threeDObjects ? 3 : -3;
    }
  }
  return 0;
}

std::int32_t BGRGraph::LayoutStackedBars() {
  const std::int32_t categoriesCount = bgrCategoryPositions(this);
  if (categoriesCount == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t base = Baseline(x0, x0 + W);
  const auto b = static_cast<std::int32_t>(BarWidth(H));
  const double pitch = CategorySlot(H);
  const double start = (y0 + H) - CategoryGap(H);
  for (std::int32_t c = 1; c <= categoriesCount; ++c) {
    double positive = 0, negative = 0;
    std::int32_t positiveEnd = base, negativeEnd = base;
    std::int32_t positiveDepth = 75000, negativeDepth = 75000;
    const double y = start - (c - 1) * pitch;
    for (std::int32_t s = 1; s <= SeriesCount(); ++s) {
      BGRSeries* series = Series(s);
      if (series->overlay) continue;
      BGRDataItem* item = drawn_item(series, c);
      double value = 0;
      if (!item || item->y->Kind() != BGR_NUMBER || item->y->GetNumber(&value) != 0 || value == 0) continue;
      if (value < 0 && v->scaleType != 0) continue;
      std::int32_t from, to, depthNow;
      if (value < 0) {
        negative += value;
        from = negativeEnd;
        to = negativeEnd = v->ValueToPixel(x0, x0 + W, negative);
        depthNow = negativeDepth += 4;
      } else {
        positive += value;
        from = positiveEnd;
        to = positiveEnd = v->ValueToPixel(x0, x0 + W, positive);
        depthNow = positiveDepth -= 4;
      }
      if (!horizontal_bar(this, item, s, c, y, from, to, b, depthNow)) return 0;
    }
  }
  return 0;
}

std::int32_t BGRGraph::Layout3DBars() {
  const std::int32_t categoriesCount = bgrCategoryPositions(this);
  if (categoriesCount == 0) return -1;
  if (SeriesCount() == 0) return -2;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t base = Baseline(x0, x0 + W);
  const double b = BarWidth(H), p = CategorySlot(H);
  const double D = W * depth;
  const double d = SeriesDepth(static_cast<std::int32_t>(D));
  const std::int32_t t = ScaleByGap(d);
  std::int32_t z = static_cast<std::int32_t>(D - 1 - (d * gap + 0.5) - d);
  std::int32_t depthNow = 75000;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (series->overlay) continue;
    const std::int32_t m = series->ItemCount();
    const bool down = elevation < 0;
    double y = down ? y0 + (categoriesCount - m + 1) * p : (y0 + H) - p;
    for (std::int32_t k = 0; k < m; ++k, y += down ? p : -p) {
      const std::int32_t c = down ? m - k : k + 1;
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      const std::int32_t px = v->PositionOf(x0, x0 + W, item->y);
      BGRBoxPart* bx = box(this, item, s, c);
      if (!bx) return 0;
      bx->x = std::min(px, base);
      bx->width = std::abs(px - base);
      bx->y = static_cast<std::int32_t>(y + 0.5) + static_cast<std::int32_t>(b);
      bx->height = static_cast<std::int32_t>(b);
      bx->z = z;
      bx->boxDepth = static_cast<std::int32_t>(d);
      bx->depth = depthNow;
      depthNow -= 6;
    }
    z -= t;
  }
  return 0;
}

std::int32_t BGRGraph::LayoutBarOverlays() {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return -1;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  const std::int32_t m = (width + height) / 100;
  const double p = CategorySlot(H);
  const double first = (y0 + H) - static_cast<std::int32_t>(p + CategoryGap(H)) / 2;
  const std::int32_t count = SeriesCount();
  for (std::int32_t s = count; s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (!series->overlay) continue;
    const std::int32_t depthOf = 50000 - (count - s);
    kvp::gdi::Point previous{};
    bool previousDrawn = false;
    for (std::int32_t c = 1; c <= n; ++c) {
      BGRDataItem* item = series->Item(c);
      const bool isDrawn = drawn_item(series, c) != nullptr;
      const kvp::gdi::Point at{v->ValueToPixel(x0, x0 + W, overlay_value(item, c)),
                               static_cast<std::int32_t>(first - (c - 1) * p)};
      if (c > 1 && isDrawn && previousDrawn) {
        const std::int32_t type = bgrItemLineType(this, s, c);
        if (type != 5) {
          if (auto* l = bgrNew<BGRLinePart>(Owner(), canvas, item)) {
            l->from = previous;
            l->to = at;
            l->lineType = type;
            l->style = item->lineStyle ? item->lineStyle : series->lineStyle;
            l->depth = depthOf;
            l->hitCodes[0] = l->hitCodes[1] = 1;
            l->series = s;
            l->item = c;
          }
        }
      }
      BGRSymbolBitmap* symbol = item ? (item->symbolBitmap ? item->symbolBitmap : series->symbolBitmap) : nullptr;
      if (isDrawn && bgrItemSymbol(this, s, c) != 0 && symbol) {
        if (auto* mk = bgrNew<BGRMarkerPart>(Owner(), canvas, item)) {
          mk->x = at.x - m / 2;
          mk->y = at.y - m / 2;
          mk->width = mk->height = m;
          mk->symbol = symbol;
          mk->depth = depthOf;
          mk->hitCodes[0] = mk->hitCodes[1] = 2;
          mk->series = s;
          mk->item = c;
        }
      }
      previous = at;
      previousDrawn = isDrawn;
    }
  }
  return 0;
}

std::int32_t BGRGraph::Layout3DBarOverlays() {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return -1;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  BGRAxis* c = axes[BGR_AXIS_CATEGORY];
  const double b = BarWidth(H), p = CategorySlot(H);
  const double D = (layout.w[6] - 2) * depth;
  const double d = SeriesDepth(static_cast<std::int32_t>(D));
  const std::int32_t t = ScaleByGap(d), thick = static_cast<std::int32_t>(d);
  const std::int32_t count = SeriesCount();
  std::int32_t z = static_cast<std::int32_t>(D - 1 - (d * gap + 0.5) - d) - (count - LeadingOverlays()) * t;
  std::int32_t depthNow = 50000;
  const bool down = elevation < 0;
  const double s8 = down ? -p : p;
  const auto line3d = [&](BGRDataItem* item, std::int32_t s, std::int32_t i, BGRPoint3 a, BGRPoint3 e,
                          std::int32_t style, bool hidden) {
    auto* l = bgrNew<BGRLine3DPart>(Owner(), canvas, item);
    if (!l) return;
    l->from = a;
    l->to = e;
    l->lineType = style;
    l->hidden = hidden;
    l->depth = BGR_NO_DEPTH;
    l->hitCodes[0] = l->hitCodes[1] = 2;
    l->series = s;
    l->item = i;
  };
  for (std::int32_t s = count; s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (!series->overlay) continue;
    const std::int32_t m = series->ItemCount();
    // Item i's point: category 1 in the bottom slot, the others upward.
    const auto point = [&](std::int32_t i) -> kvp::gdi::Point {
      const double y = down ? (n - m + 1) * p + y0 - b * 0.5 + 0.5 + (m - i) * p
                            : (y0 + H) - p + b * 0.5 + 0.5 - (i - 1) * p;
      return {v->ValueToPixel(x0, x0 + W, overlay_value(series->Item(i), i)), static_cast<std::int32_t>(y)};
    };
    const auto isDrawn = [&](std::int32_t i) { return i >= 1 && i <= m && drawn_item(series, i) != nullptr; };
    for (std::int32_t i = 1; i <= m; ++i) {
      if (!isDrawn(i)) continue;
      BGRDataItem* item = series->Item(i);
      const kvp::gdi::Point at = point(i);
      const auto ribbon = [&](std::int32_t ya, std::int32_t yb, std::int32_t xa, std::int32_t xb, std::int32_t code) {
        auto* r = bgrNew<BGRRibbonPart>(Owner(), canvas, item);
        if (!r) return;
        r->x0 = xa;
        r->y0 = ya;
        r->x1 = xb;
        r->y1 = yb;
        r->z = z;
        r->thickness = thick;
        r->depth = depthNow;
        depthNow -= 4;
        r->hitCodes[0] = r->hitCodes[1] = code;
        r->series = s;
        r->item = i;
      };
      if (isDrawn(i + 1)) {
        const kvp::gdi::Point next = point(i + 1);
        ribbon(at.y, next.y, at.x, next.x, 1);
      } else if (!isDrawn(i - 1)) {
        const auto eighth = static_cast<std::int32_t>(s8 * 0.125 + 0.5);
        const auto sixteenth = static_cast<std::int32_t>(s8 * 0.0625 + 0.5);
        if (i == 1)
          ribbon(at.y, at.y + eighth, at.x, at.x, 2);
        else if (i == m)
          ribbon(at.y - eighth, at.y, at.x, at.x, 2);
        else
          ribbon(at.y - sixteenth, at.y + sixteenth, at.x, at.x, 2);
      }
      line3d(item, s, i, {at.x, at.y, z - 1}, {at.x, at.y, z + thick}, 0, true);
      if (c->dropLines != 5 && m > 2 && 1 < i && i < m)
        line3d(item, s, i, {x0, at.y, z - 1}, {at.x + 1, at.y, z - 1}, c->dropLines, false);
      if (v->dropLines != 5 && i > 1)
        line3d(item, s, i, {at.x, at.y, z - 1}, {at.x, y0 + H + 1, z - 1}, v->dropLines, false);
    }
    z -= t;
  }
  return 0;
}
