// Calls between two sessions of the process: a shared object registered in a
// session of its own is called from the registering session through the
// remote object that the registry hands out. Every value is copied into the
// other session's pool; by-reference arguments come back; object references
// become remote objects and come home as the same object; arrays keep their
// shape; the callee's error is raised in the caller.
#include "vm/dkv/remote/obinprcm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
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
#include "vm/values/otstate.h"

namespace {

using obtest::log;

constexpr kvp::HRESULT kFail = static_cast<kvp::HRESULT>(0x80004005u);

ob_this* g_shared = nullptr;  // the shared session's context
std::atomic<std::uint32_t> g_ranOn{0};

std::u16string text_of(const OT_DATA_NODE& r) {
  const auto* t = ot_ptr<const char16_t>(&r);
  return t != nullptr ? t : u"<null>";
}

// The shared instance. "echo" answers its text with "!", "swap" changes its
// by-reference text, "keep" looks at the object it is given and hands it
// back, "shape" answers the bounds and items of its array, "fail" fails.
class Shared final : public OB_OBJECT_BASE {
 public:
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
      if (argRemote) {
        kept = ot_ptr<OB_OBJECT>(&args[0]);
        const char16_t* as = OB_OBJECT_REMOTE::of(kept)->asClassName();
        argAsClass = as != nullptr ? as : u"";
      }
      *result = args[0];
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
        items.push_back(item->type == OT_STRING ? text_of(*item) : std::u16string(1, char16_t(u'0' + item->value)));
      }
      *result = args[0];
      return 0;
    }
    return kFail;
  }
  bool refuseDestroy = false;
  bool destroyed = false;
  std::u16string seen;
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
  auto* s = new Shared;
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
    start({obtest::user_group(u"svc"), obtest::user_group(u"thing", u"nonvisualobject"), point});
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
  auto* exception = static_cast<OB_OBJECT*>(kvvm::rt::run_context(s_).pendingException);
  ASSERT_NE(exception, nullptr) << "raised in the calling session";
  OT_DATA_NODE number{};
  exception->getField(RT_EXC_NUMBER, &number);
  EXPECT_EQ(static_cast<std::int32_t>(number.value), 35) << "message 20535, error calling external object function";
  kvvm::rt::run_context(s_).pendingException = nullptr;
  exception->destroy(1, 1);
  ot_free_out_node(s_, &variable);
  ot_free_out_node(s_, &untouched);

  // The destruction reaches the shared instance; one that the instance
  // refuses is still answered.
  g_made[0]->refuseDestroy = true;
  other_ = {0, 0x0D01, OT_ANY};
  ASSERT_EQ(Call(ob_SharedObjectGet, {Text(u"one"), Ref(&other_)}), OB_SHARED_SUCCESS);
  OB_OBJECT_REMOTE* second = OB_OBJECT_REMOTE::of(reinterpret_cast<OB_OBJECT*>(other_.value));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->destroy(0, 0), 0);
  EXPECT_FALSE(g_made[0]->destroyed);
  g_made[0]->refuseDestroy = false;
  ASSERT_EQ(remote->destroy(0, 0), 0);
  remote_ = nullptr;
  EXPECT_TRUE(g_made[0]->destroyed);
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
}

}  // namespace
