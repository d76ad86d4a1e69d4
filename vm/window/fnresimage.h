#pragma once
// Pictures in image lists (list views, tree views, picture lists, tabs) and
// the tabs of tab pages.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
struct CTLDATA;
struct KVTabItemInfo;
class OB_OBJECT;

// The field of a tab page's run-time block (a user object's) that holds its
// tab index.
constexpr std::uint32_t FN_TABPAGE_RUN_INDEX = 11;
// And the fields that mark a tab page, that its controls exist and that its
// constructor event has run.
constexpr std::uint32_t FN_TABPAGE_RUN_ISPAGE = 2;
constexpr std::uint32_t FN_TABPAGE_RUN_CREATED = 3;
constexpr std::uint32_t FN_TABPAGE_RUN_CONSTRUCTED = 10;

extern "C" {

// Adds the named picture (an icon, a bitmap or a pointer: stock names and
// the application's libraries first, then files) to the list, made first
// when none is given (and handed out through listOut). Width, height and
// mask colour come from the object's three attributes from widthIndex on,
// or from the caller's values without an object. The 1-based index of the
// picture, or -1 when nothing loaded or the list refused it.
KVVM_API std::int32_t FN_ResImageListAdd(ob_this* s, OB_OBJECT* object, std::uint32_t widthIndex, kvp::HWND window,
                                         const char16_t* name, std::int32_t* width, std::int32_t* height,
                                         std::uint32_t* maskColor, void* list, void** listOut,
                                         std::int32_t smallIconPreference);
// Inserts the page's tab at the end of its tab control (the parent of its
// window); the tab's index, also kept in the page's run-time block.
KVVM_API std::int32_t FN_TabPageInsertTab(ob_this* s, CTLDATA* page);
// Adds the page's picture (or "NotFound!") to the tab control's image list
// and sets the item's image.
KVVM_API void FN_TabPageSetTabPicture(ob_this* s, CTLDATA* page, KVTabItemInfo* item);

}  // extern "C"
