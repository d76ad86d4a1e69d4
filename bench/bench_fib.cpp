// Recursive fib(25) through class calls: a function of a loaded group that
// calls itself twice per step through SM_PUSH_FUNC_CLASS and SM_CLASS_CALL,
// its result taken up by SM_POP_N_TIMES, against the same recursion in the
// Lua 5.4 interpreter, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/fib_world.h"
#include "bench/lua_baseline.h"
#include "bench/ratio_reporter.h"
#include "platform/file/scratch_drive.h"

namespace {

constexpr std::int32_t kN = 25;
constexpr std::int32_t kFib = 75025;

const char* const kLua =
    "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end return fib(25)";

void BM_Fib_ClassCalls(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  kvbench::FibWorld world;
  if (!world.ready()) return state.SkipWithError("the fib group did not load");
  std::int32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(value = world.fib(kN));
  if (value != kFib) state.SkipWithError(("wrong fib " + std::to_string(value)).c_str());
}

void BM_Fib_Lua(benchmark::State& state) { kvbench::run_lua(state, kLua, kFib); }

BENCHMARK(BM_Fib_ClassCalls)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fib_Lua)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("recursive fib(25) through class calls / the same in Lua 5.4", "BM_Fib_ClassCalls", "BM_Fib_Lua",
                      3);
  return reporter.exit_code();
}
