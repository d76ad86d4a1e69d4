// The line charts: flat, one polyline per run of drawn points of a series
// with the same line style; in depth, a ribbon per segment; markers on the
// points, drop lines. The markers and lines of items that the other charts
// share.
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"
#include "platform/profile/profile.h"

// Gives null, and registers no part, when the series or item is missing, when neither has a symbol
// bitmap, or when the item's symbol is 0. Callers may ignore the result, since the marker already
// belongs to the canvas's parts.
BGRMarkerPart* bgrItemMarker(BGRGraph* g, std::int32_t s, std::int32_t i, kvp::gdi::Point at, std::int32_t size,
                             std::int32_t depth) {
  BGRSeries* series = g->Series(s);
  BGRDataItem* item = series ? series->Item(i) : nullptr;
  // The item's own bitmap goes before that of its series.
  BGRSymbolBitmap* symbol = item && item->symbolBitmap ? item->symbolBitmap : series ? series->symbolBitmap : nullptr;
  if (!item || !symbol || bgrItemSymbol(g, s, i) == 0) return nullptr;
  auto* mk = bgrNew<BGRMarkerPart>(g->Owner(), g->canvas, item);
  if (!mk) return nullptr;
  // Centres the marker on the point. Halves are cut to whole pixels: a size of 7 starts 3 to the
  // left of and above it.
  mk->x = at.x - size / 2;
  mk->y = at.y - size / 2;
  mk->width = mk->height = size;
  mk->symbol = symbol;
  mk->depth = depth;
  // Code 2 stands for the item, where code 1 stands for its whole series.
  mk->hitCodes[0] = mk->hitCodes[1] = 2;
  mk->series = s;
  mk->item = i;
  return mk;
}

namespace {

// A line part of an item between two points, hit as the item.
template <class Part, class Point>
Part* item_line(BGRGraph* g, BGRElement* item, std::int32_t s, std::int32_t c, Point from, Point to,
                std::int32_t style, std::int32_t depth) {
  auto* l = bgrNew<Part>(g->Owner(), g->canvas, item);
  if (!l) return nullptr;
  // Flat and 3D lines share these field names, so one body serves both. Part and Point must match:
  // a 3D line takes points with a z.
  l->from = from;
  l->to = to;
  l->lineType = style;
  l->depth = depth;
  l->hitCodes[0] = l->hitCodes[1] = 2;
  l->series = s;
  l->item = c;
  return l;
}

}  // namespace

BGRLinePart* bgrItemLine(BGRGraph* g, BGRElement* item, std::int32_t s, std::int32_t c, kvp::gdi::Point from,
                         kvp::gdi::Point to, std::int32_t style, std::int32_t depth) {
  return item_line<BGRLinePart>(g, item, s, c, from, to, style, depth);
}

BGRLine3DPart* bgrItemLine3D(BGRGraph* g, BGRElement* item, std::int32_t s, std::int32_t c, BGRPoint3 from,
                             BGRPoint3 to, std::int32_t style) {
  // The points carry their own z, so no fixed depth is given.
  return item_line<BGRLine3DPart>(g, item, s, c, from, to, style, BGR_NO_DEPTH);
}

// Stores the ends as they come. The caller must pass the left one as a, and chooses by code
// whether a hit means the series (1) or the item (2).
BGRRibbonPart* bgrItemRibbon(BGRGraph* g, BGRDataItem* item, std::int32_t s, std::int32_t i, kvp::gdi::Point a,
                             kvp::gdi::Point b, std::int32_t z, std::int32_t thickness, std::int32_t depth,
                             std::int32_t code) {
  auto* r = bgrNew<BGRRibbonPart>(g->Owner(), g->canvas, item);
  if (!r) return nullptr;
  r->x0 = a.x;
  r->y0 = a.y;
  r->x1 = b.x;
  r->y1 = b.y;
  r->z = z;
  r->thickness = thickness;
  r->depth = depth;
  r->hitCodes[0] = r->hitCodes[1] = code;
  r->series = s;
  r->item = i;
  return r;
}

// Lays out either the overlay series or the others, as overlayPass says, so a chart with both
// needs two calls. Answers 1 when there are no category positions, otherwise 0, even if no series
// belongs to the pass.
std::int32_t BGRGraph::LayoutLines(bool overlayPass) {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return 1;
  const std::int32_t y0 = layout.y[9], W = layout.w[9], H = layout.h[9], A = layout.w[6];
  std::int32_t x0 = layout.x[9];
  // The first point lies on the left edge and the last on the right one: four categories in 300
  // are 100 apart. A single category would divide by zero, so it is placed in the middle instead.
  double pitch = n == 1 ? A / 2 : static_cast<double>(A) / (n - 1);
  if (n == 1) x0 += A / 2;
  if (overlayPass && baseKind == BGR_KIND_COLUMN) {
    pitch = CategorySlot(W);
    // Over columns the points belong in the middle of each cluster: one gap plus half a cluster.
    // With a cluster of 42 and a gap of 15 that is (57 + 15) / 2 = 36 from the left.
    x0 += static_cast<std::int32_t>(pitch + CategoryGap(W)) / 2;
  }
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  BGRAxis* c = axes[BGR_AXIS_CATEGORY];
  const std::int32_t m = (width + height) / 100;
  const std::int32_t lineWidth = kvp::profile::get_profile_int(u"row pane", u"OverlayLineWidth", 1);
  std::int32_t seriesDepth = 0;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if ((series->overlay != 0) != overlayPass) continue;
    // Counts only the series of this pass, from the last to the first, so the first series ends up
    // with the lowest depth.
    --seriesDepth;
    std::vector<kvp::gdi::Point> line;
    std::int32_t lineType = 0;
    BGRColorSet* lineStyle = nullptr;
    // Turns the collected run into one polyline and empties it. A run of a single point makes no
    // line. It reads lineType and lineStyle by reference, so it must run before they are changed
    // for the next run.
    const auto emit = [&] {
      if (line.size() >= 2) {
        auto* p = bgrNew<BGRPolylinePart>(Owner(), canvas, series);
        if (p && p->SetPoints(line.data(), static_cast<std::int32_t>(line.size())) == 0) {
          p->lineType = lineType;
          p->style = lineStyle;
          p->depth = seriesDepth;
          p->hitCodes[0] = p->hitCodes[1] = 1;
          p->series = s;
        }
      }
      line.clear();
    };
    bool previousDrawn = false;
    kvp::gdi::Point previous{};
    for (std::int32_t i = 1; i <= n; ++i) {
      BGRDataItem* item = series->Item(i);
      const bool isDrawn = item && !item->isNull && item->y;
      if (!isDrawn) {
        // Only with nullData 0 does a null item end the run. Otherwise previous keeps the last
        // drawn point, and the next segment bridges the gap.
        if (nullData == 0) {
          emit();
          previousDrawn = false;
        }
        continue;
      }
      // PositionOf gets the bottom edge first and the top edge second, so larger values lie higher
      // up.
      const kvp::gdi::Point at{static_cast<std::int32_t>((i - 1) * pitch + 0.5) + x0, v->PositionOf(y0 + H, y0, item->y)};
      std::int32_t type = bgrItemLineType(this, s, i);
      // Type 5 means no line: the segment leading to this point is left out, but the point still
      // gets its marker and can start the next segment.
      if (type != 5) type = bgrLineType(type, lineWidth);  // 88 and 99 stay
      // The first one set wins: the item's line style, then the series', then the item's own
      // colours.
      BGRColorSet* style = item->lineStyle ? item->lineStyle : series->lineStyle ? series->lineStyle : item->style;
      if (previousDrawn && type != 5) {
        // The run must also end at the previous point. After a segment of type 5 it does not: with
        // point 3 of type 5 the run stops at point 2, and point 4 has to start a new one from
        // point 3.
        const bool continues = !line.empty() && line.back().x == previous.x && line.back().y == previous.y &&
                               type == lineType && style == lineStyle;
        if (!continues) {
          emit();
          // The new run starts at the point where the old one ended, so a change of style leaves
          // no gap.
          line.push_back(previous);
          lineType = type;
          lineStyle = style;
        }
        line.push_back(at);
      }
      if (item) bgrItemMarker(this, s, i, at, m, seriesDepth - 100);
      if (!overlayPass && i > 1) {
        // The last item gets its drop line only if the category axis has no secondary line (5).
        if (c->dropLines != 5 && (i < series->ItemCount() || c->secondaryLine == 5))
          bgrItemLine(this, item, s, i, at, {at.x, y0 + H}, c->dropLines, 25000);
        // Starts at the data area's edge and not at x0, which is shifted for overlays over
        // columns.
        if (v->dropLines != 5) bgrItemLine(this, item, s, i, {layout.x[9], at.y}, {at.x + 1, at.y}, v->dropLines, seriesDepth - 50);
      }
      previous = at;
      previousDrawn = true;
    }
    // The last run has no later point to close it and would otherwise be lost.
    emit();
  }
  return 0;
}

// The flat chart's rules in depth. Seen from the right, the categories are walked from the last to
// the first, with a negative pitch from the right edge. The ribbons are then made in the order in
// which their depths must fall.
std::int32_t BGRGraph::Layout3DLines(bool overlayPass) {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return 1;
  const std::int32_t x0 = layout.x[9], y0 = layout.y[9], W = layout.w[9], H = layout.h[9], A = layout.w[6];
  BGRAxis* v = axes[BGR_AXIS_VALUE];
  BGRAxis* cat = axes[BGR_AXIS_CATEGORY];
  const bool fromRight = rotation > 0;
  double pitch = n == 1 ? A : static_cast<double>(A) / (n - 1);
  double first = fromRight ? x0 + W : x0;
  if (overlayPass && baseKind == BGR_KIND_COLUMN) {
    pitch = CategorySlot(W);
    const std::int32_t half = static_cast<std::int32_t>(pitch + CategoryGap(W)) / 2;
    first = fromRight ? x0 + W - half : x0 + half;
  }
  // Turned only now, because the half slot above needs the positive pitch.
  if (fromRight) pitch = -pitch;
  const SeriesPlaces places = PlaceSeries((A - 2) * depth);
  const std::int32_t t = places.step, thick = static_cast<std::int32_t>(places.d);
  std::int32_t z = places.z;
  // Overlay series take their places after those of the base chart: with four series, one of them
  // a leading overlay, and a step of 10, z moves on by 30.
  if (overlayPass) z -= (SeriesCount() - LeadingOverlays()) * t;
  // Each ribbon takes 4 off, so the two ranges stay apart for up to 12500 ribbons of the base
  // chart.
  std::int32_t depthNow = overlayPass ? 25000 : 75000;
  for (std::int32_t s = SeriesCount(); s >= 1; --s) {
    BGRSeries* series = Series(s);
    if ((series->overlay != 0) != overlayPass) continue;
    // The categories in walk order with their points.
    std::vector<kvp::gdi::Point> at(static_cast<std::size_t>(n));
    std::vector<BGRDataItem*> items(static_cast<std::size_t>(n));
    double x = first;
    for (std::int32_t k = 0; k < n; ++k, x += pitch) {
      const std::int32_t c = fromRight ? n - k : k + 1;
      BGRDataItem* item = series->Item(c);
      // A null entry marks a point that is not drawn. Its y of 0 is never used.
      items[k] = item && !item->isNull && item->y ? item : nullptr;
      at[k] = {static_cast<std::int32_t>(x + 0.5), items[k] ? v->PositionOf(y0 + H, y0, item->y) : 0};
    }
    // Ribbons run from left to right.
    const auto ribbon = [&](std::int32_t k, std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb,
                            std::int32_t code) {
      // Walking from the right gives the ends in reverse, and so do the short pieces below, whose
      // lengths carry the sign of the pitch.
      if (xb < xa) {
        std::swap(xa, xb);
        std::swap(ya, yb);
      }
      if (bgrItemRibbon(this, items[k], s, fromRight ? n - k : k + 1, {xa, ya}, {xb, yb}, z, thick, depthNow, code))
        depthNow -= 4;
    };
    const auto eighth = static_cast<std::int32_t>(pitch * 0.125 + 0.5);
    const auto sixteenth = static_cast<std::int32_t>(pitch * 0.0625 + 0.5);
    for (std::int32_t k = 0; k < n; ++k) {
      if (!items[k]) continue;
      const kvp::gdi::Point p = at[k];
      const bool before = k > 0 && items[k - 1], after = k + 1 < n && items[k + 1];
      // Each segment is made once, by the later of its two points in walk order, and is hit as the
      // series.
      if (before) ribbon(k, at[k - 1].x, at[k - 1].y, p.x, p.y, 1);
      // A point without neighbours would have no ribbon at all, so it gets a short flat one, hit
      // as the item. At the ends of the walk it is an eighth of the pitch and points inward; in
      // between it reaches a sixteenth to both sides. A pitch of 100 gives 13, and 6 on each side.
      if (k == 0 && !after)
        ribbon(k, p.x, p.y, p.x + eighth, p.y, 2);
      else if (k == n - 1 && k > 0 && !before)
        ribbon(k, p.x - eighth, p.y, p.x, p.y, 2);
      else if (k > 0 && k < n - 1 && !before && !after)
        ribbon(k, p.x - sixteenth, p.y, p.x + sixteenth, p.y, 2);
      const std::int32_t c = fromRight ? n - k : k + 1;
      // The segments answer as the series, so an undrawn line through the ribbon's thickness lets
      // the point itself be hit as the item.
      if (BGRLine3DPart* hit = bgrItemLine3D(this, items[k], s, c, {p.x, p.y, z - 1}, {p.x, p.y, z + thick}, 0))
        hit->hidden = true;
      // Only inner categories get this line: of three, the second alone.
      if (cat->dropLines != 5 && n > 2 && 1 < c && c < n) bgrItemLine3D(this, items[k], s, c, {p.x, p.y, z}, {p.x, y0 + H + 1, z}, cat->dropLines);
      if (v->dropLines != 5 && c > 1) bgrItemLine3D(this, items[k], s, c, {x0, p.y, z - 1}, {p.x + 1, p.y, z - 1}, v->dropLines);
    }
    z -= t;
  }
  return 0;
}
