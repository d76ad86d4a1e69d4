#include "vm/objmgr/obsession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/logs/kvlog.h"
#include "base/values/values.h"
#include "platform/kernel/kernel.h"
#include "vm/objmgr/ob_log_testing.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/obinternal.h"

namespace {

using obtest::log;
using obtest::Request;
using Events = std::vector<std::string>;

class Session : public obtest::ContextTest {};

// A handler whose message processing the test scripts.
class FakeHandler final : public ob_windows_dispatch_handler {
 public:
  std::function<void(std::int32_t* processed, std::int32_t* exitLoop)> onMessage;

  void destroy(std::uint32_t) override { log().add("handler destroy"); }
  void attach(ob_this* c) override { log().add(c ? "attach" : "detach"); }
  kvp::HRESULT processMessage(std::int32_t* processed, std::int32_t* exitLoop) override {
    log().add("message");
    if (onMessage) onMessage(processed, exitLoop);
    return 0;
  }
  void idle() override { log().add("idle"); }
};

void add(ob_this* c, const std::string& name, Request::Kind kind, kvp::HRESULT result = 0) {
  auto* r = new Request(name, kind, result);
  ob_add_request(c, r);
  r->Release();
}

TEST_F(Session, ExitOnIdleEndsAfterOneIdleStep) {
  ob_this* c = make();
  log().clear();
  FakeHandler h;
  EXPECT_EQ(ob_set_windows_dispatch_handler(c, &h), nullptr);
  EXPECT_EQ(ob_run_dispatch_loop(c, 0, 1), OB_S_IDLE);
  EXPECT_EQ(ob_set_windows_dispatch_handler(c, nullptr), &h);
  EXPECT_EQ(log().events(), (Events{"attach", "message", "idle", "detach"}));
  ob_mgr_terminate(c);
}

TEST_F(Session, AfterQuitTheQueuedRequestsAreServedFirst) {
  ob_this* c = make();
  FakeHandler h;
  int calls = 0;
  h.onMessage = [&](std::int32_t* processed, std::int32_t* exitLoop) {
    if (calls++) return;
    // WM_QUIT comes while requests arrive.
    add(c, "first", Request::kAsyncLocal);
    add(c, "second", Request::kAsyncRemote, 5);
    *processed = 1;
    *exitLoop = 1;
  };
  ob_set_windows_dispatch_handler(c, &h);
  log().clear();
  EXPECT_EQ(ob_run_dispatch_loop(c, 0, 0), 5) << "the last step's result";
  EXPECT_EQ(log().events(),
            (Events{"message", "first execute", "first destroyed", "second execute", "second destroyed"}));
  EXPECT_EQ(calls, 1) << "no message after WM_QUIT";
  ob_set_windows_dispatch_handler(c, nullptr);
  ob_mgr_terminate(c);
}

TEST_F(Session, ANegativeStepEndsTheLoop) {
  ob_this* c = make();
  add(c, "failing", Request::kAsyncLocal, OB_E_FAIL);
  add(c, "next", Request::kAsyncLocal);
  EXPECT_EQ(ob_run_dispatch_loop(c, 1, 1), OB_E_FAIL);
  EXPECT_EQ(log().count("next execute"), 0u);
  EXPECT_EQ(c->requestQueue->hasRequests(OB_KIND_LOCAL), 1);
  std::int32_t more = -1;
  EXPECT_EQ(ob_execute_single_message(c, 1, 0, &more), 0);
  EXPECT_EQ(log().count("next execute"), 1u);
  EXPECT_EQ(more, 0);
  ob_mgr_terminate(c);
}

TEST_F(Session, OnlyTheOwnerRunsTheLoopOrWaits) {
  ob_this* c = make();
  set_owner(c, obtest::kOtherThread);
  OB_REQUEST* reply = nullptr;
  EXPECT_EQ(ob_run_dispatch_loop(c, 0, 1), OB_E_FAIL);
  EXPECT_EQ(ob_wait_for_reply(c, &reply), OB_E_FAIL);
  set_owner(c, kvp::kernel::current_thread_id());
  EXPECT_EQ(ob_run_dispatch_loop(c, 0, 1), OB_S_IDLE);
  ob_mgr_terminate(c);
}

TEST_F(Session, CancelledWaits) {
  // Cancelled with its reply already held: the reply and 0x80040C70. A reply
  // that comes after the cancellation clears it: the reply and 0.
  for (bool replyFirst : {true, false}) {
    ob_this* c = make();
    ob_queue_send_request(c, 11);
    Request* reply = obtest::make_reply("reply", 11);
    if (replyFirst) ob_add_request(c, reply);
    EXPECT_EQ(ob_queue_cancel_waits(c), 0);
    if (!replyFirst) ob_add_request(c, reply);
    OB_REQUEST* got = nullptr;
    EXPECT_EQ(ob_wait_for_reply(c, &got), replyFirst ? OB_E_NO_REPLY : 0);
    EXPECT_EQ(got, reply);
    if (got) got->Release();
    reply->Release();

    // Cancelled without a reply: none, 0x80040C70.
    ob_queue_send_request(c, 12);
    ob_queue_cancel_waits(c);
    EXPECT_EQ(ob_wait_for_reply(c, &got), OB_E_NO_REPLY);
    EXPECT_EQ(got, nullptr);
    ob_mgr_terminate(c);
  }
}

TEST_F(Session, AWaitServesOnlyTheNestedRequestsOfItsCall) {
  ob_this* c = make();
  set_owner(c, kvp::kernel::current_thread_id());
  kvp::GUID callId{};
  ob_queue_new_request_id(c, &callId);
  ob_queue_send_request(c, 21);
  kvp::GUID otherCall = callId;
  otherCall.Data4[7] ^= 0xFF;
  // Another thread: a synchronous request of a third session, and a call that
  // comes back with the waiting call's id; the reply comes once that has run.
  std::thread([&] {
    auto* third = new Request("third", Request::kSync);
    third->setCallId(otherCall);
    ob_add_request(c, third);
    third->Release();
    auto* back = new Request("back", Request::kSync);
    back->setCallId(callId);
    back->onExecute = [&callId](ob_this* ctx) -> kvp::HRESULT {
      kvp::GUID current{};
      ob_queue_new_request_id(ctx, &current);
      log().add(current == callId ? "back runs under its call id" : "back runs under another id");
      Request* reply = obtest::make_reply("reply", 21);
      ob_add_request(ctx, reply);
      reply->Release();
      return 0;
    };
    ob_add_request(c, back);
    back->Release();
  }).join();

  OB_REQUEST* got = nullptr;
  EXPECT_EQ(ob_wait_for_reply(c, &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->getSequenceNumber(), 21u);
  got->Release();
  EXPECT_EQ(log().count("back runs under its call id"), 1u) << ::testing::PrintToString(log().events());
  EXPECT_EQ(log().count("third execute"), 0u);
  EXPECT_EQ(c->requestQueue->hasRequests(OB_KIND_ALL), 1) << "the third session's request still waits";
  ob_mgr_terminate(c);
  EXPECT_EQ(log().count("third cancel"), 1u);
}

// ---- Session threads -------------------------------------------------------------

class SessionThread : public obtest::ContextTest {
 protected:
  void SetUp() override {
    obtest::ContextTest::SetUp();
    seams_.fn_run_message_loop = [](ob_this* c) {
      log().add("loop " + std::to_string(kvp::kernel::current_thread_id()));
      return kvvm::ob::default_seams().fn_run_message_loop(c);
    };
  }

};

TEST_F(SessionThread, ARequestAndItsReplyAcrossSessions) {
  ob_this* mine = make();  // this thread's session, without owner
  ob_this* session = make();
  ASSERT_EQ(ob_activate_session(session), 0);
  const std::uint32_t sessionThread = owner(session);
  EXPECT_NE(sessionThread, OB_NO_OWNER);
  EXPECT_NE(sessionThread, kvp::kernel::current_thread_id());
  EXPECT_EQ(ob_activate_session(session), OB_E_FAIL);
  EXPECT_EQ(owner(session), sessionThread);

  // A synchronous call: the request carries this session's call id, the
  // session thread executes it and adds the reply to this session's queue.
  auto* call = new Request("call", Request::kSync);
  kvp::GUID id{};
  ob_queue_new_request_id(mine, &id);
  call->setCallId(id);
  const std::uint32_t seq = call->getSequenceNumber();
  call->onExecute = [mine, seq](ob_this* ctx) -> kvp::HRESULT {
    log().add("call on " + std::to_string(kvp::kernel::current_thread_id()) + (ctx->ownThread ? " own thread" : ""));
    Request* reply = obtest::make_reply("reply", seq);
    const kvp::HRESULT hr = ob_add_request(mine, reply);
    reply->Release();
    return hr;
  };
  ob_queue_send_request(mine, seq);
  ASSERT_EQ(ob_add_request(session, call), 0);
  call->Release();
  OB_REQUEST* got = nullptr;
  ASSERT_EQ(ob_wait_for_reply(mine, &got), 0);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->getSequenceNumber(), seq);
  got->Release();
  EXPECT_EQ(log().count("call on " + std::to_string(sessionThread) + " own thread"), 1u);

  // Deactivation from this thread returns once the thread has let go of the
  // session.
  EXPECT_EQ(ob_deactivate_session(session, 0), 0);
  EXPECT_EQ(owner(session), OB_NO_OWNER);
  ob_enter_critical_section(session);
  EXPECT_EQ(session->ownThread, 0);
  ob_leave_critical_section(session);
  EXPECT_EQ(ob_deactivate_session(session, 0), OB_E_FAIL);

  std::set<std::string> loops;
  for (const auto& e : log().events()) {
    if (e.rfind("loop ", 0) == 0) loops.insert(e);
  }
  EXPECT_EQ(loops, (std::set<std::string>{"loop " + std::to_string(sessionThread)})) << "one session thread";
  EXPECT_EQ(log().count("runtime_destroy"), 0u);
  ob_mgr_terminate(session);
  ob_mgr_terminate(mine);
}

std::atomic<std::uint32_t> g_destroyed_on{0};

TEST_F(SessionThread, ADeferredDeleteDestroysTheRuntimeOnTheSessionThread) {
  seams_.fn_runtime_destroy = [](ob_this* c) {
    g_destroyed_on = kvp::kernel::current_thread_id();
    ob_mgr_terminate(c);
    log().add("runtime_destroyed");
  };
  ob_this* session = make();
  ASSERT_EQ(ob_activate_session(session), 0);
  const std::uint32_t sessionThread = owner(session);
  EXPECT_EQ(ob_deactivate_session(session, 1), 0);
  // The session is the thread's to destroy now.
  ASSERT_TRUE(log().wait_for("runtime_destroyed"));
  EXPECT_EQ(g_destroyed_on.load(), sessionThread);
}

TEST_F(SessionThread, AThrowingRequestIsAbortedAndTheThreadGoesOn) {
  ob_this* session = make();
  ASSERT_EQ(ob_activate_session(session), 0);

  auto* throws = new Request("throws", Request::kAsyncRemote);
  throws->onExecute = [](ob_this*) -> kvp::HRESULT { throw std::runtime_error("request failed"); };
  throws->onAbort = [](ob_this*) -> kvp::HRESULT { return 0; };  // the loop goes on
  ob_add_request(session, throws);
  throws->Release();
  add(session, "after", Request::kAsyncRemote);
  ASSERT_TRUE(log().wait_for("after execute"));
  Events events = log().events();
  auto at = [&](const std::string& e) { return std::find(events.begin(), events.end(), e) - events.begin(); };
  EXPECT_LT(at("throws execute"), at("exception executeOneRequest 1"));
  EXPECT_LT(at("exception executeOneRequest 1"), at("throws abort"));
  EXPECT_LT(at("throws abort"), at("throws destroyed"));
  EXPECT_LT(at("throws destroyed"), at("after execute"));

  // An abort that throws too: the request is destroyed outright, the loop
  // ends, and the thread runs its loop again.
  // The session waits at a gate until this thread has let go of its
  // reference, since the request is destroyed whatever its count.
  std::promise<void> open;
  std::shared_future<void> opened = open.get_future().share();
  auto* gate = new Request("gate", Request::kAsyncRemote);
  gate->onExecute = [opened](ob_this*) -> kvp::HRESULT {
    opened.wait_for(std::chrono::seconds(10));
    return 0;
  };
  ob_add_request(session, gate);
  gate->Release();
  auto* worse = new Request("worse", Request::kAsyncRemote);
  worse->onExecute = [](ob_this*) -> kvp::HRESULT { throw std::runtime_error("request failed"); };
  worse->onAbort = [](ob_this*) -> kvp::HRESULT { throw std::runtime_error("abort failed"); };
  ob_add_request(session, worse);
  worse->Release();
  open.set_value();
  add(session, "later", Request::kAsyncRemote);
  ASSERT_TRUE(log().wait_for("later execute"));
  EXPECT_EQ(log().count("exception executeOneRequest 2"), 1u);
  EXPECT_EQ(log().count("worse destroyed"), 1u);
  EXPECT_EQ(log().count("loop " + std::to_string(owner(session))), 2u) << "the message loop ran again";

  EXPECT_EQ(ob_deactivate_session(session, 0), 0);
  ob_mgr_terminate(session);
}

TEST_F(SessionThread, AThreadThatEndsByAnExceptionLetsItsDeactivationGo) {
  // The runtime's loop runs until the shut-down, then throws.
  seams_.fn_run_message_loop = [](ob_this* c) -> std::int32_t {
    log().add("loop");
    while (!c->requestQueue->isShuttingDown()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    throw std::runtime_error("loop failed");
  };
  ob_this* session = make();
  ASSERT_EQ(ob_activate_session(session), 0);
  ASSERT_TRUE(log().wait_for("loop"));
  EXPECT_EQ(ob_deactivate_session(session, 0), 0);
  EXPECT_EQ(log().count("exception ob_start_of_seperate_thread"), 1u);
  EXPECT_EQ(owner(session), OB_NO_OWNER);
  ob_mgr_terminate(session);
}

TEST_F(SessionThread, TheSessionThreadShutsItselfDownWithoutWaiting) {
  ob_this* session = make();
  ASSERT_EQ(ob_activate_session(session), 0);
  // From its own thread the shut-down does not wait (it would wait for
  // itself); with the deferred delete the thread then destroys the session.
  auto* stop = new Request("stop", Request::kAsyncRemote);
  stop->onExecute = [](ob_this* ctx) -> kvp::HRESULT {
    log().add("deactivate " + std::to_string(ob_deactivate_session(ctx, 1)));
    return 0;
  };
  ob_add_request(session, stop);
  stop->Release();
  ASSERT_TRUE(log().wait_for("runtime_destroyed"));
  EXPECT_EQ(log().count("deactivate 0"), 1u);
}

}  // namespace

// ---- Trace checks and the debug log -------------------------------------------------

namespace trace_checks {

using obtest::ClassLog;

bool wanted(std::int32_t traceClass) {
  kvvm::ob::TraceScope scope(nullptr, traceClass);
  return static_cast<bool>(scope);
}

// The first of up to 200 checks on this thread whose answer is `answer`, or -1.
int first_check_answering(bool answer, std::int32_t traceClass) {
  for (int i = 0; i < 200; ++i) {
    if (wanted(traceClass) == answer) return i;
  }
  return -1;
}

// A "System Debug Log" registered meanwhile is seen within one look-up
// interval of checks, answers for its classes between look-ups, and is let go
// within one interval of its removal.
TEST(TraceChecks, TheDebugLogIsSeenAndLetGoWithinALookUpInterval) {
  IKV_LogManager* manager = nullptr;
  ASSERT_EQ(GetGlobalLM(&manager), kvp::S_OK);
  ISH_String* name = nullptr;
  ASSERT_EQ(CreateString(kSystemDebugLogName, &name), kvp::S_OK);
  EXPECT_EQ(first_check_answering(true, 27), -1);
  ClassLog log(27);
  ASSERT_EQ(manager->AddLog(name, &log), kvp::S_OK);
  const int seen = first_check_answering(true, 27);
  EXPECT_GE(seen, 0);
  EXPECT_LE(seen, static_cast<int>(kvvm::ob::kChecksPerLookup));
  for (int i = 0; i < 70; ++i) ASSERT_TRUE(wanted(27)) << i;  // across a look-up
  EXPECT_FALSE(wanted(28));
  ASSERT_EQ(manager->RemoveLog(name), kvp::S_OK);
  const int gone = first_check_answering(false, 27);
  EXPECT_GE(gone, 0);
  EXPECT_LE(gone, static_cast<int>(kvvm::ob::kChecksPerLookup));
  EXPECT_EQ(first_check_answering(true, 27), -1);
  name->Release();
}

// A log registered or removed by another thread is seen by this thread's
// next check, wherever its count of checks stands; while no manager holds a
// log a check finds none.
TEST(TraceChecks, ALogRegisteredOnAnotherThreadIsSeenByTheNextCheck) {
  IKV_LogManager* manager = nullptr;
  ASSERT_EQ(GetGlobalLM(&manager), kvp::S_OK);
  ISH_String* name = nullptr;
  ASSERT_EQ(CreateString(kSystemDebugLogName, &name), kvp::S_OK);
  ClassLog log(27);
  for (int offset : {0, 1, 17, 63}) {
    for (int i = 0; i < offset; ++i) ASSERT_FALSE(wanted(27));
    std::thread([&] { ASSERT_EQ(manager->AddLog(name, &log), kvp::S_OK); }).join();
    EXPECT_TRUE(wanted(27)) << offset;
    EXPECT_TRUE(wanted(27)) << offset;
    std::thread([&] { ASSERT_EQ(manager->RemoveLog(name), kvp::S_OK); }).join();
    EXPECT_FALSE(wanted(27)) << offset;
    EXPECT_FALSE(kvvm::ob::TraceScope::possible(nullptr)) << offset;
  }
  name->Release();
}

}  // namespace trace_checks
