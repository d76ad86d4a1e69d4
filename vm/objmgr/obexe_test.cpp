#include "vm/objmgr/obexe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "platform/dl/dl.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obbuild.h"
#include "vm/objmgr/obcompiler.h"
#include "vm/objmgr/obseams.h"
#include "vm/objmgr/obinternal.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"

namespace {

using kvbuild::Bytes;

std::vector<std::int32_t>& errors() {
  static std::vector<std::int32_t> e;
  return e;
}

kvbuild::Group app_group(const char16_t* name = u"app") {
  kvbuild::Group g = obtest::user_group(name, u"application");
  g.object_type = kvbuild::kObjApplication;
  return g;
}

class Executable : public obtest::ClassTest {
 protected:
  static constexpr const char16_t* kExe = u"Q:\\appexe.kvd";
  static constexpr const char16_t* kLater = u"Q:\\later.kvd";
  void SetUp() override {
    ClassTest::SetUp();
    errors().clear();
    seams_.rt_error = [](ob_this*, std::int32_t id, const char16_t*) { errors().push_back(id); };
    kvvm::ob::install_seams(&seams_);
    // The system type group's method tables.
    kvp::dl::set_library_double(u"vm.kvd", std::string(OB_NATIVE_STAND_IN));
    write(kVm, {kvbuild::system_type_group(obtest::test_catalog())});
    fresh();
  }
  void TearDown() override {
    ClassTest::TearDown();
    kvp::dl::set_library_double(u"vm.kvd", std::nullopt);
  }
  // A new session, no executable and no later library.
  void fresh() {
    if (s_) ob_mgr_terminate(s_);
    LMI_DeleteLibrary(storage_, kExe);
    LMI_DeleteLibrary(storage_, kLater);
    errors().clear();
    s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
  }
  // The executable's library: its groups and its "ob.exe".
  void executable(const std::vector<kvbuild::Group>& groups, const kvbuild::ExeEntry& exe) {
    write(kExe, groups);
    std::string error;
    auto w = kvbuild::LibraryWriter::open(kExe, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_exe(exe), 0);
  }
  static kvbuild::ExeEntry entry(std::vector<std::u16string> libraries = {},
                                 std::vector<std::u16string> groups = {u"_typedef.grp"}) {
    kvbuild::ExeEntry e;
    e.application = u"app.apl";
    e.libraries = std::move(libraries);
    e.groups = std::move(groups);
    return e;
  }
  std::uint16_t class_word(ob_class_hndl h) { return static_cast<std::uint16_t>(h >> 16); }
  std::u16string appl_library() { return s_->applLibrary ? s_->applLibrary : u""; }
};

TEST_F(Executable, TheApplicationInTheExecutableOrInALaterLibrary) {
  // In the executable itself: the preset ids are the build's ids.
  executable({app_group()}, entry({}, {u"_typedef.grp", u"app.apl"}));
  ob_class_hndl h = ob_init_executable(s_, kExe);
  ASSERT_NE(class_word(h), 0xC000) << testing::PrintToString(errors());
  EXPECT_EQ(h & 0xFFFF, 1u) << "the id the build gave it";
  EXPECT_EQ(s_->systemGroupId, 0u);
  EXPECT_EQ(static_cast<OB_GROUP_ENTRY*>(s_->groupTable)[0].lockState, OB_LOCK_PERMANENT);
  EXPECT_EQ(appl_library(), kExe);
  EXPECT_EQ(std::u16string(s_->applName), u"app.apl");
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(s_, &count);
  ASSERT_EQ(count, 1u) << "the executable alone";
  EXPECT_EQ(std::u16string(names[0]), kExe);
  ob_free_memory(s_, names);
  EXPECT_TRUE(errors().empty());
  EXPECT_EQ(s_->flags & 4u, 0u) << "trace allowed";
}

TEST_F(Executable, TheApplicationOfALaterLibraryAndARefusedTrace) {
  write(kLater, {app_group()});
  kvbuild::ExeEntry e = entry({kLater});
  e.trace_allowed = false;
  executable({obtest::user_group(u"u_other")}, e);
  const ob_class_hndl h = ob_init_executable(s_, kExe);
  ASSERT_NE(class_word(h), 0xC000);
  EXPECT_EQ(appl_library(), kLater);
  EXPECT_EQ(s_->flags & 4u, 4u) << "trace and profiling refused";
  EXPECT_TRUE(errors().empty());
}

TEST_F(Executable, StartFailuresRaiseTheirErrors) {
  struct Case {
    const char* what;
    std::vector<std::u16string> groups;
    bool outOfDate;
    std::int32_t error;
  };
  const Case cases[] = {
      {"no application anywhere", {u"_typedef.grp"}, false, 25000},
      {"no system group", {u"app.apl"}, false, 25001},
      {"no preset groups at all", {}, false, 25001},
      {"an out-of-date application", {u"_typedef.grp"}, true, 20511},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    if (c.outOfDate) {
      kvbuild::BuiltGroup b = obtest::build_with_catalog(app_group());
      ASSERT_TRUE(kvbuild::patch_long(b.compiled, 0, 1));  // a version before the current format
      std::string error;
      auto w = kvbuild::LibraryWriter::open(kLater, &error);
      ASSERT_TRUE(w) << error;
      ASSERT_EQ(w->write_entry(u"app.apl", b.compiled), 0);
    }
    executable({obtest::user_group(u"u_other")}, entry(c.outOfDate ? std::vector<std::u16string>{kLater}
                                                                     : std::vector<std::u16string>{},
                                                       c.groups));
    EXPECT_EQ(class_word(ob_init_executable(s_, kExe)), 0xC000);
    EXPECT_EQ(errors(), std::vector<std::int32_t>{c.error});
  }
}

TEST_F(Executable, AMalformedOrMissingEntryIsRefusedSilently) {
  const Bytes good = kvbuild::build_exe_entry(entry({}, {u"_typedef.grp", u"app.apl"}));
  kvbuild::ExeEntry noDot = entry();
  noDot.application = u"app";
  Bytes cut = good;
  kvbuild::truncate_entry(cut, good.size() - 3);
  Bytes counted = good;
  // The library count claims names that are not there.
  ASSERT_TRUE(kvbuild::patch_word(counted, 2 + sizeof(u"app.apl"), 40));
  const Bytes cases[] = {cut, counted, kvbuild::build_exe_entry(noDot), Bytes{}};
  for (const Bytes& bytes : cases) {
    fresh();
    write(kExe, {app_group()});
    std::string error;
    auto w = kvbuild::LibraryWriter::open(kExe, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_entry(u"ob.exe", bytes), 0);
    w.reset();
    EXPECT_EQ(class_word(ob_init_executable(s_, kExe)), 0xC000);
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(s_->groupTableSize, 0u) << "nothing of a refused entry is used";
  }
  fresh();
  write(kExe, {app_group()});
  EXPECT_EQ(class_word(ob_init_executable(s_, kExe)), 0xC000) << "no ob.exe";
  EXPECT_EQ(class_word(ob_init_executable(s_, u"Q:\\none.exe")), 0xC000) << "no executable";
  EXPECT_TRUE(errors().empty());
}

TEST_F(Executable, TheWrittenEntryIsTheBuildersAndNamesLibrariesWithoutDirectory) {
  auto written = [&](OB_BUILD_REQUEST* request) {
    ob_set_current_build_request(request);
    std::string error;
    {
      auto w = kvbuild::LibraryWriter::open(kExe, &error);
      EXPECT_TRUE(w) << error;
    }
    LmiLibrary* lib = LMI_OpenLibrary(storage_, kExe, LMI_MODE_WRITE, 0);
    EXPECT_NE(lib, nullptr);
    EXPECT_EQ(kvvm::ob::ob_write_exe_entry(s_, lib), 0);
    LMI_CloseLibrary(lib);
    ob_set_current_build_request(nullptr);
    return kvbuild::read_library_entry(kExe, u"ob.exe").value_or(Bytes{});
  };
  ob_set_default_appl(s_, kLater, u"app");
  // Minimal: flag, name, 0x0000, 0x0000.
  OB_BUILD_REQUEST none{};
  Bytes minimal = {1, 0};
  for (char16_t ch : std::u16string(u"app.apl")) minimal.insert(minimal.end(), {static_cast<std::uint8_t>(ch), 0});
  minimal.insert(minimal.end(), {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(written(&none), minimal);

  OB_BUILD_LIBITEM items[] = {{1, u"C:\\work\\libs\\shared.kvl"}, {0, u"C:\\work\\in.kvl"}, {1, u"plain.kvd"}};
  OB_BUILD_REQUEST request{};
  request.libraryItems = shlist_new(storage_, nullptr);
  for (OB_BUILD_LIBITEM& i : items) shlist_addafter(request.libraryItems, &i);
  EXPECT_EQ(written(&request), kvbuild::build_exe_entry(entry({u"shared.kvd", u"plain.kvd"}, {})));
  request.machineCode = 1;
  EXPECT_EQ(written(&request), kvbuild::build_exe_entry(entry({u"shared.dll", u"plain.dll"}, {})));
  shlist_delete(request.libraryItems);
}

TEST(ObSanitizeKvName, NamesBecomeIdentifiers) {
  struct Case {
    std::u16string name;
    std::uint32_t size;
    std::u16string out;
  };
  const Case cases[] = {
      {u"My-App.x", 123, u"myDapp_x"},
      {u"a b", 123, u"aX20b"},
      {u"#$%@\x01_z9", 123, u"NLRAH_z9"},
      {u"\u00E9t\u00E9", 123, u"XE9tXE9"},
      {u"a b", 4, u"aXb"},  // no room for the three-character form
      {u"abcdef", 4, u"abc"},
      {u"", 10, u""},
  };
  for (const Case& c : cases) {
    std::vector<char16_t> out(c.size, u'?');
    ob_sanitize_kv_name(nullptr, out.data(), c.size, c.name.c_str());
    EXPECT_EQ(std::u16string(out.data()), c.out) << std::string(c.name.begin(), c.name.end());
  }
}

}  // namespace

namespace {

kvbuild::Group referring_app(std::vector<std::u16string> classes) {
  kvbuild::Group g = app_group();
  for (const auto& name : classes) {
    kvbuild::SymbolRef r;
    r.kind = kvbuild::kSymClass;
    r.name = name;
    g.references.push_back(r);
  }
  return g;
}

kvbuild::Group function_group(const char16_t* name) {
  kvbuild::Group g;
  g.name = name;
  g.object_type = kvbuild::kObjFunction;
  g.add_class(name, u"function_object");
  return g;
}

class Build : public Executable {
 protected:
  static constexpr const char16_t* kBuilt = u"Q:\\built.exe";
  void project(const std::vector<kvbuild::Group>& groups) {
    write(kLib, groups);
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ASSERT_EQ(ob_open_typedef_group(s_, kVm, u"_typedef.grp", 0), 1);
    ob_set_default_appl(s_, kLib, u"app");
    if (items_) shlist_delete(items_);
    items_ = shlist_new(storage_, nullptr);
    shlist_addafter(items_, &item_);
    request_.target = kBuilt;
    request_.libraryItems = items_;
  }
  void TearDown() override {
    if (items_) shlist_delete(items_);
    Executable::TearDown();
  }
  std::string link_errors() {
    std::string out;
    for (void* e : kvvm::ob::list_elements(ob_get_link_error_list(s_))) {
      const std::u16string t(static_cast<const char16_t*>(e));
      out += std::string(t.begin(), t.end()) + "\n";
    }
    return out;
  }
  OB_BUILD_LIBITEM item_{0, kLib};
  shlist* items_ = nullptr;
  OB_BUILD_REQUEST request_{};
};

TEST_F(Build, AByteCodeExecutableCarriesWhatTheLinkReachedAndStartsWithTheBuildsIds) {
  project({referring_app({u"f_calc"}), function_group(u"f_calc"), function_group(u"f_unused")});
  ASSERT_EQ(ob_create_executable(s_, &request_, nullptr, nullptr), 1) << link_errors();
  EXPECT_EQ(ob_current_build_request(), nullptr);
  std::vector<std::u16string> entries = kvbuild::list_library(kBuilt).value_or(std::vector<std::u16string>{});
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"app.apl", u"f_calc.fun", u"ob.exe"}))
      << "neither the unused group nor the system group";

  // "ob.exe": trace allowed, the application, no dynamic library, the linked groups by id.
  const Bytes exe = kvbuild::read_library_entry(kBuilt, u"ob.exe").value_or(Bytes{});
  ASSERT_EQ(s_->linkedGroupCount, 3u);
  kvbuild::ExeEntry expected = entry({}, {});
  // The build keeps the system group's and the application's entries.
  const std::uint16_t appId = ob_find_group_id(s_, kLib, u"app.apl");
  ASSERT_LT(appId, 3u);
  ASSERT_LT(s_->systemGroupId, 3u);
  std::vector<std::u16string> byId(3, u"f_calc.fun");
  byId[s_->systemGroupId] = u"_typedef.grp";
  byId[appId] = u"app.apl";
  expected.groups = byId;
  EXPECT_EQ(exe, kvbuild::build_exe_entry(expected));

  // A new session starts from it.
  fresh();
  const ob_class_hndl h = ob_init_executable(s_, kBuilt);
  ASSERT_NE(class_word(h), 0xC000) << testing::PrintToString(errors());
  EXPECT_EQ(h & 0xFFFF, appId);
  EXPECT_TRUE(errors().empty());
}

TEST_F(Build, AFailingBuildReportsAndDeletesItsTarget) {
  project({referring_app({u"f_missing"})});
  EXPECT_EQ(ob_create_executable(s_, &request_, nullptr, nullptr), 0);
  EXPECT_FALSE(kvbuild::list_library(kBuilt).has_value()) << "the target is deleted";
  EXPECT_NE(link_errors().find("Unresolved external class 'f_missing'"), std::string::npos) << link_errors();
  EXPECT_EQ(ob_current_build_request(), nullptr);

  // No executable can be made where a file is in the way: 25951, nothing deleted.
  std::string error;
  { auto w = kvbuild::LibraryWriter::open(u"Q:\\in_the_way.kvd", &error); }
  ob_free_link_error_list(s_);
  project({referring_app({})});
  request_.target = u"Q:\\in_the_way.kvd";
  EXPECT_EQ(ob_create_executable(s_, &request_, nullptr, nullptr), 0);
  EXPECT_EQ(link_errors(), "Create of executable file failed\n");
  EXPECT_TRUE(kvbuild::list_library(u"Q:\\in_the_way.kvd").has_value());
}

}  // namespace

namespace {

std::string compiler_log() {
  kvp::HMODULE m = kvp::dl::loaded_module(u"kvcmp120.dll");
  auto f = m ? reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(m, "stand_in_log")) : nullptr;
  return f ? f() : "";
}

TEST_F(Build, AMachineCodeLibraryGoesThroughTheCompilersSteps) {
  seams_.ot_get_dll_funcptr_by_name = kvvm::ob::default_seams().ot_get_dll_funcptr_by_name;
  kvvm::ob::install_seams(&seams_);
  kvvm::ob::reset_compiler_bindings();
  project({referring_app({u"f_calc"}), function_group(u"f_calc")});
  std::string error;
  { auto made = kvbuild::LibraryWriter::open(u"Q:\\mc.kvd", &error); }  // the compiler's output library
  OB_BUILD_REQUEST r{};
  r.machineCode = 1;
  r.source = kLib;
  r.target = u"Q:\\mc.kvd";
  const std::size_t before = compiler_log().size();
  EXPECT_EQ(ob_create_library(s_, &r), 1) << link_errors();
  const std::string log = compiler_log().substr(before);
  const std::size_t setup = log.find("cm_gen_exe_setup");
  const std::size_t first = log.find("cm_gen_group_code");
  const std::size_t second = log.find("cm_gen_group_code", first + 1);
  const std::size_t finish = log.find("cm_gen_finish_up");
  ASSERT_NE(setup, std::string::npos) << log;
  ASSERT_NE(second, std::string::npos) << "app.apl and f_calc.fun: " << log;
  ASSERT_NE(finish, std::string::npos) << log;
  EXPECT_LT(setup, first);
  EXPECT_LT(second, finish);
  EXPECT_EQ(log.find("cm_gen_group_code", second + 1), std::string::npos) << log;
  kvvm::ob::reset_compiler_bindings();
}

}  // namespace

namespace {

TEST_F(Build, AConsolidatedLibraryTakesTheLinkedGroupsOfItsLinkedLibraries) {
  project({referring_app({u"f_calc"}), function_group(u"f_calc"), function_group(u"f_unused")});
  const char16_t* libs[] = {kLib};
  const std::int32_t kinds[] = {1};
  EXPECT_EQ(ob_create_consolidated_library(s_, u"Q:\\one.kvd", 1, libs, kinds, 0, nullptr, nullptr, nullptr,
                                           nullptr, nullptr),
            1)
      << link_errors();
  std::vector<std::u16string> entries = kvbuild::list_library(u"Q:\\one.kvd").value_or(std::vector<std::u16string>{});
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"app.apl", u"f_calc.fun"}));
  EXPECT_EQ(ob_current_build_request(), nullptr);
  EXPECT_EQ(s_->mode, OB_MODE_DEVELOPMENT);

  // An unresolved reference fails the build and deletes the target.
  fresh();
  project({referring_app({u"f_missing"})});
  EXPECT_EQ(ob_create_consolidated_library(s_, u"Q:\\two.kvd", 1, libs, kinds, 0, nullptr, nullptr, nullptr,
                                           nullptr, nullptr),
            0);
  EXPECT_FALSE(kvbuild::list_library(u"Q:\\two.kvd").has_value());
}

}  // namespace

namespace {

TEST_F(Build, ALauncherLinksItsListAndFailsOnWhatItCannotCarry) {
  project({referring_app({u"f_calc"}), function_group(u"f_calc")});
  shlist* objects = shlist_new(storage_, nullptr);
  EXPECT_EQ(ob_create_launcher(s_, &request_, objects), 1) << link_errors();
  EXPECT_TRUE(kvbuild::read_library_entry(kBuilt, u"ob.exe").has_value());
  LMI_DeleteLibrary(storage_, kBuilt);

  OB_LAUNCHER_OBJECT rowpane{kLib, u"d_orders", 0, 0x408A};
  shlist_addafter(objects, &rowpane);
  EXPECT_EQ(ob_create_launcher(s_, &request_, objects), 0);
  EXPECT_FALSE(kvbuild::list_library(kBuilt).has_value()) << "every failure deletes the target";
  EXPECT_NE(link_errors().find("Unresolved Rowpane 'd_orders'"), std::string::npos) << link_errors();
  shlist_delete(objects);
}

}  // namespace
