// Scroll-bar state and the tracking of presses on a window's scroll bars.
#include <algorithm>

#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace {

// Milliseconds from the press to the first repeat; later repeats follow at kRepeat.
constexpr std::uint32_t kFirstRepeat = 300;
constexpr std::uint32_t kRepeat = 50;
constexpr std::uint32_t kSbsVert = 0x0001;  // scroll-bar control style of a vertical bar

// Admits the three values used to index a window's bars. SB_BOTH is not among them and has to be
// split first, as enable_scroll_bar does.
bool valid_bar(std::int32_t bar) { return bar == SB_HORZ || bar == SB_VERT || bar == SB_CTL; }

// The highest position at which the page still ends at max: with max 99 and page 10 it is 90. A
// page of 0 or 1 gives max itself.
std::int32_t max_pos(const ScrollBar& sb) { return sb.max - std::max(sb.page - 1, 0); }

// The order matters, as each step uses the one before: first the range, then the page within it,
// then the positions. With 0..99 and page 200, the page becomes 100 and the position 0.
void clamp_bar(ScrollBar& sb) {
  if (sb.max < sb.min) sb.max = sb.min;
  // In 64 bits, because the full 32-bit range has more values than an int32 can count.
  const std::int64_t range = static_cast<std::int64_t>(sb.max) - sb.min + 1;
  sb.page = static_cast<std::int32_t>(std::clamp<std::int64_t>(sb.page, 0, range));
  sb.pos = std::clamp(sb.pos, sb.min, std::max(max_pos(sb), sb.min));
  sb.trackPos = std::clamp(sb.trackPos, sb.min, std::max(max_pos(sb), sb.min));
}

// A bar is needed while its range is larger than its page.
bool needed(const ScrollBar& sb) {
  // For 0..99 a page of 99 needs the bar and a page of 100 does not. The page 0 means that none
  // was set, so any range above one value needs a bar.
  return sb.max > sb.min && (sb.page == 0 || static_cast<std::int64_t>(sb.page) <= static_cast<std::int64_t>(sb.max) - sb.min);
}

// Anything but SB_VERT yields WS_HSCROLL, so callers handle SB_CTL and SB_BOTH before they ask.
std::uint32_t style_bit(std::int32_t bar) { return bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL; }

// Applies a change of the shown bars: the frame changes, so does the client area.
void frame_changed(HWND window) {
  set_window_pos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Describes a bar along its own axis, so the same hit-testing and dragging code serves both
// directions. Offsets count from start; along() turns a screen point into one.
struct BarGeometry {
  bool vertical = true;
  std::int32_t start = 0;   // screen coordinate of the bar's start along its axis
  std::int32_t length = 0;  // along the axis
  std::int32_t arrow = 0;
  std::int32_t thumbStart = 0;  // from the bar's start
  std::int32_t thumbSize = 0;   // 0: no thumb
};

// Lock held.
BarGeometry geometry_of(const Window& w, std::int32_t bar) {
  BarGeometry g;
  Rect r;
  if (bar == SB_CTL) {
    r = client_rect_screen(w);
    g.vertical = (w.style & kSbsVert) != 0;
  } else {
    r = bar_rect_screen(w, bar);
    g.vertical = bar == SB_VERT;
  }
  const ScrollBar& sb = w.bars[bar];
  g.start = g.vertical ? r.top : r.left;
  g.length = g.vertical ? r.bottom - r.top : r.right - r.left;
  g.arrow = g.vertical ? metric(SM_CYVSCROLL) : metric(SM_CXHSCROLL);
  // A bar too short for two full arrows is shared between them: length 20 with arrows of 17 gives
  // 10 each and no track.
  if (g.length < 2 * g.arrow) g.arrow = g.length / 2;
  const std::int32_t track = g.length - 2 * g.arrow;
  const std::int32_t thumbMin = g.vertical ? metric(SM_CYVTHUMB) : metric(SM_CXHTHUMB);
  const std::int64_t range = static_cast<std::int64_t>(sb.max) - sb.min + 1;
  // Returning here leaves thumbSize 0. part_at then still finds the arrows but reports the track
  // between them as no part.
  if (track <= 0 || range <= 0 || sb.disabled == ESB_DISABLE_BOTH || !needed(sb)) return g;
  // The thumb takes the page's share of the track: track 100, page 10 and range 100 give 10, which
  // is then raised to the minimum size.
  std::int32_t size = sb.page ? static_cast<std::int32_t>(track * static_cast<std::int64_t>(sb.page) / range) : thumbMin;
  size = std::max(size, thumbMin);
  if (size > track) return g;
  g.thumbSize = size;
  const std::int64_t span = static_cast<std::int64_t>(max_pos(sb)) - sb.min;
  // Maps pos onto the room the thumb can move in: track 100, size 20, span 90 and pos 45 put it 80
  // * 45 / 90 = 40 beyond the arrow. It follows pos and not trackPos, so a drag does not move the
  // thumb until the window sets its position.
  g.thumbStart = g.arrow + (span > 0 ? static_cast<std::int32_t>((track - size) * (static_cast<std::int64_t>(sb.pos) - sb.min) / span) : 0);
  return g;
}

// The part of the bar at an offset along it: SB_LINEUP, SB_PAGEUP,
// SB_THUMBTRACK, SB_PAGEDOWN, SB_LINEDOWN, or SB_ENDSCROLL for none.
std::uint32_t part_at(const BarGeometry& g, std::int32_t d) {
  // Each part includes its first offset and excludes its end. With length 100, arrows of 17 and a
  // thumb of 20 at 40, offset 39 is page up, 40 to 59 the thumb, 60 page down and 83 line down.
  if (d < 0 || d >= g.length) return SB_ENDSCROLL;
  if (d < g.arrow) return SB_LINEUP;
  if (d >= g.length - g.arrow) return SB_LINEDOWN;
  if (!g.thumbSize) return SB_ENDSCROLL;
  if (d < g.thumbStart) return SB_PAGEUP;
  if (d >= g.thumbStart + g.thumbSize) return SB_PAGEDOWN;
  return SB_THUMBTRACK;
}

std::int32_t along(const BarGeometry& g, Point p) { return (g.vertical ? p.y : p.x) - g.start; }

// The scroll message of a bar and where it goes.
void notify(HWND window, std::int32_t bar, bool vertical, std::uint32_t code, std::int32_t pos) {
  const std::uint32_t msg = vertical ? WM_VSCROLL : WM_HSCROLL;
  // Only the low 16 bits of the position fit: 70000 arrives as 4464. During a drag a handler can
  // get the full value from get_scroll_info with SIF_TRACKPOS.
  const WPARAM wp = make_wparam(static_cast<std::uint16_t>(code), static_cast<std::uint16_t>(pos));
  // A control reports to its parent and names itself in lParam; a window's own bar reports to the
  // window with lParam 0. Callers release the lock first, since the handler may well call back
  // into the functions here.
  if (bar == SB_CTL) {
    send_message(get_parent(window), msg, wp, reinterpret_cast<LPARAM>(window));
  } else {
    send_message(window, msg, wp, 0);
  }
}

void end_track(bool sendEnd) {
  ScrollTrack t;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    t = q.track;
    if (!t.active) return;
    // Cleared before any message goes out, so a handler that leads back here finds no active track
    // and the end is not reported twice.
    q.track = ScrollTrack{};
  }
  HWND window = hp(t.window);
  if (sendEnd && is_window(window)) {
    bool vertical = t.bar == SB_VERT;
    std::int32_t pos = 0;
    {
      Lock lock;
      if (Window* w = win(window)) {
        vertical = geometry_of(*w, t.bar).vertical;
        // Read before the next line resets trackPos, because SB_THUMBPOSITION must carry the place
        // where the drag ended.
        pos = w->bars[t.bar].trackPos;
        w->bars[t.bar].trackPos = w->bars[t.bar].pos;
      }
    }
    if (t.code == SB_THUMBTRACK) notify(window, t.bar, vertical, SB_THUMBPOSITION, pos);
    notify(window, t.bar, vertical, SB_ENDSCROLL, 0);
  }
  // The handlers above may have moved the capture to another window, which must keep it.
  if (get_capture() == window) release_capture();
}

}  // namespace

// ---- State --------------------------------------------------------------------------

std::int32_t set_scroll_info(HWND window, std::int32_t bar, const ScrollInfo* info, bool redraw) {
  if (!info || !valid_bar(bar)) {
    set_error(87);
    return 0;
  }
  bool changeShown = false, want = false;
  std::int32_t pos;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return 0;
    }
    ScrollBar& sb = w->bars[bar];
    if (info->fMask & SIF_RANGE) {
      sb.min = info->nMin;
      sb.max = info->nMax;
    }
    // nPage is unsigned, so it is capped before the cast to keep a huge page from turning
    // negative.
    if (info->fMask & SIF_PAGE) sb.page = static_cast<std::int32_t>(std::min<std::uint32_t>(info->nPage, 0x7FFFFFFF));
    if (info->fMask & SIF_POS) sb.pos = info->nPos;
    // Clamped once after all fields are in, so a new position is judged by the new range and page,
    // not the old ones.
    clamp_bar(sb);
    pos = sb.pos;
    // Only a new range or page can show or hide a bar; a call that sets just the position leaves
    // the style alone.
    if (bar != SB_CTL && (info->fMask & (SIF_RANGE | SIF_PAGE))) {
      const bool shownNow = bar_shown(*w, bar);
      sb.disableNoScroll = (info->fMask & SIF_DISABLENOSCROLL) != 0;
      if (needed(sb)) {
        want = true;
        if (sb.disabled == ESB_DISABLE_BOTH) sb.disabled = ESB_ENABLE_BOTH;
      } else if (sb.disableNoScroll) {
        // A bar that is not needed but was asked to stay keeps its present visibility and is
        // disabled. It is enabled again once a later range or page needs it.
        want = shownNow;
        sb.disabled = ESB_DISABLE_BOTH;
      } else {
        want = false;
      }
      changeShown = want != shownNow;
      if (changeShown) {
        if (want) {
          w->style |= style_bit(bar);
        } else {
          w->style &= ~style_bit(bar);
        }
      }
    }
    // Needed only when the frame stays the same, as frame_changed deals with the other case. A
    // control is redrawn through its client area instead.
    if (!changeShown && redraw && bar != SB_CTL && shown(*w)) w->ncpaint = true;
  }
  if (changeShown) frame_changed(window);
  if (bar == SB_CTL && redraw) invalidate_rect(window, nullptr, true);
  return pos;
}

// Writes just the fields named in fMask and leaves the others as the caller had them.
bool get_scroll_info(HWND window, std::int32_t bar, ScrollInfo* info) {
  if (!info || !valid_bar(bar)) return false;
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const ScrollBar& sb = w->bars[bar];
  if (info->fMask & SIF_RANGE) {
    info->nMin = sb.min;
    info->nMax = sb.max;
  }
  if (info->fMask & SIF_PAGE) info->nPage = static_cast<std::uint32_t>(sb.page);
  if (info->fMask & SIF_POS) info->nPos = sb.pos;
  if (info->fMask & SIF_TRACKPOS) {
    // Looks in the queue of the window's own thread, so the answer does not depend on which thread
    // asks. A bar not being tracked reports pos as its track position.
    const ThreadQueue* q = queue_of(w->thread);
    const bool tracking = q && q->track.active && q->track.window == w->self && q->track.bar == bar;
    info->nTrackPos = tracking ? sb.trackPos : sb.pos;
  }
  return true;
}

// Returns the position before the change. The 0 of a failed read looks the same as a real position
// of 0.
std::int32_t set_scroll_pos(HWND window, std::int32_t bar, std::int32_t pos, bool redraw) {
  const std::int32_t old = get_scroll_pos(window, bar);
  ScrollInfo si{sizeof(ScrollInfo), SIF_POS, 0, 0, 0, pos, 0};
  set_scroll_info(window, bar, &si, redraw);
  return old;
}

std::int32_t get_scroll_pos(HWND window, std::int32_t bar) {
  ScrollInfo si{sizeof(ScrollInfo), SIF_POS, 0, 0, 0, 0, 0};
  return get_scroll_info(window, bar, &si) ? si.nPos : 0;
}

bool set_scroll_range(HWND window, std::int32_t bar, std::int32_t min, std::int32_t max, bool redraw) {
  // 0..0x7FFFFFFF passes and -1..0x7FFFFFFF is refused. The difference is taken in 64 bits because
  // it would overflow in 32.
  if (static_cast<std::int64_t>(max) - min > 0x7FFFFFFF) {
    set_error(ERROR_INVALID_SCROLLBAR_RANGE);
    return false;
  }
  // Checked here because the position that set_scroll_info returns cannot tell a failure from 0.
  if (!is_window(window)) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // SIF_DISABLENOSCROLL is not in the mask, so a bar the new range does not need is hidden, not
  // disabled.
  ScrollInfo si{sizeof(ScrollInfo), SIF_RANGE, min, max, 0, 0, 0};
  set_scroll_info(window, bar, &si, redraw);
  return true;
}

bool get_scroll_range(HWND window, std::int32_t bar, std::int32_t* min, std::int32_t* max) {
  ScrollInfo si{sizeof(ScrollInfo), SIF_RANGE, 0, 0, 0, 0, 0};
  if (!get_scroll_info(window, bar, &si)) return false;
  if (min) *min = si.nMin;
  if (max) *max = si.nMax;
  return true;
}

bool show_scroll_bar(HWND window, std::int32_t bar, bool show) {
  // Reports true whatever show_window returns.
  if (bar == SB_CTL) return show_window(window, show ? SW_SHOW : SW_HIDE), true;
  if (bar != SB_HORZ && bar != SB_VERT && bar != SB_BOTH) return false;
  bool changed = false;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->desktop) {
      set_error(ERROR_INVALID_WINDOW_HANDLE);
      return false;
    }
    const std::uint32_t bits = bar == SB_BOTH ? (WS_HSCROLL | WS_VSCROLL) : style_bit(bar);
    const std::uint32_t next = show ? (w->style | bits) : (w->style & ~bits);
    changed = next != w->style;
    w->style = next;
  }
  if (changed) frame_changed(window);
  return true;
}

// Returns whether a state changed, so false can also mean that the arrows were already as asked.
bool enable_scroll_bar(HWND window, std::int32_t bar, std::uint32_t arrows) {
  Lock lock;
  Window* w = win(window);
  if (!w) {
    set_error(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  auto set = [&](std::int32_t b) {
    const bool changed = w->bars[b].disabled != (arrows & ESB_DISABLE_BOTH);
    w->bars[b].disabled = arrows & ESB_DISABLE_BOTH;
    return changed;
  };
  bool changed = false;
  if (bar == SB_BOTH) {
    // Both bars are set; either one changing counts.
    const bool horz = set(SB_HORZ);
    const bool vert = set(SB_VERT);
    changed = horz || vert;
  } else if (valid_bar(bar)) {
    changed = set(bar);
  } else {
    return false;
  }
  if (changed && bar != SB_CTL) w->ncpaint = true;
  return changed;
}

// ---- Tracking ---------------------------------------------------------------------------

namespace detail {

void start_scroll_track(HWND window, std::int32_t bar, Point pt) {
  std::uint32_t code;
  bool vertical;
  std::int32_t pos = 0;
  {
    Lock lock;
    Window* w = win(window);
    if (!w || w->bars[bar].disabled == ESB_DISABLE_BOTH) return;
    const BarGeometry g = geometry_of(*w, bar);
    vertical = g.vertical;
    code = part_at(g, along(g, pt));
    // Nothing to press here, such as a track without a thumb, so no tracking starts and the
    // capture stays where it is.
    if (code == SB_ENDSCROLL) return;
    ThreadQueue& q = current_queue();
    // The grab offset is how far into the thumb the press landed; scroll_track_consume subtracts
    // it again while dragging.
    q.track = ScrollTrack{true, w->self, bar, code, along(g, pt) - g.thumbStart, get_tick_count() + kFirstRepeat, pt};
    w->bars[bar].trackPos = w->bars[bar].pos;
    pos = w->bars[bar].pos;
  }
  // Must come before the next tick, which ends a track whose window lacks the capture. It precedes
  // the notification, whose handler may already end the track.
  set_capture(window);
  // A press on the thumb sends nothing until the pointer moves it to a new position.
  if (code != SB_THUMBTRACK) notify(window, bar, vertical, code, pos);
}

// True means the message is used up. While a track is active that holds for all mouse messages in
// the two ranges, even those that have no effect on it.
bool scroll_track_consume(const Message& m) {
  ScrollTrack t;
  {
    Lock lock;
    t = current_queue().track;
  }
  if (!t.active) return false;
  const bool mouse = (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) ||
                     (m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK);
  if (!mouse) return false;
  HWND window = hp(t.window);
  if (m.message == WM_LBUTTONUP || m.message == WM_NCLBUTTONUP) {
    end_track(true);
    return true;
  }
  if (m.message != WM_MOUSEMOVE && m.message != WM_NCMOUSEMOVE) return true;
  std::int32_t newPos = 0;
  bool changed = false;
  bool vertical = true;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    // Stored for arrow and page presses too, since scroll_track_tick decides by this point whether
    // to repeat.
    q.track.last = m.pt;
    Window* w = win(window);
    if (!w || t.code != SB_THUMBTRACK) return true;
    ScrollBar& sb = w->bars[t.bar];
    const BarGeometry g = geometry_of(*w, t.bar);
    vertical = g.vertical;
    const std::int32_t track = g.length - 2 * g.arrow - g.thumbSize;
    const std::int64_t span = static_cast<std::int64_t>(max_pos(sb)) - sb.min;
    if (track <= 0 || span <= 0) return true;
    // Taking off the grab offset keeps the thumb from jumping to the pointer; the clamp holds it
    // at an end when the pointer goes further.
    const std::int32_t at = std::clamp(along(g, m.pt) - t.grab - g.arrow, 0, track);
    // Half of track is added to round to the nearest position: with min 0, span 90 and track 80,
    // offset 47 gives (4230 + 40) / 80 = 53, where plain division gives 52.
    newPos = static_cast<std::int32_t>(sb.min + (span * at + track / 2) / track);
    changed = newPos != sb.trackPos;
    sb.trackPos = newPos;
  }
  if (changed) notify(window, t.bar, vertical, SB_THUMBTRACK, newPos);
  return true;
}

void scroll_track_tick() {
  ScrollTrack t;
  {
    Lock lock;
    t = current_queue().track;
  }
  if (!t.active) return;
  HWND window = hp(t.window);
  // Losing the capture ends the track. The closing messages are sent only if the window still
  // exists.
  if (get_capture() != window || !is_window(window)) {
    end_track(is_window(window));
    return;
  }
  if (t.code == SB_THUMBTRACK) return;
  const std::uint32_t now = get_tick_count();
  // The signed difference survives the wrap of the tick counter: now 5 and nextRepeat 0xFFFFFFF0
  // differ by 21, so the repeat is due.
  if (static_cast<std::int32_t>(now - t.nextRepeat) < 0) return;
  bool fire = false;
  bool vertical = true;
  std::int32_t pos = 0;
  {
    Lock lock;
    ThreadQueue& q = current_queue();
    // Counted from now and not from the missed time, so a late tick does not set off a burst of
    // repeats.
    q.track.nextRepeat = now + kRepeat;
    Window* w = win(window);
    if (!w || !(state().asyncKeys[VK_LBUTTON] & 0x80)) return;
    const BarGeometry g = geometry_of(*w, t.bar);
    vertical = g.vertical;
    // The geometry is computed afresh from the current position, so paging stops once the thumb
    // reaches the pointer, and repeats pause while the pointer is off the pressed part.
    fire = part_at(g, along(g, t.last)) == t.code;
    pos = w->bars[t.bar].pos;
  }
  if (fire) notify(window, t.bar, vertical, t.code, pos);
}

// Gives the time of the next repeat. A thumb drag has none, as it follows mouse moves, and then
// *due is left untouched.
bool scroll_track_due(std::uint32_t* due) {
  Lock lock;
  const ScrollTrack& t = current_queue().track;
  if (!t.active || t.code == SB_THUMBTRACK) return false;
  *due = t.nextRepeat;
  return true;
}

void scroll_track_cancel(HWND window) {
  bool mine;
  {
    Lock lock;
    const ScrollTrack& t = current_queue().track;
    // Compared under the lock, while end_track runs after it is released because it takes the lock
    // itself and sends messages.
    mine = t.active && t.window == hv(window);
  }
  if (mine) end_track(true);
}

}  // namespace detail

}  // namespace kvp::usr
