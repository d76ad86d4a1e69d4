// Window DCs over the window layer's seam, the screen's composition, and the
// default drawing of windows.
#include "platform/gdi/windowdc.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/gdi/draw_internal.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"

namespace kvp::gdi {
namespace detail {

namespace {

// Messages the defaults send.
constexpr std::uint32_t kEraseBackground = 0x0014;
constexpr std::uint32_t kPrint = 0x0317;
constexpr std::uint32_t kPrintClient = 0x0318;
constexpr std::uint32_t kCtlColorMsgBox = 0x0132;
constexpr std::uint32_t kCtlColorEdit = 0x0133;
constexpr std::uint32_t kCtlColorListBox = 0x0134;
constexpr std::uint32_t kCtlColorScrollBar = 0x0137;

// Window styles the non-client drawing reads.
constexpr std::uint32_t kBorder = 0x00800000;
constexpr std::uint32_t kDlgFrame = 0x00400000;
// Both the border and the dialog frame bit, 0x00800000 | 0x00400000. A caption is present only
// when both are set, so tests must compare with the whole mask.
constexpr std::uint32_t kCaption = 0x00C00000;
constexpr std::uint32_t kVScroll = 0x00200000;
constexpr std::uint32_t kHScroll = 0x00100000;
constexpr std::uint32_t kThickFrame = 0x00040000;
constexpr std::uint32_t kExClientEdge = 0x00000200;

// A borrowed pointer that is not deleted here. It is null until set_window_host is called, and the
// functions that load it check for that.
std::atomic<WindowHost*> g_host{nullptr};

// One bitmap per top-level window; child windows draw into their top-level's. The mutex guards the
// map, while shared ownership lets a DC keep its bitmap after the entry is replaced or erased.
struct Surfaces {
  std::mutex m;
  std::map<HWND, std::shared_ptr<Bitmap>> map;
};

Surfaces& surfaces() {
  // Allocated once and not destroyed, so it stays usable while other static objects are torn down
  // at exit.
  static auto* s = new Surfaces();
  return *s;
}

// The top-level's surface, made or resized (keeping what it showed) to its
// window rectangle.
std::shared_ptr<Bitmap> surface_for(WindowHost& host, HWND toplevel) {
  WindowGeometry g;
  if (!host.geometry(toplevel, &g)) return nullptr;
  // A window of no width or height still gets a bitmap of one pixel, and 16384 caps the size of
  // the allocation.
  const std::int32_t w = std::clamp(g.window.right - g.window.left, 1, 16384);
  const std::int32_t h = std::clamp(g.window.bottom - g.window.top, 1, 16384);
  Surfaces& s = surfaces();
  std::lock_guard<std::mutex> lock(s.m);
  std::shared_ptr<Bitmap>& b = s.map[toplevel];
  // Runs for the first request and after a size change; otherwise the existing bitmap is returned
  // with its contents.
  if (!b || b->width != w || b->height != h) {
    auto nb = make_bitmap(w, h, false);
    // The whole new bitmap starts in the button face colour, so the parts a larger window gains
    // have a defined colour until they are painted.
    const std::uint32_t face = to_pixel(get_sys_color(COLOR_BTNFACE));
    std::fill(nb->own.begin(), nb->own.end(), face);
    if (b) {
      // Copies row by row because the strides can differ. Going from 800 x 600 to 1000 x 500 keeps
      // 800 pixels of 500 rows, and the 200 new columns stay in the face colour.
      for (std::int32_t y = 0; y < std::min(h, b->height); ++y)
        std::copy_n(b->px + static_cast<std::ptrdiff_t>(y) * b->stride, std::min(w, b->width), nb->px + static_cast<std::ptrdiff_t>(y) * nb->stride);
    }
    b = nb;
  }
  return b;
}

}  // namespace

constexpr std::uint32_t kLayeredColorKey = 0x1;
constexpr std::uint32_t kLayeredAlpha = 0x2;

// Paints the desktop colour, then each visible top-level in the order the host lists them. Later
// windows cover earlier ones, so the list has to run from the bottom of the stack to the top.
void compose_screen(Bitmap& screen) {
  const std::uint32_t desktop = to_pixel(get_sys_color(COLOR_DESKTOP));
  for (std::int32_t y = 0; y < screen.height; ++y)
    std::fill_n(screen.px + static_cast<std::ptrdiff_t>(y) * screen.stride, screen.width, desktop);
  WindowHost* host = g_host.load();
  if (!host) return;
  for (HWND top : host->top_levels()) {
    WindowGeometry g;
    if (!host->geometry(top, &g) || !g.visible) continue;
    auto b = surface_for(*host, top);
    if (!b) continue;
    const bool keyed = (g.layeredFlags & kLayeredColorKey) != 0;
    // An alpha of 255 is fully opaque, so it takes the plain copy below instead of the blend.
    const bool blended = (g.layeredFlags & kLayeredAlpha) != 0 && g.layeredAlpha != 255;
    // The top byte is masked off here and in the comparison below, so a pixel matches the key by
    // its colour alone.
    const std::uint32_t key = to_pixel(g.layeredKey) & 0xFFFFFF;
    const std::uint32_t a = g.layeredAlpha;
    for (std::int32_t y = 0; y < b->height; ++y) {
      const std::int32_t sy = g.screen.y + y;
      // Windows may lie partly off the screen; rows and columns outside it are skipped before any
      // index is formed.
      if (sy < 0 || sy >= screen.height) continue;
      for (std::int32_t x = 0; x < b->width; ++x) {
        const std::int32_t sx = g.screen.x + x;
        if (sx < 0 || sx >= screen.width) continue;
        const std::uint32_t src = b->px[static_cast<std::ptrdiff_t>(y) * b->stride + x];
        std::uint32_t& dst = screen.px[static_cast<std::ptrdiff_t>(sy) * screen.stride + sx];
        // A keyed pixel leaves the destination alone, so whatever was composed below shows
        // through. This comes before the blend, so the key also works on translucent windows.
        if (keyed && (src & 0xFFFFFF) == key) continue;
        if (!blended) {
          dst = src;
          continue;
        }
        std::uint32_t out = 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const std::uint32_t s8 = (src >> shift) & 0xFF, d8 = (dst >> shift) & 0xFF;
          // Adding 127 rounds the division to the nearest value. With source 200, destination 100
          // and alpha 128: (25600 + 12700 + 127) / 255 = 150.
          out |= ((s8 * a + d8 * (255 - a) + 127) / 255) << shift;
        }
        dst = out;
      }
    }
  }
}

bool release_window_dc(HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return false;
  remove_object(hdc);
  return true;
}

// Asks the host again instead of using the origin stored in the DC, so the result follows a window
// that has moved or been resized. Without a host, a window or its geometry the rectangle is empty.
Rect window_dc_area(const DC& dc) {
  WindowHost* host = g_host.load();
  WindowGeometry g;
  if (!host || !dc.hwnd || !host->geometry(dc.hwnd, &g)) return {0, 0, 0, 0};
  return (dc.windowFlags & DCX_WINDOW) ? g.window : g.client;
}

}  // namespace detail

using namespace detail;

void set_window_host(WindowHost* host) { g_host.store(host); }
WindowHost* window_host() { return g_host.load(); }

// Makes a DC that draws on the surface of the window's top-level, with its origin at the client
// area, or at the whole window under DCX_WINDOW. A null window gives a DC for the display, and the
// clip region is then not used.
HDC get_dc_ex(HWND window, HRGN clip, std::uint32_t flags) {
  if (!window) {
    HDC h = create_dc(u"DISPLAY", nullptr, nullptr, nullptr);
    if (auto dc = dc_of(h)) dc->windowFlags = flags;
    return h;
  }
  WindowHost* host = g_host.load();
  WindowGeometry g;
  if (!host || !host->geometry(window, &g)) {
    set_error(1400);  // ERROR_INVALID_WINDOW_HANDLE
    return nullptr;
  }
  // A null toplevel in the geometry means the window is itself the owner of the surface.
  auto surface = surface_for(*host, g.toplevel ? g.toplevel : window);
  if (!surface) return nullptr;
  auto dc = std::make_shared<DC>();
  dc->kind = DcKind::Window;
  dc->caps = screen_caps();
  dc->bitmap = surface;
  dc->hwnd = window;
  dc->windowFlags = flags;
  const Rect area = (flags & DCX_WINDOW) ? g.window : g.client;
  // The geometry's rectangles are in surface coordinates, so the corner of the chosen area serves
  // directly as the DC's origin.
  dc->origin = {area.left, area.top};
  // A hidden window still gets a valid DC, but its visible region is empty.
  RectSet vis = g.visible ? host->visible_region(window, flags) : RectSet();
  // The region counts only when one of the two flags says how to combine it; if both are set,
  // intersection wins.
  if (clip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN))) {
    RectSet c;
    if (region_set(clip, &c)) {
      // The caller's region is relative to the chosen area, while the visible region is in surface
      // coordinates. With the client at (4, 23), a region starting at (0, 0) moves to (4, 23).
      c.offset(area.left, area.top);
      vis = (flags & DCX_INTERSECTRGN) ? vis.intersect(c) : vis.subtract(c);
    }
  }
  dc->visible = vis;
  return new_dc(dc);
}

HDC get_dc(HWND window) { return get_dc_ex(window, nullptr, 0); }
HDC get_window_dc(HWND window) { return get_dc_ex(window, nullptr, DCX_WINDOW); }

int release_dc(HWND, HDC hdc) {
  auto dc = dc_of(hdc);
  if (!dc) return 0;
  // DCs of other kinds are refused and left alive, so a memory DC passed here by mistake is not
  // destroyed. The window argument plays no part.
  if (dc->kind != DcKind::Window && dc->kind != DcKind::Display) return 0;
  remove_object(hdc);
  return 1;
}

// A client DC narrowed to the area that needs painting. The update region comes in client
// coordinates and is moved by the DC's origin before it meets the visible region.
HDC create_paint_dc(HWND window, const RectSet& update) {
  HDC h = get_dc_ex(window, nullptr, 0);
  auto dc = dc_of(h);
  if (!dc) return nullptr;
  RectSet u = update;
  u.offset(dc->origin.x, dc->origin.y);
  // When the DC has no visible region set, the update region alone becomes the limit.
  dc->visible = dc->visible ? dc->visible->intersect(u) : u;
  return h;
}

HWND window_from_dc(HDC hdc) {
  auto dc = dc_of(hdc);
  return dc && dc->kind == DcKind::Window ? dc->hwnd : nullptr;
}

// Drops the map's reference; the pixels live on while a DC still holds them. A later request for
// the same window starts again from a fresh bitmap.
void release_window_surface(HWND toplevel) {
  Surfaces& s = surfaces();
  std::lock_guard<std::mutex> lock(s.m);
  s.map.erase(toplevel);
}

// Returns 1 when the background was handled and 0 when it was not: no host, no DC, no background
// brush or a failed clip query.
std::intptr_t default_erase_background(HWND window, HDC hdc) {
  WindowHost* host = g_host.load();
  if (!host || !hdc) return 0;
  HBRUSH brush = brush_from_color_index(host->background(window));
  if (!brush) return 0;
  Rect box;
  // Filling the clip box covers all that can be drawn, so under a paint DC the fill stays within
  // the bounds of the update area.
  if (get_clip_box(hdc, &box) == ERROR_REGION) return 0;
  fill_rect(hdc, &box, brush);
  return 1;
}

namespace {

void fill(HDC hdc, const Rect& r, int color) {
  if (r.right > r.left && r.bottom > r.top) fill_rect(hdc, &r, get_sys_color_brush(color));
}

void draw_scroll_bar(HDC hdc, const Rect& r, bool vertical, const ScrollBarState& s) {
  fill(hdc, r, COLOR_SCROLLBAR);
  const std::int32_t len = vertical ? r.bottom - r.top : r.right - r.left;
  const std::int32_t thick = vertical ? r.right - r.left : r.bottom - r.top;
  // Half the length is the limit, so the two arrow buttons cannot overlap: a bar 20 long and 17
  // thick gets two buttons of 10.
  const std::int32_t arrow = std::min(thick, len / 2);
  Rect a1 = vertical ? Rect{r.left, r.top, r.right, r.top + arrow} : Rect{r.left, r.top, r.left + arrow, r.bottom};
  Rect a2 = vertical ? Rect{r.left, r.bottom - arrow, r.right, r.bottom} : Rect{r.right - arrow, r.top, r.right, r.bottom};
  for (Rect* a : {&a1, &a2}) {
    Rect e = *a;
    draw_edge(hdc, &e, EDGE_RAISED, BF_RECT | BF_MIDDLE);
    // The arrow: a small triangle in the button text colour.
    const std::int32_t cx = (a->left + a->right) / 2, cy = (a->top + a->bottom) / 2, k = std::max(1, thick / 8);
    const bool first = a == &a1;
    Point tri[3];
    if (vertical) {
      // The sign of d turns the triangle round. For the first button the tip lies at cy - k and
      // the base at cy + k, so it points up; the second points down.
      const std::int32_t d = first ? -k : k;
      tri[0] = {cx, cy + d};
      tri[1] = {cx - 2 * k, cy - d};
      tri[2] = {cx + 2 * k, cy - d};
    } else {
      const std::int32_t d = first ? -k : k;
      tri[0] = {cx + d, cy};
      tri[1] = {cx - d, cy - 2 * k};
      tri[2] = {cx - d, cy + 2 * k};
    }
    // The null pen leaves out the outline, so only the brush colours the triangle.
    HGDIOBJ oldPen = select_object(hdc, get_stock_object(NULL_PEN));
    HGDIOBJ oldBrush = select_object(hdc, get_sys_color_brush(COLOR_BTNTEXT));
    polygon(hdc, tri, 3);
    select_object(hdc, oldBrush);
    select_object(hdc, oldPen);
  }
  // The thumb, when the range is larger than the page.
  const std::int64_t range = static_cast<std::int64_t>(s.max) - s.min + 1;
  // What remains between the buttons. A bar 17 thick and 200 long has arrow = 17 and track = 166.
  const std::int32_t track = len - 2 * arrow;
  if (range > std::max<std::int64_t>(s.page, 1) && track > 8) {
    // The thumb takes the page's share of the track, but at least 8 pixels: a track of 166, page
    // 10 and range 100 give 16. With no page set it is as long as the bar is thick.
    const std::int32_t size = s.page > 0 ? std::max<std::int32_t>(8, static_cast<std::int32_t>(track * s.page / range)) : thick;
    const std::int64_t span = range - std::max<std::int32_t>(s.page, 1);
    // The highest position puts the thumb against the far button. With range 100 from 0, page 10
    // and pos 90, span is 90 and at = 150 * 90 / 90 = 150, so the thumb ends at 17 + 150 + 16 =
    // 183, where the button starts.
    const std::int32_t at = span > 0 ? static_cast<std::int32_t>((track - size) * (static_cast<std::int64_t>(s.pos) - s.min) / span) : 0;
    Rect t = vertical ? Rect{r.left, r.top + arrow + at, r.right, r.top + arrow + at + size}
                      : Rect{r.left + arrow + at, r.top, r.left + arrow + at + size, r.bottom};
    draw_edge(hdc, &t, EDGE_RAISED, BF_RECT | BF_MIDDLE);
  }
}

}  // namespace

// Draws from the outside in: r starts as the whole window and shrinks past the frame, caption and
// menu bar as each is drawn. The DC's origin must be the window's top left corner, not the
// client's.
void draw_non_client(HWND window, HDC hdc) {
  WindowHost* host = g_host.load();
  WindowGeometry g;
  if (!host || !hdc || !host->geometry(window, &g)) return;
  const Rect win{0, 0, g.window.right - g.window.left, g.window.bottom - g.window.top};
  const Rect cli{g.client.left - g.window.left, g.client.top - g.window.top, g.client.right - g.window.left,
                 g.client.bottom - g.window.top};
  // The matching restore at the end undoes the client exclusion, text colour and background mode,
  // so the caller's DC comes back as it was.
  const int save = save_dc(hdc);
  // Everything but the client area.
  exclude_clip_rect(hdc, cli.left, cli.top, cli.right, cli.bottom);
  Rect r = win;
  if (g.style & kThickFrame) {
    draw_edge(hdc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // The raised edge has already taken 2 pixels off each side. With a frame metric of 4, two more
    // rings follow in the border colour.
    const int extra = get_system_metrics(SM_CXFRAME) - 2;
    for (int i = 0; i < extra; ++i) {
      frame_rect(hdc, &r, get_sys_color_brush(g.active ? COLOR_ACTIVEBORDER : COLOR_INACTIVEBORDER));
      r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    }
  } else if ((g.style & kCaption) == kCaption || (g.style & kDlgFrame)) {
    draw_edge(hdc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    frame_rect(hdc, &r, get_sys_color_brush(COLOR_BTNFACE));
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  } else if (g.style & kBorder) {
    frame_rect(hdc, &r, get_sys_color_brush(COLOR_WINDOWFRAME));
    r = {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
  }
  if ((g.style & kCaption) == kCaption) {
    // The band is one pixel short of the caption metric; the face-coloured line below it makes up
    // the rest.
    const std::int32_t h = get_system_metrics(SM_CYCAPTION) - 1;
    Rect cap{r.left, r.top, r.right, r.top + h};
    fill(hdc, cap, g.active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    fill(hdc, Rect{r.left, cap.bottom, r.right, cap.bottom + 1}, COLOR_BTNFACE);
    const std::u16string title = host->text(window);
    if (!title.empty()) {
      HFONT font = create_font(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"MS Shell Dlg");
      HGDIOBJ old = select_object(hdc, font);
      set_bk_mode(hdc, TRANSPARENT);
      set_text_color(hdc, get_sys_color(g.active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      Rect tr{cap.left + 4, cap.top, cap.right - 2, cap.bottom};
      draw_text(hdc, title.c_str(), static_cast<int>(title.size()), &tr,
                DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
      select_object(hdc, old);
      delete_object(font);
    }
    // Moves on past the band and its line even when the title is empty, so the menu bar starts at
    // the right place.
    r.top = cap.bottom + 1;
  }
  if (g.menuHeight > 0) {
    host->draw_menu_bar(window, hdc, Rect{r.left, r.top, r.right, r.top + g.menuHeight});
    r.top += g.menuHeight;
  }
  if (g.exStyle & kExClientEdge) draw_edge(hdc, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  const std::int32_t vw = get_system_metrics(SM_CXVSCROLL), hh = get_system_metrics(SM_CYHSCROLL);
  const bool v = (g.style & kVScroll) != 0, hz = (g.style & kHScroll) != 0;
  // Both bars lie just outside the client rectangle, so the exclusion above does not clip them.
  // The host's index 1 means vertical and 0 horizontal.
  if (v) draw_scroll_bar(hdc, Rect{cli.right, cli.top, cli.right + vw, cli.bottom}, true, host->scroll_bar(window, 1));
  if (hz) draw_scroll_bar(hdc, Rect{cli.left, cli.bottom, cli.right, cli.bottom + hh}, false, host->scroll_bar(window, 0));
  // With both bars present, neither covers the square where they meet.
  if (v && hz) fill(hdc, Rect{cli.right, cli.bottom, cli.right + vw, cli.bottom + hh}, COLOR_BTNFACE);
  restore_dc(hdc, save);
}

void default_nc_paint(HWND window, HRGN region) {
  // A region value of 1 is the Windows convention for the entire window and not a handle, so it
  // must not be passed on as one.
  const bool whole = !region || reinterpret_cast<std::uintptr_t>(region) == 1;
  HDC hdc = get_dc_ex(window, whole ? nullptr : region, whole ? DCX_WINDOW : DCX_WINDOW | DCX_INTERSECTRGN);
  if (!hdc) return;
  draw_non_client(window, hdc);
  release_dc(window, hdc);
}

HBRUSH default_ctl_color(std::uint32_t message, HDC hdc) {
  // Scroll bars take only a brush; the DC's text and background colours stay as they were.
  if (message == kCtlColorScrollBar) return get_sys_color_brush(COLOR_SCROLLBAR);
  set_text_color(hdc, get_sys_color(COLOR_WINDOWTEXT));
  if (message == kCtlColorEdit || message == kCtlColorListBox || message == kCtlColorMsgBox) {
    set_bk_color(hdc, get_sys_color(COLOR_WINDOW));
    return get_sys_color_brush(COLOR_WINDOW);
  }
  set_bk_color(hdc, get_sys_color(COLOR_BTNFACE));
  return get_sys_color_brush(COLOR_BTNFACE);
}

// Prints a window into the caller's DC, with the window's corner at the DC's current origin:
// frame, then background, client and children. Returns 0 without drawing if the window is unknown,
// or if it is hidden and the caller asked for that check.
std::intptr_t default_print(HWND window, HDC hdc, std::uint32_t flags) {
  WindowHost* host = g_host.load();
  WindowGeometry g;
  if (!host || !hdc || !host->geometry(window, &g)) return 0;
  if ((flags & PRF_CHECKVISIBLE) && !g.visible) return 0;
  const int save = save_dc(hdc);
  intersect_clip_rect(hdc, 0, 0, g.window.right - g.window.left, g.window.bottom - g.window.top);
  if (flags & PRF_NONCLIENT) draw_non_client(window, hdc);
  const std::int32_t cx = g.client.left - g.window.left, cy = g.client.top - g.window.top;
  // From here on the origin is the client's corner. The frame had to be drawn before this, as it
  // needs the window's corner and lies outside the clip set next.
  offset_viewport_org_ex(hdc, cx, cy, nullptr);
  intersect_clip_rect(hdc, 0, 0, g.client.right - g.client.left, g.client.bottom - g.client.top);
  const auto wp = reinterpret_cast<std::uintptr_t>(hdc);
  if (flags & PRF_ERASEBKGND) host->send(window, kEraseBackground, wp, 0);
  if (flags & PRF_CLIENT) host->send(window, kPrintClient, wp, static_cast<std::intptr_t>(flags));
  if (flags & PRF_CHILDREN) {
    for (HWND child : host->children(window)) {
      WindowGeometry cg;
      if (!host->geometry(child, &cg) || !cg.visible) continue;
      const int s2 = save_dc(hdc);
      // Places the child's window corner relative to the client origin. The save and restore
      // around each child keep these offsets from adding up.
      offset_viewport_org_ex(hdc, cg.window.left - g.client.left, cg.window.top - g.client.top, nullptr);
      // Children get the visibility flag even if the caller did not set it.
      host->send(child, kPrint, wp, static_cast<std::intptr_t>(flags | PRF_CHECKVISIBLE));
      restore_dc(hdc, s2);
    }
  }
  restore_dc(hdc, save);
  return 1;
}

// Inverting the same rectangle a second time brings back the old pixels, so one call shows the
// caret and the next hides it.
bool invert_caret(HWND window, const Rect& rect) {
  HDC hdc = get_dc(window);
  if (!hdc) return false;
  const bool ok = invert_rect(hdc, &rect);
  release_dc(window, hdc);
  return ok;
}

int scroll_window_ex(HWND window, std::int32_t dx, std::int32_t dy, const Rect* scroll, const Rect* clip, HRGN update,
                     Rect* updateRect, std::uint32_t flags) {
  WindowHost* host = g_host.load();
  HDC hdc = get_dc_ex(window, nullptr, 0);
  if (!host || !hdc) return ERROR_REGION;
  // Needed even when the caller passes no update region, because the invalidation and the return
  // value both use the uncovered area.
  HRGN tmp = create_rect_rgn(0, 0, 0, 0);
  // The whole client area when no rectangle is given.
  WindowGeometry g;
  host->geometry(window, &g);
  const Rect whole{0, 0, g.client.right - g.client.left, g.client.bottom - g.client.top};
  // Moves the pixels and stores the area left uncovered in tmp, with its bounds in updateRect.
  scroll_dc(hdc, dx, dy, scroll ? scroll : &whole, clip, tmp, updateRect);
  RectSet area;
  region_set(tmp, &area);
  if (flags & SW_SCROLLCHILDREN) host->offset_children(window, dx, dy, scroll);
  if (flags & SW_INVALIDATE) host->invalidate(window, area, (flags & SW_ERASE) != 0);
  if (update) set_region_set(update, area);
  delete_object(tmp);
  release_dc(window, hdc);
  return area.complexity();
}

namespace {

// The colours of rectangle r of a bitmap; pixels outside the bitmap read 0.
void copy_pixels(const Bitmap& from, const Rect& r, Pixels* out) {
  // An inverted rectangle counts as empty, which also keeps a negative size out of the allocation.
  out->width = std::max(0, r.right - r.left);
  out->height = std::max(0, r.bottom - r.top);
  out->px.assign(static_cast<std::size_t>(out->width) * out->height, 0);
  for (std::int32_t y = 0; y < out->height; ++y) {
    for (std::int32_t x = 0; x < out->width; ++x) {
      const std::int32_t sx = r.left + x, sy = r.top + y;
      if (sx < 0 || sy < 0 || sx >= from.width || sy >= from.height) continue;
      out->px[static_cast<std::size_t>(y) * out->width + x] = from.px[static_cast<std::ptrdiff_t>(sy) * from.stride + sx] & 0xFFFFFF;
    }
  }
}

}  // namespace

// Reads back a window's pixels, frame included, in its own size. Ordinary windows come straight
// from the surface, even when others cover them on screen.
bool window_pixels(HWND window, Pixels* out) {
  WindowHost* host = g_host.load();
  WindowGeometry g;
  if (!host || !out || !host->geometry(window, &g)) return false;
  WindowGeometry top;
  if (g.toplevel && host->geometry(g.toplevel, &top) && top.layeredFlags && top.visible) {
    // A layered window shows only as the screen composes it over what lies below.
    auto screen = make_bitmap(get_system_metrics(SM_CXSCREEN), get_system_metrics(SM_CYSCREEN), false);
    compose_screen(*screen);
    // The window's rectangle is relative to its top-level's surface, so the top-level's screen
    // position is added: left 10 in a top-level at x = 300 is read from column 310.
    const Rect r{g.window.left + top.screen.x, g.window.top + top.screen.y, g.window.right + top.screen.x,
                 g.window.bottom + top.screen.y};
    copy_pixels(*screen, r, out);
    return true;
  }
  auto surface = surface_for(*host, g.toplevel ? g.toplevel : window);
  if (!surface) return false;
  copy_pixels(*surface, g.window, out);
  return true;
}

}  // namespace kvp::gdi
