// Object calls, class calls and event calls of byte code.
#include "vm/interp/rtdyncall.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/trace/shdbg.h"

#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obgroup.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace kvvm::rt {
namespace {

// Message numbers. Most go to raise_error by way of the mapping functions below; kBadArgumentList
// goes to the formatted error, which also names the routine.
constexpr std::int32_t kNullObjectReference = 20502;
constexpr std::int32_t kBadFunctionReference = 20521;
constexpr std::int32_t kNotAccessible = 20583;
constexpr std::int32_t kWrongArgumentCount = 20584;
constexpr std::int32_t kBadReferenceArgument = 20585;
constexpr std::int32_t kAmbiguousReference = 20586;
constexpr std::int32_t kBadArgumentList = 20551;
// As the class word of a call constant, this means that the class is taken from the object itself
// when the call runs.
constexpr std::uint16_t kOwnClass = 0xC000;
constexpr std::uint16_t kRootObjectType = 0x4077;

// The call constant of an object call, as it lies in the constant pool.
struct CallConstant {
  std::uint16_t routine;
  std::uint16_t classWord;
  // A reference into the same constant pool; dot_call resolves it with the calling group, as it
  // does the record.
  std::uint32_t nameRef;
};

// The top points one past the last slot pushed, so the arguments lie at top - count up to top - 1.
OT_EXPR_SLOT* stack_top(ob_this* s) { return static_cast<OT_EXPR_SLOT*>(s->exprStackTop); }

// The low 16 bits of currClass hold the group and the high 16 the class word: 0x00030012 is class
// 3 of group 0x12. Answers null when no group is current.
OB_GROUP_DATA* calling_group(ob_this* s) {
  const auto gid = static_cast<std::uint16_t>(run_context(s).currClass);
  return gid == OB_NO_GROUP ? nullptr : static_cast<OB_GROUP_DATA*>(kvvm::ot::seams().group_data(s, gid));
}

// The arguments of a search: copies of the top slots, a null object typed as
// the root class so that it matches any object parameter.
std::vector<OT_DATA_NODE> search_arguments(ob_this* s, std::uint16_t count) {
  std::vector<OT_DATA_NODE> args;
  for (OT_EXPR_SLOT* t = stack_top(s) - count; t < stack_top(s); ++t) {
    // A copy, because the retyping below must not reach the slot that is still on the stack.
    OT_DATA_NODE a = t->node;
    if (!ot_is_simple(a.type) && !ot_is_array(&a) && ot_storage(&a) == OT_STORE_POINTER && !a.value)
      a.type = kRootObjectType;
    args.push_back(a);
  }
  return args;
}

}  // namespace

// Answers 0 so that a caller can raise the error and return its own failure in one statement.
// Callers pass negative codes, which invoke_failure_message maps to a nonzero number.
std::int32_t call_failure(ob_this* s, std::int32_t code) {
  seams().raise_error(s, invoke_failure_message(code));
  return 0;
}

std::int32_t invoke_failure_message(std::int32_t code) {
  // The cast lets codes with the top bit set match the unsigned labels. A negative code without a
  // label becomes kBadFunctionReference; any other code gives 0, meaning no message.
  switch (static_cast<std::uint32_t>(code)) {
    case 0x80040C43u:
      return kWrongArgumentCount;
    case 0x80040C46u:
      return kNotAccessible;
    case 0x80040C47u:
      return kBadReferenceArgument;
    case 0x80040C48u:
      return kAmbiguousReference;
    default:
      return code < 0 ? kBadFunctionReference : 0;
  }
}

// Decides whether the compiled routine number may be used or the routine must be looked up by
// name. With the check off, or for a system caller, just remoteness counts. For a newer target
// that is an ancestor of the caller, with no newer ancestor group, the answer is false and the
// number stands; if that target is no ancestor, it is true.
bool wants_search(const BindingFacts& f) {
  if (!f.rebindCheck || f.systemCaller) return f.remote;
  if (f.targetNewer) return !f.ancestorOfCaller || f.ancestorGroupNewer;
  return f.remote || f.ancestorGroupNewer;
}

// Runs a class call whose routine entry is already resolved, with no instance. A failure raises
// its message here, so the caller has just the 0 to handle.
std::int32_t class_call_known(ob_this* s, OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint16_t count,
                              const RoutineEntry& entry) {
  const std::int32_t hr = kvvm::ob::invoke_known(s, cls, nullptr, routine, count, entry);
  return hr < 0 ? call_failure(s, hr) : 1;
}

// Maps the failure code that rt_routine_srch_core reports to a message. These are small positive
// codes, unlike the negative ones of invoke_failure_message, so the two mappings can't be swapped.
std::int32_t search_failure_message(std::int32_t code) {
  switch (code) {
    case 0:
      return 0;
    case 2:
      return kWrongArgumentCount;
    case 5:
    case 7:
    case 9:
      return kBadReferenceArgument;
    case 10:
      return kAmbiguousReference;
    default:
      return kBadFunctionReference;
  }
}

// Repeats a call from an answer that dot_call kept. The object's class is not compared with
// a.objectClass here, so the caller must have matched them. A failure gives 0 without raising a
// message.
std::int32_t dot_call_known(OB_OBJECT_LOCAL* object, const DotCallAnswer& a, std::uint16_t count) {
  return object->invokeKnown(a.cls, a.routine, count, a.entry) < 0 ? 0 : 1;
}

// Makes an object call: reads the constant, finds the object under the arguments, settles class
// and routine, then invokes or posts. Pass out and kept together or leave both null, since kept is
// written whenever an answer is stored. Read out just when *kept is true, because its entry may be
// filled before the last test fails.
std::int32_t dot_call(ob_this* s, std::uint32_t constRef, std::uint16_t count, std::uint16_t flags,
                      DotCallAnswer* out, bool* kept) {
  OB_ENTER(s, 32, u"ot_process_dotfunccall");
  // Cleared first so that the early returns below leave no stale true behind.
  if (kept) *kept = false;
  OB_GROUP_DATA* group = calling_group(s);
  const void* stored = kvvm::ot::seams().get_const(s, group, constRef);
  if (!stored) return 0;
  // The pool keeps its constants packed: read the record by copy.
  CallConstant copy;
  std::memcpy(&copy, stored, sizeof copy);
  const CallConstant* k = &copy;
  const auto* name = static_cast<const char16_t*>(kvvm::ot::seams().get_const(s, group, k->nameRef));
  // A count that is not the number of arguments pushed leaves no object
  // beneath them: the call is refused, naming the routine, before anything
  // is read as the object.
  if (!object_slot(s, stack_top(s) - count - 1)) [[unlikely]] {
    _rt_formatted_error(s, kBadArgumentList, name ? name : u"");
    return 0;
  }
  // With count 2 the arguments are at top - 2 and top - 1, and the object at top - 3.
  auto* object = ot_ptr<OB_OBJECT>(&(stack_top(s) - count - 1)->node);
  if (!object) {
    seams().raise_error(s, kNullObjectReference);
    return 0;
  }
  const bool event = (flags & kCallEvent) != 0;

  OB_RUNTIME_CLASS* cls = nullptr;
  OB_GROUP_DATA* targetGroup = group;
  std::uint16_t targetClass = k->classWord;
  // For the object's own class, targetGroup is changed to the object's group and cls stays null;
  // otherwise the class word is resolved in the calling group.
  if (targetClass == kOwnClass)
    targetClass = ob_get_obinst_class_num(s, object, &targetGroup);
  else
    cls = ob_get_runtime_class(s, group, targetClass);

  // A remote object, or a class regenerated since the calling code was
  // compiled, is asked by name and argument types before the call.
  auto* target = static_cast<OB_GROUP_DATA*>(targetGroup);
  // Filled by position. The last three facts stay false unless the block below works them out.
  BindingFacts facts{object->isForeign() != 0, run_context(s).rebindCheck, group == s->systemGroup, false, false,
                     false};
  // The same condition under which wants_search looks at these three facts, so the ancestor
  // lookups are skipped when they could not matter.
  if (facts.rebindCheck && !facts.systemCaller && target && group) {
    const auto callerClass = static_cast<std::uint16_t>(run_context(s).currClass >> 16);
    facts.targetNewer = target->changeTime > group->secondStamp;
    facts.ancestorOfCaller = ob_is_an_ancestor(s, group, callerClass, target, targetClass, nullptr) != 0;
    facts.ancestorGroupNewer = ob_is_ancestor_group_newer(s, target, targetClass) != 0;
  }
  std::uint16_t routine = k->routine;
  std::vector<OT_DATA_NODE> block;
  const bool searched = target && wants_search(facts);
  if (searched) {
    block = search_arguments(s, count);
    void* declaring = target;
    std::uint16_t cw = targetClass, answer = 0;
    std::uint32_t word = 0;
    std::int32_t script = 0, failure = 0;
    // The class word, declaring group and routine number are updated in place: a hit replaces the
    // compiled number with the one found.
    const bool found = rt_routine_srch_core(s, &declaring, &cw, name, block.data(), count, event ? 1 : 0, &answer,
                                            &routine, &word, &script, &failure, &answer) != 0;
    if (event) {
      // A missing event is skipped, except that a remote object is always asked.
      if (!script && !facts.remote) return 1;
    } else if (!found) {
      seams().raise_error(s, search_failure_message(failure));
      return 0;
    }
    // The call must go to the class that declares the routine found. When a remote event was not
    // found, the compiled class and number stay in use.
    if (found) cls = ob_get_runtime_class(s, static_cast<OB_GROUP_DATA*>(declaring), cw);
  }
  // What a kept answer needs, read before the call: the object may not
  // outlive it.
  // An event call that no search answered is a static call: it is kept alike.
  if (out && !(flags & (kCallPosted | kCallDynamic)) && !searched) {
    OB_OBJECT_LOCAL* local = keeps_dot_calls(s, object);
    // For an own-class call cls is null, so the object's run-time class is used to look up the
    // entry.
    OB_RUNTIME_CLASS* callClass = cls ? cls : local ? local->runtimeClass : nullptr;
    if (local && callClass && callClass->group && !callClass->functionTable &&
        kvvm::ob::seams().invoke_static == kvvm::ob::invoke_routine &&
        kvvm::ob::call_routine_entry(s, callClass->group->groupId, callClass->classWord, routine, &out->entry) &&
        out->entry.kind != 3) {
      out->objectClass = local->runtimeClass;
      // Stored as passed to the invoke, so it may be null for an own-class call.
      out->cls = cls;
      out->routine = routine;
      *kept = true;
    }
  }
  // After a search with arguments the call gets the copies, including nulls retyped to the root
  // class. Otherwise it gets null.
  OT_DATA_NODE* args = block.empty() ? nullptr : block.data();
  OT_DATA_NODE result{};
  std::int32_t hr;
  const bool dynamic = (flags & kCallDynamic) != 0;
  // A posted call has no result to pass on, so the handling of a remote answer sits in the other
  // branch.
  if (flags & kCallPosted) {
    hr = dynamic ? object->invokeDynamicAsync(cls, event, name, count, args)
                 : object->invokeStaticAsync(cls, routine, count, args);
  } else {
    hr = dynamic ? object->invokeDynamic(cls, event, name, count, args, &result)
                 : object->invokeStatic(cls, routine, count, args, &result);
    // A remote object's answer comes back in the result, where a routine
    // run here leaves it in its call record: it becomes the call's value.
    if (hr >= 0 && facts.remote && result.type != OT_VOID && result.type != OT_NO_TYPE) {
      kvvm::ot::push_call_record(s, object);
      ot_set_return_val(s, &result);
      kvvm::ot::pop_call_record(s);
    }
  }
  // The failure is reported by the return value alone; no message is raised here, unlike in the
  // class and event calls below.
  return hr < 0 ? 0 : 1;
}

}  // namespace kvvm::rt

using namespace kvvm::rt;

extern "C" {

std::int32_t ot_process_dotfunccall(ob_this* s, std::uint32_t constRef, std::uint16_t count, std::uint16_t flags) {
  return kvvm::rt::dot_call(s, constRef, count, flags, nullptr, nullptr);
}

// Calls or posts a routine with no instance. Of the flags, kCallPosted alone is looked at. An
// unresolved class gives 0 with no message, while a failed call raises one.
std::int32_t ot_process_classcall(ob_this* s, std::uint16_t groupId, void* classRef, std::uint16_t type,
                                  std::uint16_t routine, std::uint16_t count, std::uint16_t flags) {
  (void)type;
  auto* entry = static_cast<OB_TYPE_DESCRIPTOR*>(classRef);
  OB_RUNTIME_CLASS* cls = entry ? entry->runtimeClass : nullptr;
  // The class of a global function of another group gets its run-time
  // class at its first call.
  if (!cls && entry) cls = kvvm::ob::runtime_class_of(s, ob_group_data(s, groupId), entry);
  if (!cls) return 0;
  const std::int32_t hr = flags & kCallPosted
                              ? kvvm::ob::post_routine(s, cls, nullptr, routine, count, nullptr)
                              : kvvm::ob::invoke_routine(s, cls, nullptr, routine, count, nullptr, nullptr);
  return hr < 0 ? call_failure(s, hr) : 1;
}

// Runs the routine on the current instance, with the class word resolved in the calling group.
std::int32_t ot_process_eventcall(ob_this* s, std::uint16_t routine, std::uint16_t count, std::uint16_t classWord) {
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s, calling_group(s), classWord);
  if (!cls) return 0;
  auto* instance = static_cast<OB_OBJECT*>(s->currentInstance);
  const std::int32_t hr = kvvm::ob::invoke_routine(s, cls, instance, routine, count, nullptr, nullptr);
  return hr < 0 ? call_failure(s, hr) : 1;
}

}  // extern "C"

namespace {

// Changes a to z alone; other letters pass through as they are. Null gives an empty string.
std::u16string upper(const char16_t* t) {
  std::u16string u(t ? t : u"");
  for (char16_t& c : u) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  return u;
}

// The order of the tests matters: the trace pointer is checked before it is followed.
bool trace_on(ob_this* s, std::int32_t traceClass) {
  return s->trace && s->trace->active && sh_dbg_query(s->trace, traceClass);
}

// The argument records of a function the engine calls: each value copied
// into a block of the value sub-pool that the record owns.
OT_DATA_NODE engine_argument(ob_this* s, std::uint16_t type, const void* value) {
  if (!value) return {0, 0x0D01, type};
  void* copy = nullptr;
  switch (type) {
    case OT_DOUBLE:
    case OT_LONGLONG:
      copy = kvvm::ot::dup_bytes(s, value, 8);
      break;
    case OT_DECIMAL:
      copy = kvvm::ot::dup_bytes(s, value, 16);
      break;
    case OT_STRING:
      copy = kvvm::ot::dup_string(s, static_cast<const char16_t*>(value));
      break;
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME:
      copy = kvvm::ot::dup_bytes(s, value, sizeof(SHTime));
      break;
    case OT_BLOB:
      copy = kvvm::ot::dup_blob(s, value);
      break;
    default: {
      // Numbers and booleans come as a pointer to a 32-bit value.
      std::uint32_t v;
      // Four bytes are read even for a boolean or a character, so the caller must supply a full
      // 32-bit value. Copying them avoids any need for alignment.
      std::memcpy(&v, value, sizeof v);
      switch (type) {
        case OT_LONG:
        case OT_ULONG:
          return {v, 0x1D00, type};
        case OT_REAL:
          return {v, 0x0900, type};
        case OT_INTEGER:
        case OT_UINT:
        case OT_BOOLEAN:
        case OT_BYTE:
        case OT_CHARACTER:
          // The 16-bit types keep the low half: an OT_INTEGER given as 70000 (0x11170) is passed
          // as 0x1170, or 4464.
          return {v & 0xFFFFu, 0x0500, type};
        default:
          return {0, 0x0D01, type};
      }
    }
  }
  return copy ? OT_DATA_NODE{ot_word(copy), 0x0D00, type} : OT_DATA_NODE{0, 0x0D01, type};
}

// Tells the wide types whose value can lie in the slot's own room. Such a value must be copied out
// before the slot is reused.
bool in_room(const OT_DATA_NODE& n) {
  return !ot_is_array(&n) && (n.type == OT_DOUBLE || n.type == OT_LONGLONG || n.type == OT_DECIMAL);
}
// Meant for types that in_room accepts; anything but a decimal is taken as 8 bytes.
std::uint32_t room_size(std::uint16_t type) { return type == OT_DECIMAL ? 16 : 8; }

}  // namespace

extern "C" {

std::int32_t ot_post_call(ob_this* s, OB_RUNTIME_CLASS* cls, std::uint16_t routine, std::uint16_t count,
                          OT_DATA_NODE* args) {
  if (!cls) return 0;
  const std::int32_t hr = kvvm::ob::post_routine(s, cls, nullptr, routine, count, args);
  return hr < 0 ? call_failure(s, hr) : 1;
}

// Calls a routine from native values and answers its result node, or null if it did not run or
// left no result. The node is the one in the result slot, not a copy, so read it before the next
// call.
OT_DATA_NODE* ot_func_call(ob_this* s, const OT_FUNC_DESCRIPTOR* d, void* const* values) {
  if (!d) return nullptr;
  std::vector<OT_DATA_NODE> args;
  // Missing type or value tables are allowed: the type becomes OT_ANY and the value null.
  for (std::uint32_t i = 0; i < d->argCount; ++i)
    args.push_back(engine_argument(s, d->argTypes ? d->argTypes[i] : static_cast<std::uint16_t>(OT_ANY), values ? values[i] : nullptr));
  void* group = d->groupId == OB_NO_GROUP ? nullptr : kvvm::ot::seams().group_data(s, d->groupId);
  const char16_t* name = call_seams().routine_name(s, d->groupId, d->classWord, d->routine, false);
  const bool traced = trace_on(s, 30);
  if (traced) ot_dbg_funccall(s, u"Executing RP function", group, d->classWord, name);
  // Packed like currClass, with the group in the low 16 bits and the class word above it.
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(d->groupId) | (static_cast<std::uint32_t>(d->classWord) << 16),
                              nullptr, 1, 0};
  const std::uint32_t ran =
      rtRoutineExec(s, target, args.empty() ? nullptr : args.data(), d->argCount, d->routine, 0, 0);
  if (traced) ot_dbg_funccall(s, u"End RP function", group, d->classWord, name);
  OT_DATA_NODE* result = nullptr;
  std::uint16_t gid = OB_NO_GROUP;
  OT_EXPR_SLOT* slot = ran == RT_CALL_RAN ? ot_get_call_result(s, &gid) : nullptr;
  if (slot) {
    // A wide value leaves the slot's room, which the next call reuses.
    if (in_room(slot->node)) {
      void* copy = ot_is_null(&slot->node) ? nullptr
                                           : kvvm::ot::dup_bytes(s, ot_ptr<void>(&slot->node), room_size(slot->node.type));
      slot->node.value = ot_word(copy);
    }
    result = &slot->node;
  }
  // Frees the blocks made by engine_argument. Simple values and nulls own none and are skipped.
  for (OT_DATA_NODE& a : args) {
    if (!ot_is_null(&a) && ot_storage(&a) == OT_STORE_POINTER) kvvm::ot::free_block(s, ot_ptr<void>(&a));
  }
  return result;
}

// Runs a block of byte code and takes the value it leaves off the stack. Answers null if the run
// failed or left nothing, and then out is not written.
OT_EXPR_SLOT* ot_eval_expr(ob_this* s, void* groupData, void* classEntry, const OB_PCODE_BLOCK* block,
                           OT_DATA_NODE* out) {
  // The value is looked for on the run context's stack when there is one, while group, level and
  // call record belong to s.
  ob_this* stack = s->runContext ? s->runContext : s;
  s->haltFlag = 0;
  ob_push_curr_group(s, groupData);
  s->callLevel++;
  const bool boundToObject = ob_get_mode(s) == OB_MODE_PENDING_RUN;
  kvvm::ot::push_call_record(s, boundToObject ? s->currentInstance : nullptr);
  // Shows later whether the expression left a value: with depth 5 on entry, a depth of 6 means
  // there is one to pop.
  const std::uint32_t entryDepth = stack_depth(stack);
  const std::int32_t r = rt_run_pcode(s, classEntry, block);
  kvvm::ot::pop_call_record(s);
  ob_pop_curr_group(s, 1);
  OT_EXPR_SLOT* popped = nullptr;
  if (r >= 0 && stack_depth(stack) > entryDepth) {
    popped = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop) - 1;
    // The popped slot now lies above the top, so the returned pointer holds its value just until
    // something is pushed again.
    stack->exprStackTop = popped;
    // A wide value moves out of the stack into the value sub-pool.
    if (in_room(popped->node) && popped->node.value == ot_word(popped->room)) {
      void* copy = kvvm::ot::dup_bytes(s, popped->room, room_size(popped->node.type));
      popped->node.value = ot_word(copy);
      // Replaces the storage bits and keeps the rest of the style, so that the node is now read as
      // pointing to a block.
      popped->node.style = static_cast<std::uint16_t>((popped->node.style & ~OT_STYLE_STORAGE) | OT_STORE_POINTER);
    }
    // The copy shares its block with the returned slot, so a pointer value must be freed through
    // one of them, not both.
    if (out) *out = popped->node;
  } else if (r < 0 && boundToObject && stack_depth(stack) > 0) {
    stack->exprStackTop = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop) - 1;
  }
  s->callLevel--;
  return popped;
}

// Looks a class up by name, first directly and then as a secondary class of the primary one. The
// return value is 1 either way; failure shows as OB_NO_CLASS in classOut, while groupOut still
// receives the group searched.
std::int32_t ot_find_new_class(ob_this* s, void* groupData, std::uint16_t classWord, const char16_t* name,
                               void** groupOut, std::uint16_t* classOut) {
  OB_ENTER(s, 22, u"ot_find_new_class");
  auto* g = static_cast<OB_GROUP_DATA*>(groupData);
  // The group of the given class's primary class is the one searched.
  OB_GROUP_DATA* primaryGroup = g;
  const std::uint16_t primary = g ? ob_get_primary_class(s, &primaryGroup, classWord) : OB_NO_CLASS;
  OB_GROUP_DATA* search = primaryGroup ? primaryGroup : g;
  std::uint16_t found = search && name ? ob_type_reference(s, search, name) : OB_NO_CLASS;
  // Folds the second not-found value into OB_NO_CLASS, so one test covers both.
  if (found == 0xFFFF) found = OB_NO_CLASS;
  if (found == OB_NO_CLASS && search) {
    OB_TRACE(s, 22, u"Search for secondary class: %s \n", name ? name : u"");
    const char16_t* primaryName = primary != OB_NO_CLASS ? kvvm::ob::class_name(search, primary) : nullptr;
    // Starts as a failure, so that a lookup skipped for want of a name is not taken as a hit.
    std::int32_t status = 1;
    const std::uint16_t secondary =
        primaryName && name ? ob_decl_indirect_sec_class(s, search, primaryName, name, &status) : OB_NO_CLASS;
    if (status == 0 && secondary != OB_NO_CLASS && secondary != 0xFFFF) {
      OB_TRACE(s, 22, u"Promote ancestor sec class to current class: %s prim: %s\n", name, primaryName);
      found = secondary;
    } else {
      OB_TRACE(s, 0, u"Class being instantiated no longer exists: %s\n", name ? name : u"");
    }
  }
  if (groupOut) *groupOut = search;
  if (classOut) *classOut = found;
  return 1;
}

// Tests the trace class itself, so it can be called without a check beforehand. A null group gives
// empty class and library names.
void ot_dbg_funccall(ob_this* s, const char16_t* label, void* groupData, std::uint16_t classWord,
                     const char16_t* routineName) {
  if (!trace_on(s, 30)) return;
  auto* g = static_cast<OB_GROUP_DATA*>(groupData);
  const char16_t* className = g ? call_seams().class_name(s, g->groupId, classWord) : nullptr;
  // Held in locals so that the character pointers passed to the trace stay valid until it has run.
  const std::u16string routine = upper(routineName), cls = upper(className), entry = upper(g ? g->entryName : nullptr);
  OB_TRACE(s, 30, u"%s %s for class %s, lib entry %s\n", label ? label : u"", routine.c_str(), cls.c_str(),
           entry.c_str());
}

}  // extern "C"
