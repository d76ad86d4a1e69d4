#include "base/controls/treeview/treeview.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/controls/imagelist/imagelist.h"
#include "base/controls/kvcontrols.h"
#include "base/os/os.h"
#include "base/render/fonts.h"
#include "base/render/winutil.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/text.h"
#include "platform/gdi/windowdc.h"
#include "platform/text/text.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/scroll.h"
#include "platform/user/timer.h"

namespace gdi = kvp::gdi;
namespace usr = kvp::usr;

namespace kvshared::treeview {

namespace {

constexpr const char16_t* kClassName = u"KVTreeView32_100";
constexpr std::uintptr_t kSearchTimer = 1000;
constexpr std::uintptr_t kEditTimer = 1001;
constexpr std::int32_t kEditId = 1002;
constexpr std::uint32_t kMagenta = 0xFF00FF;
constexpr kvp::COLORREF kDefaultColor = static_cast<kvp::COLORREF>(-1);

struct Item {
  TVITEMW tv;
  Item* parent;
  Item* first;
  Item* last;
  Item* prev;
  Item* next;
  std::int32_t level;
  gdi::Rect label;
  // Rows of the visible order in the subtrees of the children, counted
  // whether or not the item is expanded: the visible row of an item is found
  // by passing whole subtrees.
  std::int32_t below;
  // Children that are not quiet (below): the expanding walk passes over the
  // children of an item that has none.
  std::int32_t active;
};

// An item of a sorted level by its own text, which it keeps while the level
// stays as it is.
struct RunEntry {
  const char16_t* text;
  Item* item;
};
struct RunOrder {
  bool operator()(const RunEntry& a, const RunEntry& b) const;
};
using Run = std::multiset<RunEntry, RunOrder>;

struct Data {
  kvp::HWND window = nullptr;
  std::uint32_t style = 0;
  kvp::COLORREF back = 0;
  kvp::HFONT font = nullptr;
  kvp::HFONT bold = nullptr;
  bool redraw = true;
  bool dirty = true;
  kvp::HWND edit = nullptr;
  Item* editItem = nullptr;
  std::uintptr_t editTimer = 0;
  bool consumed = true;
  bool dragPending = false;
  bool dragRight = false;
  gdi::Point press{};
  std::int32_t glyphWidth = 19;
  std::int32_t indent = 19;
  HKVIMAGELIST normal = nullptr;
  std::int32_t imageWidth = 0;
  std::int32_t imageOffset = 0;
  HKVIMAGELIST state = nullptr;
  std::int32_t stateWidth = 0;
  std::int32_t stateOffset = 0;
  HKVIMAGELIST glyphs = nullptr;
  std::uintptr_t searchTimer = 0;
  std::u16string search;
  std::int32_t itemHeight = 16;
  Item* firstRoot = nullptr;
  Item* lastRoot = nullptr;
  bool focus = false;
  Item* selected = nullptr;
  Item* drop = nullptr;
  // Messages of the control being handled, and whether its window went
  // meanwhile: a parent that destroys the control from a notification
  // (a selection that closes the window) leaves the handling frames below
  // it running on this state, so it is freed when the outermost returns.
  std::int32_t depth = 0;
  bool destroyed = false;
  // Counts the messages the control handles and the notifications it sends:
  // a walk by direct calls sees from it whether other code may have run.
  mutable std::uint64_t calls = 0;
  Item* firstVisible = nullptr;
  gdi::Rect client{};
  std::int32_t hpos = 0;
  std::int32_t vpos = 0;
  std::int32_t hwheel = 0;
  std::int32_t vwheel = 0;
  kvp::COLORREF bkColor = kDefaultColor;
  kvp::COLORREF textColor = kDefaultColor;
  // The live handles of this control.
  std::unordered_map<std::uint32_t, Item*> live;
  // Sorted inserts: the children of one parent in order, kept while nothing
  // else changes that level, so that the place of a new item is found in a
  // search tree when the level is sorted and every text is the item's own.
  std::uint64_t version = 0;
  Item* runParent = nullptr;
  std::uint64_t runVersion = ~std::uint64_t{0};
  bool runUsable = false;
  Run run;
  bool runPlaced = false;  // the item being inserted goes before runAt
  Run::iterator runAt;
  // The ancestors of an item by level, for a count of rows up to it.
  mutable std::vector<Item*> path;
  // Scrolls that invalidated the whole client.
  std::uint64_t wholeScrolls = 0;
  // Rows of the visible order, and a count of the changes to the rows of any
  // level. The vertical scroll position was last worked out for `synced`
  // changes with `syncedFirst` the first visible item.
  std::int32_t rows = 0;
  std::uint64_t shape = 0;
  std::uint64_t synced = 0;
  Item* syncedFirst = nullptr;
};

// Handles are process-wide serial numbers from 0x01000000 up, so that a
// handle of another control or of a deleted item is never live by accident
// before the counter wraps; the protocol's constants are never handed out.
std::atomic<std::uint32_t> g_nextHandle{0x01000000u};

std::uint32_t new_handle(const Data& d) {
  for (;;) {
    std::uint32_t v = g_nextHandle.fetch_add(1);
    if (v < 0x01000000u || v >= 0xFFFF0000u) {
      std::uint32_t expected = v + 1;
      g_nextHandle.compare_exchange_strong(expected, 0x01000001u);
      v = 0x01000000u;
    }
    if (d.live.find(v) == d.live.end()) return v;
  }
}

std::uint32_t key_of(HTREEITEM h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }

// The live item of a handle; a handle from a 32-bit slot may come back sign-extended.
Item* live_item(const Data& d, HTREEITEM h) {
  const auto v = reinterpret_cast<std::uintptr_t>(h);
  const std::uintptr_t high = v >> 31 >> 1;
  if (high != 0 && high != (~std::uintptr_t{0} >> 32)) return nullptr;
  const auto it = d.live.find(key_of(h));
  return it == d.live.end() ? nullptr : it->second;
}

bool is_root_or_null(HTREEITEM h) { return h == nullptr || key_of(h) == key_of(TVI_ROOT); }

Data* data_of(kvp::HWND w) { return reinterpret_cast<Data*>(usr::get_window_long_ptr(w, 0)); }

bool new_look() { return true; }

// ---- Notifications -------------------------------------------------------------------

kvp::LRESULT notify(const Data& d, std::uint32_t code, kvp::NmHdr* hdr) {
  // The parent and, for a child window, its id in one look-up; the id of a
  // window that is not a child is read apart (it answers 0 there).
  std::int32_t id32 = 0;
  kvp::HWND parent = usr::get_notify_target(d.window, &id32);
  hdr->hwndFrom = d.window;
  hdr->code = code;
  if (!parent) return 0;
  if (id32 == 0) id32 = usr::get_window_long(d.window, kvp::GWL_ID);
  const auto id = static_cast<std::int16_t>(id32);
  hdr->idFrom = static_cast<std::uintptr_t>(static_cast<std::intptr_t>(id));
  ++d.calls;
  return usr::send_message(parent, kvp::WM_NOTIFY, static_cast<kvp::WPARAM>(hdr->idFrom), reinterpret_cast<kvp::LPARAM>(hdr));
}

TVITEMW copy_of(const Item* it, std::uint32_t mask) {
  TVITEMW tv{};
  if (!it) return tv;
  tv = it->tv;
  tv.mask &= mask;
  return tv;
}

void notify_setdispinfo(const Data& d, const Item* it, std::uint32_t changed) {
  NMTVDISPINFOW nm{};
  nm.item = copy_of(it, TVIF_STATE);
  nm.item.mask = TVIF_STATE;
  nm.item.stateMask = changed;
  notify(d, TVN_SETDISPINFOW, &nm.hdr);
}

// ---- Display values ------------------------------------------------------------------

char16_t g_textBuffers[2][260];
int g_nextBuffer = 0;

const char16_t* text_of(const Data& d, const Item* it) {
  if (it->tv.pszText != LPSTR_TEXTCALLBACKW) return it->tv.pszText ? it->tv.pszText : u"";
  NMTVDISPINFOW nm{};
  nm.item = it->tv;
  nm.item.mask = TVIF_TEXT;
  nm.item.cchTextMax = 260;
  char16_t* buffer = g_textBuffers[g_nextBuffer];
  g_nextBuffer ^= 1;
  buffer[0] = 0;
  nm.item.pszText = buffer;
  notify(d, TVN_GETDISPINFOW, &nm.hdr);
  if (!nm.item.pszText || nm.item.pszText == LPSTR_TEXTCALLBACKW) return u"";
  return nm.item.pszText;
}

std::int32_t image_of(const Data& d, const Item* it) {
  const bool sel = (it->tv.state & TVIS_SELECTED) != 0;
  const std::int32_t image = sel ? it->tv.iSelectedImage : it->tv.iImage;
  if (image != I_IMAGECALLBACK) return image;
  NMTVDISPINFOW nm{};
  nm.item = it->tv;
  nm.item.mask = TVIF_IMAGE;
  notify(d, TVN_GETDISPINFOW, &nm.hdr);
  return sel ? nm.item.iSelectedImage : nm.item.iImage;
}

std::int32_t children_of(const Data& d, const Item* it) {
  if (it->tv.cChildren != I_CHILDRENCALLBACK) return it->tv.cChildren;
  NMTVDISPINFOW nm{};
  nm.item = it->tv;
  nm.item.mask = TVIF_CHILDREN;
  notify(d, TVN_GETDISPINFOW, &nm.hdr);
  return nm.item.cChildren;
}

// Lower case, with the common ASCII case answered without the locale.
char16_t fold(char16_t c) {
  if (c < 0x80) return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
  return kvp::text::char_lower(c);
}

int compare_no_case(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    const char16_t x = fold(*a), y = fold(*b);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

bool RunOrder::operator()(const RunEntry& a, const RunEntry& b) const { return compare_no_case(a.text, b.text) < 0; }

bool starts_with_no_case(const char16_t* text, const std::u16string& prefix) {
  for (char16_t c : prefix) {
    if (!*text || fold(*text) != fold(c)) return false;
    ++text;
  }
  return true;
}

// ---- Orders ----------------------------------------------------------------------------

bool expanded(const Item* it) { return (it->tv.state & TVIS_EXPANDED) != 0; }

// The rows of the visible order an item takes: its own and, expanded, those below it.
std::int32_t span_of(const Item* it) { return 1 + (expanded(it) ? it->below : 0); }

// The children of `parent` take `delta` rows more: each ancestor counts them
// up to the first that is not expanded, and the rows of the whole view when
// every one is.
void add_below(Data& d, Item* parent, std::int32_t delta) {
  if (!delta) return;
  ++d.shape;
  for (Item* p = parent; p; p = p->parent) {
    p->below += delta;
    if (!expanded(p)) return;
  }
  d.rows += delta;
}

// Whether expanding everything has nothing to do at an item: it has no
// children, a child count of its own of 0 and was never expanded.
bool quiet(const Item* it) {
  return !it->first && it->tv.cChildren == 0 && !(it->tv.state & TVIS_EXPANDEDONCE);
}

// Follows a change of an item that was quiet, or not, before it.
void requiet(Item* it, bool was) {
  if (it->parent && was != quiet(it)) it->parent->active += was ? 1 : -1;
}

// Every change of an item's state and child count goes through these two, so
// that the counts of its ancestors follow them.
void set_state(Data& d, Item* it, std::uint32_t state) {
  const bool was = expanded(it), still = quiet(it);
  it->tv.state = state;
  if (was != expanded(it)) add_below(d, it->parent, was ? -it->below : it->below);
  requiet(it, still);
}

void set_children(Item* it, std::int32_t n) {
  const bool still = quiet(it);
  it->tv.cChildren = n;
  requiet(it, still);
}

Item* next_after_subtree(Item* it) {
  for (; it; it = it->parent) {
    if (it->next) return it->next;
  }
  return nullptr;
}
Item* next_visible(Item* it) { return expanded(it) && it->first ? it->first : next_after_subtree(it); }
Item* next_full(Item* it) { return it->first ? it->first : next_after_subtree(it); }
Item* prev_visible(Item* it) {
  if (!it->prev) return it->parent;
  Item* p = it->prev;
  while (expanded(p) && p->last) p = p->last;
  return p;
}
Item* prev_full(Item* it) {
  if (!it->prev) return it->parent;
  Item* p = it->prev;
  while (p->last) p = p->last;
  return p;
}
Item* last_full(const Data& d) {
  Item* p = d.lastRoot;
  while (p && p->last) p = p->last;
  return p;
}
Item* last_visible(const Data& d) {
  Item* p = d.lastRoot;
  while (p && expanded(p) && p->last) p = p->last;
  return p;
}
bool shown(const Item* it) {
  for (const Item* p = it->parent; p; p = p->parent) {
    if (!expanded(p)) return false;
  }
  return true;
}
// Whether `a` comes before `b` in the full order (parents before children).
bool precedes(const Item* a, const Item* b) {
  std::int32_t da = 0, db = 0;
  for (const Item* p = a->parent; p; p = p->parent) ++da;
  for (const Item* p = b->parent; p; p = p->parent) ++db;
  for (; da > db; --da) {
    a = a->parent;
    if (a == b) return false;
  }
  for (; db > da; --db) {
    b = b->parent;
    if (b == a) return true;
  }
  while (a->parent != b->parent) {
    a = a->parent;
    b = b->parent;
  }
  // Siblings now, searched outwards.
  for (const Item *n = a->next, *p = a->prev; n || p;) {
    if (n == b) return true;
    if (p == b) return false;
    if (n) n = n->next;
    if (p) p = p->prev;
  }
  return false;
}
bool below(const Item* it, const Item* ancestor) {
  for (const Item* p = it ? it->parent : nullptr; p; p = p->parent) {
    if (p == ancestor) return true;
  }
  return false;
}
bool laid_out(const Item* it) { return it->label.right > 0; }

std::int32_t rows_of(const Data& d) {
  return d.itemHeight > 0 ? (d.client.bottom - d.client.top) / d.itemHeight : 0;
}

// ---- Redraw --------------------------------------------------------------------------

std::int32_t row_top(const Data& d, const Item* it) { return it->label.top - d.vpos * d.itemHeight; }

void invalidate_own(const Data& d, const Item* it) {
  if (!it || !laid_out(it) || !d.redraw) return;
  const bool hasState = d.state && ((it->tv.state & TVIS_STATEIMAGEMASK) != 0);
  gdi::Rect r = it->label;
  r.left -= d.imageWidth + (hasState ? d.stateWidth : 0) + d.glyphWidth;
  r.left -= d.hpos;
  r.right -= d.hpos;
  r.top = row_top(d, it);
  r.bottom = r.top + d.itemHeight;
  usr::invalidate_rect(d.window, &r, false);
}

void invalidate_from(const Data& d, const Item* it) {
  if (!d.redraw) return;
  gdi::Rect r = d.client;
  if (it && laid_out(it)) r.top = row_top(d, it);
  usr::invalidate_rect(d.window, &r, true);
}

void invalidate_all(Data& d) {
  d.dirty = true;
  if (d.redraw) usr::invalidate_rect(d.window, nullptr, true);
}

// The view keeps its last item in the last whole row.
void refill(Data& d) {
  const std::int32_t r = rows_of(d);
  if (r <= 1 || !d.firstVisible) return;
  Item* last = last_visible(d);
  std::int32_t k = 0;
  for (Item* p = d.firstVisible; p && p != last && k < r - 1; p = next_visible(p)) ++k;
  if (k >= r - 1) return;
  Item* top = last;
  for (std::int32_t i = 0; i < r - 1 && top; ++i) {
    Item* up = prev_visible(top);
    if (!up) break;
    top = up;
  }
  if (!top) top = d.firstRoot;
  if (top != d.firstVisible) {
    d.firstVisible = top;
    invalidate_all(d);
  }
}

// The row of a shown item in the visible order, from the counts: at each
// level the siblings on the nearer side are passed by their spans.
std::int32_t row_of(const Data& d, const Item* it) {
  std::int32_t row = 0;
  for (const Item* x = it; x; x = x->parent) {
    std::int32_t before = 0, after = 0;
    const Item* p = x->prev;
    const Item* n = x->next;
    while (p && n) {
      before += span_of(p);
      after += span_of(n);
      p = p->prev;
      n = n->next;
    }
    if (p) {
      for (; n; n = n->next) after += span_of(n);
      before = (x->parent ? x->parent->below : d.rows) - span_of(x) - after;
    }
    row += before + (x->parent ? 1 : 0);
  }
  return row;
}

// Brings the vertical scroll position up to the rows above the first visible
// item after changes of the tree.
void sync(Data& d) {
  if (d.synced == d.shape && d.syncedFirst == d.firstVisible) return;
  if (!d.firstVisible) {
    d.vpos = 0;
  } else if (shown(d.firstVisible)) {
    d.vpos = row_of(d, d.firstVisible);
  }
  d.synced = d.shape;
  d.syncedFirst = d.firstVisible;
}


void layout(Data& d);
kvp::LRESULT ensure_visible(Data& d, Item* it, std::int32_t* row = nullptr);
std::int32_t client_height(const Data& d);
void end_edit(Data& d, bool cancel);

// ---- Selection -----------------------------------------------------------------------

bool select(Data& d, Item* it, std::uint32_t cause, bool immediate) {
  if (it == d.selected) return true;
  NMTREEVIEWW nm{};
  nm.action = cause;
  nm.itemOld = copy_of(d.selected, TVIF_STATE | TVIF_PARAM);
  nm.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
  if (notify(d, TVN_SELCHANGINGW, &nm.hdr) != 0) return false;
  if (d.edit) end_edit(d, false);
  Item* old = d.selected;
  if (old) {
    old->tv.state &= ~(TVIS_SELECTED | TVIS_FOCUSED);
    notify_setdispinfo(d, old, TVIS_SELECTED | TVIS_FOCUSED);
    invalidate_own(d, old);
  }
  d.selected = it;
  if (it) {
    it->tv.state |= TVIS_SELECTED | TVIS_FOCUSED;
    notify_setdispinfo(d, it, TVIS_SELECTED | TVIS_FOCUSED);
    invalidate_own(d, it);
    ensure_visible(d, it);
  }
  NMTREEVIEWW after{};
  after.action = cause;
  after.itemOld = copy_of(old, TVIF_STATE | TVIF_PARAM);
  after.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
  notify(d, TVN_SELCHANGEDW, &after.hdr);
  if (immediate) usr::update_window(d.window);
  return true;
}

void set_drop(Data& d, Item* it) {
  if (d.drop) {
    d.drop->tv.state &= ~TVIS_DROPHILITED;
    invalidate_own(d, d.drop);
  }
  d.drop = it;
  if (it) {
    it->tv.state |= TVIS_DROPHILITED;
    invalidate_own(d, it);
  }
}

// ---- Items -----------------------------------------------------------------------------

kvp::LRESULT set_item(Data& d, Item* it, const TVITEMW& in) {
  bool row = false, own = false;
  const std::uint32_t mask = in.mask;
  it->tv.mask |= mask & (TVIF_TEXT | TVIF_IMAGE | TVIF_PARAM | TVIF_STATE | TVIF_SELECTEDIMAGE | TVIF_CHILDREN);
  if (mask & TVIF_TEXT) {
    char16_t* text = LPSTR_TEXTCALLBACKW;
    if (in.pszText != LPSTR_TEXTCALLBACKW) {
      const char16_t* src = in.pszText ? in.pszText : u"";
      const std::size_t n = std::char_traits<char16_t>::length(src);
      text = new (std::nothrow) char16_t[n + 1];
      if (!text) return -1;
      std::copy(src, src + n + 1, text);
    }
    if (it->tv.pszText != LPSTR_TEXTCALLBACKW) delete[] it->tv.pszText;
    it->tv.pszText = text;
    row = true;
    ++d.version;
  }
  if (mask & TVIF_IMAGE) it->tv.iImage = in.iImage, own = true;
  if (mask & TVIF_SELECTEDIMAGE) it->tv.iSelectedImage = in.iSelectedImage, own = true;
  if (mask & TVIF_PARAM) it->tv.lParam = in.lParam;
  if (mask & TVIF_CHILDREN) set_children(it, in.cChildren), own = true;
  if (mask & TVIF_STATE) {
    const std::uint32_t before = it->tv.state;
    // Selection and drop highlight keep their own bookkeeping below.
    const std::uint32_t direct = in.stateMask & ~(TVIS_SELECTED | TVIS_FOCUSED | TVIS_DROPHILITED);
    set_state(d, it, (it->tv.state & ~direct) | (in.state & direct));
    if ((before ^ it->tv.state) & TVIS_BOLD) row = true;
    if (((before & TVIS_STATEIMAGEMASK) == 0) != ((it->tv.state & TVIS_STATEIMAGEMASK) == 0)) row = true;
    own = true;
    if ((in.stateMask & TVIS_FOCUSED) && (in.state & TVIS_FOCUSED)) select(d, it, TVC_UNKNOWN, false);
    if (in.stateMask & TVIS_DROPHILITED) {
      if (in.state & TVIS_DROPHILITED) {
        set_drop(d, it);
      } else if (d.drop == it) {
        set_drop(d, nullptr);
      }
    }
  }
  if (row) {
    if (laid_out(it) && d.redraw) {
      gdi::Rect r = d.client;
      r.top = row_top(d, it);
      r.bottom = r.top + d.itemHeight;
      usr::invalidate_rect(d.window, &r, true);
    }
    d.dirty = true;
  } else if (own) {
    invalidate_own(d, it);
  }
  return 1;
}

void link(Data& d, Item* it, Item* parent, Item* after) {
  ++d.version;
  const bool still = parent && quiet(parent);
  Item*& first = parent ? parent->first : d.firstRoot;
  Item*& last = parent ? parent->last : d.lastRoot;
  it->parent = parent;
  if (!after) {  // first
    it->next = first;
    it->prev = nullptr;
    if (first) first->prev = it;
    first = it;
    if (!last) last = it;
  } else {
    it->prev = after;
    it->next = after->next;
    if (after->next) after->next->prev = it;
    after->next = it;
    if (last == after) last = it;
  }
  add_below(d, parent, span_of(it));
  if (parent) {
    parent->active += quiet(it) ? 0 : 1;
    requiet(parent, still);
  }
}

void unlink(Data& d, Item* it) {
  ++d.version;
  Item* const parent = it->parent;
  const bool still = parent && quiet(parent);
  add_below(d, parent, -span_of(it));
  Item*& first = it->parent ? it->parent->first : d.firstRoot;
  Item*& last = it->parent ? it->parent->last : d.lastRoot;
  if (it->prev) it->prev->next = it->next; else first = it->next;
  if (it->next) it->next->prev = it->prev; else last = it->prev;
  it->prev = it->next = nullptr;
  if (parent) {
    parent->active -= quiet(it) ? 0 : 1;
    requiet(parent, still);
  }
}

// The sibling after which a sorted insert goes: walking back from the last
// child, past every sibling whose text is greater; equal texts stay in the
// order they came in. A sorted level of own texts answers from the kept run,
// after the last entry that is not greater.
Item* sorted_place(Data& d, Item* parent, Item* last, const char16_t* text, bool ownText) {
  if (d.runParent != parent || d.runVersion != d.version) {
    d.run.clear();
    d.runParent = parent;
    d.runUsable = true;
    const char16_t* before = nullptr;
    for (Item* p = parent ? parent->first : d.firstRoot; p; p = p->next) {
      const char16_t* t = p->tv.pszText == LPSTR_TEXTCALLBACKW ? nullptr : text_of(d, p);
      if (!t || (before && compare_no_case(before, t) > 0)) {
        d.run.clear();
        d.runUsable = false;
        break;
      }
      d.run.emplace_hint(d.run.end(), RunEntry{t, p});
      before = t;
    }
    d.runVersion = d.version;
  }
  d.runPlaced = false;
  if (!d.runUsable || !ownText) {
    d.runVersion = ~std::uint64_t{0};
    Item* prev = last;
    while (prev && compare_no_case(text_of(d, prev), text) > 0) prev = prev->prev;
    return prev;
  }
  d.runAt = d.run.upper_bound(RunEntry{text, nullptr});
  d.runPlaced = true;
  return d.runAt == d.run.begin() ? nullptr : std::prev(d.runAt)->item;
}

HTREEITEM insert(Data& d, const TVINSERTSTRUCTW* is) {
  if (!is) return nullptr;
  if (d.edit) end_edit(d, false);
  Item* parent = nullptr;
  if (!is_root_or_null(is->hParent)) {
    parent = live_item(d, is->hParent);
    if (!parent) return nullptr;
  }
  auto* it = new (std::nothrow) Item{};
  if (!it) return nullptr;
  const std::uint32_t after = key_of(is->hInsertAfter);
  Item* prev = nullptr;  // null: first
  Item* last = parent ? parent->last : d.lastRoot;
  if (is_root_or_null(is->hInsertAfter) || after == key_of(TVI_LAST)) {
    prev = last;
  } else if (after == key_of(TVI_FIRST)) {
    prev = nullptr;
  } else if (after == key_of(TVI_SORT)) {
    Item tmp{};
    tmp.tv = is->item;
    if (!(tmp.tv.mask & TVIF_TEXT)) tmp.tv.pszText = LPSTR_TEXTCALLBACKW;
    tmp.parent = parent;
    // A text from the parent is copied: the siblings' texts may be asked for
    // in the same two buffers.
    const bool ownText = tmp.tv.pszText != LPSTR_TEXTCALLBACKW;
    const std::u16string asked = ownText ? std::u16string() : std::u16string(text_of(d, &tmp));
    prev = sorted_place(d, parent, last, ownText ? text_of(d, &tmp) : asked.c_str(), ownText);
  } else {
    prev = live_item(d, is->hInsertAfter);
    if (!prev || prev->parent != parent) {
      delete it;
      return nullptr;
    }
  }
  const std::uint32_t handle = new_handle(d);
  const std::uint64_t before = d.version;
  const bool placed = after == key_of(TVI_SORT) && d.runPlaced;
  const Run::iterator runAt = d.runAt;
  d.runPlaced = false;
  d.live.emplace(handle, it);
  link(d, it, parent, prev);
  if (parent && !(parent->tv.mask & TVIF_CHILDREN) && parent->tv.cChildren == 0) set_children(parent, 1);
  it->level = parent ? parent->level + 1 : 0;
  if (shown(it)) {
    if (!d.firstVisible) {
      d.firstVisible = it;
    } else if (next_after_subtree(it) == d.firstVisible) {
      d.firstVisible = it;
    }
  }
  it->tv = TVITEMW{};
  it->tv.mask = TVIF_STATE;
  it->tv.hItem = kv_tree_handle(handle);
  it->tv.pszText = LPSTR_TEXTCALLBACKW;
  it->label = gdi::Rect{};
  TVITEMW in = is->item;
  in.hItem = it->tv.hItem;
  set_item(d, it, in);
  // Linked and given its text, nothing else: the run stays good with the item in it.
  if (placed && d.runParent == parent && d.runVersion == before && d.version == before + 2) {
    d.run.emplace_hint(runAt, RunEntry{text_of(d, it), it});
    d.runVersion = d.version;
  }
  if (shown(it)) invalidate_all(d);
  return it->tv.hItem;
}

void free_item(Data& d, Item* it) {
  d.live.erase(key_of(it->tv.hItem));
  if (it->tv.pszText != LPSTR_TEXTCALLBACKW) delete[] it->tv.pszText;
  delete it;
}

// Deletes one item whose children are gone already.
void delete_leaf(Data& d, Item* it) {
  if (it == d.firstVisible && (it != d.selected || it->next || !it->parent)) {
    Item* after = next_after_subtree(it);
    d.firstVisible = after ? after : prev_visible(it);
    if (d.firstVisible && !shown(d.firstVisible)) d.firstVisible = prev_visible(it);
  }
  if (it == d.selected) {
    Item* to = it->next ? it->next : it->parent ? it->parent : d.firstVisible;
    if (to == it) to = nullptr;
    if (!to || !select(d, to, TVC_UNKNOWN, false)) {
      it->tv.state &= ~(TVIS_SELECTED | TVIS_FOCUSED);
      d.selected = nullptr;
    }
  }
  if (it == d.drop) d.drop = nullptr;
  if (it == d.firstVisible) d.firstVisible = nullptr;
  if (it == d.editItem) d.editItem = nullptr;
  invalidate_from(d, it);
  Item* parent = it->parent;
  unlink(d, it);
  if (parent && !(parent->tv.mask & TVIF_CHILDREN) && parent->tv.cChildren > 0 && !parent->first) {
    set_children(parent, 0);
    if (parent->tv.state & TVIS_EXPANDED) {
      set_state(d, parent, parent->tv.state & ~TVIS_EXPANDED);
      notify_setdispinfo(d, parent, TVIS_EXPANDED);
    }
    if (laid_out(parent)) invalidate_own(d, parent);
  }
  if (!d.firstVisible) d.firstVisible = d.firstRoot;
  NMTREEVIEWW nm{};
  nm.itemOld = copy_of(it, TVIF_PARAM);
  nm.itemOld.hItem = it->tv.hItem;
  nm.itemOld.mask = TVIF_PARAM;
  notify(d, TVN_DELETEITEMW, &nm.hdr);
  free_item(d, it);
  d.dirty = true;
  refill(d);
}

// Deletes an item with everything below it, children first, without recursion.
void delete_subtree(Data& d, Item* root) {
  Item* cur = root;
  for (;;) {
    while (cur->first) cur = cur->first;
    Item* up = cur->parent;
    const bool done = cur == root;
    delete_leaf(d, cur);
    if (done) return;
    cur = up;
  }
}

void delete_all(Data& d) {
  d.firstVisible = nullptr;
  if (d.selected) d.selected->tv.state &= ~(TVIS_SELECTED | TVIS_FOCUSED);
  if (d.drop) d.drop->tv.state &= ~TVIS_DROPHILITED;
  d.selected = d.drop = nullptr;
  while (d.firstRoot) {
    delete_subtree(d, d.firstRoot);
    d.firstVisible = nullptr;
    d.selected = nullptr;
  }
  d.vpos = 0;
  invalidate_all(d);
}

kvp::LRESULT delete_item(Data& d, HTREEITEM h) {
  if (d.edit) end_edit(d, false);
  if (is_root_or_null(h)) {
    delete_all(d);
    return 1;
  }
  Item* it = live_item(d, h);
  if (!it) return 0;
  delete_subtree(d, it);
  return 1;
}

kvp::LRESULT get_item(Data& d, TVITEMW* out) {
  if (!out) return 0;
  Item* it = live_item(d, out->hItem);
  if (!it) return 0;
  if (out->mask & TVIF_TEXT) {
    if (it->tv.pszText == LPSTR_TEXTCALLBACKW) {
      out->pszText = LPSTR_TEXTCALLBACKW;
    } else {
      const char16_t* t = it->tv.pszText ? it->tv.pszText : u"";
      const std::size_t n = std::char_traits<char16_t>::length(t);
      if (out->cchTextMax < 0 || static_cast<std::size_t>(out->cchTextMax) < n + 1 || !out->pszText) return 0;
      std::copy(t, t + n + 1, out->pszText);
    }
  }
  if (out->mask & TVIF_IMAGE) out->iImage = it->tv.iImage;
  if (out->mask & TVIF_PARAM) out->lParam = it->tv.lParam;
  if (out->mask & TVIF_STATE) out->state = it->tv.state;
  if (out->mask & TVIF_SELECTEDIMAGE) out->iSelectedImage = it->tv.iSelectedImage;
  if (out->mask & TVIF_CHILDREN) out->cChildren = it->tv.cChildren;
  return 1;
}

// ---- Expand ----------------------------------------------------------------------------

kvp::LRESULT expand(Data& d, Item* it, std::uint32_t action) {
  if (!it || children_of(d, it) == 0) return 0;
  if (action == TVE_TOGGLE) action = expanded(it) ? TVE_COLLAPSE : TVE_EXPAND;
  const bool collapse = action == TVE_COLLAPSE || action == (TVE_COLLAPSE | TVE_COLLAPSERESET);
  NMTREEVIEWW nm{};
  nm.action = action;
  nm.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
  if (collapse && expanded(it)) {
    if (below(d.selected, it) && !select(d, it, TVC_UNKNOWN, false)) return 0;
    nm.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
    if (notify(d, TVN_ITEMEXPANDINGW, &nm.hdr) != 0) return 0;
    set_state(d, it, it->tv.state & ~TVIS_EXPANDED);
    notify_setdispinfo(d, it, TVIS_EXPANDED);
    if (action & TVE_COLLAPSERESET) {
      while (it->first) delete_subtree(d, it->first);
    }
    NMTREEVIEWW after{};
    after.action = action;
    after.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
    notify(d, TVN_ITEMEXPANDEDW, &after.hdr);
    if (laid_out(it) || shown(it)) {
      invalidate_from(d, it);
      if (below(d.firstVisible, it)) d.firstVisible = it;
      if (below(d.selected, it)) select(d, it, TVC_UNKNOWN, false);
      d.dirty = true;
      refill(d);
    }
    return 1;
  }
  if (action == TVE_EXPAND && !expanded(it)) {
    if (notify(d, TVN_ITEMEXPANDINGW, &nm.hdr) != 0) return 0;
    set_state(d, it, it->tv.state | TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    notify_setdispinfo(d, it, TVIS_EXPANDED | TVIS_EXPANDEDONCE);
    NMTREEVIEWW after{};
    after.action = action;
    after.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
    notify(d, TVN_ITEMEXPANDEDW, &after.hdr);
    if (shown(it)) {
      d.dirty = true;
      Item* reach = it;
      std::int32_t steps = 0;
      const std::int32_t r = rows_of(d);
      while (steps < r - 1 && reach != it->last) {
        Item* n = next_visible(reach);
        if (!n) break;
        reach = n;
        ++steps;
      }
      const std::uint64_t wholes = d.wholeScrolls;
      if (d.redraw) {
        std::int32_t at = -1;
        ensure_visible(d, reach, &at);
        // The item is `steps` rows above the one reached: in view already
        // when that row is.
        const std::int32_t k = at - steps;
        if (at < 0 || k < 0 || (k + 1) * d.itemHeight > client_height(d)) ensure_visible(d, it);
      }
      // The area from the item's row down, unless a scroll took the whole client.
      if (d.wholeScrolls == wholes) invalidate_from(d, it);
    }
    return 1;
  }
  return 0;
}

// ---- Sort ------------------------------------------------------------------------------

kvp::LRESULT sort_children(Data& d, kvp::WPARAM recurse, const TVSORTCB* cb) {
  if (recurse != 0 || !cb) return 0;
  Item* parent = nullptr;
  if (!is_root_or_null(cb->hParent)) {
    parent = live_item(d, cb->hParent);
    if (!parent) return 0;
  }
  std::vector<Item*> items;
  for (Item* p = parent ? parent->first : d.firstRoot; p; p = p->next) items.push_back(p);
  if (items.size() < 2) return 1;
  if (cb->lpfnCompare) {
    std::stable_sort(items.begin(), items.end(), [cb](const Item* a, const Item* b) {
      return cb->lpfnCompare(a->tv.lParam, b->tv.lParam, cb->lParam) < 0;
    });
  } else {
    std::stable_sort(items.begin(), items.end(), [&d](const Item* a, const Item* b) {
      // Both texts stay valid: the display buffers alternate.
      const char16_t* ta = text_of(d, a);
      const char16_t* tb = text_of(d, b);
      return compare_no_case(ta, tb) < 0;
    });
  }
  Item*& first = parent ? parent->first : d.firstRoot;
  Item*& last = parent ? parent->last : d.lastRoot;
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i]->prev = i ? items[i - 1] : nullptr;
    items[i]->next = i + 1 < items.size() ? items[i + 1] : nullptr;
  }
  first = items.front();
  last = items.back();
  ++d.version;
  ++d.shape;  // the rows below the level moved
  // A level in view starts the view: its first item becomes the first
  // visible item, whatever level it is.
  if (!parent || (shown(parent) && expanded(parent))) {
    d.firstVisible = first;
    invalidate_all(d);
  }
  return 1;
}

// ---- Navigation ------------------------------------------------------------------------

Item* navigate(Data& d, kvp::WPARAM code, HTREEITEM h) {
  Item* p = is_root_or_null(h) ? nullptr : live_item(d, h);
  switch (code) {
    case TVGN_ROOT: return d.firstRoot;
    case TVGN_NEXT: return p ? p->next : nullptr;
    case TVGN_PREVIOUS: return p ? p->prev : nullptr;
    case TVGN_PARENT: return p ? p->parent : nullptr;
    case TVGN_CHILD:
      if (p) return p->first;
      // A stale handle answers nothing; null and the root mean the root level.
      return is_root_or_null(h) ? d.firstRoot : nullptr;
    case TVGN_FIRSTVISIBLE: return d.firstVisible;
    case TVGN_NEXTVISIBLE: return p ? next_visible(p) : nullptr;
    case TVGN_PREVIOUSVISIBLE: return p ? prev_visible(p) : nullptr;
    case TVGN_DROPHILITE: return d.drop;
    case TVGN_CARET: return d.selected;
    case KV_TVGN_NEXTFULL: return p ? next_full(p) : nullptr;
    case KV_TVGN_PREVIOUSFULL: return p ? prev_full(p) : nullptr;
    case KV_TVGN_LASTFULL: return last_full(d);
    case KV_TVGN_LASTVISIBLE: return last_visible(d);
    default: return nullptr;
  }
}

kvp::LRESULT result_of(const Item* it) {
  return it ? static_cast<kvp::LRESULT>(reinterpret_cast<std::uintptr_t>(it->tv.hItem)) : 0;
}

// ---- Metrics and glyphs ---------------------------------------------------------------

void build_glyphs(Data& d) {
  if (d.glyphs) KVImageList_Destroy(d.glyphs);
  d.glyphs = nullptr;
  const std::int32_t gw = d.glyphWidth, h = d.itemHeight;
  const std::int32_t w = d.imageWidth > 2 ? d.imageWidth : d.indent;
  const std::int32_t cx = (w - 2) / 2, cy = h / 2;
  const std::int32_t b = std::min(h + 1, w - 2);
  kvp::HDC screen = gdi::get_dc(nullptr);
  kvp::HDC dc = gdi::create_compatible_dc(screen);
  kvp::HBITMAP bmp = gdi::create_compatible_bitmap(screen, gw * 13, h);
  gdi::release_dc(nullptr, screen);
  if (!dc || !bmp) {
    if (dc) gdi::delete_dc(dc);
    if (bmp) gdi::delete_object(bmp);
    return;
  }
  kvp::HGDIOBJ oldBmp = gdi::select_object(dc, bmp);
  gdi::Rect all{0, 0, gw * 13, h};
  kvp::HBRUSH magenta = gdi::create_solid_brush(kMagenta);
  gdi::fill_rect(dc, &all, magenta);
  gdi::delete_object(magenta);
  const kvp::COLORREF line = gdi::get_sys_color(new_look() ? kvp::COLOR_BTNSHADOW : kvp::COLOR_WINDOWFRAME);
  for (std::int32_t g = 0; g < 13; ++g) {
    const std::int32_t ox = g * gw;
    if (g != 12) {
      for (std::int32_t x = cx; x < gw; x += 2) gdi::set_pixel(dc, ox + x, cy, line);
    }
    if ((g & 1) || g == 12) {
      for (std::int32_t y = cy; y >= 0; y -= 2) gdi::set_pixel(dc, ox + cx, y, line);
    }
    if ((g & 2) || g == 12) {
      for (std::int32_t y = cy + 2; y < h; y += 2) gdi::set_pixel(dc, ox + cx, y, line);
    }
    if (g < 8) {
      const std::int32_t r = 8 * b / 33;
      for (std::int32_t i = -r; i <= r; ++i) {
        gdi::set_pixel(dc, ox + cx + i, cy - r, line);
        gdi::set_pixel(dc, ox + cx + i, cy + r, line);
        gdi::set_pixel(dc, ox + cx - r, cy + i, line);
        gdi::set_pixel(dc, ox + cx + r, cy + i, line);
      }
      for (std::int32_t y = cy - r + 1; y < cy + r; ++y) {
        for (std::int32_t x = cx - r + 1; x < cx + r; ++x) gdi::set_pixel(dc, ox + x, y, kMagenta);
      }
      const std::int32_t m = 5 * b / 33, t = b / 33;
      kvp::HPEN pen = gdi::create_pen(kvp::PS_SOLID, 1, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT));
      kvp::HGDIOBJ oldPen = gdi::select_object(dc, pen);
      const std::int32_t X = ox + cx, Y = cy;
      if (g >= 4) {
        const gdi::Point minus[] = {{X - m, Y - t}, {X + m, Y - t}, {X + m, Y + t}, {X - m, Y + t}, {X - m, Y - t}};
        gdi::polyline(dc, minus, 5);
      } else {
        const gdi::Point plus[] = {{X - m, Y - t}, {X - t, Y - t}, {X - t, Y - m}, {X + t, Y - m}, {X + t, Y - t},
                                   {X + m, Y - t}, {X + m, Y + t}, {X + t, Y + t}, {X + t, Y + m}, {X - t, Y + m},
                                   {X - t, Y + t}, {X - m, Y + t}, {X - m, Y - t}};
        gdi::polyline(dc, plus, 13);
      }
      gdi::select_object(dc, oldPen);
      gdi::delete_object(pen);
    }
  }
  gdi::select_object(dc, oldBmp);
  gdi::delete_dc(dc);
  d.glyphs = KVImageList_Create(gw, h, 0x19, 13, 0);
  if (d.glyphs) KVImageList_AddMasked(d.glyphs, bmp, kMagenta);
  gdi::delete_object(bmp);
}

void metrics(Data& d) {
  kvp::HDC dc = gdi::get_dc(d.window);
  kvp::HGDIOBJ old = gdi::select_object(dc, d.font);
  gdi::TextMetric tm{};
  gdi::get_text_metrics(dc, &tm);
  gdi::select_object(dc, old);
  gdi::release_dc(d.window, dc);
  std::int32_t h = tm.tmHeight + 2;
  std::int32_t cx = 0, cy = 0;
  d.imageWidth = 0;
  if (d.normal && KVImageList_GetIconSize(d.normal, &cx, &cy)) {
    h = std::max(h, cy);
    d.imageWidth = cx + 3;
  }
  std::int32_t scx = 0, scy = 0;
  d.stateWidth = 0;
  if (d.state && KVImageList_GetIconSize(d.state, &scx, &scy)) {
    h = std::max(h, scy);
    d.stateWidth = scx + 3;
  }
  if (h & 1) ++h;
  d.itemHeight = h;
  d.imageOffset = (h - cy) / 2;
  d.stateOffset = (h - scy) / 2;
}

void make_bold(Data& d) {
  if (d.bold) gdi::delete_object(d.bold);
  d.bold = nullptr;
  gdi::LogFont lf{};
  if (gdi::get_object(d.font, sizeof lf, &lf) > 0) {
    lf.lfWeight = 700;
    d.bold = shCreateFontIndirect(&lf);
  }
}

void set_indent(Data& d, std::int32_t v) {
  d.indent = d.glyphWidth = std::max({v, d.imageWidth, 5});
}

void metrics_changed(Data& d) {
  metrics(d);
  build_glyphs(d);
  invalidate_all(d);
}

// ---- Layout ----------------------------------------------------------------------------

std::int32_t client_width(const Data& d) { return d.client.right - d.client.left; }
std::int32_t client_height(const Data& d) { return d.client.bottom - d.client.top; }

void set_bar(Data& d, std::int32_t bar, std::int32_t excess, std::int32_t page, std::int32_t pos) {
  usr::ScrollInfo si{};
  si.cbSize = sizeof si;
  si.fMask = kvp::SIF_RANGE | kvp::SIF_PAGE | kvp::SIF_POS | kvp::SIF_DISABLENOSCROLL;
  if (excess <= 0) {
    usr::set_scroll_range(d.window, bar, 0, 0, true);
    return;
  }
  si.nMin = 0;
  si.nMax = page + excess - 1;
  si.nPage = static_cast<std::uint32_t>(page);
  si.nPos = pos;
  usr::set_scroll_info(d.window, bar, &si, true);
}

void layout(Data& d) {
  if (!d.dirty || !d.redraw) return;
  for (Item* p = d.firstRoot; p; p = next_full(p)) p->label = gdi::Rect{};
  kvp::HDC dc = gdi::get_dc(d.window);
  kvp::HGDIOBJ old = gdi::select_object(dc, d.font);
  std::int32_t n = 0, widest = 0;
  const bool atRoot = (d.style & TVS_LINESATROOT) != 0;
  for (Item* p = d.firstRoot; p; p = next_visible(p), ++n) {
    if (p == d.firstVisible) d.vpos = n;
    const bool hasState = d.state && (p->tv.state & TVIS_STATEIMAGEMASK);
    gdi::Rect& r = p->label;
    r.left = (hasState ? d.stateWidth : 0) + p->level * d.indent + d.imageWidth + (atRoot ? d.indent : 0);
    r.top = n * d.itemHeight;
    r.bottom = r.top + d.itemHeight;
    const bool bold = (p->tv.state & TVIS_BOLD) && d.bold;
    if (bold) gdi::select_object(dc, d.bold);
    gdi::Size s{};
    gdi::get_text_extent_point32(dc, text_of(d, p), -1, &s);
    if (bold) gdi::select_object(dc, d.font);
    r.right = r.left + s.cx + 4;
    widest = std::max(widest, r.right);
  }
  gdi::select_object(dc, old);
  gdi::release_dc(d.window, dc);
  // Scroll bars.
  const std::uint32_t ws = static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_STYLE));
  const std::int32_t vbar = gdi::get_system_metrics(kvp::SM_CXVSCROLL);
  const std::int32_t hbar = gdi::get_system_metrics(kvp::SM_CYHSCROLL);
  const std::int32_t wNo = client_width(d) + ((ws & kvp::WS_VSCROLL) ? vbar : 0), wWith = wNo - vbar;
  const std::int32_t hNo = client_height(d) + ((ws & kvp::WS_HSCROLL) ? hbar : 0), hWith = hNo - hbar;
  const std::int32_t ih = std::max(d.itemHeight, 1);
  const std::int32_t f = hNo / ih, f2 = std::max(hWith, 0) / ih;
  bool needH = widest > wNo;
  const bool needV = n > f || (needH && n > f2);
  if (needV && widest > wWith) needH = true;
  const std::int32_t page = needH ? f2 : f;
  d.synced = d.shape;
  d.syncedFirst = d.firstVisible;
  set_bar(d, kvp::SB_VERT, n - page, page, d.vpos);
  const std::int32_t width = needV ? wWith : wNo;
  const std::int32_t x = widest - width;
  if (x <= 0) {
    if (d.hpos) usr::invalidate_rect(d.window, nullptr, true);
    d.hpos = 0;
    usr::set_scroll_range(d.window, kvp::SB_HORZ, 0, 0, true);
  } else {
    d.hpos = std::clamp(d.hpos, 0, x);
    set_bar(d, kvp::SB_HORZ, x, width, d.hpos);
  }
  d.dirty = false;
}

// ---- Scrolling -------------------------------------------------------------------------

// Moves the first visible item by `delta` rows of the visible order (fewer at
// the ends); the walk is as long as the move, whatever the size of the tree.
// Makes `p`, `moved` rows of the visible order from the first visible item,
// the first visible item.
// After changes of the rows above, the position is worked out again at the
// end of the message.
void scroll_onto(Data& d, Item* p, std::int32_t moved) {
  d.firstVisible = p;
  d.vpos += moved;
  if (d.redraw) {
    if (d.dirty) {
      usr::invalidate_rect(d.window, nullptr, true);
      ++d.wholeScrolls;
    } else {
      gdi::scroll_window_ex(d.window, 0, -moved * d.itemHeight, nullptr, nullptr, nullptr, nullptr, kvp::SW_INVALIDATE);
    }
  }
  usr::set_scroll_pos(d.window, kvp::SB_VERT, d.vpos, true);
  d.dirty = true;
}

kvp::LRESULT scroll_by(Data& d, std::int32_t delta) {
  if (!d.firstVisible || delta == 0) return 0;
  Item* p = d.firstVisible;
  std::int32_t moved = 0;
  while (moved < delta) {
    Item* x = next_visible(p);
    if (!x) break;
    p = x;
    ++moved;
  }
  while (moved > delta) {
    Item* x = prev_visible(p);
    if (!x) break;
    p = x;
    --moved;
  }
  if (moved == 0) return 0;
  scroll_onto(d, p, moved);
  return 1;
}

kvp::LRESULT scroll_to(Data& d, std::int32_t pos) {
  sync(d);
  return scroll_by(d, std::max(pos, 0) - d.vpos);
}

kvp::LRESULT vscroll(Data& d, std::uint32_t code, std::int32_t thumb) {
  if (!d.redraw) return 0;
  layout(d);
  usr::ScrollInfo si{};
  si.cbSize = sizeof si;
  si.fMask = kvp::SIF_ALL;
  usr::get_scroll_info(d.window, kvp::SB_VERT, &si);
  const std::int32_t page = std::max<std::int32_t>(static_cast<std::int32_t>(si.nPage), 1);
  const std::int32_t top = (si.nMax == 0 && si.nPage == 0) ? si.nMax : si.nMax - page + 1;
  sync(d);
  std::int32_t pos = d.vpos;
  switch (code) {
    case kvp::SB_LINEUP: --pos; break;
    case kvp::SB_LINEDOWN: ++pos; break;
    case kvp::SB_PAGEUP: pos -= page; break;
    case kvp::SB_PAGEDOWN: pos += page; break;
    case kvp::SB_TOP: pos = 0; break;
    case kvp::SB_BOTTOM: pos = top; break;
    case kvp::SB_THUMBPOSITION:
    case kvp::SB_THUMBTRACK: pos = thumb; break;
    default: return 0;
  }
  pos = std::clamp(pos, 0, std::max(top, 0));
  return scroll_to(d, pos);
}

kvp::LRESULT hscroll(Data& d, std::uint32_t code, std::int32_t thumb) {
  if (!d.redraw) return 0;
  layout(d);
  usr::ScrollInfo si{};
  si.cbSize = sizeof si;
  si.fMask = kvp::SIF_ALL;
  usr::get_scroll_info(d.window, kvp::SB_HORZ, &si);
  const std::int32_t page = std::max<std::int32_t>(static_cast<std::int32_t>(si.nPage), 1);
  const std::int32_t top = (si.nMax == 0 && si.nPage == 0) ? si.nMax : si.nMax - page + 1;
  std::int32_t pos = d.hpos;
  switch (code) {
    case kvp::SB_LINELEFT: pos -= 20; break;
    case kvp::SB_LINERIGHT: pos += 20; break;
    case kvp::SB_PAGELEFT: pos -= page; break;
    case kvp::SB_PAGERIGHT: pos += page; break;
    case kvp::SB_LEFT: pos = 0; break;
    case kvp::SB_RIGHT: pos = top; break;
    case kvp::SB_THUMBPOSITION:
    case kvp::SB_THUMBTRACK: pos = thumb; break;
    default: return 0;
  }
  pos = std::clamp(pos, 0, std::max(top, 0));
  if (pos == d.hpos) return 0;
  gdi::scroll_window_ex(d.window, d.hpos - pos, 0, nullptr, nullptr, nullptr, nullptr, kvp::SW_INVALIDATE);
  d.hpos = pos;
  usr::set_scroll_pos(d.window, kvp::SB_HORZ, pos, true);
  return 1;
}

// Rows of the visible order from `a` down to `b`, both shown, `a` not after
// `b`: a subtree that does not hold `b` is passed by its count. -1 when `b`
// is not reached.
std::int32_t rows_between(const Data& d, Item* a, const Item* b) {
  std::vector<Item*>& path = d.path;
  path.assign(static_cast<std::size_t>(b->level) + 1, nullptr);
  for (Item* q = const_cast<Item*>(b); q; q = q->parent) path[static_cast<std::size_t>(q->level)] = q;
  std::int32_t k = 0;
  for (Item* p = a; p != b;) {
    if (p->level < b->level && path[static_cast<std::size_t>(p->level)] == p) {
      p = p->first;  // an ancestor of b: expanded, since b is shown
      ++k;
    } else {
      k += span_of(p);
      p = next_after_subtree(p);
    }
    if (!p) return -1;
  }
  return k;
}

// Steps of the visible order from the first visible item to `it`; false when
// it is not in the visible order. With both items shown the rows between
// them are counted; else it searches outwards in both directions.
bool distance_to(const Data& d, Item* it, std::int32_t* out) {
  Item* const from = d.firstVisible;
  if (from && it && shown(from) && shown(it)) {
    const bool back = precedes(it, from);
    const std::int32_t k = back ? rows_between(d, it, from) : rows_between(d, from, it);
    if (k >= 0) return *out = back ? -k : k, true;
  }
  Item* down = d.firstVisible;
  Item* up = d.firstVisible;
  for (std::int32_t k = 0; down || up; ++k) {
    if (down == it) return *out = k, true;
    if (up == it) return *out = -k, true;
    if (down) down = next_visible(down);
    if (up) up = prev_visible(up);
  }
  return false;
}

// `row`, when given, receives the item's row from the first visible item
// afterwards, or -1 when that is not known.
kvp::LRESULT ensure_visible(Data& d, Item* it, std::int32_t* row) {
  std::int32_t unknown = -1;
  std::int32_t& at = row ? *row : unknown;
  at = -1;
  if (!it) return 0;
  if (!d.redraw) return 1;
  const std::int32_t rows = rows_of(d);
  std::int32_t k = 0;
  // Shown already, the item keeps its distance: no ancestor to expand.
  const bool known = shown(it) && distance_to(d, it, &k);
  if (known && k >= 0 && (k + 1) * d.itemHeight <= client_height(d)) return at = k, 1;
  for (Item* p = it->parent; p && !known; p = p->parent) {
    if (!expanded(p) && !expand(d, p, TVE_EXPAND)) return 0;
  }
  if (!known && (!shown(it) || !distance_to(d, it, &k))) return 0;
  if (k >= 0 && (k + 1) * d.itemHeight <= client_height(d)) return at = k, 1;
  const std::int32_t delta = k < 0 ? k : k - std::max(rows, 1) + 1;
  if (!shown(d.firstVisible)) return scroll_by(d, delta), 1;
  // The walk ends `k - delta` rows above the item, which is known: step back
  // from it rather than walk from the first visible item.
  Item* p = it;
  for (std::int32_t i = 0; i < k - delta && p; ++i) p = prev_visible(p);
  if (p && delta != 0) {
    scroll_onto(d, p, delta);
    at = k - delta;
  } else {
    at = k;
  }
  return 1;
}

// After a message that changed the rows above the first visible item, or
// which item that is: the scroll position follows at once, and with redraw
// on the scroll bars and rows are laid out again, as the next paint would.
void settle(Data& d) {
  if (d.synced == d.shape && d.syncedFirst == d.firstVisible) return;
  const std::int32_t was = d.vpos;
  sync(d);
  if (d.vpos != was && d.redraw) {
    d.dirty = true;
    layout(d);
  }
}

// ---- Hit test and rectangles ------------------------------------------------------------

Item* hit_test(Data& d, TVHITTESTINFO* info) {
  layout(d);
  const gdi::Point pt = info->pt;
  info->flags = 0;
  info->hItem = nullptr;
  if (pt.x < 0) info->flags |= TVHT_TOLEFT;
  if (pt.x >= client_width(d)) info->flags |= TVHT_TORIGHT;
  if (pt.y < 0) info->flags |= TVHT_ABOVE;
  if (pt.y >= client_height(d)) info->flags |= TVHT_BELOW;
  if (info->flags) return nullptr;
  Item* found = nullptr;
  for (Item* p = d.firstVisible; p && laid_out(p); p = next_visible(p)) {
    const std::int32_t t = row_top(d, p);
    if (t > pt.y) break;
    if (pt.y < t + d.itemHeight) {
      found = p;
      break;
    }
  }
  if (!found) {
    info->flags = TVHT_NOWHERE;
    return nullptr;
  }
  const std::int32_t L = found->label.left - d.hpos, R = found->label.right - d.hpos;
  const std::int32_t s = d.state && (found->tv.state & TVIS_STATEIMAGEMASK) ? d.stateWidth : 0;
  if (pt.x >= R) info->flags = TVHT_ONITEMRIGHT;
  else if (pt.x >= L) info->flags = TVHT_ONITEMLABEL;
  else if (pt.x >= L - d.imageWidth) info->flags = TVHT_ONITEMICON;
  else if (pt.x >= L - d.imageWidth - s) info->flags = TVHT_ONITEMSTATEICON;
  else if ((d.style & TVS_HASLINES) && pt.x >= L - d.imageWidth - d.indent - s) info->flags = TVHT_ONITEMBUTTON;
  else info->flags = TVHT_ONITEMINDENT;
  info->hItem = found->tv.hItem;
  return found;
}

kvp::LRESULT item_rect(Data& d, kvp::WPARAM textOnly, kvp::LPARAM lp) {
  auto* r = reinterpret_cast<gdi::Rect*>(lp);
  if (!r) return 0;
  HTREEITEM h{};
  std::memcpy(&h, r, sizeof h);
  Item* it = live_item(d, h);
  if (!it) return 0;
  layout(d);
  if (!laid_out(it)) return 0;
  const std::int32_t top = row_top(d, it);
  if (textOnly) {
    *r = gdi::Rect{it->label.left - d.hpos, top, it->label.right - d.hpos, top + d.itemHeight};
  } else {
    *r = gdi::Rect{d.client.left, top, d.client.right, top + d.itemHeight};
  }
  return 1;
}

// ---- Painting --------------------------------------------------------------------------

void apply_style(Data& d) {
  if (d.edit) end_edit(d, false);
  std::uint32_t ws = static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_STYLE));
  if (!(ws & TVS_HASLINES) && (ws & (TVS_HASBUTTONS | TVS_LINESATROOT))) {
    ws &= ~(TVS_HASBUTTONS | TVS_LINESATROOT);
    usr::set_window_long(d.window, kvp::GWL_STYLE, static_cast<std::int32_t>(ws));
  }
  d.style = ws;
  invalidate_all(d);
}

std::uint32_t window_style(const Data& d) {
  return static_cast<std::uint32_t>(usr::get_window_long(d.window, kvp::GWL_STYLE));
}

void paint_item(Data& d, kvp::HDC dc, Item* it, kvp::COLORREF back) {
  const std::int32_t top = row_top(d, it);
  gdi::Rect row{d.client.left, top, d.client.right, top + d.itemHeight};
  gdi::ext_text_out(dc, 0, top, kvp::ETO_OPAQUE, &row, u"", 0, nullptr);
  const std::int32_t L = it->label.left - d.hpos;
  const bool hasState = d.state && (it->tv.state & TVIS_STATEIMAGEMASK);
  const std::int32_t s = hasState ? d.stateWidth : 0;
  if ((d.style & TVS_HASLINES) && (it->level > 0 || (d.style & TVS_LINESATROOT)) && d.glyphs) {
    std::int32_t g = (it->parent || it->prev) ? 1 : 0;
    if (it->next) g += 2;
    if (!(d.style & TVS_HASBUTTONS) || children_of(d, it) == 0) g += 8;
    else if (expanded(it)) g += 4;
    KVImageList_Draw(d.glyphs, g, dc, L - d.imageWidth - d.glyphWidth - s, top, ILD_TRANSPARENT);
    const std::int32_t extra = (d.style & TVS_LINESATROOT) ? 1 : 0;
    for (Item* a = it->parent; a; a = a->parent) {
      if (!a->next) continue;
      KVImageList_Draw(d.glyphs, 12, dc, (a->level + extra) * d.indent - d.hpos - d.glyphWidth, top, ILD_TRANSPARENT);
    }
  }
  if (hasState) {
    const auto n = static_cast<std::int32_t>((it->tv.state & TVIS_STATEIMAGEMASK) >> 12);
    KVImageList_Draw(d.state, n, dc, L - d.imageWidth - s, top + d.stateOffset, ILD_TRANSPARENT);
  }
  if (d.normal) {
    const std::int32_t image = image_of(d, it);
    if (image >= 0) {
      const bool cut = (it->tv.state & TVIS_CUT) != 0;
      std::uint32_t style = cut ? (ILD_TRANSPARENT | ILD_BLEND50) : ILD_TRANSPARENT;
      style |= it->tv.state & TVIS_OVERLAYMASK;
      KVImageList_DrawEx(d.normal, image, dc, L - d.imageWidth, top + d.imageOffset, 0, 0, CLR_NONE,
                         cut ? CLR_NONE : CLR_DEFAULT, style);
    }
  }
  if (d.edit && d.editItem == it) return;
  const bool enabled = usr::is_window_enabled(d.window);
  const bool high = enabled && (it == d.drop || ((it->tv.state & TVIS_SELECTED) && (d.focus || (d.style & TVS_SHOWSELALWAYS))));
  kvp::COLORREF oldText = 0, oldBack = 0;
  if (high) {
    oldText = gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_HIGHLIGHTTEXT));
    oldBack = gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_HIGHLIGHT));
  }
  const bool bold = (it->tv.state & TVIS_BOLD) && d.bold;
  kvp::HGDIOBJ oldFont = bold ? gdi::select_object(dc, d.bold) : nullptr;
  gdi::Rect label{L, top, it->label.right - d.hpos, top + d.itemHeight};
  gdi::ext_text_out(dc, L, top, kvp::ETO_OPAQUE, &label, u"", 0, nullptr);
  gdi::draw_text(dc, text_of(d, it), -1, &label, kvp::DT_CENTER | kvp::DT_VCENTER | kvp::DT_SINGLELINE | kvp::DT_NOPREFIX);
  if (bold) gdi::select_object(dc, oldFont);
  if (high) {
    gdi::set_text_color(dc, oldText);
    gdi::set_bk_color(dc, oldBack);
  }
  if (d.focus && it == d.selected) gdi::draw_focus_rect(dc, &label);
  (void)back;
}

// Paints into the device context given (WM_PAINT with one in its word
// parameter, WM_PRINTCLIENT), else into the window's update region.
void paint(Data& d, kvp::HDC given = nullptr) {
  if (window_style(d) != d.style) apply_style(d);
  layout(d);
  usr::PaintStruct ps{};
  kvp::HDC dc = given ? given : usr::begin_paint(d.window, &ps);
  if (!dc) return;
  const int saved = gdi::save_dc(dc);
  gdi::Rect update = given ? d.client : ps.rcPaint;
  if (update.right <= update.left || update.bottom <= update.top) {
    update = d.client;
    gdi::intersect_clip_rect(dc, update.left, update.top, update.right, update.bottom);
  }
  gdi::select_object(dc, d.font);
  const bool enabled = usr::is_window_enabled(d.window);
  kvp::COLORREF back = d.bkColor != kDefaultColor ? d.bkColor : gdi::get_sys_color(kvp::COLOR_WINDOW);
  kvp::COLORREF text = d.textColor != kDefaultColor ? d.textColor : gdi::get_sys_color(kvp::COLOR_WINDOWTEXT);
  gdi::set_bk_color(dc, back);
  gdi::set_text_color(dc, text);
  if (kvp::HWND parent = usr::get_parent(d.window)) {
    usr::send_message(parent, kvp::WM_CTLCOLOREDIT, reinterpret_cast<kvp::WPARAM>(dc), reinterpret_cast<kvp::LPARAM>(d.window));
  }
  if (!enabled) {
    gdi::set_text_color(dc, gdi::get_sys_color(kvp::COLOR_GRAYTEXT));
    if (new_look()) gdi::set_bk_color(dc, gdi::get_sys_color(kvp::COLOR_BTNFACE));
  }
  back = gdi::get_bk_color(dc);
  if (back != d.back) {
    d.back = back;
    build_glyphs(d);
  }
  std::int32_t bottom = 0;
  for (Item* p = d.firstVisible; p && laid_out(p); p = next_visible(p)) {
    const std::int32_t t = row_top(d, p);
    if (t >= update.bottom) break;
    bottom = t + d.itemHeight;
    if (bottom > update.top) paint_item(d, dc, p, back);
  }
  if (bottom < d.client.bottom) {
    gdi::Rect rest{d.client.left, bottom, d.client.right, d.client.bottom};
    gdi::ext_text_out(dc, 0, bottom, kvp::ETO_OPAQUE, &rest, u"", 0, nullptr);
  }
  gdi::restore_dc(dc, saved);
  if (!given) usr::end_paint(d.window, &ps);
}

// ---- Drag image ----------------------------------------------------------------------------

// The item's row part from its state image to the end of its label, as an
// image list of one image with its mask; the caller owns it.
HKVIMAGELIST drag_image(Data& d, Item* it) {
  if (!it) return nullptr;
  const bool hasState = d.state && (it->tv.state & TVIS_STATEIMAGEMASK);
  const std::int32_t s = hasState ? d.stateWidth : 0;
  const bool bold = (it->tv.state & TVIS_BOLD) && d.bold;
  const char16_t* text = text_of(d, it);
  kvp::HDC screen = gdi::get_dc(d.window);
  kvp::HGDIOBJ oldScreenFont = gdi::select_object(screen, bold ? d.bold : d.font);
  gdi::Size extent{};
  gdi::get_text_extent_point32(screen, text, -1, &extent);
  gdi::select_object(screen, oldScreenFont);
  const std::int32_t w = s + d.imageWidth + extent.cx + 4, h = d.itemHeight;
  kvp::HBITMAP colour = gdi::create_compatible_bitmap(screen, w, h);
  kvp::HBITMAP mask = gdi::create_bitmap(w, h, 1, 1, nullptr);
  HKVIMAGELIST list = colour && mask ? KVImageList_Create(w, h, ILC_COLOR24 | ILC_MASK, 1, 1) : nullptr;
  if (list) {
    const std::int32_t image = d.normal ? image_of(d, it) : -1;
    const auto n = static_cast<std::int32_t>((it->tv.state & TVIS_STATEIMAGEMASK) >> 12);
    gdi::Rect label{s + d.imageWidth, 0, w, h};
    const gdi::Rect all{0, 0, w, h};
    // The colour picture on black, then the mask on white, drawn alike.
    const auto draw = [&](kvp::HBITMAP target, int brush, kvp::COLORREF both, std::uint32_t style, kvp::COLORREF ink) {
      kvp::HDC mem = gdi::create_compatible_dc(screen);
      kvp::HGDIOBJ oldBitmap = gdi::select_object(mem, target);
      gdi::fill_rect(mem, &all, static_cast<kvp::HBRUSH>(gdi::get_stock_object(brush)));
      if (hasState) KVImageList_DrawEx(d.state, n, mem, 0, d.stateOffset, 0, 0, both, both, style);
      if (image >= 0) KVImageList_DrawEx(d.normal, image, mem, s, d.imageOffset, 0, 0, both, both, style);
      kvp::HGDIOBJ oldFont = gdi::select_object(mem, bold ? d.bold : d.font);
      gdi::set_bk_mode(mem, kvp::TRANSPARENT);
      gdi::set_text_color(mem, ink);
      gdi::draw_text(mem, text, -1, &label, kvp::DT_CENTER | kvp::DT_VCENTER | kvp::DT_SINGLELINE | kvp::DT_NOPREFIX);
      gdi::select_object(mem, oldFont);
      gdi::select_object(mem, oldBitmap);
      gdi::delete_dc(mem);
    };
    draw(colour, kvp::BLACK_BRUSH, 0, ILD_BLEND50, gdi::get_sys_color(kvp::COLOR_WINDOWTEXT));
    draw(mask, kvp::WHITE_BRUSH, CLR_NONE, ILD_MASK | ILD_BLEND50 | ILD_TRANSPARENT, 0);
    KVImageList_SetBkColor(list, CLR_NONE);
    if (KVImageList_Add(list, colour, mask) < 0) {
      KVImageList_Destroy(list);
      list = nullptr;
    }
  }
  if (colour) gdi::delete_object(colour);
  if (mask) gdi::delete_object(mask);
  gdi::release_dc(d.window, screen);
  return list;
}

// ---- Label editing ---------------------------------------------------------------------

kvp::WNDPROC g_editProc = nullptr;

void end_search(Data& d) {
  if (d.searchTimer) usr::kill_timer(d.window, kSearchTimer);
  d.searchTimer = 0;
  d.search.clear();
}

void end_edit(Data& d, bool cancel) {
  end_search(d);
  if (d.editTimer) usr::kill_timer(d.window, kEditTimer);
  d.editTimer = 0;
  if (!d.edit) return;
  kvp::HWND edit = d.edit;
  Item* it = d.editItem;
  std::u16string text;
  if (!cancel) {
    text = usr::get_window_text(edit);
  }
  d.edit = nullptr;
  d.editItem = nullptr;
  usr::destroy_window(edit);
  if (!it) return;  // the edited item went away meanwhile
  invalidate_own(d, it);
  // The edited item, which need not be the selected one any more.
  NMTVDISPINFOW nm{};
  nm.item = copy_of(it, TVIF_TEXT);
  nm.item.mask = TVIF_TEXT;
  nm.item.hItem = it->tv.hItem;
  nm.item.pszText = cancel ? nullptr : text.data();
  nm.item.cchTextMax = static_cast<std::int32_t>(text.size());
  notify(d, TVN_ENDLABELEDITW, &nm.hdr);
}

kvp::HWND edit_label(Data& d, Item* it) {
  if (!it) return nullptr;
  if (d.edit) end_edit(d, false);
  if (it != d.selected) select(d, it, TVC_UNKNOWN, true);
  layout(d);
  const std::int32_t lift = new_look() ? 2 : 4, grow = new_look() ? 4 : 8;
  const std::int32_t x = it->label.left - d.hpos, y = row_top(d, it) - lift;
  const std::int32_t w = it->label.right - it->label.left + 20, h = d.itemHeight + grow;
  std::u16string text = text_of(d, it);
  kvp::HWND edit = usr::create_window(0, u"EDIT", text.c_str(), 0x40800080u, x, y, w, h, d.window,
                                      reinterpret_cast<kvp::HMENU>(static_cast<std::intptr_t>(kEditId)), nullptr, nullptr);
  if (!edit) return nullptr;
  g_editProc = reinterpret_cast<kvp::WNDPROC>(
      usr::set_window_long_ptr(edit, kvp::GWLP_WNDPROC, reinterpret_cast<std::intptr_t>(&KVTreeEditProc)));
  usr::send_message(edit, kvp::WM_SETFONT, reinterpret_cast<kvp::WPARAM>((it->tv.state & TVIS_BOLD) && d.bold ? d.bold : d.font), 0);
  usr::send_message(edit, kvp::EM_SETSEL, 0, -1);
  usr::send_message(edit, kvp::EM_SCROLLCARET, 0, 0);
  NMTVDISPINFOW nm{};
  nm.item = copy_of(it, TVIF_TEXT);
  nm.item.mask = TVIF_TEXT;
  nm.item.hItem = it->tv.hItem;
  if (notify(d, TVN_BEGINLABELEDITW, &nm.hdr) != 0) {
    usr::destroy_window(edit);
    return nullptr;
  }
  d.edit = edit;
  d.editItem = it;
  usr::show_window(edit, kvp::SW_SHOW);
  usr::set_focus(edit);
  return edit;
}

kvp::LRESULT edit_command(Data& d, kvp::WPARAM wp, kvp::LPARAM lp) {
  const auto code = static_cast<std::uint16_t>(wp >> 16);
  if (static_cast<std::uint16_t>(wp) == kEditId && d.edit && reinterpret_cast<kvp::HWND>(lp) == d.edit) {
    if (code == kvp::EN_KILLFOCUS) {
      usr::post_message(d.window, TVM_ENDEDITLABELNOW, 0, 0);
      return 0;
    }
    if (code == kvp::EN_UPDATE && d.editItem) {
      const std::u16string text = usr::get_window_text(d.edit);
      kvp::HDC dc = gdi::get_dc(d.window);
      const bool bold = (d.editItem->tv.state & TVIS_BOLD) && d.bold;
      kvp::HGDIOBJ old = gdi::select_object(dc, bold ? d.bold : d.font);
      gdi::Size s{};
      gdi::get_text_extent_point32(dc, text.c_str(), -1, &s);
      gdi::select_object(dc, old);
      gdi::release_dc(d.window, dc);
      const std::int32_t x = d.editItem->label.left - d.hpos;
      const std::int32_t w = std::min(s.cx + 20, d.client.right - x);
      const std::int32_t h = s.cy + (new_look() ? 4 : 8);
      const std::int32_t y = row_top(d, d.editItem) + (d.itemHeight - h) / 2 - (new_look() ? 2 : 4);
      usr::set_window_pos(d.edit, nullptr, x, y, w, h, kvp::SWP_NOZORDER);
    }
  }
  kvp::HWND parent = usr::get_parent(d.window);
  return parent ? usr::send_message(parent, kvp::WM_COMMAND, wp, lp) : 0;
}

// ---- Keyboard and search -----------------------------------------------------------------

Item* steps(Item* from, std::int32_t n, bool forward) {
  Item* p = from;
  for (std::int32_t i = 0; i < n && p; ++i) {
    Item* x = forward ? next_visible(p) : prev_visible(p);
    if (!x) break;
    p = x;
  }
  return p;
}

kvp::LRESULT key_down(Data& d, kvp::WPARAM key, kvp::LPARAM flags) {
  const auto vk = static_cast<std::int32_t>(key);
  if (usr::get_key_state(kvp::VK_CONTROL) < 0) {
    switch (vk) {
      case kvp::VK_PRIOR: vscroll(d, kvp::SB_PAGEUP, 0); break;
      case kvp::VK_NEXT: vscroll(d, kvp::SB_PAGEDOWN, 0); break;
      case kvp::VK_END: vscroll(d, kvp::SB_BOTTOM, 0); break;
      case kvp::VK_HOME: vscroll(d, kvp::SB_TOP, 0); break;
      case kvp::VK_LEFT: hscroll(d, kvp::SB_LINELEFT, 0); break;
      case kvp::VK_RIGHT: hscroll(d, kvp::SB_LINERIGHT, 0); break;
      case kvp::VK_UP: vscroll(d, kvp::SB_LINEUP, 0); break;
      case kvp::VK_DOWN: vscroll(d, kvp::SB_LINEDOWN, 0); break;
      default: break;
    }
  } else {
    Item* sel = d.selected;
    Item* target = nullptr;
    const std::int32_t rows = std::max(rows_of(d), 1);
    switch (vk) {
      case kvp::VK_BACK: target = sel ? sel->parent : nullptr; break;
      case kvp::VK_RETURN: {
        kvp::NmHdr nm{};
        notify(d, KV_NM_RETURN, &nm);
        break;
      }
      case kvp::VK_PRIOR: target = sel ? steps(sel, rows - 1, false) : nullptr; break;
      case kvp::VK_NEXT: target = sel ? steps(sel, rows - 1, true) : nullptr; break;
      case kvp::VK_END: target = last_visible(d); break;
      case kvp::VK_HOME: target = d.firstRoot; break;
      case kvp::VK_LEFT:
        if (!sel) break;
        if (expanded(sel) && expand(d, sel, TVE_COLLAPSE)) break;
        target = sel->parent ? sel->parent : prev_visible(sel);
        break;
      case kvp::VK_RIGHT:
        if (!sel) break;
        if (!expanded(sel) && expand(d, sel, TVE_EXPAND)) break;
        target = next_visible(sel);
        break;
      case kvp::VK_UP: target = sel ? prev_visible(sel) : nullptr; break;
      case kvp::VK_DOWN: target = sel ? next_visible(sel) : nullptr; break;
      default: break;
    }
    if (target && target != d.selected) select(d, target, TVC_BYKEYBOARD, true);
  }
  NMTVKEYDOWN nm{};
  nm.wVKey = static_cast<std::uint16_t>(vk);
  nm.flags = static_cast<std::uint32_t>(flags);
  notify(d, TVN_KEYDOWN, &nm.hdr);
  return 0;
}

// The first item from `from` on (and then from the top up to `stop`) whose text begins with the prefix.
Item* find_prefix(Data& d, Item* from, Item* stop, const std::u16string& prefix) {
  for (Item* p = from; p; p = next_visible(p)) {
    if (starts_with_no_case(text_of(d, p), prefix)) return p;
  }
  for (Item* p = d.firstRoot; p && p != stop; p = next_visible(p)) {
    if (starts_with_no_case(text_of(d, p), prefix)) return p;
  }
  if (stop && from != stop && starts_with_no_case(text_of(d, stop), prefix)) return stop;
  return nullptr;
}

void on_char(Data& d, char16_t c) {
  if (d.searchTimer) {
    usr::kill_timer(d.window, kSearchTimer);
    d.search.push_back(c);
    Item* hit = find_prefix(d, d.selected ? d.selected : d.firstRoot, d.selected, d.search);
    if (hit) {
      if (hit != d.selected) select(d, hit, TVC_BYKEYBOARD, true);
      d.searchTimer = usr::set_timer(d.window, kSearchTimer, 2000, nullptr);
      return;
    }
    d.searchTimer = 0;
    d.search.clear();
  }
  const std::u16string one(1, c);
  Item* start = d.selected ? next_visible(d.selected) : d.firstRoot;
  Item* hit = nullptr;
  for (Item* p = start; p && !hit; p = next_visible(p)) {
    if (starts_with_no_case(text_of(d, p), one)) hit = p;
  }
  for (Item* p = d.firstRoot; p && !hit && p != d.selected; p = next_visible(p)) {
    if (starts_with_no_case(text_of(d, p), one)) hit = p;
  }
  if (hit && hit != d.selected) {
    select(d, hit, TVC_BYKEYBOARD, true);
    d.search = one;
    d.searchTimer = usr::set_timer(d.window, kSearchTimer, 2000, nullptr);
  }
}

// ---- Mouse -----------------------------------------------------------------------------

gdi::Point point_of(kvp::LPARAM lp) {
  return gdi::Point{static_cast<std::int16_t>(lp & 0xFFFF), static_cast<std::int16_t>((lp >> 16) & 0xFFFF)};
}

void take_focus(Data& d) {
  if (usr::get_focus() != d.window) {
    usr::set_focus(d.window);
    d.consumed = true;
  }
}

void button_down(Data& d, kvp::LPARAM lp, bool right) {
  if (d.edit) end_edit(d, false);
  d.consumed = false;
  TVHITTESTINFO hit{};
  hit.pt = point_of(lp);
  Item* it = hit_test(d, &hit);
  if (it && hit.flags == TVHT_ONITEMBUTTON) {
    take_focus(d);
    expand(d, it, TVE_TOGGLE);
    return;
  }
  if (it && (hit.flags & TVHT_ONITEM)) {
    if (d.style & TVS_DISABLEDRAGDROP) {
      if (it != d.selected) {
        select(d, it, TVC_BYMOUSE, true);
        d.consumed = true;
      }
      take_focus(d);
      d.consumed = true;
      return;
    }
    usr::set_capture(d.window);
    d.dragPending = true;
    d.dragRight = right;
    d.press = hit.pt;
    set_drop(d, it);
    usr::update_window(d.window);
    return;
  }
  take_focus(d);
}

void mouse_move(Data& d, kvp::LPARAM lp) {
  if (!d.dragPending) return;
  const gdi::Point pt = point_of(lp);
  if (std::abs(pt.x - d.press.x) <= 4 && std::abs(pt.y - d.press.y) <= 4) return;
  d.dragPending = false;
  usr::release_capture();
  Item* it = d.drop;
  set_drop(d, nullptr);
  usr::update_window(d.window);
  d.consumed = true;
  if (!it) return;
  NMTREEVIEWW nm{};
  nm.action = d.dragRight ? 0 : kvp::MK_LBUTTON;
  nm.itemNew = copy_of(it, TVIF_STATE | TVIF_PARAM);
  nm.ptDrag = d.press;
  notify(d, d.dragRight ? TVN_BEGINRDRAGW : TVN_BEGINDRAGW, &nm.hdr);
}

void button_up(Data& d, kvp::LPARAM lp, bool right) {
  kvp::NmHdr click{};
  notify(d, right ? KV_NM_RCLICK : KV_NM_CLICK, &click);
  TVHITTESTINFO hit{};
  hit.pt = point_of(lp);
  Item* it = hit_test(d, &hit);
  if (d.dragPending) {
    d.dragPending = false;
    usr::release_capture();
    if (it && it == d.drop && !(d.style & TVS_DISABLEDRAGDROP)) {
      take_focus(d);
      set_drop(d, nullptr);
      usr::update_window(d.window);
      if (it != d.selected) {
        select(d, it, TVC_BYMOUSE, true);
        d.consumed = true;
      }
    } else if (d.drop) {
      set_drop(d, nullptr);
    }
  }
  if (it && it == d.selected && hit.flags == TVHT_ONITEMLABEL && !d.consumed && (d.style & TVS_EDITLABELS) && !right) {
    d.editTimer = usr::set_timer(d.window, kEditTimer, 500, nullptr);
  }
}

void double_click(Data& d, kvp::LPARAM lp, bool right) {
  if (d.edit || d.editTimer) end_edit(d, false);
  d.consumed = true;
  kvp::NmHdr nm{};
  if (notify(d, right ? KV_NM_RDBLCLK : KV_NM_DBLCLK, &nm) != 0) return;
  TVHITTESTINFO hit{};
  hit.pt = point_of(lp);
  Item* it = hit_test(d, &hit);
  if (it && (hit.flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON))) expand(d, it, TVE_TOGGLE);
}

void wheel(Data& d, kvp::WPARAM wp) {
  const auto keys = static_cast<std::uint16_t>(wp & 0xFFFF);
  const auto delta = static_cast<std::int16_t>((wp >> 16) & 0xFFFF);
  // A setting of -1 (scroll by screens) moves one page per notch.
  const std::int32_t lines = shMouseWheelScrollLines();
  const auto step = [&](bool down, bool horizontal) {
    if (horizontal) {
      for (std::int32_t i = 0; i < std::max(lines, 1); ++i) hscroll(d, down ? kvp::SB_LINERIGHT : kvp::SB_LINELEFT, 0);
    } else if (lines < 0) {
      vscroll(d, down ? kvp::SB_PAGEDOWN : kvp::SB_PAGEUP, 0);
    } else {
      sync(d);
      scroll_to(d, d.vpos + (down ? lines : -lines));
    }
  };
  if (keys == 0) {
    d.vwheel += delta;
    while (d.vwheel <= -120) d.vwheel += 120, step(true, false);
    while (d.vwheel >= 120) d.vwheel -= 120, step(false, false);
  } else if (keys == kvp::MK_MBUTTON) {
    d.hwheel += delta;
    while (d.hwheel <= -120) d.hwheel += 120, step(true, true);
    while (d.hwheel >= 120) d.hwheel -= 120, step(false, true);
  }
}

// ---- Record ----------------------------------------------------------------------------

void init(Data& d, kvp::HWND w) {
  d.window = w;
  d.style = window_style(d);
  d.back = gdi::get_sys_color(kvp::COLOR_WINDOW);
  d.font = reinterpret_cast<kvp::HFONT>(gdi::get_stock_object(kvp::ANSI_VAR_FONT));
  make_bold(d);
  metrics(d);
  build_glyphs(d);
  usr::get_client_rect(w, &d.client);
  usr::ScrollInfo si{};
  si.cbSize = sizeof si;
  si.fMask = kvp::SIF_RANGE | kvp::SIF_PAGE | kvp::SIF_POS | kvp::SIF_DISABLENOSCROLL;
  usr::set_scroll_info(w, kvp::SB_VERT, &si, false);
  usr::set_scroll_info(w, kvp::SB_HORZ, &si, false);
}

void release(Data& d) {
  end_edit(d, false);
  delete_all(d);
  if (d.glyphs) KVImageList_Destroy(d.glyphs);
  d.glyphs = nullptr;
  if (d.bold) gdi::delete_object(d.bold);
  d.bold = nullptr;
}

kvp::LRESULT handle(Data& d, kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  switch (m) {
    case kvp::WM_CREATE: return 0;
    case kvp::WM_DESTROY:
      end_edit(d, false);
      // Items that a frame below is still working on go with the state.
      if (d.depth == 1) delete_all(d);
      return usr::def_window_proc(w, m, wp, lp);
    case kvp::WM_SIZE:
      if (wp == kvp::SIZE_RESTORED || wp == kvp::SIZE_MAXIMIZED) {
        const std::int32_t height = static_cast<std::int16_t>((lp >> 16) & 0xFFFF);
        if (height != client_height(d) && d.itemHeight > 0) {
          gdi::Rect strip = d.client;
          strip.top = rows_of(d) * d.itemHeight;
          usr::invalidate_rect(w, &strip, true);
        }
        d.client = gdi::Rect{0, 0, static_cast<std::int16_t>(lp & 0xFFFF), height};
        d.dirty = true;
      }
      return 0;
    case kvp::WM_SETFOCUS: {
      kvp::NmHdr nm{};
      notify(d, KV_NM_SETFOCUS, &nm);
      if (!d.selected && d.firstVisible) select(d, d.firstVisible, TVC_UNKNOWN, false);
      d.focus = true;
      invalidate_own(d, d.selected);
      return 0;
    }
    case kvp::WM_KILLFOCUS: {
      kvp::NmHdr nm{};
      notify(d, KV_NM_KILLFOCUS, &nm);
      d.focus = false;
      invalidate_own(d, d.selected);
      return 0;
    }
    case kvp::WM_ENABLE: usr::invalidate_rect(w, nullptr, true); return 0;
    case kvp::WM_SETREDRAW:
      d.redraw = d.dirty = wp != 0;
      if (d.redraw && d.selected) ensure_visible(d, d.selected);
      return 0;
    case kvp::WM_PAINT: paint(d, reinterpret_cast<kvp::HDC>(wp)); return 0;
    case kvp::WM_PRINTCLIENT:
      if (wp) paint(d, reinterpret_cast<kvp::HDC>(wp));
      return 0;
    case kvp::WM_SYSCOLORCHANGE:
      if (d.redraw) usr::invalidate_rect(w, nullptr, true);
      return 0;
    case kvp::WM_SETFONT:
      d.font = wp ? reinterpret_cast<kvp::HFONT>(wp)
                  : reinterpret_cast<kvp::HFONT>(gdi::get_stock_object(kvp::ANSI_VAR_FONT));
      make_bold(d);
      metrics_changed(d);
      return 0;
    case kvp::WM_STYLECHANGED:
      if (static_cast<std::int32_t>(wp) == kvp::GWL_STYLE) apply_style(d);
      return 0;
    case kvp::WM_GETFONT: return reinterpret_cast<kvp::LRESULT>(d.font);
    case kvp::WM_GETDLGCODE: return 129;
    case kvp::WM_KEYDOWN: return key_down(d, wp, lp);
    case kvp::WM_CHAR: on_char(d, static_cast<char16_t>(wp)); return 0;
    case kvp::WM_TIMER:
      if (wp == kSearchTimer) {
        end_search(d);
      } else if (wp == kEditTimer) {
        usr::kill_timer(w, kEditTimer);
        d.editTimer = 0;
        edit_label(d, d.selected);
      }
      return 0;
    case kvp::WM_VSCROLL:
      return vscroll(d, static_cast<std::uint32_t>(wp & 0xFFFF), static_cast<std::int16_t>((wp >> 16) & 0xFFFF));
    case kvp::WM_HSCROLL:
      return hscroll(d, static_cast<std::uint32_t>(wp & 0xFFFF), static_cast<std::int16_t>((wp >> 16) & 0xFFFF));
    case kvp::WM_MOUSEWHEEL: wheel(d, wp); return 1;
    case kvp::WM_LBUTTONDOWN: button_down(d, lp, false); return 0;
    case kvp::WM_RBUTTONDOWN: button_down(d, lp, true); return 0;
    case kvp::WM_MOUSEMOVE: mouse_move(d, lp); return 0;
    case kvp::WM_LBUTTONUP: button_up(d, lp, false); return 0;
    case kvp::WM_RBUTTONUP: button_up(d, lp, true); return 0;
    case kvp::WM_LBUTTONDBLCLK: double_click(d, lp, false); return 0;
    case kvp::WM_RBUTTONDBLCLK: double_click(d, lp, true); return 0;
    case kvp::WM_COMMAND: return edit_command(d, wp, lp);
    case TVM_INSERTITEMW: {
      HTREEITEM h = insert(d, reinterpret_cast<const TVINSERTSTRUCTW*>(lp));
      return static_cast<kvp::LRESULT>(reinterpret_cast<std::uintptr_t>(h));
    }
    case TVM_DELETEITEM: return delete_item(d, reinterpret_cast<HTREEITEM>(lp));
    case TVM_EXPAND: return expand(d, live_item(d, reinterpret_cast<HTREEITEM>(lp)), static_cast<std::uint32_t>(wp));
    case TVM_GETITEMW: return get_item(d, reinterpret_cast<TVITEMW*>(lp));
    case TVM_SETITEMW: {
      const auto* in = reinterpret_cast<const TVITEMW*>(lp);
      Item* it = in ? live_item(d, in->hItem) : nullptr;
      return it ? set_item(d, it, *in) : 0;
    }
    case TVM_GETNEXTITEM: return result_of(navigate(d, wp, reinterpret_cast<HTREEITEM>(lp)));
    case TVM_SELECTITEM: {
      const auto h = reinterpret_cast<HTREEITEM>(lp);
      Item* it = live_item(d, h);
      if (!it && h) return 0;
      if (wp == TVGN_CARET) return select(d, it, TVC_UNKNOWN, true) ? 1 : 0;
      if (wp == TVGN_DROPHILITE) {
        set_drop(d, it);
        return 1;
      }
      if (wp == TVGN_FIRSTVISIBLE) {
        // Only an item of the visible order can start the view: an item of
        // a collapsed branch is refused and the view stays as it is.
        Item* top = it ? it : d.firstRoot;
        if (top && !shown(top)) return 0;
        d.firstVisible = top;
        invalidate_all(d);
        refill(d);
        return 1;
      }
      return 0;
    }
    case TVM_GETITEMRECT: return item_rect(d, wp, lp);
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!info) return 0;
      return result_of(hit_test(d, info));
    }
    case TVM_ENSUREVISIBLE: return ensure_visible(d, live_item(d, reinterpret_cast<HTREEITEM>(lp)));
    case TVM_CREATEDRAGIMAGE:
      return reinterpret_cast<kvp::LRESULT>(drag_image(d, live_item(d, reinterpret_cast<HTREEITEM>(lp))));
    case TVM_EDITLABELW:
      return reinterpret_cast<kvp::LRESULT>(edit_label(d, live_item(d, reinterpret_cast<HTREEITEM>(lp))));
    case TVM_ENDEDITLABELNOW: end_edit(d, wp != 0); return 1;
    case TVM_GETCOUNT: return static_cast<kvp::LRESULT>(d.live.size());
    case TVM_GETINDENT: return d.indent;
    case TVM_SETINDENT:
      set_indent(d, static_cast<std::int32_t>(wp));
      metrics_changed(d);
      return 0;
    case TVM_GETIMAGELIST:
      return reinterpret_cast<kvp::LRESULT>(wp == TVSIL_NORMAL ? d.normal : wp == TVSIL_STATE ? d.state : nullptr);
    case TVM_SETIMAGELIST: {
      auto* list = reinterpret_cast<HKVIMAGELIST>(lp);
      HKVIMAGELIST old = nullptr;
      if (wp == TVSIL_NORMAL) {
        old = d.normal;
        d.normal = list;
        metrics(d);
        if (d.indent < d.imageWidth) set_indent(d, d.imageWidth);
      } else if (wp == TVSIL_STATE) {
        old = d.state;
        d.state = list;
      } else {
        return 0;
      }
      metrics_changed(d);
      return reinterpret_cast<kvp::LRESULT>(old);
    }
    case TVM_GETVISIBLECOUNT: return rows_of(d);
    case TVM_GETEDITCONTROL: return reinterpret_cast<kvp::LRESULT>(d.edit);
    case TVM_GETISEARCHSTRINGW:
      if (!d.searchTimer) return 0;
      if (lp) {
        auto* out = reinterpret_cast<char16_t*>(lp);
        std::copy(d.search.begin(), d.search.end(), out);
        out[d.search.size()] = 0;
      }
      return static_cast<kvp::LRESULT>(d.search.size());
    case TVM_SORTCHILDREN: {
      TVSORTCB cb{reinterpret_cast<HTREEITEM>(lp), nullptr, 0};
      return sort_children(d, wp, &cb);
    }
    case TVM_SORTCHILDRENCB: return sort_children(d, wp, reinterpret_cast<const TVSORTCB*>(lp));
    case TVM_GETTOOLTIPS: return 0;
    case TVM_SETBKCOLOR: {
      const kvp::COLORREF old = d.bkColor;
      d.bkColor = static_cast<kvp::COLORREF>(lp);
      invalidate_all(d);
      return static_cast<kvp::LRESULT>(static_cast<std::int32_t>(old));
    }
    case TVM_SETTEXTCOLOR: {
      const kvp::COLORREF old = d.textColor;
      d.textColor = static_cast<kvp::COLORREF>(lp);
      invalidate_all(d);
      return static_cast<kvp::LRESULT>(static_cast<std::int32_t>(old));
    }
    case TVM_GETBKCOLOR: return static_cast<kvp::LRESULT>(static_cast<std::int32_t>(d.bkColor));
    case TVM_GETTEXTCOLOR: return static_cast<kvp::LRESULT>(static_cast<std::int32_t>(d.textColor));
    default: return usr::def_window_proc(w, m, wp, lp);
  }
}

struct Hookup {
  Hookup() { kvshared::controls::add_class_registrar(kClassName, KVTreeView_Register, KVTreeView_Unregister); }
};
__attribute__((init_priority(1900))) Hookup g_hookup;

}  // namespace

ExpandStep expand_walk(kvp::HWND w, HTREEITEM top, HTREEITEM* at) {
  if (!usr::sends_only_to(w, KVTreeProc)) return ExpandStep::kNothing;
  Data* d = data_of(w);
  if (!d || d->destroyed) return ExpandStep::kNothing;
  Item* const stop = live_item(*d, top);
  Item* it = live_item(*d, *at);
  // Stale handles and items expanded once before go by messages.
  if (!stop || !it || (!expanded(it) && (it->tv.state & TVIS_EXPANDEDONCE))) return ExpandStep::kNothing;
  ExpandStep result = ExpandStep::kDone;
  ++d->depth;
  for (;;) {
    // TVM_GETITEMW and TVM_EXPAND; a leaf whose count is its own (no
    // callback) refuses at once.
    if (!expanded(it) && it->tv.cChildren != 0) {
      const std::uint64_t seen = d->calls;
      expand(*d, it, TVE_EXPAND);
      if (d->calls != seen) {
        // A notification or a message ran other code: go on directly only
        // while nothing else would see the messages and the item lives.
        const HTREEITEM h = it->tv.hItem;
        if (d->destroyed || !usr::sends_only_to(w, KVTreeProc) || data_of(w) != d || live_item(*d, h) != it ||
            live_item(*d, top) != stop) {
          *at = h;
          result = ExpandStep::kExpanded;
          break;
        }
      }
    }
    // TVM_GETNEXTITEM: the child, else the next of the item or of an
    // ancestor below the top. Children that are all quiet would answer
    // TVM_GETITEMW and refuse TVM_EXPAND, and have no children: passed over.
    Item* next = it->active ? it->first : nullptr;
    for (Item* x = it; !next && x && x != stop; x = x->parent) next = x->next;
    if (!next) {
      *at = nullptr;
      break;
    }
    it = next;
    if (!expanded(it) && (it->tv.state & TVIS_EXPANDEDONCE)) {
      *at = it->tv.hItem;
      result = ExpandStep::kNothing;
      break;
    }
  }
  if (d->depth == 1 && !d->destroyed) settle(*d);
  if (--d->depth == 0 && d->destroyed) {
    release(*d);
    delete d;
  }
  return result;
}

kvp::LRESULT KVTreeProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if (m == kvp::WM_CREATE) {
    auto* d = new (std::nothrow) Data{};
    if (d) init(*d, w);
    usr::set_window_long_ptr(w, 0, reinterpret_cast<std::intptr_t>(d));
    return d ? 0 : usr::def_window_proc(w, m, wp, lp);
  }
  Data* d = data_of(w);
  if (!d) return usr::def_window_proc(w, m, wp, lp);
  if (m == kvp::WM_NCDESTROY) {
    handle(*d, w, m, wp, lp);
    usr::set_window_long_ptr(w, 0, 0);
    if (d->depth > 0) {
      d->destroyed = true;
      return 0;
    }
    release(*d);
    delete d;
    return 0;
  }
  ++d->depth;
  ++d->calls;
  const kvp::LRESULT result = handle(*d, w, m, wp, lp);
  if (d->depth == 1 && !d->destroyed && m != kvp::WM_DESTROY) settle(*d);
  if (--d->depth == 0 && d->destroyed) {
    release(*d);
    delete d;
  }
  return result;
}

kvp::LRESULT KVTreeEditProc(kvp::HWND w, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM lp) {
  if ((m == kvp::WM_KEYDOWN || m == kvp::WM_KEYUP || m == kvp::WM_CHAR) && wp == 13) {
    usr::set_focus(usr::get_parent(w));
    return 0;
  }
  return g_editProc ? usr::call_window_proc(g_editProc, w, m, wp, lp) : usr::def_window_proc(w, m, wp, lp);
}

bool KVTreeView_Register() {
  usr::WindowClass wc{};
  wc.style = 0x4008;
  wc.proc = KVTreeProc;
  wc.windowExtra = static_cast<std::int32_t>(sizeof(void*));
  wc.instance = kvshared::os::module_handle();
  wc.cursor = gdi::load_cursor(nullptr, reinterpret_cast<const char16_t*>(kvp::IDC_ARROW));
  wc.className = kClassName;
  return usr::register_class(wc) != 0;
}

void KVTreeView_Unregister() { usr::unregister_class(kClassName, kvshared::os::module_handle()); }

}  // namespace kvshared::treeview

// ---- Exported helpers --------------------------------------------------------------------

namespace {

HTREEITEM next_item(kvp::HWND w, std::uint32_t code, HTREEITEM h) {
  return reinterpret_cast<HTREEITEM>(
      kvp::usr::send_message(w, TVM_GETNEXTITEM, code, reinterpret_cast<kvp::LPARAM>(h)));
}

bool is_top(HTREEITEM h) {
  return h == nullptr || static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)) == 0xFFFF0000u;
}

// The item after `x` in a pre-order walk below `top` (children first), or null
// when the walk is back at `top`.
HTREEITEM walk_next(kvp::HWND w, HTREEITEM x, HTREEITEM top) {
  if (HTREEITEM c = next_item(w, TVGN_CHILD, x)) return c;
  while (x && x != top) {
    if (HTREEITEM n = next_item(w, TVGN_NEXT, x)) return n;
    x = next_item(w, TVGN_PARENT, x);
  }
  return nullptr;
}

void expand_one(kvp::HWND w, HTREEITEM item) {
  namespace usr = kvp::usr;
  TVITEMW tv{};
  tv.mask = TVIF_STATE;
  tv.hItem = item;
  tv.stateMask = TVIS_EXPANDED | TVIS_EXPANDEDONCE;
  if (!usr::send_message(w, TVM_GETITEMW, 0, reinterpret_cast<kvp::LPARAM>(&tv))) return;
  if (tv.state & TVIS_EXPANDED) return;
  const auto expand = [&] {
    return usr::send_message(w, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<kvp::LPARAM>(item)) != 0;
  };
  if (!(tv.state & TVIS_EXPANDEDONCE)) {
    expand();
    return;
  }
  kvp::HWND parent = usr::get_parent(w);
  NMTREEVIEWW nm{};
  nm.hdr.hwndFrom = w;
  nm.hdr.idFrom = static_cast<std::uintptr_t>(
      static_cast<std::intptr_t>(static_cast<std::int16_t>(usr::get_window_long(w, kvp::GWL_ID))));
  nm.hdr.code = TVN_ITEMEXPANDINGW;
  nm.action = TVE_EXPAND;
  nm.itemNew = tv;
  if (parent && usr::send_message(parent, kvp::WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<kvp::LPARAM>(&nm)) != 0) {
    return;
  }
  if (expand() && parent) {
    nm.hdr.code = TVN_ITEMEXPANDEDW;
    usr::send_message(parent, kvp::WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<kvp::LPARAM>(&nm));
  }
}

// Expands `item` and everything below it, without recursion. While nobody
// but the control would see its messages, runs of the walk are made by
// direct calls that do what the messages would.
void expand_below(kvp::HWND w, HTREEITEM item) {
  using kvshared::treeview::ExpandStep;
  for (HTREEITEM x = item; x;) {
    switch (kvshared::treeview::expand_walk(w, item, &x)) {
      case ExpandStep::kNothing:
        expand_one(w, x);
        x = walk_next(w, x, item);
        break;
      case ExpandStep::kExpanded: x = walk_next(w, x, item); break;
      case ExpandStep::kDone: x = nullptr; break;
    }
  }
}

}  // namespace

kvp::LRESULT KVTreeView_ExpandAll(kvp::HWND w, HTREEITEM item) {
  if (!w) return 0;
  if (is_top(item)) {
    for (HTREEITEM r = next_item(w, TVGN_ROOT, nullptr); r; r = next_item(w, TVGN_NEXT, r)) expand_below(w, r);
    HTREEITEM first = next_item(w, TVGN_ROOT, nullptr);
    return kvp::usr::send_message(w, TVM_ENSUREVISIBLE, 0, reinterpret_cast<kvp::LPARAM>(first));
  }
  expand_below(w, item);
  return 0;
}

std::int32_t KVTreeView_GetLevel(kvp::HWND w, HTREEITEM item) {
  if (!w || !item) return 0;
  std::int32_t level = 0;
  for (HTREEITEM p = next_item(w, TVGN_PARENT, item); p; p = next_item(w, TVGN_PARENT, p)) ++level;
  return level;
}

kvp::LRESULT KVTreeView_SetIntegralHeight(kvp::HWND w) {
  namespace usr = kvp::usr;
  HTREEITEM first = next_item(w, TVGN_FIRSTVISIBLE, nullptr);
  if (!first) return 0;
  const kvp::LRESULT n = usr::send_message(w, TVM_GETVISIBLECOUNT, 0, 0);
  if (n <= 0) return n;
  kvp::gdi::Rect row{};
  std::memcpy(&row, &first, sizeof first);
  if (!usr::send_message(w, TVM_GETITEMRECT, 0, reinterpret_cast<kvp::LPARAM>(&row))) return 0;
  kvp::gdi::Rect win{}, client{};
  usr::get_window_rect(w, &win);
  usr::get_client_rect(w, &client);
  const std::int32_t height = static_cast<std::int32_t>(n) * (row.bottom - row.top) + (win.bottom - win.top) -
                              (client.bottom - client.top);
  return usr::set_window_pos(w, nullptr, 0, 0, win.right - win.left, height, kvp::SWP_NOZORDER | kvp::SWP_NOMOVE);
}

kvp::LRESULT KVTreeView_SortAllCB(kvp::HWND w, const TVSORTCB* block) {
  namespace usr = kvp::usr;
  if (!w || !block) return 0;
  TVSORTCB cb = *block;
  const kvp::LRESULT result = usr::send_message(w, TVM_SORTCHILDRENCB, 0, reinterpret_cast<kvp::LPARAM>(&cb));
  const HTREEITEM top = is_top(block->hParent) ? nullptr : block->hParent;
  HTREEITEM x = top ? next_item(w, TVGN_CHILD, top) : next_item(w, TVGN_ROOT, nullptr);
  // Each item's children are sorted before the walk goes down into them.
  while (x) {
    cb.hParent = x;
    usr::send_message(w, TVM_SORTCHILDRENCB, 0, reinterpret_cast<kvp::LPARAM>(&cb));
    HTREEITEM n = next_item(w, TVGN_CHILD, x);
    if (!n) {
      while (x && !(n = next_item(w, TVGN_NEXT, x))) {
        x = next_item(w, TVGN_PARENT, x);
        if (x == top) x = nullptr;
      }
    }
    x = n;
  }
  return result;
}
