// The script's application-server ORB over the system type group: a
// zephranorb instance initialises an ORB, turns a stringified reference of a
// loopback server into a corbaobject carried by a connection of its own, and
// turns the object back into a string.
#include "vm/dkv/appserver/zephorb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "platform/orb/orb_testing.h"
#include "platform/text/text.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/dkv/appserver/zephconn.h"
#include "vm/dkv/remote/obobjrem.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otstate.h"

extern "C" {
#define H(name) std::int32_t name(ob_this*, std::uint32_t);
H(DKVORB_Create) H(DKVORB_Destroy) H(DKVORB_Init) H(DKVORB_StringToObject) H(DKVORB_ObjectToString)
H(DKVORB_ResolveInitialReferences)
#undef H
}

namespace {

using Handler = std::int32_t (*)(ob_this*, std::uint32_t);
namespace orb = kvp::orb;

class ScriptOrb : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    server_ = std::make_unique<orb::Server>(
        [this](const std::string& key, const std::string& op, orb::Stream* s) {
          {
            const std::lock_guard<std::mutex> hold(lock_);
            seen_.push_back(key + "." + op);
          }
          std::int32_t a = 0, b = 0;
          s->readLong(&a);
          s->readLong(&b);
          s->writeLong(a + b);
        },
        [](const std::string&, const std::string&) { return true; });
    ASSERT_TRUE(server_->start());
    // The application's proxy class of the server's objects.
    kvbuild::Group g;
    g.name = u"n_teller";
    g.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = g.add_class(u"n_teller", u"corbaobject");
    kvbuild::Routine add = kvnitest::routine(u"of_add", {kvnitest::arg(u"long"), kvnitest::arg(u"long")}, u"long");
    add.assembly = "SM_RETURN\n";
    c.routines.push_back(add);
    library({g});
  }
  void TearDown() override {
    // The instances go with the test's references to them.
    for (void*& held : made_) ob_clear_instance_ref(s_, &held);
    server_->stop();
    SystemGroupTest::TearDown();
  }
  OB_OBJECT* Make(const char16_t* className) {
    void* made = nullptr;
    if (!rt_create_obinst(s_, className, &made)) return nullptr;
    // As a script's variable would, the test holds a reference.
    made_.push_back(made);
    ob_insert_inst_ref_dbg(s_, static_cast<OB_OBJECT*>(made), &made_.back(), "zephorb_test", 1);
    return static_cast<OB_OBJECT*>(made);
  }
  // The handler's answer on the object: 0 when it did not carry the call out.
  std::int32_t Call(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args, OT_DATA_NODE* result = nullptr) {
    args_ = std::move(args);
    ot_set_arglist(s_, args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, on);
    const std::int32_t carried = h(s_, static_cast<std::uint32_t>(args_.size()));
    if (result != nullptr) *result = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return carried;
  }
  std::int32_t Long(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args) {
    OT_DATA_NODE r{};
    EXPECT_EQ(Call(on, h, std::move(args), &r), 1);
    return (r.style & 1) ? -999 : static_cast<std::int32_t>(r.value);
  }
  OT_DATA_NODE Text(const std::string& t) {
    return {ot_word(ob_dup_string(s_, std::u16string(t.begin(), t.end()).c_str())), 0x0D00, OT_STRING};
  }
  // An n_teller variable and the packet naming it.
  OT_DATA_NODE Ref() {
    std::uint16_t group = 0;
    const ob_class_hndl teller = ob_global_reference(s_, u"n_teller", &group);
    variable_ = {0, 0x0D01, ob_class_hndl_class(teller)};
    return {ot_word(ot_build_simple_refpak(s_, &variable_, group)), OT_STYLE_REFPKT, variable_.type};
  }
  OB_OBJECT* Held() { return (variable_.style & 1) ? nullptr : ot_ptr<OB_OBJECT>(&variable_); }
  // The teller's of_add(20, 22) through the CORBA object answers 42.
  void ExpectAddAnswers42(OB_OBJECT* corba) {
    OB_GROUP_DATA* group = nullptr;
    OB_PROTO_ELEMENT* element = nullptr;
    ASSERT_GE(ob_method_srch_by_name(s_, corba, u"of_add", &group, &element, 0), 0);
    OT_DATA_NODE args[2] = {{20, 0x1D00, OT_LONG}, {22, 0x1D00, OT_LONG}};
    OT_DATA_NODE sum{};
    ASSERT_EQ(corba->invokeStatic(nullptr, element->proto->vtableId, 2, args, &sum), 0);
    EXPECT_EQ(sum.value, 42u);
  }

  std::unique_ptr<orb::Server> server_;
  std::mutex lock_;
  std::vector<std::string> seen_;
  std::deque<void*> made_;
  std::vector<OT_DATA_NODE> args_;
  OT_DATA_NODE variable_{};
};

TEST_F(ScriptOrb, AReferenceBecomesACorbaObjectOfItsOwnConnectionAndTurnsBackIntoItsString) {
  OB_OBJECT* o = Make(u"zephranorb");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(Long(o, DKVORB_Create, {}), 1);
  ASSERT_NE(ob_get_ptr_field(s_, o, 1), nullptr);

  // Before init there is no ORB: the variable stays as it was.
  const std::string where = server_->location("teller");
  EXPECT_EQ(Long(o, DKVORB_StringToObject, {Text(where), Ref()}), -1);
  EXPECT_EQ(Held(), nullptr);

  // A null option text makes an ORB without arguments; the answer is null as its argument.
  EXPECT_EQ(Long(o, DKVORB_Init, {{0, 0x0D01, OT_STRING}}), -999);
  EXPECT_EQ(Long(o, DKVORB_Init, {Text("ORBVerbose=1")}), 0);
  EXPECT_EQ(Long(o, DKVORB_StringToObject, {Text("no reference"), Ref()}), -6);
  EXPECT_EQ(Held(), nullptr);

  ASSERT_EQ(Long(o, DKVORB_StringToObject, {Text(where), Ref()}), 0);
  OB_OBJECT* corba = Held();
  ASSERT_NE(corba, nullptr);
  OB_OBJECT_REMOTE* remote = OB_OBJECT_REMOTE::of(corba);
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(std::u16string(ob_class_name(s_, ob_get_obinst_class_hndl(s_, corba))), u"n_teller");
  // Its calls reach the server's object.
  ExpectAddAnswers42(corba);
  {
    const std::lock_guard<std::mutex> hold(lock_);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].substr(0, 13), "teller.of_add");
  }
  // Its channel is an application-server connection of its own, made for the "zephran" driver.
  void* connection = nullptr;
  ASSERT_EQ(remote->channel()->QueryInterface(kvvm::dkv::IID_ZEPH_CONNECTION, &connection), 0);
  const char16_t* driver = nullptr;
  static_cast<kvvm::dkv::ZephConnection*>(connection)->getProperty(u"__DriverName", &driver);
  EXPECT_EQ(std::u16string(driver != nullptr ? driver : u""), u"zephran");
  static_cast<kvvm::dkv::ZephConnection*>(connection)->Release();

  OT_DATA_NODE text{};
  ASSERT_EQ(Call(o, DKVORB_ObjectToString, {{ot_word(corba), 0x0D00, 0x4103}}, &text), 1);
  ASSERT_EQ(text.style & 1, 0);
  const std::u16string ior = ot_ptr<char16_t>(&text);
  EXPECT_EQ(ior.substr(0, 4), u"IOR:");
  ot_free_out_node(s_, &text);

  // The string names the same object: resolve_initial_references takes it as a reference text.
  OT_DATA_NODE first = variable_;
  variable_ = {};
  ASSERT_EQ(Long(o, DKVORB_ResolveInitialReferences, {Text(kvp::text::to_utf8(ior)), Ref()}), 0);
  ASSERT_NE(Held(), nullptr);
  EXPECT_EQ(orb::object_ref_key(kvvm::dkv::zeph_ref_of(OB_OBJECT_REMOTE::of(Held())->remoteHandle())), "teller");

  // A null object gives no text.
  ASSERT_EQ(Call(o, DKVORB_ObjectToString, {{0, 0x0D01, 0x4103}}, &text), 1);
  EXPECT_EQ(text.style & 1, 1);

  Held()->destroy(0, 1);
  ot_ptr<OB_OBJECT>(&first)->destroy(0, 1);
  EXPECT_EQ(Long(o, DKVORB_Destroy, {}), 0);
  EXPECT_EQ(ob_get_ptr_field(s_, o, 1), nullptr);
}

TEST_F(ScriptOrb, OnlyAZephranOrbMakesItsNativeObjectAndTheOtherFunctionsNeedIt) {
  OB_OBJECT* plain = Make(u"orb");
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Long(plain, DKVORB_Create, {}), 0);
  EXPECT_EQ(ob_get_ptr_field(s_, plain, 1), nullptr);
  // Without a native object the calls are not carried out.
  EXPECT_EQ(Call(plain, DKVORB_Init, {Text("")}), 0);
  EXPECT_EQ(Call(plain, DKVORB_StringToObject, {Text("x"), Ref()}), 0);
  EXPECT_EQ(Call(plain, DKVORB_ObjectToString, {{0, 0x0D01, 0x4103}}), 0);

  OB_OBJECT* zephran = Make(u"zephranorb");
  ASSERT_NE(zephran, nullptr);
  ASSERT_EQ(Long(zephran, DKVORB_Create, {}), 1);
  // The wrong number of arguments is not carried out either.
  EXPECT_EQ(Call(zephran, DKVORB_Init, {}), 0);
  EXPECT_EQ(Call(zephran, DKVORB_StringToObject, {Text("x")}), 0);
  Long(zephran, DKVORB_Destroy, {});
}

// A reference written by an independent ORB's server (testdata/orb_teller,
// started here and ended by its pid) becomes a corbaobject whose string is
// the server's text, and its calls reach that server.
TEST_F(ScriptOrb, AnIndependentOrbsReferenceTurnsBackIntoItsOwnTextAndCarriesCallsToItsServer) {
  if (std::string(KV_ORB_TELLER).empty())
    GTEST_SKIP() << "omniORB's headers were missing at configure time: install libomniorb4-dev (scripts/setup.sh)";
  char pattern[] = "/tmp/kv_orb_teller_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  std::string program = KV_ORB_TELLER, iorFile = (dir / "ior").string(), logFile = (dir / "log").string();
  char* argv[] = {program.data(), iorFile.data(), logFile.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ), 0);
  struct End {
    pid_t pid;
    std::filesystem::path dir;
    ~End() {
      ::kill(pid, SIGTERM);
      int status = 0;
      ::waitpid(pid, &status, 0);
      std::filesystem::remove_all(dir);
    }
  } end{pid, dir};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!std::filesystem::exists(iorFile) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::string ior;
  std::ifstream(iorFile) >> ior;
  ASSERT_EQ(ior.substr(0, 4), "IOR:") << "the server wrote no reference";

  OB_OBJECT* o = Make(u"zephranorb");
  ASSERT_NE(o, nullptr);
  ASSERT_EQ(Long(o, DKVORB_Create, {}), 1);
  ASSERT_EQ(Long(o, DKVORB_Init, {Text("")}), 0);
  ASSERT_EQ(Long(o, DKVORB_StringToObject, {Text(ior), Ref()}), 0);
  OB_OBJECT* corba = Held();
  ASSERT_NE(corba, nullptr);

  OT_DATA_NODE text{};
  ASSERT_EQ(Call(o, DKVORB_ObjectToString, {{ot_word(corba), 0x0D00, 0x4103}}, &text), 1);
  ASSERT_EQ(text.style & 1, 0);
  EXPECT_EQ(kvp::text::to_utf8(ot_ptr<char16_t>(&text)), ior);
  ot_free_out_node(s_, &text);

  ExpectAddAnswers42(corba);
  std::stringstream log;
  log << std::ifstream(logFile).rdbuf();
  EXPECT_EQ(log.str(), "of_add__LLL 20 22\n");

  corba->destroy(0, 1);
  EXPECT_EQ(Long(o, DKVORB_Destroy, {}), 0);
}

}  // namespace
