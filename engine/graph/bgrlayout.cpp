// The layout of a graph's picture: the areas of the title, the legend, the
// axis titles and values and the data area, the fonts that shrink to fit,
// the centre and size of the chart, and the bar geometry the chart
// drawings share.
#include <algorithm>
#include <cmath>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

namespace {

// Counted in char16_t units, not bytes: MeasurePart's buffer takes 8194 bytes of stack.
constexpr std::int32_t kTextUnits = 4097;

// The label gap of an axis: half as much again as its major tic.
std::int32_t label_gap(const BGRAxis* a) { return a->majorTicLength * 3 / 2; }

// One step of a font height toward zero.
void step_toward_zero(BGRDisplayAttr* a) { a->font.lfHeight += a->font.lfHeight > 0 ? -1 : 1; }

}  // namespace

// Areas that the next layout does not set, such as 1 without a legend or 5 and 8 in a flat graph,
// go back to their defaults instead of keeping old positions.
void BGRLayout::Clear() { *this = BGRLayout{}; }

void BGRLayout::Set(std::int32_t a, std::int32_t ax, std::int32_t ay, std::int32_t aw, std::int32_t ah) {
  if (a < 0 || a >= kAreas) return;
  x[a] = ax;
  y[a] = ay;
  w[a] = aw;
  h[a] = ah;
}

// Formats the text of part 1 to 9 for the current anchor. A missing anchor, a bad part number or
// no value gives -1, while a failed Format gives 0 with empty text. The buffer needs room for at
// least one unit, as it is cleared before any check.
std::int32_t BGRGraph::PartText(std::int32_t part, BGRDisplayAttr* attr, char16_t* text, std::int32_t size) {
  text[0] = 0;
  if (!anchor || part < 1 || part > 9) return -1;
  BGRValue* value = nullptr;
  if (bgrValueFromItem(this, attr, anchor, 1, computeColumns[part - 1], &value) != 0 || !value) return -1;
  std::int32_t length = 0;
  const std::int32_t r = value->Format(text, size, &length);
  // The value belongs to this method and is freed before the result is looked at, so both outcomes
  // release it.
  bgrDelete(value);
  if (r != 0) text[0] = 0;
  return 0;
}

// Returns 0 when measured, 1 for an empty text with zero size, and -1 on failure. Callers differ
// on 1: the title still reserves space, the legend and pie labels accept it, and an axis title
// takes no room.
std::int32_t BGRGraph::MeasurePart(std::int32_t part, BGRDisplayAttr* attr, kvp::HDC attrDc, kvp::HDC drawDc,
                                   bool rotated, std::int32_t* w, std::int32_t* h) {
  *w = *h = 0;
  char16_t text[kTextUnits];
  if (PartText(part, attr, text, kTextUnits) != 0) return -1;
  if (!text[0]) return 1;
  if (rotated)
    attr->MeasureRotated(attrDc, drawDc, text, w, h);
  else
    attr->MeasureText(attrDc, drawDc, text, w, h);
  return 0;
}

// A pie lists its categories, other graphs their series; a single series gets no legend.
bool BGRGraph::HasLegend() const {
  if (!legend || legend->position == 0) return false;
  return baseKind == BGR_KIND_PIE ? categories->Count() > 0 : SeriesCount() >= 2;
}

// Takes the largest width and the largest height separately: entries of 30x10 and 20x14 give
// 30x14. The anchor is moved to each entry before its text is measured.
std::int32_t BGRGraph::MeasureLegend(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t* width, std::int32_t* height) {
  *width = *height = 0;
  const bool pie = baseKind == BGR_KIND_PIE;
  const std::int32_t n = pie ? categories->Count() : SeriesCount();
  for (std::int32_t i = 1; i <= n; ++i) {
    if (pie)
      AnchorSetCategory(i);
    else
      AnchorSetSeries(i);
    std::int32_t w = 0, h = 0;
    if (MeasurePart(8, legend->attr, attrDc, drawDc, false, &w, &h) < 0) return -1;
    *width = std::max(*width, w);
    *height = std::max(*height, h);
  }
  return 0;
}

std::int32_t BGRGraph::MeasurePieLabels(kvp::HDC attrDc, kvp::HDC drawDc, std::int32_t* width,
                                        std::int32_t* height) {
  *width = *height = 0;
  const std::int32_t s = SeriesCount();
  // With two or more series a pie has one label per series, with a single series one per item.
  const std::int32_t n = s >= 2 ? s : s == 1 ? Series(1)->ItemCount() : 0;
  for (std::int32_t i = 1; i <= n; ++i) {
    if (s >= 2)
      AnchorSetSeries(i);
    else
      AnchorSetItem(1, i);
    std::int32_t w = 0, h = 0;
    if (MeasurePart(9, pieAttr, attrDc, drawDc, false, &w, &h) < 0) return -1;
    *width = std::max(*width, w);
    *height = std::max(*height, h);
  }
  return 0;
}

// Areas: 0 title, 1 legend, 2 chart, 3 and 4 titles of the horizontal and vertical axes, 5 series
// axis title, 6 and 7 values of the horizontal and vertical axes, 8 series axis values, 9 data.
// Each step works in the room left by the one before, so the order matters. Returns 0, -1 on
// failure, or 1001 when too little room is left. Shrunk font heights are written into the
// attributes and outlast the call.
std::int32_t BGRGraph::ComputeLayout(kvp::HDC attrDc, kvp::HDC drawDc) {
  layout.Clear();
  const std::int32_t W = width, H = height, mx = marginX, my = marginY, sx = mx / 3, sy = my / 3;
  const std::int32_t A = W - 2 * mx;
  if (!legend || legend->position < 0 || legend->position > 4) return -1;

  // The title: an empty one still takes most of the top margin.
  BGRDisplayAttr* ta = title->Attributes();
  std::int32_t tw = 0, th = 0;
  const std::int32_t titleResult = MeasurePart(1, ta, attrDc, drawDc, false, &tw, &th);
  if (titleResult < 0) return -1;
  if (titleResult == 1) {
    // With my = 50 this gives 40, which together with the 10 above the title fills the margin.
    th = 4 * my / 5;
  } else if (ta->autosize && tw > A) {
    for (;;) {
      // Heights may be negative, so the loop stops within 4 of zero on either side, even if the
      // text is still too wide.
      if (ta->font.lfHeight >= -4 && ta->font.lfHeight <= 4) break;
      MeasurePart(1, ta, attrDc, drawDc, false, &tw, &th);
      if (tw <= A) break;
      step_toward_zero(ta);
    }
  }
  layout.Set(0, (W - A) / 2, my / 5, A, th);
  const std::int32_t T = sy + my / 5 + th;

  // The legend.
  std::int32_t px = sx, py = sy + T, pw = W - 2 * sx, ph = H - 2 * sy - (sy + T);
  if (HasLegend()) {
    std::int32_t lw = 0, lh = 0;
    if (MeasureLegend(attrDc, drawDc, &lw, &lh) != 0) return -1;
    lw += W / 35 + 4 * sx;
    lh += lh / 10;
    const std::int32_t entries = baseKind == BGR_KIND_PIE ? categories->Count() : SeriesCount();
    const std::int32_t side = std::min(lw, W / 2);
    // An entry height is used only between 4 * sy and half the picture. With sy = 10 and H = 300,
    // 60 stays 60, while 30 and 200 both become 40.
    const std::int32_t band = lh > 4 * sy && lh < H / 2 ? lh : 4 * sy;
    // 1 is left, 2 right, 3 above and 4 below the chart. Each case also cuts the chart's rectangle
    // so that it does not run under the legend.
    switch (legend->position) {
      case 1: {
        const std::int32_t h = entries * lh + 5 * sy;
        layout.Set(1, sx, (H - h) / 2, side, h);
        px = 2 * sx + side;
        pw = W - sx - px;
        break;
      }
      case 2: {
        const std::int32_t h = entries * lh + 5 * sy;
        const std::int32_t x1 = W - 2 * sx - side;
        layout.Set(1, x1, (H - h) / 2, side, h);
        pw = x1 - 2 * sx;
        break;
      }
      case 3:
        layout.Set(1, 2 * sx, sy + T, W - 4 * sx, band);
        py = T + band + 4 * sy;
        ph = H - sy - py;
        break;
      case 4: {
        const std::int32_t y1 = H - my - band;
        layout.Set(1, 2 * sx, y1, W - 4 * sx, band);
        ph = y1 - 2 * sy - T;
        break;
      }
    }
  }
  layout.Set(2, px, py, pw, ph);
  if (threeDObjects) {
    // ObjectDepth reads the size of area 9, so the whole chart area stands in for it until the
    // real data area is set further down.
    layout.Set(9, px, py, pw, ph);
    double d = 0;
    ObjectDepth(&d);
    const auto di = static_cast<std::int32_t>(d);
    // The depth is taken off the top and the right; the bottom edge stays. With a depth of 6, a
    // chart at (10, 40) of 200x100 becomes (10, 46) of 194x94.
    py += di;
    pw -= di;
    ph -= di;
    layout.Set(2, px, py, pw, ph);
  }
  if (pw < 1 || ph < 1) return 1001;

  // The bands of the axes' values and titles.
  BGRAxis* hAxis = axes[baseKind == BGR_KIND_BAR ? BGR_AXIS_VALUE : BGR_AXIS_CATEGORY];
  BGRAxis* vAxis = axes[baseKind == BGR_KIND_BAR ? BGR_AXIS_CATEGORY : BGR_AXIS_VALUE];
  BGRAxis* sAxis = axes[BGR_AXIS_SERIES];
  const auto values = [&](BGRAxis* a, std::int32_t* w, std::int32_t* h) {
    *w = *h = 0;
    a->MeasureLabels(attrDc, drawDc, w, h);
  };
  const auto title = [&](BGRAxis* a, std::int32_t* w, std::int32_t* h) {
    // Any result but 0, an empty text included, counts as no title and takes no room.
    if (!a->label || MeasurePart(2 + a->kind, a->label->Attributes(), attrDc, drawDc, true, w, h) != 0) *w = *h = 0;
  };
  std::int32_t vw = 0, vh = 0;
  values(hAxis, &vw, &vh);
  const std::int32_t HB = std::min(vh, H / 3) + label_gap(hAxis);
  values(vAxis, &vw, &vh);
  const std::int32_t VW = std::min(vw, W / 3) + label_gap(vAxis);
  std::int32_t SW = 0;
  if (threeD) {
    values(sAxis, &vw, &vh);
    SW = std::min(vw, W / 3) + label_gap(sAxis);
  }
  title(hAxis, &vw, &vh);
  const std::int32_t HT = std::min(vh, H / 3);
  title(vAxis, &vw, &vh);
  const std::int32_t VT = std::min(vw, W / 4);
  std::int32_t ST = 0;
  if (threeD) {
    title(sAxis, &vw, &vh);
    ST = std::min(vw, W / 5);
  }
  const std::int32_t L = mx / 5 + VT + VW;
  // The series axis's gap counts in a flat graph too, where it is the space kept to the right of
  // the data.
  const std::int32_t R = std::max(label_gap(sAxis) + ST, SW);
  std::int32_t X = pw - R - L;
  if (baseKind == BGR_KIND_AREA || baseKind == BGR_KIND_BAR || baseKind == BGR_KIND_LINE ||
      baseKind == BGR_KIND_SCATTER || (threeD && baseKind == BGR_KIND_COLUMN))
    X -= mx / 3;
  // From the bottom up come the title, the values and the data. With ph = 200, HT = 20 and HB = 30
  // the data is 150 high, the values start at 150 and the title at 180.
  layout.Set(3, px + L, py + (ph - HT), X, HT);
  const std::int32_t V = ph - HT;

  // Autosized axis titles shrink to their room.
  if (hAxis->label) {
    BGRDisplayAttr* a = hAxis->label->Attributes();
    std::int32_t w = 0, h = 0;
    title(hAxis, &w, &h);
    // Only an unrotated title is shrunk here. Area 3 is already set, so a smaller font gives no
    // height back to the data.
    if (a->autosize && a->font.lfEscapement == 0 && w > X) {
      for (;;) {
        if (a->font.lfHeight >= -4 && a->font.lfHeight <= 4) break;
        title(hAxis, &w, &h);
        if (w <= X) break;
        step_toward_zero(a);
      }
    }
  }
  layout.Set(4, px, py, VT, V - HB);
  if (vAxis->label) {
    BGRDisplayAttr* a = vAxis->label->Attributes();
    // Escapement is in tenths of a degree, so these are the two vertical directions, and the
    // text's length is its measured height.
    if (a->autosize && (a->font.lfEscapement == 900 || a->font.lfEscapement == 2700)) {
      while (a->font.lfHeight > 4) {
        std::int32_t w = 0, h = 0;
        title(vAxis, &w, &h);
        if (h <= V - HB) break;
        --a->font.lfHeight;
      }
    }
  }
  layout.Set(6, px + L, py + V - HB, X, HB);
  layout.Set(7, px + mx / 5 + VT, py, VW, V - HB);
  if (threeD) {
    layout.Set(8, px + L + X, py, SW, V - HB);
    const std::int32_t gs = label_gap(sAxis);
    // For kinds whose X gave up mx / 3, both cases start the title one gap right of area 8's left
    // edge. With gs = 6, ST = 20 and SW = 40, R is 40 and S2 is 34, which is 6 in from the edge.
    const std::int32_t S2 = gs + ST <= SW ? SW - gs : ST;
    layout.Set(5, px + pw - mx / 3 - S2, py, ST, V - HB);
  }
  layout.Set(9, px + L, py, X, V - HB);
  if (X < 1 || V - HB < 1) return 1001;

  if (baseKind != BGR_KIND_PIE) {
    centreX = layout.x[9] + layout.w[9] / 2;
    centreY = layout.y[9] + layout.h[9] / 2;
    plotSize = std::min(layout.w[9], layout.h[9]);
    return 0;
  }

  // A pie leaves room for its labels around it.
  std::int32_t PW = 0, PH = 0;
  if (MeasurePieLabels(attrDc, drawDc, &PW, &PH) != 0) return -1;
  if (pieAttr->autosize && PW > pw / 4) {
    for (;;) {
      if (pieAttr->font.lfHeight < 5) break;
      if (MeasurePieLabels(attrDc, drawDc, &PW, &PH) != 0) return -1;
      if (PW <= pw / 4) break;
      step_toward_zero(pieAttr);
    }
  }
  // Labels can stand on both sides, so their size counts twice. With pw = 300, ph = 200, PW = 60
  // and PH = 15 the room is 180 by 170 and the pie gets 170.
  const std::int32_t d1 = pw - 2 * PW, d2 = ph - 2 * PH;
  if (d2 < 10 || d1 < 10) return 1001;
  plotSize = std::min(d1, d2);
  centreX = px + pw / 2;
  centreY = py + ph / 2;
  return 0;
}

// Moves the bands to the other side of the data when the view calls for it; sizes do not change.
// It shifts the positions it finds, so it needs a fresh ComputeLayout each time: a second run
// would shift them again.
std::int32_t BGRGraph::AdjustLayout3D() {
  if (!threeD || baseKind == BGR_KIND_PIE) return 0;
  BGRLayout& l = layout;
  if (!ViewFromBelow() && elevation < 0) {
    // The old top of the data area is read before it is overwritten. With y[9] = 40, h[3] = 20 and
    // h[6] = 30 the title goes to 40, the values to 60 and the data to 90.
    l.y[3] = l.y[9];
    l.y[6] = l.y[3] + l.h[3];
    l.y[9] = l.y[6] + l.h[6];
    for (std::int32_t a : {4, 5, 7, 8}) l.y[a] = l.y[9];
  }
  if (!ViewFromRight() && rotation > 0) {
    const std::int32_t g = label_gap(axes[BGR_AXIS_SERIES]);
    // Both cases end the series title one gap before the data. With x[4] = 10, g = 6, w[5] = 20
    // and w[8] = 40, area 8 starts at 16, the title at 30 and the data at 56. x[4] is the starting
    // edge and must be read before it is reassigned below.
    if (l.w[5] + g <= l.w[8]) {
      l.x[8] = l.x[4] + g;
      l.x[5] = l.x[8] + l.w[8] - g - l.w[5];
    } else {
      l.x[5] = l.x[4];
      l.x[8] = l.x[5] + l.w[5] + g - l.w[8];
    }
    l.x[6] = l.x[8] + l.w[8];
    l.x[3] = l.x[9] = l.x[6];
    l.x[7] = l.x[6] + l.w[6];
    l.x[4] = l.x[7] + l.w[7];
  }
  centreX = l.x[9] + l.w[9] / 2;
  centreY = l.y[9] + l.h[9] / 2;
  return 0;
}

// Projects the same point at the front and at the back of the depth, and returns 1 when the back
// comes out higher in the picture. The answer depends on the canvas's current view.
std::int32_t BGRGraph::ViewFromBelow() const {
  BGRPoint3 near{width / 2, marginY, 0}, far{width / 2, marginY, DepthPixels() - 2};
  canvas->view.Project(&near);
  canvas->view.Project(&far);
  return near.y > far.y ? 1 : 0;
}

// The same probe sideways: 1 when the back comes out further right than the front.
std::int32_t BGRGraph::ViewFromRight() const {
  BGRPoint3 near{width - marginX, height / 2, 0}, far{width - marginX, height / 2, DepthPixels() - 2};
  canvas->view.Project(&near);
  canvas->view.Project(&far);
  return near.x < far.x ? 1 : 0;
}

// Counts only the unbroken run from the first series: overlay, overlay, plain, overlay gives 2.
std::int32_t BGRGraph::LeadingOverlays() const {
  std::int32_t n = 0;
  while (n < SeriesCount() && Series(n + 1)->overlay) ++n;
  return n;
}

// Solves for the bar width at which all bars and the c + 1 gaps fill l, with gaps measured in bar
// widths. With c = 4, s = 2, gap 0.5, no overlap and l = 210 the divisor is 10.5 and a bar is 20
// wide. No categories gives -1.
double BGRGraph::BarWidth(double l) const {
  const double c = bgrCategoryPositions(this);
  if (c == 0) return -1.0;
  std::int32_t si = SeriesCount() - LeadingOverlays();
  const double s = si == 0 ? 1 : si;
  const double g = gap, o = overlap;
  // Here the series of a category share one bar's width, so their number drops out.
  if (threeD || stacked) return l / ((c + 1) * g + c);
  if (threeDObjects) return l / ((c + 1) * g + s * c);
  return l / ((s - (s - 1) * o) * c + (c + 1) * g);
}

double BGRGraph::ClusterWidth(double l) const {
  // The bar is rounded down first, so the cluster is built from whole pixels: two bars of 20 with
  // overlap 0.25 give 15 + 20 = 35.
  const double b = std::floor(BarWidth(l));
  std::int32_t si = SeriesCount() - LeadingOverlays();
  const double s = si == 0 ? 1 : si;
  if (threeD || stacked) return b;
  if (threeDObjects) return s * b;
  return std::ceil((1 - overlap) * (s - 1) * b) + b;
}

// Spreads what the rounded clusters leave over c + 1 gaps: 210 less four clusters of 40 leaves 50,
// or 10 each. A tiny or negative rest becomes 0.
double BGRGraph::CategoryGap(double l) const {
  const double c = bgrCategoryPositions(this);
  const double r = (l - c * ClusterWidth(l)) / (c + 1);
  return r <= 0.1 ? 0.0 : r;
}

// The same sum along the depth: two series with gap 0.5 divide l by 3.5, so 70 gives 20.
double BGRGraph::SeriesDepth(double l) const {
  const double s = SeriesCount();
  if (s == 0) return -1.0;
  return l / ((s + 1) * gap + s);
}

void BGRGraph::ObjectDepth(double* out) const {
  *out = 0;
  if (!threeDObjects || (baseKind != BGR_KIND_COLUMN && baseKind != BGR_KIND_BAR)) return;
  // Needs area 9 to be set already. A bar 20 wide gives the root of 200, cut to 14, and half of
  // that is a depth of 7.
  const auto b = static_cast<std::int32_t>(BarWidth(baseKind == BGR_KIND_COLUMN ? layout.w[9] : layout.h[9]));
  *out = static_cast<std::int32_t>(std::sqrt(b * b * 0.5)) / 2;
}

// Creates the legend's parts inside area 1, so the layout must be computed first. Returns 1
// without a legend, 2 for a pie without categories, 3 for fewer than two series, and -1 when an
// entry's text cannot be made. The early exits also keep count, a divisor below, above zero.
std::int32_t BGRGraph::LayoutLegend() {
  if (!legend || legend->position == 0) return 1;
  const bool pie = baseKind == BGR_KIND_PIE;
  if (pie && categories->Count() == 0) return 2;
  if (!pie && SeriesCount() < 2) return 3;
  legend->DropStyles();
  const BGRLayout& l = layout;
  const std::int32_t ax = l.x[1], ay = l.y[1], aw = l.w[1], ah = l.h[1];
  const std::int32_t g = marginX / 3;
  const auto vm = static_cast<std::int32_t>(ah * 0.08 + 0.5);
  const bool lineGraph = baseKind == BGR_KIND_SCATTER || type == 11;
  std::int32_t sw = width / 25, sh = height / 25;
  if (lineGraph) {
    sw = sw * 7 / 8;
    sh = sh * 7 / 8;
  }
  const std::int32_t count = pie ? categories->Count() : SeriesCount();
  const bool stacked = legend->position == 1 || legend->position == 2;
  std::int32_t ew, eh;
  if (stacked) {
    // With ah = 100, vm is 8, and three entries get (100 - 12) / 3 = 29 each; the swatch is then
    // held to 25, so neighbours do not touch.
    eh = (ah - 3 * (vm / 2)) / count;
    ew = aw;
    sh = std::min(sh, eh * 7 / 8);
  } else {
    ew = (aw - 3 * g) / count;
    eh = ah - 3 * vm;
    // A swatch wider than a quarter of its entry would crowd the text: at ew = 60 one of 20
    // shrinks to 5.
    if (ew / 4 < sw) sw = ew / 12;
  }

  // The box under the entries, painted first.
  BGRDisplayAttr* la = legend->attr;
  std::uint32_t fill = la->GetColor(BGR_BKCOLOR);
  // A transparent legend takes the graph's own background colour.
  if (fill & BGR_TRANSPARENT) fill = GetColor(BGR_BKCOLOR);
  auto* box = bgrNew<BGRSwatchPart>(Owner(), canvas, legend);
  if (box) {
    box->style = legend->MakeStyle(canvas, la->GetColor(BGR_COLOR), fill, la->GetColor(BGR_SHADECOLOR),
                                   la->style ? la->style->fill : 0);
    box->x = ax;
    box->y = ay;
    box->width = aw;
    box->height = ah;
    box->hitCodes[0] = box->hitCodes[1] = 8;
    box->colorSelector = 1;  // filled with the background, outlined in the text colour
    box->depth = 99999;
  }

  std::int32_t at = 0;  // entries placed
  // Places the text and then the mark of one entry. The position comes from the count of entries
  // placed, not from n, because overlays may come first. Only a failed text gives -1; a mark that
  // cannot be created is left out.
  const auto entry = [&](std::int32_t n, BGRSeries* s) -> std::int32_t {
    const std::int32_t x = ax + g + (stacked ? 0 : at * ew);
    const std::int32_t bottom = ay + eh + (stacked ? at * eh : 0);
    // Centres the swatch's height in the row: a row from 0 to 30 with sh = 10 gives a top of 10.
    const std::int32_t top = bottom - (eh + sh) / 2;
    ++at;
    if (pie)
      AnchorSetCategory(n);
    else
      AnchorSetSeries(n);
    BGRValue* value = nullptr;
    if (!anchor || bgrValueFromItem(this, la, anchor, 1, computeColumns[7], &value) != 0 || !value) return -1;
    auto* text = bgrNew<BGRTextPart>(Owner(), canvas, legend, value, x + sw + g, top, ew - sw - g, sh, 0);
    if (!text) {
      // The value is freed here only when no text part was created to hold it.
      bgrDelete(value);
      return -1;
    }
    // The first code names the entry itself, the second the legend as a whole, the code InvertPart
    // maps to area 1.
    text->hitCodes[0] = pie ? 3 : 1;
    text->hitCodes[1] = 8;
    text->depth = -1;
    (pie ? text->item : text->series) = n;
    const auto swatch = [&](BGRColorSet* style, std::int32_t code) {
      auto* p = bgrNew<BGRSwatchPart>(Owner(), canvas, legend);
      if (!p) return;
      p->style = style;
      p->x = x;
      p->y = top;
      p->width = sw;
      p->height = sh;
      p->hitCodes[0] = code;
      p->hitCodes[1] = 8;
      // The opposite end of the depth order from the box, which is painted first.
      p->depth = -99999;
      (pie ? p->item : p->series) = n;
    };
    if (pie) {
      // Only with a single series does a pie entry stand for one item, whose own style can then be
      // used; otherwise the colour cycles with n.
      BGRDataItem* item = SeriesCount() == 1 ? Series(1)->Item(n) : nullptr;
      if (item && item->ownsStyle)
        swatch(item->style, 3);
      else
        swatch(legend->MakeStyle(canvas, bgrCycleColor(n), bgrCycleColor(n), bgrShadeColor(bgrCycleColor(n)), 0), 3);
      return 0;
    }
    // Overlays and line graphs show their symbol if there is a bitmap for it, else a piece of
    // their line. With line type 5 and no symbol they get a plain swatch.
    const bool lineEntry = s->overlay || lineGraph;
    if (lineEntry && s->symbol != 0 && s->symbolBitmap) {
      auto* m = bgrNew<BGRMarkerPart>(Owner(), canvas, s);
      if (!m) return 0;
      const std::int32_t size = std::min(sw, sh);
      // The marker is a square centred in the swatch's box: with sw = 20 and sh = 12 it is 12 wide
      // and starts 4 in.
      m->x = x + (sw - size) / 2;
      m->y = top + (sh - size) / 2;
      m->width = m->height = size;
      m->symbol = s->symbolBitmap;
      m->style = s->style;
      m->hitCodes[0] = m->hitCodes[1] = 1;
      m->depth = -1;
      m->series = n;
    } else if (lineEntry && s->lineType != 5) {
      auto* p = bgrNew<BGRLinePart>(Owner(), canvas, s);
      if (!p) return 0;
      p->from = {x, top + sh / 2};
      p->to = {x + sw, top + sh / 2};
      p->lineType = s->lineType;
      p->style = s->lineStyle ? s->lineStyle : s->style;
      p->hitCodes[0] = 1;
      p->hitCodes[1] = 8;
      p->depth = -1;
      p->series = n;
    } else {
      swatch(s->style, 1);
    }
    return 0;
  };
  if (pie) {
    for (std::int32_t n = 1; n <= count; ++n)
      if (entry(n, nullptr) != 0) return -1;
    return 0;
  }
  // Overlay series first (not in line and scatter graphs), then the others.
  for (std::int32_t pass = 0; pass < 2; ++pass) {
    // Entries change place but keep their series number, so hits still name the right series:
    // plain 1 and overlay 2 are listed as 2, 1. In line and scatter graphs the first pass places
    // nothing.
    for (std::int32_t n = 1; n <= count; ++n) {
      BGRSeries* s = Series(n);
      const bool first = s->overlay && !lineGraph;
      if (first != (pass == 0)) continue;
      if (entry(n, s) != 0) return -1;
    }
  }
  return 0;
}
