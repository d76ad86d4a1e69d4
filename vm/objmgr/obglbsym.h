#pragma once
// The global symbol table of a group: the global names it declares (classes,
// variables, functions) and the global names of other groups it refers to.
// Entries are 12 bytes in memory and in compiled entries: u32 name offset in
// the group pool, three u16 words, u16 flags (kind in bits 0-2, state in
// 3-4, link marks 5-6, a class's reference level in 7-9, its reference flag
// in 10). Versions below 0x00030003 store 10-byte entries with a u16 name.
#include <cstdint>

#include "base/memory/kvstg.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"

struct OB_GLBSYM_ENTRY {
  std::uint32_t name;
  std::uint16_t first;
  std::uint16_t second;
  std::uint16_t third;
  std::uint16_t flags;
};

struct OB_GLBSYM {
  std::uint16_t capacity;        // entries the array holds; also the stored count word
  OB_GLBSYM_ENTRY* entries;
  std::uint32_t growBytes;       // grow step x 12
  std::uint32_t allocatedBytes;
  std::uint32_t growStep;        // entries
  std::uint32_t count;
  kvstg_pool* subPool;
};

// Kinds and states.
enum : std::uint16_t {
  OB_GLB_VARIABLE = 0,
  OB_GLB_CLASS = 1,
  OB_GLB_FUNCTION = 2,
  OB_GLB_REFERENCE = 0,
  OB_GLB_DECLARATION = 1,
};

constexpr std::uint32_t OB_GLBSYM_MAX = 65535;

inline std::uint16_t ob_glbsym_kind(const OB_GLBSYM_ENTRY& e) { return e.flags & 7; }
inline std::uint16_t ob_glbsym_state(const OB_GLBSYM_ENTRY& e) { return (e.flags >> 3) & 3; }
inline std::uint16_t ob_glbsym_level(const OB_GLBSYM_ENTRY& e) { return (e.flags >> 7) & 7; }

extern "C" {

KVVM_API OB_GLBSYM* ob_init_glbsym(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool);
// The entry's index, or 0xFFFF when the name cannot be stored or the table is full.
KVVM_API std::uint16_t ob_add_glbsym_var(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                         std::uint16_t state, std::uint16_t type, std::uint16_t lookupIndex);
KVVM_API std::uint16_t ob_add_glbsym_class(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                           std::uint16_t state, std::uint16_t level, std::uint16_t first,
                                           std::uint16_t classWord, std::uint16_t second);
KVVM_API std::uint16_t ob_add_glbsym_func(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                          std::uint16_t state, std::uint16_t second, std::uint16_t third);
KVVM_API OB_GLBSYM_ENTRY* ob_glbsym_decl_search(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                                std::uint16_t kind);
KVVM_API OB_GLBSYM_ENTRY* ob_next_glbsym_ref(ob_this* context, OB_GLBSYM* table, std::uint32_t* index);
KVVM_API void ob_update_class_ref_level(ob_this* context, OB_GLBSYM* table, std::uint32_t index,
                                        std::uint16_t level, std::uint16_t flag);
KVVM_API void* ob_get_global_var_records(ob_this* context, OB_GROUP_DATA* group, std::uint16_t type,
                                         std::uint16_t* count);
KVVM_API OB_GLBSYM_ENTRY* ob_copy_glbsym_entries(ob_this* context, OB_GLBSYM* table, kvstg_pool* subPool);
KVVM_API std::uint32_t ob_glbsym_write(ob_this* context, OB_GLBSYM* table);
KVVM_API OB_GLBSYM* ob_glbsym_read(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool);
KVVM_API OB_GLBSYM* ob_old_glbsym_read(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool);

}  // extern "C"

namespace kvvm::ob {

// The name text of an entry in the group's pool, or null.
const char16_t* glbsym_name(const OB_GROUP_DATA* group, const OB_GLBSYM_ENTRY& entry);
// The size of one packed record of ob_get_global_var_records.
constexpr std::uint32_t kGlobalVarRecordSize = 74;

}  // namespace kvvm::ob
