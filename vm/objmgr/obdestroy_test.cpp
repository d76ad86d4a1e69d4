// Destructions between a call's return and the read of its result: the
// destructor's call takes the call record that the finished call's result
// lies in, and the caller still reads its own result, in the translated and
// the plain run loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtloop_testing.h"
#include "vm/interp/rtsteps.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/values/otargs.h"
#include "vm/values/ottools.h"

namespace {

using kvbuild::Routine;
using rttest::local;
using rttest::routine;


// u_held's destructor calls tick (whose result it drops) and counts its run
// in its group's variable ended, which ended answers. u_app: made keeps a
// new u_held in its local o and answers 7, so that the frame's release of o
// on return destroys it; calls answers what made answers; text answers a
// text the way made answers 7.
kvbuild::Group held_group() {
  kvbuild::Group g = obtest::user_group(u"u_held", u"nonvisualobject");
  kvbuild::Class& held = g.classes[0];
  Routine tick = routine(u"tick", "SM_PUSH_CONST_LONG 99L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  Routine destructor = routine(u"destructor",
                               "SM_PUSH_FUNC_CLASS vt:tick class:u_held\nSM_CLASS_CALL vt:tick 0 0\n"
                               "SM_POP_N_TIMES 0\nSM_POP\n"
                               "SM_PUSH_SHARED_VAR_LV shared:ended\nSM_INCR_LONG 0 0\n"
                               "SM_RETURN\n");
  destructor.event = true;
  destructor.return_type = u"";
  Routine constructor = routine(u"constructor", "SM_RETURN\n");
  constructor.event = true;
  constructor.return_type = u"";
  Routine ended = routine(u"ended", "SM_PUSH_SHARED_VAR shared:ended\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  held.routines = {constructor, destructor, tick, ended};
  kvbuild::Variable count;
  count.name = u"ended";
  count.type = u"long";
  g.variables.push_back(count);
  return g;
}

kvbuild::Group app_group() {
  kvbuild::Group g = obtest::user_group(u"u_app");
  kvbuild::Class& c = g.classes[0];
  // The null object first names u_held for the group, as a declaration does.
  const std::string named = "SM_PUSH_NULL class:u_held\nSM_POP\n";
  const std::string keep = named + "SM_PUSH_LOCAL_VAR_LV local:o\nSM_CREATE gcreate:\"u_held\"\nSM_ASSIGN_OBINST 0\n";
  Routine made = routine(u"made", keep + "SM_PUSH_CONST_LONG 7L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                         {local(u"o", u"nonvisualobject")});
  Routine calls = routine(u"calls",
                          "SM_PUSH_FUNC_CLASS vt:made class:u_app\nSM_CLASS_CALL vt:made 0 0\nSM_POP_N_TIMES 0\n"
                          "SM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  Routine text = routine(u"text", keep + "SM_PUSH_CONST_STRING gstr:\"kept\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                         {local(u"o", u"nonvisualobject")});
  text.return_type = u"string";
  // A local declared with the class of the group before: the new instance's
  // own routine answers, and the frame's release destroys it on return.
  Routine typed = routine(u"typed",
                          "SM_PUSH_LOCAL_VAR_LV local:h\nSM_CREATE gcreate:\"u_held\"\nSM_ASSIGN_OBINST 0\n"
                          "SM_PUSH_LOCAL_VAR local:h\nSM_DOTFUNCCALL gcall:\"u_held.tick\" 0 0\nSM_POP_N_TIMES 1\n"
                          "SM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                          {local(u"h", u"u_held")});
  c.routines = {made, calls, text, typed};
  return g;
}

// The test catalogue with the root's events first, as the run time's own
// catalogue has them: the constructor and the destructor are routines 0 and
// 1, which creation and destruction call.
const kvbuild::SystemCatalog& events_first() {
  static const kvbuild::SystemCatalog catalog = [] {
    kvbuild::SystemCatalog c = obtest::test_catalog();
    for (kvbuild::SystemClass& k : c.classes) {
      if (k.word == 0x4077) std::rotate(k.prototypes.begin(), k.prototypes.begin() + 1, k.prototypes.end());
    }
    return c;
  }();
  return catalog;
}

class DestructorCalls : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    write_with(kVm, {kvbuild::system_type_group(events_first())});
    write_with(kLib, {held_group(), app_group()});
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
    // The test catalogue's system classes have no native tables: the error
    // their load raised is no run's to report.
    kvvm::rt::run_context(s_).pendingException = nullptr;
    skip_creation_events(false);
  }
  // As ClassTest::write, against the catalogue with the events first.
  void write_with(const char16_t* path, const std::vector<kvbuild::Group>& groups) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    kvbuild::BuildOptions options;
    options.catalog = &events_first();
    for (const kvbuild::Group& g : groups) {
      auto b = kvbuild::build_group(g, options, &error);
      ASSERT_TRUE(b) << error;
      ASSERT_EQ(w->write_group(*b), 0);
      kvbuild::BuiltGroup& kept = built_[g.name] = *b;
      options.neighbours.emplace_back(&g, &kept);
    }
  }
  // A routine of the group's class run through the object manager's
  // invocation; its result read at once, or (without out) left to be read.
  OT_DATA_NODE call(const char16_t* name, const char16_t* of = u"u_app", bool read = true) {
    OB_GROUP_DATA* g = load(std::u16string(of) + u".udo");
    void* group = g;
    std::uint16_t cw = word(g, of), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, nullptr, 0, 0, nullptr, &id, nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    EXPECT_GE(kvvm::ob::invoke_routine(s_, ob_get_runtime_class(s_, g, word(g, of)), nullptr, id, 0, nullptr,
                                       read ? &result : nullptr),
              0)
        << "calling a routine";
    return result;
  }
  std::int32_t long_of(const char16_t* name) { return static_cast<std::int32_t>(call(name).value); }
  std::int32_t ended() { return static_cast<std::int32_t>(call(u"ended", u"u_held").value); }
};

TEST_F(DestructorCalls, TheCallerReadsItsOwnResultAfterADestruction) {
  for (const bool translated : {true, false}) {
    SCOPED_TRACE(translated ? "translated" : "plain loop");
    const rttest::RunLoopScope loop(translated);
    const std::int32_t before = ended();
    struct Case {
      const char16_t* routine;
      std::int32_t answer;
      const char* what;
    } cases[] = {
        {u"made", 7, "the frame releases its local on return; the result is read by the invocation"},
        {u"calls", 7, "the same, the result read by the calling routine"},
    };
    std::int32_t runs = 0;
    for (const Case& k : cases) {
      EXPECT_EQ(long_of(k.routine), k.answer) << k.what;
      EXPECT_EQ(ended(), before + ++runs) << k.what << ": the destructor ran";
    }
    EXPECT_EQ(long_of(u"typed"), 99) << "a local of u_held calls its tick";
    EXPECT_EQ(ended(), before + ++runs) << "the local's instance went on return";
    OT_DATA_NODE t = call(u"text");
    ASSERT_EQ(t.type, OT_STRING);
    ASSERT_NE(t.value, 0u);
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&t)), u"kept");
    ot_free_out_node(s_, &t);
    EXPECT_EQ(ended(), before + ++runs);
  }
}

// A native caller that reads the call's result after it let go of what it
// held for the call, or after the call level fell and a collection ran:
// an instance destroyed then runs its destructor (which reads a result of
// its own), and the result read is still the call's, with its flag.
TEST_F(DestructorCalls, AResultLeftToBeReadOutlivesADestruction) {
  OB_GROUP_DATA* held = load(u"u_held.udo");
  ASSERT_NE(held, nullptr);
  for (const bool translated : {true, false}) {
    SCOPED_TRACE(translated ? "translated" : "plain loop");
    const rttest::RunLoopScope loop(translated);
    const std::int32_t before = ended();
    for (const char16_t* routine : {u"made", u"text"}) {
      OB_OBJECT_LOCAL* made = nullptr;
      ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, held, word(held, u"u_held"), nullptr, &made), 0);
      call(routine, u"u_app", false);
      EXPECT_GE(made->destroy(0, 0), 0);
      std::uint16_t group = 0;
      OT_EXPR_SLOT* result = ot_get_call_result(s_, &group);
      ASSERT_NE(result, nullptr);
      if (routine == std::u16string_view(u"made")) {
        EXPECT_EQ(result->node.type, OT_LONG);
        EXPECT_EQ(result->node.value, 7u);
      } else {
        ASSERT_EQ(result->node.type, OT_STRING);
        ASSERT_NE(result->node.value, 0u);
        EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&result->node)), u"kept");
        ot_free_out_node(s_, &result->node);
      }
    }
    EXPECT_EQ(ended(), before + 4) << "each call's instance and each made here";
  }
}

}  // namespace
