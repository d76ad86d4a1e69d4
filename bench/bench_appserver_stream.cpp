// The application server's request stream: 10^6 mixed values (longs,
// doubles, texts, shorts, booleans, unsigned longs, octet blocks and 64-bit
// integers) written onto a buffer stream of the ORB client library and read
// back from one over the bytes, against the same values packed into and
// unpacked from CDR bytes by hand, in the same run. Both ends check that
// every value read is the one written.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/ratio_reporter.h"
#include "platform/orb/orb.h"

namespace {

namespace orb = kvp::orb;

// A multiple of kKinds, so each kind occurs exactly 125,000 times.
constexpr std::uint32_t kValues = 1000000;
constexpr std::uint32_t kKinds = 8;
// The array includes the terminator: sizeof is 11 for 10 characters. The stream is given 10, while
// the hand-packed form writes all 11.
const char kText[] = "Zeph value";
const std::uint8_t kBlock[] = {1, 2, 3};

// What the reader saw: every value folded in, the same for both ends.
struct Sum {
  std::uint64_t total = 0;
  // Multiplying before adding makes the order count: 2 then 3 gives 65, 3 then 2 gives 95.
  // Overflow wraps, which is well defined for unsigned values.
  void add(std::uint64_t v) { total = total * 31 + v; }
};

// The expected fold of the values written.
std::uint64_t expected_sum() {
  // Each case must convert its value exactly as both readers do, or correct data would be reported
  // as wrong.
  Sum s;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      // Going through 32 unsigned bits keeps the sign from spreading into the upper half: -500000
      // folds as 4294467296.
      case 0: s.add(static_cast<std::uint32_t>(static_cast<std::int32_t>(i) - 500000)); break;
      // Only the integer part is folded: i = 9 is written as 4.5 and adds 4.
      case 1: s.add(static_cast<std::uint64_t>(i * 0.5)); break;
      case 2: s.add(sizeof kText - 1); break;
      // Only the low 16 bits survive, so i = 65539 adds 3.
      case 3: s.add(static_cast<std::uint16_t>(static_cast<std::int16_t>(i))); break;
      case 4: s.add(i & 1); break;
      case 5: s.add(i); break;
      case 6: s.add(sizeof kBlock); break;
      // Widened before the shift, because i << 20 exceeds 32 bits from i = 4096 on.
      default: s.add(static_cast<std::uint64_t>(i) << 20); break;
    }
  }
  return s.total;
}

// ---- Through the library's stream ----------------------------------------------------

std::uint64_t through_stream() {
  orb::Stream* out = orb::new_buffer_stream(nullptr, 0);
  for (std::uint32_t i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0: out->writeLong(static_cast<std::int32_t>(i) - 500000); break;
      case 1: out->writeDouble(i * 0.5); break;
      case 2: out->writeString(kText, sizeof kText - 1); break;
      case 3: out->writeShort(static_cast<std::int16_t>(i)); break;
      case 4: out->writeBoolean(static_cast<std::int32_t>(i & 1)); break;
      case 5: out->writeULong(i); break;
      case 6: out->writeOctets(kBlock, sizeof kBlock); break;
      default: out->writeLongLong(static_cast<std::int64_t>(i) << 20); break;
    }
  }
  // The bytes are taken before the writer is released, and the vector lives until after the reader
  // is released.
  const std::vector<std::uint8_t> bytes = orb::buffer_stream_bytes(out);
  out->Release();
  orb::Stream* in = orb::new_buffer_stream(bytes.data(), bytes.size());
  Sum s;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0: {
        std::int32_t v = 0;
        in->readLong(&v);
        s.add(static_cast<std::uint32_t>(v));
        break;
      }
      case 1: {
        double v = 0;
        in->readDouble(&v);
        s.add(static_cast<std::uint64_t>(v));
        break;
      }
      case 2: {
        char* text = nullptr;
        std::uint32_t n = 0;
        in->readString(&text, &n);
        // A text that differs adds 0 instead of its length 10, which changes the total. The buffer
        // came from the library, so it goes back through memory_free.
        s.add(text != nullptr && std::memcmp(text, kText, n) == 0 ? n : 0);
        orb::memory_free(text, 1);
        break;
      }
      case 3: {
        std::int16_t v = 0;
        in->readShort(&v);
        s.add(static_cast<std::uint16_t>(v));
        break;
      }
      case 4: {
        std::int32_t v = 0;
        in->readBoolean(&v);
        s.add(static_cast<std::uint32_t>(v));
        break;
      }
      case 5: {
        std::uint32_t v = 0;
        in->readULong(&v);
        s.add(v);
        break;
      }
      case 6: {
        std::uint8_t* data = nullptr;
        std::uint32_t n = 0;
        in->readOctets(&data, &n);
        s.add(data != nullptr && std::memcmp(data, kBlock, n) == 0 ? n : 0);
        orb::memory_free(data, 1);
        break;
      }
      default: {
        std::int64_t v = 0;
        in->readLongLong(&v);
        s.add(static_cast<std::uint64_t>(v));
        break;
      }
    }
  }
  // Read before the release. An error turns the result into 0, which run_values then finds unequal
  // to the expected sum.
  const bool clean = in->errorCode() == 0;
  in->Release();
  return clean ? s.total : 0;
}

// ---- Packed by hand ------------------------------------------------------------------

// CDR: each primitive aligned to its size from the start, big-endian.
struct Packer {
  std::vector<std::uint8_t> data;
  // Pads with zeros to the next multiple of n, then appends the highest byte first. At size 5 with
  // n = 4, (5 + 3) / 4 * 4 gives 8, so three zeros go in. n must not be 0.
  void put(std::uint64_t v, std::size_t n) {
    data.resize((data.size() + n - 1) / n * n, 0);
    for (std::size_t i = 0; i < n; ++i) data.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
  }
  // Appends without padding; the caller puts the length in front.
  void bytes(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    data.insert(data.end(), b, b + n);
  }
};
// Mirrors Packer, so the reads must follow the order and sizes of the writes. It only refers to
// the vector, which must outlive it.
struct Unpacker {
  const std::vector<std::uint8_t>& data;
  std::size_t at = 0;
  std::uint64_t get(std::size_t n) {
    at = (at + n - 1) / n * n;
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = v << 8 | data[at + i];
    at += n;
    return v;
  }
};

// One round of eight values takes 56 bytes: long at 0, double at 8, text length at 16 and text at
// 20, short at 32, boolean at 34, unsigned long at 36, block length at 40 and block at 44, 64-bit
// integer at 48. As 56 is a multiple of 8, every round has the same layout.
std::uint64_t by_hand() {
  Packer p;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0: p.put(static_cast<std::uint32_t>(static_cast<std::int32_t>(i) - 500000), 4); break;
      case 1: {
        const double d = i * 0.5;
        std::uint64_t bits = 0;
        std::memcpy(&bits, &d, 8);
        p.put(bits, 8);
        break;
      }
      case 2:
        p.put(sizeof kText, 4);
        p.bytes(kText, sizeof kText);  // with its terminator
        break;
      case 3: p.put(static_cast<std::uint16_t>(static_cast<std::int16_t>(i)), 2); break;
      // A single octet needs no alignment; the next put pads after it.
      case 4: p.data.push_back(static_cast<std::uint8_t>(i & 1)); break;
      case 5: p.put(i, 4); break;
      case 6:
        p.put(sizeof kBlock, 4);
        p.bytes(kBlock, sizeof kBlock);
        break;
      default: p.put(static_cast<std::uint64_t>(i) << 20, 8); break;
    }
  }
  Unpacker u{p.data};
  Sum s;
  for (std::uint32_t i = 0; i < kValues; ++i) {
    switch (i % kKinds) {
      case 0: s.add(static_cast<std::uint32_t>(u.get(4))); break;
      case 1: {
        const std::uint64_t bits = u.get(8);
        double d = 0;
        std::memcpy(&d, &bits, 8);
        s.add(static_cast<std::uint64_t>(d));
        break;
      }
      case 2: {
        const std::uint32_t n = static_cast<std::uint32_t>(u.get(4));
        // The length read is 11 with the terminator, so n - 1 leaves the 10 characters, while the
        // position below moves on by all 11.
        const std::string text(reinterpret_cast<const char*>(u.data.data() + u.at), n - 1);
        u.at += n;
        s.add(text == kText ? text.size() : 0);
        break;
      }
      case 3: s.add(static_cast<std::uint16_t>(u.get(2))); break;
      case 4: s.add(u.data[u.at++]); break;
      case 5: s.add(u.get(4)); break;
      case 6: {
        const std::uint32_t n = static_cast<std::uint32_t>(u.get(4));
        const std::vector<std::uint8_t> block(u.data.begin() + static_cast<std::ptrdiff_t>(u.at),
                                              u.data.begin() + static_cast<std::ptrdiff_t>(u.at + n));
        u.at += n;
        s.add(std::memcmp(block.data(), kBlock, n) == 0 ? n : 0);
        break;
      }
      default: s.add(u.get(8)); break;
    }
  }
  return s.total;
}

template <typename Run>
void run_values(benchmark::State& state, Run run) {
  // Computed once, before the timed loop. Both benchmarks pass the same function pointer type, so
  // they share this instantiation and its value.
  static const std::uint64_t expected = expected_sum();
  std::uint64_t got = expected;
  for (auto _ : state) {
    const std::uint64_t sum = run();
    // A wrong sum is kept even if later iterations come out right.
    if (sum != expected) got = sum;
    benchmark::DoNotOptimize(got);
  }
  if (got != expected) state.SkipWithError("a value read back was not the one written");
  state.SetItemsProcessed(state.iterations() * kValues);
}

void BM_AppServerStream_Library(benchmark::State& state) { run_values(state, through_stream); }
void BM_AppServerStream_HandPacked(benchmark::State& state) { run_values(state, by_hand); }

BENCHMARK(BM_AppServerStream_Library)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_AppServerStream_HandPacked)->Unit(benchmark::kMillisecond)->Repetitions(kvbench::kRepetitions)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  // The two names must match the registered functions, and the ratio needs the results of the run
  // above.
  reporter.ratio_line("10^6 mixed values through the ORB library's stream / packed by hand", "BM_AppServerStream_Library",
                      "BM_AppServerStream_HandPacked", 2);
  return reporter.exit_code();
}
