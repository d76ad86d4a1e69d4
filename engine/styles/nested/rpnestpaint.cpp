// Painting a nested report inside the area of its report object, from what
// the page layout stored for the master row; nothing is retrieved or laid
// out here.
#include <algorithm>
#include <vector>

#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/control/rptreepaint.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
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

// Where the content of the page's rows ends in the nested report's layout:
// below its last row, the group trailers that end there and, on the last
// page, the summary.
std::int32_t content_end(RPInstance* n, std::int32_t row, bool lastPage) {
  const RPRowSlot* slot = row >= 0 ? rpRowSlotAt(n, row) : nullptr;
  if (!slot) return 0;
  std::int32_t end = slot->top + slot->height;
  std::vector<RPRowGroupBand> bands;
  rpRowGroupBands(n, n->report, row, false, &bands);
  for (const RPRowGroupBand& b : bands)
    if (!b.header && b.height > 0) end = std::max(end, b.top + b.height);
  if (lastPage && row == rpPrimaryRowCount(n) - 1 && n->summary && n->summary->firstObject && n->report->summary)
    end += band_pixels(n, n->report->summary);
  return end;
}

// Whether a nested report in the parent's detail band is held to a room
// it cannot grow out of: the root's detail row of fixed height, or the
// first enclosing nested report whose detail band has a fixed height or
// whose object does not grow. The room of an enclosing nested parent is
// its detail band as this pass placed it (none, an empty rectangle, further
// out).
bool Bounded(RPInstance* parent, Rect* working) {
  RPInstance* root = NestedReportRoot(parent);
  if (parent == root) return parent->detail && !parent->detail->heightAutosize;
  for (RPInstance* p = parent; p && p != root;) {
    NestedLink* l = NestedReportLink(p);
    if (!l) break;
    const bool fixedDetail = p->detail && !p->detail->heightAutosize;
    const bool fixedObject = l->reportObject && !(l->reportObject->flags & RP_GOB_HEIGHT_AUTOSIZE);
    if (fixedDetail || fixedObject) {
      const RPBandDef* d = p == parent ? p->detail : nullptr;
      *working = d && d->clip ? Rect{0, d->rect[1], 0, d->rect[3]} : Rect{};
      return true;
    }
    p = l->parent;
  }
  return false;
}

// After the headers of a pass: the rows, the footer and the layers over
// the area taken; what is drawn of every band stays within the clip box.
// Answers the area taken.
Rect PlaceBelowHeaders(RPInstance* n, std::int32_t detailTop, std::int32_t detailBottom, std::int32_t footerTop,
                       std::int32_t footer, const Rect& taken, const Rect& clip, std::vector<NestedBandPlace>* out) {
  if (n->detail) out->push_back({n->detail, detailTop, detailBottom, detailTop, std::max(detailBottom, detailTop)});
  if (n->footer) out->push_back({n->footer, footerTop, footerTop + footer, footerTop, footerTop + footer});
  for (RPBandDef* d : {n->background, n->foreground})
    if (d) out->push_back({d, taken.top, taken.bottom, taken.top, taken.bottom});
  for (NestedBandPlace& b : *out) {
    b.clipTop = std::max(b.clipTop, clip.top);
    b.clipBottom = std::min(b.clipBottom, clip.bottom);
  }
  return taken;
}

// One pass of a nested report in the parent's detail band, in the
// parent's coordinates.
struct BandPass {
  Rect area;          // the object's area
  Rect working;       // the room of a bounded report
  Rect clip;          // the clip box of the paint (when clipped)
  bool clipped;
  bool bounded, grows, trails;
  bool preview;       // the previewed page; else the screen or the printed page
  bool lastPage;      // the page shows the nested report's last rows
  bool continued;     // the page goes on with rows begun on an earlier page
  bool compositeRoot; // the parent is a composite root
  std::int32_t contentEnd;  // below the page's content, from the area's top
  std::int32_t rowsTop;     // where the rows of an enclosing nested report begin
};

// The place of every band of the nested report for the pass: the headers
// above the rows (kept in view at the top of what is drawn: on the screen
// when their place lies above it, on a printed page that goes on with the
// report, on a previewed one only with KV_NoPageBreakForNestedReport on),
// the rows, the footer (at the room's foot, after the last row, or at the
// foot of what is drawn while the rows go on below it) and the layers over
// all of it. Answers the area the nested report takes.
Rect PlaceBands(RPInstance* n, const BandPass& p, std::vector<NestedBandPlace>* out) {
  const Rect& a = p.area;
  // What is drawn: the clip box of the paint, or without one the area.
  Rect c = p.clipped ? p.clip : a;
  // Below the headers of the enclosing nested report (its rows' region
  // starts a line higher).
  c.top = std::max(c.top, p.rowsTop);
  const std::int32_t headers = rpDetailTop(n);
  const std::int32_t footer = n->report->footer ? band_pixels(n, n->report->footer) : 0;
  const bool repeat = !p.preview || rpEnvNoPageBreakForNested() == 0;
  const bool hidden = p.preview && p.grows && p.continued && !repeat;
  std::int32_t above = 0, headersBottom = a.top, linkTop = a.top;
  bool pinned = false;
  for (RPBandDef* d = n->header; d; d = d->next) {
    const std::int32_t h = rpBandHeightPixels(n, d);
    std::int32_t top = a.top + above;
    const std::int32_t pin = c.top + above;
    if (top < pin && (!p.preview || (p.grows && p.continued && repeat))) {
      // Kept in view, though never below the end of the report's rows.
      top = std::max(top, std::min(pin, a.bottom - footer - headers + above));
      pinned = pinned || top != a.top + above;
    }
    NestedBandPlace b{d, top, top + h, top, top + h};
    if (hidden) b.clipBottom = b.clipTop;
    if (d == n->header) linkTop = top;
    headersBottom = hidden ? a.top + above + h : std::max(headersBottom, top + h);
    out->push_back(b);
    above += h;
  }

  // The footer: at the foot of the room of a bounded report, at the
  // area's foot for an object that does not grow (trailing or not: its
  // area keeps its height whatever its rows take; a header kept in view
  // does not carry it below the area), after the content only for an
  // object that grows freely.
  std::int32_t footerTop = 0;
  const std::int32_t end = a.top + p.contentEnd;
  if (p.grows && p.bounded) {
    footerTop = p.working.bottom - footer;
  } else if (!p.grows) {
    footerTop = a.bottom - footer;
  } else if (p.lastPage && (p.preview || end < c.bottom) && (p.trails || !p.compositeRoot)) {
    footerTop = end;
  } else {
    footerTop = c.bottom - footer;
  }
  footerTop = std::max(footerTop, a.top + headers);

  // The rows between the headers and the footer.
  std::int32_t detailTop = a.top + headers, detailBottom = footerTop;
  if (p.grows && p.bounded) {
    detailTop = std::max(detailTop, p.working.top + headers);
    detailBottom = std::min(detailBottom, p.working.bottom - footer);
  }
  // On the last page the rows of an object that does not grow end with
  // the content, whose end the layout knows: between it and the footer the
  // area shows nothing of the rows (no row that a tree keeps closed).
  if (!p.grows && p.lastPage) detailBottom = std::min(detailBottom, end);
  if (pinned) detailTop = std::max(detailTop, headersBottom);
  return PlaceBelowHeaders(n, detailTop, detailBottom, footerTop, footer,
                           Rect{a.left, std::min(linkTop, a.top), a.right, std::max(footerTop + footer, a.bottom)}, c,
                           out);
}

// A nested report in the parent's header bands, footer, summary or a group
// band stands inside its area, not after the parent's rows: the headers one
// below the other from the area's top, the rows below them and the footer
// at the area's foot. The footer of an object that grows stands at the foot
// of what is drawn (of the band that holds it) on the screen and the printed
// page; on a previewed sheet, where a band of fixed height keeps the object
// to its own area, at the area's foot too, and after the last row as in the
// detail band when the band grows. Only that last footer trails.
Rect PlaceBandsInArea(RPInstance* n, const BandPass& p, std::vector<NestedBandPlace>* out) {
  const Rect& a = p.area;
  const Rect c = p.clipped ? p.clip : a;
  const std::int32_t headers = rpDetailTop(n);
  const std::int32_t footer = n->report->footer ? band_pixels(n, n->report->footer) : 0;
  std::int32_t y = a.top;
  for (RPBandDef* d = n->header; d; d = d->next) {
    const std::int32_t h = rpBandHeightPixels(n, d);
    out->push_back({d, y, y + h, y, y + h});
    y += h;
  }
  const std::int32_t end = a.top + p.contentEnd;
  std::int32_t footerTop = 0;
  const bool kept = !p.grows || (p.preview && p.bounded);  // to the object's own area
  if (kept) {
    footerTop = a.bottom - footer;
  } else if (!p.preview) {
    footerTop = c.bottom - footer;
  } else if (p.lastPage && (p.trails || !p.compositeRoot)) {
    footerTop = end;
  } else {
    footerTop = c.bottom - footer;
  }
  footerTop = std::max(footerTop, a.top + headers);
  // The rows of an object kept to its area end with the content, as in the
  // detail band.
  const std::int32_t detailBottom = kept && p.lastPage ? std::min(footerTop, end) : footerTop;
  return PlaceBelowHeaders(n, a.top + headers, detailBottom, footerTop, footer,
                           Rect{a.left, a.top, a.right, footerTop + footer}, c, out);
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
  // object grows with it, else the object's. An object that cannot grow
  // with its rows (a detail row of fixed height, any other band of fixed
  // height holds it) keeps its own.
  const bool inDetail = o->band && o->band == parent->detail;
  Rect working{};
  const bool bounded = inDetail ? Bounded(parent, &working) : o->band && !o->band->heightAutosize;
  const bool ownRoom = bounded && (parent == NestedReportRoot(parent) || !inDetail);
  const bool grows = (o->flags & RP_GOB_HEIGHT_AUTOSIZE) != 0;
  if (grows && !ownRoom && n->layoutHeight > 0) area.bottom = area.top + n->layoutHeight;
  if (bounded && (ownRoom || working.bottom <= working.top)) working = area;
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

  // The bands of the pass: after the parent's rows for an object in its
  // detail band, else inside the area; the nested report's client reaches
  // down to its footer's foot.
  const std::int32_t headers = rpDetailTop(n);
  bands_.clear();
  BandPass pass{};
  pass.area = area;
  pass.working = working;
  pass.bounded = bounded;
  pass.grows = grows;
  pass.trails = (o->nestFlags & RP_NEST_TRAIL_FOOTER) != 0;
  pass.preview = (n->stateFlags & RP_STATE_PRINT_PREVIEW) != 0;
  pass.lastPage = lastPage;
  pass.continued = output && pageIndex_ >= columns_;
  pass.compositeRoot = parent == NestedReportRoot(parent) && parent->processing == RP_STYLE_COMPOSITE;
  pass.contentEnd = content_end(n, lastRow, lastPage) - firstTop_ + headers;
  Rect clip{};
  pass.clipped = dc_ && gdi::get_clip_box(dc_, &clip) != kvp::ERROR_REGION;
  if (!pass.clipped && !inDetail && o->band) {
    // Placed without a paint (a hit test): what a paint draws, the band
    // that holds the object.
    const std::int32_t bandTop = given.top - rpLongAttrToPixels(parent, rpGobGeometry(o).y);
    clip = {area.left, bandTop, area.right, bandTop + rpBandHeightPixels(parent, o->band)};
    pass.clipped = true;
  }
  pass.clip = clip;
  Rect placedArea{};
  if (inDetail) {
    pass.rowsTop = parent != NestedReportRoot(parent) && parent->detail && parent->detail->clip
                       ? parent->detail->rect[1]
                       : INT32_MIN / 4;
    placedArea = PlaceBands(n, pass, &bands_);
  } else {
    placedArea = PlaceBandsInArea(n, pass, &bands_);
  }
  // On the screen the area taken ends at the root's window (a graph, and in
  // a band other than the detail band an OLE object, keeps its own width).
  const bool ownWidth = n->processing == kGraphStyle || (!inDetail && n->processing == kOleStyle);
  if (!pass.preview && !(n->stateFlags & RP_STATE_PRINTING) && !ownWidth) {
    RPInstance* root = NestedReportRoot(parent);
    gdi::Point device{};
    const bool known = dc_ ? gdi::get_viewport_org_ex(dc_, &device) != 0 : parent == root;
    const std::int32_t edge = rpClientWidth(root) - device.x;
    if (known && edge > placedArea.left) placedArea.right = std::min(placedArea.right, edge);
  }
  const std::int32_t client = std::clamp(placedArea.bottom - area.top, 0, 32767);
  service->SetClientSize(static_cast<std::int16_t>(width), static_cast<std::int16_t>(client));
  // Each band's rectangle of this pass, as the nested report's own
  // coordinates see it (from the area's top).
  for (const NestedBandPlace& b : bands_) {
    b.band->rect[1] = b.top - area.top;
    b.band->rect[3] = b.bottom - area.top;
  }
  if (link) {
    link->area = placedArea;
    link->detailOrigin = headers;
  }

  // Rows in the area: the page's first row just below the headers.
  n->view.scrollY = firstTop_;
  n->view.scrollX = 0;
  n->view.originX = 0;
  t->firstPageRow = firstRow;
  t->lastPageRow = lastRow;
  recalc_ = firstRow > 0 || lastRow < rows - 1;
  if (recalc_) rpRecalcAggregates(n);
  placed_ = true;
  origin_ = {area.left, area.top};
  area = placedArea;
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
  if (own) {
    own->CreateBandRegions();
    // What this pass draws of each band it placed.
    for (const NestedBandPlace& b : bands_) {
      RPBandDef* d = b.band;
      if (d->clip) gdi::delete_object(static_cast<kvp::HRGN>(d->clip));
      const std::int32_t top = b.clipTop - origin_.y, bottom = b.clipBottom - origin_.y;
      d->clip = bottom > top ? gdi::create_rect_rgn(d->rect[0], top - 1, d->rect[2], bottom)
                             : gdi::create_rect_rgn(0, 0, 0, 0);
    }
  }

  if (o->nestFlags & RP_NEST_SHOWBACKGROUND) FillBackground(n, own, context->dc, area);

  gdi::Point origin{};
  gdi::get_viewport_org_ex(context->dc, &origin);
  gdi::set_viewport_org_ex(context->dc, origin.x + origin_.x, origin.y + origin_.y, nullptr);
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
  pass.paintRect = Rect{0, area.top - origin_.y, width_, area.bottom - origin_.y};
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
