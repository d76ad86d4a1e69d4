// The window runtime's start of an executable reaches the object manager's
// start: the application class of a builder-made executable.
#include <gtest/gtest.h>

#include "tools/libbuilder/library.h"
#include "vm/objmgr/ob_class_testing.h"
#include "vm/objmgr/obexe.h"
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

}  // namespace
