// The HTML renderer over a report of 10,000 rows of ten columns: the HTML
// table save against the same cells written as an escaped table with plain
// fprintf; the positioned page of a current browser against the table page
// of an older one; and a band of 200 overlapping objects laid out with and
// without overlap removal (which keeps the objects that do not overlap a
// kept one). Each against its baseline in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "base/strbuf/strbuf.h"
#include "bench/cell_grid.h"
#include "bench/grid_report.h"
#include "bench/ratio_reporter.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rphtmltablelayout.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebargs.h"

namespace {

constexpr int kRows = 10000;
constexpr int kColumns = 10;
constexpr int kOverlapping = 200;

const kvbench::Cells& Grid() {
  static const kvbench::Cells cells = kvbench::make_cells(
      kRows, kColumns, 7, [](std::size_t i, const std::string& fresh, const std::vector<std::string>&) {
        // Some texts need escaping.
        return i % 7 == 0 ? fresh + " & <" + fresh + ">" : fresh;
      });
  return cells;
}

// The report with a detail object per column, for the browser given.
RPInstance* Report(const std::u16string& browser) {
  std::u16string objects;
  for (int c = 0; c < kColumns; ++c) {
    const std::string o = "column(band=detail id=" + std::to_string(c + 1) + " x=\"" + std::to_string(c * 100) +
                          "\" y=\"2\" height=\"16\" width=\"96\" name=c" + std::to_string(c) + "_o)\n";
    objects += std::u16string(o.begin(), o.end());
  }
  return kvbench::grid_report(Grid(), kRows, kColumns, u"rowpane(units=1)\n",
                              u"detail(height=20)\n" + objects + u"htmlgen(objectName=\"rows\" browser=\"" + browser +
                                  u"\")\n");
}

RPInstance* Positioned() {
  static RPInstance* r =
      Report(u"Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36");
  return r;
}
RPInstance* Older() {
  static RPInstance* r = Report(u"Mozilla/2.0 (compatible; MSIE 3.0; Windows 95)");
  return r;
}

// A header of 200 texts, each overlapping the next.
RPInstance* Overlapping() {
  static RPInstance* r = [] {
    std::u16string objects;
    for (int i = 0; i < kOverlapping; ++i) {
      const std::string o = "text(band=header x=\"" + std::to_string(i * 7) + "\" y=\"" + std::to_string(i % 3) +
                            "\" height=\"16\" width=\"60\" text=\"t" + std::to_string(i) + "\" name=t" +
                            std::to_string(i) + ")\n";
      objects += std::u16string(o.begin(), o.end());
    }
    const std::u16string text = u"release 12;\nrowpane(units=1)\ntable(column=(type=char(10) name=a dbname=\"t.a\"))\n"
                                u"header(height=20) detail(height=20)\n" + objects;
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* made = rpCompile(text.c_str(), error, nullptr, 0);
    return made && made->report->Init() == 1 ? made : nullptr;
  }();
  return r;
}

std::size_t g_length[6] = {};

void Render(benchmark::State& state, RPInstance* r, std::int32_t table, std::size_t* length) {
  if (!r) {
    state.SkipWithError("the report could not be made");
    return;
  }
  for (auto _ : state) {
    sh_stringbuffer body{};
    rpRenderHTML(r, table, 0, nullptr, &body);
    *length = body.length;
    sh_stringbuffer_delete(&body);
    if (!*length) {
      state.SkipWithError("nothing was written");
      break;
    }
  }
}

void Html_TableSave(benchmark::State& state) { Render(state, Older(), 1, &g_length[0]); }

void Baseline_FprintfTable(benchmark::State& state) {
  const kvbench::Cells& g = Grid();
  FILE* out = std::fopen("/dev/null", "w");
  for (auto _ : state) {
    std::size_t t = 0, n = 0;
    std::fputs("<TABLE>\n", out);
    for (int row = 0; row < kRows; ++row) {
      std::fputs("<TR>", out);
      for (int c = 0; c < kColumns; ++c) {
        std::fputs("<TD>", out);
        if (c % 2) {
          std::fprintf(out, "%.2f", g.numbers[n++]);
        } else {
          for (char ch : g.texts8[t++]) {
            switch (ch) {
              case '&': std::fputs("&amp;", out); break;
              case '<': std::fputs("&lt;", out); break;
              case '>': std::fputs("&gt;", out); break;
              case '"': std::fputs("&quot;", out); break;
              default: std::fputc(ch, out);
            }
          }
        }
        std::fputs("</TD>", out);
      }
      std::fputs("</TR>\n", out);
    }
    std::fputs("</TABLE>\n", out);
    std::fflush(out);
  }
  std::fclose(out);
}

void Html_PositionedPage(benchmark::State& state) { Render(state, Positioned(), 0, &g_length[1]); }
void Baseline_TablePage(benchmark::State& state) { Render(state, Older(), 0, &g_length[2]); }

void Layout(benchmark::State& state, std::int32_t resolve, std::size_t* length) {
  RPInstance* r = Overlapping();
  if (!r) {
    state.SkipWithError("the report could not be made");
    return;
  }
  for (auto _ : state) {
    auto renderer = std::make_unique<RPHTMLTableRenderer>(new RPHTMLGenArgs(r), -1, -1, 8, 8, resolve);
    sh_stringbuffer out{};
    RPRenderWalker(renderer.get(), r).Walk(&out, 0);
    *length = out.length;
    sh_stringbuffer_delete(&out);
  }
}

void Layout_OverlapsRemoved(benchmark::State& state) { Layout(state, 1, &g_length[3]); }
void Baseline_OverlapsKept(benchmark::State& state) { Layout(state, 0, &g_length[4]); }

// Each case is some 0.05 to 155 ms, its repetitions within a few percent of
// each other, the reports made once before the runs.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(Html_TableSave)->Apply(Case);
BENCHMARK(Baseline_FprintfTable)->Apply(Case);
BENCHMARK(Html_PositionedPage)->Apply(Case);
BENCHMARK(Baseline_TablePage)->Apply(Case);
BENCHMARK(Layout_OverlapsRemoved)->Apply(Case);
BENCHMARK(Baseline_OverlapsKept)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  Grid();
  Positioned();
  Older();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("characters: table save %zu, positioned page %zu, table page %zu, 200 objects %zu and %zu\n", g_length[0],
              g_length[1], g_length[2], g_length[3], g_length[4]);
  reporter.ratio_line("HTML table save, 10000 x 10 / fprintf table", "Html_TableSave", "Baseline_FprintfTable", 25);
  reporter.ratio_line("positioned page / table page, 10000 x 10", "Html_PositionedPage", "Baseline_TablePage", 3);
  reporter.ratio_line("200 overlapping objects, overlaps removed / kept", "Layout_OverlapsRemoved",
                      "Baseline_OverlapsKept", 60);
  return reporter.exit_code();
}
