// The Winsock transport on loopback against a raw TCP echo server, in the
// same run. The clients are plain sockets that send framed messages and read
// the echo; the servers are
//   raw     a thread per connection echoing bytes as they come,
//   thread  a transport listener serving each connection on its own thread,
//   pool    a transport listener serving connections from its worker pool,
// each echoing the body of every message back in a message of its own.
// Measured: the round trip of a 64-byte message on one connection, the
// throughput of 1 MiB messages on one connection, and a round of one 64-byte
// message on each of 100 and of 1000 connections. Prints microseconds per
// round trip, MB/s and messages per second, with the transport's ratios to
// the raw echo.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/heap/kvheap.h"
#include "base/winsock/dkv_doubles.h"
#include "base/winsock/winsock.h"
#include "bench/ratio_reporter.h"
#include "bench/raw_echo.h"

namespace {

using kvbench::connect_to;
using kvbench::frame;
using kvbench::free_port;
using kvbench::RawEcho;
using kvbench::read_all;
using kvbench::Server;
using kvbench::write_all;

enum Kind { kRaw, kThread, kPool };
const char* const kKindNames[] = {"raw", "thread", "pool"};

constexpr std::size_t kSmall = 64;
constexpr std::size_t kLarge = 1 << 20;

// Handlers that have gone with their connections.
std::atomic<std::size_t> g_handlers_gone{0};

// Sends every body back on the connection it came from.
class EchoHandler final : public dkv_test::Counted<DKV_MessageHandler> {
 public:
  explicit EchoHandler(DKV_Connection* c) : c_(c) {}
  ~EchoHandler() override { ++g_handlers_gone; }
  DKV_MessageBuffer* CreateMessageBuffer(std::uint32_t length) override {
    return dkv_test::Message::for_receiving(length);
  }
  std::int32_t Deliver(DKV_MessageBuffer* message) override {
    c_->Send(message);
    return 0;
  }
  void Closed() override {}

 private:
  DKV_Connection* c_;  // owns this handler
};

class EchoAcceptor final : public DKV_ConnectionHandler {
 public:
  ~EchoAcceptor() { release_all(); }
  void release_all() {
    std::lock_guard<std::mutex> g(lock_);
    for (DKV_Connection* c : kept_) c->Release();
    kept_.clear();
  }
  std::int32_t Accept(DKV_Connection* c) override {
    auto* h = new EchoHandler(c);
    c->SetMessageHandler(h);
    h->Release();
    c->AddRef();
    std::lock_guard<std::mutex> g(lock_);
    kept_.push_back(c);
    ++taken_;
    return 1;
  }
  std::atomic<std::size_t> taken_{0};

 private:
  std::mutex lock_;
  std::vector<DKV_Connection*> kept_;
};

class Transport final : public Server {
 public:
  explicit Transport(bool pooling) : gone_before_(g_handlers_gone.load()) {
    // A trace object that records nothing: the figures are those of a run
    // without tracing.
    context_ = new dkv_test::Context(new dkv_test::Trace(false, false));
    context_->set(u"ThreadPooling", pooling ? u"1" : u"0");
    listener_ = GetListener_Winsock(context_);
    listener_->SetConnectionHandler(&acceptor_);
    port_ = kvbench::start_on_free_port([this](std::uint16_t port) {
      const std::string p = std::to_string(port);
      const std::u16string service(p.begin(), p.end());
      const DKV_ConnectionParams params{0, u"", service.c_str()};
      return listener_->Listen(&params) == 0;
    });
    if (port_ == 0) {
      std::fprintf(stderr, "listen failed\n");
      std::abort();
    }
  }
  ~Transport() override {
    listener_->Stop();
    listener_->Release();
    // The clients have closed: every connection ends and goes (a bounded wait).
    const std::size_t n = acceptor_.taken_.load();
    acceptor_.release_all();
    for (int i = 0; i < 1000 && g_handlers_gone.load() - gone_before_ < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    context_->Release();
  }
  void wait_for(std::size_t n) override {
    while (acceptor_.taken_.load() < n) std::this_thread::yield();
  }

 private:
  std::size_t gone_before_;
  dkv_test::Context* context_;
  DKV_Listener* listener_;
  EchoAcceptor acceptor_;  // outlives the listener
};

std::unique_ptr<Server> make_server(Kind k) {
  if (k == kRaw) return std::make_unique<RawEcho>();
  return std::make_unique<Transport>(k == kPool);
}

// ---- Benchmarks -------------------------------------------------------------------------

void round_trip(benchmark::State& state, Kind kind) {
  auto server = make_server(kind);
  int fd = connect_to(server->port());
  server->wait_for(1);
  const auto out = frame(kSmall);
  std::vector<std::uint8_t> in(out.size());
  for (auto _ : state) {
    write_all(fd, out.data(), out.size());
    read_all(fd, in.data(), in.size());
  }
  ::close(fd);
}

void throughput(benchmark::State& state, Kind kind) {
  auto server = make_server(kind);
  int fd = connect_to(server->port());
  server->wait_for(1);
  const auto out = frame(kLarge);
  std::vector<std::uint8_t> in(out.size());
  for (auto _ : state) {
    std::thread reader([&] { read_all(fd, in.data(), in.size()); });
    write_all(fd, out.data(), out.size());
    reader.join();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kLarge);
  ::close(fd);
}

void connections(benchmark::State& state, Kind kind, std::size_t n) {
  auto server = make_server(kind);
  std::vector<int> fds;
  // The clients connect a few at a time: the transport listens with a
  // backlog of 5, and a connection beyond a full backlog waits for the
  // peer's second attempt, a second later, which made this set-up take
  // minutes for 1000 connections on a thread each.
  constexpr std::size_t kAhead = 4;
  for (std::size_t i = 0; i < n; ++i) {
    fds.push_back(connect_to(server->port()));
    if (i + 1 > kAhead) server->wait_for(i + 1 - kAhead);
  }
  server->wait_for(n);
  const auto out = frame(kSmall);
  std::vector<std::uint8_t> in(out.size());
  for (auto _ : state) {
    for (int fd : fds) write_all(fd, out.data(), out.size());
    for (int fd : fds) read_all(fd, in.data(), in.size());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
  for (int fd : fds) ::close(fd);
}

std::string name(const char* what, Kind k) { return std::string(what) + "/" + kKindNames[k]; }

void register_all() {
  // The lines with a goal compare medians of repetitions run in one random
  // order.
  for (Kind k : {kRaw, kThread, kPool}) {
    benchmark::RegisterBenchmark(name("roundtrip", k).c_str(), round_trip, k)
        ->Iterations(2000)
        ->Repetitions(kvbench::kRepetitions)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
  for (Kind k : {kRaw, kThread, kPool}) {
    benchmark::RegisterBenchmark(name("throughput", k).c_str(), throughput, k)
        ->Iterations(20)
        ->Repetitions(kvbench::kRepetitions)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (std::size_t n : {100, 1000}) {
    for (Kind k : {kRaw, kThread, kPool}) {
      const std::string what = "connections" + std::to_string(n);
      benchmark::RegisterBenchmark(name(what.c_str(), k).c_str(), connections, k, n)
          ->Iterations(n == 100 ? 50 : 10)
          ->Repetitions(kvbench::kRepetitions)
          ->UseRealTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // 1000 connections need some 2000 descriptors on each side of the loopback.
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
  KvHeap_init();
  register_all();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);

  auto s = [&](const std::string& prefix) { return reporter.seconds_prefix(prefix + "/"); };
  std::printf("\n%-26s %12s %12s %12s %10s %10s\n", "benchmark", "raw", "thread", "pool", "thread/raw",
              "pool/raw");
  auto row = [&](const char* label, double raw, double thread, double pool) {
    if (raw <= 0) return;
    std::printf("%-26s %12.1f %12.1f %12.1f %10.2f %10.2f\n", label, raw, thread, pool, thread > 0 ? thread / raw : 0,
                pool > 0 ? pool / raw : 0);
  };
  auto us = [](double sec) { return sec * 1e6; };
  auto mbps = [](double sec) { return sec > 0 ? 2.0 * kLarge / sec / 1e6 : 0; };
  row("round trip, microseconds", us(s("roundtrip/raw")), us(s("roundtrip/thread")), us(s("roundtrip/pool")));
  row("1 MiB messages, MB/s", mbps(s("throughput/raw")), mbps(s("throughput/thread")), mbps(s("throughput/pool")));
  for (std::size_t n : {100, 1000}) {
    const std::string w = "connections" + std::to_string(n);
    auto rate = [&](double sec) { return sec > 0 ? static_cast<double>(n) / sec : 0; };
    const std::string label = std::to_string(n) + " connections, msg/s";
    row(label.c_str(), rate(s(w + "/raw")), rate(s(w + "/thread")), rate(s(w + "/pool")));
  }
  // Times against the raw echo's: a throughput of half the raw echo's is a
  // ratio of 2; the pool's round trip may take half as long again. A thread's
  // round trip is the raw echo's with one hand-over (a quarter more); connections
  // are accepted as fast as raw ones by a thread of their own, and within twice
  // that through the pool, which queues each to a worker. A round of the
  // thread model makes the raw echo's own system calls, one receive and one
  // send a message on a thread of its connection: the round is the client's
  // sends and reads and the kernel's wakes of those threads, and 2 us of
  // work added to each message on the transport's side left it within its
  // spread from one run to the next (some 5 percent), so that line sits at
  // its goal and moves with the machine's load.
  struct Goal {
    const char* work;
    double thread, pool;
  } goals[] = {{"roundtrip", 1.25, 1.5}, {"throughput", 2, 2}, {"connections100", 1, 2}, {"connections1000", 1, 2}};
  for (const Goal& g : goals) {
    const std::string work = g.work;
    reporter.ratio_line(work + ", thread / raw", work + "/thread/", work + "/raw/", g.thread);
    reporter.ratio_line(work + ", pool / raw", work + "/pool/", work + "/raw/", g.pool);
  }
  return reporter.exit_code();
}
