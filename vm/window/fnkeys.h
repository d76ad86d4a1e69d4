#pragma once
// The common control handling every control procedure hands its remaining
// messages to, and the keyboard navigation of controls: Tab along the tab
// chain, Ctrl+Tab through the pages of the window's tab control, arrows in
// radio groups, the rest to the parent window (which presses its default or
// cancel button).
//
// The system-character flag lives per thread: windows of helper
// applications run on threads of their own.
#include <cstdint>

#include "base/render/ctldata.h"
#include "platform/user/user.h"
#include "vm/export.h"

extern "C" {

// The messages of the common table (0 for the others): non-zero when the
// message was handled and the control procedure returns at once.
KVVM_API std::int32_t FN_CtlCommonBody(kvp::HWND window, std::uint32_t message, kvp::WPARAM wParam,
                                       kvp::LPARAM lParam);
// WM_KEYDOWN of a control: 1 when the key was handled.
KVVM_API std::int32_t FN_CtlNavigateKey(kvp::HWND window, std::uint32_t message, kvp::WPARAM key, kvp::LPARAM lParam);
// Ctrl+Tab: the next selectable page (the previous one with Shift) of the
// window's tab control; 1 whenever the control lies in a window with a tab
// control of two or more tabs.
KVVM_API std::int32_t FN_TabCycleKey(CTLDATA* record);
// The first Tab among a window's controls, user objects searched through.
KVVM_API CTLDATA* FN_TabFindInWindow(CTLDATA* window);

}  // extern "C"

namespace kvvm::fn {
// Sent to a Rowpane control that Tab moves the focus to.
constexpr std::uint32_t FN_MSG_ROWPANE_TAB_IN = 0x052D;
// The tab control's item query: with these bits in the mask it answers the
// tab's visible and disabled flags in the item's state.
constexpr std::uint32_t FN_TCIF_VISIBLE = 0x0200;
constexpr std::uint32_t FN_TCIF_DISABLED = 0x0400;
}  // namespace kvvm::fn
