// The extension session over the system type group of the catalogue, its
// classes bound to the dispatch table: the texts of dates, times and
// date-times come from the script's own "string" function, and result sets
// of extensions live in "ResultSet" objects.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/datetime/shtime.h"
#include "vm/ext/component/kvi.h"
#include "vm/ext/component/kvicommon.h"
#include "vm/ext/kvsession.h"
#include "vm/interp/rttask.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnrunhost.h"
#include "vm/ext/testing/kvni_resultset.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obobject.h"
#include "vm/typedef/td_testing.h"

namespace {

using kvvm::ext::CKV_Session;

class ShippedSession : public tdtest::SystemGroupTest {};

TEST_F(ShippedSession, DateTextsComeFromTheStringFunction) {
  CKV_Session* session = kvext_session_of(s_);
  ASSERT_NE(session, nullptr);
  SHTime* date = session->NewDate();
  ASSERT_NE(date, nullptr);
  ASSERT_EQ(session->SetDate(date, 2024, 2, 29), 0);
  date->hour = SHTIME_NO_TIME;
  const char16_t* text = session->DateToString(date);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"2/29/24");  // the function's text of a date with no format
  session->ReleaseDateString(text);
  SHTime* time = session->NewTime();
  ASSERT_EQ(session->SetTime(time, 12, 30, 15.25), 0);
  time->year = SHTIME_NO_DATE;
  const char16_t* t = session->TimeToString(time);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(std::u16string(t).find(u"12:30:15"), std::u16string::npos)
      << std::string(t, t + std::char_traits<char16_t>::length(t));
  session->ReleaseTimeString(t);
  kvext_end_session(s_);
}

// A native set made into a "ResultSet" object is read back through an
// accessor; destroying the object lets go of the set.
TEST_F(ShippedSession, ResultSetObjectsHoldTheNativeSetUntilDestroyed) {
  CKV_Session* session = kvext_session_of(s_);
  ASSERT_NE(session, nullptr);
  kvnitest::TableSet native;
  native.columns = {{u"total", 2, 4}};
  native.rows = {{kvnitest::Item::of(std::int32_t{17})}, {std::nullopt}};
  EXPECT_EQ(session->CreateResultSetObject(nullptr), nullptr);
  KVObject object = session->CreateResultSetObject(&native);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(std::u16string(session->GetClassName(ob_get_obinst_class_ref(object))), u"resultset");
  EXPECT_GT(native.refs, 0u);

  auto* accessor = static_cast<IKV_ResultSetAccessor*>(session->GetResultSetAccessor(object));
  ASSERT_NE(accessor, nullptr);
  EXPECT_EQ(accessor->GetRowCount(), 2);
  kvnitest::Recorder total(2);
  ASSERT_EQ(accessor->GetItemData(1, 1, &total), 1);
  EXPECT_EQ(total.item.bytes, kvnitest::Item::of(std::int32_t{17}).bytes);
  EXPECT_EQ(session->ReleaseResultSetAccessor(accessor), 0);
  EXPECT_EQ(session->ReleaseResultSetAccessor(nullptr), -4);

  object->destroy(0, 1);
  EXPECT_EQ(native.refs, 0u);
  kvext_end_session(s_);
}

// A host's provider of context services that makes nothing and counts its holders.
struct CountedProvider final : IKVIHostContextProvider {
  KVIRESULT queryInterface(const KVIID&, void** out) override {
    *out = nullptr;
    return KVI_FAIL;
  }
  std::uint32_t addRef() override { return static_cast<std::uint32_t>(++refs); }
  std::uint32_t release() override { return static_cast<std::uint32_t>(--refs); }
  KVIRESULT createService(ob_this*, const char16_t*, OB_OBJECT*, OB_OBJECT** out) override {
    *out = nullptr;
    return -1;
  }
  int refs = 0;
};

// Runtimes made by the window layer with stand-ins for the system classes,
// the application group and the application object.
class ComponentRuntimes : public ShippedSession {
 protected:
  void SetUp() override {
    ShippedSession::SetUp();
    host_ = kvvm::fn::default_host_seams();
    host_.open_typedef = [](ob_this*, const char16_t*) -> std::int32_t { return 1; };
    host_.share_typedef = [](ob_this* made, ob_this* source) -> std::int32_t {
      made->parent = source;
      return 1;
    };
    host_.unshare_typedef = [](ob_this*) {};
    host_.application_group = [](ob_this*, const char16_t*, const char16_t*) -> std::uint16_t { return 3; };
    host_.application_class = [](ob_this*, std::uint16_t group, const char16_t*) -> std::uint32_t {
      return (0x8001u << 16) | group;
    };
    host_.link = [](ob_this*, std::uint16_t) -> std::int32_t { return 1; };
    kvvm::fn::install_host_seams(&host_);
    static OB_OBJECT app;
    run_ = kvvm::fn::default_run_seams();
    run_.create_app = [](ob_this*, std::uint32_t) -> OB_OBJECT* { return &app; };
    run_.destroy_app = [](ob_this*, OB_OBJECT*) {};
    run_.set_app_global = [](ob_this*, OB_OBJECT*, OB_OBJECT*) { return true; };
    run_.message_object = [](ob_this*) -> OB_OBJECT* { return nullptr; };
    run_.library_names = [](ob_this*) -> char16_t** { return nullptr; };
    run_.register_session_thread = [](ob_this*) {};
    run_.destroy_shared_objects = [](ob_this*) {};
    run_.destroy_process_mgr = [] {};
    run_.delete_process_mgr = [] {};
    run_.destroy_group_loader = [] {};
    run_.run_open = [](ob_this*, OB_OBJECT*, std::uint32_t, const char16_t*) -> std::uint32_t { return 0; };
    run_.run_close = [](ob_this*, OB_OBJECT*, std::uint32_t) {};
    kvvm::fn::install_run_seams(&run_);
  }
  void TearDown() override {
    kvvm::ext::kvi::end_shared_runtimes();
    kvvm::fn::install_host_seams(nullptr);
    kvvm::fn::install_run_seams(nullptr);
    ShippedSession::TearDown();
  }
  kvvm::fn::HostSeams host_{};
  kvvm::fn::RunSeams run_{};
};

// Sessions of CreateKVISession share a parent runtime of their kind, made
// once; a session of CreateKVISessionEx has none.
TEST_F(ComponentRuntimes, ComponentSessionsShareAParentRuntimeOfTheirKind) {
  IKVIString* list = nullptr;
  ASSERT_EQ(CreateKVIString(u"a.kvd;b.kvd", &list), KVI_OK);
  IKVISession* a = nullptr;
  IKVISession* b = nullptr;
  IKVISession* other = nullptr;
  IKVISession* own = nullptr;
  ASSERT_EQ(CreateKVISession(nullptr, list, 0, nullptr, &a), KVI_OK);
  ASSERT_EQ(CreateKVISession(nullptr, list, 0, nullptr, &b), KVI_OK);
  ASSERT_EQ(CreateKVISession(nullptr, list, 1, nullptr, &other), KVI_OK);
  ASSERT_EQ(CreateKVISessionEx(nullptr, list, 0, nullptr, &own), KVI_OK);
  ob_this* ra = nullptr;
  ob_this* rb = nullptr;
  ob_this* rother = nullptr;
  ob_this* ro = nullptr;
  EXPECT_EQ(a->getRuntime(&ra), KVI_OK);
  EXPECT_EQ(b->getRuntime(&rb), KVI_OK);
  EXPECT_EQ(other->getRuntime(&rother), KVI_OK);
  EXPECT_EQ(own->getRuntime(&ro), KVI_OK);
  if (ra && rb && rother && ro) {
    EXPECT_NE(ra, rb);
    EXPECT_NE(ra->parent, nullptr);
    EXPECT_EQ(ra->parent, rb->parent) << "one parent for one kind";
    EXPECT_NE(rother->parent, ra->parent) << "another kind, another parent";
    EXPECT_EQ(ro->parent, nullptr) << "a session of its own has no parent";
    EXPECT_NE(ra->hostFlags & 8u, 0u);
    EXPECT_NE(ra->parent->hostFlags & 8u, 0u);
    // A released runtime is made anew, with the same parent.
    IKVISessionRuntime* runtime = nullptr;
    ASSERT_EQ(a->queryInterface(IID_IKVISessionRuntime, reinterpret_cast<void**>(&runtime)), KVI_OK);
    ob_this* parent = ra->parent;
    EXPECT_EQ(runtime->releaseRuntime(), KVI_OK);
    ob_this* again = nullptr;
    EXPECT_EQ(a->getRuntime(&again), KVI_OK);
    EXPECT_EQ(again ? again->parent : nullptr, parent);
    runtime->release();
  }
  a->release();
  b->release();
  other->release();
  own->release();
  list->release();
}

// Two threads make sessions over the one parent runtime of their kind and
// release them, over and over: every session finds that parent, the cache
// of shared runtimes is neither lost nor made twice, and a session made
// afterwards still has the same parent.
TEST_F(ComponentRuntimes, SessionsMadeAndReleasedOnTwoThreadsShareOneParent) {
  IKVIString* list = nullptr;
  ASSERT_EQ(CreateKVIString(u"a.kvd", &list), KVI_OK);
  IKVISession* first = nullptr;
  ASSERT_EQ(CreateKVISession(nullptr, list, 0, nullptr, &first), KVI_OK);
  ob_this* runtime = nullptr;
  ASSERT_EQ(first->getRuntime(&runtime), KVI_OK);
  ob_this* const parent = runtime->parent;
  ASSERT_NE(parent, nullptr);
  first->release();
  // Each thread's runtimes get an application object of that thread.
  run_.create_app = [](ob_this*, std::uint32_t) -> OB_OBJECT* {
    thread_local OB_OBJECT app;
    return &app;
  };
  kvvm::fn::install_run_seams(&run_);
  constexpr int kRounds = 50;
  int sharing[2] = {0, 0};
  auto maker = [&](int which) {
    // Value objects are one thread's: each thread has its own list text.
    IKVIString* own = nullptr;
    if (CreateKVIString(u"a.kvd", &own) != KVI_OK) return;
    for (int i = 0; i < kRounds; ++i) {
      IKVISession* session = nullptr;
      if (CreateKVISession(nullptr, own, 0, nullptr, &session) != KVI_OK) break;
      ob_this* made = nullptr;
      if (session->getRuntime(&made) == KVI_OK && made && made->parent == parent) ++sharing[which];
      session->release();
    }
    own->release();
  };
  std::thread a(maker, 0), b(maker, 1);
  a.join();
  b.join();
  EXPECT_EQ(sharing[0], kRounds);
  EXPECT_EQ(sharing[1], kRounds);
  IKVISession* after = nullptr;
  ASSERT_EQ(CreateKVISession(nullptr, list, 0, nullptr, &after), KVI_OK);
  ob_this* late = nullptr;
  ASSERT_EQ(after->getRuntime(&late), KVI_OK);
  EXPECT_EQ(late->parent, parent);
  after->release();
  list->release();
}

// A thread bound to one runtime makes a session of its own and releases it:
// the session's runtime is destroyed with the thread bound to it, and the
// thread is bound to its first runtime again afterwards.
TEST_F(ComponentRuntimes, ReleasingASessionGivesTheThreadItsEarlierRuntimeBack) {
  IKVIString* list = nullptr;
  ASSERT_EQ(CreateKVIString(u"a.kvd", &list), KVI_OK);
  rt_move_thread(s_);
  IKVISession* own = nullptr;
  ASSERT_EQ(CreateKVISessionEx(nullptr, list, 0, nullptr, &own), KVI_OK);
  ob_this* runtime = nullptr;
  ASSERT_EQ(own->getRuntime(&runtime), KVI_OK);
  ASSERT_NE(runtime, s_);
  own->addRef();
  EXPECT_EQ(own->release(), 1u);
  EXPECT_EQ(rt_get_current_this(), s_) << "a release that ends nothing";
  EXPECT_EQ(own->release(), 0u);
  EXPECT_EQ(rt_get_current_this(), s_) << "after the last release";
  // A thread bound to the runtime that went away is bound to none.
  ASSERT_EQ(CreateKVISessionEx(nullptr, list, 0, nullptr, &own), KVI_OK);
  ASSERT_EQ(own->getRuntime(&runtime), KVI_OK);
  rt_move_thread(runtime);
  EXPECT_EQ(own->release(), 0u);
  EXPECT_EQ(rt_get_current_this(), nullptr);
  rt_move_thread(s_);
  list->release();
}

// A host's provider given with the session's context object becomes its
// runtime's host provider, and the runtime's context hands it back.
TEST_F(ComponentRuntimes, TheHostsProviderBecomesTheRuntimesContextProvider) {
  CountedProvider provider;
  IKVIContextRecord* record = nullptr;
  ASSERT_EQ(CreateKVIContextRuntime(&provider, &record), KVI_OK);
  IKVIContext* context = nullptr;
  ASSERT_EQ(record->queryInterface(IID_IKVIContext, reinterpret_cast<void**>(&context)), KVI_OK);
  record->release();
  IKVIString* list = nullptr;
  ASSERT_EQ(CreateKVIString(u"a.kvd", &list), KVI_OK);
  IKVISession* session = nullptr;
  ASSERT_EQ(CreateKVISessionEx(nullptr, list, 0, context, &session), KVI_OK);
  context->release();
  list->release();
  ob_this* runtime = nullptr;
  ASSERT_EQ(session->getRuntime(&runtime), KVI_OK);
  EXPECT_NE(runtime->firstInterface, nullptr);
  for (int over = 0; over < 2; ++over) {
    // The session's own context, then that of a session over the same runtime.
    IKVIContext* again = nullptr;
    IKVISessionRuntime* borrowed = nullptr;
    if (over) {
      ASSERT_EQ(CreateKVISessionRuntime(runtime, &borrowed), KVI_OK);
      IKVISession* s = nullptr;
      borrowed->queryInterface(IID_IKVISession, reinterpret_cast<void**>(&s));
      ASSERT_EQ(s->getContext(&again), KVI_OK);
      s->release();
    } else {
      ASSERT_EQ(session->getContext(&again), KVI_OK);
    }
    IKVIContextRecord* r = nullptr;
    ASSERT_EQ(again->queryInterface(IID_IKVIContextRecord, reinterpret_cast<void**>(&r)), KVI_OK);
    IKVIHostContextProvider* back = nullptr;
    EXPECT_EQ(r->getContext(&back), KVI_OK);
    EXPECT_EQ(back, static_cast<IKVIHostContextProvider*>(&provider)) << over;
    if (back) back->release();
    r->release();
    again->release();
    if (borrowed) borrowed->release();
  }
  session->release();
  EXPECT_EQ(provider.refs, 0);
}

// A session over a runtime finds the runtime's definitions by name.
TEST_F(ShippedSession, ASessionFindsDefinitionsInItsRuntime) {
  write(kLib, {obtest::user_group(u"n_thing", u"nonvisualobject")});
  const char16_t* libraries[] = {kLib};
  ob_set_liblist(s_, libraries, 1, 0);
  IKVISessionRuntime* runtime = nullptr;
  ASSERT_EQ(CreateKVISessionRuntime(s_, &runtime), KVI_OK);
  IKVISession* session = nullptr;
  ASSERT_EQ(runtime->queryInterface(IID_IKVISession, reinterpret_cast<void**>(&session)), KVI_OK);
  runtime->release();
  const std::vector<std::pair<const char16_t*, bool>> cases = {{u"n_thing", true}, {u"no_such_class", false}};
  for (const auto& [n, present] : cases) {
    IKVIString* name = nullptr;
    ASSERT_EQ(CreateKVIString(n, &name), KVI_OK);
    IKVIUnknown* def = reinterpret_cast<IKVIUnknown*>(1);
    EXPECT_EQ(session->findClassDefinition(name, &def), present ? KVI_OK : KVI_FAIL);
    EXPECT_EQ(def != nullptr, present);
    if (def) def->release();
    name->release();
  }
  session->release();
}

}  // namespace
