#pragma once
// Arithmetic on values of type any: the operands' actual types pick the
// result's type at run time; the checks compiled code makes before it takes a
// value out of an any; making an any value independent of its source.
//
// Each operation answers 1 to go on, or the answer of the error call it made.
// The result record may be one of the operands: both are read first.
#include <cstdint>

#include "vm/values/ottools.h"

extern "C" {

KVVM_API std::int32_t ot_add_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_sub_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_mul_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_div_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_pow_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_mod_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_min_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_max_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_neg_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* operand);
KVVM_API std::int32_t ot_abs_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* operand);
KVVM_API std::int32_t ot_ceiling_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* operand);
KVVM_API std::int32_t ot_incr_any(ob_this* s, OT_DATA_NODE* record);
KVVM_API std::int32_t ot_decr_any(ob_this* s, OT_DATA_NODE* record);

KVVM_API std::int32_t ot_check_any_exact_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type);
KVVM_API std::int32_t ot_check_any_string_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type);
KVVM_API std::int32_t ot_check_any_binary_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type);
KVVM_API std::int32_t ot_check_any_math_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type);
// An enumeration value of the class `type` of the group, held in the record.
KVVM_API std::int32_t ot_check_any_enum_type(ob_this* s, const OT_DATA_NODE* r, void* group, std::uint16_t type);
// An object of the class `type` of the group or of a descendant (or none), or
// a one-dimensional array that may fill an auto-instantiated object of it.
KVVM_API std::int32_t ot_check_any_object_type(ob_this* s, const OT_DATA_NODE* r, void* group, std::uint16_t type);

KVVM_API std::int32_t ot_duplicate_any(ob_this* s, OT_DATA_NODE* r);

}  // extern "C"

namespace kvvm::ot {
// The instance's class is the class `type` of the group or derives from it.
bool instance_of(ob_this* s, void* instance, void* group, std::uint16_t type);
}  // namespace kvvm::ot

// ---- Comparison and logic on any values: booleans, null when an operand is ----
extern "C" {

KVVM_API std::int32_t ot_eq_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_ne_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_gt_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_lt_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_ge_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_le_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_and_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_or_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right);
KVVM_API std::int32_t ot_not_any(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* operand);

}  // extern "C"
