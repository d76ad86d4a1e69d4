#pragma once
// Calls that byte code makes through an object, through a class reference
// and of the current object's events by index: the class and routine are
// found, the object manager's invoke runs the call, and its failure codes
// become run-time errors. The result is read afterwards with the call-result
// getters.
#include <cstdint>
#include <typeinfo>

#include "base/contracts/calls.h"
#include "vm/export.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obpcode.h"
#include "vm/values/ottools.h"

struct OB_RUNTIME_CLASS;
class OB_OBJECT;
class OB_OBJECT_LOCAL;

namespace kvvm::rt {

// Call flags of the object calls.
constexpr std::uint16_t kCallPosted = 0x1;
constexpr std::uint16_t kCallDynamic = 0x2;
constexpr std::uint16_t kCallEvent = 0x4;

// The message id of an invoke's failure code (HRESULT) and of a routine
// search's failure code.
std::int32_t invoke_failure_message(std::int32_t code);
std::int32_t search_failure_message(std::int32_t code);

// What decides whether an object call searches its routine by name and
// argument types before the invoke, in place of the compiled index.
struct BindingFacts {
  bool remote;              // the object is not a local instance
  bool rebindCheck;         // the session checks for regenerated classes
  bool systemCaller;        // the calling group is the system types group
  bool targetNewer;         // the target class's group was loaded after the caller's references were stamped
  bool ancestorOfCaller;    // the target class is the calling class or one of its ancestors
  bool ancestorGroupNewer;  // an ancestor of the target class lies in a newer group than the class
};
bool wants_search(const BindingFacts& f);

// Raises the run-time error of an invoke's failure code: 0.
std::int32_t call_failure(ob_this* s, std::int32_t code);
// ot_process_classcall of a class call whose routine entry the call site kept
// (kvvm::ob::invoke_known): 1, or 0 with the invoke's failure raised.
std::int32_t class_call_known(ob_this* s, OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint16_t count,
                              const RoutineEntry& entry);

// What a static object call (neither posted, dynamic nor an event's) made
// without a search resolved to, for a call site that keeps it: the object's
// runtime class, the class the call names (null: the object's own), the
// routine and its entry. Kept only for a local instance of the session and
// a routine that is not a built-in of a class without a dispatch table, and
// while the object manager's static invoke is its own.
struct DotCallAnswer {
  OB_RUNTIME_CLASS* objectClass;
  OB_RUNTIME_CLASS* cls;
  std::uint16_t routine;
  RoutineEntry entry;
};
// ot_process_dotfunccall, which also gives what the call resolved to when
// it is one a kept answer can make (*kept true).
std::int32_t dot_call(ob_this* s, std::uint32_t constRef, std::uint16_t count, std::uint16_t flags,
                      DotCallAnswer* answer, bool* kept);
// The object whose calls a kept answer can make: a local instance of the
// session (of no class derived from the local instance's), or null. Asked
// at every object call that a kept answer may make: inline.
// Whether the slot beneath a call's count arguments holds an object
// reference: it does not when the call's count is not the number of
// arguments pushed (the slot is one of them, or lies below the stack).
inline bool object_slot(ob_this* s, const OT_EXPR_SLOT* slot) {
  // An any may hold an object; every other simple type holds none.
  return slot >= static_cast<const OT_EXPR_SLOT*>(s->exprStackBase) &&
         (!ot_is_simple(slot->node.type) || slot->node.type == OT_ANY);
}
inline OB_OBJECT_LOCAL* keeps_dot_calls(ob_this* s, OB_OBJECT* object) {
  if (!object) return nullptr;
  // The same type's record is one object within a program: its address is
  // compared before the names, which a comparison across libraries reads.
  const std::type_info& type = typeid(*object);
  if (&type != &typeid(OB_OBJECT_LOCAL) && type != typeid(OB_OBJECT_LOCAL)) [[unlikely]]
    return nullptr;
  auto* local = static_cast<OB_OBJECT_LOCAL*>(object);
  return local->context == s ? local : nullptr;
}
// The call of a kept answer on the object (OB_OBJECT_LOCAL::invokeKnown): 1,
// or 0 when it failed, its error raised as ot_process_dotfunccall raises it.
std::int32_t dot_call_known(OB_OBJECT_LOCAL* object, const DotCallAnswer& answer, std::uint16_t count);

}  // namespace kvvm::rt

extern "C" {

// 1 when the call was made (or a missing event skipped), 0 when it failed.
// The object is the slot beneath the count argument slots; nothing is popped.
KVVM_API std::int32_t ot_process_dotfunccall(ob_this* s, std::uint32_t constRef, std::uint16_t count,
                                             std::uint16_t flags);
KVVM_API std::int32_t ot_process_classcall(ob_this* s, std::uint16_t groupId, void* classRef, std::uint16_t type,
                                           std::uint16_t routine, std::uint16_t count, std::uint16_t flags);
KVVM_API std::int32_t ot_process_eventcall(ob_this* s, std::uint16_t routine, std::uint16_t count,
                                           std::uint16_t classWord);
// Posts a call of a routine of the runtime class, without instance: 1 when posted.
KVVM_API std::int32_t ot_post_call(ob_this* s, OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint16_t count,
                                   OT_DATA_NODE* args);
// Runs a script function for the report engine: its result record, whose
// wide values and texts the engine may keep, or null when the call failed.
// Each value pointer addresses the argument's value (null: a null argument).
KVVM_API OT_DATA_NODE* ot_func_call(ob_this* s, const OT_FUNC_DESCRIPTOR* routine, void* const* values);
// Runs a compiled expression in the group: the popped slot of its value
// (valid until the next push), the record also copied to out; null when the
// run failed.
KVVM_API OT_EXPR_SLOT* ot_eval_expr(ob_this* s, void* groupData, void* classEntry, const OB_PCODE_BLOCK* block,
                                    OT_DATA_NODE* out);
// The class of an object created by name as seen from the class: 1, with
// class word 0xC000 when the class no longer exists.
KVVM_API std::int32_t ot_find_new_class(ob_this* s, void* groupData, std::uint16_t classWord, const char16_t* name,
                                        void** groupOut, std::uint16_t* classOut);
// The routine-call trace line under trace class 30.
KVVM_API void ot_dbg_funccall(ob_this* s, const char16_t* label, void* groupData, std::uint16_t classWord,
                              const char16_t* routineName);

}  // extern "C"
