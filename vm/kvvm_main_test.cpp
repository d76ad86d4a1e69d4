#include "vm/kvvm_main.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base/libsession/libsession.h"
#include "base/memory/kvstg.h"
#include "platform/kernel/kernel.h"
#include "vm/interp/rttask.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obprocmgr.h"
#include "vm/window/fninit.h"

namespace {

TEST(RunEntries, TraceSwitchesOfTheCommandLine) {
  struct Case {
    std::u16string text;
    bool on;
    std::uint32_t level;
  };
  const Case cases[] = {
      {u"", false, 0},
      {u"/x -kvdebugger", true, 0},  // matched over its own length
      {u"/KVDEBUG -debug=5", true, 0},  // the scan ends at /KVDEBUG
      {u"a -DEBUG=27 b", true, 27},
      {u"/debug=4x/debug=3", true, 43},  // the character after the digits is passed over
      {u"/DEBUG", false, 0},
      {u"/debug=99999999999", true, 99999},  // the level stops growing at 99999
  };
  for (const Case& c : cases) {
    const kvvm::TraceSwitches s = kvvm::scan_trace_switches(c.text);
    EXPECT_EQ(s.on, c.on) << std::string(c.text.begin(), c.text.end());
    EXPECT_EQ(s.level, c.level) << std::string(c.text.begin(), c.text.end());
  }
}

// The library's module handle is its own, and the debugger's count of
// response windows is the window layer's, which the library contains.
TEST(RunEntries, TheModuleHandleAndTheResponseCountAreTheLibrarysOwn) {
  void* own = ::dlsym(RTLD_DEFAULT, "ob_mgr_init");
  ASSERT_NE(own, nullptr);
  EXPECT_NE(vmGetInstance(), nullptr);
  EXPECT_EQ(vmGetInstance(), kvp::kernel::module_of(own));
  void* count = ::dlsym(RTLD_DEFAULT, "FN_RtRespCnt");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(kvp::kernel::module_of(count), vmGetInstance());
}

TEST(RunEntries, TheLibraryManagerFetchesTheListFromTheVirtualMachine) {
  for (const char* name : {"FN_RunExecutable", "FN_RunExecutableEx", "ob_get_liblist", "ob_free_memory"}) {
    EXPECT_NE(::dlsym(RTLD_DEFAULT, name), nullptr) << name;
  }
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  ASSERT_NE(s, nullptr);
  const char16_t* names[] = {u"C:\\app\\one.kvd", u"C:\\app\\two.kvd"};
  ASSERT_GT(ob_set_liblist(s, names, 2, 0), 0);
  ASSERT_EQ(LMI_StartRuntimeSession(s, 1), 0);
  LMI_SynchronizeLibraryList(s);
  ASSERT_NE(s->libraryRuntimeSession, nullptr);
  ASSERT_EQ(s->libraryRuntimeSession->libraryCount, 2);
  EXPECT_EQ(std::u16string(s->libraryRuntimeSession->libraryList[1]), names[1]);
  // Setting a new list brings the library manager's copy up to date.
  ASSERT_GT(ob_set_liblist(s, names + 1, 1, 0), 0);
  ASSERT_EQ(s->libraryRuntimeSession->libraryCount, 1);
  EXPECT_EQ(std::u16string(s->libraryRuntimeSession->libraryList[0]), names[1]);
  EXPECT_EQ(LMI_StopRuntimeSession(s, 1), 0);
  ob_mgr_terminate(s);
  kvstg_end(storage);
  ob_destroy_group_loader_registry();
}

// The process manager keeps the executable's module handle that the window
// layer was started with, for the sessions it makes later.
TEST(RunEntries, TheProcessManagerTakesTheExecutablesHandleFromTheWindowLayer) {
  kvstg_context* storage = kvstg_begin(0);
  ob_this* s = ob_mgr_init(nullptr, storage);
  ASSERT_NE(s, nullptr);
  ob_set_default_appl(s, u"app.kvd", u"app.apl");
  static int executable = 0;
  ASSERT_NE(FN_Init(s, storage, &executable, 1), nullptr);
  ASSERT_EQ(ob_register_session_thread(s), 1);
  OB_PROCESS_MGR* manager = nullptr;
  ob_get_process_mgr(&manager);
  ASSERT_NE(manager, nullptr);
  EXPECT_EQ(manager->executableInstance(), &executable);
  ob_destroy_process_mgr();
  FN_Uninit(s);
  ob_mgr_terminate(s);
  kvstg_end(storage);
}

TEST(RunEntries, AnExecutableWithoutApplicationClassEndsAsNotStarted) {
  // This test program is no application's executable: nothing ran, which
  // the exit code must not answer as success.
  void* self = kvp::kernel::module_of(reinterpret_cast<const void*>(&kvvm::scan_trace_switches));
  EXPECT_EQ(FN_RunExecutable(self, nullptr, u"/x", 10, 1000, 0), FN_EXIT_NOT_STARTED);
  EXPECT_EQ(FN_RunExecutableEx(nullptr), FN_EXIT_NOT_STARTED);
  // The run leaves no session bound to the thread.
  EXPECT_EQ(rt_get_current_this(), nullptr);
}

}  // namespace
