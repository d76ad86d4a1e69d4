// Property sets of a group's classes: the record tree, its property entry,
// look-ups by name and enumerations through the ancestors.
#include "vm/objmgr/obprops.h"

#include <cstring>
#include <new>
#include <string>

#include "base/heap/kvheap.h"
#include "base/values/values.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"

namespace kvvm::ob {
namespace {

constexpr std::int32_t kTraceProps = 54;
constexpr std::uint32_t kStep = 10;

// A missing list counts as empty, which lets the loops below run over half-built records.
std::uint32_t count_of(const sh_grwblk* b) { return b ? b->count : 0; }
template <typename T>
T* item(const sh_grwblk* b, std::uint32_t i) {
  return static_cast<T**>(b->data)[i];
}
std::uint32_t u32_at(const sh_grwblk* b, std::uint32_t i) { return static_cast<const std::uint32_t*>(b->data)[i]; }

// Lists and texts live in the group's sub-pool.
sh_grwblk* new_list(ob_this* c, kvstg_pool* pool, std::uint32_t elementSize) {
  // The element size fixes how a list may be read: 4 bytes for the text offsets of a set, the size
  // of a pointer for the lists of records.
  return sh_new_grwblk(c->storage, kStep, elementSize, pool);
}
kvstg_pool* pool_of(const OB_CONPOOL* strings) { return strings ? strings->pool : nullptr; }

template <typename T>
T* heap_record() {
  void* block = KvHeap_malloc(static_cast<std::uint32_t>(sizeof(T)));
  if (!block) return nullptr;
  std::memset(block, 0, sizeof(T));
  return static_cast<T*>(block);
}

void delete_list(ob_this* c, sh_grwblk* list) {
  if (list) sh_grwblk_delete(c->storage, list);
}
// Accepts null and a set whose lists were not both made. The string block is left alone, because
// the sets of a group share the one that belongs to the root.
void destroy_set(ob_this* c, OB_PROPERTY_SET* s) {
  if (!s) return;
  delete_list(c, s->names);
  delete_list(c, s->values);
  delete s;
}
template <typename T>
bool append(ob_this* c, kvstg_pool* pool, sh_grwblk* list, T* record) {
  // The element stored is the pointer itself, hence the address of the parameter. A null list
  // counts as failure.
  return list && sh_add_to_grwblk(c->storage, list, &record, pool) >= 0;
}

OB_PROPERTY_SET* new_set(ob_this* c, OB_CONPOOL* strings) {
  auto* s = new (std::nothrow) OB_PROPERTY_SET;
  if (!s) return nullptr;
  s->context = c;
  s->strings = strings;
  // Two parallel lists: the name at index i belongs to the value at index i. Code that adds a pair
  // must keep their counts equal.
  s->names = new_list(c, pool_of(strings), 4);
  s->values = new_list(c, pool_of(strings), 4);
  if (!s->names || !s->values) {
    destroy_set(c, s);
    return nullptr;
  }
  return s;
}


void destroy_args(ob_this* c, sh_grwblk* list) {
  for (std::uint32_t i = 0; i < count_of(list); ++i) {
    auto* a = item<OB_ARG_PROPS>(list, i);
    destroy_set(c, a->set);
    KvHeap_free(a);
  }
  delete_list(c, list);
}

// Frees a class from the leaves up: arguments, routines, fields, then its own set. It does not
// take the class out of the root's list, so it is for a class that was not yet added or for a root
// that is going away as a whole.
void destroy_class(ob_this* c, OB_CLASS_PROPS* k) {
  for (std::uint32_t i = 0; i < count_of(k->routines); ++i) {
    auto* r = item<OB_ROUTINE_PROPS>(k->routines, i);
    destroy_args(c, r->args);
    destroy_set(c, r->set);
    KvHeap_free(r);
  }
  delete_list(c, k->routines);
  for (std::uint32_t i = 0; i < count_of(k->fields); ++i) {
    auto* f = item<OB_FIELD_PROPS>(k->fields, i);
    destroy_set(c, f->set);
    KvHeap_free(f);
  }
  delete_list(c, k->fields);
  destroy_set(c, k->set);
  KvHeap_free(k);
}

// ---- Records made on demand ---------------------------------------------------------

OB_CLASS_PROPS* new_class(OB_GROUP_PROPS* root, std::uint16_t word) {
  ob_this* c = root->context;
  auto* k = heap_record<OB_CLASS_PROPS>();
  if (!k) return nullptr;
  k->context = c;
  k->root = root;
  k->classWord = word;
  // The root's string block must already be in place, since the set keeps that pointer and the
  // lists take their pool from it.
  k->set = new_set(c, root->strings);
  k->routines = new_list(c, pool_of(root->strings), sizeof(void*));
  k->fields = new_list(c, pool_of(root->strings), sizeof(void*));
  // Adding to the root comes last. A class that fails earlier has not been seen by anyone and can
  // be freed here without leaving a dangling entry in the list.
  if (!k->set || !k->routines || !k->fields || !append(c, pool_of(root->strings), root->classes, k)) {
    destroy_class(c, k);
    return nullptr;
  }
  return k;
}

OB_ROUTINE_PROPS* new_routine(OB_CLASS_PROPS* k, std::uint16_t vtableId) {
  ob_this* c = k->context;
  auto* r = heap_record<OB_ROUTINE_PROPS>();
  if (!r) return nullptr;
  r->context = c;
  r->owner = k;
  r->vtableId = vtableId;
  r->set = new_set(c, k->root->strings);
  r->args = new_list(c, pool_of(k->root->strings), sizeof(void*));
  // The same order as for classes: complete the routine, then attach it. On failure the argument
  // list is still empty, and the destroy calls accept whichever parts are missing.
  if (!r->set || !r->args || !append(c, pool_of(k->root->strings), k->routines, r)) {
    destroy_args(c, r->args);
    destroy_set(c, r->set);
    KvHeap_free(r);
    return nullptr;
  }
  return r;
}

OB_FIELD_PROPS* new_field(OB_CLASS_PROPS* k, std::uint32_t fieldId) {
  ob_this* c = k->context;
  auto* f = heap_record<OB_FIELD_PROPS>();
  if (!f) return nullptr;
  f->context = c;
  f->owner = k;
  f->fieldId = fieldId;
  f->set = new_set(c, k->root->strings);
  if (!f->set || !append(c, pool_of(k->root->strings), k->fields, f)) {
    destroy_set(c, f->set);
    KvHeap_free(f);
    return nullptr;
  }
  return f;
}

OB_ARG_PROPS* new_arg(OB_ROUTINE_PROPS* r, std::uint32_t argId) {
  ob_this* c = r->context;
  auto* a = heap_record<OB_ARG_PROPS>();
  if (!a) return nullptr;
  a->context = c;
  a->owner = r;
  a->argId = argId;
  // An argument reaches the shared string block through its routine, class and root, so these
  // owner links must be set before arguments are made.
  a->set = new_set(c, r->owner->root->strings);
  if (!a->set || !append(c, pool_of(r->owner->root->strings), r->args, a)) {
    destroy_set(c, a->set);
    KvHeap_free(a);
    return nullptr;
  }
  return a;
}

// A root whose string block is made when the root is new.
OB_GROUP_PROPS* root_for_records(ob_this* c, OB_GROUP_DATA* g, bool create) {
  if (!g) return nullptr;
  OB_GROUP_PROPS* root = ob_get_group_props(c, g, create ? 1 : 0);
  return root;
}

// Finds the class or, when asked, makes it. Without create the root may still be loaded from the
// library, but no new class is added. The word is used as given, without following an indirect
// class.
OB_CLASS_PROPS* class_record(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, bool create) {
  OB_GROUP_PROPS* root = root_for_records(c, g, create);
  if (!root) return nullptr;
  OB_CLASS_PROPS* k = ob_find_class_props(root->classes, word);
  return k || !create ? k : new_class(root, word);
}
OB_ROUTINE_PROPS* routine_record(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::uint16_t vtableId,
                                 bool create) {
  OB_CLASS_PROPS* k = class_record(c, g, word, create);
  if (!k) return nullptr;
  OB_ROUTINE_PROPS* r = ob_find_routine_props(k->routines, vtableId);
  return r || !create ? r : new_routine(k, vtableId);
}
OB_FIELD_PROPS* field_record(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::uint32_t fieldId, bool create) {
  OB_CLASS_PROPS* k = class_record(c, g, word, create);
  if (!k) return nullptr;
  OB_FIELD_PROPS* f = ob_find_field_props(k->fields, fieldId);
  return f || !create ? f : new_field(k, fieldId);
}
// With create set, the levels missing on the way are made too: the root, the class and the routine
// come into being before the argument. They stay even if a later level fails.
OB_ARG_PROPS* arg_record(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::uint16_t vtableId,
                         std::uint32_t argId, bool create) {
  OB_ROUTINE_PROPS* r = routine_record(c, g, word, vtableId, create);
  if (!r) return nullptr;
  OB_ARG_PROPS* a = ob_find_arg_props(r->args, argId);
  return a || !create ? a : new_arg(r, argId);
}

// ---- The entry ------------------------------------------------------------------------

const char16_t* text_of(const OB_PROPERTY_SET* s, std::uint32_t offset) {
  // Stored offsets may carry the OB_CONST_IN_GROUP flag; it is masked off before the block is
  // asked. Without a set or a string block the answer is null.
  return s && s->strings ? conpool_text(s->strings, offset & ~OB_CONST_IN_GROUP) : nullptr;
}
const char16_t* shown(const char16_t* t) { return t ? t : u""; }

// Reads the numbers of the entry in step with Writer. The entry functions are given OB_IOSRC_NONE,
// and the bytes are counted here as group input once a read has succeeded. The statistics switch
// is read once, when the reader is made.
class Reader {
 public:
  Reader(ob_this* c) : c_(c), stats_(stats_on(c)) {}
  bool u16(std::uint16_t* v) {
    if (!entry_u16(c_, v, OB_IOSRC_NONE)) return false;
    if (stats_) stats_count(OB_IOSRC_GROUP, 2);
    return true;
  }
  bool u32(std::uint32_t* v) {
    if (!entry_u32(c_, v, OB_IOSRC_NONE)) return false;
    if (stats_) stats_count(OB_IOSRC_GROUP, 4);
    return true;
  }
  // The pairs of a set record; every count is bounded by what the entry holds.
  bool set(OB_PROPERTY_SET* s) {
    std::uint32_t n = 0;
    // A pair takes 8 bytes, so with 20 bytes left at most 2 pairs are accepted. This refuses an
    // absurd count before the loop starts adding to the lists.
    if (!u32(&n) || n > entry_left(c_) / 8) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      std::uint32_t name = 0, value = 0;
      if (!u32(&name) || !u32(&value)) return false;
      if (sh_add_to_grwblk(c_->storage, s->names, &name, pool_of(s->strings)) < 0) return false;
      if (sh_add_to_grwblk(c_->storage, s->values, &value, pool_of(s->strings)) < 0) {
        // Takes back the name whose value could not be stored, so both lists keep the same length.
        --s->names->count;
        return false;
      }
      OB_TRACE(c_, kTraceProps, u"Read property: '%s' = '%s'\n", shown(text_of(s, name)), shown(text_of(s, value)));
    }
    return true;
  }
  // A count of records of at least `least` bytes each.
  bool count(std::uint32_t* n, std::uint32_t least) { return u32(n) && *n <= entry_left(c_) / least; }

 private:
  ob_this* c_;
  bool stats_;
};

// Each method answers true on success, while ob_write signals success with 0. The sequence of
// calls defines the entry's layout, so a change here needs the same change in ob_read_group_props.
class Writer {
 public:
  explicit Writer(ob_this* c) : c_(c) {}
  bool u16(std::uint16_t v) {
    std::uint8_t b[2];
    put16(b, v);
    return ob_write(c_, b, 2) == 0;
  }
  bool u32(std::uint32_t v) {
    std::uint8_t b[4];
    put32(b, v);
    return ob_write(c_, b, 4) == 0;
  }
  bool set(const OB_PROPERTY_SET* s) {
    // A missing set is written as a count of 0, which reads back as an empty set.
    const std::uint32_t n = s ? count_of(s->names) : 0;
    if (!u32(n)) return false;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t name = u32_at(s->names, i), value = u32_at(s->values, i);
      if (!u32(name) || !u32(value)) return false;
      OB_TRACE(c_, kTraceProps, u"Write property: '%s' = '%s'\n", shown(text_of(s, name)), shown(text_of(s, value)));
    }
    return true;
  }

 private:
  ob_this* c_;
};

// Each level's writes: a failed record ends its loop and the failure goes up.
bool write_routine(Writer& w, ob_this* c, const OB_ROUTINE_PROPS* r) {
  OB_TRACE(c, kTraceProps, u"Write routine properties (vtableID:%d)\n", static_cast<std::int32_t>(r->vtableId));
  if (!w.u16(r->vtableId) || !w.set(r->set)) return false;
  const std::uint32_t n = count_of(r->args);
  OB_TRACE(c, kTraceProps, u"Write routine arg properties (vtableID:%d) : %d arg properties\n",
           static_cast<std::int32_t>(r->vtableId), static_cast<std::int32_t>(n));
  if (!w.u32(n)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const auto* a = item<OB_ARG_PROPS>(r->args, i);
    OB_TRACE(c, kTraceProps, u"Write routine arg properties (arg id:%d)\n", static_cast<std::int32_t>(a->argId));
    if (!w.u32(a->argId) || !w.set(a->set)) return false;
  }
  return true;
}

// Routines are written before fields, each group behind its own count. The count of fields
// therefore follows the last routine, and the reader can reach it only after going through all of
// them.
bool write_class(Writer& w, ob_this* c, const OB_CLASS_PROPS* k) {
  OB_TRACE(c, kTraceProps, u"Write class properties (class id:%d)\n", static_cast<std::int32_t>(k->classWord));
  if (!w.u16(k->classWord) || !w.set(k->set)) return false;
  const std::uint32_t routines = count_of(k->routines);
  OB_TRACE(c, kTraceProps, u"Write routine properties (class id:%d) : %d routine props\n",
           static_cast<std::int32_t>(k->classWord), static_cast<std::int32_t>(routines));
  if (!w.u32(routines)) return false;
  for (std::uint32_t i = 0; i < routines; ++i) {
    if (!write_routine(w, c, item<OB_ROUTINE_PROPS>(k->routines, i))) return false;
  }
  const std::uint32_t fields = count_of(k->fields);
  OB_TRACE(c, kTraceProps, u"Write field properties   (class id:%d) : %d field props\n",
           static_cast<std::int32_t>(k->classWord), static_cast<std::int32_t>(fields));
  if (!w.u32(fields)) return false;
  for (std::uint32_t i = 0; i < fields; ++i) {
    const auto* f = item<OB_FIELD_PROPS>(k->fields, i);
    OB_TRACE(c, kTraceProps, u"Write field properties (field id:%d)\n", static_cast<std::int32_t>(f->fieldId));
    if (!w.u32(f->fieldId) || !w.set(f->set)) return false;
  }
  return true;
}

// ---- Queries --------------------------------------------------------------------------

// The root of the handle's group for a query (loading the entry on first
// use), with the class resolved when asked.
OB_GROUP_PROPS* query_root(ob_this* c, ob_class_hndl h, bool resolve, std::uint16_t* word) {
  c->groupSearchResult = 0;
  *word = ob_class_hndl_class(h);
  OB_GROUP_DATA* g = ob_group_data(c, ob_class_hndl_group(h));
  if (!g) return nullptr;
  // Resolving may change both the group and the word, so the group is tested again afterwards and
  // the caller must search with the word handed back.
  if (resolve && !ob_class_indirect(c, &g, word)) return nullptr;
  if (!g) return nullptr;
  // No creation for queries: a group without properties gives null instead of an empty root.
  return ob_get_group_props(c, g, 0);
}

// Names one record below a class. The level decides which of the other members are looked at, and
// the rest are passed as 0.
struct Item {
  std::int32_t level;  // 0 class, 1 field, 2 routine, 3 argument
  std::uint32_t field;
  std::uint16_t vtable;
  std::uint32_t arg;
};

// Accepts a null root, so callers can pass on the result of query_root unchecked. Null comes back
// when the record is missing at whatever level.
OB_PROPERTY_SET* item_set(OB_GROUP_PROPS* root, std::uint16_t word, const Item& it) {
  OB_CLASS_PROPS* k = root ? ob_find_class_props(root->classes, word) : nullptr;
  if (!k) return nullptr;
  switch (it.level) {
    case 0:
      return k->set;
    case 1: {
      OB_FIELD_PROPS* f = ob_find_field_props(k->fields, it.field);
      return f ? f->set : nullptr;
    }
    // Levels 2 and 3 share the search for the routine, because an argument can only be found
    // through its routine.
    default: {
      OB_ROUTINE_PROPS* r = ob_find_routine_props(k->routines, it.vtable);
      if (!r) return nullptr;
      if (it.level == 2) return r->set;
      OB_ARG_PROPS* a = ob_find_arg_props(r->args, it.arg);
      return a ? a->set : nullptr;
    }
  }
}

// Asks the resolved class alone. Ancestors are not searched here, unlike in enumerate, so an
// inherited property is not found by name.
const char16_t* look_up(ob_this* c, ob_class_hndl h, const Item& it, const char16_t* name) {
  std::uint16_t word = 0;
  OB_GROUP_PROPS* root = query_root(c, h, true, &word);
  return ob_props_find_value(item_set(root, word, it), name);
}

// Calls itself for the parent first, so the sink receives the pairs of the furthest ancestor first
// and those of the class itself last. Names are not compared between levels: a property set on
// both parent and child arrives twice.
kvp::HRESULT enumerate(ob_this* c, ob_class_hndl h, const Item& it, OB_PROPERTY_SINK* sink) {
  if (!sink || ob_class_hndl_class(h) == OB_NO_CLASS) return kvp::E_FAIL;
  // A handle without a group has no records.
  if (ob_class_hndl_group(h) == OB_NO_GROUP) return kvp::E_FAIL;
  kvp::HRESULT inherited = 0;
  const ob_class_hndl parent = ob_get_parent_class(c, h);
  // A class that is its own parent ends the climb, which would otherwise not stop.
  if (ob_class_hndl_class(parent) != OB_NO_CLASS && parent != h) {
    inherited = enumerate(c, parent, it, sink);
    // A failing ancestor ends the enumeration before this class has sent its own pairs.
    if (inherited < 0) return inherited;
  }
  std::uint16_t word = 0;
  OB_GROUP_PROPS* root = query_root(c, h, false, &word);
  OB_PROPS_CURSOR cursor{item_set(root, word, it), 0};
  // Having no record at this level is not an error; the result is that of the ancestors, or 0
  // without any.
  if (!cursor.set) return inherited;
  OB_PROPS_PAIR pair{};
  while (ob_props_next_pair(&cursor, &pair) == 0) {
    ISH_String* name = nullptr;
    ISH_String* value = nullptr;
    // A string that cannot be made reaches the sink as null, and the pair is still delivered.
    if (CreateString(shown(pair.name), &name) < 0) name = nullptr;
    if (CreateString(shown(pair.value), &value) < 0) value = nullptr;
    sink->addPair(name, value);
    // The references made here are dropped after the call, so a sink that wants to keep a string
    // must take its own.
    if (name) name->Release();
    if (value) value->Release();
  }
  return inherited;
}

std::u16string prp_name(const OB_GROUP_DATA* g) { return std::u16string(shown(group_name(g))) + u".prp"; }

}  // namespace

void release_group_props(ob_this* c, OB_GROUP_DATA* g) {
  if (!g || !g->propertyData) return;
  // OB_PROPS_NONE is a marker for a group known to have no properties, not a root. It is only
  // cleared and must not reach the destroy function.
  if (g->propertyData == OB_PROPS_NONE) {
    g->propertyData = nullptr;
    return;
  }
  // The context that made the root may have ended: the one at hand frees it.
  auto* root = static_cast<OB_GROUP_PROPS*>(g->propertyData);
  // ob_destroy_group_props frees through root->context, so the pointer has to be replaced before
  // the call.
  root->context = c;
  ob_destroy_group_props(root);
}

}  // namespace kvvm::ob

using namespace kvvm::ob;

// Both texts go into the string block before either list is touched, so a failure there leaves the
// set unchanged. Names are not checked for duplicates: the first pair stays the one found by name,
// and later ones show up only in an enumeration.
kvp::HRESULT OB_PROPERTY_SET::addProperty(const char16_t* name, const char16_t* value) {
  if (!name || !value || !strings) return kvp::E_FAIL;
  const std::uint32_t n = conpool_add_text(context, strings, name);
  if (n == OB_CONST_FAILED) return kvp::E_FAIL;
  const std::uint32_t v = conpool_add_text(context, strings, value);
  if (v == OB_CONST_FAILED) return kvp::E_FAIL;
  if (sh_add_to_grwblk(context->storage, names, &n, pool_of(strings)) < 0) return kvp::E_FAIL;
  if (sh_add_to_grwblk(context->storage, values, &v, pool_of(strings)) < 0) {
    // Undoes the name just added; otherwise the names and values after it would be paired wrongly.
    --names->count;
    return kvp::E_FAIL;
  }
  return 0;
}

OB_PROPERTY_SET::~OB_PROPERTY_SET() = default;

extern "C" {

// The new root has no string block yet. Callers must supply one before they add classes, as the
// classes take their pool and texts from it.
OB_GROUP_PROPS* ob_new_group_props(ob_this* c, OB_GROUP_DATA* g) {
  if (!g) return nullptr;
  auto* root = heap_record<OB_GROUP_PROPS>();
  if (!root) return nullptr;
  root->context = c;
  root->group = g;
  root->classes = new_list(c, g->subPool, sizeof(void*));
  if (!root->classes) {
    KvHeap_free(root);
    return nullptr;
  }
  // The old root is dropped only now, when the new one is complete enough to replace it; a failed
  // allocation above leaves the group as it was. This also clears an OB_PROPS_NONE marker.
  release_group_props(c, g);
  g->propertyData = root;
  return root;
}

void ob_destroy_group_props(OB_GROUP_PROPS* root) {
  if (!root) return;
  ob_this* c = root->context;
  for (std::uint32_t i = 0; i < count_of(root->classes); ++i) destroy_class(c, item<OB_CLASS_PROPS>(root->classes, i));
  delete_list(c, root->classes);
  // Deleted after the classes, whose sets point at this block.
  if (root->strings) ob_del_conpool(c, root->strings);
  // The group is cleared only if it still points at this root, so a different one attached since
  // is not lost.
  if (root->group && root->group->propertyData == root) root->group->propertyData = nullptr;
  KvHeap_free(root);
}

// A root already attached is returned whatever create says. Otherwise create decides: without it
// the library entry is tried, with it an empty root is made at once and the library is not read.
OB_GROUP_PROPS* ob_get_group_props(ob_this* c, OB_GROUP_DATA* g, std::int32_t create) {
  if (!g) return nullptr;
  if (g->propertyData && g->propertyData != OB_PROPS_NONE) return static_cast<OB_GROUP_PROPS*>(g->propertyData);
  if (!create) return ob_load_group_props(c, g);
  OB_GROUP_PROPS* root = ob_new_group_props(c, g);
  if (!root) return nullptr;
  root->strings = ob_init_conpool(c, kStep, g->subPool);
  if (!root->strings) {
    // Also detaches the root from the group, so no root without strings stays behind.
    ob_destroy_group_props(root);
    return nullptr;
  }
  return root;
}

// Reads the group's ".prp" entry from its library and remembers the outcome. A missing entry, or
// one without a usable string block, is marked OB_PROPS_NONE and not tried again. A library that
// does not open, or a root that cannot be allocated, leaves the pointer null, so the next query
// tries again.
OB_GROUP_PROPS* ob_load_group_props(ob_this* c, OB_GROUP_DATA* g) {
  if (!g || g->propertyData == OB_PROPS_NONE) return nullptr;
  if (g->propertyData) return static_cast<OB_GROUP_PROPS*>(g->propertyData);
  const char16_t* library = ob_get_group_lib(c, g->groupId);
  const std::u16string lib = shown(library);
  const std::u16string name = prp_name(g);
  if (const std::uint32_t rc = ob_open_lib_for_read(c, lib.c_str())) {
    OB_TRACE(c, 0, u"Error %d opening library %s\n", static_cast<std::int32_t>(rc), lib.c_str());
    return nullptr;  // tried again next time
  }
  OB_GROUP_PROPS* root = nullptr;
  if (ob_open_entry_for_read(c, name.c_str()) != 0) {
    // Spares later queries from opening the library just to find the entry absent.
    g->propertyData = OB_PROPS_NONE;
  } else if ((root = ob_new_group_props(c, g)) != nullptr) {
    ob_read_group_props(root, c);
    ob_close_entry(c);
    if (!root->strings) {
      ob_destroy_group_props(root);  // no string block: nothing usable
      root = nullptr;
      // Set after the destroy call, which resets the pointer to null and would wipe out an earlier
      // marker.
      g->propertyData = OB_PROPS_NONE;
    }
  } else {
    ob_close_entry(c);
  }
  // Reached on each path once the library is open; the entry has been closed before it wherever it
  // was opened.
  ob_close_lib(c);
  return root;
}

void ob_read_group_props(OB_GROUP_PROPS* root, ob_this* c) {
  if (!root) return;
  // The string block stands first in the entry. It must be read and set before the loop, because
  // new_class and the functions below it use root->strings.
  root->strings = ob_const_read(c, kStep, root->group ? root->group->subPool : nullptr, 0);
  if (!root->strings) return;
  Reader in(c);
  std::uint32_t classes = 0;
  // The smallest class record is a word and three counts.
  if (!in.count(&classes, 14)) return;
  OB_TRACE(c, kTraceProps, u"Read group properties (%s) : %d entries\n", shown(group_name(root->group)),
           static_cast<std::int32_t>(classes));
  for (std::uint32_t i = 0; i < classes; ++i) {
    // Made with a placeholder id and attached at once, then filled in. If a read fails further on,
    // the record already belongs to the tree and is freed with it. The levels below work the same
    // way, and what was read before the failure is kept.
    OB_CLASS_PROPS* k = new_class(root, 0);
    if (!k || !in.u16(&k->classWord)) return;
    OB_TRACE(c, kTraceProps, u"Read class properties (class id:%d)\n", static_cast<std::int32_t>(k->classWord));
    std::uint32_t routines = 0, fields = 0;
    // A routine needs at least 10 bytes: a 2-byte id and two 4-byte counts, for its pairs and its
    // arguments.
    if (!in.set(k->set) || !in.count(&routines, 10)) return;
    OB_TRACE(c, kTraceProps, u"Read routine properties (class id:%d) : %d routine props\n",
             static_cast<std::int32_t>(k->classWord), static_cast<std::int32_t>(routines));
    for (std::uint32_t j = 0; j < routines; ++j) {
      OB_ROUTINE_PROPS* r = new_routine(k, 0);
      if (!r || !in.u16(&r->vtableId)) return;
      OB_TRACE(c, kTraceProps, u"Read routine properties (vtableID:%d)\n", static_cast<std::int32_t>(r->vtableId));
      std::uint32_t args = 0;
      // An argument needs at least 8 bytes, its id and the count of its pairs.
      if (!in.set(r->set) || !in.count(&args, 8)) return;
      for (std::uint32_t a = 0; a < args; ++a) {
        OB_ARG_PROPS* arg = new_arg(r, 0);
        if (!arg || !in.u32(&arg->argId) || !in.set(arg->set)) return;
      }
    }
    // Read only here because the entry holds the fields after all routines of the class.
    if (!in.count(&fields, 8)) return;
    OB_TRACE(c, kTraceProps, u"Read field properties   (class id:%d) : %d field props\n",
             static_cast<std::int32_t>(k->classWord), static_cast<std::int32_t>(fields));
    for (std::uint32_t j = 0; j < fields; ++j) {
      OB_FIELD_PROPS* f = new_field(k, 0);
      if (!f || !in.u32(&f->fieldId)) return;
      OB_TRACE(c, kTraceProps, u"Read field properties (field id:%d)\n", static_cast<std::int32_t>(f->fieldId));
      if (!in.set(f->set)) return;
    }
  }
}

kvp::HRESULT ob_write_group_props(OB_GROUP_PROPS* root, ob_this* c) {
  // A root without a string block is refused, since an entry written without one could not be
  // loaded again.
  if (!root || !root->strings) return kvp::E_FAIL;
  // Written first, where ob_read_group_props expects it. A failure after this point returns E_FAIL
  // with part of the entry already written.
  if (ob_const_write(c, root->strings) != 0) return kvp::E_FAIL;
  const std::uint32_t n = count_of(root->classes);
  OB_TRACE(c, kTraceProps, u"Write group properties (%s) : %d class entries\n", shown(group_name(root->group)),
           static_cast<std::int32_t>(n));
  Writer w(c);
  if (!w.u32(n)) return kvp::E_FAIL;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!write_class(w, c, item<OB_CLASS_PROPS>(root->classes, i))) return kvp::E_FAIL;
  }
  return 0;
}

// A linear search that returns the first record with the id, or null; a null list is treated as
// empty. The three searches below follow the same pattern for their own ids.
OB_CLASS_PROPS* ob_find_class_props(sh_grwblk* list, std::uint16_t word) {
  for (std::uint32_t i = 0; i < count_of(list); ++i) {
    if (auto* k = item<OB_CLASS_PROPS>(list, i); k->classWord == word) return k;
  }
  return nullptr;
}
OB_ROUTINE_PROPS* ob_find_routine_props(sh_grwblk* list, std::uint16_t vtableId) {
  for (std::uint32_t i = 0; i < count_of(list); ++i) {
    if (auto* r = item<OB_ROUTINE_PROPS>(list, i); r->vtableId == vtableId) return r;
  }
  return nullptr;
}
OB_FIELD_PROPS* ob_find_field_props(sh_grwblk* list, std::uint32_t fieldId) {
  for (std::uint32_t i = 0; i < count_of(list); ++i) {
    if (auto* f = item<OB_FIELD_PROPS>(list, i); f->fieldId == fieldId) return f;
  }
  return nullptr;
}
OB_ARG_PROPS* ob_find_arg_props(sh_grwblk* list, std::uint32_t argId) {
  for (std::uint32_t i = 0; i < count_of(list); ++i) {
    if (auto* a = item<OB_ARG_PROPS>(list, i); a->argId == argId) return a;
  }
  return nullptr;
}

// The create functions make what is missing, while the ob_get functions below leave that choice to
// their create argument. Both return an existing record rather than a second one with the same id.
OB_CLASS_PROPS* ob_create_class_properties(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word) {
  return class_record(c, g, word, true);
}
OB_FIELD_PROPS* ob_create_field_properties(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::uint32_t fieldId) {
  return field_record(c, g, word, fieldId, true);
}
OB_ROUTINE_PROPS* ob_create_routine_properties(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word,
                                               std::uint16_t vtableId) {
  return routine_record(c, g, word, vtableId, true);
}
OB_ARG_PROPS* ob_create_routine_arg_properties(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word,
                                               std::uint16_t vtableId, std::uint32_t argId) {
  return arg_record(c, g, word, vtableId, argId, true);
}

OB_CLASS_PROPS* ob_get_class_prop_value(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::int32_t create) {
  return class_record(c, g, word, create != 0);
}
OB_FIELD_PROPS* ob_get_field_prop_value(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::uint32_t fieldId,
                                        std::int32_t create) {
  return field_record(c, g, word, fieldId, create != 0);
}
OB_ROUTINE_PROPS* ob_get_routine_prop_value(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word,
                                            std::uint16_t vtableId, std::int32_t create) {
  return routine_record(c, g, word, vtableId, create != 0);
}
OB_ARG_PROPS* ob_get_arg_prop_value(ob_this* c, OB_GROUP_DATA* g, std::uint16_t word, std::uint16_t vtableId,
                                    std::uint32_t argId, std::int32_t create) {
  return arg_record(c, g, word, vtableId, argId, create != 0);
}

// Steps through a set from the position in the cursor, which starts at 0. The end is reported as
// E_FAIL with both texts null, so a caller's loop runs while the result is 0. With two pairs the
// third call fails, and the cursor stays at 2.
kvp::HRESULT ob_props_next_pair(OB_PROPS_CURSOR* cursor, OB_PROPS_PAIR* pair) {
  if (!pair) return kvp::E_FAIL;
  OB_PROPERTY_SET* s = cursor ? cursor->set : nullptr;
  if (!s || cursor->next >= count_of(s->names)) {
    pair->name = pair->value = nullptr;
    return kvp::E_FAIL;
  }
  pair->name = text_of(s, u32_at(s->names, cursor->next));
  pair->value = text_of(s, u32_at(s->values, cursor->next));
  ++cursor->next;
  return 0;
}

const char16_t* ob_props_find_value(OB_PROPERTY_SET* s, const char16_t* name) {
  if (!s || !name) return nullptr;
  // The comparison is exact, case included. A name whose text cannot be found is skipped, and the
  // first match wins.
  const std::u16string wanted = name;
  for (std::uint32_t i = 0; i < count_of(s->names); ++i) {
    const char16_t* n = text_of(s, u32_at(s->names, i));
    if (n && wanted == n) return text_of(s, u32_at(s->values, i));
  }
  return nullptr;
}

const char16_t* ob_get_class_property(ob_this* c, ob_class_hndl h, const char16_t* name) {
  // The braces follow the order of Item: level, field, vtable, argument. For argument 2 of routine
  // 7 the last of these four functions passes {3, 0, 7, 2}.
  return look_up(c, h, {0, 0, 0, 0}, name);
}
const char16_t* ob_get_field_property(ob_this* c, ob_class_hndl h, std::uint32_t fieldId, const char16_t* name) {
  return look_up(c, h, {1, fieldId, 0, 0}, name);
}
const char16_t* ob_get_routine_property(ob_this* c, ob_class_hndl h, std::uint16_t vtableId, const char16_t* name) {
  return look_up(c, h, {2, 0, vtableId, 0}, name);
}
const char16_t* ob_get_routine_arg_property(ob_this* c, ob_class_hndl h, std::uint16_t vtableId,
                                            std::uint32_t argId, const char16_t* name) {
  return look_up(c, h, {3, 0, vtableId, argId}, name);
}

// These four use the same levels as the look-ups above but go through enumerate, so they include
// the ancestors' pairs. The same field, routine and argument ids are used at each ancestor.
kvp::HRESULT ob_get_class_property_set(ob_this* c, ob_class_hndl h, OB_PROPERTY_SINK* sink) {
  return enumerate(c, h, {0, 0, 0, 0}, sink);
}
kvp::HRESULT ob_get_field_property_set(ob_this* c, ob_class_hndl h, std::uint32_t fieldId, OB_PROPERTY_SINK* sink) {
  return enumerate(c, h, {1, fieldId, 0, 0}, sink);
}
kvp::HRESULT ob_get_routine_property_set(ob_this* c, ob_class_hndl h, std::uint16_t vtableId,
                                         OB_PROPERTY_SINK* sink) {
  return enumerate(c, h, {2, 0, vtableId, 0}, sink);
}
kvp::HRESULT ob_get_routine_arg_property_set(ob_this* c, ob_class_hndl h, std::uint16_t vtableId,
                                             std::uint32_t argId, OB_PROPERTY_SINK* sink) {
  return enumerate(c, h, {3, 0, vtableId, argId}, sink);
}

}  // extern "C"
