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
#include <cstdint>

#include "vm/interp/rtengine.h"

namespace kvvm::rt {

bool translated_runs();
void set_translated_runs(bool on);

// The translations a session keeps for blocks without a pool.
void free_session_translations(RunContext& rc);

}  // namespace kvvm::rt
