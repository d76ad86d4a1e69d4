#pragma once
// Assembler, disassembler and stack check of routine byte code.
//
// Assembly text, one instruction per line:
//   ; a comment (also "#" or "//" to the end of the line)
//   loop:                          a label: the byte offset of what follows
//   .line 12                       the next instruction begins source line 12
//   SM_PUSH_CONST_INT 5            an opcode (the "SM_" may be left out) and its operand words
//   SM_PUSH_CONST_LONG 70000L      a number with L: a 32-bit value, two words, low word first
//   SM_JUMPFALSE loop              a label: the byte offset of its instruction
//   SM_PUSH_CONST_STRING str:"hi"  a constant of the routine's pool (two words)
// Operands are separated by blanks or commas. A number without L is one
// word (-32768 to 65535). Constant operands (two words each): str:"text",
// dbl:1.5 and i64:7 in the routine's own pool, gstr:, gdbl:, gi64: in the
// group's pool (bit 31 set), sql:NAME the record of the group's embedded
// SQL statement of that name (in the group's pool), gcall:"routine" or
// gcall:"class.routine" the call constant of an object call (in the group's
// pool; argument types after the name, gcall:"class.routine(long,string)",
// pick that overload, else the first of the name is called; a system class's method of
// an object of that class by its name, or by its number, gcall:"rpobject.#22", when it has
// none), gfield:"field" or gfield:"class.field" a field reference (the
// field's name and its index in the class's instance image), gcreate:"class"
// what an object creation names (the class's name and class word). Name operands (one word): class:NAME,
// local:NAME, shared:NAME, global:NAME, module:NAME, vt:NAME (vt:"class.method"
// of a system class gives the method's routine number, argument types after
// the name picking the overload, as gcall: does), item:NAME the value of an
// item of a system enumeration. Every instruction must get exactly its
// opcode's number of operand words.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/libbuilder/opcodes.h"

namespace kvbuild {

struct LineEntry {
  std::uint16_t line;
  std::uint16_t offset;  // byte offset of the line's first instruction
  bool operator==(const LineEntry&) const = default;
};

struct Instruction {
  std::uint32_t offset;  // in bytes from the start of the code
  std::uint16_t opcode;
  std::vector<std::uint16_t> operands;
  bool operator==(const Instruction&) const = default;
};

// Answers the constant and name operands; a null answer is an error.
class AsmResolver {
 public:
  virtual ~AsmResolver() = default;
  // kind: "str", "gstr", "dbl", "gdbl", "i64", "gi64"; text: what follows the
  // colon, a string literal already decoded. The 32-bit constant reference.
  virtual std::optional<std::uint32_t> constant(std::string_view kind, std::u16string_view text) = 0;
  // kind: "class", "local", "shared", "global", "module", "vt".
  virtual std::optional<std::uint16_t> name(std::string_view kind, std::u16string_view name) = 0;
  // Why the last null answer was given ("no function f(long) in w_main"),
  // or empty when there is nothing more to say than that it failed.
  virtual std::string refusal() const { return {}; }
  // A refusal of a whole call instruction (its operands resolved), such as
  // an argument count that differs from the called routine's, or empty.
  // class_word is the class that the last SM_PUSH_FUNC_CLASS pushed.
  virtual std::string check_call(std::uint16_t opcode, std::span<const std::uint16_t> operands,
                                 std::optional<std::uint16_t> class_word) {
    (void)opcode;
    (void)operands;
    (void)class_word;
    return {};
  }
};

struct Assembled {
  std::vector<std::uint16_t> code;
  std::vector<LineEntry> lines;
  std::vector<Instruction> instructions;
};

// Null on an error, with "line N: reason" in *error and N in *error_line when
// given. The resolver may be null when the text uses no constant or name
// operands.
std::optional<Assembled> assemble(std::string_view text, AsmResolver* resolver, std::string* error,
                                  std::size_t* error_line = nullptr);

// The kinds of constant and name operands, each with what it stands for, in
// the order the reference lists them.
struct OperandKind {
  const char* kind;
  bool constant;  // a constant of two words, else a name of one word
  const char* meaning;
};
std::span<const OperandKind> operand_kinds();

// The instructions of a code block; null when a word is no opcode or an
// instruction runs past the end.
std::optional<std::vector<Instruction>> disassemble(std::span<const std::uint16_t> code, std::string* error);
// "SM_NAME 1, 2" (operands in decimal).
std::string format_instruction(const Instruction& instruction);
// One line per instruction, "offset: SM_NAME operands", with ".line N"
// before the instructions that begin a line; text that assemble() reads back
// (offsets as comments).
std::string disassembly_text(std::span<const std::uint16_t> code, std::span<const LineEntry> lines);

struct StackCheck {
  bool ok = false;
  std::uint16_t max_depth = 0;
  std::string error;
};

// Follows every path of the code from depth 0 with the handlers' real stack
// effects: jumps, SM_GOSUB and the catch and finally locations of
// SM_PUSH_TRY. Refuses code whose depth goes below 0, differs between two
// paths that meet, is not 0 at SM_RETURN or at the end of the code, or
// which jumps outside the instructions.
StackCheck check_stack(std::span<const std::uint16_t> code);

// UTF-8 to UTF-16 (invalid bytes become U+FFFD) and back.
std::u16string utf16_of(std::string_view utf8);
std::string utf8_of(std::u16string_view utf16);

}  // namespace kvbuild
