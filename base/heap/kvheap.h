#pragma once
// The heap under every pool and every general allocation of the system.
// Sizes are unsigned 32-bit; a failed allocation returns null.
#include <cstdint>
#include <cstdio>

#include "base/export.h"

extern "C" {

// Names recorded with a debug block: type, allocating and freeing operation,
// source file and line.
struct KvHeapAllocInfo {
  const char* type;
  const char* allocName;
  const char* freeName;
  const char* file;
  std::uint32_t line;
};

// Receives each heap log line when no log file is set. It is called under the
// heap's log lock, during dumps with every heap lock held: it must not call the
// heap itself.
using KvHeapLogCallback = void (*)(const char* line);

KVSHARED_API void KvHeap_init(void);

KVSHARED_API void* KvHeap_malloc(std::uint32_t size);
KVSHARED_API void* KvHeap_calloc(std::uint32_t count, std::uint32_t size);
KVSHARED_API void* KvHeap_realloc(void* block, std::uint32_t size);
KVSHARED_API void KvHeap_free(void* block);

KVSHARED_API void* KvHeap_alloc(std::uint32_t size, const KvHeapAllocInfo* info, void* parent);
KVSHARED_API void* KvHeap__alloc(std::uint32_t size, const char* type, const char* allocName, const char* freeName,
                                 const char* file, std::uint32_t line, void* parent);

KVSHARED_API void KvHeap_adopt(void* child, void* parent);
KVSHARED_API void* KvHeap_parent(void* block);
KVSHARED_API void KvHeap_freeIfParent(void* block);

KVSHARED_API std::uint32_t KvHeap_size(void* block);
KVSHARED_API void KvHeap_sizeEx(void* block, std::uint32_t* size, std::uint32_t* minSize, std::uint32_t* maxSize);
KVSHARED_API void* KvHeap_resize(void* block, std::uint32_t oldSize, std::uint32_t newSize, std::uint32_t minSize,
                                 std::uint32_t maxSize);
// Gives the block the size newSize where it lies when its class holds that
// size, as KvHeap_resize would, and answers the block; answers null and leaves
// the block as it is when it would have to move (or is null). *oldSize, when
// given, receives the block's size before the call (0 for null). A small
// block in its class has nothing to record and costs a few reads.
KVSHARED_API void* KvHeap_resizeInPlace(void* block, std::uint32_t newSize, std::uint32_t* oldSize);

KVSHARED_API void* KvHeap_allocPool(void* userValue);
KVSHARED_API void* KvHeap_allocFromPool(std::uint32_t size, const KvHeapAllocInfo* info, void* pool);
KVSHARED_API void KvHeap_freePool(void* pool);
KVSHARED_API std::uint32_t KvHeap_poolSize(void* pool);
KVSHARED_API void* KvHeap_userData(void* pool);

KVSHARED_API void KvHeap_check(void* block);
KVSHARED_API void KvHeap_checkAll(void);
KVSHARED_API void KvHeap_dump(int mode);
KVSHARED_API std::uint64_t KvHeap_totalSizeVM(void);

KVSHARED_API std::uint32_t KvHeap_checkOn(void);
KVSHARED_API std::uint32_t KvHeap_checkOff(void);
KVSHARED_API std::uint32_t KvHeap_debugOn(void);
KVSHARED_API std::uint32_t KvHeap_debugOff(void);
KVSHARED_API std::uint32_t KvHeap_traceOn(void);
KVSHARED_API std::uint32_t KvHeap_traceOff(void);
KVSHARED_API std::uint32_t KvHeap_setCheckInterval(std::uint32_t n);
KVSHARED_API std::uint32_t KvHeap_showFullPath(std::uint32_t flag);
KVSHARED_API std::uint32_t KvHeap_showBufferMaximumBytes(std::uint32_t n);

KVSHARED_API void KvHeap_log(std::FILE* file, KvHeapLogCallback callback);
KVSHARED_API void KvHeap_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
KVSHARED_API void KvHeap_exception(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // extern "C"
