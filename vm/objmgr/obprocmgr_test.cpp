// The process manager: one record for racing threads, the main session's
// registration, sessions made and ended outside the lock.
#include "vm/objmgr/obprocmgr.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vm/objmgr/ob_testing.h"
#include "vm/window/fnrun.h"
#include "vm/objmgr/obloader.h"

namespace {

// A session object as far as the process manager uses one.
class FakeSession final : public kvp::IUnknown {
 public:
  explicit FakeSession(ob_this* c) : context(c) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  std::uint32_t AddRef() override { return static_cast<std::uint32_t>(++refs); }
  // Never deletes, so a test can still read a count that has reached 0. TearDown frees the
  // sessions that the fakes made.
  std::uint32_t Release() override { return static_cast<std::uint32_t>(--refs); }
  ob_this* context;
  // Starts with the creator's reference, as make_session promises for its result.
  std::atomic<int> refs{1};
};

// What the fakes saw. They are plain functions without captures, so they share this one static
// object, which SetUp resets for each test.
struct Record {
  std::vector<std::string> calls;
  std::vector<FakeSession*> made;
  FakeSession* mine = nullptr;
  bool lockHeldAtEnd = false;
  std::string name;
  std::vector<std::u16string> libraries;
};
Record& rec() {
  static Record r;
  return r;
}
std::string narrow(const char16_t* t) { return t ? std::string(t, t + std::char_traits<char16_t>::length(t)) : ""; }

// The entries are positional and must follow the order of KV_OB_SESSION_CALLS.
const kvvm::ob::SessionCalls& fake_calls() {
  static const kvvm::ob::SessionCalls calls{
      [](kvp::IUnknown* s) { return static_cast<FakeSession*>(s)->context; },
      [](kvp::IUnknown* s) {
        OB_PROCESS_MGR* m = nullptr;
        ob_get_process_mgr(&m);
        // Accumulates, so one end under the lock is enough to fail the check later.
        rec().lockHeldAtEnd |= m->lock()->held_by_current_thread();
        rec().calls.push_back("end");
        m->removeSession(s);  // an ending session may take itself out
      },
      [](kvp::IUnknown* s) { rec().calls.push_back(s == rec().mine ? "connections main" : "connections"); },
      [](void* instance, const char16_t* name, std::uint32_t count, const char16_t* const* libraries, std::int32_t,
         kvp::IUnknown* main, kvp::IUnknown** out) -> kvp::HRESULT {
        // Only the presence of a main session and an instance is noted, which tells the two
        // creation calls apart.
        rec().calls.push_back("make " + narrow(name) + (main ? " with main" : "") + (instance ? " with instance" : ""));
        rec().libraries.assign(libraries, libraries + count);
        auto* s = new FakeSession(nullptr);
        rec().made.push_back(s);
        *out = s;
        return 0;
      },
      [](ob_this*) -> kvp::IUnknown* { return rec().mine; },
      [](ob_this*) -> void* { return reinterpret_cast<void*>(0x1000); }};
  return calls;
}

class ProcessManager : public obtest::ContextTest {
 protected:
  void SetUp() override {
    ContextTest::SetUp();
    rec() = {};
    kvvm::ob::install_session_calls(&fake_calls());
  }
  void TearDown() override {
    // Comes before the fakes are deleted, since the record's destructor releases the sessions it
    // still holds. A main session on a test's stack is gone by now, so such a test must delete the
    // record itself.
    kvvm::ob::delete_process_mgr();
    kvvm::ob::install_session_calls(nullptr);
    for (FakeSession* s : rec().made) delete s;
    ContextTest::TearDown();
  }
};

TEST_F(ProcessManager, RacingThreadsGetOneRecord) {
  std::vector<OB_PROCESS_MGR*> got(8, nullptr);
  std::vector<std::thread> threads;
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < got.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      EXPECT_EQ(ob_get_process_mgr(&got[i]), 0);
    });
  }
  // Releases the waiting threads together, to make it likely that several of them find no record
  // and compete to publish.
  go = true;
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (OB_PROCESS_MGR* m : got) EXPECT_EQ(m, got[0]);
}

TEST_F(ProcessManager, TheMainSessionRegistersOnceAndSessionsEndOutsideTheLock) {
  ob_this* c = make();
  ob_set_default_appl(c, u"Q:\\app.kvd", u"my.app");
  FakeSession main(c);
  rec().mine = &main;
  EXPECT_EQ(ob_register_session_thread(c), 1);
  EXPECT_EQ(ob_register_session_thread(c), 0) << "a second registration";
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  EXPECT_EQ(m->applicationName(), u"my.app") << "cut before its last \".\" (of \".apl\")";
  EXPECT_EQ(m->mainSession(), &main);
  EXPECT_EQ(m->executableInstance(), reinterpret_cast<void*>(0x1000));
  // The test's own reference and the record's; the refused second registration added none.
  EXPECT_EQ(main.refs, 2);

  kvp::IUnknown* a = nullptr;
  kvp::IUnknown* b = nullptr;
  ASSERT_EQ(m->createSession(&a), 0);
  const char16_t* libs[] = {u"x.kvd", u"y.kvd"};
  ASSERT_EQ(m->createSessionWith(nullptr, u"other", 2, libs, 0, &b), 0);
  EXPECT_EQ(rec().libraries, (std::vector<std::u16string>{u"x.kvd", u"y.kvd"}));
  EXPECT_EQ(m->sessionCount(), 2u);
  EXPECT_EQ(rec().made[0]->refs, 2) << "the caller's and the list's";
  // With the callers' references gone the list holds the last ones, so the shut-down should bring
  // both counts to 0.
  a->Release();
  b->Release();

  EXPECT_EQ(ob_destroy_process_mgr(), 0);
  // All connection objects go first, the main session's last among them, and only then does the
  // first session end. The main session is not ended.
  EXPECT_EQ(rec().calls, (std::vector<std::string>{"make my.app with main with instance", "make other", "connections",
                                                   "connections", "connections main", "end", "end"}));
  EXPECT_FALSE(rec().lockHeldAtEnd);
  EXPECT_EQ(m->sessionCount(), 0u);
  for (FakeSession* s : rec().made) EXPECT_EQ(s->refs, 0);
  EXPECT_EQ(m->applicationName(), u"");
  // Takes a new reference and drops the one kept since the first registration, so the count is 2
  // again until the record is deleted.
  EXPECT_EQ(ob_register_session_thread(c), 1) << "again after the shut-down";
  kvvm::ob::delete_process_mgr();
  EXPECT_EQ(main.refs, 1);
  ob_mgr_terminate(c);
}

// The run's steps are the real ones here, while the session calls beneath them remain the fakes.
TEST_F(ProcessManager, TheRunRegistersShutsDownAndDeletesThroughTheRealOperations) {
  ob_this* c = make();
  ob_set_default_appl(c, u"Q:\\app.kvd", u"app");
  FakeSession main(c);
  rec().mine = &main;
  const kvvm::fn::RunSeams& run = kvvm::fn::default_run_seams();
  run.register_session_thread(c);
  OB_PROCESS_MGR* m = nullptr;
  ob_get_process_mgr(&m);
  EXPECT_EQ(m->mainSession(), &main);
  run.destroy_process_mgr();
  EXPECT_EQ(m->applicationName(), u"");
  run.delete_process_mgr();
  EXPECT_EQ(main.refs, 1) << "the record released the main session";
  // Asking again after the deletion publishes another record, which TearDown deletes.
  ob_get_process_mgr(&m);
  EXPECT_EQ(m->mainSession(), nullptr) << "a new record";
  ob_mgr_terminate(c);
}

}  // namespace
