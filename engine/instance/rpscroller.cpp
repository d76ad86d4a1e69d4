#include "engine/instance/rpscroller.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/seams/seams.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rplive.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpaccevents.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpgrid.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/user.h"
#include "platform/user/winevent.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using gdi::Rect;

// ---------------------------------------------------------------- bar mapping

std::int32_t rpScrollBarPage(std::int32_t visible, std::int32_t maximum) {
  if (maximum <= 0) return RP_SCROLL_RANGE;
  const std::int64_t v = std::max(visible, 0);
  return static_cast<std::int32_t>(v * RP_SCROLL_RANGE / (v + maximum));
}

std::int32_t rpScrollBarPosition(std::int32_t position, std::int32_t maximum, std::int32_t page) {
  if (maximum <= 0 || position <= 0) return 0;
  const std::int64_t span = RP_SCROLL_RANGE - std::clamp(page, 0, RP_SCROLL_RANGE);
  return static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{position} * span / maximum, span));
}

std::int32_t rpScrollPixelPosition(std::int32_t bar, std::int32_t maximum, std::int32_t page) {
  const std::int64_t span = RP_SCROLL_RANGE - std::clamp(page, 0, RP_SCROLL_RANGE);
  if (maximum <= 0 || span <= 0 || bar <= 0) return 0;
  // bar x maximum / span + 0.99999, truncated, in integers.
  const std::int64_t scaled = std::int64_t{bar} * maximum * 100000 + 99999 * span;
  return static_cast<std::int32_t>(std::min<std::int64_t>(scaled / (span * 100000), maximum));
}

// ---------------------------------------------------------------- painter

void RPScrollPainter::Invalidate(RPInstance* r, const Rect* rect, bool erase) {
  if (r && r->window && !(r->style & RP_CSTYLE_DATASTORE))
    usr::invalidate_rect(static_cast<kvp::HWND>(r->window), rect, erase);
}

void RPScrollPainter::Update(RPInstance* r) {
  if (r && r->window && !(r->style & RP_CSTYLE_DATASTORE)) usr::update_window(static_cast<kvp::HWND>(r->window));
}

namespace {

RPScrollPainter g_basePainter;
RPScrollPainter* g_painter = nullptr;
// The base invalidates and updates the control window through the platform.
KV_SEAM_REGISTER_ONE(g_scrollPainterRegistration, "rpSetScrollPainter", "scrollPainter", g_painter == nullptr,
                     KV_SEAM_REAL);
RPScrollPainter& painter() { return g_painter ? *g_painter : g_basePainter; }

constexpr std::uint32_t kEventContentScrolled = 0x8015;
constexpr std::int32_t kTabNone = 32766;

kvp::HWND hwnd(const RPInstance* r) { return r ? static_cast<kvp::HWND>(r->window) : nullptr; }

std::int32_t frame_bar() { return gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4; }

std::int32_t rows_of(const RPInstance* r) { return rpPrimaryRowCount(r); }

std::int32_t across(RPInstance* r) {
  const std::int32_t n = rpInstanceServices().RowsAcross(r);
  return n > 1 ? n : 1;
}

bool preview(const RPInstance* r) { return (r->stateFlags & RP_STATE_PRINT_PREVIEW) != 0; }
bool grid_like(const RPInstance* r) { return r->IsGridLayout(); }
bool autosizes(const RPInstance* r) { return r->detail && r->detail->heightAutosize; }
bool variable(const RPInstance* r) { return autosizes(r) || (r->stateFlags & RP_STATE_VARIABLE_HEIGHTS); }
bool pixel_mode(const RPInstance* r) { return (r->scroll.flags & RP_SCROLL_PIXEL_MODE) != 0; }

std::int32_t detail_px(RPInstance* r) { return rpBandHeightPixels(r, r->detail); }

std::int32_t row_top(RPInstance* r, std::int32_t row) {
  const RPRowSlot* s = rpRowSlotAt(r, row);
  return s ? s->top : 0;
}
std::int32_t row_height(RPInstance* r, std::int32_t row) {
  if (!variable(r)) return detail_px(r);
  const RPRowSlot* s = rpRowSlotAt(r, row);
  return s ? s->height : 0;
}

std::int32_t header_px(RPInstance* r) { return rpDetailTop(r); }
std::int32_t footer_px(RPInstance* r) { return rpBandHeightPixels(r, r->footer); }

std::int32_t report_width_px(RPInstance* r) {
  return rpUnitsToPixelsX(r, r->reportWidth) + (grid_like(r) ? 1 : 0);
}

bool retrieves_as_needed(const RPInstance* r) { return rpGetSetting(r, RPSetting::RetrieveAsNeeded); }

// The bar window of pane 1 (id 1), pane 2 (id 2) or the vertical bar (id 3).
kvp::HWND bar_window(RPInstance* r, std::int32_t which) {
  return r->window ? usr::get_dlg_item(hwnd(r), which + 1) : nullptr;
}

// A style bit of the control (WS_HSCROLL and WS_VSCROLL as it was made).
bool has_style(const RPInstance* r, std::uint32_t bit) { return (r->style & bit) != 0; }

void set_split_offset(RPInstance* r) {
  r->view.splitOffset = r->scroll.split ? r->scroll.hPosition2 - r->scroll.split - frame_bar() : 0;
}

}  // namespace

RPScrollPainter* rpSetScrollPainter(RPScrollPainter* p) {
  RPScrollPainter* previous = g_painter;
  g_painter = p;
  return previous;
}

// ---------------------------------------------------------------- bars

void RPScroller::SetBar(std::int32_t which, std::int32_t position, std::int32_t visible, std::int32_t maximum) {
  RPInstance* r = Instance();
  if (!r || !r->window) return;
  const std::int32_t page = rpScrollBarPage(visible, maximum);
  usr::ScrollInfo info{sizeof(usr::ScrollInfo), kvp::SIF_RANGE | kvp::SIF_PAGE | kvp::SIF_POS, 0, RP_SCROLL_RANGE,
                       static_cast<std::uint32_t>(page), rpScrollBarPosition(position, maximum, page), 0};
  if (kvp::HWND child = bar_window(r, which)) {
    usr::set_scroll_info(child, kvp::SB_CTL, &info, true);
  } else if (which != 1) {
    const std::int32_t bar = which == 2 ? kvp::SB_VERT : kvp::SB_HORZ;
    const std::uint32_t style = which == 2 ? kvp::WS_VSCROLL : kvp::WS_HSCROLL;
    if (has_style(r, style)) usr::set_scroll_info(hwnd(r), bar, &info, true);
  }
}

void RPScroller::ShowBar(std::int32_t which, bool show) {
  RPInstance* r = Instance();
  if (!r || !r->window) return;
  if (kvp::HWND child = bar_window(r, which)) {
    usr::show_window(child, show ? kvp::SW_SHOW : kvp::SW_HIDE);
  } else if (which != 1) {
    const std::int32_t bar = which == 2 ? kvp::SB_VERT : kvp::SB_HORZ;
    const std::uint32_t style = which == 2 ? kvp::WS_VSCROLL : kvp::WS_HSCROLL;
    if (!show) usr::set_scroll_range(hwnd(r), bar, 0, 0, true);
    if (has_style(r, style)) usr::show_scroll_bar(hwnd(r), bar, show);
  }
}

std::int32_t RPScroller::UpdateHorizontalRange(bool byRow, std::int32_t detailHeight) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  const std::int32_t oldClient = s.clientHeight, oldBody = s.bodyHeight;
  s.clientWidth = std::max(rpClientWidth(r), 0);
  s.clientHeight = std::max(rpClientHeight(r), 0);
  std::int32_t body = s.clientHeight;
  if (body > footer_px(r)) body -= footer_px(r);
  if (body > header_px(r)) body -= header_px(r);
  // Whole rows only; a row taller than the body keeps the body (it then
  // scrolls by pixels).
  if (byRow && !r->groups && detailHeight > 0 && body >= detailHeight) body -= body % detailHeight;
  s.bodyHeight = body;
  s.hLine = r->hScrollStep > 0 ? r->hScrollStep : std::max<std::int32_t>(r->charWidth, 10);
  const std::int32_t width = s.reportWidth;
  if (!(r->style & 0x10) && s.clientWidth < 1) {
    r->view.scrollX = s.hPosition2 = 0;
    s.hMax[0] = s.hMax[1] = 0;
    s.flags &= ~RP_SCROLL_HRANGES;
  } else if (!has_style(r, kvp::WS_HSCROLL)) {
    s.hMax[0] = std::max(width - s.clientWidth, 0);
    s.flags &= ~RP_SCROLL_HRANGES;
  } else {
    s.visibleWidth[0] = s.split ? s.split : s.clientWidth;
    s.hMax[0] = std::max(width - s.visibleWidth[0], 0);
    const bool pinned = (r->style & 0x800) && r->processing != 8 && r->processing != 9;
    r->view.scrollX = pinned ? s.hMax[0] : std::clamp(r->view.scrollX, 0, s.hMax[0]);
    s.flags |= RP_SCROLL_HRANGES;
    SetBar(0, r->view.scrollX, s.visibleWidth[0], s.hMax[0]);
    if (bar_window(r, 0) && s.hMax[0] > 0) {
      s.clientHeight -= gdi::get_system_metrics(kvp::SM_CYHSCROLL);
      s.bodyHeight -= gdi::get_system_metrics(kvp::SM_CYHSCROLL);
    }
  }
  if (s.split) {
    s.visibleWidth[1] = std::max(s.clientWidth - frame_bar() - s.split, 0);
    s.hMax[1] = std::max(width - s.visibleWidth[1], 0);
    const bool pinned = (r->style & 0x800) && r->processing != 8 && r->processing != 9;
    s.hPosition2 = pinned ? s.hMax[1] : std::clamp(s.hPosition2, 0, s.hMax[1]);
    SetBar(1, s.hPosition2, s.visibleWidth[1], s.hMax[1]);
  } else {
    s.visibleWidth[1] = s.clientWidth;
    s.hMax[1] = 0;
    s.hPosition2 = 0;
  }
  set_split_offset(r);
  return !preview(r) && (oldClient != s.clientHeight || oldBody != s.bodyHeight) ? 1 : 0;
}

std::int32_t RPScroller::UpdateRowRange(std::int32_t detailHeight) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  s.flags &= ~RP_SCROLL_PIXEL_MODE;
  s.vLine = r->groups ? s.bodyHeight : (detailHeight > 0 ? detailHeight : 10);
  const std::int32_t count = rows_of(r);
  const std::int32_t body = s.bodyHeight;
  std::int32_t end = 0;
  if (count > 0 && body > 0) {
    std::int64_t total = std::int64_t{row_top(r, count - 1)} + row_height(r, count - 1);
    total = std::max<std::int64_t>(total, r->layoutHeight);
    if (r->summary) total += rpBandHeightPixels(r, r->summary);
    if (total > body) {
      if (r->groups) {
        end = static_cast<std::int32_t>((total + body - 1) / body * body);
      } else {
        // The first row whose start lies no more than one body height
        // above the end: the last screen is full.
        std::int32_t lo = 0, hi = count - 1;
        while (lo < hi) {
          const std::int32_t mid = lo + (hi - lo) / 2;
          if (row_top(r, mid) + std::int64_t{body} >= total) hi = mid;
          else lo = mid + 1;
        }
        end = row_top(r, lo) + body;
        if (end < total && lo == count - 1) end = static_cast<std::int32_t>(total);
      }
    }
  }
  std::int32_t changed = 0;
  const std::int32_t maximum = std::max(end - body, 0);
  if (maximum > 0 && ((r->style & 0x10) || s.clientHeight >= 1) && has_style(r, kvp::WS_VSCROLL)) {
    if (!(s.flags & RP_SCROLL_VBAR)) {
      s.flags |= RP_SCROLL_VBAR;
      painter().Invalidate(r, nullptr, true);
      changed = 1;
    }
    s.vMax = maximum;
    if (bar_window(r, 2)) s.clientWidth -= gdi::get_system_metrics(kvp::SM_CXVSCROLL);
    r->view.scrollY = std::clamp(r->view.scrollY, 0, maximum);
    SetBar(2, r->view.scrollY, body, maximum);
    ShowBar(2, true);
    rpUpdateVisibleRows(r);
  } else if (maximum > 0) {
    s.vMax = maximum;
    r->view.scrollY = std::clamp(r->view.scrollY, 0, maximum);
  } else {
    r->view.scrollY = 0;
    s.vMax = 0;
    if (s.flags & RP_SCROLL_VBAR) changed = 1;
    s.flags &= ~RP_SCROLL_VBAR;
    if (has_style(r, kvp::WS_VSCROLL)) {
      ShowBar(2, false);
      s.clientWidth = std::max(rpClientWidth(r), 0);
      changed = 1;
    }
  }
  return changed;
}

std::int32_t RPScroller::UpdatePixelRange(std::int32_t detailHeight) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  s.flags |= RP_SCROLL_PIXEL_MODE;
  s.vLine = std::max(s.bodyHeight / 5, 1);
  const std::int32_t count = rows_of(r);
  const std::int32_t row = r->dataTable ? std::clamp(r->dataTable->currentRow, 0, std::max(count - 1, 0)) : 0;
  std::int32_t height = std::max(detailHeight, row_height(r, row));
  if (count > 0 && row == count - 1 && r->summary) height += rpBandHeightPixels(r, r->summary);
  const std::int32_t maximum = std::max(height - s.bodyHeight, 0);
  std::int32_t changed = 0;
  s.vMax = maximum;
  const std::int32_t start = row_top(r, row);
  r->view.scrollY = std::clamp(r->view.scrollY, start, start + maximum);
  if (has_style(r, kvp::WS_VSCROLL)) {
    if (!(s.flags & RP_SCROLL_VBAR)) {
      s.flags |= RP_SCROLL_VBAR;
      painter().Invalidate(r, nullptr, true);
      changed = 1;
    }
    SetBar(2, r->view.scrollY - start, s.bodyHeight, maximum);
    ShowBar(2, true);
  }
  return changed;
}

void RPScroller::UpdateScrollBars() {
  RPInstance* r = Instance();
  if (!r || (r->style & (RP_CSTYLE_DATASTORE | 0x40)) || (r->scroll.flags & RP_SCROLL_UPDATING)) return;
  RPScrollState& s = r->scroll;
  s.flags |= RP_SCROLL_UPDATING;
  const std::int32_t detail = detail_px(r);
  if (r->window) {
    if (has_style(r, kvp::WS_VSCROLL) && bar_window(r, 2))
      usr::show_scroll_bar(hwnd(r), has_style(r, kvp::WS_HSCROLL) && bar_window(r, 0) ? kvp::SB_BOTH : kvp::SB_VERT,
                           false);
    else if (has_style(r, kvp::WS_HSCROLL) && bar_window(r, 0))
      usr::show_scroll_bar(hwnd(r), kvp::SB_HORZ, false);
  }
  bool bodyChanged = false;
  for (int pass = 0; pass < 3; ++pass) {
    // In preview the page is what scrolls across.
    s.reportWidth = preview(r) && r->previewPageWidth > 0 ? r->previewPageWidth : report_width_px(r);
    const bool byRow = !variable(r);
    std::int32_t changed = UpdateHorizontalRange(byRow, detail);
    if (changed) bodyChanged = true;
    if (preview(r)) changed |= UpdatePreviewRange();
    else if (variable(r) || (s.bodyHeight >= detail && s.bodyHeight >= r->lastDetailRowHeight))
      changed |= UpdateRowRange(detail);
    else
      changed |= UpdatePixelRange(detail);
    if (!changed) break;
  }
  s.flags |= RP_SCROLL_RANGES;
  if (bar_window(r, 0)) {
    if (bodyChanged) {
      report->RunLayout(0, 1);
      rpUpdateVisibleRows(r);
    }
    const std::int32_t vbar = (s.flags & RP_SCROLL_VBAR) ? gdi::get_system_metrics(kvp::SM_CXVSCROLL) : 0;
    Rect client{};
    usr::get_client_rect(hwnd(r), &client);
    const std::int32_t width = std::max(client.right - client.left - vbar, 0);
    const std::int32_t height = client.bottom - client.top - gdi::get_system_metrics(kvp::SM_CYHSCROLL);
    s.hMax[0] = std::max(preview(r)  ? s.reportWidth - width + (grid_like(r) ? 1 : 0)
                         : s.split ? s.reportWidth - s.split
                                   : s.reportWidth - width,
                         0);
    const std::int32_t cy = gdi::get_system_metrics(kvp::SM_CYHSCROLL);
    auto place = [&](std::int32_t id, std::int32_t x, std::int32_t w, std::int32_t h, std::int32_t y, bool show) {
      if (kvp::HWND c = usr::get_dlg_item(hwnd(r), id)) {
        usr::move_window(c, x, y, std::max(w, 0), h, false);
        usr::show_window(c, show ? kvp::SW_SHOW : kvp::SW_HIDE);
      }
    };
    place(4, s.split, frame_bar(), cy, height, s.hMax[0] >= 1);
    if (!s.split) {
      place(1, frame_bar(), width - frame_bar(), cy, height, s.hMax[0] > 0);
      place(2, 0, 0, cy, height, false);
    } else {
      place(1, 0, s.split, cy, height, true);
      place(2, s.split + frame_bar(), width - s.split - frame_bar(), cy, height, true);
    }
    const bool vertical = s.vMax > 0;
    place(3, width, gdi::get_system_metrics(kvp::SM_CXVSCROLL), height, 0, vertical);
    place(5, width, gdi::get_system_metrics(kvp::SM_CXVSCROLL), cy, height, vertical && s.hMax[0] > 0);
  }
  s.flags &= ~RP_SCROLL_UPDATING;
}

std::int32_t RPScroller::SetSplit(std::int32_t x) {
  RPInstance* r = Instance();
  if (!r) return 0;
  RPScrollState& s = r->scroll;
  if (x < 1 || x >= rpClientWidth(r)) {
    s.hPosition2 = 0;
    s.split = 0;
  } else {
    if (x >= 2 && !s.split) s.hPosition2 = frame_bar() + x - 1;
    s.split = static_cast<std::int16_t>(x - 1);
  }
  set_split_offset(r);
  UpdateScrollBars();
  set_split_offset(r);
  rpUpdateVisibleRows(r);
  painter().Invalidate(r, nullptr, true);
  return 0;
}

std::int32_t RPScroller::ScrollPosition() {
  RPInstance* r = Instance();
  if (!r) return 0;
  return r->scroll.rightPane ? r->scroll.hPosition2 : r->view.scrollX;
}

// ---------------------------------------------------------------- moving the current cell

std::int32_t RPScroller::FirstVisibleAnswer() const {
  RPInstance* r = Instance();
  if (!r || !r->dataTable) return 0;
  const RPInstance* shown = rpIsNestedInstance(r) && r->outerInstance ? r->outerInstance : r;
  const std::int32_t first = shown->dataTable ? shown->dataTable->firstPageRow : -1;
  return first >= 0 ? first + 1 : 0;
}

bool RPScroller::RetrieveMore(bool all, std::int32_t upTo) {
  RPInstance* r = Instance();
  if (!retrieves_as_needed(r)) return false;
  const std::int32_t before = rows_of(r);
  // Batch after batch until the row is there (or the rows end).
  do {
    const std::int32_t now = rows_of(r);
    tblContinueRetrieve(r, all ? 1 : 0);
    if (rows_of(r) == now) break;
  } while (!all && upTo >= rows_of(r));
  if (rows_of(r) != before) {
    report->RunLayout(0, 1);
    rpUpdateVisibleRows(r);
    UpdateScrollBars();
  }
  return rows_of(r) != before;
}

// ---------------------------------------------------------------- print preview

namespace {

// The preview's pages: the page table's pages (each record spans its page
// count) in rows of pages side by side (newspaper columns), each row as
// high as a page times the panels across.
struct PreviewPages {
  RPPageLayout* layout = nullptr;
  std::int32_t pages = 0, across = 1, rows = 0, panels = 1, height = 0;
  std::int32_t current = 0;  // the row of pages shown
};

PreviewPages preview_pages(RPInstance* r) {
  PreviewPages p;
  p.layout = rpInstanceServices().PageLayout(r);
  p.height = r->previewPageHeight > 0 ? r->previewPageHeight : std::max(r->scroll.clientHeight, 1);
  if (!p.layout || !p.layout->pages || p.layout->lastIndex < 0) return p;
  for (std::int32_t i = 0; i <= p.layout->lastIndex; ++i) p.pages += std::max(p.layout->pages[i].pageCount, 1);
  p.across = std::max(p.layout->columns, 1);
  p.rows = (p.pages + p.across - 1) / p.across;
  if (p.across == 1 && r->processing != RP_STYLE_LABEL) rpGetReportPixelWidth(r, nullptr, nullptr, &p.panels);
  p.panels = std::max(p.panels, 1);
  p.current = std::clamp(p.layout->pageIndex + (p.across == 1 ? p.layout->pageOffset : 0), 0, std::max(p.rows - 1, 0));
  return p;
}

// The height of the preview's view: the client, at most a page.
std::int32_t preview_view(RPInstance* r, const PreviewPages& p) { return std::min(r->scroll.clientHeight, p.height); }

// The stacked position of the view: the rows of pages above it and the
// offset within the current one.
std::int32_t preview_position(RPInstance* r, const PreviewPages& p) {
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(std::int64_t{p.current} * p.height * p.panels + r->view.scrollY, INT32_MAX));
}

}  // namespace

std::int32_t RPScroller::UpdatePreviewRange() {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  const PreviewPages p = preview_pages(r);
  const std::int32_t view = preview_view(r, p);
  s.bodyHeight = p.height;
  s.vLine = p.height > s.clientHeight ? std::max(s.clientHeight / 5, 1) : p.height;
  const std::int64_t stacked = std::int64_t{std::max(p.rows, 1)} * p.height * p.panels;
  const std::int32_t maximum = static_cast<std::int32_t>(std::clamp<std::int64_t>(stacked - view, 0, INT32_MAX));
  const bool changedBar = ((s.flags & RP_SCROLL_VBAR) != 0) != (maximum > 0 && p.rows > 0);
  if (maximum <= 0 || p.rows <= 0 || (s.clientHeight >= p.height && p.rows == 1 && p.panels == 1)) {
    r->view.scrollY = 0;
    s.vMax = 0;
    s.flags &= ~RP_SCROLL_VBAR;
    if (has_style(r, kvp::WS_VSCROLL)) ShowBar(2, false);
    return changedBar ? 1 : 0;
  }
  s.vMax = maximum;
  r->view.scrollY = std::clamp(r->view.scrollY, 0, std::max(p.height * p.panels - view, 0));
  if (has_style(r, kvp::WS_VSCROLL)) {
    s.flags |= RP_SCROLL_VBAR;
    SetBar(2, preview_position(r, p), view, maximum);
    ShowBar(2, true);
  }
  return 0;
}

std::int32_t RPScroller::ShowPreviewPage(std::int32_t row, std::int32_t offset) {
  RPInstance* r = Instance();
  PreviewPages p = preview_pages(r);
  if (!p.layout || p.rows <= 0) return 1;
  row = std::clamp(row, 0, p.rows - 1);
  offset = std::clamp(offset, 0, std::max(p.height * p.panels - preview_view(r, p), 0));
  if (row == p.current && offset == r->view.scrollY && p.layout->pageOffset == 0) return 0;
  const std::int32_t before = preview_position(r, p);
  const RPDataTable* t = r->dataTable;
  const std::int32_t oldFirst = t ? t->firstPageRow : -1, oldLast = t ? t->lastPageRow : -1;
  p.layout->pageIndex = row;
  p.layout->pageOffset = 0;
  r->view.scrollY = offset;
  p.current = row;
  rpUpdateVisibleRows(r);
  // The page's aggregates go with its rows.
  if (t && (t->firstPageRow != oldFirst || t->lastPageRow != oldLast)) rpRecalcAggregates(r);
  if (!(r->scroll.flags & RP_SCROLL_DRAGGING)) painter().Invalidate(r, nullptr, true);
  const std::int32_t after = preview_position(r, p);
  SetBar(2, after, preview_view(r, p), r->scroll.vMax);
  if (r->scroll.pageTip) PageTip(true);
  if (after != before && rpEventWanted(r, 2, 23)) {
    r->notifyArgs[0] = rpPixelsToUnitsY(r, after);
    report->NotifyOwner(RP_NOTIFY_VSCROLL);
  }
  return 0;
}

std::int32_t RPScroller::ScrollPreview(std::int32_t code, std::int32_t argument) {
  RPInstance* r = Instance();
  if (code == RP_SCROLL_PRIOR_ROW || code == RP_SCROLL_NEXT_ROW) {
    if (r->window) usr::send_message(hwnd(r), kvp::WM_VSCROLL, code == 1 ? kvp::SB_LINEUP : kvp::SB_LINEDOWN, 0);
    return 0;
  }
  if (code == RP_SCROLL_FIRST_COLUMN || code == RP_SCROLL_LAST_COLUMN) {
    if (r->window) usr::send_message(hwnd(r), kvp::WM_HSCROLL, code == 5 ? kvp::SB_LEFT : kvp::SB_RIGHT, 0);
    return 0;
  }
  PreviewPages p = preview_pages(r);
  if (!p.layout || p.rows <= 0) return 1;
  std::int32_t row = p.current;
  switch (code) {
    case RP_SCROLL_FIRST_ROW: row = 0; break;
    case RP_SCROLL_LAST_ROW: row = p.rows - 1; break;
    case RP_SCROLL_PAGE_UP:
      if (p.current <= 0) return 1;
      row = p.current - 1;
      break;
    case RP_SCROLL_PAGE_DOWN: {
      // The rows of the next page come first when they are still to be
      // retrieved.
      const RPPageRecord& last = p.layout->pages[p.layout->lastIndex];
      if (p.current + 1 >= p.rows - 1 && last.lastRow + 1 >= rows_of(r) && RetrieveMore(false)) p = preview_pages(r);
      if (!p.layout || p.current + 1 >= p.rows) return 1;
      row = p.current + 1;
      break;
    }
    case RP_SCROLL_TO_ROW: {
      const std::int32_t wanted0 = std::max(argument - 1, 0);
      if (wanted0 >= rows_of(r)) RetrieveMore(false, wanted0);
      p = preview_pages(r);
      if (!p.layout || p.rows <= 0) return 1;
      const std::int32_t wanted = std::min(wanted0, std::max(rows_of(r) - 1, 0));
      std::int32_t page = 0;
      for (std::int32_t i = 0; i < p.layout->lastIndex; ++i) {
        if (wanted <= p.layout->pages[i].lastRow) break;
        page += std::max(p.layout->pages[i].pageCount, 1);
      }
      row = page / p.across;
      break;
    }
    default: return 1;
  }
  ShowPreviewPage(row, 0);
  return 0;
}

std::int32_t RPScroller::ScrollTo(std::int32_t code, std::int32_t argument) {
  RPInstance* r = Instance();
  if (!r || !r->dataTable) return 1;
  RPDataTable* t = r->dataTable;
  if (preview(r)) return ScrollPreview(code, argument);
  if (rows_of(r) <= 0) return 1;
  if (code == RP_SCROLL_TO_ROW && (r->scroll.flags & RP_SCROLL_MOVING)) return 0;
  RPScrollState& s = r->scroll;
  s.flags |= RP_SCROLL_MOVING;
  struct Clear {
    RPScrollState& s;
    ~Clear() { s.flags &= ~RP_SCROLL_MOVING; }
  } clear{s};

  const std::int32_t n = across(r);
  const std::int32_t columns = t->tabOrder ? t->tabObjectCount : 0;
  std::int32_t row = std::max(t->currentRow, 0);
  std::int32_t column = t->currentColumn;
  const bool hasColumn = column >= 0 && column < columns;
  auto last_row = [&] { return rows_of(r) - 1; };
  std::int32_t result = 0;
  switch (code) {
    case RP_SCROLL_PRIOR_ROW:
      if (row - n < 0) return 1;
      row -= n;
      break;
    case RP_SCROLL_NEXT_ROW:
      if (row + n > last_row()) RetrieveMore(false);
      if (row + n > last_row()) return 1;
      row += n;
      break;
    case RP_SCROLL_PRIOR_COLUMN:
      if (!hasColumn) return 1;
      if (column > 0) {
        --column;
      } else {
        if (row - n < 0 || pixel_mode(r)) return 1;
        row -= n;
        column = columns - 1;
      }
      break;
    case RP_SCROLL_NEXT_COLUMN:
      if (!hasColumn) return 0;
      if (column + 1 < columns) {
        ++column;
      } else {
        if (row + n > last_row()) RetrieveMore(false);
        if (row + n > last_row()) return 1;
        row += n;
        column = 0;
      }
      break;
    case RP_SCROLL_FIRST_COLUMN: column = columns > 0 ? 0 : column; break;
    case RP_SCROLL_LAST_COLUMN: column = columns > 0 ? columns - 1 : column; break;
    case RP_SCROLL_FIRST_ROW:
      row = 0;
      if (columns > 0) column = 0;
      break;
    case RP_SCROLL_LAST_ROW:
      RetrieveMore(true);
      row = last_row();
      if (columns > 0) column = columns - 1;
      break;
    case RP_SCROLL_PAGE_UP: {
      const std::int32_t page = pixel_mode(r) ? detail_px(r) : s.bodyHeight;
      row = r->view.scrollY < page ? 0 : rpRowAtPosition(r, r->view.scrollY - page);
      break;
    }
    case RP_SCROLL_PAGE_DOWN: {
      const std::int32_t page = pixel_mode(r) ? detail_px(r) : s.bodyHeight;
      for (int i = 0; i < 2 && retrieves_as_needed(r) && rpRowAfterPosition(r, r->view.scrollY + 2 * page) >= rows_of(r);
           ++i)
        if (!RetrieveMore(false)) break;
      row = variable(r) ? std::min(t->lastPageRow + 1, last_row())
                        : std::min(rpRowAtPosition(r, r->view.scrollY + page), last_row());
      break;
    }
    case RP_SCROLL_TO_ROW: {
      row = std::max(argument - 1, 0);
      if (row > last_row()) RetrieveMore(false, row);
      row = std::min(row, last_row());
      if (n > 1) row -= row % n;
      break;
    }
    case RP_SCROLL_TO_COLUMN: {
      std::int32_t found = -1;
      for (std::int32_t i = 0; i < columns && found < 0; ++i)
        if (t->tabOrder[i] && rpInstanceServices().ColumnNumber(t->tabOrder[i]) == argument) found = i;
      if (found < 0 || rpInstanceServices().TabSequence(t->tabOrder[found]) == kTabNone) return 0;
      column = found;
      break;
    }
    default:
      // 13 to 18 keep the current cell and only bring it into view.
      break;
  }

  const std::int32_t oldRow = t->currentRow;
  const std::int32_t oldColumn = t->currentColumn;
  if (row != oldRow || column != oldColumn) {
    // The editor's move accepts the pending text itself.
    if (t->tableObject && hasColumn && !rpEditorService(report) && !t->tableObject->AcceptText(nullptr, -1)) return 1;
    if (hasColumn && rpEditorService(report)) {
      auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
      if (control) control->SuspendChildTracking();
      report->EditorMoveToCell(row, column, 0);
      if (control) control->ResumeChildTracking();
    } else {
      if (row != oldRow) {
        if (!report->NotifyRowFocusChanging(oldRow, row)) return 1;
        report->MoveCurrentRow(row, oldRow, 0);
      }
      t->currentColumn = static_cast<std::int16_t>(column);
    }
  }

  // The vertical delta that brings the row into view.
  std::int32_t dy = 0;
  const std::int32_t top = row_top(r, row);
  const std::int32_t bottom = top + row_height(r, row);
  const std::int32_t viewTop = r->view.scrollY;
  const std::int32_t viewBottom = viewTop + s.bodyHeight;
  if (pixel_mode(r)) {
    if (row != oldRow) dy = top - viewTop;
    else if (code == RP_SCROLL_LAST_ROW) dy = top + s.vMax - viewTop;
  } else if (top < viewTop) {
    dy = top - viewTop;
  } else if (bottom > viewBottom) {
    if ((code == RP_SCROLL_NEXT_ROW || code == RP_SCROLL_TO_ROW) && oldRow >= 0 && row == t->lastPageRow + 1) {
      const std::int32_t step = std::max(s.vLine, 1);
      dy = (bottom - viewBottom + step - 1) / step * step;
    } else {
      dy = top - viewTop;
      if (!variable(r) && s.vLine > 0) dy = (top - top % s.vLine) - viewTop;
    }
  }
  const std::int32_t maxY = pixel_mode(r) ? top + s.vMax : s.vMax;
  dy = std::clamp(viewTop + dy, 0, std::max(maxY, 0)) - viewTop;
  if (pixel_mode(r) && row != oldRow) dy = top - viewTop;

  // The horizontal delta that brings the cell into view.
  std::int32_t dx = 0;
  const std::int32_t pane = s.rightPane;
  if (!(r->style & 0x200) && column >= 0 && column < columns && t->tabOrder[column]) {
    Rect cell{};
    if (rpGetItemRect(r, &cell, row, t->tabOrder[column]->definition, static_cast<std::int16_t>(pane))) {
      if (grid_like(r)) {
        --cell.left;
        ++cell.right;
      }
      const std::int32_t left = pane ? s.split + frame_bar() : 0;
      const std::int32_t right = pane ? s.clientWidth : (s.split ? s.split : s.clientWidth);
      if (cell.left < left) dx = cell.left - left;
      else if (cell.right > right) dx = std::min(cell.right - right, cell.left - left);
      const std::int32_t position = pane ? s.hPosition2 : r->view.scrollX;
      dx = std::clamp(position + dx, 0, s.hMax[pane]) - position;
    }
  }
  const std::int32_t oldFirst = t->firstPageRow, oldLast = t->lastPageRow;
  if (dx) {
    if (pane) {
      s.hPosition2 += dx;
      set_split_offset(r);
    } else {
      r->view.scrollX += dx;
    }
    SetBar(pane, pane ? s.hPosition2 : r->view.scrollX, s.visibleWidth[pane], s.hMax[pane]);
  }
  if (dy) {
    r->view.scrollY += dy;
    SetBar(2, pixel_mode(r) ? r->view.scrollY - top : r->view.scrollY, s.bodyHeight, s.vMax);
  }
  ApplyScroll(dx, dy, pane, oldFirst, oldLast);
  if (pixel_mode(r)) UpdateScrollBars();

  if (t->currentRow != oldRow && rpEventWanted(r, 2, 31) && !(s.flags & RP_SCROLL_ROW_NOTIFY)) {
    s.flags |= RP_SCROLL_ROW_NOTIFY;
    r->notifyArgs[0] = rows_of(r) ? t->currentRow + 1 : 0;
    struct Done {
      RPScrollState& s;
      ~Done() { s.flags &= ~RP_SCROLL_ROW_NOTIFY; }
    } done{s};
    report->NotifyOwner(RP_NOTIFY_ROW_CHANGED);
  }
  if (!r->IsProcessing(RP_STYLE_RICHTEXT) && (t->currentRow != oldRow || t->currentColumn != oldColumn)) {
    RPGob* object = t->currentColumn >= 0 && t->currentColumn < columns ? t->tabOrder[t->currentColumn] : nullptr;
    report->NotifyItemFocusChanged(t->currentRow, object ? rpInstanceServices().ColumnNumber(object) : 0, object);
  }
  return result;
}

std::int32_t RPScroller::ScrollToRow(std::int32_t row) {
  RPInstance* r = Instance();
  if (!r) return 0;
  rpArmed(r, [&] { return ScrollTo(RP_SCROLL_TO_ROW, row); });
  return FirstVisibleAnswer();
}

std::int32_t RPScroller::ScrollByCommand(std::int32_t command) {
  switch (command) {
    case 1316: case 1317: case 1318: case 1319: case 1324: case 1326:
      return HandleScrollMessage(static_cast<std::uint32_t>(command), 0);
    default: return 0;
  }
}

std::int32_t RPScroller::HandleScrollMessage(std::uint32_t message, std::int32_t argument) {
  RPInstance* r = Instance();
  if (!r) return 0;
  std::int32_t code = 0;
  switch (message) {
    case 1315: code = RP_SCROLL_TO_ROW; break;
    case 1316: code = RP_SCROLL_NEXT_ROW; break;
    case 1317: code = RP_SCROLL_PRIOR_ROW; break;
    case 1318: code = RP_SCROLL_PAGE_DOWN; break;
    case 1319: code = RP_SCROLL_PAGE_UP; break;
    case 1324: code = RP_SCROLL_FIRST_ROW; break;
    case 1325: code = RP_SCROLL_FIRST_COLUMN; break;
    case 1326: code = RP_SCROLL_LAST_ROW; break;
    case 1327: code = RP_SCROLL_LAST_COLUMN; break;
    case 1348: code = RP_SCROLL_TO_COLUMN; break;
    default: return 0;
  }
  rpArmed(r, [&] { return ScrollTo(code, argument); });
  return FirstVisibleAnswer();
}

// ---------------------------------------------------------------- scroll-bar messages

std::int32_t RPScroller::MoveHorizontal(std::int32_t pane, std::int32_t delta) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  std::int32_t& position = pane ? s.hPosition2 : r->view.scrollX;
  delta = std::clamp(position + delta, 0, s.hMax[pane]) - position;
  if (!delta) return 0;
  painter().Update(r);
  const std::int32_t first = r->dataTable ? r->dataTable->firstPageRow : -1;
  const std::int32_t last = r->dataTable ? r->dataTable->lastPageRow : -1;
  position += delta;
  set_split_offset(r);
  SetBar(pane, position, s.visibleWidth[pane], s.hMax[pane]);
  ApplyScroll(delta, 0, pane, first, last);
  return 0;
}

std::int32_t RPScroller::OnHScroll(std::int32_t pane, std::int32_t code, std::int32_t position) {
  RPInstance* r = Instance();
  if (!r) return 0;
  RPScrollState& s = r->scroll;
  pane = pane ? 1 : 0;
  const std::int32_t current = pane ? s.hPosition2 : r->view.scrollX;
  std::int32_t delta = 0;
  const auto request = static_cast<std::uint32_t>(code);
  const std::int32_t step = std::max(s.hLine, 1);
  switch (request) {
    case kvp::SB_LINELEFT: delta = -step; break;
    case kvp::SB_LINERIGHT: delta = step; break;
    case kvp::SB_PAGELEFT: delta = -s.visibleWidth[pane]; break;
    case kvp::SB_PAGERIGHT: delta = s.visibleWidth[pane]; break;
    case kvp::SB_THUMBTRACK:
      if (!(r->style & 0x2) && !preview(r)) break;
      [[fallthrough]];
    case kvp::SB_THUMBPOSITION:
      delta = rpScrollPixelPosition(position, s.hMax[pane], rpScrollBarPage(s.visibleWidth[pane], s.hMax[pane])) -
              current;
      break;
    case RP_SCROLL_ABSOLUTE: delta = std::clamp(position, 0, s.hMax[pane]) - current; break;
    case kvp::SB_LEFT: delta = -current; break;
    case kvp::SB_RIGHT: delta = s.hMax[pane] - current; break;
    default: break;
  }
  if (grid_like(r) && !preview(r) && request != RP_SCROLL_ABSOLUTE && request != kvp::SB_THUMBTRACK &&
      request != kvp::SB_THUMBPOSITION) {
    if (rpGridService(report)) delta = report->SpreadSheetAlignScroll(code, pane, delta);
  }
  return MoveHorizontal(pane, delta);
}

std::int32_t RPScroller::MoveVertical(std::int32_t delta) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  std::int32_t low = 0, high = s.vMax, base = 0;
  if (pixel_mode(r) && r->dataTable) {
    base = row_top(r, std::max(r->dataTable->currentRow, 0));
    low = base;
    high = base + s.vMax;
  }
  delta = std::clamp(r->view.scrollY + delta, low, std::max(high, low)) - r->view.scrollY;
  if (!delta) return 0;
  painter().Update(r);
  const std::int32_t first = r->dataTable ? r->dataTable->firstPageRow : -1;
  const std::int32_t last = r->dataTable ? r->dataTable->lastPageRow : -1;
  r->view.scrollY += delta;
  SetBar(2, r->view.scrollY - base, s.bodyHeight, s.vMax);
  ApplyScroll(0, delta, 0, first, last);
  return 0;
}

void RPScroller::PageTip(bool show) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  if (!show) {
    if (s.pageTip) usr::destroy_window(static_cast<kvp::HWND>(s.pageTip));
    s.pageTip = nullptr;
    return;
  }
  if (!r->window) return;
  std::int32_t page = 1;
  if (const RPPageLayout* layout = rpInstanceServices().PageLayout(r)) page = layout->pageIndex + 1;
  if (const std::int32_t number = rpCurrentPageNumber(r); number > 0) page = number;
  const std::string number = std::to_string(page);
  std::u16string text = u"Page: ";
  text.append(number.begin(), number.end());
  if (!s.pageTip) {
    s.pageTip = usr::create_window(0, u"edit", text.c_str(), 0x50800800u, s.clientWidth - 100, s.clientHeight / 2, 80,
                                   25, hwnd(r), nullptr, nullptr, nullptr);
  } else {
    usr::set_window_text(static_cast<kvp::HWND>(s.pageTip), text.c_str());
  }
}

std::int32_t RPScroller::OnVScrollPreview(std::uint32_t request, std::int32_t position) {
  RPInstance* r = Instance();
  RPScrollState& s = r->scroll;
  if (request == kvp::SB_ENDSCROLL) {
    s.flags &= ~RP_SCROLL_DRAGGING;
    PageTip(false);
    return 0;
  }
  const PreviewPages p = preview_pages(r);
  if (!p.layout || p.rows <= 0) return 0;
  const std::int32_t view = preview_view(r, p);
  const std::int32_t span = p.height * p.panels;
  const std::int32_t now = preview_position(r, p);
  std::int64_t target = now;
  switch (request) {
    case kvp::SB_LINEUP: target = now - s.vLine; break;
    case kvp::SB_LINEDOWN: target = now + s.vLine; break;
    case kvp::SB_PAGEUP: target = now - std::max(s.clientHeight, s.vLine); break;
    case kvp::SB_PAGEDOWN: target = now + std::max(s.clientHeight, s.vLine); break;
    case kvp::SB_THUMBTRACK:
      s.flags |= RP_SCROLL_DRAGGING;
      [[fallthrough]];
    case kvp::SB_THUMBPOSITION:
      target = rpScrollPixelPosition(position, s.vMax, rpScrollBarPage(view, s.vMax));
      break;
    case kvp::SB_TOP: usr::send_message(hwnd(r), 1324, 0, 0); return 0;
    case kvp::SB_BOTTOM:
      RetrieveMore(true);
      usr::send_message(hwnd(r), 1326, 0, 0);
      return 0;
    case RP_SCROLL_ABSOLUTE: target = position; break;
    default: return 0;
  }
  target = std::clamp<std::int64_t>(target, 0, s.vMax);
  const bool thumb = request == kvp::SB_THUMBTRACK || request == kvp::SB_THUMBPOSITION ||
                     request == RP_SCROLL_ABSOLUTE;
  const std::int32_t maxOffset = std::max(span - view, 0);
  std::int32_t row = std::min(static_cast<std::int32_t>(target / std::max(span, 1)), p.rows - 1);
  std::int32_t within = static_cast<std::int32_t>(target - std::int64_t{row} * span);
  // A page's last part shows at its largest offset; a line or page further
  // down goes on to the next page.
  if (!thumb && row == p.current && within > maxOffset && r->view.scrollY >= maxOffset && p.current + 1 < p.rows) {
    row = p.current + 1;
    within = 0;
  }
  if (row != p.current) {
    // Past the end of the page: the next or prior page by the control's
    // messages, then the offset within it.
    if (thumb || std::abs(row - p.current) > 1) ShowPreviewPage(row, within);
    else usr::send_message(hwnd(r), row > p.current ? 1318 : 1319, 0, 0);
    // A line up into the page above shows its bottom.
    if (!thumb && row < p.current) within = span - view;
    const std::int32_t y = r->view.scrollY;
    within = std::clamp(within, 0, std::max(span - view, 0));
    if (within != y) {
      r->view.scrollY = within;
      painter().Invalidate(r, nullptr, true);
      SetBar(2, preview_position(r, preview_pages(r)), view, s.vMax);
    }
  } else {
    within = std::clamp(within, 0, std::max(span - view, 0));
    const std::int32_t delta = within - r->view.scrollY;
    if (delta) {
      painter().Update(r);
      const std::int32_t first = r->dataTable ? r->dataTable->firstPageRow : -1;
      const std::int32_t last = r->dataTable ? r->dataTable->lastPageRow : -1;
      r->view.scrollY = within;
      SetBar(2, preview_position(r, p), view, s.vMax);
      ApplyScroll(0, delta, 0, first, last);
    }
  }
  if (request == kvp::SB_THUMBTRACK) PageTip(true);
  if (request == kvp::SB_THUMBPOSITION) {
    s.flags &= ~RP_SCROLL_DRAGGING;
    PageTip(false);
  }
  return 0;
}

std::int32_t RPScroller::OnVScroll(std::int32_t code, std::int32_t position) {
  RPInstance* r = Instance();
  if (!r) return 0;
  if (preview(r)) return OnVScrollPreview(static_cast<std::uint32_t>(code), position);
  RPScrollState& s = r->scroll;
  const auto request = static_cast<std::uint32_t>(code);
  const std::int32_t y = r->view.scrollY;
  const std::int32_t count = rows_of(r);
  const bool byPage = (r->displayFlags & RP_DISPLAY_SCROLLBYPAGE) != 0;
  std::uint32_t effective = request;
  if (byPage && request == kvp::SB_LINEUP) effective = kvp::SB_PAGEUP;
  if (byPage && request == kvp::SB_LINEDOWN) effective = kvp::SB_PAGEDOWN;
  std::int32_t target = y;
  const bool rows = !pixel_mode(r) && !preview(r) && count > 0;
  switch (effective) {
    case kvp::SB_LINEUP:
      if (rows) {
        const std::int32_t first = rpRowAtPosition(r, y);
        const std::int32_t start = row_top(r, first);
        target = start < y ? start : (first > 0 ? row_top(r, rpRowAtPosition(r, start - 1)) : 0);
      } else {
        target = y - s.vLine;
      }
      break;
    case kvp::SB_LINEDOWN:
      if (rows) {
        const std::int32_t next = rpRowAfterPosition(r, y);
        target = next < count ? row_top(r, next) : y + s.vLine;
      } else {
        target = y + s.vLine;
      }
      break;
    case kvp::SB_PAGEUP:
      if (rows) {
        const std::int32_t row = rpRowAfterPosition(r, y - s.bodyHeight - 1);
        const std::int32_t start = row_top(r, row);
        target = start < y ? start : y - s.vLine;
      } else {
        target = y - std::max(preview(r) ? s.clientHeight : s.bodyHeight, s.vLine);
      }
      break;
    case kvp::SB_PAGEDOWN:
      if (rows && r->dataTable && r->dataTable->lastPageRow + 1 < count &&
          row_top(r, r->dataTable->lastPageRow + 1) > y) {
        target = row_top(r, r->dataTable->lastPageRow + 1);
      } else {
        target = y + s.bodyHeight;
      }
      break;
    case kvp::SB_THUMBTRACK:
      if (!(r->style & 0x2) && !preview(r)) return 0;
      s.flags |= RP_SCROLL_DRAGGING;
      if (preview(r)) PageTip(true);
      [[fallthrough]];
    case kvp::SB_THUMBPOSITION: {
      const std::int32_t page = rpScrollBarPage(s.bodyHeight, s.vMax);
      const std::int32_t pixel = rpScrollPixelPosition(position, s.vMax, page);
      if (rows) {
        target = position >= RP_SCROLL_RANGE - page ? s.vMax : row_top(r, rpRowAtPosition(r, pixel));
      } else if (pixel_mode(r) && r->dataTable) {
        const std::int32_t step = std::max(s.vLine, 1);
        const std::int32_t within = pixel >= s.vMax ? s.vMax : pixel / step * step;
        target = row_top(r, std::max(r->dataTable->currentRow, 0)) + within;
      } else {
        target = pixel;
      }
      break;
    }
    case kvp::SB_ENDSCROLL:
      s.flags &= ~RP_SCROLL_DRAGGING;
      PageTip(false);
      return 0;
    case kvp::SB_TOP: target = 0; break;
    case kvp::SB_BOTTOM:
      RetrieveMore(true);
      target = s.vMax;
      break;
    case RP_SCROLL_ABSOLUTE: target = position; break;
    default: return 0;
  }
  if (request == kvp::SB_LINEDOWN || request == kvp::SB_PAGEDOWN) {
    if (retrieves_as_needed(r) && r->dataTable && r->dataTable->lastPageRow + 2 >= count && RetrieveMore(false) &&
        effective == kvp::SB_LINEDOWN && rows && rpRowAfterPosition(r, y) < rows_of(r))
      target = row_top(r, rpRowAfterPosition(r, y));
  }
  if (request == kvp::SB_THUMBPOSITION) {
    s.flags &= ~RP_SCROLL_DRAGGING;
    PageTip(false);
  }
  MoveVertical(target - y);
  return 0;
}

// ---------------------------------------------------------------- repaint

namespace {

bool shown_now(RPInstance* r, RPObjectDef* d) {
  return d && (!d->visible || rpAttrPixels(r, d->visible) != 0);
}

// The client rectangle of an object of a band: its box, a line's from its
// two ends; the y below the top of its band's row (or band) at top.
Rect object_box(RPInstance* r, RPObjectDef* d, std::int16_t pane, std::int32_t top) {
  const RPGobGeometry g = rpGobGeometry(d);
  const std::int32_t x = g.x ? rpAttrPixels(r, g.x) : 0, y = g.y ? rpAttrPixels(r, g.y) : 0;
  std::int32_t x2 = x + (g.width ? rpAttrPixels(r, g.width) : 0);
  std::int32_t y2 = y + (g.height ? rpAttrPixels(r, g.height) : 0);
  if (g.x2) x2 = rpAttrPixels(r, g.x2);
  if (g.y2) y2 = rpAttrPixels(r, g.y2);
  const std::int32_t pen = g.penWidth ? std::max(rpAttrPixels(r, g.penWidth), 1) : 0;
  const std::int32_t left = rpToClientX(r, std::min(x, x2), pane) - pen, right = rpToClientX(r, std::max(x, x2), pane) + pen;
  return Rect{left, top + std::min(y, y2) - pen, right, top + std::max(y, y2) + pen};
}

std::int32_t s_width(RPInstance* r) { return std::max(rpClientWidth(r), 0); }
std::int32_t s_height(RPInstance* r) { return std::max(rpClientHeight(r), 0); }

bool meets(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

}  // namespace

void RPScroller::RepaintObjectForScroll(RPObjectDef* object, std::int32_t row) {
  RPInstance* r = Instance();
  Rect band{};
  if (!object || !rpGetRowRect(r, &band, row)) return;
  const std::int32_t kept = r->evaluationRow;
  r->evaluationRow = row;
  if (shown_now(r, object)) {
    const Rect box = object_box(r, object, r->view.pane, band.top);
    painter().Invalidate(r, &box, false);
  }
  r->evaluationRow = kept;
}

bool RPScroller::ClipLayers(kvp::HDC dc, const Rect& area, std::int16_t pane) {
  RPInstance* r = Instance();
  kvp::HRGN clip = nullptr;
  for (RPBandDef* layer : {static_cast<RPBandDef*>(r->foreground), static_cast<RPBandDef*>(r->background)}) {
    for (RPObjectDef* d = layer ? layer->firstObject : nullptr; d; d = d->next) {
      if (!shown_now(r, d)) continue;
      const Rect box = object_box(r, d, pane, rpToClientY(r, 0, layer));
      if (!meets(box, area)) continue;
      if (!clip) clip = gdi::create_rect_rgn(0, 0, std::max(s_width(r), area.right), std::max(s_height(r), area.bottom));
      kvp::HRGN cut = gdi::create_rect_rgn(box.left, box.top, box.right, box.bottom);
      if (clip && cut) gdi::combine_rgn(clip, clip, cut, kvp::RGN_DIFF);
      if (cut) gdi::delete_object(cut);
    }
  }
  if (!clip) return false;
  gdi::select_clip_rgn(dc, clip);
  gdi::delete_object(clip);
  return true;
}

void RPScroller::ApplyScroll(std::int32_t dx, std::int32_t dy, std::int32_t pane, std::int32_t oldFirst,
                             std::int32_t oldLast) {
  RPInstance* r = Instance();
  if (!r) return;
  RPScrollState& s = r->scroll;
  if (dy) rpUpdateVisibleRows(r);
  if (auto scrolled = rpAccessibilityEvents().scrolled; scrolled && (dx || dy)) scrolled(r);
  (void)oldFirst;
  (void)oldLast;
  RPDataTable* t = r->dataTable;
  const std::int32_t detail = detail_px(r);
  const std::int32_t count = rows_of(r);
  // A view of about one row: its objects are painted again one by one
  // instead of moving pixels.
  const bool fewRows = dy && !dx && !(s.flags & RP_SCROLL_DRAGGING) && t && count > 0 && detail > 0 &&
                       s.bodyHeight < 2 * detail && t->firstPageRow >= 0 && t->firstPageRow == t->lastPageRow &&
                       !retrieves_as_needed(r) && !variable(r) && r->processing != 4 && !r->groups &&
                       r->view.scrollY <= row_top(r, count - 1);
  if (fewRows) {
    for (RPObjectDef* d = r->detail ? r->detail->firstObject : nullptr; d; d = d->next)
      RepaintObjectForScroll(d, t->firstPageRow);
  } else if ((dx || dy) && r->window && !(r->style & RP_CSTYLE_DATASTORE)) {
    kvp::HWND w = hwnd(r);
    kvp::HDC dc = gdi::get_dc(w);
    if (dc) {
      const std::int32_t top = header_px(r);
      const std::int32_t bottom = std::max(top, s.clientHeight - footer_px(r));
      std::int32_t left = 0, right = s.clientWidth;
      if (s.split) {
        if (pane) left = s.split + frame_bar();
        else right = s.split;
      }
      struct Area {
        Rect rect;
        std::int32_t dy;
      } areas[] = {{{left, 0, right, top}, 0}, {{left, top, right, bottom}, dy}, {{left, bottom, right, s.clientHeight}, 0}};
      for (const Area& a : areas) {
        if (a.rect.right <= a.rect.left || a.rect.bottom <= a.rect.top || (!dx && !a.dy)) continue;
        if (preview(r) && &a != &areas[1]) continue;
        // Objects of the foreground and background layers stay where they
        // are: they are cut out of what moves.
        const bool clipped = !preview(r) && ClipLayers(dc, a.rect, static_cast<std::int16_t>(pane));
        Rect uncovered{};
        gdi::scroll_dc(dc, -dx, -a.dy, &a.rect, &a.rect, nullptr, &uncovered);
        if (clipped) gdi::select_clip_rgn(dc, nullptr);
        if (uncovered.right > uncovered.left && uncovered.bottom > uncovered.top) {
          Rect grown{uncovered.left - 2, uncovered.top - 2, uncovered.right + 2, uncovered.bottom + 2};
          painter().Invalidate(r, &grown, true);
        }
      }
      gdi::release_dc(w, dc);
    }
  }
  if (grid_like(r) && across(r) > 1 && (dx || dy)) painter().Invalidate(r, nullptr, false);
  if (dx && rpEventWanted(r, 1, 22)) {
    r->notifyArgs[0] = rpPixelsToUnitsX(r, pane ? s.hPosition2 : r->view.scrollX);
    r->notifyArgs[1] = pane + 1;
    report->NotifyOwner(RP_NOTIFY_HSCROLL);
  }
  if (dy && rpEventWanted(r, 2, 23)) {
    r->notifyArgs[0] = rpPixelsToUnitsY(r, r->view.scrollY);
    report->NotifyOwner(RP_NOTIFY_VSCROLL);
  }
  if (dx || dy) {
    painter().Invalidate(r, nullptr, true);
    if (r->window) usr::notify_win_event(kEventContentScrolled, hwnd(r), kvp::OBJID_CLIENT, 0);
  }
}

// ---------------------------------------------------------------- keys

bool RPScroller::OnNavigationKey(std::uint32_t key, std::int32_t repeat, bool shift, bool ctrl, bool alt) {
  RPInstance* r = Instance();
  if (!r || !r->dataTable) return false;
  (void)repeat;
  RPDataTable* t = r->dataTable;
  const std::int32_t rowBefore = t->currentRow;
  auto send = [&](std::int16_t code, int word, int bit) {
    if (rpEventWanted(r, word, bit)) report->NotifyOwner(code);
  };
  auto scroll = [&](std::int32_t code) { return rpArmed(r, [&] { return ScrollTo(code, 0); }); };
  const bool keyRows = (r->style & 0x4) != 0;
  bool rowKey = false;
  switch (key) {
    case kvp::VK_TAB:
      if (shift && !ctrl && !alt) {
        if (scroll(RP_SCROLL_PRIOR_COLUMN) != 0) send(RP_NOTIFY_TAB_BEFORE_START, 1, 31);
      } else if (scroll(RP_SCROLL_NEXT_COLUMN) != 0) {
        send(RP_NOTIFY_TAB_PAST_END, 2, 27);
      }
      return true;
    case kvp::VK_RETURN:
      if (shift && !ctrl && !alt) {
        if (scroll(RP_SCROLL_PRIOR_ROW) != 0) send(RP_NOTIFY_ENTER_BEFORE_START, 2, 26);
      } else if (scroll(RP_SCROLL_NEXT_ROW) != 0) {
        send(RP_NOTIFY_ENTER_PAST_END, 2, 28);
      }
      return true;
    case kvp::VK_PRIOR: scroll(ctrl && !shift && !alt ? 17 : RP_SCROLL_PAGE_UP); return true;
    case kvp::VK_NEXT: scroll(ctrl && !shift && !alt ? 18 : RP_SCROLL_PAGE_DOWN); return true;
    case kvp::VK_END:
      scroll(ctrl && !shift && !alt ? RP_SCROLL_LAST_ROW : keyRows ? RP_SCROLL_LAST_ROW : RP_SCROLL_LAST_COLUMN);
      rowKey = !(ctrl && !shift && !alt) && t->currentRow != rowBefore;
      break;
    case kvp::VK_HOME:
      scroll(ctrl && !shift && !alt ? RP_SCROLL_FIRST_ROW : keyRows ? RP_SCROLL_FIRST_ROW : RP_SCROLL_FIRST_COLUMN);
      rowKey = !(ctrl && !shift && !alt) && t->currentRow != rowBefore;
      break;
    case kvp::VK_LEFT:
    case kvp::VK_RIGHT:
      if (alt && !shift && !ctrl) {
        scroll(key == kvp::VK_LEFT ? 15 : 16);
        return true;
      }
      if (r->window)
        usr::send_message(hwnd(r), kvp::WM_HSCROLL, key == kvp::VK_LEFT ? kvp::SB_LINELEFT : kvp::SB_LINERIGHT, 0);
      painter().Invalidate(r, nullptr, false);
      return true;
    case kvp::VK_UP:
      if (alt && !shift && !ctrl) {
        scroll(13);
        return true;
      }
      if (scroll(RP_SCROLL_PRIOR_ROW) != 0) send(RP_NOTIFY_ENTER_BEFORE_START, 2, 26);
      rowKey = true;
      break;
    case kvp::VK_DOWN:
      if (alt && !shift && !ctrl) {
        scroll(14);
        return true;
      }
      if (scroll(RP_SCROLL_NEXT_ROW) != 0) send(RP_NOTIFY_ENTER_PAST_END, 2, 28);
      rowKey = true;
      break;
    default: return false;
  }
  if (keyRows && rowKey) report->NotifyOwner(RP_NOTIFY_KEY_ROW_CHANGE);
  return true;
}

// ---------------------------------------------------------------- installation

namespace {

RPRuntimeService* (*g_nextMaker)(RPRowpane*, RPServiceSlot) = nullptr;

RPRuntimeService* make_service(RPRowpane* report, RPServiceSlot slot) {
  if (report && slot == RPServiceSlot::Service4) return new RPScroller(report);
  if (report && slot == RPServiceSlot::Service7 && report->instance && report->instance->IsGridLayout()) {
    auto* grid = new RPSpreadSheet(report);
    if (grid) grid->BuildColumnList(nullptr);
    return grid;
  }
  return g_nextMaker ? g_nextMaker(report, slot) : nullptr;
}

}  // namespace

void rpInstallScroller() {
  auto& maker = rpObjectHooks().createService;
  if (maker == make_service) return;
  g_nextMaker = maker;
  maker = make_service;
}
