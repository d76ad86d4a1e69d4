#pragma once
// A readable picture of a group in memory, written to the debug trace: the
// group outline (class 43), the class details (44) and the routine bodies
// (45). The dump only reads the group.
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

extern "C" {

KVVM_API void ob_dump_group(ob_this* context, OB_GROUP_DATA* group);
KVVM_API void ob_dump_conpool(ob_this* context, const OB_CONPOOL* pool, const char16_t* title,
                              std::int32_t traceClass);
KVVM_API void ob_dump_class(ob_this* context, OB_GROUP_DATA* group, const char16_t* className,
                            OB_TYPE_DESCRIPTOR* descriptor);
KVVM_API void ob_dump_routine(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                              OB_PROTO_ELEMENT* prototype, OB_ROUTINE_ENTRY* routine, std::int32_t traceClass);
KVVM_API void ob_dump_routine_body(ob_this* context, OB_ROUTINE_ENTRY* routine, std::int32_t traceClass);
// The script function: the group's entry name and, with a second argument,
// a level (2 classes 43-45, 1 classes 43-44, else 43); answers 1, the
// script gets 0.
KVVM_API std::int32_t ob_extern_dump_group(ob_this* context, std::uint32_t argCount);

}  // extern "C"

namespace kvvm::ob {

// The group dump, when the session's trace has the class on: after a load
// (class 46) and after a save (class 47).
constexpr std::int32_t kDumpAfterLoad = 46;
constexpr std::int32_t kDumpAfterSave = 47;
KVVM_API void dump_group_if_traced(ob_this* context, OB_GROUP_DATA* group, std::int32_t traceClass);

}  // namespace kvvm::ob
