// Loading the engine library registers the report window classes.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "engine/definition/rpobject.h"
#include "engine/instance/rplive.h"
#include "platform/kernel/kernel.h"
#include "platform/user/user.h"

namespace {

TEST(EngineLibraryLoad, RegistersTheReportClasses) {
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  void* entry = dlsym(library, "rpLibraryEntry");
  ASSERT_NE(entry, nullptr);
  auto* module = static_cast<kvp::HINSTANCE>(kvp::kernel::module_of(entry));
  for (const char16_t* name : {u"kvrp120", u"kvrplb120", u"kvrpst120", u"KVRICHTEXT120RP"}) {
    kvp::usr::WindowClass wc{};
    EXPECT_TRUE(kvp::usr::get_class_info(module, name, &wc));
    EXPECT_NE(wc.proc, nullptr);
  }
  dlclose(library);
}

TEST(EngineLibraryLoad, ReportsOfTheLibraryGetItsPaintService) {
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto compile = reinterpret_cast<RPInstance* (*)(const char16_t*, char16_t*, ob_this*, std::int32_t)>(
      dlsym(library, "rpCompile"));
  auto create = reinterpret_cast<void* (*)(void*, const char16_t*, std::uint32_t, std::int32_t, std::int32_t,
                                           std::int32_t, std::int32_t, void*, std::int32_t, void*, RPInstance*)>(
      dlsym(library, "rpCreateWindow"));
  ASSERT_TRUE(compile && create);
  char16_t error[300] = {};
  RPInstance* r = compile(u"release 12;\ntable(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")",
                          error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  kvp::usr::WindowClass wc{};
  wc.proc = kvp::usr::def_window_proc;
  wc.className = u"kvlibowner";
  kvp::usr::register_class(wc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvlibowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                             nullptr, nullptr, nullptr);
  void* window = create(nullptr, u"", kvp::WS_CHILD, 0, 0, 100, 50, parent, 1, nullptr, r);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(r->report, nullptr);
  EXPECT_NE(r->report->services[static_cast<int>(RPServiceSlot::PaintService)], nullptr);
  kvp::usr::destroy_window(parent);
  dlclose(library);
}

}  // namespace
