/*
 * Runs class resolution, naming, promotion, validation and runtime-class calls against small
 * groups that are built in memory and loaded by the fixture. The builders at the top describe a
 * base group with a nested class and an application group that inherits from it. Tests then load
 * groups by file name and look up class words by name. Many calls take the group and the class
 * word as in/out arguments, so tests hand in local copies and compare what comes back. Loading
 * order matters in places, because a group that has not been loaded yet lets a test see a
 * reference being resolved on demand.
 */
#include "vm/objmgr/obclass.h"

#include <gtest/gtest.h>

#include <functional>

#include "vm/interp/rtseams.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obfield.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/oblookups.h"
#include "vm/objmgr/obproto.h"
#include "vm/objmgr/obvalue.h"

namespace {

using obtest::user_group;

// The fields get fixed types and start values (a is 1, b is 2) that the field look-up test reads
// back. The field part has the nested class cb_x as its type, which is what makes a descendant in
// another group need a class of that name. The reference c is last used before add_class adds to
// the group it refers into.
kvbuild::Group base_group() {
  kvbuild::Group g = user_group(u"u_base");
  kvbuild::Class& c = g.classes[0];
  kvbuild::Field a;
  a.name = u"a";
  a.type = u"integer";
  a.value = 1;
  kvbuild::Field b = a;
  b.name = u"b";
  b.type = u"long";
  b.value = 2;
  kvbuild::Field part;
  part.name = u"part";
  part.type = u"cb_x";
  c.fields = {a, b, part};
  kvbuild::Routine f;
  f.name = u"f";
  f.return_type = u"integer";
  f.assembly = "SM_RETURN";
  kvbuild::Routine ctor;
  ctor.name = u"constructor";
  ctor.event = true;
  ctor.assembly = "SM_RETURN";
  c.routines = {f, ctor};
  g.add_class(u"cb_x", u"userobject", u"u_base");
  return g;
}

// Builds the base group separately just to learn the word cb_x gets, since app_group needs it
// before anything is loaded. This relies on the same description giving the same word on each
// build.
std::uint16_t cb_word() { return obtest::build_with_catalog(base_group()).class_words.at(u"cb_x"); }

kvbuild::Group app_group() {
  kvbuild::Group g = user_group(u"u_app", u"u_base");
  // Gives u_app's group an entry named u_base`cb_x that stands for the nested class of its
  // ancestor and carries that class's word.
  g.add_inherited(u"u_base", u"cb_x", cb_word());
  return g;
}

class Classes : public obtest::ClassTest {
 protected:
  // Four groups are made available but two are loaded. u_other stays unloaded so that tests can
  // have it brought in by a reference, and u_lost names an ancestor, u_missing, that is not among
  // the groups.
  void start_all() {
    start({base_group(), app_group(), user_group(u"u_other"), user_group(u"u_lost", u"u_missing")});
    base_ = load(u"u_base.udo");
    app_ = load(u"u_app.udo");
  }
  OB_GROUP_DATA* base_ = nullptr;
  OB_GROUP_DATA* app_ = nullptr;
};

TEST_F(Classes, ResolutionAcrossGroups) {
  start_all();
  ASSERT_TRUE(base_ && app_);
  // A null group marks a word that must not resolve; the loop derives the expected return value 0
  // from it. Both such rows expect the group pointer to be nulled and the word to become
  // OB_NO_CLASS, even when the word handed in was already that value.
  struct Case {
    const char* what;
    std::uint16_t word;
    OB_GROUP_DATA* group;  // expected; null: unresolved
    std::uint16_t expected;
  } cases[] = {
      {"a system class from an application group", 0x4080, system(), 0x4080},
      {"a number beyond the class table", static_cast<std::uint16_t>(0x8000 | 500), nullptr, OB_NO_CLASS},
      {"the ancestor's global indirect entry", word(app_, u"u_base"), base_, word(base_, u"u_base")},
      {"an inherited secondary class A`B", word(app_, u"u_base`cb_x"), base_, cb_word()},
      {"a direct class", word(app_, u"u_app"), app_, word(app_, u"u_app")},
      {"no class", OB_NO_CLASS, nullptr, OB_NO_CLASS},
  };
  for (const Case& k : cases) {
    // The call overwrites both arguments, so each round starts from fresh copies with u_app's
    // group as the place where the word is read.
    OB_GROUP_DATA* g = app_;
    std::uint16_t w = k.word;
    EXPECT_EQ(ob_class_indirect(s_, &g, &w), k.group ? 1 : 0) << k.what;
    EXPECT_EQ(g, k.group) << k.what;
    EXPECT_EQ(w, k.expected) << k.what;
  }

  // An entry that is no longer in use.
  std::int32_t status = -1;
  // Declares a class and deletes it again to obtain a word that once was valid. A word kept past
  // the deletion must fail to resolve like a word that never existed.
  const std::uint16_t gone = ob_type_declare(s_, app_, u"u_gone", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
  ob_type_delete(s_, app_, gone);
  OB_GROUP_DATA* g = app_;
  std::uint16_t w = gone;
  EXPECT_EQ(ob_class_indirect(s_, &g, &w), 0);
  EXPECT_EQ(w, OB_NO_CLASS);
}

// Answers of look-ups are kept while the look-up stamp stands: each writer
// of what they read moves it.
TEST_F(Classes, EveryWriterOfWhatLookUpsReadMovesTheLookUpStamp) {
  start_all();
  ASSERT_TRUE(base_ && app_);
  // These variables carry results from one case to later ones: the declared class word, the global
  // symbol index and the loaded group.
  std::int32_t status = -1;
  std::uint16_t w = OB_NO_CLASS, symbol = 0xFFFF;
  OB_GROUP_DATA* other = nullptr;
  const OB_PROTO_DECL proto{u"stamped", 0, OT_LONG, 0xFFFF, nullptr, 0, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0,
                            nullptr, 0};
  // Static because the runtime class holds on to the table's address after the binding.
  static OB_NATIVE_ENTRY table[1] = {};
  const OB_CLASS_DESCRIPTOR descriptor{0x4000, 0, 0, 0, 0};
  const char16_t* list[] = {kLib};
  // The order of the cases is fixed by what they share. The class is declared before it is
  // renamed, given a prototype, a routine, a vtable, a field and an image, and it is deleted after
  // its last use. The symbol is added before it is resolved, and u_other is loaded before it is
  // removed.
  struct Case {
    const char* what;
    std::function<void()> write;
  } cases[] = {
      {"a group read and bound", [&] { other = load(u"u_other.udo"); }},
      {"a class declared",
       [&] { w = ob_type_declare(s_, app_, u"u_stamped", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status); }},
      {"a class renamed", [&] { ob_rename_class_entry(s_, app_, w, u"u_restamped"); }},
      {"a prototype added", [&] { ob_type_proto_add(s_, app_, w, &proto, &status); }},
      {"a routine declared",
       [&] {
         std::uint16_t routine = 0;
         ob_rout_declare(s_, app_, kvvm::ob::type_descriptor(app_, w), u"stamped", nullptr, 0, 0, 0, 0, &routine,
                         app_->subPool, 0, &status);
       }},
      {"a vtable built", [&] { ob_build_proto_vtable(s_, app_, kvvm::ob::type_descriptor(app_, w)); }},
      {"a field added", [&] { ob_type_field_add(s_, app_, w, u"stamp", OT_LONG); }},
      {"an instance image built", [&] { ob_build_instance_image(s_, app_, w); }},
      {"native functions set",
       [&] {
         ob_set_native_functions(s_, app_, kvvm::ob::type_descriptor(app_, w), table,
                                 reinterpret_cast<const std::uint8_t*>(&descriptor), nullptr);
       }},
      {"a global symbol added",
       [&] { symbol = ob_add_glbsym_func(s_, app_, u"f_stamped", OB_GLB_REFERENCE, OB_NO_CLASS, 0xFFFF); }},
      {"a global symbol resolved", [&] { ob_resolve_glbsym_ref(s_, app_, &app_->glbsym->entries[symbol]); }},
      {"a group's change time set", [&] { ob_touch_group(s_, app_); }},
      {"a class deleted", [&] { ob_type_delete(s_, app_, w); }},
      {"a group removed", [&] { ob_remove_group(s_, other); }},
      {"the library list set", [&] { ob_set_liblist(s_, list, 1, 1); }},
  };
  for (const Case& k : cases) {
    // The stamp is read anew for each case, so a writer that leaves it alone is caught even though
    // earlier cases have moved it.
    const std::uint64_t before = kvvm::ob::lookup_stamp();
    k.write();
    EXPECT_GT(kvvm::ob::lookup_stamp(), before) << k.what;
  }
  // Look-ups alone leave it as it is.
  const std::uint64_t before = kvvm::ob::lookup_stamp();
  OB_GROUP_DATA* g = app_;
  std::uint16_t own = word(app_, u"u_app");
  EXPECT_EQ(ob_class_indirect(s_, &g, &own), 1);
  // Asking for a runtime class may create it, and that still counts as a look-up: the stamp must
  // stay the same.
  EXPECT_NE(ob_get_runtime_class(s_, app_, own), nullptr);
  EXPECT_EQ(kvvm::ob::lookup_stamp(), before);
}

TEST_F(Classes, AnUnresolvedIndirectClassReportsOnceEachTime) {
  start_all();
  // The symbol is a reference to a class that no group defines. Declaring the indirect class on it
  // succeeds with status 0, because the target is searched for when the word is resolved, not when
  // it is declared.
  const std::uint16_t symbol = ob_add_glbsym_class(s_, app_, u"u_nowhere", OB_GLB_REFERENCE, 2, 0xFFFF, 0xC000, 0xC000);
  std::int32_t status = -1;
  const std::uint16_t w0 = ob_indirect_type_declare(s_, app_, u"u_nowhere", symbol, &status);
  ASSERT_EQ(status, 0);
  const std::size_t before = link_errors();
  // Failure is not remembered: the first round leaves before + 1 link errors and the second before
  // + 2. A caller that resolves the same word repeatedly gets a report for each attempt.
  for (int i = 1; i <= 2; ++i) {
    OB_GROUP_DATA* g = app_;
    std::uint16_t w = w0;
    EXPECT_EQ(ob_class_indirect(s_, &g, &w), 0);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(link_errors(), before + i) << "the entry stays unresolved and is searched again";
  }
  EXPECT_EQ(s_->linkErrorFlag, 1);
  shlist* l = ob_get_link_error_list(s_);
  const auto* text = static_cast<const char16_t*>(shlist_get_last(l));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Unresolved external class 'u_nowhere' referenced from object 'u_app.udo'");

  // While an application runs, the same resolution raises a run-time error instead.
  std::vector<std::int32_t> raised;
  // The handler captures nothing, so it reaches the local vector through a static pointer that is
  // set before the handler is installed.
  static std::vector<std::int32_t>* sink = nullptr;
  sink = &raised;
  seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { sink->push_back(id); };
  s_->runtimeSwitch = 1;
  OB_GROUP_DATA* g = app_;
  std::uint16_t w = w0;
  EXPECT_EQ(ob_class_indirect(s_, &g, &w), 0);
  // Switched back before the checks, so that a single resolution runs in run-time mode.
  s_->runtimeSwitch = 0;
  EXPECT_EQ(raised, std::vector<std::int32_t>{20507});
  // The count is still the one the loop left: in run-time mode the failure goes to the error
  // handler and adds no link error.
  EXPECT_EQ(link_errors(), before + 2);
}

TEST_F(Classes, LocalReferencesReuseOneEntryAndKeepTheLowestLevel) {
  start_all();
  std::int32_t status = -1;
  // The name differs in case from the class u_other, and the group has not been loaded by the
  // test. Both must not matter for finding it.
  const std::uint16_t w = ob_get_local_class(s_, app_, u"U_Other", 2, &status);
  EXPECT_EQ(status, 0);
  ASSERT_NE(w, OB_NO_CLASS);
  EXPECT_EQ(ob_is_class_indirect(s_, app_, w), 1);
  // The high-water mark of the class table shows whether a later call adds an entry, which the
  // returned word alone would not prove.
  const std::uint32_t entries = static_cast<OB_TYPEDEF*>(app_->typeSection)->classTable.lookup->highWater;
  EXPECT_EQ(ob_get_local_class(s_, app_, u"u_other", 2, &status), w) << "found by name the second time";
  EXPECT_EQ(static_cast<OB_TYPEDEF*>(app_->typeSection)->classTable.lookup->highWater, entries);

  OB_GLBSYM_ENTRY* e = ob_glbsym_decl_search(s_, app_, u"u_other", OB_GLB_CLASS);
  if (!e) {
    // References are not declarations: walk the table for the entry.
    for (std::uint32_t i = 0; i < app_->glbsym->count; ++i) {
      if (std::u16string(kvvm::ob::glbsym_name(app_, app_->glbsym->entries[i])) == u"u_other") e = &app_->glbsym->entries[i];
    }
  }
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ob_glbsym_level(*e), 2);
  // After resolution the entry's first member holds the id of the group that defines the class.
  OB_GROUP_DATA* other = ob_group_data(s_, e->first);
  ASSERT_NE(other, nullptr);
  // Adding a reference that exists returns the same word, but the level is still merged: 2 is
  // stored, 0 comes in, and the lower value 0 stays.
  EXPECT_EQ(ob_add_external_class_ref(s_, u"u_other", app_, other->groupId, word(other, u"u_other"), 0, &status), w);
  EXPECT_EQ(ob_glbsym_level(*e), 0) << "a reference at level 0 lowers the stored level";
  // Here 0 is stored and 2 comes in. The stored level wins, and the flag passed with the call is
  // dropped along with the higher level.
  ob_update_class_ref(s_, app_, w, 2, 1);
  EXPECT_EQ(ob_glbsym_level(*e), 0);
  EXPECT_EQ(e->flags & 0x0400, 0) << "nothing written for a higher level";

  EXPECT_EQ(ob_get_local_class(s_, app_, u"u_nosuch", 2, &status), OB_NO_CLASS);
  EXPECT_EQ(status, 2);
}

TEST_F(Classes, PrimaryClassesAndDeclaredReferences) {
  start_all();
  OB_GROUP_DATA* g = base_;
  EXPECT_EQ(ob_get_primary_class(s_, &g, cb_word()), word(base_, u"u_base"));
  // The group argument is in/out, so it is set again before the next call. A class that is not
  // nested is its own primary class.
  g = base_;
  EXPECT_EQ(ob_get_primary_class(s_, &g, word(base_, u"u_base")), word(base_, u"u_base"));
  std::int32_t status = -1;
  OB_GROUP_DATA* other = load(u"u_other.udo");
  // The target is nested in u_base, so the reference is declared under the qualified name of
  // primary and secondary class rather than under cb_x alone.
  const std::uint16_t sec = ob_declare_class_ref(s_, base_->groupId, cb_word(), other, &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::u16string(kvvm::ob::class_name(other, sec)), u"u_base`cb_x") << "a secondary class";
  g = other;
  std::uint16_t w = sec;
  EXPECT_EQ(ob_class_indirect(s_, &g, &w), 1);
  EXPECT_EQ(g, base_);
  EXPECT_EQ(w, cb_word());
}

TEST_F(Classes, MemberAccess) {
  // Rows: relation, inherited, permission; columns: access codes 0-3.
  struct Row {
    std::int32_t relation, inherited, permission;
    // The value expected for each access code. Public access passes for relations 0 to 3. For a
    // class using an inherited member, and for a descendant, private is refused and protected
    // allowed, while permission 1 opens system access: row 2, 0, 0 gives 1 0 1 0 and row 2, 0, 1
    // gives 1 0 1 1. Permission does not help an unrelated class. A relation of 4 is outside the
    // known ones, and the access code itself comes back.
    std::int32_t allowed[4];
  } rows[] = {
      {0, 0, 0, {1, 1, 1, 1}}, {0, 1, 0, {1, 1, 1, 1}},
      {1, 0, 0, {1, 1, 1, 1}}, {1, 1, 0, {1, 0, 1, 0}}, {1, 1, 1, {1, 0, 1, 1}},
      {2, 0, 0, {1, 0, 1, 0}}, {2, 1, 0, {1, 0, 1, 0}}, {2, 0, 1, {1, 0, 1, 1}},
      {3, 0, 0, {1, 0, 0, 0}}, {3, 1, 1, {1, 0, 0, 0}},
      {4, 0, 0, {0, 1, 2, 3}}, {4, 1, 1, {0, 1, 2, 3}},
  };
  for (const Row& r : rows) {
    for (std::int32_t access = 0; access < 4; ++access) {
      // No group is started for this test, since the answer follows from the four numbers.
      EXPECT_EQ(ob_is_class_member_accessable(c_, access, r.relation, r.inherited, r.permission), r.allowed[access])
          << "relation " << r.relation << " inherited " << r.inherited << " permission " << r.permission
          << " access " << access;
    }
  }
}

TEST_F(Classes, ConformityDescendantsAndRuntimeClasses) {
  start_all();
  const std::uint16_t appClass = word(app_, u"u_app");
  const std::uint16_t baseClass = word(base_, u"u_base");
  // The descendant comes first here: u_app may stand where u_base is expected, but not the other
  // way round. The walk has to leave u_app's group to find its ancestor.
  EXPECT_EQ(ob_type_conforms(s_, app_, appClass, base_, baseClass), 1);
  EXPECT_EQ(ob_type_conforms(s_, base_, baseClass, app_, appClass), 0);
  EXPECT_EQ(ob_type_conforms(s_, app_, appClass, system(), 0x4080), 1) << "through the system ancestor";
  EXPECT_EQ(ob_type_conforms(s_, app_, 2, app_, 2), 1);
  EXPECT_EQ(ob_type_conforms(s_, app_, 2, app_, appClass), 0) << "a simple type never fits a class";
  // The handle packs both ids in one word; for example group 5 with class word 0x8001 gives
  // 0x80010005.
  const ob_class_hndl app = ob_make_class_hndl(app_->groupId, appClass);
  const ob_class_hndl base = ob_make_class_hndl(base_->groupId, baseClass);
  // The argument order is the reverse of ob_type_conforms: the ancestor is passed first.
  EXPECT_EQ(ob_is_class_descendant(s_, base, app), 1);
  EXPECT_EQ(ob_is_class_descendant(s_, app, base), 0);

  OB_RUNTIME_CLASS* rc = ob_get_runtime_class(s_, app_, appClass);
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(ob_get_runtime_class(s_, app_, appClass), rc) << "made once and kept";
  EXPECT_EQ(rc->group, app_);
  // The runtime class keeps the ancestor as the word used in u_app's own group, an indirect entry,
  // and not as the word u_base has in its defining group. It must be resolved against rc->group
  // before use.
  EXPECT_EQ(rc->ancestor, word(app_, u"u_base"));
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(app_, appClass);
  EXPECT_EQ(rc->image, d->image);

  // A bound method table stays.
  int first = 0, second = 0;
  EXPECT_EQ(ob_set_native_functions(s_, app_, d, &first, nullptr, nullptr), 1);
  EXPECT_EQ(ob_set_native_functions(s_, app_, d, &second, nullptr, nullptr), 0);
  EXPECT_EQ(rc->functionTable, &first);

  EXPECT_EQ(ob_release_native_class_object(s_, app_->groupId, appClass), 0) << "none";
  static int released = 0;
  OB_NATIVE_CLASS_OBJECT object{[](OB_NATIVE_CLASS_OBJECT*) { return ++released; }};
  rc->nativeObject = &object;
  EXPECT_EQ(ob_release_native_class_object(s_, app_->groupId, appClass), 1);
  // The object is a local variable, so the pointer is cleared before the test ends and the runtime
  // class does not keep an address that is no longer valid.
  rc->nativeObject = nullptr;
}

TEST_F(Classes, ValidationReportsMissingAndNewerAncestors) {
  kvbuild::Group app = app_group();
  // The stamps decide the outcome: the ancestor's change time 200 is later than the descendant's
  // stamp 100, so u_base counts as newer than u_app.
  app.second_stamp = 100;
  kvbuild::Group base = base_group();
  base.change_time = 200;
  start({base, app, user_group(u"u_lost", u"u_missing"), user_group(u"u_other")});
  app_ = load(u"u_app.udo");
  ASSERT_NE(app_, nullptr);
  // Starts at a value no call here should return, so that a count left unwritten would show up.
  std::uint32_t n = 9;
  OB_ANCESTOR_PROBLEM* p = ob_validate_class(s_, ob_make_class_hndl(app_->groupId, word(app_, u"u_app")), &n);
  ASSERT_NE(p, nullptr);
  // More than one record may come back; the checks rely on the first one alone.
  ASSERT_GE(n, 1u);
  EXPECT_EQ(p[0].kind, OB_PROBLEM_NEWER);
  EXPECT_EQ(std::u16string(p[0].otherGroup), u"u_base");
  kvstg_fee(storage_, p);
  EXPECT_EQ(ob_is_ancestor_class_modified(s_, ob_make_class_hndl(app_->groupId, word(app_, u"u_app"))), 1);

  // A group whose ancestor does not exist can still be loaded; the gap comes to light when its
  // class is validated.
  OB_GROUP_DATA* lost = load(u"u_lost.udo");
  p = ob_validate_class(s_, ob_make_class_hndl(lost->groupId, word(lost, u"u_lost")), &n);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(n, 1u);
  EXPECT_EQ(p[0].kind, OB_PROBLEM_UNRESOLVED);
  // The record names the class under test, not the ancestor that could not be found.
  EXPECT_EQ(std::u16string(p[0].typeName), u"u_lost");
  kvstg_fee(storage_, p);

  // A consistent group is marked visited and not walked again.
  OB_GROUP_DATA* other = load(u"u_other.udo");
  const ob_class_hndl h = ob_make_class_hndl(other->groupId, word(other, u"u_other"));
  // Null means no problems here, and the count is written as 0 over the 1 left from the call
  // before.
  EXPECT_EQ(ob_validate_class(s_, h, &n), nullptr);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[other->groupId].visited, 1);
  EXPECT_EQ(ob_rebuild_instance_image(s_, h), 0) << "a visited group is not rebuilt";
}

// A source group S and a target group T: S's class u_s with a nested class
// n_in and two plain classes; T has classes named u_plain and n_in of its own.
kvbuild::Group source_group() {
  // n_in is nested in u_s here but stands on its own in the target group, so the shared name does
  // not mean a shared class.
  kvbuild::Group g = user_group(u"u_s");
  g.add_class(u"n_in", u"userobject", u"u_s");
  g.add_class(u"u_plain", u"userobject");
  g.add_class(u"u_plain2", u"userobject");
  return g;
}

kvbuild::Group target_group() {
  kvbuild::Group g = user_group(u"u_t");
  g.add_class(u"u_plain", u"userobject");
  g.add_class(u"n_in", u"userobject");
  return g;
}

TEST_F(Classes, PromotionMakesAClassKnownInAnotherGroup) {
  start({source_group(), target_group()});
  OB_GROUP_DATA* src = load(u"u_s.udo");
  OB_GROUP_DATA* dst = load(u"u_t.udo");
  ASSERT_TRUE(src && dst);
  std::int32_t status = -1;
  // Makes u_s known in the target beforehand. This gives the first case a known class and keeps
  // the word for the comparison at the end.
  const std::uint16_t known = ob_get_local_class(s_, dst, u"u_s", 2, &status);
  shlist* q = shlist_new(storage_, nullptr);
  // What the target already holds decides the result. u_plain is taken by an unrelated class, so
  // the promoted one gets the qualified name. n_in is taken too, but the source class is nested,
  // and the root class is given instead. The name u_plain2 is free, so the target gets a class of
  // its own under it.
  struct Case {
    const char* what;
    const char16_t* type;
    bool qualified;
    const char16_t* declaredAs;  // the name of the entry the promotion gives, in T
    OB_GROUP_DATA* resolvesTo;
    std::uint16_t resolvedWord;
  } cases[] = {
      {"a class T knows", u"u_s", false, u"u_s", src, word(src, u"u_s")},
      {"unrelated under the plain name: partial indirect secondary", u"u_plain", true, u"u_s`u_plain", src,
       word(src, u"u_plain")},
      {"unrelated and nested: the root class", u"n_in", true, u"kyvobject", system(), 0x4077},
      {"unknown in T: full indirect secondary", u"u_plain2", true, u"u_plain2", src, word(src, u"u_plain2")},
  };
  for (const Case& k : cases) {
    // The list carries the name of the enclosing class for the cases that need it. Promotion may
    // work on the list but has to hand it back with the same number of items.
    if (k.qualified) shlist_insert(q, const_cast<char16_t*>(u"u_s"));
    const std::int32_t before = shlist_get_count(q);
    status = -1;
    const std::uint16_t w = ob_promote_class(s_, src, word(src, k.type), dst, q, &status);
    EXPECT_EQ(status, 0) << k.what;
    EXPECT_EQ(shlist_get_count(q), before) << k.what << ": the qualifier list as it was";
    ASSERT_NE(w, OB_NO_CLASS) << k.what;
    const char16_t* name = kvvm::ob::class_name(dst, w);
    ASSERT_NE(name, nullptr) << k.what;
    EXPECT_EQ(std::u16string(name), k.declaredAs) << k.what;
    OB_GROUP_DATA* g = dst;
    std::uint16_t r = w;
    // This entry is a real class of the target group, so resolving its own word would end there.
    // The link to the source shows one step up, in its ancestor word.
    if (std::u16string(k.declaredAs) == u"u_plain2") {
      // A class of T that inherits from the secondary class and lies within T's class.
      const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(dst, w);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->classDef->w[OB_CDEF_WITHIN], word(dst, u"u_t"));
      r = d->classDef->w[OB_CDEF_ANCESTOR];
    }
    EXPECT_EQ(ob_class_indirect(s_, &g, &r), 1) << k.what;
    EXPECT_EQ(g, k.resolvesTo) << k.what;
    EXPECT_EQ(r, k.resolvedWord) << k.what;
    if (k.qualified) {
      // Takes out the qualifier inserted for this case, so that the next one starts with an empty
      // list.
      shlist_get_first(q);
      shlist_remove(q);
    }
  }
  EXPECT_EQ(ob_promote_class(s_, src, word(src, u"u_s"), dst, q, &status), known) << "nothing new for a known class";
  shlist_delete(q);
}

TEST_F(Classes, FieldLookupAcrossGroupsRestoresTheQualifiers) {
  start_all();
  shlist* q = shlist_new(storage_, nullptr);
  OB_GROUP_DATA* g = app_;
  std::uint16_t w = word(app_, u"u_app"), type = 0, flags = 0, symbol = 0;
  std::int32_t depth = 0, isArray = -1, status = -1;
  OB_VALUE* value = nullptr;
  // The search starts at u_app, does not find b there and moves on to u_base; group and class word
  // are left at the class that holds the field.
  const std::uint16_t number =
      ob_field_lookup(s_, app_, &g, &w, u"b", 1, &depth, q, &type, &isArray, &flags, &value, &symbol, &status);
  EXPECT_EQ(status, 0);
  // Field numbers count from 0 and include inherited fields: tag 0, visible 1, a 2, b 3.
  EXPECT_EQ(number, 3) << "after tag, visible and a";
  EXPECT_EQ(g, base_);
  EXPECT_EQ(w, word(base_, u"u_base"));
  // One step up from u_app to u_base.
  EXPECT_EQ(depth, 1);
  EXPECT_EQ(type, 2);
  EXPECT_EQ(isArray, 0);
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->value, 2u);
  EXPECT_EQ(shlist_get_count(q), 0);
  shlist_delete(q);
}

TEST_F(Classes, ACopiedGroupNamesItsAncestorsAndKeepsSourceAndRoutineRoom) {
  kvbuild::Group base = base_group();
  // Gives the base class a source text, so that at least one of the copied classes has a text to
  // compare.
  base.classes[0].source = u"global type u_base from userobject\r\nend type";
  start({base, app_group()});
  base_ = load(u"u_base.udo");
  app_ = load(u"u_app.udo");
  ASSERT_TRUE(base_ && app_);
  struct Case {
    OB_GROUP_DATA* from;
    const char16_t* copyName;
    const char16_t* cls;
    OB_GROUP_DATA* ancestorGroup;
  } cases[] = {{app_, u"u_app2", u"u_app", base_}, {base_, u"u_base2", u"u_base", system()}};
  for (const Case& k : cases) {
    const std::uint16_t id = ob_copy_group(s_, k.from->groupId, k.copyName, kLib);
    ASSERT_NE(id, 0xFFFF);
    OB_GROUP_DATA* g = ob_group_data(s_, id);
    ASSERT_NE(g, nullptr);
    const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(g, word(g, k.cls));
    ASSERT_NE(d, nullptr);
    OB_GROUP_DATA* ag = g;
    // The ancestor word is resolved from the copy's own group, which shows that the copy can find
    // its ancestor without help from the original.
    std::uint16_t aw = d->classDef->w[OB_CDEF_ANCESTOR];
    EXPECT_EQ(ob_class_indirect(s_, &ag, &aw), 1);
    EXPECT_EQ(ag, k.ancestorGroup) << "the ancestor named in the copy";
    const OB_TYPE_DESCRIPTOR* old = kvvm::ob::type_descriptor(k.from, word(k.from, k.cls));
    EXPECT_EQ(d->routines->slots, old->routines->slots);
    EXPECT_EQ(d->sourceLength, old->sourceLength);
    if (old->sourceLength) {
      EXPECT_EQ(std::u16string(d->source, d->sourceLength), std::u16string(old->source, old->sourceLength));
      // Equal text at a different address: the copy must not point into the memory of the group it
      // was made from.
      EXPECT_NE(d->source, old->source) << "a copy in the new group";
    }
  }
}

TEST_F(Classes, ADescendantInAnotherGroupLearnsItsAncestorsFieldTypes) {
  start_all();
  ASSERT_EQ(word(app_, u"cb_x"), OB_NO_CLASS);
  std::int32_t status = -1;
  // Declaring the class also makes the types of its inherited fields known in this group, so a
  // single call adds more than the class asked for.
  const std::uint16_t w =
      ob_type_declare(s_, app_, u"u_new", 2, OB_SLOT_CLASS, word(app_, u"u_base"), OB_NO_CLASS, 0, &status);
  ASSERT_NE(w, OB_NO_CLASS);
  // The ancestor's field "part" is of its nested class cb_x: the group gets
  // a class of that name that inherits from the secondary class u_base`cb_x.
  const std::uint16_t local = word(app_, u"cb_x");
  ASSERT_NE(local, OB_NO_CLASS);
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(app_, local);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->classDef->w[OB_CDEF_WITHIN], w);
  OB_GROUP_DATA* g = app_;
  // Two steps lead to the definition: the local cb_x has the entry u_base`cb_x as its ancestor,
  // and that entry resolves to cb_x in u_base's group.
  std::uint16_t a = d->classDef->w[OB_CDEF_ANCESTOR];
  EXPECT_EQ(std::u16string(kvvm::ob::class_name(app_, a)), u"u_base`cb_x");
  EXPECT_EQ(ob_class_indirect(s_, &g, &a), 1);
  EXPECT_EQ(g, base_);
  EXPECT_EQ(a, cb_word());

  // Renamed away, the name stands for the inherited type again.
  ASSERT_EQ(ob_rename_class_entry(s_, app_, local, u"cb_renamed"), 1);
  EXPECT_EQ(word(app_, u"cb_x"), OB_NO_CLASS);
  // Returns 0 on success. The renamed class is not brought back; the name cb_x becomes available
  // again beside it.
  EXPECT_EQ(ob_restore_inherited_type(s_, u"cb_x", app_, w), 0);
  EXPECT_NE(word(app_, u"cb_x"), OB_NO_CLASS);
}

TEST_F(Classes, PrototypeQueriesClonesAndListsFromSourceTexts) {
  start_all();
  const std::uint16_t appClass = word(app_, u"u_app");
  std::uint32_t n = 0;
  std::int32_t failed = -1;
  // Mode 0 lists functions, mode 1 events and mode 2 both. The ancestor's names come before those
  // of u_base, which is why constructor appears twice and f follows destructor in mode 2.
  struct Case {
    std::int32_t mode;
    std::vector<std::u16string> names;
  } cases[] = {{0, {u"classname", u"f"}}, {1, {u"constructor", u"destructor", u"constructor"}},
               {2, {u"classname", u"constructor", u"destructor", u"f", u"constructor"}}};
  for (const Case& k : cases) {
    OB_PROTO_NAME_INFO* info = ob_get_type_proto_names(s_, app_, appClass, k.mode, 1, 0, &n, &failed);
    EXPECT_EQ(failed, 0);
    std::vector<std::u16string> names;
    for (std::uint32_t i = 0; i < n; ++i) names.emplace_back(info[i].name);
    EXPECT_EQ(names, k.names) << "mode " << k.mode << ": the ancestors' first";
    if (info) kvstg_fee(storage_, info);
  }

  // The base class's function copied into a new class of the application group.
  std::int32_t status = -1;
  // A class without an ancestor, so that prototypes found in it later can come from nothing but
  // the cloning.
  const std::uint16_t fresh = ob_type_declare(s_, app_, u"u_fresh", 2, OB_SLOT_CLASS, OB_NO_CLASS, OB_NO_CLASS, 0, &status);
  const OB_TYPE_DESCRIPTOR* base = kvvm::ob::type_descriptor(base_, word(base_, u"u_base"));
  // f is the first prototype u_base declares itself, so it is element 0. Its vtable slot is a
  // different number space, in which slot 0 belongs to an ancestor.
  const std::uint16_t slot = base->protoElements[0].proto->vtableId;  // f
  EXPECT_EQ(ob_type_proto_clone(s_, base_, word(base_, u"u_base"), 0, app_, fresh, &status), 0xFFFF)
      << "an inherited slot is not the class's own";
  // The result 0 is the index of the new prototype, the first in the class; 0xFFFF is the failure
  // value.
  EXPECT_EQ(ob_type_proto_clone(s_, base_, word(base_, u"u_base"), slot, app_, fresh, &status), 0);
  EXPECT_EQ(status, 0);
  const OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(app_, fresh);
  ASSERT_EQ(d->classDef->w[OB_CDEF_PROTOS], 1);
  const OB_PROTOTYPE& p = *d->protoElements[0].proto;
  EXPECT_EQ(p.routineId, 0xFFFF);
  EXPECT_NE(p.moduleId, 0xFFFF) << "with a routine-name entry";
  EXPECT_EQ(p.returnType, 1);
  EXPECT_EQ(p.flags & 2, 0) << "not declared by the class";
  // Cloning the same prototype again is refused and adds nothing new under that signature.
  EXPECT_EQ(ob_type_proto_clone(s_, base_, word(base_, u"u_base"), slot, app_, fresh, &status), 0xFFFF);
  EXPECT_EQ(status, 1) << "a duplicate";

  std::uint16_t ret = 0;
  OB_PROTO_ARG* args = nullptr;
  // The flags combine the passing mode, shifted left by one, with the array mark in bit 0. Mode 1
  // without an array gives 2, and mode 0 with an array gives 1.
  const std::uint16_t modes[] = {1, 0};
  const char16_t* types[] = {u"long", u"u_other"};
  const char16_t* names[] = {u"Count", u"x"};
  const std::int32_t arrays[] = {0, 1};
  ASSERT_EQ(ob_create_proto_args(s_, app_->groupId, u"integer", 2, modes, types, names, arrays, &ret, &args), 1);
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(args[0].type, 2);
  EXPECT_EQ(args[0].flags, 1 << 1) << "by reference";
  EXPECT_EQ(std::u16string(kvvm::ob::conpool_text(static_cast<OB_TYPEDEF*>(app_->typeSection)->names, args[0].name)),
            u"count");
  // Naming a class as an argument type adds a reference to it in the group when it has none, so
  // building arguments can change the group's class table.
  EXPECT_EQ(args[1].type, word(app_, u"u_other")) << "made known in the group";
  EXPECT_EQ(args[1].flags, 1) << "an array by value";
  ob_free_memory(s_, args);
  const char16_t* unknown[] = {u"long", u"nosuch"};
  // One unknown type fails the whole call. The argument pointer is null afterwards, so there is
  // nothing to free on this path.
  EXPECT_EQ(ob_create_proto_args(s_, app_->groupId, u"integer", 2, modes, unknown, nullptr, arrays, &ret, &args), 0);
  EXPECT_EQ(args, nullptr);

  std::uint16_t* thrown = nullptr;
  const char16_t* throws[] = {u"u_other"};
  ASSERT_EQ(ob_create_proto_throws_list(s_, app_->groupId, 1, throws, &thrown), 1);
  EXPECT_EQ(thrown[0], word(app_, u"u_other"));
  ob_free_memory(s_, thrown);
  const char16_t* missing[] = {u"nosuch"};
  EXPECT_EQ(ob_create_proto_throws_list(s_, app_->groupId, 1, missing, &thrown), 0);
}

TEST_F(Classes, GlobalVariablesOfAnotherGroup) {
  // Global variables are declared by the application.
  kvbuild::Group decl = user_group(u"u_decl", u"application");
  decl.object_type = kvbuild::kObjApplication;
  decl.variables.push_back({u"counter", u"long", true, std::nullopt, 0, 0, std::nullopt});
  kvbuild::Group use = user_group(u"u_use");
  kvbuild::SymbolRef ref;
  ref.kind = kvbuild::kSymVariable;
  ref.name = u"counter";
  use.references.push_back(ref);
  start({decl, use});
  // Set before any look-up of the variable, because the group that uses it finds the declaration
  // through the application.
  ob_set_default_appl(s_, kLib, u"u_decl");
  OB_GROUP_DATA* declaring = load(u"u_decl.apl");
  OB_GROUP_DATA* using_ = load(u"u_use.udo");
  ASSERT_TRUE(declaring && using_);
  std::uint16_t symbol = 0xFFFF;
  for (std::uint32_t i = 0; i < using_->glbsym->count; ++i) {
    if (std::u16string(kvvm::ob::glbsym_name(using_, using_->glbsym->entries[i])) == u"counter") symbol = static_cast<std::uint16_t>(i);
  }
  ASSERT_NE(symbol, 0xFFFF);
  OB_GROUP_DATA* g = using_;
  std::uint16_t index = symbol;
  // Follows the symbol to its declaration and rewrites both arguments, so that index afterwards
  // counts within the declaring group and no longer within u_use.
  OB_VALUE* slot = ob_global_indirect(s_, &g, &index);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(g, declaring) << "the declaring group's block";
  EXPECT_EQ(slot->type, 2);
  // The session's own copy of the declaring group's variables.
  EXPECT_EQ(slot, &kvvm::ob::group_vars(s_, declaring)->lookup->entries[index].value);
  EXPECT_NE(slot, &declaring->shared.lookup->entries[index].value);
  slot->value = 77;
  // The interpreter's global variable place is the same slot.
  ob_push_curr_group(s_, using_);
  std::uint16_t gid = 0;
  EXPECT_EQ(kvvm::rt::default_seams().global_var(s_, symbol, &gid), slot);
  EXPECT_EQ(gid, declaring->groupId);
  ob_pop_curr_group(s_, 1);
  g = using_;
  index = 0x7FFF;
  EXPECT_EQ(ob_global_indirect(s_, &g, &index), nullptr) << "no such symbol";
}

TEST_F(Classes, AGlobalFunctionOfAnotherGroupIsFollowed) {
  kvbuild::Group fn;
  fn.name = u"gf";
  fn.object_type = kvbuild::kObjFunction;
  kvbuild::Class& k = fn.add_class(u"gf", u"function_object");
  kvbuild::Routine r;
  r.name = u"gf";
  r.global_function = true;
  r.return_type = u"integer";
  r.assembly = "SM_RETURN";
  k.routines.push_back(r);
  start({fn, user_group(u"u_caller")});
  OB_GROUP_DATA* caller = load(u"u_caller.udo");
  OB_GROUP_DATA* decl = load(u"gf.fun");
  ASSERT_TRUE(caller && decl);
  // The caller names the function through a global symbol and a routine-name entry of kind 1.
  const std::uint16_t symbol = ob_add_glbsym_func(s_, caller, u"gf", OB_GLB_REFERENCE, OB_NO_CLASS, 0xFFFF);
  OB_TYPE_DESCRIPTOR* d = kvvm::ob::type_descriptor(caller, word(caller, u"u_caller"));
  std::int32_t status = -1;
  std::uint16_t none = 0;
  // The routine-name entry holds the symbol index instead of a local routine, and the number
  // returned here is what the caller's code uses to name the function.
  const std::uint16_t module = ob_rout_declare(s_, caller, d, u"gf", nullptr, 0, 1, 0xFFFF, symbol, &none, caller->subPool, 0, &status);
  ASSERT_NE(module, 0xFFFF);
  void* g = caller;
  void* entry = d;
  std::uint16_t routine = module;
  // All three arguments are rewritten: the group to the declaring one, the entry to the class
  // descriptor there, and the routine to a number that is valid in that class.
  EXPECT_EQ(kvvm::rt::default_seams().func_indirect(s_, &g, &entry, &routine), 1);
  EXPECT_EQ(g, decl);
  const OB_TYPE_DESCRIPTOR* target = kvvm::ob::type_descriptor(decl, word(decl, u"gf"));
  EXPECT_EQ(entry, target);
  EXPECT_EQ(std::u16string(ob_get_module_name(const_cast<OB_TYPE_DESCRIPTOR*>(target), routine)), u"gf");
  OB_RUNTIME_CLASS* rc = ob_get_runtime_class(s_, decl, word(decl, u"gf"));
  ASSERT_NE(rc, nullptr);
  // Starts from the calling class but must give the same runtime class object that a direct
  // request on the declaring group returns, not a second one for the caller.
  EXPECT_EQ(ob_get_global_func_class(s_, caller, word(caller, u"u_caller"), module), rc)
      << "the runtime class of the class that implements the function";
}

}  // namespace
