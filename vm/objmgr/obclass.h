#pragma once
// Class handles and class references across groups: resolving a class word
// to the group and class that define it, naming classes of other groups
// (global indirect entries and inherited secondary classes), the primary
// class of a nested class, the member access rule, runtime classes, and the
// validation of a class against its ancestors.
//
// A class handle is one 32-bit word: the group id in the low half, the class
// word in the high half.
#include <cstdint>

#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

using ob_class_hndl = std::uint32_t;

inline ob_class_hndl ob_make_class_hndl(std::uint16_t groupId, std::uint16_t classWord) {
  return static_cast<ob_class_hndl>(groupId) | (static_cast<ob_class_hndl>(classWord) << 16);
}
inline std::uint16_t ob_class_hndl_group(ob_class_hndl h) { return static_cast<std::uint16_t>(h & 0xFFFF); }
inline std::uint16_t ob_class_hndl_class(ob_class_hndl h) { return static_cast<std::uint16_t>(h >> 16); }

// A record of the ancestor walk of class validation.
struct OB_ANCESTOR_PROBLEM {
  std::int32_t kind;          // 8 an ancestor cannot be resolved, 9 an ancestor's group is newer
  const char16_t* group;      // the group under test
  const char16_t* otherGroup; // the group of the ancestor, or null
  const char16_t* typeName;   // the type under test
};
enum : std::int32_t {
  OB_PROBLEM_UNRESOLVED = 8,
  OB_PROBLEM_NEWER = 9,
};

// The native-extension class object of a runtime class; its first operation
// releases it.
struct OB_NATIVE_CLASS_OBJECT {
  std::int32_t (*release)(OB_NATIVE_CLASS_OBJECT* self);
};

extern "C" {

// ---- Resolution -------------------------------------------------------------------
// 1 when the reference is resolved (or was direct), else 0 with class word
// 0xC000 and group data null.
KVVM_API std::int32_t ob_class_indirect(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord);
// The type of what a value record denotes, with the group id of the value's
// context: a reference packet's target, an array's element type (and the
// element class's group), an object reference's instance class; a system
// type takes the system group's id, a simple type 0xFFFF.
KVVM_API void ob_get_lvalue_type_info(ob_this* context, const OT_DATA_NODE* value, std::uint16_t groupId,
                                      std::uint16_t* outGroupId, std::uint16_t* outType, std::int32_t* outArray);
// The group search of a global symbol by name: 1 resolved, else the link
// error reporter's answer (the entry then names no group).
KVVM_API std::int32_t ob_resolve_glbsym_ref(ob_this* context, OB_GROUP_DATA* group, OB_GLBSYM_ENTRY* entry);
// Reports a link error: 1 go on, 0 stop.
KVVM_API std::int32_t ob_add_link_error(ob_this* context, std::int32_t messageId, OB_GROUP_DATA* group,
                                        const char16_t* argument);

// ---- Naming classes of other groups --------------------------------------------------
// The class of that name (any case): the system type group first, then the
// current group's application and the library list. Its class word, with the
// group id, or 0xC000 when no class has the name.
KVVM_API std::uint16_t ob_find_class_by_name(ob_this* context, const char16_t* name, std::uint16_t* groupId);
// Status 0 found or declared, 1 the class's group cannot be had, 2 no class
// of that name, 3 the reference could not be added.
KVVM_API std::uint16_t ob_get_local_class(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                          std::uint16_t level, std::int32_t* status);
KVVM_API std::uint16_t ob_add_external_class_ref(ob_this* context, const char16_t* name, OB_GROUP_DATA* group,
                                                 std::uint16_t targetGroupId, std::uint16_t targetClass,
                                                 std::uint16_t level, std::int32_t* status);
KVVM_API std::uint16_t ob_get_primary_class(ob_this* context, OB_GROUP_DATA** group, std::uint16_t classWord);
// "primary`secondary" in the compile sub-pool; the caller frees it.
KVVM_API char16_t* ob_build_qual_sec_class_name(ob_this* context, const char16_t* primary,
                                                const char16_t* secondary);
KVVM_API std::uint16_t ob_decl_indirect_sec_class(ob_this* context, OB_GROUP_DATA* group, const char16_t* primary,
                                                  const char16_t* secondary, std::int32_t* status);
KVVM_API std::uint16_t ob_declare_class_ref(ob_this* context, std::uint16_t targetGroupId, std::uint16_t targetClass,
                                            OB_GROUP_DATA* group, std::int32_t* status);
KVVM_API void ob_update_glob_class_instflag(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                            std::int32_t flag);
KVVM_API void ob_update_class_ref(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                  std::uint16_t level, std::int32_t flag);

// ---- Questions ----------------------------------------------------------------------------
// Access codes 0 public, 1 private, 2 protected, 3 system; relations 0 no
// calling class, 1 the class itself, 2 a descendant, 3 another class.
KVVM_API std::int32_t ob_is_class_member_accessable(ob_this* context, std::int32_t access, std::int32_t relation,
                                                    std::int32_t inherited, std::int32_t permission);
KVVM_API std::int32_t ob_type_conforms(ob_this* context, OB_GROUP_DATA* group1, std::uint16_t type1,
                                       OB_GROUP_DATA* group2, std::uint16_t type2);
KVVM_API std::int32_t ob_is_class_descendant(ob_this* context, ob_class_hndl ancestor, ob_class_hndl handle);

// ---- Runtime classes ----------------------------------------------------------------------
KVVM_API OB_RUNTIME_CLASS* ob_get_runtime_class(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API OB_RUNTIME_CLASS* ob_get_system_func_class(ob_this* context);
KVVM_API OB_RUNTIME_CLASS* ob_get_global_func_class(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                                    std::uint16_t function);
// Binds a machine-code method table to the class's runtime class: 1, or 0
// when the runtime class already has a table (which is kept) or none can be
// made.
KVVM_API std::int32_t ob_set_native_functions(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                              void* functionTable, const std::uint8_t* classDescriptor,
                                              void* module);
KVVM_API std::int32_t ob_release_native_class_object(ob_this* context, std::uint16_t groupId,
                                                     std::uint16_t classWord);

// ---- Validation -------------------------------------------------------------------------------
// The records of the ancestor walk in the information sub-pool (the caller
// frees them), or null with count 0.
KVVM_API OB_ANCESTOR_PROBLEM* ob_collect_class_ancestor_problems(ob_this* context, OB_GROUP_DATA* group,
                                                                 std::uint16_t classWord, std::uint32_t* count);
KVVM_API OB_ANCESTOR_PROBLEM* ob_validate_class(ob_this* context, ob_class_hndl handle, std::uint32_t* count);
KVVM_API std::int32_t ob_is_ancestor_class_modified(ob_this* context, ob_class_hndl handle);
KVVM_API std::int32_t ob_rebuild_instance_image(ob_this* context, ob_class_hndl handle);

}  // extern "C"

namespace kvvm::ob {

// The system type group's data, or null.
OB_GROUP_DATA* system_group(ob_this* context);
// The data of a group id (the system type group's included), or null.
OB_GROUP_DATA* group_data_of(ob_this* context, std::uint16_t groupId);
// The runtime class of a descriptor, made when missing; null when none can be made.
OB_RUNTIME_CLASS* runtime_class_of(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor);

}  // namespace kvvm::ob
