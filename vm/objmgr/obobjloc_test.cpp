// Local instances against loaded classes: creation and its events, the
// group instance list, parents, fields by declared type, copies, holders
// and collection at the last reference, creation by name and field packets.
#include "vm/objmgr/obobjloc.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <vector>

#include "base/containers/shlist.h"
#include "vm/interp/rtenvir.h"
#include "vm/interp/rtseams.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/ob_fields_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obinvoke.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otassign.h"
#include "vm/values/otseams.h"

namespace {

constexpr std::uint16_t kConstructor = 0;
constexpr std::uint16_t kDestructor = 1;

struct Call {
  std::uint16_t routine;
  OB_OBJECT* instance;
};

// What the runtime class's invocation was asked, and what it answers.
struct Invocations {
  std::vector<Call> calls;
  std::map<std::uint16_t, std::int32_t> answers;
  std::function<void(OB_OBJECT*, std::uint16_t)> during;
  std::vector<std::int32_t> errors;
};
Invocations& inv() {
  static Invocations i;
  return i;
}

kvbuild::Group instance_group() {
  using namespace kvbuild;
  Group g;
  g.name = u"u_a";
  g.object_type = kObjUserObject;
  Class& a = g.add_class(u"u_a", u"userobject");
  auto field = [&](const char16_t* name, const char16_t* type) -> Field& {
    Field f;
    f.name = name;
    f.type = type;
    a.fields.push_back(f);
    return a.fields.back();
  };
  field(u"i", u"integer");
  field(u"l", u"long");
  field(u"d", u"double");
  field(u"s", u"string");
  field(u"m", u"decimal").style = static_cast<std::uint16_t>((field_style(5) & ~0x3E) | (2 << 1));
  field(u"x", u"any");
  field(u"o", u"u_b");
  field(u"arr", u"integer").array = ArrayBounds{true, {{1, 3}}};
  Routine f;
  f.name = u"f";
  f.return_type = u"integer";
  f.assembly = ".line 1\nSM_PUSH_CONST_INT 7\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  a.routines.push_back(f);
  g.add_class(u"u_b", u"userobject");
  // sum(long a, readonly long b): a + b.
  Routine sum;
  sum.name = u"sum";
  sum.return_type = u"long";
  for (const char16_t* n : {u"a", u"b"}) {
    Arg arg;
    arg.name = n;
    arg.type = u"long";
    sum.args.push_back(arg);
  }
  sum.args[1].mode = 3;
  sum.assembly = "SM_PUSH_LOCAL_VAR local:a\nSM_PUSH_LOCAL_VAR local:b\nSM_ADD_LONG\nSM_STORE_RETURN_VAL 1\nSM_RETURN\n";
  g.add_class(u"u_calls", u"userobject").routines = {sum};
  g.add_class(u"u_in", u"userobject", u"u_a");
  g.add_class(u"u_auto", u"userobject").autoinstantiate = true;
  // Fields made with their owner (marked so, as the compiler marks a field
  // of an automatically created class): one of u_auto, one of the owner's
  // own class.
  Field part;
  part.name = u"part";
  part.type = u"u_auto";
  part.style = static_cast<std::uint16_t>(field_style(0x4000) | OT_STYLE_AUTOINST);
  g.add_class(u"u_holder", u"userobject").fields = {part};
  Class& loop = g.add_class(u"u_loop", u"userobject");
  loop.autoinstantiate = true;
  part.type = u"u_loop";
  loop.fields = {part};
  return g;
}

class Instances : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    inv() = Invocations{};
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT* instance, std::uint16_t routine,
                              std::uint32_t, OB_VALUE*, OB_VALUE*) {
      inv().calls.push_back({routine, instance});
      if (inv().during) inv().during(instance, routine);
      auto it = inv().answers.find(routine);
      return it == inv().answers.end() ? 0x00040C51 : it->second;
    };
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { inv().errors.push_back(id); };
    start({instance_group(), obtest::user_group(u"u_other")});
    g_ = load(kvbuild::compiled_entry_name(u"u_a", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    a_ = word(g_, u"u_a");
  }
  void TearDown() override {
    inv().during = nullptr;
    ClassTest::TearDown();
  }
  OB_OBJECT_LOCAL* make(const char16_t* cls, OB_OBJECT* parent = nullptr) {
    OB_OBJECT_LOCAL* out = nullptr;
    EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, g_, word(g_, cls), parent, &out), 0);
    return out;
  }
  std::uint32_t field(const char16_t* name) {
    std::uint16_t type = 0, number = 0xFFFF;
    EXPECT_NE(ob_type_field_search(s_, g_, a_, name, &type, &number), OB_NO_INDEX);
    return number;
  }
  // The module of a routine that u_a declares itself (0xFFFF: none).
  std::uint16_t own_routine_module(const OB_TYPE_DESCRIPTOR* d) const {
    std::uint16_t module = 0xFFFF;
    for (std::uint16_t n = 0; n < d->classDef->w[OB_CDEF_VTABLE]; ++n) {
      const OB_VTABLE_ENTRY& e = d->protoVtable[n];
      if (e.classWord == a_ && e.routineId != 0xFFFF) module = d->protoElements[e.protoIndex].proto->moduleId;
    }
    return module;
  }
  std::size_t calls(std::uint16_t routine) {
    std::size_t n = 0;
    for (const Call& c : inv().calls) n += c.routine == routine;
    return n;
  }
  OB_GROUP_ENTRY& entry() { return static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[g_->groupId]; }

  OB_GROUP_DATA* g_ = nullptr;
  std::uint16_t a_ = OB_NO_CLASS;
};

TEST_F(Instances, EachInstanceOfALoadedClassHasArraysOfItsOwn) {
  // The stored image keeps no array; as read, and again once the group has
  // been written and read back, every instance gets its own.
  const std::uint16_t id = g_->groupId;
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint32_t arr = field(u"arr");
    OB_OBJECT_LOCAL* a = make(u"u_a");
    OB_OBJECT_LOCAL* b = make(u"u_a");
    ASSERT_TRUE(a && b);
    const OT_DATA_NODE* fa = ot_get_field_lv(s_, a, arr);
    const OT_DATA_NODE* fb = ot_get_field_lv(s_, b, arr);
    ASSERT_TRUE(fa && fb && fa->value && fb->value) << "pass " << pass;
    EXPECT_NE(fa->value, fb->value);
    EXPECT_EQ(ob_narray_count(s_, ot_ptr<OB_NARRAY>(fa)), 3u);
    ot_get_field_item_lv(s_, a, arr, 1)->value = 9;
    EXPECT_EQ(ot_get_field_item_lv(s_, a, arr, 1)->value, 9u);
    EXPECT_EQ(ot_get_field_item_lv(s_, b, arr, 1)->value, 0u);
    EXPECT_EQ(a->destroy(0, 0), 0);
    EXPECT_EQ(b->destroy(0, 0), 0);
    if (pass == 0) {
      ASSERT_EQ(ob_group_save(s_, id, kLib, nullptr), 1);
      ob_restore_group(s_, id);
      g_ = ob_group_data(s_, id);
      ASSERT_NE(g_, nullptr);
      a_ = word(g_, u"u_a");
    }
  }
}

TEST_F(Instances, CreationRunsTheConstructorAndReusesFreedListSlots) {
  OT_DATA_NODE out{0, 0, 0};
  ASSERT_EQ(ob_create_object(s_, &out, g_, a_), 1);
  EXPECT_EQ(out.style, 0x0D00);
  EXPECT_EQ(out.type, a_);
  auto* first = static_cast<OB_OBJECT_LOCAL*>(ot_ptr<OB_OBJECT>(&out));
  ASSERT_EQ(inv().calls.size(), 1u);
  EXPECT_EQ(inv().calls[0].routine, kConstructor);
  EXPECT_EQ(inv().calls[0].instance, first);
  EXPECT_EQ(s_->creationGuardList, nullptr) << "the guard list is gone once nothing is under construction";

  OB_OBJECT_LOCAL* second = make(u"u_a");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(first->listIndex, 0u);
  EXPECT_EQ(second->listIndex, 1u);
  EXPECT_EQ(entry().instancesPresent, 2);
  std::uint32_t n = 0;
  first->getFieldCount(&n);
  EXPECT_EQ(n, field(u"arr") + 1);

  EXPECT_EQ(first->destroy(0, 0), 0);
  EXPECT_EQ(calls(kDestructor), 1u);
  EXPECT_EQ(entry().instancesPresent, 1);
  OB_OBJECT_LOCAL* third = make(u"u_a");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->listIndex, 0u) << "the freed slot comes back from the free chain";
  shlist* listed = ob_get_group_instlist_as_shlist(s_, g_->groupId);
  ASSERT_NE(listed, nullptr);
  EXPECT_EQ(shlist_get_count(listed), 2);
  ob_delete_instlist_shlist(s_, listed);

  // Unknown class words resolve to nothing and leave the record alone.
  OT_DATA_NODE untouched{7, 7, 7};
  EXPECT_EQ(ob_create_object(s_, &untouched, g_, 0x40F0), 0);
  EXPECT_EQ(untouched.value, 7u);
  second->destroy(0, 1);
  third->destroy(0, 1);
}

TEST_F(Instances, FailingEventsAndTheCreationGuard) {
  struct Case {
    const char* what;
    std::int32_t constructor, destructor;
    std::int32_t force;
    bool created, keptAfterDestroy;
  };
  const Case cases[] = {
      {"constructor fails: the instance is destroyed with its answer", static_cast<std::int32_t>(0x80040C43u), 0, 1,
       false, false},
      {"destructor fails, force 0: the instance stays", 0, OB_E_FAIL, 0, true, true},
      {"destructor fails, force 1: the instance goes", 0, OB_E_FAIL, 1, true, false},
  };
  for (const Case& k : cases) {
    inv().calls.clear();
    inv().answers = {{kConstructor, k.constructor}, {kDestructor, k.destructor}};
    OB_OBJECT_LOCAL* out = reinterpret_cast<OB_OBJECT_LOCAL*>(1);
    const std::int32_t r = OB_OBJECT_LOCAL::create(s_, g_, a_, nullptr, &out);
    EXPECT_EQ(r, k.created ? 0 : k.constructor) << k.what;
    EXPECT_EQ(out != nullptr, k.created) << k.what;
    EXPECT_EQ(entry().instancesPresent, k.created ? 1 : 0) << k.what;
    if (!out) continue;
    EXPECT_EQ(out->destroy(0, k.force), k.destructor) << k.what;
    EXPECT_EQ(entry().instancesPresent, 0) << k.what << ": deinitialisation always leaves the list";
    if (k.keptAfterDestroy) {
      OB_RUNTIME_CLASS* rc = nullptr;
      EXPECT_EQ(out->getClassRef(&rc), 0) << k.what;
      inv().answers.clear();
      out->noDestructor = 1;
      out->destroy(0, 1);
    }
  }

  // An instance of the class already under construction: error 20597 naming
  // the first instance's class, and no instance.
  inv().answers.clear();
  OB_OBJECT_LOCAL* building = make(u"u_a");
  inv().errors.clear();
  s_->creationGuardList = shlist_new(s_->storage, nullptr);
  shlist_insert(s_->creationGuardList, building);
  OB_OBJECT_LOCAL* refused = nullptr;
  EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, g_, a_, nullptr, &refused), OB_E_FAIL);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(inv().errors, (std::vector<std::int32_t>{20597}));
  EXPECT_EQ(shlist_get_count(s_->creationGuardList), 1) << "the refused instance left no entry behind";
  OB_OBJECT_LOCAL* other = make(u"u_b");
  EXPECT_NE(other, nullptr) << "another class is not guarded";
  shlist_delete(s_->creationGuardList);
  s_->creationGuardList = nullptr;

  // The guard entry is gone before the constructor runs, so a constructor
  // that creates another instance of its own class succeeds.
  OB_OBJECT_LOCAL* inner = nullptr;
  bool nested = false;
  inv().during = [&](OB_OBJECT*, std::uint16_t routine) {
    if (routine != kConstructor || nested) return;
    nested = true;
    EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, g_, a_, nullptr, &inner), 0);
  };
  OB_OBJECT_LOCAL* outer = make(u"u_a");
  inv().during = nullptr;
  ASSERT_NE(outer, nullptr);
  ASSERT_NE(inner, nullptr);
  for (OB_OBJECT_LOCAL* x : {building, other, outer, inner}) x->destroy(0, 1);
}

// A field of an automatically created class is made while its owner is
// under construction: one of another class is made, one of the owner's own
// class is refused with error 20597 (its field stays null) while the owner
// is made; nothing is left under construction either way.
TEST_F(Instances, AFieldMadeWhileItsOwnerIsBuiltIsGuardedByItsClass) {
  auto part = [&](OB_OBJECT_LOCAL* owner) {
    std::uint16_t type = 0, number = 0xFFFF;
    EXPECT_NE(ob_type_field_search(s_, g_, owner->runtimeClass->classWord, u"part", &type, &number), OB_NO_INDEX);
    OT_DATA_NODE* f = nullptr;
    EXPECT_EQ(owner->getFieldPtr(number, &f), 0);
    return f && !ot_is_null(f) ? ot_ptr<OB_OBJECT>(f) : nullptr;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    inv().errors.clear();
    OB_OBJECT_LOCAL* holder = make(u"u_holder");
    ASSERT_NE(holder, nullptr);
    OB_OBJECT* made = part(holder);
    ASSERT_NE(made, nullptr) << "the field of another class is made";
    OB_RUNTIME_CLASS* rc = nullptr;
    ASSERT_EQ(made->getClassRef(&rc), 0);
    EXPECT_EQ(rc->classWord, word(g_, u"u_auto"));
    EXPECT_TRUE(inv().errors.empty());
    EXPECT_EQ(s_->creationGuardList, nullptr);

    OB_OBJECT_LOCAL* loop = make(u"u_loop");
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(part(loop), nullptr) << "no instance of the class under construction";
    EXPECT_EQ(inv().errors, (std::vector<std::int32_t>{20597}));
    EXPECT_EQ(s_->creationGuardList, nullptr);
    loop->destroy(0, 1);
    holder->destroy(0, 1);
  }
}

TEST_F(Instances, NestedInstancesTakeTheCurrentInstanceAsParent) {
  OB_OBJECT_LOCAL* owner = make(u"u_a");
  s_->currentInstance = owner;
  OB_OBJECT_LOCAL* child = make(u"u_in");
  OB_OBJECT_LOCAL* plain = make(u"u_b");
  s_->currentInstance = nullptr;
  ASSERT_TRUE(owner && child && plain);
  EXPECT_EQ(ob_get_parent_obinst(s_, child), owner);
  EXPECT_EQ(ob_get_parent_obinst(s_, plain), nullptr) << "only nested classes take the current instance";
  EXPECT_EQ(owner->entryCount(), 1);
  EXPECT_EQ(owner->strongCount(), 0) << "the parent field is a local entry";

  OB_OBJECT_BASE* copy = nullptr;
  EXPECT_EQ(child->clone(&copy), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(owner->entryCount(), 2) << "the copy registers its parent field too";
  EXPECT_EQ(static_cast<OB_OBJECT_LOCAL*>(copy)->listIndex, 3u);
  copy->destroy(0, 1);
  child->destroy(0, 1);
  EXPECT_EQ(owner->entryCount(), 0);
  plain->destroy(0, 1);
  owner->destroy(0, 1);
}

TEST_F(Instances, SetFieldStoresByTheDeclaredType) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  OB_OBJECT_LOCAL* b = make(u"u_b");
  ASSERT_TRUE(a && b);
  g_->changed = 0;
  double* pi = ob_alloc_double(s_);
  *pi = 3.25;
  SHDEC dec{};
  const double source = 1.23456;
  shDoubleToDec(&dec, &source);
  char16_t* text = ot_get_string_from_char(s_, u'z');
  struct Case {
    const char* what;
    const char16_t* field;
    OT_DATA_NODE value;
    std::int32_t result;
    std::function<bool(const OT_DATA_NODE&)> check;
  };
  const Case cases[] = {
      {"integer keeps 16 bits", u"i", {0x12345, 0x1D00, OT_LONG}, 0, [](const OT_DATA_NODE& f) { return f.value == 0x2345; }},
      {"long keeps 32 bits", u"l", {0xFFFFFFFFu, 0x1D00, OT_LONG}, 0,
       [](const OT_DATA_NODE& f) { return f.value == 0xFFFFFFFFu && !ot_is_null(&f); }},
      {"double from the value's block, which is given up", u"d", {ot_word(pi), 0x0D00, OT_DOUBLE}, 0,
       [&](const OT_DATA_NODE& f) { return ot_storage(&f) == OT_STORE_POINTER && *ot_ptr<double>(&f) == 3.25; }},
      {"string takes the text over", u"s", {ot_word(text), 0x0D00, OT_STRING}, 0,
       [&](const OT_DATA_NODE& f) { return ot_ptr<char16_t>(&f) == text; }},
      {"decimal rounded to its two digits", u"m", {ot_word(&dec), 0x0D00, OT_DECIMAL}, 0,
       [&](const OT_DATA_NODE& f) {
         double v = 0;
         shDecToDouble(&v, ot_ptr<SHDEC>(&f));
         return v == 1.23;
       }},
      {"any takes the value's type", u"x", {9, 0x1D00, OT_LONG}, 0,
       [](const OT_DATA_NODE& f) { return f.type == OT_LONG && f.value == 9; }},
      {"object field registers the field", u"o", {ot_word(static_cast<OB_OBJECT*>(b)), 0x0D00, 0}, 0,
       [&](const OT_DATA_NODE& f) { return f.value == ot_word(static_cast<OB_OBJECT*>(b)) && b->entryCount() == 1; }},
      {"null sets the null bit", u"l", {0, 0x1D01, OT_LONG}, 0, [](const OT_DATA_NODE& f) { return ot_is_null(&f); }},
      {"a plain value for an array field is refused", u"arr", {5, 0x0500, OT_INTEGER}, OB_E_FAIL,
       [](const OT_DATA_NODE& f) { return ot_is_array(&f); }},
  };
  for (const Case& k : cases) {
    OT_DATA_NODE v = k.value;
    if (v.type == 0) v.type = word(g_, u"u_b");
    const std::uint32_t index = field(k.field);
    EXPECT_EQ(ob_set_field(s_, a, index, &v), k.result) << k.what;
    OT_DATA_NODE f{};
    ob_get_field(s_, a, index, &f);
    EXPECT_TRUE(k.check(f)) << k.what;
  }
  EXPECT_EQ(g_->changed, 1u);
  // A native pointer (ob_set_ptr_field) is kept whole in a long field.
  ASSERT_EQ(ob_set_ptr_field(s_, a, field(u"l"), &dec), 0);
  EXPECT_EQ(ob_get_ptr_field(s_, a, field(u"l")), &dec);
  double read = 0;
  shDecToDouble(&read, &dec);
  EXPECT_NEAR(read, 1.23456, 1e-9) << "the caller's decimal is not rounded";

  std::uint32_t n = 0;
  a->getFieldCount(&n);
  OT_DATA_NODE out{1, 1, 1};
  EXPECT_EQ(a->getField(n, &out), OB_E_FAIL);
  EXPECT_EQ(out.value, 0u);
  EXPECT_EQ(out.style, 7);
  EXPECT_EQ(out.type, 2);
  EXPECT_EQ(ob_instance_lv(s_, a, n), nullptr);
  EXPECT_NE(ob_instance_lv(s_, a, n - 1), nullptr);
  OT_DATA_NODE first{}, byKey{};
  a->getField(0, &first);
  a->getFieldEx(1234, &byKey);
  EXPECT_EQ(byKey.type, first.type) << "the key is ignored";

  a->destroy(0, 1);
  EXPECT_EQ(entry().instancesPresent, 0) << "the field held the last reference to b: both are gone";
}

// Several records in one call: each goes through the instance's setField in
// field order, also past one the instance refuses, whose answer is the
// call's; a loaded class's instance stores them as the one-field setters do.
TEST_F(Instances, SeveralFieldsInOneCallAsOneByOne) {
  struct Refusing : ob_testing::FieldRecords<OB_OBJECT> {
    Refusing() : FieldRecords(4) {}
    std::int32_t setField(std::uint32_t i, const OT_DATA_NODE* v) override {
      order.push_back(i);
      return i == 2 ? OB_E_FAIL : FieldRecords::setField(i, v);
    }
    std::vector<std::uint32_t> order;
  } o;
  OT_DATA_NODE r[3];
  ob_put_record(&r[0], 0xFFFFFFFFu, OB_LONG_FIELD_STYLE, OT_LONG);
  ob_put_record(&r[1], 7, OB_LONG_FIELD_STYLE, OT_ULONG);
  ob_put_record(&r[2], 0xFFFF, OB_INT_FIELD_STYLE, OT_INTEGER);
  EXPECT_EQ(ob_set_fields(s_, &o, 1, r, 3), OB_E_FAIL);
  EXPECT_EQ(o.order, (std::vector<std::uint32_t>{1, 2, 3}));
  ob_testing::FieldRecords<OB_OBJECT> one(4);
  ob_set_long_field(s_, &one, 1, -1);
  ob_set_int_field(s_, &one, 3, -1);
  for (std::uint32_t i : {1u, 3u}) {
    EXPECT_EQ(o.at(i).value, one.at(i).value) << i;
    EXPECT_EQ(o.at(i).style, one.at(i).style) << i;
    EXPECT_EQ(o.at(i).type, one.at(i).type) << i;
  }
  EXPECT_EQ(ob_set_fields(s_, &o, 0, nullptr, 0), 0);
  EXPECT_EQ(ob_set_fields(s_, nullptr, 0, r, 1), OB_E_FAIL);

  OB_OBJECT_LOCAL* a = make(u"u_a");
  OB_OBJECT_LOCAL* b = make(u"u_a");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(ob_set_fields(s_, a, field(u"l"), &r[0], 1), 0);
  ASSERT_EQ(ob_set_fields(s_, a, field(u"i"), &r[2], 1), 0);
  ob_set_long_field(s_, b, field(u"l"), -1);
  ob_set_int_field(s_, b, field(u"i"), -1);
  for (const char16_t* name : {u"l", u"i"}) {
    OT_DATA_NODE x{}, y{};
    ob_get_field(s_, a, field(name), &x);
    ob_get_field(s_, b, field(name), &y);
    EXPECT_TRUE(x.value == y.value && x.style == y.style && x.type == y.type);
  }
  b->destroy(0, 1);
  a->destroy(0, 1);
}

// A new instance's empty texts are one shared text, no block of the pool:
// a read gives "", a store gives the field a text of its own, null stays
// apart from empty, frees pass the shared text by, and copies and the
// class's image keep texts of their own.
TEST_F(Instances, EmptyTextFieldsShareOneTextUntilAStore) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  OB_OBJECT_LOCAL* b = make(u"u_a");
  ASSERT_TRUE(a && b);
  const std::uint32_t index = field(u"s");
  auto read = [&](OB_OBJECT* o) {
    OT_DATA_NODE f{};
    ob_get_field(s_, o, index, &f);
    return f;
  };
  auto shared = [&](OB_OBJECT* o) {
    const OT_DATA_NODE f = read(o);
    return !ot_is_null(&f) && kvvm::ot::is_shared_empty_text(ot_ptr<void>(&f));
  };
  EXPECT_TRUE(shared(a) && shared(b));
  EXPECT_FALSE(kvvm::ot::is_shared_empty_text(ot_ptr<void>(&a->runtimeClass->image[index])))
      << "the class's image keeps its own text";

  // Frees of every kind pass the shared text by.
  OT_DATA_NODE loose = read(a);
  ot_free_val_ptr(s_, &loose);
  EXPECT_EQ(loose.value, 0u);
  loose = read(a);
  ot_free_out_node(s_, &loose);
  EXPECT_EQ(loose.value, 0u);
  loose = read(a);
  EXPECT_EQ(kvvm::ot::owned_block(s_, &loose), nullptr);
  ob_free_value(s_, ot_ptr<void>(&loose));
  kvvm::ot::free_block(s_, ot_ptr<void>(&loose));
  EXPECT_EQ(kvvm::ot::kSharedEmptyText[0], u'\0');
  EXPECT_TRUE(shared(a));

  // A copy reads "" and stores apart from its original.
  OB_OBJECT_BASE* copy = nullptr;
  ASSERT_EQ(a->clone(&copy), 0);
  ASSERT_NE(copy, nullptr);
  OT_DATA_NODE copied = read(copy);
  EXPECT_FALSE(ot_is_null(&copied));
  EXPECT_EQ(*ot_ptr<char16_t>(&copied), u'\0');
  OT_DATA_NODE c{ot_word(kvvm::ot::dup_string(s_, u"copy")), 0x0D00, OT_STRING};
  ASSERT_EQ(ob_set_field(s_, copy, index, &c), 0);
  EXPECT_TRUE(shared(a));

  // A store owns its text; the other instance keeps the shared one.
  OT_DATA_NODE abc{ot_word(kvvm::ot::dup_string(s_, u"abc")), 0x0D00, OT_STRING};
  ASSERT_EQ(ob_set_field(s_, a, index, &abc), 0);
  const OT_DATA_NODE stored = read(a);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&stored)), u"abc");
  EXPECT_TRUE(shared(b));
  copied = read(copy);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&copied)), u"copy");

  // Null is not empty.
  const OT_DATA_NODE null{0, 0x0D01, OT_STRING};
  ASSERT_EQ(ob_set_field(s_, b, index, &null), 0);
  const OT_DATA_NODE nulled = read(b);
  EXPECT_TRUE(ot_is_null(&nulled));
  OB_OBJECT_LOCAL* fresh = make(u"u_a");
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(shared(fresh));

  copy->destroy(0, 1);
  fresh->destroy(0, 1);
  b->destroy(0, 1);
  a->destroy(0, 1);
  EXPECT_EQ(entry().instancesPresent, 0);
  EXPECT_EQ(kvvm::ot::kSharedEmptyText[0], u'\0');
}

TEST_F(Instances, AChildOfASystemClassGoesIntoItsParentsField) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  ASSERT_NE(a, nullptr);
  OB_OBJECT* child = reinterpret_cast<OB_OBJECT*>(1);
  EXPECT_EQ(ob_instantiate_child_object(s_, nullptr, 0x4077, field(u"o"), &child), 0);
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(ob_instantiate_child_object(s_, a, a_, field(u"o"), &child), 0) << "not a system class";
  ASSERT_EQ(ob_instantiate_child_object(s_, a, 0x4077, field(u"o"), &child), 1);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(ob_get_inst_field(s_, a, field(u"o")), child);
  OB_RUNTIME_CLASS* rc = nullptr;
  ASSERT_GE(child->getClassRef(&rc), 0);
  EXPECT_EQ(rc->group, system());
  ob_destroy_obinst(s_, child);
  a->destroy(0, 1);
}

// The names classes and values go by, and instances of system classes: the
// primary class by its entry name cut at its last ".", another class by its
// own; a value's type name and the type it denotes; a type name's class
// handle.
TEST_F(Instances, QualifiedAndTypeNamesAndSystemInstances) {
  char16_t entry[] = u"u_a.v2.udo";
  char16_t* kept = std::exchange(g_->entryName, entry);
  const auto qualified = [&](const char16_t* cls) {
    char16_t* q = ob_get_full_qualified_typename(s_, g_->groupId, word(g_, cls));
    const std::u16string out = q ? q : u"(null)";
    if (q) kvstg_fee(storage_, q);
    return out;
  };
  EXPECT_EQ(qualified(u"u_a"), u"u_a.v2");
  EXPECT_EQ(qualified(u"u_b"), u"u_b");
  g_->entryName = kept;
  EXPECT_EQ(ob_get_full_qualified_typename(s_, 0xFFFF, a_), nullptr);

  const std::uint16_t datastore = word(system(), u"datastore");
  ASSERT_NE(datastore, OB_NO_CLASS);
  OB_OBJECT* store = reinterpret_cast<OB_OBJECT*>(1);
  EXPECT_EQ(ob_instantiate_system_object(s_, 0x7FFF, &store), 0);
  EXPECT_EQ(store, nullptr);
  ASSERT_EQ(ob_instantiate_system_object(s_, datastore, &store), 1);
  ASSERT_NE(store, nullptr);

  OB_OBJECT_LOCAL* a = make(u"u_in");
  const std::uint16_t alignment = word(system(), u"alignment");
  ob_push_curr_group(s_, g_);
  const OT_DATA_NODE values[] = {{0, 0x0500, alignment},
                                 {ot_word(static_cast<OB_OBJECT*>(a)), 0x0D00, a_},
                                 {0, 0x0D01, a_},
                                 {5, 0x1C00, OT_LONG}};
  // An enumeration value; an instance of u_in held as u_a, none held as u_a.
  const char16_t* const want[] = {nullptr, u"u_in", u"u_a", u"long"};
  for (std::size_t i = 0; i < std::size(values); ++i) {
    const char16_t* name = ob_get_type_name(s_, &values[i]);
    EXPECT_EQ(std::u16string(name ? name : u"(null)"), std::u16string(want[i] ? want[i] : u"(null)")) << i;
  }

  // What a value denotes: the class of the instance it holds, a system
  // class in the system group, a simple type in no group.
  struct Denoted {
    OT_DATA_NODE value;
    std::uint16_t groupId, type;
  } const denoted[] = {{values[1], g_->groupId, word(g_, u"u_in")},
                       {{0, 0x0D01, datastore}, s_->systemGroupId, datastore},
                       {values[3], 0xFFFF, OT_LONG}};
  for (const Denoted& d : denoted) {
    std::uint16_t groupId = 0, type = 0;
    std::int32_t array = -1;
    ob_get_lvalue_type_info(s_, &d.value, g_->groupId, &groupId, &type, &array);
    EXPECT_EQ(groupId, d.groupId) << d.type;
    EXPECT_EQ(type, d.type);
    EXPECT_EQ(array, 0);
  }

  std::int32_t enumeration = -1;
  EXPECT_EQ(ob_get_class_from_name(s_, u"long", &enumeration), ob_make_class_hndl(s_->systemGroupId, OT_LONG));
  EXPECT_EQ(ob_get_class_from_name(s_, u"Alignment", &enumeration), ob_make_class_hndl(system()->groupId, alignment));
  EXPECT_EQ(enumeration, 1);
  EXPECT_EQ(ob_get_class_from_name(s_, u"no_such_type", &enumeration), ob_make_class_hndl(0xFFFF, 0xFFFF));
  EXPECT_EQ(enumeration, 0);
  EXPECT_EQ(ob_get_class_from_name(s_, u"U_In", &enumeration), ob_make_class_hndl(g_->groupId, word(g_, u"u_in")));
  ob_pop_curr_group(s_, 1);
  // With no group current the system type group's names are still found.
  EXPECT_EQ(ob_get_class_from_name(s_, u"datastore", &enumeration), ob_make_class_hndl(system()->groupId, datastore));
  EXPECT_EQ(enumeration, 0);
  ob_destroy_obinst(s_, store);
  a->destroy(0, 1);
}

// Whether a class has a script of its own for a vtable slot: the slot must
// name a routine of the class itself; when the group's source was read, that
// routine must have source.
TEST_F(Instances, AnEventScriptExistsForTheClassesOwnRoutineWithSource) {
  const std::uint16_t f = built_[u"u_a"].classes[0].vtable_ids[0];
  const ob_class_hndl own = ob_make_class_hndl(g_->groupId, a_), heir = ob_make_class_hndl(g_->groupId, word(g_, u"u_in"));
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, a_);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->protoVtable, nullptr);
  std::int32_t flag = 0;
  OB_ROUTINE_ENTRY* r = ob_fetch_routine(d, d->protoVtable[f].routineId, &flag);
  ASSERT_NE(r, nullptr);
  char16_t text[] = u"return 7";
  struct Case {
    ob_class_hndl handle;
    std::uint16_t vtableId;
    std::int32_t sourceRead;
    bool withSource;
    std::int32_t exists;
  } const cases[] = {
      {own, f, 0, false, 1},  // no source read: every routine counts as written
      {own, f, 1, false, 0},
      {own, f, 1, true, 1},
      {heir, f, 0, false, 0},  // the slot is the ancestor's
      {own, 0x7FFF, 0, false, 0},
      {ob_make_class_hndl(OB_NO_GROUP, a_), f, 0, false, 0},
  };
  const std::int32_t kept = entry().sourceFlag;
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    entry().sourceFlag = c.sourceRead;
    r->source = c.withSource ? text : nullptr;
    r->sourceSize = c.withSource ? 8 : 0;
    EXPECT_EQ(ob_does_event_script_exist(s_, c.handle, c.vtableId), c.exists);
  }
  entry().sourceFlag = kept;
  r->source = nullptr;
  r->sourceSize = 0;
}

TEST_F(Instances, TheLastReferenceCollectsUnlessTheInstanceIsInUse) {
  OB_OBJECT_LOCAL* x = make(u"u_b");
  ASSERT_NE(x, nullptr);
  OT_DATA_NODE v1{0, 0x0D00, word(g_, u"u_b")}, v2 = v1;
  ot_assign_lvalue_obinst(s_, &v1, x, 0);
  ot_assign_lvalue_obinst(s_, &v1, x, 0);
  EXPECT_EQ(x->entryCount(), 1) << "the same instance stored twice keeps one entry";
  ot_assign_lvalue_obinst(s_, &v2, x, 0);
  ot_free_out_node(s_, &v1);
  EXPECT_EQ(calls(kDestructor), 0u) << "a reference that is not the last never collects";
  EXPECT_EQ(v1.value, 0u);

  // Held by the return record, the instance survives its last reference.
  OB_VALUE* ret = ob_set_curr_rtinst_and_return(s_, nullptr);
  ret->value = ot_word(static_cast<OB_OBJECT*>(x));
  ret->style = 0x0D00;
  ret->type = word(g_, u"u_b");
  ot_free_out_node(s_, &v2);
  EXPECT_EQ(calls(kDestructor), 0u);
  EXPECT_EQ(x->entryCount(), 0);
  ob_unset_curr_rtinst_and_return(s_);

  ot_assign_lvalue_obinst(s_, &v2, x, 0);
  ot_free_out_node(s_, &v2);
  EXPECT_EQ(calls(kDestructor), 1u) << "collected at its last reference";
  EXPECT_EQ(entry().instancesPresent, 0);
}

TEST_F(Instances, CreationByName) {
  struct Case {
    const char* what;
    const char16_t* name;
    std::int32_t result;
    std::int32_t error;
    std::uint16_t style;
    bool scoped;
  };
  const Case cases[] = {
      {"a global class of the library", u"U_A", 0, 0, 0x0D00, false},
      {"a class seen from the scope instance's class", u"u_b", 0, 0, 0x0D00, true},
      {"an unknown name", u"u_none", OB_E_NO_SUCH_TYPE, 20530, 0x0D01, true},
      {"an autoinstantiated class", u"u_auto", OB_E_AUTOINSTANTIATE, 20531, 0x0D01, true},
  };
  OB_OBJECT_LOCAL* scope = make(u"u_a");
  for (const Case& k : cases) {
    inv().errors.clear();
    OT_DATA_NODE out{1, 1, 1};
    EXPECT_EQ(ob_create_object_using(s_, &out, k.scoped ? scope : nullptr, k.name), k.result) << k.what;
    EXPECT_EQ(out.style, k.style) << k.what;
    EXPECT_EQ(inv().errors, k.error ? std::vector<std::int32_t>{k.error} : std::vector<std::int32_t>{}) << k.what;
    if (k.result == 0) {
      EXPECT_EQ(out.type, word(g_, k.scoped ? u"u_b" : u"u_a"));
      ot_ptr<OB_OBJECT>(&out)->destroy(0, 1);
    } else if (k.error == 20530) {
      EXPECT_EQ(out.value, 0u);
      EXPECT_EQ(out.type, OB_NO_CLASS);
    }
  }
  scope->destroy(0, 1);
}

TEST_F(Instances, FieldPacketsHoldTheirInstance) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  ASSERT_NE(a, nullptr);
  const std::uint32_t l = field(u"l");
  OT_DATA_NODE p1{}, p2{}, p3{};
  ob_instance_fldupdate_refpkt(s_, &p1, a, l);
  ob_instance_simple_refpkt(s_, &p2, a, l);
  ASSERT_TRUE(p1.value && p2.value);
  EXPECT_TRUE(ot_is_refpkt(&p1));
  EXPECT_EQ(p1.type, OT_LONG);
  const auto* k1 = ot_ptr<OB_REFPKT>(&p1);
  EXPECT_EQ(k1->kind, OB_REFPKT_FIELD);
  EXPECT_EQ(k1->target, a);
  EXPECT_NE(k1->notifier, nullptr) << "built with notification";
  EXPECT_EQ(ot_ptr<OB_REFPKT>(&p2)->target, ob_instance_lv(s_, a, l));
  EXPECT_EQ(a->strongCount(), 1) << "only the field packet holds the instance";
  std::uint32_t n = 0;
  a->getFieldCount(&n);
  ob_instance_simple_refpkt(s_, &p3, a, n);
  EXPECT_EQ(p3.value, 0u) << "no packet beyond the fields";
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&p2));
  ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&p1));
  EXPECT_EQ(entry().instancesPresent, 0) << "the packet was the last holder";
}

TEST_F(Instances, TheGroupCreatesItsOwnObjectVariables) {
  std::int32_t status = 0;
  const std::uint16_t made = ob_local_var_declare(s_, g_, u"gv_made", word(g_, u"u_b"), 0, 0x0C04, &status);
  const std::uint16_t plain = ob_local_var_declare(s_, g_, u"gv_plain", word(g_, u"u_b"), 0, 0x0C00, &status);
  ASSERT_NE(made, 0xFFFF);
  ASSERT_NE(plain, 0xFFFF);
  ob_init_group_objects(s_, g_);
  OB_GROUP_DATA* g = g_;
  OT_DATA_NODE* slot = ob_get_shared_var_slot(s_, &g, made);
  ASSERT_NE(slot, nullptr);
  ASSERT_NE(slot->value, 0u);
  EXPECT_EQ(ot_ptr<OB_OBJECT>(slot)->strongCount(), 1);
  g = g_;
  EXPECT_EQ(ob_get_shared_var_slot(s_, &g, plain)->value, 0u) << "only variables marked for it";
  EXPECT_EQ(entry().instancesPresent, 1);
  EXPECT_EQ(ob_clear_group_objects(s_, g_), 1);
  EXPECT_EQ(slot->value, 0u);
  EXPECT_EQ(entry().instancesPresent, 0) << "its only reference went";
  EXPECT_EQ(ob_clear_group_objects(s_, g_), 0);
}

// Static calls run the class's routine through the call door, with the
// object manager's routine entries, prototypes and activations.
TEST_F(Instances, StaticCallsRunTheClassRoutine) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  ASSERT_NE(a, nullptr);
  std::uint16_t f = 0xFFFF;
  for (std::uint16_t n = 0; n < 64 && f == 0xFFFF; ++n) {
    const char16_t* name = kvvm::ob::call_routine_name(s_, g_->groupId, a_, n, false);
    if (name && std::u16string(name) == u"f") f = n;
  }
  ASSERT_NE(f, 0xFFFF);
  OT_DATA_NODE result{};
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, a->runtimeClass, a, f, 0, nullptr, &result), 0);
  EXPECT_EQ(ot_get_int_value(s_, &result), 7);
  EXPECT_EQ(s_->callLevel, 0) << "one raise of the call level per call";
  EXPECT_EQ(kvvm::ob::frame_count(s_), 0u);
  EXPECT_EQ(a->entryCount(), 0) << "the call's hold is gone";
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, a->runtimeClass, a, 0, 0, nullptr, &result),
            static_cast<std::int32_t>(0x80040C42u)) << "the root's built-in function is never invoked";
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, a->runtimeClass, a, 0x7FFF, 0, nullptr, &result),
            static_cast<std::int32_t>(0x80040C4Au));
  kvvm::rt::RoutineEntry e;
  ASSERT_TRUE(kvvm::rt::default_call_seams().routine_entry(s_, g_->groupId, a_, f, &e));
  EXPECT_EQ(e.returnType, OT_INTEGER);
  EXPECT_EQ(std::u16string(e.name), u"f");
  s_->stopFlag = 1;
  EXPECT_EQ(kvvm::ob::invoke_routine(s_, a->runtimeClass, a, f, 0, nullptr, &result), OB_E_FAIL)
      << "a stop during the call fails it";
  s_->stopFlag = 0;
  a->destroy(0, 1);
}

// Later static calls of a routine check their arguments' passing modes as
// the first call does, also once the look-ups have changed and the routine
// is looked up again: a reference packet for a parameter passed by value
// is refused whichever call it comes with.
TEST_F(Instances, EveryStaticCallChecksItsArgumentsPassingModes) {
  OB_OBJECT_LOCAL* o = make(u"u_calls");
  ASSERT_NE(o, nullptr);
  const std::uint16_t calls = word(g_, u"u_calls");
  std::uint16_t sum = 0xFFFF;
  for (std::uint16_t n = 0; n < 64 && sum == 0xFFFF; ++n) {
    const char16_t* name = kvvm::ob::call_routine_name(s_, g_->groupId, calls, n, false);
    if (name && std::u16string(name) == u"sum") sum = n;
  }
  ASSERT_NE(sum, 0xFFFF);
  OT_DATA_NODE place{5, 0x1C00, OT_LONG};
  OB_REFPKT* packet = ot_build_simple_refpak(s_, &place, OB_NO_GROUP);
  ASSERT_NE(packet, nullptr);
  const OT_DATA_NODE one{1, 0x1C00, OT_LONG}, two{2, 0x1C00, OT_LONG}, byRef{ot_word(packet), 0x1D80, OT_LONG};
  struct Case {
    const char* what;
    OT_DATA_NODE a, b;
    bool changed;  // the look-ups change before the call
    std::int32_t answer;
  };
  const Case cases[] = {
      {"the first call", one, two, false, 0},
      {"a packet for the value parameter", byRef, two, false, OB_E_FAIL},
      {"a packet for the read-only parameter", one, byRef, false, OB_E_FAIL},
      {"plain values again", one, two, false, 0},
      {"a packet after the look-ups changed", byRef, two, true, OB_E_FAIL},
      {"plain values after the look-ups changed", one, two, true, 0},
  };
  for (const Case& k : cases) {
    if (k.changed) kvvm::ob::lookups_changed();
    OT_DATA_NODE args[2] = {k.a, k.b}, result{};
    EXPECT_EQ(kvvm::ob::invoke_routine(s_, o->runtimeClass, o, sum, 2, args, &result), k.answer) << k.what;
    if (k.answer == 0) EXPECT_EQ(ot_get_long_value(s_, &result), 3) << k.what;
    EXPECT_EQ(o->entryCount(), 0) << k.what << ": the call's hold is gone";
  }
  ot_free_refpak(s_, packet);
  o->destroy(0, 1);
}

// Stores through packets of the three kinds; field and item packets tell
// the window runtime once per store.
TEST_F(Instances, StoresThroughPacketsNotifyOnce) {
  static std::vector<std::pair<std::uint32_t, std::uint32_t>> fields, items;
  fields.clear();
  items.clear();
  seams_.fn_field_update = [](ob_this*, OB_OBJECT*, std::uint32_t f, std::uint32_t i) { fields.emplace_back(f, i); };
  seams_.fn_field_item_update = [](ob_this*, OB_OBJECT*, std::uint32_t f, std::uint32_t i) { items.emplace_back(f, i); };
  OB_OBJECT_LOCAL* a = make(u"u_a");
  ASSERT_NE(a, nullptr);

  OT_DATA_NODE rec{0, 0x1D00, OT_LONG};
  OB_REFPKT* p0 = ot_build_simple_refpak(s_, &rec, OB_NO_GROUP);
  ot_assign_ref_long(s_, p0, 42, 0);
  EXPECT_EQ(rec.value, 42u);
  EXPECT_TRUE(fields.empty() && items.empty()) << "a place packet tells nobody";

  const std::uint32_t l = field(u"l"), d = field(u"d"), arr = field(u"arr");
  OT_DATA_NODE k1{}, k2{};
  ob_instance_fldupdate_refpkt(s_, &k1, a, l);
  ot_assign_ref_long(s_, ot_ptr<void>(&k1), 43, 0);
  EXPECT_EQ(ob_get_long_field(s_, a, l), 43);
  EXPECT_EQ(fields, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{l, 0}}));
  ot_assign_ref_long(s_, ot_ptr<void>(&k1), 0, 1);
  OT_DATA_NODE f{};
  ob_get_field(s_, a, l, &f);
  EXPECT_TRUE(ot_is_null(&f));
  EXPECT_EQ(fields.size(), 2u);

  OT_DATA_NODE kd{};
  ob_instance_fldupdate_refpkt(s_, &kd, a, d);
  ot_assign_ref_double(s_, ot_ptr<void>(&kd), 2.5, 0);
  ob_get_field(s_, a, d, &f);
  EXPECT_EQ(ot_get_double_value(s_, &f), 2.5);

  // The image of a loaded class carries no array for an array field: give it one.
  void* array = kvvm::ot::seams().array_create_static(s_, 1, 3, 0x0500, OT_INTEGER);
  ASSERT_EQ(ob_set_array_field(s_, a, arr, array), 0);
  ob_instance_flditemupdate_refpkt(s_, &k2, a, g_->groupId, arr, nullptr, 1);
  ASSERT_NE(k2.value, 0u);
  ot_assign_ref_int(s_, ot_ptr<void>(&k2), 5, 0);
  const OT_DATA_NODE* item = ot_get_field_item_lv(s_, a, arr, 1);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->value & 0xFFFF, 5u);
  EXPECT_EQ(items, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{arr, 1}}));
  EXPECT_EQ(ot_get_field_lv(s_, a, l), ob_instance_lv(s_, a, l));

  for (OT_DATA_NODE* k : {&k1, &kd, &k2}) ot_free_refpak(s_, ot_ptr<OB_REFPKT>(k));
  ot_free_refpak(s_, p0);
  EXPECT_EQ(entry().instancesPresent, 0) << "the packets held it last: freeing them collected it";
}

// Instances stored through packets: a descendant fits an ancestor's place,
// an auto-instantiated class is stored by value, creation goes into the place.
TEST_F(Instances, InstancesStoredThroughPackets) {
  const std::uint16_t autoType = word(g_, u"u_auto");
  OT_DATA_NODE first{0, 0x0D00, autoType}, second{0, 0x0D00, autoType};
  OB_OBJECT_LOCAL* made = make(u"u_auto");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(ot_assign_obinst_checked(s_, &first, made, 0, g_->groupId), 1);
  EXPECT_EQ(first.value, ot_word(static_cast<OB_OBJECT*>(made))) << "a temporary nothing holds is taken over";
  EXPECT_EQ(ot_assign_obinst_checked(s_, &second, made, 0, g_->groupId), 1);
  EXPECT_NE(second.value, first.value) << "a held auto-instantiated value is copied";
  EXPECT_EQ(entry().instancesPresent, 2);

  // Creation into the place a packet names.
  OT_DATA_NODE place{0, 0x0D00, word(g_, u"u_b")};
  void* packet = ot_build_simple_refpak(s_, &place, g_->groupId);
  void* created = ot_create_obinst_at_lval(s_, &packet, 0, 0);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(place.value, ot_word(created));
  EXPECT_EQ(static_cast<OB_OBJECT*>(created)->entryCount(), 1);
  inv().errors.clear();
  ot_free_out_node(s_, &place);
  ot_free_out_node(s_, &first);
  ot_free_out_node(s_, &second);
  ot_free_refpak(s_, static_cast<OB_REFPKT*>(packet));
  EXPECT_EQ(entry().instancesPresent, 0) << "each went with its last holder";
}

// The general store converts to the target's type, step by step.
TEST_F(Instances, TheGeneralStoreByTargetType) {
  auto dbl = [&](double v) {
    double* b = ob_alloc_double(s_);
    *b = v;
    return OT_DATA_NODE{ot_word(b), 0x0D00, OT_DOUBLE};
  };
  auto text = [&](const char16_t* t) { return OT_DATA_NODE{ot_word(ob_dup_string(s_, t)), 0x0D00, OT_STRING}; };
  const std::uint16_t decStyle = static_cast<std::uint16_t>(0x0D00 | (2 << 1));
  OB_OBJECT_LOCAL* b = make(u"u_b");
  OT_DATA_NODE place{0, 0x1D00, OT_LONG};
  struct Case {
    const char* what;
    OT_DATA_NODE target, source;
    std::function<bool(ob_this*, const OT_DATA_NODE&)> check;
  };
  const Case cases[] = {
      {"an integer into a long", {0, 0x1D00, OT_LONG}, {7, 0x0500, OT_INTEGER},
       [](ob_this* c, const OT_DATA_NODE& t) { return ot_get_long_value(c, &t) == 7 && ot_storage(&t) == OT_STORE_LONG; }},
      {"a double into a decimal of two digits", {0, decStyle, OT_DECIMAL}, dbl(1.23456),
       [](ob_this* c, const OT_DATA_NODE& t) { return ot_get_double_value(c, &t) == 1.23; }},
      {"a double into an integer", {0, 0x0500, OT_INTEGER}, dbl(41.9),
       [](ob_this* c, const OT_DATA_NODE& t) { return ot_get_int_value(c, &t) == 41; }},
      {"null", {3, 0x1D00, OT_LONG}, {0, 0x1D01, OT_LONG}, [](ob_this*, const OT_DATA_NODE& t) { return ot_is_null(&t); }},
      {"a character into a string", {0, 0x0D00, OT_STRING}, {u'x', 0x0500, OT_CHARACTER},
       [](ob_this*, const OT_DATA_NODE& t) { return std::u16string(ot_ptr<char16_t>(&t)) == u"x"; }},
      {"a string into a character", {0, 0x0500, OT_CHARACTER}, text(u"ab"),
       [](ob_this*, const OT_DATA_NODE& t) { return t.value == u'a'; }},
      {"a long into any", {0, 0x1D00, OT_ANY}, {5, 0x1D00, OT_LONG},
       [](ob_this*, const OT_DATA_NODE& t) { return t.type == OT_LONG && t.value == 5; }},
      {"a packet is stored as it is", {0, 0x1D00, OT_LONG},
       {ot_word(ot_build_simple_refpak(s_, &place, OB_NO_GROUP)), 0x1D80, OT_LONG},
       [](ob_this*, const OT_DATA_NODE& t) { return ot_is_refpkt(&t); }},
      {"an instance into its class's place", {0, 0x0D00, word(g_, u"u_b")},
       {ot_word(static_cast<OB_OBJECT*>(b)), 0x0D00, word(g_, u"u_b")},
       [&](ob_this*, const OT_DATA_NODE& t) { return t.value == ot_word(static_cast<OB_OBJECT*>(b)) && b->entryCount() == 1; }},
  };
  for (const Case& k : cases) {
    OT_DATA_NODE t = k.target, src = k.source;
    EXPECT_EQ(ot_set_lvalue(s_, g_->groupId, &t, &src, 1), 1) << k.what;
    EXPECT_TRUE(k.check(s_, t)) << k.what;
    if (ot_is_refpkt(&t)) {
      ot_free_refpak(s_, ot_ptr<OB_REFPKT>(&t));
    } else {
      ot_free_out_node(s_, &t);
    }
  }
  EXPECT_EQ(entry().instancesPresent, 0) << "the place was the instance's last holder";
}

// The debugger pops activations with the context's state above them and
// pushes them back word for word.
TEST_F(Instances, DebugFramesPopAndPushBack) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  ASSERT_NE(a, nullptr);
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, a_);
  ASSERT_TRUE(d && d->protoVtable);
  const std::uint16_t module = own_routine_module(d);
  ASSERT_NE(module, 0xFFFF);
  s_->currentGroup = g_;
  for (std::uint32_t k = 0; k < 3; ++k) {
    ob_push_curr_group(s_, g_);
    ob_set_curr_rtinst_and_return(s_, a);
    ASSERT_EQ(ob_open_routine_inst(s_, g_, d, module, nullptr, 0, 0), 1);
    kvvm::ob::set_current_line(s_, 10 + k);
    kvvm::ob::set_current_location(s_, 20 + k);
  }
  struct Snapshot {
    std::size_t frames;
    void *routine, *group, *instance, *ret;
    std::int32_t level;
    std::uint32_t line, location;
    std::uint32_t groups;
    bool operator==(const Snapshot&) const = default;
  };
  auto snap = [&] {
    return Snapshot{kvvm::ob::frame_count(s_), s_->currentRoutine, s_->currentGroup, s_->currentInstance,
                    s_->returnRecord, s_->callLevel, s_->currentLineNo, s_->currentLocation,
                    s_->groupStack.size()};
  };
  const Snapshot before = snap();
  EXPECT_EQ(ob_dbg_pop_call_stack_ntimes(s_, 2), 1);
  EXPECT_EQ(kvvm::ob::frame_count(s_), 1u);
  EXPECT_EQ(s_->callLevel, before.level - 2);
  EXPECT_EQ(s_->currentLineNo, 10u) << "where the remaining frame made its call";
  EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, 2), 1);
  EXPECT_TRUE(snap() == before) << "pushed back word for word";
  EXPECT_EQ(ob_dbg_pop_call_stack_ntimes(s_, 5), 0) << "stops at the bottom";
  EXPECT_EQ(kvvm::ob::frame_count(s_), 0u);
  EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, 5), 0) << "restores the three there are";
  EXPECT_TRUE(snap() == before);
  // The end of a run empties the debug call stack through the shipped seam:
  // the popped frames are freed, and none is pushed back after it.
  EXPECT_EQ(ob_dbg_pop_call_stack_ntimes(s_, 2), 1);
  kvvm::ob::default_seams().empty_debug_stack(s_);
  EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, 1), 0);
  EXPECT_EQ(kvvm::ob::frame_count(s_), 1u) << "the open activation stays";
  ob_close_routine_inst(s_);
  ob_unset_curr_rtinst_and_return(s_);
  ob_pop_curr_group(s_, 1);
  s_->currentGroup = nullptr;
  a->destroy(0, 1);
}

// A frame gives back the line and location the context had at its push,
// also when nothing wrote them between pushes and they were written only
// later, above it, or after a frame above it was closed.
TEST_F(Instances, DebugFramesGiveBackThePlaceOfTheirPush) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  ASSERT_NE(a, nullptr);
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g_, a_);
  ASSERT_TRUE(d && d->protoVtable);
  const std::uint16_t module = own_routine_module(d);
  ASSERT_NE(module, 0xFFFF);
  s_->currentGroup = g_;
  auto open = [&] {
    ob_push_curr_group(s_, g_);
    ob_set_curr_rtinst_and_return(s_, a);
    return ob_open_routine_inst(s_, g_, d, module, nullptr, 0, 0);
  };
  auto close = [&] {
    ob_close_routine_inst(s_);
    ob_unset_curr_rtinst_and_return(s_);
    ob_pop_curr_group(s_, 1);
  };
  kvvm::ob::set_current_line(s_, 5);
  kvvm::ob::set_current_location(s_, 6);
  ASSERT_EQ(open(), 1);  // frame 1 at 5
  ASSERT_EQ(open(), 1);  // frame 2 at 5
  ASSERT_EQ(open(), 1);  // closed again, before anything is written
  close();
  ASSERT_EQ(open(), 1);  // frame 3 at 5
  kvvm::ob::set_current_line(s_, 50);
  ASSERT_EQ(open(), 1);  // frame 4 at 50
  ASSERT_EQ(open(), 1);  // frame 5 at 50, closed after a write
  kvvm::ob::set_current_line(s_, 55);
  close();
  kvvm::ob::set_current_line(s_, 60);
  kvvm::ob::set_current_location(s_, 61);
  const std::size_t frames = kvvm::ob::frame_count(s_);
  struct Case {
    std::uint32_t line, location;
  };
  const Case after[] = {{50, 6}, {5, 6}, {5, 6}};  // popping frames 4, 3 and 2
  for (const Case& c : after) {
    ASSERT_EQ(ob_dbg_pop_call_stack_ntimes(s_, 1), 1);
    EXPECT_EQ(s_->currentLineNo, c.line) << kvvm::ob::frame_count(s_) << " frames left";
    EXPECT_EQ(s_->currentLocation, c.location) << kvvm::ob::frame_count(s_) << " frames left";
  }
  EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, 1), 1);
  kvvm::ob::set_current_line(s_, 70);  // a write while frames are popped takes nothing from them
  EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, 2), 1);
  EXPECT_EQ(kvvm::ob::frame_count(s_), frames);
  EXPECT_EQ(s_->currentLineNo, 60u) << "pushed back as it was popped";
  EXPECT_EQ(ob_dbg_pop_call_stack_ntimes(s_, 1), 1);
  EXPECT_EQ(s_->currentLineNo, 50u) << "a frame pushed back keeps its place";
  EXPECT_EQ(ob_dbg_push_call_stack_ntimes(s_, 1), 1);
  for (std::size_t i = 0; i < frames; ++i) close();
  EXPECT_EQ(kvvm::ob::frame_count(s_), 0u);
  s_->currentGroup = nullptr;
  a->destroy(0, 1);
}

// The shipped seams reach the instances: a class's runtime class gives the
// interpreter the instance's class, and the value layer creates and copies.
TEST_F(Instances, TheSeamsReachTheInstances) {
  void* made = kvvm::ot::default_seams().create_local_instance(s_, g_, a_);
  ASSERT_NE(made, nullptr);
  auto* a = static_cast<OB_OBJECT_LOCAL*>(static_cast<OB_OBJECT*>(made));
  std::uint16_t gid = 0;
  EXPECT_EQ(kvvm::rt::default_seams().instance_class(s_, made, &gid), a_);
  EXPECT_EQ(gid, g_->groupId);
  EXPECT_EQ(kvvm::ot::default_seams().copy_rtinst(s_, made), made) << "nothing holds it: a temporary is taken over";
  void* holder = made;
  ob_insert_instance_ref(s_, a, &holder);
  void* copy = kvvm::ot::default_seams().copy_rtinst(s_, made);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, made);
  EXPECT_EQ(entry().instancesPresent, 2);
  static_cast<OB_OBJECT*>(copy)->destroy(0, 1);
  ob_clear_instance_ref(s_, &holder);
  EXPECT_EQ(entry().instancesPresent, 0);
}

// ---- Collection --------------------------------------------------------------------------------

class Collection : public Instances {
 protected:
  void SetUp() override {
    Instances::SetUp();
    s_->runtimeSwitch = 1;
    ASSERT_EQ(ob_lock_group(s_, g_->groupId, 0), 1) << "the instances' group stays for the test";
  }
  void TearDown() override {
    s_->callLevel = 0;
    s_->exprStackBase = s_->exprStackTop = nullptr;
    s_->exprStackSize = 0;
    kvvm::rt::run_context(s_).nestedStackBases.clear();
    ob_destroy_group_instances(s_, g_);
    Instances::TearDown();
  }
  bool alive(OB_OBJECT* instance) {
    bool found = false;
    if (shlist* l = ob_get_group_instlist_as_shlist(s_, g_->groupId)) {
      for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) found |= p == instance;
      ob_delete_instlist_shlist(s_, l);
    }
    return found;
  }
  void hold_in_any(OB_OBJECT_LOCAL* holder, OB_OBJECT* held) {
    const OT_DATA_NODE v{ot_word(held), 0x0D00, a_};
    ASSERT_EQ(holder->setField(field(u"x"), &v), 0);
  }
  // An instance held from outside script data (a native holder's entry)
  // and one that only it reaches; the test clears the entry at its end.
  struct HeldFromOutside {
    OB_OBJECT_LOCAL* held = nullptr;
    OB_OBJECT_LOCAL* reached = nullptr;
    void* holder = nullptr;
  };
  void hold_from_outside(HeldFromOutside& h) {
    h.held = make(u"u_a");
    h.reached = make(u"u_a");
    hold_in_any(h.held, h.reached);
    h.holder = h.held;
    ob_insert_instance_ref(s_, h.held, &h.holder);
  }
  std::vector<OB_OBJECT_LOCAL*> make_loose(int count) {
    std::vector<OB_OBJECT_LOCAL*> loose;
    for (int i = 0; i < count; ++i) loose.push_back(make(u"u_a"));
    return loose;
  }
};

// Destroying a group's instances goes through its slots in order. What a
// destroy ends on the way leaves its slot, and what a destructor makes
// takes a slot after the last: none escapes, each ends once.
TEST_F(Collection, DestroyingAGroupsInstancesEndsWhatTheyFreeAndMake) {
  OB_OBJECT_LOCAL* a = make(u"u_a");
  OB_OBJECT_LOCAL* b = make(u"u_a");
  OB_OBJECT_LOCAL* c = make(u"u_a");
  OB_OBJECT_LOCAL* d = make(u"u_a");
  ASSERT_TRUE(a && b && c && d);
  hold_in_any(a, c);  // a alone holds c: a's end takes c with it
  OB_OBJECT_LOCAL* made = nullptr;
  inv().during = [&](OB_OBJECT* inst, std::uint16_t routine) {
    if (routine == kDestructor && inst == d && !made) made = make(u"u_a");
  };
  inv().calls.clear();
  ob_destroy_group_instances(s_, g_);
  inv().during = nullptr;
  ASSERT_NE(made, nullptr);
  std::vector<OB_OBJECT*> ended;
  for (const Call& k : inv().calls) {
    if (k.routine == kDestructor) ended.push_back(k.instance);
  }
  const std::vector<OB_OBJECT*> order{a, c, b, d, made};
  EXPECT_EQ(ended, order);
  EXPECT_EQ(entry().instancesPresent, 0);
  EXPECT_EQ(entry().freeSlot, nullptr);
  EXPECT_EQ(entry().instanceSlots->count, 0u);
}

TEST_F(Collection, CyclesGoHeldInstancesAndWhatTheyReachStay) {
  OB_OBJECT_LOCAL* c1 = make(u"u_a");
  OB_OBJECT_LOCAL* c2 = make(u"u_a");
  hold_in_any(c1, c2);
  hold_in_any(c2, c1);
  EXPECT_EQ(c1->entryCount(), 1);
  EXPECT_EQ(c1->strongCount(), 0) << "a field holds with a local entry";

  HeldFromOutside outside;
  hold_from_outside(outside);

  OB_OBJECT_LOCAL* returned = make(u"u_a");
  OB_VALUE* ret = ob_set_curr_rtinst_and_return(s_, nullptr);
  *ret = OB_VALUE{ot_word(static_cast<OB_OBJECT*>(returned)), 0x0D00, a_};

  OB_OBJECT_LOCAL* loose = make(u"u_b");
  EXPECT_EQ(ob_run_garbage_collection(s_, 1), 0);
  EXPECT_FALSE(alive(c1));
  EXPECT_FALSE(alive(c2)) << "a cycle nothing else reaches is collected";
  EXPECT_FALSE(alive(loose));
  EXPECT_TRUE(alive(outside.held)) << "a strong entry keeps it";
  EXPECT_TRUE(alive(outside.reached)) << "and what it reaches";
  EXPECT_TRUE(alive(returned)) << "the return value is held by the context";
  ob_unset_curr_rtinst_and_return(s_);
  ob_clear_instance_ref(s_, &outside.holder);
  EXPECT_FALSE(alive(outside.held));
  EXPECT_FALSE(alive(outside.reached)) << "collected at the last reference, with what only it held";
}

// An instance of another kind than the common base (held in a field) is
// neither marked nor collected; a copy of an instance is of the common base,
// kept while held and collected when not.
TEST_F(Collection, InstancesOfOtherKindsAreLeftAloneAndCopiesAreCollected) {
  struct Plain : OB_OBJECT {};
  auto* plain = new Plain;
  OB_OBJECT_LOCAL* holder = make(u"u_a");
  hold_in_any(holder, plain);
  void* holderRef = holder;
  ob_insert_instance_ref(s_, holder, &holderRef);

  OB_OBJECT_BASE* keptCopy = nullptr;
  OB_OBJECT_BASE* looseCopy = nullptr;
  ASSERT_EQ(holder->clone(&keptCopy), 0);
  ASSERT_EQ(holder->clone(&looseCopy), 0);
  ASSERT_NE(keptCopy, nullptr);
  ASSERT_NE(looseCopy, nullptr);
  void* copyRef = static_cast<OB_OBJECT*>(keptCopy);
  ob_insert_instance_ref(s_, static_cast<OB_OBJECT*>(keptCopy), &copyRef);

  // Twice: the second collection finds the kinds it learnt in the first.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(ob_run_garbage_collection(s_, 1), 0);
    EXPECT_TRUE(alive(holder));
    EXPECT_TRUE(alive(keptCopy));
    EXPECT_FALSE(alive(looseCopy));
  }
  ob_clear_instance_ref(s_, &copyRef);
  ob_clear_instance_ref(s_, &holderRef);
  EXPECT_FALSE(alive(holder));
  EXPECT_EQ(plain->entryCount(), 0) << "the holder's field let go of it";
  delete plain;
}

// The application object that the session names is held by the session;
// the forced collection of the calling thread's session takes a cycle, and
// does nothing on a thread without a session.
TEST_F(Collection, TheApplicationObjectIsHeldAndTheThreadsSessionCollected) {
  OB_OBJECT_LOCAL* app = make(u"u_a");
  const ob_class_hndl handle = ob_make_class_hndl(g_->groupId, a_);
  rt_set_class_handle(s_, handle, static_cast<OB_OBJECT*>(app));
  EXPECT_EQ(s_->applClassHandle, handle);
  EXPECT_EQ(s_->applObject, static_cast<OB_OBJECT*>(app));
  OB_OBJECT_LOCAL* c1 = make(u"u_a");
  OB_OBJECT_LOCAL* c2 = make(u"u_a");
  hold_in_any(c1, c2);
  hold_in_any(c2, c1);

  ob_this* bound = rt_get_current_this();
  rt_set_current_this(nullptr);
  rt_garbage_collection_hack();
  EXPECT_TRUE(alive(c1)) << "no session on the thread";
  rt_set_current_this(s_);
  rt_garbage_collection_hack();
  EXPECT_FALSE(alive(c1));
  EXPECT_FALSE(alive(c2));
  EXPECT_TRUE(alive(app)) << "the session's reference";
  rt_set_class_handle(s_, handle, nullptr);
  EXPECT_EQ(s_->applObject, nullptr);
  rt_garbage_collection_hack();
  EXPECT_FALSE(alive(app));
  rt_set_current_this(bound);
}

TEST_F(Collection, TheStackWalkStartsAtTheInnermostNestedRun) {
  OB_OBJECT_LOCAL* below = make(u"u_a");
  OB_OBJECT_LOCAL* above = make(u"u_a");
  OT_EXPR_SLOT stack[3] = {};
  stack[0].node = OT_DATA_NODE{ot_word(static_cast<OB_OBJECT*>(below)), 0x0D00, a_};
  stack[2].node = OT_DATA_NODE{ot_word(static_cast<OB_OBJECT*>(above)), 0x0D00, a_};
  s_->exprStackBase = stack;
  s_->exprStackTop = stack + 3;
  s_->exprStackSize = 3;
  s_->callLevel = 1;
  kvvm::rt::run_context(s_).nestedStackBases.push_back(1);
  ob_run_garbage_collection(s_, 1);
  EXPECT_FALSE(alive(below)) << "below the nested run's base: not marked";
  EXPECT_TRUE(alive(above));
}

TEST_F(Collection, TimedCollectionWaitsForTheIntervalAndNeverReenters) {
  ob_run_garbage_collection(s_, 1);
  OB_OBJECT_LOCAL* loose = make(u"u_a");
  s_->collectionInterval = 60000;
  ob_run_garbage_collection(s_, 0);
  EXPECT_TRUE(alive(loose)) << "within the interval a timed collection does nothing";

  // A destructor that asks for a collection while one runs: the busy flag
  // stops it, so the instance being finalised is not freed under it.
  std::int32_t nestedRuns = 0;
  inv().during = [&](OB_OBJECT*, std::uint16_t routine) {
    if (routine != kDestructor) return;
    ++nestedRuns;
    EXPECT_EQ(s_->collectionBusy, 1);
    ob_run_garbage_collection(s_, 1);
  };
  ob_run_garbage_collection(s_, 1);
  inv().during = nullptr;
  EXPECT_FALSE(alive(loose)) << "forced";
  EXPECT_EQ(nestedRuns, 1);
  EXPECT_EQ(s_->collectionBusy, 0);
  s_->runtimeSwitch = 0;
  OB_OBJECT_LOCAL* outsideRun = make(u"u_a");
  ob_run_garbage_collection(s_, 1);
  EXPECT_TRUE(alive(outsideRun)) << "no collection outside a run";
}

// The walks look ahead at the instances of later slots: a destructor run by
// the collection that destroys some of those and makes new ones in their
// slots leaves the walk reading only live instances (the sanitizer build
// sees any read of a freed one), and what is held still stays.
TEST_F(Collection, ADestructorChangesTheSlotsAheadOfTheWalk) {
  const std::vector<OB_OBJECT_LOCAL*> loose = make_loose(40);
  HeldFromOutside outside;
  hold_from_outside(outside);
  std::vector<OB_OBJECT_LOCAL*> made;
  inv().during = [&](OB_OBJECT* inst, std::uint16_t routine) {
    if (routine != kDestructor || inst != loose[0]) return;
    for (int k : {4, 8, 16, 24}) ob_destroy_rtinst(s_, loose[k]);
    for (int k = 0; k < 3; ++k) made.push_back(make(u"u_a"));
    hold_in_any(made[0], made[1]);
  };
  ob_run_garbage_collection(s_, 1);
  inv().during = nullptr;
  for (OB_OBJECT_LOCAL* l : loose) EXPECT_FALSE(alive(l));
  EXPECT_TRUE(alive(outside.held));
  EXPECT_TRUE(alive(outside.reached));
  ASSERT_EQ(made.size(), 3u);
  EXPECT_FALSE(alive(made[2])) << "made during the walk, held by nothing";
  EXPECT_FALSE(alive(made[0])) << "unmarked at the sweep";
  EXPECT_FALSE(alive(made[1]));
  ob_clear_instance_ref(s_, &outside.holder);
}

// The walks ask for what they read of an instance in steps well ahead of
// its slot (tens of slots in a large group). A destructor that the
// unmarking runs may end instances whose slots those steps already read,
// and what it makes takes some of the freed slots (last freed first),
// perhaps at the same addresses: the walks go on with what the slots hold,
// and every instance held by nothing goes, those made on the way included.
TEST_F(Collection, ADestructorChangesSlotsTheWalksReadFarAhead) {
  const std::vector<OB_OBJECT_LOCAL*> loose = make_loose(120);
  HeldFromOutside outside;
  hold_from_outside(outside);
  std::vector<OB_OBJECT_LOCAL*> made;
  inv().during = [&](OB_OBJECT* inst, std::uint16_t routine) {
    if (routine != kDestructor || inst != loose[10]) return;
    for (int k : {30, 41, 52, 56, 58, 70}) ob_destroy_rtinst(s_, loose[k]);
    // slots 70 and 58 taken again, the others left free
    for (int k = 0; k < 3; ++k) made.push_back(make(u"u_a"));
    hold_in_any(made[0], made[1]);
    hold_in_any(made[2], outside.held);
  };
  ob_run_garbage_collection(s_, 1);
  inv().during = nullptr;
  for (OB_OBJECT_LOCAL* l : loose) EXPECT_FALSE(alive(l));
  EXPECT_TRUE(alive(outside.held));
  EXPECT_TRUE(alive(outside.reached));
  ASSERT_EQ(made.size(), 3u);
  for (OB_OBJECT_LOCAL* m : made) EXPECT_FALSE(alive(m));
  EXPECT_EQ(entry().instancesPresent, 2);
  ob_clear_instance_ref(s_, &outside.holder);
}

// The sweep passes over a group whose instances were all marked. A
// destructor that the sweep of an earlier group runs may destroy a marked
// instance of a later group and make a loose one there: the later group's
// sweep still collects the loose one, and what is held stays.
TEST_F(Collection, TheSweepOfALaterGroupSeesWhatAnEarlierGroupsDestructorsDid) {
  OB_GROUP_DATA* other = load(kvbuild::compiled_entry_name(u"u_other", kvbuild::kObjUserObject));
  ASSERT_NE(other, nullptr);
  ASSERT_GT(other->groupId, g_->groupId) << "the sweep reaches the other group after this one";
  ASSERT_EQ(ob_lock_group(s_, other->groupId, 0), 1);
  auto make_other = [&] {
    OB_OBJECT_LOCAL* o = nullptr;
    EXPECT_EQ(OB_OBJECT_LOCAL::create(s_, other, word(other, u"u_other"), nullptr, &o), 0);
    return o;
  };
  auto alive_in = [&](OB_GROUP_DATA* g, OB_OBJECT* instance) {
    bool found = false;
    if (shlist* l = ob_get_group_instlist_as_shlist(s_, g->groupId)) {
      for (void* p = shlist_get_first(l); p; p = shlist_get_next(l)) found |= p == instance;
      ob_delete_instlist_shlist(s_, l);
    }
    return found;
  };
  // Two held instances of the other group, all it has when marking ends.
  OB_OBJECT_LOCAL* keep = make_other();
  OB_OBJECT_LOCAL* doomed = make_other();
  void* keepHolder = keep;
  void* doomedHolder = doomed;
  ob_insert_instance_ref(s_, keep, &keepHolder);
  ob_insert_instance_ref(s_, doomed, &doomedHolder);
  // A cycle of this group that nothing holds: the sweep destroys it.
  OB_OBJECT_LOCAL* c1 = make(u"u_a");
  OB_OBJECT_LOCAL* c2 = make(u"u_a");
  hold_in_any(c1, c2);
  hold_in_any(c2, c1);
  OB_OBJECT_LOCAL* made = nullptr;
  bool ran = false;
  inv().during = [&](OB_OBJECT* inst, std::uint16_t routine) {
    if (routine != kDestructor || ran || (inst != c1 && inst != c2)) return;
    ran = true;
    ob_clear_instance_ref(s_, &doomedHolder);  // the last reference: it goes now
    made = make_other();
  };
  ob_run_garbage_collection(s_, 1);
  inv().during = nullptr;
  ASSERT_TRUE(ran);
  EXPECT_FALSE(alive(c1));
  EXPECT_FALSE(alive(c2));
  EXPECT_FALSE(alive_in(other, doomed));
  ASSERT_NE(made, nullptr);
  EXPECT_FALSE(alive_in(other, made)) << "made during the sweep, held by nothing";
  EXPECT_TRUE(alive_in(other, keep));
  ob_clear_instance_ref(s_, &keepHolder);
  ob_destroy_group_instances(s_, other);
}

// A class keeps the fields its instances' marking reads from one
// collection to the next, and drops them when its image is rebuilt: the
// collection after the rebuild learns them from the new image, and keeps
// and collects what the one before did.
TEST_F(Collection, AClassKeepsTheFieldsItsMarkingReadsUntilItsImageIsRebuilt) {
  HeldFromOutside outside;
  hold_from_outside(outside);
  OB_RUNTIME_CLASS* rc = outside.held->runtimeClass;
  ASSERT_NE(rc, nullptr);
  auto collect_and_check = [&](const char* when) {
    OB_OBJECT_LOCAL* c1 = make(u"u_a");
    OB_OBJECT_LOCAL* c2 = make(u"u_a");
    hold_in_any(c1, c2);
    hold_in_any(c2, c1);
    std::vector<OB_OBJECT_LOCAL*> loose = make_loose(3);
    EXPECT_EQ(ob_run_garbage_collection(s_, 1), 0);
    EXPECT_TRUE(alive(outside.held) && alive(outside.reached)) << when;
    EXPECT_FALSE(alive(c1) || alive(c2)) << when;
    for (OB_OBJECT_LOCAL* l : loose) EXPECT_FALSE(alive(l)) << when;
  };
  EXPECT_EQ(rc->markFields, nullptr) << "nothing learnt before a collection marks";
  collect_and_check("first collection");
  void* const learnt = rc->markFields;
  EXPECT_NE(learnt, nullptr);
  collect_and_check("the next one, on what the class kept");
  EXPECT_EQ(rc->markFields, learnt);
  ASSERT_EQ(ob_build_instance_image(s_, g_, rc->classWord), 0);
  EXPECT_EQ(rc->markFields, nullptr) << "dropped with the old image";
  // An instance made from the rebuilt image, held as the first was.
  HeldFromOutside later;
  hold_from_outside(later);
  collect_and_check("after the rebuild");
  EXPECT_TRUE(alive(later.held) && alive(later.reached));
  EXPECT_NE(rc->markFields, nullptr);
  ob_clear_instance_ref(s_, &later.holder);
  ob_clear_instance_ref(s_, &outside.holder);
}

TEST_F(Collection, AGroupStaysWhileItsInstanceIsReachable) {
  OB_GROUP_DATA* other = load(kvbuild::compiled_entry_name(u"u_other", kvbuild::kObjUserObject));
  ASSERT_NE(other, nullptr);
  const std::uint16_t id = other->groupId;
  OB_OBJECT_LOCAL* inst = nullptr;
  ASSERT_EQ(OB_OBJECT_LOCAL::create(s_, other, word(other, u"u_other"), nullptr, &inst), 0);
  void* holder = inst;
  ob_insert_instance_ref(s_, inst, &holder);
  auto& e = static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[id];
  ob_run_garbage_collection(s_, 1);
  ASSERT_NE(e.ref, nullptr) << "its instance is reachable";
  EXPECT_EQ(e.instancesPresent, 1);
  ob_clear_instance_ref(s_, &holder);
  ob_run_garbage_collection(s_, 1);
  EXPECT_EQ(e.ref, nullptr) << "removed at the next collection after the instance went";
  EXPECT_NE(static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[g_->groupId].ref, nullptr) << "a locked group stays";
}

TEST_F(Collection, LockStates) {
  const std::uint16_t id = g_->groupId;
  ASSERT_EQ(ob_unlock_group(s_, id), 1);
  struct Step {
    const char* what;
    std::function<std::int32_t()> run;
    std::int32_t result;
    std::uint32_t state, count;
  };
  const Step steps[] = {
      {"write lock", [&] { return ob_lock_group(s_, id, 1); }, 1, OB_LOCK_WRITE, 0},
      {"a read lock on a write lock is refused", [&] { return ob_lock_group(s_, id, 0); }, 0, OB_LOCK_WRITE, 0},
      {"read-write lock counts", [&] { return ob_lock_group_readwrite(s_, id); }, 1, OB_LOCK_WRITE, 1},
      {"unlock downgrades to read-locked", [&] { return ob_unlock_group(s_, id); }, 0, OB_LOCK_LOCKED, 1},
      {"a second read lock", [&] { return ob_lock_group(s_, id, 0); }, 1, OB_LOCK_LOCKED, 2},
      {"a write lock on a read lock is refused", [&] { return ob_lock_group(s_, id, 1); }, 0, OB_LOCK_LOCKED, 2},
      {"unlock one read lock", [&] { return ob_unlock_group_readlock(s_, id); }, 1, OB_LOCK_LOCKED, 1},
      {"the last unlock", [&] { return ob_unlock_group(s_, id); }, 1, OB_LOCK_UNLOCKED, 0},
      {"unlocking an unlocked group", [&] { return ob_unlock_group(s_, id); }, 0, OB_LOCK_UNLOCKED, 0},
  };
  auto& e = static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[id];
  for (const Step& k : steps) {
    EXPECT_EQ(k.run(), k.result) << k.what;
    EXPECT_EQ(e.lockState, k.state) << k.what;
    EXPECT_EQ(e.lockCount, k.count) << k.what;
  }
  const std::uint16_t sys = system()->groupId;
  EXPECT_EQ(ob_lock_group(s_, sys, 0), 0) << "the system group is permanent";
  EXPECT_EQ(ob_lock_group_readwrite(s_, sys), 0);
  EXPECT_EQ(ob_unlock_group(s_, sys), 0);
  EXPECT_EQ(ob_lock_group(s_, id, 0), 1);
}

}  // namespace
