// The run loop: the fast loop over push, pop and jump instructions against a
// switch-dispatch loop over the same words, and the slow loop (tracing off)
// against the fast one, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_session.h"
#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/objapi.h"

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
// checked against its prototype, against rt_run_pcode on the same block.
std::uint16_t g_return[] = {0};  // SM_RETURN
kvvm::rt::PcodeBlock g_empty = [] {
  kvvm::rt::PcodeBlock b{};
  b.code = g_return;
  b.codeSize = 2;
  b.codeUsed = 2;
  b.maxStack = 1;
  return b;
}();

bool bench_entry(ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, kvvm::rt::RoutineEntry* out) {
  *out = kvvm::rt::RoutineEntry{0, 0, OT_VOID, false, u"f_empty"};
  return true;
}
bool bench_proto(ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, kvvm::rt::Prototype* out) {
  out->params.assign(3, kvvm::rt::Parameter{OT_LONG, OB_NO_GROUP, false, false, {}, 0});
  return true;
}
const kvvm::rt::PcodeBlock* bench_open(ob_this*, std::uint16_t, std::uint16_t, std::uint16_t, OT_DATA_NODE*,
                                       std::uint32_t, void*, void** entry, const kvvm::rt::RoutineEntry&) {
  *entry = nullptr;
  return &g_empty;
}

// A library of one group of one class: the routine called belongs to a group
// the session has loaded, as a script's calls do.
struct CalledGroup {
  CalledGroup() {
    kvbuild::Group g;
    g.name = u"called";
    g.object_type = kvbuild::kObjUserObject;
    g.add_class(g.name, u"nonvisualobject");
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    auto b = w ? kvbuild::build_group(g, {}, &error) : std::nullopt;
    if (b) w->write_group(*b);
  }
  kvp::testing::ScratchDrive drive{u'B'};
  std::u16string path = u"B:\\called.kvd";
};

void BM_Interp_RoutineExec(benchmark::State& state) {
  static CalledGroup library;
  Session session;
  const char16_t* list[] = {library.path.c_str()};
  ob_set_liblist(session.s, list, 1, 0);
  OB_GROUP_DATA* group = ob_loader_load_group(session.s, library.path.c_str(), u"called.udo", OB_LOCK_UNLOCKED, 0);
  if (!group) {
    state.SkipWithError("group not loaded");
    return;
  }
  kvvm::rt::CallSeams seams = kvvm::rt::default_call_seams();
  seams.routine_entry = bench_entry;
  seams.prototype = bench_proto;
  seams.open_routine = bench_open;
  const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&seams);
  OT_DATA_NODE args[3] = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}, {3, 0x1D00, OT_LONG}};
  RT_CALL_TARGET target{group->groupId | (0x8001u << 16), nullptr, 1, 0};
  for (auto _ : state) benchmark::DoNotOptimize(rtRoutineExec(session.s, target, args, 3, 1, 0, 1));
  kvvm::rt::install_call_seams(previous);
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
