#pragma once
// The byte-code instruction set as the builder knows it: number, name,
// operand word count and stack effect of each of the 583 opcodes, and the
// stack effect of one instruction with its operands.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kvbuild {

inline constexpr std::uint16_t kOpcodeCount = 583;
// The table's stack effect of opcodes whose effect depends on their operands.
inline constexpr std::int16_t kComputedEffect = 256;

struct OpcodeInfo {
  std::uint16_t number;
  const char* name;
  std::uint8_t operands;      // operand words after the opcode word, 0 to 5
  std::int16_t table_effect;  // -3 to 2, or kComputedEffect
};

// The row of an opcode, or null for a number beyond the table.
const OpcodeInfo* opcode_info(std::uint16_t opcode);
// The opcode of a name ("SM_RETURN"); names compare exactly.
std::optional<std::uint16_t> opcode_by_name(std::string_view name);
// All rows, in opcode order.
std::span<const OpcodeInfo> opcode_table();

// The stack effect of the instruction whose words (opcode first, then its
// operand words) are given, as the interpreter's table and its formulas give
// it: the table value, or for the computed rows the value of the operands.
// Null for an unknown opcode, for too few words, and for the two rows that
// have no formula (SM_DBSELECTCLOB, SM_DBUPDATECLOB).
std::optional<int> table_stack_effect(std::span<const std::uint16_t> instruction);

// The change in stack depth that the handler really makes. It differs from
// the table for a few opcodes whose handlers do something else than their
// row says; every other instruction has its table effect.
std::optional<int> real_stack_effect(std::span<const std::uint16_t> instruction);

// True when the handler's real effect is not the table's for some operands.
bool has_effect_override(std::uint16_t opcode);

// The stack effect of an opcode as the reference writes it: "+1", "-2", "0",
// or for one that depends on its operands the formula over them ("1 - op1"
// for SM_POP_N_TIMES), the handler's real effect where it differs.
std::string stack_effect_text(std::uint16_t opcode);

}  // namespace kvbuild
