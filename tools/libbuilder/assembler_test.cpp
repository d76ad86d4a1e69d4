/*
 * Runs small assembly texts through the assembler, the disassembler and the stack check.
 * must_assemble() turns a text into words, which the tests compare with hand-counted values, feed
 * back through disassembly or pass to check_stack(). No test gives a resolver, so texts that must
 * assemble use just opcodes, numbers and labels. The refusal tables look for a fragment of each
 * message, so a reworded message has to keep it.
 */
#include "tools/libbuilder/assembler.h"

#include <gtest/gtest.h>

namespace kvbuild {
namespace {

using Words = std::vector<std::uint16_t>;

// A failed assembly is reported but does not stop the test, which goes on with empty code.
// check_stack() accepts empty code.
Assembled must_assemble(const std::string& text) {
  std::string error;
  auto a = assemble(text, nullptr, &error);
  EXPECT_TRUE(a) << error;
  return a ? *a : Assembled{};
}

TEST(Assembler, LabelsFixupsAndWideOperands) {
  Assembled a = must_assemble(R"(
    ; try { x = 70000 } finally { }
        SM_PUSH_TRY catch, fin        ; forward labels
    .line 3
        PUSH_CONST_LONG 70000L        ; "SM_" may be left out; two words, low first
        SM_POP
        SM_GOSUB fin
        SM_POP_TRY
        SM_JUMP done
    catch:
        SM_GOSUB fin
        SM_POP_TRY
        SM_JUMP done
    fin:
        SM_RETURN_SUB
    done: SM_PUSH_CONST_INT -1
        SM_POP
        SM_RETURN
  )");
  // Labels become byte offsets, two bytes per word: catch is word 12, so 24, fin is word 17, so
  // 34, and done is word 18, so 36. 70000 is 0x11170, stored as 0x1170 and then 1.
  EXPECT_EQ(a.code, (Words{485, 24, 34, 52, 0x1170, 0x0001, 293, 489, 34, 486, 4, 36,
                           489, 34, 486, 4, 36, 490, 50, 0xFFFF, 293, 0}));
  EXPECT_EQ(a.lines, (std::vector<LineEntry>{{3, 6}}));
  // Disassembly gives the same instruction list back.
  std::string error;
  auto list = disassemble(a.code, &error);
  ASSERT_TRUE(list) << error;
  EXPECT_EQ(*list, a.instructions);
  // And the disassembly text assembles to the same words.
  EXPECT_EQ(must_assemble(disassembly_text(a.code, a.lines)).code, a.code);
  StackCheck check = check_stack(a.code);
  EXPECT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.max_depth, 1);
}

TEST(Assembler, Refusals) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"SM_NOSUCH", "unknown opcode"},
      {"SM_PUSH_CONST_INT", "takes 1 operand word(s), 0 given"},
      {"SM_PUSH_CONST_INT 1L", "takes 1 operand word(s), 2 given"},
      {"SM_PUSH_CONST_INT 65536", "does not fit a word"},
      {"SM_JUMP nowhere", "undefined label"},
      {"a: a: SM_RETURN", "defined twice"},
      {"SM_PUSH_CONST_STRING str:\"x\"", "need a group"},
      {"SM_PUSH_CONST_STRING str:\"x", "unterminated"},
      {".line", "one number"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(assemble(c.text, nullptr, &error)) << c.text;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.text << ": " << error;
    EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
  }
}

TEST(Disassembler, RefusesWordsThatAreNoInstructions) {
  std::string error;
  EXPECT_FALSE(disassemble(Words{583}, &error));
  EXPECT_FALSE(disassemble(Words{52, 1}, &error));  // SM_PUSH_CONST_LONG needs two operand words
  EXPECT_NE(error.find("runs past the end"), std::string::npos);
}

TEST(StackCheck, RefusesUnbalancedCode) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"SM_PUSH_CONST_INT 1\nSM_RETURN", "depth 1 at SM_RETURN"},
      {"SM_PUSH_CONST_INT 1", "at the end of the code"},
      {"SM_POP", "below 0"},
      {"SM_FREE", "below 0"},  // its real effect, not the table's 0
      {"SM_PUSH_CONST_BOOL 1\nSM_JUMPFALSE l\nSM_PUSH_CONST_INT 1\nl: SM_POP\nSM_RETURN", "meet"},
      {"SM_JUMP 3", "not an instruction"},
      {"SM_DBSELECTCLOB 0 0 0 0 0", "no stack effect"},
      // A concatenation leaves its operands: the pop that follows drops them
      // and pushes the joined value.
      {"SM_PUSH_CONST_INT 1\nSM_PUSH_CONST_INT 2\nSM_CAT_STRING\nSM_STORE_RETURN_VAL 1\nSM_RETURN",
       "depth 1 at SM_RETURN"},
  };
  for (const Case& c : cases) {
    // Each text has to assemble, so that the refusal comes from the stack check. A plain number
    // such as 3 gets past the assembler as a jump target.
    Assembled a = must_assemble(c.text);
    StackCheck check = check_stack(a.code);
    EXPECT_FALSE(check.ok) << c.text;
    EXPECT_NE(check.error.find(c.reason), std::string::npos) << c.text << ": " << check.error;
  }
}

TEST(StackCheck, MaximumDepthOverAllPaths) {
  Assembled a = must_assemble(R"(
        SM_PUSH_CONST_BOOL 1
        SM_JUMPTRUE deep
        SM_PUSH_CONST_INT 1
        SM_POP
        SM_JUMP out
    deep:
        SM_PUSH_CONST_INT 1
        SM_PUSH_CONST_INT 2
        SM_PUSH_CONST_INT 3
        SM_POP_N_TIMES 3          ; 3 dropped, the result slot pushed
        SM_POP
    out:
  )");
  // Label out stands at the end of the code with no instruction after it; both paths arrive there
  // at depth 0.
  StackCheck check = check_stack(a.code);
  ASSERT_TRUE(check.ok) << check.error;
  // The deep path holds three values at once. SM_POP_N_TIMES drops them before it pushes its
  // result, so the depth never reaches 4.
  EXPECT_EQ(check.max_depth, 3);
  EXPECT_TRUE(check_stack(Words{}).ok);
}

}  // namespace
}  // namespace kvbuild
