#pragma once
// The heap under AddressSanitizer. The sanitizer sees the heap's chunks as
// memory of its own, so the heap poisons what no caller may touch: a
// released block until it is handed out again, the room of a chunk not yet
// cut into blocks, and a gap after every block cut from a chunk. A use after
// free, or a read or write past the end of a block, is then reported as it
// would be through malloc. Headers are never poisoned. A build without the
// sanitizer cuts its blocks without gaps and poisons nothing.
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
#define KV_HEAP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_HEAP_ASAN 1
#endif
#endif

#if defined(KV_HEAP_ASAN)
#include <sanitizer/asan_interface.h>
#endif

extern "C" {

#if defined(KV_HEAP_ASAN)
// Bytes after each block cut from a chunk, poisoned for the block's life.
inline constexpr std::uint32_t kKvHeapBlockGap = 16;
inline void KvHeap_poison(const void* p, std::size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
inline void KvHeap_unpoison(const void* p, std::size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
inline constexpr std::uint32_t kKvHeapBlockGap = 0;
inline void KvHeap_poison(const void*, std::size_t) {}
inline void KvHeap_unpoison(const void*, std::size_t) {}
#endif

}  // extern "C"
