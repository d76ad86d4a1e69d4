#pragma once
// Value blocks: the blocks of the context's lvalue sub-pool that hold what a
// script keeps by reference (strings, blobs, decimals, doubles, 64-bit
// integers, time values), and the traced allocation helpers that the rest of
// the object manager uses in any sub-pool of the context.
//
// Layouts: a string is 2 x length bytes of UTF-16 (the caller counts the
// terminator in the length); a blob is a 32-bit byte count, the bytes and one
// spare byte (count + 5); a decimal is an SHDEC, a time an SHTime.
//
// When the storage context gives no block, nothing is written and the
// operation answers null.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/objapi.h"

extern "C" {

// ---- The lvalue sub-pool -----------------------------------------------------

KVVM_API char16_t* ob_alloc_string(ob_this* context, std::uint32_t length);
KVVM_API void* ob_alloc_blob(ob_this* context, std::uint32_t count);
KVVM_API SHDEC* ob_alloc_dec(ob_this* context);
KVVM_API double* ob_alloc_double(ob_this* context);
KVVM_API std::int64_t* ob_alloc_longlong(ob_this* context);
KVVM_API SHTime* ob_alloc_time(ob_this* context);

// The resized block (it may have moved), or null with the old block intact.
KVVM_API char16_t* ob_realloc_string(ob_this* context, char16_t* block, std::uint32_t length);
KVVM_API void* ob_realloc_blob(ob_this* context, void* block, std::uint32_t count);

KVVM_API char16_t* ob_dup_string(ob_this* context, const char16_t* text);
KVVM_API void* ob_dup_blob(ob_this* context, const void* blob);
KVVM_API SHDEC* ob_dup_dec(ob_this* context, const SHDEC* value);
KVVM_API double* ob_dup_double(ob_this* context, const double* value);
KVVM_API std::int64_t* ob_dup_longlong(ob_this* context, const std::int64_t* value);
KVVM_API SHTime* ob_dup_time(ob_this* context, const SHTime* value);

// Free a block of the context's storage context, whatever its sub-pool.
KVVM_API void ob_free_value(ob_this* context, void* block);
KVVM_API void ob_free_memory(ob_this* context, void* block);

}  // extern "C"

namespace kvvm::ob {

// ---- Any sub-pool of the context (not exported) -------------------------------

// A blob block of count bytes in the sub-pool, traced.
void* ob_pool_alloc_blob(ob_this* context, std::uint32_t count, kvstg_pool* pool);
// Resizes a block of the sub-pool to size bytes, traced; null keeps the old block.
void* ob_pool_realloc(ob_this* context, void* block, std::uint32_t size, kvstg_pool* pool);
// A traced allocation of size bytes in the sub-pool.
void* ob_pool_alloc(ob_this* context, std::uint32_t size, kvstg_pool* pool);
// A copy of a zero-terminated text in the sub-pool (no trace).
char16_t* ob_pool_dup_wstring(ob_this* context, const char16_t* text, kvstg_pool* pool);
// A copy of a zero-terminated text on the heap (KvHeap_malloc).
char16_t* ob_heap_dup_wstring(const char16_t* text);

// The allocation or free trace of a block the caller allocated or freed itself.
void* obAllocDebug(ob_this* context, void* block, std::uint32_t length, kvstg_pool* pool);
void obFreeDebug(ob_this* context, void* block);

// Frees a whole sub-pool after its trace line; the lvalue sub-pool's count
// starts again at 0.
void ob_free_subpool(ob_this* context, kvstg_pool* pool);

// The process-wide count of traced blocks in lvalue sub-pools.
std::uint32_t lvalue_count();

// Length of a zero-terminated text in units.
std::uint32_t text_length(const char16_t* text);

}  // namespace kvvm::ob
