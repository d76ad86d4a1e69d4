#include "vm/dkv/smi.h"
#include "vm/dkv/smi_testing.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/net/net.h"
#include "platform/res/resources.h"

using namespace kvvm::smi;
using namespace kvvm::smi::testing;

namespace {

ServiceManager* manager() {
  ServiceManager* m = nullptr;
  smi_get_service_manager(&m);
  return m;
}

// The threads of this process once the receiving threads that an earlier
// test's ends let go of have ended (they are detached and end on their own):
// the count unchanged for 100 ms, 10 s at most.
int settled_thread_count() {
  int last = thread_count();
  for (int i = 0, same = 0; i < 2000 && same < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const int now = thread_count();
    same = now == last ? same + 1 : 0;
    last = now;
  }
  return last;
}

}  // namespace

TEST(GrowableArrayTest, GrowsByStepAndZeroFills) {
  GrowableArray<std::int32_t> a;
  *a.At(0) = 7;
  EXPECT_EQ(a.GetCapacity(), 15);
  EXPECT_EQ(a.GetCount(), 1);
  a.At(40);
  EXPECT_EQ(a.GetCapacity(), 45);
  EXPECT_EQ(a.GetCount(), 41);
  for (int i = 15; i < 45; ++i) EXPECT_EQ(*a.At(i), 0) << i;
  EXPECT_EQ(*a.At(0), 7);
  GrowableArray<std::int32_t> b;
  b.At(9);
  b.At(5);
  EXPECT_EQ(b.GetCount(), 10);
  EXPECT_EQ(b.Peek(10), nullptr);
}

TEST(LinkedListTest, CursorRemovesAndContinues) {
  int x[3] = {};
  LinkedList<int*> list;
  EXPECT_EQ(list.RemoveHead(), nullptr);
  for (int& v : x) list.AddTail(&v);
  ListCursor<int*> c(list);
  EXPECT_EQ(c.First(), &x[0]);
  EXPECT_EQ(c.RemoveCurrent(), &x[0]);
  EXPECT_EQ(c.Next(), &x[2]);
  EXPECT_EQ(list.GetCount(), 2);
  list.Insert(&x[0], nullptr, list.Head());
  EXPECT_EQ(list.RemoveHead(), &x[0]);
  EXPECT_EQ(list.RemoveHead(), &x[1]);
}

TEST(SmiMessageTest, HeaderAndTextEncoding) {
  Message* m = Message::Create();
  m->AddRef();
  ASSERT_EQ(m->InitReply(255, 0, 17, 0), 0);
  m->addString(nullptr);
  m->addString(u"");
  const auto bytes = frame(m);
  ASSERT_EQ(bytes.size(), 28u + 4 + 6);
  EXPECT_EQ(std::memcmp(bytes.data() + 2, "MIBLOB", 6), 0);
  EXPECT_EQ(bytes[9], 1);
  EXPECT_EQ(bytes[10], 0);
  EXPECT_EQ(bytes[11], 18);
  EXPECT_EQ(std::memcmp(bytes.data() + 12, "SMIMSG", 6), 0);
  const std::uint8_t header[] = {0x01, 0xFF, 0x00, 0x00, 0x00, 0x11};
  EXPECT_EQ(std::memcmp(bytes.data() + 18, header, 6), 0);
  const std::uint8_t body[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0};
  EXPECT_EQ(std::memcmp(bytes.data() + 28, body, sizeof body), 0);
  m->Release();
}

TEST(SmiMessageTest, ReceivedFrameParsesLazilyAndReadsBack) {
  Message* m = Message::Create();
  m->AddRef();
  m->InitRequest(4, 0);
  m->addLong(-5);
  m->addDouble(2.5);
  m->addString(u"abc");
  std::uint32_t sent = 0;
  m->GetSequenceNumber(&sent);
  EXPECT_NE(sent, 0u);
  Message* copy = received(frame(m));
  std::int32_t reply = 9, second = 9;
  EXPECT_EQ(copy->GetFlags(&reply, &second, nullptr), 0);
  EXPECT_EQ(reply, 0);
  EXPECT_EQ(second, 0);
  std::uint8_t service = 0;
  std::uint32_t sequence = 0;
  copy->GetServiceId(&service);
  copy->GetSequenceNumber(&sequence);
  EXPECT_EQ(service, 4);
  EXPECT_EQ(sequence, sent);
  MessageReader* r = nullptr;
  ASSERT_EQ(copy->GetReader(&r), 0);
  std::int32_t l = 0;
  double d = 0;
  char16_t* s = nullptr;
  EXPECT_EQ(r->GetLong(&l), 0);
  EXPECT_EQ(r->GetDouble(&d), 0);
  EXPECT_EQ(r->GetString(&s), 0);
  EXPECT_EQ(l, -5);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(std::u16string(s), u"abc");
  KvHeap_free(s);
  r->Release();
  copy->Release();

  Message* other = Message::Create();
  other->AddRef();
  other->InitRequest(4, 0);
  std::uint32_t next = 0;
  other->GetSequenceNumber(&next);
  EXPECT_NE(next, sent);
  other->Release();
  m->Release();
}

TEST(SmiMessageTest, BadHeaderIsRefusedByEveryAccessor) {
  Message* m = Message::Create();
  m->AddRef();
  m->InitRequest(1, 5);
  auto bytes = frame(m);
  m->Release();
  auto badMagic = bytes;
  badMagic[15] = 'X';
  Message* bad = received(badMagic);
  std::int32_t reply = 0, second = 0;
  std::uint8_t id = 0;
  std::uint32_t n = 0;
  MessageReader* r = nullptr;
  EXPECT_EQ(bad->GetFlags(&reply, &second, nullptr), SMI_E_MAGIC);
  EXPECT_EQ(bad->GetServiceId(&id), SMI_E_MAGIC);
  EXPECT_EQ(bad->GetSequenceNumber(&n), SMI_E_MAGIC);
  EXPECT_EQ(bad->GetReader(&r), SMI_E_MAGIC);
  EXPECT_EQ(r, nullptr);
  bad->Release();
  auto badLength = bytes;
  badLength[11] = 17;
  bad = received(badLength);
  EXPECT_EQ(bad->GetTimeStamp(&n), SMI_E_HEADERLENGTH);
  bad->Release();
}

TEST(SmiWaiterTest, NestedRequestsAndMultipleReplies) {
  Connection* c = nullptr;
  manager()->CreateConnection(&c);
  Waiter* w = c->GetWaiter();
  auto reply = [](std::uint32_t sequence, std::int32_t more) {
    Message* m = Message::Create();
    m->AddRef();
    m->InitReply(0, 0, sequence, more);
    return m;
  };
  w->Expect(5);
  w->Expect(6);
  Message* r5 = reply(5, 0);
  Message* r6a = reply(6, 1);
  Message* r6b = reply(6, 0);
  Message* stray = reply(99, 0);
  EXPECT_EQ(w->AddReply(5, 0, r5), 0);
  EXPECT_EQ(w->AddReply(99, 0, stray), SMI_S_NOTAWAITED);
  EXPECT_EQ(w->AddReply(6, 1, r6a), 0);
  EXPECT_EQ(w->AddReply(6, 0, r6b), 0);
  Message* got = nullptr;
  EXPECT_EQ(w->Wait(6, &got), 0);
  EXPECT_EQ(got, r6a);
  got->Release();
  EXPECT_EQ(w->Wait(6, &got), 0);
  EXPECT_EQ(got, r6b);
  got->Release();
  EXPECT_EQ(w->Wait(5, &got), 0);
  EXPECT_EQ(got, r5);
  got->Release();
  // A lost link wakes the waiter with a failure.
  w->Expect(7);
  w->CancelAll();
  EXPECT_EQ(w->Wait(7, &got), kvp::E_FAIL);
  EXPECT_EQ(got, nullptr);
  for (Message* m : {r5, r6a, r6b, stray}) m->Release();
  c->Release();
}

TEST(SmiManagerTest, DriverBindingAndErrors) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Connection* c = nullptr;
  m->CreateConnection(&c);
  DriverConnection* d = nullptr;
  EXPECT_EQ(m->CreateDriverConnection(u"lOcAl", c, &d), 0);
  ASSERT_NE(d, nullptr);
  d->Release();
  EXPECT_EQ(m->CreateDriverConnection(u"Nonesuch", c, &d), SMI_E_DRIVERNAME);
  EXPECT_EQ(c->GetErrorCode(), SMI_E_DRIVERNAME);
  EXPECT_EQ(c->GetErrorNumber(), 50);
  EXPECT_EQ(m->CreateDriverConnection(u"Nonesuch@libkv_no_such_driver.so", c, &d), SMI_E_DRIVERNAME);
  c->SetProperty(u"__drivername", u"Local");
  EXPECT_EQ(std::u16string(c->GetProperty(u"__DriverName", u"")), u"Local");
  c->Release();

  Listener* l = nullptr;
  m->CreateListener(&l);
  DriverListener* dl = nullptr;
  EXPECT_EQ(m->CreateDriverListener(u"Local", l, &dl), SMI_E_LISTENERDRIVER);
  EXPECT_EQ(dl, nullptr);
  m->RemoveListener(l);

  EXPECT_EQ(m->RegisterDriver(u"Extra", nullptr, nullptr), 0);
  EXPECT_EQ(m->RegisterDriver(u"EXTRA", nullptr, nullptr), SMI_S_DRIVERREPLACED);
  m->Release();
}

TEST(SmiManagerTest, ServiceSlotsFollowRegisteredIds) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Connection* c = nullptr;
  m->CreateConnection(&c);
  for (int id = 0; id < 3; ++id) EXPECT_EQ(c->GetServiceObject(id), nullptr);
  EXPECT_EQ(c->GetServiceObject(3), factory->last);
  EXPECT_EQ(c->GetServiceObject(9), nullptr);
  c->Release();
  m->Release();
}

TEST(SmiManagerTest, OneProcessManagerForConcurrentFirstCalls) {
  ServiceManager* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& s : seen) threads.emplace_back([&s] { smi_get_service_manager(&s); });
  for (auto& t : threads) t.join();
  for (auto* s : seen) EXPECT_EQ(s, manager());
}

TEST(SmiErrorTest, NumbersOfCodes) {
  EXPECT_EQ(smi_error_number(SMI_E_NOTCONNECTED), 57);
  EXPECT_EQ(smi_error_number(SMI_E_NOSERVER), 53);
  EXPECT_EQ(smi_error_number(SMI_E_MAGIC), 50);
  EXPECT_EQ(smi_error_number(static_cast<HRESULT>(0x80042017u)), 92);
  EXPECT_EQ(smi_error_number(0), 0);
}

TEST(SmiLocalTest, SynchronousRequestGetsItsReplyAtOnce) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Connection* c = nullptr;
  m->CreateConnection(&c);
  Message* early = nullptr;
  c->CreateMessage(&early);
  early->InitRequest(3, 0);
  EXPECT_EQ(c->SendMessage(early, false), SMI_E_NOTCONNECTED);
  EXPECT_EQ(c->GetErrorNumber(), 57);
  early->Release();
  EXPECT_EQ(c->Disconnect(), 0);

  c->SetProperty(u"__DriverName", u"Local");
  ASSERT_EQ(c->Connect(), 0);
  for (std::uint32_t n : {21u, 4u}) EXPECT_EQ(round_trip(c, n), n * 2);
  EXPECT_EQ(factory->last->requests, 2);

  // A request that cannot be served is answered by an error reply of
  // service 255 for its sequence number, carrying the code and its text:
  // one for a service id that nobody registered (the connection stays
  // usable), one after the connection stopped accepting.
  struct Refused {
    std::uint8_t service;
    HRESULT code;
    const char16_t* says;
  };
  for (const Refused& refused : {Refused{200, SMI_E_NOSERVICE, u"No service is registered for service id 200"},
                                 Refused{3, SMI_E_SHUTTINGDOWN, u"shutting down"}}) {
    if (refused.code == SMI_E_SHUTTINGDOWN) c->StopAccepting();
    Message* late = nullptr;
    c->CreateMessage(&late);
    late->InitRequest(refused.service, 0);
    std::uint32_t sequence = 0;
    late->GetSequenceNumber(&sequence);
    c->SendMessage(late, true);
    late->Release();
    Message* answer = nullptr;
    ASSERT_EQ(c->WaitForReply(sequence, &answer), 0);
    std::uint8_t service = 0;
    std::uint32_t answered = 0;
    answer->GetServiceId(&service);
    answer->GetSequenceNumber(&answered);
    EXPECT_EQ(service, 255);
    EXPECT_EQ(answered, sequence);
    MessageReader* r = nullptr;
    answer->GetReader(&r);
    std::uint32_t code = 0;
    r->GetULong(&code);
    EXPECT_EQ(code, static_cast<std::uint32_t>(refused.code));
    char16_t* text = nullptr;
    r->GetString(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::u16string(text).find(refused.says), std::u16string::npos);
    KvHeap_free(text);
    r->Release();
    answer->Release();
    if (refused.code == SMI_E_NOSERVICE) {
      EXPECT_EQ(round_trip(c, 5), 10u) << "still usable";
    }
  }
  EXPECT_EQ(factory->last->requests, 3);

  c->OnConnectionLost();
  EXPECT_EQ(factory->last->losses, 1);
  c->Release();
  m->Release();
}

namespace {

// A link whose peer goes away on the driver's own thread, which then spends
// a while in Disconnect, as a pipe does when it answers a close.
class LateLostLink final : public DriverConnection {
 public:
  std::int32_t GetErrorFormat(std::int32_t, char16_t*, std::int32_t) override { return 0; }
  HRESULT Connect(const ConnectRecord*) override { return 0; }
  HRESULT SetOwner(Connection*) override { return 0; }
  HRESULT Send(Message*) override { return 0; }
  HRESULT SetSink(ConnectionSink* sink) override {
    sink_ = sink;
    return 0;
  }
  HRESULT Disconnect() override {
    if (std::this_thread::get_id() == readerId.load()) {
      inDisconnect = true;
      // Long enough for the owner's last reference to go meanwhile.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return 0;
  }
  HRESULT WaitForDisconnect() override { return 0; }
  void PeerLeaves() {
    reader = std::thread([this] {
      readerId = std::this_thread::get_id();
      sink_->ConnectionLost();
    });
  }

  static LateLostLink* last;
  std::thread reader;
  std::atomic<std::thread::id> readerId{};
  std::atomic<bool> inDisconnect{false};

 private:
  ConnectionSink* sink_ = nullptr;
};
LateLostLink* LateLostLink::last = nullptr;

DriverConnection* late_lost_link(Connection*) {
  LateLostLink::last = new LateLostLink();
  LateLostLink::last->AddRef();
  LateLostLink::last->AddRef();  // the test's
  return LateLostLink::last;
}

}  // namespace

TEST(SmiConnectionTest, ALinkLostOnTheDriversThreadKeepsTheConnectionUntilItsDisconnectEnds) {
  ServiceManager* m = ServiceManager::CreateDetached();
  m->RegisterDriver(u"LateLost", late_lost_link, nullptr);
  Connection* c = nullptr;
  m->CreateConnection(&c);
  c->SetProperty(u"__DriverName", u"LateLost");
  ASSERT_EQ(c->Connect(), 0);
  LateLostLink* link = LateLostLink::last;
  link->PeerLeaves();
  for (int i = 0; i < 2000 && !link->inDisconnect.load(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(link->inDisconnect.load());
  // The last reference goes while the driver's thread is inside the
  // connection's Disconnect; the rest of that call must still find it.
  c->Release();
  link->reader.join();
  link->Release();
  m->Release();
}

namespace {

// What a LingeringService saw, kept outside it so that it can be read once
// the service is gone.
struct SlotProbe {
  std::atomic<bool> inside{false};      // the service is being asked
  std::atomic<bool> closed{false};      // the other thread's Close returned
  std::atomic<bool> gone{false};        // the service was freed
  std::atomic<bool> goneInside{false};  // ... while it was being asked
};

// A service that, asked IsIdle or told of a lost link, waits inside the call
// until another thread's Close of its connection has returned, then touches
// itself (AddressSanitizer sees a freed one) and notes whether it was freed.
class LingeringService final : public Service {
 public:
  explicit LingeringService(SlotProbe* probe) : probe_(probe) {}
  HRESULT ProcessRequest(Connection*, Message*) override { return 0; }
  void ConnectionLost(std::int32_t) override { Linger(); }
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override {
    Linger();
    return 1;
  }

 private:
  ~LingeringService() override { probe_->gone = true; }
  void Linger() {
    SlotProbe* probe = probe_;
    probe->inside = true;
    for (int i = 0; i < 2000 && !probe->closed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    probe->goneInside = probe->gone.load();
    ++asked_;
  }
  SlotProbe* probe_;
  int asked_ = 0;
};

}  // namespace

// The loops over a connection's services hold each one while they use it:
// a Close on another thread meanwhile clears the slot but does not free the
// service under the call.
TEST(SmiConnectionTest, AServiceAskedWhileAnotherThreadClosesTheConnectionOutlivesTheCall) {
  ServiceManager* m = ServiceManager::CreateDetached();
  struct Loop {
    const char* what;
    void (*run)(Connection*);
  } loops[] = {
      {"IsIdle",
       [](Connection* c) {
         std::uint32_t remaining = 9;
         EXPECT_EQ(c->IsIdle(0, &remaining), 1);
       }},
      {"OnConnectionLost", [](Connection* c) { c->OnConnectionLost(); }},
  };
  for (const Loop& loop : loops) {
    SCOPED_TRACE(loop.what);
    for (int round = 0; round < 20; ++round) {
      SlotProbe probe;
      Connection* c = nullptr;
      ASSERT_EQ(m->CreateConnection(&c), 0);
      auto* service = new LingeringService(&probe);
      service->AddRef();
      ASSERT_EQ(c->SetServiceObject(1, service), 0);
      service->Release();  // the slot holds the only reference
      std::thread asker([&] { loop.run(c); });
      std::thread closer([&] {
        for (int i = 0; i < 2000 && !probe.inside.load(); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        c->Close();
        probe.closed = true;
      });
      asker.join();
      closer.join();
      EXPECT_TRUE(probe.inside.load());
      EXPECT_FALSE(probe.goneInside.load()) << "round " << round;
      EXPECT_TRUE(probe.gone.load()) << "round " << round;
      EXPECT_EQ(c->GetServiceObject(1), nullptr);
      c->Release();
    }
  }
  m->Release();
}

namespace {

// Answers a request and then ends its connection, as a one-shot request's
// server end does; the service holds the connection's last reference.
class HangUpService final : public Service {
 public:
  explicit HangUpService(Connection* c, std::atomic<bool>* gone) : connection_(c), gone_(gone) { c->AddRef(); }
  HRESULT ProcessRequest(Connection* connection, Message* request) override {
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    Message* reply = nullptr;
    connection->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addULong(7);
    connection->SendMessage(reply, false);
    reply->Release();
    Listener* listener = connection->GetListener();
    connection->Disconnect();
    connection->Close();
    if (listener != nullptr) listener->RemoveConnection(connection);
    return 0;
  }
  void ConnectionLost(std::int32_t) override {}
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }

 private:
  ~HangUpService() override {
    connection_->Release();
    *gone_ = true;
  }
  Connection* connection_;
  std::atomic<bool>* gone_;
};

class HangUpFactory final : public ServiceFactory {
 public:
  HRESULT CreateServiceObject(Connection* connection, Service** out) override {
    auto* s = new HangUpService(connection, &gone);
    s->AddRef();
    *out = s;
    return 0;
  }
  std::atomic<bool> gone{false};
};

// Keeps the number of every request it is given, in arrival order; answers none.
class RecordingFactory final : public ServiceFactory {
 public:
  class Recorder final : public Service {
   public:
    explicit Recorder(RecordingFactory* owner) : owner_(owner) {}
    HRESULT ProcessRequest(Connection*, Message* request) override {
      MessageReader* r = nullptr;
      std::uint32_t n = 0;
      request->GetReader(&r);
      r->GetULong(&n);
      r->Release();
      std::unique_lock<std::mutex> hold(owner_->lock);
      owner_->numbers.push_back(n);
      owner_->arrived.notify_all();
      owner_->arrived.wait(hold, [this] { return owner_->open; });
      return 0;
    }
    void ConnectionLost(std::int32_t) override {}
    HRESULT Close(const char16_t*) override { return 0; }
    std::int32_t IsIdle(std::uint32_t) override { return 1; }

   private:
    RecordingFactory* owner_;
  };
  HRESULT CreateServiceObject(Connection*, Service** out) override {
    *out = new Recorder(this);
    (*out)->AddRef();
    return 0;
  }
  // Lets the requests held back go on.
  void Open() {
    {
      std::lock_guard<std::mutex> hold(lock);
      open = true;
    }
    arrived.notify_all();
  }
  // The numbers once count have arrived, or those that came within 10 s.
  std::vector<std::uint32_t> await(std::size_t count) {
    std::unique_lock<std::mutex> hold(lock);
    arrived.wait_for(hold, std::chrono::seconds(10), [&] { return numbers.size() >= count; });
    return numbers;
  }
  std::mutex lock;
  std::condition_variable arrived;
  std::vector<std::uint32_t> numbers;
  bool open = true;  // false: each request is held until Open
};

// A listening listener of the in-process driver under the name and a client
// connected to it.
void link_in_process(ServiceManager* m, const char16_t* driver, Listener** listener, Connection** client) {
  m->CreateListener(listener);
  (*listener)->SetProperty(u"__DriverName", driver);
  ASSERT_EQ((*listener)->StartListening(), 0);
  m->CreateConnection(client);
  (*client)->SetProperty(u"__DriverName", driver);
  ASSERT_EQ((*client)->Connect(), 0);
}

}  // namespace

TEST(SmiInprocTest, AServiceThatEndsItsConnectionWhileAnsweringLeavesItWholeUntilTheAnswerIsDone) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<HangUpFactory> factory;
  m->RegisterService(3, factory.get());
  Listener* listener = nullptr;
  Connection* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(link_in_process(m, u"Inproc", &listener, &client));
  EXPECT_EQ(round_trip(client, 1u), 7u);
  // The server end goes with its service, on its receiving thread, once the
  // request's processing is over (AddressSanitizer sees any later touch).
  for (int i = 0; i < 2000 && !factory->gone.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(factory->gone.load());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(listener->GetConnectionCount(), 0);
  // The client's own service holds its connection: closing lets it go.
  client->Close();
  client->Release();
  m->RemoveListener(listener);
  m->Release();
}

TEST(SmiInprocTest, ClientAndListenerOfOneProcessExchangeRequests) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Connection* client = nullptr;
  m->CreateConnection(&client);
  client->SetProperty(u"__DriverName", u"Loopback");
  EXPECT_EQ(client->Connect(), SMI_E_NOSERVER);
  EXPECT_EQ(client->GetErrorNumber(), 53);
  EXPECT_NE(client->GetErrorText().find(u"'Inproc'"), std::u16string::npos);

  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"Inproc");
  ASSERT_EQ(listener->StartListening(), 0);
  ASSERT_EQ(client->Connect(), 0);
  EXPECT_EQ(listener->GetConnectionCount(), 1);
  EchoService* server = factory->last;
  for (std::uint32_t n : {1u, 2u, 3u}) EXPECT_EQ(round_trip(client, n), n * 2);
  EXPECT_EQ(server->requests, 3);
  Statistics& st = client->GetStatistics();
  EXPECT_EQ(st.counters[6], 3u);
  EXPECT_EQ(st.counters[7], 3u);

  // Refused once listening stops, accepted again by the same listener.
  Connection* second = nullptr;
  m->CreateConnection(&second);
  second->SetProperty(u"__DriverName", u"Inproc");
  listener->StopListening();
  EXPECT_EQ(second->Connect(), SMI_E_NOSERVER);
  ASSERT_EQ(listener->StartListening(), 0);
  EXPECT_EQ(second->Connect(), 0);
  EXPECT_EQ(second->Connect(), SMI_E_CONNECTED);
  EXPECT_EQ(listener->GetConnectionCount(), 2);

  EXPECT_EQ(client->Disconnect(), 0);
  Message* after = nullptr;
  client->CreateMessage(&after);
  after->InitRequest(3, 0);
  EXPECT_EQ(client->SendMessage(after, false), SMI_E_NOTCONNECTED);
  after->Release();
  client->Release();
  second->Release();
  m->RemoveListener(listener);
  m->Release();
}

// Frames sent in a row without waiting for answers, the sender's disconnect
// right after the last: each send returns once the server end has taken its
// frame, so every one reaches the server, in the order sent and each as a
// message of its own, the last one after the link has ended.
TEST(SmiInprocTest, FramesSentInARowArriveInOrderAlsoWhenTheSenderDisconnectsRightAfter) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<RecordingFactory> factory;
  m->RegisterService(3, factory.get());
  Listener* listener = nullptr;
  Connection* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(link_in_process(m, u"Loopback", &listener, &client));
  constexpr std::uint32_t kFrames = 300;
  std::vector<std::uint32_t> sent;
  for (std::uint32_t n = 0; n < kFrames; ++n) {
    Message* frame = nullptr;
    ASSERT_EQ(client->CreateMessage(&frame), 0);
    frame->InitRequest(3, 0);
    frame->addULong(n * 7 + 1);
    EXPECT_EQ(client->SendMessage(frame, false), 0);
    frame->Release();
    sent.push_back(n * 7 + 1);
  }
  EXPECT_EQ(client->Disconnect(), 0);
  EXPECT_EQ(factory->await(kFrames), sent);
  EXPECT_EQ(client->GetStatistics().counters[6], kFrames);
  client->Release();
  m->RemoveListener(listener);
  m->Release();
}

// The server end's receiving thread is busy with a request: the next frame
// is handed over, and its send waits until that thread has taken it.
TEST(SmiInprocTest, ASendReturnsOnceTheOtherEndHasTakenTheFrame) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<RecordingFactory> factory;
  factory->open = false;
  m->RegisterService(3, factory.get());
  Listener* listener = nullptr;
  Connection* client = nullptr;
  ASSERT_NO_FATAL_FAILURE(link_in_process(m, u"Loopback", &listener, &client));
  auto send = [client](std::uint32_t n) {
    Message* frame = nullptr;
    client->CreateMessage(&frame);
    frame->InitRequest(3, 0);
    frame->addULong(n);
    const HRESULT hr = client->SendMessage(frame, false);
    frame->Release();
    return hr;
  };
  EXPECT_EQ(send(1), 0);
  EXPECT_EQ(factory->await(1), std::vector<std::uint32_t>{1});
  std::atomic<bool> returned{false};
  std::thread second([&] {
    EXPECT_EQ(send(2), 0);
    returned = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(returned.load()) << "returned before the frame was taken";
  factory->Open();
  second.join();
  EXPECT_EQ(factory->await(2), (std::vector<std::uint32_t>{1, 2}));
  EXPECT_EQ(client->Disconnect(), 0);
  client->Release();
  m->RemoveListener(listener);
  m->Release();
}

TEST(SmiInprocTest, TheClientsDisconnectEndsTheReceivingThreadsOfBothEnds) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"Loopback");
  ASSERT_EQ(listener->StartListening(), 0);
  const int before = settled_thread_count();
  Connection* client = nullptr;
  m->CreateConnection(&client);
  client->SetProperty(u"__DriverName", u"Loopback");
  ASSERT_EQ(client->Connect(), 0);
  EXPECT_EQ(thread_count(), before + 2);
  EXPECT_EQ(round_trip(client, 5), 10u);
  EXPECT_EQ(client->Disconnect(), 0);
  EXPECT_TRUE(eventually([&] { return thread_count() == before; })) << thread_count() << " threads, " << before
                                                                       << " before the connect";
  client->Release();
  m->RemoveListener(listener);
  m->Release();
}

namespace {

// The transport connection's side of an in-process end, with no room for a
// message: every copy made for it fails.
class RoomlessSink final : public ConnectionSink {
 public:
  Message* CreateMessage(std::uint32_t) override {
    ++asked;
    askedOn = std::this_thread::get_id();
    return nullptr;
  }
  HRESULT MessageReceived(Message*) override {
    ++received;
    return 0;
  }
  void ConnectionLost() override {}
  std::atomic<int> asked{0};
  std::atomic<int> received{0};
  std::atomic<std::thread::id> askedOn{};
};

// Takes every link offered, for the given connection, onto the sink.
class TakingListenerSink final : public ListenerSink {
 public:
  TakingListenerSink(Connection* owner, ConnectionSink* sink) : owner_(owner), sink_(sink) {}
  std::int32_t ConnectionAccepted(DriverConnection* driver) override {
    driver->AddRef();
    driver->SetOwner(owner_);
    driver->SetSink(sink_);
    taken = driver;
    return 1;
  }
  DriverConnection* taken = nullptr;

 private:
  Connection* owner_;
  ConnectionSink* sink_;
};

}  // namespace

// The server end cannot copy what the client hands over: the copy's failure
// is recorded on the server's connection, the frame is dropped, the sender
// goes on, and the server end's receiving thread ends (a later send does not
// wait for it).
TEST(SmiInprocTest, AFailedCopyDropsTheFrameReleasesTheSenderAndEndsTheReceivingThread) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Listener* listener = nullptr;
  Connection* serverSide = nullptr;
  Connection* clientSide = nullptr;
  m->CreateListener(&listener);
  m->CreateConnection(&serverSide);
  m->CreateConnection(&clientSide);
  RoomlessSink serverSink;
  RoomlessSink clientSink;
  TakingListenerSink accept(serverSide, &serverSink);
  DriverListener* inproc = nullptr;
  ASSERT_EQ(m->CreateDriverListener(u"Inproc", listener, &inproc), 0);
  inproc->SetSink(&accept);
  ASSERT_EQ(inproc->Listen(nullptr), 0);
  DriverConnection* client = nullptr;
  ASSERT_EQ(m->CreateDriverConnection(u"Inproc", clientSide, &client), 0);
  client->SetOwner(clientSide);
  client->SetSink(&clientSink);
  const int before = settled_thread_count();
  ASSERT_EQ(client->Connect(nullptr), 0);
  ASSERT_NE(accept.taken, nullptr);
  EXPECT_EQ(thread_count(), before + 2);

  for (int send = 0; send < 2; ++send) {
    Message* frame = Message::Create();
    frame->AddRef();
    frame->InitRequest(3, 0);
    frame->addULong(9);
    EXPECT_EQ(client->Send(frame), 0);
    frame->Release();
    if (send == 0) {
      EXPECT_EQ(serverSide->GetErrorCode(), SMI_E_OUTOFMEMORY);
      EXPECT_NE(serverSink.askedOn.load(), std::this_thread::get_id()) << "copied on the receiving thread";
      EXPECT_TRUE(eventually([&] { return thread_count() == before + 1; })) << thread_count() << " threads";
    }
  }
  EXPECT_EQ(serverSink.asked.load(), 1) << "the second frame found no receiving thread";
  EXPECT_EQ(serverSink.received.load(), 0);
  const Statistics& st = serverSide->GetStatistics();
  EXPECT_EQ(st.counters[7], 1u);
  EXPECT_EQ(st.counters[10], 0u) << "no bytes were taken";

  EXPECT_EQ(client->Disconnect(), 0);
  EXPECT_TRUE(eventually([&] { return thread_count() == before; })) << thread_count() << " threads";
  accept.taken->Release();
  client->Release();
  inproc->StopListening();
  inproc->SetSink(nullptr);
  inproc->Release();
  clientSide->Release();
  serverSide->Release();
  m->RemoveListener(listener);
  m->Release();
}

TEST(SmiInprocTest, AnOlderListenerLetGoLeavesTheNewerOneListening) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Listener* older = nullptr;
  Listener* newer = nullptr;
  m->CreateListener(&older);
  m->CreateListener(&newer);
  for (Listener* l : {older, newer}) {
    l->SetProperty(u"__DriverName", u"Inproc");
    ASSERT_EQ(l->StartListening(), 0);
  }
  // As when the older one's last server connection ends after the newer one started.
  m->RemoveListener(older);
  Connection* client = nullptr;
  m->CreateConnection(&client);
  client->SetProperty(u"__DriverName", u"Inproc");
  ASSERT_EQ(client->Connect(), 0);
  EXPECT_EQ(newer->GetConnectionCount(), 1);
  EXPECT_EQ(round_trip(client, 4), 8u);
  // The newer one stopping stops the in-process connects.
  EXPECT_EQ(client->Disconnect(), 0);
  newer->StopListening();
  EXPECT_EQ(client->Connect(), SMI_E_NOSERVER);
  client->Release();
  m->RemoveListener(newer);
  m->Release();
}

TEST(SmiErrorTest, MessagesOfCodes) {
  struct Case {
    HRESULT code;
    std::initializer_list<ErrorArg> args;
    const char16_t* text;
    std::int32_t number;
  };
  const Case cases[] = {
      {SMI_E_NOTCONNECTED, {}, u"This connection object is not connected to a server.", 57},
      {SMI_E_NOSERVER, {u"Inproc"}, u"The server 'Inproc' could not be located. It was probably not started.", 53},
      {SMI_E_MAGIC, {}, u"Distributed Service Error: E06 General error. ReasonCode(8004212E).", 50},
      {SMI_E_DRIVERNAME, {u"Nonesuch", 0x1Au},
       u"Distributed Service Error: E19 Unsupported driver name, 'Nonesuch'. (1A)", 50},
      {static_cast<HRESULT>(0x80042017u), {u"__UserId"}, u"Required property E24 Missing property '__UserId'. (0) is missing.",
       92},
      {SMI_E_NOSERVICE, {200u, 0x402u},
       u"Distributed Service Error: E25 No service is registered for service id 200 on this connection. (402)", 50},
  };
  for (const Case& c : cases) {
    Error e;
    e.Set(c.code, c.args);
    EXPECT_EQ(e.Text(), c.text);
    EXPECT_EQ(e.Number(), c.number);
  }
  Error ok;
  ok.Set(SMI_S_NOTAWAITED);
  EXPECT_TRUE(ok.Text().empty());
  EXPECT_EQ(ok.Number(), 0);
}

TEST(SmiPropertyListTest, OptionListsAndOrbArguments) {
  PropertyList p;
  ASSERT_EQ(p.SetOptionList(u"__Options", u"a=1, b=two"), 0);
  EXPECT_EQ(std::u16string(p.GetProperty(u"A", u"")), u"1");
  EXPECT_EQ(std::u16string(p.GetProperty(u"b", u"")), u"two");
  ASSERT_EQ(p.SetOptionList(u"__Options", u"a=3"), 0);
  EXPECT_EQ(p.GetPropertyInt(u"a", 0), 3);
  EXPECT_EQ(p.GetProperty(u"b", nullptr), nullptr);
  EXPECT_EQ(p.SetOptionList(u"__Options", u"c='x y', d 4, e=5"), kvp::E_FAIL);
  EXPECT_EQ(std::u16string(p.GetProperty(u"c", u"")), u"x y");
  EXPECT_EQ(p.GetProperty(u"e", nullptr), nullptr);
  EXPECT_EQ(p.GetProperty(u"a", nullptr), nullptr);
  p.SetProperty(u"n", u"-12x");
  EXPECT_EQ(p.GetPropertyInt(u"n", 0), -12);

  PropertyList orb;
  std::int32_t count = -1;
  const char16_t** args = nullptr;
  EXPECT_EQ(orb.GetOrbArguments(&count, &args), 0);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(args, nullptr);
  orb.SetProperty(u"ORBhost", u"x");
  orb.SetProperty(u"Other", u"y");
  ASSERT_EQ(orb.GetOrbArguments(&count, &args), 0);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::u16string(args[0]), u"-ORBhost");
  EXPECT_EQ(std::u16string(args[1]), u"x");
  EXPECT_EQ(args[2], nullptr);
  PropertyList::FreeArguments(args);
}

TEST(SmiListenerTest, WatchdogPassClosesIdleConnections) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Listener* listener = nullptr;
  m->CreateListener(&listener);
  EXPECT_EQ(listener->StopListening(), 0);
  listener->SetProperty(u"__DriverName", u"Nonesuch");
  EXPECT_EQ(listener->StartListening(), SMI_E_LISTENERDRIVER);
  listener->SetProperty(u"__DriverName", u"Inproc");
  ASSERT_EQ(listener->StartListening(60000), 0);
  EXPECT_TRUE(listener->WatchdogRunning());

  Connection* quiet = nullptr;
  m->CreateConnection(&quiet);
  quiet->SetProperty(u"__DriverName", u"Inproc");
  ASSERT_EQ(quiet->Connect(), 0);
  EchoService* quietServer = factory->last;
  Connection* quietServerConnection = factory->lastConnection;
  // Never used since it was accepted: idle.
  EXPECT_EQ(listener->CheckIdleConnections(), 60000u);
  EXPECT_EQ(quietServer->closes, 1);

  Connection* busy = nullptr;
  m->CreateConnection(&busy);
  busy->SetProperty(u"__DriverName", u"Inproc");
  ASSERT_EQ(busy->Connect(), 0);
  EchoService* busyServer = factory->last;
  EXPECT_EQ(round_trip(busy, 1), 2u);
  const std::uint32_t wait = listener->CheckIdleConnections();
  EXPECT_GE(wait, 10000u);
  EXPECT_LE(wait, 60000u);
  EXPECT_EQ(busyServer->closes, 0);
  EXPECT_EQ(quietServer->closes, 2);

  Connection* found = nullptr;
  ASSERT_EQ(listener->FindConnection(quietServerConnection->GetId(), &found), 0);
  EXPECT_EQ(found, quietServerConnection);
  found->Release();
  EXPECT_EQ(listener->FindConnection(busy->GetId() + 100000, &found), kvp::E_FAIL);

  EXPECT_EQ(listener->StopListening(), 0);
  EXPECT_FALSE(listener->WatchdogRunning());
  quiet->Release();
  busy->Release();
  m->RemoveListener(listener);
  m->Release();
}

TEST(SmiManagerTest, DriverBoundFromNamedLibrary) {
  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  Connection* first = nullptr;
  m->CreateConnection(&first);
  first->SetProperty(u"__DriverName", u"Echo@kvdkvtestdriver.dll");
  ASSERT_EQ(first->Connect(), 0) << kvp::text::to_utf8(first->GetErrorText());
  EXPECT_EQ(round_trip(first, 8), 16u);
  // The name alone now finds the registered entry.
  Connection* second = nullptr;
  m->CreateConnection(&second);
  second->SetProperty(u"__DriverName", u"ECHO");
  ASSERT_EQ(second->Connect(), 0);
  EXPECT_EQ(round_trip(second, 5), 10u);
  first->Release();
  second->Release();
  m->Release();
}

TEST(SmiShippedTest, VirtualMachineExportsTheManagerAndHoldsTheTexts) {
  void* vm = ::dlopen(KVVM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(vm, nullptr) << ::dlerror();
  using Get = kvp::HRESULT (*)(ServiceManager**);
  auto get = reinterpret_cast<Get>(::dlsym(vm, "smi_get_service_manager"));
  ASSERT_NE(get, nullptr);
  ServiceManager* shipped = nullptr;
  EXPECT_EQ(get(&shipped), 0);
  EXPECT_NE(shipped, nullptr);
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(get));
  for (std::uint32_t id : {20550u, 20557u, 20592u, 26001u, 26019u, 26024u, 26025u}) {
    bool found = false;
    kvp::res::find_string(module, id, &found);
    EXPECT_TRUE(found) << id;
  }
}

namespace {

// A port of 127.0.0.1 that nothing listens on, chosen by the system and
// held (bound, not listening: a connect to it is refused) until release, just
// before the test listens on it. A port let go at once could be handed to
// another test process running meanwhile, whose client would then reach this
// test's listener, or whose listener this test's client.
class ReservedPort {
 public:
  ReservedPort() {
    namespace net = kvp::net;
    socket_ = net::socket(net::AF_INET, net::SOCK_STREAM, 0);
    net::SockAddrIn a;
    a.address = net::hton32(0x7F000001);
    net::bind(socket_, a);
    net::get_sock_name(socket_, &a);
    const std::string text = std::to_string(net::ntoh16(a.port));
    text_.assign(text.begin(), text.end());
  }
  ~ReservedPort() { release(); }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;

  const char16_t* text() const { return text_.c_str(); }
  const std::u16string& str() const { return text_; }
  void release() {
    if (socket_ != kvp::net::INVALID_SOCKET) kvp::net::close_socket(socket_);
    socket_ = kvp::net::INVALID_SOCKET;
  }

 private:
  kvp::net::SOCKET socket_ = kvp::net::INVALID_SOCKET;
  std::u16string text_;
};

}  // namespace

TEST(SmiWinsockTest, ClientAndListenerExchangeRequestsOverTcp) {
  // The base library's trace texts are those of the shipped library.
  void* vm = ::dlopen(KVVM_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(vm, nullptr) << ::dlerror();
  char folder[] = "/tmp/kvsmiwsXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string logHost = std::string(folder) + "/client.log";
  const std::u16string traceOptions =
      u"SmiCalls=1,RefCount=1,Log='" + kvp::file::from_host_path(logHost).value_or(u"") + u"'";

  ServiceManager* m = ServiceManager::CreateDetached();
  Held<EchoFactory> factory;
  m->RegisterService(3, factory.get());
  ReservedPort port;

  Connection* client = nullptr;
  m->CreateConnection(&client);
  ASSERT_EQ(client->SetTraceOptions(traceOptions.c_str()), 0);
  client->SetProperty(u"__DriverName", u"winsock");
  client->SetProperty(u"__Location", u"127.0.0.1");
  client->SetProperty(u"__ApplicationName", port.text());
  // Nothing listens yet: the refused connect names the service.
  EXPECT_EQ(client->Connect(), SMI_E_NOSERVER);
  EXPECT_NE(client->GetErrorText().find(u"'" + port.str() + u"'"), std::u16string::npos);

  Listener* listener = nullptr;
  m->CreateListener(&listener);
  listener->SetProperty(u"__DriverName", u"Winsock");
  listener->SetProperty(u"__Location", u"127.0.0.1");
  listener->SetProperty(u"__ApplicationName", port.text());
  port.release();
  ASSERT_EQ(listener->StartListening(), 0) << std::string(listener->GetErrorText().begin(), listener->GetErrorText().end());
  ASSERT_EQ(client->Connect(), 0);
  for (std::uint32_t n : {7u, 300000u}) EXPECT_EQ(round_trip(client, n), n * 2);
  EXPECT_EQ(factory->last->requests, 2);
  EXPECT_EQ(listener->GetConnectionCount(), 1);
  Statistics& st = client->GetStatistics();
  EXPECT_EQ(st.counters[6], 2u);
  EXPECT_EQ(st.counters[7], 2u);
  EXPECT_EQ(client->Disconnect(), 0);
  EXPECT_EQ(round_trip(client, 1), ~0u);
  EXPECT_EQ(client->GetErrorCode(), SMI_E_NOTCONNECTED);

  // A driver error of its own numbers is a communications error.
  Connection* lost = nullptr;
  m->CreateConnection(&lost);
  lost->SetProperty(u"__DriverName", u"Winsock");
  lost->SetProperty(u"__Location", u"999.1.1.1");
  lost->SetProperty(u"__ApplicationName", port.text());
  EXPECT_EQ(lost->Connect(), SMI_E_COMMS);
  EXPECT_EQ(lost->GetErrorNumber(), 52);
  lost->Release();

  client->Release();
  m->RemoveListener(listener);
  m->Release();

  // The driver's own trace lines reach the connection's log.
  std::ifstream in(logHost, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string narrow;
  for (std::size_t i = 0; i < bytes.size(); i += 2) narrow += bytes[i];
  EXPECT_NE(narrow.find("WSD05"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("SMI03 Connection("), std::string::npos);
  std::remove(logHost.c_str());
  rmdir(folder);
  ::dlclose(vm);
}

// Answers each request with the number of 32-bit values its body holds, as
// the receiving end reads them, and the number of them that are not 1, 2,
// 3 and on, as sent.
class CountingService final : public Service {
 public:
  HRESULT ProcessRequest(Connection* connection, Message* request) override {
    MessageReader* r = nullptr;
    std::uint32_t sequence = 0, n = 0, value = 0;
    request->GetSequenceNumber(&sequence);
    request->GetReader(&r);
    std::uint32_t wrong = 0;
    while (r->GetULong(&value) >= 0) wrong += value != ++n;
    r->Release();
    Message* reply = nullptr;
    connection->CreateMessage(&reply);
    reply->InitReply(3, 0, sequence, 0);
    reply->addULong(n);
    reply->addULong(wrong);
    const HRESULT hr = connection->SendMessage(reply, false);
    reply->Release();
    return hr;
  }
  void ConnectionLost(std::int32_t) override {}
  HRESULT Close(const char16_t*) override { return 0; }
  std::int32_t IsIdle(std::uint32_t) override { return 1; }
};

using CountingFactory = ServiceFactoryOf<CountingService>;

// A received frame holds what was sent and no more: the bytes that the
// receiving message reserved for it do not read as further values, and a
// frame received into a heap block that held other bytes reads as sent.
TEST(SmiDriversTest, AReceivedBodyEndsWhereTheSentOneEnded) {
  ReservedPort port;
  for (const char16_t* driver : {u"Inproc", u"Winsock"}) {
    SCOPED_TRACE(std::string(driver, driver + std::char_traits<char16_t>::length(driver)));
    ServiceManager* m = ServiceManager::CreateDetached();
    Held<CountingFactory> factory;
    m->RegisterService(3, factory.get());
    Listener* listener = nullptr;
    m->CreateListener(&listener);
    listener->SetProperty(u"__DriverName", driver);
    listener->SetProperty(u"__Location", u"127.0.0.1");
    listener->SetProperty(u"__ApplicationName", port.text());
    if (std::u16string(driver) == u"Winsock") port.release();
    ASSERT_EQ(listener->StartListening(), 0);
    Connection* client = nullptr;
    m->CreateConnection(&client);
    client->SetProperty(u"__DriverName", driver);
    client->SetProperty(u"__Location", u"127.0.0.1");
    client->SetProperty(u"__ApplicationName", port.text());
    ASSERT_EQ(client->Connect(), 0);
    for (std::uint32_t values : {0u, 1u, 3u, 70000u}) {
      for (std::uint32_t size : {300000u, 600000u}) {  // the receiving room is taken from blocks like these
        void* dirty = KvHeap_malloc(size);
        std::memset(dirty, 0xEE, size);
        KvHeap_free(dirty);
      }
      Message* request = nullptr;
      client->CreateMessage(&request);
      request->InitRequest(3, 0);
      for (std::uint32_t i = 0; i < values; ++i) request->addULong(i + 1);
      std::uint32_t sequence = 0;
      request->GetSequenceNumber(&sequence);
      ASSERT_GE(client->SendMessage(request, true), 0);
      request->Release();
      Message* reply = nullptr;
      ASSERT_GE(client->WaitForReply(sequence, &reply), 0);
      MessageReader* r = nullptr;
      reply->GetReader(&r);
      std::uint32_t counted = ~0u, wrong = ~0u;
      EXPECT_EQ(r->GetULong(&counted), 0);
      EXPECT_EQ(counted, values);
      EXPECT_EQ(r->GetULong(&wrong), 0);
      EXPECT_EQ(wrong, 0u);
      r->Release();
      reply->Release();
    }
    EXPECT_EQ(client->Disconnect(), 0);
    client->Release();
    m->RemoveListener(listener);
    m->Release();
  }
}

namespace {

// A counted object whose count lines can be held up: the first release's
// line waits until a second release on another thread has ended.
struct Held final : RefCounted {
  struct Shared {
    std::mutex lock;
    std::condition_variable changed;
    bool firstWaiting = false;
    bool secondLined = false;  // the second release wrote its line while it still held its reference
    bool deleted = false;
  };
  explicit Held(Shared* shared) : shared_(shared) {}
  ~Held() override {
    const std::lock_guard<std::mutex> hold(shared_->lock);
    shared_->deleted = true;
    shared_->changed.notify_all();
  }
  void CountChanged(bool added, std::uint32_t count) override {
    if (added) return;
    std::unique_lock<std::mutex> hold(shared_->lock);
    if (!shared_->firstWaiting) {
      shared_->firstWaiting = true;
      shared_->changed.notify_all();
      shared_->changed.wait(hold, [&] { return shared_->deleted || shared_->secondLined; });
      // The object must still be there.
      lines_ += 1;
      return;
    }
    if (count != 0) shared_->secondLined = true;
    shared_->changed.notify_all();
  }
  Shared* shared_;
  std::uint32_t lines_ = 0;
};

TEST(SmiRefCountTest, ACountLineIsWrittenWhileTheReleaseStillHoldsItsReference) {
  Held::Shared shared;
  auto* object = new Held(&shared);
  object->AddRef();
  object->AddRef();
  std::thread first([object] { object->Release(); });
  {
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.changed.wait(hold, [&] { return shared.firstWaiting; });
  }
  std::thread second([object] { object->Release(); });
  first.join();
  second.join();
  EXPECT_TRUE(shared.deleted);
}

}  // namespace
