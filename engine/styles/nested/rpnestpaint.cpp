// Painting a nested report inside the area of its report object, from what
// the page layout stored for the master row; nothing is retrieved or laid
// out here.
#include <algorithm>
#include <vector>

#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/control/rptreepaint.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/rpgroup.h"
#include "engine/data/rplayout.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rphelpers.h"
#include "engine/expr/util/rpunits.h"
#include "engine/expr/util/rputil.h"
#include "engine/instance/rpserviceif.h"
#include "engine/styles/nested/rpnested.h"
#include "platform/gdi/gdi.h"

namespace gdi = kvp::gdi;
using kvp::gdi::Rect;

namespace {

constexpr std::int16_t kGraphStyle = 3;
constexpr std::int16_t kOleStyle = 6;

std::int32_t band_pixels(RPInstance* r, const RPBand* b) {
  if (!b || !b->definition) return 0;
  if (b->definition->heightAutosize && b->height > 0) return rpUnitsToPixelsY(r, b->height);
  return rpBandHeightPixels(r, b->definition);
}

// The nested report's own background under its area: a gradient or a
// picture through the fill brush (scaled as the report's units are), else
// its colour.
void FillBackground(RPInstance* n, RPPaintService* service, kvp::HDC dc, const Rect& area) {
  if (area.right <= area.left || area.bottom <= area.top) return;
  const int saved = gdi::save_dc(dc);
  gdi::intersect_clip_rect(dc, area.left, area.top, area.right, area.bottom);
  if (service && RPPaintService::NeedsFill(n->back)) {
    RPPaintContext fill;
    fill.dc = dc;
    RPPaintContext* previous = service->SetPaintContext(&fill);
    Rect place = area;
    service->SetBackground(&n->back, &fill, &place, rpUnitsToPixelsX(n, 100) / 100.0,
                           rpUnitsToPixelsY(n, 100) / 100.0, 0);
    service->SetPaintContext(previous);
  } else {
    kvp::HBRUSH brush = gdi::create_solid_brush(rpResolveColor(static_cast<std::uint32_t>(n->back.color)) & 0xFFFFFF);
    kvp::HGDIOBJ old = gdi::select_object(dc, brush);
    gdi::pat_blt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, kvp::PATCOPY);
    gdi::select_object(dc, old);
    gdi::delete_object(brush);
  }
  gdi::restore_dc(dc, saved);
}

// Where the nested report's rows of a page start: the page's first row, or
// above it the group headers (in a tree the group nodes) shown with it.
std::int32_t content_top(RPInstance* n, std::int32_t row) {
  const RPRowSlot* first = row >= 0 ? rpRowSlotAt(n, row) : nullptr;
  if (!first) return 0;
  std::int32_t top = first->top;
  std::vector<RPRowGroupBand> bands;
  rpRowGroupBands(n, n->report, row, true, &bands);
  for (const RPRowGroupBand& b : bands)
    if (b.header && b.height > 0) top = std::min(top, b.top);
  for (const RPTreePaintNode* node = rpTreePainting().RowNodes(n, row); node; node = node->nextInRow)
    if (node->height > 0) top = std::min(top, node->top);
  return top;
}

// The page of the nested report that the root's page shows, with the root's
// position values lent to the nested page table for the search (given back
// at once: the nested report's own pagination keeps its values). None when
// no page of the nested report lies on the root's page. The page number
// into *number.
const RPPageRecord* current_page(RPInstance* n, RPInstance* root, std::int32_t* number) {
  RPPageLayout* own = n->pageLayout;
  const RPPageLayout* from = root ? rpInstanceServices().PageLayout(root) : nullptr;
  if (!own || !own->pages || !from) return nullptr;
  const RPPageLayout kept = *own;
  own->pageIndex = from->pageIndex;
  own->pageOffset = from->pageOffset;
  own->pageHeight = from->pageHeight;
  own->printPosition = from->printPosition;
  own->printOffset = from->printOffset;
  own->columns = 1;
  own->outOfDate = false;
  *number = rpCurrentPageNumber(n);
  const RPPageRecord* found = rpFindCurrentPage(n);
  *own = kept;
  return found;
}

// Whether any of the nested report lies in the root's visible columns: from
// the root's horizontal position (the previewed sheet's scroll, the printed
// page's offset) over its usable width. The link notes whether its left
// edge is in view.
bool InView(RPInstance* n, NestedLink* link, std::int32_t width) {
  if (!link) return true;
  link->flags &= static_cast<std::uint16_t>(~NESTED_LINK_PAINTED_IN_VIEW);
  RPInstance* root = link->root ? link->root : n;
  if (root->stateFlags & RP_STATE_PRINT_PREVIEW) NestedReportCopyPreviewSettings(n);
  else if (root->stateFlags & RP_STATE_PRINTING) NestedReportCopyPrintSettings(n);
  const std::int32_t start = (root->stateFlags & RP_STATE_PRINTING) && !(root->stateFlags & RP_STATE_PRINT_PREVIEW)
                                 ? root->printOriginX
                                 : root->view.scrollX;
  const std::int32_t visible = rpUsableClientWidth(root);
  if (std::int64_t{link->left} + width <= start) return false;
  if (link->left >= start && (visible <= 0 || link->left < start + visible))
    link->flags |= NESTED_LINK_PAINTED_IN_VIEW;
  return true;
}

}  // namespace

bool RPNestedReportPainter::Place(RPInstance* parent, RPGob* object, std::int32_t row, const Rect& given,
                                  Rect* taken) {
  Unplace();
  RPObjectDef* d = object ? object->definition : nullptr;
  if (!parent || !d || d->kind != RP_GOB_REPORT) return false;
  auto* o = static_cast<RPReportDef*>(d);
  const std::int16_t index = static_cast<std::int16_t>(o->sequence ? o->sequence - 1 : 0);
  RPInstance* n = Resolve(parent, index, row, o->band, o);
  if (!n || !n->report) return false;
  // Layout has not run for this row.
  if (!n->pageLayout) return Release(), false;
  IRPPaintService* service = rpPaintService(n->report);
  RPDataTable* t = n->dataTable;
  if (!service || !t) return Release(), false;
  RPRowpane* report = n->report;
  NestedLink* link = NestedReportLink(n);
  savedView_ = n->view;
  savedFirst_ = t->firstPageRow;
  savedLast_ = t->lastPageRow;

  // The width: the area's, at most the nested report's own, and cut so
  // that the right edge stays within 32767.
  Rect area = given;
  std::int32_t width = area.right - area.left;
  // Newspaper columns of a report that holds no nested reports itself: its
  // pages side by side, as wide as its columns together.
  RPPageLayout* pages = n->pageLayout;
  columns_ = n->printColumns > 1 && !rpInstanceServices().HasRowChildObjects(n) && pages->pages &&
                     pages->lastIndex > 0
                 ? n->printColumns
                 : 1;
  columnWidth_ = columns_ > 1 ? rpUnitsToPixelsX(n, n->printColumnsWidth) : 0;
  if (n->processing != kGraphStyle && n->processing != kOleStyle && n->reportWidth > 0)
    width = std::min(width, std::max(rpUnitsToPixelsX(n, n->reportWidth), columns_ * columnWidth_) + 1);
  if (!InView(n, link, width)) return Release(), false;
  width = std::min<std::int32_t>(width, 32767 - area.left);
  if (width <= 0) return Release(), false;
  area.right = area.left + width;
  // The height: what the layout gave the row's nested report when the
  // object grows with it, else the object's.
  if ((o->flags & 0x800) && n->layoutHeight > 0) area.bottom = area.top + n->layoutHeight;
  if (area.bottom < 0) return Release(), false;
  // Printed or previewed, an area that starts below the end of the page
  // being drawn shows nothing of the nested report.
  if ((parent->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) && dc_) {
    Rect page{};
    if (gdi::get_clip_box(dc_, &page) != kvp::ERROR_REGION && page.bottom > page.top && area.top >= page.bottom)
      return Release(), false;
  }
  n->stateFlags = (n->stateFlags & ~(RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) |
                  (parent->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW));

  // The rows painted: all of them, or, printed from the parent's detail
  // band, those of the nested report's page that the root's page shows.
  // The nested report laid its rows out on the root's pages, so a master
  // row taller than a page shows on each page the nested rows placed
  // there, below the nested headers, with the footer at the page's end
  // until the last page.
  const std::int32_t rows = rpPrimaryRowCount(n);
  std::int32_t firstRow = rows > 0 ? 0 : -1, lastRow = rows - 1;
  bool lastPage = true;
  firstTop_ = content_top(n, firstRow);
  const bool output = (n->stateFlags & (RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW)) != 0;
  pageIndex_ = 0;
  if (output && o->band && o->band == parent->detail && rows > 0) {
    std::int32_t number = 0;
    const RPPageRecord* page = current_page(n, link ? link->root : nullptr, &number);
    // The nested report's pages are the root's from the page of its first
    // row on; with newspaper columns a page of the root shows `columns_`
    // of them side by side.
    const std::int32_t start = rpRowSlotPage(rpRowSlotAt(n, 0));
    pageIndex_ = std::max(number - start, 0) * columns_;
    if (columns_ > 1) {
      RPColumnPage shown{};
      page = rpShowColumnPage(n, pageIndex_, &shown) ? shown.record : nullptr;
    }
    if (!page || number < start || page->firstRow < 0 || page->firstRow >= rows) {
      // Nothing of the nested report on this page: its rows as they were.
      t->firstPageRow = savedFirst_;
      t->lastPageRow = savedLast_;
      return Release(), false;
    }
    firstRow = page->firstRow;
    lastRow = std::min(page->lastRow, rows - 1);
    RPColumnPage next{};
    lastPage = !rpShowColumnPage(n, pageIndex_ + columns_, &next);
    const std::int32_t top = content_top(n, firstRow);
    area.top += top - firstTop_;
    firstTop_ = top;
    // Down to the end of the root's page while the nested report goes on.
    Rect clip{};
    if (!lastPage && dc_ && gdi::get_clip_box(dc_, &clip) != kvp::ERROR_REGION && clip.bottom > area.top)
      area.bottom = std::min(area.bottom, clip.bottom);
  }
  if (link) link->area = area;

  // The bands in the nested report's own coordinates: its client is the
  // area, its footer at the bottom, or below the last row with
  // trail_footer.
  const std::int32_t h = area.bottom - area.top;
  RPRowSlot* last = lastRow >= 0 ? rpRowSlotAt(n, lastRow) : nullptr;
  const std::int32_t headers = rpDetailTop(n);
  const std::int32_t footer = report->footer ? band_pixels(n, report->footer) : 0;
  std::int32_t client = h;
  if (lastPage && (o->nestFlags & RP_NEST_TRAIL_FOOTER)) {
    const std::int32_t contentEnd = last ? last->top + last->height - firstTop_ + headers : headers;
    client = std::min(h, contentEnd + footer);
  }
  service->SetClientSize(static_cast<std::int16_t>(width), static_cast<std::int16_t>(client));
  if (link) link->detailOrigin = headers;

  // Rows in the area: the page's first row just below the headers.
  n->view.scrollY = firstTop_;
  n->view.scrollX = 0;
  n->view.originX = 0;
  t->firstPageRow = firstRow;
  t->lastPageRow = lastRow;
  recalc_ = firstRow > 0 || lastRow < rows - 1;
  if (recalc_) rpRecalcAggregates(n);
  placed_ = true;
  area_ = area;
  width_ = width;
  client_ = client;
  if (taken) *taken = area;
  return true;
}

void RPNestedReportPainter::Unplace() {
  if (!placed_) return;
  placed_ = false;
  if (RPInstance* n = held(); n && n->dataTable) {
    n->view = savedView_;
    n->dataTable->firstPageRow = savedFirst_;
    n->dataTable->lastPageRow = savedLast_;
    if (columns_ > 1 || recalc_) rpRecalcAggregates(n);
  }
  recalc_ = false;
  Release();
}

std::int32_t RPNestedReportPainter::Paint(RPInstance* parent, RPGob* object, std::int32_t row, RPPaintContext* context,
                                          const Rect& given, Rect* frame) {
  if (!context || !context->dc) return 0;
  Rect area{};
  dc_ = context->dc;
  const bool placed = Place(parent, object, row, given, &area);
  dc_ = nullptr;
  if (!placed) return 0;
  if (frame) *frame = area;
  RPInstance* n = held();
  auto* o = static_cast<RPReportDef*>(object->definition);
  IRPPaintService* service = rpPaintService(n->report);
  auto* own = dynamic_cast<RPPaintService*>(service);
  if (own) own->CreateBandRegions();

  if (o->nestFlags & RP_NEST_SHOWBACKGROUND) FillBackground(n, own, context->dc, area);

  gdi::Point origin{};
  gdi::get_viewport_org_ex(context->dc, &origin);
  gdi::set_viewport_org_ex(context->dc, origin.x + area.left, origin.y + area.top, nullptr);
  // Within the object's area of the master's paint, and within what the
  // master's context lets it draw on (a printed page's client).
  kvp::HRGN before = gdi::create_rect_rgn(0, 0, 0, 0);
  const bool clipped = before && gdi::get_clip_rgn(context->dc, before) == 1;
  kvp::HRGN clip = gdi::create_rect_rgn(origin.x + area.left, origin.y + area.top, origin.x + area.right,
                                        origin.y + area.bottom);
  if (context->paintClip) gdi::combine_rgn(clip, clip, context->paintClip, kvp::RGN_AND);
  if (clipped) gdi::combine_rgn(clip, clip, before, kvp::RGN_AND);
  RPPaintContext pass;
  pass.dc = context->dc;
  pass.paintClip = clip;
  pass.referenceDC = context->referenceDC;
  pass.paintRect = Rect{0, 0, width_, client_};
  RPPaintContext* previous = service->SetPaintContext(&pass);
  const std::int16_t savedColumn = n->printColumn;
  const std::int32_t savedServiceColumn = own ? own->newspaperColumn : 0;
  for (std::int32_t c = 1; c <= columns_; ++c) {
    if (columns_ > 1) {
      // Column c shows the next page of the table from its own first row,
      // c - 1 column widths to the right.
      RPColumnPage page{};
      if (!rpShowColumnPage(n, pageIndex_ + c - 1, &page)) break;
      const RPRowSlot* top = rpRowSlotAt(n, page.record->firstRow);
      n->view.scrollY = top ? top->top : firstTop_;
      n->view.originX = (c - 1) * columnWidth_;
      n->printColumn = static_cast<std::int16_t>(c);
      if (own) own->newspaperColumn = c;
      rpRecalcAggregates(n);
    }
    n->report->Accept(service->GetVisitor());
  }
  n->printColumn = savedColumn;
  if (own) own->newspaperColumn = savedServiceColumn;
  service->SetPaintContext(previous);
  gdi::set_viewport_org_ex(context->dc, origin.x, origin.y, nullptr);
  gdi::select_clip_rgn(context->dc, clipped ? before : context->paintClip);
  if (before) gdi::delete_object(before);
  gdi::delete_object(clip);
  if (own) own->FreeBandRegions();
  Unplace();
  return 1;
}
