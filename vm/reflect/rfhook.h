#pragma once
// How the object manager reaches the definition objects: it frees the two
// reflection caches of a class record when it frees or clears the record,
// and a session's definition contexts when the session ends. The entry
// points live in the reflection module and are referenced weakly, so that
// code linked without it still builds (no cache is ever filled there).
#include <cstdint>

#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

extern "C" __attribute__((weak, visibility("hidden"))) void ob_free_class_def_cache(void* cache, std::uint32_t count);
extern "C" __attribute__((weak, visibility("hidden"))) void ob_free_def_table(void* table, std::uint32_t count);
extern "C" __attribute__((weak, visibility("hidden"))) void kv_reflect_session_end(ob_this* s);

namespace kvvm::reflect {

// Frees a class record's caches and clears its slots.
inline void free_record_caches(OB_TYPE_DESCRIPTOR& d) {
  void* cache = d.defCache;
  void* table = d.defTable;
  const std::uint32_t cacheCount = d.defCacheCount, tableCount = d.defTableCount;
  d.defCache = nullptr;
  d.defCacheCount = 0;
  d.defTable = nullptr;
  d.defTableCount = 0;
  if (cache && ob_free_class_def_cache) ob_free_class_def_cache(cache, cacheCount);
  if (table && ob_free_def_table) ob_free_def_table(table, tableCount);
}

inline void session_end(ob_this* s) {
  if (s && kv_reflect_session_end) kv_reflect_session_end(s);
}

}  // namespace kvvm::reflect
