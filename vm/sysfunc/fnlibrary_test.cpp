// The library list functions: only while an application runs from its
// executable, names split at commas without blanks, the executable first.
#include "vm/sysfunc/fnlibrary.h"

#include <gtest/gtest.h>

#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obloader.h"
#include "vm/objmgr/obvalue.h"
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

}  // namespace
