#include "vm/interp/rtengine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "base/trace/shdbg.h"
#include "tools/libbuilder/opcodes.h"
#include "vm/interp/rt_testing.h"
#include "vm/interp/rtdebug.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/obvalue.h"

namespace rttest {
namespace {

std::string narrow(const char16_t* t) { return std::string(t, t + std::char_traits<char16_t>::length(t)); }

TEST(OpcodeTable, MatchesTheBuildersTranscription) {
  auto theirs = kvbuild::opcode_table();
  ASSERT_EQ(theirs.size(), SM_OPCODE_COUNT);
  std::map<int, int> operands, effects;
  for (std::uint16_t op = 0; op < SM_OPCODE_COUNT; ++op) {
    EXPECT_EQ(narrow(rt_pcode_name_index(op)), theirs[op].name) << op;
    EXPECT_EQ(rt_semfun_args_index(op), theirs[op].operands) << op;
    EXPECT_EQ(SM_OPCODE_TABLE[op].effect, theirs[op].table_effect) << op;
    EXPECT_NE(SM_OPCODE_TABLE[op].handler, nullptr);
    operands[SM_OPCODE_TABLE[op].operands]++;
    effects[SM_OPCODE_TABLE[op].effect]++;
  }
  EXPECT_EQ(operands, (std::map<int, int>{{0, 227}, {1, 204}, {2, 106}, {3, 30}, {4, 11}, {5, 5}}));
  EXPECT_EQ(effects, (std::map<int, int>{{-3, 4}, {-2, 49}, {-1, 229}, {0, 214}, {1, 60}, {2, 1}, {256, 26}}));
  EXPECT_EQ(narrow(rt_pcode_name_index(0)), "SM_RETURN");
  EXPECT_EQ(rt_pcode_name_index(583), nullptr);
}

class StackEffects : public InterpTest {};

TEST_F(StackEffects, ComputedEffects) {
  struct Case {
    std::vector<std::uint16_t> words;
    int effect;
  } cases[] = {
      {{315, 3}, -2},        {{315, 0}, 1},  {{10, 2}, -4},        {{16, 0, 0, 2, 1}, -4},
      {{440, 2, 0}, -1},     {{440, 1, 0}, 0}, {{1, 1}, -1},        {{1, 0}, 0},
      {{433, 0, 0, 1}, -3},  {{427, 0, 3, 0, 0, 0}, -6}, {{435, 0, 0, 4, 0, 0}, -3}, {{293}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ob_get_pcode_stack_effect(s_, c.words.data()), c.effect) << c.words[0];
  std::uint16_t clob[] = {28, 0, 0, 0, 0};
  EXPECT_EQ(ob_get_pcode_stack_effect(s_, clob), 256);
  ASSERT_EQ(objects_.internalErrors.size(), 1u);
  EXPECT_EQ(objects_.internalErrors[0], u"Missing case in ob_get_pcode_stack_effect");
}

class RunLoop : public InterpTest {};

TEST_F(RunLoop, EndsAndResults) {
  kvvm::rt::PcodeBlock empty{};
  EXPECT_EQ(rt_run_pcode(s_, nullptr, &empty), 0);
  EXPECT_EQ(run("SM_PUSH_CONST_INT 1\nSM_POP\n"), 0);  // off the end
  EXPECT_EQ(run("SM_RETURN\nSM_PUSH_CONST_INT 1\n"), 0);
  EXPECT_EQ(depth(), 0u);
  // A handler that stops: a variable that does not exist.
  EXPECT_EQ(run("SM_PUSH_LOCAL_VAR 7\nSM_RETURN\n"), RT_RUN_STOPPED);
  // An obsolete opcode raises 25010 and stops.
  EXPECT_EQ(run("SM_NOOP\n"), RT_RUN_STOPPED);
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{25010});
  // An SQL opcode in a program without the SQL run time: an internal check and a stop.
  EXPECT_EQ(run("SM_PUSH_CONST_INT 65\nSM_DBCOMMIT\n"), RT_RUN_STOPPED);
  EXPECT_EQ(objects_.internalErrors.back(), u"Opcode not built: SM_DBCOMMIT");
  // Halted at entry, nothing run.
  s_->haltFlag = 1;
  EXPECT_EQ(rt_run_pcode(s_, nullptr, &empty), RT_RUN_HALTED);
  EXPECT_EQ(run("SM_PUSH_CONST_INT 1\nSM_POP\n"), RT_RUN_STOPPED);
  s_->haltFlag = 0;
  EXPECT_EQ(kvvm::rt::task_slots().task[0], nullptr);
}

TEST_F(RunLoop, UncaughtExceptionLeavesTheRoutineWithANullAnyResult) {
  rt_.raisePending = true;
  rt_.errorAnswer = 1;
  kvvm::ot::push_call_record(s_, nullptr);
  kvvm::ot::state(s_).returnSet = 0;  // as a previous reader left it
  EXPECT_EQ(run("SM_PUSH_PARENT\nSM_POP\nSM_RETURN\n"), 0);  // no current object: 20502
  EXPECT_EQ(rt_.errors, std::vector<std::int32_t>{20502});
  EXPECT_NE(kvvm::rt::run_context(s_).pendingException, nullptr);
  kvvm::ot::pop_call_record(s_);
  OT_EXPR_SLOT* r = ot_get_call_result(s_, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->node.type, OT_ANY);  // not void
  kvvm::rt::run_context(s_).pendingException = nullptr;
}

TEST_F(RunLoop, StackGrowthKeepsInlineValues) {
  make_stack(2);
  OT_DATA_NODE d = owned_double(2.25);
  ot_copy_stack_value(s_, &d, 3, 0);
  ot_free_val_ptr(s_, &d);
  OT_EXPR_SLOT* before = slot(0);
  EXPECT_EQ(run("SM_RETURN\n", 200), 0);
  EXPECT_GE(s_->exprStackSize, 201u);
  OT_EXPR_SLOT* now = static_cast<OT_EXPR_SLOT*>(s_->exprStackBase);
  EXPECT_NE(now, before);
  EXPECT_EQ(now->node.value, ot_word(now->room));
  EXPECT_EQ(ot_get_double_value(s_, &now->node), 2.25);
  EXPECT_EQ(depth(), 1u);
}

void* refuse_realloc(ob_this*, void*, std::uint32_t) { return nullptr; }

TEST_F(RunLoop, AFailedGrowthKeepsTheOldStackAndFailsTheCall) {
  make_stack(2);
  void* base = s_->exprStackBase;
  kvvm::rt::Seams refusing = fake_rt_seams();
  refusing.realloc_stack = refuse_realloc;
  kvvm::rt::install_seams(&refusing);
  EXPECT_EQ(run("SM_PUSH_CONST_INT 1\nSM_POP\n", 50), RT_RUN_STOPPED);
  kvvm::rt::install_seams(&fake_rt_seams());
  EXPECT_EQ(s_->exprStackBase, base);
  EXPECT_EQ(s_->exprStackSize, 2u);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(run("SM_PUSH_CONST_INT 1\nSM_POP\n", 50), 0);  // grows now
  EXPECT_GE(s_->exprStackSize, 52u);
}

TEST_F(RunLoop, SlowLoopTracesEveryInstruction) {
  std::string path = ::testing::TempDir() + "rt_trace_" + std::to_string(::getpid()) + ".txt";
  std::remove(path.c_str());
  s_->trace = sh_dbg_init(storage_);
  std::u16string wpath(path.begin(), path.end());
  sh_dbg_outfile(s_->trace, wpath.c_str());
  sh_dbg_set(s_->trace, 34);
  sh_dbg_on(s_->trace);
  EXPECT_EQ(run(".line 7\nSM_PUSH_CONST_LONG 65539L\n.line 8\nSM_POP\nSM_JUMP end\nend:\nSM_RETURN\n"), 0);
  sh_dbg_off(s_->trace);
  sh_dbg_term(s_->trace);
  s_->trace = nullptr;
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  in.close();
  std::remove(path.c_str());
  std::string text;
  for (char c : all.str())
    if (c) text += c;  // the trace file is UTF-16
  EXPECT_NE(text.find("Executing pcode #0 (SM_PUSH_CONST_LONG 3\t1)\tat line\t7"), std::string::npos) << text;
  EXPECT_NE(text.find("Executing pcode #6 (SM_POP) at line 8"), std::string::npos) << text;
  EXPECT_NE(text.find("Executing pcode #8 (SM_JUMP 12) at\tline 8"), std::string::npos) << text;
  EXPECT_NE(text.find("Executing pcode #12 (SM_RETURN) at line 8"), std::string::npos) << text;
  EXPECT_EQ(rt_.hookCalls, 4);
}

// Class 31 alone takes the slow loop too and writes one line each time the
// source line changes.
TEST_F(RunLoop, LineTraceWritesEachNewLineOnce) {
  std::string path = ::testing::TempDir() + "rt_trace31_" + std::to_string(::getpid()) + ".txt";
  std::remove(path.c_str());
  s_->trace = sh_dbg_init(storage_);
  std::u16string wpath(path.begin(), path.end());
  sh_dbg_outfile(s_->trace, wpath.c_str());
  sh_dbg_set(s_->trace, 31);
  sh_dbg_on(s_->trace);
  EXPECT_EQ(run(".line 7\nSM_PUSH_CONST_INT 1\nSM_POP\n.line 8\nSM_PUSH_CONST_INT 2\nSM_POP\nSM_RETURN\n"), 0);
  sh_dbg_off(s_->trace);
  sh_dbg_term(s_->trace);
  s_->trace = nullptr;
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  in.close();
  std::remove(path.c_str());
  std::string text;
  for (char c : all.str())
    if (c) text += c;
  auto count = [&](const std::string& line) {
    int n = 0;
    for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Executing instruction at line 7"), 1) << text;
  EXPECT_EQ(count("Executing instruction at line 8"), 1) << text;
  EXPECT_EQ(text.find("Executing pcode"), std::string::npos) << "no instruction lines without class 34";
  EXPECT_EQ(rt_.hookCalls, 5) << "the slow loop calls the hook at every instruction";
}

TEST_F(RunLoop, SlowLoopForDebuggingAndSlotZero) {
  rt_.lists = true;  // a breakpoint list exists
  EXPECT_EQ(run("SM_PUSH_CONST_INT 1\nSM_POP\n"), 0);
  EXPECT_EQ(rt_.hookCalls, 2);
  ASSERT_EQ(rt_.slot0SeenByHook.size(), 2u);
  EXPECT_NE(rt_.slot0SeenByHook[0], nullptr);
  EXPECT_EQ(kvvm::rt::task_slots().task[0], nullptr);
  rt_.lists = false;
  ob_set_mode(s_, OB_MODE_PENDING_RUN);
  EXPECT_EQ(run("SM_RETURN\n"), 0);
  EXPECT_EQ(rt_.hookCalls, 3);
  ob_set_mode(s_, OB_MODE_DEVELOPMENT);
  EXPECT_EQ(run("SM_RETURN\n"), 0);
  EXPECT_EQ(rt_.hookCalls, 3);  // the fast loop calls no hook
}


// With the debugger's own hook, a pending run's slow loop calls it only past
// its gate, which it reads before each instruction: a debug session that an
// instruction opens stops at the next instruction (a watch that changed, on
// the line the hook has not seen yet), and one that an instruction closes
// stops no more.
struct MidRunDebugger {
  OT_DATA_NODE watched{5, 0x1C00, OT_LONG};
  RT_WATCHPOINT* watch = nullptr;
  int localPushes = 0;
  std::vector<std::uint32_t> stops;
};
MidRunDebugger* g_midRun = nullptr;

std::int32_t mid_run_stop(RT_BREAKPOINT* r, std::uint32_t) {
  g_midRun->stops.push_back(r->line);
  return -1;
}
OT_DATA_NODE* mid_run_local(ob_this* s, std::uint16_t i, std::uint16_t* g) {
  MidRunDebugger& m = *g_midRun;
  if (m.localPushes++ == 0) {
    static const RT_DEBUG_CALLBACKS callbacks{mid_run_stop, nullptr};
    EXPECT_EQ(rt_start_debug(s, &callbacks, 0), 1);
    m.watch = rt_create_watch_on(s, &m.watched, nullptr, 1, 0);
  } else {
    EXPECT_EQ(rt_stop_debug(s), 1);
  }
  m.watched.value += 1;  // seen at the next checked line
  *g = runtime()->routineGroup;
  return &runtime()->locals[i];
}

TEST_F(RunLoop, TheDebuggersHookSeesASessionOpenedOrClosedByAnInstruction) {
  MidRunDebugger m;
  g_midRun = &m;
  kvvm::rt::Seams real = fake_rt_seams();
  real.debugger_hook = kvvm::rt::default_seams().debugger_hook;
  real.debugger_lists = kvvm::rt::default_seams().debugger_lists;
  real.local_var = mid_run_local;
  kvvm::rt::install_seams(&real);
  rt_.locals[0] = OT_DATA_NODE{1, 0x1C00, OT_LONG};
  ob_set_mode(s_, OB_MODE_PENDING_RUN);
  EXPECT_EQ(run(".line 7\nSM_PUSH_LOCAL_VAR 0\nSM_POP\n"
                ".line 8\nSM_PUSH_CONST_INT 1\nSM_POP\n"
                ".line 9\nSM_PUSH_LOCAL_VAR 0\nSM_POP\n"
                ".line 10\nSM_PUSH_CONST_INT 2\nSM_POP\nSM_RETURN\n"),
            0);
  kvvm::rt::install_seams(&fake_rt_seams());
  ob_set_mode(s_, OB_MODE_DEVELOPMENT);
  g_midRun = nullptr;
  ASSERT_NE(m.watch, nullptr);
  EXPECT_EQ(m.localPushes, 2);
  EXPECT_EQ(m.stops, std::vector<std::uint32_t>{7}) << "the watch at line 7's second instruction, none after line 9";
  EXPECT_EQ(depth(), 0u);
}

// The debugger hook of the outer run starts a nested run at its first
// instruction: slot 0 names the inner run's buffer while it runs and is null
// once it returns, while the outer run goes on to its end.
kvvm::rt::PcodeBlock* g_inner = nullptr;
int g_nestedHooks = 0;
std::uint32_t nesting_hook(ob_this* s, std::uint32_t, const kvvm::rt::PcodeBlock* b, const std::uint16_t*) {
  runtime()->slot0SeenByHook.push_back(kvvm::rt::task_slots().task[0]);
  if (b != g_inner && g_nestedHooks++ == 0) {
    EXPECT_EQ(rt_run_pcode(s, nullptr, g_inner), 0);
  }
  return 1;
}

TEST_F(RunLoop, ANestedRunLeavesSlotZeroNull) {
  rt_.lists = true;
  kvvm::rt::PcodeBlock inner = assemble("SM_PUSH_CONST_INT 2\nSM_POP\n");
  g_inner = &inner;
  g_nestedHooks = 0;
  kvvm::rt::Seams nesting = fake_rt_seams();
  nesting.debugger_hook = nesting_hook;
  kvvm::rt::install_seams(&nesting);
  EXPECT_EQ(run("SM_PUSH_CONST_INT 1\nSM_POP\nSM_RETURN\n"), 0);
  kvvm::rt::install_seams(&fake_rt_seams());
  g_inner = nullptr;
  // outer #0, inner #0, inner #1, outer #1, outer #2
  ASSERT_EQ(rt_.slot0SeenByHook.size(), 5u);
  void* outer = rt_.slot0SeenByHook[0];
  EXPECT_NE(outer, nullptr);
  EXPECT_NE(rt_.slot0SeenByHook[1], nullptr);
  EXPECT_NE(rt_.slot0SeenByHook[1], outer) << "the inner run publishes its own buffer";
  EXPECT_EQ(rt_.slot0SeenByHook[3], nullptr) << "not given back to the outer run";
  EXPECT_EQ(rt_.slot0SeenByHook[4], nullptr);
  EXPECT_EQ(depth(), 0u) << "the outer run went on after the nested one";
  EXPECT_EQ(kvvm::rt::task_slots().task[0], nullptr);
}

// Code that cannot be trusted: an opcode beyond the table and an instruction
// whose operands run past the code length stop the run with an internal check.
TEST_F(RunLoop, InstructionsOutsideTheCodeOrTableStopTheRun) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> code;
    std::uint32_t length;  // bytes
    const char16_t* check;
  } cases[] = {
      {"opcode 583", {583}, 2, u"Unknown opcode"},
      {"opcode 0xFFFF", {0xFFFF, 0, 0, 0, 0, 0}, 12, u"Unknown opcode"},
      {"operand cut off", {315, 1}, 2, u"Instruction runs past the end of the code"},  // SM_POP_N_TIMES n
      {"odd length", {315, 1}, 3, u"Instruction runs past the end of the code"},
  };
  for (auto& c : cases) {
    objects_.internalErrors.clear();
    kvvm::rt::PcodeBlock b = assemble("SM_RETURN\n");
    b.code = c.code.data();
    b.codeSize = c.length;
    EXPECT_EQ(rt_run_pcode(s_, nullptr, &b), RT_RUN_STOPPED) << c.what;
    ASSERT_EQ(objects_.internalErrors.size(), 1u) << c.what;
    EXPECT_NE(objects_.internalErrors[0].find(c.check), std::u16string::npos) << c.what;
    EXPECT_EQ(kvvm::rt::task_slots().task[0], nullptr) << c.what;
  }
}

// The untraced loop carries the commonest opcodes out itself and checks the
// code's end only near it; the checked loop (a pending run) takes every
// instruction through the table with all its checks. Both must leave the
// same results, stack, errors and records, for instructions near the end of
// the code and far from it (the same program with unreachable words after a
// return).
TEST_F(RunLoop, TheUntracedLoopAgreesWithTheCheckedOne) {
  struct Case {
    const char* what;
    std::string text;                  // assembled, or
    std::vector<std::uint16_t> words;  // taken as they are
    bool raisePending = false;
    bool endMatters = false;  // run only as it stands
  } cases[] = {
      {"constants", "SM_PUSH_CONST_INT -2\nSM_PUSH_CONST_UINT 65535\nSM_PUSH_CONST_BYTE 511\nSM_PUSH_CONST_BOOL 1\n"
                    "SM_PUSH_CONST_LONG -5L\nSM_PUSH_CONST_ULONG 4000000000L\nSM_PUSH_CONST_FLOAT 1069547520L\n"
                    "SM_PUSH_CONST_INT 3\nSM_POP\n", {}},
      {"jumps", "SM_PUSH_CONST_BOOL 1\nSM_JUMPTRUE a\nSM_PUSH_CONST_INT 1\na:\nSM_PUSH_NULL 7\nSM_JUMPTRUE b\n"
                "SM_PUSH_CONST_INT 2\nb:\nSM_PUSH_CONST_BOOL 0\nSM_JUMPFALSE c\nSM_PUSH_CONST_INT 3\nc:\n"
                "SM_PUSH_CONST_BOOL 2\nSM_JUMPFALSE d\nSM_PUSH_CONST_INT 4\nd:\nSM_PUSH_NULL 7\nSM_JUMPFALSE e\n"
                "SM_PUSH_CONST_INT 5\ne:\nSM_JUMP f\nSM_PUSH_CONST_INT 6\nf:\nSM_PUSH_CONST_INT 7\n", {}},
      {"a jump back", "SM_JUMP b\na:\nSM_PUSH_CONST_INT 1\nSM_RETURN\nb:\nSM_PUSH_CONST_INT 2\nSM_JUMP a\n", {}},
      {"a jump past the end", "SM_PUSH_CONST_INT 1\nSM_JUMP 400\nSM_PUSH_CONST_INT 2\n", {}},
      {"a return before the end", "SM_PUSH_CONST_INT 1\nSM_RETURN\nSM_PUSH_CONST_INT 2\n", {}},
      // SM_JUMP 5: SM_PUSH_CONST_INT 9 read from the odd offset, then SM_POP, SM_RETURN.
      {"a jump to an odd offset", "", {4, 5, 50, 9, 293, 0, 50, 1, 293}},
      // SM_JUMP 13: SM_POP read from the odd offset, then an instruction that runs past the end.
      {"a jump to an odd offset near the end", "", {50, 1, 50, 2, 4, 13, 293, 293}, false, true},
      {"an unknown opcode", "", {50, 1, 50, 2, 293, 600, 0, 0, 0, 0, 0, 0, 0}},
      {"an operand past the end", "", {50, 1, 50, 2, 293, 50}, false, true},
      {"a handler's stop", "SM_PUSH_CONST_INT 1\nSM_PUSH_LOCAL_VAR 7\nSM_PUSH_CONST_INT 2\n", {}},
      {"a halt", "SM_PUSH_CONST_INT 1\nSM_HALT 0\nSM_PUSH_CONST_INT 2\n", {}},
      {"an error caught", "SM_PUSH_TRY catch, finally\nSM_PUSH_CONST_INT 1\nSM_PUSH_PARENT\nSM_POP\nSM_POP\n"
                          "catch:\nSM_PUSH_CONST_INT 7\nSM_PUSH_PARENT\nSM_POP\nfinally:\nSM_PUSH_CONST_INT 9\n"
                          "SM_RETURN\n", {}, true},
      {"an error not caught", "SM_PUSH_CONST_INT 1\nSM_PUSH_PARENT\nSM_PUSH_CONST_INT 2\nSM_RETURN\n", {}, true},
  };
  struct Outcome {
    std::int32_t result;
    std::vector<std::tuple<std::uintptr_t, std::uint16_t, std::uint16_t, std::uint8_t>> stack;
    std::vector<std::int32_t> errors;
    std::vector<std::u16string> checks;
    std::vector<int> halts;
    bool pending, held;
    bool operator==(const Outcome&) const = default;
  };
  auto& rc = kvvm::rt::run_context(s_);
  auto outcome = [&](const Case& c, bool padded, bool checked) {
    make_stack(16);
    rt_.errors.clear();
    rt_.halts.clear();
    rt_.raisePending = c.raisePending;
    objects_.internalErrors.clear();
    ob_set_mode(s_, checked ? OB_MODE_PENDING_RUN : OB_MODE_DEVELOPMENT);
    kvvm::rt::PcodeBlock b = assemble(c.text.empty() ? "SM_RETURN\n" : c.text + (padded ? "SM_RETURN\n" : ""));
    std::vector<std::uint16_t> words = c.text.empty() ? c.words : std::vector<std::uint16_t>(b.code, b.code + b.codeSize / 2);
    if (padded) words.insert(words.end(), 8, 293);
    b.code = words.data();
    b.codeSize = static_cast<std::uint16_t>(2 * words.size());
    Outcome o{rt_run_pcode(s_, nullptr, &b), {}, rt_.errors, objects_.internalErrors, rt_.halts,
              rc.pendingException != nullptr, rc.heldException != nullptr};
    for (std::uint32_t i = 0; i < depth(); ++i) {
      const OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackBase) + i;
      o.stack.emplace_back(t->node.value, t->node.style, t->node.type, t->flags);
    }
    s_->haltFlag = 0;
    rc.pendingException = rc.heldException = nullptr;
    ob_set_mode(s_, OB_MODE_DEVELOPMENT);
    return o;
  };
  for (const auto& c : cases) {
    for (bool padded : {false, true}) {
      if (!padded || !c.endMatters) {
        const Outcome checked = outcome(c, padded, true);
        EXPECT_EQ(outcome(c, padded, false), checked) << c.what << (padded ? ", far from the end" : "");
      }
    }
  }
  // What the untraced loop gives for a few of them.
  Outcome constants = outcome(cases[0], true, false);
  using Slot = std::tuple<std::uintptr_t, std::uint16_t, std::uint16_t, std::uint8_t>;
  EXPECT_EQ(constants.stack, (std::vector<Slot>{{0xFFFE, 0x0500, OT_INTEGER, 0}, {65535, 0x0500, OT_UINT, 0},
                                                 {255, 0x0500, OT_BYTE, 0}, {1, 0x0500, OT_BOOLEAN, 0},
                                                 {0xFFFFFFFB, 0x1D00, OT_LONG, 0}, {4000000000u, 0x1D00, OT_ULONG, 0},
                                                 {1069547520, 0x0900, OT_REAL, 0}}));
  EXPECT_EQ(outcome(cases[1], true, false).stack.size(), 3u);  // 1, 3, 5 and 6 were skipped
  EXPECT_EQ(outcome(cases[5], false, false).stack.size(), 0u);
  Outcome odd = outcome(cases[6], false, false);
  EXPECT_EQ(odd.checks, std::vector<std::u16string>{u"Instruction runs past the end of the code"});
  EXPECT_EQ(odd.stack.size(), 1u);
  Outcome unknown = outcome(cases[7], false, false);
  EXPECT_EQ(unknown.result, RT_RUN_STOPPED);
  EXPECT_EQ(unknown.checks, std::vector<std::u16string>{u"Unknown opcode"});
  EXPECT_EQ(unknown.stack.size(), 1u);
}

// The untraced loop carries the common cases of the typed-local opcodes out
// in place (pushes of local variables, the integer comparisons, conversions
// to longlong, increments, decrements and compound assignments of records
// named directly) and leaves the rest to their handlers. Against the checked
// loop: the same results, stack, errors and variables, in the common cases
// and in those the handlers take (nulls, overflow, a constant's data, an
// array, a missing variable).
TEST_F(RunLoop, TheUntracedLoopAgreesOnTypedLocals) {
  const std::int64_t big = INT64_MAX - 1;
  // Locals: 0 longlong in a block, 1 long, 2 int, 3 uint, 4 byte, 5 ulong,
  // 6 null long, 7 null longlong, 8 longlong near the top, 9 longlong array.
  auto make_locals = [&] {
    for (auto& [i, n] : rt_.locals)
      if (n.type == OT_LONGLONG && ot_storage(&n) == OT_STORE_POINTER && n.value) ob_free_value(s_, ot_ptr<void>(&n));
    rt_.locals.clear();
    auto longlong = [&](std::int64_t v, std::uint16_t extra) {
      auto* block = ob_alloc_longlong(s_);
      *block = v;
      return OT_DATA_NODE{ot_word(block), static_cast<std::uint16_t>(0x0C00 | extra), OT_LONGLONG};
    };
    rt_.locals[0] = longlong(10, 0);
    rt_.locals[1] = {1, 0x1C00, OT_LONG};
    rt_.locals[2] = {0x7FFF, 0x0400, OT_INTEGER};
    rt_.locals[3] = {0, 0x0400, OT_UINT};
    rt_.locals[4] = {0xFF, 0x0400, OT_BYTE};
    rt_.locals[5] = {0xFFFFFFFFu, 0x1C00, OT_ULONG};
    rt_.locals[6] = {0, 0x1C01, OT_LONG};
    rt_.locals[7] = {0, 0x0C01, OT_LONGLONG};
    rt_.locals[8] = longlong(big, 0);
    rt_.locals[9] = longlong(3, OT_STYLE_ARRAY);
  };
  // Pushes and pops of locals, which the untraced loop then knows until a handler runs.
  auto known = [](const std::string& locals) {
    std::istringstream in(locals);
    std::string text;
    for (int i; in >> i;) text += "SM_PUSH_LOCAL_VAR " + std::to_string(i) + "\nSM_POP\n";
    return text;
  };
  const struct {
    const char* what;
    std::string text;
    int cut = -1;  // -1: a return follows the text; else the code as assembled, less this many words
  } cases[] = {
      {"the summing loop", "loop:\nSM_PUSH_LOCAL_VAR_LV 0\nSM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 1\n"
                           "SM_ADDASSIGN_LONGLONG 0 0\nSM_PUSH_LOCAL_VAR_LV 1\nSM_INCR_LONG 0 0\nSM_PUSH_LOCAL_VAR 1\n"
                           "SM_PUSH_CONST_LONG 5L\nSM_LE_LONG\nSM_JUMPTRUE loop\nSM_PUSH_LOCAL_VAR 0\nSM_RETURN\n"},
      {"comparisons", "SM_PUSH_CONST_INT -2\nSM_PUSH_CONST_INT 3\nSM_LT_INT\nSM_PUSH_CONST_UINT 65535\n"
                      "SM_PUSH_CONST_UINT 3\nSM_GT_UINT\nSM_PUSH_CONST_LONG -5L\nSM_PUSH_CONST_LONG 4L\nSM_GE_LONG\n"
                      "SM_PUSH_CONST_ULONG 4000000000L\nSM_PUSH_CONST_ULONG 4L\nSM_LE_ULONG\n"
                      "SM_PUSH_CONST_BOOL 1\nSM_PUSH_CONST_BOOL 1\nSM_EQ_BOOL\nSM_PUSH_CONST_INT 7\nSM_PUSH_CONST_INT 7\n"
                      "SM_NE_INT\nSM_PUSH_LOCAL_VAR 6\nSM_PUSH_CONST_LONG 0L\nSM_EQ_LONG\n"
                      "SM_PUSH_CONST_LONG -5L\nSM_CNV_LONG_TO_LONGLONG 1\nSM_PUSH_CONST_LONG 4L\n"
                      "SM_CNV_LONG_TO_LONGLONG 1\nSM_LT_LONGLONG\nSM_PUSH_LOCAL_VAR 6\nSM_CNV_LONG_TO_LONGLONG 1\n"
                      "SM_PUSH_CONST_LONG 0L\nSM_CNV_LONG_TO_LONGLONG 1\nSM_GE_LONGLONG\n"},
      {"conversions", "SM_PUSH_CONST_INT -2\nSM_CNV_INT_TO_LONGLONG 1\nSM_PUSH_CONST_UINT 65535\n"
                      "SM_CNV_UINT_TO_LONGLONG 1\nSM_PUSH_CONST_BYTE 200\nSM_CNV_BYTE_TO_LONGLONG 1\n"
                      "SM_PUSH_CONST_ULONG 4000000000L\nSM_CNV_ULONG_TO_LONGLONG 1\nSM_PUSH_CONST_LONG -7L\n"
                      "SM_PUSH_CONST_INT 1\nSM_CNV_LONG_TO_LONGLONG 2\n"},
      {"steps that wrap", "SM_PUSH_LOCAL_VAR_LV 2\nSM_INCR_INT 0 0\nSM_PUSH_LOCAL_VAR_LV 3\nSM_DECR_UINT 0 0\n"
                          "SM_PUSH_LOCAL_VAR_LV 4\nSM_INCR_BYTE 0 0\nSM_PUSH_LOCAL_VAR_LV 5\nSM_INCR_ULONG 0 0\n"
                          "SM_PUSH_LOCAL_VAR_LV 1\nSM_DECR_LONG 0 0\nSM_PUSH_LOCAL_VAR_LV 6\nSM_INCR_LONG 0 0\n"
                          "SM_PUSH_LOCAL_VAR_LV 0\nSM_INCR_LONGLONG 0 0\n"},
      {"integer compound assignments", "SM_PUSH_LOCAL_VAR_LV 2\nSM_PUSH_CONST_INT 3\nSM_MULTASSIGN_INT 0 0\n"
                                       "SM_PUSH_LOCAL_VAR_LV 3\nSM_PUSH_CONST_UINT 2\nSM_SUBASSIGN_UINT 0 0\n"
                                       "SM_PUSH_LOCAL_VAR_LV 4\nSM_PUSH_CONST_BYTE 2\nSM_ADDASSIGN_BYTE 0 0\n"
                                       "SM_PUSH_LOCAL_VAR_LV 5\nSM_PUSH_CONST_ULONG 3L\nSM_ADDASSIGN_ULONG 0 0\n"
                                       "SM_PUSH_LOCAL_VAR_LV 1\nSM_PUSH_LOCAL_VAR 6\nSM_ADDASSIGN_LONG 0 0\n"
                                       "SM_PUSH_LOCAL_VAR 1\n"},
      {"longlong compound assignments", "SM_PUSH_LOCAL_VAR_LV 0\nSM_PUSH_CONST_LONG -3L\nSM_CNV_LONG_TO_LONGLONG 1\n"
                                        "SM_MULTASSIGN_LONGLONG 0 0\nSM_PUSH_LOCAL_VAR_LV 0\nSM_PUSH_LOCAL_VAR 6\n"
                                        "SM_CNV_LONG_TO_LONGLONG 1\nSM_SUBASSIGN_LONGLONG 0 0\n"
                                        "SM_PUSH_LOCAL_VAR_LV 7\nSM_PUSH_CONST_LONG 2L\nSM_CNV_LONG_TO_LONGLONG 1\n"
                                        "SM_ADDASSIGN_LONGLONG 0 0\nSM_PUSH_LOCAL_VAR_LV 9\nSM_PUSH_CONST_LONG 2L\n"
                                        "SM_CNV_LONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n"
                                        "SM_PUSH_LOCAL_VAR_LV 0\nSM_PUSH_LOCAL_VAR 8\nSM_SUBASSIGN_LONGLONG 0 0\n"},
      {"integer arithmetic", "SM_PUSH_LOCAL_VAR 2\nSM_PUSH_CONST_INT 1\nSM_ADD_INT\nSM_PUSH_LOCAL_VAR 3\n"
                             "SM_PUSH_CONST_UINT 2\nSM_SUB_UINT\nSM_PUSH_LOCAL_VAR 4\nSM_PUSH_CONST_BYTE 3\n"
                             "SM_MULT_BYTE\nSM_PUSH_LOCAL_VAR 5\nSM_PUSH_CONST_ULONG 2L\nSM_ADD_ULONG\n"
                             "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG -3L\nSM_MULT_LONG\nSM_PUSH_LOCAL_VAR 6\n"
                             "SM_PUSH_CONST_LONG 4L\nSM_SUB_LONG\nSM_PUSH_CONST_UINT 65535\nSM_PUSH_CONST_UINT 2\n"
                             "SM_MULT_UINT\nSM_PUSH_CONST_LONG 2147483647L\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\n"
                             "SM_PUSH_CONST_INT -32768\nSM_PUSH_CONST_INT 1\nSM_SUB_INT\n"},
      {"a longlong overflow", "SM_PUSH_LOCAL_VAR_LV 8\nSM_PUSH_CONST_LONG 5L\nSM_CNV_LONG_TO_LONGLONG 1\n"
                              "SM_ADDASSIGN_LONGLONG 0 0\nSM_PUSH_CONST_INT 1\n"},
      {"a missing variable", "SM_PUSH_CONST_INT 1\nSM_PUSH_LOCAL_VAR_LV 12\nSM_PUSH_CONST_INT 2\n"},
      // Sequences of locals pushed just before (so that the loop knows
      // their records), in their common and uncommon cases: a null value, an
      // overflow, an array, a null record, no conversion, a conversion of
      // another slot, a null compared, jumps taken and not.
      {"sequences of known locals",
       known("0 6") + "SM_PUSH_LOCAL_VAR_LV 0\nSM_PUSH_LOCAL_VAR 6\nSM_CNV_LONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n" +
           known("8 1") + "SM_PUSH_LOCAL_VAR_LV 8\nSM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n" +
           known("8 1") + "SM_PUSH_LOCAL_VAR_LV 8\nSM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n" +
           known("2 4") + "SM_PUSH_LOCAL_VAR_LV 2\nSM_PUSH_LOCAL_VAR 4\nSM_MULTASSIGN_INT 0 0\n" +
           known("9 1") + "SM_PUSH_LOCAL_VAR_LV 9\nSM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n" +
           known("7 3") + "SM_PUSH_LOCAL_VAR_LV 7\nSM_PUSH_LOCAL_VAR 3\nSM_CNV_UINT_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n" +
           known("5 1") + "SM_PUSH_LOCAL_VAR_LV 5\nSM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 2\nSM_POP\nSM_POP\n" +
           "SM_PUSH_LOCAL_VAR_LV 5\nSM_DECR_ULONG 0 0\nSM_PUSH_LOCAL_VAR_LV 6\nSM_INCR_LONG 0 0\n" +
           known("6") + "SM_PUSH_LOCAL_VAR 6\nSM_PUSH_CONST_INT 0\nSM_EQ_LONG\n" +
           "SM_PUSH_LOCAL_VAR 6\nSM_PUSH_CONST_INT 0\nSM_NE_LONG\nSM_JUMPFALSE a\nSM_PUSH_CONST_INT 1\na:\n" +
           known("1 2") + "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 2L\nSM_EQ_LONG\nSM_JUMPTRUE b\nSM_PUSH_CONST_INT 2\nb:\n" +
           "SM_PUSH_LOCAL_VAR 2\nSM_PUSH_CONST_UINT 5\nSM_GT_INT\nSM_JUMPFALSE c\nSM_PUSH_CONST_INT 3\nc:\n" +
           "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_BYTE 2\nSM_GE_LONG\nSM_JUMPTRUE d\nSM_PUSH_CONST_INT 4\nd:\n"},
      // Counted loops: a local stepped, compared with a constant and the
      // jump back, over each width and relation, across the unsigned and
      // signed limits, and the sum of an unsigned counter widened; a null
      // counter leaves at once.
      {"counted loops",
       known("3 5 2 4 1 0 6") +
           "a:\nSM_PUSH_LOCAL_VAR_LV 3\nSM_DECR_UINT 0 0\nSM_PUSH_LOCAL_VAR 3\nSM_PUSH_CONST_UINT 65532\n"
           "SM_GT_UINT\nSM_JUMPTRUE a\n"
           "b:\nSM_PUSH_LOCAL_VAR_LV 0\nSM_PUSH_LOCAL_VAR 5\nSM_CNV_ULONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n"
           "SM_PUSH_LOCAL_VAR_LV 5\nSM_INCR_ULONG 0 0\nSM_PUSH_LOCAL_VAR 5\nSM_PUSH_CONST_ULONG 3L\nSM_LT_ULONG\n"
           "SM_JUMPTRUE b\n"
           "c:\nSM_PUSH_LOCAL_VAR_LV 2\nSM_INCR_INT 0 0\nSM_PUSH_LOCAL_VAR 2\nSM_PUSH_CONST_INT -32766\nSM_LE_INT\n"
           "SM_JUMPTRUE c\n"
           "d:\nSM_PUSH_LOCAL_VAR_LV 4\nSM_INCR_BYTE 0 0\nSM_PUSH_LOCAL_VAR 4\nSM_PUSH_CONST_BYTE 2\nSM_NE_INT\n"
           "SM_JUMPTRUE d\n"
           "e:\nSM_PUSH_LOCAL_VAR_LV 1\nSM_DECR_LONG 0 0\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG -3L\nSM_GE_LONG\n"
           "SM_JUMPFALSE out\nSM_JUMP e\nout:\n"
           "f:\nSM_PUSH_LOCAL_VAR_LV 6\nSM_INCR_LONG 0 0\nSM_PUSH_LOCAL_VAR 6\nSM_PUSH_CONST_LONG 9L\nSM_LT_LONG\n"
           "SM_JUMPTRUE f\nSM_PUSH_LOCAL_VAR 6\nSM_PUSH_CONST_LONG 0L\nSM_EQ_LONG\nSM_JUMPFALSE g\n"
           "SM_PUSH_CONST_INT 5\ng:\n"},
      // The loop entered by a jump to the second instruction of a sequence.
      {"a jump into a sequence", "SM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR_LV 0\nSM_JUMP mid\nloop:\n"
                                 "SM_PUSH_LOCAL_VAR_LV 0\nmid:\nSM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 1\n"
                                 "SM_ADDASSIGN_LONGLONG 0 0\nSM_PUSH_LOCAL_VAR_LV 1\nSM_INCR_LONG 0 0\n"
                                 "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_INT 4\nSM_LE_LONG\nSM_JUMPFALSE out\n"
                                 "SM_JUMP loop\nout:\nSM_PUSH_LOCAL_VAR 0\n"},
      // The jump to an odd offset (23: the first push read from its opcode's byte, then the second).
      {"a comparison jumping to an odd offset", known("1") + "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 5L\nSM_LT_LONG\n"
                                                "SM_JUMPTRUE 23\nSM_PUSH_CONST_INT 1\nSM_PUSH_CONST_INT 2\n"},
      // Sequences at the very end of the code (no return after them), whole
      // or with their last word cut off.
      {"a comparison ending the code", "SM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 5L\nSM_LT_LONG\n", 0},
      {"a jump cut off", "SM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 5L\nSM_LT_LONG\n"
                         "SM_JUMPTRUE 0\n", 1},
      {"a constant ending the code", "SM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 5L\n", 0},
      {"a constant cut off", "SM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_CONST_LONG 5L\n", 1},
      {"an assignment cut off", "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_LOCAL_VAR_LV 0\nSM_POP\nSM_POP\nSM_PUSH_LOCAL_VAR_LV 0\n"
                                "SM_PUSH_LOCAL_VAR 1\nSM_CNV_LONG_TO_LONGLONG 1\nSM_ADDASSIGN_LONGLONG 0 0\n", 1},
      {"a step cut off", "SM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR_LV 1\nSM_INCR_LONG 0 0\n", 1},
  };
  using Slot = std::tuple<std::uintptr_t, std::uint16_t, std::uint16_t, std::uint8_t, std::int64_t>;
  struct Outcome {
    std::int32_t result;
    std::vector<Slot> stack;
    std::vector<std::tuple<std::uint16_t, std::int64_t, std::uint16_t>> locals;
    std::vector<std::int32_t> errors;
    std::vector<std::u16string> checks;
    bool operator==(const Outcome&) const = default;
  };
  // A pointer into the locals' blocks or a slot's room counts by what it holds.
  auto held = [](const OT_DATA_NODE& n) -> std::int64_t {
    if (n.type != OT_LONGLONG || ot_is_null(&n) || !n.value) return static_cast<std::int64_t>(n.value);
    std::int64_t v;
    std::memcpy(&v, reinterpret_cast<const void*>(n.value), 8);
    return v;
  };
  auto outcome = [&](const std::string& text, bool checked, int cut = -1) {
    make_stack(16);
    make_locals();
    rt_.errors.clear();
    rt_.errorAnswer = 1;
    objects_.internalErrors.clear();
    ob_set_mode(s_, checked ? OB_MODE_PENDING_RUN : OB_MODE_DEVELOPMENT);
    kvvm::rt::PcodeBlock b = assemble(cut < 0 ? text + "SM_RETURN\n" : text);
    // Code that ends without a return ends where its words do.
    std::vector<std::uint16_t> words;
    if (cut >= 0) {
      words.assign(b.code, b.code + b.codeSize / 2 - cut);
      words.shrink_to_fit();
      b.code = words.data();
      b.codeSize = static_cast<std::uint16_t>(2 * words.size());
    }
    Outcome o{rt_run_pcode(s_, nullptr, &b), {}, {}, {}, {}};
    o.errors = rt_.errors;
    o.checks = objects_.internalErrors;
    for (std::uint32_t i = 0; i < depth(); ++i) {
      const OT_EXPR_SLOT* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackBase) + i;
      const bool lvalue = t->flags & OT_SLOT_LVALUE;
      o.stack.emplace_back(lvalue || t->node.type == OT_LONGLONG ? 0 : t->node.value, t->node.style, t->node.type, t->flags,
                           lvalue ? 0 : held(t->node));
    }
    for (const auto& [i, n] : rt_.locals) o.locals.emplace_back(i, held(n), n.style);
    ob_set_mode(s_, OB_MODE_DEVELOPMENT);
    return o;
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text, false, c.cut), outcome(c.text, true, c.cut)) << c.what;
  // What the untraced loop gives for a few of them.
  const Outcome sum = outcome(cases[0].text, false);
  EXPECT_EQ(sum.result, RT_RUN_OK);
  ASSERT_EQ(sum.stack.size(), 1u);
  EXPECT_EQ(std::get<4>(sum.stack[0]), 10 + 1 + 2 + 3 + 4 + 5);
  EXPECT_EQ(std::get<1>(sum.locals[1]), 6);
  const Outcome steps = outcome(cases[3].text, false);
  EXPECT_EQ(std::get<1>(steps.locals[2]), 0x8000);
  EXPECT_EQ(std::get<1>(steps.locals[3]), 0xFFFF);
  EXPECT_EQ(std::get<1>(steps.locals[4]), 0);
  EXPECT_EQ(std::get<1>(steps.locals[5]), 0xFFFFFFFFll + 1 - 0x100000000ll);
  const Outcome arithmetic = outcome(cases[6].text, false);
  ASSERT_EQ(arithmetic.stack.size(), 9u);
  EXPECT_EQ(std::get<0>(arithmetic.stack[0]), 0x8000u) << "32767 + 1 wraps";
  EXPECT_EQ(std::get<0>(arithmetic.stack[1]), 0xFFFEu);
  EXPECT_EQ(std::get<0>(arithmetic.stack[2]), (0xFFu * 3) & 0xFF);
  EXPECT_EQ(std::get<0>(arithmetic.stack[3]), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(std::get<0>(arithmetic.stack[4])), -3);
  EXPECT_EQ(std::get<1>(arithmetic.stack[5]), 0x1D01) << "a null operand gives a null result";
  EXPECT_EQ(std::get<0>(arithmetic.stack[6]), 0xFFFEu);
  EXPECT_EQ(std::get<0>(arithmetic.stack[7]) & 0xFFFFFFFFu, 0x80000000u);
  EXPECT_EQ(std::get<0>(arithmetic.stack[8]), 0x7FFFu);
  const Outcome over = outcome(cases[7].text, false);
  EXPECT_EQ(over.errors, std::vector<std::int32_t>{20525});
  EXPECT_EQ(std::get<1>(over.locals[8]), INT64_MIN + 3);  // the error let the run go on: the wrapped sum
  EXPECT_EQ(outcome(cases[8].text, false).result, RT_RUN_STOPPED);
  make_locals();
  for (auto& [i, n] : rt_.locals)
    if (n.type == OT_LONGLONG && ot_storage(&n) == OT_STORE_POINTER && n.value) ob_free_value(s_, ot_ptr<void>(&n));
  rt_.locals.clear();
}

// The untraced loop takes a variable's record again without the seam only
// until a handler runs: after one, a push asks the seam anew, as the checked
// loop always does. Here the shared-variable push (a handler) moves local 1
// to another record, as a call that changes the routine's frame would.
TEST_F(RunLoop, APushAfterAHandlerAsksTheVariableSeamAgain) {
  static OT_DATA_NODE first, second, passes;
  static OT_DATA_NODE* current;
  static int asked;
  kvvm::rt::Seams moving = fake_rt_seams();
  moving.local_var = [](ob_this*, std::uint16_t i, std::uint16_t* g) -> OT_DATA_NODE* {
    *g = 3;
    ++asked;
    return i == 1 ? current : i == 2 ? &passes : nullptr;
  };
  moving.shared_var = [](ob_this*, std::uint16_t) -> OT_DATA_NODE* {
    current = &second;
    return &second;
  };
  kvvm::rt::install_seams(&moving);
  const std::string text =
      "SM_PUSH_LOCAL_VAR 1\nSM_PUSH_LOCAL_VAR 1\nSM_ADD_LONG\nSM_POP\n"        // 5 + 5, in place
      "SM_PUSH_LOCAL_VAR_LV 1\nSM_INCR_LONG 0 0\nSM_PUSH_LOCAL_VAR 1\n"        // in place: 6
      "SM_PUSH_SHARED_VAR 0\nSM_POP\nSM_PUSH_LOCAL_VAR 1\nSM_PUSH_LOCAL_VAR_LV 1\n"
      "SM_INCR_LONG 0 0\nSM_PUSH_LOCAL_VAR 1\nSM_RETURN\n";
  // Runs code from the first records, in the checked or the untraced loop.
  auto run_afresh = [&](const std::string& code, bool checked) {
    first = {5, 0x1C00, OT_LONG};
    second = {70, 0x1C00, OT_LONG};
    passes = {0, 0x1C00, OT_LONG};
    current = &first;
    asked = 0;
    make_stack(16);
    ob_set_mode(s_, checked ? OB_MODE_PENDING_RUN : OB_MODE_DEVELOPMENT);
    const std::int32_t result = run(code);
    ob_set_mode(s_, OB_MODE_DEVELOPMENT);
    return result;
  };
  for (const bool checked : {false, true}) {
    EXPECT_EQ(run_afresh(text, checked), RT_RUN_OK) << checked;
    ASSERT_EQ(depth(), 3u) << checked;
    EXPECT_EQ(top(3)->node.value, 6u) << "the first record, stepped once";
    EXPECT_EQ(top(2)->node.value, 70u) << "the record the seam answers after the handler";
    EXPECT_EQ(top(1)->node.value, 71u);
    EXPECT_EQ(first.value, 6u);
    EXPECT_EQ(second.value, 71u);
    // Checked: every push asks. Untraced: once before the shared push, once after it.
    EXPECT_EQ(asked, checked ? 7 : 2) << checked;
  }
  // The same in a loop of four passes (local 2 counts them): the increment
  // met again after the handler steps the record the seam answers now, not
  // the one it answered before.
  const std::string loop =
      "loop:\nSM_PUSH_LOCAL_VAR 1\nSM_POP\nSM_PUSH_LOCAL_VAR_LV 1\nSM_INCR_LONG 0 0\nSM_PUSH_SHARED_VAR 0\nSM_POP\n"
      "SM_PUSH_LOCAL_VAR_LV 2\nSM_INCR_LONG 0 0\nSM_PUSH_LOCAL_VAR 2\nSM_PUSH_CONST_LONG 4L\nSM_LT_LONG\n"
      "SM_JUMPTRUE loop\nSM_RETURN\n";
  for (const bool checked : {false, true}) {
    EXPECT_EQ(run_afresh(loop, checked), RT_RUN_OK) << checked;
    EXPECT_EQ(depth(), 0u) << checked;
    EXPECT_EQ(passes.value, 4u) << checked;
    EXPECT_EQ(first.value, 6u) << checked;
    EXPECT_EQ(second.value, 73u) << checked;
    // Untraced: the first push and the counter's, once a pass each.
    EXPECT_EQ(asked, checked ? 16 : 8) << checked;
  }
  // A sequence carried out at once whose local the seam does not answer
  // after a handler: the run stops where the push stops it, in both loops.
  const std::string missing =
      "SM_PUSH_SHARED_VAR 0\nSM_POP\nSM_PUSH_LOCAL_VAR 3\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_RETURN\n";
  std::int32_t results[2] = {};
  std::uint32_t depths[2] = {};
  for (const bool checked : {false, true}) {
    results[checked] = run_afresh(missing, checked);
    depths[checked] = depth();
  }
  EXPECT_NE(results[1], RT_RUN_OK);
  EXPECT_EQ(results[0], results[1]);
  EXPECT_EQ(depths[0], depths[1]);
  kvvm::rt::install_seams(&fake_rt_seams());
}

}  // namespace
}  // namespace rttest
