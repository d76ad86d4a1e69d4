#pragma once
// Entry points for code compiled to machine code (no callers inside the
// system): two concatenations into the return slot, the registration of an
// object argument as a weak referrer, and the group of an embedded definition.
#include <cstdint>

#include "vm/export.h"
#include "vm/values/ottools.h"

extern "C" {

// 1, or 0 when a run-time error stops the routine; a null operand gives a
// null result without looking at the other.
KVVM_API std::int32_t otcg_string_cat(ob_this* s, const char16_t* a, std::int32_t aNull, const char16_t* b,
                                      std::int32_t bNull);
KVVM_API std::int32_t otcg_binary_cat(ob_this* s, const void* a, std::int32_t aNull, const void* b,
                                      std::int32_t bNull);
KVVM_API void otcg_add_object_argument_reference(ob_this* s, OT_DATA_NODE* r);
KVVM_API void* otcg_embedded_group(ob_this* s, void* groupData, std::uint16_t classWord);

}  // extern "C"
