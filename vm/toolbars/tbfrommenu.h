#pragma once
// Toolbars built from a window's menu: every menu item that names a
// toolbar picture becomes an item of the toolbar of its bar index (up to
// sixteen per window); the items follow the menu items' attributes, are
// ordered by their order attribute with the spaces they ask for, and
// cascading menu items become drop-down items listing their children; the
// drop-down arrow's action, the texts of the toolbar context menu, and the
// micro-help of a shown tip.
//
// Everything runs on the thread that owns the window.
#include <cstdint>
#include <vector>

#include "base/render/ctldata.h"
#include "platform/user/controls/controls.h"
#include "vm/toolbars/tbmanager.h"

extern "C" {

// records: the window's menu records (in menu order), count of them.
KVVM_API void FN_ToolBarFromMenu(ob_this* task, kvp::HWND window, rtmen** records, std::int32_t count);
// The toolbar of a bar index (0 to 15) put into the window's slot; 0 when
// no toolbar could be made.
KVVM_API std::uint16_t FN_ToolGroupCreateForMenu(fn_toolthis* tb, CTLDATA* window, std::int32_t bar);
KVVM_API fn_toolitem* FN_ToolItemCreateFromMenu(fn_toolthis* tb, fn_toolgroup* group, rtmen* record);
KVVM_API void FN_ToolItemSyncMenu(ob_this* task, rtmen* record, std::uint32_t attribute);
// The name the window layer knows FN_ToolItemSyncMenu by.
KVVM_API void FN_ToolBarUpdateMenuItem(ob_this* task, rtmen* record, std::uint32_t attribute);
KVVM_API void FN_ToolbarSortItems(fn_toolthis* tb, fn_toolgroup* group, std::int32_t rebuild);
KVVM_API std::int32_t FN_ToolItemComp(const fn_toolitem* a, const fn_toolitem* b);
KVVM_API void FN_ToolItemBuildDropDown(ob_this* task, fn_toolgroup* group, fn_toolitem* item, OB_OBJECT* menuItem);
KVVM_API void FN_ToolItemClearDropDown(ob_this* task, fn_toolgroup* group, fn_toolitem* item);
KVVM_API fn_toolitem* FN_ToolGroupFindItem(fn_toolgroup* group, std::uint16_t id);
KVVM_API void FN_ToolGroupEnableItems(fn_toolthis* tb, fn_toolgroup* group, std::int32_t enable);
KVVM_API void FN_ToolItemDropDown(fn_toolthis* tb, fn_toolgroup* group, fn_toolitem* item);
KVVM_API void FN_ToolBarCloseDropDown(fn_toolthis* tb);
KVVM_API void FN_ToolBarMenuTexts(fn_toolthis* tb, kvp::HMENU menu);
KVVM_API std::int32_t FN_ToolBarUserControl(fn_toolthis* tb);
KVVM_API kvp::LRESULT FN_ToolBarTipNotify(kvp::HWND bar, const kvp::NmHdr* header);

}  // extern "C"

namespace kvvm::toolbars {

// The menu records of a window in the task's menu list, in list order.
std::vector<rtmen*> window_records(ob_this* task, kvp::HWND window);

}  // namespace kvvm::toolbars
