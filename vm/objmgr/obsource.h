#pragma once
// Source texts that the development environment edits, kept in the groups:
// the forward, global, shared and namespace declarations of a group (on the
// holder types "_initsrc", "_globsrc" and "_sharsrc"), a class's source,
// prototype and instance-variable texts, and the script of each event and
// function, with the operations that name, delete and list routines by
// their vtable ids.
//
// Every store takes over the caller's block (a block of the context's
// storage): it is copied into the group's pool and freed, also when the
// store fails. Lengths are in characters.
#include <cstdint>

#include "vm/objmgr/obclass.h"
#include "vm/objmgr/objapi.h"

struct kvstg_pool;

extern "C" {

// 1, or 0 when the group or its holder cannot be had.
KVVM_API std::int32_t ob_init_source(ob_this* context, std::uint16_t groupId, char16_t* text, std::uint32_t length);
KVVM_API std::int32_t ob_store_global_src(ob_this* context, std::uint16_t groupId, char16_t* text,
                                          std::uint32_t length);
KVVM_API std::int32_t ob_store_shared_src(ob_this* context, std::uint16_t groupId, char16_t* text,
                                          std::uint32_t length);
KVVM_API std::int32_t ob_store_namespace_decl_src(ob_this* context, std::uint16_t groupId, char16_t* text,
                                                  std::uint32_t length);
// The group's text (owned by the group) and its length; null and 0 when none.
KVVM_API const char16_t* ob_get_global_src(ob_this* context, std::uint16_t groupId, std::uint32_t* length);
KVVM_API const char16_t* ob_get_shared_src(ob_this* context, std::uint16_t groupId, std::uint32_t* length);
KVVM_API const char16_t* ob_get_namespace_decl_src(ob_this* context, std::uint16_t groupId, std::uint32_t* length);

KVVM_API std::int32_t ob_store_source(ob_this* context, ob_class_hndl handle, char16_t* text, std::uint32_t length);
KVVM_API std::int32_t ob_store_prototype_source(ob_this* context, ob_class_hndl handle, char16_t* text,
                                                std::uint32_t length);
KVVM_API std::int32_t ob_store_instvar_source(ob_this* context, ob_class_hndl handle, char16_t* text,
                                              std::uint32_t length);
KVVM_API const char16_t* ob_get_prototype_source(ob_this* context, ob_class_hndl handle, std::uint32_t* length);
KVVM_API const char16_t* ob_get_instvar_source(ob_this* context, ob_class_hndl handle, std::uint32_t* length);

// The vtable id in the low 16 bits, or 0xFFFF when the slot cannot take a routine.
KVVM_API std::uint32_t ob_store_routine_src(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                            char16_t* text, std::uint32_t length);
KVVM_API std::uint32_t ob_store_function_src(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                             char16_t* text, std::uint32_t length);
KVVM_API const char16_t* ob_get_routine_src(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                            std::uint32_t* length);
KVVM_API const char16_t* ob_get_function_src(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId,
                                             std::uint32_t* length);

// Declares an event (argument texts as for ob_new_event) and stores its
// script: the vtable id, or 0 when the declaration fails. With store 0 the
// event is deleted instead (ob_delete_event's answer).
KVVM_API std::uint32_t ob_decl_and_store_routine_src(ob_this* context, ob_class_hndl handle, const char16_t* name,
                                                     const char16_t* token, const char16_t* returnType,
                                                     std::uint16_t argCount, const char16_t* const* argNames,
                                                     const char16_t* const* argTypes, const std::uint16_t* modes,
                                                     std::int32_t external, char16_t* text, std::uint32_t length,
                                                     std::int32_t store);
// The script of the first event "create" or "destroy" of the class or its
// ancestors, declared in the class: the vtable id, or 0 when there is none.
KVVM_API std::uint32_t ob_store_create_src(ob_this* context, ob_class_hndl handle, char16_t* text,
                                           std::uint32_t length);
KVVM_API std::uint32_t ob_store_destroy_src(ob_this* context, ob_class_hndl handle, char16_t* text,
                                            std::uint32_t length);

// A routine's name without "+", or "<UNKNOWN EVENT>".
KVVM_API const char16_t* ob_get_routine_name(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
KVVM_API const char16_t* ob_get_function_name(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
// 1 when the class's own slot was changed, else 0.
KVVM_API std::int32_t ob_delete_routine(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
KVVM_API std::int32_t ob_delete_function(ob_this* context, ob_class_hndl handle, std::uint16_t vtableId);
KVVM_API std::int32_t ob_is_valid_event_index(ob_this* context, ob_class_hndl handle, std::uint16_t index);
KVVM_API std::uint16_t ob_get_curr_routine(ob_this* context, ob_class_hndl handle);
KVVM_API std::uint16_t ob_get_curr_function(ob_this* context, ob_class_hndl handle);
KVVM_API std::uint16_t ob_get_vtable_id_from_proto_id(ob_this* context, ob_class_hndl handle, std::uint16_t protoId);

// Vtable ids of the class's functions or events (access 2 takes all), in a
// block of the sub-pool (the caller frees it); null with count 0 when none.
KVVM_API std::uint16_t* ob_get_function_vtable_ids(ob_this* context, ob_class_hndl handle, std::uint32_t* count,
                                                   std::int32_t access, kvstg_pool* pool);
KVVM_API std::uint16_t* ob_get_function_vtable_ids_for_ide(ob_this* context, ob_class_hndl handle,
                                                           std::uint32_t* count, std::int32_t access,
                                                           kvstg_pool* pool);
KVVM_API std::uint16_t* ob_get_event_vtable_ids(ob_this* context, ob_class_hndl handle, std::uint32_t* count,
                                                std::int32_t access, kvstg_pool* pool);

}  // extern "C"
