// Definition objects seen from scripts: the find functions over the system
// classes and over a library of user groups, the properties and lists of
// class, type, variable and script definitions, and the counts and group
// locks of the definitions and their contexts.
#include <algorithm>
#include <string>
#include <vector>

#include "tools/libbuilder/library.h"
#include "vm/objmgr/obclass.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/reflect/rfkinds.h"
#include "vm/reflect/rfkvi.h"
#include "vm/reflect/rfsession.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otargs.h"
#include "vm/values/otseams.h"
#include "vm/values/otstate.h"

extern "C" {
// Declares one handler with C linkage: it takes the session and the argument count and returns a
// status that call() expects to be 1. The macro is undefined after the list so that its short name
// does not leak into the tests.
#define H(name) std::int32_t name(ob_this*, std::uint32_t);
H(fnFindClass) H(fnFindType) H(fnFindFunctionDefinition) H(Kyvobject_getClassDefinition)
H(ClassDefinitionObject_destroyObject) H(fn1DLowerBound)
H(TypeDefinition_GetName) H(TypeDefinition_GetDataTypeOf) H(TypeDefinition_GetCategory)
H(TypeDefinition_GetIsVariableLength) H(TypeDefinition_GetIsSystemType) H(TypeDefinition_GetIsVisualType)
H(TypeDefinition_GetLibraryName)
H(EnumerationDefinition_GetEnumerationList) H(EnumerationDefinition_EnumUpperBound)
H(EnumerationDefinition_GetEnumeration) H(EnumerationItemDefinition_getName) H(EnumerationItemDefinition_getValue)
H(ClassDef_GetAncestor) H(ClassDef_GetWithInClass) H(ClassDef_GetVariableList) H(ClassDef_GetNumVariables)
H(ClassDef_GetRoutineList) H(ClassDef_GetNestedClassList) H(ClassDef_FindMatchingFunction) H(ClassDef_GetVariable)
H(VariableDef_GetName) H(VariableDef_GetCardinality) H(VariableDef_GetReadAccess) H(VariableDef_GetWriteAccess)
H(VariableDef_GetIsConstant) H(VariableDef_GetInitialValue) H(VariableDef_GetKind)
H(VariableDef_GetOverridesAncestorValue) H(VariableDef_GetArgumentKind) H(VariableDef_GetTypeInfo)
H(VariableCardinalityDef_GetCardinality) H(VariableCardinalityDef_GetArrayDefns)
H(VariableCardinalityDef_UpperBound) H(ArrayBounds_getLowerbound) H(ArrayBounds_getUpperbound)
H(ScriptDef_GetName) H(ScriptDef_GetKind) H(ScriptDef_GetIsLocallyDefined) H(ScriptDef_GetIsLocallyScripted)
H(ScriptDef_GetIsScripted) H(ScriptDef_GetArgumentList) H(ScriptDef_GetLocalVariableList) H(ScriptDef_GetReturnType)
H(ScriptDef_GetAliasName) H(ScriptDef_GetExternalUserFunction) H(ScriptDef_GetEventId) H(ScriptDef_GetAccess)
#undef H
}

namespace {

using namespace kvvm::reflect;
using Handler = std::int32_t (*)(ob_this*, std::uint32_t);

// Fixture that calls the handlers directly, without running a script. A test builds argument nodes
// with text(), number() and strings(), sends them through call(), and reads the result with obj(),
// objs(), str() or num(). Objects that come back are recorded in made_ and destroyed at teardown.
class Reflection : public tdtest::SystemGroupTest {
 protected:
  // The recorded objects go first, because destroying them needs the session that the base class
  // still has up at this point.
  void TearDown() override {
    for (OB_OBJECT* o : made_) ob_destroy_rtinst(s_, o);
    SystemGroupTest::TearDown();
  }
  // The text is duplicated in the session, so the node does not point at the caller's literal. In
  // these nodes a set lowest style bit means null; 0x0D00 leaves it clear.
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // The value sits in the node itself, not behind a pointer. A negative number is sign-extended
  // when widened, and num() takes the low 32 bits back, so -1 survives the round trip.
  static OT_DATA_NODE number(std::int32_t v) { return {static_cast<std::uintptr_t>(v), 0x1D00, OT_LONG}; }
  // Builds a script array of strings from a list. Items are stored at indexes from 0, and the last
  // argument of array_item is true here because the items do not exist yet, while objs() passes
  // false to read existing ones.
  OT_DATA_NODE strings(std::vector<const char16_t*> items) {
    void* a = kvvm::ot::seams().array_create_dynamic(s_, 0x0D00, OT_STRING);
    for (std::uint32_t i = 0; i < items.size(); ++i)
      *kvvm::ot::seams().array_item(s_, a, i, true) = text(items[i]);
    return {ot_word(a), 0x2D00, OT_STRING};
  }
  // Runs one handler as if a script had called it on the object, which is null for the global find
  // functions. The order matters: arguments first, then the call record, then the handler, then
  // the result.
  OT_DATA_NODE call(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args = {}) {
    // The arguments move into a member because the session is given a pointer to them; they have
    // to stay in place while the handler runs.
    args_ = std::move(args);
    ot_set_arglist(s_, args_.empty() ? nullptr : args_.data(), nullptr);
    kvvm::ot::push_call_record(s_, on);
    EXPECT_EQ(h(s_, static_cast<std::uint32_t>(args_.size())), 1);
    // The result node is copied out before the record is popped, as the return slot belongs to the
    // call that is ending.
    const OT_DATA_NODE r = kvvm::ot::return_slot(s_)->node;
    kvvm::ot::pop_call_record(s_);
    return r;
  }
  // An object result, kept to be destroyed at the end; null for none.
  OB_OBJECT* obj(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args = {}) {
    const OT_DATA_NODE r = call(on, h, std::move(args));
    // Both forms of an empty reference count as none: the null bit in the style, or a zero value
    // without it.
    if ((r.style & 1) || !r.value) return nullptr;
    auto* o = ot_ptr<OB_OBJECT>(&r);
    // An object can be returned more than once, so it is recorded only if it is not there yet; a
    // second entry would make TearDown destroy it twice.
    if (std::find(made_.begin(), made_.end(), o) == made_.end()) made_.push_back(o);
    return o;
  }
  // Unpacks an array result into its objects in array order and records each for teardown. A null
  // result gives an empty vector, so a test that loops over the list should first check that it
  // has items.
  std::vector<OB_OBJECT*> objs(OB_OBJECT* on, Handler h) {
    const OT_DATA_NODE r = call(on, h);
    std::vector<OB_OBJECT*> out;
    if ((r.style & 1) || !r.value) return out;
    void* a = ot_ptr<void>(&r);
    for (std::uint32_t i = 0; i < kvvm::ot::seams().array_count(s_, a); ++i) {
      OT_DATA_NODE* item = kvvm::ot::seams().array_item(s_, a, i, false);
      auto* o = ot_ptr<OB_OBJECT>(item);
      out.push_back(o);
      if (std::find(made_.begin(), made_.end(), o) == made_.end()) made_.push_back(o);
    }
    return out;
  }
  // Gives the text "<null>" for a null result, which keeps it distinct from an empty string;
  // several properties are expected to be empty and not null.
  std::u16string str(OB_OBJECT* on, Handler h) {
    const OT_DATA_NODE r = call(on, h);
    return (r.style & 1) ? u"<null>" : std::u16string(ot_ptr<char16_t>(&r));
  }
  // Gives -999 for a null result. Neither 0 nor -1 would do, since both are real answers in these
  // tests: 0 is a kind or a flag, -1 an upper bound or event id.
  std::int32_t num(OB_OBJECT* on, Handler h, std::vector<OT_DATA_NODE> args = {}) {
    const OT_DATA_NODE r = call(on, h, std::move(args));
    return (r.style & 1) ? -999 : static_cast<std::int32_t>(static_cast<std::uint32_t>(r.value));
  }
  std::u16string class_of(OB_OBJECT* o) { return o ? ob_get_obinst_class_name(s_, o) : u"<null>"; }
  // Asks each object for its name through the given handler, keeping the order, so that a whole
  // list can be compared in one expectation.
  std::vector<std::u16string> names(const std::vector<OB_OBJECT*>& list, Handler name) {
    std::vector<std::u16string> out;
    for (OB_OBJECT* o : list) out.push_back(str(o, name));
    return out;
  }
  OB_OBJECT* find_type(const char16_t* n) { return obj(nullptr, fnFindType, {text(n)}); }
  OB_OBJECT* find_class(const char16_t* n) { return obj(nullptr, fnFindClass, {text(n)}); }
  // The definition of a script object, and its count.
  DefObject* native(OB_OBJECT* o) { return native_of(s_, o); }
  // Ends a script object early, in the middle of a test. It must leave made_ too, or TearDown
  // would destroy it again.
  void drop(OB_OBJECT* o) {
    made_.erase(std::remove(made_.begin(), made_.end(), o), made_.end());
    ob_destroy_rtinst(s_, o);
  }

  // A library of user groups, on the session's list.
  void library(const std::vector<kvbuild::Group>& groups, const char16_t* path = kLib) {
    // A failed ASSERT in this helper returns from the helper alone; the test goes on and then
    // fails at its own check of the loaded group or found class.
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    for (const kvbuild::Group& g : groups) {
      auto built = kvbuild::build_group(g, kvbuild::BuildOptions{}, &error);
      ASSERT_TRUE(built) << error;
      ASSERT_EQ(w->write_group(*built), 0);
    }
  }
  void use(std::vector<const char16_t*> list) {
    ob_set_liblist(s_, list.data(), static_cast<std::uint32_t>(list.size()), 0);
  }
  // Loads a group from kLib whatever list use() has set. The entry name is made from the group's
  // name and object type, and the group is taken without a lock, which the lock test depends on.
  OB_GROUP_DATA* load(const char16_t* name, std::uint16_t type) {
    return ob_loader_load_group(s_, kLib, kvbuild::compiled_entry_name(name, type).c_str(), OB_LOCK_UNLOCKED, 0);
  }

  // Backing store for the arguments of the latest call(). The next call replaces it, so nothing
  // may keep a pointer into it between calls.
  std::vector<OT_DATA_NODE> args_;
  // Script objects that TearDown destroys, each listed once. Objects a test creates by other means
  // are not in here and have to be destroyed by that test.
  std::vector<OB_OBJECT*> made_;
};

// The mode is 0 for by value, 1 for by reference and 3 for read-only. These are not the numbers
// the definitions report: mode 1 reads back as argument kind 0 and mode 3 as kind 2.
kvbuild::Arg arg(const char16_t* name, const char16_t* type, std::uint8_t mode) {
  kvbuild::Arg a;
  a.name = name;
  a.type = type;
  a.mode = mode;
  return a;
}

// An access of 0 reads back as public and 1 as private. Flags, array bounds and initial value are
// left for the caller to set on the returned field.
kvbuild::Field field(const char16_t* name, const char16_t* type, std::uint16_t access = 0) {
  kvbuild::Field f;
  f.name = name;
  f.type = type;
  f.access = access;
  return f;
}

// A window with a nested button and instance variables, a descendant that
// re-initialises one of them, and a global function.
std::vector<kvbuild::Group> app_groups() {
  // Returns fresh groups on each call, so a test may change its copy before writing it. Several
  // tests depend on the order in which classes, fields and routines are added below.
  kvbuild::Group w;
  w.name = u"w_main";
  w.object_type = kvbuild::kObjWindow;
  kvbuild::Class& main = w.add_class(u"w_main", u"window");
  // Has to stay the first field of the class: the property test attaches a label to it by the
  // field id 0.
  main.fields.push_back(field(u"counter", u"integer"));
  kvbuild::Field three = field(u"slots", u"integer");
  // One bounded dimension running from 1 to 3.
  three.array = kvbuild::ArrayBounds{true, {{1, 3}}};
  main.fields.push_back(three);
  kvbuild::Field grid = field(u"grid", u"long");
  // Two dimensions whose lower bounds are not 1, so that a definition which assumed a fixed lower
  // bound would be noticed: 2 to 5, then 0 to 1.
  grid.array = kvbuild::ArrayBounds{true, {{2, 5}, {0, 1}}};
  main.fields.push_back(grid);
  kvbuild::Field open = field(u"open", u"string");
  // An unbounded array is declared without bounds, yet its definition is expected to show one
  // dimension, with both bounds 0.
  open.array = kvbuild::ArrayBounds{false, {}};
  main.fields.push_back(open);
  // Private for reading as well as writing, which is why the descendant's variable list must not
  // show it.
  kvbuild::Field secret = field(u"secret", u"long", 1);
  main.fields.push_back(secret);
  kvbuild::Field guarded = field(u"guarded", u"long");
  guarded.flags = 1u << 6;  // written privately
  main.fields.push_back(guarded);
  kvbuild::Routine f;
  f.name = u"compute";
  f.return_type = u"long";
  // One argument by reference and one read-only, so that this overload can be told from the next
  // by modes, types and count.
  f.args = {arg(u"label", u"string", 1), arg(u"amount", u"long", 3)};
  kvbuild::Local total;
  total.name = u"total";
  total.type = u"long";
  f.locals = {total};
  // The tests read definitions and never run this body. It is there so that the routine counts as
  // scripted.
  f.assembly = "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  // Has to stay the first routine: the property test reaches it as routines[0] of the first class
  // to give it a list of classes.
  main.routines.push_back(f);
  kvbuild::Routine g;
  // An overload with the same name and return type. Only its argument list sets it apart, so a
  // search by name alone could not choose between the two.
  g.name = u"compute";
  g.return_type = u"long";
  g.args = {arg(u"amount", u"long", 0)};
  g.assembly = "SM_PUSH_CONST_INT 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  main.routines.push_back(g);
  kvbuild::Routine ping;
  ping.name = u"ue_ping";
  // Makes the routine an event, which its definition reports as script kind 0 where functions
  // report 1.
  ping.event = true;
  ping.assembly = "SM_RETURN\n";
  main.routines.push_back(ping);
  // The third argument names the enclosing class, and this makes the button nested in the window.
  // The reference main is not used after this call, so it need not survive another class being
  // added.
  w.add_class(u"cb_ok", u"commandbutton", u"w_main");

  // Descends from w_main but names no enclosing class. It therefore shares the group without being
  // nested, and the nested class list of w_main must leave it out.
  kvbuild::Class& child = w.add_class(u"w_child", u"w_main");
  kvbuild::Field again = field(u"counter", u"integer");
  again.flags = 8;  // a redeclaration that gives a new initial value
  again.value = 7;
  child.fields.push_back(again);
  // A field the ancestor does not have; it is expected at the end of the descendant's variable
  // list, after the inherited ones.
  child.fields.push_back(field(u"extra", u"boolean"));

  kvbuild::Group fn;
  // Group, class and routine carry the same name, and the find function for scripts is later given
  // just that name.
  fn.name = u"f_double";
  fn.object_type = kvbuild::kObjFunction;
  kvbuild::Class& fc = fn.add_class(u"f_double", u"function_object");
  kvbuild::Routine r;
  r.name = u"f_double";
  r.return_type = u"long";
  r.args = {arg(u"x", u"long", 0)};
  r.global_function = true;
  r.assembly = "SM_PUSH_CONST_INT 2\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  fc.routines.push_back(r);
  // The window group is first, since the property test changes it as groups[0].
  return {w, fn};
}

TEST_F(Reflection, AnAnalysisSessionSharesTheCallersSystemGroupAndHasTheDefaultApplication) {
  // An empty library list is enough here. The last argument is expected back in the two lowest
  // bits of the session's flags.
  AnalysisSession a = open_analysis_session(s_, {}, OB_MODE_DEVELOPMENT, 3);
  ASSERT_NE(a.session, nullptr);
  EXPECT_TRUE(a.shared);
  EXPECT_NE(a.session, s_);
  // Sharing means the same system group pointer in a session that is otherwise separate, as the
  // line before this one checks.
  EXPECT_EQ(a.session->systemGroup, s_->systemGroup);
  EXPECT_EQ(a.session->flags & 3u, 3u);
  ASSERT_NE(a.session->applName, nullptr);
  EXPECT_EQ(std::u16string(a.session->applName), u"__kv_default_application.apl");
  // Closing also clears the session pointer in the caller's structure, so a closed session cannot
  // be used by mistake through it.
  close_analysis_session(s_, a);
  EXPECT_EQ(a.session, nullptr);
}

TEST_F(Reflection, TheFindFunctionsGiveTheDefinitionOfTheTypesCategory) {
  // One expected row per type name. typeClass is the script class of the definition found, and
  // isClass tells whether the class search finds the name as well.
  struct Case {
    const char16_t* name;
    bool isClass;
    bool isSystem;
    const char16_t* typeClass;
    bool variableLength;
    const char16_t* dataType;
  };
  // The rows cover a simple type of fixed and of variable length, an enumeration and a class. The
  // simple types are expected not to count as system types, while errorreturn and window do.
  const Case cases[] = {
      {u"integer", false, false, u"simpletypedefinition", false, u"integer"},
      {u"long", false, false, u"simpletypedefinition", false, u"long"},
      {u"string", false, false, u"simpletypedefinition", true, u"string"},
      {u"blob", false, false, u"simpletypedefinition", true, u"blob"},
      {u"any", false, false, u"simpletypedefinition", true, u"any"},
      {u"errorreturn", false, true, u"enumerationdefinition", false, u"errorreturn"},
      {u"window", true, true, u"classdefinition", false, u"window"},
  };
  for (const Case& c : cases) {
    // Narrows each UTF-16 unit to one char for the trace message, which works because the names in
    // the table are plain ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    OB_OBJECT* t = find_type(c.name);
    // An assertion and not an expectation: the property handlers below need a definition of the
    // right kind to work on.
    ASSERT_EQ(class_of(t), c.typeClass);
    EXPECT_EQ(num(t, TypeDefinition_GetIsVariableLength), c.variableLength ? 1 : 0);
    EXPECT_EQ(str(t, TypeDefinition_GetDataTypeOf), c.dataType);
    EXPECT_EQ(num(t, TypeDefinition_GetIsSystemType), c.isSystem ? 1 : 0);
    // The class search gives nothing for a name that exists but is no class, such as "long",
    // instead of returning a definition of another category.
    EXPECT_EQ(class_of(find_class(c.name)), c.isClass ? u"classdefinition" : u"<null>");
  }
  EXPECT_EQ(num(find_type(u"window"), TypeDefinition_GetIsVisualType), 1);
  EXPECT_EQ(num(find_type(u"window"), TypeDefinition_GetCategory), kClassCategory);
  EXPECT_EQ(find_type(u"no_such_type"), nullptr);
  // A null string has the lowest style bit set and no value. The handler still has to report
  // success and answer with an empty reference.
  const OT_DATA_NODE nullName{0, 0x0D01, OT_STRING};
  EXPECT_EQ(obj(nullptr, fnFindClass, {nullName}), nullptr);
}

TEST_F(Reflection, AnEnumerationListsItsItemsLastPairFirst) {
  OB_OBJECT* e = find_type(u"tracecategory");
  ASSERT_EQ(class_of(e), u"enumerationdefinition");
  const std::vector<OB_OBJECT*> items = objs(e, EnumerationDefinition_GetEnumerationList);
  std::uint32_t n = 0;
  // Reads the items straight from the type information, to compare the definition with a second
  // source. The block comes from the session's storage and is freed below.
  OB_ENUM_ITEM_INFO* info = ob_get_type_enum_info(s_, system(), 0x4182, &n);
  ASSERT_EQ(n, 3u);
  std::vector<std::u16string> expected;
  // Reverses the stored order: with three items, expected holds info[2], info[1] and info[0].
  for (std::uint32_t i = n; i > 0; --i) expected.push_back(info[i - 1].name);
  // Taken before the block is freed. The first item listed is the last pair stored, so its value
  // is info[2].value, and index 1 of expected is the second item listed.
  const std::int32_t firstValue = info[n - 1].value, secondName = 1;
  const std::u16string second = expected[secondName];
  // Names and values have been copied by now; info must not be touched after this.
  kvstg_fee(s_->storage, info);
  EXPECT_EQ(names(items, EnumerationItemDefinition_getName), expected);
  EXPECT_EQ(num(items[0], EnumerationItemDefinition_getValue), firstValue);
  // The list acts as an array with one dimension, from 1 to 3. Asking for a second dimension gives
  // -1, not an error.
  EXPECT_EQ(num(e, EnumerationDefinition_EnumUpperBound, {number(1)}), 3);
  EXPECT_EQ(num(e, EnumerationDefinition_EnumUpperBound, {number(2)}), -1);
  EXPECT_EQ(num(e, fn1DLowerBound, {number(1)}), 1);
  // Element n is item n - 1; outside 1 to the count an empty reference.
  const OT_DATA_NODE one = {ot_word(kvvm::ot::seams().array_create_dynamic(s_, 0x1D00, OT_LONG)), 0x2D00, OT_LONG};
  *kvvm::ot::seams().array_item(s_, ot_ptr<void>(&one), 0, true) = number(2);
  // The index array holds the single index 2, which selects expected[1].
  EXPECT_EQ(str(obj(e, EnumerationDefinition_GetEnumeration, {number(1), one}), EnumerationItemDefinition_getName),
            second);
  *kvvm::ot::seams().array_item(s_, ot_ptr<void>(&one), 0, true) = number(4);
  // Index 4 lies one past the three items and gives an empty reference.
  EXPECT_EQ(obj(e, EnumerationDefinition_GetEnumeration, {number(1), one}), nullptr);
}

TEST_F(Reflection, ClassesNameTheirGroupTheirAncestorAndTheirEnclosingClass) {
  library(app_groups());
  use({kLib});
  // The order is fixed: write the library, put it on the session's list, then load the group.
  // Looking up its classes comes after that.
  ASSERT_NE(load(u"w_main", kvbuild::kObjWindow), nullptr);
  OB_OBJECT* main = find_class(u"w_main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(str(main, TypeDefinition_GetName), u"w_main") << "a group's main class: its plain name";
  EXPECT_EQ(str(main, TypeDefinition_GetLibraryName), kLib);
  // For a user class the data type is the system class it descends from, not its own name.
  EXPECT_EQ(str(main, TypeDefinition_GetDataTypeOf), u"window");
  // A class that is not the main one of its group is looked up as group name, backquote, class
  // name.
  OB_OBJECT* button = find_class(u"w_main`cb_ok");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(str(button, TypeDefinition_GetName), u"w_main`cb_ok");
  EXPECT_EQ(str(obj(button, ClassDef_GetWithInClass), TypeDefinition_GetName), u"w_main");
  EXPECT_EQ(obj(main, ClassDef_GetWithInClass), nullptr) << "a window is not nested";
  EXPECT_EQ(names(objs(main, ClassDef_GetNestedClassList), TypeDefinition_GetName),
            std::vector<std::u16string>{u"w_main`cb_ok"});
  OB_OBJECT* ancestor = obj(main, ClassDef_GetAncestor);
  EXPECT_EQ(str(ancestor, TypeDefinition_GetName), u"window");
  // w_child gets the qualified name although it is not nested, while its ancestor, the main class,
  // answers with the plain one.
  EXPECT_EQ(str(obj(find_class(u"w_main`w_child"), ClassDef_GetAncestor), TypeDefinition_GetName), u"w_main");
  EXPECT_EQ(obj(find_class(u"kyvobject"), ClassDef_GetAncestor), nullptr) << "the root has no ancestor";
  // The class of an instance.
  OB_OBJECT_LOCAL* made = nullptr;
  OB_GROUP_DATA* g = load(u"w_main", kvbuild::kObjWindow);
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, g, ob_type_reference(s_, g, u"cb_ok"), nullptr, &made), 0);
  EXPECT_EQ(str(obj(made, Kyvobject_getClassDefinition), TypeDefinition_GetName), u"w_main`cb_ok");
  // This instance was created directly and not through obj(), so it is not in made_ and is
  // destroyed here. Its definition object is recorded and goes at teardown.
  ob_destroy_rtinst(s_, made);
}

TEST_F(Reflection, VariablesTellTheirKindAccessCardinalityAndInitialValue) {
  library(app_groups());
  use({kLib});
  ASSERT_NE(load(u"w_main", kvbuild::kObjWindow), nullptr);
  OB_OBJECT* main = find_class(u"w_main");
  const std::vector<OB_OBJECT*> vars = objs(main, ClassDef_GetVariableList);
  std::vector<std::u16string> own = names(vars, VariableDef_GetName);
  // Checks that each declared name is present and does not compare the whole list, so further
  // variables in it do no harm. The message shows the first four letters, and no name here is
  // shorter.
  for (const char16_t* n : {u"counter", u"slots", u"grid", u"open", u"secret", u"guarded"})
    EXPECT_NE(std::find(own.begin(), own.end(), n), own.end()) << std::string(n, n + 4);
  // Finds a variable by its reported name, null if the list has none.
  auto var = [&](const std::vector<OB_OBJECT*>& list, const char16_t* n) -> OB_OBJECT* {
    for (OB_OBJECT* o : list)
      if (str(o, VariableDef_GetName) == n) return o;
    return nullptr;
  };
  // Reduces a variable to its cardinality kind and its pairs of bounds, so that one comparison
  // covers both. For slots that is kBounded with the pair 1 and 3.
  auto bounds = [&](OB_OBJECT* v) {
    OB_OBJECT* c = obj(v, VariableDef_GetCardinality);
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (OB_OBJECT* b : objs(c, VariableCardinalityDef_GetArrayDefns))
      out.emplace_back(num(b, ArrayBounds_getLowerbound), num(b, ArrayBounds_getUpperbound));
    return std::make_pair(num(c, VariableCardinalityDef_GetCardinality), out);
  };
  using Bounds = std::vector<std::pair<std::int32_t, std::int32_t>>;
  EXPECT_EQ(bounds(var(vars, u"slots")), std::make_pair(std::int32_t{kBounded}, Bounds{{1, 3}}));
  EXPECT_EQ(bounds(var(vars, u"grid")), std::make_pair(std::int32_t{kBounded}, Bounds{{2, 5}, {0, 1}}));
  EXPECT_EQ(bounds(var(vars, u"open")), std::make_pair(std::int32_t{kUnbounded}, Bounds{{0, 0}}));
  EXPECT_EQ(bounds(var(vars, u"counter")), std::make_pair(std::int32_t{kScalar}, Bounds{}));
  // A scalar still has a cardinality object, with no dimensions; asking for the first one gives
  // -1.
  EXPECT_EQ(num(obj(var(vars, u"counter"), VariableDef_GetCardinality), VariableCardinalityDef_UpperBound,
                {number(1)}),
            -1);
  OB_OBJECT* guarded = var(vars, u"guarded");
  // The flag on guarded limits writing alone, so reading stays public. For secret, the access
  // value itself is private and reading is too.
  EXPECT_EQ(num(guarded, VariableDef_GetReadAccess), kPublic);
  EXPECT_EQ(num(guarded, VariableDef_GetWriteAccess), kPrivate);
  EXPECT_EQ(num(var(vars, u"secret"), VariableDef_GetReadAccess), kPrivate);
  EXPECT_EQ(num(guarded, VariableDef_GetKind), kInstanceVar);
  EXPECT_EQ(num(guarded, VariableDef_GetArgumentKind), 0) << "byreferenceargument for every non-argument";
  EXPECT_EQ(str(obj(guarded, VariableDef_GetTypeInfo), TypeDefinition_GetName), u"long");

  // The descendant: the ancestor's private variable is not its own, the
  // re-initialised one stands once at its ancestor's place.
  const std::vector<OB_OBJECT*> inherited = objs(find_class(u"w_main`w_child"), ClassDef_GetVariableList);
  const std::vector<std::u16string> childNames = names(inherited, VariableDef_GetName);
  EXPECT_EQ(std::count(childNames.begin(), childNames.end(), u"counter"), 1);
  EXPECT_EQ(std::count(childNames.begin(), childNames.end(), u"secret"), 0);
  EXPECT_EQ(childNames.back(), u"extra");
  OB_OBJECT* counter = var(inherited, u"counter");
  // The same name gives two answers: the descendant's counter overrides with 7, while the one
  // listed for w_main itself, checked last, overrides nothing.
  EXPECT_EQ(num(counter, VariableDef_GetOverridesAncestorValue), 1);
  EXPECT_EQ(num(counter, VariableDef_GetInitialValue), 7);
  EXPECT_EQ(num(var(vars, u"counter"), VariableDef_GetOverridesAncestorValue), 0);
}

TEST_F(Reflection, ScriptsTellWhereTheyAreDeclaredAndScriptedAndTheirArguments) {
  library(app_groups());
  use({kLib});
  ASSERT_NE(load(u"w_main", kvbuild::kObjWindow), nullptr);
  ASSERT_NE(load(u"f_double", kvbuild::kObjFunction), nullptr);
  OB_OBJECT* main = find_class(u"w_main");
  const std::vector<OB_OBJECT*> scripts = objs(main, ClassDef_GetRoutineList);
  // Without this check an empty list would let the ordering loop below pass having tested nothing.
  ASSERT_FALSE(scripts.empty());
  // Functions come first, then events.
  bool sawEvent = false;
  // Kind 0 is an event and 1 a function. Once an event has been seen, a later function fails, so
  // function, event, function is caught at the third script.
  for (OB_OBJECT* sd : scripts) {
    const std::int32_t kind = num(sd, ScriptDef_GetKind);
    if (kind == 0) sawEvent = true;
    EXPECT_FALSE(sawEvent && kind == 1) << "a function after an event";
  }
  // The overload that takes a string by reference and a read-only long.
  auto descriptions = [&](std::vector<const char16_t*> d) { return strings(std::move(d)); };
  // The descriptions are matched without regard to case or surrounding blanks: " Ref String " must
  // find the string argument passed by reference.
  OB_OBJECT* compute = obj(main, ClassDef_FindMatchingFunction,
                           {text(u"compute"), descriptions({u" Ref String ", u"readonly long"})});
  ASSERT_NE(compute, nullptr);
  const std::vector<OB_OBJECT*> args = objs(compute, ScriptDef_GetArgumentList);
  EXPECT_EQ(names(args, VariableDef_GetName), (std::vector<std::u16string>{u"label", u"amount"}));
  EXPECT_EQ(num(args[0], VariableDef_GetArgumentKind), 0) << "byreferenceargument";
  EXPECT_EQ(num(args[1], VariableDef_GetArgumentKind), 2) << "readonlyargument";
  EXPECT_EQ(num(args[0], VariableDef_GetKind), kArgumentVar);
  EXPECT_EQ(num(args[0], VariableDef_GetReadAccess), -999) << "access does not apply to arguments";
  EXPECT_EQ(names(objs(compute, ScriptDef_GetLocalVariableList), VariableDef_GetName),
            std::vector<std::u16string>{u"total"})
      << "the locals leave the arguments out";
  EXPECT_EQ(str(obj(compute, ScriptDef_GetReturnType), TypeDefinition_GetName), u"long");
  EXPECT_EQ(num(compute, ScriptDef_GetIsLocallyDefined), 1);
  EXPECT_EQ(num(compute, ScriptDef_GetIsLocallyScripted), 1);
  EXPECT_EQ(str(compute, ScriptDef_GetAliasName), u"");
  EXPECT_EQ(str(compute, ScriptDef_GetExternalUserFunction), u"");
  EXPECT_EQ(num(compute, ScriptDef_GetAccess), kPublic);
  // A function has no event id and answers -1, a value and not null.
  EXPECT_EQ(num(compute, ScriptDef_GetEventId), -1);
  // An unknown type name in the description gives no match; it neither fails the call nor falls
  // back to another overload.
  EXPECT_EQ(obj(main, ClassDef_FindMatchingFunction, {text(u"compute"), descriptions({u"nosuchtype"})}), nullptr);
  OB_OBJECT* byValue = obj(main, ClassDef_FindMatchingFunction, {text(u"compute"), descriptions({u"long"})});
  ASSERT_NE(byValue, nullptr);
  EXPECT_NE(byValue, compute);

  // An event: declared and scripted by the window, inherited by its descendant.
  auto event = [&](OB_OBJECT* cls) -> OB_OBJECT* {
    // Filters on kind as well as name, because the list holds functions too.
    for (OB_OBJECT* sd : objs(cls, ClassDef_GetRoutineList))
      if (num(sd, ScriptDef_GetKind) == 0 && str(sd, ScriptDef_GetName) == u"ue_ping") return sd;
    return nullptr;
  };
  OB_OBJECT* own = event(main);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(num(own, ScriptDef_GetIsLocallyDefined), 1);
  EXPECT_EQ(num(own, ScriptDef_GetIsLocallyScripted), 1);
  EXPECT_EQ(num(own, ScriptDef_GetIsScripted), 1);
  OB_OBJECT* inheritedEvent = event(find_class(u"w_main`w_child"));
  ASSERT_NE(inheritedEvent, nullptr);
  EXPECT_EQ(num(inheritedEvent, ScriptDef_GetIsLocallyDefined), 0);
  EXPECT_EQ(num(inheritedEvent, ScriptDef_GetIsLocallyScripted), 0);
  EXPECT_EQ(num(inheritedEvent, ScriptDef_GetIsScripted), 1) << "scripted by a class above it";

  // A global function: defined where it is, listed in no class.
  OB_OBJECT* global = obj(nullptr, fnFindFunctionDefinition, {text(u"f_double")});
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(str(global, ScriptDef_GetName), u"f_double");
  EXPECT_EQ(num(global, ScriptDef_GetIsLocallyDefined), 1);
  // A global function has a body in its group and is locally defined, yet the answer to this
  // question is 0, unlike for a function of a class.
  EXPECT_EQ(num(global, ScriptDef_GetIsLocallyScripted), 0);
  EXPECT_EQ(obj(nullptr, fnFindFunctionDefinition, {text(u"f_none")}), nullptr);
}

TEST_F(Reflection, ADefinitionLocksItsGroupOnlyWhileHeldBesideItsCache) {
  library(app_groups());
  use({kLib});
  OB_GROUP_DATA* g = load(u"w_main", kvbuild::kObjWindow);
  ASSERT_NE(g, nullptr);
  // Copied as a plain number, so that the lock checks below do not go through the group pointer.
  const std::uint16_t id = g->groupId;
  ASSERT_FALSE(ob_is_group_locked(s_, id));
  OB_OBJECT* child = find_class(u"w_main`w_child");
  // Made by a lookup and handed only to the script: one reference, no lock.
  EXPECT_EQ(native(child)->refs(), 1);
  // The ancestor comes from the class cache: the cache's and the script's.
  OB_OBJECT* main = obj(child, ClassDef_GetAncestor);
  EXPECT_EQ(native(main)->refs(), 2);
  EXPECT_TRUE(ob_is_group_locked(s_, id)) << "w_main's group is held from outside its cache";
  // The script object main is about to be destroyed, so the definition behind it is remembered
  // separately for the checks that follow.
  DefObject* cached = native(main);
  drop(main);
  EXPECT_FALSE(ob_is_group_locked(s_, id));
  // Reading cached after the drop is valid because the cache still holds its own reference to the
  // definition.
  EXPECT_EQ(cached->refs(), 1) << "the cached definition stays";
  OB_OBJECT* again = obj(child, ClassDef_GetAncestor);
  // The second query must hand out the very same definition, not build another.
  ASSERT_EQ(native(again), cached);
  // Gives up the script's reference again, so that the group is back to unlocked before it is
  // locked for editing.
  drop(again);

  // A group open for editing cannot be asked about a second time.
  ob_lock_group(s_, id, 1);
  ASSERT_TRUE(ob_is_group_write_locked(s_, id));
  tdtest::errors().clear();
  // Both the class search and the ancestor query run after the errors were cleared, and together
  // they must raise exactly one. The handler's own status is still 1, since the error is reported
  // beside it.
  obj(find_class(u"w_main`w_child"), ClassDef_GetAncestor);
  EXPECT_EQ(tdtest::errors(), std::vector<std::int32_t>{20588});
  // Released before teardown, so that the script objects left in made_ are not destroyed with the
  // group still locked for editing.
  ob_unlock_group(s_, id);
}

TEST_F(Reflection, LookupsWithTheSameLibraryListShareOnePrivateSession) {
  constexpr const char16_t* kOther = u"Q:\\other.kvd";
  library(app_groups());
  library({obtest::user_group(u"n_other")}, kOther);
  // An empty list needs no private session: the caller's own one does the lookups.
  TypeInfoContext* own = context_for(s_, {});
  EXPECT_EQ(own->lookup, s_);
  TypeInfoContext* a = context_for(s_, {kLib, kOther});
  TypeInfoContext* b = context_for(s_, {kLib, kOther});
  TypeInfoContext* c = context_for(s_, {kOther, kLib});
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(a, c) << "another order is another list";
  EXPECT_NE(a->lookup, s_);
  EXPECT_NE(a->lookup, c->lookup);
  // The second argument of the find function is a library list for this lookup alone. use() is
  // never called in this test, so the session's own list cannot help to find n_other.
  OB_OBJECT* found = obj(nullptr, fnFindClass, {text(u"n_other"), strings({kLib, kOther})});
  ASSERT_NE(found, nullptr) << "a class of a library the application does not use";
  EXPECT_EQ(str(found, TypeDefinition_GetLibraryName), kOther);
  EXPECT_EQ(find_class(u"n_other"), nullptr) << "not on the session's own list";
}

// Generated components read the same definitions through interfaces.
TEST_F(Reflection, ComponentsReadDefinitionsThroughTheirInterfaces) {
  library(app_groups());
  use({kLib});
  ASSERT_NE(load(u"w_main", kvbuild::kObjWindow), nullptr);
  void* found = nullptr;
  ASSERT_EQ(OBFindClassDefinition(s_, nullptr, u"w_main", &found), 0);
  // The result arrives as a void pointer, so it is cast back to the base interface first and from
  // there to the class interface.
  auto* cls = static_cast<KVIClassDef*>(static_cast<IKVIUnknown*>(found));
  // Results of the OBFind functions get a reference from the test, given back at the end. What
  // getters and factories return is released without an addRef, as those calls hand over a
  // reference.
  cls->addRef();
  // A class answers its own and the type's identifier with one interface.
  void* face = nullptr;
  EXPECT_EQ(cls->queryInterface(IID_KVIClassDef, &face), 1);
  EXPECT_EQ(face, static_cast<void*>(cls));
  EXPECT_EQ(cls->queryInterface(IID_KVITypeDef, &face), 1);
  EXPECT_EQ(face, static_cast<void*>(cls));
  // A refused interface must also set the output to null; face still holds the pointer from the
  // query before.
  EXPECT_EQ(cls->queryInterface(IID_KVIScriptDef, &face), 0);
  EXPECT_EQ(face, nullptr);
  IKVIString* name = nullptr;
  ASSERT_EQ(cls->GetName(&name), 0);
  const char16_t* t = nullptr;
  name->getText(&t);
  // The text is compared before the string that supplied it is released.
  EXPECT_EQ(std::u16string(t), u"w_main");
  name->release();
  std::int32_t category = -1;
  EXPECT_EQ(cls->GetCategory(&category), 0);
  EXPECT_EQ(category, kClassCategory);
  // A null output pointer is answered with an error code. Its top bit is set, so the cast makes it
  // a negative number.
  EXPECT_EQ(cls->GetName(nullptr), static_cast<std::int32_t>(0x80043C00u));

  // Variables and scripts, one by one and as lists.
  std::int32_t count = 0;
  ASSERT_EQ(cls->GetVariableCount(&count), 0);
  ASSERT_GT(count, 0);
  KVIVariableDef* variable = nullptr;
  // Indexes run from 1 to the count. One past the end is no error but kNoValue, with the output
  // set to null.
  ASSERT_EQ(cls->GetVariable(1, &variable), 0);
  EXPECT_EQ(variable->queryInterface(IID_KVIVariableDef, &face), 1);
  EXPECT_EQ(variable->queryInterface(IID_KVITypeDef, &face), 0) << "a variable is no type";
  variable->release();
  EXPECT_EQ(cls->GetVariable(count + 1, &variable), kNoValue);
  EXPECT_EQ(variable, nullptr);
  KVIDefList* list = nullptr;
  ASSERT_EQ(cls->GetScriptList(&list), 0);
  std::int32_t scripts = 0;
  list->GetCount(&scripts);
  std::int32_t expected = 0;
  cls->GetScriptCount(&expected);
  EXPECT_EQ(scripts, expected);
  EXPECT_EQ(list->Remove(scripts + 1), static_cast<std::int32_t>(0x80043C00u));
  list->GetCount(&scripts);
  EXPECT_EQ(scripts, expected) << "an index past the end changes nothing";
  list->release();

  KVIDefList* empty = nullptr;
  ASSERT_EQ(CreateKVIClassDefList(&empty), 0);
  // Starts with a value that is not null, so that the null check after First proves the call wrote
  // to it.
  IKVIUnknown* item = reinterpret_cast<IKVIUnknown*>(1);
  EXPECT_EQ(empty->First(&item), static_cast<std::int32_t>(0x80043C00u));
  EXPECT_EQ(item, nullptr);
  ASSERT_EQ(empty->Add(cls), 0);
  ASSERT_EQ(empty->Last(&item), 0);
  EXPECT_EQ(item, static_cast<IKVIUnknown*>(cls));
  // Last hands over a reference of its own, which is released apart from the list's and from
  // cls's.
  item->release();
  empty->release();

  // A function and a missing name.
  ASSERT_EQ(OBFindScriptDefinition(s_, nullptr, u"f_double", &found), 0);
  auto* fn = static_cast<KVIScriptDef*>(static_cast<IKVIUnknown*>(found));
  fn->addRef();
  std::int32_t args = 0;
  EXPECT_EQ(fn->GetArgumentCount(&args), 0);
  EXPECT_EQ(args, 1);
  fn->release();
  // found still holds the previous result, so this also checks that a failed search clears it.
  EXPECT_EQ(OBFindClassDefinition(s_, nullptr, u"no_such_class", &found), kNoValue);
  EXPECT_EQ(found, nullptr);

  // Types by category: an enumeration lists its items, a simple type is no class.
  ASSERT_EQ(OBFindTypeDefinition(s_, nullptr, u"tracecategory", &found), 0);
  auto* unknown = static_cast<IKVIUnknown*>(found);
  unknown->addRef();
  KVIEnumDef* enumeration = nullptr;
  // enumeration is used only while unknown holds its reference, and it is not released separately.
  ASSERT_EQ(unknown->queryInterface(IID_KVIEnumDef, reinterpret_cast<void**>(&enumeration)), 1);
  std::int32_t items = 0;
  EXPECT_EQ(enumeration->GetItemCount(&items), 0);
  EXPECT_GT(items, 0);
  IKVIString* itemName = nullptr;
  EXPECT_EQ(enumeration->GetItemName(1, &itemName), 0);
  if (itemName) itemName->release();
  EXPECT_EQ(enumeration->GetItemName(items + 1, &itemName), kNoValue);
  unknown->release();
  ASSERT_EQ(OBFindTypeDefinition(s_, nullptr, u"long", &found), 0);
  unknown = static_cast<IKVIUnknown*>(found);
  unknown->addRef();
  EXPECT_EQ(unknown->queryInterface(IID_KVISimpleTypeDef, &face), 1);
  EXPECT_EQ(unknown->queryInterface(IID_KVIClassDef, &face), 0);
  unknown->release();

  // The factories go through a component session over the runtime.
  IKVIString* className = nullptr;
  ASSERT_EQ(CreateKVIString(u"w_main", &className), KVI_OK);
  KVIClassDef* made = nullptr;
  // The factory takes the name as a string object and hands over a definition that the test owns
  // and releases.
  ASSERT_EQ(CreateKVIClassDef(className, s_, &made), 0);
  ASSERT_NE(made, nullptr);
  IKVIString* madeName = nullptr;
  ASSERT_EQ(made->GetName(&madeName), 0);
  const char16_t* mt = nullptr;
  madeName->getText(&mt);
  EXPECT_EQ(std::u16string(mt), u"w_main");
  madeName->release();
  made->release();
  className->release();
  cls->release();
}

TEST_F(Reflection, ComponentsReadPrototypeTextsPropertiesAndCompiledEntries) {
  std::vector<kvbuild::Group> groups = app_groups();
  kvbuild::Group& w = groups[0];
  // The classes are named without their group here, while their definitions answer with the
  // qualified name.
  w.classes[0].routines[0].throws = {u"cb_ok", u"w_child"};
  kvbuild::ClassProperties props;
  props.class_name = u"w_main";
  // The repeated name is deliberate: three pairs must be kept in order, the third value is "bob",
  // and a search by name stops at the first, "ann".
  props.set.pairs = {{u"author", u"ann"}, {u"kind", u"main"}, {u"author", u"bob"}};
  kvbuild::FieldProperties counter;
  counter.id = 0;  // the class's first field
  counter.set.pairs = {{u"label", u"Counter"}};
  props.fields.push_back(counter);
  w.properties.push_back(props);
  library(groups);
  {
    std::string error;
    // Opens the library a second time to add an entry beside the groups. The writer lives only
    // inside this block, before the library goes on the session's list.
    auto writer = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(writer) << error;
    ASSERT_EQ(writer->write_entry(u"w_main.bin", kvbuild::Bytes{0xDE, 0xAD, 0xBE, 0xEF}), 0);
  }
  use({kLib});
  ASSERT_NE(load(u"w_main", kvbuild::kObjWindow), nullptr);
  auto text = [](IKVIString* s) {
    const char16_t* t = nullptr;
    if (s) s->getText(&t);
    std::u16string out = t ? t : u"<none>";
    if (s) s->release();
    return out;
  };
  void* found = nullptr;
  ASSERT_EQ(OBFindClassDefinition(s_, nullptr, u"w_main", &found), 0);
  auto* cls = static_cast<KVIClassDef*>(static_cast<IKVIUnknown*>(found));
  cls->addRef();

  IKVIString* out = nullptr;
  ASSERT_EQ(cls->GetCompiledEntryHex(&out), 0);
  const std::u16string hex = text(out);
  // The library's export text of the entry.
  EXPECT_NE(hex.find(u"w_main.bin"), std::u16string::npos);
  // The four bytes written above appear in reverse order in the export text: DE AD BE EF becomes
  // efbeadde.
  EXPECT_NE(hex.find(u"efbeadde"), std::u16string::npos);
  // Properties in their order; a name found gives its first value.
  std::int32_t count = 0;
  ASSERT_EQ(cls->GetPropertyCount(&count), 0);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(cls->GetPropertyName(2, &out), 0);
  EXPECT_EQ(text(out), u"kind");
  ASSERT_EQ(cls->GetPropertyValue(3, &out), 0);
  EXPECT_EQ(text(out), u"bob");
  // Here an index past the end succeeds with an empty string, whereas GetVariable and
  // GetListedClass answer kNoValue.
  ASSERT_EQ(cls->GetPropertyValue(4, &out), 0);
  EXPECT_EQ(text(out), u"") << "past the end: an empty string";
  IKVIString* author = nullptr;
  ASSERT_EQ(CreateKVIString(u"author", &author), KVI_OK);
  ASSERT_EQ(cls->FindProperty(author, &out), 0);
  EXPECT_EQ(text(out), u"ann");
  author->release();
  // A field's own set.
  std::int32_t variables = 0;
  cls->GetVariableCount(&variables);
  std::u16string labels;
  // Collects name and first value of each variable that has properties. Comparing the whole text
  // afterwards proves that counter has its label and that no other variable has any.
  for (std::int32_t i = 1; i <= variables; ++i) {
    KVIVariableDef* v = nullptr;
    ASSERT_EQ(cls->GetVariable(i, &v), 0);
    IKVIString* n = nullptr;
    v->GetName(&n);
    std::int32_t pairs = 0;
    v->GetPropertyCount(&pairs);
    if (pairs) {
      v->GetPropertyValue(1, &out);
      labels += text(n) + u"=" + text(out) + u";";
    } else {
      // Called for its release alone; the name is not needed.
      text(n);
    }
    v->release();
  }
  EXPECT_EQ(labels, u"counter=Counter;");

  // The first compute: its signature text, a scalar result, the listed classes.
  KVIScriptDef* compute = nullptr;
  std::int32_t scripts = 0;
  cls->GetScriptCount(&scripts);
  // Stops at the first match. The argument count picks the overload with two arguments, and a
  // script that does not match is released at once, while compute keeps its reference until the
  // end.
  for (std::int32_t i = 1; i <= scripts && !compute; ++i) {
    KVIScriptDef* s = nullptr;
    ASSERT_EQ(cls->GetScript(i, &s), 0);
    IKVIString* n = nullptr;
    s->GetName(&n);
    std::int32_t args = 0;
    s->GetArgumentCount(&args);
    if (text(n) == u"compute" && args == 2) compute = s;
    else
      s->release();
  }
  ASSERT_NE(compute, nullptr);
  ASSERT_EQ(compute->GetPrototypeText(&out), 0);
  EXPECT_EQ(text(out), u"LRSXL");
  KVIVariableCardinalityDef* cardinality = nullptr;
  ASSERT_EQ(compute->GetReturnCardinality(&cardinality), 0);
  std::int32_t kind = -1;
  cardinality->GetCardinality(&kind);
  EXPECT_EQ(kind, kScalar);
  KVIVariableCardinalityDef* again = nullptr;
  ASSERT_EQ(compute->GetReturnCardinality(&again), 0);
  // Both calls return the same object, but each hands over a reference, hence the two releases.
  EXPECT_EQ(again, cardinality) << "made once";
  again->release();
  cardinality->release();
  ASSERT_EQ(compute->GetListedClassCount(&count), 0);
  ASSERT_EQ(count, 2);
  KVIClassDef* listed = nullptr;
  // Counting from 1, index 2 is the second class in the list given to the routine, w_child.
  ASSERT_EQ(compute->GetListedClass(2, &listed), 0);
  ASSERT_EQ(listed->GetName(&out), 0);
  EXPECT_EQ(text(out), u"w_main`w_child");
  // A class without a compiled entry of its name.
  ASSERT_EQ(listed->GetCompiledEntryHex(&out), 0);
  EXPECT_EQ(text(out), u"");
  listed->release();
  EXPECT_EQ(compute->GetListedClass(3, &listed), kNoValue);
  ASSERT_EQ(compute->GetPropertyCount(&count), 0);
  EXPECT_EQ(count, 0) << "no property set: no pairs";
  compute->release();
  cls->release();

}

}  // namespace
