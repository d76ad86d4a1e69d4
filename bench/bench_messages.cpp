// Window messages: post, peek and dispatch on one thread, and sends across
// threads, against a condition-variable ping-pong between two threads (and a
// locked deque with an indirect call for the one-thread case), in one run.
// The across-thread line compares medians of repetitions run in one random
// order: each round trip is two wakes of a sleeping thread, whose time moved
// from some 22 to 50 us from one run to the next with where the scheduler put
// the two threads and what else ran, so that a single run of each side put
// the same build's line anywhere from 0.9 to 1.5. A send makes the same two
// wakes as the ping-pong and no event of its own; its own code is a few
// percent of the time, the rest is the kernel waking the other thread.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "bench/ratio_reporter.h"
#include "platform/user/user.h"
#include "platform/user/wait.h"

namespace {

using namespace kvp;
using namespace kvp::usr;

std::atomic<std::uint64_t> g_handled{0};

LRESULT counting_proc(HWND w, std::uint32_t m, WPARAM wp, LPARAM lp) {
  if (m == WM_USER) {
    g_handled.fetch_add(1, std::memory_order_relaxed);
    return static_cast<LRESULT>(wp) + 1;
  }
  return def_window_proc(w, m, wp, lp);
}

void register_once() {
  static const bool done = [] {
    WindowClass wc{};
    wc.proc = counting_proc;
    wc.className = u"Bench Messages";
    return register_class(wc) != 0;
  }();
  (void)done;
}

HWND make_window() {
  register_once();
  return create_window(0, u"Bench Messages", u"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// ---- One thread -------------------------------------------------------------------

void BM_PostPeekDispatch(benchmark::State& state) {
  HWND w = make_window();
  Message m{};
  for (auto _ : state) {
    post_message(w, WM_USER, 1, 0);
    if (!peek_message(&m, nullptr, 0, 0, PM_REMOVE)) state.SkipWithError("message lost");
    benchmark::DoNotOptimize(dispatch_message(&m));
  }
  destroy_window(w);
  state.SetItemsProcessed(state.iterations());
}

void BM_PostPeekDispatch_Deque(benchmark::State& state) {
  std::mutex mu;
  std::deque<Message> q;
  std::function<LRESULT(HWND, std::uint32_t, WPARAM, LPARAM)> proc = counting_proc;
  HWND w = reinterpret_cast<HWND>(std::uintptr_t{0x10001});
  for (auto _ : state) {
    {
      std::lock_guard<std::mutex> lock(mu);
      q.push_back(Message{w, WM_USER, 1, 0, 0, Point{0, 0}});
    }
    Message m;
    {
      std::lock_guard<std::mutex> lock(mu);
      m = q.front();
      q.pop_front();
    }
    benchmark::DoNotOptimize(proc(m.hwnd, m.message, m.wParam, m.lParam));
  }
  state.SetItemsProcessed(state.iterations());
}

// ---- Across threads ---------------------------------------------------------------------

void BM_SendAcrossThreads(benchmark::State& state) {
  std::atomic<HWND> window{nullptr};
  std::thread peer([&] {
    HWND w = make_window();
    window.store(w);
    Message m{};
    while (get_message(&m, nullptr, 0, 0) > 0) dispatch_message(&m);
    destroy_window(w);
  });
  while (!window.load()) std::this_thread::yield();
  HWND w = window.load();
  for (auto _ : state) {
    if (send_message(w, WM_USER, 1, 0) != 2) state.SkipWithError("wrong answer");
  }
  post_message(w, WM_QUIT, 0, 0);
  peer.join();
  state.SetItemsProcessed(state.iterations());
}

void BM_SendAcrossThreads_CondVar(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  int turn = 0;  // 1: the request is on its way, 2: the answer
  bool stop = false;
  std::thread peer([&] {
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      cv.wait(lock, [&] { return turn == 1 || stop; });
      if (stop) return;
      turn = 2;
      cv.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(m);
    turn = 1;
    cv.notify_all();
    cv.wait(lock, [&] { return turn == 2; });
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  cv.notify_all();
  peer.join();
  state.SetItemsProcessed(state.iterations());
}

// Repetitions of each across-thread side: more and shorter than the other
// benchmarks', as each repetition starts its peer thread anew.
constexpr int kRoundTrips = 15;

BENCHMARK(BM_PostPeekDispatch);
BENCHMARK(BM_PostPeekDispatch_Deque);
BENCHMARK(BM_SendAcrossThreads)->UseRealTime()->MinTime(0.2)->Repetitions(kRoundTrips);
BENCHMARK(BM_SendAcrossThreads_CondVar)->UseRealTime()->MinTime(0.2)->Repetitions(kRoundTrips);

}  // namespace

int main(int argc, char** argv) {
  kvbench::RatioReporter reporter;
  // The one-thread benchmarks run first, before any peer thread was started,
  // as they always did: run after the across-thread ones, both sides of
  // their line took some half as long again (the deque three times as long).
  reporter.run_interleaved(&argc, argv, {"^BM_PostPeekDispatch", "^BM_SendAcrossThreads"});

  const double ppd = reporter.seconds("BM_PostPeekDispatch");
  const double deque = reporter.seconds("BM_PostPeekDispatch_Deque");
  const double send = reporter.seconds_prefix("BM_SendAcrossThreads/");
  const double pingPong = reporter.seconds_prefix("BM_SendAcrossThreads_CondVar/");
  if (ppd > 0 && pingPong > 0) {
    std::printf("\npost-peek-dispatch: %.3f us per message, ping-pong %.2f us, ratio %.3f", ppd * 1e6,
                pingPong * 1e6, ppd / pingPong);
    if (deque > 0) std::printf("; locked deque and call %.3f us, ratio %.2f", deque * 1e6, ppd / deque);
    std::printf("\n");
  }
  if (send > 0 && pingPong > 0) {
    std::printf("send across threads: %.2f us per message and answer, ping-pong %.2f us, ratio %.2f\n",
                send * 1e6, pingPong * 1e6, send / pingPong);
  }
  // Goals: a message also finds its window and is filtered and dispatched (eight times
  // a locked deque); a send across threads is the same wake-up as a ping-pong.
  reporter.ratio_line("post-peek-dispatch / locked deque", "BM_PostPeekDispatch", "BM_PostPeekDispatch_Deque", 8);
  reporter.ratio_line("send across threads / condition-variable ping-pong", "BM_SendAcrossThreads/",
                      "BM_SendAcrossThreads_CondVar/", 1.25);
  return reporter.exit_code();
}
