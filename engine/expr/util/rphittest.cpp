// Hit testing of the report window and its mouse cursor.
#include "engine/expr/util/rphittest.h"

#include <algorithm>
#include <optional>

#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rpgrouprecords.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"

namespace {

using kvp::gdi::Point;
using kvp::gdi::Rect;

struct Hit {
  RPObjectDef* object = nullptr;
  std::int32_t row = -1;
  RPBandDef* band = nullptr;
  std::int16_t offset = 0;
  bool resizeArea = false;
};

// The client top and height of a row's detail band.
void row_extent(RPInstance* r, std::int32_t row, std::int32_t* top, std::int32_t* height) {
  kvp::gdi::Rect rc{};
  RPDataTable* t = r->dataTable;
  // The row rectangle asks for the current page; the rows walked here are on it.
  const std::int32_t first = t->firstPageRow, last = t->lastPageRow;
  rpGetRowRect(r, &rc, row);
  t->firstPageRow = first;
  t->lastPageRow = last;
  *top = rc.top;
  *height = rc.bottom - rc.top;
}

bool frame_zone(RPInstance* r, std::int32_t y, std::int32_t bottom) {
  return r->rowResize && y < bottom && y >= bottom - kvp::gdi::get_system_metrics(kvp::SM_CYFRAME);
}

// A run of bands from a client top down, each tried in turn for y: true
// with the band, the row and y's offset within the band.
struct GroupRun {
  std::int32_t y;
  std::int32_t top;
  bool Try(RPBandDef* band, std::int32_t height, std::int32_t row, Hit* h) {
    const bool in = band && height > 0 && y >= top && y < top + height;
    if (in) {
      h->band = band;
      h->row = row;
      h->offset = static_cast<std::int16_t>(y - top);
    }
    top += std::max(height, 0);
    return in;
  }
};

std::int32_t level_height(RPInstance* r, const std::int32_t* heights, const RPGroupLevel* l, const RPBandDef* band) {
  return heights ? heights[l->level] : rpBandHeightPixels(r, band);
}

// The trailers of the groups that end after the row, innermost first, from
// where the layout put them; *end is where the next band begins (the row's
// bottom when no group ends there).
bool group_trailers(RPInstance* r, std::int32_t row, std::int32_t rowBottom, std::int32_t y, Hit* h,
                    std::int32_t* end) {
  *end = rowBottom;
  const RPGroupBreak* b = rpRowGroupBreak(rpRowSlotAt(r, row));
  if (!b || !b->ending) return false;
  const RPGroupLevel* inner = b->ending;
  while (inner->next) inner = inner->next;
  GroupRun run{y, rpToClientY(r, b->afterRowY, r->detail)};
  for (const RPGroupLevel* l = inner; l; l = l == b->ending ? nullptr : l->previous) {
    if (!rpTreeStyle().IsGroupShown(r, row, l->level)) continue;
    RPBandDef* band = l->definition ? l->definition->trailerBand : nullptr;
    if (run.Try(band, level_height(r, b->trailerHeights, l, band), row, h)) return true;
  }
  *end = run.top;
  return false;
}

// The headers of the groups that start at the row, outermost first.
bool group_headers(RPInstance* r, std::int32_t row, std::int32_t y, Hit* h) {
  const RPGroupBreak* b = rpRowGroupBreak(rpRowSlotAt(r, row));
  if (!b || !b->starting) return false;
  GroupRun run{y, rpToClientY(r, b->headerPosition, r->detail)};
  for (const RPGroupLevel* l = b->starting; l; l = l->next) {
    if (!rpTreeStyle().IsGroupShown(r, row, l->level)) continue;
    RPBandDef* band = l->definition ? l->definition->headerBand : nullptr;
    if (run.Try(band, level_height(r, b->headerHeights, l, band), row, h)) return true;
  }
  return false;
}

// The band of a y that lies in no detail band of the rows shown: the
// headers above the first row shown, the trailers after a row and the
// headers before the next, and after the last row of the data the summary.
bool between_rows(RPInstance* r, std::int32_t y, Hit* h) {
  RPDataTable* t = r->dataTable;
  const std::int32_t count = rpPrimaryRowCount(r);
  const std::int32_t first = t->firstPageRow, last = std::min(t->lastPageRow, count - 1);
  if (first < 0 || group_headers(r, first, y, h)) return first >= 0;
  for (std::int32_t row = first; row <= last; ++row) {
    std::int32_t top = 0, height = 0, end = 0;
    row_extent(r, row, &top, &height);
    if (group_trailers(r, row, top + height, y, h, &end)) return true;
    if (row + 1 < count && group_headers(r, row + 1, y, h)) return true;
    if (row == count - 1 && r->summary) {
      GroupRun run{y, end};
      if (run.Try(r->summary, rpBandHeightPixels(r, r->summary), row, h)) return true;
    }
  }
  return false;
}

// Where the header bands begin and the footer band begins.
struct BandLimits {
  std::int32_t headerTop;
  std::int32_t footerTop;
};

// The coordinates a point is tested in. On the screen they are the
// window's: the headers stand from its top and the footer at its foot. A
// previewed page is drawn from its margins on the canvas, its sheet from
// the sheet's top and scrolled into as far as the view is: while a point of
// it is tested, the point is taken to the page's own coordinates and the
// view is the one the preview paints the sheet with, and the bands are the
// page's: the headers from the page's top, the footer up from its bottom
// (the canvas less the margins), both less the vertical scroll into the
// sheet. The printer's clip regions of the areas are set up first.
class PointFrame {
 public:
  PointFrame(RPInstance* r, std::int32_t* x, std::int32_t* y) : r_(r), scroll_(r->view.scrollY) {
    if (!(r->stateFlags & RP_STATE_PRINT_PREVIEW)) return;
    preview_ = true;
    RPInstanceServices& s = rpInstanceServices();
    s.SetPrinterClips(r);
    std::int32_t sheetTop = 0;
    if (!s.PreviewSheetTop(r, &sheetTop)) sheetTop = 0;
    r->view.scrollY = sheetTop + scroll_;
    *x -= r->pixelMargin[0];
    *y -= r->pixelMargin[1];
  }
  ~PointFrame() {
    if (preview_) r_->view.scrollY = scroll_;
  }
  PointFrame(const PointFrame&) = delete;
  PointFrame& operator=(const PointFrame&) = delete;
  BandLimits Limits() const {
    if (!preview_) return {0, rpFooterTop(r_)};
    const std::int32_t pageBottom = r_->previewPageHeight - r_->pixelMargin[3] - r_->pixelMargin[1] - scroll_;
    return {-scroll_, pageBottom - rpBandHeightPixels(r_, r_->footer)};
  }

 private:
  RPInstance* r_;
  std::int32_t scroll_;
  bool preview_ = false;
};

// The band and row of a point (in the frame's coordinates); false when
// the point finds nothing.
bool locate(RPInstance* r, std::int32_t x, std::int32_t y, const BandLimits& limits, Hit* h) {
  RPDataTable* t = r->dataTable;
  const std::int32_t first = t ? t->firstPageRow : -1, last = t ? t->lastPageRow : -1;
  // Above a previewed page lies no band of it.
  if (y < limits.headerTop) return false;
  std::int32_t top = limits.headerTop;
  for (RPBandDef* b = r->header; b; b = b->next) {
    top += rpBandHeightPixels(r, b);
    if (y < top) {
      h->band = b;
      h->row = first;
      return true;
    }
  }
  if (y >= limits.footerTop && r->footer) {
    h->band = r->footer;
    h->row = last;
    return true;
  }
  if (!t || rpPrimaryRowCount(r) <= 0 || first < 0) return true;
  if (r->IsProcessing(RP_STYLE_LABEL)) {
    for (std::int32_t row = first; row <= last; ++row) {
      Rect rc{};
      rpGetLabelRect(r, &rc, row);
      if (rpPtInRect(rc, x, y)) {
        h->band = r->detail;
        h->row = row;
        return true;
      }
    }
    return true;
  }
  for (std::int32_t row = last; row >= first; --row) {
    if (!rpTreeStyle().IsRowShown(r, row)) continue;  // a collapsed or hidden node takes no room
    std::int32_t rowTop = 0, height = 0;
    row_extent(r, row, &rowTop, &height);
    if (y >= rowTop && y < rowTop + height) {
      h->band = r->detail;
      h->row = row;
      h->resizeArea = frame_zone(r, y, rowTop + height) && !(r->detail && r->detail->heightAutosize);
      return true;
    }
  }
  between_rows(r, y, h);
  return true;
}

bool is_group_band(const RPInstance* r, const RPBandDef* band) {
  for (const RPGroupDef* g = r->groups; g && band; g = g->next)
    if (g->headerBand == band || g->trailerBand == band) return true;
  return false;
}

RPObjectDef* find_in(RPInstance* r, RPBandDef* band, std::int32_t row, std::int32_t x, std::int32_t y) {
  if (!band) return nullptr;
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = row < 0 ? 0 : row;
  RPObjectDef* o = rpFindObjectInBand(r, band->firstObject, Point{x, y}, nullptr);
  r->evaluationRow = kept;
  return o;
}

void* stock(RPInstance* r, std::uintptr_t id) { return rpEvalServices().StockCursor(r, static_cast<std::uint32_t>(id)); }

void* class_cursor(RPInstance* r) {
  if (void* c = rpEvalServices().ClassCursor(r)) return c;
  auto* window = static_cast<kvp::HWND>(r->window);
  return window ? reinterpret_cast<void*>(kvp::usr::get_class_long_ptr(window, kvp::GCLP_HCURSOR)) : nullptr;
}

void* mode_cursor(RPInstance* r, std::int16_t mode) {
  switch (mode) {
    case RP_DRAG_TOP: case RP_DRAG_BOTTOM: return stock(r, kvp::IDC_SIZENS);
    case RP_DRAG_TOPLEFT: case RP_DRAG_BOTTOMRIGHT: return stock(r, kvp::IDC_SIZENWSE);
    case RP_DRAG_TOPRIGHT: case RP_DRAG_BOTTOMLEFT: return stock(r, kvp::IDC_SIZENESW);
    case RP_DRAG_LEFT: case RP_DRAG_RIGHT: return stock(r, kvp::IDC_SIZEWE);
    default: return nullptr;
  }
}

// The engine's row-resize cursor, loaded once.
constexpr std::uint32_t kRowResizeCursor = 5;
void* row_resize_cursor(RPInstance* r) {
  if (!r->view.rowResizeCursor) r->view.rowResizeCursor = stock(r, kRowResizeCursor);
  return r->view.rowResizeCursor;
}

void* pointer_of(RPInstance* r, RPAttrValue* pointer) { return pointer ? rpEvalPointerAttr(r, pointer) : nullptr; }

// The handle zone of a point outside an object's own rectangle.
std::int16_t handle_mode(const Rect& rc, std::int32_t x, std::int32_t y) {
  const std::int32_t cx = kvp::gdi::get_system_metrics(kvp::SM_CXSIZE);
  const std::int32_t cy = kvp::gdi::get_system_metrics(kvp::SM_CYSIZE);
  const bool nearTop = y < rc.top + cy, nearBottom = y >= rc.bottom - cy;
  const bool nearLeft = x < rc.left + cx, nearRight = x >= rc.right - cx;
  if (x < rc.left) return nearTop ? RP_DRAG_TOPLEFT : nearBottom ? RP_DRAG_BOTTOMLEFT : RP_DRAG_LEFT;
  if (x >= rc.right) return nearTop ? RP_DRAG_TOPRIGHT : nearBottom ? RP_DRAG_BOTTOMRIGHT : RP_DRAG_RIGHT;
  if (y < rc.top) return nearLeft ? RP_DRAG_TOPLEFT : nearRight ? RP_DRAG_TOPRIGHT : RP_DRAG_TOP;
  if (y >= rc.bottom) return nearLeft ? RP_DRAG_BOTTOMLEFT : nearRight ? RP_DRAG_BOTTOMRIGHT : RP_DRAG_BOTTOM;
  return RP_DRAG_NONE;
}

}  // namespace

std::int32_t rpHitTest(RPInstance* r, std::int32_t x, std::int32_t y, RPObjectDef** object, std::int32_t* row,
                       RPBandDef** band, std::int16_t* offset, std::int32_t option) {
  (void)option;
  Hit h;
  const std::int32_t split = r ? rpSplitPosition(r) : 0;
  bool found = false;
  if (r) {
    const std::int16_t keptPane = r->view.pane;
    r->view.pane = split > 0 && x > split ? 1 : 0;
    const bool inClient = x >= 0 && y >= 0 && x <= rpClientWidth(r) && y <= rpClientHeight(r);
    std::optional<PointFrame> frame;
    if (inClient) frame.emplace(r, &x, &y);
    found = inClient && locate(r, x, y, frame->Limits(), &h);
    if (found) {
      r->view.mouseRow = h.row;
      RPObjectDef* o = find_in(r, r->foreground, h.row, x, y);
      RPBandDef* in = o ? r->foreground : nullptr;
      if (!o && h.band && (h.band == r->summary || is_group_band(r, h.band))) {
        // Objects of these bands lie at their offset within the band.
        o = find_in(r, h.band, h.row, x, h.offset + rpToClientY(r, 0, h.band));
        in = h.band;
      } else if (!o && h.band && (h.band == r->footer || rpIsHeaderBand(r, h.band) || h.band == r->detail)) {
        o = find_in(r, h.band, h.row, x, y);
        in = h.band;
      } else if (!o && h.band) {
        o = find_in(r, r->detail, h.row, x, y);
        in = h.band;
      }
      if (!o) {
        o = find_in(r, r->background, h.row, x, y);
        in = o ? r->background : nullptr;
      }
      if (o && (in == r->foreground || in == r->background)) {
        h.band = in;
        h.offset = 0;
      }
      h.object = o;
      const std::int32_t n = rpInstanceServices().RowsAcross(r);
      if (o && n >= 2 && (o->kind == RP_GOB_COLUMN || o->kind == RP_GOB_INKPIC) && h.row >= 0) {
        const std::int32_t k = (h.row + 1) % n;
        const std::int32_t d = k ? n - k : 0;
        const std::int32_t corrected = h.row + d - n + rpGobRowOffset(o) + 1;
        if (corrected < 0 || corrected >= rpPrimaryRowCount(r)) {
          h.row = -1;
          h.object = nullptr;
        } else {
          h.row = corrected;
        }
      }
    }
    r->view.pane = keptPane;
  }
  if (object) *object = h.object;
  if (row) *row = h.row;
  if (band) *band = h.band;
  if (offset) *offset = h.offset;
  if (!found) return 0;
  if (h.object) return 1;
  return h.resizeArea ? -1 : 0;
}

std::int32_t rpRowFromY(RPInstance* r, std::int32_t x, std::int32_t y) {
  RPDataTable* t = r ? r->dataTable : nullptr;
  if (!t || rpPrimaryRowCount(r) <= 0 || t->firstPageRow < 0) return -1;
  const std::int32_t first = t->firstPageRow, last = t->lastPageRow;
  if (y < 0 || y < rpDetailTop(r)) return first;
  if (y > rpClientHeight(r) || y >= rpFooterTop(r)) return last;
  if (r->IsProcessing(RP_STYLE_LABEL)) {
    for (std::int32_t row = first; row <= last; ++row) {
      Rect rc{};
      rpGetLabelRect(r, &rc, row);
      if (rpPtInRect(rc, x, y)) return row;
    }
    return -1;
  }
  for (std::int32_t row = last; row >= first; --row) {
    if (!rpTreeStyle().IsRowShown(r, row)) continue;
    std::int32_t top = 0, height = 0;
    row_extent(r, row, &top, &height);
    if (y >= top && y < top + height) return row;
  }
  Hit h;
  return between_rows(r, y, &h) ? h.row : last;
}

void rpSetCursorForPoint(RPInstance* r, std::int32_t x, std::int32_t y) {
  if (!r) return;
  RPViewState& v = r->view;
  const bool rowDrag = v.dragMode == RP_DRAG_ROWRESIZE || v.dragMode == RP_DRAG_ROWRESIZE_END ||
                       v.dragMode == RP_DRAG_ROWRESIZE_OTHER;
  if (v.dragging && rowDrag) {
    RPCursor::SetCursor(row_resize_cursor(r));
    return;
  }
  if (v.dragging && v.dragMode) {
    void* c = v.dragMode == RP_DRAG_MOVE ? pointer_of(r, v.mouseObject ? v.mouseObject->pointer : nullptr)
              : v.dragMode == RP_DRAG_SECOND || v.dragMode == RP_DRAG_SECOND_OTHER ? v.dragCursor
                                                                                  : mode_cursor(r, v.dragMode);
    RPCursor::SetCursor(c ? c : class_cursor(r));
    return;
  }
  v.mouseObject = nullptr;
  v.dragMode = RP_DRAG_NONE;
  RPEvalServices& services = rpEvalServices();
  const bool ownPointers = r->IsProcessing(1) || r->IsProcessing(RP_STYLE_CROSSTAB) || r->IsProcessing(9) ||
                           (r->stateFlags & RP_STATE_PRINT_PREVIEW);
  if (void* c = ownPointers ? services.StyleCursor(r, x, y) : nullptr) {
    RPCursor::SetCursor(c);
    return;
  }
  const bool outside = x < 0 || y < 0 || x > rpClientWidth(r) || y > rpClientHeight(r);
  if (void* c = outside ? services.SplitBarCursor(r, x, y) : nullptr) {
    RPCursor::SetCursor(c);
    return;
  }
  void* cursor = nullptr;
  if (r->cursorTracking || r->rowResize) {
    RPObjectDef* o = nullptr;
    std::int32_t row = -1;
    RPBandDef* band = nullptr;
    std::int16_t offset = 0;
    v.hitTesting = 1;
    const std::int32_t hit = rpHitTest(r, x, y, &o, &row, &band, &offset, 0);
    v.hitTesting = 0;
    if (!o && hit == -1) {
      cursor = row_resize_cursor(r);
      v.dragMode = RP_DRAG_ROWRESIZE;
    } else if (!o) {
      cursor = band ? pointer_of(r, band->pointer) : nullptr;
    } else if (o->kind == RP_GOB_INKPIC) {
      // The ink control of the picture shows its own cursor.
      rpInstanceServices().InkCursorRequest(r, o, x, y);
      return;
    } else {
      v.mouseRow = row;
      if (o->flags & RP_GOB_RESIZEABLE) {
        const std::int32_t kept = r->evaluationRow;
        r->evaluationRow = row < 0 ? 0 : row;
        Rect rc{};
        const bool has = rpObjectClientRect(r, o, 0, &rc);
        r->evaluationRow = kept;
        const std::int16_t mode = has ? handle_mode(rc, x, y) : std::int16_t{RP_DRAG_NONE};
        if (mode) {
          v.dragMode = mode;
          cursor = mode_cursor(r, mode);
        }
      }
      if (!cursor) {
        const std::int32_t kept = r->evaluationRow;
        r->evaluationRow = row < 0 ? 0 : row;
        cursor = pointer_of(r, o->pointer);
        r->evaluationRow = kept;
        if (!cursor && band) cursor = pointer_of(r, band->pointer);
        v.mouseObject = o;
        if ((o->flags & RP_GOB_MOVEABLE) && !v.dragMode) v.dragMode = RP_DRAG_MOVE;
      }
    }
  }
  if (!cursor) {
    // The report's pointer is evaluated for the row under the mouse.
    const std::int32_t kept = r->evaluationRow;
    if (v.mouseRow >= 0) r->evaluationRow = v.mouseRow;
    cursor = pointer_of(r, r->pointer);
    r->evaluationRow = kept;
  }
  RPCursor::SetCursor(cursor ? cursor : class_cursor(r));
}

void rpRefreshCursor(RPInstance* r) {
  auto* window = r ? static_cast<kvp::HWND>(r->window) : nullptr;
  if (!window) return;
  kvp::gdi::Point p{};
  if (!kvp::usr::get_cursor_pos(&p) || !kvp::usr::screen_to_client(window, &p)) return;
  rpSetCursorForPoint(r, p.x, p.y);
}
