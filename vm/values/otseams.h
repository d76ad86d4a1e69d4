#pragma once
// What the value layer needs of the object manager, as one table of
// functions. Tests install recording tables. The defaults call the object
// manager for groups, constants, global symbols naming other groups (the
// indirect constants' form), classes, its native arrays and its local
// instances (creation, holders of references, copies).
//
// Each entry says whether its default is the real call or a stand-in
// (base/seams/seams.h).
#include <cstdint>

#include "base/seams/seams.h"
#include "vm/values/ottools.h"

namespace kvvm::ot {

// X(entry, type, default, kind); the defaults are otseams.cpp's.
#define KV_OT_SEAMS(X)                                                                                            \
  /* ---- Groups and constant pools ---- */                                                                     \
  X(group_data, void*(ob_this* s, std::uint16_t groupId), d_group_data, KV_SEAM_REAL) /* null when none */      \
  X(group_id, std::uint16_t(void* groupData), d_group_id, KV_SEAM_REAL)               /* 0xFFFF for null */     \
  /* Address of a constant's data (ob_get_const). */                                                            \
  X(get_const, void*(ob_this* s, void* groupData, std::uint32_t ref), d_get_const, KV_SEAM_REAL)                 \
  /* A new constant holding a copy of the data (ob_set_const): its reference, */                                \
  /* or OT_CONST_FAILED. */                                                                                     \
  X(set_const,                                                                                                   \
    std::uint32_t(ob_this* s, void* groupData, const void* data, std::int32_t kind, std::uint32_t size),         \
    d_set_const, KV_SEAM_REAL)                                                                                   \
  /* A global symbol of the group naming another group (ob_add_glbsym_class): */                                \
  /* its index, 0xFFFF when it cannot be made. */                                                               \
  X(add_glbsym_group, std::uint16_t(ob_this* s, void* groupData, std::uint16_t otherGroupId),                    \
    d_add_glbsym_group, KV_SEAM_REAL)                                                                            \
  /* The group a global symbol of the group names, null when none. */                                           \
  X(glbsym_group, void*(ob_this* s, void* groupData, std::uint16_t symbol), d_glbsym_group, KV_SEAM_REAL)        \
  /* ---- Classes ---- */                                                                                        \
  /* The class entry of a class type (ob_get_class_entry): false when none; */                                  \
  /* entryFlags is the entry's flags word (bits 1-3 kind), classFlags the */                                    \
  /* class definition's flags word (bit 8 auto-instantiate). */                                                 \
  X(class_flags,                                                                                                 \
    bool(ob_this* s, void* groupData, std::uint16_t type, std::uint16_t* entryFlags, std::uint16_t* classFlags), \
    d_class_flags, KV_SEAM_REAL)                                                                                 \
  X(find_type_ancestor,                                                                                          \
    std::int32_t(ob_this* s, void* groupA, std::uint16_t classA, void* groupB, std::uint16_t typeB),             \
    d_find_type_ancestor, KV_SEAM_REAL)                                                                          \
  X(class_indirect, std::int32_t(ob_this* s, void** groupData, std::uint16_t* type), d_class_indirect,           \
    KV_SEAM_REAL)                                                                                                \
  X(class_name, const char16_t*(ob_this* s, void* groupData, std::uint16_t type), d_class_name, KV_SEAM_REAL)    \
  /* ---- Instances ---- */                                                                                      \
  X(create_local_instance, void*(ob_this* s, void* groupData, std::uint16_t type), d_create_local_instance,      \
    KV_SEAM_REAL) /* null when refused */                                                                        \
  X(add_reference, void(ob_this* s, void* instance, OT_DATA_NODE* holder, bool strong), d_add_reference,         \
    KV_SEAM_REAL)                                                                                                \
  X(clear_instance_ref, void(ob_this* s, OT_DATA_NODE* holder), d_clear_instance_ref, KV_SEAM_REAL)              \
  X(copy_rtinst, void*(ob_this* s, void* instance), d_copy_rtinst, KV_SEAM_REAL)                                 \
  /* ---- Arrays ---- */                                                                                         \
  X(array_create_dynamic, void*(ob_this* s, std::uint16_t elemStyle, std::uint16_t elemType),                    \
    d_array_create_dynamic, KV_SEAM_REAL)                                                                        \
  X(array_create_static,                                                                                         \
    void*(ob_this* s, std::int32_t lower, std::int32_t upper, std::uint16_t elemStyle, std::uint16_t elemType),  \
    d_array_create_static, KV_SEAM_REAL)                                                                         \
  X(array_count, std::uint32_t(ob_this* s, void* array), d_array_count, KV_SEAM_REAL)                            \
  /* The item of a 0-based index; with create, a dynamic array grows to hold it. */                             \
  X(array_item, OT_DATA_NODE*(ob_this* s, void* array, std::uint32_t index, bool create), d_array_item,          \
    KV_SEAM_REAL)                                                                                                \
  X(array_copy, void*(ob_this* s, void* array), d_array_copy, KV_SEAM_REAL) /* ot_copy_array */                 \
  X(array_free, void(ob_this* s, void* array), d_array_free, KV_SEAM_REAL)  /* ot_free_array */                 \
  /* ---- Internal checks ---- */                                                                                \
  /* Writes "Internal Error: " and the text to trace class 0 and reports the */                                 \
  /* failed check. */                                                                                           \
  X(internal_error, void(ob_this* s, const char16_t* text, const char* source, std::uint32_t line),              \
    d_internal_error, KV_SEAM_REAL)

struct Seams {
  KV_OT_SEAMS(KV_SEAM_MEMBER)
};

const Seams& default_seams();
// What default_seams() answers, for a check read inline that compares an
// entry in force with its default.
extern const Seams g_default_seams;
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
// The block of the pool that the record's value owns, the one
// ot_free_val_ptr gives back: none for a null, an object, a value of the
// record itself or one on the expression stack.
void* owned_block(ob_this* s, const OT_DATA_NODE* r);
// The empty text that the string fields of a new instance share: no pool
// block, never freed, never written (owned_block answers none for it, so a
// store gives the field a block of its own).
extern const char16_t kSharedEmptyText[1];
inline bool is_shared_empty_text(const void* p) { return p == static_cast<const void*>(kSharedEmptyText); }
// The text block that a variable (a record, or a reference to a place) owns,
// made to hold units (the terminator included) where it lies, so that a new
// text costs no block; null when it owns none, when it is an instance's
// field (whose instance hears of each store) or when the block's room
// cannot hold the text (or holds far more).
char16_t* own_text_room(ob_this* s, OT_DATA_NODE* variable, std::uint32_t units);

void internal_error(ob_this* s, const char16_t* text);

}  // namespace kvvm::ot
