// The axes' drawn parts. Before the chart: the walls of a 3D graph, the
// series axis's lines along the depth and its grid lines. After the chart:
// each axis's lines, labels (aligned by the font's escapement, sheared
// when slanted), tic marks, grid lines and the origin line, and in 3D the
// series axis's labels.
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/graph/bgrcanvas.h"
#include "engine/graph/bgr3d.h"
#include "engine/graph/bgrgraph.h"
#include "engine/graph/bgrparts.h"

namespace {

constexpr std::int32_t kNone = 5;  // the line style that draws nothing

// The geometry both passes share.
struct Frame {
  std::int32_t x0, x1, top, bottom;
  std::int32_t Df;      // the depth of the frame
  std::int32_t D6;      // the depth of the view
  std::int32_t xs, xo;  // the side wall's edge and the other
  std::int32_t yf, yo;  // the floor's edge and the other
  std::int32_t k;       // the shift of 3D objects' lines
};

Frame frame_of(const BGRGraph& g) {
  Frame f{};
  const BGRLayout& l = g.layout;
  f.x0 = l.x[9];
  f.x1 = l.x[9] + l.w[9];
  f.top = l.y[9];
  f.bottom = l.y[9] + l.h[9];
  f.Df = static_cast<std::int32_t>(l.w[9] * g.depth + 0.5);
  f.D6 = static_cast<std::int32_t>(l.w[6] * g.depth + 0.5);
  const bool wallRight = g.threeD && g.rotation > 0 && !g.ViewFromRight();
  const bool floorTop = g.threeD && g.elevation < 0 && !g.ViewFromBelow();
  f.xs = wallRight ? f.x1 : f.x0;
  f.xo = wallRight ? f.x0 : f.x1;
  f.yf = floorTop ? f.top : f.bottom;
  f.yo = floorTop ? f.bottom : f.top;
  double k = 0;
  g.ObjectDepth(&k);
  f.k = static_cast<std::int32_t>(k);
  return f;
}

void line(BGRAxis* a, BGRPoint3 from, BGRPoint3 to, std::int32_t style, std::int32_t depth) {
  a->MakeLinePart(from, to, depth, style, 0);
}

void wall(BGRGraph* g, BGRAxis* a, const BGRPoint3 (&corners)[4]) {
  if (a->shadeBackEdge) {
    if (auto* w = bgrNew<BGRWallPart>(g->Owner(), g->canvas, a)) {
      std::copy(corners, corners + 4, w->corners);
      w->colorSelector = 2;
      w->depth = BGR_NO_DEPTH;
    }
  }
  if (auto* o = bgrNew<BGRWallOutlinePart>(g->Owner(), g->canvas, a)) {
    std::copy(corners, corners + 4, o->corners);
    o->lineType = a->frame;
    o->depth = BGR_NO_DEPTH;
  }
}

// The escapement reduced into 0 to 3599.
std::int32_t reduced(std::int32_t r) {
  r = (r + 3600) % 3600;
  return r < 0 ? r + 3600 : r;
}

// The alignment codes of the labels of a vertical axis whose labels stand
// to its left (c 2) or right (c 0).
void vertical_alignment(std::int32_t r, std::int32_t c, std::int32_t* h, std::int32_t* v) {
  *h = c;
  if (r == 0) {
    *v = 0;
  } else if (r == 900) {
    *h = 1;
    *v = c == 2 ? 1 : 0;
  } else if (r == 2700) {
    *h = 1;
    *v = c == 0 ? 1 : 0;
  } else if (r <= 1800) {
    *v = r > 450 ? 2 : c == 2 ? 1 : 0;
  } else {
    *v = r < 3150 ? 2 : c == 0 ? 1 : 0;
  }
}

// The same for a horizontal axis with its labels above or below it.
void horizontal_alignment(std::int32_t r, bool above, std::int32_t* h, std::int32_t* v) {
  if (r == 0) {
    *h = 1;
    *v = above ? 1 : 0;
  } else if (r == 900) {
    *h = above ? 0 : 2;
    *v = 0;
  } else if (r == 2700) {
    *h = above ? 2 : 0;
    *v = 0;
  } else if (r <= 1800) {
    *h = above ? 0 : 2;
    *v = r > 450 ? 2 : above ? 1 : 0;
  } else {
    *h = above ? 2 : 0;
    *v = r < 3150 ? 2 : above ? 1 : 0;
  }
}

bool right_angle(std::int32_t r) { return r == 0 || r == 900 || r == 1800 || r == 2700; }

// The shear of a slanted label's outer edge over a band depth.
std::int32_t shear(std::int32_t r, std::int32_t band) {
  if (right_angle(r)) return 0;
  const double t = r == 450 ? 1.0 : r == 3150 ? -1.0 : std::tan(r * 3.141592 / 1800);
  if (t >= -0.0001 && t <= 0.0001) return 0;
  return static_cast<std::int32_t>(band * t);
}

// The origin pixel of an axis over (p0, p1): -1 when zero is not inside a
// numeric range.
std::int32_t origin_pixel(const BGRAxis* a, std::int32_t p0, std::int32_t p1) {
  if (a->dataType != BGR_NUMBER || a->scaleType != 0 || !(a->minVal <= 0 && 0 <= a->maxVal)) return -1;
  return a->ValueToPixel(p0, p1, 0);
}

// One axis of the second pass: along x (horizontal) or y (vertical).
class AxisDrawing {
 public:
  AxisDrawing(BGRGraph* g, BGRAxis* a, bool vertical)
      : g_(g), a_(a), vertical_(vertical), f_(frame_of(*g)) {}

  std::int32_t Run() {
    if (a_->primaryLine == kNone) return 0;
    categoryType_ = a_->kind == BGR_AXIS_CATEGORY && g_->baseKind != BGR_KIND_SCATTER;
    Side();
    Positions();
    Measure();
    Lines();
    Labels();
    Tics();
    Grid();
    OriginLine();
    return 0;
  }

 private:
  // 1 and 2: where the axis stands, its label band and the alignment.
  void Side() {
    const std::int32_t gap = a_->majorTicLength * 3 / 2;
    r_ = reduced(a_->valueAttr ? a_->valueAttr->font.lfEscapement : 0);
    if (vertical_) {
      far_ = g_->threeD && !g_->ViewFromRight() && g_->rotation > 0;
      edge_ = far_ ? f_.x1 : f_.x0;
      const std::int32_t w7 = g_->layout.w[7];
      inner_ = far_ ? f_.x1 + gap : f_.x0 - gap;
      outer_ = far_ ? inner_ + w7 : inner_ - w7;
      band_ = w7;
      side_ = far_ ? 1 : -1;
      vertical_alignment(r_, far_ ? 0 : 2, &h_, &v_);
      start_ = f_.bottom;
      dir_ = -1;
      length_ = g_->layout.h[7];
    } else {
      far_ = g_->threeD && !g_->ViewFromBelow() && g_->elevation < 0;
      edge_ = far_ ? f_.top : f_.bottom;
      const std::int32_t h6 = g_->layout.h[6];
      inner_ = far_ ? f_.top - gap : f_.bottom + gap;
      outer_ = far_ ? inner_ - h6 : inner_ + h6;
      band_ = h6;
      side_ = far_ ? -1 : 1;
      horizontal_alignment(r_, far_, &h_, &v_);
      start_ = f_.x0;
      dir_ = 1;
      length_ = g_->layout.w[6];
    }
  }

  // A point at a position along the axis and one across it.
  BGRPoint3 At(std::int32_t along, std::int32_t across, std::int32_t z = 0) const {
    return vertical_ ? BGRPoint3{across, along, z} : BGRPoint3{along, across, z};
  }
  BGRPoint3 Shifted(BGRPoint3 p) const { return {p.x + f_.k, p.y - f_.k, p.z}; }

  // 3: the primary line along the edge, repeated for 3D objects, and the
  // secondary line along the opposite edge.
  void Lines() {
    const std::int32_t lo = vertical_ ? f_.bottom : f_.x0, hi = vertical_ ? f_.top : f_.x1;
    const BGRPoint3 a = At(lo, edge_), b = At(hi, edge_);
    line(a_, a, b, a_->primaryLine, 99999);
    if (f_.k > 0) {
      line(a_, Shifted(a), Shifted(b), a_->primaryLine, 99999);
      line(a_, b, Shifted(b), a_->primaryLine, 99999);
      if (!vertical_) line(a_, a, Shifted(a), a_->primaryLine, 99999);
    }
    if (a_->secondaryLine != kNone) {
      const std::int32_t other = vertical_ ? (far_ ? f_.x0 : f_.x1) : (far_ ? f_.bottom : f_.top);
      line(a_, Shifted(At(lo, other)), Shifted(At(hi, other)), a_->secondaryLine, 99999);
    }
  }

  // 4: the spacing and the ticks' positions with their labels, in the
  // walk's order.
  void Positions() {
    const std::int32_t n = g_->categories ? g_->categories->Count() : 0;
    const bool slots = categoryType_ && (g_->baseKind == BGR_KIND_COLUMN || g_->baseKind == BGR_KIND_BAR);
    double first = start_;
    if (slots) {
      const double L = vertical_ ? g_->layout.h[9] : g_->layout.w[9];
      spacing_ = g_->CategorySlot(L);
      first = start_ + dir_ * (static_cast<std::int32_t>(spacing_ + g_->CategoryGap(L)) / 2);
    } else if (categoryType_) {
      spacing_ = n > 1 ? static_cast<double>(length_) / (n - 1) : 0;
      if (n == 1) first = start_ + dir_ * (length_ / 2);
    } else {
      // The divisions the scale chose when none are fixed.
      const std::int32_t divs = a_->majorDivs >= 1 ? a_->majorDivs : a_->divisions >= 1 ? a_->divisions : 5;
      spacing_ = static_cast<double>(length_) / divs;
      const std::int32_t end = start_ + dir_ * length_;
      if (a_->maxVal < 0)
        first = end;
      else if (a_->minVal > 0)
        first = start_;
      else
        first = a_->ValueToPosition(start_, end, 0);
    }
    const auto take = [&](double at) {
      ticks_.push_back({static_cast<std::int32_t>(at + 0.5), a_->tickLabel});
      a_->tickLabel = nullptr;
    };
    if (a_->FirstTick() != 0) return;
    double at = first;
    take(at);
    while (a_->NextTick() == 0) take(at += dir_ * spacing_);
    if (categoryType_ || a_->FirstTick() != 0) return;
    at = first;
    while (a_->PreviousTick() == 0) take(at -= dir_ * spacing_);
  }

  // The widest and tallest of the labels (those of the walk that measures
  // them for the layout), and the anchor's move by half a label.
  void Measure() {
    for (const Tick& tick : ticks_) {
      char16_t text[256];
      std::int32_t length = 0, w = 0, h = 0;
      if (!tick.label || tick.label->Format(text, 256, &length) != 0) continue;
      if (a_->valueAttr->MeasureText(g_->canvas->attrDc, g_->canvas->drawDc, text, &w, &h) != 0) continue;
      widest_ = std::max(widest_, w);
      tallest_ = std::max(tallest_, h);
    }
    if (vertical_ && r_ == 0) lift_ = tallest_ / 2;
    if (!vertical_ && r_ == 900) lift_ = widest_ / 2;
    if (!vertical_ && r_ == 2700) lift_ = -(widest_ / 2);
  }

  bool Labelled(std::size_t i) const { return a_->labelEveryN == 0 || static_cast<std::int32_t>(i) % a_->labelEveryN == 0; }

  // 5 to 7: the labels in their (sheared) rectangles.
  void Labels() {
    double s = spacing_;
    if (g_->threeD) s *= g_->canvas->view.Scale();
    const std::int32_t m = vertical_ ? tallest_ : widest_;
    const auto whole = static_cast<std::int32_t>(s + 0.5);
    const bool verticalValues = vertical_ && !categoryType_;
    std::int32_t e = right_angle(r_) == verticalValues ? whole : std::min(whole, m);
    if (a_->labelEveryN != 0) e *= a_->labelEveryN;
    std::int32_t o;
    if (r_ == 900 || r_ == 2700 || (r_ == 0 && !vertical_))
      o = -(e / 2);
    else if (!vertical_)
      o = h_ == 2 ? 0 : -e;
    else
      o = v_ == 1 ? -e : -lift_;
    const std::int32_t d = shear(r_, band_);
    // The outer edge moves along the axis: down a vertical axis's left side,
    // up its right side, left below a horizontal axis, right above it.
    const std::int32_t outerShift = vertical_ ? (far_ ? -d : d) : (far_ ? d : -d);
    for (std::size_t i = 0; i < ticks_.size(); ++i) {
      BGRValue* text = ticks_[i].label;
      ticks_[i].label = nullptr;
      if (!text) continue;
      if (!Labelled(i)) {
        bgrDelete(text);
        continue;
      }
      const std::int32_t t = ticks_[i].at;
      const BGRPoint3 p0 = At(t + o, inner_), p1 = At(t + o + e, inner_);
      const BGRPoint3 p2 = At(t + o + e + outerShift, outer_), p3 = At(t + o + outerShift, outer_);
      const kvp::gdi::Point clip[5] = {{p0.x, p0.y}, {p1.x, p1.y}, {p2.x, p2.y}, {p3.x, p3.y}, {p0.x, p0.y}};
      // The reference point: on the band's edge next to the axis, moved
      // by half a label where the alignment asks.
      const BGRPoint3 ref = At(t - lift_, inner_);
      const std::int32_t code = a_->ClickedKind();
      BGRDrawnPart* part;
      if (g_->threeD) {
        auto* p = bgrNew<BGRTextPart3D>(g_->Owner(), g_->canvas, a_, text, ref, h_, v_);
        if (!p) {
          bgrDelete(text);
          continue;
        }
        p->Clip(clip, 5);
        part = p;
      } else {
        const std::int32_t left = std::min({p0.x, p1.x, p2.x, p3.x}), top = std::min({p0.y, p1.y, p2.y, p3.y});
        const std::int32_t w = std::max({p0.x, p1.x, p2.x, p3.x}) - left,
                           h = std::max({p0.y, p1.y, p2.y, p3.y}) - top;
        auto* p = bgrNew<BGRTextPart>(g_->Owner(), g_->canvas, a_, text, left, top, w, h, 0);
        if (!p) {
          bgrDelete(text);
          continue;
        }
        p->Anchor(ref.x, ref.y, h_, v_);
        if (r_ != 0) p->Clip(clip, 5);
        part = p;
      }
      part->depth = g_->threeD ? BGR_NO_DEPTH : -1;
      part->hitCodes[0] = categoryType_ ? 3 : code;
      part->hitCodes[1] = code;
      if (categoryType_) part->item = static_cast<std::int32_t>(i) + 1;
    }
  }

  void Tic(std::int32_t t, std::int32_t lo, std::int32_t hi) {
    const BGRPoint3 from = At(t, lo), to = At(t, hi);
    a_->MakeTicPart(from, to);
  }

  // The positions of the minor divisions (value-type axes) between the
  // ticks, within the axis; n from..to at the log positions of each part.
  std::vector<std::int32_t> Minors(std::int32_t logFrom, std::int32_t logTo) const {
    std::vector<std::int32_t> out;
    if (categoryType_ || a_->minorDivs < 1) return out;
    const std::int32_t end = start_ + dir_ * length_;
    const auto inside = [&](double p) { return dir_ > 0 ? p >= start_ && p <= end : p <= start_ && p >= end; };
    const double part = spacing_ / a_->minorDivs;
    for (const Tick& tick : ticks_) {
      for (std::int32_t j = 0; j < a_->minorDivs; ++j) {
        const double from = tick.at + dir_ * j * part;
        if (j > 0 && inside(from)) out.push_back(static_cast<std::int32_t>(from + 0.5));
        if (a_->scaleType != 1) continue;
        const auto p0 = static_cast<std::int32_t>(from), p1 = static_cast<std::int32_t>(from + dir_ * part);
        for (std::int32_t n = logFrom; n <= logTo; ++n) {
          const std::int32_t p = a_->LogMinorPosition(p0, p1, n);
          if (inside(p)) out.push_back(p);
        }
      }
    }
    return out;
  }

  // 8: major tic marks (a category-type axis's at its labelled ticks only),
  // repeated at the perpendicular axis's origin, and minor tic marks.
  void Tics() {
    const BGRAxis* other = Perpendicular();
    const std::int32_t opposite = vertical_ ? (far_ ? f_.x0 : f_.x1) : (far_ ? f_.bottom : f_.top);
    const std::int32_t origin = vertical_ ? origin_pixel(other, f_.x0, f_.x1) : origin_pixel(other, f_.bottom, f_.top);
    const bool atOrigin = other->originLine != kNone && origin > 0 && origin != opposite;
    if (a_->majorTic != 0) {
      for (std::size_t i = 0; i < ticks_.size(); ++i) {
        if (categoryType_ && !Labelled(i)) continue;
        std::int32_t lo, hi;
        a_->MajorTicExtent(edge_, side_, &lo, &hi);
        Tic(ticks_[i].at, lo, hi);
        if (atOrigin) {
          a_->MajorTicExtent(origin, side_, &lo, &hi);
          Tic(ticks_[i].at, lo, hi);
        }
      }
    }
    if (a_->minorTic != 0)
      for (std::int32_t p : Minors(vertical_ ? 2 : 1, vertical_ ? 9 : 10)) {
        std::int32_t lo, hi;
        a_->MinorTicExtent(edge_, side_, &lo, &hi);
        Tic(p, lo, hi);
      }
  }

  BGRAxis* Perpendicular() const {
    return g_->axes[a_->kind == BGR_AXIS_VALUE ? BGR_AXIS_CATEGORY : BGR_AXIS_VALUE];
  }

  // 9: grid lines across the data area at the back (shifted for 3D
  // objects and joined to the axis) and along the axis's own wall.
  void GridLine(std::int32_t t, std::int32_t style) {
    const std::int32_t opposite = vertical_ ? (far_ ? f_.x0 : f_.x1) : (far_ ? f_.bottom : f_.top);
    if (!g_->threeD || g_->axes[BGR_AXIS_SERIES]->frame != kNone) {
      const BGRPoint3 a = At(t, edge_, f_.Df), b = At(t, opposite, f_.Df);
      if (f_.k > 0) {
        line(a_, Shifted(a), Shifted(b), style, 99999);
        line(a_, a, Shifted(a), style, 99999);
      } else {
        line(a_, a, b, style, 99999);
      }
    }
    if (g_->threeD && a_->frame != kNone) {
      const std::int32_t wallAt = vertical_ ? f_.xs : f_.yf;
      line(a_, At(t, wallAt, 0), At(t, wallAt, f_.Df), style, 99999);
    }
  }

  void Grid() {
    if (a_->majorGridLine != kNone)
      for (const Tick& tick : ticks_)
        if (tick.at != start_) GridLine(tick.at, a_->majorGridLine);
    if (a_->minorGridLine != kNone)
      for (std::int32_t p : Minors(2, 9)) GridLine(p, a_->minorGridLine);
  }

  // 10: the origin line of a numeric value-type axis across zero.
  void OriginLine() {
    if (categoryType_ || a_->originLine == kNone || a_->dataType != BGR_NUMBER) return;
    if (!(a_->minVal < 0 && a_->maxVal > 0)) return;
    const std::int32_t o = a_->ValueToPixel(start_, start_ + dir_ * length_, 0);
    const std::int32_t opposite = vertical_ ? (far_ ? f_.x0 : f_.x1) : (far_ ? f_.bottom : f_.top);
    Perpendicular()->MakeLinePart(At(o, edge_), At(o, opposite), -1, a_->originLine, 0);
  }

  struct Tick {
    std::int32_t at;
    BGRValue* label;
  };

  BGRGraph* g_;
  BGRAxis* a_;
  bool vertical_;
  Frame f_;
  bool categoryType_ = false;
  bool far_ = false;  // on the right, or above
  std::int32_t widest_ = 0, tallest_ = 0;
  std::int32_t r_ = 0, h_ = 0, v_ = 0, lift_ = 0;
  std::int32_t edge_ = 0, inner_ = 0, outer_ = 0, band_ = 0, side_ = 1;
  std::int32_t start_ = 0, dir_ = 1, length_ = 0;
  double spacing_ = 0;
  std::vector<Tick> ticks_;

 public:
  ~AxisDrawing() {
    for (Tick& t : ticks_) bgrDelete(t.label);
  }
};

// The series axis's labels at the depths of the series (3D).
void series_labels(BGRGraph* g) {
  BGRAxis* a = g->axes[BGR_AXIS_SERIES];
  if (!g->threeD || a->primaryLine == kNone || !g->anchor) return;
  const Frame f = frame_of(*g);
  const std::int32_t n = g->SeriesCount();
  const std::int32_t gap = a->majorTicLength * 3 / 2, w8 = g->layout.w[8];
  const bool left = g->rotation > 0 && !g->ViewFromRight();
  const std::int32_t c = left ? 2 : 0;
  const std::int32_t inner = left ? f.x0 - gap : f.x1 + gap, outer = left ? inner - w8 : inner + w8;
  std::int32_t tallest = 0;
  for (std::int32_t s = 1; s <= n; ++s) {
    std::int32_t w = 0, h = 0;
    BGRValue* label = a->LabelOf(g->Series(s)->label, s);
    char16_t text[256];
    std::int32_t length = 0;
    if (label && label->Format(text, 256, &length) == 0 &&
        a->valueAttr->MeasureText(g->canvas->attrDc, g->canvas->drawDc, text, &w, &h) == 0)
      tallest = std::max(tallest, h);
    bgrDelete(label);
  }
  const std::int32_t r = reduced(a->valueAttr ? a->valueAttr->font.lfEscapement : 0);
  std::int32_t h = 0, v = 0;
  vertical_alignment(r, c, &h, &v);
  const std::int32_t lift = r == 0 ? tallest / 2 : 0;
  const std::int32_t o = v == 1 ? -tallest : (r == 900 || r == 2700) ? -(tallest / 2) : -lift;
  const std::int32_t d = shear(r, w8);
  const std::int32_t outerShift = left ? d : -d;
  const bool overlayFirst = g->baseKind != BGR_KIND_LINE && g->baseKind != BGR_KIND_SCATTER;
  std::int32_t count = 0;
  for (int pass = overlayFirst ? 0 : 1; pass < 2; ++pass) {
    for (std::int32_t s = 1; s <= n; ++s) {
      BGRSeries* series = g->Series(s);
      if (overlayFirst && (series->overlay != 0) != (pass == 0)) continue;
      ++count;
      const auto z = static_cast<std::int32_t>(static_cast<double>(f.D6) / (n + 1) * count + 0.5);
      if (a->labelEveryN != 0 && (count - 1) % a->labelEveryN != 0) continue;
      if (a->majorTic != 0) {
        std::int32_t lo, hi;
        a->MajorTicExtent(left ? f.x0 : f.x1, left ? -1 : 1, &lo, &hi);
        a->MakeLinePart({lo, f.yf, z}, {hi, f.yf, z}, -1, 0, 0);
      }
      BGRValue* text = a->LabelOf(series->label, s);
      if (!text) continue;
      const std::int32_t y = f.yf;
      const kvp::gdi::Point clip[5] = {{inner, y + o},
                                       {inner, y + o + tallest},
                                       {outer, y + o + tallest + outerShift},
                                       {outer, y + o + outerShift},
                                       {inner, y + o}};
      auto* p = bgrNew<BGRTextPart3D>(g->Owner(), g->canvas, a, text, BGRPoint3{inner, y - lift, z}, h, v);
      if (!p) {
        bgrDelete(text);
        continue;
      }
      p->Clip(clip, 5);
      p->hitCodes[0] = 1;
      p->hitCodes[1] = a->ClickedKind();
      p->series = s;
    }
  }
}

}  // namespace

BGRPartObject* BGRAxis::MakeTicPart(const BGRPoint3& from, const BGRPoint3& to) {
  return MakeLinePart(from, to, -1, 0, 0);
}

BGRValue* BGRAxis::LabelOf(BGRValue* value, std::int32_t series) {
  if (!value || !graph->anchor) return nullptr;
  if (series > 0) graph->AnchorSetSeries(series);
  bgrDelete(tickCursor);
  tickCursor = bgrRemakeValue(value, Owner(), valueAttr);
  valueColumn = static_cast<std::int16_t>(5 + kind);
  labelColumn = graph->computeColumns[4 + kind];
  if (!tickCursor || ReadLabel() != 0) return nullptr;
  BGRValue* label = tickLabel;
  tickLabel = nullptr;
  return label;
}

std::int32_t BGRGraph::DrawAxesBeforeChart() {
  if (baseKind == BGR_KIND_PIE || BGR3DIsActive(this) || !threeD) return 0;
  const Frame f = frame_of(*this);
  BGRAxis* s = axes[BGR_AXIS_SERIES];
  BGRAxis* h = axes[baseKind == BGR_KIND_BAR ? BGR_AXIS_VALUE : BGR_AXIS_CATEGORY];
  BGRAxis* v = axes[baseKind == BGR_KIND_BAR ? BGR_AXIS_CATEGORY : BGR_AXIS_VALUE];
  if (s->primaryLine != kNone) {
    if (s->frame != kNone) wall(this, s, {{f.x0, f.top, f.Df}, {f.x1, f.top, f.Df}, {f.x1, f.bottom, f.Df}, {f.x0, f.bottom, f.Df}});
    line(s, {f.xs, f.yf, 0}, {f.xs, f.yf, f.Df}, s->primaryLine, 99999);
    if (s->secondaryLine != kNone) line(s, {f.xs, f.yo, 0}, {f.xs, f.yo, f.Df}, s->secondaryLine, 99999);
  }
  const auto floor = [&] {
    if (h->primaryLine != kNone && h->frame != kNone)
      wall(this, h, {{f.x0, f.yf, f.Df}, {f.x1, f.yf, f.Df}, {f.x1, f.yf, 0}, {f.x0, f.yf, 0}});
  };
  const auto side = [&] {
    if (v->primaryLine != kNone && v->frame != kNone)
      wall(this, v, {{f.xs, f.top, 0}, {f.xs, f.top, f.Df}, {f.xs, f.bottom, f.Df}, {f.xs, f.bottom, 0}});
  };
  if (baseKind == BGR_KIND_BAR) {
    side();
    floor();
  } else {
    floor();
    side();
  }
  const std::int32_t n = SeriesCount();
  if (s->majorGridLine != kNone && n > 0)
    for (std::int32_t i = 1; i <= n; ++i) {
      const auto z = static_cast<std::int32_t>(static_cast<double>(i) * f.D6 / (n + 1) + 0.5);
      if (z <= 0 || z > f.Df) continue;
      if (h->frame != kNone) line(s, {f.xs, f.yf, z}, {f.xo, f.yf, z}, s->majorGridLine, 99999);
      if (v->frame != kNone) line(s, {f.xs, f.yf, z}, {f.xs, f.yo, z}, s->majorGridLine, 99999);
    }
  return 0;
}

std::int32_t BGRGraph::DrawAxesAfterChart() {
  if (baseKind == BGR_KIND_PIE || BGR3DIsActive(this)) return 0;
  series_labels(this);
  const bool bar = baseKind == BGR_KIND_BAR;
  AxisDrawing horizontal(this, axes[bar ? BGR_AXIS_VALUE : BGR_AXIS_CATEGORY], false);
  AxisDrawing vertical(this, axes[bar ? BGR_AXIS_CATEGORY : BGR_AXIS_VALUE], true);
  if (bar) {
    vertical.Run();
    horizontal.Run();
  } else {
    horizontal.Run();
    vertical.Run();
  }
  return 0;
}
