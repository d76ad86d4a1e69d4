// The task's shared resources: 10,000 acquire and release pairs over 200
// brush keys (each key held once, so the pairs share and never create),
// against the same pairs on an unordered map of handles by key and of
// counts by handle, in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fninit.h"
#include "vm/window/fnres.h"
#include "vm/window/fntask.h"

namespace {

constexpr int kPairs = 10000;
constexpr int kKeys = 200;

// Multiplication binds before the mask. The largest product, 199 * 0x010203 = 13,144,149, stays
// below 0xFFFFFF, so the mask cuts nothing and the 200 keys are distinct.
std::uint32_t key_of(int i) { return static_cast<std::uint32_t>(i) * 0x010203u & 0xFFFFFFu; }

struct Fixture {
  Fixture() {
    s.storage = kvstg_begin(0);
    state.storage = s.storage;
    s.windowState = &state;
    for (int i = 0; i < kKeys; ++i) held.push_back(FN_ResCreateBrush(&s, key_of(i)));
  }
  // Handles are released while the window state is still attached and the storage still open;
  // ending the storage comes last because both structures point to it.
  ~Fixture() {
    for (void* h : held) FN_ResRelease(&s, h);
    s.windowState = nullptr;
    kvstg_end(s.storage);
  }
  ob_this s;
  FnTaskState state{};
  std::vector<void*> held;
};

void BM_ResourceList(benchmark::State& st) {
  // Static, so the library's repeated calls of this function share one set of held brushes, which
  // is let go at program exit.
  static Fixture f;
  std::int32_t answered = 0;
  for (auto _ : st) {
    for (int i = 0; i < kPairs; ++i) {
      // 37 and 200 have no common factor, so every 200 steps visit each key once in scattered
      // order: 0, 37, 74, 111, 148, 185, 22.
      void* h = FN_ResCreateBrush(&f.s, key_of((i * 37) % kKeys));
      answered += FN_ResRelease(&f.s, h);
    }
  }
  if (answered != kPairs * static_cast<std::int32_t>(st.iterations())) st.SkipWithError("a release failed");
}

struct Entry {
  void* handle;
  std::int32_t count;
};

void BM_UnorderedMap(benchmark::State& st) {
  std::unordered_map<std::uint32_t, Entry> byKey;
  // The pointers into byKey stay valid while it grows, since rehashing an unordered_map does not
  // move its elements.
  std::unordered_map<void*, Entry*> byHandle;
  static std::vector<int> objects(kKeys);
  for (int i = 0; i < kKeys; ++i) {
    Entry& e = byKey[key_of(i)];
    e = Entry{&objects[static_cast<std::size_t>(i)], 1};
    byHandle[e.handle] = &e;
  }
  std::int32_t answered = 0;
  for (auto _ : st) {
    for (int i = 0; i < kPairs; ++i) {
      auto it = byKey.find(key_of((i * 37) % kKeys));
      ++it->second.count;
      void* h = it->second.handle;
      benchmark::DoNotOptimize(h);
      auto r = byHandle.find(h);
      // The decrement applies to the count, and the comparison then adds 1. A count goes 1, 2, 1
      // in each pair, so no entry reaches zero.
      answered += --r->second->count >= 0;
    }
  }
  benchmark::DoNotOptimize(answered);
}

BENCHMARK(BM_ResourceList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnorderedMap)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  reporter.run(&argc, argv);
  reporter.ratio_line("10,000 acquire/release pairs over 200 keys: resource list / unordered map",
                      "BM_ResourceList", "BM_UnorderedMap", 5);
  return reporter.exit_code();
}
