// Calls and field reads of byte code against loaded groups: object calls by
// index and by name (overloads), class calls of functions, a system method
// of the catalogue reached through its dispatch table, the search under the
// rebind check, field reads by compiled index and by name, expression
// evaluation, engine function calls and the class search of creation.
#include "vm/interp/rtdyncall.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/msgbox.h"
#include "tools/libbuilder/assembler.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtcallinfo.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtevthnd.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

namespace {

using kvbuild::Arg;
using kvbuild::Routine;

Routine routine(const char16_t* name, std::vector<Arg> args, const char* code, const char16_t* ret) {
  Routine r;
  r.name = name;
  r.args = std::move(args);
  for (std::size_t i = 0; i < r.args.size(); ++i) r.args[i].name = std::u16string(u"a") + static_cast<char16_t>(u'0' + i);
  r.return_type = ret;
  r.assembly = code;
  return r;
}
Arg arg(const char16_t* type) {
  Arg a;
  a.type = type;
  return a;
}

Arg array_arg(const char16_t* type) {
  Arg a = arg(type);
  a.array = kvbuild::ArrayBounds{false, {}};
  return a;
}

constexpr const char* kReturnTop = "SM_STORE_RETURN_VAL 1\nSM_RETURN\n";

// u_calc: two overloads of twice, a function add, a routine taking an
// object, a field. u_main: the routines that call them.
kvbuild::Group app_group() {
  kvbuild::Group g;
  g.name = u"u_app";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& calc = g.add_class(u"u_calc", u"userobject");
  kvbuild::Field count;
  count.name = u"count";
  count.type = u"long";
  count.value = 11;
  calc.fields = {count};
  calc.routines = {
      routine(u"twice", {arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"twice", {arg(u"string")}, "SM_PUSH_CONST_STRING gstr:\"text\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"string"),
      routine(u"add", {arg(u"long"), arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_LOCAL_VAR local:a1\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"takes", {arg(u"u_calc")}, "SM_PUSH_CONST_LONG 5L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      routine(u"of_add", {arg(u"long"), arg(u"string")}, "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"integer"),
      routine(u"items", {array_arg(u"long")}, "SM_PUSH_CONST_LONG 9L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      // Values returned straight from the routine's own argument or local,
      // and one copied first as compiled code does.
      routine(u"echo", {arg(u"string")}, (std::string("SM_PUSH_LOCAL_VAR local:a0\n") + kReturnTop).c_str(),
              u"string"),
      routine(u"echo_blob", {arg(u"blob")}, (std::string("SM_PUSH_LOCAL_VAR local:a0\n") + kReturnTop).c_str(),
              u"blob"),
      routine(u"echo_copied", {arg(u"string")},
              (std::string("SM_PUSH_LOCAL_VAR local:a0\nSM_COPY_LVALUE_STRING 1\n") + kReturnTop).c_str(), u"string"),
  };
  Routine kept = routine(u"echo_local", {arg(u"string")},
                         (std::string("SM_PUSH_LOCAL_VAR_LV local:t\nSM_PUSH_LOCAL_VAR local:a0\n"
                                      "SM_COPY_LVALUE_STRING 1\nSM_ASSIGN_STRING 0\n"
                                      "SM_PUSH_LOCAL_VAR local:t\n") +
                          kReturnTop)
                             .c_str(),
                         u"string");
  kvbuild::Local t;
  t.name = u"t";
  t.type = u"string";
  kept.locals = {t};
  calc.routines.push_back(kept);
  kvbuild::Class& main = g.add_class(u"u_main", u"userobject");
  // Each caller gets the u_calc object as its argument.
  std::string byLong = "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 21L\n"
                       "SM_DOTFUNCCALL gcall:\"u_calc.twice\" 1 2\nSM_POP_N_TIMES 2\n";
  std::string byText = "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_STRING gstr:\"x\"\n"
                       "SM_DOTFUNCCALL gcall:\"u_calc.twice\" 1 2\nSM_POP_N_TIMES 2\n";
  std::string function = "SM_PUSH_CONST_LONG 2L\nSM_PUSH_CONST_LONG 3L\nSM_PUSH_FUNC_CLASS vt:add class:u_main\n"
                         "SM_CLASS_CALL vt:add 2 0\nSM_POP_N_TIMES 2\n";
  std::string system = "SM_PUSH_LOCAL_VAR local:a0\nSM_DOTFUNCCALL gcall:\"u_calc.classname\" 0 0\nSM_POP_N_TIMES 1\n";
  std::string nullArg = "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_LOCAL_VAR local:o\n"
                        "SM_DOTFUNCCALL gcall:\"u_calc.takes\" 1 0\nSM_POP_N_TIMES 2\n";
  Routine withNull = routine(u"null_arg", {arg(u"u_calc")}, (nullArg + kReturnTop).c_str(), u"long");
  kvbuild::Local o;
  o.name = u"o";
  o.type = u"u_main";  // a null object of another class still matches
  withNull.locals = {o};
  main.routines = {
      routine(u"by_long", {arg(u"u_calc")}, (byLong + kReturnTop).c_str(), u"long"),
      routine(u"by_text", {arg(u"u_calc")}, (byText + kReturnTop).c_str(), u"string"),
      // Static calls: the argument types name the overload.
      routine(u"static_text", {arg(u"u_calc")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_STRING gstr:\"x\"\n"
              "SM_DOTFUNCCALL gcall:\"u_calc.twice(string)\" 1 0\nSM_POP_N_TIMES 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"string"),
      routine(u"static_long", {arg(u"u_calc")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 4L\n"
              "SM_DOTFUNCCALL gcall:\"u_calc.twice( long )\" 1 0\nSM_POP_N_TIMES 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"function", {arg(u"u_calc")}, (function + kReturnTop).c_str(), u"long"),
      routine(u"system", {arg(u"u_calc")}, (system + kReturnTop).c_str(), u"string"),
      // The called text joined with a constant: the pop after the
      // concatenation drops both operands and pushes the joined text.
      routine(u"joined", {arg(u"u_calc")},
              (byText + "SM_PUSH_CONST_STRING gstr:\" twice!\"\nSM_CAT_STRING\nSM_POP_POP\n" + kReturnTop).c_str(),
              u"string"),
      withNull,
      // A caller that frees the call's result, and one that frees a
      // constant it pushed: neither frees the constant pool's text.
      routine(u"discarded", {arg(u"u_calc")}, (byText + "SM_FREE\nSM_PUSH_CONST_LONG 1L\n" + kReturnTop).c_str(),
              u"long"),
      routine(u"constant_freed", {arg(u"u_calc")},
              "SM_PUSH_CONST_STRING gstr:\"x\"\nSM_FREE\nSM_PUSH_CONST_LONG 1L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"scalar_for_array", {arg(u"u_calc")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 3L\nSM_DOTFUNCCALL gcall:\"u_calc.items\" 1 2\n"
              "SM_POP_N_TIMES 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"wrong_type", {arg(u"u_calc")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 3L\nSM_DOTFUNCCALL gcall:\"u_calc.takes\" 1 0\n"
              "SM_POP_N_TIMES 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"add", {arg(u"long"), arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_LOCAL_VAR local:a1\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
  };
  return g;
}

// A class of another group with two fields.
kvbuild::Group lib_group() {
  kvbuild::Group g;
  g.name = u"u_lib";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& rec = g.add_class(u"u_rec", u"userobject");
  kvbuild::Field first, count;
  first.name = u"first";
  first.type = u"long";
  first.value = 1;
  count.name = u"count";
  count.type = u"long";
  count.value = 11;
  rec.fields = {first, count};
  return g;
}

// The system method of the root class, as its compiled class answers it.
std::int32_t classname_handler(ob_this* s, std::uint32_t) {
  OT_DATA_NODE r{ot_word(kvvm::ot::dup_string(s, u"handled")), 0x0D00, OT_STRING};
  ot_set_return_val(s, &r);
  return 1;
}

class DynamicCalls : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    skip_creation_events(true);
    errors().clear();
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { errors().push_back(id); };
    // The interpreter's errors are recorded too; a raised error stops the run.
    static kvvm::rt::Seams rt = kvvm::rt::default_seams();
    rt.raise_error = [](ob_this*, std::int32_t id) {
      errors().push_back(id);
      return 0;
    };
    previousRt_ = kvvm::rt::install_seams(&rt);
    start({app_group(), lib_group()});
    errors().clear();  // the system group's method tables are not bound here
    g_ = load(kvbuild::compiled_entry_name(u"u_app", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    calc_ = word(g_, u"u_calc");
    main_ = word(g_, u"u_main");
    ASSERT_NE(ob_get_runtime_class(s_, g_, calc_), nullptr);
    mainClass_ = ob_get_runtime_class(s_, g_, main_);
    ASSERT_NE(mainClass_, nullptr);
    ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g_, calc_, nullptr, &calc_object_), 0);
    calcNode_ = {ot_word(static_cast<OB_OBJECT*>(calc_object_)), 0x0D00, calc_};
    // A variable of the test holds the object.
    holder_ = static_cast<OB_OBJECT*>(calc_object_);
    ob_insert_instance_ref(s_, static_cast<OB_OBJECT*>(calc_object_), &holder_);
    skip_creation_events(false);
  }
  void TearDown() override {
    skip_creation_events(true);
    if (holder_) ob_clear_instance_ref(s_, &holder_);
    kvvm::rt::install_seams(previousRt_);
    ClassTest::TearDown();
  }
  // The routine id of a routine of a class, found by name and arguments.
  std::uint16_t routine_id(std::uint16_t cls, const char16_t* name, OT_DATA_NODE* args = nullptr,
                           std::uint32_t count = 0) {
    void* group = g_;
    std::uint16_t cw = cls, routine = 0xFFFF;
    rt_routine_srch_core(s_, &group, &cw, name, args, count, 0, nullptr, &routine, nullptr, nullptr, nullptr, nullptr);
    return routine;
  }
  static std::vector<std::int32_t>& errors() {
    static std::vector<std::int32_t> e;
    return e;
  }
  std::uint16_t vtable_id(const char16_t* cls, const char16_t* name) {
    const kvbuild::Group model = app_group();
    for (const kvbuild::ClassLayout& l : built_[u"u_app"].classes) {
      if (l.name != cls) continue;
      for (const kvbuild::Class& c : model.classes) {
        if (c.name != cls) continue;
        for (std::size_t i = 0; i < c.routines.size(); ++i) {
          if (c.routines[i].name == name) return l.vtable_ids[i];
        }
      }
    }
    return 0xFFFF;
  }
  // Runs a routine of u_main with the u_calc object as its argument.
  OT_DATA_NODE call_main(const char16_t* name) {
    OT_DATA_NODE arg = calcNode_, result{};
    const std::int32_t hr =
        kvvm::ob::invoke_routine(s_, mainClass_, nullptr, vtable_id(u"u_main", name), 1, &arg, &result);
    EXPECT_GE(hr, 0) << std::string(name, name + std::char_traits<char16_t>::length(name));
    return result;
  }

  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t calc_ = OB_NO_CLASS, main_ = OB_NO_CLASS;
  OB_RUNTIME_CLASS* mainClass_ = nullptr;
  OB_OBJECT_LOCAL* calc_object_ = nullptr;
  OT_DATA_NODE calcNode_{};
  void* holder_ = nullptr;
  const kvvm::rt::Seams* previousRt_ = nullptr;
};

std::u16string text_of(const OT_DATA_NODE& n) {
  const auto* t = ot_ptr<char16_t>(&n);
  return t ? std::u16string(t) : std::u16string(u"<null>");
}

// An assembled application: a dynamic call picks the overload by the
// argument's type, a class call runs a function without instance, a system
// method of the catalogue runs its compiled class's handler; each result
// comes back through the pop opcode that follows the call.
TEST_F(DynamicCalls, AssembledCallsReturnTheirValues) {
  // The class's dispatch table answers the root class's classname.
  static OB_NATIVE_ENTRY table[2] = {};
  const std::uint16_t classname = routine_id(calc_, u"classname");
  ASSERT_NE(classname, 0xFFFF);
  table[1] = {classname, &classname_handler};
  const OB_CLASS_DESCRIPTOR descriptor{0x4000, 1, 1, 2, 0};
  ASSERT_EQ(ob_set_native_functions(s_, g_, kvvm::ob::type_descriptor(g_, calc_), table,
                                    reinterpret_cast<const std::uint8_t*>(&descriptor), nullptr),
            1);

  OT_DATA_NODE r = call_main(u"by_long");
  EXPECT_EQ(r.type, OT_LONG);
  EXPECT_EQ(static_cast<std::int32_t>(r.value), 42);
  r = call_main(u"by_text");
  EXPECT_EQ(text_of(r), u"text");
  rtDataFree(s_, &r);
  r = call_main(u"static_text");
  EXPECT_EQ(text_of(r), u"text");
  rtDataFree(s_, &r);
  r = call_main(u"static_long");
  EXPECT_EQ(static_cast<std::int32_t>(r.value), 8);
  r = call_main(u"function");
  EXPECT_EQ(static_cast<std::int32_t>(r.value), 5);
  r = call_main(u"system");
  EXPECT_EQ(text_of(r), u"handled");
  rtDataFree(s_, &r);
  r = call_main(u"joined");
  EXPECT_EQ(r.type, OT_STRING);
  EXPECT_EQ(text_of(r), u"text twice!");
  rtDataFree(s_, &r);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(s_->callLevel, 0);
  table[1].handler = nullptr;
}

// An object whose calls go to another session: it answers in the call's
// result, three times its argument.
class Foreign final : public OB_OBJECT {
 public:
  explicit Foreign(OB_RUNTIME_CLASS* cls) : cls_(cls) {}
  std::int32_t getClassRef(OB_RUNTIME_CLASS** out) override {
    *out = cls_;
    return 0;
  }
  std::int32_t isForeign() override { return 1; }
  std::int32_t invokeStatic(OB_RUNTIME_CLASS*, std::uint16_t, std::uint32_t n, OT_DATA_NODE* args,
                            OT_DATA_NODE* result) override {
    ++calls;
    *result = {n == 1 ? args[0].value * 3 : 0, 0x1D00, OT_LONG};
    return 0;
  }
  std::int32_t invokeDynamic(OB_RUNTIME_CLASS* cls, std::int32_t, const char16_t*, std::uint32_t n,
                             OT_DATA_NODE* args, OT_DATA_NODE* result) override {
    return invokeStatic(cls, 0, n, args, result);
  }
  int calls = 0;

 private:
  OB_RUNTIME_CLASS* cls_;
};

// A foreign object's answer is the value of the script's call, as a
// routine's return value is.
TEST_F(DynamicCalls, AForeignObjectsAnswerIsTheValueOfTheCall) {
  Foreign remote(ob_get_runtime_class(s_, g_, calc_));
  for (const char16_t* caller : {u"static_long", u"by_long"}) {
    OT_DATA_NODE arg{ot_word(static_cast<OB_OBJECT*>(&remote)), 0x0D00, calc_}, result{};
    ASSERT_GE(kvvm::ob::invoke_routine(s_, mainClass_, nullptr, vtable_id(u"u_main", caller), 1, &arg, &result), 0);
    EXPECT_EQ(result.type, OT_LONG);
    EXPECT_EQ(static_cast<std::int32_t>(result.value), caller == std::u16string(u"by_long") ? 63 : 12);
  }
  EXPECT_EQ(remote.calls, 2);
  EXPECT_TRUE(errors().empty());
}

// A routine's constant text comes back as the receiver's own copy, which
// the caller frees; the free opcodes leave the constant pool's texts alone.
TEST_F(DynamicCalls, FreedResultsAndConstantsLeaveThePoolWhole) {
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(static_cast<std::int32_t>(call_main(u"discarded").value), 1);
    EXPECT_EQ(static_cast<std::int32_t>(call_main(u"constant_freed").value), 1);
    OT_DATA_NODE r = call_main(u"by_text");
    EXPECT_EQ(text_of(r), u"text") << "round " << round;
    rtDataFree(s_, &r);
  }
  EXPECT_TRUE(errors().empty());
}

// A routine that returns its own argument or local variable straight from
// the variable gives the caller a value of its own, since the routine's end
// frees its variables; the copy that compiled code makes first is not copied
// again (the leak check holds both).
TEST_F(DynamicCalls, ValuesReturnedFromTheRoutinesOwnVariablesOutliveIt) {
  OB_RUNTIME_CLASS* calcClass = ob_get_runtime_class(s_, g_, calc_);
  auto call = [&](const char16_t* name, OT_DATA_NODE arg) {
    OT_DATA_NODE result{};
    EXPECT_GE(kvvm::ob::invoke_routine(s_, calcClass, static_cast<OB_OBJECT*>(calc_object_),
                                       vtable_id(u"u_calc", name), 1, &arg, &result),
              0);
    return result;
  };
  for (const char16_t* name : {u"echo", u"echo_local", u"echo_copied"}) {
    OT_DATA_NODE arg{ot_word(ob_dup_string(s_, u"kept")), 0x0D00, OT_STRING};
    OT_DATA_NODE r = call(name, arg);
    EXPECT_EQ(r.type, OT_STRING);
    EXPECT_NE(r.value, arg.value);
    EXPECT_EQ(text_of(r), u"kept");
    rtDataFree(s_, &r);
    EXPECT_EQ(text_of(arg), u"kept");
    rtDataFree(s_, &arg);
  }
  const unsigned char bytes[] = {3, 0, 0, 0, 'a', 'b', 'c'};
  OT_DATA_NODE blob{ot_word(kvvm::ot::dup_blob(s_, bytes)), 0x0D00, OT_BLOB};
  OT_DATA_NODE r = call(u"echo_blob", blob);
  ASSERT_NE(r.value, 0u);
  EXPECT_NE(r.value, blob.value);
  EXPECT_EQ(std::memcmp(ot_ptr<void>(&r), bytes, sizeof bytes), 0);
  rtDataFree(s_, &r);
  rtDataFree(s_, &blob);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(s_->callLevel, 0);
}

// Under the rebind check a call into a class whose group is newer than the
// caller's references is searched by name and argument types: a long for
// an object parameter is refused with the search's error, where the compiled
// index would have run the routine; a null object of another class matches
// the object parameter.
TEST_F(DynamicCalls, RebindSearchesCallsIntoNewerClasses) {
  EXPECT_EQ(static_cast<std::int32_t>(call_main(u"wrong_type").value), 5);  // by the compiled index
  EXPECT_TRUE(errors().empty());
  g_->secondStamp = 1;
  g_->changeTime = 2;
  kvvm::ob::lookups_changed();  // the call site of wrong_type kept the compiled index's answer
  OT_DATA_NODE arg = calcNode_, result{};
  EXPECT_LT(kvvm::ob::invoke_routine(s_, mainClass_, nullptr, vtable_id(u"u_main", u"wrong_type"), 1, &arg, &result),
            0);
  ASSERT_FALSE(errors().empty());
  EXPECT_EQ(errors()[0], 20521);
  errors().clear();
  EXPECT_EQ(static_cast<std::int32_t>(call_main(u"null_arg").value), 5);
  EXPECT_TRUE(errors().empty());
  // Without the check the compiled index is trusted again.
  kvvm::rt::set_rebind_check(s_, false);
  EXPECT_EQ(static_cast<std::int32_t>(call_main(u"wrong_type").value), 5);
  EXPECT_TRUE(errors().empty());
}

// A dynamic call refuses a single value for an array parameter of the same
// simple type.
TEST_F(DynamicCalls, DynamicCallRefusesAScalarForAnArray) {
  OT_DATA_NODE arg = calcNode_, result{};
  EXPECT_LT(
      kvvm::ob::invoke_routine(s_, mainClass_, nullptr, vtable_id(u"u_main", u"scalar_for_array"), 1, &arg, &result), 0);
  EXPECT_FALSE(errors().empty());
}

// A search the object's class cannot satisfy raises the error of its
// failure code and makes no call.
TEST_F(DynamicCalls, TheSharedSearchReportsItsFailureCode) {
  void* group = g_;
  std::uint16_t cw = calc_, routine = 0xFFFF;
  std::int32_t script = -1, failure = -1;
  OT_DATA_NODE l{21, 0x1D00, OT_LONG};
  ASSERT_EQ(rt_routine_srch_core(s_, &group, &cw, u"twice", &l, 1, 0, nullptr, &routine, nullptr, &script, &failure,
                                 nullptr),
            1);
  EXPECT_EQ(routine, vtable_id(u"u_calc", u"twice"));
  EXPECT_EQ(script, 1);
  EXPECT_EQ(failure, 0);
  EXPECT_EQ(group, g_);
  EXPECT_EQ(rt_routine_srch_core(s_, &group, &cw, u"add", &l, 1, 0, nullptr, &routine, nullptr, &script, &failure,
                                 nullptr),
            0);
  EXPECT_EQ(kvvm::rt::search_failure_message(failure), 20584);
  EXPECT_EQ(script, 0);
  EXPECT_EQ(rt_routine_srch_core(s_, &group, &cw, u"nothing", &l, 1, 0, nullptr, &routine, nullptr, &script,
                                 &failure, nullptr),
            0);
  EXPECT_EQ(kvvm::rt::search_failure_message(failure), 20521);
}

// Field reads of code compiled against the class: by the constant's index
// while the class was not regenerated (the constant is then marked
// resolved), by name when its group is newer than the caller's references.
TEST_F(DynamicCalls, FieldReadByIndexOrByNameUnderRebind) {
  OB_GROUP_DATA* lib = load(kvbuild::compiled_entry_name(u"u_lib", kvbuild::kObjUserObject));
  ASSERT_NE(lib, nullptr);
  const std::uint16_t rec = word(lib, u"u_rec");
  OB_OBJECT_LOCAL* object = nullptr;
  skip_creation_events(true);
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, lib, rec, nullptr, &object), 0);
  skip_creation_events(false);
  void* holder = static_cast<OB_OBJECT*>(object);
  ob_insert_instance_ref(s_, static_cast<OB_OBJECT*>(object), &holder);
  const OT_DATA_NODE objectNode{ot_word(static_cast<OB_OBJECT*>(object)), 0x0D00, rec};
  OB_GROUP_DATA* fg = lib;
  std::uint16_t fw = rec, type = 0, flags = 0;
  std::int32_t isArray = 0, status = 0;
  const std::uint16_t count = ob_type_field_ref(s_, &fg, &fw, u"count", g_, main_, &type, &isArray, &flags, &status);
  ASSERT_NE(count, OB_NO_INDEX);
  ASSERT_GT(count, 0);
  const std::uint32_t name = ob_set_const(s_, g_, u"count", 0, 1, sizeof u"count");
  struct FieldConstant {
    std::uint32_t nameRef;
    std::uint16_t index;
    std::uint16_t pad;
  };
  // A stale compiled index: the field before it.
  const FieldConstant k{name, static_cast<std::uint16_t>(count - 1), 0};
  const std::uint32_t ref = ob_set_const(s_, g_, &k, 1, 4, sizeof k);
  auto* constant = static_cast<FieldConstant*>(ob_get_const(s_, g_, ref));
  ASSERT_NE(constant, nullptr);

  // A stack for the opcode, in the group of u_main's code.
  kvvm::rt::PcodeBlock none{};
  none.maxStack = 8;
  ASSERT_EQ(rt_run_pcode(s_, kvvm::ob::type_descriptor(g_, main_), &none), 0);
  ob_push_curr_group(s_, g_);
  kvvm::rt::run_context(s_).currClass = static_cast<std::uint32_t>(g_->groupId) | (std::uint32_t{main_} << 16);
  auto read = [&]() -> OT_DATA_NODE {
    auto* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackBase);
    t[0] = {};
    t[0].node = objectNode;
    t[1] = {};
    t[1].node = {ref, 0, OT_NO_TYPE};
    s_->exprStackTop = t + 2;
    const std::uint16_t ins[2] = {39, 0};
    OT_EXPR_SLOT result{};
    EXPECT_EQ(kvvm::rt::call_opcode(39, s_, ins, s_, &result), 1u);
    EXPECT_EQ(kvvm::rt::stack_depth(s_), 1u);
    s_->exprStackTop = t;
    return t[0].node;
  };

  g_->secondStamp = 1;
  lib->changeTime = 2;
  kvvm::ob::lookups_changed();
  s_->runtimeSwitch = 0;
  EXPECT_EQ(static_cast<std::int32_t>(read().value), 11);  // found by name
  EXPECT_EQ(constant->nameRef, name);                       // not remembered without the runtime setting
  s_->runtimeSwitch = 1;
  EXPECT_EQ(static_cast<std::int32_t>(read().value), 11);
  EXPECT_EQ(constant->nameRef, 0xFFFFu);  // remembered: the index found, the name no longer consulted
  EXPECT_EQ(constant->index, count);
  EXPECT_EQ(static_cast<std::int32_t>(read().value), 11);
  s_->runtimeSwitch = 0;
  *constant = {name, static_cast<std::uint16_t>(count - 1), 0};

  lib->changeTime = 1;
  kvvm::ob::lookups_changed();
  EXPECT_EQ(static_cast<std::int32_t>(read().value), 1);  // the compiled index, trusted
  EXPECT_EQ(constant->nameRef, 0xFFFFu);                   // and marked resolved: no second check
  lib->changeTime = 2;
  kvvm::ob::lookups_changed();
  EXPECT_EQ(static_cast<std::int32_t>(read().value), 1);
  EXPECT_TRUE(errors().empty());
  ob_pop_curr_group(s_, 1);
  skip_creation_events(true);
  ob_clear_instance_ref(s_, &holder);
}

// Objects created by a class name of a constant, by a class word of the
// current group and by a name on the stack: each pushed with its class's group.
TEST_F(DynamicCalls, CreateByNameByClassWordAndFromAText) {
  kvvm::rt::PcodeBlock none{};
  none.maxStack = 8;
  ASSERT_EQ(rt_run_pcode(s_, kvvm::ob::type_descriptor(g_, main_), &none), 0);
  ob_push_curr_group(s_, g_);
  void* savedInstance = s_->currentInstance;
  s_->currentInstance = calc_object_;
  skip_creation_events(true);
  const std::uint32_t name = ob_set_const(s_, g_, u"u_calc", 0, 1, sizeof u"u_calc");
  struct {
    std::uint32_t nameRef;
    std::uint16_t classWord;
    std::uint16_t pad;
  } k{name, calc_, 0};
  const std::uint32_t ref = ob_set_const(s_, g_, &k, 1, 4, sizeof k);
  auto* base = static_cast<OT_EXPR_SLOT*>(s_->exprStackBase);
  OT_EXPR_SLOT result{};
  for (std::uint16_t op : {45, 365, 456}) {
    SCOPED_TRACE(op);
    s_->exprStackTop = base;
    std::vector<std::uint16_t> ins{op, static_cast<std::uint16_t>(ref), static_cast<std::uint16_t>(ref >> 16)};
    if (op == 456) {
      base[0] = {};
      base[0].node = {ot_word(kvvm::ot::dup_string(s_, u"u_calc")), 0x0D00, OT_STRING};
      s_->exprStackTop = base + 1;
      ins = {op, 1};
    }
    ASSERT_EQ(kvvm::rt::call_opcode(op, s_, ins.data(), s_, &result), 1u);
    ASSERT_EQ(kvvm::rt::stack_depth(s_), 1u);
    auto* made = ot_ptr<OB_OBJECT>(&base[0].node);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(base[0].groupId, g_->groupId);
    OB_RUNTIME_CLASS* rc = nullptr;
    ASSERT_GE(made->getClassRef(&rc), 0);
    EXPECT_EQ(rc->classWord, calc_);
    made->destroy(0, 1);
  }
  s_->exprStackTop = base;
  s_->currentInstance = savedInstance;
  ob_pop_curr_group(s_, 1);
  EXPECT_TRUE(errors().empty());
}

// The session's class look-up (the library and the system type group) knows
// none of the exception classes: an error raised there cannot become an
// exception object, and is reported as one that nobody handles (the default
// box with its number and text, the session halted) instead of being lost.
TEST_F(DynamicCalls, AnErrorThatCannotBecomeAnExceptionIsReported) {
  void* probe = nullptr;
  ASSERT_EQ(rt_create_obinst(s_, u"RuntimeError", &probe), 0) << "the look-up knows no RuntimeError";
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(_rt_formatted_error(s_, 20514, u"kvvm.dll"), 0);
  EXPECT_EQ(kvvm::rt::run_context(s_).pendingException, nullptr);
  const std::vector<kvp::usr::MessageBoxRecord> boxes = kvp::usr::message_box_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, u"Kyvanestrand application execution error (R0014)");
  EXPECT_EQ(boxes[0].text.rfind(u"Application terminated.\n\nError: ", 0), 0u);
  EXPECT_NE(boxes[0].text.find(u" at line 0 in function"), std::u16string::npos) << "with its place";
  EXPECT_EQ(s_->haltFlag, 1);
  s_->haltFlag = 0;
}

// A compiled expression's value comes back popped; a double no longer lies
// in the stack's room.
TEST_F(DynamicCalls, ExpressionValuesLeaveTheStack) {
  const double d = 2.5;
  const std::uint32_t ref = ob_set_const(s_, g_, &d, 4, 1, sizeof d);
  std::string error;
  auto code = kvbuild::assemble("SM_PUSH_CONST_DOUBLE " + std::to_string(ref) + "L\n", nullptr, &error);
  ASSERT_TRUE(code) << error;
  kvvm::rt::PcodeBlock block{};
  block.code = code->code.data();
  block.codeSize = static_cast<std::uint16_t>(code->code.size() * 2);
  block.codeUsed = block.codeSize;
  block.maxStack = 4;
  OT_DATA_NODE out{};
  OT_EXPR_SLOT* slot = ot_eval_expr(s_, g_, kvvm::ob::type_descriptor(g_, main_), &block, &out);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(out.type, OT_DOUBLE);
  EXPECT_NE(out.value, ot_word(slot->room));
  EXPECT_EQ(ot_storage(&out), OT_STORE_POINTER);
  EXPECT_EQ(*ot_ptr<double>(&out), 2.5);
  EXPECT_EQ(kvvm::rt::stack_depth(s_), 0u);
  EXPECT_EQ(s_->callLevel, 0);
  rtDataFree(s_, &out);
}

// An engine expression calls a script function: its arguments are copies of
// the engine's values, the result a record the engine may keep.
TEST_F(DynamicCalls, EngineFunctionCallsCopyArgumentsAndResult) {
  const std::int32_t a = 40, b = 2;
  const std::uint16_t types[2] = {OT_LONG, OT_LONG};
  const OT_FUNC_DESCRIPTOR d{2, types, vtable_id(u"u_main", u"add"), g_->groupId, main_};
  void* values[2] = {const_cast<std::int32_t*>(&a), const_cast<std::int32_t*>(&b)};
  OT_DATA_NODE* r = ot_func_call(s_, &d, values);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<std::int32_t>(r->value), 42);
  // A routine that is not there fails the expression.
  const OT_FUNC_DESCRIPTOR missing{0, nullptr, 0x7FFF, g_->groupId, main_};
  EXPECT_EQ(ot_func_call(s_, &missing, nullptr), nullptr);
}

// The class of an object created by name: a class of the group, or 0xC000
// when the name names none any more.
TEST_F(DynamicCalls, NewClassSearch) {
  void* group = nullptr;
  std::uint16_t cw = 0;
  EXPECT_EQ(ot_find_new_class(s_, g_, main_, u"u_calc", &group, &cw), 1);
  EXPECT_EQ(cw, calc_);
  EXPECT_EQ(group, g_);
  EXPECT_EQ(ot_find_new_class(s_, g_, main_, u"u_gone", &group, &cw), 1);
  EXPECT_EQ(cw, OB_NO_CLASS);
}

// An executable compiled to machine code runs its routines from the class's
// native function table, with the session and the argument count; a routine
// the table lacks runs nothing (an event) or fails (a function); a halted
// session runs nothing.
std::vector<std::uint32_t>& machine_calls() {
  static std::vector<std::uint32_t> v;
  return v;
}
std::int32_t machine_twice(ob_this* s, std::uint32_t count) {
  machine_calls().push_back(count);
  OT_DATA_NODE r{84, 0x1D00, OT_LONG};
  ot_set_return_val(s, &r);
  return 1;
}

TEST_F(DynamicCalls, MachineCodeRunsFromTheNativeTable) {
  machine_calls().clear();
  const std::uint16_t twice = vtable_id(u"u_calc", u"twice");
  static OB_NATIVE_ENTRY table[2] = {};
  table[1] = {twice, &machine_twice};
  const OB_CLASS_DESCRIPTOR descriptor{0x4000, 1, 1, 2, 0};
  ASSERT_EQ(ob_set_native_functions(s_, g_, kvvm::ob::type_descriptor(g_, calc_), table,
                                    reinterpret_cast<const std::uint8_t*>(&descriptor), nullptr),
            1);
  s_->executableKind = 1;
  const RT_CALL_TARGET target{ob_make_class_hndl(g_->groupId, calc_), calc_object_, 2, 0};
  OT_DATA_NODE l{21, 0x1D00, OT_LONG};
  EXPECT_EQ(rtRoutineExec(s_, target, &l, 1, twice, 0, 0), RT_CALL_RAN);
  EXPECT_EQ(machine_calls(), std::vector<std::uint32_t>{1});
  EXPECT_EQ(rtReturnValGet(s_)->value, 84u);
  // Routines without an entry: a function fails, an event runs nothing.
  EXPECT_EQ(rtRoutineExec(s_, target, nullptr, 0, vtable_id(u"u_calc", u"add"), 0, 0), RT_CALL_FAILED);
  EXPECT_EQ(rtRoutineExec(s_, target, nullptr, 0, vtable_id(u"u_calc", u"add"), 1, 0), RT_CALL_NOTHING);
  // A halt that is not under way as a halting run stops the call.
  s_->haltFlag = 1;
  kvvm::rt::run_context(s_).halting = 0;
  EXPECT_EQ(rtRoutineExec(s_, target, &l, 1, twice, 0, 0), RT_CALL_RAN);  // the call clears the halt for itself
  EXPECT_EQ(machine_calls().size(), 2u);
  s_->haltFlag = 0;
  s_->executableKind = 0;
  table[1].handler = nullptr;
}

// What a component host hands in for its session.
class Sessions : public OB_SESSION_PROVIDER {
 public:
  explicit Sessions(ob_this* s) : s_(s) {}
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return kvp::E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  ob_this* session() override { return s_; }

 private:
  ob_this* s_;
};

// Descriptions for component calls: a signature passed with the name picks
// the routine and is decoded for the search; the second request is answered
// from the cache; a name alone must name one routine.
TEST_F(DynamicCalls, MethodAndFieldDescriptionsAreCached) {
  auto* info = new OBClassCallInfo(ob_make_class_hndl(g_->groupId, calc_), 7);
  info->AddRef();
  Sessions sessions(s_);
  auto* object = static_cast<OB_OBJECT*>(calc_object_);
  OB_METHOD_DESCRIPTION* m = nullptr;
  ASSERT_EQ(info->GetMethodDescription(u"of_add__ILS", &sessions, object, &m), 0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::u16string(m->name), u"of_add__ILS");
  EXPECT_EQ(m->routine, vtable_id(u"u_calc", u"of_add"));
  EXPECT_EQ(m->returnType, OT_INTEGER);
  ASSERT_EQ(m->argCount, 2u);
  EXPECT_EQ(m->args[0].type, OT_LONG);
  EXPECT_EQ(m->args[1].type, OT_STRING);
  OB_METHOD_DESCRIPTION* again = nullptr;
  ASSERT_EQ(info->GetMethodDescription(u"of_add__ILS", &sessions, object, &again), 0);
  EXPECT_EQ(again, m);
  // An object parameter carries its class.
  ASSERT_EQ(info->GetMethodDescription(u"takes", &sessions, object, &m), 0);
  ASSERT_EQ(m->argCount, 1u);
  EXPECT_EQ(m->args[0].type, calc_);
  EXPECT_EQ(ot_storage(&m->args[0]), OT_STORE_POINTER);
  EXPECT_EQ(m->args[0].value, ot_word(kvvm::ob::type_descriptor(g_, calc_)));
  // Two overloads of the name, and a name of nothing: the search's answer, nothing kept.
  EXPECT_EQ(info->GetMethodDescription(u"twice", &sessions, object, &m), static_cast<std::int32_t>(0x80040C44u));
  EXPECT_EQ(m, nullptr);
  EXPECT_EQ(info->GetMethodDescription(u"nothing", &sessions, object, &m), static_cast<std::int32_t>(0x80040C41u));

  // The method table is sized by the class's routine table.
  std::uint16_t size = 0, functions = 0, events = 0;
  EXPECT_EQ(rtRoutineCount(s_, RT_CALL_TARGET{0, object, 0, 0}, &size, &functions, &events), 1);
  EXPECT_GT(size, vtable_id(u"u_calc", u"items"));
  EXPECT_GE(functions, 6);

  OB_FIELD_DESCRIPTION* f = nullptr;
  ASSERT_EQ(info->GetFieldDescription(u"count", &sessions, object, &f), 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->value->type, OT_LONG);
  EXPECT_EQ(f->one, 1u);
  OB_FIELD_INFO* fields = nullptr;
  std::uint32_t n = 0;
  std::int32_t status = 0;
  fields = ob_get_type_field_info(s_, g_, calc_, &n, &status, 0);
  ASSERT_NE(fields, nullptr);
  ASSERT_LT(f->index, n);
  EXPECT_EQ(std::u16string(fields[f->index].name), u"count");
  ob_free_type_field_info(s_, fields);
  EXPECT_EQ(info->GetFieldDescription(u"nothing", &sessions, object, &f), kvp::E_FAIL);

  void* out = info;
  EXPECT_EQ(info->QueryInterface(kvp::IID_IUnknown, &out), 0);
  EXPECT_EQ(out, static_cast<kvp::IUnknown*>(info));
  const kvp::IID other = {0x12345678, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
  EXPECT_EQ(info->QueryInterface(other, &out), kvp::E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(info->Release(), 1u);
  EXPECT_EQ(info->Release(), 0u);  // destroyed with its descriptions
}

TEST(EncodedSignatures, DecodeIntoTheSignatureText) {
  const struct {
    const char16_t* in;
    const char16_t* out;
  } cases[] = {
      {u"ILS", u"ILS"},
      {u"_A1__", u"[1]"},
      {u"Cw__Cx", u"Cw.x"},
      {u"ILS__2", u"ILS"},
      {u"L_A10__S", u"L[10]S"},
  };
  for (const auto& c : cases) EXPECT_EQ(kvvm::rt::decode_signature(c.in), c.out);
}

}  // namespace
