// The text form of a change blob ("KVBLOB" and two hexadecimal digits a
// byte) written and read for 1 MB and 16 MB, against a plain table-driven
// hex encoder and decoder over the same bytes.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/builtins/rowpane/rpblob.h"

namespace {

// The fixed seed gives the same bytes for a given size in every run, so the built-in and the plain
// version work on equal data.
std::vector<std::uint8_t> bytes_of(std::size_t n) {
  std::vector<std::uint8_t> b(n);
  std::mt19937 random(7);
  for (auto& x : b) x = static_cast<std::uint8_t>(random());
  return b;
}

// The baseline: one lookup a nibble out, one table a character in.
std::u16string plain_encode(const std::vector<std::uint8_t>& b) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string t(u"KVBLOB");
  // Six places for the prefix and two for each byte: 1,048,576 bytes become 2,097,158 characters.
  t.resize(6 + 2 * b.size());
  for (std::size_t i = 0; i < b.size(); ++i) {
    // The high half of the byte comes first, so 0x3F is written as "3F".
    t[6 + 2 * i] = kHex[b[i] >> 4];
    t[6 + 2 * i + 1] = kHex[b[i] & 15];
  }
  return t;
}

// Expects a text with the six-character prefix, which it skips without looking at it. A shorter
// text would wrap the unsigned subtraction in the size; the texts here come from plain_encode.
std::vector<std::uint8_t> plain_decode(const std::u16string& t) {
  // Built once, on the first call. Characters that are not hexadecimal digits keep the value 0.
  static const std::array<std::uint8_t, 128> kValue = [] {
    std::array<std::uint8_t, 128> v{};
    for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<std::uint8_t>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) v[c] = static_cast<std::uint8_t>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<std::uint8_t>(c - 'a' + 10);
    return v;
  }();
  std::vector<std::uint8_t> b((t.size() - 6) / 2);
  // Masking with 127 keeps the index inside the table for any character. "3F" gives 3 << 4 | 15,
  // which is 63.
  for (std::size_t i = 0; i < b.size(); ++i)
    b[i] = static_cast<std::uint8_t>(kValue[t[6 + 2 * i] & 127] << 4 | kValue[t[6 + 2 * i + 1] & 127]);
  return b;
}

void BM_EncodeBuiltin(benchmark::State& state) {
  const auto b = bytes_of(static_cast<std::size_t>(state.range(0)));
  // The temporary string lives to the end of the statement, so the pointer is valid when used, and
  // making and freeing the string are both timed.
  for (auto _ : state) benchmark::DoNotOptimize(kvvm::rp::blob_text(b.data(), b.size()).data());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EncodePlain(benchmark::State& state) {
  const auto b = bytes_of(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(plain_encode(b).data());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecodeBuiltin(benchmark::State& state) {
  // Both decoders read text from the plain encoder, made before timing starts.
  const std::u16string t = plain_encode(bytes_of(static_cast<std::size_t>(state.range(0))));
  kvstg_context* storage = kvstg_begin(0);
  for (auto _ : state) {
    void* blob = nullptr;
    fnrpHexStringToBlob(t.c_str(), storage, &blob);
    benchmark::DoNotOptimize(blob);
    // Freed in each iteration; otherwise the storage would gain another blob of up to 16 MB every
    // time.
    kvstg_fee(storage, blob);
  }
  kvstg_end(storage);
  // The rate counts the decoded bytes, not the characters read, so it compares directly with the
  // encoders' rates.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_DecodePlain(benchmark::State& state) {
  const std::u16string t = plain_encode(bytes_of(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(plain_decode(t).data());
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

// The sizes become part of the benchmark names, 1048576 and 16777216, and the list in main must
// match them.
constexpr std::int64_t kMB = 1 << 20;
BENCHMARK(BM_EncodeBuiltin)->Arg(kMB)->Arg(16 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePlain)->Arg(kMB)->Arg(16 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBuiltin)->Arg(kMB)->Arg(16 * kMB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePlain)->Arg(kMB)->Arg(16 * kMB)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  for (const char* size : {"1048576", "16777216"}) {
    const std::string n = size;
    // Goals: the built-ins convert through the value layer: a quarter over the plain
    // encoder, three plain decoders (decoding also checks every character).
    reporter.ratio_line("Blob to text of " + n + " bytes / plain encoder", "BM_EncodeBuiltin/" + n,
                        "BM_EncodePlain/" + n, 1.25);
    reporter.ratio_line("Text to blob of " + n + " bytes / plain decoder", "BM_DecodeBuiltin/" + n,
                        "BM_DecodePlain/" + n, 3);
  }
  return reporter.exit_code();
}
