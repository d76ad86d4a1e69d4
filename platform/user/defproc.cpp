// The default window procedure.
#include <algorithm>
#include <cstring>

#include "platform/gdi/windowdc.h"
#include "platform/user/internal.h"

namespace kvp::usr {

using namespace detail;

namespace detail {
std::u16string stored_text(HWND window);
bool store_text(HWND window, const char16_t* text);
std::int32_t default_hit_test(HWND window, Point pt);
void default_pos_changed(HWND window, const WindowPos* wp);
void scroll_track_cancel(HWND window);
}  // namespace detail

namespace menu {
void key_menu(HWND window, char16_t key);
void mouse_menu(HWND window, Point screen);
}  // namespace menu

namespace {

// Alt went down and nothing else since: its release enters the menu bar.
thread_local bool t_altAlone = false;

// Names may be atom numbers carried in the pointer itself, as MAKEINTATOM makes them. Such a value
// must not be read as a string address.
bool is_int_atom(const char16_t* name) { return reinterpret_cast<std::uintptr_t>(name) < 0x10000; }

// The parent of a child window (null for others).
HWND child_parent(HWND window) {
  Lock lock;
  Window* w = win(window);
  if (!w || !(w->style & WS_CHILD)) return nullptr;
  Window* p = win(w->parent);
  // A child placed directly on the desktop counts as having no parent, so messages handed upwards
  // stop there.
  return (p && !p->desktop) ? hp(p->self) : nullptr;
}

// A dead window gives 0, so the callers' bit tests simply find no style set.
std::uint32_t style_of(HWND window) {
  Lock lock;
  Window* w = win(window);
  return w ? w->style : 0;
}

LRESULT set_cursor(HWND window, WPARAM wParam, LPARAM lParam) {
  // The parent is asked first and a nonzero answer ends the matter, which lets it decide the
  // cursor over its children. A parent that also ends up here asks its own parent, so the question
  // climbs to the top before it is answered.
  if (HWND parent = child_parent(window)) {
    if (send_message(parent, WM_SETCURSOR, wParam, lParam)) return 1;
  }
  // The hit code is read as signed because HTERROR is negative (-2); unsigned, the comparison
  // below would never match.
  const auto hit = static_cast<std::int16_t>(loword(static_cast<std::uintptr_t>(lParam)));
  const std::uint32_t mouse = hiword(static_cast<std::uintptr_t>(lParam));
  if (hit == HTERROR) {
    // Only a button press beeps; mere moves over a blocked window stay silent.
    if (mouse == WM_LBUTTONDOWN || mouse == WM_RBUTTONDOWN || mouse == WM_MBUTTONDOWN) message_beep(0);
    return 0;
  }
  if (hit == HTCLIENT) {
    void* cursor = nullptr;
    {
      // The lock covers just the reading of the class; the cursor is set after it is released.
      Lock lock;
      Window* w = win(window);
      if (w && w->cls) cursor = w->cls->wc.cursor;
    }
    if (cursor) {
      // The qualifier is needed: without it the name would find the three-parameter helper this
      // code is in.
      usr::set_cursor(cursor);
      return 1;
    }
    return 0;
  }
  usr::set_cursor(load_stock_cursor(IDC_ARROW));
  return 0;
}

void sys_command(HWND window, WPARAM wParam, LPARAM lParam) {
  // The low four bits are not part of the command. The menu bar press below sends SC_MOUSEMENU |
  // HTMENU = 0xF095, and the mask turns it back into 0xF090.
  switch (wParam & 0xFFF0) {
    // Sent as a message and not destroyed here, so the window procedure can ask the user or
    // refuse.
    case SC_CLOSE: send_message(window, WM_CLOSE, 0, 0); break;
    case SC_MINIMIZE: show_window(window, SW_MINIMIZE); break;
    case SC_MAXIMIZE: show_window(window, SW_MAXIMIZE); break;
    case SC_RESTORE: show_window(window, SW_RESTORE); break;
    // lParam is the mnemonic character, or 0 when the menu bar is entered by F10 or by Alt alone.
    case SC_KEYMENU: menu::key_menu(window, static_cast<char16_t>(lParam)); break;
    case SC_MOUSEMENU: menu::mouse_menu(window, Point{get_x_lparam(lParam), get_y_lparam(lParam)}); break;
    case SC_VSCROLL:
    case SC_HSCROLL:
      start_scroll_track(window, (wParam & 0xFFF0) == SC_VSCROLL ? SB_VERT : SB_HORZ,
                         Point{get_x_lparam(lParam), get_y_lparam(lParam)});
      break;
    default: break;
  }
}

}  // namespace

LRESULT def_window_proc(HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCCREATE: {
      const auto* cs = reinterpret_cast<const CreateStruct*>(lParam);
      // Keeps the name as the window text unless it is an atom number. The answer 1 lets the
      // creation go on; 0 would abort it.
      if (cs && cs->name && !is_int_atom(cs->name)) store_text(window, cs->name);
      return 1;
    }
    case WM_NCCALCSIZE: {
      Lock lock;
      Window* w = win(window);
      if (!w || !lParam) return 0;
      // With wParam set, lParam points to a larger struct whose first rectangle is the one to
      // convert; otherwise to a lone Rect. Either way the window rectangle is replaced in place by
      // the client rectangle.
      Rect* r = wParam ? &reinterpret_cast<NcCalcSizeParams*>(lParam)->rgrc[0] : reinterpret_cast<Rect*>(lParam);
      *r = default_client(*w, *r);
      return 0;
    }
    case WM_NCHITTEST:
      return default_hit_test(window, Point{get_x_lparam(lParam), get_y_lparam(lParam)});
    case WM_WINDOWPOSCHANGED:
      default_pos_changed(window, reinterpret_cast<const WindowPos*>(lParam));
      return 0;
    case WM_CLOSE:
      destroy_window(window);
      return 0;
    case WM_SETTEXT:
      store_text(window, reinterpret_cast<const char16_t*>(lParam));
      // The text is stored first, as the frame draws it. Without a caption no text shows in the
      // frame, so nothing is redrawn.
      if (style_of(window) & WS_CAPTION) redraw_window(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
      return 1;
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(stored_text(window).size());
    case WM_GETTEXT: {
      auto* buffer = reinterpret_cast<char16_t*>(lParam);
      if (!buffer || wParam == 0) return 0;
      const std::u16string text = stored_text(window);
      // wParam counts the terminator too: "Hello" with wParam 4 copies "Hel" plus the 0 and
      // answers 3. A wParam of 0 was turned away above, as wParam - 1 would wrap to a huge number.
      const std::size_t n = std::min<std::size_t>(text.size(), wParam - 1);
      std::memcpy(buffer, text.data(), n * sizeof(char16_t));
      buffer[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_SETREDRAW: {
      Lock lock;
      Window* w = win(window);
      if (!w) return 0;
      // Only the style bit changes and nothing is repainted, so whoever turns drawing on again has
      // to invalidate the window.
      if (wParam) {
        w->style |= WS_VISIBLE;
      } else {
        w->style &= ~WS_VISIBLE;
      }
      return 0;
    }
    case WM_PAINT: {
      // The empty pair validates the update region; without it WM_PAINT would be generated again
      // and again.
      PaintStruct ps{};
      begin_paint(window, &ps);
      end_paint(window, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return gdi::default_erase_background(window, reinterpret_cast<HDC>(wParam));
    case WM_NCPAINT:
      gdi::default_nc_paint(window, reinterpret_cast<HRGN>(wParam));
      return 0;
    case WM_PRINT:
      return gdi::default_print(window, reinterpret_cast<HDC>(wParam), static_cast<std::uint32_t>(lParam));
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(gdi::default_ctl_color(message, reinterpret_cast<HDC>(wParam)));
    case WM_NCACTIVATE:
      redraw_window(window, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
      return 1;
    case WM_ACTIVATE:
      // The high word tells that the window is minimized; such a window does not get the focus.
      if (loword(wParam) != WA_INACTIVE && !hiword(wParam)) set_focus(window);
      return 0;
    case WM_MOUSEACTIVATE:
      if (HWND parent = child_parent(window)) {
        if (LRESULT r = send_message(parent, WM_MOUSEACTIVATE, wParam, lParam)) return r;
      }
      return MA_ACTIVATE;
    case WM_SETCURSOR:
      return set_cursor(window, wParam, lParam);
    case WM_MOUSEWHEEL:
    case WM_MOUSEHWHEEL:
    case WM_CONTEXTMENU:
      // Climbs parent by parent until a window handles the message or the top-level one answers 0.
      if (HWND parent = child_parent(window)) return send_message(parent, message, wParam, lParam);
      return 0;
    case WM_RBUTTONUP: {
      // The button message has client coordinates while WM_CONTEXTMENU carries screen ones. The
      // non-client case below needs no conversion, as its lParam is in screen coordinates already.
      Point pt{get_x_lparam(lParam), get_y_lparam(lParam)};
      client_to_screen(window, &pt);
      send_message(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), make_lparam(pt.x, pt.y));
      return 0;
    }
    case WM_NCRBUTTONUP:
      send_message(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), lParam);
      return 0;
    case WM_CANCELMODE:
      scroll_track_cancel(window);
      // A capture held by another window is left alone.
      if (get_capture() == window) release_capture();
      return 0;
    case WM_NCLBUTTONDOWN:
      switch (static_cast<std::int32_t>(wParam)) {
        // The scroll bars call the helper directly, while the menu bar goes through WM_SYSCOMMAND,
        // where the window procedure can step in.
        case HTVSCROLL: sys_command(window, SC_VSCROLL, lParam); break;
        case HTHSCROLL: sys_command(window, SC_HSCROLL, lParam); break;
        case HTMENU: send_message(window, WM_SYSCOMMAND, SC_MOUSEMENU | HTMENU, lParam); break;
        default: break;
      }
      return 0;
    case WM_NCLBUTTONUP:
      // The caption buttons act on release. wParam holds one hit code, so at most one of the three
      // tests matches, even if the window is gone after the first.
      if (static_cast<std::int32_t>(wParam) == HTCLOSE) send_message(window, WM_SYSCOMMAND, SC_CLOSE, lParam);
      if (static_cast<std::int32_t>(wParam) == HTMINBUTTON) send_message(window, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
      if (static_cast<std::int32_t>(wParam) == HTMAXBUTTON) {
        send_message(window, WM_SYSCOMMAND, is_zoomed(window) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    case WM_NCLBUTTONDBLCLK:
      if (static_cast<std::int32_t>(wParam) == HTCAPTION && (style_of(window) & WS_MAXIMIZEBOX)) {
        send_message(window, WM_SYSCOMMAND, is_zoomed(window) ? SC_RESTORE : SC_MAXIMIZE, lParam);
      }
      return 0;
    case WM_SYSCOMMAND:
      sys_command(window, wParam, lParam);
      return 0;
    case WM_SYSCHAR: {
      // A character typed with Alt means Alt was not pressed alone, so its release must not open
      // the menu bar.
      t_altAlone = false;
      const auto ch = static_cast<char16_t>(wParam);
      if (ch == u'\r' || ch == 0x1B || ch == u'\t') return 0;
      // The menu belongs to the top-level window, whichever child has the focus.
      HWND top = get_ancestor(window, GA_ROOT);
      send_message(top ? top : window, WM_SYSCOMMAND, SC_KEYMENU, static_cast<LPARAM>(ch));
      return 0;
    }
    case WM_KEYDOWN:
      t_altAlone = false;
      return 0;
    case WM_SYSKEYDOWN:
      if (wParam == static_cast<WPARAM>(VK_MENU)) {
        // Bit 30 is set when the key was down already. Without the test, auto-repeat of a held Alt
        // would set the flag again after another key had cleared it.
        if (!(lParam & (LPARAM{1} << 30))) t_altAlone = true;
      } else {
        t_altAlone = false;
      }
      if (wParam == static_cast<WPARAM>(VK_F4) && (get_key_state(VK_MENU) & 0x8000)) {
        HWND top = get_ancestor(window, GA_ROOT);
        send_message(top ? top : window, WM_SYSCOMMAND, SC_CLOSE, 0);
      }
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (wParam == static_cast<WPARAM>(VK_APPS) ||
          (wParam == static_cast<WPARAM>(VK_F10) && (get_key_state(VK_SHIFT) & 0x8000))) {
        // -1 in place of a point tells the receiver that the keyboard asked, so it has to choose
        // the menu's position itself.
        send_message(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window), -1);
        return 0;
      }
      // Shift+F10 has already returned above as a context menu request, so F10 here enters the
      // menu bar.
      if (message == WM_SYSKEYUP && (wParam == static_cast<WPARAM>(VK_F10) ||
                                     (wParam == static_cast<WPARAM>(VK_MENU) && t_altAlone))) {
        t_altAlone = false;
        HWND top = get_ancestor(window, GA_ROOT);
        send_message(top ? top : window, WM_SYSCOMMAND, SC_KEYMENU, 0);
      }
      return 0;
    case WM_SHOWWINDOW:
    case WM_GETMINMAXINFO:
    case WM_WINDOWPOSCHANGING:
      return 0;
    case WM_QUERYENDSESSION:
    // Here 1 means consent; the 0 of the default case would refuse to end the session or to be
    // restored.
    case WM_QUERYOPEN:
      return 1;
    case WM_SETICON: {
      Lock lock;
      Window* w = win(window);
      if (!w) return 0;
      // ICON_BIG uses slot 1 and every other value slot 0. The previous icon goes back to the
      // sender and is not freed here.
      void*& slot = w->icons[wParam == ICON_BIG ? 1 : 0];
      void* old = slot;
      slot = reinterpret_cast<void*>(lParam);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON: {
      Lock lock;
      Window* w = win(window);
      if (!w) return 0;
      return reinterpret_cast<LRESULT>(w->icons[wParam == ICON_BIG ? 1 : 0]);
    }
    case WM_QUERYUISTATE: {
      Lock lock;
      Window* w = win(window);
      return w ? static_cast<LRESULT>(w->uiState) : 0;
    }
    case WM_CHANGEUISTATE: {
      // The request climbs to the top-level window, which then sends WM_UPDATEUISTATE down, so the
      // whole tree ends up with the same state.
      if (HWND parent = child_parent(window)) return send_message(parent, message, wParam, lParam);
      send_message(window, WM_UPDATEUISTATE, wParam, lParam);
      return 0;
    }
    case WM_UPDATEUISTATE: {
      std::vector<std::uint32_t> children;
      {
        Lock lock;
        Window* w = win(window);
        if (!w) return 0;
        // The bits mean "hidden": UIS_SET with a high word of 3 hides both focus marks and
        // accelerators, UIS_CLEAR with 3 shows them again.
        const std::uint32_t bits = hiword(wParam) & (UISF_HIDEFOCUS | UISF_HIDEACCEL);
        switch (loword(wParam)) {
          case UIS_SET: w->uiState |= bits; break;
          case UIS_CLEAR: w->uiState &= ~bits; break;
          case UIS_INITIALIZE: w->uiState = 0; break;
          default: break;
        }
        // The list is copied under the lock and the messages go out after it, since a handler may
        // create or destroy windows and change the list.
        children = w->children;
      }
      for (std::uint32_t c : children) send_message(hp(c), WM_UPDATEUISTATE, wParam, lParam);
      return 0;
    }
    default:
      return 0;
  }
}

LRESULT call_window_proc(WNDPROC proc, HWND window, std::uint32_t message, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(window, message, wParam, lParam) : 0;
}

}  // namespace kvp::usr
