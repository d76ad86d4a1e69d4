// Shared objects: registered in a session of their own with its thread,
// found, listed, dropped when their instance has gone, and called from the
// registering session through the request and reply of the sessions.
#include "vm/objmgr/obshared.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "vm/interp/rtcall.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobject.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"
#include "vm/window/fnrun.h"

namespace {

using obtest::log;

// The shared instance: its calls record the thread that runs them.
class Counter final : public OB_OBJECT_BASE {
 public:
  // The answer carries the routine number and a running call count, so a test can tell which
  // routine ran and how often: routine 7 on its first call gives 7 * 10 + 1 = 71. The count moves
  // only when the caller passes a result.
  std::int32_t invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t routine, std::uint32_t, OT_DATA_NODE*,
                            OT_DATA_NODE* result) override {
    calledOn = kvp::kernel::current_thread_id();
    if (result) *result = {static_cast<std::uintptr_t>(routine * 10u + ++calls), 0x1D00, OT_LONG};
    return 0;
  }
  // Both are atomic because the shared session's thread writes them while the test's thread reads
  // them.
  std::atomic<std::uint32_t> calledOn{0};
  std::atomic<std::uint32_t> calls{0};
};
// Owns the counters; TearDown deletes them. The vector has no lock: the tests read it only after
// the register call that fills it has returned.
std::vector<Counter*> g_made;
std::atomic<std::uint32_t> g_createdOn{0};

// Knows one class name. For any other it answers false, which is how the test with "nosuchclass"
// gets a registration that fails at making the instance.
bool counter_class(ob_this*, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
  if (std::u16string(name) != u"counter") return false;
  *g = 0;
  *cw = 0x4001;
  return true;
}
// The cast to OB_OBJECT comes before the conversion to void, so that whoever turns the void
// pointer back into an OB_OBJECT gets the right address, wherever that base lies in the object.
void* make_counter(ob_this*, std::uint16_t, std::uint16_t) {
  g_createdOn = kvp::kernel::current_thread_id();
  auto* c = new Counter;
  g_made.push_back(c);
  return static_cast<OB_OBJECT*>(c);
}

// A call of a client's instance in its own session, answered by a reply.
class CallRequest final : public OB_REQUEST {
 public:
  // The two sessions are held as plain pointers without a reference, so both must outlive the
  // request.
  CallRequest(OB_LOCAL_SESSION* caller, OB_LOCAL_SESSION* owner, std::uint32_t key, std::uint16_t routine)
      : caller_(caller), owner_(owner), key_(key), routine_(routine) {}
  // Runs in the owner's thread. The reply is sent even when the client or its instance has gone;
  // otherwise the caller would go on waiting. In that case the result keeps its zeros.
  kvp::HRESULT execute(ob_this*) override {
    OB_SESSION_CLIENT* client = nullptr;
    if (owner_->findClient(key_, &client) >= 0 && client) {
      if (OB_OBJECT* i = client->instance()) i->invokeStatic(nullptr, routine_, 0, nullptr, &result);
      client->Release();
    }
    auto* reply = new obtest::Request("reply", obtest::Request::kReply);
    // The caller announced this number with expectReply, and it is what ties the reply to the
    // request. The result must be complete before the reply is queued, because the caller reads it
    // as soon as its wait ends.
    reply->setSequenceNumber(getSequenceNumber());
    caller_->addRequest(reply);
    reply->Release();
    return 0;
  }
  std::int32_t isSynchronous() override { return 1; }
  std::int32_t isLocal() override { return 0; }
  std::int32_t isReply() override { return 0; }
  // Written by the owner's thread and read by the caller's after the reply; the exchange of
  // request and reply gives the order, not a lock.
  OT_DATA_NODE result{};

 private:
  OB_LOCAL_SESSION* caller_;
  OB_LOCAL_SESSION* owner_;
  std::uint32_t key_;
  std::uint16_t routine_;
};

// The remote instance of the distributed-object service, as far as a call
// through it goes: the request to the client's session and the wait for its
// reply in the caller's session.
class Remote final : public OB_OBJECT_BASE {
 public:
  // Takes a reference on the connection, which the destructor gives back. The caller's session is
  // a plain pointer and must outlive the remote.
  Remote(OB_LOCAL_SESSION* caller, OB_SESSION_CONNECTION* connection, std::uint32_t key)
      : caller(caller), connection(connection), key(key) {
    connection->AddRef();
  }
  // The client is found through the connection, so the connection's reference has to go last. If
  // the client is no longer there, only the connection is released.
  ~Remote() override {
    OB_SESSION_CLIENT* client = nullptr;
    if (connection->otherSession()->findClient(key, &client) >= 0 && client) {
      client->Release();  // the lookup's
      client->Release();  // the one the get handed over
    }
    connection->Release();
  }
  // Looks like a direct call to the script: it queues the request, blocks until the reply arrives,
  // and copies the result out of the request object.
  std::int32_t invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t routine, std::uint32_t, OT_DATA_NODE*,
                            OT_DATA_NODE* result) override {
    auto* r = new CallRequest(caller, connection->otherSession(), key, routine);
    // Announced before the request is queued, since the owner's thread may answer before this
    // thread runs its next line.
    caller->expectReply(r->getSequenceNumber());
    connection->addRequest(r);
    OB_REQUEST* reply = nullptr;
    const kvp::HRESULT hr = caller->waitForReply(&reply);
    if (reply) reply->Release();
    if (result) *result = r->result;
    // This reference kept the request, and the result inside it, alive until the copy above was
    // made.
    r->Release();
    return hr;
  }
  OB_LOCAL_SESSION* caller;
  OB_SESSION_CONNECTION* connection;
  std::uint32_t key;
};

// Stands in for the distributed-object service; it needs neither the class name nor the two
// numbers, and it does not fail.
kvp::HRESULT make_remote(OB_LOCAL_SESSION* caller, OB_SESSION_CONNECTION* connection, std::uint32_t key,
                         const char16_t*, std::int32_t, std::int32_t, OB_OBJECT** out) {
  *out = new Remote(caller, connection, key);
  return 0;
}

// Fixture with a root context registered as the main session, a "counter" class that can be
// created, and a working remote. The shared sessions run on real threads, so TearDown has to wait
// for them before it frees what they use.
class SharedObjects : public obtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    g_made.clear();
    // The sessions here really start and end, so these two entries take the default operations,
    // whatever the base fixture put there.
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    // The log entry comes after the context is terminated, so TearDown can count the entries to
    // learn how many session contexts are finished.
    seams_.fn_runtime_destroy = [](ob_this* c) {
      ob_mgr_terminate(c);
      log().add("runtime_destroyed");
    };
    // A copy of the table in force, so only the class lookup and the creation of instances change;
    // the old table is put back in TearDown.
    calls_ = kvvm::rt::call_seams();
    calls_.global_class = counter_class;
    calls_.create_instance = make_counter;
    previousCalls_ = kvvm::rt::install_call_seams(&calls_);
    // Static because the table is installed by pointer and has to outlive this function.
    static const kvvm::ob::SharedCalls remote{make_remote};
    kvvm::ob::install_shared_calls(&remote);
    c_ = make();
    const char16_t* libs[] = {u"Q:\\app.kvd"};
    ob_set_liblist(c_, libs, 1, 0);
    ob_set_default_appl(c_, u"Q:\\app.kvd", u"app");
    ASSERT_EQ(ob_register_session_thread(c_), 1);
  }
  void TearDown() override {
    // The end of the run: the registry, then the sessions.
    ob_destroy_shared_objects(c_);
    // Counted before the manager is destroyed, because afterwards there is nothing left to ask how
    // many endings to wait for.
    const std::size_t sessions = [] {
      OB_PROCESS_MGR* m = nullptr;
      ob_get_process_mgr(&m);
      return m->sessionCount();
    }();
    ob_destroy_process_mgr();
    // One wait for each session, then the loop below compares the total, so two sessions need two
    // entries. Only then may the manager be deleted and the main context terminated.
    for (std::size_t i = 0; i < sessions; ++i) EXPECT_TRUE(log().wait_for("runtime_destroyed"));
    while (log().count("runtime_destroyed") < sessions) std::this_thread::yield();
    kvvm::ob::delete_process_mgr();
    ob_mgr_terminate(c_);
    kvvm::ob::install_shared_calls(nullptr);
    kvvm::rt::install_call_seams(previousCalls_);
    // Last, when no session thread is left that could still call a counter.
    for (Counter* k : g_made) delete k;
    ContextTest::TearDown();
  }

  // The built-in with the arguments: its "errorreturn" value, or -1 for none.
  std::int32_t call(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    // Kept in the fixture because the argument list is passed on as a pointer to these nodes,
    // which must stay in place during the call.
    args_ = std::move(args);
    ot_set_arglist(c_, args_.empty() ? nullptr : args_.data(), nullptr);
    kvvm::ot::push_call_record(c_, nullptr);
    EXPECT_EQ(h(c_, static_cast<std::uint32_t>(args_.size())), 1);
    // Copied before the call record is popped, since the return slot belongs to that record.
    const OT_DATA_NODE r = kvvm::ot::return_slot(c_)->node;
    kvvm::ot::pop_call_record(c_);
    // A handler that sets no value leaves another type in the slot; this is how the library
    // builder's mode shows up as -1.
    if (r.type != OB_ERRORRETURN_TYPE) return -1;
    EXPECT_EQ(r.style, 0x0502);
    return static_cast<std::int32_t>(r.value);
  }
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(ob_dup_string(c_, t)), 0x0D00, OT_STRING}; }
  // The packet refers to the caller's variable itself, so the variable must live until the call is
  // over; the handler writes its answer there.
  OT_DATA_NODE ref(OT_DATA_NODE* place) {
    return {ot_word(ot_build_simple_refpak(c_, place, OB_NO_GROUP)), OT_STYLE_REFPKT, place->type};
  }
  std::int32_t register_counter(const char16_t* name) {
    return call(ob_SharedObjectRegister, {text(u"counter"), text(name)});
  }
  // The main session is not in this count: with the test's thread registered and one shared object
  // made, it is 1.
  static std::size_t sessions() {
    OB_PROCESS_MGR* m = nullptr;
    ob_get_process_mgr(&m);
    return m->sessionCount();
  }
  // A variable without an array gives an empty list, and an item without text shows as "<null>"
  // instead of being read.
  std::vector<std::u16string> items(const OT_DATA_NODE& var) {
    std::vector<std::u16string> out;
    auto* a = reinterpret_cast<OB_NARRAY*>(var.value);
    if (!a) return out;
    for (std::uint32_t i = 0; i < ob_narray_count(c_, a); ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(c_, a, i, 0));
      out.emplace_back(item && item->value ? ot_ptr<const char16_t>(item) : u"<null>");
    }
    return out;
  }

  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;
  ob_this* c_ = nullptr;
  std::vector<OT_DATA_NODE> args_;
};

TEST_F(SharedObjects, ARegisteredObjectIsGotAndCalledInItsOwnSession) {
  ASSERT_EQ(register_counter(u"svc"), OB_SHARED_SUCCESS);
  EXPECT_EQ(sessions(), 1u);
  ASSERT_EQ(g_made.size(), 1u);
  EXPECT_NE(g_createdOn.load(), kvp::kernel::current_thread_id()) << "made in the shared session's thread";
  // The name is taken, so the second attempt must leave no trace: the counts of sessions and
  // instances below stay at 1.
  EXPECT_EQ(register_counter(u"svc"), OB_SHARED_EXISTS);
  EXPECT_EQ(sessions(), 1u) << "no second session";
  EXPECT_EQ(g_made.size(), 1u);

  OT_DATA_NODE var{0, 0x0D01, OT_ANY};
  ASSERT_EQ(call(ob_SharedObjectGet, {text(u"svc"), ref(&var)}), OB_SHARED_SUCCESS);
  auto* remote = reinterpret_cast<Remote*>(static_cast<OB_OBJECT*>(reinterpret_cast<OB_OBJECT*>(var.value)));
  ASSERT_NE(remote, nullptr);
  EXPECT_EQ(remote->connection->otherSession()->clientCount(), 1u);

  OT_DATA_NODE result{};
  EXPECT_EQ(remote->invokeStatic(nullptr, 7, 0, nullptr, &result), 0);
  // Routine 7, first call: 7 * 10 + 1.
  EXPECT_EQ(result.value, 71u) << "the instance's answer came back";
  EXPECT_EQ(g_made[0]->calledOn.load(), g_createdOn.load()) << "run in the shared session's thread";
  EXPECT_EQ(ob_get_local_classes(c_)->connectionCount(), 1u);
  // Emptied before the remote is deleted, so the next get does not find the old pointer in the
  // variable.
  var = {0, 0x0D01, OT_ANY};
  delete remote;
  EXPECT_EQ(call(ob_SharedObjectGet, {text(u"none"), ref(&var)}), OB_SHARED_NOT_EXISTS);
}

TEST_F(SharedObjects, TheDirectoryListsNamesAndClassesAndDropsDeadEntries) {
  ASSERT_EQ(register_counter(u"one"), OB_SHARED_SUCCESS);
  ASSERT_EQ(register_counter(u"two"), OB_SHARED_SUCCESS);
  OT_DATA_NODE names{0, 0x2D01, OT_STRING};
  ASSERT_EQ(call(ob_SharedObjectDirectory, {ref(&names)}), OB_SHARED_SUCCESS);
  std::vector<std::u16string> got = items(names);
  // The directory's order follows the registry's hash buckets, not the order of registration, so
  // the names are sorted before they are compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::u16string>{u"one", u"two"}));

  // The instance of "one" goes: the next walk drops its entry.
  for (Counter* k : g_made) {
    // Nothing has been called yet, so every count is 0 and the first counter made, the one behind
    // "one", is picked.
    if (k->calls == 0) {
      k->ob_reflist_clear();
      break;
    }
  }
  OT_DATA_NODE names2{0, 0x2D01, OT_STRING};
  OT_DATA_NODE classes{0, 0x2D01, OT_STRING};
  ASSERT_EQ(call(ob_SharedObjectDirectory, {ref(&names2), ref(&classes)}), OB_SHARED_SUCCESS);
  EXPECT_EQ(items(names2).size(), 1u);
  EXPECT_EQ(items(classes), (std::vector<std::u16string>{u"counter"}));
  // The dead entry has left the registry; it was not merely passed over in the listing.
  EXPECT_EQ(kvvm::ob::shared_object_count(c_), 1u);
}

TEST_F(SharedObjects, ADeadInstanceIsNotFoundAndItsEntryRemoved) {
  ASSERT_EQ(register_counter(u"svc"), OB_SHARED_SUCCESS);
  g_made[0]->ob_reflist_clear();  // as its destruction does
  OT_DATA_NODE var{0, 0x0D01, OT_ANY};
  // The lookup itself finds the entry dead and removes it, so the script sees the same answer as
  // for a name that was never registered.
  EXPECT_EQ(call(ob_SharedObjectGet, {text(u"svc"), ref(&var)}), OB_SHARED_NOT_EXISTS);
  EXPECT_EQ(kvvm::ob::shared_object_count(c_), 0u);
  EXPECT_EQ(var.value, 0u);
}

TEST_F(SharedObjects, UnregisterAndTheFailuresTheScriptSees) {
  EXPECT_EQ(call(ob_SharedObjectUnregister, {text(u"")}), OB_SHARED_NOT_EXISTS);
  EXPECT_EQ(call(ob_SharedObjectUnregister, {text(u"svc")}), OB_SHARED_NOT_EXISTS);
  // An empty class name is reported as a failure to make the instance, with the same value as an
  // unknown class.
  EXPECT_EQ(call(ob_SharedObjectRegister, {text(u""), text(u"svc")}), OB_SHARED_CREATE_INSTANCE);
  EXPECT_EQ(call(ob_SharedObjectRegister, {text(u"nosuchclass"), text(u"svc")}), OB_SHARED_CREATE_INSTANCE)
      << "the instance could not be made";
  EXPECT_EQ(kvvm::ob::shared_object_count(c_), 0u) << "and left no entry";
  ASSERT_EQ(register_counter(u"svc"), OB_SHARED_SUCCESS);
  EXPECT_EQ(call(ob_SharedObjectUnregister, {text(u"svc")}), OB_SHARED_SUCCESS);
  EXPECT_EQ(kvvm::ob::shared_object_count(c_), 0u);

  // The library builder's mode: nothing is done, no value is set.
  c_->mode = OB_MODE_BUILD;
  // No "errorreturn" value was set, which call() turns into -1.
  EXPECT_EQ(register_counter(u"svc"), -1);
  c_->mode = OB_MODE_DEVELOPMENT;
  EXPECT_EQ(kvvm::ob::shared_object_count(c_), 0u);
}

TEST_F(SharedObjects, WithoutRemoteInstancesAGetFailsVisibly) {
  // Null brings back the default table, which makes no remote. Registering does not need one, so
  // only the get fails, and the variable stays empty.
  kvvm::ob::install_shared_calls(nullptr);
  ASSERT_EQ(register_counter(u"svc"), OB_SHARED_SUCCESS);
  OT_DATA_NODE var{0, 0x0D01, OT_ANY};
  EXPECT_EQ(call(ob_SharedObjectGet, {text(u"svc"), ref(&var)}), OB_SHARED_CREATE_INSTANCE);
  EXPECT_EQ(var.value, 0u);
}

TEST_F(SharedObjects, TheRunDestroysTheRegistryThroughTheRealOperation) {
  ASSERT_EQ(register_counter(u"svc"), OB_SHARED_SUCCESS);
  kvvm::fn::default_run_seams().destroy_shared_objects(c_);
  // TearDown destroys the registry once more, so that call also covers a context that has none.
  EXPECT_EQ(c_->sharedObjectRegistry, nullptr);
}

}  // namespace
