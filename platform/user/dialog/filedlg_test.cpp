#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/file/filedlg.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/testing/testing.h"

namespace kvp::usr {
namespace {

namespace fs = std::filesystem;

HMODULE self() {
  static int anchor;
  return kernel::module_of(&anchor);
}

struct HookLog {
  std::vector<std::uint32_t> codes;
  std::intptr_t custData = 0;
  std::uint32_t typeAtFileOk = 0;
  std::u16string fileAtFileOk;
  bool encodingBox = false;
};
HookLog g_hook;

// A hook in the manner of the save-as dialog's: it fills its own box and
// hears the notifications.
std::intptr_t save_hook(HWND dlg, std::uint32_t msg, std::uintptr_t, std::intptr_t lp) {
  if (msg == WM_INITDIALOG) {
    g_hook.custData = reinterpret_cast<OpenFileName*>(lp)->cust_data;
    HWND box = get_dlg_item(dlg, 111);
    g_hook.encodingBox = box != nullptr && get_dlg_item(get_parent(dlg), kFileTypeBoxId) != nullptr;
    for (const char16_t* e : {u"ANSI/DBCS", u"UTF8"}) send_message(box, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e));
    return 0;
  }
  if (msg == WM_NOTIFY) {
    auto* n = reinterpret_cast<OfNotify*>(lp);
    g_hook.codes.push_back(n->code);
    if (n->code == CDN_FILEOK) {
      g_hook.typeAtFileOk = n->lpOFN->filter_index;
      g_hook.fileAtFileOk = n->lpOFN->file;
    }
    return 1;  // no message result: the name is not refused
  }
  return 0;
}

class FileDialogTest : public kvp::testing::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    g_hook = HookLog{};
    dir_ = fs::temp_directory_path() / ("kvfiledlg-" + std::to_string(kernel::current_process_id()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    dlg::set_file_dialog_responder({});
    fs::remove_all(dir_);
    WindowTest::TearDown();
  }
  std::int32_t save(std::u16string* out) {
    std::vector<char16_t> file(260, 0);
    OpenFileName ofn{};
    ofn.filter = u"Text\0*.txt\0CSV\0*.csv\0";
    ofn.filter_index = 1;
    ofn.file = file.data();
    ofn.max_file = static_cast<std::uint32_t>(file.size());
    ofn.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_EXPLORER;
    ofn.def_ext = u"*.*";
    ofn.instance = self();
    ofn.cust_data = 4242;
    ofn.hook = save_hook;
    ofn.template_name = reinterpret_cast<const char16_t*>(20);
    std::int32_t r = dlg::get_save_file_name(&ofn);
    *out = file.data();
    type_ = ofn.filter_index;
    return r;
  }
  fs::path dir_;
  std::uint32_t type_ = 0;
};

TEST_F(FileDialogTest, HookedSaveDialogGetsTheNotificationsAndTheTypesExtension) {
  std::u16string folder = text::from_utf8(dir_.string());
  dlg::set_file_dialog_responder([&](const dlg::FileDialogRecord&) {
    dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {folder + u"/report"};
    a.filter_index = 2;  // CSV
    return a;
  });
  std::u16string chosen;
  ASSERT_EQ(save(&chosen), 1);
  EXPECT_EQ(chosen, folder + u"/report.csv");
  EXPECT_EQ(type_, 2u);
  EXPECT_EQ(g_hook.custData, 4242);
  EXPECT_TRUE(g_hook.encodingBox);
  EXPECT_EQ(g_hook.codes, (std::vector<std::uint32_t>{CDN_INITDONE, CDN_TYPECHANGE, CDN_FILEOK}));
  EXPECT_EQ(g_hook.typeAtFileOk, 2u);
  EXPECT_EQ(g_hook.fileAtFileOk, folder + u"/report.csv");
  EXPECT_EQ(dlg::extended_error(), 0u);

  // An existing file asks through a message box; No keeps the dialog, which
  // then nobody answers.
  std::ofstream(dir_ / "report.csv") << "x";
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    g_hook = HookLog{};
    clear_message_box_log();
    set_message_box_responder([answer](const MessageBoxRecord&) { return answer; });
    EXPECT_EQ(save(&chosen), answer == IDYES ? 1 : 0);
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].text, u"report.csv already exists.\nDo you want to replace it?");
  }

  // Cancel: 0 and no extended error.
  dlg::set_file_dialog_responder({});
  EXPECT_EQ(save(&chosen), 0);
  EXPECT_EQ(dlg::extended_error(), 0u);
}

TEST_F(FileDialogTest, RealOpenDialogWithSeveralFilesAndASmallBuffer) {
  dlg::set_real_file_dialogs(true);
  std::u16string folder = text::from_utf8(dir_.string());
  dlg::set_file_dialog_responder([&](const dlg::FileDialogRecord&) {
    dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {folder + u"/a.txt", folder + u"/b.txt"};
    return a;
  });
  for (std::uint32_t size : {260u, 8u}) {
    SCOPED_TRACE(size);
    std::vector<char16_t> file(size, 0);
    OpenFileName ofn{};
    ofn.filter = u"Text\0*.txt\0";
    ofn.file = file.data();
    ofn.max_file = size;
    ofn.flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    std::int32_t r = dlg::get_open_file_name(&ofn);
    if (size == 260) {
      ASSERT_EQ(r, 1);
      EXPECT_EQ(std::u16string(file.data()), folder);
      EXPECT_EQ(std::u16string(file.data() + ofn.file_offset), u"a.txt");
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(dlg::extended_error(), FNERR_BUFFERTOOSMALL);
    }
  }
  dlg::set_real_file_dialogs(false);
}

}  // namespace
}  // namespace kvp::usr
