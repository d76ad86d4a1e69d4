#pragma once
// User objects opened on a window or user object while the application
// runs and closed again, the `Control` arrays of containers, the libraries
// of custom-control user objects, and the old custom-control methods.
#include <cstdint>

#include "base/render/ctldata.h"
#include "vm/export.h"

struct ob_this;

// The first control id of user objects opened at run time.
constexpr std::int32_t FN_USEROBJECT_FIRST_ID = 2000;

extern "C" {

// Attaches a user object just created under its parent: its record joins
// the parent's children, its window gets the lowest free id from 2000, the
// parent's Control array and the tab chain are rebuilt, and its
// constructor fires (not for a page of a tab that creates on demand).
KVVM_API void FN_UserObjectCreateChildren(ob_this* s, CTLDATA* parent, CTLDATA* record);
// Fires the destructor, destroys the window, the instance and the records:
// 1, or -1 when the window could not be destroyed.
KVVM_API std::int32_t FN_UserObjectClose(ob_this* s, CTLDATA* record);
KVVM_API void FN_UserObjectFreeChildren(ob_this* s, CTLDATA* record);
KVVM_API void FN_UserObjectUnlink(ob_this* s, CTLDATA* parent, CTLDATA* child);
// 1, or 0 for a class without a Control array or when it cannot be built.
KVVM_API std::int32_t FN_SetControlArray(ob_this* s, CTLDATA* container);
// Loads the library of a custom-control user object from kvvm's folder or
// the application's folders only (none in a secured session) and answers
// the style to create it with; without the library or its class the
// record becomes a white frame ("static").
KVVM_API std::uint32_t FN_CustomControlLoad(ob_this* s, CTLDATA* record);

KVVM_API std::int32_t fnOpenUserObject(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnOpenUserObjectWithParm(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnCloseUserObject(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnVBXAddItem(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnVBXDeleteItem(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnVBXInsertItem(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnEventParmDouble(ob_this* s, std::uint32_t argCount);
KVVM_API std::int32_t fnEventParmString(ob_this* s, std::uint32_t argCount);

}  // extern "C"
