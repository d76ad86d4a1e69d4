// Source texts kept in groups: the declaration holders, a class's texts and
// routine scripts with their names, deletion and the vtable id lists.
#include "vm/objmgr/obsource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obprotosrch.h"
#include "vm/objmgr/obvalue.h"

namespace {

// Builds a group with one user object u_s that has a function f of its own, so the tests have a
// function slot that belongs to the class, next to the slots it inherits. The body is a bare
// return because the tests store and read scripts and never run f.
kvbuild::Group source_group() {
  kvbuild::Group g = obtest::user_group(u"u_s");
  kvbuild::Routine f;
  f.name = u"f";
  f.return_type = u"integer";
  f.assembly = "SM_RETURN\n";
  g.classes[0].routines.push_back(f);
  return g;
}

// Fixture that loads the group u_s and holds the handle most calls take. Texts go in through
// block(), which hands a fresh block to the store, and come back through got(), which relies on
// the length the getter has just left in n_.
class Sources : public obtest::ClassTest {
 protected:
  // The order matters: the group must be built and started before it can be loaded, and the handle
  // is made from the loaded group's id and class word, so a failed load stops here before g_ is
  // dereferenced.
  void SetUp() override {
    ClassTest::SetUp();
    start({source_group()});
    g_ = load(kvbuild::compiled_entry_name(u"u_s", kvbuild::kObjUserObject));
    ASSERT_NE(g_, nullptr);
    h_ = ob_make_class_hndl(g_->groupId, word(g_, u"u_s"));
  }
  // A block of the context's storage, as the stores take them.
  char16_t* block(const char16_t* text) { return kvvm::ob::ob_pool_dup_wstring(s_, text, nullptr); }
  // The text a getter gave, with the length it left in n_.
  std::u16string got(const char16_t* p) const { return p ? std::u16string(p, n_) : u"<none>"; }
  // Takes the id from the layout the build recorded, so the tests do not hard-code where f lands
  // in the vtable. Without a class u_s the answer is 0xFFFF, the value the stores use for a slot
  // that cannot take a routine.
  std::uint16_t f_id() {
    for (const kvbuild::ClassLayout& l : built_[u"u_s"].classes) {
      if (l.name == u"u_s") return l.vtable_ids.at(0);
    }
    return 0xFFFF;
  }
  // Looked up afresh at each call, so a check made after a store or a deletion reads the class's
  // current slot word and vtable.
  OB_TYPE_DESCRIPTOR* descriptor() { return kvvm::ob::type_descriptor(g_, ob_class_hndl_class(h_)); }

  OB_GROUP_DATA* g_ = nullptr;
  ob_class_hndl h_ = 0;
  // Written by the getter while the argument of got() is evaluated, hence already set when got()
  // reads it.
  std::uint32_t n_ = 0;
};

TEST_F(Sources, GroupHoldersWrapAndKeepTheirTexts) {
  const std::uint16_t id = g_->groupId;
  // The empty case passes null with length 0 and must still give the wrapper lines.
  for (const char16_t* given : {u"", u"type w from window\r\nend type\r\n"}) {
    const std::u16string t(given);
    ASSERT_EQ(ob_init_source(s_, id, t.empty() ? nullptr : block(given), static_cast<std::uint32_t>(t.size())), 1);
    OB_GROUP_DATA* g = g_;
    const char16_t* stored = ob_get_class_source(s_, g, ob_type_reference(s_, g, u"_initsrc"), &n_);
    // The wrapper adds 9 characters for "forward" and 13 for "end forward", each with its line
    // end: 22 for the empty text, 30 + 22 = 52 for the other.
    EXPECT_EQ(n_, t.size() + 22);
    EXPECT_EQ(got(stored), u"forward\r\n" + t + u"end forward\r\n");
  }
  // Still 1 after two stores, so the field acts as a mark and not as a count.
  EXPECT_EQ(g_->changed, 1u);

  ASSERT_EQ(ob_store_global_src(s_, id, block(u"integer gi"), 10), 1);
  ASSERT_EQ(ob_store_shared_src(s_, id, block(u"long sl"), 7), 1);
  ASSERT_EQ(ob_store_global_src(s_, id, block(u"string gs"), 9), 1) << "a second store replaces the first";
  EXPECT_EQ(got(ob_get_global_src(s_, id, &n_)), u"string gs");
  EXPECT_EQ(got(ob_get_shared_src(s_, id, &n_)), u"long sl");
  ASSERT_EQ(ob_store_namespace_decl_src(s_, id, block(u"namespace n"), 11), 1);
  EXPECT_EQ(got(ob_get_namespace_decl_src(s_, id, &n_)), u"namespace n");
  // The address is kept because a text of length 0 must come back as this very block, which a copy
  // in the group's pool would not satisfy.
  char16_t* empty = block(u"");
  ASSERT_EQ(ob_store_namespace_decl_src(s_, id, empty, 0), 1);
  EXPECT_EQ(ob_get_namespace_decl_src(s_, id, &n_), empty) << "an empty text is kept as given";
  EXPECT_EQ(n_, 0u);

  EXPECT_EQ(ob_store_global_src(s_, 0x7777, block(u"lost"), 4), 0) << "no such group; the block is freed";
  EXPECT_EQ(ob_get_global_src(s_, 0x7777, &n_), nullptr);
  EXPECT_EQ(n_, 0u);
}

TEST_F(Sources, ClassTextsSetAndClearTheirSlotBits) {
  ASSERT_EQ(ob_store_prototype_source(s_, h_, block(u"function integer f()"), 20), 1);
  ASSERT_EQ(ob_store_instvar_source(s_, h_, block(u"integer i"), 9), 1);
  EXPECT_EQ(got(ob_get_prototype_source(s_, h_, &n_)), u"function integer f()");
  EXPECT_EQ(got(ob_get_instvar_source(s_, h_, &n_)), u"integer i");
  // Bit 0x10 stands for a prototype source and 0x20 for an instance-variable source; clearing the
  // first below leaves 0x20.
  EXPECT_EQ(descriptor()->slot->word & 0x30, 0x30);
  ASSERT_EQ(ob_store_prototype_source(s_, h_, block(u""), 0), 1);
  EXPECT_EQ(descriptor()->slot->word & 0x30, 0x20) << "an empty prototype source clears its bit";
  ASSERT_EQ(ob_store_source(s_, h_, block(u"global type u_s"), 15), 1);
  OB_GROUP_DATA* g = g_;
  EXPECT_EQ(got(ob_get_class_source(s_, g, ob_class_hndl_class(h_), &n_)), u"global type u_s");
}

TEST_F(Sources, RoutineScriptsNamesAndDeletion) {
  const std::uint16_t f = f_id();
  EXPECT_EQ(ob_store_function_src(s_, h_, f, block(u"return 1"), 8), f);
  EXPECT_EQ(got(ob_get_function_src(s_, h_, f, &n_)), u"return 1");
  EXPECT_EQ(ob_get_curr_function(s_, h_), f);
  EXPECT_EQ(std::u16string(ob_get_function_name(s_, h_, f)), u"f");
  // An id without a routine gives a placeholder text, not null, so the result can go straight into
  // a string.
  EXPECT_EQ(std::u16string(ob_get_routine_name(s_, h_, 0x7FFF)), u"<UNKNOWN EVENT>");
  EXPECT_EQ(ob_is_valid_event_index(s_, h_, f), 1);
  EXPECT_EQ(ob_is_valid_event_index(s_, h_, 0x7FFF), 0);

  // The root's constructor event: inherited unchanged, then scripted here.
  const std::uint16_t ctor = 1;
  EXPECT_EQ(std::u16string(ob_get_routine_name(s_, h_, ctor)), u"constructor") << "named by the ancestor";
  // Copied by value, since the store below replaces the entry in place and the later checks need
  // the inherited group and class words.
  const OB_VTABLE_ENTRY before = descriptor()->protoVtable[ctor];
  EXPECT_EQ(ob_delete_routine(s_, h_, ctor), 0) << "an inherited slot is not the class's to delete";
  EXPECT_EQ(std::memcmp(&descriptor()->protoVtable[ctor], &before, sizeof before), 0);
  EXPECT_EQ(ob_store_routine_src(s_, h_, ctor, block(u"i = 1"), 5), ctor);
  EXPECT_EQ(descriptor()->protoVtable[ctor].groupId, g_->groupId) << "the class has its own copy now";
  EXPECT_EQ(got(ob_get_routine_src(s_, h_, ctor, &n_)), u"i = 1");
  EXPECT_EQ(ob_get_curr_routine(s_, h_), ctor);
  EXPECT_EQ(std::u16string(ob_get_routine_name(s_, h_, ctor)), u"constructor");
  // The same call that gave 0 above now gives 1, because the store made the slot the class's own.
  // Deleting puts the ancestor's entry back and takes the script with it.
  EXPECT_EQ(ob_delete_routine(s_, h_, ctor), 1);
  EXPECT_EQ(descriptor()->protoVtable[ctor].groupId, before.groupId) << "the ancestor's routine is back";
  EXPECT_EQ(descriptor()->protoVtable[ctor].classWord, before.classWord);
  EXPECT_EQ(ob_get_routine_src(s_, h_, ctor, &n_), nullptr);

  // A new event declared with its script, then deleted again.
  const char16_t* types[] = {u"long"};
  const char16_t* names[] = {u"n"};
  const std::uint16_t modes[] = {0};
  // Here 0 means failure, unlike the plain stores with their 0xFFFF. The id comes back in 32 bits
  // and is narrowed for the calls that follow.
  const std::uint32_t go = ob_decl_and_store_routine_src(s_, h_, u"ue_go", nullptr, nullptr, 1, names, types, modes, 0,
                                                         block(u"n = n + 1"), 9, 1);
  ASSERT_NE(go, 0u);
  EXPECT_EQ(std::u16string(ob_get_routine_name(s_, h_, static_cast<std::uint16_t>(go))), u"ue_go");
  EXPECT_EQ(got(ob_get_routine_src(s_, h_, static_cast<std::uint16_t>(go), &n_)), u"n = n + 1");
  // With store 0 the event is found by name and deleted, so no argument lists are needed, and the
  // 1 is the deletion's answer.
  EXPECT_EQ(ob_decl_and_store_routine_src(s_, h_, u"ue_go", nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0,
                                          block(u"unused"), 6, 0),
            1u);
  // The search takes the handle by address, so it gets a copy and h_ stays fit for the calls
  // below.
  ob_class_hndl where = h_;
  EXPECT_EQ(ob_find_first_event(s_, &where, u"ue_go"), 0xFFFF) << "deleted";
  EXPECT_EQ(ob_store_create_src(s_, h_, block(u"x"), 1), 0u) << "no event create in this class or its ancestors";

  std::uint32_t count = 0;
  std::uint16_t* events = ob_get_event_vtable_ids(s_, h_, &count, 2, nullptr);
  ASSERT_NE(events, nullptr);
  // Inherited events are listed too, while the deleted ue_go has left no id behind.
  EXPECT_EQ(std::vector<std::uint16_t>(events, events + count), (std::vector<std::uint16_t>{1, 2}));
  ob_free_memory(s_, events);
  std::uint16_t* functions = ob_get_function_vtable_ids(s_, h_, &count, 2, nullptr);
  ASSERT_NE(functions, nullptr);
  EXPECT_EQ(std::vector<std::uint16_t>(functions, functions + count), (std::vector<std::uint16_t>{0, f}));
  ob_free_memory(s_, functions);
  EXPECT_EQ(ob_get_event_vtable_ids(s_, h_, &count, 1, nullptr), nullptr) << "no private events";
  // The function list left 2 here, so the 0 shows that the count is written even when no block is
  // returned.
  EXPECT_EQ(count, 0u);
}

}  // namespace
