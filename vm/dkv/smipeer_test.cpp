// The transport over the Winsock binding against peers on loopback: a raw
// Python peer that packs its frames itself (testdata/smi_peer.py), and fifty
// clients of the transport at once. The listener binds 127.0.0.1, port 0;
// the test finds the port it was given. Every wait ends after 10 seconds and
// every peer process is ended by its pid.
#include "vm/dkv/smi.h"
#include "vm/dkv/smi_testing.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/blob/kvblob.h"
#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/heap/kvheap.h"

extern char** environ;

using namespace kvvm::smi;
using namespace kvvm::smi::testing;

namespace {

constexpr auto kWait = std::chrono::seconds(10);

// The ports of this process's listening TCP sockets on IPv4.
std::set<std::uint16_t> listening_ports() {
  std::set<std::uint16_t> ports;
  for (int fd = 0; fd < 4096; ++fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int accepting = 0;
    socklen_t size = sizeof accepting;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &size) != 0 || !accepting) continue;
    sockaddr_in address{};
    size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0 && address.sin_family == AF_INET) {
      ports.insert(ntohs(address.sin_port));
    }
  }
  return ports;
}

// A Winsock listener of a manager of its own on 127.0.0.1, port 0, with the
// factory's service under id 3; port() is the one it was given, 0 when it
// did not listen.
class Listening {
 public:
  explicit Listening(ServiceFactory* factory) : manager_(ServiceManager::CreateDetached()) {
    manager_->RegisterService(3, factory);
    manager_->CreateListener(&listener_);
    listener_->SetProperty(u"__DriverName", u"Winsock");
    listener_->SetProperty(u"__Location", u"127.0.0.1");
    listener_->SetProperty(u"__ApplicationName", u"0");
    const std::set<std::uint16_t> before = listening_ports();
    if (listener_->StartListening() != 0) return;
    for (std::uint16_t p : listening_ports())
      if (!before.count(p)) port_ = p;
  }
  ~Listening() {
    manager_->RemoveListener(listener_);
    manager_->Release();
  }
  std::uint16_t port() const { return port_; }
  ServiceManager* manager() const { return manager_; }
  Listener* listener() const { return listener_; }

 private:
  ServiceManager* manager_;
  Listener* listener_ = nullptr;
  std::uint16_t port_ = 0;
};

// What the Python peer sends in every request to service 3, in this order.
struct EveryKind {
  static constexpr std::uint8_t kByte = 0xAB;
  static constexpr std::uint16_t kUShort = 0xBEEF;
  static constexpr std::int16_t kShort = -2;
  static constexpr std::uint32_t kULong = 0xDEADBEEFu;
  static constexpr std::int32_t kLong = -123456;
  static constexpr float kFloat = 1.5f;
  static constexpr double kDouble = -2.25;
  static constexpr char16_t kChar = 0x0416;
  static constexpr const char16_t* kText = u"h\u00e9llo";
  static constexpr SHDEC kDecimal = {{1234, 0, 0}, 0, SHDEC_NEGATIVE, 2};
  static constexpr std::uint8_t kBlob[] = {0x00, 0xFF, 0x7F};
  static constexpr SHTime kWhen = {250000, 124, 1, 29, 13, 45, 7};
};

// Reads a value of every kind, checks each against what the peer meant, and
// answers with the values it read, written back in the same order.
class EveryKindService final : public Service {
 public:
  HRESULT ProcessRequest(Connection* connection, Message* request) override {
    MessageReader* r = nullptr;
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    if (request->GetReader(&r) < 0) return SMI_E_BADHEADER;
    std::uint8_t b = 0;
    std::int32_t flag = 0, l = 0;
    std::uint16_t us = 0;
    std::int16_t s = 0;
    std::uint32_t ul = 0;
    float f = 0;
    double d = 0;
    char16_t c = 0;
    char16_t* text = nullptr;
    char16_t* none = reinterpret_cast<char16_t*>(1);
    SHDEC dec{};
    shBinary* blob = nullptr;
    SHTime when{};
    const bool read = r->GetByte(&b) >= 0 && r->GetBool(&flag) >= 0 && r->GetUShort(&us) >= 0 &&
                      r->GetShort(&s) >= 0 && r->GetULong(&ul) >= 0 && r->GetLong(&l) >= 0 &&
                      r->GetFloat(&f) >= 0 && r->GetDouble(&d) >= 0 && r->GetChar(&c) >= 0 &&
                      r->GetString(&text) >= 0 && r->GetString(&none) >= 0 && r->GetDecimal(&dec) >= 0 &&
                      r->GetShBlob(&blob) >= 0 && r->GetDateTime(&when) >= 0;
    r->Release();
    const auto* bytes = blob != nullptr ? reinterpret_cast<const std::uint8_t*>(blob + 1) : nullptr;
    const bool meant = read && b == EveryKind::kByte && flag == 1 && us == EveryKind::kUShort &&
                       s == EveryKind::kShort && ul == EveryKind::kULong && l == EveryKind::kLong &&
                       f == EveryKind::kFloat && d == EveryKind::kDouble && c == EveryKind::kChar && text &&
                       std::u16string(text) == EveryKind::kText && none == nullptr &&
                       std::memcmp(&dec, &EveryKind::kDecimal, sizeof dec) == 0 && blob->count == 3 &&
                       std::memcmp(bytes, EveryKind::kBlob, 3) == 0 &&
                       std::memcmp(&when, &EveryKind::kWhen, 11) == 0;
    if (!meant) ++misread;
    Message* reply = nullptr;
    connection->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addByte(b);
    reply->addBool(flag);
    reply->addUShort(us);
    reply->addShort(s);
    reply->addULong(ul);
    reply->addLong(l);
    reply->addFloat(f);
    reply->addDouble(d);
    reply->addChar(c);
    reply->addString(text);
    reply->addString(none);
    reply->addDecimal(dec);
    reply->addShBlob(blob);
    reply->addDateTime(when);
    const HRESULT hr = connection->SendMessage(reply, false);
    reply->Release();
    if (text != nullptr) KvHeap_free(text);
    if (blob != nullptr) KvHeap_free(blob);
    ++answered;
    return hr;
  }
  void ConnectionLost(std::int32_t) override {}
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }

  std::atomic<int> misread{0};
  std::atomic<int> answered{0};
};

// Makes one service for every connection; counts what they did.
template <class ServiceType>
class CountingFactory final : public ServiceFactory {
 public:
  HRESULT CreateServiceObject(Connection*, Service** out) override {
    auto* made = new ServiceType();
    made->AddRef();
    made->AddRef();
    {
      std::lock_guard<std::mutex> hold(lock_);
      made_.push_back(made);
    }
    *out = made;
    return 0;
  }
  template <typename F>
  int sum(F field) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (ServiceType* s : made_) n += (s->*field).load();
    return n;
  }
  ~CountingFactory() {
    for (ServiceType* s : made_) s->Release();
  }

 private:
  std::mutex lock_;
  std::vector<ServiceType*> made_;
};


}  // namespace

// A peer that knows only the frame layout: it reads a body of every value
// kind back, gets an error reply for a service nobody registered, and a frame
// with a wrong magic byte takes neither its connection nor the listener down.
TEST(SmiPeerTest, ARawPythonPeerExchangesFramesWithAWinsockListener) {
  Held<CountingFactory<EveryKindService>> factory;
  Listening listening(factory.get());
  ASSERT_NE(listening.port(), 0) << "listening on a port of its own";
  std::string output;
  const int status = run_python({KV_SMI_PEER_SCRIPT, std::to_string(listening.port())}, kWait, &output);
  EXPECT_EQ(status, 0) << output;
  for (const char* step : {"ok every value kind read back", "ok error reply header", "ok error reply code",
                           "ok the connection stays usable", "ok a bad frame gets no answer",
                           "ok its connection still answers", "ok the other connection still answers",
                           "ok the listener takes a new connection"}) {
    EXPECT_NE(output.find(std::string(step) + "\n"), std::string::npos) << step << "\n" << output;
  }
  // The error reply carries the text of its code.
  Error expected;
  expected.Set(SMI_E_NOSERVICE, {200u, 0x402u});
  const std::u16string text = expected.Text();
  EXPECT_NE(output.find("error-text " + std::string(text.begin(), text.end()) + "\n"), std::string::npos) << output;
  EXPECT_EQ(factory->sum(&EveryKindService::misread), 0) << "every value read as the peer meant it";
  EXPECT_EQ(factory->sum(&EveryKindService::answered), 5);
}

// Fifty clients of the transport, twenty synchronous requests each, at once:
// every reply answers its own request.
TEST(SmiPeerTest, FiftyClientsOverWinsockGetTheirOwnReplies) {
  constexpr int kClients = 50;
  constexpr int kRequests = 20;
  Held<CountingFactory<EchoService>> factory;
  Listening listening(factory.get());
  ASSERT_NE(listening.port(), 0);
  const std::string portText = std::to_string(listening.port());
  const std::u16string port(portText.begin(), portText.end());
  std::vector<Connection*> clients(kClients, nullptr);
  for (Connection*& c : clients) {
    listening.manager()->CreateConnection(&c);
    c->SetProperty(u"__DriverName", u"Winsock");
    c->SetProperty(u"__Location", u"127.0.0.1");
    c->SetProperty(u"__ApplicationName", port.c_str());
  }
  std::atomic<int> matched{0}, finished{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int k = 0; k < kClients; ++k) {
    threads.emplace_back([&, k] {
      if (clients[k]->Connect() == 0) {
        for (std::uint32_t i = 0; i < kRequests; ++i) {
          const std::uint32_t n = static_cast<std::uint32_t>(k) * 1000u + i;
          if (round_trip(clients[k], n) == 2 * n) ++matched;
        }
      }
      ++finished;
    });
  }
  // A client that is still waiting when the time is up is woken by its
  // disconnect, which ends its waits.
  while (finished.load() < kClients && std::chrono::steady_clock::now() - start < kWait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const bool inTime = finished.load() == kClients;
  if (!inTime) {
    for (Connection* c : clients) c->OnConnectionLost();
  }
  for (std::thread& t : threads) t.join();
  EXPECT_TRUE(inTime) << "all clients finished within the wait";
  EXPECT_EQ(matched.load(), kClients * kRequests);
  std::printf("%d clients x %d requests over Winsock loopback: %.3f s, %.0f requests/s\n", kClients, kRequests,
              elapsed, kClients * kRequests / elapsed);
  for (Connection* c : clients) {
    c->Disconnect();
    c->Release();
  }
  EXPECT_EQ(factory->sum(&EchoService::requests), kClients * kRequests);
}
