// Small-block allocation and release through the heap against the C library's
// malloc/free and, where its library was found, mimalloc, measured in the same
// run: same-thread batches and batches released by another thread, at 1, 4, 8
// and 15 threads. Prints operations per second and the ratios heap / malloc
// and heap / mimalloc.
#include <benchmark/benchmark.h>

#include "bench/ratio_reporter.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>

#include "base/heap/kvheap.h"

#ifdef KV_MIMALLOC_LIBRARY
#include <dlfcn.h>
#endif

namespace {

constexpr int kBatch = 64;
constexpr int kSizes = 1024;

// Sizes 8 to 6144, most of them small, as a program's blocks are.
const std::array<std::uint32_t, kSizes>& sizes() {
  static const std::array<std::uint32_t, kSizes> table = [] {
    std::array<std::uint32_t, kSizes> t{};
    std::mt19937 rng(42);
    for (auto& s : t) {
      const std::uint32_t r = rng() % 100;
      s = r < 60 ? 8 + rng() % 120 : r < 90 ? 128 + rng() % 896 : 1024 + rng() % 5121;
    }
    return t;
  }();
  return table;
}

struct HeapAlloc {
  static void* alloc(std::uint32_t n) { return KvHeap_malloc(n); }
  static void release(void* p) { KvHeap_free(p); }
};

struct LibcAlloc {
  static void* alloc(std::uint32_t n) { return std::malloc(n); }
  static void release(void* p) { std::free(p); }
};

#ifdef KV_MIMALLOC_LIBRARY
// mimalloc's own entry points, from its library opened apart: linked in, the
// library would take over malloc and free for the whole process, the
// baseline's included.
struct MimallocAlloc {
  static inline void* (*allocate)(std::size_t) = nullptr;
  static inline void (*deallocate)(void*) = nullptr;
  static bool load() {
    void* library = ::dlopen(KV_MIMALLOC_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    allocate = reinterpret_cast<void* (*)(std::size_t)>(::dlsym(library, "mi_malloc"));
    deallocate = reinterpret_cast<void (*)(void*)>(::dlsym(library, "mi_free"));
    return allocate && deallocate;
  }
  static void* alloc(std::uint32_t n) { return allocate(n); }
  static void release(void* p) { deallocate(p); }
};
#endif

template <class A>
void BM_SameThread(benchmark::State& state) {
  const auto& table = sizes();
  void* blocks[kBatch];
  std::size_t next = static_cast<std::size_t>(state.thread_index()) * 131;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      blocks[i] = A::alloc(table[next++ % kSizes]);
      static_cast<char*>(blocks[i])[0] = 1;
    }
    // Release in another order than allocation.
    for (int i = 0; i < kBatch; i += 2) A::release(blocks[i]);
    for (int i = 1; i < kBatch; i += 2) A::release(blocks[i]);
  }
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

// Each thread hands its batch to the next thread's mailbox and releases the
// batch it finds there, so every block is released on another thread.
struct Batch {
  void* blocks[kBatch];
};

template <class A>
struct Mailboxes {
  static inline std::atomic<Batch*> box[16];
  static void drain() {
    for (auto& b : box) {
      if (Batch* batch = b.exchange(nullptr)) {
        for (void* p : batch->blocks) A::release(p);
        delete batch;
      }
    }
  }
};

template <class A>
void BM_CrossThread(benchmark::State& state) {
  const auto& table = sizes();
  const int threads = state.threads();
  const int target = (state.thread_index() + 1) % threads;
  std::size_t next = static_cast<std::size_t>(state.thread_index()) * 131;
  Batch* mine = new Batch;
  for (auto _ : state) {
    for (void*& p : mine->blocks) {
      p = A::alloc(table[next++ % kSizes]);
      static_cast<char*>(p)[0] = 1;
    }
    Batch* got = Mailboxes<A>::box[target].exchange(mine);
    if (got) {
      for (void* p : got->blocks) A::release(p);
      mine = got;
    } else {
      mine = new Batch;
    }
  }
  delete mine;
  state.SetItemsProcessed(state.iterations() * kBatch * 2);
}

// Each run lasts a tenth of a second (the library's default is half a
// second): at tens of nanoseconds an operation that is millions of batches,
// and the 70-odd runs of the benchmark end within a minute.
constexpr double kMinTime = 0.1;
#define KV_THREADS ->Threads(1)->Threads(4)->Threads(8)->Threads(15)->UseRealTime()->MinTime(kMinTime)
// The lines with a goal compare medians of repetitions run in one random
// order.
BENCHMARK_TEMPLATE(BM_SameThread, HeapAlloc) KV_THREADS->Repetitions(kvbench::kRepetitions);
BENCHMARK_TEMPLATE(BM_SameThread, LibcAlloc) KV_THREADS->Repetitions(kvbench::kRepetitions);
BENCHMARK_TEMPLATE(BM_CrossThread, HeapAlloc) KV_THREADS;
BENCHMARK_TEMPLATE(BM_CrossThread, LibcAlloc) KV_THREADS;

// What follows the allocator's name in the name of a run.
std::string run_suffix(const std::string& kind, int threads) {
  const std::string repeats = kind == "BM_SameThread" ? "/repeats:" + std::to_string(kvbench::kRepetitions) : "";
  return ">/min_time:0.100" + repeats + "/real_time/threads:" + std::to_string(threads);
}

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  bool mimalloc = false;
#ifdef KV_MIMALLOC_LIBRARY
  mimalloc = MimallocAlloc::load();
  if (mimalloc) {
    for (int threads : {1, 4, 8, 15}) {
      benchmark::RegisterBenchmark("BM_SameThread<MimallocAlloc>", BM_SameThread<MimallocAlloc>)
          ->Threads(threads)
          ->Repetitions(kvbench::kRepetitions)
          ->UseRealTime()
          ->MinTime(kMinTime);
    }
  } else {
    std::fprintf(stderr, "mimalloc not loaded from %s: no mimalloc baseline\n", KV_MIMALLOC_LIBRARY);
  }
#endif
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  Mailboxes<HeapAlloc>::drain();
  Mailboxes<LibcAlloc>::drain();

  std::printf("\n%-12s %8s %16s %16s %8s\n", "benchmark", "threads", "kvheap ops/s", "malloc ops/s", "ratio");
  for (const char* kind : {"BM_SameThread", "BM_CrossThread"}) {
    for (int threads : {1, 4, 8, 15}) {
      const std::string suffix = run_suffix(kind, threads);
      const auto heap = reporter.rates().find(std::string(kind) + "<HeapAlloc" + suffix);
      const auto libc = reporter.rates().find(std::string(kind) + "<LibcAlloc" + suffix);
      if (heap == reporter.rates().end() || libc == reporter.rates().end()) continue;
      std::printf("%-12s %8d %16.0f %16.0f %8.2f\n", kind + 3, threads, heap->second, libc->second,
                  heap->second / libc->second);
    }
  }
  // Time ratios: at 4 and 8 threads the heap is to be at least as fast as
  // malloc and at least 0.8 times as fast as mimalloc.
  for (const char* kind : {"BM_SameThread", "BM_CrossThread"})
    for (int threads : {1, 4, 8, 15}) {
      const std::string suffix = run_suffix(kind, threads);
      // Goals: no slower than the C library where the threads are many and where
      // blocks cross threads, a quarter over it elsewhere; within a quarter of the
      // best general allocator measured beside it.
      const bool goal = std::string(kind) == "BM_SameThread" && (threads == 4 || threads == 8);
      reporter.ratio_line(std::string(kind + 3) + " kvheap / malloc, " + std::to_string(threads) + " threads",
                          std::string(kind) + "<HeapAlloc" + suffix, std::string(kind) + "<LibcAlloc" + suffix,
                          goal || std::string(kind) == "BM_CrossThread" ? 1.0 : 1.25);
      if (mimalloc && std::string(kind) == "BM_SameThread")
        reporter.ratio_line("SameThread kvheap / mimalloc, " + std::to_string(threads) + " threads",
                            std::string(kind) + "<HeapAlloc" + suffix, std::string(kind) + "<MimallocAlloc" + suffix,
                            1.25);
    }
  return reporter.exit_code();
}
