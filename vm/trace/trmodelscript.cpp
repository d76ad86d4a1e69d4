// The profiling and trace-tree classes: a script builds a profiling model or
// a trace tree of a trace file and walks its routines, lines, calls and
// nodes. Field 0 of a profiling or tracetree object holds the token of its
// native model; the model's objects reach the script as objects of their
// classes (trfaces.h), which answer null once the model is gone.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/trace/obprof.h"
#include "vm/trace/trargs.h"
#include "vm/trace/trfaces.h"
#include "vm/trace/trtree.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace kvvm::trace {

namespace {

// The class words belong to the system group: object() pairs them with systemGroupId in the return
// slot.
enum : std::uint16_t {
  kProfilingClass = 0x418D,
  kProfileClassClass = 0x418E,
  kProfileRoutineClass = 0x418F,
  kProfileLineClass = 0x4190,
  kProfileCallClass = 0x4191,
  kRoutineKindEnum = 0x4192,
  kTraceTreeClass = 0x4193,
  kTreeNodeClass = 0x4194,
  kTreeRoutineClass = 0x4195,
  kTreeGarbageClass = 0x4196,
  kTreeLineClass = 0x4197,
  kTreeObjectClass = 0x4198,
  kTreeEsqlClass = 0x4199,
  kTreeUserClass = 0x419A,
  kTreeErrorClass = 0x419B,
  kActivityEnum = 0x4181,
};

OB_OBJECT* receiver(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// A model with the script objects of its objects.
struct ProfilingHolder {
  Profiling model;
  // faces keeps the address of model, so a holder must stay where it was made; set_name() creates
  // it with new and binds the pointer to the script object.
  Faces faces{&model};
};
struct TreeHolder {
  TraceTree model;
  Faces faces{&model};
};

// H is not checked: a handler must ask for the holder type that set_name() bound for its class.
// There is none until a file name has been given, nor after destroy_model().
template <typename H>
H* holder(ob_this* s) {
  return static_cast<H*>(bound_native(s, receiver(s)));
}

// The model object behind the receiver's face, or none.
template <typename T>
T* native(ob_this* s) {
  Face* f = Faces::of(s, receiver(s));
  // The face's native pointer carries no type, so T must match the class of script objects the
  // handler serves.
  return f ? static_cast<T*>(const_cast<void*>(f->native)) : nullptr;
}
Faces* faces_of_receiver(ob_this* s) {
  Face* f = Faces::of(s, receiver(s));
  return f ? f->owner : nullptr;
}

// In the helpers below the low bit of the style marks a null value: 0x0D01 against 0x0D00, 0x1D01
// against 0x1D00.
std::int32_t set(ob_this* s, OT_DATA_NODE r) {
  ot_set_return_val(s, &r);
  return 1;
}
// No value becomes a null string, while an empty text stays an empty string. The slot gets a
// duplicate because the caller's text ends with the call; when the duplicate cannot be had, the
// answer is null as well.
std::int32_t text(ob_this* s, const std::optional<std::u16string>& t) {
  if (!t) return set(s, {0, 0x0D01, OT_STRING});
  char16_t* copy = kvvm::ot::dup_string(s, t->c_str());
  return copy ? set(s, {ot_word(copy), 0x0D00, OT_STRING}) : set(s, {0, 0x0D01, OT_STRING});
}
std::int32_t number(ob_this* s, std::optional<std::int64_t> n, std::uint16_t type = OT_LONG) {
  if (!n) return set(s, {0, 0x1D01, type});
  // The value goes through 32 bits first, so -1 is stored as 0xFFFFFFFF and not sign-extended to
  // the width of the slot. OT_ULONG values are stored the same way.
  return set(s, {static_cast<std::uintptr_t>(static_cast<std::uint32_t>(*n)), 0x1D00, type});
}
std::int32_t boolean(ob_this* s, std::optional<bool> b) {
  if (!b) return set(s, {0, 0x0501, OT_BOOLEAN});
  return set(s, {static_cast<std::uintptr_t>(*b), 0x0500, OT_BOOLEAN});
}
std::int32_t enumerated(ob_this* s, std::optional<std::int32_t> v, std::uint16_t type) {
  if (!v) return set(s, {0, 0x0503, type});
  return set(s, {static_cast<std::uintptr_t>(static_cast<std::uint16_t>(*v)), 0x0502, type});
}
// Answers null without a model or without ticks. The decimal is handed over as a duplicated block
// because d is local to this call; if the block cannot be had, the answer is null too.
std::int32_t seconds(ob_this* s, const TraceModel* m, std::optional<std::int64_t> ticks) {
  if (!m || !ticks) {
    ot_set_return_dec(s, nullptr, 1);
    return 1;
  }
  SHDEC d = m->seconds(*ticks);
  auto* block = static_cast<SHDEC*>(kvvm::ot::dup_bytes(s, &d, sizeof d));
  ot_set_return_dec(s, block, block ? 0 : 1);
  return 1;
}
std::int32_t real(ob_this* s, std::optional<double> v) {
  const double d = v.value_or(0);
  ot_set_return_double(s, &d, v ? 0 : 1);
  return 1;
}
std::int32_t object(ob_this* s, OB_OBJECT* o, std::uint16_t type) {
  set(s, {ot_word(o), static_cast<std::uint16_t>(o ? 0x0D00 : 0x0D01), type});
  // A class word means nothing without its group, so the return slot is told that the class is one
  // of the system group.
  if (OT_EXPR_SLOT* slot = kvvm::ot::return_slot(s)) slot->groupId = s->systemGroupId;
  return 1;
}

// The header's figures of a named model, whether built or not.
std::int32_t collection_time(ob_this* s, TraceModel* m) {
  return seconds(s, m, m ? std::optional<std::int64_t>(static_cast<std::int64_t>(m->header().timeSkew)) : std::nullopt);
}

// Stores the script objects of the model objects, as a new unbounded array
// of the class, into the variable the next argument names.
template <typename T>
void assign_list(ob_this* s, const kvvm::sysfunc::Variable& v, Faces& faces, const std::vector<T*>& items,
                 std::uint16_t type) {
  const auto& seams = kvvm::ot::seams();
  void* array = seams.array_create_dynamic(s, 0x0D00, type);
  if (!array) return;
  std::uint32_t n = 0;
  for (T* item : items) {
    OB_OBJECT* o = faces.face(s, item, type);
    OT_DATA_NODE* slot = o ? seams.array_item(s, array, n, true) : nullptr;
    // Stops at the first object or slot that cannot be had; the variable then receives the items
    // stored so far.
    if (!slot) break;
    ot_assign_lvalue_obinst(s, slot, o, 0);
    slot->type = type;
    ++n;
  }
  if (!v.arg) return;
  // A reference packet takes the array through the packet, any other argument through its record;
  // an argument with neither is left alone.
  if (ot_is_refpkt(v.arg)) {
    ot_assign_ref_array(s, ot_ptr<void>(v.arg), array, 0, type);
  } else if (v.record) {
    ot_assign_lvalue_array(s, v.record, array, 0);
  }
}

// The progress notifier of a build: the event of the object's class by name
// with two long arguments and a boolean result, triggered at every step of
// the percent of the activities. 16 or 17 when the event cannot be used.
struct Notifier {
  ob_this* s = nullptr;
  OB_OBJECT* target = nullptr;
  OB_RUNTIME_CLASS* cls = nullptr;
  std::uint16_t routine = 0;
  // 0 triggers the event at every activity, 1 to 100 at each such share of the total, 101 never.
  std::int32_t percent = 0;

  bool operator()(std::uint32_t done, std::uint32_t total) const {
    if (percent >= 101) return true;
    // The product is taken in 64 bits, since 100 times a total above 42,949,672 does not fit in
    // 32. 5 percent of 1000 activities gives a step of 50; 1 percent of 30 activities gives a step
    // of 0.
    const std::uint32_t step = static_cast<std::uint32_t>(static_cast<std::uint64_t>(total) * percent / 100);
    // With a step of 50 the event goes out at 50, 100 and so on, and always when done reaches
    // total. A step of 0 leaves only that last case, and testing for it first keeps the remainder
    // from dividing by zero.
    if (percent != 0 && done != total && (step == 0 || done % step != 0)) return true;
    OT_DATA_NODE args[2] = {{done, 0x1D00, OT_LONG}, {total, 0x1D00, OT_LONG}};
    OT_DATA_NODE result{0, 0x0D01, OT_BOOLEAN};
    // A call that fails and a null result both count as true; only an explicit false is passed on
    // to the build.
    if (kvvm::ob::invoke_routine(s, cls, target, routine, 2, args, &result) < 0) return true;
    return (result.style & 1) || result.value != 0;
  }
};

// Reads the object, the event name and the percent in the order the script passes them, all three
// before judging any. *out is written only on success, so after an error the caller still holds an
// empty Progress.
std::int32_t notifier(ob_this* s, Progress* out) {
  std::int32_t isNull = 0;
  void* held = nullptr;
  ot_get_obinstarg(s, &held, &isNull);
  const std::optional<const char16_t*> event = text_arg(s);
  const std::optional<std::int32_t> percent = number_arg(s);
  auto* target = static_cast<OB_OBJECT*>(held);
  if (isNull || !target || !event) return kEventNotExistError;
  Notifier n;
  n.s = s;
  n.target = target;
  // A null percent becomes 0 and so triggers at every activity. -5 also becomes 0, and 250 becomes
  // 101, which turns the event off.
  n.percent = percent ? std::clamp(*percent, 0, 101) : 0;
  if (target->getClassRef(&n.cls) < 0 || !n.cls || !n.cls->group) return kEventNotExistError;
  std::uint16_t vtableId = 0;
  std::uint32_t matches = 0, argc = 0;
  std::int32_t isEvent = 0, variable = 0;
  std::uint16_t* types = nullptr;
  const std::int32_t found =
      ob_lookup_routine_by_name(s, target, *event, &vtableId, &matches, &isEvent, &argc, &types, &variable);
  // Worked out before types is freed, but used only once the event is known to exist, so a missing
  // event reports kEventNotExistError and not a wrong prototype.
  const bool longs = types && argc == 2 && types[0] == OT_LONG && types[1] == OT_LONG;
  if (types) kvstg_fee(s->storage, types);
  if (found < 0 || matches == 0 || !isEvent) return kEventNotExistError;
  OB_GROUP_DATA* g = n.cls->group;
  // The group and class word are passed to the prototype lookup by address, so it gets copies and
  // the runtime class in n.cls keeps its own values.
  std::uint16_t w = n.cls->classWord;
  OB_PROTO_ELEMENT* e = ob_get_prototype(s, &g, &w, vtableId);
  if (!longs || variable || !e || !e->proto || e->proto->returnType != OT_BOOLEAN) return kEventWrongPrototypeError;
  n.routine = vtableId;
  *out = n;
  return kSuccess;
}

// A build with or without a progress notifier.
template <typename H>
std::int32_t build(ob_this* s, std::uint32_t argc) {
  H* h = holder<H>(s);
  Progress progress;
  if (argc >= 3) {
    const std::int32_t r = notifier(s, &progress);
    // The notifier's arguments are read even without a model, and the missing model is then
    // reported ahead of a bad event.
    if (!h) return result(s, kFileNotSetError);
    if (r != kSuccess) return result(s, r);
  }
  if (!h) return result(s, kFileNotSetError);
  return result(s, h->model.build(s, progress));
}

template <typename H>
std::int32_t set_name(ob_this* s) {
  const std::optional<const char16_t*> name = text_arg(s);
  if (!name) return null_result(s);
  OB_OBJECT* self = receiver(s);
  if (!self) return result(s, kFileNotOpenError);
  H* h = holder<H>(s);
  if (h && h->model.built()) return result(s, kModelExistsError);
  // The holder is made at the first naming and reused by later ones. It stays bound even when the
  // file is then refused, in which case the model keeps a name it accepted earlier.
  if (!h) {
    h = new H;
    bind_native(s, self, h);
  }
  return result(s, h->model.set_trace_file_name(*name));
}

// Destroys a model's data and its native object: 12 when none was built.
template <typename H>
std::int32_t destroy_model(ob_this* s, bool needBuilt) {
  H* h = holder<H>(s);
  if (!h || (needBuilt && !h->model.built())) return kModelNotExistsError;
  // The order matters. Unbinding first means holder() finds no model from here on; the faces are
  // cleared while the model objects they point to still exist; only then do the model's data and
  // the holder go.
  bind_native(s, receiver(s), nullptr);
  h->faces.clear(s);
  h->model.destroy();
  delete h;
  return kSuccess;
}

// Gives one branch of a conditional expression the type std::optional, so that std::nullopt can
// stand in the other.
std::optional<std::int64_t> some(std::int64_t v) { return v; }

}  // namespace

}  // namespace kvvm::trace

using namespace kvvm::trace;

// The handler bodies and UNUSED_ARGC rely on the parameter names s and argc. extern "C" keeps the
// exported names unmangled.
#define KV_MODEL_HANDLER(name) extern "C" KVVM_API std::int32_t name(ob_this* s, std::uint32_t argc)
#define UNUSED_ARGC (void)argc

// ---- profiling ------------------------------------------------------------------------------------------

KV_MODEL_HANDLER(prof_SetTraceFileName) {
  UNUSED_ARGC;
  return set_name<ProfilingHolder>(s);
}
KV_MODEL_HANDLER(prof_BuildModel) { return build<ProfilingHolder>(s, argc); }
// A model that has only been given a file name is not built: the call answers kModelNotExistsError
// and leaves it as it is.
KV_MODEL_HANDLER(prof_DestroyModel) {
  UNUSED_ARGC;
  return result(s, destroy_model<ProfilingHolder>(s, true));
}
// Unlike prof_DestroyModel, this also drops a model that is only named, and answers success when
// there is none at all.
KV_MODEL_HANDLER(prof_DeleteModel) {
  UNUSED_ARGC;
  destroy_model<ProfilingHolder>(s, false);
  return result(s, kSuccess);
}
// The destroy event: the model goes with its script object.
KV_MODEL_HANDLER(prof_Destroy) {
  UNUSED_ARGC;
  destroy_model<ProfilingHolder>(s, false);
  return 1;
}
// Null without a model, whereas the number of activities then answers 0 and the file and
// application names an empty text.
KV_MODEL_HANDLER(prof_GetCollectionTime) {
  UNUSED_ARGC;
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  return collection_time(s, h ? &h->model : nullptr);
}
KV_MODEL_HANDLER(prof_GetNumberOfActivities) {
  UNUSED_ARGC;
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  return number(s, h ? h->model.header().activityCount : 0);
}
KV_MODEL_HANDLER(prof_GetTraceFileName) {
  UNUSED_ARGC;
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  return text(s, h ? h->model.trace_file_name() : std::u16string());
}
KV_MODEL_HANDLER(prof_GetTraceApplicationName) {
  UNUSED_ARGC;
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  return text(s, h ? field_text(h->model.header().application) : std::u16string());
}
// The variable argument is taken before the model is checked. Only a built model has lists; a
// model that is only named answers kModelNotExistsError and the variable is not assigned.
KV_MODEL_HANDLER(prof_RoutineList) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  if (!h || !h->model.built()) return result(s, kModelNotExistsError);
  assign_list(s, v, h->faces, h->model.routines(), kProfileRoutineClass);
  return result(s, kSuccess);
}
KV_MODEL_HANDLER(prof_ClassList) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  if (!h || !h->model.built()) return result(s, kModelNotExistsError);
  assign_list(s, v, h->faces, h->model.classes(), kProfileClassClass);
  return result(s, kSuccess);
}
// Hands out a single object instead of an array. When no script object can be had for the routine,
// the variable is set to null and not left with its former value.
KV_MODEL_HANDLER(prof_SystemRoutine) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  ProfilingHolder* h = holder<ProfilingHolder>(s);
  if (!h || !h->model.built()) return result(s, kModelNotExistsError);
  OB_OBJECT* o = h->faces.face(s, h->model.system_routine(), kProfileRoutineClass);
  if (v.arg && ot_is_refpkt(v.arg)) {
    ot_assign_ref_obinst(s, ot_ptr<void>(v.arg), o, o ? 0 : 1, kProfileRoutineClass);
  } else if (v.record) {
    ot_assign_lvalue_obinst(s, v.record, o, o ? 0 : 1);
  }
  return result(s, kSuccess);
}

// The profile objects' destroy: the face goes with its script object.
KV_MODEL_HANDLER(prof_FaceDestroy) {
  UNUSED_ARGC;
  Faces::forget(s, receiver(s));
  return 1;
}

namespace {
// The model that owns the receiver's face.
Profiling* model_of_face(ob_this* s) {
  // The cast is not checked: this is for handlers of the profile classes, whose faces belong to a
  // ProfilingHolder, and tree_of_face() is for those of the tree nodes. Both give null once the
  // receiver has no face.
  Faces* f = faces_of_receiver(s);
  return f ? static_cast<Profiling*>(f->model()) : nullptr;
}
TraceTree* tree_of_face(ob_this* s) {
  Faces* f = faces_of_receiver(s);
  return f ? static_cast<TraceTree*>(f->model()) : nullptr;
}
}  // namespace

// The class's names are asked of the model, so the handler needs both the face's object and its
// model and answers null when either is missing.
KV_MODEL_HANDLER(profClass_GetLibraryName) {
  UNUSED_ARGC;
  ProfileClass* c = native<ProfileClass>(s);
  Profiling* m = model_of_face(s);
  return text(s, c && m ? std::optional<std::u16string>(m->library_name(c)) : std::nullopt);
}
KV_MODEL_HANDLER(profClass_GetName) {
  UNUSED_ARGC;
  ProfileClass* c = native<ProfileClass>(s);
  Profiling* m = model_of_face(s);
  return text(s, c && m ? std::optional<std::u16string>(m->class_name(c)) : std::nullopt);
}
KV_MODEL_HANDLER(profClass_RoutineList) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  ProfileClass* c = native<ProfileClass>(s);
  if (!c) return null_result(s);
  std::vector<ProfileRoutine*> routines;
  // Null slots in the class's routine table are left out, so that the script's array has no gaps.
  for (ProfileRoutine* r : c->routines)
    if (r) routines.push_back(r);
  assign_list(s, v, *faces_of_receiver(s), routines, kProfileRoutineClass);
  return result(s, kSuccess);
}

// expr is evaluated only when r is not null, so it may dereference r. A script object whose face
// is gone gets a null time.
#define ROUTINE_FIGURE(name, expr)                     \
  KV_MODEL_HANDLER(name) {                             \
    UNUSED_ARGC;                                       \
    ProfileRoutine* r = native<ProfileRoutine>(s);     \
    return seconds(s, model_of_face(s), r ? some(expr) : std::nullopt); \
  }
// The two minimums answer 0 for a routine without hits, whatever minSelf and minTotal hold then.
ROUTINE_FIGURE(profRoutine_GetAbsoluteSelfTime, r->self)
ROUTINE_FIGURE(profRoutine_GetMinSelfTime, r->hits ? r->minSelf : 0)
ROUTINE_FIGURE(profRoutine_GetMaxSelfTime, r->maxSelf)
ROUTINE_FIGURE(profRoutine_GetAbsoluteTotalTime, r->total)
ROUTINE_FIGURE(profRoutine_GetMinTotalTime, r->hits ? r->minTotal : 0)
ROUTINE_FIGURE(profRoutine_GetMaxTotalTime, r->maxTotal)
#undef ROUTINE_FIGURE

KV_MODEL_HANDLER(profRoutine_GetName) {
  UNUSED_ARGC;
  ProfileRoutine* r = native<ProfileRoutine>(s);
  Profiling* m = model_of_face(s);
  if (!r || !m) return text(s, std::nullopt);
  std::u16string n = m->routine_name(r);
  // The leading '+' is a marker, not part of the name a script sees: "+open" gives "open", as
  // TraceGroupMap::routine_name() does on request.
  if (!n.empty() && n[0] == u'+') n.erase(0, 1);
  return text(s, n);
}
KV_MODEL_HANDLER(profRoutine_GetKind) {
  UNUSED_ARGC;
  ProfileRoutine* r = native<ProfileRoutine>(s);
  Profiling* m = model_of_face(s);
  return enumerated(s, r && m ? std::optional<std::int32_t>(m->routine_kind(r)) : std::nullopt, kRoutineKindEnum);
}
KV_MODEL_HANDLER(profRoutine_GetClass) {
  UNUSED_ARGC;
  ProfileRoutine* r = native<ProfileRoutine>(s);
  // Class word 0x40D0 is answered with a null object, just like a routine that has no class.
  if (!r || !r->cls || r->cls->classWord == 0x40D0) return object(s, nullptr, kProfileClassClass);
  // faces_of_receiver() looks up the same face that r came from, so its owner is at hand once r is
  // known not to be null.
  return object(s, faces_of_receiver(s)->face(s, r->cls, kProfileClassClass), kProfileClassClass);
}
KV_MODEL_HANDLER(profRoutine_GetHitCount) {
  UNUSED_ARGC;
  ProfileRoutine* r = native<ProfileRoutine>(s);
  return number(s, r ? some(r->hits) : std::nullopt);
}
KV_MODEL_HANDLER(profRoutine_GetPercentSelfTime) {
  UNUSED_ARGC;
  ProfileRoutine* r = native<ProfileRoutine>(s);
  return real(s, r ? std::optional<double>(r->percentSelf) : std::nullopt);
}
KV_MODEL_HANDLER(profRoutine_GetPercentTotalTime) {
  UNUSED_ARGC;
  ProfileRoutine* r = native<ProfileRoutine>(s);
  return real(s, r ? std::optional<double>(r->percentTotal) : std::nullopt);
}
namespace {
std::int32_t call_list(ob_this* s, bool outgoing) {
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  const std::optional<std::int32_t> aggregate = number_arg(s);
  ProfileRoutine* r = native<ProfileRoutine>(s);
  Profiling* m = model_of_face(s);
  if (!r || !m) return null_result(s);
  // A null aggregate argument counts as not merged; any value other than 0 asks for merged calls.
  const bool merged = aggregate && *aggregate != 0;
  const std::vector<ProfileCall*>& calls = outgoing ? m->outgoing_calls(r, merged) : m->incoming_calls(r, merged);
  assign_list(s, v, *faces_of_receiver(s), calls, kProfileCallClass);
  return result(s, kSuccess);
}
}  // namespace
KV_MODEL_HANDLER(profRoutine_IncomingCallList) {
  UNUSED_ARGC;
  return call_list(s, false);
}
KV_MODEL_HANDLER(profRoutine_OutgoingCallList) {
  UNUSED_ARGC;
  return call_list(s, true);
}
KV_MODEL_HANDLER(profRoutine_LineList) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  ProfileRoutine* r = native<ProfileRoutine>(s);
  if (!r) return null_result(s);
  std::vector<ProfileLine*> lines;
  // The line table can hold empty entries, which are skipped. The routine keeps ownership of its
  // lines; the list only borrows the pointers for the length of this call.
  for (const auto& l : r->lines)
    if (l) lines.push_back(l.get());
  assign_list(s, v, *faces_of_receiver(s), lines, kProfileLineClass);
  return result(s, kSuccess);
}

#define LINE_FIGURE(name, expr)                                          \
  KV_MODEL_HANDLER(name) {                                               \
    UNUSED_ARGC;                                                         \
    ProfileLine* l = native<ProfileLine>(s);                             \
    return seconds(s, model_of_face(s), l ? some(expr) : std::nullopt); \
  }
// As with the routines, the minimums of a line without hits are 0, and a missing face gives a null
// time.
LINE_FIGURE(profLine_GetAbsoluteSelfTime, l->self)
LINE_FIGURE(profLine_GetMinSelfTime, l->hits ? l->minSelf : 0)
LINE_FIGURE(profLine_GetMaxSelfTime, l->maxSelf)
LINE_FIGURE(profLine_GetAbsoluteTotalTime, l->total)
LINE_FIGURE(profLine_GetMinTotalTime, l->hits ? l->minTotal : 0)
LINE_FIGURE(profLine_GetMaxTotalTime, l->maxTotal)
#undef LINE_FIGURE

KV_MODEL_HANDLER(profLine_GetLineNumber) {
  UNUSED_ARGC;
  ProfileLine* l = native<ProfileLine>(s);
  return number(s, l ? some(l->number) : std::nullopt);
}
KV_MODEL_HANDLER(profLine_GetRoutine) {
  UNUSED_ARGC;
  ProfileLine* l = native<ProfileLine>(s);
  return object(s, l ? faces_of_receiver(s)->face(s, l->routine, kProfileRoutineClass) : nullptr,
                kProfileRoutineClass);
}
KV_MODEL_HANDLER(profLine_GetHitCount) {
  UNUSED_ARGC;
  ProfileLine* l = native<ProfileLine>(s);
  return number(s, l ? some(l->hits) : std::nullopt);
}
KV_MODEL_HANDLER(profLine_GetPercentSelfTime) {
  UNUSED_ARGC;
  ProfileLine* l = native<ProfileLine>(s);
  return real(s, l ? std::optional<double>(l->percentSelf) : std::nullopt);
}
KV_MODEL_HANDLER(profLine_GetPercentTotalTime) {
  UNUSED_ARGC;
  ProfileLine* l = native<ProfileLine>(s);
  return real(s, l ? std::optional<double>(l->percentTotal) : std::nullopt);
}
KV_MODEL_HANDLER(profLine_OutgoingCallList) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  ProfileLine* l = native<ProfileLine>(s);
  if (!l) return null_result(s);
  assign_list(s, v, *faces_of_receiver(s), l->outgoing, kProfileCallClass);
  return result(s, kSuccess);
}

KV_MODEL_HANDLER(profCall_GetCallingRoutine) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return object(s, c ? faces_of_receiver(s)->face(s, c->calling_routine(), kProfileRoutineClass) : nullptr,
                kProfileRoutineClass);
}
// Null for a merged call, for a call without a line and for a top-level call. The line's routine
// is tested before its kind is read, as it may be null.
KV_MODEL_HANDLER(profCall_GetCallingLine) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  // A top-level call comes from the system routine's line 0, which no script sees.
  const bool shown = c && c->callingLine && !c->merged && c->callingLine->routine &&
                     c->callingLine->routine->kind != kRoutineRoot;
  return object(s, shown ? faces_of_receiver(s)->face(s, c->callingLine, kProfileLineClass) : nullptr,
                kProfileLineClass);
}
KV_MODEL_HANDLER(profCall_GetCalledRoutine) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return object(s, c ? faces_of_receiver(s)->face(s, c->calledRoutine, kProfileRoutineClass) : nullptr,
                kProfileRoutineClass);
}
KV_MODEL_HANDLER(profCall_GetHitCount) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return number(s, c ? some(c->hits) : std::nullopt);
}
KV_MODEL_HANDLER(profCall_GetAbsoluteSelfTime) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return seconds(s, model_of_face(s), c ? some(c->self) : std::nullopt);
}
KV_MODEL_HANDLER(profCall_GetAbsoluteTotalTime) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return seconds(s, model_of_face(s), c ? some(c->total) : std::nullopt);
}
KV_MODEL_HANDLER(profCall_GetPercentCallerTotalTime) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return real(s, c ? std::optional<double>(c->percentCallerTotal) : std::nullopt);
}
KV_MODEL_HANDLER(profCall_GetPercentCalleeSelfTime) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return real(s, c ? std::optional<double>(c->percentCalleeSelf) : std::nullopt);
}
KV_MODEL_HANDLER(profCall_GetPercentCalleeTotalTime) {
  UNUSED_ARGC;
  ProfileCall* c = native<ProfileCall>(s);
  return real(s, c ? std::optional<double>(c->percentCalleeTotal) : std::nullopt);
}

// ---- tracetree -------------------------------------------------------------------------------------------

namespace {
// Creation and destruction share one class, and treeObject_GetIsCreate tells them apart. An
// activity kind without a class of its own is shown as a plain tree node.
std::uint16_t node_class(const TreeNode& n) {
  switch (n.type) {
    case kActRoutine: return kTreeRoutineClass;
    case kActGarbageCollect: return kTreeGarbageClass;
    case kActLine: return kTreeLineClass;
    case kActObjectCreate:
    case kActObjectDestroy: return kTreeObjectClass;
    case kActEsql: return kTreeEsqlClass;
    case kActUser: return kTreeUserClass;
    case kActError: return kTreeErrorClass;
    default: return kTreeNodeClass;
  }
}
// Stores the script objects of nodes (each of its own class) into the variable.
void assign_nodes(ob_this* s, const kvvm::sysfunc::Variable& v, Faces& faces,
                  const std::vector<std::unique_ptr<TreeNode>>& nodes) {
  const auto& seams = kvvm::ot::seams();
  // The array and its elements are declared with the common node class, because one list can mix
  // routines, lines, objects and other entries.
  void* array = seams.array_create_dynamic(s, 0x0D00, kTreeNodeClass);
  if (!array) return;
  std::uint32_t n = 0;
  for (const auto& node : nodes) {
    // Each object is made with the class of its own node: a routine followed by a garbage
    // collection gives kTreeRoutineClass and then kTreeGarbageClass. The tree keeps ownership of
    // the nodes.
    OB_OBJECT* o = faces.face(s, node.get(), node_class(*node));
    OT_DATA_NODE* slot = o ? seams.array_item(s, array, n, true) : nullptr;
    if (!slot) break;
    ot_assign_lvalue_obinst(s, slot, o, 0);
    slot->type = kTreeNodeClass;
    ++n;
  }
  if (!v.arg) return;
  if (ot_is_refpkt(v.arg)) {
    ot_assign_ref_array(s, ot_ptr<void>(v.arg), array, 0, kTreeNodeClass);
  } else if (v.record) {
    ot_assign_lvalue_array(s, v.record, array, 0);
  }
}
}  // namespace

KV_MODEL_HANDLER(trTree_SetTraceFileName) {
  UNUSED_ARGC;
  return set_name<TreeHolder>(s);
}
KV_MODEL_HANDLER(trTree_BuildModel) { return build<TreeHolder>(s, argc); }
KV_MODEL_HANDLER(trTree_DestroyModel) {
  UNUSED_ARGC;
  return result(s, destroy_model<TreeHolder>(s, true));
}
// Also drops a tree whose file was named but never built, and answers success in either case.
KV_MODEL_HANDLER(trTree_DeleteModel) {
  UNUSED_ARGC;
  destroy_model<TreeHolder>(s, false);
  return result(s, kSuccess);
}
KV_MODEL_HANDLER(trTree_Destroy) {
  UNUSED_ARGC;
  destroy_model<TreeHolder>(s, false);
  return 1;
}
KV_MODEL_HANDLER(trTree_GetCollectionTime) {
  UNUSED_ARGC;
  TreeHolder* h = holder<TreeHolder>(s);
  return collection_time(s, h ? &h->model : nullptr);
}
// 0 without a tree. A tree that is named but not yet built already answers, since naming it has
// read the file's header.
KV_MODEL_HANDLER(trTree_GetNumberOfActivities) {
  UNUSED_ARGC;
  TreeHolder* h = holder<TreeHolder>(s);
  return number(s, h ? h->model.header().activityCount : 0);
}
KV_MODEL_HANDLER(trTree_GetTraceFileName) {
  UNUSED_ARGC;
  TreeHolder* h = holder<TreeHolder>(s);
  return text(s, h ? h->model.trace_file_name() : std::u16string());
}
KV_MODEL_HANDLER(trTree_GetTraceApplicationName) {
  UNUSED_ARGC;
  TreeHolder* h = holder<TreeHolder>(s);
  return text(s, h ? field_text(h->model.header().application) : std::u16string());
}
// The tree's entry list, or a composite node's children.
KV_MODEL_HANDLER(treeComposite_EntryList) {
  UNUSED_ARGC;
  const kvvm::sysfunc::Variable v = kvvm::sysfunc::variable_arg(s);
  // The receiver's class decides how it is read: a trace tree object is bound to its TreeHolder,
  // while a node is reached through its face. Reading one as the other would cast the native
  // pointer to the wrong type.
  if (ob_get_obinst_system_class(s, receiver(s)) == kTraceTreeClass) {
    TreeHolder* h = holder<TreeHolder>(s);
    if (!h || !h->model.built()) return result(s, kModelNotExistsError);
    assign_nodes(s, v, h->faces, h->model.entries());
    return result(s, kSuccess);
  }
  TreeNode* n = native<TreeNode>(s);
  if (!n) return result(s, kModelNotExistsError);
  // A node without children gives an empty array. No test for a built model is needed here:
  // destroying the model clears the faces, and native() then finds no node.
  assign_nodes(s, v, *faces_of_receiver(s), n->children);
  return result(s, kSuccess);
}
KV_MODEL_HANDLER(treeNode_Destroy) {
  UNUSED_ARGC;
  Faces::forget(s, receiver(s));
  return 1;
}
KV_MODEL_HANDLER(treeNode_GetActivityType) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  return enumerated(s, n ? std::optional<std::int32_t>(n->type) : std::nullopt, kActivityEnum);
}
KV_MODEL_HANDLER(treeNode_GetParentNode) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  // A top-level entry has no parent and answers null. Otherwise the object is made with the
  // parent's own class, but the return value is declared with the common node class.
  if (!n || !n->parent) return object(s, nullptr, kTreeNodeClass);
  return object(s, faces_of_receiver(s)->face(s, n->parent, node_class(*n->parent)), kTreeNodeClass);
}

// member is enter or exit. The cast is there because seconds() takes signed ticks;
// TraceModel::seconds() turns them back into unsigned ones before converting.
#define NODE_TIMER(name, member)                                                              \
  KV_MODEL_HANDLER(name) {                                                                    \
    UNUSED_ARGC;                                                                              \
    TreeNode* n = native<TreeNode>(s);                                                        \
    return seconds(s, tree_of_face(s), n ? some(static_cast<std::int64_t>(n->member)) : std::nullopt); \
  }
// Line, user and error entries have a single time, which is kept in enter; the other kinds have
// both an enter and an exit time.
NODE_TIMER(treeRoutine_GetEnterTimerValue, enter)
NODE_TIMER(treeRoutine_GetExitTimerValue, exit)
NODE_TIMER(treeGC_GetEnterTimerValue, enter)
NODE_TIMER(treeGC_GetExitTimerValue, exit)
NODE_TIMER(treeLine_GetTimerValue, enter)
NODE_TIMER(treeObject_GetEnterTimerValue, enter)
NODE_TIMER(treeObject_GetExitTimerValue, exit)
NODE_TIMER(treeESQL_GetEnterTimerValue, enter)
NODE_TIMER(treeESQL_GetExitTimerValue, exit)
NODE_TIMER(treeUser_GetTimerValue, enter)
NODE_TIMER(treeError_GetTimerValue, enter)
#undef NODE_TIMER

KV_MODEL_HANDLER(treeRoutine_GetName) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  TraceTree* t = tree_of_face(s);
  return text(s, n && t ? std::optional<std::u16string>(t->routine_name(*n)) : std::nullopt);
}
// The name is asked of the tree and not stored in the node's face, so the answer is null unless
// both the node and its tree are found.
KV_MODEL_HANDLER(treeRoutine_GetClassName) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  TraceTree* t = tree_of_face(s);
  return text(s, n && t ? std::optional<std::u16string>(t->class_name(*n)) : std::nullopt);
}
KV_MODEL_HANDLER(treeRoutine_GetLibraryName) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  TraceTree* t = tree_of_face(s);
  return text(s, n && t ? std::optional<std::u16string>(t->library_name(*n)) : std::nullopt);
}
KV_MODEL_HANDLER(treeRoutine_GetIsEvent) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  TraceTree* t = tree_of_face(s);
  return boolean(s, n && t ? std::optional<bool>(t->is_event(*n)) : std::nullopt);
}
KV_MODEL_HANDLER(treeRoutine_GetObjectId) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  // Identities are unsigned 32-bit serial numbers starting at 1, hence OT_ULONG; 0 stands for no
  // instance.
  return number(s, n ? some(n->identity) : std::nullopt, OT_ULONG);
}
KV_MODEL_HANDLER(treeLine_GetLineNumber) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  // For a line entry, word holds the line number.
  return number(s, n ? some(n->word) : std::nullopt, OT_ULONG);
}
KV_MODEL_HANDLER(treeObject_GetClassName) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  TraceTree* t = tree_of_face(s);
  return text(s, n && t ? std::optional<std::u16string>(t->class_name(*n)) : std::nullopt);
}
KV_MODEL_HANDLER(treeObject_GetObjectId) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  return number(s, n ? some(n->identity) : std::nullopt, OT_ULONG);
}
KV_MODEL_HANDLER(treeObject_GetIsCreate) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  // Answered from the node alone, without the tree; it separates the two activity kinds that
  // node_class() maps to one class.
  return boolean(s, n ? std::optional<bool>(n->isCreate) : std::nullopt);
}
KV_MODEL_HANDLER(treeESQL_GetName) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  TraceTree* t = tree_of_face(s);
  return text(s, n && t ? std::optional<std::u16string>(t->esql_name(*n)) : std::nullopt);
}
KV_MODEL_HANDLER(treeUser_GetMessage) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  return text(s, n ? std::optional<std::u16string>(n->message) : std::nullopt);
}
KV_MODEL_HANDLER(treeUser_GetArgument) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  // The value field is shared: it is the argument of a user entry here, and the severity of an
  // error entry in treeError_GetSeverity.
  return number(s, n ? some(n->value) : std::nullopt);
}
KV_MODEL_HANDLER(treeError_GetMessage) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  return text(s, n ? std::optional<std::u16string>(n->message) : std::nullopt);
}
KV_MODEL_HANDLER(treeError_GetSeverity) {
  UNUSED_ARGC;
  TreeNode* n = native<TreeNode>(s);
  return number(s, n ? some(n->value) : std::nullopt);
}
