// The run loop: the fast loop over push, pop and jump instructions against a
// switch-dispatch loop over the same words, and the slow loop (tracing off)
// against the fast one, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "base/heap/kvheap.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_library.h"
#include "bench/vm_session.h"
#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/group.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obseams.h"

namespace {

constexpr int kBlocks = 1000;  // each: push, pop, jump to the next block

std::vector<std::uint16_t> make_code() {
  std::vector<std::uint16_t> code;
  for (int i = 0; i < kBlocks; ++i) {
    code.push_back(50);  // SM_PUSH_CONST_INT
    code.push_back(static_cast<std::uint16_t>(i));
    code.push_back(293);  // SM_POP
    code.push_back(4);    // SM_JUMP
    code.push_back(static_cast<std::uint16_t>((code.size() + 1) * 2));
  }
  code.push_back(0);  // SM_RETURN
  return code;
}

using Session = kvbench::VmSession;

void run_loop(benchmark::State& state, bool slow) {
  Session session;
  if (slow) ob_set_mode(session.s, OB_MODE_PENDING_RUN);
  std::vector<std::uint16_t> code = make_code();
  kvvm::rt::PcodeBlock block{};
  block.maxStack = 4;
  block.code = code.data();
  block.codeSize = static_cast<std::uint16_t>(code.size() * 2);
  block.codeUsed = block.codeSize;
  for (auto _ : state) benchmark::DoNotOptimize(rt_run_pcode(session.s, nullptr, &block));
  state.SetItemsProcessed(state.iterations() * (3 * kBlocks + 1));
}

void BM_Interp_FastLoop(benchmark::State& state) { run_loop(state, false); }
void BM_Interp_SlowLoop(benchmark::State& state) { run_loop(state, true); }

// The baseline: the same words through one switch, on a plain stack of the same slots.
void BM_Interp_SwitchBaseline(benchmark::State& state) {
  std::vector<std::uint16_t> code = make_code();
  std::vector<OT_EXPR_SLOT> stack(8);
  for (auto _ : state) {
    OT_EXPR_SLOT* top = stack.data();
    std::uint32_t pc = 0;
    const std::uint32_t end = static_cast<std::uint32_t>(code.size() * 2);
    bool done = false;
    while (!done && pc < end) {
      const std::uint16_t* ip = code.data() + pc / 2;
      switch (*ip) {
        case 50:
          pc += 4;
          top->node = {ip[1], 0x0500, 1};
          top->flags = 0;
          ++top;
          break;
        case 293:
          pc += 2;
          --top;
          break;
        case 4: pc = ip[1]; break;
        default: done = true; break;
      }
    }
    benchmark::DoNotOptimize(top);
  }
  state.SetItemsProcessed(state.iterations() * (3 * kBlocks + 1));
}

// rtRoutineExec of an empty byte-code routine with three by-value arguments,
// checked against its prototype, against rt_run_pcode of an empty block.
// The routine is a routine of a loaded group, called through the object
// manager's seams as the run-time binds them, so that the line counts what
// a caller of the door pays: the routine's entry and prototype as the
// object manager answers them and its activation opened and closed. Seams
// of the bench's own would leave out the activation and make the door
// empty its kept prototype on every call, neither of which a real caller
// sees.
std::uint16_t g_return[] = {0};  // SM_RETURN
kvvm::rt::PcodeBlock g_empty = [] {
  kvvm::rt::PcodeBlock b{};
  b.code = g_return;
  b.codeSize = 2;
  b.codeUsed = 2;
  b.maxStack = 1;
  return b;
}();

// A user-object group of one class with f_empty(long a, long b, long c).
kvbuild::Group called_group() {
  kvbuild::Group g;
  g.name = u"u_called";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& c = g.add_class(g.name, u"nonvisualobject");
  kvbuild::Routine r;
  r.name = u"f_empty";
  for (const char16_t* n : {u"a", u"b", u"c"}) {
    kvbuild::Arg a;
    a.name = n;
    a.type = u"long";
    r.args.push_back(a);
  }
  r.assembly = "SM_RETURN\n";
  c.routines = {r};
  return g;
}

void BM_Interp_RoutineExec(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'B'};
  kvbench::LibrarySession lib;
  const bool open = lib.open(u"B:\\vm.kvd", u"B:\\called.kvd", called_group(),
                             kvbuild::compiled_entry_name(u"u_called", kvbuild::kObjUserObject));
  OT_DATA_NODE args[3] = {{1, 0x1C00, OT_LONG}, {2, 0x1C00, OT_LONG}, {3, 0x1C00, OT_LONG}};
  const RT_CALL_TARGET target{open ? lib.g->groupId | (0x8001u << 16) : 0, nullptr, 1, 0};
  std::uint16_t routine = 0xFFFF;
  if (!open || !rtRoutineSearch(lib.s, target, u"f_empty", args, 3, 0, &routine) ||
      rtRoutineExec(lib.s, target, args, 3, routine, 0, 1) != RT_CALL_RAN) {
    state.SkipWithError("f_empty not loaded or not run");
  } else {
    for (auto _ : state) benchmark::DoNotOptimize(rtRoutineExec(lib.s, target, args, 3, routine, 0, 1));
  }
  lib.close();
  kvvm::ob::install_seams(nullptr);
}

void BM_Interp_RunPcodeDirect(benchmark::State& state) {
  Session session;
  for (auto _ : state) benchmark::DoNotOptimize(rt_run_pcode(session.s, nullptr, &g_empty));
}

// Each run in repetitions, all of them in one random order: the ratios
// compare medians, and a spell of other work on the machine falls on a
// measurement and its baseline alike.
BENCHMARK(BM_Interp_RoutineExec)->Repetitions(kvbench::kRepetitions)->MinTime(0.1);
BENCHMARK(BM_Interp_RunPcodeDirect)->Repetitions(kvbench::kRepetitions)->MinTime(0.1);
BENCHMARK(BM_Interp_FastLoop)->Repetitions(kvbench::kRepetitions)->MinTime(0.1);
BENCHMARK(BM_Interp_SlowLoop)->Repetitions(kvbench::kRepetitions)->MinTime(0.1);
BENCHMARK(BM_Interp_SwitchBaseline)->Repetitions(kvbench::kRepetitions)->MinTime(0.1);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  const double fast = reporter.seconds_prefix("BM_Interp_FastLoop");
  const double slow = reporter.seconds_prefix("BM_Interp_SlowLoop");
  const double base = reporter.seconds_prefix("BM_Interp_SwitchBaseline");
  const double perTenMillion = 1e7 / (3 * kBlocks + 1);
  if (fast > 0 && base > 0) {
    std::printf("\nfast loop: %.1f ms per 10^7 instructions, switch dispatch %.1f ms, ratio %.2f\n",
                fast * perTenMillion * 1e3, base * perTenMillion * 1e3, fast / base);
  }
  if (fast > 0 && slow > 0) std::printf("slow loop, tracing off, against the fast loop: ratio %.2f\n", slow / fast);
  if (const auto p = reporter.pair("BM_Interp_RoutineExec", "BM_Interp_RunPcodeDirect")) {
    std::printf("rtRoutineExec with three checked arguments: %.0f ns, rt_run_pcode direct %.0f ns, ratio %.2f\n",
                p.ours * 1e9, p.base * 1e9, p.ratio());
  }
  reporter.ratio_line("fast loop / switch dispatch", "BM_Interp_FastLoop", "BM_Interp_SwitchBaseline", 1.5);
  // Goal: the slow loop asks for the trace and debug state at every statement, which
  // the fast loop reads once: within six times it.
  reporter.ratio_line("slow loop, tracing off / fast loop", "BM_Interp_SlowLoop", "BM_Interp_FastLoop", 6);
  reporter.ratio_line("rtRoutineExec / rt_run_pcode direct", "BM_Interp_RoutineExec", "BM_Interp_RunPcodeDirect", 2);
  return reporter.exit_code();
}
