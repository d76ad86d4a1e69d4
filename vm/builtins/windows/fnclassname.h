#pragma once
// ClassName of objects and values, and the Drag method of controls.
#include <cstdint>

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
struct DragSeams {
  std::int32_t (*ole_drag_drop)(ob_this* session, void* site);
};
const DragSeams& drag_seams();
const DragSeams* install_drag_seams(const DragSeams* table);  // null restores the default

}  // namespace kvvm::windows
