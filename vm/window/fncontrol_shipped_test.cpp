// Control creation as libkvvm.so ships it: its entries come from the
// library, the drop-down grids' classes are registered when it is loaded,
// and a data store made through it binds a stand-in engine and registers
// the Rowpane built-ins' notification function with it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "base/memory/kvstg.h"
#include "platform/dl/dl.h"
#include "platform/user/user.h"
#include "vm/builtins/testing/rp_engine_fake.h"
#include "vm/objmgr/objapi.h"
#include "vm/window/fn_testing.h"
#include "vm/window/fnblocks.h"
#include "vm/window/fncreate.h"
#include "vm/window/fnfield.h"
#include "vm/window/fninit.h"

namespace {

// dladdr maps each entry's address back to the shared object that holds it, so an entry resolved
// from the test program itself would fail on its file name.
TEST(ShippedControls, TheEntriesComeFromTheLibrary) {
  for (const char* name : {"FN_CtlCreate", "FN_CtlCreateAll", "FN_CtlFree", "FN_CtlFreeAll", "FN_CtlRecreate",
                           "FN_CtlResCreate", "FN_CtlResFree", "FN_NormalizeWindowSize", "FN_CtlColor", "FN_DrawLine",
                           "FN_DrawRectangle", "KVButtonDDProc", "KVButtonDDChildProc", "KVCPaletteProc",
                           "KVCPaletteChildProc", "KVWellProc", "KVWellChildProc"}) {
    Dl_info info{};
    // This has to stop the test on failure: without a found address dli_fname stays null, and
    // building a string from it below would be undefined.
    ASSERT_NE(::dladdr(::dlsym(RTLD_DEFAULT, name), &info), 0) << name;
    EXPECT_NE(std::string(info.dli_fname).find("libkvvm.so"), std::string::npos) << name;
  }
}

// Loading the library registered the drop-down grids' classes, each pair
// by its own routine.
TEST(ShippedControls, TheDropDownGridsClassesAreRegisteredWhenTheLibraryIsLoaded) {
  for (const char16_t* name : {u"ButtonDD32_100", u"KVButtonDDChild110", u"CPalette32_100", u"KVCPaletteChild110",
                               u"Well32_100", u"KVWellChild110"}) {
    kvp::usr::WindowClass wc{};
    EXPECT_TRUE(kvp::usr::get_class_info(nullptr, name, &wc)) << std::string(name, name + 3);
    // CS_GLOBALCLASS lets code under another instance handle create windows of the class by name
    // alone.
    EXPECT_NE(wc.style & kvp::CS_GLOBALCLASS, 0u);
  }
}

TEST(ShippedControls, ADataStoreBindsTheEngineAndRegistersTheNotificationFunction) {
  // The double has to be in place before FN_CtlCreate runs, because the engine is loaded on the
  // way through that call.
  kvp::dl::set_library_double(u"kvpane.dll", std::string(KV_ENGINE_STANDIN));
  kvstg_context* storage = kvstg_begin(0);
  ob_this* session = ob_mgr_init(nullptr, storage);
  ASSERT_NE(session, nullptr);
  FnTaskState* state = FN_Init(session, storage, nullptr, 2);
  ASSERT_NE(state, nullptr);
  // Events, object storage and the notification function are set up only while the application is
  // active; with 0 here the SetNotifyFunc count would stay 0.
  state->appActive = 1;
  fntest::Object store;
  // The name has no full stop and no syntax is given, so the creation takes the LoadLibrary road,
  // counted once below.
  FN_RP_CREATE create{u"d_dept", 0, nullptr, nullptr};
  auto* r = static_cast<CTLDATA*>(kvstg_alc(storage, sizeof(CTLDATA), nullptr));
  *r = CTLDATA{};
  r->classId = FN_CLASS_DATASTORE;
  r->object = &store;
  r->createData = &create;
  r->className = const_cast<char16_t*>(u"static");
  r->font.lfHeight = -1;
  EXPECT_EQ(FN_CtlCreate(session, r, nullptr), 1);
  auto made = reinterpret_cast<rptest::RecordingEngine* (*)()>(
      kvp::dl::get_proc_address(kvp::dl::loaded_module(u"kvpane.dll"), "standin_last_external"));
  ASSERT_NE(made, nullptr);
  rptest::RecordingEngine* engine = made();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->count("SetDataStoreHWndBehavior"), 1u);
  EXPECT_EQ(engine->count("LoadLibrary"), 1u);
  EXPECT_EQ(engine->count("SetNotifyFunc"), 1u);
  EXPECT_NE(engine->notify, nullptr);
  if (r->hwnd) kvp::usr::destroy_window(r->hwnd);
  // Both pointers lead to locals of this test, so the record drops them before the session is torn
  // down.
  r->createData = nullptr;
  r->object = nullptr;
  FN_Uninit(session);
  ob_mgr_terminate(session);
  kvstg_end(storage);
  kvp::dl::clear_library_doubles();
}

}  // namespace
