#pragma once
// Equality of single values, whole structures and whole arrays, with the
// null rule: the first compared pair holding a null sets the null flag,
// every loop stops, and the caller gives a null result.
#include <cstdint>

#include "vm/values/ottools.h"

extern "C" {

// The null flag is cleared by the caller before the first call; 1 equal, 0 not.
KVVM_API std::int32_t ot_is_array_eq(ob_this* s, void* a, void* b, std::int32_t* null);
// a and b hold the two structure instances.
KVVM_API std::int32_t ot_is_struct_eq(ob_this* s, const OT_DATA_NODE* a, const OT_DATA_NODE* b, std::int32_t* null);
// One pair of values, compared by a's type.
KVVM_API std::int32_t ot_is_value_eq(const OT_DATA_NODE* a, ob_this* s, const OT_DATA_NODE* b, std::int32_t* null);
KVVM_API std::int32_t ot_is_typed_array_eq(ob_this* s, void* a, void* b, std::int32_t* null);
KVVM_API std::int32_t ot_is_any_array_eq(void* a, void* b, ob_this* s, std::int32_t* null);

}  // extern "C"
