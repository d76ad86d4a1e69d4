// The window runtime's start of an executable reaches the object manager's
// start: the application class of a builder-made executable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/render/ctldata.h"
#include "platform/kernel/run_testing.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obbuild.h"
#include "vm/objmgr/obclassdecl.h"
#include "vm/objmgr/obclsinfo.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obexe.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obtypes.h"
#include "vm/objmgr/obobjloc.h"
#include "vm/objmgr/obseams.h"
#include "vm/typedef/td_testing.h"
#include "vm/window/fnrun.h"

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
};

TEST_F(LauncherStart, ABuiltExecutableStartsThroughTheLauncherAndRunsItsOpenEvent) {
  kvbuild::Group app = obtest::user_group(u"app", u"application");
  app.object_type = kvbuild::kObjApplication;
  kvbuild::Routine open;
  open.name = u"open";
  open.event = true;
  open.number = 21;  // the routine the run starts the application with
  open.args = {{u"commandline", u"string", 0, std::nullopt}};
  open.assembly = "SM_RETURN";
  app.classes[0].routines.push_back(open);
  write(kLib, {app});
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  ob_set_default_appl(s_, kLib, u"app");
  OB_BUILD_LIBITEM item{0, kLib};
  OB_BUILD_REQUEST request{};
  request.target = u"Q:\\built.exe";
  request.libraryItems = shlist_new(storage_, nullptr);
  shlist_addafter(request.libraryItems, &item);
  ASSERT_EQ(ob_create_executable(s_, &request, nullptr, nullptr), 1);
  shlist_delete(request.libraryItems);

  EXPECT_EQ(kvp::testing::run_program(drive_.host() + "/built.exe", {"/DEBUG=33"},
                                      {std::string("LD_LIBRARY_PATH=") + KV_VM_DIR}),
            0);
  const std::string t = trace("built.dbg");
  EXPECT_NE(t.find("Executing event open"), std::string::npos) << t;
}

}  // namespace

namespace {

// An application of the catalogue's application class is made and destroyed
// although the class's routine table leaves its creation and destruction
// routines unused: there is no constructor or destructor to run.
class CatalogueInstances : public tdtest::SystemGroupTest {};

TEST_F(CatalogueInstances, AnApplicationWithoutConstructorIsMadeAndDestroyed) {
  kvbuild::Group app = obtest::user_group(u"app", u"application");
  app.object_type = kvbuild::kObjApplication;
  write(kLib, {app});
  const char16_t* list[] = {kLib};
  ob_set_liblist(s_, list, 1, 0);
  OB_GROUP_DATA* g = ob_loader_load_group(s_, kLib, u"app.apl", OB_LOCK_UNLOCKED, 0);
  ASSERT_NE(g, nullptr);
  OB_OBJECT* made = ob_create_obinst(s_, ob_class_reference(s_, g->groupId, u"app"));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(std::u16string(ob_get_obinst_class_name(s_, made)), u"app");
  EXPECT_EQ(ob_destroy_obinst(s_, made), 1);
  EXPECT_EQ(ob_destroy_obinst(s_, nullptr), 1);
  EXPECT_TRUE(tdtest::errors().empty()) << testing::PrintToString(tdtest::errors());
}

}  // namespace
