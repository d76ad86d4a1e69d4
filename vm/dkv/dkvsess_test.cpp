// The session service of a server: a client of the same process creates its
// session and an object there, is refused what it may not do, lists its
// connection and disconnects, through the in-process transport.
#include "vm/dkv/dkvsess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/heap/kvheap.h"
#include "platform/clock/clock.h"
#include "platform/kernel/kernel.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"

using namespace kvvm::dkv;
using kvvm::smi::Listener;
using kvvm::smi::ServiceManager;

namespace {

using obtest::log;

class Made final : public OB_OBJECT_BASE {};
std::vector<Made*> g_made;
std::atomic<std::uint32_t> g_createdOn{0};

bool made_class(ob_this*, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
  if (std::u16string(name) != u"counter") return false;
  *g = 0;
  *cw = 0x4001;
  return true;
}
void* make_made(ob_this*, std::uint16_t, std::uint16_t) {
  g_createdOn = kvp::kernel::current_thread_id();
  auto* m = new Made;
  g_made.push_back(m);
  return static_cast<OB_OBJECT*>(m);
}

const kvp::GUID kQueue = {0x1234, 0x5678, 0x9ABC, {1, 2, 3, 4, 5, 6, 7, 8}};

class SessionServer : public obtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    g_made.clear();
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    seams_.fn_runtime_destroy = [](ob_this* c) {
      ob_mgr_terminate(c);
      log().add("runtime_destroyed");
    };
    calls_ = kvvm::rt::call_seams();
    calls_.global_class = made_class;
    calls_.create_instance = make_made;
    previousCalls_ = kvvm::rt::install_call_seams(&calls_);
    c_ = make();
    const char16_t* libs[] = {u"Q:\\app.kvd"};
    ob_set_liblist(c_, libs, 1, 0);
    ob_set_default_appl(c_, u"Q:\\app.kvd", u"app");
    ASSERT_EQ(ob_register_session_thread(c_), 1);

    manager_ = ServiceManager::CreateDetached();
    ASSERT_EQ(dkv_register_session_service(manager_), 0);
    ASSERT_EQ(dkv_register_session_service(manager_), 0);  // once
    manager_->CreateListener(&listener_);
    listener_->SetProperty(u"__DriverName", u"Inproc");
    ASSERT_EQ(listener_->StartListening(), 0);
  }
  void TearDown() override {
    // The owner of a client connection closes it: that ends its services.
    for (Connection* c : clients_) {
      c->Close();
      c->Release();
    }
    manager_->RemoveListener(listener_);
    manager_->Release();
    OB_PROCESS_MGR* m = nullptr;
    ob_get_process_mgr(&m);
    // A session that ended with its link has left the manager, but its
    // thread may still be ending it with this fixture's seams: each session
    // made is waited for.
    const std::size_t sessions = std::max(m->sessionCount(), sessionsMade_);
    ob_destroy_process_mgr();
    while (log().count("runtime_destroyed") < sessions) {
      if (!log().wait_for("runtime_destroyed")) break;
    }
    kvvm::ob::delete_process_mgr();
    ob_mgr_terminate(c_);
    kvvm::rt::install_call_seams(previousCalls_);
    for (Made* k : g_made) delete k;
    ContextTest::TearDown();
  }

  Connection* Client() {
    Connection* c = nullptr;
    manager_->CreateConnection(&c);
    c->SetProperty(u"__DriverName", u"Inproc");
    EXPECT_EQ(c->Connect(), 0);
    clients_.push_back(c);
    return c;
  }
  // Sends the request that write makes and gives its reply (null when none came).
  Message* Ask(Connection* c, const std::function<HRESULT(Message*)>& write) {
    Message* request = nullptr;
    c->CreateMessage(&request);
    EXPECT_GE(write(request), 0);
    std::uint32_t sequence = 0;
    request->GetSequenceNumber(&sequence);
    const HRESULT sent = c->SendMessage(request, true);
    request->Release();
    Message* reply = nullptr;
    if (sent < 0 || c->WaitForReply(sequence, &reply) < 0) return nullptr;
    return reply;
  }
  // The session's reply to CREATE_SESSION.
  HRESULT CreateSession(Connection* c, std::uint32_t* id, std::uint8_t* privilege) {
    Message* reply = Ask(c, [](Message* m) { return dkv_write_create_session(kQueue, m, u"ada", u"pw", u"db", 3); });
    if (reply == nullptr) return kvp::E_FAIL;
    const HRESULT hr = dkv_read_session_reply(reply, id, privilege, c);
    reply->Release();
    if (hr >= 0) ++sessionsMade_;
    return hr;
  }
  // A new client with a session of its own, and the service that session
  // runs in, held for the caller (who releases it); null when none came.
  SessionService* ClientWithHeldService(Connection** client) {
    *client = Client();
    std::uint32_t session = 0;
    std::uint8_t privilege = 0;
    if (CreateSession(*client, &session, &privilege) != 0) return nullptr;
    kvvm::smi::Service* held = nullptr;
    Listener::Cursor cursor(listener_);
    for (Connection* c = cursor.First(); c != nullptr && held == nullptr; c = cursor.Next())
      held = c->HeldServiceObject(0);
    return static_cast<SessionService*>(held);
  }
  HRESULT CreateInstance(Connection* c, const char16_t* className, std::uint32_t* id) {
    Message* reply = Ask(c, [&](Message* m) { return dkv_write_create_instance(kQueue, m, className); });
    if (reply == nullptr) return kvp::E_FAIL;
    const HRESULT hr = dkv_read_instance_reply(reply, id, c);
    reply->Release();
    return hr;
  }
  HRESULT Result(Connection* c, const std::function<HRESULT(Message*)>& write) {
    Message* reply = Ask(c, write);
    if (reply == nullptr) return kvp::E_FAIL;
    const HRESULT hr = dkv_read_result_reply(reply, c);
    reply->Release();
    return hr;
  }
  static std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }
  static bool Has(Connection* c, const char16_t* text) { return c->GetErrorText().find(text) != std::u16string::npos; }
  // The listener's connections once the server has ended those that go.
  std::int32_t ConnectionsSettled(std::int32_t expected) {
    for (int i = 0; i < 20000 && listener_->GetConnectionCount() != expected; ++i) kvp::kernel::sleep_ms(1);
    return listener_->GetConnectionCount();
  }

  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;
  ob_this* c_ = nullptr;
  ServiceManager* manager_ = nullptr;
  Listener* listener_ = nullptr;
  std::vector<Connection*> clients_;
  std::size_t sessionsMade_ = 0;
};

TEST_F(SessionServer, AClientGetsASessionAndObjectsThereAndEndsIt) {
  Connection* client = Client();
  std::uint32_t instance = 0;
  // Nothing may come before the session.
  EXPECT_EQ(CreateInstance(client, u"counter", &instance), DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E15 There is no session"));

  std::uint32_t session = 0;
  std::uint8_t privilege = 0;
  ASSERT_EQ(CreateSession(client, &session, &privilege), 0);
  EXPECT_NE(session, 0u);
  EXPECT_EQ(privilege, 1);  // an application without connectionbegin accepts everyone
  EXPECT_EQ(CreateSession(client, &session, &privilege), DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E16 There is already a session"));

  ASSERT_EQ(CreateInstance(client, u"counter", &instance), 0) << Narrow(client->GetErrorText());
  EXPECT_NE(instance, 0u);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_NE(g_createdOn.load(), kvp::kernel::current_thread_id()) << "made in the session's thread";
  EXPECT_EQ(CreateInstance(client, u"nosuch", &instance), DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E10 Could not find class 'nosuch'"));

  // Its own connection is listed, with the local time of its last request;
  // stopping needs an administrator.
  constexpr std::int64_t kAsked = 1773500966;  // 2026-03-14 15:09:26 UTC
  kvp::clock::set_fixed_time(kAsked, 535);
  Message* info = Ask(client, [](Message* m) { return dkv_write_get_connection_info(m, 1); });
  kvp::clock::clear_fixed_time();
  ASSERT_NE(info, nullptr);
  ConnectionInfoList records;
  EXPECT_EQ(dkv_read_info_reply(info, &records, client), 0);
  info->Release();
  ASSERT_EQ(records.GetCount(), 1);
  kvp::SYSTEMTIME local{};
  ASSERT_TRUE(kvp::clock::to_local_time(kAsked, 535, &local));
  const SHTime& last = records.Head()->item->lastRequestTime;
  EXPECT_EQ(last.year + 1900, local.wYear);
  EXPECT_EQ(last.month + 1, local.wMonth);
  EXPECT_EQ(last.day, local.wDay);
  EXPECT_EQ(last.hour, local.wHour);
  EXPECT_EQ(last.minute, local.wMinute);
  EXPECT_EQ(last.second, local.wSecond);
  EXPECT_EQ(records.Head()->item->connectionName.rfind(u"Connection:", 0), 0u);
  EXPECT_EQ(records.Head()->item->userId, u"ada");
  EXPECT_EQ(records.Head()->item->connectString, u"db");
  EXPECT_EQ(records.Head()->item->requestCount, 6);
  dkv_free_connection_infos(&records);
  EXPECT_EQ(Result(client, [](Message* m) { return dkv_write_stop_server(kQueue, m, 1); }), DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E17 Administrator authority"));
  EXPECT_EQ(Result(client, [](Message* m) { return dkv_write_stop_connect(kQueue, m, u"Connection:1", 0); }),
            DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E17"));
  EXPECT_EQ(listener_->GetConnectionCount(), 1);

  // Requests the server does not know, or of another stream version.
  EXPECT_EQ(Result(client, [](Message* m) { return dkv_write_request_header(m, DKV_LOOKUP_FUNCTION, 0); }),
            DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E01 An internal error"));
  EXPECT_EQ(Result(client,
                   [](Message* m) {
                     HRESULT hr = m->InitRequest(0, 0);
                     m->addUShort(12);
                     for (const char* p = "SESNSRVC"; *p; ++p) m->addByte(static_cast<std::uint8_t>(*p));
                     m->addByte(1);
                     m->addByte(DKV_DISCONNECT);
                     return hr;
                   }),
            DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"E09 The version of the message is not recognized (01)"));
  // An object request has no marshaller here: refused, not run.
  EXPECT_EQ(Result(client,
                   [&](Message* m) {
                     HRESULT hr = dkv_write_request_header(m, DKV_INVOKE, 0);
                     m->addString(u"{00000000-0000-0000-0000-000000000000}");
                     m->addULong(instance);
                     return hr;
                   }),
            DKV_E_REMOTEERROR);
  EXPECT_EQ(Result(client,
                   [&](Message* m) {
                     HRESULT hr = dkv_write_request_header(m, DKV_SET_PROPERTY, 0);
                     m->addString(u"x");
                     m->addULong(0xDEAD);
                     return hr;
                   }),
            DKV_E_REMOTEERROR);
  EXPECT_TRUE(Has(client, u"Object instance does not exist"));

  // DISCONNECT is answered, then the server ends the session and its link.
  EXPECT_EQ(Result(client, [](Message* m) { return dkv_write_disconnect(kQueue, m); }), 0);
  EXPECT_EQ(ConnectionsSettled(0), 0);
}

// The connection list reads a session's link on another connection's thread
// while the session may end on its own: the record is made from the link as
// it was, or none once the link is gone. Each round ends a session under a
// reader that makes records without pause.
TEST_F(SessionServer, AConnectionsRecordIsMadeOrRefusedWhileItsSessionEnds) {
  for (int round = 0; round < 40; ++round) {
    Connection* client = nullptr;
    SessionService* service = ClientWithHeldService(&client);
    ASSERT_NE(service, nullptr) << round;
    std::atomic<bool> reading{false};
    std::int32_t made = 0;
    std::thread reader([&] {
      while (DKV_ConnectionInfo* info = service->MakeInfo()) {
        EXPECT_EQ(info->userId, u"ada");
        delete info;
        ++made;
        reading = true;
      }
      reading = true;
    });
    while (!reading) std::this_thread::yield();
    EXPECT_EQ(Result(client, [](Message* m) { return dkv_write_disconnect(kQueue, m); }), 0) << round;
    reader.join();
    EXPECT_GT(made, 0) << round;
    EXPECT_EQ(service->MakeInfo(), nullptr) << round;
    service->Release();
    ASSERT_EQ(ConnectionsSettled(0), 0) << round;
  }
}

// The listener's watchdog asks a connection's service whether it is idle on
// its own thread, while the session may end on the connection's: each round
// ends a session under a thread that asks without pause.
TEST_F(SessionServer, ASessionIsAskedWhetherItIsIdleWhileItEnds) {
  for (int round = 0; round < 40; ++round) {
    Connection* client = nullptr;
    SessionService* service = ClientWithHeldService(&client);
    ASSERT_NE(service, nullptr) << round;
    std::atomic<bool> asking{false};
    std::atomic<bool> stop{false};
    std::thread asker([&] {
      while (!stop) {
        service->IsIdle(0);
        asking = true;
      }
    });
    while (!asking) std::this_thread::yield();
    EXPECT_EQ(Result(client, [](Message* m) { return dkv_write_disconnect(kQueue, m); }), 0) << round;
    const std::int32_t settled = ConnectionsSettled(0);
    stop = true;
    asker.join();
    EXPECT_EQ(service->IsIdle(0), 1) << round;
    service->Release();
    ASSERT_EQ(settled, 0) << round;
  }
}

TEST_F(SessionServer, TheListenersEndClosesSessionsAndTellsTheirClients) {
  Connection* first = Client();
  Connection* second = Client();
  std::uint32_t session = 0;
  std::uint8_t privilege = 0;
  ASSERT_EQ(CreateSession(first, &session, &privilege), 0);
  ASSERT_EQ(CreateSession(second, &session, &privilege), 0);
  EXPECT_EQ(listener_->GetConnectionCount(), 2);
  // The forced end runs in each session, which sends its client the notice;
  // the client's service then refuses further requests.
  auto* service = static_cast<SessionService*>(first->GetServiceObject(0));
  ASSERT_NE(service, nullptr);
  EXPECT_TRUE(service->accepting());
  listener_->CloseAllConnections();
  EXPECT_EQ(ConnectionsSettled(0), 0);
  for (int i = 0; i < 20000 && service->accepting(); ++i) kvp::kernel::sleep_ms(1);
  EXPECT_FALSE(service->accepting());
}

}  // namespace
