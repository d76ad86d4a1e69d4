// Compile lists and hierarchy lists over a library of compiled entries.
#include "vm/objmgr/obcmplist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vm/objmgr/ob_class_testing.h"

namespace {

using Names = std::vector<std::u16string>;

// The tests on this fixture write a small library of compiled groups and raw entries, open a
// session on it, and check which entries the list builders return and in what order. A test calls
// open first, since the list calls need the session it leaves in s_. The object, function and
// application helpers choose the stamps and references that the expected answers turn on. The
// arrays returned belong to the caller, so names are copied out before the matching free call.
class CompileLists : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kApp = u"Q:\\app.kvl";

  // The system group, then a session on one ordinary library of these groups
  // and raw entries, whose application object is a_app.
  void open(const std::vector<kvbuild::Group>& groups, const std::vector<std::u16string>& raw = {}) {
    // The ASSERT macros return from the function they stand in, so open must return void, and a
    // failure here ends open but not the test that called it.
    write(kVm, {kvbuild::system_type_group(obtest::test_catalog())});
    std::string error;
    auto w = kvbuild::LibraryWriter::open(kApp, &error);
    ASSERT_TRUE(w) << error;
    kvbuild::BuildOptions options;
    options.catalog = &obtest::test_catalog();
    options.flag_ancestor_references = true;
    for (const auto& g : groups) {
      auto b = kvbuild::build_group(g, options, &error);
      ASSERT_TRUE(b) << error;
      ASSERT_EQ(w->write_group(*b), 0);
    }
    for (const auto& name : raw) ASSERT_EQ(w->write_entry(name, kvbuild::Bytes{'x', 0}), 0);
    // The writer is let go before the session opens the same library.
    w.reset();
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
    const char16_t* list[] = {kApp};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
    ob_set_default_appl(s_, kApp, u"a_app");
    s_->trace = trace_;
    trace({52, 53});
  }
  // Builds the list in the way how asks for and returns its entry names in list order; flags
  // receives the inconsistency bits. Each pair must name the one library the session has.
  Names ordered(std::int32_t how, std::uint32_t* flags) {
    std::uint32_t count = 0;
    OB_CMPLIST_PAIR* pairs = ob_build_ordered_compile_list(s_, how, &count, flags);
    Names out;
    for (std::uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(std::u16string(pairs[i].library), kApp);
      out.emplace_back(pairs[i].entry);
    }
    ob_free_ordered_compile_list(s_, pairs, count);
    return out;
  }
  // A name that is not in the list gives n.size(), which is past every real position, so an order
  // check means something only once the list's contents are checked too.
  static std::size_t at(const Names& n, const char16_t* name) {
    return static_cast<std::size_t>(std::find(n.begin(), n.end(), name) - n.begin());
  }

  static kvbuild::Group object(const char16_t* name, const char16_t* ancestor, std::uint32_t changed,
                               std::uint32_t compiled) {
    kvbuild::Group g = obtest::user_group(name, ancestor);
    g.change_time = changed;
    g.second_stamp = compiled;
    return g;
  }
  // The compile stamp of 100 lies before the application's change at 300, so a function made here
  // is out of date if it depends on the application's variable.
  static kvbuild::Group function(const char16_t* name, std::vector<std::u16string> variables) {
    kvbuild::Group g;
    g.name = name;
    g.object_type = kvbuild::kObjFunction;
    g.second_stamp = 100;
    for (auto& v : variables) {
      kvbuild::SymbolRef r;
      r.kind = 0;
      r.name = v;
      g.references.push_back(r);
    }
    return g;
  }
  static kvbuild::Group application() {
    kvbuild::Group g;
    g.name = u"a_app";
    g.object_type = kvbuild::kObjApplication;
    g.change_time = 300;
    g.second_stamp = 1000;
    g.add_class(u"a_app", u"application");
    kvbuild::Variable v;
    v.name = u"gv";
    v.type = u"integer";
    v.global = true;
    g.variables.push_back(v);
    return g;
  }
};

// u_base changed at 500, so u_stale, compiled at 100, is listed and u_fresh, compiled at 900, is
// not. u_kid, compiled at 900, is listed although u_zold changed at 50, because u_zold must itself
// be compiled again.
TEST_F(CompileLists, ObjectsToCompileComeAfterWhatTheyUseWithTheirReasons) {
  kvbuild::Group old = object(u"u_zold", u"userobject", 50, 50);
  old.version = 0x8000;
  open({application(), function(u"f_var", {u"gv", u"SQLCA"}),
        function(u"f_sql", {u"SqlCa", u"sqlDA", u"SQLSA", u"Error", u"MESSAGE"}),
        object(u"u_kid", u"u_zold", 10, 900), old, object(u"u_lost", u"u_missing", 10, 900),
        object(u"u_base", u"userobject", 500, 600), object(u"u_fresh", u"u_base", 10, 900),
        object(u"u_stale", u"u_base", 10, 100)},
       {u"d_x.srr"});
  std::uint32_t flags = 0;
  const Names got = ordered(2, &flags);
  // Contents are compared on a sorted copy; got keeps the real order for the position checks.
  Names sorted = got;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (Names{u"d_x.srr", u"f_var.srf", u"u_kid.sru", u"u_lost.sru", u"u_stale.sru", u"u_zold.sru"}));
  EXPECT_EQ(at(got, u"d_x.srr"), 0u) << "Rowpane sources first";
  EXPECT_LT(at(got, u"u_zold.sru"), at(got, u"u_kid.sru")) << "what a class uses comes first";
  // u_zold accounts for the version bit and u_lost, whose ancestor is not in the library, for the
  // partial bit.
  EXPECT_EQ(flags, OB_CMPLIST_VERSION_FLAG | OB_CMPLIST_PARTIAL_FLAG);
  const std::string t = trace_text();
  // Lines for objects to compile name the source entry, such as .sru, while those left alone
  // appear under their compiled entry, such as .udo.
  for (const char* line : {"Compile: u_kid.sru in Q:\\app.kvl type OB_CMP_INHERITED",
                           "Compile: f_var.srf in Q:\\app.kvl type OB_CMP_REFERENCE",
                           "Compile: u_zold.sru in Q:\\app.kvl type OB_CMP_VERSION",
                           "Compile: u_lost.sru in Q:\\app.kvl type OB_CMP_PARTIALLY_BUILT",
                           "Don't Compile: f_sql.fun in Q:\\app.kvl type OB_CMP_DONTCOMPILE",
                           "Don't Compile: u_fresh.udo in Q:\\app.kvl type OB_CMP_DONTCOMPILE",
                           "Compile Inconsistencies.", "Version Inconsistencies."}) {
    EXPECT_NE(t.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(s_->mode, OB_MODE_DEVELOPMENT) << "the mode is given back";
}

TEST_F(CompileLists, ForcingMarksEveryObjectAndNothingToDoSaysSo) {
  open({application(), function(u"f_sql", {u"sqlca"}), object(u"u_base", u"userobject", 500, 600),
        object(u"u_fresh", u"u_base", 10, 900)},
       {u"d_x.srr"});
  // Starts at a value other than 0, so the check below shows that the call writes flags even when
  // nothing is listed.
  std::uint32_t flags = 9;
  // A Rowpane source alone does not make this list: d_x.srr is in the library, yet the result is
  // empty.
  EXPECT_EQ(ordered(0, &flags), Names{});
  EXPECT_EQ(flags, 0u);
  const std::string t = trace_text();
  EXPECT_NE(t.find("No Inconsistencies."), std::string::npos);

  const Names forced = ordered(1, &flags);
  // Four groups, all up to date, plus d_x.srr make 5.
  EXPECT_EQ(forced.size(), 5u) << "every object and the Rowpane source";
  EXPECT_EQ(at(forced, u"d_x.srr"), 0u);
  EXPECT_EQ(flags, OB_CMPLIST_VERSION_FLAG);
}

// Needs no session, as both functions work from their argument alone; the names are matched
// whatever their case.
TEST(CompileListNames, TheFiveVariablesEveryObjectHasAreNotDependencies) {
  for (const char16_t* n : {u"sqlca", u"SQLDA", u"SqlSa", u"ERROR", u"Message"}) {
    EXPECT_FALSE(kvvm::ob::checks_global_variable(n));
  }
  EXPECT_TRUE(kvvm::ob::checks_global_variable(u"gv"));
  // A number without a state name gets a fixed text, not a null pointer.
  EXPECT_EQ(std::u16string(kvvm::ob::compile_state_name(9)), u"<unknown>");
}

TEST_F(CompileLists, TheFullListDeletesCompiledEntriesAndListsTheSources) {
  open({application(), object(u"u_base", u"userobject", 1, 1)},
       {u"u_base.sru", u"a_app.sra", u"d_x.srr", u"p.srj", u"q.srp", u"r.srq"});
  std::uint32_t count = 0;
  OB_CMPLIST_PAIR* pairs = ob_build_compile_list(s_, &count);
  Names got;
  for (std::uint32_t i = 0; i < count; ++i) got.emplace_back(pairs[i].entry);
  ob_free_ordered_compile_list(s_, pairs, count);
  // Sorted because this test makes no claim about the order of the full list.
  std::sort(got.begin(), got.end());
  // Six raw entries went in, but the .srj, .srp and .srq ones are left out.
  EXPECT_EQ(got, (Names{u"a_app.sra", u"d_x.srr", u"u_base.sru"}));
  // Building the list changes the library: the compiled entries are gone afterwards, while the
  // source checked below can still be read.
  EXPECT_FALSE(kvbuild::read_library_entry(kApp, u"u_base.udo"));
  EXPECT_FALSE(kvbuild::read_library_entry(kApp, u"a_app.apl"));
  EXPECT_TRUE(kvbuild::read_library_entry(kApp, u"u_base.sru"));
}

TEST_F(CompileLists, HierarchiesListAncestorsFirst) {
  auto window = [](const char16_t* name, const char16_t* ancestor) {
    kvbuild::Group g;
    g.name = name;
    g.object_type = kvbuild::kObjWindow;
    g.add_class(name, ancestor);
    return g;
  };
  // Written with descendants first, so the ancestors-first order cannot come from the order of
  // writing. u_base is a user object and must not be counted among the 3 windows.
  open({window(u"w_a", u"w_kid"), window(u"w_kid", u"w_base"), window(u"w_base", u"window"),
        object(u"u_base", u"userobject", 1, 1)});
  std::uint32_t count = 0;
  OB_HIERLIST_ITEM* items = ob_build_hierarchy_list(s_, &count, 0x4085);
  ASSERT_EQ(count, 3u);
  std::map<std::u16string, std::uint32_t> index;
  for (std::uint32_t i = 0; i < count; ++i) index[items[i].name] = i;
  // As many keys as items means no name is listed twice.
  ASSERT_EQ(index.size(), 3u);
  const OB_HIERLIST_ITEM& a = items[index[u"w_a"]];
  const OB_HIERLIST_ITEM& kid = items[index[u"w_kid"]];
  const OB_HIERLIST_ITEM& base = items[index[u"w_base"]];
  EXPECT_EQ(base.ancestor, 0xFFFFu) << "a system ancestor";
  // ancestor is an index into this same array, so a walk up from w_a goes through w_kid to w_base
  // and stops at 0xFFFF.
  EXPECT_EQ(kid.ancestor, index[u"w_base"]);
  EXPECT_EQ(a.ancestor, index[u"w_kid"]);
  EXPECT_LT(index[u"w_base"], index[u"w_kid"]);
  EXPECT_LT(index[u"w_kid"], index[u"w_a"]);
  EXPECT_NE(ob_class_hndl_class(a.handle), OB_NO_CLASS);
  // a, kid and base refer into items, so they must not be used after this call.
  ob_free_hierarchy_list(s_, items, count);
  // count still holds 3 here, so the check for 0 shows that an empty result resets it as well as
  // returning null.
  EXPECT_EQ(ob_build_hierarchy_list(s_, &count, 0x4078), nullptr);
  EXPECT_EQ(count, 0u);
}

}  // namespace
