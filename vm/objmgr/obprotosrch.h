#pragma once
// Finding routines: by name and argument types over a class's vtable (with
// overloads and inheritance), by name alone, by name and signature text, by
// vtable id, as a global or system function, and event scripts by name.
#include <cstdint>

#include "base/contracts/calls.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obmatch.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obtypedef.h"

class OB_OBJECT;

// An argument of a search.
struct OB_ARG_DESC {
  std::uint16_t type;
  std::uint16_t groupId;  // 0xFFFF when the type needs no group
  std::uint16_t flags;    // bit 0 array, bit 1 assignable
  std::uint32_t dimCount;
  const std::int32_t* bounds;  // lower and upper per dimension
};
enum : std::uint16_t {
  OB_ARG_ARRAY = 0x0001,
  OB_ARG_ASSIGNABLE = 0x0002,
};

// Kinds of a symbol search.
enum : std::int32_t {
  OB_SYM_GLOBAL_VAR = 1,
  OB_SYM_SHARED_VAR = 2,
  OB_SYM_INSTANCE_FIELD = 3,
  OB_SYM_ENCLOSING_FIELD = 4,
};

extern "C" {

// The status that stands when a new status meets an earlier one.
KVVM_API std::int32_t ob_proto_error_upgrade(std::int32_t newStatus, std::int32_t earlier);

// The first prototype of the class's own table that matches (event mode 0
// functions, 1 events, 2 both), or 0xFFFF. Match flags 0 exact, 1 a passing
// mode differs, 2 the return type differs.
// The argument records' types are class words of the caller's group.
KVVM_API std::uint16_t ob_class_prototype_search(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                 const char16_t* name, std::int32_t eventMode,
                                                 OB_GROUP_DATA* callerGroup, std::uint16_t returnType,
                                                 const OB_PROTO_ARG* args,
                                                 std::uint16_t argCount, std::int32_t* matchFlags);
// 0, or the match flags of the first ancestor whose prototype of that name
// takes the same arguments with another passing mode or return type.
KVVM_API std::int32_t ob_proto_overload_search(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                               const char16_t* name, std::int32_t event,
                                               OB_GROUP_DATA* callerGroup, std::uint16_t returnType,
                                               const OB_PROTO_ARG* args, std::uint16_t argCount);
// The chosen routine's prototype element (its class replaces the inputs),
// or null with the status.
KVVM_API OB_PROTO_ELEMENT* ob_type_proto_search(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                                const char16_t* name, std::int32_t event, std::int32_t access,
                                                const OB_ARG_DESC* args, std::uint16_t argCount,
                                                std::int32_t* status, std::uint16_t* protoIndex,
                                                std::uint16_t* vtableId, std::int32_t boundMode);
// The module id of the chosen routine, or 0xFFFF (status 8 for a conflict
// with an ancestor's routine). The library name (kinds 2 and 5) points into
// the group's pool.
KVVM_API std::uint16_t ob_type_proto_ref(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                         const char16_t* name, std::int32_t event, std::int32_t access,
                                         const OB_ARG_DESC* args, std::uint16_t argCount,
                                         std::uint16_t* returnType, std::uint32_t* kind, const char16_t** library,
                                         std::uint16_t* protoIndex, std::uint16_t* vtableId, std::int32_t* status,
                                         std::int32_t boundMode);
// By name only: the module id or 0xFFFF, with the return type, the stored
// argument records (in the group's pool) and the prototype's bits word.
KVVM_API std::uint16_t ob_type_nonov_proto_ref(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                               const char16_t* name, std::int32_t event, std::uint16_t* returnType,
                                               const std::uint8_t** args, std::uint16_t* bits);

// 1 when the prototype takes the argument list and returns the same type (a
// return type 0xFFFF answers 0).
KVVM_API std::int32_t ob_prototype_match_for_event(ob_this* context, OB_GROUP_DATA* group,
                                                   const OB_PROTO_ELEMENT* element, std::uint16_t returnType,
                                                   OB_GROUP_DATA* returnGroup, const OB_PROTO_ARG* args,
                                                   std::uint16_t argCount);
// A routine of the class's own prototypes from source texts (passing modes
// and array flags per argument): 1 with its prototype index, vtable id and
// the match flags, or 0 with both indexes 0xFFFF.
KVVM_API std::int32_t ob_find_routine(ob_this* context, ob_class_hndl handle, std::int32_t event,
                                      const char16_t* name, const char16_t* returnType, std::uint16_t argCount,
                                      const std::uint16_t* modes, const char16_t* const* types,
                                      const std::int32_t* arrays, std::int32_t* status, std::uint16_t* protoIndex,
                                      std::uint16_t* vtableId);

KVVM_API std::int32_t ob_get_routine_type(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                          std::uint16_t vtableId);
KVVM_API std::int32_t ob_get_proto_access_type(ob_this* context, OB_GROUP_DATA* groupA, std::uint16_t classA,
                                               OB_GROUP_DATA* groupB, std::uint16_t classB);
KVVM_API std::uint16_t ob_type_srch_any(ob_this* context, OB_GROUP_DATA* group, const char16_t* name);

// A global function of the application, a global function declaration or a
// system function; freed by ob_del_funccall_info.
KVVM_API OB_FUNCCALL_INFO* ob_func_search(ob_this* context, const char16_t* name, const std::uint16_t* argTypes,
                                          std::uint32_t argCount, std::uint16_t* returnType, std::int32_t* status);
KVVM_API void ob_del_funccall_info(ob_this* context, OB_FUNCCALL_INFO* info);

KVVM_API std::int32_t ob_method_srch_by_signature(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                  const char16_t* name, const char16_t* signature,
                                                  std::uint16_t* vtableId, OB_GROUP_DATA** outGroup,
                                                  OB_PROTO_ELEMENT** element, std::int32_t* status,
                                                  std::int32_t publicOnly);
// 0, 0x80040C41 (no routine of that name) or 0x80040C44 (more than one).
KVVM_API std::int32_t ob_method_srch_by_name(ob_this* session, OB_OBJECT* object, const char16_t* name,
                                             OB_GROUP_DATA** outGroup, OB_PROTO_ELEMENT** element,
                                             std::int32_t publicOnly);
// The argument types are a new array in the context's storage (the caller
// frees it); a variable-list slot holds 0.
KVVM_API std::int32_t ob_lookup_routine_by_name(ob_this* context, OB_OBJECT* object, const char16_t* name,
                                                std::uint16_t* vtableId, std::uint32_t* matches,
                                                std::int32_t* event, std::uint32_t* argCount,
                                                std::uint16_t** argTypes, std::int32_t* variable);

KVVM_API std::uint16_t ob_type_vtable_module_srch(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                                  std::uint16_t vtableId);
KVVM_API OB_PROTO_ELEMENT* ob_get_prototype(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                            std::uint16_t vtableId);
KVVM_API std::uint16_t ob_get_routid_from_vtable_id(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
KVVM_API std::int32_t ob_get_event_proto(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                         std::uint16_t eventId);

KVVM_API std::int32_t ob_symbol_search(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                       const char16_t* name, std::int32_t skipVariables, std::int32_t atParent,
                                       std::int32_t* kind, std::int32_t* flag);
KVVM_API std::int32_t ob_symbol_search_extended(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                                const char16_t* name, std::int32_t skipVariables,
                                                std::int32_t atParent, std::int32_t* kind, std::int32_t* flag,
                                                std::int32_t* accessFlag, const char16_t** nameText);

KVVM_API std::int32_t ob_type_event_script_srch(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                                const char16_t* name, std::int32_t* found);
KVVM_API std::uint16_t ob_find_first_event(ob_this* context, ob_class_hndl* handle, const char16_t* name);
KVVM_API const char16_t* ob_event_module_name(OB_TYPE_DESCRIPTOR* descriptor, std::uint16_t moduleId);
KVVM_API std::int32_t ob_has_events(ob_this* context, ob_class_hndl handle);
KVVM_API std::int32_t ob_has_scripts(ob_this* context, ob_class_hndl handle);

}  // extern "C"
