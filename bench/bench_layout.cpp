// Laying out 100,000 rows: the pagination pass over a fixed-height detail
// band against a plain loop that sums the same row heights into the row
// records, and a detail band that sizes itself to its objects against the
// fixed one.
#include <cstdint>
#include <string>

#include "bench/ratio_reporter.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/util/rplayout.h"
#include "engine/instance/rpinstance.h"

namespace {

constexpr int kRows = 100000;

struct Fixture {
  explicit Fixture(bool autosize) {
    const std::u16string text =
        std::u16string(u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                       u"rowpane(units=1)\ndetail(height=20") +
        (autosize ? u" height.autosize=yes" : u"") +
        u")\ntext(band=detail x=\"0\" y=\"0\" height=\"16\" width=\"40\" text=\"t\" name=t1)\n";
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r = rpCompile(text.c_str(), error, nullptr, 0);
    if (!r || r->report->Init() != 1) {
      r = nullptr;
      return;
    }
    for (int i = 0; i < kRows; ++i) {
      if (tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0) != i + 1) {
        r = nullptr;
        return;
      }
    }
    r->SetPrintingFlag(true);
    r->view.dataHeight = 1000;
  }
  ~Fixture() {
    if (r && r->report) r->report->Destroy();
  }
  RPInstance* r = nullptr;
};

std::int32_t layout_pass(Fixture& f) {
  RPLayout layout(f.r->report, nullptr, 0);
  return layout.VisitDetailBand(f.r->report->detail);
}

// The same row records written by a loop that only adds heights.
std::int32_t summing_loop(Fixture& f) {
  const std::int32_t height = rpUnitsToPixelsY(f.r, f.r->detail->height);
  std::int32_t y = 0;
  for (std::int32_t i = 0; i < kRows; ++i) {
    RPRowSlot* s = rpRowSlotAt(f.r, i);
    s->top = y;
    s->height = height;
    y += height;
  }
  return y;
}

void run(benchmark::State& state, bool autosize, bool plain) {
  Fixture f(autosize);
  if (!f.r) return state.SkipWithError("the report did not compile");
  for (auto _ : state) {
    const std::int32_t y = plain ? summing_loop(f) : layout_pass(f);
    if (y < kRows * 16) return state.SkipWithError("the rows were not laid out");
    benchmark::DoNotOptimize(y);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_LayoutFixed(benchmark::State& state) { run(state, false, false); }
void BM_SumHeights(benchmark::State& state) { run(state, false, true); }
void BM_LayoutAutosize(benchmark::State& state) { run(state, true, false); }

BENCHMARK(BM_LayoutFixed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SumHeights)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutAutosize)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goals: a fixed-height layout places each row once more than a loop summing the
  // heights (two and a half such loops); an autosizing row measures its text (six
  // fixed-height layouts).
  reporter.ratio_line("layout 100k fixed-height rows / a loop summing their heights", "BM_LayoutFixed", "BM_SumHeights",
                      2.5);
  reporter.ratio_line("layout 100k autosizing rows / fixed-height rows", "BM_LayoutAutosize", "BM_LayoutFixed", 6);
  return reporter.exit_code();
}
