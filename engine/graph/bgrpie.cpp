// The flat pie: rings of slices, one per series, each slice its item's
// share of the series total, pulled out from the centre by its explode.
#include <algorithm>
#include <cmath>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

namespace {

// Angles are in radians and a point lies at centre minus (cos, sin) times the radius, so 0 points
// left, a quarter turn points straight up, and growing angles run clockwise on the screen. A full
// turn is four times the quarter used here, which lets the last slice end exactly where the first
// began.
constexpr double kQuarter = 1.570796;
constexpr double kTurn = 6.283184;

}  // namespace

// Finds the radius at which the farthest pulled-out slice still ends inside half the plot size. M
// is the largest outward shift at full size, and scaling by R / (M + R) shrinks radius and shift
// together. With R 100, one series and an explode of 100, M is 100 and the result 100 * 100 / 200
// = 50: a slice of radius 50 moved by 50.
double BGRGraph::PieRadius() const {
  const double R = plotSize / 2;
  const std::int32_t n = SeriesCount();
  double M = 0.0;
  for (std::int32_t s = n; s >= 1; --s) {
    std::int32_t most = 0;
    for (std::int32_t i = 1; i <= Series(s)->ItemCount(); ++i)
      if (BGRDataItem* item = Series(s)->Item(i)) most = std::max(most, item->explode);
    // The ring's radius by equal areas, as the 3D pie has it. The flat pie's s / n is never larger
    // than this root, so the room found here is enough for both.
    const double r = std::sqrt(s * R * R / n);
    M = std::max(M, r * most * 0.01);
  }
  if (!(M >= 0)) M = 0;
  // A plot without size gets radius 1, which also avoids dividing zero by zero.
  return R <= 0 ? 1.0 : R * R / (M + R);
}

namespace {

// A slice's style: a copy of the item's; an item without a colour of its
// own shows the default colour of its number, shaded by half.
void slice_style(BGRDrawnPart* slice, BGRDataItem* item, BGRSeries* series, std::int32_t i) {
  BGRColorSet* own = slice->OwnStyle(item->style);
  // An item whose colour equals the series colour counts as having none of its own, even if that
  // value was set on the item itself.
  if (!own || !series->style || item->style->color->Value() != series->style->color->Value()) return;
  const std::uint32_t c = bgrCycleColor(i);
  own->color->SetValue(c);
  // The mask drops the bit each channel would shift into the one below and the top byte is kept:
  // 0x0000C0 gives 0x000060.
  own->shadeColor->SetValue(((c >> 1) & 0x7f7f7f) | (c & 0xff000000));
}

// The label text of an item (or of a series when item is 0) through the
// anchor, owned by the caller; none when empty or not to be had.
BGRValue* label_value(BGRGraph* g, std::int32_t s, std::int32_t i) {
  if (!g->anchor) return nullptr;
  // The anchor has to be set to this item or series before the value is read, since the label
  // column is read through it.
  if (i > 0)
    g->AnchorSetItem(s, i);
  else
    g->AnchorSetSeries(s);
  BGRValue* value = nullptr;
  if (bgrValueFromItem(g, g->pieAttr, g->anchor, 1, g->computeColumns[8], &value) != 0 || !value) return nullptr;
  char16_t text[2048];
  std::int32_t length = 0;
  if (value->Format(text, 2048, &length) != 0 || text[0] == 0) {
    bgrDelete(value);
    return nullptr;
  }
  return value;
}

// A label at L, aligned away from the centre, measured there; code is the
// clicked-object code (the painter's is 12).
void pie_label(BGRGraph* g, BGRValue* value, kvp::gdi::Point L, bool aboveOrLevel, std::int32_t s, std::int32_t i,
               std::int32_t code) {
  // Text right of the centre starts at L, other text ends there, including text straight above or
  // below the centre. With v 1 the text stands on L, with v 0 it hangs from it.
  const std::int32_t h = L.x > g->centreX ? 0 : 2, v = aboveOrLevel ? 1 : 0;
  char16_t text[2048];
  std::int32_t length = 0, w = 0, th = 0;
  if (value->Format(text, 2048, &length) == 0) g->pieAttr->MeasureText(g->canvas->attrDc, g->canvas->drawDc, text, &w, &th);
  const std::int32_t left = h == 0 ? L.x : L.x - w, top = v == 1 ? L.y - th : L.y;
  auto* part = bgrNew<BGRTextPart>(g->Owner(), g->canvas, g->Series(s), value, left, top, w, th, 0);
  if (!part) {
    // The value was handed over for the part to hold, so without a part it has to be deleted here.
    bgrDelete(value);
    return;
  }
  part->Anchor(L.x, L.y, h, v);
  part->depth = -1;
  part->hitCodes[0] = code;
  part->hitCodes[1] = 12;
  part->series = s;
  part->item = i;
}

// The cast cuts towards zero, so a rounding of 0.5 acts differently on the two sides: with cx 100,
// an offset of 50 gives 100 - 49 = 51, and one of -50 gives 150.
kvp::gdi::Point at_angle(std::int32_t cx, std::int32_t cy, double a, double r, double rounding) {
  return {cx - static_cast<std::int32_t>(std::cos(a) * r - rounding), cy - static_cast<std::int32_t>(std::sin(a) * r - rounding)};
}

// Calls slice(item, number, start angle, end angle) for every item of a
// series that makes a slice (a positive share of the total), from a
// quarter turn on; false as soon as slice answers false.
template <class Slice>
bool for_each_slice(BGRGraph* g, std::int32_t s, double total, Slice slice) {
  // The total must be above zero, which both layouts check first. Each end angle comes from the
  // running share and becomes the next start, so neighbours meet without a gap. Values 1 and 3 of
  // total 4 give 1.570796 to 3.141592, then on to 7.85398.
  BGRSeries* series = g->Series(s);
  double angle = kQuarter, cumulative = 0;
  for (std::int32_t i = 1; i <= series->ItemCount(); ++i) {
    BGRDataItem* item = series->Item(i);
    if (!item || item->isNull || !item->y) continue;
    const double value = bgrItemSumValue(g, s, i);
    // Written as a negation so that a value that is not a number is skipped too. Skipped items
    // still use up their number, which also picks the default colour.
    if (!(value > 0)) continue;
    cumulative += value / total;
    const double a0 = angle, a1 = cumulative * kTurn + kQuarter;
    angle = a1;
    if (!slice(item, i, a0, a1)) return false;
  }
  return true;
}

// A slice of radius ro pulled out along its middle by the item's explode.
template <class Part>
Part* make_slice(BGRGraph* g, BGRDataItem* item, std::int32_t s, std::int32_t i, std::int32_t ro, double a0,
                 double a1) {
  auto* slice = bgrNew<Part>(g->Owner(), g->canvas, item);
  if (!slice) return nullptr;
  const double mid = (a0 + a1) / 2, e = item->explode * 0.01;
  // The explode is a percentage of the slice's own radius: with ro 50, explode 100 and a middle
  // angle of 2.356, a centre of (200, 150) moves to (235, 115).
  slice->cx = g->centreX - static_cast<std::int32_t>(std::cos(mid) * ro * e);
  slice->cy = g->centreY - static_cast<std::int32_t>(std::sin(mid) * ro * e);
  slice->radius = ro;
  slice->startAngle = a0;
  slice->endAngle = a1;
  slice->hitCodes[0] = slice->hitCodes[1] = 2;
  slice->series = s;
  slice->item = i;
  slice_style(slice, item, g->Series(s), i);
  return slice;
}

}  // namespace

// Returns 1 without series and 0 otherwise, also when a slice could not be made and the layout
// stops early. A single series gets a label per item, several series get one label per ring.
std::int32_t BGRGraph::LayoutPie() {
  const std::int32_t n = SeriesCount();
  if (n < 1) return 1;
  const double Ra = PieRadius();
  const double R = plotSize / 2;
  for (std::int32_t s = n; s >= 1; --s) {
    BGRSeries* series = Series(s);
    const double total = bgrSeriesTotals(this, s).sum;
    // Rings have equal widths: with Ra 100 and two series the outer radii are 100 and 50. Slices
    // have no inner radius; ri only helps to find the ring's middle for the leader.
    const auto ro = static_cast<std::int32_t>(static_cast<double>(s) / n * Ra + 0.5);
    const auto ri = static_cast<std::int32_t>(static_cast<double>(s - 1) / n * Ra + 0.5);
    const std::int32_t h = (ri + ro) / 2;
    if (total > 0) {
      const bool ok = for_each_slice(this, s, total, [&](BGRDataItem* item, std::int32_t i, double a0, double a1) {
        auto* slice = make_slice<BGRPieSlicePart>(this, item, s, i, ro, a0, a1);
        if (!slice) return false;
        slice->depth = 99999;
        if (n != 1) return true;
        BGRValue* text = label_value(this, s, i);
        if (!text) return true;
        const double mid = (a0 + a1) / 2;
        // The label keeps its distance from the pie's own centre, whatever the explode, while the
        // leader's inner end follows the moved slice.
        const kvp::gdi::Point L = at_angle(centreX, centreY, mid, R * 1.1, 0.5);
        const kvp::gdi::Point P = at_angle(slice->cx, slice->cy, mid, h, 0.5);
        bgrItemLine(this, item, s, i, P, L, 0, -1);
        pie_label(this, text, L, L.y < centreY, s, i, 2);
        return true;
      });
      if (!ok) return 0;
    }
    if (n < 2) continue;
    BGRValue* text = label_value(this, s, 0);
    if (!text) continue;
    // Spreads the ring labels down the right half, clear of the top and bottom: for two series
    // they lie 60 and 120 degrees clockwise from the top.
    const double a = static_cast<double>(s) / (n + 1) * 3.141592 + kQuarter;
    const kvp::gdi::Point L = at_angle(centreX, centreY, a, R * 1.1, 0.5);
    const kvp::gdi::Point P = at_angle(centreX, centreY, a, h, 0.5);
    if (BGRLinePart* leader = bgrItemLine(this, series, s, -1, P, L, 0, -1)) leader->hitCodes[0] = leader->hitCodes[1] = 1;
    pie_label(this, text, L, L.y < centreY, s, 0, 1);
  }
  return 0;
}

// Every ring shares one front z and one thickness, and rings differ in radius only. Results and
// the choice of labels are as in LayoutPie.
std::int32_t BGRGraph::Layout3DPie() {
  const std::int32_t n = SeriesCount();
  if (n < 1) return 1;
  const double Ra = PieRadius();
  const double R = plotSize / 2;
  const double T = 2 * Ra * depth;
  const double d = SeriesDepth(static_cast<std::int32_t>(T));
  const auto dr = static_cast<std::int32_t>(d + 0.5);
  // Places the back face, zt + dr, one unit before the depth left after the gap. With T 100, d 20
  // and gap 0.5 this is 89 - 20 - 1 = 68, and the slice reaches back to 88.
  const std::int32_t zt = static_cast<std::int32_t>(T - 0.5 - d * gap) - dr - 1;
  const auto leader3d = [&](BGRElement* e, kvp::gdi::Point from, BGRPoint3 to, std::int32_t s, std::int32_t i,
                            std::int32_t code) {
    auto* l = bgrNew<BGRLeader3DPart>(Owner(), canvas, e);
    if (!l) return;
    l->from = from;
    l->to = to;
    l->hitCodes[0] = l->hitCodes[1] = code;
    l->depth = BGR_NO_DEPTH;
    l->series = s;
    l->item = i;
  };
  for (std::int32_t s = n; s >= 1; --s) {
    BGRSeries* series = Series(s);
    const double total = bgrSeriesTotals(this, s).sum;
    // Rings have equal areas, not equal widths: with Ra 100 and two series the radii are 100 and
    // 71.
    const auto ro = static_cast<std::int32_t>(std::sqrt(static_cast<double>(s) / n * Ra * Ra) + 0.5);
    const double ri = std::sqrt(static_cast<double>(s - 1) / n * Ra * Ra);
    if (total > 0) {
      const bool ok = for_each_slice(this, s, total, [&](BGRDataItem* item, std::int32_t i, double a0, double a1) {
        auto* slice = make_slice<BGRPieSlice3DPart>(this, item, s, i, ro, a0, a1);
        if (!slice) return false;
        slice->z = zt;
        slice->thickness = dr;
        slice->depth = zt;
        if (n != 1) return true;
        BGRValue* text = label_value(this, s, i);
        if (!text) return true;
        const double mid = (a0 + a1) / 2;
        // Unlike in the flat pie, the label point sits on the slice's own rim and so moves with
        // its explode. The leader ends halfway to the slice's centre at zt - 1, just in front of
        // its face.
        const kvp::gdi::Point L = at_angle(slice->cx, slice->cy, mid, ro, 0);
        leader3d(item, L,
                 {slice->cx - static_cast<std::int32_t>((std::cos(mid) * ro + 1) * 0.5),
                  slice->cy - static_cast<std::int32_t>((std::sin(mid) * ro + 1) * 0.5), zt - 1},
                 s, i, 2);
        pie_label(this, text, L, L.y <= centreY, s, i, 2);
        return true;
      });
      if (!ok) return 0;
    }
    if (n < 2) continue;
    BGRValue* text = label_value(this, s, 0);
    if (!text) continue;
    const double a = static_cast<double>(s) / (n + 1) * 3.141592 + kQuarter;
    // Ring labels use the full R, not the shrunken Ra, and the leader runs to the middle between
    // the ring's inner and outer radius.
    const kvp::gdi::Point L = at_angle(centreX, centreY, a, R, 0);
    leader3d(series, L,
             {centreX - static_cast<std::int32_t>(((ri + ro) * std::cos(a) + 1) * 0.5),
              centreY - static_cast<std::int32_t>(((ri + ro) * std::sin(a) + 1) * 0.5), zt - 1},
             s, -1, 1);
    pie_label(this, text, L, L.y < centreY, s, 0, 1);
  }
  return 0;
}
