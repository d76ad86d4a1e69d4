// A report with an export.xml statement of 200 templates (each a document
// over the report's ten columns with a comment, an encoding and a document
// type) and an import.xml statement naming one: compiled and written back
// whole, against the same report without the statements, in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/saveas/xml/rpxmldefs.h"
#include "engine/saveas/xml/rpxmltemplates.h"

namespace {

// main checks the compiled export list against this count. Its failure text and ratio label spell
// out 200, so they have to change together with it.
constexpr int kTemplates = 200;
constexpr int kColumns = 10;

// Widens byte by byte, which is right only for ASCII. The texts built here are ASCII; a UTF-8
// sequence would become one unit per byte.
std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Columns alternate between char(40) at even numbers and number at odd ones. Column 3, for
// instance, has type number and the name c3, and is shown by f3 with id 4 at x=900; the step of
// 300 leaves 20 between fields 280 wide.
std::string Report() {
  std::string out = "release 12;\nrowpane(units=0 processing=0)\nheader(height=80) detail(height=72)\ntable(";
  for (int c = 0; c < kColumns; ++c)
    out += "column=(type=" + std::string(c % 2 ? "number" : "char(40)") + " name=c" + std::to_string(c) +
           " dbname=\"t.c" + std::to_string(c) + "\") ";
  out += "retrieve=\"SELECT * FROM t\")\n";
  for (int c = 0; c < kColumns; ++c)
    out += "column(band=detail id=" + std::to_string(c + 1) + " x=\"" + std::to_string(c * 300) +
           "\" y=\"4\" height=\"64\" width=\"280\" name=f" + std::to_string(c) + " font.face=\"Arial\")\n";
  return out;
}

// Builds the two statements that follow the report text. The templates t0 and t1, named by
// useTemplate, exist only while kTemplates is at least 2.
std::string Templates() {
  std::string out = "export.xml(useTemplate=\"t0\" headGroups=\"1\" metadatatype=1 savemetadata=0 ";
  for (int i = 0; i < kTemplates; ++i) {
    // The document sits inside a quoted xml value, so its own quotes are written with a tilde in
    // front to keep them from ending that value.
    std::string xml = "<rows kind=~\"" + std::to_string(i) + "~\"><row __kvband=~\"detail~\">";
    for (int c = 0; c < kColumns; ++c) {
      const std::string n = "c" + std::to_string(c);
      // Columns 0, 3, 6 and 9 get an attribute holding the column name beside the element text;
      // the other six are plain elements.
      xml += c % 3 == 0 ? "<" + n + " at=~\"" + n + "~\">" + n + "</" + n + ">" : "<" + n + ">" + n + "</" + n + ">";
    }
    xml += "</row></rows>";
    out += "template=(name=\"t" + std::to_string(i) + "\" comment=\"Template " + std::to_string(i) +
           " of the report\" encoding=\"UTF-8\" publicid=\"-//Rows//" + std::to_string(i) +
           "\" systemid=\"rows.dtd\" xml=\"" + xml + "\") ";
  }
  out += ")\nimport.xml(useTemplate=\"t1\")\n";
  return out;
}

const std::u16string& Plain() {
  static const std::u16string text = Widen(Report());
  return text;
}
// Built once, on first use. main calls this before the benchmarks start, so the text is ready when
// the timed runs begin.
const std::u16string& WithTemplates() {
  static const std::u16string text = Widen(Report() + Templates());
  return text;
}

// The storage ends last: it is reached through r, and the report and the table buffers are
// released before it.
void Free(RPInstance* r) {
  delete r->report;
  rpDestroyTableBuffers(r);
  kvstg_end(r->storage);
}

// Lengths of the last text written back: index 0 without the statements, index 1 with them. main
// prints both after the runs.
std::size_t g_written[2] = {};

// Compiles the definition and writes the report back; false when it does
// not compile or writes nothing.
bool CompileAndWrite(const std::u16string& text, std::size_t* written) {
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  if (!r) return false;
  // The pool is made from the report's own storage, so it is freed before Free ends that storage.
  kvstg_pool* pool = kvstg_new_pool(r->storage);
  RPRequestContext w{};
  w.storage = r->storage;
  w.pool = pool;
  w.instance = w.receiving = r;
  r->report->WriteSyntax(&w);
  *written = w.answerLength;
  if (w.answer) kvstg_fee(r->storage, w.answer);
  kvstg_free_pool(r->storage, pool);
  Free(r);
  return *written > 0;
}

void Templates_CompileWrite(benchmark::State& state) {
  for (auto _ : state) {
    // One iteration times the whole cycle of compiling, writing and releasing, since
    // CompileAndWrite frees what it makes.
    if (!CompileAndWrite(WithTemplates(), &g_written[1])) {
      state.SkipWithError("the report with templates does not compile");
      break;
    }
  }
}

void Baseline_NoClause(benchmark::State& state) {
  for (auto _ : state) {
    if (!CompileAndWrite(Plain(), &g_written[0])) {
      state.SkipWithError("the report does not compile");
      break;
    }
  }
}

BENCHMARK(Templates_CompileWrite)->Unit(benchmark::kMicrosecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Baseline_NoClause)->Unit(benchmark::kMicrosecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  rpInstallXMLDefinitions();
  // The templates are all there after a compile.
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  RPInstance* r = rpCompile(WithTemplates().c_str(), error, nullptr, 0);
  CRP_ExportDataXMLTemplateList* list = r ? rpXMLGetExportList(r) : nullptr;
  // A failed compile or an absent list gives -1, which differs from an empty list and never equals
  // kTemplates. The count is taken before Free releases the report.
  const std::int32_t count = list ? rpCountXMLTemplates(list->First()) : -1;
  if (r) Free(r);
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("definition: %zu characters with the statements, %zu without; written back %zu and %zu\n",
              WithTemplates().size(), Plain().size(), g_written[1], g_written[0]);
  if (count != kTemplates) reporter.fail("200 templates compiled");
  // The statements are some 47 times the text of the report alone.
  reporter.ratio_line("compile + write, 200 XML templates / none", "Templates_CompileWrite", "Baseline_NoClause", 12);
  return reporter.exit_code();
}
