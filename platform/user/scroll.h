#pragma once
// Scroll-bar state of windows (SB_HORZ, SB_VERT: the bars of WS_HSCROLL and
// WS_VSCROLL) and of scroll-bar controls (SB_CTL).
//
// Positions are clamped to [min, max - max(page - 1, 0)] and the page to
// [0, max - min + 1]. A window's bar is shown while its range is larger than
// its page (with SIF_DISABLENOSCROLL it stays and is disabled instead);
// showing or hiding a bar changes the frame, so the client area and WM_SIZE
// follow. Clicks on a window's bar (the default WM_NCLBUTTONDOWN) send
// WM_VSCROLL / WM_HSCROLL: SB_LINEUP or SB_LINEDOWN on the arrows, SB_PAGEUP
// or SB_PAGEDOWN beside the thumb, repeating on the clock while the button is
// held (first after 300 ms, then every 50 ms); dragging the thumb gives
// SB_THUMBTRACK (5) with the tracked position, its release SB_THUMBPOSITION
// (4); every release ends with SB_ENDSCROLL (8). The position itself changes
// only when the procedure sets it.
#include <cstdint>

#include "platform/export.h"
#include "platform/user/user.h"

namespace kvp {

constexpr std::int32_t SB_HORZ = 0;
constexpr std::int32_t SB_VERT = 1;
constexpr std::int32_t SB_CTL = 2;
constexpr std::int32_t SB_BOTH = 3;

constexpr std::uint32_t SB_LINEUP = 0;
constexpr std::uint32_t SB_LINELEFT = 0;
constexpr std::uint32_t SB_LINEDOWN = 1;
constexpr std::uint32_t SB_LINERIGHT = 1;
constexpr std::uint32_t SB_PAGEUP = 2;
constexpr std::uint32_t SB_PAGELEFT = 2;
constexpr std::uint32_t SB_PAGEDOWN = 3;
constexpr std::uint32_t SB_PAGERIGHT = 3;
constexpr std::uint32_t SB_THUMBPOSITION = 4;
constexpr std::uint32_t SB_THUMBTRACK = 5;
constexpr std::uint32_t SB_TOP = 6;
constexpr std::uint32_t SB_LEFT = 6;
constexpr std::uint32_t SB_BOTTOM = 7;
constexpr std::uint32_t SB_RIGHT = 7;
constexpr std::uint32_t SB_ENDSCROLL = 8;

constexpr std::uint32_t SIF_RANGE = 0x0001;
constexpr std::uint32_t SIF_PAGE = 0x0002;
constexpr std::uint32_t SIF_POS = 0x0004;
constexpr std::uint32_t SIF_DISABLENOSCROLL = 0x0008;
constexpr std::uint32_t SIF_TRACKPOS = 0x0010;
constexpr std::uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

constexpr std::uint32_t ESB_ENABLE_BOTH = 0x0000;
constexpr std::uint32_t ESB_DISABLE_LTUP = 0x0001;
constexpr std::uint32_t ESB_DISABLE_LEFT = 0x0001;
constexpr std::uint32_t ESB_DISABLE_UP = 0x0001;
constexpr std::uint32_t ESB_DISABLE_RTDN = 0x0002;
constexpr std::uint32_t ESB_DISABLE_RIGHT = 0x0002;
constexpr std::uint32_t ESB_DISABLE_DOWN = 0x0002;
constexpr std::uint32_t ESB_DISABLE_BOTH = 0x0003;

namespace usr {

struct ScrollInfo {
  std::uint32_t cbSize;
  std::uint32_t fMask;
  std::int32_t nMin;
  std::int32_t nMax;
  std::uint32_t nPage;
  std::int32_t nPos;
  std::int32_t nTrackPos;
};

// The new position (the current one when SIF_POS is not given), 0 on failure.
KVP_API std::int32_t set_scroll_info(HWND window, std::int32_t bar, const ScrollInfo* info, bool redraw);
KVP_API bool get_scroll_info(HWND window, std::int32_t bar, ScrollInfo* info);
// The previous position.
KVP_API std::int32_t set_scroll_pos(HWND window, std::int32_t bar, std::int32_t pos, bool redraw);
KVP_API std::int32_t get_scroll_pos(HWND window, std::int32_t bar);
// A range of more than 0x7FFFFFFF fails with ERROR_INVALID_SCROLLBAR_RANGE.
KVP_API bool set_scroll_range(HWND window, std::int32_t bar, std::int32_t min, std::int32_t max, bool redraw);
KVP_API bool get_scroll_range(HWND window, std::int32_t bar, std::int32_t* min, std::int32_t* max);
KVP_API bool show_scroll_bar(HWND window, std::int32_t bar, bool show);
KVP_API bool enable_scroll_bar(HWND window, std::int32_t bar, std::uint32_t arrows);

}  // namespace usr
}  // namespace kvp
