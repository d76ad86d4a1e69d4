#pragma once
// The pages of tab controls: a page is a user object whose window is a
// child of the tab and whose tab item's parameter is the page's control
// record; the tab's record chains its pages in tab order. The built-ins
// open, close, move and select pages; the window layer calls the rest.
#include <cstdint>

#include "base/render/ctldata.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

// The page's attribute numbers that FN_TabUpdatePage applies.
enum : std::int32_t {
  FN_PAGE_VISIBLE = 2,
  FN_PAGE_ENABLED = 14,
  FN_PAGE_TEXT = 24,
  FN_PAGE_TABTEXTCOLOR = 31,
  FN_PAGE_TABBACKCOLOR = 32,
  FN_PAGE_PICTURENAME = 33,
  FN_PAGE_TIPTEXT = 35,
};

extern "C" {

KVVM_API kvp::LRESULT FN_TabUpdatePage(ob_this* s, CTLDATA* page, std::int32_t field);
KVVM_API void FN_TabResize(ob_this* s, CTLDATA* tab);
// 1, or -1 when the selection was refused or did not take.
KVVM_API std::int32_t FN_TabSetCurSel(ob_this* s, CTLDATA* tab, std::int32_t index);
KVVM_API void FN_TabSelChange(ob_this* s, CTLDATA* tab);
KVVM_API void FN_TabRenumber(kvp::HWND tab);
KVVM_API void FN_TabCreatePendingPages(ob_this* s, CTLDATA* tab);
// The 1-based tab under the last message's screen position, -1 for none.
KVVM_API std::int32_t FN_TabItemAtPointer(ob_this* s, OB_OBJECT* tab);
KVVM_API void FN_TabRemovePagePicture(CTLDATA* page);
// Moves the page at from (0-based) to stand before the page at to, or last
// when to is outside the pages: 1, or 0 for a from outside them.
KVVM_API std::int32_t FN_TabMovePage(CTLDATA* tab, std::int32_t from, std::int32_t to);

KVVM_API std::int32_t fnTCMoveTab(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnTCOpenTab(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnTCOpenTabWithParm(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnTCCloseTab(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnTCSelectTab(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnPageCreated(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCreatePage(ob_this* s, std::uint32_t argCount);

}  // extern "C"
