/*
 * Paints and hit-tests a split bar, walks a table of preview pages and turns a textual description
 * into a font. The drawing functions share one rectangle routine, and the raster mode in force
 * decides whether the bar is painted or inverted; the x kept in the bar record tells the next
 * tracking call what to erase. In paging the caller holds the page pointer and hands it back,
 * while part, position and offset stay in the paging object and have to match that page.
 */
#include "engine/control/rpsplitview.h"

#include <algorithm>
#include <cstdlib>

#include "base/render/fonts.h"
#include "engine/definition/util/rpunits.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"
#include "platform/user/user.h"

namespace gdi = kvp::gdi;

namespace {

std::int32_t bar_width() { return gdi::get_system_metrics(kvp::SM_CXFRAME) * 5 / 4; }

// A grey bar with no outline; the previous brush and pen selected back.
void grey_bar(kvp::HDC dc, std::int32_t x, std::int32_t height) {
  kvp::HGDIOBJ brush = gdi::select_object(dc, gdi::get_stock_object(kvp::GRAY_BRUSH));
  kvp::HGDIOBJ pen = gdi::select_object(dc, gdi::get_stock_object(kvp::NULL_PEN));
  // With a null pen the rectangle ends one pixel short at the right and the bottom: height + 1
  // makes it reach the last client row, and the width covers bar_width() - 1 pixels.
  gdi::rectangle(dc, x, 0, x + bar_width(), height + 1);
  gdi::select_object(dc, pen);
  gdi::select_object(dc, brush);
}

// The decimal number at the start of a text (at most 30 characters).
std::int32_t number_of(const char16_t* text) {
  if (!text) return 0;
  std::int32_t i = 0, sign = 1, value = 0;
  while (i < 30 && text[i] == u' ') ++i;
  if (i < 30 && (text[i] == u'-' || text[i] == u'+')) sign = text[i++] == u'-' ? -1 : 1;
  // Stops at the first character that is no digit: "-10" gives -10, and a text without digits
  // gives 0.
  for (; i < 30 && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
  return sign * value;
}

}  // namespace

void rpDrawTrackingBar(kvp::HDC dc, RPSplitBar* bar, std::int32_t x, bool eraseOnly, std::int32_t clientWidth,
                       std::int32_t clientHeight) {
  if (!dc || !bar) return;
  // This mode writes NOT (source XOR pixel), which undoes itself when the same rectangle is drawn
  // again; erasing and drawing therefore both start at x - 1.
  const int rop = gdi::set_rop2(dc, kvp::R2_NOTXORPEN);
  if (x >= clientWidth) x = 0;
  if (bar->lastTrackX >= 0) grey_bar(dc, bar->lastTrackX - 1, clientHeight);
  bar->lastTrackX = -1;
  if (!eraseOnly) {
    x = std::clamp(x, 0, std::max(clientWidth, 0));
    bar->lastTrackX = static_cast<std::int16_t>(x);
    grey_bar(dc, x - 1, clientHeight);
  }
  gdi::set_rop2(dc, rop);
}

void rpDrawTrackingLine(kvp::HWND window, RPSplitBar* bar, std::int32_t x, bool eraseOnly) {
  if (!window || !bar) return;
  kvp::gdi::Rect client{};
  kvp::usr::get_client_rect(window, &client);
  kvp::HDC dc = gdi::get_dc(window);
  // Returning here leaves lastTrackX alone, so a later call still knows which bar to erase.
  if (!dc) return;
  rpDrawTrackingBar(dc, bar, x, eraseOnly, client.right - client.left, client.bottom - client.top);
  gdi::release_dc(window, dc);
}

void rpDrawSplitBar(kvp::HDC dc, const RPSplitBar& bar, std::int32_t clientHeight) {
  if (dc) grey_bar(dc, bar.position, clientHeight);
}

bool rpIsOnSplitBar(kvp::HWND control, const RPSplitBar& bar, bool hasSplit, bool preview, std::int32_t x,
                    std::int32_t y) {
  if (!hasSplit || preview || !bar.window) return false;
  kvp::gdi::Rect r{};
  if (!kvp::usr::get_window_rect(bar.window, &r)) return false;
  kvp::gdi::Point corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
  kvp::usr::map_window_points(nullptr, control, corners, 2);
  // Right and bottom are exclusive: a window mapped to x 100 to 105 is hit from 101 to 103.
  return x >= corners[0].x + 1 && x < corners[1].x - 1 && y >= corners[0].y && y < corners[1].y;
}

// ---------------------------------------------------------------- preview paging

std::int32_t RPPreviewPaging::ToPixels(std::int32_t units) const {
  // The scale is applied and truncated before the zoom: 15 units at 1/10 with zoom 200 give 1,
  // then 2, not 3. A zero denominator leaves the units unscaled.
  std::int64_t v = scaleDenominator ? std::int64_t{units} * scaleNumerator / scaleDenominator : units;
  if (zoom) v = v * zoom / 100;
  return static_cast<std::int32_t>(v);
}

const RPPreviewPage* RPPreviewPaging::FindPage(std::int32_t row) const {
  if (pages.empty()) return nullptr;
  const std::size_t step = static_cast<std::size_t>(std::max<std::int16_t>(pagesAcross, 1));
  const RPPreviewPage* last = nullptr;
  for (std::size_t i = 0; i < pages.size(); i += step) {
    last = &pages[i];
    if (last->firstRow <= row && row <= last->lastRow) return last;
  }
  return last;
}

std::int32_t RPPreviewPaging::RowsOfPages(std::int32_t count) const {
  if (pagesAcross < 2) return count;
  // Rounds up: 10 pages, 4 across, give 13 / 4 = 3; a count of 0 still gives one row here.
  return std::max<std::int32_t>(1, (count + pagesAcross - 1) / pagesAcross);
}

const RPPreviewPage* RPPreviewPaging::Next(const RPPreviewPage* page) {
  if (!page || pages.empty()) return nullptr;
  for (std::int16_t i = 0; i < std::max<std::int16_t>(pagesAcross, 1) && page; ++i) {
    if (partIndex + 1 == page->parts || page->parts < 1) {
      const std::size_t at = static_cast<std::size_t>(page - pages.data());
      page = at + 1 < pages.size() ? &pages[at + 1] : nullptr;
      pageOffset = 0;
      partIndex = 0;
      if (page) position = ToPixels(page->top);
    } else {
      ++partIndex;
      // Measured from position, which must already hold this page's top in pixels.
      pageOffset = ToPixels(partIndex * partHeight + page->top) - position;
    }
    if (position > rowsBottom) break;
  }
  return page;
}

const RPPreviewPage* RPPreviewPaging::Previous(const RPPreviewPage* page) {
  if (!page || pages.empty()) return nullptr;
  for (std::int16_t i = 0; i < std::max<std::int16_t>(pagesAcross, 1) && page; ++i) {
    if (page->parts > 1 && partIndex != 0) {
      --partIndex;
      pageOffset = ToPixels(partIndex * partHeight + page->top) - position;
      continue;
    }
    const std::size_t at = static_cast<std::size_t>(page - pages.data());
    page = at > 0 ? &pages[at - 1] : nullptr;
    if (!page) break;
    position = ToPixels(page->top);
    // Going back enters a page at its last part: with 2 parts of 1000 units, top 0 and no scaling,
    // partIndex is 1 and pageOffset 1000.
    partIndex = std::max(page->parts - 1, 0);
    pageOffset = ToPixels(partIndex * partHeight + page->top) - position;
  }
  return page;
}

// ---------------------------------------------------------------- fonts

kvp::HFONT rpFontFromDescription(RPInstance* r, const char16_t* const d[10]) {
  if (!d) return nullptr;
  gdi::LogFont lf{};
  const std::int32_t height = number_of(d[0]);
  if (height >= 0) {
    lf.lfHeight = r ? rpUnitsToPixelsY(r, height) : height;
  } else {
    kvp::HDC screen = gdi::get_dc(nullptr);
    const std::int32_t dpi = screen ? gdi::get_device_caps(screen, kvp::LOGPIXELSY) : 96;
    if (screen) gdi::release_dc(nullptr, screen);
    // A negative height is in points, and adding 36, half of 72, rounds it: 10 points at 96 dpi
    // give 996 / 72 = 13, stored as -13.
    lf.lfHeight = -static_cast<std::int32_t>((std::int64_t{-height} * dpi + 36) / 72);
  }
  const std::int32_t width = number_of(d[1]);
  lf.lfWidth = width && r ? rpUnitsToPixelsX(r, width) : width;
  lf.lfWeight = number_of(d[2]);
  lf.lfItalic = d[3] && d[3][0] && d[3][0] != u'0' ? 1 : 0;
  lf.lfUnderline = d[4] && d[4][0] && d[4][0] != u'0' ? 1 : 0;
  lf.lfCharSet = static_cast<std::uint8_t>(number_of(d[6]));
  const std::int32_t pitch = number_of(d[7]), family = number_of(d[8]);
  std::uint8_t pf = pitch == 1 ? 1 : pitch == 2 ? 2 : 0;
  // The family goes into the high four bits: pitch 2 with family 2 gives 0x22.
  if (family >= 1 && family <= 5) pf = static_cast<std::uint8_t>(pf | (family << 4));
  lf.lfPitchAndFamily = pf;
  if (d[9]) {
    std::size_t i = 0;
    for (; d[9][i] && i < 31; ++i) lf.lfFaceName[i] = d[9][i];
    lf.lfFaceName[i] = 0;
  }
  return shCreateFontIndirect(&lf);
}
