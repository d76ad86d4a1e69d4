#include "engine/control/rpprinter.h"
#include "engine/definition/util/rpinstservices.h"
#include "base/print/testing/pdf_testing.h"
#include "engine/control/rppaint.h"
#include "engine/control/rprender.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/print/printers.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/util/rpunits.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/kernel.h"
#include "platform/print/printdlg.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/file/filedlg.h"
#include "base/contracts/rpinterfaces.h"
#include "engine/instance/rpctrlif.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rprows.h"
#include "platform/user/dialog/dialog.h"

namespace {

using namespace window_fixture;
namespace fs = std::filesystem;

using pdf_testing::RunCommand;
using pdf_testing::U16;

// A report in thousandths of an inch: one text column in a detail band of
// the given height.
std::u16string Report(int detailHeight, const std::u16string& extra = u"") {
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
             u"retrieve=\"select a, b from t\")\nrowpane(units=2)\ndetail(height=" + Num(detailHeight) +
             u" color=\"16777215\")\n" +
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"200\" width=\"2000\" tabsequence=10 name=a)\n" + extra);
}

// The report in three newspaper columns of 2.5 inches, its header's "Head"
// shown in every column and "Once" hidden in the snaked ones.
std::u16string NewspaperReport() {
  std::u16string text = Report(250, u"header(height=300)\n"
                                    u"text(band=header x=\"0\" y=\"0\" height=\"200\" width=\"1000\" text=\"Head\" name=h1)\n"
                                    u"text(band=header x=\"1000\" y=\"0\" height=\"200\" width=\"1000\" text=\"Once\" "
                                    u"hidesnaked=1 name=h2)\n");
  return text.replace(text.find(u"units=2"), 7, u"units=2 print.columns=3 print.columns.width=2500");
}

using pdf_testing::Printed;
Printed ReadPdf(const fs::path& file) { return pdf_testing::ReadPdf(file, true); }

// Printers in a profile of the test's own: "Office" (PDF, the current
// printer) and "Copier" (PDF, a driver that makes up to 99 copies).
class Printing : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallPrinter();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    dir_ = kvp::testing::make_scratch_folder(std::string("kvprint-") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
    ASSERT_FALSE(dir_.empty());
    kvp::profile::set_profile_file(U16(dir_ / "win.ini"));
    kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::profile::write_profile_string(u"devices", u"Copier", (u"winspool," + U16(dir_ / "copier.pdf")).c_str());
    kvp::profile::write_profile_string(u"Copier", u"Copies", u"99");
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::print::set_spool_folder(U16(dir_));
    kvp::print::clear_job_log();
    PRP_SetPrinterAsIs(u"");
    PRP_SetDevMode(nullptr);
  }
  void TearDown() override {
    kvp::print::set_print_dialog_responder({});
    kvp::print::set_spool_folder(u"");
    PRP_SetDevMode(nullptr);
    ReportWindowTest::TearDown();
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
  }
  RPPrinter* Printer(RPInstance* r) { return rpPrinterOf(r->report); }
  void SetText(RPInstance* r, char16_t** field, const std::u16string& text) {
    auto* copy = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>((text.size() + 1) * 2), r->pool));
    std::copy(text.begin(), text.end(), copy);
    copy[text.size()] = 0;
    if (*field) kvstg_fee(r->storage, *field);
    *field = copy;
  }
  // The device mode a printer DC works with.
  static kvp::DevMode ModeOf(kvp::HDC dc) {
    kvp::DevMode dm{};
    EXPECT_TRUE(kvp::print::printer_dc_devmode(dc, &dm));
    return dm;
  }
  // The owner hears the print notifications: code, slot 0, slot 1 and
  // the abort dialog's text at that moment; answer gives the owner's answer.
  struct Heard {
    std::int32_t code;
    std::intptr_t slot0, slot1;
    std::u16string abortText;
  };
  void Listen(RPInstance* r, std::function<std::int32_t(const Heard&)> answer = {}) {
    r->eventFlags[0] |= (1u << 8) | (1u << 9) | (1u << 11);
    kvp::testing::set_window_handler(parent_, [this, r, answer](HWND, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM)
                                                  -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_COMMAND) return std::nullopt;
      Heard h{static_cast<std::int32_t>((wp >> 16) & 0xFFFF), r->notifyArgs[0], r->notifyArgs[1], {}};
      if (HWND d = rpPrintState().abortDialog) h.abortText = kvp::usr::get_dlg_item_text(d, 147);
      heard.push_back(h);
      if (answer) rpSetRC(nullptr, answer(h), r);
      return 0;
    });
  }
  std::vector<std::int32_t> Codes() const {
    std::vector<std::int32_t> out;
    for (const Heard& h : heard) out.push_back(h.code);
    return out;
  }
  // The pages of the last job, read from its PDF.
  Printed LastJob() {
    const auto log = kvp::print::job_log();
    if (log.empty()) return {};
    return ReadPdf(fs::path(kvp::text::to_utf8(log.back().file)));
  }
  // The window's pixels after its pending paint, through a file of this
  // test's own (tests run side by side).
  gdi::Pixels Snap() {
    usr::update_window(window_);
    const std::string path = (dir_ / "shown.png").string();
    EXPECT_TRUE(gdi::snapshot_window_png(window_, path));
    gdi::Pixels p;
    EXPECT_TRUE(gdi::load_png(path, &p));
    return p;
  }
  std::vector<Heard> heard;
  fs::path dir_;
};

// ---------------------------------------------------------------- the printer device

TEST_F(Printing, PrinterNamesResolveToADeviceOrToNone) {
  RPInstance* r = Open(Report(250), 1);
  ASSERT_NE(r, nullptr);
  RPPrinter* p = Printer(r);
  ASSERT_NE(p, nullptr);
  struct Case {
    const char16_t* name;
    bool canUseDefault;
    const char16_t* device;  // none: no context
  } cases[] = {
      {u"", false, u"Office"},          // the current printer
      {u"Copier", false, u"Copier"},    // from the devices section
      {u"Nowhere", false, nullptr},     // not a device
      {u"Nowhere", true, u"Office"},    // the current printer instead
  };
  for (const Case& c : cases) {
    SetText(r, &r->printerName, c.name);
    r->printFlags = c.canUseDefault ? (r->printFlags | RP_PRINT_CANUSEDEFAULTPRINTER)
                                    : (r->printFlags & ~RP_PRINT_CANUSEDEFAULTPRINTER);
    kvp::HDC dc = p->CreatePrinterDC(0);
    EXPECT_EQ(dc != nullptr, c.device != nullptr) << Ascii(c.name);
    if (!dc) continue;
    EXPECT_EQ(std::u16string(r->printDevice), c.device);
    kvp::print::delete_printer_dc(dc);
  }
  // A file name is the port: the job's output goes there.
  SetText(r, &r->printerName, u"");
  SetText(r, &r->printFileName, U16(dir_ / "to-file.pdf"));
  kvp::HDC dc = p->CreatePrinterDC(0);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(std::u16string(r->printPort), U16(dir_ / "to-file.pdf"));
  kvp::gdi::DocInfo doc{};
  doc.lpszDocName = u"to file";
  ASSERT_GT(kvp::print::start_doc(dc, &doc), 0);
  kvp::print::start_page(dc);
  kvp::print::end_page(dc);
  kvp::print::end_doc(dc);
  kvp::print::delete_printer_dc(dc);
  EXPECT_TRUE(fs::exists(dir_ / "to-file.pdf"));
}

TEST_F(Printing, DeviceModesCarryTheSettingsTheDriverMustApply) {
  RPInstance* r = Open(Report(250), 1);
  ASSERT_NE(r, nullptr);
  RPPrinter* p = Printer(r);
  SetText(r, &r->printerName, u"Copier");
  // Three collated copies are the engine's: no copy count in the block.
  r->printCopies = 3;
  r->optionFlags |= RP_OPTION_PRINT_COLLATE;
  kvp::HDC dc = p->CreatePrinterDC(0);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ModeOf(dc).dmCopies, 1);
  EXPECT_FALSE(r->printFlags & RP_PRINT_DRIVER_COPIES);
  kvp::print::delete_printer_dc(dc);
  // Without collation a driver of 99 copies makes them.
  r->optionFlags &= ~RP_OPTION_PRINT_COLLATE;
  dc = p->CreatePrinterDC(0);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(ModeOf(dc).dmCopies, 3);
  EXPECT_TRUE(r->printFlags & RP_PRINT_DRIVER_COPIES);
  kvp::print::delete_printer_dc(dc);
  r->printCopies = 1;

  // A custom paper in millimetres; the application's block of the same
  // printer (landscape) is not merged into it.
  kvp::DevMode landscape{};
  std::copy_n(u"Copier", 6, landscape.dmDeviceName);
  landscape.dmSize = static_cast<std::uint16_t>(kvp::print::kDevModeSize);
  landscape.dmFields = kvp::DM_ORIENTATION;
  landscape.dmOrientation = kvp::DMORIENT_LANDSCAPE;
  const std::vector<std::uint8_t> bytes = kvp::print::encode_devmode(landscape, {});
  PRP_SetDevMode(bytes.data());
  r->printPaperSize = 256;
  r->customPageWidth = 210;
  r->customPageLength = 297;
  std::size_t size = 0;
  void* block = p->BuildDevMode(0, nullptr, &size);
  ASSERT_NE(block, nullptr);
  const auto* dm = static_cast<const kvp::DevMode*>(block);
  EXPECT_EQ(dm->dmPaperSize, 256);
  EXPECT_EQ(dm->dmPaperWidth, 2100);
  EXPECT_EQ(dm->dmPaperLength, 2970);
  EXPECT_EQ(dm->dmFields & (kvp::DM_PAPERWIDTH | kvp::DM_PAPERLENGTH), kvp::DM_PAPERWIDTH | kvp::DM_PAPERLENGTH);
  EXPECT_NE(dm->dmOrientation, kvp::DMORIENT_LANDSCAPE);
  kvstg_fee(r->storage, block);
  // With a printer size the block is merged with the application's.
  r->printPaperSize = 9;
  block = p->BuildDevMode(0, nullptr, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(static_cast<const kvp::DevMode*>(block)->dmOrientation, kvp::DMORIENT_LANDSCAPE);
  kvstg_fee(r->storage, block);
  // Nothing to apply: no block.
  r->printPaperSize = 0;
  EXPECT_EQ(p->BuildDevMode(0, nullptr, &size), nullptr);
}

TEST_F(Printing, ThePrintDialogWithCopiesGivesAContextOfTheReportsSettings) {
  RPInstance* r = Open(Report(250), 3);
  ASSERT_NE(r, nullptr);
  RPPrinter* p = Printer(r);
  std::vector<kvp::print::PrintDialogRecord> shown;
  kvp::print::set_print_dialog_responder([&](const kvp::print::PrintDialogRecord& record) {
    shown.push_back(record);
    kvp::print::PrintDialogAnswer a;
    a.ok = true;
    a.printer = u"Copier";
    a.copies = 2;
    a.range = kvp::PD_PAGENUMS;
    a.fromPage = 1;
    a.toPage = 1;
    return a;
  });
  kvp::HDC dc = p->RunPrintDialog();
  ASSERT_NE(dc, nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].minPage, 1);
  EXPECT_GE(shown[0].maxPage, 1);
  // Copies and collation are the engine's now: the context carries none.
  EXPECT_EQ(r->printCopies, 2);
  EXPECT_TRUE(r->optionFlags & RP_OPTION_PRINT_COLLATE);
  EXPECT_EQ(ModeOf(dc).dmCopies, 1);
  EXPECT_EQ(std::u16string(r->printerName), u"Copier");
  EXPECT_EQ(std::u16string(r->printPageRange), u"1-1");
  kvp::print::delete_printer_dc(dc);
  // Cancelled: no context, nothing changed.
  kvp::print::set_print_dialog_responder([](const kvp::print::PrintDialogRecord&) {
    return kvp::print::PrintDialogAnswer{};
  });
  EXPECT_EQ(p->RunPrintDialog(), nullptr);
  EXPECT_EQ(r->printCopies, 2);
}


// ---------------------------------------------------------------- print jobs

// One row a page: a detail band as tall as the printable page (10.5 in).
constexpr int kPageRow = 10500;

TEST_F(Printing, JobsPrintTheirPagesCopiesAndRanges) {
  struct Case {
    const char* name;
    int rows;
    const char16_t* range;
    std::int16_t include, copies;
    bool collate;
    std::vector<std::string> texts;  // the PDF's pages
    std::vector<std::int32_t> pageSlots, copySlots;  // of the page notifications
    std::intptr_t printedSlot;
  } cases[] = {
      {"empty", 0, u"", 0, 1, false, {""}, {1}, {1}, 1},
      {"range", 5, u"2-3", 0, 1, false, {"row 2", "row 3"}, {2, 3}, {1, 1}, 2},
      {"even", 5, u"", 1, 1, false, {"row 2", "row 4"}, {2, 4}, {1, 1}, 2},
      {"collated", 5, u"2-3", 0, 3, true, {"row 2", "row 3", "row 2", "row 3", "row 2", "row 3"},
       {2, 3, 2, 3, 2, 3}, {1, 1, 2, 2, 3, 3}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPInstance* r = Open(Report(kPageRow), c.rows);
    ASSERT_NE(r, nullptr);
    SetText(r, &r->printPageRange, c.range);
    r->printRangeInclude = c.include;
    r->printCopies = c.copies;
    if (c.collate) r->optionFlags |= RP_OPTION_PRINT_COLLATE;
    else r->optionFlags &= ~RP_OPTION_PRINT_COLLATE;
    heard.clear();
    Listen(r);
    EXPECT_EQ(r->report->Print(0, nullptr), 0);
    const Printed pdf = LastJob();
    EXPECT_EQ(pdf.pages, static_cast<int>(c.texts.size()));
    EXPECT_EQ(pdf.texts, c.texts);
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front().code, RP_NOTIFY_PRINT_START);
    EXPECT_EQ(heard.front().slot0, std::max(c.rows, 1));
    EXPECT_EQ(heard.back().code, RP_NOTIFY_PRINT_END);
    EXPECT_EQ(heard.back().slot0, c.printedSlot);
    std::vector<std::int32_t> pages, copies;
    for (const Heard& h : heard) {
      if (h.code != RP_NOTIFY_PRINT_PAGE) continue;
      pages.push_back(static_cast<std::int32_t>(h.slot0));
      copies.push_back(static_cast<std::int32_t>(h.slot1));
    }
    EXPECT_EQ(pages, c.pageSlots);
    EXPECT_EQ(copies, c.copySlots);
    EXPECT_FALSE(r->stateFlags & RP_STATE_PRINTING);
    EXPECT_EQ(r->printDevice, nullptr);  // the resolved printer is let go
    usr::destroy_window(window_);
  }
}

TEST_F(Printing, RowsTallerThanThePagePrintOnSheetsOfTheirOwn) {
  // Details of 20 in on a printable page of 10.5 in: a page per row, each
  // printed on two sheets, the second showing the row's lower part.
  RPInstance* r = Open(Report(20000, u"column(band=detail id=2 x=\"0\" y=\"15000\" height=\"200\" width=\"2000\" "
                                     u"name=b)\n"),
                       2);
  ASSERT_NE(r, nullptr);
  Listen(r);
  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  EXPECT_EQ(LastJob().texts, (std::vector<std::string>{"row 1", "b", "row 2", "b"}));
  EXPECT_EQ(Codes(), (std::vector<std::int32_t>{RP_NOTIFY_PRINT_START, RP_NOTIFY_PRINT_PAGE, RP_NOTIFY_PRINT_PAGE,
                                                RP_NOTIFY_PRINT_END}));
  EXPECT_EQ(heard.front().slot0, 2);  // pages
  EXPECT_EQ(heard.back().slot0, 4);   // sheets printed
  usr::destroy_window(window_);
}

TEST_F(Printing, GroupTrailersAndTheSummaryPrintTheirSumsInTheirFormats) {
  // Two customers; each group's trailer sums its amounts, the summary all
  // of them, every computed field through its own display format.
  const std::u16string compute = u"format=\"#,##0.00\" alignment=\"1\" x=\"2000\" y=\"0\" height=\"200\" width=\"1500\" ";
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(
      Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=number name=n dbname=\"n\") "
          u"retrieve=\"select a, n from t\")\nrowpane(units=2)\nheader(height=250)\ndetail(height=250)\n"
          u"summary(height=250)\ngroup(level=1 header.height=0 trailer.height=250 by=(1))\n"
          u"text(band=header text=\"Customer\" x=\"0\" y=\"0\" height=\"200\" width=\"1500\" name=a_t)\n"
          u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"200\" width=\"1500\" name=a)\n"
          u"compute(band=detail expression=\"n\" " + compute + u"name=amount)\n"
          u"compute(band=trailer.1 expression=\"sum(n for group 1)\" " + compute + u"name=group_total)\n"
          u"compute(band=summary expression=\"sum(n for all)\" " + compute + u"name=grand_total)\n")
          .c_str(),
      error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  window_ = static_cast<HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 300, 300, parent_, 1,
                                             nullptr, r));
  ASSERT_NE(window_, nullptr);
  const std::pair<const char16_t*, double> rows[] = {{u"Anna", 1000.5}, {u"Anna", 2000.25}, {u"Bj\u00f8rn", 3.5}};
  for (const auto& [name, amount] : rows) {
    const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(row, 0);
    tblSetItemString(r, row - 1, 1, name);
    ASSERT_EQ(r->report->SetItem(row, 2, &amount, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER), 0);
  }
  tblBuildGroups(r, 0);
  Relayout(r);
  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  const Printed pdf = LastJob();
  ASSERT_EQ(pdf.pages, 1);
  std::istringstream lines(pdf_testing::ReadPdf(fs::path(kvp::text::to_utf8(kvp::print::job_log().back().file)), false)
                               .texts.front());
  std::vector<std::string> printed;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string joined;
    for (std::string w; words >> w;) joined += (joined.empty() ? "" : " ") + w;
    if (!joined.empty()) printed.push_back(joined);
  }
  EXPECT_EQ(printed, (std::vector<std::string>{"Customer", "Anna 1,000.50", "Anna 2,000.25", "3,000.75",
                                                "Bj\u00f8rn 3.50", "3.50", "3,004.25"}));
  usr::destroy_window(window_);
}

TEST_F(Printing, PageAnswersCopiesOfTheDriverAndPanels) {
  // A non-zero answer to a page notification skips the page.
  RPInstance* r = Open(Report(kPageRow), 3);
  ASSERT_NE(r, nullptr);
  Listen(r, [](const Heard& h) { return h.code == RP_NOTIFY_PRINT_PAGE && h.slot0 == 2 ? 1 : 0; });
  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  EXPECT_EQ(LastJob().texts, (std::vector<std::string>{"row 1", "row 3"}));
  usr::destroy_window(window_);

  // Three copies on a driver that makes them: one pass, numbered 3, and
  // the abort dialog tells no copy.
  r = Open(Report(kPageRow), 2);
  SetText(r, &r->printerName, u"Copier");
  r->printCopies = 3;
  r->optionFlags &= ~(RP_OPTION_PRINT_COLLATE | RP_OPTION_NOUSERPROMPT);
  heard.clear();
  Listen(r);
  EXPECT_EQ(r->report->Print(1, nullptr), 0);
  const auto log = kvp::print::job_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().devMode.dmCopies, 3);
  EXPECT_EQ(LastJob().pages, 2);
  std::vector<std::intptr_t> copies;
  for (const Heard& h : heard)
    if (h.code == RP_NOTIFY_PRINT_PAGE) copies.push_back(h.slot1);
  EXPECT_EQ(copies, (std::vector<std::intptr_t>{3, 3}));
  EXPECT_EQ(heard.back().abortText, u"Preparing page 2 of 2.");
  usr::destroy_window(window_);

  // Collated copies are the engine's: message 163 names the copy.
  r = Open(Report(kPageRow), 2);
  r->printCopies = 2;
  r->optionFlags |= RP_OPTION_PRINT_COLLATE;
  r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  heard.clear();
  Listen(r);
  EXPECT_EQ(r->report->Print(1, nullptr), 0);
  std::vector<std::u16string> shown;
  for (const Heard& h : heard)
    if (h.code != RP_NOTIFY_PRINT_START) shown.push_back(h.abortText);
  // Each notification sees the text of the page before it.
  EXPECT_EQ(shown, (std::vector<std::u16string>{u"", u"Preparing page 1 of 2. Copy 1.", u"Preparing page 2 of 2. Copy 1.",
                                               u"Preparing page 1 of 2. Copy 2.", u"Preparing page 2 of 2. Copy 2."}));
  usr::destroy_window(window_);

  // A report twice as wide as the printable page prints two panels a page.
  r = Open(Report(kPageRow, u"column(band=detail id=2 x=\"9000\" y=\"0\" height=\"200\" width=\"2000\" name=b)\n"),
           2);
  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  const Printed panels = LastJob();
  EXPECT_EQ(panels.pages, 4);
  ASSERT_EQ(panels.texts.size(), 4u);
  EXPECT_EQ(panels.texts[0], "row 1");
  EXPECT_EQ(panels.texts[1], "b");
  EXPECT_EQ(panels.texts[2], "row 2");
}

TEST_F(Printing, RefusedJobsChangeNothing) {
  RPInstance* r = Open(Report(kPageRow), 2);
  ASSERT_NE(r, nullptr);
  const auto jobs = kvp::print::job_log().size();
  // Newspaper columns of no width: no panel could cover the report.
  r->printColumns = 2;
  r->printColumnsWidth = 0;
  EXPECT_EQ(r->report->Print(0, nullptr), -1);
  EXPECT_EQ(kvp::print::job_log().size(), jobs);
  r->printColumns = 0;
  // A report already printing takes no second job.
  r->stateFlags |= RP_STATE_PRINTING;
  EXPECT_EQ(r->report->Print(0, nullptr), -1);
  r->stateFlags &= ~RP_STATE_PRINTING;
  // No printer: nothing.
  SetText(r, &r->printerName, u"Nowhere");
  EXPECT_EQ(r->report->Print(0, nullptr), -1);
  EXPECT_EQ(kvp::print::job_log().size(), jobs);
  EXPECT_EQ(r->report->PrintCancel(), -1);  // no job runs
}

TEST_F(Printing, CancellingInTheAbortDialogAbortsTheDocumentAndRestoresTheView) {
  RPInstance* r = Open(Report(kPageRow), 5);
  ASSERT_NE(r, nullptr);
  r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  const gdi::Pixels before = Snap();
  Listen(r, [](const Heard& h) {
    if (h.code == RP_NOTIFY_PRINT_PAGE && h.slot0 == 2 && rpPrintState().abortDialog)
      usr::send_message(rpPrintState().abortDialog, kvp::WM_COMMAND, kvp::IDCANCEL, 0);
    return 0;
  });
  EXPECT_EQ(r->report->Print(1, nullptr), -1);
  const auto log = kvp::print::job_log();
  ASSERT_FALSE(log.empty());
  EXPECT_TRUE(log.back().aborted);
  EXPECT_EQ(rpPrintState().abortDialog, nullptr);
  EXPECT_FALSE(r->stateFlags & RP_STATE_PRINTING);
  std::vector<std::intptr_t> pages;
  for (const Heard& h : heard)
    if (h.code == RP_NOTIFY_PRINT_PAGE) pages.push_back(h.slot0);
  EXPECT_EQ(pages, (std::vector<std::intptr_t>{1, 2}));
  const gdi::Pixels after = Snap();
  EXPECT_EQ(after.width, before.width);
  int diff = 0, minx = 9999, miny = 9999, maxx = -1, maxy = -1;
  for (int y = 0; y < after.height && after.width == before.width; ++y)
    for (int x = 0; x < after.width; ++x)
      if (after.at(x, y) != before.at(x, y)) { ++diff; minx = std::min(minx, x); miny = std::min(miny, y); maxx = std::max(maxx, x); maxy = std::max(maxy, y); }
  EXPECT_EQ(diff, 0) << minx << "," << miny << " " << maxx << "," << maxy << " " << std::hex << after.at(minx, miny) << " " << before.at(minx, miny);
}

TEST_F(Printing, ADataStorePrintsThroughItsProxy) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* store = rpCompile(Report(kPageRow).c_str(), error, nullptr, 0);
  ASSERT_NE(store, nullptr) << Ascii(error);
  ASSERT_EQ(store->report->Init(), 1);
  store->style |= RP_CSTYLE_DATASTORE;
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(tblInsertRow(store, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    tblSetItemString(store, i, 1, (u"row " + Num(i + 1)).c_str());
  }
  static RPInstance* owner;
  static std::vector<std::pair<std::int32_t, std::intptr_t>> got;
  owner = store;
  got.clear();
  DS_SetNotifyFunc(store, [](void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) -> std::intptr_t {
    const auto code = static_cast<std::int32_t>(wParam >> 16);
    got.emplace_back(code, owner->notifyArgs[0]);
    // The first page is declined.
    if (code == RP_NOTIFY_PRINT_PAGE && owner->notifyArgs[0] == 1) rpSetRC(nullptr, 1, owner);
    return 0;
  });
  store->eventFlags[0] = (1u << 8) | (1u << 9);
  rpInstallPrintProxy();
  kvp::print::set_print_dialog_responder([](const kvp::print::PrintDialogRecord&) {
    kvp::print::PrintDialogAnswer a;
    a.ok = true;
    return a;
  });
  EXPECT_EQ(store->report->PrintWithDialog(0, nullptr), 0);
  rpSetProxyPrinter(nullptr);
  EXPECT_EQ(got, (std::vector<std::pair<std::int32_t, std::intptr_t>>{{2323, 2}, {2324, 1}, {2324, 2}}));
  EXPECT_EQ(LastJob().texts, std::vector<std::string>{"row 2"});
  rpFree(store);
}


// Newspaper columns on paper: the header over every column, what hides in
// the snaked columns over the first only.
TEST_F(Printing, TheSnakedColumnsLeaveOutWhatHidesInThem) {
  const std::u16string text = NewspaperReport();
  RPInstance* r = Open(text, 100, kvp::WS_VSCROLL, 400, 300);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  const Printed pdf = LastJob();
  ASSERT_EQ(pdf.pages, 1);
  auto count = [&](const std::string& word) {
    int n = 0;
    for (std::size_t at = pdf.texts[0].find(word); at != std::string::npos; at = pdf.texts[0].find(word, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("Head"), 3);
  EXPECT_EQ(count("Once"), 1);
  usr::destroy_window(window_);
}

// ---------------------------------------------------------------- preview

class Preview : public Printing {
 protected:
  // A report window in preview (Letter on the 600 dpi printer: 8.5 by 11
  // in with a quarter inch unprintable a side, 96 dpi on the screen).
  RPInstance* OpenPreview(const std::u16string& settings, int width = 900, int height = 1100,
                          const std::u16string& units = u"units=2") {
    std::u16string text = Report(250);
    const std::size_t at = text.find(u"units=2");
    text.replace(at, 7, units);
    RPInstance* r = Open(text, 3, kvp::WS_VSCROLL | kvp::WS_HSCROLL, width, height);
    if (!r) return nullptr;
    std::u16string request = u"rowpane.print.preview=yes";
    std::size_t start = 0;
    while (start < settings.size()) {
      std::size_t end = settings.find(u' ', start);
      if (end == std::u16string::npos) end = settings.size();
      if (end > start) request += u" rowpane." + settings.substr(start, end - start);
      start = end + 1;
    }
    Modify(r, request);
    return r;
  }
  void Modify(RPInstance* r, const std::u16string& request) {
    if (char16_t* error = rpModifyApply(r->report, request.c_str())) {
      ADD_FAILURE() << Ascii(error);
      kvstg_fee(r->storage, error);
    }
    Printer(r)->ComputePreviewMetrics();
    usr::invalidate_rect(window_, nullptr, true);
  }
  std::u16string Describe(RPInstance* r, const char16_t* request) {
    char16_t* text = rpDescribeRequest(r->report, request);
    std::u16string out = text ? text : u"";
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
  static bool Blue(std::uint32_t c) { return (c & 0xFF) > 0xC0 && ((c >> 8) & 0xFF) < 0x40 && ((c >> 16) & 0xFF) < 0x40; }
  static bool Dark(std::uint32_t c) { return (c & 0xFF) < 0x60 && ((c >> 8) & 0xFF) < 0x60 && ((c >> 16) & 0xFF) < 0x60; }
};

TEST_F(Preview, ItsBarCoversThePagesAndTheScrollCodesStepThem) {
  std::u16string text = Report(250);
  text.replace(text.find(u"units=2"), 7, u"units=1");
  RPInstance* r = Open(text, 40, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 900, 600);
  ASSERT_NE(r, nullptr);
  Modify(r, u"rowpane.print.preview=yes");
  Relayout(r);
  RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  ASSERT_TRUE(layout && layout->pages);
  ASSERT_GE(layout->lastIndex, 2);
  // The first row of the record that holds a page (0-based).
  auto first_row_of = [&](std::int32_t page) {
    for (std::int32_t i = 0; i <= layout->lastIndex; ++i) {
      page -= std::max(layout->pages[i].pageCount, 1);
      if (page < 0) return layout->pages[i].firstRow;
    }
    return -1;
  };
  std::int32_t pages = 0;
  for (std::int32_t i = 0; i <= layout->lastIndex; ++i) pages += std::max(layout->pages[i].pageCount, 1);
  const std::int32_t view = std::min(r->scroll.clientHeight, r->previewPageHeight);
  EXPECT_EQ(r->scroll.vMax, pages * r->previewPageHeight - view);
  usr::send_message(window_, 1318, 0, 0);
  EXPECT_EQ(layout->pageIndex, 1);
  EXPECT_EQ(r->dataTable->firstPageRow, first_row_of(1));
  usr::send_message(window_, 1326, 0, 0);
  EXPECT_EQ(layout->pageIndex, pages - 1);
  EXPECT_EQ(r->dataTable->firstPageRow, first_row_of(pages - 1));
  usr::send_message(window_, 1315, 0, 1);
  EXPECT_EQ(layout->pageIndex, 0);
  EXPECT_EQ(r->dataTable->firstPageRow, 0);
}

TEST_F(Preview, RulersPaperAndFrameStandWhereTheGeometrySays) {
  RPInstance* r = OpenPreview(u"print.preview.rulers=yes print.preview.outline=yes");
  ASSERT_NE(r, nullptr);
  RPPrinter* p = Printer(r);
  // Rulers are 3/16 inch; the canvas is the paper and two rulers.
  EXPECT_EQ(p->Metrics().rulerH, 18);
  EXPECT_EQ(p->Metrics().rulerV, 18);
  EXPECT_EQ(r->previewPageWidth, 816 + 36);
  EXPECT_EQ(r->previewPageHeight, 1056 + 36);
  EXPECT_EQ(r->pixelMargin[0], 18 + 24);  // the ruler and the unprintable quarter inch
  gdi::Pixels shown = Snap();
  EXPECT_TRUE(Dark(shown.at(18, 300)));   // the paper's edge after the ruler
  EXPECT_FALSE(Dark(shown.at(30, 300)));  // white paper
  EXPECT_TRUE(Blue(shown.at(42, 300))) << std::hex << shown.at(42, 300);  // the printable frame
  // An inch tick on the top ruler reaches near its outer edge, a
  // sixteenth only a few pixels.
  const std::int32_t inch = 18 + 96;  // x of the first inch
  EXPECT_TRUE(Dark(shown.at(inch, 4)));
  EXPECT_FALSE(Dark(shown.at(18 + 6, 8)));
  // At 50 % the paper is half as wide.
  Modify(r, u"rowpane.print.preview.zoom=50");
  EXPECT_EQ(r->previewPageWidth, 408 + 36);
  shown = Snap();
  EXPECT_TRUE(Dark(shown.at(18 + 408 - 1, 300)));
  EXPECT_FALSE(Dark(shown.at(18 + 408 + 8, 300)));
  // Rulers off: only the paper.
  Modify(r, u"rowpane.print.preview.zoom=100 rowpane.print.preview.rulers=no");
  EXPECT_EQ(p->Metrics().rulerH, 0);
  EXPECT_EQ(r->previewPageWidth, 816);
  shown = Snap();
  EXPECT_TRUE(Dark(shown.at(0, 300)));
  EXPECT_FALSE(Dark(shown.at(96, 2)));  // no tick where the inch was
}

// The footer band stands at the foot of the previewed page, inside its
// margins, not where the control window's own footer is.
TEST_F(Preview, TheFooterStandsAtTheFootOfThePage) {
  std::u16string text = Report(250, u"footer(height=500)\n"
                                    u"text(band=footer x=\"0\" y=\"100\" height=\"300\" width=\"3000\" "
                                    u"text=\"WWWWWWWWWWWWWWWWWWWW\" name=foot_t)\n");
  usr::move_window(parent_, 0, 0, 1000, 1400, true);
  RPInstance* r = Open(text, 3, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 900, 1250);
  ASSERT_NE(r, nullptr);
  Modify(r, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
  Relayout(r);
  const gdi::Pixels shown = Snap();
  // Letter at 96 dpi is 1056 pixels high: the footer, half an inch, stands
  // on the bottom margin of a quarter inch; the window is taller than the
  // paper, and below the paper nothing is drawn.
  const std::int32_t footerTop = r->previewPageHeight - r->pixelMargin[3] - 48;
  ASSERT_LT(footerTop + 48, shown.height - 120);
  const auto ink = [&](std::int32_t top, std::int32_t bottom) {
    std::int32_t n = 0;
    for (std::int32_t y = top; y < bottom; ++y)
      for (std::int32_t x = r->pixelMargin[0] + 2; x < r->pixelMargin[0] + 200; ++x) n += Dark(shown.at(x, y));
    return n;
  };
  EXPECT_GT(ink(footerTop + 4, footerTop + 44), 40);
  EXPECT_EQ(ink(r->previewPageHeight + 2, shown.height - 20), 0);
}

TEST_F(Preview, MetricRulersAndTicksAtSmallZooms) {
  RPInstance* r = OpenPreview(u"print.preview.rulers=yes", 900, 1100, u"units=3");
  ASSERT_NE(r, nullptr);
  // Millimetre ticks: a centimetre reaches 7/8 of the ruler, half a
  // centimetre 9/16 of 3/4, a millimetre less.
  EXPECT_EQ(RPPrinter::TickLength(18, 10, true), 15);
  EXPECT_EQ(RPPrinter::TickLength(18, 5, true), 9);
  EXPECT_EQ(RPPrinter::TickLength(18, 1, true), 4);
  EXPECT_EQ(RPPrinter::TickLength(18, 16, false), 15);
  EXPECT_EQ(RPPrinter::TickLength(18, 8, false), 12);
  gdi::Pixels shown = Snap();
  // 216 mm of paper: the first centimetre tick stands at 10/216 of it.
  const std::int32_t count = (816 * 10 / 96) * 254 / 100;
  auto tick_x = [&](int i, int paper) { return static_cast<std::int32_t>(std::int64_t{paper} * i / count) + 18; };
  EXPECT_TRUE(Dark(shown.at(tick_x(10, 816), 4)));
  EXPECT_FALSE(Dark(shown.at(tick_x(5, 816), 4)));
  EXPECT_TRUE(Dark(shown.at(tick_x(5, 816), 10)));
  // A label at every centimetre (10 ticks), just left of its tick.
  auto labelled = [&](int i) {
    for (int y = 3; y <= 12; ++y)
      for (int x = tick_x(i, 816) - 8; x < tick_x(i, 816); ++x)
        if (Dark(shown.at(x, y))) return true;
    return false;
  };
  EXPECT_TRUE(labelled(10));
  EXPECT_TRUE(labelled(20));
  EXPECT_FALSE(labelled(5));
  EXPECT_FALSE(labelled(15));
  // At 25 % only every second tick is drawn.
  Modify(r, u"rowpane.print.preview.zoom=25");
  shown = Snap();
  ASSERT_EQ(tick_x(3, 204), tick_x(2, 204) + 1);
  EXPECT_TRUE(Dark(shown.at(tick_x(2, 204), 16)));
  EXPECT_FALSE(Dark(shown.at(tick_x(3, 204), 16)));
}

TEST_F(Preview, AnInstanceWithoutMarginsShowsNoRulersFrameOrMarks) {
  RPInstance* r = OpenPreview(u"print.preview.rulers=yes print.preview.outline=yes");
  ASSERT_NE(r, nullptr);
  r->noPrintMargins = true;
  Modify(r, u"rowpane.print.preview.outline=yes");
  EXPECT_EQ(Printer(r)->Metrics().rulerH, 0);
  EXPECT_EQ(std::vector<std::int16_t>(r->pixelMargin, r->pixelMargin + 4), std::vector<std::int16_t>(4, 0));
  const gdi::Pixels shown = Snap();
  for (int x = 1; x < 100; ++x) EXPECT_FALSE(Blue(shown.at(x, 300))) << x;  // no frame
  EXPECT_EQ(Printer(r)->MarginHitTest(1, 5, nullptr), 0);
}

TEST_F(Preview, DraggingTheLeftMarginStopsBeforeTheRightOne) {
  RPInstance* r = OpenPreview(u"print.preview.rulers=yes");
  ASSERT_NE(r, nullptr);
  RPPrinter* p = Printer(r);
  Listen(r);
  r->eventFlags[0] |= 1u << 10;
  Modify(r, u"rowpane.print.margin.right=2000");  // 2 in: 192 px
  const std::u16string before = Describe(r, u"rowpane.print.margin.left");
  // The left margin's handle on the top ruler.
  void* cursor = nullptr;
  EXPECT_EQ(p->MarginHitTest(r->pixelMargin[0], 5, &cursor), 11);
  EXPECT_NE(cursor, nullptr);
  EXPECT_EQ(p->MarginHitTest(300, 300, &cursor), 0);  // inside the page
  p->MarginHitTest(r->pixelMargin[0], 5, &cursor);
  p->BeginMarginDrag(r->pixelMargin[0], 5);
  p->TrackMarginDrag(700, 5);
  heard.clear();
  p->EndMarginDrag(850, 5);
  // Printable 768 px less the right margin's 192, one pixel before it.
  EXPECT_EQ(Describe(r, u"rowpane.print.margin.left"), Num(rpPixelsToUnitsX(r, 768 - 192 - 1)));
  EXPECT_NE(Describe(r, u"rowpane.print.margin.left"), before);
  EXPECT_EQ(Codes(), std::vector<std::int32_t>{RP_NOTIFY_PRINT_MARGIN});
}

TEST_F(Preview, BandsHigherThanThePageAreTold) {
  rpInstallControlDataServices();
  RPInstance* r = OpenPreview(u"");
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(rpDataServices().BandsExceedPage(r));
  Modify(r, u"rowpane.detail.height=12000");  // a foot
  EXPECT_TRUE(rpDataServices().BandsExceedPage(r));
  r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
  EXPECT_FALSE(rpDataServices().BandsExceedPage(r));  // the screen has no page
  r->stateFlags |= RP_STATE_PRINT_PREVIEW;
  rpSetDataServices(nullptr);
}

TEST_F(Preview, ZoomToFitKeepsAPageNarrowerThanTheWindowUnscaled) {
  // Wide enough for the page, not tall enough: 100 %.
  RPInstance* r = OpenPreview(u"print.preview.rulers=yes", 900, 500);
  ASSERT_NE(r, nullptr);
  Modify(r, u"rowpane.print.preview.zoom=-1");
  EXPECT_EQ(r->previewZoom, 0);
  EXPECT_EQ(r->previewPageWidth, 852);
  usr::destroy_window(window_);
  // Narrow and short: the smaller of the two fits.
  r = OpenPreview(u"print.preview.rulers=yes", 426, 546);
  Modify(r, u"rowpane.print.preview.zoom=-1");
  gdi::Rect client{};
  usr::get_client_rect(window_, &client);
  EXPECT_EQ(r->previewZoom, std::min(client.right * 100 / 852, client.bottom * 100 / 1092));
  EXPECT_LT(r->previewZoom, 50);
}

TEST_F(Preview, ReportBackgroundsFillTheFrameAndThePrintedPage) {
  // Red, and a gradient from red on the left to blue on the right.
  struct Case {
    const char* name;
    const char16_t* back;
    bool gradient;
  } cases[] = {
      {"plain", u"color=255", false},
      {"gradient", u"brushmode=1 color=255 gradient.color=16711680", true},
  };
  const auto red = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 0xC0 && (c & 0xFF) < 0x40; };
  const auto bluer = [](std::uint32_t c) { return (c & 0xFF) > ((c >> 16) & 0xFF) + 0x40; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPInstance* r = OpenPreview(u"print.preview.background=yes print.background=yes", 900, 1100,
                                u"units=2 " + std::u16string(c.back));
    ASSERT_NE(r, nullptr);
    // Below the rows, near either side of the frame: the plain colour on
    // both, the gradient's two ends apart.
    const auto probe = [&](std::uint32_t leftPixel, std::uint32_t rightPixel) {
      EXPECT_TRUE(red(leftPixel) || red(rightPixel)) << std::hex << leftPixel << " " << rightPixel;
      EXPECT_EQ(bluer(leftPixel) || bluer(rightPixel), c.gradient) << std::hex << leftPixel << " " << rightPixel;
    };
    Modify(r, u"rowpane.print.preview.zoom=50");  // the whole width in the window
    const gdi::Pixels shown = Snap();
    probe(shown.at(r->pixelMargin[0] + 6, 200), shown.at(r->previewPageWidth - r->pixelMargin[2] - 6, 200));
    EXPECT_EQ(r->report->Print(0, nullptr), 0);
    const auto log = kvp::print::job_log();
    ASSERT_FALSE(log.empty());
    const std::string stem = (dir_ / c.name).string();
    ::RunCommand("pdftoppm -r 48 -f 1 -l 1 -png '" + kvp::text::to_utf8(log.back().file) + "' '" + stem + "'");
    gdi::Pixels paper;
    ASSERT_TRUE(gdi::load_png(stem + "-1.png", &paper) || gdi::load_png(stem + "-01.png", &paper));
    probe(paper.at(30, 400), paper.at(paper.width - 30, 400));
    usr::destroy_window(window_);
  }
}

TEST_F(Preview, ThePrintedPageLooksLikeItsPreview) {
  // Margins of an inch: the text stands an inch in from the paper's
  // corner (less the unprintable quarter inch on paper) in both.
  RPInstance* r = OpenPreview(u"print.margin.left=1000 print.margin.top=1000");
  ASSERT_NE(r, nullptr);
  const gdi::Pixels preview = Snap();
  ASSERT_EQ(r->previewPageWidth, 816);
  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  const auto log = kvp::print::job_log();
  ASSERT_FALSE(log.empty());
  const std::string pdf = kvp::text::to_utf8(log.back().file);
  EXPECT_EQ(ReadPdf(pdf).texts.front().substr(0, 5), "row 1");
  const std::string stem = (dir_ / "page").string();
  ::RunCommand("pdftoppm -r 96 -f 1 -l 1 -png '" + pdf + "' '" + stem + "'");
  gdi::Pixels paper;
  ASSERT_TRUE(gdi::load_png(stem + "-1.png", &paper) || gdi::load_png(stem + "-01.png", &paper));
  // The box of the dark pixels inside the paper (its border left out).
  auto box = [](const gdi::Pixels& p, int width, int height) {
    gdi::Rect b{9999, 9999, -1, -1};
    for (int y = 20; y < std::min(height, p.height); ++y)
      for (int x = 20; x < std::min(width, p.width); ++x)
        if (Dark(p.at(x, y))) b = {std::min<std::int32_t>(b.left, x), std::min<std::int32_t>(b.top, y),
                                   std::max<std::int32_t>(b.right, x), std::max<std::int32_t>(b.bottom, y)};
    return b;
  };
  // The owner window shows the top left of the page only.
  const gdi::Rect printed = box(paper, 540, 420), shown = box(preview, 540, 420);
  ASSERT_GE(printed.right, 0);
  EXPECT_NEAR(printed.left, 96, 3);
  EXPECT_NEAR(printed.top, 96, 6);
  EXPECT_NEAR(shown.left, printed.left, 3);
  EXPECT_NEAR(shown.top, printed.top, 3);
  EXPECT_NEAR(shown.right, printed.right, 4);
  EXPECT_NEAR(shown.bottom, printed.bottom, 3);
}

// ---------------------------------------------------------------- import and print dialogs

TEST_F(Printing, TheImportDialogOffersFormatsByProgramAndAsksForAllRows) {
  RPInstance* r = Open(Report(250), 1);
  ASSERT_NE(r, nullptr);
  auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
  ASSERT_NE(control, nullptr);
  std::vector<kvp::dlg::FileDialogRecord> shown;
  const std::u16string file = U16(dir_ / "rows.txt");
  std::ofstream(dir_ / "rows.txt") << "a\tb\n";  // the dialog takes existing files only
  kvp::dlg::set_file_dialog_responder([&](const kvp::dlg::FileDialogRecord& record) {
    shown.push_back(record);
    kvp::dlg::FileDialogAnswer a;
    a.ok = true;
    a.paths = {file};
    return a;
  });
  struct Case {
    const char16_t* program;
    bool dbase;
  } cases[] = {{u"/opt/kv/KVShell.EXE", false}, {u"/opt/kv/kvapp", true}};
  for (const Case& c : cases) {
    rpSetImportProgramName(c.program);
    auto* request = static_cast<RPImportRequest*>(control->ImportFileDialog());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(std::u16string(request->source), file);
    EXPECT_EQ(request->sourceKind, 4);
    EXPECT_EQ(request->firstRow, 1);
    EXPECT_EQ(request->lastRow, 0);
    EXPECT_EQ(request->firstColumn, 1);
    EXPECT_EQ(request->lastColumn, 0);
    EXPECT_EQ(request->firstReportColumn, 1);
    kvstg_fee(r->storage, const_cast<char16_t*>(request->source));
    kvstg_fee(r->storage, request);
    ASSERT_FALSE(shown.empty());
    const auto& filter = shown.back().filter;
    EXPECT_EQ(std::find(filter.begin(), filter.end(), u"*.dbf") != filter.end(), c.dbase) << Ascii(c.program);
    EXPECT_NE(std::find(filter.begin(), filter.end(), u"*.xml"), filter.end());
    EXPECT_EQ(shown.back().title, u"Select Import File");
    EXPECT_EQ(shown.back().flags & 0x1430u, 0x1420u);  // no help file: no help button
  }
  rpSetImportProgramName(nullptr);
  kvp::dlg::set_file_dialog_responder({});
  EXPECT_EQ(control->ImportFileDialog(), nullptr);  // cancelled
}

// ---------------------------------------------------------------- ranges and margins

TEST(PageRanges, TextsParseIntoRangesOrSyntaxErrors) {
  kvstg_context* storage = kvstg_begin(0);
  ASSERT_NE(storage, nullptr);
  struct Case {
    const char16_t* text;
    std::int32_t ok;
    std::vector<std::pair<int, int>> ranges;
  } cases[] = {
      {u"1-3,5", 1, {{1, 3}, {5, 5}}},
      {u"2", 1, {{2, 2}}},
      {u"1,4-5", 1, {{1, 1}, {4, 5}}},
      {u"", 1, {}},
      {u"3-", 0, {}},
      {u"1 2", 0, {{1, 1}}},     // the range read before the fault stays
      {u"4-2", 1, {{4, 2}}},     // selects no page
      {u"1,,2", 0, {{1, 1}}},
  };
  for (const Case& c : cases) {
    std::vector<RPPageRange> ranges;
    EXPECT_EQ(rpParsePageRangeText(storage, nullptr, c.text, &ranges), c.ok) << Ascii(c.text);
    std::vector<std::pair<int, int>> got;
    for (const RPPageRange& g : ranges) got.emplace_back(g.from, g.to);
    EXPECT_EQ(got, c.ranges) << Ascii(c.text);
  }
  kvstg_end(storage);
  const std::vector<RPPageRange> two{{2, 3}};
  EXPECT_FALSE(rpPageSelected(1, two, 0));
  EXPECT_TRUE(rpPageSelected(3, two, 0));
  EXPECT_FALSE(rpPageSelected(3, two, 1));  // even pages only
  EXPECT_TRUE(rpPageSelected(5, {}, 2));    // odd pages only
}

TEST_F(Printing, MarginsBecomeDevicePixelsOfThePage) {
  RPInstance* r = Open(Report(250), 1);
  ASSERT_NE(r, nullptr);
  RPPrinter* p = Printer(r);
  r->stateFlags |= RP_STATE_PRINTING;
  r->dpiX2 = r->dpiY2 = 600;
  struct Case {
    std::int32_t left, right, top, bottom;  // thousandths of an inch
    std::int16_t expected[4];               // left, top, right, bottom pixels (600 dpi, no device)
  } cases[] = {
      {1000, -4000, 0, 0, {600, 0, 1800, 0}},     // -4 in on an 8 in page after 1 in: 3 in
      {500, 500, 250, 250, {300, 150, 300, 150}},
      {5000, 4000, 0, 0, {0, 0, 0, 0}},           // no printable width: left and right give way
      {0, 0, 6000, 6000, {0, 0, 0, 0}},           // no printable height: top and bottom
      {5000, 4000, 1000, 1000, {0, 600, 0, 600}}, // only the direction without room
  };
  for (const Case& c : cases) {
    r->marginLeft = c.left;
    r->marginRight = c.right;
    r->marginTop = c.top;
    r->marginBottom = c.bottom;
    p->ComputePageMargins(nullptr, 11 * 600, 8 * 600);
    EXPECT_EQ(std::vector<std::int16_t>(r->pixelMargin, r->pixelMargin + 4),
              std::vector<std::int16_t>(c.expected, c.expected + 4))
        << c.left << " " << c.right << " " << c.top << " " << c.bottom;
  }
  // On a device the unprintable border comes off (a quarter inch a side).
  kvp::HDC dc = p->CreatePrinterDC(0);
  ASSERT_NE(dc, nullptr);
  r->marginLeft = 1000;
  r->marginRight = 1000;
  r->marginTop = r->marginBottom = 0;
  p->ComputePageMargins(dc, kvp::gdi::get_device_caps(dc, kvp::VERTRES), kvp::gdi::get_device_caps(dc, kvp::HORZRES));
  EXPECT_EQ(r->pixelMargin[0], 450);
  EXPECT_EQ(r->pixelMargin[2], 450);
  kvp::print::delete_printer_dc(dc);
  // An instance without margins of its own keeps none.
  r->noPrintMargins = true;
  p->ComputePageMargins(nullptr, 6600, 4800);
  EXPECT_EQ(r->pixelMargin[0], 0);
  r->stateFlags &= ~RP_STATE_PRINTING;
}

}  // namespace

// The texts a report's paint service draws, with their rectangles.
class TextLog : public RPScreenRenderer {
 public:
  explicit TextLog(RPInstance* r)
      : RPScreenRenderer(r), service_(dynamic_cast<RPPaintService*>(rpPaintService(r->report))) {
    if (service_) {
      previous_ = service_->renderer;
      service_->renderer = this;
    }
  }
  ~TextLog() override {
    if (service_) service_->renderer = previous_;
  }
  std::int32_t DrawTextFull(kvp::HDC dc, const char16_t* text, std::int32_t count, Rect* rect, std::uint32_t format,
                            std::int32_t a, std::int32_t b, kvp::HRGN clip, kvp::HDC measure, double width,
                            double factor) override {
    Note(text, rect);
    return RPScreenRenderer::DrawTextFull(dc, text, count, rect, format, a, b, clip, measure, width, factor);
  }
  std::int32_t DrawTextSimple(kvp::HDC dc, const char16_t* text, std::int32_t count, Rect* rect, std::uint32_t format,
                              std::int32_t a, std::int32_t b) override {
    Note(text, rect);
    return RPScreenRenderer::DrawTextSimple(dc, text, count, rect, format, a, b);
  }
  // Where the text was drawn first (none: a rectangle of -1s).
  Rect At(const std::u16string& text) const {
    for (const auto& [t, rect] : drawn)
      if (t == text) return rect;
    return Rect{-1, -1, -1, -1};
  }
  int Count(const std::u16string& text) const {
    int n = 0;
    for (const auto& d : drawn) n += d.first == text;
    return n;
  }
  std::vector<std::pair<std::u16string, Rect>> drawn;

 private:
  void Note(const char16_t* text, const Rect* rect) { drawn.emplace_back(text ? text : u"", rect ? *rect : Rect{}); }
  RPPaintService* service_;
  RPScreenRenderer* previous_ = nullptr;
};

std::u16string RowText(std::int32_t row) { return u"row " + Num(row + 1); }

// The preview pages a report as its printer does, and every page shows its
// rows from the top of the page.
TEST_F(Preview, ItsPagesHoldThePrintedPagesRowsFromTheirTops) {
  RPInstance* r = OpenPreview(u"print.preview.rulers=no", 900, 1100);
  ASSERT_NE(r, nullptr);
  for (int i = 3; i < 100; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, i, 1, RowText(i).c_str());
  }
  Relayout(r);
  RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  ASSERT_TRUE(layout && layout->pages);
  ASSERT_GE(layout->lastIndex, 1);
  EXPECT_EQ(layout->columns, 1);
  std::vector<std::string> firstRows;
  for (std::int32_t i = 0; i <= layout->lastIndex; ++i)
    firstRows.push_back("row " + std::to_string(layout->pages[i].firstRow + 1));

  Rect top[2];
  for (int page = 0; page < 2; ++page) {
    TextLog log(r);
    usr::invalidate_rect(window_, nullptr, true);
    usr::update_window(window_);
    const std::int32_t first = layout->pages[page].firstRow;
    EXPECT_EQ(r->dataTable->firstPageRow, first);
    top[page] = log.At(RowText(first));
    EXPECT_EQ(log.Count(RowText(layout->pages[page].lastRow + 1)), 0) << "page " << page;
    usr::send_message(window_, 1318, 0, 0);
  }
  EXPECT_GE(top[0].top, 0);
  EXPECT_EQ(top[1].top, top[0].top);
  EXPECT_EQ(top[1].left, top[0].left);

  // A page the table no longer holds (its rows deleted while it was
  // shown) still shows the paper and the rows left.
  usr::send_message(window_, 1326, 0, 0);
  for (int i = 99; i >= 3; --i) tblDeleteRow(r, i + 1, RP_BUFFER_PRIMARY);
  Relayout(r);
  {
    TextLog log(r);
    usr::invalidate_rect(window_, nullptr, true);
    usr::update_window(window_);
    EXPECT_EQ(log.Count(RowText(2)), 1);
  }
  for (int i = 3; i < 100; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, i, 1, RowText(i).c_str());
  }
  Relayout(r);

  EXPECT_EQ(r->report->Print(0, nullptr), 0);
  const Printed pdf = LastJob();
  ASSERT_EQ(pdf.pages, static_cast<int>(firstRows.size()));
  // Each printed page begins with the row its preview page begins with
  // (the page's text is one run: "row 43row 44...").
  for (std::int32_t i = 0; i < pdf.pages; ++i) {
    const std::string& printed = pdf.texts[i];
    EXPECT_EQ(printed.rfind(firstRows[i], 0), 0u) << printed.substr(0, 20);
    EXPECT_FALSE(printed.size() > firstRows[i].size() && std::isdigit(static_cast<unsigned char>(printed[firstRows[i].size()])))
        << "page " << i + 1;
  }
}

// With newspaper columns a previewed sheet shows as many pages side by
// side, each in its column, the header in every column and what hides in
// the snaked columns only in the first; the bar and the page codes step
// from sheet to sheet.
TEST_F(Preview, NewspaperColumnsShowTheSheetsPagesSideBySide) {
  const std::u16string text = NewspaperReport();
  RPInstance* r = Open(text, 3, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 900, 1100);
  ASSERT_NE(r, nullptr);
  for (int i = 3; i < 300; ++i) {
    tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    tblSetItemString(r, i, 1, RowText(i).c_str());
  }
  Modify(r, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
  Relayout(r);
  RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  ASSERT_TRUE(layout && layout->pages);
  ASSERT_EQ(layout->columns, 3);
  std::int32_t pages = 0;
  for (std::int32_t i = 0; i <= layout->lastIndex; ++i) pages += std::max(layout->pages[i].pageCount, 1);
  ASSERT_GE(pages, 4);
  const std::int32_t sheets = (pages + 2) / 3;
  const std::int32_t view = std::min(r->scroll.clientHeight, r->previewPageHeight);
  EXPECT_EQ(r->scroll.vMax, sheets * r->previewPageHeight - view);

  const std::int32_t width = 240;  // 2.5 in at 96 dpi
  {
    TextLog log(r);
    usr::invalidate_rect(window_, nullptr, true);
    usr::update_window(window_);
    const Rect first = log.At(RowText(0));
    ASSERT_GE(first.top, 0);
    for (int column = 1; column < 3; ++column) {
      const Rect at = log.At(RowText(layout->pages[column].firstRow));
      EXPECT_EQ(at.top, first.top) << "column " << column + 1;
      EXPECT_EQ(at.left, first.left + column * width) << "column " << column + 1;
    }
    EXPECT_EQ(log.Count(RowText(layout->pages[3].firstRow)), 0);
    EXPECT_EQ(log.Count(u"Head"), 3);
    EXPECT_EQ(log.Count(u"Once"), 1);
    // The view is back on the sheet's first page afterwards.
    EXPECT_EQ(r->dataTable->firstPageRow, 0);
    EXPECT_EQ(r->printColumn, 0);
  }
  usr::send_message(window_, 1318, 0, 0);
  EXPECT_EQ(layout->pageIndex, 1);
  {
    TextLog log(r);
    usr::invalidate_rect(window_, nullptr, true);
    usr::update_window(window_);
    ASSERT_FALSE(log.drawn.empty());
    std::u16string firstRow;
    for (const auto& [t, rect] : log.drawn)
      if (t.rfind(u"row ", 0) == 0) {
        firstRow = t;
        break;
      }
    EXPECT_EQ(firstRow, RowText(layout->pages[3].firstRow));
    EXPECT_EQ(log.Count(RowText(0)), 0);
  }
  usr::destroy_window(window_);
}
