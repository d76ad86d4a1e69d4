// Text input and text building at volume, against baselines in the same run:
//  - reading a 100 MB UTF-8 file in chunks with osTextFileRead32 (form
//    detection, decoding, line-end handling) against glibc iconv streaming
//    the same file through the same chunk size;
//  - building 100 MB of text from line-sized pieces in an sh_stringbuffer
//    against std::u16string.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"
#include <fcntl.h>
#include <iconv.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/memory/kvstg.h"
#include "base/strbuf/strbuf.h"
#include "base/textfile/textfile.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

constexpr std::size_t kFileBytes = 100u << 20;
// The iconv case reads this many bytes at a time; the osTextFileRead32 case passes the same number
// as its chunk size.
constexpr std::uint32_t kChunk = 64 * 1024;
constexpr std::size_t kBufferBytes = 100u << 20;
constexpr std::size_t kPieceUnits = 80;

// A line of mostly ASCII with some Latin and CJK text, ended by CR LF.
std::string sample_line(std::uint32_t* seed) {
  // The comma operator steps the generator first and then yields bits 16 to 30 of the new state, a
  // value from 0 to 32767. The state lives with the caller, so successive lines differ while the
  // file stays the same from run to run.
  auto next = [seed] { return *seed = *seed * 1103515245u + 12345u, (*seed >> 16) & 0x7FFF; };
  std::u16string line;
  // Gives 40 to 99 units, each pushed singly below. All three ranges lie outside the surrogates,
  // so a character is one unit and takes one, two or three UTF-8 bytes.
  const std::size_t n = 40 + next() % 60;
  while (line.size() < n) {
    const std::uint32_t r = next() % 100;
    if (r < 85)
      line.push_back(static_cast<char16_t>(0x20 + next() % 0x5F));
    else if (r < 95)
      line.push_back(static_cast<char16_t>(0xC0 + next() % 0x100));
    else
      line.push_back(static_cast<char16_t>(0x4E00 + next() % 0x2000));
  }
  return kvp::text::to_utf8(line) + "\r\n";
}

// Owns a temporary folder and the sample file in it, from construction to the end of the program.
struct SampleFile {
  std::string folder;
  std::string path;
  SampleFile() {
    // mkdtemp replaces the X characters in place, so the name must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kvbenchXXXXXX";
    folder = ::mkdtemp(tmpl);
    path = folder + "/sample.txt";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite("\xEF\xBB\xBF", 1, 3, f);
    std::uint32_t seed = 4711;
    std::size_t written = 3;
    std::string block;
    // Whole blocks are written, so no line is cut. A block exceeds 1 MiB by at most 298 bytes, as
    // the longest line has 99 * 3 + 2 = 299; the loop ends after 100 blocks, less than 30 KB over
    // kFileBytes.
    while (written < kFileBytes) {
      block.clear();
      while (block.size() < (1u << 20)) block += sample_line(&seed);
      std::fwrite(block.data(), 1, block.size(), f);
      written += block.size();
    }
    std::fclose(f);
  }
  // The file goes first, because rmdir removes only an empty folder.
  ~SampleFile() {
    std::remove(path.c_str());
    ::rmdir(folder.c_str());
  }
};

const SampleFile& sample() {
  static SampleFile file;
  return file;
}

void BM_ReadUtf8_osTextFileRead32(benchmark::State& state) {
  const std::u16string name = kvp::text::from_utf8("C:" + sample().path);
  kvstg_context* ctx = kvstg_begin(0);
  std::int64_t units = 0;
  for (auto _ : state) {
    // Opening inside the loop starts every pass at the head of the file, and puts the open and
    // close in the measured time, as in the iconv case.
    const kvp::HFILE h = kvp::file::create_file(name, kvp::GENERIC_READ, kvp::FILE_SHARE_READ, kvp::OPEN_EXISTING,
                                                kvp::FILE_ATTRIBUTE_NORMAL);
    // kChunk * 2 is 131,072, the bytes of 65,536 UTF-16 units. The reads get the address of buf,
    // so the pointer freed below is the one the last read left there.
    auto* buf = static_cast<char16_t*>(kvstg_alc(ctx, kChunk * 2, nullptr));
    OS_TEXT_FLAGS flags = 0;
    std::int32_t n;
    // Reset for each pass, so the counter reports the units of one pass and not their sum.
    units = 0;
    while ((n = osTextFileRead32(ctx, nullptr, h, &buf, kChunk, 1, &flags, 0)) > 0) units += n;
    benchmark::DoNotOptimize(buf[0]);
    kvstg_fee(ctx, buf);
    kvp::file::close_handle(h);
  }
  kvstg_end(ctx);
  state.counters["units"] = static_cast<double>(units);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

void BM_ReadUtf8_iconv(benchmark::State& state) {
  std::int64_t units = 0;
  // The extra 8 bytes leave room for the start of a cut-off character, which is carried in front
  // of the next chunk.
  std::vector<char> in(kChunk + 8);
  // A UTF-8 byte yields at most one UTF-16 unit, or two bytes, so kChunk + 8 input bytes need at
  // most kChunk * 2 + 16. A full input buffer therefore fits in one call.
  std::vector<char> out(kChunk * 2 + 16);
  for (auto _ : state) {
    const int fd = ::open(sample().path.c_str(), O_RDONLY);
    iconv_t cd = ::iconv_open("UTF-16LE", "UTF-8");
    std::size_t carry = 0;
    units = 0;
    ssize_t got;
    while ((got = ::read(fd, in.data() + carry, kChunk)) > 0) {
      char* src = in.data();
      std::size_t left = carry + static_cast<std::size_t>(got);
      // Each call writes from the start of out again; only the number of units is kept. The loop
      // ends when the input is used up or its last character is incomplete.
      while (left > 0) {
        char* dst = out.data();
        std::size_t room = out.size();
        const std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
        units += static_cast<std::int64_t>((out.size() - room) / 2);
        if (r == static_cast<std::size_t>(-1) && errno == EINVAL) break;  // cut off: carried over
        // iconv stops at an invalid byte without passing it, so one byte is skipped here to let
        // the loop move on.
        if (r == static_cast<std::size_t>(-1) && errno == EILSEQ) {
          ++src;
          --left;
        }
      }
      // With a three-byte character cut after two bytes, left is 2: both move to the front, the
      // next read lands behind them, and the character is converted whole.
      std::memmove(in.data(), src, left);
      carry = left;
    }
    benchmark::DoNotOptimize(out[0]);
    ::iconv_close(cd);
    ::close(fd);
  }
  state.counters["units"] = static_cast<double>(units);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileBytes));
}

// The 64 pieces come from a fixed seed, so both building cases append the same text. The callers
// pick one with i & 63, which relies on the count being 64.
const std::vector<std::u16string>& pieces() {
  static std::vector<std::u16string> p = [] {
    std::vector<std::u16string> v;
    std::uint32_t seed = 99;
    for (int i = 0; i < 64; ++i) {
      std::u16string s;
      for (std::size_t k = 0; k < kPieceUnits; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Yields 0x20 to 0x7E, never a null, which would end the piece early when it is passed as
        // c_str().
        s.push_back(static_cast<char16_t>(0x20 + (seed >> 16) % 0x5F));
      }
      v.push_back(std::move(s));
    }
    return v;
  }();
  return p;
}

// 104,857,600 bytes / 2 / 80 units gives 655,360 appends.
constexpr std::size_t kAppends = kBufferBytes / 2 / kPieceUnits;

void BM_Build_sh_stringbuffer(benchmark::State& state) {
  const auto& p = pieces();
  for (auto _ : state) {
    // Starts empty in every iteration, so the growth of the buffer is measured each time, and its
    // release too.
    sh_stringbuffer b{};
    for (std::size_t i = 0; i < kAppends; ++i) sh_stringbuffer_appendstring(&b, p[i & 63].c_str());
    benchmark::DoNotOptimize(b.text);
    sh_stringbuffer_delete(&b);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAppends * kPieceUnits * 2));
}

void BM_Build_u16string(benchmark::State& state) {
  const auto& p = pieces();
  for (auto _ : state) {
    std::u16string s;
    // Appending through c_str() makes this side find the length of each piece as well, since the
    // string buffer is given only a pointer.
    for (std::size_t i = 0; i < kAppends; ++i) s.append(p[i & 63].c_str());
    benchmark::DoNotOptimize(s.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kAppends * kPieceUnits * 2));
}

// A fixed iteration count adds /iterations:3 to the reported name, and main looks the results up
// under that name.
BENCHMARK(BM_ReadUtf8_osTextFileRead32)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ReadUtf8_iconv)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Build_sh_stringbuffer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Build_u16string)->Unit(benchmark::kMillisecond)->Iterations(3);


}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  sample();  // made before the clocks run
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The measured case comes first, its baseline second. Further down, a first name that begins
  // with BM_Read gets the limit 1 and the other gets 1.75.
  const char* pairs[][2] = {{"BM_ReadUtf8_osTextFileRead32", "BM_ReadUtf8_iconv"},
                            {"BM_Build_sh_stringbuffer", "BM_Build_u16string"}};
  std::printf("\nSpeed against the baseline (above 1 is faster):\n");
  for (const auto& p : pairs) {
    const double ours = reporter.seconds(std::string(p[0]) + "/iterations:3");
    const double base = reporter.seconds(std::string(p[1]) + "/iterations:3");
    // Prints baseline time over measured time, the inverse of the ratio lines below: 1 s against a
    // baseline of 2 s shows 2.00x here. A pair without both times is left out, and + 3 drops the
    // BM_ prefix.
    if (ours > 0 && base > 0) std::printf("  %-30s vs %-20s %.2fx\n", p[0] + 3, p[1] + 3, base / ours);
  }
  benchmark::Shutdown();
  // Goals: reading is no slower than iconv; the string buffer within three quarters
  // over a std::u16string, which does not keep the buffer's chunks.
  for (const auto& p : pairs)
    reporter.ratio_line(std::string(p[0] + 3) + " / " + (p[1] + 3), std::string(p[0]) + "/iterations:3",
                        std::string(p[1]) + "/iterations:3", std::string(p[0]).rfind("BM_Read", 0) == 0 ? 1 : 1.75);
  return reporter.exit_code();
}
