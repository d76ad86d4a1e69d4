// The menu loop: popup windows of class "#32768", the keyboard and the mouse
// while a menu is shown, the menu bar's selection, and the choice posted to
// the owner when the loop closes.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/menu/menu_internal.h"
#include "platform/user/sysparams.h"

namespace kvp::usr::menu {

using namespace detail;

namespace {

// One open popup. The menu is kept as a handle value, not a pointer, and looked up again through
// live() at each use, so a menu destroyed while shown is found missing instead of being
// dereferenced.
struct Level {
  std::uint32_t menu = 0;
  HWND window = nullptr;
  // -1 means no item is selected; step() then starts from an end of the menu instead of moving
  // from an item.
  std::int32_t selected = -1;
};

// State of one menu loop. It lives on the stack of the function that calls run(), and the rest of
// the code reaches it through t_loop.
struct Loop {
  HWND owner = nullptr;
  std::uint32_t flags = 0;
  bool notify = true;
  bool tracked = false;     // track_popup_menu (else the menu bar)
  std::uint32_t bar = 0;    // the bar menu of the owner, bar loops only
  std::int32_t barSelected = -1;
  // Open popups, outermost first. levels[d + 1] is the submenu opened from the selected item of
  // levels[d], so closing always works from the back.
  std::vector<Level> levels;
  // Set once and never cleared. Message handlers can set it in the middle of an operation, which
  // is why loop_alive() is asked again after messages are sent.
  bool done = false;
  // Tells a choice from a cancel; the three fields below mean something only when this is true.
  bool chosen = false;
  std::uint32_t chosenMenu = 0;
  std::uint32_t chosenId = 0;
  std::uint32_t chosenPos = 0;
  bool haveExclude = false;
  Rect exclude{};
};

// The innermost running loop of this thread, null when there is none. run() sets it and restores
// the outer one, so nested loops form a chain.
thread_local Loop* t_loop = nullptr;

constexpr char16_t kPopupClass[] = u"#32768";

Rect popup_client(HWND w) {
  Rect r{};
  get_client_rect(w, &r);
  return r;
}

LRESULT popup_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam);

// The static initializer registers the class on the first call only; later calls cost a flag test.
void ensure_class() {
  static const bool once = [] {
    WindowClass wc{};
    wc.style = CS_SAVEBITS;
    wc.proc = popup_proc;
    wc.className = kPopupClass;
    return register_class(wc) != 0;
  }();
  (void)once;
}

// Looks only in the innermost loop. The pointer goes stale as soon as levels grows or shrinks, so
// a caller copies the level before doing anything that may run other code.
Level* level_of(HWND window) {
  if (!t_loop) return nullptr;
  for (Level& l : t_loop->levels) {
    if (l.window == window) return &l;
  }
  return nullptr;
}

LRESULT popup_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PaintStruct ps{};
      HDC hdc = begin_paint(window, &ps);
      // A window with no level is still validated by the begin and end calls around this, so it
      // does not keep asking to be painted.
      if (Level* l = level_of(window)) {
        const Level copy = *l;
        paint_popup(hm(copy.menu), t_loop->owner, hdc, popup_client(window), copy.selected);
      }
      end_paint(window, &ps);
      return 0;
    }
    // Reports the background as erased, leaving all drawing to WM_PAINT and avoiding a flash
    // between the two.
    case WM_ERASEBKGND: return 1;
    // A click on a popup must not take activation from the owner, whose window looks active while
    // its menu is open.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    default: return def_window_proc(window, message, wParam, lParam);
  }
}

Menu* live(std::uint32_t menu) { return table().menus.get(menu); }

// Copies the item under the lock so that callers can go on to send messages without holding it or
// a pointer into the items. False for a dead menu or a position out of range, -1 included.
bool item_copy(std::uint32_t menu, std::int32_t pos, Item* out, std::uint32_t* sysOwner = nullptr) {
  Lock lock;
  Menu* m = live(menu);
  if (!m || pos < 0 || static_cast<std::size_t>(pos) >= m->items.size()) return false;
  *out = m->items[static_cast<std::size_t>(pos)];
  if (sysOwner) *sysOwner = m->sysOwner;
  return true;
}

std::int32_t item_count(std::uint32_t menu) {
  Lock lock;
  Menu* m = live(menu);
  return m ? static_cast<std::int32_t>(m->items.size()) : 0;
}

bool is_sys(std::uint32_t menu) {
  Lock lock;
  Menu* m = live(menu);
  return m && m->sysOwner;
}

// Marks the loop finished and wakes run_modal_loop through the frame registered for the owner.
// Repeated calls do nothing, so a second call cannot end another frame of the same window. The
// answer 1 is not read by run().
void end_loop(Loop& loop) {
  if (loop.done) return;
  loop.done = true;
  end_modal_loop(loop.owner, 1);
}

// Not a pure test: when the owner window is gone it also marks the loop done, so later checks fail
// at once.
bool loop_alive(Loop& loop) {
  if (loop.done) return false;
  if (!is_window(loop.owner)) {
    loop.done = true;
    return false;
  }
  return true;
}

// Tells the owner about the highlighted item. The low word is the position for an item with a
// submenu and the id otherwise: a submenu at position 2 gives 2 with MF_POPUP, a command with id
// 100 gives 100 without it.
void send_select(Loop& loop, std::uint32_t menu, std::int32_t pos, bool mouse) {
  if (!loop.notify) return;
  Item it;
  if (!item_copy(menu, pos, &it)) return;
  std::uint32_t flags = ((it.state | it.type) & 0xFFFF) | MF_HILITE;
  if (it.submenu) flags |= MF_POPUP;
  if (mouse) flags |= MF_MOUSESELECT;
  if (is_sys(menu)) flags |= MF_SYSMENU;
  const std::uint32_t low = it.submenu ? static_cast<std::uint32_t>(pos) : it.id;
  send_message(loop.owner, WM_MENUSELECT, make_wparam(static_cast<std::uint16_t>(low), static_cast<std::uint16_t>(flags)),
               reinterpret_cast<LPARAM>(hm(menu)));
}

void redraw_level(const Level& l) {
  if (l.window) redraw_window(l.window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void redraw_bar(Loop& loop) {
  if (loop.bar) draw_menu_bar(loop.owner);
}

// Closes the innermost popup. The level is copied first because the owner's handler runs in
// between, and it is popped before the window is destroyed so that messages sent during
// destruction no longer find it.
void close_level(Loop& loop) {
  if (loop.levels.empty()) return;
  const Level l = loop.levels.back();
  if (l.window) show_window(l.window, SW_HIDE);
  if (loop.notify) {
    send_message(loop.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(hm(l.menu)),
                 is_sys(l.menu) ? make_lparam(0, 0x2000) : 0);
  }
  {
    Lock lock;
    if (Menu* m = live(l.menu)) {
      // Cleared only when it still names this window; the menu may have been shown in another
      // popup since.
      if (m->shownIn == hv(l.window)) m->shownIn = 0;
    }
  }
  loop.levels.pop_back();
  if (l.window && is_window(l.window)) destroy_window(l.window);
}

// Closes from the innermost popup outwards until depth levels remain; depth 0 closes all of them.
void close_to(Loop& loop, std::size_t depth) {
  while (loop.levels.size() > depth) close_level(loop);
}

Rect work_area() {
  Rect r{};
  system_parameters_info(SPI_GETWORKAREA, 0, &r, 0);
  return r;
}

// Edges are half open, so rectangles that merely touch do not overlap. A popup placed exactly at
// the excluded area's bottom counts as clear of it.
bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Places a popup of size w x h for a request at (x, y): the alignment of the
// flags, kept on the work area and off the excluded area.
Point place(const Loop& loop, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, std::uint32_t flags) {
  // Centre alignment is tested before right alignment. For a popup 100 wide requested at x = 500,
  // centre gives 450, right gives 400 and neither leaves 500.
  if (flags & TPM_CENTERALIGN) x -= w / 2;
  else if (flags & TPM_RIGHTALIGN) x -= w;
  if (flags & TPM_VCENTERALIGN) y -= h / 2;
  else if (flags & TPM_BOTTOMALIGN) y -= h;
  const Rect wa = work_area();
  auto clamp = [&](std::int32_t& v, std::int32_t size, std::int32_t lo, std::int32_t hi) {
    if (v + size > hi) v = hi - size;
    // The low edge is applied last and wins, so a popup larger than the work area shows its top
    // left part. With size 100 and hi 1920, a v of 1900 becomes 1820.
    if (v < lo) v = lo;
  };
  clamp(x, w, wa.left, wa.right);
  clamp(y, h, wa.top, wa.bottom);
  if (loop.haveExclude && overlaps(Rect{x, y, x + w, y + h}, loop.exclude)) {
    const Rect& e = loop.exclude;
    // TPM_VERTICAL moves the popup below the excluded area, or above it when there is no room;
    // without the flag it moves to the right, or else to the left.
    if (flags & TPM_VERTICAL) {
      y = (e.bottom + h <= wa.bottom) ? e.bottom : e.top - h;
    } else {
      x = (e.right + w <= wa.right) ? e.right : e.left - w;
    }
  }
  return Point{x, y};
}

// Opens a popup for menu at a screen point (the item that opens it: its
// position in the parent for WM_INITMENUPOPUP). False when the loop ended.
bool open_popup(Loop& loop, std::uint32_t menu, std::int32_t x, std::int32_t y, std::uint32_t flags,
                std::int32_t parentPos, const Rect* besideItem) {
  ensure_class();
  // Created hidden at 1 x 1 because the real size is known only after the owner has had
  // WM_INITMENUPOPUP and the layout has run.
  HWND w = create_window(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, u"", WS_POPUP | WS_BORDER, 0, 0, 1, 1,
                         loop.owner, nullptr, nullptr, nullptr);
  if (!w) return false;
  // Pushed before any message goes out, so that menu_destroyed() and close_level() know this
  // popup. On a later false return the level stays on the stack, and run() closes it at the end.
  loop.levels.push_back(Level{menu, w, -1});
  {
    Lock lock;
    if (Menu* m = live(menu)) m->shownIn = hv(w);
  }
  if (loop.notify) {
    send_message(loop.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hm(menu)),
                 make_lparam(parentPos < 0 ? 0 : parentPos, is_sys(menu) ? 1 : 0));
  }
  // The owner's handler may have ended the loop, destroyed the menu or destroyed the window, so
  // each is checked before the layout uses them.
  if (!loop_alive(loop) || !is_menu(hm(menu)) || !is_window(w)) return false;
  const Size size = layout_popup(hm(menu), loop.owner);
  if (!loop_alive(loop) || !is_window(w)) return false;
  // One pixel on each side for the WS_BORDER frame, since the layout gives the size of the client
  // area.
  const std::int32_t pw = size.cx + 2, ph = size.cy + 2;
  Point at;
  if (besideItem) {
    // A submenu opens at the right of its item, or at its left when it
    // would not fit.
    const Rect wa = work_area();
    at.x = besideItem->right;
    if (at.x + pw > wa.right) at.x = std::max(wa.left, besideItem->left - pw);
    at.y = besideItem->top - 3;
    if (at.y + ph > wa.bottom) at.y = std::max(wa.top, wa.bottom - ph);
  } else {
    // The alignment flags matter only here. Submenus are placed by their item instead, and bar
    // popups pass 0 and so open with their top left corner at the point.
    at = place(loop, x, y, pw, ph, flags);
  }
  set_window_pos(w, HWND_TOPMOST, at.x, at.y, pw, ph, SWP_SHOWWINDOW | SWP_NOACTIVATE);
  return loop_alive(loop);
}

// Screen rectangle of an item of an open level.
Rect item_screen_rect(const Level& l, std::int32_t pos) {
  Item it;
  if (!item_copy(l.menu, pos, &it)) return Rect{};
  Point o{0, 0};
  client_to_screen(l.window, &o);
  return Rect{it.rect.left + o.x, it.rect.top + o.y, it.rect.right + o.x, it.rect.bottom + o.y};
}

// Stricter than selectable(): greyed and disabled items fail here, yet the mouse and move_bar()
// may still highlight them. Opening a submenu and choosing a command both require this test.
bool enabled(const Item& it) { return selectable(it) && !(it.state & MF_GRAYED) && !(it.state & MF_DISABLED); }

// Selects pos in the level at depth. Deeper popups close first, even when the selection does not
// change, because they belong to the item selected before. The new selection is stored before the
// redraw, since painting reads it from the level.
void select_in(Loop& loop, std::size_t depth, std::int32_t pos, bool mouse) {
  if (depth >= loop.levels.size()) return;
  close_to(loop, depth + 1);
  Level& l = loop.levels[depth];
  if (l.selected == pos) return;
  l.selected = pos;
  // A copy, because the redraw and the message below run other code that may change levels and
  // leave the reference dangling.
  const Level copy = l;
  redraw_level(copy);
  if (pos >= 0) send_select(loop, copy.menu, pos, mouse);
}

// Moves the selection of the innermost level by step over its enabled items.
void step(Loop& loop, std::int32_t delta) {
  if (loop.levels.empty()) return;
  const std::size_t depth = loop.levels.size() - 1;
  const Level l = loop.levels[depth];
  const std::int32_t n = item_count(l.menu);
  std::int32_t pos = l.selected;
  for (std::int32_t k = 0; k < n; ++k) {
    // Adding n keeps the remainder non-negative. With 5 items, down from 4 gives (4 + 1 + 5) % 5 =
    // 0 and up from 0 gives (0 - 1 + 5) % 5 = 4. With nothing selected, down starts at the first
    // item and up at the last.
    pos = pos < 0 ? (delta > 0 ? 0 : n - 1) : (pos + delta + n) % n;
    Item it;
    if (item_copy(l.menu, pos, &it) && enabled(it)) {
      select_in(loop, depth, pos, false);
      return;
    }
  }
}

void open_bar_item(Loop& loop, std::int32_t pos, bool selectFirst);

// Opens the submenu of the selected item of a level.
bool open_sub(Loop& loop, std::size_t depth, bool selectFirst) {
  const Level l = loop.levels[depth];
  Item it;
  if (l.selected < 0 || !item_copy(l.menu, l.selected, &it) || !it.submenu || !enabled(it)) return false;
  if (loop.levels.size() > depth + 1 && loop.levels[depth + 1].menu == it.submenu) return true;
  close_to(loop, depth + 1);
  const Rect r = item_screen_rect(l, l.selected);
  if (!open_popup(loop, it.submenu, 0, 0, 0, l.selected, &r)) return false;
  // Keyboard opening highlights the first enabled item; opening by mouse leaves the new popup
  // without a selection.
  if (selectFirst) step(loop, 1);
  return true;
}

// Records the choice and ends the loop; run() reports it after the popups are gone. A disabled
// item or one with a submenu is ignored, so clicking it leaves the menu open.
void choose(Loop& loop, std::uint32_t menu, std::int32_t pos) {
  Item it;
  if (!item_copy(menu, pos, &it) || !enabled(it) || it.submenu) return;
  loop.chosen = true;
  loop.chosenMenu = menu;
  loop.chosenId = it.id;
  loop.chosenPos = static_cast<std::uint32_t>(pos);
  end_loop(loop);
}

// Activates an item: a submenu opens, a command is chosen.
void activate(Loop& loop, std::size_t depth, std::int32_t pos) {
  Item it;
  const Level l = loop.levels[depth];
  if (!item_copy(l.menu, pos, &it)) return;
  select_in(loop, depth, pos, false);
  if (it.submenu) {
    open_sub(loop, depth, true);
  } else {
    choose(loop, l.menu, pos);
  }
}

void select_bar(Loop& loop, std::int32_t pos, bool mouse) {
  if (loop.barSelected == pos) return;
  // Stored before the redraw, because paint_menu_bar() asks bar_selection() which item to
  // highlight.
  loop.barSelected = pos;
  redraw_bar(loop);
  if (pos >= 0) send_select(loop, loop.bar, pos, mouse);
}

void open_bar_item(Loop& loop, std::int32_t pos, bool selectFirst) {
  // The old popups go first: they hang from the bar item that is about to lose the selection. An
  // item without a submenu, or a disabled one, ends up selected with nothing open below it.
  close_to(loop, 0);
  select_bar(loop, pos, false);
  Item it;
  if (!item_copy(loop.bar, pos, &it) || !it.submenu || !enabled(it)) return;
  Rect wr{};
  get_window_rect(loop.owner, &wr);
  // Bar item rectangles are relative to the window's top left corner, not its client area. With
  // the window at x = 100, an item from 8 to 60 covers 108 to 160 on screen.
  const Rect r{wr.left + it.rect.left, wr.top + it.rect.top, wr.left + it.rect.right, wr.top + it.rect.bottom};
  if (!open_popup(loop, it.submenu, r.left, r.bottom, 0, pos, nullptr)) return;
  if (selectFirst) step(loop, 1);
}

// Moves along the bar with wrap-around. If a popup was open the next item's popup opens as well;
// otherwise only the highlight moves. Disabled items are not skipped, since the test is
// selectable() and not enabled().
void move_bar(Loop& loop, std::int32_t delta) {
  const std::int32_t n = item_count(loop.bar);
  if (n <= 0) return;
  const bool wasOpen = !loop.levels.empty();
  std::int32_t pos = loop.barSelected;
  for (std::int32_t k = 0; k < n; ++k) {
    pos = pos < 0 ? 0 : (pos + delta + n) % n;
    Item it;
    if (item_copy(loop.bar, pos, &it) && selectable(it)) break;
  }
  if (wasOpen) {
    open_bar_item(loop, pos, true);
  } else {
    select_bar(loop, pos, false);
  }
}

// The position of the item under a screen point in a level, or -1.
std::int32_t hit_level(const Level& l, Point pt) {
  Point c = pt;
  screen_to_client(l.window, &c);
  Lock lock;
  Menu* m = live(l.menu);
  if (!m) return -1;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const Rect& r = m->items[i].rect;
    // The right and bottom edges are excluded, so a point on the border of two adjoining items
    // belongs to just one of them.
    if (c.x >= r.left && c.x < r.right && c.y >= r.top && c.y < r.bottom) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// Uses the whole window rectangle, frame included. A press on a popup's border therefore counts as
// inside the menu and does not close it.
bool in_window(HWND w, Point pt) {
  Rect r{};
  return get_window_rect(w, &r) && pt.x >= r.left && pt.x < r.right && pt.y >= r.top && pt.y < r.bottom;
}

std::int32_t hit_bar(Loop& loop, Point pt) {
  // Loops without a bar always miss here, so on_press() treats a press outside their popups as a
  // cancel.
  if (!loop.bar) return -1;
  Rect wr{};
  get_window_rect(loop.owner, &wr);
  const Point c{pt.x - wr.left, pt.y - wr.top};
  Lock lock;
  Menu* m = live(loop.bar);
  if (!m) return -1;
  for (std::size_t i = 0; i < m->items.size(); ++i) {
    const Rect& r = m->items[i].rect;
    if (c.x >= r.left && c.x < r.right && c.y >= r.top && c.y < r.bottom) return static_cast<std::int32_t>(i);
  }
  return -1;
}

// A level holding the point, innermost first; -1 for none.
std::int32_t level_at(Loop& loop, Point pt) {
  // Innermost first because a submenu may cover part of its parent, and the window on top must get
  // the point.
  for (std::size_t d = loop.levels.size(); d-- > 0;) {
    if (in_window(loop.levels[d].window, pt)) return static_cast<std::int32_t>(d);
  }
  return -1;
}

void on_press(Loop& loop, Point pt) {
  const std::int32_t d = level_at(loop, pt);
  if (d >= 0) {
    const std::int32_t pos = hit_level(loop.levels[static_cast<std::size_t>(d)], pt);
    if (pos >= 0) {
      select_in(loop, static_cast<std::size_t>(d), pos, true);
      // Does nothing for a command, which is chosen at the release; this lets the user press on
      // one item, drag and let go on another.
      open_sub(loop, static_cast<std::size_t>(d), false);
    }
    return;
  }
  const std::int32_t b = hit_bar(loop, pt);
  if (b >= 0) {
    // A second press on the bar item whose popup is open closes the whole menu.
    if (b == loop.barSelected && !loop.levels.empty()) {
      end_loop(loop);
    } else {
      open_bar_item(loop, b, false);
    }
    return;
  }
  // A press outside the popups and the bar cancels. filter() swallows the press, so the window
  // under it does not receive it.
  end_loop(loop);
}

void on_release(Loop& loop, Point pt) {
  const std::int32_t d = level_at(loop, pt);
  if (d < 0) {
    // A command on the bar itself is chosen at the release.
    const std::int32_t b = hit_bar(loop, pt);
    Item it;
    // The release must fall on the item that is still selected, so letting go over a different bar
    // command chooses nothing.
    if (b >= 0 && b == loop.barSelected && item_copy(loop.bar, b, &it) && !it.submenu) choose(loop, loop.bar, b);
    return;
  }
  const Level l = loop.levels[static_cast<std::size_t>(d)];
  const std::int32_t pos = hit_level(l, pt);
  if (pos < 0) return;
  Item it;
  if (!item_copy(l.menu, pos, &it)) return;
  if (it.submenu) {
    select_in(loop, static_cast<std::size_t>(d), pos, true);
    open_sub(loop, static_cast<std::size_t>(d), false);
  } else {
    choose(loop, l.menu, pos);
  }
}

void on_move(Loop& loop, Point pt) {
  const std::int32_t d = level_at(loop, pt);
  if (d >= 0) {
    const std::int32_t pos = hit_level(loop.levels[static_cast<std::size_t>(d)], pt);
    if (pos < 0) return;
    // Acts only on a change of item. select_in() closes deeper popups, so without this test each
    // small movement over a parent item would close its open submenu and open it again.
    if (loop.levels[static_cast<std::size_t>(d)].selected != pos) {
      select_in(loop, static_cast<std::size_t>(d), pos, true);
      open_sub(loop, static_cast<std::size_t>(d), false);
    }
    return;
  }
  const std::int32_t b = hit_bar(loop, pt);
  // The bar follows the pointer only while a popup is open; otherwise moving across it changes
  // nothing.
  if (b >= 0 && b != loop.barSelected && !loop.levels.empty()) open_bar_item(loop, b, false);
}

// Handles a typed letter in the innermost popup, or on the bar when none is open. One matching
// item is activated, several are cycled through, and with none the owner is asked by WM_MENUCHAR.
void on_char(Loop& loop, char16_t ch) {
  if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
  const bool inPopup = !loop.levels.empty();
  const std::uint32_t menu = inPopup ? loop.levels.back().menu : loop.bar;
  if (!menu) return;
  std::vector<std::int32_t> matches;
  {
    Lock lock;
    Menu* m = live(menu);
    if (!m) return;
    for (std::size_t i = 0; i < m->items.size(); ++i) {
      const Item& it = m->items[i];
      if (!(it.type & (MFT_OWNERDRAW | MFT_SEPARATOR)) && mnemonic(it.text) == ch) {
        matches.push_back(static_cast<std::int32_t>(i));
      }
    }
  }
  if (matches.size() == 1) {
    if (inPopup) {
      activate(loop, loop.levels.size() - 1, matches[0]);
    } else {
      open_bar_item(loop, matches[0], true);
    }
    return;
  }
  if (matches.size() > 1) {
    const std::int32_t cur = inPopup ? loop.levels.back().selected : loop.barSelected;
    // Falls back to the first match when none lies after the current item. With matches 1, 4 and
    // 6, a selection of 4 moves to 6 and a selection of 6 wraps to 1. Nothing is activated, so the
    // user confirms with Enter.
    std::int32_t next = matches[0];
    for (std::int32_t p : matches) {
      if (p > cur) {
        next = p;
        break;
      }
    }
    if (inPopup) {
      select_in(loop, loop.levels.size() - 1, next, false);
    } else {
      select_bar(loop, next, false);
    }
    return;
  }
  // No item takes the letter: the owner may.
  std::uint16_t kind = inPopup ? static_cast<std::uint16_t>(MF_POPUP) : 0;
  if (is_sys(menu)) kind = static_cast<std::uint16_t>(kind | MF_SYSMENU);
  const LRESULT answer =
      send_message(loop.owner, WM_MENUCHAR, make_wparam(ch, kind), reinterpret_cast<LPARAM>(hm(menu)));
  if (!loop_alive(loop)) return;
  // The answer packs the item position in its low word and the action in its high word: 3 with
  // MNC_EXECUTE activates the item at position 3.
  const std::int32_t pos = loword(static_cast<std::uintptr_t>(answer));
  switch (hiword(static_cast<std::uintptr_t>(answer))) {
    case MNC_CLOSE: end_loop(loop); break;
    case MNC_EXECUTE:
      if (inPopup) {
        activate(loop, loop.levels.size() - 1, pos);
      } else {
        open_bar_item(loop, pos, true);
      }
      break;
    case MNC_SELECT:
      if (inPopup) {
        select_in(loop, loop.levels.size() - 1, pos, false);
      } else {
        select_bar(loop, pos, false);
      }
      break;
    default: message_beep(0); break;
  }
}

void on_key(Loop& loop, std::int32_t vk) {
  const bool inPopup = !loop.levels.empty();
  switch (vk) {
    case VK_ESCAPE:
      // With a bar, Escape closes popups one by one and then leaves the bar selected, so one more
      // press ends the loop. Without a bar, closing the last popup would leave nothing to show, so
      // the loop ends there.
      if (inPopup && (loop.bar || loop.levels.size() > 1)) {
        close_level(loop);
      } else {
        end_loop(loop);
      }
      return;
    case VK_UP:
    case VK_DOWN:
      if (inPopup) {
        step(loop, vk == VK_DOWN ? 1 : -1);
      } else if (loop.barSelected >= 0) {
        open_bar_item(loop, loop.barSelected, true);
      }
      return;
    case VK_RIGHT:
      // Right enters a submenu if the selected item has one that can open, and otherwise moves on
      // to the next bar item.
      if (inPopup && open_sub(loop, loop.levels.size() - 1, true)) return;
      if (loop.bar) move_bar(loop, 1);
      return;
    case VK_LEFT:
      // Left goes back one level from a submenu; from the first popup or the bare bar it moves to
      // the previous bar item.
      if (loop.levels.size() > 1) {
        close_level(loop);
      } else if (loop.bar) {
        move_bar(loop, -1);
      }
      return;
    case VK_RETURN:
      if (inPopup) {
        const Level l = loop.levels.back();
        if (l.selected >= 0) activate(loop, loop.levels.size() - 1, l.selected);
      } else if (loop.barSelected >= 0) {
        Item it;
        if (item_copy(loop.bar, loop.barSelected, &it) && !it.submenu) {
          choose(loop, loop.bar, loop.barSelected);
        } else {
          open_bar_item(loop, loop.barSelected, true);
        }
      }
      return;
    case VK_MENU:
    case VK_F10: end_loop(loop); return;
    default: return;
  }
}

// Gets each message the modal loop takes, before dispatch. True means it was consumed and goes no
// further; false lets painting, timers and the like reach their windows as usual.
bool filter(Loop& loop, Message& m) {
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      const auto vk = static_cast<std::int32_t>(m.wParam);
      switch (vk) {
        case VK_ESCAPE:
        case VK_UP:
        case VK_DOWN:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_RETURN:
        case VK_MENU:
        case VK_F10: on_key(loop, vk); break;
        // run_modal_loop() does not translate consumed messages, so it is done here. The WM_CHAR
        // or WM_SYSCHAR this produces comes back through filter() and reaches on_char().
        default: translate_message(&m); break;
      }
      return true;
    }
    case WM_CHAR:
    case WM_SYSCHAR: on_char(loop, static_cast<char16_t>(m.wParam)); return true;
    case WM_KEYUP:
    case WM_SYSKEYUP:
    case WM_DEADCHAR:
    // Swallowed so that the owner does not see the release of a key whose press the menu took.
    case WM_SYSDEADCHAR: return true;
    default: break;
  }
  const bool client = m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST;
  const bool nc = m.message >= WM_NCMOUSEMOVE && m.message <= WM_NCMBUTTONDBLCLK;
  if (!client && !nc) return false;
  Point pt{get_x_lparam(m.lParam), get_y_lparam(m.lParam)};
  if (client) {
    // Wheel messages carry screen coordinates already, so they must leave before the conversion
    // below; the menu ignores them.
    if (m.message == WM_MOUSEWHEEL || m.message == WM_MOUSEHWHEEL) return true;
    // Client mouse messages are relative to the window that got them, non-client ones are in
    // screen coordinates. After this, every handler works with a screen point.
    client_to_screen(m.hwnd, &pt);
  }
  switch (m.message) {
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
    case WM_NCMBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: on_press(loop, pt); break;
    case WM_LBUTTONUP:
    case WM_NCLBUTTONUP: on_release(loop, pt); break;
    case WM_RBUTTONUP:
    case WM_NCRBUTTONUP:
      // The right button opens items when pressed in any case, but its release chooses only if the
      // caller asked for TPM_RIGHTBUTTON.
      if (loop.flags & TPM_RIGHTBUTTON) on_release(loop, pt);
      break;
    case WM_MOUSEMOVE:
    case WM_NCMOUSEMOVE: on_move(loop, pt); break;
    default: break;
  }
  return true;
}

// Runs the loop whose first state the caller set up; the chosen id or 0.
std::uint32_t run(Loop& loop, const std::function<void(Loop&)>& start) {
  // Kept so that a loop started from a handler of another one gives the thread back to the outer
  // loop when it ends.
  Loop* outer = t_loop;
  t_loop = &loop;
  if (loop.notify) {
    send_message(loop.owner, WM_ENTERMENULOOP, loop.tracked ? 1 : 0, 0);
    const std::uint32_t first = loop.bar ? loop.bar : 0;
    // Sent here for bar loops only; popup loops send WM_INITMENU from their start function, where
    // the menu is known.
    if (first) send_message(loop.owner, WM_INITMENU, reinterpret_cast<WPARAM>(hm(first)), 0);
  }
  if (loop_alive(loop)) start(loop);
  // The loop takes every press, inside its windows or not.
  HWND oldCapture = get_capture();
  if (loop_alive(loop)) set_capture(loop.owner);
  // The start function may already have made a choice or lost the owner; the modal loop is then
  // skipped and the cleanup below still runs.
  if (loop_alive(loop)) {
    run_modal_loop(
        ModalKind::Menu, loop.owner, 0, [&](Message& m) { return filter(loop, m); },
        [&]() {
          if (loop.notify && !loop.done) {
            HWND top = loop.levels.empty() ? nullptr : loop.levels.back().window;
            send_message(loop.owner, WM_ENTERIDLE, MSGF_MENU, reinterpret_cast<LPARAM>(top));
          }
        });
  }
  // The modal loop can also end by quitting, by cancelling or by the loss of its window, without
  // end_loop(). Setting the flag here makes end_menu() and menu_destroyed() harmless when handlers
  // call them during the cleanup.
  loop.done = true;
  const bool ownerAlive = is_window(loop.owner);
  // Released only if this loop took the capture: an owner that held it before keeps it, and a
  // window that captured since is left alone.
  if (ownerAlive && get_capture() == loop.owner && oldCapture != loop.owner) release_capture();
  if (loop.notify && ownerAlive) send_message(loop.owner, WM_MENUSELECT, make_wparam(0, 0xFFFF), 0);
  // Runs even when the owner is gone, since the popups and each menu's shownIn mark must be
  // cleared in any case.
  close_to(loop, 0);
  if (loop.bar) {
    loop.barSelected = -1;
    if (ownerAlive) redraw_bar(loop);
  }
  if (loop.notify && ownerAlive) send_message(loop.owner, WM_EXITMENULOOP, loop.tracked ? 1 : 0, 0);
  t_loop = outer;
  if (!loop.chosen || !ownerAlive) return 0;
  // With TPM_RETURNCMD the id is only returned. Otherwise it is posted, not sent, so the owner
  // handles the command after this call has unwound.
  if (!(loop.flags & TPM_RETURNCMD)) {
    std::uint32_t sysOwner = 0, style = 0;
    {
      Lock lock;
      // Handlers run during the cleanup may have destroyed the menu. The two values then stay 0
      // and the choice takes the ordinary command route.
      if (Menu* m = live(loop.chosenMenu)) {
        sysOwner = m->sysOwner;
        style = m->style;
      }
    }
    // A system menu comes first and posts WM_SYSCOMMAND to the window it belongs to.
    // MNS_NOTIFYBYPOS is next, with position and menu in place of an id, and a plain WM_COMMAND is
    // last.
    if (sysOwner) {
      post_message(hp(sysOwner), WM_SYSCOMMAND, loop.chosenId, 0);
    } else if (style & MNS_NOTIFYBYPOS) {
      post_message(loop.owner, WM_MENUCOMMAND, loop.chosenPos, reinterpret_cast<LPARAM>(hm(loop.chosenMenu)));
    } else if (!(loop.flags & TPM_NONOTIFY)) {
      post_message(loop.owner, WM_COMMAND, make_wparam(static_cast<std::uint16_t>(loop.chosenId), 0), 0);
    }
  }
  return loop.chosenId;
}

HWND root_of(HWND window) {
  HWND root = get_ancestor(window, GA_ROOT);
  return root ? root : window;
}

}  // namespace

}  // namespace kvp::usr::menu

namespace kvp::usr {

using namespace menu;

// Shows a popup menu and returns once it has closed. With TPM_RETURNCMD the result is the chosen
// id, 0 for none; without it the result is 1 even if the user cancelled, and 0 means a rejected
// argument.
std::int32_t track_popup_menu_ex(HMENU handle, std::uint32_t flags, std::int32_t x, std::int32_t y, HWND owner,
                                 const TpmParams* params) {
  if (!is_menu(handle)) {
    detail::set_error(ERROR_INVALID_MENU_HANDLE);
    return 0;
  }
  if (!is_window(owner)) {
    detail::set_error(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A second menu on the same thread is refused unless the caller asks for nesting with
  // TPM_RECURSE.
  if (t_loop && !(flags & TPM_RECURSE)) {
    detail::set_error(ERROR_POPUP_ALREADY_ACTIVE);
    return 0;
  }
  if (params && params->cbSize != sizeof(TpmParams)) {
    detail::set_error(ERROR_INVALID_PARAMETER);
    return 0;
  }
  Loop loop;
  loop.owner = owner;
  loop.flags = flags;
  loop.notify = !(flags & TPM_NONOTIFY);
  loop.tracked = true;
  if (params) {
    loop.haveExclude = true;
    loop.exclude = params->rcExclude;
  }
  const std::uint32_t menu = hv(handle);
  const std::uint32_t id = run(loop, [&](Loop& l) {
    if (l.notify) send_message(l.owner, WM_INITMENU, reinterpret_cast<WPARAM>(handle), 0);
    if (loop_alive(l)) open_popup(l, menu, x, y, flags, 0, nullptr);
  });
  if (flags & TPM_RETURNCMD) return static_cast<std::int32_t>(id);
  return 1;
}

// The reserved argument and the rectangle are ignored, so a popup opened this way has no excluded
// area.
std::int32_t track_popup_menu(HMENU menu, std::uint32_t flags, std::int32_t x, std::int32_t y, std::int32_t,
                              HWND owner, const Rect*) {
  return track_popup_menu_ex(menu, flags, x, y, owner, nullptr);
}

// Ends the innermost loop of the calling thread; an outer loop goes on. False when no menu is
// shown.
bool end_menu() {
  if (!t_loop) return false;
  end_loop(*t_loop);
  return true;
}

// Gives an item's screen rectangle. A menu shown as a popup uses its popup's client origin, and a
// bar uses its window's corner. False for a menu that is neither.
bool get_menu_item_rect(HWND window, HMENU handle, std::uint32_t position, Rect* out) {
  if (!out) return false;
  std::uint32_t shownIn = 0, barOf = 0;
  Rect r{};
  {
    // Everything needed is copied inside this block, so the window calls below run without the
    // lock.
    detail::Lock lock;
    Menu* m = menu::get(handle);
    if (!m || position >= m->items.size()) return false;
    r = m->items[position].rect;
    shownIn = m->shownIn;
    barOf = m->barOf;
  }
  if (shownIn) {
    Point o{0, 0};
    client_to_screen(detail::hp(shownIn), &o);
    *out = Rect{r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    return true;
  }
  // A null window means the one the menu is recorded as the bar of. The check that follows rejects
  // a menu that is not that window's bar.
  HWND bar = window ? window : detail::hp(barOf);
  if (get_menu(bar) != handle) return false;
  Rect wr{};
  get_window_rect(bar, &wr);
  *out = Rect{r.left + wr.left, r.top + wr.top, r.right + wr.left, r.bottom + wr.top};
  return true;
}

namespace driver {
// Chooses a command by id in the running loop, as a click would. Menus are tried from the
// innermost popup out to the bar, so an id present in two open menus resolves to the innermost one
// where it is enabled.
bool menu_choose(std::uint32_t id) {
  Loop* loop = t_loop;
  if (!loop || loop->done) return false;
  std::vector<std::uint32_t> menus;
  for (auto it = loop->levels.rbegin(); it != loop->levels.rend(); ++it) menus.push_back(it->menu);
  if (loop->bar) menus.push_back(loop->bar);
  for (std::uint32_t m : menus) {
    std::uint32_t in = 0;
    std::int32_t pos = -1;
    {
      detail::Lock lock;
      Found f = find_item(live(m), id, false);
      if (!f.menu || f.menu->items[f.index].submenu || !enabled(f.menu->items[f.index])) continue;
      in = f.menu->self;
      pos = static_cast<std::int32_t>(f.index);
    }
    // Called after the lock is released, because it ends the loop; choose() looks the item up
    // again by menu and position.
    choose(*loop, in, pos);
    return loop->chosen;
  }
  return false;
}
}  // namespace driver

}  // namespace kvp::usr

namespace kvp::usr::menu {

// The highlighted bar item for painting. It is -1 unless the running loop belongs to this window's
// bar, so other windows are drawn without a highlight.
std::int32_t bar_selection(HWND window) {
  Loop* loop = t_loop;
  if (!loop || !loop->bar || loop->owner != window) return -1;
  return loop->barSelected;
}

// Ends the innermost loop if the menu being destroyed is its bar or one of its open popups; an
// unrelated menu changes nothing.
void menu_destroyed(std::uint32_t menu) {
  Loop* loop = t_loop;
  if (!loop || loop->done) return;
  bool shown = loop->bar == menu;
  for (Level& l : loop->levels) shown = shown || l.menu == menu;
  if (shown) end_loop(*loop);
}

// Opens a menu from the keyboard. Key 0 selects the first bar item, a space opens the system menu
// and a letter looks for its bar item. A window without a bar gets the system menu for key 0 as
// well. Ignored while a loop runs on the thread.
void key_menu(HWND window, char16_t key) {
  HWND root = root_of(window);
  if (t_loop) return;
  HMENU bar = get_menu(root);
  const bool hasBar = bar && is_menu(bar) && get_menu_item_count(bar) > 0;
  const bool sysMenu = (get_window_long(root, GWL_STYLE) & WS_SYSMENU) != 0;
  if (key == u' ' || (!hasBar && key == 0)) {
    if (!sysMenu) return;
    HMENU sys = get_system_menu(root, false);
    Rect wr{};
    get_window_rect(root, &wr);
    const std::int32_t frame = gdi::get_system_metrics(SM_CXFRAME);
    Loop loop;
    loop.owner = root;
    loop.tracked = false;
    run(loop, [&](Loop& l) {
      send_message(l.owner, WM_INITMENU, reinterpret_cast<WPARAM>(sys), 0);
      // Just under the caption, inside the frame: with the window at (100, 100), a frame of 4 and
      // a caption of 20, the request is for (104, 124).
      if (loop_alive(l)) open_popup(l, hv(sys), wr.left + frame, wr.top + frame + gdi::get_system_metrics(SM_CYCAPTION), 0, 0, nullptr);
      if (loop_alive(l)) step(l, 1);
    });
    return;
  }
  if (!hasBar) {
    if (key) message_beep(0);
    return;
  }
  // The bar needs its layout for positions.
  layout_bar(root, bar, bar_strip(root), nullptr, -1);
  std::int32_t pos = 0;
  if (key) {
    char16_t ch = key;
    if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
    pos = -1;
    const std::int32_t n = get_menu_item_count(bar);
    // Stops at the first match. Unlike on_char(), which cycles, there is no selection yet to move
    // on from.
    for (std::int32_t i = 0; i < n && pos < 0; ++i) {
      Item it;
      if (item_copy(hv(bar), i, &it) && !(it.type & (MFT_OWNERDRAW | MFT_SEPARATOR)) && mnemonic(it.text) == ch) pos = i;
    }
    if (pos < 0) {
      // Asked before a loop exists, so an owner that declines never sees the menu loop start. Only
      // MNC_EXECUTE and MNC_SELECT supply a position to go on with.
      const LRESULT answer = send_message(root, WM_MENUCHAR, make_wparam(ch, 0), reinterpret_cast<LPARAM>(bar));
      const std::uint32_t kind = hiword(static_cast<std::uintptr_t>(answer));
      if (kind == MNC_EXECUTE || kind == MNC_SELECT) {
        pos = loword(static_cast<std::uintptr_t>(answer));
      } else {
        if (kind == MNC_IGNORE) message_beep(0);
        return;
      }
    }
  }
  Loop loop;
  loop.owner = root;
  loop.bar = hv(bar);
  run(loop, [&](Loop& l) {
    if (key) {
      Item it;
      if (item_copy(l.bar, pos, &it) && !it.submenu) {
        select_bar(l, pos, false);
        if (enabled(it)) {
          l.chosen = true;
          l.chosenMenu = l.bar;
          l.chosenId = it.id;
          l.chosenPos = static_cast<std::uint32_t>(pos);
          // Set directly instead of through end_loop(): this loop has no modal frame yet, and
          // end_modal_loop() could match an outer frame of the same window. run() then skips its
          // modal loop and reports the choice.
          l.done = true;
        }
        return;
      }
      open_bar_item(l, pos, true);
    } else {
      select_bar(l, pos, false);
    }
  });
}

// Starts a bar loop from a mouse press at a screen point. The bar is laid out first so that the
// hit test uses current item rectangles, and a press that misses the items starts no loop.
void mouse_menu(HWND window, Point screen) {
  HWND root = root_of(window);
  if (t_loop) return;
  HMENU bar = get_menu(root);
  if (!bar || !is_menu(bar)) return;
  layout_bar(root, bar, bar_strip(root), nullptr, -1);
  Loop loop;
  loop.owner = root;
  loop.bar = hv(bar);
  const std::int32_t pos = hit_bar(loop, screen);
  if (pos < 0) return;
  run(loop, [&](Loop& l) {
    Item it;
    if (item_copy(l.bar, pos, &it) && !it.submenu) {
      // on_release() accepts a bar command only if it is the selected item, so the selection has
      // to be made now.
      select_bar(l, pos, true);
      return;  // a command on the bar is chosen at the button's release
    }
    open_bar_item(l, pos, false);
  });
}

}  // namespace kvp::usr::menu

namespace kvp::usr::detail {
// Draws the bar with the running loop's highlight, if any. Without a valid menu the strip is
// filled with the menu colour.
void paint_menu_bar(HWND window, HDC hdc, const Rect& bar) {
  HMENU m = get_menu(window);
  if (!m || !is_menu(m)) {
    gdi::fill_rect(hdc, &bar, gdi::get_sys_color_brush(COLOR_MENU));
    return;
  }
  menu::layout_bar(window, m, bar, hdc, menu::bar_selection(window));
}
}  // namespace kvp::usr::detail
