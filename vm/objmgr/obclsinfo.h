#pragma once
// What the development environment asks of classes and routines: the class
// handle of a name (anywhere, descending from a class, or in one library),
// the system class a class or instance descends from, the classes,
// enumerations and orphaned classes of a group, the events of a class, the
// external functions of the application, the vtable id of a global
// function, the parts of a prototype and its arguments, and array bounds.
//
// Texts stay owned by the object manager; arrays and bounds texts are in
// the context's information sub-pool and the caller frees them (kvstg_fee).
#include <cstdint>

#include "vm/export.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvarinfo.h"

class OB_OBJECT;

struct OB_CLASS_NAME_ENTRY {
  const char16_t* name;
  std::uint16_t groupId;
  std::uint16_t classWord;
};

struct OB_EVENT_INFO {
  const char16_t* name;         // without the prototype name's first character
  const char16_t* systemEvent;  // the system event's name, "" without an event id
  std::uint16_t groupId;
  std::uint16_t classWord;
  std::uint16_t vtableId;
};

struct OB_ARG_INFO {
  const char16_t* name;
  const char16_t* typeName;
  std::uint32_t mode;      // 0 by value, 1 by reference, 2 variable list, 3 read-only
  std::uint32_t isArray;
  const char16_t* bounds;  // array arguments: the bounds text (information sub-pool), else null
};

struct OB_ARRAY_INFO {
  void* array;
  std::uint32_t dims;
  struct {
    std::uint32_t upper;
    std::uint32_t lower;
  } bounds[1];  // dims of them
};

extern "C" {

// ---- Class handles and system classes ----
KVVM_API ob_class_hndl ob_global_reference(ob_this* context, const char16_t* name, std::uint16_t* groupId);
KVVM_API ob_class_hndl ob_global_reference_of_class(ob_this* context, const char16_t* name, std::uint16_t* groupId,
                                                    std::uint16_t ancestor);
// The class of that name in the library's group of that name (qualified by
// the object type in flags); "primary`nested" names a class nested in the
// primary's group.
KVVM_API ob_class_hndl ob_global_reference_in_lib(ob_this* context, const char16_t* name, const char16_t* library,
                                                  std::uint16_t* groupId, std::uint16_t flags);
KVVM_API std::uint16_t ob_get_system_class(ob_this* context, ob_class_hndl handle);
KVVM_API std::uint16_t ob_get_obinst_system_class(ob_this* context, OB_OBJECT* instance);
KVVM_API ob_class_hndl ob_get_obinst_class_hndl(ob_this* context, OB_OBJECT* instance);
KVVM_API std::uint16_t ob_get_obinst_group_hndl(ob_this* context, OB_OBJECT* instance);
KVVM_API const char16_t* ob_get_obinst_class_name(ob_this* context, OB_OBJECT* instance);

// ---- Classes within a group ----
KVVM_API OB_CLASS_NAME_ENTRY* ob_get_classes_within_group(ob_this* context, std::uint16_t groupId, std::uint16_t type,
                                                          std::uint32_t* count);
KVVM_API OB_CLASS_NAME_ENTRY* ob_get_enums_within_group(ob_this* context, std::uint16_t groupId, std::uint32_t* count);
KVVM_API ob_class_hndl* ob_get_orphaned_classes(ob_this* context, std::uint16_t groupId, std::uint32_t* count);

// ---- Events, enumerations, types ----
KVVM_API OB_EVENT_INFO* ob_get_class_event_info(ob_this* context, ob_class_hndl handle, std::uint32_t* count);
KVVM_API OB_ENUM_ITEM_INFO* ob_get_enum_info(ob_this* context, ob_class_hndl handle, std::uint32_t* count);
KVVM_API std::int32_t ob_is_an_enum(ob_this* context, std::uint16_t groupId, const OT_DATA_NODE* value);
KVVM_API std::int32_t ob_is_a_typedef(ob_this* context, const OT_DATA_NODE* value);

// ---- Functions ----
KVVM_API const char16_t** ob_get_dll_func_names(ob_this* context, std::uint32_t* count);
// The vtable id of a global function; pair: group id, then class word (0xC000 when not found).
KVVM_API std::uint16_t ob_get_global_func_index(ob_this* context, const char16_t* name, std::uint16_t* pair);
KVVM_API std::uint16_t ob_get_func_index_in_lib(ob_this* context, const char16_t* name, const char16_t* library,
                                                std::uint16_t* pair);

// ---- Prototypes ----
KVVM_API OB_ARG_INFO* ob_get_proto_info(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                        std::uint32_t* argCount, const char16_t** name,
                                        const char16_t** returnType, std::uint32_t* access,
                                        const char16_t** library, std::uint32_t* obsolete, std::uint16_t* eventId,
                                        std::uint32_t* event, std::uint32_t* inherited);
KVVM_API OB_ARG_INFO* ob_get_protoarg_info(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                           std::uint32_t* argCount, const char16_t** returnType,
                                           std::uint32_t* access);
KVVM_API OB_PROTOTYPE* ob_get_proto_name_info(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                              const char16_t** name, std::uint32_t* obsolete);
KVVM_API OB_PROTOTYPE* ob_get_proto_throws_info(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                                const char16_t** thrown, std::uint32_t* thrownCount,
                                                std::uint16_t* groupId);
KVVM_API const char16_t* ob_get_method_signature(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
KVVM_API std::int32_t ob_get_proto_is_external_event(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
// 1 when the class inherits the event from an ancestor whose declaration
// differs from the one the vtable slot's owner declares.
KVVM_API std::int32_t ob_was_event_prototype_changed(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);

// ---- Arrays ----
KVVM_API OB_ARRAY_INFO* ob_get_array_info(ob_this* context, const OT_DATA_NODE* value);
KVVM_API char16_t* ob_get_array_bounds_string(ob_this* context, void* unused, const OT_DATA_NODE* value);
KVVM_API char16_t* ob_get_array_bounds_string_from_field_info(ob_this* context, const OB_VAR_INFO* record);

}  // extern "C"

namespace kvvm::ob {

// The bounds text ("[]", "[10]", "[0 TO 4]", ...) of a stored array
// definition, in the information sub-pool; null without one.
char16_t* definition_bounds_text(ob_this* context, const void* definition);

}  // namespace kvvm::ob
