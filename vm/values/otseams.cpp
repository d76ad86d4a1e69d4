// The value layer's seams, value blocks, per-session call state and the
// simple array descriptors used until the array services land.
#include "vm/values/otseams.h"

#include <cstring>
#include <string>

#include "base/os/os.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otstate.h"

namespace kvvm::ot {
namespace {

// ---- Simple arrays: a descriptor with one record per item ----
constexpr std::uint32_t kArrayMagic = 0x4B564152;  // "KVAR"

struct SimpleArray {
  std::uint32_t magic;
  std::int32_t bounded;
  std::int32_t lower;
  std::int32_t upper;
  std::uint16_t elemStyle;
  std::uint16_t elemType;
  std::uint32_t count;
  std::uint32_t capacity;
  OT_DATA_NODE* items;
};

SimpleArray* as_array(void* a) {
  SimpleArray* arr = static_cast<SimpleArray*>(a);
  return arr && arr->magic == kArrayMagic ? arr : nullptr;
}

void init_item(ob_this* s, SimpleArray* a, OT_DATA_NODE* item) {
  ot_init_data_node(s, item, a->elemType, a->elemStyle);
}

bool grow(ob_this* s, SimpleArray* a, std::uint32_t count) {
  if (count <= a->capacity) return true;
  std::uint32_t cap = a->capacity ? a->capacity : 8;
  while (cap < count) {
    if (cap > 0x0FFFFFFF) return false;
    cap *= 2;
  }
  void* items = kvstg_realc(s->storage, a->items, cap * sizeof(OT_DATA_NODE), s->lvaluePool);
  if (!items) return false;
  a->items = static_cast<OT_DATA_NODE*>(items);
  a->capacity = cap;
  return true;
}

SimpleArray* new_array(ob_this* s, std::uint16_t style, std::uint16_t type) {
  SimpleArray* a = static_cast<SimpleArray*>(kvstg_alc(s->storage, sizeof(SimpleArray), s->lvaluePool));
  if (!a) return nullptr;
  std::memset(a, 0, sizeof *a);
  a->magic = kArrayMagic;
  a->elemStyle = style;
  a->elemType = type;
  return a;
}

void* d_array_create_dynamic(ob_this* s, std::uint16_t style, std::uint16_t type) { return new_array(s, style, type); }

void* d_array_create_static(ob_this* s, std::int32_t lower, std::int32_t upper, std::uint16_t style,
                            std::uint16_t type) {
  if (upper < lower || static_cast<std::int64_t>(upper) - lower + 1 > 0x0FFFFFFF) return nullptr;
  SimpleArray* a = new_array(s, style, type);
  if (!a) return nullptr;
  a->bounded = 1;
  a->lower = lower;
  a->upper = upper;
  std::uint32_t n = static_cast<std::uint32_t>(static_cast<std::int64_t>(upper) - lower + 1);
  if (!grow(s, a, n)) {
    kvstg_fee(s->storage, a);
    return nullptr;
  }
  for (std::uint32_t i = 0; i < n; ++i) init_item(s, a, &a->items[i]);
  a->count = n;
  return a;
}

std::uint32_t d_array_count(ob_this*, void* array) {
  SimpleArray* a = as_array(array);
  return a ? a->count : 0;
}

OT_DATA_NODE* d_array_item(ob_this* s, void* array, std::uint32_t index, bool create) {
  SimpleArray* a = as_array(array);
  if (!a) return nullptr;
  if (index >= a->count) {
    if (!create || a->bounded || !grow(s, a, index + 1)) return nullptr;
    for (std::uint32_t i = a->count; i <= index; ++i) init_item(s, a, &a->items[i]);
    a->count = index + 1;
  }
  return &a->items[index];
}

void* d_array_copy(ob_this* s, void* array) {
  SimpleArray* a = as_array(array);
  if (!a) return nullptr;
  SimpleArray* c = new_array(s, a->elemStyle, a->elemType);
  if (!c) return nullptr;
  c->bounded = a->bounded;
  c->lower = a->lower;
  c->upper = a->upper;
  if (a->count && !grow(s, c, a->count)) {
    kvstg_fee(s->storage, c);
    return nullptr;
  }
  for (std::uint32_t i = 0; i < a->count; ++i) {
    c->items[i] = a->items[i];
    ot_copy_value(s, OB_NO_GROUP, &c->items[i], 1, 0, 1);
  }
  c->count = a->count;
  return c;
}

void d_array_free(ob_this* s, void* array) {
  SimpleArray* a = as_array(array);
  if (!a) return;
  for (std::uint32_t i = 0; i < a->count; ++i) {
    if (ot_type_loc(s, &a->items[i]) == 1) ot_free_out_node(s, &a->items[i]);
  }
  if (a->items) kvstg_fee(s->storage, a->items);
  a->magic = 0;
  kvstg_fee(s->storage, a);
}

// ---- Groups, constants and classes: the object manager's ----
void* d_group_data(ob_this* s, std::uint16_t id) { return ob_group_data(s, id); }
std::uint16_t d_group_id(void* group) {
  return group ? static_cast<OB_GROUP_DATA*>(group)->groupId : OB_NO_GROUP;
}
void* d_get_const(ob_this* s, void* group, std::uint32_t ref) { return ob_get_const(s, group, ref); }
std::uint32_t d_set_const(ob_this* s, void* group, const void* data, std::int32_t kind, std::uint32_t size) {
  return ob_set_const(s, group, data, kind, 1, size);
}
bool d_class_flags(ob_this* s, void* group, std::uint16_t type, std::uint16_t* entryFlags, std::uint16_t* classFlags) {
  auto* g = static_cast<OB_GROUP_DATA*>(group);
  const OB_TYPE_DESCRIPTOR* d = g ? ob_get_class_entry(s, &g, type) : nullptr;
  if (!d || !d->slot) return false;
  // The slot word carries the kind (bits 1-3) and the auto-instantiate bit (0x100).
  *entryFlags = d->slot->word;
  *classFlags = d->slot->word;
  return true;
}
std::int32_t d_find_type_ancestor(ob_this* s, void* groupA, std::uint16_t classA, void* groupB, std::uint16_t typeB) {
  return ob_find_type_ancestor(s, static_cast<OB_GROUP_DATA*>(groupA), classA, static_cast<OB_GROUP_DATA*>(groupB),
                               typeB);
}
std::int32_t d_class_indirect(ob_this* s, void** group, std::uint16_t* type) {
  auto* g = static_cast<OB_GROUP_DATA*>(*group);
  if (!kvvm::ob::resolve_class(s, &g, type)) return 0;
  *group = g;
  return 1;
}
const char16_t* d_class_name(ob_this* s, void* group, std::uint16_t type) {
  auto* g = static_cast<OB_GROUP_DATA*>(group);
  if (!g || !kvvm::ob::resolve_class(s, &g, &type)) return nullptr;
  return kvvm::ob::class_name(g, type);
}
// ---- Global symbols naming other groups (the indirect constants' form): none yet ----
std::uint16_t d_add_glbsym_group(ob_this*, void*, std::uint16_t) { return 0xFFFF; }
void* d_glbsym_group(ob_this*, void*, std::uint16_t) { return nullptr; }
// ---- Instances: none until the object manager creates them ----
void* d_create_local_instance(ob_this*, void*, std::uint16_t) { return nullptr; }
void d_add_reference(ob_this*, void*, OT_DATA_NODE*, bool) {}
void d_clear_instance_ref(ob_this*, OT_DATA_NODE* holder) { holder->value = 0; }
// Copying a runtime instance waits for the instance services: no copy is made.
void* d_copy_rtinst(ob_this*, void*) { return nullptr; }

void d_internal_error(ob_this* s, const char16_t* text, const char* source, std::uint32_t line) {
  OB_TRACE(s, 0, u"Internal Error: %s\n", text);
  std::u16string file(source, source + std::strlen(source));
  osAssert(text, file.c_str(), line);
}

const Seams kDefaults = {
    d_group_data,        d_group_id,          d_get_const,   d_set_const,  d_add_glbsym_group,
    d_glbsym_group,      d_class_flags,       d_find_type_ancestor, d_class_indirect, d_class_name,
    d_create_local_instance, d_add_reference, d_clear_instance_ref, d_copy_rtinst,
    d_array_create_dynamic, d_array_create_static, d_array_count, d_array_item, d_array_copy, d_array_free,
    d_internal_error,
};

const Seams* g_seams = &kDefaults;


}  // namespace

const Seams& default_seams() { return kDefaults; }
const Seams& seams() { return *g_seams; }
const Seams* install_seams(const Seams* table) {
  const Seams* old = g_seams;
  g_seams = table ? table : &kDefaults;
  return old;
}

SessionState& state(ob_this* s) {
  if (!s->runtimeState) s->runtimeState = new SessionState;
  return *static_cast<SessionState*>(s->runtimeState);
}

void release_state(ob_this* s) {
  auto* st = static_cast<SessionState*>(s->runtimeState);
  if (!st) return;
  s->runtimeState = nullptr;
  for (CallRecord* r : st->records) delete r;
  if (st->interp && st->freeInterp) st->freeInterp(st->interp);
  delete st;
}

void push_call_record(ob_this* s, void* instance) {
  SessionState& st = state(s);
  if (st.depth == st.records.size()) st.records.push_back(new CallRecord);
  CallRecord* r = st.records[st.depth++];
  std::memset(r, 0, sizeof *r);
  r->previousInstance = s->currentInstance;
  r->returnSlot.node.style = 0x1D01;
  r->returnSlot.node.type = OT_ANY;
  s->currentInstance = instance;
  st.callResult = nullptr;
  s->returnRecord = &r->returnSlot;
}

void pop_call_record(ob_this* s) {
  SessionState& st = state(s);
  if (!st.depth) return;
  CallRecord* r = st.records[--st.depth];
  st.callResult = &r->returnSlot;
  s->currentInstance = r->previousInstance;
  s->returnRecord = st.depth ? &st.records[st.depth - 1]->returnSlot : nullptr;
}

// ---- Value blocks ----
void* alloc_block(ob_this* s, std::uint32_t size) { return kvstg_alc(s->storage, size, s->lvaluePool); }
void free_block(ob_this* s, void* block) {
  if (block) ob_free_value(s, block);
}
char16_t* alloc_string(ob_this* s, std::uint32_t units) {
  if (units > 0x7FFFFFFFu) return nullptr;
  return ob_alloc_string(s, units);
}
char16_t* dup_string(ob_this* s, const char16_t* text) { return text ? ob_dup_string(s, text) : nullptr; }
void* alloc_blob(ob_this* s, std::uint32_t count) {
  if (count > 0xFFFFFFFFu - 5) return nullptr;
  std::uint8_t* b = static_cast<std::uint8_t*>(ob_alloc_blob(s, count));
  if (b) b[4 + count] = 0;
  return b;
}
void* dup_blob(ob_this* s, const void* blob) { return blob ? ob_dup_blob(s, blob) : nullptr; }
void* dup_bytes(ob_this* s, const void* data, std::uint32_t size) {
  if (!data) return nullptr;
  void* b = alloc_block(s, size ? size : 1);
  if (b && size) std::memcpy(b, data, size);
  return b;
}
void* realloc_block(ob_this* s, void* block, std::uint32_t size) {
  return kvstg_realc(s->storage, block, size, s->lvaluePool);
}

void internal_error(ob_this* s, const char16_t* text) { seams().internal_error(s, text, "ottools", 0); }

}  // namespace kvvm::ot
