// The menus of script windows.
#include "vm/toolbars/tbmenu.h"
#include "vm/toolbars/tbfrommenu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "base/render/menu/menurenderer.h"
#include "platform/user/input.h"
#include "platform/gdi/gdi.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnwndopen.h"
#include "platform/user/menu/menu.h"
#include "platform/user/sysparams.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/objapi.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/window/fnattr.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"
#include "vm/window/fnmenu.h"
#include "vm/window/fnseams.h"
#include "vm/window/fntask.h"

namespace usr = kvp::usr;
using kvvm::fn::Attrs;
using kvvm::fn::task_state;

namespace {

// Attributes of the menu class.
enum : std::uint32_t {
  kEnabled = 4, kChecked = 5, kShiftToRight = 19, kMenuStyle = 23, kTextColor = 24, kBackColor = 25,
  kHighlightColor = 26, kTextSize = 27, kWeight = 28, kFaceName = 32, kItalic = 33, kUnderline = 34,
  kTitleText = 35, kTitleBackColor = 36, kBitmapBackColor = 37, kTitles = 38, kBitmaps = 39,
  kTitleGradient = 41, kBitmapGradient = 48
};
constexpr std::uint16_t kStateMask = 0x108B;
constexpr std::uint16_t kTypeMask = 0x6B64;
constexpr std::uint16_t kRightToLeftType = 0x6000;
constexpr std::uint32_t kFirstId = 10000, kLastId = 65535;
constexpr std::int32_t kMdiClientId = 2000;
constexpr std::int32_t kErrNullObject = 20502;
const auto kPlaceholder = reinterpret_cast<kvp::HWND>(static_cast<std::intptr_t>(-1));

bool d_menu_inherits(ob_this* s, OB_OBJECT* menu) {
  return ob_is_class_inherited(s, ob_get_obinst_class_hndl(s, menu)) != 0;
}
void d_update_toolbar_items(ob_this* s, rtmen* r) { FN_ToolItemSyncMenu(s, r, kEnabled); }
const kvvm::toolbars::MenuBuildSeams kDefaults = {KV_TB_MENU_BUILD_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const kvvm::toolbars::MenuBuildSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::toolbars::MenuBuildSeams", KV_TB_MENU_BUILD_SEAMS, *g_seams.load(), kDefaults);
const kvvm::toolbars::MenuBuildSeams& seams() { return *g_seams.load(std::memory_order_acquire); }

kvstg_context* storage_of(ob_this* s) {
  FnTaskState* task = task_state(s);
  return task && task->storage ? task->storage : s->storage;
}

bool has_submenu(const rtmen* r) { return (r->flags & kvp::MF_POPUP) != 0; }
bool is_separator(const rtmen* r) { return (r->flags & kvp::MF_SEPARATOR) != 0; }

// ---- Command ids ----

// The thread's counter and the ids it must not hand out: those of the
// task's records when the build started, and those given since.
struct IdCounter {
  std::uint32_t next = kFirstId + 1;
  std::vector<bool> used = std::vector<bool>(kLastId + 1);
};
thread_local IdCounter t_ids;

void mark_list(shlist* list, std::uint32_t* highest) {
  if (!list) return;
  for (auto* r = static_cast<rtmen*>(shlist_get_first(list)); r; r = static_cast<rtmen*>(shlist_get_next(list))) {
    if (has_submenu(r) || is_separator(r)) continue;
    t_ids.used[r->id] = true;
    if (highest) *highest = std::max<std::uint32_t>(*highest, r->id);
  }
}

void restart_ids(ob_this* s) {
  std::fill(t_ids.used.begin(), t_ids.used.end(), false);
  std::uint32_t highest = kFirstId;
  FnTaskState* task = task_state(s);
  if (task) {
    shlist* counted = task->menuList ? task->menuList : task->popupList;
    mark_list(counted, &highest);
    mark_list(counted == task->menuList ? task->popupList : task->menuList, nullptr);
  }
  t_ids.next = highest + 1;
}

// The next free id, 0 when none is left.
std::uint16_t take_id() {
  std::uint32_t id = t_ids.next;
  while (id <= kLastId && t_ids.used[id]) ++id;
  if (id > kLastId) {
    for (id = kFirstId + 1; id <= kLastId && t_ids.used[id]; ++id) {
    }
    if (id > kLastId) return 0;
  }
  t_ids.used[id] = true;
  t_ids.next = id + 1;
  return static_cast<std::uint16_t>(id);
}

// ---- Records ----

rtmen* new_record(ob_this* s) {
  auto* r = static_cast<rtmen*>(kvstg_alc(storage_of(s), sizeof(rtmen), nullptr));
  if (r) std::memset(r, 0, sizeof *r);
  if (r) r->pictureTransparent = -1;
  return r;
}

void set_boolean(ob_this* s, OB_OBJECT* o, std::uint32_t field, bool on) {
  const OT_DATA_NODE v{on ? 1u : 0u, 0x0500, OT_BOOLEAN};
  ob_set_field(s, o, field, &v);
}
void set_long(ob_this* s, OB_OBJECT* o, std::uint32_t field, std::uint32_t value) {
  ob_set_long_field(s, o, field, static_cast<std::int32_t>(value));
}

// The items of a menu object, reordered for an inherited menu: those not
// shifted to the right first, then those that are, each in their order.
std::vector<OB_OBJECT*> items_of(ob_this* s, const rtmen* r, bool inherited) {
  std::vector<OB_OBJECT*> items;
  for (OB_OBJECT** p = r->items; p && *p; ++p) items.push_back(*p);
  if (inherited) {
    std::stable_partition(items.begin(), items.end(),
                          [&](OB_OBJECT* o) { return !o || !Attrs(s, o).on(kShiftToRight); });
  }
  return items;
}

// A sub-item of a rendered menu takes the renderer's look when it has none.
void inherit_look(ob_this* s, OB_OBJECT* o, KVBaseMenuRenderer* base) {
  auto* r = static_cast<KVContempMenuRenderer*>(base);
  Attrs a(s, o);
  if (a.i16(kMenuStyle) != 0) return;
  a.set16(kMenuStyle, 1);
  set_boolean(s, o, kTitles, r->GetShowTitleBar() != 0);
  set_long(s, o, kTitleBackColor, r->GetTitleBarColor());
  set_boolean(s, o, kTitleGradient, true);
  kvvm::fn::set_text(s, o, kFaceName, r->GetFontFamiy() ? r->GetFontFamiy() : u"");
  a.set16(kTextSize, static_cast<std::int16_t>(r->GetPointSize()));
  a.set16(kWeight, r->GetFontBold() ? 700 : 400);
  set_boolean(s, o, kItalic, r->GetTitleFontItalic() != 0);
  set_boolean(s, o, kUnderline, r->GetTitleFontUnderline() != 0);
  set_long(s, o, kTextColor, r->GetTextColor());
  set_long(s, o, kBackColor, r->GetTextBKColor());
  set_long(s, o, kHighlightColor, r->GetHighlightColor());
  set_boolean(s, o, kBitmaps, r->GetShowBitmaps() != 0);
  set_boolean(s, o, kBitmapGradient, r->GetBitmapBKGradient() != 0);
  set_long(s, o, kBitmapBackColor, r->GetBitmapBKColor());
}

// The native item of a record at a position of its container, its state
// and type bits given (old bits of an earlier build may stand in).
bool put_native(const rtmen* r, kvp::HMENU into, std::int32_t position, std::uint16_t bits, bool rightToLeft) {
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_STATE | kvp::MIIM_FTYPE | kvp::MIIM_ID | kvp::MIIM_SUBMENU | kvp::MIIM_DATA;
  info.fState = bits & kStateMask;
  info.fType = bits & kTypeMask;
  if (!(bits & kvp::MF_SEPARATOR)) {
    info.fMask |= kvp::MIIM_STRING;
    info.dwTypeData = r->text;
  }
  if (r->renderer) {
    info.fType |= kvp::MFT_OWNERDRAW;
    info.dwItemData = reinterpret_cast<std::uintptr_t>(r);
  }
  if (rightToLeft) info.fType |= kRightToLeftType;
  if (has_submenu(r)) {
    info.hSubMenu = r->submenu;
  } else {
    info.wID = r->id;
  }
  return usr::insert_menu_item(into, static_cast<std::uint32_t>(position), true, &info);
}

// The state and type bits of the item at a position of an earlier build's
// menu; the record's own when that menu has no such item.
std::uint16_t bits_from(kvp::HMENU old, std::int32_t position, std::uint16_t own) {
  if (!old) return own;
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_STATE | kvp::MIIM_FTYPE;
  if (!usr::get_menu_item_info(old, static_cast<std::uint32_t>(position), true, &info)) return own;
  const auto bits = static_cast<std::uint16_t>((info.fState & kStateMask) | (info.fType & kTypeMask));
  return static_cast<std::uint16_t>(bits | (own & kvp::MF_POPUP));
}

// The submenu that an earlier build made for the same object (a PopMenu's
// window records are then the second list).
kvp::HMENU old_submenu(ob_this* s, OB_OBJECT* o) {
  FnTaskState* task = task_state(s);
  if (!task || !task->popupList) return nullptr;
  for (auto* r = static_cast<rtmen*>(shlist_get_first(task->popupList)); r;
       r = static_cast<rtmen*>(shlist_get_next(task->popupList))) {
    if (r->object == o && r->submenu) return r->submenu;
  }
  return nullptr;
}

struct Build {
  ob_this* s;
  kvp::HWND owner;
  kvp::HMENU bar;
  bool inherited;
  bool rightToLeft;
  std::vector<rtmen*> made;
};

// Builds the records and native items of one menu level; the first record.
rtmen* build_level(Build& b, kvp::HMENU into, const std::vector<OB_OBJECT*>& items, rtmen* parent, bool top,
                   kvp::HMENU old) {
  ob_this* s = b.s;
  KVBaseMenuRenderer* shared = nullptr;
  rtmen* first = nullptr;
  rtmen* last = nullptr;
  std::int32_t visible = 0;
  bool defaultKept = false;
  bool firstItem = true;
  for (OB_OBJECT* o : items) {
    if (!o) continue;
    rtmen* r = new_record(s);
    if (!r) continue;
    if (!top && parent && parent->renderer) inherit_look(s, o, parent->renderer);
    FN_FieldGetMN(s, o, r, firstItem ? 1 : 0);
    if (firstItem) {
      shared = r->renderer;
      if (shared) {
        shared->AddRef();
        if (top) shared->AddRef();  // the bar's own reference, released with its first record
        shared->Init(into, top ? 1 : 0);
      }
    } else if (shared) {
      r->renderer = shared;
      shared->AddRef();
    }
    r->object = o;
    r->owner = b.owner;
    r->parent = parent;
    r->topLevel = top ? 1 : 0;
    r->container = into;
    if (!top && !has_submenu(r) && r->text && std::u16string_view(r->text) == u"-") {
      r->flags = static_cast<std::uint16_t>((r->flags & ~kvp::MF_POPUP) | kvp::MF_SEPARATOR);
      r->text = nullptr;
    }
    if (has_submenu(r)) {
      r->menu = into;
      r->submenu = usr::create_menu();
      const std::vector<OB_OBJECT*> sub = items_of(s, r, b.inherited);
      r->firstChild = build_level(b, r->submenu, sub, r, false, old_submenu(s, o));
    } else if (!is_separator(r)) {
      r->menu = b.bar;
      r->id = take_id();
      if (!r->id) {  // no command id is free: the item stays out
        FN_MenuRecordFree(s, r);
        continue;
      }
    } else {
      r->menu = b.bar;
    }
    if (r->visible) {
      if (r->flags & kvp::MF_DEFAULT) {
        if (defaultKept) r->flags = static_cast<std::uint16_t>(r->flags & ~kvp::MF_DEFAULT);
        defaultKept = true;
      }
      r->position = visible++;
      if (has_submenu(r)) r->id = static_cast<std::uint16_t>(r->position);
      const std::uint16_t bits = bits_from(old, r->position, r->flags);
      put_native(r, into, r->position, bits, b.rightToLeft);
    } else {
      r->position = -1;
    }
    if (r->renderer) kvshared::menu::register_record(r);
    if (!first) first = r;
    if (last) last->nextSibling = r;
    last = r;
    r->firstSibling = first;
    b.made.push_back(r);
    if (b.owner) FN_FieldGetEnhancedMN(s, o, r);
    if (top && firstItem && shared) {
      // The bar's background in the first item's colour.
      const kvp::HBRUSH brush =
          kvp::gdi::create_solid_brush(kvvm::fn::seams().color_to_rgb(Attrs(s, o).u32(kBackColor)));
      usr::MenuInfo info{};
      info.cbSize = sizeof info;
      info.fMask = kvp::MIM_BACKGROUND;
      info.hbrBack = brush;
      usr::set_menu_info(into, &info);
      if (kvp::HBRUSH previous = shared->GetMenuBarBrush()) kvp::gdi::delete_object(previous);
      shared->SetMenuBarBrush(brush);
      shared->SetMenuBarColor(kvvm::fn::seams().color_to_rgb(Attrs(s, o).u32(kBackColor)));
    }
    firstItem = false;
  }
  return first;
}

// The records of an object's sub-items as a fresh menu built into `into`.
rtmen* build_items(Build& b, kvp::HMENU into, OB_OBJECT* menu, rtmen* parent, bool top, kvp::HMENU old) {
  rtmen head{};
  FN_FieldGetMN(b.s, menu, &head, 0);
  const std::vector<OB_OBJECT*> items = items_of(b.s, &head, b.inherited);
  kvvm::fn::release(b.s, head.items);
  return build_level(b, into, items, parent, top, old);
}

void finish(Build& b) {
  if (!b.owner) {
    for (rtmen* r : b.made) FN_MenuRecordFree(b.s, r);
  } else {
    for (rtmen* r : b.made) FN_MenuAttach(b.s, r);
  }
  b.made.clear();
}

bool right_to_left(kvp::HWND w) {
  return w && w != kPlaceholder && (usr::get_window_long(w, kvp::GWL_EXSTYLE) & kvp::WS_EX_RIGHT);
}

// Renumbers the visible records of a record's menu.
void renumber(rtmen* r) {
  std::int32_t position = 0;
  for (rtmen* m = r->firstSibling ? r->firstSibling : r; m; m = m->nextSibling) {
    if (m->visible) {
      m->position = position++;
      if (has_submenu(m)) m->id = static_cast<std::uint16_t>(m->position);
    } else {
      m->position = -1;
    }
  }
}

// Whether a bar's first item is a maximised sheet's system menu: an item
// without text or, drawn by a renderer, one whose submenu starts with the
// restore command.
bool system_menu_first(kvp::HMENU bar) {
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA | kvp::MIIM_SUBMENU | kvp::MIIM_FTYPE;
  if (!usr::get_menu_item_info(bar, 0, true, &info)) return false;
  if (info.dwItemData) {
    return info.hSubMenu && usr::get_menu_item_id(info.hSubMenu, 0) == kvp::SC_RESTORE;
  }
  char16_t text[4] = {};
  return usr::get_menu_string(bar, 0, text, 4, kvp::MF_BYPOSITION) == 0;
}

// 1 when a maximised sheet's system menu holds the first place of the bar
// that shows the record's item.
std::int32_t system_menu_offset(const rtmen* r) {
  if (!r->topLevel || !r->owner || r->owner == kPlaceholder) return 0;
  const CTLDATA* record = FN_GetCtlData(r->owner);
  const std::int32_t kind = record ? FN_WndKind(record) : -1;
  if (kind == FN_KIND_SHEET) return usr::is_zoomed(r->owner) ? 1 : 0;
  if (kind == FN_KIND_FRAME) {
    kvp::HWND client = usr::get_dlg_item(r->owner, kMdiClientId);
    auto active = client ? reinterpret_cast<kvp::HWND>(usr::send_message(client, kvp::WM_MDIGETACTIVE, 0, 0)) : nullptr;
    return active && usr::is_zoomed(active) ? 1 : 0;
  }
  return 0;
}

// The window whose bar shows a menu-bar record's item: a sheet's frame for
// a sheet, else the owner.
kvp::HWND bar_window(const rtmen* r) {
  const CTLDATA* record = FN_GetCtlData(r->owner);
  if (record && FN_WndKind(record) == FN_KIND_SHEET) {
    kvp::HWND client = usr::get_parent(r->owner);
    return client ? usr::get_parent(client) : r->owner;
  }
  return r->owner;
}

// Records of the task's lists, menu list first.
template <typename F>
void each_record(ob_this* s, F&& f) {
  FnTaskState* task = task_state(s);
  if (!task) return;
  for (shlist* list : {task->menuList, task->popupList}) {
    if (!list) continue;
    for (auto* r = static_cast<rtmen*>(shlist_get_first(list)); r; r = static_cast<rtmen*>(shlist_get_next(list))) {
      if (f(r)) return;
    }
  }
}
bool known_record(ob_this* s, const void* p) {
  bool found = false;
  each_record(s, [&](rtmen* r) { return found = (r == p); });
  return found;
}

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

std::int32_t check(ob_this* s, bool on) {
  OB_OBJECT* o = receiver(s);
  if (!o) return kvvm::sysfunc::null_result(s);
  rtmen* r = FN_MenuFind(s, o);
  if (!r || !r->visible || has_submenu(r) || is_separator(r)) return kvvm::sysfunc::int_result(s, -1);
  if (usr::check_menu_item(r->menu, r->id, kvp::MF_BYCOMMAND | (on ? kvp::MF_CHECKED : kvp::MF_UNCHECKED)) ==
      0xFFFFFFFFu) {
    return kvvm::sysfunc::int_result(s, -1);
  }
  set_boolean(s, o, kChecked, on);
  r->flags = static_cast<std::uint16_t>(on ? (r->flags | kvp::MF_CHECKED) : (r->flags & ~kvp::MF_CHECKED));
  return kvvm::sysfunc::int_result(s, 1);
}

std::int32_t enable(ob_this* s, bool on) {
  OB_OBJECT* o = receiver(s);
  if (!o) return kvvm::sysfunc::null_result(s);
  set_boolean(s, o, kEnabled, on);
  std::int32_t result = -1;
  for (rtmen* r = FN_MenuFindNext(s, o, 1); r; r = FN_MenuFindNext(s, o, 0)) {
    result = FN_MenuEnableItem(s, r, on ? 0 : 1);
  }
  return kvvm::sysfunc::int_result(s, result);
}

// The window a PopMenu belongs to: the first of the task's current and
// frame windows that is the active window or inside it, else the active one.
kvp::HWND popup_owner(ob_this* s) {
  kvp::HWND active = usr::get_active_window();
  FnTaskState* task = task_state(s);
  if (task) {
    for (kvp::HWND w : {task->currentWindow, task->frameWindow}) {
      if (w && active && (w == active || usr::is_child(active, w))) return w;
    }
  }
  return active;
}

}  // namespace

namespace kvvm::toolbars {

const MenuBuildSeams& default_menu_build_seams() { return kDefaults; }
const MenuBuildSeams* install_menu_build_seams(const MenuBuildSeams* table) {
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::toolbars

extern "C" {

kvp::HMENU FN_MenuBarCreate(ob_this* s, OB_OBJECT* menu, kvp::HWND owner, std::int32_t rightToLeft) {
  if (!s || !menu) return nullptr;
  restart_ids(s);
  kvp::HMENU bar = usr::create_menu();
  if (!bar) return nullptr;
  Build b{s, owner, bar, seams().menu_inherits(s, menu), rightToLeft != 0, {}};
  build_items(b, bar, menu, nullptr, true, nullptr);
  finish(b);
  return bar;
}

kvp::HMENU FN_WndAttachMenu(ob_this* s, FN_MENU_ATTACH* creation, OB_OBJECT* menu) {
  if (!creation || !menu) return nullptr;
  creation->menuBar = FN_MenuBarCreate(s, menu, kPlaceholder, (creation->exStyle & kvp::WS_EX_RIGHT) ? 1 : 0);
  creation->menuRecords = FN_MenuCollect(s, kPlaceholder, 0, &creation->menuRecordCount);
  return creation->menuBar;
}

void* FN_MenuBuildAccel(ob_this*, FN_MENU_ATTACH* creation, kvp::HWND window) {
  if (!creation) return nullptr;
  std::vector<usr::Accel> entries;
  for (std::int32_t i = 0; i < creation->menuRecordCount; ++i) {
    rtmen* r = creation->menuRecords[i];
    r->owner = window;
    // Only command items take keys: the id of an item with a submenu is a position.
    if ((r->shortcut & 0xFF) == 0 || has_submenu(r) || is_separator(r)) continue;
    std::uint8_t virt = kvp::FVIRTKEY | kvp::FNOINVERT;
    if (r->shortcut & 0x400) virt |= kvp::FSHIFT;
    if (r->shortcut & 0x100) virt |= kvp::FCONTROL;
    if (r->shortcut & 0x200) virt |= kvp::FALT;
    entries.push_back({virt, 0, static_cast<std::uint16_t>(r->shortcut & 0xFF), r->id});
  }
  if (entries.empty()) return nullptr;
  return usr::create_accelerator_table(entries.data(), static_cast<std::int32_t>(entries.size()));
}

void FN_MenuFreeRecords(ob_this* s, FN_MENU_ATTACH* creation) {
  if (!creation) return;
  if (creation->menuRecords) kvstg_fee(storage_of(s), creation->menuRecords);
  creation->menuRecords = nullptr;
  creation->menuRecordCount = 0;
}

void FN_MenuRecordFree(ob_this* s, rtmen* r) {
  if (!r) return;
  if (r->renderer) {
    kvshared::menu::unregister_record(r);
    // The first record of a rendered bar also carries the bar's reference.
    const bool barsFirst = r->topLevel && r->firstSibling == r;
    KVBaseMenuRenderer* renderer = r->renderer;
    r->renderer = nullptr;
    if (barsFirst && renderer->Release() == 0) renderer = nullptr;
    if (renderer) renderer->Release();
  }
  kvvm::fn::release(s, r->items);
  kvstg_fee(storage_of(s), r);
}

void FN_MenuShowItem(ob_this* s, rtmen* r, std::int32_t visible) {
  (void)s;
  if (!r || (r->visible != 0) == (visible != 0)) return;
  const std::int32_t offset = system_menu_offset(r);
  if (!visible) {
    usr::remove_menu(r->container, static_cast<std::uint32_t>(r->position + offset), kvp::MF_BYPOSITION);
    r->visible = 0;
    renumber(r);
  } else {
    r->visible = 1;
    renumber(r);
    put_native(r, r->container, r->position + offset, r->flags, right_to_left(r->owner));
  }
  if (r->topLevel) usr::draw_menu_bar(bar_window(r));
}

std::int32_t FN_MenuEnableItem(ob_this* s, rtmen* r, std::int32_t disable) {
  if (!r) return -1;
  if (is_separator(r)) return 1;
  const std::uint32_t grey = disable ? kvp::MF_GRAYED : kvp::MF_ENABLED;
  bool done = false;
  if (r->visible) {
    if (has_submenu(r)) {
      std::int32_t position = r->position;
      if (r->topLevel && usr::get_menu(bar_window(r)) == r->menu && system_menu_first(r->menu)) ++position;
      done = usr::enable_menu_item(r->menu, static_cast<std::uint32_t>(position), kvp::MF_BYPOSITION | grey) !=
             0xFFFFFFFFu;
    } else {
      done = usr::enable_menu_item(r->menu, r->id, kvp::MF_BYCOMMAND | grey) != 0xFFFFFFFFu;
    }
  }
  if (!done) {
    usr::MenuItemInfo info{};
    info.cbSize = sizeof info;
    info.fMask = kvp::MIIM_STATE;
    if (usr::get_menu_item_info(r->container, r->id, false, &info)) {
      info.fState &= ~kvp::MFS_GRAYED;
      if (disable) info.fState |= kvp::MFS_GRAYED;
      usr::set_menu_item_info(r->container, r->id, false, &info);
    }
  }
  r->enabled = disable ? 0 : 1;
  r->flags = static_cast<std::uint16_t>(disable ? (r->flags | kvp::MF_GRAYED) : (r->flags & ~kvp::MF_GRAYED));
  if (r->object) set_boolean(s, r->object, kEnabled, !disable);
  if (r->visible && r->topLevel) usr::draw_menu_bar(bar_window(r));
  seams().update_toolbar_items(s, r);
  return done ? 1 : -1;
}

void FN_MenuDestroyHidden(ob_this* s, kvp::HWND owner) {
  FnTaskState* task = task_state(s);
  if (!task || !task->menuList) return;
  for (auto* r = static_cast<rtmen*>(shlist_get_first(task->menuList)); r;
       r = static_cast<rtmen*>(shlist_get_next(task->menuList))) {
    if (r->owner != owner || !has_submenu(r) || r->visible || !r->submenu) continue;
    usr::destroy_menu(r->submenu);
    r->submenu = nullptr;
  }
}

std::int32_t fnCheck(ob_this* s, std::uint32_t) { return check(s, true); }
std::int32_t fnUnCheck(ob_this* s, std::uint32_t) { return check(s, false); }
std::int32_t fnEnable(ob_this* s, std::uint32_t) { return enable(s, true); }
std::int32_t fnDisable(ob_this* s, std::uint32_t) { return enable(s, false); }

std::int32_t fnPopMenu(ob_this* s, std::uint32_t) {
  namespace sf = kvvm::sysfunc;
  bool nullX = false, nullY = false;
  const std::int32_t x = sf::int_arg(s, &nullX);
  const std::int32_t y = sf::int_arg(s, &nullY);
  OB_OBJECT* o = receiver(s);
  if (!o || nullX || nullY) return sf::null_result(s);
  rtmen* head = new_record(s);
  if (!head) return sf::int_result(s, -1);
  FN_FieldGetMN(s, o, head, 0);
  if (!has_submenu(head)) {
    FN_MenuRecordFree(s, head);
    return sf::raise(s, kErrNullObject);
  }
  FnTaskState* task = task_state(s);
  restart_ids(s);
  kvp::HMENU popup = usr::create_popup_menu();
  if (!popup || !task) {
    FN_MenuRecordFree(s, head);
    return sf::int_result(s, -1);
  }
  kvp::HWND owner = popup_owner(s);
  const bool rtl = right_to_left(owner);
  // The popup's records form the menu list for the while; the window's own
  // are searched second.
  shlist* setAside = task->popupList;
  task->popupList = task->menuList;
  task->menuList = nullptr;
  head->submenu = usr::create_menu();
  Build b{s, owner, popup, seams().menu_inherits(s, o), rtl, {}};
  rtmen* first = build_level(b, head->submenu, items_of(s, head, b.inherited), head, false, old_submenu(s, o));
  finish(b);
  const char16_t* title = Attrs(s, o).text(kTitleText);
  if (title && *title && first && first->renderer) static_cast<KVContempMenuRenderer*>(first->renderer)->SetTitleBarText(title);
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_SUBMENU | kvp::MIIM_FTYPE | kvp::MIIM_STRING;
  info.fType = rtl ? kRightToLeftType : 0;
  info.hSubMenu = head->submenu;
  info.dwTypeData = const_cast<char16_t*>(u"");
  usr::insert_menu_item(popup, 0, true, &info);
  kvp::usr::Point at{kvvm::fn::seams().convert_units(x, 3), kvvm::fn::seams().convert_units(y, 4)};
  usr::client_to_screen(owner, &at);
  usr::track_popup_menu(head->submenu, kvp::TPM_RIGHTBUTTON | (rtl ? kvp::TPM_RIGHTALIGN : 0), at.x, at.y, 0, owner,
                        nullptr);
  // The chosen item's Clicked runs before PopMenu returns.
  kvp::usr::Message queued{};
  if (owner && usr::peek_message(&queued, owner, kvp::WM_COMMAND, kvp::WM_COMMAND, kvp::PM_REMOVE)) {
    usr::dispatch_message(&queued);
  }
  // Clean-up: the popup's records go; records of other windows made
  // meanwhile join the window's list, which becomes the menu list again.
  FN_MenuFree(s, owner);
  shlist* made = task->menuList;
  task->menuList = task->popupList;
  task->popupList = setAside;
  if (made) {
    for (void* r = shlist_get_first(made); r; r = shlist_get_next(made)) {
      if (!task->menuList) task->menuList = shlist_new(storage_of(s), nullptr);
      shlist_get_last(task->menuList);
      shlist_addafter(task->menuList, r);
    }
    shlist_delete(made);
  }
  usr::destroy_menu(popup);
  head->submenu = nullptr;
  FN_MenuRecordFree(s, head);
  return sf::int_result(s, 1);
}

std::int32_t fnGetMenuString(ob_this* s, std::uint32_t) {
  namespace sf = kvvm::sysfunc;
  bool n1 = false, n2 = false, n4 = false;
  const std::uint32_t handle = sf::ulong_arg(s, &n1);
  const std::int32_t position = sf::int_arg(s, &n2);
  const sf::Variable target = sf::variable_arg(s);
  const std::int32_t most = sf::int_arg(s, &n4);
  if (n1 || n2 || n4 || !target.arg) return sf::null_result(s);
  auto menu = reinterpret_cast<kvp::HMENU>(static_cast<std::uintptr_t>(handle));
  usr::MenuItemInfo info{};
  info.cbSize = sizeof info;
  info.fMask = kvp::MIIM_DATA;
  // Only item data that names one of the task's records is followed.
  if (!usr::get_menu_item_info(menu, 0, true, &info) || !info.dwItemData || !known_record(s, reinterpret_cast<void*>(info.dwItemData))) {
    return sf::int_result(s, -1);
  }
  const auto* first = reinterpret_cast<const rtmen*>(info.dwItemData);
  for (const rtmen* r = first; r; r = r->nextSibling) {
    if (r->position != position) continue;
    if (!r->text) break;
    std::u16string_view text(r->text);
    if (most >= 0 && text.size() > static_cast<std::size_t>(most)) text = text.substr(0, static_cast<std::size_t>(most));
    sf::assign_text(s, target, text);
    return sf::int_result(s, 1);
  }
  return sf::int_result(s, -1);
}

}  // extern "C"
