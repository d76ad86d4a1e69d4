#include "tools/libbuilder/library.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/file/scratch_drive.h"
#include "tools/libbuilder/test_support.h"
#include "tools/libbuilder/typedef_group.h"

namespace kvbuild {
namespace {

std::vector<std::u16string> sorted(std::vector<std::u16string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(LibraryWriter, LibraryListsExactlyTheEntriesWritten) {
  kvp::testing::ScratchDrive drive;
  const std::u16string path = drive.root() + u"app.kvd";

  Group app;
  app.name = u"app";
  app.object_type = kObjApplication;
  Class& c = app.add_class(u"app", u"application");
  c.source = u"global type app from application\r\nend type";
  Routine open;
  open.name = u"open";
  open.event = true;
  open.script = u"event open;end event";
  open.assembly = "SM_RETURN";
  c.routines.push_back(open);
  ClassProperties props;
  props.class_name = u"app";
  props.set.pairs = {{u"k", u"v"}};
  app.properties.push_back(props);

  std::string error;
  auto built_app = build_group(app, {}, &error);
  ASSERT_TRUE(built_app) << error;
  auto built_typedef = build_group(system_type_group(), {}, &error);
  ASSERT_TRUE(built_typedef) << error;
  ExeEntry exe;
  exe.application = u"app.apl";
  exe.groups = {u"_typedef.grp", u"app.apl"};
  {
    auto lib = LibraryWriter::open(path, &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->write_group(*built_app), 0);
    EXPECT_EQ(lib->write_group(*built_typedef), 0);
    EXPECT_EQ(lib->write_exe(exe), 0);
  }
  auto names = list_library(path);
  ASSERT_TRUE(names);
  EXPECT_EQ(sorted(*names), (std::vector<std::u16string>{u"_typedef.grp", u"app.apl", u"app.prp", u"app.sra",
                                                          u"ob.exe"}));
  EXPECT_EQ(read_library_entry(path, u"app.apl"), built_app->compiled);
  EXPECT_EQ(read_library_entry(path, u"app.sra"), built_app->source);
  EXPECT_EQ(read_library_entry(path, u"app.prp"), built_app->properties);
  EXPECT_EQ(read_library_entry(path, u"ob.exe"), build_exe_entry(exe));

  // Writing the group again without properties removes its property entry.
  app.properties.clear();
  built_app = build_group(app, {}, &error);
  ASSERT_TRUE(built_app) << error;
  {
    auto lib = LibraryWriter::open(path, &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_EQ(lib->write_group(*built_app), 0);
  }
  names = list_library(path);
  ASSERT_TRUE(names);
  EXPECT_EQ(sorted(*names), (std::vector<std::u16string>{u"_typedef.grp", u"app.apl", u"app.sra", u"ob.exe"}));
  EXPECT_FALSE(read_library_entry(path, u"missing.fun"));
  EXPECT_FALSE(list_library(drive.root() + u"none.kvd"));
}

TEST(DamageHooks, PatchTruncateAndClearTheMarker) {
  Bytes entry = testing::fixture("empty_function.hex");
  std::size_t size = entry.size();
  EXPECT_TRUE(clear_format_marker(entry));
  EXPECT_EQ(get_u16(entry, 6), 0);
  EXPECT_TRUE(patch_long(entry, 0, 0x00030011));
  EXPECT_EQ(get_u32(entry, 0), 0x00030011u);
  EXPECT_TRUE(patch_word(entry, size - 2, 0xFFFF));
  EXPECT_FALSE(patch_word(entry, size - 1, 0));
  EXPECT_FALSE(patch_long(entry, size, 0));
  truncate_entry(entry, 10);
  EXPECT_EQ(entry.size(), 10u);
  truncate_entry(entry, 20);
  EXPECT_EQ(entry.size(), 10u);
}

}  // namespace
}  // namespace kvbuild
