#pragma once
// Memory pools: a thin record over one heap pool. Every block of a pool comes
// from the heap pool and goes back through KvHeap_free; releasing the pool
// releases all of its blocks at once.
#include <cstdint>

#include "base/export.h"

extern "C" {

struct MEM_POOL;

// The information record copied out by MemPoolInfo.
struct MEM_POOL_INFO {
  MEM_POOL* self;
  void* reserved;
  std::uint16_t fixedSize;  // size served by MemAllocFS
  std::uint16_t fastFlag;
  std::uint32_t pageSize;
  std::uint32_t sizeLimit;
  std::int32_t marker;  // -2 from creation on
  std::uint32_t flags;  // the argument of MemPoolInit
  std::uint32_t spare;
};

// Flags of MemAllocPtr and MemReAllocPtr.
constexpr std::uint32_t MEM_ZEROINIT = 0x1;  // zero the new bytes
constexpr std::uint32_t MEM_NOMOVE = 0x8;    // MemReAllocPtr: fail rather than move

KVSHARED_API MEM_POOL* MemPoolInit(std::uint32_t flags);
KVSHARED_API std::uint32_t MemPoolFree(MEM_POOL* pool);

KVSHARED_API void* MemAllocPtr(MEM_POOL* pool, std::uint32_t size, std::uint32_t flags);
KVSHARED_API void* MemAllocFS(MEM_POOL* pool);
KVSHARED_API std::uint32_t MemFreePtr(void* block);
KVSHARED_API void* MemReAllocPtr(void* block, std::uint32_t size, std::uint32_t flags);

KVSHARED_API std::uint32_t MemPoolSetPageSize(MEM_POOL* pool, std::uint32_t size);
KVSHARED_API std::uint32_t MemPoolSetFixedSize(MEM_POOL* pool, std::uint16_t size);
KVSHARED_API std::int32_t MemPoolSetSizeLimit(MEM_POOL* pool, std::uint32_t value);
KVSHARED_API std::uint16_t MemPoolSetFastFlag(MEM_POOL* pool, std::uint16_t value);
KVSHARED_API std::uint32_t MemPoolLock(MEM_POOL* pool);
KVSHARED_API std::uint32_t MemPoolUnlock(MEM_POOL* pool);

KVSHARED_API std::uint32_t MemPoolInfo(MEM_POOL* pool, void* block, MEM_POOL_INFO* out);
KVSHARED_API std::uint32_t MemPoolBytes(MEM_POOL* pool);
KVSHARED_API std::uint32_t MemPoolBlockSize(void* block);
KVSHARED_API std::uint32_t MemPoolWalk(MEM_POOL* pool, void* entry);
KVSHARED_API std::int32_t MemPoolIsNull(MEM_POOL* pool);

}  // extern "C"
