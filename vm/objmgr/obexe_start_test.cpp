// The window runtime's start of an executable reaches the object manager's
// start: the application class of a builder-made executable.
#include <gtest/gtest.h>

#include "base/render/ctldata.h"
#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obexe.h"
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
