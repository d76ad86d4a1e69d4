/*
 * Runs the project link, the dependency reports and the resource collection on small libraries
 * that the fixtures write, then checks the session's group table, saved reference tables, resource
 * table and link error list. Link and Report drive whole runs through ob_link_project and the
 * report calls, while RowpaneObjects and its subclass ControlResources call single collection
 * steps. In those two fixtures the report engine and the window layer are replaced through seams_
 * by functions that answer from function-local statics, which SetUp resets. The current build
 * request is global to the process, so a fixture that sets one clears it again in TearDown.
 */
#include "vm/objmgr/oblink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base/containers/shhash.h"
#include "base/files/osfile.h"
#include "base/render/ctldata.h"
#include "platform/file/file.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obbuild.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obreport.h"
#include "vm/objmgr/obvalue.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"

namespace {

// The type decides the ancestor too: kObjApplication descends from application and any other type
// from userobject, so passing a window or function type here would still give a user object's
// ancestor.
kvbuild::Group referring(const char16_t* name, std::vector<kvbuild::SymbolRef> refs,
                         std::uint16_t type = kvbuild::kObjUserObject) {
  kvbuild::Group g = obtest::user_group(name, type == kvbuild::kObjApplication ? u"application" : u"userobject");
  g.object_type = type;
  g.references = std::move(refs);
  return g;
}

// Only the kind and the name are filled in. Finding the declaring group is left to the link, so
// the name may belong to a class that exists nowhere.
kvbuild::SymbolRef class_ref(const char16_t* name) {
  kvbuild::SymbolRef r;
  r.kind = kvbuild::kSymClass;
  r.name = name;
  return r;
}

class Link : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kDynamic = u"Q:\\dyn.kvd";
  void SetUp() override {
    ClassTest::SetUp();
    write(kDynamic, {obtest::user_group(u"u_shared")});
    // app -> u_local -> u_shared (dynamic), app -> u_missing (nowhere).
    start({referring(u"app", {class_ref(u"u_local"), class_ref(u"u_missing")}, kvbuild::kObjApplication),
           referring(u"u_local", {class_ref(u"u_shared")}), obtest::user_group(u"u_unused")});
    const char16_t* list[] = {kLib, kDynamic};
    ob_set_liblist(s_, list, 2, 1);
    // ob_is_dynamic_lib answers with the first member of the matching item: 0 puts kLib into the
    // deliverable, 1 keeps kDynamic as a separate library.
    items_[0] = {0, kLib};
    items_[1] = {1, u"q:\\DYN.kvd"};  // compared without case
    request_.libraryItems = shlist_new(storage_, nullptr);
    // The list is given the addresses of the fixture's own items, so items_ has to live as long as
    // the list does.
    for (OB_BUILD_LIBITEM& i : items_) shlist_addafter(request_.libraryItems, &i);
    ob_set_current_build_request(&request_);
  }
  void TearDown() override {
    // The global request goes first. In the opposite order the current request would, for a
    // moment, lead to a deleted list.
    ob_set_current_build_request(nullptr);
    shlist_delete(request_.libraryItems);
    ClassTest::TearDown();
  }
  // Plain indexing without a range check: an id from id_of has to be compared with 0xFFFF before
  // it comes here.
  OB_GROUP_ENTRY& entry(std::uint16_t id) { return static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[id]; }
  // The reference of the group's saved table to the name.
  const OB_GLBSYM_ENTRY* saved(std::uint16_t id, const char16_t* name) {
    // The saved table is walked in step with the group's symbol table: it takes its length from
    // glbsym->count and its names from the loaded group. A group without a saved table, or one
    // that is not loaded, gives null.
    auto* table = static_cast<const OB_GLBSYM_ENTRY*>(entry(id).savedReferences);
    OB_GROUP_DATA* g = ob_group_data(s_, id);
    for (std::uint32_t i = 0; table && g && i < g->glbsym->count; ++i) {
      const char16_t* n = kvvm::ob::glbsym_name(g, table[i]);
      // The state is compared as well as the name, so a symbol of the same name that is not a
      // reference is passed over.
      if (n && std::u16string(n) == name && ob_glbsym_state(table[i]) == OB_GLB_REFERENCE) return &table[i];
    }
    return nullptr;
  }
  // Answers 0xFFFF for a group that is not in the group table, which the tests use to show that
  // something was not loaded.
  std::uint16_t id_of(const char16_t* library, const char16_t* entryName) {
    return ob_find_group_id(s_, library, entryName);
  }
  OB_BUILD_LIBITEM items_[2] = {};
  OB_BUILD_REQUEST request_{};
};

TEST_F(Link, ABuildLinksWhatTheApplicationReachesAndKeepsDynamicReferencesOpen) {
  OB_GROUP_DATA* app = load(u"app.apl");
  ASSERT_NE(app, nullptr);
  const std::uint16_t appId = app->groupId;
  ob_set_mode(s_, OB_MODE_BUILD);
  // Zeroed by the test so that the 4 expected below counts this link alone.
  s_->linkedGroupCount = 0;
  EXPECT_EQ(ob_link_project(s_, appId), 1) << "an unresolved reference does not stop the link";
  EXPECT_EQ(s_->linkErrorFlag, 1);
  EXPECT_EQ(s_->mode, OB_MODE_BUILD);
  EXPECT_EQ(s_->linkInProgress, 0);
  EXPECT_EQ(s_->buildingFlag, 0);

  const std::uint16_t local = id_of(kLib, u"u_local.udo");
  const std::uint16_t shared = id_of(kDynamic, u"u_shared.udo");
  ASSERT_NE(local, 0xFFFF);
  ASSERT_NE(shared, 0xFFFF);
  // The trace is app (1), u_local (2), u_shared through u_local (3) and the system group (4).
  // u_missing adds nothing, and a group reached twice is stopped by its link mark.
  EXPECT_EQ(s_->linkedGroupCount, 4u) << "app, u_local, u_shared and the system group of their ancestors, each once";
  EXPECT_EQ(entry(s_->systemGroupId).linkMark, 1);
  EXPECT_EQ(entry(appId).linkMark, 1);
  EXPECT_EQ(entry(local).linkMark, 1);
  EXPECT_EQ(entry(shared).linkMark, 1);
  EXPECT_EQ(entry(shared).dynamicLibrary, 1);
  EXPECT_EQ(entry(local).dynamicLibrary, 0);
  EXPECT_EQ(id_of(kLib, u"u_unused.udo"), 0xFFFF) << "not reached, not loaded";

  // The saved tables as the link resolved them.
  const OB_GLBSYM_ENTRY* toLocal = saved(appId, u"u_local");
  ASSERT_NE(toLocal, nullptr);
  EXPECT_EQ(toLocal->first, local);
  // Under the mask 0x60 a reference bound to a group of the deliverable shows 0x20, while the one
  // into the dynamic library further down shows 0.
  EXPECT_EQ(toLocal->flags & 0x60, 0x20);
  const OB_GLBSYM_ENTRY* toShared = saved(local, u"u_shared");
  ASSERT_NE(toShared, nullptr);
  // The group of u_shared is loaded and has a valid id, as checked above, yet the saved reference
  // keeps 0xFFFF. Storing the id here would tie the deliverable to this session's group numbering.
  EXPECT_EQ(toShared->first, 0xFFFF) << "resolved at run time against the library list";
  EXPECT_EQ(toShared->flags & 0x60, 0);
  const OB_GLBSYM_ENTRY* missing = saved(appId, u"u_missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->first, 0xFFFF);
  EXPECT_EQ(missing->third, 0xFFFF);
  // 0xC000 in second, with 0xFFFF in first and third, marks the unresolved class. The reports
  // below print the same C000 as the type of an unresolved node.
  EXPECT_EQ(missing->second, 0xC000);

  shlist* errors = ob_get_link_error_list(s_);
  ASSERT_NE(errors, nullptr);
  // Two saved references stay at 0xFFFF, but only u_missing counts as an error; the open reference
  // to u_shared is the intended result for a dynamic library.
  ASSERT_EQ(shlist_get_count(errors), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(errors->first->element)),
            u"Unresolved external class 'u_missing' referenced from object 'app.apl'");

  // A second link starts from cleared marks and counts again.
  s_->linkedGroupCount = 0;
  EXPECT_EQ(ob_link_project(s_, appId), 1);
  // Marks left over from the first run would make the groups pass as linked before, and the count
  // would fall short of 4.
  EXPECT_EQ(s_->linkedGroupCount, 4u);
}

TEST_F(Link, OutsideABuildOnlyTheApplicationsReferencesResolveAndAMissingGroupIsReported) {
  OB_GROUP_DATA* app = load(u"app.apl");
  ASSERT_NE(app, nullptr);
  EXPECT_EQ(ob_link_project(s_, app->groupId), 1);
  EXPECT_EQ(s_->mode, OB_MODE_DEVELOPMENT) << "mode 5 runs the link in mode 0 and comes back";
  EXPECT_EQ(s_->linkedGroupCount, 0u);
  const std::uint16_t local = id_of(kLib, u"u_local.udo");
  ASSERT_NE(local, 0xFFFF) << "resolving loads the declaring group";
  EXPECT_EQ(entry(local).linkMark, 0) << "but does not follow it";

  // No group has the id 0xFFF0, so the link itself answers 0, unlike an unresolved reference,
  // which leaves the answer at 1.
  EXPECT_EQ(ob_link_project(s_, 0xFFF0), 0);
  shlist* errors = ob_get_link_error_list(s_);
  ASSERT_NE(errors, nullptr);
  // Read from the end of the list, so that messages recorded by the link above do not matter.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(errors->last->element)), u"Missing application object");
}

TEST_F(Link, DynamicLibrariesOfTheBuildRequest) {
  EXPECT_EQ(ob_is_dynamic_lib(u"Q:\\dyn.KVD"), 1);
  // A listed library with flag 0 and a library that is not listed give the same answer, so a
  // caller cannot tell the two apart by it.
  EXPECT_EQ(ob_is_dynamic_lib(kLib), 0);
  EXPECT_EQ(ob_is_dynamic_lib(u"Q:\\elsewhere.kvd"), 0);
  ob_set_current_build_request(nullptr);
  EXPECT_EQ(ob_is_dynamic_lib(u"Q:\\dyn.kvd"), 0) << "no build in progress";
}

}  // namespace

namespace {

// app -> u_a, u_b; u_a -> f_util; u_b -> f_util, u_gone (nowhere).
class Report : public obtest::ClassTest {
 protected:
  void SetUp() override {
    ClassTest::SetUp();
    // Builds a function's group: one class, named like the group, that descends from
    // function_object.
    auto fn = [](const char16_t* name) {
      kvbuild::Group g;
      g.name = name;
      g.object_type = kvbuild::kObjFunction;
      g.add_class(name, u"function_object");
      return g;
    };
    auto plain = [&](const char16_t* name, std::vector<kvbuild::SymbolRef> refs) {
      kvbuild::Group g = fn(name);
      g.references = std::move(refs);
      return g;
    };
    // f_util is reached through both f_a and f_b, to show how a shared class is listed, and f_gone
    // is declared nowhere.
    start({referring(u"app", {class_ref(u"f_a"), class_ref(u"f_b")}, kvbuild::kObjApplication),
           plain(u"f_a", {class_ref(u"f_util")}), plain(u"f_b", {class_ref(u"f_util"), class_ref(u"f_gone")}),
           fn(u"f_util")});
    // ob_create_appl_report takes no library or object name, so the application to report on has
    // to be set in the session beforehand.
    ob_set_default_appl(s_, kLib, u"app");
  }
  // Prints a node and then its children in list order, indented by two spaces per level, with the
  // type in hexadecimal. A node without a library is the sign of an unresolved name.
  static std::string tree(const OB_REPORT_NODE* n, int depth = 0) {
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    const std::u16string name(n->name);
    char type[16];
    std::snprintf(type, sizeof type, " %X", n->type);
    // Copies the name character by character into a narrow string, which keeps the text intact for
    // ASCII names such as those used here.
    out += std::string(name.begin(), name.end()) + type + (n->library ? "" : " (unresolved)") + "\n";
    for (void* e : kvvm::ob::list_elements(n->children)) out += tree(static_cast<const OB_REPORT_NODE*>(e), depth + 1);
    return out;
  }
};

TEST_F(Report, AnApplicationReportListsAClassOnceUnderEachUser) {
  ASSERT_NE(load(u"app.apl"), nullptr);
  OB_REPORT_NODE* root = ob_create_appl_report(s_);
  ASSERT_NE(root, nullptr);
  // f_util appears under f_a and again under f_b, because a twin is refused only among the
  // children of one parent.
  EXPECT_EQ(tree(root),
            "app 4081\n"
            "  f_a 4078\n"
            "    f_util 4078\n"
            "  f_b 4078\n"
            "    f_util 4078\n"
            "    f_gone C000 (unresolved)\n");
  EXPECT_EQ(s_->mode, OB_MODE_DEVELOPMENT);
  EXPECT_EQ(ob_get_link_error_list(s_), nullptr) << "a report records no link errors";
  ob_free_appl_report(s_, root);

  OB_REPORT_NODE* one = ob_create_object_report(s_, kLib, u"f_b", kvbuild::kObjFunction);
  ASSERT_NE(one, nullptr);
  // The root of an object report prints type 0, although the same f_b prints 4078 as a child in
  // the application report above.
  EXPECT_EQ(tree(one),
            "f_b 0\n"
            "  f_util 4078\n"
            "  f_gone C000 (unresolved)\n");
  ob_free_appl_report(s_, one);
  EXPECT_EQ(ob_create_object_report(s_, kLib, u"f_none", kvbuild::kObjFunction), nullptr);
}

TEST_F(Report, NodesOfSystemGroupsAndTwinsAreNotMade) {
  OB_REPORT_NODE* root = ob_new_report_node(s_, kLib, u"app.apl", nullptr, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ob_new_report_node(s_, kVm, u"_typedef.grp", root, 0), nullptr);
  struct Case {
    const char16_t* entry;
    std::uint32_t type;
  };
  // The type follows from the suffix of the entry name, for example .win gives 0x4085 and .men
  // gives 0x40AF, and a name without a suffix gives 0.
  const Case cases[] = {{u"d_orders.rpo", 0x408A}, {u"m_main.men", 0x40AF}, {u"s_rec.str", 0x4079},
                        {u"u_x.udo", 0x4080},      {u"w_main.win", 0x4085}, {u"plain", 0}};
  for (const Case& c : cases) {
    OB_REPORT_NODE* n = ob_new_report_node(s_, kLib, c.entry, root, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->type, c.type);
  }
  EXPECT_EQ(ob_new_report_node(s_, kLib, u"W_MAIN.win", root, 0), nullptr) << "a twin under the same parent";
  // Six nodes for the six cases: neither the system group nor the twin, which differs from
  // w_main.win in case alone, was attached.
  EXPECT_EQ(shlist_get_count(root->children), 6);
  ob_free_appl_report(s_, root);
}

}  // namespace

namespace {

// What the report engine lists for each stored Rowpane object, and which
// objects it was asked about.
struct EngineNames {
  // Keyed by the entry name with its suffix, as the link passes it, so d_emp has to be entered as
  // d_emp.rpo.
  std::map<std::u16string, std::vector<std::u16string>> names;
  std::vector<std::u16string> asked;
  bool fails = false;
};
// listed_names is installed as a plain function pointer and has no fixture to reach, so its data
// lives in a static. It outlasts a test, which is why SetUp assigns a fresh value.
EngineNames& engine() {
  static EngineNames e;
  return e;
}

shlist* listed_names(ob_this* c, const char16_t*, const char16_t* entry) {
  // The question is recorded before the failure check, so a failing query shows up in asked too.
  engine().asked.emplace_back(entry);
  if (engine().fails) return nullptr;
  shlist* list = shlist_new(c->storage, nullptr);
  // An object without an entry in names gets an empty list, which means that it uses nothing; null
  // is kept for a failed query. The list elements are copies made through the session, not
  // pointers into the map.
  for (const std::u16string& n : engine().names[entry]) shlist_addafter(list, kvvm::ob::ob_pool_dup_wstring(c, n.c_str(), nullptr));
  return list;
}

// d_emp (with a picture, a nested object, a function and a missing one) and
// d_dept in the application's library, d_far in a dynamic library.
class RowpaneObjects : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kDynamic = u"Q:\\dyn.kvd";
  void SetUp() override {
    ClassTest::SetUp();
    engine() = EngineNames{};
    // The names cover the cases the link tells apart: a nested Rowpane object, functions with the
    // suffix in either case, and the rest, including readme without a suffix, which count as
    // resources. logo.bmp is listed by both objects to show that it is kept once.
    engine().names[u"d_emp.rpo"] = {u"logo.bmp", u"d_dept.rpo", u"f_calc.FUN", u"f_none.fun", u"readme"};
    engine().names[u"d_dept.rpo"] = {u"logo.bmp", u"sheet.xls"};
    seams_.rp_resource_names = listed_names;
    kvbuild::Group calc;
    calc.name = u"f_calc";
    calc.object_type = kvbuild::kObjFunction;
    calc.add_class(u"f_calc", u"function_object");
    std::vector<kvbuild::Group> groups{referring(u"app", {}, kvbuild::kObjApplication), calc};
    // more_groups is virtual and is called from SetUp, when the object is fully constructed, so a
    // subclass's groups are included.
    for (kvbuild::Group& g : more_groups()) groups.push_back(std::move(g));
    start(groups);
    std::string error;
    {
      // The inner block closes both writers before the library list is set and the application is
      // loaded from these files.
      auto w = kvbuild::LibraryWriter::open(kLib, &error);
      ASSERT_TRUE(w) << error;
      // The entries only have to exist under these names; what an object uses comes from
      // listed_names and not from these two bytes.
      ASSERT_EQ(w->write_entry(u"d_emp.rpo", {1, 2}), 0);
      ASSERT_EQ(w->write_entry(u"d_dept.rpo", {1, 2}), 0);
      auto d = kvbuild::LibraryWriter::open(kDynamic, &error);
      ASSERT_TRUE(d) << error;
      ASSERT_EQ(d->write_entry(u"d_far.rpo", {1, 2}), 0);
    }
    const char16_t* list[] = {kLib, kDynamic};
    ob_set_liblist(s_, list, 2, 1);
    items_[0] = {0, kLib};
    items_[1] = {1, kDynamic};
    request_.libraryItems = shlist_new(storage_, nullptr);
    for (OB_BUILD_LIBITEM& i : items_) shlist_addafter(request_.libraryItems, &i);
    ob_set_current_build_request(&request_);
    app_ = load(u"app.apl");
    ASSERT_NE(app_, nullptr);
    // The tests call single steps of the collection without a surrounding link, so the build mode
    // and the resource table those steps work on are prepared here.
    s_->mode = OB_MODE_BUILD;
    kvvm::ob::new_resource_table(s_);
  }
  void TearDown() override {
    if (s_) {
      // The resource table belongs to the session and has to go before ClassTest::TearDown takes
      // the session down.
      kvvm::ob::free_resource_table(s_);
      s_->mode = OB_MODE_DEVELOPMENT;
    }
    ob_set_current_build_request(nullptr);
    shlist_delete(request_.libraryItems);
    ClassTest::TearDown();
  }
  virtual std::vector<kvbuild::Group> more_groups() { return {}; }
  // Sorted because a hash table's traversal order says nothing about the order of insertion. The
  // callback returns 1 to keep the traversal going, and the vector travels through its argument
  // since a function pointer cannot capture.
  std::vector<std::u16string> keys() {
    std::vector<std::u16string> out;
    shhash_traversal(static_cast<shhash*>(s_->resourceTable), &out, [](void* e, void* a) -> std::int32_t {
      static_cast<std::vector<std::u16string>*>(a)->emplace_back(static_cast<const char16_t*>(e));
      return 1;
    });
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string errors() {
    std::string out;
    for (void* e : kvvm::ob::list_elements(ob_get_link_error_list(s_))) {
      const std::u16string t(static_cast<const char16_t*>(e));
      out += std::string(t.begin(), t.end()) + "\n";
    }
    return out;
  }
  OB_GROUP_ENTRY& entry(std::uint16_t id) { return static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[id]; }
  OB_GROUP_DATA* app_ = nullptr;
  OB_BUILD_LIBITEM items_[2] = {};
  OB_BUILD_REQUEST request_{};
};

TEST_F(RowpaneObjects, ABuildKeepsTheObjectsAndWhatTheirEngineNamesAskingOncePerObject) {
  // The answer is 1 although f_none cannot be found: a missing function is reported but does not
  // make the object itself count as missing.
  EXPECT_EQ(ob_add_rp_object(s_, u"d_emp", app_, nullptr), 1);
  EXPECT_EQ(engine().asked, (std::vector<std::u16string>{u"d_emp.rpo", u"d_dept.rpo"}))
      << "the names are taken from the last, the nested object asked for when met";
  // Five keys from seven listed names: one library(name) key for each of the two objects, then
  // logo.bmp, readme and sheet.xls. The functions leave no key, and the second logo.bmp finds the
  // first.
  EXPECT_EQ(keys(), (std::vector<std::u16string>{u"Q:\\app.kvd(d_dept)", u"Q:\\app.kvd(d_emp)", u"logo.bmp",
                                                 u"readme", u"sheet.xls"}))
      << "resource names kept as written, each once";
  const std::uint16_t calc = ob_find_group_id(s_, kLib, u"f_calc.fun");
  ASSERT_NE(calc, 0xFFFF);
  EXPECT_EQ(entry(calc).linkMark, 1) << "the function's group is linked";
  EXPECT_NE(errors().find("f_none"), std::string::npos) << errors();

  // Named again, and in a dynamic library: nothing asked.
  EXPECT_EQ(ob_add_rp_object(s_, u"d_emp", app_, nullptr), 1);
  // d_far is found, so the answer is 1, but its library stays separate: it adds neither a key nor
  // a question to the engine, and the counts below stay at 2 and 5.
  EXPECT_EQ(ob_add_rp_object(s_, u"d_far", app_, nullptr), 1);
  EXPECT_EQ(ob_add_rp_object(s_, u"", app_, nullptr), 1);
  EXPECT_EQ(engine().asked.size(), 2u);
  EXPECT_EQ(keys().size(), 5u);

  EXPECT_EQ(ob_add_rp_object(s_, u"d_none", app_, nullptr), 0);
  EXPECT_NE(errors().find("Unresolved Rowpane 'd_none'"), std::string::npos) << errors();
}

TEST_F(RowpaneObjects, AReportMakesANodeAndAnEngineThatCannotBeAskedFailsTheBuild) {
  s_->mode = OB_MODE_APPL_REPORT;
  OB_REPORT_NODE* root = ob_new_report_node(s_, kLib, u"app.apl", nullptr, 0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(ob_add_rp_object(s_, u"d_far", app_, root), 1);
  ASSERT_EQ(shlist_get_count(root->children), 1);
  const auto* n = static_cast<const OB_REPORT_NODE*>(root->children->first->element);
  // The node carries the name without its suffix, while the type 0x408A is the one that .rpo
  // stands for.
  EXPECT_EQ(std::u16string(n->name), u"d_far");
  EXPECT_EQ(n->type, 0x408Au);
  EXPECT_TRUE(engine().asked.empty());
  ob_free_appl_report(s_, root);

  s_->mode = OB_MODE_BUILD;
  engine().fails = true;
  // d_dept exists in the library, so the 0 comes from the engine's null answer alone.
  EXPECT_EQ(ob_add_rp_object(s_, u"d_dept", app_, nullptr), 0);
  EXPECT_EQ(s_->linkErrorFlag, 1);
}

TEST_F(RowpaneObjects, AFunctionOfARowpaneObjectLinksItsGroupOrIsReported) {
  ob_link_rp_function(s_, u"f_calc", app_);
  const std::uint16_t calc = ob_find_group_id(s_, kLib, u"f_calc.fun");
  ASSERT_NE(calc, 0xFFFF);
  EXPECT_EQ(entry(calc).linkMark, 1);
  EXPECT_EQ(ob_get_link_error_list(s_), nullptr);
  // The group app exists and is loaded, but as an application, so finding the name is not enough;
  // the report uses the same wording as for a Rowpane object.
  ob_link_rp_function(s_, u"app", app_);  // not a global function
  EXPECT_NE(errors().find("Unresolved Rowpane 'app'"), std::string::npos) << errors();
}

}  // namespace

namespace {

// The control records the window layer would read from each class's
// throw-away instance: the record itself and its controls' records.
struct Control {
  // Decides which creation block fill allocates, and with it what the positions in names mean.
  std::uint32_t classId;
  std::vector<const char16_t*> names{};  // by kind: icon; object, icon; picture; picture, disabled
  const char16_t* pointer = nullptr;
  // The default is a stock name, which the collection skips, so a control that sets no drag icon
  // causes no report of a missing file.
  const char16_t* dragIcon = u"none!";
  std::vector<Control> children{};
};
struct WindowLayer {
  std::map<std::u16string, Control> records;  // by class name
  std::map<std::u16string, bool> childrenFail;
  std::vector<std::string> calls;
  // Counts the heap records made by chain, not the caller's record that fill writes into; it has
  // to be back at 0 after each ControlResources test.
  int recordsAlive = 0;
};
WindowLayer& layer() {
  static WindowLayer w;
  return w;
}

// A record as the attribute readers leave it, its creation block included.
void fill(CTLDATA* r, const Control& c) {
  *r = CTLDATA{};
  r->classId = c.classId;
  r->pointerName = c.pointer;
  r->dragIconName = c.dragIcon;
  // A position beyond the given names yields null, so a test lists just the names it cares about.
  auto name = [&](std::size_t i) { return i < c.names.size() ? c.names[i] : nullptr; };
  switch (c.classId) {
    case 0x4085: r->createData = new FN_WINDOW_CREATE{nullptr, 0, 0, name(0), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; break;
    case 0x408A:
    case 0x408B: r->createData = new FN_RP_CREATE{name(0), 0, name(1), nullptr}; break;
    case 0x409C: r->createData = new FN_PICTURE_CREATE{0, name(0), 0, 0, 0, nullptr, nullptr, 0}; break;
    case 0x40C5: r->createData = new FN_PICBUTTON_CREATE{0, 0, 0, 0, name(0), name(1), nullptr, 0, 0, 0, 0}; break;
    // Other classes get no creation block, so names given for them, such as ignored.bmp for
    // 0x4099, do not reach the record at all.
    default: break;
  }
}
// createData carries no type, so the cases have to match those in fill: deleting through another
// block type would be undefined behaviour. A class added there needs its case here.
void release(CTLDATA* r) {
  switch (r->classId) {
    case 0x4085: delete static_cast<FN_WINDOW_CREATE*>(r->createData); break;
    case 0x408A:
    case 0x408B: delete static_cast<FN_RP_CREATE*>(r->createData); break;
    case 0x409C: delete static_cast<FN_PICTURE_CREATE*>(r->createData); break;
    case 0x40C5: delete static_cast<FN_PICBUTTON_CREATE*>(r->createData); break;
    default: break;
  }
  // Cleared so that releasing the same record again deletes a null pointer, which does nothing.
  r->createData = nullptr;
}
CTLDATA* chain(const std::vector<Control>& controls) {
  CTLDATA* first = nullptr;
  // Points at the slot that takes the next record, first the head and then the last record's
  // nextSibling, so the siblings keep the order of the vector without a special case for the
  // first.
  CTLDATA** at = &first;
  for (const Control& c : controls) {
    auto* r = new CTLDATA;
    fill(r, c);
    ++layer().recordsAlive;
    // Has to follow fill, which resets the whole record and would wipe out the child pointer.
    r->firstChild = c.children.empty() ? nullptr : chain(c.children);
    *at = r;
    at = &r->nextSibling;
  }
  return first;
}
void free_chain(CTLDATA* r) {
  while (r) {
    // The sibling is read before the record is deleted. Siblings are handled by the loop and
    // children by recursion.
    CTLDATA* next = r->nextSibling;
    free_chain(r->firstChild);
    release(r);
    delete r;
    --layer().recordsAlive;
    r = next;
  }
}
// An instance without a class name becomes the empty string, so the result can be used as a map
// key without a null check.
std::u16string class_of(ob_this* c, OB_OBJECT* o) {
  const char16_t* n = ob_get_obinst_class_name(c, o);
  return n ? n : u"";
}

// d_emp and d_dept, the engine's names, a window and a user object of the
// application's library, files on the search path and beside the library.
class ControlResources : public RowpaneObjects {
 protected:
  void SetUp() override {
    layer() = WindowLayer{};
    RowpaneObjects::SetUp();
    // The throw-away instances' constructors have nothing to run.
    seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                              OB_VALUE*) { return 0x00040C51; };
    seams_.fn_field_get_record = [](ob_this* c, OB_OBJECT* o, std::uint32_t system, CTLDATA* r) -> std::int32_t {
      const std::u16string name = class_of(c, o);
      layer().calls.push_back("record " + std::string(name.begin(), name.end()) + " " + std::to_string(system));
      auto it = layer().records.find(name);
      // A class without an entry answers 0, which is how a test makes a record unreadable.
      if (it == layer().records.end()) return 0;
      fill(r, it->second);
      return 1;
    };
    seams_.fn_ctl_create_all = [](ob_this* c, OB_OBJECT* o) -> CTLDATA* {
      const std::u16string name = class_of(c, o);
      layer().calls.push_back("children");
      // Failure has its own value because null already means that the class has no controls.
      if (layer().childrenFail[name]) return FN_CTL_FAILED;
      auto it = layer().records.find(name);
      return it == layer().records.end() ? nullptr : chain(it->second.children);
    };
    seams_.fn_ctl_free = [](ob_this*, CTLDATA* r) {
      layer().calls.push_back("free");
      // Frees the creation block and not the record, which belongs to the caller; fn_ctl_free_all
      // below deletes the records as well.
      release(r);
    };
    seams_.fn_ctl_free_all = [](ob_this*, CTLDATA* first) {
      layer().calls.push_back("free all");
      free_chain(first);
    };
    kvvm::ob::install_seams(&seams_);
    // The build's own folder is not the library's.
    drive_.put("pics/hand.cur");
    // here.bmp is found through the current directory Q:\work, whereas logo.ico, deep.bmp and
    // tab.bmp lie beside the library in the root. gone.bmp and drag.ico are put nowhere and so
    // must be reported.
    drive_.put("work/here.bmp");
    drive_.put("logo.ico");
    drive_.put("deep.bmp");
    drive_.put("tab.bmp");
    ASSERT_TRUE(kvp::file::set_current_directory(u"Q:\\work"));
    ob_set_default_appl(s_, kLib, u"app");
  }
  void TearDown() override {
    kvp::file::set_current_directory(u"Q:\\");
    RowpaneObjects::TearDown();
    // Checked after the base TearDown, which is possible because the counter is in a static and
    // not in the fixture.
    EXPECT_EQ(layer().recordsAlive, 0) << "every child record freed";
  }
  std::vector<kvbuild::Group> more_groups() override {
    kvbuild::Group w = obtest::user_group(u"w_main", u"window");
    w.object_type = kvbuild::kObjWindow;
    return {w, obtest::user_group(u"u_tile")};
  }
  OB_GROUP_DATA* window() { return load(u"w_main.win"); }
};

TEST_F(ControlResources, AWindowsRecordsAndTheirChildrenNameItsResources) {
  layer().records[u"w_main"] = Control{
      0x4085, {u"logo.ico"}, u"Q:\\pics\\hand.cur", u"none!",
      {Control{0x409C, {u"here.bmp"}},
       Control{0x40C5, {u"here.bmp", u"gone.bmp"}, nullptr, u"drag.ico"},
       Control{0x408A, {u"d_emp", u"Stop!"}},
       Control{0x4080, {}, nullptr, u"none!", {Control{0x409C, {u"deep.bmp"}}}},
       Control{0x40BE, {}, nullptr, u"none!", {Control{0x409C, {u"tab.bmp"}}}},
       Control{0x4099, {u"ignored.bmp"}, nullptr, u""}}};
  EXPECT_EQ(ob_collect_class_resources(s_, window(), nullptr), 0) << "two names are missing";
  // The system class is logged in decimal: 16517 is 0x4085. The window's own record is released
  // before the chain of its children.
  EXPECT_EQ(layer().calls, (std::vector<std::string>{"record w_main 16517", "children", "free", "free all"}));
  // deep.bmp and tab.bmp sit one level down, under the 0x4080 and 0x40BE controls, so they prove
  // the descent. here.bmp is named by two controls and kept once; logo.bmp, readme and sheet.xls
  // come from the engine's lists for d_emp and d_dept.
  EXPECT_EQ(keys(), (std::vector<std::u16string>{u"Q:\\app.kvd(d_dept)", u"Q:\\app.kvd(d_emp)", u"Q:\\pics\\hand.cur",
                                                 u"deep.bmp", u"here.bmp", u"logo.bmp", u"logo.ico", u"readme",
                                                 u"sheet.xls", u"tab.bmp"}))
      << "found on the search path or beside the library, kept as written; stock names and a plain "
         "control's other names are not looked at";
  EXPECT_EQ(errors(),
            "Unresolved resource 'gone.bmp' referenced from object 'w_main.win'\n"
            "Unresolved resource 'drag.ico' referenced from object 'w_main.win'\n"
            "Unresolved Rowpane 'f_none' referenced from object 'w_main.win'\n");
  // The relative name resolves only while Q:\work is the current directory.
  EXPECT_EQ(osFileExists(u"here.bmp"), 1) << "the build's folder is set back";
}

TEST_F(ControlResources, RecordsThatCannotBeReadFailVisibly) {
  layer().records[u"u_tile"] = Control{0x4080, {}, u"Q:\\pics\\hand.cur"};
  EXPECT_EQ(ob_collect_class_resources(s_, load(u"u_tile.udo"), nullptr), 1);
  // 16512 is 0x4080. The null chain of a class without controls is not passed to fn_ctl_free_all,
  // hence no "free all".
  EXPECT_EQ(layer().calls, (std::vector<std::string>{"record u_tile 16512", "children", "free"}))
      << "a user object without controls";
  EXPECT_EQ(keys(), (std::vector<std::u16string>{u"Q:\\pics\\hand.cur"}));

  layer().childrenFail[u"u_tile"] = true;
  EXPECT_EQ(ob_collect_class_resources(s_, load(u"u_tile.udo"), nullptr), 0);
  EXPECT_EQ(ob_collect_class_resources(s_, window(), nullptr), 0) << "no record for the window";
  // One message for each of the two failed reads, of the children and of the window's record.
  EXPECT_EQ(link_errors(), 2u);
  EXPECT_EQ(s_->linkErrorFlag, 1);
}

TEST_F(ControlResources, AReportListsTheRowpaneObjectsOfTheControls) {
  layer().records[u"w_main"] = Control{0x4085, {u"gone.ico"}, nullptr, u"none!", {Control{0x408A, {u"d_dept"}}}};
  s_->mode = OB_MODE_APPL_REPORT;
  OB_REPORT_NODE* root = ob_new_report_node(s_, kLib, u"w_main.win", nullptr, 0);
  ASSERT_NE(root, nullptr);
  // gone.ico does not exist, yet in report mode it leaves no message; the Rowpane object is what
  // the report takes from the controls.
  ob_collect_class_resources(s_, window(), root);
  ASSERT_EQ(shlist_get_count(root->children), 1);
  EXPECT_EQ(std::u16string(static_cast<const OB_REPORT_NODE*>(root->children->first->element)->name), u"d_dept");
  EXPECT_EQ(ob_get_link_error_list(s_), nullptr) << "a report records no link errors";
  ob_free_appl_report(s_, root);
}

// Without the window layer no control record can be read: a linked window
// fails the collection with a message instead of leaving its resources out.
TEST_F(RowpaneObjects, WithoutTheWindowLayerAWindowsResourcesFailVisibly) {
  seams_.invoke_static = [](ob_this*, OB_RUNTIME_CLASS*, OB_OBJECT*, std::uint16_t, std::uint32_t, OB_VALUE*,
                            OB_VALUE*) { return 0x00040C51; };
  // Puts the default window functions back in place of whatever the fixture holds; with them the
  // record cannot be read, and the collection has to answer 0 with a message.
  seams_.fn_field_get_record = kvvm::ob::default_seams().fn_field_get_record;
  seams_.fn_ctl_create_all = kvvm::ob::default_seams().fn_ctl_create_all;
  seams_.fn_ctl_free = kvvm::ob::default_seams().fn_ctl_free;
  seams_.fn_ctl_free_all = kvvm::ob::default_seams().fn_ctl_free_all;
  kvvm::ob::install_seams(&seams_);
  EXPECT_EQ(ob_collect_class_resources(s_, app_, nullptr), 0);
  EXPECT_NE(errors().find("could not be read"), std::string::npos) << errors();
}

}  // namespace
