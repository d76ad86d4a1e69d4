#pragma once
// The value record that the virtual machine and the engine both read: its
// layout, the simple types, the style word and its storage styles, and the
// inline readers of a record. The value layer's operations on records are
// kvvm's exports (vm/values/ottools.h).
#include <cstdint>

// The value record. The value word holds the value itself, a pointer or a
// 32-bit constant-pool reference; in memory it is pointer-sized.
struct OT_DATA_NODE {
  std::uintptr_t value;
  std::uint16_t style;
  std::uint16_t type;
};

// A slot of the expression stack: a record, 16 bytes of inline room for
// doubles, longlongs and decimals pushed by value, the id of the group whose
// code pushed the value, and flags.
struct OT_EXPR_SLOT {
  OT_DATA_NODE node;
  alignas(8) std::uint8_t room[16];
  std::uint16_t groupId;
  std::uint8_t flags;
};

// Simple types (OB_SIMPLE_TYPE).
enum : std::uint16_t {
  OT_VOID = 0,
  OT_INTEGER = 1,
  OT_LONG = 2,
  OT_REAL = 3,
  OT_DOUBLE = 4,
  OT_DECIMAL = 5,
  OT_STRING = 6,
  OT_BOOLEAN = 7,
  OT_ANY = 8,
  OT_UINT = 9,
  OT_ULONG = 10,
  OT_BLOB = 11,
  OT_DATE = 12,
  OT_TIME = 13,
  OT_DATETIME = 14,
  OT_CURSOR = 15,
  OT_DBPROC = 16,
  OT_BASICTYPE = 17,
  OT_CHARACTER = 18,
  OT_OBJHANDLE = 19,
  OT_LONGLONG = 20,
  OT_BYTE = 21,
  OT_SIMPLE_COUNT = 22,
  OT_NO_TYPE = 0xC000,
};

// Style word.
enum : std::uint16_t {
  OT_STYLE_NULL = 0x0001,
  OT_STYLE_FIELD = 0x003E,       // bits 1-5
  OT_STYLE_ENUM = 0x0002,        // class types: an enumeration in the record
  OT_STYLE_AUTOINST = 0x0004,    // class types: auto-instantiated
  OT_STYLE_REFKIND = 0x00C0,
  OT_STYLE_REFPKT = 0x0080,      // reference kind 2
  OT_STYLE_READONLY = 0x00C0,    // reference kind 3
  OT_STYLE_MADE = 0x0100,
  OT_STYLE_STORAGE = 0x1C00,
  OT_STYLE_ARRAY = 0x2000,
};

// Storage styles (bits 10-12).
enum : std::uint16_t {
  OT_STORE_NONE = 0x0000,
  OT_STORE_SHORT = 0x0400,
  OT_STORE_REAL = 0x0800,
  OT_STORE_POINTER = 0x0C00,
  OT_STORE_CONST = 0x1000,
  OT_STORE_EMPTY = 0x1400,
  OT_STORE_OBSOLETE = 0x1800,
  OT_STORE_LONG = 0x1C00,
};

// Slot flags.
enum : std::uint8_t {
  OT_SLOT_LVALUE = 0x01,
  OT_SLOT_OWNS_PACKET = 0x02,
  OT_SLOT_POOL_DATA = 0x04,  // the value word points into a constant pool: never taken over
};

// Constant-pool reference: bit 31 set, the group's pool; clear, the open routine's.
constexpr std::uint32_t OT_CONST_GROUP_POOL = 0x80000000u;
constexpr std::uint32_t OT_CONST_FAILED = 0xFFFF;

// Constant kinds of ob_set_const.
enum : std::int32_t {
  OT_CONST_KIND_TEXT = 0,
  OT_CONST_KIND_DOUBLE = 4,
  OT_CONST_KIND_DECIMAL = 5,
  OT_CONST_KIND_TIME = 6,
  OT_CONST_KIND_INDIRECT = 21,
  OT_CONST_KIND_LONGLONG = 23,
};

// Size of a cursor or dbproc description.
constexpr std::uint32_t OT_CURSOR_SIZE = 56;

inline std::uint16_t ot_storage(const OT_DATA_NODE* r) { return r->style & OT_STYLE_STORAGE; }
inline bool ot_is_null(const OT_DATA_NODE* r) { return (r->style & OT_STYLE_NULL) != 0; }
inline bool ot_is_array(const OT_DATA_NODE* r) { return (r->style & OT_STYLE_ARRAY) != 0; }
inline bool ot_is_refpkt(const OT_DATA_NODE* r) { return (r->style & OT_STYLE_REFKIND) == OT_STYLE_REFPKT; }
inline bool ot_is_simple(std::uint16_t type) { return (type & 0xC000) == 0; }
inline std::uint32_t ot_const_ref(const OT_DATA_NODE* r) { return static_cast<std::uint32_t>(r->value); }
template <typename T>
inline T* ot_ptr(const OT_DATA_NODE* r) {
  return reinterpret_cast<T*>(r->value);
}
inline std::uintptr_t ot_word(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
