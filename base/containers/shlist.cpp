// The linked list with a built-in cursor.
#include "base/containers/shlist.h"

#include "base/containers/shsort.h"
#include "base/strings/kvtext.h"

namespace {

shlist_node* new_node(shlist* list, void* element) {
  auto* node = static_cast<shlist_node*>(kvstg_alc(list->context, sizeof(shlist_node), list->pool));
  if (!node) return nullptr;
  node->prev = node->next = nullptr;
  node->element = element;
  return node;
}

void release_nodes(shlist* list) {
  shlist_node* node = list->first;
  for (std::int32_t i = 0; i < list->count && node; ++i) {
    shlist_node* next = node->next;
    kvstg_fee(list->context, node);
    node = next;
  }
  list->first = list->last = list->current = nullptr;
  list->count = 0;
}

void link_only(shlist* list, shlist_node* node) {
  node->prev = node->next = node;
  list->first = list->last = list->current = node;
  list->count = 1;
}

std::int32_t text_order(void* a, void* b) {
  return kvshared::text::compare(static_cast<const char16_t*>(a), static_cast<const char16_t*>(b));
}

std::int32_t text_order_param(void*, void* a, void* b) { return text_order(a, b); }

// Copies the elements into an array of the list's context and sorts it; with
// rebuild or empty the nodes are then reused or released. Null without
// elements or memory (the list then stays as it was).
void** sort_elements(shlist* list, void* parameter, sh_compare_fn compare, sh_compare_param_fn compareParam,
                     std::uint32_t flags) {
  if (!list || list->count <= 0) return nullptr;
  const std::uint64_t bytes = sizeof(void*) * static_cast<std::uint64_t>(list->count);
  if (bytes > 0xFFFFFFFFu) return nullptr;
  auto** array = static_cast<void**>(kvstg_alc(list->context, static_cast<std::uint32_t>(bytes), list->pool));
  if (!array) return nullptr;
  shlist_node* node = list->first;
  for (std::int32_t i = 0; i < list->count; ++i, node = node->next) array[i] = node->element;
  if (compareParam) {
    sh_heapsort_param(parameter, array, list->count, compareParam);
  } else {
    sh_heapsort(array, list->count, compare ? compare : text_order);
  }
  if (flags & SHLIST_SORT_REBUILD) {
    // The nodes take the elements in sorted order, as if appended anew.
    node = list->first;
    for (std::int32_t i = 0; i < list->count; ++i, node = node->next) node->element = array[i];
    list->current = list->last;
  } else if (flags & SHLIST_SORT_EMPTY) {
    release_nodes(list);
  }
  return array;
}

}  // namespace

extern "C" {

shlist* shlist_new(kvstg_context* context, kvstg_pool* pool) {
  auto* list = static_cast<shlist*>(kvstg_alc(context, sizeof(shlist), pool));
  if (!list) return nullptr;
  list->first = list->last = list->current = nullptr;
  list->context = context;
  list->pool = pool;
  list->count = 0;
  return list;
}

std::int32_t shlist_delete(shlist* list) {
  if (!list) return 0;
  release_nodes(list);
  kvstg_fee(list->context, list);
  return 0;
}

std::int32_t shlist_deleteFree(shlist* list) {
  if (!list) return 0;
  shlist_node* node = list->first;
  for (std::int32_t i = 0; i < list->count && node; ++i, node = node->next) {
    if (node->element) kvstg_fee(list->context, node->element);
  }
  return shlist_delete(list);
}

std::int32_t shlist_insert(shlist* list, void* element) {
  if (!list) return 0;
  list->current = list->last;
  return shlist_addafter(list, element);
}

std::int32_t shlist_addafter(shlist* list, void* element) {
  if (!list) return 0;
  if (list->count > 0 && !list->current) return 0;
  shlist_node* node = new_node(list, element);
  if (!node) return 0;
  return shlist_putafter(list, node);
}

std::int32_t shlist_insert_at_curr(shlist* list, void* element) { return shlist_addafter(list, element); }

std::int32_t shlist_putafter(shlist* list, shlist_node* node) {
  if (!list || !node) return 0;
  if (list->count <= 0) {
    link_only(list, node);
    return 1;
  }
  shlist_node* cur = list->current;
  if (!cur) {
    kvstg_fee(list->context, node);
    return 0;
  }
  node->prev = cur;
  node->next = cur->next;
  cur->next->prev = node;
  cur->next = node;
  if (cur == list->last) list->last = node;
  list->current = node;
  ++list->count;
  return 1;
}

std::int32_t shlist_addbefore(shlist* list, void* element) {
  if (!list) return 0;
  if (list->count > 0 && !list->current) return 0;
  shlist_node* node = new_node(list, element);
  if (!node) return 0;
  if (list->count <= 0) {
    link_only(list, node);
    return 1;
  }
  shlist_node* cur = list->current;
  node->next = cur;
  node->prev = cur->prev;
  cur->prev->next = node;
  cur->prev = node;
  if (cur == list->first) list->first = node;
  list->current = node;
  ++list->count;
  return 1;
}

void* shlist_remove(shlist* list) {
  if (!list || !list->current) return nullptr;
  shlist_node* node = list->current;
  void* element = node->element;
  if (list->count <= 1) {
    list->first = list->last = list->current = nullptr;
    list->count = 0;
  } else {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    if (node == list->first) list->first = node->next;
    if (node == list->last) {
      list->last = node->prev;
      list->current = nullptr;
    } else {
      list->current = node->next;
    }
    --list->count;
  }
  kvstg_fee(list->context, node);
  return element;
}

void* shlist_get_first(shlist* list) {
  if (!list || !list->first) return nullptr;
  list->current = list->first;
  return list->current->element;
}

void* shlist_get_last(shlist* list) {
  if (!list || !list->last) return nullptr;
  list->current = list->last;
  return list->current->element;
}

void* shlist_get_next(shlist* list) {
  if (!list) return nullptr;
  if (!list->current || list->current == list->last) {
    list->current = nullptr;
    return nullptr;
  }
  list->current = list->current->next;
  return list->current->element;
}

void* shlist_get_prev(shlist* list) {
  if (!list) return nullptr;
  if (!list->current || list->current == list->first) {
    list->current = nullptr;
    return nullptr;
  }
  list->current = list->current->prev;
  return list->current->element;
}

void* shlist_get_curr(shlist* list) { return list && list->current ? list->current->element : nullptr; }

void* shlist_update(shlist* list, void* element) {
  if (!list || !list->current) return nullptr;
  void* old = list->current->element;
  list->current->element = element;
  return old;
}

shlist_node* shlist_get_handle(shlist* list) { return list ? list->current : nullptr; }

shlist_node* shlist_curr_node(shlist* list) { return shlist_get_handle(list); }

shlist* shlist_set_current(shlist* list, shlist_node* handle) {
  if (list) list->current = handle;
  return list;
}

std::int32_t shlist_get_count(shlist* list) { return list ? list->count : 0; }

std::int32_t shlist_traversal(shlist* list, void* argument, shlist_traversal_fn function) {
  if (!list || !function) return 0;
  std::int32_t result = 1;
  shlist_node* node = list->first;
  for (std::int32_t i = 0; i < list->count && result; ++i) {
    shlist_node* next = node->next;  // the function may not keep the node alive
    result = function(node->element, argument);
    node = next;
  }
  return result;
}

std::int32_t shlist_sort(shlist* list, sh_compare_fn compare, std::uint32_t flags) {
  void** array = sort_elements(list, nullptr, compare, nullptr, flags);
  if (array) kvstg_fee(list->context, array);
  return 0;
}

void** shlist_sort_param(shlist* list, void* parameter, sh_compare_param_fn compare, std::uint32_t flags) {
  void** array = sort_elements(list, parameter, nullptr, compare ? compare : text_order_param, flags);
  if (array && (flags & SHLIST_SORT_NOARRAY)) {
    kvstg_fee(list->context, array);
    return nullptr;
  }
  return array;
}

}  // extern "C"
