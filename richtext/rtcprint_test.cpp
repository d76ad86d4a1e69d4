// Printing the control's document on the platform's PDF printer: ranges,
// parity and copies, the print dialog, the job's abort, the control's own
// print settings and one copy of the document per row of a shared Rowpane.
#include <filesystem>
#include <regex>

#include "base/print/printers.h"
#include "platform/gdi/gdi.h"
#include "base/contracts/rteprintinfo.h"
#include "base/print/testing/pdf_testing.h"
#include "platform/print/spooler.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/testing/testing.h"
#include "richtext/rtctest.h"

using namespace rtctest;
namespace fs = std::filesystem;

namespace {

// The first line number ("L7") on each printed page, as the page of the
// document it came from (two lines a page).
std::vector<int> printed_pages(const fs::path& pdf) {
  std::vector<int> out;
  const std::regex line("L([0-9]+)");
  for (const std::string& text : pdf_testing::ReadPdf(pdf, true).texts) {
    std::smatch m;
    out.push_back(std::regex_search(text, m, line) ? (std::stoi(m[1]) + 1) / 2 : 0);
  }
  return out;
}

template <typename Base>
class PrintingOn : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    pdf_ = fs::path(this->folder_) / "job.pdf";
    kvp::profile::set_profile_file(pdf_testing::U16(fs::path(this->folder_) / "win.ini"));
    const std::u16string entry = u"winspool," + pdf_testing::U16(pdf_);
    kvp::profile::write_profile_string(u"devices", u"Office", entry.c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office," + entry).c_str());
    PRP_SetPrinterAsIs(u"");
    PRP_SetDevMode(nullptr);
    kvp::print::clear_job_log();
  }
  void TearDown() override {
    Base::TearDown();
    kvp::profile::set_profile_file(u"");
  }
  // A page view of five pages of two lines each: L1 L2 | L3 L4 | ... | L9 L10.
  HWND five_pages() {
    RPRichTextOptions o{};
    o.measure = 1000;
    o.marginLeft = o.marginRight = 500;
    o.marginTop = o.marginBottom = 5300;  // room for two lines on a Letter page
    HWND w = this->make(o);
    if (!w) return nullptr;
    std::u16string body;
    for (int k = 1; k <= 10; ++k) body += u"L" + pdf_testing::U16(std::to_string(k)) + (k < 10 ? u"\n" : u"");
    this->put(w, body.c_str());
    return w;
  }
  kvp::HDC caller_dc() {
    return kvp::print::create_printer_dc(u"winspool", u"Office", pdf_testing::U16(pdf_).c_str(), nullptr, 0);
  }
  fs::path pdf_;
};

using Printing = PrintingOn<RichText>;

// The text host's window keeps its WS_VISIBLE style (the test windows are
// never shown on a screen).
bool text_host_shown(HWND w) {
  const HWND host = usr::get_parent(usr::get_parent(RTC_UtilGetProp(w)->hwndText));
  return (static_cast<std::uint32_t>(usr::get_window_long(host, kvp::GWL_STYLE)) & kvp::WS_VISIBLE) != 0;
}
using SharedPrinting = PrintingOn<Shared>;

TEST_F(Printing, RangesParityAndCopiesChooseThePages) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  ASSERT_EQ(RTC_PageCount(w), 5);
  struct Case {
    const char16_t* range;
    std::int16_t parity, copies;
    std::int32_t collate;
    bool callersDc;
    std::vector<int> pages;
    int jobCopies;
  } cases[] = {
      {u"2-3,5", 1, 1, 1, false, {3, 5}, 1},
      {u"1,2-", 0, 1, 1, false, {1}, 1},          // broken off after the second item's dash
      {u"2-", 0, 1, 1, false, {1, 2, 3, 4, 5}, 1},  // broken off after the first: all pages
      {nullptr, 2, 1, 1, false, {2, 4}, 1},
      {u"1", 0, 2, 1, false, {1}, 2},              // the printer makes the copies
      {u"4-5", 0, 3, 1, true, {4, 5, 4, 5, 4, 5}, 1},
      {u"4-5", 0, 3, 0, true, {4, 4, 4, 5, 5, 5}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    fs::remove(pdf_);
    kvp::print::clear_job_log();
    RTC_PrintSpec settings{};
    settings.pageRange = c.range;
    settings.parity = c.parity;
    settings.copies = c.copies;
    settings.collate = c.collate;
    kvp::HDC dc = c.callersDc ? caller_dc() : nullptr;
    EXPECT_EQ(RTC_Print(w, dc, &settings, 1), 1);
    if (dc) kvp::print::delete_printer_dc(dc);
    EXPECT_EQ(printed_pages(pdf_), c.pages);
    ASSERT_EQ(kvp::print::job_log().size(), 1u);
    EXPECT_EQ(kvp::print::job_log().back().document, u"RichTextDocument");
    EXPECT_EQ(kvp::print::job_log().back().copies, c.jobCopies);
    EXPECT_TRUE(kvp::print::job_log().back().ended);
  }
  EXPECT_EQ(RTC_UtilGetProp(w)->printing, 0);
}

// A control without margins, header or footer is not in the page view: its
// pages are the body's lines on whole sheets, and none is lost.
TEST_F(Printing, ALongDocumentOutsideThePageViewPrintsEveryLineOnItsPages) {
  RPRichTextOptions o{};
  o.measure = 1000;
  HWND w = make(o);
  ASSERT_TRUE(w);
  std::u16string body;
  for (int k = 1; k <= 120; ++k) body += u"Line " + pdf_testing::U16(std::to_string(k)) + (k < 120 ? u"\n" : u"");
  put(w, body.c_str());
  const std::int32_t pages = RTC_PageCount(w);
  ASSERT_GT(pages, 1);
  // Each page's lines in the order printed: every line once, in order.
  auto printed = [&](const char16_t* range) {
    fs::remove(pdf_);
    RTC_PrintSpec settings{};
    settings.pageRange = range;
    settings.copies = 1;
    settings.collate = 1;
    EXPECT_EQ(RTC_Print(w, nullptr, &settings, 1), 1);
    std::vector<std::vector<int>> out;
    const std::regex line("Line ([0-9]+)");
    for (const std::string& text : pdf_testing::ReadPdf(pdf_, true).texts) {
      out.emplace_back();
      for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.back().push_back(std::stoi((*it)[1]));
    }
    return out;
  };
  const std::vector<std::vector<int>> all = printed(nullptr);
  ASSERT_EQ(static_cast<std::int32_t>(all.size()), pages);
  std::vector<int> lines;
  for (const auto& page : all) lines.insert(lines.end(), page.begin(), page.end());
  std::vector<int> wanted(120);
  for (int k = 0; k < 120; ++k) wanted[k] = k + 1;
  EXPECT_EQ(lines, wanted) << all.size() << " pages, the first holding " << all[0].size() << " lines, ending " << all[0].back();
  const std::vector<std::vector<int>> second = printed(u"2");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second.front(), all[1]);
}

// The top left corner of the dark pixels of a 400 by 300 bitmap; (-1, -1) when there are none.
kvp::gdi::Point ink_corner(kvp::HDC dc) {
  kvp::gdi::Point corner{-1, -1};
  for (int y = 0; y < 300 && corner.y < 0; ++y)
    for (int x = 0; x < 400; ++x)
      if ((kvp::gdi::get_pixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF) {
        corner.y = y;
        break;
      }
  for (int x = 0; x < 400 && corner.x < 0; ++x)
    for (int y = 0; y < 300; ++y)
      if ((kvp::gdi::get_pixel(dc, x, y) & 0xFFFFFF) != 0xFFFFFF) {
        corner.x = x;
        break;
      }
  return corner;
}

TEST_F(RichText, PrintToDcLoadsTheTextAndDrawsItAtTheRequestsMarginsAndOrigins) {
  namespace gdi = kvp::gdi;
  HWND w = make();
  ASSERT_TRUE(w);
  put(w, u"left over");
  kvp::HDC dc = gdi::create_compatible_dc(nullptr);
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(dc, 400, 300);
  kvp::HGDIOBJ old = gdi::select_object(dc, bitmap);
  const gdi::Rect all{0, 0, 400, 300};
  // Where the page starts, as the component draws its first line 100 units
  // into the page: the viewport's origin before the call is (3, 4).
  struct Case {
    std::int32_t top, left, originX, originY;
    std::int32_t marginT, marginL;
    gdi::Point page;
  } cases[] = {
      {200, 100, -60, -60, 200, 100, {3, 4}},    // one page; the origins are not used
      {200, -300, -60, -60, 200, 0, {-60, 4}},   // left of the device origin
      {-1, 100, -60, -60, 0, 100, {3, -60}},     // every page, from the vertical origin
      {-1, 100, -60, 0, 0, 100, {3, 4}},         // a vertical origin above -1 is not used
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    gdi::fill_rect(dc, &all, static_cast<kvp::HBRUSH>(gdi::get_stock_object(kvp::WHITE_BRUSH)));
    gdi::set_viewport_org_ex(dc, 3, 4, nullptr);
    RTCPrintRequest q{dc, u"{\\rtf1 Printed}", c.top, c.left, 5000, c.originY, 1.0, c.originX, 80};
    EXPECT_EQ(usr::send_message(w, RTCM_PRINTTODC, 0, reinterpret_cast<kvp::LPARAM>(&q)), 0);
    EXPECT_EQ(text(w), u"Printed");
    // left, right, top and bottom in thousandths of an inch
    std::int32_t margins[4] = {};
    RTC_GetMargins(w, margins);
    EXPECT_EQ(margins[0], static_cast<std::int32_t>(c.marginL * 1000 / 1440.0 + 0.5));
    EXPECT_EQ(margins[2], static_cast<std::int32_t>(c.marginT * 1000 / 1440.0 + 0.5));
    EXPECT_EQ(margins[3], 0);
    gdi::Point origin{};
    gdi::get_viewport_org_ex(dc, &origin);
    EXPECT_EQ(origin.x, 3);
    EXPECT_EQ(origin.y, 4);
    gdi::set_viewport_org_ex(dc, 0, 0, nullptr);
    const gdi::Point ink = ink_corner(dc);
    EXPECT_GE(ink.x, c.page.x + 100);
    EXPECT_LT(ink.x, c.page.x + 115);
    EXPECT_GE(ink.y, c.page.y + 100);
    EXPECT_LT(ink.y, c.page.y + 125);
  }
  // Without a request or a device context nothing is drawn or loaded.
  EXPECT_EQ(usr::send_message(w, RTCM_PRINTTODC, 0, 0), 0);
  RTCPrintRequest none{nullptr, u"{\\rtf1 Other}", 0, 0, 5000, 0, 1.0, 0, 100};
  EXPECT_EQ(usr::send_message(w, RTCM_PRINTTODC, 0, reinterpret_cast<kvp::LPARAM>(&none)), 0);
  EXPECT_EQ(text(w), u"Printed");
  gdi::select_object(dc, old);
  gdi::delete_object(bitmap);
  gdi::delete_dc(dc);
}

// A job that cannot be started, or pages that the printer refuses, fail the
// print; a caller's own started job is printed into.
TEST_F(Printing, APrintThatCannotRunAnswersAFailure) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  struct Case {
    const char* name;
    bool printerDc, callerJob, callerStarted;
    std::int32_t result;
    std::vector<int> pages;
  } cases[] = {
      {"a device context of no printer", false, false, false, -1, {}},
      {"the caller's job, not started", true, true, false, -1, {}},
      {"the caller's job, started", true, true, true, 1, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(pdf_);
    kvp::print::clear_job_log();
    kvp::HDC dc = c.printerDc ? caller_dc() : kvp::gdi::create_compatible_dc(nullptr);
    ASSERT_TRUE(dc);
    if (c.callerStarted) {
      kvp::gdi::DocInfo info{static_cast<std::int32_t>(sizeof(kvp::gdi::DocInfo)), u"Caller", nullptr, nullptr, 0};
      ASSERT_GT(kvp::print::start_doc(dc, &info), 0);
    }
    RTC_PrintSpec settings{};
    settings.copies = 1;
    settings.pageRange = u"1-2";
    settings.callerJob = c.callerJob ? 1 : 0;
    EXPECT_EQ(RTC_Print(w, dc, &settings, 1), c.result);
    if (c.callerStarted) kvp::print::end_doc(dc);
    if (c.printerDc) kvp::print::delete_printer_dc(dc);
    else kvp::gdi::delete_dc(dc);
    EXPECT_EQ(fs::exists(pdf_) ? printed_pages(pdf_) : std::vector<int>{}, c.pages);
    EXPECT_EQ(RTC_UtilGetProp(w)->printing, 0);
  }
}

TEST_F(Printing, ACancelledPrintDialogChangesNothing) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  RTC_PrintSpec settings{};
  settings.copies = 4;
  settings.showPrintDialog = 1;
  const char16_t* name = u"Mine";
  settings.printerName = name;
  EXPECT_EQ(RTC_Print(w, nullptr, &settings, 1), -1);  // nobody answers the dialog
  EXPECT_EQ(settings.copies, 4);
  EXPECT_EQ(settings.printerName, name);
  EXPECT_TRUE(kvp::print::job_log().empty());
  EXPECT_EQ(RTC_UtilGetProp(w)->printing, 0);
}

TEST_F(Printing, AQuitWhilePrintingAbortsTheJobAndIsPostedAgain) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  RTC_PrintSpec settings{};
  settings.copies = 1;
  usr::post_quit_message(0);
  EXPECT_EQ(RTC_Print(w, nullptr, &settings, 0), 1);  // with the progress dialog and its abort procedure
  ASSERT_EQ(kvp::print::job_log().size(), 1u);
  EXPECT_TRUE(kvp::print::job_log().back().aborted);
  EXPECT_LE(kvp::print::job_log().back().pages, 1);
  kvp::usr::Message m{};
  EXPECT_TRUE(usr::peek_message(&m, nullptr, kvp::WM_QUIT, kvp::WM_QUIT, kvp::PM_REMOVE));
}

TEST_F(Printing, TheProgressDialogsCancelStopsTheJob) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  HWND d = usr::create_dialog_param(RTC_UtilGetProp(w)->hinstLibrary, 1006, w, &RTC_PrtAbortDlg,
                                    reinterpret_cast<kvp::LPARAM>(u"Print: Office on FILE"));
  ASSERT_TRUE(d);
  EXPECT_EQ(usr::get_window_text(d), u"Print: Office on FILE");
  RTC_PrintSpec settings{};
  settings.pageRange = u"1";
  EXPECT_EQ(RTC_Print(w, nullptr, &settings, 1), 1);  // a new job clears the abort flag
  EXPECT_EQ(RTC_PrtAbortProc(nullptr, 0), 1);
  usr::send_message(d, kvp::WM_COMMAND, kvp::IDCANCEL, 0);
  EXPECT_FALSE(usr::is_window(d));
  EXPECT_EQ(RTC_PrtAbortProc(nullptr, 0), 0);
}

TEST_F(Printing, TheControlsOwnSettingsTakeTheCallersCopiesAndRange) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  EXPECT_EQ(std::u16string(r->printSetup.printerName), u"Office");
  RTC_PrintSpec caller{};
  caller.copies = 2;
  caller.collate = 1;
  caller.pageRange = u"3";
  caller.further1 = 1;  // no progress dialog
  caller.parity = 2;    // not taken
  EXPECT_EQ(usr::send_message(w, 3014, 0, reinterpret_cast<kvp::LPARAM>(&caller)), 1);  // RTCM_PRINT
  EXPECT_EQ(printed_pages(pdf_), (std::vector<int>{3}));
  EXPECT_EQ(kvp::print::job_log().back().copies, 2);
  EXPECT_EQ(r->printSetup.copies, 2);
  EXPECT_EQ(r->printSetup.parity, 0);

  // Ctrl+P prints with the same settings
  fs::remove(pdf_);
  usr::send_message(w, kvp::WM_COMMAND, 0x1012u << 16 | 0x0CAF, 2 << 16 | 'P');
  EXPECT_EQ(printed_pages(pdf_), (std::vector<int>{3}));
}

TEST_F(Printing, ThePreviewShowsThePrintMarginsAndTurnsItsPages) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  RTCInstance* r = RTC_UtilGetProp(w);
  ASSERT_EQ(RTC_IsPreview(w), 0);
  EXPECT_EQ(usr::send_message(w, 3013, 1, 0), 1);  // RTCM_PREVIEW
  EXPECT_EQ(RTC_IsPreview(w), 1);
  std::int32_t margins[4] = {};
  RTC_GetMargins(w, margins);
  EXPECT_EQ(std::vector<std::int32_t>(margins, margins + 4), (std::vector<std::int32_t>{500, 500, 5300, 5300}));
  ASSERT_NE(r->preview, nullptr);  // the screen's margins, kept
  EXPECT_FALSE(text_host_shown(w));
  // the page messages turn the preview's pages, not the caret's
  std::vector<kvp::LRESULT> moves;
  for (int k = 0; k < 5; ++k) moves.push_back(usr::send_message(w, 3043, 0, 0));  // RTCM_SCROLLNEXTPAGE
  EXPECT_EQ(moves, (std::vector<kvp::LRESULT>{1, 1, 1, 1, 0}));
  EXPECT_EQ(usr::send_message(w, 3044, 0, 0), 1);
  EXPECT_EQ(usr::send_message(w, 3013, 1, 0), 1);  // already shown: nothing changes
  EXPECT_EQ(RTC_IsPreview(w), 1);

  EXPECT_EQ(usr::send_message(w, 3013, 0, 0), 1);
  EXPECT_EQ(RTC_IsPreview(w), 0);
  EXPECT_TRUE(text_host_shown(w));
  RTC_GetMargins(w, margins);
  EXPECT_EQ(std::vector<std::int32_t>(margins, margins + 4), (std::vector<std::int32_t>{500, 500, 5300, 5300}));
  EXPECT_EQ(r->preview, nullptr);
}

TEST_F(Printing, CtrlWithF2DownOpensAndClosesThePreview) {
  HWND w = five_pages();
  ASSERT_TRUE(w);
  kvp::testing::key_down(0x71);  // F2
  kvp::testing::pump();
  usr::send_message(w, kvp::WM_COMMAND, 0x1012u << 16 | 0x0CAF, 2 << 16 | 'Q');
  EXPECT_EQ(RTC_IsPreview(w), 1);
  usr::send_message(w, kvp::WM_COMMAND, 0x1012u << 16 | 0x0CAF, 2 << 16 | 'Q');
  EXPECT_EQ(RTC_IsPreview(w), 0);
  kvp::testing::key_up(0x71);
  kvp::testing::pump();
  usr::send_message(w, kvp::WM_COMMAND, 0x1012u << 16 | 0x0CAF, 2 << 16 | 'Q');
  EXPECT_EQ(RTC_IsPreview(w), 0);  // without F2 the key does nothing
}

TEST_F(Printing, WithoutAPrinterThereIsNoPreview) {
  kvp::profile::write_profile_string(u"windows", u"device", u"");
  kvp::profile::write_profile_string(u"devices", u"Office", nullptr);
  HWND w = five_pages();
  ASSERT_TRUE(w);
  EXPECT_EQ(RTC_Preview(w, 1), 1);
  EXPECT_EQ(RTC_IsPreview(w), 0);
  EXPECT_TRUE(text_host_shown(w));
}

TEST_F(SharedPrinting, EveryRowPrintsItsCopyOfTheDocument) {
  RPRichTextOptions o{};
  o.measure = 1000;
  o.inputFieldsVisible = 1;
  o.marginLeft = o.marginRight = 500;
  o.marginTop = o.marginBottom = 5300;
  HWND w = make(o);
  ASSERT_TRUE(w);
  RTC_IFInsert(w, 0, u"note");
  usr::send_message(w, 3130, static_cast<kvp::WPARAM>(-1), 0);
  RTC_ReplaceText(w, u"\nL3\nL5\nL7");
  add_row(u"first", u"Oslo");
  add_row(u"second", u"Rome");
  ASSERT_EQ(RTC_RPShareData(w, store_), 1);
  ASSERT_EQ(RTC_PageCount(w), 4);
  EXPECT_EQ(RTC_ScrollToRow(w, 2), 1);
  RTC_PrintSpec settings{};
  settings.copies = 1;
  EXPECT_EQ(RTC_Print(w, nullptr, &settings, 1), 1);
  const pdf_testing::Printed printed = pdf_testing::ReadPdf(pdf_, true);
  ASSERT_EQ(printed.pages, 4);
  EXPECT_NE(printed.texts[0].find("first"), std::string::npos) << printed.texts[0];
  EXPECT_NE(printed.texts[1].find("L5"), std::string::npos) << printed.texts[1];
  EXPECT_NE(printed.texts[2].find("second"), std::string::npos) << printed.texts[2];
  EXPECT_NE(printed.texts[3].find("L5"), std::string::npos) << printed.texts[3];
  EXPECT_EQ(usr::send_message(w, 3096, 0, 0), 2);  // the row from before
  EXPECT_NE(text(w).find(u"second"), std::u16string::npos);
}

}  // namespace
