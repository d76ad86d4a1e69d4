// The global symbol table of a group.
#include "vm/objmgr/obglbsym.h"

#include <cstring>

#include "platform/text/text.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obvalue.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceDecl = 20;
constexpr std::uint32_t kEntrySize = 12;
constexpr std::uint32_t kOldEntrySize = 10;

// The index of the entry of that kind, state and name (without case), or 0xFFFF.
std::uint32_t find(const OB_GROUP_DATA* g, const char16_t* name, std::uint16_t kind, std::uint16_t state) {
  const OB_GLBSYM* t = g->glbsym;
  for (std::uint32_t i = 0; t && i < t->count; ++i) {
    const OB_GLBSYM_ENTRY& e = t->entries[i];
    if (ob_glbsym_kind(e) != kind || ob_glbsym_state(e) != state) continue;
    const char16_t* text = glbsym_name(g, e);
    if (text && kvp::text::lstrcmpi(text, name) == 0) return i;
  }
  return 0xFFFF;
}

// The entry of that kind, state and name, made when there is none.
OB_GLBSYM_ENTRY* find_or_add(ob_this* context, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t kind,
                             std::uint16_t state, std::uint32_t* index, bool* added) {
  *added = false;
  OB_GLBSYM* t = g ? g->glbsym : nullptr;
  if (!t || !name) return nullptr;
  std::uint32_t i = find(g, name, kind, state);
  if (i != 0xFFFF) {
    *index = i;
    return &t->entries[i];
  }
  // The count is stored as a u16: the table holds 65,535 entries at most.
  if (t->count >= OB_GLBSYM_MAX) return nullptr;
  if (t->capacity <= t->count) {
    const std::uint32_t step = t->growStep ? t->growStep : 1;
    std::uint32_t capacity = t->capacity + step;
    if (capacity > OB_GLBSYM_MAX) capacity = OB_GLBSYM_MAX;
    const std::uint32_t bytes = capacity * static_cast<std::uint32_t>(sizeof(OB_GLBSYM_ENTRY));
    void* grown = t->entries ? ob_pool_realloc(context, t->entries, bytes, t->subPool)
                             : ob_pool_alloc(context, bytes, t->subPool);
    if (!grown) return nullptr;
    t->entries = static_cast<OB_GLBSYM_ENTRY*>(grown);
    t->capacity = static_cast<std::uint16_t>(capacity);
    t->allocatedBytes = capacity * kEntrySize;
  }
  const std::uint32_t name_offset = conpool_add_text(context, g->pool, name);
  if (name_offset == OB_CONST_FAILED) return nullptr;
  i = t->count++;
  OB_GLBSYM_ENTRY& e = t->entries[i];
  e = OB_GLBSYM_ENTRY{name_offset, 0, 0, 0, static_cast<std::uint16_t>((kind & 7) | ((state & 3) << 3))};
  *index = i;
  *added = true;
  return &e;
}

OB_GLBSYM* new_table(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool) {
  auto* t = static_cast<OB_GLBSYM*>(entry_alloc(context, sizeof(OB_GLBSYM), subPool));
  if (!t) return nullptr;
  std::memset(t, 0, sizeof *t);
  t->growStep = growStep;
  t->growBytes = growStep * kEntrySize;
  t->subPool = subPool;
  return t;
}

OB_GLBSYM* read_table(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool, bool old) {
  std::uint16_t n = 0;
  if (!entry_u16(context, &n, OB_IOSRC_GLBSYM)) return nullptr;
  const std::uint32_t size = n * (old ? kOldEntrySize : kEntrySize);
  if (size > entry_left(context)) return nullptr;
  OB_GLBSYM* t = new_table(context, growStep, subPool);
  if (!t) return nullptr;
  if (n) {
    t->entries = static_cast<OB_GLBSYM_ENTRY*>(entry_alloc(context, n * sizeof(OB_GLBSYM_ENTRY), subPool));
    if (!t->entries) {
      kvstg_fee(context->storage, t);
      return nullptr;
    }
    const std::uint8_t* in = entry_take(context, size, OB_IOSRC_GLBSYM);
    for (std::uint32_t i = 0; i < n; ++i) {
      OB_GLBSYM_ENTRY& e = t->entries[i];
      if (old) {
        const std::uint8_t* p = in + i * kOldEntrySize;
        e = OB_GLBSYM_ENTRY{get16(p), get16(p + 2), get16(p + 4), get16(p + 6), get16(p + 8)};
      } else {
        const std::uint8_t* p = in + i * kEntrySize;
        e = OB_GLBSYM_ENTRY{get32(p), get16(p + 4), get16(p + 6), get16(p + 8), get16(p + 10)};
      }
    }
  }
  t->capacity = n;
  t->count = n;
  t->allocatedBytes = n * kEntrySize;
  return t;
}

}  // namespace

const char16_t* glbsym_name(const OB_GROUP_DATA* group, const OB_GLBSYM_ENTRY& entry) {
  return group ? conpool_text(group->pool, entry.name) : nullptr;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

OB_GLBSYM* ob_init_glbsym(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool) {
  OB_ENTER(context, kTraceDecl, u"ob_init_glbsym");
  return new_table(context, growStep, subPool);
}

std::uint16_t ob_add_glbsym_var(ob_this* context, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t state,
                                std::uint16_t type, std::uint16_t lookupIndex) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_add_glbsym_var");
  std::uint32_t i = 0;
  bool added = false;
  OB_GLBSYM_ENTRY* e = find_or_add(context, g, name, OB_GLB_VARIABLE, state, &i, &added);
  if (!e) return 0xFFFF;
  if (added) e->flags = static_cast<std::uint16_t>(e->flags & ~0x0060u);
  e->second = type;
  e->third = lookupIndex;
  return static_cast<std::uint16_t>(i);
}

std::uint16_t ob_add_glbsym_class(ob_this* context, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t state,
                                  std::uint16_t level, std::uint16_t first, std::uint16_t classWord,
                                  std::uint16_t second) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_add_glbsym_class");
  std::uint32_t i = 0;
  bool added = false;
  OB_GLBSYM_ENTRY* e = find_or_add(context, g, name, OB_GLB_CLASS, state, &i, &added);
  if (!e) return 0xFFFF;
  if (added) {
    e->flags = static_cast<std::uint16_t>((e->flags & ~0x0F80u) | ((level & 7) << 7));
  } else if (level < ob_glbsym_level(*e)) {
    e->flags = static_cast<std::uint16_t>((e->flags & ~0x0380u) | ((level & 7) << 7));
  }
  e->first = first;
  e->second = second;
  e->third = classWord;
  return static_cast<std::uint16_t>(i);
}

std::uint16_t ob_add_glbsym_func(ob_this* context, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t state,
                                 std::uint16_t second, std::uint16_t third) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_add_glbsym_func");
  std::uint32_t i = 0;
  bool added = false;
  OB_GLBSYM_ENTRY* e = find_or_add(context, g, name, OB_GLB_FUNCTION, state, &i, &added);
  if (!e) return 0xFFFF;
  e->second = second;
  e->third = third;
  return static_cast<std::uint16_t>(i);
}

OB_GLBSYM_ENTRY* ob_glbsym_decl_search(ob_this* context, OB_GROUP_DATA* g, const char16_t* name,
                                       std::uint16_t kind) {
  OB_ENTER(context, kTraceDecl, u"ob_glbsym_decl_search");
  if (!g || !g->glbsym || !name) return nullptr;
  // A name qualified with a namespace finds the unqualified declaration.
  const char16_t* plain = name;
  for (const char16_t* p = name; *p; ++p) {
    if (*p == u':') plain = p + 1;
  }
  const std::uint32_t i = find(g, plain, kind, OB_GLB_DECLARATION);
  return i == 0xFFFF ? nullptr : &g->glbsym->entries[i];
}

OB_GLBSYM_ENTRY* ob_next_glbsym_ref(ob_this*, OB_GLBSYM* t, std::uint32_t* index) {
  if (!t || !index) return nullptr;
  while (*index < t->count) {
    OB_GLBSYM_ENTRY& e = t->entries[(*index)++];
    if (ob_glbsym_state(e) == OB_GLB_REFERENCE) return &e;
  }
  return nullptr;
}

void ob_update_class_ref_level(ob_this*, OB_GLBSYM* t, std::uint32_t index, std::uint16_t level,
                               std::uint16_t flag) {
  const kvvm::ob::LookupsChanging changing;
  if (!t || index >= t->count) return;
  OB_GLBSYM_ENTRY& e = t->entries[index];
  if (level < ob_glbsym_level(e)) {
    e.flags = static_cast<std::uint16_t>((e.flags & ~0x0780u) | ((level & 7) << 7) | ((flag & 1) << 10));
  }
}

void* ob_get_global_var_records(ob_this* context, OB_GROUP_DATA* g, std::uint16_t type, std::uint16_t* count) {
  OB_ENTER(context, kTraceDecl, u"ob_get_global_var_records");
  if (count) *count = 0;
  if (!g || !g->glbsym) return nullptr;
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < g->glbsym->count; ++i) {
    const OB_GLBSYM_ENTRY& e = g->glbsym->entries[i];
    n += ob_glbsym_state(e) == OB_GLB_DECLARATION && e.second == type;
  }
  if (!n) return nullptr;
  // In memory the name field holds a pointer: records are pointer-sized there.
  constexpr std::uint32_t kRecord = kGlobalVarRecordSize + sizeof(void*) - 4;
  auto* block = static_cast<std::uint8_t*>(kvstg_alc(context->storage, n * kRecord, context->infoPool));
  if (!block) return nullptr;
  std::memset(block, 0, n * kRecord);
  std::uint8_t* out = block;
  for (std::uint32_t i = 0; i < g->glbsym->count; ++i) {
    const OB_GLBSYM_ENTRY& e = g->glbsym->entries[i];
    if (ob_glbsym_state(e) != OB_GLB_DECLARATION || e.second != type) continue;
    const char16_t* text = glbsym_name(g, e);
    std::memcpy(out + 8, &text, sizeof text);
    out += kRecord;
  }
  if (count) *count = static_cast<std::uint16_t>(n);
  return block;
}

OB_GLBSYM_ENTRY* ob_copy_glbsym_entries(ob_this* context, OB_GLBSYM* t, kvstg_pool* subPool) {
  if (!t || !t->capacity || !t->entries) return nullptr;
  const std::uint32_t bytes = t->capacity * static_cast<std::uint32_t>(sizeof(OB_GLBSYM_ENTRY));
  auto* copy = static_cast<OB_GLBSYM_ENTRY*>(kvstg_alc(context->storage, bytes, subPool));
  if (copy) std::memcpy(copy, t->entries, bytes);
  return copy;
}

std::uint32_t ob_glbsym_write(ob_this* context, OB_GLBSYM* t) {
  OB_ENTER(context, kTraceRecords, u"ob_glbsym_write");
  t->capacity = static_cast<std::uint16_t>(t->count);
  t->allocatedBytes = t->count * kEntrySize;
  std::uint8_t count[2];
  put16(count, t->capacity);
  if (std::uint32_t rc = ob_write(context, count, 2)) return rc;
  if (!t->count) return OB_IO_OK;
  auto* out = static_cast<std::uint8_t*>(kvstg_alc(context->storage, t->count * kEntrySize, nullptr));
  if (!out) return OB_IO_WRITE;
  for (std::uint32_t i = 0; i < t->count; ++i) {
    std::uint8_t* p = out + i * kEntrySize;
    const OB_GLBSYM_ENTRY& e = t->entries[i];
    put32(p, e.name);
    put16(p + 4, e.first);
    put16(p + 6, e.second);
    put16(p + 8, e.third);
    put16(p + 10, e.flags);
  }
  const std::uint32_t rc = ob_write(context, out, t->count * kEntrySize);
  kvstg_fee(context->storage, out);
  return rc;
}

OB_GLBSYM* ob_glbsym_read(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool) {
  OB_ENTER(context, kTraceRecords, u"ob_glbsym_read");
  return read_table(context, growStep, subPool, false);
}

OB_GLBSYM* ob_old_glbsym_read(ob_this* context, std::uint32_t growStep, kvstg_pool* subPool) {
  OB_ENTER(context, kTraceRecords, u"ob_old_glbsym_read");
  return read_table(context, growStep, subPool, true);
}

}  // extern "C"
