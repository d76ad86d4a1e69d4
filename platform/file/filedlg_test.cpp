/*
 * Runs the open and save file dialogs without a window. A responder set by the test stands in for
 * the user and gets a record of each request; its answer decides what is written back to the
 * OpenFileName. The tests check the recorded request, the single-path result and the
 * multiple-choice list. The responder and the log are shared state, so the fixture empties the log
 * before each test and removes the responder after it.
 */
#include "platform/file/filedlg.h"

#include <gtest/gtest.h>

namespace {

using namespace kvp;

struct Dialog {
  char16_t file[64] = u"start.txt";
  char16_t title[16] = {};
  OpenFileName ofn{};
  Dialog(std::uint32_t flags) {
    // Name and pattern pairs separated by nulls; the written last null and the literal's own
    // together end the list.
    ofn.filter = u"Text\0*.txt\0All\0*.*\0";
    ofn.filter_index = 1;
    ofn.file = file;
    ofn.max_file = 64;
    ofn.file_title = title;
    ofn.max_file_title = 16;
    ofn.title = u"Pick";
    ofn.initial_dir = u"C:\\data";
    ofn.flags = flags;
  }
};

class FileDialogs : public ::testing::Test {
 protected:
  void SetUp() override { dlg::clear_file_dialog_log(); }
  void TearDown() override { dlg::set_file_dialog_responder({}); }
};

TEST_F(FileDialogs, WithoutResponderTheDialogIsCancelledAndRecorded) {
  Dialog d(OFN_FILEMUSTEXIST);
  EXPECT_EQ(dlg::get_open_file_name(&d.ofn), 0);
  EXPECT_EQ(dlg::extended_error(), 0u);
  auto log = dlg::file_dialog_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].kind, dlg::FileDialogKind::open);
  EXPECT_EQ(log[0].title, u"Pick");
  EXPECT_EQ(log[0].initial_dir, u"C:\\data");
  EXPECT_EQ(log[0].initial_file, u"start.txt");
  EXPECT_EQ(log[0].filter, (std::vector<std::u16string>{u"Text", u"*.txt", u"All", u"*.*"}));
  EXPECT_EQ(std::u16string(d.file), u"start.txt");
}

TEST_F(FileDialogs, OneChoiceFillsPathOffsetsAndTitle) {
  dlg::set_file_dialog_responder([](const dlg::FileDialogRecord& r) {
    EXPECT_EQ(r.kind, dlg::FileDialogKind::save);
    return dlg::FileDialogAnswer{true, {u"C:\\data\\report.csv"}, 2};
  });
  Dialog d(OFN_OVERWRITEPROMPT);
  EXPECT_EQ(dlg::get_save_file_name(&d.ofn), 1);
  EXPECT_EQ(std::u16string(d.file), u"C:\\data\\report.csv");
  // "C:\data\" takes 8 characters, so the name starts at 8; "report." takes 7 more, which puts the
  // extension at 15.
  EXPECT_EQ(d.ofn.file_offset, 8);
  EXPECT_EQ(d.ofn.file_extension, 15);
  EXPECT_EQ(std::u16string(d.title), u"report.csv");
  EXPECT_EQ(d.ofn.filter_index, 2u);
}

TEST_F(FileDialogs, SeveralChoicesAreFolderThenNames) {
  dlg::set_file_dialog_responder([](const dlg::FileDialogRecord&) {
    return dlg::FileDialogAnswer{true, {u"C:\\d\\a.txt", u"C:\\d\\b.txt"}, 0};
  });
  Dialog d(OFN_ALLOWMULTISELECT | OFN_EXPLORER);
  ASSERT_EQ(dlg::get_open_file_name(&d.ofn), 1);
  // Folder and null take 5 characters, each name and null 6, the closing null 1: 5 + 6 + 6 + 1 =
  // 18.
  EXPECT_EQ(std::u16string(d.file, 18), std::u16string(u"C:\\d\0a.txt\0b.txt\0\0", 18));
  EXPECT_EQ(d.ofn.file_offset, 5);

  // In a buffer too small the dialog fails and tells the size it needs.
  Dialog small(OFN_ALLOWMULTISELECT | OFN_EXPLORER);
  small.ofn.max_file = 10;
  EXPECT_EQ(dlg::get_open_file_name(&small.ofn), 0);
  EXPECT_EQ(dlg::extended_error(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(small.file[0], 18);
}

}  // namespace
