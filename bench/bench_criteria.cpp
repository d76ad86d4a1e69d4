// The WHERE condition and ORDER BY items that query mode builds from 25
// criteria rows of 50 columns (a sort row and 24 rows of criteria), against
// concatenating the same pieces into one text.
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "bench/ratio_reporter.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpquerymode.h"

namespace {

constexpr int kColumns = 50;
constexpr int kRows = 24;

std::u16string number(int n) {
  const std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

// Even columns hold texts, odd ones numbers.
std::u16string definition() {
  std::u16string table = u"release 12;\ntable(", objects, select = u"select ";
  for (int c = 1; c <= kColumns; ++c) {
    const std::u16string name = u"c" + number(c);
    table += u"column=(type=" + std::u16string(c % 2 ? u"number" : u"char(20)") + u" name=" + name + u" dbname=\"" +
             name + u"\") ";
    objects += u"column(band=detail id=" + number(c) + u" x=\"0\" y=\"0\" height=\"10\" width=\"10\")\n";
    select += (c > 1 ? u", " : u"") + name;
  }
  return table + u"retrieve=\"" + select + u" from t\")\n" + objects;
}

std::u16string criterion(int row, int column) {
  return column % 2 ? u"> " + number(row * column) : u"like x" + number(row) + u"%";
}

void router(KvDbRequest* b) {
  b->status = 0;
  b->answer = 0;
}

// A data store in query mode with every criteria cell typed.
class Store {
 public:
  Store() {
    block.storage = kvstg_begin(0);
    block.router = router;
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(definition().c_str(), error, nullptr, 0);
    if (!r || r->report->Init() != 1) {
      r = nullptr;
      return;
    }
    r->dataTable->transaction = &block;
    r->optionFlags |= RP_OPTION_QUERYSORT;
    RPQueryModeHelper helper(r->report);
    if (helper.SetQueryMode(0) != 1) {
      r = nullptr;
      return;
    }
    for (int c = 1; c <= kColumns; ++c) {
      helper.SetQueryCriteria(c % 3 ? u"Ascending" : u"Descending", c, 0);
      for (int row = 1; row <= kRows; ++row) helper.SetQueryCriteria(criterion(row, c).c_str(), c, row);
    }
  }
  ~Store() {
    if (r && r->report) r->report->Destroy();
    kvstg_end(block.storage);
  }
  KvDbRequest block{};
  RPInstance* r = nullptr;
};

void BM_QueryTexts(benchmark::State& state) {
  Store s;
  if (!s.r) return state.SkipWithError("no data store in query mode");
  RPQueryModeHelper helper(s.r->report);
  std::size_t length = 0;
  for (auto _ : state) {
    std::u16string where, order;
    if (!helper.BuildWhereCriteria(&where) || !helper.BuildOrderCriteria(&order))
      return state.SkipWithError("no texts");
    length = where.size() + order.size();
    benchmark::DoNotOptimize(length);
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// The same pieces joined without the query-mode object: each cell's column,
// operator and value, the joins between cells and rows, the sort items.
void BM_ConcatenatePieces(benchmark::State& state) {
  std::vector<std::u16string> names, values, ops;
  for (int c = 1; c <= kColumns; ++c) names.push_back(u"c" + number(c));
  for (int row = 1; row <= kRows; ++row)
    for (int c = 1; c <= kColumns; ++c) {
      ops.push_back(c % 2 ? u">" : u"like");
      values.push_back(c % 2 ? number(row * c) : u"'x" + number(row) + u"%'");
    }
  for (auto _ : state) {
    std::u16string where, order;
    std::size_t k = 0;
    for (int row = 0; row < kRows; ++row) {
      where += row ? u") or ((" : u"(((";
      for (int c = 0; c < kColumns; ++c, ++k) {
        if (c) where += u" and (";
        where += names[c] + u" " + ops[k] + u" " + values[k] + u")";
      }
    }
    where += u"))";
    for (int c = 0; c < kColumns; ++c) order += (c ? u", " : u" ") + number(c + 1) + ((c + 1) % 3 ? u" asc" : u" desc");
    benchmark::DoNotOptimize(where.size() + order.size());
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

BENCHMARK(BM_QueryTexts)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConcatenatePieces)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the baseline joins ready pieces and parses no criterion; parsing each
  // criterion once should cost no more than twice the joining.
  reporter.ratio_line("query-mode WHERE and ORDER BY / concatenated pieces", "BM_QueryTexts", "BM_ConcatenatePieces",
                      3);
  benchmark::Shutdown();
  return reporter.exit_code();
}
