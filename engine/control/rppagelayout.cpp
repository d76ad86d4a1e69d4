#include "engine/control/rppagelayout.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "base/memory/kvstg.h"
#include "base/seams/seams.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/expr/util/rpslide.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

namespace gdi = kvp::gdi;

namespace {

constexpr std::uint16_t kSlidesUp = 0x180;
constexpr std::uint16_t kHeightFollowsContents = 0x800;

std::int32_t eval(RPInstance* r, RPAttrValue* a) { return a ? rpEvalLongAttr(r, a) : 0; }

bool visible(RPInstance* r, RPObjectDef* d) { return !d->visible || rpEvalLongAttr(r, d->visible) != 0; }

bool autosizes(const RPBand* band) { return band && band->definition && band->definition->heightAutosize; }

// The geometry values of a definition, nested reports included.
RPGobGeometry geometry(RPObjectDef* d) {
  if (d && d->kind == RP_GOB_REPORT) {
    auto* n = static_cast<RPReportDef*>(d);
    RPGobGeometry g;
    g.x = n->x, g.y = n->y, g.width = n->width, g.height = n->height, g.border = n->border;
    return g;
  }
  return rpGobGeometry(d);
}

// Whether no object of the band has an expression for its visibility or
// its vertical place and height.
bool vertical_geometry_is_constant(RPBand* band) {
  for (RPGob* o = band ? band->first : nullptr; o; o = o->next) {
    RPObjectDef* d = o->definition;
    if (!d) continue;
    if (d->visible && d->visible->expr) return false;
    const RPGobGeometry g = geometry(d);
    for (const RPAttrValue* a : {g.y, g.height, g.y2})
      if (a && a->expr) return false;
  }
  return true;
}

// The border attribute of the kinds that have one.
RPAttrValue* border_of(RPObjectDef* d) {
  switch (d->kind) {
    case RP_GOB_BITMAP: return static_cast<RPBitmapDef*>(d)->border;
    case RP_GOB_COLUMN: return static_cast<RPColumnDef*>(d)->border;
    case RP_GOB_COMPUTE: return static_cast<RPComputeDef*>(d)->border;
    case RP_GOB_TEXT: return static_cast<RPTextDef*>(d)->border;
    case RP_GOB_REPORT: return static_cast<RPReportDef*>(d)->border;
    default: return nullptr;
  }
}

}  // namespace

RPLayout::RPLayout(RPRowpane* report, kvp::HDC dc, std::int32_t fullLayout)
    : report(report), dc(dc), fullLayout(fullLayout) {}

// ---------------------------------------------------------------- objects

std::int32_t RPLayout::BorderAllowance(RPInstance* r, RPObjectDef* d) {
  (void)r;
  RPAttrValue* border = d ? border_of(d) : nullptr;
  if (!border) return 0;
  static constexpr std::int32_t kAllowance[] = {0, 4, 1, 5, 1, 2, 2, 5, 5};
  const std::int32_t style = border->constant.integer;
  return style >= 0 && style <= 8 ? kAllowance[style] : 0;
}

std::int32_t RPLayout::ObjectBottom(RPGob* o, bool autosize) {
  RPInstance* r = instance();
  if (!r || !o || !o->definition) return 0;
  RPObjectDef* d = o->definition;
  r->evaluationRow = row;
  const RPGobGeometry g = geometry(d);
  const std::int32_t y = (d->flags & kSlidesUp) ? rpSlideObjectY(r, d, g.y, row) : eval(r, g.y);
  const std::int32_t height = autosize && (d->flags & kHeightFollowsContents) ? o->NeededHeight(r) : eval(r, g.height);
  return y + height + (d->kind == RP_GOB_COLUMN ? BorderAllowance(r, d) : 0);
}

std::int32_t RPLayout::VisitLine(RPGob* o) {
  RPInstance* r = instance();
  if (!r || !o || !o->definition) return 0;
  RPObjectDef* d = o->definition;
  r->evaluationRow = row;
  const RPGobGeometry g = geometry(d);
  const std::int32_t y1 = eval(r, g.y), y2 = eval(r, g.y2);
  std::int32_t shift = 0;
  if (d->flags & kSlidesUp) {
    RPAttrValue* upper = y1 <= y2 ? g.y : g.y2;
    shift = rpSlideObjectY(r, d, upper, row) - std::min(y1, y2);
  }
  return std::max(y1, y2) + 1 + shift;
}

std::int32_t RPLayout::VisitReport(RPGob* o) {
  RPInstance* r = instance();
  if (!r || !o || !o->definition) return 0;
  r->evaluationRow = row;
  const RPGobGeometry g = geometry(o->definition);
  // The nested report's height comes from its own layout.
  return eval(r, g.y) + o->NeededHeight(r);
}

std::vector<RPGob*> RPLayout::SortObjectsByY(RPBand* band) {
  std::vector<RPGob*> out;
  RPInstance* r = instance();
  if (!band) return out;
  for (RPGob* o = band->first; o; o = o->next) out.push_back(o);
  std::stable_sort(out.begin(), out.end(), [r](RPGob* a, RPGob* b) {
    return static_cast<std::int16_t>(a->GetY(r) - b->GetY(r)) < 0;
  });
  return out;
}

// ---------------------------------------------------------------- bands

std::int32_t RPLayout::MeasureBandObjects(RPBand* band, bool nested, std::int32_t limit, std::int32_t* crossing) {
  RPInstance* r = instance();
  if (!r || !band || !band->definition) return 0;
  const std::int32_t base = rpUnitsToPixelsY(r, band->definition->height);
  std::int32_t height = base;
  if (crossing) *crossing = 0;
  // An autosizing header measures its objects from the top down; other
  // bands in their list's order, walked where it lies.
  std::vector<RPGob*> sorted;
  const bool bySorted = band->IsKind(RP_BAND_HEADER) && autosizes(band);
  if (bySorted) sorted = SortObjectsByY(band);
  std::size_t next = 0;
  RPGob* listed = band->first;
  const std::int32_t gap = std::max(r->layoutGap, 0);
  for (;;) {
    RPGob* o;
    if (bySorted) {
      if (next == sorted.size()) break;
      o = sorted[next++];
    } else {
      if (!listed) break;
      o = listed;
      listed = listed->next;
    }
    RPObjectDef* d = o->definition;
    if (!d) continue;
    r->evaluationRow = row;
    if (!visible(r, d)) continue;
    r->layoutFlags |= RP_LAYOUT_MEASURING;
    RPNestedLink* link = d->kind == RP_GOB_REPORT ? rpNestedServices().LinkOf(r) : nullptr;
    if (link) {
      if (nested) link->flags |= RP_LINK_MEASURE_NESTED;
      else link->flags &= static_cast<std::uint8_t>(~RP_LINK_MEASURE_NESTED);
    }
    const std::int32_t end = o->Accept(this);
    r->layoutFlags &= ~RP_LAYOUT_MEASURING;
    // A row crosses the limit when one of its objects ends past it; a
    // nested report when the room below it does not fit.
    if (crossing && (limit < 0 || (d->kind != RP_GOB_REPORT && end > limit) ||
                     (d->kind == RP_GOB_REPORT && end + gap > limit && end <= limit)))
      *crossing = 1;
    // A nested report that broke the page makes its row cross.
    if (link && (link->flags & RP_LINK_BROKE)) {
      if (crossing) *crossing = 1;
      link->flags &= static_cast<std::uint8_t>(~RP_LINK_BROKE);
    }
    height = std::max(height, end + gap);
  }
  return height;
}

std::int32_t RPLayout::MeasureBandRow(RPBand* band, std::int32_t measuredRow, kvp::HDC measureDC, std::int32_t limit,
                                      std::int32_t* crossing) {
  RPInstance* r = instance();
  if (!r || !band || !band->definition) return 0;
  RPBandDef* def = band->definition;
  const std::int32_t base = rpUnitsToPixelsY(r, def->height);
  if (!def->heightAutosize) {
    RPRowSlot* slot = band->IsKind(RP_BAND_DETAIL) ? rpRowSlotAt(r, measuredRow) : nullptr;
    if ((r->stateFlags & RP_STATE_VARIABLE_HEIGHTS) && slot && (slot->state & RP_ROW_OWN_HEIGHT))
      return rpUnitsToPixelsY(r, slot->spare);
    if (crossing) *crossing = 1;
    return base;
  }
  row = measuredRow;
  if (measureDC) report->SetMapModeText(measureDC);
  RPSlidingObject sliding(r);
  const bool started = sliding.MarkBandPass(def, true) != 0;
  if (r->layoutGap < 0) {
    // The band keeps the room below its lowest object.
    std::int32_t lowest = 0;
    bool any = false;
    r->layoutFlags |= RP_LAYOUT_MEASURING;
    for (RPGob* o = band->first; o; o = o->next) {
      RPObjectDef* d = o->definition;
      if (!d) continue;
      r->evaluationRow = measuredRow;
      if (!visible(r, d)) continue;
      const RPGobGeometry g = geometry(d);
      const std::int32_t bottom = d->kind == RP_GOB_LINE
                                      ? std::max(eval(r, g.y), eval(r, g.y2)) + 1
                                      : eval(r, g.y) + eval(r, g.height) + BorderAllowance(r, d);
      lowest = any ? std::max(lowest, bottom) : bottom;
      any = true;
    }
    r->layoutFlags &= ~RP_LAYOUT_MEASURING;
    r->layoutGap = any ? std::max(base - lowest, 0) : 0;
  }
  const std::int32_t height = MeasureBandObjects(band, false, limit, crossing);
  if (band->IsKind(RP_BAND_DETAIL)) r->lastDetailRowHeight = height;
  if (started) sliding.MarkBandPass(def, false);
  return height;
}

std::int32_t RPLayout::BandRowHeightUnits(RPBand* band, std::int32_t measuredRow, kvp::HDC measureDC) {
  RPInstance* r = instance();
  if (!r) return 0;
  r->layoutGap = -1;
  return rpPixelsToUnitsY(r, MeasureBandRow(band, measuredRow, measureDC, 0, nullptr));
}

std::int32_t RPLayout::BandHeightUnits(RPBand* band) {
  RPInstance* r = instance();
  if (!r || !band || !band->definition) return 0;
  r->layoutGap = -1;
  kvp::HDC measureDC = dc;
  kvp::HWND window = nullptr;
  if (autosizes(band) && !measureDC && r->window) {
    window = static_cast<kvp::HWND>(r->window);
    measureDC = gdi::get_dc(window);
  }
  std::int32_t measuredRow = 0;
  if (band->IsKind(RP_BAND_FOOTER) || band->IsKind(RP_BAND_SUMMARY))
    measuredRow = std::max(rpPrimaryRowCount(r) - 1, 0);
  const std::int32_t pixels = MeasureBandRow(band, measuredRow, measureDC, 0, nullptr);
  if (window) gdi::release_dc(window, measureDC);
  return rpPixelsToUnitsY(r, pixels);
}

// ---------------------------------------------------------------- the detail band: pagination

std::int32_t RPLayout::VisitDetailBand(RPBand* band) {
  (void)band;
  RPInstance* r = instance();
  if (!r) return 0;
  if (!(r->stateFlags & RP_STATE_PRINTING)) {
    if ((r->stateFlags & RP_STATE_DRAWING_OFF) && !rpTreeNodes().IsTree(r)) {
      r->layoutFlags |= RP_LAYOUT_PENDING;
      return 0;
    }
    r->layoutFlags &= ~RP_LAYOUT_PENDING;
  }
  if (rpPrimaryRowCount(r) < 1) {
    if (RPPageLayout* p = r->pageLayout) {
      if (p->pages) kvstg_fee(r->storage, p->pages);
      *p = RPPageLayout{};
      p->columns = 1;
    }
    if (!fullLayout) {
      r->layoutHeight = 0;
      return 0;
    }
  }
  return LayoutBand(fullLayout);
}

namespace {

// The pass over the rows.
struct Pagination {
  RPInstance* r;
  RPRowpane* report;
  RPLayout* visitor;
  std::vector<RPPageRecord> pages;
  std::int32_t pageIndex = 0, pageInGroup = 1, extraPage = 0, pageOffset = 0;
  std::int32_t pageY = 0, virtualY = 0, pageTop = 0, pageHeight = 0;
  bool paginationOn = false;
  // The last row of the open record, kept here while rows are placed and
  // written to the record when it is closed.
  std::int32_t lastRow = 0;

  // A record opened after the page index moved on: the one before ends on
  // the page before.
  RPPageRecord& Open(std::int32_t firstRow, std::int32_t startY) {
    if (!pages.empty()) Close(pageIndex - 1);
    lastRow = firstRow;
    RPPageRecord p{};
    p.firstRow = firstRow;
    p.lastRow = firstRow;
    p.pageCount = pageIndex;  // its first page while open
    p.startY = startY;
    p.layoutValue = static_cast<std::int32_t>(pages.size());
    p.pagesBefore = pageIndex;
    pages.push_back(p);
    return pages.back();
  }
  void Close(std::int32_t lastPage) {
    RPPageRecord& p = pages.back();
    p.lastRow = lastRow;
    p.pageCount = lastPage - p.pageCount + 1;
  }
};

// The record lists of the passes that ended on this thread, kept for the
// next passes (a nested report's pass runs inside its parent's, so several
// may be out at once): the many short passes of nested reports take one
// instead of allocating their own. A long report's list is let go.
thread_local std::vector<std::vector<RPPageRecord>> t_spareRecords;
std::vector<RPPageRecord> spare_records() {
  std::vector<RPPageRecord> records;
  if (!t_spareRecords.empty()) {
    records.swap(t_spareRecords.back());
    t_spareRecords.pop_back();
  }
  return records;
}
void keep_records(std::vector<RPPageRecord>& records) {
  constexpr std::size_t kKept = 64;
  if (records.capacity() == 0 || records.capacity() > kKept) return;
  records.clear();
  t_spareRecords.push_back(std::move(records));
}

// The footer band's height (its run-time height when it sizes itself).
std::int32_t footer_pixels(RPInstance* r, RPRowpane* report) {
  RPBand* f = report ? report->footer : nullptr;
  if (!f || !f->definition) return 0;
  return rpUnitsToPixelsY(r, autosizes(f) ? f->height : f->definition->height);
}

std::int32_t group_header_pixels(RPLayout* v, RPInstance* r, RPRowpane* report, RPGroupDef* g, std::int32_t row,
                                 kvp::HDC dc) {
  if (!g || !g->headerBand) return 0;
  RPGroup* group = report->FindGroup(g);
  RPBand* band = group ? static_cast<RPBand*>(group->headerBand) : nullptr;
  if (band && autosizes(band)) return rpUnitsToPixelsY(r, v->BandRowHeightUnits(band, row, dc));
  return rpUnitsToPixelsY(r, g->headerBand->height);
}

std::int32_t group_trailer_pixels(RPLayout* v, RPInstance* r, RPRowpane* report, RPGroupDef* g, std::int32_t row,
                                  kvp::HDC dc) {
  if (!g || !g->trailerBand) return 0;
  RPGroup* group = report->FindGroup(g);
  RPBand* band = group ? static_cast<RPBand*>(group->trailerBand) : nullptr;
  if (band && autosizes(band)) return rpUnitsToPixelsY(r, v->BandRowHeightUnits(band, row, dc));
  return rpUnitsToPixelsY(r, g->trailerBand->height);
}

// The line-break contexts of the passes running on this thread.
thread_local std::vector<std::pair<const RPInstance*, kvp::HDC>> t_lineBreakDCs;

}  // namespace

void rpDropLineBreakDC(const RPInstance* r, kvp::HWND window) {
  auto it = std::find_if(t_lineBreakDCs.begin(), t_lineBreakDCs.end(), [r](const auto& e) { return e.first == r; });
  if (it == t_lineBreakDCs.end()) return;
  gdi::release_dc(window, it->second);
  t_lineBreakDCs.erase(it);
}

void rpSetLineBreakDC(RPInstance* r, kvp::HDC dc) {
  if (!r) return;
  rpDropLineBreakDC(r, static_cast<kvp::HWND>(r->window));
  if (dc) t_lineBreakDCs.emplace_back(r, dc);
}

kvp::HDC rpLineBreakDC(const RPInstance* instance) {
  for (const auto& [r, dc] : t_lineBreakDCs)
    if (r == instance) return dc;
  return nullptr;
}

double rpPreviewRowScale(const RPInstance* r) {
  if (!r || r->dpiY <= 0 || r->dpiY2 <= 0) return 1.0;
  double scale = static_cast<double>(r->dpiY) / r->dpiY2;  // screen over printer
  if (r->previewZoom != 0 && r->previewZoom != 100) scale = scale * r->previewZoom / 100.0;
  return scale;
}

bool rpShowColumnPage(RPInstance* r, std::int32_t index, RPColumnPage* out) {
  RPPageLayout* layout = r ? rpInstanceServices().PageLayout(r) : nullptr;
  if (!layout || !layout->pages || index < 0 || !out) return false;
  std::int32_t before = 0;
  for (std::int32_t i = 0; i <= layout->lastIndex; ++i) {
    const RPPageRecord& page = layout->pages[i];
    const std::int32_t count = std::max(page.pageCount, 1);
    if (index >= before + count) {
      before += count;
      continue;
    }
    // The layout keeps the pages' starts in its own pixels, a preview's
    // rows in the screen's.
    const double scale = rpRowSlotPreviewPixels(rpRowSlotAt(r, std::max(page.firstRow, 0))) ? rpPreviewRowScale(r) : 1.0;
    out->record = &page;
    out->top = static_cast<std::int32_t>(
        static_cast<double>(std::int64_t{page.startY} + std::int64_t{index - before} * layout->pageHeight) * scale);
    if (RPDataTable* t = r->dataTable) {
      t->firstPageRow = page.firstRow;
      t->lastPageRow = page.lastRow;
    }
    return true;
  }
  return false;
}

std::int32_t RPLayout::LayoutBand(std::int32_t full) {
  RPInstance* r = instance();
  if (!r || !report) return 0;
  r->layoutHeight = 0;
  const bool reference = (r->stateFlags & RP_STATE_PRINTING) && (r->paintFlags & 0x4u);
  const bool preview = (r->stateFlags & RP_STATE_PRINT_PREVIEW) && !reference;
  RPPrinterLayout& printer = rpPrinterLayout();
  RPNestedServices& nestedServices = rpNestedServices();
  RPNestedLink* link = nestedServices.LinkOf(r);
  const bool nested = rpInstanceServices().IsNestedReport(r) && link && link->parent;
  if (full) {
    for (RPBand* b : std::initializer_list<RPBand*>{report->summary, report->footer})
      if (autosizes(b)) b->height = b->Accept(this);
    for (RPBand* b = report->firstHeader; b; b = b->next)
      if (autosizes(b)) b->height = b->Accept(this);
    if (preview && !nested) printer.ComputeMetrics(report);
  }
  const std::int32_t rows = rpPrimaryRowCount(r);
  if (rows < 1) return 0;

  const std::int32_t breakSwitch = rpEnvNoPageBreakForNested();
  const bool pushCut = rpEnvPushCutControlToNextPage() || (r->displayFlags & RP_DISPLAY_PUSH_CUT_CONTROL);
  RPGroupLevel* levels = rpGroupLevels(r);
  bool groupsAutosize = false, headersAutosize = false, newPageGroup = false;
  for (RPGroup* g = report->firstGroup; g; g = g->next) {
    headersAutosize = headersAutosize || autosizes(g->headerBand);
    groupsAutosize = groupsAutosize || autosizes(g->headerBand) || autosizes(g->trailerBand);
    newPageGroup = newPageGroup || (g->definition && g->definition->newPage);
  }
  RPBand* detail = report->detail;
  const bool detailAutosizes = autosizes(detail);
  // Nested reports in the detail band are laid out where their row stands.
  bool detailHoldsReports = false;
  for (RPGob* o = detail ? detail->first : nullptr; o && !detailHoldsReports; o = o->next)
    detailHoldsReports = o->definition && o->definition->kind == RP_GOB_REPORT;

  // A measuring context of the pass's own when none was given: the
  // printer's in preview, else the control window's.
  kvp::HDC ownDC = nullptr, printerDC = nullptr;
  if ((detailAutosizes || groupsAutosize) && !dc) {
    if (preview) {
      report->ResetBands();
      printerDC = printer.MeasureDC(r);
      dc = printerDC;
    }
    if (!dc && r->window) {
      ownDC = gdi::get_dc(static_cast<kvp::HWND>(r->window));
      dc = ownDC;
    }
  }
  if (link && (ownDC || printerDC)) link->dc = dc;
  // Preview is laid out as printing, the bands clipped for the printer.
  if (preview) {
    r->stateFlags |= RP_STATE_PRINTING;
    r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
    if (!nested && r->window) rpClipBandsForPrinter(printer, report);
  }
  const bool printing = (r->stateFlags & RP_STATE_PRINTING) != 0;
  std::int32_t rowHeight = detail && detail->definition ? rpUnitsToPixelsY(r, detail->definition->height) : 0;
  const std::int32_t detailPixels = rowHeight;  // the detail band's own height

  Pagination p{r, report, this, spare_records()};
  const std::int32_t savedArea = r->view.dataHeight;
  RPTreeNodes& tree = rpTreeNodes();
  const bool isTree = tree.IsTree(r);
  // The printer's page is measured once for a printer (its metrics
  // measured again start over).
  if (preview && dc && r->printerPageHeight == 0) {
    const std::int32_t printerDpi = gdi::get_device_caps(dc, kvp::LOGPIXELSX);
    const std::int32_t screenDpi = r->dpiX > 0 ? r->dpiX : 96;
    r->printerPageWidth = printerDpi > 0 ? static_cast<std::int32_t>(std::int64_t{gdi::get_device_caps(
                                                                                       dc, kvp::HORZRES)} *
                                                                                   screenDpi / printerDpi)
                                         : 0;
    r->printerPageHeight = gdi::get_device_caps(dc, kvp::VERTRES);
  }
  // A previewed report is paginated as the printer will page it: the
  // page inside its margins, less the header bands and the footer.
  const std::int32_t printedPage = preview && !nested ? printer.PageClientHeight(report) : -1;
  if (printedPage > 0) {
    p.pageHeight = std::max(1, printedPage - rpDetailTop(r) - footer_pixels(r, report));
    r->view.dataHeight = p.pageHeight;
  } else if (preview && nested && r->view.dataHeight > 0) {
    // On the parent's pages.
    p.pageHeight = r->view.dataHeight;
  } else if (preview && r->printerPageHeight > 0) {
    p.pageHeight = r->printerPageHeight;
    r->view.dataHeight = p.pageHeight;
  } else {
    p.pageHeight = r->view.dataHeight > 0 ? r->view.dataHeight : rpDataAreaHeight(r);
    // Once the scroller has its ranges, a screen page holds at least a row.
    if (!printing && !preview && (r->scroll.flags & RP_SCROLL_RANGES) && detail && detail->definition)
      p.pageHeight = std::max(p.pageHeight, detailPixels);
  }
  // Groups page the report, unless the page line is hidden and no group
  // header repeats (or the groups are tree nodes).
  bool everyHeaderSuppressed = r->groups != nullptr;
  for (RPGroupDef* g = r->groups; g; g = g->next) everyHeaderSuppressed = everyHeaderSuppressed && g->headerSuppress;
  const bool groupsPage =
      levels && !((r->displayFlags & RP_DISPLAY_HIDEGRAYLINE) && (everyHeaderSuppressed || isTree));
  p.paginationOn = p.pageHeight > 0 && (newPageGroup || printing || preview || groupsPage);
  if (reference) p.pageHeight = INT_MAX;
  if (r->processing == RP_STYLE_LABEL && p.pageHeight > 0) rowHeight = std::min(rowHeight, p.pageHeight);
  // Laid out inside a parent: its page geometry and the holder's place.
  std::int32_t parentStartY = 0;
  // The top of the chain of nested reports; whether this report is placed
  // after another entry of the root's placement list and the page boundary
  // a slid placement starts at.
  RPInstance* root = r;
  bool placedAfter = false, parentNested = false;
  std::int32_t startY = -1;
  // The header and footer heights of this report on a parent's page, and
  // what its nested ancestors keep on every page: their headers, their
  // footers, and their summaries while each of them lays out its last rows.
  std::int32_t headerHeight = 0, footerHeight = 0, inheritedHeaders = 0, inheritedFooters = 0, inheritedSummaries = 0;
  if (link) link->flags |= RP_LINK_IN_LAYOUT;
  if (nested) {
    report->ResetBands();
    const std::int32_t h = report->SumBandHeights();
    // Rows of a report held in the parent's detail band get the room the
    // holder gives them.
    RPInstance* pr = link->parent;
    RPObjectDef* holderDef = link->holder ? link->holder->definition : nullptr;
    if (holderDef && holderDef->band && holderDef->band == pr->detail) {
      rowHeight = preview ? pr->view.dataHeight : rowHeight;
      if (!(holderDef->flags & kHeightFollowsContents)) {
        const RPGobGeometry g = geometry(holderDef);
        if (g.height) rowHeight = std::min(rowHeight, rpEvalLongAttr(pr, g.height));
      }
      if (!detailAutosizes && detail && detail->definition)
        rowHeight = std::min(rowHeight, detailPixels);
    }
    if (r->processing == RP_STYLE_GRAPH && holderDef) {
      const RPGobGeometry g = geometry(holderDef);
      rowHeight = g.height ? rpEvalLongAttr(pr, g.height) : rowHeight;
    }
    headerHeight = h;
    footerHeight = footer_pixels(r, report);
    link->headerHeight = h;
    parentStartY = link->virtualY;
    bool summing = true;
    RPGob* holder = link->holder;
    for (RPInstance* a = link->parent; a && a->report;) {
      RPNestedLink* al = nestedServices.LinkOf(a);
      const bool ancestorNested = rpInstanceServices().IsNestedReport(a) && al && al->parent;
      root = a;
      if (ancestorNested) {
        inheritedHeaders += a->report->SumBandHeights();
        inheritedFooters += footer_pixels(a, a->report);
      }
      if (summing && (a->layoutFlags & RP_LAYOUT_LAST_ROWS)) {
        const RPBandDef* band = holder && holder->definition ? holder->definition->band : nullptr;
        if (band && (band == a->detail || band == a->background || band == a->foreground))
          inheritedSummaries += a->report->summary && a->summary ? rpUnitsToPixelsY(a, a->summary->height) : 0;
      } else {
        summing = false;
      }
      if (!ancestorNested) break;
      holder = al->holder;
      a = al->parent;
    }
    // A holder in the parent's header or footer band: an autosizing band
    // breaks nothing; a fixed one is the page (the parent's headers, or
    // its footer).
    if (const RPBandDef* band = holderDef ? holderDef->band : nullptr) {
      bool inHeader = false;
      for (const RPBandDef* b = pr->header; b && !inHeader; b = b->next) inHeader = b == band;
      const bool inFooter = band == pr->footer;
      if (band->heightAutosize) {
        if (inHeader || inFooter) p.pageHeight = INT_MAX;
      } else if (band == pr->header && pr->report) {
        p.pageHeight = pr->report->SumBandHeights();
      } else if (inFooter) {
        p.pageHeight = footer_pixels(pr, pr->report);
      }
    }
    RPNestedLink* prl = nestedServices.LinkOf(pr);
    parentNested = rpInstanceServices().IsNestedReport(pr) && prl && prl->parent;
    RPNestedPlace place;
    place.headerHeight = h;
    place.pageHeight = p.pageHeight;
    place.breakSwitch = breakSwitch;
    place.inheritedHeaders = inheritedHeaders;
    place.parentCompositeNested = pr->processing == RP_STYLE_COMPOSITE && parentNested;
    placedAfter = nestedServices.PlacedAfterAnother(root, r, link->holder);
    place.placedAfter = placedAfter;
    // A report of a composite root that starts on a new page is placed
    // from where its holder slid to.
    if (root->processing == RP_STYLE_COMPOSITE && holderDef && holderDef->kind == RP_GOB_REPORT &&
        (static_cast<RPReportDef*>(holderDef)->nestFlags & RP_NEST_NEWPAGE) && !parentNested && placedAfter) {
      double slid = rpSlideObjectY(pr, holderDef, geometry(holderDef).y, 0);
      if ((link->flags & RP_LINK_PREVIEW) && pr->dpiY > 0) {
        slid = slid * pr->dpiY2 / pr->dpiY;  // printer over screen
        if (pr->previewZoom != 0 && pr->previewZoom != 100) slid = slid * 100.0 / pr->previewZoom;
      }
      place.slidY = std::max(static_cast<std::int32_t>(slid), 0);
    }
    const RPNestedStart start = rpNestedStartPosition(*link, place);
    startY = start.startY;
    if (start.parentBreaks)
      if (RPNestedLink* parentLink = nestedServices.LinkOf(link->parent)) parentLink->flags |= RP_LINK_BROKE;
    p.pageY = start.pageY;
    p.pageTop = start.pageTop;
    p.virtualY = start.virtualY;
    p.pageOffset = start.pageOffset;
  }
  // Newspaper columns of a nested report: the column rows go to, where the
  // columns reached down to, and the page y the page's rows started at.
  const bool columns = nested && r->printColumns > 1 && !rpInstanceServices().HasRowChildObjects(r);
  std::int32_t column = 0, columnStart = 0, pageStartY = p.pageY;
  p.Open(0, p.virtualY);
  p.pages.back().resetFlag = 1;

  const double previewScale = preview ? rpPreviewRowScale(r) : 1.0;
  auto scaled = [&](std::int32_t v) { return preview ? static_cast<std::int32_t>(v * previewScale) : v; };
  // The detail band's run-time word (its sliding marks) starts the pass clear.
  if (detail && detail->definition) detail->definition->word140 = 0;
  // Lines of printed texts break as on the screen with the switch.
  const bool screenLineBreaks = printing && !reference && r->window && rpEnvForcePrintLineBreakSame() != 0;
  if (screenLineBreaks) rpSetLineBreakDC(r, gdi::get_dc(static_cast<kvp::HWND>(r->window)));
  const bool treeType1 = isTree && tree.TreeType(r) == 1;
  if (isTree && tree.RowCount(r) != rows) tree.Reset(r);
  const std::int32_t startRowHeight = rowHeight;
  const std::int32_t k = rpInstanceServices().RowsAcross(r);
  std::int32_t lastLine = k > 1 ? rows % k : 1;
  if (k > 1 && lastLine == 0) lastLine = k;
  const std::int32_t summaryHeight =
      report->summary && report->summary->first
          ? rpUnitsToPixelsY(r, autosizes(report->summary) ? report->summary->height
                                                           : report->summary->definition->height)
          : 0;

  // The headers repeated at the top of a page: every group's, except that
  // groups with header.suppress repeat theirs only where they start (with
  // a group break: the breaking group and those inside it).
  bool someSuppressed = false;
  for (RPGroupDef* g = r->groups; g; g = g->next) someSuppressed = someSuppressed || g->headerSuppress;
  auto repeated_headers = [&](std::int32_t at, const RPGroupBreak* gb) {
    const RPGroupDef* breaking = gb && gb->starting ? gb->starting->definition : nullptr;
    std::int32_t sum = 0;
    bool inside = false;
    for (RPGroupDef* g = r->groups; g; g = g->next) {
      inside = inside || g == breaking;
      if (!someSuppressed || !g->headerSuppress || inside) sum += group_header_pixels(this, r, report, g, at, dc);
    }
    return sum;
  };
  // The trailers that end after a row (a type-1 tree's trailers of a row
  // that is not visible at their level take no room).
  auto trailer_sum = [&](std::int32_t at, RPGroupBreak* gb) {
    std::int32_t sum = 0;
    for (RPGroupLevel* l = gb->ending; l; l = l->next) {
      const std::int32_t h = group_trailer_pixels(this, r, report, l->definition, at, dc);
      if (gb->trailerHeights) gb->trailerHeights[l->level] = h;
      if (!treeType1 || tree.IsRowVisible(r, at, l->level)) sum += h;
    }
    return sum;
  };
  // The group headers' heights for a row, kept in its slot (the slots are
  // the data table owner's).
  RPInstance* slotOwner = r->dataTable && r->dataTable->owner ? r->dataTable->owner : r;
  kvstg_context* slotStorage = slotOwner->storage;
  auto cached_header_heights = [&](std::int32_t at) -> RPGroupHeaderHeights* {
    std::int32_t count = 0;
    for (RPGroupDef* g = r->groups; g; g = g->next) ++count;
    const auto bytes = static_cast<std::uint32_t>(offsetof(RPGroupHeaderHeights, heights) +
                                                  sizeof(std::int32_t) * static_cast<std::size_t>(std::max(count, 1)));
    auto* h = static_cast<RPGroupHeaderHeights*>(kvstg_alc(slotStorage, bytes, slotOwner->pool));
    if (!h) return nullptr;
    h->total = 0;
    h->count = count;
    std::int32_t n = 0;
    for (RPGroupDef* g = r->groups; g; g = g->next, ++n) {
      h->heights[n] = group_header_pixels(this, r, report, g, at, dc);
      h->total += h->heights[n];
    }
    return h;
  };
  std::vector<std::int32_t> nodeHeights;  // the header heights of a row's starting groups
  // A row taller than the screen's page changes the scroll ranges.
  bool tallRow = false;
  auto measured = [&](std::int32_t height) {
    if (!printing && !(r->scroll.flags & RP_SCROLL_RANGES) && p.pageHeight > 0 && height > p.pageHeight)
      tallRow = true;
    return height;
  };
  // The room an autosizing detail band keeps below its lowest object is
  // measured for each row; when no object's visibility or vertical place
  // and height is an expression, every row measures the same, and the
  // first row's serves the rest of the pass.
  const bool sameGap = detailAutosizes && vertical_geometry_is_constant(detail);
  std::int32_t detailGap = -1;
  std::int32_t lineMax = 0;
  bool lastRows = false;
  std::int32_t summaryRoom = 0;  // the summary's height from the last rows on
  bool lastHadBreak = false;
  std::int32_t lastTrailers = 0;
  // A row's own slot as rpOwnRowSlot finds it, the table's slot index read
  // once for the pass.
  RPDataTable* const table = r->dataTable;
  const std::uint16_t ownSlot = table->ownRowSlot;
  const bool ownSlotKept = ownSlot < (table->rowSlotCount ? table->rowSlotCount : 1);
  auto slot_of = [ownSlot, ownSlotKept](RPRow* row) -> RPRowSlot* {
    if (!row || !ownSlotKept) return nullptr;
    RPRowSlot** list = rpRowHeader(row)->rowSlots;
    return list ? list[ownSlot] : nullptr;
  };
  RPRow* nextRow = table->primaryBuffer->rows[0];
  RPRowSlot* nextSlot = slot_of(nextRow);
  // Whether the rows hold child objects is settled when the report is made.
  const bool rowChildren = rpInstanceServices().HasRowChildObjects(r);
  // What the rows' loop asks of every row but that stays the same for the
  // pass: where the last line starts, the room the footers keep on every
  // page, whether a row past the page's foot wraps onto the pages below
  // it, the preview mark of the slots, and whether one row holds a graph.
  const std::int32_t lastFrom = rows - lastLine;
  const std::int32_t footers = footerHeight + inheritedFooters;
  const bool wraps = printing && p.pageHeight >= 1;
  const std::uint16_t previewMark = preview ? RP_ROW_PREVIEW_PIXELS : 0;
  const bool graphRow = nested && r->processing == RP_STYLE_GRAPH;
  // The page number the rows are given, renumbered where a break or a row
  // taller than the page moves the page on.
  std::int32_t pageNumber = p.pageOffset + p.extraPage + p.pageIndex + 1;
  // Whether the rows take any of the paths of trees, rows across, a parent
  // report, an autosizing detail band, row child objects or a graph: each
  // row tests this once where it would test them one by one.
  const bool special = isTree || k > 1 || link || detailAutosizes || rowChildren || graphRow;
  for (std::int32_t i = 0; i < rows; ++i) {
    // The branches for trees, rows across, the last rows, group breaks,
    // autosizing bands and page breaks are marked unlikely: a fixed-height
    // band's rows go straight through.
    bool hiddenNode = false;
    if (special) [[unlikely]] {
      if (isTree) {
        rowHeight = startRowHeight;
        hiddenNode = !tree.IsNodeLeafOrCollapsed(r, i);
      }
      if (k > 1 && i % k == 0) lineMax = 0;
    }
    if (i >= lastFrom) [[unlikely]] {
      lastRows = true;
      summaryRoom = summaryHeight;
      r->layoutFlags |= RP_LAYOUT_LAST_ROWS;
    }
    // The row's own slot, read where rpRowSlotAt reads it (i is below the
    // row count the pass took), and the next row's, read now: its header,
    // slot list and slot are loads that wait on each other, and they overlap
    // this row's work instead of starting the next. (Should the row's work
    // have put another row in the next one's place, its slot is read again.)
    RPRow* const* rowList = table->primaryBuffer->rows;
    RPRowSlot* slot = rowList[i] == nextRow ? nextSlot : slot_of(rowList[i]);
    nextRow = i + 1 < rows ? rowList[i + 1] : nullptr;
    nextSlot = slot_of(nextRow);
    RPGroupBreak* gb = rpRowGroupBreak(slot);
    if (slot && slot->headerHeights) [[unlikely]] {
      kvstg_fee(slotStorage, slot->headerHeights);
      slot->headerHeights = nullptr;
    }
    bool startedHere = false;  // a page break puts the row first on a page
    bool newPage = false;
    std::int32_t headers = 0;
    if (p.pageY <= p.pageTop && !treeType1) [[unlikely]]
      headers = repeated_headers(i, gb);
    std::int32_t trailers = summaryRoom;
    RPGroupDef* breaking = nullptr;
    if (special && link) [[unlikely]] {
      link->flags |= RP_LINK_MEASURE_NESTED;
      link->pageY = p.pageY;
      link->virtualY = p.virtualY;
      if (preview) link->flags |= RP_LINK_PREVIEW;
      else link->flags &= static_cast<std::uint8_t>(~RP_LINK_PREVIEW);
    }
    if (gb) [[unlikely]] {
      breaking = gb->starting ? gb->starting->definition : nullptr;
      nodeHeights.clear();
      // The headers of the groups that start here and every group inside
      // them (a type-1 tree's hidden group nodes take no room).
      std::int32_t starting = 0;
      for (RPGroupLevel* l = gb->starting; l; l = l->next) {
        const std::int32_t h = group_header_pixels(this, r, report, l->definition, i, dc);
        if (gb->headerHeights) gb->headerHeights[l->level] = h;
        nodeHeights.push_back(h);
        if (!treeType1 || !tree.IsGroupNodeHidden(r, i, l->level)) starting += h;
      }
      if (!headers) headers = starting;
      trailers += trailer_sum(i, gb);
    }
    // The row's height, measured against what is left of the page.
    std::int32_t crossing = 1;
    if (detailAutosizes && hiddenNode) [[unlikely]] {
      rowHeight = 0;
    } else if (detailAutosizes) [[unlikely]] {
      const std::int32_t limit = p.pageHeight - trailers - headers - p.pageY - footerHeight - inheritedFooters -
                                 (lastRows ? inheritedSummaries : 0);
      r->layoutGap = detailGap;
      measureOnly = 1;
      // Below the group headers placed above the row.
      if (link && detailHoldsReports) {
        link->pageY = p.pageY + headers;
        link->virtualY = p.virtualY + headers;
      }
      std::int32_t objectsCross = 1;
      rowHeight = measured(MeasureBandRow(detail, i, dc, limit, &objectsCross));
      crossing = objectsCross;
      if (sameGap) detailGap = r->layoutGap;
      measureOnly = 0;
    } else if ((r->stateFlags & RP_STATE_VARIABLE_HEIGHTS) && slot && detail && detail->definition) [[unlikely]] {
      rowHeight = (slot->state & RP_ROW_OWN_HEIGHT) ? rpUnitsToPixelsY(r, slot->spare)
                                                    : rpUnitsToPixelsY(r, detail->definition->height);
    }
    // The break decision.
    // (Trailers are only a group break's or the last rows'.)
    const std::int32_t counted = hiddenNode ? 0 : rowHeight;
    std::int32_t needed = p.pageY + counted + footers;
    if (gb || lastRows) [[unlikely]]
      needed += trailers + (gb ? headers : 0) + (lastRows ? inheritedSummaries : 0);
    bool fits = true;
    if (needed > p.pageHeight && p.pageHeight >= 1) [[unlikely]]
      fits = !(breakSwitch == 1 || crossing || needed - counted > p.pageHeight);
    bool brk = false;
    if (p.pageY > p.pageTop) {
      if (!gb) {
        brk = !fits;
      } else if (p.paginationOn) {
        // A new-page group does not break the first row of a report that
        // follows one which filled the rest of the page.
        const bool filled = nested && i == 0 && (root->layoutFlags & RP_LAYOUT_COLUMN_FILLED);
        brk = breaking && breaking->newPage && !(filled && fits) ? true : !fits;
      }
    }
    if (brk) [[unlikely]] {
      if (p.paginationOn) {
        if (nested && breakSwitch == 0 && i < std::max(k, 1))
          if (RPNestedLink* parentLink = nestedServices.LinkOf(link->parent)) parentLink->flags |= RP_LINK_BROKE;
        newPage = true;
        if (!columns) {
          p.virtualY += p.pageHeight - p.pageY;
        } else if (column == r->printColumns - 1) {
          // The last column: on to the next page, below the headers.
          p.virtualY += p.pageHeight - p.pageY + inheritedHeaders + headerHeight;
          column = columnStart = 0;
          p.pageTop = p.pageY = pageStartY = headerHeight + inheritedHeaders;
        } else {
          // The next column starts where this page's rows did; the first
          // column reaches down to the footer.
          if (++column == 1) {
            p.virtualY += p.pageHeight - footerHeight - p.pageY;
            columnStart = p.virtualY;
          }
          p.virtualY = p.pages.back().startY;
          p.pageY = pageStartY;
        }
        if (i == 0 && placedAfter) {
          // Placed after another entry: the record it shares moves here.
          p.pages.back().startY = p.virtualY;
          if (p.pageY < p.pageHeight) ++p.pageOffset;
        } else if (i != 0) {
          ++p.pageIndex;
          p.Open(i, p.virtualY);
        } else {
          p.pages.back().startY = p.virtualY;
          p.extraPage = 1;
        }
        pageNumber = p.pageOffset + p.extraPage + p.pageIndex + 1;
        if (!(i == 0 && placedAfter)) {
          p.pages.back().breakFlag = 1;
          startedHere = true;
        }
      }
      // The next page starts below the headers of this report and of its
      // nested ancestors.
      if (!columns) {
        p.virtualY += headerHeight + inheritedHeaders;
        p.pageY = p.pageTop = headerHeight + inheritedHeaders;
      }
      if (gb) {
        if (breaking && breaking->resetPageCount) {
          p.pageInGroup = 1;
          p.pages.back().resetFlag = 1;
        } else {
          ++p.pageInGroup;
        }
      } else if (column == 0) {
        ++p.pageInGroup;
        // The row keeps the heights of the autosizing headers it repeats.
        if (i != 0 && levels && headersAutosize && slot) slot->headerHeights = cached_header_heights(i);
      }
      // A nested report measures its autosizing group headers again where
      // the new page puts them.
      if (link && groupsAutosize) {
        link->flags |= RP_LINK_MEASURE_NESTED;
        link->pageY = p.pageY;
        link->virtualY = p.virtualY;
      }
      // The new page repeats the group headers (a tree of type 1 shows its
      // group nodes instead).
      const std::int16_t zoom = r->previousZoom;
      if (link && groupsAutosize) r->previousZoom = static_cast<std::int16_t>(zoom < 0 ? -zoom : zoom);
      if (!(gb ? treeType1 : isTree || column != 0)) headers = repeated_headers(i, gb);
      r->previousZoom = zoom;
      if (gb) gb->headerPosition = scaled(p.virtualY);
    } else if (gb) [[unlikely]] {
      if (p.pageY == 0 && p.paginationOn && breaking && breaking->newPage) {
        p.pages.back().resetFlag = 1;
        p.pageInGroup = 1;
      }
      gb->headerPosition = scaled(p.virtualY);
    }
    if (treeType1 && gb) [[unlikely]] {
      // The row's group nodes, from its header y down.
      std::int32_t y = p.virtualY;
      std::size_t n = 0;
      for (RPGroupLevel* l = gb->starting; l && n < nodeHeights.size(); l = l->next, ++n) {
        const std::int32_t h = tree.IsGroupNodeLeafOrCollapsed(r, i, l->level) ? nodeHeights[n] : 0;
        tree.SetGroupNode(r, i, l->level, scaled(y), scaled(y + h) - scaled(y));
        y += h;
      }
    }
    if (headers) [[unlikely]] {
      newPage = true;
      p.virtualY += headers;
      p.pageY += headers;
    }
    // (A row that starts a page opened its record, which holds it already.)
    p.lastRow = i;
    const std::int32_t rowY = p.virtualY;
    if (special) [[unlikely]] {
      // A row that starts a new page is measured again there, without a
      // limit; so is a row moved to a new page whose nested reports were laid
      // out where it stood before.
      if (detailAutosizes && ((newPage && pushCut) || (brk && p.paginationOn && detailHoldsReports))) {
        if (link && detailHoldsReports) {
          link->pageY = p.pageY;
          link->virtualY = p.virtualY;
        }
        r->layoutGap = detailGap;
        const std::int16_t zoom = r->previousZoom;
        r->previousZoom = static_cast<std::int16_t>(zoom < 0 ? -zoom : zoom);
        rowHeight = measured(MeasureBandRow(detail, i, dc, 0, nullptr));
        if (sameGap) detailGap = r->layoutGap;
        r->previousZoom = zoom;
      }
      // After a nested report's break its autosizing group trailers are
      // measured again, from where the page stood before the headers.
      if (nested && brk && gb && groupsAutosize) {
        link->flags |= RP_LINK_MEASURE_NESTED;
        link->pageY = p.pageY - headers;
        link->virtualY = p.virtualY - headers;
        const std::int16_t zoom = r->previousZoom;
        r->previousZoom = static_cast<std::int16_t>(zoom < 0 ? -zoom : zoom);
        trailers = (lastRows ? summaryHeight : 0) + trailer_sum(i, gb);
        r->previousZoom = zoom;
      }
      if (isTree) {
        // A node that is not shown takes no room.
        if (hiddenNode) rowHeight = 0;
        tree.SetRowNode(r, i, scaled(rowY), hiddenNode ? 0 : scaled(rowY + rowHeight) - scaled(rowY));
      }
      if (rowChildren)
        LayoutNestedInBands(i, rows, startedHere, gb && gb->starting, gb && gb->ending);
    }
    if (slot) {
      if (preview) [[unlikely]] {
        slot->top = scaled(rowY);
        slot->height = scaled(p.virtualY + rowHeight) - scaled(rowY);
      } else {
        slot->top = rowY;
        slot->height = p.virtualY + rowHeight - rowY;
      }
      slot->state = static_cast<std::uint16_t>((slot->state & ~RP_ROW_PREVIEW_PIXELS) | previewMark);
      slot->layout0 = p.pageInGroup;
      slot->page = pageNumber;
    }
    // Advance.
    std::int32_t step = rowHeight;
    if (special && k > 1) [[unlikely]] {
      lineMax = std::max(lineMax, rowHeight);
      if (detailAutosizes) step = lineMax;
      if (!((i + 1) % k == 0 || gb || i == rows - 1)) step = 0;
    }
    p.virtualY += step;
    p.pageY += step;
    if (wraps && p.pageY > p.pageHeight) [[unlikely]] {
      // A row taller than the page covers the pages below it.
      p.pageIndex += p.pageY / p.pageHeight;
      p.pageY %= p.pageHeight;
      if (p.pageY == 0) {
        p.pageY = p.pageHeight;
        --p.pageIndex;
      }
      pageNumber = p.pageOffset + p.extraPage + p.pageIndex + 1;
    }
    if (gb) [[unlikely]] {
      gb->afterRowY = scaled(p.virtualY);
      p.virtualY += trailers;
      p.pageY += trailers;
    }
    lastHadBreak = gb != nullptr;
    lastTrailers = trailers;
    if (special && graphRow) [[unlikely]]
      break;  // one row holds the graph
  }

  // The end of the pass.
  r->layoutFlags &= ~RP_LAYOUT_LAST_ROWS;
  root->layoutFlags &= ~RP_LAYOUT_COLUMN_FILLED;
  if (link && (ownDC || printerDC) && link->dc == dc) link->dc = nullptr;
  if (ownDC) {
    gdi::release_dc(static_cast<kvp::HWND>(r->window), ownDC);
    dc = nullptr;
  }
  if (printerDC) {
    gdi::delete_dc(printerDC);
    report->ReleasePaintObjects(1);
    report->ResetBands();
    dc = nullptr;
  }
  if (printing && !reference) rpSetLineBreakDC(r, nullptr);
  if (preview) {
    if (nested) report->ResetBands();
    r->stateFlags |= RP_STATE_PRINT_PREVIEW;
    r->stateFlags &= ~(RP_STATE_PRINTING | RP_STATE_PRINT_CONTINUES);
    if (link) link->flags &= static_cast<std::uint8_t>(~RP_LINK_PREVIEW);
  }
  r->view.dataHeight = savedArea;
  p.Close(p.pageIndex);
  std::int32_t sinceReset = 0;
  for (RPPageRecord& page : p.pages) {
    if (page.resetFlag) sinceReset = 0;
    page.pagesSinceReset = sinceReset;
    sinceReset += page.pageCount;
  }
  if (!r->pageLayout) {
    r->pageLayout = static_cast<RPPageLayout*>(kvstg_alc(r->storage, sizeof(RPPageLayout), r->pool));
    if (r->pageLayout) *r->pageLayout = RPPageLayout{};
  }
  if (RPPageLayout* layout = r->pageLayout) {
    // The table of the pass before serves again when it has as many pages.
    if (layout->pages && layout->lastIndex + 1 != static_cast<std::int32_t>(p.pages.size())) {
      kvstg_fee(r->storage, layout->pages);
      layout->pages = nullptr;
    }
    if (!layout->pages)
      layout->pages = static_cast<RPPageRecord*>(
          kvstg_alc(r->storage, static_cast<std::uint32_t>(sizeof(RPPageRecord) * p.pages.size()), r->pool));
    if (layout->pages) std::copy(p.pages.begin(), p.pages.end(), layout->pages);
    layout->lastIndex = static_cast<std::int32_t>(p.pages.size()) - 1;
    // A previewed sheet shows its newspaper columns' pages side by side.
    layout->columns = preview && !nested && r->printColumns > 1 && r->processing != RP_STYLE_LABEL ? r->printColumns : 1;
    layout->outOfDate = false;
    layout->pageHeight = p.pageHeight;
  }
  if (link) link->flags &= static_cast<std::uint8_t>(~RP_LINK_IN_LAYOUT);
  // A graph-style report draws its graph across the width it was laid out
  // for: the page's printable width, the preview page's, or the window's.
  if (r->processing == RP_STYLE_GRAPH) {
    std::int32_t width = -1;
    if (preview) width = r->printerPageWidth - r->pixelMargin[0] - r->printOriginX;
    else if (printing) width = rpClientWidth(r) - r->printOriginX;
    else if (rpClientWidth(r) >= 1) width = rpClientWidth(r);
    if (width >= 0) r->graphLayoutWidth = rpPixelsToUnitsX(r, width);
  }
  if (nested) {
    // The nested report ends below its last column. In a composite root
    // it fills the rest of its page, unless its footer trails it; else it
    // ends below its footer (and, when its last row closed no group, below
    // what followed that row). The parent reads its height from the link.
    p.virtualY = std::max(p.virtualY, columnStart);
    RPObjectDef* holderDef = link->holder ? link->holder->definition : nullptr;
    const bool trails = holderDef && holderDef->kind == RP_GOB_REPORT &&
                        (static_cast<RPReportDef*>(holderDef)->nestFlags & RP_NEST_TRAIL_FOOTER);
    const std::int32_t room = p.pageHeight - inheritedFooters;
    if (root->processing == RP_STYLE_COMPOSITE && !trails && !parentNested && p.pageHeight < INT_MAX &&
        p.pageY < room) {
      p.virtualY += room - p.pageY;
      root->layoutFlags |= RP_LAYOUT_COLUMN_FILLED;
    } else {
      p.virtualY += footerHeight + (lastHadBreak ? 0 : lastTrailers);
    }
    link->height = p.virtualY - (startY >= 0 ? startY : parentStartY + link->holderY);
    keep_records(p.pages);
    return p.virtualY;
  }
  r->layoutHeight = p.virtualY;
  if (rpInstanceServices().HasRowChildObjects(r)) r->optionFlags |= RP_OPTION_ROW_OBJECTS_PLACED;
  if (tallRow) report->UpdateScrollBars();
  if (preview && !r->window) printer.PrepareBandsForPaint(report);
  r->previousZoom = 0;
  keep_records(p.pages);
  return p.virtualY;
}

// ---------------------------------------------------------------- trees and nested reports

namespace {
RPTreeNodes g_baseTree;
RPTreeNodes* g_tree = &g_baseTree;
KV_SEAM_REGISTER_ONE(g_treeNodesRegistration, "rpSetTreeNodes", "treeNodes", g_tree == &g_baseTree,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));
RPNestedServices g_baseNested;
RPNestedServices* g_nested = &g_baseNested;
KV_SEAM_REGISTER_ONE(g_nestedServicesRegistration, "rpSetNestedServices", "nestedServices", g_nested == &g_baseNested,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));
RPPrinterLayout g_basePrinter;
RPPrinterLayout* g_printer = &g_basePrinter;
KV_SEAM_REGISTER_ONE(g_printerLayoutRegistration, "rpSetPrinterLayout", "printerLayout", g_printer == &g_basePrinter,
                     KV_SEAM_STANDIN("the base answers as if the part were absent"));
}  // namespace

RPPrinterLayout& rpPrinterLayout() { return *g_printer; }

void rpClipBandsForPrinter(RPPrinterLayout& printer, RPRowpane* report) {
  if (!report) return;
  for (RPBand* b = report->firstHeader; b; b = b->next) printer.SetClip(report, b, 1);
  const std::pair<RPBand*, std::int32_t> clips[] = {
      {report->footer, 2}, {report->detail, 3}, {report->background, 5}, {report->foreground, 4}};
  for (const auto& [band, kind] : clips)
    if (band) printer.SetClip(report, band, kind);
}

RPPrinterLayout* rpSetPrinterLayout(RPPrinterLayout* printer) {
  RPPrinterLayout* previous = g_printer == &g_basePrinter ? nullptr : g_printer;
  g_printer = printer ? printer : &g_basePrinter;
  return previous;
}

RPTreeNodes& rpTreeNodes() { return *g_tree; }

RPTreeNodes* rpSetTreeNodes(RPTreeNodes* nodes) {
  RPTreeNodes* previous = g_tree == &g_baseTree ? nullptr : g_tree;
  g_tree = nodes ? nodes : &g_baseTree;
  return previous;
}

RPNestedServices& rpNestedServices() { return *g_nested; }

RPNestedServices* rpSetNestedServices(RPNestedServices* services) {
  RPNestedServices* previous = g_nested == &g_baseNested ? nullptr : g_nested;
  g_nested = services ? services : &g_baseNested;
  return previous;
}

RPNestedStart rpNestedStartPosition(const RPNestedLink& link, const RPNestedPlace& place) {
  RPNestedStart s{};
  const std::int32_t y = link.holderY, h = place.headerHeight, P = place.pageHeight;
  if (P > 0) {
    s.parentBreaks = place.breakSwitch == 0 && link.pageY + y >= P;
    s.pageY = (link.pageY + y) % P + h;
  } else {
    s.pageY = link.pageY + y + h;
  }
  // Below the headers of the ancestors; inside a nested composite parent,
  // below where this report starts on its page.
  const std::int32_t above = place.parentCompositeNested ? s.pageY : place.inheritedHeaders;
  s.pageTop = (place.placedAfter ? 0 : y) + h + above;
  if (P > 0) s.pageTop %= P;
  s.virtualY = link.virtualY + y + h;
  s.startY = -1;
  if (place.slidY >= 0 && P > 0) {
    // From the next page boundary at or after the holder.
    s.startY = (place.slidY + P - 1) / P * P;
    s.virtualY = s.startY + h;
    s.pageY = s.pageTop = h;
  }
  s.pageOffset = P < 1 ? 1 : s.virtualY / P;
  return s;
}

void RPLayout::LayoutNestedObject(RPBand* band, RPGob* object, std::int32_t masterRow) {
  RPInstance* r = instance();
  RPNestedServices& n = rpNestedServices();
  // Found, not held: the height's pass holds the child for the row.
  RPInstance* child = n.Find(r, object, masterRow, band);
  bool fresh = false;
  if (!child) {
    RPNestedLink* own = n.LinkOf(r);
    if (!n.Retrieve(r, object, masterRow, own && own->dc ? own->dc : dc)) return;
    child = n.Find(r, object, masterRow, band);
    fresh = child != nullptr;
  }
  if (!child) return;  // skipped for this row
  RPNestedLink* link = n.LinkOf(r);
  const RPNestedLink saved = link ? *link : RPNestedLink{};
  const bool groupBand = band->IsKind(RP_BAND_GROUP_HEADER) || band->IsKind(RP_BAND_GROUP_TRAILER);
  if (fresh && !band->IsKind(RP_BAND_DETAIL) && !groupBand) {
    if (RPNestedLink* childLink = n.LinkOf(child)) {
      if (r->stateFlags & RP_STATE_PRINT_PREVIEW) childLink->flags |= RP_LINK_PREVIEW;
      else childLink->flags &= static_cast<std::uint8_t>(~RP_LINK_PREVIEW);
    }
    if (link) {
      link->flags |= RP_LINK_MEASURE_NESTED;
      link->pageY = link->virtualY = 0;
    }
  }
  if (link && autosizes(band) && (band->IsKind(RP_BAND_HEADER) || band->IsKind(RP_BAND_FOOTER)))
    link->pageY = link->virtualY = 0;
  child->layoutGap = -1;
  n.ComputeHeight(child, object, masterRow);
  if (link) {
    link->flags = static_cast<std::uint8_t>((link->flags & ~RP_LINK_MEASURE_NESTED) |
                                            (saved.flags & RP_LINK_MEASURE_NESTED));
    link->pageY = saved.pageY;
    link->virtualY = saved.virtualY;
  }
}

void RPLayout::LayoutNestedInBands(std::int32_t i, std::int32_t rows, bool brokeHere, bool rowStartsGroup,
                                   bool rowEndsGroups) {
  auto each = [&](RPBand* band, std::int32_t masterRow) {
    if (!band) return;
    for (RPGob* o = band->first; o; o = o->next)
      if (o->definition && o->definition->kind == RP_GOB_REPORT) LayoutNestedObject(band, o, masterRow);
  };
  const bool last = i == rows - 1;
  if (i == 0 || brokeHere)
    for (RPBand* b = report->firstHeader; b; b = b->next) each(b, i);
  if (!autosizes(report->detail)) each(report->detail, i);
  if (brokeHere && i > 0) each(report->footer, i - 1);
  if (last && (!brokeHere || i > 0)) each(report->footer, i);
  if (last) each(report->summary, i);
  for (RPGroup* g = report->firstGroup; g; g = g->next) {
    if ((rowStartsGroup || brokeHere) && !autosizes(g->headerBand)) each(g->headerBand, i);
    if (rowEndsGroups && !autosizes(g->trailerBand)) each(g->trailerBand, i);
  }
}

// ---------------------------------------------------------------- the entry

std::int32_t rpRunLayout(RPRowpane* report, std::int32_t first, std::int32_t second) {
  (void)first;  // a device context does not fit the word; the pass takes its own
  if (!report || !report->instance || !report->detail) return 0;
  RPLayout layout(report, nullptr, second);
  layout.VisitDetailBand(report->detail);
  return report->instance->layoutHeight;
}

namespace {

// The group bands that size themselves take, for a row, the height the
// layout measured for them: the header of a level from the nearest row at
// or before it where that level starts, the trailer from the nearest where
// it ends (layout pixels, given back in report units).
class LaidOutGroupHeights final : public RPGroupRowHeights {
 public:
  bool RowGroupHeight(RPInstance* r, std::int32_t row, std::int16_t level, bool trailer,
                      std::int32_t* height) override {
    if (!r || level < 0 || level >= r->groupLevelCount || row >= rpPrimaryRowCount(r)) return false;
    for (std::int32_t at = row; at >= 0; --at) {
      const RPGroupBreak* b = rpRowGroupBreak(rpRowSlotAt(r, at));
      if (!b) continue;
      const RPGroupLevel* from = trailer ? b->ending : b->starting;
      const std::int32_t* heights = trailer ? b->trailerHeights : b->headerHeights;
      if (!from || from->level > level || !heights) continue;
      *height = rpPixelsToUnitsY(r, heights[level]);
      return true;
    }
    return false;
  }
};

LaidOutGroupHeights g_groupHeights;

}  // namespace

void rpInstallLayout() {
  rpSetLayoutRunner(rpRunLayout);
  rpSetGroupRowHeights(&g_groupHeights);
}
