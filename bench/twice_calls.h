#pragma once
// The timed loop of the benchmarks of calls between sessions and processes:
// each call hands "twice" a new long and checks that the answer doubles it.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vm/values/ottools.h"

namespace kvbench {

template <typename World, typename Call>
void time_twice_calls(benchmark::State& state, World& world, Call call) {
  bool right = true;
  std::uintptr_t n = 0;
  for (auto _ : state) {
    OT_DATA_NODE arg{++n, 0x1D00, OT_LONG}, result{};
    right = call(world, &arg, &result) == 0 && result.value == 2 * n && right;
  }
  if (!right) state.SkipWithError("a wrong answer");
  state.SetItemsProcessed(state.iterations());
}

}  // namespace kvbench
