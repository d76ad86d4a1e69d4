// The node at a client y in the node table of a tree report of 100 000 rows
// (two group levels: a level-0 group every 100 rows, a level-1 group every
// 10), against a linear scan of the same rows for the same answers.
#include <cstdint>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"
#include "engine/styles/rptree.h"

namespace {

constexpr int kRows = 100000;
constexpr int kProbes = 1000;
const char16_t* kReport =
    u"release 12;\ntable(column=(type=long name=n dbname=\"n\") column=(type=long name=m dbname=\"m\") "
    u"retrieve=\"select n, m from t\")\ndetail(height=20)\ngroup(level=1 by=(1))\ngroup(level=2 by=(2))\n"
    u"tree(defaultexpandtolevel=3)";

// The report and its node table, every node 20 pixels below the last.
struct Tree {
  Tree() {
    rpInstallTreeStyle();
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(kReport, error, nullptr, 0);
    if (r && r->report->Init() != 1) r = nullptr;
    tree = r ? rpTreeOf(r) : nullptr;
    if (!tree) return;
    std::int32_t y = 0;
    for (int row = 0; row < kRows; ++row) {
      const int first = row % 100 == 0 ? 0 : row % 10 == 0 ? 1 : 2;
      for (int level = first; level <= 2; ++level, y += 20) tree->Nodes().AddNode(row, level, y, 20);
    }
    bottom = y;
  }
  ~Tree() {
    if (r && r->report) r->report->Destroy();
  }
  // Client ys spread over the whole table.
  std::vector<std::int32_t> Probes() const {
    std::vector<std::int32_t> ys;
    for (int i = 0; i < kProbes; ++i)
      ys.push_back(rpToClientY(r, static_cast<std::int32_t>(std::int64_t{bottom} * i / kProbes) + 7, r->detail));
    return ys;
  }
  RPInstance* r = nullptr;
  RPTree* tree = nullptr;
  std::int32_t bottom = 0;
};

void BM_FindNodeAtY(benchmark::State& state) {
  Tree t;
  if (!t.tree) return state.SkipWithError("no tree");
  const std::vector<std::int32_t> ys = t.Probes();
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (std::int32_t y : ys) rows += t.tree->Nodes().FindNodeAtY(t.r->report, y)->row;
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * kProbes);
}

// The same answers found row by row from the top.
void BM_LinearScan(benchmark::State& state) {
  Tree t;
  if (!t.tree) return state.SkipWithError("no tree");
  const std::vector<std::int32_t> ys = t.Probes();
  TreeNodeTable& nodes = t.tree->Nodes();
  std::int64_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (std::int32_t y : ys) {
      std::int32_t found = 0;
      for (std::int32_t row = 0; row < nodes.RowCount(); ++row) {
        if (rpToClientY(t.r, nodes.FirstNode(row)->top, t.r->detail) > y) break;
        found = row;
      }
      const RPTreeNode* n = nodes.FirstNode(found);
      while (n->nextInRow && rpToClientY(t.r, n->nextInRow->top, t.r->detail) < y) n = n->nextInRow;
      rows += n->row;
    }
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * kProbes);
}

BENCHMARK(BM_FindNodeAtY)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinearScan)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the search halves the rows each step: a hundredth of the scan at most.
  reporter.ratio_line("FindNodeAtY over 100k rows / linear scan", "BM_FindNodeAtY", "BM_LinearScan", 0.01);
  return reporter.exit_code();
}
