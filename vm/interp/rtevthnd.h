#pragma once
// Run-time errors and exception objects, the uncaught-exception handler, the
// error hook and the default error box; try, catch, finally and gosub.
#include <cstdarg>
#include <cstdint>

#include "base/contracts/calls.h"
#include "vm/export.h"
#include "vm/interp/rtengine.h"

// Fields of the exception classes and of the global Error object, numbered
// from 0 in the order the system classes declare them (text is throwable's
// own, dllname KVXRuntimeError's).
enum : std::uint16_t {
  RT_EXC_TEXT = 0,
  RT_EXC_OBJECTNAME = 1,
  RT_EXC_CLASS = 2,
  RT_EXC_ROUTINENAME = 3,
  RT_EXC_LINE = 4,
  RT_EXC_NUMBER = 5,
  RT_EXC_DLLNAME = 6,
  RT_ERROBJ_NUMBER = 0,
  RT_ERROBJ_TEXT = 1,
  RT_ERROBJ_WINDOWMENU = 2,
  RT_ERROBJ_OBJECT = 3,
  RT_ERROBJ_OBJECTEVENT = 4,
  RT_ERROBJ_LINE = 5,
};

extern "C" {

KVVM_API std::int32_t rt_error(ob_this* s, std::int32_t messageId);
KVVM_API std::int32_t _rt_formatted_error(ob_this* s, std::int32_t messageId, ...);
KVVM_API std::int32_t rt_error_using_struct(ob_this* s, RT_ERROR_STRUCT* record, const char16_t* className);
KVVM_API RT_ERROR_STRUCT* _rt_build_error_struct(ob_this* s, std::int32_t messageId, const char16_t* argument);
KVVM_API RT_ERROR_STRUCT* _rt_get_current_error_struct(ob_this* s, ob_this* owner);
KVVM_API void rt_free_error_struct(ob_this* s, RT_ERROR_STRUCT* record);
// The record of an exception object of RuntimeError or a class descended
// from it (its text, number, line and location), freed with
// rt_free_error_struct; null for any other object.
KVVM_API RT_ERROR_STRUCT* rt_build_error_struct_from_exception(ob_this* s, void* exception);
KVVM_API std::int32_t rt_normalize_error_id(void* ignored, std::int32_t messageId);
// Stores the current script location (object, class and routine names,
// line) into a RuntimeError object's fields.
KVVM_API void rt_set_exception_location(ob_this* s, void* exception);
KVVM_API std::int32_t rt_user_error(ob_this* s, std::int32_t number, const char16_t* text, std::int32_t fire);
KVVM_API std::int32_t ot_handle_exception(ob_this* s, const void* table, std::int32_t count);
KVVM_API void rt_fill_error_struct(ob_this* s, RT_ERROR_STRUCT* out, const char16_t* text, std::int32_t messageId);
// A record of the routine that called the running one, on the line of its
// call, with the text and number as given (no location text).
KVVM_API void rt_fill_error_struct_of_caller(ob_this* s, RT_ERROR_STRUCT* out, const char16_t* text,
                                             std::int32_t number);
KVVM_API void rt_set_error_object(ob_this* s, const RT_ERROR_STRUCT* record);
KVVM_API void rt_handle_uncaught_exception(ob_this* s);
KVVM_API std::int32_t rt_call_error_hook(ob_this* s, RT_ERROR_STRUCT* record, std::int32_t mayHalt);
KVVM_API char16_t* rt_format_message_arg(ob_this* s, std::int32_t messageId, const char16_t* argument);
KVVM_API std::int32_t rt_context_service_check();
KVVM_API void rt_throw_kvx_runtime_error(ob_this* s, std::int32_t messageId, const char16_t* text,
                                         const char16_t* className, const char16_t* routineName);
KVVM_API void rt_set_error_hook(ob_this* s, RT_ERROR_HOOK hook);
// 1 when an error that no script handled halted the session's run (the
// uncaught-exception handler's default path, after its box), else 0; the
// mark lasts until the run stops.
KVVM_API std::int32_t rt_unhandled_error_halted(ob_this* s);

// Try and gosub stacks.
KVVM_API void ob_push_exception(ob_this* s, std::uint32_t catchLoc, std::uint32_t finallyLoc);
KVVM_API kvvm::rt::TryRecord* ob_pop_exception(ob_this* s);
KVVM_API void ob_push_gosub(ob_this* s, std::uint32_t returnLoc);
KVVM_API kvvm::rt::GosubRecord* ob_pop_gosub(ob_this* s);

}  // extern "C"

namespace kvvm::rt {

inline ErrorState& error_state(ob_this* s) { return run_context(s).err; }

// A small printf for message texts: %s, %d, %i, %u, %x, %X, %c and %%, with
// flags, width and the l and h sizes.
std::u16string vformat_message(const char16_t* format, va_list args);
std::u16string format_message(const char16_t* format, ...);

// Stores where a script created an exception into its location fields.
void locate_created_exception(ob_this* s, void* exception);

}  // namespace kvvm::rt
