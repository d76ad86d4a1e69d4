#include "engine/control/rpgridlines.h"

#include <algorithm>

#include "engine/data/rplayout.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/util/rphelpers.h"
#include "engine/instance/rpgrid.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/print/spooler.h"

namespace gdi = kvp::gdi;
using gdi::Rect;

namespace {

constexpr std::uint32_t kTransparent = 1u << 29;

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

std::int32_t rpPaintGridLines(RPRowpane* report, RPPaintContext* c) {
  RPInstance* r = report ? report->instance : nullptr;
  auto* grid = dynamic_cast<RPSpreadSheet*>(rpGridService(report));
  RPObjectList* list = rpObjectList(r);
  if (!r || !c || !c->dc || !grid || !list || list->count <= 0 || !grid->IsActive()) return 1;
  const bool paper = printing(r);
  // The pattern-rectangle escape only draws on a printer; an image of the
  // page (preview, save as a picture) gets the lines drawn with a pen.
  const bool printerDc = paper && kvp::print::is_printer_dc(c->dc);
  const std::uint32_t color = rpGridLineColor(r, detail_background(r));
  // The lines are clipped to the part being painted only (not at all with
  // every line asked for), not to the clip of the band painted last.
  gdi::select_clip_rgn(c->dc, (r->optionFlags & RP_OPTION_PAINT_ALL_LINES) ? nullptr : c->paintClip);
  const std::int16_t pane = c->rightPane;
  const std::int32_t clientWidth = rpClientWidth(r);
  // The report's left edge and the grid's right end in the pane.
  const std::int32_t left = rpToClientX(r, 0, pane);
  std::int32_t right = left;
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t w = list->ElementWidth(i);
    if (w > 0) right = std::max(right, rpToClientX(r, list->ElementLeft(i), pane) + w);
  }
  if (clientWidth > 0) right = std::min(right, clientWidth);
  auto line = [&](std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    const Rect rect{std::min(x1, x2) - (x1 == x2 ? 1 : 0), std::min(y1, y2) - (y1 == y2 ? 1 : 0),
                    std::max(x1, x2) + 1, std::max(y1, y2) + 1};
    if (meets(r, c, rect)) rpDrawLine(r, c->dc, x1, y1, x2, y2, color, printerDc);
  };
  const std::int32_t headerBottom = report->SumBandHeights();
  // Under the header, then under every row band (rows across share one).
  line(left, headerBottom - 1, right, headerBottom - 1);
  std::int32_t bottom = headerBottom;
  RPDataTable* t = r->dataTable;
  const std::int32_t count = rpPrimaryRowCount(r);
  if (t && count > 0 && t->firstPageRow >= 0) {
    std::int32_t previousTop = -1;
    const std::int32_t last = std::min(t->lastPageRow + 1, count - 1);
    for (std::int32_t row = t->firstPageRow; row <= last; ++row) {
      Rect rect{};
      if (!rpGetRowRect(r, &rect, row)) continue;
      if (rect.top == previousTop) continue;
      previousTop = rect.top;
      if (rect.top >= rpClientHeight(r) && !paper) break;
      line(left, rect.bottom - 1, right, rect.bottom - 1);
      bottom = std::max(bottom, rect.bottom);
    }
  }
  // At the right border of every column of positive width.
  for (std::int32_t i = 0; i < list->count; ++i) {
    const std::int32_t w = list->ElementWidth(i);
    if (w <= 0) continue;
    const std::int32_t x = rpToClientX(r, list->ElementLeft(i), pane) + w;
    if (x > right) continue;
    line(x, 0, x, bottom - 1);
  }
  return 1;
}

void rpInstallGridLines() { rpSetGridPainter(rpPaintGridLines); }
