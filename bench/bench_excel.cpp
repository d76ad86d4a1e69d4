// A million cells (50,000 rows of ten texts and ten numbers) saved as an
// Excel 97 workbook, against the same cells written as CSV with plain
// fprintf, in the same run. Prints cells per second and the ratio.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas.h"
#include "bench/cell_grid.h"
#include "bench/ratio_reporter.h"
#include "platform/file/file.h"

namespace {

constexpr int kRows = 50000;  // a sheet holds at most 65535 rows
constexpr int kColumns = 20;  // even columns texts, odd columns numbers

using kvbench::Cells;

// Texts of 3 to 16 letters: most are distinct, so the string table grows
// with the cells; one in ten repeats an earlier text.
const Cells& cells() {
  static const Cells c =
      kvbench::make_cells(kRows, kColumns, 11, [](std::size_t i, std::string t, const std::vector<std::string>& made) {
        return i % 10 == 9 ? made[i / 2] : t;
      });
  return c;
}

std::string temp_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

void Writer_Excel97(benchmark::State& state) {
  const Cells& c = cells();
  const std::u16string name = kvp::file::temp_path() + u"kv_bench_excel.xls";
  kvstg_context* context = kvstg_begin(65536);
  for (auto _ : state) {
    OS_FILETYPE* w = CreateFileType(OS_FILETYPE_EXCEL8);
    OS_SAVE* s = w->ops->Begin(w, context, nullptr, name.c_str(), kRows, kColumns, OS_SAVE_HEADER, 0);
    if (!s) {
      state.SkipWithError("the workbook could not be created");
      KvHeap_free(w);
      break;
    }
    for (int col = 0; col < kColumns; ++col)
      w->ops->Column(w, s, col % 2 ? u"number" : u"text", 10, col % 2 ? OS_SAVE_NUMBER : OS_SAVE_TEXT);
    kvbench::write_cells(w, s, c, kRows, kColumns);
    if (w->ops->End(w, s) != 1) state.SkipWithError("the workbook could not be written");
    KvHeap_free(w);
  }
  kvstg_end(context);
  kvp::file::delete_file(name);
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// The same cells as CSV with fprintf: texts quoted, numbers with %.15g.
void Baseline_CsvFprintf(benchmark::State& state) {
  const Cells& c = cells();
  const std::string name = temp_folder() + "/kv_bench_excel_baseline.csv";
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
      state.SkipWithError("the file could not be created");
      break;
    }
    for (int col = 0; col < kColumns; ++col) std::fprintf(f, "%s%s", col % 2 ? "number" : "text", col + 1 == kColumns ? "\r\n" : ",");
    std::size_t t = 0, n = 0;
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        const char* end = col + 1 == kColumns ? "\r\n" : ",";
        if (col % 2) std::fprintf(f, "%.15g%s", c.numbers[n++], end);
        else std::fprintf(f, "\"%s\"%s", c.texts8[t++].c_str(), end);
      }
    }
    std::fclose(f);
  }
  std::remove(name.c_str());
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

BENCHMARK(Writer_Excel97)->Unit(benchmark::kMillisecond);
BENCHMARK(Baseline_CsvFprintf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const auto writer = reporter.rates().find("Writer_Excel97");
  const auto base = reporter.rates().find("Baseline_CsvFprintf");
  if (writer != reporter.rates().end() && base != reporter.rates().end()) {
    std::printf("\n%-10s %16s %16s %8s\n", "Excel 97", "writer cells/s", "fprintf cells/s", "ratio");
    std::printf("%-10s %16.0f %16.0f %8.2f\n", "1e6 cells", writer->second, base->second,
                writer->second / base->second);
  }
  // Goal: the binary records and the compound file around them: within three times
  // the plainest text form.
  reporter.ratio_line("Excel 97 writer / fprintf CSV, 1e6 cells", "Writer_Excel97", "Baseline_CsvFprintf", 3);
  return reporter.exit_code();
}
