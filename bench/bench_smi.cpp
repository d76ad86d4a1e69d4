// The transport of the distributed-object protocol against the plain
// mechanisms under it, in the same run:
//   round trips of a 64-byte body and 1 MiB bodies (MB/s) over the Inproc
//   driver against a condition-variable ping-pong between two threads (the
//   1 MiB one copying the body each way), and over the Winsock binding
//   against the raw TCP echo of bench_winsock;
//   10^6 values written into a message and read back against the same values
//   packed and unpacked by hand;
//   10^7 trace calls with tracing off against an empty loop.
// The 1 MiB round trips and the 64-byte one over Winsock have floor lines
// too, the transport's own steps done with plain threads and sockets in the
// same run, since those steps cost more than the baselines do (see
// inproc_floor and serial_echo).
// The three 1 MiB Inproc cases run each on one processor: on a machine
// whose processors share their caches in groups that the system does not
// show (a virtual machine's), a 1 MiB copy handed between two threads took
// 40 us on some pairs of processors and 250 us on the rest, so the
// ping-pong was 83 or 280 us by where its two threads happened to land,
// and so were the measured cases, each its own way. On one processor the
// threads take their turns as before, and the copies cost the same in
// every repetition of every case.
// Each request carries its body as one binary value, which the server's
// service reads and writes back in its reply.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <sched.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/heap/kvheap.h"
#include "bench/ratio_reporter.h"
#include "bench/raw_echo.h"
#include "vm/dkv/smi.h"
#include "vm/dkv/smi_testing.h"

namespace {

using namespace kvvm::smi;

constexpr std::size_t kSmall = 64;
constexpr std::size_t kLarge = 1 << 20;
constexpr std::uint32_t kValues = 1000000;
constexpr std::uint32_t kTraceCalls = 10000000;

// ---- The transport's ends -------------------------------------------------------------

// Answers each request with the binary value it carries.
class BlobEcho final : public Service {
 public:
  HRESULT ProcessRequest(Connection* connection, Message* request) override {
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    MessageReader* r = nullptr;
    if (request->GetReader(&r) < 0) return SMI_E_BADHEADER;
    shBinary* body = nullptr;
    const HRESULT read = r->GetShBlob(&body);
    r->Release();
    if (read < 0) return read;
    Message* reply = nullptr;
    connection->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addShBlob(body);
    KvHeap_free(body);
    const HRESULT hr = connection->SendMessage(reply, false);
    reply->Release();
    return hr;
  }
  void ConnectionLost(std::int32_t) override {}
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }
};

using BlobEchoFactory = kvvm::smi::testing::ServiceFactoryOf<BlobEcho>;

// A listener of the driver with the echo under service 3, and one client
// connected to it.
class Link {
 public:
  explicit Link(const char16_t* driver) : manager_(ServiceManager::CreateDetached()), factory_(new BlobEchoFactory()) {
    factory_->AddRef();
    manager_->RegisterService(3, factory_);
    manager_->CreateListener(&listener_);
    manager_->CreateConnection(&client_);
    listener_->SetProperty(u"__DriverName", driver);
    listener_->SetProperty(u"__Location", u"127.0.0.1");
    std::u16string service;
    const bool listening = kvbench::start_on_free_port([&](std::uint16_t port) {
                             const std::string text = std::to_string(port);
                             service.assign(text.begin(), text.end());
                             listener_->SetProperty(u"__ApplicationName", service.c_str());
                             return listener_->StartListening() == 0;
                           }) != 0;
    client_->SetProperty(u"__DriverName", driver);
    client_->SetProperty(u"__Location", u"127.0.0.1");
    client_->SetProperty(u"__ApplicationName", service.c_str());
    ready_ = listening && client_->Connect() == 0;
  }
  ~Link() {
    client_->Disconnect();
    client_->Release();
    manager_->RemoveListener(listener_);
    manager_->Release();
    factory_->Release();
  }
  bool ready() const { return ready_; }

  // Sends the body and takes its echo: false when the reply is not the body.
  bool round_trip(const shBinary* body) {
    Message* request = nullptr;
    client_->CreateMessage(&request);
    request->InitRequest(3, 0);
    request->addShBlob(body);
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    const HRESULT sent = client_->SendMessage(request, true);
    request->Release();
    Message* reply = nullptr;
    if (sent < 0 || client_->WaitForReply(sequence, &reply) < 0) return false;
    MessageReader* r = nullptr;
    shBinary* back = nullptr;
    const bool read = reply->GetReader(&r) >= 0 && r->GetShBlob(&back) >= 0;
    if (r != nullptr) r->Release();
    reply->Release();
    const bool same = read && back != nullptr && back->count == body->count;
    if (back != nullptr) KvHeap_free(back);
    return same;
  }

 private:
  ServiceManager* manager_;
  BlobEchoFactory* factory_;
  Listener* listener_ = nullptr;
  Connection* client_ = nullptr;
  bool ready_ = false;
};

// A binary value of n bytes, in a heap block.
shBinary* body_of(std::size_t n) {
  auto* b = static_cast<shBinary*>(KvHeap_malloc(static_cast<std::uint32_t>(sizeof(shBinary) + n)));
  b->count = static_cast<std::uint32_t>(n);
  std::memset(b + 1, 0x5A, n);
  return b;
}

// The calling thread, and the threads started meanwhile, run on the one
// processor the thread is on; the old set comes back at the end.
class OnOneProcessor {
 public:
  OnOneProcessor() {
    const int processor = sched_getcpu();
    if (processor < 0 || pthread_getaffinity_np(pthread_self(), sizeof old_, &old_) != 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    pinned_ = pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
  }
  ~OnOneProcessor() {
    if (pinned_) pthread_setaffinity_np(pthread_self(), sizeof old_, &old_);
  }
  OnOneProcessor(const OnOneProcessor&) = delete;
  OnOneProcessor& operator=(const OnOneProcessor&) = delete;

 private:
  cpu_set_t old_;
  bool pinned_ = false;
};

void transport(benchmark::State& state, const char16_t* driver, std::size_t size) {
  Link link(driver);
  if (!link.ready()) return state.SkipWithError("the link did not connect");
  shBinary* body = body_of(size);
  // One round trip before the timed ones: the process's first messages take
  // heap blocks that no message had before, whose pages fault in.
  bool ok = link.round_trip(body);
  for (auto _ : state) ok = link.round_trip(body) && ok;
  KvHeap_free(body);
  if (!ok) return state.SkipWithError("a reply was not the body");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

// ---- Baselines --------------------------------------------------------------------------

// Two threads handing a turn to each other; with a size, each hand-over
// copies that many bytes into the other side's buffer.
void ping_pong(benchmark::State& state, std::size_t size) {
  std::mutex lock;
  std::condition_variable changed;
  int turn = 0;  // 1: the partner's, 0: the caller's, -1: stop
  std::vector<std::uint8_t> mine(size, 0x5A), theirs(size);
  std::thread partner([&] {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return turn != 0; });
      if (turn < 0) return;
      if (size) std::memcpy(mine.data(), theirs.data(), size);
      turn = 0;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(lock);
    if (size) std::memcpy(theirs.data(), mine.data(), size);
    turn = 1;
    changed.notify_all();
    changed.wait(hold, [&] { return turn == 0; });
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    turn = -1;
  }
  changed.notify_all();
  partner.join();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * size));
}

// ---- Floors of the 1 MiB round trips ---------------------------------------------------

// The Inproc driver's steps with plain threads: the caller writes the value
// into its message and hands it to the server end's receiving thread, which
// copies the frame into a message of its own (the driver hands over a copy,
// made on the receiving thread, while the sender waits), reads the value
// out of it and writes it into the reply; the client end's receiving thread
// copies the reply's frame and hands it to the caller, which reads the
// value out. Six copies of the body and three hand-offs a round trip, where
// the ping-pong makes two of each.
void inproc_floor(benchmark::State& state) {
  const std::size_t n = kLarge;
  std::vector<std::uint8_t> value(n, 0x5A), request(n), serverFrame(n), serverValue(n), reply(n), clientFrame(n),
      back(n);
  std::mutex lock;
  std::condition_variable wake[3];  // the caller, the server end, the client end
  int turn = 0;                     // whose turn, -1: stop
  auto end = [&](int mine, int next, auto work) {
    return std::thread([&, mine, next, work] {
      std::unique_lock<std::mutex> hold(lock);
      for (;;) {
        wake[mine].wait(hold, [&] { return turn == mine || turn < 0; });
        if (turn < 0) return;
        work();
        turn = next;
        wake[next].notify_one();
      }
    });
  };
  std::thread server = end(1, 2, [&] {
    std::memcpy(serverFrame.data(), request.data(), n);
    std::memcpy(serverValue.data(), serverFrame.data(), n);
    std::memcpy(reply.data(), serverValue.data(), n);
  });
  std::thread client = end(2, 0, [&] { std::memcpy(clientFrame.data(), reply.data(), n); });
  for (auto _ : state) {
    std::unique_lock<std::mutex> hold(lock);
    std::memcpy(request.data(), value.data(), n);
    turn = 1;
    wake[1].notify_one();
    wake[0].wait(hold, [&] { return turn == 0; });
    std::memcpy(back.data(), clientFrame.data(), n);
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    turn = -1;
  }
  for (auto& w : wake) w.notify_all();
  server.join();
  client.join();
  if (back != value) state.SkipWithError("the value came back wrong");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}

// The Winsock binding's steps over plain sockets: a frame is read whole
// before its service runs, which then reads the value out and writes its
// reply, sent whole after; the client's receiving thread reads the reply
// whole and hands it to the caller, which reads the value out. The raw echo
// sends each piece back as it arrives, so its two directions overlap, and
// it copies nothing out of or into a message. Its client reads the reply
// on the calling thread, where the binding's receiving thread hands it to
// the caller: a round trip wakes three sleeping threads where the raw echo
// wakes two, and at 64 bytes those wake-ups are nearly all of its cost,
// so the 64-byte line has this floor too.
class SerialEcho {
 public:
  SerialEcho() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 1);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    server_ = std::thread([this] {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) return;
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      std::vector<std::uint8_t> frame, value, reply;
      for (;;) {
        std::uint8_t header[16];
        if (::recv(fd, header, sizeof header, MSG_WAITALL) != static_cast<ssize_t>(sizeof header)) break;
        std::uint32_t length = 0;
        std::memcpy(&length, header + 4, 4);
        length = ntohl(length);
        frame.resize(length);
        value.resize(length);
        reply.resize(16 + length);
        kvbench::read_all(fd, frame.data(), length);
        std::memcpy(value.data(), frame.data(), length);
        std::memcpy(reply.data(), header, 16);
        std::memcpy(reply.data() + 16, value.data(), length);
        kvbench::write_all(fd, reply.data(), reply.size());
      }
      ::close(fd);
    });
  }
  ~SerialEcho() {
    ::shutdown(listen_, SHUT_RDWR);
    server_.join();
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listen_;
  std::uint16_t port_ = 0;
  std::thread server_;
};

void serial_echo(benchmark::State& state, std::size_t n) {
  SerialEcho server;
  const int fd = kvbench::connect_to(server.port());
  std::vector<std::uint8_t> value(n, 0x5A), out = kvbench::frame(n), in(16 + n), back(n);
  std::mutex lock;
  std::condition_variable changed;
  int state_of_reply = 0;  // 1: awaited, 2: read, -1: stop
  std::thread receiver([&] {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      changed.wait(hold, [&] { return state_of_reply != 0 && state_of_reply != 2; });
      if (state_of_reply < 0) return;
      hold.unlock();
      kvbench::read_all(fd, in.data(), in.size());
      hold.lock();
      state_of_reply = 2;
      changed.notify_all();
    }
  });
  for (auto _ : state) {
    std::memcpy(out.data() + 16, value.data(), n);
    {
      std::lock_guard<std::mutex> hold(lock);
      state_of_reply = 1;
    }
    changed.notify_all();
    kvbench::write_all(fd, out.data(), out.size());
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return state_of_reply == 2; });
    state_of_reply = 0;
    hold.unlock();
    std::memcpy(back.data(), in.data() + 16, n);
  }
  {
    std::lock_guard<std::mutex> hold(lock);
    state_of_reply = -1;
  }
  changed.notify_all();
  receiver.join();
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  if (back != value) state.SkipWithError("the value came back wrong");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * n));
}

// ---- Values and trace -------------------------------------------------------------------

void message_values(benchmark::State& state) {
  std::uint64_t sum = 0;
  for (auto _ : state) {
    Message* m = Message::Create();
    m->AddRef();
    m->InitRequest(3, 1);
    for (std::uint32_t i = 0; i < kValues; ++i) m->addULong(i);
    MessageReader* r = nullptr;
    m->GetReader(&r);
    std::uint32_t v = 0;
    sum = 0;
    while (r->GetULong(&v) >= 0) sum += v;
    r->Release();
    m->Release();
  }
  if (sum != std::uint64_t{kValues} * (kValues - 1) / 2) state.SkipWithError("values read back wrong");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

void packed_values(benchmark::State& state) {
  std::uint64_t sum = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(64);  // grown as a message grows
    for (std::uint32_t i = 0; i < kValues; ++i) {
      const std::uint8_t b[4] = {static_cast<std::uint8_t>(i >> 24), static_cast<std::uint8_t>(i >> 16),
                                 static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)};
      bytes.insert(bytes.end(), b, b + 4);
    }
    sum = 0;
    for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
      sum += std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
             bytes[at + 3];
    }
    benchmark::DoNotOptimize(bytes.data());
  }
  if (sum != std::uint64_t{kValues} * (kValues - 1) / 2) state.SkipWithError("values read back wrong");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kValues));
}

void trace_off(benchmark::State& state) {
  Trace* trace = Trace::Create();
  trace->AddRef();
  if (trace->IsEnabled(TRACE_ANY)) return state.SkipWithError("a new trace traces");
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kTraceCalls; ++i) {
      trace->TraceMessage(TRACE_SMICALLS, 26314, u"request", i, u"SUCCEEDED");
      benchmark::ClobberMemory();
    }
  }
  trace->Release();
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTraceCalls));
}

void empty_loop(benchmark::State& state) {
  for (auto _ : state) {
    for (std::uint32_t i = 0; i < kTraceCalls; ++i) {
      benchmark::DoNotOptimize(i);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kTraceCalls));
}

void register_all() {
  struct Pair {
    const char* name;
    void (*run)(benchmark::State&);
  };
  const Pair pairs[] = {
      {"smi/roundtrip/inproc", [](benchmark::State& s) { transport(s, u"Inproc", kSmall); }},
      {"base/roundtrip/condvar", [](benchmark::State& s) { ping_pong(s, 0); }},
      {"smi/throughput/inproc",
       [](benchmark::State& s) {
         OnOneProcessor one;
         transport(s, u"Inproc", kLarge);
       }},
      {"base/throughput/condvar",
       [](benchmark::State& s) {
         OnOneProcessor one;
         ping_pong(s, kLarge);
       }},
      {"floor/throughput/inproc",
       [](benchmark::State& s) {
         OnOneProcessor one;
         inproc_floor(s);
       }},
      {"smi/roundtrip/winsock", [](benchmark::State& s) { transport(s, u"Winsock", kSmall); }},
      {"base/roundtrip/raw", [](benchmark::State& s) { kvbench::raw_echo_runs(s, kSmall); }},
      {"smi/throughput/winsock", [](benchmark::State& s) { transport(s, u"Winsock", kLarge); }},
      {"base/throughput/raw", [](benchmark::State& s) { kvbench::raw_echo_runs(s, kLarge); }},
      {"floor/roundtrip/winsock", [](benchmark::State& s) { serial_echo(s, kSmall); }},
      {"floor/throughput/winsock", [](benchmark::State& s) { serial_echo(s, kLarge); }},
      {"smi/values/message", message_values},
      {"base/values/packed", packed_values},
      {"smi/trace/off", trace_off},
      {"base/trace/empty", empty_loop},
  };
  for (const Pair& p : pairs) {
    const std::string name = p.name;
    auto* b = benchmark::RegisterBenchmark(p.name, p.run)->Repetitions(kvbench::kRepetitions)->UseRealTime();
    if (name.find("roundtrip") != std::string::npos) {
      b->Iterations(2000)->Unit(benchmark::kMicrosecond);
    } else if (name.find("throughput") != std::string::npos) {
      b->Iterations(20)->Unit(benchmark::kMillisecond);
    } else {
      b->Iterations(3)->Unit(benchmark::kMillisecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  KvHeap_init();
  register_all();
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  auto mbps = [&](const char* name) {
    const double s = reporter.seconds_prefix(name);
    return s > 0 ? 2.0 * kLarge / s / 1e6 : 0;
  };
  std::printf("\n1 MiB messages, MB/s: inproc %.0f (condvar with copies %.0f), winsock %.0f (raw echo %.0f)\n",
              mbps("smi/throughput/inproc/"), mbps("base/throughput/condvar/"), mbps("smi/throughput/winsock/"),
              mbps("base/throughput/raw/"));
  struct Goal {
    const char* label;
    const char* ours;
    const char* base;
    double goal;
  } goals[] = {
      {"round trip of 64 bytes, Inproc / condition-variable ping-pong", "smi/roundtrip/inproc/",
       "base/roundtrip/condvar/", 10},
      {"1 MiB messages, Inproc / ping-pong copying 1 MiB", "smi/throughput/inproc/", "base/throughput/condvar/", 3},
      {"1 MiB messages, Inproc / its floor: the driver's copies and hand-offs", "smi/throughput/inproc/",
       "floor/throughput/inproc/", 1.5},
      {"round trip of 64 bytes, Winsock / raw TCP echo", "smi/roundtrip/winsock/", "base/roundtrip/raw/", 2},
      {"round trip of 64 bytes, Winsock / its floor: frames read whole, serial echo", "smi/roundtrip/winsock/",
       "floor/roundtrip/winsock/", 1.5},
      {"1 MiB messages, Winsock / raw TCP echo", "smi/throughput/winsock/", "base/throughput/raw/", 2},
      {"1 MiB messages, Winsock / its floor: frames read whole, serial echo", "smi/throughput/winsock/",
       "floor/throughput/winsock/", 1.5},
      {"10^6 values through a message / packed by hand", "smi/values/message/", "base/values/packed/", 5},
      {"10^7 trace calls, tracing off / empty loop", "smi/trace/off/", "base/trace/empty/", 3},
  };
  for (const Goal& g : goals) reporter.ratio_line(g.label, g.ours, g.base, g.goal);
  return reporter.exit_code();
}
