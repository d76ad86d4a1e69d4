#pragma once
// Value records and the value layer's exports: resolving, constants,
// initialising, typed reading and converting, type services, copying,
// comparing and freeing; texts, character arrays and blobs; the conversion
// table; the argument and result interface of built-in functions.
//
// Every operation takes the session context first. Value data comes from the
// session's value sub-pool; a record in storage style 3 owns it, a
// constant-pool reference shares it, and nothing that lies inside the
// expression stack is ever freed.
#include <cstddef>
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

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

using OT_CONVERTER = std::int32_t (*)(ob_this* session, OT_DATA_NODE* record);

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

extern "C" {

// ---- Resolving and constants ----
KVVM_API void* ot_get_valptr(ob_this* s, const OT_DATA_NODE* r);
KVVM_API void* ot_get_const_data(ob_this* s, std::uint16_t groupId, const OT_DATA_NODE* r);
KVVM_API void* ot_get_const_valptr(ob_this* s, void* groupData, OT_DATA_NODE* r);
KVVM_API void* ot_copy_group_const(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId);
KVVM_API void* ot_get_const_ptr(ob_this* s, void* groupData, OT_DATA_NODE* r);
KVVM_API void ot_move_value_to_conpool(ob_this* s, OT_DATA_NODE* r, std::int32_t* ok);
KVVM_API void ot_copy_value_to_conpool(ob_this* s, OT_DATA_NODE* r, std::int32_t* ok);
KVVM_API void ot_make_indirect_const(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId, std::int32_t* ok);
// A cursor or dbproc value (types 15 and 16) of an instance image made the
// image's own for the group of that id, which declares it: a constant of
// that group copied out of its pool, owned data copied; the copy names the
// group in its last word. ot_new_cursor_value makes a fresh, empty one.
KVVM_API void ot_setup_cursor_value(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId);
KVVM_API void ot_new_cursor_value(ob_this* s, OT_DATA_NODE* r, std::uint16_t groupId);
KVVM_API std::uint32_t ot_value_data_size(const OT_DATA_NODE* r, ob_this* s, void* groupData);

// ---- Initialising, giving data, releasing ----
KVVM_API void ot_init_data_node(ob_this* s, OT_DATA_NODE* r, std::uint16_t type, std::uint16_t style);
KVVM_API void ot_init_class_data_node(ob_this* s, OT_DATA_NODE* r, std::uint16_t type);
KVVM_API void ot_instantiate_value(ob_this* s, OT_DATA_NODE* r, void* groupData, kvstg_pool* pool);
KVVM_API void ot_materialize_value(ob_this* s, void* groupData, OT_DATA_NODE* r);
KVVM_API void ot_free_val_ptr(ob_this* s, OT_DATA_NODE* r);
KVVM_API void ot_free_out_node(ob_this* s, OT_DATA_NODE* r);
KVVM_API void ot_free_array_value(ob_this* s, void* array);

// ---- Typed reading ----
KVVM_API std::int32_t ot_get_int_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API std::uint32_t ot_get_uint_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API std::uint8_t ot_get_byte_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API std::int32_t ot_get_long_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API std::uint32_t ot_get_ulong_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API std::int64_t ot_get_longlong_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API float ot_get_float_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API double ot_get_double_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API SHDEC* ot_get_dec_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API char16_t ot_get_char_value(ob_this* s, const OT_DATA_NODE* r);
KVVM_API char16_t* ot_get_string_value(ob_this* s, const OT_DATA_NODE* r);

KVVM_API std::int32_t ot_convert_to_int(ob_this* s, OT_DATA_NODE* r);
KVVM_API std::uint32_t ot_convert_to_uint(ob_this* s, OT_DATA_NODE* r);
KVVM_API std::uint8_t ot_convert_to_byte(ob_this* s, OT_DATA_NODE* r);
KVVM_API std::int32_t ot_convert_to_long(ob_this* s, OT_DATA_NODE* r);
KVVM_API std::uint32_t ot_convert_to_ulong(ob_this* s, OT_DATA_NODE* r);
KVVM_API SHDEC* ot_convert_to_dec(ob_this* s, OT_DATA_NODE* r);
KVVM_API float ot_convert_to_float(ob_this* s, OT_DATA_NODE* r);
KVVM_API double ot_convert_to_double(ob_this* s, OT_DATA_NODE* r);
KVVM_API std::int64_t ot_convert_to_longlong(ob_this* s, OT_DATA_NODE* r);

// ---- Types ----
KVVM_API std::int32_t ot_type_attr(std::uint16_t type);
KVVM_API std::int32_t ot_type_loc(ob_this* s, const OT_DATA_NODE* r);
KVVM_API std::uint16_t ot_math_type_convert(std::uint16_t a, std::uint16_t b);
KVVM_API std::int32_t ot_check_types(ob_this* s, void* groupA, std::uint16_t typeA, std::int32_t arrayA,
                                     void* groupB, std::uint16_t typeB, std::int32_t arrayB,
                                     std::int32_t* distance);
KVVM_API std::int32_t ot_check_value_types(ob_this* s, void* groupA, std::uint16_t typeA, void* groupB,
                                           std::uint16_t typeB, std::int32_t* distance);
KVVM_API std::int32_t ob_is_same_type(ob_this* s, void* groupA, std::uint16_t typeA, void* groupB,
                                      std::uint16_t typeB);

// ---- Copying and comparing ----
KVVM_API void ot_copy_value(ob_this* s, std::uint16_t groupId, OT_DATA_NODE* r, std::int32_t copyData,
                            std::int32_t weak, std::int32_t registerRef);
KVVM_API void* ot_dup_value_data(ob_this* s, OT_DATA_NODE* r);
KVVM_API void ot_own_stack_value(ob_this* s, std::uint32_t n);
KVVM_API void ot_copy_stack_value(ob_this* s, const OT_DATA_NODE* r, std::uint16_t groupId, std::int32_t asNull);
KVVM_API std::int32_t ot_compare_value_data(ob_this* s, const OT_DATA_NODE* a, const OT_DATA_NODE* b);

// ---- Texts, character arrays, blobs ----
KVVM_API char16_t* ot_string_cat(ob_this* s, const char16_t* a, const char16_t* b);
KVVM_API void* ot_binary_cat(ob_this* s, const void* a, const void* b);
KVVM_API char16_t* ot_get_string_from_char(ob_this* s, char16_t c);
KVVM_API char16_t* ot_get_string_from_chararray(ob_this* s, void* array);
KVVM_API void ot_create_chararray_from_string(ob_this* s, const char16_t* text, OT_DATA_NODE* out);
KVVM_API void ot_create_bounded_chararray_from_string(ob_this* s, const char16_t* text, const std::int32_t* bounds,
                                                      OT_DATA_NODE* out);
KVVM_API void* ot_string_to_binary(ob_this* s, const char16_t* text, std::int32_t encoding,
                                   std::int32_t withTerminator);
KVVM_API void* ot_bytearray_to_binary(ob_this* s, void* array);
KVVM_API void* ot_any_to_binary(ob_this* s, const OT_DATA_NODE* r);
KVVM_API char16_t* ot_ansi_upper(ob_this* s, char16_t* text);
KVVM_API char16_t* ot_ansi_lower(ob_this* s, char16_t* text);
KVVM_API std::int32_t ot_ansi_strcmp(ob_this* s, const char16_t* a, const char16_t* b);

// ---- Conversion table ----
KVVM_API extern const OT_CONVERTER OT_CONVERSION_TABLE[OT_SIMPLE_COUNT * OT_SIMPLE_COUNT];
KVVM_API std::int32_t ot_swap_utf16_bytes(char16_t* text);
// The two character-array converters that callers use in place of the table.
KVVM_API std::int32_t ot_convert_string_to_chararray(ob_this* s, OT_DATA_NODE* r);
KVVM_API std::int32_t ot_convert_chararray_to_string(ob_this* s, OT_DATA_NODE* r);

}  // extern "C"

// Blob helpers: the byte count and the bytes of a blob block.
inline std::uint32_t ot_blob_size(const void* blob) {
  std::uint32_t n;
  __builtin_memcpy(&n, blob, 4);
  return n;
}
inline std::uint8_t* ot_blob_bytes(void* blob) { return static_cast<std::uint8_t*>(blob) + 4; }
inline const std::uint8_t* ot_blob_bytes(const void* blob) { return static_cast<const std::uint8_t*>(blob) + 4; }
