#include "engine/control/rpgridlines.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpgrid.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

constexpr std::uint32_t kTransparent = 1u << 29;
constexpr std::uint32_t kGridInk = 0xFFFFFFFFu;  // the grid's line colour

bool printing(const RPInstance* r) { return (r->stateFlags & RP_STATE_PRINTING) != 0; }

bool meets(RPInstance* r, const RPPaintContext* c, const Rect& rect) {
  if (r->optionFlags & RP_OPTION_PAINT_ALL_LINES) return true;
  return !c->paintClip || gdi::rect_in_region(c->paintClip, &rect);
}

std::uint32_t detail_background(RPInstance* r) {
  RPAttrValue* color = r->detail ? r->detail->backgroundValues[1] : nullptr;
  std::uint32_t value = color ? static_cast<std::uint32_t>(rpAttrPixels(r, color)) : kTransparent;
  if (!color || (value & kTransparent)) value = static_cast<std::uint32_t>(r->back.color);
  return rpResolveColor(value);
}

}  // namespace

std::uint32_t rpGridLineColor(RPInstance* r, std::uint32_t background) {
  if (r && printing(r)) return 0;
  return background == gdi::get_sys_color(kvp::COLOR_BTNFACE) ? gdi::get_sys_color(kvp::COLOR_BTNSHADOW)
                                                               : gdi::get_sys_color(kvp::COLOR_BTNFACE);
}

namespace {

// A header text of a column in a band: the text of the first text object
// of its sub-list there (empty when none).
std::u16string header_text(RPInstance* r, RPObjectList* list, std::int32_t i, const RPBandDef* band) {
  RPObjectListElement& e = list->elements[static_cast<std::size_t>(i)];
  for (RPGob* o : e.subList) {
    RPObjectDef* d = o ? o->definition : nullptr;
    if (!d || d->kind != RP_GOB_TEXT || d->band != band) continue;
    RPAttrValue* text = static_cast<RPTextDef*>(d)->text;
    if (!text) return u"";
    char16_t* value = rpEngineServices().EvalText(r, text);
    std::u16string out = value ? value : u"";
    if (value) kvstg_fee(r->storage, value);
    return out;
  }
  return u"";
}

bool is_compute(RPObjectList* list, std::int32_t i) {
  RPGob* o = i >= 0 && i < list->count ? list->ObjectAt(i) : nullptr;
  return o && o->definition && o->definition->kind == RP_GOB_COMPUTE;
}

// Whether an object is marked as repeating its value from the row before.
bool repeats(const RPObjectDef* d) { return d && (d->flags & RP_OBJECT_SUPPRESSED); }

// The marks of a crosstab's trailer band for the columns that repeat: a
// segment at the band's bottom and a separator down the object's left.
template <class Line>
void DrawRepeatingMarks(RPInstance* r, RPObjectList* list, RPBand* band, std::int32_t top, std::int32_t y,
                        std::int16_t pane, std::int32_t left, std::int32_t inset, bool paper, std::uint32_t background,
                        Line& line) {
  for (RPGob* o = band->first; o; o = o->next) {
    RPObjectDef* d = o->definition;
    RPAttrValue** xp = d ? rpObjectXPlace(d) : nullptr;
    RPAttrValue** wp = d ? rpObjectWidthPlace(d) : nullptr;
    if (!xp || !*xp) continue;
    const std::int32_t ox = rpAttrPixels(r, *xp);
    bool repeating = false;
    for (std::int32_t i = 0; i < list->count && !repeating; ++i) {
      RPGob* column = list->ObjectAt(i);
      repeating = list->ElementLeft(i) == ox && column && repeats(column->definition);
    }
    if (!repeating) continue;
    const std::int32_t x = std::max(rpToClientX(r, ox, pane) - inset, left);
    const std::int32_t right = rpToClientX(r, ox, pane) + (wp && *wp ? rpAttrPixels(r, *wp) : 0);
    line(x, y, right, y);
    const RPGobGeometry g = rpGobGeometry(d);
    const std::int32_t objectBottom = top + (g.y ? rpAttrPixels(r, g.y) : 0) + (g.height ? rpAttrPixels(r, g.height) : 0);
    // The separator in white on paper, else in the band's background.
    line(x, top, x, std::max(objectBottom, top), paper ? 0xFFFFFFu : background & 0xFFFFFF);
  }
}

}  // namespace

std::int32_t rpGridLineInset(const RPInstance* r) {
  // Printer metrics: the page of print preview.
  if (r->stateFlags & RP_STATE_PRINT_PREVIEW) return 1;
  return printing(r) ? 5 : 2;
}

std::int32_t rpPaintGridLines(RPRowpane* report, RPPaintContext* c) {
  RPInstance* r = report ? report->instance : nullptr;
  RPObjectList* list = rpObjectList(r);
  if (!r || !c || !c->dc || !list || list->count <= 0 || !report->SpreadSheetIsGrid()) return 1;
  const bool paper = printing(r);
  // The pattern-rectangle escape only draws on a printer; an image of the
  // page (preview, save as a picture) gets the lines drawn with a pen.
  const bool printerDc = paper && c->patternRects;
  const std::uint32_t color = rpGridLineColor(r, detail_background(r));
  const std::int32_t inset = rpGridLineInset(r);
  // The lines are clipped to the part being painted only (not at all with
  // every line asked for), not to the clip of the band painted last.
  gdi::select_clip_rgn(c->dc, (r->optionFlags & RP_OPTION_PAINT_ALL_LINES) ? nullptr : c->paintClip);
  const std::int16_t pane = c->rightPane;
  // The report's left edge and the grid's right end in the pane.
  const std::int32_t left = rpToClientX(r, 0, pane);
  const std::int32_t right = report->SpreadSheetGridRight(pane);
  std::int32_t lastColumn = -1;
  for (std::int32_t i = 0; i < list->count; ++i)
    if (list->ElementWidth(i) > 0) lastColumn = i;
  // On paper the lines stay inside the page's body: the printer's pattern
  // rectangles take no clip region, so none may run into the margins.
  const bool body = paper && !(r->optionFlags & RP_OPTION_PAINT_ALL_LINES);
  const std::int32_t bodyRight = rpClientWidth(r), bodyBottom = rpClientHeight(r);
  auto line = [&](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2, std::uint32_t ink = kGridInk) {
    if (body) {
      if (std::max(x1, x2) < 0 || std::min(x1, x2) > bodyRight || std::max(y1, y2) < 0 || std::min(y1, y2) > bodyBottom)
        return;
      x1 = std::clamp(x1, 0, bodyRight), x2 = std::clamp(x2, 0, bodyRight);
      y1 = std::clamp(y1, 0, bodyBottom), y2 = std::clamp(y2, 0, bodyBottom);
    }
    const Rect rect{std::min(x1, x2) - (x1 == x2 ? 1 : 0), std::min(y1, y2) - (y1 == y2 ? 1 : 0),
                    std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    if (meets(r, c, rect)) rpDrawLine(r, c->dc, x1, y1, x2, y2, ink == kGridInk ? color : ink, printerDc);
  };
  // A column's segment of a horizontal line: from its x less the inset
  // (the first column from the report's edge) to its right end.
  auto segment = [&](std::int32_t i, std::int32_t y) {
    const std::int32_t w = list->ElementWidth(i);
    if (w <= 0) return;
    const std::int32_t x = rpToClientX(r, list->ElementLeft(i), pane);
    const std::int32_t from = i == 0 ? left : std::max(x - inset, left);
    line(from, y, std::min(x + w, right), y);
  };
  const std::int32_t headerBottom = report->SumBandHeights();
  // Under the header, and between header bands under every column that is
  // not a computed field.
  line(left, headerBottom - 1, right, headerBottom - 1);
  // On paper, in preview and for a nested report the grid is closed on
  // the left and at the top (at the top also when it holds nested reports).
  const bool closed = paper || (r->stateFlags & RP_STATE_PRINT_PREVIEW) || (r->optionFlags & RP_OPTION_NESTED_SCOPE);
  if (closed || (r->optionFlags & RP_OPTION_NESTED)) line(left, 0, right, 0);
  for (RPBand* b = report->firstHeader ? report->firstHeader->next : nullptr; b; b = b->next) {
    const std::int32_t y = report->GetBandOffset(b) - 1;
    for (std::int32_t i = 0; i < list->count; ++i)
      if (!is_compute(list, i)) segment(i, y);
  }
  std::int32_t bottom = headerBottom;
  RPDataTable* t = r->dataTable;
  const std::int32_t count = rpPrimaryRowCount(r);
  const bool sparse = r->sparseCount > 0;
  if (t && count > 0 && t->firstPageRow >= 0) {
    std::int32_t previousTop = -1;
    const std::int32_t last = std::min(t->lastPageRow + 1, count - 1);
    const RPRowSlot* firstSlot = rpRowSlotAt(r, t->firstPageRow);
    std::int32_t previousPage = firstSlot ? firstSlot->page : 0;
    std::vector<RPRowGroupBand> bands;
    const RPBandDef* detail = r->detail;
    const std::int32_t kept = r->evaluationRow;
    for (std::int32_t row = t->firstPageRow; row <= last; ++row) {
      Rect rect{};
      if (!rpGetRowRect(r, &rect, row)) continue;
      const RPRowSlot* slot = rpRowSlotAt(r, row);
      const bool pageChange = !paper && slot && row != t->firstPageRow && slot->page != previousPage;
      if (slot) previousPage = slot->page;
      if (rect.top == previousTop) continue;
      previousTop = rect.top;
      if (rect.top >= rpClientHeight(r) && !paper) break;
      r->evaluationRow = row;
      rpRowGroupBands(r, report, row, row == t->firstPageRow || pageChange, &bands);
      // Under the group headers above the row.
      for (const RPRowGroupBand& g : bands) {
        if (!g.header || g.height <= 0) continue;
        const std::int32_t y = rpToClientY(r, g.top + g.height, detail) - 1;
        line(left, y, right, y);
      }
      // Under the row: where the next row repeats values, only under the
      // columns whose value changes.
      if (sparse && row < last) {
        tblSameAsPrevious(r, row + 1);
        for (std::int32_t i = 0; i < list->count; ++i)
          if (!repeats(list->ObjectAt(i) ? list->ObjectAt(i)->definition : nullptr)) segment(i, rect.bottom - 1);
      } else {
        line(left, rect.bottom - 1, right, rect.bottom - 1);
      }
      bottom = std::max(bottom, rect.bottom);
      // Under the group trailers below it; a crosstab's trailers also
      // mark the columns that repeat in the next row.
      for (const RPRowGroupBand& g : bands) {
        if (g.header || g.height <= 0) continue;
        const std::int32_t y = rpToClientY(r, g.top + g.height, detail);
        line(left, y - 1, right, y - 1);
        if (r->processing == RP_STYLE_CROSSTAB && sparse && g.band && row < last)
          DrawRepeatingMarks(r, list, g.band, rpToClientY(r, g.top, detail), y - 1, pane, left, inset,
                             paper || (r->stateFlags & RP_STATE_PRINT_PREVIEW), detail_background(r), line);
        bottom = std::max(bottom, y);
      }
    }
    if (sparse) tblSameAsPrevious(r, kept);
    r->evaluationRow = kept;
    // Under the summary, once the last row is shown.
    const std::int32_t summary = r->summary && report->summary ? rpBandHeightPixels(r, r->summary) : 0;
    if (last == count - 1 && summary > 0) {
      bottom += summary;
      line(left, bottom - 1, right, bottom - 1);
    }
  }
  if (closed) line(left, 0, left, bottom - 1);
  // At the right border of every column of positive width: the last one
  // over the whole height; the others below the header, and inside it
  // band by band where the header cells are apart.
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t w = list->ElementWidth(i);
    if (w <= 0) continue;
    const std::int32_t x = rpToClientX(r, list->ElementLeft(i), pane) + w;
    if (x > right) continue;
    if (i == lastColumn || !report->firstHeader) {
      line(x, 0, x, bottom - 1);
      continue;
    }
    line(x, headerBottom, x, bottom - 1);
    std::int32_t next = i + 1;
    while (next < list->count && list->ElementWidth(next) <= 0) ++next;
    for (RPBand* b = report->firstHeader; b; b = b->next) {
      const std::int32_t top = report->GetBandOffset(b);
      const std::int32_t end = b->next ? report->GetBandOffset(b->next) : headerBottom;
      const bool apart = b == report->firstHeader || is_compute(list, i) || is_compute(list, i - 1) ||
                         next >= list->count || is_compute(list, next) ||
                         header_text(r, list, i, b->definition) != header_text(r, list, next, b->definition);
      if (apart && end > top) line(x, top, x, end - 1);
    }
  }
  return 1;
}

void rpInstallGridLines() {
  rpSetGridPainter(rpPaintGridLines);
  rpSetSpreadSheetPainter(rpPaintGridLines);
}
