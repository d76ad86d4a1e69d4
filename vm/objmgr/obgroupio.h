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

extern "C" {

// ---- Whole groups ---------------------------------------------------------------------
// Result codes of the readers: 0 read; 2 a record cannot be read (the entry
// is short or inconsistent, or a block cannot be had; the partial group is
// deleted); 5 version too old; 7 group kind 1 outside modes 3 and 7; 14 no
// format marker.
KVVM_API OB_GROUP_DATA* ob_group_read(ob_this* context, std::uint32_t* result, const char16_t* entry,
                                      const char16_t* library, std::uint16_t groupId);
KVVM_API OB_GROUP_DATA* ob_group_glbsym_read(ob_this* context, std::uint32_t* result);
KVVM_API std::uint32_t ob_group_write(ob_this* context, OB_GROUP_DATA* group);
KVVM_API OB_GROUP_DATA* ob_load_group_entry(ob_this* context, const char16_t* library, const char16_t* entry,
                                            std::uint16_t groupId, std::uint32_t* result);
KVVM_API OB_GROUP_DATA* ob_load_group_glbsym(ob_this* context, const char16_t* library, const char16_t* entry,
                                             std::uint32_t* result);
KVVM_API char16_t* ob_get_qualified_name_with_namespace(ob_this* context, OB_GROUP_DATA* group,
                                                        const char16_t* nameSpace);
KVVM_API std::int32_t ob_copy_group_entries(ob_this* context, const char16_t* entry, const char16_t* source,
                                            const char16_t* target);
KVVM_API std::int32_t ob_move_group_entries(ob_this* context, const char16_t* entry, const char16_t* source,
                                            const char16_t* target);
KVVM_API std::int32_t ob_delete_group_entries(ob_this* context, const char16_t* library, const char16_t* entry);

// ---- Group structures -----------------------------------------------------------------
// A new empty group (version 0x00030145, id 0xFFFF, its name first in its
// pool after the blank text), or null with nothing left behind.
KVVM_API OB_GROUP_DATA* ob_create_group_structure(ob_this* context, const char16_t* name);
KVVM_API void ob_del_group_structure(ob_this* context, OB_GROUP_DATA* group);

}  // extern "C"

namespace kvvm::ob {

// The process-wide storage context in which groups keep their sub-pools.
kvstg_context* group_storage();
// The group's name, or "" when it has none.
const char16_t* group_name(const OB_GROUP_DATA* group);
// The group takes its own copy of the entry name, a block of its sub-pool
// that goes with the group: sessions that still hold the group read it after
// the loader gave its name of the group back. An earlier copy stays in the
// pool (a reader may hold it); the same text keeps the copy it has. False
// when no block can be had (the group keeps the name it had).
bool set_group_entry_name(OB_GROUP_DATA* group, const char16_t* entry);

}  // namespace kvvm::ob
