// The constant pool: adding items, the text index, reading and writing.
#include "vm/objmgr/obconst.h"

#include <cstddef>
#include <cstring>

#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTracePools = 42;
constexpr std::int32_t kTraceDecl = 20;
constexpr std::uint32_t kMappingGrowth = 160;  // 20 entries
constexpr std::uint32_t kMapSize = 8;
constexpr char16_t kBlankText[8] = {u' ', u' ', u' ', u' ', u' ', u' ', u' ', 0};

std::uint32_t alignment_of(std::uint16_t type) {
  switch (type) {
    case 0: case 1: case 10: case 11: case 14: case 22:
      return 2;
    case 4: case 23:
      return 8;
    default:
      return 4;
  }
}

OB_CONPOOL* new_record(ob_this* context, std::uint32_t growStep, kvstg_pool* pool) {
  auto* p = static_cast<OB_CONPOOL*>(entry_alloc(context, sizeof(OB_CONPOOL), pool));
  if (!p) return nullptr;
  std::memset(p, 0, sizeof *p);
  p->growStep = growStep;
  p->pool = pool;
  return p;
}

void free_blocks(ob_this* context, OB_CONPOOL* p) {
  if (p->data) kvstg_fee(context->storage, p->data);
  if (p->mapping) kvstg_fee(context->storage, p->mapping);
  kvstg_fee(context->storage, p);
}

// Fills the mapping table from stored entries, in the current order
// (offset, type, count) or the old one (type, offset, count).
void decode_mapping(OB_CONPOOL_MAP* out, const std::uint8_t* in, std::uint32_t entries, bool oldOrder) {
  static_assert(sizeof(OB_CONPOOL_MAP) == kMapSize && offsetof(OB_CONPOOL_MAP, type) == 4 &&
                offsetof(OB_CONPOOL_MAP, count) == 6);
  if (kHostOrderIsStored && !oldOrder) {
    std::memcpy(out, in, entries * kMapSize);
    return;
  }
  for (std::uint32_t i = 0; i < entries; ++i, in += kMapSize) {
    if (oldOrder) {
      out[i] = OB_CONPOOL_MAP{get32(in + 2), get16(in), get16(in + 6)};
    } else {
      out[i] = OB_CONPOOL_MAP{get32(in), get16(in + 4), get16(in + 6)};
    }
  }
}

enum class Form { Current, OldMapping, Oldest };

OB_CONPOOL* pool_from_entry(ob_this* context, std::uint32_t growStep, kvstg_pool* pool, Form form, bool convert) {
  const std::uint32_t headerSize = form == Form::Oldest ? 4 : 8;
  const std::uint8_t* header = entry_take(context, headerSize, OB_IOSRC_NONE);
  if (!header) return nullptr;
  const std::uint32_t d = get32(header);
  const std::uint32_t m = form != Form::Oldest ? get32(header + 4) : 0;
  if (entry_counts(context)) stats_count(OB_IOSRC_CONPOOL, headerSize);
  // Lengths beyond the entry, or a mapping that is not whole entries, make
  // the entry unreadable.
  static_assert(kMapSize == 8);
  if (!conpool_fits(d, m, entry_left(context))) return nullptr;
  OB_CONPOOL* p = new_record(context, growStep, pool);
  if (!p) return nullptr;
  if (d > 0) {
    p->data = static_cast<std::uint8_t*>(entry_alloc(context, d, pool));
    if (!p->data) {
      free_blocks(context, p);
      return nullptr;
    }
    entry_copy(context, p->data, d, OB_IOSRC_CONPOOL);
  }
  if (m > 0) {
    p->mapping = static_cast<OB_CONPOOL_MAP*>(entry_alloc(context, m, pool));
    if (!p->mapping) {
      free_blocks(context, p);
      return nullptr;
    }
    decode_mapping(p->mapping, entry_take(context, m, OB_IOSRC_CONPOOL), m / kMapSize, form == Form::OldMapping);
  }
  p->dataCapacity = p->dataUsed = d;
  p->mappingCapacity = p->mappingUsed = m;
  // Pool items are held in host order on this system, so converting the
  // items by their mapping has nothing to do.
  (void)convert;
  return p;
}

OB_CONPOOL* read_pool(ob_this* context, std::uint32_t growStep, kvstg_pool* pool, Form form, bool convert,
                      const char16_t* name) {
  OB_ENTER(context, kTraceRecords, name);
  return pool_from_entry(context, growStep, pool, form, convert);
}

bool grow_data(ob_this* context, OB_CONPOOL* p, std::uint32_t offset, std::uint32_t padding, std::uint32_t size) {
  const std::int64_t room = static_cast<std::int64_t>(p->dataCapacity) - offset;
  if (room > 0 && room > static_cast<std::int64_t>(padding) + size) return true;
  const std::uint64_t step = p->growStep ? p->growStep : 1;
  const std::uint64_t have = room > 0 ? static_cast<std::uint64_t>(room) : 0;
  const std::uint64_t need = static_cast<std::uint64_t>(padding) + size;
  const std::uint64_t add = ((need > have ? need - have : 0) / step + 1) * step;
  const std::uint64_t capacity = p->dataCapacity + add;
  if (capacity > 0x7FFFFFFFu || capacity < static_cast<std::uint64_t>(offset) + size) return false;
  void* data = p->data ? ob_pool_realloc(context, p->data, static_cast<std::uint32_t>(capacity), p->pool)
                       : ob_pool_alloc(context, static_cast<std::uint32_t>(capacity), p->pool);
  if (!data) return false;
  // Texts and records of the pool that look-ups kept are elsewhere now.
  if (p->data && data != p->data) lookups_changed();
  p->data = static_cast<std::uint8_t*>(data);
  p->dataCapacity = static_cast<std::uint32_t>(capacity);
  return true;
}

bool grow_mapping(ob_this* context, OB_CONPOOL* p) {
  if (p->mappingUsed < p->mappingCapacity) return true;
  const std::uint32_t capacity = p->mappingCapacity + kMappingGrowth;
  void* mapping = p->mapping ? ob_pool_realloc(context, p->mapping, capacity, p->pool)
                             : ob_pool_alloc(context, capacity, p->pool);
  if (!mapping) return false;
  p->mapping = static_cast<OB_CONPOOL_MAP*>(mapping);
  p->mappingCapacity = capacity;
  return true;
}

// The text index: open addressing over the offsets of the pool's texts,
// hashed by their units, doubled at 70 % load. (The base library's chained
// table hashes similar names into few buckets, and a group pool holds
// thousands of them.)
constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
constexpr std::uint32_t kFirstSlots = 64;

std::uint32_t text_hash(const char16_t* text) {
  std::uint32_t h = 2166136261u;
  for (; *text; ++text) {
    h ^= static_cast<std::uint32_t>(*text);
    h *= 16777619u;
  }
  return h;
}

bool text_at_equals(const OB_CONPOOL* p, std::uint32_t offset, const char16_t* text) {
  const auto* a = reinterpret_cast<const char16_t*>(p->data + offset);
  while (*a && *a == *text) ++a, ++text;
  return *a == *text;
}

OB_TEXT_INDEX* new_index(ob_this* context, kvstg_pool* pool, std::uint32_t capacity) {
  auto* x = static_cast<OB_TEXT_INDEX*>(kvstg_alc(context->storage, sizeof(OB_TEXT_INDEX), pool));
  if (!x) return nullptr;
  x->slots = static_cast<std::uint32_t*>(kvstg_alc(context->storage, capacity * 4, pool));
  if (!x->slots) {
    kvstg_fee(context->storage, x);
    return nullptr;
  }
  std::memset(x->slots, 0xFF, capacity * 4);
  x->capacity = capacity;
  x->count = 0;
  return x;
}

void free_index(ob_this* context, OB_TEXT_INDEX* x) {
  if (!x) return;
  kvstg_fee(context->storage, x->slots);
  kvstg_fee(context->storage, x);
}

// The slot holding the text, or the empty slot where it would go.
std::uint32_t* index_slot(const OB_CONPOOL* p, const char16_t* text, std::uint32_t hash) {
  OB_TEXT_INDEX* x = p->textIndex;
  const std::uint32_t mask = x->capacity - 1;
  for (std::uint32_t i = hash & mask;; i = (i + 1) & mask) {
    std::uint32_t& slot = x->slots[i];
    if (slot == kEmpty || text_at_equals(p, slot, text)) return &slot;
  }
}

// Adds an offset; false when the index cannot grow (the text is then not
// deduplicated, which costs bytes and nothing else).
bool index_insert(ob_this* context, OB_CONPOOL* p, std::uint32_t offset) {
  OB_TEXT_INDEX* x = p->textIndex;
  if ((x->count + 1) * 10 > x->capacity * 7) {
    OB_TEXT_INDEX* wider = x->capacity < 0x40000000u ? new_index(context, p->pool, x->capacity * 2) : nullptr;
    if (!wider) return false;
    p->textIndex = wider;
    for (std::uint32_t i = 0; i < x->capacity; ++i) {
      const std::uint32_t o = x->slots[i];
      if (o == kEmpty) continue;
      const auto* t = reinterpret_cast<const char16_t*>(p->data + o);
      *index_slot(p, t, text_hash(t)) = o;
      ++wider->count;
    }
    free_index(context, x);
    x = wider;
  }
  const auto* t = reinterpret_cast<const char16_t*>(p->data + offset);
  std::uint32_t* slot = index_slot(p, t, text_hash(t));
  if (*slot == kEmpty) {
    *slot = offset;
    ++x->count;
  }
  return true;
}

struct CurrentPool {
  CurrentPool(ob_this* context, OB_CONPOOL* p) : context_(context) { context_->currentPool = p; }
  ~CurrentPool() { context_->currentPool = nullptr; }
  ob_this* context_;
};

}  // namespace

OB_CONPOOL* const_read_untraced(ob_this* context, std::uint32_t growStep, kvstg_pool* pool) {
  return pool_from_entry(context, growStep, pool, Form::Current, true);
}

const char16_t* conpool_text(const OB_CONPOOL* conpool, std::uint32_t offset) {
  offset &= 0x7FFFFFFFu;
  if (!conpool || !conpool->data || offset >= conpool->dataUsed || (offset & 1)) return nullptr;
  // The text must end inside the data: a stored offset is outside input.
  const std::uint8_t* p = conpool->data + offset;
  const std::uint8_t* end = conpool->data + conpool->dataUsed;
  for (const std::uint8_t* q = p; q + 1 < end; q += 2) {
    if (q[0] == 0 && q[1] == 0) return reinterpret_cast<const char16_t*>(p);
  }
  return nullptr;
}

std::uint32_t conpool_add_text(ob_this* context, OB_CONPOOL* conpool, const char16_t* text) {
  const std::uint32_t length = text_length(text);
  if (length > 0x7FFFFFF0u / 2) return OB_CONST_FAILED;
  return ob_add_const_data(context, conpool, text, OB_CONST_TEXT, 1, (length + 1) * 2);
}

OB_CONPOOL* conpool_copy(ob_this* context, const OB_CONPOOL* from, kvstg_pool* pool) {
  if (!from) return nullptr;
  OB_CONPOOL* p = new_record(context, from->growStep, pool);
  if (!p) return nullptr;
  if (from->dataUsed) {
    p->data = static_cast<std::uint8_t*>(ob_pool_alloc(context, from->dataUsed, pool));
    if (!p->data) {
      free_blocks(context, p);
      return nullptr;
    }
    std::memcpy(p->data, from->data, from->dataUsed);
    p->dataCapacity = p->dataUsed = from->dataUsed;
  }
  if (from->mappingUsed) {
    p->mapping = static_cast<OB_CONPOOL_MAP*>(ob_pool_alloc(context, from->mappingUsed, pool));
    if (!p->mapping) {
      free_blocks(context, p);
      return nullptr;
    }
    std::memcpy(static_cast<void*>(p->mapping), from->mapping, from->mappingUsed);
    p->mappingCapacity = p->mappingUsed = from->mappingUsed;
  }
  return p;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

void* obconpool_stringvalue_hash(void* element, void* context) {
  auto* c = static_cast<ob_this*>(context);
  auto* p = static_cast<OB_CONPOOL*>(c->currentPool);
  std::uint32_t offset = 0;
  std::memcpy(&offset, element, sizeof offset);
  offset &= 0x7FFFFFFFu;
  // The index holds only offsets of terminated texts that the pool added.
  if (!p || !p->data || offset >= p->dataUsed) return const_cast<char16_t*>(u"");
  return reinterpret_cast<char16_t*>(p->data + offset);
}

std::int32_t obconpool_stringvalue_del(void* element, void* context) {
  kvstg_fee(static_cast<ob_this*>(context)->storage, element);
  return 1;
}

OB_CONPOOL* ob_init_conpool(ob_this* context, std::uint32_t growStep, kvstg_pool* pool) {
  OB_ENTER(context, kTracePools, u"ob_init_conpool");
  OB_CONPOOL* p = new_record(context, growStep, pool);
  if (!p) return nullptr;
  p->textIndex = new_index(context, pool, kFirstSlots);
  if (!p->textIndex || ob_add_const_data(context, p, kBlankText, OB_CONST_TEXT, 1, sizeof kBlankText) != 0) {
    ob_del_conpool(context, p);
    return nullptr;
  }
  return p;
}

void ob_del_conpool(ob_this* context, OB_CONPOOL* p) {
  OB_ENTER(context, kTracePools, u"ob_del_conpool");
  if (!p) return;
  free_index(context, p->textIndex);
  free_blocks(context, p);
}

std::uint32_t ob_add_const_data(ob_this* context, OB_CONPOOL* p, const void* data, std::uint16_t mappingType,
                                std::uint16_t count, std::uint32_t size) {
  OB_ENTER(context, kTracePools, u"ob_add_const_data");
  if (!p || (!data && size)) return OB_CONST_FAILED;
  CurrentPool current(context, p);
  // Only data that holds its terminating zero is looked up as a text.
  bool indexed = false;
  // Only data that is one text, its terminating zero its last unit, is looked
  // up: other byte data (a blob with zero units) is never taken for a text
  // that matches its beginning.
  if (mappingType == OB_CONST_TEXT && p->textIndex && data && size >= 2 && size % 2 == 0) {
    const auto* units = static_cast<const std::uint8_t*>(data);
    std::uint32_t first = size;
    for (std::uint32_t i = 0; i + 1 < size && first == size; i += 2) {
      if (units[i] == 0 && units[i + 1] == 0) first = i;
    }
    indexed = first == size - 2;
  }
  const auto* text = static_cast<const char16_t*>(data);
  const std::uint32_t hash = indexed ? text_hash(text) : 0;
  if (indexed) {
    const std::uint32_t found = *index_slot(p, text, hash);
    if (found != kEmpty) return found;
  }
  const std::uint32_t a = alignment_of(mappingType);
  const std::uint32_t padding = (a - p->dataUsed % a) % a;
  const std::uint64_t end = static_cast<std::uint64_t>(p->dataUsed) + padding + size;
  if (end > 0x7FFFFFFFu) return OB_CONST_FAILED;
  const std::uint32_t offset = p->dataUsed + padding;
  if (!grow_data(context, p, offset, padding, size)) return OB_CONST_FAILED;
  if (mappingType != OB_CONST_TEXT && !grow_mapping(context, p)) return OB_CONST_FAILED;
  if (size) std::memcpy(p->data + offset, data, size);
  p->dataUsed = offset + size;
  if (indexed) {
    index_insert(context, p, offset);
  } else if (mappingType != OB_CONST_TEXT) {
    p->mapping[p->mappingUsed / kMapSize] = OB_CONPOOL_MAP{offset, mappingType, count};
    p->mappingUsed += kMapSize;
  }
  return offset;
}

std::uint32_t ob_const_write(ob_this* context, OB_CONPOOL* p) {
  OB_ENTER(context, kTraceRecords, u"ob_const_write");
  p->dataCapacity = p->dataUsed;
  p->mappingCapacity = p->mappingUsed;
  std::uint8_t header[8];
  put32(header, p->dataCapacity);
  put32(header + 4, p->mappingCapacity);
  if (std::uint32_t rc = ob_write(context, header, sizeof header)) return rc;
  if (p->dataUsed) {
    if (std::uint32_t rc = ob_write(context, p->data, p->dataUsed)) return rc;
  }
  if (p->mappingUsed) {
    const std::uint32_t entries = p->mappingUsed / kMapSize;
    auto* out = static_cast<std::uint8_t*>(kvstg_alc(context->storage, p->mappingUsed, nullptr));
    if (!out) return OB_IO_WRITE;
    for (std::uint32_t i = 0; i < entries; ++i) {
      put32(out + i * kMapSize, p->mapping[i].offset);
      put16(out + i * kMapSize + 4, p->mapping[i].type);
      put16(out + i * kMapSize + 6, p->mapping[i].count);
    }
    const std::uint32_t rc = ob_write(context, out, p->mappingUsed);
    kvstg_fee(context->storage, out);
    if (rc) return rc;
  }
  return OB_IO_OK;
}

OB_CONPOOL* ob_const_read(ob_this* context, std::uint32_t growStep, kvstg_pool* pool, std::int32_t convert) {
  return read_pool(context, growStep, pool, Form::Current, convert != 0, u"ob_const_read");
}

OB_CONPOOL* ob_const_read_chg(ob_this* context, std::uint32_t growStep, kvstg_pool* pool) {
  return read_pool(context, growStep, pool, Form::OldMapping, true, u"ob_const_read_chg");
}

OB_CONPOOL* ob_old_const_read(ob_this* context, std::uint32_t growStep, kvstg_pool* pool) {
  return read_pool(context, growStep, pool, Form::Oldest, false, u"ob_old_const_read");
}

void* ob_get_const(ob_this* context, void* group, std::uint32_t ref) {
  const OB_CONPOOL* p = nullptr;
  if (ref & OB_CONST_IN_GROUP) {
    auto* g = static_cast<OB_GROUP_DATA*>(group ? group : context->currentGroup);
    p = g ? g->pool : nullptr;
  } else if (auto* r = static_cast<OB_ROUTINE_ENTRY*>(context->currentRoutine)) {
    p = r->pool;
  }
  const std::uint32_t offset = ref & ~OB_CONST_IN_GROUP;
  // A reference past the pool's data names nothing.
  if (!p || !p->data || offset >= p->dataUsed) return nullptr;
  return p->data + offset;
}

std::uint32_t ob_set_const(ob_this* context, void* group, const void* data, std::int32_t kind, std::uint16_t count,
                           std::uint32_t size) {
  OB_ENTER(context, kTraceDecl, u"ob_set_const");
  if (kind < 0 || kind > OB_CONST_MAX_TYPE) return OB_CONST_FAILED;
  const auto type = static_cast<std::uint16_t>(kind);
  if (auto* r = static_cast<OB_ROUTINE_ENTRY*>(context->currentRoutine); r && r->pool) {
    const std::uint32_t offset = ob_add_const_data(context, r->pool, data, type, count, size);
    return offset;
  }
  auto* g = static_cast<OB_GROUP_DATA*>(group ? group : context->currentGroup);
  if (!g || !g->pool) return OB_CONST_FAILED;
  const std::uint32_t offset = ob_add_const_data(context, g->pool, data, type, count, size);
  return offset == OB_CONST_FAILED ? OB_CONST_FAILED : offset | OB_CONST_IN_GROUP;
}

}  // extern "C"
