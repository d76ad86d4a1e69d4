// Calls on remote objects of an application server on loopback: a function
// travels as the IDL operation of its routine with its arguments, and the
// result comes back; properties are read and written through their _get_
// and _set_ operations; failures of the server arrive as exception objects
// of the calling session.
#include "vm/dkv/appserver/zephmarsh.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/kernel/kernel.h"
#include "platform/orb/orb_testing.h"
#include "vm/dkv/remote/dkvcallmsg.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obvarinfo.h"
#include "base/memory/kvstg.h"
#include "vm/objmgr/obvalue.h"

using namespace kvvm::dkv;
using kvnitest::arg;
namespace orb = kvp::orb;

namespace {

// The exception objects the calling session makes: their class and fields.
struct Raised {
  // The name last passed to the global_class seam before this object was made.
  std::u16string className;
  // Keyed by the field index given to set_field. The nodes belong to this record, so a string
  // among them has to be freed with ot_free_out_node before the record goes.
  std::map<std::uint16_t, OT_DATA_NODE> fields;
};
// Held by unique_ptr because the session keeps the raw address as its pending exception: the
// vector may grow and move its pointers while each record stays where it is.
std::vector<std::unique_ptr<Raised>> g_raised;
// Carries the name from global_class to create_instance, which is given only numbers. It is right
// only as long as an instance is made straight after its own class was looked up.
std::u16string g_lastClass;

using orb::testing::read_text;
using orb::testing::write_text;

// Runs a loopback ORB server, a connection to it and one remote n_teller for each test. Calls made
// on teller_ reach Serve, which logs the operation and writes the reply; exceptions raised by the
// connection are caught by the replaced call seams as Raised records, so a test compares what was
// sent (Log) with what came back (results and Pending).
class AppServerCalls : public obtest::ClassTest {
 protected:
  // The order matters: the seams are in place before a call can raise anything, the server runs
  // before Store asks for its location, and the classes are started before the connection gets the
  // session and makes an n_teller.
  void SetUp() override {
    ClassTest::SetUp();
    // Starts from a copy of the present table, so the seams that are not replaced below keep their
    // functions.
    calls_ = kvvm::rt::call_seams();
    // Finds every name and gives the same two numbers for all of them, which is why the name
    // itself has to be remembered.
    calls_.global_class = [](ob_this*, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
      g_lastClass = name;
      *g = 0;
      *cw = 0x4001;
      return true;
    };
    calls_.create_instance = [](ob_this*, std::uint16_t, std::uint16_t) -> void* {
      g_raised.push_back(std::make_unique<Raised>(Raised{g_lastClass, {}}));
      return g_raised.back().get();
    };
    // Stores the node as it is, without duplicating a string, so the record takes over the value.
    // A field set twice frees its earlier value first.
    calls_.set_field = [](ob_this* s, void* instance, std::uint16_t index, const OT_DATA_NODE* value) {
      auto* r = static_cast<Raised*>(instance);
      if (auto it = r->fields.find(index); it != r->fields.end()) ot_free_out_node(s, &it->second);
      r->fields[index] = *value;
    };
    // Installs the address of a member, so the table must be taken out again before the fixture is
    // destroyed; TearDown does that.
    previousCalls_ = kvvm::rt::install_call_seams(&calls_);
    ASSERT_TRUE(server_.start());
    kvbuild::Group g;
    g.name = u"n_teller";
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(u"n_teller", u"nonvisualobject");
    c.fields = {kvnitest::field(u"total", u"long")};
    auto proxy = [](const char16_t* name, std::vector<kvbuild::Arg> args, const char16_t* ret) {
      kvbuild::Routine r = kvnitest::routine(name, std::move(args), ret);
      // The local body does nothing but return, so a value such as 42 in a test can only have come
      // from the server.
      r.assembly = "SM_RETURN\n";
      return r;
    };
    // Two lines below pick routines by their position in this list, so a routine added before
    // of_maybe shifts them. A second argument of 1 to arg makes the parameter by-reference.
    c.routines = {proxy(u"of_add", {arg(u"long"), arg(u"long")}, u"long"),
                  proxy(u"of_greet", {arg(u"string")}, u"string"),
                  proxy(u"of_fail", {}, u"long"),
                  proxy(u"of_overdrawn", {}, u""),
                  proxy(u"of_note", {arg(u"long")}, u""),
                  proxy(u"of_double", {arg(u"long", 1)}, u""),
                  proxy(u"of_fill", {arg(u"string", 1)}, u""),
                  proxy(u"of_maybe", {arg(u"long")}, u"long"),
                  proxy(u"of_branch", {}, u"n_teller"),
                  proxy(u"_narrow", {arg(u"kyvobject", 1), arg(u"string")}, u"long"),
                  proxy(u"of_semis", {}, u"long"),
                  proxy(u"of_peer", {arg(u"string")}, u"")};
    // Position 6 is of_fill. The "__out" ending of the parameter's name is what makes it out-only:
    // the request carries no value for it, and Serve accordingly reads none.
    c.routines[6].args[0].name = u"text__out";
    // Position 7 is of_maybe. The alias is the whole operation name on the wire, which Serve
    // compares exactly, and its "__N" ending asks for null indicators after the values.
    c.routines[7].alias = u"of_maybe__N";
    // An exception class of the caller's, for the server's user exceptions.
    kvbuild::Group overdrawn;
    overdrawn.name = u"n_overdrawn";
    overdrawn.object_type = kvbuild::kObjUserObject;
    // Descends from exception, unlike n_teller, which descends from nonvisualobject. The of_peer
    // calls depend on that difference.
    overdrawn.add_class(u"n_overdrawn", u"exception");
    start({g, overdrawn});
    session_ = ob_get_local_classes(s_);
    connection_ = static_cast<ZephConnection*>(zeph_make_connection(session_, Store(), nullptr));
    // This reference is the fixture's own and is given back in TearDown, after close.
    connection_->AddRef();
    ASSERT_EQ(connection_->connectToServer(), 0);
    OB_OBJECT* o = nullptr;
    ASSERT_EQ(connection_->createInstance(u"Bank/Teller", u"n_teller", &o, 0), 0);
    teller_ = OB_OBJECT_REMOTE::of(o);
    ASSERT_NE(teller_, nullptr);
  }
  // The teller is destroyed while its connection is still open, and the field values are freed
  // while the session's storage still exists. The pending pointer is cleared as well, since it may
  // point at a record that has just been deleted.
  void TearDown() override {
    if (teller_ != nullptr) teller_->destroy(0, 1);
    connection_->close();
    connection_->Release();
    for (auto& r : g_raised)
      for (auto& [index, value] : r->fields) ot_free_out_node(s_, &value);
    g_raised.clear();
    kvvm::rt::run_context(s_).pendingException = nullptr;
    kvvm::rt::install_call_seams(previousCalls_);
    ClassTest::TearDown();
  }
  // The connection's settings. It needs session_ and a started server, whose location is widened
  // character by character, which is enough for plain ASCII.
  ConnectObject* Store() {
    auto* store = new ConnectObject(session_, nullptr);
    store->setProperty(u"__DriverName", u"Zephran");
    store->setProperty(u"__UserId", u"ann");
    const std::string where = server_.location();
    store->setProperty(u"__Location", std::u16string(where.begin(), where.end()).c_str());
    return store;
  }
  // The routine's number in n_teller, looked up by name because the number depends on how the
  // class was built. It gives 0xFFFF when the search fails, and needs teller_ to be set.
  std::uint16_t Routine(const char16_t* name) {
    OB_GROUP_DATA* group = nullptr;
    OB_PROTO_ELEMENT* element = nullptr;
    if (ob_method_srch_by_name(s_, teller_, name, &group, &element, 0) < 0 || element == nullptr) return 0xFFFF;
    return element->proto->vtableId;
  }
  // Returns a copy taken under the lock, so a test can go through it while the server's handlers
  // may still append.
  std::vector<std::string> Log() {
    const std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }
  // The cast holds only because create_instance hands out Raised records as instances. Null when
  // nothing is pending.
  Raised* Pending() { return static_cast<Raised*>(kvvm::rt::run_context(s_).pendingException); }
  // Plays the application server. Each branch must read the arguments in the order the caller
  // wrote them and write the result first, then by-reference values. Most routines are matched by
  // prefix because the operation carries a signature suffix, as in "of_add__LLL". The name is
  // logged before any branch runs, so entries a branch adds follow it.
  void Serve(const std::string& key, const std::string& op, orb::Stream* s) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      log_.push_back(op);
    }
    if (key.empty() && op == "createSession") {
      read_text(s);
      read_text(s);
      orb::ObjectRef* r = server_.reference("IDL:SessionManager/Session:1.0", "session");
      s->writeObjectRef(r);
      orb::delete_object_ref(r);
    } else if (op == "lookup") {
      read_text(s);
      orb::ObjectRef* r = server_.reference("IDL:SessionManager/Factory:1.0", "factory");
      s->writeObjectRef(r);
      orb::delete_object_ref(r);
    } else if (op == "create") {
      orb::ObjectRef* r = server_.reference("IDL:Bank/Teller:1.0", "teller");
      s->writeObjectRef(r);
      orb::delete_object_ref(r);
    } else if (op.starts_with("of_add")) {
      std::int32_t a = 0, b = 0;
      s->readLong(&a);
      s->readLong(&b);
      s->writeLong(a + b);
    } else if (op.starts_with("of_greet")) {
      write_text(s, "hello " + read_text(s));
    } else if (op.starts_with("of_fail")) {
      // Turns the reply into a user exception; the exception's id must be the first text after it,
      // followed by its member.
      s->beginUserException();
      write_text(s, "IDL:NRV/KVUserException:1.0");
      write_text(s, "Divide by zero;5;12;w_main;n_teller;of_fail;");
    } else if (op.starts_with("of_semis")) {
      s->beginUserException();
      write_text(s, "IDL:NRV/KVUserException:1.0");
      write_text(s, "a;b;5;12;w_main;n_teller;of_semis;");
    } else if (op.starts_with("of_peer")) {
      // A user exception whose id the caller names.
      const std::string id = read_text(s);
      s->beginUserException();
      write_text(s, id);
    } else if (op.starts_with("of_overdrawn")) {
      s->beginUserException();
      write_text(s, "IDL:Bank/Overdrawn:1.0");
    } else if (op.starts_with("of_double")) {
      std::int32_t x = 0;
      s->readLong(&x);
      // The routine has no result, so this single long is the new value of the by-reference
      // argument.
      s->writeLong(x * 2);
    } else if (op.starts_with("of_branch")) {
      orb::ObjectRef* r = server_.reference("IDL:Bank/Teller:1.0", "branch");
      s->writeObjectRef(r);
      orb::delete_object_ref(r);
    } else if (op.starts_with("of_fill")) {
      write_text(s, "filled");
    } else if (op == "of_maybe__N") {
      // Starts at -1 so that the 0 in the log proves a value was read for the null argument.
      std::int32_t v = -1;
      std::uint32_t count = 0;
      s->readLong(&v);
      // The indicators follow the values: a count, then one boolean for each, the result's first
      // and the argument's second. A null argument therefore logs as "01".
      s->readULong(&count);
      std::string flags;
      for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t f = 0;
        s->readBoolean(&f);
        flags += f != 0 ? "1" : "0";
      }
      {
        const std::lock_guard<std::mutex> hold(lock_);
        log_.push_back("maybe " + std::to_string(v) + " " + flags);
      }
      // A null result still has a value in its place; the indicators after it say that the result
      // is null (1) and the argument is not (0).
      s->writeLong(0);
      s->writeULong(2);
      s->writeBoolean(1);
      s->writeBoolean(0);
    } else if (op == "_get_total") {
      s->writeLong(99);
    } else if (op == "_set_total") {
      std::int32_t v = 0;
      s->readLong(&v);
      const std::lock_guard<std::mutex> hold(lock_);
      log_.push_back("total " + std::to_string(v));
    } else {
      // Any operation without a branch ends as a system exception. of_note has none on purpose,
      // and the tests use it for that.
      s->setErrorCode(orb::COMM_FAILURE);
    }
  }
  static std::u16string TextField(Raised* o, std::uint16_t field) {
    // Indexing the map adds an empty node for a field that was not set, so such a field reads as
    // an empty text.
    const OT_DATA_NODE& v = o->fields[field];
    return v.value != 0 && !ot_is_null(&v) ? std::u16string(ot_ptr<char16_t>(&v)) : std::u16string();
  }
  static std::int32_t NumberField(Raised* o, std::uint16_t field) {
    return static_cast<std::int32_t>(o->fields[field].value);
  }

  // Must stay alive while it is installed; previousCalls_ is the table that TearDown puts back.
  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;

  std::mutex lock_;
  std::vector<std::string> log_;
  // Declared after lock_ and log_ so that it is destroyed before them, because its handlers use
  // both.
  orb::Server server_{[this](const std::string& k, const std::string& op, orb::Stream* s) { Serve(k, op, s); },
                      [this](const std::string&, const std::string& id) {
                        // Says yes to every type id, so narrowing succeeds for whatever interface
                        // is asked, and the entry shows which one it was.
                        const std::lock_guard<std::mutex> hold(lock_);
                        log_.push_back("is_a " + id);
                        return true;
                      }};
  OB_LOCAL_SESSION* session_ = nullptr;
  ZephConnection* connection_ = nullptr;
  OB_OBJECT_REMOTE* teller_ = nullptr;
};

TEST_F(AppServerCalls, AFunctionTravelsAsItsOperationAndItsResultComesBack) {
  OT_DATA_NODE args[] = {{40, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
  OT_DATA_NODE result{};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_add"), 2, args, &result), 0);
  EXPECT_EQ(result.type, OT_LONG);
  EXPECT_EQ(result.value, 42u);
  // The suffix has one L for each of the routine's three longs, the result and the two arguments.
  EXPECT_EQ(Log().back(), "of_add__LLL");

  // The o with umlaut lies outside ASCII, so the text survives only if it is converted properly
  // both on the way out and on the way back.
  OT_DATA_NODE name[] = {{ot_word(ob_dup_string(s_, u"J\u00f6rg")), 0x0D00, OT_STRING}};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_greet"), 1, name, &result), 0);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&result)), u"hello J\u00f6rg");
  ot_free_out_node(s_, &result);

  // An object comes back as a remote object of the result's class.
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_branch"), 0, nullptr, &result), 0);
  OB_OBJECT_REMOTE* branch = OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(&result));
  ASSERT_NE(branch, nullptr);
  // The server gave this reference the key "branch", so the new object has its own identity while
  // it shares the teller's channel.
  EXPECT_EQ(orb::object_ref_key(zeph_ref_of(branch->remoteHandle())), "branch");
  EXPECT_EQ(branch->channel(), teller_->channel());
  branch->destroy(0, 1);

  // Narrowing is answered here: the variable gets a remote object of the narrowed reference.
  const ob_class_hndl cls = ob_get_obinst_class_hndl(s_, teller_);
  // A class handle holds two 16-bit halves: the upper one becomes the variable's type and the
  // lower one goes to the reference packet. A handle of 0x00054001 would give type 5 and class
  // 0x4001.
  OT_DATA_NODE variable{0, 0x0D01, static_cast<std::uint16_t>(cls >> 16)};
  OB_REFPKT* place = ot_build_simple_refpak(s_, &variable, static_cast<std::uint16_t>(cls & 0xFFFF));
  OT_DATA_NODE narrow[] = {{ot_word(place), OT_STYLE_REFPKT, variable.type},
                           {ot_word(ob_dup_string(s_, u"Bank/Account")), 0x0D00, OT_STRING}};
  const std::size_t before = Log().size();
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"_narrow"), 2, narrow, &result), 0);
  EXPECT_EQ(result.value, 0u);
  EXPECT_EQ(Log().size(), before + 1);  // only the object was asked
  EXPECT_EQ(Log().back(), "is_a IDL:Bank/Account:1.0");
  OB_OBJECT_REMOTE* narrowed = OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(&variable));
  ASSERT_NE(narrowed, nullptr);
  EXPECT_STREQ(orb::object_ref_type_id(zeph_ref_of(narrowed->remoteHandle())), "IDL:Bank/Account:1.0");
  // The variable's reference is the object's last.
  ob_clear_instance_ref(s_, reinterpret_cast<void**>(&variable.value));
  ot_free_refpak(s_, place);

  // A call by name is refused before anything is sent.
  const std::size_t sent = Log().size();
  EXPECT_LT(teller_->invokeDynamic(nullptr, 0, u"of_add", 2, args, &result), 0);
  EXPECT_EQ(Log().size(), sent);
}

// A reference packet points at the caller's own variable, so the checks look at x and text
// themselves and not at the argument nodes.
TEST_F(AppServerCalls, ByReferenceArgumentsComeBackAndNullsTravelOnlyWithIndicators) {
  OT_DATA_NODE x{21, 0x1D00, OT_LONG};
  OT_DATA_NODE ref[] = {{ot_word(ot_build_simple_refpak(s_, &x, 0xFFFF)), OT_STYLE_REFPKT, OT_LONG}};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_double"), 1, ref, nullptr), 0);
  EXPECT_EQ(x.value, 42u);
  // Frees only the packet; x is a local and keeps its new value.
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&ref[0]));

  // An out-only argument sends nothing and still comes back.
  OT_DATA_NODE text{ot_word(ob_dup_string(s_, u"unsent")), 0x0D00, OT_STRING};
  OT_DATA_NODE out[] = {{ot_word(ot_build_simple_refpak(s_, &text, 0xFFFF)), OT_STYLE_REFPKT, OT_STRING}};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_fill"), 1, out, nullptr), 0);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&text)), u"filled");
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&out[0]));
  ot_free_out_node(s_, &text);

  // "__N" operations carry the null bits: a null argument, a null result.
  OT_DATA_NODE null[] = {{0, 0x1D01, OT_LONG}};
  OT_DATA_NODE result{};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_maybe"), 1, null, &result), 0);
  EXPECT_EQ(Log().back(), "maybe 0 01");
  EXPECT_TRUE(ot_is_null(&result));
}

// Even with asynchronous calls switched on, invokeStatic returns only once the reply has been
// read, so results and exceptions can be checked on the next line exactly as in the synchronous
// tests.
TEST_F(AppServerCalls, AnAsynchronousConnectionsRepliesReachTheCallersQueue) {
  connection_->setAsynchronousCalls(true);
  OT_DATA_NODE args[] = {{40, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
  OT_DATA_NODE result{};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_add"), 2, args, &result), 0);
  EXPECT_EQ(result.value, 42u);
  EXPECT_EQ(Log().back(), "of_add__LLL");
  // By-reference values and property reads come back the same way.
  OT_DATA_NODE x{21, 0x1D00, OT_LONG};
  OT_DATA_NODE ref[] = {{ot_word(ot_build_simple_refpak(s_, &x, 0xFFFF)), OT_STYLE_REFPKT, OT_LONG}};
  ASSERT_EQ(teller_->invokeStatic(nullptr, Routine(u"of_double"), 1, ref, nullptr), 0);
  EXPECT_EQ(x.value, 42u);
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&ref[0]));
  // The component's run-time error is raised in the caller.
  EXPECT_LT(teller_->invokeStatic(nullptr, Routine(u"of_fail"), 0, nullptr, &result), 0);
  ASSERT_NE(Pending(), nullptr);
  EXPECT_EQ(NumberField(Pending(), RT_EXC_NUMBER), 5);
  kvvm::rt::run_context(s_).pendingException = nullptr;
  // Switched back before TearDown destroys the teller over the same connection.
  connection_->setAsynchronousCalls(false);
}

// Follows the lifetimes of message and sink: the sink has a count of its own and outlives the
// message, but answers E_FAIL from then on.
TEST_F(AppServerCalls, AMessagesReplySinkServesItWhileItLives) {
  auto* factory = new ZephMarshalingFactory(connection_);
  factory->AddRef();
  ObCallMessage* message = nullptr;
  ASSERT_EQ(factory->create(s_, &message), 0);
  factory->Release();
  ZephReplySink* sink = nullptr;
  // Asking for this interface yields the sink and not the message, hence the cast to
  // ZephReplySink.
  ASSERT_EQ(message->QueryInterface(IID_DKV_CALL_MESSAGE, reinterpret_cast<void**>(&sink)), 0);
  ZephMarshaling* got = nullptr;
  ASSERT_EQ(sink->getMessage(&got), 0);
  EXPECT_EQ(static_cast<ObCallMessage*>(got), message);
  // getMessage added a reference. Unless it is given back here, the Release further down would not
  // be the last one and the message would stay alive.
  got->Release();
  ZephStream* stream = nullptr;
  EXPECT_EQ(sink->getStream(&stream), kvp::E_FAIL) << "no request was written yet";
  EXPECT_EQ(sink->replyArrived(0, nullptr), kvp::E_FAIL) << "a reply needs its stream";
  message->Release();
  EXPECT_EQ(sink->getMessage(&got), kvp::E_FAIL) << "the message has gone";
  // A failed getMessage also clears the pointer, which still held the old message's address.
  EXPECT_EQ(got, nullptr);
  EXPECT_EQ(sink->replyArrived(0, nullptr), kvp::E_FAIL);
  sink->Release();
}

TEST_F(AppServerCalls, PropertiesAreReadAndWrittenThroughTheirOperations) {
  std::uint32_t count = 0;
  OB_VAR_INFO* fields = ob_get_class_field_info(s_, ob_get_obinst_class_hndl(s_, teller_), &count);
  std::uint16_t total = 0xFFFF;
  for (std::uint32_t i = 0; i < count; ++i)
    if (std::u16string(fields[i].name) == u"total") total = fields[i].index;
  // The array belongs to the caller; the index was copied out of it first.
  kvstg_fee(s_->storage, fields);
  ASSERT_NE(total, 0xFFFF);
  // The calls show in the connection's trace.
  char folder[] = "/tmp/kvzephtraceXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string host = std::string(folder) + "/trace.log";
  const std::u16string log = kvp::file::from_host_path(host).value_or(u"");
  ASSERT_EQ(connection_->setTraceOptions((u"DumpArgs=1,Log='" + log + u"'").c_str()), 0);
  OT_DATA_NODE v{};
  ASSERT_EQ(teller_->getField(total, &v), 0);
  EXPECT_EQ(v.value, 99u);
  const OT_DATA_NODE seven{7, 0x1D00, OT_LONG};
  ASSERT_EQ(teller_->setField(total, &seven), 0);
  const std::vector<std::string> calls = Log();
  ASSERT_GE(calls.size(), 3u);
  // Two calls make three entries, because the write logs its operation on arrival and then the
  // value it read.
  EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()),
            (std::vector<std::string>{"_get_total", "_set_total", "total 7"}));
  connection_->setTraceOptions(u"");
  std::ifstream in(host, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string text;  // the UTF-16 log's low bytes
  // Keeps the first byte of every two, which gives readable text for ASCII characters stored low
  // byte first.
  for (std::size_t i = 0; i < bytes.size(); i += 2) text += bytes[i];
  EXPECT_NE(text.find(".total()"), std::string::npos) << text;
  EXPECT_NE(text.find("Write GetProp Request: "), std::string::npos) << text;
  EXPECT_NE(text.find("Write SetProp Request: "), std::string::npos) << text;
  EXPECT_NE(text.find("Read Invoke Reply:"), std::string::npos) << text;
  std::remove(host.c_str());
  rmdir(folder);
}

TEST_F(AppServerCalls, AComponentsRunTimeErrorArrivesWithItsNumberAndLine) {
  OT_DATA_NODE result{};
  EXPECT_LT(teller_->invokeStatic(nullptr, Routine(u"of_fail"), 0, nullptr, &result), 0);
  Raised* e = Pending();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->className, u"RuntimeError");
  EXPECT_EQ(NumberField(e, RT_EXC_NUMBER), 5);
  EXPECT_EQ(NumberField(e, RT_EXC_LINE), 12);
  EXPECT_EQ(TextField(e, RT_EXC_TEXT), u"Divide by zero");
  EXPECT_EQ(TextField(e, RT_EXC_ROUTINENAME), u"of_fail");
  // Cleared after each case so that the next check cannot pass on an exception left over from this
  // one.
  kvvm::rt::run_context(s_).pendingException = nullptr;

  // A user exception the caller has no class for: the run-time error of its id.
  EXPECT_LT(teller_->invokeStatic(nullptr, Routine(u"of_overdrawn"), 0, nullptr, nullptr), 0);
  ASSERT_NE(Pending(), nullptr);
  EXPECT_TRUE(TextField(Pending(), RT_EXC_TEXT).starts_with(u"CORBA User Exception: IDL:Bank/Overdrawn:1.0"));
  kvvm::rt::run_context(s_).pendingException = nullptr;

  // A ";" in the text leaves every other field in its place.
  EXPECT_LT(teller_->invokeStatic(nullptr, Routine(u"of_semis"), 0, nullptr, &result), 0);
  ASSERT_NE(Pending(), nullptr);
  EXPECT_EQ(TextField(Pending(), RT_EXC_TEXT), u"a;b");
  EXPECT_EQ(NumberField(Pending(), RT_EXC_NUMBER), 5);
  EXPECT_EQ(NumberField(Pending(), RT_EXC_LINE), 12);
  EXPECT_EQ(TextField(Pending(), RT_EXC_ROUTINENAME), u"of_semis");
  kvvm::rt::run_context(s_).pendingException = nullptr;

  // The peer's id makes an object only of an exception class of the caller;
  // one that names another class of the caller is the run-time error of the id.
  struct Peer {
    const char* id;
    const char16_t* className;  // null: the run-time error of the id
  };
  // Both ids end in the name of a class the caller really has. Only n_overdrawn descends from
  // exception, so only the first gets an object of its own class.
  for (const Peer& p : {Peer{"IDL:Bank/n_overdrawn:1.0", u"n_overdrawn"}, Peer{"IDL:NRV/n_teller:1.0", nullptr}}) {
    g_raised.clear();
    const std::u16string id(p.id, p.id + std::strlen(p.id));
    OT_DATA_NODE text[] = {{ot_word(ob_dup_string(s_, id.c_str())), 0x0D00, OT_STRING}};
    EXPECT_LT(teller_->invokeStatic(nullptr, Routine(u"of_peer"), 1, text, nullptr), 0);
    ASSERT_NE(Pending(), nullptr) << p.id;
    if (p.className != nullptr) {
      EXPECT_EQ(Pending()->className, p.className);
    } else {
      EXPECT_TRUE(TextField(Pending(), RT_EXC_TEXT).starts_with(u"CORBA User Exception: " + id)) << p.id;
      for (const auto& made : g_raised) EXPECT_NE(made->className, u"n_teller") << "no object of the named class";
    }
    kvvm::rt::run_context(s_).pendingException = nullptr;
  }

  // A system exception (the server answers an unknown operation so).
  OT_DATA_NODE note[] = {{1, 0x1D00, OT_LONG}};
  EXPECT_LT(teller_->invokeStatic(nullptr, Routine(u"of_note"), 1, note, nullptr), 0);
  ASSERT_NE(Pending(), nullptr);
  // The text names the CORBA exception, while the object's class is the script name for the same
  // code, 7.
  EXPECT_TRUE(TextField(Pending(), RT_EXC_TEXT).starts_with(u"CORBA System Exception: CORBA_COMM_FAILURE"));
  EXPECT_EQ(Pending()->className, u"CORBACommFailure");
  kvvm::rt::run_context(s_).pendingException = nullptr;
}

TEST(AppServerExceptions, NamesCodesAndTheComponentErrorText) {
  EXPECT_EQ(std::u16string(zeph_system_exception_class(7)), u"CORBACommFailure");
  EXPECT_EQ(std::u16string(zeph_system_exception_class(30)), u"CORBAUnknown");
  EXPECT_EQ(zeph_system_exception_class(31), nullptr);
  // Lower case on purpose: the lookup ignores case. A name it does not know gives 30, the code of
  // CORBAUnknown.
  EXPECT_EQ(zeph_system_exception_code(u"corbanoimplement"), 19);
  EXPECT_EQ(zeph_system_exception_code(u"MyOwnException"), 30);
  RT_ERROR_STRUCT r{};
  char16_t text[] = u"Bad value";
  char16_t routine[] = u"of_go";
  r.text = text;
  r.number = 5;
  r.line = 12;
  r.routineName = routine;
  const std::string member = zeph_compose_component_error(r);
  // The object and class names were left null and travel as single blanks, so that the record
  // still has its six fields.
  EXPECT_EQ(member, "Bad value;5;12; ; ;of_go;");
  ZephComponentError back;
  ASSERT_TRUE(zeph_parse_component_error(member, &back));
  EXPECT_EQ(back.text, u"Bad value");
  EXPECT_EQ(back.number, 5);
  EXPECT_EQ(back.line, 12);
  EXPECT_EQ(back.routineName, u"of_go");
  EXPECT_FALSE(zeph_parse_component_error("only;three;parts;", &back));
  // Six values but only five separators: the last field is not closed by a ";", so the text is
  // refused just like one with too few fields.
  EXPECT_FALSE(zeph_parse_component_error("no;final;separator;1;2;3", &back));
}

}  // namespace
