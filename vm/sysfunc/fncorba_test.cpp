// The CORBA system exceptions, and the CORBACurrent object over the
// recording stand-in of the ORB library: Init's options and failures, the
// transactions of the current, suspended controls as tokens.
#include "vm/sysfunc/fncorba.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/services/services.h"
#include "base/services/testing/txn_server.h"
#include "platform/dl/dl.h"
#include "vm/dkv/obconect.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fntoken.h"

namespace {

using namespace kvvm::sysfunc;

// Holds a copy of the exception's fields, because the exception itself is gone once the catch
// block ends.
struct Thrown {
  std::string name;
  std::int32_t code, minor, completed;
};

Thrown thrown_by(const std::function<void()>& f) {
  try {
    f();
  } catch (const CORBA_SystemException& e) {
    return {e.name(), e.code(), e.minor(), e.completed()};
  }
  return {"<none>", 0, 0, 0};
}

TEST(CorbaExceptions, EachStatusThrowsItsClass) {
  // Status and code differ at the edges: 1, 31 and -4 lie outside the numbers with a class of
  // their own, so they all come out as CORBA::UNKNOWN with code 30.
  struct Case {
    std::int32_t status;
    const char* name;
    std::int32_t code;
  } cases[] = {{20, "CORBA::NO_MEMORY", 20}, {2, "CORBA::BAD_CONTEXT", 2},  {29, "CORBA::TRANSIENT", 29},
               {16, "CORBA::INVALID_TRANSACTION", 16}, {1, "CORBA::UNKNOWN", 30}, {31, "CORBA::UNKNOWN", 30},
               {-4, "CORBA::UNKNOWN", 30}};
  for (const Case& c : cases) {
    const Thrown t = thrown_by([&] { fnCORBARaiseException(c.status); });
    EXPECT_EQ(t.name, c.name) << c.status;
    EXPECT_EQ(t.code, c.code) << c.status;
    EXPECT_EQ(t.minor, 0);
    EXPECT_EQ(t.completed, 1);
  }
  EXPECT_NO_THROW(fnCORBARaiseException(0));
  EXPECT_THROW(fnCORBARaiseException(20), CORBA_NO_MEMORY);
  EXPECT_THROW(fnCORBARaiseException(7), CORBA_Exception);
  // A caught exception raised again keeps its class and fields.
  try {
    fnCORBARaiseException(29);
  } catch (const CORBA_Exception& e) {
    // _raise is virtual and each system exception class throws *this, so a handler that holds only
    // the base reference still raises a CORBA_TRANSIENT. A plain "throw e" here would slice it to
    // CORBA_Exception.
    EXPECT_THROW(e._raise(), CORBA_TRANSIENT);
    const Thrown again = thrown_by([&] { e._raise(); });
    EXPECT_EQ(again.name, "CORBA::TRANSIENT");
    EXPECT_EQ(again.code, 29);
  }
  // The base class has an empty _raise and an empty, non-null name, so a default-made exception
  // can be printed and raised without effect.
  CORBA_Exception plain;
  EXPECT_STREQ(plain.name(), "");
  EXPECT_NO_THROW(plain._raise());
}

// The process's transaction server, as service 1 tells it.
using Server = kvshared::testing::TxnServerOfKind;

// A Connection object.
class Connection : public fntest::Object {
 public:
  Connection() : Object(4) { rc_.classWord = 0x40D4; }
  // Hands out a pointer to the member, which stays valid only as long as this object lives.
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = &rc_;
    return 0;
  }

 private:
  OB_RUNTIME_CLASS rc_{};
};

// What the replaced seams answer: kindAnswer is the result of the kind query (negative for a
// failed one), kind the driver kind it reports, and queries counts the calls.
struct ConnectionFacts {
  std::int32_t kindAnswer = 0, kind = 1;
  std::u16string location;
  int queries = 0;
};
// At namespace scope because the seam lambdas capture nothing and so cannot reach the fixture.
ConnectionFacts g_conn;

class CorbaCurrent : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    // Bound entries are kept after first use, so they are dropped before the library is replaced;
    // otherwise calls would go on using the earlier binding.
    unbind_orb();
    kvp::dl::set_library_double(kOrbLibrary, KV_ZCC_STANDIN);
    // The fixture holds its own reference to the library, so the control functions looked up below
    // stay callable even after unbind_orb releases the other one.
    standin_ = kvp::dl::load_library(kOrbLibrary);
    ASSERT_NE(standin_, nullptr);
    fail_ = reinterpret_cast<void (*)(const char*, std::int32_t, const char*)>(
        kvp::dl::get_proc_address(standin_, "zcc_standin_fail"));
    set_ = reinterpret_cast<void (*)(const char*, int)>(kvp::dl::get_proc_address(standin_, "zcc_standin_set"));
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(standin_, "zcc_standin_log"));
    reset_ = reinterpret_cast<int (*)()>(kvp::dl::get_proc_address(standin_, "zcc_standin_reset"));
    live_ = reinterpret_cast<int (*)()>(kvp::dl::get_proc_address(standin_, "zcc_standin_live"));
    reset_();
    g_conn = ConnectionFacts{};
    // Static because install_corba_seams takes a pointer to the table, which is in use until
    // TearDown puts the previous one back.
    static constexpr CorbaSeams kSeams{
        [](ob_this*, OB_OBJECT*, std::int32_t* kind) {
          ++g_conn.queries;
          *kind = g_conn.kind;
          return g_conn.kindAnswer;
        },
        [](ob_this*, OB_OBJECT*, const char16_t* name, std::u16string* text) {
          // Any property other than __Location fails the query, so a test notices if Init asks for
          // the wrong name.
          if (std::u16string(name) != u"__Location") return -1;
          *text = g_conn.location;
          return 0;
        }};
    previousSeams_ = install_corba_seams(&kSeams);
    call(fnCORBACurrentCreate, {}, &self_);
  }
  // The order matters. The object is destroyed first so that its current and ORB are released
  // before the live count is read, and the count is read while the library is still loaded. The
  // bound entries go before the fixture's own reference, and the library double is removed last.
  void TearDown() override {
    call(fnCORBACurrentDestroy, {}, &self_);
    EXPECT_EQ(live_(), 0) << "every ORB object and block released";
    install_corba_seams(previousSeams_);
    KV_SetContextService(1, previousServer_);
    unbind_orb();
    kvp::dl::free_library(standin_);
    kvp::dl::set_library_double(kOrbLibrary, std::nullopt);
    SysFuncTest::TearDown();
  }
  // Call it at most once in a test: a second call would record server_ itself as the previous
  // service, and TearDown would then leave a pointer to a destroyed member installed.
  void in_server() { previousServer_ = KV_SetContextService(1, &server_); }
  std::int32_t on_self(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) { return call(h, std::move(args), &self_); }
  // Returns the method's result as the script would see it, not the return value of the built-in,
  // which is a separate number.
  std::int32_t init(std::vector<OT_DATA_NODE> args = {}) {
    on_self(fnCORBACurrentInit, std::move(args));
    return int_value();
  }
  std::int32_t int_of(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    on_self(h, std::move(args));
    return int_value();
  }
  // Only the low 16 bits of the result decide: 0x00010000 reads as false, 0x00010001 as true.
  bool bool_of(fntest::Handler h, std::vector<OT_DATA_NODE> args = {}) {
    on_self(h, std::move(args));
    return (long_value() & 0xFFFF) != 0;
  }
  std::uint32_t handle() {
    OT_DATA_NODE v{};
    self_.getField(kCorbaHandle, &v);
    return static_cast<std::uint32_t>(v.value);
  }
  std::string log() const { return log_(); }
  // The cast selects the OB_OBJECT base before the pointer becomes a plain word, since no address
  // adjustment is possible after that. The last word matches the class word that conn_ reports.
  OT_DATA_NODE connection_arg() { return {ot_word(static_cast<OB_OBJECT*>(&conn_)), 0x0C00, 0x40D4}; }

  fntest::Object self_{2};
  Connection conn_;
  Server server_{KV_SERVER_APPSERVER};
  KVContextService* previousServer_ = nullptr;
  const CorbaSeams* previousSeams_ = nullptr;
  kvp::HMODULE standin_ = nullptr;
  void (*fail_)(const char*, std::int32_t, const char*) = nullptr;
  void (*set_)(const char*, int) = nullptr;
  const char* (*log_)() = nullptr;
  int (*reset_)() = nullptr;
  int (*live_)() = nullptr;
};

TEST_F(CorbaCurrent, InitOutsideAServerHasNoCurrent) {
  EXPECT_EQ(self_.int_at(kCorbaReserved), 0);
  EXPECT_EQ(handle(), 0u);
  // The server is looked for before any ORB is made: the result is -2 and the log stays empty. The
  // other methods then answer with their failure values instead of raising an error.
  EXPECT_EQ(init(), -2);
  EXPECT_EQ(handle(), 0u);
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(bool_of(fnCORBACurrentBeginTransaction));
  EXPECT_EQ(int_of(fnCORBACurrentGetStatus), -1);
  on_self(fnCORBACurrentGetTransactionName);
  EXPECT_EQ(text(), u"");
}

TEST_F(CorbaCurrent, InitPassesTheNameServiceOption) {
  in_server();
  EXPECT_EQ(init(), 0);
  EXPECT_NE(handle(), 0u);
  EXPECT_EQ(log(), "orb argc=0\nresolve TransactionCurrent\nnarrow IDL:omg.org/CosTransactions/Current:1.0\n");

  struct Case {
    std::int32_t kind;
    std::u16string location;
    std::int32_t result;
    std::string option;  // empty: no ORB made
  } cases[] = {{1, u"host:1234", 0, "-ORBNameServiceURL iiop://host:1234"},
               {1, u"IIOP://Host:9", 0, "-ORBNameServiceURL IIOP://Host:9"},
               {2, u"host:1234", -2, ""},
               {1, u"", -1, ""}};
  for (const Case& c : cases) {
    reset_();
    g_conn.kind = c.kind;
    g_conn.location = c.location;
    EXPECT_EQ(init({connection_arg()}), c.result) << fntest::narrow(c.location);
    // With an empty log, find gives npos and substr returns the empty string, which is what a case
    // without an option expects.
    EXPECT_EQ(log().substr(0, log().find('\n')), c.option.empty() ? "" : "orb argc=1 [" + c.option + "]");
    // The handle is still set from the Init before, so the failing cases also show that a failed
    // Init drops the earlier current.
    EXPECT_EQ(handle() != 0, c.result == 0);
  }
  g_conn.kindAnswer = -1;
  EXPECT_EQ(init({connection_arg()}), -1) << "a failed query";

  // A URL as given, without a scheme added; a long one bounded.
  reset_();
  EXPECT_EQ(init({str(u"corbaname::srv:2809")}), 0);
  EXPECT_EQ(log().substr(0, log().find('\n')), "orb argc=1 [-ORBNameServiceURL corbaname::srv:2809]");
  reset_();
  // The bound applies to the URL alone: of 3000 characters 511 are kept, and the option name in
  // front is not counted.
  const std::u16string longUrl(3000, u'x');
  EXPECT_EQ(init({str(longUrl.c_str())}), 0);
  EXPECT_EQ(log().substr(0, log().find('\n')), "orb argc=1 [-ORBNameServiceURL " + std::string(511, 'x') + "]");
  EXPECT_EQ(init({str(u"")}), -1) << "a URL without text";
}

// The connection object itself tells Init its driver and location: the
// shipped seams over a connect object that keeps what the script set.
TEST_F(CorbaCurrent, InitReadsTheDriverAndLocationOfARealConnection) {
  in_server();
  // Null brings back the default seams, so the answers in g_conn play no part in this test.
  install_corba_seams(nullptr);
  struct Case {
    const char16_t* driver;
    const char16_t* location;  // null: not set
    std::int32_t result;
    std::string option;
  } cases[] = {{u"Zephran", u"host:2000", 0, "-ORBNameServiceURL iiop://host:2000"},
               {u"Zephran", u"IIOP://h:1", 0, "-ORBNameServiceURL IIOP://h:1"},
               {u"Zephran_DKV", u"h:2", 0, "-ORBNameServiceURL iiop://h:2"},
               {u"WinSock", u"host:2000", -2, ""},
               {u"Zephran", nullptr, -1, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fntest::narrow(c.driver));
    reset_();
    // The connect object is reference counted: the test takes one reference and gives it up with
    // Release, so it is never deleted directly.
    auto* connect = new kvvm::dkv::ConnectObject(nullptr, nullptr);
    connect->AddRef();
    connect->setProperty(u"__DriverName", c.driver);
    if (c.location) connect->setProperty(u"__Location", c.location);
    // The static_cast moves to the address of the interface base, and the reinterpret_cast then
    // keeps that address. Reinterpreting the ConnectObject pointer directly would be wrong
    // wherever that base is not at offset zero.
    conn_.object(1, reinterpret_cast<OB_OBJECT*>(static_cast<kvvm::dkv::DKV_ConnectionInterface*>(connect)));
    EXPECT_EQ(init({connection_arg()}), c.result);
    EXPECT_EQ(log().substr(0, log().find('\n')), c.option.empty() ? "" : "orb argc=1 [" + c.option + "]");
    // The slot is cleared before the release, so conn_ never holds a pointer to a connect object
    // that may be gone.
    conn_.object(1, nullptr);
    connect->Release();
  }
  // A connection object without its connect object fails the query.
  reset_();
  EXPECT_EQ(init({connection_arg()}), -1);
}

TEST_F(CorbaCurrent, InitFailuresLeaveNoCurrent) {
  in_server();
  // Starts from a working current, so that the zero handle checked below proves it was dropped and
  // not merely never set.
  ASSERT_EQ(init(), 0);
  // Results -4 and -5 can each be reached in two ways: the ORB call succeeds but gives nothing
  // usable, or the call itself returns a non-zero status.
  struct Case {
    std::function<void()> arrange;
    std::int32_t result;
  } cases[] = {{[&] { fail_("new_ZephORB", 17, nullptr); }, -3},
               {[&] { set_("no_current", 1); }, -4},
               {[&] { fail_("string_to_object", 7, nullptr); }, -4},
               {[&] { set_("not_current", 1); }, -5},
               {[&] { fail_("narrow", 15, nullptr); }, -5}};
  for (const Case& c : cases) {
    // The reset comes before arrange, as it also clears the failures and switches set for the case
    // before.
    reset_();
    c.arrange();
    EXPECT_EQ(init(), c.result);
    EXPECT_EQ(handle(), 0u);
    EXPECT_FALSE(bool_of(fnCORBACurrentBeginTransaction));
  }
  // A wrong argument: -1, and the built-in tells its caller it failed.
  EXPECT_EQ(on_self(fnCORBACurrentInit, {lng(5)}), 0);
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(on_self(fnCORBACurrentInit, {str(u"a"), str(u"b")}), 0);
  // Without the library no ORB can be made.
  unbind_orb();
  kvp::dl::set_library_double(kOrbLibrary, "/nonexistent/libzcc.so");
  EXPECT_EQ(init(), -3);
  kvp::dl::set_library_double(kOrbLibrary, KV_ZCC_STANDIN);
}

TEST_F(CorbaCurrent, TransactionsOfTheCurrent) {
  in_server();
  ASSERT_EQ(init(), 0);
  // GetStatus gives 7 without a transaction, 1 inside one and 2 once it is marked for rollback; -1
  // is kept for a failed call.
  EXPECT_EQ(int_of(fnCORBACurrentGetStatus), 7);  // no transaction
  EXPECT_EQ(int_of(fnCORBACurrentCommitTransaction, {boolean(true)}), -2);
  EXPECT_EQ(int_of(fnCORBACurrentRollbackOnly), -2);
  EXPECT_TRUE(bool_of(fnCORBACurrentBeginTransaction));
  EXPECT_EQ(int_of(fnCORBACurrentGetStatus), 1);
  on_self(fnCORBACurrentGetTransactionName);
  EXPECT_EQ(text(), u"tx-1");
  EXPECT_TRUE(bool_of(fnCORBACurrentSetTimeout, {ulng(30)}));
  EXPECT_EQ(int_of(fnCORBACurrentRollbackOnly), 0);
  EXPECT_EQ(int_of(fnCORBACurrentGetStatus), 2);
  EXPECT_EQ(int_of(fnCORBACurrentCommitTransaction, {boolean(true)}), -4);  // rolled back instead
  EXPECT_NE(log().find("call commit 1\n"), std::string::npos);

  // Suspended and resumed by token.
  EXPECT_TRUE(bool_of(fnCORBACurrentBeginTransaction));
  on_self(fnCORBACurrentSuspendTransaction);
  const std::uint32_t token = static_cast<std::uint32_t>(long_value());
  EXPECT_NE(token, 0u);
  EXPECT_EQ(int_of(fnCORBACurrentGetStatus), 7);
  // Empties the log, so that the check below shows both wrong tokens were refused before the ORB
  // was called. The suspended transaction outlives the reset.
  reset_();
  // The exclusive or with a non-zero constant always gives a different number, here one with the
  // same low 16 bits as the real token, so a match on the low half alone would be caught.
  EXPECT_EQ(int_of(fnCORBACurrentResumeTransaction, {ulng(token ^ 0x5A5A0000u)}), -1);
  EXPECT_EQ(int_of(fnCORBACurrentResumeTransaction, {ulng(0)}), -1);
  EXPECT_EQ(log(), "") << "no ORB call for a number never handed out";
  EXPECT_EQ(int_of(fnCORBACurrentResumeTransaction, {ulng(token)}), 0);
  EXPECT_EQ(int_of(fnCORBACurrentGetStatus), 1);
  EXPECT_EQ(int_of(fnCORBACurrentResumeTransaction, {ulng(token)}), -1) << "used up";
  EXPECT_EQ(int_of(fnCORBACurrentRollbackTransaction), 0);
  EXPECT_EQ(int_of(fnCORBACurrentRollbackTransaction), -2);
}

TEST_F(CorbaCurrent, OperationFailuresBecomeResults) {
  in_server();
  ASSERT_EQ(init(), 0);
  ASSERT_TRUE(bool_of(fnCORBACurrentBeginTransaction));
  const std::string heuristic = "IDL:omg.org/CosTransactions/Heuristic";
  // A non-zero status gives -1 whatever its number, while status 0 with a user exception's
  // repository id gives a result of its own, such as -5 for Mixed and -6 for Hazard on commit.
  struct Case {
    const char* op;
    std::int32_t status;
    std::string user;
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::int32_t result;
  } cases[] = {
      {"commit", 0, heuristic + "Mixed:1.0", fnCORBACurrentCommitTransaction, {boolean(false)}, -5},
      {"commit", 0, heuristic + "Hazard:1.0", fnCORBACurrentCommitTransaction, {boolean(false)}, -6},
      {"commit", 28, "", fnCORBACurrentCommitTransaction, {boolean(false)}, -1},
      {"rollback", 0, heuristic + "Commit:1.0", fnCORBACurrentRollbackTransaction, {}, -4},
      {"rollback", 7, "", fnCORBACurrentRollbackTransaction, {}, -1},
      {"rollback_only", 3, "", fnCORBACurrentRollbackOnly, {}, -1},
      {"get_status", 7, "", fnCORBACurrentGetStatus, {}, -1},
      {"resume", 0, "IDL:omg.org/CosTransactions/InvalidControl:1.0", nullptr, {}, -2},
  };
  for (Case& c : cases) {
    fail_(c.op, c.status, c.user.empty() ? nullptr : c.user.c_str());
    // A null handler marks the resume case, whose argument is a token that exists only after a
    // suspend at run time. It relies on a transaction still being open after the failures arranged
    // before it.
    if (!c.h) {
      on_self(fnCORBACurrentSuspendTransaction);
      const std::uint32_t token = static_cast<std::uint32_t>(long_value());
      ASSERT_NE(token, 0u);
      EXPECT_EQ(int_of(fnCORBACurrentResumeTransaction, {ulng(token)}), c.result);
      // The arranged failure served one call. A failed resume must leave the token valid, or the
      // suspended transaction could never be taken up again; only a successful one uses it up.
      EXPECT_EQ(int_of(fnCORBACurrentResumeTransaction, {ulng(token)}), 0) << "still the thread's to resume";
      continue;
    }
    EXPECT_EQ(int_of(c.h, c.args), c.result) << c.op;
  }
  fail_("begin", 11, nullptr);
  EXPECT_FALSE(bool_of(fnCORBACurrentBeginTransaction));
  fail_("set_timeout", 4, nullptr);
  EXPECT_FALSE(bool_of(fnCORBACurrentSetTimeout, {ulng(1)}));
  fail_("get_transaction_name", 22, nullptr);
  on_self(fnCORBACurrentGetTransactionName);
  EXPECT_EQ(text(), u"");
  fail_("suspend", 7, nullptr);
  on_self(fnCORBACurrentSuspendTransaction);
  // Zero means no token, and ResumeTransaction refuses it as well.
  EXPECT_EQ(long_value(), 0);
  EXPECT_EQ(int_of(fnCORBACurrentCommitTransaction, {}), -1) << "the argument is required";
  EXPECT_TRUE(errors().empty()) << "no run-time error reaches the script";
}

TEST_F(CorbaCurrent, TheAllocatorAndTheObjectWrapper) {
  void* block = corba_alloc(16);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(live_(), 1);
  // The block goes back through the ORB library's own free, the counterpart of the allocator it
  // came from. The entries are known to be bound here because the allocation succeeded.
  orb_entries()->free(block);
  EXPECT_EQ(live_(), 0);
}

}  // namespace
