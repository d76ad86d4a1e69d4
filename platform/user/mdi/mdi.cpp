// The "MDIClient" class and the default procedures of MDI frames and children.
#include "platform/user/mdi/mdi.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/user/input.h"

namespace kvp::usr {

namespace {

// Runs multiple-document windows around one Client record, which the "MDIClient" window owns
// through its extra bytes. The default procedures of frame and child hold no state: they find the
// record through the client window and either change it directly or send the client a WM_MDI
// message. Nearly every step sends further messages that come back into these procedures, so
// fields are often set before a call that reads them again. A child's WM_SIZE drives the buttons
// on the frame's bar, and a change of children, titles or activation rebuilds the window list.
constexpr std::uint32_t kListMax = 9;  // windows listed before "More Windows..."

struct Client {
  HMENU windowMenu = nullptr;
  std::uint32_t firstId = 0;
  std::vector<HWND> children;  // creation order: the list order and the ids
  HWND active = nullptr;
  HWND maximized = nullptr;    // the child whose system menu is on the frame's bar
  HMENU barWithButtons = nullptr;
  std::u16string frameTitle;   // the frame's own title while a child is maximised
  // Set while this code changes the frame's title, so that def_frame_proc can tell its own
  // WM_SETTEXT from one sent by the program.
  bool settingTitle = false;
  std::uint32_t listed = 0;    // items the window list added (separator included)
};

// The class name is checked first because the extra bytes of another class would not hold a Client
// pointer. The result is also null before WM_CREATE and after WM_NCDESTROY, so callers must test
// it.
Client* client_of(HWND client) {
  if (get_class_name(client) != u"MDIClient") return nullptr;
  return reinterpret_cast<Client*>(get_window_long_ptr(client, 0));
}

HWND frame_of(HWND client) { return get_parent(client); }

// Takes c.listed items off the end of the menu, so the list must still be the last thing in it. A
// menu that has been destroyed only has its count reset.
void remove_list(Client& c) {
  if (!c.windowMenu || !is_menu(c.windowMenu) || !c.listed) {
    c.listed = 0;
    return;
  }
  for (std::uint32_t i = 0; i < c.listed; ++i) {
    // The count is read again on each turn because every deletion moves the last position.
    const std::int32_t n = get_menu_item_count(c.windowMenu);
    if (n <= 0) break;
    delete_menu(c.windowMenu, static_cast<std::uint32_t>(n - 1), MF_BYPOSITION);
  }
  c.listed = 0;
}

// The window list at the end of the "Window" menu: "&1 title" ... "&9 title",
// the active child checked, then "&More Windows..." when there are more.
void refresh_list(Client& c) {
  remove_list(c);
  if (!c.windowMenu || !is_menu(c.windowMenu) || c.children.empty()) return;
  // The separator is added only when the menu has items of its own, and it counts towards c.listed
  // so that remove_list takes it away too. With 12 children that makes 1 + 9 + 1 = 11 items.
  if (get_menu_item_count(c.windowMenu) > 0) {
    append_menu(c.windowMenu, MF_SEPARATOR, 0, nullptr);
    ++c.listed;
  }
  for (std::size_t i = 0; i < c.children.size() && i < kListMax; ++i) {
    HWND child = c.children[i];
    // The digit is built from the index, 0 giving "&1"; the limit of nine keeps it a single
    // character.
    std::u16string text = u"&" + std::u16string(1, static_cast<char16_t>(u'1' + i)) + u" " + get_window_text(child);
    append_menu(c.windowMenu, MF_STRING | (child == c.active ? MF_CHECKED : 0), c.firstId + i, text.c_str());
    ++c.listed;
  }
  if (c.children.size() > kListMax) {
    append_menu(c.windowMenu, MF_STRING, c.firstId + kListMax, u"&More Windows...");
    ++c.listed;
  }
}

void set_frame_title(Client& c, HWND frame, const std::u16string& text) {
  // Without the flag, the WM_SETTEXT sent here would be taken as the frame's own title and gain a
  // second " - [Child]".
  c.settingTitle = true;
  set_window_text(frame, text.c_str());
  c.settingTitle = false;
}

// The maximised child's system menu first on the frame's bar and its three
// buttons at the right; the frame's caption "Frame - [Child]".
void add_buttons(Client& c, HWND client, HWND child) {
  HWND frame = frame_of(client);
  HMENU bar = get_menu(frame);
  // A child that is already shown on the bar can report SIZE_MAXIMIZED again, for instance when
  // the client is resized; returning here keeps a second set of items off the bar.
  if (!bar || c.maximized == child) return;
  HMENU sys = get_system_menu(child, false);
  insert_menu(bar, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, reinterpret_cast<std::uintptr_t>(sys),
              reinterpret_cast<const char16_t*>(HBMMENU_SYSTEM));
  append_menu(bar, MF_BITMAP | MF_RIGHTJUSTIFY, SC_MINIMIZE, reinterpret_cast<const char16_t*>(HBMMENU_MBAR_MINIMIZE));
  append_menu(bar, MF_BITMAP | MF_RIGHTJUSTIFY, SC_RESTORE, reinterpret_cast<const char16_t*>(HBMMENU_MBAR_RESTORE));
  append_menu(bar, MF_BITMAP | MF_RIGHTJUSTIFY, SC_CLOSE, reinterpret_cast<const char16_t*>(HBMMENU_MBAR_CLOSE));
  c.maximized = child;
  c.barWithButtons = bar;
  // The plain title must be saved before the next line replaces it, as remove_buttons puts this
  // copy back.
  c.frameTitle = get_window_text(frame);
  set_frame_title(c, frame, c.frameTitle + u" - [" + get_window_text(child) + u"]");
  draw_menu_bar(frame);
}

void remove_buttons(Client& c, HWND client) {
  if (!c.maximized) return;
  HMENU bar = c.barWithButtons;
  // Undoes add_buttons by position: one item at the front, three at the end. It relies on those
  // items still being the outermost ones, and a bar with fewer than four items is left alone.
  if (bar && is_menu(bar) && get_menu_item_count(bar) >= 4) {
    // The system menu item keeps the child's system menu.
    remove_menu(bar, 0, MF_BYPOSITION);
    for (int i = 0; i < 3; ++i) {
      remove_menu(bar, static_cast<std::uint32_t>(get_menu_item_count(bar) - 1), MF_BYPOSITION);
    }
  }
  c.maximized = nullptr;
  c.barWithButtons = nullptr;
  HWND frame = frame_of(client);
  set_frame_title(c, frame, c.frameTitle);
  draw_menu_bar(frame);
}

// Moves activation from c.active to child, which may be null to leave no child active. The old
// child is told first, then the new one is raised, told and given the focus. Both get
// WM_MDIACTIVATE with the old handle in wParam and the new one in lParam, so each can see whether
// it gains or loses.
void activate(HWND client, Client& c, HWND child) {
  HWND old = c.active;
  if (old == child) return;
  // Read before any message goes out, since handlers may change the old child's state.
  const bool keepMax = old && is_zoomed(old) && child;
  // Set before the messages: set_focus below brings WM_SETFOCUS back to def_mdi_child_proc, which
  // would activate the child again if it did not yet match c.active.
  c.active = child;
  if (old && is_window(old)) {
    send_message(old, WM_NCACTIVATE, 0, 0);
    send_message(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
  }
  if (child) {
    set_window_pos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    send_message(child, WM_NCACTIVATE, 1, 0);
    send_message(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    if (keepMax) {
      // The maximised state passes to the new child. The old one is restored first, so that its
      // WM_SIZE takes its buttons off the bar before the new child's WM_SIZE adds others.
      show_window(old, SW_RESTORE);
      show_window(child, SW_MAXIMIZE);
    }
    set_focus(child);
  }
  refresh_list(c);
  (void)client;
}

// Gives children.size() when the child is not in the list.
std::size_t index_of(const Client& c, HWND child) {
  auto it = std::find(c.children.begin(), c.children.end(), child);
  return static_cast<std::size_t>(it - c.children.begin());
}

// Walks the list in creation order, wrapping round, to the nearest child that is visible and
// enabled. With three children and from at index 0, previous tries (0 + 3 - 1) % 3 = 2 first, then
// 1. Null means that no other child qualifies.
HWND next_of(const Client& c, HWND from, bool previous) {
  if (c.children.empty()) return nullptr;
  const std::size_t n = c.children.size();
  std::size_t i = index_of(c, from);
  // An unknown or null starting window counts as index 0.
  if (i >= n) i = 0;
  for (std::size_t k = 1; k <= n; ++k) {
    const std::size_t j = previous ? (i + n - k) % n : (i + k) % n;
    HWND h = c.children[j];
    if (h != from && is_window_visible(h) && is_window_enabled(h)) return h;
  }
  return nullptr;
}

Rect client_area(HWND client) {
  Rect r{};
  get_client_rect(client, &r);
  return r;
}

// Picks visible children in creation order, either the minimised ones or the others, so that
// tiling and cascading leave icons alone and arrange_icons moves nothing else.
std::vector<HWND> arrangeable(const Client& c, bool skipDisabled, bool iconic) {
  std::vector<HWND> out;
  for (HWND h : c.children) {
    if (!is_window_visible(h) || (skipDisabled && !is_window_enabled(h))) continue;
    if (is_iconic(h) != iconic) continue;
    out.push_back(h);
  }
  return out;
}

void tile(HWND client, Client& c, std::uint32_t flags) {
  if (c.maximized) show_window(c.maximized, SW_RESTORE);
  std::vector<HWND> ws = arrangeable(c, (flags & MDITILE_SKIPDISABLED) != 0, false);
  // Without this an empty set would give major = 0 and a division by zero below.
  if (ws.empty()) return;
  const Rect r = client_area(client);
  const auto n = static_cast<std::int32_t>(ws.size());
  // Columns side by side (vertical) or rows one above another (horizontal),
  // as square a grid as the count allows.
  std::int32_t major = static_cast<std::int32_t>(std::ceil(std::sqrt(static_cast<double>(n))));
  std::int32_t minor = (n + major - 1) / major;
  const bool horizontal = (flags & MDITILE_HORIZONTAL) != 0;
  const std::int32_t cols = horizontal ? minor : major, rows = horizontal ? major : minor;
  const std::int32_t w = (r.right - r.left) / cols, h = (r.bottom - r.top) / rows;
  for (std::int32_t i = 0; i < n; ++i) {
    // Horizontal tiling fills row by row and vertical column by column. With five windows, index 3
    // lands in column 1, row 1 either way, but index 2 is in column 0, row 1 when horizontal and
    // column 1, row 0 when vertical.
    const std::int32_t col = horizontal ? i % cols : i / rows, row = horizontal ? i / cols : i % rows;
    move_window(ws[static_cast<std::size_t>(i)], r.left + col * w, r.top + row * h, w, h, true);
  }
}

// One caption plus one frame height, so that each window leaves the title of the one behind it in
// view.
std::int32_t cascade_step() {
  return gdi::get_system_metrics(SM_CYCAPTION) + gdi::get_system_metrics(SM_CYFRAME);
}

void cascade(HWND client, Client& c, std::uint32_t flags) {
  if (c.maximized) show_window(c.maximized, SW_RESTORE);
  std::vector<HWND> ws = arrangeable(c, (flags & MDITILE_SKIPDISABLED) != 0, false);
  const Rect r = client_area(client);
  const std::int32_t step = cascade_step();
  // In a client area of 900 by 600 each window is 600 by 400, and the third one starts at twice
  // the step in both directions.
  const std::int32_t w = (r.right - r.left) * 2 / 3, h = (r.bottom - r.top) * 2 / 3;
  for (std::size_t i = 0; i < ws.size(); ++i) {
    const auto k = static_cast<std::int32_t>(i);
    move_window(ws[i], k * step, k * step, w, h, true);
  }
}

void arrange_icons(HWND client, Client& c) {
  std::vector<HWND> ws = arrangeable(c, false, true);
  const Rect r = client_area(client);
  const std::int32_t w = gdi::get_system_metrics(SM_CXMINIMIZED), h = gdi::get_system_metrics(SM_CYMINIMIZED);
  // Both lower bounds of 1 guard a division: the inner one here, the outer one in the loop, when
  // the client is narrower than an icon.
  const std::int32_t perRow = std::max<std::int32_t>(1, (r.right - r.left) / std::max(1, w));
  for (std::size_t i = 0; i < ws.size(); ++i) {
    const auto k = static_cast<std::int32_t>(i);
    // Rows build upwards from the bottom edge. With three icons per row the fourth (k = 3) goes to
    // x = 0 and two icon heights above the bottom.
    move_window(ws[i], (k % perRow) * w, r.bottom - (k / perRow + 1) * h, w, h, true);
  }
}

// Creates the child hidden, enters it in the list and only then shows and activates it, so that
// the messages of showing find it among the children. Returns null if creation fails or if the
// child is gone after being shown.
HWND create_child(HWND client, Client& c, const MdiCreateStruct& mcs) {
  const bool allStyles = (get_window_long(client, GWL_STYLE) & MDIS_ALLCHILDSTYLES) != 0;
  std::uint32_t style = mcs.style | WS_CHILD | WS_CLIPSIBLINGS;
  if (!allStyles) style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  style &= ~WS_POPUP;
  // A new child is also maximised when the active one is. The bit itself is cleared below and the
  // state applied by show_window, once the child is listed.
  const bool wantMax = (style & WS_MAXIMIZE) != 0 || (c.active && is_zoomed(c.active));
  style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
  const Rect r = client_area(client);
  const auto k = static_cast<std::int32_t>(c.children.size());
  std::int32_t x = mcs.x, y = mcs.y, cx = mcs.cx, cy = mcs.cy;
  // A default x sets y as well, and a default cx sets cy. The offset starts over after eight
  // children: with nine present, 9 % 8 = 1 gives one step.
  if (x == CW_USEDEFAULT) {
    x = (k % 8) * cascade_step();
    y = (k % 8) * cascade_step();
  }
  if (cx == CW_USEDEFAULT) {
    cx = (r.right - r.left) * 3 / 4;
    cy = (r.bottom - r.top) * 3 / 4;
  }
  // Taken before the child is added, so id - firstId is its index: with firstId 100 and two
  // children it gets 102.
  const auto id = static_cast<std::uintptr_t>(c.firstId + c.children.size());
  // The child's creation parameter points to this local copy, which lives only until create_child
  // returns.
  MdiCreateStruct copy = mcs;
  HWND child = create_window(WS_EX_MDICHILD, mcs.szClass, mcs.szTitle, style & ~WS_VISIBLE, x, y, cx, cy, client,
                             reinterpret_cast<HMENU>(id), mcs.hOwner, &copy);
  if (!child) return nullptr;
  c.children.push_back(child);
  show_window(child, wantMax ? SW_SHOWMAXIMIZED : SW_SHOW);
  if (!is_window(child)) return nullptr;
  activate(client, c, child);
  return child;
}

// Takes a child out of the record before destroying its window. The order matters: the buttons go
// while the child still exists, and its successor is chosen while it still has a place in the
// list. A handle that is not a listed child is ignored.
void destroy_child(HWND client, Client& c, HWND child) {
  if (std::find(c.children.begin(), c.children.end(), child) == c.children.end()) return;
  if (c.maximized == child) remove_buttons(c, client);
  if (c.active == child) {
    HWND next = next_of(c, child, false);
    activate(client, c, next);
    // Handlers run by activate may have made the leaving child active again, and the record must
    // not keep its handle.
    if (c.active == child) c.active = nullptr;
  }
  c.children.erase(std::remove(c.children.begin(), c.children.end(), child), c.children.end());
  // Closes the gap so that id - firstId stays equal to the index: after the second of 100, 101,
  // 102 goes, the third becomes 101.
  for (std::size_t i = 0; i < c.children.size(); ++i) {
    set_window_long_ptr(c.children[i], GWLP_ID, static_cast<std::intptr_t>(c.firstId + i));
  }
  if (is_window(child)) destroy_window(child);
  // The rebuild inside activate still listed this child, so the list is made again now.
  refresh_list(c);
}

LRESULT client_proc(HWND client, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  Client* c = reinterpret_cast<Client*>(get_window_long_ptr(client, 0));
  switch (message) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
      // The window owns this record: its pointer sits in the extra bytes from here until
      // WM_NCDESTROY deletes it. Without creation parameters there is no window menu and hence no
      // list.
      auto* st = new Client();
      if (cs && cs->createParams) {
        const auto* ccs = static_cast<const ClientCreateStruct*>(cs->createParams);
        st->windowMenu = ccs->hWindowMenu;
        st->firstId = ccs->idFirstChild;
      }
      set_window_long_ptr(client, 0, reinterpret_cast<std::intptr_t>(st));
      return 0;
    }
    case WM_NCDESTROY: {
      // The slot is emptied before the delete, so that a later message finds null instead of a
      // freed record.
      set_window_long_ptr(client, 0, 0);
      delete c;
      return def_window_proc(client, message, wParam, lParam);
    }
    default: break;
  }
  // Messages that arrive before WM_CREATE has no record to work on and get the default treatment.
  if (!c) return def_window_proc(client, message, wParam, lParam);
  switch (message) {
    case WM_MDICREATE: {
      const auto* mcs = reinterpret_cast<const MdiCreateStruct*>(lParam);
      return mcs ? reinterpret_cast<LRESULT>(create_child(client, *c, *mcs)) : 0;
    }
    case WM_MDIDESTROY: destroy_child(client, *c, reinterpret_cast<HWND>(wParam)); return 0;
    case WM_MDIACTIVATE: {
      HWND child = reinterpret_cast<HWND>(wParam);
      if (std::find(c->children.begin(), c->children.end(), child) != c->children.end()) activate(client, *c, child);
      return 0;
    }
    case WM_MDIGETACTIVE:
      // Asks the window itself, because c->maximized is set only when the frame has a bar to carry
      // the buttons.
      if (lParam) *reinterpret_cast<std::int32_t*>(lParam) = (c->active && is_zoomed(c->active)) ? 1 : 0;
      return reinterpret_cast<LRESULT>(c->active);
    case WM_MDINEXT: {
      HWND from = wParam ? reinterpret_cast<HWND>(wParam) : c->active;
      if (HWND next = next_of(*c, from, lParam != 0)) activate(client, *c, next);
      return 0;
    }
    case WM_MDIMAXIMIZE: show_window(reinterpret_cast<HWND>(wParam), SW_MAXIMIZE); return 0;
    case WM_MDIRESTORE: show_window(reinterpret_cast<HWND>(wParam), SW_RESTORE); return 0;
    case WM_MDITILE: tile(client, *c, static_cast<std::uint32_t>(wParam)); return 1;
    case WM_MDICASCADE: cascade(client, *c, static_cast<std::uint32_t>(wParam)); return 1;
    case WM_MDIICONARRANGE: arrange_icons(client, *c); return 0;
    case WM_MDISETMENU: {
      HWND frame = frame_of(client);
      HMENU old = get_menu(frame);
      HMENU frameMenu = reinterpret_cast<HMENU>(wParam);
      HMENU windowMenu = reinterpret_cast<HMENU>(lParam);
      // Kept in a local because remove_buttons clears the field, and add_buttons needs it cleared
      // to do its work for the same child.
      HWND maxChild = c->maximized;
      if (frameMenu && frameMenu != old) {
        if (maxChild) remove_buttons(*c, client);
        remove_list(*c);
        set_menu(frame, frameMenu);
        if (maxChild) add_buttons(*c, client, maxChild);
      }
      if (windowMenu) {
        // The old list must go before the menu is replaced, since c.listed counts items in the old
        // menu.
        remove_list(*c);
        c->windowMenu = windowMenu;
      }
      refresh_list(*c);
      // The old frame menu, without the maximised child's items it had.
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_MDIREFRESHMENU:
      refresh_list(*c);
      return reinterpret_cast<LRESULT>(get_menu(frame_of(client)));
    case WM_SIZE:
      // Maximising again lets the child take up the client's new size.
      if (c->maximized) show_window(c->maximized, SW_MAXIMIZE);
      return 0;
    case WM_ERASEBKGND: {
      Rect r = client_area(client);
      gdi::fill_rect(reinterpret_cast<HDC>(wParam), &r, gdi::get_sys_color_brush(COLOR_APPWORKSPACE));
      return 1;
    }
    default: return def_window_proc(client, message, wParam, lParam);
  }
}

// The static object below registers the class during static initialisation, before main in a
// program that links this code in. The extra bytes hold the one pointer that client_proc stores at
// offset 0.
struct Registrar {
  Registrar() {
    WindowClass wc{};
    wc.style = CS_DBLCLKS | CS_GLOBALCLASS;
    wc.proc = client_proc;
    wc.windowExtra = sizeof(void*);
    wc.background = reinterpret_cast<void*>(std::intptr_t{COLOR_APPWORKSPACE + 1});
    wc.className = u"MDIClient";
    register_class(wc);
  }
} g_registrar;

// Null when the parent is not a live MDI client; def_mdi_child_proc then acts as a plain window
// procedure.
HWND client_of_child(HWND child) {
  HWND p = get_parent(child);
  return client_of(p) ? p : nullptr;
}

}  // namespace

LRESULT def_frame_proc(HWND frame, HWND client, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  Client* c = client ? client_of(client) : nullptr;
  if (c) {
    switch (message) {
      case WM_COMMAND: {
        const std::uint32_t id = loword(wParam);
        // Window list ids map straight to indexes: with firstId 100, id 102 activates children[2].
        // The last test rejects ids beyond the present children.
        if (id >= c->firstId && id < c->firstId + kListMax && id - c->firstId < c->children.size()) {
          send_message(client, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(c->children[id - c->firstId]), 0);
          return 0;
        }
        if (id >= SC_SIZE && c->active) {
          // The buttons of a maximised child on the bar.
          send_message(c->active, WM_SYSCOMMAND, id, 0);
          return 0;
        }
        break;
      }
      // The frame does not keep the focus itself but hands it to the active child, or to the
      // client when there is none.
      case WM_SETFOCUS:
        if (c->active && is_window(c->active)) {
          set_focus(c->active);
        } else {
          set_focus(client);
        }
        return 0;
      case WM_SIZE:
        // The client fills the whole frame. A frame that wants room for other bars must place the
        // client itself and not pass WM_SIZE on.
        move_window(client, 0, 0, loword(static_cast<std::uintptr_t>(lParam)),
                    hiword(static_cast<std::uintptr_t>(lParam)), true);
        return 0;
      case WM_SETTEXT:
        // A title set by the program while a child is maximised becomes the saved plain title, and
        // the frame shows the joined form: "Editor" with child "a.txt" reads "Editor - [a.txt]".
        if (c->maximized && !c->settingTitle) {
          c->frameTitle = lParam ? reinterpret_cast<const char16_t*>(lParam) : u"";
          const std::u16string full = c->frameTitle + u" - [" + get_window_text(c->maximized) + u"]";
          return def_window_proc(frame, message, wParam, reinterpret_cast<LPARAM>(full.c_str()));
        }
        break;
      default: break;
    }
  }
  return def_window_proc(frame, message, wParam, lParam);
}

LRESULT def_mdi_child_proc(HWND child, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  HWND client = client_of_child(child);
  Client* c = client ? client_of(client) : nullptr;
  if (!c) return def_window_proc(child, message, wParam, lParam);
  switch (message) {
    // Closing goes through the client, so that the list, the ids and the active child are settled
    // before the window is destroyed.
    case WM_CLOSE: send_message(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0); return 0;
    case WM_CHILDACTIVATE:
    case WM_SETFOCUS:
      if (c->active != child) activate(client, *c, child);
      return 0;
    case WM_SETTEXT: {
      // The default procedure stores the new text first, as the list and the frame's title read it
      // back.
      const LRESULT r = def_window_proc(child, message, wParam, lParam);
      refresh_list(*c);
      if (c->maximized == child) set_frame_title(*c, frame_of(client), c->frameTitle + u" - [" + get_window_text(child) + u"]");
      return r;
    }
    case WM_SIZE: {
      const LRESULT r = def_window_proc(child, message, wParam, lParam);
      if (wParam == SIZE_MAXIMIZED) {
        // The other child's items go first. That also restores the plain frame title, which
        // add_buttons is about to save.
        if (c->maximized && c->maximized != child) remove_buttons(*c, client);
        add_buttons(*c, client, child);
      } else if (c->maximized == child) {
        remove_buttons(*c, client);
      }
      return r;
    }
    case WM_SYSCOMMAND:
      // The system uses the low four bits of a WM_SYSCOMMAND wParam itself, so they are masked off
      // before comparing.
      switch (wParam & 0xFFF0) {
        case SC_NEXTWINDOW: send_message(client, WM_MDINEXT, reinterpret_cast<WPARAM>(child), 0); return 0;
        case SC_PREVWINDOW: send_message(client, WM_MDINEXT, reinterpret_cast<WPARAM>(child), 1); return 0;
        default: break;
      }
      break;
    default: break;
  }
  return def_window_proc(child, message, wParam, lParam);
}

// Turns a key press into a system command for the active child, whose default procedure passes
// next and previous on to the client as WM_MDINEXT. It must see messages before they are
// dispatched, and after true the caller should not handle the key again.
bool translate_mdi_sys_accel(HWND client, const Message* message) {
  Client* c = client ? client_of(client) : nullptr;
  if (!c || !message || !c->active || !is_window_enabled(c->active)) return false;
  if (message->message != WM_KEYDOWN && message->message != WM_SYSKEYDOWN) return false;
  // The high bit of a key state means the key is down: Ctrl must be held and Alt must not.
  if (!(get_key_state(VK_CONTROL) & 0x8000) || (get_key_state(VK_MENU) & 0x8000)) return false;
  const bool shift = (get_key_state(VK_SHIFT) & 0x8000) != 0;
  std::uint32_t command = 0;
  switch (static_cast<std::int32_t>(message->wParam)) {
    case VK_F4: command = SC_CLOSE; break;
    case VK_F6:
    case VK_TAB: command = shift ? SC_PREVWINDOW : SC_NEXTWINDOW; break;
    default: return false;
  }
  send_message(c->active, WM_SYSCOMMAND, command, static_cast<LPARAM>(message->wParam));
  return true;
}

}  // namespace kvp::usr
