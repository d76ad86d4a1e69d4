// The "edit" control: single and multi-line text with a selection, keys,
// the ES_ styles, one level of undo and a text limit.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/clipboard/clipboard.h"
#include "platform/ole/ole.h"
#include "platform/user/controls/control_util.h"

namespace kvp::usr::ctl {

namespace {

// Runs a text box whose whole content is one UTF-16 string, turning window messages into edits,
// caret moves and painting. edit_proc fetches the window's Edit state and passes characters to
// typed, keys to key_down and drawing to paint. Typing, pasting, deleting and EM_REPLACESEL all go
// through replace_selection, which applies the limit, saves the undo state and ends in changed, so
// repaint, notifications and caret stay in step. WM_SETTEXT and undo exchange the whole string
// instead. Lines are not stored: line_starts works them out from the text on each call, so there
// is no line index to keep up to date.
constexpr std::int32_t kDefaultLimitSingle = 0x7FFFFFFE;
// Given to multi-line controls at WM_NCCREATE, and again when EM_LIMITTEXT asks for zero or for
// more than 0x7FFFFFFE. Both limits fit a signed 32-bit integer, the type used for every position
// here.
constexpr std::int32_t kDefaultLimitMulti = 0x7FFFFFFF;

// The state of one control. anchor and caret are offsets in UTF-16 units from 0 to the text
// length, in either order: dragging from 7 back to 3 leaves anchor 7 and caret 3, and sel_lo and
// sel_hi put them in order. Code that shortens the text must bring both back into range, since
// they index the string directly.
struct Edit {
  std::u16string text;
  std::int32_t anchor = 0;  // the fixed end of the selection
  std::int32_t caret = 0;   // the moving end
  std::int32_t limit = kDefaultLimitSingle;
  bool modified = false;
  // Tells whether the three undo fields below hold a usable state. EM_UNDO tests this flag and not
  // undoText, because an empty undoText is a valid earlier state.
  bool canUndo = false;
  // Holds a full copy of the earlier text, not a record of the difference, so each undoable edit
  // costs a copy of the whole string.
  std::u16string undoText;
  std::int32_t undoAnchor = 0, undoCaret = 0;
  // Zero means that text is shown as it is. Any other value is drawn in place of each unit and
  // also stops copy_selection from putting text on the clipboard.
  char16_t passwordChar = 0;
  HFONT font = nullptr;
  // Zero-based index of the line drawn at the top. Vertical positions are computed relative to it,
  // as (line - firstLine) * line height.
  std::int32_t firstLine = 0;
  std::int32_t leftMargin = 1, rightMargin = 1;
  bool hasFormatRect = false;  // set by EM_SETRECT
  Rect formatRect{};
  bool focused = false;
};

// Reads the style from the window on each call, so no copy of it in Edit can go stale.
bool multiline(HWND w) { return (style_of(w) & ES_MULTILINE) != 0; }

std::int32_t length(const Edit& e) { return static_cast<std::int32_t>(e.text.size()); }
std::int32_t sel_lo(const Edit& e) { return std::min(e.anchor, e.caret); }
std::int32_t sel_hi(const Edit& e) { return std::max(e.anchor, e.caret); }

// Line starts: lines end at "\r\n" (a lone '\n' also ends one).
std::vector<std::int32_t> line_starts(const Edit& e) {
  // Offset 0 is always a line start, so the result is never empty, even for empty text, and
  // callers may index the first line without a check. "ab\r\ncd" gives {0, 4}, and text that ends
  // in a line break gets a last, empty line.
  std::vector<std::int32_t> starts{0};
  for (std::int32_t i = 0; i < length(e); ++i) {
    if (e.text[i] == u'\r' && i + 1 < length(e) && e.text[i + 1] == u'\n') {
      starts.push_back(i + 2);
      // Steps over the '\n' of the pair; otherwise the next round would count it as a second line
      // break.
      ++i;
    } else if (e.text[i] == u'\n') {
      starts.push_back(i + 1);
    }
  }
  return starts;
}
// Gives the offset just past the last visible unit of the line, leaving out the break. It stops at
// a lone '\r' too, although line_starts does not begin a new line there.
std::int32_t line_end(const Edit& e, std::int32_t start) {
  std::int32_t i = start;
  while (i < length(e) && e.text[i] != u'\r' && e.text[i] != u'\n') ++i;
  return i;
}
std::int32_t line_of(const Edit& e, std::int32_t pos) {
  auto starts = line_starts(e);
  // upper_bound finds the first line that starts after pos, so the line before it holds pos. With
  // starts {0, 4}, pos 3 gives 0 and pos 4 gives 1. Because starts[0] is 0, any pos from 0 up
  // gives a valid index.
  auto it = std::upper_bound(starts.begin(), starts.end(), pos);
  return static_cast<std::int32_t>(it - starts.begin()) - 1;
}

// Places the system caret by measuring the text between the line start and the caret. It must run
// after anything that changes the text, the caret or the focus. Without the focus it does nothing,
// since the caret is created in WM_SETFOCUS and destroyed in WM_KILLFOCUS.
void caret_to_screen(Edit& e) {
  if (!e.focused) return;
  auto starts = line_starts(e);
  std::int32_t line = line_of(e, e.caret);
  std::u16string_view before(e.text.data() + starts[line], static_cast<std::size_t>(e.caret - starts[line]));
  // Measures what is drawn, not what is stored: in a password field the width is that of the
  // repeated mask character.
  std::u16string shown = e.passwordChar ? std::u16string(before.size(), e.passwordChar) : std::u16string(before);
  Size sz = measure(e.font, shown);
  std::int32_t h = line_height(e.font);
  set_caret_pos(e.leftMargin + sz.cx, (line - e.firstLine) * h);
}

// Common end of each edit made by replace_selection and of each undo. The text and selection must
// be final before the call, because the parent may read them while it handles EN_UPDATE or
// EN_CHANGE.
void changed(HWND w, Edit& e) {
  e.modified = true;
  invalidate_rect(w, nullptr, true);
  notify(w, EN_UPDATE);
  notify(w, EN_CHANGE);
  caret_to_screen(e);
}

// Replaces the selection by text (cut to the limit, EN_MAXTEXT when cut);
// true when anything changed.
bool replace_selection(HWND w, Edit& e, std::u16string_view text, bool canUndo) {
  std::int32_t lo = sel_lo(e), hi = sel_hi(e);
  // Units that still fit once the selection is gone. With limit 10, length 8 and 3 units selected,
  // room is 10 - (8 - 3) = 5. The sum is 64-bit, and it can be negative when the limit was lowered
  // below the present length.
  std::int64_t room = static_cast<std::int64_t>(e.limit) - (length(e) - (hi - lo));
  std::u16string ins(text);
  bool cut = false;
  if (room < static_cast<std::int64_t>(ins.size())) {
    // A negative room counts as zero, since resize takes an unsigned size and would otherwise see
    // a huge one.
    ins.resize(static_cast<std::size_t>(std::max<std::int64_t>(room, 0)));
    // Never split a CR LF pair.
    if (!ins.empty() && ins.back() == u'\r') ins.pop_back();
    cut = true;
  }
  if (cut) notify(w, EN_MAXTEXT);
  // Nothing to insert and nothing to remove: leave before the undo state is overwritten and before
  // EN_CHANGE is sent. With a selection present, an empty insertion is a deletion and goes on.
  if (ins.empty() && lo == hi) return false;
  if (canUndo) {
    // Saved before the replace below, together with the selection, so that undo brings back both.
    e.undoText = e.text;
    e.undoAnchor = e.anchor;
    e.undoCaret = e.caret;
    e.canUndo = true;
  }
  e.text.replace(static_cast<std::size_t>(lo), static_cast<std::size_t>(hi - lo), ins);
  // The selection collapses to the end of the inserted text: "XY" put in at offset 3 leaves both
  // ends at 5.
  e.anchor = e.caret = lo + static_cast<std::int32_t>(ins.size());
  changed(w, e);
  return true;
}

std::u16string filter_typed(HWND w, char16_t c) {
  std::uint32_t st = style_of(w);
  // Only the ASCII letters change case; accented and other letters pass through as typed. Pasted
  // text does not come through this function and keeps its case.
  if (st & ES_UPPERCASE) c = static_cast<char16_t>((c >= u'a' && c <= u'z') ? c - 32 : c);
  if (st & ES_LOWERCASE) c = static_cast<char16_t>((c >= u'A' && c <= u'Z') ? c + 32 : c);
  return std::u16string(1, c);
}

void set_sel(HWND w, Edit& e, std::intptr_t start, std::intptr_t end) {
  std::int32_t n = length(e);
  if (start < 0) {  // -1 removes the selection
    e.anchor = e.caret;
  } else {
    // A negative or too large end means the end of the text, so (0, -1) selects everything: with
    // 12 units, anchor becomes 0 and caret 12.
    auto clamp = [n](std::intptr_t v) { return (v < 0 || v > n) ? n : static_cast<std::int32_t>(v); };
    e.anchor = clamp(start);
    e.caret = clamp(end);
  }
  invalidate_rect(w, nullptr, false);
  caret_to_screen(e);
}

void copy_selection(const Edit& e, HWND w) {
  // An empty selection leaves the clipboard as it was, because this returns before
  // empty_clipboard.
  if (sel_lo(e) == sel_hi(e) || e.passwordChar) return;
  std::u16string s = e.text.substr(static_cast<std::size_t>(sel_lo(e)), static_cast<std::size_t>(sel_hi(e) - sel_lo(e)));
  if (!clip::open_clipboard(w)) return;
  clip::empty_clipboard();
  // One unit more than the text, for the terminating zero that CF_UNICODETEXT data carries. The
  // size is in bytes, hence the sizeof.
  HGLOBAL h = gmem::global_alloc(GMEM_MOVEABLE, (s.size() + 1) * sizeof(char16_t));
  if (h) {
    auto* p = static_cast<char16_t*>(gmem::global_lock(h));
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
    gmem::global_unlock(h);
    // A block that the clipboard accepts belongs to it and must not be freed here; only after a
    // refusal is it still ours to free.
    if (!clip::set_clipboard_data(CF_UNICODETEXT, h)) gmem::global_free(h);
  }
  clip::close_clipboard();
}

std::u16string clipboard_text(HWND w) {
  std::u16string s;
  if (!clip::open_clipboard(w)) return s;
  if (HGLOBAL h = clip::get_clipboard_data(CF_UNICODETEXT)) {
    std::size_t bytes = gmem::global_size(h);
    auto* p = static_cast<const char16_t*>(gmem::global_lock(h));
    if (p) {
      // The size of the block bounds the scan, since the data may come from another program and
      // need not hold a terminator. An odd trailing byte is dropped by the division.
      std::size_t n = bytes / sizeof(char16_t);
      std::size_t len = 0;
      while (len < n && p[len]) ++len;  // never past the block
      s.assign(p, len);
    }
    gmem::global_unlock(h);
  }
  clip::close_clipboard();
  return s;
}

// Moves the caret and, unless Shift is down, the anchor with it; holding Shift therefore extends
// the selection. The target is clamped here, so callers may pass one below zero or past the end.
void move_caret(HWND w, Edit& e, std::int32_t to) {
  bool shift = get_key_state(VK_SHIFT) < 0;
  to = std::clamp(to, 0, length(e));
  e.caret = to;
  if (!shift) e.anchor = to;
  invalidate_rect(w, nullptr, false);
  caret_to_screen(e);
}

void key_down(HWND w, Edit& e, std::int32_t vk) {
  bool ctrl = get_key_state(VK_CONTROL) < 0;
  bool shift = get_key_state(VK_SHIFT) < 0;
  auto starts = line_starts(e);
  std::int32_t line = line_of(e, e.caret);
  switch (vk) {
    case VK_LEFT: {
      std::int32_t to = e.caret - 1;
      // Crosses a CR LF pair as one step. In "ab\r\ncd" with the caret at 4, to is 3, which is the
      // '\n' after a '\r', so the caret lands on 2 and not inside the pair.
      if (to > 0 && e.text[to] == u'\n' && e.text[to - 1] == u'\r') --to;
      // With text selected and no Shift, the arrow only drops the selection and goes to its left
      // edge, without a further step.
      if (!shift && sel_lo(e) != sel_hi(e)) to = sel_lo(e);
      move_caret(w, e, to);
      break;
    }
    case VK_RIGHT: {
      std::int32_t to = e.caret + 1;
      if (e.caret < length(e) && e.text[e.caret] == u'\r' && e.caret + 1 < length(e) && e.text[e.caret + 1] == u'\n')
        ++to;
      if (!shift && sel_lo(e) != sel_hi(e)) to = sel_hi(e);
      move_caret(w, e, to);
      break;
    }
    case VK_HOME: move_caret(w, e, ctrl ? 0 : starts[line]); break;
    case VK_END: move_caret(w, e, ctrl ? length(e) : line_end(e, starts[line])); break;
    case VK_UP:
    case VK_DOWN: {
      if (!multiline(w)) {
        // In a single-line control up and down act as left and right. The nested call gets VK_LEFT
        // or VK_RIGHT, so it goes no deeper.
        key_down(w, e, vk == VK_UP ? VK_LEFT : VK_RIGHT);
        break;
      }
      std::int32_t target = line + (vk == VK_UP ? -1 : 1);
      if (target < 0 || target >= static_cast<std::int32_t>(starts.size())) break;
      std::int32_t col = e.caret - starts[line];
      // Keeps the column, counted in units, but stops at the end of a shorter line: from column 10
      // to a line of 4 units the caret lands on column 4. The earlier column is not remembered for
      // the next move.
      move_caret(w, e, std::min(starts[target] + col, line_end(e, starts[target])));
      break;
    }
    case VK_DELETE:
      if (style_of(w) & ES_READONLY) break;
      if (shift) {
        copy_selection(e, w);
      } else if (sel_lo(e) == sel_hi(e)) {
        if (e.caret >= length(e)) break;
        std::int32_t n = (e.text[e.caret] == u'\r' && e.caret + 1 < length(e) && e.text[e.caret + 1] == u'\n') ? 2 : 1;
        // Selects the unit after the caret, or both units of a CR LF, so that the replacement
        // below has something to remove.
        e.anchor = e.caret + n;
      }
      replace_selection(w, e, u"", true);
      break;
    case VK_INSERT:
      if (ctrl) copy_selection(e, w);
      else if (shift && !(style_of(w) & ES_READONLY)) replace_selection(w, e, clipboard_text(w), true);
      break;
    default: break;
  }
}

void typed(HWND w, Edit& e, char16_t c) {
  std::uint32_t st = style_of(w);
  // Control characters are commands here and are never inserted as typed; Enter and Tab insert
  // text of their own, in multi-line controls only.
  if (c < 0x20) {
    switch (c) {
      case 1: set_sel(w, e, 0, -1); return;  // Ctrl+A
      case 3: copy_selection(e, w); return;  // Ctrl+C
      case 0x16:                             // Ctrl+V
        if (!(st & ES_READONLY)) replace_selection(w, e, clipboard_text(w), true);
        return;
      case 0x18:  // Ctrl+X
        if (!(st & ES_READONLY)) {
          copy_selection(e, w);
          replace_selection(w, e, u"", true);
        }
        return;
      case 0x1A: send_message(w, EM_UNDO, 0, 0); return;  // Ctrl+Z
      case 8: {                                           // Backspace
        if (st & ES_READONLY) return;
        if (sel_lo(e) == sel_hi(e)) {
          if (e.caret == 0) return;
          // Takes a whole CR LF before the caret. At offset 4 of "ab\r\ncd" this gives 2, so the
          // anchor goes to 2 and the lines join.
          std::int32_t n = (e.caret >= 2 && e.text[e.caret - 1] == u'\n' && e.text[e.caret - 2] == u'\r') ? 2 : 1;
          e.anchor = e.caret - n;
        }
        replace_selection(w, e, u"", true);
        return;
      }
      case u'\r':
        if (multiline(w) && !(st & ES_READONLY)) replace_selection(w, e, u"\r\n", true);
        return;
      case u'\t':
        if (multiline(w) && !(st & ES_READONLY)) replace_selection(w, e, u"\t", true);
        return;
      default: return;
    }
  }
  if (st & ES_READONLY) return;
  if ((st & ES_NUMBER) && !(c >= u'0' && c <= u'9')) {
    message_beep(0);
    return;
  }
  // A full control still accepts a character when something is selected, because the replacement
  // first makes room for it.
  if (sel_lo(e) == sel_hi(e) && length(e) >= e.limit) {
    notify(w, EN_MAXTEXT);
    return;
  }
  replace_selection(w, e, filter_typed(w, c), true);
}

std::int32_t char_from_x(const Edit& e, std::int32_t lineStart, std::int32_t x) {
  std::int32_t end = line_end(e, lineStart);
  std::int32_t best = lineStart;
  std::int32_t prevRight = e.leftMargin;
  for (std::int32_t i = lineStart + 1; i <= end; ++i) {
    Size sz = measure(e.font, std::u16string_view(e.text.data() + lineStart, static_cast<std::size_t>(i - lineStart)));
    std::int32_t right = e.leftMargin + sz.cx;
    // The border between two positions is the middle of the character. With left margin 1 and
    // characters 8 wide, the first one spans 1 to 9 and its middle is 5: x = 4 gives the position
    // before it, x = 5 the one after.
    if (x < (prevRight + right) / 2) break;
    best = i;
    prevRight = right;
  }
  return best;
}

std::int32_t char_from_pos(const Edit& e, std::int32_t x, std::int32_t y) {
  auto starts = line_starts(e);
  std::int32_t h = std::max(1, line_height(e.font));
  // Above the client area the result is the line before the first visible one. The case is written
  // out because y / h rounds towards zero and would give 0 for a small negative y. The clamp keeps
  // the index within the existing lines.
  std::int32_t line = std::clamp(e.firstLine + (y < 0 ? -1 : y / h), 0, static_cast<std::int32_t>(starts.size()) - 1);
  return char_from_x(e, starts[line], x);
}

void paint(HWND w, Edit& e) {
  PaintStruct ps{};
  HDC dc = begin_paint(w, &ps);
  if (!dc) return;
  std::uint32_t st = style_of(w);
  bool grey = (st & ES_READONLY) || !is_window_enabled(w);
  HBRUSH brush = ctl_color(w, dc, grey ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT);
  Rect rc{};
  get_client_rect(w, &rc);
  if (brush) gdi::fill_rect(dc, &rc, brush);
  HGDIOBJ old = e.font ? gdi::select_object(dc, e.font) : nullptr;
  // The background was filled above, so the text is drawn over it without a box of its own.
  gdi::set_bk_mode(dc, 1 /*TRANSPARENT*/);
  auto starts = line_starts(e);
  std::int32_t h = line_height(e.font);
  for (std::size_t l = static_cast<std::size_t>(e.firstLine); l < starts.size(); ++l) {
    std::int32_t s = starts[l], t = line_end(e, s);
    std::u16string shown = e.text.substr(static_cast<std::size_t>(s), static_cast<std::size_t>(t - s));
    if (e.passwordChar) shown.assign(shown.size(), e.passwordChar);
    std::int32_t y = static_cast<std::int32_t>(l - static_cast<std::size_t>(e.firstLine)) * h;
    if (y > rc.bottom) break;
    gdi::text_out(dc, e.leftMargin, y, shown.c_str(), static_cast<int>(shown.size()));
    // Cuts the selection to this line. With the line at 4 to 9 and a selection from 2 to 6, lo is
    // 4 and hi is 6; a line outside the selection gets lo >= hi and is not inverted.
    std::int32_t lo = std::max(sel_lo(e), s), hi = std::min(sel_hi(e), t);
    if (lo < hi && (e.focused || (st & ES_NOHIDESEL))) {
      Size a = measure(e.font, std::u16string_view(shown).substr(0, static_cast<std::size_t>(lo - s)));
      Size b = measure(e.font, std::u16string_view(shown).substr(0, static_cast<std::size_t>(hi - s)));
      Rect sel{e.leftMargin + a.cx, y, e.leftMargin + b.cx, y + h};
      gdi::invert_rect(dc, &sel);
    }
  }
  if (old) gdi::select_object(dc, old);
  end_paint(w, &ps);
}

LRESULT edit_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  Edit* e = attach<Edit>(w, msg);
  if (!e) return def_window_proc(w, msg, wp, lp);
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CreateStruct*>(lp);
      if (cs->style & ES_MULTILINE) e->limit = kDefaultLimitMulti;
      if (cs->style & ES_PASSWORD) e->passwordChar = u'*';
      if (cs->name && !is_int_resource(cs->name)) e->text = cs->name;
      def_window_proc(w, msg, wp, lp);
      return 1;
    }
    case WM_NCDESTROY:
      detach<Edit>(w);
      return def_window_proc(w, msg, wp, lp);
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (multiline(w)) code |= DLGC_WANTALLKEYS;
      return code;
    }
    case WM_SETTEXT: {
      const char16_t* t = reinterpret_cast<const char16_t*>(lp);
      std::u16string s = t ? t : u"";
      // Text set by the program is cut to the limit as well, and EN_MAXTEXT tells the parent so.
      if (static_cast<std::int64_t>(s.size()) > e->limit) {
        s.resize(static_cast<std::size_t>(e->limit));
        notify(w, EN_MAXTEXT);
      }
      e->text = std::move(s);
      e->anchor = e->caret = 0;
      e->canUndo = false;
      e->firstLine = 0;
      e->modified = false;
      invalidate_rect(w, nullptr, true);
      notify(w, EN_UPDATE);
      notify(w, EN_CHANGE);
      caret_to_screen(*e);
      return 1;
    }
    case WM_GETTEXT: {
      auto* buf = reinterpret_cast<char16_t*>(lp);
      if (!buf || wp == 0) return 0;
      // wp counts the terminator, so at most wp - 1 units are copied. "hello" with wp 4 yields
      // "hel", a zero and the result 3.
      std::size_t n = std::min<std::size_t>(e->text.size(), wp - 1);
      std::copy_n(e->text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: return length(*e);
    case WM_SETFONT:
      e->font = reinterpret_cast<HFONT>(wp);
      if (lp) invalidate_rect(w, nullptr, true);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(e->font);
    case WM_SETFOCUS:
      // Must be set before caret_to_screen, which returns at once for a control without the focus.
      e->focused = true;
      create_caret(w, nullptr, 1, line_height(e->font));
      caret_to_screen(*e);
      show_caret(w);
      invalidate_rect(w, nullptr, false);
      notify(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      e->focused = false;
      destroy_caret();
      invalidate_rect(w, nullptr, false);
      notify(w, EN_KILLFOCUS);
      return 0;
    case WM_CHAR: typed(w, *e, static_cast<char16_t>(wp)); return 0;
    case WM_KEYDOWN: key_down(w, *e, static_cast<std::int32_t>(wp)); return 0;
    case WM_LBUTTONDOWN: {
      // Comes first, so that WM_SETFOCUS has created the caret by the time it is placed below.
      set_focus(w);
      std::int32_t pos = char_from_pos(*e, get_x_lparam(lp), get_y_lparam(lp));
      e->caret = pos;
      if (!(wp & MK_SHIFT)) e->anchor = pos;
      // The capture keeps mouse moves coming when the pointer leaves the window; WM_MOUSEMOVE
      // extends the selection only while this control holds it.
      set_capture(w);
      invalidate_rect(w, nullptr, false);
      caret_to_screen(*e);
      return 0;
    }
    case WM_MOUSEMOVE:
      if (get_capture() == w) {
        e->caret = char_from_pos(*e, get_x_lparam(lp), get_y_lparam(lp));
        invalidate_rect(w, nullptr, false);
        caret_to_screen(*e);
      }
      return 0;
    case WM_LBUTTONUP:
      if (get_capture() == w) release_capture();
      return 0;
    case WM_PAINT: paint(w, *e); return 0;
    // paint fills the whole client area itself, so nothing is erased here.
    case WM_ERASEBKGND: return 1;
    case EM_GETSEL: {
      auto lo = static_cast<std::uint32_t>(sel_lo(*e)), hi = static_cast<std::uint32_t>(sel_hi(*e));
      if (wp) *reinterpret_cast<std::uint32_t*>(wp) = lo;
      if (lp) *reinterpret_cast<std::uint32_t*>(lp) = hi;
      // The packed result has 16 bits for each end, and larger offsets show as 0xFFFF. Callers
      // with long text must pass the pointers, which receive the full 32-bit values.
      return static_cast<LRESULT>(std::min<std::uint32_t>(lo, 0xFFFF) | (std::min<std::uint32_t>(hi, 0xFFFF) << 16));
    }
    case EM_SETSEL: {
      // The two ends are signed; -1 as the end selects up to the end of the
      // text, and the ends come back ordered.
      std::intptr_t s = static_cast<std::int32_t>(wp), t = static_cast<std::int32_t>(lp);
      // Only two real offsets are put in order; a negative value has its own meaning in set_sel
      // and must keep its place.
      if (s >= 0 && t >= 0 && t < s) std::swap(s, t);
      set_sel(w, *e, s, t);
      return 0;
    }
    case EM_REPLACESEL: {
      const char16_t* t = reinterpret_cast<const char16_t*>(lp);
      replace_selection(w, *e, t ? t : u"", wp != 0);
      return 0;
    }
    case EM_GETMODIFY: return e->modified ? 1 : 0;
    case EM_SETMODIFY: e->modified = wp != 0; return 0;
    case EM_GETLINECOUNT: return multiline(w) ? static_cast<LRESULT>(line_starts(*e).size()) : 1;
    case EM_LINEINDEX: {
      auto starts = line_starts(*e);
      std::intptr_t line = static_cast<std::int32_t>(wp);
      if (line < 0) line = line_of(*e, e->caret);
      if (line >= static_cast<std::intptr_t>(starts.size())) return -1;
      return starts[static_cast<std::size_t>(line)];
    }
    case EM_LINELENGTH: {
      std::intptr_t at = static_cast<std::int32_t>(wp);
      auto starts = line_starts(*e);
      if (at < 0) {
        // Units of the lines the selection touches that lie outside it.
        std::int32_t a = starts[static_cast<std::size_t>(line_of(*e, sel_lo(*e)))];
        std::int32_t b = line_end(*e, starts[static_cast<std::size_t>(line_of(*e, sel_hi(*e)))]);
        return (sel_lo(*e) - a) + (b - sel_hi(*e));
      }
      if (at > length(*e)) at = length(*e);
      std::int32_t s = starts[static_cast<std::size_t>(line_of(*e, static_cast<std::int32_t>(at)))];
      return line_end(*e, s) - s;
    }
    case EM_LINEFROMCHAR: {
      std::intptr_t at = static_cast<std::int32_t>(wp);
      if (at < 0) at = sel_lo(*e);
      return line_of(*e, static_cast<std::int32_t>(std::min<std::intptr_t>(at, length(*e))));
    }
    case EM_GETLINE: {
      // The buffer's first 16-bit word holds its size in units; the line is
      // copied without a terminator.
      auto* buf = reinterpret_cast<char16_t*>(lp);
      if (!buf) return 0;
      std::uint16_t cap = 0;
      // Read before the copy below, which writes over the same bytes.
      std::memcpy(&cap, buf, sizeof cap);
      auto starts = line_starts(*e);
      std::size_t line = multiline(w) ? wp : 0;
      if (line >= starts.size()) return 0;
      std::int32_t s = starts[line], n = line_end(*e, s) - s;
      std::int32_t copied = std::min<std::int32_t>(n, cap);
      std::copy_n(e->text.data() + s, copied, buf);
      return copied;
    }
    case EM_LIMITTEXT: {
      std::intptr_t n = static_cast<std::intptr_t>(wp);
      if (n <= 0 || n > 0x7FFFFFFE) n = multiline(w) ? kDefaultLimitMulti : kDefaultLimitSingle;
      e->limit = static_cast<std::int32_t>(n);
      return 0;
    }
    case EM_GETLIMITTEXT: return e->limit;
    case EM_CANUNDO: return e->canUndo ? 1 : 0;
    case EM_UNDO:
    case WM_UNDO: {
      if (!e->canUndo) return 0;
      // Undo swaps the two states, so a second undo redoes.
      std::swap(e->text, e->undoText);
      std::swap(e->anchor, e->undoAnchor);
      std::swap(e->caret, e->undoCaret);
      changed(w, *e);
      return 1;
    }
    case EM_EMPTYUNDOBUFFER:
      e->canUndo = false;
      e->undoText.clear();
      return 0;
    case EM_SETPASSWORDCHAR:
      e->passwordChar = static_cast<char16_t>(wp);
      invalidate_rect(w, nullptr, true);
      return 0;
    case EM_GETPASSWORDCHAR: return e->passwordChar;
    case EM_SETREADONLY: {
      std::uint32_t st = style_of(w);
      // Later input sees the change at once, because each read-only test asks the window for its
      // style.
      set_window_long(w, GWL_STYLE, static_cast<std::int32_t>(wp ? (st | ES_READONLY) : (st & ~ES_READONLY)));
      return 1;
    }
    case EM_GETFIRSTVISIBLELINE: return multiline(w) ? e->firstLine : 0;
    case EM_LINESCROLL:
      if (multiline(w)) {
        std::int32_t lines = static_cast<std::int32_t>(line_starts(*e).size());
        // lp is a number of lines to move by, negative for up. The clamp leaves at least the last
        // line in view.
        e->firstLine = std::clamp(e->firstLine + static_cast<std::int32_t>(lp), 0, std::max(0, lines - 1));
        invalidate_rect(w, nullptr, true);
      }
      return 1;
    case EM_SCROLLCARET: {
      Rect rc{};
      get_client_rect(w, &rc);
      std::int32_t h = std::max(1, line_height(e->font));
      std::int32_t visible = std::max(1, rc.bottom / h);
      std::int32_t line = line_of(*e, e->caret);
      if (line < e->firstLine) e->firstLine = line;
      else if (line >= e->firstLine + visible) e->firstLine = line - visible + 1;
      invalidate_rect(w, nullptr, true);
      return 1;
    }
    case EM_SETMARGINS:
      if (wp & 1) e->leftMargin = loword(static_cast<std::uintptr_t>(lp));
      if (wp & 2) e->rightMargin = hiword(static_cast<std::uintptr_t>(lp));
      return 0;
    case EM_GETMARGINS:
      return static_cast<LRESULT>(
          make_wparam(static_cast<std::uint16_t>(e->leftMargin), static_cast<std::uint16_t>(e->rightMargin)));
    case EM_GETRECT:
      if (auto* r = reinterpret_cast<Rect*>(lp)) {
        if (e->hasFormatRect) {
          *r = e->formatRect;
          return 0;
        }
        get_client_rect(w, r);
        r->left += e->leftMargin;
        r->right -= e->rightMargin;
      }
      return 0;
    case EM_SETRECT:
    case EM_SETRECTNP:
      // The rectangle is kept for EM_GETRECT; a null one goes back to the client area.
      if (auto* r = reinterpret_cast<const Rect*>(lp)) {
        e->formatRect = *r;
        e->hasFormatRect = true;
      } else {
        e->hasFormatRect = false;
      }
      if (msg == EM_SETRECT) invalidate_rect(w, nullptr, true);
      return 1;
    case EM_SETTABSTOPS:
    case EM_FMTLINES: return 1;
    case EM_POSFROMCHAR: {
      std::int32_t at = static_cast<std::int32_t>(wp);
      if (at < 0 || at > length(*e)) return -1;
      auto starts = line_starts(*e);
      std::int32_t line = line_of(*e, at);
      Size sz = measure(e->font, std::u16string_view(e->text.data() + starts[static_cast<std::size_t>(line)],
                                                     static_cast<std::size_t>(at - starts[static_cast<std::size_t>(line)])));
      // Relative to the first visible line, so a character scrolled off the top has a negative y.
      return make_lparam(e->leftMargin + sz.cx, (line - e->firstLine) * line_height(e->font));
    }
    case EM_CHARFROMPOS: {
      std::int32_t pos = char_from_pos(*e, get_x_lparam(lp), get_y_lparam(lp));
      // Position in the low word, line in the high word, each cut to 16 bits.
      return static_cast<LRESULT>(
          make_wparam(static_cast<std::uint16_t>(pos), static_cast<std::uint16_t>(line_of(*e, pos))));
    }
    case WM_COPY: copy_selection(*e, w); return 0;
    case WM_CUT:
      if (!(style_of(w) & ES_READONLY)) {
        copy_selection(*e, w);
        replace_selection(w, *e, u"", true);
      }
      return 0;
    case WM_CLEAR:
      if (!(style_of(w) & ES_READONLY)) replace_selection(w, *e, u"", true);
      return 0;
    case WM_PASTE:
      if (!(style_of(w) & ES_READONLY)) replace_selection(w, *e, clipboard_text(w), true);
      return 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

WNDPROC edit_window_proc() { return edit_proc; }

}  // namespace kvp::usr::ctl
