#pragma once
// Named declarations: lookup tables of 20-byte entries (what a compiled entry
// stores: flags, array definition, name offset, value record), symbol tables
// that hash names to entry indexes (built on demand, never stored), and the
// lookup-symbol block that binds a lookup table, its symbol table and the
// constant pool of its names.
//
// Names compare exactly. A deleted entry keeps its index, out of use.
#include <cstdint>
#include <cstring>

#include "base/containers/shhash.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/objapi.h"
#include "vm/values/ottools.h"

// A value record in memory is the value layer's record: the value word
// (pointer-sized), the style word and the type word. Stored as u32 value,
// u16 style, u16 type.
using OB_VALUE = OT_DATA_NODE;

struct OB_SYM_NODE {
  std::uint16_t index;
  std::uint32_t nameOffset;  // bit 31 is a flag, masked off for the key
};

struct OB_SYMTAB {
  shhash* hash;             // of OB_SYM_NODE
  std::uint32_t buckets;
  std::uint32_t names;      // the index the next new name receives
  OB_CONPOOL* pool;         // holds the names
  kvstg_pool* subPool;      // of the nodes
  OB_SYM_NODE* position;    // the node the last positioned search found
};

struct OB_LOOKUP_ENTRY {
  std::uint16_t flags;      // declaration flags
  std::uint16_t reserved;
  std::uint32_t arrayDef;   // constant-pool offset of the array definition, or 0xFFFF
  std::uint32_t name;       // constant-pool offset of the name
  OB_VALUE value;
};

struct OB_LOOKUP_TABLE {
  std::uint16_t allocatedBytes;  // stored bytes of the allocated entries (20 each)
  OB_LOOKUP_ENTRY* entries;
  std::uint32_t growBytes;       // growth step x 20
  std::uint32_t allocated;       // entries allocated
  std::uint32_t growStep;        // entries
  std::uint32_t highWater;       // highest index declared + 1
  OB_SYMTAB* symtab;
  OB_CONPOOL* pool;
  kvstg_pool* subPool;
  // The table's change mark (never stored): the table's own serial in the
  // high half, moved on by every writer of the header, of the names and
  // in-use marks of the entries, and of the lookup-symbol block that holds
  // the table (table_changed). A reader may keep what it took from the
  // table, and from the routine entry whose locals it is, while the mark
  // stands.
  std::uint64_t changes;
};

struct OB_LOOKSYM {
  std::uint16_t lookupGrowth;
  std::uint16_t poolGrowth;
  std::uint16_t buckets;
  OB_LOOKUP_TABLE* lookup;
  OB_CONPOOL* pool;
  OB_SYMTAB* symtab;
};

// Style word bits.
enum : std::uint16_t {
  OB_STYLE_NULL = 0x0001,
  OB_STYLE_CREATE = 0x0004,
  OB_STYLE_REFKIND = 0x00C0,
  OB_STYLE_INUSE = 0x0100,
  OB_STYLE_STORAGE = 0x1C00,
  OB_STYLE_ARRAY = 0x2000,
};

constexpr std::uint16_t OB_NO_INDEX = 0xFFFF;
// The most entries a stored lookup table holds: its byte size is 16-bit.
constexpr std::uint32_t OB_LOOKUP_MAX_ENTRIES = 3276;
constexpr std::uint32_t OB_LOOKUP_ENTRY_SIZE = 20;

// Statuses.
enum : std::int32_t {
  OB_SYM_OK = 0,
  OB_SYM_EXISTS = 1,     // the strict-declaration flag refuses a known name
  OB_SYM_REFUSED = 2,    // the pool refused the name, or the table is full
  OB_SYM_ABSENT = 3,     // renaming an absent name, or no symbol table
};

extern "C" {

// ---- Symbol tables ---------------------------------------------------------------
KVVM_API OB_SYMTAB* ob_init_symtab(ob_this* context, std::uint32_t buckets, OB_CONPOOL* pool, kvstg_pool* subPool);
KVVM_API void ob_del_symtab(ob_this* context, OB_SYMTAB* symtab);
KVVM_API OB_SYM_NODE* ob_sym_declare(ob_this* context, OB_SYMTAB* symtab, const char16_t* name, std::int32_t* status);
KVVM_API OB_SYM_NODE* ob_dup_sym_declare(ob_this* context, OB_SYMTAB* symtab, const char16_t* name,
                                         std::int32_t* status);
KVVM_API std::uint16_t ob_sym_reference(ob_this* context, OB_SYMTAB* symtab, const char16_t* name);
KVVM_API std::uint16_t ob_sym_next_reference(ob_this* context, OB_SYMTAB* symtab, const char16_t* name);
KVVM_API void ob_sym_delete(ob_this* context, OB_SYMTAB* symtab, const char16_t* name);
KVVM_API void ob_sym_delete_dup(ob_this* context, OB_SYMTAB* symtab, const char16_t* name, std::uint16_t index);
KVVM_API void ob_sym_delete_current(ob_this* context, OB_SYMTAB* symtab);
KVVM_API OB_SYM_NODE* ob_sym_rename(ob_this* context, OB_SYMTAB* symtab, const char16_t* oldName,
                                    const char16_t* newName, std::int32_t* status);
KVVM_API OB_SYM_NODE* ob_symtab_add_node(ob_this* context, OB_SYMTAB* symtab, std::uint32_t nameOffset,
                                         std::uint16_t index);

// ---- Lookup tables ---------------------------------------------------------------
// Makes the header an empty table (no entry block) of the step, constant
// pool, symbol table and sub-pool given: what ob_init_lookup makes of a new
// one. The change mark moves on.
inline void ob_lookup_reset(OB_LOOKUP_TABLE* t, std::uint32_t growStep, OB_CONPOOL* pool, OB_SYMTAB* symtab,
                            kvstg_pool* subPool) {
  const std::uint64_t changes = t->changes + 1;
  std::memset(t, 0, sizeof *t);
  t->changes = changes;
  t->growStep = growStep;
  t->growBytes = growStep * OB_LOOKUP_ENTRY_SIZE;
  t->pool = pool;
  t->symtab = symtab;
  t->subPool = subPool;
}
KVVM_API OB_LOOKUP_TABLE* ob_init_lookup(ob_this* context, std::uint32_t growStep, OB_CONPOOL* pool,
                                         OB_SYMTAB* symtab, kvstg_pool* subPool);
KVVM_API void ob_del_lookup(ob_this* context, OB_LOOKUP_TABLE* table);
KVVM_API std::uint16_t ob_lookup_declare(ob_this* context, OB_LOOKUP_TABLE* table, const char16_t* name,
                                         std::int32_t* status);
KVVM_API std::uint16_t ob_dup_lookup_declare(ob_this* context, OB_LOOKUP_TABLE* table, const char16_t* name,
                                             std::int32_t* status);
// OB_NO_INDEX when the table cannot take the index.
KVVM_API std::uint16_t ob_lookup_declare_index(ob_this* context, OB_LOOKUP_TABLE* table, OB_SYM_NODE* node);
KVVM_API std::uint16_t* ob_lookup_release_entry(OB_LOOKUP_TABLE* table, std::uint16_t index);
KVVM_API std::int32_t ob_lookup_rename(ob_this* context, OB_LOOKUP_TABLE* table, const char16_t* oldName,
                                       const char16_t* newName);
KVVM_API OB_LOOKUP_TABLE* ob_lookup_copy(ob_this* context, OB_LOOKUP_TABLE* table, kvstg_pool* subPool);
KVVM_API std::uint32_t ob_lookup_write(ob_this* context, OB_LOOKUP_TABLE* table);
KVVM_API OB_LOOKUP_TABLE* ob_lookup_read(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool);
KVVM_API OB_SYMTAB* ob_build_symtab(ob_this* context, std::uint32_t buckets, OB_LOOKUP_TABLE* table,
                                    OB_CONPOOL* pool, kvstg_pool* subPool);

// ---- Lookup-symbol blocks ---------------------------------------------------------
KVVM_API std::int32_t ob_looksym_init(ob_this* context, OB_LOOKSYM* block, std::uint16_t buckets,
                                      std::uint16_t lookupGrowth, std::uint16_t poolGrowth, kvstg_pool* subPool);
KVVM_API void ob_looksym_free(ob_this* context, OB_LOOKSYM* block);
KVVM_API std::int32_t ob_looksym_reset(ob_this* context, OB_LOOKSYM* block);
KVVM_API std::uint16_t ob_looksym_declare(ob_this* context, OB_LOOKSYM* block, const char16_t* name,
                                          std::int32_t* status);
KVVM_API std::uint16_t ob_looksym_dup_declare(ob_this* context, OB_LOOKSYM* block, const char16_t* name,
                                              std::int32_t* status);
KVVM_API std::uint16_t ob_looksym_reference(ob_this* context, OB_LOOKSYM* block, const char16_t* name);
KVVM_API std::uint16_t ob_looksym_next_reference(ob_this* context, OB_LOOKSYM* block, const char16_t* name);
KVVM_API std::int32_t ob_looksym_rename(ob_this* context, OB_LOOKSYM* block, const char16_t* oldName,
                                        const char16_t* newName);
KVVM_API std::uint16_t* ob_looksym_delete(ob_this* context, OB_LOOKSYM* block, std::uint16_t index);
KVVM_API std::uint16_t* ob_looksym_delete_entry(ob_this* context, OB_LOOKSYM* block, std::uint16_t index);
KVVM_API std::uint16_t* ob_looksym_delete_current(ob_this* context, OB_LOOKSYM* block, std::uint16_t index);
KVVM_API void* ob_looksym_keyfunc(void* node, void* pool);
KVVM_API std::uint32_t ob_looksym_write(ob_this* context, OB_LOOKSYM* block);
// 0, or 1 when a part could not be read.
KVVM_API std::int32_t ob_looksym_read(ob_this* context, OB_LOOKSYM* block, kvstg_pool* subPool);
KVVM_API void ob_looksym_free_values(ob_this* context, OB_LOOKSYM* block);

// ---- Declarations in a lookup-symbol block -------------------------------------------
KVVM_API std::uint16_t ob_var_declare(ob_this* context, OB_LOOKSYM* block, const char16_t* name,
                                      std::uint16_t type, std::uint16_t flags, std::uint16_t style,
                                      std::int32_t* status);
KVVM_API std::uint16_t ob_array_declare(ob_this* context, OB_LOOKSYM* block, const char16_t* name,
                                        std::uint16_t style, std::uint16_t flags, std::uint16_t type,
                                        void* arrayDef, std::int32_t* status);
KVVM_API std::uint16_t ob_var_reference(ob_this* context, OB_LOOKSYM* block, const char16_t* name,
                                        std::uint16_t* type, std::uint16_t* style);

}  // extern "C"

namespace kvvm::ob {

// A writer of a table's header, of its entries' names and in-use marks, or
// of the lookup-symbol block that holds it moves its change mark on.
inline void table_changed(OB_LOOKUP_TABLE* table) {
  if (table) ++table->changes;
}
// The first change mark of a new table: a serial of its own in the high
// half, so that a table made where a freed one lay never shows a mark that
// the freed one showed.
std::uint64_t new_table_changes();

// The entry of an index, or null beyond the high-water mark.
inline OB_LOOKUP_ENTRY* lookup_entry(OB_LOOKUP_TABLE* table, std::uint16_t index) {
  if (!table || !table->entries || index >= table->highWater || index >= table->allocated) return nullptr;
  return &table->entries[index];
}
// The name text of an entry, or null.
const char16_t* lookup_name(const OB_LOOKUP_TABLE* table, std::uint16_t index);

}  // namespace kvvm::ob
