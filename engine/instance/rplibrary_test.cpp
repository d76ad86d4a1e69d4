// Loading the engine library registers the report window classes.
#include <dlfcn.h>
#include <gtest/gtest.h>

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

}  // namespace
