// The crosstab model over 200 000 source rows (two row items, two column
// items, two values, typed cells), against a std::sort of the same rows by
// their column keys followed by a std::unordered_map pivot of their row
// keys.
#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpexpr.h"
#include "engine/styles/crosstab/rpxtmodel.h"

namespace {

constexpr int kRows = 200000;

// r1, r2, c1, c2, v1, v2
using Source = std::array<double, 6>;

// The rows are made once, on the first call, from a fixed seed, so both benchmarks and every
// iteration pivot the same data.
const std::vector<Source>& sources() {
  static const std::vector<Source> made = [] {
    std::vector<Source> v;
    std::mt19937 random(130);
    for (int i = 0; i < kRows; ++i) {
      // The braces evaluate left to right, so the draws fall into r1 to v2 in that order. The
      // ranges allow 20 * 10 = 200 row keys and 5 * 4 = 20 column groups, about 50 source rows for
      // each of the 4,000 cells.
      v.push_back(Source{static_cast<double>(random() % 20), static_cast<double>(random() % 10),
                         static_cast<double>(random() % 5), static_cast<double>(random() % 4),
                         static_cast<double>(random() % 1000), static_cast<double>(random() % 100)});
    }
    return v;
  }();
  return made;
}

// An instance put together by hand instead of compiled from syntax. It stores addresses of its own
// members (detail, cols, t, r), so a Report must stay where it was constructed and not be copied.
class Report {
 public:
  Report() {
    r.storage = kvstg_begin(0);
    r.dpiX = r.dpiX2 = r.dpiY = r.dpiY2 = 96;
    r.rowsPerDetail = 1;
    r.detail = &detail;
    r.processing = RP_STYLE_CROSSTAB;
    // Column 0 is the row header, so source field c sits in table column c + 1 everywhere below.
    cols[0].type = RP_TYPE_ROWHEADER;
    cols[0].itemLength = 26;
    for (int c = 1; c <= 6; ++c) {
      cols[c].type = RP_TYPE_NUMBER;
      cols[c].itemLength = 8;
      cols[c].name = names[c - 1];
    }
    t.columns = cols;
    t.columnCount = 7;
    t.rowSlotCount = 1;
    t.owner = &r;
    t.currentRow = -1;
    r.dataTable = &t;
    // The columns, their names and the counts are filled in first: the buffers are made for this
    // table, and the expressions below refer to its columns by name.
    rpCreateTableBuffers(&r, &t);
    env = rpExprCreateContext(&r);
    char16_t error[RP_EXPR_ERROR_SIZE];
    def.columns = rpExprCompile(env, u"c1, c2", RP_KIND_EXPRLIST, 0, error);
    def.rows = rpExprCompile(env, u"r1, r2", RP_KIND_EXPRLIST, 0, error);
    def.values = rpExprCompile(env, u"v1, v2", RP_KIND_EXPRLIST, 0, error);
    RPDataBuffer* b = t.primaryBuffer;
    const std::vector<Source>& s = sources();
    for (int i = 0; i < kRows; ++i) {
      for (int c = 0; c < 6; ++c) b->PutItem(i, c + 1, Number(s[i][c]));
    }
  }
  ~Report() {
    rpDestroyTableBuffers(&r);
    kvstg_end(r.storage);
  }
  // Puts one value into the instance's storage, because PutItem is handed a pointer. The values
  // are not freed one by one, which is why the storage ends last in the destructor.
  double* Number(double v) {
    auto* n = static_cast<double*>(kvstg_alc(r.storage, sizeof(double), nullptr));
    *n = v;
    return n;
  }

  char16_t names[6][3] = {u"r1", u"r2", u"c1", u"c2", u"v1", u"v2"};
  RPInstance r{};
  RPBandDef detail{};
  RPColumnInfo cols[7] = {};
  RPDataTable t{};
  RPExprCompileContext* env = nullptr;
  RPCrosstabDef def{};
};

struct Shape {
  std::size_t rows = 0, columns = 0;
};

// The distinct row keys and column groups of the sources.
Shape expected() {
  // Both items of a key are packed into one number. The second item stays below 100, so no two
  // keys collide: r1 = 19 and r2 = 9 give 1909.
  std::unordered_map<double, int> rows, columns;
  for (const Source& s : sources()) {
    rows[s[0] * 100 + s[1]] = 1;
    columns[s[2] * 100 + s[3]] = 1;
  }
  // Two columns for the row items and two values per column group: 20 groups give 2 + 2 * 20 = 42.
  return Shape{rows.size(), 2 + 2 * columns.size()};
}

void BM_CrosstabComputeMatrix(benchmark::State& state) {
  Report report;
  Shape shape;
  for (auto _ : state) {
    CrosstabBuild* b = CrosstabBuildBegin(&report.r, &report.def, RP_CROSSTAB_CALCULATION, u"CrosstabCalcData");
    if (!b) {
      state.SkipWithError("no build");
      return;
    }
    // The source rows were stored before the loop, so the time covers only beginning the build,
    // computing it and ending it.
    CrosstabComputeMatrix(&report.r, b, report.t.primaryBuffer->rows, report.t.primaryBuffer->rowCount);
    // The counts are copied out before CrosstabBuildEnd, after which b must not be read.
    shape = Shape{static_cast<std::size_t>(b->rowCount), static_cast<std::size_t>(b->columnCount)};
    CrosstabBuildEnd(b);
  }
  const Shape want = expected();
  // Only the shape of the last iteration is compared; the cell values are not.
  if (shape.rows != want.rows || shape.columns != want.columns) state.SkipWithError("the pivot's shape differs");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortAndHashPivot(benchmark::State& state) {
  Shape shape;
  for (auto _ : state) {
    // The sort works in place, so each iteration needs its own unsorted copy; the copying is part
    // of the measured time.
    std::vector<Source> v = sources();
    // Ordering by c1 and then c2 puts the rows of one column group side by side, so a comparison
    // with the previous row is enough to notice a new group.
    std::sort(v.begin(), v.end(), [](const Source& a, const Source& b) {
      return a[2] != b[2] ? a[2] < b[2] : a[3] < b[3];
    });
    std::unordered_map<std::string, std::size_t> rows;
    std::vector<std::vector<std::array<double, 2>>> cells;
    std::size_t groups = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i == 0 || v[i][2] != v[i - 1][2] || v[i][3] != v[i - 1][3]) {
        ++groups;
        // Every row of cells keeps exactly one entry per group seen so far. Rows already known
        // grow by a zero entry here, and a row added later starts with all groups up to the
        // current one.
        for (auto& row : cells) row.push_back({0, 0});
      }
      const std::string key = std::to_string(v[i][0]) + "\t" + std::to_string(v[i][1]);
      // The size is taken before the insertion, so a new key gets the next free index, 0 for the
      // first, which is also where its row lands in cells. A known key keeps its old index.
      auto [it, added] = rows.emplace(key, rows.size());
      if (added) cells.emplace_back(groups, std::array<double, 2>{0, 0});
      // A cell is overwritten, not summed, so the last source row visited for a row key and group
      // stays.
      cells[it->second][groups - 1] = {v[i][4], v[i][5]};
    }
    shape = Shape{rows.size(), 2 + 2 * groups};
    benchmark::DoNotOptimize(cells.data());
  }
  const Shape want = expected();
  if (shape.rows != want.rows || shape.columns != want.columns) state.SkipWithError("the baseline's shape is wrong");
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_CrosstabComputeMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAndHashPivot)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the peer is a sort and a hash pivot with nothing else; the crosstab also
  // keeps its values in the engine's rows: at most four times the peer.
  reporter.ratio_line("crosstab pivot, 200 000 rows, 2x2 items, 2 values / std::sort and std::unordered_map pivot",
                      "BM_CrosstabComputeMatrix", "BM_SortAndHashPivot", 4);
  return reporter.exit_code();
}
