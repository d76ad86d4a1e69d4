// The session object: its end in each state, client records, connections
// with their requests, and the sessions the process manager makes with it.
#include "vm/objmgr/oblclses.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/kernel/kernel.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"

namespace {

using obtest::log;

// An instance as far as client records use one.
class Thing final : public OB_OBJECT_BASE {
 public:
  // The end of an instance: every holder's place is cleared.
  static void kill(Thing* t) {
    t->ob_reflist_clear();
    delete t;
  }
};

std::atomic<std::uint32_t> g_destroyedOn{0};

class LocalSession : public obtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    seams_.fn_runtime_destroy = [](ob_this* c) {
      g_destroyedOn = kvp::kernel::current_thread_id();
      log().add("runtime_destroy");
      ob_mgr_terminate(c);
      log().add("runtime_destroyed");
    };
  }
  void TearDown() override {
    kvvm::ob::delete_process_mgr();
    ContextTest::TearDown();
  }
  // Runs the session's queued requests on this thread.
  static void serve(ob_this* c) {
    std::int32_t more = 1;
    while (more) ob_execute_single_message(c, 0, 0, &more);
  }
};

TEST_F(LocalSession, EachContextHasOneSessionObjectThatEndsWithIt) {
  ob_this* c = make();
  OB_LOCAL_SESSION* s = ob_get_local_classes(c);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(ob_get_local_classes(c), s);
  EXPECT_EQ(c->sessionObject, s);
  EXPECT_EQ(s->context(), c);

  void* out = nullptr;
  EXPECT_EQ(s->QueryInterface(IID_OB_SESSION, &out), 0);
  EXPECT_EQ(out, s);
  EXPECT_EQ(s->references(), 1);
  EXPECT_EQ(s->QueryInterface(IID_OB_INPROC_CALL, &out), OB_E_NOINTERFACE) << "no call object without its service";
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(s->QueryInterface(kvp::IID_IUnknown, &out), OB_E_NOINTERFACE);

  // The context ends while the object is referenced: it asks the loop to
  // end and is destroyed by the last Release.
  ob_mgr_terminate(c);
  EXPECT_EQ(s->state(), OB_SESSION_RELEASE_ASKED);
  EXPECT_EQ(s->context(), nullptr);
  EXPECT_EQ(s->end(), 0);
  EXPECT_EQ(s->references(), 1) << "an end while referenced destroys nothing";
  s->Release();  // LSan: nothing left
}

TEST_F(LocalSession, EndingAnObjectWithoutItsOwnRuntimeTwiceDoesNothingTheSecondTime) {
  ob_this* c = make();
  OB_LOCAL_SESSION* s = ob_get_local_classes(c);
  s->AddRef();
  EXPECT_EQ(s->end(), 0);
  EXPECT_EQ(c->sessionObject, nullptr) << "the context forgot it";
  EXPECT_EQ(s->state(), OB_SESSION_ENDING);
  EXPECT_EQ(s->end(), 0);
  EXPECT_EQ(s->state(), OB_SESSION_ENDING);
  s->Release();  // the last reference of an ended object destroys it
  ob_mgr_terminate(c);
  EXPECT_EQ(log().count("runtime_destroy"), 0u);
}

TEST_F(LocalSession, ALoopEndsOnceTheContextEndedWhileTheOwningObjectIsReferenced) {
  OB_LOCAL_SESSION* s = nullptr;
  ASSERT_EQ(kvvm::ob::make_session(nullptr, u"app", 0, nullptr, 0, nullptr, &s), 0);
  ob_this* child = s->context();
  s->contextEnds();  // as the end of its context tells it
  EXPECT_EQ(s->state(), OB_SESSION_RELEASE_ASKED);
  EXPECT_EQ(ob_run_dispatch_loop(child, 0, 0), OB_S_IDLE) << "returned at the first step";
  ob_mgr_terminate(child);
  s->Release();  // LSan: the object and its runtime's storage are gone
}

TEST_F(LocalSession, ClientRecordsAreKeptPerInstanceAndFoundByKey) {
  ob_this* c = make();
  OB_LOCAL_SESSION* s = ob_get_local_classes(c);
  s->AddRef();  // held here: an object without its own runtime ends at its last Release
  auto* a = new Thing;
  auto* b = new Thing;
  OB_SESSION_CLIENT* ka = nullptr;
  OB_SESSION_CLIENT* again = nullptr;
  OB_SESSION_CLIENT* kb = nullptr;
  ASSERT_EQ(s->clientOf(a, &ka), 0);
  ASSERT_EQ(s->clientOf(a, &again), 0);
  ASSERT_EQ(s->clientOf(b, &kb), 0);
  EXPECT_EQ(ka, again);
  EXPECT_NE(ka->key(), kb->key());
  EXPECT_EQ(s->clientCount(), 2u);
  EXPECT_EQ(ka->instance(), a);
  EXPECT_EQ(a->strongCount(), 1) << "a strong entry of the instance";
  EXPECT_EQ(s->references(), 3) << "each record holds the session";

  OB_SESSION_CLIENT* found = nullptr;
  EXPECT_EQ(s->findClient(kb->key(), &found), 0);
  EXPECT_EQ(found, kb);
  found->Release();
  EXPECT_EQ(s->findClient(0x7FFFFFFF, &found), OB_E_NO_CLIENT);
  EXPECT_EQ(found, nullptr);

  // A destroyed instance leaves its record without an instance.
  Thing::kill(a);
  EXPECT_EQ(ka->instance(), nullptr);
  EXPECT_EQ(ka->destroyInstance(), 0);
  again->Release();
  ka->Release();
  EXPECT_EQ(s->clientCount(), 1u) << "the last Release took the record out";
  kb->Release();
  EXPECT_EQ(b->entryCount(), 0) << "its entry went with the record";
  EXPECT_EQ(s->clientCount(), 0u);
  delete b;
  s->Release();
  EXPECT_EQ(c->sessionObject, nullptr) << "ended and destroyed";
  ob_mgr_terminate(c);
}

TEST_F(LocalSession, AConnectionIsMadeOnceAndTheOtherSessionIsToldByRequests) {
  ob_this* mine = make();
  ob_this* other = make();
  OB_LOCAL_SESSION* s = ob_get_local_classes(mine);
  OB_LOCAL_SESSION* t = ob_get_local_classes(other);
  t->AddRef();
  OB_SESSION_CONNECTION* k = nullptr;
  OB_SESSION_CONNECTION* same = nullptr;
  ASSERT_EQ(s->connectionTo(t, &k), 0);
  ASSERT_NE(k, nullptr);
  ASSERT_EQ(s->connectionTo(t, &same), 0);
  EXPECT_EQ(k, same);
  EXPECT_EQ(s->connectionCount(), 1u);
  EXPECT_EQ(k->otherSession(), t);
  EXPECT_EQ(t->connectedSessionCount(), 0u) << "told by a request, run in its own session";
  serve(other);
  EXPECT_EQ(t->connectedSessionCount(), 1u);
  same->Release();

  // A target that offers no session interface: no connection, no failure.
  Thing notASession;
  OB_SESSION_CONNECTION* none = reinterpret_cast<OB_SESSION_CONNECTION*>(1);
  EXPECT_EQ(s->connectionTo(&notASession, &none), 0);
  EXPECT_EQ(none, nullptr);

  EXPECT_EQ(k->disconnect(), 0);
  EXPECT_EQ(s->connectionCount(), 0u);
  serve(other);
  EXPECT_EQ(t->connectedSessionCount(), 0u);
  k->Release();
  serve(other);
  t->Release();
  ob_mgr_terminate(other);
  ob_mgr_terminate(mine);
}

TEST_F(LocalSession, TheProcessManagerMakesAndEndsSessionsWithRuntimesOfTheirOwn) {
  ob_this* c = make();
  const char16_t* libs[] = {u"Q:\\app.kvd", u"Q:\\more.kvd"};
  ob_set_liblist(c, libs, 2, 0);
  ob_set_default_appl(c, u"Q:\\app.kvd", u"my.app");
  ASSERT_EQ(ob_register_session_thread(c), 1) << "the context's own session object";
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  EXPECT_EQ(m->mainSession(), c->sessionObject);

  ob_this* bound = kvvm::ob::seams().rt_get_current_this();
  kvp::IUnknown* made = nullptr;
  ASSERT_EQ(m->createSession(&made), 0);
  EXPECT_EQ(kvvm::ob::seams().rt_get_current_this(), bound) << "the caller's binding is kept";
  auto* session = static_cast<OB_LOCAL_SESSION*>(made);
  ob_this* child = session->context();
  ASSERT_NE(child, nullptr);
  EXPECT_NE(child, c);
  EXPECT_EQ(child->sessionObject, session);
  std::uint32_t count = 0;
  char16_t** list = ob_get_liblist(child, &count);
  EXPECT_EQ(count, 2u);
  kvstg_fee(child->storage, list);
  EXPECT_EQ(std::u16string(child->applName ? child->applName : u""), std::u16string(c->applName))
      << "the same application as the main session's";
  session->Release();

  // Never activated: the shut-down destroys its runtime at once, on this thread.
  EXPECT_EQ(ob_destroy_process_mgr(), 0);
  EXPECT_EQ(log().count("runtime_destroyed"), 1u);
  EXPECT_EQ(g_destroyedOn.load(), kvp::kernel::current_thread_id());
  EXPECT_EQ(m->sessionCount(), 0u);
  ob_mgr_terminate(c);
}

TEST_F(LocalSession, TheLastReleaseOfAnActivatedOwningSessionDefersItsDestructionToItsThread) {
  OB_LOCAL_SESSION* s = nullptr;
  const char16_t* libs[] = {u"Q:\\app.kvd"};
  ASSERT_EQ(kvvm::ob::make_session(nullptr, u"app", 1, libs, 0, nullptr, &s), 0);
  ASSERT_EQ(s->activate(), 0);
  EXPECT_EQ(s->activated(), 1);
  ob_this* child = s->context();
  ob_enter_critical_section(child);
  const std::uint32_t sessionThread = child->ownerThread;
  ob_leave_critical_section(child);
  ASSERT_NE(sessionThread, OB_NO_OWNER);
  ASSERT_NE(sessionThread, kvp::kernel::current_thread_id());

  s->Release();  // returns without waiting for the runtime's end
  ASSERT_TRUE(log().wait_for("runtime_destroyed"));
  EXPECT_EQ(g_destroyedOn.load(), sessionThread);
  EXPECT_EQ(log().count("runtime_destroy"), 1u);
}

// A call object whose last release waits until the test lets it go: the
// session's end on its own thread stops there, before it leaves the process
// manager.
struct HeldCallObject final : kvp::IUnknown {
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs); }
  std::uint32_t Release() override {
    const int left = --refs;
    if (left == 0) {
      log().add("call object released");
      log().wait_for("go on");
      delete this;
    }
    return static_cast<std::uint32_t>(left);
  }
  std::atomic<int> refs{0};
};

TEST_F(LocalSession, ASessionEndingOnItsThreadWhileTheRunDeletesTheProcessManagerLeavesNoRecordInUse) {
  static const kvvm::ob::LocalSessionCalls held = [] {
    kvvm::ob::LocalSessionCalls calls = kvvm::ob::default_local_session_calls();
    calls.make_call_object = [](OB_LOCAL_SESSION*) -> kvp::IUnknown* { return new HeldCallObject; };
    return calls;
  }();
  kvvm::ob::install_local_session_calls(&held);
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  const char16_t* libs[] = {u"Q:\\app.kvd"};
  kvp::IUnknown* made = nullptr;
  ASSERT_EQ(m->createSessionWith(nullptr, u"app", 1, libs, 0, &made), 0);
  auto* session = static_cast<OB_LOCAL_SESSION*>(made);
  ASSERT_EQ(session->activate(), 0);
  // As a listener lets a client's session go: it ends, leaves the list and
  // is released; its thread destroys it later.
  session->end();
  m->removeSession(session);
  session->Release();
  ASSERT_TRUE(log().wait_for("call object released"));
  // The run ends meanwhile and deletes the record.
  ob_destroy_process_mgr();
  kvvm::ob::delete_process_mgr();
  log().add("go on");
  ASSERT_TRUE(log().wait_for("runtime_destroyed"));
  kvvm::ob::install_local_session_calls(nullptr);
}

TEST_F(LocalSession, AFailedRuntimeGivesNoSession) {
  static const kvvm::ob::LocalSessionCalls failing = [] {
    kvvm::ob::LocalSessionCalls calls = kvvm::ob::default_local_session_calls();
    calls.create_runtime = [](OB_LOCAL_SESSION*, void*, const char16_t*, std::uint32_t, const char16_t* const*,
                              std::int32_t, OB_LOCAL_SESSION*) -> kvp::HRESULT { return kvp::E_OUTOFMEMORY; };
    return calls;
  }();
  kvvm::ob::install_local_session_calls(&failing);
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  kvp::IUnknown* made = reinterpret_cast<kvp::IUnknown*>(1);
  EXPECT_EQ(m->createSessionWith(nullptr, u"x", 0, nullptr, 0, &made), kvp::E_OUTOFMEMORY);
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(m->sessionCount(), 0u);
  kvvm::ob::install_local_session_calls(nullptr);
}

}  // namespace
