#pragma once
// The floor of a call that crosses threads: a token handed round a ring of
// threads (the caller and the others in turn), each waiting for its turn on
// a condition variable and giving the turn to the next; one round is as many
// hand-offs as there are threads. The benchmarks of calls between threads
// measure what a call adds to the hand-offs it cannot do without.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kvbench {

template <int kThreads>
void handoff_ring(benchmark::State& state) {
  static_assert(kThreads >= 2);
  std::mutex lock;
  std::condition_variable turned[kThreads];
  int turn = 0;
  bool done = false;
  std::vector<std::thread> ring;
  for (int me = 1; me < kThreads; ++me) {
    ring.emplace_back([&, me] {
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        turned[me].wait(hold, [&] { return turn == me || done; });
        if (done) return;
        turn = (me + 1) % kThreads;
        hold.unlock();
        turned[turn].notify_one();
        hold.lock();
      }
    });
  }
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(lock);
    turn = 1;
    hold.unlock();
    turned[1].notify_one();
    hold.lock();
    turned[0].wait(hold, [&] { return turn == 0; });
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  for (auto& t : turned) t.notify_all();
  for (auto& t : ring) t.join();
  state.SetItemsProcessed(state.iterations());
}

}  // namespace kvbench
