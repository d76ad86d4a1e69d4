#pragma once
// The run of a routine's p-code block as rt_run_pcode makes it, around a
// loop the caller gives: what the caller's run keeps is saved and given
// back, the routine's class made current, room made on the expression stack,
// the loop run, and what the run left on the stack and of its try and gosub
// records dropped. rt_run_pcode chooses its loop by the session's trace and
// debugger; a call through a kept call site, which chose before it opened the
// routine, runs the routine's translation with no layer between.
#include <cstdint>
#include <memory>

#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rttask.h"
#include "base/contracts/calls.h"
#include "vm/objmgr/obgroup.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otseams.h"

namespace kvvm::rt {

// The class_entry_ids seam's default (runtime_class_ids), inline.
inline bool runtime_class_ids_inline(void* entry, std::uint16_t* groupId, std::uint16_t* classWord) {
  const auto* d = static_cast<const OB_TYPE_DESCRIPTOR*>(entry);
  const OB_RUNTIME_CLASS* rc = d ? d->runtimeClass : nullptr;
  if (!rc || !rc->group) return false;
  *groupId = rc->group->groupId;
  *classWord = rc->classWord;
  return true;
}

// Grows the stack by max(maximum stack, 20) slots; inline values are re-aimed
// at their new rooms. On failure the old stack and capacity stay.
bool grow_stack(ob_this* s, std::uint16_t maxStack);

// Where a run's records began: trim drops the ones pushed after.
template <typename Records>
class RecordsMark {
 public:
  explicit RecordsMark(const Records& v) : begin_(v.data()), end_(std::to_address(v.end())) {}
  void trim(Records& v) const {
    if (std::to_address(v.end()) == end_) [[likely]]
      return;
    const auto count = static_cast<std::size_t>(end_ - begin_);
    if (v.size() > count) v.resize(count);
  }

 private:
  const typename Records::value_type* begin_;
  const typename Records::value_type* end_;
};

// loop(stack, result slot, jumped, task slots): the loop's status; jumped set
// when control came back to the run's jump buffer. keptClass, when given, is
// the class the seam's default reads from classEntry, read earlier under a
// look-up stamp that still holds, given only while that default is the seam
// in force (the caller checked).
template <typename Loop>
[[gnu::always_inline]] inline std::int32_t run_block(ob_this* s, RunContext& rc, void* classEntry,
                                                     const PcodeBlock* block, Loop&& loop,
                                                     const std::uint32_t* keptClass = nullptr) {
  ob_this* stack = s->runContext ? s->runContext : s;
  // 1. What the caller's run keeps.
  const std::uint32_t savedPc = rc.pc, savedClass = rc.currClass;
  const PcodeBlock* savedBlock = rc.currPcodeBlk;
  const bool savedFound = rc.searchFound;
  const std::uint32_t entryDepth = stack_depth(stack);
  // The try and gosub records: a run that pushed none leaves their ends where they were.
  const RecordsMark tries(rc.tryStack);
  const RecordsMark gosubs(rc.gosubStack);
  rc.currLine = 0xFFFF;
  rc.tracedLine = 0xFFFF;
  rc.lineIndex = 0;
  rc.searchFound = false;
  // 2. The class of the routine.
  if (keptClass) {
    rc.currClass = *keptClass;
  } else {
    const auto ids = seams().class_entry_ids;
    std::uint16_t groupId = OB_NO_GROUP, classWord = OB_NO_CLASS;
    const bool named = ids == runtime_class_ids ? runtime_class_ids_inline(classEntry, &groupId, &classWord)
                                                : ids(s, classEntry, &groupId, &classWord);
    if (!named || groupId == OB_NO_GROUP) {
      // The group id seam's default read inline (the entries are compared on each run).
      const auto id = kvvm::ot::seams().group_id;
      void* const current = s->currentGroup;
      groupId = !current                                  ? OB_NO_GROUP
                : id == kvvm::ot::g_default_seams.group_id ? static_cast<const OB_GROUP_DATA*>(current)->groupId
                                                           : id(current);
    }
    rc.currClass = static_cast<std::uint32_t>(groupId) | (static_cast<std::uint32_t>(classWord) << 16);
  }
  // 3.
  std::int32_t result = RT_RUN_OK;
  if (s->haltFlag && !rc.halting) result = RT_RUN_HALTED;
  // 4.
  rc.currPcodeBlk = block;
  rc.pc = 0;
  rc.returnFlag = 0;
  rc.redirectPc = -1;
  std::uint32_t status = 1;
  // 5. Room on the stack for the routine.
  if (result >= 0 && (!stack->exprStackBase ||
                      entryDepth + static_cast<std::uint64_t>(block->maxStack) > stack->exprStackSize)) {
    if (!grow_stack(stack, block->maxStack)) {
      result = RT_RUN_STOPPED;
      status = 0;
    }
  }
  if (status == 1 && code_length(block)) {
    // 6-7. The loop, with the jump buffer in task slot 0.
    OT_EXPR_SLOT resultSlot{};
    bool jumped = false;
    TaskSlots& slots = task_slots();
    status = loop(stack, &resultSlot, &jumped, slots);
    if (jumped) {
      result = RT_RUN_STOPPED;
      // The jump passed over the calls between: none holds a seam answer now.
      rc.keptSeams = nullptr;
    }
    // 9.
    if (status == 0) result = RT_RUN_STOPPED;
    slots.task[0] = nullptr;
  }
  // 10.
  const bool found = rc.searchFound;
  rc.pc = savedPc;
  rc.currClass = savedClass;
  rc.currPcodeBlk = savedBlock;
  rc.returnFlag = 0;
  rc.searchFound = savedFound;
  if (status == 1) {
    // 11.
    if (const std::uint32_t depth = stack_depth(stack); depth != entryDepth) [[unlikely]] {
      if (found) {
        stack->exprStackTop = static_cast<OT_EXPR_SLOT*>(stack->exprStackBase) + entryDepth;
      } else {
        if (rc.pendingException && depth > entryDepth) unwind_stack(stack, entryDepth);
        OB_TRACE(s, 30, u"stack size changed during a routine call\n");
      }
    }
  } else if (rc.halting == 1 && stack_depth(stack) > entryDepth) {
    // 12.
    stack->exprStackTop = static_cast<OT_EXPR_SLOT*>(stack->exprStackBase) + entryDepth;
  }
  // Records this run pushed never outlive it.
  tries.trim(rc.tryStack);
  gosubs.trim(rc.gosubStack);
  return result;
}

}  // namespace kvvm::rt
