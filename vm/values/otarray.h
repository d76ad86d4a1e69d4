#pragma once
// Script arrays as the value layer sees them: descriptor accessors, array
// definitions, creation with the right element style, copy, reset and
// clear, and the conversions applied when an array value goes to an array
// of another shape or element type (or into an object, field by field).
//
// A class handle is a 32-bit word: the element's group id in the low half,
// the element type in the high half. Item numbers of ot_array_index count
// from 0.
#include <cstdint>

#include "vm/values/ottools.h"

inline std::uint32_t ot_class_hndl(std::uint16_t groupId, std::uint16_t type) {
  return static_cast<std::uint32_t>(groupId) | (static_cast<std::uint32_t>(type) << 16);
}

extern "C" {

// ---- Accessors ----
KVVM_API OT_DATA_NODE* ot_array_index(ob_this* s, void* array, std::uint32_t i);
KVVM_API std::uint32_t ot_array_num_items(ob_this* s, void* array);
// The array at *place and its item count (null and 0 for a null place).
KVVM_API void* ot_get_array_values(ob_this* s, void** place, std::uint32_t* count);
KVVM_API std::uint16_t ot_array_num_dimensions(ob_this* s, void* array);
KVVM_API std::int32_t ot_is_array_unbounded(ob_this* s, void* array);
KVVM_API std::uint16_t ot_array_class_id(ob_this* s, void* array);
KVVM_API std::uint32_t ot_array_class_hndl(ob_this* s, void* array);
KVVM_API std::int32_t ot_array_free_data(ob_this* s, void* array);
KVVM_API void ot_array_set_free_data(ob_this* s, void* array, std::int32_t flag);

// ---- Array definitions (dimensions from 1) ----
KVVM_API std::uint16_t ot_get_arraydef_no_dims(ob_this* s, const void* def);
KVVM_API std::uint16_t ot_get_arraydef_style(ob_this* s, const void* def);
KVVM_API std::uint16_t ot_get_arraydef_varinfo(ob_this* s, const void* def);
KVVM_API const std::int32_t* ot_get_arraydef_bounds(ob_this* s, const void* def);
KVVM_API std::int32_t ot_get_arraydef_lower_bound(ob_this* s, const void* def, std::uint16_t dim);
KVVM_API std::int32_t ot_get_arraydef_upper_bound(ob_this* s, const void* def, std::uint16_t dim);

// ---- Creation, copy, release ----
// The style word new items of an element type receive.
KVVM_API std::uint16_t ot_array_elem_type(ob_this* s, std::uint32_t classHandle);
// The storage style (bits 10-12) of a value of the type.
KVVM_API std::uint16_t ot_type_size_class(ob_this* s, std::uint16_t type);
// An element style of 0 takes ot_array_elem_type of the class handle.
KVVM_API void* ot_array_create_bounded(ob_this* s, std::uint32_t count, std::uint32_t classHandle,
                                       std::uint16_t elemStyle, std::uint16_t dims, const std::int32_t* bounds);
KVVM_API void* ot_array_create_unbounded(ob_this* s, std::uint32_t classHandle, std::uint16_t elemStyle);
// A copy whose items own copies of their data; a null array raises "Cannot
// assign a null value to array variables" and gives null.
KVVM_API void* ot_copy_array(ob_this* s, void* array);
KVVM_API void ot_free_array(ob_this* s, OT_DATA_NODE* r);
// The record gets a new unbounded array of the old one's class and element
// style, grown to count items; the old array is left to the caller.
KVVM_API std::int32_t ot_reset_array(ob_this* s, OT_DATA_NODE* r, std::uint32_t count);
// Releases the items' data and re-initialises them; with empty, an
// unbounded array's store is emptied as well.
KVVM_API void ot_clear_array_items(ob_this* s, void* array, std::int32_t empty);

// ---- Conversions: the new array, or null after an error ----
KVVM_API void* ot_convert_bounded_to_bounded(ob_this* s, void* source, std::uint16_t type, std::uint32_t count,
                                             std::uint16_t dims, const std::int32_t* bounds, std::int32_t freeSource);
KVVM_API void* ot_convert_bounded_to_unbounded(ob_this* s, void* source, std::uint16_t type);
KVVM_API void* ot_convert_unbounded_to_bounded(ob_this* s, void* source, std::uint16_t type, std::uint32_t count,
                                               std::uint16_t dims, const std::int32_t* bounds);
KVVM_API void* ot_convert_unbounded_to_unbounded(ob_this* s, void* source, std::uint16_t type);
KVVM_API void* ot_convert_any_to_bounded(ob_this* s, OT_DATA_NODE* r, std::uint16_t type, std::uint32_t count,
                                         std::uint16_t dims, const std::int32_t* bounds);
KVVM_API void* ot_convert_any_to_unbounded(ob_this* s, OT_DATA_NODE* r, std::uint16_t type);
// A new instance of the class whose user fields hold the array's items.
KVVM_API void* ot_convert_array_to_object(ob_this* s, void* array, std::uint16_t classType);

}  // extern "C"
