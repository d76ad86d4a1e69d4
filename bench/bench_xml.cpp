// The XML save of a report of 10,000 rows and eight columns (four texts,
// four numbers) through the XML renderer and the XML library (kvxerces120),
// against libxml2's text writer writing the same elements and values into a
// file of the same encoding, in the same run. Prints the ratio; the goal
// allows for the document the renderer builds whole before it is written.
#include <libxml/encoding.h>
#include <libxml/xmlwriter.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/cell_grid.h"
#include "bench/grid_report.h"
#include "bench/ratio_reporter.h"
#include "engine/instance/rpinstance.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "platform/file/file.h"

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 8;  // even columns texts, odd columns numbers

using kvbench::Cells;

const Cells& cells() {
  static const Cells c = kvbench::make_cells(kRows, kColumns, 11, [](std::size_t, std::string t, const auto&) {
    return t;
  });
  return c;
}

std::string column_name(int col) { return "c" + std::to_string(col); }

std::string host_folder() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

void Renderer_Xml(benchmark::State& state) {
  static RPInstance* r = kvbench::grid_report(cells(), kRows, kColumns);
  if (!r) return state.SkipWithError("no report");
  const std::u16string file = kvp::file::temp_path() + u"kv_bench_xml.xml";
  for (auto _ : state) {
    if (rpSaveAsXML(r, file.c_str()) != 1) {
      state.SkipWithError("the save failed");
      break;
    }
  }
  kvp::file::delete_file(file);
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

// The same document: the root named after the file, a row element per row
// and an element per cell named after its column, numbers as text.
void Baseline_Libxml2(benchmark::State& state) {
  const Cells& c = cells();
  std::vector<std::string> names;
  for (int col = 0; col < kColumns; ++col) names.push_back(column_name(col));
  std::vector<std::string> numbers;
  for (double v : c.numbers) {
    char text[32];
    std::snprintf(text, sizeof text, "%.15g", v);
    numbers.emplace_back(text);
  }
  const std::string file = host_folder() + "/kv_bench_xml_baseline.xml";
  const auto x = [](const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); };
  for (auto _ : state) {
    xmlTextWriterPtr w = xmlNewTextWriterFilename(file.c_str(), 0);
    if (!w || xmlTextWriterStartDocument(w, "1.0", "UTF-16LE", "no") < 0) {
      if (w) xmlFreeTextWriter(w);
      state.SkipWithError("the file could not be written");
      break;
    }
    xmlTextWriterStartElement(w, BAD_CAST "kv_bench_xml_baseline");
    std::size_t t = 0, n = 0;
    for (int row = 0; row < kRows; ++row) {
      xmlTextWriterStartElement(w, BAD_CAST "kv_bench_xml_baseline_row");
      for (int col = 0; col < kColumns; ++col)
        xmlTextWriterWriteElement(w, x(names[col]), col % 2 ? x(numbers[n++]) : x(c.texts8[t++]));
      xmlTextWriterEndElement(w);
    }
    xmlTextWriterEndDocument(w);
    xmlFreeTextWriter(w);
  }
  std::remove(file.c_str());
  state.SetItemsProcessed(state.iterations() * kRows * kColumns);
}

BENCHMARK(Renderer_Xml)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Baseline_Libxml2)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  rpLibraryEntry(nullptr, RP_MODULE_ATTACH);
  xmlInitParser();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("XML save / libxml2 writer, 10,000 rows x 8 columns", "Renderer_Xml", "Baseline_Libxml2", 4);
  xmlCleanupParser();
  return reporter.exit_code();
}
