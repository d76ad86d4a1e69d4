#pragma once
// Arena pools of the heap: pools that are filled at once and released whole.
#include <cstdint>

#include "base/export.h"
#include "base/heap/kvheap_asan.h"

extern "C" {

// Makes a pool an arena: it carves every small block from its next request
// on, from chunks that all its classes share, where other pools adopt their
// blocks until they hold the pool threshold. Its blocks are freed, sized and
// reallocated one by one as any pool's; debug mode still adopts. Only a pool
// that has carved nothing yet becomes one: 1 when it is one now, else 0.
KVSHARED_API std::uint32_t KvHeap_setPoolArena(void* pool);

// Inner blocks. A reader that makes many blocks of an arena at once takes one
// host block and lays its blocks out in it one after another, with no call
// into the heap's allocator for each. An inner block is a block of the pool
// to everyone who holds it: KvHeap_parent gives the pool, KvHeap_size its
// size (the request rounded up to 8 bytes), a smaller KvHeap_realloc keeps it
// in place and a larger one moves it into a block of its own in the pool. Its
// release only marks it released (a second one is reported): its bytes go
// back with the host, when the pool is released.

// The header before an inner block: the heap's basic block header, which
// says that the block is an inner one, its size and its pool.
struct KvHeapInnerHeader {
  std::uint32_t flags;
  std::uint32_t size;
  void* poolHeader;  // the header of the pool's own block
};
inline constexpr std::uint32_t kKvHeapInnerFlags = 1u << 27;

// Bytes an inner block of size bytes takes in a host, its header and the
// gap after it (kvheap_asan.h) included.
inline constexpr std::uint32_t KvHeap_innerStep(std::uint32_t size) {
  return sizeof(KvHeapInnerHeader) + (size + 7) / 8 * 8 + kKvHeapBlockGap;
}
// A host of bytes bytes (at most 64 KB) carved from an arena pool, 8-byte
// aligned; null when the pool is not an arena, in debug mode (whose blocks
// are each tracked) and when no memory is left. The host itself is never
// freed: it goes with the pool. Under AddressSanitizer its room is poisoned
// until inner blocks are placed in it.
KVSHARED_API void* KvHeap_allocHost(std::uint32_t bytes, void* pool);
// Lays out an inner block of size bytes at `at`, which lies in a host of the
// pool with KvHeap_innerStep(size) bytes free from there; returns the block.
inline void* KvHeap_placeInner(void* at, std::uint32_t size, void* pool) {
  KvHeap_unpoison(at, sizeof(KvHeapInnerHeader) + (size + 7) / 8 * 8);
  auto* header = static_cast<KvHeapInnerHeader*>(at);
  header->flags = kKvHeapInnerFlags;
  header->size = (size + 7) / 8 * 8;
  header->poolHeader = static_cast<char*>(pool) - sizeof(KvHeapInnerHeader);
  return header + 1;
}

}  // extern "C"
