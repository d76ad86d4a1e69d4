#pragma once
// Storing a value of one kind into a value record: numbers held in pool
// blocks, blobs (fitted to a declared length), instances (with reference
// counting), arrays and any values. The record gives up what it owned.
#include <cstdint>

#include "vm/values/ottools.h"

extern "C" {

KVVM_API void ot_assign_lvalue_double(ob_this* s, OT_DATA_NODE* r, double value, std::int32_t null);
KVVM_API void ot_assign_lvalue_longlong(ob_this* s, OT_DATA_NODE* r, std::int64_t value, std::int32_t null);
// The decimal is rounded to the record's declared fraction digits (a copy
// is rounded: the caller's decimal is left as it is).
KVVM_API void ot_assign_lvalue_dec(ob_this* s, OT_DATA_NODE* r, const SHDEC* value, std::int32_t null);
// The record takes the blob over (a blob of declared length gets a fitted copy).
KVVM_API void ot_assign_lvalue_blob(ob_this* s, OT_DATA_NODE* r, void* blob, std::int32_t null);
// The record drops its old instance and registers as a holder of the new one.
KVVM_API void ot_assign_lvalue_obinst(ob_this* s, OT_DATA_NODE* r, void* instance, std::int32_t null);
// The record's old array is freed and the record takes the new one.
KVVM_API void ot_assign_lvalue_array(ob_this* s, OT_DATA_NODE* r, void* array, std::int32_t null);
KVVM_API void ot_assign_lvalue_any(ob_this* s, OT_DATA_NODE* r, const OT_DATA_NODE* source,
                                   std::uint16_t declaredType);

}  // extern "C"
