// The thread pool against a plain queue served by std::thread workers, in the
// same run:
//  - 100000 tiny items (each adds to a counter) through a pool of as many
//    workers as processors, and through a mutex/condition-variable queue
//    with the same number of std::thread workers;
//  - growing to 50 workers under a burst of 50 items that wait for a gate,
//    and shrinking to none after the gate opens (idle time-out 1 ms), against
//    starting and joining 50 std::threads that serve one such burst, and
//    against its floor: 50 std::threads that serve the burst, wait the idle
//    time-out and end on their own.
// Prints items per second, seconds per grow-and-shrink, and the ratios.
// Each case runs in repetitions, all of them in one random order, and is
// figured by its median: a grow and shrink makes and ends 50 threads, whose
// cost in the system moves with the machine's load, and single runs in a
// fixed order put a spell of other work on whichever side ran then.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/threads/shthreads.h"
#include "bench/ratio_reporter.h"
#include "platform/kernel/kernel.h"

namespace {

using namespace kvshared;

constexpr int kItems = 100000;
constexpr int kBurst = 50;

std::uint32_t workers() { return std::max<std::uint32_t>(2, kvp::kernel::processor_count()); }

// The items of one round: each adds one, the last one opens done.
struct Round {
  std::atomic<int> left{0};
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;
  void start(int n) {
    left = n;
    finished = false;
  }
  void one() {
    if (left.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> g(m);
      finished = true;
      cv.notify_all();
    }
  }
  void wait() {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return finished; });
  }
};

struct TinyItem : shworkitem {
  Round* round = nullptr;
  void run() override { round->one(); }
};

// A plain blocking queue of callables with std::thread workers.
class PlainPool {
 public:
  explicit PlainPool(std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) threads_.emplace_back([this] { loop(); });
  }
  ~PlainPool() {
    {
      std::lock_guard<std::mutex> g(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void submit(Round* r) {
    {
      std::lock_guard<std::mutex> g(m_);
      q_.push_back(r);
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    for (;;) {
      Round* r;
      {
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return stop_ || !q_.empty(); });
        if (q_.empty()) return;
        r = q_.front();
        q_.pop_front();
      }
      r->one();
    }
  }
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Round*> q_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void BM_TinyItems_Pool(benchmark::State& state) {
  shthreadpool* pool = shthreadpool_create(workers(), workers(), 60000);
  std::vector<TinyItem> items(kItems);
  Round round;
  for (auto& it : items) it.round = &round;
  for (auto _ : state) {
    round.start(kItems);
    for (auto& it : items) pool->submit(&it);
    round.wait();
  }
  delete pool;
  state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_TinyItems_StdThreads(benchmark::State& state) {
  PlainPool pool(workers());
  Round round;
  for (auto _ : state) {
    round.start(kItems);
    for (int i = 0; i < kItems; ++i) pool.submit(&round);
    round.wait();
  }
  state.SetItemsProcessed(state.iterations() * kItems);
}

// Items that wait for a gate, so that every one needs a worker of its own.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> started{0};
  void pass() {
    ++started;
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return open; });
  }
  void set(bool o) {
    std::lock_guard<std::mutex> g(m);
    open = o;
    cv.notify_all();
  }
};

struct GateItem : shworkitem {
  Gate* gate = nullptr;
  Round* round = nullptr;
  void run() override {
    gate->pass();
    round->one();
  }
};

void BM_GrowShrink_Pool(benchmark::State& state) {
  shthreadpool* pool = shthreadpool_create(0, kBurst, 1);
  Gate gate;
  Round round;
  std::vector<GateItem> items(kBurst);
  for (auto& it : items) {
    it.gate = &gate;
    it.round = &round;
  }
  for (auto _ : state) {
    gate.set(false);
    gate.started = 0;
    round.start(kBurst);
    for (auto& it : items) pool->submit(&it);
    while (gate.started.load() < kBurst) std::this_thread::yield();  // grown
    gate.set(true);
    round.wait();
    while (pool->thread_count() > 0) std::this_thread::yield();  // shrunk
  }
  delete pool;
}

void BM_GrowShrink_StdThreads(benchmark::State& state) {
  Gate gate;
  Round round;
  for (auto _ : state) {
    gate.set(false);
    gate.started = 0;
    round.start(kBurst);
    std::vector<std::thread> threads;
    threads.reserve(kBurst);
    for (int i = 0; i < kBurst; ++i) threads.emplace_back([&] {
      gate.pass();
      round.one();
    });
    while (gate.started.load() < kBurst) std::this_thread::yield();
    gate.set(true);
    for (auto& t : threads) t.join();
  }
}

// The floor of the pool's grow and shrink: plain threads, one for each item
// of the burst, each waiting the pool's idle time-out after its item and
// ending on its own (detached), the round over once every thread has left
// its work; as in the pool, the ends of one round's threads still run in the
// system while the next round makes its threads.
void BM_GrowShrink_Floor(benchmark::State& state) {
  Gate gate;
  Round round;
  std::atomic<int> working{0};
  for (auto _ : state) {
    gate.set(false);
    gate.started = 0;
    round.start(kBurst);
    working = kBurst;
    for (int i = 0; i < kBurst; ++i) {
      std::thread([&] {
        gate.pass();
        round.one();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the idle time-out
        --working;  // nothing of the round is touched after this
      }).detach();
    }
    while (gate.started.load() < kBurst) std::this_thread::yield();
    gate.set(true);
    round.wait();
    while (working.load() > 0) std::this_thread::yield();
  }
}

// A round of tiny items takes some 0.3 and 1 s, a grow and shrink some 3 to
// 5 ms: a repetition of a tenth of a second is one round of the ones and
// twenty to thirty of the other, where the library's default half second ran
// the grows and shrinks for half the benchmark.
void Case(benchmark::internal::Benchmark* b) {
  b->Repetitions(kvbench::kRepetitions)->Unit(benchmark::kMillisecond)->MinTime(kvbench::kShortMinTime)->UseRealTime();
}
BENCHMARK(BM_TinyItems_Pool)->Apply(Case);
BENCHMARK(BM_TinyItems_StdThreads)->Apply(Case);
BENCHMARK(BM_GrowShrink_Pool)->Apply(Case);
BENCHMARK(BM_GrowShrink_StdThreads)->Apply(Case);
BENCHMARK(BM_GrowShrink_Floor)->Apply(Case);

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);

  const double pool = reporter.seconds_prefix("BM_TinyItems_Pool");
  const double plain = reporter.seconds_prefix("BM_TinyItems_StdThreads");
  const double grow = reporter.seconds_prefix("BM_GrowShrink_Pool");
  const double spawn = reporter.seconds_prefix("BM_GrowShrink_StdThreads");
  std::printf("\n%-28s %14s %14s %8s\n", "benchmark", "pool", "std::thread", "ratio");
  if (pool > 0 && plain > 0)
    std::printf("%-28s %14.0f %14.0f %8.2f\n", "tiny items per second", kItems / pool, kItems / plain, plain / pool);
  if (grow > 0 && spawn > 0)
    std::printf("%-28s %14.4f %14.4f %8.2f\n", "grow and shrink, seconds", grow, spawn, spawn / grow);
  reporter.ratio_line("tiny items, pool / std::thread", "BM_TinyItems_Pool", "BM_TinyItems_StdThreads", 1.0);
  // The pool shrinks by its idle time-out, and its workers end on their own
  // threads: the round waits the time-out, and the ends of 50 threads (their
  // stacks given back to the system) still run while the next round makes its
  // 50, which makes each creation take two to three times as long as one alone. The
  // joined std::threads of the baseline pay neither, so the pool stays close
  // to its goal of 2 whatever it does; the floor line measures that shape with
  // plain threads (about 1.8 times the baseline), and over it the pool adds
  // its lock, its worker records and a kernel object for each thread: half
  // over at most.
  reporter.ratio_line("grow and shrink, pool / std::thread", "BM_GrowShrink_Pool", "BM_GrowShrink_StdThreads", 2.0);
  reporter.ratio_line("grow and shrink, pool / its floor, threads that end after the idle time-out",
                      "BM_GrowShrink_Pool", "BM_GrowShrink_Floor", 1.5);
  return reporter.exit_code();
}
