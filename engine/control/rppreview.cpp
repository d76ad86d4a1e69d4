// The print preview of a report: the canvas geometry, the page with its
// rulers and margin marks, the band clips on the page and margin drags.
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/image/osimage.h"
#include "base/memory/kvstg.h"
#include "base/render/fonts.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rppaint.h"
#include "engine/control/rpprinter.h"
#include "engine/data/rpgroup.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rplayout.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/icons.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/profile/profile.h"
#include "platform/ui/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace {

constexpr std::uint32_t kEventMargin = 10;

// A zoom of zero means unzoomed and returns the value as it is. Otherwise it is a percentage, so
// 816 at zoom 50 gives 408. The product is formed in 64 bits so that large values cannot overflow
// before the division.
std::int32_t zoomed(const RPInstance* r, std::int32_t v) {
  return r->previewZoom != 0 ? static_cast<std::int32_t>(std::int64_t{v} * r->previewZoom / 100) : v;
}

// Converts between resolutions, truncating: 5100 printer pixels at 600 dpi become 5100 * 96 / 600
// = 816 screen pixels. A source resolution of zero or less leaves the value unconverted instead of
// dividing by it.
std::int32_t scaled(std::int32_t v, std::int32_t to, std::int32_t from) {
  return from > 0 ? static_cast<std::int32_t>(std::int64_t{v} * to / from) : v;
}

// Without print margins there is nothing to drag or mark, so the rulers stay off even when their
// state flag is set.
bool rulers_on(const RPInstance* r) { return (r->stateFlags & RP_STATE_PREVIEW_RULERS) && !r->noPrintMargins; }

// The measuring context of a preview: the printer's, else the screen's.
struct MeasureDC {
  MeasureDC(RPPrinter* p, RPInstance* r) : window(static_cast<kvp::HWND>(r->window)) {
    dc = p->CreatePrinterDC(0);
    // Remembers which kind of context was obtained, because the two must be given back in
    // different ways. It also tells callers whether the device caps describe real paper.
    printer = dc != nullptr;
    if (!dc) dc = gdi::get_dc(window);
  }
  ~MeasureDC() {
    if (printer) kvp::print::delete_printer_dc(dc);
    else if (dc) gdi::release_dc(window, dc);
  }
  kvp::HWND window;
  kvp::HDC dc = nullptr;
  bool printer = false;
};

// The pagination reaches the printer of the report it lays out.
class PrinterLayout final : public RPPrinterLayout {
 public:
  kvp::HDC MeasureDC(RPInstance* r) override {
    RPPrinter* p = r ? rpPrinterOf(r->report) : nullptr;
    return p ? p->CreatePrinterDC(0) : nullptr;
  }
  std::int32_t ComputeMetrics(RPRowpane* report) override {
    RPPrinter* p = rpPrinterOf(report);
    if (!p) return -1;
    p->ComputePreviewMetrics();
    return 0;
  }
  std::int32_t SetClip(RPRowpane* report, RPBand* band, std::int32_t kind) override {
    RPPrinter* p = rpPrinterOf(report);
    // A report without a printer gives -1, which stays distinct from the 0 of SetBandClip for a
    // band that is absent or a state that needs no clips.
    return p ? p->SetBandClip(kind, band) : -1;
  }
  std::int32_t PageClientHeight(RPRowpane* report) override {
    RPPrinter* p = rpPrinterOf(report);
    // Reads the height left by the last metrics computation, so -1 comes back until
    // ComputePreviewMetrics has stored a positive one.
    return p && p->Metrics().printerClientH > 0 ? p->Metrics().printerClientH : -1;
  }
  std::int32_t PrepareBandsForPaint(RPRowpane* report) override {
    if (!rpPrinterOf(report)) return -1;
    rpClipBandsForPrinter(*this, report);
    return 0;
  }
};
// The object holds no state of its own and looks up the printer on each call, so one instance
// serves every report.
PrinterLayout g_layout;

}  // namespace

void rpInstallPrinterLayout() { rpSetPrinterLayout(&g_layout); }

// ---------------------------------------------------------------- geometry

void RPPrinter::ComputePreviewMetrics() {
  RPInstance* r = Instance();
  if (!r || !(r->stateFlags & RP_STATE_PRINT_PREVIEW)) return;
  const std::int32_t dpiX = r->dpiX > 0 ? r->dpiX : 96, dpiY = r->dpiY > 0 ? r->dpiY : 96;
  RPPreviewMetrics m;
  // The page layout measures the printer's page again.
  r->printerPageWidth = r->printerPageHeight = 0;
  if (rulers_on(r)) {
    // Ruler thickness follows the resolution but not the zoom: at 96 dpi it is 96 / 4 * 12 / 16 =
    // 18 pixels.
    m.rulerH = dpiY / 4 * 12 / 16;
    m.rulerV = dpiX / 4 * 12 / 16;
  }
  std::fill(std::begin(r->pixelMargin), std::end(r->pixelMargin), 0);
  r->scroll.split = 0;
  MeasureDC measure(this, r);
  kvp::HDC dc = measure.dc;
  std::int32_t pdpiX = dpiX, pdpiY = dpiY;
  if (dc) {
    // At least 1, since these values serve as divisors when printer pixels are converted to screen
    // pixels.
    pdpiX = std::max(1, gdi::get_device_caps(dc, kvp::LOGPIXELSX));
    pdpiY = std::max(1, gdi::get_device_caps(dc, kvp::LOGPIXELSY));
  }
  r->dpiX2 = static_cast<std::int16_t>(pdpiX);
  r->dpiY2 = static_cast<std::int16_t>(pdpiY);
  std::int32_t printerMargins[4] = {0, 0, 0, 0};
  if (measure.printer) {
    m.offX = scaled(gdi::get_device_caps(dc, kvp::PHYSICALOFFSETX), dpiX, pdpiX);
    m.offY = scaled(gdi::get_device_caps(dc, kvp::PHYSICALOFFSETY), dpiY, pdpiY);
    m.printableW = scaled(gdi::get_device_caps(dc, kvp::HORZRES), dpiX, pdpiX);
    m.printableH = scaled(gdi::get_device_caps(dc, kvp::VERTRES), dpiY, pdpiY);
    m.paperW = scaled(gdi::get_device_caps(dc, kvp::PHYSICALWIDTH), dpiX, pdpiX);
    m.paperH = scaled(gdi::get_device_caps(dc, kvp::PHYSICALHEIGHT), dpiY, pdpiY);
    // The margins in printer pixels, as the job computes them.
    const std::uint32_t kept = r->stateFlags;
    // The margin computation depends on the state flags, so the instance poses as printing for
    // this one call and gets its own flags back straight after.
    r->stateFlags = (r->stateFlags | RP_STATE_PRINTING) & ~RP_STATE_PRINT_PREVIEW;
    ComputePageMargins(dc, gdi::get_device_caps(dc, kvp::VERTRES), gdi::get_device_caps(dc, kvp::HORZRES));
    r->stateFlags = kept;
    // The result arrives in r->pixelMargin, which is overwritten with zoomed screen pixels further
    // down, so the printer values are copied out first.
    std::copy(std::begin(r->pixelMargin), std::end(r->pixelMargin), printerMargins);
    // This height stays in printer pixels, unlike the other metrics, which are converted to the
    // screen's resolution.
    m.printerClientH = std::max(0, gdi::get_device_caps(dc, kvp::VERTRES) - printerMargins[1] - printerMargins[3]);
  } else {
    // With no printer the page is taken as 8.5 by 11 inches without unprintable borders: 816 by
    // 1056 pixels at 96 dpi.
    m.printableW = m.paperW = dpiX * 17 / 2;
    m.printableH = m.paperH = dpiY * 11;
    m.printerClientH = m.printableH;
  }
  if (r->printPaperSize == 256 && r->customPageWidth > 0 && r->customPageLength > 0) {
    // Whole inches and the remaining fraction are converted separately, each truncated: 210 mm is
    // 8.267 inches, which at 96 dpi gives 768 + 25 = 793 pixels.
    auto mm = [](std::int32_t millimetres, std::int32_t dpi) {
      const double inches = millimetres * 0.03937007874015748;
      const auto whole = static_cast<std::int32_t>(inches);
      return whole * dpi + static_cast<std::int32_t>((inches - whole) * dpi);
    };
    m.paperW = mm(r->customPageWidth, dpiX);
    m.paperH = mm(r->customPageLength, dpiY);
  } else if (r->printPaperSize == 255 && r->customPageWidth > 0 && r->customPageLength > 0) {
    // For this paper size the custom width and length are in the report's own units, where the
    // case above takes millimetres.
    m.paperW = rpUnitsToPixelsX(r, r->customPageWidth);
    m.paperH = rpUnitsToPixelsY(r, r->customPageLength);
  }
  // The right and bottom borders are what the paper has left beyond the offset and the printable
  // area. Custom paper smaller than that gives a border of 0.
  m.borderRight = std::max(0, m.paperW - m.printableW - m.offX);
  m.borderBottom = std::max(0, m.paperH - m.printableH - m.offY);
  // Adding the parts up again keeps the paper at least as large as its printable area. With an
  // offset of 24, a printable width of 768 and custom paper of 700, the border is 0 and the width
  // becomes 792.
  m.paperW = m.printableW + m.borderRight + m.offX;
  m.paperH = m.printableH + m.borderBottom + m.offY;
  // Fitting needs the final paper size and must precede the zoomed() calls below, which read
  // previewZoom.
  if (r->stateFlags & RP_STATE_PREVIEW_ZOOM_NEGATIVE) r->previewZoom = static_cast<std::int16_t>(ComputeZoomToFit(m));
  // The canvas is the zoomed paper plus a ruler on both sides. Paper of 816 at zoom 50 with
  // 18-pixel rulers makes 408 + 36 = 444.
  r->previewPageWidth = zoomed(r, m.printableW + m.offX + m.borderRight) + 2 * m.rulerV;
  r->previewPageHeight = zoomed(r, m.printableH + m.offY + m.borderBottom) + 2 * m.rulerH;
  // The margins are stored in 16 bits, so out-of-range values are held to 0..32767 instead of
  // wrapping.
  auto clamp16 = [](std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, 0, 32767)); };
  // Canvas margins run from the canvas edge, so they include the ruler and the unprintable border.
  // A printer margin of 300 at 600 dpi is 48 screen pixels; with an offset of 24 that is 72, at
  // zoom 50 it is 36, and an 18-pixel ruler makes 54.
  r->pixelMargin[0] = clamp16(zoomed(r, scaled(printerMargins[0], dpiX, pdpiX) + m.offX) + m.rulerV);
  r->pixelMargin[1] = clamp16(zoomed(r, scaled(printerMargins[1], dpiY, pdpiY) + m.offY) + m.rulerH);
  r->pixelMargin[2] = clamp16(zoomed(r, scaled(printerMargins[2], dpiX, pdpiX) + m.borderRight) + m.rulerV);
  r->pixelMargin[3] = clamp16(zoomed(r, scaled(printerMargins[3], dpiY, pdpiY) + m.borderBottom) + m.rulerH);
  if (r->noPrintMargins) std::fill(std::begin(r->pixelMargin), std::end(r->pixelMargin), 0);
  // Published in one step at the end, so painting, hit tests and drags work from a complete set.
  metrics_ = m;
}

std::int32_t RPPrinter::ComputeZoomToFit(const RPPreviewMetrics& m) {
  RPInstance* r = Instance();
  if (!r) return 0;
  gdi::Rect client{};
  if (r->window) usr::get_client_rect(static_cast<kvp::HWND>(r->window), &client);
  // A size that already fits yields 0, which zoomed() treats as unzoomed. Otherwise the percentage
  // is truncated: 900 needed in a client size of 450 gives 50.
  auto fit = [](std::int32_t clientSize, std::int32_t needed) {
    return needed > clientSize && needed > 0 ? static_cast<std::int32_t>(std::int64_t{clientSize} * 100 / needed) : 0;
  };
  // The rulers are not zoomed, but they are counted into the needed size here along with the
  // paper.
  const std::int32_t x = fit(client.right - client.left, m.paperW + 2 * m.rulerV);
  const std::int32_t y = fit(client.bottom - client.top, m.paperH + 2 * m.rulerH);
  return std::min(x, y);
}

std::int32_t RPPrinter::ComputeMetrics(kvp::HDC) {
  ComputePreviewMetrics();
  return 1;
}

// ---------------------------------------------------------------- the page

std::int32_t RPPrinter::TickLength(std::int32_t t, std::int32_t i, bool metric) {
  const std::int32_t q = t * 3 / 4;
  if (metric) {
    if (i % 10 == 0) return t * 7 / 8;
    if (i % 5 == 0) return q * 12 / 16;
    return q * 6 / 16;
  }
  if (i % 16 == 0) return t * 7 / 8;
  if (i % 8 == 0) return q * 15 / 16;
  if (i % 4 == 0) return q * 12 / 16;
  if (i % 2 == 0) return q * 9 / 16;
  return q * 6 / 16;
}

// Draws one margin mark with its tip at the given position along the ruler. The fill is whatever
// brush the caller has selected; only the pen is set here, and it is put back afterwards.
void RPPrinter::DrawMarginMark(RPPaintContext* c, std::int32_t position, bool horizontal, std::int32_t offset) {
  RPInstance* r = Instance();
  if (!c || !c->dc || !r) return;
  const std::int32_t thickness = horizontal ? metrics_.rulerH : metrics_.rulerV;
  gdi::Size w{};
  gdi::get_text_extent_point32(c->dc, u"w", 1, &w);
  // The half width of the mark follows the font currently selected in the context. It is rounded
  // up to an even number and is at least 4, so a "w" 9 pixels wide gives 5 and then 6.
  std::int32_t s = (w.cx + 1) / 2;
  if (s % 2) ++s;
  s = std::max(s, 4);
  // offset is the ruler's outer edge; the mark reaches towards the page
  // (downwards from a top ruler, upwards from a bottom one).
  const bool towardsPlus = offset <= 0 || offset < (horizontal ? r->previewPageHeight : r->previewPageWidth) / 2;
  const std::int32_t outer = offset;
  const std::int32_t inner = towardsPlus ? offset + thickness - 2 : offset - thickness + 2;
  const std::int32_t dir = towardsPlus ? 1 : -1;
  const std::int32_t shoulder = inner - dir * s;
  // Fifteen points along the outline: the outer edge, both sides, the
  // shoulders and the tip, with the 1-pixel notch beside the tip.
  const std::int32_t a[15][2] = {
      {position - s, outer}, {position - s / 2, outer}, {position, outer}, {position + s / 2, outer},
      {position + s, outer}, {position + s, (outer + shoulder) / 2}, {position + s, shoulder},
      {position + 1, inner - dir}, {position + 1, inner}, {position, inner}, {position - 1, inner},
      {position - 1, inner - dir}, {position - s, shoulder}, {position - s, (outer + shoulder) / 2},
      {position - s, outer}};
  gdi::Point points[15];
  // The outline is described once as position and depth. Swapping the two coordinates turns it for
  // the vertical rulers.
  for (int i = 0; i < 15; ++i) points[i] = horizontal ? gdi::Point{a[i][0], a[i][1]} : gdi::Point{a[i][1], a[i][0]};
  kvp::HGDIOBJ old = gdi::select_object(c->dc, gdi::get_stock_object(kvp::WHITE_PEN));
  gdi::polygon(c->dc, points, 15);
  gdi::select_object(c->dc, old);
}

// Paints in canvas coordinates less the scroll offsets, from back to front: surroundings, paper,
// frame, report background, ruler ticks and margin marks. Each layer covers part of the one
// before, so the order matters. It relies on the geometry ComputePreviewMetrics stored.
void RPPrinter::PaintPreviewPage(RPPaintContext* c) {
  RPInstance* r = Instance();
  if (!r || !c || !c->dc || !(r->stateFlags & RP_STATE_PRINT_PREVIEW)) return;
  kvp::HDC dc = c->dc;
  const RPPreviewMetrics& m = metrics_;
  const std::int32_t dpiX = r->dpiX > 0 ? r->dpiX : 96, dpiY = r->dpiY > 0 ? r->dpiY : 96;
  bool metric;
  // Units 3 and 2 fix the ruler as metric or inches. Other values follow the Windows regional
  // setting, where iMeasure 1 stands for the U.S. system.
  if (r->units == 3) metric = true;
  else if (r->units == 2) metric = false;
  else metric = kvp::profile::get_profile_int(u"intl", u"iMeasure", 1) != 1;
  const std::int32_t paperW = zoomed(r, m.paperW), paperH = zoomed(r, m.paperH);
  const bool rulers = rulers_on(r);
  auto ticks = [&](std::int32_t size, std::int32_t dpi) {
    // A count of 0 switches off the ruler loops below, which also keeps them from dividing by it.
    if (!rulers || dpi <= 0) return 0;
    // Counts millimetres or sixteenths of an inch. For 816 pixels at 96 dpi, inches give 816 * 16
    // / 96 = 136; metric gives 85 tenths of an inch and then 85 * 254 / 100 = 215.
    return metric ? static_cast<std::int32_t>(std::int64_t{size} * 10 / dpi * 254 / 100)
                  : static_cast<std::int32_t>(std::int64_t{size} * 16 / dpi);
  };
  // Counted on the paper, placed on the zoomed canvas.
  const std::int32_t countX = ticks(m.paperW, dpiX), countY = ticks(m.paperH, dpiY);
  // The font is created on the first paint and kept for later ones. Its height is 7 points at the
  // screen's resolution, -9 at 96 dpi; the negative sign asks for character height rather than
  // cell height.
  if (!rulerFont_) {
    gdi::LogFont f{};
    f.lfHeight = -(dpiY * 7 / 72);
    f.lfWeight = 400;
    f.lfPitchAndFamily = 0x02 | 0x20;  // variable pitch, Swiss
    std::copy_n(u"Tahoma", 7, f.lfFaceName);
    rulerFont_ = shCreateFontIndirect(&f);
  }
  // Everything selected or set on the context from here on is undone by the restore at the end,
  // including the ruler font and the stock objects.
  const int saved = gdi::save_dc(dc);
  if (rulerFont_) gdi::select_object(dc, rulerFont_);
  gdi::set_bk_mode(dc, kvp::TRANSPARENT);
  const std::int32_t h = r->view.pane ? r->view.splitOffset : r->view.scrollX;
  // While a sheet is painted, scrollY also contains the top of its rows. Subtracting sheetTop_
  // leaves just the distance scrolled within the sheet.
  const std::int32_t v = r->view.scrollY - sheetTop_;
  const std::int32_t rh = m.rulerH, rv = m.rulerV;
  const std::int32_t pageW = r->previewPageWidth, pageH = r->previewPageHeight;
  // The control's background around the paper (the rulers stand on it).
  if (r->window) {
    gdi::Rect client{};
    usr::get_client_rect(static_cast<kvp::HWND>(r->window), &client);
    const std::uint32_t back = (r->back.color & 0x20000000) ? gdi::get_sys_color(kvp::COLOR_BTNFACE)
                                                            : rpResolveColor(static_cast<std::uint32_t>(r->back.color));
    kvp::HBRUSH brush = gdi::create_solid_brush(back & 0xFFFFFF);
    gdi::fill_rect(dc, &client, brush);
    gdi::delete_object(brush);
  }
  // The paper.
  gdi::select_object(dc, gdi::get_stock_object(kvp::BLACK_PEN));
  gdi::select_object(dc, gdi::get_stock_object(kvp::WHITE_BRUSH));
  // The paper is the canvas without its rulers. A canvas 852 wide with 18-pixel rulers and no
  // scrolling puts it from 18 to 834.
  gdi::rectangle(dc, rv - h, rh - v, pageW - rv - h, pageH - rh - v);
  // The printable frame.
  const gdi::Rect frame{r->pixelMargin[0] - h, r->pixelMargin[1] - v, pageW - r->pixelMargin[2] - h,
                        pageH - r->pixelMargin[3] - v};
  if (!r->noPrintMargins) {
    const bool outline = (r->displayFlags & RP_DISPLAY_PREVIEW_OUTLINE) != 0;
    // Without the outline option the frame is drawn in white and disappears on the white paper. A
    // COLORREF holds blue in its high byte, so 0xFF0000 is blue.
    kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, outline ? 0xFF0000u : 0xFFFFFFu);
    kvp::HGDIOBJ oldPen = gdi::select_object(dc, pen);
    gdi::select_object(dc, gdi::get_stock_object(kvp::HOLLOW_BRUSH));
    gdi::rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
    // The pen has to leave the context before it is deleted, since GDI does not free an object
    // that is still selected.
    gdi::select_object(dc, oldPen);
    gdi::delete_object(pen);
  }
  // The report's background inside the frame.
  if (r->displayFlags & RP_DISPLAY_PREVIEW_BACKGROUND)
    FillReportBackground(dc, {frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1}, true);
  // The rulers: ticks and the whole inches or centimetres.
  const std::int32_t every = r->previewZoom >= 1 && r->previewZoom <= 49 ? 2 : 1;
  const std::int32_t unit = metric ? 10 : 16;
  gdi::select_object(dc, gdi::get_stock_object(kvp::BLACK_PEN));
  gdi::set_text_color(dc, 0);
  auto label = [&](std::int32_t i, gdi::Rect box) {
    const std::u16string text = kvp::text::from_utf8(std::to_string(i / unit));
    gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &box,
                   kvp::DT_SINGLELINE | kvp::DT_NOCLIP | kvp::DT_NOPREFIX | kvp::DT_RIGHT | kvp::DT_BOTTOM);
  };
  for (std::int32_t i = 0; countX > 0 && i <= countX; i += every) {
    // Multiplying before dividing spreads the rounding over the whole ruler instead of adding it
    // up tick by tick. With 136 ticks on 816 pixels, tick 16 lands at 96.
    const std::int32_t x = static_cast<std::int32_t>(std::int64_t{paperW} * i / countX) - h + rv;
    const std::int32_t len = TickLength(rh, i, metric);
    gdi::move_to_ex(dc, x, rh - v - 1, nullptr);
    gdi::line_to(dc, x, rh - v - 1 - len);
    gdi::move_to_ex(dc, x, pageH - rh - v, nullptr);
    gdi::line_to(dc, x, pageH - rh - v + len);
    // Zero gets no label. The boxes end one pixel before the tick, so the right-aligned number
    // stands just beside it.
    if (i != 0 && i % unit == 0) {
      label(i, gdi::Rect{x - rh * 2, -v, x - 1, rh - v - 1});
      label(i, gdi::Rect{x - rh * 2, pageH - rh - v, x - 1, pageH - v - 1});
    }
  }
  for (std::int32_t i = 0; countY > 0 && i <= countY; i += every) {
    const std::int32_t y = static_cast<std::int32_t>(std::int64_t{paperH} * i / countY) - v + rh;
    const std::int32_t len = TickLength(rv, i, metric);
    gdi::move_to_ex(dc, rv - h - 1, y, nullptr);
    gdi::line_to(dc, rv - h - 1 - len, y);
    gdi::move_to_ex(dc, pageW - rv - h, y, nullptr);
    gdi::line_to(dc, pageW - rv - h + len, y);
    if (i != 0 && i % unit == 0) {
      label(i, gdi::Rect{-h, y - rv, rv - h - 1, y - 1});
      label(i, gdi::Rect{pageW - rv - h, y - rv, pageW - h - 1, y - 1});
    }
  }
  // The margin marks.
  if (rulers) {
    kvp::HBRUSH grey = gdi::create_solid_brush(0x808080);
    kvp::HGDIOBJ old = gdi::select_object(dc, grey);
    // Each frame edge is marked on both opposite rulers. The last argument is the outer edge of
    // the ruler: the canvas start for the first pair and its last pixel for the second.
    DrawMarginMark(c, frame.left, true, -v);
    DrawMarginMark(c, frame.right, true, -v);
    DrawMarginMark(c, frame.left, true, pageH - v - 1);
    DrawMarginMark(c, frame.right, true, pageH - v - 1);
    DrawMarginMark(c, frame.top, false, -h);
    DrawMarginMark(c, frame.bottom, false, -h);
    DrawMarginMark(c, frame.top, false, pageW - h - 1);
    DrawMarginMark(c, frame.bottom, false, pageW - h - 1);
    gdi::select_object(dc, old);
    gdi::delete_object(grey);
  }
  gdi::restore_dc(dc, saved);
  // What the context had selected is no longer selected.
  c->pen = nullptr;
  c->brush = nullptr;
  c->font = nullptr;
  c->backMode = -1;
}

// ---------------------------------------------------------------- band clips

void RPPrinter::FillReportBackground(kvp::HDC dc, const gdi::Rect& rect, bool preview) {
  RPInstance* r = Instance();
  if (!r || !dc || rect.right <= rect.left || rect.bottom <= rect.top) return;
  const auto patch = [&](std::uint32_t rgb) {
    kvp::HBRUSH brush = gdi::create_solid_brush(rgb & 0xFFFFFF);
    kvp::HGDIOBJ old = gdi::select_object(dc, brush);
    gdi::pat_blt(dc, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, kvp::PATCOPY);
    gdi::select_object(dc, old);
    gdi::delete_object(brush);
  };
  // A working copy, so that setting the image below does not change the instance's own background
  // block.
  RPBackgroundBlock back = r->back;
  // The picture is loaded on first use and then reused from backImage_. If loading returns null,
  // the next fill tries again.
  if (!backImage_ && back.pictureFile && back.pictureFile[0]) {
    OS_IMAGE_PARMS p{};
    p.context = r->storage;
    p.pool = r->pool;
    p.hdc = dc;
    p.name = back.pictureFile;
    p.managerName = u"imgman2";
    p.flags = 0x20000000u;
    backImage_ = osImageCreate(&p);
  }
  back.image = backImage_;
  auto* paint = dynamic_cast<RPPaintService*>(rpPaintService(report));
  if (paint && paint->NeedsFill(back)) {
    // White goes underneath first in the preview, except for brush mode 6, so parts the service
    // leaves unpainted do not show what was there before.
    if (preview && back.brushMode != 6) patch(0xFFFFFF);
    paint->FillBackground(back, dc, rect, 0, 0, 0);
    return;
  }
  // A colour with this bit set is not painted here, so whatever the caller drew underneath remains
  // visible.
  if (static_cast<std::uint32_t>(back.color) & 0x20000000u) return;
  patch(rpResolveColor(static_cast<std::uint32_t>(back.color)));
}

// Sets the rectangle and clip region of one area. Kind 1 takes the band passed in; kinds 2 to 5
// use the instance's footer, detail, foreground and background. It returns 0 when the area does
// not exist or the report is neither previewed nor printed.
std::int32_t RPPrinter::SetBandClip(std::int32_t kind, RPBand* band) {
  RPInstance* r = Instance();
  if (!r || !(r->stateFlags & (RP_STATE_PRINT_PREVIEW | RP_STATE_PRINTING))) return 0;
  RPBandDef* d = nullptr;
  switch (kind) {
    case 1: d = band ? band->definition : nullptr; break;
    case 2: d = r->footer; break;
    case 3: d = r->detail; break;
    case 4: d = r->foreground; break;
    case 5: d = r->background; break;
    default: return 0;
  }
  if (!d) return 0;
  const std::int32_t canvasH = r->previewPageHeight;
  const std::int32_t top = r->pixelMargin[1], bottom = r->pixelMargin[3];
  // Zero without a footer, which lets the detail area run down to the bottom margin.
  const std::int32_t footer = r->footer ? rpBandHeightPixels(r, r->footer) : 0;
  std::int32_t y0 = 0, y1 = 0;
  switch (kind) {
    case 1: {
      std::int32_t offset = 0;
      // Header bands are stacked, so a band starts below the heights of all those before it in the
      // list.
      for (RPBandDef* b = r->header; b && b != d; b = b->next) offset += rpBandHeightPixels(r, b);
      y0 = offset;
      y1 = offset + rpBandHeightPixels(r, d);
      break;
    }
    case 2:
      // Positions count from the top margin, so the page ends at canvas height less both margins.
      // With a canvas of 1092, margins of 66 and a footer of 40, the footer spans 920 to 960.
      y0 = canvasH - bottom - top - footer;
      y1 = canvasH - bottom - top;
      break;
    case 3:
      y0 = rpDetailTop(r);
      // The detail ends exactly where the footer begins, so the two areas do not overlap.
      y1 = canvasH - bottom - top - footer;
      break;
    default:
      y0 = 0;
      y1 = canvasH - bottom - top;
      break;
  }
  // The bands are the page's: they scroll with it as far as the view is
  // scrolled into the sheet.
  if (r->stateFlags & RP_STATE_PRINT_PREVIEW) {
    // During a sheet paint, scrollY is the sheet's top plus the scroll within it, and only the
    // latter may move the bands.
    const std::int32_t scrolled = r->view.scrollY - sheetTop_;
    y0 -= scrolled;
    y1 -= scrolled;
  }
  // On the page, whose origin the paint service puts at the margins: the
  // band's rectangle, its clip limited to the printable width.
  const std::int32_t printable = std::max(0, r->previewPageWidth - r->pixelMargin[0] - r->pixelMargin[2]);
  d->rect[0] = kind == 1 ? 1 : 0;
  d->rect[1] = y0;
  d->rect[2] = printable;
  d->rect[3] = y1;
  // The band owns its regions. The old ones are freed before being replaced, because this runs
  // again for each page or column and would otherwise leak GDI handles.
  if (d->clip) gdi::delete_object(d->clip);
  if (d->clipRight) gdi::delete_object(d->clipRight);
  d->clipRight = nullptr;
  // The region starts one pixel above the band's rectangle, so a line drawn on that edge is not
  // cut off.
  d->clip = gdi::create_rect_rgn(d->rect[0], y0 - 1, printable, y1);
  return 1;
}

// The clip regions of every area of the report on the previewed or printed
// page (the context and area are the paint's; the regions are the bands').
std::int32_t RPPrinter::SetClip(kvp::HDC, const kvp::gdi::Rect*) {
  RPInstance* r = Instance();
  if (!r || !(r->stateFlags & (RP_STATE_PRINT_PREVIEW | RP_STATE_PRINTING))) return 0;
  rpClipBandsForPrinter(g_layout, report);
  return 1;
}

// ---------------------------------------------------------------- margin drags

void* RPPrinter::HitTestMargin(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  marginHandle = 0;
  if (!r || !(r->stateFlags & RP_STATE_PRINT_PREVIEW) || !rulers_on(r)) return nullptr;
  // In a split view, a point right of the split belongs to the pane with its own horizontal
  // offset.
  const std::int32_t h = r->scroll.split > 0 && x > r->scroll.split ? r->view.splitOffset : r->view.scrollX;
  const std::int32_t v = r->view.scrollY;
  const std::int32_t px = x + h, py = y + v;  // on the canvas
  const std::int32_t pageW = r->previewPageWidth, pageH = r->previewPageHeight;
  const std::int32_t left = r->pixelMargin[0], top = r->pixelMargin[1];
  const std::int32_t right = pageW - r->pixelMargin[2], bottom = pageH - r->pixelMargin[3];
  if (px >= left && px < right && py >= top && py < bottom) return nullptr;
  const RPPreviewMetrics& m = metrics_;
  // The grip is four pixels wide: a line at 100 is caught from 98 to 101.
  auto near = [](std::int32_t a, std::int32_t line) { return a >= line - 2 && a < line + 2; };
  const bool onTop = py >= 0 && py < m.rulerH, onBottom = py >= pageH - m.rulerH && py < pageH;
  const bool onLeft = px >= 0 && px < m.rulerV, onRight = px >= pageW - m.rulerV && px < pageW;
  if (near(px, left) && (onTop || onBottom)) marginHandle = 11;
  else if (near(px, right) && (onTop || onBottom)) marginHandle = 12;
  else if (near(py, top) && (onLeft || onRight)) marginHandle = 13;
  else if (near(py, bottom) && (onLeft || onRight)) marginHandle = 14;
  if (!marginHandle) {
    // Outside the frame but not on a mark, the window class's own cursor is given back.
    return r->window ? reinterpret_cast<void*>(usr::get_class_long_ptr(static_cast<kvp::HWND>(r->window),
                                                                       kvp::GCLP_HCURSOR))
                     : nullptr;
  }
  const int which = marginHandle <= 12 ? 0 : 1;
  // Loaded when first needed and kept: slot 0 for left and right margins, slot 1 for top and
  // bottom.
  if (!cursors_[which]) cursors_[which] = usr::load_stock_cursor(which == 0 ? kvp::IDC_SIZEWE : kvp::IDC_SIZENS);
  return cursors_[which];
}

std::int32_t RPPrinter::MarginHitTest(std::int32_t x, std::int32_t y, void** cursor) {
  void* shape = HitTestMargin(x, y);
  if (cursor) *cursor = shape;
  return marginHandle;
}

void RPPrinter::BeginMarginDrag(std::int32_t x, std::int32_t y) {
  // Needs the handle set by the preceding hit test, which decides whether x or y is followed.
  trackPosition = trackStart = marginHandle <= 12 ? x : y;
  trackDrawn = false;
}

// Moves the guide line by drawing it in R2_NOTXORPEN mode, in which drawing the same line twice
// restores the pixels. The old line is therefore drawn again to erase it before the new one
// appears.
void RPPrinter::TrackMarginDrag(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  if (!r || !r->window || !marginHandle) return;
  auto* window = static_cast<kvp::HWND>(r->window);
  kvp::HDC dc = gdi::get_dc(window);
  if (!dc) return;
  gdi::Rect client{};
  usr::get_client_rect(window, &client);
  const int rop = gdi::set_rop2(dc, kvp::R2_NOTXORPEN);
  const bool vertical = marginHandle <= 12;
  auto line = [&](std::int32_t at) {
    if (vertical) {
      gdi::move_to_ex(dc, at, 0, nullptr);
      gdi::line_to(dc, at, client.bottom);
    } else {
      gdi::move_to_ex(dc, 0, at, nullptr);
      gdi::line_to(dc, client.right, at);
    }
  };
  // On the first move there is no line yet. Drawing here would leave a stray one, which is why
  // trackDrawn is checked.
  if (trackDrawn) line(trackPosition);
  trackPosition = vertical ? x : y;
  line(trackPosition);
  trackDrawn = true;
  gdi::set_rop2(dc, rop);
  gdi::release_dc(window, dc);
}

// Turns the final mouse position into a margin in report units and applies it as a property
// request. The position is converted back from the zoomed canvas and limited so that the opposite
// margin still fits.
void RPPrinter::EndMarginDrag(std::int32_t x, std::int32_t y) {
  RPInstance* r = Instance();
  if (!r) return;
  if (!marginHandle) {
    if (r->window) {
      // With no margin held there is nothing to apply, so the window is just repainted at once.
      usr::invalidate_rect(static_cast<kvp::HWND>(r->window), nullptr, true);
      usr::update_window(static_cast<kvp::HWND>(r->window));
    }
    return;
  }
  const std::int32_t dpiX = r->dpiX > 0 ? r->dpiX : 96, dpiY = r->dpiY > 0 ? r->dpiY : 96;
  std::int32_t printableW = dpiX * 17 / 2, printableH = dpiY * 11;
  {
    // The braces around this end the measuring context early, so it is released before the request
    // further down is applied.
    MeasureDC measure(this, r);
    if (measure.printer) {
      printableW = scaled(gdi::get_device_caps(measure.dc, kvp::HORZRES), dpiX,
                          std::max(1, gdi::get_device_caps(measure.dc, kvp::LOGPIXELSX)));
      printableH = scaled(gdi::get_device_caps(measure.dc, kvp::VERTRES), dpiY,
                          std::max(1, gdi::get_device_caps(measure.dc, kvp::LOGPIXELSY)));
    }
  }
  const std::int16_t zoom = r->zoom, previewZoom = r->previewZoom;
  const std::uint32_t kept = r->stateFlags;
  // Zoom and the preview and printing states are cleared for the unit conversions below, which are
  // to work in plain screen pixels. The real values go back in before the request is applied.
  r->zoom = 0;
  r->previewZoom = 0;
  r->stateFlags &= ~(RP_STATE_PRINTING | RP_STATE_PRINT_PREVIEW);
  const RPPreviewMetrics& m = metrics_;
  auto unzoom = [&](std::int32_t value) {
    // A mouse position beyond the paper's edge gives a margin of 0. Otherwise the zoom is divided
    // out, so 200 pixels at zoom 50 become 400.
    value = std::max(0, value);
    return previewZoom != 0 ? static_cast<std::int32_t>(std::int64_t{value} * 100 / previewZoom) : value;
  };
  // The other margin of the same direction, in unzoomed screen pixels.
  auto other = [&](std::int32_t units, bool horizontal) {
    if (units < 0) return 0;
    return horizontal ? rpUnitsToPixelsX(r, units) : rpUnitsToPixelsY(r, units);
  };
  std::u16string request;
  std::int32_t value = 0;
  const std::int32_t h = r->view.scrollX, v = r->view.scrollY;
  switch (marginHandle) {
    case 11:
      // The distance from the paper's left edge, which begins after the ruler. With no scroll, an
      // 18-pixel ruler and x at 119 this is 102, or 204 at zoom 50.
      value = unzoom(h + x - m.rulerV + 1);
      // Keeps one pixel between the margins: with 816 printable and a right margin of 96, a value
      // of 800 is cut to 719.
      if (other(r->marginRight, true) + value > printableW) value = printableW - other(r->marginRight, true) - 1;
      request = u"rowpane.print.margin.left=" + kvp::text::from_utf8(std::to_string(rpPixelsToUnitsX(r, value)));
      break;
    case 12:
      // Measured backwards from the paper's right edge: on a canvas 852 wide with an 18-pixel
      // ruler, x at 738 gives 96.
      value = unzoom(r->previewPageWidth - m.rulerV - (x + h));
      if (other(r->marginLeft, true) + value > printableW) value = printableW - other(r->marginLeft, true) - 1;
      request = u"rowpane.print.margin.right=" + kvp::text::from_utf8(std::to_string(rpPixelsToUnitsX(r, value)));
      break;
    case 13:
      value = unzoom(v - m.rulerH + y + 1);
      if (other(r->marginBottom, false) + value > printableH) value = printableH - other(r->marginBottom, false) - 1;
      request = u"rowpane.print.margin.top=" + kvp::text::from_utf8(std::to_string(rpPixelsToUnitsY(r, value)));
      break;
    default:
      value = unzoom(r->previewPageHeight - m.rulerH - (v + y));
      if (other(r->marginTop, false) + value > printableH) value = printableH - other(r->marginTop, false) - 1;
      request = u"rowpane.print.margin.bottom=" + kvp::text::from_utf8(std::to_string(rpPixelsToUnitsY(r, value)));
      break;
  }
  r->zoom = zoom;
  r->previewZoom = previewZoom;
  r->stateFlags = kept;
  // The drag is closed before the request is applied, so anything that runs as a result no longer
  // sees a margin being held.
  marginHandle = 0;
  trackDrawn = false;
  // A non-null result is an error text that has to be freed here. It is not reported any further.
  if (char16_t* error = rpModifyApply(report, request.c_str())) kvstg_fee(r->storage, error);
  // The instance is looked up among the live ones before it is used again, and the owner is
  // notified only if it wants the event.
  if (rpLiveContains(r) && rpEventWanted(r, 1, kEventMargin)) report->NotifyOwner(RP_NOTIFY_PRINT_MARGIN);
}

// ---------------------------------------------------------------- the sheet

std::int32_t rpPaintPreviewSheet(RPRowpane* report, RPPaintContext* c) {
  RPInstance* r = report ? report->instance : nullptr;
  if (!r || !c) return 0;
  RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  RPDataTable* t = r->dataTable;
  const std::int32_t rows = rpPrimaryRowCount(r);
  // Without a finished pagination, a table or rows there is no sheet to pick out, so the report is
  // painted as it stands.
  if (!layout || !layout->pages || !t || rows == 0) return report->PaintWithContext(c);
  const std::int32_t columns = std::max(layout->columns, 1);
  // The sheet shown: with columns the page index counts sheets.
  const std::int32_t sheet = columns > 1 ? layout->pageIndex : layout->pageIndex + layout->pageOffset;
  const std::int32_t width = columns > 1 ? rpUnitsToPixelsX(r, r->printColumnsWidth) : 0;
  const RPRowSlot* lastSlot = rpRowSlotAt(r, rows - 1);
  // The bottom of the last row, used to recognise columns that lie past the data.
  const std::int32_t end = lastSlot ? lastSlot->top + lastSlot->height : 0;
  auto* service = dynamic_cast<RPPaintService*>(rpPaintService(report));
  RPPrinter* printer = rpPrinterOf(report);
  // Copies of all that the column passes change, taken before the first pass so that it can be
  // restored afterwards.
  const RPViewState view = r->view;
  const std::int32_t first = t->firstPageRow, last = t->lastPageRow, offset = layout->pageOffset;
  const std::int16_t column = r->printColumn;
  const std::int32_t serviceColumn = service ? service->newspaperColumn : 0;
  std::int32_t result = 1;
  bool live = true;
  for (std::int32_t k = 1; k <= columns && live; ++k) {
    RPColumnPage page{};
    // Column pages are numbered across sheets: with 3 columns, sheet 2 holds pages 6, 7 and 8.
    if (!rpShowColumnPage(r, sheet * columns + k - 1, &page)) {
      // A sheet past the table (laid out anew meanwhile) still shows its
      // paper and the rows the view holds.
      if (k == 1) result = report->PaintWithContext(c);
      break;
    }
    // Later columns with no rows left stay empty. The first is painted regardless, so the paper
    // always appears.
    if (k > 1 && page.top >= end) break;
    // The page's rows from its top, shifted as far as the view is scrolled
    // into the sheet.
    r->view.scrollY = page.top + view.scrollY;
    // Set together with scrollY, so the printer can subtract it and keep the paper still while the
    // rows change.
    if (printer) printer->sheetTop_ = page.top;
    // Each pass works on its own copy, so a column's clip does not reach the caller's context.
    RPPaintContext pass = *c;
    kvp::HRGN clip = nullptr;
    if (columns > 1) {
      r->printColumn = static_cast<std::int16_t>(k);
      layout->pageOffset = k - 1;
      if (service) service->newspaperColumn = k;
      r->view.originX = view.originX + (k - 1) * width;
      // The aggregates still belong to the rows shown on entry, so they are computed again when
      // this column covers others.
      if (page.record->firstRow != first || page.record->lastRow != last) rpRecalcAggregates(r);
      // Each column within its width on the page.
      const std::int32_t left = r->pixelMargin[0] + r->view.originX - view.scrollX;
      clip = gdi::create_rect_rgn(left, 0, left + width, 32767);
      // The column strip is narrowed to the clip the caller already had, so a pass cannot paint
      // outside it.
      if (c->paintClip) gdi::combine_rgn(clip, clip, c->paintClip, kvp::RGN_AND);
      pass.paintClip = clip;
    }
    if (report->PaintWithContext(&pass) == 0) result = 0;
    // A pass may have replaced the reference context. The previous one is then deleted, unless it
    // is the paint context itself, and the new one is handed on to the next column and the caller.
    if (c->referenceDC && c->referenceDC != pass.referenceDC && c->referenceDC != c->dc) gdi::delete_dc(c->referenceDC);
    c->referenceDC = pass.referenceDC;
    if (clip) gdi::delete_object(clip);
    // Painting can end the instance. From then on neither it nor the printer may be touched, so
    // the loop stops here.
    live = rpLiveContains(r);
    if (live && printer) printer->sheetTop_ = 0;
  }
  // The saved state is not written back in this case, because the objects it belongs to may be
  // gone.
  if (!live) return result;
  r->view = view;
  layout->pageOffset = offset;
  r->printColumn = column;
  if (service) service->newspaperColumn = serviceColumn;
  // Compared before the rows are restored. The recalculation has to come after that, so that it
  // works on the original page rows again.
  const bool moved = t->firstPageRow != first || t->lastPageRow != last;
  t->firstPageRow = first;
  t->lastPageRow = last;
  if (moved && columns > 1) rpRecalcAggregates(r);
  return result;
}
