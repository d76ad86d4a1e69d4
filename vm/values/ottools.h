#pragma once
// The value layer's exports: resolving, constants,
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

#include "base/contracts/values.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "vm/export.h"
#include "vm/objmgr/objapi.h"

using OT_CONVERTER = std::int32_t (*)(ob_this* session, OT_DATA_NODE* record);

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
