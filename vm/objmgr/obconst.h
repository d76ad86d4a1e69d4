#pragma once
// The constant pool: a growable byte area holding the names, literals and
// constant descriptors of a group, a type section, a lookup-symbol block, a
// routine or a property set. Items are addressed by their byte offset; every
// item that is not plain text has a mapping entry {offset, type, count}.
// A pool made empty starts with seven blanks and a zero at offset 0 and keeps
// its texts unique through an index; a pool read from an entry has
// no index.
//
// Stored form: u32 data length D, u32 mapping length M (8 x entries), the D
// data bytes, the mapping entries (u32 offset, u16 type, u16 count).
#include <cstdint>

#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"

// Mapping types.
enum : std::uint16_t {
  OB_CONST_TEXT = 0,  // texts and other byte data: never mapped
  OB_CONST_U16 = 1,
  OB_CONST_U32 = 2,
  OB_CONST_U32B = 3,
  OB_CONST_DOUBLE = 4,
  OB_CONST_DECIMAL = 5,
  OB_CONST_DATETIME = 6,
  OB_CONST_PROTO_ARGS = 7,
  OB_CONST_ARRAY_DEF = 8,
  OB_CONST_ROUTINE_BLOCK = 17,
  OB_CONST_ARRAY = 19,
  OB_CONST_TYPE_LIST = 22,
  OB_CONST_LONGLONG = 23,
  OB_CONST_MAX_TYPE = 23,
};

// A failed addition.
constexpr std::uint32_t OB_CONST_FAILED = 0xFFFF;

// Bit 31 of a constant reference: the group's pool; clear, the open routine's.
constexpr std::uint32_t OB_CONST_IN_GROUP = 0x80000000u;

// Grow steps of the pools the object manager makes.
constexpr std::uint32_t OB_CONPOOL_GROUP_STEP = 200;
constexpr std::uint32_t OB_CONPOOL_CLASS_STEP = 100;
constexpr std::uint32_t OB_CONPOOL_LOOKSYM_STEP = 50;

struct OB_CONPOOL_MAP {
  std::uint32_t offset;
  std::uint16_t type;
  std::uint16_t count;
};

// The index of a pool's texts: their offsets in open-addressed slots.
struct OB_TEXT_INDEX {
  std::uint32_t capacity;  // slots, a power of two
  std::uint32_t count;
  std::uint32_t* slots;    // offsets; 0xFFFFFFFF empty
};

struct OB_CONPOOL {
  std::uint32_t dataCapacity;     // bytes of the data block
  std::uint32_t mappingCapacity;  // bytes of the mapping table
  std::uint8_t* data;
  OB_CONPOOL_MAP* mapping;
  std::uint32_t growStep;         // the data block grows by whole multiples of it
  std::uint32_t dataUsed;         // offset just behind the last item
  std::uint32_t mappingUsed;      // 8 x mapping entries
  kvstg_pool* pool;               // the sub-pool of the pool's blocks
  OB_TEXT_INDEX* textIndex;       // null in pools read from an entry
};

extern "C" {

KVVM_API OB_CONPOOL* ob_init_conpool(ob_this* context, std::uint32_t growStep, kvstg_pool* pool);
KVVM_API void ob_del_conpool(ob_this* context, OB_CONPOOL* conpool);
// The item's offset, or OB_CONST_FAILED when it could not be stored.
KVVM_API std::uint32_t ob_add_const_data(ob_this* context, OB_CONPOOL* conpool, const void* data,
                                         std::uint16_t mappingType, std::uint16_t count, std::uint32_t size);

// Callbacks for a chained hash table of 4-byte elements holding item offsets
// (the key: the text at the offset in the context's current pool).
KVVM_API void* obconpool_stringvalue_hash(void* element, void* context);
KVVM_API std::int32_t obconpool_stringvalue_del(void* element, void* context);

// 0, or the entry layer's write code.
KVVM_API std::uint32_t ob_const_write(ob_this* context, OB_CONPOOL* conpool);
// Readers at the context's read cursor; null when the entry is short or a
// block cannot be had.
KVVM_API OB_CONPOOL* ob_const_read(ob_this* context, std::uint32_t growStep, kvstg_pool* pool, std::int32_t convert);
KVVM_API OB_CONPOOL* ob_const_read_chg(ob_this* context, std::uint32_t growStep, kvstg_pool* pool);
KVVM_API OB_CONPOOL* ob_old_const_read(ob_this* context, std::uint32_t growStep, kvstg_pool* pool);

// The address of a constant: bit 31 set, in the group's pool (the current
// group when group is null); clear, in the pool of the routine that is open
// (context->currentRoutine, an OB_ROUTINE_ENTRY). Null when the reference
// lies outside the pool's data.
KVVM_API void* ob_get_const(ob_this* context, void* group, std::uint32_t ref);
// A new constant holding a copy of the data, in the open routine's pool
// (bit 31 clear) or the group's (bit 31 set); OB_CONST_FAILED when refused.
KVVM_API std::uint32_t ob_set_const(ob_this* context, void* group, const void* data, std::int32_t kind,
                                    std::uint16_t count, std::uint32_t size);

}  // extern "C"

namespace kvvm::ob {

// The text at an offset of the pool (bit 31 masked off), or null unless the
// offset is even and the text ends inside the data.
const char16_t* conpool_text(const OB_CONPOOL* conpool, std::uint32_t offset);
// Adds a zero-terminated text as a type-0 item of (length + 1) x 2 bytes.
std::uint32_t conpool_add_text(ob_this* context, OB_CONPOOL* conpool, const char16_t* text);
// A copy of a pool in the sub-pool, every item at its offset (without a text
// index, as a pool read from an entry), or null.
OB_CONPOOL* conpool_copy(ob_this* context, const OB_CONPOOL* from, kvstg_pool* pool);
// ob_const_read without its trace lines, for a reader that found them off
// (TraceScope::quiet).
OB_CONPOOL* const_read_untraced(ob_this* context, std::uint32_t growStep, kvstg_pool* pool);
// The bytes of a stored pool's data and mapping behind its header in
// *bytes: false for a mapping that is not whole 8-byte entries.
inline bool conpool_stored_bytes(std::uint32_t dataSize, std::uint32_t mappingSize, std::uint64_t* bytes) {
  *bytes = std::uint64_t{dataSize} + mappingSize;
  return mappingSize % 8 == 0;
}
// Whether a stored pool's data and mapping lie in the left bytes behind its header.
inline bool conpool_fits(std::uint32_t dataSize, std::uint32_t mappingSize, std::uint32_t left) {
  std::uint64_t bytes = 0;
  return conpool_stored_bytes(dataSize, mappingSize, &bytes) && bytes <= left;
}

}  // namespace kvvm::ob
