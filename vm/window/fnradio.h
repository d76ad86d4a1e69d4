#pragma once
// The keyboard conveniences that dialogs have and runtime windows give
// themselves: a control reached by its accelerator key or by the letter
// after "&" in its text, and radio buttons grouped by the group box that
// contains them, numbered so that the ids of a group are consecutive, moved
// through with the arrow keys and checked by the runtime, not the dialog
// manager.
//
// A radio button's run-time block keeps its group: the group box window
// (none outside every group box), the first and the last dialog id (-1 until
// the group is numbered).
#include <cstdint>

#include "base/render/ctldata.h"
#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;

extern "C" {

// The key of a control's WM_CHAR or WM_SYSCHAR: the controls of its parent
// window searched by accelerator, then by "&" letter. 1 (or the Rowpane
// control's answer) when a control took it, 0 otherwise.
KVVM_API std::int32_t FN_CtlMnemonicKey(kvp::HWND control, kvp::WPARAM character);
KVVM_API std::int32_t FN_CtlAcceleratorSearch(kvp::HWND parent, std::int32_t key);
KVVM_API std::int32_t FN_CtlMnemonicSearch(kvp::HWND parent, std::int32_t key);

// Works out and numbers the radio groups of a window, tab page or user object.
KVVM_API void FN_RadioBuildGroups(kvp::HWND window);
KVVM_API kvp::HWND FN_RadioFindGroupBox(CTLDATA* firstChild, CTLDATA* radio);
KVVM_API std::int32_t FN_RadioNumberGrouped(ob_this* session, CTLDATA* firstChild, CTLDATA** radios,
                                            std::int32_t count);
KVVM_API void FN_RadioNumberUngrouped(ob_this* session, CTLDATA** radios, std::int32_t count, std::int32_t nextId);
// The next enabled, visible button of the button's group in the arrow's
// direction, wrapping once; null when the group has no other.
KVVM_API kvp::HWND FN_RadioNextInGroup(kvp::HWND parent, std::int32_t key, CTLDATA* radio);
// Checks this button and clears the other automatic buttons of its group: 1
// when this button was checked.
KVVM_API std::int32_t FN_RadioCheckGroup(CTLDATA* radio, std::int32_t check);
// The focus to the checked (or first) button of the group box's group.
KVVM_API void FN_RadioFocusGroup(kvp::HWND groupBox);

}  // extern "C"

namespace kvvm::fn {
// Asked of a Rowpane control for an accelerator or mnemonic (word parameter
// the lower-case key): its answer is the search's.
constexpr std::uint32_t FN_MSG_ROWPANE_MNEMONIC = 0x0545;
// The fields of a radio button's run-time block.
enum : std::int32_t { FN_RADIORUN_GROUPBOX = 0, FN_RADIORUN_FIRST = 1, FN_RADIORUN_LAST = 2 };
}  // namespace kvvm::fn
