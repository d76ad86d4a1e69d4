// A copied group against the group it was copied from: its classes'
// functions and events with their code, and its references to global
// functions of other groups, run as the original's do and keep their names,
// prototypes and sources; the copy saved and read again still runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/interp/rtcall.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obgroupsave.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obtypes.h"

namespace {

using kvbuild::Arg;
using kvbuild::Routine;

Routine long_routine(const char16_t* name, const std::string& code) {
  Routine r;
  r.name = name;
  Arg a;
  a.type = u"long";
  a.name = u"a0";
  r.args = {a};
  r.return_type = u"long";
  r.assembly = code;
  return r;
}

// f_twice(a) = 2a, a global function of a function group.
kvbuild::Group twice_group() {
  kvbuild::Group g;
  g.name = u"f_twice";
  g.object_type = kvbuild::kObjFunction;
  kvbuild::Class& k = g.add_class(u"f_twice", u"function_object");
  Routine r = long_routine(
      u"f_twice", "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  r.global_function = true;
  k.routines = {r};
  return g;
}

// plus_one(a) = a + 1 with its script, twice(a) = f_twice(a) through the
// function group, and the event bumped(a) = a + 100.
kvbuild::Group source_group() {
  kvbuild::Group g;
  g.name = u"u_src";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& k = g.add_class(u"u_src", u"userobject");
  Routine plus = long_routine(u"plus_one", ".line 5\nSM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\n"
                                           ".line 6\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  plus.script = u"function long plus_one (long a0)\r\nreturn a0 + 1\r\nend function";
  Routine twice = long_routine(u"twice",
                               "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_FUNC_CLASS module:f_twice class:f_twice\n"
                               "SM_CLASS_CALL vt:f_twice.f_twice 1 0\nSM_POP_N_TIMES 1\nSM_STORE_RETURN_VAL 1\n"
                               "SM_RETURN\n");
  twice.script = u"function long twice (long a0)\r\nreturn f_twice(a0)\r\nend function";
  Routine bumped = long_routine(
      u"bumped", "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 100L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n");
  bumped.event = true;
  bumped.event_id = 0;
  bumped.script = u"event bumped\r\nreturn a0 + 100\r\nend event";
  k.routines = {plus, twice, bumped};
  return g;
}

const char16_t* const kRoutines[] = {u"plus_one", u"twice", u"bumped"};

class CopiedGroup : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    skip_creation_events(true);
    // The method tables of the system classes are not bound here: loading
    // the system type group raises nothing.
    seams_.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    start({twice_group(), source_group()});
    g_ = load(kvbuild::compiled_entry_name(u"u_src", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
  }
  std::uint16_t vtable_id(const char16_t* name) {
    const kvbuild::Group model = source_group();
    const kvbuild::ClassLayout& l = built_[u"u_src"].classes[0];
    for (std::size_t i = 0; i < model.classes[0].routines.size(); ++i) {
      if (model.classes[0].routines[i].name == name) return l.vtable_ids[i];
    }
    return 0xFFFF;
  }
  // The routine run on a new instance of the group's class with a: its result.
  std::int32_t run(OB_GROUP_DATA* g, const char16_t* name, std::int32_t a) {
    const std::uint16_t w = word(g, u"u_src");
    OB_OBJECT* instance = ob_create_obinst(s_, ob_make_class_hndl(g->groupId, w));
    EXPECT_NE(instance, nullptr);
    OB_RUNTIME_CLASS* cls = ob_get_runtime_class(s_, g, w);
    OB_VALUE arg{static_cast<std::uintptr_t>(static_cast<std::uint32_t>(a)), 0x1C00, OT_LONG};
    OB_VALUE result{0, 0x1D01, OT_ANY};
    const std::int32_t hr = kvvm::ob::invoke_routine(s_, cls, instance, vtable_id(name), 1, &arg, &result);
    EXPECT_GE(hr, 0) << std::string(name, name + 3);
    if (instance) ob_destroy_obinst(s_, instance);
    return static_cast<std::int32_t>(result.value);
  }
  // What a routine of the group's class is: its name, whether it is an
  // event, its kind and return type, its arguments' types, passing and
  // names, and its script.
  std::string describe(OB_GROUP_DATA* g, const char16_t* name) {
    const std::uint16_t w = word(g, u"u_src");
    kvvm::rt::RoutineEntry e;
    kvvm::rt::Prototype p;
    if (!kvvm::ob::call_routine_entry(s_, g->groupId, w, vtable_id(name), &e) ||
        !kvvm::ob::call_prototype(s_, g->groupId, w, vtable_id(name), &p)) {
      return "none";
    }
    std::string d = narrow(e.name) + (e.isEvent ? " event " : " function ") + std::to_string(e.kind) + " " +
                    std::to_string(e.returnType) + " (";
    for (std::size_t i = 0; i < p.params.size(); ++i) {
      d += narrow(i < p.names.size() ? p.names[i] : nullptr) + ":" + std::to_string(p.params[i].type) + "/" +
           std::to_string(p.params[i].pass) + " ";
    }
    d += ") ";
    ob_load_group_source(s_, g->groupId);
    std::int32_t flag = 0;
    OB_ROUTINE_ENTRY* r = ob_fetch_routine(kvvm::ob::type_descriptor(g, w), e.codeIndex, &flag);
    if (r && r->source) d += narrow(std::u16string(r->source, r->sourceSize).c_str());
    return d;
  }
  static std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += static_cast<char>(*s);
    return out;
  }

  OB_GROUP_DATA* g_ = nullptr;
};

TEST_F(CopiedGroup, RoutinesRunAndReadAsTheOriginals) {
  const std::uint16_t copy = ob_copy_group(s_, g_->groupId, u"u_twin", kLib);
  ASSERT_NE(copy, OB_NO_GROUP);
  OB_GROUP_DATA* twin = ob_group_data(s_, copy);
  ASSERT_NE(twin, nullptr);
  ASSERT_NE(twin, g_);
  struct Case {
    const char16_t* routine;
    std::int32_t a, result;
  } const cases[] = {{u"plus_one", 41, 42}, {u"twice", 21, 42}, {u"bumped", 5, 105}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.routine, c.routine + 3));
    EXPECT_EQ(run(g_, c.routine, c.a), c.result);
    EXPECT_EQ(run(twin, c.routine, c.a), c.result);
  }
  for (const char16_t* name : kRoutines) {
    const std::string original = describe(g_, name);
    EXPECT_NE(original, "none");
    EXPECT_EQ(describe(twin, name), original);
  }
  EXPECT_NE(describe(g_, u"plus_one").find("return a0 + 1"), std::string::npos);

  // Saved with its sources and read again, the copy still runs them.
  ASSERT_EQ(ob_group_save(s_, copy, kLib, nullptr), 1);
  ASSERT_EQ(ob_save_group_entries(s_, kLib, copy, 1, nullptr), 0u);
  ob_restore_group(s_, copy);
  OB_GROUP_DATA* read = ob_group_data(s_, copy);
  ASSERT_NE(read, nullptr);
  for (const Case& c : cases) EXPECT_EQ(run(read, c.routine, c.a), c.result);
  for (const char16_t* name : kRoutines) EXPECT_EQ(describe(read, name), describe(g_, name));
}

}  // namespace
