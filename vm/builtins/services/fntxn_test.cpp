// The transaction-server, error-log and CORBA object built-ins over
// recording context services: neutral answers outside a server, the
// component creation and lookup roads of each server kind.
#include "vm/builtins/services/fntxn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/services/services.h"
#include "vm/objmgr/obobject.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"

namespace {

using namespace kvvm::services;

constexpr std::uint16_t kClassWord = 0x4321;  // the declared class of the object variable

// Holds both what the fakes write down and what they are told to answer. SetUp replaces it with a
// fresh Record, so nothing carries over between tests.
struct Record {
  std::vector<std::string> calls;
  std::u16string role, component, className, text;
  // Tells a null interface text from one that was passed, since text keeps its old value when null
  // comes.
  bool textGiven = false;
  // answer is the code the recorded yes-or-no and action calls return; kind is what both services
  // report from Which, and so picks the road the handlers take.
  std::int32_t answer = 1, kind = 0;
  std::u16string keyword;  // the context object's answer; empty: none
  std::u16string declared = u"orderhome";
  // No test here passes 0xFFFF as a group, so finding it afterwards shows that the class name was
  // not asked for.
  std::uint16_t group = 0xFFFF;  // the group the class word was read in
  void* made = nullptr;
  std::int32_t openAnswer = 0;
  void* opened = nullptr;
  void* destroyed = nullptr;
};
// Global because the lambdas in kFakes capture nothing and have no other place to write to.
Record g;

class TxnContext : public KVTxnServerService {
 public:
  std::int32_t Which() override { return note("which", g.kind); }
  std::int32_t Reserved() override { return 0; }
  std::int32_t SetComplete() override { return note("setcomplete", g.answer); }
  std::int32_t SetAbort() override { return note("setabort", g.answer); }
  std::int32_t EnableCommit() override { return note("enablecommit", g.answer); }
  std::int32_t DisableCommit() override { return note("disablecommit", g.answer); }
  std::int32_t IsInTransaction() override { return note("isintransaction", g.answer); }
  std::int32_t IsTransactionDoomed() override { return note("isaborted", g.answer); }
  // Static so that Security and Log can add to the same list, which then shows the order of calls
  // across the services.
  static std::int32_t note(const char* what, std::int32_t answer) {
    g.calls.push_back(what);
    return answer;
  }
};

class Security : public KVTxnSecurityService {
 public:
  // Not recorded, unlike TxnContext's: create and lookup ask it for the kind, and the extra entry
  // would upset the tests that compare the whole call list.
  std::int32_t Which() override { return g.kind; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t IsCallerInRole(const char16_t* role) override {
    g.role = role;
    return TxnContext::note("role", g.answer);
  }
  std::int32_t ImpersonateClient() override { return TxnContext::note("impersonate", g.answer); }
  std::int32_t RevertToSelf() override { return TxnContext::note("revert", g.answer); }
  std::int32_t IsImpersonating() override { return TxnContext::note("isimpersonating", g.answer); }
  std::int32_t IsSecurityEnabled() override { return TxnContext::note("securityenabled", g.answer); }
  std::int32_t CreateInstance(void*, void* instance, const char16_t* component) override {
    g.component = component;
    // instance is the address of the caller's pointer, and the handler has to set that pointer to
    // null before the call.
    EXPECT_EQ(*static_cast<void**>(instance), nullptr);
    // 77 here and 78 in Lookup differ from 0 and -1, so a test can tell that the service's code
    // came through unchanged.
    return TxnContext::note("service create", 77);
  }
  std::int32_t Lookup(void*, void* instance, const char16_t* className) override {
    g.className = className;
    EXPECT_EQ(*static_cast<void**>(instance), nullptr);
    return TxnContext::note("service lookup", 78);
  }
};

class Log : public KVServerLogService {
 public:
  std::int32_t Which() override { return 0; }
  std::int32_t Reserved() override { return 0; }
  std::int32_t WriteLog(const char16_t* text) override {
    g.text = text;
    return TxnContext::note("log", 0);
  }
};

// The entries are matched by position, so they must follow the order of KV_FN_TXN_SEAMS: create,
// lookup, new OleObject, destroy, open, keyword, session, class name.
const TxnSeams kFakes{
    [](ob_this*, OB_LOCAL_SESSION* classes, const char16_t* component, const char16_t* className, void** out) {
      EXPECT_NE(classes, nullptr);
      g.calls.push_back("zeph create");
      g.component = component;
      g.className = className;
      *out = g.made;
      return g.made ? 0 : -1;
    },
    [](ob_this*, OB_LOCAL_SESSION* classes, const char16_t* className, const char16_t* component,
       const char16_t* text, void** out) {
      EXPECT_NE(classes, nullptr);
      g.calls.push_back("zeph lookup");
      g.className = className;
      g.component = component;
      g.textGiven = text != nullptr;
      if (text) g.text = text;
      *out = g.made;
      return g.made ? 0 : -1;
    },
    [](ob_this*) -> void* {
      g.calls.push_back("new oleobject");
      return g.made;
    },
    [](ob_this*, void* instance) {
      g.calls.push_back("destroy");
      g.destroyed = instance;
    },
    [](ob_this*, void* ole, const char16_t* name) {
      g.calls.push_back("open automation");
      g.opened = ole;
      g.component = name;
      return g.openAnswer;
    },
    [](ob_this*, const char16_t* keyword, std::u16string* value) {
      EXPECT_EQ(std::u16string(keyword), u"com.halcyra.zephran.component.name");
      *value = g.keyword;
      // An empty answer counts as no context object, which sends component_of down its branch
      // without a package.
      return !g.keyword.empty();
    },
    [](ob_this*) -> void* { return nullptr; },
    [](ob_this*, std::uint16_t group, std::uint16_t word) -> const char16_t* {
      g.group = group;
      return word == kClassWord ? g.declared.c_str() : nullptr;
    }};

// Installs kFakes for each test but not the fake services: a test that does not call host runs
// against the default ones.
class TxnService : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    g = Record{};
    previousSeams_ = install_txn_seams(&kFakes);
  }
  void TearDown() override {
    // The slots are put back only if host filled them; otherwise previous_ still holds nulls, not
    // the services that are in place.
    if (installed_) {
      KV_SetContextService(1, previous_[0]);
      KV_SetContextService(2, previous_[1]);
      KV_SetContextService(3, previous_[2]);
    }
    install_txn_seams(previousSeams_);
    SysFuncTest::TearDown();
  }
  void host(std::int32_t kind) {
    g.kind = kind;
    // A later call changes the kind alone. Saving again would put the fakes themselves into
    // previous_, and TearDown could not bring back the earlier services.
    if (installed_) return;
    installed_ = true;
    previous_[0] = KV_SetContextService(1, &txn_);
    previous_[1] = KV_SetContextService(2, &security_);
    previous_[2] = KV_SetContextService(3, &log_);
  }
  // An object variable of the declared class, holding null.
  static OT_DATA_NODE variable() { return {0, 0x0C01, kClassWord}; }
  // Checks that the result is a long even when it is null, and gives -999 for null, a value no
  // handler returns in these tests.
  std::int32_t long_of(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    call(h, std::move(args));
    EXPECT_EQ(type(), OT_LONG);
    return is_null() ? -999 : long_value();
  }
  // Looks at the first argument after the call, so it is meaningful when the variable was passed
  // first and not by reference.
  void* assigned() const { return ot_is_null(&args_[0]) ? nullptr : ot_ptr<void>(&args_[0]); }

  TxnContext txn_;
  Security security_;
  Log log_;
  KVContextService* previous_[3] = {};
  bool installed_ = false;
  const TxnSeams* previousSeams_ = nullptr;
  fntest::Object made_{4};
};

TEST_F(TxnService, OutsideAServerEveryBuiltInGivesItsNeutralAnswer) {
  struct Case {
    fntest::Handler h;
    std::uint16_t type;
    std::int32_t value;
  } cases[] = {{fn_txnservice_which_server, OT_INTEGER, 0},       {fn_txnservice_set_complete, OT_INTEGER, -1},
               {fn_txnservice_set_abort, OT_INTEGER, -1},         {fn_txnservice_enable_commit, OT_INTEGER, -1},
               {fn_txnservice_disable_commit, OT_INTEGER, -1},    {fn_txnservice_is_in_txn, OT_BOOLEAN, 0},
               {fn_txnservice_is_security_enabled, OT_BOOLEAN, 0}, {fn_txnservice_impersonate_client, OT_INTEGER, -1},
               {fn_txnservice_revert_to_self, OT_INTEGER, -1},    {fn_txnservice_is_impersonating, OT_BOOLEAN, 0},
               {fn_txnservice_srvobj_create, OT_INTEGER, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.h, {}), 1);
    EXPECT_EQ(type(), c.type);
    EXPECT_FALSE(is_null());
    EXPECT_EQ(int_value(), c.value);
  }
  EXPECT_EQ(long_of(fn_txnservice_log_create, {}), 0);
  call(fn_txnservice_is_caller_in_role, {str(u"admin")});
  EXPECT_EQ(int_value(), 0);
  // No server kind: createinstance calls nobody; lookup asks the default service.
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), str(u"pkg/orders")}), -1);
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable()}), -1);
  // Neither a recording seam nor a fake service was reached. The class name seam did run, but it
  // notes a group, not a call.
  EXPECT_TRUE(g.calls.empty());
  EXPECT_EQ(fn_txnservice_get_local_connection(), 0);
}

TEST_F(TxnService, EachBuiltInCallsItsOneOperation) {
  host(1);
  struct Case {
    fntest::Handler h;
    const char* call;
    std::int32_t answer, result;
  } cases[] = {{fn_txnservice_set_complete, "setcomplete", 1, 1},   {fn_txnservice_set_complete, "setcomplete", 2, -1},
               {fn_txnservice_set_abort, "setabort", 1, 1},         {fn_txnservice_enable_commit, "enablecommit", 0, -1},
               {fn_txnservice_disable_commit, "disablecommit", 1, 1}, {fn_txnservice_is_in_txn, "isintransaction", 5, 1},
               {fn_txnservice_is_txn_aborted, "isaborted", 0, 0},   {fn_txnservice_impersonate_client, "impersonate", 9, 9},
               {fn_txnservice_revert_to_self, "revert", -4, -4},    {fn_txnservice_is_impersonating, "isimpersonating", 1, 1},
               {fn_txnservice_is_security_enabled, "securityenabled", 0, 0}, {fn_txnservice_which_server, "which", 2, 2}};
  // The table holds answers that separate the result rules: 2 from SetComplete becomes -1, 5 from
  // IsInTransaction becomes true, and 9 from ImpersonateClient stays 9.
  for (const Case& c : cases) {
    g.calls.clear();
    g.answer = c.answer;
    // The fake's Which answers g.kind, not g.answer, so the wanted 2 must be put there.
    if (c.h == fn_txnservice_which_server) g.kind = c.answer;
    call(c.h, {});
    EXPECT_EQ(g.calls, std::vector<std::string>{c.call});
    EXPECT_EQ(int_value(), c.result) << c.call << " " << c.answer;
  }
}

TEST_F(TxnService, CallerInRoleAndLogSkipNullTexts) {
  host(1);
  call(fn_txnservice_is_caller_in_role, {null(OT_STRING)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_BOOLEAN);
  call(fn_txnservice_log_report, {null(OT_STRING)});
  EXPECT_TRUE(g.calls.empty());

  call(fn_txnservice_is_caller_in_role, {str(u"Managers")});
  EXPECT_EQ(g.role, u"Managers");
  EXPECT_EQ(int_value(), 1);
  call(fn_txnservice_log_report, {str(u"order 7 failed")});
  EXPECT_EQ(g.text, u"order 7 failed");
  EXPECT_EQ(g.calls, (std::vector<std::string>{"role", "log"}));
}

TEST_F(TxnService, ApplicationServerCreatesAndLooksUpThroughTheConnection) {
  host(KV_SERVER_APPSERVER);
  // Cast to OB_OBJECT* before it becomes a void*, because the stored address is later compared
  // with an OB_OBJECT* address.
  g.made = static_cast<OB_OBJECT*>(&made_);
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), str(u"pkg/orders")}), 0);
  EXPECT_EQ(g.calls, std::vector<std::string>{"zeph create"});
  EXPECT_EQ(g.component, u"pkg/orders");
  EXPECT_EQ(g.className, u"orderhome");
  EXPECT_EQ(assigned(), static_cast<OB_OBJECT*>(&made_));

  // With the variable alone the name is this component's package and the
  // class name without its "home".
  struct Case {
    // For "pkg/orders" and "orderhome" the slash at 3 keeps "pkg/", and dropping "home" leaves
    // "order". The last three rows are the edges: no keyword answer, an ending in other case, and
    // a class name that is nothing but "home".
    std::u16string keyword, declared, component;
  } cases[] = {{u"pkg/orders", u"orderhome", u"pkg/order"},
               {u"a/b/orders", u"stockhome", u"a/b/stock"},
               {u"orders", u"orderhome", u"order"},
               {u"", u"orderhome", u"order"},
               {u"pkg/x", u"orderHOME", u"pkg/orderHOME"},
               {u"pkg/x", u"home", u"pkg/"}};
  for (const Case& c : cases) {
    g.keyword = c.keyword;
    g.declared = c.declared;
    EXPECT_EQ(long_of(fn_txnservice_lookup, {variable()}), 0);
    EXPECT_EQ(g.component, c.component) << fntest::narrow(c.keyword);
    EXPECT_EQ(g.className, c.declared);
    EXPECT_FALSE(g.textGiven);
  }
  // g.keyword still holds "pkg/x" here, so "other/comp" shows that a given name replaces the built
  // one.
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable(), str(u"other/comp"), str(u"t")}), 0);
  EXPECT_EQ(g.component, u"other/comp");
  EXPECT_EQ(g.text, u"t");

  g.made = nullptr;
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), str(u"pkg/none")}), -1);
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable(), str(u"pkg/none")}), -1);
  EXPECT_EQ(assigned(), nullptr);
}

// A script passes its variable by reference: the class word is read in the
// group the reference names, the group of the caller's code, where a call
// of an object's method gives no group words of its arguments.
TEST_F(TxnService, AVariablePassedByReferenceNamesItsClassInItsGroup) {
  host(KV_SERVER_APPSERVER);
  OT_DATA_NODE r = variable();
  // The packet gets group 7, which differs from the 0xFFFF that g.group starts with, so a 7 found
  // there was passed on by the handler.
  OB_REFPKT* place = ot_build_simple_refpak(s_, &r, 7);
  ASSERT_NE(place, nullptr);
  const OT_DATA_NODE byReference{ot_word(place), OT_STYLE_REFPKT, kClassWord};
  // g.made is null, so the create fails with -1; the class name has been resolved by then, which
  // is what this test looks at.
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {byReference, str(u"Bank/Teller")}), -1);
  EXPECT_EQ(g.group, 7);
  EXPECT_EQ(g.className, u"orderhome");
  // Set back so that the next 7 has to come from the lookup.
  g.group = 0xFFFF;
  EXPECT_EQ(long_of(fn_txnservice_lookup, {byReference}), -1);
  EXPECT_EQ(g.group, 7);
  ot_free_refpak(s_, place);
}

TEST_F(TxnService, PlatformServerCreatesAnOleObjectAndRefusesLookup) {
  host(KV_SERVER_COMPLUS);
  g.made = static_cast<OB_OBJECT*>(&made_);
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), str(u"Orders.Order")}), 0);
  EXPECT_EQ(g.calls, (std::vector<std::string>{"new oleobject", "open automation"}));
  EXPECT_EQ(g.opened, static_cast<OB_OBJECT*>(&made_));
  EXPECT_EQ(g.component, u"Orders.Order");
  EXPECT_EQ(assigned(), static_cast<OB_OBJECT*>(&made_));

  // The automation object does not open: the new object goes, the variable stays.
  g.openAnswer = -2147221005;
  // The open answer is not 0, so the handler returns -1 and hands the new object to
  // destroy_object.
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), str(u"No.Such")}), -1);
  EXPECT_EQ(g.destroyed, g.made);
  EXPECT_EQ(assigned(), nullptr);

  g.calls.clear();
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable()}), -1);
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable(), str(u"pkg/orders")}), -1);
  // Lookup is refused, with and without a name, before a seam or service is asked to find
  // something.
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(TxnService, OtherServerKindsHandTheServiceItsAnswer) {
  host(KV_SERVER_JAVAHOST);
  // With an object ready, a handler that took one of the seam roads would put it into the
  // variable, and the last check would fail.
  g.made = static_cast<OB_OBJECT*>(&made_);
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), str(u"pkg/orders")}), 77);
  EXPECT_EQ(g.component, u"pkg/orders");
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable(), str(u"pkg/orders")}), 78);
  EXPECT_EQ(g.className, u"orderhome");
  EXPECT_EQ(assigned(), nullptr) << "nothing is assigned on the service's road";
}

TEST_F(TxnService, NullArgumentsGiveNullWithoutACall) {
  host(KV_SERVER_APPSERVER);
  g.made = static_cast<OB_OBJECT*>(&made_);
  // made is set, so a create that went ahead would return 0; -999 shows that null was returned
  // instead.
  EXPECT_EQ(long_of(fn_txnservice_create_instance, {variable(), null(OT_STRING)}), -999);
  EXPECT_EQ(long_of(fn_txnservice_lookup, {variable(), null(OT_STRING)}), -999);
  EXPECT_TRUE(g.calls.empty());
}

TEST_F(TxnService, LocalCorbaObjectIsRefused) {
  call(fnLocalCorbaObjectError, {});
  EXPECT_EQ(int_value(), -1);
  // The raised error and the -1 result come together; neither replaces the other.
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20595});
}

// Without the application server's client and the extension sessions in
// the program the shipped seams fail visibly: no component is reported as
// created or found, and the platform's service gets no session.
TEST_F(TxnService, DefaultSeamsFailVisibly) {
  // Null brings back the defaults. TearDown still restores the table saved in SetUp, so the
  // pointer returned here can be dropped.
  install_txn_seams(nullptr);
  host(KV_SERVER_APPSERVER);
  const TxnSeams& d = txn_seams();
  // out points at itself, so it starts non-null and a seam that did not clear it would be seen.
  void* out = &out;
  EXPECT_EQ(d.create_component(s_, nullptr, u"c", u"k", &out), -1);
  EXPECT_EQ(out, nullptr);
  out = &out;
  EXPECT_EQ(d.lookup_component(s_, nullptr, u"k", u"c", nullptr, &out), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(d.server_session(s_), nullptr);
  EXPECT_EQ(d.open_automation(s_, &made_, u"x"), -1);
}

}  // namespace
