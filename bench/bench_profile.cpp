// The session's trace and the profiling model. Traced calls: fib(28), that is
// 1,028,457 routine calls through SM_CLASS_CALL, with routine tracing on (two
// records each into the trace file), against the same calls untraced; and
// against their floor: every record reads the timer twice, once for its time
// and once after it is written, so that the writer's own cost is taken out of
// later times (the time skew), and goes through a 32 KB stream buffer to the
// file. The floor is the untraced calls, four readings of the monotonic clock
// a call, and the trace's bytes written to a file in 32 KB blocks. A reading
// costs about 20 ns on the 15-core machine of the goals, so the four of a
// call alone come to nearly three untraced calls, and the floor to about five. The
// model: building the profile of a writer-made trace of 10^6 records
// (routine entries and exits, nested two deep, with a line record inside
// each), against a plain sequential read of the same file.
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/heap/kvheap.h"
#include "bench/fib_world.h"
#include "bench/ratio_reporter.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "vm/trace/obprof.h"
#include "vm/trace/trreader.h"
#include "vm/trace/trwriter.h"

namespace {

using namespace kvvm::trace;

constexpr std::int32_t kN = 28;
constexpr std::int32_t kFib = 317811;
constexpr std::uint32_t kCalls = 1028457;  // fib(n) calls itself 2 fib(n + 1) - 1 times
constexpr std::uint32_t kRounds = 166667;  // six records a round: 10^6 records

// The fib session, whose trace is closed before the session ends.
struct World : kvbench::FibWorld {
  ~World() { ob_close_trace(s); }
  // The records of a finished trace file; 0 when it does not open.
  static std::uint32_t records(const char16_t* name) {
    TraceFile f;
    return f.open(name) == kSuccess ? f.header().activityCount : 0;
  }
  static constexpr const char16_t* kTrace = u"G:\\fib.trc";
  static constexpr const char16_t* kModelTrace = u"G:\\model.trc";
};

void BM_Calls_Traced(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready()) return state.SkipWithError("the fib group did not load");
  std::int32_t value = 0;
  for (auto _ : state) {
    if (ob_open_trace(world.s, World::kTrace, kTimerClock) != kSuccess ||
        ob_enable_event_trace(world.s, kActRoutine) != kSuccess || ob_begin_trace(world.s, u"fib") != kSuccess)
      return state.SkipWithError("the trace did not open");
    benchmark::DoNotOptimize(value = world.fib(kN));
    ob_end_trace(world.s);
    if (ob_close_trace(world.s) != kSuccess) return state.SkipWithError("the trace did not close");
  }
  if (value != kFib) return state.SkipWithError(("wrong fib " + std::to_string(value)).c_str());
  // Two records a call, and the span's two.
  if (World::records(World::kTrace) != 2 * kCalls + 2) state.SkipWithError("the calls were not all traced");
  state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_Calls_Untraced(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready()) return state.SkipWithError("the fib group did not load");
  std::int32_t value = 0;
  for (auto _ : state) benchmark::DoNotOptimize(value = world.fib(kN));
  if (value != kFib) state.SkipWithError(("wrong fib " + std::to_string(value)).c_str());
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The floor of the traced calls: the same calls, the timer's readings of
// their records and the records' bytes (kind, category, time and three
// words) written through the stream's buffer.
void BM_Calls_Floor(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready()) return state.SkipWithError("the fib group did not load");
  const std::string path = kvp::file::host_path(u"G:\\floor.bin").value_or("");
  constexpr std::size_t kRecordBytes = 2 + 8 + 3 * 4;
  const std::size_t bytes = (2 * kCalls + 2) * kRecordBytes;
  std::vector<unsigned char> block(32768, 0x5A);
  std::int32_t value = 0;
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "w+b");
    if (!f) return state.SkipWithError("the floor's file does not open");
    benchmark::DoNotOptimize(value = world.fib(kN));
    for (std::uint32_t i = 0; i < 4 * (kCalls + 1); ++i) {
      timespec ts{};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      ticks += static_cast<std::uint64_t>(ts.tv_nsec);
    }
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t n = left < block.size() ? left : block.size();
      std::fwrite(block.data(), 1, n, f);
      left -= n;
    }
    std::fclose(f);
    benchmark::DoNotOptimize(ticks);
  }
  if (value != kFib) state.SkipWithError(("wrong fib " + std::to_string(value)).c_str());
  state.SetItemsProcessed(state.iterations() * kCalls);
}

// The writer-made trace of the model benchmarks, written once into the world's drive.
bool write_model_trace(World& world) {
  ob_this* s = world.s;
  if (ob_open_trace(s, World::kModelTrace, kTimerClock) != kSuccess) return false;
  ob_enable_event_trace(s, kActLine);
  ob_begin_trace(s, u"model");
  const std::uint32_t pair = static_cast<std::uint32_t>(world.lib.g->groupId) | (std::uint32_t{world.word} << 16);
  for (std::uint32_t i = 0; i < kRounds; ++i) {
    const std::uint32_t outer = i % 7, inner = 7 + i % 5;
    _ob_trace_event(s, kActRoutine, kEntry, pair, outer, 0u);
    _ob_trace_event(s, kActLine, kAtomic, 10 + i % 3);
    _ob_trace_event(s, kActRoutine, kEntry, pair, inner, 0u);
    _ob_trace_event(s, kActLine, kAtomic, 20 + i % 4);
    _ob_trace_event(s, kActRoutine, kExit, pair, inner, 0u);
    _ob_trace_event(s, kActRoutine, kExit, pair, outer, 0u);
  }
  ob_end_trace(s);
  return ob_close_trace(s) == kSuccess && World::records(World::kModelTrace) == 6 * kRounds + 2;
}

void BM_Model_Build(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready() || !write_model_trace(world)) return state.SkipWithError("the trace was not written");
  std::int32_t hits = 0;
  for (auto _ : state) {
    Profiling p;
    if (p.set_trace_file_name(World::kModelTrace) != kSuccess || p.build(world.s) != kSuccess)
      return state.SkipWithError("the model was not built");
    hits = 0;
    for (const ProfileRoutine* r : p.routines()) hits += r->kind == kRoutineFunction ? r->hits : 0;
    p.destroy();
  }
  if (hits != static_cast<std::int32_t>(2 * kRounds)) state.SkipWithError("the model missed calls");
  state.SetItemsProcessed(state.iterations() * 6 * kRounds);
}

void BM_Model_RawRead(benchmark::State& state) {
  kvp::testing::ScratchDrive drive{u'G'};
  World world;
  if (!world.ready() || !write_model_trace(world)) return state.SkipWithError("the trace was not written");
  const std::string path = kvp::file::host_path(World::kModelTrace).value_or("");
  std::vector<unsigned char> chunk(1 << 16);
  std::uint64_t sum = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return state.SkipWithError("the trace does not open");
    sum = 0;
    for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) sum += chunk[i];
    }
    std::fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 6 * kRounds);
}

// Each case is some 2 to 210 ms, its repetitions within a few percent of
// each other.
constexpr auto Case = &kvbench::short_repetitions<benchmark::kMillisecond>;
BENCHMARK(BM_Calls_Traced)->Apply(Case);
BENCHMARK(BM_Calls_Untraced)->Apply(Case);
BENCHMARK(BM_Calls_Floor)->Apply(Case);
BENCHMARK(BM_Model_Build)->Apply(Case);
BENCHMARK(BM_Model_RawRead)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  reporter.ratio_line("10^6 routine calls traced / the same untraced", "BM_Calls_Traced", "BM_Calls_Untraced", 3);
  reporter.ratio_line("10^6 routine calls traced / their floor: untraced, four clock readings a call, the bytes written",
                      "BM_Calls_Traced", "BM_Calls_Floor", 2);
  reporter.ratio_line("building the profile of 10^6 trace records / a sequential read of the file", "BM_Model_Build",
                      "BM_Model_RawRead", 50);
  return reporter.exit_code();
}
