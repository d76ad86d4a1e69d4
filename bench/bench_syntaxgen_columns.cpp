// Generating the definition of a 1000-column report from its description,
// against appending the same characters to a std::u16string.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"

namespace {

constexpr int kColumns = 1000;

kvp::HDC no_dc() { return nullptr; }

struct Description {
  std::vector<unsigned char> block;
  Description() {
    block.assign(sizeof(RPSyntaxDesc) + (kColumns - 1) * sizeof(RPSyntaxDescColumn), 0);
    auto* d = reinterpret_cast<RPSyntaxDesc*>(block.data());
    d->columnCount = kColumns;
    for (int i = 0; i < kColumns; ++i) {
      const std::string name = "orders.column_" + std::to_string(i);
      for (std::size_t k = 0; k < name.size(); ++k) d->columns[i].dbName[k] = d->columns[i].dbAlias[k] = name[k];
      d->columns[i].type = static_cast<std::uint8_t>(i % 3 == 0 ? 2 : 1);
      d->columns[i].length = 12;
    }
  }
  RPSyntaxDesc* get() { return reinterpret_cast<RPSyntaxDesc*>(block.data()); }
};

std::u16string& generated() {
  static std::u16string text;
  return text;
}

void BM_SyntaxFromDesc(benchmark::State& state) {
  rpSynSetScreenDC(no_dc);
  kvstg_context* storage = kvstg_begin(0);
  Description d;
  char16_t error[256];
  for (auto _ : state) {
    char16_t* text = rpSyntaxFromDesc(storage, nullptr, d.get(), u"SELECT * FROM orders", nullptr, nullptr, error);
    if (!text) {
      state.SkipWithError("generation failed");
      break;
    }
    if (generated().empty()) generated() = text;
    benchmark::DoNotOptimize(text);
    kvstg_fee(storage, text);
  }
  kvstg_end(storage);
}

// The same characters appended piece by piece, as many appends as columns
// and header texts with their attributes.
void BM_AppendSameCharacters(benchmark::State& state) {
  const std::u16string& model = generated();
  if (model.empty()) {
    state.SkipWithError("no generated text to copy");
    return;
  }
  const std::size_t piece = model.size() / (kColumns * 4) + 1;
  for (auto _ : state) {
    std::u16string out;
    for (std::size_t at = 0; at < model.size(); at += piece) out.append(model, at, piece);
    benchmark::DoNotOptimize(out.data());
  }
}

BENCHMARK(BM_SyntaxFromDesc)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendSameCharacters)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Goal: the syntax is generated from each column's description, where the baseline
  // appends the finished characters.
  reporter.ratio_line("rpSyntaxFromDesc, 1000 columns / appending the same characters to a std::u16string",
                      "BM_SyntaxFromDesc", "BM_AppendSameCharacters", 30);
  return reporter.exit_code();
}
