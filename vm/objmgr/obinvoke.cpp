// Routines of a class for the routine-call door and static instance calls.
#include "vm/objmgr/obinvoke.h"

#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/heap/kvheap.h"

#include "vm/interp/rtseams.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypes.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"
#include "vm/values/ottools.h"

// The native-extension layer's call of an extension library's method, where it is linked.
extern "C" std::int32_t kvext_native_call(ob_this* context, OB_GROUP_DATA* group, std::uint16_t classWord,
                                          const OB_PROTOTYPE* prototype, std::uint16_t routine,
                                          const char16_t* libraryName, const char16_t* routineName,
                                          std::uint32_t argCount) __attribute__((weak));

namespace kvvm::ob {
namespace {

constexpr std::uint16_t kEventBit = 0x0100;

// The routine of a routine number: the declaring class and its prototype.
struct VtableRoutine {
  OB_GROUP_DATA* group = nullptr;
  OB_TYPE_DESCRIPTOR* descriptor = nullptr;
  OB_PROTOTYPE* proto = nullptr;
  OB_PROTO_ELEMENT* element = nullptr;
  std::uint16_t classWord = OB_NO_CLASS;  // the declaring class
};

bool vtable_routine(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine, VtableRoutine* out) {
  OB_GROUP_DATA* g = ob_group_data(c, gid);
  OB_TYPE_DESCRIPTOR* d = g ? class_descriptor(c, &g, &cw) : nullptr;
  if (!d || !d->classDef) return false;
  if (!d->protoVtable && d->classDef->w[OB_CDEF_VTABLE]) ob_build_proto_vtable(c, g, d);
  if (!d->protoVtable || routine >= d->classDef->w[OB_CDEF_VTABLE]) return false;
  const OB_VTABLE_ENTRY& e = d->protoVtable[routine];
  OB_GROUP_DATA* dg = e.groupId == g->groupId ? g : group_data_of(c, e.groupId);
  OB_TYPE_DESCRIPTOR* dd = type_descriptor(dg, e.classWord);
  if (!dd || !dd->classDef || !dd->protoElements || e.protoIndex >= dd->classDef->w[OB_CDEF_PROTOS]) return false;
  *out = VtableRoutine{dg, dd, dd->protoElements[e.protoIndex].proto, &dd->protoElements[e.protoIndex], e.classWord};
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
  out->declaringGroup = r.group;
  out->classEntry = r.descriptor;
  out->prototype = r.proto;
  out->moduleId = r.proto->moduleId;
  return true;
}

bool call_prototype(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine,
                    kvvm::rt::Prototype* out) {
  VtableRoutine r;
  if (!vtable_routine(c, gid, cw, routine, &r)) return false;
  const auto* s = static_cast<const OB_TYPEDEF*>(r.group->typeSection);
  out->reset();
  // The stored arguments read one by one: a call's check makes no list of its own.
  OB_PROTO_ARG a{};
  for (std::uint32_t i = 0; proto_arg(r.group, *r.proto, i, &a); ++i) {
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
  // The routine's access (public, private, protected, system), bits 12-13 of the prototype.
  out->declarationFlags = (r.proto->bits >> 12) & 3;
  // Functions of outside libraries name their library and entry.
  const std::uint16_t kind = (r.proto->bits >> 9) & 7;
  if (s && (kind == 2 || kind == 5 || kind == 6)) {
    out->library = conpool_text(s->names, r.proto->library);
    out->alias = r.proto->alias != 0xFFFF ? conpool_text(s->names, r.proto->alias) : nullptr;
  }
  return true;
}

const kvvm::rt::PcodeBlock* call_open_routine(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine,
                                              OT_DATA_NODE* args, std::uint32_t count, void*, void** classEntry,
                                              const kvvm::rt::RoutineEntry& entry) {
  // The call's own look-up of this routine.
  if (entry.classEntry) return open_known_routine(c, args, count, classEntry, entry);
  VtableRoutine r;
  if (!vtable_routine(c, gid, cw, routine, &r) || r.proto->routineId == 0xFFFF) return nullptr;
  OB_ROUTINE_ENTRY* copy = open_door_activation(c, r.group, r.descriptor, r.proto->moduleId, args, count);
  if (!copy) return nullptr;
  *classEntry = r.descriptor;
  return copy->pcode;
}

void call_close_routine(ob_this* c) { close_door_activation(c); }

bool call_event_script_exists(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine) {
  kvvm::rt::RoutineEntry e;
  return call_routine_entry(c, gid, cw, routine, &e) && e.codeIndex != 0xFFFF;
}

const char16_t* call_class_name(ob_this* c, std::uint16_t gid, std::uint16_t cw) {
  OB_GROUP_DATA* g = ob_group_data(c, gid);
  return g && ob_class_indirect(c, &g, &cw) ? class_name(g, cw) : nullptr;
}

const char16_t* call_routine_name(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine,
                                  bool withMarker) {
  VtableRoutine r;
  if (!vtable_routine(c, gid, cw, routine, &r)) return nullptr;
  if (!withMarker) return proto_name(r.group, *r.proto);
  const auto* s = static_cast<const OB_TYPEDEF*>(r.group->typeSection);
  return s ? conpool_text(s->names, r.proto->name) : nullptr;
}

bool call_instance_class(ob_this*, void* instance, std::uint16_t* gid, std::uint16_t* cw) {
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!instance || static_cast<OB_OBJECT*>(instance)->getClassRef(&rc) < 0 || !rc || !rc->group) return false;
  *gid = rc->group->groupId;
  *cw = rc->classWord;
  return true;
}

bool call_global_class(ob_this* c, const char16_t* name, std::uint16_t* gid, std::uint16_t* cw) {
  *cw = ob_find_class_by_name(c, name, gid);
  return *cw != OB_NO_CLASS;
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

namespace {

constexpr std::int32_t kNotThere = 0x00040C51;
constexpr auto kNoRoutine = static_cast<std::int32_t>(0x80040C41u);
constexpr auto kArgCount = static_cast<std::int32_t>(0x80040C43u);
constexpr auto kNotAccessible = static_cast<std::int32_t>(0x80040C46u);
constexpr auto kRefArgument = static_cast<std::int32_t>(0x80040C47u);
constexpr auto kAmbiguous = static_cast<std::int32_t>(0x80040C48u);
constexpr std::uint16_t kRootClass = 0x4077;

OT_DATA_NODE null_any() { return OT_DATA_NODE{0, 0x1D01, OT_ANY}; }

// An optional call turns a failure of the search into a success code.
std::int32_t optional_code(std::int32_t code) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(code) & 0x7FFFFFFFu) + 0x10u);
}

std::int32_t search_failure(std::int32_t status) {
  switch (status) {
    case OB_SRCH_ARG_COUNT: return kArgCount;
    case OB_SRCH_NOT_ASSIGNABLE:
    case OB_SRCH_REF_TYPE:
    case OB_SRCH_REF_DESCENDANT: return kRefArgument;
    case OB_SRCH_AMBIGUOUS: return kAmbiguous;
    default: return kNoRoutine;
  }
}

std::uint16_t ref_kind_of(const OT_DATA_NODE& v) { return v.style & OT_STYLE_REFKIND; }

// The description of one argument value for the search.
OB_ARG_DESC describe(ob_this* c, const OT_DATA_NODE& given, std::uint16_t groupId) {
  // Every value counts as a place here; passing a plain value by reference
  // is refused when the arguments are prepared.
  OB_ARG_DESC d{given.type, OB_NO_GROUP, OB_ARG_ASSIGNABLE, 0, nullptr};
  const OT_DATA_NODE* v = &given;
  if (ot_is_refpkt(v)) {
    if (const OT_DATA_NODE* place = kvvm::rt::call_seams().packet_place(c, ot_ptr<void>(v))) v = place;
  }
  d.type = v->type;
  if (ot_is_array(v)) d.flags |= OB_ARG_ARRAY;
  if (ot_is_simple(v->type)) return d;
  d.groupId = groupId;
  if (d.flags & OB_ARG_ARRAY) return d;
  OB_RUNTIME_CLASS* rc = nullptr;
  if (!ot_is_null(v) && v->value && ot_storage(v) == OT_STORE_POINTER &&
      ot_ptr<OB_OBJECT>(v)->getClassRef(&rc) >= 0 && rc && rc->group) {
    d.groupId = rc->group->groupId;
    d.type = rc->classWord;
  } else if (!v->value) {
    // A null object reference of a class of a group stands for the root class.
    OB_GROUP_DATA* g = group_data_of(c, groupId);
    std::uint16_t w = v->type;
    if (g && ob_class_indirect(c, &g, &w) && g && g != c->systemGroup) {
      d.groupId = c->systemGroupId;
      d.type = kRootClass;
    } else if (g) {
      d.groupId = g->groupId;
      d.type = w;
    }
  }
  return d;
}

struct FoundRoutine {
  std::uint16_t routine = 0xFFFF;
  OB_GROUP_DATA* group = nullptr;
  std::uint16_t classWord = OB_NO_CLASS;
  const OB_PROTOTYPE* proto = nullptr;
};

// The routine of that name for the values: functions first, then events; 0
// or the search's status.
std::int32_t find_routine(ob_this* c, OB_GROUP_DATA* g, std::uint16_t w, const char16_t* name,
                          const OT_DATA_NODE* values, std::uint32_t count, std::int32_t eventFlag,
                          FoundRoutine* out) {
  std::vector<OB_ARG_DESC> descs;
  descs.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) descs.push_back(describe(c, values[i], g->groupId));
  std::int32_t status = OB_SRCH_NO_NAME;
  for (std::int32_t event = 0; event <= 1; ++event) {
    if (eventFlag >= 0 && event != eventFlag) continue;
    OB_GROUP_DATA* fg = g;
    std::uint16_t fw = w, pi = 0, vi = 0;
    std::int32_t st = OB_SRCH_NO_NAME;
    OB_PROTO_ELEMENT* e = ob_type_proto_search(c, &fg, &fw, name, event, 0, descs.data(),
                                               static_cast<std::uint16_t>(count), &st, &pi, &vi, 1);
    if (e && e->proto) {
      *out = FoundRoutine{vi, fg, fw, e->proto};
      return OB_SRCH_FOUND;
    }
    status = event == 0 || eventFlag >= 0 ? st : ob_proto_error_upgrade(st, status);
    if (st != OB_SRCH_NO_NAME) break;
  }
  return status == OB_SRCH_FOUND ? OB_SRCH_NO_NAME : status;
}

// The values of the call: the given array, or the top slots of the expression stack.
void fill_call_values(ob_this* c, std::uint32_t count, const OT_DATA_NODE* args, std::vector<OT_DATA_NODE>& v) {
  v.clear();
  if (!count) return;
  if (args) {
    v.assign(args, args + count);
    return;
  }
  auto* top = static_cast<OT_EXPR_SLOT*>(c->exprStackTop);
  auto* base = static_cast<OT_EXPR_SLOT*>(c->exprStackBase);
  if (!top || !base || top - base < static_cast<std::ptrdiff_t>(count)) return;
  for (OT_EXPR_SLOT* slot = top - count; slot < top; ++slot) v.push_back(slot->node);
}
std::vector<OT_DATA_NODE> call_values(ob_this* c, std::uint32_t count, const OT_DATA_NODE* args) {
  std::vector<OT_DATA_NODE> v;
  fill_call_values(c, count, args, v);
  return v;
}

// The values of a static call, in a list that an earlier call on the thread
// gave back with its room.
class CallValues {
 public:
  CallValues(ob_this* c, std::uint32_t count, const OT_DATA_NODE* args) {
    auto& spare = lists();
    if (!spare.empty()) {
      list_ = std::move(spare.back());
      spare.pop_back();
    }
    fill_call_values(c, count, args, list_);
  }
  ~CallValues() {
    auto& spare = lists();
    if (spare.size() < kKept) spare.push_back(std::move(list_));
  }
  CallValues(const CallValues&) = delete;
  CallValues& operator=(const CallValues&) = delete;
  std::vector<OT_DATA_NODE>* get() { return &list_; }

 private:
  static constexpr std::size_t kKept = 64;
  static std::vector<std::vector<OT_DATA_NODE>>& lists() {
    thread_local std::vector<std::vector<OT_DATA_NODE>> spare;
    return spare;
  }
  std::vector<OT_DATA_NODE> list_;
};

// Whether a routine found by name may be called from the running class.
bool accessible(ob_this* c, const FoundRoutine& f) {
  const auto callerClass = static_cast<std::uint16_t>(c->currentClassHandle >> 16);
  if (!callerClass) return true;
  OB_GROUP_DATA* callerGroup = group_data_of(c, static_cast<std::uint16_t>(c->currentClassHandle & 0xFFFF));
  if (!callerGroup) return true;
  const std::int32_t relation = ob_get_proto_access_type(c, callerGroup, callerClass, f.group, f.classWord);
  const std::uint16_t access = (f.proto->bits >> 12) & 3;
  if (relation == 0 || (relation == 1 && f.group == callerGroup)) return true;
  if (relation == 1 || relation == 2) return access != 1 && access != 3;
  return access == 0;
}

// The argument count against the formals: equal, or a variable list at the boundary.
bool count_fits(OB_GROUP_DATA* g, const OB_PROTOTYPE& p, std::uint32_t count) {
  const std::uint32_t formals = p.bits & 0xFF;
  if (count == formals) return true;
  OB_PROTO_ARG a{};
  const std::uint32_t boundary = count > formals ? formals - 1 : count;
  return formals && proto_arg(g, p, boundary, &a) && ((a.flags >> 1) & 3) == OB_PASS_VARLIST;
}

// The routine a call by name reaches, its access and argument count checked:
// 0, or the call's failure code.
std::int32_t find_callable(ob_this* c, OB_RUNTIME_CLASS* cls, std::int32_t optional, const char16_t* name,
                           const std::vector<OT_DATA_NODE>& values, FoundRoutine* f) {
  const auto count = static_cast<std::uint32_t>(values.size());
  const std::int32_t status = find_routine(c, cls->group, cls->classWord, name, values.data(), count, -1, f);
  if (status != OB_SRCH_FOUND) {
    const std::int32_t code = search_failure(status);
    return optional ? optional_code(code) : code;
  }
  if (!accessible(c, *f)) return optional ? optional_code(kNotAccessible) : kNotAccessible;
  return count_fits(f->group, *f->proto, count) ? 0 : OB_E_FAIL;
}

}  // namespace

// Whether an argument can be passed in a formal's passing mode (a read-only
// formal marks its argument read-only).
bool mode_fits(OT_DATA_NODE& v, std::int32_t pass, bool dynamic) {
  const std::uint16_t kind = ref_kind_of(v);
  switch (pass) {
    case OB_PASS_VALUE:
      return dynamic || kind != OT_STYLE_REFPKT;
    case OB_PASS_READONLY:
      if (dynamic) return true;
      if (kind == OT_STYLE_REFPKT) return false;
      v.style = static_cast<std::uint16_t>(v.style | OT_STYLE_READONLY);
      return true;
    case OB_PASS_REF:
      return kind != 0 && kind != OT_STYLE_READONLY;
    default:
      return true;
  }
}

std::int32_t ran_answer(std::uint32_t ran, const kvvm::rt::RoutineEntry& e) {
  if (ran == RT_CALL_RAN) return 0;
  if (ran == RT_CALL_NOTHING && e.kind <= 1) return e.isEvent ? kNotThere : kNoRoutine;
  return OB_E_FAIL;
}

std::uint32_t passing_modes(const kvvm::rt::RoutineEntry& e, std::uint8_t* modes, std::uint32_t max) {
  if (!e.prototype || !e.declaringGroup) return 0;
  auto* g = static_cast<OB_GROUP_DATA*>(e.declaringGroup);
  const auto& proto = *static_cast<const OB_PROTOTYPE*>(e.prototype);
  OB_PROTO_ARG a{};
  std::uint32_t n = 0;
  for (; n < max && proto_arg(g, proto, n, &a); ++n) {
    const std::int32_t pass = (a.flags >> 1) & 3;
    if (pass == 2) break;  // a variable list: the rest is not checked
    modes[n] = static_cast<std::uint8_t>(pass);
  }
  return n;
}

namespace {

// The passing modes of the arguments against the formals: false when one
// cannot be passed. known, when given, is the routine's entry from
// call_routine_entry, whose prototype is read in place.
bool modes_fit(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine, std::vector<OT_DATA_NODE>* values,
               bool dynamic, const kvvm::rt::RoutineEntry* known = nullptr) {
  if (values->empty()) return true;
  if (known && known->prototype) {
    auto* g = static_cast<OB_GROUP_DATA*>(known->declaringGroup);
    const auto& proto = *static_cast<const OB_PROTOTYPE*>(known->prototype);
    OB_PROTO_ARG a{};
    for (std::uint32_t i = 0; i < values->size() && proto_arg(g, proto, i, &a); ++i) {
      const std::int32_t pass = (a.flags >> 1) & 3;
      if (pass == 2) break;  // a variable list: the rest is not checked
      if (!mode_fits((*values)[i], pass, dynamic)) return false;
    }
    return true;
  }
  kvvm::rt::Prototype proto;
  if (!call_prototype(c, gid, cw, routine, &proto)) return true;
  for (std::size_t i = 0; i < values->size() && i < proto.params.size(); ++i) {
    if (!mode_fits((*values)[i], proto.params[i].pass, dynamic)) return false;
  }
  return true;
}

// Whether a call with count arguments fits the arguments that the function
// declares: as many, or at least those before a variable list. A routine
// run with fewer would read arguments that were never pushed. Events are
// not checked: the system sends an event what it has for it.
bool count_fits(const kvvm::rt::RoutineEntry& e, std::uint32_t count) {
  if (e.isEvent || e.kind > 2 || !e.prototype || !e.declaringGroup) return true;
  auto* g = static_cast<OB_GROUP_DATA*>(e.declaringGroup);
  const auto& proto = *static_cast<const OB_PROTOTYPE*>(e.prototype);
  const std::uint32_t declared = proto.bits & 0xFFu;
  if (count == declared) return true;
  OB_PROTO_ARG a{};
  for (std::uint32_t i = 0; i < declared && i <= count; ++i) {
    if (proto_arg(g, proto, i, &a) && ((a.flags >> 1) & 3) == 2) return true;
  }
  return false;
}

// The passing modes of a routine's formals up to the first variable list,
// when they are at most kMost (count is kUnknown otherwise).
struct PassingModes {
  static constexpr std::uint8_t kMost = 16;
  static constexpr std::uint8_t kUnknown = 0xFF;
  std::uint8_t count = kUnknown;
  std::uint8_t modes[kMost];
  void make(const kvvm::rt::RoutineEntry& e) {
    count = kUnknown;
    if (!e.prototype || !e.declaringGroup) return;
    const std::uint32_t n = passing_modes(e, modes, kMost);
    if (n < kMost) count = static_cast<std::uint8_t>(n);
  }
  // What modes_fit answers for the routine's entry.
  bool fit(std::vector<OT_DATA_NODE>* values, bool dynamic) const {
    for (std::size_t i = 0; i < values->size() && i < count; ++i) {
      if (!mode_fits((*values)[i], modes[i], dynamic)) return false;
    }
    return true;
  }
};

// The static invoke's answer for the routine it looked up last on the
// thread: the routine entry and its passing modes, kept with the session,
// the look-up stamp read before it was asked and the session's loader and
// system group, and used only while all of them stand, as the call door
// keeps its entries. A routine not found is asked again.
struct KeptInvoke {
  const ob_this* session = nullptr;
  std::uint64_t stamp = 0;  // 0: nothing kept
  const void* loader = nullptr;
  const void* systemGroup = nullptr;
  std::uint64_t ids = 0;  // the group id, class word and routine id, one word
  kvvm::rt::RoutineEntry entry;
  PassingModes modes;
  static std::uint64_t ids_of(std::uint16_t g, std::uint16_t w, std::uint16_t r) {
    return g | static_cast<std::uint64_t>(w) << 16 | static_cast<std::uint64_t>(r) << 32;
  }
};

// That a create or destroy routine is held neither by the class's routine
// table nor by a compiled ancestor's dispatch table (nothing runs), kept for
// the class last asked so on the thread under the look-up stamp, the
// session, its loader and system group: an instance of a class without a
// destructor is destroyed without those look-ups.
struct KeptNothing {
  const ob_this* session = nullptr;
  std::uint64_t stamp = 0;  // 0: nothing kept
  const void* loader = nullptr;
  const void* systemGroup = nullptr;
  const OB_RUNTIME_CLASS* cls = nullptr;
  std::uint64_t ids = 0;  // KeptInvoke::ids_of
  bool holds(const ob_this* c, std::uint64_t now, const OB_RUNTIME_CLASS* k, std::uint64_t i) const {
    return stamp == now && cls == k && ids == i && session == c && loader == c->groupLoader &&
           systemGroup == c->systemGroup;
  }
  void set(const ob_this* c, std::uint64_t now, const OB_RUNTIME_CLASS* k, std::uint64_t i) {
    session = c;
    stamp = now;
    loader = c->groupLoader;
    systemGroup = c->systemGroup;
    cls = k;
    ids = i;
  }
};
thread_local KeptNothing t_nothing;

// call_routine_entry's answer for the routine, with its passing modes in
// *modes; the answer comes from the kept one while that stands. Both are
// copies: a call the routine makes may keep another.
bool invoke_entry(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine, kvvm::rt::RoutineEntry* out,
                  PassingModes* modes) {
  thread_local KeptInvoke kept;
  // The stamp is read before the look-up: a change made meanwhile leaves
  // the answer old.
  const std::uint64_t stamp = lookup_stamp();
  const std::uint64_t ids = KeptInvoke::ids_of(gid, cw, routine);
  if (kept.stamp == stamp && kept.ids == ids && kept.session == c && kept.loader == c->groupLoader &&
      kept.systemGroup == c->systemGroup) [[likely]] {
    *out = kept.entry;
    *modes = kept.modes;
    return true;
  }
  if (!call_routine_entry(c, gid, cw, routine, out)) return false;
  modes->make(*out);
  kept.session = c;
  kept.stamp = stamp;
  kept.loader = c->groupLoader;
  kept.systemGroup = c->systemGroup;
  kept.ids = ids;
  kept.entry = *out;
  kept.modes = *modes;
  return true;
}

// known, when given, is the routine's entry that the caller found just
// before; modes, when given, are its passing modes.
std::int32_t run_routine(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                         std::vector<OT_DATA_NODE>* values, OT_DATA_NODE* result, bool dynamic,
                         const kvvm::rt::RoutineEntry* known = nullptr, const PassingModes* modes = nullptr) {
  if (result) *result = null_any();
  if (!cls || !cls->group) [[unlikely]]
    return OB_E_FAIL;
  const std::uint16_t gid = cls->group->groupId;
  std::optional<kvvm::rt::RoutineEntry> own;
  if (!known && !call_routine_entry(c, gid, cls->classWord, routine, &own.emplace())) {
    return static_cast<std::int32_t>(0x80040C4Au);
  }
  const kvvm::rt::RoutineEntry& e = known ? *known : *own;
  if (e.kind == 3) [[unlikely]] {
    // Built-in system functions are reached through the dispatch table, never invoked.
    OB_TRACE(c, 0, u"Internal Error: %s\n", u"We should never be executing an OB_SYSTEM_FUNC_DEF");
    return static_cast<std::int32_t>(0x80040C42u);
  }
  // A call compiled with another argument count than the function declares
  // is refused, naming the function. A translated call keeps its target only
  // after a call that came through here, so the check stays off its way.
  if (!count_fits(e, static_cast<std::uint32_t>(values->size()))) [[unlikely]] {
    seams().rt_error(c, 20551, e.name);
    return kArgCount;
  }
  const bool fit = modes && modes->count != PassingModes::kUnknown ? modes->fit(values, dynamic)
                                                                    : modes_fit(c, gid, cls->classWord, routine, values,
                                                                                dynamic, &e);
  if (!fit) [[unlikely]]
    return OB_E_FAIL;
  if (e.kind == 2 && c->secureModeFlags) [[unlikely]] {
    seams().rt_error(c, 20570, e.name);
    return OB_E_FAIL;
  }
  if (!dynamic && e.codeIndex == 0xFFFF && e.kind <= 1) [[unlikely]]
    return e.isEvent ? kNotThere : kNoRoutine;
  // The instance is held for the call; the hold never collects it.
  void* hold = instance;
  if (instance) instance->ob_reflist_hold(&hold);
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(cls->classWord) << 16),
                              instance, instance ? 2u : 1u, 0};
  // The call door asks its routine-entry seam again unless that is this look-up.
  const bool same = kvvm::rt::call_seams().routine_entry == call_routine_entry;
  const std::uint32_t ran = kvvm::rt::routine_exec(c, target, values->empty() ? nullptr : values->data(),
                                                   static_cast<std::uint32_t>(values->size()), routine,
                                                   e.isEvent ? 1 : 0, dynamic ? 1 : 0, same ? &e : nullptr);
  if (instance) instance->ob_reflist_let_go(&hold);
  std::int32_t answer = ran_answer(ran, e);
  if (answer >= 0 && result && e.returnType) {
    if (const OT_DATA_NODE* r = rtReturnValGet(c)) *result = *r;
  }
  if (answer >= 0 && c->stopFlag) [[unlikely]]
    answer = OB_E_FAIL;
  return answer;
}

// The references that posted calls hold, by instance.
struct Holds {
  std::mutex lock;
  std::unordered_multimap<void*, void**> cells;
};
Holds& holds() {
  static Holds* h = new Holds;
  return *h;
}

// Arguments a posted call owns: packets of its own, held instances, copied data.
std::vector<OT_DATA_NODE> posted_values(ob_this* c, const std::vector<OT_DATA_NODE>& values, std::uint16_t gid) {
  std::vector<OT_DATA_NODE> out;
  out.reserve(values.size());
  for (OT_DATA_NODE v : values) {
    if (ot_is_refpkt(&v)) {
      OT_DATA_NODE* place = kvvm::rt::call_seams().packet_place(c, ot_ptr<void>(&v));
      std::uint16_t style = 0, type = 0;
      void* packet = place ? kvvm::rt::seams().build_refpak(c, place, OB_NO_GROUP, &style, &type) : nullptr;
      v.value = ot_word(packet);
    } else if (!ot_is_simple(v.type) && !ot_is_array(&v)) {
      if (v.value && ot_storage(&v) == OT_STORE_POINTER) hold_instance(c, ot_ptr<OB_OBJECT>(&v));
    } else {
      v.style = static_cast<std::uint16_t>(v.style & ~OT_STYLE_REFKIND);
      ot_copy_value(c, gid, &v, 1, 0, 0);
    }
    out.push_back(v);
  }
  return out;
}

std::int32_t post(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine, bool event,
                  const std::vector<OT_DATA_NODE>& values, bool dynamic) {
  OB_ENTER(c, 32, u"OB_RUNTIME_CLASS::invokeAsync");
  OB_TRACE(c, 30, u"Executing POSTED function\n");
  const std::uint32_t handle =
      static_cast<std::uint32_t>(cls->group->groupId) | (static_cast<std::uint32_t>(cls->classWord) << 16);
  RT_CALL_TARGET target{handle, nullptr, 1, 0};
  if (instance) {
    OB_RUNTIME_CLASS* rc = nullptr;
    if (instance->getClassRef(&rc) < 0) return OB_E_FAIL;
    target.instance = instance;
    target.mode = rc == cls ? 0u : 2u;
  }
  std::vector<OT_DATA_NODE> own = posted_values(c, values, cls->group->groupId);
  if (instance) hold_instance(c, instance);
  OB_REQUEST* request = create_posted_call_info(c, target, 0, own.empty() ? nullptr : own.data(), routine,
                                                event ? 1 : 0, static_cast<std::uint16_t>(own.size()), dynamic ? 1 : 0);
  if (!request) {
    if (instance) call_drop_reference(c, instance);
    return OB_E_FAIL;
  }
  // The queue holds a reference of its own.
  const bool queued = ob_add_request(c, request) >= 0;
  if (!queued) request->cancel(c);
  request->Release();
  return queued ? 0 : OB_E_FAIL;
}

}  // namespace

// A static call of a compiled class's method: the handler of its dispatch
// entry runs with the arguments as the built-in argument block, the
// instance current and the class's group as the current group.
std::int32_t native_invoke(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, OB_NATIVE_HANDLER handler,
                           std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  void* savedArgs = c->argList;
  std::uint16_t* savedPassing = c->argPassing;
  const std::uint32_t savedNext = c->argNext;
  std::vector<OT_DATA_NODE> values = call_values(c, argCount, args);
  void* hold = instance;
  if (instance) instance->ob_reflist_add(&hold, 0, "obinvoke", __LINE__);
  kvvm::ot::push_call_record(c, instance);
  ob_push_curr_group(c, cls->group);
  ot_set_arglist(c, values.empty() ? nullptr : values.data(), nullptr);
  const std::int32_t answer = handler(c, argCount);
  ob_pop_curr_group(c, 1);
  kvvm::ot::pop_call_record(c);
  c->argList = savedArgs;
  c->argPassing = savedPassing;
  c->argNext = savedNext;
  if (instance) instance->ob_reflist_remove(&hold);
  if (c->stopFlag) {
    if (result) *result = null_any();
    return OB_E_FAIL;
  }
  if (answer == 0) {
    if (result) *result = null_any();
    return OB_E_FAIL;
  }
  if (result) {
    const OT_DATA_NODE* r = rtReturnValGet(c);
    *result = r ? *r : null_any();
  }
  return 0;
}

std::int32_t invoke_routine(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                            std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  // The methods of compiled classes run through their dispatch table. A
  // script routine's way is the one laid out straight.
  if (cls && cls->functionTable) [[unlikely]] {
    if (OB_NATIVE_HANDLER h = native_handler(c, cls, routine)) {
      return native_invoke(c, cls, instance, h, argCount, args, result);
    }
  }
  // A class whose routine table leaves its create or destroy routine unused
  // runs that of the nearest compiled class it descends from (an OLEObject's
  // descendant makes its dispatcher so); with none there, nothing runs.
  // The stamp is read before the look-ups: a change made meanwhile leaves
  // the answer old.
  const bool createOrDestroy = cls && cls->group && routine <= 1;
  const std::uint64_t stamp = createOrDestroy ? lookup_stamp() : 0;
  const std::uint64_t ids = createOrDestroy ? KeptInvoke::ids_of(cls->group->groupId, cls->classWord, routine) : 0;
  if (createOrDestroy && t_nothing.holds(c, stamp, cls, ids)) {
    if (result) *result = null_any();
    return kNotThere;
  }
  kvvm::rt::RoutineEntry e;
  PassingModes modes;
  const bool entry = cls && cls->group && invoke_entry(c, cls->group->groupId, cls->classWord, routine, &e, &modes);
  if (createOrDestroy && !entry) [[unlikely]] {
    OB_NATIVE_HANDLER h = nullptr;
    if (OB_RUNTIME_CLASS* owner = native_class(c, cls, routine, &h))
      return native_invoke(c, owner, instance, h, argCount, args, result);
    t_nothing.set(c, stamp, cls, ids);
    if (result) *result = null_any();
    return kNotThere;
  }
  // A built-in that the class inherits from a compiled class, and does not
  // override, runs through that class's dispatch table.
  if (entry && e.kind == 3) [[unlikely]] {
    OB_NATIVE_HANDLER h = nullptr;
    if (OB_RUNTIME_CLASS* owner = native_class(c, cls, routine, &h))
      return native_invoke(c, owner, instance, h, argCount, args, result);
  }
  CallValues values(c, argCount, args);
  return run_routine(c, cls, instance, routine, values.get(), result, false, entry ? &e : nullptr,
                     entry ? &modes : nullptr);
}

std::int32_t invoke_known(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                          std::uint32_t argCount, const kvvm::rt::RoutineEntry& e) {
  CallValues values(c, argCount, nullptr);
  return run_routine(c, cls, instance, routine, values.get(), nullptr, false, &e);
}

std::int32_t invoke_by_name(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                            const char16_t* name, std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result) {
  OB_ENTER(c, 32, u"OB_RUNTIME_CLASS::invoke");
  if (result) *result = null_any();
  if (!cls || !cls->group) return OB_E_FAIL;
  std::vector<OT_DATA_NODE> values = call_values(c, argCount, args);
  FoundRoutine f;
  if (const std::int32_t code = find_callable(c, cls, optional, name, values, &f)) return code;
  return run_routine(c, cls, instance, f.routine, &values, result, true);
}

std::int32_t post_routine(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                          std::uint32_t argCount, OT_DATA_NODE* args) {
  if (!cls || !cls->group) return OB_E_FAIL;
  kvvm::rt::RoutineEntry e;
  if (!call_routine_entry(c, cls->group->groupId, cls->classWord, routine, &e)) {
    return static_cast<std::int32_t>(0x80040C4Au);
  }
  std::vector<OT_DATA_NODE> values = call_values(c, argCount, args);
  if (!modes_fit(c, cls->group->groupId, cls->classWord, routine, &values, false)) return OB_E_FAIL;
  return post(c, cls, instance, routine, e.isEvent, values, false);
}

std::int32_t post_by_name(ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                          const char16_t* name, std::uint32_t argCount, OT_DATA_NODE* args) {
  if (!cls || !cls->group) return OB_E_FAIL;
  std::vector<OT_DATA_NODE> values = call_values(c, argCount, args);
  FoundRoutine f;
  if (const std::int32_t code = find_callable(c, cls, optional, name, values, &f)) return code;
  if (!modes_fit(c, cls->group->groupId, cls->classWord, f.routine, &values, true)) return OB_E_FAIL;
  return post(c, cls, instance, f.routine, (f.proto->bits & kEventBit) != 0, values, true);
}

bool call_proto_search(ob_this* c, std::uint16_t* gid, std::uint16_t* cw, const char16_t* name,
                       const OT_DATA_NODE* args, std::uint32_t count, std::uint32_t eventFlag, std::uint16_t* routine,
                       std::int32_t* failure) {
  *failure = OB_SRCH_NO_NAME;
  OB_GROUP_DATA* g = ob_group_data(c, *gid);
  std::uint16_t w = *cw;
  if (!g || !ob_class_indirect(c, &g, &w) || !g) return false;
  FoundRoutine f;
  *failure = find_routine(c, g, w, name, args, count, eventFlag ? 1 : 0, &f);
  if (*failure != OB_SRCH_FOUND) return false;
  *gid = f.group->groupId;
  *cw = f.classWord;
  *routine = f.routine;
  return true;
}

std::int32_t call_ancestor_distance(ob_this* c, std::uint16_t ga, std::uint16_t ca, std::uint16_t gb, std::uint16_t cb) {
  OB_GROUP_DATA* a = ob_group_data(c, ga);
  OB_GROUP_DATA* b = ob_group_data(c, gb);
  return a && b ? ob_find_type_ancestor(c, a, ca, b, cb) : 0;
}

namespace {

// Functions of system libraries bound by name; a prototype element's second
// word holds its function's place here plus 1 (0 until bound).
struct BoundFunctions {
  std::mutex lock;
  std::vector<void*> addresses;
};
BoundFunctions& bound() {
  static BoundFunctions* b = new BoundFunctions;
  return *b;
}

using NativeHandler = std::int32_t (*)(ob_this*, std::uint32_t);

NativeHandler bound_function(ob_this* c, const VtableRoutine& r) {
  {
    std::lock_guard<std::mutex> guard(bound().lock);
    if (r.element->zero && r.element->zero <= bound().addresses.size()) {
      return reinterpret_cast<NativeHandler>(bound().addresses[r.element->zero - 1]);
    }
  }
  const auto* s = static_cast<const OB_TYPEDEF*>(r.group->typeSection);
  const char16_t* library = s ? conpool_text(s->names, r.proto->library) : nullptr;
  const char16_t* alias = s && r.proto->alias != 0xFFFF ? conpool_text(s->names, r.proto->alias) : nullptr;
  const char16_t* name = alias && *alias ? alias : proto_name(r.group, *r.proto);
  if (!library || !name) return nullptr;
  std::string function;
  for (const char16_t* p = name; *p; ++p) function += static_cast<char>(*p < 0x80 ? *p : '?');
  void* address = seams().ot_get_dll_funcptr_by_name(c, library, function.c_str());
  if (!address) return nullptr;
  std::lock_guard<std::mutex> guard(bound().lock);
  bound().addresses.push_back(address);
  r.element->zero = static_cast<std::uint32_t>(bound().addresses.size());
  return reinterpret_cast<NativeHandler>(address);
}

}  // namespace

// The handler of a method id in the dispatch table of a class or of the
// nearest ancestor whose run holds it; null when none does.
OB_NATIVE_HANDLER native_handler(ob_this* c, OB_RUNTIME_CLASS* rc, std::uint16_t methodId) {
  OB_NATIVE_HANDLER h = nullptr;
  native_class(c, rc, methodId, &h);
  return h;
}

// The class whose dispatch table answers a method id (the class or the
// nearest ancestor that holds it), with the handler; null when none does.
OB_RUNTIME_CLASS* native_class(ob_this* c, OB_RUNTIME_CLASS* rc, std::uint16_t methodId, OB_NATIVE_HANDLER* out) {
  *out = nullptr;
  for (int depth = 0; rc && depth < 4096; ++depth) {
    if (rc->functionTable) {
      OB_CLASS_DESCRIPTOR d;
      std::memcpy(&d, rc->classDescriptor, sizeof d);
      const auto* entries = static_cast<const OB_NATIVE_ENTRY*>(rc->functionTable);
      // A run is in method-id order.
      std::uint32_t lo = d.first, hi = d.end > d.first ? d.end : d.first;
      while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (entries[mid].methodId < methodId) {
          lo = mid + 1;
        } else {
          hi = mid;
        }
      }
      if (lo < d.end && entries[lo].methodId == methodId && entries[lo].handler) {
        *out = entries[lo].handler;
        return rc;
      }
    }
    if (rc->ancestor == OB_NO_CLASS || !rc->group) break;
    OB_GROUP_DATA* ag = rc->group;
    std::uint16_t aw = rc->ancestor;
    if (!ob_class_indirect(c, &ag, &aw) || !ag) break;
    rc = ob_get_runtime_class(c, ag, aw);
  }
  return nullptr;
}

namespace {

// A function of the dispatch table of the class or an ancestor: false when none is bound.
bool native_table_call(ob_this* c, OB_GROUP_DATA* g, std::uint16_t cw, std::uint16_t routine, std::uint32_t count,
                       std::int32_t* answer) {
  OB_NATIVE_HANDLER handler = native_handler(c, ob_get_runtime_class(c, g, cw), routine);
  if (!handler) return false;
  *answer = handler(c, count) ? 1 : 0;
  return true;
}

}  // namespace

std::int32_t call_native(ob_this* c, std::uint16_t gid, std::uint16_t cw, std::uint16_t routine, std::uint32_t count) {
  OB_GROUP_DATA* g = ob_group_data(c, gid);
  if (!g || !ob_class_indirect(c, &g, &cw) || !g) return -1;
  std::int32_t answer = -1;
  if (native_table_call(c, g, cw, routine, count, &answer)) return answer;
  // A function of a system library, bound by its library and name on first use.
  VtableRoutine r;
  if (!vtable_routine(c, g->groupId, cw, routine, &r)) return -1;
  // A method of a class that an extension library implements.
  if (((r.proto->bits >> 9) & 7) == 6) {
    const auto* section = static_cast<const OB_TYPEDEF*>(r.group->typeSection);
    const char16_t* library = section ? conpool_text(section->names, r.proto->library) : nullptr;
    if (!kvext_native_call) {
      OB_TRACE(c, 0, u"Native-extension method %s: the extension layer is not available\n", proto_name(r.group, *r.proto));
      return 0;
    }
    return kvext_native_call(c, r.group, r.classWord, r.proto, routine, library, proto_name(r.group, *r.proto), count);
  }
  NativeHandler handler = bound_function(c, r);
  return handler ? (handler(c, count) ? 1 : 0) : -1;
}

void hold_instance(ob_this* c, OB_OBJECT* instance) {
  if (!instance) return;
  auto** cell = static_cast<void**>(KvHeap_malloc(sizeof(void*)));
  if (!cell) return;
  *cell = nullptr;
  ob_insert_instance_ref(c, instance, cell);
  *cell = instance;
  std::lock_guard<std::mutex> guard(holds().lock);
  holds().cells.emplace(instance, cell);
}

bool held_instance_alive(ob_this*, void* instance) {
  if (!instance) return false;
  std::lock_guard<std::mutex> guard(holds().lock);
  const auto [from, to] = holds().cells.equal_range(instance);
  for (auto it = from; it != to; ++it) {
    if (*it->second == instance) return true;
  }
  return false;
}

bool running_place(ob_this* c, std::uint16_t* gid, std::uint16_t* cw, std::uint16_t* routine, std::uint16_t* kind) {
  const OB_ROUTINE_FRAME* f = current_frame(c);
  if (!f || f->groupId == OB_NO_GROUP) return false;
  OB_GROUP_DATA* g = ob_group_data(c, f->groupId);
  const OB_TYPE_DESCRIPTOR* d = g ? type_descriptor(g, f->classId) : nullptr;
  if (!d || !d->classDef || !d->protoElements) return false;
  const std::uint16_t count = d->classDef->w[OB_CDEF_PROTOS];
  for (std::uint16_t i = 0; i < count; ++i) {
    const OB_PROTOTYPE* p = d->protoElements[i].proto;
    if (!p || p->moduleId != f->moduleId) continue;
    *gid = f->groupId;
    *cw = f->classId;
    *routine = p->vtableId;
    *kind = (p->bits & 0x0100) ? 2 : 0;
    return true;
  }
  return false;
}

void call_drop_reference(ob_this* c, void* instance) {
  void** cell = nullptr;
  {
    std::lock_guard<std::mutex> guard(holds().lock);
    auto it = holds().cells.find(instance);
    if (it == holds().cells.end()) return;
    cell = it->second;
    holds().cells.erase(it);
  }
  ob_clear_instance_ref(c, cell);
  KvHeap_free(cell);
}

}  // namespace kvvm::ob

std::int32_t ob_runtime_class_invoke_static(OB_RUNTIME_CLASS* cls, ob_this* c, OB_OBJECT* instance,
                                            std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args,
                                            OT_DATA_NODE* result) {
  return kvvm::ob::invoke_routine(c, cls, instance, routine, argCount, args, result);
}

std::int32_t ob_runtime_class_invoke_dynamic(OB_RUNTIME_CLASS* cls, ob_this* c, OB_OBJECT* instance,
                                             std::int32_t optional, const char16_t* name, std::uint32_t argCount,
                                             OT_DATA_NODE* args, OT_DATA_NODE* result) {
  if (result) *result = OT_DATA_NODE{0, 0x1D01, OT_ANY};
  return kvvm::ob::invoke_by_name(c, cls, instance, optional, name, argCount, args, result);
}

std::int32_t ob_runtime_class_post_static(OB_RUNTIME_CLASS* cls, ob_this* c, OB_OBJECT* instance,
                                          std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args) {
  return kvvm::ob::post_routine(c, cls, instance, routine, argCount, args);
}

std::int32_t ob_runtime_class_post_dynamic(OB_RUNTIME_CLASS* cls, ob_this* c, OB_OBJECT* instance,
                                           std::int32_t optional, const char16_t* name, std::uint32_t argCount,
                                           OT_DATA_NODE* args) {
  return kvvm::ob::post_by_name(c, cls, instance, optional, name, argCount, args);
}
