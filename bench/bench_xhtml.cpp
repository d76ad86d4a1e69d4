// The XHTML page of a report of 4,000 rows against the page of the same
// report with 1,000 rows, per row: objects of one look share a style rule
// that every row's object joins, and the cost of a row must not grow with
// the rows before it (a ratio near 1).
#include <cstdint>
#include <string>

#include "base/strbuf/strbuf.h"
#include "bench/ratio_reporter.h"
#include "engine/data/rpdatatable.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/instance/rpinstance.h"
#include "engine/web/rpwalker.h"
#include "engine/xhtml/rpxhtmlsave.h"

namespace {

constexpr std::int64_t kFew = 1000;
constexpr std::int64_t kMany = 4000;

constexpr char16_t kReport[] =
    u"release 12;\n"
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"emp.qty\"))\n"
    u"header(height=20) detail(height=20) summary(height=20)\n"
    u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Staff\" name=title_t)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
    u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" alignment=\"1\" name=qty)\n"
    u"compute(band=summary x=\"100\" y=\"0\" height=\"20\" width=\"100\" expression=\"sum(qty for all)\" "
    u"alignment=\"1\" name=total)\n";

void BM_Page(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(kReport, error, nullptr, 0);
  if (!r || r->report->Init() != 1) return state.SkipWithError("no report");
  for (std::int64_t i = 0; i < rows; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, static_cast<std::int32_t>(i), 1, u"Ann");
    const double qty = static_cast<double>(i);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, static_cast<std::int32_t>(i + 1), 2, &qty);
  }
  tblRecalcTableAggregates(r);
  // The last row's quantity, as its division shows it.
  std::u16string last = u">";
  for (char c : std::to_string(rows - 1)) last.push_back(static_cast<char16_t>(c));
  last += u"<";
  std::size_t size = 0;
  bool lastRow = false;
  for (auto _ : state) {
    sh_stringbuffer text{};
    if (rpGenerateXHTML(r, 0, &text) != 0) {
      sh_stringbuffer_delete(&text);
      r->report->Destroy();
      return state.SkipWithError("no page");
    }
    const std::u16string page = rpBufferText(&text);
    size = page.size();
    lastRow = page.find(last) != std::u16string::npos;
    sh_stringbuffer_delete(&text);
  }
  state.counters["characters"] = static_cast<double>(size);
  if (!lastRow) state.SkipWithError("the last row is missing from the page");
  r->report->Destroy();
}

BENCHMARK(BM_Page)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  const double few = reporter.seconds_prefix("BM_Page/" + std::to_string(kFew) + "/");
  const double many = reporter.seconds_prefix("BM_Page/" + std::to_string(kMany) + "/");
  const kvbench::RatioReporter::Pair perRow{many / kMany, few / kFew};
  reporter.ratio_line("XHTML page per row: 4,000 rows / 1,000 rows", perRow, 1.3);
  return reporter.exit_code();
}
