#pragma once
// Layouts of the memory-pool and storage-context records, shared by the
// allocator's own sources and their tests.
#include <atomic>
#include <cstdint>

#include "base/memory/kvstg.h"
#include "base/memory/mempool.h"

extern "C" {

struct MEM_POOL {
  void* heapPool;                 // its user value is this record
  std::atomic<std::uint32_t> lock;  // setters and the walk only
  MEM_POOL_INFO info;
  std::uint32_t spare2;
};

struct kvstg_pool {
  kvstg_pool* next;
  kvstg_pool* prev;
  MEM_POOL* memPool;
  char16_t* name;  // kPoolNameChars units from the sub-pool's own memory pool
};

struct kvstg_context {
  MEM_POOL* defaultPool;
  std::uint32_t pageSize;
  std::uint32_t subPoolFlags;
  std::uint32_t reserved1;
  kvstg_pool* defaultNode;  // heads the ring
  std::uint32_t reserved2;
};

}  // extern "C"

namespace kv::memory {

constexpr std::uint32_t kPoolNameChars = 64;

// The memory pool that owns a block, or null for a block of no pool.
MEM_POOL* pool_of(void* block);

}  // namespace kv::memory
