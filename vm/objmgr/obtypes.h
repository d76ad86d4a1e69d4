#pragma once
// Types of a group: declaring classes, enumerations and inherited or
// indirect class entries; finding them by name and by class word; walking
// the ancestor chain; enumeration items.
//
// Class words: bits 0-13 the entry number in a class table, bits 14-15 the
// kind (1 a class of the system type group, 2 a class of the group itself);
// 0xC000 none. A class reference is the pair {group data, class word}, which
// resolving may move to another group.
#include <cstdint>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

class OB_OBJECT;

struct OB_ENUM_ITEM_INFO {
  const char16_t* name;
  std::int32_t value;
};

extern "C" {

// ---- Declaring ------------------------------------------------------------------------
KVVM_API std::uint16_t ob_type_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                       std::uint16_t kindBits, std::uint16_t slotKind, std::uint16_t ancestor,
                                       std::uint16_t within, std::int32_t autoinstantiate, std::int32_t* status);
KVVM_API std::uint16_t ob_type_declare_class(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                             std::uint16_t kindBits, std::uint16_t slotKind, std::uint16_t ancestor,
                                             std::uint16_t within, std::int32_t autoinstantiate,
                                             std::int32_t* status);
KVVM_API std::uint16_t ob_inherited_type_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                                 std::uint16_t kindBits, std::uint16_t secondary,
                                                 std::uint16_t primaryLocal, std::int32_t* status);
KVVM_API std::uint16_t ob_indirect_type_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                                std::uint16_t globalSymbol, std::int32_t* status);
KVVM_API void ob_type_delete(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API std::int32_t ob_rename_class_entry(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                            const char16_t* newName);
KVVM_API void ob_set_class_source(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord, char16_t* text,
                                  std::uint32_t length);
KVVM_API char16_t* ob_get_class_source(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                       std::uint32_t* length);

// ---- Looking up -------------------------------------------------------------------------
KVVM_API std::uint16_t ob_type_reference(ob_this* context, OB_GROUP_DATA* group, const char16_t* name);
KVVM_API OB_TYPE_DESCRIPTOR* ob_get_class_entry(ob_this* context, OB_GROUP_DATA** group, std::uint16_t classWord);
KVVM_API std::int32_t ob_is_class_indirect(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API std::uint16_t ob_get_nested_class(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
KVVM_API std::uint16_t ob_type_reference_in_ancestors(ob_this* context, OB_GROUP_DATA** group,
                                                      std::uint16_t classWord, const char16_t* name);
KVVM_API const char16_t* ob_get_first_type(ob_this* context, OB_GROUP_DATA* group, std::uint16_t* classWord,
                                           std::uint16_t* kind);
KVVM_API const char16_t* ob_get_next_type(ob_this* context, std::uint16_t* classWord, std::uint16_t* kind);
KVVM_API void* ob_list_group_types(ob_this* context, OB_GROUP_DATA* group, std::uint32_t* count);
KVVM_API char16_t* ob_get_pure_type_name(ob_this* context, const char16_t* name);
KVVM_API OB_ROUTINE_ENTRY* ob_fetch_routine(OB_TYPE_DESCRIPTOR* descriptor, std::uint16_t routineWord,
                                            std::int32_t* flag);

// ---- Ancestry -----------------------------------------------------------------------------
KVVM_API std::uint16_t ob_get_ancestor_system_class(ob_this* context, OB_GROUP_DATA** group,
                                                    std::uint16_t classWord);
// Steps class 1 and class 2 up their ancestor chains together while class
// 2 lies in class 1's group: class 1's class there (its group in *group),
// or 0xC000 when the walk reached a system class.
KVVM_API std::uint16_t ob_parallel_ancestor(ob_this* context, OB_GROUP_DATA** group, std::uint16_t class1,
                                            OB_GROUP_DATA* group2, std::uint16_t class2);
KVVM_API std::int32_t ob_is_an_ancestor(ob_this* context, OB_GROUP_DATA* group1, std::uint16_t class1,
                                        OB_GROUP_DATA* group2, std::uint16_t class2, std::int32_t* result);
KVVM_API std::int32_t ob_is_an_ancestor_excl(ob_this* context, OB_GROUP_DATA* group1, std::uint16_t class1,
                                             OB_GROUP_DATA* group2, std::uint16_t class2, std::int32_t* result);
KVVM_API std::int32_t ob_find_type_ancestor(ob_this* context, OB_GROUP_DATA* group1, std::uint16_t class1,
                                            OB_GROUP_DATA* group2, std::uint16_t class2);
KVVM_API std::int32_t ob_is_assignable_class(ob_this* context, OB_GROUP_DATA* group1, std::uint16_t class1,
                                             OB_GROUP_DATA* group2, std::uint16_t class2);
KVVM_API std::uint16_t ob_find_common_ancestor(ob_this* context, OB_GROUP_DATA* group1, std::uint16_t class1,
                                               OB_GROUP_DATA** group2, std::uint16_t class2);
KVVM_API std::int32_t ob_is_ancestor_group_newer(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);

// ---- Enumerations -------------------------------------------------------------------------
KVVM_API std::int32_t ob_enum_entry_decl(ob_this* context, OB_GROUP_DATA* group, std::uint16_t enumType,
                                         const char16_t* item, std::int32_t explicitFlag, std::int16_t value);
KVVM_API void ob_enum_decl_process(ob_this* context, OB_GROUP_DATA* group, std::uint16_t enumClass);
KVVM_API void ob_enum_reset_pending();
// The compiler begins a type: an enumeration's pending items are dropped;
// a class's field table is made anew and the prototype work table emptied.
KVVM_API void ob_type_init_process(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                   std::int32_t enumeration);
// Entry index of the method table of the instance's runtime class (not
// checked against the table's size); null without a table.
KVVM_API const OB_NATIVE_ENTRY* ob_get_func_vtable_entry(OB_OBJECT* instance, std::uint32_t index);
KVVM_API std::int32_t ob_enum_reference(ob_this* context, OB_GROUP_DATA* group, const char16_t* item,
                                        std::int32_t* value, std::uint16_t* type, std::uint16_t* groupId);
KVVM_API OB_ENUM_ITEM_INFO* ob_get_type_enum_info(ob_this* context, OB_GROUP_DATA* group, std::uint16_t enumType,
                                                  std::uint32_t* count);
KVVM_API std::int32_t ob_is_type_enum(ob_this* context, OB_GROUP_DATA* group, std::uint16_t type);
KVVM_API const char16_t* ob_get_enum_item_name(ob_this* context, OB_GROUP_DATA* group, std::uint16_t type,
                                               std::int32_t value);

}  // extern "C"

namespace kvvm::ob {

// Resolves a class reference in place: the group that holds the class and
// its class word there. False for 0xC000, a missing group or a reference
// that cannot be followed.
bool resolve_class(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord);
// The class-table name of a class word, or null.
const char16_t* class_name(OB_GROUP_DATA* group, std::uint16_t classWord);

}  // namespace kvvm::ob

extern "C" {

// ---- Per-class tables -----------------------------------------------------------------------
// Stores a class's table of functions for indirect attributes (count records).
KVVM_API void ob_type_decl_indattr_funcs(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                         OB_INDATTR_REC* table, std::uint16_t count);
// The table of the class or of its nearest ancestor that has one (the class
// word replaced by that class's), or null.
KVVM_API OB_INDATTR_REC* ob_type_indattr_search(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* classWord,
                                                std::uint16_t* count);
KVVM_API void ob_free_class_caches(ob_this* context, OB_GROUP_DATA* group);
// 1, or the failing step's result (class build failures count only in run mode).
KVVM_API std::int32_t ob_build_typedef_tables(ob_this* context, OB_GROUP_DATA* group);
KVVM_API void ob_type_decl_process(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord);
// The number of prototypes of the class and all its ancestors.
KVVM_API std::uint32_t ob_count_class_protos(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                             std::int32_t* failed);

}  // extern "C"
