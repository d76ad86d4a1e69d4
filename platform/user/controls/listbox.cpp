// The "listbox" control and the "ComboLBox" list of a combo box: items with
// texts and data, sorted by the locale without regard to case, prefix search
// from an index with wrap, single, multiple and extended selections, owner
// drawing and the directory lists.
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/user/controls/control_util.h"
#include "platform/user/controls/internal.h"

namespace kvp::usr::ctl {

// Keeps a list of items, finds and sorts them without regard to case, and tells its owner about
// selections. listbox_proc fetches the window's ListBox state and sends additions to insert,
// removals to delete_item, searches to find, and mouse and keyboard input to click_item and
// key_move. Sorting uses the locale's collation through collate, while searching and file patterns
// compare text folded by fold_case. When the list is tied to a combo box, notifications and clicks
// go to the combo, and owner-draw messages carry the combo's identity and go to its parent.
std::u16string fold_case(std::u16string_view s) {
  if (s.empty()) return {};
  // Folding can lengthen text, as when "ß" becomes "ss", but never beyond three UTF-16 units for
  // one. The extra unit leaves room for the terminator that ICU adds.
  std::u16string out(s.size() * 3 + 1, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  std::int32_t n = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<std::int32_t>(out.size()),
                                 reinterpret_cast<const UChar*>(s.data()), static_cast<std::int32_t>(s.size()),
                                 U_FOLD_CASE_DEFAULT, &status);
  // On failure the text comes back unfolded, so a comparison still works but minds the case.
  if (U_FAILURE(status)) return std::u16string(s);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

namespace {

// One entry of the list. In an owner-drawn list without LBS_HASSTRINGS, text stays empty and data
// is the item itself; otherwise data is a free value for the program, zero until LB_SETITEMDATA.
struct Item {
  std::u16string text;
  std::uintptr_t data = 0;
  bool selected = false;
  // Used only with LBS_OWNERDRAWVARIABLE; zero means that paint takes the common height of the
  // list.
  std::int32_t height = 0;
};

// The state of one list. cur and anchor are item indexes or -1 for none, and insert and
// delete_item shift them so that they stay on the same items. Which items are selected is kept in
// the items themselves, not here.
struct ListBox {
  std::vector<Item> items;
  std::int32_t cur = -1;  // the caret (and the selection of a single-selection list)
  // The fixed end of a Shift range in an extended-selection list. A click without Shift sets it; a
  // Shift click leaves it in place.
  std::int32_t anchor = -1;
  std::int32_t top = 0;
  // Zero means not yet known; item_height then works it out from the font and keeps it. Setting it
  // back to zero is how a font change takes effect.
  std::int32_t itemHeight = 0;
  std::int32_t horizontalExtent = 0;
  HFONT font = nullptr;
  HWND combo = nullptr;  // the combo box a "ComboLBox" belongs to
  // While false, changes to the list do not invalidate the window. WM_SETREDRAW repaints once when
  // it is turned on again.
  bool redraw = true;
};

// Case-free comparison in the user's locale (ICU at secondary strength).
int collate(std::u16string_view a, std::u16string_view b) {
  static std::once_flag once;
  static icu::Collator* coll = nullptr;
  // The collator is built once, at the first comparison, and kept for the life of the process. A
  // later change of the default locale does not affect it.
  std::call_once(once, [] {
    UErrorCode status = U_ZERO_ERROR;
    // The "C" locale's collation orders by code point; the root order is
    // the one meant there.
    icu::Locale loc = icu::Locale::getDefault();
    if (std::string_view(loc.getName()) == "en_US_POSIX") loc = icu::Locale::getRoot();
    coll = icu::Collator::createInstance(loc, status);
    if (U_FAILURE(status)) {
      delete coll;
      coll = nullptr;
    } else {
      // Secondary strength tells accents apart but not case: "a" equals "A" and differs from "á".
      coll->setStrength(icu::Collator::SECONDARY);
    }
  });
  // Without a collator the order is that of the folded units, so sorting goes on without the rules
  // of the locale.
  if (!coll) {
    std::u16string x = fold_case(a), y = fold_case(b);
    return x < y ? -1 : (x == y ? 0 : 1);
  }
  UErrorCode status = U_ZERO_ERROR;
  UCollationResult r = coll->compare(reinterpret_cast<const UChar*>(a.data()), static_cast<std::int32_t>(a.size()),
                                     reinterpret_cast<const UChar*>(b.data()), static_cast<std::int32_t>(b.size()),
                                     status);
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// An owner-drawn list stores strings only when LBS_HASSTRINGS asks for them. The answer decides
// how lp is read in insert and find: as a string pointer or as a plain value.
bool has_strings(std::uint32_t st) {
  return !(st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) || (st & LBS_HASSTRINGS);
}
bool multi(std::uint32_t st) { return (st & (LBS_MULTIPLESEL | LBS_EXTENDEDSEL)) != 0; }
std::int32_t count(const ListBox& lb) { return static_cast<std::int32_t>(lb.items.size()); }
bool valid(const ListBox& lb, std::intptr_t i) { return i >= 0 && i < count(lb); }
Item& at(ListBox& lb, std::intptr_t i) { return lb.items[static_cast<std::size_t>(i)]; }
// Owner-draw messages name this window and go to its parent, so the parent of a combo box sees the
// combo and not the inner list.
HWND owner_control(HWND w, const ListBox& lb) { return lb.combo ? lb.combo : w; }
std::uint32_t ctl_type(const ListBox& lb) { return lb.combo ? ODT_COMBOBOX : ODT_LISTBOX; }

void notify_list(HWND w, ListBox& lb, std::uint16_t code) {
  // The combo hears of each event, whatever the styles of the list; a list of its own notifies
  // only with LBS_NOTIFY.
  if (lb.combo) {
    combo_list_event(lb.combo, code);
    return;
  }
  if (style_of(w) & LBS_NOTIFY) notify(w, code);
}

void redraw(HWND w, ListBox& lb) {
  if (lb.redraw) invalidate_rect(w, nullptr, true);
}

std::int32_t item_height(ListBox& lb) {
  if (lb.itemHeight <= 0) lb.itemHeight = std::max(1, line_height(lb.font));
  return lb.itemHeight;
}

std::int32_t visible_rows(HWND w, ListBox& lb) {
  Rect rc{};
  get_client_rect(w, &rc);
  // Counts whole rows of the common height, and at least one, so that paging and scrolling work in
  // a tiny window: 100 units with rows of 16 give 6.
  return std::max(1, (rc.bottom - rc.top) / item_height(lb));
}

void ensure_visible(HWND w, ListBox& lb, std::int32_t i) {
  if (!valid(lb, i)) return;
  std::int32_t rows = visible_rows(w, lb);
  if (i < lb.top) lb.top = i;
  else if (i >= lb.top + rows) lb.top = i - rows + 1;
}

// The sorted place of a new item (after its equals).
std::int32_t sorted_place(HWND w, ListBox& lb, const Item& it) {
  bool strings = has_strings(style_of(w));
  std::int32_t lo = 0, hi = count(lb);
  while (lo < hi) {
    std::int32_t mid = (lo + hi) / 2;
    int c;
    if (strings) {
      c = collate(at(lb, mid).text, it.text);
    } else {
      CompareItemStruct ci{};
      ci.CtlType = ctl_type(lb);
      ci.CtlID = static_cast<std::uint32_t>(get_dlg_ctrl_id(owner_control(w, lb)));
      ci.hwndItem = owner_control(w, lb);
      ci.itemID1 = static_cast<std::uint32_t>(mid);
      ci.itemData1 = at(lb, mid).data;
      // The new item is not in the list yet, so it has no index and -1 stands in its place; the
      // parent compares by the two data values.
      ci.itemID2 = static_cast<std::uint32_t>(-1);
      ci.itemData2 = it.data;
      c = static_cast<int>(send_message(get_parent(owner_control(w, lb)), WM_COMPAREITEM, ci.CtlID,
                                        reinterpret_cast<LPARAM>(&ci)));
    }
    // Going right on equality puts the new item after its equals. For a, b, b, c and a new b: mid
    // 2 is equal, so lo is 3; mid 3 is greater, so hi is 3, and the place is 3.
    if (c <= 0) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Asks the parent for the height of one item. The item must already be in the list, because its
// data goes into the message and the answer is stored in it.
void measure_item(HWND w, ListBox& lb, std::int32_t index) {
  if (!(style_of(w) & LBS_OWNERDRAWVARIABLE)) return;
  MeasureItemStruct mi{};
  mi.CtlType = ctl_type(lb);
  mi.CtlID = static_cast<std::uint32_t>(get_dlg_ctrl_id(owner_control(w, lb)));
  mi.itemID = static_cast<std::uint32_t>(index);
  // Filled in beforehand, so a parent that leaves the field alone gets the common height.
  mi.itemHeight = static_cast<std::uint32_t>(item_height(lb));
  mi.itemData = at(lb, index).data;
  send_message(get_parent(owner_control(w, lb)), WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
  at(lb, index).height = static_cast<std::int32_t>(mi.itemHeight);
}

// Serves both ways of adding: with add the place is the sorted one or the end, without it the
// place is where, with -1 for the end. Returns the new index, or LB_ERR for a place outside 0 to
// count.
LRESULT insert(HWND w, ListBox& lb, std::intptr_t where, LPARAM lp, bool add) {
  std::uint32_t st = style_of(w);
  Item it;
  if (has_strings(st)) {
    const char16_t* t = reinterpret_cast<const char16_t*>(lp);
    it.text = t ? t : u"";
  } else {
    it.data = static_cast<std::uintptr_t>(lp);
  }
  std::int32_t index;
  if (add && (st & LBS_SORT)) index = sorted_place(w, lb, it);
  else if (add || where == -1) index = count(lb);
  else if (where < 0 || where > count(lb)) return LB_ERR;
  else index = static_cast<std::int32_t>(where);
  lb.items.insert(lb.items.begin() + index, std::move(it));
  // Items from index on have moved down by one, so the caret follows its item: with cur 2, an
  // insertion at 2 makes it 3. A cur of -1 is below any index and stays.
  if (lb.cur >= index) ++lb.cur;
  if (lb.anchor >= index) ++lb.anchor;
  measure_item(w, lb, index);
  redraw(w, lb);
  return index;
}

// Removes one item without repainting; the caller does that when needed. i must be valid, since
// nothing here checks it.
void delete_item(HWND w, ListBox& lb, std::int32_t i) {
  // Owner-drawn items may stand for memory of the program, so the parent is told before the item
  // goes, while its index and data still hold.
  if (style_of(w) & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
    DeleteItemStruct di{};
    di.CtlType = ctl_type(lb);
    di.CtlID = static_cast<std::uint32_t>(get_dlg_ctrl_id(owner_control(w, lb)));
    di.itemID = static_cast<std::uint32_t>(i);
    di.hwndItem = owner_control(w, lb);
    di.itemData = at(lb, i).data;
    if (HWND p = get_parent(owner_control(w, lb)))
      send_message(p, WM_DELETEITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
  }
  lb.items.erase(lb.items.begin() + i);
  // Removing the caret item leaves no caret, not its neighbour; a caret further down moves up with
  // its item.
  if (lb.cur == i) lb.cur = -1;
  else if (lb.cur > i) --lb.cur;
  if (lb.anchor == i) lb.anchor = -1;
  else if (lb.anchor > i) --lb.anchor;
  // Keeps the first row on an existing item, or at 0 when the list is empty.
  lb.top = std::clamp(lb.top, 0, std::max(0, count(lb) - 1));
}

// The first item after start (wrapping round to start) whose text begins
// with (or, exact, equals) text, without regard to case.
LRESULT find(HWND w, ListBox& lb, std::intptr_t start, LPARAM lp, bool exact) {
  std::int32_t n = count(lb);
  if (n == 0) return LB_ERR;
  bool strings = has_strings(style_of(w));
  std::u16string key;
  if (strings) {
    const char16_t* t = reinterpret_cast<const char16_t*>(lp);
    key = fold_case(t ? t : u"");
  }
  // The search begins after start and comes to start last: with 5 items and start 3 the order is
  // 4, 0, 1, 2, 3. A start out of range, such as -1, begins at item 0.
  std::int32_t first = (start < 0 || start >= n) ? 0 : static_cast<std::int32_t>(start) + 1;
  for (std::int32_t k = 0; k < n; ++k) {
    std::int32_t i = (first + k) % n;
    const Item& it = at(lb, i);
    if (!strings) {
      // Without strings, lp is a value and must equal the data of the item; exact makes no
      // difference here.
      if (it.data == static_cast<std::uintptr_t>(lp)) return i;
      continue;
    }
    std::u16string t = fold_case(it.text);
    // An item shorter than key cannot match, since compare only looks at the units that exist. An
    // empty key is a prefix of everything and returns the first item looked at.
    if (exact ? (t == key) : (t.compare(0, key.size(), key) == 0)) return i;
  }
  return LB_ERR;
}

// Selects i alone, or clears the selection when i is not valid, as with -1. It sends no
// notification; click_item does that for user input, so changes made by the program stay silent.
void select_single(HWND w, ListBox& lb, std::int32_t i) {
  for (auto& it : lb.items) it.selected = false;
  lb.cur = i;
  if (valid(lb, i)) {
    at(lb, i).selected = true;
    ensure_visible(w, lb, i);
  }
  redraw(w, lb);
}

void paint(HWND w, ListBox& lb) {
  PaintStruct ps{};
  HDC dc = begin_paint(w, &ps);
  if (!dc) return;
  std::uint32_t st = style_of(w);
  Rect rc{};
  get_client_rect(w, &rc);
  HBRUSH brush = ctl_color(owner_control(w, lb), dc, WM_CTLCOLORLISTBOX);
  if (brush) gdi::fill_rect(dc, &rc, brush);
  HGDIOBJ old = lb.font ? gdi::select_object(dc, lb.font) : nullptr;
  gdi::set_bk_mode(dc, 1);
  std::int32_t y = 0;
  // Starts at the first visible item and stops at the bottom edge, so a long list costs no more
  // than the rows in view.
  for (std::int32_t i = lb.top; i < count(lb) && y < rc.bottom; ++i) {
    Item& it = at(lb, i);
    // A variable height counts only when it is positive, so an item that was never measured still
    // takes up a row.
    std::int32_t h = (st & LBS_OWNERDRAWVARIABLE) && it.height > 0 ? it.height : item_height(lb);
    Rect r{0, y, rc.right, y + h};
    if (st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
      DrawItemStruct di{};
      di.CtlType = ctl_type(lb);
      di.CtlID = static_cast<std::uint32_t>(get_dlg_ctrl_id(owner_control(w, lb)));
      di.itemID = static_cast<std::uint32_t>(i);
      di.itemAction = ODA_DRAWENTIRE;
      // The parent draws selection and focus from these bits; the list inverts only the rows it
      // draws itself.
      di.itemState = (it.selected ? ODS_SELECTED : 0) | (i == lb.cur && get_focus() == w ? ODS_FOCUS : 0);
      di.hwndItem = owner_control(w, lb);
      di.hDC = dc;
      di.rcItem = r;
      di.itemData = it.data;
      send_message(get_parent(owner_control(w, lb)), WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    } else {
      gdi::text_out(dc, 2, y, it.text.c_str(), static_cast<int>(it.text.size()));
      if (it.selected) gdi::invert_rect(dc, &r);
    }
    y += h;
  }
  if (old) gdi::select_object(dc, old);
  end_paint(w, &ps);
}

std::int32_t item_at(ListBox& lb, std::int32_t y) {
  if (y < 0) return -1;
  // The row is y divided by the common height, added to the first visible item: with top 3 and
  // rows of 16, y = 40 gives item 5. Below the last item the result is -1.
  std::int32_t i = lb.top + y / item_height(lb);
  return valid(lb, i) ? i : -1;
}

// Applies a click by the selection style, then notifies last, when the selection is final. A click
// outside every item does nothing. key_move also comes through here, so mouse and keyboard follow
// the same rules.
void click_item(HWND w, ListBox& lb, std::int32_t i, WPARAM keys) {
  std::uint32_t st = style_of(w);
  if (!valid(lb, i)) return;
  if (st & LBS_MULTIPLESEL) {
    at(lb, i).selected = !at(lb, i).selected;
    lb.cur = i;
  } else if (st & LBS_EXTENDEDSEL) {
    if ((keys & MK_SHIFT) && valid(lb, lb.anchor)) {
      // Shift alone replaces the selection by the range from the anchor; Shift with Ctrl adds the
      // range to what is selected. The anchor stays: with anchor 2, Shift clicks on 5 and then on
      // 0 select 2 to 5, then 0 to 2.
      if (!(keys & MK_CONTROL))
        for (auto& it : lb.items) it.selected = false;
      for (std::int32_t k = std::min(lb.anchor, i); k <= std::max(lb.anchor, i); ++k) at(lb, k).selected = true;
    } else if (keys & MK_CONTROL) {
      at(lb, i).selected = !at(lb, i).selected;
      lb.anchor = i;
    } else {
      for (auto& it : lb.items) it.selected = false;
      at(lb, i).selected = true;
      lb.anchor = i;
    }
    lb.cur = i;
  } else {
    select_single(w, lb, i);
  }
  redraw(w, lb);
  notify_list(w, lb, LBN_SELCHANGE);
}

void key_move(HWND w, ListBox& lb, std::int32_t to) {
  if (count(lb) == 0) return;
  // Callers may aim past either end. With no caret, cur is -1 and moving up aims at -2, which
  // becomes item 0.
  to = std::clamp(to, 0, count(lb) - 1);
  std::uint32_t st = style_of(w);
  // In a multiple-selection list the keys move only the caret; selecting is left to the space bar,
  // so no notification is sent.
  if (st & LBS_MULTIPLESEL) {
    lb.cur = to;
    ensure_visible(w, lb, to);
    redraw(w, lb);
    return;
  }
  // Nothing would change, so the parent gets no second LBN_SELCHANGE, for instance when Down is
  // held at the last item.
  if (to == lb.cur && valid(lb, to) && at(lb, to).selected) return;
  click_item(w, lb, to, (st & LBS_EXTENDEDSEL) && get_key_state(VK_SHIFT) < 0 ? MK_SHIFT : 0);
  ensure_visible(w, lb, to);
}

// "*" and "?" patterns, without regard to case.
bool wildcard(std::u16string_view pat, std::u16string_view s) {
  // Matches from left to right and remembers only the latest "*". On a mismatch it goes back there
  // and lets the star take one unit more, so no recursion is needed. With "*.txt" and "a.b.txt"
  // the star first tries "a", fails at "b", and ends up taking "a.b".
  std::u16string p = fold_case(pat), t = fold_case(s);
  std::size_t i = 0, j = 0, star = std::u16string::npos, back = 0;
  while (j < t.size()) {
    if (i < p.size() && (p[i] == u'?' || p[i] == t[j])) {
      ++i;
      ++j;
    } else if (i < p.size() && p[i] == u'*') {
      star = i++;
      back = j;
    } else if (star != std::u16string::npos) {
      i = star + 1;
      j = ++back;
    } else {
      return false;
    }
  }
  while (i < p.size() && p[i] == u'*') ++i;
  // The text is used up, so the match holds only if nothing but stars was left in the pattern.
  return i == p.size();
}

}  // namespace

// LB_DIR: the files of a folder matching a pattern, directories as "[name]".
LRESULT list_dir(HWND list, std::uint32_t sendAdd, std::uint32_t attrs, const char16_t* spec) {
  std::u16string full = spec ? spec : u"*";
  if (full.empty()) full = u"*";
  // Takes both kinds of separator, so "docs\*.txt" splits below into the folder "docs" and the
  // pattern "*.txt".
  std::replace(full.begin(), full.end(), u'\\', u'/');
  std::u16string folder = u".", pattern = full;
  if (auto slash = full.rfind(u'/'); slash != std::u16string::npos) {
    // A slash at the very start is kept, because the folder is then the root and would otherwise
    // come out empty.
    folder = full.substr(0, slash == 0 ? 1 : slash);
    pattern = full.substr(slash + 1);
  }
  if (pattern.empty()) pattern = u"*";
  // "*.*" means every file, including names without a dot, which wildcard would turn down.
  if (pattern == u"*.*") pattern = u"*";
  std::error_code ec;
  std::filesystem::directory_iterator it(text::to_utf8(folder), ec), end;
  // A folder that cannot be opened gives LB_ERR and adds nothing to the list.
  if (ec) return LB_ERR;
  std::vector<std::u16string> names;
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    std::u16string name = text::from_utf8(it->path().filename().string());
    bool dir = it->is_directory(ec);
    // Names that begin with a dot count as hidden, for files and directories alike.
    bool hidden = !name.empty() && name[0] == u'.';
    if (hidden && !(attrs & DDL_HIDDEN)) continue;
    if (dir) {
      // Directories are listed whatever the pattern is; it applies to files only.
      if (attrs & DDL_DIRECTORY) names.push_back(u"[" + name + u"]");
    } else if (!(attrs & DDL_EXCLUSIVE) && wildcard(pattern, name)) {
      names.push_back(name);
    }
  }
  // The iterator never reports the parent folder, so the entry is added by hand, except at the
  // root.
  if ((attrs & DDL_DIRECTORY) && folder != u"/") names.push_back(u"[..]");
  LRESULT last = LB_ERR;
  // Sent as ordinary add messages, so a sorted list puts each name in its place. The result is the
  // index of the last one added, or LB_ERR when there was none.
  for (auto& n : names) last = send_message(list, sendAdd, 0, reinterpret_cast<LPARAM>(n.c_str()));
  return last;
}

void listbox_set_combo(HWND list, HWND combo) {
  if (auto* lb = state_of<ListBox>(list)) lb->combo = combo;
}

namespace {

LRESULT listbox_proc(HWND w, std::uint32_t msg, WPARAM wp, LPARAM lp) {
  ListBox* lbp = attach<ListBox>(w, msg);
  if (!lbp) return def_window_proc(w, msg, wp, lp);
  ListBox& lb = *lbp;
  std::uint32_t st = style_of(w);
  // Going through 32 bits makes an index of -1 arrive as -1 even when the caller passed it as
  // 0xFFFFFFFF in a 64-bit wp.
  std::intptr_t iwp = static_cast<std::int32_t>(wp);  // indexes are signed 32-bit
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CreateStruct*>(lp);
      // With a fixed height the parent is asked once, here, before there are any items, hence the
      // item index of -1. With a variable height measure_item asks for each item.
      if ((cs->style & LBS_OWNERDRAWFIXED) && cs->parent) {
        MeasureItemStruct mi{};
        mi.CtlType = ODT_LISTBOX;
        // For a child window the menu field of the creation data holds the control's identifier.
        mi.CtlID = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(cs->menu));
        mi.itemID = static_cast<std::uint32_t>(-1);
        mi.itemHeight = static_cast<std::uint32_t>(std::max(1, line_height(nullptr)));
        send_message(cs->parent, WM_MEASUREITEM, mi.CtlID, reinterpret_cast<LPARAM>(&mi));
        lb.itemHeight = static_cast<std::int32_t>(mi.itemHeight);
      }
      return def_window_proc(w, msg, wp, lp);
    }
    case WM_NCDESTROY:
      while (!lb.items.empty()) delete_item(w, lb, count(lb) - 1);
      detach<ListBox>(w);
      return def_window_proc(w, msg, wp, lp);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_SETFONT:
      lb.font = reinterpret_cast<HFONT>(wp);
      // The height is worked out again from the new font, except in owner-drawn lists, where the
      // parent or the program chose it.
      if (!(st & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE))) lb.itemHeight = 0;
      if (lp) redraw(w, lb);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(lb.font);
    case WM_SETREDRAW:
      lb.redraw = wp != 0;
      if (lb.redraw) invalidate_rect(w, nullptr, true);
      return 0;
    case WM_PAINT: paint(w, lb); return 0;
    case WM_SETFOCUS: redraw(w, lb); notify_list(w, lb, LBN_SETFOCUS); return 0;
    case WM_KILLFOCUS: redraw(w, lb); notify_list(w, lb, LBN_KILLFOCUS); return 0;
    case WM_LBUTTONDOWN: {
      std::int32_t i = item_at(lb, get_y_lparam(lp));
      // The combo decides what a click in its list means, so the list neither takes the focus nor
      // selects anything itself.
      if (lb.combo) {
        combo_list_click(lb.combo, i, get_x_lparam(lp), get_y_lparam(lp));
        return 0;
      }
      set_focus(w);
      click_item(w, lb, i, wp);
      return 0;
    }
    case WM_LBUTTONDBLCLK:
      if (item_at(lb, get_y_lparam(lp)) >= 0) notify_list(w, lb, LBN_DBLCLK);
      return 0;
    case WM_MOUSEMOVE:
      // In an open combo list the selection follows the pointer. No notification goes out, as
      // select_single sends none.
      if (lb.combo && get_capture() == w) {
        std::int32_t i = item_at(lb, get_y_lparam(lp));
        if (i >= 0 && i != lb.cur) select_single(w, lb, i);
      }
      return 0;
    case WM_KEYDOWN: {
      if ((st & LBS_WANTKEYBOARDINPUT) && !lb.combo) {
        LRESULT r = send_message(get_parent(w), WM_VKEYTOITEM,
                                 make_wparam(static_cast<std::uint16_t>(wp), static_cast<std::uint16_t>(lb.cur)),
                                 reinterpret_cast<LPARAM>(w));
        // The parent's answer: -2 means that it has dealt with the key, 0 or more is the item to
        // move to, and any other value goes on to the usual handling below.
        if (r == -2) return 0;
        if (r >= 0) {
          key_move(w, lb, static_cast<std::int32_t>(r));
          return 0;
        }
      }
      std::int32_t rows = visible_rows(w, lb);
      switch (static_cast<std::int32_t>(wp)) {
        case VK_UP: key_move(w, lb, lb.cur - 1); break;
        case VK_DOWN: key_move(w, lb, lb.cur + 1); break;
        // A page is one row less than what fits, so one row stays in view: with 6 rows, Page Up
        // takes the caret from 10 to 5.
        case VK_PRIOR: key_move(w, lb, lb.cur - rows + 1); break;
        case VK_NEXT: key_move(w, lb, lb.cur + rows - 1); break;
        case VK_HOME: key_move(w, lb, 0); break;
        case VK_END: key_move(w, lb, count(lb) - 1); break;
        case VK_SPACE:
          if ((st & LBS_MULTIPLESEL) && valid(lb, lb.cur)) click_item(w, lb, lb.cur, 0);
          break;
        case VK_RETURN:
        case VK_ESCAPE:
        case VK_F4:
          if (lb.combo) combo_list_key(lb.combo, static_cast<std::int32_t>(wp));
          break;
        default: break;
      }
      return 0;
    }
    case WM_CHAR: {
      char16_t c = static_cast<char16_t>(wp);
      if (c < 0x20 || !has_strings(st)) return 0;
      std::u16string key(1, c);
      // The search starts after the caret, so pressing the same letter again steps through the
      // items that begin with it and wraps round.
      LRESULT i = find(w, lb, lb.cur, reinterpret_cast<LPARAM>(key.c_str()), false);
      if (i >= 0) key_move(w, lb, static_cast<std::int32_t>(i));
      return 0;
    }
    case LB_ADDSTRING: return insert(w, lb, -1, lp, true);
    case LB_INSERTSTRING: return insert(w, lb, iwp, lp, false);
    case LB_DELETESTRING:
      if (!valid(lb, iwp)) return LB_ERR;
      delete_item(w, lb, static_cast<std::int32_t>(iwp));
      redraw(w, lb);
      return count(lb);
    case LB_RESETCONTENT:
      while (!lb.items.empty()) delete_item(w, lb, count(lb) - 1);
      lb.cur = lb.anchor = -1;
      lb.top = 0;
      redraw(w, lb);
      return 0;
    case LB_GETCOUNT: return count(lb);
    case LB_GETTEXT: {
      if (!valid(lb, iwp)) return LB_ERR;
      const Item& it = at(lb, iwp);
      if (!has_strings(st)) {
        // Without strings the "text" is the data value, so the buffer receives one pointer-sized
        // integer, and the result is its size in bytes.
        if (lp) *reinterpret_cast<std::uintptr_t*>(lp) = it.data;
        return static_cast<LRESULT>(sizeof(std::uintptr_t));
      }
      if (auto* buf = reinterpret_cast<char16_t*>(lp)) {
        // The message carries no buffer size. The caller must have room for the length given by
        // LB_GETTEXTLEN and one more unit for the zero.
        std::copy(it.text.begin(), it.text.end(), buf);
        buf[it.text.size()] = 0;
      }
      return static_cast<LRESULT>(it.text.size());
    }
    case LB_GETTEXTLEN:
      if (!valid(lb, iwp)) return LB_ERR;
      return has_strings(st) ? static_cast<LRESULT>(at(lb, iwp).text.size())
                             : static_cast<LRESULT>(sizeof(std::uintptr_t));
    case LB_GETITEMDATA:
      if (!valid(lb, iwp)) return LB_ERR;
      return static_cast<LRESULT>(at(lb, iwp).data);
    case LB_SETITEMDATA:
      if (!valid(lb, iwp)) return LB_ERR;
      at(lb, iwp).data = static_cast<std::uintptr_t>(lp);
      return 0;
    case LB_GETCURSEL:
      if (multi(st)) return lb.cur;  // the caret item
      // The caret alone is not a selection here; the item must also be marked selected.
      return (valid(lb, lb.cur) && at(lb, lb.cur).selected) ? lb.cur : LB_ERR;
    case LB_SETCURSEL:
      if (multi(st)) return LB_ERR;
      if (!valid(lb, iwp)) {
        select_single(w, lb, -1);
        return LB_ERR;  // also for -1, which clears the selection
      }
      select_single(w, lb, static_cast<std::int32_t>(iwp));
      return lb.cur;
    case LB_GETSEL:
      if (!valid(lb, iwp)) return LB_ERR;
      return at(lb, iwp).selected ? 1 : 0;
    case LB_SETSEL: {
      if (!multi(st)) return LB_ERR;
      std::intptr_t i = static_cast<std::int32_t>(lp);
      // An index of -1 stands for all items and leaves the caret where it is.
      if (i == -1) {
        for (auto& it : lb.items) it.selected = wp != 0;
      } else {
        if (!valid(lb, i)) return LB_ERR;
        at(lb, i).selected = wp != 0;
        lb.cur = static_cast<std::int32_t>(i);
      }
      redraw(w, lb);
      return 0;
    }
    case LB_SELITEMRANGE:
    case LB_SELITEMRANGEEX: {
      if (!multi(st)) return LB_ERR;
      std::int32_t a, b;
      bool on = true;
      if (msg == LB_SELITEMRANGE) {
        on = wp != 0;
        a = loword(static_cast<std::uintptr_t>(lp));
        b = hiword(static_cast<std::uintptr_t>(lp));
      } else {
        a = static_cast<std::int32_t>(wp);
        b = static_cast<std::int32_t>(lp);
        // In the EX form the order of the ends carries the meaning: 2 and 5 select items 2 to 5,
        // while 5 and 2 deselect them.
        if (b < a) {
          on = false;
          std::swap(a, b);
        }
      }
      a = std::max(a, 0);
      // Cut to the items that exist; in an empty list b becomes -1 and the loop does not run.
      b = std::min(b, count(lb) - 1);
      for (std::int32_t i = a; i <= b; ++i) at(lb, i).selected = on;
      redraw(w, lb);
      return 0;
    }
    case LB_GETSELCOUNT:
      if (!multi(st)) return LB_ERR;
      return std::count_if(lb.items.begin(), lb.items.end(), [](const Item& it) { return it.selected; });
    case LB_GETSELITEMS: {
      if (!multi(st)) return LB_ERR;
      auto* out = reinterpret_cast<std::int32_t*>(lp);
      std::int32_t n = 0;
      // Stops after wp entries, the room in the caller's array, even if more items are selected.
      for (std::int32_t i = 0; i < count(lb) && n < static_cast<std::int32_t>(wp); ++i)
        if (at(lb, i).selected) {
          if (out) out[n] = i;
          ++n;
        }
      return n;
    }
    case LB_FINDSTRING: return find(w, lb, iwp, lp, false);
    case LB_FINDSTRINGEXACT: return find(w, lb, iwp, lp, true);
    case LB_SELECTSTRING: {
      LRESULT i = find(w, lb, iwp, lp, false);
      if (i < 0) return LB_ERR;
      if (multi(st)) {
        at(lb, i).selected = true;
        lb.cur = static_cast<std::int32_t>(i);
        redraw(w, lb);
      } else {
        select_single(w, lb, static_cast<std::int32_t>(i));
      }
      return i;
    }
    case LB_GETTOPINDEX: return lb.top;
    case LB_SETTOPINDEX:
      // Index 0 is accepted for an empty list too, where it changes nothing.
      if (!valid(lb, iwp) && !(iwp == 0 && count(lb) == 0)) return LB_ERR;
      lb.top = static_cast<std::int32_t>(iwp);
      redraw(w, lb);
      return 0;
    case LB_GETITEMHEIGHT: return item_height(lb);
    case LB_SETITEMHEIGHT:
      if (lp <= 0 || lp > 255) return LB_ERR;
      if (st & LBS_OWNERDRAWVARIABLE) {
        if (!valid(lb, iwp)) return LB_ERR;
        at(lb, iwp).height = static_cast<std::int32_t>(lp);
      } else {
        lb.itemHeight = static_cast<std::int32_t>(lp);
      }
      redraw(w, lb);
      return 0;
    case LB_GETITEMRECT: {
      if (!valid(lb, iwp)) return LB_ERR;
      Rect rc{};
      get_client_rect(w, &rc);
      std::int32_t h = item_height(lb);
      // Counted from the first visible row, so an item scrolled off the top gets negative
      // coordinates.
      std::int32_t row = static_cast<std::int32_t>(iwp) - lb.top;
      if (auto* r = reinterpret_cast<Rect*>(lp)) *r = Rect{0, row * h, rc.right, (row + 1) * h};
      return 1;
    }
    case LB_ITEMFROMPOINT: {
      std::int32_t i = item_at(lb, get_y_lparam(lp));
      // A high word of 1 marks a point outside every item, and the low word then names the last
      // item, or 0 in an empty list.
      if (i < 0) return static_cast<LRESULT>(make_wparam(static_cast<std::uint16_t>(std::max(0, count(lb) - 1)), 1));
      return static_cast<LRESULT>(make_wparam(static_cast<std::uint16_t>(i), 0));
    }
    case LB_SETCARETINDEX:
      if (!valid(lb, iwp)) return LB_ERR;
      lb.cur = static_cast<std::int32_t>(iwp);
      // In a single-selection list the caret and the selection are one, so moving the caret
      // selects the item as well.
      if (!multi(st)) select_single(w, lb, lb.cur);
      return 0;
    case LB_GETCARETINDEX: return lb.cur;
    case LB_SETANCHORINDEX:
      if (!valid(lb, iwp)) return LB_ERR;
      lb.anchor = static_cast<std::int32_t>(iwp);
      return 0;
    case LB_GETANCHORINDEX: return lb.anchor;
    case LB_GETHORIZONTALEXTENT: return lb.horizontalExtent;
    case LB_SETHORIZONTALEXTENT: lb.horizontalExtent = static_cast<std::int32_t>(wp); return 0;
    case LB_SETTABSTOPS:
    case LB_SETCOLUMNWIDTH: return 1;
    case LB_SETLOCALE:
    case LB_GETLOCALE: return 0x0409;
    case LB_INITSTORAGE:
      // The number is only a hint from the caller, so the reservation is capped at 1048576 further
      // items; a larger list still grows as usual.
      lb.items.reserve(lb.items.size() + std::min<std::size_t>(wp, 1u << 20));
      return count(lb) + static_cast<LRESULT>(wp);
    case LB_DIR: return list_dir(w, LB_ADDSTRING, static_cast<std::uint32_t>(wp), reinterpret_cast<const char16_t*>(lp));
    case LB_ADDFILE: return insert(w, lb, -1, lp, true);
    case WM_ERASEBKGND: return 1;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

}  // namespace

WNDPROC listbox_window_proc() { return listbox_proc; }

}  // namespace kvp::usr::ctl
