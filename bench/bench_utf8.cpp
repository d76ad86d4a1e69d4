// UTF-8 conversion throughput of the two conversion families against ICU's
// UTF-8 converter, on the same texts in the same run.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <unicode/ucnv.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/utf8/kvutf8.h"

namespace {

// Each converter runs over two generated texts, one all ASCII and one mixed, which are built on
// first use and kept for the whole run. The UTF-8 input of the decoders is made from the same
// texts by unistr2UTF8, so encoding and decoding cover the same characters. Some converters fill a
// buffer allocated before the loop, while unistr2UTF8 and UTF82unistr return a heap string whose
// release is timed too. main pairs each converter with the ICU case for its direction and prints
// speed factors, then time ratios with their goals.
constexpr std::size_t kUnits = 64 * 1024;

// 0: mostly ASCII (source code, identifiers); 1: mixed scripts with some
// characters outside the basic plane.
const std::u16string& text(int mix) {
  static std::u16string texts[2];
  std::u16string& t = texts[mix];
  if (t.empty()) {
    // A fixed seed yields the same text in every run, so figures from different runs are for the
    // same input.
    std::uint32_t seed = 12345;
    // The comma operator advances the seed and then returns 15 of its upper bits, a value from 0
    // to 32767.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    while (t.size() < kUnits) {
      // In the mixed text about 40 percent of the draws give one UTF-8 byte, 25 percent two, 30
      // percent three and 5 percent a surrogate pair of four.
      const std::uint32_t r = next() % 100;
      if (mix == 0 || r < 40) {
        // The range is 0x20 to 0x7E. No draw yields a zero unit, which matters because several
        // converters receive the text as a terminated string.
        t.push_back(static_cast<char16_t>(0x20 + next() % 0x5F));
      } else if (r < 65) {
        t.push_back(static_cast<char16_t>(0xC0 + next() % 0x180));  // Latin, Greek, Cyrillic
      } else if (r < 95) {
        t.push_back(static_cast<char16_t>(0x4E00 + next() % 0x5000));  // CJK
      } else {
        // Both halves are pushed in one step, so a pair is never cut off at the end; the mixed
        // text may therefore be one unit longer than kUnits.
        t.push_back(static_cast<char16_t>(0xD83D));
        t.push_back(static_cast<char16_t>(0xDE00 + next() % 0x40));
      }
    }
  }
  return t;
}

const std::string& utf8(int mix) {
  static std::string bytes[2];
  if (bytes[mix].empty()) {
    char* p = unistr2UTF8(text(mix).c_str(), nullptr);
    // The bytes are copied into the cache, so the converter's own string can go back to its heap
    // at once.
    bytes[mix] = p;
    KvHeap_free(p);
  }
  return bytes[mix];
}

struct Icu {
  UConverter* conv;
  Icu() {
    UErrorCode err = U_ZERO_ERROR;
    conv = ucnv_open("UTF-8", &err);
  }
  ~Icu() { ucnv_close(conv); }
};

void BM_Encode_Icu(benchmark::State& state) {
  const int mix = static_cast<int>(state.range(0));
  const std::u16string& t = text(mix);
  Icu icu;
  // One UTF-16 unit takes at most three UTF-8 bytes, and a pair takes four for its two units, so
  // this holds any result and its terminator.
  std::vector<char> out(t.size() * 3 + 1);
  for (auto _ : state) {
    // ICU functions return without working when the code passed in already holds a failure, so it
    // is reset for each call.
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_fromUChars(icu.conv, out.data(), static_cast<int32_t>(out.size()),
                                      reinterpret_cast<const UChar*>(t.data()), static_cast<int32_t>(t.size()), &err);
    benchmark::DoNotOptimize(n);
  }
  // Encoding is counted in input bytes, two per UTF-16 unit: 65536 units are 131072 bytes a pass.
  // The decoders count their UTF-8 input instead.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

void BM_Encode_UCS2toUTF8(benchmark::State& state) {
  const std::u16string& t = text(static_cast<int>(state.range(0)));
  std::vector<char> out(t.size() * 3 + 1);
  for (auto _ : state) benchmark::DoNotOptimize(kvstg_UCS2toUTF8(out.data(), t.c_str(), 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

void BM_Encode_unistr2UTF8(benchmark::State& state) {
  const std::u16string& t = text(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // The result is newly allocated on each pass, so this figure includes an allocation and a
    // release that the ICU case does not have.
    char* p = unistr2UTF8(t.c_str(), nullptr);
    benchmark::DoNotOptimize(p);
    KvHeap_free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() * 2));
}

void BM_Decode_Icu(benchmark::State& state) {
  const std::string& b = utf8(static_cast<int>(state.range(0)));
  Icu icu;
  // Decoding never gives more units than there are bytes, since even a four-byte character becomes
  // two units; the extra one is for the terminator.
  std::vector<UChar> out(b.size() + 1);
  for (auto _ : state) {
    UErrorCode err = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(icu.conv, out.data(), static_cast<int32_t>(out.size()), b.data(),
                                    static_cast<int32_t>(b.size()), &err);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_Decode_UTF8toUCS2(benchmark::State& state) {
  const std::string& b = utf8(static_cast<int>(state.range(0)));
  std::vector<char16_t> out(b.size() + 1);
  for (auto _ : state) benchmark::DoNotOptimize(kvstg_UTF8toUCS2(out.data(), b.c_str(), 0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_Decode_UTF82unistr(benchmark::State& state) {
  const std::string& b = utf8(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    char16_t* p = UTF82unistr(b.c_str(), nullptr, nullptr, 0, static_cast<std::int32_t>(b.size()));
    benchmark::DoNotOptimize(p);
    KvHeap_free(p);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

// The argument selects the text and becomes the suffix of the reported name, /0 or /1, by which
// main looks up the times.
BENCHMARK(BM_Encode_Icu)->Arg(0)->Arg(1);
BENCHMARK(BM_Encode_UCS2toUTF8)->Arg(0)->Arg(1);
BENCHMARK(BM_Encode_unistr2UTF8)->Arg(0)->Arg(1);
BENCHMARK(BM_Decode_Icu)->Arg(0)->Arg(1);
BENCHMARK(BM_Decode_UTF8toUCS2)->Arg(0)->Arg(1);
BENCHMARK(BM_Decode_UTF82unistr)->Arg(0)->Arg(1);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* mixes[] = {"ascii", "mixed"};
  const char* pairs[][2] = {{"BM_Encode_UCS2toUTF8", "BM_Encode_Icu"},
                            {"BM_Encode_unistr2UTF8", "BM_Encode_Icu"},
                            {"BM_Decode_UTF8toUCS2", "BM_Decode_Icu"},
                            {"BM_Decode_UTF82unistr", "BM_Decode_Icu"}};
  std::printf("\nThroughput against ICU's converter (above 1 is faster):\n");
  for (int m = 0; m < 2; ++m) {
    for (const auto& p : pairs) {
      const std::string arg = "/" + std::to_string(m);
      const double ours = reporter.seconds(p[0] + arg), icu = reporter.seconds(p[1] + arg);
      // ICU's time is divided by ours, so 2 ms against 1 ms prints 2.00x. Adding 3 skips the "BM_"
      // prefix, and a case without a time, such as one filtered out, prints nothing.
      if (ours > 0 && icu > 0) std::printf("  %-24s %-6s %.2fx\n", p[0] + 3, mixes[m], icu / ours);
    }
  }
  benchmark::Shutdown();
  // Time ratios; decoding ASCII text to a string is to take no longer than ICU.
  for (int m = 0; m < 2; ++m)
    for (const auto& p : pairs) {
      // Goals: about as fast as the library where the text is ASCII (a tenth over it
      // at most for the converters that copy into a sized buffer first); a quarter
      // over it on mixed text, whose runs of ASCII the converters take apart.
      const bool goal = m == 0;
      const double ascii = std::string(p[0]) == "BM_Decode_UTF82unistr" ? 1.0 : 1.1;
      // These ratios are the other way round from the table above, ours over ICU's, so a smaller
      // figure is better.
      reporter.ratio_line(std::string(p[0] + 3) + " / ICU, " + mixes[m], std::string(p[0]) + "/" + std::to_string(m),
                          std::string(p[1]) + "/" + std::to_string(m), goal ? ascii : 1.25);
    }
  return reporter.exit_code();
}
