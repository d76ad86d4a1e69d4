// A client session of this process connects to a listener through the
// in-process transport, creates an object in its server session and calls
// it through the remote object that stands for it; failures come back as
// errors, and a disconnect asked for during a call waits for its end.
#include "vm/dkv/remote/dkvconn.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "vm/dkv/dkvsess.h"
#include "vm/dkv/remote/dkvsslcb.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obsession.h"

using namespace kvvm::dkv;

extern "C" {
std::int32_t DKVCreateConnectObject(ob_this*, std::uint32_t);
std::int32_t DKVDestroyConnectObject(ob_this*, std::uint32_t);
std::int32_t DKVDriverNameSet(ob_this*, std::uint32_t);
std::int32_t DKVDriverNameGet(ob_this*, std::uint32_t);
std::int32_t DKVDriverErrorStrGet(ob_this*, std::uint32_t);
std::int32_t DKVConnectToRemote(ob_this*, std::uint32_t);
std::int32_t DKVDisconnectRemote(ob_this*, std::uint32_t);
std::int32_t DKVCreateInstance(ob_this*, std::uint32_t);
std::int32_t DKVRemoteServerStopListen(ob_this*, std::uint32_t);
std::int32_t DKVLookup(ob_this*, std::uint32_t);
std::int32_t DKVGetConnectionInfo(ob_this*, std::uint32_t);
}

namespace {

using obtest::log;

// The server's objects: "add" sums two longs, "note" records its text,
// "hold" first lets the test act in the calling session, "boom" fails.
class Served final : public OB_OBJECT_BASE {
 public:
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    destroyed = true;
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override;
  bool destroyed = false;
};

std::vector<Served*> g_served;
std::atomic<std::uint32_t> g_ranOn{0};
std::u16string g_noted;
// What "hold" does in the calling session while the call waits.
std::function<void()> g_during;

bool served_class(ob_this*, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
  if (std::u16string(name) != u"counter") return false;
  *g = 0;
  *cw = 0x4001;
  return true;
}
ob_this* g_server = nullptr;  // the server session's context
void* make_served(ob_this* c, std::uint16_t, std::uint16_t) {
  g_server = c;
  auto* s = new Served;
  g_served.push_back(s);
  return static_cast<OB_OBJECT*>(s);
}

// A request of the calling session's own call: it runs while that call waits.
class During final : public OB_REQUEST {
 public:
  kvp::HRESULT execute(ob_this*) override {
    if (g_during) g_during();
    log().add("during");
    return 0;
  }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }
};

ob_this* g_client = nullptr;
kvp::GUID g_callId{};

std::int32_t Served::invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                                   OT_DATA_NODE* args, OT_DATA_NODE* result) {
  g_ranOn = kvp::kernel::current_thread_id();
  const std::u16string n = name;
  if (n == u"add" && count == 2) {
    *result = {args[0].value + args[1].value, 0x1D00, OT_LONG};
    return 0;
  }
  if (n == u"note" && count == 1) {
    g_noted = ot_ptr<char16_t>(&args[0]);
    log().add("noted");
    return 0;
  }
  if (n == u"incr" && count == 1 && ot_is_refpkt(&args[0])) {
    // As a script routine's call does, the by-reference packet goes with the call.
    auto* packet = ot_ptr<OB_REFPKT>(&args[0]);
    static_cast<OT_DATA_NODE*>(packet->target)->value += 1;
    ot_free_refpak(g_server, packet);
    return 0;
  }
  if (n == u"hold") {
    auto* r = new During;
    r->setCallId(g_callId);
    ob_add_request(g_client, r);
    r->Release();
    // A call back into the caller is answered before this call is.
    log().wait_for("during");
    *result = {7, 0x1D00, OT_LONG};
    return 0;
  }
  return static_cast<std::int32_t>(0x80004005u);
}

class RemoteObjects : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    g_served.clear();
    g_noted.clear();
    g_during = nullptr;
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    // Constructors and destructors have no script.
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return 0x00040C51; };
    seams_.fn_runtime_destroy = [](ob_this* c) {
      ob_mgr_terminate(c);
      log().add("runtime_destroyed");
    };
    calls_ = kvvm::rt::call_seams();
    calls_.global_class = served_class;
    calls_.create_instance = make_served;
    previousCalls_ = kvvm::rt::install_call_seams(&calls_);
    // The client knows the class from its library.
    kvbuild::Group counter = obtest::user_group(u"counter");
    // The script's connection object: the object behind it in field 1.
    kvbuild::Group conn = obtest::user_group(u"u_conn");
    for (const char16_t* f : {u"__reserved", u"__connection"}) {
      kvbuild::Field field;
      field.name = f;
      field.type = f[2] == u'r' ? u"integer" : u"unsignedlong";
      conn.classes[0].fields.push_back(field);
    }
    start({counter, conn});
    ob_set_default_appl(s_, kLib, u"app");
    ASSERT_EQ(ob_register_session_thread(s_), 1);
    g_client = s_;
    session_ = ob_get_local_classes(s_);

    smi_get_service_manager(&manager_);
    ASSERT_EQ(dkv_register_session_service(manager_), 0);
    manager_->CreateListener(&listener_);
    listener_->SetProperty(u"__DriverName", u"Inproc");
    ASSERT_EQ(listener_->StartListening(), 0);
  }
  void TearDown() override {
    for (DKV_ConnectionInterface* c : connections_) {
      c->close();
      c->Release();
    }
    manager_->RemoveListener(listener_);
    obtest::end_process_sessions();
    kvvm::rt::install_call_seams(previousCalls_);
    for (Served* s : g_served) delete s;
    ClassTest::TearDown();
  }

  // A client connection over the driver, not connected yet.
  DKV_ClientConnection* Client(const char16_t* driver = u"Inproc") {
    auto* connect = new ConnectObject(session_, nullptr);
    connect->AddRef();
    connect->setProperty(u"__DriverName", driver);
    auto* c = static_cast<DKV_ClientConnection*>(dkv_make_client_connection(session_, connect, nullptr));
    connect->Release();
    c->AddRef();
    connections_.push_back(c);
    return c;
  }
  static std::string Text(DKV_ConnectionInterface* c) {
    const char16_t* t = nullptr;
    c->getErrorText(&t);
    return std::string(t, t + std::char_traits<char16_t>::length(t));
  }
  std::int32_t ConnectionsSettled(std::int32_t expected) {
    for (int i = 0; i < 20000 && listener_->GetConnectionCount() != expected; ++i) kvp::kernel::sleep_ms(1);
    return listener_->GetConnectionCount();
  }
  OT_DATA_NODE Long(std::int32_t v) { return {static_cast<std::uintptr_t>(v), 0x1D00, OT_LONG}; }
  OT_DATA_NODE Text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // A built-in of the connection object called on the instance.
  OT_DATA_NODE Call(OB_OBJECT* instance, std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    ot_set_arglist(s_, args_.empty() ? nullptr : args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, instance);
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  std::vector<OT_DATA_NODE> args_;

  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;
  OB_LOCAL_SESSION* session_ = nullptr;
  kvvm::smi::ServiceManager* manager_ = nullptr;
  kvvm::smi::Listener* listener_ = nullptr;
  std::vector<DKV_ConnectionInterface*> connections_;
};

TEST_F(RemoteObjects, AClientConnectsCreatesAnObjectAndCallsItInTheServersSession) {
  // The connect object's default for the protocol's drivers is this client.
  {
    auto* connect = new ConnectObject(session_, nullptr);
    connect->AddRef();
    DKV_ConnectionInterface* made = default_connect_calls().protocol_client(session_, connect, nullptr);
    ASSERT_NE(made, nullptr);
    made->AddRef();
    void* admin = nullptr;
    EXPECT_EQ(made->QueryInterface(IID_DKV_CLIENT_CONNECTION, &admin), 0);
    EXPECT_EQ(admin, made);
    made->Release();
    connect->Release();
  }

  DKV_ClientConnection* c = Client();
  std::int32_t connected = 1;
  c->isConnected(&connected);
  EXPECT_EQ(connected, 0);
  ASSERT_EQ(c->connectToServer(), 0) << Text(c);
  c->isConnected(&connected);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(c->privilege(), 1);
  EXPECT_EQ(c->connectToServer(), static_cast<HRESULT>(0x8004200Au)) << "connected already";
  EXPECT_EQ(listener_->GetConnectionCount(), 1) << "the first session stays";

  OB_OBJECT* object = nullptr;
  ASSERT_EQ(c->createInstance(u"counter", nullptr, &object, 0), 0) << Text(c);
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(object);
  ASSERT_NE(remote, nullptr);
  ASSERT_EQ(g_served.size(), 1u);
  const char16_t* name = nullptr;
  remote->getClassName(&name);
  EXPECT_EQ(std::u16string(name), u"counter");
  EXPECT_EQ(c->channel()->attachedCount(), 1u);

  OT_DATA_NODE args[2] = {Long(40), Long(2)};
  OT_DATA_NODE result{};
  ASSERT_EQ(object->invokeDynamic(nullptr, 0, u"add", 2, args, &result), 0) << Text(c);
  EXPECT_EQ(result.type, OT_LONG);
  EXPECT_EQ(result.value, 42u);

  // A by-reference argument changed by the called routine comes back.
  OT_DATA_NODE counter = Long(6);
  OT_DATA_NODE byRefArg{ot_word(ot_build_simple_refpak(s_, &counter, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_LONG};
  ASSERT_EQ(object->invokeDynamic(nullptr, 0, u"incr", 1, &byRefArg, &result), 0) << Text(c);
  EXPECT_EQ(counter.value, 7u);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&byRefArg));
  EXPECT_NE(g_ranOn.load(), kvp::kernel::current_thread_id()) << "run in the server session's thread";
  EXPECT_EQ(c->callsInProgress(), 0);

  // A posted call is not awaited; a by-reference argument is refused before
  // anything is sent.
  OT_DATA_NODE text{ot_word(ob_dup_string(s_, u"hello")), 0x0D00, OT_STRING};
  ASSERT_EQ(object->invokeDynamicAsync(nullptr, 0, u"note", 1, &text), 0) << Text(c);
  EXPECT_EQ(c->callsInProgress(), 0);
  ASSERT_TRUE(log().wait_for("noted"));
  EXPECT_EQ(g_noted, u"hello");
  OT_DATA_NODE byRef{0, OT_STYLE_REFPKT | 0x0C00, OT_LONG};
  EXPECT_LT(object->invokeDynamicAsync(nullptr, 0, u"note", 1, &byRef), 0);
  EXPECT_EQ(log().count("noted"), 1u);

  // The destruction reaches the server's object; the disconnect ends the
  // server's session and its link.
  ASSERT_EQ(object->destroy(0, 0), 0) << Text(c);
  EXPECT_TRUE(g_served[0]->destroyed);
  EXPECT_EQ(c->channel()->attachedCount(), 0u);
  EXPECT_EQ(c->disconnectServer(), 0) << Text(c);
  c->isConnected(&connected);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(ConnectionsSettled(0), 0);
}

TEST_F(RemoteObjects, FailuresComeBackAsErrorsOfTheConnection) {
  DKV_ClientConnection* c = Client();
  OB_OBJECT* object = nullptr;
  EXPECT_EQ(c->createInstance(u"counter", nullptr, &object, 0), static_cast<HRESULT>(0x80042007u));
  EXPECT_NE(Text(c).find("not connected"), std::string::npos) << Text(c);
  EXPECT_EQ(c->stopServer(), static_cast<HRESULT>(0x80042007u));

  ASSERT_EQ(c->connectToServer(), 0) << Text(c);
  EXPECT_LT(c->createInstance(u"nosuch", nullptr, &object, 0), 0);
  EXPECT_EQ(object, nullptr);
  EXPECT_NE(Text(c).find("nosuch"), std::string::npos) << Text(c);
  EXPECT_EQ(c->stopServer(), DKV_E_ADMIN) << "an ordinary client";
  ConnectionInfoList records;
  EXPECT_EQ(c->getConnectionInfo(&records), 0) << Text(c);
  EXPECT_EQ(records.GetCount(), 1);
  dkv_free_connection_infos(&records);

  // A call that fails on the server fails here, and the connection goes on.
  ASSERT_EQ(c->createInstance(u"counter", nullptr, &object, 0), 0) << Text(c);
  OT_DATA_NODE result{};
  EXPECT_LT(object->invokeDynamic(nullptr, 0, u"boom", 0, nullptr, &result), 0);
  OT_DATA_NODE args[2] = {Long(1), Long(2)};
  ASSERT_EQ(object->invokeDynamic(nullptr, 0, u"add", 2, args, &result), 0) << Text(c);
  EXPECT_EQ(result.value, 3u);

  // The local driver sends nothing: objects are made here, and the
  // administrative requests are refused.
  DKV_ClientConnection* local = Client(u"lOcAl");
  ASSERT_EQ(local->connectToServer(), 0) << Text(local);
  EXPECT_TRUE(local->local());
  EXPECT_EQ(listener_->GetConnectionCount(), 1);
  OB_OBJECT* here = nullptr;
  ASSERT_EQ(local->createInstance(u"counter", nullptr, &here, 0), 0) << Text(local);
  EXPECT_EQ(OB_OBJECT_REMOTE::of(here), nullptr);
  EXPECT_EQ(g_served.size(), 1u) << "no server object for it";
  ob_destroy_obinst(s_, here);
  EXPECT_EQ(local->stopServer(), static_cast<HRESULT>(0x80042012u));
  EXPECT_EQ(local->getConnectionInfo(&records), static_cast<HRESULT>(0x80042012u));
}

TEST_F(RemoteObjects, ADisconnectAskedForDuringACallRunsWhenTheCallEnds) {
  DKV_ClientConnection* c = Client();
  ASSERT_EQ(c->connectToServer(), 0) << Text(c);
  OB_OBJECT* object = nullptr;
  ASSERT_EQ(c->createInstance(u"counter", nullptr, &object, 0), 0) << Text(c);
  // While "hold" runs on the server, the client session runs a request of
  // its own call: it asks for the disconnect, which must wait.
  std::int32_t connectedDuring = 0, callsDuring = 0;
  g_during = [&] {
    EXPECT_EQ(c->disconnectServer(), 0);
    c->isConnected(&connectedDuring);
    callsDuring = c->callsInProgress();
  };
  ob_queue_new_request_id(s_, &g_callId);
  OT_DATA_NODE result{};
  ASSERT_EQ(object->invokeDynamic(nullptr, 0, u"hold", 0, nullptr, &result), 0) << Text(c);
  EXPECT_EQ(log().count("during"), 1u);
  EXPECT_EQ(connectedDuring, 1);
  EXPECT_EQ(callsDuring, 1);
  EXPECT_EQ(result.value, 7u) << "the call's reply was taken";
  g_during = nullptr;
  // Then the disconnect ran: the remote object is gone with the channel.
  std::int32_t connected = 1;
  c->isConnected(&connected);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(ConnectionsSettled(0), 0);
}

TEST_F(RemoteObjects, AScriptsConnectionObjectConnectsAndCreatesARemoteObjectThroughItsBuiltIns) {
  std::uint16_t group = 0;
  const ob_class_hndl connClass = ob_global_reference(s_, u"u_conn", &group);
  OB_OBJECT* conn = ob_create_obinst(s_, connClass);
  ASSERT_NE(conn, nullptr);
  Call(conn, DKVCreateConnectObject, {});
  auto* connect = static_cast<DKV_ConnectionInterface*>(ob_get_ptr_field(s_, conn, 1));
  ASSERT_NE(connect, nullptr);
  EXPECT_EQ(Call(conn, DKVRemoteServerStopListen, {}).value, 50u) << "not the protocol's client yet";
  EXPECT_EQ(Call(conn, DKVGetConnectionInfo, {Long(0)}).value, 0u) << "no server lists connections yet";
  Call(conn, DKVDriverNameSet, {Text(u"Inproc")});
  OT_DATA_NODE name = Call(conn, DKVDriverNameGet, {});
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&name)), u"Inproc");
  ot_free_out_node(s_, &name);
  OT_DATA_NODE text = Call(conn, DKVDriverErrorStrGet, {});
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&text)), u"") << "no error yet";
  ot_free_out_node(s_, &text);

  OT_DATA_NODE code = Call(conn, DKVConnectToRemote, {});
  EXPECT_EQ(code.type, OT_LONG);
  ASSERT_EQ(code.value, 0u);
  auto* client = static_cast<DKV_ConnectionInterface*>(ob_get_ptr_field(s_, conn, 1));
  void* admin = nullptr;
  ASSERT_EQ(client->QueryInterface(IID_DKV_CLIENT_CONNECTION, &admin), 0) << "the client took the connect object's place";
  EXPECT_EQ(listener_->GetConnectionCount(), 1);
  EXPECT_NE(Call(conn, DKVRemoteServerStopListen, {}).value, 0u) << "an ordinary client may not stop the server";

  // createinstance(ref counter variable): the declared class is created there.
  std::uint16_t counterGroup = 0;
  const ob_class_hndl counter = ob_global_reference(s_, u"counter", &counterGroup);
  OT_DATA_NODE variable{0, 0x0D01, ob_class_hndl_class(counter)};
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &variable, ob_class_hndl_group(counter));
  ASSERT_NE(packet, nullptr);
  OT_DATA_NODE byRef{ot_word(packet), static_cast<std::uint16_t>(OT_STYLE_REFPKT | 0x0C00), ob_class_hndl_class(counter)};
  code = Call(conn, DKVCreateInstance, {byRef});
  ASSERT_EQ(code.value, 0u);
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(&variable));
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(g_served.size(), 1u);
  OT_DATA_NODE args[2] = {Long(20), Long(22)};
  OT_DATA_NODE result{};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"add", 2, args, &result), 0);
  EXPECT_EQ(result.value, 42u);

  EXPECT_EQ(Call(conn, DKVDisconnectRemote, {}).value, 0u);
  EXPECT_EQ(ConnectionsSettled(0), 0);
  EXPECT_EQ(variable.value, 0u) << "the remote object went with the connection";
  Call(conn, DKVDestroyConnectObject, {});
  EXPECT_EQ(ob_get_ptr_field(s_, conn, 1), nullptr);
  ob_destroy_obinst(s_, conn);
}

// A driver name that no connection object serves is refused by name; a
// lookup leaves the connection's "EJBHome" as it was, one that names a home
// sets it for its call alone.
TEST_F(RemoteObjects, ACorbaConnectIsRefusedByNameAndALookupKeepsTheSetHome) {
  std::uint16_t group = 0;
  OB_OBJECT* conn = ob_create_obinst(s_, ob_global_reference(s_, u"u_conn", &group));
  ASSERT_NE(conn, nullptr);
  Call(conn, DKVCreateConnectObject, {});
  auto* connect = static_cast<DKV_ConnectionInterface*>(ob_get_ptr_field(s_, conn, 1));
  ASSERT_NE(connect, nullptr);
  Call(conn, DKVDriverNameSet, {Text(u"corba")});
  EXPECT_EQ(Call(conn, DKVConnectToRemote, {}).value, 50u);
  EXPECT_EQ(ob_get_ptr_field(s_, conn, 1), connect) << "the script keeps its connect object";
  OT_DATA_NODE text = Call(conn, DKVDriverErrorStrGet, {});
  EXPECT_NE(std::u16string(ot_ptr<char16_t>(&text)).find(u"E19 Unsupported driver name, 'corba'"),
            std::u16string::npos);
  ot_free_out_node(s_, &text);

  std::uint16_t counterGroup = 0;
  const ob_class_hndl counter = ob_global_reference(s_, u"counter", &counterGroup);
  OT_DATA_NODE variable{0, 0x0D01, ob_class_hndl_class(counter)};
  auto home = [&] {
    const char16_t* h = nullptr;
    connect->getProperty(u"EJBHome", &h);
    return h != nullptr ? std::u16string(h) : std::u16string(u"<none>");
  };
  connect->setProperty(u"EJBHome", u"Bank.AccountHome");
  struct Case {
    std::vector<const char16_t*> texts;  // the arguments after the variable
    std::u16string after;
  };
  const Case cases[] = {{{}, u"Bank.AccountHome"},
                        {{u"Bank/Account"}, u"Bank.AccountHome"},
                        {{u"Bank/Account", u"Bank.OtherHome"}, u"Bank.AccountHome"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.texts.size() + 1);
    OB_REFPKT* packet = ot_build_simple_refpak(s_, &variable, ob_class_hndl_group(counter));
    ASSERT_NE(packet, nullptr);
    std::vector<OT_DATA_NODE> args{
        {ot_word(packet), static_cast<std::uint16_t>(OT_STYLE_REFPKT | 0x0C00), ob_class_hndl_class(counter)}};
    for (const char16_t* t : c.texts) args.push_back(Text(t));
    EXPECT_EQ(Call(conn, DKVLookup, args).value, 57u) << "not connected";
    EXPECT_EQ(home(), c.after);
  }
  connect->setProperty(u"EJBHome", nullptr);
  Call(conn, DKVDestroyConnectObject, {});
  ob_destroy_obinst(s_, conn);
}

}  // namespace

namespace {

TEST_F(RemoteObjects, AListenerStartsOnceRefusesTheLocalDriverAndStartsAgainAfterAStop) {
  auto* listener = new DKV_LISTENER(session_);
  listener->AddRef();
  const char16_t* text = nullptr;
  EXPECT_LT(listener->getProperty(u"__DriverName", &text), 0);
  EXPECT_EQ(listener->stopListening(), static_cast<HRESULT>(0x8004200Cu)) << "not listening";
  listener->setProperty(u"__DriverName", u"LOCAL");
  EXPECT_EQ(listener->startListening(), static_cast<HRESULT>(0x80042012u));
  EXPECT_FALSE(listener->isListening());
  EXPECT_NE(listener->getErrorText().find(u"local driver"), std::u16string::npos);

  listener->setProperty(u"__DriverName", u"Loopback");
  ASSERT_EQ(listener->startListening(), 0) << std::string(listener->getErrorText().begin(), listener->getErrorText().end());
  EXPECT_EQ(listener->startListening(), static_cast<HRESULT>(0x8004200Bu)) << "already listening";
  EXPECT_TRUE(listener->isListening());
  EXPECT_EQ(listener->stopListening(), 0);
  EXPECT_FALSE(listener->isListening());
  EXPECT_EQ(listener->startListening(), 0) << "a stopped listener starts again";
  listener->Release();
}

}  // namespace

namespace {

TEST_F(RemoteObjects, TheServersEndOfAConnectionCarriesTheChannelBackToItsClientUntilTheClientLeaves) {
  DKV_ClientConnection* c = Client();
  ASSERT_EQ(c->connectToServer(), 0) << Text(c);
  kvvm::smi::Connection* accepted = nullptr;
  {
    kvvm::smi::Listener::Cursor cursor(listener_);
    accepted = cursor.First();
  }
  ASSERT_NE(accepted, nullptr);
  DKV_ServerConnection* server = dkv_server_connection_of(accepted);
  ASSERT_NE(server, nullptr);
  ASSERT_NE(server->channel(), nullptr);
  std::int32_t connected = 0;
  server->isConnected(&connected);
  EXPECT_EQ(connected, 1);
  // It connects, creates and closes nothing itself.
  constexpr HRESULT kFail = static_cast<HRESULT>(0x80004005u);
  OB_OBJECT* none = nullptr;
  EXPECT_EQ(server->connectToServer(), kFail);
  EXPECT_EQ(server->disconnectServer(), kFail);
  EXPECT_EQ(server->createInstance(u"counter", nullptr, &none, 0), kFail);
  EXPECT_EQ(server->close(), kFail);
  // Properties and errors are the transport connection's.
  server->setProperty(u"__ApplicationName", u"orders");
  const char16_t* value = nullptr;
  EXPECT_EQ(server->getProperty(u"__ApplicationName", &value), 0);
  EXPECT_EQ(std::u16string(value ? value : u""), u"orders");
  EXPECT_EQ(server->getProperty(u"__Missing", &value), 0);
  EXPECT_EQ(value, nullptr);
  server->setError(static_cast<HRESULT>(0x8004200Bu), {0x8004200Bu});
  std::int32_t number = 0;
  server->getErrorNumber(&number);
  EXPECT_EQ(number, accepted->GetErrorNumber());
  EXPECT_NE(number, 0);
  std::int32_t retry = 1;
  EXPECT_EQ(server->handleError(kFail, &retry, nullptr, 0), kFail);
  EXPECT_EQ(retry, 0);

  // The client's disconnect lets the server's end go with its session.
  EXPECT_EQ(c->disconnectServer(), 0) << Text(c);
  EXPECT_EQ(ConnectionsSettled(0), 0);
  EXPECT_EQ(dkv_server_connection_of(accepted), nullptr);
}

}  // namespace

namespace {

TEST(SslCallbackRecord, ItsIdentityTextFindsItOnlyWhileItLives) {
  const std::u16string longName(300, u'c');
  auto* record = new DKV_SslCallbackRecord(nullptr, 0, longName.c_str());
  EXPECT_EQ(std::u16string(record->className()).size(), 255u);
  const std::u16string text = record->identityText();
  ASSERT_EQ(text.size(), 18u);
  EXPECT_EQ(text.substr(0, 10), u"KV80SSLCB:");
  EXPECT_EQ(DKV_SslCallbackRecord::fromText(text.c_str()), record);
  std::u16string other = text;
  other[0] = u'k';  // the prefix is compared exactly
  for (const std::u16string& t : {other, std::u16string(u"KV80SSLCB:ffffffff"), std::u16string(u"KV80SSLCB:"),
                                  std::u16string(u"KV80SSLCB:123456789"), std::u16string(u"userData")})
    EXPECT_EQ(DKV_SslCallbackRecord::fromText(t.c_str()), nullptr) << std::string(t.begin(), t.end());
  DKV_SslCallbackRecord second(nullptr, 0, u"n_ssl");
  EXPECT_NE(second.identityText(), text);
  delete record;
  EXPECT_EQ(DKV_SslCallbackRecord::fromText(text.c_str()), nullptr);
  EXPECT_EQ(DKV_SslCallbackRecord::fromText(second.identityText().c_str()), &second);
}

}  // namespace
