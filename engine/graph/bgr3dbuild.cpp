// Building a graph's chart in the outside 3D chart library: the chart
// frame, the ticks and titles of the axes, the series and their data
// points in coordinates of the engine's own layout, handed over once;
// later draws only show the chart.
#include <cmath>
#include <string>

#include "engine/graph/bgr3d.h"
#include "engine/graph/bgrdisplay.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrvalue.h"

namespace {

std::int32_t whole(double v) { return static_cast<std::int32_t>(v); }

// The alpha byte of a transparency in percent.
std::uint32_t alpha_of(std::int32_t transparency) {
  return static_cast<std::uint32_t>(whole((100.0 - transparency) * 0.01 * 255.0)) & 0xFF;
}

// The label of a data point: its value in its own display format, at most
// 127 characters; empty without labelling.
std::u16string label_of(BGRDataItem* item, bool labelling) {
  if (!labelling || !item->y) return {};
  char16_t text[128] = {};
  std::int32_t length = 0;
  if (item->y->Format(text, 128, &length) != 0) return {};
  text[127] = 0;
  return text;
}

// The longest text of a tick or title handed over, less its terminator.
constexpr std::int32_t kAxisTextUnits = 1046;

// A value formatted as text, cut to the units; empty without a value.
std::u16string text_of(BGRValue* value, std::int32_t units) {
  if (!value) return {};
  std::u16string text(static_cast<std::size_t>(units) + 1, u'\0');
  std::int32_t length = 0;
  if (value->Format(text.data(), units + 1, &length) != 0) return {};
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

// The font and colours of a text's display attributes (colours 0 without
// a style).
struct TextLook {
  const kvp::gdi::LogFont* font = nullptr;
  std::uint32_t color = 0, background = 0;
};
TextLook look_of(BGRDisplayAttr* a) {
  TextLook look;
  if (!a) return look;
  look.font = &a->font;
  if (a->style) {
    look.color = a->GetColor(BGR_COLOR);
    look.background = a->GetColor(BGR_BKCOLOR);
  }
  return look;
}

// The ticks of an axis, then its title. The series and category axes are
// walked upwards from index 0; the value axis from its lowest tick, so that
// the ticks below its first one (0, or the end of the range nearest to 0)
// get the indices before it.
void add_axis(BGRGraph* g, std::int32_t kind, BGR3DCreateTicFn tic, BGR3DCreateAxisTitleFn title) {
  BGRAxis* axis = g->axes[kind];
  if (!axis || !g->chart3d) return;
  const TextLook values = look_of(axis->valueAttr);
  const auto hand_over = [&](std::int32_t index) {
    const std::u16string full = text_of(axis->tickLabel, kAxisTextUnits);
    const bool shown = axis->labelEveryN == 0 || index % axis->labelEveryN == 0;
    if (tic) tic(g->chart3d, index, shown ? full.c_str() : u"", values.font, values.color, values.background, full.c_str());
  };
  if (kind == BGR_AXIS_VALUE) {
    std::int32_t below = 0;
    if (axis->FirstTick() == 0)
      while (axis->PreviousTick() == 0) ++below;
    if (axis->FirstTick() == 0) {
      for (std::int32_t index = below - 1; index >= 0 && axis->PreviousTick() == 0; --index) hand_over(index);
      if (axis->FirstTick() == 0) {
        std::int32_t index = below;
        do hand_over(index++);
        while (axis->NextTick() == 0);
      }
    }
  } else if (axis->FirstTick() == 0) {
    std::int32_t index = 0;
    do hand_over(index++);
    while (axis->NextTick() == 0);
  }
  // The title: the axis label's display text through the anchor.
  const std::int32_t part = 2 + kind;
  BGRDisplayAttr* a = g->TextPart(part);
  BGRValue* value = nullptr;
  if (g->anchor && a) bgrValueFromItem(g, a, g->anchor, 1, g->computeColumns[part - 1], &value);
  const std::u16string text = text_of(value, kAxisTextUnits);
  bgrDelete(value);
  const TextLook look = look_of(a);
  if (title) title(g->chart3d, text.c_str(), look.font, look.color, look.background);
}

}  // namespace

void BGR3DAddSeriesAxis(BGRGraph* g) {
  add_axis(g, BGR_AXIS_SERIES, bgr3dLibrary().createSeriesTic, bgr3dLibrary().createSeriesAxisTitle);
}
void BGR3DAddCategoryAxis(BGRGraph* g) {
  add_axis(g, BGR_AXIS_CATEGORY, bgr3dLibrary().createCategoryTic, bgr3dLibrary().createCategoryAxisTitle);
}
void BGR3DAddValueAxis(BGRGraph* g) {
  add_axis(g, BGR_AXIS_VALUE, bgr3dLibrary().createValuesTic, bgr3dLibrary().createValuesAxisTitle);
}

namespace {

void build_cartesian(BGRGraph* g) {
  const BGR3DLibrary& lib = bgr3dLibrary();
  const std::int32_t kind = g->baseKind;
  const bool bar = kind == BGR_KIND_BAR;
  BGR3DCreateCartesianChartFn frame = kind == BGR_KIND_COLUMN ? lib.createColumnChart
                                      : bar                   ? lib.createBarChart
                                      : kind == BGR_KIND_LINE ? lib.createLineChart
                                                              : lib.createAreaChart;
  BGRAxis* axis = g->axes[BGR_AXIS_VALUE];
  if (!frame || !axis || !lib.session) return;
  const BGRLayout& l = g->layout;
  const double x9 = l.x[9], y9 = l.y[9], w9 = l.w[9], h9 = l.h[9];
  const double L = bar ? h9 : w9;
  const double start = (bar ? y9 : x9) + g->CategoryGap(L);
  const double cx = x9 + 0.5 * w9;
  const double cy = bar ? start + 0.5 * h9 : y9 + 0.5 * h9;
  const std::int32_t vStart = whole(bar ? x9 : y9 + h9), vEnd = whole(bar ? x9 + w9 : y9);
  const std::int32_t b = whole(g->BarWidth(L));
  const double slot = g->CategorySlot(L);
  // The baseline: where the scale is 0 (1 on a logarithmic axis); a range
  // that does not hold it puts the baseline at one of its ends.
  const double zero = axis->scaleType ? 1.0 : 0.0;
  const std::int32_t baseline = axis->minVal > zero || axis->maxVal < zero
                                    ? (axis->maxVal >= 0 ? vStart : vEnd)
                                    : axis->ValueToPixel(vStart, vEnd, zero);
  const std::int32_t n = g->SeriesCount();
  const std::int32_t m = bgrCategoryPositions(g);
  const double D = (l.w[6] - 2) * g->depth;
  const BGRGraph::SeriesPlaces places = g->PlaceSeries(D);
  const double sd = places.d;
  const std::int32_t step = places.step, z0 = places.z;
  const std::int32_t zA = z0 + step;
  const std::int32_t zB = n > 0 ? zA - (n + 1) * step : zA - whole(w9);
  const double half = (zA - zB) / 2.0;
  const double centre = bar ? cx : cy;
  const double c1 = start - slot - (bar ? cy : cx);
  const double c2 = c1 + (m + 1) * slot;
  const auto f = [](double v) { return static_cast<float>(v); };
  g->chart3d = frame(lib.session, n, f(vEnd - centre), f(vStart - centre), f(baseline - centre), f(b), f(sd),
                     f(zB - half), f(zA - half), n, f(c1), f(c2), m, axis->divisions, 0);
  if (!g->chart3d) return;
  BGR3DAddSeriesAxis(g);
  BGR3DAddCategoryAxis(g);
  BGR3DAddValueAxis(g);
  const kvp::gdi::LogFont* font = axis->valueAttr ? &axis->valueAttr->font : nullptr;
  std::int32_t zs = z0;
  for (std::int32_t s = n; s >= 1; --s, zs -= step) {
    BGRSeries* series = g->Series(s);
    if (!series) continue;
    const std::int32_t k = series->ItemCount();
    const float z = f(zs - half);
    if (kind == BGR_KIND_LINE) {
      if (series->overlay) continue;
      lib.createLineChartSeries(g->chart3d, s, k, z);
    } else {
      BGR3DCreateSeriesFn make = kind == BGR_KIND_COLUMN ? lib.createColumnChartSeries
                                 : bar                   ? lib.createBarChartSeries
                                                         : lib.createAreaChartSeries;
      make(g->chart3d, s, k, z, series->overlay);
    }
    double p = start;
    for (std::int32_t i = 1; i <= k; ++i, p += slot) {
      BGRDataItem* item = series->Item(i);
      if (!item || item->isNull) continue;
      const std::int32_t c = whole(p + 0.5);
      const std::int32_t v = axis->PositionOf(vStart, vEnd, item->y);
      const std::uint32_t color = item->style ? item->GetColor(BGR_COLOR) : 0;
      const std::uint32_t alpha = alpha_of(bgrItemTransparency(g, s, i));
      const std::u16string label = label_of(item, bgrItemLabelling(g, s, i) > 0);
      if (kind == BGR_KIND_COLUMN || bar) {
        const bool fromBaseline = baseline > v && !series->overlay;
        const std::int32_t edge = fromBaseline ? baseline : v;
        const std::int32_t length = fromBaseline ? baseline - v : v - baseline;
        if (bar)
          lib.createBar(g->chart3d, s, i, f(edge - cx), f(c - cy), f(length), color, alpha, label.c_str(), font, 0);
        else
          lib.createColumn(g->chart3d, s, i, f(c - cx), f(edge - cy), f(length), color, alpha, label.c_str(), font,
                           0);
      } else {
        BGR3DCreatePointFn point = kind == BGR_KIND_LINE ? lib.createLine : lib.createArea;
        point(g->chart3d, s, i, f(c - cx), f(v - cy), color, alpha, label.c_str(), font, 0);
      }
    }
  }
}

// The label of a pie slice: the pie labels' display text for the item last
// written into the anchor, with the font of the value's display attributes,
// their own text colour (else their style's colour) and their style's
// background.
struct SliceLabel {
  std::u16string text;
  TextLook look;
};
SliceLabel slice_label(BGRGraph* g) {
  SliceLabel label;
  BGRValue* value = nullptr;
  if (!g->anchor || bgrValueFromItem(g, g->pieAttr, g->anchor, 1, g->computeColumns[8], &value) != 0 || !value)
    return label;
  label.text = text_of(value, kAxisTextUnits);
  if (BGRDisplayAttr* a = value->Attributes()) {
    label.look = look_of(a);
    if (a->textColor & 0xFFFFFF) label.look.color = a->textColor;
    label.look.color &= 0xFFFFFF;
  }
  bgrDelete(value);
  return label;
}

// The pie: one ring per series enclosing equal areas, the slices from the
// top counter-clockwise by their share of the series' positive total.
// With one series every slice is labelled, with several only the first
// slice of each series.
void build_pie(BGRGraph* g) {
  const BGR3DLibrary& lib = bgr3dLibrary();
  if (!lib.createPieChart || !lib.session) return;
  const std::int32_t n = g->SeriesCount();
  const double r = g->PieRadius();
  const double D = 2 * r * g->depth;
  const double sd = g->SeriesDepth(whole(D));
  const std::int32_t step = g->ScaleByGap(sd);
  std::int32_t z = whole(D - 0.5 - sd * g->gap) - whole(sd + 0.5) - 1;
  g->chart3d = lib.createPieChart(lib.session, n);
  if (!g->chart3d) return;
  constexpr double kQuarter = 1.570796, kTurn = 6.283184;
  for (std::int32_t s = n; s >= 1; --s) {
    BGRSeries* series = g->Series(s);
    if (!series) continue;
    const std::int32_t k = series->ItemCount();
    const double rs = std::sqrt(static_cast<double>(s) / n * r * r);
    double total = 0;
    for (std::int32_t i = 1; i <= k; ++i) {
      const double v = bgrItemSumValue(g, s, i);
      if (v > 0) total += v;
    }
    if (total <= 0) continue;
    g->AnchorSetSeries(s);
    lib.createPieChartSeries(g->chart3d, s, k, static_cast<float>(whole(rs + 0.5)), static_cast<float>(z),
                             static_cast<float>(step));
    const std::uint32_t seriesColor = series->style ? series->GetColor(BGR_COLOR) : 0;
    double a0 = kQuarter, F = 0;
    bool labelled = false;
    for (std::int32_t i = 1; i <= k; ++i) {
      BGRDataItem* item = series->Item(i);
      if (!item || item->isNull || !(bgrItemSumValue(g, s, i) > 0)) continue;
      // An unreadable value counts with its number in the total but adds
      // nothing to the share.
      const double share = item->y && item->y->Kind() == BGR_NUMBER ? bgrItemSumValue(g, s, i) : 0.0;
      F += share / total;
      const double a1 = F * kTurn + kQuarter;
      const double middle = (a0 + a1) / 2, e = item->explode * 0.01;
      const std::int32_t dx = whole(std::cos(middle) * e * rs), dy = whole(std::sin(middle) * e * rs);
      std::uint32_t color = item->style ? item->GetColor(BGR_COLOR) : 0;
      if (color == seriesColor) color = bgrCycleColor(i);
      g->AnchorSetItem(s, i);
      SliceLabel label;
      if (n == 1 || !labelled) label = slice_label(g);
      labelled = true;
      lib.createPieSlice(g->chart3d, s, i, static_cast<float>(a0), static_cast<float>(a1), dx, dy, color,
                         alpha_of(bgrItemTransparency(g, s, i)), label.look.font ? label.text.c_str() : nullptr,
                         label.look.font, label.look.color, label.look.background);
      a0 = a1;
    }
    z -= step;
  }
}

// A builder: the chart made when the graph has none, then shown.
void build(BGRGraph* g, void (*make)(BGRGraph*)) {
  BGR3DLoadLibrary();
  if (!g->chart3d) make(g);
  BGR3DShowChart(g);
}

}  // namespace

void BGR3DBuildArea(BGRGraph* g) { build(g, build_cartesian); }
void BGR3DBuildBar(BGRGraph* g) { build(g, build_cartesian); }
void BGR3DBuildColumn(BGRGraph* g) { build(g, build_cartesian); }
void BGR3DBuildLine(BGRGraph* g) { build(g, build_cartesian); }
void BGR3DBuildPie(BGRGraph* g) { build(g, build_pie); }

void BGR3DBuild(BGRGraph* g) {
  switch (g->baseKind) {
    case BGR_KIND_AREA: BGR3DBuildArea(g); break;
    case BGR_KIND_BAR: BGR3DBuildBar(g); break;
    case BGR_KIND_COLUMN: BGR3DBuildColumn(g); break;
    case BGR_KIND_LINE: BGR3DBuildLine(g); break;
    case BGR_KIND_PIE: BGR3DBuildPie(g); break;
    default: break;
  }
}
