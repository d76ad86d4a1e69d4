#pragma once
// Routines of a class and their variables: declaring routine-name entries
// and routines, opening a routine for compiling, local and group-level
// variables, routine activations with private local values (so recursion
// and nested calls keep their own), the value slots the interpreter reads
// and writes, and the call-state stack of message processing.
//
// The current routine of the context is the routine entry being compiled or,
// while running, the routine copy of the innermost activation; without one,
// local declarations and constants go to the group (its variable block and
// its constant pool, references with bit 31 set).
#include <cstddef>
#include <cstdint>

#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obtypedef.h"

// One routine activation.
struct OB_ROUTINE_FRAME {
  OB_ROUTINE_ENTRY copy;  // with a private copy of the local lookup table
  // What an opening gives the frame of its routine, from groupId to
  // argCount (the door's common opening finds them as a plain opening of the
  // same wrote them: plainDescriptor).
  std::uint16_t groupId;
  std::uint16_t classId;
  std::uint16_t moduleId;
  // Whether its pushing line could be written: an activation pushed
  // untraced writes no popping line either, unless the session traces.
  bool traced;
  // Whether the call door opened it: the door closes only its own.
  bool door;
  std::uint32_t caller;
  std::uint32_t argCount;
  // The context's p-code, line and location at the push, once placesMade
  // says they were made (keep_frame_places).
  void* savedPcode;
  std::uint32_t savedLine;
  std::uint32_t savedLocation;
  // The caller's run where the call was made (the run engine's): its p-code
  // block, the position to resume at, its line and its location word.
  const OB_PCODE_BLOCK* runBlock;
  std::uint32_t runResume;
  std::uint32_t runLine;
  std::uint32_t runLocation;
  // The room of the local table's entry block, known while the table's
  // entries are still that block (a block it grew into is asked again).
  const void* roomBlock;
  std::uint32_t room;
  // The routine whose entry the copy and its table's header were last made
  // from, with that routine's table mark, the copy's table mark after the
  // fill and the look-up stamp then. A frame taken again for the same
  // routine while all three stand keeps them and copies the entries only.
  const OB_ROUTINE_ENTRY* filledBy;
  std::uint64_t filledMark;
  std::uint64_t copyMark;
  std::uint64_t filledStamp;
  // The argument count a plain opening found this fill to take as it
  // stands (every argument in its local, no local past them to be made,
  // the entries in the frame's room); only while the fill stands, and
  // reset by each new fill.
  std::uint32_t plainTaken;
  bool placesMade;
  // What the last plain opening of the fill opened the frame for: the
  // group, the class's type descriptor and the count of values sent (its
  // module id and the count it took are the head's). The door's common
  // opening of the same finds the head as it would write it. Null
  // plainDescriptor: none did, or another opening or fill came since.
  const OB_GROUP_DATA* plainGroup;
  const OB_TYPE_DESCRIPTOR* plainDescriptor;
  std::uint32_t plainSent;
  // Whether the group table's entry of the routine's group was bound then
  // (the look-up made for locals past the arguments answers from it).
  bool plainBound;
};

// Where the frame on top of the debug call stack stands (compile sub-pool).
struct OB_STACK_LOCATION {
  std::uint32_t classHandle;  // group id low half, class word high half
  std::uint32_t line;         // of the line-table entry of the resume position
  std::uint32_t zero;
  ob_this* context;
};

struct OB_CALL_STATE {
  std::uint32_t callLevel;
  std::uint32_t stackDepth;  // expression-stack slots
};

extern "C" {

// ---- Declaring and compiling ----------------------------------------------------------
// The module id (routine-name entry), or 0xFFFF with status 1 when there is
// no room. Kind 0 gives the entry a routine (its id in *routineId); any other
// kind makes a reference entry holding referenceValue.
KVVM_API std::uint16_t ob_rout_declare(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                       const char16_t* name, const char16_t* alias, std::int32_t event,
                                       std::uint16_t kind, std::uint16_t protoIndex, std::uint32_t referenceValue,
                                       std::uint16_t* routineId, kvstg_pool* pool, std::int32_t reuse,
                                       std::int32_t* status);
KVVM_API OB_ROUTINE_ENTRY* ob_open_routine(ob_this* context, OB_TYPE_DESCRIPTOR* descriptor, std::uint16_t moduleId);
KVVM_API void ob_close_routine(ob_this* context);
KVVM_API const char16_t* ob_get_module_name(OB_TYPE_DESCRIPTOR* descriptor, std::uint16_t moduleId);

// ---- Variables ---------------------------------------------------------------------------
KVVM_API std::uint16_t ob_local_var_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                            std::uint16_t type, std::uint16_t flags, std::uint16_t style,
                                            std::int32_t* status);
KVVM_API std::uint16_t ob_global_var_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                             std::uint16_t type, std::uint16_t flags, std::uint16_t style,
                                             std::int32_t* status);
KVVM_API std::uint16_t ob_local_array_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                              std::uint16_t style, std::uint16_t flags, std::uint16_t type,
                                              void* arrayDef, std::int32_t* status);
KVVM_API std::uint16_t ob_global_array_declare(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                               std::uint16_t style, std::uint16_t flags, std::uint16_t type,
                                               void* arrayDef, std::int32_t* status);
// The index of the name, 0xFFFF without; the outs when found.
KVVM_API std::uint16_t ob_local_var_reference(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                              std::uint16_t* type, std::uint16_t* style, std::uint16_t* flags,
                                              OB_VALUE** slot, const void** arrayDef);
KVVM_API std::uint16_t ob_shared_var_reference(ob_this* context, OB_GROUP_DATA* group, const char16_t* name,
                                               std::uint16_t* type, std::uint16_t* style, std::uint16_t* flags,
                                               OB_VALUE** slot, const void** arrayDef);
KVVM_API void ob_local_set_var(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index, std::uint32_t value);
KVVM_API void ob_local_set_id_var(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index, std::uint16_t id);
KVVM_API void ob_global_set_var(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index, std::uint32_t value);
KVVM_API void ob_global_set_id_var(ob_this* context, OB_GROUP_DATA* group, std::uint16_t index, std::uint16_t id);
// 1, or 0 when a value could not be moved into the constant pool.
KVVM_API std::int32_t ob_convert_vars_to_const(ob_this* context, OB_GROUP_DATA* group);
// Mode 2 deletes the entries with style bit 9, mode 1 those without.
KVVM_API void ob_clear_shared_vars(ob_this* context, OB_GROUP_DATA* group, std::int32_t mode);

// ---- Running -------------------------------------------------------------------------------
KVVM_API OB_ROUTINE_ENTRY* ob_push_routine(ob_this* context, OB_ROUTINE_ENTRY* routine, kvstg_pool* pool,
                                           std::uint16_t groupId, std::uint16_t classId, std::uint16_t moduleId,
                                           std::uint32_t caller, std::uint32_t argCount);
KVVM_API OB_ROUTINE_ENTRY* ob_pop_routine(ob_this* context);
// 1 opened, 0 when the routine cannot be fetched, else the failing
// argument assignment's result (the frame is popped again).
KVVM_API std::int32_t ob_open_routine_inst(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                           std::uint16_t moduleId, OB_VALUE* args, std::uint32_t argCount,
                                           std::uint32_t caller);
KVVM_API void ob_close_routine_inst(ob_this* context);
KVVM_API OB_PCODE_BLOCK* ob_get_current_pcode_blk(ob_this* context);
// 1 when the vtable slot of the class names a routine of the class itself
// that has a script (its source, when the group's source was read); 0 for
// an inherited or empty slot and for a group that cannot be had.
KVVM_API std::int32_t ob_does_event_script_exist(ob_this* context, std::uint32_t classHandle, std::uint16_t vtableId);
KVVM_API OB_VALUE* ob_get_unupdated_var(ob_this* context, OB_GROUP_DATA** group, OB_LOOKSYM* block,
                                        std::uint16_t index);
// The slot of the global variable a global-symbol entry of the group names,
// with the group and index replaced by the declaring group's; null when it
// cannot be resolved.
KVVM_API OB_VALUE* ob_global_indirect(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* index);
// The slot of the global variable of that name, in the variable block of the
// group that declares it; null when no group declares it.
KVVM_API OB_VALUE* ob_get_global_var_data(ob_this* context, const char16_t* name);
// The slot of the global variable that a global-symbol entry of the group
// names, found by the entry's name; the group becomes the declaring group.
// Null (the group left as it was) when the entry or the declaration is not
// there.
KVVM_API OB_VALUE* ob_get_unupdated_global_var(ob_this* context, OB_GROUP_DATA** group, std::uint16_t index);
// The value a variable entry stands for: its own record, or a global
// variable's (reference packets are not followed yet: null).
KVVM_API OB_VALUE* ob_get_var(ob_this* context, OB_GROUP_DATA** group, OB_LOOKSYM* block, std::uint16_t index);
// Follows a routine-name entry of kind 1 (a global function of another group)
// to the declaring group, class and module: 1, or the failing resolution's
// answer (0).
KVVM_API std::int32_t ob_func_indirect(ob_this* context, OB_GROUP_DATA** group, OB_TYPE_DESCRIPTOR** descriptor,
                                       std::uint16_t* moduleId);
// The value a by-reference argument designates (a record, an instance's
// field, or an item of an array field), and its packet's group id; null when
// the local holds no packet.
KVVM_API OB_VALUE* ob_get_argref_lv(ob_this* context, std::uint16_t* groupId, std::uint16_t index);
KVVM_API OB_VALUE* ob_get_local_var_slot(ob_this* context, OB_GROUP_DATA** group, std::uint16_t index);
KVVM_API OB_VALUE* ob_get_shared_var_slot(ob_this* context, OB_GROUP_DATA** group, std::uint16_t index);
// ob_get_unupdated_var on the group's variables (useGroup set) or on the
// current routine's locals.
KVVM_API OB_VALUE* ob_get_unconverted_var(ob_this* context, OB_GROUP_DATA** group, std::uint16_t index,
                                          std::int32_t useGroup);
// The block that holds a variable entry of the block: for a reference to a
// global variable the declaring group's variables, with the group and the
// index replaced by the declaring group's and the variable's (index 0xFFFF
// when no group declares it); otherwise the block itself.
KVVM_API OB_LOOKSYM* ob_get_symtab(ob_this* context, OB_GROUP_DATA** group, OB_LOOKSYM* block,
                                   std::uint16_t* index);
// ob_get_symtab on the current routine's locals, or the group's variables.
KVVM_API OB_LOOKSYM* ob_get_local_symtab(ob_this* context, OB_GROUP_DATA** group, std::uint16_t* index);
// What a variable of the group's variables is, as ob_shared_var_reference
// answers it by name: 1, or 0 for group 0xFFFF, a group that cannot be had or
// an index out of use.
KVVM_API std::int32_t ob_lookup_shared_var_info(ob_this* context, std::uint16_t groupId, std::uint16_t index,
                                                std::uint16_t* type, std::uint16_t* style, std::uint16_t* flags,
                                                OB_VALUE** slot, const void** arrayDef);
// The group that a global-symbol entry of the group names (resolved first),
// or null.
KVVM_API OB_GROUP_DATA* ob_resolve_global_symbol_group(ob_this* context, OB_GROUP_DATA* group,
                                                       std::uint16_t index);
// The address of a constant: bit 31 set, in the pool of the group of that id;
// clear, in the current routine's pool. Null when there is none.
KVVM_API void* ob_get_const_addr(ob_this* context, std::uint16_t groupId, std::uint32_t ref);
// Gives a record whose data lives outside it that data (an empty value of
// its type from the pool; the session's lvalue pool without one).
KVVM_API void ob_init_var_data(ob_this* context, OB_VALUE* record, kvstg_pool* pool);
// The direct values of the block become the session's own, with the routine
// copy current meanwhile: constants are copied out of their pools, arrays made
// from their definitions, other outside data given its empty value.
KVVM_API void ob_init_var_values(ob_this* context, OB_GROUP_DATA* group, OB_LOOKSYM* block,
                                 OB_ROUTINE_ENTRY* routineCopy);
// ob_init_var_values on the session's copy of the group's variables: only
// while the run is on, and not in modes 7, 1 and 8; the copy's values are
// then the session's own.
KVVM_API void ob_init_group_var_values(ob_this* context, OB_GROUP_DATA* group);

// ---- Group objects ----------------------------------------------------------------------------
// Creates an instance for each object variable of the group that the group
// creates itself (style bit 2) and holds it in the variable.
KVVM_API void ob_init_group_objects(ob_this* context, OB_GROUP_DATA* group);
// Drops those instances again: 1 when any was dropped, else 0.
KVVM_API std::int32_t ob_clear_group_objects(ob_this* context, OB_GROUP_DATA* group);

// ---- Routine lists and call-frame copies -----------------------------------------------------
// A slot of the list made ready again for the prototype: its local block
// (and with the code flag its constant pool and p-code) renewed: 1, or 0.
KVVM_API std::int32_t ob_reuse_routine(ob_this* context, OB_ROUTLIST* list, std::uint16_t routineId,
                                       std::uint16_t protoIndex, kvstg_pool* pool, std::int32_t withCode);
// A copy of the entry with a private local table whose values are its own.
KVVM_API OB_ROUTINE_ENTRY* ob_copy_routine(ob_this* context, OB_GROUP_DATA* group, OB_ROUTINE_ENTRY* routine,
                                           kvstg_pool* pool);
KVVM_API std::int32_t ob_free_routine_copy(ob_this* context, OB_ROUTINE_ENTRY* copy);

// ---- The runtime-instance stack ---------------------------------------------------------------
KVVM_API void ob_create_rtinst_stack(ob_this* context);
// Pushes a level for the instance: the address of its return-value record.
KVVM_API OB_VALUE* ob_set_curr_rtinst_and_return(ob_this* context, void* instance);
// Pops a level: the return-value record of the new top level, or null.
KVVM_API OB_VALUE* ob_unset_curr_rtinst_and_return(ob_this* context);
KVVM_API void ob_unlink_rtinst(ob_this* context, void* instance);
KVVM_API std::int32_t ob_is_rtinst_on_stack(ob_this* context, void* instance);
// ---- Debug frames ----------------------------------------------------------------------------
// Moves the innermost activation, with the context's state above it, to the
// list of popped frames: 1, or 0 without an activation or a saved group.
KVVM_API std::int32_t ob_pop_debug_frame(ob_this* context);
// Up to n pops or restores: 1 when all n were made, else 0 (the others made).
KVVM_API std::int32_t ob_dbg_pop_call_stack_ntimes(ob_this* context, std::uint32_t n);
KVVM_API std::int32_t ob_dbg_push_call_stack_ntimes(ob_this* context, std::uint32_t n);
// A new record of the frame on top of the debug call stack, which becomes
// the context's current stack location; null without a frame.
KVVM_API OB_STACK_LOCATION* ob_get_current_stack_location(ob_this* context);

// Marks the current instance and what every level of the stack holds.
KVVM_API void ob_mark_references_in_rtinst_stack(ob_this* context);

// ---- Call states ----------------------------------------------------------------------------
KVVM_API void ob_push_call_state(ob_this* context);
KVVM_API void ob_pop_call_state(ob_this* context);
KVVM_API std::int32_t ob_is_at_call_state_level(ob_this* context);

}  // extern "C"

namespace kvvm::ob {

// The activations of a context, the outermost first, in one array whose
// slots past the innermost activation hold the spare frames (popped frames
// kept for the next activations, in no order): the next activation takes
// the spare in the slot it opens in, and a popped frame kept stays where it
// is. Neither makes a call.
class FrameStack {
 public:
  FrameStack() = default;
  FrameStack(const FrameStack&) = delete;
  FrameStack& operator=(const FrameStack&) = delete;
  ~FrameStack() { delete[] slots_; }

  bool empty() const { return end_ == slots_; }
  std::size_t size() const { return static_cast<std::size_t>(end_ - slots_); }
  OB_ROUTINE_FRAME* back() const { return end_[-1]; }
  OB_ROUTINE_FRAME* operator[](std::size_t index) const { return slots_[index]; }
  // A frame that is not among the spares becomes the innermost activation.
  void push_back(OB_ROUTINE_FRAME* frame) {
    if (spareEnd_ == capacityEnd_) grow();
    *spareEnd_++ = *end_;
    *end_++ = frame;
  }
  // The innermost activation leaves the list (a spare takes its slot).
  void pop_back() {
    --end_;
    *end_ = *--spareEnd_;
  }

  std::size_t spare_count() const { return static_cast<std::size_t>(spareEnd_ - end_); }
  // The spare in the next activation's slot, or null; it stays a spare.
  OB_ROUTINE_FRAME* next_spare() const { return end_ < spareEnd_ ? *end_ : nullptr; }
  // next_spare becomes the innermost activation.
  void open_spare() { ++end_; }
  // The innermost activation becomes a spare.
  void keep_back() { --end_; }
  // next_spare leaves the list (it is no longer a spare).
  OB_ROUTINE_FRAME* take_spare() {
    OB_ROUTINE_FRAME* frame = *end_;
    *end_ = *--spareEnd_;
    return frame;
  }
  OB_ROUTINE_FRAME* spare_at(std::size_t index) const { return end_[index]; }
  void clear_spares() { spareEnd_ = end_; }

 private:
  void grow() {
    const std::size_t capacity = slots_ ? 2 * static_cast<std::size_t>(capacityEnd_ - slots_) : 16;
    auto** slots = new OB_ROUTINE_FRAME*[capacity]();
    std::size_t used = 0;
    for (OB_ROUTINE_FRAME** at = slots_; at < spareEnd_; ++at) slots[used++] = *at;
    const std::size_t activations = size();
    delete[] slots_;
    slots_ = slots;
    end_ = slots + activations;
    spareEnd_ = slots + used;
    capacityEnd_ = slots + capacity;
  }

  OB_ROUTINE_FRAME** slots_ = nullptr;
  OB_ROUTINE_FRAME** end_ = nullptr;       // of the activations
  OB_ROUTINE_FRAME** spareEnd_ = nullptr;  // of the spares after them
  OB_ROUTINE_FRAME** capacityEnd_ = nullptr;
};

// What the context's routine frames begin with, read inline by
// innermost_local_inline.
struct RoutineFrames {
  FrameStack frames;
  // The group the last call turned to (group_for_turn): its id, the data a
  // bound entry answered and the look-up stamp it was found under (0: none).
  std::uint16_t turnId = OB_NO_GROUP;
  void* turnGroup = nullptr;
  std::uint64_t turnStamp = 0;
};

// The innermost activation, or null.
OB_ROUTINE_FRAME* current_frame(ob_this* context);
// A frame keeps the context's p-code, line and location of its push (given
// back when the debugger pops the frame above it), made when they are first
// asked for: until then they are the context's own. Whatever writes those
// fields of the context while activations are open calls this first, or
// writes them through the setters below.
void keep_frame_places(ob_this* context);
inline void set_current_line(ob_this* context, std::uint32_t line) {
  keep_frame_places(context);
  context->currentLineNo = line;
}
inline void set_current_location(ob_this* context, std::uint32_t location) {
  keep_frame_places(context);
  context->currentLocation = location;
}
std::size_t frame_count(ob_this* context);
// The activation of an index, the outermost first; null beyond the last.
OB_ROUTINE_FRAME* frame_at(ob_this* context, std::size_t index);
// Frees the activations and call states of a context that ends.
void free_routine_frames(ob_this* context);
// The end of a run's emptying of the debug call stack: the frames the
// debugger popped, which no push can give back once the run has ended, are
// freed with their values. The activations still open are their doors' to close.
void empty_debug_stack(ob_this* context);

// ob_open_routine_inst's activation: the routine copy, now current, or null.
OB_ROUTINE_ENTRY* open_activation(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                  std::uint16_t moduleId, OB_VALUE* args, std::uint32_t argCount,
                                  std::uint32_t caller);
// An activation the call door opens, which keeps the call level the door
// raised, and its close: only an activation the door opened, while it is
// the innermost, is closed (else nothing happens).
OB_ROUTINE_ENTRY* open_door_plain(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                  std::uint16_t moduleId, OB_VALUE* args, std::uint32_t argCount);
OB_ROUTINE_ENTRY* open_door_other(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                  std::uint16_t moduleId, OB_VALUE* args, std::uint32_t argCount);
// The common opening (a kept frame taken again for its routine) first; it
// changes nothing when it cannot open the activation.
inline OB_ROUTINE_ENTRY* open_door_activation(ob_this* context, OB_GROUP_DATA* group, OB_TYPE_DESCRIPTOR* descriptor,
                                              std::uint16_t moduleId, OB_VALUE* args, std::uint32_t argCount) {
  if (OB_ROUTINE_ENTRY* copy = open_door_plain(context, group, descriptor, moduleId, args, argCount)) [[likely]]
    return copy;
  return open_door_other(context, group, descriptor, moduleId, args, argCount);
}
void close_door_activation(ob_this* context);
// Whether the opening of the innermost activation found its trace lines
// possible (TraceScope::possible's answer, which the opening kept as its
// frame's traced): a caller that writes a line of the opening right after
// it takes that answer for its own check. True without an activation, so
// that the caller checks as usual.
inline bool opened_traced(const ob_this* context) {
  const auto* held = static_cast<const RoutineFrames*>(context->routineFrames);
  return !held || held->frames.empty() || held->frames.back()->traced;
}
// The slot of a local of the innermost activation (of the current group's
// variables without one), as ob_get_local_var_slot gives it with the current
// group, or the innermost activation's when there is none current; groupId,
// when given, receives the activation's group (else the one the slot was
// found through).
OB_VALUE* innermost_local(ob_this* context, std::uint16_t index, std::uint16_t* groupId);
// innermost_local's common case, read inline: a local of the current
// routine's own table, while a group is current and the innermost
// activation names its group; null (nothing done) in every other case.
inline OB_VALUE* innermost_local_common(ob_this* context, std::uint16_t index, std::uint16_t* groupId) {
  auto* routine = static_cast<OB_ROUTINE_ENTRY*>(context->currentRoutine);
  const auto* held = static_cast<const RoutineFrames*>(context->routineFrames);
  if (routine && held && context->currentGroup && !held->frames.empty()) {
    const OB_ROUTINE_FRAME* frame = held->frames.back();
    OB_LOOKUP_ENTRY* e = lookup_entry(routine->locals.lookup, index);
    if (frame->groupId != OB_NO_GROUP && e && ref_kind(e->value.style) != kRefGlobalIndirect) {
      if (groupId) *groupId = frame->groupId;
      return &e->value;
    }
  }
  return nullptr;
}
// innermost_local_common for several locals at once: what it asks of the
// routine, the frames and the table asked once. The table whose entries it
// answers from, with the activation's group in *groupId and the entries'
// count in *count (an index below it has its entry), or null when it answers
// no local; an entry of a global-indirect ref kind it does not answer either.
inline OB_LOOKUP_TABLE* innermost_locals_common(ob_this* context, std::uint16_t* groupId, std::uint32_t* count) {
  auto* routine = static_cast<OB_ROUTINE_ENTRY*>(context->currentRoutine);
  const auto* held = static_cast<const RoutineFrames*>(context->routineFrames);
  if (!routine || !held || !context->currentGroup || held->frames.empty()) return nullptr;
  const OB_ROUTINE_FRAME* frame = held->frames.back();
  OB_LOOKUP_TABLE* table = routine->locals.lookup;
  if (frame->groupId == OB_NO_GROUP || !table || !table->entries) return nullptr;
  *groupId = frame->groupId;
  *count = table->highWater < table->allocated ? table->highWater : table->allocated;
  return table;
}
// innermost_local with its common case inline.
inline OB_VALUE* innermost_local_inline(ob_this* context, std::uint16_t index, std::uint16_t* groupId) {
  if (OB_VALUE* v = innermost_local_common(context, index, groupId)) return v;
  return innermost_local(context, index, groupId);
}

}  // namespace kvvm::ob
