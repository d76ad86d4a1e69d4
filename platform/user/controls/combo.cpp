// The "combobox" control in its three kinds: simple (an edit over a list
// that is always shown), drop-down (an edit and a drop list) and drop-down
// list (a drop list without an edit). The edit is child 1001; the list is a
// "ComboLBox" with id 1000, a child of the combo box for the simple kind and
// otherwise a popup that holds the capture while it is dropped.
#include <algorithm>

#include "platform/user/controls/control_util.h"
#include "platform/user/controls/internal.h"

namespace kvp::usr::ctl {

namespace {

// State of one combo box. The items and the selection live in the list window and are asked for
// with LB_ messages, so there is no second copy here to keep in step.
struct Combo {
  std::uint32_t kind = CBS_DROPDOWN;
  HWND edit = nullptr;
  HWND list = nullptr;
  HFONT font = nullptr;
  // Taken from the height the window was created with. It covers the field and the dropped list
  // together.
  std::int32_t dropHeight = 100;
  std::int32_t fieldHeight = 0;
  bool dropped = false;
  bool extendedUi = false;
  // The selection when the list was dropped, or -1 for none. Cancelling puts it back, and
  // accepting compares with it to see whether anything changed.
  std::int32_t selAtDrop = -1;
  // True while the focus is on any part of the combo box. Moves between its own windows leave it
  // set, so the parent hears of one focus gain and one loss.
  bool focused = false;
  bool settingEdit = false;  // the edit's text follows the list: no CBN_EDIT* then
};

// May return null, for instance once the state has been detached; callers taking messages from the
// edit or the list must test it.
Combo* combo_of(HWND w) { return state_of<Combo>(w); }

// Without a list this answers LB_ERR, which is negative, so callers handle it like a missing item.
// That matters for messages that arrive before WM_CREATE has made the list.
LRESULT to_list(Combo& c, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  return c.list ? send_message(c.list, msg, wp, lp) : LB_ERR;
}

std::u16string item_text(Combo& c, LRESULT i) {
  if (i < 0) return {};
  LRESULT n = to_list(c, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
  if (n < 0) return {};
  // LB_GETTEXT also writes a terminating null, so the buffer gets one unit more than the length
  // and is then cut back. For "ab", n is 2, the buffer holds 3 and the result 2.
  std::u16string s(static_cast<std::size_t>(n) + 1, u'\0');
  to_list(c, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(s.data()));
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Changes the edit's text without telling the parent that the user typed. The edit's notifications
// arrive as WM_COMMAND inside these send_message calls, where combo_proc drops them while
// settingEdit is true. Needs c.edit to exist.
void set_edit(Combo& c, const char16_t* text) {
  c.settingEdit = true;
  send_message(c.edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
  send_message(c.edit, EM_SETSEL, 0, static_cast<LPARAM>(-1));
  c.settingEdit = false;
}

// The edit (or the shown text of a drop-down list) follows the selection.
void sync_text(HWND w, Combo& c) {
  // With no selection item_text is empty, so the edit is cleared. The temporary string lives until
  // the whole expression ends, which keeps the pointer valid through the call.
  if (c.edit) set_edit(c, item_text(c, to_list(c, LB_GETCURSEL, 0, 0)).c_str());
  invalidate_rect(w, nullptr, true);
}

// Hides the drop list and reports the result. While the list is open, selection changes are not
// passed on; this is where they are either made known or undone.
void close_up(HWND w, Combo& c, bool accept) {
  if (!c.dropped) return;
  // Cleared before anything else, so a nested call, caused by the capture change or by a handler
  // of the notifications below, returns at once and does not close or notify twice.
  c.dropped = false;
  if (get_capture() == c.list) release_capture();
  show_window(c.list, SW_HIDE);
  LRESULT now = to_list(c, LB_GETCURSEL, 0, 0);
  if (!accept) {
    // The widening cast keeps -1 intact in the unsigned parameter, so a list that had no selection
    // gets none again. The edit needs no repair, as its text is not synced while the list is open.
    to_list(c, LB_SETCURSEL, static_cast<WPARAM>(static_cast<std::intptr_t>(c.selAtDrop)), 0);
    notify(w, CBN_SELENDCANCEL);
    notify(w, CBN_CLOSEUP);
    return;
  }
  notify(w, CBN_SELENDOK);
  notify(w, CBN_CLOSEUP);
  // Opening at item 2, moving to 3 and back to 2 sends no CBN_SELCHANGE. The text is synced first
  // so that the handler reads the new one.
  if (now != c.selAtDrop) {
    sync_text(w, c);
    notify(w, CBN_SELCHANGE);
  }
}

void drop(HWND w, Combo& c) {
  if (c.dropped || c.kind == CBS_SIMPLE || !c.list) return;
  // Sent before the list is placed and its selection read, so a handler can still fill the list at
  // this point.
  notify(w, CBN_DROPDOWN);
  Rect wr{};
  get_window_rect(w, &wr);
  // The list goes directly under the field and gets what remains of the height: a dropHeight of
  // 150 and a field of 22 leave 128, and it is never less than 20.
  set_window_pos(c.list, HWND_TOPMOST, wr.left, wr.bottom, wr.right - wr.left,
                 std::max(c.dropHeight - (wr.bottom - wr.top), 20), SWP_NOACTIVATE | SWP_SHOWWINDOW);
  c.dropped = true;
  c.selAtDrop = static_cast<std::int32_t>(to_list(c, LB_GETCURSEL, 0, 0));
  // With the capture on the list, a click elsewhere still reaches it, and combo_list_click can
  // then cancel the drop.
  set_capture(c.list);
}

// Moves the selection by delta and stops at either end. With nothing selected, both directions go
// to item 0. If the selection would stay where it is, nothing is sent. While the list is open the
// parent is not told, since close_up does that.
void step_selection(HWND w, Combo& c, std::int32_t delta) {
  LRESULT n = to_list(c, LB_GETCOUNT, 0, 0);
  if (n <= 0) return;
  LRESULT cur = to_list(c, LB_GETCURSEL, 0, 0);
  LRESULT to = cur < 0 ? 0 : std::clamp<LRESULT>(cur + delta, 0, n - 1);
  if (to == cur) return;
  to_list(c, LB_SETCURSEL, static_cast<WPARAM>(to), 0);
  if (!c.dropped) {
    sync_text(w, c);
    notify(w, CBN_SELCHANGE);
  }
}

// Handles the keys that work the same whether the focus is on the combo box, its edit or its list.
// Returns true when the key was used; the caller must then not process it further.
bool combo_key(HWND w, Combo& c, std::int32_t vk) {
  bool alt = get_key_state(VK_MENU) < 0;
  if (vk == VK_F4 || ((vk == VK_DOWN || vk == VK_UP) && alt)) {
    if (c.dropped) close_up(w, c, true);
    else drop(w, c);
    return true;
  }
  if (vk == VK_DOWN || vk == VK_UP) {
    if (c.dropped) send_message(c.list, WM_KEYDOWN, static_cast<WPARAM>(vk), 0);
    else step_selection(w, c, vk == VK_DOWN ? 1 : -1);
    return true;
  }
  // Enter accepts and Escape cancels, but just while the list is open. Otherwise false is returned
  // and the key keeps its usual meaning.
  if (c.dropped && (vk == VK_RETURN || vk == VK_ESCAPE)) {
    close_up(w, c, vk == VK_RETURN);
    return true;
  }
  return false;
}

// The combo's edit keeps its own procedure; this one takes the keys that
// belong to the combo box first.
LRESULT combo_edit_proc(HWND e, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  HWND w = get_parent(e);
  Combo* c = w ? combo_of(w) : nullptr;
  WNDPROC base = edit_window_proc();
  // Without a combo state behind the parent, the window behaves as a plain edit.
  if (!c) return call_window_proc(base, e, msg, wp, lp);
  if (msg == WM_KEYDOWN && combo_key(w, *c, static_cast<std::int32_t>(wp))) return 0;
  if (msg == WM_CHAR && (wp == u'\r' || wp == 0x1B) && c->dropped) return 0;
  if (msg == WM_SETFOCUS) {
    LRESULT r = call_window_proc(base, e, msg, wp, lp);
    // When the focus returns from another part of the combo box, focused is still set and the
    // parent is not told again.
    if (!c->focused) {
      c->focused = true;
      notify(w, CBN_SETFOCUS);
    }
    return r;
  }
  if (msg == WM_KILLFOCUS) {
    LRESULT r = call_window_proc(base, e, msg, wp, lp);
    HWND to = reinterpret_cast<HWND>(wp);
    // The focus going to the combo box or its list stays within the control. Going anywhere else
    // closes an open list, accepting its selection, before CBN_KILLFOCUS, so the parent has the
    // final choice by then.
    if (to != w && to != c->list && c->focused) {
      c->focused = false;
      close_up(w, *c, true);
      notify(w, CBN_KILLFOCUS);
    }
    return r;
  }
  return call_window_proc(base, e, msg, wp, lp);
}

// Places the child windows after a change of size or font. Drop-down edits leave 16 units at the
// right for the arrow. In the simple kind the edit takes the full width and the list the rest: a
// client height of 120 with a field of 22 leaves 98. The lower limit of 0 prevents negative sizes
// in a tiny window.
void layout(HWND w, Combo& c) {
  Rect rc{};
  get_client_rect(w, &rc);
  std::int32_t h = std::max(line_height(c.font) + 6, 8);
  c.fieldHeight = h;
  if (c.edit) move_window(c.edit, 0, 0, c.kind == CBS_SIMPLE ? rc.right : std::max(0, rc.right - 16), h, true);
  if (c.kind == CBS_SIMPLE && c.list) move_window(c.list, 0, h, rc.right, std::max(0, rc.bottom - h), true);
}

void paint(HWND w, Combo& c) {
  PaintStruct ps{};
  HDC dc = begin_paint(w, &ps);
  if (!dc) return;
  Rect rc{};
  get_client_rect(w, &rc);
  HBRUSH brush = ctl_color(w, dc, c.kind == CBS_DROPDOWNLIST ? WM_CTLCOLORLISTBOX : WM_CTLCOLOREDIT);
  if (brush) gdi::fill_rect(dc, &rc, brush);
  // The other two kinds show their text in the edit child, so it is drawn here just for the kind
  // without one.
  if (c.kind == CBS_DROPDOWNLIST) {
    std::u16string t = item_text(c, to_list(c, LB_GETCURSEL, 0, 0));
    HGDIOBJ old = c.font ? gdi::select_object(dc, c.font) : nullptr;
    gdi::set_bk_mode(dc, 1);
    gdi::text_out(dc, 2, 2, t.c_str(), static_cast<int>(t.size()));
    if (old) gdi::select_object(dc, old);
  }
  end_paint(w, &ps);
}

LRESULT combo_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Combo* cp = attach<Combo>(w, msg);
  if (!cp) return def_window_proc(w, msg, wp, lp);
  Combo& c = *cp;
  // Goes through 32 bits and widens with the sign, so an index of -1 is recognised whether the
  // caller passed 0xFFFFFFFF or a full-width -1.
  std::intptr_t iwp = static_cast<std::int32_t>(wp);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CreateStruct*>(lp);
      // The kind is settled here, before WM_CREATE, because the child windows and the layout
      // depend on it. The values are 1 to 3, and a style that names none becomes the simple kind.
      c.kind = static_cast<std::uint32_t>(cs->style) & 3;
      if (c.kind == 0) c.kind = CBS_SIMPLE;
      c.dropHeight = cs->cy;
      return def_window_proc(w, msg, wp, lp);
    }
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CreateStruct*>(lp);
      std::uint32_t st = static_cast<std::uint32_t>(cs->style);
      // The list gets the matching LBS_ style for each option of the combo box that concerns the
      // items, as it does the storing and sorting.
      std::uint32_t ls = LBS_NOTIFY | LBS_COMBOBOX | WS_VSCROLL;
      if (st & CBS_SORT) ls |= LBS_SORT;
      if (st & CBS_OWNERDRAWFIXED) ls |= LBS_OWNERDRAWFIXED;
      if (st & CBS_OWNERDRAWVARIABLE) ls |= LBS_OWNERDRAWVARIABLE;
      if (st & CBS_HASSTRINGS) ls |= LBS_HASSTRINGS;
      if (st & CBS_NOINTEGRALHEIGHT) ls |= LBS_NOINTEGRALHEIGHT;
      HINSTANCE inst = reinterpret_cast<HINSTANCE>(get_window_long_ptr(w, GWLP_HINSTANCE));
      if (c.kind == CBS_SIMPLE) {
        c.list = create_window(0, u"ComboLBox", nullptr, ls | WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 0, 0, w,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kComboListId)), inst, nullptr);
      } else {
        c.list = create_window(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, u"ComboLBox", nullptr, ls | WS_POPUP | WS_BORDER, 0, 0,
                               cs->cx, cs->cy, w, nullptr, inst, nullptr);
        // For a popup the menu parameter means a real menu, not a control id, so the id has to be
        // set after creation.
        if (c.list) set_window_long_ptr(c.list, GWLP_ID, kComboListId);
      }
      // Returning -1 from WM_CREATE makes the creation of the combo box fail.
      if (!c.list) return -1;
      listbox_set_combo(c.list, w);
      if (c.kind != CBS_DROPDOWNLIST) {
        std::uint32_t es = WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL;
        if (st & CBS_UPPERCASE) es |= ES_UPPERCASE;
        if (st & CBS_LOWERCASE) es |= ES_LOWERCASE;
        c.edit = create_window(0, u"edit", nullptr, es, 0, 0, 0, 0, w,
                               reinterpret_cast<HMENU>(static_cast<std::intptr_t>(kComboEditId)), inst, nullptr);
        if (!c.edit) return -1;
        // Swapped in after creation, so the edit has set itself up with its own procedure.
        // combo_edit_proc passes on to that procedure whatever it does not use.
        set_window_long_ptr(c.edit, GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&combo_edit_proc));
      }
      // A drop-down keeps only the height of its field.
      if (c.kind != CBS_SIMPLE) {
        // No font has been set yet, hence the null. The formula must stay the same as in layout,
        // or the window and its field would differ in height.
        std::int32_t h = std::max(line_height(nullptr) + 6, 8);
        set_window_pos(w, nullptr, 0, 0, cs->cx, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      // The children were created with no useful size, and the simple kind is not resized above,
      // so they are placed explicitly here.
      layout(w, c);
      return 0;
    }
    case WM_NCDESTROY:
      // The drop list is a popup and not a child, so it is destroyed here, before detach ends the
      // state that holds its handle. The simple kind's list goes with its parent.
      if (c.list && c.kind != CBS_SIMPLE) destroy_window(c.list);
      detach<Combo>(w);
      return def_window_proc(w, msg, wp, lp);
    case WM_SIZE: layout(w, c); return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      c.font = reinterpret_cast<HFONT>(wp);
      if (c.edit) send_message(c.edit, WM_SETFONT, wp, lp);
      if (c.list) send_message(c.list, WM_SETFONT, wp, lp);
      layout(w, c);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(c.font);
    case WM_SETFOCUS:
      // The edit takes the focus and combo_edit_proc sends CBN_SETFOCUS. Without an edit, the
      // combo box keeps the focus and sends it itself.
      if (c.edit) {
        set_focus(c.edit);
        send_message(c.edit, EM_SETSEL, 0, static_cast<LPARAM>(-1));
      } else if (!c.focused) {
        c.focused = true;
        invalidate_rect(w, nullptr, true);
        notify(w, CBN_SETFOCUS);
      }
      return 0;
    case WM_KILLFOCUS:
      if (!c.edit && c.focused && reinterpret_cast<HWND>(wp) != c.list) {
        c.focused = false;
        close_up(w, c, true);
        invalidate_rect(w, nullptr, true);
        notify(w, CBN_KILLFOCUS);
      }
      return 0;
    case WM_KEYDOWN:
      if (!combo_key(w, c, static_cast<std::int32_t>(wp)) && c.kind == CBS_DROPDOWNLIST) {
        switch (static_cast<std::int32_t>(wp)) {
          // The large step relies on the limits in step_selection: with 5 items and item 3
          // selected, 3 - 0x7FFF becomes 0, and End becomes 4.
          case VK_HOME: step_selection(w, c, -0x7FFF); break;
          case VK_END: step_selection(w, c, 0x7FFF); break;
          default: break;
        }
      }
      return 0;
    case WM_CHAR:
      if (c.kind == CBS_DROPDOWNLIST && wp >= 0x20) {
        std::u16string key(1, static_cast<char16_t>(wp));
        LRESULT cur = to_list(c, LB_GETCURSEL, 0, 0);
        // The search begins after the current item and wraps round, so pressing the same letter
        // again moves on to the next item that starts with it. A single match finds itself, and
        // the test below then avoids a needless CBN_SELCHANGE.
        LRESULT i = to_list(c, LB_FINDSTRING, static_cast<WPARAM>(cur), reinterpret_cast<LPARAM>(key.c_str()));
        if (i >= 0 && i != cur) {
          to_list(c, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
          if (!c.dropped) {
            sync_text(w, c);
            notify(w, CBN_SELCHANGE);
          }
        }
      }
      return 0;
    case WM_LBUTTONDOWN:
      if (c.kind == CBS_DROPDOWNLIST) set_focus(w);
      if (c.kind != CBS_SIMPLE) {
        if (c.dropped) close_up(w, c, true);
        else drop(w, c);
      }
      return 0;
    case WM_PAINT: paint(w, c); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_COMMAND:
      // Translates the edit's notifications into those of a combo box. Anything caused by set_edit
      // is left out, since the parent should hear of typing and not of the text following the
      // selection.
      if (c.edit && reinterpret_cast<HWND>(lp) == c.edit && !c.settingEdit) {
        std::uint16_t code = hiword(wp);
        if (code == EN_CHANGE) notify(w, CBN_EDITCHANGE);
        else if (code == EN_UPDATE) notify(w, CBN_EDITUPDATE);
        else if (code == EN_MAXTEXT) notify(w, CBN_ERRSPACE);
      }
      return 0;
    case WM_SETTEXT:
      if (c.edit) return send_message(c.edit, WM_SETTEXT, wp, lp);
      {
        // Without an edit, setting the text means selecting the item that equals it. If there is
        // none, i is negative, which clears the selection, and CB_ERR is returned.
        LRESULT i = to_list(c, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), lp);
        to_list(c, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
        invalidate_rect(w, nullptr, true);
        return i >= 0 ? 1 : CB_ERR;
      }
    case WM_GETTEXT: {
      if (c.edit) return send_message(c.edit, WM_GETTEXT, wp, lp);
      auto* buf = reinterpret_cast<char16_t*>(lp);
      // A size of 0 must be refused here, because wp - 1 below would wrap round to a huge number.
      if (!buf || wp == 0) return 0;
      std::u16string t = item_text(c, to_list(c, LB_GETCURSEL, 0, 0));
      // Leaves room for the null: "hello" into a buffer of 4 copies "hel" and returns 3.
      std::size_t n = std::min<std::size_t>(t.size(), wp - 1);
      std::copy_n(t.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH:
      if (c.edit) return send_message(c.edit, WM_GETTEXTLENGTH, 0, 0);
      return static_cast<LRESULT>(item_text(c, to_list(c, LB_GETCURSEL, 0, 0)).size());
    case CB_ADDSTRING: return to_list(c, LB_ADDSTRING, 0, lp);
    case CB_INSERTSTRING: return to_list(c, LB_INSERTSTRING, wp, lp);
    case CB_DELETESTRING: return to_list(c, LB_DELETESTRING, wp, lp);
    case CB_GETCOUNT: return to_list(c, LB_GETCOUNT, 0, 0);
    case CB_GETCURSEL: return to_list(c, LB_GETCURSEL, 0, 0);
    case CB_GETLBTEXT: return to_list(c, LB_GETTEXT, wp, lp);
    case CB_GETLBTEXTLEN: return to_list(c, LB_GETTEXTLEN, wp, lp);
    case CB_GETITEMDATA: return to_list(c, LB_GETITEMDATA, wp, lp);
    case CB_SETITEMDATA: return to_list(c, LB_SETITEMDATA, wp, lp);
    case CB_FINDSTRING: return to_list(c, LB_FINDSTRING, wp, lp);
    case CB_FINDSTRINGEXACT: return to_list(c, LB_FINDSTRINGEXACT, wp, lp);
    case CB_RESETCONTENT:
      to_list(c, LB_RESETCONTENT, 0, 0);
      if (c.edit) set_edit(c, u"");
      invalidate_rect(w, nullptr, true);
      return CB_OKAY;
    case CB_SETCURSEL: {
      // The text follows even when the result is an error, so an index of -1 clears both the
      // selection and the edit. No CBN_SELCHANGE is sent, as the program made the change and not
      // the user.
      LRESULT r = to_list(c, LB_SETCURSEL, wp, 0);
      sync_text(w, c);
      return r;
    }
    case CB_SELECTSTRING: {
      LRESULT r = to_list(c, LB_SELECTSTRING, wp, lp);
      // When nothing matches, the edit keeps its text, unlike with CB_SETCURSEL.
      if (r >= 0) sync_text(w, c);
      return r;
    }
    case CB_SHOWDROPDOWN:
      if (wp) drop(w, c);
      else close_up(w, c, true);
      return 1;
    case CB_GETDROPPEDSTATE: return c.dropped ? 1 : 0;
    case CB_GETCOMBOBOXINFO: {
      auto* info = reinterpret_cast<ComboBoxInfo*>(lp);
      if (!info || info->cbSize != sizeof(ComboBoxInfo)) return 0;
      Rect rc{};
      get_client_rect(w, &rc);
      // A drop-down 120 wide has its item from 0 to 104 and its button from 104 to 120. The simple
      // kind has no arrow, and its field is given by fieldHeight because the client area also
      // contains the list.
      const std::int32_t arrow = c.kind == CBS_SIMPLE ? 0 : std::min<std::int32_t>(16, rc.right);
      const std::int32_t field = c.kind == CBS_SIMPLE ? c.fieldHeight : rc.bottom;
      info->rcItem = Rect{0, 0, rc.right - arrow, field};
      info->rcButton = c.kind == CBS_SIMPLE ? Rect{} : Rect{rc.right - arrow, 0, rc.right, rc.bottom};
      // The arrow's state: invisible (0x8000) or pressed while dropped (8).
      info->stateButton = c.kind == CBS_SIMPLE ? 0x8000u : (c.dropped ? 8u : 0u);
      info->hwndCombo = w;
      info->hwndItem = c.edit;
      info->hwndList = c.list;
      return 1;
    }
    case CB_GETDROPPEDCONTROLRECT: {
      Rect wr{};
      get_window_rect(w, &wr);
      // Covers the field and the list, from the top of the window down by dropHeight.
      if (auto* r = reinterpret_cast<Rect*>(lp)) *r = Rect{wr.left, wr.top, wr.right, wr.top + c.dropHeight};
      return 1;
    }
    case CB_LIMITTEXT:
      if (!c.edit) return CB_ERR;
      send_message(c.edit, EM_LIMITTEXT, wp, 0);
      return 1;
    case CB_GETEDITSEL:
      if (!c.edit) return CB_ERR;
      return send_message(c.edit, EM_GETSEL, wp, lp);
    case CB_SETEDITSEL:
      if (!c.edit) return CB_ERR;
      // The two ends are packed as signed 16-bit halves, so they need widening with the sign:
      // 0xFFFF0000 gives start 0 and end -1, which selects all the text.
      send_message(c.edit, EM_SETSEL,
                   static_cast<WPARAM>(static_cast<std::int16_t>(loword(static_cast<std::uintptr_t>(lp)))),
                   static_cast<LPARAM>(static_cast<std::int16_t>(hiword(static_cast<std::uintptr_t>(lp)))));
      return 1;
    case CB_SETITEMHEIGHT:
      // Index -1 stands for the field, whose height layout derives from the font; other indexes go
      // to the list.
      if (iwp == -1) return CB_OKAY;
      return to_list(c, LB_SETITEMHEIGHT, wp, lp);
    case CB_GETITEMHEIGHT:
      if (iwp == -1) return c.fieldHeight;
      return to_list(c, LB_GETITEMHEIGHT, wp, 0);
    case CB_SETEXTENDEDUI: c.extendedUi = wp != 0; return CB_OKAY;
    case CB_GETEXTENDEDUI: return c.extendedUi ? 1 : 0;
    case CB_GETTOPINDEX: return to_list(c, LB_GETTOPINDEX, 0, 0);
    case CB_SETTOPINDEX: return to_list(c, LB_SETTOPINDEX, wp, 0);
    case CB_GETHORIZONTALEXTENT: return to_list(c, LB_GETHORIZONTALEXTENT, 0, 0);
    case CB_SETHORIZONTALEXTENT: return to_list(c, LB_SETHORIZONTALEXTENT, wp, 0);
    case CB_GETDROPPEDWIDTH: {
      Rect wr{};
      get_window_rect(w, &wr);
      return wr.right - wr.left;
    }
    case CB_SETDROPPEDWIDTH: return static_cast<LRESULT>(wp);
    case CB_DIR:
      return c.list ? list_dir(c.list, LB_ADDSTRING, static_cast<std::uint32_t>(wp), reinterpret_cast<const char16_t*>(lp))
                    : CB_ERR;
    case CB_INITSTORAGE: return to_list(c, LB_INITSTORAGE, wp, lp);
    case CB_SETLOCALE:
    case CB_GETLOCALE: return 0x0409;
    // The clipboard messages work on the edit; a drop-down list has none.
    case WM_CLEAR:
    case WM_COPY:
    case WM_CUT:
    case WM_PASTE: return c.edit ? send_message(c.edit, msg, wp, lp) : 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

// Takes events from the list. A selection change is passed on just when no list is dropped, as in
// the simple kind; while dropped, the change waits for close_up.
void combo_list_event(HWND combo, std::uint16_t code) {
  Combo* c = combo_of(combo);
  if (!c) return;
  switch (code) {
    case LBN_SELCHANGE:
      if (!c->dropped) {
        sync_text(combo, *c);
        notify(combo, CBN_SELCHANGE);
      }
      break;
    case LBN_DBLCLK: notify(combo, CBN_DBLCLK); break;
    default: break;
  }
}

void combo_list_click(HWND combo, std::int32_t item, std::int32_t x, std::int32_t y) {
  Combo* c = combo_of(combo);
  if (!c) return;
  if (!c->dropped) {
    if (item >= 0) {
      // Setting the selection by message does not notify by itself, so the event is raised
      // explicitly, and it then updates the edit and tells the parent.
      send_message(c->list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
      combo_list_event(combo, LBN_SELCHANGE);
    }
    return;
  }
  Rect rc{};
  get_client_rect(c->list, &rc);
  bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
  // While dropped, a click on an item accepts it and a click outside the list cancels. A click
  // inside but below the last item does neither, and the list stays open. x and y are compared
  // with the list's own client area, not the combo box's.
  if (inside && item >= 0) {
    send_message(c->list, LB_SETCURSEL, static_cast<WPARAM>(item), 0);
    close_up(combo, *c, true);
  } else if (!inside) {
    close_up(combo, *c, false);
  }
}

// Lets keys that reach the list act as if typed into the combo box. The result of combo_key is
// dropped, so the list does not learn whether the key was used.
void combo_list_key(HWND combo, std::int32_t vk) {
  if (Combo* c = combo_of(combo)) combo_key(combo, *c, vk);
}

WNDPROC combo_window_proc() { return combo_proc; }

}  // namespace kvp::usr::ctl
