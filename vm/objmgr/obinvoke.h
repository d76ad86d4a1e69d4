#pragma once
// Running the routines of a class for the routine-call door and for the
// instances' static calls: a routine number is looked up in the class's
// vtable (the declaring class may be an ancestor), its prototype gives the
// kind, the return type and the formal arguments, and script routines open
// an activation of the declaring class's routine.
#include <cstdint>

#include "vm/interp/rtcall.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypedef.h"

namespace kvvm::ob {

bool call_routine_entry(ob_this* context, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routine,
                        kvvm::rt::RoutineEntry* out);
bool call_prototype(ob_this* context, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routine,
                    kvvm::rt::Prototype* out);
// Opens the routine's activation with the arguments as its first locals: its
// p-code block and the declaring class's type descriptor, or null. An entry
// from call_routine_entry for the routine names the routine already.
const kvvm::rt::PcodeBlock* call_open_routine(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                              std::uint16_t routine, OT_DATA_NODE* args, std::uint32_t count,
                                              void* instance, void** classEntry, const kvvm::rt::RoutineEntry& entry);
void call_close_routine(ob_this* context);
// call_open_routine for an entry from call_routine_entry.
inline const kvvm::rt::PcodeBlock* open_known_routine(ob_this* context, OT_DATA_NODE* args, std::uint32_t count,
                                                      void** classEntry, const kvvm::rt::RoutineEntry& entry) {
  if (entry.codeIndex == 0xFFFF) return nullptr;
  auto* descriptor = static_cast<OB_TYPE_DESCRIPTOR*>(entry.classEntry);
  OB_ROUTINE_ENTRY* copy = open_door_activation(context, static_cast<OB_GROUP_DATA*>(entry.declaringGroup),
                                                descriptor, entry.moduleId, args, count);
  if (!copy) return nullptr;
  *classEntry = descriptor;
  return copy->pcode;
}
// The call door's turn of the current group around a run, as
// ob_push_curr_group and ob_pop_curr_group make it with the object manager's
// own group seams, without going through them: only while those hold
// (door_turns_groups, read inline: the entries are compared on each call).
[[gnu::always_inline]] inline bool door_turns_groups() {
  const Seams& now = *g_installed_seams.load(std::memory_order_acquire);
  return now.group_id_of == g_default_seams.group_id_of && now.group_data_of_id == g_default_seams.group_data_of_id;
}
inline void turn_group(ob_this* context, void* group) {
  if (context->currentGroup) context->groupStack.push(static_cast<OB_GROUP_DATA*>(context->currentGroup)->groupId);
  context->currentGroup = group;
}
inline void turn_group_back(ob_this* context) {
  if (context->groupStack.size() == 0) {
    context->currentGroup = nullptr;
    return;
  }
  const std::uint16_t id = context->groupStack.top();
  context->currentGroup = ob_group_data(context, id);  // clears the group search result, as the pop does
  context->groupStack.pop();
}
// A call's turn to its group's data (ob_group_data's answer for the id) with
// what its turn back needs to know of that answer: *kept receives the
// look-up stamp read before it when a bound entry answered, else 0.
// The session's last such answer stands while the stamp has not moved.
inline void* group_for_turn(ob_this* context, std::uint16_t id, std::uint64_t* kept) {
  const std::uint64_t stamp = lookup_stamp();
  context->groupSearchResult = 0;
  auto* held = static_cast<RoutineFrames*>(context->routineFrames);
  if (held && held->turnStamp == stamp && held->turnId == id) {
    *kept = stamp;
    return held->turnGroup;
  }
  *kept = 0;
  if (id == OB_NO_GROUP) return nullptr;
  if (id < context->groupTableSize) {
    const OB_GROUP_ENTRY& e = static_cast<OB_GROUP_ENTRY*>(context->groupTable)[id];
    if (e.ref && e.ref->loadState != 1) {
      *kept = stamp;
      if (held) {
        held->turnId = id;
        held->turnGroup = e.ref->data;
        held->turnStamp = stamp;
      }
      return e.ref->data;
    }
  }
  return ob_group_data_srch(context, id);
}
// turn_group_back after a turn to group_for_turn's group of the id: the
// caller's group found again. When it is that id (a call within its group)
// and no look-up has changed since (kept still the stamp), the look-up
// would answer the group it answered before.
inline void turn_group_back(ob_this* context, void* group, std::uint16_t id, std::uint64_t kept) {
  if (context->groupStack.size() == 0) {
    context->currentGroup = nullptr;
    return;
  }
  const std::uint16_t back = context->groupStack.top();
  if (back == id && kept == lookup_stamp()) {
    context->groupSearchResult = 0;
    context->currentGroup = group;
  } else {
    context->currentGroup = ob_group_data(context, back);
  }
  context->groupStack.pop();
}
// What a kept call's turn back needs of its turn to its group
// (group_for_turn's answer and stamp), written by an opening that answers
// a block.
struct DoorTurn {
  void* group;
  std::uint64_t kept;
};
// open_known_routine for a kept call with what follows its opening, in
// order: its "Executing function" line and the turn to the group of turnId
// (group_for_turn, turn_group). open_door_turned is the door's common
// opening with the group the last call turned to, and makes no call; null,
// with nothing changed, for any other (open_door_turned_other then opens).
OB_ROUTINE_ENTRY* open_door_turned(ob_this* context, const kvvm::rt::RoutineEntry& entry, OB_VALUE* args,
                                   std::uint32_t argCount, std::uint16_t turnId, DoorTurn* turn);
OB_ROUTINE_ENTRY* open_door_turned_other(ob_this* context, const kvvm::rt::RoutineEntry& entry, OB_VALUE* args,
                                         std::uint32_t argCount, std::uint16_t turnId, DoorTurn* turn);
// The routine's p-code block, or null (nothing turned); the class entry is
// entry.classEntry. Only for an entry that names code (a kept site's).
inline const kvvm::rt::PcodeBlock* open_kept_call(ob_this* context, OT_DATA_NODE* args, std::uint32_t count,
                                                  const kvvm::rt::RoutineEntry& entry, std::uint16_t turnId,
                                                  DoorTurn* turn) {
  OB_ROUTINE_ENTRY* copy = open_door_turned(context, entry, args, count, turnId, turn);
  if (!copy) [[unlikely]]
    copy = open_door_turned_other(context, entry, args, count, turnId, turn);
  return copy ? copy->pcode : nullptr;
}
bool call_event_script_exists(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                              std::uint16_t routine);
const char16_t* call_class_name(ob_this* context, std::uint16_t groupId, std::uint16_t classWord);
// The routine's name: with withMarker as its class records it (an event's
// name begins with "+"), else without the "+", as texts that name it show it.
const char16_t* call_routine_name(ob_this* context, std::uint16_t groupId, std::uint16_t classWord,
                                  std::uint16_t routine, bool withMarker);
// Instances for the call door.
bool call_global_class(ob_this* context, const char16_t* name, std::uint16_t* groupId, std::uint16_t* classWord);
bool call_instance_class(ob_this* context, void* instance, std::uint16_t* groupId, std::uint16_t* classWord);
void* call_create_instance(ob_this* context, std::uint16_t groupId, std::uint16_t classWord);
void call_set_field(ob_this* context, void* instance, std::uint16_t index, const OT_DATA_NODE* value);
bool call_get_field(ob_this* context, void* instance, std::uint16_t index, OT_DATA_NODE* out);

// A statically bound call of a routine number on an instance (or a class
// function without one): 0, 0x00040C51 (nothing to run for an event),
// 0x80040C41 (a function without code), 0x80040C4A (no such routine
// number) or 0x80004005.
// The handler of a method id in the dispatch table of a compiled class or of
// the nearest ancestor whose run holds it; null when none does.
OB_NATIVE_HANDLER native_handler(ob_this* context, OB_RUNTIME_CLASS* cls, std::uint16_t methodId);
// The class (cls or its nearest ancestor) whose dispatch table holds the
// method id, its handler in out; null when none does.
OB_RUNTIME_CLASS* native_class(ob_this* context, OB_RUNTIME_CLASS* cls, std::uint16_t methodId, OB_NATIVE_HANDLER* out);

std::int32_t invoke_routine(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                            std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result);
// Whether an argument can be passed in a formal's passing mode (a read-only
// formal marks its argument read-only); dynamic calls convert instead.
bool mode_fits(OT_DATA_NODE& value, std::int32_t pass, bool dynamic);
// The passing modes of a routine's formals, from its entry's prototype, up
// to a variable list and at most max: their count.
std::uint32_t passing_modes(const kvvm::rt::RoutineEntry& entry, std::uint8_t* modes, std::uint32_t max);
// What a static call answers for what the door did with the routine (an
// rtRoutineExec result): 0 ran, 0x00040C51 an event or 0x80040C41 a function
// that had nothing to run, else 0x80004005.
std::int32_t ran_answer(std::uint32_t ran, const kvvm::rt::RoutineEntry& entry);
// invoke_routine with arguments from the expression stack and without
// result, for a routine whose entry the caller kept from call_routine_entry
// (of a class without a native function table, not a built-in): the call
// without its look-ups.
std::int32_t invoke_known(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                          std::uint32_t argCount, const kvvm::rt::RoutineEntry& entry);
// A dynamically bound call by name: the routine is chosen by the arguments'
// types, access and argument count are checked and the arguments converted
// to the formals. A failing search answers 0x80040C41/43/47/48 (with the
// optional flag the success codes 0x00040C51/53/57/58); the result holds a
// null value of type any unless the routine returned one.
std::int32_t invoke_by_name(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                            const char16_t* name, std::uint32_t argCount, OT_DATA_NODE* args, OT_DATA_NODE* result);
// Posted calls: the routine is found as for the synchronous calls and the
// call is queued as a request of the session, with arguments of its own.
std::int32_t post_routine(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::uint16_t routine,
                          std::uint32_t argCount, OT_DATA_NODE* args);
std::int32_t post_by_name(ob_this* context, OB_RUNTIME_CLASS* cls, OB_OBJECT* instance, std::int32_t optional,
                          const char16_t* name, std::uint32_t argCount, OT_DATA_NODE* args);

// For the call door: the routine search by name and argument values, the
// distance between classes, machine-code functions of a class's native
// table (-1 when none is bound), and the references posted calls hold.
bool call_proto_search(ob_this* context, std::uint16_t* groupId, std::uint16_t* classWord, const char16_t* name,
                       const OT_DATA_NODE* args, std::uint32_t count, std::uint32_t eventFlag,
                       std::uint16_t* routine, std::int32_t* failure);
std::int32_t call_ancestor_distance(ob_this* context, std::uint16_t groupA, std::uint16_t classA,
                                    std::uint16_t groupB, std::uint16_t classB);
std::int32_t call_native(ob_this* context, std::uint16_t groupId, std::uint16_t classWord, std::uint16_t routine,
                         std::uint32_t count);
void hold_instance(ob_this* context, OB_OBJECT* instance);
void call_drop_reference(ob_this* context, void* instance);
// Whether an instance that a posted call holds is still there: false once
// it was destroyed (its hold was cleared), and for one nothing holds.
bool held_instance_alive(ob_this* context, void* instance);
// The running routine's place from the innermost activation: its declaring
// group and class word, its vtable id and kind (0 a function, 2 an event);
// false without an activation or when its routine is not found.
bool running_place(ob_this* context, std::uint16_t* groupId, std::uint16_t* classWord, std::uint16_t* routine,
                   std::uint16_t* kind);

}  // namespace kvvm::ob

extern "C" {
// A statically bound call of a routine number through a runtime class: the
// class's dispatch entry when it is a compiled class, else as
// invoke_routine. 0 or a success code; 0x80004005 when a handler answered 0.
KVVM_API std::int32_t ob_runtime_class_invoke_static(OB_RUNTIME_CLASS* cls, ob_this* context, OB_OBJECT* instance,
                                                     std::uint16_t routine, std::uint32_t argCount,
                                                     OT_DATA_NODE* args, OT_DATA_NODE* result);
// A dynamically bound call by name (invoke_by_name); the result starts as a
// null value of type any.
KVVM_API std::int32_t ob_runtime_class_invoke_dynamic(OB_RUNTIME_CLASS* cls, ob_this* context, OB_OBJECT* instance,
                                                      std::int32_t optional, const char16_t* name,
                                                      std::uint32_t argCount, OT_DATA_NODE* args,
                                                      OT_DATA_NODE* result);
// Posted calls of a routine number or by name (post_routine, post_by_name).
KVVM_API std::int32_t ob_runtime_class_post_static(OB_RUNTIME_CLASS* cls, ob_this* context, OB_OBJECT* instance,
                                                   std::uint16_t routine, std::uint32_t argCount, OT_DATA_NODE* args);
KVVM_API std::int32_t ob_runtime_class_post_dynamic(OB_RUNTIME_CLASS* cls, ob_this* context, OB_OBJECT* instance,
                                                    std::int32_t optional, const char16_t* name,
                                                    std::uint32_t argCount, OT_DATA_NODE* args);
}
