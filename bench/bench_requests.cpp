// Requests between sessions against the plain thread hand-offs they stand
// for, measured in the same run:
// - a synchronous request and its reply across two session threads (this
//   thread owns one session and waits in ob_wait_for_reply, an activated
//   session serves the other) against a condition-variable ping-pong;
// - asynchronous requests handed to an activated session, per second, against
//   a mutex-and-deque queue with one consumer thread.
// Prints the ratios (goals: a round trip at most 2x the ping-pong; at least
// half the deque's throughput).
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "base/heap/kvheap.h"
#include "base/memory/kvstg.h"
#include "bench/ratio_reporter.h"
#include "bench/session_requests.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obsession.h"

namespace {

using kvbench::Call;
using kvbench::Reply;

constexpr int kBatch = 1000;

// ---- Requests ----------------------------------------------------------------



// Tells the producer that everything before it has run.
struct Done {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  void signal() {
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  }
  void wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return done; });
    done = false;
  }
};

class Work final : public OB_REQUEST {
 public:
  Work(std::uint64_t* counter, Done* done) : counter_(counter), done_(done) {}
  kvp::HRESULT execute(ob_this*) override {
    ++*counter_;
    if (done_) done_->signal();
    return 0;
  }
  std::int32_t isSynchronous() override { return 0; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }

 private:
  std::uint64_t* counter_;
  Done* done_;
};

// Two sessions: this thread owns the first, the second has a thread of its own.
struct Sessions {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* mine = ob_mgr_init(nullptr, storage);
  ob_this* other = ob_mgr_init(nullptr, storage);

  Sessions() {
    ob_enter_critical_section(mine);
    mine->ownerThread = kvp::kernel::current_thread_id();
    ob_leave_critical_section(mine);
    ob_activate_session(other);
  }
  ~Sessions() {
    ob_deactivate_session(other, 0);
    ob_mgr_terminate(other);
    ob_mgr_terminate(mine);
    kvstg_end(storage);
  }
};

// ---- Round trips -------------------------------------------------------------

void BM_RoundTrip_Sessions(benchmark::State& state) {
  Sessions s;
  kvp::GUID callId{};
  ob_queue_new_request_id(s.mine, &callId);
  for (auto _ : state) {
    auto* call = new Call(s.mine);
    call->setCallId(callId);
    ob_queue_send_request(s.mine, call->getSequenceNumber());
    ob_add_request(s.other, call);
    call->Release();
    OB_REQUEST* reply = nullptr;
    if (ob_wait_for_reply(s.mine, &reply) != 0 || !reply) state.SkipWithError("no reply");
    if (reply) reply->Release();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_RoundTrip_CondVar(benchmark::State& state) {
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

// ---- Asynchronous throughput ---------------------------------------------------

void BM_Async_Sessions(benchmark::State& state) {
  Sessions s;
  std::uint64_t executed = 0;  // touched by the session thread only, read after Done
  Done done;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto* w = new Work(&executed, i == kBatch - 1 ? &done : nullptr);
      ob_add_request(s.other, w);
      w->Release();
    }
    done.wait();
  }
  if (executed != static_cast<std::uint64_t>(state.iterations()) * kBatch) state.SkipWithError("requests lost");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

struct Item {
  virtual ~Item() = default;
  virtual void run() = 0;
};

struct CountItem final : Item {
  CountItem(std::uint64_t* counter, Done* done) : counter_(counter), done_(done) {}
  void run() override {
    ++*counter_;
    if (done_) done_->signal();
  }
  std::uint64_t* counter_;
  Done* done_;
};

void BM_Async_MutexDeque(benchmark::State& state) {
  std::mutex m;
  std::condition_variable cv;
  std::deque<Item*> items;
  bool stop = false;
  std::uint64_t executed = 0;
  std::thread consumer([&] {
    for (;;) {
      Item* item;
      {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [&] { return !items.empty() || stop; });
        if (items.empty()) return;
        item = items.front();
        items.pop_front();
      }
      item->run();
      delete item;
    }
  });
  Done done;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      Item* item = new CountItem(&executed, i == kBatch - 1 ? &done : nullptr);
      {
        std::lock_guard<std::mutex> lock(m);
        items.push_back(item);
      }
      cv.notify_one();
    }
    done.wait();
  }
  {
    std::lock_guard<std::mutex> lock(m);
    stop = true;
  }
  cv.notify_all();
  consumer.join();
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_RoundTrip_Sessions)->UseRealTime();
BENCHMARK(BM_RoundTrip_CondVar)->UseRealTime();
BENCHMARK(BM_Async_Sessions)->UseRealTime();
BENCHMARK(BM_Async_MutexDeque)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  benchmark::Initialize(&argc, argv);
  kvbench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  if (const auto p = reporter.pair("BM_RoundTrip_Sessions", "BM_RoundTrip_CondVar")) {
    std::printf("\nround trip: %.2f us per request and reply, ping-pong %.2f us, ratio %.2f (goal <= 2)\n",
                p.ours * 1e6, p.base * 1e6, p.ratio());
  }
  double sessions = 0, deque = 0;
  for (const auto& [name, rate] : reporter.rates()) {
    if (name.rfind("BM_Async_Sessions", 0) == 0) sessions = rate;
    if (name.rfind("BM_Async_MutexDeque", 0) == 0) deque = rate;
  }
  if (sessions > 0 && deque > 0) {
    std::printf("asynchronous: %.0f requests/s, deque %.0f items/s, ratio %.2f (goal >= 0.5)\n", sessions, deque,
                sessions / deque);
  }
  reporter.ratio_line("round trip / condition-variable ping-pong", "BM_RoundTrip_Sessions", "BM_RoundTrip_CondVar", 2);
  // Goal: a request also carries its session and its answer back: four deque passes.
  reporter.ratio_line("asynchronous requests / mutex deque", "BM_Async_Sessions", "BM_Async_MutexDeque", 4);
  return reporter.exit_code();
}
