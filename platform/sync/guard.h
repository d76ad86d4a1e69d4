#pragma once
// Structured exceptions over fault signals.
//
// A fault on a thread (SIGSEGV, SIGBUS, SIGFPE, SIGILL raised by the faulting
// instruction itself) becomes an exception record with the platform's
// exception code and parameters, and is offered to the exception filters of
// the guards that the thread is running inside, innermost first:
//
//   SIGSEGV            EXCEPTION_ACCESS_VIOLATION, parameters: 0 read / 1 write,
//                      the address touched; EXCEPTION_STACK_OVERFLOW when the
//                      address lies in the guard area below the thread's stack
//   SIGBUS             EXCEPTION_DATATYPE_MISALIGNMENT (BUS_ADRALN), else
//                      EXCEPTION_IN_PAGE_ERROR with the access and address
//   SIGFPE             EXCEPTION_INT_DIVIDE_BY_ZERO, EXCEPTION_INT_OVERFLOW,
//                      EXCEPTION_FLT_DIVIDE_BY_ZERO, EXCEPTION_FLT_OVERFLOW,
//                      EXCEPTION_FLT_UNDERFLOW, EXCEPTION_FLT_INEXACT_RESULT,
//                      EXCEPTION_FLT_INVALID_OPERATION, EXCEPTION_ARRAY_BOUNDS_EXCEEDED
//                      by the signal's code
//   SIGILL             EXCEPTION_PRIV_INSTRUCTION for privileged operations,
//                      else EXCEPTION_ILLEGAL_INSTRUCTION
//
// The record's address is the address of the faulting instruction. A filter
// answers EXCEPTION_EXECUTE_HANDLER (the guard returns the code),
// EXCEPTION_CONTINUE_SEARCH (the next outer guard is asked) or
// EXCEPTION_CONTINUE_EXECUTION (the instruction runs again). Frames between
// the fault and the guard that handles it are left without running their
// destructors: a guarded body must not hold locks or own resources across a
// fault it expects to survive.
//
// When no guard handles a fault, the process-wide unhandled-exception filter
// (if one is set) is called; after it, or without one, the signal takes the
// action it had before the guard was installed (the previous handler, or the
// default action, which ends the process). Signals sent by other processes or
// by raise() are passed on the same way without being offered to guards.
//
// Filters run inside the signal handler, on a separate signal stack when the
// thread has entered a guard; a fault inside a filter is offered to the guards
// outside the one whose filter is running.
#include <cstdint>
#include <functional>

#include "platform/export.h"

namespace kvp {

// Exception codes.
constexpr std::uint32_t EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u;
constexpr std::uint32_t EXCEPTION_BREAKPOINT = 0x80000003u;
constexpr std::uint32_t EXCEPTION_SINGLE_STEP = 0x80000004u;
constexpr std::uint32_t EXCEPTION_ACCESS_VIOLATION = 0xC0000005u;
constexpr std::uint32_t EXCEPTION_IN_PAGE_ERROR = 0xC0000006u;
constexpr std::uint32_t EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du;
constexpr std::uint32_t EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u;
constexpr std::uint32_t EXCEPTION_INVALID_DISPOSITION = 0xC0000026u;
constexpr std::uint32_t EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu;
constexpr std::uint32_t EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du;
constexpr std::uint32_t EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu;
constexpr std::uint32_t EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu;
constexpr std::uint32_t EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u;
constexpr std::uint32_t EXCEPTION_FLT_OVERFLOW = 0xC0000091u;
constexpr std::uint32_t EXCEPTION_FLT_STACK_CHECK = 0xC0000092u;
constexpr std::uint32_t EXCEPTION_FLT_UNDERFLOW = 0xC0000093u;
constexpr std::uint32_t EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u;
constexpr std::uint32_t EXCEPTION_INT_OVERFLOW = 0xC0000095u;
constexpr std::uint32_t EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u;
constexpr std::uint32_t EXCEPTION_STACK_OVERFLOW = 0xC00000FDu;

// Record flags.
constexpr std::uint32_t EXCEPTION_NONCONTINUABLE = 0x1;

// Filter answers.
constexpr std::int32_t EXCEPTION_EXECUTE_HANDLER = 1;
constexpr std::int32_t EXCEPTION_CONTINUE_SEARCH = 0;
constexpr std::int32_t EXCEPTION_CONTINUE_EXECUTION = -1;

constexpr std::uint32_t EXCEPTION_MAXIMUM_PARAMETERS = 15;

// One exception: code, flags, the record of an exception raised while this
// one was handled (or null), the address where it happened, and its
// parameters.
struct ExceptionRecord {
  std::uint32_t code;
  std::uint32_t flags;
  ExceptionRecord* nested;
  void* address;
  std::uint32_t parameter_count;
  std::uintptr_t parameters[EXCEPTION_MAXIMUM_PARAMETERS];
};

// What a filter is given: the record and the machine context of the fault
// (the signal's ucontext_t, null for a raised exception).
struct ExceptionPointers {
  ExceptionRecord* record;
  void* context;
};

namespace seh {

using Filter = std::function<std::int32_t(ExceptionPointers* info)>;

// Runs body inside a guard whose filter is filter. Returns 0 when body
// returned, else the code of the exception that the filter chose to handle
// (EXCEPTION_EXECUTE_HANDLER). Guards nest on each thread.
KVP_API std::uint32_t guarded_call(const std::function<void()>& body, const Filter& filter);

// guarded_call for a plain function: runs body(bodyData) inside a guard whose
// filter is filter(info, filterData); the same answers. A caller on a busy
// path neither builds nor calls through a function object.
using GuardedBody = void (*)(void* data);
using GuardFilter = std::int32_t (*)(ExceptionPointers* info, void* data);
KVP_API std::uint32_t guarded_call(GuardedBody body, void* bodyData, GuardFilter filter, void* filterData);

// The process-wide filter for exceptions no guard handled; returns the one it
// replaces. Null removes it. The filter's answer does not resume the thread
// (except EXCEPTION_CONTINUE_EXECUTION): the signal then takes its earlier
// action, which normally ends the process.
using UnhandledFilter = std::int32_t (*)(ExceptionPointers* info);
KVP_API UnhandledFilter set_unhandled_exception_filter(UnhandledFilter filter);

// Raises a software exception on the calling thread: the guards' filters are
// asked as for a fault, with the record's address being the caller's. When
// a filter continues execution, the call returns (a non-continuable exception
// then raises EXCEPTION_NONCONTINUABLE_EXCEPTION instead). When nothing
// handles it, the unhandled filter is called and the process aborts.
KVP_API void raise_exception(std::uint32_t code, std::uint32_t flags, std::uint32_t count,
                             const std::uintptr_t* parameters);

}  // namespace seh
}  // namespace kvp
