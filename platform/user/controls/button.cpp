// The "button" control: push and default push buttons, check boxes (two and
// three states), radio buttons (automatic ones clear the rest of their
// group), group boxes and owner-drawn buttons. Also "static" and the
// "scrollbar" control.
#include <algorithm>

#include "platform/user/controls/control_util.h"
#include "platform/user/controls/internal.h"
#include "platform/user/scroll.h"

namespace kvp::usr::ctl {

namespace {

// Indexes for gdi::get_stock_object, shared by the button, static and scroll bar painting below.
constexpr int kWhiteBrush = 0, kGrayBrush = 2, kBlackBrush = 4;

// State kept for one button window, reached through attach in button_proc. check is written in one
// place, the BM_SETCHECK handler, so a click, a group clear and a program's own message all follow
// the same path. font and image are borrowed handles; this code stores them and hands them back
// but never deletes them.
struct Button {
  std::uint32_t check = BST_UNCHECKED;
  bool pushed = false;
  bool focused = false;
  // Set between the press and the release of the space bar. It is kept apart from pushed because
  // the mouse and BM_SETSTATE set pushed as well, and a space release must not click on their
  // account.
  bool spaceDown = false;
  HFONT font = nullptr;
  void* image = nullptr;
};

// The type is a number held in the low style bits, not a set of flags, so it has to be compared
// for equality. It is read from the style on each call, which lets BM_SETSTYLE change the type of
// a live button.
std::uint32_t kind(HWND w) { return style_of(w) & BS_TYPEMASK; }
bool is_radio(std::uint32_t k) { return k == BS_RADIOBUTTON || k == BS_AUTORADIOBUTTON; }
bool is_check(std::uint32_t k) {
  return k == BS_CHECKBOX || k == BS_AUTOCHECKBOX || k == BS_3STATE || k == BS_AUTO3STATE;
}
// Tells whether a double click is reported as BN_DOUBLECLICKED. A push button or check box without
// BS_NOTIFY answers false, and its double click then counts as a second press.
bool notifies(HWND w) {
  std::uint32_t k = kind(w);
  return (style_of(w) & BS_NOTIFY) || k == BS_OWNERDRAW || is_radio(k);
}

// The group of an automatic radio button: from the nearest sibling at or
// before it with WS_GROUP to the next sibling with WS_GROUP.
void clear_group(HWND w) {
  HWND first = w;
  // With siblings A (WS_GROUP), B, C and D (WS_GROUP) and w being C, the walk goes back C, B, A
  // and stops. The loop below then visits A and B, skips C and ends at D. If no sibling has
  // WS_GROUP, the group begins at the first sibling.
  while (!(style_of(first) & WS_GROUP)) {
    HWND prev = get_window(first, GW_HWNDPREV);
    if (!prev) break;
    first = prev;
  }
  for (HWND h = first; h; h = get_window(h, GW_HWNDNEXT)) {
    // The start of the group normally has WS_GROUP itself, so it is exempt from the test that ends
    // the group.
    if (h != first && (style_of(h) & WS_GROUP)) break;
    if (h == w) continue;
    // Radio buttons of any class built on "button" answer DLGC_RADIOBUTTON.
    if ((style_of(h) & BS_TYPEMASK) == BS_AUTORADIOBUTTON && (send_message(h, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
      send_message(h, BM_SETCHECK, BST_UNCHECKED, 0);
  }
}

// Applies the automatic state change of the button's type and then tells the parent, so a
// BN_CLICKED handler already reads the new state. The types that are not automatic take the
// default branch: their check stays as it is and the parent decides on it. Called for a mouse
// release, a space release and BM_CLICK.
void clicked(HWND w, Button& b) {
  switch (kind(w)) {
    // The new state goes through BM_SETCHECK, as a radio button's does, so
    // that a class built on the button hears it and keeps its own copy.
    case BS_AUTOCHECKBOX:
      send_message(w, BM_SETCHECK, b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
      // The message may run a handler that destroys the window, so the handle is tested before
      // anything more is done with it.
      if (!is_window(w)) return;
      break;
    case BS_AUTO3STATE:
      // Cycles unchecked (0), checked (1), indeterminate (2) and back to unchecked: from 2, (2 +
      // 1) % 3 gives 0.
      send_message(w, BM_SETCHECK, (b.check + 1) % 3, 0);
      if (!is_window(w)) return;
      break;
    case BS_AUTORADIOBUTTON:
      send_message(w, BM_SETCHECK, BST_CHECKED, 0);
      clear_group(w);
      if (!is_window(w)) return;  // gone while its group was told
      break;
    default: break;
  }
  invalidate_rect(w, nullptr, true);
  notify(w, BN_CLICKED);
}

void paint(HWND w, Button& b) {
  PaintStruct ps{};
  HDC dc = begin_paint(w, &ps);
  if (!dc) return;
  Rect rc{};
  get_client_rect(w, &rc);
  std::uint32_t k = kind(w);
  // The parent does all the drawing of an owner-drawn button, during this send_message and on the
  // same device context. The item structure lives on the stack, so it is valid only until the call
  // returns.
  if (k == BS_OWNERDRAW) {
    DrawItemStruct di{};
    di.CtlType = ODT_BUTTON;
    di.CtlID = static_cast<std::uint32_t>(get_dlg_ctrl_id(w));
    di.itemAction = ODA_DRAWENTIRE;
    di.itemState = (b.pushed ? ODS_SELECTED : 0) | (b.focused ? ODS_FOCUS : 0) | (is_window_enabled(w) ? 0 : ODS_DISABLED);
    di.hwndItem = w;
    di.hDC = dc;
    di.rcItem = rc;
    send_message(get_parent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    end_paint(w, &ps);
    return;
  }
  // BS_PUSHLIKE gives a check box or radio button the look of a push button, including the colour
  // message it sends. Its checked state then shows as inverted colours instead of a mark.
  bool pushLike = k == BS_PUSHBUTTON || k == BS_DEFPUSHBUTTON || (style_of(w) & BS_PUSHLIKE);
  HBRUSH brush = ctl_color(w, dc, pushLike ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC);
  // A group box skips the fill, so what already lies inside its frame is left alone.
  if (brush && k != BS_GROUPBOX) gdi::fill_rect(dc, &rc, brush);
  // old stays null when no font was set, and the restore at the end is then skipped. When a font
  // was selected, it has to be taken out of the device context again before end_paint.
  HGDIOBJ old = b.font ? gdi::select_object(dc, b.font) : nullptr;
  gdi::set_bk_mode(dc, 1);
  std::u16string text = get_window_text(w);
  if (pushLike) {
    HBRUSH frame = gdi::get_stock_object(kBlackBrush);
    gdi::frame_rect(dc, &rc, frame);
    if (k == BS_DEFPUSHBUTTON) {
      Rect in{rc.left + 1, rc.top + 1, rc.right - 1, rc.bottom - 1};
      gdi::frame_rect(dc, &in, frame);
    }
    gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Inverting comes last so that background, frame and caption all flip together.
    if (b.pushed || b.check == BST_CHECKED) gdi::invert_rect(dc, &rc);
  } else if (k == BS_GROUPBOX) {
    // The frame starts half a text line down, so its top edge runs level with the middle of the
    // caption: a line height of 16 puts it at 8.
    Rect box{rc.left, rc.top + line_height(b.font) / 2, rc.right, rc.bottom};
    gdi::frame_rect(dc, &box, gdi::get_stock_object(kGrayBrush));
    gdi::text_out(dc, 8, 0, text.c_str(), static_cast<int>(text.size()));
  } else {
    // The mark is at most 13 units high and centred vertically. In a client area 21 high, sz is 13
    // and top is (21 - 13) / 2 = 4, so the mark spans 4 to 17. The inner fill, inset by 3, then
    // runs from 7 to 14, and the caption starts at x = 17.
    std::int32_t sz = std::min<std::int32_t>(13, rc.bottom - rc.top);
    std::int32_t top = (rc.bottom - rc.top - sz) / 2;
    Rect mark{0, top, sz, top + sz};
    if (is_radio(k)) gdi::ellipse(dc, mark.left, mark.top, mark.right, mark.bottom);
    else gdi::rectangle(dc, mark.left, mark.top, mark.right, mark.bottom);
    if (b.check != BST_UNCHECKED) {
      Rect in{mark.left + 3, mark.top + 3, mark.right - 3, mark.bottom - 3};
      gdi::fill_rect(dc, &in, gdi::get_stock_object(b.check == BST_CHECKED ? kBlackBrush : kGrayBrush));
    }
    Rect tr{sz + 4, rc.top, rc.right, rc.bottom};
    gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &tr, DT_VCENTER | DT_SINGLELINE);
  }
  if (old) gdi::select_object(dc, old);
  end_paint(w, &ps);
}

// Window procedure of the button class. Mouse and keyboard follow the same pattern: the press only
// sets pushed, and the release calls clicked, so a press can still be called off by dragging away,
// losing the capture or losing the focus.
LRESULT button_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Button* bp = attach<Button>(w, msg);
  if (!bp) return def_window_proc(w, msg, wp, lp);
  Button& b = *bp;
  switch (msg) {
    // The state ends here, so b must not be used after detach; the default procedure gets the
    // window and the message alone.
    case WM_NCDESTROY:
      detach<Button>(w);
      return def_window_proc(w, msg, wp, lp);
    case WM_NCHITTEST:
      // A group box surrounds other controls, so hits pass through it to the windows beneath.
      if (kind(w) == BS_GROUPBOX) return HTTRANSPARENT;
      return def_window_proc(w, msg, wp, lp);
    // The dialog code tells the dialog manager how to treat the button: which one can carry the
    // default mark, and which ones are radio buttons. clear_group relies on the radio answer too.
    case WM_GETDLGCODE: {
      std::uint32_t k = kind(w);
      if (k == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
      if (k == BS_PUSHBUTTON || k == BS_OWNERDRAW || k == BS_PUSHBOX || k == BS_USERBUTTON)
        return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
      if (is_radio(k)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
      if (k == BS_GROUPBOX) return DLGC_STATIC;
      return DLGC_BUTTON;
    }
    case WM_SETFONT:
      b.font = reinterpret_cast<HFONT>(wp);
      if (lp) invalidate_rect(w, nullptr, true);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(b.font);
    case WM_SETTEXT: {
      // The default procedure must store the text first, as paint reads it back with
      // get_window_text.
      LRESULT r = def_window_proc(w, msg, wp, lp);
      invalidate_rect(w, nullptr, true);
      return r;
    }
    case WM_ENABLE: invalidate_rect(w, nullptr, true); return 0;
    case WM_SETFOCUS:
      b.focused = true;
      invalidate_rect(w, nullptr, true);
      if (style_of(w) & BS_NOTIFY) notify(w, BN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      b.focused = false;
      // pushed is cleared before the capture is released, so the WM_CAPTURECHANGED that follows
      // finds nothing left to undo. The capture is tested because a press by the space bar does
      // not take it.
      if (b.pushed) {
        b.pushed = false;
        if (get_capture() == w) release_capture();
      }
      b.spaceDown = false;
      invalidate_rect(w, nullptr, true);
      if (style_of(w) & BS_NOTIFY) notify(w, BN_KILLFOCUS);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (kind(w) == BS_GROUPBOX) return 0;
      // The second press of a double click is swallowed here without taking the capture, so the
      // WM_LBUTTONUP after it does not click again.
      if (msg == WM_LBUTTONDBLCLK && notifies(w)) {
        notify(w, BN_DOUBLECLICKED);
        return 0;
      }
      // The capture keeps mouse messages coming while the pointer is outside, which the drag test
      // in WM_MOUSEMOVE and the release depend on.
      set_capture(w);
      if (get_focus() != w) set_focus(w);
      b.pushed = true;
      invalidate_rect(w, nullptr, true);
      return 0;
    case WM_MOUSEMOVE:
      if (get_capture() == w) {
        Rect rc{};
        get_client_rect(w, &rc);
        std::int32_t x = get_x_lparam(lp), y = get_y_lparam(lp);
        bool in = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
        // Repaints only when the pointer crosses the edge. Dragging out lifts the button and
        // dragging back presses it again; a release outside finds pushed false and does not click.
        if (in != b.pushed) {
          b.pushed = in;
          invalidate_rect(w, nullptr, true);
        }
      }
      return 0;
    case WM_LBUTTONUP: {
      if (get_capture() != w) return 0;
      // pushed is saved and cleared before release_capture, because the capture change would clear
      // it anyway and the click would be lost.
      bool was = b.pushed;
      b.pushed = false;
      release_capture();
      if (was) clicked(w, b);
      return 0;
    }
    case WM_CAPTURECHANGED:
      if (b.pushed) {
        b.pushed = false;
        invalidate_rect(w, nullptr, true);
      }
      return 0;
    case WM_KEYDOWN:
      // Key repeat sends this again and again while space is held. That merely sets the same
      // flags, since the click waits for the key to come up.
      if (wp == static_cast<WPARAM>(VK_SPACE) && kind(w) != BS_GROUPBOX) {
        b.spaceDown = true;
        b.pushed = true;
        invalidate_rect(w, nullptr, true);
      }
      return 0;
    case WM_KEYUP:
      // A space that went down in another window, or before the focus was lost, leaves spaceDown
      // false and does not click here.
      if (wp == static_cast<WPARAM>(VK_SPACE) && b.spaceDown) {
        b.spaceDown = false;
        b.pushed = false;
        clicked(w, b);
      }
      return 0;
    case BM_GETCHECK: return is_check(kind(w)) || is_radio(kind(w)) || (style_of(w) & BS_PUSHLIKE) ? b.check : 0;
    case BM_SETCHECK: {
      std::uint32_t k = kind(w);
      std::uint32_t v = static_cast<std::uint32_t>(wp);
      // The indeterminate state exists for the three-state types alone; elsewhere it becomes
      // checked, as does any value above 2. Types that carry no check ignore the message unless
      // they have BS_PUSHLIKE. The parent is not notified from here.
      if (v == BST_INDETERMINATE && !(k == BS_3STATE || k == BS_AUTO3STATE)) v = BST_CHECKED;
      if (v > BST_INDETERMINATE) v = BST_CHECKED;
      if (!is_check(k) && !is_radio(k) && !(style_of(w) & BS_PUSHLIKE)) return 0;
      if (b.check != v) {
        b.check = v;
        invalidate_rect(w, nullptr, true);
      }
      return 0;
    }
    // Check, pushed and focus occupy separate bits: a checked button with the focus gives 1 | 8 =
    // 9.
    case BM_GETSTATE: return b.check | (b.pushed ? BST_PUSHED : 0) | (b.focused ? BST_FOCUS : 0);
    case BM_SETSTATE:
      b.pushed = wp != 0;
      invalidate_rect(w, nullptr, true);
      return 0;
    case BM_SETSTYLE: {
      std::uint32_t st = style_of(w);
      // Replaces the low 16 bits, which belong to the button class, and keeps the general window
      // styles above them: 0x50010000 with wp = 1 becomes 0x50010001.
      st = (st & ~0xFFFFu) | (static_cast<std::uint32_t>(wp) & 0xFFFFu);
      set_window_long(w, GWL_STYLE, static_cast<std::int32_t>(st));
      if (lp) invalidate_rect(w, nullptr, true);
      return 0;
    }
    case BM_CLICK:
      if (!is_window_enabled(w)) return 0;
      clicked(w, b);
      return 0;
    case BM_SETIMAGE: {
      void* old = b.image;
      b.image = reinterpret_cast<void*>(lp);
      invalidate_rect(w, nullptr, true);
      return reinterpret_cast<LRESULT>(old);
    }
    case BM_GETIMAGE: return reinterpret_cast<LRESULT>(b.image);
    case WM_PAINT: paint(w, b); return 0;
    // Claims the background as erased. paint fills it itself, which avoids a flicker between the
    // two steps.
    case WM_ERASEBKGND: return 1;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

// ---- Static --------------------------------------------------------------------------

struct Static {
  HFONT font = nullptr;
  void* image = nullptr;
};

void paint_static(HWND w, Static& s) {
  PaintStruct ps{};
  HDC dc = begin_paint(w, &ps);
  if (!dc) return;
  Rect rc{};
  get_client_rect(w, &rc);
  std::uint32_t st = style_of(w);
  std::uint32_t type = st & SS_TYPEMASK;
  if (type == SS_OWNERDRAW) {
    DrawItemStruct di{};
    di.CtlType = ODT_STATIC;
    di.CtlID = static_cast<std::uint32_t>(get_dlg_ctrl_id(w));
    di.itemAction = ODA_DRAWENTIRE;
    di.hwndItem = w;
    di.hDC = dc;
    di.rcItem = rc;
    send_message(get_parent(w), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    end_paint(w, &ps);
    return;
  }
  // Asked for before the type is looked at, so the parent gets the colour message for the
  // rectangle and frame types as well. The parent may also set the text colours on dc while it
  // answers.
  HBRUSH brush = ctl_color(w, dc, WM_CTLCOLORSTATIC);
  switch (type) {
    case SS_BLACKRECT: gdi::fill_rect(dc, &rc, gdi::get_stock_object(kBlackBrush)); break;
    case SS_GRAYRECT: gdi::fill_rect(dc, &rc, gdi::get_stock_object(kGrayBrush)); break;
    case SS_WHITERECT: gdi::fill_rect(dc, &rc, gdi::get_stock_object(kWhiteBrush)); break;
    case SS_BLACKFRAME: gdi::frame_rect(dc, &rc, gdi::get_stock_object(kBlackBrush)); break;
    case SS_GRAYFRAME:
    case SS_ETCHEDFRAME:
    case SS_ETCHEDHORZ:
    case SS_ETCHEDVERT: gdi::frame_rect(dc, &rc, gdi::get_stock_object(kGrayBrush)); break;
    case SS_WHITEFRAME: gdi::frame_rect(dc, &rc, gdi::get_stock_object(kWhiteBrush)); break;
    case SS_ICON:
    case SS_BITMAP:
    case SS_ENHMETAFILE:
      if (brush) gdi::fill_rect(dc, &rc, brush);
      break;
    default: {
      if (brush) gdi::fill_rect(dc, &rc, brush);
      HGDIOBJ old = s.font ? gdi::select_object(dc, s.font) : nullptr;
      gdi::set_bk_mode(dc, 1);
      std::u16string text = get_window_text(w);
      // Alignment and wrapping are chosen separately: SS_CENTER gives DT_CENTER with DT_WORDBREAK,
      // while SS_SIMPLE is left-aligned on a single line. A type not named here ends up
      // left-aligned and wrapped.
      std::uint32_t fmt = type == SS_CENTER ? DT_CENTER : (type == SS_RIGHT ? DT_RIGHT : 0u);
      fmt |= (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK;
      if (st & SS_NOPREFIX) fmt |= DT_NOPREFIX;
      gdi::draw_text(dc, text.c_str(), static_cast<int>(text.size()), &rc, fmt);
      if (old) gdi::select_object(dc, old);
      break;
    }
  }
  end_paint(w, &ps);
}

LRESULT static_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Static* sp = attach<Static>(w, msg);
  if (!sp) return def_window_proc(w, msg, wp, lp);
  Static& s = *sp;
  switch (msg) {
    case WM_NCDESTROY:
      detach<Static>(w);
      return def_window_proc(w, msg, wp, lp);
    case WM_NCHITTEST:
      // Clicks go through a static to what lies under it, unless it notifies.
      return (style_of(w) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_SETFONT:
      s.font = reinterpret_cast<HFONT>(wp);
      if (lp) invalidate_rect(w, nullptr, true);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s.font);
    case WM_SETTEXT: {
      LRESULT r = def_window_proc(w, msg, wp, lp);
      invalidate_rect(w, nullptr, true);
      return r;
    }
    case WM_LBUTTONDOWN:
      if (style_of(w) & SS_NOTIFY) notify(w, STN_CLICKED);
      return 0;
    case WM_LBUTTONDBLCLK:
      if (style_of(w) & SS_NOTIFY) notify(w, STN_DBLCLK);
      return 0;
    case STM_SETICON:
    case STM_SETIMAGE: {
      void* old = s.image;
      // STM_SETICON carries the handle in wp, STM_SETIMAGE in lp. Both share one slot, so either
      // getter returns whichever handle was set last.
      s.image = reinterpret_cast<void*>(msg == STM_SETICON ? static_cast<LPARAM>(wp) : lp);
      invalidate_rect(w, nullptr, true);
      return reinterpret_cast<LRESULT>(old);
    }
    case STM_GETICON:
    case STM_GETIMAGE: return reinterpret_cast<LRESULT>(s.image);
    case WM_PAINT: paint_static(w, s); return 0;
    case WM_ERASEBKGND: return 1;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

// ---- Scroll bar control ------------------------------------------------------------

struct ScrollBarCtl {
  // A new scroll bar has the range 0 to 100, no page and position 0.
  ScrollInfo info{sizeof(ScrollInfo), SIF_ALL, 0, 100, 0, 0, 0};
  bool arrowsDisabled = false;
};

// Reports a request to the parent and changes nothing in the control. The position moves when
// someone answers with SBM_SETPOS or SBM_SETSCROLLINFO.
void scroll_notify(HWND w, std::uint32_t code) {
  HWND p = get_parent(w);
  if (!p) return;
  std::uint32_t m = (style_of(w) & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  send_message(p, m, make_wparam(static_cast<std::uint16_t>(code), 0), reinterpret_cast<LPARAM>(w));
}

// Limits a position so that the last page ends at nMax. Range 0 to 100 with a page of 10 gives 100
// - 9 = 91, so 95 becomes 91; with no page the limit is 100. A page larger than the range would
// put the limit below nMin, and the inner max prevents that because std::clamp needs its bounds in
// order: range 0 to 5 with page 20 gives -14, raised to 0.
std::int32_t clamp_pos(const ScrollInfo& si, std::int32_t pos) {
  std::int32_t maxPos = si.nMax - std::max<std::int32_t>(static_cast<std::int32_t>(si.nPage) - 1, 0);
  return std::clamp(pos, si.nMin, std::max(si.nMin, maxPos));
}

LRESULT scrollbar_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  ScrollBarCtl* sp = attach<ScrollBarCtl>(w, msg);
  if (!sp) return def_window_proc(w, msg, wp, lp);
  ScrollInfo& si = sp->info;
  switch (msg) {
    case WM_NCDESTROY:
      detach<ScrollBarCtl>(w);
      return def_window_proc(w, msg, wp, lp);
    case SBM_SETPOS: {
      std::int32_t old = si.nPos;
      si.nPos = clamp_pos(si, static_cast<std::int32_t>(wp));
      if (lp) invalidate_rect(w, nullptr, true);
      return old;
    }
    case SBM_GETPOS: return si.nPos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      std::int32_t old = si.nPos;
      si.nMin = static_cast<std::int32_t>(wp);
      si.nMax = static_cast<std::int32_t>(lp);
      // The old position may lie outside the new range, so it is limited again. The caller gets
      // the position from before the change.
      si.nPos = clamp_pos(si, si.nPos);
      if (msg == SBM_SETRANGEREDRAW) invalidate_rect(w, nullptr, true);
      return old;
    }
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<std::int32_t*>(wp) = si.nMin;
      if (lp) *reinterpret_cast<std::int32_t*>(lp) = si.nMax;
      return 0;
    case SBM_ENABLE_ARROWS: sp->arrowsDisabled = wp != 0; return 1;
    case SBM_SETSCROLLINFO: {
      auto* in = reinterpret_cast<const ScrollInfo*>(lp);
      if (!in) return si.nPos;
      if (in->fMask & SIF_RANGE) {
        si.nMin = in->nMin;
        si.nMax = in->nMax;
      }
      if (in->fMask & SIF_PAGE) si.nPage = in->nPage;
      if (in->fMask & SIF_POS) si.nPos = in->nPos;
      // Limiting comes after range, page and position are all stored, so the position is judged by
      // the new limits. It is also needed when only the range or page changes: setting page 10 on
      // a bar at 100 of 0 to 100 moves it to 91.
      si.nPos = clamp_pos(si, si.nPos);
      if (wp) invalidate_rect(w, nullptr, true);
      return si.nPos;
    }
    case SBM_GETSCROLLINFO: {
      auto* out = reinterpret_cast<ScrollInfo*>(lp);
      if (!out) return 0;
      // The caller's mask picks the fields to write; the others keep what the caller had in them.
      std::uint32_t mask = out->fMask;
      if (mask & SIF_RANGE) {
        out->nMin = si.nMin;
        out->nMax = si.nMax;
      }
      if (mask & SIF_PAGE) out->nPage = si.nPage;
      if (mask & SIF_POS) out->nPos = si.nPos;
      if (mask & SIF_TRACKPOS) out->nTrackPos = si.nTrackPos;
      return 1;
    }
    case WM_LBUTTONDOWN: {
      Rect rc{};
      get_client_rect(w, &rc);
      bool vert = (style_of(w) & SBS_VERT) != 0;
      std::int32_t at = vert ? get_y_lparam(lp) : get_x_lparam(lp);
      std::int32_t len = vert ? rc.bottom : rc.right;
      // Each end has an arrow zone of 16 units, or a third of a short bar. For a length of 200, a
      // click below 16 asks for a line up, 184 and above for a line down, 16 to 99 for a page up
      // and 100 to 183 for a page down. The middle of the bar splits the two page zones, not nPos.
      std::int32_t arrow = std::min(16, len / 3);
      if (at < arrow) scroll_notify(w, 0 /*SB_LINEUP*/);
      else if (at >= len - arrow) scroll_notify(w, 1 /*SB_LINEDOWN*/);
      else if (at < len / 2) scroll_notify(w, 2 /*SB_PAGEUP*/);
      else scroll_notify(w, 3 /*SB_PAGEDOWN*/);
      scroll_notify(w, 8 /*SB_ENDSCROLL*/);
      return 0;
    }
    case WM_KEYDOWN:
      switch (static_cast<std::int32_t>(wp)) {
        case VK_UP:
        case VK_LEFT: scroll_notify(w, 0); break;
        case VK_DOWN:
        case VK_RIGHT: scroll_notify(w, 1); break;
        case VK_PRIOR: scroll_notify(w, 2); break;
        case VK_NEXT: scroll_notify(w, 3); break;
        case VK_HOME: scroll_notify(w, 6); break;
        case VK_END: scroll_notify(w, 7); break;
        // Returns at once, so a key that does not scroll sends no end code either.
        default: return 0;
      }
      scroll_notify(w, 8);
      return 0;
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
      PaintStruct ps{};
      HDC dc = begin_paint(w, &ps);
      if (dc) {
        Rect rc{};
        get_client_rect(w, &rc);
        HBRUSH brush = ctl_color(w, dc, WM_CTLCOLORSCROLLBAR);
        if (brush) gdi::fill_rect(dc, &rc, brush);
        gdi::frame_rect(dc, &rc, gdi::get_stock_object(kGrayBrush));
        end_paint(w, &ps);
      }
      return 0;
    }
    default: return def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

// The procedures have internal linkage; these three functions are how other code gets at them.
WNDPROC button_window_proc() { return button_proc; }
WNDPROC static_window_proc() { return static_proc; }
WNDPROC scrollbar_window_proc() { return scrollbar_proc; }

}  // namespace kvp::usr::ctl
