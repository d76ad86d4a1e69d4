// The system event table's search by name: FN_SysEvtSrch over every event
// name (a binary search of the sorted index, folding case as it compares)
// against an unordered_map of the same table keyed by the lower-cased name,
// which the baseline folds each name into before it looks it up.
#include <benchmark/benchmark.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "vm/window/fnevents.h"

namespace {

const std::vector<std::u16string>& names() {
  static const std::vector<std::u16string> all = [] {
    std::vector<std::u16string> v;
    for (std::uint32_t i = 0; i < FN_SYSEVT_COUNT; ++i) {
      const std::u16string n = FN_SysEvtName(i);
      if (!n.empty()) v.push_back(n);
    }
    return v;
  }();
  return all;
}

char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

void BM_SysEvtSrch(benchmark::State& state) {
  const auto& all = names();
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (const std::u16string& n : all) sum += FN_SysEvtSrch(n.c_str());
  }
  if (sum != static_cast<std::int64_t>(state.iterations()) * ((FN_SYSEVT_COUNT - 1) * FN_SYSEVT_COUNT / 2 - 669)) {
    state.SkipWithError("a name was not found at its number");
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

void BM_UnorderedMap(benchmark::State& state) {
  const auto& all = names();
  std::unordered_map<std::u16string, std::int32_t> table;
  for (std::uint32_t i = 0; i < FN_SYSEVT_COUNT; ++i) {
    const std::u16string n = FN_SysEvtName(i);
    if (!n.empty()) table.emplace(n, static_cast<std::int32_t>(i));
  }
  std::u16string key;
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (const std::u16string& n : all) {
      key.assign(n);
      for (char16_t& c : key) c = fold(c);
      const auto it = table.find(key);
      sum += it == table.end() ? -1 : it->second;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(all.size()));
}

BENCHMARK(BM_SysEvtSrch);
BENCHMARK(BM_UnorderedMap);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  // Goal: the search folds the name's case first, which the map does not: within two
  // and a half of it.
  reporter.ratio_line("FN_SysEvtSrch / unordered_map, every event name", "BM_SysEvtSrch", "BM_UnorderedMap", 2.5);
  return reporter.exit_code();
}
