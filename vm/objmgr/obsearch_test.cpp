/*
 * Runs the library searches against small libraries that are built on disk before each test, so
 * expected results follow from which entry was written where. The fixture wires the loader into
 * the seams and writes the libraries; a test then sets a session's library list, searches, and
 * frees what it was handed. Tests that need the system type group write one more library and open
 * sessions of their own on it, which they terminate themselves. List order matters throughout,
 * because one object name is deliberately present in two libraries.
 */
#include "vm/objmgr/obsearch.h"

#include <gtest/gtest.h>

#include "vm/objmgr/ob_corpus_testing.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obvalue.h"
#include "vm/objmgr/obtypedef.h"
#include "platform/dl/dl.h"

#include <cstring>

namespace {

using kvbuild::Bytes;

// The fixture writes the first three; the last exists only in tests that write it. The third never
// goes on a list through set_list, so that a test can bring it in through the loader instead.
constexpr const char16_t* kFirst = u"Q:\\first.kvd";
constexpr const char16_t* kSecond = u"Q:\\second.kvd";
constexpr const char16_t* kThird = u"Q:\\third.kvd";
constexpr const char16_t* kVm = u"Q:\\vm.kvd";

// Group and class get the same name, because the entry is found by the group's name while the
// class search looks for the class declared inside it.
kvbuild::Group user_object(const char16_t* name) {
  kvbuild::Group g = obtest::one_class_model();
  g.name = name;
  g.classes[0].name = name;
  return g;
}

// Group, class and routine share one name, and the routine is marked global, so a search for "x"
// can go from the entry x.fun to the function it declares.
kvbuild::Group function_group(const char16_t* name) {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjFunction;
  kvbuild::Class& c = g.add_class(name, u"function_object");
  kvbuild::Routine r;
  r.name = name;
  r.global_function = true;
  r.return_type = u"integer";
  r.assembly = "SM_PUSH_CONST_INT 1\nSM_STORE_RETURN_VAL 1\nSM_RETURN";
  c.routines.push_back(r);
  return g;
}

class Searches : public obtest::RecordTest {
 protected:
  void SetUp() override {
    obtest::RecordTest::SetUp();
    // The release and free seams lead to the real loader, so groups loaded by a test are given
    // back through it when a session ends.
    seams_.release_group_loader = kvvm::ob::loader_release;
    seams_.free_group_table = kvvm::ob::loader_free_table;
    seams_.free_liblist = [](ob_this*) {};
    kvvm::ob::install_seams(&seams_);
    // u0 is in both the first and second library, which makes list order observable. The
    // application is a user object with its type changed, hence the lambda: only the entry's kind
    // differs from its neighbours.
    write(kFirst, {user_object(u"u0"), function_group(u"x"), [] {
                     kvbuild::Group a = user_object(u"app");
                     a.object_type = kvbuild::kObjApplication;
                     return a;
                   }()});
    write(kSecond, {user_object(u"u0"), user_object(u"u1")});
    write(kThird, {user_object(u"z")});
  }
  // Returns void because the ASSERT macros need it; a failed one leaves only this helper, and the
  // calling test carries on.
  void write(const char16_t* path, std::vector<kvbuild::Group> groups) {
    std::string error;
    auto w = kvbuild::LibraryWriter::open(path, &error);
    ASSERT_TRUE(w) << error;
    for (const auto& g : groups) {
      auto b = kvbuild::build_group(g, {}, &error);
      ASSERT_TRUE(b) << error;
      ASSERT_EQ(w->write_group(*b), 0);
    }
  }
  void set_list(ob_this* s, std::vector<const char16_t*> names) {
    ob_set_liblist(s, names.data(), static_cast<std::uint32_t>(names.size()), 0);
  }
};

TEST_F(Searches, ListOrderApplicationAndKinds) {
  set_list(c_, {kFirst, kSecond});
  std::uint16_t id = 0;
  EXPECT_NE(ob_class_srch_by_name(c_, u"u0", &id), OB_NO_CLASS);
  ASSERT_NE(id, 0xFFFF);
  EXPECT_EQ(std::u16string(ob_get_group_lib(c_, id)), kFirst) << "the earlier library wins";
  // The entry was written as u1, so the upper-case spelling also shows that the class search
  // ignores case.
  EXPECT_NE(ob_class_srch_by_name(c_, u"U1", &id), OB_NO_CLASS);
  EXPECT_EQ(std::u16string(ob_get_group_lib(c_, id)), kSecond);

  std::uint16_t word = 0;
  EXPECT_NE(ob_global_func_decl_search(c_, u"x", &id, &word), 0xFFFF) << "x.fun";
  EXPECT_NE(id, 0xFFFF);
  // u0 exists on the list, but as a user object, so a name match alone is not enough for the
  // function search.
  EXPECT_EQ(ob_global_func_decl_search(c_, u"u0", &id, &word), 0xFFFF);

  EXPECT_EQ(ob_class_srch_by_name(c_, u"app", &id), OB_NO_CLASS) << "application entries are passed over";
  ob_set_default_appl(c_, kFirst, u"app");
  EXPECT_NE(ob_class_srch_by_name(c_, u"app", &id), OB_NO_CLASS) << "the application group comes first";
  EXPECT_NE(ob_get_appl_info(c_, &word), nullptr);
  EXPECT_NE(word, OB_NO_CLASS);

  // The last argument, 1, brings the third library in as an implicit one. The class search then
  // skips it, while the search by entry name still reaches it.
  ASSERT_NE(ob_loader_load_group(c_, kThird, u"z.udo", OB_LOCK_UNLOCKED, 1), nullptr);
  EXPECT_EQ(ob_class_srch_by_name(c_, u"z", &id), OB_NO_CLASS) << "implicit libraries are passed over";
  EXPECT_EQ(std::u16string(ob_grp_srch_in_appl(c_, u"z.udo")), kThird);
  EXPECT_EQ(ob_grp_srch_in_appl(c_, u"none.udo"), nullptr);

  // A reference without library finds the group in the list's libraries.
  EXPECT_NE(ob_group_reference(c_, nullptr, u"u1", 0x4080), 0xFFFF);
}

// Each row gives the expected answer with both options off, with applications only, and with
// Rowpane definitions only. The pair s.str and x.srw shows the second letter deciding after an
// "s"; x.win and x.WIN show that case counts.
TEST_F(Searches, CompiledEntryNames) {
  const struct {
    const char16_t* name;
    bool plain, appl, rowpane;
  } cases[] = {
      {u"x.win", true, true, true},   {u"x.WIN", false, false, false}, {u"x.srw", false, false, false},
      {u"s.str", true, true, true},   {u"a.apl", false, true, false},  {u"d.rpo", false, false, true},
      {u"t.grp", false, false, false}, {u"p.prp", false, false, false}, {u"nodot", false, false, false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(kvvm::ob::keeps_compiled_entry(k.name, false, false), k.plain);
    EXPECT_EQ(kvvm::ob::keeps_compiled_entry(k.name, true, false), k.appl);
    EXPECT_EQ(kvvm::ob::keeps_compiled_entry(k.name, false, true), k.rowpane);
  }
  // The library holds three entries; with both options 0 the application drops out, leaving two.
  shlist* list = ob_list_compiled_entries(c_, kFirst, 0, 0);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(shlist_get_count(list), 2) << "u0.udo and x.fun";
  ob_free_entry_list(c_, list);
  EXPECT_EQ(ob_list_compiled_entries(c_, u"Q:\\none.kvd", 1, 1), nullptr);
}

TEST_F(Searches, SystemClassesInTheLoadedTypeGroups) {
  kvbuild::Group extra;
  extra.name = u"extra";
  extra.object_type = 0;
  extra.add_class(u"extra", u"nonvisualobject");
  write(kVm, {kvbuild::system_type_group(), extra});
  ob_this* s = ob_mgr_init_ex(nullptr, storage_, kVm);
  set_list(s, {kFirst});
  ASSERT_EQ(ob_open_typedef_group(s, kVm, u"_typedef.grp", 0), 1);
  // Loaded after the type group, so the search has a further group to go through after the one
  // that declares window.
  ASSERT_NE(ob_loader_load_group(s, kVm, u"extra.grp", OB_LOCK_UNLOCKED, 0), nullptr);
  EXPECT_EQ(ob_is_a_system_class(s, u"window"), 1) << "a later group without it does not hide the hit";
  EXPECT_EQ(ob_is_a_system_class(s, u"nosuch"), 0);
  std::uint16_t id = 0;
  EXPECT_EQ(ob_class_srch_by_name(s, u"window", &id), 0x4085);
  EXPECT_EQ(id, static_cast<OB_GROUP_DATA*>(s->systemGroup)->groupId);

  // Shared into a session of another list, and let go again.
  ob_this* t = ob_mgr_init_ex(nullptr, storage_, kVm);
  set_list(t, {kSecond});
  ASSERT_EQ(ob_share_typedef_group(t, s), 1);
  EXPECT_EQ(t->systemGroup, s->systemGroup);
  EXPECT_EQ(t->parent, s);
  EXPECT_EQ(ob_is_a_system_class(t, u"window"), 1);
  // The sharing session lets go and has its parent cleared before it is terminated, while the
  // session that loaded the group is still alive. The registry must therefore keep the data until
  // that second session ends.
  EXPECT_EQ(ob_unshare_typedef_group(t), 1);
  t->parent = nullptr;
  ob_mgr_terminate(t);
  EXPECT_TRUE(kvvm::ob::registry_keeps_system_group());
  ob_mgr_terminate(s);
  EXPECT_FALSE(kvvm::ob::registry_keeps_system_group()) << "the last loader takes the system group's data";
}

}  // namespace

namespace {

TEST_F(Searches, NativeTablesOfTheSystemTypeGroup) {
  write(kVm, {kvbuild::system_type_group()});
  // Set before the session opens the type group, since loading the group is what fetches the
  // native tables.
  kvp::dl::set_library_double(u"vm.kvd", std::string(OB_NATIVE_STAND_IN));
  ob_this* s = ob_mgr_init_ex(nullptr, storage_, kVm);
  set_list(s, {kFirst});
  ASSERT_EQ(ob_open_typedef_group(s, kVm, u"_typedef.grp", 0), 1);
  auto* g = static_cast<OB_GROUP_DATA*>(s->systemGroup);
  auto* section = static_cast<OB_TYPEDEF*>(g->typeSection);
  std::uint32_t plain = 0;
  for (std::uint32_t i = 0; i < section->table->used; ++i) {
    const OB_TYPE_DESCRIPTOR& d = section->table->descriptors[i];
    // Descriptors that fail this filter do not advance the counter, so the expected id depends on
    // the rank among plain classes, not on the index: the third one to pass must carry 0x102
    // wherever it stands.
    if (!d.slot || (d.slot->word & 0xF) != 1 || !d.classDef) continue;
    ASSERT_NE(d.runtimeClass, nullptr) << i;
    std::uint16_t id = 0;
    std::memcpy(&id, d.runtimeClass->classDescriptor, 2);
    EXPECT_EQ(id, 0x100 + plain) << "the next descriptor for each plain class, in class order";
    EXPECT_EQ(d.runtimeClass->classWord, d.slot->classWord);
    ++plain;
  }
  // Without this, a table in which nothing passes the filter would let the loop succeed without
  // checking anything.
  EXPECT_GT(plain, 0u);
  ob_mgr_terminate(s);
  kvp::dl::clear_library_doubles();
}

// A function-local static lets the error seam's lambda record ids without capturing anything. It
// outlives each round, so the loop clears it first.
std::vector<std::string>& raised() {
  static std::vector<std::string> r;
  return r;
}

TEST_F(Searches, AMissingTableLibraryOrExportRaisesAndTheLoadGoesOn) {
  write(kVm, {kvbuild::system_type_group()});
  seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { raised().push_back(std::to_string(id)); };
  kvvm::ob::install_seams(&seams_);
  // The first host cannot be opened, giving 20514; the second opens but lacks the group's export,
  // giving 20515. Exactly one error is expected per round, and the load must still return a group.
  for (const char* host : {"/nonexistent/libvm.so", OB_NATIVE_STAND_IN}) {
    raised().clear();
    kvp::dl::set_library_double(u"vm.kvd", std::string(host));
    // The stand-in has no export for a group named otherwise.
    ob_this* s = ob_mgr_init_ex(nullptr, storage_, kVm);
    set_list(s, {kFirst});
    const char16_t* entry = host == std::string(OB_NATIVE_STAND_IN) ? u"other.grp" : u"_typedef.grp";
    if (host == std::string(OB_NATIVE_STAND_IN)) {
      kvbuild::Group other;
      other.name = u"other";
      other.object_type = 0;
      other.add_class(u"other", u"nonvisualobject");
      write(kVm, {other});
    }
    EXPECT_NE(ob_loader_load_group(s, kVm, entry, OB_LOCK_UNLOCKED, 0), nullptr) << host;
    ASSERT_EQ(raised().size(), 1u) << host;
    EXPECT_EQ(raised()[0], host == std::string(OB_NATIVE_STAND_IN) ? "20515" : "20514");
    ob_mgr_terminate(s);
    kvp::dl::clear_library_doubles();
  }
}

}  // namespace

namespace {

TEST_F(Searches, LibraryLookUpsByObjectType) {
  // Starts at a value no result would give, so the later check proves the count is written even
  // when null is returned.
  std::uint32_t count = 99;
  EXPECT_EQ(ob_get_objnames_of_class(c_, 0x4080, &count), nullptr);
  EXPECT_EQ(count, 0u) << "a list without ordinary libraries";
  set_list(c_, {kFirst, kSecond});
  char16_t** names = ob_get_objnames_of_class(c_, 0x4080, &count);
  // u0 from the first library, then u0 and u1 from the second: duplicates across libraries are
  // kept, and the application and the function are not counted.
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(std::u16string(names[0]), u"u0");
  // One call releases everything, as the pointers and their texts share a block.
  ob_free_memory(c_, names);
  names = ob_get_objnames_of_class_in_lib(c_, 0x4078, &count, kFirst);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(std::u16string(names[0]), u"x");
  ob_free_memory(c_, names);
  EXPECT_EQ(ob_has_object_of_class(c_, 0x4078), 1);
  EXPECT_EQ(ob_has_object_of_class(c_, 0x4085), 0);
  std::uint32_t* handles = ob_get_obj_classhndls_of_class(c_, 0x4080, &count);
  ASSERT_EQ(count, 3u);
  // The class word is the upper half: a handle of 0x40850003 would give class word 0x4085 in group
  // 3.
  for (std::uint32_t i = 0; i < count; ++i) EXPECT_NE(handles[i] >> 16, OB_NO_CLASS) << i;
  ob_free_memory(c_, handles);

  shlist* hash = ob_build_global_decl_hash(c_, nullptr);
  ASSERT_NE(hash, nullptr);
  // Keys are object names without extension, so u0.udo is found as "u0". The result points into
  // the hash, so it is read before the hash is freed.
  OB_GLOBAL_DECL* d = ob_search_global_decl_hash(c_, hash, u"u0");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::u16string(d->library), kFirst) << "the earlier library";
  d = ob_search_global_decl_hash(c_, hash, u"u1");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(std::u16string(d->library), kSecond);
  EXPECT_NE(ob_search_global_decl_hash(c_, hash, u"app"), nullptr) << "applications are listed";
  EXPECT_EQ(ob_search_global_decl_hash(c_, hash, u"none"), nullptr);
  ob_free_global_decl_hash(c_, hash);
}

}  // namespace
