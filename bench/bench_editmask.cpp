// Windowless edit-mask formatting of 1,000,000 doubles through "#,##0.00"
// against the display formatter called directly with the compiled mask and
// against snprintf, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/format/shformat.h"
#include "bench/ratio_reporter.h"

namespace {

constexpr int kValues = 1000000;
bool g_failed = false;

const std::vector<double>& values() {
  static const std::vector<double> v = [] {
    std::vector<double> out;
    out.reserve(kValues);
    for (int i = 0; i < kValues; ++i) out.push_back((static_cast<long long>(i) * 7919 % 10000000) / 100.0);
    return out;
  }();
  return v;
}

void EditMask_Windowless(benchmark::State& state) {
  kvstg_context* stg = kvstg_begin(1 << 16);
  for (auto _ : state) {
    // A pool per pass holds the result blocks, freed with it.
    kvstg_pool* pool = kvstg_new_pool(stg);
    EMCCreateInfo info{};
    info.context = stg;
    info.pool = pool;
    info.mask = u"#,##0.00";
    info.maskType = EMC_TYPE_NUMERIC;
    EMC* c = KVE_CreateEMC_NoWinHandle(&info);
    for (double v : values()) {
      KVEFormatResult* r = c ? KVE_FormatData_NoWinHandle(c, &v) : nullptr;
      if (!r || !r->text) {
        g_failed = true;
        break;
      }
      benchmark::DoNotOptimize(r->text[0]);
    }
    KVE_DestroyEMC(c);
    kvstg_free_pool(stg, pool);
  }
  state.SetItemsProcessed(state.iterations() * kValues);
  kvstg_end(stg);
}

void Format_DoubleDirect(benchmark::State& state) {
  char16_t compiled[256];
  if (shformatCmplNumericMask(compiled, u"#,##0.00", 256) != SHFORMAT_OK) g_failed = true;
  char16_t out[257];
  for (auto _ : state) {
    for (double v : values()) {
      shformatDouble(out, 256, compiled, v, SHFMT_REQUEST_VALUE);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

void Snprintf_Double(benchmark::State& state) {
  char out[64];
  for (auto _ : state) {
    for (double v : values()) {
      std::snprintf(out, sizeof out, "%.2f", v);
      benchmark::DoNotOptimize(out[0]);
    }
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}

BENCHMARK(EditMask_Windowless)->Unit(benchmark::kMillisecond);
BENCHMARK(Format_DoubleDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(Snprintf_Double)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  values();
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  const auto print = [&](const char* label, const char* ours, const char* base) {
    reporter.summary_line(label, ours, base, g_failed, 36, "ms", 1);
  };
  std::printf("\n");
  print("edit mask / shformatDouble", "EditMask_Windowless", "Format_DoubleDirect");
  print("edit mask / snprintf", "EditMask_Windowless", "Snprintf_Double");
  if (g_failed) reporter.fail("edit mask formatting");
  // Goals: the mask formats through the same number formatting and then fits the
  // text to the mask: within two and a half of the formatter, twice snprintf.
  reporter.ratio_line("edit mask / shformatDouble", "EditMask_Windowless", "Format_DoubleDirect", 2.5);
  reporter.ratio_line("edit mask / snprintf", "EditMask_Windowless", "Snprintf_Double", 2);
  return reporter.exit_code();
}
