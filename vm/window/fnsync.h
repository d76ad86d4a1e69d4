#pragma once
// Values that the user changes in a native window, written back into the
// attributes of its object (in layout units where they are coordinates):
// position, size, visibility, window state, check state and text; and the
// two reports by which a control tells its window of a notification code of
// the runtime's own. The write-backs set the fields directly: they never go
// through the attribute updates, so the window is not moved again.
//
// Every operation does nothing for a window without a control record, or a
// record without an object.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

extern "C" {

// The window's position into attributes xAttr and yAttr: a child's relative
// to its parent's client area, less the toolbars docked in a window parent;
// nothing while the toolbars themselves are laid out anew (an MDI frame
// still writes its position).
KVVM_API void FN_WndSyncPosition(kvp::HWND window, std::uint32_t xAttr, std::uint32_t yAttr);
// The window's outer size into two attributes.
KVVM_API void FN_WndSyncSize(kvp::HWND window, std::uint32_t widthAttr, std::uint32_t heightAttr);
// WS_VISIBLE in the record's style, and the flag into the attribute.
KVVM_API void FN_WndSyncVisible(kvp::HWND window, std::uint32_t attr, std::int32_t visible);
// The window's windowstate (attribute 23) from a WM_SIZE size type: 1
// minimized, 2 maximized, else 0.
KVVM_API void FN_WndSyncState(kvp::HWND window, std::uint32_t sizeType);
// The check value (0, 1 or 2) into the attribute; a check box's thirdstate
// (attribute 31) is true for 2.
KVVM_API void FN_CtlSyncCheck(kvp::HWND control, std::uint32_t attr, std::int32_t check);
// A copy of the text into the record and into the attribute.
KVVM_API void FN_CtlSyncText(kvp::HWND control, const char16_t* text, std::uint32_t attr);
// A copy of the text into a drop-down list's text (attribute 27).
KVVM_API void FN_CtlSyncComboText(kvp::HWND control, const char16_t* text);
// WM_COMMAND to the control's parent with the control's id and the code.
KVVM_API kvp::LRESULT FN_CtlNotifyCommand(kvp::HWND control, std::uint32_t code);
// The same, only when the edit's modify flag was set (which it clears).
KVVM_API void FN_CtlNotifyIfModified(kvp::HWND control, kvp::HWND edit, std::uint32_t code);

}  // extern "C"
