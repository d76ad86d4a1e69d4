#include "platform/dl/dl.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/file/file.h"

namespace fs = std::filesystem;
using namespace kvp;

namespace {

const std::string kLib = KV_DLTEST_LIB;

int answer(HMODULE m) {
  auto f = reinterpret_cast<int (*)()>(dl::get_proc_address(m, "kvdl_answer"));
  return f ? f() : -1;
}

// A fresh folder with copies of the test library under the given names.
struct Folder {
  fs::path path;
  explicit Folder(const std::vector<std::string>& names) {
    char tmpl[] = "/tmp/kvdlXXXXXX";
    path = ::mkdtemp(tmpl);
    for (const std::string& n : names) fs::copy_file(kLib, path / n);
  }
  ~Folder() { fs::remove_all(path); }
  std::u16string windows(std::string_view name) const {
    return text::from_utf8("C:" + path.string() + "/" + std::string(name));
  }
};

TEST(Dl, HostNames) {
  struct Case {
    std::u16string_view name;
    std::vector<std::string> want;
  } cases[] = {
      {u"kvcalc.dll", {"libkvcalc.so"}},
      {u"KvCalc.DLL", {"libKvCalc.so"}},
      {u"kvcalc", {"libkvcalc.so"}},
      {u"kvcalc.", {"libkvcalc.so"}},
      {u"C:\\app\\kvcalc.dll", {"libkvcalc.so"}},
      {u"libzcc.dll", {"liblibzcc.so", "libzcc.so"}},
      {u"libm.so.6", {"libm.so.6"}},
      {u"libfoo.so", {"libfoo.so"}},
      {u"", {}},
      {u"C:\\app\\", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(dl::host_names(c.name), c.want) << text::to_utf8(c.name);
}

// The test library sits beside the test program: found there by any spelling.
TEST(Dl, LoadsBesideTheCallerWithoutCase) {
  for (std::u16string_view name : {u"kvdltest.dll", u"KVDLTEST.DLL", u"kvdltest", u"libkvdltest.so"}) {
    HMODULE m = dl::load_library(name);
    ASSERT_NE(m, nullptr) << text::to_utf8(name) << ": " << dl::last_error();
    EXPECT_EQ(answer(m), 42);
    EXPECT_EQ(fs::path(dl::module_file(m)), fs::canonical(kLib));
    EXPECT_TRUE(dl::free_library(m));
  }
}

// Beside the calling module comes before the loader's search; the loader's
// search finds system libraries.
TEST(Dl, CallerFolderFirstThenLoaderPath) {
  Folder f({"libkvanchor.so", "libkvdltest.so"});
  HMODULE anchor = dl::load_library_in(f.path.string(), u"kvanchor.dll");
  ASSERT_NE(anchor, nullptr) << dl::last_error();
  const void* code = dl::get_proc_address(anchor, "kvdl_answer");
  HMODULE m = dl::load_library_for(u"kvdltest.dll", code);
  ASSERT_NE(m, nullptr) << dl::last_error();
  EXPECT_EQ(fs::path(dl::module_file(m)), fs::canonical(f.path / "libkvdltest.so"));
  EXPECT_TRUE(dl::free_library(m));
  EXPECT_TRUE(dl::free_library(anchor));

  HMODULE libm = dl::load_library(u"libm.so.6");
  ASSERT_NE(libm, nullptr) << dl::last_error();
  EXPECT_NE(dl::get_proc_address(libm, "cos"), nullptr);
  EXPECT_TRUE(dl::free_library(libm));
}

TEST(Dl, NeverFromTheCurrentFolder) {
  Folder f({"libkvplanted.so"});
  const fs::path old = fs::current_path();
  fs::current_path(f.path);
  EXPECT_EQ(dl::load_library(u"kvplanted.dll"), nullptr);
  fs::current_path(old);
  // Named with its folder, the same file loads.
  HMODULE m = dl::load_library(f.windows("kvplanted.dll"));
  ASSERT_NE(m, nullptr) << dl::last_error();
  EXPECT_EQ(answer(m), 42);
  EXPECT_TRUE(dl::free_library(m));
}

TEST(Dl, FolderMatchWithoutCaseAndAmbiguity) {
  Folder f({"libMixedCase.so", "libtwin.so.x", "libTwin.so", "libTWIN.so"});
  HMODULE m = dl::load_library_in(f.path.string(), u"mixedcase.dll");
  ASSERT_NE(m, nullptr) << dl::last_error();
  EXPECT_TRUE(dl::free_library(m));
  // Two names differing only in case, neither exact: refused.
  EXPECT_EQ(dl::load_library_in(f.path.string(), u"twin.dll"), nullptr);
  EXPECT_FALSE(dl::last_error().empty());
}

TEST(Dl, TestDoublesReplaceTheSearch) {
  dl::set_library_double(u"kvdlabsent.dll", kLib);
  HMODULE m = dl::load_library(u"C:\\Program Files\\KVDLABSENT.DLL");
  ASSERT_NE(m, nullptr) << dl::last_error();
  EXPECT_EQ(answer(m), 42);
  EXPECT_TRUE(dl::free_library(m));
  dl::set_library_double(u"kvdlabsent", std::nullopt);
  EXPECT_EQ(dl::load_library(u"kvdlabsent.dll"), nullptr);
  dl::clear_library_doubles();
}

// The loaded-module test never loads: a library counts only while a load holds it.
TEST(Dl, LoadedModuleTestDoesNotLoad) {
  EXPECT_EQ(dl::loaded_module(u"kvdltest.dll"), nullptr);
  EXPECT_EQ(dl::loaded_module(u"kvdltest.dll"), nullptr);  // the first test loaded nothing
  HMODULE m = dl::load_library(u"kvdltest.dll");
  ASSERT_NE(m, nullptr) << dl::last_error();
  EXPECT_EQ(dl::loaded_module(u"KVDLTEST.DLL"), m);
  EXPECT_TRUE(dl::is_loaded(u"C:\\elsewhere\\kvdltest"));
  EXPECT_TRUE(dl::free_library(m));
  EXPECT_FALSE(dl::is_loaded(u"kvdltest.dll"));
  // Libraries of the process count too; an empty name never does.
  EXPECT_TRUE(dl::is_loaded(u"libc.so.6"));
  EXPECT_FALSE(dl::is_loaded(u""));

  // With a double set, the double's file is what counts.
  dl::set_library_double(u"kvvmfake.dll", kLib);
  EXPECT_FALSE(dl::is_loaded(u"kvvmfake.dll"));
  m = dl::load_library(u"kvvmfake.dll");
  ASSERT_NE(m, nullptr) << dl::last_error();
  EXPECT_EQ(dl::loaded_module(u"kvvmfake.dll"), m);
  EXPECT_TRUE(dl::free_library(m));
  EXPECT_FALSE(dl::is_loaded(u"kvvmfake.dll"));
  dl::clear_library_doubles();
}

TEST(Dl, ExportsAndReferences) {
  HMODULE a = dl::load_library(u"kvdltest.dll");
  HMODULE b = dl::load_library(u"kvdltest.dll");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, kernel::module_of(dl::get_proc_address(a, "kvdl_answer")));
  auto* counter = static_cast<int*>(dl::get_proc_address(a, "kvdl_counter"));
  ASSERT_NE(counter, nullptr);
  EXPECT_EQ(*counter, 7);
  // Only the module's own exports: not those of libraries it depends on.
  EXPECT_EQ(dl::get_proc_address(a, "malloc"), nullptr);
  EXPECT_EQ(dl::get_proc_address(a, "kvdl_missing"), nullptr);
  // Decorated names of the callee-pops convention find the plain export;
  // other names with an '@' do not.
  EXPECT_EQ(dl::get_proc_address(a, "_kvdl_answer@12"), dl::get_proc_address(a, "kvdl_answer"));
  for (const char* other : {"kvdl_answer@12", "_kvdl_answer@", "_kvdl_answer@1x", "_kvdl_missing@4", "_@4"})
    EXPECT_EQ(dl::get_proc_address(a, other), nullptr) << other;
  EXPECT_NE(dl::get_proc_address(nullptr, "malloc"), nullptr);
  EXPECT_TRUE(dl::free_library(a));
  EXPECT_TRUE(dl::free_library(b));
  EXPECT_FALSE(dl::free_library(a));
  EXPECT_FALSE(dl::free_library(nullptr));
}

}  // namespace
