/*
 * Runs the open and save dialogs from the public calls down to real windows, with responders in
 * place of the user. A responder supplies paths and perhaps a type, the dialog enters them and
 * presses OK, and the hooks copy what they see into global logs that the tests compare afterwards.
 * The tests cover the child template with its notifications, several files with a buffer that is
 * too small, and a template that is the whole dialog. The templates are looked up by number in the
 * test's own module.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/file/filedlg.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/testing/testing.h"

namespace kvp::usr {
namespace {

namespace fs = std::filesystem;

// The address of a static variable lies inside this module, which is enough to find its handle for
// the template lookup.
HMODULE self() {
  static int anchor;
  return kernel::module_of(&anchor);
}

// Holds what the hook saw at the time of each message, since the record may have changed by the
// time the call returns.
struct HookLog {
  std::vector<std::uint32_t> codes;
  std::intptr_t custData = 0;
  std::uint32_t typeAtFileOk = 0;
  std::u16string fileAtFileOk;
  bool encodingBox = false;
};
// Global because the hook is a plain function and can't capture the test's state.
HookLog g_hook;

// A hook in the manner of the save-as dialog's: it fills its own box and
// hears the notifications.
std::intptr_t save_hook(HWND dlg, std::uint32_t msg, std::uintptr_t, std::intptr_t lp) {
  if (msg == WM_INITDIALOG) {
    g_hook.custData = reinterpret_cast<OpenFileName*>(lp)->cust_data;
    HWND box = get_dlg_item(dlg, 111);
    // True only if both halves are in place: box 111 comes from the caller's template, and the
    // type box is found in the parent, the main dialog.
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
    // The log outlives a single test, so old codes would otherwise mix with new ones.
    g_hook = HookLog{};
    dir_ = kvp::testing::make_scratch_folder("kvfiledlg-");
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    // The responders capture locals of the test body by reference, so they mustn't stay installed
    // after it.
    dlg::set_file_dialog_responder({});
    fs::remove_all(dir_);
    WindowTest::TearDown();
  }
  // Runs one save dialog with hook and template. The buffer starts as zeros, so the name box
  // begins empty, and both the name and the final type are handed back.
  std::int32_t save(std::u16string* out) {
    std::vector<char16_t> file(260, 0);
    OpenFileName ofn{};
    ofn.filter = u"Text\0*.txt\0CSV\0*.csv\0";
    ofn.filter_index = 1;
    ofn.file = file.data();
    ofn.max_file = static_cast<std::uint32_t>(file.size());
    ofn.flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_EXPLORER;
    // Has wildcards and so can't serve as an extension; the ".csv" the test expects has to come
    // from the chosen type.
    ofn.def_ext = u"*.*";
    ofn.instance = self();
    ofn.cust_data = 4242;
    ofn.hook = save_hook;
    // A small number in place of a name pointer is the Windows way to give a resource by its id,
    // here 20.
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
    // Differs from the initial 1, which is what makes the dialog report CDN_TYPECHANGE.
    a.filter_index = 2;  // CSV
    return a;
  });
  std::u16string chosen;
  ASSERT_EQ(save(&chosen), 1);
  EXPECT_EQ(chosen, folder + u"/report.csv");
  EXPECT_EQ(type_, 2u);
  EXPECT_EQ(g_hook.custData, 4242);
  EXPECT_TRUE(g_hook.encodingBox);
  // The order matters too: the start comes first, and the type changes before OK is handled.
  EXPECT_EQ(g_hook.codes, (std::vector<std::uint32_t>{CDN_INITDONE, CDN_TYPECHANGE, CDN_FILEOK}));
  EXPECT_EQ(g_hook.typeAtFileOk, 2u);
  // The extension is already there when the hook is asked, as the buffer is written before
  // CDN_FILEOK.
  EXPECT_EQ(g_hook.fileAtFileOk, folder + u"/report.csv");
  EXPECT_EQ(dlg::extended_error(), 0u);

  // An existing file asks through a message box; No keeps the dialog, which
  // then nobody answers.
  std::ofstream(dir_ / "report.csv") << "x";
  // The responder presses OK once per dialog. After No the dialog stays open with nobody to answer
  // it, and the run ends with 0.
  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer);
    g_hook = HookLog{};
    // Cleared in each round so that the count of 1 below belongs to this answer alone.
    clear_message_box_log();
    set_message_box_responder([answer](const MessageBoxRecord&) { return answer; });
    EXPECT_EQ(save(&chosen), answer == IDYES ? 1 : 0);
    ASSERT_EQ(message_box_log().size(), 1u);
    EXPECT_EQ(message_box_log()[0].text, u"report.csv already exists.\nDo you want to replace it?");
  }

  // Cancel: 0 and no extended error.
  dlg::set_file_dialog_responder({});
  // Without a responder the dialog presses its own Cancel.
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
  // The two names with their terminators take 12 characters even without the folder, so 8 can't
  // hold the answer while 260 is meant to.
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
      // With several files the buffer holds the folder, a null and then the names. Reading from
      // the start therefore stops after the folder, and file_offset leads to the first name.
      EXPECT_EQ(std::u16string(file.data()), folder);
      EXPECT_EQ(std::u16string(file.data() + ofn.file_offset), u"a.txt");
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_EQ(dlg::extended_error(), FNERR_BUFFERTOOSMALL);
    }
  }
  dlg::set_real_file_dialogs(false);
}

// Without the explorer style the caller's template is the whole dialog:
// the dialog fills its name box, folder text and lists, hides the
// read-only box and Help, and the hook hears every message first, with
// the dialog's user data its own.
struct ClassicLog {
  std::intptr_t custData = 0;
  std::u16string name, folder;
  std::vector<std::u16string> files;
  // Both start as true, so the test fails if the hook never ran to set them.
  bool readOnlyShown = true, helpShown = true;
  std::intptr_t userData = 0;
  bool heardOk = false;
};
ClassicLog g_classic;

std::intptr_t classic_hook(HWND dlg, std::uint32_t msg, std::uintptr_t wp, std::intptr_t lp) {
  if (msg == WM_INITDIALOG) {
    g_classic.custData = reinterpret_cast<OpenFileName*>(lp)->cust_data;
    // Puts a value of the hook's own in the dialog's user data. Reading it again at OK shows that
    // the dialog keeps its record elsewhere.
    set_window_long_ptr(dlg, DWLP_USER, 77);
    // The controls are read during WM_INITDIALOG, which checks that the dialog fills them before
    // the hook's start.
    g_classic.name = get_dlg_item_text(dlg, 1152);
    g_classic.folder = get_dlg_item_text(dlg, 1088);
    HWND files = get_dlg_item(dlg, 1120);
    const auto n = send_message(files, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      char16_t text[64] = {};
      send_message(files, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      g_classic.files.push_back(text);
    }
    g_classic.readOnlyShown = is_window_visible(get_dlg_item(dlg, 1040));
    g_classic.helpShown = is_window_visible(get_dlg_item(dlg, kHelpButtonId));
    return 1;
  }
  if (msg == WM_COMMAND && loword(wp) == IDOK) {
    g_classic.heardOk = true;
    g_classic.userData = get_window_long_ptr(dlg, DWLP_USER);
  }
  // Zero lets the dialog go on handling the message; a non-zero answer to OK would keep it from
  // closing.
  return 0;
}

TEST_F(FileDialogTest, AClassicTemplateIsTheWholeDialog) {
  // With the type "*.txt" chosen, the file list must show this file and leave out the next one.
  std::ofstream(dir_ / "kept.txt") << "x";
  std::ofstream(dir_ / "other.csv") << "x";
  const std::u16string folder = text::from_utf8(dir_.string());
  dlg::set_file_dialog_responder([&](const dlg::FileDialogRecord&) {
    dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {folder + u"/chosen"};
    return a;
  });
  std::vector<char16_t> file(260, 0);
  // One initial path sets both the folder and the name box. The file itself isn't created, as the
  // dialog just shows its name.
  const std::u16string initial = folder + u"/start.txt";
  std::copy(initial.begin(), initial.end(), file.begin());
  OpenFileName ofn{};
  ofn.filter = u"Text\0*.txt\0CSV\0*.csv\0";
  ofn.filter_index = 1;
  ofn.file = file.data();
  ofn.max_file = static_cast<std::uint32_t>(file.size());
  // The missing OFN_EXPLORER makes this the classic form, and the missing OFN_SHOWHELP is why Help
  // is expected to be hidden.
  ofn.flags = OFN_HIDEREADONLY | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE;
  ofn.instance = self();
  ofn.cust_data = 4343;
  ofn.hook = classic_hook;
  ofn.template_name = reinterpret_cast<const char16_t*>(21);
  ASSERT_EQ(dlg::get_save_file_name(&ofn), 1);
  // The classic form adds the chosen type's extension as well: "chosen" becomes "chosen.txt".
  EXPECT_EQ(std::u16string(file.data()), folder + u"/chosen.txt");
  EXPECT_EQ(g_classic.custData, 4343);
  EXPECT_EQ(g_classic.name, u"start.txt");
  EXPECT_EQ(g_classic.folder, folder);
  EXPECT_EQ(g_classic.files, std::vector<std::u16string>{u"kept.txt"});
  EXPECT_FALSE(g_classic.readOnlyShown);
  EXPECT_FALSE(g_classic.helpShown);
  EXPECT_TRUE(g_classic.heardOk);
  EXPECT_EQ(g_classic.userData, 77);

  // A template that is not there: no dialog.
  ofn.template_name = reinterpret_cast<const char16_t*>(29);
  EXPECT_EQ(dlg::get_save_file_name(&ofn), 0);
  EXPECT_NE(dlg::extended_error(), 0u);
}

}  // namespace
}  // namespace kvp::usr
