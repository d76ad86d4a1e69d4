#pragma once
// Searches across the session's library list: the compiled entries of a
// library, the library that holds an entry, and classes, global functions
// and global declarations found through the groups' global symbols.
#include <cstdint>
#include <string>

#include "base/containers/shhash.h"
#include "base/containers/shlist.h"
#include "base/libfile/lmi.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

struct OB_LIBREC;

extern "C" {

// The library's compiled entry names (UTF-16 copies in the context's
// storage), applications and Rowpane definitions when asked; null when the
// library cannot be opened.
KVVM_API shlist* ob_list_compiled_entries(ob_this* context, const char16_t* library, std::int32_t withApplications,
                                          std::int32_t withRowpane);
KVVM_API void ob_free_entry_list(ob_this* context, shlist* list);
// The first library of the list that has an entry of that name, or null.
KVVM_API const char16_t* ob_grp_srch_in_appl(ob_this* context, const char16_t* entry);
KVVM_API std::int32_t ob_grp_srch_in_lib(ob_this* context, OB_LIBREC* library, const char16_t* entry);
KVVM_API std::uint16_t ob_class_srch_by_name(ob_this* context, const char16_t* name, std::uint16_t* groupId);
KVVM_API std::uint16_t ob_global_decl_search(ob_this* context, const char16_t* name, std::uint16_t* groupId);
KVVM_API std::uint16_t ob_global_func_decl_search(ob_this* context, const char16_t* name, std::uint16_t* groupId,
                                                  std::uint16_t* classWord);
KVVM_API std::uint16_t ob_srch_loaded_type_groups(ob_this* context, OB_LIBREC* library, const char16_t* name,
                                                  std::uint16_t* groupId);
KVVM_API std::int32_t ob_is_a_system_class(ob_this* context, const char16_t* name);
// One library's entries: with a qualifying object type other than 0xC000 the
// entry of the name with that type's extension, else the first entry (not an
// application or Rowpane definition) of that name; its group is searched
// for the name with the symbol kind (0 any declaration). The found flag is 0
// when the matching entry's group cannot be had. Result word, or 0xFFFF.
KVVM_API std::uint16_t ob_class_srch_by_qualified_name(ob_this* context, OB_LIBREC* library, const char16_t* name,
                                                       std::uint16_t* groupId, std::uint16_t* classWord,
                                                       std::uint16_t qualifyingType, std::uint16_t kind,
                                                       std::int32_t* found);
// The global function search of one library given by name (a record of
// kind 2 is added when the list does not have it): the function's
// routine-name entry, or 0xFFFF.
KVVM_API std::uint16_t ob_func_srch_in_named_lib(ob_this* context, const char16_t* name, const char16_t* library,
                                                 std::uint16_t* groupId, std::uint16_t* classWord,
                                                 std::int32_t* found);
KVVM_API char16_t** ob_get_global_func_names_in_lib(ob_this* context, const char16_t* library, std::uint32_t* count);
// The global variable records of the application group of that type.
KVVM_API void* ob_get_global_vars_of_class(ob_this* context, std::uint16_t type, std::uint16_t* count);
KVVM_API OB_GROUP_DATA* ob_get_appl_info(ob_this* context, std::uint16_t* classWord);

// ---- Library look-ups ---------------------------------------------------------------------
// Lists the entries of a library that match the pattern through the callback
// (the context's listing target is the list); 1, or 0 when the library
// cannot be opened.
KVVM_API std::int32_t ob_list_library_entries(ob_this* context, const char16_t* library, shlist* target,
                                              std::int32_t (*callback)(LmiEntryInfo* info, void* context),
                                              const char16_t* pattern);
// The listing callback that appends a copy of the entry name to the listing target.
KVVM_API std::int32_t ob_get_group_in_list(LmiEntryInfo* info, void* context);
// A block of count text pointers followed by the texts: the object names of
// the compiled entries of that type in the ordinary libraries of the list.
KVVM_API char16_t** ob_get_objnames_of_class(ob_this* context, std::uint16_t objectType, std::uint32_t* count);
KVVM_API char16_t** ob_get_objnames_of_class_in_lib(ob_this* context, std::uint16_t objectType,
                                                    std::uint32_t* count, const char16_t* library);
KVVM_API std::int32_t ob_has_object_of_class(ob_this* context, std::uint16_t objectType);
// Class handles (group id low, class word high) of the entries of that type;
// class word 0xC000 where the group cannot be had or declares no such class.
KVVM_API std::uint32_t* ob_get_obj_classhndls_of_class(ob_this* context, std::uint16_t objectType,
                                                       std::uint32_t* count);

// The per-library hash of global declarations, searched in list order.
struct OB_GLOBAL_DECL {
  char16_t* objectName;  // the entry name with a zero in place of its last "."
  std::uint32_t cut;     // where the "." was (the object name's length)
  char16_t* library;
};
KVVM_API shlist* ob_build_global_decl_hash(ob_this* context, kvstg_pool* pool);
KVVM_API OB_GLOBAL_DECL* ob_search_global_decl_hash(ob_this* context, shlist* hashList, const char16_t* name);
KVVM_API void ob_free_global_decl_hash(ob_this* context, shlist* hashList);
// The callbacks of one library's table: an element's key (its object name);
// adding an entry of the library (Rowpane definitions are left out) and
// freeing an element (the argument is the storage context), each answering 1.
KVVM_API void* ob_get_globdecl_hash_key(void* element);
KVVM_API std::int32_t ob_add_global_decl_hash_entry(const char16_t* library, const char16_t* entry, shhash* hash);
KVVM_API std::int32_t ob_clear_global_decl_hash_entry(void* element, void* storage);

}  // extern "C"

namespace kvvm::ob {

// Whether a listed entry name is a compiled entry that the listing keeps: the
// extension's first letter (and its second after an "s") decides, with case.
bool keeps_compiled_entry(const char16_t* name, bool withApplications, bool withRowpane);
// The entry name of a global declaration, its extension put back.
std::u16string global_decl_entry(const OB_GLOBAL_DECL* declaration);

}  // namespace kvvm::ob
