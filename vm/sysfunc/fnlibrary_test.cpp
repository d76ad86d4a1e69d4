// The library list functions: only while an application runs from its
// executable, names split at commas without blanks, the executable first.
#include "vm/sysfunc/fnlibrary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
#include "base/libfile/lmi.h"
#include "platform/file/scratch_drive.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "tools/libbuilder/library.h"
#include "vm/sysfunc/fn_testing.h"

namespace {

using fntest::narrow;

class LibraryList : public fntest::SysFuncTest {};

TEST_F(LibraryList, ChangesOnlyInAnApplicationsRun) {
  ob_set_mode(s_, OB_MODE_DEVELOPMENT);
  call(fnSetLibraryList, {str(u"a.kvl")});
  EXPECT_EQ(int_value(), -1);
  call(fnAddToLibraryList, {str(u"a.kvl")});
  EXPECT_EQ(int_value(), -1);

  ob_set_mode(s_, OB_MODE_RUNTIME);
  call(fnSetLibraryList, {str(u" a.kvl ,, b.kvl\t")});
  EXPECT_EQ(int_value(), 1);
  call(fnGetLibraryList, {});
  const std::u16string list = text();
  ASSERT_NE(list.find(u','), std::u16string::npos);
  EXPECT_EQ(narrow(list.substr(list.find(u',') + 1)), "a.kvl,b.kvl");  // the executable comes first
  call(fnAddToLibraryList, {str(u"   ")});
  EXPECT_EQ(int_value(), -2);
  call(fnAddToLibraryList, {str(u"b.kvl, c.kvl")});
  EXPECT_EQ(int_value(), 1);
  call(fnGetLibraryList, {});
  EXPECT_EQ(narrow(text().substr(text().find(u',') + 1)), "a.kvl,b.kvl,c.kvl");
  call(fnSetLibraryList, {null(OT_STRING)});
  EXPECT_TRUE(is_null());

  // More names than any fixed table holds.
  std::u16string many;
  for (int i = 0; i < 600; ++i) many += u"l" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"_" +
                                        std::u16string(1, static_cast<char16_t>(u'0' + i / 26 % 10)) +
                                        std::u16string(1, static_cast<char16_t>(u'a' + i / 260)) + u".kvl,";
  call(fnSetLibraryList, {str(many.c_str())});
  EXPECT_EQ(int_value(), 1);
  std::uint32_t count = 0;
  char16_t** names = ob_get_liblist(s_, &count);
  EXPECT_EQ(count, 601u);
  if (names) ob_free_memory(s_, names);
}

// Libraries are made and removed; an object's source comes back by its
// export type's letter, and a missing entry gives "".
TEST_F(LibraryList, LibraryFilesAndSourceEntries) {
  kvp::testing::ScratchDrive drive;
  call(fnLibraryCreate, {str(u"C:\\one.kvl"), str(u"made here")});
  ASSERT_EQ(int_value(), 1);
  EXPECT_TRUE(drive.exists("one.kvl"));
  const std::u16string source = u"forward\r\nglobal type w_main from window\r\n";
  LmiLibrary* lib = LMI_OpenLibrary(storage_, u"C:\\one.kvl", LMI_MODE_WRITE, 0);
  ASSERT_NE(lib, nullptr);
  for (const char16_t* entry : {u"w_main.srw", u"d_list.srr", u"d_list.rpo"}) {
    ASSERT_EQ(LMI_OpenEntry(lib, entry, LMI_MODE_WRITE, u""), LMI_OK);
    LMI_WriteEntry(lib, source.data(), static_cast<std::uint32_t>(source.size() * 2));
    LMI_CloseEntry(lib);
  }
  LMI_CloseLibrary(lib);

  call(fnLibraryExport, {str(u"C:\\one.kvl"), str(u"w_main"), i16(9)});
  EXPECT_EQ(text(), source);
  call(fnLibraryExport, {str(u"C:\\one.kvl"), str(u"w_main"), i16(1)});  // no w_main.srr
  EXPECT_EQ(text(), u"");
  call(fnLibraryExport, {str(u"C:\\none.kvl"), str(u"w_main"), i16(9)});
  EXPECT_EQ(text(), u"");

  // The listing: one line per source entry, the type column with Ex.
  call(fnLibraryDirectory, {str(u"C:\\one.kvl"), i16(0)});
  const std::u16string all = text();
  std::size_t lines = 0;
  for (char16_t c : all) lines += c == u'\n';
  EXPECT_EQ(lines, 2u) << narrow(all);  // w_main.srw and d_list.srr, not the compiled d_list.rpo
  EXPECT_NE(all.find(u"d_list\t"), std::u16string::npos);
  EXPECT_EQ(all.find(u"d_list\t", 1) == 0 || all.find(u"\nd_list\t") != std::u16string::npos, true);
  // name, date and time, comment, then the line end.
  const std::u16string first = all.substr(0, all.find(u'\n'));
  EXPECT_EQ(std::count(first.begin(), first.end(), u'\t'), 3) << narrow(first);
  EXPECT_EQ(first.back(), u'\t');
  call(fnLibraryDirectoryEx, {str(u"C:\\one.kvl"), i16(10)});
  const std::u16string windows = text();
  EXPECT_EQ(narrow(windows.substr(0, 7)), "w_main\t");
  EXPECT_EQ(narrow(windows.substr(windows.size() - 8)), "\tWindow\n");
  call(fnLibraryDirectory, {str(u"C:\\none.kvl"), i16(0)});
  EXPECT_EQ(text(), u"");
  call(fnGetKVLBinaryType, {str(u"C:\\one.kvl")});
  EXPECT_EQ(int_value(), 0);
  call(fnGetKVLBinaryType, {str(u"C:\\none.kvl")});
  EXPECT_EQ(int_value(), -1);

  call(fnLibraryDelete, {str(u"C:\\one.kvl"), str(u"d_list"), i16(1)});
  EXPECT_EQ(int_value(), 1);
  call(fnLibraryDelete, {str(u"C:\\one.kvl"), str(u"d_list"), i16(1)});
  EXPECT_EQ(int_value(), -1);
  call(fnLibraryDelete, {str(u"C:\\one.kvl")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_FALSE(drive.exists("one.kvl"));
  call(fnLibraryDelete, {str(u"C:\\one.kvl")});
  EXPECT_EQ(int_value(), -1);
  // Imports: a name with a blank is refused with its reason; only Rowpane
  // objects are imported, and without the engine's compiler none is.
  call(fnLibraryImport, {str(u"C:\\one.kvl"), str(u"d x"), i16(0), str(u"syntax"), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[4])), u"Invalid entry name");
  call(fnLibraryImport, {str(u"C:\\one.kvl"), str(u"d_x"), i16(3), str(u"syntax"), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[4])), u"");
  // The import binds the engine first; one that cannot be loaded leaves it
  // without a compiler.
  kvp::dl::set_library_double(u"kvpane.dll", std::string("/nonexistent/libkvpane.so"));
  call(fnLibraryImport, {str(u"C:\\one.kvl"), str(u"d_x"), i16(0), str(u"syntax"), str(u"old")});
  kvp::dl::set_library_double(u"kvpane.dll", std::nullopt);
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(&args_[4])), u"The report engine's compiler is not available");
  call(fnLibraryExport, {str(u"x"), null(OT_STRING), i16(1)});
  EXPECT_TRUE(is_null());
}

// The engine's side of an import, recorded.
struct ImportRecord {
  std::u16string compiled, savedLibrary, savedEntry, error;
  int frees = 0;
  std::int32_t saveAnswer = 1;
};
ImportRecord* importRecord = nullptr;

class LibraryImports : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    importRecord = &record_;
    previous_ = kvvm::sysfunc::set_import_engine(
        {[](ob_this*, const char16_t* syntax, std::u16string* errors) -> void* {
           importRecord->compiled = syntax;
           if (!importRecord->error.empty()) {
             *errors = importRecord->error;
             return nullptr;
           }
           return importRecord;
         },
         [](void* compiled, const char16_t* library, const char16_t* entry) {
           EXPECT_EQ(compiled, importRecord);
           importRecord->savedLibrary = library;
           importRecord->savedEntry = entry;
           return importRecord->saveAnswer;
         },
         [](void*) { ++importRecord->frees; }});
  }
  void TearDown() override {
    kvvm::sysfunc::set_import_engine(previous_);
    importRecord = nullptr;
    SysFuncTest::TearDown();
  }
  std::u16string errors_text() const { return ot_ptr<const char16_t>(&args_[4]); }

  kvp::testing::ScratchDrive drive_;
  ImportRecord record_;
  kvvm::sysfunc::ImportEngine previous_;
};

// The definition is compiled, its source stored as ".srr" with the
// comments, and the compiled object saved as ".rpo"; a compiler error goes
// to errors and nothing is written.
TEST_F(LibraryImports, CompiledDefinitionsAreStoredWithTheirSource) {
  call(fnLibraryCreate, {str(u"C:\\imp.kvl")});
  ASSERT_EQ(int_value(), 1);
  const std::u16string syntax = u"release 12;\r\ntable(column=(type=char(10) name=a dbname=\"a\"))";
  call(fnLibraryImport,
       {str(u"C:\\imp.kvl"), str(u"d_new"), i16(0), str(syntax.c_str()), str(u"old"), str(u"made by import")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(errors_text(), u"");
  EXPECT_EQ(record_.compiled, syntax);
  EXPECT_EQ(record_.savedLibrary, u"C:\\imp.kvl");
  EXPECT_EQ(record_.savedEntry, u"d_new.rpo");
  EXPECT_EQ(record_.frees, 1);
  call(fnLibraryExport, {str(u"C:\\imp.kvl"), str(u"d_new"), i16(1)});
  EXPECT_EQ(text(), syntax);
  call(fnLibraryDirectory, {str(u"C:\\imp.kvl"), i16(2)});
  EXPECT_NE(text().find(u"\tmade by import\t\n"), std::u16string::npos) << narrow(text());

  record_ = {};
  record_.error = u"Line 1 Column 3: incorrect syntax.";
  call(fnLibraryImport, {str(u"C:\\imp.kvl"), str(u"d_bad"), i16(0), str(u"tabel("), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(errors_text(), record_.error);
  EXPECT_EQ(record_.frees, 0);
  call(fnLibraryExport, {str(u"C:\\imp.kvl"), str(u"d_bad"), i16(1)});
  EXPECT_EQ(text(), u"");

  // A library that does not open: compiled, not saved, freed, -1.
  record_ = {};
  call(fnLibraryImport, {str(u"C:\\missing.kvl"), str(u"d_new"), i16(0), str(syntax.c_str()), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(record_.savedEntry, u"");
  EXPECT_EQ(record_.frees, 1);
  // The engine refusing to save.
  record_ = {};
  record_.saveAnswer = -1;
  call(fnLibraryImport, {str(u"C:\\imp.kvl"), str(u"d_two"), i16(0), str(syntax.c_str()), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(record_.frees, 1);
}

// Libraries in the 8-bit format are listed by the outside manager, loaded
// for each listing: its records give the same lines as the shared manager's.
class AnsiLibraries : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    kvp::dl::set_library_double(u"kvmgr120.dll", KV_KVMGR_STANDIN);
    standin_ = kvp::dl::load_library(u"kvmgr120.dll");  // kept loaded to read its record
    ASSERT_NE(standin_, nullptr);
    log_ = reinterpret_cast<const char* (*)()>(kvp::dl::get_proc_address(standin_, "kvmgr_standin_log"));
    clear_ = reinterpret_cast<void (*)()>(kvp::dl::get_proc_address(standin_, "kvmgr_standin_clear"));
    ASSERT_TRUE(log_ && clear_);
  }
  void TearDown() override {
    kvp::dl::free_library(standin_);
    kvp::dl::set_library_double(u"kvmgr120.dll", std::nullopt);
    SysFuncTest::TearDown();
  }
  // A library written by the builder, then made 8-bit (the product name in
  // 8-bit characters) under the second name.
  void build(const char16_t* unicode, const char16_t* eightBit) {
    std::string error;
    auto writer = kvbuild::LibraryWriter::open(unicode, &error);
    ASSERT_TRUE(writer) << error;
    const kvbuild::Bytes text{'a', 0, 'b', 0};
    for (const auto& [name, comment] : manifest_) ASSERT_EQ(writer->write_entry(name, text, comment), 0);
    writer.reset();
    ASSERT_TRUE(kvp::file::copy_file(unicode, eightBit, false));
    kvp::HFILE f = kvp::file::create_file(eightBit, kvp::GENERIC_READ | kvp::GENERIC_WRITE, 0, kvp::OPEN_EXISTING,
                                          kvp::FILE_ATTRIBUTE_NORMAL);
    std::uint32_t done = 0;
    ASSERT_EQ(kvp::file::set_file_pointer(f, 4, 0), 4);
    ASSERT_TRUE(kvp::file::write_file(f, "Kyvanestrand\0", 14, &done));
    kvp::file::close_handle(f);
  }
  // The names of a listing's lines, and their comments.
  static std::vector<std::pair<std::u16string, std::u16string>> lines(const std::u16string& listing) {
    std::vector<std::pair<std::u16string, std::u16string>> out;
    std::size_t at = 0;
    while (at < listing.size()) {
      const std::size_t end = listing.find(u'\n', at);
      const std::u16string line = listing.substr(at, end - at);
      const std::size_t t1 = line.find(u'\t'), t2 = line.find(u'\t', t1 + 1), t3 = line.find(u'\t', t2 + 1);
      out.emplace_back(line.substr(0, t1), line.substr(t2 + 1, t3 - t2 - 1));
      at = end + 1;
    }
    return out;
  }

  kvp::testing::ScratchDrive drive_;
  kvp::HMODULE standin_ = nullptr;
  const char* (*log_)() = nullptr;
  void (*clear_)() = nullptr;
  std::vector<std::pair<std::u16string, const char16_t*>> manifest_{
      {u"w_main.srw", u"the main window"}, {u"d_list.srr", u"rows\tand\r\nmore"}, {u"d_list.rpo", u""},
      {u"f_calc.srf", u""}, {u"notes", u"no dot"}};
};

TEST_F(AnsiLibraries, ListedThroughTheOutsideManagerLikeTheBuildersEntries) {
  build(u"C:\\new.kvl", u"C:\\old.kvl");
  call(fnGetKVLBinaryType, {str(u"C:\\old.kvl")});
  ASSERT_EQ(int_value(), 1);
  call(fnLibraryDirectory, {str(u"C:\\new.kvl"), i16(0)});
  const std::u16string unicode = text();
  clear_();
  call(fnLibraryDirectory, {str(u"C:\\old.kvl"), i16(0)});
  EXPECT_EQ(text(), unicode);
  EXPECT_EQ(std::string(log_()), "factory 9;open C:\\old.kvl 1;list .*;close;release;");
  // The lines are the builder's source entries in the library's order,
  // each with its comment made one line.
  const std::optional<std::vector<std::u16string>> order = kvbuild::list_library(u"C:\\new.kvl");
  ASSERT_TRUE(order);
  std::vector<std::pair<std::u16string, std::u16string>> expected;
  for (const std::u16string& entry : *order) {
    if (entry.find(u".sr") == std::u16string::npos) continue;
    for (const auto& [name, comment] : manifest_)
      if (name == entry) {
        std::u16string flat = comment;
        for (char16_t& c : flat) c = c == u'\t' || c == u'\r' || c == u'\n' ? u' ' : c;
        expected.emplace_back(entry.substr(0, entry.find(u'.')), flat);
      }
  }
  EXPECT_EQ(lines(text()), expected);

  clear_();
  call(fnListAnsiLibraryEntries, {str(u"C:\\old.kvl"), i16(10)});
  EXPECT_EQ(lines(text()), (std::vector<std::pair<std::u16string, std::u16string>>{{u"w_main", u"the main window"}}));
  EXPECT_EQ(std::string(log_()), "factory 9;open C:\\old.kvl 1;list .+\\.srw$;close;release;");
  // The outside manager opens no Unicode library, and none that is missing.
  call(fnListAnsiLibraryEntries, {str(u"C:\\new.kvl"), i16(0)});
  EXPECT_EQ(text(), u"");
  call(fnListAnsiLibraryEntries, {str(u"C:\\none.kvl"), i16(0)});
  EXPECT_EQ(text(), u"");
  // Without the outside manager, nothing is listed.
  kvp::dl::set_library_double(u"kvmgr120.dll", std::string("/nonexistent/libkvmgr120.so"));
  call(fnLibraryDirectory, {str(u"C:\\old.kvl"), i16(0)});
  EXPECT_EQ(text(), u"");
  EXPECT_FALSE(drive_.exists("old.kvl.wide"));
}

}  // namespace
