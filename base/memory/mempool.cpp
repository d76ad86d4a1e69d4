// Memory pools over heap pools.
#include <cstring>
#include <new>
#include <thread>

#include "base/heap/kvheap.h"
#include "base/heap/kvheap_arena.h"
#include "base/memory/arena.h"
#include "base/memory/records.h"

namespace {

// These records label each allocation with a type and the names of the calls that allocate and
// free it; the file is a fixed placeholder text, and the line is 0.
const KvHeapAllocInfo kPoolRecordInfo{"MEM_POOL", "MemPoolInit", "MemPoolFree", "file?", 0};
const KvHeapAllocInfo kAllocPtrInfo{"void*", "MemAllocPtr", "MemFreePtr", "file?", 0};
const KvHeapAllocInfo kAllocFSInfo{"void*", "MemAllocFS", "MemFreePtr", "file?", 0};
const KvHeapAllocInfo kReAllocInfo{"void*", "MemReAllocPtr", "MemFreePtr", "file?", 0};

// Spin lock on the pool record. The exchange takes the lock when it finds 0; its acquire order
// pairs with the release store in unlock. It is not recursive: a thread that holds it through
// MemPoolLock and then calls a setter such as MemPoolSetPageSize waits on itself.
void lock(MEM_POOL* pool) {
  for (unsigned spins = 0; pool->lock.exchange(1, std::memory_order_acquire) != 0; ++spins) {
    // Waiting on a plain load avoids repeated writes to a contended cache line. Once the count
    // passes 64 the thread yields on each further turn.
    while (pool->lock.load(std::memory_order_relaxed) != 0) {
      if (++spins > 64) std::this_thread::yield();
    }
  }
}

void unlock(MEM_POOL* pool) { pool->lock.store(0, std::memory_order_release); }

}  // namespace

namespace kv::memory {

// Works because MemPoolInit gives the heap pool its MEM_POOL as user value. A null block, or one
// without a parent, gives null.
MEM_POOL* pool_of(void* block) {
  void* heapPool = block ? KvHeap_parent(block) : nullptr;
  return heapPool ? static_cast<MEM_POOL*>(KvHeap_userData(heapPool)) : nullptr;
}

}  // namespace kv::memory

extern "C" {

MEM_POOL* MemPoolInit(std::uint32_t flags) {
  // The record is allocated outside the heap pool it will own, so it outlives KvHeap_freePool and
  // needs its own KvHeap_free.
  void* raw = KvHeap_alloc(sizeof(MEM_POOL), &kPoolRecordInfo, nullptr);
  if (!raw) return nullptr;
  // Value-initialization zeroes the fields that are not set below, including the lock, which
  // therefore starts free.
  auto* pool = new (raw) MEM_POOL{};
  pool->heapPool = KvHeap_allocPool(pool);
  if (!pool->heapPool) {
    KvHeap_free(raw);
    return nullptr;
  }
  pool->info.self = pool;
  pool->info.fixedSize = 8;
  pool->info.pageSize = 0x2000;
  pool->info.sizeLimit = 0x40000;
  pool->info.marker = -2;
  pool->info.flags = flags;
  return pool;
}

std::uint32_t MemPoolFree(MEM_POOL* pool) {
  if (!pool) return 0;
  pool->lock.store(0, std::memory_order_relaxed);
  // The heap pool goes first because its handle is read from the record, which the next call
  // releases. All blocks of the pool become invalid here.
  KvHeap_freePool(pool->heapPool);
  KvHeap_free(pool);
  return 1;
}

void* MemAllocPtr(MEM_POOL* pool, std::uint32_t size, std::uint32_t flags) {
  if (!pool) return nullptr;
  void* block = KvHeap_allocFromPool(size, &kAllocPtrInfo, pool->heapPool);
  if (block && (flags & MEM_ZEROINIT)) std::memset(block, 0, size);
  return block;
}

void* MemAllocFS(MEM_POOL* pool) {
  if (!pool) return nullptr;
  return KvHeap_allocFromPool(pool->info.fixedSize, &kAllocFSInfo, pool->heapPool);
}

std::uint32_t MemFreePtr(void* block) {
  if (!block) return 0;
  KvHeap_free(block);
  return 1;
}

// Tries to resize in place, then moves the block unless MEM_NOMOVE forbids it. On a null result
// from the move path the old block is still allocated and unchanged.
void* MemReAllocPtr(void* block, std::uint32_t size, std::uint32_t flags) {
  if (!block) return nullptr;
  std::uint32_t oldSize = 0, minSize = 0, maxSize = 0;
  KvHeap_sizeEx(block, &oldSize, &minSize, &maxSize);
  // Inside this range the result of KvHeap_resize is final: a null from it is returned without
  // trying a move.
  if (size >= minSize && size <= maxSize) {
    void* resized = KvHeap_resize(block, oldSize, size, minSize, maxSize);
    // Just the added bytes are cleared: growing from 100 to 160 zeroes bytes 100 to 159.
    if (resized && (flags & MEM_ZEROINIT) && size > oldSize)
      std::memset(static_cast<char*>(resized) + oldSize, 0, size - oldSize);
    return resized;
  }
  if (flags & MEM_NOMOVE) return nullptr;
  // The heap pool is the root of the block's family: the moved block joins
  // the same family and so stays in the same memory pool.
  void* moved = KvHeap_alloc(size, &kReAllocInfo, KvHeap_parent(block));
  if (!moved) return nullptr;
  // Copy no more than the smaller block holds: shrinking from 100 to 40 copies 40 bytes, growing
  // from 100 to 500 copies 100.
  std::uint32_t keep = oldSize < size ? oldSize : size;
  std::memcpy(moved, block, keep);
  if ((flags & MEM_ZEROINIT) && size > keep) std::memset(static_cast<char*>(moved) + keep, 0, size - keep);
  // The old block is released last, after its contents have been copied.
  KvHeap_free(block);
  return moved;
}

// Returns the previous value, so the first call on a new pool gives 0x2000; 0 is also the answer
// for a null pool.
std::uint32_t MemPoolSetPageSize(MEM_POOL* pool, std::uint32_t size) {
  if (!pool) return 0;
  lock(pool);
  std::uint32_t previous = pool->info.pageSize;
  pool->info.pageSize = size;
  unlock(pool);
  return previous;
}

std::uint32_t MemPoolSetFixedSize(MEM_POOL* pool, std::uint16_t size) {
  if (!pool) return 0;
  lock(pool);
  pool->info.fixedSize = size;
  unlock(pool);
  return 1;
}

// Signed so that -1 can report a null pool; a new pool's first call returns 0x40000.
std::int32_t MemPoolSetSizeLimit(MEM_POOL* pool, std::uint32_t value) {
  if (!pool) return -1;
  lock(pool);
  auto previous = static_cast<std::int32_t>(pool->info.sizeLimit);
  pool->info.sizeLimit = value;
  unlock(pool);
  return previous;
}

std::uint16_t MemPoolSetFastFlag(MEM_POOL* pool, std::uint16_t value) {
  if (!pool) return 0;
  lock(pool);
  std::uint16_t previous = pool->info.fastFlag;
  pool->info.fastFlag = value;
  unlock(pool);
  return previous;
}

std::uint32_t MemPoolSetArena(MEM_POOL* pool) { return pool ? KvHeap_setPoolArena(pool->heapPool) : 0; }

// Holds the pool's lock until MemPoolUnlock. The allocating functions here do not take this lock,
// so it holds back setters and the walk but not MemAllocPtr.
std::uint32_t MemPoolLock(MEM_POOL* pool) {
  if (!pool) return 0;
  lock(pool);
  return 1;
}

std::uint32_t MemPoolUnlock(MEM_POOL* pool) {
  if (!pool) return 0;
  unlock(pool);
  return 1;
}

std::uint32_t MemPoolInfo(MEM_POOL* pool, void* block, MEM_POOL_INFO* out) {
  // The block matters just when no pool is given; its owner is then looked up.
  if (!pool) pool = kv::memory::pool_of(block);
  if (!pool || !out) return 0;
  *out = pool->info;
  return 1;
}

std::uint32_t MemPoolBytes(MEM_POOL* pool) { return pool ? KvHeap_poolSize(pool->heapPool) : 0; }

std::uint32_t MemPoolBlockSize(void* block) { return block ? KvHeap_size(block) : 0; }

std::uint32_t MemPoolWalk(MEM_POOL* pool, void*) {
  // The pools do not enumerate their blocks: the walk ends at once.
  if (pool) {
    lock(pool);
    unlock(pool);
  }
  return 0;
}

std::int32_t MemPoolIsNull(MEM_POOL* pool) { return pool ? 0 : -1; }

}  // extern "C"
