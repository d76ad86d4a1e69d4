// The "NamedPipes" driver against a raw socketpair, in the same run: 10^4
// round trips of a 4 KB request and its short answer. Measured: a transport
// client connected through the driver to a listener whose service answers
// each request with a number. Baseline: the same frames (the driver's 24-byte
// header and the same request and answer bytes) written whole into one end of
// a Unix socketpair and answered by a thread at the other end.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "vm/dkv/npipe/npipe.h"
#include "vm/dkv/smi.h"
#include "vm/dkv/smi_testing.h"

namespace {

using namespace kvvm::smi;
using kvvm::smi::testing::EchoFactory;
using kvvm::smi::testing::Held;

constexpr int kMessages = 10000;
constexpr std::uint32_t kBodyWords = 1024;  // 4 KB

void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A request to service 3 with a 4 KB body, or its answer, as frame bytes
// behind the driver's data header.
std::vector<std::uint8_t> unit(bool reply) {
  Message* m = Message::Create();
  m->AddRef();
  if (reply) {
    m->InitReply(3, 0, 1, 0);
    m->addULong(2);
  } else {
    m->InitRequest(3, 0);
    for (std::uint32_t i = 0; i < kBodyWords; ++i) m->addULong(1);
  }
  const std::vector<std::uint8_t> body = kvvm::smi::testing::frame(m);
  m->Release();
  std::vector<std::uint8_t> out(24 + body.size(), 0);
  put32(out.data(), static_cast<std::uint32_t>(body.size()));
  put32(out.data() + 4, 1);
  std::copy(body.begin(), body.end(), out.begin() + 24);
  return out;
}

bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}
bool read_all(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = ::recv(fd, p, n, 0);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

void raw(benchmark::State& state) {
  const std::vector<std::uint8_t> request = unit(false), answer = unit(true);
  for (auto _ : state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      state.SkipWithError("socketpair");
      return;
    }
    std::thread server([&] {
      std::vector<std::uint8_t> in(request.size());
      for (int i = 0; i < kMessages; ++i) {
        std::uint8_t header[24];
        if (!read_all(fds[1], header, 24)) break;
        const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 |
                                     static_cast<std::uint32_t>(header[3]) << 24;
        if (length > in.size() || !read_all(fds[1], in.data(), length)) break;
        if (!write_all(fds[1], answer.data(), answer.size())) break;
      }
    });
    std::vector<std::uint8_t> in(answer.size());
    bool ok = true;
    for (int i = 0; ok && i < kMessages; ++i)
      ok = write_all(fds[0], request.data(), request.size()) && read_all(fds[0], in.data(), in.size());
    ::close(fds[0]);
    server.join();
    ::close(fds[1]);
    if (!ok) {
      state.SkipWithError("raw exchange failed");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
}

void driver(benchmark::State& state) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  const std::string pipeName = "kvbench-np-" + std::to_string(::getpid());
  const std::u16string pipe(pipeName.begin(), pipeName.end());
  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"NamedPipes");
  listener->SetProperty(u"__ApplicationName", pipe.c_str());
  if (listener->StartListening() != 0) {
    state.SkipWithError("listen failed");
    m->Release();
    return;
  }
  for (auto _ : state) {
    Connection* c = nullptr;
    m->CreateConnection(&c);
    c->SetProperty(u"__DriverName", u"NamedPipes");
    c->SetProperty(u"__ApplicationName", pipe.c_str());
    bool ok = c->Connect() == 0;
    for (int i = 0; ok && i < kMessages; ++i) {
      Message* request = nullptr;
      c->CreateMessage(&request);
      request->InitRequest(3, 0);
      for (std::uint32_t w = 0; w < kBodyWords; ++w) request->addULong(1);
      std::uint32_t sequence = 0;
      request->GetSequenceNumber(&sequence);
      ok = c->SendMessage(request, true) >= 0;
      request->Release();
      Message* reply = nullptr;
      ok = ok && c->WaitForReply(sequence, &reply) >= 0;
      if (reply != nullptr) reply->Release();
    }
    c->Disconnect();
    c->Release();
    if (!ok) {
      state.SkipWithError("driver exchange failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kMessages);
  m->RemoveListener(listener);
  m->Release();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("npipe/driver", driver)
      ->Iterations(1)
      ->Repetitions(kvbench::kRepetitions)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("npipe/raw", raw)
      ->Iterations(1)
      ->Repetitions(kvbench::kRepetitions)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  kvbench::RatioReporter reporter;
  reporter.run_interleaved(&argc, argv);
  // The driver's work per message (a thread hop on each side, the protocol
  // layer's message objects, writes in 512-byte pieces) against the bare
  // exchange of the same bytes.
  reporter.ratio_line("10^4 round trips of 4 KB, driver / socketpair", "npipe/driver", "npipe/raw", 6);
  return reporter.exit_code();
}
