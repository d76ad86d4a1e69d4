// The type section: making and freeing it, its descriptors, the routine
// lists of classes, and its stored form.
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obtypedef.h"

#include <cstddef>
#include <cstring>
#include <mutex>

#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"
#include "vm/reflect/rfhook.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceDecl = 20;
constexpr std::uint32_t kSlotSize = 16;
constexpr std::uint32_t kDefSize = 32;
constexpr std::uint32_t kProtoSize = 48;
static_assert(sizeof(OB_PROTOTYPE) == kProtoSize);

template <typename T>
T* alloc_array(ob_this* context, std::uint32_t count, kvstg_pool* pool) {
  if (!count) return nullptr;
  auto* p = static_cast<T*>(entry_alloc(context, count * static_cast<std::uint32_t>(sizeof(T)), pool));
  if (p) std::memset(static_cast<void*>(p), 0, count * sizeof(T));
  return p;
}

void free_block(ob_this* context, void* p) {
  if (p) kvstg_fee(context->storage, p);
}

// ---- Records in their stored form ---------------------------------------------------

void put_slot(std::uint8_t* out, const OB_SLOT& s) {
  put16(out, s.word);
  put16(out + 2, s.classWord);
  put16(out + 4, s.w4);
  put16(out + 6, s.w6);
  put32(out + 8, s.x8);
  put32(out + 12, s.x12);
}

void get_slot(const std::uint8_t* in, OB_SLOT* s) {
  *s = OB_SLOT{get16(in), get16(in + 2), get16(in + 4), get16(in + 6), get32(in + 8), get32(in + 12)};
}

void get_proto(const std::uint8_t* i, OB_PROTOTYPE* p) {
  p->name = get32(i);
  p->signature = get32(i + 4);
  p->args = get32(i + 8);
  p->alias = get32(i + 12);
  p->library = get32(i + 16);
  p->vtableId = get16(i + 20);
  p->moduleId = get16(i + 22);
  p->routineId = get16(i + 24);
  p->systemNumber = get16(i + 26);
  p->returnType = get16(i + 28);
  p->bits = get16(i + 30);
  p->eventId = get16(i + 32);
  p->flags = get16(i + 34);
  p->reserved36 = get32(i + 36);
  p->reserved40 = get32(i + 40);
  p->thrown = get32(i + 44);
}

// Writes n records of size bytes each, encoded by put.
template <typename T, typename Put>
std::uint32_t write_records(ob_this* context, const T* records, std::uint32_t n, std::uint32_t size, Put put) {
  if (!n) return OB_IO_OK;
  auto* out = static_cast<std::uint8_t*>(kvstg_alc(context->storage, n * size, nullptr));
  if (!out) return OB_IO_WRITE;
  for (std::uint32_t i = 0; i < n; ++i) put(out + i * size, records[i]);
  const std::uint32_t rc = ob_write(context, out, n * size);
  kvstg_fee(context->storage, out);
  return rc;
}

// Records whose fields lie in memory as they are stored.
static_assert(sizeof(OB_SLOT) == kSlotSize && offsetof(OB_SLOT, w6) == 6 && offsetof(OB_SLOT, x12) == 12);
static_assert(sizeof(OB_CLASS_DEF) == kDefSize);
static_assert(sizeof(OB_ROUTINE_RECORD) == 4 && offsetof(OB_ROUTINE_RECORD, proto) == 2);
static_assert(sizeof(OB_OWN_VTABLE_REC) == 6 && offsetof(OB_OWN_VTABLE_REC, classWord) == 4);
static_assert(sizeof(OB_EVENT_REC) == 4 && offsetof(OB_EVENT_REC, routine) == 2);
static_assert(sizeof(OB_ENUM_VALUE) == 8 && offsetof(OB_ENUM_VALUE, spare) == 6);
static_assert(sizeof(OB_INDATTR_REC) == 16 && offsetof(OB_INDATTR_REC, rest) == 12);
static_assert(offsetof(OB_PROTOTYPE, vtableId) == 20 && offsetof(OB_PROTOTYPE, reserved36) == 36 &&
              offsetof(OB_PROTOTYPE, thrown) == 44);

// Reads n records of size bytes into a new array, each decoded by get; on a
// little-endian host, records that lie in memory as they are stored
// (Stored) in one copy. False when the entry is short or no block can be
// had (a count of 0 gives null and true).
template <bool Stored = false, typename T, typename Get>
bool read_records(ob_this* context, T** out, std::uint32_t n, std::uint32_t size, std::int32_t source, kvstg_pool* pool,
                  Get get) {
  *out = nullptr;
  if (!n) return true;
  if (static_cast<std::uint64_t>(n) * size > entry_left(context)) return false;
  auto* records = static_cast<T*>(entry_alloc(context, n * static_cast<std::uint32_t>(sizeof(T)), pool));
  if (!records) return false;
  const std::uint8_t* in = entry_take(context, n * size, source);
  if (Stored && kHostOrderIsStored && size == sizeof(T)) {
    copy_bytes(records, in, n * size);
  } else {
    for (std::uint32_t i = 0; i < n; ++i) get(in + i * size, &records[i]);
  }
  *out = records;
  return true;
}

// ---- Descriptors --------------------------------------------------------------------

// A zeroed descriptor made an empty one of the slot.
void init_descriptor(OB_TYPE_DESCRIPTOR* d, OB_SLOT* slot) {
  d->slot = slot;
  d->minusOne = -1;
  for (auto& r : d->sixByte) r[0] = 0xFFFF;
}

void reset_descriptor(OB_TYPE_DESCRIPTOR* d, OB_SLOT* slot) {
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  init_descriptor(d, slot);
}

// Grows the slot and descriptor arrays by one step, re-aiming every
// descriptor at its records.
bool grow_slots(ob_this* context, OB_TYPE_TABLE* t, kvstg_pool* pool) {
  const std::uint32_t step = t->step ? t->step : 1;
  const std::uint32_t capacity = t->slotCapacity + step;
  if (capacity > 0xFFFF) return false;
  auto* slots = static_cast<OB_SLOT*>(t->slots ? ob_pool_realloc(context, t->slots, capacity * sizeof(OB_SLOT), pool)
                                               : ob_pool_alloc(context, capacity * sizeof(OB_SLOT), pool));
  if (!slots) return false;
  t->slots = slots;
  auto* descriptors = static_cast<OB_TYPE_DESCRIPTOR*>(
      t->descriptors ? ob_pool_realloc(context, t->descriptors, capacity * sizeof(OB_TYPE_DESCRIPTOR), pool)
                     : ob_pool_alloc(context, capacity * sizeof(OB_TYPE_DESCRIPTOR), pool));
  if (!descriptors) return false;
  t->descriptors = descriptors;
  for (std::uint32_t i = 0; i < t->slotCapacity; ++i) t->descriptors[i].slot = &t->slots[i];
  for (std::uint32_t i = t->slotCapacity; i < capacity; ++i) {
    t->slots[i] = OB_SLOT{};
    reset_descriptor(&t->descriptors[i], &t->slots[i]);
  }
  t->slotCapacity = static_cast<std::uint16_t>(capacity);
  t->slotBytes = capacity * kSlotSize;
  t->descriptorBytes = capacity * static_cast<std::uint32_t>(sizeof(OB_TYPE_DESCRIPTOR));
  return true;
}

bool grow_defs(ob_this* context, OB_TYPE_TABLE* t, kvstg_pool* pool) {
  const std::uint32_t step = t->step ? t->step : 1;
  const std::uint32_t capacity = t->defCapacity + step;
  if (capacity > 0xFFFF) return false;
  OB_CLASS_DEF* old = t->defs;
  auto* defs = static_cast<OB_CLASS_DEF*>(old ? ob_pool_realloc(context, old, capacity * sizeof(OB_CLASS_DEF), pool)
                                              : ob_pool_alloc(context, capacity * sizeof(OB_CLASS_DEF), pool));
  if (!defs) return false;
  for (std::uint32_t i = 0; i < t->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = t->descriptors[i];
    if (d.classDef) d.classDef = defs + (d.classDef - old);
  }
  std::memset(static_cast<void*>(defs + t->defCapacity), 0, step * sizeof(OB_CLASS_DEF));
  t->defs = defs;
  t->defCapacity = static_cast<std::uint16_t>(capacity);
  t->defBytes = capacity * kDefSize;
  return true;
}

// The class body's blocks of a new class.
bool init_class_parts(ob_this* context, OB_TYPE_DESCRIPTOR* d, kvstg_pool* pool) {
  if (!ob_looksym_init(context, &d->routineNames, 11, 16, 50, pool)) return false;
  if (!ob_looksym_init(context, &d->fields, 11, 16, 50, pool)) return false;
  d->routines = ob_init_routlist(context, 8, pool);
  return d->routines != nullptr;
}

// ---- Class bodies ---------------------------------------------------------------------

bool read_class_body(ob_this* context, OB_TYPE_DESCRIPTOR* d, kvstg_pool* pool) {
  const OB_CLASS_DEF& def = *d->classDef;
  d->routines = ob_routlist_read(context, 8, pool);
  if (!d->routines) return false;
  if (!read_records<true>(context, &d->ownVtable, def.w[OB_CDEF_N6], 6, OB_IOSRC_VTABLE, pool,
                          [](const std::uint8_t* in, OB_OWN_VTABLE_REC* r) {
                            *r = OB_OWN_VTABLE_REC{get16(in), get16(in + 2), get16(in + 4)};
                          })) {
    return false;
  }
  if (!read_records<true>(context, &d->events, def.w[OB_CDEF_N4], 4, OB_IOSRC_EVENT, pool,
                          [](const std::uint8_t* in, OB_EVENT_REC* r) {
                            *r = OB_EVENT_REC{get16(in), get16(in + 2)};
                          })) {
    return false;
  }
  if (ob_looksym_read(context, &d->routineNames, pool)) return false;
  if (ob_looksym_read(context, &d->fields, pool)) return false;
  if (!read_records(context, &d->image, def.w[OB_CDEF_N8], 8, OB_IOSRC_IMAGE, pool,
                    [](const std::uint8_t* in, OB_VALUE* v) { *v = OB_VALUE{get32(in), get16(in + 4), get16(in + 6)}; })) {
    return false;
  }
  if (!read_records<true>(context, &d->indattr, def.w[OB_CDEF_N16], 16, OB_IOSRC_CLASS, pool,
                          [](const std::uint8_t* in, OB_INDATTR_REC* r) {
                            *r = OB_INDATTR_REC{get32(in), get32(in + 4), get16(in + 8), get16(in + 10), {}};
                            std::memcpy(r->rest, in + 12, 4);
                          })) {
    return false;
  }
  return ob_protolist_read(context, d, pool) == 1;
}

std::uint32_t write_class_body(ob_this* context, OB_TYPE_DESCRIPTOR* d) {
  const OB_CLASS_DEF& def = *d->classDef;
  std::uint32_t rc = d->routines ? ob_routlist_write(context, d->routines) : ob_write(context, "\0", 2);
  if (rc) return rc;
  // The own vtable records stay with the class after writing: a second
  // write of the group repeats them until the save driver makes new ones.
  if (def.w[OB_CDEF_N6] && !d->ownVtable) return OB_IO_WRITE;
  rc = write_records(context, d->ownVtable, def.w[OB_CDEF_N6], 6, [](std::uint8_t* o, const OB_OWN_VTABLE_REC& r) {
    put16(o, r.routine);
    put16(o + 2, r.proto);
    put16(o + 4, r.classWord);
  });
  if (rc) return rc;
  if (def.w[OB_CDEF_N4] && !d->events) return OB_IO_WRITE;
  rc = write_records(context, d->events, def.w[OB_CDEF_N4], 4, [](std::uint8_t* o, const OB_EVENT_REC& r) {
    put16(o, r.eventId);
    put16(o + 2, r.routine);
  });
  if (rc) return rc;
  if ((rc = ob_looksym_write(context, &d->routineNames))) return rc;
  if ((rc = ob_looksym_write(context, &d->fields))) return rc;
  if (def.w[OB_CDEF_N8] && !d->image) return OB_IO_WRITE;
  rc = write_records(context, d->image, def.w[OB_CDEF_N8], 8, [](std::uint8_t* o, const OB_VALUE& v) {
    // Data held by pointer (storage style 3: arrays and copied values) is
    // made again when the image is built; the address is never stored.
    const bool pointer = ((v.style >> 10) & 7) == 3;
    put32(o, pointer ? 0u : static_cast<std::uint32_t>(v.value));
    put16(o + 4, v.style);
    put16(o + 6, v.type);
  });
  if (rc) return rc;
  if (def.w[OB_CDEF_N16] && !d->indattr) return OB_IO_WRITE;
  rc = write_records(context, d->indattr, def.w[OB_CDEF_N16], 16, [](std::uint8_t* o, const OB_INDATTR_REC& r) {
    put32(o, r.a);
    put32(o + 4, r.b);
    put16(o + 8, r.c);
    put16(o + 10, r.d);
    std::memcpy(o + 12, r.rest, 4);
  });
  if (rc) return rc;
  return ob_protolist_write(context, d);
}

void free_descriptor(ob_this* context, OB_TYPE_DESCRIPTOR* d) {
  if (!(d->slot && (d->slot->word & OB_SLOT_DEFINED))) return;
  free_block(context, d->source);
  d->source = nullptr;
  d->sourceLength = 0;
  free_block(context, d->protoSource);
  d->protoSource = nullptr;
  d->protoSourceLength = 0;
  free_block(context, d->instvarSource);
  d->instvarSource = nullptr;
  d->instvarSourceLength = 0;
  free_block(context, d->forwardSource);
  d->forwardSource = nullptr;
  d->forwardSourceLength = 0;
  switch (slot_kind(d->slot->word)) {
    case OB_SLOT_CLASS:
      free_block(context, d->protoElements);
      free_block(context, d->protos);
      free_block(context, d->indattr);
      release_image_values(context, d);
      free_block(context, d->image);
      free_block(context, d->events);
      free_block(context, d->ownVtable);
      ob_looksym_free(context, &d->routineNames);
      ob_looksym_free(context, &d->fields);
      if (d->routines) ob_del_routlist(context, d->routines);
      free_block(context, d->protoVtable);
      d->protoElements = nullptr;
      d->protos = nullptr;
      d->indattr = nullptr;
      d->image = nullptr;
      d->events = nullptr;
      d->ownVtable = nullptr;
      d->routines = nullptr;
      d->protoVtable = nullptr;
      kvvm::reflect::free_record_caches(*d);
      break;
    case OB_SLOT_ENUM:
      free_block(context, d->enumValues);
      d->enumValues = nullptr;
      break;
    default:
      break;
  }
  d->slot->word = static_cast<std::uint16_t>(d->slot->word & ~OB_SLOT_DEFINED);
}

// ---- Routine entries ----------------------------------------------------------------

void clear_routine(ob_this* context, OB_ROUTINE_ENTRY* e) {
  ob_looksym_free(context, &e->locals);
  if (e->pool) ob_del_conpool(context, e->pool);
  if (e->pcode) ob_del_pcode_blk(context, e->pcode);
  e->pool = nullptr;
  e->pcode = nullptr;
}

// A routine's stored records: its p-code, locals and constant pool.
bool read_routine(ob_this* context, OB_ROUTINE_ENTRY* e, kvstg_pool* pool) {
  e->pcode = ob_pcode_read(context, 100, 32, pool);
  if (!e->pcode || ob_looksym_read(context, &e->locals, pool) != 0) return false;
  e->pool = ob_const_read(context, 100, pool, 1);
  return e->pool != nullptr;
}

// A walk over a routine's stored records that checks them as read_routine
// would, without decoding them, and counts its bytes as the readers would
// when the read is counted. Each step asks once for the bytes up to the next
// length it reads: a failed check fails the routine, whichever it was.
template <bool Counted>
class RoutineWalk {
 public:
  RoutineWalk(const std::uint8_t* p, const std::uint8_t* end) : p_(p), end_(end) {}
  const std::uint8_t* at() const { return p_; }
  // Past one routine; false where read_routine fails for the bytes.
  // *asWritten says whether writing the routine back after decoding gives
  // its stored bytes (lines stored without code are written as none, a
  // lookup size of no whole entry is written rounded down).
  bool routine(bool* asWritten) {
    const std::uint8_t* p = p_;
    // The p-code block: head, code, and lines only behind code; then the
    // locals' header and their pool's header.
    if (!has(p, 6)) return false;
    const std::uint16_t codeSize = get16(p), lineCount = get16(p + 2);
    p += 6;
    std::uint32_t code = 0;
    if (!pcode_stored_bytes(codeSize, lineCount, &code) || !has(p, std::uint64_t{code} + 6 + 8)) return false;
    p += code + 6;
    // The locals' pool, then their lookup table's size.
    const std::uint32_t d1 = get32(p), m1 = get32(p + 4);
    p += 8;
    std::uint64_t pool1 = 0;
    if (!conpool_stored_bytes(d1, m1, &pool1) || !has(p, pool1 + 2)) return false;
    p += pool1;
    const std::uint16_t lookupSize = get16(p);
    p += 2;
    // The lookup table, then the routine's own pool.
    if (!has(p, std::uint64_t{lookupSize} + 8)) return false;
    p += lookupSize;
    const std::uint32_t d2 = get32(p), m2 = get32(p + 4);
    p += 8;
    std::uint64_t pool2 = 0;
    if (!conpool_stored_bytes(d2, m2, &pool2) || !has(p, pool2)) return false;
    p_ = p + pool2;
    if constexpr (Counted) {
      stats_count(OB_IOSRC_PCODE, 6);
      if (codeSize) {
        stats_count(OB_IOSRC_PCODE, codeSize);
        if (lineCount) stats_count(OB_IOSRC_PCODE, 4u * lineCount);
      }
      stats_count(OB_IOSRC_SYMTAB, 6);
      count_pool(d1, m1);
      stats_count(OB_IOSRC_SYMTAB, 2);
      stats_count(OB_IOSRC_SYMTAB, lookupSize);
      count_pool(d2, m2);
    }
    *asWritten = (codeSize || !lineCount) && lookupSize % OB_LOOKUP_ENTRY_SIZE == 0;
    return true;
  }

 private:
  bool has(const std::uint8_t* p, std::uint64_t n) const { return n <= static_cast<std::uint64_t>(end_ - p); }
  static void count_pool(std::uint32_t d, std::uint32_t m) {
    stats_count(OB_IOSRC_CONPOOL, 8);
    if (d) stats_count(OB_IOSRC_CONPOOL, d);
    if (m) stats_count(OB_IOSRC_CONPOOL, m);
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

OB_ROUTLIST* new_routlist(ob_this* context, std::uint32_t growth, kvstg_pool* pool) {
  auto* l = alloc_array<OB_ROUTLIST>(context, 1, pool);
  if (l) l->growth = growth;
  return l;
}

// The routines of a list read outside a group read: decoded now.
bool read_routines(ob_this* context, OB_ROUTLIST* l, kvstg_pool* pool) {
  for (std::uint32_t i = 0; i < l->slots; ++i) {
    OB_ROUTINE_ENTRY& e = l->entries[i];
    e.record = &l->records[i];
    if (e.record->inUse == 1 && !read_routine(context, &e, pool)) return false;
  }
  return true;
}

// The routines of a list read with its group: one whose records check out
// is kept in its stored form (one copy for the list) until first use; one
// that would not be written back as it is stored is decoded now.
template <bool Counted>
bool keep_routines(ob_this* context, OB_ROUTLIST* l, kvstg_pool* pool) {
  const auto* buffer = static_cast<const std::uint8_t*>(context->entryBuffer);
  const std::uint8_t* first = buffer + context->entryCursor;
  RoutineWalk<Counted> walk(first, buffer + context->entryLength);
  bool kept = false;
  for (std::uint32_t i = 0; i < l->slots; ++i) {
    OB_ROUTINE_ENTRY& e = l->entries[i];
    e.record = &l->records[i];
    if (e.record->inUse != 1) continue;
    const std::uint8_t* at = walk.at();
    bool asWritten = false;
    if (!walk.routine(&asWritten)) return false;
    if (asWritten) {
      e.stored = at;  // made to point into the list's copy below
      e.storedSize = static_cast<std::uint32_t>(walk.at() - at);
      kept = true;
      continue;
    }
    // Decoded now from the routine's bytes, which the walk has counted.
    context->entryCursor = static_cast<std::uint32_t>(at - buffer);
    const std::int32_t counted = context->entryStats;
    context->entryStats = 0;
    const bool ok = read_routine(context, &e, pool);
    context->entryStats = counted;
    if (!ok) return false;
  }
  context->entryCursor = static_cast<std::uint32_t>(walk.at() - buffer);
  if (!kept) return true;
  const auto size = static_cast<std::uint32_t>(walk.at() - first);
  l->storedBytes = static_cast<std::uint8_t*>(entry_alloc(context, size, pool));
  if (!l->storedBytes) return false;
  copy_bytes(l->storedBytes, first, size);
  l->storedPool = pool;
  for (std::uint32_t i = 0; i < l->slots; ++i) {
    OB_ROUTINE_ENTRY& e = l->entries[i];
    if (e.stored) e.stored = l->storedBytes + (e.stored - first);
  }
  return true;
}

// Routines are decoded on their first use, from any session and thread:
// one at a time, by a context of the calling thread that traces and counts
// nothing and reads only the routine's stored bytes.
std::mutex& decode_lock() {
  static std::mutex m;
  return m;
}

ob_this* decoding_context() {
  thread_local ob_this c;
  c.storage = group_storage();
  c.logQuiet = true;
  c.entryStats = 0;
  return &c;
}

// Decodes a stored routine in place; on failure (no memory) the routine
// stays stored and nothing of the attempt is kept.
bool decode_routine(OB_ROUTLIST* l, OB_ROUTINE_ENTRY* e) {
  std::lock_guard<std::mutex> hold(decode_lock());
  if (!routine_undecoded(*e)) return true;
  ob_this* c = decoding_context();
  c->entryBuffer = const_cast<std::uint8_t*>(e->stored);
  c->entryLength = e->storedSize;
  c->entryCursor = 0;
  const bool ok = read_routine(c, e, l->storedPool);
  c->entryBuffer = nullptr;
  c->entryLength = c->entryCursor = 0;
  if (!ok) {
    clear_routine(c, e);
    return false;
  }
  __atomic_store_n(&e->stored, nullptr, __ATOMIC_RELEASE);
  return true;
}

}  // namespace

OB_ROUTINE_ENTRY* routine_at(OB_ROUTLIST* l, std::uint32_t n) {
  if (!l || n >= l->slots || !l->entries) return nullptr;
  OB_ROUTINE_ENTRY* e = &l->entries[n];
  if (routine_undecoded(*e) && !decode_routine(l, e)) return nullptr;
  return e;
}

OB_LOOKUP_ENTRY* class_entry(OB_GROUP_DATA* g, std::uint16_t classWord) {
  if (!g || !g->typeSection || classWord == OB_NO_CLASS) return nullptr;
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  OB_LOOKUP_ENTRY* e = lookup_entry(s->classTable.lookup, classWord & 0x3FFF);
  return e && (e->value.style & OB_STYLE_INUSE) ? e : nullptr;
}

OB_TYPE_DESCRIPTOR* type_descriptor(OB_GROUP_DATA* g, std::uint16_t classWord) {
  return entry_descriptor(g, class_entry(g, classWord));
}

OB_TYPE_DESCRIPTOR* entry_descriptor(OB_GROUP_DATA* g, const OB_LOOKUP_ENTRY* e) {
  if (!e || ref_kind(e->value.style) == kRefGlobalIndirect || ref_kind(e->value.style) == 3) return nullptr;
  if (!(e->value.style & OB_STYLE_STORAGE)) return nullptr;
  auto* t = static_cast<OB_TYPEDEF*>(g->typeSection)->table;
  const std::uint32_t index = static_cast<std::uint16_t>(e->value.value);
  if (!t || index >= t->used || !t->descriptors) return nullptr;
  OB_TYPE_DESCRIPTOR* d = &t->descriptors[index];
  return d->slot && (d->slot->word & OB_SLOT_DEFINED) ? d : nullptr;
}

OB_TYPE_DESCRIPTOR* class_descriptor(ob_this* context, OB_GROUP_DATA** g, std::uint16_t* w) {
  // What ob_class_indirect leaves as it is: a class word of the group's own
  // whose entry is in use and direct (not one of the system classes).
  if (context && *g && *w != OB_NO_CLASS && (*w >> 14) != 1) {
    const OB_LOOKUP_ENTRY* e = class_entry(*g, *w);
    if (e && ref_kind(e->value.style) == kRefDirect) {
      context->groupSearchResult = 0;
      return entry_descriptor(*g, e);
    }
  }
  OB_GROUP_DATA* group = *g;
  std::uint16_t word = *w;
  if (!ob_class_indirect(context, &group, &word) || !group) return nullptr;
  *g = group;
  *w = word;
  return type_descriptor(group, word);
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// ---- Type sections ------------------------------------------------------------------

OB_TYPE_TABLE* ob_init_type_descript(std::uint32_t step, ob_this* context, kvstg_pool* pool) {
  OB_ENTER(context, kTraceDecl, u"ob_init_type_descript");
  auto* t = alloc_array<OB_TYPE_TABLE>(context, 1, pool);
  if (!t) return nullptr;
  t->step = step;
  t->slotGrowBytes = step * kSlotSize;
  t->descriptorGrowBytes = step * 158;
  t->defGrowBytes = step * kDefSize;
  return t;
}

OB_TYPEDEF* ob_init_typedef(ob_this* context, std::uint32_t classGrowth, std::uint32_t secondGrowth,
                            kvstg_pool* pool) {
  OB_ENTER(context, kTraceDecl, u"ob_init_typedef");
  auto* s = alloc_array<OB_TYPEDEF>(context, 1, pool);
  if (!s) return nullptr;
  const bool ok = ob_looksym_init(context, &s->classTable, 17, static_cast<std::uint16_t>(classGrowth),
                                  static_cast<std::uint16_t>(classGrowth * 12), pool) &&
                  ob_looksym_init(context, &s->enumNames, 17, static_cast<std::uint16_t>(secondGrowth),
                                  static_cast<std::uint16_t>(secondGrowth * 12), pool) &&
                  (s->names = ob_init_conpool(context, 100, pool)) != nullptr &&
                  (s->signatures = ob_init_conpool(context, 100, pool)) != nullptr &&
                  (s->table = ob_init_type_descript(classGrowth, context, pool)) != nullptr;
  if (!ok) {
    ob_free_typedef(context, s);
    return nullptr;
  }
  return s;
}

void ob_free_typedef(ob_this* context, OB_TYPEDEF* s) {
  const kvvm::ob::LookupsChanging changing;
  if (!s) return;
  if (OB_TYPE_TABLE* t = s->table) {
    for (std::uint32_t i = 0; i < t->used && t->descriptors; ++i) free_descriptor(context, &t->descriptors[i]);
    free_block(context, t->slots);
    free_block(context, t->descriptors);
    free_block(context, t->defs);
    free_block(context, t);
  }
  ob_looksym_free(context, &s->classTable);
  ob_looksym_free(context, &s->enumNames);
  if (s->names) ob_del_conpool(context, s->names);
  if (s->signatures) ob_del_conpool(context, s->signatures);
  free_block(context, s);
}

std::uint16_t ob_add_type_descript(OB_GROUP_DATA* g, ob_this* context, std::uint16_t slotKind,
                                   std::uint16_t classWord) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_add_type_descript");
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  OB_TYPE_TABLE* t = s ? s->table : nullptr;
  if (!t) return 0xFFFF;
  if (t->used >= t->slotCapacity && !grow_slots(context, t, g->subPool)) return 0xFFFF;
  const auto number = static_cast<std::uint16_t>(t->used);
  OB_TYPE_DESCRIPTOR* d = &t->descriptors[number];
  OB_SLOT* slot = &t->slots[number];
  *slot = OB_SLOT{};
  slot->word = static_cast<std::uint16_t>(OB_SLOT_DEFINED | ((slotKind & 7) << 1));
  slot->classWord = classWord;
  reset_descriptor(d, slot);
  if (slotKind == OB_SLOT_CLASS) {
    if (t->defsUsed >= t->defCapacity && !grow_defs(context, t, g->subPool)) return 0xFFFF;
    d->classDef = &t->defs[t->defsUsed];
    *d->classDef = OB_CLASS_DEF{};
    d->classDef->w[7] = 0xFFFF;
    if (!init_class_parts(context, d, g->subPool)) return 0xFFFF;
    ++t->defsUsed;
  }
  ++t->used;
  return number;
}

void ob_del_type_descript(std::uint16_t number, OB_TYPEDEF* s) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_TABLE* t = s ? s->table : nullptr;
  if (!t || number >= t->used) return;
  // The descriptor's blocks go back to the storage of the calling thread's session.
  if (ob_this* context = seams().rt_get_current_this()) free_descriptor(context, &t->descriptors[number]);
}

std::int32_t ob_protolist_read(ob_this* context, OB_TYPE_DESCRIPTOR* d, kvstg_pool* pool) {
  if (!d || !d->classDef) return 0;
  const std::uint16_t protos = d->classDef->w[OB_CDEF_PROTOS];
  if (!read_records<true>(context, &d->protos, protos, kProtoSize, OB_IOSRC_CLASS, pool, get_proto)) return 0;
  if (protos) {
    d->protoElements = static_cast<OB_PROTO_ELEMENT*>(
        entry_alloc(context, protos * static_cast<std::uint32_t>(sizeof(OB_PROTO_ELEMENT)), pool));
    if (!d->protoElements) return 0;
    for (std::uint32_t i = 0; i < protos; ++i) d->protoElements[i] = OB_PROTO_ELEMENT{&d->protos[i], 0};
  }
  return 1;
}

OB_TYPEDEF* ob_typedef_read(ob_this* context, std::uint32_t step, OB_GROUP_DATA* g, kvstg_pool* pool) {
  OB_ENTER(context, kTraceRecords, u"ob_typedef_read");
  const std::uint8_t* counts = entry_take(context, 4, OB_IOSRC_TYPEDEF);
  if (!counts) return nullptr;
  const std::uint16_t slotCount = get16(counts);
  const std::uint16_t defCount = get16(counts + 2);
  auto* s = alloc_array<OB_TYPEDEF>(context, 1, pool);
  if (!s) return nullptr;
  s->table = ob_init_type_descript(step, context, pool);
  bool ok = s->table != nullptr;
  ok = ok && (s->names = ob_const_read(context, 100, pool, 1)) != nullptr;
  ok = ok && (s->signatures = ob_const_read(context, 100, pool, 1)) != nullptr;
  ok = ok && ob_looksym_read(context, &s->classTable, pool) == 0;
  ok = ok && ob_looksym_read(context, &s->enumNames, pool) == 0;
  if (!ok) {
    ob_free_typedef(context, s);
    return nullptr;
  }
  OB_TYPE_TABLE* t = s->table;
  t->defsUsed = t->defCapacity = defCount;
  if (slotCount == 0) return s;  // the section ends here, whatever D says
  t->defsUsed = t->defCapacity = 0;
  OB_CLASS_DEF* defs = nullptr;
  ok = read_records<true>(context, &t->slots, slotCount, kSlotSize, OB_IOSRC_TYPEDEF, pool, get_slot);
  ok = ok && read_records<true>(context, &defs, defCount, kDefSize, OB_IOSRC_TYPEDEF, pool,
                                [](const std::uint8_t* in, OB_CLASS_DEF* d) {
                                  for (int i = 0; i < 16; ++i) d->w[i] = get16(in + 2 * i);
                                });
  t->defs = defs;
  t->descriptors = ok ? alloc_array<OB_TYPE_DESCRIPTOR>(context, slotCount, pool) : nullptr;
  if (!t->descriptors) {
    ob_free_typedef(context, s);
    return nullptr;
  }
  t->slotCapacity = slotCount;
  t->defCapacity = defCount;
  t->slotBytes = slotCount * kSlotSize;
  t->descriptorBytes = slotCount * static_cast<std::uint32_t>(sizeof(OB_TYPE_DESCRIPTOR));
  t->defBytes = defCount * kDefSize;
  std::uint32_t nextDef = 0;
  for (std::uint32_t i = 0; i < slotCount && ok; ++i) {
    OB_TYPE_DESCRIPTOR* d = &t->descriptors[i];
    init_descriptor(d, &t->slots[i]);  // the block is zeroed
    t->used = i + 1;
    const std::uint16_t word = t->slots[i].word;
    if (!(word & OB_SLOT_DEFINED)) continue;
    OB_TRACE(context, kTraceRecords, u"Class slot = %d\n", static_cast<std::int32_t>(i));
    if (slot_kind(word) == OB_SLOT_CLASS) {
      // Each defined class takes the next class-definition record; an entry
      // with fewer records than classes is damaged.
      if (nextDef >= defCount) {
        ok = false;
        break;
      }
      d->classDef = &t->defs[nextDef++];
      t->defsUsed = nextDef;
      ok = read_class_body(context, d, pool);
    } else if (slot_kind(word) == OB_SLOT_ENUM) {
      ok = read_records<true>(context, &d->enumValues, t->slots[i].w4, 8, OB_IOSRC_CLASS, pool,
                              [](const std::uint8_t* in, OB_ENUM_VALUE* v) {
                                *v = OB_ENUM_VALUE{get32(in), static_cast<std::int16_t>(get16(in + 4)), get16(in + 6)};
                              });
    }
  }
  t->used = slotCount;
  t->defsUsed = defCount;
  if (!ok) {
    ob_free_typedef(context, s);
    return nullptr;
  }
  (void)g;
  return s;
}

std::uint32_t ob_typedef_write(ob_this* context, OB_GROUP_DATA* g) {
  OB_ENTER(context, kTraceRecords, u"ob_typedef_write");
  auto* s = static_cast<OB_TYPEDEF*>(g->typeSection);
  if (!s || !s->table) return OB_IO_WRITE;
  OB_TYPE_TABLE* t = s->table;
  std::uint8_t counts[4];
  put16(counts, static_cast<std::uint16_t>(t->used));
  put16(counts + 2, static_cast<std::uint16_t>(t->defsUsed));
  std::uint32_t rc = ob_write(context, counts, 4);
  if (!rc) rc = ob_const_write(context, s->names);
  if (!rc) rc = ob_const_write(context, s->signatures);
  if (!rc) rc = ob_looksym_write(context, &s->classTable);
  if (!rc) rc = ob_looksym_write(context, &s->enumNames);
  if (rc || t->used == 0) return rc;
  OB_TRACE(context, kTraceRecords, u"Begin class entry loop, no_slots = %d, no_def_slots = %d\n",
           static_cast<std::int32_t>(t->used), static_cast<std::int32_t>(t->defsUsed));
  rc = write_records(context, t->slots, t->used, kSlotSize, put_slot);
  if (!rc && t->defsUsed) {
    rc = write_records(context, t->defs, t->defsUsed, kDefSize, [](std::uint8_t* o, const OB_CLASS_DEF& d) {
      for (int i = 0; i < 16; ++i) put16(o + 2 * i, d.w[i]);
    });
  }
  for (std::uint32_t i = 0; i < t->used && !rc; ++i) {
    OB_TYPE_DESCRIPTOR* d = &t->descriptors[i];
    if (!(t->slots[i].word & OB_SLOT_DEFINED)) continue;
    OB_TRACE(context, kTraceRecords, u"Class slot = %d\n", static_cast<std::int32_t>(i));
    const std::uint16_t kind = slot_kind(t->slots[i].word);
    if (kind == OB_SLOT_CLASS && d->classDef) {
      rc = write_class_body(context, d);
    } else if (kind == OB_SLOT_ENUM) {
      if (t->slots[i].w4 && !d->enumValues) return OB_IO_WRITE;
      rc = write_records(context, d->enumValues, t->slots[i].w4, 8, [](std::uint8_t* o, const OB_ENUM_VALUE& v) {
        put32(o, v.name);
        put16(o + 4, static_cast<std::uint16_t>(v.value));
        put16(o + 6, v.spare);
      });
    }
  }
  return rc;
}

// ---- Routine lists ------------------------------------------------------------------

OB_ROUTLIST* ob_init_routlist(ob_this* context, std::uint32_t growth, kvstg_pool* pool) {
  OB_ENTER(context, kTraceDecl, u"ob_init_routlist");
  return new_routlist(context, growth, pool);
}

std::uint32_t ob_reserve_routines(ob_this* context, OB_ROUTLIST* l, std::uint32_t n, kvstg_pool* pool) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_reserve_routines");
  const std::uint32_t free = l->slots - l->inUse;
  if (n > free) {
    const std::uint32_t slots = l->inUse + n;
    if (slots > 0xFFFF) return 0xFFFF;
    void* entries = l->entries ? ob_pool_realloc(context, l->entries, slots * sizeof(OB_ROUTINE_ENTRY), pool)
                               : ob_pool_alloc(context, slots * sizeof(OB_ROUTINE_ENTRY), pool);
    if (!entries) return 0xFFFF;
    l->entries = static_cast<OB_ROUTINE_ENTRY*>(entries);
    void* records = l->records ? ob_pool_realloc(context, l->records, slots * sizeof(OB_ROUTINE_RECORD), pool)
                               : ob_pool_alloc(context, slots * sizeof(OB_ROUTINE_RECORD), pool);
    if (!records) return 0xFFFF;
    l->records = static_cast<OB_ROUTINE_RECORD*>(records);
    for (std::uint32_t i = 0; i < l->slots; ++i) l->entries[i].record = &l->records[i];
    for (std::uint32_t i = l->slots; i < slots; ++i) {
      std::memset(static_cast<void*>(&l->entries[i]), 0, sizeof(OB_ROUTINE_ENTRY));
      l->records[i] = OB_ROUTINE_RECORD{0, 0};
      l->entries[i].record = &l->records[i];
    }
    l->slots = static_cast<std::uint16_t>(slots);
    l->entryAlloc = l->entryUsed = slots * static_cast<std::uint32_t>(sizeof(OB_ROUTINE_ENTRY));
    l->recordAlloc = l->recordUsed = slots * 4;
  }
  const std::uint32_t first = l->inUse;
  l->inUse += n;
  return first;
}

std::uint16_t ob_add_routine(ob_this* context, OB_ROUTLIST* l, std::uint16_t kind, std::uint16_t proto,
                             kvstg_pool* pool) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_add_routine");
  const std::uint32_t index = ob_reserve_routines(context, l, 1, pool);
  if (index == 0xFFFF || index > 0x7FFF) return 0xFFFF;
  OB_ROUTINE_ENTRY& e = l->entries[index];
  e.record->inUse = 1;
  e.record->proto = proto;
  if (!ob_looksym_init(context, &e.locals, 8, 16, 100, pool)) return 0xFFFF;
  e.pool = ob_init_conpool(context, 100, pool);
  e.pcode = ob_init_pcode_blk(context, 100, 32, pool);
  if (!e.pool || !e.pcode) return 0xFFFF;
  return static_cast<std::uint16_t>((kind << 15) | index);
}

void ob_del_routine(ob_this* context, OB_ROUTINE_ENTRY* e) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_del_routine");
  if (!e) return;
  if (e->record && e->record->inUse) {
    e->record->inUse = 0;
    clear_routine(context, e);
  }
  e->stored = nullptr;  // stored bytes go with the list
  e->storedSize = 0;
  if (e->sourceSize) free_block(context, e->source);
  e->source = nullptr;
  e->sourceSize = 0;
}

void ob_del_routlist(ob_this* context, OB_ROUTLIST* l) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_del_routlist");
  if (!l) return;
  for (std::uint32_t i = 0; i < l->slots && l->entries; ++i) ob_del_routine(context, &l->entries[i]);
  free_block(context, l->entries);
  free_block(context, l->records);
  free_block(context, l->storedBytes);
  free_block(context, l);
}

std::int32_t ob_clear_routlist_pcode(ob_this* context, OB_ROUTLIST* l) {
  const kvvm::ob::LookupsChanging changing;
  for (std::uint32_t i = 0; l && i < l->slots; ++i) {
    OB_ROUTINE_ENTRY* e = routine_at(l, i);
    if (!e) return 0;
    if (OB_PCODE_BLOCK* p = e->pcode) {
      const std::int32_t rc = ob_clear_pcode_blk(context, p);
      if (rc != 1) return rc;
    }
  }
  return 1;
}

std::uint32_t ob_routlist_write(ob_this* context, OB_ROUTLIST* l) {
  OB_ENTER(context, kTraceRecords, u"ob_routlist_write");
  l->recordUsed = l->inUse * 4;
  std::uint8_t count[2];
  put16(count, static_cast<std::uint16_t>(l->inUse));
  std::uint32_t rc = ob_write(context, count, 2);
  if (rc) return rc;
  rc = write_records(context, l->records, l->inUse, 4, [](std::uint8_t* o, const OB_ROUTINE_RECORD& r) {
    put16(o, r.inUse);
    put16(o + 2, r.proto);
  });
  for (std::uint32_t i = 0; i < l->inUse && !rc; ++i) {
    OB_ROUTINE_ENTRY& e = l->entries[i];
    if (e.record->inUse != 1) continue;
    if (routine_undecoded(e)) {
      rc = ob_write(context, e.stored, e.storedSize);
      continue;
    }
    if (!e.pcode || !e.pool || !e.locals.lookup) return OB_IO_WRITE;
    rc = ob_pcode_write(context, e.pcode);
    if (!rc) rc = ob_looksym_write(context, &e.locals);
    if (!rc) rc = ob_const_write(context, e.pool);
  }
  return rc;
}

OB_ROUTLIST* ob_routlist_read(ob_this* context, std::uint32_t growth, kvstg_pool* pool) {
  OB_ENTER(context, kTraceRecords, u"ob_routlist_read");
  std::uint16_t n = 0;
  if (!entry_u16(context, &n, OB_IOSRC_ROUTINE)) return nullptr;
  // With tracing off the new list's trace scope is skipped.
  OB_ROUTLIST* l =
      TraceScope::quiet(context) ? new_routlist(context, growth, pool) : ob_init_routlist(context, growth, pool);
  if (!l) return nullptr;
  if (!n) return l;
  bool ok = read_records<true>(context, &l->records, n, 4, OB_IOSRC_ROUTINE, pool,
                               [](const std::uint8_t* in, OB_ROUTINE_RECORD* r) {
                                 *r = OB_ROUTINE_RECORD{get16(in), get16(in + 2)};
                               });
  l->entries = ok ? alloc_array<OB_ROUTINE_ENTRY>(context, n, pool) : nullptr;
  if (!l->entries) {
    ob_del_routlist(context, l);
    return nullptr;
  }
  l->slots = n;
  l->inUse = n;
  l->entryAlloc = l->entryUsed = n * static_cast<std::uint32_t>(sizeof(OB_ROUTINE_ENTRY));
  l->recordAlloc = l->recordUsed = n * 4u;
  if (ok) {
    const bool later = context->entryBulk && context->entryBulk->pool == pool;
    ok = !later ? read_routines(context, l, pool)
                : entry_counts(context) ? keep_routines<true>(context, l, pool) : keep_routines<false>(context, l, pool);
  }
  if (!ok) {
    ob_del_routlist(context, l);
    return nullptr;
  }
  return l;
}

}  // extern "C"
