// The XHTML page of a report of 4,000 rows against the page of the same
// report with 1,000 rows, per row: objects of one look share a style rule
// that every row's object joins, and the cost of a row must not grow with
// the rows before it (a ratio near 1).
//
// The XML-web form of the same report (the page, its XSLT sheet and its XML
// data, written to files) against the plain page of the same rows, at
// 1,000 and 10,000 rows.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "base/strbuf/strbuf.h"
#include "bench/ratio_reporter.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/web/rpwalker.h"
#include "engine/xhtml/rpxhtmlsave.h"
#include "platform/file/scratch_drive.h"

namespace {

constexpr std::int64_t kFew = 1000;
constexpr std::int64_t kMany = 4000;
constexpr std::int64_t kMost = 10000;

constexpr char16_t kReport[] =
    u"release 12;\n"
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"emp.qty\"))\n"
    u"header(height=20) detail(height=20) summary(height=20)\n"
    u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Staff\" name=title_t)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
    u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" alignment=\"1\" name=qty)\n"
    u"compute(band=summary x=\"100\" y=\"0\" height=\"20\" width=\"100\" expression=\"sum(qty for all)\" "
    u"alignment=\"1\" name=total)\n";

// The XML-web form's files go to the scratch drive's "web" folder.
constexpr char16_t kXmlWeb[] =
    u"xmlgen(publishPath=\"C:\\web\" resourceBase=\"http://h/xml\")\n"
    u"xsltgen(publishPath=\"C:\\web\" resourceBase=\"http://h/xsl\")\n";

kvp::testing::ScratchDrive& Drive() {
  static kvp::testing::ScratchDrive drive;
  static const bool folder = std::filesystem::create_directories(drive.host() + "/web");
  (void)folder;
  return drive;
}

RPInstance* Report(std::int64_t rows) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  const std::u16string text = std::u16string(kReport) + kXmlWeb;
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  if (!r || r->report->Init() != 1) return nullptr;
  for (std::int64_t i = 0; i < rows; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, static_cast<std::int32_t>(i), 1, u"Ann");
    const double qty = static_cast<double>(i);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, static_cast<std::int32_t>(i + 1), 2, &qty);
  }
  tblRecalcTableAggregates(r);
  return r;
}

// The reports that the runs of a case share, by the case (0 the plain page,
// 1 the XML-web one) and the rows, each made at the case's first run: each
// repetition (and each step of the library's choice of an iteration count)
// is a run of its own, and a report of 10,000 rows made for each took half
// the benchmark's time. main destroys them after the runs.
std::map<std::pair<int, std::int64_t>, RPInstance*> g_reports;

RPInstance* SharedReport(int kind, std::int64_t rows) {
  auto it = g_reports.find({kind, rows});
  if (it == g_reports.end()) it = g_reports.emplace(std::make_pair(kind, rows), Report(rows)).first;
  return it->second;
}

void DestroyReports() {
  for (auto& [key, r] : g_reports)
    if (r) r->report->Destroy();
  g_reports.clear();
}

// The newest file of the XML-web generations whose name ends so.
std::string WebFile(const char* extension) {
  std::string found;
  std::filesystem::file_time_type newest{};
  std::error_code e;
  for (const auto& entry : std::filesystem::directory_iterator(Drive().host() + "/web", e))
    if (entry.path().extension() == extension && (found.empty() || entry.last_write_time() > newest)) {
      found = entry.path().string();
      newest = entry.last_write_time();
    }
  return found;
}

// The page of the report, plain (0) or XML-web (1), in the page's text.
bool Generate(RPInstance* r, std::int32_t xmlWeb, std::u16string* page) {
  sh_stringbuffer text{};
  const bool made = rpGenerateXHTML(r, xmlWeb, &text) == 0;
  if (made) *page = rpBufferText(&text);
  sh_stringbuffer_delete(&text);
  return made;
}

void BM_Page(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  Drive();
  RPInstance* r = SharedReport(0, rows);
  if (!r) return state.SkipWithError("no report");
  // The last row's quantity, as its division shows it.
  std::u16string last = u">";
  for (char c : std::to_string(rows - 1)) last.push_back(static_cast<char16_t>(c));
  last += u"<";
  std::size_t size = 0;
  bool lastRow = false;
  for (auto _ : state) {
    std::u16string page;
    if (!Generate(r, 0, &page)) return state.SkipWithError("no page");
    size = page.size();
    lastRow = page.find(last) != std::u16string::npos;
  }
  state.counters["characters"] = static_cast<double>(size);
  if (!lastRow) state.SkipWithError("the last row is missing from the page");
}

// The XML-web page with its sheet and data files.
void BM_XmlWebPage(benchmark::State& state) {
  const std::int64_t rows = state.range(0);
  Drive();
  RPInstance* r = SharedReport(1, rows);
  if (!r) return state.SkipWithError("no report");
  const std::string last = ">" + std::to_string(rows - 1) + "<";
  for (auto _ : state) {
    std::u16string page;
    if (!Generate(r, 1, &page)) return state.SkipWithError("no page");
  }
  // The data of the last generation holds the last row.
  std::ifstream in(WebFile(".xml"));
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.find(last) == std::string::npos) state.SkipWithError("the last row is missing from the data");
}

// A page is some 20 to 230 ms, its repetitions within a few percent of each
// other.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(BM_Page)->Arg(kFew)->Arg(kMany)->Arg(kMost)->Apply(Case);
BENCHMARK(BM_XmlWebPage)->Arg(kFew)->Arg(kMost)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  DestroyReports();
  const double few = reporter.seconds_prefix("BM_Page/" + std::to_string(kFew) + "/");
  const double many = reporter.seconds_prefix("BM_Page/" + std::to_string(kMany) + "/");
  const kvbench::RatioReporter::Pair perRow{many / kMany, few / kFew};
  reporter.ratio_line("XHTML page per row: 4,000 rows / 1,000 rows", perRow, 1.3);
  for (const std::int64_t rows : {kFew, kMost}) {
    const std::string n = std::to_string(rows);
    reporter.ratio_line("XML-web page, sheet and data / plain XHTML page: " + n + " rows", "BM_XmlWebPage/" + n + "/",
                        "BM_Page/" + n + "/", 3.0);
  }
  return reporter.exit_code();
}
