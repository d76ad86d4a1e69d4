// Row layout and item geometry.
#include "engine/expr/util/rplayout.h"

#include <algorithm>

#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/rpscreen.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rpslide.h"

namespace {

using kvp::gdi::Rect;

// The three hooks stay null until a setter below installs a function, so each call through them is
// guarded by a null test.
RPPageAggregateRecalc g_pageRecalc = nullptr;
RPGroupRebuild g_groupRebuild = nullptr;
RPTableAggregateRecalc g_tableRecalc = nullptr;

// Takes 64 bits so that a sum formed in 64 bits is cut to the range instead of wrapping; 40000
// becomes 32767. Two points far outside the window can therefore land on the same value, and their
// difference says nothing about the real distance.
std::int32_t clamp_client(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -32767, 32767));
}

bool has_groups(const RPInstance* r) { return r->groups != nullptr; }

// Never below 1: the trimming loop in rpUpdateVisibleRows compares with this count and would step
// past the first row if it were 0.
std::int32_t rows_across(RPInstance* r) {
  const std::int32_t n = rpInstanceServices().RowsAcross(r);
  return n > 1 ? n : 1;
}

bool printing_or_page_view(const RPInstance* r) {
  return (r->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) != 0;
}

bool detail_autosizes(const RPInstance* r) { return r->detail && r->detail->heightAutosize; }

// Rows have the fixed detail height.
bool fixed_height(const RPInstance* r) {
  return !detail_autosizes(r) && (r->stateFlags & RP_STATE_VARIABLE_HEIGHTS) == 0;
}

std::int32_t position_of(RPInstance* r, std::int32_t row) {
  const RPRowSlot* s = rpRowSlotAt(r, row);
  return s ? s->top : 0;
}
std::int32_t height_of(RPInstance* r, std::int32_t row) {
  const RPRowSlot* s = rpRowSlotAt(r, row);
  return s ? s->height : 0;
}

std::int32_t detail_height(RPInstance* r) { return rpBandHeightPixels(r, r->detail); }

// A value in pixels: evaluated when it is an expression or waits for an
// evaluation, else its constant.
std::int32_t attr_px(RPInstance* r, RPAttrValue* a) {
  if (!a) return 0;
  return a->expr || a->needsEval ? rpEvalLongAttr(r, a) : rpLongAttrToPixels(r, a);
}

// An object without the attribute counts as visible. The null test has to come first, because
// attr_px answers 0 for a missing attribute, which would read as hidden.
bool visible_in_row(RPInstance* r, RPObjectDef* d) { return !d->visible || attr_px(r, d->visible) != 0; }

bool has_item_rect(const RPObjectDef* d) {
  return d && (d->kind == RP_GOB_COLUMN || d->kind == RP_GOB_TABLEBLOB || d->kind == RP_GOB_INKPIC);
}

// The row lies between the first row shown and the one after the last.
bool on_current_page(RPInstance* r, std::int32_t row) {
  RPDataTable* t = r->dataTable;
  if (!t || row < 0 || row >= rpPrimaryRowCount(r)) return false;
  const std::int32_t n = rows_across(r);
  // With several rows side by side, the first row of the line decides for all of them: with 3
  // across, row 7 is tested as row 6.
  const std::int32_t tested = n > 1 ? row - row % n : row;
  // One row past the last is admitted because lastPageRow can end at the last row that fits
  // completely, with a partly visible one below it.
  return tested >= t->firstPageRow && tested <= t->lastPageRow + 1;
}

// The client top and height of a row in the detail band.
void row_band(RPInstance* r, std::int32_t row, std::int32_t* top, std::int32_t* height) {
  *top = rpToClientY(r, position_of(r, row), r->detail);
  // The fixed height needs no search for the line's extent, which the rest of this function pays
  // for.
  if (fixed_height(r)) {
    *height = detail_height(r);
    return;
  }
  std::int32_t h = height_of(r, row);
  const bool wide = rows_across(r) > 1 && detail_autosizes(r);
  RPRowLayout l{};
  rpGetRowLayout(r, row, &l);
  if (l.lastRow >= 0 && l.lastRow + 1 < rpPrimaryRowCount(r)) {
    // The next line's adjusted position includes its group headers, so the distance ends where
    // those headers begin and not at the row beneath them.
    const std::int32_t next = rpGetRowLayout(r, l.lastRow + 1, nullptr);
    const std::int32_t distance = rpToClientY(r, next, r->detail) - *top;
    const RPRowSlot* a = rpRowSlotAt(r, row);
    const RPRowSlot* b = rpRowSlotAt(r, l.lastRow + 1);
    const bool samePage = a && b && a->page == b->page;
    if (samePage || distance > 0) h = wide ? std::max(h, distance) : std::min(h, distance);
  } else if (wide) {
    // The last line has no successor to measure against, so its tallest row gives the height.
    for (std::int32_t i = l.firstRow; i >= 0 && i <= l.lastRow; ++i) h = std::max(h, height_of(r, i));
  }
  *height = h;
}

}  // namespace

void rpSetPageAggregateRecalc(RPPageAggregateRecalc recalc) { g_pageRecalc = recalc; }
void rpSetGroupRebuild(RPGroupRebuild rebuild) { g_groupRebuild = rebuild; }
void rpRebuildGroups(RPInstance* r, std::int32_t sort) {
  if (r && r->groups && g_groupRebuild) g_groupRebuild(r, sort);
}
void rpSetTableAggregateRecalc(RPTableAggregateRecalc recalc) { g_tableRecalc = recalc; }
void rpRedraw(RPInstance* r) {
  if (!r) return;
  // Printing overrides switched-off drawing, so a printed report gets its aggregates at once.
  const bool deferred = (r->stateFlags & RP_STATE_DRAWING_OFF) && !(r->stateFlags & RP_STATE_PRINTING);
  if (deferred || !g_tableRecalc) {
    r->stateFlags |= RP_STATE_AGGREGATES_PENDING;
    return;
  }
  // Cleared before the call, so that a pending mark set during the recalculation survives it.
  r->stateFlags &= ~RP_STATE_AGGREGATES_PENDING;
  g_tableRecalc(r);
}

// ---------------------------------------------------------------- bands and client coordinates

std::int32_t rpBandHeightPixels(RPInstance* r, const RPBandDef* b) {
  return r && b ? rpUnitsToPixelsY(r, b->height) : 0;
}

std::int32_t rpDetailTop(RPInstance* r) {
  std::int32_t top = 0;
  for (const RPBandDef* b = r ? r->header : nullptr; b; b = b->next) top += rpBandHeightPixels(r, b);
  return top;
}

// Becomes negative when the footer is taller than the client area; rpDataAreaHeight cuts its own
// result at 0 for that reason.
std::int32_t rpFooterTop(RPInstance* r) { return r ? rpClientHeight(r) - rpBandHeightPixels(r, r->footer) : 0; }

std::int32_t rpDataAreaHeight(RPInstance* r) {
  if (!r) return 0;
  // A positive height kept in the view takes precedence over the one derived from the bands.
  if (r->view.dataHeight > 0) return r->view.dataHeight;
  return std::max(0, rpFooterTop(r) - rpDetailTop(r));
}

std::int32_t rpToClientY(RPInstance* r, std::int32_t y, const RPBandDef* band) {
  if (!r) return clamp_client(y);
  // While a nested report paints, its header and footer bands stand where
  // its painter placed them for the pass (a header kept in view, a footer
  // after the last row or at the foot of what is drawn).
  if (band && band->clip && (r->optionFlags & RP_OPTION_NESTED_SCOPE)) {
    // Only the footer and the bands of the header list count as placed. The detail band falls
    // through to the scrolling formula below even when it has a clip.
    bool placed = band == r->footer;
    for (const RPBandDef* b = r->header; b && !placed; b = b->next) placed = b == band;
    if (placed) return clamp_client(std::int64_t{y} + band->rect[1]);
  }
  // A previewed page keeps its footer at the page's foot (the band's record
  // holds where), the screen at the window's.
  if (band && band == r->footer)
    return clamp_client(std::int64_t{y} + ((r->stateFlags & RP_STATE_PRINT_PREVIEW) ? band->rect[1] : rpFooterTop(r)));
  if (band && r->header) {
    // On a previewed page the headers stand where the page's clip put them
    // (they scroll with the page).
    const bool placed = (r->stateFlags & RP_STATE_PRINT_PREVIEW) && band->clip;
    std::int64_t top = 0;
    for (const RPBandDef* b = r->header; b; b = b->next) {
      // Without a placed rectangle, a header stands below the summed heights of the headers before
      // it in the list and does not scroll.
      if (b == band) return clamp_client((placed ? band->rect[1] : top) + y);
      top += rpBandHeightPixels(r, b);
    }
  }
  // Reached by the detail band, by no band and by bands that are neither header nor footer. With y
  // 500, scrollY 300 and headers 40 high the result is 240.
  return clamp_client(std::int64_t{y} - r->view.scrollY + rpDetailTop(r));
}

std::int32_t rpToClientX(RPInstance* r, std::int32_t x, std::int16_t pane) {
  if (!r) return clamp_client(x);
  // Any non-zero pane is the one right of the split, which scrolls by its own offset.
  const std::int32_t scroll = pane ? r->view.splitOffset : r->view.scrollX;
  return clamp_client(std::int64_t{x} + r->view.originX - scroll);
}

std::int32_t rpClientWidth(RPInstance* r) { return r ? rpScreen().PaneGeometry(r).clientWidth : 0; }
std::int32_t rpClientHeight(RPInstance* r) { return r ? rpScreen().PaneGeometry(r).clientHeight : 0; }
std::int32_t rpSplitPosition(RPInstance* r) { return r ? rpScreen().PaneGeometry(r).splitPosition : 0; }

// ---------------------------------------------------------------- rows and lines

std::int32_t rpPrimaryRowCount(const RPInstance* r) {
  return r && r->dataTable ? r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY) : 0;
}

RPRowSlot* rpRowSlotAt(RPInstance* r, std::int32_t row) {
  if (row < 0 || row >= rpPrimaryRowCount(r)) return nullptr;
  return rpOwnRowSlot(r->dataTable, r->dataTable->primaryBuffer->rows[row]);
}

// The cheap cases come first: a neighbour at another position, then the whole range at one
// position; only a line that ends in between is bisected. The position passed must be that of the
// row `from`, and `from` must lie in the buffer.
void tblFindLineExtent(RPInstance* r, std::int32_t position, std::int32_t from, std::int32_t to, std::int32_t* edge,
                       std::int32_t* visible) {
  *edge = from;
  *visible = height_of(r, from) > 0 ? from : -1;
  // Without this return the next test would read the row beyond the end of the range.
  if (from == to) return;
  const std::int32_t step = to > from ? 1 : -1;
  if (position_of(r, from + step) != position) return;
  if (position_of(r, to) == position) {
    *edge = to;
    if (height_of(r, to) > 0) {
      *visible = to;
      return;
    }
    // The edge is already set here; the walk back over rows without height is left out and
    // *visible keeps its starting value.
    if ((r->optionFlags & RP_OPTION_SKIP_EMPTY_ROWS) && !printing_or_page_view(r)) return;
  } else {
    // The farthest row at the position lies between: rows are in ascending
    // order of position.
    std::int32_t near = from, far = to;
    // The row near is at the position and far is not, which the branch above guarantees at the
    // start. Multiplying by step makes the gap positive in both directions. From 10 towards 0 with
    // a line starting at 7, the middles are 5, 8, 7 and 6, and near ends at 7.
    while ((far - near) * step > 1) {
      const std::int32_t mid = near + (far - near) / 2;
      if (position_of(r, mid) == position) near = mid;
      else far = mid;
    }
    *edge = near;
  }
  // Walks back from the edge to `from` itself, so the first row with a height is the farthest one.
  // If none has a height, the -1 set at the top remains.
  for (std::int32_t i = *edge; i != from - step; i -= step) {
    if (height_of(r, i) > 0) {
      *visible = i;
      break;
    }
  }
}

std::int32_t rpGetRowLayout(RPInstance* r, std::int32_t row, RPRowLayout* l) {
  // Reset before the range check, so a row outside the buffer leaves -1 in the extent fields,
  // which callers test to notice the end.
  if (l) *l = RPRowLayout{row, -1, -1, -1, -1, -1, 0, 0, 0, -1};
  const std::int32_t count = rpPrimaryRowCount(r);
  if (row < 0 || row >= count) return -1;
  const std::int32_t p = position_of(r, row);
  std::int32_t adjusted = p;
  // Without groups and without a record the position alone is the answer. The binary search in
  // rpRowAtPosition passes no record and so avoids the search for line extents in such reports.
  if (has_groups(r) || l) {
    std::int32_t first = row, firstVisible = -1;
    tblFindLineExtent(r, p, row, 0, &first, &firstVisible);
    std::int32_t last = row, lastVisible = -1;
    if (l) {
      tblFindLineExtent(r, p, row, count - 1, &last, &lastVisible);
      *l = RPRowLayout{row, p, first, last, firstVisible, lastVisible, 0, 0, 0, p};
    }
    const RPRowSlot* s = rpRowSlotAt(r, first);
    // Row 0 is compared with itself, so the first line never counts as a new page.
    const RPRowSlot* before = rpRowSlotAt(r, first > 0 ? first - 1 : first);
    const bool newPage = s && before && s->page != before->page;
    if (l) l->newPage = newPage;
    if (has_groups(r)) {
      const RPGroupBreak* b = rpRowGroupBreak(s);
      if (b && b->starting) {
        // The line begins at its group header: a row at 200 with its header at 160 gives an
        // adjusted position of 160 and sets `above`.
        adjusted = b->headerPosition;
        if (l) l->groupStart = 1;
      } else if (newPage && r->tree == nullptr) {
        adjusted = p - height_of(r, row);
      }
      if (l) {
        l->adjusted = adjusted;
        l->above = adjusted < p;
      }
    }
  }
  return adjusted;
}

std::int32_t rpGetPrevLineLayout(RPInstance* r, RPRowLayout* l) {
  // The row number is read from the record before the call overwrites it. From the first line this
  // asks for row -1, which answers -1 and resets the record.
  return l ? rpGetRowLayout(r, l->firstRow - 1, l) : -1;
}

std::int32_t rpGetNextLineLayout(RPInstance* r, RPRowLayout* l) {
  // The test for a negative last row keeps a finished walk finished: -1 + 1 would start again at
  // row 0.
  return l ? rpGetRowLayout(r, l->lastRow < 0 ? -1 : l->lastRow + 1, l) : -1;
}

std::int32_t rpRowAfterPosition(RPInstance* r, std::int32_t position) {
  if (position < 0) position = 0;
  std::int32_t lo = 0, hi = rpPrimaryRowCount(r);
  // Rows below lo have positions up to the one sought, rows from hi on have greater ones. With
  // positions 0, 20, 20, 40 and 20 sought, the result is row 3.
  while (lo < hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    if (position_of(r, mid) > position) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

std::int32_t rpRowAtPosition(RPInstance* r, std::int32_t position) {
  const std::int32_t count = rpPrimaryRowCount(r);
  // An empty buffer also answers 0, so callers must check the row count before using the row.
  if (count <= 0) return 0;
  if (position < 0) position = 0;
  std::int32_t lo = 0, hi = count - 1, found = 0;
  while (lo <= hi) {
    const std::int32_t mid = lo + (hi - lo) / 2;
    // Compares the adjusted position, so a point within a group header belongs to the line below
    // that header.
    if (rpGetRowLayout(r, mid, nullptr) <= position) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  RPRowLayout l{};
  rpGetRowLayout(r, found, &l);
  // The search may end on any row of a line, so the result is moved to its start. With positions
  // 0, 20, 20, 40 and 25 sought, it finds row 2 and returns row 1 if that has a height. A line
  // without any height gives its first row.
  return l.firstVisible > l.firstRow ? l.firstVisible : l.firstRow;
}

// ---------------------------------------------------------------- rectangles

std::int32_t rpGetRowRect(RPInstance* r, Rect* rect, std::int32_t row) {
  if (!r || !rect || !on_current_page(r, row)) return 0;
  std::int32_t top = 0, height = 0;
  row_band(r, row, &top, &height);
  *rect = Rect{0, clamp_client(top), rpClientWidth(r), clamp_client(std::int64_t{top} + height)};
  return 1;
}

namespace {

// The item rectangle without the row checks; the evaluation row is the
// caller's.
void item_rect(RPInstance* r, RPObjectDef* d, std::int32_t row, std::int16_t pane, Rect* rect) {
  const RPGobGeometry g = rpGobGeometry(d);
  // Only detail objects move with the row; objects of other bands are placed relative to their own
  // band.
  const std::int32_t base = d->band == r->detail ? position_of(r, row) : 0;
  const std::int32_t y = (d->flags & (RP_GOB_SLIDE_DIRECTLYABOVE | RP_GOB_SLIDE_ALLABOVE))
                             ? rpSlideObjectY(r, d, g.y, row)
                             : attr_px(r, g.y);
  const std::int32_t height = attr_px(r, g.height);
  const std::int32_t x = (d->flags & RP_GOB_SLIDELEFT) ? rpSlideObjectX(r, d, g.x, row) : attr_px(r, g.x);
  const std::int32_t top = rpToClientY(r, base + y, d->band);
  const std::int32_t left = rpToClientX(r, x, pane);
  *rect = Rect{left, top, clamp_client(std::int64_t{left} + attr_px(r, g.width)),
               clamp_client(std::int64_t{top} + height)};
}

}  // namespace

std::int32_t rpGetItemRect(RPInstance* r, Rect* rect, std::int32_t row, RPObjectDef* d, std::int16_t pane) {
  if (!r || !rect) return 0;
  if (!d) return rpGetRowRect(r, rect, row);
  if (!on_current_page(r, row) || !has_item_rect(d)) return 0;
  const std::int32_t kept = r->evaluationRow;
  // The object's attributes may be expressions that depend on the evaluation row. It is shared
  // state of the instance, so the caller's value is put back afterwards.
  r->evaluationRow = row;
  item_rect(r, d, row, pane, rect);
  r->evaluationRow = kept;
  return 1;
}

std::int32_t rpGetItemRectInView(RPInstance* r, Rect* rect, std::int32_t row, std::int32_t tab,
                                 std::int32_t shownOnly) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  const std::int32_t count = rpPrimaryRowCount(r);
  if (!t || !rect || count <= 0 || tab < 0 || !t->tabOrder || tab >= t->tabObjectCount || row < 0 || row >= count)
    return 0;
  // Stricter than on_current_page: the partly visible row after the last one is refused here.
  if (shownOnly && (row < t->firstPageRow || row > t->lastPageRow)) return 0;
  RPGob* gob = t->tabOrder[tab];
  RPObjectDef* d = gob ? gob->definition : nullptr;
  if (!d) return 0;
  // Attributes are evaluated for the data row, while the rectangle is placed by the row passed in.
  // With an offset of 1 and row 4, expressions see row 5 and the position comes from row 4.
  const std::int32_t dataRow = row + rpGobRowOffset(d);
  if (dataRow < 0 || dataRow >= count) return 0;
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = dataRow;
  std::int32_t answer = 0;
  if (visible_in_row(r, d)) {
    const std::int16_t pane = r->view.pane;
    item_rect(r, d, row, pane, rect);
    // An item without height gets two pixels, so that it still has an area and can overlap
    // foreground objects.
    if (rect->bottom == rect->top) rect->bottom = rect->top + 2;
    const std::int32_t split = rpSplitPosition(r);
    if (split > 0) {
      if (!pane) {
        rect->right = std::min(rect->right, split);
      } else {
        rect->right = std::min(rect->right, rpClientWidth(r));
        // The left edge is moved clear of the split bar: with a split at 200 and a frame width of
        // 4, it becomes 205.
        if (rect->left < split) rect->left = split + rpScreen().FrameWidth() * 5 / 4;
      }
    }
    answer = rect->right > rect->left ? 1 : 0;
    for (RPObjectDef* f = r->foreground ? r->foreground->firstObject : nullptr; f && answer; f = f->next) {
      if (!visible_in_row(r, f)) continue;
      const RPGobGeometry g = rpGobGeometry(f);
      const std::int32_t fl = rpToClientX(r, attr_px(r, g.x), pane);
      const std::int32_t ft = rpToClientY(r, attr_px(r, g.y), f->band);
      const Rect o{fl, ft, fl + attr_px(r, g.width), ft + attr_px(r, g.height)};
      const bool overlaps = o.left < rect->right && o.right > rect->left && o.top < rect->bottom &&
                            o.bottom > rect->top;
      if (!overlaps) continue;
      // Only the horizontal extent is cut, even if the object covers just part of the item's
      // height. For an item from 100 to 200, an object from 80 to 120 leaves 120 to 200. One from
      // 150 to 170 leaves 100 to 150, because the part to its left wins.
      if (o.left <= rect->left && o.right >= rect->right) answer = 0;
      else if (o.left > rect->left && o.left < rect->right) rect->right = o.left;
      else if (o.right > rect->left && o.right < rect->right) rect->left = o.right;
      if (rect->right <= rect->left) answer = 0;
    }
  }
  r->evaluationRow = kept;
  return answer;
}

void rpGetLabelRect(RPInstance* r, Rect* rect, std::int32_t row) {
  if (!r || !rect) return;
  // Cells are counted from the first row shown; rows before it share cell 0.
  const std::int32_t index = std::max(0, row - (r->dataTable ? r->dataTable->firstPageRow : 0));
  const std::int32_t columns = std::max<std::int32_t>(1, r->labelColumns);
  const std::int32_t rows = std::max<std::int32_t>(1, r->labelRows);
  std::int32_t line = 0, column = 0;
  if (r->labelTopDown) {
    column = index / rows;
    line = index % rows;
  } else {
    line = index / columns;
    column = index % columns;
  }
  const std::int32_t top = rpUnitsToPixelsY(r, (r->labelHeight + r->labelRowsSpacing) * line);
  const std::int32_t left = rpUnitsToPixelsX(r, (r->labelWidth + r->labelColumnsSpacing) * column);
  const std::int32_t ct = rpToClientY(r, top, r->detail);
  const std::int32_t cl = rpToClientX(r, left, r->view.pane);
  std::int32_t bottom = ct + rpUnitsToPixelsY(r, r->labelHeight);
  // A cell that starts below the footer's top ends up with its bottom above its top, and
  // rpPtInRect then finds no point in it.
  bottom = std::min(bottom, rpFooterTop(r));
  *rect = Rect{cl, ct, cl + rpUnitsToPixelsX(r, r->labelWidth), bottom};
}

void rpUpdateVisibleRows(RPInstance* r) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t) return;
  const std::int32_t count = rpPrimaryRowCount(r);
  const std::int32_t oldFirst = t->firstPageRow, oldLast = t->lastPageRow;
  if (count <= 0) {
    // With -1 in both, row_under has no row to try and the point searches return early.
    t->firstPageRow = t->lastPageRow = -1;
  } else if (rpInstanceServices().IsNestedReport(r)) {
    return;
  } else if (printing_or_page_view(r)) {
    if (t->firstPageRow < 0) {
      // Nothing shown yet: from the first page on.
      t->firstPageRow = t->lastPageRow = 0;
      r->view.scrollY = 0;
      if (RPPageLayout* layout = rpInstanceServices().PageLayout(r)) layout->pageIndex = layout->pageOffset = 0;
    } else {
      t->firstPageRow = std::min(t->firstPageRow, count - 1);
      t->lastPageRow = std::min(std::max(t->lastPageRow, t->firstPageRow), count - 1);
    }
    rpFindCurrentPage(r);  // the rows of the current page, when there is a page table
  } else {
    const std::int32_t first = rpRowAtPosition(r, r->view.scrollY);
    if (first >= count) {
      t->firstPageRow = t->lastPageRow = count - 1;
    } else {
      const std::int32_t h = detail_height(r);
      const std::int32_t area = rpDataAreaHeight(r);
      const std::int32_t across = rows_across(r);
      std::int32_t last;
      // With varying heights there is no estimate, so the loop below trims down from the last row
      // of the report.
      if (h == 0 || !fixed_height(r)) last = count - 1;
      else if (!r->tree) last = first + (area / h) * across + 1;
      else last = std::min(count, rpRowAfterPosition(r, r->view.scrollY + area)) - 1;
      last = std::min(last, count - 1);
      const std::int32_t bottom = r->view.scrollY + area;
      // Stops while one line is left, so a row taller than the data area is still shown.
      while (last - first >= across) {
        const std::int32_t end = position_of(r, last) + (fixed_height(r) ? h : height_of(r, last));
        if (end <= bottom) break;
        --last;
      }
      t->firstPageRow = first;
      t->lastPageRow = last;
    }
  }
  // The new range is stored before the hook runs, and an unchanged range costs no recalculation.
  if (t->firstPageRow != oldFirst || t->lastPageRow != oldLast) {
    if (g_pageRecalc) g_pageRecalc(r);
  }
}

// ---------------------------------------------------------------- points

bool rpPtInRect(const Rect& rc, std::int32_t x, std::int32_t y) {
  // Right and bottom edges are excluded, so adjoining rectangles share no point and an empty one
  // contains none.
  return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}

bool rpHitItem(RPInstance* r, RPObjectDef* d, std::int32_t x, std::int32_t y, std::int16_t pane) {
  if (!r || !has_item_rect(d)) return false;
  const std::int32_t kept = r->evaluationRow;
  // The evaluation row is an input here: callers set it to the row under test before calling. The
  // column's offset applies to the attributes only, while the rectangle is placed by the row
  // itself.
  const std::int32_t row = kept;
  r->evaluationRow = row + rpGobRowOffset(d);
  bool hit = false;
  if (visible_in_row(r, d)) {
    Rect rc{};
    item_rect(r, d, row, pane, &rc);
    hit = rpPtInRect(rc, x, y);
  }
  r->evaluationRow = kept;
  return hit;
}

namespace {

// The rows shown that a point's y lies in; -1 for none.
std::int32_t row_under(RPInstance* r, std::int32_t x, std::int32_t y, bool labels) {
  RPDataTable* t = r->dataTable;
  for (std::int32_t row = t->firstPageRow; row >= 0 && row <= t->lastPageRow; ++row) {
    if (!rpTreeStyle().IsRowShown(r, row)) continue;  // the tree shows collapsed nodes and leaves only
    if (labels) {
      Rect rc{};
      rpGetLabelRect(r, &rc, row);
      if (rpPtInRect(rc, x, y)) return row;
      continue;
    }
    std::int32_t top = 0, height = 0;
    row_band(r, row, &top, &height);
    // In this case x plays no part; the whole width of the row counts.
    if (y >= top && y < top + height) return row;
  }
  return -1;
}

}  // namespace

std::int32_t rpRowColFromPoint(RPInstance* r, std::int32_t x, std::int32_t y, std::int32_t* rowOut,
                               std::int32_t* tabOut) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || t->firstPageRow < 0 || y < rpDetailTop(r)) return 0;
  const std::int32_t row = row_under(r, x, y, false);
  if (row < 0) return 0;
  const std::int32_t split = rpSplitPosition(r);
  // A point exactly on the split position belongs to the left pane.
  const std::int16_t pane = split > 0 && x > split ? 1 : 0;
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = row;
  // The first column of the tab order that the test takes.
  auto search = [&](auto&& hit) {
    for (std::int32_t i = 0; t->tabOrder && i < t->tabObjectCount; ++i) {
      RPObjectDef* d = t->tabOrder[i] ? t->tabOrder[i]->definition : nullptr;
      if (!d || d->kind != RP_GOB_COLUMN || !hit(i, d)) continue;
      const auto* c = static_cast<RPColumnDef*>(d);
      // Columns outside the tab order are passed over, and so are protected ones further down
      // unless they are the current cell. The search then goes on to later columns at the same
      // point.
      if (c->tabSequence == RP_COLUMN_NO_TAB) continue;
      const std::int32_t dataRow = row + c->rowInDetail;
      if (dataRow < 0 || dataRow >= rpPrimaryRowCount(r)) continue;
      // Protection is evaluated for the data row, and the base row is restored at once. rpHitItem
      // adds the offset itself, so leaving the data row here would apply it twice for the next
      // column.
      r->evaluationRow = dataRow;
      const bool current = dataRow == t->currentRow && i == t->tabPosition[0];
      const bool protectedColumn = c->protect && attr_px(r, c->protect) != 0;
      r->evaluationRow = row;
      if (protectedColumn && !current) continue;
      if (rowOut) *rowOut = dataRow;
      if (tabOut) *tabOut = i;
      return true;
    }
    return false;
  };
  bool found = search([&](std::int32_t, RPObjectDef* d) { return rpHitItem(r, d, x, y, pane); });
  // A grid-style report's point that hits no column object asks the grid
  // for the column under it.
  if (!found && r->HasObjectList()) {
    // The grid's column runs through the same search, so the tab and protection rules apply to it
    // as well.
    if (RPGob* column = rpInstanceServices().GridColumnAt(r, row, x, y))
      found = search([&](std::int32_t i, RPObjectDef*) { return t->tabOrder[i] == column; });
  }
  r->evaluationRow = kept;
  return found ? 1 : 0;
}

void rpFindObjectAtPoint(RPInstance* r, std::int32_t x, std::int32_t y, std::int32_t detailOnly) {
  if (!r) return;
  // Cleared first, so that the early returns below leave no object and row 0 instead of the
  // previous result.
  r->view.foundObject = nullptr;
  r->view.foundRow = 0;
  RPDataTable* t = r->dataTable;
  if (!t || t->firstPageRow < 0 || x < 0 || y < 0 || x > rpClientWidth(r) || y > rpClientHeight(r)) return;
  if (detailOnly && (y < rpDetailTop(r) || y >= rpFooterTop(r))) return;
  const bool labels = r->IsProcessing(RP_STYLE_LABEL);
  std::int32_t row = row_under(r, x, y, labels);
  // With varying heights the range shown ends at the last row that fits, so the partly visible row
  // below it is tried separately, provided it is on the same page.
  if (row < 0 && !labels && !fixed_height(r)) {
    const std::int32_t next = t->lastPageRow + 1;
    const RPRowSlot* a = rpRowSlotAt(r, t->lastPageRow);
    const RPRowSlot* b = rpRowSlotAt(r, next);
    if (a && b && a->page == b->page) {
      std::int32_t top = 0, height = 0;
      ++t->lastPageRow;
      row_band(r, next, &top, &height);
      if (y >= top && y < top + height) row = next;
      --t->lastPageRow;
    }
  }
  if (row < 0) return;
  const std::int32_t split = rpSplitPosition(r);
  const std::int16_t pane = split > 0 && x > split ? 1 : 0;
  // rpHitItem takes the row it tests from here.
  r->evaluationRow = row;
  // Set before the object search, so a point on an empty part of a row still reports its row.
  r->view.foundRow = row + 1;
  // The order decides between overlapping objects: foreground before detail before background, and
  // within a band the first hit in the list.
  const RPBandDef* bands[] = {r->foreground, r->detail, r->background};
  for (const RPBandDef* b : bands) {
    for (RPObjectDef* d = b ? b->firstObject : nullptr; d; d = d->next) {
      if (!rpHitItem(r, d, x, y, pane)) continue;
      r->view.foundObject = d;
      // A column found in row 4 with an offset of 1 gives 6, the 1-based number of its data row 5.
      if (!labels && d->kind == RP_GOB_COLUMN) r->view.foundRow += rpGobRowOffset(d);
      return;
    }
  }
}
