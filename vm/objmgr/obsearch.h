#pragma once
// Searches across the session's library list: the compiled entries of a
// library, the library that holds an entry, and classes, global functions
// and global declarations found through the groups' global symbols.
#include <cstdint>

#include "base/containers/shlist.h"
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
KVVM_API OB_GROUP_DATA* ob_get_appl_info(ob_this* context, std::uint16_t* classWord);

}  // extern "C"

namespace kvvm::ob {

// Whether a listed entry name is a compiled entry that the listing keeps: the
// extension's first letter (and its second after an "s") decides, with case.
bool keeps_compiled_entry(const char16_t* name, bool withApplications, bool withRowpane);

}  // namespace kvvm::ob
