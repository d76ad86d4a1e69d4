#pragma once
// ClassName of objects and values, and the Drag method of controls.
#include <cstdint>

#include "base/seams/seams.h"
#include "vm/export.h"

struct ob_this;

extern "C" {
KVVM_API std::int32_t fnObjClassName(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnClassName(ob_this* session, std::uint32_t argCount);
KVVM_API std::int32_t fnDrag(ob_this* session, std::uint32_t argCount);
}

namespace kvvm::windows {

// What Drag asks of the OLE container for an OLE control: the drag and drop
// of the control's site. The default is the OLE controls' own drag; where
// they are not linked it reports them missing and answers -1.
// X(entry, type, default, kind); the defaults are fnclassname.cpp's.
#define KV_FN_DRAG_SEAMS(X)                                                                                          \
  X(ole_drag_drop, std::int32_t(ob_this* session, void* site),                                                       \
    d_ole_drag_drop, KV_SEAM_WEAK(FN_OleDragDrop, "the OLE container is not in the program"))

struct DragSeams {
  KV_FN_DRAG_SEAMS(KV_SEAM_MEMBER)
};
const DragSeams& drag_seams();
const DragSeams* install_drag_seams(const DragSeams* table);  // null restores the default

}  // namespace kvvm::windows
