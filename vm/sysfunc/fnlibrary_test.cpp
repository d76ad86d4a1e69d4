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
  call(fnLibraryImport, {str(u"C:\\one.kvl"), str(u"d_x"), i16(0), str(u"syntax"), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_NE(std::u16string(ot_ptr<const char16_t>(&args_[4])), u"");
  call(fnLibraryExport, {str(u"x"), null(OT_STRING), i16(1)});
  EXPECT_TRUE(is_null());
}

}  // namespace
