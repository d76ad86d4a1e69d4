#pragma once
// Accessibility of the runtime's controls. A native control's standard
// accessible object is annotated once per control with a property server
// of the accessibility library (name, description, role and keyboard
// shortcut); a Rowpane control hands out the engine's accessible object,
// unless "ACCESSIBILITY" of section "Row Pane" of the runtime's ini file is
// 0. Failures answer 0 and show an error box with kvshared's texts 1201 to
// 1207 under title 1200, each text once per run: screen readers ask again
// and again.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct FnTaskState;

extern "C" {

// WM_GETOBJECT of a native control (its long parameter as object id):
// annotates the control's standard object for OBJID_CLIENT, once. Always 0:
// the message goes on to the native control.
KVVM_API std::int32_t FN_CtlGetAccessible(kvp::HWND window, kvp::LPARAM objectId);
// WM_GETOBJECT (child 0) or private message 0x558 (child: the long
// parameter) of a Rowpane control: the LRESULT of the engine's accessible
// object for the window, or of its focused child with a non-zero child
// flag; 0 when there is none.
KVVM_API kvp::LRESULT FN_RowpaneGetAccessible(kvp::HWND window, kvp::WPARAM wParam, kvp::LPARAM objectId,
                                              std::int32_t child);
// The box with kvshared's strings: no owner, MB_ICONHAND | MB_TASKMODAL.
KVVM_API void FN_AccessibleErrorBox(std::uint32_t title, std::uint32_t text);

}  // extern "C"

// The run's accessibility service let go (FN_Uninit).
void FN_AccessibleServiceRelease(FnTaskState* state);

namespace kvvm::fn {
// The Rowpane setting read again at the next request (tests).
void accessible_setting_reset();
}  // namespace kvvm::fn
