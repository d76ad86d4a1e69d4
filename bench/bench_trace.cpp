// Trace lines per second: the output opened and closed for every line, against
// the same writer with the output held open.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "base/memory/kvstg.h"
#include "base/trace/shdbg.h"
#include "platform/file/file.h"

namespace {

// A trace context writing class 30 to a file of a scratch folder.
class TraceRun {
 public:
  TraceRun() {
    char tmpl[] = "/tmp/kvbenchXXXXXX";
    folder_ = ::mkdtemp(tmpl) ? tmpl : "/tmp";
    path_ = folder_ + "/bench.dbg";
    storage_ = kvstg_begin(0);
    context_ = sh_dbg_init(storage_);
    const std::u16string name = kvp::file::from_host_path(path_).value_or(u"");
    sh_dbg_outfile(context_, name.c_str());
    sh_dbg_set(context_, 30);
    sh_dbg_on(context_);
    sh_dbg_start_indent(context_);
  }
  ~TraceRun() {
    sh_dbg_term(context_);
    kvstg_end(storage_);
    std::remove(path_.c_str());
    ::rmdir(folder_.c_str());
  }
  ShDbgContext* context() const { return context_; }

 private:
  std::string folder_;
  std::string path_;
  kvstg_context* storage_ = nullptr;
  ShDbgContext* context_ = nullptr;
};

void lines(benchmark::State& state, bool held) {
  TraceRun run;
  if (held) sh_dbg_open(run.context());
  std::int32_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(_sh_dbg_out(30, u"routine %s line %d\n", u"w_main.open", ++i));
  }
  if (held) sh_dbg_close(run.context());
  state.SetItemsProcessed(state.iterations());
}

void BM_OpenClosePerLine(benchmark::State& state) { lines(state, false); }
void BM_HeldOpen(benchmark::State& state) { lines(state, true); }

BENCHMARK(BM_OpenClosePerLine);
BENCHMARK(BM_HeldOpen);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double perLine = reporter.seconds("BM_OpenClosePerLine");
  const double held = reporter.seconds("BM_HeldOpen");
  if (perLine > 0 && held > 0) {
    std::printf("lines per second: open-close per line %.0f, held open %.0f; held open is %.2fx faster\n",
                1 / perLine, 1 / held, perLine / held);
  }
  // Goal: opening and closing the log costs two system calls and a lookup a line more.
  reporter.ratio_line("open-close per line / held open", "BM_OpenClosePerLine", "BM_HeldOpen", 6);
  return reporter.exit_code();
}
