// The engine library exports the compiler and keeps its other functions
// hidden.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/definition/rpobject.h"

namespace {

using CompileFn = RPInstance* (*)(const char16_t*, char16_t*, ob_this*, std::int32_t);

TEST(EngineLibrary, ExportsTheCompiler) {
  void* library = dlopen(KVPANE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto compile = reinterpret_cast<CompileFn>(dlsym(library, "rpCompile"));
  ASSERT_NE(compile, nullptr);
  EXPECT_EQ(dlsym(library, "_Z12rpParseTableP16RPCompileContext"), nullptr);
  // The request exports beside the compiler.
  for (const char* name : {"rpDescribe", "rpModify", "rpStgFree"}) EXPECT_NE(dlsym(library, name), nullptr) << name;
  char16_t error[256] = {};
  RPInstance* r = compile(u"release 12;\ntable()", error, nullptr, 0);
  ASSERT_NE(r, nullptr) << std::string(error, error + 40).c_str();
  ASSERT_NE(r->report, nullptr);
  // The report object's class lives in the library: delete it through its
  // base, whose destructor is virtual.
  delete reinterpret_cast<RPObject*>(r->report);
  kvstg_end(r->storage);
  EXPECT_EQ(compile(u"release 1;\ntable()", error, nullptr, 0), nullptr);
  EXPECT_EQ(std::u16string(error), u"Rowpane syntax has incorrect release number.");
  dlclose(library);
}

}  // namespace
