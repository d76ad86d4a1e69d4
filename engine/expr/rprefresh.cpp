// Object refresh for changed values.
#include "engine/expr/rprefresh.h"

#include <algorithm>

#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"

namespace {

using kvp::gdi::Rect;

// Evaluates an attribute value by its kind, refreshing its current value.
void refresh_value(RPInstance* r, RPAttrValue* a) {
  // An attribute slot may be empty, and a kind not listed is left alone. The results are dropped,
  // so the date case needs a local only as a place to write to.
  if (!a) return;
  switch (a->kind) {
    case RP_KIND_YESNO: rpEvalBoolAttr(r, a); break;
    case RP_KIND_NUMBER: rpEvalDoubleAttr(r, a); break;
    case RP_KIND_NUMATTR: rpEvalLongAttr(r, a); break;
    case RP_KIND_TEXT: case RP_KIND_POINTER: rpEvalStringAttr(r, a); break;
    case RP_KIND_FORMAT: rpEvalFormat(r, a); break;
    case RP_KIND_DATE: case RP_KIND_TIME: case RP_KIND_DATETIME: {
      SHTime t;
      rpEvalDateTimeAttr(&t, r, a);
      break;
    }
    default: break;
  }
}

// An attribute with an expression is evaluated at the instance's evaluationRow, so the caller sets
// that row first. A settled constant is read straight from its current value, and a missing
// attribute counts as 0.
std::int32_t px(RPInstance* r, RPAttrValue* a) {
  if (!a) return 0;
  return a->expr || a->needsEval ? rpEvalLongAttr(r, a) : a->current.integer;
}

// Border thickness in pixels of a border style; a negative style is a pen
// width.
std::int32_t border_pixels(std::int32_t style) {
  if (style < 0) return -style;
  switch (style) {
    case 1: return 4;
    case 2: return 1;
    case 3: return rpScreen().FrameWidth();
    case 5: case 6: return 2;
    default: return 0;
  }
}

// Shapes have a pen instead of a border style. Their width is negated so that border_pixels can
// tell the two apart: a pen of 3 comes back as -3 and grows the area by 3 pixels.
std::int32_t border_style(RPInstance* r, RPObjectDef* d, const RPGobGeometry& g) {
  switch (d->kind) {
    case RP_GOB_ELLIPSE: case RP_GOB_RECTANGLE: case RP_GOB_ROUNDRECTANGLE: return -px(r, g.penWidth);
    case RP_GOB_COLUMN: {
      std::int32_t b = px(r, g.border);
      const auto* c = static_cast<const RPColumnDef*>(d);
      if (c->columnFlags & (RP_COLFLAG_MULTILINE | RP_COLFLAG_LINEREMOVE)) {
        // Such columns are held to the styles listed here: 4 becomes 1, and any other unlisted
        // style, 0 included, becomes 2. A style of 0 thus still grows the area by one pixel.
        if (b == 4) b = 1;
        else if (b != 1 && b != 2 && b != 3 && b != 5 && b != 6) b = 2;
      }
      return b;
    }
    default: return px(r, g.border);
  }
}

// Both ends are inclusive, so {0, -1} means no row at all.
struct Range {
  std::int32_t first;
  std::int32_t last;
  bool whole;  // the whole window is repainted instead
};

// Picks the rows by the object's band. Without a data table, first and last are both -1, which the
// caller's loop skips.
Range rows_of(RPInstance* r, RPObjectDef* d, std::int32_t row) {
  RPDataTable* t = r->dataTable;
  const std::int32_t count = rpPrimaryRowCount(r);
  const std::int32_t first = t ? t->firstPageRow : -1, last = t ? std::min(t->lastPageRow, count - 1) : -1;
  const RPBandDef* band = d->band;
  if (band && band == r->detail) {
    if (count <= 0) return {0, -1, false};
    if (row >= 0) {
      const std::int32_t one = std::min(row, count - 1);
      return {one, one, false};
    }
    Range range{std::max(first, 0), last, false};
    // Takes in one row more when it shares the last row's page or, outside print preview, starts
    // above the footer. With rows 1 to 2 of six on the page, row 3 can so be refreshed too.
    if (last >= 0 && last + 1 < count) {
      const RPRowSlot* a = rpRowSlotAt(r, last);
      const RPRowSlot* b = rpRowSlotAt(r, last + 1);
      const bool samePage = a && b && a->page == b->page;
      const bool paged = (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
      const bool above = !paged && rpToClientY(r, rpGetRowLayout(r, last + 1, nullptr), r->detail) < rpFooterTop(r);
      if (samePage || above) range.last = last + 1;
    }
    return range;
  }
  const bool nested = rpInstanceServices().IsNestedReport(r);
  // These objects do not repeat by row, so one evaluation at the first row of the page is enough;
  // the footer uses the last row instead.
  if (nested || (band && (band == r->background || band == r->foreground))) return {first, first, false};
  if (band && band == r->footer) return {last, last, false};
  return {0, -1, true};
}

void invalidate_rect(RPInstance* r, RPObjectDef* d, const RPGobGeometry& g, std::int16_t pane, std::int32_t row,
                     std::int32_t borderStyle, bool withBorder) {
  // Only detail objects are placed relative to a row. With 20 pixel rows, row 2 starts at 40, and
  // an object at y 5 is repainted from 45. A row without a slot counts as starting at 0.
  const std::int32_t base = d->band == r->detail ? (rpRowSlotAt(r, row) ? rpRowSlotAt(r, row)->top : 0) : 0;
  Rect rc{};
  if (d->kind == RP_GOB_LINE) {
    const std::int32_t x1 = rpToClientX(r, px(r, g.x), pane), x2 = rpToClientX(r, px(r, g.x2), pane);
    const std::int32_t y1 = rpToClientY(r, base + px(r, g.y), d->band);
    const std::int32_t y2 = rpToClientY(r, base + px(r, g.y2), d->band);
    // A line may run in either direction, hence the min and max below. Ends at client x 50 and 10
    // with a pen width of 2 give an area from 7 to 53.
    const std::int32_t pen = px(r, g.penWidth) + 1;
    rc = Rect{std::min(x1, x2) - pen, std::min(y1, y2) - pen, std::max(x1, x2) + pen, std::max(y1, y2) + pen};
  } else {
    const std::int32_t x = rpToClientX(r, px(r, g.x), pane);
    const std::int32_t y = rpToClientY(r, base + px(r, g.y), d->band);
    const std::int32_t width = px(r, g.width), height = px(r, g.height);
    rc = Rect{x, y, x + width, y + height};
    if (d->kind == RP_GOB_GRAPH && rpInstanceServices().GraphFillsClient(r, d))
      rc = Rect{0, 0, rpClientWidth(r), rpClientHeight(r)};
    if (withBorder) {
      const std::int32_t b = border_pixels(borderStyle);
      rc = Rect{rc.left - b, rc.top - b, rc.right + b, rc.bottom + b};
    }
  }
  rpInvalidate(r, &rc, true);
}

}  // namespace

void rpEvalObjectAttributes(RPInstance* r, RPObjectDef* d, std::int32_t row, std::int32_t border) {
  if (!r || !d || r->IsProcessing(RP_STYLE_RICHTEXT)) return;
  RPInstanceServices& services = rpInstanceServices();
  services.ObjectRefreshed(r, d);
  if (d->kind == RP_GOB_GRAPH || d->kind == RP_GOB_OLE) services.DiscardEmbedded(r, d);
  const RPGobGeometry g = rpGobGeometry(d);
  // A changed font repaints everything and returns before any row is evaluated, so evaluationRow
  // stays as it was.
  if ((d->kind == RP_GOB_COLUMN || d->kind == RP_GOB_TEXT) && g.font && g.font->changed) {
    rpInvalidate(r, nullptr, true);
    return;
  }
  Range range = rows_of(r, d, row);
  if (range.whole) {
    rpInvalidate(r, nullptr, true);
    return;
  }
  // An aggregate in the detail band shows on other rows too, so a change in one row widens the
  // refresh from that row to the visible ones.
  if (d->kind == RP_GOB_COMPUTE && d->band == r->detail && r->dataTable && r->dataTable->lastPageRow >= 0 &&
      rpExprContainsAggregate(rpAsNode(rpGobComputeExpression(d)))) {
    range = rows_of(r, d, -1);
  }
  const bool drawingOff = (r->stateFlags & RP_STATE_DRAWING_OFF) != 0;
  const bool split = rpSplitPosition(r) > 0;
  for (std::int32_t i = range.first; i >= 0 && i <= range.last; ++i) {
    // Must come before the evaluations and the area below, as both read the attributes for this
    // row.
    r->evaluationRow = i;
    if (d->kind == RP_GOB_TABLEBLOB) services.TableBlobRow(r, d, i);
    refresh_value(r, g.lead[0]);
    refresh_value(r, g.lead[1]);
    // Worked out even while drawing is off, because reading the border or pen width also evaluates
    // that attribute.
    const std::int32_t style = d->kind == RP_GOB_LINE ? 0 : border_style(r, d, g);
    if (drawingOff) continue;
    invalidate_rect(r, d, g, 0, i, style, border != 0);
    if (split) invalidate_rect(r, d, g, 1, i, style, border != 0);
  }
  if (RPPageLayout* layout = services.PageLayout(r)) layout->outOfDate = true;
}

void rpEvalAllObjectAttributes(RPInstance* r, RPDependNode* list, std::int32_t row) {
  if (!r) return;
  // With drawing off, the list is still worked through if the view asks to keep refreshing.
  if ((r->stateFlags & RP_STATE_DRAWING_OFF) && !r->view.keepRefreshing) return;
  for (RPDependNode* n = list; n; n = n->next) {
    if (n->flags & RP_DEPEND_OTHER_ROW) rpInvalidate(r, nullptr, true);
    rpEvalObjectAttributes(r, n->object, row, 1);
    if (r->report) r->report->runtimeWord[0] = 1;  // an object was refreshed since the last paint
  }
}

void rpEvalComputedColumns(RPInstance* r, std::int32_t row) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || !t->columns) return;
  // The computed columns are the last entries, and columnCount includes the unused entry 0. A
  // count of 4 with one computed column starts at 3.
  const std::int32_t first = std::max<std::int32_t>(1, t->columnCount - t->computedCount);
  for (std::int32_t c = first; c < t->columnCount; ++c)
    if (t->columns[c].compute && t->columns[c].object) rpEvalObjectAttributes(r, t->columns[c].object, row, 1);
}
