// The property sheet's own dialog keyboard: one navigation over the sheet
// and its current page (Tab through both, arrows inside groups, Ctrl+Tab
// between pages, Escape, F1, Return and mnemonics).
#include <string>

#include "base/controls/propsheet/sheetdata.h"
#include "base/controls/tabcontrol/tabcontrol.h"
#include "platform/user/input.h"

namespace usr = kvp::usr;

namespace kvshared::propsheet {

namespace {

// Hands the message itself to the control, so that it can answer for this one key. A null window
// gives 0, which the callers read as a control that claims no keys and is no button.
std::uint32_t code_of(kvp::HWND w, usr::Message* m) {
  return w ? static_cast<std::uint32_t>(usr::send_message(w, kvp::WM_GETDLGCODE, m ? m->wParam : 0,
                                                          reinterpret_cast<kvp::LPARAM>(m)))
           : 0;
}
std::uint32_t style_of(kvp::HWND w) { return static_cast<std::uint32_t>(usr::get_window_long(w, kvp::GWL_STYLE)); }
bool held(std::int32_t vk) { return usr::get_key_state(vk) < 0; }

// The direct child of container that holds w.
kvp::HWND direct_child(kvp::HWND container, kvp::HWND w) {
  while (w && usr::get_parent(w) != container) w = usr::get_parent(w);
  return w;
}

// Derives focus and inPage from the window that got the message, so that keys act on the real
// position even after focus moved by mouse or by program. A nested window, such as the edit inside
// a combo box, is replaced by its ancestor directly below the page or sheet, because the walks
// below step over siblings.
void recompute_focus(KVPropSheetState* s, kvp::HWND sheet, kvp::HWND page, kvp::HWND w) {
  if (page && (w == page || usr::is_child(page, w))) {
    s->focus = w == page ? page : direct_child(page, w);
    s->inPage = true;
  } else {
    s->focus = direct_child(sheet, w);
    s->inPage = false;
  }
}

// A control with either of the 0x30 bits in its dialog code becomes the default button itself;
// with any other control the null argument brings back the sheet's own default.
void clicked_default(KVPropSheetState* s, kvp::HWND control) {
  const std::uint32_t code = code_of(control, nullptr);
  set_default_button(s, (code & 0x30) ? control : nullptr);
}

// Focus moves first, then text is selected in controls that ask for it. It leaves inPage alone, so
// a caller that crosses between sheet and page has to set that flag, as tab_stop does.
void take_focus(KVPropSheetState* s, kvp::HWND control) {
  usr::set_focus(control);
  if (code_of(control, nullptr) & kvp::DLGC_HASSETSEL) usr::send_message(control, kvp::EM_SETSEL, 0, -1);
  clicked_default(s, control);
  s->focus = control;
}

bool usable(kvp::HWND w) { return w && usr::is_window_enabled(w) && usr::is_window_visible(w); }

// The letter after the first '&' that is not "&&", upper-cased; 0 when none.
char16_t mnemonic(const std::u16string& text) {
  // "Save && &Close" gives 'C': the pair is skipped as a whole, so its second '&' can't start a
  // mnemonic. A single '&' at the end of the text is ignored because the loop stops one unit
  // early.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    const char16_t c = text[i + 1];
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
  }
  return 0;
}

// Searches direct children in sibling order and lets the first match decide: if its target is
// hidden or disabled, the search of this container ends with false. A text without a mnemonic
// yields 0, which can't match because sheet_keyboard passes on no character of 0x20 or less.
bool mnemonic_search(KVPropSheetState* s, kvp::HWND container, char16_t typed) {
  if (!container) return false;
  const char16_t want = (typed >= u'a' && typed <= u'z') ? static_cast<char16_t>(typed - 32) : typed;
  for (kvp::HWND c = usr::get_window(container, kvp::GW_CHILD); c; c = usr::get_window(c, kvp::GW_HWNDNEXT)) {
    const std::uint32_t code = code_of(c, nullptr);
    if (!(code & (kvp::DLGC_BUTTON | kvp::DLGC_STATIC))) continue;
    std::u16string text = usr::get_window_text(c);
    if (text.size() > 255) text.resize(255);
    if (mnemonic(text) != want) continue;
    // A label passes its mnemonic to the control right after it, so the sibling order of label and
    // field matters.
    kvp::HWND target = (code & kvp::DLGC_STATIC) ? usr::get_window(c, kvp::GW_HWNDNEXT) : c;
    if (!usable(target)) return false;
    take_focus(s, target);
    if (code_of(target, nullptr) & kvp::DLGC_BUTTON) {
      // A button is pressed through a simulated 0x20 key, so it runs its own click handling and
      // sends its own notification.
      usr::send_message(target, kvp::WM_KEYDOWN, 0x20, 0);
      usr::send_message(target, kvp::WM_KEYUP, 0x20, 0);
    }
    return true;
  }
  return false;
}

// The next (previous) tab stop over the sheet and the page as one cycle; one
// whole cycle at most, so that a sheet without a usable tab stop ends the walk.
void tab_stop(KVPropSheetState* s, kvp::HWND sheet, kvp::HWND page, bool previous) {
  kvp::HWND start = s->focus;
  if (!start) return;
  // Worked on as a local copy and stored only once a stop is found, so a walk without result
  // leaves the state as it was.
  bool inPage = s->inPage && page;
  kvp::HWND w = start;
  const std::uint32_t step = previous ? kvp::GW_HWNDPREV : kvp::GW_HWNDNEXT;
  const auto first_of = [&](kvp::HWND container) {
    kvp::HWND c = usr::get_window(container, kvp::GW_CHILD);
    if (previous && c) c = usr::get_window(c, kvp::GW_HWNDLAST);
    return c;
  };
  std::int32_t guard = 0;
  for (;;) {
    kvp::HWND next = usr::get_window(w, step);
    if (!next) {
      // At the end of a container: the sheet continues into the page, the page back into the sheet.
      if (!inPage && page) {
        inPage = true;
        next = first_of(page);
      } else {
        inPage = false;
        next = first_of(sheet);
      }
    }
    w = next;
    if (!w || w == start || ++guard > 4096) return;
    // The page window can be met among the sheet's children; it is stepped over because its
    // controls get their turn at the end of the sheet's list.
    if (w == page) continue;
    if ((style_of(w) & kvp::WS_TABSTOP) && usable(w)) break;
  }
  s->inPage = inPage;
  take_focus(s, w);
}

// Moves inside a run of siblings that begins at a WS_GROUP control and ends before the next one.
// With A (WS_GROUP), B, C and then OK (WS_GROUP), forward from C returns to A, and backward from A
// walks ahead to C.
void group_step(KVPropSheetState* s, bool previous) {
  kvp::HWND f = s->focus;
  if (!f) return;
  kvp::HWND target = nullptr;
  const auto group_start = [](kvp::HWND c) {
    while (c && !(style_of(c) & kvp::WS_GROUP)) {
      kvp::HWND p = usr::get_window(c, kvp::GW_HWNDPREV);
      if (!p) break;
      c = p;
    }
    return c;
  };
  if (!previous) {
    kvp::HWND n = usr::get_window(f, kvp::GW_HWNDNEXT);
    target = (!n || (style_of(n) & kvp::WS_GROUP)) ? group_start(f) : n;
  } else if (style_of(f) & kvp::WS_GROUP) {
    kvp::HWND c = f;
    for (kvp::HWND n = usr::get_window(c, kvp::GW_HWNDNEXT); n && !(style_of(n) & kvp::WS_GROUP);
         n = usr::get_window(c, kvp::GW_HWNDNEXT)) {
      c = n;
    }
    target = c;
  } else {
    target = usr::get_window(f, kvp::GW_HWNDPREV);
  }
  if (!target || target == f) return;
  // The tab stop travels with the selection, so a later Tab comes back to the chosen member of the
  // group.
  usr::set_window_long(f, kvp::GWL_STYLE, static_cast<std::int32_t>(style_of(f) & ~kvp::WS_TABSTOP));
  usr::set_window_long(target, kvp::GWL_STYLE, static_cast<std::int32_t>(style_of(target) | kvp::WS_TABSTOP));
  if (code_of(f, nullptr) & kvp::DLGC_RADIOBUTTON) usr::send_message(f, kvp::BM_SETCHECK, 0, 0);
  if (code_of(target, nullptr) & kvp::DLGC_RADIOBUTTON) usr::send_message(target, kvp::BM_SETCHECK, 1, 0);
  take_focus(s, target);
}

// The item record starts zeroed, so if the tab control fills in nothing, visible stays 0 and the
// page counts as not usable.
bool page_usable(KVPropSheetState* s, std::int32_t i) {
  KVTabItemInfo ti{};
  ti.mask = KVTCIF_VISIBLE | KVTCIF_DISABLED;
  usr::send_message(usr::get_dlg_item(s->window, kPsTabs), TCM_GETITEMW, static_cast<kvp::WPARAM>(i),
                    reinterpret_cast<kvp::LPARAM>(&ti));
  return ti.visible && !ti.disabled;
}

void change_page(KVPropSheetState* s, bool previous) {
  const std::int32_t n = s->count();
  if (n < 2 || s->current < 0) return;
  for (std::int32_t k = 1; k < n; ++k) {
    // The second "+ n" keeps the index positive when going back: with 3 pages, current 0 and k =
    // 1, -1 % 3 is -1, and (-1 + 3) % 3 gives page 2. As k stays below n, the current page is not
    // tried again.
    const std::int32_t i = ((s->current + (previous ? -k : k)) % n + n) % n;
    if (page_usable(s, i)) {
      select_page(s, i, false);
      return;
    }
  }
}

}  // namespace

bool sheet_keyboard(KVPropSheetState* s, kvp::HWND sheet, kvp::HWND page, usr::Message* m) {
  if (!s || !m) return false;
  const std::uint32_t msg = m->message;
  // A key release is swallowed when the key press before it was, so that the control doesn't see
  // half of a keystroke.
  if (msg == kvp::WM_KEYUP) {
    if (!s->keyHandled) return false;
    s->keyHandled = false;
    return true;
  }
  if (msg != kvp::WM_CHAR && msg != kvp::WM_SYSCHAR && msg != kvp::WM_KEYDOWN && msg != kvp::WM_LBUTTONDOWN) return false;
  if (!m->hwnd || !usr::is_child(sheet, m->hwnd)) return false;
  // For WM_CHAR the focus found at the preceding key press is kept.
  if (msg != kvp::WM_CHAR) recompute_focus(s, sheet, page, m->hwnd);
  const std::uint32_t code = code_of(s->focus ? s->focus : m->hwnd, m);
  switch (msg) {
    case kvp::WM_CHAR:
      if ((code & kvp::DLGC_WANTALLKEYS) || m->wParam <= 0x20) return false;
      if ((code & kvp::DLGC_WANTCHARS) && !held(kvp::VK_MENU)) return false;
      return mnemonic_search(s, sheet, static_cast<char16_t>(m->wParam)) ||
             mnemonic_search(s, page, static_cast<char16_t>(m->wParam));
    case kvp::WM_SYSCHAR:
      if (m->wParam <= 0x30) return false;
      return mnemonic_search(s, sheet, static_cast<char16_t>(m->wParam)) ||
             mnemonic_search(s, page, static_cast<char16_t>(m->wParam));
    case kvp::WM_LBUTTONDOWN:
      clicked_default(s, m->hwnd);
      // The click only updates the default button; false lets the message go on to the control.
      return false;
    default: break;
  }
  const auto consumed = [&] {
    s->keyHandled = true;
    return true;
  };
  switch (static_cast<std::int32_t>(m->wParam)) {
    // Escape, F1 and Tab come before the DLGC_WANTALLKEYS test, so a control that wants all keys
    // still doesn't get Escape or F1. Commands are posted, so they run after this call has
    // returned.
    case kvp::VK_ESCAPE:
      usr::post_message(sheet, kvp::WM_COMMAND, kPsCancel, 0);
      return consumed();
    case kvp::VK_F1:
      usr::post_message(sheet, kvp::WM_COMMAND, kPsHelp, 0);
      return consumed();
    case kvp::VK_TAB:
      // A control that wants Tab keeps it, but Ctrl+Tab still changes the page.
      if ((code & kvp::DLGC_WANTTAB) && !held(kvp::VK_CONTROL)) return false;
      if (held(kvp::VK_CONTROL)) {
        change_page(s, held(kvp::VK_SHIFT));
      } else {
        tab_stop(s, sheet, page, held(kvp::VK_SHIFT));
      }
      return consumed();
    default: break;
  }
  if (code & kvp::DLGC_WANTALLKEYS) return false;
  switch (static_cast<std::int32_t>(m->wParam)) {
    case kvp::VK_RETURN: {
      kvp::HWND b = s->curDefault;
      if (!b) return false;
      const auto id = static_cast<kvp::WPARAM>(usr::get_dlg_ctrl_id(b));
      // The command goes to the window that holds the button, as a page handles the buttons it
      // owns.
      kvp::HWND to = page && usr::get_parent(b) == page ? page : sheet;
      usr::post_message(to, kvp::WM_COMMAND, id, reinterpret_cast<kvp::LPARAM>(b));
      return consumed();
    }
    case kvp::VK_LEFT:
    case kvp::VK_UP:
    case kvp::VK_RIGHT:
    case kvp::VK_DOWN:
      if (code & (kvp::DLGC_WANTARROWS | kvp::DLGC_WANTALLKEYS)) return false;
      if (!(code & (kvp::DLGC_BUTTON | kvp::DLGC_RADIOBUTTON | 0x30))) return false;
      group_step(s, m->wParam == static_cast<kvp::WPARAM>(kvp::VK_LEFT) || m->wParam == static_cast<kvp::WPARAM>(kvp::VK_UP));
      return consumed();
    default: return false;
  }
}

}  // namespace kvshared::propsheet
