// The task's menu lists and the menu messages of windows.
#include "vm/window/fnmenu.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/containers/shlist.h"
#include "base/memory/kvstg.h"
#include "platform/user/menu/menu.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobject.h"
#include "vm/window/fnactobj.h"
#include "vm/window/fnattr.h"
#include "vm/window/fndispatch.h"
#include "vm/window/fnhelpbar.h"
#include "vm/window/fninit.h"
#include "vm/window/fnseams.h"

// The menu builder (vm/toolbars), which the window layer's own tests may
// leave out.
extern "C" KVVM_API __attribute__((weak)) void FN_MenuDestroyHidden(ob_this* s, kvp::HWND owner);
extern "C" KVVM_API __attribute__((weak)) void FN_MenuRecordFree(ob_this* s, rtmen* record);

namespace {

using kvvm::fn::task_state;

constexpr std::uint32_t kFirstCommandId = 10000;  // ids of script menus lie above it
// The largest id that fits the low 16 bits of wParam, where FN_WndMenuMessage reads the id of a
// WM_COMMAND.
constexpr std::uint32_t kLastCommandId = 65535;
constexpr std::uint32_t kMicroHelpAttr = 10;
// The flags word Windows sends with WM_MENUSELECT when a menu closes. All its bits are set, so it
// must be compared as a whole before single flags are tested.
constexpr std::uint32_t kMenuClosing = 0xFFFF;
constexpr std::int32_t kMdiClientId = 2000;
constexpr std::int32_t kKindFrame = 4, kKindSheet = 5;

// The weak symbol's address is null when nothing in the program defines it, so it is tested before
// the call.
void d_destroy_hidden_submenus(ob_this* s, kvp::HWND w) {
  if (FN_MenuDestroyHidden) {
    FN_MenuDestroyHidden(s, w);
    return;
  }
  kvvm::fn::missing(s, u"the menu builder's submenu release");
}
void d_record_free(ob_this* s, rtmen* r) {
  if (FN_MenuRecordFree) {
    FN_MenuRecordFree(s, r);
    return;
  }
  kvvm::fn::missing(s, u"the menu builder's record release");
}
const kvvm::fn::MenuSeams kDefaults = {KV_FN_MENU_SEAMS(KV_SEAM_DEFAULT)};
std::atomic<const kvvm::fn::MenuSeams*> g_seams{&kDefaults};
KV_SEAM_REGISTER(g_seamRegistration, "kvvm::fn::MenuSeams", KV_FN_MENU_SEAMS, *g_seams.load(), kDefaults);
// The acquire load pairs with the exchange in install_menu_seams, so a thread that sees a new
// table also sees its contents. Only the pointer is kept: an installed table must outlive its use.
const kvvm::fn::MenuSeams& menu_seams() { return *g_seams.load(std::memory_order_acquire); }

bool is_popup(const rtmen* r) { return (r->flags & kvp::MF_POPUP) != 0; }

// The first record of the menu list, then of the popup list, that matches.
template <typename F>
rtmen* find(ob_this* s, F&& match) {
  FnTaskState* task = task_state(s);
  if (!task) return nullptr;
  // The walk moves each list's one cursor and leaves it on the match. A lookup made between two
  // FN_MenuFindNext calls therefore changes where that walk goes on, and a match function must not
  // walk these lists itself.
  for (shlist* list : {task->menuList, task->popupList}) {
    if (!list) continue;
    for (auto* r = static_cast<rtmen*>(shlist_get_first(list)); r; r = static_cast<rtmen*>(shlist_get_next(list))) {
      if (match(r)) return r;
    }
  }
  return nullptr;
}

// Which list FN_MenuFindNext walks: the menu list, the popup list, or
// neither any more. Everything runs on the task's thread.
struct FindNextWalk {
  ob_this* session = nullptr;
  // Index into the lists array of FN_MenuFindNext. At 2 the walk is over, and further calls answer
  // null until a restart or a call for another session.
  int list = 0;
};
thread_local FindNextWalk t_walk;

// The event of a menu item's class by name, fired by its number.
std::int32_t fire(ob_this* s, OB_OBJECT* menu, const char16_t* name) {
  std::uint16_t token = FN_TOKEN_NONE;
  const std::uint16_t number = kvvm::fn::dispatch_seams().event_by_name(s, menu, name, &token);
  if (number != FN_TOKEN_NONE) FN_TriggerVtableEvent(s, menu, number);
  return 1;
}

}  // namespace

namespace kvvm::fn {

const MenuSeams& default_menu_seams() { return kDefaults; }
const MenuSeams* install_menu_seams(const MenuSeams* table) {
  // Returns the table that was in force, so a caller can put it back later.
  return g_seams.exchange(table ? table : &kDefaults, std::memory_order_acq_rel);
}

}  // namespace kvvm::fn

extern "C" {

void FN_MenuAttach(ob_this* s, rtmen* r) {
  FnTaskState* task = task_state(s);
  if (!task || !r) return;
  if (!task->menuList) task->menuList = shlist_new(task->storage ? task->storage : s->storage, nullptr);
  if (!task->menuList) return;
  // Moves the cursor to the end: shlist_addafter inserts behind the cursor, which an earlier walk
  // may have left anywhere.
  shlist_get_last(task->menuList);
  shlist_addafter(task->menuList, r);
  // The reference is registered under the address of the record's object field, and FN_MenuFree
  // gives the same address to take it back. An attached record must therefore stay where it is in
  // memory.
  if (r->object) r->object->ob_reflist_add(reinterpret_cast<void**>(&r->object), 0, __FILE__, __LINE__);
}

rtmen** FN_MenuCollect(ob_this* s, kvp::HWND owner, std::int32_t menuKey, std::int32_t* count) {
  *count = 0;
  FnTaskState* task = task_state(s);
  if (!task || !task->menuList) return nullptr;
  kvstg_context* storage = task->storage ? task->storage : s->storage;
  rtmen** out = nullptr;
  // Records are gathered in list order, and the popup list is not searched. The array grows by one
  // for each match: a new block is made, the old pointers copied, the old block freed. With three
  // matches, blocks of 1, 2 and 3 pointers are allocated and the last is returned.
  for (auto* r = static_cast<rtmen*>(shlist_get_first(task->menuList)); r;
       r = static_cast<rtmen*>(shlist_get_next(task->menuList))) {
    if (owner ? r->owner != owner : r->menuKey != menuKey) continue;
    auto* grown = static_cast<rtmen**>(kvstg_alc(storage, sizeof(rtmen*) * (*count + 1), nullptr));
    // When storage runs out the records found so far are still returned, and the count agrees with
    // them.
    if (!grown) break;
    for (std::int32_t i = 0; i < *count; ++i) grown[i] = out[i];
    if (out) kvstg_fee(storage, out);
    out = grown;
    out[(*count)++] = r;
  }
  return out;
}

rtmen* FN_MenuFind(ob_this* s, OB_OBJECT* menu) {
  return menu ? find(s, [&](const rtmen* r) { return r->object == menu; }) : nullptr;
}

rtmen* FN_MenuFindNext(ob_this* s, OB_OBJECT* menu, std::int32_t restart) {
  FnTaskState* task = task_state(s);
  if (!task || !menu) return nullptr;
  // Only the list index is kept here; the place within the list is the list's own cursor, so
  // nothing else may walk these lists between two calls. For an object with one record in each
  // list, a restart gives the menu-list record, the next call the popup record, and the one after
  // that null.
  if (restart || t_walk.session != s) t_walk = {s, 0};
  shlist* lists[] = {task->menuList, task->popupList};
  for (; t_walk.list < 2; ++t_walk.list) {
    shlist* list = lists[t_walk.list];
    if (!list) continue;
    // A restart (or the move to this list) begins at its first record;
    // otherwise the cursor stands on the record found last.
    auto* r = static_cast<rtmen*>(restart ? shlist_get_first(list) : shlist_get_next(list));
    restart = 1;  // the next list, if any, is walked from its start
    for (; r; r = static_cast<rtmen*>(shlist_get_next(list))) {
      if (r->object == menu) return r;
    }
  }
  return nullptr;
}

// The search covers the whole task and is not limited to one window, so it relies on ids being
// unique among the task's records.
rtmen* FN_MenuFindItemById(ob_this* s, std::uint32_t id) {
  return find(s, [&](const rtmen* r) { return r->id == id; });
}

rtmen* FN_MenuFindPopup(ob_this* s, kvp::HWND owner, kvp::HMENU submenu) {
  return find(s, [&](const rtmen* r) { return is_popup(r) && r->owner == owner && r->submenu == submenu; });
}

rtmen* FN_MenuFindItemByPosition(ob_this* s, kvp::HWND owner, kvp::HMENU submenu, std::int32_t position) {
  return find(s, [&](const rtmen* r) {
    return is_popup(r) && r->owner == owner && r->submenu == submenu && r->position == position;
  });
}

void FN_MenuFree(ob_this* s, kvp::HWND window) {
  FnTaskState* task = task_state(s);
  if (!task || !task->menuList) return;
  // Runs while the window's records are still in the list, before any of them is freed.
  menu_seams().destroy_hidden_submenus(s, window);
  shlist* list = task->menuList;
  bool removed = false;
  auto* r = static_cast<rtmen*>(shlist_get_first(list));
  while (r) {
    if (r->owner != window) {
      r = static_cast<rtmen*>(shlist_get_next(list));
      continue;
    }
    // The item is addressed by position, so a record with a negative position or a menu handle
    // that is no longer valid has no native item to restore.
    if (r->position >= 0 && kvp::usr::is_menu(r->menu)) {
      // The native item no longer points at the record: its data cleared,
      // drawn by the system again with the record's text.
      kvp::usr::MenuItemInfo info{};
      info.cbSize = sizeof(info);
      info.fMask = kvp::MIIM_TYPE | kvp::MIIM_DATA;
      // An item without data is left as it is; only one that carries data is rewritten.
      if (kvp::usr::get_menu_item_info(r->menu, static_cast<std::uint32_t>(r->position), true, &info) &&
          info.dwItemData) {
        info.dwItemData = 0;
        info.fType &= ~kvp::MFT_OWNERDRAW;
        // The item is set while the record still owns its text, so this has to come before
        // record_free.
        info.dwTypeData = r->text;
        kvp::usr::set_menu_item_info(r->menu, static_cast<std::uint32_t>(r->position), true, &info);
      }
    }
    if (r->object) r->object->ob_reflist_remove(reinterpret_cast<void**>(&r->object));
    // Cleared once the reference is given back, so record_free receives a record without an
    // object.
    r->object = nullptr;
    shlist_remove(list);
    menu_seams().record_free(s, r);
    removed = true;
    // The removal has already changed the cursor, so the loop goes on from the current record;
    // stepping to the next one here could pass over a record unseen.
    r = static_cast<rtmen*>(shlist_get_curr(list));
  }
  // A list emptied here is deleted and its pointer cleared, so that FN_MenuAttach makes a new one.
  // If no record was removed the list stays.
  if (removed && shlist_get_count(list) == 0) {
    shlist_delete(list);
    task->menuList = nullptr;
  }
}

std::uint32_t FN_MenuNextCommandId(ob_this* s) {
  FnTaskState* task = task_state(s);
  if (!task) return 0;
  // The popup list is consulted only when the task has no menu list; the two are not combined.
  shlist* list = task->menuList ? task->menuList : task->popupList;
  // Starting at 10000 makes 10001 the first id given out, even with no list or with only smaller
  // ids in it.
  std::uint32_t highest = kFirstCommandId;
  std::vector<bool> used;
  if (list) {
    for (auto* r = static_cast<rtmen*>(shlist_get_last(list)); r; r = static_cast<rtmen*>(shlist_get_prev(list))) {
      // Popup records are skipped, so their ids neither raise the highest id nor count as used.
      if (is_popup(r)) continue;
      highest = std::max<std::uint32_t>(highest, r->id);
      if (r->id > kFirstCommandId) {
        if (used.size() <= r->id) used.resize(r->id + 1u);
        used[r->id] = true;
      }
    }
  }
  // With ids 10001 and 10005 the answer is 10006; the gap is left alone. Once 65535 is taken, the
  // search below fills gaps, and the same two ids beside it give 10002.
  if (highest < kLastCommandId) return highest + 1;
  // Past the last id: the lowest one no record uses, else none.
  for (std::uint32_t id = kFirstCommandId + 1; id <= kLastCommandId; ++id) {
    if (id >= used.size() || !used[id]) return id;
  }
  return 0;
}

std::int32_t FN_WndMenuMessage(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam, kvp::LPARAM lParam) {
  CTLDATA* record = FN_GetCtlData(window);
  ob_this* s = FN_WndGetTaskContext(window);
  if (!s) return 0;
  const std::int32_t kind = record ? FN_WndKind(record) : 0;
  kvp::HWND sheet = nullptr;
  if (kind == kKindFrame) {
    kvp::HWND client = kvp::usr::get_dlg_item(window, kMdiClientId);
    sheet = client ? reinterpret_cast<kvp::HWND>(kvp::usr::send_message(client, kvp::WM_MDIGETACTIVE, 0, 0)) : nullptr;
    if (sheet) {
      // The active sheet gets the message first. A nonzero answer ends the matter; on 0 the frame
      // looks among its own records.
      if (const kvp::LRESULT r = kvp::usr::send_message(sheet, message, wParam, lParam)) return static_cast<std::int32_t>(r);
    }
  }
  const auto low = static_cast<std::uint32_t>(wParam & 0xFFFF);
  const auto high = static_cast<std::uint32_t>((wParam >> 16) & 0xFFFF);
  rtmen* item = nullptr;
  switch (message) {
    case kvp::WM_MENUSELECT:
      // This test comes first because the closing value also has the MF_POPUP bit set and would
      // otherwise be looked up as a submenu.
      if (high == kMenuClosing || (high & kvp::MF_SEPARATOR)) {
        // No item: closing, or a separator.
      } else if (high & kvp::MF_POPUP) {
        // For an item that opens a submenu the low word is its position in the menu, not a command
        // id, so the submenu handle is fetched and used for the lookup.
        item = FN_MenuFindPopup(s, window, kvp::usr::get_sub_menu(reinterpret_cast<kvp::HMENU>(lParam),
                                                                   static_cast<std::int32_t>(low)));
      } else {
        item = FN_MenuFindItemById(s, low);
      }
      // Called for a null item too, which clears the line, and before the enabled test below, so a
      // disabled item still shows its help.
      FN_MenuShowMicroHelp(s, item, window, high);
      break;
    case kvp::WM_COMMAND:
      item = FN_MenuFindItemById(s, low);
      break;
    case kvp::WM_INITMENUPOPUP: {
      auto popup = reinterpret_cast<kvp::HMENU>(wParam);
      auto position = static_cast<std::int32_t>(lParam & 0xFFFF);
      if (kind == kKindFrame || kind == kKindSheet) {
        kvp::usr::MenuItemInfo info{};
        info.cbSize = sizeof(info);
        info.fMask = kvp::MIIM_DATA;
        const bool data = kvp::usr::get_menu_item_info(popup, 0, true, &info) && info.dwItemData;
        // For a frame the active sheet's state counts, for a sheet its own. If the popup's first
        // item carries no data and that window is maximised, bar position 3 is looked up as 2.
        kvp::HWND zoomed = kind == kKindFrame ? sheet : window;
        // The maximised sheet's system menu takes the bar's first place.
        if (!data && zoomed && kvp::usr::is_zoomed(zoomed)) --position;
      }
      item = FN_MenuFindItemByPosition(s, window, popup, position);
      break;
    }
    default:
      return 0;
  }
  if (!item || !item->enabled || !item->object) return 0;
  FnTaskState* task = task_state(s);
  if (message == kvp::WM_MENUSELECT) return fire(s, item->object, u"selected");
  const bool initPopup = message == kvp::WM_INITMENUPOPUP;
  // The flag is set just while the clicked event of an opening popup runs; a WM_COMMAND click
  // leaves it alone.
  if (initPopup && task) task->menuEventRunning = 1;
  fire(s, item->object, u"clicked");
  if (initPopup && task) task->menuEventRunning = 0;
  // Passing the closing value with no record clears the frame's help line after the command has
  // run.
  if (message == kvp::WM_COMMAND && kind == kKindFrame) FN_MenuShowMicroHelp(s, nullptr, window, kMenuClosing);
  return 1;
}

void FN_MenuShowMicroHelp(ob_this* s, rtmen* r, kvp::HWND window, std::uint32_t flags) {
  const char16_t* text = nullptr;
  if (r && r->object && flags != kMenuClosing) text = kvvm::fn::Attrs(s, r->object).text(kMicroHelpAttr);
  menu_seams().set_micro_help(window, text);
}

}  // extern "C"
