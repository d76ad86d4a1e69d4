#pragma once
// What the three drop-down grids share inside the window layer: geometry
// helpers, the tooltip's text request, the frame and the hot look drawn
// around items, and the registration of a controller and popup class pair.
#include <cstdint>

#include "platform/gdi/types.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

namespace kvvm::fn::grid {

// The tooltip's request for a tool's text (TTN_GETDISPINFOW).
struct TipRequest {
  kvp::NmHdr hdr;
  char16_t* lpszText;
  char16_t szText[80];
};

inline kvp::gdi::Point point_of(kvp::LPARAM lp) {
  return kvp::gdi::Point{static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
}
inline bool inside(const kvp::gdi::Rect& r, kvp::gdi::Point p) {
  return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline kvp::gdi::Rect grown(const kvp::gdi::Rect& r, std::int32_t by) {
  return kvp::gdi::Rect{r.left - by, r.top - by, r.right + by, r.bottom + by};
}

// Frames a rectangle of the window with the button-face colour (the hot
// look removed).
void frame_face(kvp::HWND window, const kvp::gdi::Rect& r);
// The raised edge of the hot look around a rectangle of the window.
void raise(kvp::HWND window, const kvp::gdi::Rect& r);
// Whether the cursor is outside the window.
bool cursor_outside(kvp::HWND window);
// Detaches a popup, brings it to the top and places it beside the item.
void place_popup(kvp::HWND popup, const kvp::gdi::Rect& item, std::int32_t width, std::int32_t height,
                 std::uint16_t direction);
// Relays a mouse message to the tooltip window.
void relay(kvp::HWND tips, kvp::HWND window, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp);
// Registers the controller and popup classes: 1 when both were registered.
std::int32_t register_pair(kvp::HMODULE module, const char16_t* controller, kvp::WNDPROC proc, const char16_t* popup,
                           kvp::WNDPROC popupProc);
void unregister_pair(kvp::HMODULE module, const char16_t* controller, const char16_t* popup);

}  // namespace kvvm::fn::grid
