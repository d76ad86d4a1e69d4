#pragma once
// Directory lists of list boxes and drop-down lists, DraggedObject, and the
// native side of the Drag built-in.
#include <cstdint>

#include "platform/user/user.h"
#include "vm/export.h"

struct ob_this;
class OB_OBJECT;

extern "C" {
KVVM_API std::int32_t fnDirList(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnDirSelect(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnDraggedObject(ob_this* session, std::uint32_t argCount);
// Reads the Drag call's mode (0 begin, 1 end, 2 cancel) and adds its null
// flag to *isNull: the answer of the drag operation, -1 for a null mode, a
// control that is not open or another mode.
KVVM_API std::int32_t FN_CtlDrag(ob_this* session, OB_OBJECT* control, std::int32_t* isNull);
// True (1) when the loaded common-controls library is of major version 6 or later.
KVVM_API std::int32_t FN_ComCtl32Version6();
// The drop-down list's DirSelect: 1 for a drive or folder, 0 for a file or
// nothing selected.
KVVM_API std::int32_t FN_DlgDirSelectComboBox(kvp::HWND parent, char16_t* buffer, std::int32_t length, std::int32_t id);
}
