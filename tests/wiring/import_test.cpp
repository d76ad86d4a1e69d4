// LibraryImport in a running application, with the shipped libraries and no
// test table installed: the import binds the report engine itself (the
// application opens no Rowpane first), compiles the definition with it and
// stores the source and the compiled object; the engine opens what was
// stored. A definition that does not compile gives the compiler's message
// and leaves the library alone.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/memory/kvstg.h"
#include "tests/wiring/app_run.h"

namespace {

namespace fs = std::filesystem;

// What the application writes as the syntax of "d_import".
constexpr char16_t kSyntax[] =
    u"release 12;\ntable(column=(type=char(20) name=city dbname=\"t.city\") column=(type=number name=people "
    u"dbname=\"t.people\"))\n";

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The log's lines by the import's name: the result and the error text. The
// file starts with the UTF-8 byte-order mark.
std::map<std::string, std::pair<std::string, std::string>> imports(std::string log) {
  if (log.rfind("\xEF\xBB\xBF", 0) == 0) log.erase(0, 3);
  std::map<std::string, std::pair<std::string, std::string>> out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, result, rest;
    words >> name >> result;
    std::getline(words, rest);
    out[name] = {result, rest.empty() ? rest : rest.substr(1)};
  }
  return out;
}

class Library {
 public:
  explicit Library(const fs::path& file)
      : context_(kvstg_begin(0)), library_(LMI_OpenLibrary(context_, wide(file.string()).c_str(), LMI_MODE_READ, 0)) {}
  ~Library() {
    if (library_) LMI_CloseLibrary(library_);
    kvstg_end(context_);
  }
  bool open() const { return library_ != nullptr; }
  bool has(const char16_t* entry) const { return LMI_EntryExists(library_, entry) == LMI_OK; }
  std::u16string text(const char16_t* entry) const {
    LmiEntryInfo info{};
    if (LMI_EntryInformation(library_, entry, &info) != LMI_OK || LMI_OpenEntry(library_, entry, 1, nullptr) != LMI_OK)
      return u"(none)";
    std::u16string out(info.size / 2, u'\0');
    LMI_ReadEntry(library_, out.data(), info.size);
    LMI_CloseEntry(library_);
    return out;
  }

 private:
  kvstg_context* context_;
  LmiLibrary* library_;
};

TEST(LibraryImport, ARunningApplicationImportsThroughTheShippedEngine) {
  kvwiring::Scratch scratch;
  const fs::path dir = scratch.path();
  ASSERT_FALSE(dir.empty());
  const int status = kvwiring::run_application(dir, KV_IMPORT_APP);
  ASSERT_EQ(status, 0) << kvwiring::read(dir / "out.txt") << kvwiring::read(dir / "err.txt");

  const auto log = imports(kvwiring::read(dir / "import.log"));
  ASSERT_TRUE(log.count("d_import")) << kvwiring::read(dir / "import.log");
  EXPECT_EQ(log.at("d_import"), std::make_pair(std::string("1"), std::string()));
  ASSERT_TRUE(log.count("d_bad"));
  EXPECT_EQ(log.at("d_bad").first, "-1");
  EXPECT_FALSE(log.at("d_bad").second.empty()) << "the compiler's message";
  EXPECT_EQ(log.at("d_bad").second.find("not available"), std::string::npos) << log.at("d_bad").second;

  const fs::path file = dir / "import.kvl";
  {
    Library library(file);
    ASSERT_TRUE(library.open()) << file;
    EXPECT_EQ(library.text(u"d_import.srr"), kSyntax);
    EXPECT_TRUE(library.has(u"d_import.rpo"));
    EXPECT_FALSE(library.has(u"d_bad.srr"));
    EXPECT_FALSE(library.has(u"d_bad.rpo"));
  }

  // The engine opens the compiled entry as a report.
  void* engine = ::dlopen(KV_WIRING_BIN "/libkvpane.so", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(engine, nullptr) << ::dlerror();
  using Load = void* (*)(const char16_t* const*, std::int32_t, const char16_t*, void*);
  using Free = std::int32_t (*)(void*);
  const auto load = reinterpret_cast<Load>(::dlsym(engine, "rpLoadLibrary"));
  const auto release = reinterpret_cast<Free>(::dlsym(engine, "rpFree"));
  ASSERT_TRUE(load && release);
  const std::u16string path = wide(file.string());
  const char16_t* libraries[] = {path.c_str()};
  void* report = load(libraries, 1, u"d_import", nullptr);
  EXPECT_NE(report, nullptr);
  if (report) { EXPECT_EQ(release(report), 1); }
  EXPECT_EQ(load(libraries, 1, u"d_bad", nullptr), nullptr);
  ::dlclose(engine);
}

}  // namespace
