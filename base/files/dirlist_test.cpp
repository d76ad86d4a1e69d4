#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/files/dialog_controls.h"
#include "base/files/osfile.h"
#include "platform/file/scratch_drive.h"

namespace {

using namespace kvshared::files;
using kvp::testing::ScratchDrive;

// Records every message as "id:message:text".
class Recorder final : public DialogControls {
 public:
  std::vector<std::string> sent;
  std::intptr_t send(kvp::HWND, std::int32_t id, std::uint32_t message, std::uintptr_t,
                     std::u16string_view text) override {
    const char* name = message == WM_SETTEXT        ? "text"
                       : message == LB_RESETCONTENT ? "lb-reset"
                       : message == LB_ADDSTRING    ? "lb-add"
                       : message == CB_RESETCONTENT ? "cb-reset"
                       : message == CB_ADDSTRING    ? "cb-add"
                                                    : "?";
    sent.push_back(std::to_string(id) + ":" + name + ":" + kvp::text::to_utf8(text));
    return 0;
  }
};

class DirList : public ::testing::Test {
 protected:
  void SetUp() override {
    old = set_dialog_controls(&rec);
    c.put("data/a.txt");
    c.put("data/B.TXT");
    c.put("data/c.dat");
    c.put("data/.h.txt");
    c.put("data/ro.txt");
    c.mkdir("data/sub");
    c.mkdir("data/.hid");
    c.mkdir("empty");
    kvp::file::set_file_attributes(u"C:\\data\\ro.txt", kvp::FILE_ATTRIBUTE_READONLY);
  }
  void TearDown() override { set_dialog_controls(old); }
  ScratchDrive c;
  Recorder rec;
  DialogControls* old = nullptr;
};

TEST_F(DirList, FilesThenFoldersThenDrives) {
  char16_t spec[260] = u"C:\\data\\*.txt";
  ASSERT_EQ(osDlgDirList(nullptr, spec, 10, 11, DDL_DIRECTORY | DDL_DRIVES), 1);
  EXPECT_EQ(std::u16string(spec), u"*.txt");
  EXPECT_EQ(kvp::file::current_directory(), u"C:\\data");
  // Drives make the listing exclusive: no files of the attributes not asked for.
  EXPECT_EQ(rec.sent, (std::vector<std::string>{"11:text:C:\\data", "10:lb-reset:", "10:lb-add:[..]",
                                                "10:lb-add:[sub]", "10:lb-add:[-c-]"}));
  rec.sent.clear();
  char16_t again[260] = u"C:\\data\\*.txt";
  ASSERT_EQ(osDlgDirList(nullptr, again, 10, 0, DDL_DIRECTORY), 1);
  EXPECT_EQ(rec.sent, (std::vector<std::string>{"10:lb-reset:", "10:lb-add:a.txt", "10:lb-add:B.TXT",
                                                "10:lb-add:ro.txt", "10:lb-add:[..]", "10:lb-add:[sub]"}));
}

TEST_F(DirList, AttributeTests) {
  struct Case {
    std::uint32_t type;
    std::vector<std::string> added;
  } cases[] = {
      {DDL_READWRITE, {"a.txt", "B.TXT", "ro.txt"}},
      {DDL_HIDDEN, {".h.txt", "a.txt", "B.TXT", "ro.txt"}},
      {DDL_EXCLUSIVE | DDL_READONLY, {"ro.txt"}},
      {DDL_EXCLUSIVE | DDL_DIRECTORY | DDL_HIDDEN, {".h.txt", "[..]", "[.hid]", "[sub]"}},
      {DDL_DRIVES, {"[-c-]"}},  // exactly the drives: no files
  };
  for (const auto& k : cases) {
    rec.sent.clear();
    char16_t spec[260] = u"C:\\data\\*.txt";
    ASSERT_EQ(osDlgDirListComboBox(nullptr, spec, 5, 0, k.type), 1);
    std::vector<std::string> added;
    for (const auto& s : rec.sent) {
      if (s.rfind("5:cb-add:", 0) == 0) added.push_back(s.substr(9));
    }
    EXPECT_EQ(added, k.added) << k.type;
    EXPECT_EQ(rec.sent.front(), "5:cb-reset:");
  }
}

TEST_F(DirList, SpecificationsAndExistence) {
  // A folder alone lists everything in it; no list control sends nothing.
  char16_t spec[260] = u"C:\\DATA";
  ASSERT_EQ(osDlgDirList(nullptr, spec, 0, 0, 0), 1);
  EXPECT_EQ(std::u16string(spec), u"*.*");
  EXPECT_TRUE(rec.sent.empty());

  char16_t missing[260] = u"C:\\none\\*.txt";
  EXPECT_EQ(osDlgDirList(nullptr, missing, 1, 2, 0), 0);

  struct Case {
    const char16_t* spec;
    std::uint32_t type;
    std::int32_t exists;
  } cases[] = {
      {u"C:\\data\\*.txt", 0, 1},
      {u"C:\\data\\*.zip", 0, 0},
      {u"C:\\data\\*.zip", DDL_DIRECTORY, 1},   // sub
      {u"C:\\empty\\*.*", DDL_DIRECTORY, 0},    // only ".."
      {u"C:\\empty\\*.*", DDL_DRIVES, 1},
      {u"C:\\data\\.h*", 0, 0},                 // hidden, not asked for
  };
  for (const auto& k : cases) {
    char16_t s[260];
    std::u16string(k.spec).copy(s, 259);
    s[std::u16string(k.spec).size()] = 0;
    EXPECT_EQ(osDlgDirListExists(nullptr, s, k.type), k.exists) << kvp::text::to_utf8(k.spec) << " " << k.type;
  }
}

}  // namespace
