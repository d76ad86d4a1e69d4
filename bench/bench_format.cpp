// Formatting a million doubles through the compiled display mask #,##0.00,
// against snprintf("%.2f") with thousands separators inserted by hand and
// the text widened to UTF-16, in the same run. Prints doubles per second
// and the ratio.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/format/shformat.h"

namespace {

constexpr std::size_t kValues = 1000000;
constexpr int kOut = 64;

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> scale(0, 9);
    std::vector<double> out(kValues);
    for (double& x : out) {
      double p = 1;
      for (int k = scale(rng); k > 0; --k) p *= 10;
      x = mantissa(rng) * p;
    }
    return out;
  }();
  return v;
}

// "%.2f" with a comma between groups of three integer digits, as UTF-16.
int baseline_format(char16_t* out, double v) {
  char buf[kOut];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", v);
  const char* p = buf;
  int o = 0;
  if (*p == '-') out[o++] = *p++;
  const char* point = p;
  while (*point && *point != '.') ++point;
  int digits = static_cast<int>(point - p);
  for (; p < point; ++p) {
    out[o++] = static_cast<char16_t>(*p);
    if (--digits > 0 && digits % 3 == 0) out[o++] = u',';
  }
  for (; p < buf + n; ++p) out[o++] = static_cast<char16_t>(*p);
  out[o] = 0;
  return o;
}

void Mask_Format(benchmark::State& state) {
  char16_t mask[64];
  if (shformatCmplNumericMask(mask, u"#,##0.00", 64) != SHFORMAT_OK) {
    state.SkipWithError("mask did not compile");
    return;
  }
  const auto& v = values();
  char16_t out[kOut + 1];
  for (auto _ : state) {
    for (double x : v) {
      shformatDouble(out, kOut, mask, x, 0);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

void Baseline_Format(benchmark::State& state) {
  const auto& v = values();
  char16_t out[kOut + 1];
  for (auto _ : state) {
    for (double x : v) {
      baseline_format(out, x);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * v.size()));
}

BENCHMARK(Mask_Format)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_Format)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto mask = reporter.rates().find("Mask_Format");
  const auto base = reporter.rates().find("Baseline_Format");
  if (mask != reporter.rates().end() && base != reporter.rates().end()) {
    std::printf("\n%-18s %16s %16s %8s\n", "format", "mask doubles/s", "snprintf /s", "ratio");
    std::printf("%-18s %16.0f %16.0f %8.2f\n", "#,##0.00", mask->second, base->second, mask->second / base->second);
  }
  // Goal: no slower than the C library's formatting of the same number.
  reporter.ratio_line("mask format / snprintf", "Mask_Format", "Baseline_Format", 1);
  return reporter.exit_code();
}
