// A summing loop of 10^7 steps, s += i, in byte code through the run loop:
// typed (a longlong sum, a long counter) against the same loop in the Lua 5.4
// interpreter, and the any-typed form against the typed one, in the same run.
// The routine's two local variables are records of the benchmark, reached
// through the interpreter's variable seam as a routine's frame would give them.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/lua_baseline.h"
#include "bench/ratio_reporter.h"
#include "bench/vm_session.h"
#include "tools/libbuilder/assembler.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/ottools.h"

namespace {

constexpr std::int64_t kSteps = 10'000'000;
constexpr std::int64_t kSum = kSteps * (kSteps + 1) / 2;

const char* const kTyped =
    "loop:\n"
    "SM_PUSH_LOCAL_VAR_LV 0\n"
    "SM_PUSH_LOCAL_VAR 1\n"
    "SM_CNV_LONG_TO_LONGLONG 1\n"
    "SM_ADDASSIGN_LONGLONG 0 0\n"
    "SM_PUSH_LOCAL_VAR_LV 1\n"
    "SM_INCR_LONG 0 0\n"
    "SM_PUSH_LOCAL_VAR 1\n"
    "SM_PUSH_CONST_LONG 10000000L\n"
    "SM_LE_LONG\n"
    "SM_JUMPTRUE loop\n"
    "SM_RETURN\n";

// s = s + i with both variables of type any.
const char* const kAny =
    "loop:\n"
    "SM_PUSH_LOCAL_VAR_LV 0\n"
    "SM_PUSH_LOCAL_VAR_ANY 0\n"
    "SM_PUSH_LOCAL_VAR_ANY 1\n"
    "SM_ADD_ANY\n"
    "SM_ASSIGN_ANY 0 8\n"
    "SM_PUSH_LOCAL_VAR_LV 1\n"
    "SM_INCR_ANY 0 0\n"
    "SM_PUSH_LOCAL_VAR_ANY 1\n"
    "SM_PUSH_CONST_LONG 10000000L\n"
    "SM_LE_ANY\n"
    "SM_JUMPTRUE loop\n"
    "SM_RETURN\n";

const char* const kLua = "local s = 0 for i = 1, 10000000 do s = s + i end return s";

OT_DATA_NODE g_locals[2];

OT_DATA_NODE* bench_local(ob_this*, std::uint16_t index, std::uint16_t* groupId) {
  if (groupId) *groupId = 0xFFFF;
  return index < 2 ? &g_locals[index] : nullptr;
}

using Session = kvbench::VmSession;

void run_loop(benchmark::State& state, const char* text) {
  Session session;
  std::string error;
  auto code = kvbuild::assemble(text, nullptr, &error);
  if (!code) {
    state.SkipWithError(error.c_str());
    return;
  }
  kvvm::rt::PcodeBlock block{};
  block.maxStack = 8;
  block.code = code->code.data();
  block.codeSize = static_cast<std::uint16_t>(code->code.size() * 2);
  block.codeUsed = block.codeSize;
  kvvm::rt::Seams seams = kvvm::rt::default_seams();
  seams.local_var = bench_local;
  const kvvm::rt::Seams* previous = kvvm::rt::install_seams(&seams);
  std::int64_t sum = 0;
  for (auto _ : state) {
    // The sum starts as a longlong of 0 in a block of its own, as a variable holds it.
    auto* start = ob_alloc_longlong(session.s);
    *start = 0;
    g_locals[0] = {ot_word(start), 0x0C00, OT_LONGLONG};
    g_locals[1] = {1, 0x1C00, OT_LONG};
    benchmark::DoNotOptimize(rt_run_pcode(session.s, nullptr, &block));
    sum = ot_get_longlong_value(session.s, &g_locals[0]);
    ot_free_out_node(session.s, &g_locals[0]);
  }
  kvvm::rt::install_seams(previous);
  if (sum != kSum) state.SkipWithError(("wrong sum " + std::to_string(sum)).c_str());
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void BM_Loop_Typed(benchmark::State& state) { run_loop(state, kTyped); }
void BM_Loop_Any(benchmark::State& state) { run_loop(state, kAny); }

void BM_Loop_Lua(benchmark::State& state) {
  kvbench::run_lua(state, kLua, kSum);
  state.SetItemsProcessed(state.iterations() * kSteps);
}

BENCHMARK(BM_Loop_Typed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop_Any)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Loop_Lua)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("typed s += i loop / the same loop in Lua 5.4", "BM_Loop_Typed", "BM_Loop_Lua", 1.2);
  // Goal: an any-typed value is looked at and converted at every step, which the typed
  // loop compiles away.
  reporter.ratio_line("any-typed loop / typed loop", "BM_Loop_Any", "BM_Loop_Typed", 50);
  return reporter.exit_code();
}
