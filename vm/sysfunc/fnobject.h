#pragma once
// The functions of an object as receiver: its parent and its type (every
// object), the action code of a draggable object's event, and the database
// handle of a transaction object.
#include <cstdint>
#include <string>
#include <string_view>

#include "vm/export.h"

struct ob_this;

extern "C" {

// The receiver's parent object, typed as the root class.
KVVM_API std::int32_t fnGetParent(ob_this* s, std::uint32_t argCount);
// The value of the object enumeration named like the receiver's system
// class; null for a class without one or a null receiver.
KVVM_API std::int32_t fnTypeOf(ob_this* s, std::uint32_t argCount);
// Code: for the Rowpane control, the data store and the Rowpane child, the
// engine's return code of the notification in hand; for any other object
// the Message object's processed (1) and returnvalue (code). 1, -1 when
// there is neither an engine nor a Message object.
KVVM_API std::int32_t fnSetActionCode(ob_this* s, std::uint32_t argCount);
// [kind]: the transaction's database handle of the kind (0 when absent) as
// a token of the process-wide table (fntoken.h); 0 when not connected.
KVVM_API std::int32_t fnDBHandle(ob_this* s, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::sysfunc {

inline constexpr std::uint16_t kClassRootObject = 0x4077;

// The item of the object enumeration that stands for a class name: the name
// without its underscores (function_object gives functionobject).
std::u16string object_item_name(std::u16string_view className);

}  // namespace kvvm::sysfunc
