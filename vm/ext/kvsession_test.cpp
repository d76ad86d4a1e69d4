// The extension session against loaded groups: frames and references, named
// properties, method lookup and calls of script routines, fields, shared and
// global variables, arrays, handles and records, value objects, and the
// binary order of the interfaces' operations.
#include "vm/ext/kvsession.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "vm/ext/testing/kvni_testing.h"
#include "vm/interp/rtcall.h"
#include "vm/interp/rtengine.h"
#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obsearch.h"

#include "vm/values/otseams.h"

namespace {

using kvbuild::Arg;
using kvbuild::Routine;
using kvvm::ext::CKV_Session;

using kvnitest::arg;
using kvnitest::field;

// Only attaches assembler text to what kvnitest::routine builds, so the code string must agree
// with the signature passed beside it: local:a0 and local:a1 in the code are the first and second
// entries of args. An empty ret, as setref uses, declares a routine without a return value.
Routine routine(const char16_t* name, std::vector<Arg> args, const char* code, const char16_t* ret) {
  Routine r = kvnitest::routine(name, std::move(args), ret);
  r.assembly = code;
  return r;
}

// u_calc: fields of several types and the routines the calls reach; u_sub
// descends from it; group variables, one of them global.
kvbuild::Group app_group() {
  // Declaration order in this group is part of what the tests check. Property ids, the first match
  // among overloads and enumeration values all follow it, so append new members after the existing
  // ones instead of inserting them.
  kvbuild::Group g;
  g.name = u"u_app";
  g.object_type = kvbuild::kObjUserObject;
  kvbuild::Class& calc = g.add_class(u"u_calc", u"userobject");
  calc.fields = {field(u"count", u"long"), field(u"name", u"string"), field(u"anything", u"any"),
                 field(u"ratio", u"double"), field(u"other", u"u_calc")};
  // An array field is an ordinary field with bounds attached, here with an empty list of them.
  // IsFieldArray is checked against it, and SetArrayField later stores a list of longs in it.
  kvbuild::Field items = field(u"items", u"long");
  items.array = kvbuild::ArrayBounds{false, {}};
  calc.fields.push_back(items);
  // Property fields: one read through its get function, one with a set function only.
  kvbuild::Field label = field(u"label", u"string");
  // Naming a get or a set function is what turns a field into a property with an id from 0x8000
  // up. No routine of this group is called of_setlabel or of_setsink; the property test expects a
  // write through such an id to return 0 and leave the value as it was.
  label.get_function = u"of_getlabel";
  label.set_function = u"of_setlabel";
  kvbuild::Field sink = field(u"sink", u"long");
  sink.set_function = u"of_setsink";
  kvbuild::Field whatever = field(u"whatever", u"any");
  whatever.get_function = u"of_getwhatever";
  // The order of this list fixes the ids: label becomes 0x8000, sink 0x8001 and whatever 0x8002. A
  // property put in front of them would shift all three, and the id of u_sub's level as well.
  calc.fields.insert(calc.fields.end(), {label, sink, whatever});
  // The long overload of twice must stay ahead of the string one, because a lookup with an empty
  // signature returns the first routine of the name. The two are also easy to tell apart by
  // result: the long one doubles its argument, 21 to 42, while the string one returns a fixed
  // text.
  calc.routines = {
      routine(u"twice", {arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 2L\nSM_MULT_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
      routine(u"twice", {arg(u"string")}, "SM_PUSH_CONST_STRING gstr:\"text\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"string"),
      routine(u"echo", {arg(u"string")}, "SM_PUSH_LOCAL_VAR local:a0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"string"),
      routine(u"setref", {arg(u"long", 1)},
              "SM_PUSH_LOCAL_ARGREF_LV local:a0\nSM_PUSH_CONST_LONG 42L\nSM_ASSIGN_LONG 0\nSM_RETURN\n", u""),
      routine(u"keep", {arg(u"long", 3)}, "SM_PUSH_LOCAL_VAR local:a0\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long"),
      [] {
        // Built inside a lambda because the event flag has to be set on the finished Routine
        // before it enters the initializer list. The code adds 1 to its argument, so 41 comes back
        // as 42.
        Routine e = routine(u"ue_go", {arg(u"long")},
                            "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_CONST_LONG 1L\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\n"
                            "SM_RETURN\n",
                            u"long");
        // With this flag set the routine is found only by lookups that ask for events; a function
        // lookup of ue_go ends in kNotFound even with an empty signature.
        e.event = true;
        return e;
      }(),
      routine(u"of_getlabel", {}, "SM_PUSH_CONST_STRING gstr:\"made\"\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"string"),
      routine(u"of_getwhatever", {}, "SM_PUSH_CONST_LONG 5L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"any"),
      routine(u"sum", {arg(u"long"), arg(u"long")},
              "SM_PUSH_LOCAL_VAR local:a0\nSM_PUSH_LOCAL_VAR local:a1\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n",
              u"long"),
  };
  // From here on calc is no longer touched, so nothing depends on that reference outliving a
  // second add_class. The property level of u_sub is numbered after the three it inherits, which
  // makes it 0x8003.
  kvbuild::Class& sub = g.add_class(u"u_sub", u"u_calc");
  kvbuild::Field level = field(u"level", u"long");
  level.get_function = u"of_getlevel";
  sub.fields = {field(u"extra", u"integer"), level};
  sub.routines = {routine(u"of_getlevel", {}, "SM_PUSH_CONST_LONG 7L\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n", u"long")};
  // Appends to the group through a captured reference. Only gcalc is marked global and is looked
  // up without naming a group; the others are shared variables, reached through g_.
  auto var = [&](const char16_t* name, const char16_t* type, bool global) {
    kvbuild::Variable x;
    x.name = name;
    x.type = type;
    x.global = global;
    g.variables.push_back(x);
  };
  var(u"gv", u"long", false);
  var(u"ga", u"any", false);
  var(u"gs", u"string", false);
  var(u"gcalc", u"u_calc", true);
  // Items take their values from their position: red is 0 and green is 1, as the enumeration test
  // expects in both directions, name to value and value to name.
  g.add_enum(u"e_color", {kvbuild::EnumItem(u"red"), kvbuild::EnumItem(u"green")});
  return g;
}

// Fixture that builds the u_app group, loads it into the runtime s_ and opens the extension
// session on it. Each test starts with one pushed frame and one u_calc object, which is held both
// by that frame and by a global reference.
class Session : public obtest::ClassTest {
 protected:
  // The order matters: the replacement hooks go in before start and load, the application names
  // before the session is used, and the classes are found before an object is made of one. A
  // failed ASSERT leaves SetUp early; GoogleTest then skips the test body but still runs TearDown,
  // which therefore has to cope with a half-built fixture.
  void SetUp() override {
    ClassTest::SetUp();
    lifecycle() = true;
    // While lifecycle() is on, routines 0 and 1 are not run and a fixed result is returned in
    // their place; any higher number goes to the real invoke_routine. The lambda captures nothing,
    // so it can reach the switch only because lifecycle() is static.
    seams_.invoke_static = [](ob_this* c, OB_RUNTIME_CLASS* cls, OB_OBJECT* i, std::uint16_t routine,
                              std::uint32_t n, OB_VALUE* args, OB_VALUE* result) {
      return routine <= 1 && lifecycle() ? 0x00040C51 : kvvm::ob::invoke_routine(c, cls, i, routine, n, args, result);
    };
    // Runtime errors are swallowed here, and raise_error below answers 0, so a failing call shows
    // up in the tests as its return code and not as an error dialogue with the script.
    seams_.rt_error = [](ob_this*, std::int32_t, const char16_t*) {};
    // Static because install_seams is handed its address and the hooks stay installed for the
    // whole test, long after SetUp has returned. A plain local would leave the interpreter with a
    // dangling pointer.
    static kvvm::rt::Seams rt = kvvm::rt::default_seams();
    rt.raise_error = [](ob_this*, std::int32_t) { return 0; };
    previousRt_ = kvvm::rt::install_seams(&rt);
    // The group is loaded under its compiled entry name, not the bare u_app, so that name is
    // worked out from the same name and object type that app_group sets.
    start({app_group()});
    const std::u16string entry = kvbuild::compiled_entry_name(u"u_app", kvbuild::kObjUserObject);
    g_ = load(entry);
    ASSERT_NE(g_, nullptr);
    // The group stands for the application: its globals are the application's.
    s_->applLibrary = kvvm::ob::ob_pool_dup_wstring(s_, kLib, nullptr);
    s_->applName = kvvm::ob::ob_pool_dup_wstring(s_, entry.c_str(), nullptr);
    session_ = kvext_session_of(s_);
    ASSERT_NE(session_, nullptr);
    // The spelling differs from the declared u_calc on purpose of the check: class lookup has to
    // ignore case, or every test of this fixture stops here.
    calc_ = session_->FindClass(g_, u"U_Calc");
    ASSERT_NE(calc_, nullptr);
    sub_ = session_->FindClass(g_, u"u_sub");
    ASSERT_NE(sub_, nullptr);
    // The frame must exist before NewObject, since new objects are recorded in the current frame.
    // No matching pop follows in TearDown; ending the session clears it.
    session_->PushLocalFrame();
    object_ = session_->NewObject(calc_);
    ASSERT_NE(object_, nullptr);
    // Gives object_ a hold that does not depend on any frame, so tests may pop or empty frames,
    // even the one pushed above, and still use the object.
    session_->AddGlobalReference(object_);
  }
  // Undoes SetUp in reverse: the session ends while the runtime and the replaced hooks are still
  // in place, then the earlier interpreter hooks return, and the base class goes last because it
  // owns the runtime setup.
  void TearDown() override {
    lifecycle() = true;
    // Goes through s_ and not session_, since a test may have ended the first session and opened
    // another. The null check covers a SetUp that stopped before there was a runtime.
    if (s_) kvext_end_session(s_);
    kvvm::rt::install_seams(previousRt_);
    ClassTest::TearDown();
  }
  // One flag for the whole process, not one per test, which is why both SetUp and TearDown switch
  // it on again. The first call initialises it to true.
  static bool& lifecycle() {
    static bool on = true;
    return on;
  }
  // Looks up functions of u_calc only: the 0 excludes events. The types are a comma-separated list
  // as written in script, and kNotFound comes back when nothing matches, so callers check the id
  // before building a call.
  std::uint16_t method(const char16_t* name, const char16_t* types) {
    return session_->FindMatchingMethod(calc_, name, 0, types);
  }

  // The fixture frees none of these pointers itself. They belong to the runtime or the session and
  // are stale once kvext_end_session or the base TearDown has run.
  OB_GROUP_DATA* g_ = nullptr;
  CKV_Session* session_ = nullptr;
  KVClass calc_ = nullptr;
  KVClass sub_ = nullptr;
  KVObject object_ = nullptr;
  // What install_seams returned when the fixture's hooks went in; TearDown hands it back so that
  // later tests see the earlier hooks.
  const kvvm::rt::Seams* previousRt_ = nullptr;
};

// A style word of the parts given.
template <typename... P>
std::uint16_t style(P... parts) {
  // The fold starts from 0u, so an empty list is valid and yields 0. Casting each part to unsigned
  // lets enumerators of different types be combined before the result is narrowed to the 16 bits
  // of a style word.
  return static_cast<std::uint16_t>((0u | ... | static_cast<unsigned>(parts)));
}

// Building a u16string from a null pointer is undefined, so null is turned into a visible marker.
// A lookup that wrongly yields null then fails as a plain text mismatch instead of crashing the
// test run.
std::u16string text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<null>"); }

// The runtime holds a single session and returns the same pointer on every request until it is
// ended. After that the old pointer is dead, so session_ is assigned anew; TearDown then ends the
// second session.
TEST_F(Session, ContextKeepsItsOneSession) {
  EXPECT_EQ(s_->nativeExtSession, session_);
  EXPECT_EQ(kvext_session_of(s_), session_);
  kvext_end_session(s_);
  EXPECT_EQ(s_->nativeExtSession, nullptr);
  session_ = kvext_session_of(s_);
  EXPECT_NE(session_, nullptr);
}

// Shows the sequence the other call tests follow: find the id, let InitCall build typed arguments
// and a return value, fill the arguments, invoke, read the result, free. The result has to be read
// before FreeCall, which clears both pointers; that clearing is what makes a second FreeCall
// harmless.
TEST_F(Session, CallsAnObjectRoutineWithArguments) {
  const std::uint16_t id = method(u"twice", u"long");
  ASSERT_NE(id, kvni::kNotFound);
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  ASSERT_EQ(call.pArgs->getCount(), 1);
  EXPECT_EQ(call.pArgs->getAt(0)->setLong(21), 0);
  EXPECT_EQ(session_->InvokeObjectFunction(object_, id, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 42);
  EXPECT_EQ(call.returnValue->getType(), OT_LONG);
  session_->FreeCall(&call);
  EXPECT_EQ(call.pArgs, nullptr);
  EXPECT_EQ(call.returnValue, nullptr);
  session_->FreeCall(&call);  // again: nothing
}

// ---- The binary order of the operations -------------------------------------------------

// The slot of a virtual operation: its member pointer holds 1 + the byte offset in the table.
template <typename F>
std::size_t slot(F f) {
  // The arithmetic relies on a member pointer being two words, of which the first describes the
  // function and the second adjusts the object pointer. With 8-byte pointers, slot 5 is stored as
  // 41, and (41 - 1) / 8 gives 5 again. On a platform with another layout this assertion stops the
  // build where the size differs.
  static_assert(sizeof(F) == 2 * sizeof(std::uintptr_t));
  std::uintptr_t words[2];
  std::memcpy(words, &f, sizeof words);
  return (words[0] - 1) / sizeof(void*);
}

// Extensions call these interfaces by table position, so a virtual operation added in the middle
// breaks callers that are already built. One more operation ahead of InitCall, for instance, would
// move it from 6 to 7 and fail its row. No runtime is needed, hence TEST without the fixture.
TEST(Interfaces, OperationsKeepTheirSlots) {
  struct Row {
    std::size_t actual, expected;
  };
  // Each row fixes how many operations stand before the one it names, not the order among those
  // between two rows. The names must not be overloaded, or the template could not deduce which
  // member is meant. The Reserved entries hold their places in the table like the others.
  const Row rows[] = {
      {slot(&IKV_Session::Release), 0}, {slot(&IKV_Session::GetClass), 1},
      {slot(&IKV_Session::FindSystemEvent), 5}, {slot(&IKV_Session::InitCall), 6},
      {slot(&IKV_Session::PopLocalFrame), 13}, {slot(&IKV_Session::AddIntArgument), 14},
      {slot(&IKV_Session::AddTextArgument), 20}, {slot(&IKV_Session::AddLongLongArgument), 29},
      {slot(&IKV_Session::AddArrayArgument), 31}, {slot(&IKV_Session::TriggerEvent), 34},
      {slot(&IKV_Session::SetPendingException), 38}, {slot(&IKV_Session::NewObject), 47},
      {slot(&IKV_Session::UpdateField), 56}, {slot(&IKV_Session::GetIntField), 57},
      {slot(&IKV_Session::GetLongLongField), 71}, {slot(&IKV_Session::GetArrayField), 73},
      {slot(&IKV_Session::SetIntField), 74}, {slot(&IKV_Session::SetLongLongField), 89},
      {slot(&IKV_Session::SetArrayField), 91}, {slot(&IKV_Session::FindSharedVar), 92},
      {slot(&IKV_Session::GetIntSharedVar), 98}, {slot(&IKV_Session::GetArraySharedVar), 114},
      {slot(&IKV_Session::SetIntSharedVar), 115}, {slot(&IKV_Session::SetArraySharedVar), 132},
      {slot(&IKV_Session::FindGlobalVar), 133}, {slot(&IKV_Session::GetIntGlobalVar), 139},
      {slot(&IKV_Session::SetIntGlobalVar), 156}, {slot(&IKV_Session::SetArrayGlobalVar), 173},
      {slot(&IKV_Session::GetNativeClass), 175}, {slot(&IKV_Session::NewBoundedSimpleArray), 176},
      {slot(&IKV_Session::GetIntArrayItem), 186}, {slot(&IKV_Session::GetObjectArrayItem), 201},
      {slot(&IKV_Session::SetIntArrayItem), 202}, {slot(&IKV_Session::SetObjectArrayItem), 218},
      {slot(&IKV_Session::NewString), 219}, {slot(&IKV_Session::SplitDateTime), 236},
      {slot(&IKV_Session::ReleaseDecimalString), 246}, {slot(&IKV_Session::ReleaseValue), 254},
      {slot(&IKV_Session::ProcessPendingRequest), 258}, {slot(&IKV_Session::GetArrayItemValue), 264},
      {slot(&IKV_Session::Reserved270), 270}, {slot(&IKV_Session::AddByteArgument), 271},
      {slot(&IKV_Session::SetByteArrayItem), 279}, {slot(&IKV_Session::SetByteArrayItemWithInfo), 281},
      {slot(&IKV_Session::Reserved290), 290}, {slot(&IKV_Session::GetHandleDatum), 291},
      {slot(&IKV_Session::ReleaseDateTime), 296}, {slot(&IKV_Value::getClass), 0},
      {slot(&IKV_Value::setToNull), 7}, {slot(&IKV_Value::getBlob), 24},
      {slot(&IKV_Value::setInt), 25}, {slot(&IKV_Value::setObject), 42},
      {slot(&IKV_Value::setByte), 45}, {slot(&IKV_ValueList::getRecords), 2},
      {slot(&IKV_VM::CreateSession), 3}, {slot(&IKV_VM::RunApplication), 4},
  };
  // EXPECT lets the loop go on after a mismatch, so one run shows every shifted slot. The expected
  // number in the message tells which row it was.
  for (const Row& r : rows) EXPECT_EQ(r.actual, r.expected);
}

// ---- Frames, references, properties ----------------------------------------------------------

TEST_F(Session, FramesCountCallLevelsAndFreeWhatTheyHold) {
  // The level is read first because SetUp has already pushed a frame; the test compares against
  // that value and not against a fixed number.
  const std::int32_t level = s_->callLevel;
  EXPECT_EQ(session_->PushLocalFrame(), level + 1);
  KVString h = session_->NewString(u"held");
  EXPECT_EQ(text(session_->GetString(h)), u"held");
  KVObject o = session_->NewObject(calc_);
  ASSERT_NE(o, nullptr);
  // The single reference is the frame's own. Popping the frame drops it, so neither o nor h may be
  // used after the pop.
  EXPECT_EQ(ob_object_reference_count(s_, o), 1);
  session_->PopLocalFrame();  // the text and the object go with it
  EXPECT_EQ(s_->callLevel, level);
  // At call level 0 a pop frees the frame and leaves the level at 0.
  const std::int32_t saved = s_->callLevel;
  // Forces the level to 0 artificially. The frame freed by the next pop is the one SetUp pushed,
  // and object_ survives that through its global reference. The saved level is put back so that
  // TearDown finds the runtime as it was.
  s_->callLevel = 0;
  session_->PopLocalFrame();
  EXPECT_EQ(s_->callLevel, 0);
  s_->callLevel = saved;
}

TEST_F(Session, ReleaseEmptiesTheCurrentFrameOfASessionTheRuntimeKeeps) {
  session_->PushLocalFrame();
  KVObject o = session_->NewObject(calc_);
  ASSERT_NE(o, nullptr);
  // Read while only the frame holds the object. The global reference raises the count by one and
  // Release takes the frame's away, so the count checked afterwards equals this value again: 1,
  // then 2, then 1.
  const std::int32_t held = ob_object_reference_count(s_, o);
  session_->AddGlobalReference(o);
  session_->Release();  // the frame's reference goes; the session and its global reference stay
  EXPECT_EQ(s_->nativeExtSession, session_);
  EXPECT_EQ(ob_object_reference_count(s_, o), held);
  EXPECT_NE(session_->NewString(u"after"), nullptr);  // a fresh frame takes what follows
  // Removes the last hold on o, so the object must not be touched after this line. The pop then
  // removes the fresh frame in which the text was recorded.
  session_->RemoveGlobalReference(o);
  session_->PopLocalFrame();
}

// Two adds need two removes. The first remove leaves the object's count unchanged and the second
// lowers it by one, so the session counts repeated adds itself and takes one reference on the
// object for them. The global reference from SetUp keeps object_ alive throughout.
TEST_F(Session, CountedReferencesKeepAnObjectUntilTheLastRemove) {
  session_->AddLocalReference(object_);
  session_->AddLocalReference(object_);
  const std::int32_t held = ob_object_reference_count(s_, object_);
  session_->RemoveLocalReference(object_);
  EXPECT_EQ(ob_object_reference_count(s_, object_), held);
  session_->RemoveLocalReference(object_);
  EXPECT_EQ(ob_object_reference_count(s_, object_), held - 1);
  session_->RemoveLocalReference(object_);  // not listed: ignored
}

// A session's references have to count as roots for the collector. The object is reachable from
// native code only, through the frame and through an object array that itself has no script
// variable behind it; if the collector overlooked the session, both reads after the collection
// would hit freed memory.
TEST_F(Session, CollectionKeepsWhatTheSessionHolds) {
  session_->PushLocalFrame();
  KVObject held = session_->NewObject(calc_);
  ASSERT_NE(held, nullptr);
  // Bounds are written upper first, then lower, so this is an array with items 1 and 2.
  const KVArrayBound b{2, 1};
  KVArray objects = session_->NewBoundedObjectArray(calc_, 1, &b);
  const std::int32_t first = 1;
  EXPECT_EQ(session_->SetObjectArrayItem(objects, &first, held), 0);
  s_->runtimeSwitch = 1;
  ob_run_garbage_collection(s_, 1);
  EXPECT_EQ(session_->GetClass(held), calc_);  // still alive
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetObjectArrayItem(objects, &first, &isNull), held);
  session_->PopLocalFrame();
}

// Unlike class, method and field names, property names are case-sensitive. A second SetProp under
// the same name replaces the first pointer, and GetProp returns that very pointer. Here it is the
// address of a local, so it is removed before the test ends. Removing an unknown name does
// nothing.
TEST_F(Session, PropertiesAreNamedExactly) {
  int a = 0, b = 0;
  session_->SetProp(u"Key", &a);
  session_->SetProp(u"Key", &b);
  EXPECT_EQ(session_->GetProp(u"Key"), &b);
  EXPECT_EQ(session_->GetProp(u"key"), nullptr);
  session_->RemoveProp(u"Key");
  EXPECT_EQ(session_->GetProp(u"Key"), nullptr);
  session_->RemoveProp(u"absent");
}

// ---- Classes and methods ---------------------------------------------------------------------

TEST_F(Session, FindsClassesByTheirOwnName) {
  EXPECT_EQ(text(session_->GetClassName(calc_)), u"u_calc");
  EXPECT_EQ(session_->FindClass(g_, u"e_nothing"), nullptr);
  EXPECT_EQ(session_->GetAncestorClass(sub_), calc_);
  EXPECT_EQ(session_->GetClass(object_), calc_);
  EXPECT_EQ(session_->GetClass(nullptr), nullptr);
  // The plain name is enough here, although the group was loaded by its compiled entry name. The
  // number narrows the search to one kind of object, so the same name with another number finds
  // nothing.
  EXPECT_EQ(session_->FindGroup(u"u_app", 6), g_);
  EXPECT_EQ(session_->FindGroup(u"u_app", 7), nullptr);  // no window of that name
  // Climbs from a script class to its built-in ancestor; u_calc is declared as a userobject, so
  // the result is a system class and not u_app's own.
  KVClass system = session_->GetSystemClass(calc_);
  ASSERT_NE(system, nullptr);
  EXPECT_EQ(system->classWord, 0x4080);
}

// Signatures tell overloads apart, so the two ids of twice must differ. The written form allows
// blanks around a type name, and the routine name matches in any case.
TEST_F(Session, FindMethodMatchesSignaturesExactly) {
  const std::uint16_t byLong = method(u"twice", u"long");
  const std::uint16_t byText = method(u"twice", u" string ");
  ASSERT_NE(byLong, kvni::kNotFound);
  ASSERT_NE(byText, kvni::kNotFound);
  EXPECT_NE(byLong, byText);
  // In the short form the return type comes first and the parameters follow: LL is twice taking a
  // long and returning a long, SS the string pair.
  EXPECT_EQ(session_->FindMethod(calc_, u"TWICE", 0, u"LL", 0), byLong);
  EXPECT_EQ(session_->FindMethod(calc_, u"twice", 0, u"SS", 1), byText);
  EXPECT_EQ(session_->FindMethod(calc_, u"twice", 0, u"", 0), byLong);  // the first of the name
  // A null signature is not the same as an empty one: empty means any routine of the name, null
  // finds nothing.
  EXPECT_EQ(session_->FindMethod(calc_, u"twice", 0, nullptr, 0), kvni::kNotFound);
  EXPECT_EQ(session_->FindMethod(calc_, u"twice", 1, u"", 0), kvni::kNotFound);  // no event of the name
  // Both notations must lead to the same id. Q stands where setref has no return type and R marks
  // its by-reference long; in LXL the X marks the readonly long of keep.
  EXPECT_EQ(session_->FindMethod(calc_, u"setref", 0, u"QRL", 0), method(u"setref", u"ref long"));
  EXPECT_EQ(session_->FindMethod(calc_, u"keep", 0, u"LXL", 0), method(u"keep", u"readonly long"));
}

TEST_F(Session, EventsAreFoundWithTheEventFlagAndTriggered) {
  EXPECT_EQ(session_->FindMethod(calc_, u"ue_go", 0, u"", 0), kvni::kNotFound);
  // Events use the same ids, InitCall and FreeCall as functions; only the lookup flag and
  // TriggerEvent differ. The argument 41 comes back as 42.
  const std::uint16_t id = session_->FindMethod(calc_, u"UE_GO", 1, u"", 1);
  ASSERT_NE(id, kvni::kNotFound);
  EXPECT_EQ(session_->FindMatchingMethod(calc_, u"ue_go", 1, u"long"), id);
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  call.pArgs->getAt(0)->setLong(41);
  EXPECT_EQ(session_->TriggerEvent(object_, id, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 42);
  session_->FreeCall(&call);
}

// Three different failures share one result: an unknown type name, array bounds that are not
// numbers, and a readable list that fits no overload. The last line is the counterpart, showing
// that a list without blanks after the comma is read.
TEST_F(Session, FindMatchingMethodRefusesWhatItCannotRead) {
  EXPECT_EQ(method(u"twice", u"nosuchtype"), kvni::kNotFound);
  EXPECT_EQ(method(u"twice", u"long[1 to x]"), kvni::kNotFound);
  EXPECT_EQ(method(u"twice", u"long, long"), kvni::kNotFound);
  EXPECT_NE(method(u"sum", u"long,long"), kvni::kNotFound);
}

// ---- Calls -------------------------------------------------------------------------------------

TEST_F(Session, ByReferenceArgumentsStandForACellOfTheirOwn) {
  // The argument record of a by-reference parameter does not hold the value but points to an
  // OB_REFPKT, whose target is a separate cell. The value object hides this: setLong(5) writes the
  // cell and getLong reads it back, while the record itself still holds the packet.
  const std::uint16_t id = method(u"setref", u"ref long");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  IKV_Value* a = call.pArgs->getAt(0);
  EXPECT_EQ(a->isByRef(), 1);
  EXPECT_EQ(a->setLong(5), 0);
  auto* rec = static_cast<OT_DATA_NODE*>(call.pArgs->getRecords());
  auto* cell = static_cast<OT_DATA_NODE*>(ot_ptr<OB_REFPKT>(rec)->target);
  EXPECT_EQ(cell->value, 5u);
  EXPECT_EQ(a->getLong(), 5);
  // The routine gets a packet of its own over the same cell.
  EXPECT_EQ(session_->InvokeObjectFunction(object_, id, &call), 0);
  // Had the routine been given the caller's own packet, the call could have released or redirected
  // it. The record must still lead to the same cell here, because FreeCall cleans up through it.
  EXPECT_EQ(ot_ptr<OB_REFPKT>(rec)->target, cell);
  session_->FreeCall(&call);
}

// The caller has to be able to fill a readonly parameter before the call, so setLong succeeds
// although isReadOnly reports 1. Compare the argument list of a native call further down, where
// the same kind of value is refused with kReadOnly.
TEST_F(Session, ReadOnlyParametersOfACallStillTakeValues) {
  const std::uint16_t id = method(u"keep", u"readonly long");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  IKV_Value* a = call.pArgs->getAt(0);
  EXPECT_EQ(a->isReadOnly(), 1);
  EXPECT_EQ(a->setLong(9), 0);
  EXPECT_EQ(session_->InvokeObjectFunction(object_, id, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 9);
  session_->FreeCall(&call);
}

TEST_F(Session, ArgumentsAppendedToADescriptionAreCalled) {
  const std::uint16_t id = method(u"sum", u"long, long");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  // InitCall made a list of two arguments, which is thrown away here. The pointer must be cleared
  // before the next append, since AddLongArgument creates a list only when there is none and would
  // otherwise use the deleted one.
  delete call.pArgs;  // a description built by appending alone
  call.pArgs = nullptr;
  EXPECT_EQ(session_->AddLongArgument(&call, 3, 0), 0);
  EXPECT_EQ(session_->AddLongArgument(&call, 4, 0), 0);
  ASSERT_EQ(call.pArgs->getCount(), 2);
  EXPECT_EQ(session_->InvokeObjectFunction(object_, id, &call), 0);
  EXPECT_EQ(call.returnValue->getLong(), 7);
  // The final 1 asks for a null argument: 1.5 is dropped and the third record, at offset 2 from
  // the first, stays entirely zero, type included. The sum was called before this, with 3 and 4
  // giving 7, because the routine takes two arguments.
  EXPECT_EQ(session_->AddDoubleArgument(&call, 1.5, 1), 0);
  auto* r = static_cast<OT_DATA_NODE*>(call.pArgs->getRecords()) + 2;
  EXPECT_EQ(r->value, 0u);
  EXPECT_EQ(r->style, 0);
  EXPECT_EQ(r->type, 0);
  session_->FreeCall(&call);
  EXPECT_EQ(session_->AddLongArgument(nullptr, 1, 0), kvni::kNoCallInfo);
}

// getString returns a handle and not characters; GetString and GetStringLength read through it,
// the length being counted in characters, 10 for this text. The handle is used before FreeCall,
// which takes the return value away.
TEST_F(Session, TextsCrossACallAndComeBackAsCopies) {
  const std::uint16_t id = method(u"echo", u"string");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  EXPECT_EQ(call.pArgs->getAt(0)->setText(u"round trip"), 0);
  ASSERT_EQ(session_->InvokeObjectFunction(object_, id, &call), 0);
  KVString h = call.returnValue->getString();
  EXPECT_EQ(text(session_->GetString(h)), u"round trip");
  EXPECT_EQ(session_->GetStringLength(h), 10);
  session_->FreeCall(&call);
}

// Failures have codes of their own: kNullArgument for an absent object, class or call description,
// kNoMethod for an id that names no routine. A refused call must also leave callLevel as it found
// it, or later pops would work on the wrong level.
TEST_F(Session, InvokingWithoutDescriptionOrMethodFails) {
  const std::int32_t level = s_->callLevel;
  EXPECT_EQ(session_->InvokeObjectFunction(object_, method(u"sum", u"long,long"), nullptr), kvni::kNullArgument);
  EXPECT_EQ(s_->callLevel, level);
  KVCallInfo call{};
  EXPECT_EQ(session_->InvokeObjectFunction(object_, kvni::kNotFound, &call), kvni::kNoMethod);
  EXPECT_EQ(session_->InitCall(nullptr, 0, &call), kvni::kNullArgument);
  EXPECT_EQ(session_->InitCall(calc_, kvni::kNotFound, &call), kvni::kNoMethod);
  EXPECT_EQ(session_->InvokeObjectFunction(nullptr, 0, &call), kvni::kNullArgument);
}

// ---- Fields, shared and global variables ---------------------------------------------------

TEST_F(Session, FieldsAreFoundThroughTheAncestors) {
  const std::uint16_t count = session_->FindField(calc_, u"Count");
  ASSERT_NE(count, kvni::kNotFound);
  EXPECT_EQ(session_->FindField(sub_, u"count"), count);
  EXPECT_NE(session_->FindField(sub_, u"extra"), kvni::kNotFound);
  EXPECT_EQ(session_->FindField(calc_, u"extra"), kvni::kNotFound);
  EXPECT_EQ(session_->FindField(calc_, nullptr), kvni::kNotFound);
  EXPECT_EQ(session_->GetFieldType(calc_, count), OT_LONG);
  EXPECT_EQ(text(session_->GetFieldName(calc_, count)), u"count");
  EXPECT_EQ(session_->IsFieldObject(calc_, session_->FindField(calc_, u"other")), 1);
  EXPECT_EQ(session_->IsFieldArray(calc_, session_->FindField(calc_, u"items")), 1);
  EXPECT_GT(session_->GetClassFieldCount(sub_), session_->GetClassFieldCount(calc_));
}

TEST_F(Session, PropertyFieldsAreNumberedFromTheRootAndReadThroughTheirGetFunction) {
  // The ancestor's properties come first, in declaration order.
  const std::uint16_t label = session_->FindField(sub_, u"Label");
  // Ids of property fields start at 0x8000 and count upward through the ancestors first: label 0,
  // sink 1 and whatever 2 from u_calc, then level 3 from u_sub. That is why both classes agree on
  // the ids of inherited properties.
  EXPECT_EQ(label, 0x8000);
  EXPECT_EQ(session_->FindField(calc_, u"label"), 0x8000);
  const std::uint16_t sink = session_->FindField(sub_, u"sink");
  EXPECT_EQ(sink, 0x8001);
  const std::uint16_t whatever = session_->FindField(calc_, u"whatever");
  EXPECT_EQ(whatever, 0x8002);
  const std::uint16_t level = session_->FindField(sub_, u"level");
  EXPECT_EQ(level, 0x8003);
  EXPECT_EQ(session_->FindField(calc_, u"level"), kvni::kNotFound);
  EXPECT_EQ(session_->GetFieldType(calc_, label), OT_STRING);
  EXPECT_EQ(session_->GetFieldType(sub_, level), OT_LONG);
  EXPECT_EQ(session_->GetFieldName(calc_, label), nullptr);
  EXPECT_EQ(session_->IsFieldArray(calc_, label), 0);

  // Values produced by get functions have no field storage behind them and are held by the current
  // frame. This extra frame bounds their lifetime, and everything read below is gone after its
  // pop.
  session_->PushLocalFrame();
  KVBool isNull = 1;
  KVString h = session_->GetStringField(object_, label, &isNull);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(text(session_->GetString(h)), u"made");
  EXPECT_EQ(session_->IsFieldNull(object_, label), 0);
  // Without a get function the value is absent.
  isNull = 0;
  EXPECT_EQ(session_->GetLongField(object_, sink, &isNull), 0);
  EXPECT_EQ(isNull, 1);
  // Writes through a property id change nothing.
  EXPECT_EQ(session_->SetTextField(object_, label, u"other"), 0);
  EXPECT_EQ(text(session_->GetString(session_->GetStringField(object_, label, &isNull))), u"made");
  KVObject sub = session_->NewObject(sub_);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(session_->GetLongField(sub, level, &isNull), 7);
  // Value objects exist only for properties declared any. For the string property the result is
  // null with isNull set, although the property does have a value; whatever is declared any, and
  // its get function supplies the long 5.
  EXPECT_EQ(session_->GetFieldValue(object_, label, &isNull), nullptr);  // declared string
  EXPECT_EQ(isNull, 1);
  IKV_Value* v = session_->GetFieldValue(object_, whatever, &isNull);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(v->getLong(), 5);
  session_->PopLocalFrame();  // frees the values read

  try {
    // Property ids that do not exist raise an exception, where other failed reads merely set
    // isNull. u_calc has three properties, so 0x8009 lies beyond the last, 0x8002. The try block
    // is used in place of EXPECT_THROW because the message is checked too.
    session_->GetLongField(object_, 0x8009, &isNull);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No such indirect field.");
  }
}

// A string handle here is the field's own record and not a copy, so the handle fetched for the
// first text shows the second after the next write. Even a null field returns the same handle,
// which means callers must look at isNull and not at the pointer. The ratio 0.25 is exact in
// binary, so comparing for equality is sound.
TEST_F(Session, TypedFieldAccessReadsTheFieldsOwnStorage) {
  const std::uint16_t count = session_->FindField(calc_, u"count");
  const std::uint16_t name = session_->FindField(calc_, u"name");
  const std::uint16_t ratio = session_->FindField(calc_, u"ratio");
  EXPECT_EQ(session_->SetLongField(object_, count, 12), 0);
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetLongField(object_, count, &isNull), 12);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(session_->SetTextField(object_, name, u"first"), 0);
  KVString h = session_->GetStringField(object_, name, &isNull);
  EXPECT_EQ(text(session_->GetString(h)), u"first");
  EXPECT_EQ(session_->SetTextField(object_, name, u"second"), 0);
  EXPECT_EQ(text(session_->GetString(h)), u"second");  // the same handle reads the new text
  EXPECT_EQ(session_->SetDoubleField(object_, ratio, 0.25), 0);
  EXPECT_EQ(session_->GetDoubleField(object_, ratio, &isNull), 0.25);
  session_->SetFieldToNull(object_, name);
  EXPECT_EQ(session_->IsFieldNull(object_, name), 1);
  EXPECT_EQ(session_->GetStringField(object_, name, &isNull), h);
  EXPECT_EQ(isNull, 1);
}

TEST_F(Session, FieldsDeclaredAnyTakeTheTypeTheyAreGiven) {
  const std::uint16_t any = session_->FindField(calc_, u"anything");
  // A field that was never set reads as 0, and the isNull pointer may be left out.
  EXPECT_EQ(session_->GetIntField(object_, any, nullptr), 0);
  EXPECT_EQ(session_->SetIntField(object_, any, 7), 0);
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetIntField(object_, any, &isNull), 7);
  EXPECT_EQ(isNull, 0);
  // Looks at the record directly: writing an integer changed both its type and its storage form,
  // so what was untyped is now a short-stored integer. The declared type, not this current one,
  // decides whether GetFieldValue offers a value object.
  auto* r = ob_get_field_data(s_, object_, any);
  EXPECT_EQ(r->type, OT_INTEGER);
  EXPECT_EQ(r->style & OT_STYLE_STORAGE, OT_STORE_SHORT);
  // A value object over a field declared any, also while it holds an integer; none over a long field.
  IKV_Value* v = session_->GetFieldValue(object_, any, &isNull);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->getInt(), 7);
  EXPECT_EQ(session_->GetFieldValue(object_, session_->FindField(calc_, u"count"), &isNull), nullptr);
  EXPECT_EQ(isNull, 1);
}

// Storing an object takes one reference and storing null gives it back, so the count goes from
// before to before + 1 and returns. The frame still holds o, which keeps it alive for the last
// count.
TEST_F(Session, ObjectFieldsHoldTheirObject) {
  const std::uint16_t other = session_->FindField(calc_, u"other");
  KVObject o = session_->NewObject(calc_);
  ASSERT_NE(o, nullptr);
  const std::int32_t before = ob_object_reference_count(s_, o);
  EXPECT_EQ(session_->SetObjectField(object_, other, o), 0);
  EXPECT_EQ(ob_object_reference_count(s_, o), before + 1);
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetObjectField(object_, other, &isNull), o);
  EXPECT_EQ(session_->SetObjectField(object_, other, nullptr), 0);
  EXPECT_EQ(ob_object_reference_count(s_, o), before);
  EXPECT_EQ(session_->IsFieldNull(object_, other), 1);
}

TEST_F(Session, SharedVariablesByName) {
  const std::uint16_t gv = session_->FindSharedVar(g_, u"GV");
  ASSERT_NE(gv, kvni::kNotFound);
  EXPECT_EQ(session_->FindSharedVar(g_, u"nothing"), kvni::kNotFound);
  EXPECT_EQ(session_->SetLongSharedVar(g_, gv, -3), 0);
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetLongSharedVar(g_, gv, &isNull), -3);
  EXPECT_EQ(session_->GetSharedVarType(g_, gv), OT_LONG);
  // An array does not fit a long; a long has no value object.
  const KVArrayBound b{2, 1};
  KVArray a = session_->NewBoundedSimpleArray(OT_LONG, 1, &b);
  // The array is refused before anything is written, so the variable still holds -3 afterwards.
  EXPECT_EQ(session_->SetArraySharedVar(g_, gv, a), kvni::kTypeMismatch);
  EXPECT_EQ(session_->GetLongSharedVar(g_, gv, nullptr), -3);
  EXPECT_EQ(session_->GetSharedVarValue(g_, gv, &isNull), nullptr);
  EXPECT_EQ(isNull, 1);
  // A variable declared any: the value object changes the variable itself.
  const std::uint16_t ga = session_->FindSharedVar(g_, u"ga");
  IKV_Value* v = session_->GetSharedVarValue(g_, ga, &isNull);
  ASSERT_NE(v, nullptr);
  // The value object works on the variable's record itself, not on a copy, so the text is visible
  // through the ordinary getter without any store step.
  EXPECT_EQ(v->setText(u"in the group"), 0);
  KVString h = session_->GetStringSharedVar(g_, ga, &isNull);
  EXPECT_EQ(text(session_->GetString(h)), u"in the group");
  EXPECT_EQ(session_->IsSharedVarObject(g_, ga), 0);
}

// No group is passed: globals are looked up in the application, which is why SetUp names this
// group as the application. An id that belongs to no variable, such as 999, reads as 0 with isNull
// set.
TEST_F(Session, GlobalVariablesByName) {
  const std::uint16_t id = session_->FindGlobalVar(u"gcalc");
  ASSERT_NE(id, kvni::kNotFound);
  EXPECT_EQ(session_->FindGlobalVar(u"GCALC"), id);
  EXPECT_EQ(session_->FindGlobalVar(u"nothing"), kvni::kNotFound);
  EXPECT_EQ(session_->SetObjectGlobalVar(id, object_), 0);
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetObjectGlobalVar(id, &isNull), object_);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(session_->IsGlobalVarObject(id), 1);
  session_->SetGlobalVarToNull(id);
  EXPECT_EQ(session_->IsGlobalVarNull(id), 1);
  EXPECT_EQ(session_->GetLongGlobalVar(999, &isNull), 0);
  EXPECT_EQ(isNull, 1);
}

// ---- Arrays -------------------------------------------------------------------------------------

TEST_F(Session, BoundedArraysKeepTheirShape) {
  const KVArrayBound one{3, 1};
  KVArray a = session_->NewBoundedSimpleArray(OT_LONG, 1, &one);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(session_->GetArrayLength(a), 3u);
  KVArrayInfo* info = session_->GetArrayInfo(a);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->unbounded, 0);
  EXPECT_EQ(info->dimensions, 1);
  EXPECT_EQ(info->bounds[0].upper, 3);
  EXPECT_EQ(info->bounds[0].lower, 1);
  session_->ReleaseArrayInfo(info);
  const KVArrayBound bad{1, 3};
  // The upper bound 1 lies below the lower bound 3, and creation fails with null instead of making
  // an empty array.
  EXPECT_EQ(session_->NewBoundedSimpleArray(OT_LONG, 1, &bad), nullptr);
  // Two dimensions: the first varies fastest.
  const KVArrayBound two[2] = {{2, 1}, {3, 1}};
  KVArray grid = session_->NewBoundedSimpleArray(OT_LONG, 2, two);
  ASSERT_NE(grid, nullptr);
  // With 2 items in the first dimension, the zero-based place is (i - 1) + 2 * (j - 1): [2,1]
  // lands at 1 and [1,2] at 2. The index [3,1] would work out to 2 as well, the place of [1,2], so
  // each dimension has to be checked by itself and not just the final place.
  const std::int32_t at21[2] = {2, 1}, at12[2] = {1, 2}, outside[2] = {3, 1};
  EXPECT_EQ(session_->SetLongArrayItem(grid, at21, 21), 0);
  EXPECT_EQ(session_->SetLongArrayItem(grid, at12, 12), 0);
  EXPECT_EQ(ob_narray_item(s_, static_cast<OB_NARRAY*>(grid), 1, 0),
            static_cast<void*>(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, static_cast<OB_NARRAY*>(grid), 1, 0))));
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, static_cast<OB_NARRAY*>(grid), 1, 0))->value, 21u);
  EXPECT_EQ(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, static_cast<OB_NARRAY*>(grid), 2, 0))->value, 12u);
  KVBool isNull = 0;
  EXPECT_EQ(session_->GetLongArrayItem(grid, outside, &isNull), 0);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(session_->SetLongArrayItem(grid, outside, 5), 0);  // nothing to write
}

// Unbounded arrays grow when written past their end, and the length becomes the highest index
// written: three items, then a write at 5 makes the length 5. Reading index 5 before that write
// yields null with isNull set.
TEST_F(Session, UnboundedArraysGrowOnWrites) {
  KVArray a = session_->NewUnboundedSimpleArray(OT_STRING);
  ASSERT_NE(a, nullptr);
  for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(session_->SetTextArrayItem(a, &i, u"item"), 0);
  EXPECT_EQ(session_->GetArrayLength(a), 3u);
  const std::int32_t five = 5;
  KVBool isNull = 0;
  EXPECT_EQ(session_->GetStringArrayItem(a, &five, &isNull), nullptr);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(session_->SetTextArrayItem(a, &five, u"fifth"), 0);
  EXPECT_EQ(session_->GetArrayLength(a), 5u);
  EXPECT_EQ(text(session_->GetString(session_->GetStringArrayItem(a, &five, &isNull))), u"fifth");
  EXPECT_EQ(isNull, 0);
  // An array handed to a field is copied there.
  const std::uint16_t items = session_->FindField(calc_, u"items");
  KVArray longs = session_->NewUnboundedSimpleArray(OT_LONG);
  const std::int32_t first = 1;
  session_->SetLongArrayItem(longs, &first, 8);
  EXPECT_EQ(session_->SetArrayField(object_, items, longs), 0);
  KVArray held = session_->GetArrayField(object_, items, &isNull);
  EXPECT_NE(held, longs);
  EXPECT_EQ(session_->GetLongArrayItem(held, &first, &isNull), 8);
}

TEST_F(Session, ItemsOfArraysOfAnyThroughValueObjects) {
  KVArray any = session_->NewUnboundedSimpleArray(OT_ANY);
  ASSERT_NE(any, nullptr);
  KVString h = session_->NewString(u"second");
  // A string handle is the address of its data record, so a value object can be laid over it
  // directly. The source only wraps that record, and the handle must outlive it.
  kvvm::ext::CKV_Value source(s_, static_cast<OT_DATA_NODE*>(h));
  const std::int32_t two = 2, one = 1;
  EXPECT_EQ(session_->SetArrayItemValue(any, &two, &source), 0);  // the array grows to reach it
  EXPECT_EQ(session_->GetArrayLength(any), 2u);
  KVBool isNull = 0;
  IKV_Value* item = session_->GetArrayItemValue(any, &two, &isNull);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(isNull, 0);
  EXPECT_EQ(item->getType(), OT_STRING);
  EXPECT_EQ(text(session_->GetString(item->getString())), u"second");
  EXPECT_EQ(session_->IsArrayItemNull(any, &one), 1);
  // An item of an any array takes a type when it first receives a value; after that a setter of
  // another type is refused.
  EXPECT_EQ(item->setInt(3), kvni::kTypeMismatch);  // it holds a string now
  // The acquired value object belongs to the caller and has to go back through ReleaseValue,
  // unlike the one from GetArrayItemValue, which is not released here.
  IKV_Value* kept = session_->AcquireArrayItemValue(any, &two);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(text(session_->GetString(kept->getString())), u"second");
  session_->ReleaseValue(kept);
  // Only arrays of any have value objects for their items.
  KVArray longs = session_->NewUnboundedSimpleArray(OT_LONG);
  EXPECT_EQ(session_->GetArrayItemValue(longs, &one, &isNull), nullptr);
  EXPECT_EQ(isNull, 1);
}

TEST_F(Session, ObjectArraysCheckTheClassOfTheirItems) {
  KVArray a = session_->NewUnboundedObjectArray(sub_);
  ASSERT_NE(a, nullptr);
  const std::int32_t first = 1;
  // The item class must be the array's class or descend from it. u_calc is the ancestor of u_sub,
  // so the object is refused and the slot stays free for the next store.
  EXPECT_EQ(session_->SetObjectArrayItem(a, &first, object_), kvni::kTypeMismatch);  // a u_calc is no u_sub
  KVObject sub = session_->NewObject(sub_);
  EXPECT_EQ(session_->SetObjectArrayItem(a, &first, sub), 0);
  KVBool isNull = 1;
  EXPECT_EQ(session_->GetObjectArrayItem(a, &first, &isNull), sub);
  KVArrayInfo* info = session_->GetArrayInfo(a);
  EXPECT_EQ(info->classGroup, g_);
  EXPECT_EQ(info->unbounded, 1);
  session_->ReleaseArrayInfo(info);
}

// ---- Handles and records -----------------------------------------------------------------

TEST_F(Session, TimesAndDecimals) {
  SHTime* t = session_->NewTime();
  std::int16_t hour = -1, minute = -1;
  double seconds = -1;
  EXPECT_EQ(session_->SplitTime(t, &hour, &minute, &seconds), 0);
  EXPECT_EQ(hour, 0);
  EXPECT_EQ(minute, 0);
  EXPECT_EQ(seconds, 0.0);
  EXPECT_EQ(t->year, SHTIME_NO_DATE);
  // Seconds arrive as one double and are stored in two parts: 15.25 becomes second 15 and 250000
  // microseconds.
  EXPECT_EQ(session_->SetTime(t, 12, 30, 15.25), 0);
  EXPECT_EQ(t->second, 15);
  EXPECT_EQ(t->microseconds, 250000);
  EXPECT_EQ(session_->SetTime(nullptr, 1, 1, 1), kvni::kNullArgument);
  SHTime* d = session_->NewDate();
  EXPECT_EQ(d->hour, SHTIME_NO_TIME);
  EXPECT_EQ(session_->SetDate(d, 2024, 2, 29), 0);
  std::int16_t y = 0, m = 0, day = 0;
  session_->SplitDate(d, &y, &m, &day);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(day, 29);
  SHDEC* dec = session_->NewDecimal();
  EXPECT_EQ(session_->SetDecimal(dec, u"12.345"), 0);
  const char16_t* s1 = session_->DecimalToString(dec);
  EXPECT_EQ(text(s1), u"12.345");
  session_->ReleaseDecimalString(s1);
  // Text that is no number is not reported as an error: the call returns 0 and the decimal becomes
  // zero, printed as 0.00. Each text from DecimalToString is released on its own.
  EXPECT_EQ(session_->SetDecimal(dec, u"not a number"), 0);
  const char16_t* s2 = session_->DecimalToString(dec);
  EXPECT_EQ(text(s2), u"0.00");
  session_->ReleaseDecimalString(s2);
  // The length is given explicitly, so the literal's terminator is not part of the blob. SetBlob
  // replaces the content and its length under the same handle.
  KVBlob b = session_->NewBlob("abc", 3);
  EXPECT_EQ(session_->GetBlobLength(b), 3u);
  EXPECT_EQ(std::memcmp(session_->GetBlobData(b), "abc", 3), 0);
  EXPECT_EQ(session_->SetBlob(b, "xy", 2), 0);
  EXPECT_EQ(session_->GetBlobLength(b), 2u);
  KVString h = session_->NewString(u"datum");
  EXPECT_EQ(session_->GetHandleDatum(h), reinterpret_cast<std::uintptr_t>(session_->GetString(h)));
}

TEST_F(Session, EnumerationItemsByName) {
  // The enumeration calls take no group and search from the current one, so g_ is pushed for the
  // duration and popped at the end. Unknown names and a null name give -1, which cannot be
  // confused with the first item's value 0; u_calc is a class and therefore has no item names.
  ob_push_curr_group(s_, g_);
  EXPECT_EQ(session_->GetEnumItemValue(u"E_COLOR", u"GREEN"), 1);
  EXPECT_EQ(session_->GetEnumItemValue(u"e_color", u"blue"), -1);
  EXPECT_EQ(session_->GetEnumItemValue(u"nothing", u"red"), -1);
  EXPECT_EQ(session_->GetEnumItemValue(nullptr, u"red"), -1);
  EXPECT_EQ(text(session_->GetEnumItemName(u"e_color", 0)), u"red");
  EXPECT_EQ(session_->GetEnumItemName(u"u_calc", 0), nullptr);
  ob_pop_curr_group(s_, 1);
}

// ---- Value objects -------------------------------------------------------------------------

TEST_F(Session, ValueSettersKeepTypesAndAdoptAny) {
  OT_DATA_NODE longRec{0, style(OT_STORE_LONG, OT_STYLE_NULL), OT_LONG};
  kvvm::ext::CKV_Value asLong(s_, &longRec);
  // There is no widening: an integer is refused by a long, and the record stays null. Only a
  // record typed any takes over the type of the value it is given, as anyRec does below.
  EXPECT_EQ(asLong.setInt(3), kvni::kTypeMismatch);
  EXPECT_EQ(asLong.isNull(), 1);
  EXPECT_EQ(asLong.setLong(3), 0);
  EXPECT_EQ(asLong.getLong(), 3);
  OT_DATA_NODE anyRec{0, style(OT_STORE_POINTER, OT_STYLE_NULL), OT_ANY};
  kvvm::ext::CKV_Value asAny(s_, &anyRec);
  EXPECT_EQ(asAny.setInt(4), 0);
  EXPECT_EQ(anyRec.type, OT_INTEGER);
  EXPECT_EQ(asAny.getInt(), 4);
  OT_DATA_NODE textRec{0, style(OT_STORE_POINTER, OT_STYLE_NULL), OT_STRING};
  kvvm::ext::CKV_Value asText(s_, &textRec);
  EXPECT_EQ(asText.setText(u"same"), 0);
  const char16_t* held = ot_ptr<char16_t>(&textRec);
  // The text passed in is the one the record already owns. Freeing the old text before copying
  // would read freed memory, so the setters have to recognise this case; the unchanged pointer
  // shows that nothing was reallocated.
  EXPECT_EQ(asText.setText(held), 0);
  EXPECT_EQ(ot_ptr<char16_t>(&textRec), held);  // its own text changes nothing
  EXPECT_EQ(asText.setString(&textRec), 0);
  EXPECT_EQ(ot_ptr<char16_t>(&textRec), held);
  EXPECT_EQ(asText.setToNull(), 0);
  EXPECT_EQ(asText.getString(), nullptr);
  // A null array value still gives its value word.
  OT_DATA_NODE arrayRec{0x1234, style(OT_STORE_POINTER, OT_STYLE_ARRAY, OT_STYLE_NULL), OT_LONG};
  // The number is only an address to compare with and is never followed. It shows that getArray
  // ignores the null mark, whereas getString returns a null pointer for a null text.
  EXPECT_EQ(kvvm::ext::CKV_Value(s_, &arrayRec).getArray(), reinterpret_cast<void*>(0x1234));
}

TEST_F(Session, ArgumentsOfANativeCallAreReadOnly) {
  OT_DATA_NODE records[2] = {{5, style(OT_STORE_LONG, OT_STYLE_READONLY), OT_LONG}, {0, OT_STORE_LONG, OT_LONG}};
  kvvm::ext::CKV_ValueList list(s_, 2, records, false);
  // The read-only mark in the record's style is obeyed here, and a refused set leaves the 5 in
  // place. Positions count from 0, and those outside the two records, above as well as below, give
  // a null pointer.
  EXPECT_EQ(list.getAt(0)->setLong(1), kvni::kReadOnly);
  EXPECT_EQ(list.getAt(0)->getLong(), 5);
  EXPECT_EQ(list.getAt(1)->setLong(1), 0);  // passed by value: its own copy
  EXPECT_EQ(list.getAt(2), nullptr);
  EXPECT_EQ(list.getAt(-1), nullptr);
}

TEST_F(Session, AcquiredValuesTakeTheDataOver) {
  const std::uint16_t id = method(u"echo", u"string");
  KVCallInfo call{};
  ASSERT_EQ(session_->InitCall(calc_, id, &call), 0);
  IKV_Value* a = call.pArgs->getAt(0);
  a->setText(u"kept");
  // Acquiring moves the text instead of copying it, so afterwards the argument is empty and the
  // new value object is the sole owner. That lets kept and other outlive FreeCall, and both then
  // need their own ReleaseValue.
  IKV_Value* kept = session_->AcquireValue(a);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(session_->GetString(a->getString()), nullptr);  // the argument has no text left
  EXPECT_EQ(text(session_->GetString(kept->getString())), u"kept");
  // Assigning a value to itself must leave it whole; the copy into other two lines later would
  // otherwise find no text.
  EXPECT_EQ(session_->SetValue(kept, kept), 0);
  IKV_Value* other = session_->AcquireValue(call.returnValue);
  EXPECT_EQ(session_->SetValue(other, kept), 0);
  EXPECT_EQ(text(session_->GetString(other->getString())), u"kept");
  session_->FreeCall(&call);
  session_->ReleaseValue(kept);
  session_->ReleaseValue(other);
}

}  // namespace
