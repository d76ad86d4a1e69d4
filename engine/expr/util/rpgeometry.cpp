// Object geometry, hit testing of a band's objects, repainting.
#include "engine/expr/util/rpgeometry.h"

#include <algorithm>
#include <cstdlib>

#include "engine/data/rplayout.h"
#include "engine/definition/rpscreen.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpgobvalues.h"
#include "engine/expr/util/rpinstservices.h"
#include "engine/expr/util/rpslide.h"
#include "platform/gdi/syscolor.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

std::int32_t px(RPInstance* r, RPAttrValue* a) {
  if (!a) return 0;
  return a->expr || a->needsEval ? rpEvalLongAttr(r, a) : rpLongAttrToPixels(r, a);
}

bool visible(RPInstance* r, RPObjectDef* d) { return !d->visible || px(r, d->visible) != 0; }

// Lines are hit within this many pixels of their course.
constexpr std::int32_t kLineSlack = 9;

bool line_hit(RPInstance* r, RPObjectDef* d, std::int16_t pane, Point p, Rect* out) {
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t x1 = rpToClientX(r, px(r, g.x), pane), x2 = rpToClientX(r, px(r, g.x2), pane);
  const std::int32_t y1 = rpToClientY(r, px(r, g.y), d->band), y2 = rpToClientY(r, px(r, g.y2), d->band);
  Rect rc{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  auto widen = [](std::int32_t& lo, std::int32_t& hi) {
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
  const std::int32_t dx = x2 - x1 ? x2 - x1 : 1, dy = y2 - y1 ? y2 - y1 : 1;
  const std::int64_t lineX = x1 + static_cast<std::int64_t>(p.y - y1) * (x2 - x1) / dy;
  const std::int64_t lineY = y1 + static_cast<std::int64_t>(p.x - x1) * (y2 - y1) / dx;
  const bool hit = (x1 == x2 ? std::llabs(p.x - x1) < kLineSlack : std::llabs(lineX - p.x) < kLineSlack) ||
                   (y1 == y2 ? std::llabs(p.y - y1) < kLineSlack : std::llabs(lineY - p.y) < kLineSlack);
  if (hit && out) *out = rc;
  return hit;
}

bool test(RPInstance* r, RPObjectDef* d, Point p, Rect* out) {
  if (!visible(r, d)) return false;
  const std::int16_t pane = r->view.pane;
  if (d->kind == RP_GOB_LINE) return line_hit(r, d, pane, p, out);
  Rect rc{};
  if (!rpObjectClientRect(r, d, pane, &rc)) return false;
  if (d->flags & RP_GOB_SIZETODISPLAY) {
    if (out) *out = rc;
    return true;
  }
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

bool rpObjectClientRect(RPInstance* r, RPObjectDef* d, std::int16_t pane, Rect* rect) {
  if (!r || !d || !rect) return false;
  const RPGobGeometry g = rpGobGeometry(d);
  if (!g.x || !g.y) return false;
  const std::int32_t row = r->evaluationRow;
  const std::int32_t base = d->band == r->detail ? (rpRowSlotAt(r, row) ? rpRowSlotAt(r, row)->top : 0) : 0;
  if (d->kind == RP_GOB_LINE) {
    const std::int32_t x1 = rpToClientX(r, px(r, g.x), pane), x2 = rpToClientX(r, px(r, g.x2), pane);
    const std::int32_t y1 = rpToClientY(r, base + px(r, g.y), d->band);
    const std::int32_t y2 = rpToClientY(r, base + px(r, g.y2), d->band);
    *rect = Rect{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return true;
  }
  const std::int32_t x = (d->flags & RP_GOB_SLIDELEFT) ? rpSlideObjectX(r, d, g.x, row) : px(r, g.x);
  const std::int32_t y = (d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE))
                             ? rpSlideObjectY(r, d, g.y, row)
                             : px(r, g.y);
  const std::int32_t left = rpToClientX(r, x, pane);
  const std::int32_t top = rpToClientY(r, base + y, d->band);
  *rect = Rect{left, top, left + px(r, g.width), top + px(r, g.height)};
  return true;
}

RPObjectDef* rpFindObjectInBand(RPInstance* r, RPObjectDef* first, Point p, Rect* rect) {
  if (!r) return nullptr;
  for (RPObjectDef* d = first; d; d = d->next) {
    if (d->kind == RP_GOB_CROSSTAB || d->kind == RP_GOB_GROUPBOX) continue;
    if (test(r, d, p, rect)) return d;
  }
  for (RPObjectDef* d = first; d; d = d->next)
    if (d->kind == RP_GOB_GROUPBOX && test(r, d, p, rect)) return d;
  return nullptr;
}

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

bool rpRectsIntersect(const Rect& a, const Rect& b) {
  if (a.right < b.left || b.right < a.left || a.bottom < b.top) return false;
  return b.bottom >= a.top;
}

void rpInvalidate(RPInstance* r, const Rect* rect, bool erase) {
  (void)erase;  // the window repaints its background with every invalidated area
  if (!r) return;
  RPInstance* target = r;
  if (rpInstanceServices().IsNestedReport(r))
    if (RPInstance* outer = rpInstanceServices().EnclosingOf(r)) target = outer;
  if (!target->window) return;
  rpScreen().Invalidate(target, rect);
}
