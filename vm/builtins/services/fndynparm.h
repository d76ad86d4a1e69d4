#pragma once
// The dynamic description area's built-ins: SetDynamicParm stores an input
// parameter's value and type; GetDynamicNumber, GetDynamicDecimal,
// GetDynamicString, GetDynamicDate, GetDynamicTime and GetDynamicDateTime
// read an output value. They work on the receiver's own fields only.
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_DYNPARM_FUNCTIONS(X)                                                                          \
  X(fnSetDynamicParm) X(fnGetDynamicNumber) X(fnGetDynamicDecimal) X(fnGetDynamicString) X(fnGetDynamicDate) \
  X(fnGetDynamicTime) X(fnGetDynamicDateTime)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_DYNPARM_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
// The three date and time getters, by the result type (12, 13 or 14).
KVVM_API std::int32_t fnGetDynamicDateTimeValue(ob_this* s, std::uint32_t argCount, std::uint16_t resultType);
}  // extern "C"

// Fields of the dynamic description area.
enum : std::uint32_t {
  FN_DDA_NUMINPUTS = 1,
  FN_DDA_INPARMTYPE = 2,   // the input array of type k is field 2 + k
  FN_DDA_NUMOUTPUTS = 17,
  FN_DDA_OUTPARMTYPE = 18,  // the output array of type k is field 18 + k
};
