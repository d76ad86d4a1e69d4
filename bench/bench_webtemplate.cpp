// The client-script template: the client class section expanded a thousand
// times with every flag of the library on, against a plain copy of the same
// expanded text into the same kind of buffer, in the same run. A scripted
// page expands sections for every object of every row, so the expander's
// cost per character is what a page pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/strbuf/strbuf.h"
#include "bench/ratio_reporter.h"
#include "engine/web/rphtmlrenderer.h"
#include "engine/web/rphtmltags.h"
#include "engine/web/rpwebargs.h"

namespace {

constexpr int kExpansions = 1000;

struct Library {
  RPHTMLGenArgs settings{nullptr};
  RPHTMLTemplateArgs args{&settings};
  std::u16string expanded;
  Library() {
    settings.objectName = u"rp1";
    settings.inputForm = settings.clientEvents = settings.clientScriptable = settings.clientCallbackable = 1;
    settings.dynamicEventHook = settings.scriptLevel4 = settings.queryModeRendering = 1;
    settings.rowFocusIndicator = settings.shareDataRendering = settings.xmlWeb = 1;
    args.Reset(-1, -1, nullptr);
    sh_stringbuffer b{};
    Expand(&b);
    expanded = rpBufferText(&b);
    sh_stringbuffer_delete(&b);
  }
  void Expand(sh_stringbuffer* b) {
    settings.writer->ExpandTemplateSection(rpClientScriptTemplate(), u"CommonClass", &args, b);
  }
};

Library& Shared() {
  static Library library;
  return library;
}

std::size_t g_length[2] = {};

void Template_ExpandCommonClass(benchmark::State& state) {
  Library& l = Shared();
  for (auto _ : state) {
    std::size_t total = 0;
    for (int i = 0; i < kExpansions; ++i) {
      sh_stringbuffer b{};
      l.Expand(&b);
      total += static_cast<std::size_t>(b.length);
      sh_stringbuffer_delete(&b);
    }
    g_length[0] = total;
    benchmark::DoNotOptimize(total);
  }
}

void Baseline_CopyExpandedText(benchmark::State& state) {
  Library& l = Shared();
  for (auto _ : state) {
    std::size_t total = 0;
    for (int i = 0; i < kExpansions; ++i) {
      sh_stringbuffer b{};
      sh_stringbuffer_appendstring(&b, l.expanded.c_str());
      total += static_cast<std::size_t>(b.length);
      sh_stringbuffer_delete(&b);
    }
    g_length[1] = total;
    benchmark::DoNotOptimize(total);
  }
}

BENCHMARK(Template_ExpandCommonClass)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);
BENCHMARK(Baseline_CopyExpandedText)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  std::printf("client class: %zu characters expanded, %zu copied per thousand\n", g_length[0], g_length[1]);
  if (Shared().expanded.size() < 10000 || g_length[0] != g_length[1]) reporter.fail("the same text expanded and copied");
  reporter.ratio_line("client class section x1000, expanded / copied", "Template_ExpandCommonClass",
                      "Baseline_CopyExpandedText", 10);
  return reporter.exit_code();
}
