#pragma once
// Paint state: update regions, invalidation, WM_PAINT, begin and end paint.
// No pixels are kept here: the drawing layer (platform/gdi windowdc.h) draws
// on each top-level window's surface through the window host that this layer
// installs, and hands out the device contexts.
//
// A window needs painting while it is shown and its update region (client
// coordinates, a banded rectangle set) is not empty or an internal paint was
// asked for; its thread then gets WM_PAINT (once per peek, until the window is
// validated). Invalidating a hidden window does nothing. The invalidated area
// goes to children that it covers unless the window has WS_CLIPCHILDREN (or
// RDW_ALLCHILDREN / RDW_NOCHILDREN decide), and a window with WS_CLIPCHILDREN
// keeps its children's areas out of its own update region.
#include <cstdint>

#include "platform/export.h"
#include "platform/gdi/rectset.h"
#include "platform/user/user.h"

namespace kvp {

// redraw_window flags.
constexpr std::uint32_t RDW_INVALIDATE = 0x0001;
constexpr std::uint32_t RDW_INTERNALPAINT = 0x0002;
constexpr std::uint32_t RDW_ERASE = 0x0004;
constexpr std::uint32_t RDW_VALIDATE = 0x0008;
constexpr std::uint32_t RDW_NOINTERNALPAINT = 0x0010;
constexpr std::uint32_t RDW_NOERASE = 0x0020;
constexpr std::uint32_t RDW_NOCHILDREN = 0x0040;
constexpr std::uint32_t RDW_ALLCHILDREN = 0x0080;
constexpr std::uint32_t RDW_UPDATENOW = 0x0100;
constexpr std::uint32_t RDW_ERASENOW = 0x0200;
constexpr std::uint32_t RDW_FRAME = 0x0400;
constexpr std::uint32_t RDW_NOFRAME = 0x0800;

namespace usr {

using RectSet = gdi::RectSet;

// begin_paint's record, in the platform's field order.
struct PaintStruct {
  HDC hdc;
  std::int32_t fErase;  // non-zero: the background still needs erasing
  Rect rcPaint;         // the bounds of the area to paint (client coordinates)
  std::int32_t fRestore;
  std::int32_t fIncUpdate;
  std::uint8_t rgbReserved[32];
};

// Null rect: the whole client area. erase asks for WM_ERASEBKGND at the paint.
KVP_API bool invalidate_rect(HWND window, const Rect* rect, bool erase);
KVP_API bool invalidate_set(HWND window, const RectSet& area, bool erase);
KVP_API bool invalidate_rgn(HWND window, HRGN region, bool erase);
KVP_API bool validate_rect(HWND window, const Rect* rect);
KVP_API bool validate_rgn(HWND window, HRGN region);

// Area (null update and set: the whole client area) and RDW_ flags.
// RDW_UPDATENOW paints now (WM_NCPAINT, WM_ERASEBKGND, WM_PAINT as needed),
// RDW_ERASENOW only erases now; with RDW_ALLCHILDREN for the children too.
KVP_API bool redraw_window(HWND window, const Rect* update, const RectSet* set, std::uint32_t flags);
// Sends WM_PAINT now to the window and its children that need painting.
KVP_API bool update_window(HWND window);

// The bounds of the update region (all 0 when empty); true when not empty.
// erase: the pending WM_ERASEBKGND is sent first.
KVP_API bool get_update_rect(HWND window, Rect* out, bool erase);
// NULLREGION, SIMPLEREGION, COMPLEXREGION (0 for a stale handle).
KVP_API int get_update_set(HWND window, RectSet* out, bool erase);
KVP_API int get_update_rgn(HWND window, HRGN region, bool erase);

// Sends WM_NCPAINT when the frame needs it, takes the update region (rcPaint
// is its bounds), hands out a DC clipped to it, and sends WM_ERASEBKGND when
// an erase is pending (fErase stays set when the procedure did not erase).
// The caret is hidden until end_paint. Null when there is no drawing layer.
KVP_API HDC begin_paint(HWND window, PaintStruct* ps);
KVP_API bool end_paint(HWND window, const PaintStruct* ps);

// Where the window may draw, in screen coordinates: its client area (window
// area with wholeWindow) within its ancestors' client areas, less the
// siblings above it when it or the ancestor has WS_CLIPSIBLINGS, less its
// children with WS_CLIPCHILDREN. Empty when it is not shown.
KVP_API RectSet visible_region(HWND window, bool wholeWindow, bool clipChildren, bool clipSiblings);

// WM_SETREDRAW: 0 takes WS_VISIBLE away without hiding (nothing is
// invalidated or painted while it is off), 1 gives it back; the caller
// invalidates afterwards. Handled by the default procedure.

}  // namespace usr
}  // namespace kvp
