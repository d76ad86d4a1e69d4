// The compiled create and destroy routines, run as the object manager runs
// them when it creates and destroys instances of the system classes.
#include <algorithm>
#include <array>

#include "vm/objmgr/obobjloc.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"

// A compiled routine answers 0 when it failed and 1 otherwise. A 1 does not mean that all went
// well: it also comes back with an exception left pending, or after a null instance was reported.
extern "C" std::int32_t td_create_datastore(ob_this*, std::uint32_t);
extern "C" std::int32_t td_destroy_datastore(ob_this*, std::uint32_t);
extern "C" std::int32_t td_create_omstorage(ob_this*, std::uint32_t);

namespace {

using tdtest::errors;

// Script and record of the bound method in one. A test sets answer, result and exception before
// the call and reads calls and argc after it. The 99 in argc is a count no test passes, so a 0
// there proves that a call arrived without arguments.
struct Method {
  int calls = 0;
  std::uint32_t argc = 99;
  std::int32_t answer = 1;
  OT_DATA_NODE result{77, 0x1C00, OT_LONG};
  void* exception = nullptr;  // an instance left pending as the exception
} g_method;

// Plants the exception at every call, so a destroy routine that invokes this method makes it
// pending again. With answer 0 it sets no return value.
std::int32_t method(ob_this* s, std::uint32_t argc) {
  ++g_method.calls;
  g_method.argc = argc;
  if (g_method.exception) kvvm::rt::run_context(s).pendingException = g_method.exception;
  if (g_method.answer) ot_set_return_val(s, &g_method.result);
  return g_method.answer;
}

// Patches the runtime class of a system class in place and puts it back afterwards. The patched
// class points into table_, a member of the fixture, so it must be restored before the fixture
// goes.
class CreateDestroy : public tdtest::SystemGroupTest {
 protected:
  void SetUp() override {
    SystemGroupTest::SetUp();
    g_method = {};
  }
  void TearDown() override {
    for (auto& [rc, saved] : saved_) {
      rc->functionTable = saved.first;
      std::memcpy(rc->classDescriptor, saved.second.data(), 18);
    }
    // A destroy routine run late in a test may have made the exception pending again through the
    // method.
    kvvm::rt::run_context(s_).pendingException = nullptr;
    SystemGroupTest::TearDown();
  }
  // Gives a system class a run of its own: its create and destroy routines
  // and, as methods 21 and 22, the test's method.
  void bind(std::uint16_t word, OB_NATIVE_HANDLER create, OB_NATIVE_HANDLER destroy) {
    OB_RUNTIME_CLASS* rc = runtime_class(word);
    ASSERT_NE(rc, nullptr);
    std::array<std::uint8_t, 18> old;
    std::memcpy(old.data(), rc->classDescriptor, 18);
    saved_.emplace_back(rc, std::make_pair(rc->functionTable, old));
    // The fixture has this one table, so a second bind in the same test would change the handlers
    // of the first class too.
    table_ = {{{0, nullptr}, {0, create}, {1, destroy}, {21, &method}, {22, &method}}};
    const OB_CLASS_DESCRIPTOR run{word, 4, 1, 5, 0};
    rc->functionTable = table_.data();
    std::memcpy(rc->classDescriptor, &run, 18);
  }
  // Drops the status of the creation; a failed one shows as null because the pointer starts as
  // null.
  OB_OBJECT_LOCAL* create(std::uint16_t word) {
    OB_OBJECT_LOCAL* instance = nullptr;
    OB_OBJECT_LOCAL::create(s_, system(), word, nullptr, &instance);
    return instance;
  }

  std::array<OB_NATIVE_ENTRY, 5> table_{};
  std::vector<std::pair<OB_RUNTIME_CLASS*, std::pair<void*, std::array<std::uint8_t, 18>>>> saved_;
};

TEST_F(CreateDestroy, TheDataStoreCreateInvokesItsMethodOnceWithoutArguments) {
  bind(0x408B, &td_create_datastore, &td_destroy_datastore);
  OB_OBJECT_LOCAL* instance = create(0x408B);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(g_method.calls, 1);
  EXPECT_EQ(g_method.argc, 0u);
  EXPECT_TRUE(errors().empty());
  void* holder = nullptr;
  // The reference is taken first and the holder filled by hand. Clearing the holder then gives up
  // the only reference, which destroys the instance and brings the count of calls from 1 to 2.
  ob_insert_instance_ref(s_, instance, &holder);
  holder = static_cast<OB_OBJECT*>(instance);
  ob_clear_instance_ref(s_, &holder);
  EXPECT_EQ(g_method.calls, 2) << "the destroy routine invoked method 22";
}

TEST_F(CreateDestroy, AFailedCreateMethodDestroysTheInstance) {
  bind(0x408B, &td_create_datastore, &td_destroy_datastore);
  // Both invocations fail, the one for the create and the one for the destroy; the second still
  // counts.
  g_method.answer = 0;
  EXPECT_EQ(create(0x408B), nullptr);
  EXPECT_EQ(g_method.calls, 2) << "the destroy routine ran when the instance went";
  EXPECT_NE(std::find(errors().begin(), errors().end(), 25015), errors().end())
      << "the failed method left no exception pending";
}

TEST_F(CreateDestroy, TheAssignmentFormStoresTheResultIntoField1) {
  bind(0x4093, &td_create_omstorage, &td_destroy_datastore);
  // One plain result and one null result: the null mark must reach the field as well as the value.
  for (const OT_DATA_NODE given : {OT_DATA_NODE{77, 0x1C00, OT_LONG}, OT_DATA_NODE{0, 0x1C01, OT_LONG}}) {
    g_method.result = given;
    OB_OBJECT_LOCAL* instance = create(0x4093);
    ASSERT_NE(instance, nullptr);
    const OT_DATA_NODE* field = ob_instance_lv(s_, instance, 1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value, given.value);
    EXPECT_EQ(field->style & OT_STYLE_NULL, given.style & OT_STYLE_NULL);
    EXPECT_EQ(ob_object_reference_count(s_, instance), 0) << "the packet's reference went with it";
    // Nothing holds a reference to the instance, so it is destroyed directly instead of by
    // clearing a holder.
    instance->destroy(0, 1);
  }
}

TEST_F(CreateDestroy, AnExceptionInTheAssignmentFormReleasesThePacket) {
  bind(0x4093, &td_create_omstorage, &td_destroy_datastore);
  OB_OBJECT_LOCAL* exception = create(0x4077);
  ASSERT_NE(exception, nullptr);
  g_method.exception = static_cast<OB_OBJECT*>(exception);
  OB_OBJECT_LOCAL* instance = nullptr;
  OB_OBJECT_LOCAL::create(s_, system(), 0x4093, nullptr, &instance);
  ASSERT_NE(instance, nullptr) << "the routine answers 1 with the exception pending";
  EXPECT_EQ(ob_object_reference_count(s_, instance), 0) << "no reference left by the packet";
  EXPECT_EQ(ob_instance_lv(s_, instance, 1)->value, 0u) << "nothing was assigned";
  EXPECT_TRUE(errors().empty());
  // The pending pointer must be gone before the exception instance it names is destroyed.
  kvvm::rt::run_context(s_).pendingException = nullptr;
  instance->destroy(0, 1);
  exception->destroy(0, 1);
}

TEST_F(CreateDestroy, NoCurrentInstanceReportsANullObjectAndInvokesNothing) {
  // The routine is called directly, with no class bound. The call level, group and argument list
  // are noted first, because the early way out must leave them as they were.
  s_->currentInstance = nullptr;
  const std::int32_t level = s_->callLevel;
  void* group = s_->currentGroup;
  void* args = s_->argList;
  EXPECT_EQ(td_create_datastore(s_, 0), 1);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20502});
  EXPECT_EQ(g_method.calls, 0);
  EXPECT_EQ(s_->callLevel, level);
  EXPECT_EQ(s_->currentGroup, group);
  EXPECT_EQ(s_->argList, args);
  // During a halt no exception is raised: the routine fails.
  errors().clear();
  // The same null instance now gives 0 instead of 1, and 25015 follows 20502 in the list.
  s_->haltFlag = 1;
  EXPECT_EQ(td_create_datastore(s_, 0), 0);
  EXPECT_EQ(errors(), (std::vector<std::int32_t>{20502, 25015}));
  s_->haltFlag = 0;
}

}  // namespace
