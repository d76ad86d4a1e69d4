#pragma once
// Arena pools: memory pools and sub-pools whose small blocks are carved from
// shared chunks (KvHeap_setPoolArena), cheaper for a pool that is filled at
// once and released whole. Their blocks are still freed one by one.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"
#include "base/memory/mempool.h"

extern "C" {

// Makes a new memory pool an arena: 1 when the pool is one now.
KVSHARED_API std::uint32_t MemPoolSetArena(MEM_POOL* pool);
// A sub-pool as kvstg_new_pool_with_size_nofast gives it, made an arena.
KVSHARED_API kvstg_pool* kvstg_new_arena_pool(kvstg_context* context, std::uint32_t pageSize);

}  // extern "C"
