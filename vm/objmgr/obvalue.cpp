// Value blocks of the lvalue sub-pool and the traced sub-pool helpers.
#include "vm/objmgr/obvalue.h"

#include <cstring>

#include "base/heap/kvheap.h"
#include "base/strings/kvstgstr.h"
#include "vm/objmgr/obinternal.h"
#include "vm/values/otseams.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceLvalue = 6;
// A blob block holds a 32-bit count, the data and one byte more, so 10 bytes of data take 15.
constexpr std::uint32_t kBlobExtra = 5;

// Unlocked on purpose: it serves the trace only.
std::uint32_t g_lvalue_count = 0;

}  // namespace

// Counts allocations since the lvalue sub-pool was last freed, not live blocks: freeing a single
// value does not lower it.
std::uint32_t lvalue_count() { return g_lvalue_count; }

// Counts 16-bit units without the terminator; null counts as an empty text.
std::uint32_t text_length(const char16_t* text) {
  std::uint32_t n = 0;
  if (text) {
    while (text[n]) ++n;
  }
  return n;
}

// Returns the block unchanged so that allocators can end with this call. They call it only after
// success, so a failed allocation is neither traced nor counted.
void* obAllocDebug(ob_this* context, void* block, std::uint32_t length, kvstg_pool* pool) {
  OB_TRACE(context, kTraceAlloc, u"Allocation  : SP = %4ld, Addr = %#08lX, Len = %6ld\n", trace_id(pool),
           trace_id(block), length);
  // The null test keeps a null pool from matching a context whose lvalue pool is null.
  if (pool && pool == context->lvaluePool) {
    ++g_lvalue_count;
    OB_TRACE(context, kTraceLvalue, u"Lvalue subpool count = %ld\n", g_lvalue_count);
  }
  return block;
}

void obFreeDebug(ob_this* context, void* block) {
  OB_TRACE(context, kTraceAlloc, u"Free        :            Addr = %#08lX\n", trace_id(block));
}

void* ob_pool_alloc(ob_this* context, std::uint32_t size, kvstg_pool* pool) {
  void* block = kvstg_alc(context->storage, size, pool);
  if (!block) return nullptr;
  return obAllocDebug(context, block, size, pool);
}

void* ob_pool_alloc_blob(ob_this* context, std::uint32_t count, kvstg_pool* pool) {
  // The largest count is 0xFFFFFFFA. One more would make the 32-bit sum wrap to 0 and ask for an
  // empty block.
  if (count > 0xFFFFFFFFu - kBlobExtra) return nullptr;
  void* block = kvstg_alc(context->storage, count + kBlobExtra, pool);
  if (!block) return nullptr;
  std::memcpy(block, &count, sizeof count);
  return obAllocDebug(context, block, count + kBlobExtra, pool);
}

// The caller must go on with the returned address. The lvalue count stays as it is, because a
// resized block is still the same one.
void* ob_pool_realloc(ob_this* context, void* block, std::uint32_t size, kvstg_pool* pool) {
  void* moved = kvstg_realc(context->storage, block, size, pool);
  if (!moved) return nullptr;
  OB_TRACE(context, kTraceAlloc,
           u"Reallocation:\n%IFree        :            Addr = %#08lX\n%IAllocation  : SP = %4ld, Addr = %#08lX, Len = "
           u"%6ld\n",
           trace_id(block), trace_id(pool), trace_id(moved), size);
  return moved;
}

// Null gives an empty string, a block of 2 bytes. The storage is called directly, so unlike
// ob_dup_string this copy is neither traced nor counted.
char16_t* ob_pool_dup_wstring(ob_this* context, const char16_t* text, kvstg_pool* pool) {
  const std::uint32_t bytes = (text_length(text) + 1) * 2;
  auto* copy = static_cast<char16_t*>(kvstg_alc(context->storage, bytes, pool));
  if (!copy) return nullptr;
  if (text) {
    std::memcpy(copy, text, bytes);
  } else {
    copy[0] = 0;
  }
  return copy;
}

// The copy comes from KvHeap and not from the context's storage, so it must not go to
// ob_free_value, which returns blocks to that storage.
char16_t* ob_heap_dup_wstring(const char16_t* text) {
  const std::uint32_t bytes = (text_length(text) + 1) * 2;
  auto* copy = static_cast<char16_t*>(KvHeap_malloc(bytes));
  if (!copy) return nullptr;
  if (text) {
    std::memcpy(copy, text, bytes);
  } else {
    copy[0] = 0;
  }
  return copy;
}

void ob_free_subpool(ob_this* context, kvstg_pool* pool) {
  if (!pool) return;
  OB_TRACE(context, kTraceAlloc, u"Free Subpool: SP = %4ld\n", trace_id(pool));
  kvstg_free_pool(context->storage, pool);
  // Only the pool's address is compared here, its content is gone.
  if (pool == context->lvaluePool) g_lvalue_count = 0;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

namespace {

template <typename T>
T* alloc_fixed(ob_this* context) {
  return static_cast<T*>(ob_pool_alloc(context, sizeof(T), context->lvaluePool));
}

// A null value still yields a block, but nothing is written to it here.
template <typename T>
T* dup_fixed(ob_this* context, const T* value) {
  T* block = alloc_fixed<T>(context);
  if (block && value) std::memcpy(block, value, sizeof(T));
  return block;
}

}  // namespace

extern "C" {

// The length is in 16-bit units and must include the terminator. The limit keeps the doubling
// within 32 bits: 0x80000000 units would become 0 bytes.
char16_t* ob_alloc_string(ob_this* context, std::uint32_t length) {
  if (length > 0x7FFFFFFFu) return nullptr;
  return static_cast<char16_t*>(ob_pool_alloc(context, length * 2, context->lvaluePool));
}

void* ob_alloc_blob(ob_this* context, std::uint32_t count) {
  return ob_pool_alloc_blob(context, count, context->lvaluePool);
}

SHDEC* ob_alloc_dec(ob_this* context) { return alloc_fixed<SHDEC>(context); }
double* ob_alloc_double(ob_this* context) { return alloc_fixed<double>(context); }
std::int64_t* ob_alloc_longlong(ob_this* context) { return alloc_fixed<std::int64_t>(context); }
SHTime* ob_alloc_time(ob_this* context) { return alloc_fixed<SHTime>(context); }

char16_t* ob_realloc_string(ob_this* context, char16_t* block, std::uint32_t length) {
  if (length > 0x7FFFFFFFu) return nullptr;
  return static_cast<char16_t*>(ob_pool_realloc(context, block, length * 2, context->lvaluePool));
}

// Uses the same layout and limit as ob_pool_alloc_blob. The count at the front is written again,
// since the moved block still carries the old one.
void* ob_realloc_blob(ob_this* context, void* block, std::uint32_t count) {
  if (count > 0xFFFFFFFFu - 5u) return nullptr;
  void* moved = ob_pool_realloc(context, block, count + 5u, context->lvaluePool);
  if (moved) std::memcpy(moved, &count, sizeof count);
  return moved;
}

char16_t* ob_dup_string(ob_this* context, const char16_t* text) {
  // The terminator is included, so the copy below brings it along; null leaves a length of 1.
  const std::uint32_t length = text_length(text) + 1;
  auto* copy = ob_alloc_string(context, length);
  if (!copy) return nullptr;
  if (text) {
    std::memcpy(copy, text, length * 2);
  } else {
    copy[0] = 0;
  }
  return copy;
}

// A null blob gives a blob of count 0. Only the data after the 4-byte count is copied, as
// ob_alloc_blob has already written the count.
void* ob_dup_blob(ob_this* context, const void* blob) {
  std::uint32_t count = 0;
  if (blob) std::memcpy(&count, blob, sizeof count);
  void* copy = ob_alloc_blob(context, count);
  if (copy && count) {
    kvstg_huge_memcpy(static_cast<std::uint8_t*>(copy) + 4, static_cast<const std::uint8_t*>(blob) + 4, count);
  }
  return copy;
}

SHDEC* ob_dup_dec(ob_this* context, const SHDEC* value) { return dup_fixed(context, value); }
double* ob_dup_double(ob_this* context, const double* value) { return dup_fixed(context, value); }
std::int64_t* ob_dup_longlong(ob_this* context, const std::int64_t* value) { return dup_fixed(context, value); }
SHTime* ob_dup_time(ob_this* context, const SHTime* value) { return dup_fixed(context, value); }

void ob_free_value(ob_this* context, void* block) {
  // The shared empty text is one block used by many values and does not belong to the caller, so
  // it must never reach kvstg_fee.
  if (!block || kvvm::ot::is_shared_empty_text(block)) return;
  obFreeDebug(context, block);
  kvstg_fee(context->storage, block);
}

void ob_free_memory(ob_this* context, void* block) { ob_free_value(context, block); }

}  // extern "C"
