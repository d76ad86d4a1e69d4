// Definition compiler and whole-syntax writer over a generated definition
// of about 1.5 MB (5000 texts and computes in 20 groups): compiling against
// a pass of the tokenizer alone over the same text (target at most 4x), and
// writing the report back against compiling it (target at most 1x), with
// the number of times the writer's buffer grew; and loading the compiled
// report from its binary form (records and expression trees in place, no
// compile) against compiling its syntax (target at most 0.15x), beside
// saving and loading it. Every line compares medians of repetitions run in
// one random order: a load takes some 5 ms, and a single run of it moved its
// line by a fifth with what else ran on the machine.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/token/shtoken.h"
#include "bench/ratio_reporter.h"
#include "engine/binary/rpbin.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/rpbuf.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/rpsynreport.h"
#include "engine/definition/table/rpdatatable.h"

namespace {

// Each case is some 4 to 36 ms, its repetitions within a few percent of each
// other: a repetition of a tenth of a second is three to twenty-five of
// them, where the library's default half second made the run five times as
// long.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;

constexpr int kGroups = 20;
constexpr int kObjects = 5000;

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Generate() {
  std::string out = "release 12;\nrowpane(units=0 processing=0 selected.mouse=no)\n";
  out += "header(height=80) summary(height=60) footer(height=40) detail(height=72)\n";
  out += "table(";
  for (int c = 1; c <= kGroups + 2; ++c)
    out += "column=(type=char(40) name=c" + std::to_string(c) + " dbname=\"t.c" + std::to_string(c) + "\") ";
  out += "retrieve=\"SELECT * FROM t\")\n";
  for (int g = 1; g <= kGroups; ++g) {
    out += "group(level=" + std::to_string(g) + " header.height=64 trailer.height=64 by=(" + std::to_string(g) +
           ") sort=\"c" + std::to_string(g) + " A\")\n";
  }
  char line[1024];
  for (int i = 0; i < kObjects; ++i) {
    const int g = i % kGroups + 1;
    const char* band = i % 3 == 0 ? "detail" : (i % 3 == 1 ? "header." : "trailer.");
    std::string bandName = band;
    if (i % 3) bandName += std::to_string(g);
    if (i % 2 == 0) {
      std::snprintf(line, sizeof line,
                    "text(band=%s alignment=\"2\" text=\"Caption number %d of the report\" border=\"0\" "
                    "color=\"33554432\" x=\"%d\" y=\"8\" height=\"64\" width=\"300\" name=t_%d font.face=\"Arial\" "
                    "font.height=\"-10\" font.weight=\"700\" font.family=\"2\" font.pitch=\"2\" font.charset=\"0\" "
                    "background.mode=\"1\" background.color=\"536870912\" tooltip.tip=\"Tip %d\")\n",
                    bandName.c_str(), i, (i * 37) % 4000, i, i);
    } else {
      std::snprintf(line, sizeof line,
                    "compute(band=%s alignment=\"1\" expression=\"c%d + ' of group ' + c%d\" border=\"0\" "
                    "color=\"0~tif(c1 = 'x', 255, 0)\" x=\"%d\" y=\"4\" height=\"64\" width=\"400\" format=\"[general]\" "
                    "name=c_%d font.face=\"Arial\" font.height=\"-10\" font.weight=\"400\" font.family=\"2\" "
                    "font.pitch=\"2\" font.charset=\"0\" background.mode=\"1\" background.color=\"536870912\")\n",
                    bandName.c_str(), g, g + 1, (i * 41) % 4000, i);
    }
    out += line;
  }
  return Widen(out);
}

const std::u16string& Definition() {
  static const std::u16string text = Generate();
  return text;
}

void Free(RPInstance* r) {
  if (!r) return;
  delete r->report;
  rpDestroyTableBuffers(r);
  kvstg_end(r->storage);
}

void BM_TokenizeOnly(benchmark::State& state) {
  const std::u16string& text = Definition();
  for (auto _ : state) {
    kvstg_context* storage = kvstg_begin(0);
    kvstg_pool* pool = kvstg_new_pool(storage);
    sh_tokenizer* t = shtokenInit(storage, pool, text.c_str());
    std::int64_t tokens = 0;
    while (!shtokenCheck(t, SHTOKEN_END) && shtokenCheck(t, SHTOKEN_ANY)) ++tokens;
    benchmark::DoNotOptimize(tokens);
    shtokenEnd(t);
    kvstg_end(storage);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size() * sizeof(char16_t)));
}
BENCHMARK(BM_TokenizeOnly)->Apply(Case);

void BM_Compile(benchmark::State& state) {
  const std::u16string& text = Definition();
  for (auto _ : state) {
    char16_t error[RP_EXPR_ERROR_SIZE] = {};
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    if (!r) {
      state.SkipWithError("the generated definition does not compile");
      break;
    }
    Free(r);
  }
}
BENCHMARK(BM_Compile)->Apply(Case);

// The generated definition compiled; none, with the run marked failed,
// when it does not compile.
RPInstance* CompileOrSkip(benchmark::State& state) {
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  RPInstance* r = rpCompile(Definition().c_str(), error, nullptr, 0);
  if (!r) state.SkipWithError("the generated definition does not compile");
  return r;
}

std::uint64_t g_grows = 0;
std::size_t g_written = 0;

void BM_Write(benchmark::State& state) {
  RPInstance* r = CompileOrSkip(state);
  if (!r) return;
  for (auto _ : state) {
    kvstg_pool* pool = kvstg_new_pool(r->storage);
    RPRequestContext w{};
    w.storage = r->storage;
    w.pool = pool;
    w.instance = w.receiving = r;
    const std::uint64_t before = rpBufGrowCount();
    r->report->WriteSyntax(&w);
    g_grows = rpBufGrowCount() - before;
    g_written = w.answerLength;
    if (w.answer) kvstg_fee(r->storage, w.answer);
    kvstg_free_pool(r->storage, pool);
  }
  Free(r);
}
BENCHMARK(BM_Write)->Apply(Case);

std::size_t g_imageBytes = 0;

void BM_Load(benchmark::State& state) {
  RPInstance* r = CompileOrSkip(state);
  if (!r) return;
  const std::vector<std::uint8_t> image = rpBinSaveToImage(r);
  Free(r);
  for (auto _ : state) {
    RPInstance* loaded = image.empty() ? nullptr : rpBinLoadFromImage(image.data(), image.size());
    if (!loaded) {
      state.SkipWithError("the compiled report does not load from its binary form");
      break;
    }
    rpBinFreeInstance(loaded);
  }
}
BENCHMARK(BM_Load)->Apply(Case);

void BM_SaveLoad(benchmark::State& state) {
  RPInstance* r = CompileOrSkip(state);
  if (!r) return;
  for (auto _ : state) {
    const std::vector<std::uint8_t> image = rpBinSaveToImage(r);
    RPInstance* loaded = image.empty() ? nullptr : rpBinLoadFromImage(image.data(), image.size());
    if (!loaded) {
      state.SkipWithError("the compiled report does not save and load");
      break;
    }
    g_imageBytes = image.size();
    rpBinFreeInstance(loaded);
  }
  Free(r);
}
BENCHMARK(BM_SaveLoad)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  const double tokenize = reporter.seconds_prefix("BM_TokenizeOnly");
  const double compile = reporter.seconds_prefix("BM_Compile");
  const double write = reporter.seconds_prefix("BM_Write");
  std::printf("definition: %zu characters\n", Definition().size());
  if (tokenize > 0 && compile > 0)
    std::printf("compile / tokenize-only: %.2fx (target <= 4x)\n", compile / tokenize);
  if (compile > 0 && write > 0) std::printf("write / compile: %.2fx (target <= 1x)\n", write / compile);
  std::printf("writer buffer grew %llu times for %zu characters (log1.25 of the length: %.0f)\n",
              static_cast<unsigned long long>(g_grows), g_written,
              g_written ? std::log(static_cast<double>(g_written)) / std::log(1.25) : 0.0);
  reporter.ratio_line("compile / tokenize-only", "BM_Compile", "BM_TokenizeOnly", 4);
  reporter.ratio_line("write / compile", "BM_Write", "BM_Compile", 1);
  std::printf("binary form: %zu bytes\n", g_imageBytes);
  reporter.ratio_line("load / compile", "BM_Load", "BM_Compile", 0.15);
  // Goal: the write goal and the load goal above together.
  reporter.ratio_line("save + load / compile", "BM_SaveLoad", "BM_Compile", 1.15);
  return reporter.exit_code();
}
