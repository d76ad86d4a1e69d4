#pragma once
// The menus of script windows: a menu object's tree of items built into a
// native menu bar and its popups with one menu record (rtmen) per item, the
// accelerator table of a window, showing, hiding, enabling and disabling one
// item, and the menu class's built-ins with GetMenuString.
//
// Command ids come from a counter of the calling thread (helper windows run
// on threads of their own): each build restarts it above the ids of the
// task's records, and an id in use is never handed out again; an item for
// which no id is free is left out of its menu.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/menu/menurecords.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

// The menu fields of a window's creation record: its menu bar, and the
// records of that bar (an array in the task's storage) with their count;
// the window's extended style (WS_EX_RIGHT builds the bar right-to-left).
struct FN_MENU_ATTACH {
  std::uint32_t exStyle;
  kvp::HMENU menuBar;
  rtmen** menuRecords;
  std::int32_t menuRecordCount;
  // Of a form a host runs in its own frame: the host window the form takes
  // the place of and the host's menu-information value; none otherwise.
  kvp::HWND hostWindow;
  std::uintptr_t menuInfo;
};

extern "C" {

// The menu bar of a menu object with all its popups; null when none could
// be made. With owner null the records are freed at once (the native menu
// stays); otherwise they join the task's menu list.
KVVM_API kvp::HMENU FN_MenuBarCreate(ob_this* session, OB_OBJECT* menu, kvp::HWND owner, std::int32_t rightToLeft);
// Builds the bar of a window not made yet (owner -1) and keeps the bar and
// its records in the creation record; null without a menu object.
KVVM_API kvp::HMENU FN_WndAttachMenu(ob_this* session, FN_MENU_ATTACH* creation, OB_OBJECT* menu);
// Gives the collected records their window and builds its accelerator
// table from their shortcuts: null when no command item has a key.
KVVM_API void* FN_MenuBuildAccel(ob_this* session, FN_MENU_ATTACH* creation, kvp::HWND window);
// Frees the creation record's array (the records stay in the menu list).
KVVM_API void FN_MenuFreeRecords(ob_this* session, FN_MENU_ATTACH* creation);
// Releases the record's renderer reference, its sub-item array and the record.
KVVM_API void FN_MenuRecordFree(ob_this* session, rtmen* record);
// Puts one item into its native menu or takes it out after its visible
// attribute changed.
KVVM_API void FN_MenuShowItem(ob_this* session, rtmen* record, std::int32_t visible);
// 1, or -1 when the native call failed (the item is then changed through
// its container).
KVVM_API std::int32_t FN_MenuEnableItem(ob_this* session, rtmen* record, std::int32_t disable);
// Destroys the submenus of the owner's hidden items, which no native menu holds.
KVVM_API void FN_MenuDestroyHidden(ob_this* session, kvp::HWND owner);

// Built-ins of the menu class (the receiver is the menu item) and the
// global GetMenuString.
KVVM_API std::int32_t fnCheck(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnUnCheck(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnEnable(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnDisable(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnPopMenu(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnGetMenuString(ob_this* session, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::toolbars {

// What the menu code needs of parts not reached directly: whether the
// menu's class inherits from another class of the application (by default
// the object manager's answer), and the update of the toolbar items that
// mirror a menu item (by default the items of the toolbars built from the
// menu take the item's state).
// X(entry, type, default, kind); the defaults are tbmenu.cpp's.
#define KV_TB_MENU_BUILD_SEAMS(X)                                                                                    \
  X(menu_inherits, bool(ob_this* session, OB_OBJECT* menu), d_menu_inherits, KV_SEAM_REAL)                           \
  X(update_toolbar_items, void(ob_this* session, rtmen* record), d_update_toolbar_items, KV_SEAM_REAL)

struct MenuBuildSeams {
  KV_TB_MENU_BUILD_SEAMS(KV_SEAM_MEMBER)
};
const MenuBuildSeams& default_menu_build_seams();
const MenuBuildSeams* install_menu_build_seams(const MenuBuildSeams* table);  // null restores the defaults

}  // namespace kvvm::toolbars
