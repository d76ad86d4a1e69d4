// A script session's connection reaches an application server on loopback:
// it opens a server session with the user's credentials, creates component
// instances through their factories and looks up homes by the guesses of
// their interface names; every object becomes a remote object of the
// session, tracked by the session object of the server session.
#include "vm/dkv/appserver/zephconn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/orb/orb_testing.h"
#include "vm/builtins/services/fntxn.h"
#include "vm/ext/kvsession_impl.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/dkv/remote/obcall.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obprocmgr.h"

using namespace kvvm::dkv;
namespace orb = kvp::orb;

namespace {

// The application server: a session manager at the location's empty key,
// sessions that look components up, factories that create instances, homes
// of the interfaces listed, and the component repository.
class AppServer {
 public:
  // The first callback runs an operation on an object key and the second answers whether the key's
  // object has an interface. Both work from the two tables filled here: components_ leads from a
  // lookup name to an object key, and types_ from that key to the interface ids it admits. A new
  // component needs a row in each, or its lookup succeeds and every narrowing of it fails.
  AppServer()
      : server_([this](const std::string& key, const std::string& op, orb::Stream* s) { serve(key, op, s); },
                [this](const std::string& key, const std::string& id) { return is_a(key, id); }) {
    // The session manager lives at the empty key, so location() without an argument addresses it.
    // The empty key also explains the two spaces in the logged line "is_a
    // IDL:SessionManager/Manager:1.0".
    types_[""] = {"IDL:SessionManager/Manager:1.0"};
    components_ = {{"Bank/Teller", "factory:Bank/Teller"},   {"Bank/Account", "home:Bank/Account"},
                   {"Bank/Loanbean", "home:Bank/Loanbean"},  {"Bank/Odd", "home:Bank/Odd"},
                   {"Zephran/Repository", "repo"}};
    // The part of the key before the colon decides which operations serve() accepts for it, so the
    // prefixes here must match the ones tested there.
    types_["factory:Bank/Teller"] = {"IDL:SessionManager/Factory:1.0"};
    types_["home:Bank/Account"] = {"IDL:Bank/AccountHome:1.0"};
    types_["home:Bank/Loanbean"] = {"IDL:Bank/LoanHome:1.0"};
    // An empty set lets the lookup find this home while each is_a question about it gets false,
    // which makes the client go through all its guesses and fail.
    types_["home:Bank/Odd"] = {};
    types_["repo"] = {"IDL:Zephran/Repository:1.0"};
  }
  bool start() { return server_.start(); }
  // Answers "iiop://0:0", as the server a component is hosted in.
  bool becomeOwn() { return server_.becomeOwnServer(); }
  std::string location(const std::string& key = {}) const { return server_.location(key); }
  std::uint16_t port() const { return server_.port(); }

  // Gives a copy made under the lock, so a test can compare it without holding off the callbacks
  // that append to it.
  std::vector<std::string> log() {
    const std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }
  void clear() {
    const std::lock_guard<std::mutex> hold(lock_);
    log_.clear();
  }
  // Component name, with its package, to the type the repository reports for it. serve() reads the
  // map without taking lock_, so a test fills it before it makes a request that reaches the
  // repository.
  std::map<std::string, std::string> componentTypes;

 private:
  static std::string text(orb::Stream* s) { return orb::testing::read_text(s); }
  void note(std::string line) {
    const std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(std::move(line));
  }
  // An empty key writes a null reference, which is how a lookup says that it found nothing. The
  // reference made here stays this method's own after it is written, so it is deleted here.
  void reply(orb::Stream* s, const char* type, const std::string& key) {
    orb::ObjectRef* r = key.empty() ? nullptr : server_.reference(type, key);
    s->writeObjectRef(r);
    orb::delete_object_ref(r);
  }
  bool is_a(const std::string& key, const std::string& id) {
    // The question is noted before the lock is taken: note() locks the same mutex, which is not
    // recursive, so calling it under the lock would deadlock.
    note("is_a " + key + " " + id);
    const std::lock_guard<std::mutex> hold(lock_);
    const auto it = types_.find(key);
    return it != types_.end() && it->second.contains(id);
  }
  void serve(const std::string& key, const std::string& op, orb::Stream* s) {
    if (key.empty() && op == "createSession") {
      // The declarators are initialized from left to right, so the user is read from the stream
      // before the password, in the order the client writes them.
      const std::string user = text(s), password = text(s);
      note("createSession " + user + " " + password);
      if (password == "wrong") {
        // A refusal is an ORB error and not a null reference. The line is already in the log by
        // then, so a test can see that the credentials did arrive.
        s->setErrorCode(23 /* NO_PERMISSION */);
        return;
      }
      // The key carries the user's name, "session:bob" for bob, so a test can tell from the
      // session's reference whose credentials opened it.
      reply(s, "IDL:SessionManager/Session:1.0", "session:" + user);
    } else if (key.starts_with("session:") && op == "lookup") {
      const std::string name = text(s);
      note("lookup " + name);
      const auto it = components_.find(name);
      // The reference is typed as a plain CORBA object, so its type does not tell the client what
      // it got. That is why an is_a question follows a successful lookup in the expected logs.
      reply(s, "IDL:omg.org/CORBA/Object:1.0", it != components_.end() ? it->second : "");
    } else if (key.starts_with("factory:") && op == "create") {
      note("create " + key);
      // The eight characters skipped are "factory:", so the factory "factory:Bank/Teller" gives
      // the instance "inst:Bank/Teller". Each create of one factory answers the same key.
      reply(s, "IDL:Bank/Teller:1.0", "inst:" + key.substr(8));
    } else if (key == "repo" && op == "items") {
      const std::string kind = text(s), name = text(s);
      note("items " + kind + " " + name);
      const auto it = componentTypes.find(name);
      // The reply is a count followed by that many name and value pairs. The pair "other" always
      // comes first, so the client has to search the list for the type and cannot take the first
      // entry. The count must agree with the pairs written below, or the client reads past the
      // reply or stops short.
      s->writeULong(it != componentTypes.end() ? 2 : 1);
      s->writeString("other", 5);
      s->writeString("x", 1);
      if (it != componentTypes.end()) {
        // The length is given by hand and must follow the name: 34 characters, without the
        // terminating zero.
        s->writeString("com.halcyra.zephran.component.type", 34);
        s->writeString(it->second.c_str(), static_cast<std::uint32_t>(it->second.size()));
      }
    } else {
      // An operation that does not belong to the key's prefix is answered with an error, so a
      // wrong call shows as a failure at the client.
      s->setErrorCode(5 /* BAD_OPERATION */);
    }
  }

  orb::Server server_;
  std::mutex lock_;
  std::vector<std::string> log_;
  // Object key to the interface ids that is_a accepts for it; a key without an entry has none.
  std::map<std::string, std::set<std::string>> types_;
  // Lookup name to object key; a name without an entry is answered with a null reference.
  std::map<std::string, std::string> components_;
};

// Gives each test a running server and a script session. Connections made through Connection() or
// Connected() are kept in connections_ with one reference each, which TearDown gives back, so a
// test must not release them itself.
class AppServerClient : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    ASSERT_TRUE(server_.start());
    // The two classes are the script classes that the tests name for their remote objects:
    // n_teller for the instances and accounthome for the homes.
    start({obtest::user_group(u"n_teller"), obtest::user_group(u"accounthome")});
    session_ = ob_get_local_classes(s_);
  }
  void TearDown() override {
    for (ZephConnection* c : connections_) {
      // The tracked instances go first, while sessionProxy() still gives the session object that
      // lists them; after a disconnect it gives null. The script session ends last, in the base
      // class, because the connections use it.
      if (c->sessionProxy() != nullptr) c->sessionProxy()->destroyTracked();
      c->close();
      c->Release();
    }
    ClassTest::TearDown();
  }
  // A connection with the properties set, not connected yet.
  ZephConnection* Connection(std::initializer_list<std::pair<const char16_t*, std::u16string>> properties) {
    auto* store = new ConnectObject(session_, nullptr);
    store->AddRef();
    for (const auto& [name, value] : properties) store->setProperty(name, value.c_str());
    // The connection takes its own reference on the store, so the one taken above can be released
    // right after. The connection's own count starts at zero, hence the AddRef that keeps it until
    // TearDown.
    auto* c = static_cast<ZephConnection*>(zeph_make_connection(session_, store, nullptr));
    store->Release();
    c->AddRef();
    connections_.push_back(c);
    return c;
  }
  // Widens the text character by character, which is right for ASCII only; the addresses and
  // stringified references used here are that.
  std::u16string Location(const std::string& text) { return std::u16string(text.begin(), text.end()); }
  ZephConnection* Connected(std::initializer_list<std::pair<const char16_t*, std::u16string>> more = {}) {
    ZephConnection* c = Connection({{u"__DriverName", u"Zephran"},
                                    {u"__UserId", u"ann"},
                                    {u"__Password", u"pw"},
                                    {u"__Location", Location(server_.location())}});
    for (const auto& [name, value] : more) c->setProperty(name, value.c_str());
    // A check that goes on after a failure, since the fatal kind cannot be used in a function that
    // returns a value. The log is then cleared, so a test sees its own requests without the is_a
    // and createSession of the connect.
    EXPECT_EQ(c->connectToServer(), 0);
    server_.clear();
    return c;
  }
  static std::string Text(ZephConnection* c) {
    const char16_t* t = nullptr;
    c->getErrorText(&t);
    return kvp::text::to_utf8(t);
  }
  static std::int32_t Number(ZephConnection* c) {
    std::int32_t n = 0;
    c->getErrorNumber(&n);
    return n;
  }
  static std::string ClassName(OB_OBJECT* o) {
    const char16_t* name = nullptr;
    static_cast<OB_OBJECT_BASE*>(o)->getClassName(&name);
    return kvp::text::to_utf8(name != nullptr ? name : u"");
  }

  AppServer server_;
  OB_LOCAL_SESSION* session_ = nullptr;
  std::vector<ZephConnection*> connections_;
};

TEST_F(AppServerClient, ConnectNeedsTheDriverTheUserAndTheLocation) {
  const std::u16string here = Location(server_.location());
  struct Case {
    const char* what;
    std::u16string driver, user, location;
    const char* missing;
  } cases[] = {
      {"no driver", u"", u"ann", here, "DriverName"},
      {"a driver that only begins like one", u"ZephranX", u"ann", here, "DriverName"},
      {"the protocol's driver", u"Winsock", u"ann", here, "DriverName"},
      {"no user", u"Zephran", u"", here, "UserId"},
      {"no location", u"Zephran", u"ann", u"", "Location"},
  };
  for (const Case& k : cases) {
    // A property of the case that is empty is not set at all, so the connection meets a missing
    // property and not an empty one.
    ZephConnection* c = Connection({});
    if (!k.driver.empty()) c->setProperty(u"__DriverName", k.driver.c_str());
    if (!k.user.empty()) c->setProperty(u"__UserId", k.user.c_str());
    if (!k.location.empty()) c->setProperty(u"__Location", k.location.c_str());
    EXPECT_EQ(c->connectToServer(), ZEPH_E_PROPERTY) << k.what;
    EXPECT_NE(Text(c).find(std::string("Missing property '") + k.missing + "'"), std::string::npos)
        << k.what << ": " << Text(c);
    std::int32_t connected = 1;
    c->isConnected(&connected);
    EXPECT_EQ(connected, 0) << k.what;
  }
  // The properties are checked before the network is used: none of the failed connects sent a
  // request.
  EXPECT_TRUE(server_.log().empty());

  // The driver in any case; no password is an empty one.
  ZephConnection* c = Connection({{u"__DriverName", u"vizuvazad"}, {u"__UserId", u"bob"}, {u"__Location", here}});
  ASSERT_EQ(c->connectToServer(), 0) << Text(c);
  std::int32_t connected = 0;
  c->isConnected(&connected);
  EXPECT_EQ(connected, 1);
  ASSERT_NE(c->sessionProxy(), nullptr);
  EXPECT_EQ(orb::object_ref_key(*c->sessionProxy()->serverSession()), "session:bob");
  // Connecting again does nothing.
  EXPECT_EQ(c->connectToServer(), 0);
  // Two connects left just one is_a and one createSession. The second line ends in a space because
  // the password after it is empty.
  EXPECT_EQ(server_.log(),
            (std::vector<std::string>{"is_a  IDL:SessionManager/Manager:1.0", "createSession bob "}));
  EXPECT_EQ(c->disconnectServer(), 0);
  EXPECT_EQ(c->disconnectServer(), ZEPH_E_NOTCONNECTED);
  EXPECT_NE(Text(c).find("not connected to a server"), std::string::npos) << Text(c);
}

TEST_F(AppServerClient, LocationsAreIiopAddressesListsOrStringifiedReferences) {
  orb::ObjectRef* manager = orb::make_object_ref("IDL:SessionManager/Manager:1.0", "127.0.0.1", server_.port(), "", 0);
  const std::string ior = [&] {
    // The ORB allocates the string, so it is copied and then given back through the ORB's own free
    // function.
    char* t = orb::object_to_string(nullptr, nullptr, manager);
    std::string s = t;
    orb::memory_free(t, 1);
    return s;
  }();
  orb::delete_object_ref(manager);
  const std::string port = std::to_string(server_.port());
  // In the list the first address, port 1, has no server behind it, so success proves that the
  // connection goes on to the next entry. The plain "host:port" form shows that the scheme may be
  // left out.
  for (const std::string& location :
       {"127.0.0.1:" + port, "iiop://127.0.0.1:1;iiop://127.0.0.1:" + port, ior, server_.location()}) {
    ZephConnection* c =
        Connection({{u"__DriverName", u"Zephran"}, {u"__UserId", u"ann"}, {u"__Location", Location(location)}});
    EXPECT_EQ(c->connectToServer(), 0) << location << ": " << Text(c);
    c->disconnectServer();
  }
  // No server there, or a manager that refuses the user: not connected.
  for (const std::string& location : {std::string("127.0.0.1:1"), std::string("not a location")}) {
    ZephConnection* c =
        Connection({{u"__DriverName", u"Zephran"}, {u"__UserId", u"ann"}, {u"__Location", Location(location)}});
    EXPECT_EQ(c->connectToServer(), ZEPH_E_NOTCONNECTED) << location;
  }
  ZephConnection* c = Connection({{u"__DriverName", u"Zephran"},
                                  {u"__UserId", u"ann"},
                                  {u"__Password", u"wrong"},
                                  {u"__Location", Location(server_.location())}});
  EXPECT_EQ(c->connectToServer(), ZEPH_E_NOTCONNECTED);
  // A refused login leaves no session object behind, so a caller may use sessionProxy() as the
  // sign of an open session.
  EXPECT_EQ(c->sessionProxy(), nullptr);
}

TEST_F(AppServerClient, InstancesComeFromTheFactoriesOfTheirServerNames) {
  ZephConnection* idle = Connection({{u"__DriverName", u"Zephran"}});
  // Starts as an invalid non-null pointer, so the null check after the failed call proves that
  // createInstance clears its result.
  OB_OBJECT* o = reinterpret_cast<OB_OBJECT*>(1);
  EXPECT_EQ(idle->createInstance(u"Bank/Teller", u"n_teller", &o, 0), ZEPH_E_NOTCONNECTED);
  EXPECT_EQ(o, nullptr);

  ZephConnection* c = Connected();
  // A name with a package, with a proxy class.
  ASSERT_EQ(c->createInstance(u"Bank/Teller", u"n_teller", &o, 0), 0) << Text(c);
  ASSERT_NE(o, nullptr);
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(o);
  ASSERT_NE(remote, nullptr);
  // The object's own class name is the component's name, while asClassName() gives the proxy class
  // the caller asked for.
  EXPECT_EQ(ClassName(o), "Bank/Teller");
  EXPECT_EQ(kvp::text::to_utf8(remote->asClassName()), "n_teller");
  EXPECT_EQ(remote->channel(), c->sessionProxy());
  EXPECT_EQ(orb::object_ref_key(zeph_ref_of(remote->remoteHandle())), "inst:Bank/Teller");
  // The path of one creation: the server session looks the name up, the result is narrowed to a
  // factory, and the factory creates the instance.
  EXPECT_EQ(server_.log(), (std::vector<std::string>{"lookup Bank/Teller",
                                                     "is_a factory:Bank/Teller IDL:SessionManager/Factory:1.0",
                                                     "create factory:Bank/Teller"}));
  EXPECT_EQ(c->sessionProxy()->trackedCount(), 1u);

  // Without a proxy class the application name is required in front.
  OB_OBJECT* other = nullptr;
  EXPECT_EQ(c->createInstance(u"Teller", nullptr, &other, 0), ZEPH_E_PROPERTY);
  EXPECT_NE(Text(c).find("ApplicationName"), std::string::npos);
  c->setProperty(u"__ApplicationName", u"Bank");
  server_.clear();
  // A name the server does not know, and a known one without package.
  EXPECT_EQ(c->createInstance(u"Vault", u"n_teller", &other, 0), ZEPH_E_NOOBJECT);
  EXPECT_NE(Text(c).find("Could not create object of class 'Bank/Vault'"), std::string::npos) << Text(c);
  ASSERT_EQ(c->createInstance(u"Teller", u"n_teller", &other, 0), 0);
  EXPECT_EQ(server_.log()[0], "lookup Bank/Vault");
  // The second entry already belongs to the next component: the null reference for "Bank/Vault"
  // ended that creation before an is_a was asked.
  EXPECT_EQ(server_.log()[1], "lookup Bank/Teller");
  // The success also cleared the error number that the failed creation had recorded.
  EXPECT_EQ(Number(c), 0);

  // The tracked instances go together, and their references with them.
  const std::uint32_t handles[] = {remote->remoteHandle(), OB_OBJECT_REMOTE::of(other)->remoteHandle()};
  EXPECT_EQ(c->sessionProxy()->trackedCount(), 2u);
  c->sessionProxy()->destroyTracked();
  EXPECT_EQ(c->sessionProxy()->trackedCount(), 0u);
  for (std::uint32_t h : handles) EXPECT_EQ(zeph_ref_of(h), nullptr);
}

TEST_F(AppServerClient, HomesAreNarrowedByTheGuessesOfTheirInterfaceNames) {
  ZephConnection* c = Connected({{u"__ApplicationName", u"Bank"}});
  struct Case {
    const char* what;
    const char16_t* component;
    const char16_t* ejbHome;
    std::vector<std::string> log;
  } cases[] = {
      {"a class named like a home, without component", nullptr, nullptr,
       {"lookup Bank/Account", "is_a home:Bank/Account IDL:Bank/AccountHome:1.0"}},
      {"a bean's home without its suffix", u"Loanbean", nullptr,
       {"lookup Bank/Loanbean", "is_a home:Bank/Loanbean IDL:Bank/LoanbeanHome:1.0",
        "is_a home:Bank/Loanbean IDL:Bank/LoanHome:1.0"}},
      {"the interface that EJBHome names", u"Bank/Account", u"Bank.AccountHome",
       {"lookup Bank/Account", "is_a home:Bank/Account IDL:Bank/AccountHome:1.0"}},
  };
  // In the first case the component name comes from the class: "AccountHome" without "Home" is
  // "Account", and the application name makes it "Bank/Account". In the second, "LoanbeanHome" is
  // refused and "LoanHome", without the "bean", is accepted, so the order of the guesses shows in
  // the log. In the third, the dots of "Bank.AccountHome" become slashes in the interface id.
  for (const Case& k : cases) {
    c->setProperty(u"EJBHome", k.ejbHome);
    server_.clear();
    OB_OBJECT* o = nullptr;
    ASSERT_EQ(c->lookup(k.component, u"AccountHome", &o, 0), 0) << k.what << ": " << Text(c);
    // The object carries the class name asked for, whichever interface the home was narrowed to;
    // the Loanbean home is an "AccountHome" here as well.
    EXPECT_EQ(ClassName(o), "AccountHome") << k.what;
    EXPECT_EQ(server_.log(), k.log) << k.what;
  }
  c->setProperty(u"EJBHome", nullptr);
  // No guess narrows: the last is the package and the lookup name with its home mark.
  server_.clear();
  OB_OBJECT* o = nullptr;
  // A component that was found but has none of the guessed interfaces gives ZEPH_E_NOCLASS. One
  // the server does not know, as "Missing" below, gives the general failure instead.
  EXPECT_EQ(c->lookup(u"Odd", u"AccountHome", &o, 0), ZEPH_E_NOCLASS);
  EXPECT_NE(Text(c).find("Could not find class 'AccountHome'"), std::string::npos) << Text(c);
  EXPECT_EQ(server_.log().back(), "is_a home:Bank/Odd IDL:Bank/BankHOdd:1.0");
  EXPECT_EQ(c->lookup(u"Missing", u"AccountHome", &o, 0), kvp::E_FAIL);
  EXPECT_NE(Text(c).find("'Bank/Missing'"), std::string::npos) << Text(c);
  EXPECT_EQ(o, nullptr);
}

TEST_F(AppServerClient, AComponentIsThisProductsUnlessItsHomeOrTheRepositorySaysOtherwise) {
  server_.componentTypes = {{"Bank/Java", "java"}, {"Bank/Teller", "kv"}};
  ZephConnection* c = Connected({{u"__ApplicationName", u"Bank"}});
  EXPECT_FALSE(c->isKvComponent(u"Java"));
  EXPECT_TRUE(c->isKvComponent(u"Teller"));
  // A component the repository has no type for counts as this product's.
  EXPECT_TRUE(c->isKvComponent(u"Bank/Unlisted"));
  // Both entries come from the first call, the one for "Java", whose name reached the repository
  // with the application name in front.
  EXPECT_EQ(server_.log()[2], "lookup Zephran/Repository");
  EXPECT_EQ(server_.log()[4], "items component Bank/Java");
  c->setProperty(u"EJBHome", u"Bank.JavaHome");
  // The repository lists "Bank/Teller" as "kv", yet the answer is now no: a set EJBHome decides
  // before the listing does.
  EXPECT_FALSE(c->isKvComponent(u"Teller"));
  c->setProperty(u"EJBHome", nullptr);
  c->setProperty(u"__ApplicationName", u"");
  // Without an application name "Teller" cannot be completed to "Bank/Teller", and the answer is
  // no although that name is listed as "kv".
  EXPECT_FALSE(c->isKvComponent(u"Teller"));
  // Without a user nothing is asked.
  c->setProperty(u"__UserId", nullptr);
  server_.clear();
  // The default stands even for the component the repository calls "java", because the question
  // was never sent.
  EXPECT_TRUE(c->isKvComponent(u"Bank/Java"));
  EXPECT_TRUE(server_.log().empty());
}

TEST_F(AppServerClient, SessionObjectsTrackTheirInstancesAndGiveTheSession) {
  ZephConnection* c = Connected();
  ZephSessionProxy* proxy = c->sessionProxy();
  void* out = nullptr;
  ASSERT_EQ(proxy->QueryInterface(IID_OB_SESSION, &out), 0);
  EXPECT_EQ(out, session_);
  // QueryInterface gave a reference on the session, and this gives it back; out is the same
  // pointer, as just checked.
  session_->Release();
  ASSERT_EQ(proxy->QueryInterface(IID_ZEPH_SESSION_OBJECT, &out), 0);
  EXPECT_EQ(out, static_cast<ZephSessionObject*>(proxy));
  ASSERT_EQ(proxy->QueryInterface(IID_OB_CALL_MESSAGE_FACTORY, &out), 0);
  static_cast<ObCallMessageFactory*>(out)->Release();

  // The session's own creation takes the application name in front.
  OB_OBJECT* o = nullptr;
  EXPECT_EQ(proxy->createObject(u"Teller", &o), ZEPH_E_PROPERTY);
  ASSERT_EQ(c->createInstance(u"Bank/Teller", u"n_teller", &o, 0), 0);
  // Untracking what is not tracked changes nothing.
  proxy->detach(reinterpret_cast<OB_OBJECT*>(&out));
  EXPECT_EQ(proxy->trackedCount(), 1u);
  // A request that carries no call of this server is refused: nothing would
  // answer a caller that waits for it.
  class Foreign final : public OB_REQUEST {
   public:
    explicit Foreign(std::int32_t synchronous) : synchronous_(synchronous) {}
    kvp::HRESULT execute(ob_this*) override { return 0; }
    std::int32_t isSynchronous() override { return synchronous_; }
    std::int32_t isLocal() override { return 0; }
    std::int32_t isReply() override { return 0; }

   private:
    std::int32_t synchronous_;
  };
  for (std::int32_t synchronous : {1, 0}) {
    auto* request = new Foreign(synchronous);
    // The test keeps a reference of its own across send(), so the request is still valid for the
    // Release below whatever the session object does with it.
    request->AddRef();
    EXPECT_EQ(proxy->send(request), synchronous != 0 ? kvp::E_FAIL : 0);
    request->Release();
  }

  // The proxy outlives the disconnect while its remote objects hold it.
  proxy->AddRef();
  // Disconnecting makes the connection forget the proxy, but the proxy keeps its owner and its
  // tracked instance. Remote objects that are still alive can therefore reach the connection
  // through it.
  EXPECT_EQ(c->disconnectServer(), 0);
  EXPECT_EQ(c->sessionProxy(), nullptr);
  EXPECT_EQ(proxy->connection(), c);
  EXPECT_EQ(proxy->trackedCount(), 1u);
  proxy->destroyTracked();
  // The second call meets an empty list and must do nothing.
  proxy->destroyTracked();
  proxy->Release();

  // A hosted component's session object has a connection of its own.
  auto* component = new ZephComponentSession(session_, &out);
  // The count starts at zero, so the test takes the first reference. The value is an opaque
  // pointer that the session object only hands back, and any address will do.
  component->AddRef();
  EXPECT_EQ(component->value(), &out);
  ASSERT_NE(component->connection(), nullptr);
  EXPECT_EQ(component->connection()->session(), session_);
  EXPECT_EQ(component->createObject(u"Bank/Teller", &o), kvp::E_NOTIMPL);
  // o still held the address of the destroyed teller, so null here shows that createObject clears
  // its result even though it is not implemented.
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(component->serverSession(), nullptr);
  ASSERT_EQ(component->QueryInterface(IID_ZEPH_SESSION_OBJECT, &out), 0);
  static_cast<ZephSessionObject*>(out)->Release();
  component->Release();
}

TEST_F(AppServerClient, InsideTheServerTheDispatchersCredentialsAreNeeded) {
  ZephSessionProxy* proxy = nullptr;
  // Outside the server there is no dispatcher library.
  EXPECT_EQ(ZephConnection::connectInServer(session_, u"Bank/Teller", &proxy, nullptr), kvp::E_FAIL);
  EXPECT_EQ(proxy, nullptr);
  OB_OBJECT* o = nullptr;
  EXPECT_EQ(zeph_txn_create_instance(session_, u"Bank/Teller", u"n_teller", &o), kvp::E_FAIL);
  EXPECT_EQ(zeph_txn_lookup(session_, u"AccountHome", u"Bank/Account", nullptr, &o), kvp::E_FAIL);
  // With one, the server itself ("iiop://0:0") is asked, which is not here.
  zeph_install_dispatcher_lookup([](ZephDispatcher* d) {
    d->userName = [](char* b, std::int32_t, std::int32_t* n) {
      // Four bytes are copied to include the terminating zero, but the length reported is three,
      // without it.
      std::memcpy(b, "ann", 4);
      *n = 3;
      return 1000;
    };
    d->password = d->userName;
    return true;
  });
  EXPECT_EQ(ZephConnection::connectInServer(session_, u"Bank/Teller", &proxy, nullptr), kvp::E_FAIL);
  // The installed lookup outlives the test, so the default is put back for the tests that follow.
  zeph_install_dispatcher_lookup(nullptr);
}

// The dispatcher library's credentials of the calling client: "ann" and the
// password of the test.
std::string g_dispatchedPassword;
std::int32_t dispatched(const std::string& text, char* buffer, std::int32_t* length) {
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  *length = static_cast<std::int32_t>(text.size());
  return 1000;
}
// The credential functions are plain function pointers, so the lambdas can capture nothing and the
// password reaches them through a global. A test changes it there, and the next call of the
// service picks it up.
bool test_dispatcher(ZephDispatcher* d) {
  d->userName = [](char* b, std::int32_t, std::int32_t* n) { return dispatched("ann", b, n); };
  d->password = [](char* b, std::int32_t, std::int32_t* n) { return dispatched(g_dispatchedPassword, b, n); };
  return true;
}

// The transaction service of a component hosted in the server creates and
// looks up components through the connection inside the server: the
// dispatcher's credentials open a session of the server itself.
TEST_F(AppServerClient, TheTransactionServiceReachesComponentsThroughTheConnectionInsideTheServer) {
  const kvvm::services::TxnSeams& txn = kvvm::services::txn_seams();
  // The component's own hold on its session, as its host keeps it.
  session_->AddRef();
  void* o = &o;
  // Outside a server there is no dispatcher library: nothing is asked.
  EXPECT_EQ(txn.create_component(s_, session_, u"Bank/Teller", u"n_teller", &o), -1);
  EXPECT_EQ(o, nullptr);
  EXPECT_TRUE(server_.log().empty());

  ASSERT_TRUE(server_.becomeOwn());
  g_dispatchedPassword = "pw";
  zeph_install_dispatcher_lookup(test_dispatcher);
  ASSERT_EQ(txn.create_component(s_, session_, u"Bank/Teller", u"n_teller", &o), 0);
  ASSERT_NE(o, nullptr);
  OB_OBJECT_REMOTE* teller = OB_OBJECT_REMOTE::of(static_cast<OB_OBJECT*>(o));
  ASSERT_NE(teller, nullptr);
  EXPECT_EQ(kvp::text::to_utf8(teller->asClassName()), "n_teller");
  EXPECT_EQ(orb::object_ref_key(zeph_ref_of(teller->remoteHandle())), "inst:Bank/Teller");
  // The service opens a whole session of its own with the dispatcher's credentials, and then
  // follows the same path as createInstance on an ordinary connection.
  EXPECT_EQ(server_.log(),
            (std::vector<std::string>{"is_a  IDL:SessionManager/Manager:1.0", "createSession ann pw",
                                      "lookup Bank/Teller", "is_a factory:Bank/Teller IDL:SessionManager/Factory:1.0",
                                      "create factory:Bank/Teller"}));
  // The service made its own connection, which is not in connections_, so TearDown would not
  // destroy this instance.
  ob_destroy_obinst(s_, static_cast<OB_OBJECT*>(o));

  void* home = nullptr;
  // The class for the remote object comes first and the component's lookup name second. With a
  // null interface name the home is narrowed by the guesses, which find "AccountHome".
  ASSERT_EQ(txn.lookup_component(s_, session_, u"accounthome", u"Bank/Account", nullptr, &home), 0);
  ASSERT_NE(home, nullptr);
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(static_cast<OB_OBJECT*>(home));
  ASSERT_NE(remote, nullptr);
  // A lookup hands out the home itself; no instance is created from it.
  EXPECT_EQ(orb::object_ref_key(zeph_ref_of(remote->remoteHandle())), "home:Bank/Account");
  ob_destroy_obinst(s_, static_cast<OB_OBJECT*>(home));

  // A component the server does not have, and credentials it refuses.
  o = &o;
  EXPECT_EQ(txn.create_component(s_, session_, u"Bank/Vault", u"n_teller", &o), -1);
  EXPECT_EQ(o, nullptr);
  EXPECT_EQ(txn.lookup_component(s_, session_, u"accounthome", u"Bank/Vault", nullptr, &o), -1);
  EXPECT_EQ(o, nullptr);
  g_dispatchedPassword = "wrong";
  server_.clear();
  EXPECT_EQ(txn.create_component(s_, session_, u"Bank/Teller", u"n_teller", &o), -1);
  EXPECT_EQ(o, nullptr);
  // The refused createSession is the last entry, so nothing was looked up after it. It also shows
  // that the call logged in anew and did not reuse the session of the calls before.
  EXPECT_EQ(server_.log().back(), "createSession ann wrong");
  zeph_install_dispatcher_lookup(nullptr);

  // The platform's service is handed the session's extension session.
  ASSERT_NE(txn.server_session(s_), nullptr);
  EXPECT_EQ(txn.server_session(s_), kvext_session_of(s_));
  session_->Release();
}

TEST_F(AppServerClient, TheConnectObjectsDefaultMakesThisConnectionAndTheOrbIsThePlatforms) {
  auto* store = new ConnectObject(session_, nullptr);
  store->AddRef();
  // The store is released before the connection is used, which works because the connection holds
  // a reference of its own.
  DKV_ConnectionInterface* made = default_connect_calls().server_client(session_, store, nullptr);
  store->Release();
  ASSERT_NE(made, nullptr);
  made->AddRef();
  EXPECT_NE(dynamic_cast<ZephConnection*>(made), nullptr);
  made->Release();
  ZephClientLib* first = ob_get_orb_client_lib(nullptr, 0);
  ZephClientLib* again = nullptr;
  // There is one client library: a call with other arguments gives the same pointer, both as the
  // result and through the out parameter.
  EXPECT_EQ(ob_get_orb_client_lib(&again, 1), first);
  EXPECT_EQ(again, first);
  EXPECT_EQ(first->mode, 0);
  // The library's table points straight at the platform ORB's function, so narrowing through the
  // table and calling the ORB directly are the same.
  EXPECT_EQ(first->ZephObjectRef_narrow, &orb::object_ref_narrow);
}

}  // namespace
