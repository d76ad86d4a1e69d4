#pragma once
// What the commonest opcodes do to the stack, shared by their handlers and
// by the run loop, which carries them out in place: the pushes of short and
// long constants and the tests of the conditional jumps.
#include <cstdint>

#include "vm/values/ottools.h"

namespace kvvm::rt {

// SM_PUSH_CONST_INT, _UINT, _BYTE and _BOOL: the new top slot t takes the operand.
inline void put_const_short(OT_EXPR_SLOT* t, std::uint16_t op, std::uint16_t operand) {
  t->flags = 0;
  t->node.value = op == 547 ? (operand & 0xFF) : operand;
  t->node.style = 0x0500;
  t->node.type = op == 50 ? OT_INTEGER : op == 51 ? OT_UINT : op == 547 ? OT_BYTE : OT_BOOLEAN;
}

// SM_PUSH_CONST_LONG, _ULONG and _FLOAT: the operand is two words, low first.
inline void put_const_long(OT_EXPR_SLOT* t, std::uint16_t op, const std::uint16_t* operands) {
  t->flags = 0;
  t->node.value = static_cast<std::uint32_t>(operands[0]) | (static_cast<std::uint32_t>(operands[1]) << 16);
  t->node.style = op == 55 ? 0x0900 : 0x1D00;
  t->node.type = op == 52 ? OT_LONG : op == 53 ? OT_ULONG : OT_REAL;
}

// Whether SM_JUMPTRUE and SM_JUMPFALSE jump on the popped slot.
inline bool jumps_on_true(const OT_EXPR_SLOT* t) {
  return !ot_is_null(&t->node) && static_cast<std::uint16_t>(t->node.value) == 1;
}
inline bool jumps_on_false(const OT_EXPR_SLOT* t) {
  return ot_is_null(&t->node) || static_cast<std::uint16_t>(t->node.value) == 0;
}

}  // namespace kvvm::rt
