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
// The controller's messages that every grid answers alike: losing the focus
// to another window (the capture released when pressed) and WM_CLOSE destroy
// it once; WM_PAINT validates; WM_DESTROY tells the toolbar and destroys the
// popup (and the tooltip window when the grid owns one). True when handled.
struct Controller {
  kvp::HWND popup;
  kvp::HWND ownTips;  // destroyed with the controller, or null
  void* toolbar;
  bool pressed;
  bool closed;
};
bool controller_message(Controller& c, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp);
// The popup of a controller, made at its position with the state as its
// creation parameter; null when it could not be made.
kvp::HWND create_popup(const kvp::usr::CreateStruct* cs, std::uint32_t exStyle, const char16_t* className,
                       void* state);
// A popup's first WM_CREATE: the state from the creation parameter, kept in
// window long 0; null when there is none.
void* attach_popup(kvp::HWND popup, kvp::LPARAM lp);

// Whether a command is disabled: grayed or disabled in the menu of the
// window to notify, or (when asked) in the toolbar's item state (bit 1).
bool command_disabled(kvp::HWND notify, void* toolbar, std::uint16_t id, bool byToolbar);
// The rectangle of item i of a grid whose items have the toolbar's extent
// (width in the low word, height in the high word), laid out row by row from
// (2, 2), perRow to a row.
kvp::gdi::Rect item_rect(std::int32_t i, std::int32_t perRow, std::uint32_t extent);
// The popup's size for count such items.
kvp::gdi::Size grid_size(std::int32_t count, std::int32_t perRow, std::uint32_t extent);

// Registers the controller and popup classes: 1 when both were registered.
std::int32_t register_pair(kvp::HMODULE module, const char16_t* controller, kvp::WNDPROC proc, const char16_t* popup,
                           kvp::WNDPROC popupProc);
void unregister_pair(kvp::HMODULE module, const char16_t* controller, const char16_t* popup);

}  // namespace kvvm::fn::grid
