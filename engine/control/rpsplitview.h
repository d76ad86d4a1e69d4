#pragma once
// The split bar of a report whose view is split into two panes (the bar
// drawn at its place, the tracking bar drawn inverted while it is dragged,
// and its hit test), stepping the print preview page by page over the
// preview's page table, and a font made from a textual font description.
// The scroller and the mouse handling keep the state records and call
// these.
#include <cstdint>
#include <vector>

#include "platform/gdi/types.h"

struct RPInstance;

// The split bar: its x, the x at which the tracking bar was drawn last
// (-1 none) and the bar's child window.
struct RPSplitBar {
  std::int16_t position = 0;
  std::int16_t lastTrackX = -1;
  kvp::HWND window = nullptr;
};

// Draws the tracking bar at x on a device context of the control window
// (inverting, so that drawing it twice restores the pixels): the one drawn
// before is erased first; with eraseOnly nothing new is drawn. An x at or
// past the client width is taken as 0.
void rpDrawTrackingBar(kvp::HDC dc, RPSplitBar* bar, std::int32_t x, bool eraseOnly, std::int32_t clientWidth,
                       std::int32_t clientHeight);
// The same on a device context of the window, released afterwards.
void rpDrawTrackingLine(kvp::HWND window, RPSplitBar* bar, std::int32_t x, bool eraseOnly);
// The bar in grey at its position, over the client height.
void rpDrawSplitBar(kvp::HDC dc, const RPSplitBar& bar, std::int32_t clientHeight);
// Whether a client point lies on the bar's window (one pixel narrower on
// each side); never in print preview or without a split.
bool rpIsOnSplitBar(kvp::HWND control, const RPSplitBar& bar, bool hasSplit, bool preview, std::int32_t x,
                    std::int32_t y);

// One page of the preview's page table.
struct RPPreviewPage {
  std::int32_t firstRow;
  std::int32_t lastRow;
  std::int32_t parts;  // vertical parts of the page
  std::int32_t top;    // report units
};

// The preview's paging state: the page table, pages shown side by side,
// the part shown, a part's height (report units), the units-to-pixels
// scale, the zoom (0 none), the vertical position (pixels), the offset
// within the page, and the bottom of the last row (pixels).
struct RPPreviewPaging {
  std::vector<RPPreviewPage> pages;
  std::int16_t pagesAcross = 1;
  std::int32_t partIndex = 0;
  std::int32_t partHeight = 0;
  std::int32_t scaleNumerator = 1, scaleDenominator = 1;
  std::int16_t zoom = 0;
  std::int32_t position = 0;
  std::int32_t pageOffset = 0;
  std::int32_t rowsBottom = 0;

  // Report units to pixels of the preview.
  std::int32_t ToPixels(std::int32_t units) const;
  // The page record of a row (none for an empty table): the first of each
  // group of pages side by side whose rows enclose it, else the last one
  // looked at.
  const RPPreviewPage* FindPage(std::int32_t row) const;
  // Rows of pages for a page count.
  std::int32_t RowsOfPages(std::int32_t pages) const;
  // One step forward or back by the pages side by side; none past the
  // first or the last page.
  const RPPreviewPage* Next(const RPPreviewPage* page);
  const RPPreviewPage* Previous(const RPPreviewPage* page);
};

// A font from the ten texts of a font description (height, width, weight,
// italic, underline, -, character set, pitch, family, face); the width is
// in report units of the instance.
kvp::HFONT rpFontFromDescription(RPInstance* instance, const char16_t* const description[10]);

// Whether low <= value <= high.
inline std::int32_t rpIsBetween(std::int32_t low, std::int32_t value, std::int32_t high) {
  return low <= value && value <= high ? 1 : 0;
}
