// The flat line chart: one polyline per run of drawn points of a series
// with the same line style, markers on the points, drop lines.
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"
#include "platform/profile/profile.h"

std::int32_t BGRGraph::LayoutLines(bool overlayPass) {
  const std::int32_t n = bgrCategoryPositions(this);
  if (n == 0) return 1;
  const std::int32_t y0 = layout.y[9], W = layout.w[9], H = layout.h[9], A = layout.w[6];
  std::int32_t x0 = layout.x[9];
  double pitch = n == 1 ? A / 2 : static_cast<double>(A) / (n - 1);
  if (n == 1) x0 += A / 2;
  if (overlayPass && baseKind == BGR_KIND_COLUMN) {
    pitch = CategorySlot(W);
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
    --seriesDepth;
    std::vector<kvp::gdi::Point> line;
    std::int32_t lineType = 0;
    BGRColorSet* lineStyle = nullptr;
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
        if (nullData == 0) {
          emit();
          previousDrawn = false;
        }
        continue;
      }
      const kvp::gdi::Point at{static_cast<std::int32_t>((i - 1) * pitch + 0.5) + x0, v->PositionOf(y0 + H, y0, item->y)};
      std::int32_t type = bgrItemLineType(this, s, i);
      if (type != 5) type = bgrLineType(type, lineWidth);  // 88 and 99 stay
      BGRColorSet* style = item->lineStyle ? item->lineStyle : series->lineStyle ? series->lineStyle : item->style;
      if (previousDrawn && type != 5) {
        const bool continues = !line.empty() && line.back().x == previous.x && line.back().y == previous.y &&
                               type == lineType && style == lineStyle;
        if (!continues) {
          emit();
          line.push_back(previous);
          lineType = type;
          lineStyle = style;
        }
        line.push_back(at);
      }
      BGRSymbolBitmap* symbol = item->symbolBitmap ? item->symbolBitmap : series->symbolBitmap;
      if (bgrItemSymbol(this, s, i) != 0 && symbol) {
        auto* mk = bgrNew<BGRMarkerPart>(Owner(), canvas, item);
        if (mk) {
          mk->x = at.x - m / 2;
          mk->y = at.y - m / 2;
          mk->width = mk->height = m;
          mk->symbol = symbol;
          mk->depth = seriesDepth - 100;
          mk->hitCodes[0] = mk->hitCodes[1] = 2;
          mk->series = s;
          mk->item = i;
        }
      }
      if (!overlayPass && i > 1) {
        const auto drop = [&](kvp::gdi::Point from, kvp::gdi::Point to, std::int32_t style, std::int32_t depthOf) {
          auto* d = bgrNew<BGRLinePart>(Owner(), canvas, item);
          if (!d) return;
          d->from = from;
          d->to = to;
          d->lineType = style;
          d->depth = depthOf;
          d->hitCodes[0] = d->hitCodes[1] = 2;
          d->series = s;
          d->item = i;
        };
        if (c->dropLines != 5 && (i < series->ItemCount() || c->secondaryLine == 5))
          drop(at, {at.x, y0 + H}, c->dropLines, 25000);
        if (v->dropLines != 5) drop({layout.x[9], at.y}, {at.x + 1, at.y}, v->dropLines, seriesDepth - 50);
      }
      previous = at;
      previousDrawn = true;
    }
    emit();
  }
  return 0;
}
