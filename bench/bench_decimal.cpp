// Decimal arithmetic at 30 significant digits: add, multiply, divide and
// round, against Boost.Multiprecision's cpp_dec_float_50 on the same operands
// in the same run. Prints operations per second and the ratio.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <boost/multiprecision/cpp_dec_float.hpp>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/decimal/shdec.h"

namespace {

using Baseline = boost::multiprecision::cpp_dec_float_50;
constexpr std::size_t kOperands = 256;

// Thirty-digit operands with 0 to 20 fraction digits.
struct Operands {
  std::vector<SHDEC> dec;
  std::vector<Baseline> base;
  Operands() {
    std::mt19937_64 rng(42);
    for (std::size_t i = 0; i < kOperands; ++i) {
      std::string digits(1, static_cast<char>('1' + rng() % 9));
      while (digits.size() < 30) digits += static_cast<char>('0' + rng() % 10);
      const std::size_t point = 10 + rng() % 21;  // 10..30 integer digits
      std::string text;
      if (rng() % 2) text.push_back('-');
      text.append(digits, 0, point);
      if (point < digits.size()) {
        text.push_back('.');
        text.append(digits, point, std::string::npos);
      }
      std::u16string wide(text.begin(), text.end());
      SHDEC d;
      shAsciiToDec(&d, wide.c_str());
      dec.push_back(d);
      base.emplace_back(text);
    }
  }
};

const Operands& operands() {
  static const Operands o;
  return o;
}

template <class F>
void run_dec(benchmark::State& state, F op) {
  const auto& v = operands().dec;
  std::size_t i = 0;
  SHDEC r;
  for (auto _ : state) {
    op(&r, &v[i % kOperands], &v[(i * 7 + 3) % kOperands]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

template <class F>
void run_base(benchmark::State& state, F op) {
  const auto& v = operands().base;
  std::size_t i = 0;
  Baseline r;
  for (auto _ : state) {
    r = op(v[i % kOperands], v[(i * 7 + 3) % kOperands]);
    benchmark::DoNotOptimize(r);
    ++i;
  }
  state.SetItemsProcessed(state.iterations());
}

void Decimal_Add(benchmark::State& s) {
  run_dec(s, [](SHDEC* r, const SHDEC* a, const SHDEC* b) { shAddDec(r, a, b); });
}
void Decimal_Multiply(benchmark::State& s) {
  run_dec(s, [](SHDEC* r, const SHDEC* a, const SHDEC* b) { shMultDec(r, a, b); });
}
void Decimal_Divide(benchmark::State& s) {
  run_dec(s, [](SHDEC* r, const SHDEC* a, const SHDEC* b) { shDivDec(r, a, b); });
}
void Decimal_Round(benchmark::State& s) {
  run_dec(s, [](SHDEC* r, const SHDEC* a, const SHDEC*) { shRoundDec(r, a, 2); });
}

void Baseline_Add(benchmark::State& s) {
  run_base(s, [](const Baseline& a, const Baseline& b) { return Baseline(a + b); });
}
void Baseline_Multiply(benchmark::State& s) {
  run_base(s, [](const Baseline& a, const Baseline& b) { return Baseline(a * b); });
}
void Baseline_Divide(benchmark::State& s) {
  run_base(s, [](const Baseline& a, const Baseline& b) { return Baseline(a / b); });
}
void Baseline_Round(benchmark::State& s) {
  static const Baseline hundred(100);
  run_base(s, [](const Baseline& a, const Baseline&) {
    return Baseline(boost::multiprecision::round(a * hundred) / hundred);
  });
}

BENCHMARK(Decimal_Add);
BENCHMARK(Baseline_Add);
BENCHMARK(Decimal_Multiply);
BENCHMARK(Baseline_Multiply);
BENCHMARK(Decimal_Divide);
BENCHMARK(Baseline_Divide);
BENCHMARK(Decimal_Round);
BENCHMARK(Baseline_Round);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Operations per second and the ratio of each decimal operation to its baseline.
  std::printf("\n%-10s %16s %16s %8s\n", "operation", "SHDEC ops/s", "baseline ops/s", "ratio");
  for (const char* op : {"Add", "Multiply", "Divide", "Round"}) {
    const double d = reporter.seconds(std::string("Decimal_") + op);
    const double b = reporter.seconds(std::string("Baseline_") + op);
    if (d <= 0 || b <= 0) continue;
    std::printf("%-10s %16.0f %16.0f %7.2fx\n", op, 1 / d, 1 / b, b / d);
  }
  benchmark::Shutdown();
  // Time ratios; each operation is to take no longer than the baseline's.
  for (const char* op : {"Add", "Multiply", "Divide", "Round"})
    reporter.ratio_line(std::string("decimal ") + op + " / baseline", std::string("Decimal_") + op,
                        std::string("Baseline_") + op, 1.0);
  return reporter.exit_code();
}
