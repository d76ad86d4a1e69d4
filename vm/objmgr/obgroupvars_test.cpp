// A group's variables as each session holds them: sessions of one loader
// keep values of their own over the group's declarations, a run sets them
// up by the context's mode, collection marks what each session's values
// hold; the look-ups of variables and constants, the lock questions about
// ancestors and descendants, cursors of other groups, and the fields whose
// writes the window layer hears of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obconst.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obtypedef.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"

namespace {

using kvbuild::ArrayBounds;

// u_vars: shared counter long, shared arr long[1 to 3], shared holder u_vars.
kvbuild::Group vars_group() {
  kvbuild::Group g = obtest::user_group(u"u_vars");
  g.variables.push_back({u"counter", u"long", false, std::nullopt, 0, 0, std::nullopt});
  g.variables.push_back({u"arr", u"long", false, std::nullopt, 0, 0, ArrayBounds{true, {{1, 3}}}});
  g.variables.push_back({u"holder", u"u_vars", false, std::nullopt, 0, 0, std::nullopt});
  return g;
}

class GroupVars : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    run_no_routines();
    seams_.init_locked_groups = ob_init_locked_groups;
    seams_.reset_locked_groups = ob_reset_locked_groups;
  }
  void TearDown() override {
    if (b_) ob_mgr_terminate(b_);
    ClassTest::TearDown();
  }
  // A second session on the same library list (so of the same loader).
  ob_this* second() {
    b_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kLib};
    ob_set_liblist(b_, list, 1, 0);
    EXPECT_EQ(ob_open_typedef_group(b_, kVm, u"_typedef.grp", 0), 1);
    return b_;
  }
  static std::uint16_t var(ob_this* c, OB_GROUP_DATA* g, const char16_t* name) {
    return ob_shared_var_reference(c, g, name, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  static OB_VALUE* slot(ob_this* c, OB_GROUP_DATA* g, const char16_t* name) {
    OB_GROUP_DATA* in = g;
    return ob_get_shared_var_slot(c, &in, var(c, g, name));
  }
  static void start_run(ob_this* c) {
    c->runtimeSwitch = 1;
    ob_init_locked_groups(c);
  }
  static std::size_t instances(ob_this* c, OB_GROUP_DATA* g) {
    shlist* list = ob_get_group_instlist_as_shlist(c, g->groupId);
    const std::size_t n = list ? static_cast<std::size_t>(shlist_get_count(list)) : 0;
    ob_delete_instlist_shlist(c, list);
    return n;
  }
  OB_OBJECT_LOCAL* make(ob_this* c, OB_GROUP_DATA* g) {
    OB_OBJECT_LOCAL* out = nullptr;
    EXPECT_EQ(OB_OBJECT_LOCAL::create(c, g, word(g, u"u_vars"), nullptr, &out), 0);
    return out;
  }

  ob_this* b_ = nullptr;
};

TEST_F(GroupVars, EachSessionOfALoaderHasValuesOfItsOwn) {
  start({vars_group()});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  ob_this* b = second();
  ASSERT_EQ(ob_group_data(b, g->groupId), g) << "one group data for both sessions";
  start_run(s_);
  start_run(b);

  OB_VALUE* a = slot(s_, g, u"counter");
  OB_VALUE* other = slot(b, g, u"counter");
  ASSERT_TRUE(a && other);
  EXPECT_NE(a, other);
  a->value = 5;
  EXPECT_EQ(other->value, 0u) << "session B does not see A's value";
  other->value = 8;
  const std::uint16_t counter = var(s_, g, u"counter");
  EXPECT_EQ(g->shared.lookup->entries[counter].value.value, 0u) << "the group's declarations stay as read";

  // Each session's array is its own, made from the declaration.
  OB_VALUE* arrA = slot(s_, g, u"arr");
  OB_VALUE* arrB = slot(b, g, u"arr");
  ASSERT_TRUE(arrA->value && arrB->value);
  EXPECT_NE(arrA->value, arrB->value);
  EXPECT_EQ(ob_narray_count(s_, ot_ptr<OB_NARRAY>(arrA)), 3u);

  // A's end leaves B's value and the group.
  ob_mgr_terminate(s_);
  s_ = nullptr;
  ASSERT_EQ(ob_group_data(b, g->groupId), g);
  EXPECT_EQ(slot(b, g, u"counter")->value, 8u);
}

TEST_F(GroupVars, CollectionKeepsWhatEachSessionsVariablesHold) {
  start({vars_group()});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  ob_this* b = second();
  ASSERT_EQ(ob_group_data(b, g->groupId), g);
  start_run(s_);
  start_run(b);
  ot_assign_lvalue_obinst(s_, slot(s_, g, u"holder"), make(s_, g), 0);
  ot_assign_lvalue_obinst(b, slot(b, g, u"holder"), make(b, g), 0);
  make(s_, g);  // held by nothing
  ASSERT_EQ(instances(s_, g), 2u);
  ASSERT_EQ(instances(b, g), 1u);
  ob_run_garbage_collection(s_, 1);
  ob_run_garbage_collection(b, 1);
  EXPECT_EQ(instances(s_, g), 1u) << "the held instance stays, the other goes";
  EXPECT_EQ(instances(b, g), 1u);
  EXPECT_NE(ot_ptr<void>(slot(s_, g, u"holder")), nullptr);
  EXPECT_NE(ot_ptr<void>(slot(b, g, u"holder")), nullptr);
}

// With the marking's trace class on, a collection writes a line for each
// instance it checks and for each it marks; with it off, none.
TEST_F(GroupVars, ACollectionTracesItsMarkingWhenAsked) {
  start({vars_group()});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  start_run(s_);
  ot_assign_lvalue_obinst(s_, slot(s_, g, u"holder"), make(s_, g), 0);
  s_->trace = trace_;
  auto lines = [&](const std::string& start) {
    const std::string all = trace_text();
    std::size_t n = 0;
    for (std::size_t at = all.find(start); at != std::string::npos; at = all.find(start, at + 1)) ++n;
    return n;
  };
  ob_run_garbage_collection(s_, 1);
  EXPECT_EQ(lines("Checking object for external references: "), 0u);
  EXPECT_EQ(lines("New used object is: "), 0u);
  trace({110});
  ob_run_garbage_collection(s_, 1);
  EXPECT_EQ(lines("Checking object for external references: "), 1u);
  EXPECT_EQ(lines("New used object is: "), 1u);
  EXPECT_EQ(instances(s_, g), 1u);
  s_->trace = nullptr;
}

// Values of type any hold instances too: an array of any, an any holding an
// array of instances, and a field of type any each keep what they hold
// through a collection; nothing else holds those instances.
TEST_F(GroupVars, CollectionKeepsWhatValuesOfAnyHold) {
  kvbuild::Group decl = vars_group();
  decl.variables.push_back({u"anys", u"any", false, std::nullopt, 0, 0, ArrayBounds{false, {}}});
  decl.variables.push_back({u"loose", u"any", false, std::nullopt, 0, 0, std::nullopt});
  kvbuild::Field held;
  held.name = u"held";
  held.type = u"any";
  decl.classes[0].fields.push_back(held);
  start({decl});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  start_run(s_);
  const std::uint16_t cls = word(g, u"u_vars");
  auto object = [&](OB_OBJECT_LOCAL* inst) {
    return OT_DATA_NODE{ot_word(static_cast<OB_OBJECT*>(inst)), 0x0D00, cls};
  };
  auto any_item = [&](OB_NARRAY* a, std::uint32_t i, OB_OBJECT_LOCAL* inst) {
    const OT_DATA_NODE v = object(inst);
    ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, a, i, 1)), &v, OT_ANY);
  };

  // An array of any: one of its items an instance, another a number.
  OB_VALUE* anys = slot(s_, g, u"anys");
  ASSERT_NE(anys->value, 0u);
  auto* anyArray = ot_ptr<OB_NARRAY>(anys);
  ASSERT_EQ(anyArray->elemType, OT_ANY);
  const OT_DATA_NODE number{7, 0x0500, OT_LONG};
  ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, anyArray, 0, 1)), &number, OT_ANY);
  OB_OBJECT_LOCAL* inArray = make(s_, g);
  any_item(anyArray, 1, inArray);

  // An any holding an array of instances.
  OB_NARRAY* instances_ = ob_narray_create_dynamic(s_, nullptr, g->groupId, cls, sizeof(OT_DATA_NODE), 0x0D00, 0, 1,
                                                   nullptr);
  ASSERT_NE(instances_, nullptr);
  OB_OBJECT_LOCAL* inLoose = make(s_, g);
  const OT_DATA_NODE looseValue = object(inLoose);
  ot_assign_lvalue_any(s_, static_cast<OT_DATA_NODE*>(ob_narray_item(s_, instances_, 0, 1)), &looseValue, cls);
  const OT_DATA_NODE asArray{ot_word(instances_), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_ARRAY), cls};
  ot_assign_lvalue_any(s_, slot(s_, g, u"loose"), &asArray, OT_ANY);

  // A field of type any of an instance a variable holds.
  OB_OBJECT_LOCAL* holder = make(s_, g);
  ot_assign_lvalue_obinst(s_, slot(s_, g, u"holder"), holder, 0);
  std::uint16_t type = 0, number_ = 0xFFFF;
  ASSERT_NE(ob_type_field_search(s_, g, cls, u"held", &type, &number_), OB_NO_INDEX);
  OB_OBJECT_LOCAL* inField = make(s_, g);
  const OT_DATA_NODE fieldValue = object(inField);
  ot_assign_lvalue_any(s_, ob_instance_lv(s_, holder, number_), &fieldValue, OT_ANY);

  make(s_, g);  // held by nothing
  ASSERT_EQ(instances(s_, g), 5u);
  ob_run_garbage_collection(s_, 1);
  EXPECT_EQ(instances(s_, g), 4u) << "only the instance nothing holds goes";
  shlist* left = ob_get_group_instlist_as_shlist(s_, g->groupId);
  std::vector<void*> alive;
  for (void* v = left ? shlist_get_first(left) : nullptr; v; v = shlist_get_next(left)) alive.push_back(v);
  ob_delete_instlist_shlist(s_, left);
  const std::pair<const char*, OB_OBJECT*> kept[] = {
      {"item of an array of any", inArray}, {"item of an array an any holds", inLoose}, {"held by a field of any", inField}};
  for (const auto& [where, inst] : kept)
    EXPECT_NE(std::find(alive.begin(), alive.end(), static_cast<void*>(inst)), alive.end()) << where;
  EXPECT_EQ(ot_ptr<OB_OBJECT>(static_cast<OT_DATA_NODE*>(ob_narray_item(s_, anyArray, 1, 0))),
            static_cast<OB_OBJECT*>(inArray));
}

// What each kind of field holds is kept through a collection: a field of
// the class's own type, of any, an array of the class and an array of any
// (beside a number), and a chain of instances longer than a collection
// looks ahead, each instance held by the field of the one before; two
// instances that hold each other and nothing else holds go, as does one
// held by nothing. The same with the marking's lines written, and for a
// class with more fields of object type than the collection notes for a
// class (the wide one): then it reads every field.
class CollectedFields : public GroupVars, public ::testing::WithParamInterface<int> {};

TEST_P(CollectedFields, CollectionKeepsWhatEachKindOfFieldHolds) {
  const int wideFields = GetParam();
  kvbuild::Group decl = vars_group();
  auto field = [&](const char16_t* name, const char16_t* type, bool array) {
    kvbuild::Field f;
    f.name = name;
    f.type = type;
    if (array) f.array = ArrayBounds{false, {}};
    decl.classes[0].fields.push_back(f);
  };
  field(u"num", u"long", false);
  field(u"obj", u"u_vars", false);
  field(u"text", u"string", false);
  field(u"anyone", u"any", false);
  field(u"objs", u"u_vars", true);
  field(u"anys", u"any", true);
  std::vector<std::u16string> wide;
  for (int i = 0; i < wideFields; ++i)
    wide.push_back(u"w" + std::u16string{static_cast<char16_t>(u'0' + i / 10), static_cast<char16_t>(u'0' + i % 10)});
  for (const std::u16string& w : wide) field(w.c_str(), u"u_vars", false);
  start({decl});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  start_run(s_);
  const std::uint16_t cls = word(g, u"u_vars");
  auto number = [&](const char16_t* name) {
    std::uint16_t type = 0, n = 0xFFFF;
    EXPECT_NE(ob_type_field_search(s_, g, cls, name, &type, &n), OB_NO_INDEX) << "no field";
    return n;
  };
  auto place = [&](OB_OBJECT_LOCAL* of, const char16_t* name) { return ob_instance_lv(s_, of, number(name)); };
  auto item = [&](OB_OBJECT_LOCAL* of, const char16_t* name, std::uint32_t i) {
    OT_DATA_NODE* array = place(of, name);
    EXPECT_TRUE(array && ot_is_array(array) && array->value);
    return static_cast<OT_DATA_NODE*>(ob_narray_item(s_, ot_ptr<OB_NARRAY>(array), i, 1));
  };
  auto as_any = [&](OT_DATA_NODE* to, OB_OBJECT_LOCAL* inst) {
    const OT_DATA_NODE v{ot_word(static_cast<OB_OBJECT*>(inst)), 0x0D00, cls};
    ot_assign_lvalue_any(s_, to, &v, OT_ANY);
  };
  auto alive = [&] {
    shlist* left = ob_get_group_instlist_as_shlist(s_, g->groupId);
    std::vector<void*> out;
    for (void* v = left ? shlist_get_first(left) : nullptr; v; v = shlist_get_next(left)) out.push_back(v);
    ob_delete_instlist_shlist(s_, left);
    return out;
  };

  s_->trace = trace_;
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "with the marking's lines" : "without lines");
    if (traced) trace({110});
    OB_OBJECT_LOCAL* holder = make(s_, g);
    ot_assign_lvalue_obinst(s_, slot(s_, g, u"holder"), holder, 0);
    std::vector<std::pair<std::string, OB_OBJECT_LOCAL*>> kept;
    auto keep = [&](const std::string& where) {
      kept.emplace_back(where, make(s_, g));
      return kept.back().second;
    };
    place(holder, u"num")->value = 12;
    ot_assign_lvalue_obinst(s_, place(holder, u"obj"), keep("a field of the class"), 0);
    as_any(place(holder, u"anyone"), keep("a field of any"));
    ot_assign_lvalue_obinst(s_, item(holder, u"objs", 0), keep("an item of an array of the class"), 0);
    const OT_DATA_NODE seven{7, 0x0500, OT_LONG};
    ot_assign_lvalue_any(s_, item(holder, u"anys", 0), &seven, OT_ANY);
    as_any(item(holder, u"anys", 1), keep("an item of an array of any"));
    if (!wide.empty()) ot_assign_lvalue_obinst(s_, place(holder, wide.back().c_str()), keep("the last wide field"), 0);
    // The chain hangs from the first instance kept; its links are made in turn.
    OB_OBJECT_LOCAL* link = kept.front().second;
    for (int i = 0; i < 40; ++i) {
      OB_OBJECT_LOCAL* next = keep("link " + std::to_string(i) + " of a chain");
      ot_assign_lvalue_obinst(s_, place(link, u"obj"), next, 0);
      link = next;
    }
    OB_OBJECT_LOCAL* lost = make(s_, g);
    OB_OBJECT_LOCAL* pairA = make(s_, g);
    OB_OBJECT_LOCAL* pairB = make(s_, g);
    ot_assign_lvalue_obinst(s_, place(pairA, u"obj"), pairB, 0);
    as_any(place(pairB, u"anyone"), pairA);

    ob_run_garbage_collection(s_, 1);
    const std::vector<void*> now = alive();
    auto is_alive = [&](OB_OBJECT_LOCAL* inst) {
      return std::find(now.begin(), now.end(), static_cast<void*>(inst)) != now.end();
    };
    EXPECT_TRUE(is_alive(holder));
    for (const auto& [where, inst] : kept) EXPECT_TRUE(is_alive(inst)) << where;
    EXPECT_FALSE(is_alive(lost)) << "held by nothing";
    EXPECT_FALSE(is_alive(pairA)) << "held only by another that nothing holds";
    EXPECT_FALSE(is_alive(pairB));
    EXPECT_EQ(ot_ptr<OB_OBJECT>(item(holder, u"anys", 1)), static_cast<OB_OBJECT*>(kept[3].second));
    EXPECT_EQ(place(holder, u"num")->value, 12u);
  }
  s_->trace = nullptr;
}

INSTANTIATE_TEST_SUITE_P(GroupVars, CollectedFields, ::testing::Values(0, 50),
                         [](const ::testing::TestParamInfo<int>& p) { return p.param ? "Wide" : "Narrow"; });

TEST_F(GroupVars, TheRunSetsUpVariablesByMode) {
  start({vars_group()});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(ob_lock_group(s_, g->groupId, 0), 1);
  struct Case {
    std::int32_t mode;
    std::int32_t runtime;
    bool setUp;
  };
  const Case cases[] = {{OB_MODE_COMPILE_LISTS, 1, false}, {OB_MODE_BUILD, 1, false},
                        {OB_MODE_OBJECT_REPORT, 1, false}, {OB_MODE_RUNTIME, 0, false},
                        {OB_MODE_RUNTIME, 1, true},        {OB_MODE_DEV_RUN, 1, true},
                        {OB_MODE_DEVELOPMENT, 1, true}};
  for (const Case& k : cases) {
    s_->mode = k.mode;
    s_->runtimeSwitch = k.runtime;
    ob_init_locked_groups(s_);
    EXPECT_EQ(slot(s_, g, u"arr")->value != 0, k.setUp) << "mode " << k.mode << " runtime " << k.runtime;
    // The end of the run gives the locked group its declarations back.
    s_->mode = OB_MODE_DEVELOPMENT;
    ob_reset_locked_groups(s_);
    EXPECT_EQ(slot(s_, g, u"arr")->value, 0u);
  }
  // Unlocked groups a run-time session bound before its run are set up too.
  ASSERT_EQ(ob_unlock_group(s_, g->groupId), 1);
  s_->mode = OB_MODE_RUNTIME;
  start_run(s_);
  EXPECT_NE(slot(s_, g, u"arr")->value, 0u);
  const std::uintptr_t made = slot(s_, g, u"arr")->value;
  ob_init_locked_groups(s_);
  EXPECT_EQ(slot(s_, g, u"arr")->value, made) << "set up once";
}

TEST_F(GroupVars, LookUpsOfVariablesAndConstants) {
  start({vars_group()});
  OB_GROUP_DATA* g = load(u"u_vars.udo");
  ASSERT_NE(g, nullptr);
  start_run(s_);
  const std::uint16_t arr = var(s_, g, u"arr");
  std::uint16_t type = 0, style = 0, flags = 7;
  OB_VALUE* found = nullptr;
  const void* def = nullptr;
  EXPECT_EQ(ob_lookup_shared_var_info(s_, g->groupId, arr, &type, &style, &flags, &found, &def), 1);
  EXPECT_EQ(type, OT_LONG);
  EXPECT_TRUE(style & OB_STYLE_ARRAY);
  EXPECT_EQ(found, slot(s_, g, u"arr"));
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(ob_lookup_shared_var_info(s_, 0xFFFF, arr, &type, &style, &flags, &found, &def), 0);
  EXPECT_EQ(ob_lookup_shared_var_info(s_, g->groupId, 999, &type, &style, &flags, &found, &def), 0);

  OB_GROUP_DATA* in = g;
  EXPECT_EQ(ob_get_unconverted_var(s_, &in, arr, 1), found);
  EXPECT_EQ(ob_get_unconverted_var(s_, &in, arr, 0), nullptr) << "no routine is current";
  std::uint16_t index = arr;
  EXPECT_EQ(ob_get_symtab(s_, &in, kvvm::ob::group_vars(s_, g), &index), kvvm::ob::group_vars(s_, g));
  EXPECT_EQ(index, arr) << "a direct variable stays where it is";

  // A global symbol naming the group's class resolves to the group.
  const std::uint16_t symbol = ob_add_glbsym_class(s_, g, u"u_vars", 0, 2, OB_NO_GROUP, OB_NO_CLASS, OB_NO_CLASS);
  ASSERT_NE(symbol, 0xFFFF);
  EXPECT_EQ(ob_resolve_global_symbol_group(s_, g, symbol), g);
  EXPECT_EQ(ob_resolve_global_symbol_group(s_, g, 999), nullptr);

  // A constant of the group's pool by the group's id; bit 31 clear is the
  // current routine's pool (none here).
  const char text[] = "abc";
  const std::uint32_t ref = ob_set_const(s_, g, text, 0, 1, sizeof text);
  ASSERT_NE(ref, 0xFFFFu);
  const void* at = ob_get_const_addr(s_, g->groupId, ref);
  ASSERT_NE(at, nullptr);
  EXPECT_EQ(std::memcmp(at, text, sizeof text), 0);
  EXPECT_EQ(ob_get_const_addr(s_, 0xFFFF, ref), nullptr);
  EXPECT_EQ(ob_get_const_addr(s_, g->groupId, ref & 0x7FFFFFFFu), nullptr);

  OB_VALUE text_value{0, 0x0D00, OT_STRING};
  ob_init_var_data(s_, &text_value, nullptr);
  ASSERT_NE(text_value.value, 0u) << "an empty string of its own";
  EXPECT_EQ(*ot_ptr<char16_t>(&text_value), 0);
  ot_free_out_node(s_, &text_value);
}

TEST_F(GroupVars, LocksOfAncestorsAndDescendants) {
  start({vars_group(), obtest::user_group(u"u_kid", u"u_vars"), obtest::user_group(u"u_lone")});
  OB_GROUP_DATA* base = load(u"u_vars.udo");
  OB_GROUP_DATA* kid = load(u"u_kid.udo");
  OB_GROUP_DATA* lone = load(u"u_lone.udo");
  ASSERT_TRUE(base && kid && lone);
  struct Case {
    const char* what;
    OB_GROUP_DATA* locked;
    std::int32_t write;
    OB_GROUP_DATA* asked;
    std::int32_t mode;
    std::int32_t ancestor, descendant;
  };
  const Case cases[] = {
      {"a read-locked descendant", kid, 0, base, 'R', 0, 1},
      {"a read-locked ancestor", base, 0, kid, 'R', 1, 0},
      {"read locks are not asked in write mode", base, 0, kid, 'W', 0, 0},
      {"a write-locked ancestor", base, 1, kid, 'W', 1, 0},
      {"an unrelated group", lone, 0, kid, 'R', 0, 0},
  };
  for (const Case& k : cases) {
    ASSERT_EQ(ob_lock_group(s_, k.locked->groupId, k.write), 1) << k.what;
    EXPECT_EQ(ob_is_ancestor_locked(s_, k.asked->groupId, k.mode), k.ancestor) << k.what;
    EXPECT_EQ(ob_is_descendent_locked(s_, k.asked->groupId, k.mode), k.descendant) << k.what;
    ob_unlock_group(s_, k.locked->groupId);
  }
  EXPECT_EQ(ob_is_ancestor_locked(s_, 0xFFFF, 'R'), 0);
}

TEST_F(GroupVars, ACursorOfAnotherGroup) {
  kvbuild::Group declaring = obtest::user_group(u"u_curs");
  kvbuild::Field cursor;
  cursor.name = u"c";
  cursor.type = u"cursor";
  declaring.classes[0].fields.push_back(cursor);
  start({declaring, obtest::user_group(u"u_use", u"u_curs")});
  OB_GROUP_DATA* a = load(u"u_curs.udo");
  OB_GROUP_DATA* b = load(u"u_use.udo");
  ASSERT_TRUE(a && b);

  // A's cursor record used from B: the indirect constant names A through a
  // global symbol of B, and reading it copies A's record.
  std::uint8_t data[OT_CURSOR_SIZE];
  for (std::uint32_t i = 0; i < OT_CURSOR_SIZE; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  const std::uint32_t ref = ob_set_const(s_, a, data, 0, 1, OT_CURSOR_SIZE);
  ASSERT_NE(ref, 0xFFFFu);
  OT_DATA_NODE r{ref, 0x1000, OT_CURSOR};
  ob_push_curr_group(s_, b);
  std::int32_t ok = 0;
  ot_make_indirect_const(s_, &r, a->groupId, &ok);
  ASSERT_EQ(ok, 1);
  const auto* indirect = static_cast<const std::uint8_t*>(ob_get_const(s_, b, ot_const_ref(&r)));
  ASSERT_NE(indirect, nullptr);
  std::uint16_t symbol = 0;
  std::memcpy(&symbol, indirect, 2);
  ASSERT_LT(symbol, b->glbsym->count);
  EXPECT_EQ(b->glbsym->entries[symbol].first, a->groupId) << "B's symbol names A";
  EXPECT_EQ(std::u16string(kvvm::ob::glbsym_name(b, b->glbsym->entries[symbol])), u"u_curs");
  const auto* copy = static_cast<const std::uint8_t*>(ot_get_const_valptr(s_, b, &r));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy, data, OT_CURSOR_SIZE - 4), 0) << "A's record";
  std::uint32_t named = 0;
  std::memcpy(&named, copy + OT_CURSOR_SIZE - 4, 4);
  EXPECT_EQ(named, a->groupId);
  ot_free_out_node(s_, &r);
  ob_pop_curr_group(s_, 1);

  // B's class inherits the cursor field: its image holds a cursor of A's.
  const std::uint16_t use = word(b, u"u_use");
  ASSERT_EQ(ob_build_instance_image(s_, b, use), 0);
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(b, use);
  const OB_VALUE* field = nullptr;
  for (std::uint32_t i = 0; i < d->classDef->w[OB_CDEF_N8]; ++i) {
    if (d->image[i].type == OT_CURSOR) field = &d->image[i];
  }
  ASSERT_NE(field, nullptr);
  ASSERT_EQ(ot_storage(field), OT_STORE_POINTER);
  ASSERT_NE(field->value, 0u);
  std::memcpy(&named, ot_ptr<std::uint8_t>(field) + OT_CURSOR_SIZE - 4, 4);
  EXPECT_EQ(named, a->groupId) << "set up for the declaring group";
}

TEST_F(GroupVars, FieldsWhoseWritesAreNotified) {
  kvbuild::Group app = obtest::user_group(u"a_app", u"application");
  kvbuild::Field own;
  own.name = u"mine";
  own.type = u"long";
  app.classes[0].fields.push_back(own);
  kvbuild::Group plain = obtest::user_group(u"n_plain", u"nonvisualobject");
  plain.classes[0].fields.push_back(own);
  start({app, obtest::user_group(u"w_win", u"window"), plain});
  OB_GROUP_DATA* ga = load(u"a_app.udo");
  OB_GROUP_DATA* gw = load(u"w_win.udo");
  OB_GROUP_DATA* gn = load(u"n_plain.udo");
  ASSERT_TRUE(ga && gw && gn);
  const std::uint16_t wa = word(ga, u"a_app");
  const std::uint16_t firstUser = kvvm::ob::type_descriptor(ga, wa)->classDef->w[OB_CDEF_FIRST_USER_FIELD];
  ASSERT_GT(firstUser, 0) << "the application class has fields";
  struct Case {
    const char* what;
    OB_GROUP_DATA* g;
    std::uint16_t w;
    std::uint32_t field;
    std::int32_t notified;
  };
  const Case cases[] = {
      {"a field of the application class", ga, wa, 0, 1},
      {"a user field", ga, wa, firstUser, 0},
      {"a field of the window class (a graphic object)", gw, word(gw, u"w_win"), 0, 1},
      {"a field of a nonvisual object", gn, word(gn, u"n_plain"), 0, 0},
      {"the window system class itself", system(), word(system(), u"window"), 0, 1},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(ob_field_requires_update_notification(s_, k.g, k.w, k.field), k.notified) << k.what;
  }
}

}  // namespace
