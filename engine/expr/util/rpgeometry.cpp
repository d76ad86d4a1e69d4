// Object geometry, hit testing of a band's objects, repainting.
#include "engine/expr/util/rpgeometry.h"

#include <algorithm>
#include <cstdlib>

#include "base/seams/seams.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

// A missing attribute counts as 0. An expression or a pending evaluation goes through
// rpEvalLongAttr; otherwise the stored value is converted straight to pixels.
std::int32_t px(RPInstance* r, RPAttrValue* a) {
  if (!a) return 0;
  return a->expr || a->needsEval ? rpEvalLongAttr(r, a) : rpLongAttrToPixels(r, a);
}

// An object without a visible attribute is shown; otherwise any nonzero value shows it.
bool visible(RPInstance* r, RPObjectDef* d) { return !d->visible || px(r, d->visible) != 0; }

// Lines are hit within this many pixels of their course.
constexpr std::int32_t kLineSlack = 9;

// The top of the evaluation row for an object of the detail band (objects
// of other bands are placed in their band alone).
std::int32_t row_base(RPInstance* r, const RPObjectDef* d) {
  // An evaluation row without a slot gives 0, the same base as for objects outside the detail
  // band.
  const RPRowSlot* s = d->band == r->detail ? rpRowSlotAt(r, r->evaluationRow) : nullptr;
  return s ? s->top : 0;
}

// A line's two end points in client coordinates for the evaluation row.
void line_points(RPInstance* r, RPObjectDef* d, std::int16_t pane, std::int32_t* x1, std::int32_t* y1,
                 std::int32_t* x2, std::int32_t* y2) {
  // The end points keep their direction and are not sorted: line_hit needs the slope, and callers
  // that want a rectangle sort them with min and max. Both y values get the same row base.
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t base = row_base(r, d);
  *x1 = rpToClientX(r, px(r, g.x), pane);
  *x2 = rpToClientX(r, px(r, g.x2), pane);
  *y1 = rpToClientY(r, base + px(r, g.y), d->band);
  *y2 = rpToClientY(r, base + px(r, g.y2), d->band);
}

// Works in two steps: the point must lie in the widened bounding box, then within kLineSlack of
// the line, measured across or down. For (10,20)-(110,20) the box becomes 15 to 25 in y, and the
// point (50,24) hits, being 4 pixels off.
bool line_hit(RPInstance* r, RPObjectDef* d, std::int16_t pane, Point p, Rect* out) {
  std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  line_points(r, d, pane, &x1, &y1, &x2, &y2);
  Rect rc{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  auto widen = [](std::int32_t& lo, std::int32_t& hi) {
    // A flat extent would give an empty box. 20..20 first becomes 19..21, and then 15..25 because
    // it is still narrower than 8.
    if (hi == lo) {
      --lo;
      ++hi;
    }
    if (hi - lo < 8) {
      lo = std::max(0, lo - 4);
      hi += 4;
    }
  };
  widen(rc.left, rc.right);
  widen(rc.top, rc.bottom);
  if (!rpPtInRect(rc, p.x, p.y)) return false;
  // A zero difference becomes 1 for the divisions below, while the products still use the true
  // difference. So a vertical line gives lineX = x1 at any height.
  const std::int32_t dx = x2 - x1 ? x2 - x1 : 1, dy = y2 - y1 ? y2 - y1 : 1;
  // The 64-bit product comes before the division, which keeps precision and avoids overflow. For
  // (0,0)-(100,50) and the point (60,36), lineX is 72, 12 pixels off and too far, but lineY is 30,
  // 6 pixels off, so the point hits. One axis within the slack is enough.
  const std::int64_t lineX = x1 + static_cast<std::int64_t>(p.y - y1) * (x2 - x1) / dy;
  const std::int64_t lineY = y1 + static_cast<std::int64_t>(p.x - x1) * (y2 - y1) / dx;
  const bool hit = (x1 == x2 ? std::llabs(p.x - x1) < kLineSlack : std::llabs(lineX - p.x) < kLineSlack) ||
                   (y1 == y2 ? std::llabs(p.y - y1) < kLineSlack : std::llabs(lineY - p.y) < kLineSlack);
  // The caller gets the widened box, not the exact extent of the line.
  if (hit && out) *out = rc;
  return hit;
}

// Writes out on success alone, so a failed test leaves the caller's rectangle as it was.
bool test(RPInstance* r, RPObjectDef* d, Point p, Rect* out) {
  if (!visible(r, d)) return false;
  const std::int16_t pane = r->view.pane;
  if (d->kind == RP_GOB_LINE) return line_hit(r, d, pane, p, out);
  Rect rc{};
  if (!rpObjectClientRect(r, d, pane, &rc)) return false;
  // Such an object is hit wherever the point lies; the visibility test and a valid rectangle are
  // all it needs.
  if (d->flags & RP_GOB_SIZETODISPLAY) {
    if (out) *out = rc;
    return true;
  }
  // The sizing border lies outside the object, so the hit area grows by the frame on each side,
  // and the rectangle handed out includes it.
  if (d->flags & RP_GOB_RESIZEABLE) {
    const std::int32_t fx = kvp::gdi::get_system_metrics(kvp::SM_CXFRAME);
    const std::int32_t fy = kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
    rc = Rect{rc.left - fx, rc.top - fy, rc.right + fx, rc.bottom + fy};
  }
  if (!rpPtInRect(rc, p.x, p.y)) return false;
  if (out) *out = rc;
  return true;
}

}  // namespace

// Positions depend on r->evaluationRow, so a caller must set the row it means first. On false the
// rectangle is untouched.
bool rpObjectClientRect(RPInstance* r, RPObjectDef* d, std::int16_t pane, Rect* rect) {
  if (!r || !d || !rect) return false;
  const RPGobGeometry g = rpGobGeometry(d);
  // Both position attributes are required; a missing width or height counts as 0 and gives an
  // empty extent.
  if (!g.x || !g.y) return false;
  const std::int32_t row = r->evaluationRow;
  const std::int32_t base = row_base(r, d);
  if (d->kind == RP_GOB_LINE) {
    std::int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    line_points(r, d, pane, &x1, &y1, &x2, &y2);
    *rect = Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return true;
  }
  // Sliding replaces the object's own position before the conversion to client coordinates. The y
  // here is relative to the row, so the row's top is added afterwards: a top of 60 and a y of 5
  // convert 65.
  const std::int32_t x = (d->flags & RP_GOB_SLIDELEFT) ? rpSlideObjectX(r, d, g.x, row) : px(r, g.x);
  const std::int32_t y = (d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE))
                             ? rpSlideObjectY(r, d, g.y, row)
                             : px(r, g.y);
  const std::int32_t left = rpToClientX(r, x, pane);
  const std::int32_t top = rpToClientY(r, base + y, d->band);
  *rect = Rect{left, top, left + px(r, g.width), top + px(r, g.height)};
  return true;
}

// Takes the first hit in list order, using the evaluation row for detail objects. Crosstabs are
// passed over in both passes.
RPObjectDef* rpFindObjectInBand(RPInstance* r, RPObjectDef* first, Point p, Rect* rect) {
  if (!r) return nullptr;
  for (RPObjectDef* d = first; d; d = d->next) {
    if (d->kind == RP_GOB_CROSSTAB || d->kind == RP_GOB_GROUPBOX) continue;
    if (test(r, d, p, rect)) return d;
  }
  // Group boxes come last, so that an object inside a box is found before the box around it.
  for (RPObjectDef* d = first; d; d = d->next)
    if (d->kind == RP_GOB_GROUPBOX && test(r, d, p, rect)) return d;
  return nullptr;
}

// Gives 0 for the detail band, the group's level for its header or trailer band, and -1 for any
// other band or none.
std::int32_t rpBandGroupLevel(RPInstance* r, const RPObjectDef* d) {
  if (!r || !d || !d->band) return -1;
  if (d->band == r->detail) return 0;
  for (const RPGroupDef* g = r->groups; g; g = g->next)
    if (d->band == g->headerBand || d->band == g->trailerBand) return g->level;
  return -1;
}

bool rpIsHeaderBand(const RPInstance* r, const RPBandDef* band) {
  for (const RPBandDef* b = r ? r->header : nullptr; b && band; b = b->next)
    if (b == band) return true;
  return false;
}

// Edges that merely touch count as intersecting: 0..10 and 10..20 meet, since 10 is not less than
// 10.
bool rpRectsIntersect(const Rect& a, const Rect& b) {
  if (a.right < b.left || b.right < a.left || a.bottom < b.top) return false;
  return b.bottom >= a.top;
}

bool rpRectInPaintRegion(const RPInstance* r, kvp::HRGN region, const Rect& rect) {
  // No region means no restriction, so everything is painted.
  if ((r && rpInstanceServices().PaintsUnclipped(r)) || !region) return true;
  return kvp::gdi::rect_in_region(region, &rect);
}

// ---------------------------------------------------------------- nested reports

namespace {

RPNestedReports g_baseNested;
RPNestedReports* g_nested = nullptr;
KV_SEAM_REGISTER_ONE(g_nestedReportsRegistration, "rpSetNestedReports", "nestedReports", g_nested == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

// The kinds whose x decides whether nested reports widen the report.
bool placed_right_of_zero(RPObjectDef* d) {
  switch (d->kind) {
    case RP_GOB_BITMAP: case RP_GOB_GRAPH: case RP_GOB_COLUMN: case RP_GOB_COMPUTE: case RP_GOB_ELLIPSE:
    case RP_GOB_RECTANGLE: case RP_GOB_ROUNDRECTANGLE: case RP_GOB_BUTTON: case RP_GOB_TEXT: case RP_GOB_GROUPBOX:
    case RP_GOB_REPORT: case RP_GOB_OLE: {
      // Looks at the constant without evaluating an expression.
      const RPAttrValue* x = rpGobGeometry(d).x;
      return x && x->constant.integer > 0;
    }
    default: return false;
  }
}

}  // namespace

// Does not take ownership. The returned pointer lets the caller put the former one back; null
// returns to the base object.
RPNestedReports* rpSetNestedReports(RPNestedReports* reports) {
  RPNestedReports* previous = g_nested;
  g_nested = reports;
  return previous;
}

RPNestedReports& rpNestedReports() { return g_nested ? *g_nested : g_baseNested; }

// Sets the report width to the furthest right edge of the nested reports, in r's own units. With
// equal units, a child at 100 that is 300 wide gives 400, and a later one ending at 350 leaves it
// there.
void rpNestedReportsWidth(RPInstance* r) {
  if (!r || !r->detail) return;
  bool nested = false, placed = false;
  for (RPObjectDef* d = r->detail->firstObject; d; d = d->next) {
    nested = nested || d->kind == RP_GOB_REPORT;
    placed = placed || placed_right_of_zero(d);
  }
  // One nested report with a constant x above 0 meets both conditions by itself.
  if (!nested || !placed) return;
  constexpr std::uint32_t kInherited = RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW;
  RPNestedReports& list = rpNestedReports();
  const std::int32_t kept = r->reportWidth;
  std::int32_t keptOffset = 0;
  // The loop moves the list's current entry, so it is remembered here and restored after the loop.
  void* keptCurrent = list.Current(r, &keptOffset);
  r->reportWidth = 0;
  for (std::int32_t i = 0, n = list.Count(r); i < n; ++i) {
    RPNestedReportEntry e{};
    if (!list.Entry(r, i, &e) || !e.child || !e.object) continue;
    if (e.child->processing == 3 || e.child->processing == 6) continue;
    list.SetCurrent(r, e.entry, e.offset);
    // Both bits are copied, set or clear: under a parent that is printing without preview, a child
    // marked as preview ends up printing without it. This precedes the child's width computation.
    e.child->stateFlags = (e.child->stateFlags & ~kInherited) | (r->stateFlags & kInherited);
    RPAttrValue* xAttr = rpGobGeometry(e.object).x;
    std::int32_t x = 0;
    if (e.object->flags & RP_GOB_SLIDELEFT) {
      x = rpSlideObjectX(r, e.object, xAttr, r->evaluationRow);  // keeps the width computed before
    } else {
      x = px(r, xAttr);
      // A spreadsheet position of 0 means there is none, and the object's own x stays.
      if (const std::int32_t spread = list.SpreadsheetX(r, e.object)) x = spread;
      rpComputeReportWidth(e.child);
    }
    std::int32_t width = e.child->reportWidth;
    // Units of two reports are not comparable directly, so the child's width passes through
    // pixels.
    if (e.child->units != r->units) width = rpPixelsToUnitsX(r, rpUnitsToPixelsX(e.child, width));
    // Summed in 64 bits and capped when stored, so a huge width cannot wrap to a negative one.
    const std::int64_t right = std::int64_t{rpPixelsToUnitsX(r, x)} + width;
    if (right > r->reportWidth) r->reportWidth = static_cast<std::int32_t>(std::min<std::int64_t>(right, 0x7FFFFFFF));
  }
  list.SetCurrent(r, keptCurrent, keptOffset);
  // No entry reached past 0, so the former width stands.
  if (r->reportWidth == 0) r->reportWidth = kept;
}

// ---------------------------------------------------------------- the tree presentation

namespace {

RPTreeStyle g_baseTree;
RPTreeStyle* g_tree = nullptr;
KV_SEAM_REGISTER_ONE(g_treeStyleRegistration, "rpSetTreeStyle", "treeStyle", g_tree == nullptr,
                     KV_SEAM_STANDIN("none is installed"));

std::int32_t clamp_client(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32767, 32767)); }

// The horizontal offset of the tree's levels: the origin less the scroll
// and the split offset, plus a nested report's offset.
std::int64_t tree_offset(RPInstance* r) {
  return std::int64_t{r->view.originX} - r->view.scrollX - r->view.splitOffset + rpTreeStyle().NestingOffset(r);
}

std::int32_t level_x(RPInstance* r, const RPTreeMetrics& m, std::int32_t level) {
  // With an indent that comes to 20 pixels a level, level 2 and a tree offset of -10 give 30, plus
  // t16.
  return clamp_client(std::int64_t{rpUnitsToPixelsX(r, level * m.indent)} + tree_offset(r)) + m.t16;
}

std::int32_t icon_y(RPInstance* r, const RPTreeMetrics& m, const RPTreeLevelRecord* l) {
  // Starts from the middle of the level. With y 100, height 40, t9 16 and t4 2 that is 120;
  // placement 1 gives 110 and placement 2 gives 130. If t4 is not below half the spare height,
  // here 12, the middle is kept.
  std::int32_t y = (l->height + 2 * l->y) / 2;
  if (m.t4 < (l->height - m.t9) / 2) {
    if (m.iconPlacement == 1) y = l->y + m.t9 / 2 + m.t4;
    else if (m.iconPlacement == 2) y = l->y + l->height - m.t9 / 2 - m.t4;
  }
  return rpToClientY(r, y, r->detail);
}

// Either output may be null. Both stay unwritten if the style has no metrics; next shifts the
// level for x alone.
bool tree_position(RPInstance* r, const RPTreeLevelRecord* l, std::int32_t next, std::int32_t* x, std::int32_t* y) {
  RPTreeMetrics m{};
  if (!r || !l || !rpTreeStyle().Metrics(r, &m)) return false;
  if (x) *x = level_x(r, m, l->level + next);
  if (y) *y = icon_y(r, m, l);
  return true;
}

}  // namespace

RPTreeStyle* rpSetTreeStyle(RPTreeStyle* style) {
  RPTreeStyle* previous = g_tree;
  g_tree = style;
  return previous;
}

RPTreeStyle& rpTreeStyle() { return g_tree ? *g_tree : g_baseTree; }

bool rpGetTreeIconPos(RPInstance* r, const RPTreeLevelRecord* l, std::int32_t* x, std::int32_t* y) {
  return tree_position(r, l, 0, x, y);
}

bool rpGetTreeNextLevelPos(RPInstance* r, const RPTreeLevelRecord* l, std::int32_t* x, std::int32_t* y) {
  return tree_position(r, l, 1, x, y);
}

bool rpGetTreeLevelRect(RPInstance* r, const RPTreeLevelRecord* l, Rect* rect) {
  RPTreeMetrics m{};
  // The metrics' values are not used here; a style without them simply has no level rectangle.
  if (!r || !l || !rect || !rpTreeStyle().Metrics(r, &m)) return false;
  *rect = Rect{clamp_client(std::int64_t{rpUnitsToPixelsX(r, 0)} + tree_offset(r)), rpToClientY(r, l->y, r->detail),
               rpClientWidth(r), rpToClientY(r, l->y + l->height, r->detail)};
  return true;
}

bool rpIsTreeFocusNode(RPInstance* r, const RPObjectDef* d, std::int32_t row) {
  if (!r || !d || row < 0 || (r->stateFlags & RP_STATE_PRINTING)) return false;
  RPTreeStyle& tree = rpTreeStyle();
  // Detail objects ask for the focus row, while an object in a group's header band needs the
  // current node to match both level and row. Other bands have no focus node.
  if (d->band && d->band == r->detail) return tree.IsFocusRow(r, row);
  std::int16_t level = -1;
  std::int32_t current = -1;
  for (const RPGroupDef* g = r->groups; g && d->band; g = g->next)
    if (g->headerBand == d->band) return tree.CurrentNode(r, &level, &current) && level == g->level && current == row;
  return false;
}

void rpInvalidate(RPInstance* r, const Rect* rect, bool erase) {
  (void)erase;  // the window repaints its background with every invalidated area
  if (!r) return;
  RPInstance* target = r;
  // A nested report is repainted through its enclosing report when there is one, and it is that
  // report's window that must exist. The rectangle is passed on unchanged.
  if (rpInstanceServices().IsNestedReport(r))
    if (RPInstance* outer = rpInstanceServices().EnclosingOf(r)) target = outer;
  if (!target->window) return;
  rpScreen().Invalidate(target, rect);
}

// Offers each nested report object every row of the primary buffer and counts the rows accepted:
// two objects over five rows give at most 10. Without a data table, detail band or rows the result
// is 0.
std::int32_t rpRefreshNestedReports(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  RPBandDef* detail = r ? r->detail : nullptr;
  const std::int32_t rows = t ? t->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
  if (!detail || rows <= 0) return 0;
  RPNestedReports& nested = rpNestedReports();
  std::int32_t marked = 0;
  for (RPObjectDef* o = detail->firstObject; o; o = o->next) {
    if (o->kind != RP_GOB_REPORT) continue;
    for (std::int32_t row = 0; row < rows; ++row) {
      if (nested.MarkRow(r, o, row)) ++marked;
    }
  }
  return marked;
}
