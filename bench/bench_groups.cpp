// Group breaks with sum, count and avg at each of three levels over 200 000
// rows, against one std::sort of the same keys followed by a linear pass
// that sums, counts and averages per group.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/data/rpgroup.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace {

constexpr int kRows = 200000;
constexpr int kLevels = 3;

// The fourth value, x, is the amount that is summed; k holds one value for each group level,
// outermost first.
struct Key {
  std::array<double, kLevels> k;
  double x;
  // Compares k alone, first element first, so {1, 2, 9} sorts before {1, 3, 0}. Rows with equal k
  // may end up in either order, which leaves their sums unchanged because x holds whole numbers.
  bool operator<(const Key& o) const { return k < o.k; }
};

const std::vector<Key>& keys() {
  static const std::vector<Key> made = [] {
    std::vector<Key> v;
    // The fixed seed gives the same rows on each run. Ten values per level make at most 1000
    // innermost groups, about 200 rows each.
    std::mt19937 random(56);
    for (int i = 0; i < kRows; ++i) {
      v.push_back(Key{{static_cast<double>(random() % 10), static_cast<double>(random() % 10),
                       static_cast<double>(random() % 10)},
                      static_cast<double>(random() % 1000)});
    }
    return v;
  }();
  return made;
}

// A report whose table holds the rows in key order, with three group levels
// (g1; g2; g3) each carrying sum, count and avg of x.
class Report {
 public:
  Report() {
    r.storage = kvstg_begin(0);
    r.dpiX = r.dpiX2 = r.dpiY = r.dpiY2 = 96;
    r.rowsPerDetail = 1;
    r.detail = &detail;
    cols[0].type = RP_TYPE_ROWHEADER;
    cols[0].itemLength = 26;
    for (int c = 1; c <= 4; ++c) {
      cols[c].type = RP_TYPE_NUMBER;
      cols[c].itemLength = 8;
      cols[c].name = names[c - 1];
    }
    t.columns = cols;
    // Column 0 is the row header, columns 1 to 3 are the group keys and column 4 is x.
    t.columnCount = 5;
    t.rowSlotCount = 1;
    t.owner = &r;
    t.currentRow = -1;
    r.dataTable = &t;
    RPGroupDef* previous = nullptr;
    for (int l = 0; l < kLevels; ++l) {
      // Leaves room for one more pointer after the struct; each group here has a single
      // expression, by[0].
      const std::size_t size = sizeof(RPGroupDef) + sizeof(RPAttrValue*);
      auto* g = static_cast<RPGroupDef*>(kvstg_alc(r.storage, static_cast<std::uint32_t>(size), nullptr));
      std::memset(static_cast<void*>(g), 0, size);
      g->level = static_cast<std::int16_t>(l);
      g->prev = previous;
      // Links the levels both ways, outermost first; the zeroed next of the last one ends the
      // list.
      if (previous) previous->next = g; else r.groups = g;
      previous = g;
      defs[l] = g;
    }
    rpCreateTableBuffers(&r, &t);
    env = rpExprCreateContext(&r);
    char16_t error[RP_EXPR_ERROR_SIZE];
    for (int l = 0; l < kLevels; ++l) {
      defs[l]->by[0] = rpExprCompile(env, names[l], 35, 0, error);
      defs[l]->byCount = 1;
      for (const char* f : {"sum", "count", "avg"}) {
        const std::string text = std::string(f) + "(x for group " + std::to_string(l + 1) + ")";
        const std::u16string wide(text.begin(), text.end());
        // Values are kept in compile order, three per level, so the sum of level l is at index 3 *
        // l. A failed compile leaves fewer than nine, which LastInnerSum checks.
        RPAttrValue* v = rpExprCompile(env, wide.c_str(), 175, 0, error);
        if (!v) continue;
        rpExprRebind(&r, &v->expr);
        values.push_back(v);
      }
    }
    std::vector<Key> sorted = keys();
    std::sort(sorted.begin(), sorted.end());
    RPDataBuffer* b = t.primaryBuffer;
    for (int i = 0; i < kRows; ++i) {
      // Rows count from 0, while the keys start at column 1, after the row header.
      for (int c = 0; c < kLevels; ++c) b->PutItem(i, c + 1, Number(sorted[i].k[c]));
      b->PutItem(i, 4, Number(sorted[i].x));
    }
  }
  ~Report() {
    // The buffers go first, since this call still works on r, whose groups and numbers live in the
    // storage ended next.
    rpDestroyTableBuffers(&r);
    kvstg_end(r.storage);
  }
  double* Number(double v) {
    auto* n = static_cast<double*>(kvstg_alc(r.storage, sizeof(double), nullptr));
    *n = v;
    return n;
  }
  // The innermost sum on the last row.
  double LastInnerSum() {
    // Index 6 is 3 * 2 + 0, the sum of the third level. Sums of x cannot be negative, so -1 for an
    // incomplete set never equals the expected sum.
    const RPExprContext f{&r, &t, kRows - 1, RP_BUFFER_PRIMARY};
    return values.size() == 9 ? rpEvalDouble(values[6]->expr, &f) : -1;
  }

  char16_t names[4][3] = {u"g1", u"g2", u"g3", u"x"};
  // r, t and detail are joined by pointers into this same object, so a copied or moved Report
  // would still point at the old one.
  RPInstance r{};
  RPBandDef detail{};
  RPColumnInfo cols[5] = {};
  RPDataTable t{};
  RPGroupDef* defs[kLevels] = {};
  RPExprCompileContext* env = nullptr;
  std::vector<RPAttrValue*> values;
};

// The innermost sum of the last group, as the baseline computes it: the
// group breaks must give the same.
double expected_last_sum() {
  std::vector<Key> v = keys();
  std::sort(v.begin(), v.end());
  double sum = 0;
  // Walks back from the last row while the key stays the same. The test comes before the
  // decrement, so the first index read is size - 1 and the walk ends after index 0.
  for (std::size_t i = v.size(); i-- > 0 && v[i].k == v.back().k;) sum += v[i].x;
  return sum;
}

void BM_GroupBreaks(benchmark::State& state) {
  Report report;
  // Only the group build is timed; the Report, its sorted rows and its compiled expressions are
  // made before the loop.
  for (auto _ : state) tblBuildGroups(&report.r, 0);
  if (report.LastInnerSum() != expected_last_sum()) state.SkipWithError("the group sums differ from the baseline's");
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SortAndLinearSums(benchmark::State& state) {
  double last = 0;
  for (auto _ : state) {
    // A fresh copy for each pass: sorting in place would hand the later passes rows already in
    // order.
    std::vector<Key> v = keys();
    std::sort(v.begin(), v.end());
    struct Acc {
      double sum = 0;
      double count = 0;
      double avg = 0;
    };
    std::array<Acc, kLevels> acc{};
    std::vector<std::array<double, 3>> out;
    // At most 10 + 100 + 1000 groups can close, so the vector never grows while timed.
    out.reserve(4096);
    for (std::size_t i = 0; i < v.size(); ++i) {
      for (int l = 0; l < kLevels; ++l) {
        // Level l starts a group when any of its first l + 1 keys changes. From {1, 2, 3} to {1,
        // 3, 3}, level 0 goes on while levels 1 and 2 start anew, though the third key is the
        // same.
        const bool starts = i == 0 || !std::equal(v[i].k.begin(), v[i].k.begin() + l + 1, v[i - 1].k.begin());
        if (starts && i > 0) {
          acc[l].avg = acc[l].sum / acc[l].count;
          out.push_back({acc[l].sum, acc[l].count, acc[l].avg});
          acc[l] = Acc{};
        }
        acc[l].sum += v[i].x;
        acc[l].count += 1;
      }
    }
    // No later row closes the last groups, so their sums are still in acc.
    last = acc[kLevels - 1].sum;
    benchmark::DoNotOptimize(out.data());
  }
  if (last != expected_last_sum()) state.SkipWithError("the baseline's sums are wrong");
  state.SetItemsProcessed(state.iterations() * kRows);
}

// The ratio line in main finds the runs by these function names; a renamed function needs the new
// name there too.
BENCHMARK(BM_GroupBreaks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortAndLinearSums)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the peer sorts and sums with nothing else; the breaks also keep each level's
  // rows: within three times it.
  reporter.ratio_line("group breaks, 3 levels of sum/count/avg / std::sort and linear sums", "BM_GroupBreaks",
                      "BM_SortAndLinearSums", 3);
  return reporter.exit_code();
}
