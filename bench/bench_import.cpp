// A CSV text of 100,000 rows of ten fields (five texts, five numbers)
// imported into a report through its import (the pipeline appends a row per
// line, gives each field to its column, converts and validates it), against
// a plain splitter of the same lines that fills the same rows with
// tblSetItemString, in the same run. The table is emptied between runs,
// outside the measured time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/contracts/rpimportrequest.h"
#include "base/contracts/rpinterfaces.h"
#include "bench/cell_grid.h"
#include "bench/grid_report.h"
#include "bench/ratio_reporter.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/saveas/rpimportdata.h"
#include "engine/saveas/rprenderer.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 10;  // even columns texts, odd columns numbers

const kvbench::Cells& cells() {
  static const kvbench::Cells c =
      kvbench::make_cells(kRows, kColumns, 11, [](std::size_t, std::string t, const auto&) { return t; });
  return c;
}

// The grid as CSV lines ending in CR LF, numbers as %.15g.
const std::u16string& csv() {
  static const std::u16string text = [] {
    const kvbench::Cells& c = cells();
    std::string out;
    std::size_t t = 0, n = 0;
    char number[32];
    for (int row = 0; row < kRows; ++row) {
      for (int col = 0; col < kColumns; ++col) {
        if (col) out += ',';
        if (col % 2) {
          std::snprintf(number, sizeof number, "%.15g", c.numbers[n++]);
          out += number;
        } else {
          out += c.texts8[t++];
        }
      }
      out += "\r\n";
    }
    return std::u16string(out.begin(), out.end());
  }();
  return text;
}

// An empty report of the grid's columns, kept for the whole run.
RPInstance* report() {
  static RPInstance* r = [] {
    RPInstance* made = kvbench::grid_report(cells(), 0, kColumns);
    if (made) made->optionFlags |= RP_OPTION_NOUSERPROMPT;
    return made;
  }();
  return r;
}

bool filled(RPInstance* r) {
  return r->dataTable->primaryBuffer->rowCount == kRows &&
         r->dataTable->primaryBuffer->GetItem(kRows - 1, 1) != nullptr;
}

// Outside the measured time: whether every row arrived (the run fails when
// not), and the table emptied for the next run.
bool checked_and_emptied(benchmark::State& state, RPInstance* r, bool ok) {
  state.PauseTiming();
  ok = ok && filled(r);
  tblRetrieveReset(r, 0);
  state.ResumeTiming();
  if (!ok) state.SkipWithError("the rows were not all filled");
  return ok;
}

void Import_Csv(benchmark::State& state) {
  RPInstance* r = report();
  if (!r) return state.SkipWithError("no report");
  for (auto _ : state) {
    RPImportRequest q{csv().c_str(), static_cast<std::int16_t>(RP_IMPORT_STRING | RP_IMPORT_CSV), 1, 0, 1, 0, 1};
    if (!checked_and_emptied(state, r, r->report->ImportData(0, &q) == kRows)) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// Lines split at their commas, each row appended with its initial values
// and each field stored by the item setter (which reads the numbers).
void Baseline_SplitAndSet(benchmark::State& state) {
  RPInstance* r = report();
  if (!r) return state.SkipWithError("no report");
  for (auto _ : state) {
    const std::u16string& text = csv();
    std::u16string field;
    bool ok = true;
    for (std::size_t at = 0; at < text.size() && ok;) {
      const std::int32_t row = tblSetInitialValues(r, RP_BUFFER_PRIMARY);
      if (row < 0) ok = false;
      for (std::int32_t column = 1; ok; ++column) {
        std::size_t end = at;
        while (end < text.size() && text[end] != u',' && text[end] != u'\r') ++end;
        field.assign(text, at, end - at);
        ok = tblSetItemString(r, row, column, field.c_str()) >= 0;
        at = end + 1;
        if (end >= text.size() || text[end] == u'\r') {
          ++at;  // the LF
          break;
        }
      }
    }
    if (!checked_and_emptied(state, r, ok)) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

BENCHMARK(Import_Csv)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Baseline_SplitAndSet)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  rpInstallRenderer();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("CSV import / split and set, 1e6 fields", "Import_Csv", "Baseline_SplitAndSet", 1.5);
  return reporter.exit_code();
}
