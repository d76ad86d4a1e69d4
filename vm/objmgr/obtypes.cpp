// Types of a group: declarations, look-ups, ancestry and enumerations.
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obtypes.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/text/text.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"
#include "vm/reflect/rfhook.h"

namespace kvvm::ob {

namespace {

constexpr std::int32_t kTraceDecl = 20;
constexpr std::int32_t kTraceInherit = 22;
constexpr std::int32_t kTraceNames = 24;
constexpr std::uint16_t kClassStyle = 0x1500;
// A chain longer than this is a loop in damaged data.
constexpr int kMaxChain = 4096;

OB_TYPEDEF* section_of(OB_GROUP_DATA* g) { return g ? static_cast<OB_TYPEDEF*>(g->typeSection) : nullptr; }

void set_status(std::int32_t* status, std::int32_t value) {
  if (status) *status = value;
}

bool is_system_group(const ob_this* context, const OB_GROUP_DATA* g) {
  return g && (g == context->systemGroup || g->groupId == 0);
}

// The process-wide iteration over a group's types.
struct TypeIteration {
  OB_GROUP_DATA* group = nullptr;
  std::uint32_t next = 0;
};
TypeIteration g_iteration;

// Enumeration items declared since the last close.
std::vector<OB_ENUM_VALUE>& pending() {
  static std::vector<OB_ENUM_VALUE> items;
  return items;
}

// The class that the chain reaches next: the ancestor of a resolved class.
bool ancestor_of(ob_this* context, OB_GROUP_DATA** g, std::uint16_t* w) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, *w);
  if (!d || !d->classDef) return false;
  *w = d->classDef->w[OB_CDEF_ANCESTOR];
  return resolve_class(context, g, w);
}

bool is_plain_class(OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  return d && d->classDef && slot_kind(d->slot->word) == OB_SLOT_CLASS;
}

bool autoinstantiate(OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  return d && (d->slot->word & OB_SLOT_AUTOINSTANTIATE);
}

// Whether (g2, c2), resolved, is a proper ancestor of the resolved (g1, c1).
bool proper_ancestor(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA* g2, std::uint16_t c2) {
  for (int i = 0; i < kMaxChain && ancestor_of(context, &g1, &c1); ++i) {
    if (g1 == g2 && c1 == c2) return true;
  }
  return false;
}

const char16_t* enum_item_text(OB_GROUP_DATA* g, std::uint32_t offset) {
  OB_TYPEDEF* s = section_of(g);
  return s ? conpool_text(s->enumNames.pool, offset) : nullptr;
}

// The enumeration descriptor of a type word, or null.
OB_TYPE_DESCRIPTOR* enum_descriptor(ob_this* context, OB_GROUP_DATA** g, std::uint16_t type) {
  const std::uint16_t kind = type >> 14;
  if (kind != 1 && kind != 2) return nullptr;
  std::uint16_t w = type;
  if (!resolve_class(context, g, &w)) return nullptr;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, w);
  return d && slot_kind(d->slot->word) == OB_SLOT_ENUM ? d : nullptr;
}

}  // namespace

bool resolve_class(ob_this* context, OB_GROUP_DATA** g, std::uint16_t* w) {
  if (!g || !*g || !w || *w == OB_NO_CLASS) return false;
  void* group = *g;
  std::uint16_t word = *w;
  if (!seams().class_indirect(context, &group, &word) || !group) return false;
  *g = static_cast<OB_GROUP_DATA*>(group);
  *w = word;
  return true;
}

const char16_t* class_name(OB_GROUP_DATA* g, std::uint16_t w) {
  OB_TYPEDEF* s = section_of(g);
  return s && w != OB_NO_CLASS ? lookup_name(s->classTable.lookup, w & 0x3FFF) : nullptr;
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

extern "C" {

// ---- Declaring ------------------------------------------------------------------------

std::uint16_t ob_type_declare_class(ob_this* context, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t kindBits,
                                    std::uint16_t slotKind, std::uint16_t ancestor, std::uint16_t within,
                                    std::int32_t autoinst, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPEDEF* s = section_of(g);
  std::int32_t st = 0;
  const std::uint16_t index = s ? ob_looksym_declare(context, &s->classTable, name, &st) : OB_NO_INDEX;
  if (index == OB_NO_INDEX || index > 0x3FFF) {
    set_status(status, 1);
    return OB_NO_CLASS;
  }
  const auto word = static_cast<std::uint16_t>(index | ((kindBits & 3) << 14));
  OB_LOOKUP_ENTRY* e = &s->classTable.lookup->entries[index];
  std::uint16_t number = static_cast<std::uint16_t>(e->value.value);
  if (!(e->value.style & OB_STYLE_STORAGE) || ref_kind(e->value.style) == kRefGlobalIndirect) {
    number = ob_add_type_descript(g, context, slotKind, word);
    if (number == 0xFFFF) {
      set_status(status, 1);
      return OB_NO_CLASS;
    }
    e = &s->classTable.lookup->entries[index];
    e->value.value = number;
    e->value.style = kClassStyle;
    e->value.type = 0;
  }
  set_status(status, 0);
  OB_TYPE_DESCRIPTOR* d = &s->table->descriptors[number];
  if (slotKind == OB_SLOT_INHERITED) {
    d->slot->w4 = ancestor;
    d->slot->w6 = within;
    return word;
  }
  if (slotKind != OB_SLOT_CLASS || !d->classDef) return word;
  d->classDef->w[OB_CDEF_ANCESTOR] = ancestor;
  d->classDef->w[OB_CDEF_WITHIN] = within;
  bool flag = autoinst != 0;
  if (!flag && ancestor != OB_NO_CLASS) {
    OB_GROUP_DATA* ag = g;
    std::uint16_t aw = ancestor;
    flag = resolve_class(context, &ag, &aw) && autoinstantiate(ag, aw);
  }
  d = &s->table->descriptors[number];
  d->slot->word = static_cast<std::uint16_t>(flag ? d->slot->word | OB_SLOT_AUTOINSTANTIATE
                                                  : d->slot->word & ~OB_SLOT_AUTOINSTANTIATE);
  return word;
}

std::uint16_t ob_type_declare(ob_this* context, OB_GROUP_DATA* g, const char16_t* name, std::uint16_t kindBits,
                              std::uint16_t slotKind, std::uint16_t ancestor, std::uint16_t within,
                              std::int32_t autoinst, std::int32_t* status) {
  OB_ENTER(context, kTraceDecl, u"ob_type_declare");
  OB_TRACE(context, kTraceInherit, u"In ob_type_declare, declaring type: %s\n", name ? name : u"");
  const std::uint16_t word =
      ob_type_declare_class(context, g, name, kindBits, slotKind, ancestor, within, autoinst, status);
  if (slotKind == OB_SLOT_CLASS && word != OB_NO_CLASS) {
    if (ancestor == OB_NO_CLASS) {
      seams().build_proto_vtable(context, g, word);
    } else {
      std::int32_t typesStatus = 0;
      ob_type_declare_vtab(context, g, word, ancestor, &typesStatus);
    }
  }
  OB_TRACE(context, kTraceInherit, u"In ob_type_declare, class id returned: %4x\n", static_cast<std::uint32_t>(word));
  return word;
}

std::uint16_t ob_inherited_type_declare(ob_this* context, OB_GROUP_DATA* g, const char16_t* name,
                                        std::uint16_t kindBits, std::uint16_t secondary, std::uint16_t primaryLocal,
                                        std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_inherited_type_declare");
  OB_TRACE(context, kTraceInherit, u"In ob_inherited_type_declare, declaring type: %s\n", name ? name : u"");
  OB_TYPEDEF* s = section_of(g);
  std::int32_t st = 0;
  const std::uint16_t index = s ? ob_looksym_declare(context, &s->classTable, name, &st) : OB_NO_INDEX;
  if (index == OB_NO_INDEX || index > 0x3FFF) {
    set_status(status, 1);
    return OB_NO_CLASS;
  }
  const auto word = static_cast<std::uint16_t>(index | ((kindBits & 3) << 14));
  OB_LOOKUP_ENTRY* e = &s->classTable.lookup->entries[index];
  std::uint16_t number = static_cast<std::uint16_t>(e->value.value);
  if (!(e->value.style & OB_STYLE_STORAGE) || ref_kind(e->value.style) == kRefGlobalIndirect) {
    number = ob_add_type_descript(g, context, OB_SLOT_INHERITED, word);
    if (number == 0xFFFF) {
      set_status(status, 1);
      return OB_NO_CLASS;
    }
    e = &s->classTable.lookup->entries[index];
    e->value.value = number;
    e->value.style = static_cast<std::uint16_t>((kClassStyle & ~0x00C0) | (kRefInherited << 6));
    e->value.type = 0;
  }
  OB_SLOT* slot = s->table->descriptors[number].slot;
  slot->w4 = secondary;
  slot->w6 = primaryLocal;
  set_status(status, 0);
  OB_TRACE(context, kTraceInherit, u"In ob_inherited_type_declare, class id returned: %4x\n",
           static_cast<std::uint32_t>(word));
  return word;
}

std::uint16_t ob_indirect_type_declare(ob_this* context, OB_GROUP_DATA* g, const char16_t* name,
                                       std::uint16_t globalSymbol, std::int32_t* status) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_indirect_type_declare");
  OB_TRACE(context, kTraceInherit, u"In ob_indirect_type_declare, declaring type: %s\n", name ? name : u"");
  OB_TYPEDEF* s = section_of(g);
  if (!s) {
    set_status(status, 1);
    return OB_NO_CLASS;
  }
  // An indirect entry of that name for that symbol is the answer.
  const std::int32_t mode = context->mode;
  context->mode = OB_MODE_DEVELOPMENT;  // a positioned search
  std::uint16_t i = ob_looksym_reference(context, &s->classTable, name);
  while (i != OB_NO_INDEX) {
    const OB_LOOKUP_ENTRY& e = s->classTable.lookup->entries[i];
    if (ref_kind(e.value.style) == kRefGlobalIndirect && static_cast<std::uint16_t>(e.value.value) == globalSymbol) {
      context->mode = mode;
      set_status(status, 0);
      return static_cast<std::uint16_t>(i | 0x8000);
    }
    i = ob_looksym_next_reference(context, &s->classTable, name);
  }
  context->mode = mode;
  std::int32_t st = 0;
  i = ob_looksym_dup_declare(context, &s->classTable, name, &st);
  if (i == OB_NO_INDEX || i > 0x3FFF) {
    set_status(status, 1);
    return OB_NO_CLASS;
  }
  OB_LOOKUP_ENTRY& e = s->classTable.lookup->entries[i];
  e.value.value = globalSymbol;
  e.value.style = static_cast<std::uint16_t>((kClassStyle & ~0x00C0) | (kRefGlobalIndirect << 6));
  e.value.type = 0;
  set_status(status, 0);
  OB_TRACE(context, kTraceInherit, u"In ob_indirect_type_declare, class_id returned: %4x\n",
           static_cast<std::uint32_t>(i | 0x8000));
  return static_cast<std::uint16_t>(i | 0x8000);
}

void ob_type_delete(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_type_delete");
  OB_GROUP_DATA* rg = g;
  if (!resolve_class(context, &rg, &w) || rg != g) return;
  OB_LOOKUP_ENTRY* e = class_entry(g, w);
  if (!e) return;
  OB_TYPEDEF* s = section_of(g);
  if (type_descriptor(g, w)) ob_del_type_descript(static_cast<std::uint16_t>(e->value.value), s);
  ob_looksym_delete(context, &s->classTable, w & 0x3FFF);
}

std::int32_t ob_rename_class_entry(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* newName) {
  const kvvm::ob::LookupsChanging changing;
  const char16_t* old = class_name(g, w);
  if (!old || !newName) return 0;
  const std::u16string oldName(old);
  return ob_looksym_rename(context, &section_of(g)->classTable, oldName.c_str(), newName) == OB_SYM_OK ? 1 : 0;
}

void ob_set_class_source(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w, char16_t* text, std::uint32_t length) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d) return;
  if (d->source) kvstg_fee(context->storage, d->source);
  d->source = text;
  d->sourceLength = length;
  d->slot->word |= OB_SLOT_HAS_SOURCE;
}

char16_t* ob_get_class_source(ob_this*, OB_GROUP_DATA* g, std::uint16_t w, std::uint32_t* length) {
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (length) *length = d ? d->sourceLength : 0;
  return d ? d->source : nullptr;
}

// ---- Looking up -------------------------------------------------------------------------

std::uint16_t ob_type_reference(ob_this* context, OB_GROUP_DATA* g, const char16_t* name) {
  OB_ENTER(context, kTraceDecl, u"ob_type_reference");
  OB_TYPEDEF* s = section_of(g);
  if (!s || !name) return OB_NO_CLASS;
  const std::uint16_t i = ob_looksym_reference(context, &s->classTable, name);
  OB_LOOKUP_ENTRY* e = lookup_entry(s->classTable.lookup, i);
  if (!e || !(e->value.style & OB_STYLE_INUSE)) return OB_NO_CLASS;
  if (ref_kind(e->value.style) == kRefGlobalIndirect) return static_cast<std::uint16_t>(i | 0x8000);
  const std::uint32_t number = static_cast<std::uint16_t>(e->value.value);
  OB_TYPE_TABLE* t = s->table;
  if (!(e->value.style & OB_STYLE_STORAGE) || !t || number >= t->used) return OB_NO_CLASS;
  const OB_SLOT* slot = t->descriptors[number].slot;
  return slot && (slot->word & OB_SLOT_DEFINED) ? slot->classWord : OB_NO_CLASS;
}

OB_TYPE_DESCRIPTOR* ob_get_class_entry(ob_this* context, OB_GROUP_DATA** g, std::uint16_t w) {
  if (!g || !*g || w == OB_NO_CLASS) return nullptr;
  if (seams().class_indirect == default_seams().class_indirect) return class_descriptor(context, g, &w);
  if (!resolve_class(context, g, &w)) return nullptr;
  return type_descriptor(*g, w);
}

std::int32_t ob_is_class_indirect(ob_this*, OB_GROUP_DATA* g, std::uint16_t w) {
  OB_LOOKUP_ENTRY* e = class_entry(g, w);
  return e && ref_kind(e->value.style) == kRefGlobalIndirect ? 1 : 0;
}

std::uint16_t ob_get_nested_class(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w) {
  OB_ENTER(context, kTraceDecl, u"ob_get_nested_class");
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  return d && d->classDef ? d->classDef->w[OB_CDEF_WITHIN] : OB_NO_CLASS;
}

std::uint16_t ob_type_reference_in_ancestors(ob_this* context, OB_GROUP_DATA** g, std::uint16_t w,
                                             const char16_t* name) {
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = ob_get_class_entry(context, g, w);
    if (!d || is_system_group(context, *g)) return OB_NO_CLASS;
    const std::uint16_t found = ob_type_reference(context, *g, name);
    if (found != OB_NO_CLASS && !(found & 0x8000 && ob_is_class_indirect(context, *g, found))) return found;
    if (!d->classDef || d->classDef->w[OB_CDEF_ANCESTOR] == OB_NO_CLASS) return OB_NO_CLASS;
    w = d->classDef->w[OB_CDEF_ANCESTOR];
  }
  return OB_NO_CLASS;
}

// Entries without a descriptor are passed over.
static const char16_t* next_type(std::uint16_t* w, std::uint16_t* kind) {
  OB_GROUP_DATA* g = g_iteration.group;
  OB_TYPEDEF* s = section_of(g);
  if (!s || !s->classTable.lookup) return nullptr;
  while (g_iteration.next < s->classTable.lookup->highWater) {
    const std::uint32_t i = g_iteration.next++;
    OB_LOOKUP_ENTRY* e = lookup_entry(s->classTable.lookup, static_cast<std::uint16_t>(i));
    if (!e || !(e->value.style & OB_STYLE_INUSE) || ref_kind(e->value.style) == kRefGlobalIndirect) continue;
    const std::uint32_t number = static_cast<std::uint16_t>(e->value.value);
    if (!(e->value.style & OB_STYLE_STORAGE) || !s->table || number >= s->table->used) continue;
    const OB_SLOT* slot = s->table->descriptors[number].slot;
    if (!slot || !(slot->word & OB_SLOT_DEFINED)) continue;
    if (w) *w = slot->classWord;
    if (kind) *kind = slot_kind(slot->word);
    return lookup_name(s->classTable.lookup, static_cast<std::uint16_t>(i));
  }
  return nullptr;
}

const char16_t* ob_get_first_type(ob_this*, OB_GROUP_DATA* g, std::uint16_t* w, std::uint16_t* kind) {
  g_iteration = TypeIteration{g, 0};
  return next_type(w, kind);
}

const char16_t* ob_get_next_type(ob_this*, std::uint16_t* w, std::uint16_t* kind) { return next_type(w, kind); }

void* ob_list_group_types(ob_this* context, OB_GROUP_DATA* g, std::uint32_t* count) {
  if (count) *count = 0;
  OB_TYPEDEF* s = section_of(g);
  if (!s || !s->table || !s->table->used) return nullptr;
  struct Element {
    const char16_t* name;
    std::uint16_t groupId;
    std::uint16_t classWord;
  };
  std::vector<Element> out;
  for (std::uint32_t i = 0; i < s->table->used; ++i) {
    const OB_SLOT* slot = s->table->descriptors[i].slot;
    if (!slot || !(slot->word & OB_SLOT_DEFINED)) continue;
    const std::uint16_t kind = slot_kind(slot->word);
    if (kind != OB_SLOT_CLASS && kind != OB_SLOT_ENUM) continue;
    out.push_back({class_name(g, slot->classWord), g->groupId, slot->classWord});
  }
  if (out.empty()) return nullptr;
  auto* block = static_cast<Element*>(
      kvstg_alc(context->storage, static_cast<std::uint32_t>(out.size() * sizeof(Element)), g->subPool));
  if (!block) return nullptr;
  std::memcpy(static_cast<void*>(block), out.data(), out.size() * sizeof(Element));
  if (count) *count = static_cast<std::uint32_t>(out.size());
  return block;
}

char16_t* ob_get_pure_type_name(ob_this* context, const char16_t* name) {
  OB_ENTER(context, kTraceNames, u"ob_get_pure_type_name");
  const char16_t* pure = name ? name : u"";
  for (const char16_t* p = pure; *p; ++p) {
    if (*p == u':') pure = p + 1;
  }
  return ob_pool_dup_wstring(context, pure, context->groupPool);
}

OB_ROUTINE_ENTRY* ob_fetch_routine(OB_TYPE_DESCRIPTOR* d, std::uint16_t routineWord, std::int32_t* flag) {
  if (flag) *flag = routineWord >> 15;
  const std::uint32_t n = routineWord & 0x7FFF;
  return d ? routine_at(d->routines, n) : nullptr;
}

// ---- Ancestry -----------------------------------------------------------------------------

std::uint16_t ob_parallel_ancestor(ob_this* context, OB_GROUP_DATA** g, std::uint16_t c1, OB_GROUP_DATA* g2,
                                   std::uint16_t c2) {
  if (!g || !*g || !resolve_class(context, g, &c1) || !resolve_class(context, &g2, &c2)) return OB_NO_CLASS;
  for (int i = 0; i < kMaxChain && g2 == *g; ++i) {
    if ((c1 >> 14) == 1) return OB_NO_CLASS;
    if (!ancestor_of(context, g, &c1) || !ancestor_of(context, &g2, &c2)) return OB_NO_CLASS;
  }
  return (c1 >> 14) == 1 ? OB_NO_CLASS : c1;
}

std::uint16_t ob_get_ancestor_system_class(ob_this* context, OB_GROUP_DATA** g, std::uint16_t w) {
  if (!resolve_class(context, g, &w)) return OB_NO_CLASS;
  for (int i = 0; i < kMaxChain; ++i) {
    if ((w >> 14) == 1) return w;
    OB_TYPE_DESCRIPTOR* d = type_descriptor(*g, w);
    if (!d || !d->classDef) return w;
    const std::uint16_t ancestor = d->classDef->w[OB_CDEF_ANCESTOR];
    if (ancestor == OB_NO_CLASS) return OB_NO_CLASS;
    w = ancestor;
    if (!resolve_class(context, g, &w)) return OB_NO_CLASS;
  }
  return OB_NO_CLASS;
}

std::int32_t ob_is_an_ancestor(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA* g2,
                               std::uint16_t c2, std::int32_t* result) {
  const bool r1 = resolve_class(context, &g1, &c1);
  const bool r2 = resolve_class(context, &g2, &c2);
  if (result) *result = r1 && r2 ? 1 : 0;
  if (!r1 || !r2 || !is_plain_class(g1, c1)) return 0;
  if (g1 == g2 && c1 == c2) return 1;
  return proper_ancestor(context, g1, c1, g2, c2) ? 1 : 0;
}

std::int32_t ob_is_an_ancestor_excl(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA* g2,
                                    std::uint16_t c2, std::int32_t* result) {
  const bool r1 = resolve_class(context, &g1, &c1);
  const bool r2 = resolve_class(context, &g2, &c2);
  if (result) *result = r2 ? 1 : 0;
  if (!r1 || !r2 || !is_plain_class(g1, c1)) return 0;
  return proper_ancestor(context, g1, c1, g2, c2) ? 1 : 0;
}

static std::int32_t relation(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA* g2,
                             std::uint16_t c2, bool* related, bool* resolvedEqual) {
  *related = false;
  *resolvedEqual = false;
  if (!resolve_class(context, &g1, &c1) || !resolve_class(context, &g2, &c2)) return 0;
  *resolvedEqual = c1 == c2;
  if (!is_plain_class(g1, c1) || !is_plain_class(g2, c2)) return 0;
  std::int32_t answer = 0;
  if ((g1 == g2 && c1 == c2) || proper_ancestor(context, g2, c2, g1, c1)) {
    answer = 1;
  } else if (proper_ancestor(context, g1, c1, g2, c2)) {
    answer = 2;
  }
  *related = answer != 0;
  if (answer && autoinstantiate(g1, c1) && autoinstantiate(g2, c2)) answer = -answer;
  return answer;
}

std::int32_t ob_find_type_ancestor(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA* g2,
                                   std::uint16_t c2) {
  bool related = false, equal = false;
  return relation(context, g1, c1, g2, c2, &related, &equal);
}

std::int32_t ob_is_assignable_class(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA* g2,
                                    std::uint16_t c2) {
  bool related = false, equal = false;
  const std::int32_t answer = relation(context, g1, c1, g2, c2, &related, &equal);
  if (related) return answer;
  return equal && c1 == c2 ? 1 : 0;
}

std::uint16_t ob_find_common_ancestor(ob_this* context, OB_GROUP_DATA* g1, std::uint16_t c1, OB_GROUP_DATA** g2,
                                      std::uint16_t c2) {
  if (c1 == OB_NO_CLASS || !g2) return OB_NO_CLASS;
  OB_GROUP_DATA* h2 = *g2;
  if (!resolve_class(context, &g1, &c1) || !resolve_class(context, &h2, &c2)) return OB_NO_CLASS;
  for (int i = 0; i < kMaxChain; ++i) {
    if (proper_ancestor(context, h2, c2, g1, c1)) {
      *g2 = g1;
      return c1;
    }
    if (!ancestor_of(context, &g1, &c1)) return OB_NO_CLASS;
  }
  return OB_NO_CLASS;
}

std::int32_t ob_is_ancestor_group_newer(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w) {
  if (w == OB_NO_CLASS || !g) return 0;
  const std::uint32_t stamp = g->secondStamp;
  OB_GROUP_DATA* ag = g;
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = type_descriptor(ag, w);
    if (!d || !d->classDef) return 0;
    w = d->classDef->w[OB_CDEF_ANCESTOR];
    if (w == OB_NO_CLASS) return 0;
    if (!resolve_class(context, &ag, &w)) return 1;
    if ((w >> 14) == 1) return 0;
    if (ag != g && ag->changeTime > stamp) return 1;
  }
  return 0;
}

// ---- Enumerations -------------------------------------------------------------------------

std::int32_t ob_enum_entry_decl(ob_this* context, OB_GROUP_DATA* g, std::uint16_t enumType, const char16_t* item,
                                std::int32_t explicitFlag, std::int16_t value) {
  OB_ENTER(context, kTraceDecl, u"ob_enum_entry_decl");
  OB_TYPEDEF* s = section_of(g);
  std::int32_t st = 0;
  const std::uint16_t i = s ? ob_looksym_declare(context, &s->enumNames, item, &st) : OB_NO_INDEX;
  if (i == OB_NO_INDEX) return 0;
  const std::int16_t v = explicitFlag ? value : static_cast<std::int16_t>(pending().size());
  OB_LOOKUP_ENTRY& e = s->enumNames.lookup->entries[i];
  pending().push_back(OB_ENUM_VALUE{e.name, v, 0});
  e.value.value = static_cast<std::uint16_t>(v);
  e.value.type = enumType;
  return 1;
}

void ob_enum_decl_process(ob_this* context, OB_GROUP_DATA* g, std::uint16_t enumClass) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceDecl, u"ob_enum_decl_process");
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, enumClass);
  if (!d || slot_kind(d->slot->word) != OB_SLOT_ENUM) return;
  if (d->enumValues) kvstg_fee(context->storage, d->enumValues);
  d->enumValues = nullptr;
  std::vector<OB_ENUM_VALUE>& items = pending();
  std::stable_sort(items.begin(), items.end(), [&](const OB_ENUM_VALUE& a, const OB_ENUM_VALUE& b) {
    const char16_t* x = enum_item_text(g, a.name);
    const char16_t* y = enum_item_text(g, b.name);
    return kvp::text::lstrcmpi(x ? x : u"", y ? y : u"") < 0;
  });
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(items.size(), 0xFFFF));
  if (n) {
    d->enumValues = static_cast<OB_ENUM_VALUE*>(kvstg_alc(context->storage, n * sizeof(OB_ENUM_VALUE), g->subPool));
    if (d->enumValues) std::memcpy(static_cast<void*>(d->enumValues), items.data(), n * sizeof(OB_ENUM_VALUE));
  }
  d->slot->w4 = d->enumValues ? static_cast<std::uint16_t>(n) : 0;
  items.clear();
}

void ob_enum_reset_pending() { pending().clear(); }

void ob_type_init_process(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t enumeration) {
  if (enumeration) {
    ob_enum_reset_pending();
    return;
  }
  ob_reset_class_fields(context, g, w);
  ob_reset_proto_work_table();
}

const OB_NATIVE_ENTRY* ob_get_func_vtable_entry(OB_OBJECT* instance, std::uint32_t index) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!instance || instance->getClassRef(&rc) < 0 || !rc || !rc->functionTable) return nullptr;
  return static_cast<const OB_NATIVE_ENTRY*>(rc->functionTable) + index;
}

std::int32_t ob_enum_reference(ob_this* context, OB_GROUP_DATA* g, const char16_t* item, std::int32_t* value,
                               std::uint16_t* type, std::uint16_t* groupId) {
  for (OB_GROUP_DATA* where : {g, static_cast<OB_GROUP_DATA*>(context->systemGroup)}) {
    OB_TYPEDEF* s = section_of(where);
    if (!s) continue;
    const std::uint16_t i = ob_looksym_reference(context, &s->enumNames, item);
    OB_LOOKUP_ENTRY* e = lookup_entry(s->enumNames.lookup, i);
    if (!e || !(e->value.style & OB_STYLE_INUSE)) continue;
    if (value) *value = static_cast<std::int16_t>(e->value.value & 0xFFFF);
    if (type) *type = e->value.type;
    if (groupId) *groupId = where->groupId;
    return 1;
  }
  return 0;
}

OB_ENUM_ITEM_INFO* ob_get_type_enum_info(ob_this* context, OB_GROUP_DATA* g, std::uint16_t enumType,
                                         std::uint32_t* count) {
  if (count) *count = 0;
  OB_TYPE_DESCRIPTOR* d = enum_descriptor(context, &g, enumType);
  if (!d) return nullptr;
  const std::uint32_t n = d->enumValues ? d->slot->w4 : 0;
  auto* info = static_cast<OB_ENUM_ITEM_INFO*>(
      kvstg_alc(context->storage, (n ? n : 1) * static_cast<std::uint32_t>(sizeof(OB_ENUM_ITEM_INFO)), context->infoPool));
  if (!info) return nullptr;
  for (std::uint32_t i = 0; i < n; ++i) {
    const char16_t* name = enum_item_text(g, d->enumValues[i].name);
    info[i] = OB_ENUM_ITEM_INFO{name ? name : u"", d->enumValues[i].value};
  }
  if (count) *count = n;
  return info;
}

std::int32_t ob_is_type_enum(ob_this* context, OB_GROUP_DATA* g, std::uint16_t type) {
  return enum_descriptor(context, &g, type) ? 1 : 0;
}

const char16_t* ob_get_enum_item_name(ob_this* context, OB_GROUP_DATA* g, std::uint16_t type, std::int32_t value) {
  std::uint32_t n = 0;
  OB_ENUM_ITEM_INFO* info = ob_get_type_enum_info(context, g, type, &n);
  if (!info) return nullptr;
  const char16_t* name = nullptr;
  for (std::uint32_t i = 0; i < n && !name; ++i) {
    if (info[i].value == value) name = info[i].name;
  }
  kvstg_fee(context->storage, info);
  return name;
}

}  // extern "C"

extern "C" {

void ob_type_decl_indattr_funcs(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w, OB_INDATTR_REC* table,
                                std::uint16_t count) {
  const kvvm::ob::LookupsChanging changing;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
  if (!d || !d->classDef) return;
  if (d->indattr && d->indattr != table) kvstg_fee(context->storage, d->indattr);
  d->indattr = table;
  d->classDef->w[OB_CDEF_N16] = table ? count : 0;
}

OB_INDATTR_REC* ob_type_indattr_search(ob_this* context, OB_GROUP_DATA** g, std::uint16_t* w, std::uint16_t* count) {
  if (count) *count = 0;
  if (!g || !w) return nullptr;
  OB_GROUP_DATA* group = *g;
  std::uint16_t word = *w;
  if (!resolve_class(context, &group, &word)) return nullptr;
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = type_descriptor(group, word);
    if (!d || !d->classDef) return nullptr;
    if (d->indattr && d->classDef->w[OB_CDEF_N16]) {
      *g = group;
      *w = word;
      if (count) *count = d->classDef->w[OB_CDEF_N16];
      return d->indattr;
    }
    if (!ancestor_of(context, &group, &word)) return nullptr;
  }
  return nullptr;
}

void ob_free_class_caches(ob_this*, OB_GROUP_DATA* g) {
  OB_TYPEDEF* s = section_of(g);
  if (!s || !s->table) return;
  for (std::uint32_t i = 0; i < s->table->used; ++i) {
    OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
    if (!d.slot || !(d.slot->word & OB_SLOT_DEFINED) || slot_kind(d.slot->word) != OB_SLOT_CLASS) continue;
    // The caches' objects belong to the definition objects, which free them.
    kvvm::reflect::free_record_caches(d);
  }
}

std::int32_t ob_build_typedef_tables(ob_this* context, OB_GROUP_DATA* g) {
  const kvvm::ob::LookupsChanging changing;
  OB_ENTER(context, kTraceRecords, u"ob_build_typedef_tables");
  OB_TYPEDEF* s = section_of(g);
  if (!s || !s->table) return 1;
  std::int32_t result = 1;
  for (std::uint32_t i = 0; i < s->table->used && result == 1; ++i) {
    OB_TYPE_DESCRIPTOR& d = s->table->descriptors[i];
    if (!d.slot || !(d.slot->word & OB_SLOT_DEFINED)) continue;
    const std::uint16_t kind = slot_kind(d.slot->word);
    if (kind == OB_SLOT_CLASS) {
      std::int32_t built = seams().build_proto_vtable(context, g, d.slot->classWord);
      if (built == 1 && context->mode != OB_MODE_MINIMAL && ob_build_instance_image(context, g, d.slot->classWord)) {
        built = 0;
      }
      if (context->runtimeSwitch) result = built;
    } else if (kind == OB_SLOT_INHERITED) {
      // The secondary class is looked up by the part of its name after the
      // grave accent in the primary class's group.
      const char16_t* name = class_name(g, d.slot->classWord);
      const char16_t* tail = nullptr;
      for (const char16_t* p = name; p && *p; ++p) {
        if (*p == u'`') tail = p + 1;
      }
      OB_GROUP_DATA* primary = g;
      std::uint16_t w = d.slot->w6;
      const bool resolved = resolve_class(context, &primary, &w);
      if (resolved && tail) d.slot->w4 = ob_type_reference(context, primary, tail);
      result = resolved ? 1 : 0;
    }
  }
  return result;
}

void ob_type_decl_process(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w) {
  OB_ENTER(context, kTraceDecl, u"ob_type_decl_process");
  if (!resolve_class(context, &g, &w)) return;
  ob_type_process_protos(context, g, w);
}

std::uint32_t ob_count_class_protos(ob_this* context, OB_GROUP_DATA* g, std::uint16_t w, std::int32_t* failed) {
  if (failed) *failed = 0;
  std::uint32_t total = 0;
  if (!resolve_class(context, &g, &w)) {
    if (failed) *failed = 1;
    return 0;
  }
  for (int i = 0; i < kMaxChain; ++i) {
    OB_TYPE_DESCRIPTOR* d = type_descriptor(g, w);
    if (!d || !d->classDef) break;
    total += d->classDef->w[OB_CDEF_PROTOS];
    if (d->classDef->w[OB_CDEF_ANCESTOR] == OB_NO_CLASS) break;
    if (!ancestor_of(context, &g, &w)) {
      if (failed) *failed = 1;
      break;
    }
  }
  return total;
}

}  // extern "C"
