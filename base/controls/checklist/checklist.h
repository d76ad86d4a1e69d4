#pragma once
// The check-list box "KVCheckList32_100": a list box (superclass of
// "listbox") whose items carry a check box. A click on the box or Space
// toggles the item, or the whole selection when the item is part of it,
// and the parent gets WM_NOTIFY with KVCLN_CHECKCHANGED. The owner passes
// WM_DRAWITEM, WM_MEASUREITEM and WM_DELETEITEM of the control on to it.
#include <cstdint>

#include "platform/user/user.h"

constexpr std::uint32_t KVCLM_SETCHECK = 0x1400;  // wParam item, lParam state
constexpr std::uint32_t KVCLM_GETCHECK = 0x1401;  // wParam item
constexpr std::uint32_t KVCLN_CHECKCHANGED = static_cast<std::uint32_t>(-1100);

namespace kvshared::checklist {

bool KVCheckList_Register();
void KVCheckList_Unregister();

}  // namespace kvshared::checklist
