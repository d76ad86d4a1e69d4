#pragma once
// What the commonest opcodes do to the stack, shared by their handlers and
// by the run loop, which carries them out in place: the pushes of short and
// long constants and of local variables, the tests of the conditional jumps,
// and the common cases of the integer comparisons, conversions to longlong,
// increments, decrements, compound assignments and word-sized assignments.
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// SM_PUSH_LOCAL_VAR and SM_PUSH_LOCAL_VAR_LV: the new top slot t takes a
// copy of the variable's record, or names the record as an lvalue.
inline void put_var(OT_EXPR_SLOT* t, const OT_DATA_NODE* r, std::uint16_t groupId) {
  static_assert(sizeof(OT_DATA_NODE) == 16 && offsetof(OT_DATA_NODE, style) == 8);
  t->flags = 0;
  // The record as two words: a record whose value was just stored is read
  // without waiting for the store to reach the cache.
  std::uint64_t words[2];
  std::memcpy(&words[0], &r->value, 8);
  std::memcpy(&words[1], reinterpret_cast<const char*>(r) + 8, 8);
  std::memcpy(&t->node.value, &words[0], 8);
  std::memcpy(reinterpret_cast<char*>(&t->node) + 8, &words[1], 8);
  t->groupId = groupId;
}
inline void put_var_lv(OT_EXPR_SLOT* t, OT_DATA_NODE* r, std::uint16_t groupId) {
  static_assert(offsetof(OT_DATA_NODE, type) == offsetof(OT_DATA_NODE, style) + 2);
  t->node.value = ot_word(r);
  std::memcpy(&t->node.style, &r->style, 4);  // the style and the type
  t->groupId = groupId;
  t->flags = OT_SLOT_LVALUE;
}

// The integer comparisons (the INT, UINT, BOOL, LONG, ULONG and LONGLONG
// members of EQ, NE, GT, LT, GE and LE): what the slots compare and how.
enum class IntCompare : std::uint8_t { None, Int, UInt, Long, ULong, LongLong };
struct IntCompareOp {
  IntCompare kind = IntCompare::None;
  std::uint8_t rel = 0;  // 0 =, 1 <>, 2 >, 3 <, 4 >=, 5 <=
};
inline constexpr IntCompareOp int_compare_of(std::uint16_t op) {
  constexpr struct {
    std::uint16_t first;
    IntCompare kind;
  } runs[] = {{166, IntCompare::Int}, {167, IntCompare::UInt}, {168, IntCompare::Long}, {169, IntCompare::ULong},
              {174, IntCompare::Int}};  // boolean (= and <> only)
  constexpr std::uint16_t steps[6] = {0, 16, 32, 44, 56, 68};
  for (const auto& r : runs)
    for (std::uint8_t rel = 0; rel < (r.first == 174 ? 2 : 6); ++rel)
      if (op == r.first + steps[rel]) return {r.kind, rel};
  if (op >= 527 && op <= 532) return {IntCompare::LongLong, static_cast<std::uint8_t>(op - 527)};
  return {};
}
// The value an integer comparison of a kind other than LongLong reads from a record.
inline std::int64_t int_operand(const OT_DATA_NODE& n, IntCompare kind) {
  switch (kind) {
    case IntCompare::Int: return static_cast<std::int16_t>(n.value);
    case IntCompare::UInt: return static_cast<std::uint16_t>(n.value);
    case IntCompare::Long: return static_cast<std::int32_t>(n.value);
    default: return static_cast<std::uint32_t>(n.value);
  }
}
inline bool int_relation(std::int64_t a, std::int64_t b, std::uint8_t rel) {
  switch (rel) {
    case 0: return a == b;
    case 1: return a != b;
    case 2: return a > b;
    case 3: return a < b;
    case 4: return a >= b;
    default: return a <= b;
  }
}
// Replaces the left slot l with the comparison's boolean; r is the right slot.
inline void put_int_compare(OT_EXPR_SLOT* l, const OT_EXPR_SLOT* r, IntCompareOp c) {
  std::int64_t a, b;
  if (c.kind == IntCompare::LongLong) {
    std::memcpy(&a, l->room, 8);
    std::memcpy(&b, r->room, 8);
  } else {
    a = int_operand(l->node, c.kind);
    b = int_operand(r->node, c.kind);
  }
  const bool value = int_relation(a, b, c.rel);
  const bool null = ot_is_null(&l->node) || ot_is_null(&r->node);
  l->node = {value ? 1u : 0u, static_cast<std::uint16_t>(0x0500 | (null ? OT_STYLE_NULL : 0)), OT_BOOLEAN};
  l->flags = static_cast<std::uint8_t>(l->flags & ~(OT_SLOT_LVALUE | OT_SLOT_POOL_DATA));
}

// SM_CNV_INT_, _UINT_, _BYTE_, _LONG_ and _ULONG_TO_LONGLONG: the slot t
// holds the value widened in its room.
inline constexpr bool is_cnv_to_longlong(std::uint16_t op) { return (op >= 491 && op <= 494) || op == 564; }
inline void put_cnv_to_longlong(OT_EXPR_SLOT* t, std::uint16_t op) {
  const auto word = static_cast<std::uint32_t>(t->node.value);
  const std::int64_t v = op == 491   ? static_cast<std::int16_t>(word)
                         : op == 492 ? static_cast<std::uint16_t>(word)
                         : op == 493 ? static_cast<std::int32_t>(word)
                         : op == 494 ? static_cast<std::int64_t>(word)
                                     : static_cast<std::uint8_t>(word);
  std::memcpy(t->room, &v, 8);
  t->node = {ot_word(t->room), static_cast<std::uint16_t>(0x0D00 | (t->node.style & OT_STYLE_NULL)), OT_LONGLONG};
}

// The integer increments and decrements and compound assignments on a
// record named directly (mode 0): the opcode's width and operation.
struct IntStore {
  std::uint32_t mask = 0;  // 0: not such an opcode
  std::uint8_t op = 0;     // 0 add, 1 subtract, 2 multiply
};
inline constexpr IntStore int_step_of(std::uint16_t op) {
  constexpr std::uint32_t masks[4] = {0xFFFF, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu};  // INT, UINT, LONG, ULONG
  if (op >= 246 && op <= 249) return {masks[op - 246], 0};
  if (op >= 253 && op <= 256) return {masks[op - 253], 1};
  if (op == 571) return {0xFF, 0};
  if (op == 572) return {0xFF, 1};
  return {};
}
inline constexpr IntStore int_compound_of(std::uint16_t op) {
  constexpr std::uint32_t masks[4] = {0xFFFF, 0xFFFF, 0xFFFFFFFFu, 0xFFFFFFFFu};
  for (std::uint8_t k = 0; k < 3; ++k) {
    const std::uint16_t first = static_cast<std::uint16_t>(260 + 7 * k);
    if (op >= first && op < first + 4) return {masks[op - first], k};
    if (op == 574 + k) return {0xFF, k};
  }
  return {};
}
inline std::uint32_t int_combine(IntStore k, std::uint32_t a, std::uint32_t b) {
  const std::uint32_t r = k.op == 0 ? a + b : k.op == 1 ? a - b : a * b;
  return r & k.mask;
}
// The step's record c (mode 0) moved by one.
inline void put_int_step(OT_DATA_NODE* c, IntStore k) {
  const std::uint32_t v = int_combine({k.mask, 0}, static_cast<std::uint32_t>(c->value), k.op == 0 ? 1u : 0xFFFFFFFFu);
  c->value = (c->value & ~static_cast<std::uintptr_t>(k.mask)) | v;
}
// The compound assignment's record c (mode 0) combined with the value v.
inline void put_int_compound(OT_DATA_NODE* c, const OT_DATA_NODE& v, IntStore k) {
  const std::uint32_t r = int_combine(k, static_cast<std::uint32_t>(c->value), static_cast<std::uint32_t>(v.value));
  if (ot_is_null(&v)) c->style |= OT_STYLE_NULL;
  c->value = (c->value & ~static_cast<std::uintptr_t>(k.mask)) | r;
}
inline void put_int_compound(OT_DATA_NODE* c, const OT_EXPR_SLOT* v, IntStore k) { put_int_compound(c, v->node, k); }
// SM_ASSIGN_INT, _UINT, _ENUM, _BYTE, _LONG, _ULONG and _FLOAT: the bits of
// the record's word that the value replaces, 0 for any other opcode.
inline constexpr std::uint32_t word_assign_of(std::uint16_t op) {
  switch (op) {
    case 128:
    case 129:
    case 140: return 0xFFFF;
    case 573: return 0xFF;
    case 130:
    case 131:
    case 133: return 0xFFFFFFFFu;
    default: return 0;
  }
}
// The record r takes the value v in the bits of mask, and v's null flag.
inline void put_word_assign(OT_DATA_NODE* r, const OT_DATA_NODE& v, std::uint32_t mask) {
  r->value = (r->value & ~static_cast<std::uintptr_t>(mask)) | (v.value & mask);
  r->style = static_cast<std::uint16_t>((r->style & ~OT_STYLE_NULL) | (v.style & OT_STYLE_NULL));
}
// SM_ADD_, SM_SUB_ and SM_MULT_ of INT, UINT, BYTE, LONG and ULONG: the
// result's width, type and style, and the operation (0 add, 1 subtract, 2
// multiply). They neither raise nor halt: the value wraps, a null operand
// makes the result null.
struct IntArith {
  std::uint32_t mask = 0;  // 0: not such an opcode
  std::uint8_t op = 0;
  std::uint16_t type = 0;
  std::uint16_t style = 0;
};
inline constexpr IntArith int_arith_of(std::uint16_t op) {
  // Seven members per operation from 83: INT, UINT, LONG, ULONG, then three others.
  constexpr IntArith kinds[4] = {{0xFFFF, 0, OT_INTEGER, 0x0500},
                                 {0xFFFF, 0, OT_UINT, 0x0500},
                                 {0xFFFFFFFFu, 0, OT_LONG, 0x1D00},
                                 {0xFFFFFFFFu, 0, OT_ULONG, 0x1D00}};
  if (op >= 83 && op < 83 + 21 && (op - 83) % 7 < 4) {
    IntArith k = kinds[(op - 83) % 7];
    k.op = static_cast<std::uint8_t>((op - 83) / 7);
    return k;
  }
  if (op >= 565 && op <= 567) return {0xFF, static_cast<std::uint8_t>(op - 565), OT_BYTE, 0x0500};
  return {};
}
// The left slot l becomes the result of l and the right operand r. (Inline
// wherever it stands: a call would cost more than its dozen instructions.)
[[gnu::always_inline]] inline void put_int_arith(OT_EXPR_SLOT* l, const OT_DATA_NODE& r, IntArith k) {
  const bool null = ot_is_null(&l->node) || ot_is_null(&r);
  const std::uint32_t a = static_cast<std::uint32_t>(l->node.value) & k.mask;
  const std::uint32_t b = static_cast<std::uint32_t>(r.value) & k.mask;
  const std::uint32_t v = (k.op == 0 ? a + b : k.op == 1 ? a - b : a * b) & k.mask;
  l->node.value = (l->node.value & ~static_cast<std::uintptr_t>(k.mask)) | v;
  l->node.style = static_cast<std::uint16_t>(k.style | (null ? OT_STYLE_NULL : 0));
  l->node.type = k.type;
  l->flags = static_cast<std::uint8_t>(l->flags & ~OT_SLOT_LVALUE);
}
[[gnu::always_inline]] inline void put_int_arith(OT_EXPR_SLOT* l, const OT_EXPR_SLOT* r, IntArith k) {
  put_int_arith(l, r->node, k);
}

// SM_ADDASSIGN_, _SUBASSIGN_ and _MULTASSIGN_LONGLONG on a record named
// directly (mode 0) that holds its own block, with a value held in a block
// (not null, not a constant of the pool): false, and nothing done, in every other
// case and on overflow, which the handler reports.
[[gnu::always_inline]] inline bool longlong_compound_in_place(OT_DATA_NODE* c, const OT_EXPR_SLOT* v, std::uint16_t op) {
  if (!c || c->type != OT_LONGLONG || (c->style & (OT_STYLE_NULL | OT_STYLE_ARRAY | OT_STYLE_STORAGE)) != OT_STORE_POINTER ||
      !c->value)
    return false;
  const OT_DATA_NODE& n = v->node;
  if (n.type != OT_LONGLONG || (n.style & (OT_STYLE_NULL | OT_STYLE_STORAGE)) != OT_STORE_POINTER || !n.value)
    return false;
  std::int64_t a, b, r;
  std::memcpy(&a, reinterpret_cast<const void*>(c->value), 8);
  std::memcpy(&b, reinterpret_cast<const void*>(n.value), 8);
  const bool over = op == 519 ? __builtin_add_overflow(a, b, &r)
                    : op == 520 ? __builtin_sub_overflow(a, b, &r)
                                : __builtin_mul_overflow(a, b, &r);
  if (over) return false;
  std::memcpy(reinterpret_cast<void*>(c->value), &r, 8);
  return true;
}

}  // namespace kvvm::rt
