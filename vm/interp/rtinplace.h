#pragma once
// What the untraced loops do with each opcode word: call its handler, carry
// it out in place, or stop on a word beyond the table; and the in-place
// decoding of the integer comparisons, steps, compound assignments and
// arithmetic, by opcode. Shared by the plain untraced loop and the
// translation of routines.
#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "vm/interp/rtengine.h"
#include "vm/interp/rtstackops.h"

namespace kvvm::rt::inplace {

inline constexpr std::int32_t kOperandWords[SM_OPCODE_COUNT] = {
#define SM_OPCODE(number, name, operands, effect) operands,
#include "vm/interp/smopcodes.inc"
#undef SM_OPCODE
};
// The longest instruction in words.
inline constexpr std::uint32_t kLongestInstruction =
    1 + static_cast<std::uint32_t>(*std::max_element(std::begin(kOperandWords), std::end(kOperandWords)));

// What the untraced loop does with an opcode word: call its handler, carry
// it out in place, or stop on a word beyond the table. One entry for every
// word, so that an opcode read from the code needs no range check.
enum InPlace : std::uint8_t {
  kByHandler,
  kReturn,
  kJumpTrue,
  kJumpFalse,
  kJump,
  kPushShort,  // SM_PUSH_CONST_INT, _UINT, _BOOL and _BYTE
  kPushLong,   // SM_PUSH_CONST_LONG, _ULONG and _FLOAT
  kPop,
  kPushLocal,    // SM_PUSH_LOCAL_VAR: the variable seam, then the handler's checks
  kPushLocalLv,  // SM_PUSH_LOCAL_VAR_LV: likewise
  kIntCompare,   // the integer comparisons
  kToLongLong,   // the integer conversions to longlong
  kIntStep,      // integer increments and decrements of a record named directly
  kIntCompound,  // integer compound assignments to a record named directly
  kIntArith,     // integer additions, subtractions and multiplications
  kLongLongCompound,  // longlong compound assignments in their common case
  kBeyondTable,
};
inline constexpr std::array<std::uint8_t, 0x10000> kInPlace = [] {
  std::array<std::uint8_t, 0x10000> t{};
  t[0] = kReturn;
  t[2] = kJumpTrue;
  t[3] = kJumpFalse;
  t[4] = kJump;
  t[50] = t[51] = t[60] = t[547] = kPushShort;
  t[52] = t[53] = t[55] = kPushLong;
  t[293] = kPop;
  t[30] = kPushLocal;
  t[285] = kPushLocalLv;
  t[519] = t[520] = t[521] = kLongLongCompound;
  for (std::uint16_t op = 0; op < SM_OPCODE_COUNT; ++op) {
    if (kvvm::rt::int_compare_of(op).kind != kvvm::rt::IntCompare::None) t[op] = kIntCompare;
    if (kvvm::rt::is_cnv_to_longlong(op)) t[op] = kToLongLong;
    if (kvvm::rt::int_step_of(op).mask) t[op] = kIntStep;
    if (kvvm::rt::int_compound_of(op).mask) t[op] = kIntCompound;
    if (kvvm::rt::int_arith_of(op).mask) t[op] = kIntArith;
  }
  for (std::size_t op = SM_OPCODE_COUNT; op < t.size(); ++op) t[op] = kBeyondTable;
  return t;
}();
// The in-place decoding of the integer comparisons, steps and compound
// assignments, by opcode.
template <typename T, typename F>
constexpr std::array<T, SM_OPCODE_COUNT> by_opcode(F of) {
  std::array<T, SM_OPCODE_COUNT> t{};
  for (std::uint16_t op = 0; op < SM_OPCODE_COUNT; ++op) t[op] = of(op);
  return t;
}
inline constexpr auto kIntCompares = by_opcode<kvvm::rt::IntCompareOp>(kvvm::rt::int_compare_of);
inline constexpr auto kIntSteps = by_opcode<kvvm::rt::IntStore>(kvvm::rt::int_step_of);
inline constexpr auto kIntCompounds = by_opcode<kvvm::rt::IntStore>(kvvm::rt::int_compound_of);
inline constexpr auto kIntAriths = by_opcode<kvvm::rt::IntArith>(kvvm::rt::int_arith_of);

}  // namespace kvvm::rt::inplace
