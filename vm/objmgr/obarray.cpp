// Script arrays: definitions, native arrays, dynamic block arrays and array
// constants.
#include "vm/objmgr/obarray.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "base/heap/kvheap.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "vm/interp/rttask.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceFailures = 0;
constexpr std::int32_t kTraceDecl = 20;
constexpr std::uint32_t kHeaderSize = 32;      // the stored header of an array constant
constexpr std::uint32_t kStoredItemSize = 8;   // a value record as stored: u32 value, u16 style, u16 type
constexpr std::uint32_t kMaxBytes = 0x7FFFFFF0u;

// The header with its bound pairs, rounded so that the items that follow are aligned.
std::uint32_t header_bytes(std::uint16_t dims) {
  const std::size_t n = offsetof(OB_NARRAY, bounds) + sizeof(std::int32_t) * 2u * (dims ? dims : 1);
  return static_cast<std::uint32_t>((n + 15) & ~static_cast<std::size_t>(15));
}

bool is_class_type(std::uint16_t type) { return (type & 0xC000) != 0; }

std::uint32_t length_of(std::int32_t lower, std::int32_t upper) {
  const std::int64_t n = static_cast<std::int64_t>(upper) - lower + 1;
  return n > 0 && n <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(n) : 0;
}

// The product of the dimension lengths, saturated at 2^32-1.
std::uint32_t product(std::uint16_t dims, const std::int32_t* bounds) {
  std::uint64_t n = 1;
  for (std::uint32_t d = 0; d < dims; ++d) {
    n *= length_of(bounds[2 * d], bounds[2 * d + 1]);
    if (n > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(n);
}

OB_DYNARRAY* blocks_of(const OB_NARRAY* a) { return static_cast<OB_DYNARRAY*>(a->items); }
OB_DYNARRAY* word_blocks_of(const OB_NARRAY* a) { return static_cast<OB_DYNARRAY*>(a->words); }

// `clear`: the new blocks are zero-filled; without it the caller writes the
// new elements at once and only the last block's tail past them is cleared.
bool extend(ob_this* c, OB_DYNARRAY* a, std::uint32_t index, bool init, bool clear = true) {
  if (index < a->usedSize) return true;
  if (index == 0xFFFFFFFFu) return false;
  const std::uint32_t block = index / a->blockSize;
  if (block >= a->numBlocks) {
    const std::uint64_t tableBytes = (static_cast<std::uint64_t>(block) + 1) * sizeof(std::uint8_t*);
    if (tableBytes > kMaxBytes) return false;
    auto* table = static_cast<std::uint8_t**>(
        a->blocks ? kvstg_realc(a->alloc_obthis->storage, a->blocks, static_cast<std::uint32_t>(tableBytes),
                                a->alloc_subpool)
                  : kvstg_alc(a->alloc_obthis->storage, static_cast<std::uint32_t>(tableBytes), a->alloc_subpool));
    if (!table) return false;
    a->blocks = table;
    const std::uint32_t bytes = static_cast<std::uint32_t>(a->elementSize) * a->blockSize;
    for (std::uint32_t b = a->numBlocks; b <= block; ++b) {
      auto* p = static_cast<std::uint8_t*>(kvstg_alc(a->alloc_obthis->storage, bytes, a->alloc_subpool));
      if (!p) {
        a->numBlocks = b;
        return false;
      }
      if (clear) {
        std::memset(p, 0, bytes);
      } else if (b == block) {
        const std::uint32_t kept = (index % a->blockSize + 1) * a->elementSize;
        std::memset(p + kept, 0, bytes - kept);
      }
      a->blocks[b] = p;
    }
    a->numBlocks = block + 1;
  }
  const std::uint32_t from = a->usedSize;
  a->usedSize = index + 1;
  if (init && a->init) {
    for (std::uint32_t i = from; i <= index; ++i) {
      if (!a->init(c, a->owner, a->blocks[i / a->blockSize] + (i % a->blockSize) * a->elementSize)) break;
    }
  }
  return true;
}

void* element(const OB_DYNARRAY* a, std::uint32_t i) {
  return a->blocks[i / a->blockSize] + static_cast<std::size_t>(i % a->blockSize) * a->elementSize;
}

// Every item of an array in order (bounded: count; unbounded: used size).
template <typename F>
void each_item(OB_NARRAY* a, F&& f) {
  if (a->kind == OB_NARRAY_UNBOUNDED) {
    OB_DYNARRAY* b = blocks_of(a);
    for (std::uint32_t i = 0; b && i < b->usedSize; ++i) f(static_cast<OB_VALUE*>(element(b, i)));
    return;
  }
  auto* items = static_cast<std::uint8_t*>(a->items);
  for (std::uint32_t i = 0; items && i < a->count; ++i) f(reinterpret_cast<OB_VALUE*>(items + i * a->itemSize));
}

OB_GROUP_DATA* element_group(ob_this* c, std::uint16_t id) { return id == OB_NO_GROUP ? nullptr : ob_group_data(c, id); }

std::int32_t init_declared(ob_this* c, void* array, void* item) {
  auto* a = static_cast<OB_NARRAY*>(array);
  ot_init_data_node(c, static_cast<OT_DATA_NODE*>(item), a->elemType, a->elemStyle & ~1u);
  return 1;
}

std::uint16_t storage_of(std::uint16_t style) { return static_cast<std::uint16_t>((style >> 10) & 7); }

}  // namespace

OB_ARRAYDEF* arraydef_from_pool(const OB_CONPOOL* pool, std::uint32_t offset) {
  offset &= 0x7FFFFFFFu;
  if (!pool || !pool->data || offset > pool->dataUsed || pool->dataUsed - offset < 4) return nullptr;
  const std::uint8_t* p = pool->data + offset;
  const std::uint16_t dims = get16(p) & 0x3FFF;
  if (pool->dataUsed - offset - 4 < static_cast<std::uint32_t>(dims) * 8) return nullptr;
  return arraydef_from_text(p);
}

OB_ARRAYDEF* arraydef_from_text(const void* text) {
  if (!text) return nullptr;
  const auto* p = static_cast<const std::uint8_t*>(text);
  const std::uint16_t dims = get16(p) & 0x3FFF;
  auto* def = static_cast<OB_ARRAYDEF*>(KvHeap_malloc(4 + 8u * (dims ? dims : 1)));
  if (!def) return nullptr;
  def->packed = get16(p);
  def->elemStyle = get16(p + 2);
  for (std::uint32_t i = 0; i < 2u * dims; ++i) def->bounds[i] = static_cast<std::int32_t>(get32(p + 4 + 4 * i));
  return def;
}

OB_NARRAY* narray_copy(ob_this* c, OB_NARRAY* a) {
  OB_NARRAY* copy = ob_narray_duplicate(c, c->lvaluePool, a);
  if (!copy || copy == a) return copy;
  each_item(copy, [&](OB_VALUE* r) { ot_copy_value(c, OB_NO_GROUP, reinterpret_cast<OT_DATA_NODE*>(r), 1, 0, 1); });
  return copy;
}

void narray_release(ob_this* c, OB_NARRAY* a) {
  if (!a) return;
  if (a->ownsItemData) {
    each_item(a, [&](OB_VALUE* r) {
      auto* node = reinterpret_cast<OT_DATA_NODE*>(r);
      if (ot_type_loc(c, node) == 1) ot_free_out_node(c, node);
    });
  }
  ob_narray_free(c, a);
}

bool dynarray_grow_to_overwrite(ob_this* c, OB_DYNARRAY* a, std::uint32_t size) {
  return a && (size <= a->usedSize || extend(c, a, size - 1, false, false));
}

bool is_narray(const void* array) {
  const auto* a = static_cast<const OB_NARRAY*>(array);
  return a && (a->kind == OB_NARRAY_BOUNDED || a->kind == OB_NARRAY_UNBOUNDED) && a->itemSize;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// ---- Definitions ------------------------------------------------------------------

void ob_set_arraydef(ob_this*, OB_ARRAYDEF* def, std::uint16_t dims, std::uint16_t kind, const std::int32_t* bounds) {
  if (!def) return;
  def->packed = static_cast<std::uint16_t>((kind << 14) | (dims & 0x3FFF));
  for (std::uint32_t i = 0; bounds && i < 2u * (dims & 0x3FFF); ++i) def->bounds[i] = bounds[i];
}

std::int32_t ob_alloc_arraydef(ob_this*, OB_ARRAYDEF** out, const OB_ARRAYDEF* source) {
  if (!out) return OB_E_OUTOFMEMORY;
  *out = nullptr;
  const std::uint32_t dims = source ? source->packed & 0x3FFF : 0;
  auto* def = static_cast<OB_ARRAYDEF*>(KvHeap_malloc(4 + 8 * (dims ? dims : 1)));
  if (!def) return OB_E_OUTOFMEMORY;
  def->packed = source ? source->packed : 0;
  def->elemStyle = source ? source->elemStyle : 0;
  for (std::uint32_t i = 0; i < 2 * dims; ++i) def->bounds[i] = source->bounds[i];
  *out = def;
  return 0;
}

std::uint32_t ob_get_array_len(ob_this*, const OB_ARRAYDEF* def) {
  if (!def || !(def->packed & 0xC000)) return 0;
  const auto dims = static_cast<std::uint16_t>(def->packed & 0x3FFF);
  return dims ? product(dims, def->bounds) : 1;
}

std::uint32_t ob_array_calc_index(ob_this*, std::uint16_t dims, const std::int32_t* bounds,
                                  const std::int32_t* subscripts, std::uint32_t* length) {
  std::uint32_t index = 0;
  std::uint32_t size = 1;
  for (std::uint32_t d = 0; d < dims; ++d) {
    index += static_cast<std::uint32_t>(subscripts[d] - bounds[2 * d]) * size;
    size *= length_of(bounds[2 * d], bounds[2 * d + 1]);
  }
  if (length) *length = size;
  return index;
}

std::uint32_t ob_array_linear_index(ob_this* c, const OB_NARRAY* a, const std::int32_t* subscripts) {
  if (!a || !a->dims) return 0;
  if (a->kind == OB_NARRAY_UNBOUNDED) {
    const OB_DYNARRAY* b = blocks_of(a);
    const std::int32_t bounds[2] = {1, static_cast<std::int32_t>(b ? b->usedSize : 0)};
    return ob_array_calc_index(c, 1, bounds, subscripts, nullptr);
  }
  return ob_array_calc_index(c, a->dims, a->bounds, subscripts, nullptr);
}

char16_t* ob_array_bounds_text(ob_this* c, std::uint16_t dims, const std::int32_t* bounds, std::int32_t unbounded) {
  std::string text;
  if (unbounded) {
    text = "[]";
  } else if (dims == 1 && bounds[0] == 1) {
    text = "[" + std::to_string(static_cast<std::uint32_t>(bounds[1])) + "]";
  } else {
    text = "[";
    for (std::uint32_t d = 0; d < dims; ++d) {
      if (d) text += ", ";
      if (bounds[2 * d] != 1) text += std::to_string(bounds[2 * d]) + " TO ";
      text += std::to_string(bounds[2 * d + 1]);
    }
    text += "]";
  }
  const std::u16string wide(text.begin(), text.end());
  return ob_pool_dup_wstring(c, wide.c_str(), c->compilePool);
}

// ---- Native arrays ----------------------------------------------------------------

OB_NARRAY* ob_narray_create_static(ob_this* c, kvstg_pool* pool, std::uint32_t count, std::uint16_t groupId,
                                   std::uint16_t type, std::uint16_t itemSize, std::uint16_t dims,
                                   const std::int32_t* bounds, std::uint16_t style, std::int32_t wordArray,
                                   std::int32_t owns, OB_ITEM_INIT init) {
  OB_ENTER(c, kTraceDecl, u"ob_narray_create_static");
  if (!itemSize) return nullptr;
  const std::uint64_t head = header_bytes(dims);
  const std::uint64_t size = head + static_cast<std::uint64_t>(count) * itemSize + (wordArray ? 4ull * count : 0);
  if (size > kMaxBytes) return nullptr;
  auto* a = static_cast<OB_NARRAY*>(kvstg_alc(c->storage, static_cast<std::uint32_t>(size), pool ? pool : c->lvaluePool));
  if (!a) return nullptr;
  std::memset(static_cast<void*>(a), 0, static_cast<std::size_t>(size));
  a->elemGroupId = groupId;
  a->elemType = type;
  a->kind = OB_NARRAY_BOUNDED;
  a->elemStyle = style;
  a->count = count;
  a->itemSize = itemSize;
  a->dims = dims;
  a->init = init;
  auto* base = reinterpret_cast<std::uint8_t*>(a);
  a->items = base + head;
  a->words = wordArray ? base + head + static_cast<std::size_t>(count) * itemSize : nullptr;
  a->ownsItemData = owns ? 1 : 0;
  for (std::uint32_t i = 0; bounds && i < 2u * dims; ++i) a->bounds[i] = bounds[i];
  if (init) {
    for (std::uint32_t i = 0; i < count; ++i) {
      if (!init(c, a, static_cast<std::uint8_t*>(a->items) + static_cast<std::size_t>(i) * itemSize)) break;
    }
  }
  return a;
}

OB_NARRAY* ob_narray_create_dynamic(ob_this* c, kvstg_pool* pool, std::uint16_t groupId, std::uint16_t type,
                                    std::uint16_t itemSize, std::uint16_t style, std::int32_t wordArray,
                                    std::int32_t owns, OB_ITEM_INIT init) {
  OB_ENTER(c, kTraceDecl, u"ob_narray_create_dynamic");
  if (!itemSize) return nullptr;
  kvstg_pool* p = pool ? pool : c->lvaluePool;
  auto* a = static_cast<OB_NARRAY*>(kvstg_alc(c->storage, header_bytes(1), p));
  if (!a) return nullptr;
  std::memset(static_cast<void*>(a), 0, header_bytes(1));
  a->elemGroupId = groupId;
  a->elemType = type;
  a->kind = OB_NARRAY_UNBOUNDED;
  a->elemStyle = style;
  a->itemSize = itemSize;
  a->dims = 1;
  a->init = init;
  a->ownsItemData = owns ? 1 : 0;
  a->items = ob_dynarray_create(c, p, itemSize, OB_DYNARRAY_BLOCK, init, a);
  if (wordArray) a->words = ob_dynarray_create(c, p, 4, OB_DYNARRAY_BLOCK, nullptr, a);
  if (!a->items || (wordArray && !a->words)) {
    ob_narray_free(c, a);
    return nullptr;
  }
  return a;
}

std::uint32_t ob_narray_count(ob_this*, const OB_NARRAY* a) {
  if (!a) return 0;
  if (a->kind == OB_NARRAY_UNBOUNDED) return blocks_of(a) ? blocks_of(a)->usedSize : 0;
  return a->dims < 1 ? 1 : product(a->dims, a->bounds);
}

void ob_narray_free(ob_this* c, OB_NARRAY* a) {
  OB_ENTER(c, kTraceDecl, u"ob_narray_free");
  if (!a) return;
  if (a->kind == OB_NARRAY_UNBOUNDED) {
    if (a->items) ob_dynarray_free(c, blocks_of(a));
    if (a->words) ob_dynarray_free(c, word_blocks_of(a));
  }
  a->kind = 0xFFFF;
  kvstg_fee(c->storage, a);
}

void ob_narray_clear(ob_this* c, OB_NARRAY* a) {
  OB_ENTER(c, kTraceDecl, u"ob_narray_clear");
  if (!a || a->kind != OB_NARRAY_UNBOUNDED) return;
  if (a->items) ob_dynarray_clear(c, blocks_of(a));
  if (a->words) ob_dynarray_clear(c, word_blocks_of(a));
}

OB_NARRAY* ob_narray_duplicate(ob_this* c, kvstg_pool* pool, OB_NARRAY* a) {
  OB_ENTER(c, kTraceDecl, u"ob_narray_duplicate");
  if (!a) return nullptr;
  if (a->kind == OB_NARRAY_BOUNDED) {
    OB_NARRAY* copy = ob_narray_create_static(c, pool, a->count, a->elemGroupId, a->elemType, a->itemSize, a->dims,
                                              a->bounds, a->elemStyle, a->words != nullptr, a->ownsItemData, nullptr);
    if (!copy) return nullptr;
    copy->init = a->init;
    std::memcpy(copy->items, a->items, static_cast<std::size_t>(a->count) * a->itemSize);
    if (a->words) std::memcpy(copy->words, a->words, 4u * static_cast<std::size_t>(a->count));
    return copy;
  }
  if (a->kind != OB_NARRAY_UNBOUNDED) return a;
  OB_NARRAY* copy = ob_narray_create_dynamic(c, pool, a->elemGroupId, a->elemType, a->itemSize, a->elemStyle,
                                             a->words != nullptr, a->ownsItemData, a->init);
  if (!copy) return nullptr;
  if (!ob_dynarray_copy(c, blocks_of(copy), blocks_of(a)) ||
      (a->words && !ob_dynarray_copy(c, word_blocks_of(copy), word_blocks_of(a)))) {
    ob_narray_free(c, copy);
    return nullptr;
  }
  return copy;
}

void* ob_narray_item(ob_this* c, OB_NARRAY* a, std::uint32_t index, std::int32_t grow) {
  if (!a) return nullptr;
  if (a->kind == OB_NARRAY_UNBOUNDED) return ob_dynarray_index(c, blocks_of(a), index, grow);
  if (index >= a->count) return nullptr;
  return static_cast<std::uint8_t*>(a->items) + static_cast<std::size_t>(index) * a->itemSize;
}

std::int32_t ob_array_item_init_callback(ob_this* c, void* array, void* item) {
  auto* a = static_cast<OB_NARRAY*>(array);
  auto* r = static_cast<OT_DATA_NODE*>(item);
  r->style = static_cast<std::uint16_t>(a->elemStyle & ~1u);
  r->type = a->elemType;
  if (storage_of(r->style) == 4) ot_materialize_value(c, element_group(c, a->elemGroupId), r);
  r->style = static_cast<std::uint16_t>(r->style & ~OB_STYLE_INUSE);
  return 1;
}

std::int32_t ob_array_varinfo_nullval(ob_this*, const OB_NARRAY* a) { return a && (a->elemStyle & 1) ? 1 : 0; }

void ob_array_set_varinfo_nullval(ob_this*, OB_NARRAY* a, std::int32_t flag) {
  if (a) a->elemStyle = static_cast<std::uint16_t>(flag ? a->elemStyle | 1 : a->elemStyle & ~1u);
}

OB_NARRAY* ob_init_array(ob_this* c, const OB_ARRAYDEF* def, OB_GROUP_DATA* g, std::uint16_t type,
                         std::int32_t initItems) {
  return kvvm::ob::array_of_definition(c, c->lvaluePool, def, g, type, initItems);
}

}  // extern "C"

OB_NARRAY* kvvm::ob::array_of_definition(ob_this* c, kvstg_pool* pool, const OB_ARRAYDEF* def, OB_GROUP_DATA* g,
                                         std::uint16_t type, std::int32_t initItems) {
  if (!def) return nullptr;
  const std::uint16_t groupId = is_class_type(type) && g ? g->groupId : OB_NO_GROUP;
  if (!(def->packed & 0xC000)) {
    return ob_narray_create_dynamic(c, pool, groupId, type, sizeof(OB_VALUE), def->elemStyle, 0, 1,
                                    ob_array_item_init_callback);
  }
  const auto dims = static_cast<std::uint16_t>(def->packed & 0x3FFF);
  const std::uint32_t count = initItems ? ob_get_array_len(c, def) : 0;
  if (count == 0xFFFFFFFFu) return nullptr;
  OB_NARRAY* a = ob_narray_create_static(c, pool, count, groupId, type, sizeof(OB_VALUE), dims, def->bounds,
                                         def->elemStyle, 0, 1, nullptr);
  if (a && initItems) each_item(a, [&](OB_VALUE* r) { init_declared(c, a, r); });
  return a;
}

extern "C" {

void ob_remove_array_data(ob_this* c, OB_NARRAY* a, std::int32_t nullFlag) {
  if (!a) return;
  each_item(a, [&](OB_VALUE* r) {
    auto* node = reinterpret_cast<OT_DATA_NODE*>(r);
    if (ot_type_loc(c, node) != 1) return;
    ot_free_out_node(c, node);
    ot_init_data_node(c, node, node->type, node->style);
  });
  ob_narray_clear(c, a);
  ob_array_set_varinfo_nullval(c, a, nullFlag);
}

void ob_reset_array_items(ob_this* c, OB_NARRAY* a, std::int32_t clear) {
  if (!a) return;
  each_item(a, [&](OB_VALUE* r) {
    auto* node = reinterpret_cast<OT_DATA_NODE*>(r);
    if (ot_type_loc(c, node) == 1) ot_free_out_node(c, node);
    ot_init_data_node(c, node, node->type, node->style);
  });
  if (clear) ob_narray_clear(c, a);
}

std::int32_t ob_array_to_constant(ob_this* c, OB_GROUP_DATA* g, OB_VALUE* record) {
  if (!record || storage_of(record->style) != 3 || !(record->style & OB_STYLE_ARRAY) || !record->value) return 1;
  auto* a = reinterpret_cast<OB_NARRAY*>(record->value);
  if (!is_narray(a)) return 1;
  void* previous = c->currentGroup;
  c->currentGroup = g;
  std::int32_t ok = 1;
  auto move = [&](OB_VALUE* r) {
    auto* node = reinterpret_cast<OT_DATA_NODE*>(r);
    if (ok && storage_of(node->style) == 3 && node->value) ot_move_value_to_conpool(c, node, &ok);
  };
  const bool unbounded = a->kind == OB_NARRAY_UNBOUNDED;
  const std::uint32_t count = ob_narray_count(c, a);
  const std::uint16_t dims = unbounded ? 1 : a->dims;
  const std::int32_t unboundedBounds[2] = {1, static_cast<std::int32_t>(count)};
  const std::int32_t* bounds = unbounded ? unboundedBounds : a->bounds;
  const std::uint32_t items = unbounded ? count : a->count;
  const std::uint64_t size = kHeaderSize + 8ull * dims + static_cast<std::uint64_t>(items) * kStoredItemSize;
  if (size > 0xFFFF0000ull) {
    c->currentGroup = previous;
    return 0;
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(bytes.data());
  put16(out, a->elemGroupId);
  put16(out + 2, a->elemType);
  put16(out + 4, unbounded ? OB_NARRAY_UNBOUNDED : OB_NARRAY_BOUNDED);
  put16(out + 6, a->elemStyle);
  put32(out + 8, items);
  put16(out + 12, static_cast<std::uint16_t>(kStoredItemSize));
  put16(out + 14, dims);
  put16(out + 28, a->ownsItemData);
  for (std::uint32_t i = 0; i < 2u * dims; ++i) put32(out + kHeaderSize + 4 * i, static_cast<std::uint32_t>(bounds[i]));
  std::uint8_t* item = out + kHeaderSize + 8 * dims;
  each_item(a, [&](OB_VALUE* r) {
    move(r);
    put32(item, static_cast<std::uint32_t>(r->value));
    put16(item + 4, r->style);
    put16(item + 6, r->type);
    item += kStoredItemSize;
  });
  if (ok != 1) {
    c->currentGroup = previous;
    return ok;
  }
  const std::uint32_t ref = ob_set_const(c, g, out, OB_CONST_ARRAY, 1, static_cast<std::uint32_t>(size));
  c->currentGroup = previous;
  if (ref == OB_CONST_FAILED) return 0;
  ob_narray_free(c, a);
  record->value = ref;
  record->style = static_cast<std::uint16_t>((record->style & ~OB_STYLE_STORAGE) | 0x1000);
  return 1;
}

void ob_array_from_constant(ob_this* c, OB_VALUE* record, std::uint16_t groupId) {
  if (!record || storage_of(record->style) != 4) return;
  OB_GROUP_DATA* g = element_group(c, groupId);
  const auto* k = static_cast<const std::uint8_t*>(ob_get_const(c, g, static_cast<std::uint32_t>(record->value)));
  if (!k) return;
  const std::uint16_t type = get16(k + 2);
  const std::uint16_t kind = get16(k + 4);
  const std::uint16_t style = get16(k + 6);
  const std::uint32_t count = get32(k + 8);
  const std::uint16_t dims = get16(k + 14);
  const std::uint16_t elemGroup = is_class_type(type) && g ? g->groupId : OB_NO_GROUP;
  std::int32_t bounds[2 * 64] = {};
  for (std::uint32_t i = 0; i < 2u * dims && i < 128; ++i) bounds[i] = static_cast<std::int32_t>(get32(k + kHeaderSize + 4 * i));
  OB_NARRAY* a = nullptr;
  bool copy = true;
  if (kind == OB_NARRAY_UNBOUNDED) {
    a = ob_narray_create_dynamic(c, c->lvaluePool, elemGroup, type, sizeof(OB_VALUE), style, 0, 1,
                                 ob_array_item_init_callback);
    if (a && count) ob_dynarray_grow(c, blocks_of(a), count, 0);
  } else if (count) {
    a = ob_narray_create_static(c, c->lvaluePool, count, elemGroup, type, sizeof(OB_VALUE), dims, bounds, style, 0, 1,
                                nullptr);
  } else {
    a = ob_narray_create_static(c, c->lvaluePool, product(dims, bounds), elemGroup, type, sizeof(OB_VALUE), dims,
                                bounds, style, 0, 1, ob_array_item_init_callback);
    copy = false;
  }
  if (!a) return;
  record->value = reinterpret_cast<std::uintptr_t>(a);
  record->style = static_cast<std::uint16_t>((record->style & ~OB_STYLE_STORAGE) | 0x0C00);
  if (!copy) return;
  const std::uint8_t* items = k + kHeaderSize + 8 * dims;
  const std::uint32_t n = ob_narray_count(c, a);
  for (std::uint32_t i = 0; i < n && i < count; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(c, a, i, 0));
    if (!item) break;
    item->value = get32(items + i * kStoredItemSize);
    item->style = get16(items + i * kStoredItemSize + 4);
    item->type = get16(items + i * kStoredItemSize + 6);
    if (storage_of(item->style) == 4) ot_materialize_value(c, g, item);
  }
}

void ob_init_array_field(void* instance, OB_GROUP_DATA* g, OB_VALUE* record) {
  (void)instance;
  ob_this* c = rt_get_current_this();
  if (!c || !record) return;
  if (storage_of(record->style) == 4) {
    ob_array_from_constant(c, record, g ? g->groupId : OB_NO_GROUP);
    return;
  }
  auto* t = reinterpret_cast<OB_NARRAY*>(record->value);
  if (!is_narray(t)) return;
  if (t->kind == OB_NARRAY_BOUNDED && t->count == 0) {
    record->value = reinterpret_cast<std::uintptr_t>(ob_narray_create_static(
        c, c->lvaluePool, ob_narray_count(c, t), t->elemGroupId, t->elemType, sizeof(OB_VALUE), t->dims, t->bounds,
        t->elemStyle, 0, 1, ob_array_item_init_callback));
    return;
  }
  record->value = reinterpret_cast<std::uintptr_t>(narray_copy(c, t));
}

// ---- Dynamic block arrays -----------------------------------------------------------

OB_DYNARRAY* ob_dynarray_create(ob_this* c, kvstg_pool* pool, std::uint16_t elementSize, std::uint16_t blockSize,
                                OB_ITEM_INIT init, OB_NARRAY* owner) {
  OB_ENTER(c, kTraceDecl, u"ob_dynarray_create");
  if (!elementSize || !blockSize) return nullptr;
  auto* a = static_cast<OB_DYNARRAY*>(kvstg_alc(c->storage, sizeof(OB_DYNARRAY), pool));
  if (!a) return nullptr;
  *a = OB_DYNARRAY{c, pool, elementSize, blockSize, 0, 0, init, owner, nullptr};
  return a;
}

void* ob_dynarray_index(ob_this* c, OB_DYNARRAY* a, std::uint32_t index, std::int32_t grow) {
  OB_ENTER(c, kTraceDecl, u"ob_dynarray_index");
  if (!a) return nullptr;
  if (index >= a->usedSize && (!grow || !extend(c, a, index, true))) return nullptr;
  return element(a, index);
}

void ob_dynarray_grow(ob_this* c, OB_DYNARRAY* a, std::uint32_t size, std::int32_t init) {
  OB_ENTER(c, kTraceDecl, u"ob_dynarray_grow");
  if (a && size > a->usedSize) extend(c, a, size - 1, init != 0);
}

std::int32_t ob_dynarray_copy(ob_this* c, OB_DYNARRAY* to, const OB_DYNARRAY* from) {
  OB_ENTER(c, kTraceDecl, u"ob_dynarray_copy");
  if (!to || !from || to->elementSize != from->elementSize || to->blockSize != from->blockSize) return 0;
  if (from->usedSize && !extend(c, to, from->usedSize - 1, false)) return 0;
  const std::size_t bytes = static_cast<std::size_t>(from->elementSize) * from->blockSize;
  for (std::uint32_t b = 0; b < from->numBlocks && b < to->numBlocks; ++b) std::memcpy(to->blocks[b], from->blocks[b], bytes);
  return 1;
}

void ob_dynarray_clear(ob_this* c, OB_DYNARRAY* a) {
  OB_ENTER(c, kTraceDecl, u"ob_dynarray_clear");
  if (!a) return;
  for (std::uint32_t b = 0; b < a->numBlocks; ++b) kvstg_fee(a->alloc_obthis->storage, a->blocks[b]);
  if (a->blocks) kvstg_fee(a->alloc_obthis->storage, a->blocks);
  a->blocks = nullptr;
  a->numBlocks = 0;
  a->usedSize = 0;
}

void ob_dynarray_free(ob_this* c, OB_DYNARRAY* a) {
  OB_ENTER(c, kTraceDecl, u"ob_dynarray_free");
  if (!a) return;
  ob_dynarray_clear(c, a);
  kvstg_fee(a->alloc_obthis->storage, a);
}

void ob_dynarray_dump(ob_this* c, const OB_DYNARRAY* a, const char16_t* title) {
  if (!a) return;
  OB_TRACE(c, kTraceFailures, u"Dumping dynamic array %lX: %s\n", trace_id(a), title ? title : u"");
  OB_TRACE(c, kTraceFailures, u"     alloc_obthis : %lX\n", trace_id(a->alloc_obthis));
  OB_TRACE(c, kTraceFailures, u"     alloc_subpool: %ld\n", trace_id(a->alloc_subpool));
  OB_TRACE(c, kTraceFailures, u"     elementSize  : %ld\n", static_cast<std::uint32_t>(a->elementSize));
  OB_TRACE(c, kTraceFailures, u"     blockSize    : %ld\n", static_cast<std::uint32_t>(a->blockSize));
  OB_TRACE(c, kTraceFailures, u"     usedSize     : %ld\n", a->usedSize);
  OB_TRACE(c, kTraceFailures, u"     numBlocks    : %ld\n", a->numBlocks);
  for (std::uint32_t b = 0; b < a->numBlocks; ++b) {
    OB_TRACE(c, kTraceFailures, u"         Block %d     : %lX\n", b, trace_id(a->blocks[b]));
  }
}

}  // extern "C"
