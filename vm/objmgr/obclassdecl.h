#pragma once
// Class-level operations by class handle: declaring classes (nested classes
// get a field of their name in the enclosing class), finding them by name,
// naming, parents and enclosing classes, deleting and renaming with their
// fields and forward declarations, and the user events of a class.
#include <cstdint>

#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"

class OB_OBJECT;

extern "C" {

// ---- Declaring and finding -------------------------------------------------------------------
KVVM_API ob_class_hndl ob_class_declare(ob_this* context, std::uint16_t groupId, const char16_t* name,
                                        std::uint16_t ancestor, std::uint16_t within);
KVVM_API ob_class_hndl ob_class_declare_inh(ob_this* context, std::uint16_t groupId, const char16_t* name,
                                            ob_class_hndl ancestor, std::uint16_t within);
KVVM_API ob_class_hndl ob_class_reference(ob_this* context, std::uint16_t groupId, const char16_t* name);
KVVM_API const char16_t* ob_class_name(ob_this* context, ob_class_hndl handle);
KVVM_API const char16_t* ob_class_name_not_indirect(ob_this* context, ob_class_hndl handle);
KVVM_API ob_class_hndl ob_get_parent_class(ob_this* context, ob_class_hndl handle);
KVVM_API ob_class_hndl ob_get_within_class(ob_this* context, ob_class_hndl handle);
KVVM_API std::int32_t ob_is_inh_from_user_class(ob_this* context, ob_class_hndl handle);
// 1 when the class inherits from a user class: a primary class whose
// ancestor resolves to a global class, or a nested class whose ancestor is
// an inherited class of its own group.
KVVM_API std::int32_t ob_is_class_inherited(ob_this* context, ob_class_hndl handle);
KVVM_API ob_class_hndl ob_classhndl_indirect(ob_this* context, ob_class_hndl handle);
// The name a class is known by across groups: for the group's primary
// class its entry name without extension, else its name in the class table;
// a copy in the context's pool (the caller frees it), or null.
KVVM_API char16_t* ob_get_full_qualified_typename(ob_this* context, std::uint16_t groupId, std::uint16_t classWord);
// The type name of a value: a simple type's name, the class of the
// instance an object value holds (the declared class without one); null for
// an enumeration value.
KVVM_API const char16_t* ob_get_type_name(ob_this* context, const OT_DATA_NODE* value);
// A built-in type name gives the system group's id with its type number;
// else the class of that name in the current group, the application and the
// library list (isEnumeration 1 for an enumeration); 0xFFFF in both halves
// when nothing is found.
KVVM_API ob_class_hndl ob_get_class_from_name(ob_this* context, const char16_t* name, std::int32_t* isEnumeration);
// For a secondary class, its ancestor in another group: the class chain
// walked in step with the primary class's while they share a group; class
// word 0xC000 when the walk reached a system class.
KVVM_API ob_class_hndl ob_get_sec_class_ancestor(ob_this* context, ob_class_hndl handle);

// ---- Instances ------------------------------------------------------------------------------
// A new local instance of the class with no parent, its constructor run;
// null when none could be made.
KVVM_API OB_OBJECT* ob_create_obinst(ob_this* context, ob_class_hndl handle);
// Destroys the instance: 1 (also for null), 0 when its destroy failed.
KVVM_API std::int32_t ob_destroy_obinst(ob_this* context, OB_OBJECT* instance);
// A new instance of the system class (of the system type group): 1 with the
// instance in *out, 0 with null.
KVVM_API std::int32_t ob_instantiate_system_object(ob_this* context, std::uint16_t systemClass, OB_OBJECT** out);
// A new instance of the system class assigned to the parent's field: 1 with
// the instance in *out, 0 with null when it could not be made.
KVVM_API std::int32_t ob_instantiate_child_object(ob_this* context, OB_OBJECT* parent, std::uint16_t systemClass,
                                                  std::uint32_t field, OB_OBJECT** out);

// ---- Deleting and renaming -------------------------------------------------------------------
KVVM_API void ob_class_delete(ob_this* context, ob_class_hndl handle);
KVVM_API std::int32_t ob_class_rename(ob_this* context, ob_class_hndl handle, const char16_t* newName);
KVVM_API void ob_class_delete_and_withinclass(ob_this* context, ob_class_hndl handle, std::uint16_t baseType);

// ---- Events -----------------------------------------------------------------------------------
// The routine number of the new event, or 0xFFFF. Argument texts as for
// ob_create_proto_args. A system event token (a "kvm_" name) gives the
// event its id, an unknown one refuses the event; with a token and no
// argument information at all, the system event's declaration is taken.
KVVM_API std::uint16_t ob_new_event(ob_this* context, ob_class_hndl handle, const char16_t* name,
                                    const char16_t* token, const char16_t* returnType, std::uint16_t argCount,
                                    const char16_t* const* argNames, const char16_t* const* argTypes,
                                    const std::uint16_t* modes, std::int32_t external);
KVVM_API std::int32_t ob_delete_event(ob_this* context, ob_class_hndl handle, const char16_t* name);
// Sets the event id of an existing event from a token: 1, or 0 when the
// token or the event is unknown.
KVVM_API std::int32_t ob_modify_event(ob_this* context, ob_class_hndl handle, const char16_t* name,
                                      const char16_t* token);
// Renames the event of the class's routine number and replaces its event id,
// external flag, return type, arguments and thrown types: 1, or 0.
KVVM_API std::int32_t ob_update_event(ob_this* context, ob_class_hndl handle, std::uint16_t routine,
                                      const char16_t* name, const char16_t* token, const char16_t* returnType,
                                      std::uint16_t argCount, const char16_t* const* argNames,
                                      const char16_t* const* argTypes, const std::uint16_t* modes,
                                      std::int32_t external, std::uint16_t thrownCount,
                                      const char16_t* const* thrownNames);
// The event id (through the ancestors), or 0xFFFF with routine number 0xFFFF.
KVVM_API std::uint16_t ob_get_event_token_id(ob_this* context, ob_class_hndl handle, const char16_t* name,
                                             std::uint16_t* routine);
// The routine number bound to the event id in the class's event table, or -1.
KVVM_API std::int32_t ob_get_event_id_from_token(ob_this* context, ob_class_hndl handle, std::uint16_t eventId);

}  // extern "C"
