#pragma once
// Tokens for native addresses that reach scripts in 32-bit values (the
// Message object's longparm when a message carries a text): a script sees
// the token, never the address, and native code resolves it back. A token
// is never 0; a released or never-issued token (a stale generation, a
// foreign number) resolves to nothing. Process-wide and thread-safe.
#include <cstdint>

#include "vm/export.h"

extern "C" {

// A new token for the address (null gives 0, as does a full table).
KVVM_API std::uint32_t FN_TokenAdd(const void* address);
// The address of a live token, else null.
KVVM_API const void* FN_TokenResolve(std::uint32_t token);
// Releases a live token; anything else is ignored.
KVVM_API void FN_TokenRelease(std::uint32_t token);

}  // extern "C"
