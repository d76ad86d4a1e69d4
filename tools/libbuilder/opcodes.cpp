#include "tools/libbuilder/opcodes.h"

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kvbuild {
namespace {

constexpr OpcodeInfo kTable[] = {
#define KV_OPCODE(number, name, operands, effect) {number, #name, operands, effect},
#include "tools/libbuilder/opcode_table.inc"
#undef KV_OPCODE
};
static_assert(sizeof(kTable) / sizeof(kTable[0]) == kOpcodeCount);

constexpr bool numbered_in_order() {
  for (std::uint16_t i = 0; i < kOpcodeCount; ++i) {
    if (kTable[i].number != i) return false;
  }
  return true;
}
static_assert(numbered_in_order(), "the table rows must be in opcode order");

// Opcode numbers used by the formulas and the overrides.
enum : std::uint16_t {
  kStoreReturnVal = 1,
  kDbOpen = 10,
  kDbDelete = 11,
  kDbUpdate = 12,
  kDbExecute = 13,
  kDbFetch = 14,
  kDbInsert = 15,
  kDbSelect = 16,
  kDbExecuteDyn = 21,
  kDbOpenDyn = 23,
  kDbExecDynProc = 24,
  kDbSelectBlob = 26,
  kDbUpdateBlob = 27,
  kDivInt = 104,
  kDivUint = 105,
  kDivLong = 106,
  kDivUlong = 107,
  kDotLv = 290,
  kFree = 294,
  kPopNTimes = 315,
  kBlob = 397,
  kTransformBoundedToBounded = 427,
  kTransformUnboundedToBounded = 429,
  kCalcComplexArrayBound = 433,
  kBuildUnboundedArraylist = 434,
  kBuildBoundedArraylist = 435,
  kLowerBound = 440,
  kUpperBound = 441,
  kDbDeleteWithCurs = 450,
  kDbUpdateWithCurs = 455,
  kTransformAnyToBounded = 458,
  kDivLonglong = 508,
  kDivByte = 568,
};

}  // namespace

const OpcodeInfo* opcode_info(std::uint16_t opcode) { return opcode < kOpcodeCount ? &kTable[opcode] : nullptr; }

std::span<const OpcodeInfo> opcode_table() { return {kTable, kOpcodeCount}; }

std::optional<std::uint16_t> opcode_by_name(std::string_view name) {
  static const std::unordered_map<std::string_view, std::uint16_t> index = [] {
    std::unordered_map<std::string_view, std::uint16_t> m;
    for (const OpcodeInfo& row : kTable) m.emplace(row.name, row.number);
    return m;
  }();
  auto it = index.find(name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

std::optional<int> table_stack_effect(std::span<const std::uint16_t> instruction) {
  if (instruction.empty()) return std::nullopt;
  const OpcodeInfo* row = opcode_info(instruction[0]);
  if (!row || instruction.size() < 1u + row->operands) return std::nullopt;
  if (row->table_effect != kComputedEffect) return row->table_effect;
  auto op = [&](int i) { return static_cast<int>(instruction[i]); };
  switch (row->number) {
    case kStoreReturnVal:
      return op(1) != 0 ? -1 : 0;
    case kDbOpen:
    case kDbExecute:
      return -2 - op(1);
    case kDbDelete:
    case kDbUpdate:
    case kDbInsert:
    case kDbExecuteDyn:
      return -1 - op(3);
    case kDbFetch:
    case kDbOpenDyn:
    case kDbExecDynProc:
    case kDbUpdateBlob:
    case kDbDeleteWithCurs:
    case kDbUpdateWithCurs:
      return -2 - op(3);
    case kDbSelect:
    case kDbSelectBlob:
      return -1 - op(3) - op(4);
    case kPopNTimes:
      return 1 - op(1);
    case kTransformBoundedToBounded:
    case kTransformUnboundedToBounded:
    case kTransformAnyToBounded:
      return -2 * op(2);
    case kCalcComplexArrayBound:
      return op(3) != 0 ? -3 : -2;
    case kBuildUnboundedArraylist:
    case kBuildBoundedArraylist:
      return 1 - op(3);
    case kLowerBound:
    case kUpperBound:
      return op(1) == 2 ? -1 : 0;
    default:
      return std::nullopt;  // SM_DBSELECTCLOB and SM_DBUPDATECLOB have no formula
  }
}

bool has_effect_override(std::uint16_t opcode) {
  switch (opcode) {
    case kFree:
    case kDotLv:
    case kBlob:
      return true;
    default:
      return false;
  }
}

std::optional<int> real_stack_effect(std::span<const std::uint16_t> instruction) {
  std::optional<int> effect = table_stack_effect(instruction);
  if (!effect) return effect;
  switch (instruction[0]) {
    case kFree:  // drops the top slot after freeing its value
      return -1;
    case kDotLv:  // reference kind 0 drops both operands and pushes nothing
      return instruction[1] == 0 ? -2 : -1;
    case kBlob:  // the two-argument form pops the encoding
      return instruction[2] == 2 ? -1 : 0;
    default:
      return effect;
  }
}

std::string stack_effect_text(std::uint16_t opcode) {
  const OpcodeInfo* row = opcode_info(opcode);
  if (!row) return {};
  // Operand words are op1, op2, ... after the opcode word; each formula is
  // the one table_stack_effect and real_stack_effect compute.
  switch (opcode) {
    case kStoreReturnVal: return "-1 when op1 != 0, else 0";
    case kDbOpen:
    case kDbExecute: return "-2 - op1";
    case kDbDelete:
    case kDbUpdate:
    case kDbInsert:
    case kDbExecuteDyn: return "-1 - op3";
    case kDbFetch:
    case kDbOpenDyn:
    case kDbExecDynProc:
    case kDbUpdateBlob:
    case kDbDeleteWithCurs:
    case kDbUpdateWithCurs: return "-2 - op3";
    case kDbSelect:
    case kDbSelectBlob: return "-1 - op3 - op4";
    case kPopNTimes: return "1 - op1";
    case kTransformBoundedToBounded:
    case kTransformUnboundedToBounded:
    case kTransformAnyToBounded: return "-2 * op2";
    case kCalcComplexArrayBound: return "-3 when op3 != 0, else -2";
    case kBuildUnboundedArraylist:
    case kBuildBoundedArraylist: return "1 - op3";
    case kLowerBound:
    case kUpperBound: return "-1 when op1 == 2, else 0";
    case kFree: return "-1";
    case kDotLv: return "-2 when op1 == 0, else -1";
    case kBlob: return "-1 when op2 == 2, else 0";
    default: break;
  }
  if (row->table_effect == kComputedEffect) return "not known";
  return row->table_effect > 0 ? "+" + std::to_string(row->table_effect) : std::to_string(row->table_effect);
}

}  // namespace kvbuild
