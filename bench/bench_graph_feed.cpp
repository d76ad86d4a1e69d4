// A graph of a sum over 100,000 rows in 50 categories built from the
// report's rows (the rows' pointers sorted by category, each category's sum
// computed over its run, one item per category) against sorting the same
// row pointers with std::sort and the graph's own comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/graph/bgrapi.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/graphobj/rpgraphgob.h"

namespace {

constexpr int kRows = 100000;
constexpr int kCategories = 50;

struct Feed {
  RPInstance* r = nullptr;
  RPGraphGob* graph = nullptr;
};

// The report with its rows, made once; none when it cannot be made.
Feed& Report() {
  static Feed feed = [] {
    Feed f;
    const std::u16string text =
        u"release 12;\nrowpane(units=1)\nsummary(height=220)\n"
        u"table(column=(type=char(10) name=region dbname=\"t.region\") "
        u"column=(type=number name=amount dbname=\"t.amount\"))\n"
        u"graph(band=summary name=g x=\"10\" y=\"10\" height=\"200\" width=\"300\" graphtype=\"7\" "
        u"category=\"region\" values=\"sum(amount for graph)\")\n";
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    f.r = rpCompile(text.c_str(), error, nullptr, 0);
    if (!f.r || !f.r->report) return Feed{};
    f.r->report->Prepare();
    std::uint32_t x = 12345;
    for (int i = 0; i < kRows; ++i) {
      x = x * 1103515245u + 12345u;
      const std::string region = "r" + std::to_string((x >> 8) % kCategories);
      const std::u16string wide(region.begin(), region.end());
      const double amount = static_cast<double>((x >> 4) % 1000);
      const std::int32_t n = tblInsertRow(f.r, 0, RP_BUFFER_PRIMARY, 0);
      if (n <= 0) return Feed{};
      tblSetItemString(f.r, n - 1, 1, wide.c_str());
      tblSetItemValue(f.r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, n, 2, &amount);
    }
    f.graph = dynamic_cast<RPGraphGob*>(f.r->report->FindObjectByName(u"g"));
    return f.graph ? f : Feed{};
  }();
  return feed;
}

std::int32_t g_items = 0;

void BM_GraphFeed(benchmark::State& state) {
  Feed& f = Report();
  if (!f.graph) {
    state.SkipWithError("the report of the graph cannot be made");
    return;
  }
  for (auto _ : state) {
    f.r->report->DestroyGraphCaches(0);
    BGRGraph* g = f.graph->BuildGraph(f.r->report, 0, 300, 200, nullptr);
    if (!g) {
      state.SkipWithError("the graph is not built");
      break;
    }
    g_items = BGR_GetItemCount(g, 1);
  }
  f.r->report->DestroyGraphCaches(0);
}
BENCHMARK(BM_GraphFeed)->Unit(benchmark::kMillisecond);

void BM_StdSortOfTheRows(benchmark::State& state) {
  Feed& f = Report();
  if (!f.graph) {
    state.SkipWithError("the report of the graph cannot be made");
    return;
  }
  RPDataBuffer* primary = f.r->dataTable->primaryBuffer;
  const std::vector<RPRow*> rows(primary->rows, primary->rows + primary->rowCount);
  RPGraphSortContext context{f.graph, f.r, f.r->dataTable, 0, false};
  for (auto _ : state) {
    std::vector<RPRow*> sorted = rows;
    std::sort(sorted.begin(), sorted.end(),
              [&](RPRow* a, RPRow* b) { return rpGraphSortCmp(&context, a, b) < 0; });
    benchmark::DoNotOptimize(sorted.data());
  }
}
BENCHMARK(BM_StdSortOfTheRows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("graph items: %d of %d categories, %d rows\n", g_items, kCategories, kRows);
  // A graph without one item per category did not do the work measured.
  if (g_items != kCategories) {
    std::printf("graph build / std::sort of the row pointers: failed (goal <= 4)\n");
    return 1;
  }
  // Goal: the build sorts the rows and sums their values into series: four sorts.
  reporter.ratio_line("graph build / std::sort of the row pointers", "BM_GraphFeed", "BM_StdSortOfTheRows", 4);
  return reporter.exit_code();
}
