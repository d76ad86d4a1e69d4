// The value layer's seams, value blocks and per-session call state.
#include "vm/values/otseams.h"

#include <cstring>
#include <string>

#include "base/os/os.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otstate.h"

namespace kvvm::ot {
namespace {

// ---- Arrays: the object manager's native arrays of value records ----
std::int32_t init_item(ob_this* s, void* array, void* item) {
  auto* a = static_cast<OB_NARRAY*>(array);
  ot_init_data_node(s, static_cast<OT_DATA_NODE*>(item), a->elemType, a->elemStyle);
  return 1;
}

std::uint16_t element_group(ob_this* s, std::uint16_t type) {
  return (type & 0xC000) && s->currentGroup ? static_cast<OB_GROUP_DATA*>(s->currentGroup)->groupId : OB_NO_GROUP;
}

void* d_array_create_dynamic(ob_this* s, std::uint16_t style, std::uint16_t type) {
  return ob_narray_create_dynamic(s, s->lvaluePool, element_group(s, type), type, sizeof(OT_DATA_NODE), style, 0, 1,
                                  init_item);
}

void* d_array_create_static(ob_this* s, std::int32_t lower, std::int32_t upper, std::uint16_t style,
                            std::uint16_t type) {
  if (upper < lower || static_cast<std::int64_t>(upper) - lower + 1 > 0x0FFFFFFF) return nullptr;
  const std::int32_t bounds[2] = {lower, upper};
  const auto n = static_cast<std::uint32_t>(static_cast<std::int64_t>(upper) - lower + 1);
  return ob_narray_create_static(s, s->lvaluePool, n, element_group(s, type), type, sizeof(OT_DATA_NODE), 1, bounds,
                                 style, 0, 1, init_item);
}

std::uint32_t d_array_count(ob_this* s, void* array) {
  return kvvm::ob::is_narray(array) ? ob_narray_count(s, static_cast<OB_NARRAY*>(array)) : 0;
}

OT_DATA_NODE* d_array_item(ob_this* s, void* array, std::uint32_t index, bool create) {
  if (!kvvm::ob::is_narray(array)) return nullptr;
  return static_cast<OT_DATA_NODE*>(ob_narray_item(s, static_cast<OB_NARRAY*>(array), index, create ? 1 : 0));
}

void* d_array_copy(ob_this* s, void* array) {
  return kvvm::ob::is_narray(array) ? kvvm::ob::narray_copy(s, static_cast<OB_NARRAY*>(array)) : nullptr;
}

void d_array_free(ob_this* s, void* array) {
  if (kvvm::ob::is_narray(array)) kvvm::ob::narray_release(s, static_cast<OB_NARRAY*>(array));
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
// ---- Global symbols naming other groups (the indirect constants' form) ----
// A reference of the group to the other group's principal class, known to
// be resolved to that group.
std::uint16_t d_add_glbsym_group(ob_this* s, void* group, std::uint16_t otherId) {
  const kvvm::ob::LookupsChanging changing;
  auto* g = static_cast<OB_GROUP_DATA*>(group);
  OB_GROUP_DATA* other = otherId == OB_NO_GROUP ? nullptr : ob_group_data(s, otherId);
  const char16_t* name = other ? kvvm::ob::group_name(other) : nullptr;
  if (!g || !name) return 0xFFFF;
  const std::uint16_t word = ob_type_reference(s, other, name);
  OB_GROUP_DATA* ancestorGroup = other;
  const std::uint16_t system =
      word == OB_NO_CLASS ? OB_NO_CLASS : ob_get_ancestor_system_class(s, &ancestorGroup, word);
  const std::uint16_t index = ob_add_glbsym_class(s, g, name, 0, 2, otherId, word, system);
  if (index == 0xFFFF) return index;
  std::uint16_t& flags = g->glbsym->entries[index].flags;
  flags = static_cast<std::uint16_t>((flags & ~0x0060u) | 0x0020u);  // resolved
  return index;
}
void* d_glbsym_group(ob_this* s, void* group, std::uint16_t symbol) {
  return ob_resolve_global_symbol_group(s, static_cast<OB_GROUP_DATA*>(group), symbol);
}
// ---- Instances: the object manager's local instances ----
void* d_create_local_instance(ob_this* s, void* group, std::uint16_t type) {
  OB_OBJECT_LOCAL* instance = nullptr;
  OB_OBJECT_LOCAL::create(s, static_cast<OB_GROUP_DATA*>(group), type, nullptr, &instance);
  return static_cast<OB_OBJECT*>(instance);
}
void d_add_reference(ob_this* s, void* instance, OT_DATA_NODE* holder, bool strong) {
  auto* place = reinterpret_cast<void**>(&holder->value);
  if (strong) {
    ob_insert_inst_ref_dbg(s, static_cast<OB_OBJECT*>(instance), place, "otassign", __LINE__);
  } else {
    ob_insert_local_inst_ref_dbg(s, static_cast<OB_OBJECT*>(instance), place, "otassign", __LINE__);
  }
}
void d_clear_instance_ref(ob_this* s, OT_DATA_NODE* holder) {
  ob_clear_instance_ref(s, reinterpret_cast<void**>(&holder->value));
  holder->value = 0;
}
// The instance to use as a copy (ob_copy_rtinst): a temporary is taken over.
void* d_copy_rtinst(ob_this* s, void* instance) { return ob_copy_rtinst(s, static_cast<OB_OBJECT*>(instance)); }

void d_internal_error(ob_this* s, const char16_t* text, const char* source, std::uint32_t line) {
  OB_TRACE(s, 0, u"Internal Error: %s\n", text);
  std::u16string file(source, source + std::strlen(source));
  osAssert(text, file.c_str(), line);
}

}  // namespace

const Seams g_default_seams = {KV_OT_SEAMS(KV_SEAM_DEFAULT)};
const Seams* g_installed_seams = &g_default_seams;
KV_SEAM_REGISTER(g_registration, "kvvm::ot::Seams", KV_OT_SEAMS, seams(), g_default_seams);

const Seams& default_seams() { return g_default_seams; }
const Seams* install_seams(const Seams* table) {
  const Seams* old = g_installed_seams;
  g_installed_seams = table ? table : &g_default_seams;
  return old;
}

SessionState& make_state(ob_this* s) {
  if (!s->runtimeState) s->runtimeState = new SessionState;
  return *static_cast<SessionState*>(s->runtimeState);
}

void release_state(ob_this* s) {
  auto* st = static_cast<SessionState*>(s->runtimeState);
  if (!st) return;
  s->runtimeState = nullptr;
  for (CallRecord* r : st->records) delete r;
  if (st->interp && st->freeInterp) st->freeInterp(st->interp);
  if (st->dlls && st->freeDlls) st->freeDlls(st->dlls);
  delete st;
}

namespace {
}  // namespace

void add_call_record(SessionState& st) {
  auto* r = new CallRecord;
  r->belowSlot = st.records.empty() ? nullptr : &st.records.back()->returnSlot;
  st.records.push_back(r);
  st.made = static_cast<std::uint32_t>(st.records.size());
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
