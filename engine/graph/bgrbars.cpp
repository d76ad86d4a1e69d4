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
  // Because y is checked too, callers may use item->y of a returned item without testing it.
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
  // Pixel rows grow downwards, so the smaller end is the top edge whatever the sign of the value.
  // From 120 to a baseline at 200 gives y 120 and height 80; from 230 it gives y 200 and height
  // 30. Passing b again as object depth makes the column as deep as it is wide.
  return bar(g, item, series, c, static_cast<std::int32_t>(x + 0.5), std::min(from, to), b, std::abs(to - from), b,
             depth);
}

// A horizontal bar of thickness b whose bottom is at y, between two pixels
// of the value axis.
bool horizontal_bar(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c, double y,
                    std::int32_t from, std::int32_t to, std::int32_t b, std::int32_t depth) {
  // The part wants its top edge, so the thickness is taken off the rounded bottom: y 300 with b 20
  // gives 280.
  return bar(g, item, series, c, std::min(from, to), static_cast<std::int32_t>(y + 0.5) - b, std::abs(to - from), b,
             b, depth);
}

// A box of the 3D layouts: from its front bottom-left corner (x, y, z) up
// by its height and back by its depth.
bool box(BGRGraph* g, BGRDataItem* item, std::int32_t series, std::int32_t c, std::int32_t x, std::int32_t y,
         std::int32_t z, std::int32_t w, std::int32_t h, std::int32_t deep, std::int32_t depth) {
  auto* b = bgrNew<BGRBoxPart>(g->Owner(), g->canvas, item);
  if (!b) return false;
  b->hitCodes[0] = b->hitCodes[1] = 2;
  b->series = series;
  b->item = c;
  b->x = x;
  // This is the bottom edge, with the height going up from it, whereas the y of a flat bar part is
  // its top edge.
  b->y = y;
  b->z = z;
  b->width = w;
  b->height = h;
  b->boxDepth = deep;
  b->depth = depth;
  return true;
}

// A drawn item's value as a number for the overlays: 0 for a missing item,
// the item number when it cannot be read as a number.
double overlay_value(BGRDataItem* item, std::int32_t c) {
  double v = 0;
  if (!item || !item->y) return 0;
  // A text value at item 3 is plotted as 3. Null items are not tested for here, so callers check
  // drawn_item before they use the point.
  if (item->y->Kind() != BGR_NUMBER || item->y->GetNumber(&v) != 0) return c;
  return v;
}

// The flat layouts of both directions: columns stand on the horizontal
// category axis, bars lie along the vertical one with their categories
// from the bottom up.
struct Flat {
  // Works out once what both directions need, so the layouts can share one loop. Index 9 of the
  // layout arrays is the rectangle the bars are placed in.
  Flat(BGRGraph* graph, bool bars) : g(graph), horizontal(bars), v(graph->axes[BGR_AXIS_VALUE]) {
    const BGRLayout& l = g->layout;
    x0 = l.x[9];
    y0 = l.y[9];
    W = l.w[9];
    H = l.h[9];
    L = bars ? H : W;
    // The low end goes first. For columns that is the bottom edge, the larger pixel number: y0 50
    // and H 200 pass 250 and then 50.
    base = bars ? g->Baseline(x0, x0 + W) : g->Baseline(y0 + H, y0);
    b = static_cast<std::int32_t>(g->BarWidth(L));
    // Stays fractional while b is cut to whole pixels, so errors do not add up. At a pitch of 33.4
    // the tenth category is 300.6 pixels along; a pitch cut to 33 would put it at 297.
    pitch = g->CategorySlot(L);
    // The first group begins one gap in from the left edge, or one gap up from the bottom for
    // bars.
    start = bars ? (y0 + H) - g->CategoryGap(L) : g->CategoryGap(L) + x0;
    dir = bars ? -1 : 1;
  }
  std::int32_t ValuePixel(BGRValue* value) const { return horizontal ? v->PositionOf(x0, x0 + W, value) : v->PositionOf(y0 + H, y0, value); }
  // For running sums, which exist only as numbers; ValuePixel places an item's own value object.
  std::int32_t NumberPixel(double value) const {
    return horizontal ? v->ValueToPixel(x0, x0 + W, value) : v->ValueToPixel(y0 + H, y0, value);
  }
  // The bar of an item at a position along the categories, between two
  // pixels of the value axis.
  bool Make(BGRDataItem* item, std::int32_t series, std::int32_t c, double at, std::int32_t from, std::int32_t to,
            std::int32_t depth) const {
    return horizontal ? horizontal_bar(g, item, series, c, at, from, to, b, depth)
                      : column(g, item, series, c, at, from, to, b, depth);
  }

  BGRGraph* g;
  bool horizontal;
  BGRAxis* v;
  // base is the baseline's pixel on the value axis. dir is 1 for categories running right and -1
  // for categories running up, and it multiplies each offset along them.
  std::int32_t x0, y0, W, H, L, base, b, dir;
  double pitch, start;
};

// Returns -1 without category positions and -2 without series. Otherwise it returns 0, also when a
// part could not be made and the layout stopped there.
std::int32_t side_by_side(BGRGraph* g, bool bars) {
  const std::int32_t categoriesCount = bgrCategoryPositions(g);
  if (categoriesCount == 0) return -1;
  if (g->SeriesCount() == 0) return -2;
  const Flat f(g, bars);
  const double o = g->threeDObjects ? 0.0 : g->overlap;
  // Distance between neighbouring series of a group, rounded up to whole pixels. An overlap of
  // 0.25 with b 30 gives 22.5 and so 23; without overlap the bars stand edge to edge. 3D objects
  // ignore the overlap setting.
  const double step = std::ceil((1 - o) * f.b);
  const std::int32_t leading = g->LeadingOverlays();
  const std::int32_t change = g->threeDObjects ? 3 : -3;
  std::int32_t depthNow = 75010;
  for (std::int32_t s = g->SeriesCount(); s >= 1; --s) {
    BGRSeries* series = g->Series(s);
    if (series->overlay) continue;
    // Taking off the leading overlays closes the places they would have held: with one of them,
    // series 2 gets offset 0 and series 3 one step.
    double at = f.start + f.dir * (s > 1 ? (s - leading - 1) * step : 0);
    // The position advances in the loop header, so a missing item leaves its slot empty instead of
    // pulling later ones in.
    for (std::int32_t c = 1; c <= categoriesCount; ++c, at += f.dir * f.pitch) {
      // Columns change the depth after every category, bars after every bar.
      if (!bars && c > 1) depthNow += change;
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      if (!f.Make(item, s, c, at, f.ValuePixel(item->y), f.base, depthNow)) return 0;
      if (bars) depthNow += change;
    }
    // Moves on from the series' last category. Two flat series with three categories get 75010,
    // 75007, 75004 and then 75001, 74998, 74995.
    if (!bars) depthNow += change;
  }
  return 0;
}

std::int32_t stacked_layout(BGRGraph* g, bool bars) {
  const std::int32_t categoriesCount = bgrCategoryPositions(g);
  if (categoriesCount == 0) return -1;
  if (g->SeriesCount() == 0) return -2;
  const Flat f(g, bars);
  for (std::int32_t c = 1; c <= categoriesCount; ++c) {
    // Each category has two stacks that start at the baseline, so a negative value does not eat
    // into the positive ones.
    double positive = 0, negative = 0;
    std::int32_t positiveEnd = f.base, negativeEnd = f.base;
    std::int32_t positiveDepth = 75000, negativeDepth = 75000;
    const double at = f.start + f.dir * (c - 1) * f.pitch;
    for (std::int32_t s = 1; s <= g->SeriesCount(); ++s) {
      BGRSeries* series = g->Series(s);
      if (series->overlay) continue;
      BGRDataItem* item = drawn_item(series, c);
      double value = 0;
      // A value that is not a number cannot be summed, and a zero would make an empty bar. Either
      // leaves both stacks as they were.
      if (!item || item->y->Kind() != BGR_NUMBER || item->y->GetNumber(&value) != 0 || value == 0) continue;
      if (value < 0 && f.v->scaleType != 0) continue;  // nothing below a logarithmic axis's baseline
      std::int32_t from, to, depthNow;
      if (value < 0) {
        negative += value;
        from = negativeEnd;
        // The end is kept for the next bar of the stack, which then starts on exactly this pixel
        // with no rounding gap.
        to = negativeEnd = f.NumberPixel(negative);
        depthNow = negativeDepth += 4;
      } else {
        positive += value;
        from = positiveEnd;
        // The sum is placed, not the item's own value. Values 3 and 4 give a bar from the baseline
        // to 3 and one from 3 to 7.
        to = positiveEnd = f.NumberPixel(positive);
        // The two stacks count away from 75000 in opposite directions, 74996, 74992 and so on here
        // against 75004, 75008 below the baseline, so they share no depth number.
        depthNow = positiveDepth -= 4;
      }
      if (!f.Make(item, s, c, at, from, to, depthNow)) return 0;
    }
  }
  return 0;
}

// The 3D layouts of both directions: a box per drawn item, the series from
// the last (at the back) to the first. Columns walk their categories from
// the right when the view turns them (Rotation > 0), bars walk their items
// downwards when seen from below (Elevation < 0).
std::int32_t boxes(BGRGraph* g, bool bars) {
  const std::int32_t categoriesCount = bgrCategoryPositions(g);
  if (categoriesCount == 0) return -1;
  if (g->SeriesCount() == 0) return -2;
  const Flat f(g, bars);
  const double b = g->BarWidth(f.L), p = g->CategorySlot(f.L);
  // In the result z is where the last series stands, d how deep a box is, and step the distance to
  // the next series.
  const BGRGraph::SeriesPlaces places = g->PlaceSeries(bars ? f.W * g->depth : (g->layout.w[6] - 2) * g->depth);
  const auto thick = static_cast<std::int32_t>(b), deep = static_cast<std::int32_t>(places.d);
  const bool reversed = bars ? g->elevation < 0 : g->rotation > 0;
  std::int32_t z = places.z;
  std::int32_t depthNow = 75000;
  for (std::int32_t s = g->SeriesCount(); s >= 1; --s) {
    BGRSeries* series = g->Series(s);
    if (series->overlay) continue;
    // Bars walk the items the series really has, while columns walk the category positions of the
    // graph.
    const std::int32_t m = bars ? series->ItemCount() : categoriesCount;
    double at, step;
    if (bars) {
      at = reversed ? f.y0 + (categoriesCount - m + 1) * p : (f.y0 + f.H) - p;
      step = reversed ? p : -p;
    } else {
      at = reversed ? f.x0 + f.W - p : g->CategoryGap(f.W) + f.x0;
      step = reversed ? -p : p;
    }
    for (std::int32_t k = 0; k < m; ++k, at += step) {
      // The item number has to turn round together with the position: with four items the reversed
      // walk visits 4, 3, 2, 1.
      const std::int32_t c = reversed ? m - k : k + 1;
      BGRDataItem* item = drawn_item(series, c);
      if (!item) continue;
      const std::int32_t v = f.ValuePixel(item->y), along = static_cast<std::int32_t>(at + 0.5);
      // A box hangs from its bottom edge, which for a bar is along plus its thickness. For a
      // column it is the lower of value and baseline: base 200 and a negative value at 260 give
      // bottom 260 and height 60.
      const bool made = bars ? box(g, item, s, c, std::min(v, f.base), along + thick, z, std::abs(v - f.base), thick,
                                   deep, depthNow)
                             : box(g, item, s, c, along, std::max(f.base, v), z, thick, std::abs(v - f.base), deep,
                                   depthNow);
      if (!made) return 0;
      // Falls with each box made, so the order of the walk decides the depth order. That is why
      // the direction of the walk matters, not just the positions.
      depthNow -= 6;
    }
    // Overlay series skip this line through the continue above, so they take up no place in depth.
    z -= places.step;
  }
  return 0;
}

}  // namespace

// low and high are the pixels of the axis's two ends, and low may be the larger number. The result
// is where bars start.
std::int32_t BGRGraph::Baseline(std::int32_t low, std::int32_t high) const {
  const BGRAxis* v = axes[BGR_AXIS_VALUE];
  // Sorted first, because the axis may hold its minimum and maximum in either order.
  const double lo = std::min(v->minVal, v->maxVal), hi = std::max(v->minVal, v->maxVal);
  if (v->scaleType == 0 && lo <= 0 && 0 <= hi) return v->ValueToPixel(low, high, 0);
  // Zero is out of range or the scale is logarithmic, so bars start from an end of the axis: 10 to
  // 50 uses low, -50 to -10 uses high.
  return v->minVal >= 0 ? low : high;
}



// This and the five layouts after it only choose the shared routine and the direction; their
// return codes come from that routine unchanged.
std::int32_t BGRGraph::LayoutColumns() { return side_by_side(this, false); }

std::int32_t BGRGraph::LayoutStackedColumns() { return stacked_layout(this, false); }

std::int32_t BGRGraph::LayoutBars() { return side_by_side(this, true); }

std::int32_t BGRGraph::LayoutStackedBars() { return stacked_layout(this, true); }

std::int32_t BGRGraph::Layout3DColumns() { return boxes(this, false); }

std::int32_t BGRGraph::Layout3DBars() { return boxes(this, true); }

std::int32_t BGRGraph::LayoutBarOverlays() {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return -1;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  // Marker size grows with the graph: 640 by 480 gives 1120 / 100, cut to 11.
  const std::int32_t m = (width + height) / 100;
  const double p = CategorySlot(H);
  // Height of category 1, half of slot plus gap above the bottom: p 40 and a gap of 10 put it 25
  // pixels up, the middle of a group reaching from 10 to 40.
  const double first = (y0 + H) - static_cast<std::int32_t>(p + CategoryGap(H)) / 2;
  const std::int32_t count = SeriesCount();
  for (std::int32_t s = count; s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (!series->overlay) continue;
    // The last series gets 50000 and earlier ones less, so with three series the first gets 49998.
    // The bars' own numbers start around 75000, well apart from these.
    const std::int32_t depthOf = 50000 - (count - s);
    kvp::gdi::Point previous{};
    bool previousDrawn = false;
    for (std::int32_t c = 1; c <= n; ++c) {
      BGRDataItem* item = series->Item(c);
      const bool isDrawn = drawn_item(series, c) != nullptr;
      const kvp::gdi::Point at{v->ValueToPixel(x0, x0 + W, overlay_value(item, c)),
                               static_cast<std::int32_t>(first - (c - 1) * p)};
      // A segment needs both ends drawn, so a null item breaks the line and is not bridged.
      if (c > 1 && isDrawn && previousDrawn) {
        const std::int32_t type = bgrItemLineType(this, s, c);
        // Line type 5 stands for no line; the marker below is still placed.
        if (type != 5) {
          // A segment that cannot be made is left out and the loop goes on, unlike the bar
          // layouts, which stop at the first failure.
          if (auto* l = bgrNew<BGRLinePart>(Owner(), canvas, item)) {
            l->from = previous;
            l->to = at;
            l->lineType = type;
            // The segment belongs to the item it ends at. That item's own style wins, and 0 falls
            // back to the series' style.
            l->style = item->lineStyle ? item->lineStyle : series->lineStyle;
            l->depth = depthOf;
            l->hitCodes[0] = l->hitCodes[1] = 1;
            l->series = s;
            l->item = c;
          }
        }
      }
      if (isDrawn && item) bgrItemMarker(this, s, c, at, m, depthOf);
      // Stored for undrawn items too, which is harmless because previousDrawn guards its use. With
      // item 2 of three null, items 1 and 3 get markers and no segment.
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
  const SeriesPlaces places = PlaceSeries((layout.w[6] - 2) * depth);
  const std::int32_t t = places.step, thick = static_cast<std::int32_t>(places.d);
  const std::int32_t count = SeriesCount();
  // Moves past the places of the other series: count 3 with one leading overlay starts two steps
  // below places.z.
  std::int32_t z = places.z - (count - LeadingOverlays()) * t;
  std::int32_t depthNow = 50000;
  const bool down = elevation < 0;
  const double s8 = down ? -p : p;
  for (std::int32_t s = count; s >= 1; --s) {
    BGRSeries* series = Series(s);
    if (!series->overlay) continue;
    const std::int32_t m = series->ItemCount();
    // Item i's point: category 1 in the bottom slot, the others upward.
    const auto point = [&](std::int32_t i) -> kvp::gdi::Point {
      const double y = down ? (n - m + 1) * p + y0 - b * 0.5 + 0.5 + (m - i) * p
                            : (y0 + H) - p + b * 0.5 + 0.5 - (i - 1) * p;
      // Meant for drawn items: the loop asks isDrawn before it takes a point, for the current item
      // and for the next.
      return {v->ValueToPixel(x0, x0 + W, overlay_value(series->Item(i), i)), static_cast<std::int32_t>(y)};
    };
    // The range test lets the loop ask about i - 1 and i + 1 at both ends; 0 and m + 1 simply
    // count as not drawn.
    const auto isDrawn = [&](std::int32_t i) { return i >= 1 && i <= m && drawn_item(series, i) != nullptr; };
    for (std::int32_t i = 1; i <= m; ++i) {
      if (!isDrawn(i)) continue;
      BGRDataItem* item = series->Item(i);
      const kvp::gdi::Point at = point(i);
      const auto ribbon = [&](std::int32_t ya, std::int32_t yb, std::int32_t xa, std::int32_t xb, std::int32_t code) {
        // The depth moves on only when a ribbon was made, so a failed one uses up no number.
        if (bgrItemRibbon(this, item, s, i, {xa, ya}, {xb, yb}, z, thick, depthNow, code)) depthNow -= 4;
      };
      // The ribbon belongs to the item it starts from and leads to the next one. The last item of
      // a run gets none, as the one before it already reaches it.
      if (isDrawn(i + 1)) {
        const kvp::gdi::Point next = point(i + 1);
        ribbon(at.y, next.y, at.x, next.x, 1);
      } else if (!isDrawn(i - 1)) {
        // An item with no drawn neighbour would leave no trace, so it gets a short stub. Upright
        // with p 40, eighth is 5 and sixteenth is 3; seen from below both are negative.
        const auto eighth = static_cast<std::int32_t>(s8 * 0.125 + 0.5);
        const auto sixteenth = static_cast<std::int32_t>(s8 * 0.0625 + 0.5);
        // The first item's stub runs to one side, the last item's to the other, and one in between
        // gets half on both sides.
        if (i == 1)
          ribbon(at.y, at.y + eighth, at.x, at.x, 2);
        else if (i == m)
          ribbon(at.y - eighth, at.y, at.x, at.x, 2);
        else
          ribbon(at.y - sixteenth, at.y + sixteenth, at.x, at.x, 2);
      }
      // Runs through the depth of the ribbon at the item's point and stays hidden; the drop lines
      // below are left visible. The result is tested because the line may not have been made.
      if (BGRLine3DPart* hit = bgrItemLine3D(this, item, s, i, {at.x, at.y, z - 1}, {at.x, at.y, z + thick}, 0))
        hit->hidden = true;
      // Drop lines to the category axis are left out for the first and last items, so fewer than
      // three items get none. Style 5 again means no line.
      if (c->dropLines != 5 && m > 2 && 1 < i && i < m)
        bgrItemLine3D(this, item, s, i, {x0, at.y, z - 1}, {at.x + 1, at.y, z - 1}, c->dropLines);
      // These run down to just past the bottom edge, and item 1 goes without.
      if (v->dropLines != 5 && i > 1)
        bgrItemLine3D(this, item, s, i, {at.x, at.y, z - 1}, {at.x, y0 + H + 1, z - 1}, v->dropLines);
    }
    // Reached for overlay series alone, so the ribbons stand one step apart whatever series lie
    // between them.
    z -= t;
  }
  return 0;
}
