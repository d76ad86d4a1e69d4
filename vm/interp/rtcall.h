#pragma once
// The routine-call door for native code: rtRoutineExec and its kin, argument
// matching and conversion, the dispatcher by routine kind, posted calls,
// instance creation by class name and the level-0 check.
#include <cstdint>
#include <vector>

#include "base/contracts/calls.h"
#include "base/seams/seams.h"
#include "vm/export.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obrequest.h"

// The description of one routine for native callers (rtRoutineInfo).
struct RT_CALL_INFO {
  std::uint16_t groupId;
  const char16_t* name;
  const char16_t* alias;
  const char16_t* libraryName;
  std::uint16_t returnType;
  std::uint32_t argCount;
  std::uint32_t isEvent;
  std::uint32_t declarationFlags;
  OT_DATA_NODE* args;
  const char16_t** paramNames;
  std::uint32_t varArgs;
  const char16_t** classNames;
  const char16_t* systemEventName;
};

namespace kvvm::rt {

// A routine's entry in its class's routine table, with what the call door needs of its declaration.
struct RoutineEntry {
  std::uint16_t codeIndex = 0xFFFF;  // 0xFFFF: no code
  std::uint16_t kind = 0;           // bits 9-11 of the entry's flags: 0-5
  std::uint16_t returnType = 0;
  bool isEvent = false;
  const char16_t* name = u"";
  // Where the object manager found the routine, for the call that asked
  // only: the declaring group, its class entry, the prototype and the
  // routine's module id, so that the call opens it without a second look-up.
  // Null when the answer does not say.
  void* declaringGroup = nullptr;
  void* classEntry = nullptr;
  const void* prototype = nullptr;
  std::uint16_t moduleId = 0xFFFF;
};

// One declared parameter.
struct Parameter {
  std::uint16_t type;
  std::uint16_t groupId;  // of a class type, 0xFFFF for a simple one
  bool array;
  bool bounded;
  std::vector<std::int32_t> bounds;  // lower, upper per dimension
  std::int32_t pass;                 // 0 by value, 1 by reference, 3 read-only
};

struct Prototype {
  std::vector<Parameter> params;
  bool varArgs = false;
  // What the description of the routine names (texts the object manager owns).
  std::vector<const char16_t*> names;       // one per parameter
  std::vector<const char16_t*> classNames;  // one per class-typed parameter, in order
  const char16_t* alias = nullptr;
  const char16_t* library = nullptr;
  const char16_t* systemEvent = nullptr;
  std::uint32_t declarationFlags = 0;  // bits 12-13 of the declaration's flags word
  // Empty again, keeping what the lists hold room for.
  void reset() {
    params.clear();
    varArgs = false;
    names.clear();
    classNames.clear();
    alias = library = systemEvent = nullptr;
    declarationFlags = 0;
  }
};

// The shape of an array value: bounded with its bounds, or unbounded.
struct ArrayShape {
  bool bounded = false;
  std::vector<std::int32_t> bounds;
};

// X(entry, type, default, kind); the defaults are rtcall.cpp's.
#define KV_RT_CALL_SEAMS(X)                                                                                          \
  /* ---- Places and names (the current routine instance) ---- */                                                    \
  X(current_place,                                                                                                   \
    bool(ob_this* s, std::uint16_t* groupId, std::uint16_t* classWord, std::uint16_t* routineId,                     \
         std::uint16_t* kind),                                                                                       \
    ob::running_place, KV_SEAM_REAL)                                                                                 \
  X(group_name, const char16_t*(ob_this* s, std::uint16_t groupId), d_group_name_real, KV_SEAM_REAL)                 \
  X(class_name, const char16_t*(ob_this* s, std::uint16_t groupId, std::uint16_t classWord),                         \
    call_class_name, KV_SEAM_REAL)                                                                                   \
  /* The name as the class records it (an event's begins with "+") with withMarker, else without it. */              \
  X(routine_name,                                                                                                    \
    const char16_t*(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId,             \
                    bool withMarker),                                                                                \
    call_routine_name, KV_SEAM_REAL)                                                                                 \
  /* ---- Classes and instances ---- */                                                                              \
  X(global_class, bool(ob_this* s, const char16_t* name, std::uint16_t* groupId, std::uint16_t* classWord),          \
    call_global_class, KV_SEAM_REAL)                                                                                 \
  X(create_instance, void*(ob_this* s, std::uint16_t groupId, std::uint16_t classWord),                              \
    call_create_instance, KV_SEAM_REAL)                                                                              \
  X(instance_class, bool(ob_this* s, void* instance, std::uint16_t* groupId, std::uint16_t* classWord),              \
    call_instance_class, KV_SEAM_REAL)                                                                               \
  /* Whether the class is the named system class or descends from it. */                                             \
  X(descends_from, bool(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, const char16_t* systemClass),    \
    d_descends, KV_SEAM_STANDIN("no class is known to descend from a system class"))                                 \
  /* Distance of class b from class a (ob_find_type_ancestor): 1 or more when a is b or its ancestor. */             \
  X(ancestor_distance,                                                                                               \
    std::int32_t(ob_this* s, std::uint16_t groupA, std::uint16_t classA, std::uint16_t groupB,                       \
                 std::uint16_t classB),                                                                              \
    call_ancestor_distance, KV_SEAM_REAL)                                                                            \
  X(set_field, void(ob_this* s, void* instance, std::uint16_t index, const OT_DATA_NODE* value),                     \
    call_set_field, KV_SEAM_REAL)                                                                                    \
  X(get_field, bool(ob_this* s, void* instance, std::uint16_t index, OT_DATA_NODE* out),                             \
    call_get_field, KV_SEAM_REAL)                                                                                    \
  /* a reference a posted call or argument held */                                                                   \
  X(drop_reference, void(ob_this* s, void* instance), call_drop_reference, KV_SEAM_REAL)                             \
  X(instance_alive, bool(ob_this* s, void* instance), ob::held_instance_alive, KV_SEAM_REAL)                         \
  /* ---- Application ---- */                                                                                        \
  /* the global "error", null when none */                                                                           \
  X(error_object, void*(ob_this* s), d_none, KV_SEAM_STANDIN("the global error object is not found: null"))          \
  X(app_object, void*(ob_this* s), d_none, KV_SEAM_STANDIN("the application object is not found: null"))             \
  X(app_class, bool(ob_this* s, std::uint16_t* groupId, std::uint16_t* classWord),                                   \
    d_app_class, KV_SEAM_STANDIN("the application's class is not known"))                                            \
  X(event_script_exists, bool(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t slot),       \
    call_event_script_exists, KV_SEAM_REAL)                                                                          \
  /* ---- Window layer ---- */                                                                                       \
  /* FN_RtTerminate */                                                                                               \
  X(terminate, void(ob_this* s, std::int32_t flag), d_flag, KV_SEAM_STANDIN("the run is not terminated"))            \
  /* FN_RtSuspend */                                                                                                 \
  X(suspend, void(ob_this* s, std::int32_t flag), d_flag, KV_SEAM_STANDIN("the run is not suspended"))               \
  X(suspended, bool(ob_this* s), d_false, KV_SEAM_STANDIN("the run counts as never suspended"))                      \
  /* ---- Debugger ---- */                                                                                           \
  /* An open debug session with a stop callback (rt_start_debug). */                                                 \
  X(debugger_callback, bool(ob_this* s), debugger_stop_callback, KV_SEAM_REAL)                                       \
  X(notify_debugger_stop, void(ob_this* s, std::uint32_t reason), rt_notify_debugger_stop, KV_SEAM_REAL)             \
  /* ---- Routines ---- */                                                                                           \
  X(routine_entry,                                                                                                   \
    bool(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId, RoutineEntry* out),    \
    call_routine_entry, KV_SEAM_REAL)                                                                                \
  X(prototype,                                                                                                       \
    bool(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId, Prototype* out),       \
    call_prototype, KV_SEAM_REAL)                                                                                    \
  /* ob_open_routine_inst: the routine's p-code block and class entry; null when it cannot be opened. */             \
  /* entry is the routine_entry answer of the same routine that the call holds. */                                   \
  X(open_routine,                                                                                                    \
    const PcodeBlock*(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId,           \
                      OT_DATA_NODE* args, std::uint32_t count, void* instance, void** classEntry,                    \
                      const RoutineEntry& entry),                                                                    \
    call_open_routine, KV_SEAM_REAL)                                                                                 \
  X(close_routine, void(ob_this* s), call_close_routine, KV_SEAM_REAL)                                               \
  /* External functions (7.140), database procedures (7.122), native library functions: the answer. */               \
  X(external_call,                                                                                                   \
    std::int32_t(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId,                \
                 OT_DATA_NODE* args, std::uint32_t count),                                                           \
    call_external, KV_SEAM_REAL)                                                                                     \
  X(rpc_call,                                                                                                        \
    std::int32_t(ob_this* s, void* transaction, std::uint16_t groupId, std::uint16_t classWord,                      \
                 std::uint16_t routineId, OT_DATA_NODE* args, std::uint32_t count),                                  \
    d_rpc, KV_SEAM_WHEN(g_rpc_runner != nullptr, "no remote procedure runner is installed"))                         \
  /* -1 when it cannot be bound */                                                                                   \
  X(native_call,                                                                                                     \
    std::int32_t(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId,                \
                 std::uint32_t count),                                                                               \
    call_native, KV_SEAM_REAL)                                                                                       \
  /* The shape of an array value (a descriptor of the array services). */                                            \
  X(array_shape, bool(ob_this* s, void* array, ArrayShape* out), d_shape, KV_SEAM_REAL)                              \
  /* ot_convert_*_to_*: a new array of the element type and shape; null when refused. */                             \
  X(convert_array, void*(ob_this* s, void* array, std::uint16_t elemType, const Parameter& to),                      \
    d_convert_array, KV_SEAM_REAL)                                                                                   \
  /* The place a reference packet names. */                                                                          \
  X(packet_place, OT_DATA_NODE*(ob_this* s, void* packet), d_packet_place_real, KV_SEAM_REAL)                        \
  X(collect_garbage, void(ob_this* s, std::int32_t force), run_collection, KV_SEAM_REAL)                             \
  /* ob_type_proto_ref by name and the given arguments: the routine id, the */                                       \
  /* declaring class (group and class word updated) and the failure code (0 found). */                               \
  X(proto_search,                                                                                                    \
    bool(ob_this* s, std::uint16_t* groupId, std::uint16_t* classWord, const char16_t* name,                         \
         const OT_DATA_NODE* args, std::uint32_t count, std::uint32_t eventFlag, std::uint16_t* routineId,           \
         std::int32_t* failure),                                                                                     \
    call_proto_search, KV_SEAM_REAL)                                                                                 \
  /* The three counts of the class's routine table header. */                                                        \
  X(routine_counts,                                                                                                  \
    bool(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t* size, std::uint16_t* functions,  \
         std::uint16_t* events),                                                                                     \
    d_counts, KV_SEAM_REAL)                                                                                          \
  /* The entry point of a routine in the class's native function table (code */                                      \
  /* compiled to machine code); null when the table has none. */                                                     \
  X(machine_code_entry,                                                                                              \
    std::int32_t (*(ob_this* s, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routineId))(ob_this*,  \
                  std::uint32_t),                                                                                    \
    d_machine_entry, KV_SEAM_REAL)

struct CallSeams {
  KV_RT_CALL_SEAMS(KV_SEAM_MEMBER)
};

// The database procedure calls of the embedded-SQL run time, which registers
// them when it is linked in; without them a procedure call fails.
using RpcRunner = std::int32_t (*)(ob_this* s, void* transaction, std::uint16_t groupId, std::uint16_t classWord,
                                   std::uint16_t routineId, OT_DATA_NODE* args, std::uint32_t count);
void set_rpc_runner(RpcRunner runner);

const CallSeams& default_call_seams();
const CallSeams& call_seams();
// The collection seam's default: the object manager's collection.
void run_collection(ob_this* s, std::int32_t force);
const CallSeams* install_call_seams(const CallSeams* table);

// rtRoutineExec with the routine's entry already in hand: known, when not
// null, is the answer routine_entry gives for the routine now.
std::uint32_t routine_exec(ob_this* s, const RT_CALL_TARGET& target, OT_DATA_NODE* args, std::uint32_t count,
                           std::uint16_t routineId, std::uint32_t kind, std::uint32_t check, const RoutineEntry* known);

// What a call of the door keeps of its caller for the time of the call: the
// caller's context word, the halt (cleared for the call; the caller's comes
// back unless the call halted) and the window layer's suspension (lifted for
// the call). A caller that knows the suspension seam is the default, which
// answers that nothing is suspended, says so (unsuspended): the seam is then
// not asked. A bound seam is asked and answered as always.
class CallScope {
 public:
  CallScope(ob_this* s, RunContext& rc, std::uint32_t callerContext, bool unsuspended = false)
      : s_(s), err_(rc.err), savedCaller_(err_.callerContext), savedHalted_(s->haltFlag) {
    err_.callerContext = callerContext;
    s->haltFlag = 0;
    wasSuspended_ = !unsuspended && call_seams().suspended(s);
    if (wasSuspended_) call_seams().suspend(s, 0);
  }
  ~CallScope() {
    err_.callerContext = savedCaller_;
    if (wasSuspended_ && !call_seams().suspended(s_)) call_seams().suspend(s_, 1);
    if (!s_->haltFlag) s_->haltFlag = savedHalted_;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;
  // Whether the scope lifted the window layer's suspension for the call.
  bool lifted() const { return wasSuspended_; }

 private:
  ob_this* s_;
  ErrorState& err_;
  std::uint32_t savedCaller_;
  std::int32_t savedHalted_;
  bool wasSuspended_;
};

// The door's run of a routine it found (routine_exec's last step): its call
// record pushed and the call level raised around it, a script routine opened
// with its arguments, run with its group current and closed, the other kinds
// handed to their runners. callKind 2 for an event, else 1. RT_CALL_RAN,
// RT_CALL_NOTHING or RT_CALL_FAILED. A caller that knows that own_door()
// holds says so (own): a script routine is then opened, run with its group
// and closed without going through those seams.
std::uint32_t dispatch(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t cw, std::uint16_t routineId,
                       OT_DATA_NODE* args, std::uint32_t count, void* instance, const RoutineEntry& e,
                       std::uint32_t callKind, bool own = false);
// Whether the door's open and close seams, the object manager's group seams
// and the values' group seam are the object manager's own.
bool own_door();
// rt_hit_level_0 with the session's run context in hand.
void hit_level_0(ob_this* s, RunContext& rc);

}  // namespace kvvm::rt

extern "C" {

KVVM_API std::uint32_t rtRoutineExec(ob_this* s, RT_CALL_TARGET target, OT_DATA_NODE* args, std::uint32_t count,
                                     std::uint16_t routineId, std::uint32_t kind, std::uint32_t check);
KVVM_API std::int32_t rtRoutineInfo(ob_this* s, RT_CALL_TARGET target, std::uint16_t routineId, RT_CALL_INFO* info);
KVVM_API void rtFreeInfo(ob_this* s, RT_CALL_INFO* info);
KVVM_API std::int32_t rtInitializeInfoForCall(ob_this* s, RT_CALL_INFO* info);
KVVM_API std::int32_t rtCleanupInfoAfterCall(ob_this* s, RT_CALL_INFO* info);
KVVM_API std::int32_t rtRoutineCount(ob_this* s, RT_CALL_TARGET target, std::uint16_t* size, std::uint16_t* functions,
                                     std::uint16_t* events);
KVVM_API std::int32_t rtReferenceArgCreate(ob_this* s, OT_DATA_NODE* out, const RT_REFERENCE_SOURCE* source);
KVVM_API std::int32_t rtReferenceArgFree(ob_this* s, OT_DATA_NODE* node);
KVVM_API void rtDataCopy(ob_this* s, OT_DATA_NODE* destination, const OT_DATA_NODE* source, std::int32_t flag);
KVVM_API std::uint32_t rtRoutineExecByName(ob_this* s, const char16_t* name, RT_CALL_TARGET target,
                                           OT_DATA_NODE* args, std::uint32_t count, std::uint32_t kind,
                                           std::uint32_t check);
// The search of rtRoutineExecByName, which raises nothing: 1 with the
// routine id and the target naming the class that declares it (what
// rtRoutineExec then runs), 0 when no routine matches.
KVVM_API std::int32_t rt_routine_srch_target(ob_this* s, const char16_t* name, RT_CALL_TARGET target,
                                            OT_DATA_NODE* args, std::uint32_t count, std::uint32_t kind,
                                            RT_CALL_TARGET* resolved, std::uint16_t* routineId);
// The search by name and argument types that rtRoutineSearch,
// rtRoutineExecByName and the dynamic object call share: 1 found, with the
// group data and class word updated to the declaring class, the routine id
// and whether its script exists (an event's script; 1 for a function);
// 0 not found, with the prototype search's failure code. Every out may be null.
KVVM_API std::int32_t rt_routine_srch_core(ob_this* s, void** groupData, std::uint16_t* classWord,
                                          const char16_t* name, OT_DATA_NODE* args, std::uint32_t count,
                                          std::uint32_t eventFlag, std::uint16_t* protoAnswer,
                                          std::uint16_t* routineId, std::uint32_t* protoWord,
                                          std::int32_t* scriptExists, std::int32_t* failure,
                                          std::uint16_t* protoWord2);
KVVM_API std::int32_t rtRoutineSearch(ob_this* s, RT_CALL_TARGET target, const char16_t* name, OT_DATA_NODE* args,
                                      std::uint32_t count, std::uint32_t kind, std::uint16_t* routineId);
KVVM_API OT_DATA_NODE* rtReturnValGet(ob_this* s);
KVVM_API void rtReturnValFree(ob_this* s);
KVVM_API void rtDataFree(ob_this* s, OT_DATA_NODE* node);
KVVM_API std::int32_t rt_create_obinst(ob_this* s, const char16_t* className, void** instance);
KVVM_API void rt_hit_level_0(ob_this* s);
KVVM_API OB_REQUEST* create_posted_call_info(ob_this* s, RT_CALL_TARGET target, std::uint32_t extra,
                                             OT_DATA_NODE* args, std::uint16_t routineId, std::uint32_t kind,
                                             std::uint16_t count, std::uint32_t check);
KVVM_API std::uint32_t rtRoutineExecPosted(std::uint32_t unused);

}  // extern "C"
