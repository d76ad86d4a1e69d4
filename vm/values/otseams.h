#pragma once
// What the value layer needs of the object manager, as one table of
// functions. Tests install recording tables. The defaults call the object
// manager for groups, constants, classes, its native arrays and its local
// instances (creation, holders of references, copies).
//
// Seams that still stand for work not built, and what each waits for:
//   add_glbsym_group, glbsym_group   global symbols naming other groups:
//                           answer 0xFFFF and null, "none".
#include <cstdint>

#include "vm/values/ottools.h"

namespace kvvm::ot {

struct Seams {
  // ---- Groups and constant pools ----
  void* (*group_data)(ob_this* s, std::uint16_t groupId);  // null when none
  std::uint16_t (*group_id)(void* groupData);              // 0xFFFF for null
  // Address of a constant's data (ob_get_const).
  void* (*get_const)(ob_this* s, void* groupData, std::uint32_t ref);
  // A new constant holding a copy of the data (ob_set_const): its reference,
  // or OT_CONST_FAILED.
  std::uint32_t (*set_const)(ob_this* s, void* groupData, const void* data, std::int32_t kind, std::uint32_t size);
  // A global symbol of the group naming another group (ob_add_glbsym_class).
  std::uint16_t (*add_glbsym_group)(ob_this* s, void* groupData, std::uint16_t otherGroupId);
  // The group a global symbol of the group names.
  void* (*glbsym_group)(ob_this* s, void* groupData, std::uint16_t symbol);

  // ---- Classes ----
  // The class entry of a class type (ob_get_class_entry): false when none;
  // entryFlags is the entry's flags word (bits 1-3 kind), classFlags the
  // class definition's flags word (bit 8 auto-instantiate).
  bool (*class_flags)(ob_this* s, void* groupData, std::uint16_t type, std::uint16_t* entryFlags,
                      std::uint16_t* classFlags);
  std::int32_t (*find_type_ancestor)(ob_this* s, void* groupA, std::uint16_t classA, void* groupB,
                                     std::uint16_t typeB);
  std::int32_t (*class_indirect)(ob_this* s, void** groupData, std::uint16_t* type);
  const char16_t* (*class_name)(ob_this* s, void* groupData, std::uint16_t type);

  // ---- Instances ----
  void* (*create_local_instance)(ob_this* s, void* groupData, std::uint16_t type);  // null when refused
  void (*add_reference)(ob_this* s, void* instance, OT_DATA_NODE* holder, bool strong);
  void (*clear_instance_ref)(ob_this* s, OT_DATA_NODE* holder);
  void* (*copy_rtinst)(ob_this* s, void* instance);

  // ---- Arrays ----
  void* (*array_create_dynamic)(ob_this* s, std::uint16_t elemStyle, std::uint16_t elemType);
  void* (*array_create_static)(ob_this* s, std::int32_t lower, std::int32_t upper, std::uint16_t elemStyle,
                               std::uint16_t elemType);
  std::uint32_t (*array_count)(ob_this* s, void* array);
  // The item of a 0-based index; with create, a dynamic array grows to hold it.
  OT_DATA_NODE* (*array_item)(ob_this* s, void* array, std::uint32_t index, bool create);
  void* (*array_copy)(ob_this* s, void* array);  // ot_copy_array
  void (*array_free)(ob_this* s, void* array);   // ot_free_array

  // ---- Internal checks ----
  // Writes "Internal Error: " and the text to trace class 0 and reports the
  // failed check.
  void (*internal_error)(ob_this* s, const char16_t* text, const char* source, std::uint32_t line);
};

const Seams& default_seams();
// The table in force, read inline by every handler and value service.
extern const Seams* g_installed_seams;
inline const Seams& seams() { return *g_installed_seams; }
const Seams* install_seams(const Seams* table);  // null restores the defaults

// Value blocks in the session's value sub-pool: the object manager's
// traced ob_alloc_*, ob_dup_* and ob_free_value, and plain blocks of any size.
void* alloc_block(ob_this* s, std::uint32_t size);
void free_block(ob_this* s, void* block);
char16_t* dup_string(ob_this* s, const char16_t* text);
char16_t* alloc_string(ob_this* s, std::uint32_t units);  // units include the terminator
void* alloc_blob(ob_this* s, std::uint32_t count);
void* dup_blob(ob_this* s, const void* blob);
void* dup_bytes(ob_this* s, const void* data, std::uint32_t size);
void* realloc_block(ob_this* s, void* block, std::uint32_t size);

void internal_error(ob_this* s, const char16_t* text);

}  // namespace kvvm::ot
