#pragma once
// The scroller of a report: the vertical range by rows or, when a row is
// taller than the body, by pixels inside the current row; the horizontal
// ranges of one pane or of the two panes of a split view; the scroll codes
// that move the current cell and keep it in view (retrieving more rows
// when the report retrieves them as needed); the window's scroll-bar
// messages with the page tip of print preview; the navigation keys; and
// the repaint after a scroll (ScrollDC band by band, the uncovered strips
// invalidated). The report reaches it through its scroller forwarders.
//
// Every bar has the range 0..10000. Its page and position follow from the
// pixel position, the visible length and the maximum (the length beyond
// the visible one) in 64-bit arithmetic; a maximum of 0 gives position 0
// and a full page.
#include <cstdint>

#include "engine/definition/rpobject.h"
#include "engine/instance/rpserviceif.h"
#include "platform/gdi/types.h"

inline constexpr std::int32_t RP_SCROLL_RANGE = 10000;

// Scroll codes of RPScroller::ScrollTo.
enum : std::int32_t {
  RP_SCROLL_PRIOR_ROW = 1, RP_SCROLL_NEXT_ROW = 2, RP_SCROLL_PRIOR_COLUMN = 3, RP_SCROLL_NEXT_COLUMN = 4,
  RP_SCROLL_FIRST_COLUMN = 5, RP_SCROLL_FIRST_ROW = 6, RP_SCROLL_LAST_COLUMN = 7, RP_SCROLL_LAST_ROW = 8,
  RP_SCROLL_PAGE_UP = 9, RP_SCROLL_PAGE_DOWN = 10, RP_SCROLL_TO_ROW = 11, RP_SCROLL_TO_COLUMN = 12,
};

// The private request of OnHScroll and OnVScroll: an absolute pixel position.
inline constexpr std::uint32_t RP_SCROLL_ABSOLUTE = 1000;

// Notifications of the scroller.
enum : std::int16_t {
  RP_NOTIFY_ROW_CHANGED = 2048, RP_NOTIFY_KEY_ROW_CHANGE = 2049, RP_NOTIFY_TAB_PAST_END = 2304,
  RP_NOTIFY_TAB_BEFORE_START = 2305, RP_NOTIFY_ENTER_BEFORE_START = 2306, RP_NOTIFY_ENTER_PAST_END = 2307,
  RP_NOTIFY_HSCROLL = 2317, RP_NOTIFY_VSCROLL = 2318,
};

// Bar mapping: the page of a visible length, a pixel position as a bar
// position (at most 10000 - page), and a bar position as pixels.
std::int32_t rpScrollBarPage(std::int32_t visible, std::int32_t maximum);
std::int32_t rpScrollBarPosition(std::int32_t position, std::int32_t maximum, std::int32_t page);
std::int32_t rpScrollPixelPosition(std::int32_t bar, std::int32_t maximum, std::int32_t page);

// Where the scroller repaints: the control window's rectangles (none: all
// of it) invalidated, its pending paint done, its device context. The base
// works on the instance's window; a data store has none.
class RPScrollPainter {
 public:
  virtual ~RPScrollPainter() = default;
  virtual void Invalidate(RPInstance* instance, const kvp::gdi::Rect* rect, bool erase);
  virtual void Update(RPInstance* instance);
};
// Installs the painter (none: the base); the previous one.
RPScrollPainter* rpSetScrollPainter(RPScrollPainter* painter);

class RPScroller final : public IRPScrollerService {
 public:
  explicit RPScroller(RPRowpane* report) : report(report) {}

  // IRPScrollerService.
  std::int32_t ScrollToRow(std::int32_t row) override;
  std::int32_t ScrollByCommand(std::int32_t command) override;
  void UpdateScrollBars() override;
  std::int32_t ScrollPosition() override;
  std::int32_t OnHScroll(std::int32_t pane, std::int32_t code, std::int32_t position) override;
  std::int32_t OnVScroll(std::int32_t code, std::int32_t position) override;
  std::int32_t ScrollTo(std::int32_t code) override { return ScrollTo(code, 0); }
  std::int32_t SetSplit(std::int32_t x) override;
  std::int32_t NavigationKey(std::uint32_t key, std::int32_t modifiers) override {
    return OnNavigationKey(key, 0, modifiers & 1, modifiers & 2, modifiers & 4) ? 1 : 0;
  }

  // 0 moved or nothing to do, 1 impossible (first or last row, no rows).
  std::int32_t ScrollTo(std::int32_t code, std::int32_t argument);
  // The codes in print preview, over the page table: 0 moved, 1 not.
  std::int32_t ScrollPreview(std::int32_t code, std::int32_t argument);
  // The row of pages shown (0-based) and the offset within it: 0 shown,
  // 1 no page table.
  std::int32_t ShowPreviewPage(std::int32_t row, std::int32_t offset);
  // The control's private scroll messages: the first visible row + 1, or 0.
  std::int32_t HandleScrollMessage(std::uint32_t message, std::int32_t argument) override;
  // A navigation key (virtual-key code): whether it was handled.
  bool OnNavigationKey(std::uint32_t key, std::int32_t repeat, bool shift, bool ctrl, bool alt);
  // The repaint after the positions moved by the deltas.
  void ApplyScroll(std::int32_t dx, std::int32_t dy, std::int32_t pane, std::int32_t oldFirst,
                   std::int32_t oldLast);

  RPRowpane* report;

 private:
  RPInstance* Instance() const { return report ? report->instance : nullptr; }
  std::int32_t FirstVisibleAnswer() const;
  std::int32_t UpdateHorizontalRange(bool byRow, std::int32_t detailHeight);
  std::int32_t UpdateRowRange(std::int32_t detailHeight);
  std::int32_t UpdatePixelRange(std::int32_t detailHeight);
  std::int32_t UpdatePreviewRange();
  void SetBar(std::int32_t which, std::int32_t position, std::int32_t visible, std::int32_t maximum);
  void ShowBar(std::int32_t which, bool show);
  std::int32_t MoveVertical(std::int32_t delta);
  std::int32_t MoveHorizontal(std::int32_t pane, std::int32_t delta);
  // More rows of a report that retrieves them as needed: one batch, or
  // batches up to a row (0-based), or all; whether rows came.
  bool RetrieveMore(bool all, std::int32_t upTo = -1);
  void PageTip(bool show);
  // Invalidates an object of a row (a view of about one row repaints its
  // objects instead of scrolling).
  void RepaintObjectForScroll(RPObjectDef* object, std::int32_t row);
  // Cuts the shown foreground and background objects that meet an area
  // out of the device context's clip: whether it cut any.
  bool ClipLayers(kvp::HDC dc, const kvp::gdi::Rect& area, std::int16_t pane);
  std::int32_t OnVScrollPreview(std::uint32_t request, std::int32_t position);
};

// Makes the scroller the reports' scroller and, for the grid-like styles,
// the grid the reports' grid (chained before the service maker installed
// earlier). The library's entry calls it.
void rpInstallScroller();
