// The debugger's records of variables, fields, and "this" and "parent".
#include "vm/objmgr/obvarinfo.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/text/text.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtdebug.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obsearch.h"
#include "vm/objmgr/obsymtab.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otassign.h"

namespace {

using kvvm::ob::kRefGlobalIndirect;
using kvvm::ob::kRefInherited;
using kvvm::ob::lookup_entry;
using kvvm::ob::lookup_name;
using kvvm::ob::ref_kind;

constexpr std::uint16_t kNoIndex = 0xFFFF;
constexpr std::uint16_t kStyleInstVar = 0x0200;  // fields: an instance variable; group variables: declared there
constexpr std::uint16_t kStorageObject = 3;
constexpr std::uint16_t kStorageConstant = 4;
constexpr std::uint16_t kDeclConstant = 0x04;
constexpr std::uint16_t kDeclIndirect = 0x02;
constexpr std::uint32_t kPrivate = 1;

std::uint16_t storage_of(std::uint16_t style) { return (style >> 10) & 7; }
std::uint32_t flag_if(bool on, std::uint32_t bit) { return on ? bit : 0; }
bool hidden_name(const char16_t* name) { return name && name[0] == u'\x0001'; }

bool same_name(const char16_t* a, const char16_t* b) {
  if (!a || !b) return false;
  for (; *a && *b; ++a, ++b) {
    if (kvp::text::char_lower(*a) != kvp::text::char_lower(*b)) return false;
  }
  return *a == *b;
}

OB_VAR_INFO* new_records(ob_this* c, std::uint32_t n) {
  const auto bytes = static_cast<std::uint32_t>((n ? n : 1) * sizeof(OB_VAR_INFO));
  auto* r = static_cast<OB_VAR_INFO*>(kvstg_alc(c->storage, bytes, c->infoPool));
  if (r) std::memset(static_cast<void*>(r), 0, bytes);
  return r;
}

// The filled records as an array of exactly their number; null (count 0) for none.
OB_VAR_INFO* to_array(ob_this* c, const std::vector<OB_VAR_INFO>& filled, std::uint32_t* count) {
  if (count) *count = 0;
  if (filled.empty()) return nullptr;
  OB_VAR_INFO* out = new_records(c, static_cast<std::uint32_t>(filled.size()));
  if (!out) return nullptr;
  std::memcpy(static_cast<void*>(out), filled.data(), filled.size() * sizeof(OB_VAR_INFO));
  if (count) *count = static_cast<std::uint32_t>(filled.size());
  return out;
}

OB_VAR_INFO* one_record(ob_this* c, const OB_VAR_INFO& filled) {
  OB_VAR_INFO* out = new_records(c, 1);
  if (out) *out = filled;
  return out;
}

// The name of the enumeration item whose value a value of an enumerated type holds.
const char16_t* enum_item(ob_this* c, OB_GROUP_DATA* g, std::uint16_t type, const OT_DATA_NODE& value) {
  const std::uint16_t kind = type >> 14;
  if ((kind != 1 && kind != 2) || !g) return nullptr;
  const auto item = static_cast<std::int16_t>(value.value & 0xFFFF);
  return ob_get_enum_item_name(c, g, type, item);
}

// The place a reference packet names; null when it names nothing.
OT_DATA_NODE* packet_place(ob_this* c, const OB_REFPKT* packet) {
  if (!packet || !packet->target) return nullptr;
  return kvvm::ot::packet_record(c, packet);
}

// The value node of a variable: its own, or the one its reference packet names.
OT_DATA_NODE* symbol_value(ob_this* c, OB_LOOKUP_ENTRY* e) {
  if (!e) return nullptr;
  if (ref_kind(e->value.style) != kRefInherited) return &e->value;
  return packet_place(c, reinterpret_cast<const OB_REFPKT*>(e->value.value));
}

// A record of a variable from its symbol; false when the table has no such entry.
bool fill_symbol(ob_this* c, OB_VAR_INFO* r, OB_LOOKSYM* table, std::uint16_t index, OB_GROUP_DATA* g) {
  OB_LOOKUP_ENTRY* e = table ? lookup_entry(table->lookup, index) : nullptr;
  if (!e) return false;
  *r = OB_VAR_INFO{};
  const std::uint16_t style = e->value.style;
  const std::uint16_t declared = e->flags & 0xFF;
  r->index = index;
  r->name = lookup_name(table->lookup, index);
  r->groupId = g ? g->groupId : OB_NO_GROUP;
  r->type = e->value.type;
  r->access = style >> 14;
  r->readAccess = (declared >> 4) & 3;
  r->writeAccess = (declared >> 6) & 3;
  const bool constant = declared & kDeclConstant;
  r->flags = flag_if(constant, OB_VINFO_CONSTANT) | flag_if(!constant, OB_VINFO_WRITABLE) |
             flag_if(declared & kDeclIndirect, OB_VINFO_INDIRECT) | OB_VINFO_READABLE |
             flag_if(style & kStyleInstVar, OB_VINFO_INSTVAR);
  if (OT_DATA_NODE* place = symbol_value(c, e)) {
    r->value = *place;
    r->watch = rt_dbg_find_watch(c, place);
  }
  if (storage_of(r->value.style) == kStorageConstant && constant) ot_get_const_ptr(c, g, &r->value);
  r->enumItem = enum_item(c, g, r->type, r->value);
  r->owner = table;
  return true;
}

// The class of an instance and its group; false when it has none.
bool class_of(OB_OBJECT* instance, OB_RUNTIME_CLASS** rc) {
  *rc = nullptr;
  return instance && instance->getClassRef(rc) >= 0 && *rc && (*rc)->group;
}

// A record from a field's description; with an instance, its value there.
void fill_field(ob_this* c, OB_VAR_INFO* r, const OB_FIELD_INFO& f, OB_GROUP_DATA* group, OB_OBJECT* instance,
                std::uint16_t number) {
  const std::uint16_t groupId = group->groupId;
  const bool plain = !(f.flags & (OB_FINFO_CONSTANT | OB_FINFO_INDIRECT));
  r->index = plain ? number : kNoIndex;
  r->name = f.name;
  r->groupId = groupId;
  r->type = f.value.type;
  r->access = static_cast<std::uint32_t>(f.access);
  r->readAccess = static_cast<std::uint32_t>(f.readAccess);
  r->writeAccess = static_cast<std::uint32_t>(f.writeAccess);
  r->setRoutine = f.setRoutine;
  r->getRoutine = f.getRoutine;
  for (int i = 0; i < 3; ++i) r->moreNames[i] = f.moreNames[i];
  r->owner = plain ? instance : nullptr;
  if (instance && plain) {
    ob_get_field(c, instance, number, &r->value);
    r->watch = rt_dbg_find_watch(c, ob_get_field_data(c, instance, number));
    r->enumItem = enum_item(c, group, r->type, r->value);
  } else {
    r->value = f.value;
    if (f.value.style & OT_STYLE_ARRAY) r->value.value = reinterpret_cast<std::uintptr_t>(f.arrayDef);
  }
  r->flags = (f.flags & 0x3F) | OB_VINFO_FIELD | flag_if(r->value.style & kStyleInstVar, OB_VINFO_INSTVAR);
}

OB_VAR_INFO* instance_fields(ob_this* c, OB_OBJECT* instance, std::uint32_t* count, std::int32_t omit,
                             bool withHidden) {
  if (count) *count = 0;
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!class_of(instance, &rc)) return nullptr;
  std::uint32_t n = 0;
  std::int32_t status = 0;
  OB_FIELD_INFO* fields = ob_get_type_field_info(c, rc->group, rc->classWord, &n, &status, omit);
  if (!fields) return nullptr;
  OB_VAR_INFO* out = n ? new_records(c, n) : nullptr;
  std::uint32_t filled = 0;
  std::uint16_t number = 0;
  for (std::uint32_t i = 0; out && i < n; ++i) {
    const OB_FIELD_INFO& f = fields[i];
    const bool plain = !(f.flags & (OB_FINFO_CONSTANT | OB_FINFO_INDIRECT));
    const bool hidden = f.name && f.name[0] == u'\x0001';
    if (withHidden || !hidden) fill_field(c, &out[filled++], f, rc->group, instance, number);
    if (plain || omit) ++number;
  }
  ob_free_type_field_info(c, fields);
  if (!out || !filled) {
    if (out) kvstg_fee(c->storage, out);
    return nullptr;
  }
  if (count) *count = filled;
  return out;
}

// The group's shared-variable table as the session keeps it.
OB_LOOKSYM* shared_table(ob_this* c, OB_GROUP_DATA* g) { return kvvm::ob::group_vars(c, g); }

// The group of the routine the context is executing.
OB_GROUP_DATA* running_group(ob_this* c) {
  if (OB_ROUTINE_FRAME* f = kvvm::ob::current_frame(c); f && &f->copy == c->currentRoutine) {
    if (OB_GROUP_DATA* g = ob_group_data(c, f->groupId)) return g;
  }
  return static_cast<OB_GROUP_DATA*>(c->currentGroup);
}

// Calls f(index, entry, name) for each entry of the table, in table order.
template <typename F>
void each_symbol(OB_LOOKSYM* table, F&& f) {
  const std::uint32_t high = table && table->lookup ? table->lookup->highWater : 0;
  for (std::uint32_t i = 0; i < high; ++i) {
    const auto index = static_cast<std::uint16_t>(i);
    OB_LOOKUP_ENTRY* e = lookup_entry(table->lookup, index);
    if (e) f(index, *e, lookup_name(table->lookup, index));
  }
}

// Whether a declared type is the type word or, for classes, descends from it.
bool type_matches(ob_this* c, OB_GROUP_DATA* g, std::uint16_t declared, std::uint16_t wanted) {
  if (declared == wanted) return true;
  if ((declared >> 14) == 0 || (declared >> 14) == 3 || (wanted >> 14) == 0 || (wanted >> 14) == 3) return false;
  OB_GROUP_DATA* system = kvvm::ob::system_group(c);
  OB_GROUP_DATA* dg = (declared >> 14) == 1 ? system : g;
  OB_GROUP_DATA* wg = (wanted >> 14) == 1 ? system : g;
  std::int32_t resolved = 0;
  return dg && wg && ob_is_an_ancestor(c, dg, declared, wg, wanted, &resolved) == 1;
}

// The shared variables of a group that pass the test, in table order.
template <typename Keep>
OB_VAR_INFO* shared_vars(ob_this* c, OB_GROUP_DATA* g, std::int32_t wantShared, std::int32_t wantGlobal,
                         std::uint32_t* count, Keep&& keep) {
  if (!g) return nullptr;
  OB_LOOKSYM* table = shared_table(c, g);
  std::vector<OB_VAR_INFO> filled;
  each_symbol(table, [&](std::uint16_t index, const OB_LOOKUP_ENTRY& e, const char16_t* name) {
    if (!name || ref_kind(e.value.style) == kRefGlobalIndirect) return;
    const bool global = ob_glbsym_decl_search(c, g, name, OB_GLB_VARIABLE) != nullptr;
    if (!keep(e, name, global, wantShared, wantGlobal)) return;
    OB_VAR_INFO r{};
    if (fill_symbol(c, &r, table, index, g)) filled.push_back(r);
  });
  return to_array(c, filled, count);
}

// The class a handle names, resolved, when it is a plain class.
bool plain_class(ob_this* c, std::uint32_t handle, OB_GROUP_DATA** g, std::uint16_t* w) {
  *g = nullptr;
  *w = ob_class_hndl_class(handle);
  const std::uint16_t kind = *w >> 14;
  if (kind != 1 && kind != 2) return false;
  *g = ob_group_data(c, ob_class_hndl_group(handle));
  if (!*g || !ob_class_indirect(c, g, w) || !*g) return false;
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(*g, *w);
  return d && d->classDef && d->slot && kvvm::ob::slot_kind(d->slot->word) == OB_SLOT_CLASS;
}

// The fields of a class described without an instance, those that pass the test.
template <typename Keep>
OB_VAR_INFO* class_fields(ob_this* c, std::uint32_t handle, std::uint32_t* count, Keep&& keep) {
  if (count) *count = 0;
  OB_GROUP_DATA* g = nullptr;
  std::uint16_t w = OB_NO_CLASS;
  if (!plain_class(c, handle, &g, &w)) return nullptr;
  std::uint32_t n = 0;
  std::int32_t status = 0;
  OB_FIELD_INFO* fields = ob_get_type_field_info(c, g, w, &n, &status, 0);
  if (!fields) return nullptr;
  std::vector<OB_VAR_INFO> filled;
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!keep(fields[i], g, w)) continue;
    OB_VAR_INFO r{};
    fill_field(c, &r, fields[i], g, nullptr, static_cast<std::uint16_t>(i));
    filled.push_back(r);
  }
  ob_free_type_field_info(c, fields);
  return to_array(c, filled, count);
}

}  // namespace

extern "C" {

OB_VAR_INFO* ob_get_obinst_field_info(ob_this* c, OB_OBJECT* instance, std::uint32_t* count, std::int32_t omit) {
  OB_ENTER(c, 26, u"ob_get_obinst_field_info");
  return instance_fields(c, instance, count, omit, false);
}

OB_VAR_INFO* ob_get_obinst_all_field_info(ob_this* c, OB_OBJECT* instance, std::uint32_t* count,
                                          std::int32_t omit) {
  OB_ENTER(c, 26, u"ob_get_obinst_all_field_info");
  return instance_fields(c, instance, count, omit, true);
}

OB_VAR_INFO* ob_named_field_info(ob_this* c, OB_OBJECT* instance, const char16_t* name) {
  OB_ENTER(c, 26, u"ob_named_field_info");
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!name || !class_of(instance, &rc)) return nullptr;
  std::uint32_t n = 0;
  std::int32_t status = 0;
  OB_FIELD_INFO* fields = ob_get_type_field_info(c, rc->group, rc->classWord, &n, &status, 0);
  if (!fields) return nullptr;
  OB_VAR_INFO* out = nullptr;
  std::uint16_t number = 0;
  for (std::uint32_t i = 0; i < n && !out; ++i) {
    if (fields[i].flags & (OB_FINFO_CONSTANT | OB_FINFO_INDIRECT)) continue;
    if (same_name(fields[i].name, name) && (out = new_records(c, 1)))
      fill_field(c, out, fields[i], rc->group, instance, number);
    ++number;
  }
  ob_free_type_field_info(c, fields);
  return out;
}

OB_VAR_INFO* ob_named_special_var_info(ob_this* c, const char16_t* name) {
  OB_ENTER(c, 26, u"ob_named_special_var_info");
  auto* instance = static_cast<OB_OBJECT*>(c->currentInstance);
  const char16_t* shown = nullptr;
  if (same_name(name, u"this")) {
    shown = u"this";
  } else if (same_name(name, u"parent")) {
    shown = u"parent";
    instance = instance ? static_cast<OB_OBJECT*>(ot_get_nested_obinst(c, instance)) : nullptr;
  }
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!shown || !class_of(instance, &rc)) return nullptr;
  OB_VAR_INFO* r = new_records(c, 1);
  if (!r) return nullptr;
  r->name = shown;
  r->groupId = rc->group->groupId;
  r->type = rc->classWord;
  r->value = {reinterpret_cast<std::uintptr_t>(instance), 0x0D00, rc->classWord};
  r->flags = OB_VINFO_WRITABLE | OB_VINFO_READABLE;
  return r;
}

RT_WATCHPOINT* ob_get_info_watchpoint(ob_this*, const OB_VAR_INFO* record) { return record ? record->watch : nullptr; }

OT_DATA_NODE* ob_var_info_value_ptr(ob_this* c, const OB_VAR_INFO* record) {
  if (!record || !record->owner) return nullptr;
  if (record->flags & OB_VINFO_FIELD) {
    if (record->index == kNoIndex) return nullptr;
    return ob_get_field_data(c, static_cast<OB_OBJECT*>(record->owner), record->index);
  }
  auto* table = static_cast<OB_LOOKSYM*>(record->owner);
  return symbol_value(c, lookup_entry(table->lookup, record->index));
}

OT_DATA_NODE* ob_get_indirect_obdata(ob_this* c, OB_OBJECT* instance, OB_VAR_INFO* record) {
  if (!record) return nullptr;
  if (!record->getRoutine || !*record->getRoutine) {
    // Nothing to ask: the declared type without a value.
    auto* none = static_cast<OT_DATA_NODE*>(kvstg_alc(c->storage, sizeof(OT_DATA_NODE), c->compilePool));
    if (none) *none = OT_DATA_NODE{0, static_cast<std::uint16_t>(OT_STYLE_NULL), record->type};
    return none;
  }
  RT_CALL_TARGET target{0, instance, 0, 0};
  if (rtRoutineExecByName(c, record->getRoutine, target, nullptr, 0, 0, 0) != RT_CALL_RAN) return nullptr;
  OT_DATA_NODE* result = rtReturnValGet(c);
  if (result && !record->enumItem && (result->type >> 14) == 1) {
    OB_GROUP_DATA* sys = kvvm::ob::system_group(c);
    if (sys && ob_is_type_enum(c, sys, result->type)) record->enumItem = enum_item(c, sys, result->type, *result);
  }
  return result;
}

// ---- Variables ----

OB_VAR_INFO* ob_get_local_var_info(ob_this* c, std::uint32_t* count) {
  if (count) *count = 0;
  auto* routine = static_cast<OB_ROUTINE_ENTRY*>(c->currentRoutine);
  if (!routine) return nullptr;
  OB_GROUP_DATA* g = running_group(c);
  std::vector<OB_VAR_INFO> filled;
  each_symbol(&routine->locals, [&](std::uint16_t index, const OB_LOOKUP_ENTRY& e, const char16_t* name) {
    if (!name || hidden_name(name) || ref_kind(e.value.style) == kRefGlobalIndirect) return;
    if (!(e.value.style & OB_STYLE_INUSE)) return;  // deleted
    OB_VAR_INFO r{};
    if (fill_symbol(c, &r, &routine->locals, index, g)) filled.push_back(r);
  });
  return to_array(c, filled, count);
}

OB_VAR_INFO* ob_get_shared_var_info(ob_this* c, std::uint16_t groupId, std::int32_t wantShared,
                                    std::int32_t wantGlobal, std::uint32_t* count) {
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  if (!g) return nullptr;  // the count is left as it was
  const char16_t* own = kvvm::ob::group_name(g);
  OB_VAR_INFO* out = shared_vars(
      c, g, wantShared, wantGlobal, count,
      [&](const OB_LOOKUP_ENTRY& e, const char16_t* name, bool global, std::int32_t shared, std::int32_t globals) {
        const bool wanted = (shared && !global && (e.value.style & OB_STYLE_INUSE)) || (globals && global);
        return wanted && !hidden_name(name) && !same_name(name, own);
      });
  const std::uint32_t n = count ? *count : 0;
  for (std::uint32_t i = 0; out && i < n; ++i) out[i].access = out[i].readAccess = out[i].writeAccess = kPrivate;
  return out;
}

OB_VAR_INFO* ob_get_shared_vars_of_class(ob_this* c, std::uint16_t groupId, std::int32_t wantShared,
                                         std::int32_t wantGlobal, std::uint16_t type, std::uint32_t* count) {
  if (count) *count = 0;
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  return shared_vars(
      c, g, wantShared, wantGlobal, count,
      [&](const OB_LOOKUP_ENTRY& e, const char16_t*, bool global, std::int32_t shared, std::int32_t globals) {
        return ((shared && !global) || (globals && global)) && type_matches(c, g, e.value.type, type);
      });
}

OB_VAR_INFO* ob_named_local_var_info(ob_this* c, const char16_t* name) {
  OB_ENTER(c, 26, u"ob_named_local_var_info");
  auto* routine = static_cast<OB_ROUTINE_ENTRY*>(c->currentRoutine);
  if (!routine || !name) return nullptr;
  const std::uint16_t index = ob_looksym_reference(c, &routine->locals, name);
  OB_LOOKUP_ENTRY* e = index == OB_NO_INDEX ? nullptr : lookup_entry(routine->locals.lookup, index);
  if (!e || ref_kind(e->value.style) == kRefGlobalIndirect) return nullptr;
  OB_VAR_INFO r{};
  return fill_symbol(c, &r, &routine->locals, index, static_cast<OB_GROUP_DATA*>(c->currentGroup)) ? one_record(c, r)
                                                                                                    : nullptr;
}

OB_VAR_INFO* ob_named_shared_var_info(ob_this* c, std::uint16_t groupId, const char16_t* name) {
  OB_ENTER(c, 26, u"ob_named_shared_var_info");
  OB_GROUP_DATA* g = groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  OB_LOOKSYM* table = shared_table(c, g);
  if (!table || !name) return nullptr;
  const std::uint16_t index = ob_looksym_reference(c, table, name);
  OB_LOOKUP_ENTRY* e = index == OB_NO_INDEX ? nullptr : lookup_entry(table->lookup, index);
  if (!e || !(e->value.style & kStyleInstVar)) return nullptr;
  OB_VAR_INFO r{};
  return fill_symbol(c, &r, table, index, g) ? one_record(c, r) : nullptr;
}

OB_VAR_INFO* ob_named_global_var_info(ob_this* c, const char16_t* name) {
  OB_ENTER(c, 26, u"ob_named_global_var_info");
  if (!name) return nullptr;
  std::uint16_t groupId = OB_NO_GROUP;
  const std::uint16_t index = ob_global_decl_search(c, name, &groupId);
  OB_GROUP_DATA* g = index == OB_NO_INDEX || groupId == OB_NO_GROUP ? nullptr : ob_group_data(c, groupId);
  OB_VAR_INFO r{};
  return g && fill_symbol(c, &r, shared_table(c, g), index, g) ? one_record(c, r) : nullptr;
}

// ---- Fields of a class ----

OB_VAR_INFO* ob_get_instance_field_info(ob_this* c, std::uint32_t classHandle, std::uint32_t* count) {
  OB_ENTER(c, 26, u"ob_get_instance_field_info");
  return class_fields(c, classHandle, count, [](const OB_FIELD_INFO& f, OB_GROUP_DATA* g, std::uint16_t w) {
    const bool own = f.declaringGroupId == g->groupId && f.declaringClass == w;
    return (f.value.style & kStyleInstVar) && (own || static_cast<std::uint32_t>(f.access) != kPrivate);
  });
}

OB_VAR_INFO* ob_get_class_field_info(ob_this* c, std::uint32_t classHandle, std::uint32_t* count) {
  OB_ENTER(c, 26, u"ob_get_class_field_info");
  return class_fields(c, classHandle, count, [](const OB_FIELD_INFO&, OB_GROUP_DATA*, std::uint16_t) { return true; });
}

const char16_t** ob_fetch_fields_of_class(ob_this* c, std::uint32_t classHandle, std::uint16_t ancestor,
                                          std::int32_t filter, std::uint16_t** types, std::uint32_t* count) {
  OB_ENTER(c, 26, u"ob_fetch_fields_of_class");
  if (types) *types = nullptr;
  if (count) *count = 0;
  OB_GROUP_DATA* system = kvvm::ob::system_group(c);
  const std::uint16_t w = ob_class_hndl_class(classHandle);
  OB_GROUP_DATA* g = (w >> 14) == 1 ? system : ob_group_data(c, ob_class_hndl_group(classHandle));
  if (!g) return nullptr;
  std::uint32_t n = 0;
  std::int32_t status = 0;
  OB_FIELD_INFO* fields = ob_get_type_field_info(c, g, w, &n, &status, 0);
  if (!fields) return nullptr;
  OB_GROUP_DATA* ancestorGroup = (ancestor >> 14) == 1 ? system : g;
  std::vector<const char16_t*> names;
  std::vector<std::uint16_t> words;
  for (std::uint32_t i = 0; i < n; ++i) {
    const OB_FIELD_INFO& f = fields[i];
    const std::uint16_t type = f.value.type;
    if ((type >> 14) == 0 || storage_of(f.value.style) != kStorageObject) continue;
    const bool instVar = f.value.style & kStyleInstVar;
    if ((filter == 1 && !instVar) || (filter == 2 && instVar)) continue;
    OB_GROUP_DATA* typeGroup = (type >> 14) == 2 ? g : system;
    std::int32_t resolved = 0;
    if (!typeGroup || !ancestorGroup ||
        ob_is_an_ancestor_excl(c, typeGroup, type, ancestorGroup, ancestor, &resolved) != 1)
      continue;
    names.push_back(f.name);
    words.push_back(type);
  }
  ob_free_type_field_info(c, fields);
  if (names.empty()) return nullptr;
  const auto k = static_cast<std::uint32_t>(names.size());
  auto* outNames = static_cast<const char16_t**>(kvstg_alc(c->storage, k * sizeof(char16_t*), c->infoPool));
  auto* outWords = static_cast<std::uint16_t*>(kvstg_alc(c->storage, k * sizeof(std::uint16_t), c->infoPool));
  if (!outNames || !outWords) {
    if (outNames) kvstg_fee(c->storage, outNames);
    if (outWords) kvstg_fee(c->storage, outWords);
    return nullptr;
  }
  std::memcpy(outNames, names.data(), k * sizeof(char16_t*));
  std::memcpy(outWords, words.data(), k * sizeof(std::uint16_t));
  if (types) {
    *types = outWords;
  } else {
    kvstg_fee(c->storage, outWords);
  }
  if (count) *count = k;
  return outNames;
}

const char16_t** ob_get_fields_of_class(ob_this* c, std::uint32_t classHandle, std::uint16_t ancestor,
                                        std::uint16_t** types, std::uint32_t* count) {
  return ob_fetch_fields_of_class(c, classHandle, ancestor, 0, types, count);
}

}  // extern "C"
