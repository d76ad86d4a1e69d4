#pragma once
// The task's two lists of menu item records (the menu list and the popup
// list, records made by the menu builder), their lookups, the release of a
// window's records, the command ids of script menus, and the menu messages
// of a window turned into the clicked and selected events of its menu items
// with their micro-help.
//
// Walks use the lists' own cursors; lookups answer null and no operation
// reports an error.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/render/menu/menurecords.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

extern "C" {

// Appends the record to the menu list (made on first use) and takes a
// reference to its menu object.
KVVM_API void FN_MenuAttach(ob_this* session, rtmen* record);
// The menu-list records of an owner window, or (window null) of a menu key:
// an array in the task's storage (freed by the caller), null when none.
KVVM_API rtmen** FN_MenuCollect(ob_this* session, kvp::HWND owner, std::int32_t menuKey, std::int32_t* count);
// The first record of a menu object, menu list first, then popup list.
KVVM_API rtmen* FN_MenuFind(ob_this* session, OB_OBJECT* menu);
// The next record of the object after the one found last (from the start
// with restart), moving on from the menu list to the popup list.
KVVM_API rtmen* FN_MenuFindNext(ob_this* session, OB_OBJECT* menu, std::int32_t restart);
KVVM_API rtmen* FN_MenuFindItemById(ob_this* session, std::uint32_t commandId);
// The popup record of the window whose item opens that submenu.
KVVM_API rtmen* FN_MenuFindPopup(ob_this* session, kvp::HWND owner, kvp::HMENU submenu);
// The popup record of the window that opens that submenu at that position.
KVVM_API rtmen* FN_MenuFindItemByPosition(ob_this* session, kvp::HWND owner, kvp::HMENU submenu,
                                          std::int32_t position);
// Removes and frees the window's menu-list records, giving the native items
// their texts back.
KVVM_API void FN_MenuFree(ob_this* session, kvp::HWND window);
// A command id not in use: one above the highest of the records, from
// 10001; past 65535 the lowest free id above 10000, 0 when none is free.
KVVM_API std::uint32_t FN_MenuNextCommandId(ob_this* session);
// WM_COMMAND without a control, WM_MENUSELECT and WM_INITMENUPOPUP: 1 when
// a menu item's event was fired.
KVVM_API std::int32_t FN_WndMenuMessage(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                        kvp::LPARAM lParam);
// The item's micro-help (its attribute 10) on the window's micro-help line;
// none for no record or the menu closing (flags 65535).
KVVM_API void FN_MenuShowMicroHelp(ob_this* session, rtmen* record, kvp::HWND window, std::uint32_t flags);

}  // extern "C"

namespace kvvm::fn {

// What the menu lists need of the menu builder and the micro-help line. The
// defaults are the menu builder's FN_MenuDestroyHidden and FN_MenuRecordFree
// (where vm/toolbars is not linked they report that they are missing: no
// submenu is destroyed, a record is not freed) and the micro-help bar's
// FN_WndSetMicroHelp.
// X(entry, type, default, kind); the defaults are fnmenu.cpp's.
#define KV_FN_MENU_SEAMS(X)                                                                                          \
  X(destroy_hidden_submenus, void(ob_this* session, kvp::HWND window),                                               \
    d_destroy_hidden_submenus,                                                                                       \
    KV_SEAM_WEAK(FN_MenuDestroyHidden, "the menu builder is not in the program")) /* FN_MenuDestroyHidden */         \
  X(record_free, void(ob_this* session, rtmen* record),                                                              \
    d_record_free,                                                                                                   \
    KV_SEAM_WEAK(FN_MenuRecordFree, "the menu builder is not in the program")) /* FN_MenuRecordFree */               \
  X(set_micro_help, std::int32_t(kvp::HWND window, const char16_t* text),                                            \
    FN_WndSetMicroHelp, KV_SEAM_REAL) /* FN_WndSetMicroHelp */

struct MenuSeams {
  KV_FN_MENU_SEAMS(KV_SEAM_MEMBER)
};
const MenuSeams& default_menu_seams();
const MenuSeams* install_menu_seams(const MenuSeams* table);  // null restores the defaults

}  // namespace kvvm::fn
