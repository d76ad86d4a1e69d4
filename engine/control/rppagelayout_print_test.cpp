// Reports paginated and printed through the platform's spooler into PDF
// files: the pages of the PDF against the page table of the printing
// layout, and what each page shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/print/printers.h"
#include "base/print/testing/pdf_testing.h"
#include "engine/control/scene_testing.h"
#include "engine/control/rpevalsvc.h"
#include "engine/control/rppagelayout.h"
#include "engine/control/rpprinter.h"
#include "engine/api/rpliveservices.h"
#include "engine/expr/util/rphittest.h"
#include "engine/data/rpgroup.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpgrid.h"
#include "engine/instance/rpserviceif.h"
#include "engine/definition/rpreportclass.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/definition/util/rputil.h"
#include "engine/styles/rplabel.h"
#include "engine/styles/rptree.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/test_support.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"

namespace {

using namespace window_fixture;
namespace fs = std::filesystem;

using pdf_testing::U16;
using Pdf = pdf_testing::Printed;
Pdf Read(const fs::path& file) { return pdf_testing::ReadPdf(file, false); }

// Where a row's text "row N" stands in a page's text (npos: nowhere), and
// how often it stands there.
std::size_t RowAt(const std::string& text, int row, std::size_t from = 0) {
  const std::string word = "row " + std::to_string(row);
  for (auto at = text.find(word, from); at != std::string::npos; at = text.find(word, at + 1)) {
    const std::size_t end = at + word.size();
    if (end == text.size() || text[end] < '0' || text[end] > '9') return at;
  }
  return std::string::npos;
}
int RowCount(const std::string& text, int row) {
  int n = 0;
  for (auto at = RowAt(text, row); at != std::string::npos; at = RowAt(text, row, at + 1)) ++n;
  return n;
}

// The current printer is "Office", a PDF printer spooling into the test's
// own folder.
class PrintedPages : public ReportWindowTest {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallPrinter();
    rpInstallEvalServices();
  }
  static void TearDownTestSuite() {
    rpSetEvalServices(nullptr);
    rpSetExprServices(nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    dir_ = kvp::testing::make_scratch_folder(std::string("kvpages-") +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-");
    ASSERT_FALSE(dir_.empty());
    kvp::profile::set_profile_file(U16(dir_ / "win.ini"));
    kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::print::set_spool_folder(U16(dir_));
    kvp::print::clear_job_log();
    // The process's current printer is read again from this test's profile.
    PRP_SetPrinterAsIs(u"");
  }
  void TearDown() override {
    kvp::print::set_spool_folder(u"");
    PRP_SetPrinterAsIs(u"");
    ReportWindowTest::TearDown();
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
  }
  // A page of the page table the job paginated, read when the job starts:
  // its first row and its number since the last page-count reset.
  struct TablePage {
    std::int32_t firstRow, number;
  };
  Pdf Print(RPInstance* r, std::vector<TablePage>* table) {
    table->clear();
    r->eventFlags[0] |= 1u << 8;
    kvp::testing::set_window_handler(parent_, [r, table](HWND, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM)
                                                  -> std::optional<kvp::LRESULT> {
      if (m != kvp::WM_COMMAND || static_cast<std::int32_t>((wp >> 16) & 0xFFFF) != RP_NOTIFY_PRINT_START)
        return std::nullopt;
      if (const RPPageLayout* pages = rpInstanceServices().PageLayout(r))
        for (std::int32_t i = 0; i <= pages->lastIndex; ++i)
          for (std::int32_t k = 0; k < pages->pages[i].pageCount; ++k)
            table->push_back({pages->pages[i].firstRow, pages->pages[i].pagesSinceReset + k + 1});
      return 0;
    });
    EXPECT_EQ(r->report->Print(0, nullptr), 0);
    const auto log = kvp::print::job_log();
    if (log.empty()) return {};
    return Read(fs::path(kvp::text::to_utf8(log.back().file)));
  }
  fs::path dir_;
};

// 120 rows in four groups of 30 (a column "g"), the detail 0.5 in high on
// a 10.5 in printable page.
std::u16string Grouped(const std::u16string& rowpane, const std::u16string& bands) {
  return Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=g dbname=\"g\") "
             u"retrieve=\"select a, g from t\")\nrowpane(units=2" + rowpane + u")\n" + bands);
}

TEST_F(PrintedPages, GroupedReportsPrintTheirPageTableWithHeadersAndNumbers) {
  struct Case {
    const char* name;
    std::u16string rowpane, bands;
  } cases[] = {
      // A page holds the header and 19 rows: each group takes two pages.
      {"new page per group", u"",
       u"detail(height=500 color=\"16777215\")\n"
       u"group(level=1 by=(2) header.height=400 newpage=yes resetpagecount=yes)\n"
       u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"200\" width=\"2000\" name=a)\n"
       u"compute(band=header.1 x=\"0\" y=\"0\" height=\"200\" width=\"5000\" name=h "
       u"expression=\"'Group ' + g + ' page ' + string(page()) + ' of ' + string(pagecount()) + "
       u"' abs ' + string(pageabs())\")\n"},
      // Three labels a line, a line 1 in high: 30 rows are 10 lines, more
      // than the 9 that fit under the header.
      {"3-up labels", u" rows_per_detail=3",
       u"detail(height=1000 color=\"16777215\")\n"
       u"group(level=1 by=(2) header.height=600 newpage=yes resetpagecount=yes)\n"
       u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"200\" width=\"1500\" name=a)\n"
       u"column(band=detail id=1 x=\"1500\" y=\"0\" height=\"200\" width=\"1500\" row_in_detail=2 name=a2)\n"
       u"column(band=detail id=1 x=\"3000\" y=\"0\" height=\"200\" width=\"1500\" row_in_detail=3 name=a3)\n"
       u"compute(band=header.1 x=\"0\" y=\"0\" height=\"200\" width=\"5000\" name=h "
       u"expression=\"'Group ' + g + ' page ' + string(page()) + ' of ' + string(pagecount()) + "
       u"' abs ' + string(pageabs())\")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RPInstance* r = Open(Grouped(c.rowpane, c.bands), 0);
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < 120; ++i) {
      ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
      tblSetItemString(r, i, 1, (u"row " + Num(i + 1)).c_str());
      tblSetItemString(r, i, 2, std::u16string(1, static_cast<char16_t>(u'A' + i / 30)).c_str());
    }
    tblBuildGroups(r, 0);
    Relayout(r);
    std::vector<TablePage> table;
    const Pdf pdf = Print(r, &table);
    ASSERT_EQ(pdf.pages, 8);
    ASSERT_EQ(pdf.pages, static_cast<int>(table.size()));
    // Each group takes two pages, numbered from 1 again, and every page
    // repeats its group's header, with its page numbers, above its first row.
    for (int page = 0; page < pdf.pages; ++page) {
      SCOPED_TRACE("page " + std::to_string(page + 1) + ":\n" + pdf.texts[page]);
      EXPECT_EQ(table[page].number, page % 2 + 1);
      const std::string& text = pdf.texts[page];
      const auto header = text.find(std::string("Group ") + static_cast<char>('A' + page / 2) + " page " +
                                    std::to_string(page % 2 + 1) + " of 2 abs " + std::to_string(page + 1));
      const auto first = RowAt(text, table[page].firstRow + 1);
      EXPECT_NE(header, std::string::npos);
      EXPECT_NE(first, std::string::npos);
      EXPECT_LT(header, first);
    }
    // No row is lost or printed twice.
    std::string all;
    for (const std::string& t : pdf.texts) all += t;
    for (int row = 1; row <= 120; ++row) EXPECT_EQ(RowCount(all, row), 1) << "row " << row;
    usr::destroy_window(window_);
  }
}

// Labels three across and ten down, 1 in high: a page of 30 labels each,
// in cell order, the last page holding what is left.
TEST_F(PrintedPages, LabelsFillTheirPagesInCellOrder) {
  const RPLabelReportMaker previous = rpSetLabelReportMaker(nullptr);
  rpInstallLabelStyle();
  RPInstance* r = Open(Grouped(u" processing=2 label.width=2500 label.height=900 label.rows=10 "
                               u"label.rows.spacing=100 label.columns=3 label.columns.spacing=100 label.sheet=yes",
                               u"detail(height=1000)\n"
                               u"column(band=detail id=1 x=\"100\" y=\"100\" height=\"200\" width=\"2000\" name=a)\n"
                               u"compute(band=detail x=\"100\" y=\"400\" height=\"200\" width=\"2000\" "
                               u"expression=\"upper(a)\" name=shout)\n"),
                       0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->rowsPerDetail, 30);
  for (int i = 0; i < 65; ++i) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    tblSetItemString(r, i, 1, (u"row " + Num(i + 1)).c_str());
  }
  Relayout(r);
  std::vector<TablePage> table;
  const Pdf pdf = Print(r, &table);
  ASSERT_EQ(pdf.pages, 3);
  const int counts[3] = {30, 30, 5};
  int row = 1;
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE("page " + std::to_string(page + 1) + ":\n" + pdf.texts[page]);
    const std::string& text = pdf.texts[page];
    std::size_t last = 0;
    for (int k = 0; k < counts[page]; ++k, ++row) {
      const std::size_t at = RowAt(text, row);
      ASSERT_NE(at, std::string::npos) << "row " << row;
      if (k > 0) {
        EXPECT_GT(at, last) << "row " << row;
      }
      last = at;
      // The cell's computed field shows its own row.
      const std::string shout = "ROW " + std::to_string(row);
      const std::size_t upper = text.find(shout, at);
      EXPECT_NE(upper, std::string::npos) << shout;
      if (upper != std::string::npos) {
        const std::size_t end = upper + shout.size();
        EXPECT_TRUE(end == text.size() || text[end] < '0' || text[end] > '9') << shout;
      }
    }
    EXPECT_EQ(text.find("ROW " + std::to_string(row) + " "), std::string::npos);  // none past the page's rows
    for (int other = 1; other <= 65; ++other)
      if (other < row - counts[page] || other >= row) {
        EXPECT_EQ(RowAt(text, other), std::string::npos) << other;
      }
  }
  usr::destroy_window(window_);
  rpSetLabelReportMaker(previous);
}

// The outlines of the label cells show in print preview, not on paper:
// empty labels print a blank page, and their preview sheet shows black
// outlines.
TEST_F(PrintedPages, LabelOutlinesShowInThePreviewOnly) {
  const RPLabelReportMaker previous = rpSetLabelReportMaker(nullptr);
  rpInstallLabelStyle();
  RPInstance* r = Open(Grouped(u" processing=2 label.width=2500 label.height=900 label.rows=3 "
                               u"label.rows.spacing=100 label.columns=2 label.columns.spacing=100 label.sheet=yes "
                               u"label.shape=rectangle",
                               u"detail(height=1000)\n"
                               u"column(band=detail id=1 x=\"100\" y=\"100\" height=\"200\" width=\"2000\" name=a)\n"),
                       0, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 400, 400);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 6; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  Relayout(r);
  std::vector<TablePage> table;
  ASSERT_EQ(Print(r, &table).pages, 1);
  auto black = [](const unsigned char* px) { return px[0] < 0x40 && px[1] < 0x40 && px[2] < 0x40; };
  const pdf_testing::Raster paper =
      pdf_testing::RasterPage(fs::path(kvp::text::to_utf8(kvp::print::job_log().back().file)), 1, "-r 72");
  ASSERT_GT(paper.width, 0);
  int printed = 0;
  for (int y = 0; y < paper.height; ++y)
    for (int x = 0; x < paper.width; ++x) printed += black(paper.at(x, y)) ? 1 : 0;
  EXPECT_EQ(printed, 0);

  char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
  EXPECT_EQ(error, nullptr);
  if (error) kvstg_fee(r->storage, error);
  rpPrinterOf(r->report)->ComputePreviewMetrics();
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::Pixels shown = Shown();
  int previewed = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) {
      const std::uint32_t v = shown.at(x, y);
      const unsigned char px[3] = {static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 8),
                                   static_cast<unsigned char>(v)};
      previewed += black(px) ? 1 : 0;
    }
  EXPECT_GT(previewed, 100);
  usr::destroy_window(window_);
  rpSetLabelReportMaker(previous);
}

TEST_F(PrintedPages, ABorderlessTextRunsPastItsBoxOnPaperUnlessPrintedTextIsClipped) {
  // Four lines of words in a box two lines high.
  for (const bool clip : {false, true}) {
    SCOPED_TRACE(clip ? "print.cliptext" : "not clipped");
    RPInstance* r = Open(Grouped(clip ? u" print.cliptext=yes" : u"",
                                 u"header(height=1500)\ndetail(height=300)\n"
                                 u"text(band=header x=\"0\" y=\"0\" height=\"400\" width=\"1500\" "
                                 u"font.face=\"Arial\" font.height=\"-10\" text=\"alpha bravo charlie delta "
                                 u"echo foxtrot golf hotel india juliet kilo lima mike november oscar papa "
                                 u"quebec romeo sierra tango\" name=t)\n"),
                         0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    Relayout(r);
    std::vector<TablePage> table;
    const Pdf pdf = Print(r, &table);
    ASSERT_GE(pdf.pages, 1);
    EXPECT_NE(pdf.texts[0].find("alpha"), std::string::npos) << pdf.texts[0];
    EXPECT_EQ(pdf.texts[0].find("tango") != std::string::npos, !clip) << pdf.texts[0];
    usr::destroy_window(window_);
  }
}

TEST_F(PrintedPages, ShapesOnThePrintedPageKeepTheirPlacesAndSizes) {
  // Thousandths of an inch: a red rectangle 1 in by 0.5 in and a green
  // ellipse of the same size 1.5 in to its right, 0.5 in lower.
  RPInstance* r = Open(Grouped(u"", u"header(height=2000)\ndetail(height=300)\n"
                                    u"rectangle(band=header x=\"500\" y=\"250\" width=\"1000\" height=\"500\" "
                                    u"brush.hatch=\"8\" brush.color=\"255\" pen.color=\"255\" pen.width=\"10\" name=r)\n"
                                    u"ellipse(band=header x=\"2000\" y=\"750\" width=\"1000\" height=\"500\" "
                                    u"brush.hatch=\"8\" brush.color=\"65280\" pen.color=\"65280\" pen.width=\"10\" name=e)\n"),
                       0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  Relayout(r);
  std::vector<TablePage> table;
  const Pdf pdf = Print(r, &table);
  ASSERT_GE(pdf.pages, 1);
  const auto log = kvp::print::job_log();
  ASSERT_FALSE(log.empty());
  const fs::path file(kvp::text::to_utf8(log.back().file));
  // At 72 pixels an inch, within two pixels.
  const pdf_testing::Box red = pdf_testing::ColourBox(file, 1, 255, 0, 0);
  const pdf_testing::Box green = pdf_testing::ColourBox(file, 1, 0, 255, 0);
  EXPECT_NEAR(red.width(), 72, 2);
  EXPECT_NEAR(red.height(), 36, 2);
  EXPECT_NEAR(green.width(), 72, 2);
  EXPECT_NEAR(green.height(), 36, 2);
  EXPECT_NEAR(green.left - red.left, 108, 2);
  EXPECT_NEAR(green.top - red.top, 36, 2);
  usr::destroy_window(window_);
}

// Cells of the control's cell selection show white on black on the screen:
// check boxes, radio buttons and computed fields too; paper and the print
// preview show no trace of the selection.
TEST_F(PrintedPages, SelectedCellsShowWhiteOnBlackOnTheScreenOnly) {
  RPInstance* r = Open(Def(u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b "
                           u"dbname=\"b\" values=\"One\t1/Two\t2/Three\t3/\") retrieve=\"select a, b from t\")\n"
                           u"rowpane(units=1)\ndetail(height=40 color=\"16777215\")\n"
                           u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" name=a "
                           u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
                           u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"30\" width=\"120\" name=b "
                           u"radiobuttons.columns=3)\n"
                           u"compute(band=detail x=\"200\" y=\"0\" height=\"20\" width=\"80\" name=cf "
                           u"expression=\"a + '!'\")\n"),
                       0, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 400, 200);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    tblSetItemString(r, i, 1, u"Y");
    tblSetItemString(r, i, 2, u"2");
  }
  Relayout(r);
  auto* control = static_cast<IRPRowpaneCtrl*>(r->control);
  auto black = [](std::uint32_t v) { return ((v >> 16) & 0xFF) < 0x40 && ((v >> 8) & 0xFF) < 0x40 && (v & 0xFF) < 0x40; };
  auto black_share = [&](const gdi::Pixels& p, std::int32_t row, std::int32_t x, std::int32_t width, std::int32_t height) {
    Rect line{};
    EXPECT_TRUE(rpGetRowRect(r, &line, row));
    int n = 0;
    for (int y = line.top; y < line.top + height; ++y)
      for (int i = x; i < x + width; ++i) n += black(p.at(i, y)) ? 1 : 0;
    return static_cast<double>(n) / (width * height);
  };
  auto black_pixels = [&](const gdi::Pixels& p) {
    int n = 0;
    for (std::uint32_t v : p.px) n += black(v) ? 1 : 0;
    return n;
  };
  struct Cell {
    const char* name;
    std::int32_t x, width, height;
  } cells[] = {{"check box", 0, 60, 20}, {"radio buttons", 70, 120, 30}, {"computed field", 200, 80, 20}};

  ASSERT_EQ(control->SetSelection(u"2/2/a/b/cf"), 1);
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::Pixels shown = Shown();
  for (const Cell& cell : cells) {
    SCOPED_TRACE(cell.name);
    EXPECT_GT(black_share(shown, 1, cell.x, cell.width, cell.height), 0.7);  // selected: black behind white
    EXPECT_LT(black_share(shown, 0, cell.x, cell.width, cell.height), 0.3);  // the rows around keep theirs
    EXPECT_LT(black_share(shown, 2, cell.x, cell.width, cell.height), 0.3);
  }

  // Paper: the same page with the selection and without.
  std::vector<TablePage> table;
  ASSERT_EQ(Print(r, &table).pages, 1);
  const fs::path selectedPdf = dir_ / "selected.pdf";
  fs::copy_file(fs::path(kvp::text::to_utf8(kvp::print::job_log().back().file)), selectedPdf);
  ASSERT_EQ(control->SetSelection(u""), 1);
  ASSERT_EQ(Print(r, &table).pages, 1);
  const fs::path plainPdf(kvp::text::to_utf8(kvp::print::job_log().back().file));
  auto paper_black = [&](const fs::path& pdf) {
    const pdf_testing::Raster page = pdf_testing::RasterPage(pdf, 1, "-r 72");
    int n = 0;
    for (int y = 0; y < page.height; ++y)
      for (int x = 0; x < page.width; ++x) {
        const unsigned char* px = page.at(x, y);
        n += px[0] < 0x40 && px[1] < 0x40 && px[2] < 0x40 ? 1 : 0;
      }
    return page.width > 0 ? n : -1;
  };
  EXPECT_GT(paper_black(plainPdf), 0);
  EXPECT_EQ(paper_black(selectedPdf), paper_black(plainPdf));

  // The print preview likewise.
  char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
  EXPECT_EQ(error, nullptr);
  if (error) kvstg_fee(r->storage, error);
  rpPrinterOf(r->report)->ComputePreviewMetrics();
  usr::invalidate_rect(window_, nullptr, true);
  const int previewPlain = black_pixels(Shown());
  ASSERT_EQ(control->SetSelection(u"2/2/a/b/cf"), 1);
  usr::invalidate_rect(window_, nullptr, true);
  EXPECT_EQ(black_pixels(Shown()), previewPlain);
  usr::destroy_window(window_);
}

std::u16string ReadFixture(const char* name) { return ReadDefinitionFile(std::string(KV_FIXTURES) + "/" + name); }

// A grid three sheets wide: on each sheet the row lines end at the right
// end of the last column that starts on it, and none runs into the margins.
TEST_F(PrintedPages, PrintedGridLinesEndAtTheLastColumnOfEachSheet) {
  std::u16string table = u"table(", columns;
  const int widths[] = {300, 300, 150, 300, 300, 150, 300, 300, 150};
  for (int i = 0; i < 9; ++i) {
    const std::u16string n = Num(i + 1);
    table += u"column=(type=char(10) name=c" + n + u" dbname=\"c" + n + u"\") ";
    columns += u"column(band=detail id=" + n + u" x=\"" + Num(2 + i * 400) + u"\" y=\"2\" height=\"16\" width=\"" +
               Num(widths[i]) + u"\" name=c" + n + u")\n";
  }
  table += u"retrieve=\"select c1 from t\")\n";
  RPInstance* r = Open(Def(table + u"rowpane(units=1 processing=1 grid.lines=0)\nheader(height=20)\n"
                                   u"detail(height=20 color=\"16777215\")\n" + columns),
                       0);
  ASSERT_NE(r, nullptr);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
  Relayout(r);
  RPObjectList* list = rpObjectList(r);
  ASSERT_NE(list, nullptr);
  std::vector<TablePage> pages;
  ASSERT_GE(Print(r, &pages).pages, 3);
  const fs::path file(kvp::text::to_utf8(kvp::print::job_log().back().file));
  // At 96 pixels an inch the page's body starts at the quarter-inch margin
  // and is as wide as the report's client area was while printing.
  constexpr int kMargin = 24;
  const int body = 816 - 2 * kMargin;
  for (int sheet = 0; sheet < 3; ++sheet) {
    SCOPED_TRACE(sheet + 1);
    const pdf_testing::Raster page = pdf_testing::RasterPage(file, sheet + 1, "-r 96 -aaVector no");
    ASSERT_GT(page.width, 0);
    const int offset = sheet * body;
    int end = 0;
    for (std::int32_t i = 0; i < list->count; ++i) {
      if (list->ElementLeft(i) - offset >= body) break;
      end = list->ElementLeft(i) + list->ElementWidth(i) - offset;
    }
    end = std::min(end, body);
    // The line under the first row (the darkest line about 40 pixels
    // below the body's top): its first and last dark pixels.
    auto dark = [&](int x, int y) {
      const unsigned char* px = page.at(x, y);
      return px[0] < 0x80 && px[1] < 0x80 && px[2] < 0x80;
    };
    int y = 0, most = -1;
    for (int at = kMargin + 35; at <= kMargin + 45; ++at) {
      int n = 0;
      for (int x = 0; x < page.width; ++x) n += dark(x, at) ? 1 : 0;
      if (n > most) most = n, y = at;
    }
    int first = -1, last = -1;
    for (int x = 0; x < page.width; ++x)
      if (dark(x, y)) {
        if (first < 0) first = x;
        last = x;
      }
    EXPECT_GE(first, kMargin);
    EXPECT_NEAR(last, kMargin + end - 1, 1);
  }
  usr::destroy_window(window_);
}

// A coloured group header in the print preview spans the page's printable
// width, whatever the window's width: a plain colour up to the frame's
// right, a gradient spread over the whole of it. Without the preview
// background nothing of it shows.
TEST_F(PrintedPages, GroupHeaderColoursSpanThePrintableWidthInThePreview) {
  struct Case {
    const char* name;
    const char16_t* colour;
    bool background;
  } cases[] = {{"plain", u"header.color=\"16711680\"", true},
               {"gradient", u"header.color=\"255\" header.brushmode=\"1\" header.gradient.color=\"16711680\"", true},
               {"no preview background", u"header.color=\"16711680\"", false}};
  // The group header's line of pixels in the preview at half size, in a
  // window of the width; the page's left margin and the line's y kept.
  int margin = 0, y = 0;
  auto header_line = [&](const Case& c, int width, std::int32_t* printable) {
    RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                             u"rowpane(units=1)\nheader(height=20)\ndetail(height=20)\n"
                             u"group(level=1 header.height=20 trailer.height=0 by=(\"a\") " + std::u16string(c.colour) +
                             u")\ncolumn(band=detail id=1 x=\"0\" y=\"0\" height=\"18\" width=\"100\" name=a)\n"),
                         0, kvp::WS_VSCROLL | kvp::WS_HSCROLL, width, 300);
    std::vector<std::uint32_t> line;
    if (!r) return line;
    EXPECT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    Relayout(r);
    std::u16string request = u"rowpane.print.preview=yes rowpane.print.preview.rulers=no rowpane.print.preview.zoom=50";
    if (c.background) request += u" rowpane.print.preview.background=yes";
    char16_t* error = rpModifyApply(r->report, request.c_str());
    EXPECT_EQ(error, nullptr);
    if (error) kvstg_fee(r->storage, error);
    rpPrinterOf(r->report)->ComputePreviewMetrics();
    *printable = rpUsableClientWidth(r);
    margin = r->pixelMargin[0];
    usr::invalidate_rect(window_, nullptr, true);
    const gdi::Pixels shown = Shown();
    // The group header's line (10 pixels high at half size), found below
    // the page header in the frame of the wide window's page (the band
    // shows nothing in the frame without the preview background).
    if (y == 0)
      for (int at = r->pixelMargin[1] + r->detail->rect[1]; at < 80 && y == 0; ++at)
        if ((shown.at(r->pixelMargin[0] + 50, at) & 0xFFFFFF) != 0xFFFFFF) y = at + 4;
    for (int x = 0; x < shown.width; ++x) line.push_back(shown.at(x, y) & 0xFFFFFF);
    usr::destroy_window(window_);
    return line;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t printable = 0, narrowPrintable = 0;
    y = 0;
    const std::vector<std::uint32_t> wide = header_line(c, 500, &printable);
    const std::vector<std::uint32_t> narrow = header_line(c, 250, &narrowPrintable);
    ASSERT_EQ(wide.size(), 500u);
    ASSERT_EQ(narrow.size(), 250u);
    ASSERT_EQ(printable, 408 - 2 * margin);
    EXPECT_EQ(narrowPrintable, printable);
    const auto white = [](std::uint32_t v) { return v == 0xFFFFFFu; };
    if (!c.background) {
      EXPECT_EQ(y, 0);
      continue;
    }
    // Coloured from the frame's left to its right, white beyond.
    EXPECT_FALSE(white(wide[margin + 1]));
    EXPECT_FALSE(white(wide[margin + printable - 2]));
    EXPECT_TRUE(white(wide[margin + printable + 4])) << std::hex << wide[margin + printable + 4];
    // The narrow window shows the same page, left of its vertical scroll
    // bar (the preview laid out after the Modify is higher than the window).
    const int bar = gdi::get_system_metrics(kvp::SM_CXVSCROLL);
    for (int x = margin + 1; x < 250 - bar; x += 17) EXPECT_EQ(narrow[x], wide[x]) << x;
    EXPECT_NE(narrow[250 - bar / 2], 0xFFFFFFu);
  }
}

// The same with the in-place editors of the columns.
class PrintedEditors : public PrintedPages {
 protected:
  static void SetUpTestSuite() {
    PrintedPages::SetUpTestSuite();
    rpInstallEditors();
  }
  static void TearDownTestSuite() {
    rpSetColumnEditorHooks(nullptr);
    PrintedPages::TearDownTestSuite();
  }
};

// Edit-mask cells show their calendar button or their spin buttons at the
// right end, the text centred in the rest; paper and the preview show the
// spin buttons but no calendar button.
TEST_F(PrintedEditors, EditMaskCellsShowTheirButtonsAtTheRightEnd) {
  // The orders grid with a spin column over the amounts after its last one.
  RPInstance* r = Open(ReadFixture("orders_grid.krs") +
                           u"column(band=detail id=3 alignment=\"2\" tabsequence=60 border=\"0\" color=\"0\" "
                           u"x=\"1339\" y=\"4\" height=\"68\" width=\"60\" name=spun editmask.mask=\"##0\" "
                           u"editmask.spin=yes font.face=\"Tahoma\" font.height=\"-10\" font.weight=\"400\")\n",
                       0, 0, 1400, 400);
  ASSERT_NE(r, nullptr);
  Relayout(r);
  auto def = [&](const char16_t* name) { return r->report->FindObjectByName(name)->definition; };
  RPObjectDef* date = def(u"order_date");
  RPObjectDef* spun = def(u"spun");
  auto* dateMask = static_cast<kvp::HWND>(rpColumnEditors().EditMaskWindow(r, date));
  ASSERT_NE(dateMask, nullptr);
  const std::int32_t buddy = KVE_GetBuddyWidth(dateMask), spin = KVE_GetSpinWidth();
  ASSERT_GT(buddy, 4);
  gdi::test_support::Canvas canvas(1400, 400);
  ASSERT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
  const gdi::Pixels shown = canvas.pixels();
  auto dark = [](std::uint32_t v) { return ((v >> 16) & 0xFF) < 0x80 && ((v >> 8) & 0xFF) < 0x80 && (v & 0xFF) < 0x80; };
  // The share of pixels that are not white, and the middle of the dark ones.
  auto painted = [&](const Rect& area) {
    int n = 0;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x) n += shown.at(x, y) != 0xFFFFFFu ? 1 : 0;
    return static_cast<double>(n) / ((area.right - area.left) * (area.bottom - area.top));
  };
  auto ink_middle = [&](const Rect& area) {
    int left = area.right, right = -1;
    for (int y = area.top; y < area.bottom; ++y)
      for (int x = area.left; x < area.right; ++x)
        if (dark(shown.at(x, y))) left = std::min(left, x), right = std::max(right, x);
    return right < 0 ? -1.0 : (left + right) / 2.0;
  };
  for (std::int32_t row = 0; row < 2; ++row) {
    SCOPED_TRACE(row);
    Rect item{};
    ASSERT_EQ(rpGetItemRect(r, &item, row, date, 0), 1);
    EXPECT_GT(painted({item.right - buddy, item.top, item.right, item.bottom}), 0.6);
    const Rect text{item.left, item.top, item.right - buddy, item.bottom};
    EXPECT_NEAR(ink_middle(text), (text.left + text.right - 1) / 2.0, 2.5);
    ASSERT_EQ(rpGetItemRect(r, &item, row, spun, 0), 1);
    EXPECT_GT(painted({item.right - spin, item.top, item.right, item.bottom}), 0.6);
    const Rect spunText{item.left, item.top, item.right - spin - 2, item.bottom};
    EXPECT_NEAR(ink_middle(spunText), (spunText.left + spunText.right - 1) / 2.0, 2.5);
  }
  // The row without a date has its button too.
  Rect empty{};
  ASSERT_EQ(rpGetItemRect(r, &empty, 2, date, 0), 1);
  EXPECT_GT(painted({empty.right - buddy, empty.top, empty.right, empty.bottom}), 0.6);

  // Paper and preview: the same with the calendar button and without.
  auto paper = [&]() {
    std::vector<TablePage> table;
    EXPECT_GE(Print(r, &table).pages, 1);
    return pdf_testing::RasterPage(fs::path(kvp::text::to_utf8(kvp::print::job_log().back().file)), 1, "-r 72").rgb;
  };
  auto modify = [&](const char16_t* request) {
    char16_t* error = rpModifyApply(r->report, request);
    EXPECT_EQ(error, nullptr) << Ascii(error ? error : u"");
    if (error) kvstg_fee(r->storage, error);
  };
  // The dates on the first sheet.
  modify(u"customer.visible=0 amount.visible=0");
  const std::string withCalendar = paper();
  modify(u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
  rpPrinterOf(r->report)->ComputePreviewMetrics();
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::Pixels previewWith = Shown();
  modify(u"order_date.editmask.ddcalendar=no rowpane.print.preview=no");
  const std::string withoutCalendar = paper();
  ASSERT_FALSE(withCalendar.empty());
  EXPECT_EQ(withCalendar == withoutCalendar, true);
  modify(u"rowpane.print.preview=yes");
  rpPrinterOf(r->report)->ComputePreviewMetrics();
  usr::invalidate_rect(window_, nullptr, true);
  EXPECT_EQ(Shown().px == previewWith.px, true);
  usr::destroy_window(window_);
}

// In a tree report the calendar button of the tree's current node is drawn
// pressed, as on a row with the selected mark: a leaf's for the detail
// band's column, not for the node of the group level at the same row.
class TreeEditors : public PrintedEditors {
 protected:
  static void SetUpTestSuite() {
    PrintedEditors::SetUpTestSuite();
    rpInstallTreeStyle();
  }
  static void TearDownTestSuite() {
    rpSetTreePainting(nullptr);
    PrintedEditors::TearDownTestSuite();
  }
};

TEST_F(TreeEditors, TheCurrentNodesCalendarButtonIsPressed) {
  RPInstance* r = Open(Def(u"table(column=(type=char(10) name=g dbname=\"g\") column=(type=date name=d dbname=\"d\") "
                           u"retrieve=\"select g, d from t\")\nrowpane(units=1)\nheader(height=0)\ndetail(height=24)\n"
                           u"group(level=1 by=(1) header.height=24)\n"
                           u"tree(indent=20 defaultexpandtolevel=2)\n"
                           u"column(band=detail id=2 x=\"100\" y=\"2\" height=\"20\" width=\"140\" name=d tabsequence=10 "
                           u"editmask.mask=\"dd/mm/yyyy\" editmask.ddcalendar=yes)\n"),
                       0, 0, 400, 300);
  ASSERT_NE(r, nullptr);
  const char16_t* groups[4] = {u"a", u"a", u"b", u"b"};
  for (std::int32_t i = 0; i < 4; ++i) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), i + 1);
    tblSetItemString(r, i, 1, groups[i]);
  }
  tblBuildGroups(r, 0);
  Relayout(r);
  RPTree* tree = rpTreeOf(r);
  ASSERT_NE(tree, nullptr);
  RPObjectDef* date = r->report->FindObjectByName(u"d")->definition;
  auto* mask = static_cast<kvp::HWND>(rpColumnEditors().EditMaskWindow(r, date));
  ASSERT_NE(mask, nullptr);
  const std::int32_t buddy = KVE_GetBuddyWidth(mask);
  // The calendar buttons of the four rows, pixel by pixel.
  auto buttons = [&]() {
    gdi::test_support::Canvas canvas(400, 300);
    EXPECT_EQ(rpPaintDC(window_, canvas.dc(), nullptr), 1);
    const gdi::Pixels shown = canvas.pixels();
    std::vector<std::vector<std::uint32_t>> out;
    for (std::int32_t row = 0; row < 4; ++row) {
      Rect item{};
      EXPECT_EQ(rpGetItemRect(r, &item, row, date, 0), 1) << row;
      std::vector<std::uint32_t> px;
      for (int y = item.top; y < item.bottom; ++y)
        for (int x = item.right - buddy; x < item.right; ++x) px.push_back(shown.at(x, y));
      out.push_back(px);
    }
    return out;
  };
  // A button shows pressed while the calendar is down: the first row's
  // with its selected mark, no node current.
  ASSERT_EQ(KVE_Dropdown(mask), 1);
  ASSERT_EQ(KVE_BuddyIsDown(mask), 1);
  ASSERT_EQ(r->report->SelectRow(1, 1, 0), 0);
  const auto marked = buttons();
  ASSERT_NE(marked[0], marked[1]);
  ASSERT_EQ(r->report->SelectRow(1, 0, 0), 0);
  struct Case {
    const char* name;
    std::int32_t row, level;
    int pressed;  // the row whose button is pressed, -1 for none
  } cases[] = {{"the third row's leaf", 2, 1, 2}, {"the second row's leaf", 1, 1, 1}, {"the group at the third row", 2, 0, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(tree->SelectNode(c.row, c.level), 1);
    const auto shown = buttons();
    for (int row = 0; row < 4; ++row) EXPECT_EQ(shown[row], row == c.pressed ? marked[0] : marked[1]) << row;
  }
  usr::destroy_window(window_);
}

}  // namespace

namespace {

// The first page of a PDF file rasterised at 96 pixels an inch without
// smoothing of the drawn shapes (lines a printer pixel wide stay visible),
// cut to the rectangle at (x, y); empty when it cannot be read.
kvp::gdi::Pixels PagePixels(const fs::path& pdf, int x, int y, int width, int height) {
  const pdf_testing::Raster raster =
      pdf_testing::RasterPage(pdf, 1, "-r 96 -aaVector no -x " + std::to_string(x) + " -y " + std::to_string(y) +
                                          " -W " + std::to_string(width) + " -H " + std::to_string(height));
  kvp::gdi::Pixels out;
  out.width = raster.width;
  out.height = raster.height;
  for (int row = 0; row < raster.height; ++row)
    for (int column = 0; column < raster.width; ++column) {
      const unsigned char* p = raster.at(column, row);
      out.px.push_back((static_cast<std::uint32_t>(p[0]) << 16) | (p[1] << 8) | p[2]);
    }
  return out;
}

// The free-form report of drawn objects printed: the page, rasterised, is
// compared with the reference drawn from the definition's coordinates (its
// printable area begins at the quarter-inch margins) and whole with the
// printed page kept as a golden picture.
TEST_F(PrintedPages, DrawnObjectsOnThePrintedPageMatchTheReference) {
  {
    FILE* f = std::fopen((dir_ / "blue.png").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string png = scene_testing::BluePng();
    std::fwrite(png.data(), 1, png.size(), f);
    std::fclose(f);
  }
  // The picture is found in the current folder.
  const std::u16string folder = kvp::file::current_directory();
  kvp::file::set_current_directory(U16(dir_));
  RPInstance* r = Open(scene_testing::Definition(KV_FIXTURES), 0);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  Relayout(r);
  std::vector<TablePage> table;
  const Pdf pdf = Print(r, &table);
  kvp::file::set_current_directory(folder);
  ASSERT_EQ(pdf.pages, 1);
  const fs::path file(kvp::text::to_utf8(kvp::print::job_log().back().file));
  const kvp::gdi::Pixels page = PagePixels(file, 24, 24, scene_testing::kWidth, scene_testing::kHeight);
  ASSERT_EQ(page.width, scene_testing::kWidth);
  const kvp::gdi::CompareResult compared = scene_testing::CompareWithReference(page, "drawn_objects_printed", 1);
  if (!compared.match) kvp::gdi::save_png(page, (dir_ / "../drawn_objects_printed_actual.png").string());
  EXPECT_TRUE(compared.match) << compared.message;
  EXPECT_EQ(scene_testing::Probe(page), "");
  const kvp::gdi::CompareResult whole =
      kvp::gdi::compare_golden(page, KV_PICTURES "/drawn_objects_printed.png", 8, 20);
  EXPECT_TRUE(whole.match) << whole.message;
  usr::destroy_window(window_);
}

}  // namespace

namespace {

// Previewed pages of a report in a window, with the shipped instance
// services.
class PreviewedPages : public PrintedPages {
 protected:
  static void SetUpTestSuite() {
    PrintedPages::SetUpTestSuite();
    rpInstallInstanceServices();
  }
  static void TearDownTestSuite() {
    rpSetInstanceServices(nullptr);
    PrintedPages::TearDownTestSuite();
  }
  // 100 rows under a header of 40 pixels, above a footer of 30 whose text
  // inks the band, previewed without rulers on the page's margins of 60
  // and 36 pixels.
  RPInstance* OpenPreview(const std::u16string& bands = u"") {
    usr::move_window(parent_, 0, 0, 1000, 1000, true);
    RPInstance* r = Open(Def(u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b "
                             u"dbname=\"b\") retrieve=\"select a, b from t\")\n"
                             u"rowpane(units=1 print.margin.top=60 print.margin.bottom=36)\n"
                             u"header(height=40)\ndetail(height=20)\nfooter(height=30)\n" + bands +
                             u"text(band=footer x=\"0\" y=\"0\" height=\"30\" width=\"300\" "
                             u"text=\"WWWWWWWWWWWWWWWW\" name=f)\n"
                             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"18\" width=\"100\" name=a)\n"),
                         100, kvp::WS_VSCROLL | kvp::WS_HSCROLL, 900, 860);
    if (!r) return nullptr;
    char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
    EXPECT_EQ(error, nullptr);
    if (error) kvstg_fee(r->storage, error);
    rpPrinterOf(r->report)->ComputePreviewMetrics();
    Relayout(r);
    return r;
  }
  struct Hit {
    std::int32_t answer, row;
    RPBandDef* band;
  };
  static Hit HitAt(RPInstance* r, std::int32_t x, std::int32_t y) {
    Hit h{0, -2, nullptr};
    RPObjectDef* object = nullptr;
    std::int16_t offset = 0;
    h.answer = rpHitTest(r, x, y, &object, &h.row, &h.band, &offset, 0);
    return h;
  }
  // The rows of the window's picture in which the page's left part shows
  // dark ink.
  std::vector<int> InkRows(RPInstance* r) {
    usr::invalidate_rect(window_, nullptr, true);
    const gdi::Pixels shown = Shown();
    std::vector<int> rows;
    for (int y = 0; y < shown.height; ++y)
      for (int x = r->pixelMargin[0]; x < r->pixelMargin[0] + 300; ++x)
        if ((shown.at(x, y) & 0xFF) < 0x60) {
          rows.push_back(y);
          break;
        }
    return rows;
  }
};

// A click on a previewed page finds the page's bands where the preview
// draws them, not where the window's own layout has them.
TEST_F(PreviewedPages, AClickFindsTheBandsOfThePageAsDrawn) {
  RPInstance* r = OpenPreview();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->pixelMargin[1], 60);  // the page's top
  RPScroller* scroller = Scroller(r);
  ASSERT_NE(scroller, nullptr);
  scroller->ShowPreviewPage(0, 0);
  ASSERT_EQ(r->dataTable->firstPageRow, 0);
  struct Case {
    const char* name;
    std::int32_t y;
    RPBandDef* band;
    std::int32_t row;
  } cases[] = {
      {"in the header", 70, r->header, 0},
      {"in the header's last pixel", 99, r->header, 0},
      // Above the page lies none of its bands (the screen has its header
      // there).
      {"above the page", 30, nullptr, -1},
      {"at the page's top", 60, r->header, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Hit h = HitAt(r, 100, c.y);
    EXPECT_EQ(h.band, c.band);
    EXPECT_EQ(h.row, c.row);
    EXPECT_EQ(h.answer, 0);
  }

  // The second page scrolled by 200 pixels: its footer is drawn 200 pixels
  // above the page's foot (the canvas less the bottom margin and the
  // footer's height), where a click finds it with the page's last row.
  scroller->ShowPreviewPage(1, 200);
  ASSERT_EQ(r->view.scrollY, 200);
  const RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  ASSERT_TRUE(layout && layout->pages && layout->lastIndex >= 1);
  const std::int32_t last = layout->pages[1].lastRow;
  ASSERT_EQ(r->dataTable->lastPageRow, last);
  const std::int32_t footerTop = r->previewPageHeight - r->pixelMargin[3] - 30 - 200;
  ASSERT_LT(footerTop + 30, rpClientHeight(r));
  const std::vector<int> ink = InkRows(r);
  std::vector<int> inFooter;
  for (int y : ink)
    if (y >= footerTop && y < footerTop + 30) inFooter.push_back(y);
  ASSERT_FALSE(inFooter.empty());
  // Nothing is drawn between it and the paper's edge.
  for (int y : ink) EXPECT_FALSE(y >= footerTop + 30 && y < r->previewPageHeight - 200 - 2) << y;
  for (const int y : {footerTop, inFooter.front(), footerTop + 29}) {
    const Hit h = HitAt(r, 100, y);
    EXPECT_EQ(h.band, r->footer) << y;
    EXPECT_EQ(h.row, last) << y;
  }
  // The page's header scrolled out of view with the page. A row is found
  // where it is drawn: the sheet from its top, below the page's top margin
  // and header, less the scroll.
  RPColumnPage sheet{};
  ASSERT_TRUE(rpShowColumnPage(r, 1, &sheet));
  const std::int32_t firstRow = sheet.record->firstRow;
  for (const std::int32_t row : {firstRow + 5, firstRow + 15}) {
    const std::int32_t drawn = 60 + 40 + rpRowSlotAt(r, row)->top - sheet.top - 200;
    ASSERT_TRUE(std::find(ink.begin(), ink.end(), drawn + 3) != ink.end()) << row;  // its text
    for (const std::int32_t y : {drawn, drawn + 10, drawn + 19}) {
      const Hit h = HitAt(r, 100, y);
      EXPECT_EQ(h.band, r->detail) << row << " at " << y;
      EXPECT_EQ(h.row, row) << y;
    }
  }
  EXPECT_NE(HitAt(r, 100, 5).band, r->header);
}


// The page made current becomes the instance's: its layout value is kept
// and its rows are the visible ones. A previewed sheet keeps the view's
// scroll into it; a printed page starts with the group header above its
// first row.
TEST_F(PreviewedPages, APageMadeCurrentIsTheInstancesPage) {
  RPInstance* r = OpenPreview(u"group(level=1 header.height=30 trailer.height=0 by=(\"b\") newpage=yes)\n");
  ASSERT_NE(r, nullptr);
  // Groups of ten rows, each on a page of its own.
  for (std::int32_t row = 0; row < 100; ++row)
    tblSetItemString(r, row, 2, (u"g" + Num(row / 10)).c_str());
  tblBuildGroups(r, 0);
  Relayout(r);
  RPPageLayout* layout = rpInstanceServices().PageLayout(r);
  ASSERT_TRUE(layout && layout->pages);
  ASSERT_GE(layout->lastIndex, 3);
  const RPPageRecord third = layout->pages[2];
  ASSERT_EQ(third.firstRow, 20);
  ASSERT_EQ(third.pageCount, 1);

  Scroller(r)->ShowPreviewPage(2, 150);
  r->pageLayoutValue = -1;
  r->dataTable->firstPageRow = r->dataTable->lastPageRow = 0;
  EXPECT_EQ(rpFindCurrentPage(r), &layout->pages[2]);
  EXPECT_EQ(r->pageLayoutValue, third.layoutValue);
  EXPECT_EQ(r->dataTable->firstPageRow, 20);
  EXPECT_EQ(r->dataTable->lastPageRow, third.lastRow);
  // The sheet shown is the page's, from its top: the group header above
  // the first row, then the row; the scroll into it stays.
  RPColumnPage shown{};
  ASSERT_TRUE(rpShowColumnPage(r, 2, &shown));
  EXPECT_EQ(shown.top + 30, rpRowSlotAt(r, 20)->top);
  EXPECT_EQ(r->view.scrollY, 150);

  // Laid out for printing, the page that the second group opens: the
  // vertical position is its first row's top less the group header
  // (printer pixels).
  const std::uint32_t kept = r->stateFlags;
  r->stateFlags = (r->stateFlags | RP_STATE_PRINTING) & ~RP_STATE_PRINT_PREVIEW;
  rpRunLayout(r->report, 0, 1);
  layout = rpInstanceServices().PageLayout(r);
  ASSERT_TRUE(layout && layout->pages && layout->lastIndex >= 1);
  std::int32_t k = 0;
  while (k < layout->lastIndex && layout->pages[k].firstRow != 10) ++k;
  ASSERT_EQ(layout->pages[k].firstRow, 10);  // the second group opens a page
  layout->printPosition = layout->pages[k].startY;
  layout->printOffset = 0;
  r->view.scrollY = 0;
  EXPECT_EQ(rpFindCurrentPage(r), &layout->pages[k]);
  EXPECT_EQ(r->pageLayoutValue, layout->pages[k].layoutValue);
  const std::int32_t header = rpUnitsToPixelsY(r, 30);
  EXPECT_GT(header, 30);  // the printer's pixels
  EXPECT_EQ(r->view.scrollY, rpRowSlotAt(r, 10)->top - header);
  r->stateFlags = kept;
  Relayout(r);
}

}  // namespace
