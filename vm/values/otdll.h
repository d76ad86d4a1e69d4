#pragma once
// Calls of external functions: entry points of outside libraries declared by
// a script. The libraries are loaded once per session tree and found again by
// name without regard to case; the arguments become a machine argument block
// (simple values, texts in UTF-16 or in the locale's multibyte code page,
// pointers for by-reference arguments, packed buffers for structures and
// arrays); the call runs under a guard that turns a machine fault in the
// callee into a run-time error; by-reference arguments are written back.
#include <cstdint>

#include "platform/kernel/kernel.h"
#include "vm/values/ottools.h"

// One declared argument of an external function.
struct OT_DLL_ARGDESC {
  std::uint16_t type;  // the declared type word
  std::uint16_t pass;  // 0 by value, 1 by reference, 3 read-only
};

// What a call reads of an external function's declaration.
struct OT_DLL_DECL {
  const char16_t* library;
  const char16_t* alias;  // entry name, then ";" and options; null when none
  std::uint16_t returnType;
  const OT_DLL_ARGDESC* args;
  std::uint32_t argCount;
};

extern "C" {

// Calls the function: binds it on first use (*bound is the declaration's
// cache of its entry point), marshals the arguments, calls, sets the call's
// return value and writes by-reference arguments back; arguments passed by
// value are consumed. 1 when the call completed, 0 after a run-time error.
KVVM_API std::int32_t ot_run_dllfunccall(ob_this* s, const OT_DLL_DECL* decl, const char16_t* name,
                                         OT_DATA_NODE* args, std::uint32_t count, void** bound);
// The library from the cache of the session tree, loaded and added when it is
// not there; *ok is 0 only when loading failed (the handle is then null).
KVVM_API kvp::HMODULE ot_dll_open_library(ob_this* s, const char16_t* library, std::int32_t* ok);
// The entry point of the function (its name cut at the first ";"), or null
// after raising "Error opening DLL library" or "Error calling external function".
KVVM_API void* ot_get_dll_funcptr_by_name(ob_this* s, const char16_t* library, const char16_t* function);
// Binds the declaration's entry (its alias, else the script name) into *bound.
KVVM_API void* ot_dll_bind_function(ob_this* s, const OT_DLL_DECL* decl, void** bound, const char16_t* name);
// 1 when texts pass as UTF-16, 0 when an option of the alias is "ansi".
KVVM_API std::int32_t ot_dll_is_unicode(const OT_DLL_DECL* decl);
// Bytes of the result of a return type: 4, 8 or 1 (texts, blobs and dates
// the width of a pointer), or -1 for a refused one.
KVVM_API std::int32_t ot_dll_return_size(std::uint16_t type);
// Closes the libraries of the session tree's cache and empties it.
KVVM_API void ot_dll_release_libraries(ob_this* s);

}  // extern "C"

namespace kvvm::ot {
// The cell that keeps the bound entry point of a routine of a class (0 until
// bound); emptied when the libraries are released.
void** dll_bound_cell(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId);
}  // namespace kvvm::ot
