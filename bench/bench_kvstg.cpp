// Ending a storage context against releasing the same blocks one by one.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"

namespace {

constexpr int kPools = 16;
constexpr int kBlocksPerPool = 1000;
const std::uint32_t kSizes[] = {8, 24, 40, 100, 256, 600, 1500, 5000};

// A context with sub-pools full of blocks of mixed sizes.
kvstg_context* fill(std::vector<void*>& blocks) {
  kvstg_context* ctx = kvstg_begin(0);
  blocks.clear();
  for (int p = 0; p < kPools; ++p) {
    kvstg_pool* pool = kvstg_new_pool(ctx);
    for (int i = 0; i < kBlocksPerPool; ++i) blocks.push_back(kvstg_alc(ctx, kSizes[i % 8], pool));
  }
  return ctx;
}

void BM_EndContext(benchmark::State& state) {
  std::vector<void*> blocks;
  for (auto _ : state) {
    state.PauseTiming();
    kvstg_context* ctx = fill(blocks);
    state.ResumeTiming();
    kvstg_end(ctx);
  }
  state.SetItemsProcessed(state.iterations() * kPools * kBlocksPerPool);
}

void BM_FreeEachBlock(benchmark::State& state) {
  std::vector<void*> blocks;
  for (auto _ : state) {
    state.PauseTiming();
    kvstg_context* ctx = fill(blocks);
    state.ResumeTiming();
    for (void* block : blocks) kvstg_fee(ctx, block);
    state.PauseTiming();
    kvstg_end(ctx);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPools * kBlocksPerPool);
}

// Each iteration fills a fresh context outside the timed part (some 4.5 ms,
// and the release one by one ends its context untimed too, forty times the
// release itself): left to choose, the library ran thousands of iterations of
// it and spent forty seconds filling and ending contexts. A fixed count keeps
// the run to a second and a half.
constexpr int kIterations = 100;
BENCHMARK(BM_EndContext)->Iterations(kIterations);
BENCHMARK(BM_FreeEachBlock)->Iterations(kIterations);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double end = reporter.seconds_prefix("BM_EndContext");
  double each = reporter.seconds_prefix("BM_FreeEachBlock");
  if (end > 0 && each > 0)
    std::printf("releasing %d blocks one by one takes %.2f times as long as ending their context\n",
                kPools * kBlocksPerPool, each / end);
  benchmark::Shutdown();
  // Goal: freeing blocks one by one into their pools costs a quarter of ending the
  // context, which returns the pools' memory to the system.
  reporter.ratio_line("free each block / end context", "BM_FreeEachBlock", "BM_EndContext", 0.25);
  return reporter.exit_code();
}
