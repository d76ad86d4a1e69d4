// The connect object: what it keeps before connecting, and which connection
// object a driver name makes and puts in its place.
#include "vm/dkv/obconect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kvvm::dkv;

namespace {

// A connection object made at connect, that connects or fails as told.
class FakeConnection final : public DKV_ConnectionInterface {
 public:
  FakeConnection(ConnectObject* connect, HRESULT result) : connect_(connect), result_(result) { connect_->AddRef(); }
  HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override {
    if (--refs == 0) {
      ++g_destroyed;
      connect_->Release();
      delete this;
    }
    return 0;
  }
  HRESULT setProperty(const char16_t*, const char16_t*) override { return 0; }
  HRESULT setOptionList(const char16_t*, const char16_t*) override { return 0; }
  HRESULT getProperty(const char16_t* name, const char16_t** out) override { return connect_->getProperty(name, out); }
  HRESULT getPropertyInt(const char16_t*, std::int32_t*) override { return 0; }
  HRESULT getPropertyIntDefault(const char16_t*, std::int32_t, std::int32_t*) override { return 0; }
  HRESULT getOrbArguments(std::int32_t*, const char16_t***) override { return 0; }
  HRESULT freeArguments(const char16_t**) override { return 0; }
  HRESULT setTraceOptions(const char16_t*) override { return 0; }
  HRESULT getTraceOptions(const char16_t**) override { return 0; }
  HRESULT getErrorNumber(std::int32_t*) override { return 0; }
  HRESULT getErrorText(const char16_t**) override { return 0; }
  HRESULT setErrorV(HRESULT code, const kvvm::smi::ErrorArg* args, std::size_t count) override {
    return connect_->setErrorV(code, args, count);
  }
  HRESULT connectToServer() override {
    if (result_ < 0) setError(kvvm::smi::SMI_E_NOSERVER, {u"far"});
    return result_;
  }
  HRESULT disconnectServer() override { return 0; }
  HRESULT createInstance(const char16_t*, const char16_t*, OB_OBJECT** out, std::int32_t) override {
    *out = nullptr;
    return 0;
  }
  HRESULT createInstanceFromProxy(OB_OBJECT*) override { return 0; }
  HRESULT lookup(const char16_t*, const char16_t*, OB_OBJECT** out, std::int32_t) override {
    *out = nullptr;
    return 0;
  }
  HRESULT isConnected(std::int32_t* out) override {
    *out = 1;
    return 0;
  }
  HRESULT close() override { return 0; }

  std::uint32_t refs = 0;
  static inline int g_destroyed = 0;

 private:
  ConnectObject* connect_;
  HRESULT result_;
};

// What the fakes saw.
struct Seen {
  std::vector<std::string> made;
  void* native = nullptr;
  int held = 0;
  int dropped = 0;
  HRESULT connectResult = 0;
};
Seen g_seen;

DKV_ConnectionInterface* protocol(OB_LOCAL_SESSION*, ConnectObject* c, OB_OBJECT*) {
  g_seen.made.push_back("protocol");
  return new FakeConnection(c, g_seen.connectResult);
}
DKV_ConnectionInterface* server(OB_LOCAL_SESSION*, ConnectObject* c, OB_OBJECT*) {
  g_seen.made.push_back("server");
  return new FakeConnection(c, g_seen.connectResult);
}
const ConnectCalls kFakes{protocol, server, [](OB_LOCAL_SESSION*, OB_OBJECT*, void**) { ++g_seen.held; },
                          [](OB_LOCAL_SESSION*, void**) { ++g_seen.dropped; },
                          [](OB_LOCAL_SESSION*, OB_OBJECT*, void* object) { g_seen.native = object; }};

// Stands for the script's connection object (never touched by the fakes).
OB_OBJECT* const kScriptObject = reinterpret_cast<OB_OBJECT*>(static_cast<std::uintptr_t>(0x1000));

class ConnectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen = Seen{};
    FakeConnection::g_destroyed = 0;
    install_connect_calls(&kFakes);
  }
  void TearDown() override { install_connect_calls(nullptr); }
};

TEST_F(ConnectTest, TheDriverNameChoosesTheConnectionObject) {
  struct Case {
    const char16_t* driver;
    const char* made;  // null: none
  };
  const Case cases[] = {
      {nullptr, "protocol"},     {u"Winsock", "protocol"}, {u"zephran", "server"},
      {u"VIZUVAZAD", "server"}, {u"Zephran_dkv", "server"}, {u"CORBA", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made != nullptr ? c.made : "none");
    g_seen = Seen{};
    FakeConnection::g_destroyed = 0;
    auto* connect = new ConnectObject(nullptr, kScriptObject);
    connect->AddRef();  // the script object's
    EXPECT_EQ(g_seen.held, 1);
    connect->setProperty(u"__DriverName", c.driver);
    if (c.made == nullptr) {
      // Refused by name, not answered as a success with nothing made.
      EXPECT_EQ(connect->connectToServer(), kvvm::smi::SMI_E_DRIVERNAME);
      EXPECT_TRUE(g_seen.made.empty());
      EXPECT_EQ(g_seen.native, nullptr);
      std::int32_t number = 0;
      const char16_t* text = nullptr;
      connect->getErrorNumber(&number);
      connect->getErrorText(&text);
      EXPECT_EQ(number, 50);
      EXPECT_NE(std::u16string(text).find(u"E19 Unsupported driver name, 'CORBA'"), std::u16string::npos) << "the name";
      OB_OBJECT* object = kScriptObject;
      EXPECT_EQ(connect->createInstance(u"x", nullptr, &object, 0), kvvm::smi::SMI_E_NOTCONNECTED);
      EXPECT_EQ(object, nullptr);
      connect->Release();
      continue;
    }
    EXPECT_EQ(connect->connectToServer(), 0);
    ASSERT_EQ(g_seen.made, std::vector<std::string>{c.made});
    // The new object stands behind the script object and keeps the connect
    // object, whose properties it reads.
    auto* made = static_cast<FakeConnection*>(g_seen.native);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->refs, 1u);
    const char16_t* seen = nullptr;
    made->getProperty(u"__DriverName", &seen);
    EXPECT_EQ(seen != nullptr ? std::u16string(seen) : std::u16string(), c.driver != nullptr ? c.driver : u"");
    EXPECT_EQ(g_seen.dropped, 0);
    made->Release();  // the script object goes
    EXPECT_EQ(FakeConnection::g_destroyed, 1);
    EXPECT_EQ(g_seen.dropped, 1);
  }
}

TEST_F(ConnectTest, AFailedConnectLeavesTheConnectObjectWithTheError) {
  auto* connect = new ConnectObject(nullptr, kScriptObject);
  connect->AddRef();
  g_seen.connectResult = kvvm::smi::SMI_E_NOSERVER;
  EXPECT_EQ(connect->connectToServer(), kvvm::smi::SMI_E_NOSERVER);
  EXPECT_EQ(FakeConnection::g_destroyed, 1);
  EXPECT_EQ(g_seen.native, nullptr);
  std::int32_t number = 0;
  const char16_t* text = nullptr;
  connect->getErrorNumber(&number);
  connect->getErrorText(&text);
  EXPECT_EQ(number, 53);
  EXPECT_NE(std::u16string(text).find(u"'far'"), std::u16string::npos);
  std::int32_t flag = 7;
  EXPECT_EQ(connect->isConnected(&flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(connect->close(), 0);
  EXPECT_EQ(connect->disconnectServer(), kvvm::smi::SMI_E_NOTCONNECTED);

  // Properties and options before connecting.
  connect->setOptionList(u"__Options", u"ORBPort=900, Retry=3");
  std::int32_t n = 0;
  connect->getPropertyInt(u"retry", &n);
  EXPECT_EQ(n, 3);
  connect->getPropertyIntDefault(u"missing", -4, &n);
  EXPECT_EQ(n, -4);
  std::int32_t count = 0;
  const char16_t** args = nullptr;
  connect->getOrbArguments(&count, &args);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::u16string(args[0]), u"-ORBPort");
  connect->freeArguments(args);
  connect->Release();
  EXPECT_EQ(g_seen.dropped, 1);
}

TEST(ConnectShippedTest, WithoutAClientForTheDriverConnectingIsRefusedByName) {
  // The shipped calls: without a session no connection object is made.
  auto* connect = new ConnectObject(nullptr, nullptr);
  connect->AddRef();
  connect->setProperty(u"__DriverName", u"Winsock");
  EXPECT_EQ(connect->connectToServer(), kvvm::smi::SMI_E_DRIVERNAME);
  const char16_t* text = nullptr;
  connect->getErrorText(&text);
  EXPECT_NE(std::u16string(text).find(u"'Winsock'"), std::u16string::npos);
  connect->Release();
}

}  // namespace
