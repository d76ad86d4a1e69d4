#pragma once
// The window procedure's menu work: contemporary menus take the colours of
// their menu objects; the items the MDI client adds to such a menu (a
// maximized sheet's system menu, the window list) get menu item records of
// the renderer so that they are drawn alike, refreshed when a sheet becomes
// active (timer FN_MDI_MENU_TIMER on the sheet).
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

constexpr std::uintptr_t FN_MDI_MENU_TIMER = 688;

extern "C" {

// WM_DRAWITEM and WM_MEASUREITEM of a menu item of the renderer (its record
// in the item data): 1 when drawn or measured, 0 for anything else.
KVVM_API std::int32_t FN_MenuDrawItem(kvp::HWND window, void* drawItem);
KVVM_API std::int32_t FN_MenuMeasureItem(kvp::HWND window, void* measureItem);

// The colours of the menu's renderer from the menu object of its first item
// (the second in a maximized sheet's menu), then those of its submenus; at
// the top level also the menu bar's brush.
KVVM_API void FN_MenuApplyColors(kvp::HWND window, kvp::HMENU menu, std::int32_t topLevel);
// Records for the menu's items that have none, drawn by the renderer of its
// first item; kept in the task's list of adopted records.
KVVM_API void FN_MenuAdoptSystemItems(ob_this* session, kvp::HMENU menu);
// Timer 688 of a sheet: the sheet's adopted records that no item uses any
// more freed, then the frame's and the sheet's menus adopted anew.
KVVM_API void FN_MdiMenuRefresh(kvp::HWND sheet);
// A sheet that goes: its adopted records leave the task's list and are
// freed, but for those that an item of the frame's menu still draws with.
KVVM_API void FN_MdiMenuForgetSheet(ob_this* session, kvp::HWND sheet);

}  // extern "C"
