// A million CSV cells (100,000 rows of five texts and five numbers) saved
// through the CSV writer in UTF-8, against the same cells written with plain
// fprintf; and the same cells as the rows of a report saved as CSV through
// the report's save-as (the renderer reads each item and hands it to the
// same writer), against the writer fed the cells directly; and the first
// 10,000 rows, each column shown in the detail band, saved as an XSL-FO
// document against the same rows saved as tab-separated text; and the
// 100,000 rows saved as XML through the template of a report grouped on its
// first column (a group of ten rows, the group's head copied per group)
// against the plain template of the same rows. All in the same run; prints
// cells per second and the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/saveas/saveas.h"
#include "base/textfile/textfile.h"
#include "bench/cell_grid.h"
#include "bench/grid_report.h"
#include "bench/ratio_reporter.h"
#include "base/contracts/rpinterfaces.h"
#include "engine/data/rpgroup.h"
#include "engine/instance/rpinstance.h"
#include "engine/saveas/rprenderer.h"
#include "engine/saveas/rpsaveasrequest.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "platform/file/file.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 10;  // even columns texts, odd columns numbers

using kvbench::Cells;

// One text in fifty holds a comma, so the writer quotes it.
const Cells& cells() {
  static const Cells c = kvbench::make_cells(kRows, kColumns, 7, [](std::size_t i, std::string t, const auto&) {
    if (i % 50 == 0) t += ", with a comma";
    return t;
  });
  return c;
}

std::u16string target_name() { return kvp::file::temp_path() + u"kv_bench_saveas.csv"; }
std::string host_name() {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/kv_bench_saveas_baseline.csv";
}

void Writer_Csv(benchmark::State& state) {
  const Cells& c = cells();
  const std::u16string name = target_name();
  kvstg_context* context = kvstg_begin(65536);
  for (auto _ : state) {
    OS_FILETYPE* w = CreateFileType(OS_FILETYPE_CSV);
    OS_SAVE* s = w->ops->Begin(w, context, nullptr, name.c_str(), kRows, kColumns, 0, OS_TEXT_UTF8);
    if (!s) {
      state.SkipWithError("the file could not be created");
      KvHeap_free(w);
      break;
    }
    for (int col = 0; col < kColumns; ++col)
      w->ops->Column(w, s, u"c", 10, col % 2 ? OS_SAVE_NUMBER : OS_SAVE_TEXT);
    kvbench::write_cells(w, s, c, kRows, kColumns);
    w->ops->End(w, s);
    KvHeap_free(w);
  }
  kvstg_end(context);
  kvp::file::delete_file(name);
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// The same cells with fprintf: texts quoted when they hold a comma, numbers
// with %.15g.
void Baseline_Fprintf(benchmark::State& state) {
  const Cells& c = cells();
  const std::string name = host_name();
  for (auto _ : state) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) {
      state.SkipWithError("the file could not be created");
      break;
    }
    std::size_t t = 0, n = 0;
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        const char* end = col + 1 == kColumns ? "\r\n" : ",";
        if (col % 2) {
          std::fprintf(f, "%.15g%s", c.numbers[n++], end);
        } else {
          const std::string& s = c.texts8[t++];
          if (s.find(',') != std::string::npos) std::fprintf(f, "\"%s\"%s", s.c_str(), end);
          else std::fprintf(f, "%s%s", s.c_str(), end);
        }
      }
    }
    std::fclose(f);
  }
  std::remove(name.c_str());
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// Saves of a report through its save-as, one each iteration.
void save_report(benchmark::State& state, RPInstance* r, int rows, std::int32_t type, const std::u16string& name) {
  if (!r) return state.SkipWithError("no report");
  for (auto _ : state) {
    RPSaveAsBlock block{};
    name.copy(block.file, RP_SAVEAS_NAME_UNITS - 1);
    block.type = type;
    block.options = OS_TEXT_UTF8;
    if (r->report->SaveAs(&block) != rows) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  kvp::file::delete_file(name);
  state.SetItemsProcessed(state.iterations() * rows * kColumns);
}

void Report_SaveAs(benchmark::State& state) {
  static RPInstance* r = kvbench::grid_report(cells(), kRows, kColumns);
  save_report(state, r, kRows, RP_SAVEAS_CSV, target_name());
}

constexpr int kDocumentRows = 10000;

// The first rows of the grid with every column an object of the detail band
// (the XSL-FO document writes named objects only).
RPInstance* make_document_report() {
  std::u16string objects = u"detail(height=250)\n";
  for (int col = 0; col < kColumns; ++col) {
    const std::string o = "column(band=detail id=" + std::to_string(col + 1) + " x=\"" + std::to_string(col * 900) +
                          "\" y=\"0\" height=\"250\" width=\"900\" name=o" + std::to_string(col) + ")\n";
    objects += std::u16string(o.begin(), o.end());
  }
  return kvbench::grid_report(cells(), kDocumentRows, kColumns, u"rowpane(units=2)\n", objects);
}
RPInstance* document_report() {
  static RPInstance* r = make_document_report();
  return r;
}

void Report_Xslfo(benchmark::State& state) {
  save_report(state, document_report(), kDocumentRows, RP_SAVEAS_XSLFO, kvp::file::temp_path() + u"kv_bench_saveas.fo");
}
void Report_Text(benchmark::State& state) {
  save_report(state, document_report(), kDocumentRows, RP_SAVEAS_TEXT, kvp::file::temp_path() + u"kv_bench_saveas.txt");
}

// The grid with the first column's text repeated over runs of ten rows,
// so that the grouped report has groups of ten.
const Cells& grouped_cells() {
  static const Cells c = kvbench::make_cells(kRows, kColumns, 7, [](std::size_t i, std::string t, const auto& made) {
    const std::size_t perRow = kColumns / 2, row = i / perRow;
    if (i % perRow == 0 && row % 10 != 0) return made[(row - row % 10) * perRow];
    return t;
  });
  return c;
}

void save_xml(benchmark::State& state, RPInstance* r) {
  if (!r) return state.SkipWithError("no report");
  const std::u16string file = kvp::file::temp_path() + u"kv_bench_saveas.xml";
  for (auto _ : state) {
    if (rpSaveAsXML(r, file.c_str()) != 1) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  kvp::file::delete_file(file);
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

void Report_XmlGrouped(benchmark::State& state) {
  static RPInstance* r = [] {
    RPInstance* made = kvbench::grid_report(grouped_cells(), kRows, kColumns, u"",
                                            u"detail(height=10) group(level=1 by=(1) header.height=3)\n");
    if (made) tblBuildGroups(made, 0);
    return made;
  }();
  save_xml(state, r);
}
void Report_XmlPlain(benchmark::State& state) {
  static RPInstance* r = kvbench::grid_report(grouped_cells(), kRows, kColumns);
  save_xml(state, r);
}

// The CSV saves (some 110 to 150 ms) and the text save (some 13 ms) agree
// within a percent from one repetition to the next: a repetition of a tenth
// of a second is one save of the ones and eight of the other, where the
// library's default half second made them four fifths of the run. The
// document and the XML saves take over half a second a save and run one each
// repetition either way.
constexpr auto Short = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(Writer_Csv)->Apply(Short);
BENCHMARK(Baseline_Fprintf)->Apply(Short);
BENCHMARK(Report_SaveAs)->Apply(Short);
BENCHMARK(Report_Xslfo)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Report_Text)->Apply(Short);
BENCHMARK(Report_XmlGrouped)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Report_XmlPlain)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  rpInstallRenderer();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  const auto writer = reporter.rates().find("Writer_Csv");
  const auto base = reporter.rates().find("Baseline_Fprintf");
  if (writer != reporter.rates().end() && base != reporter.rates().end()) {
    std::printf("\n%-10s %16s %16s %8s\n", "CSV", "writer cells/s", "fprintf cells/s", "ratio");
    std::printf("%-10s %16.0f %16.0f %8.2f\n", "1e6 cells", writer->second, base->second,
                writer->second / base->second);
  }
  // Goal: no slower than writing the cells with fprintf.
  reporter.ratio_line("CSV writer / fprintf, 1e6 cells", "Writer_Csv", "Baseline_Fprintf", 1);
  reporter.ratio_line("report SaveAs CSV / CSV writer, 1e6 cells", "Report_SaveAs", "Writer_Csv", 1.25);
  // Goal: the document carries each cell's layout and style in markup where the text
  // carries the cell alone.
  reporter.ratio_line("XSL-FO document / tab-separated text, 10,000 rows", "Report_Xslfo", "Report_Text", 60);
  // Goal: the grouped export writes every row's values as the plain one does and on top a
  // head of three values per group of ten rows and a group-break look-up per row.
  reporter.ratio_line("XML grouped template / plain template, 100,000 rows", "Report_XmlGrouped", "Report_XmlPlain",
                      1.25);
  return reporter.exit_code();
}
