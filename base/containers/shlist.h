#pragma once
// shlist: a doubly linked list of untyped element pointers with one built-in
// cursor, allocated in a storage context and sub-pool. The list owns its
// nodes, never its elements (shlist_deleteFree aside).
//
// The nodes form a ring: the first node's previous is the last node and the
// last node's next is the first. Walks stop at the last node.
#include <cstdint>

#include "base/export.h"
#include "base/memory/kvstg.h"

extern "C" {

struct shlist_node {
  shlist_node* prev;
  shlist_node* next;
  void* element;
};

struct shlist {
  shlist_node* first;
  shlist_node* last;
  shlist_node* current;  // the cursor; null when it points nowhere
  kvstg_context* context;
  kvstg_pool* pool;      // may be null
  std::int32_t count;
};

// Comparison of two elements: negative, 0 or positive.
using sh_compare_fn = std::int32_t (*)(void* a, void* b);
using sh_compare_param_fn = std::int32_t (*)(void* parameter, void* a, void* b);
// Called per element by the traversals; a 0 result stops the walk.
using shlist_traversal_fn = std::int32_t (*)(void* element, void* argument);

// Sort flags.
constexpr std::uint32_t SHLIST_SORT_REBUILD = 1;  // rebuild the list in sorted order
constexpr std::uint32_t SHLIST_SORT_NOARRAY = 2;  // release the sorted array (shlist_sort_param)
constexpr std::uint32_t SHLIST_SORT_EMPTY = 4;    // empty the list, keep no nodes

KVSHARED_API shlist* shlist_new(kvstg_context* context, kvstg_pool* pool);
KVSHARED_API std::int32_t shlist_delete(shlist* list);
KVSHARED_API std::int32_t shlist_deleteFree(shlist* list);

// Each of these makes the new node current; 1 on success, 0 on failure.
KVSHARED_API std::int32_t shlist_insert(shlist* list, void* element);
KVSHARED_API std::int32_t shlist_addafter(shlist* list, void* element);
KVSHARED_API std::int32_t shlist_insert_at_curr(shlist* list, void* element);
KVSHARED_API std::int32_t shlist_addbefore(shlist* list, void* element);
// Links a node the caller allocated in the list's context; on failure the node
// is released.
KVSHARED_API std::int32_t shlist_putafter(shlist* list, shlist_node* node);

KVSHARED_API void* shlist_remove(shlist* list);

KVSHARED_API void* shlist_get_first(shlist* list);
KVSHARED_API void* shlist_get_last(shlist* list);
KVSHARED_API void* shlist_get_next(shlist* list);
KVSHARED_API void* shlist_get_prev(shlist* list);
KVSHARED_API void* shlist_get_curr(shlist* list);
KVSHARED_API void* shlist_update(shlist* list, void* element);

KVSHARED_API shlist_node* shlist_get_handle(shlist* list);
KVSHARED_API shlist_node* shlist_curr_node(shlist* list);
KVSHARED_API shlist* shlist_set_current(shlist* list, shlist_node* handle);

KVSHARED_API std::int32_t shlist_get_count(shlist* list);
KVSHARED_API std::int32_t shlist_traversal(shlist* list, void* argument, shlist_traversal_fn function);

// A null compare orders the elements as UTF-16 texts by the locale-aware text
// comparison.
KVSHARED_API std::int32_t shlist_sort(shlist* list, sh_compare_fn compare, std::uint32_t flags);
KVSHARED_API void** shlist_sort_param(shlist* list, void* parameter, sh_compare_param_fn compare,
                                      std::uint32_t flags);

}  // extern "C"
