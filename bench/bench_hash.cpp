// Hash table lookups on identifier-like keys (names of windows, controls,
// columns and functions of a script application): shhash against
// std::unordered_map over the same keys, with the chain lengths that the
// rotate-xor hash gives.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/containers/shhash.h"

namespace {

// About 6000 distinct keys, built the way applications name things.
const std::vector<std::u16string>& keys() {
  static const std::vector<std::u16string> k = [] {
    const char16_t* prefixes[] = {u"w_",  u"rp_", u"cb_", u"st_", u"sle_", u"uo_", u"d_",
                                  u"n_",  u"f_",  u"of_", u"ue_", u"is_",  u"il_", u""};
    const char16_t* words[] = {u"customer", u"order",  u"invoice", u"line",   u"employee", u"dept",
                               u"salary",   u"address", u"city",   u"state",  u"zip",      u"phone",
                               u"amount",   u"total",  u"date",    u"status", u"name",     u"id",
                               u"code",     u"description", u"product", u"price", u"quantity", u"tax"};
    const char16_t* suffixes[] = {u"", u"_id", u"_1", u"_2", u"_3", u"_list", u"_detail", u"_main", u"_tmp"};
    std::vector<std::u16string> out;
    for (const char16_t* p : prefixes)
      for (const char16_t* w : words)
        for (const char16_t* s : suffixes) out.push_back(std::u16string(p) + w + s);
    // Column names of two words.
    for (const char16_t* a : words)
      for (const char16_t* b : words)
        if (std::u16string_view(a) != b) out.push_back(std::u16string(a) + u"_" + b);
    return out;
  }();
  return k;
}

// Separate copies of the keys to look up, so no lookup is helped by identity.
const std::vector<std::u16string>& probes() {
  static const std::vector<std::u16string> p = keys();
  return p;
}

void BM_Shhash(benchmark::State& state) {
  const auto buckets = static_cast<std::uint32_t>(state.range(0));
  kvstg_context* ctx = kvstg_begin(0);
  shhash* table = shhash_new(buckets, nullptr, 1, 0, ctx, nullptr);
  for (const auto& k : keys()) shhash_insert(table, const_cast<char16_t*>(k.c_str()));
  const auto& p = probes();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(shhash_search(table, p[i].c_str()));
    if (++i == p.size()) i = 0;
  }
  shhash_stats st{};
  shhash_statistics(table, &st);
  state.counters["keys"] = static_cast<double>(keys().size());
  state.counters["load"] = st.load;
  state.counters["mean_chain"] = st.meanChain;
  state.counters["longest"] = st.longest;
  state.SetItemsProcessed(state.iterations());
  shhash_delete(table);
  kvstg_end(ctx);
}

void BM_UnorderedMap(benchmark::State& state) {
  std::unordered_map<std::u16string_view, const char16_t*> map;
  map.reserve(static_cast<std::size_t>(state.range(0)));
  for (const auto& k : keys()) map.emplace(k, k.c_str());
  const auto& p = probes();
  std::size_t i = 0;
  for (auto _ : state) {
    // Measured from the zero-terminated text, as shhash is given it.
    benchmark::DoNotOptimize(map.find(std::u16string_view(p[i].c_str())));
    if (++i == p.size()) i = 0;
  }
  std::size_t longest = 0;
  for (std::size_t b = 0; b < map.bucket_count(); ++b) longest = std::max(longest, map.bucket_size(b));
  state.counters["load"] = map.load_factor();
  state.counters["longest"] = static_cast<double>(longest);
  state.SetItemsProcessed(state.iterations());
}

const std::int64_t kBuckets[] = {1009, 4099, 16381};

BENCHMARK(BM_Shhash)->Arg(kBuckets[0])->Arg(kBuckets[1])->Arg(kBuckets[2]);
BENCHMARK(BM_UnorderedMap)->Arg(kBuckets[0])->Arg(kBuckets[1])->Arg(kBuckets[2]);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (std::int64_t b : kBuckets) {
    std::string arg(1, '/');
    arg += std::to_string(b);
    const double own = reporter.seconds("BM_Shhash" + arg);
    const double base = reporter.seconds("BM_UnorderedMap" + arg);
    if (own > 0 && base > 0) {
      std::printf("%zu keys, %lld buckets: a shhash lookup takes %.2f times as long as std::unordered_map's\n",
                  keys().size(), static_cast<long long>(b), own / base);
    }
  }
  benchmark::Shutdown();
  // Time ratios; a lookup is to take at most 1.5 times as long as the map's.
  for (std::int64_t b : kBuckets)
    reporter.ratio_line("shhash / unordered_map lookup, " + std::to_string(b) + " buckets",
                        "BM_Shhash/" + std::to_string(b), "BM_UnorderedMap/" + std::to_string(b), 1.5);
  return reporter.exit_code();
}
