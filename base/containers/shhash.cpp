// The chained hash table over shlist buckets.
#include "base/containers/shhash.h"

#include <cstring>

namespace {

inline std::uint32_t step(std::uint32_t h, char16_t c) { return ((h << 1) | (h >> 31)) ^ c; }

std::uint32_t hash_text(std::uint32_t h, const char16_t* text) {
  if (text) {
    for (; *text; ++text) h = step(h, *text);
  }
  return h;
}

// magnitude % bucketCount through a multiplication by a 64-bit inverse of
// the count, exact for every 32-bit magnitude; a thread keeps the inverse of
// the last count it used.
struct Inverse {
  std::uint32_t count = 0;
  std::uint64_t factor = 0;
};
thread_local Inverse t_inverse __attribute__((tls_model("initial-exec")));

std::uint32_t to_bucket(std::uint32_t h, std::uint32_t bucketCount) {
  const auto s = static_cast<std::int32_t>(h);
  const std::uint32_t magnitude = s == INT32_MIN ? 0u : static_cast<std::uint32_t>(s < 0 ? -s : s);
  Inverse& inv = t_inverse;
  if (inv.count != bucketCount) {
    inv.count = bucketCount;
    inv.factor = ~std::uint64_t{0} / bucketCount + 1;
  }
  const std::uint64_t low = inv.factor * magnitude;
  return static_cast<std::uint32_t>((static_cast<unsigned __int128>(low) * bucketCount) >> 64);
}

bool text_equal(const char16_t* a, const char16_t* b) {
  if (!a) a = u"";
  if (!b) b = u"";
  while (*a && *a == *b) ++a, ++b;
  return *a == *b;
}

// Composite keys are walked node by node, leaving their cursors alone.
std::uint32_t hash_key(const shhash* t, const void* key) {
  if (!t->listKeys) return hash_text(0, static_cast<const char16_t*>(key));
  const auto* list = static_cast<const shlist*>(key);
  std::uint32_t h = 0;
  if (!list) return h;
  const shlist_node* node = list->first;
  for (std::int32_t i = 0; i < list->count; ++i, node = node->next) {
    h = hash_text(h, static_cast<const char16_t*>(node->element));
  }
  return h;
}

bool key_equal(const shhash* t, const void* a, const void* b) {
  if (!t->listKeys) return text_equal(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));
  const auto* x = static_cast<const shlist*>(a);
  const auto* y = static_cast<const shlist*>(b);
  if (x == y) return true;
  const std::int32_t nx = x ? x->count : 0;
  const std::int32_t ny = y ? y->count : 0;
  if (nx != ny) return false;
  const shlist_node* p = nx ? x->first : nullptr;
  const shlist_node* q = ny ? y->first : nullptr;
  for (std::int32_t i = 0; i < nx; ++i, p = p->next, q = q->next) {
    if (!text_equal(static_cast<const char16_t*>(p->element), static_cast<const char16_t*>(q->element))) {
      return false;
    }
  }
  return true;
}

const void* key_of(const shhash* t, void* element) {
  if (!t->keyFunction.plain) return element;
  if (t->keyTakesArgument) return t->keyFunction.withArg(element, t->keyArgument);
  return t->keyFunction.plain(element);
}

shhash* make(std::uint32_t bucketCount, std::int32_t unique, std::int32_t listKeys, kvstg_context* context,
             kvstg_pool* pool) {
  const std::uint64_t bytes = sizeof(shlist*) * std::uint64_t{bucketCount};
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto* t = static_cast<shhash*>(kvstg_alc(context, sizeof(shhash), pool));
  if (!t) return nullptr;
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  if (bucketCount) {
    t->buckets = static_cast<shlist**>(kvstg_alc(context, static_cast<std::uint32_t>(bytes), pool));
    if (!t->buckets) {
      kvstg_fee(context, t);
      return nullptr;
    }
    std::memset(static_cast<void*>(t->buckets), 0, static_cast<std::size_t>(bytes));
  }
  t->context = context;
  t->pool = pool;
  t->bucketCount = bucketCount;
  t->unique = unique;
  t->listKeys = listKeys;
  return t;
}

// Sets the current bucket of key and returns its list (null when never used).
// A table of a group that every session shares is searched from many threads
// at once: the current bucket is stored as one word, and the list is the
// key's own whatever another search left there.
shlist* bucket_list(shhash* t, const void* key) {
  if (!t->bucketCount) return nullptr;
  const std::uint32_t bucket = to_bucket(hash_key(t, key), t->bucketCount);
  __atomic_store_n(&t->currentBucket, bucket, __ATOMIC_RELAXED);
  return t->buckets[bucket];
}

// Moves the bucket's cursor forward from its node to the first element whose
// key equals key; null (and no cursor) when none does.
void* scan_from(shhash* t, shlist* list, const void* key, void* element) {
  while (list->current) {
    if (key_equal(t, key_of(t, element), key)) return element;
    element = shlist_get_next(list);
  }
  return nullptr;
}

// scan_from from the bucket's first node, for a table whose elements are
// their own text keys: the nodes are walked here, the cursor left as
// shlist_get_first and shlist_get_next would leave it.
void* scan_texts(shlist* list, const char16_t* key) {
  shlist_node* const last = list->last;
  for (shlist_node* n = list->first;; n = n->next) {
    if (text_equal(static_cast<const char16_t*>(n->element), key)) {
      list->current = n;
      return n->element;
    }
    if (n == last) {
      list->current = nullptr;
      return nullptr;
    }
  }
}

void* first_from(shhash* t, std::uint32_t bucket) {
  for (; bucket < t->bucketCount; ++bucket) {
    shlist* list = t->buckets[bucket];
    if (list && list->count > 0) {
      t->currentBucket = bucket;
      return shlist_get_first(list);
    }
  }
  return nullptr;
}

}  // namespace

extern "C" {

std::uint32_t shhash_bucket_of(const char16_t* text, std::uint32_t bucketCount) {
  return bucketCount ? to_bucket(hash_text(0, text), bucketCount) : 0;
}

shhash* shhash_new(std::uint32_t bucketCount, shhash_key_fn keyFunction, std::int32_t unique,
                   std::int32_t listKeys, kvstg_context* context, kvstg_pool* pool) {
  shhash* t = make(bucketCount, unique, listKeys, context, pool);
  if (t) t->keyFunction.plain = keyFunction;
  return t;
}

shhash* shhash_new_arg(std::uint32_t bucketCount, shhash_key_arg_fn keyFunction, std::int32_t unique,
                       std::int32_t listKeys, kvstg_context* context, kvstg_pool* pool, void* argument) {
  shhash* t = make(bucketCount, unique, listKeys, context, pool);
  if (t) {
    t->keyFunction.withArg = keyFunction;
    t->keyArgument = argument;
    t->keyTakesArgument = keyFunction ? 1 : 0;
  }
  return t;
}

std::int32_t shhash_insert(shhash* table, void* element) {
  if (!table || !table->bucketCount) return 0;
  const void* key = key_of(table, element);
  if (table->unique && shhash_search(table, key)) return 2;
  shlist* list = bucket_list(table, key);
  if (!list) {
    list = shlist_new(table->context, table->pool);
    if (!list) return 0;
    table->buckets[table->currentBucket] = list;
  }
  if (!shlist_insert(list, element)) return 0;
  ++table->count;
  return 1;
}

void* shhash_search(shhash* table, const void* key) {
  if (!table) return nullptr;
  shlist* list = bucket_list(table, key);
  if (!list) return nullptr;
  if (list->first && !table->keyFunction.plain && !table->listKeys)
    return scan_texts(list, static_cast<const char16_t*>(key));
  void* element = shlist_get_first(list);
  return scan_from(table, list, key, element);
}

void* shhash_searchNext(shhash* table, const void* key) {
  if (!table || table->unique) return nullptr;
  shlist* list = bucket_list(table, key);
  if (!list || !list->current) return nullptr;
  void* element = shlist_get_next(list);
  return scan_from(table, list, key, element);
}

void* shhash_search_unique(shhash* table, const void* key) {
  if (!table) return nullptr;
  if (table->listKeys) return shhash_search(table, key);
  shlist* list = bucket_list(table, key);
  if (!list) return nullptr;
  const shlist_node* node = list->first;
  for (std::int32_t i = 0; i < list->count; ++i, node = node->next) {
    if (key_equal(table, key_of(table, node->element), key)) return node->element;
  }
  return nullptr;
}

shlist* shhash_searchSlot(shhash* table, const void* key) { return table ? bucket_list(table, key) : nullptr; }

void* shhash_remove(shhash* table) {
  if (!table || table->currentBucket >= table->bucketCount) return nullptr;
  shlist* list = table->buckets[table->currentBucket];
  if (!list || !list->current) return nullptr;
  void* element = shlist_remove(list);
  --table->count;
  return element;
}

void* shhash_get_first(shhash* table) { return table ? first_from(table, 0) : nullptr; }

void* shhash_get_next(shhash* table) {
  if (!table || table->currentBucket >= table->bucketCount) return nullptr;
  shlist* list = table->buckets[table->currentBucket];
  if (list) {
    void* element = shlist_get_next(list);
    if (list->current) return element;
  }
  return first_from(table, table->currentBucket + 1);
}

std::int32_t shhash_traversal(shhash* table, void* argument, shlist_traversal_fn function) {
  if (!table) return 0;
  std::int32_t result = 1;
  for (std::uint32_t b = 0; b < table->bucketCount && result; ++b) {
    if (table->buckets[b]) result = shlist_traversal(table->buckets[b], argument, function);
  }
  return result;
}

void shhash_clear(shhash* table) {
  if (!table) return;
  for (std::uint32_t b = 0; b < table->bucketCount; ++b) {
    if (table->buckets[b]) {
      shlist_delete(table->buckets[b]);
      table->buckets[b] = nullptr;
    }
  }
  table->count = 0;
}

void shhash_delete(shhash* table) {
  if (!table) return;
  shhash_clear(table);
  if (table->buckets) kvstg_fee(table->context, table->buckets);
  kvstg_fee(table->context, table);
}

void shhash_statistics(shhash* table, shhash_stats* stats) {
  if (!stats) return;
  stats->load = 1.0;
  stats->meanChain = 0.0;
  stats->longest = 0;
  if (!table || !table->bucketCount) return;
  std::uint32_t used = 0;
  std::int64_t total = 0;
  for (std::uint32_t b = 0; b < table->bucketCount; ++b) {
    const shlist* list = table->buckets[b];
    if (!list || list->count <= 0) continue;
    ++used;
    total += list->count;
    if (list->count > stats->longest) stats->longest = list->count;
  }
  const double load = static_cast<double>(table->count) / table->bucketCount;
  stats->load = load < 1.0 ? 1.0 : load;
  if (used) stats->meanChain = static_cast<double>(total) / used;
}

}  // extern "C"
