// The docked layout of a frame's toolbars, the room of its window, the
// toolbar slots of windows, the position queries and the notifications.
#include "vm/toolbars/tbdock.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/gdi/gdi.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/toolbars/tbfloat.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnevents.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwindowwnd.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
namespace gdi = kvp::gdi;
using kvp::gdi::Rect;
using kvvm::toolbars::bar_groups;
using kvvm::toolbars::each_group;
using kvvm::toolbars::each_item;
using kvvm::toolbars::tb_group;
using kvvm::toolbars::window_slots;

namespace {

using namespace kvvm::toolbars::bits;
constexpr std::uint32_t kBarStyle = 0x54000000;  // WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS
// The window attributes of the toolbar.
enum : std::uint32_t {
  kToolbarVisible = 33, kToolbarAlignment = 34, kToolbarX = 35, kToolbarY = 36, kToolbarWidth = 37,
  kToolbarHeight = 38
};
constexpr std::uint32_t kMsgWordParm = 3, kMsgLongParm = 4, kAppToolbarText = 1;
// Indexed by the alignment of a docked group, so the order must follow the values of the four
// sides. A floating group has no entry here; check docked() before indexing.
constexpr std::uint16_t kMovedCodes[4] = {FN_TBN_LEFT, FN_TBN_TOP, FN_TBN_RIGHT, FN_TBN_BOTTOM};

bool vertical(const fn_toolgroup* g) { return g->pos->alignment == FN_TB_LEFT || g->pos->alignment == FN_TB_RIGHT; }
// Relies on FN_TB_FLOAT being greater than the values of all four sides.
bool docked(const fn_toolgroup* g) { return g->pos->alignment < FN_TB_FLOAT; }
bool drop_down(const fn_toolitem* i) { return i->kind >= 2 && i->kind <= 4; }

bool right_to_left(const fn_toolthis* tb) {
  return tb->frameWnd && (usr::get_window_long(tb->frameWnd, kvp::GWL_EXSTYLE) & kvp::WS_EX_RIGHT);
}

// Takes a snapshot of the list. A shlist keeps its current position inside itself, so walking it
// directly while other code walks or changes the same list would lose the place; the copied
// pointers are not affected. A null list gives an empty vector.
std::vector<fn_toolgroup*> list_of(shlist* l) {
  std::vector<fn_toolgroup*> out;
  if (!l) return out;
  for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) out.push_back(static_cast<fn_toolgroup*>(p));
  return out;
}
std::vector<fn_toolitem*> items_of(fn_toolgroup* g) { return kvvm::toolbars::items_in(g); }
bool list_remove(shlist* l, const void* element) {
  if (!l) return false;
  for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) {
    if (p == element) {
      // Removes the current element, which is the match because the walk has just stopped on it.
      // The group itself is not freed.
      shlist_remove(l);
      return true;
    }
  }
  return false;
}
void list_append(shlist* l, void* element) {
  if (!l) return;
  // Moves the current position to the end, since the add goes after the current element. Without
  // it the group would land wherever the last walk stopped.
  shlist_get_last(l);
  shlist_addafter(l, element);
}
}  // namespace

namespace kvvm::toolbars {

// Reorders a bar's list by FN_ToolGroupComp: the pointers are copied out, sorted, the list emptied
// and filled again. The groups themselves stay as they are. fit_group and FN_ToolBarLayoutBar
// depend on this order, so call it after any change to a listed group's row or offset. A null bar
// does nothing.
void sort_bar(kvp::HWND bar) {
  shlist* l = bar_groups(bar);
  std::vector<fn_toolgroup*> v = list_of(l);
  std::stable_sort(v.begin(), v.end(), [](const fn_toolgroup* a, const fn_toolgroup* b) {
    return FN_ToolGroupComp(a, b) < 0;
  });
  while (l && shlist_get_first(l)) shlist_remove(l);
  for (fn_toolgroup* g : v) list_append(l, g);
}

}  // namespace kvvm::toolbars

namespace {

using kvvm::toolbars::sort_bar;

// Packs the code in the high word and the group id in the low word of WM_COMMAND, with the bar as
// LPARAM. The message is sent, not posted, so the receiver has handled it before the caller goes
// on. Without a notify window nothing happens.
void send_code(fn_toolthis* tb, std::uint16_t code, std::uint16_t value, kvp::HWND bar) {
  if (!tb->notifyWnd) return;
  usr::send_message(tb->notifyWnd, kvp::WM_COMMAND, (static_cast<kvp::WPARAM>(code) << 16) | value,
                    reinterpret_cast<kvp::LPARAM>(bar));
}

// An empty rectangle adds nothing to the result. A group that was never laid out has {0, 0, 0, 0};
// joined with {40, 0, 100, 28} this gives {40, 0, 100, 28} and not an area stretched to the
// origin.
Rect union_of(const Rect& a, const Rect& b) {
  if (a.right <= a.left || a.bottom <= a.top) return b;
  if (b.right <= b.left || b.bottom <= b.top) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}
bool same(const Rect& a, const Rect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

CTLDATA* record_of(kvp::HWND w) { return w ? FN_GetCtlData(w) : nullptr; }

// The frame state of a window (a sheet shares its frame's).
fn_toolthis* state_of(kvp::HWND w) { return FN_ToolBarFromWnd(w); }

// The groups in a window's slots (the state's ones only).
std::vector<fn_toolgroup*> slot_groups(fn_toolthis* tb, CTLDATA* r) {
  std::vector<fn_toolgroup*> out;
  std::uint16_t* slots = window_slots(r);
  if (!tb || !slots) return out;
  for (int i = 0; i < 16; ++i) {
    // An id of 0 marks a free slot.
    if (!slots[i]) continue;
    if (fn_toolgroup* g = tb_group(tb, slots[i])) out.push_back(g);
  }
  return out;
}

// The group of a window's slot when the window may answer the position
// queries (an MDI frame or a sheet with a frame state), else null.
fn_toolgroup* query_group(kvp::HWND window, std::int32_t index) {
  CTLDATA* r = record_of(window);
  // A window has 16 slots, so 0 to 15 are the valid indexes.
  if (!r || index < 0 || index > 15) return nullptr;
  const std::int32_t kind = FN_WndKind(r);
  if (kind != FN_KIND_FRAME && kind != FN_KIND_SHEET) return nullptr;
  fn_toolthis* tb = state_of(window);
  std::uint16_t* slots = window_slots(r);
  if (!tb || !slots || !slots[index]) return nullptr;
  return tb_group(tb, slots[index]);
}

void invalidate_group(kvp::HWND bar, const fn_toolgroup* g, bool erase) {
  if (bar) usr::invalidate_rect(bar, &g->pos->rect, erase);
}

// Where a docked group goes when it is attached to a bar with others.
void fit_group(fn_toolthis* tb, fn_toolgroup* g, kvp::HWND bar) {
  Rect client{};
  usr::get_client_rect(tb->frameWnd, &client);
  const bool rtl = right_to_left(tb);
  Rect barClient{};
  usr::get_client_rect(bar, &barClient);
  std::vector<fn_toolgroup*> others = list_of(bar_groups(bar));
  // A trial position, never written back. It only decides whether the wanted row still has room;
  // the real pushing along is done later by FN_ToolBarLayoutBar.
  std::int32_t position = g->pos->offset;
  if (!vertical(g)) {
    for (fn_toolgroup* o : others) {
      if (o->pos->row != g->pos->row) continue;
      const Rect& r = o->pos->rect;
      // For a right-to-left frame, offsets count from the right edge. In a bar 400 wide, a group
      // drawn from 300 to 360 takes up offsets 40 to 100.
      const std::int32_t start = rtl ? barClient.right - r.right : r.left;
      const std::int32_t end = rtl ? barClient.right - r.left : r.right;
      // One pass is enough because the list is sorted by offset within a row. A group wanted at
      // 30, with neighbours at 0 to 50 and 50 to 90, moves to 50 and then to 90.
      if (position >= start && position < end) position = end;
    }
    if (position >= client.right) {
      // Starting at -1 makes the new row 0 when the bar has no groups yet.
      std::int32_t highest = -1;
      for (fn_toolgroup* o : others) highest = std::max(highest, o->pos->row);
      g->pos->offset = 0;
      g->pos->row = highest + 1;
    }
    return;
  }
  for (fn_toolgroup* o : others) {
    if (o->pos->row != g->pos->row) continue;
    const Rect& r = o->pos->rect;
    if (position >= r.top && position < r.bottom) position = r.bottom;
  }
  // The room along the side: the frame's client height less the reserve.
  if (position >= client.bottom - tb->bottomReserve) {
    g->pos->offset = 0;
    g->pos->row = 0;
    for (fn_toolgroup* o : others) {
      // Finds the first free row in one pass, which works because the list is in ascending row
      // order. With rows 0, 0, 1 and 3 taken, the candidate goes from 0 to 1 to 2 and stays there.
      if (o->pos->row == g->pos->row) g->pos->row = o->pos->row + 1;
    }
  }
}

// Gives a group without a window its place on screen. A floating group gets a window of its own; a
// docked one joins the bar of its side, which is created if there is none. FN_ToolGroupDock calls
// this only while g->window is null.
void show_group(fn_toolthis* tb, fn_toolgroup* g, std::uint32_t flags) {
  if (!docked(g)) {
    kvp::HWND w = FN_FloatBarCreate(tb, g);
    if (w && tb->frameWnd && usr::is_window_visible(tb->frameWnd)) {
      Rect c{};
      usr::get_client_rect(tb->frameWnd, &c);
      std::int32_t* f = g->pos->floatRect;
      // floatRect holds x, y, width and height. The inner min keeps the right edge inside the
      // client area and the outer max then favours the left edge. With a client 400 wide and a bar
      // 150 wide, x = 300 becomes 250; a bar 500 wide goes to 0.
      std::int32_t x = std::max(std::min(f[0], c.right - f[2]), c.left);
      std::int32_t y = std::max(std::min(f[1], (c.bottom - tb->bottomReserve) - f[3]), c.top);
      if (x != f[0] || y != f[1]) usr::move_window(w, x, y, f[2], f[3], true);
    }
  } else {
    kvp::HWND bar = FN_ToolBarFindSide(tb, g->pos->alignment);
    if (!bar && tb->frameWnd) {
      // The bar starts one pixel square and receives the state as its creation parameter.
      bar = usr::create_window(0, u"FNFIXEDBAR120", u"", kBarStyle, 0, 0, 1, 1, tb->frameWnd, nullptr,
                               reinterpret_cast<kvp::HINSTANCE>(tb->moduleInst), tb);
    }
    if (!bar) return;
    // Runs before the group is added to the list, so that the group does not meet itself among the
    // others. While the frame is hidden, the stored row and offset are taken unchanged.
    if (usr::is_window_visible(tb->frameWnd)) fit_group(tb, g, bar);
    g->window = bar;
    g->flags |= kNeedsLayout;
    list_append(bar_groups(bar), g);
    sort_bar(bar);
    FN_ToolBarRequestLayout(tb);
  }
  if (g->flags & kHasControls) FN_ToolGroupShowControls(tb, g);
  if (flags & FN_DOCK_NOTIFY) send_code(tb, FN_TBN_SHOWN, g->id, g->window);
}

// Takes a shown group off the screen. The order matters: tips are found through the bar's list and
// g->window, so they go first, and the hidden code is sent while the group still has its window.
// g->window is cleared last, because the steps before it still need it.
void hide_group(fn_toolthis* tb, fn_toolgroup* g, std::uint32_t flags) {
  kvp::HWND bar = g->window;
  if (bar) FN_ToolBarRemoveTips(tb, bar);
  if (flags & FN_DOCK_NOTIFY) send_code(tb, FN_TBN_HIDDEN, g->id, bar);
  list_remove(bar_groups(bar), g);
  invalidate_group(bar, g, true);
  g->flags |= kNeedsLayout;
  if (g->flags & kHasControls) FN_ToolGroupHideControls(tb, g);
  if (bar && !docked(g)) {
    // A floating window serves one group and goes with it. A docked bar is shared and is destroyed
    // only once its list is empty.
    FN_FloatBarDestroy(bar);
  } else if (bar) {
    shlist* l = bar_groups(bar);
    if (!l || !shlist_get_first(l)) usr::destroy_window(bar);
    FN_ToolBarRequestLayout(tb);
  }
  g->window = nullptr;
}

// Puts one group in the place of another without destroying or creating the bar, so the window
// stays on screen. No shown or hidden code is sent from here, even with FN_DOCK_NOTIFY.
void swap_groups(fn_toolthis* tb, fn_toolgroup* show, fn_toolgroup* hide, std::uint32_t flags) {
  kvp::HWND bar = hide->window;
  // The tips are looked up from the groups in the list, so the old group's tools have to be
  // deleted before it is replaced there.
  if (bar) FN_ToolBarRemoveTips(tb, bar);
  show->flags |= kNeedsLayout;
  hide->flags |= kNeedsLayout;
  show->window = bar;
  if (shlist* l = bar_groups(bar)) {
    for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) {
      if (p == hide) {
        // Replaces the element the walk stands on, so the list keeps its length. The break matters
        // too, as the walk must not go on from a changed element.
        shlist_update(l, show);
        break;
      }
    }
  }
  hide->window = nullptr;
  // Without a task, when both groups have the same kind and index, the next layout repaints
  // without erasing the background first. FN_ToolBarLayoutBar uses the flag up.
  if (!tb->task && show->kind == hide->kind && show->index == hide->index) show->flags |= kNoErase;
  if (hide->flags & kHasControls) FN_ToolGroupHideControls(tb, hide);
  // The new group brings its own row and offset, which may not suit the position it has just taken
  // over.
  sort_bar(bar);
  if (!docked(show) && show->items && shlist_get_first(show->items)) FN_ToolBarSizeFloat(tb, show->id);
  // FN_DOCK_NOW lays a docked bar out before returning; otherwise the layout is only requested.
  if (flags & FN_DOCK_NOW) {
    if (docked(show)) FN_ToolBarLayoutBar(tb, bar, 0);
  } else {
    FN_ToolBarRequestLayout(tb);
  }
  if (show->flags & kHasControls) FN_ToolGroupShowControls(tb, show);
}

// The tools of one item: the command id, or the control window (and its
// first child) for a control item of a top, bottom or floating group.
void item_tools(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i, bool add) {
  // Adding and deleting have to reach the same answer here, since a tool is found again by its
  // window and id. Remove the tips before a group changes its alignment or an item its control.
  const bool byWindow = i->kind == 1 && i->control && !vertical(g);
  // A drop-down item takes its tip from the item currently chosen in it, when there is one.
  const fn_toolitem* shown = drop_down(i) && i->current ? i->current : i;
  // The tip is the part of the text after the first comma, or the whole text if there is none:
  // "Open,Open a file" gives "Open a file". The string has to outlive the send below, which passes
  // a pointer into it.
  const std::u16string tip = [&] {
    const std::u16string_view t = shown->text ? std::u16string_view(shown->text) : std::u16string_view();
    const std::size_t comma = t.find(u',');
    return std::u16string(comma == std::u16string_view::npos ? t : t.substr(comma + 1));
  }();
  auto one = [&](std::uint32_t uFlags, std::uintptr_t id) {
    kvp::ToolInfo ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = uFlags;
    ti.hwnd = g->window;
    ti.uId = id;
    ti.rect = {i->x, i->y, i->x + i->width, i->y + i->height};
    ti.lpszText = const_cast<char16_t*>(tip.c_str());
    usr::send_message(tb->tipWnd, add ? kvp::TTM_ADDTOOLW : kvp::TTM_DELTOOLW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
  };
  if (!byWindow) {
    one(0, i->id);
    return;
  }
  // With TTF_IDISHWND the id is a window handle. TTF_SUBCLASS lets the tip window watch that
  // window's mouse messages itself, which matters only when adding.
  const std::uint32_t uFlags = add ? (kvp::TTF_IDISHWND | kvp::TTF_SUBCLASS) : kvp::TTF_IDISHWND;
  one(uFlags, reinterpret_cast<std::uintptr_t>(i->control));
  // A child window inside the control receives the mouse messages over its own area, so it needs a
  // tool too.
  if (kvp::HWND child = usr::get_window(i->control, kvp::GW_CHILD)) one(uFlags, reinterpret_cast<std::uintptr_t>(child));
}

void bar_tips(fn_toolthis* tb, kvp::HWND bar, bool add) {
  if (!tb || !bar || !tb->tipWnd) return;
  // Only adding looks at the flag, and below at the item's visibility. Removing ignores both, so
  // tools added before the flag was cleared or the item hidden are still deleted.
  if (add && !(tb->flags & kFlagTips)) return;
  for (fn_toolgroup* g : list_of(bar_groups(bar))) {
    for (fn_toolitem* i : items_of(g)) {
      if (i->parent || !i->text || !*i->text) continue;
      if (add && !i->visible) continue;
      item_tools(tb, g, i, add);
    }
  }
}

// Places the items of one group from (x, y) on; the last position.
std::int32_t place_items(fn_toolthis* tb, fn_toolgroup* g, kvp::HWND bar, std::int32_t x, std::int32_t y,
                         std::int32_t y0, bool rtl, bool* placed) {
  const bool vert = vertical(g);
  Rect barClient{};
  usr::get_client_rect(bar, &barClient);
  // The running position along the bar: y for a vertical group, x otherwise. Right to left it is
  // the right edge of the next item.
  std::int32_t pos = vert ? y : x;
  bool lastWasButton = false;
  for (fn_toolitem* i : items_of(g)) {
    if (!i->visible || i->parent) {
      // A zero size keeps hit tests from finding an item that is hidden or belongs to a parent
      // item.
      i->x = i->y = i->width = i->height = 0;
      if (i->control && usr::is_window_visible(i->control)) usr::show_window(i->control, kvp::SW_HIDE);
      continue;
    }
    *placed = true;
    // Right to left the item is placed to the left of the position: at 380 with width 24 it gets x
    // = 356, and advance then moves the position to 356 as well. The width is not used for a
    // vertical group.
    auto at = [&](std::int32_t width) {
      if (vert) {
        i->x = x;
        i->y = pos;
      } else {
        i->x = rtl ? pos - width : pos;
        i->y = y;
      }
    };
    auto advance = [&](std::int32_t by) { pos += (!vert && rtl) ? -by : by; };
    if (i->kind == 1 && !vert && i->control) {
      // A control keeps 6 pixels from a button before it, and another 6 are added after it below.
      if (lastWasButton) advance(6);
      Rect cr{};
      usr::get_window_rect(i->control, &cr);
      const std::int32_t middle = y0 + tb->barHeight / 2;
      // Controls are lined up on the middle of the bar row by their own controlOffset, not by the
      // top line used for buttons.
      std::int32_t width = cr.right - cr.left, height = cr.bottom - cr.top, top = middle - i->controlOffset;
      bool resize = false;
      if (i->autoSize) {
        // An auto-size control fills the bar with 6 pixels free at each end: in a bar 400 wide it
        // is 388 wide and starts at x = 6, whatever the running position.
        width = barClient.right - 12;
        height = 22;
        top = middle - 11;
        resize = true;
      }
      at(width);
      if (i->autoSize) i->x = 6;
      i->y = top;
      i->width = width;
      i->height = height;
      // The item's position is in bar coordinates, but the control may have another parent, so the
      // point is converted before the window is moved.
      kvp::usr::Point p{i->x, i->y};
      usr::map_window_points(bar, usr::get_parent(i->control), &p, 1);
      usr::set_window_pos(i->control, nullptr, p.x, p.y, width, height,
                          kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE | (resize ? 0u : kvp::SWP_NOSIZE));
      // For a control item this records that its window has been placed. FN_ToolGroupShowControls
      // brings back only controls with this mark.
      i->hasArrow = 1;
      usr::show_window(i->control, kvp::SW_SHOWNA);
      advance(width + 6);
      lastWasButton = false;
      continue;
    }
    // In a vertical group a drop-down is not given its wide form; it falls through to the plain
    // button case with hasArrow 0.
    if (drop_down(i) && !vert) {
      const std::int32_t width = tb->arrowX + tb->arrowWidth;
      at(width);
      i->width = width;
      i->height = tb->arrowHeight;
      i->hasArrow = 1;
      advance(width);
      lastWasButton = true;
      continue;
    }
    // A separator moves the position on but has no size of its own.
    if (i->id == kSeparator && i->kind == 0) {
      at(vert ? tb->separatorHeight : tb->separatorWidth);
      i->width = i->height = 0;
      advance(vert ? tb->separatorHeight : tb->separatorWidth);
      lastWasButton = false;
      continue;
    }
    at(tb->buttonWidth);
    i->width = tb->buttonWidth;
    i->height = tb->buttonHeight;
    i->hasArrow = 0;
    // A control item in a vertical group is drawn as a button, so its real window is hidden.
    if (i->kind == 1 && i->control && usr::is_window_visible(i->control)) usr::show_window(i->control, kvp::SW_HIDE);
    advance(vert ? tb->buttonHeight : tb->buttonWidth);
    lastWasButton = true;
  }
  return pos;
}

}  // namespace

namespace kvvm::toolbars {

// Makes room for one row of toolbars at a side (sign 1) or takes it back (sign -1). With barHeight
// 28, a new top row moves the children down 28 and makes the frame 28 taller. At the right or
// bottom only the frame's size changes, since the children's origin is not affected.
void shift_frame(fn_toolthis* tb, kvp::HWND frame, kvp::HWND keep, std::int32_t side, std::int32_t sign) {
  const bool across = side == FN_TB_LEFT || side == FN_TB_RIGHT;
  const std::int32_t step = across ? tb->barWidth : tb->barHeight;
  if (side == FN_TB_LEFT || side == FN_TB_TOP) {
    // The flag marks that a layout is under way while the children move. The earlier value is
    // restored, as a caller may have set it already.
    const std::int32_t saved = tb->layingOut;
    tb->layingOut = 1;
    usr::enum_child_windows(frame, [&](kvp::HWND child) {
      // The enumeration also visits windows inside the children. Only direct children may be
      // moved, or nested ones would shift twice.
      if (usr::get_parent(child) != frame || child == keep) return true;
      Rect c{};
      usr::get_window_rect(child, &c);
      kvp::usr::Point p{c.left, c.top};
      usr::screen_to_client(frame, &p);
      usr::set_window_pos(child, nullptr, p.x + (across ? sign * step : 0), p.y + (across ? 0 : sign * step), 0, 0,
                          kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
      return true;
    });
    tb->layingOut = saved;
  }
  // A maximised frame keeps its size; only its children have been moved.
  if (usr::is_zoomed(frame)) return;
  Rect f{};
  usr::get_window_rect(frame, &f);
  usr::set_window_pos(frame, nullptr, 0, 0, f.right - f.left + (across ? sign * step : 0),
                      f.bottom - f.top + (across ? 0 : sign * step),
                      kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
}

std::uint16_t* window_slots(CTLDATA* r) {
  // The field itself is the array of 16 ids, so the result points into the window record. Writing
  // through it changes the window's slots.
  std::uintptr_t* f = r ? kvvm::fn::win_field(r, FN_WINRUN_TOOLGROUPS) : nullptr;
  return reinterpret_cast<std::uint16_t*>(f);
}
shlist* bar_groups(kvp::HWND bar) {
  // The bar window keeps its list pointer in its first extra window bytes.
  return bar ? reinterpret_cast<shlist*>(usr::get_window_long_ptr(bar, 0)) : nullptr;
}
std::vector<fn_toolgroup*> groups_on(kvp::HWND bar) { return list_of(bar_groups(bar)); }
std::vector<fn_toolitem*> items_in(fn_toolgroup* g) {
  std::vector<fn_toolitem*> out;
  each_item(g, [&](fn_toolitem* i) { out.push_back(i); });
  return out;
}

}  // namespace kvvm::toolbars

extern "C" {

// Orders by row, then offset, then kind, then index, so row 0 at offset 40 comes before row 1 at
// offset 0. The last two keys give a fixed order to groups wanting the same place. Negative means
// a comes first.
std::int32_t FN_ToolGroupComp(const fn_toolgroup* a, const fn_toolgroup* b) {
  if (a->pos->row != b->pos->row) return a->pos->row < b->pos->row ? -1 : 1;
  if (a->pos->offset != b->pos->offset) return a->pos->offset < b->pos->offset ? -1 : 1;
  if (a->kind != b->kind) return a->kind < b->kind ? -1 : 1;
  return static_cast<std::int32_t>(a->index) - static_cast<std::int32_t>(b->index);
}

// Chooses between swapping, hiding and showing. When both groups are given and the old one is on
// screen, the bar is reused; otherwise at most one of the two calls below runs. A group that
// already has a window is not shown again, and one without a window is not hidden again.
void FN_ToolGroupDock(fn_toolthis* tb, fn_toolgroup* show, fn_toolgroup* hide, std::uint32_t flags) {
  if (!tb) return;
  if (show && hide && hide->window) {
    swap_groups(tb, show, hide, flags);
  } else {
    if (hide && hide->window) hide_group(tb, hide, flags);
    if (show && !show->window) show_group(tb, show, flags);
  }
}

void FN_ToolBarAddTips(fn_toolthis* tb, kvp::HWND bar) { bar_tips(tb, bar, true); }
void FN_ToolBarRemoveTips(fn_toolthis* tb, kvp::HWND bar) { bar_tips(tb, bar, false); }

// Turns the rows and offsets of a bar's groups into rectangles and places their items. The list
// must be sorted. Groups are handled row by row; one that would overlap the group before it is
// pushed along, and its new offset is stored. Only the areas that changed are repainted.
void FN_ToolBarLayoutBar(fn_toolthis* tb, kvp::HWND bar, std::int32_t top) {
  if (!tb || !bar) return;
  Rect client{};
  usr::get_client_rect(bar, &client);
  const bool rtl = right_to_left(tb);
  const std::int32_t w = client.right;
  const std::int32_t m = tb->edge;
  const bool text = (tb->flags & kFlagText) != 0;
  // The tools carry the item rectangles, so they are deleted before the items move and added again
  // at the end with the new ones.
  FN_ToolBarRemoveTips(tb, bar);
  std::vector<fn_toolgroup*> groups = list_of(bar_groups(bar));
  // Where a group ends, measured the way offsets are: downwards, from the left, or from the right
  // edge in a right-to-left frame.
  auto end_of = [&](const fn_toolgroup* g) {
    const Rect& r = g->pos->rect;
    if (vertical(g)) return r.bottom;
    return rtl ? w - r.left : r.right;
  };
  // Touching groups are marked from the old rectangles before anything moves, so that they stay
  // together. If A ends at 60 and B starts there, B follows when A shrinks to 50; without the mark
  // it would stay at 60 and leave a gap.
  for (std::size_t n = 1; n < groups.size(); ++n) {
    fn_toolgroup* g = groups[n];
    const fn_toolgroup* before = groups[n - 1];
    if (g->pos->row == before->pos->row && g->pos->offset == end_of(before)) g->flags |= kAdjacent;
  }
  std::int32_t rowIndex = -1, lastRow = -1, position = 0;
  for (fn_toolgroup* g : groups) {
    // Rows are counted as they appear, so stored rows 0, 2 and 5 are drawn as 0, 1 and 2 with no
    // empty bands. The stored numbers stay unchanged.
    if (g->pos->row > lastRow) {
      lastRow = g->pos->row;
      ++rowIndex;
      position = 0;
    }
    // A group that did not touch its neighbour keeps a larger offset, so gaps left by the user
    // survive. Any other group moves to the end of the one before it, and the notify window is
    // told.
    if (g->pos->offset < position || ((g->flags & kAdjacent) && g->pos->offset != position)) {
      g->pos->offset = position;
      if (docked(g)) send_code(tb, kMovedCodes[g->pos->alignment], g->id, bar);
    }
    // Both marks serve one layout only. Left set, kAdjacent would tie the groups together in later
    // layouts too.
    g->flags &= static_cast<std::uint16_t>(~(kAdjacent | kNeedsLayout));
    Rect r{};
    bool placed = false;
    std::int32_t last = 0;
    if (vertical(g)) {
      const std::int32_t x0 = rowIndex * tb->barWidth, y0 = g->pos->offset;
      const std::int32_t right = x0 + tb->barWidth + (text ? 1 : 0);
      last = place_items(tb, g, bar, x0 + tb->insetX + m, y0 + m + 11, y0, rtl, &placed);
      r = {x0, y0, right, last + 3};
    } else {
      const std::int32_t y0 = rowIndex * tb->barHeight + m + top, bottom = y0 + tb->barHeight;
      const std::int32_t lead = m + (text ? 10 : 9);
      if (!rtl) {
        const std::int32_t x0 = g->pos->offset;
        last = place_items(tb, g, bar, x0 + lead, y0 + tb->insetY + m, y0, false, &placed);
        r = {x0, y0, last + 3, bottom};
      } else {
        // The offset is mirrored: in a bar 400 wide, offset 40 puts the group's right edge at 360,
        // and the items then run leftwards from there.
        const std::int32_t right = w - g->pos->offset;
        last = place_items(tb, g, bar, right - lead, y0 + tb->insetY + m, y0, true, &placed);
        r = {last - 3, y0, right, bottom};
      }
    }
    // A group without a placed item takes no room. The position stays where it was, so the next
    // group closes up.
    if (!placed) continue;
    if (!same(r, g->pos->rect)) {
      // Covers the old place as well as the new one, or a group that moved would leave its former
      // image behind.
      const Rect both = union_of(g->pos->rect, r);
      usr::invalidate_rect(bar, &both, !(g->flags & kNoErase));
      g->flags &= static_cast<std::uint16_t>(~kNoErase);
      g->pos->rect = r;
    }
    position = end_of(g);
  }
  FN_ToolBarAddTips(tb, bar);
}

// Flips the stored visibility and, for an active group, shows or hides it at once. An inactive
// group only has its setting changed.
void FN_ToolGroupToggle(fn_toolthis* tb, fn_toolgroup* g, std::uint32_t flags) {
  if (!tb || !g) return;
  g->pos->visible = g->pos->visible ? 0 : 1;
  if (!g->active) return;
  FN_ToolGroupDock(tb, g->pos->visible ? g : nullptr, g->pos->visible ? nullptr : g, flags);
  // Showing or hiding a docked group changes the room left in the window, so when size events are
  // wanted it gets one.
  if ((flags & 1) && (tb->flags & kFlagSizeEvents) && docked(g) && tb->notifyWnd) {
    FN_TriggerWndEvent(tb->notifyWnd, 0, 0, FN_EVT_size);
  }
}

// Hides the control windows but leaves each item's hasArrow mark alone, which is how
// FN_ToolGroupShowControls knows which ones to bring back.
void FN_ToolGroupHideControls(fn_toolthis*, fn_toolgroup* g) {
  if (!g) return;
  each_item(g, [](fn_toolitem* i) {
    if (i->control && usr::is_window_visible(i->control)) usr::show_window(i->control, kvp::SW_HIDE);
  });
}

void FN_ToolGroupShowControls(fn_toolthis*, fn_toolgroup* g) {
  if (!g) return;
  each_item(g, [](fn_toolitem* i) {
    if (i->control && i->hasArrow && i->visible && !usr::is_window_visible(i->control)) {
      usr::show_window(i->control, kvp::SW_SHOWNA);
    }
  });
}

// Left and top edges belong to an item, right and bottom edges do not, so two adjoining items
// never both match. The rectangles are those of the last layout.
fn_toolitem* FN_ToolGroupItemAt(fn_toolgroup* g, std::int32_t x, std::int32_t y) {
  if (!g) return nullptr;
  fn_toolitem* found = nullptr;
  each_item(g, [&](fn_toolitem* i) {
    if (found || !i->visible || i->parent || i->id == kSeparator) return;
    if (x >= i->x && x < i->x + i->width && y >= i->y && y < i->y + i->height) found = i;
  });
  return found;
}

std::int32_t FN_ToolItemHitArrow(fn_toolthis* tb, fn_toolitem* i, std::int32_t x, std::int32_t y) {
  if (!tb || !i) return 0;
  std::int32_t left = i->x;
  // Only the part from arrowX on counts for a drop-down with an arrow. With x = 100, arrowX = 23
  // and width = 35, the hits are 123 to 134. For other items the whole rectangle counts.
  if (drop_down(i) && i->hasArrow) left += tb->arrowX;
  return x >= left && x < i->x + i->width && y >= i->y && y < i->y + i->height ? 1 : 0;
}

std::int32_t FN_ToolBarActiveGroups(fn_toolthis* tb, fn_toolgroup** out) {
  std::int32_t n = 0;
  each_group(tb, [&](fn_toolgroup* g) {
    // The caller's array must have room for 100 pointers; active groups beyond that are not
    // returned.
    if (g->active && n < 100) out[n++] = g;
  });
  return n;
}

kvp::LRESULT FN_ToolBarForward(kvp::HWND bar, std::uint32_t message, kvp::WPARAM wp, kvp::LPARAM lp) {
  auto* tb = reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(bar, kvp::GWL_USERDATA));
  return tb && tb->frameWnd ? usr::send_message(tb->frameWnd, message, wp, lp) : 0;
}

// Adjusts a window for its own toolbars: direction 1 makes room and -1 gives it back. Children
// move by the left and top rows only, while the window's size changes for all four sides. An MDI
// frame is left alone here.
void FN_ToolBarLayout(ob_this* s, OB_OBJECT* object, kvp::HWND window, std::int32_t direction, std::int32_t flag) {
  CTLDATA* r = record_of(window);
  fn_toolthis* tb = state_of(window);
  if (!r || !tb || FN_WndKind(r) == FN_KIND_FRAME) return;
  // Sets, because groups sharing a row need its room only once. Top groups in rows 0, 0 and 1 with
  // barHeight 28 move the children by 56.
  std::set<std::int32_t> leftRows, topRows;
  std::int32_t right = 0, bottom = 0;
  for (fn_toolgroup* g : slot_groups(tb, r)) {
    switch (g->pos->alignment) {
      case FN_TB_LEFT: leftRows.insert(g->pos->row); break;
      case FN_TB_TOP: topRows.insert(g->pos->row); break;
      case FN_TB_RIGHT: ++right; break;
      case FN_TB_BOTTOM: ++bottom; break;
      default: break;
    }
  }
  if (!object) object = r->object;
  const bool visible = s && object && ob_get_int_field(s, object, kToolbarVisible) != 0;
  // When the toolbar is not marked visible, only giving room back without the flag goes on. That
  // case is needed because the attribute may already be off when a toolbar has just been hidden.
  if (!visible && (direction > 0 || flag)) return;
  const std::int32_t dx = static_cast<std::int32_t>(leftRows.size()) * tb->barWidth * direction;
  const std::int32_t dy = static_cast<std::int32_t>(topRows.size()) * tb->barHeight * direction;
  if (dx || dy) {
    usr::enum_child_windows(window, [&](kvp::HWND child) {
      if (usr::get_parent(child) != window) return true;
      Rect c{};
      usr::get_window_rect(child, &c);
      kvp::usr::Point p{c.left, c.top};
      usr::screen_to_client(window, &p);
      usr::set_window_pos(child, nullptr, p.x + dx, p.y + dy, 0, 0,
                          kvp::SWP_NOSIZE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
      return true;
    });
  }
  // A maximised window is not resized by hand but maximised again.
  if (usr::is_zoomed(window)) {
    usr::show_window(window, kvp::SW_MAXIMIZE);
    return;
  }
  const std::int32_t gx = (static_cast<std::int32_t>(leftRows.size()) + right) * tb->barWidth * direction;
  const std::int32_t gy = (static_cast<std::int32_t>(topRows.size()) + bottom) * tb->barHeight * direction;
  if (!gx && !gy) return;
  Rect w{};
  usr::get_window_rect(window, &w);
  usr::set_window_pos(window, nullptr, 0, 0, w.right - w.left + gx, w.bottom - w.top + gy,
                      kvp::SWP_NOMOVE | kvp::SWP_NOZORDER | kvp::SWP_NOACTIVATE);
}

void FN_ToolBarGetOffsets(fn_toolthis* tb, kvp::HWND window, std::int32_t* x, std::int32_t* y) {
  *x = *y = 0;
  CTLDATA* r = record_of(window);
  // Both results are already 0 here, so any early return reports no offset. The two pointers must
  // not be null.
  if (!tb || !r || r->classId != FN_CLASS_WINDOW || !r->hwnd || !r->object || !tb->task) return;
  const std::int32_t kind = FN_WndKind(r);
  if (kind == FN_KIND_FRAME || kind == FN_KIND_SHEET) return;
  std::int32_t rows[4][16] = {};
  std::int32_t counts[4] = {};
  for (fn_toolgroup* g : slot_groups(tb, r)) {
    if (!g->pos->visible || !docked(g)) continue;
    const std::uint16_t side = g->pos->alignment;
    // FN_ToolRowAdd returns 0 for a row already counted, so the count may only be replaced by a
    // non-zero result. The docked() test above keeps side within the four entries.
    if (const std::int32_t n = FN_ToolRowAdd(g->pos->row, rows[side], counts[side])) counts[side] = n;
  }
  *y = counts[FN_TB_TOP] * tb->barHeight;
  *x = counts[FN_TB_LEFT] * tb->barWidth;
  const bool anyRow = counts[0] || counts[1] || counts[2] || counts[3];
  const std::int32_t groups = tb->groups ? shlist_get_count(tb->groups) : 0;
  auto* s = static_cast<ob_this*>(tb->task);
  // With no visible docked group of its own, the window's attributes decide. If they show a
  // toolbar at the top, each group of the frame counts as one row: 2 groups with barHeight 28 give
  // y = 56.
  if (!anyRow && groups && ob_get_int_field(s, r->object, kToolbarVisible)) {
    const std::int32_t side = ob_get_int_field(s, r->object, kToolbarAlignment);
    if (side == FN_TB_TOP) *y += groups * tb->barHeight;
    if (side == FN_TB_LEFT) *x += groups * tb->barWidth;
  }
}

// Hides the toolbar windows for a while and brings the same ones back. Hiding notes the id of each
// group that has a window, and showing works through that record. Ids are kept instead of pointers
// because a group may be destroyed in between; such an id is skipped.
void FN_ToolBarShowAll(fn_toolthis* tb, std::int32_t show) {
  if (!tb) return;
  if (!show) {
    each_group(tb, [&](fn_toolgroup* g) {
      if (!g->window) return;
      usr::show_window(g->window, kvp::SW_HIDE);
      if (g->flags & kHasControls) FN_ToolGroupHideControls(tb, g);
      if (tb->hiddenCount == tb->hiddenCapacity) {
        // The record grows from 8 to 16, 32 and so on. It is kept for the next time, as showing
        // only resets the count.
        const std::int32_t capacity = tb->hiddenCapacity ? 2 * tb->hiddenCapacity : 8;
        auto* grown = static_cast<std::uint16_t*>(kvvm::toolbars::tb_alloc(tb, capacity * sizeof(std::uint16_t)));
        if (!grown) return;
        if (tb->hiddenIds) std::memcpy(grown, tb->hiddenIds, tb->hiddenCount * sizeof(std::uint16_t));
        kvvm::toolbars::tb_free(tb, tb->hiddenIds);
        tb->hiddenIds = grown;
        tb->hiddenCapacity = capacity;
      }
      tb->hiddenIds[tb->hiddenCount++] = g->id;
    });
    return;
  }
  for (std::int32_t n = 0; n < tb->hiddenCount; ++n) {
    fn_toolgroup* g = tb_group(tb, tb->hiddenIds[n]);
    if (!g) continue;
    if (g->flags & kHasControls) FN_ToolGroupShowControls(tb, g);
    if (g->window) {
      usr::show_window(g->window, kvp::SW_SHOWNA);
      continue;
    }
    // The group has lost its window meanwhile. If its owner has an in-place control, the first
    // active, visible group with a window is shown in its stead.
    CTLDATA* owner = record_of(g->owner);
    std::uintptr_t* inPlace = owner ? kvvm::fn::win_field(owner, FN_WINRUN_INPLACE_CONTROL) : nullptr;
    if (!inPlace || !*inPlace) continue;
    fn_toolgroup* stand = nullptr;
    each_group(tb, [&](fn_toolgroup* o) {
      if (!stand && o->window && o->pos->visible && o->active) stand = o;
    });
    if (stand) usr::show_window(stand->window, kvp::SW_SHOWNA);
  }
  FN_ToolBarSize(tb, 2);
  tb->hiddenCount = 0;
}

void FN_ToolBarActivateWnd(kvp::HWND window, std::int32_t active) {
  if (fn_toolthis* tb = state_of(window)) FN_ToolBarActivate(tb, active);
}

void FN_ToolBarDestroyWndGroups(ob_this*, kvp::HWND window) {
  CTLDATA* r = record_of(window);
  std::uint16_t* slots = window_slots(r);
  fn_toolthis* tb = state_of(window);
  if (!slots) return;
  for (int i = 0; i < 16; ++i) {
    if (slots[i] && tb) FN_ToolGroupDestroy(tb, slots[i]);
    // The slots are cleared even when there is no frame state left, so the window keeps no ids of
    // groups that are gone.
    slots[i] = 0;
  }
}

void FN_ToolBarDestroyEmptyGroups(ob_this*, kvp::HWND window) {
  CTLDATA* r = record_of(window);
  std::uint16_t* slots = window_slots(r);
  fn_toolthis* tb = state_of(window);
  if (!slots || !tb) return;
  for (int i = 0; i < 16; ++i) {
    fn_toolgroup* g = slots[i] ? tb_group(tb, slots[i]) : nullptr;
    // A slot is left alone when its id is unknown or its group still has items.
    if (!g || (g->items && shlist_get_first(g->items))) continue;
    FN_ToolGroupDestroy(tb, slots[i]);
    slots[i] = 0;
  }
}

void FN_ToolBarRemoveWndGroups(ob_this*, kvp::HWND window) {
  CTLDATA* r = record_of(window);
  std::uint16_t* slots = window_slots(r);
  fn_toolthis* tb = state_of(window);
  if (!slots || !tb) return;
  for (int i = 0; i < 16; ++i) {
    // The slot keeps its id, unlike in the two functions above that destroy groups.
    if (slots[i]) FN_ToolGroupRemove(tb, slots[i]);
  }
}

std::int32_t FN_ToolBarGetInfo(ob_this*, kvp::HWND window, std::int32_t index, std::int32_t* visible,
                               std::int32_t* side, const char16_t** title) {
  fn_toolgroup* g = query_group(window, index);
  if (!g) return 0;
  if (visible) *visible = g->pos->visible;
  if (side) *side = g->pos->alignment;
  // The title is the group's own string, not a copy. FN_ToolBarSetTitle frees it, so the pointer
  // must not be kept across that call.
  if (title) *title = g->pos->caption;
  return 1;
}

std::int32_t FN_ToolBarGetFloatRect(ob_this*, kvp::HWND window, std::int32_t index, Rect* out) {
  fn_toolgroup* g = query_group(window, index);
  if (!g || !out) return 0;
  const std::int32_t* f = g->pos->floatRect;
  out->left = FN_ConvertUnits(f[0], FN_XPIXELSTOUNITS);
  out->top = FN_ConvertUnits(f[1], FN_YPIXELSTOUNITS);
  // Despite the names, right and bottom receive the width and height, as floatRect stores them.
  out->right = FN_ConvertUnits(f[2], FN_XPIXELSTOUNITS);
  out->bottom = FN_ConvertUnits(f[3], FN_YPIXELSTOUNITS);
  return 1;
}

std::int32_t FN_ToolBarGetFixedPos(ob_this*, kvp::HWND window, std::int32_t index, std::int32_t* row,
                                   std::int32_t* offset) {
  fn_toolgroup* g = query_group(window, index);
  if (!g) return 0;
  if (row) *row = g->pos->row;
  if (offset) *offset = g->pos->offset;
  return 1;
}

void FN_ToolBarMove(fn_toolthis* tb, std::uint16_t id, std::int32_t* rect) {
  fn_toolgroup* g = tb_group(tb, id);
  if (!g || !rect) return;
  // The caller's array is converted in place from units to pixels, so it must not be passed in a
  // second time.
  rect[0] = FN_ConvertUnits(rect[0], FN_XUNITSTOPIXELS);
  rect[1] = FN_ConvertUnits(rect[1], FN_YUNITSTOPIXELS);
  rect[2] = FN_ConvertUnits(rect[2], FN_XUNITSTOPIXELS);
  rect[3] = FN_ConvertUnits(rect[3], FN_YUNITSTOPIXELS);
  if (g->pos->visible && !docked(g) && g->window) {
    usr::move_window(g->window, rect[0], rect[1], rect[2], rect[3], true);
  } else {
    // A group not floating on screen only has the rectangle stored, for when it is next shown as a
    // floating window.
    std::memcpy(g->pos->floatRect, rect, sizeof g->pos->floatRect);
  }
}

std::int32_t FN_ToolBarDockThickness(ob_this*, kvp::HWND window, std::int32_t side) {
  fn_toolthis* tb = state_of(window);
  if (!tb) return 0;
  fn_toolgroup* found = nullptr;
  each_group(tb, [&](fn_toolgroup* g) {
    if (!found && g->pos->visible && g->pos->alignment == side && g->window) found = g;
  });
  if (!found) return 0;
  // Brings the bar to its current size before it is measured; a requested layout may not have run
  // yet.
  FN_ToolBarSize(tb, 10);
  Rect c{};
  usr::get_client_rect(found->window, &c);
  const bool across = side == FN_TB_LEFT || side == FN_TB_RIGHT;
  std::int32_t thickness = across ? c.right : c.bottom;
  if (side == FN_TB_LEFT || side == FN_TB_TOP) thickness += tb->borderMetric;
  return thickness;
}

std::int32_t FN_ToolBarWorkspaceExcludesBars(ob_this*, kvp::HWND window) {
  CTLDATA* r = record_of(window);
  fn_toolthis* tb = state_of(window);
  return r && tb && FN_WndKind(r) == FN_KIND_FRAME && (tb->flags & kFlagSizeEvents) ? 1 : 0;
}

// The state comes from the bar itself and, if it has none there, from the bar's parent. With
// neither, notify_frame ignores the call.
void FN_ToolBarNotify(kvp::HWND bar, std::uint16_t code, std::uint16_t id) {
  kvp::HWND frame = bar ? usr::get_parent(bar) : nullptr;
  fn_toolthis* tb = bar ? reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(bar, kvp::GWL_USERDATA)) : nullptr;
  if (!tb) tb = state_of(frame);
  kvvm::toolbars::notify_frame(tb, code, id);
}

void FN_ToolBarCommand(kvp::HWND window, std::uint16_t code, kvp::WPARAM wParam) {
  // The low word is the group id, as send_code packs it.
  kvvm::toolbars::notify_frame(state_of(window), code, static_cast<std::uint16_t>(wParam & 0xFFFF));
}

kvp::HWND FN_ToolBarDockWindow(fn_toolthis* tb, std::uint16_t side) { return FN_ToolBarFindSide(tb, side); }
void FN_ToolBarFreeArea(fn_toolthis* tb, Rect* out) { FN_ToolBarFrameArea(tb, out); }
void FN_ToolBarSetFloatTitle(fn_toolthis* tb, const char16_t* title, std::int32_t frameBars) {
  FN_ToolBarSetTitle(tb, title, frameBars);
}
void FN_ToolBarTipsAdd(fn_toolthis* tb, kvp::HWND bar) { FN_ToolBarAddTips(tb, bar); }
void FN_ToolBarTipsRemove(fn_toolthis* tb, kvp::HWND bar) { FN_ToolBarRemoveTips(tb, bar); }
void FN_ToolGroupPlace(fn_toolthis* tb, fn_toolgroup* show, fn_toolgroup* hide, std::uint32_t flags) {
  FN_ToolGroupDock(tb, show, hide, flags);
}

}  // extern "C"

namespace kvvm::toolbars {

void notify_frame(fn_toolthis* tb, std::uint16_t code, std::uint16_t id) {
  if (!tb) return;
  if (code == FN_TBN_TEXT) {
    auto* s = static_cast<ob_this*>(tb->task);
    FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
    // For this code the id is not a group but the value to store in the application object.
    if (task && task->appObject) ob_set_int_field(s, task->appObject, kAppToolbarText, id);
    return;
  }
  // Relies on the codes from FN_TBN_SHOWN to FN_TBN_FLOATMOVED having consecutive values.
  if (code < FN_TBN_SHOWN || code > FN_TBN_FLOATMOVED) return;
  fn_toolgroup* g = tb_group(tb, id);
  if (g) {
    // Has to run before the layout below: it writes the visibility attribute, which
    // FN_ToolBarLayout reads to decide whether to make room.
    FN_ToolBarSyncWindow(tb, id);
    CTLDATA* r = record_of(tb->frameWnd);
    if ((code == FN_TBN_SHOWN || code == FN_TBN_HIDDEN) && docked(g) && r && tb->task) {
      const std::int32_t saved = tb->layingOut;
      tb->layingOut = 1;
      FN_ToolBarLayout(static_cast<ob_this*>(tb->task), r->object, tb->frameWnd, code == FN_TBN_SHOWN ? 1 : -1, 0);
      tb->layingOut = saved;
    }
  }
  if (tb->frameWnd) usr::invalidate_rect(tb->frameWnd, nullptr, true);
}

}  // namespace kvvm::toolbars

extern "C" {

void FN_ToolBarSyncWindow(fn_toolthis* tb, std::uint16_t id) {
  fn_toolgroup* g = tb_group(tb, id);
  auto* s = tb ? static_cast<ob_this*>(tb->task) : nullptr;
  if (!g || !s) return;
  // Only a group with index 0 is mirrored in the window attributes.
  if (g->index == 0) {
    each_group(tb, [&](fn_toolgroup* o) {
      CTLDATA* r = record_of(o->owner);
      // Groups can share one position record. Comparing the pointers finds every owner that shares
      // it, so all of them get the same attributes.
      if (o->pos != g->pos || !r || !r->object) return;
      const std::int32_t* f = g->pos->floatRect;
      ob_set_int_field(s, r->object, kToolbarX, FN_ConvertUnits(f[0], FN_XPIXELSTOUNITS));
      ob_set_int_field(s, r->object, kToolbarY, FN_ConvertUnits(f[1], FN_YPIXELSTOUNITS));
      ob_set_int_field(s, r->object, kToolbarWidth, FN_ConvertUnits(f[2], FN_XPIXELSTOUNITS));
      ob_set_int_field(s, r->object, kToolbarHeight, FN_ConvertUnits(f[3], FN_YPIXELSTOUNITS));
      ob_set_int_field(s, r->object, kToolbarVisible, g->pos->visible ? 1 : 0);
      ob_set_int_field(s, r->object, kToolbarAlignment, g->pos->alignment);
    });
  }
  CTLDATA* frame = record_of(tb->frameWnd);
  if (frame && frame->object) {
    const kvp::WPARAM word = g->kind == FN_TB_SHEETBAR ? 1 : 0;
    const kvp::LPARAM side = g->pos->alignment;
    // The message object is filled before the event is triggered, so the script can already read
    // both values there.
    if (FnTaskState* task = kvvm::fn::task_state(s); task && task->messageObject) {
      ob_set_long_field(s, task->messageObject, kMsgWordParm, static_cast<std::int32_t>(word));
      ob_set_long_field(s, task->messageObject, kMsgLongParm, static_cast<std::int32_t>(side));
    }
    FN_TriggerObjectEvent(s, frame->object, word, side, FN_EVT_tbnmoved);
  }
  std::uintptr_t* help = frame ? kvvm::fn::win_field(frame, FN_WINRUN_HELP_WINDOW) : nullptr;
  if (help && *help) {
    // Puts the help window back on top without moving or activating it.
    usr::set_window_pos(reinterpret_cast<kvp::HWND>(*help), kvp::HWND_TOP, 0, 0, 0, 0,
                        kvp::SWP_NOMOVE | kvp::SWP_NOSIZE | kvp::SWP_NOACTIVATE);
  }
}

void FN_ToolBarSetTitle(fn_toolthis* tb, const char16_t* title, std::int32_t frameBars) {
  bool kept = false;
  each_group(tb, [&](fn_toolgroup* g) {
    // A positive frameBars selects the frame bars; zero or less selects all other groups.
    if ((frameBars > 0) != (g->kind == FN_TB_FRAMEBAR)) return;
    // The old caption is freed before the new one is copied, so title must not point to the
    // caption of one of these groups.
    kvvm::toolbars::tb_free(tb, g->pos->caption);
    g->pos->caption = kvvm::toolbars::tb_copy(tb, title);
    if (!kept && g->pos->visible && !docked(g) && g->window) {
      kept = true;
      usr::set_window_text(g->window, g->pos->caption);
      usr::invalidate_rect(g->window, nullptr, false);
    }
  });
}

// The search moves the list's current position, so it must not be used on a list that a caller is
// still walking.
fn_toolgroup* FN_ToolListFindId(fn_toolthis*, shlist* list, std::uint16_t id) {
  if (!list) return nullptr;
  for (void* p = shlist_get_first(list); p; p = shlist_get_next(list)) {
    if (static_cast<fn_toolgroup*>(p)->id == id) return static_cast<fn_toolgroup*>(p);
  }
  return nullptr;
}

// Adds a row to a set of at most 16 and returns the new count, or 0 if nothing was added because
// the row is negative, known or beyond the limit. With rows 0 and 1 stored, row 3 returns 3 and
// row 1 returns 0.
std::int32_t FN_ToolRowAdd(std::int32_t row, std::int32_t* rows, std::int32_t count) {
  if (row < 0) return 0;
  for (std::int32_t n = 0; n < count; ++n) {
    if (rows[n] == row) return 0;
  }
  if (count >= 16) return 0;
  rows[count] = row;
  return count + 1;
}

void FN_ToolBarWindowShow(ob_this* s, CTLDATA* w, std::int32_t show) {
  fn_toolthis* tb = w ? state_of(w->hwnd) : nullptr;
  std::uint16_t* slots = window_slots(w);
  if (!tb || !slots || !slots[0]) return;
  fn_toolgroup* g = FN_ToolListFindId(tb, tb->groups, slots[0]);
  kvp::HWND parent = usr::get_parent(w->hwnd);
  CTLDATA* pr = record_of(parent);
  const bool sheet = pr && pr->classId == FN_CLASS_MDICLIENT;
  // Room is changed only when the visibility really changes; repeating it would shift the children
  // again. A sheet, whose parent is the MDI client, is left out.
  if (g && (g->pos->visible != 0) != (show != 0) && !sheet) {
    tb->layingOut = 1;
    // Comes before the groups are switched below, while the comparison above still holds. When
    // showing, it takes effect only if the window's visibility attribute is already on.
    FN_ToolBarLayout(s, w->object, w->hwnd, show ? 1 : -1, 0);
    tb->layingOut = 0;
    usr::invalidate_rect(w->hwnd, nullptr, true);
  }
  for (int i = 0; i < 16; ++i) {
    if (slots[i]) FN_ToolGroupShow(tb, slots[i], show, 0);
  }
}

void FN_ToolBarWindowAlign(ob_this*, CTLDATA* w, std::int32_t alignment) {
  fn_toolthis* tb = w ? state_of(w->hwnd) : nullptr;
  std::uint16_t* slots = window_slots(w);
  // Only the group in the first slot is moved, and an alignment outside the four sides and
  // floating is ignored.
  if (!tb || !slots || !slots[0] || alignment < 0 || alignment > FN_TB_FLOAT) return;
  FN_ToolGroupMove(tb, slots[0], static_cast<std::uint16_t>(alignment));
}

void FN_ToolBarWindowMove(ob_this*, CTLDATA* w, const Rect* place) {
  fn_toolthis* tb = w ? state_of(w->hwnd) : nullptr;
  std::uint16_t* slots = window_slots(w);
  if (!tb || !slots || !slots[0] || !place) return;
  // Edges become position and size: {10, 20, 110, 60} gives {10, 20, 100, 40}. The local array
  // also shields the caller's rectangle, since FN_ToolBarMove converts its argument in place.
  std::int32_t rect[4] = {place->left, place->top, place->right - place->left, place->bottom - place->top};
  FN_ToolBarMove(tb, slots[0], rect);
}

// Corrects a window's room after a group changed side or row. The old row's room is taken back if
// no other group is left in it, and room is added if the group is the first in its new row.
void FN_ToolBarAdjustFrame(kvp::HWND frame, kvp::HWND moved, std::int32_t oldSide, std::int32_t newSide,
                           std::int32_t oldRow, std::int32_t newRow) {
  fn_toolthis* tb = state_of(frame);
  if (!tb || !frame) return;
  CTLDATA* r = record_of(frame);
  if (r && FN_WndKind(r) == FN_KIND_FRAME) return;
  std::int32_t atOld = 0, atNew = 0;
  each_group(tb, [&](fn_toolgroup* o) {
    // The moved bar itself is not counted, because the question is whether others already hold the
    // row open.
    if (!o->window || !o->active || o->window == moved || !docked(o)) return;
    if (o->pos->alignment == oldSide && o->pos->row == oldRow) ++atOld;
    if (o->pos->alignment == newSide && o->pos->row == newRow) ++atNew;
  });
  const bool moves = oldSide != newSide || oldRow != newRow;
  auto shift = [&](std::int32_t side, std::int32_t sign) { kvvm::toolbars::shift_frame(tb, frame, moved, side, sign); };
  // Both shifts can happen. A lone group going from top to left with barHeight 28 and barWidth 30
  // moves the children up 28 and right 30, and makes the window 28 shorter and 30 wider. A side
  // outside the four docked ones changes nothing.
  if (moves && atOld == 0 && oldSide >= 0 && oldSide < FN_TB_FLOAT) shift(oldSide, -1);
  if (moves && atNew == 0 && newSide >= 0 && newSide < FN_TB_FLOAT) shift(newSide, 1);
}

}  // extern "C"
