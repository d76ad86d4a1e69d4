// Update regions, invalidation, painting, visible regions, and the window
// host through which the drawing layer sees the windows.
#include <algorithm>

#include "platform/gdi/windowdc.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

// The client area in the window's own coordinates. w.client is placed in the parent's: {20, 30,
// 120, 90} there gives {0, 0, 100, 60} here.
Rect client_box(const Window& w) { return Rect{0, 0, w.client.right - w.client.left, w.client.bottom - w.client.top}; }

int complexity_of(const RectSet& s) { return s.complexity(); }

// Shared edges count as inside, so a rectangle is inside itself.
bool inside(const Rect& in, const Rect& out) {
  return in.left >= out.left && in.top >= out.top && in.right <= out.right && in.bottom <= out.bottom;
}

// area ∩ box; a one-rectangle area (the usual invalidation) without the
// general combine. Sets are kept canonical, so both give the same set.
RectSet meet(const RectSet& area, const Rect& box) {
  // {10, 10, 50, 50} with the box {0, 0, 30, 100} gives {10, 10, 30, 50}. Rectangles that do not
  // meet give crossed edges, which callers count on the set to report as empty.
  if (area.rects().size() != 1) return area.intersect(box);
  const Rect& a = area.rects().front();
  return RectSet(Rect{std::max(a.left, box.left), std::max(a.top, box.top), std::min(a.right, box.right),
                      std::min(a.bottom, box.bottom)});
}

}  // namespace

namespace detail {

// One pending kind is enough: an area, an internal paint or a frame. The shown test covers all
// three, so a flag left on a hidden window asks for no paint.
bool needs_paint(const Window& w) {
  return !w.desktop && (!w.update.empty() || w.internalPaint || w.ncpaint) && shown(w);
}

// The area is in w's client coordinates, and the caller holds the lock. The window's own part is
// recorded first, then each visible child gets its share by recursion, moved into that child's
// coordinates.
void invalidate_locked(Window& w, const RectSet& area, std::uint32_t flags) {
  if (w.desktop) return;
  const RectSet inClient = meet(area, client_box(w));
  if ((flags & RDW_INVALIDATE) && shown(w)) {
    RectSet own = inClient;
    // Child rectangles are in this window's client coordinates, so they can be cut out directly. A
    // hidden child covers nothing and its area stays in.
    if (w.style & WS_CLIPCHILDREN) {
      for (std::uint32_t h : w.children) {
        Window* c = win(h);
        if (c && (c->style & WS_VISIBLE)) own = own.subtract(RectSet(c->rect));
      }
    }
    // Adding what the update region holds already leaves it as it is.
    const bool held = own.empty() || (w.update.rects().size() == 1 && inside(own.bounds(), w.update.rects().front()));
    // The shortcut only looks at a region of one rectangle; a region of several goes through unite
    // even when it already holds the area.
    if (!held) w.update = w.update.unite(own);
    // An area that lies wholly under clipped-out children, or outside the client area, adds
    // nothing here and so asks for no erase.
    if ((flags & RDW_ERASE) && !own.empty()) w.erase = true;
    if (flags & RDW_FRAME) w.ncpaint = true;
    if (flags & RDW_INTERNALPAINT) w.internalPaint = true;
    // This comes after RDW_ERASE, so RDW_NOERASE wins when both are given.
    if (flags & RDW_NOERASE) w.erase = false;
  }
  // Unlike invalidation, this does not depend on the window being shown.
  if (flags & RDW_VALIDATE) {
    w.update = w.update.subtract(area);
    // A pending erase belongs to the update region: it goes with the last of the area, while a
    // partly validated window keeps it.
    if (w.update.empty()) w.erase = false;
    if (flags & RDW_NOFRAME) w.ncpaint = false;
    if (flags & RDW_NOINTERNALPAINT) w.internalPaint = false;
    if (flags & RDW_NOERASE) w.erase = false;
  }
  // RDW_ALLCHILDREN wins over both RDW_NOCHILDREN and WS_CLIPCHILDREN. With neither flag, the
  // window's style decides.
  const bool children = (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(w.style & WS_CLIPCHILDREN));
  if (!children) return;
  for (std::uint32_t h : w.children) {
    Window* c = win(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    RectSet part = meet(area, c->rect);
    if (part.empty()) continue;
    if (flags & RDW_INVALIDATE) {
      // The part reaches the frame: within the window, outside its client area.
      const bool frame = inside(c->client, c->rect)
                             ? !inside(part.bounds(), c->client)
                             : !RectSet(c->rect).subtract(RectSet(c->client)).intersect(part.bounds()).empty();
      if (frame) c->ncpaint = true;
    }
    // For a child whose client area starts at 50,50 the part {50, 50, 60, 60} becomes {0, 0, 10,
    // 10}.
    part.offset(-c->client.left, -c->client.top);
    // RDW_FRAME speaks only of the window the caller named. A child's frame is marked above, when
    // the area really reaches it.
    invalidate_locked(*c, part, flags & ~RDW_FRAME);
  }
}

// invalidate_locked for a one-rectangle area, without building sets where
// the general form's sets would hold one rectangle: the same update
// regions and flags. Validation, and a window that clips children out of
// its own part, go the general way.
void invalidate_box_locked(Window& w, const Rect& area, std::uint32_t flags) {
  if (w.desktop) return;
  if ((flags & RDW_VALIDATE) || (w.style & WS_CLIPCHILDREN)) {
    invalidate_locked(w, RectSet(area), flags);
    return;
  }
  // meet_box returns crossed edges for rectangles that do not meet, so every result is tested with
  // this before it is used.
  const auto empty = [](const Rect& r) { return r.right <= r.left || r.bottom <= r.top; };
  const auto meet_box = [](const Rect& a, const Rect& b) {
    return Rect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
  };
  const Rect own = meet_box(area, client_box(w));
  if ((flags & RDW_INVALIDATE) && shown(w)) {
    const bool none = empty(own);
    const bool held = none || (w.update.rects().size() == 1 && inside(own, w.update.rects().front()));
    if (!held) w.update = w.update.unite(RectSet(own));
    if ((flags & RDW_ERASE) && !none) w.erase = true;
    if (flags & RDW_FRAME) w.ncpaint = true;
    if (flags & RDW_INTERNALPAINT) w.internalPaint = true;
    if (flags & RDW_NOERASE) w.erase = false;
  }
  // The style needs no test here, since a window with WS_CLIPCHILDREN has already gone the general
  // way.
  const bool children = (flags & RDW_ALLCHILDREN) || !(flags & RDW_NOCHILDREN);
  if (!children) return;
  for (std::uint32_t h : w.children) {
    Window* c = win(h);
    if (!c || !(c->style & WS_VISIBLE)) continue;
    Rect part = meet_box(area, c->rect);
    if (empty(part)) continue;
    if (flags & RDW_INVALIDATE) {
      // The plain containment test only holds while the client area lies within the window. When
      // it sticks out, the frame is worked out as window less client area.
      const bool frame = inside(c->client, c->rect)
                             ? !inside(part, c->client)
                             : !RectSet(c->rect).subtract(RectSet(c->client)).intersect(part).empty();
      if (frame) c->ncpaint = true;
    }
    part.left -= c->client.left;
    part.right -= c->client.left;
    part.top -= c->client.top;
    part.bottom -= c->client.top;
    // Each child chooses its way afresh, so a clipping window further down still gets the general
    // form.
    invalidate_box_locked(*c, part, flags & ~RDW_FRAME);
  }
}

// Expects the new visibility to be in place already. The walk goes down through hidden windows and
// stops at one that is shown.
void on_shown_changed(Window& w) {
  if (shown(w)) return;
  // Nothing is kept for a window out of sight; showing it invalidates it whole.
  w.update = RectSet();
  w.erase = w.ncpaint = w.internalPaint = false;
  for (std::uint32_t h : w.children) {
    if (Window* c = win(h)) on_shown_changed(*c);
  }
}

}  // namespace detail

// ---- Invalidation ---------------------------------------------------------------------

bool invalidate_set(HWND window, const RectSet& area, bool erase) {
  return redraw_window(window, nullptr, &area, RDW_INVALIDATE | (erase ? RDW_ERASE : 0u));
}

bool invalidate_rect(HWND window, const Rect* rect, bool erase) {
  return redraw_window(window, rect, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0u));
}

bool invalidate_rgn(HWND window, HRGN region, bool erase) {
  if (!region) return invalidate_rect(window, nullptr, erase);
  RectSet area;
  // A region that cannot be read fails here, before any window state changes.
  if (!gdi::region_set(region, &area)) return false;
  return invalidate_set(window, area, erase);
}

// The children keep their own update regions: validating a parent does not cancel their paints.
bool validate_rect(HWND window, const Rect* rect) { return redraw_window(window, rect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN); }

bool validate_rgn(HWND window, HRGN region) {
  if (!region) return validate_rect(window, nullptr);
  RectSet area;
  if (!gdi::region_set(region, &area)) return false;
  return redraw_window(window, nullptr, &area, RDW_VALIDATE | RDW_NOCHILDREN);
}

namespace {

// Paints or erases now the window and (unless RDW_NOCHILDREN) its
// descendants that need it, parents first.
void paint_now(HWND window, std::uint32_t flags) {
  // Handles are collected under the lock and the messages go out without it. A window procedure
  // may destroy or create windows meanwhile, so no Window pointer is kept and each handle is
  // looked up again.
  std::vector<std::uint32_t> list;
  {
    Lock lock;
    Window* w = win(window);
    if (!w) return;
    std::vector<std::uint32_t> stack{w->self};
    while (!stack.empty()) {
      const std::uint32_t h = stack.back();
      stack.pop_back();
      Window* x = win(h);
      if (!x) continue;
      list.push_back(h);
      if (flags & RDW_NOCHILDREN) continue;
      // Pushing the children last to first makes the first child come off the stack first. A
      // window A with children B and C, where B holds D, is listed as A, B, D, C.
      for (auto it = x->children.rbegin(); it != x->children.rend(); ++it) stack.push_back(*it);
    }
  }
  for (std::uint32_t h : list) {
    bool paint = false, nc = false, erase = false;
    RectSet area;
    {
      Lock lock;
      Window* w = win(h);
      // Asked only now, because painting an earlier window may have destroyed or validated this
      // one.
      if (!w || !needs_paint(*w)) continue;
      paint = (flags & RDW_UPDATENOW) != 0;
      // Erasing alone takes the frame and erase flags but only copies the update region, so
      // WM_PAINT still follows later. With RDW_UPDATENOW nothing is taken here; begin_paint does
      // that.
      if (!paint) {
        nc = w->ncpaint;
        erase = w->erase;
        area = w->update;
        w->ncpaint = false;
        w->erase = false;
      }
    }
    if (paint) {
      send_message(hp(h), WM_PAINT, 0, 0);
      continue;
    }
    if (nc) send_message(hp(h), WM_NCPAINT, 1, 0);
    if (erase) {
      HDC hdc = gdi::create_paint_dc(hp(h), area);
      if (hdc) {
        const LRESULT done = send_message(hp(h), WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
        gdi::release_dc(hp(h), hdc);
        // A zero answer means the procedure did not erase, so the flag is set again and the next
        // begin_paint asks once more. The window may have gone during the message, hence the new
        // lookup.
        if (!done) {
          Lock lock;
          if (Window* w = win(h)) w->erase = true;
        }
      }
    }
  }
}

}  // namespace

bool redraw_window(HWND window, const Rect* update, const RectSet* set, std::uint32_t flags) {
  if (!window) {
    std::vector<std::uint32_t> tops;
    {
      Lock lock;
      // Copied because the calls below take the lock themselves and may send messages that change
      // the list.
      for (std::uint32_t h : desktop().children) tops.push_back(h);
    }
    // Without a window, the given area is ignored and each top-level window is taken whole.
    for (std::uint32_t h : tops) redraw_window(hp(h), nullptr, nullptr, flags | RDW_ALLCHILDREN);
    return true;
  }
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    if (flags & (RDW_INVALIDATE | RDW_VALIDATE)) {
      // The set wins when both forms of area are given.
      if (set) {
        invalidate_locked(*w, *set, flags);
      } else {
        invalidate_box_locked(*w, update ? *update : client_box(*w), flags);
      }
    }
  }
  // Must stay outside the lock's scope, as it sends messages. The regions are already up to date,
  // so an invalidation with RDW_UPDATENOW is painted by the same call.
  if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) paint_now(window, flags);
  return true;
}

bool update_window(HWND window) {
  // paint_now returns silently for a stale handle, so the error has to come from here.
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  paint_now(window, RDW_UPDATENOW);
  return true;
}

bool get_update_rect(HWND window, Rect* out, bool erase) {
  RectSet area;
  const int kind = get_update_set(window, &area, erase);
  if (out) *out = area.bounds();
  return kind == SIMPLEREGION || kind == COMPLEXREGION;
}

int get_update_set(HWND window, RectSet* out, bool erase) {
  // Sent before the lock is taken. Erasing leaves the update region in place, so it is still there
  // to report below.
  if (erase) paint_now(window, RDW_ERASENOW | RDW_NOCHILDREN);
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return ERROR_REGION;
  }
  if (out) *out = w->update;
  return complexity_of(w->update);
}

int get_update_rgn(HWND window, HRGN region, bool erase) {
  RectSet area;
  const int kind = get_update_set(window, &area, erase);
  if (kind == ERROR_REGION) return kind;
  return gdi::set_region_set(region, area) ? kind : ERROR_REGION;
}

// ---- Painting ------------------------------------------------------------------------------

namespace {
// Holds one entry for each hide, so nested paints of one window are undone one at a time.
thread_local std::vector<std::uint32_t> t_caret_hidden;  // windows whose begin_paint hid the caret
}

HDC begin_paint(HWND window, PaintStruct* ps) {
  bool nc;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop || !ps) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // The flag is taken before WM_NCPAINT is sent, so a paint started from that message does not
    // send it again.
    nc = w->ncpaint;
    w->ncpaint = false;
  }
  // The caret is hidden before the frame and background are drawn. A caret in another window is
  // left alone and gets no entry.
  caret_update([&](Caret& c) {
    if (c.window != hv(window)) return false;
    ++c.hide;
    t_caret_hidden.push_back(hv(window));
    return true;
  });
  if (nc) send_message(window, WM_NCPAINT, 1, 0);
  RectSet area;
  bool erase;
  {
    // A new lookup, since the WM_NCPAINT handler may have destroyed the window. What it
    // invalidated is picked up here too.
    Lock lock;
    Window* w = win(window);
    if (!w) return nullptr;
    // Limits the paint to the present client area, whatever size the window had when the region
    // was collected.
    area = w->update.intersect(client_box(*w));
    erase = w->erase;
    // Emptied before the erase message and the caller's drawing, so anything invalidated during
    // the paint stays pending for another WM_PAINT.
    w->update = RectSet();
    w->erase = false;
    w->internalPaint = false;
  }
  *ps = PaintStruct{};
  ps->rcPaint = area.bounds();
  HDC hdc = gdi::create_paint_dc(window, area);
  ps->hdc = hdc;
  if (erase && hdc) {
    ps->fErase = send_message(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) ? 0 : 1;
  }
  return hdc;
}

bool end_paint(HWND window, const PaintStruct* ps) {
  if (ps && ps->hdc) gdi::release_dc(window, ps->hdc);
  auto& hidden = t_caret_hidden;
  auto it = std::find(hidden.begin(), hidden.end(), hv(window));
  if (it != hidden.end()) {
    hidden.erase(it);
    // The count is lowered only if the caret is still in this window; one that has moved elsewhere
    // since begin_paint is not touched.
    caret_update([&](Caret& c) {
      if (c.window == hv(window) && c.hide > 0) --c.hide;
      return true;
    });
  }
  return true;
}

// ---- Visible regions ------------------------------------------------------------------------

RectSet visible_region(HWND window, bool wholeWindow, bool clipChildren, bool clipSiblings) {
  Lock lock;
  Window* w = win(window);
  if (!w || w->desktop || !shown(*w)) return RectSet();
  // Starts from the window's own rectangle and only ever shrinks. The walk up the parents works in
  // screen coordinates throughout, so no step needs converting.
  RectSet set(wholeWindow ? window_rect_screen(*w) : client_rect_screen(*w));
  // Each top-level window has a surface of its own: other top-level windows
  // do not clip it.
  for (Window* c = w; c && !c->desktop && (c->style & WS_CHILD);) {
    Window* p = win(c->parent);
    if (!p || p->desktop) break;
    set = set.intersect(client_rect_screen(*p));
    // The clipSiblings argument speaks for the window itself; an ancestor is clipped by its
    // siblings only if its own style says so.
    if ((c->style & WS_CLIPSIBLINGS) || (c == w && clipSiblings)) {
      for (std::uint32_t h : p->children) {
        // Earlier entries in the child list lie above later ones, so the siblings from here on
        // cannot cover this window.
        if (h == c->self) break;
        Window* s = win(h);
        if (s && (s->style & WS_VISIBLE)) set = set.subtract(RectSet(window_rect_screen(*s)));
      }
    }
    c = p;
  }
  if (clipChildren) {
    for (std::uint32_t h : w->children) {
      Window* c = win(h);
      if (c && (c->style & WS_VISIBLE)) set = set.subtract(RectSet(window_rect_screen(*c)));
    }
  }
  return set;
}

// ---- The window host ------------------------------------------------------------------------------

namespace {

// Answers the drawing layer from the window table, looking each handle up under the lock. Geometry
// and visible regions are given relative to the top-level window's corner, where its surface
// starts.
class Host final : public gdi::WindowHost {
 public:
  bool geometry(HWND window, gdi::WindowGeometry* out) override {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop || !out) return false;
    Window* top = top_of(w);
    const Rect tr = window_rect_screen(*top);
    // With the top-level window at 100,100 a screen rectangle {120, 130, 150, 160} becomes {20,
    // 30, 50, 60}.
    auto local = [&](Rect r) { return Rect{r.left - tr.left, r.top - tr.top, r.right - tr.left, r.bottom - tr.top}; };
    out->toplevel = hp(top->self);
    out->window = local(window_rect_screen(*w));
    out->client = local(client_rect_screen(*w));
    out->screen = gdi::Point{tr.left, tr.top};
    out->visible = shown(*w);
    const ThreadQueue* q = queue_of(top->thread);
    out->active = q && q->active == top->self;
    out->style = w->style;
    out->exStyle = w->exStyle;
    // Only in a window without WS_CHILD does a non-zero id stand for a menu bar.
    out->menuHeight = (!(w->style & WS_CHILD) && w->id) ? metric(SM_CYMENU) : 0;
    if (w->exStyle & WS_EX_LAYERED) {
      out->layeredFlags = w->layeredFlags;
      out->layeredAlpha = w->layeredAlpha;
      out->layeredKey = w->layeredKey;
    }
    return true;
  }

  void draw_menu_bar(HWND window, HDC hdc, const gdi::Rect& bar) override { paint_menu_bar(window, hdc, bar); }

  RectSet visible_region(HWND window, std::uint32_t dcxFlags) override {
    bool clipChildren = (dcxFlags & DCX_CLIPCHILDREN) != 0;
    bool clipSiblings = (dcxFlags & DCX_CLIPSIBLINGS) != 0;
    Rect tr;
    {
      Lock lock;
      Window* w = win(window);
      if (!w || w->desktop) return RectSet();
      // The locked window and what it holds draw nothing.
      const std::uint32_t locked = locked_window();
      // A DC asked for with DCX_LOCKWINDOWUPDATE may still draw in the locked window.
      if (locked && !(dcxFlags & DCX_LOCKWINDOWUPDATE) && (locked == w->self || is_descendant(locked, w->self))) {
        return RectSet();
      }
      // For a whole-window DC the style does not clip the children; only the explicit flag does.
      if (!(dcxFlags & DCX_WINDOW) && (w->style & WS_CLIPCHILDREN)) clipChildren = true;
      if (w->style & WS_CLIPSIBLINGS) clipSiblings = true;
      tr = window_rect_screen(*top_of(w));
    }
    RectSet set = usr::visible_region(window, (dcxFlags & DCX_WINDOW) != 0, clipChildren, clipSiblings);
    // From screen coordinates to the surface's own.
    set.offset(-tr.left, -tr.top);
    return set;
  }

  std::vector<HWND> top_levels() override {
    std::vector<HWND> out;
    Lock lock;
    const auto& c = desktop().children;
    // The child list runs from top to bottom, so going backwards gives the lowest window first.
    for (auto it = c.rbegin(); it != c.rend(); ++it) {
      Window* w = win(*it);
      if (w && !w->messageOnly) out.push_back(hp(*it));
    }
    return out;
  }

  std::vector<HWND> children(HWND window) override {
    std::vector<HWND> out;
    Lock lock;
    Window* w = win(window);
    if (!w) return out;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) out.push_back(hp(*it));
    return out;
  }

  std::intptr_t send(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) override {
    return send_message(window, message, wParam, lParam);
  }

  std::u16string text(HWND window) override {
    Lock lock;
    Window* w = win(window);
    return w ? w->text : std::u16string();
  }

  HBRUSH background(HWND window) override {
    Lock lock;
    Window* w = win(window);
    return (w && w->cls) ? static_cast<HBRUSH>(w->cls->wc.background) : nullptr;
  }

  gdi::ScrollBarState scroll_bar(HWND window, int bar) override {
    gdi::ScrollBarState s;
    Lock lock;
    Window* w = win(window);
    if (!w || bar < 0 || bar > 2) return s;
    const ScrollBar& b = w->bars[bar];
    // A scroll bar control has no style bit to ask, so it always counts as shown.
    s.shown = bar == SB_CTL ? true : bar_shown(*w, bar);
    s.min = b.min;
    s.max = b.max;
    s.page = b.page;
    s.pos = b.pos;
    return s;
  }

  void invalidate(HWND window, const RectSet& clientArea, bool erase) override {
    invalidate_set(window, clientArea, erase);
  }

  void offset_children(HWND window, std::int32_t dx, std::int32_t dy, const Rect* clientScroll) override {
    std::vector<std::pair<HWND, Rect>> moves;
    {
      Lock lock;
      Window* w = win(window);
      if (!w) return;
      for (std::uint32_t h : w->children) {
        Window* c = win(h);
        if (!c) continue;
        // Without a scroll rectangle every child moves; otherwise only those that touch it do.
        if (clientScroll && RectSet(*clientScroll).intersect(c->rect).empty()) continue;
        moves.push_back({hp(h), c->rect});
      }
    }
    // Moved from the positions noted above, outside the lock. Only the place changes: SWP_NOSIZE
    // makes the zero sizes ignored, and SWP_NOREDRAW leaves repainting to the caller.
    for (const auto& [h, r] : moves) {
      set_window_pos(h, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
  }
};

}  // namespace

namespace detail {
void install_host() {
  // Made on the first call and never deleted; later calls install the same object again.
  static Host* host = new Host;
  gdi::set_window_host(host);
}
}  // namespace detail

}  // namespace kvp::usr
