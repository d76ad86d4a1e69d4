#pragma once
// Window DCs and the drawing defaults of windows, over a seam that the window
// layer implements (WindowHost): the geometry of a window, the part of its
// top-level's backing surface it may draw in, the top-levels the screen
// shows, and messages to its procedure.
//
// Every top-level window has a 32-bit backing surface the size of its window
// rectangle, kept here; window DCs draw on it, offset to the window or client
// origin and clipped to the visible region. The "DISPLAY" DC composes the
// screen from the surfaces, bottom to top, over the desktop colour.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/rectset.h"

namespace kvp {

// get_dc_ex flags.
constexpr std::uint32_t DCX_WINDOW = 0x00000001;
constexpr std::uint32_t DCX_CACHE = 0x00000002;
constexpr std::uint32_t DCX_CLIPCHILDREN = 0x00000008;
constexpr std::uint32_t DCX_CLIPSIBLINGS = 0x00000010;
constexpr std::uint32_t DCX_PARENTCLIP = 0x00000020;
constexpr std::uint32_t DCX_EXCLUDERGN = 0x00000040;
constexpr std::uint32_t DCX_INTERSECTRGN = 0x00000080;
constexpr std::uint32_t DCX_LOCKWINDOWUPDATE = 0x00000400;  // draws even while the window's update is locked
constexpr std::uint32_t DCX_VALIDATE = 0x00200000;

// WM_PRINT and WM_PRINTCLIENT flags.
constexpr std::uint32_t PRF_CHECKVISIBLE = 0x00000001;
constexpr std::uint32_t PRF_NONCLIENT = 0x00000002;
constexpr std::uint32_t PRF_CLIENT = 0x00000004;
constexpr std::uint32_t PRF_ERASEBKGND = 0x00000008;
constexpr std::uint32_t PRF_CHILDREN = 0x00000010;
constexpr std::uint32_t PRF_OWNED = 0x00000020;

// scroll_window_ex flags.
constexpr std::uint32_t SW_SCROLLCHILDREN = 0x0001;
constexpr std::uint32_t SW_INVALIDATE = 0x0002;
constexpr std::uint32_t SW_ERASE = 0x0004;

namespace gdi {

struct WindowGeometry {
  HWND toplevel = nullptr;  // the top-level whose surface holds the window
  Rect window{};            // in the top-level's surface coordinates (its own is 0, 0, w, h)
  Rect client{};            // the same coordinates
  Point screen{};           // screen position of the top-level's surface origin
  bool visible = false;     // the window and its ancestors are shown
  bool active = false;      // the caption is drawn active
  std::uint32_t style = 0;
  std::uint32_t exStyle = 0;
  std::int32_t menuHeight = 0;  // the menu bar under the caption, 0 without one
  // A layered top-level (WS_EX_LAYERED) as the screen composes it: LWA_ALPHA
  // (1 << 1) blends with the constant alpha, LWA_COLORKEY (1 << 0) lets what is
  // below show through the key colour.
  std::uint32_t layeredFlags = 0;
  std::uint8_t layeredAlpha = 255;
  COLORREF layeredKey = 0;
};

struct ScrollBarState {
  bool shown = false;
  std::int32_t min = 0, max = 100, page = 0, pos = 0;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual bool geometry(HWND window, WindowGeometry* out) = 0;
  // Where the window may draw, in its top-level's surface coordinates: its
  // window rectangle (DCX_WINDOW) or client rectangle, less what covers it and,
  // by the flags (DCX_CLIPCHILDREN, DCX_CLIPSIBLINGS), its children and siblings.
  virtual RectSet visible_region(HWND window, std::uint32_t dcxFlags) = 0;
  // The top-level windows the screen shows, bottom to top.
  virtual std::vector<HWND> top_levels() = 0;
  // Child windows, bottom to top.
  virtual std::vector<HWND> children(HWND window) = 0;
  virtual std::intptr_t send(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) = 0;
  virtual std::u16string text(HWND window) = 0;
  // The class background (a brush, or COLOR_x + 1), null for none.
  virtual HBRUSH background(HWND window) = 0;
  // SB_HORZ 0, SB_VERT 1.
  virtual ScrollBarState scroll_bar(HWND window, int bar) = 0;
  // Adds an area in client coordinates to the window's update region.
  virtual void invalidate(HWND window, const RectSet& clientArea, bool erase) = 0;
  // Moves the children that lie in the scrolled area (SW_SCROLLCHILDREN).
  virtual void offset_children(HWND window, std::int32_t dx, std::int32_t dy, const Rect* clientScroll) = 0;
  // Paints the menu bar strip (in the DC's window coordinates).
  virtual void draw_menu_bar(HWND window, HDC hdc, const Rect& bar) = 0;
};

// The window layer installs its host (null: there are no windows).
KVP_API void set_window_host(WindowHost* host);
KVP_API WindowHost* window_host();

// A null window gives the screen's DC.
KVP_API HDC get_dc(HWND window);
KVP_API HDC get_window_dc(HWND window);
// clip (surface-independent, in window or client coordinates by DCX_WINDOW)
// is excluded or intersected by DCX_EXCLUDERGN / DCX_INTERSECTRGN; the DC owns
// nothing of it.
KVP_API HDC get_dc_ex(HWND window, HRGN clip, std::uint32_t flags);
KVP_API int release_dc(HWND window, HDC hdc);
// The DC of begin-paint: the client DC clipped to the update area (client
// coordinates). Released with release_dc.
KVP_API HDC create_paint_dc(HWND window, const RectSet& update);
// The window a window DC draws for (null for other DCs).
KVP_API HWND window_from_dc(HDC hdc);

// The surface of a top-level goes with it.
KVP_API void release_window_surface(HWND toplevel);

// Default handling of the drawing messages.
// WM_ERASEBKGND: fills the DC's clip box with the class background; 1 when it did.
KVP_API std::intptr_t default_erase_background(HWND window, HDC hdc);
// WM_NCPAINT: the frame, caption and scroll bars (region null or 1: all).
KVP_API void default_nc_paint(HWND window, HRGN region);
// The same drawing into a DC whose origin is the window's top-left corner.
KVP_API void draw_non_client(HWND window, HDC hdc);
// WM_CTLCOLORxxx: sets the DC's colours and returns the brush to paint with.
KVP_API HBRUSH default_ctl_color(std::uint32_t message, HDC hdc);
// WM_PRINT: the parts the flags ask for into hdc (origin at the window's
// top-left corner): non-client area, background, client (WM_PRINTCLIENT),
// children. 0 when PRF_CHECKVISIBLE finds the window hidden.
KVP_API std::intptr_t default_print(HWND window, HDC hdc, std::uint32_t flags);
// Inverts the caret's rectangle (client coordinates): twice restores.
KVP_API bool invert_caret(HWND window, const Rect& rect);
// Scrolls the client area; the uncovered area goes to update/updateRect and,
// with SW_INVALIDATE, to the window's update region. Returns its complexity.
KVP_API int scroll_window_ex(HWND window, std::int32_t dx, std::int32_t dy, const Rect* scroll, const Rect* clip,
                             HRGN update, Rect* updateRect, std::uint32_t flags);

// A copy of what the window shows (its window rectangle on its surface).
KVP_API bool window_pixels(HWND window, Pixels* out);

}  // namespace gdi
}  // namespace kvp
