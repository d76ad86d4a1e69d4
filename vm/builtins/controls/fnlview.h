#pragma once
// The list-view and tree-view built-ins and what stands behind them: the
// item records kept in each native item's parameter, the label texts of a
// list view's columns (one text per item, fields separated by tabs), the
// tree's script item handles, its pictures per level, the sorts, and the
// operations the window layer calls on the controls' notifications.
#include <cstdint>

#include "base/seams/seams.h"
#include "base/controls/listview/listview.h"
#include "base/controls/treeview/treeview.h"
#include "base/render/ctldata.h"
#include "platform/user/controls/controls.h"
#include "vm/export.h"
#include "vm/values/ottools.h"

struct ob_this;
class OB_OBJECT;

// A list-view item's record: its Data value and its label text (the texts
// of all columns, tab-separated), or none.
struct LVITEMDATA {
  OT_DATA_NODE data;
  char16_t* label;
};

// A tree-view item's record: its Data value, its native item and its script
// handle.
struct TVITEMDATA {
  OT_DATA_NODE data;
  HTREEITEM item;
  std::int32_t handle;
};

// What the comparisons of a sort are given.
struct FN_LVSORTBLOCK {
  ob_this* task;
  CTLDATA* record;
  std::int32_t sortType;  // 0 unsorted, 1 ascending, 2 descending, 3 userdefinedsort
  std::int32_t column;    // 0-based
};
struct FN_TVSORTBLOCK {
  ob_this* task;
  CTLDATA* record;
  std::int32_t sortType;
};

#define KV_VIEW_BUILTIN(name) KVVM_API std::int32_t name(ob_this* session, std::uint32_t argCount);

extern "C" {

// ---- List view: label texts and records ----
KVVM_API char16_t* FN_ListViewLabelField(char16_t* label, std::int32_t field);
KVVM_API char16_t* FN_ListViewLabelFieldEnd(char16_t* start);
KVVM_API std::int32_t FN_ListViewLabelFieldCount(const char16_t* label);
KVVM_API std::int32_t FN_ListViewColumnCount(kvp::HWND listView);
KVVM_API void FN_ListViewPadLabelFields(ob_this* task, LVITEMDATA* record, std::int32_t columns);
// 1 when field n was replaced; 0 when there is no such field or the label
// cannot be grown (the label is then kept as it was).
KVVM_API std::int32_t FN_ListViewReplaceLabelField(ob_this* task, LVITEMDATA* record, std::int32_t field,
                                                   const char16_t* text);
KVVM_API std::int32_t FN_ListViewInsertLabelField(ob_this* task, LVITEMDATA* record, std::int32_t column);
KVVM_API std::int32_t FN_ListViewRemoveLabelField(ob_this* task, LVITEMDATA* record, std::int32_t column);
KVVM_API LVITEMDATA* FN_ListViewNewItemData(ob_this* task);
KVVM_API void FN_ListViewFreeItemData(ob_this* task, LVITEMDATA* record);

// The listviewitem structure from a native item read with its position
// (the label is the field of the item's sub-item), and a native item from
// the structure (its position in pixels in *at); the item's record, named
// by its parameter, takes the label field and the Data value.
KVVM_API void FN_ListViewGetItemStruct(const kvp::LvItem* item, kvp::gdi::Point at, ob_this* session,
                                       OB_OBJECT* structure);
KVVM_API void FN_ListViewSetItemStruct(kvp::LvItem* item, ob_this* session, OB_OBJECT* structure, kvp::HWND listView,
                                       kvp::gdi::Point* at);

// ---- List view: for the window layer ----
KVVM_API void FN_ListViewGetDispInfo(kvp::NmLvDispInfo* info);
KVVM_API std::int32_t FN_ListViewDeleteItem(const kvp::NmListView* notification);
KVVM_API void FN_ListViewKeyDown(const NmLvKeyDown* notification);
KVVM_API void FN_ListViewEndLabelEdit(const kvp::NmLvDispInfo* info);
// The 1-based item under the position of the last message, -1 for none.
KVVM_API std::int32_t FN_ListViewItemAtPointer(ob_this* task, OB_OBJECT* listView);
KVVM_API void FN_ListViewDragMove(kvp::HWND listView);
// The index of the new item, -1 when the control refused it.
KVVM_API std::int32_t FN_ListViewAddInitialItem(ob_this* task, CTLDATA* record, const char16_t* label,
                                                std::int32_t picture);
KVVM_API void FN_ListViewSort(ob_this* task, CTLDATA* record);
KVVM_API std::int32_t FN_ListViewSortItems(ob_this* task, CTLDATA* record, std::int32_t column);
KVVM_API std::int32_t FN_ListViewCompare(kvp::LPARAM record1, kvp::LPARAM record2, kvp::LPARAM sortBlock);
KVVM_API std::int32_t FN_ListViewCompare2(void* sortBlock, void* item1, void* item2);

// ---- Tree view: handles, records, pictures per level ----
KVVM_API std::int32_t FN_TreeViewAllocHandle(ob_this* task, CTLDATA* record, HTREEITEM item);
KVVM_API void FN_TreeViewFreeHandle(ob_this* task, CTLDATA* record, std::int32_t handle);
KVVM_API HTREEITEM FN_TreeViewGetHItem(ob_this* task, CTLDATA* record, std::int32_t handle);
KVVM_API std::int32_t FN_TreeViewGetItem(ob_this* task, CTLDATA* record, HTREEITEM item);
KVVM_API TVITEMDATA* FN_TreeViewNewItemData(ob_this* task);
KVVM_API void FN_TreeViewFreeItemData(ob_this* task, TVITEMDATA* record);
// The treeviewitem structure from a native item read with its text, and a
// native item from the structure (its text points into the structure; the
// record named by the item's parameter takes the Data value).
KVVM_API void FN_TreeViewGetItemStruct(const TVITEMW* item, std::int32_t level, ob_this* session, OB_OBJECT* structure);
KVVM_API void FN_TreeViewSetItemStruct(TVITEMW* item, ob_this* session, CTLDATA* record, OB_OBJECT* structure);
KVVM_API std::int32_t FN_TreeViewInsertLabel(ob_this* task, CTLDATA* record, HTREEITEM parent, HTREEITEM after,
                                             const char16_t* label, std::int32_t picture);
KVVM_API std::int32_t FN_TreeViewInsertStruct(ob_this* task, CTLDATA* record, HTREEITEM parent, HTREEITEM after,
                                              OB_OBJECT* structure);
KVVM_API void FN_TreeViewUpdateChildren(kvp::HWND treeView, HTREEITEM parent);
KVVM_API void FN_TreeViewSortChildren(ob_this* task, CTLDATA* record, HTREEITEM parent);
KVVM_API std::int32_t FN_TreeViewSetLevelPictures(ob_this* task, CTLDATA* record, std::int32_t level,
                                                  std::int32_t picture, std::int32_t selected, std::int32_t state,
                                                  std::int32_t overlay);
KVVM_API std::int32_t FN_TreeViewApplyLevelPictures(ob_this* task, CTLDATA* record, TVINSERTSTRUCTW* insert);

// ---- Tree view: for the window layer ----
KVVM_API void FN_TreeViewGetDispInfo(NMTVDISPINFOW* info);
KVVM_API void FN_TreeViewDeleteNotify(const NMTREEVIEWW* notification);
KVVM_API void FN_TreeViewKeyDown(const NMTVKEYDOWN* notification);
// Before an expansion event: populates an item opened the first time and
// turns the expansion tokens of a collapse into the collapse tokens.
KVVM_API void FN_TreeViewExpandNotify(const NMTREEVIEWW* notification, std::uint16_t* token);
KVVM_API void FN_TreeViewEndLabelEdit(const NMTVDISPINFOW* info);
// The handle of the item under the position of the last message, 0 for none.
KVVM_API std::int32_t FN_TreeViewItemAtPointer(ob_this* task, OB_OBJECT* treeView);
KVVM_API void FN_TreeViewSortAll(ob_this* task, CTLDATA* record);
KVVM_API std::int32_t FN_TreeViewCompare(kvp::LPARAM record1, kvp::LPARAM record2, kvp::LPARAM sortBlock);

// ---- ListView built-ins ----
KV_VIEW_BUILTIN(fnLVAddItem)
KV_VIEW_BUILTIN(fnLVInsertItem)
KV_VIEW_BUILTIN(fnLVDeleteItem)
KV_VIEW_BUILTIN(fnLVDeleteItems)
KV_VIEW_BUILTIN(fnLVGetItem1)
KV_VIEW_BUILTIN(fnLVGetItem2)
KV_VIEW_BUILTIN(fnLVSetItem1)
KV_VIEW_BUILTIN(fnLVSetItem2)
KV_VIEW_BUILTIN(fnLVGetItemAtPointer)
KV_VIEW_BUILTIN(fnLVEditLabel)
KV_VIEW_BUILTIN(fnLVAddLargePicture)
KV_VIEW_BUILTIN(fnLVDeleteLargePicture)
KV_VIEW_BUILTIN(fnLVDeleteLargePictures)
KV_VIEW_BUILTIN(fnLVAddSmallPicture)
KV_VIEW_BUILTIN(fnLVDeleteSmallPicture)
KV_VIEW_BUILTIN(fnLVDeleteSmallPictures)
KV_VIEW_BUILTIN(fnLVAddStatePicture)
KV_VIEW_BUILTIN(fnLVDeleteStatePicture)
KV_VIEW_BUILTIN(fnLVDeleteStatePictures)
KV_VIEW_BUILTIN(fnLVSetOverlayPicture)
KV_VIEW_BUILTIN(fnLVAddColumn)
KV_VIEW_BUILTIN(fnLVInsertColumn)
KV_VIEW_BUILTIN(fnLVDeleteColumn)
KV_VIEW_BUILTIN(fnLVDeleteColumns)
KV_VIEW_BUILTIN(fnLVGetColumn)
KV_VIEW_BUILTIN(fnLVSetColumn)
KV_VIEW_BUILTIN(fnLVTotalColumns)
KV_VIEW_BUILTIN(fnLVFindItem1)
KV_VIEW_BUILTIN(fnLVFindItem2)
KV_VIEW_BUILTIN(fnLVSelectedIndex)
KV_VIEW_BUILTIN(fnLVArrange)
KV_VIEW_BUILTIN(fnLVGetOrigin)
KV_VIEW_BUILTIN(fnLVSort)
KV_VIEW_BUILTIN(fnLVTotalItems)
KV_VIEW_BUILTIN(fnLVTotalSelected)
KV_VIEW_BUILTIN(fnLVDataSource)

// ---- TreeView built-ins ----
KV_VIEW_BUILTIN(fnTVInsertItem)
KV_VIEW_BUILTIN(fnTVInsertItemFirst)
KV_VIEW_BUILTIN(fnTVInsertItemLast)
KV_VIEW_BUILTIN(fnTVInsertItemSort)
KV_VIEW_BUILTIN(fnTVDeleteItem)
KV_VIEW_BUILTIN(fnTVGetItem)
KV_VIEW_BUILTIN(fnTVSetItem)
KV_VIEW_BUILTIN(fnTVFindItem)
KV_VIEW_BUILTIN(fnTVGetItemAtPointer)
KV_VIEW_BUILTIN(fnTVEditLabel)
KV_VIEW_BUILTIN(fnTVSelectItem)
KV_VIEW_BUILTIN(fnTVSetDropHighlight)
KV_VIEW_BUILTIN(fnTVSetFirstVisible)
KV_VIEW_BUILTIN(fnTVCollapseItem)
KV_VIEW_BUILTIN(fnTVExpandItem)
KV_VIEW_BUILTIN(fnTVExpandAll)
KV_VIEW_BUILTIN(fnTVSort)
KV_VIEW_BUILTIN(fnTVSortAll)
KV_VIEW_BUILTIN(fnTVAddPicture)
KV_VIEW_BUILTIN(fnTVDeletePicture)
KV_VIEW_BUILTIN(fnTVDeletePictures)
KV_VIEW_BUILTIN(fnTVAddStatePicture)
KV_VIEW_BUILTIN(fnTVDeleteStatePicture)
KV_VIEW_BUILTIN(fnTVDeleteStatePictures)
KV_VIEW_BUILTIN(fnTVSetOverlayPicture)
KV_VIEW_BUILTIN(fnTVSetLevelPictures)
KV_VIEW_BUILTIN(fnTVReexpandItem)
KV_VIEW_BUILTIN(fnTVDataSource1)
KV_VIEW_BUILTIN(fnTVDataSource2)

}  // extern "C"

#undef KV_VIEW_BUILTIN

namespace kvvm::ctl {

// What the views need of their neighbours, for fault injection in tests: a
// grown block of the session's storage (kvstg_realc) and the trigger of a
// control's event (FN_TriggerObjectEvent).
// X(entry, type, default, kind); the defaults are fnlview.cpp's.
#define KV_FN_VIEW_SEAMS(X)                                                                                          \
  X(grow, void*(ob_this* session, void* block, std::uint32_t bytes), d_grow, KV_SEAM_REAL)                           \
  X(trigger,                                                                                                         \
    std::uint32_t(ob_this* session, OB_OBJECT* object, kvp::WPARAM wParam, kvp::LPARAM lParam, std::uint16_t token), \
    FN_TriggerObjectEvent, KV_SEAM_REAL)

struct ViewSeams {
  KV_FN_VIEW_SEAMS(KV_SEAM_MEMBER)
};
const ViewSeams& default_view_seams();
const ViewSeams& view_seams();
const ViewSeams* install_view_seams(const ViewSeams* table);  // null restores the defaults

// The tree view's run-time block (the record's runData): the level count,
// the level table, the handle capacity, the handle table, the picture list
// and the state picture list.
enum : std::uint32_t {
  kTvRunLevels = 0,
  kTvRunLevelTable = 1,
  kTvRunCapacity = 2,
  kTvRunHandles = 3,
  kTvRunImages = 4,
  kTvRunStateImages = 5,
};
// A free slot of the handle table carries this mark with the number of the
// next free slot; a used slot holds the native item.
inline constexpr std::uintptr_t kTvFreeSlot = std::uintptr_t{1} << (sizeof(std::uintptr_t) * 8 - 1);

}  // namespace kvvm::ctl
