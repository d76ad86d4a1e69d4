#pragma once
// The translated form of routines: when a routine first runs untraced, its
// stored code is read once into steps that the untraced loop runs faster
// (locals named by register, the commonest sequences fused into one step,
// jump targets resolved, calls keeping their resolved target), with a map
// from each step back to the stored instructions it stands for. The stored
// code and every stored format stay as they are; the translation is never
// stored. A block of a group keeps its translation in its first owned block
// and frees it with itself; a block without a pool (code compiled for the
// moment, code of tests and tools) has its translation kept by the session,
// checked against the code each time it runs.
//
// "KV_PLAIN_RUN_LOOP" set to 1 in the environment runs the plain untraced
// loop over the stored code instead, as set_translated_runs(false) does.
#include <atomic>
#include <cstdint>

#include "vm/interp/rtengine.h"

namespace kvvm::rt {

// 1 translated, 0 the plain loop, -1 while the environment is not read yet
// (read_translated_runs reads it once).
extern std::atomic<int> g_translated_runs;
bool read_translated_runs();
inline bool translated_runs() {
  const int on = g_translated_runs.load(std::memory_order_relaxed);
  if (on < 0) [[unlikely]]
    return read_translated_runs();
  return on != 0;
}
void set_translated_runs(bool on);

// rt_run_pcode for a block it would run translated and untraced (routines
// run translated, the session's trace off, no recorder wanting lines, no run
// pending, no breakpoint or watch list: the caller checked): the run a kept
// call makes, which arms the run's jump buffer only for a block whose steps
// may leave the loop's own code.
std::int32_t run_translated(ob_this* s, RunContext& rc, void* classEntry, const PcodeBlock* block);

// The door's own run of a routine whose entry it keeps, when a kept call
// site's call would run it in one activation (kept_routine of the entry,
// door_runs_kept: the caller checked): what dispatch, its run of a script
// routine with the door's own open, close and group turn, and rt_run_pcode
// make of it, as run_kept makes it. RT_CALL_RAN, RT_CALL_NOTHING or
// RT_CALL_FAILED.
struct RoutineEntry;
std::uint32_t run_door_kept(ob_this* s, RunContext& rc, std::uint16_t gid, std::uint16_t routineId,
                            OT_DATA_NODE* args, std::uint32_t count, void* instance, const RoutineEntry& e);

// The translations a session keeps for blocks without a pool.
void free_session_translations(RunContext& rc);

// For tests: what the translation of a block marks for the class call
// sites that call it: whether its entry step is one a site may evaluate in
// place of the call (entry), whether every step a run reaches from there is
// (leaf), and the local indices those steps read, a bit each. made is false
// when no translation could be made.
struct LeafMark {
  bool made;
  bool entry;
  bool leaf;
  std::uint64_t locals;
};
LeafMark leaf_mark_of(const PcodeBlock* b);

}  // namespace kvvm::rt
