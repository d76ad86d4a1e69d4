// Property sets: the stored entry read back, look-ups by name, enumerations
// through the ancestors, the records the compiler makes and the group save.
#include "vm/objmgr/obprops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/values/values.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obentryio.h"
#include "vm/objmgr/obgroupsave.h"

namespace {

using Pairs = std::vector<std::pair<std::u16string, std::u16string>>;

// Keeps a text copy of each pair in arrival order, so a test can compare a whole enumeration,
// order included, with one expected list.
class Sink final : public OB_PROPERTY_SINK {
 public:
  // Refuses each interface asked for, clearing the out pointer first. 0x80004002 is COM's
  // E_NOINTERFACE.
  kvp::HRESULT QueryInterface(kvp::REFIID, void** out) override {
    *out = nullptr;
    return static_cast<kvp::HRESULT>(0x80004002u);
  }
  // The count is a constant because the tests keep sinks on the stack; a Release must not delete
  // one.
  std::uint32_t AddRef() override { return 1; }
  std::uint32_t Release() override { return 1; }
  kvp::HRESULT reserved() override { return kvp::E_FAIL; }
  kvp::HRESULT addPair(ISH_String* name, ISH_String* value) override {
    pairs.emplace_back(text(name), text(value));
    // The failure is deliberate: the ancestor test still expects all four pairs, so an enumeration
    // that stopped on a failing result would deliver only {a, 1} and be noticed.
    return kvp::E_FAIL;  // not looked at
  }
  Pairs pairs;

 private:
  // A null string, a failing GetText and a null text all become "<null>", so a bad pair shows up
  // as a mismatch instead of a crash.
  static std::u16string text(ISH_String* s) {
    const char16_t* t = nullptr;
    return s && s->GetText(&t) >= 0 && t ? std::u16string(t) : u"<null>";
  }
};

// Turns a looked-up value into something compared by content, with null as "<null>"; two nulls
// therefore match, which the cases that expect no value rely on.
std::u16string str(const char16_t* t) { return t ? std::u16string(t) : u"<null>"; }

// Entry names asked about or opened, and a write that fails while the named entry is open.
std::u16string& open_now() {
  static std::u16string n;
  return n;
}
std::vector<std::u16string>& opened() {
  static std::vector<std::u16string> v;
  return v;
}
std::u16string& fail_writes_of() {
  static std::u16string n;
  return n;
}
// Starts from a copy of the default calls and replaces three of them, each still passing its work
// on to the default. The table is static because its address is handed to install_library_calls
// and must stay valid while installed.
const kvvm::ob::LibraryCalls& watching_calls() {
  static const kvvm::ob::LibraryCalls table = [] {
    kvvm::ob::LibraryCalls t = kvvm::ob::default_library_calls();
    t.open_entry = [](LmiLibrary* l, const char16_t* name, std::int32_t mode, const char16_t* comment) {
      open_now() = name;
      opened().push_back(name);
      return kvvm::ob::default_library_calls().open_entry(l, name, mode, comment);
    };
    // Merely asking about an entry counts as looking for it, so a test for no further look-ups
    // catches that too.
    t.entry_information = [](LmiLibrary* l, const char16_t* name, LmiEntryInfo* info) {
      opened().push_back(name);
      return kvvm::ob::default_library_calls().entry_information(l, name, info);
    };
    t.write_entry = [](LmiLibrary* l, const void* data, std::uint32_t length) {
      // An empty name means that no write fails. Otherwise a write fails only while the entry
      // opened last has that name, so the other entries of the same save are written normally.
      if (!fail_writes_of().empty() && open_now() == fail_writes_of()) return -1;
      return kvvm::ob::default_library_calls().write_entry(l, data, length);
    };
    return t;
  }();
  return table;
}

class Props : public obtest::ClassTest {
 protected:
  // u_base gets three class pairs, routine 5 with an argument 1, and field 5; the routine and the
  // field share a number so that mixing up the two lists would show. u_kid inherits from it with
  // one pair of its own, and u_none has no properties at all.
  void SetUp() override {
    ClassTest::SetUp();
    opened().clear();
    fail_writes_of().clear();
    kvbuild::Group base = obtest::user_group(u"u_base");
    base.properties.push_back({u"u_base",
                               {{{u"a", u"1"}, {u"a", u"2"}, {u"shared", u"shared"}}},
                               {{5, {{{u"r", u"x"}}}, {{1, {{{u"p", u"q"}}}}}}},
                               {{5, {{{u"f", u"y"}}}}}});
    kvbuild::Group kid = obtest::user_group(u"u_kid", u"u_base");
    kid.properties.push_back({u"u_kid", {{{u"b", u"3"}}}, {}, {}});
    start({base, kid, obtest::user_group(u"u_none")});
  }
  // Also runs after an ASSERT has ended a test early, so the watching table does not stay
  // installed for the next test.
  void TearDown() override {
    kvvm::ob::install_library_calls(nullptr);
    ClassTest::TearDown();
  }
  // Gives 0 when the group cannot be loaded.
  ob_class_hndl handle(const char16_t* entry, const char16_t* name) {
    OB_GROUP_DATA* g = load(entry);
    return g ? ob_make_class_hndl(g->groupId, word(g, name)) : 0;
  }
};

TEST_F(Props, StoredPropertiesAreFoundByNameAndEnumeratedAncestorsFirst) {
  const ob_class_hndl base = handle(u"u_base.udo", u"u_base");
  const ob_class_hndl kid = handle(u"u_kid.udo", u"u_kid");
  struct Case {
    const char16_t* got;
    const char16_t* want;
  } cases[] = {
      {ob_get_class_property(s_, base, u"a"), u"1"},  // the first of two pairs of one name
      {ob_get_class_property(s_, base, u"A"), nullptr},
      {ob_get_routine_property(s_, base, 5, u"r"), u"x"},
      {ob_get_field_property(s_, base, 5, u"r"), nullptr},  // fields and routines apart
      {ob_get_field_property(s_, base, 5, u"f"), u"y"},
      {ob_get_routine_arg_property(s_, base, 5, 1, u"p"), u"q"},
      {ob_get_routine_arg_property(s_, base, 6, 1, u"p"), nullptr},
      {ob_get_class_property(s_, kid, u"a"), nullptr},  // own records only
      {ob_get_class_property(s_, kid, u"b"), u"3"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(str(cases[i].got), str(cases[i].want)) << "case " << i;
  }

  Sink sink;
  EXPECT_EQ(ob_get_class_property_set(s_, kid, &sink), 0);
  EXPECT_EQ(sink.pairs, (Pairs{{u"a", u"1"}, {u"a", u"2"}, {u"shared", u"shared"}, {u"b", u"3"}}));
  Sink args;
  EXPECT_EQ(ob_get_routine_arg_property_set(s_, kid, 5, 1, &args), 0);
  EXPECT_EQ(args.pairs, (Pairs{{u"p", u"q"}})) << "the ancestor's argument record";

  OB_CLASS_PROPS* k = ob_get_class_prop_value(s_, load(u"u_base.udo"), ob_class_hndl_class(base), 0);
  ASSERT_NE(k, nullptr);
  // Index 2 is the pair {shared, shared}: its name and value must have the same offset into the
  // string block.
  const auto* names = static_cast<const std::uint32_t*>(k->set->names->data);
  const auto* values = static_cast<const std::uint32_t*>(k->set->values->data);
  EXPECT_EQ(names[2], values[2]) << "one text stored once";
  // Starting at 2, the last of three pairs, the first call succeeds and the second meets the end,
  // where it must also clear the pair left by the first.
  OB_PROPS_CURSOR cursor{k->set, 2};
  OB_PROPS_PAIR pair{};
  EXPECT_EQ(ob_props_next_pair(&cursor, &pair), 0);
  EXPECT_EQ(ob_props_next_pair(&cursor, &pair), kvp::E_FAIL);
  EXPECT_EQ(pair.name, nullptr);
}

TEST_F(Props, AGroupWithoutAnEntryIsMarkedAsHavingNoneAndNotLookedForAgain) {
  const ob_class_hndl none = handle(u"u_none.udo", u"u_none");
  EXPECT_EQ(ob_get_class_property(s_, none, u"a"), nullptr);
  EXPECT_EQ(load(u"u_none.udo")->propertyData, OB_PROPS_NONE);
  // Installed only after the first look-up has set the mark, so the list holds just what the later
  // calls ask for.
  kvvm::ob::install_library_calls(&watching_calls());
  Sink sink;
  // Having no properties is a success with nothing delivered, unlike the null sink and the missing
  // class below.
  EXPECT_EQ(ob_get_class_property_set(s_, none, &sink), 0);
  EXPECT_EQ(ob_get_class_property(s_, none, u"a"), nullptr);
  for (const auto& name : opened()) EXPECT_NE(name, u"u_none.prp");
  EXPECT_EQ(ob_get_class_property_set(s_, none, nullptr), kvp::E_FAIL);
  EXPECT_EQ(ob_get_class_property_set(s_, ob_make_class_hndl(0, OB_NO_CLASS), &sink), kvp::E_FAIL);
  EXPECT_TRUE(sink.pairs.empty());
}

TEST_F(Props, WhatTheCompilerRecordsIsSavedAndReadBack) {
  OB_GROUP_DATA* g = load(u"u_none.udo");
  const std::uint16_t w = word(g, u"u_none");
  // Copied now because g is not used again once the group has been restored.
  const std::uint16_t id = g->groupId;
  ASSERT_EQ(ob_create_class_properties(s_, g, w)->set->addProperty(u"k", u"v"), 0);
  ASSERT_EQ(ob_create_field_properties(s_, g, w, 3)->set->addProperty(u"fk", u"fv"), 0);
  ASSERT_EQ(ob_create_routine_properties(s_, g, w, 7)->set->addProperty(u"rk", u"rv"), 0);
  ASSERT_EQ(ob_create_routine_arg_properties(s_, g, w, 7, 2)->set->addProperty(u"ak", u"av"), 0);
  // Compares addresses: a second create for the same class word must return the existing record.
  EXPECT_EQ(ob_create_class_properties(s_, g, w), ob_get_class_prop_value(s_, g, w, 0)) << "found, not added";
  ASSERT_EQ(ob_save_group_entries(s_, kLib, id, 0, u""), 0u);

  ob_restore_group(s_, id);
  const ob_class_hndl h = handle(u"u_none.udo", u"u_none");
  EXPECT_EQ(str(ob_get_class_property(s_, h, u"k")), u"v");
  EXPECT_EQ(str(ob_get_field_property(s_, h, 3, u"fk")), u"fv");
  EXPECT_EQ(str(ob_get_routine_property(s_, h, 7, u"rk")), u"rv");
  EXPECT_EQ(str(ob_get_routine_arg_property(s_, h, 7, 2, u"ak")), u"av");
}

TEST_F(Props, SavingAGroupWhosePropertiesWereNeverReadKeepsThem) {
  OB_GROUP_DATA* g = load(u"u_base.udo");
  // Loading a group leaves its property slot at 0, so the save below runs without a root in memory
  // and must still keep the stored bytes exactly.
  ASSERT_EQ(g->propertyData, nullptr);
  ASSERT_EQ(ob_save_group_entries(s_, kLib, g->groupId, 0, u""), 0u);
  auto stored = kvbuild::read_library_entry(kLib, u"u_base.prp");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, built_[u"u_base"].properties);
}

TEST_F(Props, APropertyEntryCutShortFailsTheSave) {
  OB_GROUP_DATA* g = load(u"u_base.udo");
  kvvm::ob::install_library_calls(&watching_calls());
  fail_writes_of() = u"u_base.prp";
  EXPECT_NE(ob_save_group_entries(s_, kLib, g->groupId, 0, u""), 0u);
}

TEST_F(Props, ADamagedEntryIsReadNoFurtherThanItsEnd) {
  const kvbuild::Bytes whole = built_[u"u_base"].properties;
  OB_GROUP_DATA* g = load(u"u_none.udo");
  // Tries each prefix length from the empty entry to the whole one.
  for (std::size_t n = 0; n <= whole.size(); ++n) {
    kvbuild::Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    // Index 40 exists only from 41 bytes on, hence the strict comparison.
    if (n > 40) cut[40] = 0xFF;  // a count far beyond the entry
    s_->entryBuffer = cut.data();
    s_->entryLength = static_cast<std::uint32_t>(cut.size());
    s_->entryCursor = 0;
    OB_GROUP_PROPS* root = ob_new_group_props(s_, g);
    ASSERT_NE(root, nullptr);
    ob_read_group_props(root, s_);
    // The cursor may reach the end of the entry but not pass it.
    EXPECT_LE(s_->entryCursor, s_->entryLength);
    // The buffer belongs to cut, which dies with this pass, so the context must let go of it
    // first.
    s_->entryBuffer = nullptr;
    s_->entryLength = 0;
  }
  // Afterwards the slot is back at 0, meaning not loaded yet, and not at the none mark.
  kvvm::ob::release_group_props(s_, g);
  EXPECT_EQ(g->propertyData, nullptr);
}

}  // namespace
