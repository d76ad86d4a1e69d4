// Routines of a class for the routine-call door and static instance calls.
#include "vm/objmgr/obinvoke.h"

#include <utility>
#include <vector>

#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/ottools.h"

namespace kvvm::ob {
namespace {

constexpr std::uint16_t kEventBit = 0x0100;

// The activations the call door opened here, by their depth: closing
// gives their frame back and only theirs.
thread_local std::vector<std::pair<ob_this*, std::size_t>> t_opened;

// The routine of a routine number: the declaring class and its prototype.
struct VtableRoutine {
  OB_GROUP_DATA* group = nullptr;
  OB_TYPE_DESCRIPTOR* descriptor = nullptr;
  OB_PROTOTYPE* proto = nullptr;
};

bool vtable_routine(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine, VtableRoutine* out) {
  OB_GROUP_DATA* g = ob_group_data(c, gid);
  if (!g || !ob_class_indirect(c, &g, &cw)) return false;
  OB_TYPE_DESCRIPTOR* d = type_descriptor(g, cw);
  if (!d || !d->classDef) return false;
  if (!d->protoVtable && d->classDef->w[OB_CDEF_VTABLE]) ob_build_proto_vtable(c, g, d);
  if (!d->protoVtable || routine >= d->classDef->w[OB_CDEF_VTABLE]) return false;
  const OB_VTABLE_ENTRY& e = d->protoVtable[routine];
  OB_GROUP_DATA* dg = e.groupId == g->groupId ? g : group_data_of(c, e.groupId);
  OB_TYPE_DESCRIPTOR* dd = type_descriptor(dg, e.classWord);
  if (!dd || !dd->classDef || !dd->protoElements || e.protoIndex >= dd->classDef->w[OB_CDEF_PROTOS]) return false;
  *out = VtableRoutine{dg, dd, dd->protoElements[e.protoIndex].proto};
  return out->proto != nullptr;
}

const char16_t* proto_name(OB_GROUP_DATA* g, const OB_PROTOTYPE& p) {
  const auto* s = static_cast<const OB_TYPEDEF*>(g->typeSection);
  const char16_t* n = s ? conpool_text(s->names, p.name) : nullptr;
  return n && n[0] == u'+' ? n + 1 : n;
}

}  // namespace

bool call_routine_entry(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine,
                        kvvm::rt::RoutineEntry* out) {
  VtableRoutine r;
  if (!vtable_routine(c, gid, cw, routine, &r)) return false;
  out->codeIndex = r.proto->routineId;
  out->kind = static_cast<std::uint16_t>((r.proto->bits >> 9) & 7);
  out->returnType = r.proto->returnType;
  out->isEvent = (r.proto->bits & kEventBit) != 0;
  const char16_t* name = proto_name(r.group, *r.proto);
  out->name = name ? name : u"";
  return true;
}

bool call_prototype(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine,
                    kvvm::rt::Prototype* out) {
  VtableRoutine r;
  if (!vtable_routine(c, gid, cw, routine, &r)) return false;
  const auto* s = static_cast<const OB_TYPEDEF*>(r.group->typeSection);
  *out = kvvm::rt::Prototype{};
  for (const OB_PROTO_ARG& a : proto_args(r.group, *r.proto)) {
    const std::int32_t pass = (a.flags >> 1) & 3;
    if (pass == 2) {
      out->varArgs = true;
      break;
    }
    kvvm::rt::Parameter p{};
    p.type = a.type;
    p.groupId = ot_is_simple(a.type) ? OB_NO_GROUP : r.group->groupId;
    p.array = (a.flags & 1) != 0;
    p.pass = pass;
    out->params.push_back(p);
    out->names.push_back(s && a.name != 0xFFFF ? conpool_text(s->names, a.name) : nullptr);
  }
  return true;
}

const kvvm::rt::PcodeBlock* call_open_routine(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine,
                                              OT_DATA_NODE* args, std::uint32_t count, void*, void** classEntry) {
  VtableRoutine r;
  if (!vtable_routine(c, gid, cw, routine, &r) || r.proto->routineId == 0xFFFF) return nullptr;
  if (ob_open_routine_inst(c, r.group, r.descriptor, r.proto->moduleId, args, count, 0) != 1) return nullptr;
  // The call door has raised the call level for this call already; the
  // activation's own raise is given back until it closes.
  --c->callLevel;
  t_opened.emplace_back(c, frame_count(c));
  *classEntry = r.descriptor;
  return ob_get_current_pcode_blk(c);
}

void call_close_routine(ob_this* c) {
  if (t_opened.empty() || t_opened.back().first != c || t_opened.back().second != frame_count(c)) return;
  t_opened.pop_back();
  ++c->callLevel;
  ob_close_routine_inst(c);
}

bool call_event_script_exists(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine) {
  kvvm::rt::RoutineEntry e;
  return call_routine_entry(c, gid, cw, routine, &e) && e.codeIndex != 0xFFFF;
}

const char16_t* call_class_name(ob_this* c, std::uint16_t gid, std::uint16_t cw) {
  OB_GROUP_DATA* g = ob_group_data(c, gid);
  return g && ob_class_indirect(c, &g, &cw) ? class_name(g, cw) : nullptr;
}

const char16_t* call_routine_name(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine, bool) {
  VtableRoutine r;
  return vtable_routine(c, gid, cw, routine, &r) ? proto_name(r.group, *r.proto) : nullptr;
}

bool call_instance_class(ob_this*, void* instance, std::uint16_t* gid, std::uint16_t* cw) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!instance || static_cast<OB_OBJECT*>(instance)->getClassRef(&rc) < 0 || !rc || !rc->group) return false;
  *gid = rc->group->groupId;
  *cw = rc->classWord;
  return true;
}

void* call_create_instance(ob_this* c, std::uint16_t gid, std::uint16_t cw) {
  OB_OBJECT_LOCAL* instance = nullptr;
  OB_OBJECT_LOCAL::create(c, ob_group_data(c, gid), cw, nullptr, &instance);
  return static_cast<OB_OBJECT*>(instance);
}

void call_set_field(ob_this* c, void* instance, std::uint16_t index, const OT_DATA_NODE* value) {
  std::uint32_t n = 0;
  auto* i = static_cast<OB_OBJECT*>(instance);
  if (i && i->getFieldCount(&n) >= 0 && index < n) {
    i->setField(index, value);
    return;
  }
  OT_DATA_NODE copy = *value;
  ot_free_out_node(c, &copy);
}

bool call_get_field(ob_this*, void* instance, std::uint16_t index, OT_DATA_NODE* out) {
  return instance && static_cast<OB_OBJECT*>(instance)->getField(index, out) >= 0;
}

std::int32_t invoke_routine(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                            std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  if (result) *result = OT_DATA_NODE{0, 0x1D01, OT_ANY};
  if (!cls || !cls->group) return OB_E_FAIL;
  const std::uint16_t gid = cls->group->groupId;
  kvvm::rt::RoutineEntry e;
  if (!call_routine_entry(c, gid, cls->classWord, routine, &e)) return static_cast<std::int32_t>(0x80040C4Au);
  if (e.kind == 3) {
    // Built-in system functions are reached through the dispatch table, never invoked.
    OB_TRACE(c, 0, u"Internal Error: %s\n", u"We should never be executing an OB_SYSTEM_FUNC_DEF");
    return static_cast<std::int32_t>(0x80040C42u);
  }
  if (e.codeIndex == 0xFFFF && e.kind <= 1) return e.isEvent ? 0x00040C51 : static_cast<std::int32_t>(0x80040C41u);
  // The instance is held for the call; the hold never collects it.
  void* hold = instance;
  if (instance) instance->ob_reflist_add(&hold, 0, "obinvoke", __LINE__);
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(cls->classWord) << 16),
                              instance, instance ? 2u : 1u, 0};
  const std::uint32_t ran = rtRoutineExec(c, target, args, argCount, routine, e.isEvent ? 1 : 0, 0);
  if (instance) instance->ob_reflist_remove(&hold);
  std::int32_t answer = OB_E_FAIL;
  if (ran == RT_CALL_RAN) {
    answer = 0;
    if (result && e.returnType) {
      if (const OT_DATA_NODE* r = rtReturnValGet(c)) *result = *r;
    }
  } else if (ran == RT_CALL_NOTHING) {
    answer = 0x00040C51;
  }
  if (answer >= 0 && c->stopFlag) answer = OB_E_FAIL;
  return answer;
}

}  // namespace kvvm::ob
