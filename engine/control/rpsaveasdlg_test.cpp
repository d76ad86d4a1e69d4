// The save-as dialog on a report control window: the type lists of the
// string table, the entry a request opens on, the encoding box of the hook,
// and what a choice or a cancel leaves in the request. The dialog is the
// platform's real save dialog, driven as a user would.
#include "engine/control/rpsaveasdlg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/window_fixture.h"
#include "engine/control/rpctrlwnd.h"
#include "platform/file/filedlg.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "platform/ui/input.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/modal.h"
#include "platform/user/testing/testing.h"

namespace {

namespace usr = kvp::usr;
namespace fs = std::filesystem;

const std::u16string kReport =
    Def(u"table(column=(type=char(20) name=a dbname=\"t.a\") retrieve=\"select a from t\")\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n");

// The pairs of a list's strings, each "text|pattern|".
std::vector<std::u16string> pairs(RPSaveAsList list) {
  const std::int32_t* ids = nullptr;
  const std::int32_t n = rpSaveAsListStrings(list, &ids);
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&rpSaveAsHookProc));
  std::u16string all;
  for (std::int32_t i = 0; i < n; ++i) all += kvp::res::find_string(module, static_cast<std::uint32_t>(ids[i]));
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at < all.size()) {
    const std::size_t bar = all.find(u'|', at);
    out.push_back(all.substr(at, bar - at));
    at = bar == std::u16string::npos ? all.size() : bar + 1;
  }
  return out;
}

// What the dialog showed when it opened.
struct Opened {
  std::uint32_t typeIndex = 0;  // 1-based
  std::vector<std::u16string> types;
  bool boxEnabled = false;
  std::vector<std::u16string> encodings;
  std::u16string encoding;  // the selected one
  std::u16string initialDir;
};

std::vector<std::u16string> combo_items(kvp::HWND box) {
  std::vector<std::u16string> out;
  const kvp::LRESULT n = usr::send_message(box, kvp::CB_GETCOUNT, 0, 0);
  for (kvp::LRESULT i = 0; i < n; ++i) {
    char16_t text[300] = {};
    usr::send_message(box, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(text));
    out.emplace_back(text);
  }
  return out;
}
std::u16string combo_selection(kvp::HWND box) {
  const kvp::LRESULT at = usr::send_message(box, kvp::CB_GETCURSEL, 0, 0);
  if (at < 0) return {};
  char16_t text[300] = {};
  usr::send_message(box, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(at), reinterpret_cast<kvp::LPARAM>(text));
  return text;
}

class SaveAsDialog : public ReportWindowTest {
 protected:
  void SetUp() override {
    ReportWindowTest::SetUp();
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(kReport.c_str(), error, nullptr, 0);
    ASSERT_NE(r, nullptr) << Ascii(error);
    parent_ = Parent();
    window_ = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, parent_, 1, nullptr, r));
    ASSERT_NE(window_, nullptr);
    ASSERT_EQ(rpCtrlOfWindow(window_, &control_), 1);
    r_ = r;
    made_.push_back(r);
    dir_ = kvp::testing::make_scratch_folder("kvsaveasdlg-");
    ASSERT_FALSE(dir_.empty());
    folder_ = kvp::text::from_utf8(dir_.string());
    kvp::dlg::clear_file_dialog_log();
  }
  void TearDown() override {
    responder_.reset();
    fs::remove_all(dir_);
    ReportWindowTest::TearDown();
  }
  RPSaveAsDialogRequest Request(std::int32_t type, std::int32_t options = 0, std::int32_t encoding = 8,
                                const std::u16string& file = u"") {
    RPSaveAsDialogRequest q{};
    q.instance = r_;
    q.type = type;
    q.options = options;
    q.encoding = encoding;
    std::copy(file.begin(), file.end(), q.file);
    return q;
  }
  // Runs the dialog: what it showed on opening goes to *opened, then the
  // step acts in it (the save dialog and its hook).
  std::int32_t Run(RPSaveAsDialogRequest* q, Opened* opened,
                   const std::function<void(kvp::HWND dialog, kvp::HWND hook)>& step) {
    responder_.reset();
    responder_.reset(new kvp::testing::ScopedResponder(usr::ModalKind::CommonDialog, [&](usr::ModalKind, kvp::HWND d) {
      kvp::HWND hook = usr::get_capture();  // the hook holds the mouse
      kvp::HWND types = usr::get_dlg_item(d, kvp::kFileTypeBoxId);
      kvp::HWND box = hook ? usr::get_dlg_item(hook, 111) : nullptr;
      opened->typeIndex = static_cast<std::uint32_t>(usr::send_message(types, kvp::CB_GETCURSEL, 0, 0) + 1);
      opened->types = combo_items(types);
      opened->boxEnabled = box && usr::is_window_enabled(box);
      opened->encodings = combo_items(box);
      opened->encoding = combo_selection(box);
      step(d, hook);
    }));
    const std::int32_t answer = control_->SaveAsDialog(q);
    const auto log = kvp::dlg::file_dialog_log();
    if (!log.empty()) opened->initialDir = log.back().initial_dir;
    return answer;
  }
  static void Cancel(kvp::HWND d, kvp::HWND) {
    usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDCANCEL, kvp::BN_CLICKED),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, kvp::IDCANCEL)));
  }
  // Picks a type (0-based) and answers the box's change, as a click does.
  static void PickType(kvp::HWND d, kvp::LRESULT index) {
    usr::send_dlg_item_message(d, kvp::kFileTypeBoxId, kvp::CB_SETCURSEL, static_cast<kvp::WPARAM>(index), 0);
    usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(kvp::kFileTypeBoxId, kvp::CBN_SELCHANGE),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, kvp::kFileTypeBoxId)));
  }
  static void Ok(kvp::HWND d, const std::u16string& name) {
    usr::set_dlg_item_text(d, kvp::kFileNameBoxId, name.c_str());
    usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDOK, kvp::BN_CLICKED),
                      reinterpret_cast<kvp::LPARAM>(usr::get_dlg_item(d, kvp::IDOK)));
  }

  RPInstance* r_ = nullptr;
  RPRowpaneCtrl* control_ = nullptr;
  kvp::HWND parent_ = nullptr, window_ = nullptr;
  fs::path dir_;
  std::u16string folder_;
  std::unique_ptr<kvp::testing::ScopedResponder> responder_;
};

TEST_F(SaveAsDialog, TheStringTableHoldsTheListsOfTheEntryTable) {
  std::vector<std::u16string> full;
  for (std::int32_t e = 1; e <= RP_SAVEAS_FULL_ENTRIES; ++e) {
    full.push_back(rpSaveAsEntry(e).text);
    full.push_back(rpSaveAsEntry(e).pattern);
  }
  EXPECT_EQ(pairs(RPSaveAsList::Full), full);

  std::vector<std::u16string> a;
  for (std::int32_t k = 1; k <= 12; ++k) {
    const RPSaveAsTypeEntry& e = rpSaveAsEntry(rpSaveAsToFullEntry(RPSaveAsList::A, k));
    a.push_back(e.text);
    a.push_back(e.pattern);
  }
  EXPECT_EQ(pairs(RPSaveAsList::A), a);

  // List B has texts of its own; its patterns are those of its entries.
  const std::vector<std::u16string> b = pairs(RPSaveAsList::B);
  ASSERT_EQ(b.size(), 26u);
  EXPECT_EQ(b[0], u"Text (*.txt)");
  EXPECT_EQ(b[16], u"Excel12 (*.xlsb)");
  for (std::int32_t k = 1; k <= 13; ++k)
    EXPECT_EQ(b[static_cast<std::size_t>(2 * k - 1)], rpSaveAsEntry(rpSaveAsToFullEntry(RPSaveAsList::B, k)).pattern) << k;

  // A few entries as the dialog stores them; any other entry is text with headers.
  EXPECT_EQ(rpSaveAsEntry(10).type, 15);
  EXPECT_EQ(rpSaveAsEntry(10).options, 5);
  EXPECT_EQ(rpSaveAsEntry(14).type, 19);
  EXPECT_EQ(rpSaveAsEntry(31).type, 23);
  EXPECT_EQ(rpSaveAsEntry(0).type, 2);
  EXPECT_EQ(rpSaveAsEntry(32).options, 1);
}

TEST_F(SaveAsDialog, TheRequestChoosesTheOpeningEntryAndTheEncodingBox) {
  const std::vector<std::u16string> kFour = {u"ANSI/DBCS", u"Unicode BE", u"Unicode LE", u"UTF8"};  // sorted
  struct Case {
    std::int32_t type, options, encoding;
    bool listA;
    std::uint32_t index;
    const char16_t* typeText;
    bool box;
    const char16_t* encodingText;
  } cases[] = {
      {11, 0, 8, false, 20, u"Text with headers", true, u"Unicode LE"},  // clipboard
      {16, 0, 8, false, 20, u"Text with headers", true, u"Unicode LE"},  // HTML page
      {2, 1, 0, false, 20, u"Text with headers", true, u"Unicode LE"},   // encoding 0
      {3, 0, 4, false, 1, u"CSV", true, u"UTF8"},
      {7, 0, 2, false, 5, u"DIF", true, u"ANSI/DBCS"},
      {14, 0, 9, false, 13, u"HTML Table", true, u"Unicode BE"},
      {10, 0, -1, false, 16, u"SQL", true, u"Unicode LE"},
      {1, 1, 8, false, 8, u"Excel with headers", false, u""},
      {19, 0, 8, false, 14, u"PDF", false, u""},
      {17, 0, 8, false, 26, u"XML", false, u""},
      {13, 0, 8, false, 25, u"Windows Metafile", false, u""},
      {21, 0, 8, false, 6, u"Enhanced Metafile", false, u""},
      {19, 0, 8, true, 7, u"PDF", false, u""},
      {3, 1, 8, true, 2, u"CSV with headers", true, u"Unicode LE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    RPSaveAsDialogRequest q = Request(c.type, c.options, c.encoding);
    q.listA = c.listA;
    Opened o;
    EXPECT_EQ(Run(&q, &o, Cancel), 0);
    EXPECT_EQ(o.typeIndex, c.index);
    ASSERT_GE(o.types.size(), c.index);
    EXPECT_EQ(o.types[c.index - 1], c.typeText);
    EXPECT_EQ(o.types.size(), c.listA ? 12u : 31u);
    EXPECT_EQ(o.boxEnabled, c.box);
    EXPECT_EQ(o.encodings, c.box ? kFour : std::vector<std::u16string>{});
    EXPECT_EQ(o.encoding, c.encodingText);
    // Cancelled: type and encoding as they were.
    EXPECT_EQ(q.type, c.type);
    EXPECT_EQ(q.encoding, c.encoding);
  }
  // List B offers its own texts.
  RPSaveAsDialogRequest q = Request(22, 1);
  q.listB = 1;
  Opened o;
  Run(&q, &o, Cancel);
  EXPECT_EQ(o.typeIndex, 8u);
  EXPECT_EQ(o.types.size(), 13u);
  EXPECT_EQ(o.types[7], u"Excel12 with headers (*.xlsx)");
}

TEST_F(SaveAsDialog, ACancelLeavesTheRequestButTheExcelOption) {
  for (std::int32_t type : {15, 20, 1}) {
    RPSaveAsDialogRequest q = Request(type, 1, 2, u"C:\\dir\\a.xls");
    Opened o;
    EXPECT_EQ(Run(&q, &o, Cancel), 0);
    EXPECT_EQ(q.options, type == 1 ? 1 : 5) << type;
    EXPECT_EQ(q.type, type);
    EXPECT_EQ(q.encoding, 2);
    EXPECT_EQ(std::u16string(q.file), u"C:\\dir\\a.xls");
    // The initial folder is the name cut at its first separator.
    EXPECT_EQ(o.initialDir, u"C:");
  }
  RPSaveAsDialogRequest q = Request(2, 0, 8, u"d/e/f.txt");
  Opened o;
  Run(&q, &o, Cancel);
  EXPECT_EQ(o.initialDir, u"d");
  q = Request(2, 0, 8, u"plain.txt");
  Run(&q, &o, Cancel);
  EXPECT_EQ(o.initialDir, u"plain.txt");
}

TEST_F(SaveAsDialog, AChoiceWritesNameTypeOptionAndEncoding) {
  // List A, opened on PDF: confirmed as it stands, type 19 and no encoding.
  RPSaveAsDialogRequest q = Request(19, 0, 8, folder_ + u"/old.pdf");
  q.listA = 1;
  Opened o;
  EXPECT_NE(Run(&q, &o, [](kvp::HWND d, kvp::HWND) { Ok(d, u"out"); }), 0);
  EXPECT_EQ(o.typeIndex, 7u);
  EXPECT_EQ(q.type, 19);
  EXPECT_EQ(q.options, 0);
  EXPECT_EQ(q.encoding, -1);
  EXPECT_EQ(std::u16string(q.file), folder_ + u"/out.pdf");

  // The full list: Text changed to CSV with headers, UTF8 chosen in the
  // refilled box; the typed name gets the type's extension.
  q = Request(2, 0, 8, folder_ + u"/x.txt");
  kvp::HWND box = nullptr;
  std::vector<std::u16string> refilled;
  EXPECT_NE(Run(&q, &o,
                [&](kvp::HWND d, kvp::HWND hook) {
                  box = usr::get_dlg_item(hook, 111);
                  PickType(d, 13);  // PDF: the box empties and is disabled
                  EXPECT_FALSE(usr::is_window_enabled(box));
                  EXPECT_TRUE(combo_items(box).empty());
                  PickType(d, 1);  // CSV with headers
                  refilled = combo_items(box);
                  usr::send_message(box, kvp::CB_SETCURSEL, 3, 0);  // UTF8
                  Ok(d, u"report");
                }),
            0);
  EXPECT_EQ(refilled.size(), 4u);
  EXPECT_EQ(q.type, 3);
  EXPECT_EQ(q.options, 1);
  EXPECT_EQ(q.encoding, 4);
  EXPECT_EQ(std::u16string(q.file), folder_ + u"/report.csv");
  // The hook let go of its block and the help context is the instance's again.
  EXPECT_EQ(r_->helpTypeId, nullptr);
}

}  // namespace
