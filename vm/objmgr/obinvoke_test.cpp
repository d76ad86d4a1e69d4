// Calls through the runtime class: by name with the search's failure codes,
// access, argument passing, a stop during the call, functions of the native
// table, and posted calls that run later from the session's queue.
#include "vm/objmgr/obinvoke.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/dl/dl.h"
#include "tools/libbuilder/group.h"
#include "tools/libbuilder/library.h"
#include "tools/libbuilder/typedef_group.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtloop_testing.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obrequest.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otseams.h"
#include "vm/values/ottools.h"

namespace {

using kvbuild::Arg;
using kvbuild::Routine;

Routine routine(const char16_t* name, std::vector<Arg> args, const char* code, const char16_t* ret = u"") {
  Routine r;
  r.name = name;
  r.args = std::move(args);
  for (std::size_t i = 0; i < r.args.size(); ++i) r.args[i].name = std::u16string(u"a") + static_cast<char16_t>(u'0' + i);
  r.return_type = ret;
  if (code) {
    r.assembly = code;
  } else {
    r.has_routine = false;
  }
  return r;
}
Arg arg(const char16_t* type, std::uint8_t mode = 0) {
  Arg a;
  a.type = type;
  a.mode = mode;
  return a;
}

constexpr const char* kSeven = "SM_PUSH_CONST_INT 7\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";

kvbuild::Group invoke_group() {
  kvbuild::Group g;
  g.name = u"u_i";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& k = g.add_class(u"u_i", u"userobject");
  Routine ev = routine(u"ev", {arg(u"string")}, nullptr);
  ev.event = true;
  ev.event_id = 0;
  Routine hidden = routine(u"hidden", {}, kSeven, u"integer");
  hidden.access = 1;
  Routine nat = routine(u"nat", {arg(u"long")}, nullptr, u"long");
  nat.kind = 5;
  nat.library = u"natives.dll";
  nat.alias = u"stand_in_native";
  Routine ext = routine(u"ext", {}, nullptr, u"long");
  ext.kind = 2;
  ext.library = u"ext.so";
  k.routines = {routine(u"seven", {}, kSeven, u"integer"),
                routine(u"takes", {arg(u"long")}, kSeven, u"integer"),
                routine(u"byref", {arg(u"long", 1)}, kSeven, u"integer"),
                routine(u"nobody", {}, nullptr, u"integer"),
                ev, hidden, nat, ext, routine(u"text", {arg(u"string")}, kSeven, u"integer"),
                routine(u"first", {arg(u"long"), arg(u"string")},
                        "SM_PUSH_LOCAL_VAR local:a0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
                // 12 / a0 at line 2; through(a0) calls it at line 4 and adds one.
                routine(u"divides", {arg(u"long")},
                        ".line 1\nSM_PUSH_CONST_LONG 12L\n.line 2\nSM_PUSH_LOCAL_VAR local:a0\nSM_DIV_LONG\n"
                        "SM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                        u"long"),
                routine(u"through", {arg(u"long")},
                        ".line 3\nSM_PUSH_CONST_LONG 1L\n.line 4\nSM_PUSH_LOCAL_VAR local:a0\n"
                        "SM_PUSH_FUNC_CLASS vt:divides class:u_i\nSM_CLASS_CALL vt:divides 1 0\nSM_POP_N_TIMES 1\n"
                        "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
                        u"long")};
  g.add_class(u"u_other", u"userobject");
  return g;
}

struct NativeCall {
  ob_this* session;
  std::uint32_t argc;
};
std::vector<NativeCall>& native_calls() {
  static std::vector<NativeCall> v;
  return v;
}
std::int32_t native_handler(ob_this* s, std::uint32_t argc) {
  native_calls().push_back({s, argc});
  return 1;
}

class Invocation : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    native_calls().clear();
    // Creation's constructor and destructor events have nothing to run here.
    seams_.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                              std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    errors().clear();
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { errors().push_back(id); };
    start({invoke_group(), obtest::user_group(u"u_x")});
    g_ = load(kvbuild::compiled_entry_name(u"u_i", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    k_ = word(g_, u"u_i");
    cls_ = ob_get_runtime_class(s_, g_, k_);
    ASSERT_NE(cls_, nullptr);
  }
  static std::vector<std::int32_t>& errors() {
    static std::vector<std::int32_t> e;
    return e;
  }
  std::uint16_t vtable_id(const char16_t* name) {
    for (const kvbuild::ClassLayout& l : built_[u"u_i"].classes) {
      if (l.name != u"u_i") continue;
      const kvbuild::Group model = invoke_group();
      const auto& rs = model.classes[0].routines;
      for (std::size_t i = 0; i < rs.size(); ++i) {
        if (rs[i].name == name) return l.vtable_ids[i];
      }
    }
    return 0xFFFF;
  }
  // Writes the group to `path` again with its routine of r's name replaced
  // by r, and loads it in place of group `gid`, as a regeneration does.
  void regenerate(const char16_t* path, std::uint16_t gid, const Routine& r) {
    kvbuild::Group changed = invoke_group();
    for (Routine& each : changed.classes[0].routines)
      if (each.name == r.name) each = r;
    write(path, {changed, obtest::user_group(u"u_x")});
    std::uint32_t result = 0;
    OB_GROUP_DATA* fresh =
        ob_load_group_entry(s_, path, kvbuild::compiled_entry_name(u"u_i", kvbuild::kObjUserObject).c_str(), gid, &result);
    ASSERT_NE(fresh, nullptr);
    ob_replace_group(s_, gid, fresh);
    ASSERT_EQ(word(fresh, u"u_i"), k_);
  }

  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t k_ = OB_NO_CLASS;
  OB_RUNTIME_CLASS* cls_ = nullptr;
};

// Calls by name: what the search finds or why not, and the result record.
TEST_F(Invocation, CallsByNameAnswerTheSearchsReason) {
  OB_OBJECT_LOCAL* instance = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, k_, nullptr, &instance), 0);
  OT_DATA_NODE l{5, 0x1C00, OT_LONG};
  struct Case {
    const char* what;
    const char16_t* name;
    std::int32_t optional;
    std::vector<OT_DATA_NODE> args;
    std::int32_t answer;
    bool seven;  // the result holds the routine's 7, else a null any
  };
  const Case cases[] = {
      {"found and run", u"seven", 0, {}, 0, true},
      {"a long converted for the formal", u"takes", 0, {OT_DATA_NODE{5, 0x0400, OT_INTEGER}}, 0, true},
      {"no such routine", u"missing", 0, {}, static_cast<std::int32_t>(0x80040C41u), false},
      {"no such routine, optional", u"missing", 1, {}, 0x00040C51, false},
      {"wrong count", u"takes", 0, {l, l}, static_cast<std::int32_t>(0x80040C43u), false},
      {"wrong count, optional", u"takes", 1, {l, l}, 0x00040C53, false},
      {"a plain value for a reference formal", u"byref", 0, {l}, OB_E_FAIL, false},
      {"a function without body", u"nobody", 0, {}, static_cast<std::int32_t>(0x80040C41u), false},
      {"an event without script", u"ev", 0, {OT_DATA_NODE{0, 0x1D01, OT_STRING}}, 0x00040C51, false},
  };
  for (const Case& k : cases) {
    std::vector<OT_DATA_NODE> args = k.args;
    OT_DATA_NODE result{1, 0, 0};
    EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, instance, k.optional, k.name, static_cast<std::uint32_t>(args.size()),
                                       args.empty() ? nullptr : args.data(), &result),
              k.answer)
        << k.what;
    if (k.seven) {
      EXPECT_EQ(ot_get_int_value(s_, &result), 7) << k.what;
    } else {
      EXPECT_EQ(result.type, OT_ANY) << k.what;
      EXPECT_TRUE(ot_is_null(&result)) << k.what;
    }
    EXPECT_EQ(s_->callLevel, 0) << k.what;
  }

  // A private routine from a class of another group; the classes of its own
  // group may call it.
  OB_GROUP_DATA* x = load(kvbuild::compiled_entry_name(u"u_x", kvbuild::kObjUserObject));
  ASSERT_NE(x, nullptr);
  s_->currentClassHandle = ob_make_class_hndl(x->groupId, word(x, u"u_x"));
  OT_DATA_NODE result{};
  EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, instance, 0, u"hidden", 0, nullptr, &result),
            static_cast<std::int32_t>(0x80040C46u));
  s_->currentClassHandle = ob_make_class_hndl(g_->groupId, word(g_, u"u_other"));
  EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, instance, 0, u"hidden", 0, nullptr, &result), 0);
  s_->currentClassHandle = 0;

  // The shipped tables reach these calls: the instances' calls by name and the call door's search.
  EXPECT_EQ(kvvm::ob::default_seams().invoke_dynamic(s_, cls_, instance, 1, u"missing", 0, nullptr, &result), 0x00040C51);
  std::uint16_t gid = g_->groupId, cw = k_, found = 0xFFFF;
  std::int32_t failure = -1;
  EXPECT_TRUE(kvvm::rt::default_call_seams().proto_search(s_, &gid, &cw, u"seven", nullptr, 0, 0, &found, &failure));
  EXPECT_EQ(found, vtable_id(u"seven"));
  EXPECT_EQ(failure, 0);

  // A stop during the call turns success into failure.
  s_->stopFlag = 1;
  EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, instance, 0, u"seven", 0, nullptr, &result), OB_E_FAIL);
  s_->stopFlag = 0;
  instance->destroy(0, 1);
}

// Statically bound calls check the passing modes before anything runs; an
// external function refuses to run in a secured session.
TEST_F(Invocation, StaticCallsCheckPassingModes) {
  OT_DATA_NODE rec{5, 0x1C00, OT_LONG};
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &rec, OB_NO_GROUP);
  ASSERT_NE(packet, nullptr);
  OT_DATA_NODE byPacket{reinterpret_cast<std::uintptr_t>(packet), static_cast<std::uint16_t>(0x1C00 | OT_STYLE_REFPKT),
                        OT_LONG};
  OT_DATA_NODE result{};
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"takes"), 1, &byPacket, &result), OB_E_FAIL)
      << "a packet for a by-value formal";
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"byref"), 1, &rec, &result), OB_E_FAIL)
      << "a plain value for a by-reference formal";
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"byref"), 1, &byPacket, &result), 0);
  EXPECT_EQ(ot_get_int_value(s_, &result), 7);
  ot_free_refpak(s_, packet);

  errors().clear();
  s_->secureModeFlags = 1;
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"ext"), 0, nullptr, &result), OB_E_FAIL);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20570});
  s_->secureModeFlags = 0;
}

// A static call with another argument count than the function declares is
// refused before the routine runs (it would read arguments never passed, or
// leave some on the stack), raising 20551 with the function's name; the
// declared count runs.
TEST_F(Invocation, StaticCallsOfAnotherCountThanDeclaredAreRefused) {
  OT_DATA_NODE args[2] = {{5, 0x1C00, OT_LONG}, {6, 0x1C00, OT_LONG}};
  OT_DATA_NODE result{};
  const struct {
    const char16_t* routine;
    std::uint32_t count;
  } refused[] = {{u"takes", 0}, {u"takes", 2}, {u"first", 1}, {u"seven", 1}};
  for (const auto& c : refused) {
    errors().clear();
    EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(c.routine), c.count, args, &result),
              static_cast<std::int32_t>(0x80040C43u))
        << static_cast<int>(c.count);
    EXPECT_EQ(errors(), std::vector<std::int32_t>{20551});
  }
  errors().clear();
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"takes"), 1, args, &result), 0);
  EXPECT_EQ(ot_get_int_value(s_, &result), 7);
  EXPECT_TRUE(errors().empty());
}

// An argument takes the place of the value its local starts with (a
// string local starts as an empty text of its own): calls over and over
// hold no more of the session's memory than the first.
TEST_F(Invocation, ArgumentsLeaveNoValueOfTheirLocalsBehind) {
  OT_DATA_NODE text{ot_word(ob_dup_string(s_, u"abcdef")), 0x0D00, OT_STRING};
  OT_DATA_NODE result{};
  ASSERT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"text"), 1, &text, &result), 0);
  const std::uint32_t held = kvstg_stat(s_->storage, nullptr);
  for (int i = 0; i < 100; ++i)
    ASSERT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, vtable_id(u"text"), 1, &text, &result), 0);
  EXPECT_EQ(kvstg_stat(s_->storage, nullptr), held);
  EXPECT_EQ(ot_get_int_value(s_, &result), 7);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&text)), u"abcdef") << "the caller's text stays its own";
}

// Calls whose second argument owns its text, between calls whose text is
// null (the door's common opening): each call has its own first argument,
// and the texts are released as the calls end.
TEST_F(Invocation, CallsWithATextThatTheCommonOpeningRefusesTakeTheirArgumentsAsTheOthers) {
  const std::uint16_t id = vtable_id(u"first");
  OT_DATA_NODE text{ot_word(ob_dup_string(s_, u"abcdef")), 0x0D00, OT_STRING};
  const OT_DATA_NODE none{0, 0x0D00, OT_STRING};
  auto call = [&](std::uint32_t n, const OT_DATA_NODE& second) {
    OT_DATA_NODE args[2] = {{n, 0x1D00, OT_LONG}, second};
    OT_DATA_NODE result{};
    EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls_, nullptr, id, 2, args, &result), 0);
    return ot_get_int_value(s_, &result);
  };
  EXPECT_EQ(call(1, none), 1);
  EXPECT_EQ(call(2, text), 2);
  const std::uint32_t held = kvstg_stat(s_->storage, nullptr);
  for (std::uint32_t i = 0; i < 20; ++i) {
    EXPECT_EQ(call(10 + i, none), static_cast<std::int32_t>(10 + i));
    EXPECT_EQ(call(100 + i, text), static_cast<std::int32_t>(100 + i));
  }
  EXPECT_EQ(kvstg_stat(s_->storage, nullptr), held);
  EXPECT_EQ(kvvm::ob::frame_count(s_), 0u);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&text)), u"abcdef") << "the caller's text stays its own";
}

// A function of a system library reaches its handler through the class's
// native table, with the session and the argument count.
TEST_F(Invocation, NativeTableFunctionsReachTheirHandler) {
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, k_);
  // Entry 0 is {0, null}; the class's run is entry 1.
  static OB_NATIVE_ENTRY table[2] = {};
  table[1] = {vtable_id(u"nat"), &native_handler};
  const OB_CLASS_DESCRIPTOR descriptor{0x4000, 1, 1, 2, 0};
  ASSERT_EQ(ob_set_native_functions(s_, g_, d, table, reinterpret_cast<const std::uint8_t*>(&descriptor), nullptr), 1);
  OT_DATA_NODE l{5, 0x1C00, OT_LONG}, result{};
  EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, nullptr, 0, u"nat", 1, &l, &result), 0);
  ASSERT_EQ(native_calls().size(), 1u);
  EXPECT_EQ(native_calls()[0].session, s_);
  EXPECT_EQ(native_calls()[0].argc, 1u);
  table[1].handler = nullptr;

  // Without a table entry the function is bound by its library and alias.
  kvp::dl::set_library_double(u"natives.dll", std::string(OB_NATIVE_STAND_IN));
  kvp::HMODULE module = kvp::dl::load_library(u"natives.dll");
  ASSERT_NE(module, nullptr);
  using Calls = int (*)(void**, std::uint32_t*);
  auto calls = reinterpret_cast<Calls>(kvp::dl::get_proc_address(module, "stand_in_native_calls"));
  ASSERT_NE(calls, nullptr);
  void* session = nullptr;
  std::uint32_t argc = 0;
  const int before = calls(&session, &argc);
  EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, nullptr, 0, u"nat", 1, &l, &result), 0);
  EXPECT_EQ(kvvm::ob::invoke_by_name(s_, cls_, nullptr, 0, u"nat", 1, &l, &result), 0) << "bound once, called twice";
  EXPECT_EQ(calls(&session, &argc), before + 2);
  EXPECT_EQ(session, s_);
  EXPECT_EQ(argc, 1u);
  kvp::dl::free_library(module);
  kvp::dl::clear_library_doubles();
}

// A checked call of the door reads the routine's argument list as the group
// has it now: the same routine called again, and again after its group was
// regenerated with another list.
TEST_F(Invocation, CheckedCallsReadTheArgumentListsOfTheGroupAsItIsNow) {
  const std::uint16_t id = vtable_id(u"takes");
  const std::uint16_t gid = g_->groupId;
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(k_) << 16), nullptr, 1, 0};
  OT_DATA_NODE args[2] = {{1, 0x1D00, OT_LONG}, {2, 0x1D00, OT_LONG}};
  const auto refused = [&](std::uint32_t count) {
    const bool no = rtRoutineExec(s_, target, args, count, id, 0, 1) == RT_CALL_REFUSED;
    kvvm::rt::run_context(s_).pendingException = nullptr;
    return no;
  };
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(rtRoutineExec(s_, target, args, 1, id, 0, 1), RT_CALL_RAN) << round;
    EXPECT_TRUE(refused(2)) << round;
  }
  ASSERT_NO_FATAL_FAILURE(
      regenerate(u"Q:\\other.kvd", gid, routine(u"takes", {arg(u"long"), arg(u"long")}, kSeven, u"integer")));
  for (int round = 0; round < 2; ++round) {
    EXPECT_TRUE(refused(1)) << round;
    EXPECT_EQ(rtRoutineExec(s_, target, args, 2, id, 0, 1), RT_CALL_RAN) << round;
  }
}

// A checked call that took plain arguments as they are does not go on taking
// them once the group declares the routine otherwise: a parameter by
// reference of the same type (same count, same type word) refuses a value,
// and so does a string parameter; the long parameter takes it again.
TEST_F(Invocation, CheckedCallsSeeAParameterDeclaredOtherwiseInARegeneratedGroup) {
  const std::uint16_t id = vtable_id(u"takes");
  const std::uint16_t gid = g_->groupId;
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(k_) << 16), nullptr, 1, 0};
  OT_DATA_NODE args[1] = {{1, 0x1D00, OT_LONG}};
  const auto call = [&] {
    const std::uint32_t r = rtRoutineExec(s_, target, args, 1, id, 0, 1);
    kvvm::rt::run_context(s_).pendingException = nullptr;
    return r;
  };
  struct Version {
    Arg parameter;
    std::uint32_t answer;
  };
  const Version versions[] = {{arg(u"long"), RT_CALL_RAN},
                              {arg(u"long", 1), RT_CALL_REFUSED},
                              {arg(u"long"), RT_CALL_RAN},
                              {arg(u"string"), RT_CALL_REFUSED}};
  for (std::size_t v = 0; v < std::size(versions); ++v) {
    if (v > 0) {
      const std::u16string path = u"Q:\\p" + std::u16string(1, static_cast<char16_t>(u'0' + v)) + u".kvd";
      ASSERT_NO_FATAL_FAILURE(regenerate(path.c_str(), gid, routine(u"takes", {versions[v].parameter}, kSeven, u"integer"))) << v;
    }
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(call(), versions[v].answer) << v << " " << round;
      EXPECT_EQ(args[0].type, OT_LONG) << "the caller's record is left as it was";
      EXPECT_EQ(args[0].value, 1u);
    }
  }
}

// A call of the door runs the routine its group has now: called twice, then
// after the group was regenerated with another body, then with none.
TEST_F(Invocation, DoorCallsRunTheRoutineOfTheGroupAsItIsNow) {
  const std::uint16_t id = vtable_id(u"seven");
  const std::uint16_t gid = g_->groupId;
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(k_) << 16), nullptr, 1, 0};
  struct Version {
    const char* code;  // null: no script
    std::uint32_t answer;
    std::int32_t value;
  };
  const Version versions[] = {{kSeven, RT_CALL_RAN, 7},
                              {"SM_PUSH_CONST_INT 8\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", RT_CALL_RAN, 8},
                              {nullptr, RT_CALL_NOTHING, 0}};
  for (std::size_t v = 0; v < std::size(versions); ++v) {
    if (v > 0) {
      const std::u16string path = u"Q:\\v" + std::u16string(1, static_cast<char16_t>(u'0' + v)) + u".kvd";
      ASSERT_NO_FATAL_FAILURE(regenerate(path.c_str(), gid, routine(u"seven", {}, versions[v].code, u"integer"))) << v;
    }
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(rtRoutineExec(s_, target, nullptr, 0, id, 0, 0), versions[v].answer) << v << " " << round;
      if (versions[v].answer != RT_CALL_RAN) continue;
      OT_DATA_NODE* value = rtReturnValGet(s_);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(ot_get_int_value(s_, value), versions[v].value) << v << " " << round;
      rtReturnValFree(s_);
    }
  }
}

// A checked door call of a function with code gives the caller back its
// context word and its halt, and the call level, whichever way the door runs
// it: the first call asks for the entry and the prototype, the later ones
// run it as a kept call site's call would.
TEST_F(Invocation, DoorCallsGiveTheCallerBackItsContextAndHalt) {
  const std::uint16_t id = vtable_id(u"takes");
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(g_->groupId) | (static_cast<std::uint32_t>(k_) << 16), nullptr,
                              1, 5};
  kvvm::rt::ErrorState& err = kvvm::rt::run_context(s_).err;
  OT_DATA_NODE args[1] = {{5, 0x1D00, OT_LONG}};
  for (int round = 0; round < 3; ++round) {
    err.callerContext = 77;
    s_->haltFlag = 1;
    ASSERT_EQ(rtRoutineExec(s_, target, args, 1, id, 0, 1), RT_CALL_RAN) << round;
    EXPECT_EQ(err.callerContext, 77u) << round;
    EXPECT_EQ(s_->haltFlag, 1) << round;
    EXPECT_EQ(s_->callLevel, 0) << round;
    OT_DATA_NODE* value = rtReturnValGet(s_);
    ASSERT_NE(value, nullptr) << round;
    EXPECT_EQ(ot_get_int_value(s_, value), 7) << round;
    rtReturnValFree(s_);
  }
  s_->haltFlag = 0;
  err.callerContext = 0;
}

// A door call whose routine's entry, prototype, open, close, group turn and
// collection check the door takes in place of their seams sees each of those
// seams once it is changed in the table already installed: each call goes
// through the seam changed (here one that counts and answers as the object
// manager does), from the first call after the change.
std::uint32_t g_seamCalls = 0;

TEST_F(Invocation, DoorCallsSeeASeamChangedInTheTableInstalled) {
  const std::uint16_t id = vtable_id(u"takes");
  const std::uint16_t gid = g_->groupId;
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(gid) | (static_cast<std::uint32_t>(k_) << 16), nullptr, 1, 0};
  kvvm::rt::CallSeams calls = kvvm::rt::default_call_seams();
  kvvm::ot::Seams values = kvvm::ot::default_seams();
  const kvvm::rt::CallSeams* callsBefore = kvvm::rt::install_call_seams(&calls);
  const kvvm::ot::Seams* valuesBefore = kvvm::ot::install_seams(&values);
  const kvvm::ob::Seams objects = seams_;
  // A current group, so that the turn around the run saves and finds it again.
  OB_GROUP_DATA* const other = g_;
  struct Change {
    const char* seam;
    void (*make)(kvvm::rt::CallSeams&, kvvm::ot::Seams&, kvvm::ob::Seams&);
  };
  using kvvm::rt::Prototype;
  using kvvm::rt::RoutineEntry;
  const Change changes[] = {
      {"routine_entry",
       [](kvvm::rt::CallSeams& c, kvvm::ot::Seams&, kvvm::ob::Seams&) {
         c.routine_entry = [](ob_this* s, std::uint16_t g, std::uint16_t w, std::uint16_t r, RoutineEntry* out) {
           ++g_seamCalls;
           return kvvm::ob::call_routine_entry(s, g, w, r, out);
         };
       }},
      {"prototype",
       [](kvvm::rt::CallSeams& c, kvvm::ot::Seams&, kvvm::ob::Seams&) {
         c.prototype = [](ob_this* s, std::uint16_t g, std::uint16_t w, std::uint16_t r, Prototype* out) {
           ++g_seamCalls;
           return kvvm::ob::call_prototype(s, g, w, r, out);
         };
       }},
      {"open_routine",
       [](kvvm::rt::CallSeams& c, kvvm::ot::Seams&, kvvm::ob::Seams&) {
         c.open_routine = [](ob_this* s, std::uint16_t g, std::uint16_t w, std::uint16_t r, OT_DATA_NODE* a,
                             std::uint32_t n, void* i, void** entry, const RoutineEntry& e) {
           ++g_seamCalls;
           return kvvm::ob::call_open_routine(s, g, w, r, a, n, i, entry, e);
         };
       }},
      {"close_routine",
       [](kvvm::rt::CallSeams& c, kvvm::ot::Seams&, kvvm::ob::Seams&) {
         c.close_routine = [](ob_this* s) {
           ++g_seamCalls;
           kvvm::ob::call_close_routine(s);
         };
       }},
      {"collect_garbage",
       [](kvvm::rt::CallSeams& c, kvvm::ot::Seams&, kvvm::ob::Seams&) {
         c.collect_garbage = [](ob_this* s, std::int32_t force) {
           ++g_seamCalls;
           ob_run_garbage_collection(s, force);
         };
       }},
      {"group_data (values)",
       [](kvvm::rt::CallSeams&, kvvm::ot::Seams& v, kvvm::ob::Seams&) {
         v.group_data = [](ob_this* s, std::uint16_t g) -> void* {
           ++g_seamCalls;
           return ob_group_data(s, g);
         };
       }},
      {"group_id_of",
       [](kvvm::rt::CallSeams&, kvvm::ot::Seams&, kvvm::ob::Seams& o) {
         o.group_id_of = [](void* g) {
           ++g_seamCalls;
           return kvvm::ob::loader_group_id(g);
         };
       }},
      {"group_data_of_id",
       [](kvvm::rt::CallSeams&, kvvm::ot::Seams&, kvvm::ob::Seams& o) {
         o.group_data_of_id = [](ob_this* s, std::uint16_t g) {
           ++g_seamCalls;
           return kvvm::ob::loader_group_data(s, g);
         };
       }},
  };
  OT_DATA_NODE args[1] = {{5, 0x1D00, OT_LONG}};
  const auto call = [&] {
    s_->currentGroup = other;
    const std::uint32_t ran = rtRoutineExec(s_, target, args, 1, id, 0, 1);
    EXPECT_EQ(s_->currentGroup, other) << "the group current before the call is current again";
    s_->currentGroup = nullptr;
    return ran;
  };
  for (const Change& change : changes) {
    // Calls that fill what the door keeps, then calls after the change.
    for (int round = 0; round < 2; ++round) ASSERT_EQ(call(), RT_CALL_RAN) << change.seam;
    change.make(calls, values, seams_);
    for (int round = 0; round < 2; ++round) {
      g_seamCalls = 0;
      EXPECT_EQ(call(), RT_CALL_RAN) << change.seam << " " << round;
      EXPECT_GT(g_seamCalls, 0u) << change.seam << " " << round;
    }
    calls = kvvm::rt::default_call_seams();
    values = kvvm::ot::default_seams();
    seams_ = objects;
  }
  kvvm::ot::install_seams(valuesBefore);
  kvvm::rt::install_call_seams(callsBefore);
}

// A door call of a routine that raises, or whose inner call raises, answers
// with the translated run as with the plain loop: the answer, the value, the
// errors raised with their lines and in their order, and the call level and
// stack left. The second call of each takes the door's straight way.
// While the recorder's or the debugger lists' seam is not its default, the
// run asks it (the seam changed in the table installed).
std::vector<std::pair<std::int32_t, std::uint32_t>>& raised_at() {
  static std::vector<std::pair<std::int32_t, std::uint32_t>> r;
  return r;
}

TEST_F(Invocation, DoorCallsOfARoutineThatRaisesAnswerAsThePlainLoop) {
  const RT_CALL_TARGET target{static_cast<std::uint32_t>(g_->groupId) | (static_cast<std::uint32_t>(k_) << 16), nullptr,
                              1, 0};
  kvvm::rt::Seams run = kvvm::rt::default_seams();
  run.raise_error = [](ob_this* s, std::int32_t id) {
    raised_at().emplace_back(id, rt_find_line_entry_prev(s));
    return 0;
  };
  const kvvm::rt::Seams* runBefore = kvvm::rt::install_seams(&run);
  struct Outcome {
    std::uint32_t answer;
    std::int64_t value;
    std::vector<std::pair<std::int32_t, std::uint32_t>> errors;
    std::int32_t callLevel;
    std::uint32_t depth;
    bool operator==(const Outcome&) const = default;
  };
  const auto call = [&](std::uint16_t id, std::int32_t a0) {
    raised_at().clear();
    OT_DATA_NODE args[1] = {{static_cast<std::uint32_t>(a0), 0x1D00, OT_LONG}};
    Outcome o{rtRoutineExec(s_, target, args, 1, id, 0, 1), -1, {}, 0, 0};
    if (o.answer == RT_CALL_RAN) {
      OT_DATA_NODE* value = rtReturnValGet(s_);
      if (value) o.value = ot_get_long_value(s_, value);
      rtReturnValFree(s_);
    }
    o.errors = raised_at();
    o.callLevel = s_->callLevel;
    o.depth = kvvm::rt::stack_depth(s_);
    s_->exprStackTop = s_->exprStackBase;
    kvvm::rt::run_context(s_).pendingException = nullptr;
    s_->haltFlag = 0;
    return o;
  };
  for (const char16_t* name : {u"divides", u"through"}) {
    const std::uint16_t id = vtable_id(name);
    for (const std::int32_t a0 : {4, 0}) {
      std::vector<Outcome> seen[2];
      for (const bool translated : {false, true}) {
        const rttest::RunLoopScope loop(translated);
        for (int round = 0; round < 2; ++round) seen[translated].push_back(call(id, a0));
      }
      SCOPED_TRACE(testing::Message() << std::string(name, name + std::char_traits<char16_t>::length(name)) << " "
                                      << a0);
      ASSERT_EQ(seen[0].size(), 2u);
      EXPECT_EQ(seen[1], seen[0]);
      EXPECT_EQ(seen[0][0], seen[0][1]);
      if (a0 != 0) {
        EXPECT_EQ(seen[1][1].answer, RT_CALL_RAN);
        EXPECT_EQ(seen[1][1].value, name[0] == u'd' ? 3 : 4);
        EXPECT_TRUE(seen[1][1].errors.empty());
      } else {
        // The divide's error at its line; the caller's failed call at the call's line after it.
        std::vector<std::pair<std::int32_t, std::uint32_t>> expected = {{20501, 2}};
        if (name[0] == u't') expected.emplace_back(20521, 4);
        EXPECT_EQ(seen[1][1].errors, expected);
      }
      EXPECT_EQ(seen[1][1].callLevel, 0);
    }
  }
  // Each run seam that the door's run reads inline is asked once it changes.
  static int asked = 0;
  struct Change {
    const char* seam;
    void (*make)(kvvm::rt::Seams&);
  };
  const Change changes[] = {
      {"recorder_on",
       [](kvvm::rt::Seams& r) {
         r.recorder_on = [](ob_this* s) {
           ++asked;
           return kvvm::rt::session_recorder_on(s);
         };
       }},
      {"debugger_lists",
       [](kvvm::rt::Seams& r) {
         r.debugger_lists = [](ob_this* s) {
           ++asked;
           return kvvm::rt::debugger_lists(s);
         };
       }},
  };
  const kvvm::rt::Seams kept = run;
  for (const Change& change : changes) {
    ASSERT_EQ(call(vtable_id(u"divides"), 4).answer, RT_CALL_RAN) << change.seam;
    change.make(run);
    asked = 0;
    const Outcome o = call(vtable_id(u"divides"), 4);
    EXPECT_EQ(o.answer, RT_CALL_RAN) << change.seam;
    EXPECT_EQ(o.value, 3) << change.seam;
    EXPECT_GT(asked, 0) << change.seam;
    run = kept;
  }
  kvvm::rt::install_seams(runBefore);
}

// Posted calls are found at once and run from the queue with arguments of their own.
TEST_F(Invocation, PostedCallsRunFromTheQueue) {
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, k_);
  // Entry 0 is {0, null}; the class's run is entry 1.
  static OB_NATIVE_ENTRY table[2] = {};
  table[1] = {vtable_id(u"nat"), &native_handler};
  const OB_CLASS_DESCRIPTOR descriptor{0x4000, 1, 1, 2, 0};
  ASSERT_EQ(ob_set_native_functions(s_, g_, d, table, reinterpret_cast<const std::uint8_t*>(&descriptor), nullptr), 1);
  OB_OBJECT_LOCAL* instance = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, k_, nullptr, &instance), 0);
  void* holder = nullptr;
  ob_insert_instance_ref(s_, instance, &holder);
  holder = static_cast<OB_OBJECT*>(instance);

  OT_DATA_NODE l{5, 0x1C00, OT_LONG};
  EXPECT_EQ(kvvm::ob::post_by_name(s_, cls_, nullptr, 0, u"missing", 0, nullptr), static_cast<std::int32_t>(0x80040C41u));
  EXPECT_EQ(kvvm::ob::post_by_name(s_, cls_, nullptr, 0, u"nat", 1, &l), 0);
  char16_t* text = kvvm::ob::ob_pool_dup_wstring(s_, u"copied", nullptr);
  OT_DATA_NODE str{reinterpret_cast<std::uintptr_t>(text), 0x0C00, OT_STRING};
  EXPECT_EQ(kvvm::ob::post_by_name(s_, cls_, instance, 0, u"ev", 1, &str), 0);
  ob_free_memory(s_, text);  // the posted call has a copy of its own
  EXPECT_TRUE(native_calls().empty()) << "nothing runs before the queue is served";
  EXPECT_EQ(ob_object_reference_count(s_, instance), 2) << "the posted call holds the instance";

  int ran = 0;
  for (OB_REQUEST* r = nullptr; s_->requestQueue->nextRequest(0, &r) == 0 && r; ++ran) {
    r->execute(s_);
    r->Release();
  }
  EXPECT_EQ(ran, 2);
  ASSERT_EQ(native_calls().size(), 1u);
  EXPECT_EQ(native_calls()[0].argc, 1u);
  EXPECT_EQ(ob_object_reference_count(s_, instance), 1) << "the hold went with the request";
  ob_clear_instance_ref(s_, &holder);
}

// A posted call's instance counts as alive until it is destroyed; the
// request then runs nothing and still lets its arguments go.
TEST_F(Invocation, APostedCallsInstanceLivesUntilItIsDestroyed) {
  OB_OBJECT_LOCAL* instance = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, k_, nullptr, &instance), 0);
  OB_OBJECT* object = instance;
  EXPECT_FALSE(kvvm::ob::held_instance_alive(s_, object)) << "nothing holds it yet";
  char16_t* text = kvvm::ob::ob_pool_dup_wstring(s_, u"copied", nullptr);
  OT_DATA_NODE str{reinterpret_cast<std::uintptr_t>(text), 0x0C00, OT_STRING};
  ASSERT_EQ(kvvm::ob::post_by_name(s_, cls_, instance, 0, u"ev", 1, &str), 0);
  ob_free_memory(s_, text);
  EXPECT_TRUE(kvvm::ob::held_instance_alive(s_, object));
  object->destroy(0, 1);
  EXPECT_FALSE(kvvm::ob::held_instance_alive(s_, object));

  kvvm::rt::CallSeams calls = kvvm::rt::call_seams();
  calls.instance_alive = kvvm::ob::held_instance_alive;
  const kvvm::rt::CallSeams* previous = kvvm::rt::install_call_seams(&calls);
  int ran = 0;
  for (OB_REQUEST* r = nullptr; s_->requestQueue->nextRequest(0, &r) == 0 && r; ++ran) {
    EXPECT_EQ(r->execute(s_), 0);
    r->Release();
  }
  kvvm::rt::install_call_seams(previous);
  EXPECT_EQ(ran, 1);
}

// A session on groups built against the standard system catalogue, whose
// classes declare no create or destroy routine.
class StandardCatalog : public obtest::ClassTest {
 protected:
  void start_standard(const kvbuild::Group& group) {
    std::string error;
    for (auto [path, g] : {std::pair{kVm, kvbuild::system_type_group()}, std::pair{kLib, group}}) {
      auto w = kvbuild::LibraryWriter::open(path, &error);
      ASSERT_TRUE(w) << error;
      auto b = kvbuild::build_group(g, {}, &error);
      ASSERT_TRUE(b) << error;
      ASSERT_EQ(w->write_group(*b), 0);
    }
    // The system classes' method tables are not bound here.
    seams_.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
  }
};

// The destroy routine of a class that neither its routine table nor a
// compiled ancestor's dispatch table holds answers that nothing is there, on
// every call, the later ones from the answer kept; once the ancestor's
// dispatch table holds it, the ancestor's handler runs.
TEST_F(StandardCatalog, ADestroyRoutineNotThereRunsOnceAnAncestorsTableHoldsIt) {
  ASSERT_NO_FATAL_FAILURE(start_standard(obtest::user_group(u"u_pt", u"nonvisualobject")));
  OB_GROUP_DATA* g = load(kvbuild::compiled_entry_name(u"u_pt", kvbuild::kObjUserObject));
  ASSERT_NE(g, nullptr);
  OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, word(g, u"u_pt"));
  ASSERT_NE(cls, nullptr);
  native_calls().clear();
  OT_DATA_NODE result{};
  for (int round = 0; round < 2; ++round)
    EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls, nullptr, 1, 0, nullptr, &result), 0x00040C51) << round;
  OB_GROUP_DATA* ag = cls->group;
  std::uint16_t aw = cls->ancestor;
  ASSERT_TRUE(ob_class_indirect(s_, &ag, &aw) && ag);
  // Entry 0 is {0, null}; the class's run is entry 1.
  static OB_NATIVE_ENTRY table[2] = {};
  table[1] = {1, &native_handler};
  const OB_CLASS_DESCRIPTOR descriptor{0x4000, 1, 1, 2, 0};
  ASSERT_EQ(ob_set_native_functions(s_, ag, kvvm::ob::type_descriptor(ag, aw), table,
                                    reinterpret_cast<const std::uint8_t*>(&descriptor), nullptr),
            1);
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, cls, nullptr, 1, 0, nullptr, &result), 0);
  ASSERT_EQ(native_calls().size(), 1u);
  EXPECT_EQ(native_calls()[0].session, s_);
  table[1].handler = nullptr;
}

}  // namespace

// A static call that fails raises 20521 only when the failure has not
// raised an error of its own: an exception already pending (an external
// function's 20515, a routine's own error) is the one the script sees.
TEST_F(Invocation, AFailedStaticCallRaisesBadReferenceOnlyWhenNothingIsPending) {
  OB_OBJECT_LOCAL* instance = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, k_, nullptr, &instance), 0);
  seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                            OB_VALUE*) { return static_cast<std::int32_t>(0x80004005u); };
  int pendingObject = 0;
  for (const bool pending : {false, true}) {
    errors().clear();
    kvvm::rt::run_context(s_).pendingException = pending ? &pendingObject : nullptr;
    OT_DATA_NODE result{};
    EXPECT_LT(instance->invokeStatic(nullptr, vtable_id(u"seven"), 0, nullptr, &result), 0);
    EXPECT_EQ(errors(), pending ? std::vector<std::int32_t>{} : std::vector<std::int32_t>{20521}) << pending;
  }
  kvvm::rt::run_context(s_).pendingException = nullptr;
  static_cast<OB_OBJECT*>(instance)->destroy(0, 1);
}
