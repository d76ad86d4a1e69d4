// Calls between two sessions of the process: a shared object registered in a
// session of its own is called from the registering session through the
// remote object that the registry hands out. Every value is copied into the
// other session's pool; by-reference arguments come back; object references
// become remote objects and come home as the same object; arrays keep their
// shape; the callee's error is raised in the caller.
#include "vm/dkv/remote/obinprcm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/kernel.h"
#include "vm/dkv/appserver/zephserve.h"
#include "vm/ext/zeph/testing/zeph_stream_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblclses.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/objmgr/obsession.h"
#include "vm/objmgr/obshared.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"
#include "vm/values/otstate.h"

namespace {

using obtest::log;

constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);

ob_this* g_shared = nullptr;  // the shared session's context

std::atomic<std::uint32_t> g_driven{0};   // right answers of "drive"
std::atomic<std::uint32_t> g_drivers{0};  // "drive" calls done

// The steps of a call and its callbacks, in the order they ran.
struct Order {
  std::mutex lock;
  std::vector<std::string> steps;
  void add(std::string step) {
    std::lock_guard<std::mutex> hold(lock);
    steps.push_back(std::move(step));
  }
} order;
std::atomic<std::uint32_t> g_ranOn{0};
std::atomic<std::uint32_t> g_ending{0};  // "end" calls that have started

std::u16string text_of(const OT_DATA_NODE& r) {
  const auto* t = ot_ptr<const char16_t>(&r);
  return t != nullptr ? t : u"<null>";
}

// The shared instance. "echo" answers its text with "!", "swap" changes its
// by-reference text, "keep" looks at the object it is given, keeps it and
// hands it back, "lend" answers the instance itself in a value of type any,
// "shape" answers the bounds and items of its array (keeping a remote
// object among them as "keep" does), "fail" fails,
// "end" waits for a further request to its session and then ends the
// session and fails (so that the session's loop stops before running it).
class Shared final : public OB_OBJECT_BASE {
 public:
  explicit Shared(ob_this* home) : home(home) {}
  std::int32_t getClassName(const char16_t** out) override {
    *out = u"svc";
    return 0;
  }
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    if (refuseDestroy) return kFail;
    destroyed = true;
    ob_reflist_clear();
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override {
    g_ranOn = kvp::kernel::current_thread_id();
    const std::u16string n = name;
    ob_this* c = g_shared;
    if (n == u"echo" && count == 1) {
      *result = {ot_word(ob_dup_string(c, (text_of(args[0]) + u"!").c_str())), 0x0D00, OT_STRING};
      return 0;
    }
    if (n == u"swap" && count == 1 && ot_is_refpkt(&args[0])) {
      auto* packet = ot_ptr<OB_REFPKT>(&args[0]);
      auto* place = static_cast<OT_DATA_NODE*>(packet->target);
      seen = text_of(*place);
      ot_free_out_node(c, place);
      *place = {ot_word(ob_dup_string(c, u"changed")), 0x0D00, OT_STRING};
      // As a script routine's call does, the packet goes with the call.
      ot_free_refpak(c, packet);
      return 0;
    }
    if (n == u"keep" && count == 1) {
      argType = args[0].type;
      argValue = args[0].value;
      argRemote = OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(&args[0])) != nullptr;
      if (args[0].value != 0) kept = ot_ptr<OB_OBJECT>(&args[0]);
      if (argRemote) {
        const char16_t* as = OB_OBJECT_REMOTE::of(kept)->asClassName();
        argAsClass = as != nullptr ? as : u"";
      }
      *result = args[0];
      return 0;
    }
    if (n == u"lend" && count == 0) {
      // The instance itself, in a value of type any.
      *result = {ot_word(static_cast<OB_OBJECT*>(this)), 0x0D00, OT_ANY};
      return 0;
    }
    if (n == u"fields" && count == 1) {
      auto* o = ot_ptr<OB_OBJECT>(&args[0]);
      structure = o != nullptr && ob_is_rtinst_autoinstantiate(c, o) != 0;
      OT_DATA_NODE x{}, label{};
      if (o != nullptr) o->getField(1, &x), o->getField(2, &label);
      const std::u16string t = text_of(label);
      fieldText = std::to_string(x.value) + "/" + std::string(t.begin(), t.end());
      *result = args[0];
      return 0;
    }
    if (n == u"drop" && kept != nullptr) {
      // A call back into the caller's session while the caller waits.
      const std::int32_t hr = kept->destroy(0, 0);
      kept = nullptr;
      *result = {static_cast<std::uintptr_t>(hr == 0 ? 1 : 0), 0x0500, OT_BOOLEAN};
      return 0;
    }
    if (n == u"shape" && count == 1 && ot_is_array(&args[0])) {
      auto* a = ot_ptr<OB_NARRAY>(&args[0]);
      shape.clear();
      shape.push_back(a->kind);
      shape.push_back(static_cast<std::int32_t>(ob_narray_count(c, a)));
      for (std::uint16_t i = 0; a->kind == OB_NARRAY_BOUNDED && i < 2 * a->dims; ++i) shape.push_back(a->bounds[i]);
      for (std::uint32_t i = 0; i < ob_narray_count(c, a); ++i) {
        auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(c, a, i, 0));
        if (!ot_is_simple(item->type) && ot_storage(item) == OT_STORE_POINTER) {
          const bool remote = OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(item)) != nullptr;
          if (remote) kept = ot_ptr<OB_OBJECT>(item);  // for "drop"
          items.push_back(remote ? u"remote" : u"local");
        } else {
          items.push_back(item->type == OT_STRING ? text_of(*item) : std::u16string(1, char16_t(u'0' + item->value)));
        }
      }
      *result = args[0];
      return 0;
    }
    if (n == u"relay" && count == 2) {
      // Calls the caller's object back with a text by reference; at the
      // first level only.
      const std::uint32_t level = static_cast<std::uint32_t>(args[1].value);
      order.add("B" + std::to_string(level));
      if (level == 1) {
        auto* caller = ot_ptr<OB_OBJECT>(&args[0]);
        OT_DATA_NODE text{ot_word(ob_dup_string(home, u"from B")), 0x0D00, OT_STRING};
        OT_DATA_NODE back[2] = {
            {ot_word(ot_build_simple_refpak(home, &text, OB_NO_GROUP)), OT_STYLE_REFPKT, OT_STRING},
            {level, 0x1D00, OT_LONG}};
        OT_DATA_NODE ignored{};
        if (caller == nullptr || caller->invokeDynamic(nullptr, 0, u"back", 2, back, &ignored) != 0) return kFail;
        seen = text_of(text);
        ot_free_out_node(home, &text);
      }
      order.add("B" + std::to_string(level) + " returns");
      ot_free_out_node(home, &args[0]);  // as a script routine's frame lets it go
      *result = {level, 0x1D00, OT_LONG};
      return 0;
    }
    if (n == u"twice" && count == 1) {
      *result = {args[0].value * 2, 0x1D00, OT_LONG};
      return 0;
    }
    if (n == u"drive" && count == 2) {
      // Calls the object it is given the number of times, each with its own number.
      auto* target = ot_ptr<OB_OBJECT>(&args[0]);
      const std::uint32_t times = static_cast<std::uint32_t>(args[1].value);
      std::uint32_t right = 0;
      for (std::uint32_t i = 0; target != nullptr && i < times; ++i) {
        OT_DATA_NODE arg{i + 7, 0x1D00, OT_LONG}, twice{};
        if (target->invokeDynamic(nullptr, 0, u"twice", 1, &arg, &twice) == 0 && twice.value == 2 * (i + 7)) ++right;
      }
      // As a script routine's frame does, the call lets its object argument go.
      ot_free_out_node(home, &args[0]);
      g_driven += right;
      ++g_drivers;
      return 0;
    }
    if (n == u"end") {
      ++g_ending;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (!home->requestQueue->hasRequests(OB_KIND_ALL) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ob_get_local_classes(home)->end();
      return kFail;
    }
    return kFail;
  }
  ob_this* const home;  // the session the instance lives in
  bool refuseDestroy = false;
  bool destroyed = false;
  std::u16string seen;  // of "swap": the text given; of "relay": the text the callback left
  std::uint16_t argType = 0;
  std::uintptr_t argValue = 0;
  bool argRemote = false;
  bool structure = false;
  std::string fieldText;
  OB_OBJECT* kept = nullptr;
  std::u16string argAsClass;
  std::vector<std::int32_t> shape;
  std::vector<std::u16string> items;
};

std::vector<Shared*> g_made;

// The channel of a remote object of a connection: no in-process session behind it.
class ConnectionChannel final : public ObRemoteChannel {
 public:
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs; }
  std::uint32_t Release() override { return --refs; }
  std::uint32_t sessionId() override { return 1; }
  std::int32_t busy() override { return 0; }
  kvp::HRESULT endSession() override { return 0; }
  kvp::HRESULT createObject(const char16_t*, OB_OBJECT** out) override {
    *out = nullptr;
    return kFail;
  }
  kvp::HRESULT send(OB_REQUEST*) override { return kFail; }
  kvp::HRESULT replyReceived() override { return 0; }
  kvp::HRESULT attach(OB_OBJECT*) override { return 0; }
  kvp::HRESULT detach(OB_OBJECT*) override { return 0; }
  std::uint32_t refs = 1;
};

// An object of the calling session, of class "thing", that a shared object
// calls back: "back" (text by reference, level) runs on the calling
// session's thread, changes the text and, at the first level, calls the
// shared object again.
class Caller final : public OB_OBJECT_BASE {
 public:
  Caller(ob_this* home, OB_RUNTIME_CLASS* cls) : home_(home), class_(cls) {}
  std::int32_t destroy(std::int32_t, std::int32_t) override {
    ob_reflist_clear();
    return 0;
  }
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = class_;
    return 0;
  }
  std::int32_t getClassName(const char16_t** out) override {
    *out = u"thing";
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS*, std::int32_t, const char16_t* name, std::uint32_t count,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override {
    if (std::u16string(name) != u"back" || count != 2 || !ot_is_refpkt(&args[0])) return kFail;
    const std::uint32_t level = static_cast<std::uint32_t>(args[1].value);
    order.add("A" + std::to_string(level) + (kvp::kernel::current_thread_id() == thread ? "" : " on another thread"));
    auto* packet = ot_ptr<OB_REFPKT>(&args[0]);
    auto* place = static_cast<OT_DATA_NODE*>(packet->target);
    ot_free_out_node(home_, place);
    const std::u16string mine = u"from A" + std::u16string(1, static_cast<char16_t>(u'0' + level));
    *place = {ot_word(ob_dup_string(home_, mine.c_str())), 0x0D00, OT_STRING};
    ot_free_refpak(home_, packet);
    if (level == 1 && shared != nullptr) {
      OT_DATA_NODE again[2] = {{ot_word(static_cast<OB_OBJECT*>(this)), 0x0D00, thingWord}, {2, 0x1D00, OT_LONG}};
      OT_DATA_NODE ignored{};
      if (shared->invokeDynamic(nullptr, 0, u"relay", 2, again, &ignored) != 0) return kFail;
    }
    order.add("A" + std::to_string(level) + " returns");
    *result = {0, 0x0D01, OT_ANY};
    return 0;
  }
  std::uint32_t thread = kvp::kernel::current_thread_id();
  OB_OBJECT* shared = nullptr;  // the calling session's remote object of the shared one
  std::uint16_t thingWord = 0;

 private:
  ob_this* home_;
  OB_RUNTIME_CLASS* class_;
};

// Deleted once the sessions that may hold them have ended.
std::vector<Caller*> g_callers;

// Only "svc" is made by the test; every other class as the interpreter makes it.
kvvm::rt::CallSeams g_real{};
constexpr std::uint16_t kSharedWord = 0x4001;
bool shared_class(ob_this* c, const char16_t* name, std::uint16_t* g, std::uint16_t* cw) {
  if (std::u16string(name) != u"svc") return g_real.global_class(c, name, g, cw);
  *g = 0;
  *cw = kSharedWord;
  return true;
}
void* make_shared_instance(ob_this* c, std::uint16_t g, std::uint16_t cw) {
  if (g != 0 || cw != kSharedWord) return g_real.create_instance(c, g, cw);
  g_shared = c;
  auto* s = new Shared(c);
  g_made.push_back(s);
  return static_cast<OB_OBJECT*>(s);
}

class InProcCalls : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    g_made.clear();
    seams_.session_context_ends = kvvm::ob::default_seams().session_context_ends;
    seams_.session_wants_release = kvvm::ob::default_seams().session_wants_release;
    // Constructors and destructors have no script.
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return 0x00040C51; };
    seams_.fn_runtime_destroy = [](ob_this* c) {
      ob_mgr_terminate(c);
      log().add("runtime_destroyed");
    };
    calls_ = kvvm::rt::call_seams();
    g_real = calls_;
    calls_.global_class = shared_class;
    calls_.create_instance = make_shared_instance;
    previousCalls_ = kvvm::rt::install_call_seams(&calls_);
    // Both sessions know the class "svc" from the library; "thing" is the
    // caller's own object that it passes on.
    const kvbuild::Group point = obtest::structure_group(u"point", {{u"x", u"long"}, {u"label", u"string"}});
    // A class with a field of a structure of its own group.
    kvbuild::Group holder = obtest::user_group(u"holder", u"nonvisualobject");
    kvbuild::Class& pair = holder.add_class(u"pair", u"nonvisualobject");
    pair.autoinstantiate = true;
    kvbuild::Field p;
    p.name = u"p";
    p.type = u"pair";
    holder.classes[0].fields.push_back(p);
    start({obtest::user_group(u"svc"), obtest::user_group(u"thing", u"nonvisualobject"), point, holder});
    ob_set_default_appl(s_, kLib, u"app");
    ASSERT_EQ(ob_register_session_thread(s_), 1);
  }
  void TearDown() override {
    if (remote_ != nullptr) remote_->destroy(0, 1);
    ob_destroy_shared_objects(s_);
    obtest::end_process_sessions();
    kvvm::rt::install_call_seams(previousCalls_);
    for (Shared* s : g_made) delete s;
    ClassTest::TearDown();
    for (Caller* c : g_callers) delete c;
    g_callers.clear();
  }

  // A built-in called with the arguments: its "errorreturn" value.
  std::int32_t Call(std::int32_t (*h)(ob_this*, std::uint32_t), std::vector<OT_DATA_NODE> args) {
    args_ = std::move(args);
    ot_set_arglist(s_, args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, nullptr);
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return static_cast<std::int32_t>(r.value);
  }
  OT_DATA_NODE Text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  OT_DATA_NODE Ref(OT_DATA_NODE* place) {
    return {ot_word(ot_build_simple_refpak(s_, place, OB_NO_GROUP)), OT_STYLE_REFPKT, place->type};
  }
  // The number of the run-time error pending in the calling session (the
  // message id less 20500), which is cleared; -1 when none is.
  std::int32_t TakeError() {
    auto* exception = static_cast<OB_OBJECT*>(kvvm::rt::run_context(s_).pendingException);
    if (exception == nullptr) return -1;
    OT_DATA_NODE number{};
    exception->getField(RT_EXC_NUMBER, &number);
    kvvm::rt::run_context(s_).pendingException = nullptr;
    exception->destroy(1, 1);
    return static_cast<std::int32_t>(number.value);
  }
  // The remote object of a newly registered shared object.
  OB_OBJECT_REMOTE* Register(const char16_t* name) {
    EXPECT_EQ(Call(ob_SharedObjectRegister, {Text(u"svc"), Text(name)}), OB_SHARED_SUCCESS);
    var_ = {0, 0x0D01, OT_ANY};
    EXPECT_EQ(Call(ob_SharedObjectGet, {Text(name), Ref(&var_)}), OB_SHARED_SUCCESS);
    remote_ = OB_OBJECT_REMOTE::of(reinterpret_cast<OB_OBJECT*>(var_.value));
    return remote_;
  }

  kvvm::rt::CallSeams calls_{};
  const kvvm::rt::CallSeams* previousCalls_ = nullptr;
  std::vector<OT_DATA_NODE> args_;
  OT_DATA_NODE var_{};
  OT_DATA_NODE other_{};
  OB_OBJECT_REMOTE* remote_ = nullptr;
};

TEST_F(InProcCalls, ASharedObjectIsCalledInItsSessionWithItsValuesCopiedBothWays) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr) << "the registry's remote object is this service's";
  ASSERT_EQ(g_made.size(), 1u);
  OB_LOCAL_SESSION* target = ob_inproc_channel_session(remote->channel());
  ASSERT_NE(target, nullptr) << "an in-process channel";
  EXPECT_NE(target, ob_get_local_classes(s_));
  target->Release();

  OT_DATA_NODE arg = Text(u"hello");
  OT_DATA_NODE result{};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"echo", 1, &arg, &result), 0);
  EXPECT_EQ(text_of(result), u"hello!");
  EXPECT_NE(g_ranOn.load(), kvp::kernel::current_thread_id()) << "run in the shared session's thread";
  ot_free_out_node(s_, &result);

  // A by-reference text changed by the callee shows in the caller's variable.
  OT_DATA_NODE variable = Text(u"before");
  OT_DATA_NODE byRef = Ref(&variable);
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"swap", 1, &byRef, &result), 0);
  EXPECT_EQ(g_made[0]->seen, u"before");
  EXPECT_EQ(text_of(variable), u"changed");

  // A failing routine: the variable keeps its value and the error is the caller's.
  OT_DATA_NODE untouched = Text(u"kept");
  OT_DATA_NODE byRef2 = Ref(&untouched);
  remote->invokeDynamic(nullptr, 0, u"fail", 1, &byRef2, &result);
  EXPECT_EQ(text_of(untouched), u"kept");
  EXPECT_EQ(TakeError(), 35) << "raised in the calling session: message 20535, error calling external object function";
  ot_free_out_node(s_, &variable);
  ot_free_out_node(s_, &untouched);

  // The destruction reaches the shared instance; one that the instance
  // refuses is still answered, and the refusal is raised in the caller.
  g_made[0]->refuseDestroy = true;
  other_ = {0, 0x0D01, OT_ANY};
  ASSERT_EQ(Call(ob_SharedObjectGet, {Text(u"one"), Ref(&other_)}), OB_SHARED_SUCCESS);
  OB_OBJECT_REMOTE* second = OB_OBJECT_REMOTE::of(reinterpret_cast<OB_OBJECT*>(other_.value));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->destroy(0, 0), 0);
  EXPECT_FALSE(g_made[0]->destroyed);
  EXPECT_EQ(TakeError(), 35);
  g_made[0]->refuseDestroy = false;
  ASSERT_EQ(remote->destroy(0, 0), 0);
  remote_ = nullptr;
  EXPECT_TRUE(g_made[0]->destroyed);
}

// Cancels the session's waits when the time is up, so that a wait for a
// reply that never comes ends; fired() tells whether it had to.
class WaitLimit {
 public:
  explicit WaitLimit(ob_this* session) : thread_([this, session] {
      std::unique_lock<std::mutex> hold(lock_);
      if (!done_.wait_for(hold, std::chrono::seconds(10), [this] { return stop_; })) {
        fired_ = true;
        ob_queue_cancel_waits(session);
      }
    }) {}
  ~WaitLimit() { stop(); }
  bool stop() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  bool stop_ = false;
  bool fired_ = false;
  std::thread thread_;
};

// Waits until the session runs the "end" call posted to it: the session's
// loop takes a synchronous request before a posted one, so a destruction
// queued before "end" starts would run first.
bool WaitForEnding(std::uint32_t count) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (g_ending.load() < count) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A destruction queued in a shared object's session that ends before it
// runs: a synchronous one is answered with the call-failed error within the
// caller's wait, a posted one is not answered at all.
TEST_F(InProcCalls, ADestroyThatItsSessionNeverRunsAnswersItsWaitingCaller) {
  g_ending = 0;
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  ASSERT_EQ(remote->invokeDynamicAsync(nullptr, 0, u"end", 0, nullptr), 0);
  ASSERT_TRUE(WaitForEnding(1));
  WaitLimit limit(s_);
  EXPECT_EQ(remote->destroy(0, 0), 0) << "answered: the remote object goes";
  remote_ = nullptr;
  EXPECT_FALSE(limit.stop()) << "answered within the wait";
  EXPECT_EQ(TakeError(), 35) << "raised in the caller: message 20535, error calling external object function";
  EXPECT_FALSE(g_made[0]->destroyed);

  // A posted destruction goes without an answer.
  OB_OBJECT_REMOTE* second = Register(u"two");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->invokeDynamicAsync(nullptr, 0, u"end", 0, nullptr), 0);
  ASSERT_TRUE(WaitForEnding(2));
  remote_ = nullptr;
  EXPECT_EQ(second->destroy(1, 0), 0);
  while (log().count("runtime_destroyed") < 2) {
    if (!log().wait_for("runtime_destroyed")) break;
  }
  EXPECT_EQ(TakeError(), -1);
  EXPECT_EQ(s_->requestQueue->hasRequests(OB_KIND_ALL), 0) << "no reply came";
  EXPECT_FALSE(g_made[1]->destroyed);
}

// A shared object that calls back into the calling session while that
// session waits for it: the callback runs in the caller's session, on its
// thread, before the caller takes its reply, and the by-reference text it
// changed comes back; a callback that calls the shared object again (the
// calls going A, B, A, B) unwinds in order.
TEST_F(InProcCalls, CallbacksRunInTheWaitingCallerAndUnwindInOrder) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  std::uint16_t group = OB_NO_GROUP;
  const std::uint16_t word = ob_find_class_by_name(s_, u"thing", &group);
  auto* caller = new Caller(s_, ob_get_runtime_class(s_, ob_group_data(s_, group), word));
  g_callers.push_back(caller);
  caller->shared = remote;
  caller->thingWord = word;
  void* held = nullptr;
  ob_insert_instance_ref(s_, caller, &held);
  {
    std::lock_guard<std::mutex> hold(order.lock);
    order.steps.clear();
  }
  OT_DATA_NODE args[2] = {{ot_word(static_cast<OB_OBJECT*>(caller)), 0x0D00, word}, {1, 0x1D00, OT_LONG}};
  OT_DATA_NODE result{};
  WaitLimit limit(s_);
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"relay", 2, args, &result), 0);
  order.add("A takes its reply");
  EXPECT_FALSE(limit.stop());
  EXPECT_EQ(result.value, 1u);
  EXPECT_EQ(g_made[0]->seen, u"from A1") << "the callback's by-reference text came back";
  const std::vector<std::string> expected = {"B1", "A1", "B2", "B2 returns", "A1 returns", "B1 returns",
                                             "A takes its reply"};
  EXPECT_EQ(order.steps, expected);
  ob_clear_instance_ref_no_del(s_, &held);
}

// Twenty shared objects, each in its session on its own thread, call one
// shared object 1,000 times at once: every answer is its own.
TEST_F(InProcCalls, TwentySessionsCallOneSharedObjectAtOnce) {
  constexpr std::uint32_t kCallers = 20, kCalls = 1000;
  OB_OBJECT_REMOTE* target = Register(u"target");
  ASSERT_NE(target, nullptr);
  std::uint16_t group = OB_NO_GROUP;
  const std::uint16_t targetType = ob_find_class_by_name(s_, u"svc", &group);
  std::vector<OB_OBJECT_REMOTE*> callers;
  for (std::uint32_t i = 0; i < kCallers; ++i) {
    const std::u16string name = u"caller" + std::u16string(1, static_cast<char16_t>(u'a' + i));
    OB_OBJECT_REMOTE* caller = Register(name.c_str());
    ASSERT_NE(caller, nullptr);
    callers.push_back(caller);
  }
  remote_ = nullptr;
  g_driven = 0;
  g_drivers = 0;
  const auto start = std::chrono::steady_clock::now();
  for (OB_OBJECT_REMOTE* caller : callers) {
    OT_DATA_NODE args[2] = {{ot_word(static_cast<OB_OBJECT*>(target)), 0x0D00, targetType}, {kCalls, 0x1D00, OT_LONG}};
    ASSERT_EQ(caller->invokeDynamicAsync(nullptr, 0, u"drive", 2, args), 0);
  }
  while (g_drivers.load() < kCallers && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(g_drivers.load(), kCallers) << "every caller finished within the wait";
  EXPECT_EQ(g_driven.load(), kCallers * kCalls);
  for (OB_OBJECT_REMOTE* caller : callers) caller->destroy(0, 1);
  target->destroy(0, 1);
}

TEST_F(InProcCalls, ObjectsBecomeRemoteObjectsAndComeHomeAsThemselves) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  OT_DATA_NODE made{};
  ASSERT_EQ(ob_create_object_using(s_, &made, nullptr, u"thing"), 0);
  auto* mine = reinterpret_cast<OB_OBJECT*>(made.value);
  ASSERT_NE(mine, nullptr);

  OT_DATA_NODE arg{ot_word(mine), 0x0D00, made.type};
  OT_DATA_NODE result{};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"keep", 1, &arg, &result), 0);
  EXPECT_TRUE(g_made[0]->argRemote) << "a remote object in the shared session";
  EXPECT_EQ(reinterpret_cast<OB_OBJECT*>(result.value), mine) << "back home as the same object";

  // A null object arrives as a null reference of the root class.
  OT_DATA_NODE none{0, 0x0D01, made.type};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"keep", 1, &none, &result), 0);
  EXPECT_EQ(g_made[0]->argType, 0x4077);
  EXPECT_EQ(g_made[0]->argValue, 0u);

  // The shared session destroys its remote object of the caller's object:
  // the destruction runs in the caller's session while its call waits.
  OB_SESSION_CLIENT* client = ob_session_find_client(ob_get_local_classes(s_), mine);
  ASSERT_NE(client, nullptr) << "exported to the shared session";
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"drop", 0, nullptr, &result), 0);
  EXPECT_EQ(result.value, 1u);
  EXPECT_EQ(ob_get_local_classes(s_)->clientCount(), 0u) << "the export went with the object";

  // A remote object of a connection arrives in the shared session as a
  // remote object with its class and as-class names, and comes home as itself.
  ConnectionChannel channel;
  OB_OBJECT* far = nullptr;
  ASSERT_EQ(OB_OBJECT_REMOTE::create(ob_get_local_classes(s_), &channel, 5, u"thing", u"thing", 1, &far), 0);
  OT_DATA_NODE farArg{ot_word(far), 0x0D00, made.type};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"keep", 1, &farArg, &result), 0);
  EXPECT_TRUE(g_made[0]->argRemote);
  EXPECT_EQ(g_made[0]->argAsClass, u"thing");
  EXPECT_EQ(reinterpret_cast<OB_OBJECT*>(result.value), far) << "home as the same remote object";
  remote->invokeDynamic(nullptr, 0, u"drop", 0, nullptr, &result);
  far->destroy(0, 1);
}

// A value of type any that holds an object crosses as that object's
// reference does: the other session gets a remote object, never the
// pointer of an object it may not touch.
TEST_F(InProcCalls, AnObjectInAnAnyValueCrossesAsAnObjectReference) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  OT_DATA_NODE made{};
  ASSERT_EQ(ob_create_object_using(s_, &made, nullptr, u"thing"), 0);
  auto* mine = reinterpret_cast<OB_OBJECT*>(made.value);
  ASSERT_NE(mine, nullptr);

  OT_DATA_NODE arg{ot_word(mine), 0x0D00, OT_ANY};
  OT_DATA_NODE result{};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"keep", 1, &arg, &result), 0);
  EXPECT_TRUE(g_made[0]->argRemote) << "a remote object in the shared session";
  EXPECT_EQ(reinterpret_cast<OB_OBJECT*>(result.value), mine) << "back home as the same object";
  EXPECT_EQ(result.type, made.type) << "an object reference of its class";
  // The shared session lets go of what it kept through the caller's session.
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"drop", 0, nullptr, &result), 0);
  EXPECT_EQ(result.value, 1u);
  EXPECT_EQ(ob_get_local_classes(s_)->clientCount(), 0u);

  // The shared instance handed out in an any arrives as a remote object of
  // it, whose calls run in the shared session.
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"lend", 0, nullptr, &result), 0);
  OB_OBJECT_REMOTE* lent = OB_OBJECT_REMOTE::of(ot_ptr<OB_OBJECT>(&result));
  ASSERT_NE(lent, nullptr) << "a remote object, not the shared session's own pointer";
  OT_DATA_NODE text = Text(u"lent");
  OT_DATA_NODE echoed{};
  ASSERT_EQ(lent->invokeDynamic(nullptr, 0, u"echo", 1, &text, &echoed), 0);
  EXPECT_EQ(text_of(echoed), u"lent!");
  EXPECT_NE(g_ranOn.load(), kvp::kernel::current_thread_id());
  ot_free_out_node(s_, &echoed);
  lent->destroy(0, 1);
}

TEST_F(InProcCalls, AStructureArrivesAsANewInstanceWithTheSameFields) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  std::uint16_t group = OB_NO_GROUP;
  const std::uint16_t word = ob_find_class_by_name(s_, u"point", &group);
  OB_OBJECT_LOCAL* point = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, ob_group_data(s_, group), word, nullptr, &point), 0);
  const OT_DATA_NODE x{5, 0x1D00, OT_LONG};
  const OT_DATA_NODE label = Text(u"p");
  ASSERT_GE(point->setField(1, &x), 0);
  ASSERT_GE(point->setField(2, &label), 0);

  OT_DATA_NODE arg{ot_word(static_cast<OB_OBJECT*>(point)), 0x0D00, word};
  OT_DATA_NODE result{};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"fields", 1, &arg, &result), 0);
  EXPECT_TRUE(g_made[0]->structure) << "a structure of the shared session";
  EXPECT_EQ(g_made[0]->fieldText, "5/p");
  auto* back = ot_ptr<OB_OBJECT>(&result);
  ASSERT_NE(back, nullptr);
  EXPECT_NE(back, static_cast<OB_OBJECT*>(point)) << "a new instance, not the caller's own";
  OT_DATA_NODE got{};
  back->getField(2, &got);
  EXPECT_EQ(text_of(got), u"p");
  back->destroy(1, 1);
}

TEST_F(InProcCalls, AServerRequestRunsOnTheSessionsThreadWhileItsThreadWaitsForTheReply) {
  ASSERT_NE(Register(u"one"), nullptr);
  zephtest::MemoryStream stream;
  stream.writeString("hi", 2);
  const std::vector<OT_DATA_NODE> templates = {{0, 0x0D00, OT_STRING}};
  ASSERT_EQ(kvvm::dkv::zeph_dispatch_request(g_shared, g_made[0], &stream, OB_CALL_INVOKE, u"echo", 0xFFFF, 0xFFFF,
                                             0xFFFF, templates, true),
            0);
  EXPECT_NE(g_ranOn.load(), kvp::kernel::current_thread_id()) << "run in the session's own thread";
  EXPECT_EQ(stream.notes, "end;") << "the request was read";
  char* text = nullptr;
  std::uint32_t length = 0;
  ASSERT_EQ(stream.readString(&text, &length), 0) << "the reply was written before the call returned";
  EXPECT_EQ(std::string(text, length), "hi!");
  kvp::orb::memory_free(text, 0);

  // A failing routine answers too, with the component's run-time error.
  zephtest::MemoryStream failing;
  EXPECT_EQ(kvvm::dkv::zeph_dispatch_request(g_shared, g_made[0], &failing, OB_CALL_INVOKE, u"fail", 0xFFFF, 0xFFFF,
                                             0xFFFF, {}, true),
            0);
  EXPECT_NE(failing.notes.find("user exception;"), std::string::npos) << failing.notes;
}

// A remote object has no copy here: its clone fails, and where a structure
// would be copied the remote object is refused or kept, never replaced by a
// null object.
TEST_F(InProcCalls, ARemoteObjectIsNeverReplacedByAMissingCopy) {
  ConnectionChannel channel;
  OB_OBJECT* far = nullptr;
  ASSERT_EQ(OB_OBJECT_REMOTE::create(ob_get_local_classes(s_), &channel, 5, u"point", nullptr, 1, &far), 0);
  void* held = nullptr;  // a holder, so that a copy is asked for
  ob_insert_instance_ref(s_, far, &held);
  auto* copy = reinterpret_cast<OB_OBJECT_BASE*>(std::uintptr_t{1});
  EXPECT_EQ(OB_OBJECT_REMOTE::of(far)->clone(&copy), kvp::E_NOTIMPL);
  EXPECT_EQ(copy, nullptr);
  EXPECT_EQ(ob_copy_rtinst(s_, far), nullptr);

  std::uint16_t pointGroup = OB_NO_GROUP, holderGroup = OB_NO_GROUP;
  const std::uint16_t pointWord = ob_find_class_by_name(s_, u"point", &pointGroup);
  const std::uint16_t holderWord = ob_find_class_by_name(s_, u"holder", &holderGroup);
  // An assignment to a structure variable refuses it and leaves the variable.
  OT_DATA_NODE variable{0, 0x0D01, pointWord};
  EXPECT_EQ(ot_assign_obinst_checked(s_, &variable, far, 0, pointGroup), 0);
  EXPECT_TRUE(ot_is_null(&variable));
  // So does one through a reference to a structure field.
  OB_OBJECT_LOCAL* holder = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, ob_group_data(s_, holderGroup), holderWord, nullptr, &holder), 0);
  void* holderRef = nullptr;
  ob_insert_instance_ref(s_, holder, &holderRef);
  OT_DATA_NODE before{}, after{};
  ASSERT_GE(holder->getField(1, &before), 0);
  OB_REFPKT* field = ot_build_field_refpak(s_, holderGroup, holder, 1, 0, 0);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(ot_assign_ref_obinst(s_, field, far, 0, field->type), 0);
  ASSERT_GE(holder->getField(1, &after), 0);
  EXPECT_EQ(after.value, before.value) << "the field keeps the structure it held";
  EXPECT_EQ(after.style, before.style);
  ot_free_refpak(s_, field);
  // A value copied as a structure keeps the object.
  OT_DATA_NODE value{ot_word(far), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_AUTOINST), pointWord};
  ot_copy_value(s_, pointGroup, &value, 1, 0, 1);
  EXPECT_EQ(reinterpret_cast<OB_OBJECT*>(value.value), far);
  ob_clear_instance_ref_no_del(s_, reinterpret_cast<void**>(&value.value));

  ob_clear_instance_ref(s_, &holderRef);
  ob_clear_instance_ref_no_del(s_, &held);
  far->destroy(0, 1);
}

TEST_F(InProcCalls, ArraysKeepTheirBoundsOrTheirLength) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  // A bounded long[1 to 2, 0 to 2].
  const std::int32_t bounds[] = {1, 2, 0, 2};
  OB_NARRAY* bounded = ob_narray_create_static(s_, s_->lvaluePool, 6, OB_NO_GROUP, OT_LONG, sizeof(OT_DATA_NODE), 2,
                                               bounds, 0x1D00, 0, 1, ob_array_item_init_callback);
  ASSERT_NE(bounded, nullptr);
  for (std::uint32_t i = 0; i < 6; ++i) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, bounded, i, 1));
    *item = {i + 1, 0x1D00, OT_LONG};
  }
  OT_DATA_NODE arg{ot_word(bounded), 0x2D00, OT_LONG};
  OT_DATA_NODE result{};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"shape", 1, &arg, &result), 0);
  EXPECT_EQ(g_made[0]->shape, (std::vector<std::int32_t>{OB_NARRAY_BOUNDED, 6, 1, 2, 0, 2}));
  EXPECT_EQ(g_made[0]->items, (std::vector<std::u16string>{u"1", u"2", u"3", u"4", u"5", u"6"}));
  ASSERT_TRUE(ot_is_array(&result));
  auto* back = ot_ptr<OB_NARRAY>(&result);
  EXPECT_NE(back, bounded) << "a copy of the caller's own";
  EXPECT_EQ(back->kind, OB_NARRAY_BOUNDED);
  EXPECT_EQ(ob_narray_count(s_, back), 6u);
  ob_narray_free(s_, back);

  // An unbounded array of texts arrives with its current length.
  OB_NARRAY* texts = ob_narray_create_dynamic(s_, s_->lvaluePool, OB_NO_GROUP, OT_STRING, sizeof(OT_DATA_NODE),
                                              0x0D00, 0, 1, ob_array_item_init_callback);
  for (const char16_t* t : {u"a", u"b", u"c"}) {
    auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, texts, ob_narray_count(s_, texts), 1));
    ot_free_out_node(s_, item);
    *item = Text(t);
  }
  g_made[0]->items.clear();
  OT_DATA_NODE arg2{ot_word(texts), 0x2D00, OT_STRING};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"shape", 1, &arg2, &result), 0);
  EXPECT_EQ(g_made[0]->shape, (std::vector<std::int32_t>{OB_NARRAY_UNBOUNDED, 3}));
  EXPECT_EQ(g_made[0]->items, (std::vector<std::u16string>{u"a", u"b", u"c"}));
  ob_narray_free(s_, ot_ptr<OB_NARRAY>(&result));

  // An array of any holding a number and an object: each item crosses as
  // its own value does, the object as a remote object that comes home as
  // itself.
  OT_DATA_NODE made{};
  ASSERT_EQ(ob_create_object_using(s_, &made, nullptr, u"thing"), 0);
  auto* mine = reinterpret_cast<OB_OBJECT*>(made.value);
  OB_NARRAY* anys = ob_narray_create_dynamic(s_, s_->lvaluePool, OB_NO_GROUP, OT_ANY, sizeof(OT_DATA_NODE), 0x0D00, 0,
                                             1, ob_array_item_init_callback);
  const OT_DATA_NODE number{7, 0x1D00, OT_LONG}, object{ot_word(mine), 0x0D00, made.type};
  ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, anys, 0, 1)), &number, OT_ANY);
  ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, anys, 1, 1)), &object, OT_ANY);
  g_made[0]->items.clear();
  OT_DATA_NODE arg3{ot_word(anys), 0x2D00, OT_ANY};
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"shape", 1, &arg3, &result), 0);
  EXPECT_EQ(g_made[0]->items, (std::vector<std::u16string>{u"7", u"remote"}));
  ASSERT_TRUE(ot_is_array(&result));
  auto* home = ot_ptr<OB_NARRAY>(&result);
  ASSERT_EQ(ob_narray_count(s_, home), 2u);
  const auto* first = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, home, 0, 0));
  const auto* second = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, home, 1, 0));
  EXPECT_EQ(first->type, OT_LONG);
  EXPECT_EQ(first->value, 7u);
  EXPECT_EQ(second->type, made.type);
  EXPECT_EQ(ot_ptr<OB_OBJECT>(second), mine) << "home as the same object";
  ob_narray_free(s_, home);
  ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"drop", 0, nullptr, &result), 0);
  EXPECT_EQ(ob_get_local_classes(s_)->clientCount(), 0u);
}

// An unbounded array goes and comes back through "shape" whole and in order,
// over several of its blocks and into a last one it does not fill: longs
// alone (with nulls among them) cross as they lie; texts among longs make
// each item cross on its own; the array grows past its length from empty
// items.
TEST_F(InProcCalls, UnboundedArraysCrossWholeOverTheirBlocks) {
  OB_OBJECT_REMOTE* remote = Register(u"one");
  ASSERT_NE(remote, nullptr);
  struct Case {
    std::uint16_t type;
    std::uint32_t count;
    std::uint32_t textEvery;  // 0: no texts
  };
  // A long array of 3,001 items is written around the sender's cache.
  for (const Case& c : {Case{OT_LONG, 25, 0}, Case{OT_ANY, 23, 3}, Case{OT_LONG, 3001, 0}}) {
    SCOPED_TRACE(c.count);
    OB_NARRAY* a = ob_narray_create_dynamic(s_, s_->lvaluePool, OB_NO_GROUP, c.type, sizeof(OT_DATA_NODE), 0x1D00, 0,
                                            1, ob_array_item_init_callback);
    ASSERT_NE(a, nullptr);
    std::vector<std::u16string> sent;
    for (std::uint32_t i = 0; i < c.count; ++i) {
      auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1));
      ASSERT_NE(item, nullptr);
      if (c.textEvery != 0 && i % c.textEvery == 1) {
        const std::u16string t(1, char16_t(u'a' + i));
        *item = Text(t.c_str());
        sent.push_back(t);
      } else {
        *item = {i, static_cast<std::uint16_t>(0x1D00 | (i % 7 == 6 ? OT_STYLE_NULL : 0)), OT_LONG};
        sent.push_back(std::u16string(1, char16_t(u'0' + i)));
      }
    }
    // Blocks let go just before, full of other items, for the arriving
    // array to be made of.
    OB_NARRAY* junk = ob_narray_create_dynamic(s_, s_->lvaluePool, OB_NO_GROUP, OT_LONG, sizeof(OT_DATA_NODE), 0x1D00,
                                               0, 1, ob_array_item_init_callback);
    for (std::uint32_t i = 0; i < c.count + 20; ++i)
      *static_cast<OT_DATA_NODE*>(ob_narray_item(s_, junk, i, 1)) = {0xBADu, 0x1D00, OT_LONG};
    ob_narray_free(s_, junk);
    g_made[0]->items.clear();
    OT_DATA_NODE arg{ot_word(a), 0x2D00, c.type}, result{};
    ASSERT_EQ(remote->invokeDynamic(nullptr, 0, u"shape", 1, &arg, &result), 0);
    EXPECT_EQ(g_made[0]->shape, (std::vector<std::int32_t>{OB_NARRAY_UNBOUNDED, static_cast<std::int32_t>(c.count)}));
    EXPECT_EQ(g_made[0]->items, sent);
    ASSERT_TRUE(ot_is_array(&result));
    auto* back = ot_ptr<OB_NARRAY>(&result);
    ASSERT_EQ(ob_narray_count(s_, back), c.count);
    for (std::uint32_t i = 0; i < c.count; ++i) {
      const auto* item = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, back, i, 0));
      if (item->type == OT_STRING) {
        EXPECT_EQ(text_of(*item), sent[i]) << i;
        continue;
      }
      EXPECT_EQ(item->type, OT_LONG) << i;
      EXPECT_EQ(item->value, i) << i;
      EXPECT_EQ(ot_is_null(item), i % 7 == 6) << i;
    }
    // The rest of the last block is the array's room to grow: an item added
    // past the length starts empty, as in an array made here.
    const auto* added = static_cast<OT_DATA_NODE*>(ob_narray_item(s_, back, c.count, 1));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->value, 0u);
    ot_free_out_node(s_, &result);
  }
}

}  // namespace
