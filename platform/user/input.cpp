// Activation, focus, enabling, capture, key state, the caret, mouse tracking,
// and the input that the driver feeds in.
#include <algorithm>
#include <cstdlib>

#include "platform/gdi/windowdc.h"
#include "platform/kernel/errors.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace detail {
HWND hit_window(Point pt, std::int32_t* hit);
bool scroll_track_consume(const Message& m);
void scroll_track_tick();
bool scroll_track_due(std::uint32_t* due);
}  // namespace detail

namespace {

bool down(const std::array<std::uint8_t, 256>& keys, std::int32_t vk) { return (keys[vk & 0xFF] & 0x80) != 0; }

std::uint32_t mouse_keys(const std::array<std::uint8_t, 256>& keys) {
  std::uint32_t mk = 0;
  if (down(keys, VK_LBUTTON)) mk |= MK_LBUTTON;
  if (down(keys, VK_RBUTTON)) mk |= MK_RBUTTON;
  if (down(keys, VK_MBUTTON)) mk |= MK_MBUTTON;
  if (down(keys, VK_SHIFT)) mk |= MK_SHIFT;
  if (down(keys, VK_CONTROL)) mk |= MK_CONTROL;
  return mk;
}

bool contains(const Rect& r, Point p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

// Sets or clears a key in a key table, keeping the generic Shift, Ctrl and
// Alt keys the union of their left and right keys.
void set_key(std::array<std::uint8_t, 256>& keys, std::int32_t vk, bool isDown) {
  auto one = [&](std::int32_t k) {
    std::uint8_t& b = keys[k & 0xFF];
    if (isDown) {
      if (!(b & 0x80)) b ^= 0x01;
      b |= 0x80;
    } else {
      b &= static_cast<std::uint8_t>(~0x80);
    }
  };
  switch (vk) {
    case VK_SHIFT: vk = VK_LSHIFT; break;
    case VK_CONTROL: vk = VK_LCONTROL; break;
    case VK_MENU: vk = VK_LMENU; break;
    default: break;
  }
  one(vk);
  auto merge = [&](std::int32_t generic, std::int32_t l, std::int32_t r) {
    const bool d = down(keys, l) || down(keys, r);
    std::uint8_t& g = keys[generic];
    if (d && !(g & 0x80)) g ^= 0x01;
    g = static_cast<std::uint8_t>(d ? (g | 0x80) : (g & ~0x80));
  };
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) merge(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) merge(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) merge(VK_MENU, VK_LMENU, VK_RMENU);
}

// Queues an input message for the window's thread and wakes it.
void queue_input(HWND window, const Message& m) {
  std::uint32_t thread;
  {
    Lock lock;
    State& s = state();
    Window* w = win(window);
    if (!w) return;
    ThreadQueue* q = queue_of(w->thread);
    if (!q || q->closed) return;
    InputMessage in{m, s.asyncKeys};
    const bool move = m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE;
    if (move && !q->input.empty() && q->input.back().msg.message == m.message && q->input.back().msg.hwnd == window &&
        q->input.back().keys == in.keys) {
      q->input.back() = in;
    } else {
      q->input.push_back(in);
    }
    ++q->changeCount;
    thread = w->thread;
  }
  wake(thread);
}

thread_local char16_t t_packet_char = 0;

// Units typed with VK_PACKET, in the order their key messages were queued.
struct PacketChars {
  std::deque<std::pair<std::uint32_t, char16_t>> units;  // thread, unit
};
PacketChars& packet_chars() {
  static auto* p = new PacketChars;
  return *p;
}

void leave_check(HWND target, bool clientHit) {
  HWND leave = nullptr;
  {
    Lock lock;
    MouseTracking& t = state().tracking;
    if (t.window && (t.flags & TME_LEAVE) && (hv(target) != t.window || !clientHit)) {
      leave = hp(t.window);
      t.flags &= ~TME_LEAVE;
      if (!t.flags) t.window = 0;
    }
  }
  if (leave) post_message(leave, WM_MOUSELEAVE, 0, 0);
}

void hover_moved(HWND target, Point pt) {
  Lock lock;
  MouseTracking& t = state().tracking;
  if (!(t.flags & TME_HOVER) || hv(target) != t.window) return;
  if (std::abs(pt.x - t.hoverPt.x) > 2 || std::abs(pt.y - t.hoverPt.y) > 2) {
    t.hoverPt = pt;
    t.hoverStart = get_tick_count();
  }
}


void deliver_mouse(std::uint32_t message) {
  Point pt;
  std::uint32_t capture;
  {
    Lock lock;
    pt = state().cursor;
    capture = state().capture;
    if (capture && !win(capture)) capture = state().capture = 0;
  }
  const std::uint32_t time = get_tick_count();
  HWND target;
  std::int32_t hit = HTCLIENT;
  if (capture) {
    target = hp(capture);
  } else {
    target = hit_window(pt, &hit);
    if (!target) {
      leave_check(nullptr, false);
      return;
    }
  }
  const bool isDown = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN;
  if (hit == HTERROR) {
    if (isDown) send_message(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), make_lparam(HTERROR, static_cast<std::int32_t>(message)));
    return;
  }
  bool eat = false;
  if (!capture && isDown) {
    HWND top = nullptr;
    bool inactive = false;
    {
      Lock lock;
      Window* w = win(target);
      Window* t = w ? top_of(w) : nullptr;
      ThreadQueue* q = w ? queue_of(w->thread) : nullptr;
      if (t && q && q->active != t->self && !(t->exStyle & WS_EX_NOACTIVATE) && !t->messageOnly) {
        inactive = true;
        top = hp(t->self);
      }
    }
    if (inactive) {
      const LRESULT r =
          send_message(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(top), make_lparam(hit, static_cast<std::int32_t>(message)));
      if ((r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0) && get_window_thread_id(top) == self_thread()) {
        activate_window(top, WA_CLICKACTIVE);
      }
      eat = r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT;
    }
  }
  if (!capture && is_window(target)) {
    send_message(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), make_lparam(hit, static_cast<std::int32_t>(message)));
  }
  leave_check(target, hit == HTCLIENT);
  if (eat || !is_window(target)) return;
  const bool client = hit == HTCLIENT;
  Message m{target, message, 0, 0, time, pt};
  std::vector<std::pair<std::uint32_t, Point>> notify;
  {
    Lock lock;
    State& s = state();
    Window* w = win(target);
    if (!w) return;
    if (client) {
      const Rect c = client_rect_screen(*w);
      m.lParam = make_lparam(pt.x - c.left, pt.y - c.top);
      m.wParam = mouse_keys(s.asyncKeys);
    } else {
      m.message = message - WM_MOUSEMOVE + WM_NCMOUSEMOVE;
      m.wParam = static_cast<WPARAM>(hit);
      m.lParam = make_lparam(pt.x, pt.y);
    }
    if (isDown) {
      LastClick& lc = s.lastClick;
      const std::int32_t bx = metric(SM_CXDOUBLECLK), by = metric(SM_CYDOUBLECLK);
      const Rect box{lc.pt.x - bx / 2, lc.pt.y - by / 2, lc.pt.x + bx / 2, lc.pt.y + by / 2};
      const bool dblClass = !client || (w->cls && (w->cls->wc.style & CS_DBLCLKS));
      const bool dbl = lc.valid && lc.window == w->self && lc.message == m.message && dblClass &&
                       (time - lc.time) < s.doubleClickTime && contains(box, pt);
      if (dbl) {
        m.message += 2;  // ...BUTTONDOWN -> ...BUTTONDBLCLK
        lc.valid = false;
      } else {
        lc = LastClick{w->self, m.message, time, pt, true};
      }
      if (client && (w->style & WS_CHILD)) {
        const Window* c = w;
        while (c && (c->style & WS_CHILD) && !(c->exStyle & WS_EX_NOPARENTNOTIFY)) {
          Window* p = win(c->parent);
          if (!p || p->desktop) break;
          const Rect pc = client_rect_screen(*p);
          notify.push_back({p->self, Point{pt.x - pc.left, pt.y - pc.top}});
          c = p;
        }
      }
    }
  }
  for (const auto& [p, at] : notify) {
    send_message(hp(p), WM_PARENTNOTIFY, make_wparam(static_cast<std::uint16_t>(message), 0), make_lparam(at.x, at.y));
  }
  if (message == WM_MOUSEMOVE) hover_moved(target, pt);
  queue_input(target, m);
}

void deliver_wheel(std::uint32_t message, std::int32_t delta) {
  HWND target = get_focus();
  Point pt;
  {
    Lock lock;
    State& s = state();
    pt = s.cursor;
    if (!target && s.foreground) {
      ThreadQueue* q = win(s.foreground) ? queue_of(win(s.foreground)->thread) : nullptr;
      target = q && q->focus ? hp(q->focus) : hp(s.foreground);
    }
  }
  if (!target) target = window_from_point(pt);
  if (!target) return;
  Message m{target, message, 0, make_lparam(pt.x, pt.y), get_tick_count(), pt};
  {
    Lock lock;
    m.wParam = make_wparam(static_cast<std::uint16_t>(mouse_keys(state().asyncKeys)), static_cast<std::uint16_t>(delta));
  }
  queue_input(target, m);
}

}  // namespace

// ---- Activation and focus ---------------------------------------------------------

namespace detail {

HWND activate_window(HWND window, std::uint32_t how) {
  HWND old;
  bool oldMin = false, newMin = false;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    if (window) {
      Window* w = win(window);
      if (!w || w->desktop) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      w = top_of(w);
      if (w->thread != q.thread) return nullptr;
      window = hp(w->self);
      newMin = (w->style & WS_MINIMIZE) != 0;
    }
    old = hp(q.active);
    if (old == window) return old;
    if (Window* o = win(old)) oldMin = (o->style & WS_MINIMIZE) != 0;
  }
  if (old && is_window(old)) {
    send_message(old, WM_NCACTIVATE, 0, reinterpret_cast<LPARAM>(window));
    send_message(old, WM_ACTIVATE, make_wparam(WA_INACTIVE, oldMin ? 1 : 0), reinterpret_cast<LPARAM>(window));
  }
  HWND focus = nullptr;
  {
    Lock lock;
    State& s = state();
    ThreadQueue& q = current_queue();
    q.active = hv(window);
    if (window) {
      s.foreground = hv(window);
      // The activated window comes to the top of its siblings.
      Window* w = win(window);
      if (Window* p = w ? win(w->parent) : nullptr) {
        auto& c = p->children;
        c.erase(std::remove(c.begin(), c.end(), w->self), c.end());
        std::size_t at = 0;
        if (!(w->exStyle & WS_EX_TOPMOST)) {
          while (at < c.size() && win(c[at]) && (win(c[at])->exStyle & WS_EX_TOPMOST)) ++at;
        }
        c.insert(c.begin() + static_cast<std::ptrdiff_t>(at), w->self);
      }
    } else if (s.foreground == hv(old)) {
      s.foreground = 0;
    }
    if (q.focus && old && (q.focus == hv(old) || is_descendant(hv(old), q.focus)) &&
        !(window && (q.focus == hv(window) || is_descendant(hv(window), q.focus)))) {
      focus = hp(q.focus);
    }
  }
  if (focus) set_focus(nullptr);
  if (window) {
    send_message(window, WM_NCACTIVATE, 1, reinterpret_cast<LPARAM>(old));
    send_message(window, WM_ACTIVATE, make_wparam(static_cast<std::uint16_t>(how), newMin ? 1 : 0),
                 reinterpret_cast<LPARAM>(old));
  }
  return old;
}

}  // namespace detail

HWND set_active_window(HWND window) { return activate_window(window, WA_ACTIVE); }

HWND get_active_window() {
  Lock lock;
  ThreadQueue& q = current_queue();
  return win(q.active) ? hp(q.active) : nullptr;
}

bool set_foreground_window(HWND window) {
  std::uint32_t thread;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) return false;
    thread = w->thread;
    state().foreground = top_of(w)->self;
  }
  if (thread == self_thread()) activate_window(window, WA_ACTIVE);
  return true;
}

HWND get_foreground_window() {
  Lock lock;
  const std::uint32_t f = state().foreground;
  return win(f) ? hp(f) : nullptr;
}

HWND set_focus(HWND window) {
  HWND top = nullptr;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    if (window) {
      Window* w = win(window);
      if (!w || w->desktop) {
        set_error(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
      if (w->thread != q.thread) return nullptr;
      // A window under a disabled or minimised ancestor does not take it.
      for (Window* c = w; c && !c->desktop; c = win(c->parent)) {
        if (c->style & WS_DISABLED) return nullptr;
        if (c != w && (c->style & WS_MINIMIZE)) return nullptr;
      }
      if (q.focus == w->self) return window;
      Window* t = top_of(w);
      if (q.active != t->self) top = hp(t->self);
    }
  }
  if (top) activate_window(top, WA_ACTIVE);
  HWND old;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    old = hp(q.focus);
    if (old == window) return old;
    if (window && !win(window)) return nullptr;
    q.focus = hv(window);
  }
  if (old && is_window(old)) send_message(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  if (window && get_focus() == window) send_message(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND get_focus() {
  Lock lock;
  ThreadQueue& q = current_queue();
  return win(q.focus) ? hp(q.focus) : nullptr;
}

bool enable_window(HWND window, bool enable) {
  bool wasDisabled;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    wasDisabled = (w->style & WS_DISABLED) != 0;
    if (enable != wasDisabled) return wasDisabled;
    if (enable) w->style &= ~WS_DISABLED;
  }
  if (!enable) {
    send_message(window, WM_CANCELMODE, 0, 0);
    HWND focus = get_focus();
    {
      Lock lock;
      if (Window* w = win(window)) w->style |= WS_DISABLED;
    }
    if (focus && (focus == window || is_child(window, focus))) set_focus(nullptr);
    HWND cap = get_capture();
    if (cap && (cap == window || is_child(window, cap))) release_capture();
  }
  send_message(window, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool is_window_enabled(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w && !(w->style & WS_DISABLED);
}

// ---- Capture ----------------------------------------------------------------------------

HWND set_capture(HWND window) {
  std::uint32_t old;
  {
    Lock lock;
    State& s = state();
    old = win(s.capture) ? s.capture : 0;
    Window* w = win(window);
    s.capture = (w && !w->desktop) ? w->self : 0;
    if (old == s.capture) return hp(old);
  }
  if (old) send_notify_message(hp(old), WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
  return hp(old);
}

HWND get_capture() {
  Lock lock;
  const std::uint32_t c = state().capture;
  return win(c) ? hp(c) : nullptr;
}

bool release_capture() {
  std::uint32_t old;
  {
    Lock lock;
    State& s = state();
    old = win(s.capture) ? s.capture : 0;
    s.capture = 0;
  }
  if (old) send_notify_message(hp(old), WM_CAPTURECHANGED, 0, 0);
  return true;
}

// ---- Keys and the mouse --------------------------------------------------------------------

std::int16_t get_key_state(std::int32_t virtualKey) {
  Lock lock;
  const std::uint8_t b = current_queue().keys[virtualKey & 0xFF];
  return static_cast<std::int16_t>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

std::int16_t get_async_key_state(std::int32_t virtualKey) {
  Lock lock;
  const std::uint8_t b = state().asyncKeys[virtualKey & 0xFF];
  return static_cast<std::int16_t>((b & 0x80) ? 0x8000 : 0);
}

bool get_keyboard_state(std::uint8_t* keys) {
  if (!keys) return false;
  Lock lock;
  const auto& k = current_queue().keys;
  std::copy(k.begin(), k.end(), keys);
  return true;
}

bool set_keyboard_state(const std::uint8_t* keys) {
  if (!keys) return false;
  Lock lock;
  auto& k = current_queue().keys;
  std::copy(keys, keys + 256, k.begin());
  return true;
}

bool get_cursor_pos(Point* out) {
  if (!out) return false;
  Lock lock;
  *out = state().cursor;
  return true;
}

bool set_cursor_pos(std::int32_t x, std::int32_t y) {
  return driver::mouse_input(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, x, y, 0);
}

bool track_mouse_event(TrackMouseEvent* event) {
  if (!event) return false;
  State& s = state();
  if (event->dwFlags & TME_QUERY) {
    Lock lock;
    event->dwFlags = s.tracking.flags;
    event->hwndTrack = hp(s.tracking.window);
    event->dwHoverTime = s.tracking.hoverTime;
    return true;
  }
  if (!is_window(event->hwndTrack)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (event->dwFlags & TME_CANCEL) {
    Lock lock;
    if (s.tracking.window == hv(event->hwndTrack)) {
      s.tracking.flags &= ~(event->dwFlags & (TME_LEAVE | TME_HOVER));
      if (!s.tracking.flags) s.tracking.window = 0;
    }
    return true;
  }
  Point pt;
  {
    Lock lock;
    pt = s.cursor;
  }
  std::int32_t hit = HTNOWHERE;
  HWND under = get_capture() == event->hwndTrack ? event->hwndTrack : hit_window(pt, &hit);
  if (under == event->hwndTrack && get_capture() == under) hit = HTCLIENT;
  const bool over = under == event->hwndTrack && hit == HTCLIENT;
  if ((event->dwFlags & TME_LEAVE) && !over) {
    post_message(event->hwndTrack, WM_MOUSELEAVE, 0, 0);
    return true;
  }
  Lock lock;
  MouseTracking& t = s.tracking;
  if (t.window != hv(event->hwndTrack)) t = MouseTracking{};
  t.window = hv(event->hwndTrack);
  t.flags |= event->dwFlags & (TME_LEAVE | TME_HOVER);
  if (event->dwFlags & TME_HOVER) {
    t.hoverTime = event->dwHoverTime == HOVER_DEFAULT ? 400 : event->dwHoverTime;
    t.hoverStart = get_tick_count();
    t.hoverPt = pt;
  }
  return true;
}

std::uint32_t get_double_click_time() {
  Lock lock;
  return state().doubleClickTime;
}

bool set_double_click_time(std::uint32_t milliseconds) {
  Lock lock;
  state().doubleClickTime = milliseconds ? milliseconds : 500;
  return true;
}

// ---- The caret ------------------------------------------------------------------------

namespace detail {

// Changes the caret under the lock and then draws the change: the caret is
// shown (inverted on its window's surface) while it has a window and a hide
// count of 0.
bool caret_update(const std::function<bool(Caret&)>& change) {
  struct Shown {
    bool on;
    std::uint32_t window;
    Rect rect;
  };
  Shown before, after;
  bool result;
  {
    Lock lock;
    Caret& c = state().caret;
    before = {c.window && c.hide == 0 && win(c.window), c.window, c.rect};
    result = change(c);
    after = {c.window && c.hide == 0 && win(c.window), c.window, c.rect};
  }
  const bool same = before.window == after.window && before.rect.left == after.rect.left &&
                    before.rect.top == after.rect.top && before.rect.right == after.rect.right &&
                    before.rect.bottom == after.rect.bottom;
  if (before.on && (!after.on || !same)) gdi::invert_caret(hp(before.window), before.rect);
  if (after.on && (!before.on || !same)) gdi::invert_caret(hp(after.window), after.rect);
  return result;
}

}  // namespace detail

bool create_caret(HWND window, void*, std::int32_t width, std::int32_t height) {
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop || w->thread != self_thread()) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
  }
  const std::int32_t cx = width > 0 ? width : metric(SM_CXBORDER);
  const std::int32_t cy = height > 0 ? height : metric(SM_CYBORDER);
  return caret_update([&](Caret& c) {
    c.window = hv(window);
    c.rect = Rect{0, 0, cx, cy};
    c.hide = 1;
    c.on = true;
    return true;
  });
}

bool destroy_caret() {
  return caret_update([](Caret& c) {
    if (!c.window) return false;
    c.window = 0;
    c.hide = 1;
    return true;
  });
}

bool show_caret(HWND window) {
  return caret_update([&](Caret& c) {
    if (!c.window || (window && hv(window) != c.window)) return false;
    if (c.hide > 0) --c.hide;
    return true;
  });
}

bool hide_caret(HWND window) {
  return caret_update([&](Caret& c) {
    if (!c.window || (window && hv(window) != c.window)) return false;
    ++c.hide;
    return true;
  });
}

bool set_caret_pos(std::int32_t x, std::int32_t y) {
  return caret_update([&](Caret& c) {
    if (!c.window) return false;
    const std::int32_t w = c.rect.right - c.rect.left, h = c.rect.bottom - c.rect.top;
    c.rect = Rect{x, y, x + w, y + h};
    return true;
  });
}

bool get_caret_pos(Point* out) {
  Lock lock;
  const Caret& c = state().caret;
  if (!c.window || !out) return false;
  *out = Point{c.rect.left, c.rect.top};
  return true;
}

bool get_caret_info(CaretInfo* out) {
  Lock lock;
  const Caret& c = state().caret;
  if (!c.window || !out) return false;
  const std::uint32_t blink = c.blinkTime ? c.blinkTime : 530;
  *out = CaretInfo{hp(c.window), c.rect, c.hide, (get_tick_count() / blink) % 2 == 0};
  return true;
}

std::uint32_t get_caret_blink_time() {
  Lock lock;
  return state().caret.blinkTime;
}

bool set_caret_blink_time(std::uint32_t milliseconds) {
  Lock lock;
  state().caret.blinkTime = milliseconds;
  return true;
}

// ---- Translation ----------------------------------------------------------------------------

bool translate_message(const Message* message) {
  if (!message || (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN)) return false;
  const auto vk = static_cast<std::int32_t>(message->wParam & 0xFFFF);
  char16_t ch;
  if (vk == VK_PACKET) {
    ch = t_packet_char;
  } else {
    Lock lock;
    ch = layout_char(vk, current_queue().keys);
  }
  if (!ch) return false;
  const std::uint32_t msg = message->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  return post_message(message->hwnd, msg, ch, message->lParam);
}

// ---- The driver -------------------------------------------------------------------------------

namespace driver {

bool mouse_input(std::uint32_t flags, std::int32_t x, std::int32_t y, std::int32_t data) {
  {
    Lock lock;
    State& s = state();
    if (flags & MOUSEEVENTF_ABSOLUTE) {
      if (flags & MOUSEEVENTF_MOVE) s.cursor = Point{x, y};
    } else if (flags & MOUSEEVENTF_MOVE) {
      s.cursor = Point{s.cursor.x + x, s.cursor.y + y};
    }
  }
  if (flags & MOUSEEVENTF_MOVE) deliver_mouse(WM_MOUSEMOVE);
  struct Button {
    std::uint32_t flag;
    std::int32_t vk;
    bool isDown;
    std::uint32_t message;
  };
  static const Button kButtons[] = {
      {MOUSEEVENTF_LEFTDOWN, VK_LBUTTON, true, WM_LBUTTONDOWN},
      {MOUSEEVENTF_LEFTUP, VK_LBUTTON, false, WM_LBUTTONUP},
      {MOUSEEVENTF_RIGHTDOWN, VK_RBUTTON, true, WM_RBUTTONDOWN},
      {MOUSEEVENTF_RIGHTUP, VK_RBUTTON, false, WM_RBUTTONUP},
      {MOUSEEVENTF_MIDDLEDOWN, VK_MBUTTON, true, WM_MBUTTONDOWN},
      {MOUSEEVENTF_MIDDLEUP, VK_MBUTTON, false, WM_MBUTTONUP},
  };
  for (const Button& b : kButtons) {
    if (!(flags & b.flag)) continue;
    {
      Lock lock;
      set_key(state().asyncKeys, b.vk, b.isDown);
    }
    deliver_mouse(b.message);
  }
  if (flags & MOUSEEVENTF_WHEEL) deliver_wheel(WM_MOUSEWHEEL, data);
  if (flags & MOUSEEVENTF_HWHEEL) deliver_wheel(WM_MOUSEHWHEEL, data);
  return true;
}

bool key_input(std::int32_t virtualKey, char16_t character, std::uint32_t flags) {
  const bool up = (flags & KEYEVENTF_KEYUP) != 0;
  if (flags & KEYEVENTF_UNICODE) virtualKey = VK_PACKET;
  if (virtualKey <= 0 || virtualKey > 0xFE) return false;
  HWND target = nullptr;
  std::uint32_t message;
  LPARAM lp;
  {
    Lock lock;
    State& s = state();
    const bool wasDown = down(s.asyncKeys, virtualKey);
    set_key(s.asyncKeys, virtualKey, !up);
    const bool alt = down(s.asyncKeys, VK_MENU);
    const bool ctrl = down(s.asyncKeys, VK_CONTROL);
    ThreadQueue* q = nullptr;
    if (Window* f = win(s.foreground)) q = queue_of(f->thread);
    if (!q) q = &current_queue();
    const bool sys = (alt && !ctrl) || virtualKey == VK_F10 || virtualKey == VK_MENU;
    if (win(q->focus)) {
      target = hp(q->focus);
      message = sys ? (up ? WM_SYSKEYUP : WM_SYSKEYDOWN) : (up ? WM_KEYUP : WM_KEYDOWN);
    } else if (win(q->active)) {
      target = hp(q->active);
      message = up ? WM_SYSKEYUP : WM_SYSKEYDOWN;
    } else {
      return false;
    }
    lp = static_cast<LPARAM>(static_cast<std::int32_t>(
        1u | ((flags & KEYEVENTF_EXTENDEDKEY) ? 1u << 24 : 0u) | (alt ? 1u << 29 : 0u) |
        ((wasDown || up) ? 1u << 30 : 0u) | (up ? 1u << 31 : 0u)));
    if (virtualKey == VK_PACKET && !up) {
      packet_chars().units.push_back({win(target)->thread, character});
    }
  }
  queue_input(target, Message{target, message, static_cast<WPARAM>(virtualKey), lp, get_tick_count(), state().cursor});
  return true;
}

}  // namespace driver

// ---- Hooks of the queue -----------------------------------------------------------------

namespace detail {

void input_forget_thread(std::uint32_t thread) {
  auto& units = packet_chars().units;
  units.erase(std::remove_if(units.begin(), units.end(), [&](const auto& u) { return u.first == thread; }), units.end());
}

void input_forget_window(std::uint32_t window) {
  State& s = state();
  if (s.capture == window) s.capture = 0;
  if (s.tracking.window == window) s.tracking = MouseTracking{};
  if (s.lastClick.window == window) s.lastClick.valid = false;
  if (s.caret.window == window) {
    s.caret.window = 0;
    s.caret.hide = 1;
  }
}

bool input_filter(Message& m) {
  if (m.message == WM_KEYDOWN && m.wParam == static_cast<WPARAM>(VK_PACKET)) {
    Lock lock;
    auto& units = packet_chars().units;
    const std::uint32_t me = self_thread();
    for (auto it = units.begin(); it != units.end(); ++it) {
      if (it->first == me) {
        t_packet_char = it->second;
        units.erase(it);
        break;
      }
    }
  }
  return !scroll_track_consume(m);
}

void input_tick() {
  scroll_track_tick();
  HWND hover = nullptr;
  Point at{};
  std::uint32_t keys = 0;
  {
    Lock lock;
    State& s = state();
    MouseTracking& t = s.tracking;
    Window* w = win(t.window);
    if ((t.flags & TME_HOVER) && w && w->thread == self_thread() &&
        get_tick_count() - t.hoverStart >= t.hoverTime) {
      const Rect c = client_rect_screen(*w);
      if (contains(c, s.cursor)) {
        hover = hp(t.window);
        at = Point{s.cursor.x - c.left, s.cursor.y - c.top};
        keys = mouse_keys(s.asyncKeys);
      }
      t.flags &= ~TME_HOVER;
      if (!t.flags) t.window = 0;
    }
  }
  if (hover) post_message(hover, WM_MOUSEHOVER, keys, make_lparam(at.x, at.y));
}

bool input_next_due(std::uint32_t* due) {
  bool any = scroll_track_due(due);
  Lock lock;
  const MouseTracking& t = state().tracking;
  Window* w = win(t.window);
  if ((t.flags & TME_HOVER) && w && w->thread == self_thread()) {
    const std::uint32_t at = t.hoverStart + t.hoverTime;
    if (!any || static_cast<std::int32_t>(at - *due) < 0) *due = at;
    any = true;
  }
  return any;
}

}  // namespace detail

}  // namespace kvp::usr
