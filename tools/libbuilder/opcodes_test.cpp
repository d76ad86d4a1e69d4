/*
 * Checks the opcode table from the whole down to single instructions: first the totals and the
 * lookups by number and by name, then the stack effect that the table gives for an instruction,
 * then the effect that its handler has. An instruction is passed as a vector of words, with the
 * opcode first and its operand words after it, because some effects depend on the operands.
 */
#include "tools/libbuilder/opcodes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace kvbuild {
namespace {

TEST(OpcodeTable, HistogramsOfOperandCountsAndStackEffects) {
  std::map<int, int> operands, effects;
  std::set<std::string> names;
  for (const OpcodeInfo& row : opcode_table()) {
    ++operands[row.operands];
    ++effects[row.table_effect];
    // insert reports false for a name already seen, so a duplicate fails here. The next check
    // relies on unique names, since one name can lead back to one number alone.
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    EXPECT_EQ(opcode_by_name(row.name), row.number);
  }
  EXPECT_EQ(opcode_table().size(), 583u);
  // The counts in each histogram add up to the 583 rows, so changing the operand count of one row
  // moves two of these numbers: one bin loses a row and another gains it.
  EXPECT_EQ(operands, (std::map<int, int>{{0, 227}, {1, 204}, {2, 106}, {3, 30}, {4, 11}, {5, 5}}));
  EXPECT_EQ(effects, (std::map<int, int>{{-3, 4}, {-2, 49}, {-1, 229}, {0, 214}, {1, 60}, {2, 1}, {256, 26}}));
}

TEST(OpcodeTable, RowsOfEachFamily) {
  struct Row {
    const char* name;
    std::uint16_t number;
    int operands;
    int effect;
  } rows[] = {
      {"SM_RETURN", 0, 0, 0},           {"SM_PUSH_TRY", 485, 2, 0},        {"SM_GOSUB", 489, 1, 0},
      {"SM_PUSH_CONST_LONG", 52, 2, 1}, {"SM_ARRAY_BOUND_INFO", 439, 4, 2}, {"SM_EQ_STRING", 173, 2, -1},
      {"SM_ADD_INT", 83, 0, -1},        {"SM_NEGATE_BYTE", 570, 0, 0},      {"SM_ASSIGN_ANY", 345, 2, -2},
      {"SM_INCR_LONGLONG", 522, 2, -1}, {"SM_CNV_LONGLONG_TO_BYTE", 556, 1, 0},
      {"SM_CNV_STRING_TO_BOUNDED_CHARARRAY", 465, 2, -2},                 {"SM_DOTFUNCCALL", 44, 4, 0},
      {"SM_CLASS_CALL", 445, 3, -1},    {"SM_EVENTCALL", 19, 5, 0},         {"SM_DOT_FLD_UPDATE_INDEX_RP", 464, 0, -2},
      {"SM_DBPREPARE", 22, 0, -3},      {"SM_MOD_LONG", 467, 0, -1},        {"SM_BLOB", 397, 2, 0},
      {"SM_GLOBFUNCCALL", 41, 3, 0},    {"SM_TRANSFORM_ARRAYLIST_TO_BOUNDED", 437, 5, 0},
  };
  for (const Row& r : rows) {
    const OpcodeInfo* info = opcode_info(r.number);
    // Stops the test on a null row, because the checks after it read through the pointer.
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, r.name);
    EXPECT_EQ(info->operands, r.operands) << r.name;
    EXPECT_EQ(info->table_effect, r.effect) << r.name;
  }
  EXPECT_EQ(opcode_info(583), nullptr);
  EXPECT_EQ(opcode_by_name("SM_NOPE"), std::nullopt);
}

TEST(OpcodeTable, ComputedStackEffects) {
  // The effect can depend on the operand words: 315 with 3 gives 1 - 3 = -2, and 16 with 2 inputs
  // and 3 targets gives -(1 + 2 + 3) = -6. An empty effect means that none can be computed.
  struct Case {
    std::vector<std::uint16_t> words;
    std::optional<int> effect;
  } cases[] = {
      {{315, 3}, -2},             // SM_POP_N_TIMES 3
      {{315, 0}, 1},              // SM_POP_N_TIMES 0 pushes the result slot
      {{1, 0}, 0},                // SM_STORE_RETURN_VAL without a value
      {{1, 1}, -1},
      {{10, 2}, -4},              // SM_DBOPEN with 2 inputs
      {{16, 0, 0, 2, 3}, -6},     // SM_DBSELECT: transaction, 2 inputs, 3 targets
      {{14, 0, 0, 3}, -5},        // SM_DBFETCH
      {{427, 0, 2, 0, 0, 0}, -4}, // SM_TRANSFORM_BOUNDED_TO_BOUNDED over 2 dimensions
      {{433, 3, 0, 1}, -3},       // SM_CALC_COMPLEX_ARRAY_BOUND accumulating
      {{433, 3, 0, 0}, -2},
      {{435, 0, 0, 2, 5, 0}, -1}, // SM_BUILD_BOUNDED_ARRAYLIST of 2 values
      {{440, 2, 0}, -1},          // SM_LOWERBOUND with a dimension
      {{441, 1, 0}, 0},
      {{28, 0, 0, 0, 0, 0}, std::nullopt},  // SM_DBSELECTCLOB has no formula
      {{29, 0, 0, 0, 0}, std::nullopt},
      {{315}, std::nullopt},      // too few words
      {{600}, std::nullopt},      // no opcode
  };
  for (const Case& c : cases) {
    // 600 has no row to take a name from, so a failure of that case is labelled with the name of
    // opcode 0.
    EXPECT_EQ(table_stack_effect(c.words), c.effect) << opcode_info(c.words[0] < 583 ? c.words[0] : 0)->name;
  }
}

TEST(OpcodeTable, RealEffectsWhereHandlersDifferFromTheTable) {
  using W = std::vector<std::uint16_t>;
  // Both values are asserted, 0 from the table and -1 from the handler, so the two functions must
  // go on giving different answers for this opcode.
  EXPECT_EQ(table_stack_effect(W{294}), 0);  // SM_FREE
  EXPECT_EQ(real_stack_effect(W{294}), -1);
  for (std::uint16_t div : {104, 105, 106, 107, 508, 568}) {  // the integer divisions divide and pop
    EXPECT_EQ(table_stack_effect(W{div}), -1);
    EXPECT_EQ(real_stack_effect(W{div}), -1);
  }
  EXPECT_EQ(real_stack_effect(W{290, 0}), -2);  // SM_DOT_LV with kind 0 pushes nothing
  EXPECT_EQ(real_stack_effect(W{290, 1}), -1);
  // The last operand word decides: 2 leaves the stack one lower than 1 does, while the table row
  // of 397 says 0.
  EXPECT_EQ(real_stack_effect(W{397, 0, 2}), -1);  // SM_BLOB with an encoding argument
  EXPECT_EQ(real_stack_effect(W{397, 0, 1}), 0);
  EXPECT_EQ(real_stack_effect(W{83}), -1);  // everything else: the table
  EXPECT_EQ(real_stack_effect(W{315, 3}), -2);
}

}  // namespace
}  // namespace kvbuild
