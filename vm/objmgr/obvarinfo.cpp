// The debugger's records of instance fields and of "this" and "parent".
#include "vm/objmgr/obvarinfo.h"

#include <cstring>
#include <string>

#include "platform/text/text.h"
#include "vm/interp/rtdebug.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otassign.h"

namespace {

constexpr std::uint16_t kNoIndex = 0xFFFF;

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

// The class of an instance and its group; false when it has none.
bool class_of(OB_OBJECT* instance, OB_RUNTIME_CLASS** rc) {
  *rc = nullptr;
  return instance && instance->getClassRef(rc) >= 0 && *rc && (*rc)->group;
}

// A record from a field's description; with an instance, its value there.
void fill_field(ob_this* c, OB_VAR_INFO* r, const OB_FIELD_INFO& f, std::uint16_t groupId, OB_OBJECT* instance,
                std::uint16_t number) {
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
  } else {
    r->value = f.value;
    if (f.value.style & OT_STYLE_ARRAY) r->value.value = reinterpret_cast<std::uintptr_t>(f.arrayDef);
  }
  r->flags = (f.flags & 0x3F) | OB_VINFO_FIELD | ((r->value.style & 0x0200) ? OB_VINFO_INSTVAR : 0);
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
    if (withHidden || !hidden) fill_field(c, &out[filled++], f, rc->group->groupId, instance, number);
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
      fill_field(c, out, fields[i], rc->group->groupId, instance, number);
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
  return nullptr;
}

}  // extern "C"
