#include "vm/objmgr/oblink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obloader.h"

namespace {

kvbuild::Group referring(const char16_t* name, std::vector<kvbuild::SymbolRef> refs,
                         std::uint16_t type = kvbuild::kObjUserObject) {
  kvbuild::Group g = obtest::user_group(name, type == kvbuild::kObjApplication ? u"application" : u"userobject");
  g.object_type = type;
  g.references = std::move(refs);
  return g;
}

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
    items_[0] = {0, kLib};
    items_[1] = {1, u"q:\\DYN.kvd"};  // compared without case
    request_.libraryItems = shlist_new(storage_, nullptr);
    for (OB_BUILD_LIBITEM& i : items_) shlist_addafter(request_.libraryItems, &i);
    ob_set_current_build_request(&request_);
  }
  void TearDown() override {
    ob_set_current_build_request(nullptr);
    shlist_delete(request_.libraryItems);
    ClassTest::TearDown();
  }
  OB_GROUP_ENTRY& entry(std::uint16_t id) { return static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[id]; }
  // The reference of the group's saved table to the name.
  const OB_GLBSYM_ENTRY* saved(std::uint16_t id, const char16_t* name) {
    auto* table = static_cast<const OB_GLBSYM_ENTRY*>(entry(id).savedReferences);
    OB_GROUP_DATA* g = ob_group_data(s_, id);
    for (std::uint32_t i = 0; table && g && i < g->glbsym->count; ++i) {
      const char16_t* n = kvvm::ob::glbsym_name(g, table[i]);
      if (n && std::u16string(n) == name && ob_glbsym_state(table[i]) == OB_GLB_REFERENCE) return &table[i];
    }
    return nullptr;
  }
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
  EXPECT_EQ(toLocal->flags & 0x60, 0x20);
  const OB_GLBSYM_ENTRY* toShared = saved(local, u"u_shared");
  ASSERT_NE(toShared, nullptr);
  EXPECT_EQ(toShared->first, 0xFFFF) << "resolved at run time against the library list";
  EXPECT_EQ(toShared->flags & 0x60, 0);
  const OB_GLBSYM_ENTRY* missing = saved(appId, u"u_missing");
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->first, 0xFFFF);
  EXPECT_EQ(missing->third, 0xFFFF);
  EXPECT_EQ(missing->second, 0xC000);

  shlist* errors = ob_get_link_error_list(s_);
  ASSERT_NE(errors, nullptr);
  ASSERT_EQ(shlist_get_count(errors), 1);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(errors->first->element)),
            u"Unresolved external class 'u_missing' referenced from object 'app.apl'");

  // A second link starts from cleared marks and counts again.
  s_->linkedGroupCount = 0;
  EXPECT_EQ(ob_link_project(s_, appId), 1);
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

  EXPECT_EQ(ob_link_project(s_, 0xFFF0), 0);
  shlist* errors = ob_get_link_error_list(s_);
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(errors->last->element)), u"Missing application object");
}

TEST_F(Link, DynamicLibrariesOfTheBuildRequest) {
  EXPECT_EQ(ob_is_dynamic_lib(u"Q:\\dyn.KVD"), 1);
  EXPECT_EQ(ob_is_dynamic_lib(kLib), 0);
  EXPECT_EQ(ob_is_dynamic_lib(u"Q:\\elsewhere.kvd"), 0);
  ob_set_current_build_request(nullptr);
  EXPECT_EQ(ob_is_dynamic_lib(u"Q:\\dyn.kvd"), 0) << "no build in progress";
}

}  // namespace
