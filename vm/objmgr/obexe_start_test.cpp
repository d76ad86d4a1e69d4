// The window runtime's start of an executable reaches the object manager's
// start: the application class of a builder-made executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/render/ctldata.h"
#include "platform/clock/clock.h"
#include "platform/kernel/run_testing.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obbuild.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obglbsym.h"
#include "vm/objmgr/obroutine.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obseams.h"
#include "vm/typedef/td_testing.h"
#include "vm/values/otassign.h"
#include "vm/values/ottools.h"
#include "vm/window/fninit.h"
#include "vm/window/fnrun.h"
#include "vm/window/fnseams.h"

namespace {

class ExecutableStart : public obtest::ClassTest {};

TEST_F(ExecutableStart, TheRunsDefaultStartReadsTheExecutablesEntry) {
  kvbuild::Group app = obtest::user_group(u"app", u"application");
  app.object_type = kvbuild::kObjApplication;
  start({app});
  ob_mgr_terminate(s_);
  s_ = ob_mgr_init_ex(nullptr, storage_, kVm);
  kvbuild::ExeEntry exe;
  exe.application = u"app.apl";
  exe.groups = {u"_typedef.grp", u"app.apl"};
  std::string error;
  {
    auto w = kvbuild::LibraryWriter::open(kLib, &error);
    ASSERT_TRUE(w) << error;
    ASSERT_EQ(w->write_exe(exe), 0);
  }
  const std::uint32_t h = kvvm::fn::default_run_seams().init_executable(s_, kLib);
  EXPECT_NE(h >> 16, 0xC000u);
  EXPECT_EQ(h & 0xFFFF, 1u) << "the id ob.exe gave it";
  EXPECT_EQ(std::u16string(s_->executablePath), kLib);
}

// The object manager reads a window's control records through the window
// layer wherever it is linked, as the shipped library links it.
class WindowRecords : public tdtest::SystemGroupTest {};

TEST_F(WindowRecords, TheDefaultsReadAWindowsRecordsThroughTheWindowLayer) {
  OB_OBJECT_LOCAL* window = nullptr;
  OB_OBJECT_LOCAL::create(s_, system(), 0x4085, nullptr, &window);
  ASSERT_NE(window, nullptr);
  const kvvm::ob::Seams& d = kvvm::ob::default_seams();
  CTLDATA record{};
  ASSERT_EQ(d.fn_field_get_record(s_, window, 0x4085, &record), 1);
  EXPECT_EQ(record.classId, 0x4085u);
  EXPECT_EQ(record.object, window);
  EXPECT_NE(record.createData, nullptr) << "the window's creation block";
  EXPECT_EQ(d.fn_ctl_create_all(s_, window), nullptr) << "a window without controls";
  d.fn_ctl_free(s_, &record);
  EXPECT_EQ(record.createData, nullptr);
  ob_destroy_rtinst(s_, window);
}

}  // namespace
namespace {

// The deliverable end to end: the shipped builder writes the executable
// (launcher stub and compiled library), the launcher starts it, the
// virtual machine beside it opens it, makes the application object and
// runs its Open event, which the trace of routine calls records.
class LauncherStart : public tdtest::SystemGroupTest {
 protected:
  std::string trace(const std::string& relative) {
    const std::string raw = drive_.read(relative);
    std::string text;
    for (std::size_t i = 0; i + 1 < raw.size(); i += 2) text += raw[i];
    return text;
  }
  // The library's application "app" built into Q:\built.exe.
  bool build_executable() {
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    ob_set_default_appl(s_, kLib, u"app");
    OB_BUILD_LIBITEM item{0, kLib};
    OB_BUILD_REQUEST request{};
    request.target = u"Q:\\built.exe";
    request.libraryItems = shlist_new(storage_, nullptr);
    shlist_addafter(request.libraryItems, &item);
    const bool built = ob_create_executable(s_, &request, nullptr, nullptr) == 1;
    shlist_delete(request.libraryItems);
    return built;
  }
};

TEST_F(LauncherStart, ABuiltExecutableStartsThroughTheLauncherAndRunsItsOpenEvent) {
  kvbuild::Group app = obtest::user_group(u"app", u"application");
  app.object_type = kvbuild::kObjApplication;
  kvbuild::Routine open;
  open.name = u"open";
  open.event = true;
  open.args = {{u"commandline", u"string", 0, std::nullopt}};
  open.assembly = "SM_RETURN";
  app.classes[0].routines.push_back(open);
  write(kLib, {app});
  // The builder gives the event the number the run calls it by: the
  // application's Open event; its own create routine is routine 0.
  EXPECT_EQ(built_.at(u"app").classes[0].vtable_ids, (std::vector<std::uint16_t>{21, 0}));
  ASSERT_TRUE(build_executable());

  EXPECT_EQ(kvp::testing::run_program(drive_.host() + "/built.exe", {"/DEBUG=33"},
                                      {std::string("LD_LIBRARY_PATH=") + KV_VM_DIR}),
            0);
  const std::string t = trace("built.dbg");
  EXPECT_NE(t.find("Executing event open"), std::string::npos) << t;
}

// A start that is refused tells why: the run ends as not started, after
// the box that names the failure (written to standard error headless).
// The executable's list of groups names no system group; its application
// group is of an older version, whose error makes an exception object that
// must be reported before the tear-down destroys it.
TEST_F(LauncherStart, ARefusedStartEndsAsNotStartedWithTheBoxNamingTheFailure) {
  enum class Damage { SystemGroupName, ApplicationVersion };
  struct Case {
    const char* what;
    Damage damage;
    const char* error;
  };
  const Case cases[] = {
      {"no system group in the executable's list", Damage::SystemGroupName, "Error: Failure loading dynamic library"},
      {"an application group of an older version", Damage::ApplicationVersion,
       "Error: Object file app is out of date, must be converted to current version"},
  };
  kvbuild::Group app = obtest::user_group(u"app", u"application");
  app.object_type = kvbuild::kObjApplication;
  write(kLib, {app});
  ASSERT_TRUE(build_executable());
  const std::string built = drive_.read("built.exe");

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string exe = built;
    auto utf16 = [](const std::string& text) {
      std::string out;
      for (char ch : text) out += {ch, '\0'};
      return out;
    };
    if (c.damage == Damage::SystemGroupName) {
      // The list's "_typedef.grp" no longer begins with "_".
      const std::size_t at = exe.find(utf16("_typedef.grp"));
      ASSERT_NE(at, std::string::npos);
      exe[at] = 'x';
    } else {
      // The group's first data block, from its directory record (the name
      // in UTF-16 after the record's 28-byte head, the first block at 12):
      // its bytes begin 10 bytes in, with the group's version.
      const std::size_t at = exe.find(utf16("app.apl"));
      ASSERT_NE(at, std::string::npos);
      ASSERT_GE(at, 28u);
      std::uint32_t first = 0;
      for (int k = 0; k < 4; ++k)
        first |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(exe[at - 16 + k])) << (8 * k);
      ASSERT_LT(first + 14, exe.size());
      for (int k = 0; k < 4; ++k) exe[first + 10 + k] = static_cast<char>(k == 0 ? 1 : 0);
    }
    const std::string folder = drive_.host() + "/" + std::to_string(&c - cases);
    std::filesystem::create_directories(folder);
    {
      std::ofstream out(folder + "/built.exe", std::ios::binary);
      out << exe;
    }
    std::filesystem::permissions(folder + "/built.exe", std::filesystem::perms::owner_all);
    const std::string vm(KV_VM_DIR);
    EXPECT_EQ(kvp::testing::run_program("/bin/sh", {"-c", "exec \"$0\" 2>\"$0.err\"", folder + "/built.exe"},
                                        {"LD_LIBRARY_PATH=" + vm}),
              126);
    std::ifstream in(folder + "/built.exe.err", std::ios::binary);
    const std::string errors((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(errors.find(std::string("Application terminated.\n\n") + c.error), std::string::npos) << errors;
  }
}

}  // namespace

namespace {

// The run's global objects declared by the group itself: the builder
// generates no create routine for the application class.
void declare_run_globals(kvbuild::Group& app, std::initializer_list<const char16_t*> names) {
  for (const char16_t* name : names) {
    kvbuild::Variable v;
    v.name = name;
    v.type = name == std::u16string_view(u"sqlca") ? u"transaction" : u"message";
    v.global = true;
    app.variables.push_back(v);
  }
}

// A session whose library holds the application group "app" (its class
// of the catalogue's application class, the run's sqlca and Message
// globals declared by the group), on the session's library list.
class AppGroupTest : public tdtest::SystemGroupTest {
 protected:
  OB_GROUP_DATA* LoadApp() {
    kvbuild::Group app = obtest::user_group(u"app", u"application");
    app.object_type = kvbuild::kObjApplication;
    declare_run_globals(app, {u"sqlca", u"message"});
    write(kLib, {app});
    const char16_t* list[] = {kLib};
    ob_set_liblist(s_, list, 1, 0);
    return ob_loader_load_group(s_, kLib, u"app.apl", OB_LOCK_UNLOCKED, 0);
  }
};

// An application of the catalogue's application class is made and destroyed
// although the class's routine table leaves its creation and destruction
// routines unused: there is no constructor or destructor to run.
class CatalogueInstances : public AppGroupTest {};

TEST_F(CatalogueInstances, AnApplicationWithoutConstructorIsMadeAndDestroyed) {
  OB_GROUP_DATA* g = LoadApp();
  ASSERT_NE(g, nullptr);
  OB_OBJECT* made = ob_create_obinst(s_, ob_class_reference(s_, g->groupId, u"app"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::u16string(ob_get_obinst_class_name(s_, made)), u"app");
  EXPECT_EQ(ob_destroy_obinst(s_, made), 1);
  EXPECT_EQ(ob_destroy_obinst(s_, nullptr), 1);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
}

}  // namespace

namespace {

// The run's application object lands in the global variable named like its
// class, and the run finds its Message object in the global "message".
class RunGlobals : public AppGroupTest {};

TEST_F(RunGlobals, TheApplicationObjectLandsInTheGlobalNamedLikeItsClass) {
  kvbuild::Group app = obtest::user_group(u"app", u"application");
  app.object_type = kvbuild::kObjApplication;
  for (const char16_t* name : {u"app", u"message"}) {
    kvbuild::Variable v;
    v.name = name;
    v.type = u"app";
    v.global = true;
    app.variables.push_back(v);
  }
  declare_run_globals(app, {u"sqlca"});
  write(kLib, {app});
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  ob_set_default_appl(s_, kLib, u"app");
  OB_GROUP_DATA* g = ob_loader_load_group(s_, kLib, u"app.apl", OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(g, nullptr);
  const kvvm::fn::RunSeams& run = kvvm::fn::default_run_seams();
  OB_OBJECT* made = run.create_app(s_, ob_class_reference(s_, g->groupId, u"app"));
  ASSERT_NE(made, nullptr);
  void* task = nullptr;  // the run's own reference, as its task state holds it
  made->ob_reflist_add(&task, 0, __FILE__, __LINE__);
  task = made;

  OT_DATA_NODE* global = ob_get_global_var_data(s_, u"app");
  ASSERT_NE(global, nullptr);
  EXPECT_EQ(global, ob_get_global_var_data(s_, u"APP")) << "names compare ignoring case";
  EXPECT_EQ(ob_get_global_var_data(s_, u"nosuch"), nullptr);
  EXPECT_EQ(ob_get_global_var_data(s_, nullptr), nullptr);
  ASSERT_TRUE(run.set_app_global(s_, made, made));
  EXPECT_EQ(global->value, ot_word(made));
  EXPECT_FALSE(ot_is_null(global));

  EXPECT_EQ(run.message_object(s_), nullptr) << "\"message\" holds no object yet";
  ot_assign_lvalue_obinst(s_, ob_get_global_var_data(s_, u"message"), made, 0);
  EXPECT_EQ(run.message_object(s_), made);
  ot_assign_lvalue_obinst(s_, ob_get_global_var_data(s_, u"message"), nullptr, 1);

  // The close drops the run's reference, clears the global and then
  // destroys the object: clearing must not have collected it already.
  made->ob_reflist_remove(&task);
  ASSERT_TRUE(run.set_app_global(s_, made, nullptr));
  EXPECT_TRUE(ot_is_null(global)) << "cleared to a null value";
  EXPECT_EQ(global->value, 0u);
  EXPECT_EQ(made->entryCount(), 0);
  run.destroy_app(s_, made);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
}

// Making the application object ends a call level, and leaving the last
// one runs a collection when the interval has passed (a start that takes
// long): the run holds the object before that, so the collection keeps it.
TEST_F(RunGlobals, TheCollectionThatEndsTheApplicationsCreationKeepsIt) {
  OB_GROUP_DATA* g = LoadApp();
  ASSERT_NE(g, nullptr);
  ob_set_default_appl(s_, kLib, u"app");
  ASSERT_NE(FN_Init(s_, storage_, nullptr, 2), nullptr);
  // A collection is due at the next return to call level 0.
  s_->runtimeSwitch = 1;
  s_->collectionInterval = 0;
  s_->lastCollection = kvp::clock::tick_count() - 1000;
  ASSERT_EQ(FN_AppCreate(s_, ob_class_reference(s_, g->groupId, u"app")), 1);
  EXPECT_NE(s_->lastCollection, kvp::clock::tick_count() - 1000) << "no collection ran";
  OB_OBJECT* made = kvvm::fn::task_state(s_)->appObject;
  ASSERT_NE(made, nullptr);
  const char16_t* name = ob_get_obinst_class_name(s_, made);
  ASSERT_NE(name, nullptr) << "the collection destroyed the application object";
  EXPECT_EQ(std::u16string(name), u"app");
  FN_Uninit(s_);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
}

// A group's global-symbol entry leads to the declaring group's variable by
// its name; the window layer reads global values through the same lookup.
TEST_F(RunGlobals, AGlobalSymbolEntryFindsTheDeclaredVariableByName) {
  kvbuild::Group decl = obtest::user_group(u"app", u"application");
  decl.object_type = kvbuild::kObjApplication;
  decl.variables.push_back({u"counter", u"long", true, std::nullopt, 0, 0, std::nullopt});
  kvbuild::Group use = obtest::user_group(u"u_use");
  kvbuild::SymbolRef ref;
  ref.kind = kvbuild::kSymVariable;
  ref.name = u"counter";
  use.references.push_back(ref);
  kvbuild::SymbolRef gone;
  gone.kind = kvbuild::kSymVariable;
  gone.name = u"undeclared";
  use.references.push_back(gone);
  write(kLib, {decl, use});
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  ob_set_default_appl(s_, kLib, u"app");
  OB_GROUP_DATA* declaring = ob_loader_load_group(s_, kLib, u"app.apl", OB_LOCK_UNLOCKED, 0);
  OB_GROUP_DATA* using_ = ob_loader_load_group(s_, kLib, u"u_use.udo", OB_LOCK_UNLOCKED, 0);
  ASSERT_TRUE(declaring && using_);
  auto symbol = [&](const std::u16string& name) {
    for (std::uint32_t i = 0; i < using_->glbsym->count; ++i) {
      if (kvvm::ob::glbsym_name(using_, using_->glbsym->entries[i]) == name) return static_cast<std::uint16_t>(i);
    }
    return std::uint16_t{0xFFFF};
  };
  OT_DATA_NODE* slot = ob_get_global_var_data(s_, u"counter");
  ASSERT_NE(slot, nullptr);
  slot->value = 42;
  slot->style = static_cast<std::uint16_t>(slot->style & ~OT_STYLE_NULL);

  OB_GROUP_DATA* g = using_;
  EXPECT_EQ(ob_get_unupdated_global_var(s_, &g, symbol(u"counter")), slot);
  EXPECT_EQ(g, declaring) << "the declaring group";
  g = using_;
  EXPECT_EQ(ob_get_unupdated_global_var(s_, &g, symbol(u"undeclared")), nullptr);
  EXPECT_EQ(ob_get_unupdated_global_var(s_, &g, 0x7FFF), nullptr) << "no such entry";
  EXPECT_EQ(g, using_) << "left as it was";

  OT_DATA_NODE value{};
  ASSERT_TRUE(kvvm::fn::default_seams().global_var_value(s_, u"counter", &value));
  EXPECT_EQ(value.value, 42u);
  EXPECT_FALSE(kvvm::fn::default_seams().global_var_value(s_, u"undeclared", &value));
}

}  // namespace
