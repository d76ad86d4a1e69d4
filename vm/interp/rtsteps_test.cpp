// Routines run in their translated form against the plain loop: class calls
// that keep their resolved target see the groups as they are after every
// change to what the look-ups read, also while the calling routine runs.
#include "vm/interp/rtsteps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rthandlers.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obgroupio.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otargs.h"

namespace {

using kvbuild::Routine;

// The loop translated or plain for a scope.
class Loop {
 public:
  explicit Loop(bool translated) : before_(kvvm::rt::translated_runs()) { kvvm::rt::set_translated_runs(translated); }
  ~Loop() { kvvm::rt::set_translated_runs(before_); }
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

 private:
  bool before_;
};

Routine routine(const char16_t* name, std::string code, std::vector<kvbuild::Local> locals = {}) {
  Routine r;
  r.name = name;
  r.return_type = u"long";
  r.assembly = std::move(code);
  r.locals = std::move(locals);
  return r;
}
kvbuild::Local local(const char16_t* name) {
  kvbuild::Local l;
  l.name = name;
  l.type = u"long";
  return l;
}

// u_app: f answers `value`; runs calls f through one class call site three
// times, an embedded-SQL opcode (the test's hook) after each call, and
// answers the sum; fib(n) recurses through class calls.
kvbuild::Group app_group(int value) {
  kvbuild::Group g = obtest::user_group(u"u_app");
  kvbuild::Class& c = g.classes[0];
  Routine f = routine(u"f", "SM_PUSH_CONST_LONG " + std::to_string(value) + "L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  Routine runs = routine(u"runs",
                         "loop:\n"
                         "SM_PUSH_LOCAL_VAR_LV local:s\n"
                         "SM_PUSH_FUNC_CLASS vt:f class:u_app\n"
                         "SM_CLASS_CALL vt:f 0 0\n"
                         "SM_POP_N_TIMES 0\n"
                         "SM_ADDASSIGN_LONG 0 0\n"
                         "SM_PUSH_CONST_INT 1\n"
                         "SM_DBCOMMIT\n"
                         "SM_PUSH_LOCAL_VAR_LV local:i\n"
                         "SM_INCR_LONG 0 0\n"
                         "SM_PUSH_LOCAL_VAR local:i\n"
                         "SM_PUSH_CONST_LONG 3L\n"
                         "SM_LT_LONG\n"
                         "SM_JUMPTRUE loop\n"
                         "SM_PUSH_LOCAL_VAR local:s\n"
                         "SM_STORE_RETURN_VAL 1\n"
                         "SM_RETURN\n",
                         {local(u"i"), local(u"s")});
  Routine fib = routine(u"fib",
                        "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_LT_LONG\nSM_JUMPFALSE rec\n"
                        "SM_PUSH_LOCAL_VAR local:n\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n"
                        "rec:\nSM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 1L\nSM_SUB_LONG\n"
                        "SM_PUSH_FUNC_CLASS vt:fib class:u_app\nSM_CLASS_CALL vt:fib 1 0\nSM_POP_N_TIMES 1\n"
                        "SM_PUSH_LOCAL_VAR local:n\nSM_PUSH_CONST_LONG 2L\nSM_SUB_LONG\n"
                        "SM_PUSH_FUNC_CLASS vt:fib class:u_app\nSM_CLASS_CALL vt:fib 1 0\nSM_POP_N_TIMES 1\n"
                        "SM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  kvbuild::Arg n;
  n.name = u"n";
  n.type = u"long";
  fib.args = {n};
  c.routines = {f, runs, fib};
  return g;
}

// The test's embedded-SQL opcode: pops its operand and, the first time, runs the change.
std::function<void()>& change() {
  static std::function<void()> c;
  return c;
}
std::uint32_t hook(ob_this*, const std::uint16_t*, ob_this* stack, OT_EXPR_SLOT*, std::int32_t) {
  stack->exprStackTop = static_cast<OT_EXPR_SLOT*>(stack->exprStackTop) - 1;
  if (change()) {
    auto c = std::move(change());
    change() = nullptr;
    c();
  }
  return 1;
}

class KeptCallSites : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kOther = u"Q:\\other.kvd";
  static constexpr const char16_t* kEntry = u"u_app.udo";

  void SetUp() override {
    ClassTest::SetUp();
    kvvm::rt::install_sql_opcodes(hook);
  }
  void TearDown() override {
    kvvm::rt::install_sql_opcodes(nullptr);
    change() = nullptr;
    TearDownSessions();
    ClassTest::TearDown();
  }
  void TearDownSessions() {
    if (twin_) ob_mgr_terminate(twin_);
    twin_ = nullptr;
    if (s_) ob_mgr_terminate(s_);
    s_ = nullptr;
  }
  // A session afresh on the library with f answering 1 (the other library
  // has it answer 2), and a second session of the same list that holds the
  // group too, so that data replaced while a routine of it runs stays until
  // the sessions end.
  void restart() {
    TearDownSessions();
    write(kOther, {app_group(2)});
    start({app_group(1)});
    g_ = load(kEntry);
    ASSERT_NE(g_, nullptr);
    cls_ = ob_get_runtime_class(s_, g_, word(g_, u"u_app"));
    ASSERT_NE(cls_, nullptr);
    twin_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(twin_, list, 1, 0);
    ASSERT_EQ(ob_loader_load_group(twin_, kLib, kEntry, OB_LOCK_UNLOCKED, 0), g_);
  }
  std::int32_t call(const char16_t* name, std::vector<OT_DATA_NODE> args = {}) {
    void* group = g_;
    std::uint16_t cw = word(g_, u"u_app"), id = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, args.data(), static_cast<std::uint32_t>(args.size()), 0, nullptr, &id,
                         nullptr, nullptr, nullptr, nullptr);
    OT_DATA_NODE result{};
    EXPECT_GE(kvvm::ob::invoke_routine(s_, cls_, nullptr, id, static_cast<std::uint32_t>(args.size()),
                                       args.empty() ? nullptr : args.data(), &result),
              0);
    return static_cast<std::int32_t>(result.value);
  }

  OB_GROUP_DATA* g_ = nullptr;
  OB_RUNTIME_CLASS* cls_ = nullptr;
  ob_this* twin_ = nullptr;
};

// Recursion through one class call site: the site's target runs every call
// after the first, with the same results as the plain loop.
TEST_F(KeptCallSites, RecursionThroughAKeptSiteAgreesWithThePlainLoop) {
  restart();
  for (const bool translated : {false, true}) {
    Loop loop(translated);
    for (const int n : {0, 1, 2, 10, 15}) {
      const int expected = n < 2 ? n : n == 2 ? 1 : n == 10 ? 55 : 610;
      EXPECT_EQ(call(u"fib", {{static_cast<std::uint32_t>(n), 0x1D00, OT_LONG}}), expected) << n << " " << translated;
    }
    EXPECT_EQ(s_->callLevel, 0);
  }
}

// A change made while the calling routine runs, between two calls through
// the same site: the second call sees the groups as the plain loop does.
TEST_F(KeptCallSites, ACallAfterAChangeSeesTheGroupsAsTheyAre) {
  const struct {
    const char* what;
    std::function<void()> change;
    int sum;  // with f answering 1 before the change and 2 after
  } cases[] = {
      {"a regenerated class",
       [this] {
         std::uint32_t result = 0;
         OB_GROUP_DATA* fresh = ob_load_group_entry(s_, kOther, kEntry, g_->groupId, &result);
         ASSERT_NE(fresh, nullptr);
         ob_replace_group(s_, g_->groupId, fresh);
         ob_get_runtime_class(s_, fresh, word(fresh, u"u_app"));
       },
       5},
      {"a library list that takes the group from another library",
       [this] {
         const char16_t* list[] = {kOther};
         ob_set_liblist(s_, list, 1, 0);
         OB_GROUP_DATA* g = ob_loader_load_group(s_, kOther, kEntry, OB_LOCK_UNLOCKED, 0);
         ASSERT_NE(g, nullptr);
         ob_get_runtime_class(s_, g, word(g, u"u_app"));
       },
       0},
      {"the class's native function table set (its routines run from the table)",
       [this] {
         void* group = g_;
         std::uint16_t cw = word(g_, u"u_app"), f = 0xFFFF;
         rt_routine_srch_core(s_, &group, &cw, u"f", nullptr, 0, 0, nullptr, &f, nullptr, nullptr, nullptr, nullptr);
         static OB_NATIVE_ENTRY table[2] = {};
         table[1] = {f, [](ob_this* s, std::uint32_t) -> std::int32_t {
                       OT_DATA_NODE r{7, 0x1D00, OT_LONG};
                       ot_set_return_val(s, &r);
                       return 1;
                     }};
         const OB_CLASS_DESCRIPTOR d{0x4000, 1, 1, 2, 0};
         ob_set_native_functions(s_, g_, kvvm::ob::type_descriptor(g_, word(g_, u"u_app")), table,
                                 reinterpret_cast<const std::uint8_t*>(&d), nullptr);
       },
       1 + 7 + 7},
  };
  for (const auto& c : cases) {
    std::int32_t sums[2] = {};
    for (const bool translated : {false, true}) {
      restart();
      Loop loop(translated);
      change() = c.change;
      sums[translated] = call(u"runs");
      EXPECT_EQ(change(), nullptr) << c.what;
    }
    EXPECT_EQ(sums[1], sums[0]) << c.what << ": the translated loop against the plain one";
    if (c.sum) {
      EXPECT_EQ(sums[0], c.sum) << c.what;
    }
    EXPECT_NE(sums[0], 3) << c.what << ": the change is seen at all";
  }
}

}  // namespace
