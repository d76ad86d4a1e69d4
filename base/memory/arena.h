#pragma once
// Arena pools: memory pools and sub-pools whose small blocks are carved from
// shared chunks (KvHeap_setPoolArena), cheaper for a pool that is filled at
// once and released whole. Their blocks are still freed one by one.
#include <cstdint>

#include "base/export.h"
#include "base/heap/kvheap_arena.h"
#include "base/memory/kvstg.h"
#include "base/memory/mempool.h"

extern "C" {

// Makes a new memory pool an arena: 1 when the pool is one now.
KVSHARED_API std::uint32_t MemPoolSetArena(MEM_POOL* pool);
// A sub-pool as kvstg_new_pool_with_size_nofast gives it, made an arena.
KVSHARED_API kvstg_pool* kvstg_new_arena_pool(kvstg_context* context, std::uint32_t pageSize);

// The blocks of one sub-pool that a reader makes in one go. In an arena pool
// they are inner blocks (kvheap_arena.h) laid out one after another in hosts
// taken as they fill; elsewhere, and in the heap's debug mode, each is an
// ordinary block of the pool. Either way each is freed, sized and
// reallocated as kvstg_alc's blocks are; an inner block's bytes come back
// only with the pool. One reader uses a bulk at a time.
struct kvstg_bulk {
  char* next;       // free bytes of the current host
  char* end;
  kvstg_pool* pool;
  void* heapPool;   // null once the pool gave no host
  std::uint32_t hostBytes;  // of the next host
};

// Blocks up to this size share hosts; a larger one up to the largest host
// (64 KB with its header) takes a host of its own, so that it too is carved
// from the arena's chunks; larger ones are never inner ones.
inline constexpr std::uint32_t kKvstgBulkLargest = 4096;
inline constexpr std::uint32_t kKvstgBulkOwnHostLargest = 0x10000 - sizeof(KvHeapInnerHeader) - kKvHeapBlockGap;

KVSHARED_API void kvstg_bulk_begin(kvstg_bulk* bulk, kvstg_pool* pool);
// A block of size bytes (null for 0 or when no memory is left), through a new
// host when the current one is full.
KVSHARED_API void* kvstg_bulk_alc_next(kvstg_bulk* bulk, kvstg_context* context, std::uint32_t size);

inline void* kvstg_bulk_alc(kvstg_bulk* bulk, kvstg_context* context, std::uint32_t size) {
  const std::uint32_t step = KvHeap_innerStep(size);
  if (size && size <= kKvstgBulkLargest && static_cast<std::uintptr_t>(bulk->end - bulk->next) >= step) {
    void* block = KvHeap_placeInner(bulk->next, size, bulk->heapPool);
    bulk->next += step;
    return block;
  }
  return kvstg_bulk_alc_next(bulk, context, size);
}

}  // extern "C"
