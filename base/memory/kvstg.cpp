// Storage contexts: a ring of named sub-pools, each a memory pool.
#include "base/memory/kvstg.h"

#include <atomic>
#include <cstring>

#include "base/heap/kvheap.h"
#include "base/memory/arena.h"
#include "base/memory/records.h"

using kv::memory::kPoolNameChars;

namespace {

constexpr std::uint32_t kDefaultPageSize = 0x4000;
constexpr std::uint32_t kDefaultPoolFlags = 0x8002;
constexpr std::uint32_t kSubPoolFlags = 0x8000;
constexpr std::uint32_t kNamePrefixChars = 4;  // "@SP@"
// Hosts of a bulk grow from 0x2000 through 0x4000 to 0x8000 bytes and stay there.
constexpr std::uint32_t kFirstHostBytes = 0x2000;
constexpr std::uint32_t kLargestHostBytes = 0x8000;
// kvstg_bulk_alc_next puts a block at the start of a new host without checking that it fits, so
// even the smallest host has to take the largest shared block.
static_assert(KvHeap_innerStep(kKvstgBulkLargest) <= kFirstHostBytes);

std::atomic<std::uint32_t> g_generation{2};

// Keeps the low 16 bits; zero and multiples of 0x10000 select the default.
std::uint32_t page_size_of(std::uint32_t pageSize) {
  std::uint32_t low = pageSize & 0xFFFFu;
  return low ? low : kDefaultPageSize;
}

// Stops one character before the end of the buffer, so the terminator fits even when the text is
// cut.
void copy_name(char16_t* buffer, const char16_t* text) {
  std::uint32_t i = 0;
  for (; text[i] && i + 1 < kPoolNameChars; ++i) buffer[i] = text[i];
  buffer[i] = 0;
}

// The name is taken from the pool it names and goes with it. It gets the full length at once, so
// that renaming can write in place.
char16_t* new_name(MEM_POOL* pool, const char16_t* text) {
  auto* name = static_cast<char16_t*>(MemAllocPtr(pool, kPoolNameChars * sizeof(char16_t), MEM_ZEROINIT));
  if (name) copy_name(name, text);
  return name;
}

// Needs both neighbours alive. The node is left as a ring of its own and is not freed.
void unlink(kvstg_pool* node) {
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = node->prev = node;
}

// Releases a sub-pool other than the default one: its memory pool with every
// block in it, then its ring node, which lives in the default memory pool.
void release_sub_pool(kvstg_pool* node) {
  // Unlinking comes first because it reads the node's links, and the node itself is freed last
  // because it holds the memory pool's address.
  unlink(node);
  MemPoolFree(node->memPool);
  MemFreePtr(node);
}

// Builds the sub-pool completely before linking it, so a failure leaves the ring as it was and
// gives back what was taken. The page size is used as given; callers reduce it to 16 bits.
kvstg_pool* new_pool(kvstg_context* context, std::uint32_t pageSize, bool nofast) {
  if (!context) return nullptr;
  auto* node = static_cast<kvstg_pool*>(MemAllocPtr(context->defaultPool, sizeof(kvstg_pool), MEM_ZEROINIT));
  if (!node) return nullptr;
  MEM_POOL* pool = MemPoolInit(context->subPoolFlags);
  char16_t* name = pool ? new_name(pool, u"@SP@<none>") : nullptr;
  if (!name) {
    // The pool is null here when MemPoolInit failed, which MemPoolFree answers with 0.
    MemPoolFree(pool);
    MemFreePtr(node);
    return nullptr;
  }
  MemPoolSetPageSize(pool, pageSize);
  MemPoolSetSizeLimit(pool, 0);
  if (nofast) MemPoolSetFastFlag(pool, 0);
  node->memPool = pool;
  node->name = name;
  kvstg_pool* head = context->defaultNode;
  node->prev = head;
  node->next = head->next;
  // The old neighbour is reached through head->next, so it has to be updated before that link is
  // overwritten.
  head->next->prev = node;
  head->next = node;
  return node;
}

}  // namespace

extern "C" {

// The context record, the default node and its name all live in the default pool, so a single
// MemPoolFree undoes a half-built context.
kvstg_context* kvstg_begin(std::uint32_t pageSize) {
  MEM_POOL* pool = MemPoolInit(kDefaultPoolFlags);
  if (!pool) return nullptr;
  // kvstg_alc depends on this size: it sends requests of up to 8 bytes to MemAllocFS, which is
  // told no size.
  MemPoolSetFixedSize(pool, 8);
  MemPoolSetPageSize(pool, page_size_of(pageSize));
  MemPoolSetSizeLimit(pool, 0);
  char16_t* name = new_name(pool, u"@SP@<default>");
  auto* context = static_cast<kvstg_context*>(MemAllocPtr(pool, sizeof(kvstg_context), MEM_ZEROINIT));
  auto* node = static_cast<kvstg_pool*>(MemAllocPtr(pool, sizeof(kvstg_pool), MEM_ZEROINIT));
  if (!name || !context || !node) {
    MemPoolFree(pool);
    return nullptr;
  }
  // The ring holds at least this node, so the walks below can test for the end after each step.
  node->next = node->prev = node;
  node->memPool = pool;
  node->name = name;
  context->defaultPool = pool;
  context->pageSize = page_size_of(pageSize);
  context->subPoolFlags = kSubPoolFlags;
  context->defaultNode = node;
  return context;
}

kvstg_context* kvstg_begin_nofast(std::uint32_t pageSize) {
  kvstg_context* context = kvstg_begin(pageSize);
  // Only the default pool is changed; for sub-pools the call that makes them decides.
  if (context) MemPoolSetFastFlag(context->defaultPool, 0);
  return context;
}

kvstg_context* kvstg_begin_allocflags(std::uint32_t pageSize, std::uint32_t) { return kvstg_begin(pageSize); }

std::uint32_t kvstg_end(kvstg_context* context) {
  if (!context) return 0;
  // Each release unlinks the node behind the head until the head is alone. Sub-pools go first
  // because their nodes lie in the default pool.
  kvstg_pool* head = context->defaultNode;
  while (head->next != head) release_sub_pool(head->next);
  // The default memory pool holds the context record itself.
  return MemPoolFree(context->defaultPool);
}

kvstg_pool* kvstg_new_pool(kvstg_context* context) {
  return context ? new_pool(context, context->pageSize, false) : nullptr;
}

kvstg_pool* kvstg_new_pool_nofast(kvstg_context* context) {
  return context ? new_pool(context, context->pageSize, true) : nullptr;
}

kvstg_pool* kvstg_new_pool_with_size_nofast(kvstg_context* context, std::uint32_t pageSize) {
  if (!context) return nullptr;
  std::uint32_t low = pageSize & 0xFFFFu;
  return new_pool(context, low ? low : context->pageSize, true);
}

kvstg_pool* kvstg_new_arena_pool(kvstg_context* context, std::uint32_t pageSize) {
  kvstg_pool* pool = kvstg_new_pool_with_size_nofast(context, pageSize);
  // The answer is not looked at: a pool that did not become an arena is still returned as an
  // ordinary sub-pool.
  if (pool) MemPoolSetArena(pool->memPool);
  return pool;
}

// Takes no memory yet. With next equal to end, the first request finds no room and fetches a host.
// A null pool leaves heapPool null, so blocks then come from the context's default pool.
void kvstg_bulk_begin(kvstg_bulk* bulk, kvstg_pool* pool) {
  *bulk = kvstg_bulk{nullptr, nullptr, pool, pool ? pool->memPool->heapPool : nullptr, kFirstHostBytes};
}

// Reached when the inline path finds no room or the size is too large for it. What is left of a
// full host is given up until the pool goes.
void* kvstg_bulk_alc_next(kvstg_bulk* bulk, kvstg_context* context, std::uint32_t size) {
  if (!size) return nullptr;
  const std::uint32_t step = KvHeap_innerStep(size);
  if (bulk->heapPool && size <= kKvstgBulkLargest) {
    // Hosts double up to their largest: a small read leaves little unused.
    const std::uint32_t bytes = bulk->hostBytes;
    if (bulk->hostBytes < kLargestHostBytes) bulk->hostBytes *= 2;
    if (auto* host = static_cast<char*>(KvHeap_allocHost(bytes, bulk->heapPool))) {
      bulk->next = host + step;
      bulk->end = host + bytes;
      return KvHeap_placeInner(host, size, bulk->heapPool);
    }
    bulk->heapPool = nullptr;
    // kvstg_bulk_alc does not test heapPool, so without room set to nothing it would go on placing
    // inner blocks with a null pool.
    bulk->next = bulk->end = nullptr;
  } else if (bulk->heapPool && size <= kKvstgBulkOwnHostLargest) {
    // The current host is left as it is for the small blocks to come.
    if (void* host = KvHeap_allocHost(step, bulk->heapPool)) return KvHeap_placeInner(host, size, bulk->heapPool);
    bulk->heapPool = nullptr;
    bulk->next = bulk->end = nullptr;
  }
  return kvstg_alc(context, size, bulk->pool);
}

std::uint32_t kvstg_free_pool(kvstg_context* context, kvstg_pool* pool) {
  if (!pool) return 0;
  // The default node is the one node that lives in its own memory pool.
  bool isDefault = context ? pool == context->defaultNode : kv::memory::pool_of(pool) == pool->memPool;
  // Reported as done although nothing is released: the default pool holds the context and goes
  // only with kvstg_end.
  if (isDefault) return 1;
  release_sub_pool(pool);
  return 1;
}

void kvstg_set_pool_name(kvstg_context* context, kvstg_pool* pool, const char16_t* name) {
  if (!pool) pool = context ? context->defaultNode : nullptr;
  if (!pool || !name) return;
  char16_t* buffer = pool->name;
  std::uint32_t i = 0;
  // The prefix stays in place. A long name may fill the buffer to its end, and the last statement
  // then puts the terminator over its final character.
  for (; i < kPoolNameChars - kNamePrefixChars && name[i]; ++i) buffer[kNamePrefixChars + i] = name[i];
  if (kNamePrefixChars + i < kPoolNameChars) buffer[kNamePrefixChars + i] = 0;
  buffer[kPoolNameChars - 1] = 0;
}

// A given pool takes precedence and needs no context. The bytes are not cleared.
void* kvstg_alc(kvstg_context* context, std::uint32_t size, kvstg_pool* pool) {
  if (size == 0) return nullptr;
  if (pool) return MemAllocPtr(pool->memPool, size, 0);
  if (!context) return nullptr;
  return size <= 8 ? MemAllocFS(context->defaultPool) : MemAllocPtr(context->defaultPool, size, 0);
}

std::uint32_t kvstg_fee(kvstg_context*, void* block) { return MemFreePtr(block); }

// Context and pool matter only for a null block; an existing one is resized within the pool it
// came from.
void* kvstg_realc(kvstg_context* context, void* block, std::uint32_t size, kvstg_pool* pool) {
  if (!block) return kvstg_alc(context, size, pool);
  if (size == 0) {
    MemFreePtr(block);
    return nullptr;
  }
  return MemReAllocPtr(block, size, 0);
}

std::uint32_t kvstg_sz(kvstg_context*, void* block) { return block ? KvHeap_size(block) : 0; }

std::uint32_t kvstg_set_poolpagesize(kvstg_context* context, std::uint32_t pageSize) {
  if (!context) return 0;
  // Stored as well as applied, because later sub-pools take their page size from here.
  context->pageSize = pageSize & 0xFFFFu;
  kvstg_pool* node = context->defaultNode;
  do {
    MemPoolSetPageSize(node->memPool, context->pageSize);
    node = node->next;
  } while (node != context->defaultNode);
  return 1;
}

std::uint32_t kvstg_stat(kvstg_context* context, kvstg_stats* stats) {
  kvstg_stats result{};
  if (context) {
    kvstg_pool* node = context->defaultNode;
    do {
      result.held += MemPoolBytes(node->memPool);
      node = node->next;
    } while (node != context->defaultNode);
    result.total = result.total2 = result.held;
  }
  if (stats) *stats = result;
  return result.held;
}

// Returns the value before the increment. Relaxed order keeps concurrent callers' numbers distinct
// but orders no other memory access.
std::uint32_t kvstg_nextGeneration(void) { return g_generation.fetch_add(1, std::memory_order_relaxed); }

// The text must start its heap block, since the block's size bounds the search. Without a
// terminator the whole block counts as text.
std::uint32_t kvstg_fast_strlen(const char16_t* text) {
  if (!text || text[0] == 0) return 0;
  std::uint32_t n = KvHeap_size(const_cast<char16_t*>(text)) / sizeof(char16_t);
  if (n >= 2 && text[1] == 0) return 1;
  // A text that fills its block ends in the last three characters, so these are tried first: 13 to
  // 15 in a block of 16.
  for (std::uint32_t i = n >= 3 ? n - 3 : 2; i < n; ++i) {
    // With n of 3 or 4 the loop starts at 0 or 1, and both were tested above.
    if (i >= 2 && text[i] == 0) return i;
  }
  // The block holds more than the text: look for the terminator, never past
  // the end of the block.
  for (std::uint32_t i = 2; i < n; ++i) {
    if (text[i] == 0) return i;
  }
  return n;
}

std::uint32_t kvstg_write_debug(kvstg_context*, std::uint32_t, const char*) { return 1; }
void kvstg_dumpLeaks(kvstg_context*) {}
void kvstg_dumpHeap(void) {}
std::uint32_t kvstg_validate(kvstg_context*) { return 1; }
// The allocating calls from here on take nothing from the heap and answer null for all arguments.
void* kvstg_dballoc(kvstg_context*, std::uint32_t, kvstg_pool*, const char*, std::uint32_t) { return nullptr; }
kvstg_context* kvstg_dbbegin(std::uint32_t, const char*, std::uint32_t) { return nullptr; }
kvstg_context* kvstg_dbbegin_allocflags(std::uint32_t, std::uint32_t, const char*, std::uint32_t) { return nullptr; }
void* kvstg_dbrealloc(kvstg_context*, void*, std::uint32_t, kvstg_pool*, const char*, std::uint32_t) { return nullptr; }
char16_t* kvstg_dbstrdup(kvstg_context*, const char16_t*, kvstg_pool*, const char*, std::uint32_t) { return nullptr; }
void* kvstg_alloc_align(kvstg_context*, std::uint32_t, std::uint32_t, kvstg_pool*) { return nullptr; }
void* kvstg_realloc_align(kvstg_context*, void*, std::uint32_t, std::uint32_t, kvstg_pool*) { return nullptr; }
kvstg_pool* kvstg_get_pointer_subpool(kvstg_context*, void*) { return nullptr; }
std::uint32_t kvstg_set_next_pool(kvstg_context*, kvstg_pool*) { return 0; }

}  // extern "C"
