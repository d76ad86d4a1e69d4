// Positions, the non-client frame, showing and hiding, and hit testing.
#include <algorithm>

#include "platform/gdi/syscolor.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

// Keeps a window's outer and client rectangles in step and tells what lies under a point. Style
// bits and system metrics give the frame sizes that layout and hit testing share. Moving, sizing
// and showing go through set_window_pos, which sends WM_WINDOWPOSCHANGING, stores the new
// rectangle, has recalc_client ask for the client area, marks what must be redrawn and sends
// WM_WINDOWPOSCHANGED. Lock guards the window data and is released before a message is sent;
// afterwards the handle is looked up again, because the window procedure may have destroyed the
// window.
bool contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }
bool empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }
Rect offset(Rect r, std::int32_t dx, std::int32_t dy) { return Rect{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
// A rectangle smaller than twice the inset comes out inverted, so callers that need a size clamp
// it afterwards.
Rect inset(Rect r, std::int32_t dx, std::int32_t dy) { return Rect{r.left + dx, r.top + dy, r.right - dx, r.bottom - dy}; }

// The thickness of one side: x for left and right, y for top and bottom.
struct Frame {
  std::int32_t x = 0, y = 0;
};

// The frame width by style.
Frame frame_of(std::uint32_t style, std::uint32_t exStyle) {
  // The first three styles exclude one another, the thickest kind first, while the two edge styles
  // below add to whichever was chosen.
  Frame f;
  if (style & WS_THICKFRAME) {
    f = {metric(SM_CXFRAME), metric(SM_CYFRAME)};
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    // WS_CAPTION contains the WS_DLGFRAME bit, so a captioned window without WS_THICKFRAME gets
    // this frame and not the thin border.
    f = {metric(SM_CXDLGFRAME), metric(SM_CYDLGFRAME)};
  } else if (style & WS_BORDER) {
    f = {metric(SM_CXBORDER), metric(SM_CYBORDER)};
  }
  if (exStyle & WS_EX_CLIENTEDGE) {
    f.x += metric(SM_CXEDGE);
    f.y += metric(SM_CYEDGE);
  }
  if (exStyle & WS_EX_STATICEDGE) {
    f.x += metric(SM_CXBORDER);
    f.y += metric(SM_CYBORDER);
  }
  return f;
}

std::int32_t caption_of(std::uint32_t style, std::uint32_t exStyle) {
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Both must be set, so a window with just a
  // border has no caption.
  if ((style & WS_CAPTION) != WS_CAPTION) return 0;
  return (exStyle & WS_EX_TOOLWINDOW) ? metric(SM_CYSMCAPTION) : metric(SM_CYCAPTION);
}

// The id field holds the menu of a window that is not a child. For a child it is the control's id,
// so a nonzero value there means no menu.
bool has_menu(std::uint32_t style, std::intptr_t id) { return !(style & WS_CHILD) && id != 0; }

// The window's frame and caption, less the client's frame parts, from the window
// rectangle (all in the same coordinates).
Rect inner_rect(const Window& w, const Rect& wr) {
  // Takes off the frame on all sides, then caption and menu bar from the top. Scroll bars are left
  // to default_client.
  const Frame f = frame_of(w.style, w.exStyle);
  Rect r = inset(wr, f.x, f.y);
  r.top += caption_of(w.style, w.exStyle);
  if (has_menu(w.style, w.id)) r.top += metric(SM_CYMENU);
  return r;
}

// WS_MINIMIZE is tested first, so it wins should both bits be set.
WPARAM size_kind(const Window& w) {
  if (w.style & WS_MINIMIZE) return SIZE_MINIMIZED;
  if (w.style & WS_MAXIMIZE) return SIZE_MAXIMIZED;
  return SIZE_RESTORED;
}

}  // namespace

namespace detail {

std::int32_t metric(int index) { return gdi::get_system_metrics(index); }

Rect menu_bar_rect(HWND window) {
  Lock lock;
  Window* w = win(window);
  if (!w || !has_menu(w->style, w->id)) return Rect{};
  const Rect wr = window_rect_screen(*w);
  // The result is relative to the window's own top left corner. The client edge is masked out, so
  // the bar is placed by the outer frame alone.
  const Frame f = frame_of(w->style, w->exStyle & ~WS_EX_CLIENTEDGE);
  const std::int32_t top = f.y + caption_of(w->style, w->exStyle);
  return Rect{f.x, top, (wr.right - wr.left) - f.x, top + metric(SM_CYMENU)};
}

bool bar_shown(const Window& w, std::int32_t bar) {
  if (bar == SB_VERT) return (w.style & WS_VSCROLL) != 0;
  if (bar == SB_HORZ) return (w.style & WS_HSCROLL) != 0;
  return false;
}

Rect default_client(const Window& w, const Rect& wr) {
  // A minimised window has an empty client area at its top left corner.
  if (w.style & WS_MINIMIZE) return Rect{wr.left, wr.top, wr.left, wr.top};
  Rect r = inner_rect(w, wr);
  if (bar_shown(w, SB_VERT)) {
    if (w.exStyle & WS_EX_LEFTSCROLLBAR) {
      r.left += metric(SM_CXVSCROLL);
    } else {
      r.right -= metric(SM_CXVSCROLL);
    }
  }
  if (bar_shown(w, SB_HORZ)) r.bottom -= metric(SM_CYHSCROLL);
  // Keeps the size from going negative in a tiny window. With a frame of 4 and a bar of 17, a
  // window from 0 to 20 gives left 4 and right -1, which is raised to 4.
  r.right = std::max(r.right, r.left);
  r.bottom = std::max(r.bottom, r.top);
  return r;
}

Rect bar_rect_screen(const Window& w, std::int32_t bar) {
  if (!bar_shown(w, bar)) return Rect{0, 0, 0, 0};
  // Works outwards from the actual client area, since a window procedure may have chosen another
  // one than default_client. The two bars span just the client's height and width, which leaves a
  // free square where they would meet.
  const Rect c = client_rect_screen(w);
  if (bar == SB_VERT) {
    const std::int32_t cx = metric(SM_CXVSCROLL);
    if (w.exStyle & WS_EX_LEFTSCROLLBAR) return Rect{c.left - cx, c.top, c.left, c.bottom};
    return Rect{c.right, c.top, c.right + cx, c.bottom};
  }
  return Rect{c.left, c.bottom, c.right, c.bottom + metric(SM_CYHSCROLL)};
}

void recalc_client(HWND window, const Rect& oldWindow, const Rect& oldClient, WindowPos* pos) {
  Rect wr;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return;
    wr = w->rect;
  }
  Rect result;
  if (pos) {
    // The first rectangle goes in as the new window rectangle and comes back as the client area;
    // the other two tell the procedure the old window and client rectangles.
    NcCalcSizeParams p{{wr, oldWindow, oldClient}, pos};
    send_message(window, WM_NCCALCSIZE, 1, reinterpret_cast<LPARAM>(&p));
    result = p.rgrc[0];
  } else {
    // Without a WindowPos the short form is used: wParam is 0 and a single rectangle serves as
    // both input and output.
    result = wr;
    send_message(window, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&result));
  }
  Lock lock;
  Window* w = win(window);
  if (!w) return;
  // The procedure can return any rectangle, so an inverted one is reduced to empty before it is
  // stored.
  result.right = std::max(result.right, result.left);
  result.bottom = std::max(result.bottom, result.top);
  w->client = result;
}

MinMaxInfo min_max_info(HWND window);

}  // namespace detail

// ---- Rectangles and points --------------------------------------------------------

bool get_window_rect(HWND window, Rect* out) {
  Lock lock;
  Window* w = win(window);
  // A null out pointer is reported with the same error as a bad handle.
  if (!w || !out) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *out = window_rect_screen(*w);
  return true;
}

bool get_client_rect(HWND window, Rect* out) {
  Lock lock;
  Window* w = win(window);
  if (!w || !out) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  *out = Rect{0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top};
  return true;
}

bool client_to_screen(HWND window, Point* pt) {
  Lock lock;
  Window* w = win(window);
  if (!w || !pt) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const Rect c = client_rect_screen(*w);
  pt->x += c.left;
  pt->y += c.top;
  return true;
}

bool screen_to_client(HWND window, Point* pt) {
  Lock lock;
  Window* w = win(window);
  if (!w || !pt) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const Rect c = client_rect_screen(*w);
  pt->x -= c.left;
  pt->y -= c.top;
  return true;
}

// A null window stands for the screen, whose offset is zero. The return value 0 is ambiguous: it
// means either failure or that both origins coincide.
std::int32_t map_window_points(HWND from, HWND to, Point* points, std::uint32_t count) {
  Lock lock;
  Point a{0, 0}, b{0, 0};
  if (from) {
    Window* w = win(from);
    if (!w) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    const Rect c = client_rect_screen(*w);
    a = {c.left, c.top};
  }
  if (to) {
    Window* w = win(to);
    if (!w) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    const Rect c = client_rect_screen(*w);
    b = {c.left, c.top};
  }
  // From an origin at (100, 50) to one at (30, 20) the shift is (70, 30), so the point (5, 5)
  // becomes (75, 35).
  const std::int32_t dx = a.x - b.x, dy = a.y - b.y;
  for (std::uint32_t i = 0; points && i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // dx goes into the low word and dy into the high word. The mask keeps a negative dx from
  // spilling over: dx = -1, dy = 2 gives 0x0002FFFF.
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(dx) & 0xFFFF) | (static_cast<std::uint32_t>(dy) << 16));
}

bool adjust_window_rect_ex(Rect* rect, std::uint32_t style, bool menu, std::uint32_t exStyle) {
  if (!rect) return false;
  // The reverse of inner_rect: grows a client rectangle to its window rectangle. Scroll bars are
  // not counted, and the caller says whether there is a menu.
  const Frame f = frame_of(style, exStyle);
  rect->left -= f.x;
  rect->right += f.x;
  rect->top -= f.y + caption_of(style, exStyle) + (menu ? metric(SM_CYMENU) : 0);
  rect->bottom += f.y;
  return true;
}

// ---- Moving, sizing, showing -------------------------------------------------------

bool set_window_pos(HWND window, HWND insertAfter, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                    std::uint32_t flags) {
  // Handlers of WM_WINDOWPOSCHANGING can edit this copy, so after that message the code goes by wp
  // and not by the parameters.
  WindowPos wp{window, insertAfter, x, y, cx, cy, flags};
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    const Rect& r = w->rect;
    // Requests that change nothing are turned into their SWP_NO flags here, so that the test
    // further down can recognise a call with no effect.
    if (!(wp.flags & SWP_NOSIZE) && cx == r.right - r.left && cy == r.bottom - r.top) wp.flags |= SWP_NOSIZE;
    if (!(wp.flags & SWP_NOMOVE) && x == r.left && y == r.top) wp.flags |= SWP_NOMOVE;
    if ((wp.flags & SWP_SHOWWINDOW) && (w->style & WS_VISIBLE)) wp.flags &= ~SWP_SHOWWINDOW;
    if ((wp.flags & SWP_HIDEWINDOW) && !(w->style & WS_VISIBLE)) wp.flags &= ~SWP_HIDEWINDOW;
    if (!is_top(*w)) wp.flags |= SWP_NOACTIVATE;
    if (!(wp.flags & SWP_NOZORDER)) {
      Window* p = win(w->parent);
      const auto& sib = p ? p->children : std::vector<std::uint32_t>{};
      // Children are kept from top to bottom, front() being the topmost.
      const bool atTop = !sib.empty() && sib.front() == w->self;
      const bool atBottom = !sib.empty() && sib.back() == w->self;
      if ((insertAfter == HWND_TOP && atTop) || (insertAfter == HWND_BOTTOM && atBottom) ||
          hv(insertAfter) == w->self) {
        wp.flags |= SWP_NOZORDER;
      }
    }
    // Unused fields get the current values, so handlers do not see the meaningless numbers passed
    // beside SWP_NOSIZE or SWP_NOMOVE.
    if (wp.flags & SWP_NOSIZE) {
      wp.cx = r.right - r.left;
      wp.cy = r.bottom - r.top;
    }
    if (wp.flags & SWP_NOMOVE) {
      wp.x = r.left;
      wp.y = r.top;
    }
    const std::uint32_t any = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER;
    // With nothing left to do, no position message is sent, but a shown window is still activated
    // unless SWP_NOACTIVATE is set.
    if ((wp.flags & any) == any && !(wp.flags & (SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW))) {
      if (!(wp.flags & SWP_NOACTIVATE) && shown(*w)) {
        // Activation runs without the lock, here and at the end of the function.
        lock.unlock();
        set_active_window(window);
      }
      return true;
    }
  }
  if (!(wp.flags & SWP_NOSENDCHANGING)) send_message(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  Rect oldWindow, oldClient, oldScreen;
  bool wasShown;
  bool sizeChanged = false;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return false;
    // Read after the message, because its handler may itself have moved the window.
    oldWindow = w->rect;
    oldClient = w->client;
    oldScreen = window_rect_screen(*w);
    wasShown = shown(*w);
    Rect nr = oldWindow;
    // The move comes first and keeps the size; the new size is then measured from the moved
    // corner, with negative sizes taken as 0.
    if (!(wp.flags & SWP_NOMOVE)) nr = offset(nr, wp.x - nr.left, wp.y - nr.top);
    if (!(wp.flags & SWP_NOSIZE)) {
      nr.right = nr.left + std::max(wp.cx, 0);
      nr.bottom = nr.top + std::max(wp.cy, 0);
    }
    sizeChanged = (nr.right - nr.left) != (oldWindow.right - oldWindow.left) ||
                  (nr.bottom - nr.top) != (oldWindow.bottom - oldWindow.top);
    if (!(wp.flags & SWP_NOZORDER)) {
      if (wp.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (wp.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
      if (Window* p = win(w->parent)) {
        auto& c = p->children;
        // The window leaves the list before its new index is computed, so the index need not allow
        // for its old place.
        c.erase(std::remove(c.begin(), c.end(), w->self), c.end());
        HWND after = wp.hwndInsertAfter;
        // Index 0 is the top. It also serves HWND_TOPMOST and an insertAfter that is not among the
        // siblings.
        std::size_t at = 0;
        if (after == HWND_BOTTOM) {
          at = c.size();
        } else if (after != HWND_TOP && after != HWND_TOPMOST && after != HWND_NOTOPMOST) {
          auto it = std::find(c.begin(), c.end(), hv(after));
          at = it == c.end() ? 0 : static_cast<std::size_t>(it - c.begin()) + 1;
        } else if (p->desktop && !(w->exStyle & WS_EX_TOPMOST)) {
          while (at < c.size() && win(c[at]) && (win(c[at])->exStyle & WS_EX_TOPMOST)) ++at;
        }
        c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), w->self);
      }
    }
    w->rect = nr;
    if (!sizeChanged && !(wp.flags & SWP_FRAMECHANGED)) {
      // A pure move shifts the client area by the same distance, with no WM_NCCALCSIZE.
      w->client = offset(oldClient, nr.left - oldWindow.left, nr.top - oldWindow.top);
    }
  }
  // Must follow the store to w->rect, which recalc_client reads as the new window rectangle.
  if (sizeChanged || (wp.flags & SWP_FRAMECHANGED)) recalc_client(window, oldWindow, oldClient, &wp);
  // What WM_WINDOWPOSCHANGED reports: the final rectangle, with flags added that let
  // default_pos_changed leave out WM_MOVE or WM_SIZE.
  WindowPos done = wp;
  bool nowShown = false;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return false;
    // Visibility changes only now, when both rectangles are final.
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    nowShown = shown(*w);
    const Rect nc = w->client;
    const bool clientSized =
        (nc.right - nc.left) != (oldClient.right - oldClient.left) || (nc.bottom - nc.top) != (oldClient.bottom - oldClient.top);
    const bool clientMoved = nc.left != oldClient.left || nc.top != oldClient.top;
    done.x = w->rect.left;
    done.y = w->rect.top;
    done.cx = w->rect.right - w->rect.left;
    done.cy = w->rect.bottom - w->rect.top;
    if (!clientSized) done.flags |= SWP_NOCLIENTSIZE;
    if (!clientMoved) done.flags |= SWP_NOCLIENTMOVE;
    // Compares shown(), not the style bit, so a child made visible inside a hidden parent does not
    // count as a change.
    if (wasShown != nowShown) on_shown_changed(*w);
    if (!(wp.flags & SWP_NOREDRAW)) {
      const Rect whole{0, 0, nc.right - nc.left, nc.bottom - nc.top};
      const std::uint32_t cs = w->cls ? w->cls->wc.style : 0;
      // Everything is redrawn when the window appears, when its frame changed, or when the client
      // size changed in a direction its class asked for through CS_HREDRAW or CS_VREDRAW.
      const bool redrawAll = (!wasShown && nowShown) || (wp.flags & SWP_FRAMECHANGED) ||
                             (clientSized && (((cs & CS_HREDRAW) && (nc.right - nc.left) != (oldClient.right - oldClient.left)) ||
                                              ((cs & CS_VREDRAW) && (nc.bottom - nc.top) != (oldClient.bottom - oldClient.top))));
      // A moved child is drawn again where it went: its old pixels stay on
      // the top-level's surface where it was.
      const bool childMoved = !is_top(*w) && !(wp.flags & SWP_NOMOVE);
      if (nowShown && (redrawAll || childMoved)) {
        invalidate_locked(*w, RectSet(whole), RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
      } else if (nowShown && (sizeChanged || clientSized)) {
        const Rect old{0, 0, oldClient.right - oldClient.left, oldClient.bottom - oldClient.top};
        // Just the newly gained area is marked: growing from 100x50 to 120x50 invalidates the
        // strip from x = 100 to 120. Shrinking marks nothing in the client area, but the frame is
        // still repainted.
        invalidate_locked(*w, RectSet(whole).subtract(RectSet(old)), RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        w->ncpaint = true;
      }
      // What the window uncovered in its parent.
      if (wasShown && (!nowShown || sizeChanged || !(wp.flags & SWP_NOMOVE))) {
        if (Window* p = win(w->parent); p && !p->desktop && shown(*p)) {
          // The old place less the new one, in screen coordinates, then shifted into the parent's
          // client coordinates. A hidden window uncovers all of its old place.
          RectSet area(oldScreen);
          if (nowShown) area = area.subtract(RectSet(window_rect_screen(*w)));
          const Rect pc = client_rect_screen(*p);
          area.offset(-pc.left, -pc.top);
          invalidate_locked(*p, area, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        } else if (p && p->desktop) {
          // Top-level windows beneath show again.
          RectSet area(oldScreen);
          if (nowShown) area = area.subtract(RectSet(window_rect_screen(*w)));
          // Goes through all shown siblings without regard to z-order, and marks the part of the
          // uncovered area that falls in their client areas.
          for (std::uint32_t h : p->children) {
            Window* o = win(h);
            if (!o || o == w || !shown(*o)) continue;
            const Rect oc = client_rect_screen(*o);
            RectSet mine = area.intersect(oc);
            if (mine.empty()) continue;
            mine.offset(-oc.left, -oc.top);
            invalidate_locked(*o, mine, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            o->ncpaint = true;
          }
        }
      }
    }
  }
  // Sent without the lock, as its default handling sends WM_MOVE and WM_SIZE in turn.
  send_message(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
  if (!(wp.flags & SWP_NOACTIVATE) && nowShown) set_active_window(window);
  return true;
}

bool move_window(HWND window, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, bool repaint) {
  // Leaves z-order and activation alone, so insertAfter is ignored.
  return set_window_pos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0u : SWP_NOREDRAW));
}

// The zeros are ignored because of the flags. SWP_NOACTIVATE is absent, so a shown top-level
// window also becomes active.
bool bring_window_to_top(HWND window) { return set_window_pos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {

// Hands activation and focus on when a window goes out of sight.
void after_hide(HWND window) {
  // Targets are chosen under the lock and applied after it is released. Callers have already
  // hidden or minimised the window.
  HWND focusTo = nullptr;
  bool moveFocus = false;
  HWND activateTo = nullptr;
  bool wasActive = false;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return;
    ThreadQueue& q = current_queue();
    if (q.focus && (q.focus == w->self || is_descendant(w->self, q.focus))) {
      moveFocus = true;
      Window* p = win(w->parent);
      // A child passes the focus to its parent if that is shown; otherwise the focus goes to
      // nobody.
      focusTo = (p && !p->desktop && (w->style & WS_CHILD) && shown(*p)) ? hp(p->self) : nullptr;
    }
    if (q.active == w->self) {
      wasActive = true;
      // A shown owner comes first, then the topmost shown window of the same thread. If there is
      // none, activateTo stays null.
      if (w->owner && win(w->owner) && shown(*win(w->owner))) {
        activateTo = hp(w->owner);
      } else {
        for (std::uint32_t h : desktop().children) {
          Window* o = win(h);
          if (o && o != w && o->thread == q.thread && shown(*o) && !o->destroying) {
            activateTo = hp(h);
            break;
          }
        }
      }
    }
  }
  if (wasActive) set_active_window(activateTo);
  // Changing the activation may already have moved the focus, so it is moved here only if it is
  // still inside the window.
  if (moveFocus && get_focus() && (get_focus() == window || is_child(window, get_focus()))) set_focus(focusTo);
}

}  // namespace

bool show_window(HWND window, std::int32_t command) {
  // The result tells whether the window was visible before the call, not whether the call
  // succeeded.
  bool wasVisible;
  bool child;
  std::uint32_t style;
  Rect restore, current;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    wasVisible = (w->style & WS_VISIBLE) != 0;
    child = (w->style & WS_CHILD) != 0;
    style = w->style;
    restore = w->restore;
    current = w->rect;
  }
  // Children are shown without activation.
  const std::uint32_t noActivate = child ? SWP_NOACTIVATE : 0u;
  switch (command) {
    case SW_HIDE:
      if (!wasVisible) return false;
      // Sent while the window is still visible; the style bit goes in set_window_pos.
      send_message(window, WM_SHOWWINDOW, 0, 0);
      set_window_pos(window, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      after_hide(window);
      return true;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE: {
      // SW_MINIMIZE and SW_FORCEMINIMIZE leave a hidden window hidden, so it gets no notice of
      // being shown.
      if (!wasVisible && command != SW_MINIMIZE && command != SW_FORCEMINIMIZE) {
        send_message(window, WM_SHOWWINDOW, 1, 0);
      }
      Rect r;
      {
        Lock lock;
        Window* w = win(window);
        if (!w) return wasVisible;
        // The restore rectangle is saved only from the normal state. A window that is maximised
        // and then minimised thus keeps its normal place and not the maximised one.
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restore = w->rect;
        w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        r = Rect{w->rect.left, w->rect.top, w->rect.left + metric(SM_CXMIN), w->rect.top + metric(SM_CYMIN)};
      }
      const bool show = command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE || wasVisible;
      // SWP_FRAMECHANGED forces a new client area, since the style changed even where the size did
      // not.
      set_window_pos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_FRAMECHANGED | (show ? SWP_SHOWWINDOW : 0u) |
                         (command == SW_SHOWMINIMIZED ? noActivate : SWP_NOACTIVATE));
      after_hide(window);  // a minimised window gives up the focus
      return wasVisible;
    }
    case SW_SHOWMAXIMIZED: {
      if (!wasVisible) send_message(window, WM_SHOWWINDOW, 1, 0);
      // Asked for without the lock and before the style changes.
      const MinMaxInfo mm = min_max_info(window);
      {
        Lock lock;
        Window* w = win(window);
        if (!w) return wasVisible;
        if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->restore = w->rect;
        w->style = (w->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
      }
      Rect r{mm.ptMaxPosition.x, mm.ptMaxPosition.y, mm.ptMaxPosition.x + mm.ptMaxSize.x,
             mm.ptMaxPosition.y + mm.ptMaxSize.y};
      if (child) {
        std::uint32_t st = 0, ex = 0;
        {
          Lock lock;
          Window* w = win(window);
          Window* p = w ? win(w->parent) : nullptr;
          // A child fills its parent's client area, so the values from min_max_info are replaced.
          if (p) r = Rect{0, 0, p->client.right - p->client.left, p->client.bottom - p->client.top};
          if (w) st = w->style, ex = w->exStyle;
        }
        // A maximised MDI child's client area fills its parent; its frame lies outside.
        if (ex & WS_EX_MDICHILD) adjust_window_rect_ex(&r, st, false, ex);
      }
      // Without SWP_NOZORDER the null insertAfter means HWND_TOP, so maximising also raises the
      // window.
      set_window_pos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_SHOWWINDOW | SWP_FRAMECHANGED | noActivate);
      return wasVisible;
    }
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      if (style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        if (!wasVisible) send_message(window, WM_SHOWWINDOW, 1, 0);
        {
          Lock lock;
          Window* w = win(window);
          if (!w) return wasVisible;
          // Cleared before set_window_pos, so that the client area and the kind in WM_SIZE are
          // worked out for a normal window. Minimising had already dropped WS_MAXIMIZE, so
          // restoring goes straight to the normal rectangle.
          w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        }
        const Rect r = restore;
        set_window_pos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                       SWP_SHOWWINDOW | SWP_FRAMECHANGED | SWP_NOZORDER | noActivate);
        return wasVisible;
      }
      // A window neither minimised nor maximised has nothing to restore and is simply shown.
      [[fallthrough]];
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_SHOWNOACTIVATE:
    default: {
      if (wasVisible) {
        // For a window already visible the other commands that get here do nothing, so SW_SHOWNA
        // leaves the activation alone.
        if (command == SW_SHOW || command == SW_SHOWNORMAL || command == SW_RESTORE || command == SW_SHOWDEFAULT) {
          if (!child) set_active_window(window);
        }
        return true;
      }
      send_message(window, WM_SHOWWINDOW, 1, 0);
      const bool na = command == SW_SHOWNA || command == SW_SHOWNOACTIVATE;
      set_window_pos(window, nullptr, 0, 0, 0, 0,
                     SWP_SHOWWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | (na ? SWP_NOACTIVATE : noActivate));
      (void)current;
      return false;
    }
  }
}

bool is_iconic(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w && (w->style & WS_MINIMIZE);
}

bool is_zoomed(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w && (w->style & WS_MAXIMIZE);
}

// ---- Hit testing --------------------------------------------------------------------

namespace detail {

namespace {

// The deepest window under pt among the children of parent (top first).
bool find_hit(std::uint32_t parent, Point pt, std::uint32_t* out, std::int32_t* hit) {
  // Works on a copy, because the WM_NCHITTEST handlers called below run without the lock and may
  // change the list of children.
  std::vector<std::uint32_t> list;
  {
    Lock lock;
    Window* p = win(parent);
    if (!p) return false;
    list = p->children;
  }
  for (std::uint32_t c : list) {
    bool inClient = false;
    bool disabled = false;
    bool top = false;
    {
      Lock lock;
      Window* w = win(c);
      if (!w || !(w->style & WS_VISIBLE) || w->messageOnly || !contains(window_rect_screen(*w), pt)) continue;
      disabled = (w->style & WS_DISABLED) != 0;
      top = is_top(*w);
      inClient = contains(client_rect_screen(*w), pt);
    }
    if (disabled) {
      // A disabled child is passed over, so the point falls to what lies behind it or to the
      // parent. A disabled top-level window ends the search.
      if (!top) continue;
      *out = c;
      *hit = HTERROR;
      return true;
    }
    // Children are asked before the window itself, but only for points in its client area, so a
    // part of a child that sticks out cannot be hit.
    if (inClient && find_hit(c, pt, out, hit)) return true;
    const LRESULT h = send_message(hp(c), WM_NCHITTEST, 0, make_lparam(pt.x, pt.y));
    // The window lets the point through, and the search goes on with the next sibling below.
    if (h == HTTRANSPARENT) continue;
    // The handler may have destroyed the window it was asked about.
    if (!is_window(hp(c))) continue;
    *out = c;
    *hit = static_cast<std::int32_t>(h);
    return true;
  }
  return false;
}

}  // namespace

// The window under a screen point and its hit code (HTERROR for a disabled
// top-level window); null over the bare desktop.
HWND hit_window(Point pt, std::int32_t* hit) {
  std::uint32_t root;
  {
    Lock lock;
    root = desktop().self;
  }
  std::uint32_t found = 0;
  std::int32_t code = HTNOWHERE;
  if (!find_hit(root, pt, &found, &code)) return nullptr;
  // The code is stored only on a hit; otherwise the caller's variable keeps its value.
  if (hit) *hit = code;
  return hp(found);
}

// The default WM_NCHITTEST (lock not held).
std::int32_t default_hit_test(HWND window, Point pt) {
  Lock lock;
  Window* w = win(window);
  if (!w) return HTNOWHERE;
  const Rect wr = window_rect_screen(*w);
  if (!contains(wr, pt)) return HTNOWHERE;
  // The whole of a minimised window acts as caption.
  if (w->style & WS_MINIMIZE) return HTCAPTION;
  const Rect cr = client_rect_screen(*w);
  if (contains(cr, pt)) return HTCLIENT;
  const Rect vb = bar_rect_screen(*w, SB_VERT);
  const Rect hb = bar_rect_screen(*w, SB_HORZ);
  if (!empty(vb) && contains(vb, pt)) return HTVSCROLL;
  if (!empty(hb) && contains(hb, pt)) return HTHSCROLL;
  // The square between the bars. With a client area of 100x80 at the origin and bars 17 thick, it
  // runs from (100, 80) to (117, 97).
  if (!empty(vb) && !empty(hb) && contains(Rect{vb.left, hb.top, vb.right, hb.bottom}, pt)) return HTSIZE;
  const Frame f = frame_of(w->style, w->exStyle);
  const Rect inner = inset(wr, f.x, f.y);
  if (!contains(inner, pt)) {
    if (!(w->style & WS_THICKFRAME)) return HTBORDER;
    // A corner reaches this far along both edges, beyond the frame's thickness. With a frame of 4
    // and a reach of 18 in a large window at the origin, (10, 2) is HTTOPLEFT and (60, 2) is
    // HTTOP.
    const std::int32_t corner = metric(SM_CXSIZE);
    const bool left = pt.x < wr.left + corner, right = pt.x >= wr.right - corner;
    const bool top = pt.y < wr.top + corner, bottom = pt.y >= wr.bottom - corner;
    const bool onLeft = pt.x < inner.left, onRight = pt.x >= inner.right;
    const bool onTop = pt.y < inner.top, onBottom = pt.y >= inner.bottom;
    if ((onTop && left) || (onLeft && top)) return HTTOPLEFT;
    if ((onTop && right) || (onRight && top)) return HTTOPRIGHT;
    if ((onBottom && left) || (onLeft && bottom)) return HTBOTTOMLEFT;
    if ((onBottom && right) || (onRight && bottom)) return HTBOTTOMRIGHT;
    if (onLeft) return HTLEFT;
    if (onRight) return HTRIGHT;
    if (onTop) return HTTOP;
    return HTBOTTOM;
  }
  const std::int32_t cap = caption_of(w->style, w->exStyle);
  if (cap && pt.y < inner.top + cap) {
    const std::int32_t button = metric(SM_CXSIZE);
    // Buttons are taken from right to left, x being the right end of what remains. With buttons 18
    // wide and an inner right edge of 200, close starts at 182, maximise at 164 and minimise at
    // 146; without a maximise box, minimise starts at 164.
    std::int32_t x = inner.right;
    if (w->style & WS_SYSMENU) {
      if (pt.x >= x - button) return HTCLOSE;
      x -= button;
      if (w->style & WS_MAXIMIZEBOX) {
        if (pt.x >= x - button) return HTMAXBUTTON;
        x -= button;
      }
      if (w->style & WS_MINIMIZEBOX) {
        if (pt.x >= x - button) return HTMINBUTTON;
      }
      if (pt.x < inner.left + button) return HTSYSMENU;
    }
    // Without WS_SYSMENU no buttons are tested, and the whole caption gives this.
    return HTCAPTION;
  }
  if (has_menu(w->style, w->id)) {
    const std::int32_t top = inner.top + cap;
    if (pt.y >= top && pt.y < top + metric(SM_CYMENU)) return HTMENU;
  }
  // What remains belongs to no named part, such as a gap left when the window procedure chose a
  // smaller client area.
  return HTBORDER;
}

// WM_WINDOWPOSCHANGED's default: WM_MOVE and WM_SIZE.
void default_pos_changed(HWND window, const WindowPos* wp) {
  if (!wp) return;
  Rect c;
  WPARAM kind;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return;
    // Copied before sending, so both messages describe the same state even if the WM_MOVE handler
    // moves the window again.
    c = w->client;
    kind = size_kind(*w);
  }
  if (!(wp->flags & SWP_NOCLIENTMOVE)) send_message(window, WM_MOVE, 0, make_lparam(c.left, c.top));
  if (!(wp->flags & SWP_NOCLIENTSIZE)) {
    send_message(window, WM_SIZE, kind, make_lparam(c.right - c.left, c.bottom - c.top));
  }
}

}  // namespace detail

HWND window_from_point(Point screen) {
  std::int32_t hit = HTNOWHERE;
  HWND w = hit_window(screen, &hit);
  // A disabled top-level window counts as no window here, while hit_window still returns it with
  // its code.
  return hit == HTERROR ? nullptr : w;
}

HWND child_window_from_point(HWND parent, Point client) {
  Lock lock;
  Window* p = win(parent);
  if (!p) return nullptr;
  const Rect pc = client_rect_screen(*p);
  const Point s{client.x + pc.left, client.y + pc.top};
  // A point outside the parent gives null, while a point inside it but on no child gives the
  // parent.
  if (!contains(p->desktop ? p->rect : window_rect_screen(*p), s)) return nullptr;
  for (std::uint32_t c : p->children) {
    Window* w = win(c);
    // Looks at direct children only and sends no message, so hidden, disabled and transparent ones
    // are found too. The first match is the topmost.
    if (w && !w->messageOnly && contains(window_rect_screen(*w), s)) return hp(c);
  }
  return parent;
}

}  // namespace kvp::usr
