// The debugger interface against assembled routines of a loaded group:
// breakpoints placed and cleared on code lines, pass counts and conditions,
// one stop per line, stepping over, into and out of calls, running to a
// line, watches on locals, stopping and halting from the host, and the
// translation of breakpoints between names and handles.
#include "vm/interp/rtdebug.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tools/libbuilder/assembler.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtloop_testing.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obvarinfo.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/window/fntask.h"

namespace {

using kvbuild::Arg;
using kvbuild::Routine;

Routine routine(const char16_t* name, bool takesLong, const std::string& code) {
  Routine r;
  r.name = name;
  if (takesLong) {
    Arg a;
    a.type = u"long";
    a.name = u"a0";
    r.args = {a};
  }
  r.return_type = u"long";
  r.assembly = code;
  return r;
}

std::string call(const char* name) {
  return std::string("SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_FUNC_CLASS vt:") + name + " class:u_main\nSM_CLASS_CALL vt:" +
         name + " 1 0\nSM_POP_N_TIMES 1\nSM_POP\n";
}

// outer (lines 10-12) calls middle (20, 22-23; 21 has no code), which calls
// inner (30-31); plain runs without line table; rec recurses on line 40;
// counter changes its local n on lines 60 and 61.
kvbuild::Group app_group() {
  kvbuild::Group g;
  g.name = u"u_app";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& main = g.add_class(u"u_main", u"userobject");
  Routine counter = routine(u"counter", true,
                            ".line 60\nSM_PUSH_LOCAL_VAR_LV local:n\nSM_PUSH_CONST_LONG 5L\nSM_ASSIGN_LONG 0\n"
                            ".line 61\nSM_PUSH_LOCAL_VAR_LV local:n\nSM_PUSH_CONST_LONG 6L\nSM_ASSIGN_LONG 0\n"
                            "SM_PUSH_LOCAL_VAR_LV local:n\nSM_PUSH_CONST_LONG 6L\nSM_ASSIGN_LONG 0\n"
                            ".line 62\nSM_PUSH_LOCAL_VAR_LV local:n\nSM_PUSH_CONST_LONG 6L\nSM_ASSIGN_LONG 0\n"
                            ".line 63\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  kvbuild::Local n;
  n.name = u"n";
  n.type = u"long";
  counter.locals = {n};
  main.routines = {
      routine(u"ev_first", true, "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"ev_second", true, "SM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"outer", true,
              ".line 10\n" + call("middle") + ".line 11\n" + call("plain") +
                  ".line 12\nSM_PUSH_CONST_LONG 3L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"middle", true,
              ".line 20\n" + call("inner") + ".line 22\nSM_PUSH_CONST_LONG 7L\nSM_STORE_RETURN_VAL 1\n" +
                  ".line 23\nSM_RETURN\n"),
      routine(u"inner", true,
              ".line 30\nSM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\n"
              ".line 31\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"plain", true, "SM_PUSH_CONST_LONG 1L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      routine(u"rec", true,
              ".line 40\nSM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 0L\nSM_GT_LONG\nSM_JUMPFALSE done\n"
              ".line 41\nSM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
              "SM_PUSH_FUNC_CLASS vt:rec class:u_main\nSM_CLASS_CALL vt:rec 1 0\nSM_POP_N_TIMES 1\nSM_POP\n"
              "done:\n.line 42\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
      counter,
      // attach calls middle (line 70), reaches the test's hook (71) and
      // calls middle again (72).
      routine(u"attach", true,
              ".line 70\n" + call("middle") + ".line 71\nSM_PUSH_CONST_INT 1\nSM_DBCOMMIT\n.line 72\n" + call("middle") +
                  ".line 73\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
  };
  // divide divides by zero on line 81, the division the last instruction of
  // its line; nothing catches the error.
  main.routines.push_back(routine(u"divide", true,
                                  ".line 80\nSM_PUSH_CONST_LONG 0L\nSM_STORE_RETURN_VAL 1\n"
                                  ".line 81\nSM_PUSH_CONST_DOUBLE dbl:1\nSM_PUSH_CONST_DOUBLE dbl:0\nSM_DIV_DOUBLE\n"
                                  ".line 82\nSM_POP\nSM_RETURN\n"));
  // Two plain fields around a constant, and a hidden one.
  kvbuild::Class& rec = g.add_class(u"u_rec", u"userobject");
  auto field = [](const char16_t* name, std::uint32_t value, std::uint16_t flags) {
    kvbuild::Field f;
    f.name = name;
    f.type = u"long";
    f.value = value;
    f.flags = flags;
    return f;
  };
  rec.fields = {field(u"first", 5, 0), field(u"k", 9, 4), field(u"second", 7, 0), field(u"\x01hidden", 1, 0)};
  return g;
}

struct Stop {
  std::uint32_t id;
  std::uint16_t routine;
  std::uint32_t line;
  bool operator==(const Stop&) const = default;
};

// The recording debug host: each stop is recorded and answered from a
// script of answers (the last answer repeats).
struct Host {
  std::vector<Stop> stops;
  std::vector<std::int32_t> answers{-1};
  std::vector<RT_WATCHPOINT*> announced;
  std::size_t next = 0;
  std::function<void(RT_BREAKPOINT*)> onStop;
  std::function<void(RT_WATCHPOINT*)> onWatch;
};
Host* g_host = nullptr;

std::int32_t on_stop(RT_BREAKPOINT* r, std::uint32_t context) {
  EXPECT_EQ(context, 77u);
  g_host->stops.push_back({r->id, r->routine, r->line});
  if (g_host->onStop) g_host->onStop(r);
  const std::size_t i = std::min(g_host->next++, g_host->answers.size() - 1);
  return g_host->answers[i];
}
const RT_DEBUG_CALLBACKS* callbacks();
// The embedded-SQL opcode's stand-in: pops its operand and runs what the test set, once.
std::function<void()>& at_hook() {
  static std::function<void()> f;
  return f;
}
std::uint32_t hook(ob_this*, const std::uint16_t*, ob_this* stack, OT_EXPR_SLOT*, std::int32_t) {
  stack->exprStackTop = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop) - 1;
  if (auto f = std::exchange(at_hook(), nullptr)) f();
  return 1;
}
std::int32_t on_watch(RT_WATCHPOINT* w, std::uint32_t) {
  g_host->announced.push_back(w);
  if (g_host->onWatch) g_host->onWatch(w);
  return 0;
}

const RT_DEBUG_CALLBACKS* callbacks() {
  static const RT_DEBUG_CALLBACKS c{on_stop, on_watch};
  return &c;
}

class Debugger : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Creation's events have nothing to run here.
    seams_.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t r, std::uint32_t n,
                              OB_VALUE* args, OB_VALUE* result) {
      return r <= 1 && i ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, r, n, args, result);
    };
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { errors().push_back(id); };
    static kvvm::rt::Seams rt = kvvm::rt::default_seams();
    rt.raise_error = [](ob_this*, std::int32_t id) {
      errors().push_back(id);
      return 0;
    };
    previousRt_ = kvvm::rt::install_seams(&rt);
    start({app_group()});
    g_ = load(kvbuild::compiled_entry_name(u"u_app", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    main_ = word(g_, u"u_main");
    mainClass_ = ob_get_runtime_class(s_, g_, main_);
    ASSERT_NE(mainClass_, nullptr);
    handle_ = static_cast<std::uint32_t>(g_->groupId) | (std::uint32_t{main_} << 16);
    g_host = &host_;
    ASSERT_EQ(rt_start_debug(s_, callbacks(), 77), 1);
  }
  void TearDown() override {
    rt_stop_debug(s_);
    g_host = nullptr;
    kvvm::rt::install_seams(previousRt_);
    ClassTest::TearDown();
  }
  static std::vector<std::int32_t>& errors() {
    static std::vector<std::int32_t> e;
    return e;
  }
  // The routine number (module id) of a routine of u_main.
  std::uint16_t module(const char16_t* name) {
    auto* d = kvvm::ob::type_descriptor(g_, main_);
    for (std::uint16_t m = 0; m < 64; ++m) {
      const char16_t* n = ob_get_module_name(d, m);
      if (n && std::u16string(n) == name) return m;
    }
    ADD_FAILURE() << "no routine";
    return 0xFFFF;
  }
  std::uint16_t vtable_id(const char16_t* name) {
    const kvbuild::Group model = app_group();
    for (const kvbuild::ClassLayout& l : built_[u"u_app"].classes) {
      if (l.name != u"u_main") continue;
      for (std::size_t i = 0; i < model.classes[0].routines.size(); ++i) {
        if (model.classes[0].routines[i].name == name) return l.vtable_ids[i];
      }
    }
    return 0xFFFF;
  }
  // Runs a routine with a long argument: its status.
  std::int32_t run(const char16_t* name, std::int32_t a = 1, bool quiet = true) {
    OT_DATA_NODE arg{static_cast<std::uintptr_t>(static_cast<std::uint32_t>(a)), 0x1C00, OT_LONG}, result{};
    s_->haltFlag = 0;
    errors().clear();
    const std::int32_t hr = kvvm::ob::invoke_routine(s_, mainClass_, nullptr, vtable_id(name), 1, &arg, &result);
    if (quiet) {
      EXPECT_TRUE(errors().empty()) << "error " << errors()[0];
    }
    return hr;
  }
  RT_BREAKPOINT* set(const char16_t* name, std::uint32_t line, std::uint32_t pass = 0,
                     const char16_t* condition = nullptr) {
    return rt_breakpoint(s_, 1, handle_, module(name), line, pass, condition, 0);
  }

  // The routine number of the innermost activation.
  std::uint16_t current_routine_number() {
    const OB_ROUTINE_FRAME* f = kvvm::ob::current_frame(s_);
    return f ? f->moduleId : 0xFFFF;
  }

  Host host_;
  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t main_ = OB_NO_CLASS;
  OB_RUNTIME_CLASS* mainClass_ = nullptr;
  std::uint32_t handle_ = 0;
  const kvvm::rt::Seams* previousRt_ = nullptr;
};

// A breakpoint asked for on a line without code sits on the code line
// before it (before the first line: on the first) and is cleared by the
// same request.
TEST_F(Debugger, BreakpointsMoveToTheClosestCodeLine) {
  const std::uint16_t middle = module(u"middle");
  EXPECT_EQ(rt_is_line_executable(s_, handle_, middle, 20), 1);
  EXPECT_EQ(rt_is_line_executable(s_, handle_, middle, 21), 0);
  EXPECT_EQ(rt_closest_executable_line(s_, handle_, middle, 21), 20);
  EXPECT_EQ(rt_closest_executable_line(s_, handle_, middle, 5), 20);
  EXPECT_EQ(rt_closest_executable_line(s_, handle_, middle, 99), 23);
  EXPECT_EQ(rt_closest_executable_line(s_, handle_, 0x7FFF, 21), -1);
  EXPECT_EQ(rt_closest_executable_line(s_, handle_, module(u"plain"), 21), 21) << "no line table";

  RT_BREAKPOINT* b = set(u"middle", 21);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->line, 20u);
  EXPECT_NE(b->id, 0u);
  EXPECT_EQ(rt_find_breakpoint(s_, handle_, middle, 20), 1);
  EXPECT_EQ(run(u"outer"), 0);
  EXPECT_EQ(host_.stops, (std::vector<Stop>{{b->id, middle, 20}}));
  EXPECT_EQ(rt_breakpoint(s_, 0, handle_, middle, 21, 0, nullptr, 0), nullptr);
  EXPECT_EQ(rt_find_breakpoint(s_, handle_, middle, 20), 0);
  host_.stops.clear();
  EXPECT_EQ(run(u"outer"), 0);
  EXPECT_TRUE(host_.stops.empty());
}

// Pass count 3 stops at the third, sixth and ninth hit; a line of several
// instructions stops once; a recursive call stops again in its own activation.
TEST_F(Debugger, PassCountsAndOneStopPerLine) {
  RT_BREAKPOINT* b = set(u"inner", 30, 3);
  ASSERT_NE(b, nullptr);
  for (int i = 1; i <= 9; ++i) {
    const std::size_t before = host_.stops.size();
    EXPECT_EQ(run(u"outer"), 0);
    EXPECT_EQ(host_.stops.size() - before, i % 3 == 0 ? 1u : 0u) << "hit " << i;
  }
  EXPECT_EQ(b->hitCount, 0u);
  rt_breakpoint(s_, 0, handle_, module(u"inner"), 30, 0, nullptr, 0);

  host_.stops.clear();
  set(u"rec", 40);
  EXPECT_EQ(run(u"rec", 2), 0);
  EXPECT_EQ(host_.stops.size(), 3u) << "rec(2), rec(1), rec(0)";
}

// Conditions: true stops, false goes on, a value of another type or an
// expression that does not evaluate stops with its reason.
TEST_F(Debugger, ConditionsDecideOrStopWithTheirReason) {
  struct Case {
    const char16_t* text;
    std::uint32_t pass;
    std::int32_t stops;
    const char16_t* error;
  };
  auto evaluate = [](ob_this*, const char16_t* text, OT_DATA_NODE* v) -> std::int32_t {
    const std::u16string t = text;
    if (t == u"bad") return 0;
    *v = {t == u"true" ? 1u : 0u, 0x0400, static_cast<std::uint16_t>(t == u"long" ? OT_LONG : OT_BOOLEAN)};
    return 1;
  };
  auto old = kvvm::rt::install_condition_evaluator(evaluate);
  const Case cases[] = {
      {u"true", 0, 1, nullptr},
      {u"false", 0, 0, nullptr},
      {u"long", 0, 1, u"Unexpected Non-Boolean Expression"},
      {u"bad", 0, 1, u"Illegal Boolean Expression"},
      {u"false", 2, 0, nullptr},
      {u"bad", 2, 1, u"Illegal Boolean Expression"},
  };
  for (const Case& c : cases) {
    RT_BREAKPOINT* b = rt_create_breakpoint_record(s_, handle_, 30, 1, c.text, c.pass, 0, 0);
    const char16_t* error = u"unset";
    EXPECT_EQ(rt_breakpoint_stops(s_, b, &error), c.stops) << std::string(c.text, c.text + 4);
    if (c.error) EXPECT_EQ(std::u16string(error ? error : u""), c.error);
    else EXPECT_EQ(error, nullptr);
    kvstg_fee(s_->storage, b);
  }
  RT_BREAKPOINT* empty = rt_create_breakpoint_record(s_, handle_, 30, 1, u"", 0, 5, 9);
  EXPECT_EQ(empty->condition, nullptr);
  EXPECT_EQ(empty->id, 9u);
  EXPECT_EQ(empty->userWord, 5u);
  kvstg_fee(s_->storage, empty);
  kvvm::rt::install_condition_evaluator(old);
}

// Stepping from a breakpoint, as one table: the host's answers and the
// places (routine, line) it is shown after the breakpoint's stop. Into: each
// line, the rest of a caller's call line once the callee returned, outer's
// breakpoint again on coming back to it, and nothing inside plain, which
// has no line table. Over: the record names the next stop line. Out: the
// rest of the caller's line. To a line: that line.
TEST_F(Debugger, SteppingOverIntoOutAndToALine) {
  struct Case {
    const char* what;
    const char16_t* routine;
    std::uint32_t line;
    std::vector<std::int32_t> answers;
    std::uint32_t runTo;
    std::vector<std::pair<const char16_t*, std::uint32_t>> shown;
  };
  const Case cases[] = {
      {"into", u"outer", 10, {1}, 0,
       {{u"middle", 20}, {u"inner", 30}, {u"inner", 31}, {u"middle", 20}, {u"middle", 22}, {u"middle", 23},
        {u"outer", 10}, {u"outer", 11}, {u"outer", 12}}},
      {"over", u"outer", 10, {2}, 0, {{u"outer", 12}, {u"outer", 12}}},
      {"out", u"inner", 30, {3, -1}, 0, {{u"middle", 20}}},
      {"to a line", u"outer", 10, {4, -1}, 12, {{u"outer", 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = Host{};
    host_.answers = c.answers;
    RT_BREAKPOINT* b = set(c.routine, c.line);
    ASSERT_NE(b, nullptr);
    kvvm::rt::set_run_to_line(s_, c.runTo);
    EXPECT_EQ(run(u"outer"), 0);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> want{{module(c.routine), c.line}}, got;
    for (const auto& [r, l] : c.shown) want.push_back({module(r), l});
    for (const Stop& st : host_.stops) got.push_back({st.routine, st.line});
    EXPECT_EQ(got, want);
    ASSERT_FALSE(host_.stops.empty());
    EXPECT_EQ(host_.stops[0].id, b->id);
    rt_breakpoint(s_, 0, handle_, module(c.routine), c.line, 0, nullptr, 0);
    s_->debuggerStepMode = 0;
  }
}

// Stepping over the return of the outermost routine of a response window
// (the window layer counts one open) stops with the all-zero record and
// ends the stepping; without a response window the step goes on into the
// caller.
TEST_F(Debugger, StepOverTheEndOfAResponseWindowsEvent) {
  FnTaskState window{};
  s_->windowState = &window;
  for (const std::int32_t responses : {0, 1}) {
    SCOPED_TRACE(responses);
    window.responseCount = responses;
    host_ = Host{};
    host_.answers = {2, 2, -1};
    RT_BREAKPOINT* b = set(u"middle", 22);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(run(u"outer"), 0);
    // With one response window open middle (call level 2) is the window's
    // outermost routine: the step over line 22 stops at its return with the
    // all-zero record, and the reply to step on tells the return once more.
    const std::vector<Stop> want =
        responses ? std::vector<Stop>{{b->id, module(u"middle"), 22}, {0, 0, 0}, {0, 0, 0}}
                  : std::vector<Stop>{{b->id, module(u"middle"), 22},
                                      {RT_STOP_STEP, module(u"middle"), 23},
                                      {RT_STOP_STEP, module(u"outer"), 10}};
    EXPECT_EQ(host_.stops, want);
    EXPECT_EQ(s_->debuggerStepMode, 0);
    rt_breakpoint(s_, 0, handle_, module(u"middle"), 22, 0, nullptr, 0);
    s_->debuggerStepMode = 0;
  }
  s_->windowState = nullptr;
}

// A stop three calls deep: the stack location names inner's line and the
// caller's record names middle on the line of its call; one frame popped,
// the location is middle's; pushed back, the line, the location and the
// resume position are as before. After the run there is no location.
TEST_F(Debugger, StackLocationFollowsPoppedAndRestoredFrames) {
  ASSERT_NE(set(u"inner", 30), nullptr);
  bool checked = false;
  host_.onStop = [&](RT_BREAKPOINT*) {
    if (std::exchange(checked, true)) return;
    OB_STACK_LOCATION* top = ob_get_current_stack_location(s_);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->classHandle, handle_);
    EXPECT_EQ(top->line, 30u);
    EXPECT_EQ(top->context, s_);
    EXPECT_EQ(s_->currentStackLocation, top);
    RT_ERROR_STRUCT caller{};
    rt_fill_error_struct_of_caller(s_, &caller, u"made", 7);
    EXPECT_EQ(std::u16string(caller.routineName), u"middle");
    EXPECT_EQ(std::u16string(caller.className), u"u_main");
    EXPECT_EQ(caller.line, 20);
    EXPECT_EQ(caller.number, 7);
    EXPECT_EQ(std::u16string(caller.text), u"made");
    kvstg_fee(s_->storage, caller.text);

    const std::uint32_t resume = rt_get_resume_pcode(s_), line = rt_get_curr_line_no(s_),
                        location = rt_get_curr_location(s_);
    ASSERT_EQ(ob_dbg_pop_call_stack_ntimes(s_, 1), 1);
    OB_STACK_LOCATION* up = ob_get_current_stack_location(s_);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->classHandle, handle_);
    EXPECT_EQ(up->line, 20u);
    EXPECT_EQ(current_routine_number(), module(u"middle"));
    ASSERT_EQ(ob_dbg_push_call_stack_ntimes(s_, 1), 1);
    EXPECT_EQ(rt_get_resume_pcode(s_), resume);
    EXPECT_EQ(rt_get_curr_line_no(s_), line);
    EXPECT_EQ(rt_get_curr_location(s_), location);
    EXPECT_EQ(current_routine_number(), module(u"inner"));
    EXPECT_EQ(ob_get_current_stack_location(s_)->line, 30u);
  };
  EXPECT_EQ(run(u"outer"), 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(ob_get_current_stack_location(s_), nullptr);
}

// A debugger started and a breakpoint set while a routine runs, its calls
// running translated through kept sites until then: the next call stops at
// the breakpoint, showing the same call stack as under the plain loop.
TEST_F(Debugger, ABreakpointSetWhileARoutineRunsStopsItsNextCall) {
  rt_stop_debug(s_);
  kvvm::rt::install_sql_opcodes(hook);
  struct Seen {
    std::int32_t answer;
    std::vector<Stop> stops;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> stack;  // routine and line, the innermost first
    bool operator==(const Seen&) const = default;
  };
  auto once = [&](bool translated) {
    rttest::RunLoopScope loop(translated);
    host_ = Host{};
    Seen seen{};
    at_hook() = [&] {
      ASSERT_EQ(rt_start_debug(s_, callbacks(), 77), 1);
      ASSERT_NE(set(u"inner", 30), nullptr);
    };
    host_.onStop = [&](RT_BREAKPOINT*) {
      std::int32_t popped = 0;
      do {
        const OB_STACK_LOCATION* at = ob_get_current_stack_location(s_);
        seen.stack.emplace_back(current_routine_number(), at ? at->line : 0);
      } while (popped < 4 && ob_dbg_pop_call_stack_ntimes(s_, 1) == 1 && ++popped);
      if (popped) { EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, popped), 1); }
    };
    seen.answer = run(u"attach");
    seen.stops = host_.stops;
    for (Stop& stop : seen.stops) stop.id = 0;  // each run makes its breakpoint anew
    rt_stop_debug(s_);
    return seen;
  };
  const Seen plain = once(false);
  once(true);  // fills the sites
  const Seen translated = once(true);
  EXPECT_EQ(translated, plain);
  EXPECT_EQ(plain.answer, 0);
  ASSERT_EQ(plain.stops.size(), 1u);
  EXPECT_EQ(plain.stops[0].line, 30u);
  ASSERT_GE(plain.stack.size(), 3u);
  EXPECT_EQ(plain.stack[0], std::make_pair(module(u"inner"), 30u));
  EXPECT_EQ(plain.stack[1], std::make_pair(module(u"middle"), 20u));
  EXPECT_EQ(plain.stack[2], std::make_pair(module(u"attach"), 72u));
  kvvm::rt::install_sql_opcodes(nullptr);
  ASSERT_EQ(rt_start_debug(s_, callbacks(), 77), 1);
}

// A watch on a local made at a stop: the change 5 -> 6 stops once with the
// watch's id negated (two changes on one line and a store of the same value
// stop no further); the watch is announced when its routine returns, where
// the host deletes it. Nothing is left after the run (LSan).
TEST_F(Debugger, WatchesStopOnceAndEndWithTheirScope) {
  set(u"counter", 61);
  RT_WATCHPOINT* watch = nullptr;
  std::uint32_t watchId = 0;  // the host deletes the watch when it is announced
  host_.onStop = [&](RT_BREAKPOINT* r) {
    if (r->line != 61 || watch) return;
    std::uint16_t gid = 0;
    OT_DATA_NODE* n = kvvm::rt::seams().local_var(s_, 1, &gid);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(static_cast<std::int32_t>(n->value), 5);
    watch = rt_create_watch_on(s_, n, nullptr, 0, 0);
    ASSERT_NE(watch, nullptr);
    watchId = watch->id;
    EXPECT_EQ(rt_dbg_find_watch(s_, n), watch);
    EXPECT_EQ(rt_find_watchpoint_for_watchid(s_, watch->id), watch);
  };
  host_.onWatch = [&](RT_WATCHPOINT* w) { rt_delete_watchpoint(s_, w); };
  EXPECT_EQ(run(u"counter"), 0);
  ASSERT_NE(watch, nullptr);
  ASSERT_EQ(host_.stops.size(), 2u);
  EXPECT_EQ(host_.stops[1].id, 0u - watchId);
  EXPECT_EQ(host_.stops[1].line, 62u);
  EXPECT_EQ(host_.announced, std::vector<RT_WATCHPOINT*>{watch});
}

// The host's answer -2 stops the routine: its caller sees a failed call.
// rt_stop_debug from the host halts the script; a second call answers 0.
TEST_F(Debugger, TheHostStopsAndHaltsTheRun) {
  set(u"inner", 30);
  host_.answers = {-2};
  EXPECT_LT(run(u"outer", 1, false), 0);
  EXPECT_EQ(s_->callLevel, 0);

  host_ = Host{};
  std::int32_t first = -1;
  host_.onStop = [&](RT_BREAKPOINT*) { first = rt_stop_debug(s_); };
  EXPECT_LT(run(u"outer", 1, false), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(host_.stops.size(), 1u);
  EXPECT_EQ(rt_stop_debug(s_), 0);
  EXPECT_EQ(rt_breakpoint(s_, 1, handle_, module(u"inner"), 30, 0, nullptr, 0), nullptr) << "no session";
}

// A breakpoint given by names becomes a handle and back; an unknown group
// or class fails.
TEST_F(Debugger, BreakpointsTranslateBetweenNamesAndHandles) {
  const std::u16string entry = kvbuild::compiled_entry_name(u"u_app", kvbuild::kObjUserObject);
  RT_BREAKPOINT r{};
  ASSERT_EQ(rt_translateStringToBreak(s_, u"u_main", entry.c_str(), 2, 12, 5, &r), 0);
  EXPECT_EQ(r.classHandle, handle_);
  EXPECT_EQ(r.session, s_);
  const char16_t *cls = nullptr, *grp = nullptr;
  std::uint16_t routine = 0;
  std::uint32_t line = 0, id = 0;
  EXPECT_EQ(rt_translateBreakToString(s_, &r, &cls, &grp, &routine, &line, &id), 0);
  EXPECT_EQ(std::u16string(cls), u"u_main");
  EXPECT_EQ(std::u16string(grp), entry);
  EXPECT_EQ(routine, 2);
  EXPECT_EQ(line, 12u);
  EXPECT_EQ(id, 5u);
  RT_BREAKPOINT back{};
  EXPECT_EQ(rt_translateStringToBreak(s_, cls, grp, routine, line, id, &back), 0);
  EXPECT_EQ(back.classHandle, r.classHandle);
  EXPECT_EQ(rt_translateStringToBreak(s_, u"u_main", u"nosuch", 2, 12, 5, &r), RT_E_FAIL);
  EXPECT_EQ(rt_translateStringToBreak(s_, u"nosuch", entry.c_str(), 2, 12, 5, &r), RT_E_FAIL);
}

const OB_VAR_INFO* named(const OB_VAR_INFO* records, std::uint32_t n, const char16_t* name) {
  for (std::uint32_t i = 0; i < n; ++i) {
    if (records[i].name && std::u16string(records[i].name) == name) return &records[i];
  }
  return nullptr;
}

// The fields of an instance as the debugger lists them: plain fields
// numbered on both sides of a constant, which is numbered 0xFFFF and shown
// with its declared value; hidden names only in the full list. A field found
// by name gives the address of its value, on which a watch sees the change
// and which is let go when the instance is destroyed.
TEST_F(Debugger, InstanceFieldsAndTheirWatches) {
  const std::uint16_t rec = word(g_, u"u_rec");
  OB_OBJECT_LOCAL* object = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, rec, nullptr, &object), 0);
  auto* instance = static_cast<OB_OBJECT*>(object);

  std::uint32_t n = 0;
  OB_VAR_INFO* fields = ob_get_obinst_field_info(s_, instance, &n, 0);
  ASSERT_NE(fields, nullptr);
  const OB_VAR_INFO *first = named(fields, n, u"first"), *k = named(fields, n, u"k"),
                    *second = named(fields, n, u"second");
  ASSERT_TRUE(first && k && second);
  EXPECT_EQ(k->index, 0xFFFF);
  EXPECT_EQ(second->index, first->index + 1);
  EXPECT_EQ(static_cast<std::int32_t>(first->value.value), 5);
  EXPECT_EQ(static_cast<std::int32_t>(second->value.value), 7);
  EXPECT_EQ(static_cast<std::int32_t>(k->value.value), 9);
  EXPECT_EQ(k->owner, nullptr);
  EXPECT_EQ(second->owner, instance);
  EXPECT_TRUE(second->flags & OB_VINFO_FIELD);
  EXPECT_TRUE(k->flags & OB_VINFO_CONSTANT);
  EXPECT_EQ(named(fields, n, u"\x01hidden"), nullptr);
  kvstg_fee(s_->storage, fields);
  fields = ob_get_obinst_all_field_info(s_, instance, &n, 0);
  ASSERT_NE(fields, nullptr);
  EXPECT_NE(named(fields, n, u"\x01hidden"), nullptr);
  kvstg_fee(s_->storage, fields);

  EXPECT_EQ(ob_named_field_info(s_, instance, u"k"), nullptr) << "constants are not found by name";
  OB_VAR_INFO* r = ob_named_field_info(s_, instance, u"SECOND");
  ASSERT_NE(r, nullptr);
  OT_DATA_NODE* place = ob_var_info_value_ptr(s_, r);
  ASSERT_EQ(place, ob_get_field_data(s_, instance, r->index));
  EXPECT_EQ(static_cast<std::int32_t>(place->value), 7);
  OB_VAR_INFO constant = *r;
  constant.flags |= OB_VINFO_CONSTANT;
  EXPECT_EQ(rt_create_watchpoint(s_, &constant, 3, 0, 0), nullptr) << "a constant cannot be watched";
  RT_WATCHPOINT* w = rt_create_watchpoint(s_, r, 3, 0, 41);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->id, 41u);
  EXPECT_EQ(w->instance, instance);
  kvstg_fee(s_->storage, r);
  r = ob_named_field_info(s_, instance, u"second");
  EXPECT_EQ(ob_get_info_watchpoint(s_, r), w);
  kvstg_fee(s_->storage, r);

  EXPECT_EQ(rt_dbg_check_watches(s_), nullptr);
  place->value = 8;
  EXPECT_EQ(rt_dbg_check_watches(s_), w);
  EXPECT_EQ(rt_dbg_check_watches(s_), nullptr) << "the snapshot follows the change";

  object->destroy(0, 1);
  EXPECT_EQ(w->instance, nullptr);
  EXPECT_EQ(rt_dbg_check_watches(s_), nullptr);
  EXPECT_EQ(host_.announced, std::vector<RT_WATCHPOINT*>{w});
  EXPECT_EQ(rt_find_watchpoint_for_watchid(s_, 41), nullptr) << "deleted";
}

// "this" is the running instance, in any case; other names give nothing.
TEST_F(Debugger, SpecialNames) {
  const std::uint16_t rec = word(g_, u"u_rec");
  OB_OBJECT_LOCAL* object = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, rec, nullptr, &object), 0);
  auto* instance = static_cast<OB_OBJECT*>(object);
  void* saved = s_->currentInstance;
  s_->currentInstance = instance;
  OB_VAR_INFO* r = ob_named_special_var_info(s_, u"THIS");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::u16string(r->name), u"this");
  EXPECT_EQ(r->index, 0);
  EXPECT_EQ(r->type, rec);
  EXPECT_EQ(r->value.value, reinterpret_cast<std::uintptr_t>(instance));
  EXPECT_EQ(r->value.style, 0x0D00);
  EXPECT_EQ(r->flags, 0x0Cu);
  kvstg_fee(s_->storage, r);
  EXPECT_EQ(ob_named_special_var_info(s_, u"self"), nullptr);
  EXPECT_EQ(ob_named_special_var_info(s_, u"Parent"), nullptr) << "no containing instance";
  s_->currentInstance = saved;
  object->destroy(0, 1);
}

// An error that stops the run stops the debugger: one record with the
// error's id, the routine's number and the line of the failing division,
// whose answer sets the step mode. An error raised while errors are
// silenced or while SystemError runs stops nothing, and neither does one
// without a debug session or without a stop callback; the run itself ends
// as it does without a debugger.
TEST_F(Debugger, AnErrorStopsTheDebuggerOnItsLine) {
  kvvm::rt::Seams real = kvvm::rt::default_seams();
  kvvm::rt::install_seams(&real);
  auto& errors = kvvm::rt::error_state(s_);
  errors.noDialogFlags = 0x5;  // the uncaught error's box is not shown
  const std::uint16_t divide = module(u"divide");
  struct Case {
    const char* what;
    std::int32_t answer;
    std::uint32_t silence, inSystemError;
    std::vector<Stop> stops;
    std::int32_t stepMode;
  };
  const Case cases[] = {
      {"step out", 3, 0, 0, {{RT_STOP_ERROR, divide, 81}}, 3},
      {"run on", -1, 0, 0, {{RT_STOP_ERROR, divide, 81}}, 0},
      {"silenced", 3, 1, 0, {}, 0},
      {"inside SystemError", 3, 0, 1, {}, 0},
  };
  // The routine's answer and whether the uncaught error halted the session.
  using Outcome = std::pair<std::int32_t, std::uint32_t>;
  auto outcome = [&] {
    const std::int32_t hr = run(u"divide", 1, false);
    return Outcome{hr, s_->haltFlag};
  };
  std::vector<Outcome> outcomes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_ = Host{};
    host_.answers = {c.answer};
    errors.errorSilence = c.silence;
    errors.inSystemError = c.inSystemError;
    s_->debuggerStepMode = 0;
    outcomes.push_back(outcome());
    EXPECT_EQ(host_.stops, c.stops);
    EXPECT_EQ(s_->debuggerStepMode, c.stepMode);
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }
  errors.errorSilence = 0;
  errors.inSystemError = 0;
  EXPECT_EQ(outcomes[0].second, 1u) << "nothing caught the error";
  EXPECT_EQ(outcomes[1], outcomes[0]);

  // A debug session without a stop callback, and none at all.
  host_ = Host{};
  rt_stop_debug(s_);
  const RT_DEBUG_CALLBACKS watchOnly{nullptr, on_watch};
  ASSERT_EQ(rt_start_debug(s_, &watchOnly, 77), 1);
  EXPECT_EQ(outcome(), outcomes[0]);
  rt_stop_debug(s_);
  EXPECT_EQ(outcome(), outcomes[0]);
  EXPECT_TRUE(host_.stops.empty());
  kvvm::rt::run_context(s_).pendingException = nullptr;
  errors.noDialogFlags = 0;
  ASSERT_EQ(rt_start_debug(s_, callbacks(), 77), 1);
}

// The interpreter's call seams hand an error's stop to the debug session.
TEST(DebuggerSeams, ErrorsStopTheDebugSession) {
  const kvvm::rt::CallSeams& d = kvvm::rt::default_call_seams();
  EXPECT_EQ(d.debugger_callback, &kvvm::rt::debugger_stop_callback);
  EXPECT_EQ(d.notify_debugger_stop, &rt_notify_debugger_stop);
}

// The shipped interpreter's hook is the debugger's.
TEST(DebuggerSeams, TheDefaultHookIsTheDebuggers) {
  EXPECT_EQ(kvvm::rt::default_seams().debugger_hook, &rt_dbg_hook);
}

}  // namespace
