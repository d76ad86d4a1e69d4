// The flat pie: rings of slices, one per series, each slice its item's
// share of the series total, pulled out from the centre by its explode.
#include <algorithm>
#include <cmath>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

namespace {

constexpr double kQuarter = 1.570796;
constexpr double kTurn = 6.283184;

}  // namespace

double BGRGraph::PieRadius() const {
  const double R = plotSize / 2;
  const std::int32_t n = SeriesCount();
  double M = 0.0;
  for (std::int32_t s = n; s >= 1; --s) {
    std::int32_t most = 0;
    for (std::int32_t i = 1; i <= Series(s)->ItemCount(); ++i)
      if (BGRDataItem* item = Series(s)->Item(i)) most = std::max(most, item->explode);
    const double r = std::sqrt(s * R * R / n);
    M = std::max(M, r * most * 0.01);
  }
  if (!(M >= 0)) M = 0;
  return R <= 0 ? 1.0 : R * R / (M + R);
}

std::int32_t BGRGraph::LayoutPie() {
  const std::int32_t n = SeriesCount();
  if (n < 1) return 1;
  const double Ra = PieRadius();
  for (std::int32_t s = n; s >= 1; --s) {
    BGRSeries* series = Series(s);
    const double total = bgrSeriesTotals(this, s).sum;
    if (!(total > 0)) continue;
    const auto ro = static_cast<std::int32_t>(static_cast<double>(s) / n * Ra + 0.5);
    double angle = kQuarter, cumulative = 0;
    for (std::int32_t i = 1; i <= series->ItemCount(); ++i) {
      BGRDataItem* item = series->Item(i);
      if (!item || item->isNull || !item->y) continue;
      const double value = bgrItemSumValue(this, s, i);
      if (!(value > 0)) continue;
      cumulative += value / total;
      const double a0 = angle, a1 = cumulative * kTurn + kQuarter, mid = (a0 + a1) / 2;
      angle = a1;
      const double e = item->explode * 0.01;
      auto* slice = bgrNew<BGRPieSlicePart>(Owner(), canvas, item);
      if (!slice) return 0;
      slice->cx = centreX - static_cast<std::int32_t>(std::cos(mid) * ro * e);
      slice->cy = centreY - static_cast<std::int32_t>(std::sin(mid) * ro * e);
      slice->radius = ro;
      slice->startAngle = a0;
      slice->endAngle = a1;
      slice->depth = 99999;
      slice->hitCodes[0] = slice->hitCodes[1] = 2;
      slice->series = s;
      slice->item = i;
    }
  }
  return 0;
}
