/*
 * Declares a C interface for opening a storage context, making sub-pools in it, taking and
 * returning blocks, and closing it again. The handle from one of the kvstg_begin forms is an
 * argument of almost every other call, so it has to be obtained first. Allocation also names a
 * sub-pool, while freeing and size queries pass just the context and the block. A second group of
 * entry points repeats the main calls with a source file and line added.
 */
#pragma once
// Storage contexts: the pooled allocator of one run, session, instance or
// component, a ring of named sub-pools over memory pools.
#include <cstdint>

#include "base/export.h"

extern "C" {

// Opaque to users of this header. The layout in records.h keeps a default memory pool and the node
// that heads the ring of sub-pools.
struct kvstg_context;
// One node of that ring, linked both ways and holding its own MEM_POOL.
struct kvstg_pool;

// Statistics filled by kvstg_stat: block count, total bytes, bytes held,
// total bytes again, bytes in use, bytes free.
struct kvstg_stats {
  std::uint32_t blocks;
  std::uint32_t total;
  std::uint32_t held;
  std::uint32_t total2;
  std::uint32_t inUse;
  std::uint32_t free;
};

KVSHARED_API kvstg_context* kvstg_begin(std::uint32_t pageSize);
KVSHARED_API kvstg_context* kvstg_begin_nofast(std::uint32_t pageSize);
KVSHARED_API kvstg_context* kvstg_begin_allocflags(std::uint32_t pageSize, std::uint32_t flags);
KVSHARED_API std::uint32_t kvstg_end(kvstg_context* context);

KVSHARED_API kvstg_pool* kvstg_new_pool(kvstg_context* context);
KVSHARED_API kvstg_pool* kvstg_new_pool_nofast(kvstg_context* context);
KVSHARED_API kvstg_pool* kvstg_new_pool_with_size_nofast(kvstg_context* context, std::uint32_t pageSize);
KVSHARED_API std::uint32_t kvstg_free_pool(kvstg_context* context, kvstg_pool* pool);
// The name buffer holds 64 char16_t units (kPoolNameChars) and comes from the sub-pool's own
// memory pool, so it goes away with that pool.
KVSHARED_API void kvstg_set_pool_name(kvstg_context* context, kvstg_pool* pool, const char16_t* name);

KVSHARED_API void* kvstg_alc(kvstg_context* context, std::uint32_t size, kvstg_pool* pool);
KVSHARED_API std::uint32_t kvstg_fee(kvstg_context* context, void* block);
KVSHARED_API void* kvstg_realc(kvstg_context* context, void* block, std::uint32_t size, kvstg_pool* pool);
KVSHARED_API std::uint32_t kvstg_sz(kvstg_context* context, void* block);

KVSHARED_API std::uint32_t kvstg_set_poolpagesize(kvstg_context* context, std::uint32_t pageSize);
KVSHARED_API std::uint32_t kvstg_stat(kvstg_context* context, kvstg_stats* stats);
KVSHARED_API std::uint32_t kvstg_nextGeneration(void);
KVSHARED_API std::uint32_t kvstg_fast_strlen(const char16_t* text);

// Entry points of the debugging build. In this build they do nothing: the
// allocating forms return null, the others 0 (kvstg_write_debug and
// kvstg_validate report success with 1).
KVSHARED_API std::uint32_t kvstg_write_debug(kvstg_context* context, std::uint32_t level, const char* text);
KVSHARED_API void kvstg_dumpLeaks(kvstg_context* context);
KVSHARED_API void kvstg_dumpHeap(void);
KVSHARED_API std::uint32_t kvstg_validate(kvstg_context* context);
// Yields null here whatever the size, so callers must handle it like a failed allocation.
KVSHARED_API void* kvstg_dballoc(kvstg_context* context, std::uint32_t size, kvstg_pool* pool, const char* file,
                                 std::uint32_t line);
KVSHARED_API kvstg_context* kvstg_dbbegin(std::uint32_t pageSize, const char* file, std::uint32_t line);
KVSHARED_API kvstg_context* kvstg_dbbegin_allocflags(std::uint32_t pageSize, std::uint32_t flags, const char* file,
                                                     std::uint32_t line);
KVSHARED_API void* kvstg_dbrealloc(kvstg_context* context, void* block, std::uint32_t size, kvstg_pool* pool,
                                   const char* file, std::uint32_t line);
KVSHARED_API char16_t* kvstg_dbstrdup(kvstg_context* context, const char16_t* text, kvstg_pool* pool,
                                      const char* file, std::uint32_t line);
KVSHARED_API void* kvstg_alloc_align(kvstg_context* context, std::uint32_t size, std::uint32_t alignment,
                                     kvstg_pool* pool);
KVSHARED_API void* kvstg_realloc_align(kvstg_context* context, void* block, std::uint32_t size,
                                       std::uint32_t alignment, kvstg_pool* pool);
// A null result says nothing about the block's owner in this build.
KVSHARED_API kvstg_pool* kvstg_get_pointer_subpool(kvstg_context* context, void* block);
KVSHARED_API std::uint32_t kvstg_set_next_pool(kvstg_context* context, kvstg_pool* pool);

}  // extern "C"
