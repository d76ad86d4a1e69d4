#pragma once
// Loading libraries by name and calling their functions through argument
// blocks built at run time (the script's external functions).
//
// An argument block is a byte array: the arguments in parameter order, the
// first at the lowest address, each in its in-memory form. Beside the bytes
// the builder records each argument's width and class; os_vabuild_end puts
// that record after the bytes of the block it hands out, and os_callc reads
// it to pass each argument the way the platform's calling convention wants
// (integers and pointers in integer registers, float and double in vector
// registers, the rest on the stack). os_callc therefore takes only blocks
// made by os_vabuild_end.
#include <cstdint>

#include "base/containers/shgrwblk.h"
#include "base/export.h"
#include "base/memory/kvstg.h"
#include "platform/kernel/kernel.h"

extern "C" {

// Argument classes for os_vabuild_add_typed. A float must be 4 bytes and a
// double 8; any other width is passed as an integer (or as a small record of
// bytes when it is not 2, 4 or 8 bytes wide).
constexpr std::int32_t OS_VA_INTEGER = 0;
constexpr std::int32_t OS_VA_FLOAT = 1;
constexpr std::int32_t OS_VA_DOUBLE = 2;

// Result type codes of os_callc (the script's simple types).
constexpr std::int32_t OS_CALLC_REAL = 3;
constexpr std::int32_t OS_CALLC_LONGLONG = 20;

struct os_vabuild_arg {
  std::uint32_t width;  // bytes in the block, even
  std::int32_t cls;     // OS_VA_INTEGER, OS_VA_FLOAT or OS_VA_DOUBLE
};

constexpr std::uint32_t OS_VABUILD_INLINE_BYTES = 128;
constexpr std::uint32_t OS_VABUILD_INLINE_ARGS = 16;

// The builder, kept by the caller while it adds arguments. The first
// arguments stay in the builder itself; a longer list moves to two growing
// blocks of the pool.
struct os_vabuild {
  sh_grwblk* block;  // the bytes once moved: element size 1, step 40
  kvstg_pool* pool;  // the pool of both blocks and of the block handed out
  sh_grwblk* args;   // one os_vabuild_arg per argument once moved
  std::int32_t state;          // 0 not started, 1 in the builder, 2 moved, 3 out of storage
  std::uint32_t inlineBytes;   // bytes in bytes[] while in the builder
  std::uint32_t inlineArgs;    // entries in argList[] while in the builder
  unsigned char bytes[OS_VABUILD_INLINE_BYTES];
  os_vabuild_arg argList[OS_VABUILD_INLINE_ARGS];
};

// Sets *ok to 1 and *loaded to 0, then loads the library: a name with a
// folder from that folder only; a bare name from the executable's folder,
// then beside the calling module, then along the loader's search, never from
// the current folder. *loaded is 1 on success; on failure *ok is 0 and the
// result null.
KVSHARED_API kvp::HMODULE os_openlib(const char16_t* name, std::int32_t* ok, std::int32_t* loaded);
// The exported function of that name (at most 1023 characters), or null.
KVSHARED_API void* os_get_funcptr(const char16_t* name, kvp::HMODULE module);
// Non-zero when the library was released.
KVSHARED_API std::int32_t os_closelib(kvp::HMODULE module);

KVSHARED_API void os_vabuild_start(kvstg_context* context, os_vabuild* builder, kvstg_pool* pool);
// Appends count bytes, and one zero byte more when count is odd; an integer.
KVSHARED_API void os_vabuild_add(kvstg_context* context, os_vabuild* builder, std::uint32_t count,
                                 const void* bytes);
// The same with the argument's class.
KVSHARED_API void os_vabuild_add_typed(kvstg_context* context, os_vabuild* builder, std::uint32_t count,
                                       const void* bytes, std::int32_t cls);
// Appends a pointer-sized value.
KVSHARED_API void os_vabuild_ptrarg(kvstg_context* context, os_vabuild* builder, std::uintptr_t value);
// The argument block (a block of the context, freed with kvstg_fee) and its
// byte count; the builder's records are released. Null when the storage
// could not grow.
KVSHARED_API void* os_vabuild_end(kvstg_context* context, os_vabuild* builder, std::uint32_t* count);
// The same in room (roomSize bytes, 8-byte aligned) when the block fits
// there, which the caller then does not free: the result is room or a block
// of the context. OS_VABUILD_ROOM bytes hold any block whose arguments all
// stayed in the builder.
KVSHARED_API void* os_vabuild_end_in(kvstg_context* context, os_vabuild* builder, void* room, std::uint32_t roomSize,
                                     std::uint32_t* count);
constexpr std::uint32_t OS_VABUILD_ROOM = OS_VABUILD_INLINE_BYTES + 4 * (4 + 2 * OS_VABUILD_INLINE_ARGS);

// Calls function with the arguments of the block and stores its result in
// result by width and type: width 4 the 32-bit integer, 2 its low 16 bits,
// more than 4 with type 3 the float (4 bytes), with type 20 the 64-bit
// integer, with any other type the double (8 bytes), any other width the low
// byte of the integer result. The callee cannot unbalance the stack here, so
// the result is 1; 0 only when the block is not one os_vabuild_end made for
// that byte count (nothing is called then).
KVSHARED_API std::int32_t os_callc(void* function, const void* block, std::uint32_t count, void* result,
                                   std::uint32_t width, std::int32_t type);
// Runs call(callData) for os_callc_run, under whatever guard the caller keeps;
// 1 when the call returned, 0 when the guard ended it.
using os_callc_runner = std::int32_t (*)(void (*call)(void*), void* callData, void* runnerData);
// os_callc whose call of the function itself runs through runner (none: a
// plain call). -1 when the runner answers 0: nothing is stored in result.
KVSHARED_API std::int32_t os_callc_run(void* function, const void* block, std::uint32_t count, void* result,
                                       std::uint32_t width, std::int32_t type, os_callc_runner runner,
                                       void* runnerData);

// A call prepared once for a list of arguments each 2, 4 or 8 bytes wide
// (at most OS_CALLC_PLAN_ARGS), with the result's width and type as for
// os_callc; the caller keeps it and may copy it. os_callc_prepare answers 1
// when the plan is ready, 0 for a list it cannot take.
constexpr std::uint32_t OS_CALLC_PLAN_ARGS = 16;
struct os_callc_plan {
  alignas(8) unsigned char bytes[56 + 8 * OS_CALLC_PLAN_ARGS];
};
KVSHARED_API std::int32_t os_callc_prepare(os_callc_plan* plan, const os_vabuild_arg* args, std::uint32_t count,
                                           std::uint32_t width, std::int32_t type);
// os_callc_run through a plan: the arguments are words[0..count), each
// argument in the low bytes of its word. 1 after the call, -1 when the runner
// answers 0 (nothing is stored in result), 0 without a function.
KVSHARED_API std::int32_t os_callc_prepared(const os_callc_plan* plan, void* function, const std::uint64_t* words,
                                            void* result, os_callc_runner runner, void* runnerData);

}  // extern "C"
