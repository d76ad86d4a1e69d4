#pragma once
// sh_grwblk: an array of fixed-size elements that grows by a fixed step, its
// storage in a storage context and sub-pool. When the storage cannot grow the
// block stays as it was and the operation answers -1.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

struct sh_grwblk {
  void* data;                 // null while empty
  std::uint32_t step;         // growth step in elements (0 grows by 1)
  std::uint32_t capacity;     // elements
  std::uint32_t count;        // elements used
  std::uint32_t elementSize;  // bytes
};

KVSHARED_API sh_grwblk* sh_grwblk_init(sh_grwblk* record, std::uint32_t step, std::uint32_t elementSize);
KVSHARED_API sh_grwblk* sh_new_grwblk(kvstg_context* context, std::uint32_t step, std::uint32_t elementSize,
                                      kvstg_pool* pool);
// The index of the element added at the end.
KVSHARED_API std::int32_t sh_add_to_grwblk(kvstg_context* context, sh_grwblk* block, const void* element,
                                           kvstg_pool* pool);
// n, after appending n elements.
KVSHARED_API std::int32_t sh_append_to_grwblk(kvstg_context* context, sh_grwblk* block, const void* elements,
                                              std::int32_t n, kvstg_pool* pool);
// Stores an element at index, growing capacity and count as needed; the index.
KVSHARED_API std::int32_t sh_set_grwblk_item(kvstg_context* context, sh_grwblk* block, std::int32_t index,
                                             const void* element, kvstg_pool* pool);
KVSHARED_API void sh_grwblk_delete(kvstg_context* context, sh_grwblk* block);
// Releases the record only; the caller owns the returned data.
KVSHARED_API void* sh_grwblk_close(kvstg_context* context, sh_grwblk* block, std::int32_t* count);

}  // extern "C"
