// One million RowCount calls through position 98 of the semantic-functions
// table (the engine call reached through its seam) against the same number
// of direct RPRowpane::RowCount calls on the same report.
#include <cstdint>

#include "bench/ratio_reporter.h"
#include "engine/api/rptables.h"

using kvrp::IKV_RP_ExternalFunctions;
using kvrp::IKV_RP_ExternalFunctionsVtbl;
using kvrp::IKV_RP_SemanticFunctions;
using kvrp::IKV_RP_SemanticFunctionsVtbl;
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"

namespace {

constexpr int kCalls = 1000000;

struct Report {
  Report() {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(u"release 12;\ntable(column=(type=char(12) name=a dbname=\"a\") retrieve=\"select a from t\")",
                  error, nullptr, 0);
    if (!r) return;
    rpSetDataStoreHWndBehavior(0);
    rpCreateWindow(nullptr, u"", RP_CSTYLE_DATASTORE, 0, 0, 100, 100, nullptr, 0, nullptr, r);
    rpSetDataStoreHWndBehavior(1);
    for (int i = 0; i < 20; ++i) tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ready = r->report && r->report->RowCount() == 20;
  }
  ~Report() {
    if (r && r->report) r->report->Destroy();
  }
  RPInstance* r = nullptr;
  bool ready = false;
};

Report* gReport = nullptr;

void BM_RowCountThroughPosition98(benchmark::State& state) {
  if (!gReport->ready) return state.SkipWithError("no report");
  IKV_RP_SemanticFunctions* object = CreateSemanticFunctions();
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (int k = 0; k < kCalls; ++k) {
      std::intptr_t result = 0;
      object->vtbl->RowCount(object, gReport->r, &result);
      sum += result;
    }
  }
  object->vtbl->Destroy(object);
  benchmark::DoNotOptimize(sum);
}

void BM_RowCountDirect(benchmark::State& state) {
  if (!gReport->ready) return state.SkipWithError("no report");
  RPRowpane* report = gReport->r->report;
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (int k = 0; k < kCalls; ++k) {
      benchmark::DoNotOptimize(report);
      sum += report->RowCount();
    }
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_RowCountThroughPosition98)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowCountDirect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  Report report;
  gReport = &report;
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the position table adds one look-up and an indirect call to the direct call.
  reporter.ratio_line("1M RowCount through semantic position 98 / direct RPRowpane::RowCount",
                      "BM_RowCountThroughPosition98", "BM_RowCountDirect", 3);
  return reporter.exit_code();
}
