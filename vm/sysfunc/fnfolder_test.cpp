// The folder functions, the folder browser and the file dialogs, answered by
// the platform's recording responders.
#include "vm/sysfunc/fnfolder.h"

#include <gtest/gtest.h>

#include "platform/file/filedlg.h"
#include "platform/file/scratch_drive.h"
#include "platform/shell/shell.h"
#include "vm/sysfunc/fn_testing.h"
#include "vm/values/otarray.h"
#include "vm/window/fntask.h"

namespace {

using fntest::narrow;
namespace file = kvp::file;
namespace dlg = kvp::dlg;
namespace shell = kvp::shell;

// Runs the handlers against recorded dialogs. Logs and responders belong to the platform layer and
// not to the fixture, so the logs are emptied before each test and the responders removed after
// it; otherwise one test's answers would reach the next.
class Folders : public fntest::SysFuncTest {
 protected:
  void SetUp() override {
    SysFuncTest::SetUp();
    dlg::clear_file_dialog_log();
    shell::clear_folder_browser_log();
  }
  void TearDown() override {
    dlg::set_file_dialog_responder({});
    shell::set_folder_responder({});
    SysFuncTest::TearDown();
  }
  // Reads an argument after the call, which shows what the handler stored in a reference variable.
  // Counting starts at 0, so 1 is the pathname of the file dialogs.
  std::u16string text_arg(std::size_t i) const { return ot_ptr<const char16_t>(&args_[i]); }
  // The platform's dialog may join folder and name with "/".
  static std::u16string windows(std::u16string path) {
    for (char16_t& c : path)
      if (c == u'/') c = u'\\';
    return path;
  }

  kvp::testing::ScratchDrive drive_;
};

TEST_F(Folders, FolderFunctions) {
  // The file inside makes the folder non-empty, so that removing it fails below.
  drive_.put("full/file.txt", "x");
  drive_.put("plain.txt", "x");
  // The cases run in order and build on each other: "made" is created, removed, and then cannot be
  // removed again. The change to "full" succeeds and the one after it fails, so "full" must still
  // be the current folder afterwards.
  struct Case {
    fntest::Handler h;
    const char16_t* path;
    std::int32_t want;
  } cases[] = {{fnCreateDirectory, u"made", 1},          {fnCreateDirectory, u"no\\parent", -1},
               {fnRemoveDirectory, u"full", -1},         {fnRemoveDirectory, u"made", 1},
               {fnRemoveDirectory, u"made", -1},         {fnChangeDirectory, u"full", 1},
               {fnChangeDirectory, u"C:\\missing", -1}};
  for (const Case& c : cases) {
    call(c.h, {str(c.path)});
    EXPECT_EQ(int_value(), c.want) << narrow(c.path);
  }
  call(fnGetCurrentDirectory, {});
  EXPECT_EQ(text(), drive_.root() + u"full");
  // Relative to the current folder: one step up from "full" and back into it.
  call(fnDirectoryExists, {str(u"..\\full")});
  EXPECT_EQ(result_.node.value, 1u);
  call(fnDirectoryExists, {str(u"file.txt")});  // a file is no folder
  EXPECT_EQ(result_.node.value, 0u);
  call(fnCreateDirectory, {null(OT_STRING)});
  EXPECT_TRUE(is_null());

  // A current folder longer than 259 characters comes whole.
  std::string deep = "full";
  // Six parts of 51 characters after "full" make 310, past the 259 limit even before the root is
  // added.
  for (int i = 0; i < 6; ++i) deep += "/" + std::string(50, static_cast<char>('a' + i));
  drive_.mkdir("full");
  std::string made = "full";
  for (int i = 0; i < 6; ++i) {
    made += "/" + std::string(50, static_cast<char>('a' + i));
    // Made one level at a time, so each folder's parent is there before it.
    drive_.mkdir(made);
  }
  std::u16string windows = drive_.root() + std::u16string(deep.begin(), deep.end());
  for (char16_t& c : windows)
    if (c == u'/') c = u'\\';
  // Set through the platform and not through fnChangeDirectory, so that only the reading of a long
  // path is tested.
  ASSERT_TRUE(file::set_current_directory(windows));
  call(fnGetCurrentDirectory, {});
  EXPECT_GT(text().size(), 259u);
  EXPECT_EQ(narrow(text()), narrow(windows));
}

TEST_F(Folders, GetFolderStartsAtTheVariableAndKeepsItWhenCancelled) {
  FnTaskState task{};
  // Any value will do, as the test only checks that it arrives as the browser's owner.
  task.frameWindow = reinterpret_cast<kvp::HWND>(0x1234);
  s_->windowState = &task;
  // With no responder set the browser counts as cancelled. The leading spaces stay in the
  // variable, while the recorded selection comes without them.
  call(fnGetFolder, {str(u"Pick"), str(u"  C:\\start")});
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(text_arg(1), u"  C:\\start");
  const std::vector<shell::BrowseRecord> log = shell::folder_browser_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].title, u"Pick");
  EXPECT_EQ(log[0].selection, u"C:\\start");
  EXPECT_EQ(log[0].owner, task.frameWindow);
  // BIF_RETURNONLYFSDIRS is 1 and BIF_RETURNFSANCESTORS is 8.
  EXPECT_EQ(log[0].flags, 9u);

  shell::set_folder_responder([](const shell::BrowseRecord&) { return shell::BrowseAnswer{true, u"C:\\chosen"}; });
  call(fnGetFolder, {str(u"Pick"), str(u"")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(text_arg(1), u"C:\\chosen");
  // Chosen, but without a path: the old text must be replaced by an empty one, unlike after a
  // cancel.
  shell::set_folder_responder([](const shell::BrowseRecord&) { return shell::BrowseAnswer{true, std::nullopt}; });
  call(fnGetFolder, {str(u"Pick"), str(u"old")});
  EXPECT_EQ(int_value(), -1);
  EXPECT_EQ(text_arg(1), u"");
  // task lives on this function's stack, and the fixture still uses s_ in TearDown, so the pointer
  // must not outlast the test.
  s_->windowState = nullptr;
}

TEST_F(Folders, FileDialogsFillTheVariables) {
  for (const char* name : {"docs/one.txt", "docs/a.txt", "docs/b.txt", "docs/c.txt"}) drive_.put(name, "x");
  // One file.
  dlg::set_file_dialog_responder([](const dlg::FileDialogRecord&) {
    dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {u"C:\\docs\\one.txt"};
    return a;
  });
  // Five arguments, so the handler uses its default flags and the current folder.
  call(fnGetFileOpenName, {str(u"Open"), str(u""), str(u""), str(u"txt"), str(u"Text,*.txt,All,*.*")});
  EXPECT_EQ(int_value(), 1);
  EXPECT_EQ(windows(text_arg(1)), u"C:\\docs\\one.txt");
  EXPECT_EQ(text_arg(2), u"one.txt");
  std::vector<dlg::FileDialogRecord> log = dlg::file_dialog_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].filter, (std::vector<std::u16string>{u"Text", u"*.txt", u"All", u"*.*"}));
  // The mask leaves out the explorer flag, which lies above the low 16 bits.
  EXPECT_EQ(log[0].flags & 0xFFFFu, 0x1424u);
  EXPECT_EQ(log[0].title, u"Open");

  // Three files into a string array, in the dialog's order.
  dlg::set_file_dialog_responder([](const dlg::FileDialogRecord&) {
    dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {u"C:\\docs\\b.txt", u"C:\\docs\\a.txt", u"C:\\docs\\c.txt"};
    return a;
  });
  void* array = kvvm::ot::seams().array_create_dynamic(s_, 0x0D00, OT_STRING);
  // The array style on the third argument is what makes the handler ask for several files.
  OT_DATA_NODE names{ot_word(array), static_cast<std::uint16_t>(0x0D00 | OT_STYLE_ARRAY), OT_STRING};
  call(fnGetFileOpenName, {str(u"Open"), str(u""), names, str(u""), str(u"no comma")});
  EXPECT_EQ(int_value(), 1);
  // With several files the pathname holds only the folder; the names are in the array.
  EXPECT_EQ(text_arg(1), u"C:\\docs");
  void* got = ot_ptr<void>(&args_[2]);
  ASSERT_EQ(ot_array_num_items(s_, got), 3u);
  const char16_t* want[] = {u"b.txt", u"a.txt", u"c.txt"};
  for (std::uint32_t i = 0; i < 3; ++i)
    EXPECT_EQ(std::u16string(ot_ptr<const char16_t>(ot_array_index(s_, got, i))), want[i]);
  log = dlg::file_dialog_log();
  // "no comma" holds no pair, so the dialog got no filter at all.
  EXPECT_TRUE(log.back().filter.empty());
  // Multiple selection comes from the array alone, as this call passes no flags.
  EXPECT_NE(log.back().flags & 0x200u, 0u);

  // The save dialog starts with the first 255 characters of the pathname;
  // a flags argument of 0 rebuilds the set.
  dlg::set_file_dialog_responder({});
  const std::u16string longName(300, u'n');
  call(fnGetFileSaveName, {str(u"Save"), str(longName.c_str()), str(u""), str(u""), str(u""), str(u"C:\\"), ulng(0)});
  // No responder again, so the dialog is cancelled and the pathname keeps all 300 characters,
  // although the dialog saw only 255.
  EXPECT_EQ(int_value(), 0);
  EXPECT_EQ(text_arg(1), longName);
  log = dlg::file_dialog_log();
  EXPECT_EQ(log.back().initial_file, longName.substr(0, 255));
  EXPECT_EQ(log.back().initial_dir, u"C:\\");
  // Both bits belong to the default set, so their absence shows that a flags argument of 0 does
  // not fall back to it.
  EXPECT_EQ(log.back().flags & 0x4u, 0u);
  EXPECT_EQ(log.back().flags & 0x80000u, 0u);
  call(fnGetFileSaveName, {null(OT_STRING), str(u""), str(u"")});
  EXPECT_TRUE(is_null());
}

}  // namespace
