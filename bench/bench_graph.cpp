// 10 000 category inserts into a sorted graph category list, against the
// same keys inserted in order into a std::vector of strings.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/graph/bgrgraph.h"

namespace {

constexpr int kInserts = 10000;

// The keys in a scattered order, some of them twice.
std::vector<std::u16string> Keys() {
  std::vector<std::u16string> keys;
  std::uint32_t x = 12345;
  for (int i = 0; i < kInserts; ++i) {
    x = x * 1103515245u + 12345u;
    const std::string k = "k" + std::to_string((x >> 8) % (kInserts * 4 / 5));
    keys.emplace_back(k.begin(), k.end());
  }
  return keys;
}

void BM_GraphCategoryInserts(benchmark::State& state) {
  const std::vector<std::u16string> keys = Keys();
  for (auto _ : state) {
    kvstg_context* storage = kvstg_begin(0);
    BGRGraph* g = BGR_CreateGraph(0, storage, nullptr, 400, 300);
    if (!g) {
      kvstg_end(storage);
      return state.SkipWithError("no graph");
    }
    for (const std::u16string& k : keys) {
      if (g->categories->InsertText(k.c_str(), 0, true) < 1) {
        BGR_DestroyGraph(g);
        kvstg_end(storage);
        return state.SkipWithError("insert failed");
      }
    }
    benchmark::DoNotOptimize(g->categories->Count());
    BGR_DestroyGraph(g);
    kvstg_end(storage);
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

void BM_VectorSortedInserts(benchmark::State& state) {
  const std::vector<std::u16string> keys = Keys();
  for (auto _ : state) {
    std::vector<std::u16string> sorted;
    for (const std::u16string& k : keys) {
      auto at = std::lower_bound(sorted.begin(), sorted.end(), k);
      if (at == sorted.end() || *at != k) sorted.insert(at, k);
    }
    benchmark::DoNotOptimize(sorted.size());
  }
  state.SetItemsProcessed(state.iterations() * kInserts);
}

BENCHMARK(BM_GraphCategoryInserts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSortedInserts)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.ratio_line("10k sorted category inserts / std::vector sorted inserts", "BM_GraphCategoryInserts",
                      "BM_VectorSortedInserts", 0);
  return reporter.exit_code();
}
