#pragma once
// shhash: a chained hash table of untyped elements whose buckets are shlists.
// Keys are zero-terminated UTF-16 texts taken from the elements, or, for a
// table made with listKeys, shlists of such texts (composite keys).
#include <cstdint>

#include "base/containers/shlist.h"
#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

// The key of an element: a const char16_t* text, or a shlist* of texts.
using shhash_key_fn = void* (*)(void* element);
using shhash_key_arg_fn = void* (*)(void* element, void* argument);

struct shhash {
  kvstg_context* context;
  kvstg_pool* pool;
  shlist** buckets;  // bucketCount entries, null until a bucket is first used
  union {
    shhash_key_fn plain;
    shhash_key_arg_fn withArg;
  } keyFunction;     // null: the element is its own key
  void* keyArgument;
  std::uint32_t bucketCount;
  std::uint32_t currentBucket;
  std::int32_t count;
  std::int32_t unique;
  std::int32_t listKeys;
  std::int32_t keyTakesArgument;  // made by shhash_new_arg
};

struct shhash_stats {
  double load;       // elements per bucket, 1 when below 1 or without buckets
  double meanChain;  // mean chain length over the buckets holding elements
  std::int32_t longest;
};

// The bucket of a text for a table of bucketCount buckets (0 for 0 buckets).
KVSHARED_API std::uint32_t shhash_bucket_of(const char16_t* text, std::uint32_t bucketCount);

KVSHARED_API shhash* shhash_new(std::uint32_t bucketCount, shhash_key_fn keyFunction, std::int32_t unique,
                                std::int32_t listKeys, kvstg_context* context, kvstg_pool* pool);
KVSHARED_API shhash* shhash_new_arg(std::uint32_t bucketCount, shhash_key_arg_fn keyFunction, std::int32_t unique,
                                    std::int32_t listKeys, kvstg_context* context, kvstg_pool* pool,
                                    void* argument);

// 1 inserted, 2 refused by a unique table (equal key present), 0 failure.
KVSHARED_API std::int32_t shhash_insert(shhash* table, void* element);
KVSHARED_API void* shhash_search(shhash* table, const void* key);
KVSHARED_API void* shhash_searchNext(shhash* table, const void* key);
KVSHARED_API void* shhash_search_unique(shhash* table, const void* key);
KVSHARED_API shlist* shhash_searchSlot(shhash* table, const void* key);
KVSHARED_API void* shhash_remove(shhash* table);

KVSHARED_API void* shhash_get_first(shhash* table);
KVSHARED_API void* shhash_get_next(shhash* table);
KVSHARED_API std::int32_t shhash_traversal(shhash* table, void* argument, shlist_traversal_fn function);

KVSHARED_API void shhash_clear(shhash* table);
KVSHARED_API void shhash_delete(shhash* table);
KVSHARED_API void shhash_statistics(shhash* table, shhash_stats* stats);

}  // extern "C"
