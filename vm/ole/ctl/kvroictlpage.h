#pragma once
// The "Insert Control" page of the Insert Object dialog: the ActiveX
// controls registered on the machine, each with its toolbox picture; Register
// New and Unregister of control files (a file registers itself through its
// own DllRegisterServer and DllUnregisterServer, so choosing a file runs its
// code); and the chosen control's class id for the dialog's result. The page
// procedure, KVROI_InsertControlPageProc, is declared in kvroiinsert.h.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"
#include "vm/ole/ctl/kvroiinsert.h"

// The largest item height of the page's list.
inline constexpr std::int32_t KVROI_CONTROL_MAX_ITEM_HEIGHT = 45;

extern "C" {

// Whether the file's version information declares that the file registers
// itself: the value "OLESelfRegister" under the texts of its first
// translation. Non-zero when it does; 0 also for a file without version
// information. The file is not loaded.
KVVM_API std::int32_t KVROI_SupportsSelfRegister(const char16_t* file);

// Register New: asks for a control file (the open-file dialog) until one has
// registered itself or the user cancels. A file that does not load ends the
// command; a file without "DllRegisterServer", one whose registration fails
// and one the user does not want to register (it does not declare
// self-registration) bring the file dialog back. Each failure is told in a
// task-modal box titled "OLE Control Register". Success fills the list again.
KVVM_API void KVROI_ProcessDlgCmdRegisterOCX(kvp::HWND page, KVROI_InsertDialogState* state);
// Unregister: the selected control's server file unregisters itself through
// its "DllUnregisterServer", and the list is filled again; failures are told
// in boxes titled "OLE Control Unregister". Nothing happens without a
// selection.
KVVM_API void KVROI_ProcessDlgCmdUnregisterOCX(kvp::HWND page, KVROI_InsertDialogState* state);

}  // extern "C"
