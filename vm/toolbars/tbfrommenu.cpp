// Toolbars built from a window's menu, their order and spaces, drop-down
// items, the context menu's texts and the micro-help of tips.
#include "vm/toolbars/tbfrommenu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/containers/shlist.h"
#include "platform/res/resources.h"
#include "platform/user/menu/menu.h"
#include "platform/user/input.h"
#include "platform/user/paint.h"
#include "platform/user/user.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnunits.h"
#include "vm/toolbars/tbdock.h"
#include "vm/toolbars/tbfloat.h"
#include "vm/toolbars/tbpaint.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fndropgrid.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fntask.h"
#include "vm/window/fnwndopen.h"

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::toolbars::each_group;
using kvvm::toolbars::each_item;
using kvvm::toolbars::tb_group;
using kvvm::toolbars::window_slots;

namespace {

using namespace kvvm::toolbars::bits;
constexpr std::uint16_t kMenuCascade = 0x40B0;
constexpr std::uint16_t kGroupUp = 1, kGroupExclusive = 2;
// Menu item attributes.
enum : std::uint32_t {
  kEnabled = 4, kChecked_ = 5, kItemVisible = 11, kItemName = 12, kItemDownName = 13, kItemText = 14,
  kItemBarIndex = 15, kItemOrder = 16, kItemSpace = 17, kItemDown = 18, kAnimation = 46, kDropDown = 49,
  kColumns = 50, kCurrentItem = 51
};
// Window and application attributes.
enum : std::uint32_t {
  kToolbarVisible = 33, kToolbarAlignment = 34, kToolbarX = 35, kToolbarY = 36, kToolbarWidth = 37,
  kToolbarHeight = 38
};
enum : std::uint32_t { kFrameTitle = 3, kSheetTitle = 4, kPopMenuText = 5, kUserControl = 6 };
constexpr std::uint32_t kIdsFrameBar = 315, kIdsSheetBar = 316;
// The wParam of a WM_MENUSELECT that reports a closed menu: flags 0xFFFF in the high word, item 0
// in the low word. It goes out with a null menu handle.
constexpr std::uint32_t kMenuClosed = 0xFFFF0000u;

// Null for a manager without a task. FN_ToolItemDropDown and FN_ToolBarUserControl treat that as a
// case of its own, not as a failure.
ob_this* task_of(fn_toolthis* tb) { return tb ? static_cast<ob_this*>(tb->task) : nullptr; }

// Null and empty text become the same empty string, so callers need to test only empty().
std::u16string text_or_empty(const char16_t* t) { return t ? std::u16string(t) : std::u16string(); }

std::u16string app_text(ob_this* s, std::uint32_t field) {
  FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
  if (!task || !task->appObject) return {};
  return text_or_empty(Attrs(s, task->appObject).text(field));
}

bool is_cascade(ob_this* s, OB_OBJECT* o) { return o && kvvm::fn::system_class(s, o) == kMenuCascade; }

// Returns a vector instead of walking the list. shlist_get_next takes nothing but the list, so the
// position lives in the list; with the copy, a loop body may search, remove or free items without
// losing its place.
std::vector<fn_toolitem*> items_of(fn_toolgroup* g) { return kvvm::toolbars::items_in(g); }
// Rebuilds the list in the order of v. Only the links are dropped, not the items, so an item left
// out of v can no longer be reached from the group.
void set_items(fn_toolgroup* g, const std::vector<fn_toolitem*>& v) {
  while (shlist_get_first(g->items)) shlist_remove(g->items);
  for (fn_toolitem* i : v) {
    // Moves the list's position to the end so that the insert after it appends. Without this call
    // the item would land behind whichever entry was visited last.
    shlist_get_last(g->items);
    shlist_addafter(g->items, i);
  }
}
// Unlinks the item without freeing it, so that it can join another group. It returns right after
// the removal, because the walk's own position has just been removed.
bool take_out(fn_toolgroup* g, fn_toolitem* item) {
  for (void* p = shlist_get_first(g->items); p; p = shlist_get_next(g->items)) {
    if (p == item) {
      shlist_remove(g->items);
      return true;
    }
  }
  return false;
}

// The default title text of the window layer's string table.
std::u16string default_title(std::uint32_t id) {
  char16_t text[64] = {};
  // A missing or empty resource falls back to the fixed names, so a toolbar title starts from a
  // text that is not empty.
  if (kvp::res::load_string(kvvm::fn::module_handle(), id, text, 64) > 0) return text;
  return id == kIdsFrameBar ? u"FrameBar" : u"SheetBar";
}

// Recognises the gaps that FN_ToolbarSortItems puts in. A separator that comes from a menu carries
// its menu handle and so survives a new sort.
bool generated_separator(const fn_toolitem* i) { return i->kind == 0 && i->id == kSeparator && !i->menu; }

// The item mirroring a menu item among the frame's toolbars.
fn_toolitem* mirror_of(fn_toolthis* tb, OB_OBJECT* menuItem, fn_toolgroup** group) {
  fn_toolitem* found = nullptr;
  // each_group has no early exit, so the groups after a match are skipped by the test of found.
  // The group pointer is written only on a match; callers set it to null first.
  each_group(tb, [&](fn_toolgroup* g) {
    if (found) return;
    for (fn_toolitem* i : items_of(g)) {
      if (i->menuItem == menuItem) {
        found = i;
        if (group) *group = g;
        return;
      }
    }
  });
  return found;
}

// A docked bar window can hold several toolbars and is laid out as a whole, while a floating
// window has a layout of its own. The rectangle is read after the layout, so a toolbar that has
// just moved is repainted at its new place.
void repaint_group(fn_toolthis* tb, fn_toolgroup* g) {
  if (!g->window || !g->pos->visible) return;
  if (g->pos->alignment < FN_TB_FLOAT) {
    FN_ToolBarLayoutBar(tb, g->window, 0);
  } else {
    FN_FloatBarLayout(g->window);
  }
  usr::invalidate_rect(g->window, &g->pos->rect, true);
}

// Builds the items of one record into the window's toolbars.
void add_record(fn_toolthis* tb, CTLDATA* window, rtmen* r) {
  ob_this* s = task_of(tb);
  if (!r || !r->object) return;
  Attrs a(s, r->object);
  const std::u16string name = text_or_empty(a.text(kItemName));
  // An ordinary item without a picture name gets no button. A cascade may be nameless, since it
  // can still serve as a drop-down.
  if (!is_cascade(s, r->object) && name.empty()) return;
  // The attribute counts from 1 and the slots from 0: 1 gives slot 0 and 16 gives slot 15, while 0
  // gives -1 and the item stays off the toolbars.
  const std::int32_t bar = a.i16(kItemBarIndex) - 1;
  if (bar < 0 || bar > 15) return;
  // On the menu bar itself, a name that begins with a space asks for no button.
  if (r->topLevel && !name.empty() && name[0] == u' ') return;
  std::uint16_t* slots = window_slots(window);
  if (!slots) return;
  // A toolbar is created when the first item names it, so unused bars cost nothing. The call
  // stores the new id in slots[bar], which is why the slot is read again below.
  if (!slots[bar] && !FN_ToolGroupCreateForMenu(tb, window, bar)) return;
  if (fn_toolgroup* g = tb_group(tb, slots[bar])) FN_ToolItemCreateFromMenu(tb, g, r);
}

// Runs once the items of the group are in place, because FN_ToolItemBuildDropDown looks for the
// members among them. Cascades with the drop-down attribute off keep no members.
void attach_dropdowns(fn_toolthis* tb, fn_toolgroup* g) {
  ob_this* s = task_of(tb);
  for (fn_toolitem* i : items_of(g)) {
    if (i->kind == 2 && i->menuItem && Attrs(s, i->menuItem).on(kDropDown)) {
      FN_ToolItemBuildDropDown(s, g, i, i->menuItem);
    }
  }
}

// Gives a floating toolbar its natural size; docked toolbars and those without a window are left
// alone. Width 0 asks for the default row of six buttons. The result is packed: 0x003C00A0 means
// 160 wide and 60 high. The position in floatRect[0] and [1] stays.
void size_float(fn_toolthis* tb, fn_toolgroup* g) {
  if (g->pos->alignment != FN_TB_FLOAT || !g->window) return;
  const std::uint32_t size = FN_FloatBarCalcSize(tb, g, 0);
  g->pos->floatRect[2] = static_cast<std::int32_t>(size & 0xFFFF);
  g->pos->floatRect[3] = static_cast<std::int32_t>(size >> 16);
  FN_ToolBarSizeFloat(tb, g->id);
}

// The tip part of a text: after its first comma, or all of it.
std::u16string tip_of(const char16_t* text) {
  // "Open,Opens a file" gives "Opens a file", and "Open" gives "Open". Only the first comma
  // splits, so the tip itself may contain commas.
  const std::u16string t = text_or_empty(text);
  const std::size_t comma = t.find(u',');
  return comma == std::u16string::npos ? t : t.substr(comma + 1);
}

void update_tip(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i) {
  if (!tb->tipWnd || !g->window) return;
  const std::u16string tip = tip_of(i->text);
  kvp::ToolInfo ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = g->window;
  ti.uId = i->id;
  // A tool is found by window and id, so these must match the way it was registered. A control is
  // known by its own window handle on a horizontal or floating bar, and by its item id on a left
  // or right one. FN_ToolBarTipNotify makes the same distinction; change both together.
  if (i->kind == 1 && i->control && g->pos->alignment != FN_TB_LEFT && g->pos->alignment != FN_TB_RIGHT) {
    ti.uFlags = kvp::TTF_IDISHWND | kvp::TTF_SUBCLASS;
    ti.uId = reinterpret_cast<std::uintptr_t>(i->control);
  }
  // The pointer refers to the local string, which lives until the synchronous send below has
  // returned.
  ti.lpszText = const_cast<char16_t*>(tip.c_str());
  usr::send_message(tb->tipWnd, kvp::TTM_UPDATETIPTEXTW, 0, reinterpret_cast<kvp::LPARAM>(&ti));
}

void set_bit(fn_toolitem* i, std::uint16_t bit, bool on) {
  i->state = static_cast<std::uint16_t>(on ? (i->state | bit) : (i->state & ~bit));
}

}  // namespace

namespace kvvm::toolbars {

// Collects the records owned by the window, in list order. The pointers still belong to the task's
// menu list; the vector frees nothing. Without a task or a menu list the result is empty.
std::vector<rtmen*> window_records(ob_this* s, kvp::HWND window) {
  std::vector<rtmen*> out;
  FnTaskState* task = s ? kvvm::fn::task_state(s) : nullptr;
  if (!task || !task->menuList) return out;
  for (void* p = shlist_get_first(task->menuList); p; p = shlist_get_next(task->menuList)) {
    if (static_cast<rtmen*>(p)->owner == window) out.push_back(static_cast<rtmen*>(p));
  }
  return out;
}

}  // namespace kvvm::toolbars

extern "C" {

void FN_ToolBarFromMenu(ob_this* s, kvp::HWND window, rtmen** records, std::int32_t count) {
  fn_toolthis* tb = FN_ToolBarFromWnd(window);
  CTLDATA* r = window ? FN_GetCtlData(window) : nullptr;
  std::uint16_t* slots = window_slots(r);
  if (!tb || !slots || !s) return;
  // Whether frame and sheet share their toolbars is decided only while the manager has no group
  // yet. Two empty titles do not count as equal.
  if (!tb->groups || !shlist_get_first(tb->groups)) {
    const std::u16string frame = app_text(s, kFrameTitle), sheet = app_text(s, kSheetTitle);
    if (!frame.empty() && frame == sheet) tb->flags |= kFlagShared;
  }
  // Every record is added before any drop-down is attached, since a cascade's members are looked
  // up among the items already in the group.
  for (std::int32_t n = 0; n < count; ++n) add_record(tb, r, records[n]);
  for (int i = 0; i < 16; ++i) {
    fn_toolgroup* g = slots[i] ? tb_group(tb, slots[i]) : nullptr;
    if (!g) continue;
    attach_dropdowns(tb, g);
    // The sort comes before the sizing because it inserts the gap items, which take up width in a
    // floating window.
    FN_ToolbarSortItems(tb, g, 0);
    size_float(tb, g);
  }
  if (slots[0] && tb_group(tb, slots[0])) FN_ToolBarSyncWindow(tb, slots[0]);
}

// Creates the toolbar for one slot of the window and returns its id, or 0 on failure. The slot is
// written only on success, so a failed attempt can be repeated by the next item that names the
// bar.
std::uint16_t FN_ToolGroupCreateForMenu(fn_toolthis* tb, CTLDATA* window, std::int32_t bar) {
  ob_this* s = task_of(tb);
  std::uint16_t* slots = window_slots(window);
  if (!tb || !s || !window || !window->object || !slots || bar < 0 || bar > 15) return 0;
  Attrs w(s, window->object);
  const bool frame = FN_WndKind(window) == FN_KIND_FRAME;
  std::u16string title = app_text(s, frame ? kFrameTitle : kSheetTitle);
  if (title.empty()) {
    title = default_title(frame ? kIdsFrameBar : kIdsSheetBar).substr(0, 60);
  } else {
    title = title.substr(0, 61);
  }
  // The first toolbar keeps the plain title and later ones get their number: slot 2 of a frame
  // titled "FrameBar" becomes "FrameBar3". The title was shortened above to leave room for the
  // digits.
  if (bar > 0) {
    const std::string digits = std::to_string(bar + 1);
    title.append(digits.begin(), digits.end());
  }
  std::int16_t side = w.i16(kToolbarAlignment);
  if (!frame) {
    // A sheet's toolbar goes to the side where a visible toolbar of the same title already stands;
    // with several matches the last one decides. The side found is written back to the window's
    // attribute so that the two agree.
    each_group(tb, [&](fn_toolgroup* g) {
      if (g->pos->visible && g->pos->caption && title == g->pos->caption) side = static_cast<std::int16_t>(g->pos->alignment);
    });
    if (side != w.i16(kToolbarAlignment)) w.set16(kToolbarAlignment, side);
  }
  fn_toolgroupinfo info{};
  info.kind = frame ? FN_TB_FRAMEBAR : FN_TB_SHEETBAR;
  info.index = static_cast<std::uint16_t>(bar);
  info.owner = window->hwnd;
  info.visible = w.on(kToolbarVisible) ? 1 : 0;
  // The clamp comes before the change to unsigned: a side of -1 becomes 0 instead of 65535.
  info.alignment = static_cast<std::uint16_t>(std::clamp<std::int16_t>(side, 0, FN_TB_FLOAT));
  info.row = -1;
  info.floatRect[0] = FN_ConvertUnits(w.i16(kToolbarX), FN_XUNITSTOPIXELS);
  info.floatRect[1] = FN_ConvertUnits(w.i16(kToolbarY), FN_YUNITSTOPIXELS);
  info.floatRect[2] = FN_ConvertUnits(w.i16(kToolbarWidth), FN_XUNITSTOPIXELS);
  info.floatRect[3] = FN_ConvertUnits(w.i16(kToolbarHeight), FN_YUNITSTOPIXELS);
  info.caption = title.c_str();
  info.flags = kGroupUp | kGroupExclusive;
  const std::uint16_t id = FN_ToolGroupCreate(tb, &info);
  if (id) slots[bar] = id;
  return id;
}

// Makes the toolbar item that mirrors a menu item and appends it to the group. Its final place and
// its spaces come only with the next FN_ToolbarSortItems, which the callers run afterwards.
fn_toolitem* FN_ToolItemCreateFromMenu(fn_toolthis* tb, fn_toolgroup* g, rtmen* r) {
  ob_this* s = task_of(tb);
  if (!tb || !g || !r || !r->object) return nullptr;
  Attrs a(s, r->object);
  auto* i = static_cast<fn_toolitem*>(kvvm::toolbars::tb_alloc(tb, sizeof(fn_toolitem)));
  if (!i) return nullptr;
  const bool cascade = is_cascade(s, r->object);
  i->kind = cascade ? 2 : 0;
  i->menu = r->menu;
  i->id = r->id;
  i->normalPicture.foundKey = i->pressedPicture.foundKey = -1;
  if (a.on(kItemDown)) i->state |= kDown;
  if (!a.on(kEnabled)) i->state |= kDisabled;
  if (a.on(kChecked_)) i->state |= kChecked;
  i->text = kvvm::toolbars::tb_copy(tb, a.text(kItemText));
  i->visible = a.on(kItemVisible) ? 1 : 0;
  // A cascade shows as a button only when it is a drop-down; otherwise its item exists but stays
  // hidden until FN_ToolItemSyncMenu sees the attribute turned on.
  if (cascade && !a.on(kDropDown)) i->visible = 0;
  i->order = static_cast<std::uint16_t>(a.i16(kItemOrder));
  i->space = static_cast<std::uint16_t>(a.i16(kItemSpace));
  i->animation = a.i16(kAnimation);
  i->menuItem = r->object;
  // The reference is registered with the address of the field inside the item. Items therefore
  // change groups by relinking the same block, not by copying it.
  ob_insert_instance_ref(s, r->object, reinterpret_cast<void**>(&i->menuItem));
  std::u16string name = text_or_empty(a.text(kItemName));
  if (!name.empty() && name[0] != u' ') {
    std::u16string lower = name;
    // Lowers only A to Z, so "LOGO.GIF" is recognised as well as "logo.gif".
    for (char16_t& c : lower) c = (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    i->isGif = lower.find(u".gif") != std::u16string::npos ? 1 : 0;
  }
  // Before the toolbar has a window, the frame stands in for it when the pictures are loaded.
  FN_ToolItemLoadPictures(s, i, g->window ? g->window : tb->frameWnd);
  shlist_get_last(g->items);
  shlist_addafter(g->items, i);
  if (g->window) {
    usr::invalidate_rect(g->window, nullptr, true);
    g->flags |= kNeedsLayout;
  }
  update_tip(tb, g, i);
  return i;
}

// Sorts by order, then by id: orders 10 and 20 give -10; with equal orders, ids 5 and 3 give 2.
// Both values are 16 bits wide and are widened first, so the difference cannot overflow. A
// negative order attribute was stored as unsigned, so -1 sorts last as 65535.
std::int32_t FN_ToolItemComp(const fn_toolitem* a, const fn_toolitem* b) {
  if (a->order != b->order) return static_cast<std::int32_t>(a->order) - static_cast<std::int32_t>(b->order);
  return static_cast<std::int32_t>(a->id) - static_cast<std::int32_t>(b->id);
}

// Puts the items in order and rebuilds the spaces before them. The last parameter is ignored, so
// the 0 or 1 passed by callers makes no difference.
void FN_ToolbarSortItems(fn_toolthis* tb, fn_toolgroup* g, std::int32_t) {
  if (!tb || !g || !g->items) return;
  // The separators of an earlier sort always go first: sorting twice never
  // doubles the spaces.
  std::vector<fn_toolitem*> items;
  for (fn_toolitem* i : items_of(g)) {
    if (generated_separator(i)) {
      FN_ToolItemFree(tb, g, i);
    } else {
      items.push_back(i);
    }
  }
  // Without a visible item that has an order, the list keeps its sequence. As soon as one has an
  // order, all items are compared, and those with order 0 come first, by id.
  const bool ordered = std::any_of(items.begin(), items.end(), [](const fn_toolitem* i) { return i->visible && i->order; });
  if (ordered) {
    std::stable_sort(items.begin(), items.end(),
                     [](const fn_toolitem* a, const fn_toolitem* b) { return FN_ToolItemComp(a, b) < 0; });
  }
  std::vector<fn_toolitem*> out;
  for (fn_toolitem* i : items) {
    // Each unit of space becomes one separator before the item: A with space 0 and B with space 2
    // give A, gap, gap, B. A hidden item gets none. If memory runs out, the remaining gaps are
    // dropped but the item itself is kept.
    for (std::uint16_t n = 0; i->visible && n < i->space; ++n) {
      auto* gap = static_cast<fn_toolitem*>(kvvm::toolbars::tb_alloc(tb, sizeof(fn_toolitem)));
      if (!gap) break;
      gap->id = kSeparator;
      gap->visible = 1;
      gap->normalPicture.foundKey = gap->pressedPicture.foundKey = -1;
      out.push_back(gap);
    }
    out.push_back(i);
  }
  set_items(g, out);
}

// Walks the menu below m depth first and makes the matching buttons of the group members of d. The
// first call passes d's own menu item. Submenus are walked through but do not become members, so
// the commands of nested menus all end up in the one drop-down.
void FN_ToolItemBuildDropDown(ob_this* s, fn_toolgroup* g, fn_toolitem* d, OB_OBJECT* m) {
  if (!g || !d || !m) return;
  rtmen* r = FN_MenuFind(s, m);
  if (r && r->items) {
    for (OB_OBJECT** child = r->items; *child; ++child) FN_ToolItemBuildDropDown(s, g, d, *child);
  }
  if (m == d->menuItem) return;
  for (fn_toolitem* i : items_of(g)) {
    if (i->menuItem != m || i->kind != 0 || i == d) continue;
    i->parent = d;
    // The first member found becomes the current one and is also recorded in the menu object. A
    // drop-down that already has a current member keeps it.
    if (!d->current) {
      d->current = i;
      d->currentId = i->id;
      if (d->menuItem) ob_set_obinst_field(s, d->menuItem, kCurrentItem, m);
    }
    break;
  }
}

// Releases the members but leaves them in the group, where they stand as items of their own again.
// The menu object's current-item attribute is not touched.
void FN_ToolItemClearDropDown(ob_this*, fn_toolgroup* g, fn_toolitem* d) {
  if (!g || !d) return;
  for (fn_toolitem* i : items_of(g)) {
    if (i->parent == d) i->parent = nullptr;
  }
  d->current = nullptr;
  d->currentId = 0;
}

// Returns the first match or null. Separators share one id, so a search for that id finds just the
// first of them.
fn_toolitem* FN_ToolGroupFindItem(fn_toolgroup* g, std::uint16_t id) {
  if (!g || !g->items) return nullptr;
  for (void* p = shlist_get_first(g->items); p; p = shlist_get_next(g->items)) {
    if (static_cast<fn_toolitem*>(p)->id == id) return static_cast<fn_toolitem*>(p);
  }
  return nullptr;
}

// Changes the state bits and the embedded control windows only; the menu objects keep their
// attributes, and nothing is repainted here.
void FN_ToolGroupEnableItems(fn_toolthis*, fn_toolgroup* g, std::int32_t enable) {
  if (!g) return;
  each_item(g, [&](fn_toolitem* i) {
    if (i->kind == 1 && i->control) usr::enable_window(i->control, enable != 0);
    if (i->id != kSeparator) set_bit(i, kDisabled, !enable);
  });
}

// Carries one changed menu attribute over to the item that mirrors it. Each case updates the item
// and notes whether the change needs a new layout or just a redraw; the work on the screen follows
// once, at the end. Cases that return early have done their own.
void FN_ToolItemSyncMenu(ob_this* s, rtmen* r, std::uint32_t attribute) {
  if (!s || !r || !r->object) return;
  fn_toolthis* tb = FN_ToolBarFromWnd(r->owner);
  if (!tb) return;
  Attrs a(s, r->object);
  fn_toolgroup* g = nullptr;
  fn_toolitem* i = mirror_of(tb, r->object, &g);
  if (!i) {
    // An item without a mirror can gain one only by being given a name. Cascades and popups are
    // left out here.
    if (attribute != kItemName || is_cascade(s, r->object) || (r->flags & kvp::MF_POPUP)) return;
    CTLDATA* w = FN_GetCtlData(r->owner);
    const std::u16string name = text_or_empty(a.text(kItemName));
    if (!w || name.empty()) return;
    add_record(tb, w, r);
    i = mirror_of(tb, r->object, &g);
    if (!i) return;
    attach_dropdowns(tb, g);
    FN_ToolbarSortItems(tb, g, 1);
    repaint_group(tb, g);
    size_float(tb, g);
    return;
  }
  // A member of a drop-down is not drawn itself; its parent is, so the redraw goes to the parent.
  fn_toolitem* shown = i->parent ? i->parent : i;
  bool relayout = false, repaint = false;
  switch (attribute) {
    case kEnabled:
      set_bit(i, kDisabled, !a.on(kEnabled));
      i->id = r->id;
      repaint = true;
      break;
    case kChecked_:
      set_bit(i, kChecked, a.on(kChecked_));
      repaint = true;
      break;
    case kItemVisible: {
      bool v = a.on(kItemVisible);
      // A drop-down without a current member has nothing to show and stays hidden whatever the
      // attribute says.
      if (i->kind == 2 && !i->currentId) v = false;
      if (v != (i->visible != 0)) {
        i->visible = v ? 1 : 0;
        FN_ToolbarSortItems(tb, g, 1);
        relayout = true;
      }
      break;
    }
    case kItemName:
    case kItemDownName:
      FN_ToolItemLoadPictures(s, i, g->window ? g->window : tb->frameWnd);
      repaint = attribute == kItemName || i->state == kDown;
      break;
    case kItemText:
      kvvm::toolbars::tb_free(tb, i->text);
      i->text = kvvm::toolbars::tb_copy(tb, a.text(kItemText));
      update_tip(tb, g, i);
      repaint = (tb->flags & 4) != 0;
      break;
    case kItemBarIndex: {
      const std::int32_t bar = a.i16(kItemBarIndex) - 1;
      CTLDATA* w = FN_GetCtlData(r->owner);
      std::uint16_t* slots = window_slots(w);
      // A bar number out of range is refused by writing the present one back, counted from 1
      // again: an item in slot 2 gets 3.
      if (bar < 0 || bar > 15 || !slots) {
        a.set16(kItemBarIndex, static_cast<std::int16_t>(g->index + 1));
        return;
      }
      const bool giveRoom = w && w->object && Attrs(s, w->object).on(kToolbarVisible) &&
                            !(usr::get_parent(r->owner) && FN_GetCtlData(usr::get_parent(r->owner)) &&
                              FN_GetCtlData(usr::get_parent(r->owner))->classId == FN_CLASS_MDICLIENT);
      // The layout call with -1 here and the one with 1 below enclose the move as a pair. A return
      // between them would leave the first without its counterpart.
      if (giveRoom) {
        tb->layingOut = 1;
        FN_ToolBarLayout(s, w->object, r->owner, -1, 0);
        tb->layingOut = 0;
      }
      if (!slots[bar]) FN_ToolGroupCreateForMenu(tb, w, bar);
      fn_toolgroup* target = slots[bar] ? tb_group(tb, slots[bar]) : nullptr;
      if (target && target != g) {
        // The item leaves the old group first, so the search below for another current member
        // cannot find it again.
        take_out(g, i);
        if (fn_toolitem* parent = i->parent) {
          if (parent->current == i) {
            parent->current = nullptr;
            parent->currentId = 0;
            for (fn_toolitem* o : items_of(g)) {
              if (o->parent == parent) {
                FN_ToolItemSetItem(tb, g->owner, parent->id, o->id, o->text);
                break;
              }
            }
          }
          i->parent = nullptr;
        }
        shlist_get_last(target->items);
        shlist_addafter(target->items, i);
        FN_ToolbarSortItems(tb, target, 0);
        // An emptied group is handed over to be destroyed, so g is not used after this branch.
        if (!shlist_get_first(g->items)) {
          FN_ToolBarDestroyEmptyGroups(s, r->owner);
        } else {
          repaint_group(tb, g);
        }
        if (target->window) {
          size_float(tb, target);
          repaint_group(tb, target);
          usr::update_window(target->window);
        }
      }
      if (giveRoom) {
        tb->layingOut = 1;
        FN_ToolBarLayout(s, w->object, r->owner, 1, 0);
        tb->layingOut = 0;
      }
      if (tb->notifyWnd) usr::invalidate_rect(tb->notifyWnd, nullptr, true);
      return;
    }
    case kItemOrder:
      i->order = static_cast<std::uint16_t>(a.i16(kItemOrder));
      // For a hidden item the value is only stored. It takes effect when the item becomes visible,
      // because that change sorts the group again.
      if (i->visible) {
        FN_ToolbarSortItems(tb, g, 1);
        relayout = true;
      }
      break;
    case kItemSpace:
      i->space = static_cast<std::uint16_t>(a.i16(kItemSpace));
      if (i->visible) {
        FN_ToolbarSortItems(tb, g, 1);
        relayout = true;
      }
      break;
    case kItemDown:
      set_bit(i, kDown, a.on(kItemDown));
      repaint = true;
      break;
    case kAnimation: i->animation = a.i16(kAnimation); break;
    case kDropDown:
      if (i->kind != 2) break;
      // Members are attached only if there is no current one, and cleared below only if there is
      // one, so setting the same value twice changes nothing.
      if (a.on(kDropDown) && !i->currentId) {
        if (a.on(kItemVisible)) i->visible = 1;
        FN_ToolItemBuildDropDown(s, g, i, i->menuItem);
        relayout = true;
      } else if (!a.on(kDropDown) && i->currentId) {
        i->visible = 0;
        FN_ToolItemClearDropDown(s, g, i);
        relayout = true;
      }
      break;
    case kCurrentItem: {
      OB_OBJECT* chosen = a.inst(kCurrentItem);
      fn_toolitem* member = nullptr;
      // The chosen menu item must be a member of this drop-down. If it is not, the attribute is
      // set back to the member that is current, or to null.
      for (fn_toolitem* o : items_of(g)) {
        if (o->parent == i && o->menuItem == chosen) member = o;
      }
      if (member) {
        FN_ToolItemSetItem(tb, g->owner, i->id, member->id, member->text);
        i->current = member;
        i->currentId = member->id;
      } else {
        ob_set_obinst_field(s, r->object, kCurrentItem, i->current ? i->current->menuItem : nullptr);
      }
      repaint = true;
      break;
    }
    default: return;
  }
  // An item of width 0 has no place to be drawn in yet, so it needs the layout even for a change
  // of state.
  if (relayout || !shown->width) {
    repaint_group(tb, g);
  } else if (repaint && shown->visible && g->window && g->pos->visible) {
    FN_ToolItemApplyState(tb, shown, shown->state, g->window);
  }
}

void FN_ToolBarUpdateMenuItem(ob_this* s, rtmen* r, std::uint32_t attribute) { FN_ToolItemSyncMenu(s, r, attribute); }

// Destroys the drop-down only while it has the focus. The handle is cleared only when the window
// is really gone, so a drop-down without the focus stays known to the manager.
void FN_ToolBarCloseDropDown(fn_toolthis* tb) {
  if (!tb || !tb->dropDownWnd) return;
  if (usr::get_focus() == tb->dropDownWnd) usr::destroy_window(tb->dropDownWnd);
  if (!usr::is_window(tb->dropDownWnd)) tb->dropDownWnd = nullptr;
}

void FN_ToolItemDropDown(fn_toolthis* tb, fn_toolgroup* g, fn_toolitem* i) {
  if (!tb || !g || !i) return;
  ob_this* s = task_of(tb);
  kvp::gdi::Rect r{i->x, i->y, i->x + i->width, i->y + i->height};
  if (g->window) {
    kvp::usr::Point p[2] = {{r.left, r.top}, {r.right, r.bottom}};
    // Mapping to a null window gives screen coordinates, which both the notification and the
    // drop-down window receive.
    usr::map_window_points(g->window, nullptr, p, 2);
    r = {p[0].x, p[0].y, p[1].x, p[1].y};
  }
  if (!s) {
    // The notification for a manager without a task; its receiver opens the menu itself. It reads
    // the block through the pointer in lParam, so the order and types of the members are part of
    // the interface.
    struct {
      kvp::NmHdr header;
      kvp::HWND bar;
      std::uint32_t idAndKind;
      std::int32_t code;
      kvp::HWND owner;
      std::uint16_t group, item;
      kvp::gdi::Rect rect;
      std::int32_t side;
    } note{};
    note.header = {g->window, i->id, 115};
    note.bar = g->window;
    note.idAndKind = static_cast<std::uint32_t>(g->id) | (static_cast<std::uint32_t>(g->kind) << 16);
    note.code = 115;
    note.owner = g->owner;
    note.group = g->id;
    note.item = i->id;
    note.rect = r;
    note.side = g->pos->alignment;
    if (tb->notifyWnd) usr::send_message(tb->notifyWnd, kvp::WM_NOTIFY, i->id, reinterpret_cast<kvp::LPARAM>(&note));
    return;
  }
  rtmen* record = i->menuItem ? FN_MenuFind(s, i->menuItem) : nullptr;
  if (tb->notifyWnd) {
    if (record && (record->flags & kvp::MF_POPUP) && record->submenu) {
      // Sent before the members are collected, so changes the application makes while handling it,
      // such as disabling a command, already show in the drop-down.
      usr::send_message(tb->notifyWnd, kvp::WM_INITMENUPOPUP, reinterpret_cast<kvp::WPARAM>(record->submenu),
                        record->position);
    } else {
      usr::send_message(tb->notifyWnd, kvp::WM_COMMAND, i->id, 0);
    }
  }
  std::vector<fn_toolitem*> members;
  for (fn_toolitem* o : items_of(g)) {
    if (o->visible && o->parent == i) members.push_back(o);
  }
  // Sized at once because cellPointers holds addresses of its elements. The reserve for tips has
  // the same reason: growing the vector would move the strings and leave the tip pointers
  // dangling.
  std::vector<kvvm::fn::FN_TOOLITEM> cells(members.size());
  std::vector<kvvm::fn::FN_TOOLITEM*> cellPointers;
  std::vector<std::u16string> tips;
  tips.reserve(members.size());
  for (std::size_t n = 0; n < members.size(); ++n) {
    tips.push_back(tip_of(members[n]->text));
    cells[n].commandId = members[n]->id;
    cells[n].state = members[n]->state;
    cells[n].picture = members[n]->picture;
    cells[n].tip = tips.back().c_str();
    cells[n].text = members[n]->text;
    cellPointers.push_back(&cells[n]);
  }
  FN_BUTTONDD_CREATE create{};
  create.count = static_cast<std::int32_t>(members.size());
  create.perRow = i->menuItem ? Attrs(s, i->menuItem).i16(kColumns) : 0;
  create.toolbar = tb;
  create.notify = g->owner;
  create.itemId = i->id;
  create.itemRect = r;
  static constexpr std::uint16_t kDirections[5] = {3, 4, 1, 2, 4};
  // Sides from 4 up share the last entry, so a larger value cannot read past the table.
  create.direction = kDirections[std::min<std::uint16_t>(g->pos->alignment, 4)];
  create.items = cellPointers.empty() ? nullptr : cellPointers.data();
  // The create block and all it points to are locals of this call, so they can be read only while
  // create_window runs.
  usr::create_window(0, u"ButtonDD32_100", u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 0, 0, tb->frameWnd,
                     reinterpret_cast<kvp::HMENU>(static_cast<std::uintptr_t>(i->id)), nullptr, &create);
}

// Replaces the texts of the toolbar context menu's commands 300 to 306 from one comma-separated
// text. "Left,Top" changes 300 and 301 and leaves the others. An empty part ends the work:
// "Left,,Right" changes only 300.
void FN_ToolBarMenuTexts(fn_toolthis* tb, kvp::HMENU menu) {
  ob_this* s = task_of(tb);
  if (!s || !menu) return;
  const std::u16string texts = app_text(s, kPopMenuText);
  if (texts.empty()) return;
  std::size_t start = 0;
  for (int k = 0; k < 7 && start <= texts.size(); ++k) {
    const std::size_t comma = texts.find(u',', start);
    const std::u16string one = texts.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start);
    if (one.empty()) break;
    usr::modify_menu(menu, static_cast<std::uint32_t>(300 + k), kvp::MF_BYCOMMAND | kvp::MF_STRING,
                     static_cast<std::uintptr_t>(300 + k), one.c_str());
    if (comma == std::u16string::npos) break;
    start = comma + 1;
  }
}

// A manager without a task allows user control. With a task, the application's attribute decides,
// and a missing application object means no.
std::int32_t FN_ToolBarUserControl(fn_toolthis* tb) {
  ob_this* s = task_of(tb);
  if (!s) return 1;
  FnTaskState* task = kvvm::fn::task_state(s);
  return task && task->appObject && Attrs(s, task->appObject).on(kUserControl) ? 1 : 0;
}

kvp::LRESULT FN_ToolBarTipNotify(kvp::HWND bar, const kvp::NmHdr* h) {
  auto* tb = bar ? reinterpret_cast<fn_toolthis*>(usr::get_window_long_ptr(bar, kvp::GWL_USERDATA)) : nullptr;
  if (!tb || !h || h->hwndFrom != tb->tipWnd || !tb->notifyWnd) return 0;
  if (h->code == kvp::TTN_POP) {
    // When the tip disappears, the frame is told that the menu has closed, which ends the help
    // text shown for the item.
    usr::send_message(tb->notifyWnd, kvp::WM_MENUSELECT, kMenuClosed, 0);
    return 0;
  }
  if (h->code != kvp::TTN_SHOW) return 0;
  fn_toolitem* found = nullptr;
  each_group(tb, [&](fn_toolgroup* g) {
    if (found || g->window != bar) return;
    // The same rule as in update_tip: controls are identified by window handle except on left and
    // right bars.
    const bool byWindow = g->pos->alignment != FN_TB_LEFT && g->pos->alignment != FN_TB_RIGHT;
    for (fn_toolitem* i : items_of(g)) {
      if (!i->visible) continue;
      const bool mine = (i->kind == 1 && i->control && byWindow) ? reinterpret_cast<std::uintptr_t>(i->control) == h->idFrom
                                                                  : i->id == h->idFrom;
      if (mine) {
        found = i;
        return;
      }
    }
  });
  if (!found) return 0;
  // A drop-down reports its current member, so the help text is that of the command a click would
  // run.
  const std::uint16_t id = found->currentId ? found->currentId : found->id;
  std::uint32_t flags = 0x8000;
  if (ob_this* s = task_of(tb)) {
    for (rtmen* r : kvvm::toolbars::window_records(s, tb->frameWnd)) {
      if (r->id == id && !(r->flags & kvp::MF_POPUP)) {
        flags |= r->flags;
        break;
      }
    }
  }
  // Id and flags are packed as for a real menu selection: id 100 with flags 0x8000 gives
  // 0x80000064. The flags of the matching menu record, if one is found, are added to the base
  // value.
  usr::send_message(tb->notifyWnd, kvp::WM_MENUSELECT, id | (flags << 16), reinterpret_cast<kvp::LPARAM>(found->menu));
  return 0;
}

}  // extern "C"
