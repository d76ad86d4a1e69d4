/*
 * Moves values between the interpreter and built-in functions as typed records and expression
 * slots, with the state kept per ob_this. A call starts with ot_set_arglist; the getters then
 * share one cursor, so they must be called in argument order. The routine leaves its result
 * through a setter, which writes to the slot of the call in progress. Once the call record is
 * popped, the result readers fetch that slot and clear the mark that a value was set.
 */
#pragma once
// The argument and result interface of built-in functions: the argument
// block, the getters, the return slot and its setters, the readers of a
// finished call's result, the type tables, the expression stack's lifetime
// and the staging buffers of external calls.
#include <cstdint>

#include "vm/values/ottools.h"

extern "C" {

KVVM_API void ot_set_arglist(ob_this* s, OT_DATA_NODE* args, std::uint16_t* groupWords);
KVVM_API std::int32_t ot_init_arglist(ob_this* s, std::int32_t count);
// May rewrite the record in the argument block; the no_convert form below leaves a character as it
// is.
KVVM_API OT_DATA_NODE* ot_get_next_evaled_arg(ob_this* s);
KVVM_API OT_DATA_NODE* ot_get_next_evaled_arg_no_convert(ob_this* s);
KVVM_API OT_DATA_NODE* ot_get_next_lvalue_arg(ob_this* s, std::uint16_t** groupWord);
KVVM_API std::int32_t ot_get_simple_intarg(ob_this* s, std::int32_t* isNull);
KVVM_API std::int32_t ot_get_simple_longarg(ob_this* s, std::int32_t* isNull);
KVVM_API std::int32_t ot_get_intarg(ob_this* s, std::int32_t* isNull);
KVVM_API std::uint32_t ot_get_uintarg(ob_this* s, std::int32_t* isNull);
KVVM_API std::int32_t ot_get_longarg(ob_this* s, std::int32_t* isNull);
KVVM_API std::uint32_t ot_get_ulongarg(ob_this* s, std::int32_t* isNull);
KVVM_API float* ot_get_floatarg(ob_this* s, float* out, std::int32_t* isNull);
KVVM_API double* ot_get_doublearg(ob_this* s, double* out, std::int32_t* isNull);
KVVM_API std::int64_t* ot_get_longlongarg(ob_this* s, std::int64_t* out, std::int32_t* isNull);
KVVM_API SHDEC* ot_get_decarg(ob_this* s, std::int32_t* isNull);
KVVM_API void** ot_get_obinstarg(ob_this* s, void** out, std::int32_t* isNull);
KVVM_API void* ot_get_valptr_arg(ob_this* s, std::int32_t* isNull);

KVVM_API void ot_set_return_val(ob_this* s, const OT_DATA_NODE* r);
KVVM_API void ot_set_return_double(ob_this* s, const double* value, std::int32_t isNull);
KVVM_API void ot_set_return_longlong(ob_this* s, const std::int64_t* value, std::int32_t isNull);
// Takes over the decimal's block, unlike the double and longlong setters, which copy from the
// caller's variable.
KVVM_API void ot_set_return_dec(ob_this* s, SHDEC* value, std::int32_t isNull);
KVVM_API void ot_set_return_null(ob_this* s, std::uint16_t type);
KVVM_API void ot_no_return_val(ob_this* s);
KVVM_API void ot_set_return_from_slot(ob_this* s, const OT_EXPR_SLOT* slot, std::uint16_t groupId);

KVVM_API std::uint16_t ot_get_call_result_type(ob_this* s);
// Meant to be called once per result, as a second read reports void.
KVVM_API OT_EXPR_SLOT* ot_get_call_result(ob_this* s, std::uint16_t* groupId);
KVVM_API OT_EXPR_SLOT* ot_get_call_result_double(ob_this* s, double* out, std::uint16_t* groupId);
KVVM_API OT_EXPR_SLOT* ot_get_call_result_longlong(ob_this* s, std::int64_t* out, std::uint16_t* groupId);
KVVM_API OT_EXPR_SLOT* ot_get_call_result_dec(ob_this* s, SHDEC* out, std::uint16_t* groupId);

KVVM_API std::int32_t ot_type_srch(const char16_t* name);
// Names of simple types point into a static table and must not be freed.
KVVM_API const char16_t* ot_get_class_name(ob_this* s, void* groupData, std::uint16_t type);

KVVM_API void ot_reset_expr_stack(ob_this* s);
KVVM_API void ot_free_expr_stack(ob_this* s);

// Pass a null buffer to get a first one. The address returned replaces the old one.
KVVM_API void* ot_extarg_buffer_grow(ob_this* s, void* buffer, std::uint32_t size, kvstg_pool* pool);
KVVM_API void ot_extarg_buffer_free(ob_this* s, void* buffer);

}  // extern "C"
