#pragma once
// Compiled group entries: names of a group's entries and the look at an
// entry's header and group record.
#include <cstdint>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

// Object types of groups (the type word of an entry header).
enum : std::uint16_t {
  OB_OBJ_FUNCTION = 0x4078,
  OB_OBJ_STRUCTURE = 0x4079,
  OB_OBJ_USEROBJECT = 0x4080,
  OB_OBJ_APPLICATION = 0x4081,
  OB_OBJ_WINDOW = 0x4085,
  OB_OBJ_ROWPANE = 0x408A,
  OB_OBJ_MENU = 0x40AF,
  OB_OBJ_PROXY = 0x40D5,
};

extern "C" {

// A block of the context's storage in which only the group record (versions
// from 0x00010000), the version and the object type are filled, or null.
// Result: 0; 5 for a version below 0x00010000 (the block is still given);
// the entry layer's 1 or 6; 2 for an entry too short for its header.
// The caller frees the block with ob_free_memory.
KVVM_API OB_GROUP_DATA* ob_read_group_header(ob_this* context, const char16_t* library, const char16_t* entry,
                                             std::uint32_t* result);
// New texts in the context's storage.
KVVM_API char16_t* ob_get_qualified_name(ob_this* context, const char16_t* name, std::uint16_t objectType);
KVVM_API char16_t* ob_get_source_entry_name(ob_this* context, const char16_t* entry);

}  // extern "C"

namespace kvvm::ob {

// ".fun", ".str", ".udo", ".apl", ".win", ".rpo", ".men", ".xxy", else ".grp".
const char16_t* extension_of(std::uint16_t objectType);

}  // namespace kvvm::ob
