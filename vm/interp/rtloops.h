#pragma once
// What the run loops share: the checks after an instruction and the loop that
// makes every check one instruction at a time, which the faster loops leave
// their run to wherever they cannot go on themselves.
#include <cstdint>

#include "vm/interp/rtengine.h"

namespace kvvm::rt {

// After a handler: the catch-and-finally search when an exception is
// pending (leave is set when it found no block: the exception goes to the
// caller) and the halt check; the new status.
std::uint32_t after_instruction(ob_this* s, RunContext& rc, std::uint32_t status, bool* leave);
// The run from rc.pc on, every instruction checked and run by its handler.
std::uint32_t table_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result);
// The untraced loop over the stored code, with the commonest opcodes carried
// out in place (the plain loop).
std::uint32_t plain_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result);
// The untraced loop over the routine's translated form; the plain loop when
// no translation can be had.
std::uint32_t translated_loop(ob_this* s, RunContext& rc, const PcodeBlock* b, ob_this* stack, OT_EXPR_SLOT* result);

}  // namespace kvvm::rt
