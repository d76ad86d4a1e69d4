// The ORB's SSL settings and callbacks over the system type group: scripts
// set and read the SSL service provider's global properties, name their
// callback class, and the ORB's questions reach that class's functions.
#include "vm/dkv/appserver/zephssl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tools/libbuilder/library.h"
#include "vm/ext/testing/kvni_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obvalue.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otstate.h"

extern "C" {
std::int32_t KVSSLSP_GetGlobalProperty(ob_this*, std::uint32_t);
std::int32_t KVSSLSP_SetGlobalProperty(ob_this*, std::uint32_t);
}

namespace {

using namespace kvvm::dkv;
using kvnitest::arg;
namespace orb = kvp::orb;

kvbuild::Routine function(const char16_t* name, std::vector<kvbuild::Arg> args, const char16_t* ret, const char* code) {
  kvbuild::Routine r = kvnitest::routine(name, std::move(args), ret);
  r.assembly = code;
  return r;
}

class SslCallbacks : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    std::vector<kvbuild::Group> groups;
    kvbuild::Group plain;
    plain.name = u"n_plain";
    plain.object_type = kvbuild::kObjUserObject;
    plain.add_class(u"n_plain", u"nonvisualobject");
    groups.push_back(plain);
    kvbuild::Group answers;
    answers.name = u"n_answers";
    answers.object_type = kvbuild::kObjUserObject;
    kvbuild::Class& c = answers.add_class(u"n_answers", u"sslcallback");
    c.routines = {function(u"trustverify", {arg(u"corbaobject"), arg(u"long")}, u"long",
                           "SM_PUSH_CONST_LONG 5L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"),
                  function(u"getpin", {arg(u"corbaobject"), arg(u"boolean")}, u"string",
                           "SM_PUSH_CONST_STRING str:\"1234\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n")};
    groups.push_back(answers);
    library(groups);
    info_ = orb::make_object_ref("IDL:NrvSecurity/SessionInfo:1.0", "127.0.0.1", 9, "info", 4);
  }
  void TearDown() override {
    // The provider's properties are the process's: the next test starts afresh.
    delete impl_;
    orb::delete_object_ref(info_);
    std::int32_t ex = 0;
    orb::Orb* o = orb::orb_init(&ex, 0, nullptr);
    orb::ObjectRef* provider = orb::string_to_object(&ex, o, "SSLServiceProvider");
    for (const char* name : {"userData", "callbackimpl", "Timeout"}) orb::ssl_set_global_property(&ex, provider, name, nullptr);
    orb::delete_object_ref(provider);
    orb::orb_release(o);
    SystemGroupTest::TearDown();
  }
  OT_DATA_NODE Text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // A script's call of a provider function: its long answer (-999 for null).
  std::int32_t Script(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    ot_set_arglist(s_, args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, nullptr);
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return (r.style & 1) ? -999 : static_cast<std::int32_t>(r.value);
  }
  std::vector<std::u16string> Values(const char16_t* name) {
    std::vector<std::u16string> v;
    zeph_ssl_get_global_property(name, &v);
    return v;
  }

  orb::ObjectRef* info_ = nullptr;
  ZephSslCallbackImpl* impl_ = nullptr;
  std::vector<OT_DATA_NODE> args_;
};

TEST_F(SslCallbacks, ScriptsSetAndReadTheProvidersGlobalProperties) {
  EXPECT_EQ(Script(KVSSLSP_SetGlobalProperty, {Text(u"Timeout"), Text(u"30")}), 0);
  EXPECT_EQ(Values(u"Timeout"), std::vector<std::u16string>{u"30"});
  EXPECT_EQ(Script(KVSSLSP_SetGlobalProperty, {Text(u"Timeout"), {0, 0x0D01, OT_STRING}}), -999)
      << "a null value is refused with a null answer";

  // A property without value: -3 and an empty array.
  OT_DATA_NODE values{0, 0x0D01, OT_STRING};
  OT_DATA_NODE ref{ot_word(ot_build_simple_refpak(s_, &values, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_STRING};
  EXPECT_EQ(Script(KVSSLSP_GetGlobalProperty, {Text(u"nosuch"), ref}), ZEPH_SSL_REFUSED);
  EXPECT_EQ(values.style & OT_STYLE_NULL, 0) << "an array was assigned";
  EXPECT_NE(values.value, 0u);
}

TEST_F(SslCallbacks, TheCallbackClassMustDescendFromSslCallbackAndIsAnnouncedByItsRegistration) {
  EXPECT_EQ(zeph_ssl_set_global_property(s_, u"CallBackImpl", u"n_plain"), ZEPH_SSL_REFUSED);
  EXPECT_TRUE(Values(u"callbackimpl").empty()) << "nothing was sent";
  EXPECT_TRUE(Values(u"userData").empty());

  ASSERT_EQ(zeph_ssl_set_global_property(s_, u"CALLBACKIMPL", u"n_answers"), 0);
  EXPECT_EQ(Values(u"CALLBACKIMPL"), std::vector<std::u16string>{u"kvvm.dll/kvsslcbpkg/kvsslcbpseudocomp"});
  const std::vector<std::u16string> data = Values(u"userData");
  ASSERT_EQ(data.size(), 1u);
  EXPECT_EQ(data[0].substr(0, 10), u"KV80SSLCB:");
  EXPECT_EQ(data[0].size(), 18u);
}

TEST_F(SslCallbacks, TheOrbsQuestionsReachTheRegisteredClassUntilItsImplementationGoes) {
  impl_ = new ZephSslCallbackImpl;
  // Nothing registered: trust is 2 and the other questions end as the user aborting.
  std::int32_t ex = -1;
  EXPECT_EQ(impl_->trustVerify(info_, 1, &ex), 2);
  EXPECT_EQ(ex, 0);
  EXPECT_TRUE(impl_->getPin(info_, false, &ex).empty());
  EXPECT_EQ(ex, orb::USER_EXCEPTION);
  impl_->getCertificateLabel(info_, {"a"}, &ex);
  EXPECT_EQ(ex, orb::USER_EXCEPTION);

  ASSERT_EQ(zeph_ssl_set_global_property(s_, u"callbackimpl", u"n_answers"), 0);
  EXPECT_EQ(impl_->trustVerify(info_, 1, &ex), 5);
  EXPECT_EQ(ex, 0);
  const std::vector<char> pin = impl_->getPin(info_, true, &ex);
  EXPECT_EQ(ex, 0);
  EXPECT_EQ(std::string(pin.begin(), pin.end()), std::string("1234", 5)) << "with its terminator";
  // A function the class does not override answers with sslcallback's default.
  EXPECT_EQ(impl_->getCredentialAttribute(info_, 3, {"x"}, &ex), "");
  EXPECT_EQ(ex, 0);

  delete impl_;
  impl_ = nullptr;
  EXPECT_EQ(Values(u"userData"), std::vector<std::u16string>{u"kvsslcbimpl::dtor"});
  ZephSslCallbackImpl later;
  EXPECT_EQ(later.trustVerify(info_, 1, &ex), 2) << "the registration is gone";
}

// Questions the ORB asks on its own thread: the session's thread answers
// them from its queue; a session that does not take one up within the wait
// answers as a function that could not be called, and the question never
// runs afterwards.
TEST_F(SslCallbacks, AQuestionFromAnotherThreadRunsInItsSessionWhileTheSessionTakesItUp) {
  impl_ = new ZephSslCallbackImpl;
  ASSERT_EQ(zeph_ssl_set_global_property(s_, u"callbackimpl", u"n_answers"), 0);
  const std::uint32_t wait = zeph_ssl_set_question_wait(300);
  ob_enter_critical_section(s_);
  s_->ownerThread = kvvm::ob::current_thread();  // this thread is the session's
  ob_leave_critical_section(s_);

  // Idle: the session's loop runs the question.
  std::atomic<bool> answered{false};
  std::int32_t trust = 0, ex = -1;
  std::thread asker([&] {
    trust = impl_->trustVerify(info_, 1, &ex);
    answered = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!answered && std::chrono::steady_clock::now() < until) {
    ob_run_dispatch_loop(s_, 0, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  asker.join();
  EXPECT_EQ(trust, 5) << "the class's function ran";
  EXPECT_EQ(ex, 0);

  // Busy: this thread serves nothing while the question waits.
  std::int32_t busyEx = -1;
  std::int32_t busyTrust = -1;
  std::vector<char> pin{'x'};
  std::thread busy([&] {
    pin = impl_->getPin(info_, false, &busyEx);
    busyTrust = impl_->trustVerify(info_, 1, &ex);
  });
  busy.join();
  EXPECT_TRUE(pin.empty());
  EXPECT_EQ(busyEx, orb::NO_IMPLEMENT);
  EXPECT_EQ(busyTrust, 0);
  EXPECT_EQ(ex, orb::NO_IMPLEMENT);
  // The questions given up are taken from the queue and do nothing; the
  // session still answers on its own thread.
  ob_run_dispatch_loop(s_, 0, 1);
  EXPECT_EQ(impl_->trustVerify(info_, 1, &ex), 5);
  EXPECT_EQ(ex, 0);

  ob_enter_critical_section(s_);
  s_->ownerThread = OB_NO_OWNER;
  ob_leave_critical_section(s_);
  zeph_ssl_set_question_wait(wait);
}

}  // namespace
