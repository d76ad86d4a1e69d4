// Text-keyed dictionary lookups against std::unordered_map on the same keys,
// with the chain lengths that the dictionary's key hash gives those keys.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/values/value_support.h"
#include "base/values/values.h"

namespace {

// Keys of the kind the engine and the settings stores use: column and
// property names, dotted attribute paths and registry-like setting names.
std::vector<std::u16string> make_keys(std::size_t count) {
  const char16_t* tables[] = {u"customer", u"order", u"invoice", u"product", u"employee", u"supplier", u"shipment"};
  const char16_t* columns[] = {u"id", u"name", u"date", u"amount", u"status", u"city", u"code", u"total_price",
                               u"created_by", u"modified_at"};
  const char16_t* attributes[] = {u".Width", u".Visible", u".Font.Face", u".Color", u".Format", u".Tag"};
  std::vector<std::u16string> keys;
  for (std::size_t i = 0; keys.size() < count; ++i) {
    std::u16string n = std::u16string(tables[i % 7]) + u"_" + columns[(i / 7) % 10];
    switch ((i / 70) % 3) {
      case 0:
        keys.push_back(n + u"_" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                       std::u16string(1, static_cast<char16_t>(u'a' + (i / 700) % 26)));
        break;
      case 1:
        keys.push_back(u"rp_" + n + attributes[i % 6] + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                       std::u16string(1, static_cast<char16_t>(u'0' + (i / 26) % 10)));
        break;
      default:
        keys.push_back(u"Software\\Halcyra\\Settings\\" + n + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) +
                       std::u16string(1, static_cast<char16_t>(u'a' + (i / 10) % 26)));
        break;
    }
  }
  return keys;
}

// A shared value for every entry; never freed.
class Value final : public kvp::IUnknown {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 2; }
  std::uint32_t Release() override { return 1; }
};
Value g_value;

void BM_Dictionary(benchmark::State& state) {
  auto keys = make_keys(static_cast<std::size_t>(state.range(0)));
  std::uint32_t flags = static_cast<std::uint32_t>(state.range(1));
  ISH_StringDictionary* d = nullptr;
  CreateStringDictionaryWithFlags(static_cast<std::uint32_t>(keys.size()), flags, &d);
  for (const auto& k : keys) {
    ISH_String* s = nullptr;
    CreateString(k.c_str(), &s);
    d->Add(s, &g_value);
    s->Release();
  }
  for (auto _ : state) {
    for (const auto& k : keys) {
      kvp::IUnknown* v = nullptr;
      d->LookupText(k.c_str(), &v);
      benchmark::DoNotOptimize(v);
      v->Release();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));

  // Chain lengths of the same keys in the dictionary's buckets.
  std::uint32_t buckets = static_cast<std::uint32_t>(keys.size() * 6 / 5);
  std::vector<std::uint32_t> chains(buckets);
  for (const auto& k : keys) ++chains[kvshared::values::text_hash(k.c_str(), flags != 0) % buckets];
  std::uint64_t probes = 0;
  for (std::uint32_t c : chains) probes += static_cast<std::uint64_t>(c) * (c + 1) / 2;
  state.counters["max_chain"] = *std::max_element(chains.begin(), chains.end());
  state.counters["avg_probes"] = static_cast<double>(probes) / static_cast<double>(keys.size());
  d->Release();
}

void BM_UnorderedMap(benchmark::State& state) {
  auto keys = make_keys(static_cast<std::size_t>(state.range(0)));
  std::unordered_map<std::u16string, kvp::IUnknown*> map;
  for (const auto& k : keys) map.emplace(k, &g_value);
  for (auto _ : state) {
    for (const auto& k : keys) {
      auto it = map.find(k);
      benchmark::DoNotOptimize(it->second);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(keys.size()));
  std::size_t maxChain = 0;
  for (std::size_t b = 0; b < map.bucket_count(); ++b) maxChain = std::max(maxChain, map.bucket_size(b));
  state.counters["max_chain"] = static_cast<double>(maxChain);
}

BENCHMARK(BM_Dictionary)->Args({21, 0})->Args({101, 0})->Args({2000, 0})->Args({2000, 1});
BENCHMARK(BM_UnorderedMap)->Arg(21)->Arg(101)->Arg(2000);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* n : {"21", "101", "2000"}) {
    double base = reporter.seconds(std::string("BM_UnorderedMap/") + n);
    double dict = reporter.seconds(std::string("BM_Dictionary/") + n + "/0");
    if (base > 0 && dict > 0) std::printf("dictionary / unordered_map, %s keys: %.2f\n", n, dict / base);
  }
  double base = reporter.seconds("BM_UnorderedMap/2000");
  double folded = reporter.seconds("BM_Dictionary/2000/1");
  if (base > 0 && folded > 0) std::printf("case-insensitive dictionary / unordered_map, 2000 keys: %.2f\n", folded / base);
  benchmark::Shutdown();
  // Goals: small dictionaries are no slower than the map; a large one holds
  // ordered keys as well, within twice it.
  for (const char* n : {"21", "101", "2000"})
    reporter.ratio_line(std::string("dictionary / unordered_map, ") + n + " keys", std::string("BM_Dictionary/") + n + "/0",
                        std::string("BM_UnorderedMap/") + n, std::string(n) == "2000" ? 2.0 : 1.0);
  reporter.ratio_line("case-insensitive dictionary / unordered_map, 2000 keys", "BM_Dictionary/2000/1", "BM_UnorderedMap/2000", 3.0);
  return reporter.exit_code();
}
