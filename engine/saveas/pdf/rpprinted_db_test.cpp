// Computed values of rows retrieved from SQLite, PostgreSQL and MariaDB as
// the user meets them: a report in a window retrieves through the ODBC
// interface library, answers Describe's evaluate and is saved as PDF
// through the engine's printer (read back by pdftotext -layout), as
// formatted text (read back by Python's csv reader) and as an HTML table
// (read back by Python's HTML parser).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/print/testing/pdf_testing.h"
#include "engine/control/rpprinter.h"
#include "engine/data/db_fixture.h"
#include "engine/definition/rprequest.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/saveas/reader_fixture.h"
#include "engine/saveas/rprenderer.h"
#include "engine/web/rpasciilayout.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"

namespace {

using namespace window_fixture;
namespace fs = std::filesystem;
using pdf_testing::U16;

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvprinted")));

const DbMode kModes[] = {{"sqlite", u"", false}, {"postgres", u"", true}, {"mariadb", u"", false, true}};

class PrintedOnEachDatabase : public ReportWindowTest, public DbSession, public ::testing::WithParamInterface<DbMode> {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallPrinter();
    rpInstallRenderer();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    static int n = 0;
    ++n;
    dir_ = kvp::testing::make_scratch_folder("kvprinted-");
    ASSERT_FALSE(dir_.empty());
    fs::create_directories(dir_ / "tmp");
    kvp::profile::set_profile_file(U16(dir_ / "win.ini"));
    kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + U16(dir_ / "office.pdf")).c_str());
    kvp::file::set_temp_path(Windows(dir_ / "tmp"));
    kvp::print::set_spool_folder(U16(dir_));
    ctx = kvstg_begin(0);
    Connect(*gDrivers, GetParam(), "printed" + std::to_string(n) + ".sqlite", u"kvprn", n);
  }
  void TearDown() override {
    if (instance_ && rpLiveContains(instance_) && window_) usr::destroy_window(window_);
    instance_ = nullptr;
    Disconnect();
    if (ctx) kvstg_end(ctx);
    ctx = nullptr;
    ReportWindowTest::TearDown();
    kvp::print::set_spool_folder(u"");
    kvp::file::set_temp_path(std::nullopt);
    kvp::profile::set_profile_file(u"");
    fs::remove_all(dir_);
  }
  static std::u16string Windows(const fs::path& p) { return kvp::file::from_host_path(p.string()).value_or(U16(p)); }
  // The report in a window on the test's connection, retrieved.
  RPInstance* OpenRetrieved(const std::u16string& statements, std::int32_t rows) {
    RPInstance* r = Open(Def(statements), 0, 0, 400, 300);
    if (!r) return nullptr;
    r->dataTable->transaction = block;
    EXPECT_EQ(r->report->Retrieve(nullptr, 0), rows) << Ascii(block->message);
    Relayout(r);
    return r;
  }
  static std::string Evaluate(RPInstance* r, const std::u16string& expression) {
    char16_t* answer = rpDescribeRequest(r->report, (u"evaluate('" + expression + u"', 1)").c_str());
    const std::string out = answer ? Ascii(answer) : "(none)";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  }
  // The report saved as PDF: the lines of its first page as pdftotext
  // -layout reads them, each without its outer blanks, blank lines left out.
  std::vector<std::string> PrintedLines(RPInstance* r, const std::string& name) {
    RPSaveAsBlock save{};
    const std::u16string file = Windows(dir_ / name);
    for (std::size_t i = 0; i < file.size() && i + 1 < RP_SAVEAS_NAME_UNITS; ++i) save.file[i] = file[i];
    save.type = 19;
    EXPECT_EQ(r->report->SaveAs(&save), 1);
    const pdf_testing::Printed printed = pdf_testing::ReadPdf(dir_ / name, false);
    std::vector<std::string> lines;
    if (printed.texts.empty()) return lines;
    std::istringstream in(printed.texts[0]);
    for (std::string line; std::getline(in, line);) {
      const std::size_t a = line.find_first_not_of(" \f");
      if (a != std::string::npos) lines.push_back(line.substr(a, line.find_last_not_of(' ') + 1 - a));
    }
    return lines;
  }
  // The report saved as tab-separated formatted text, read by Python.
  // The report's rows as an HTML table (Describe's data.html), read by
  // Python.
  std::string HtmlTable(RPInstance* r, const std::string& name) {
    char16_t* page = rpDescribeRequest(r->report, u"rowpane.data.html");
    if (!page) return "";
    std::ofstream(dir_ / name, std::ios::binary) << kvp::text::to_utf8(page);
    kvstg_fee(r->storage, page);
    return rptest::python_reads(rptest::kHtmlCells, (dir_ / name).string());
  }
  std::string FormattedText(RPInstance* r, const std::string& name) {
    EXPECT_EQ(rpSaveAsFormattedText(r, Windows(dir_ / name).c_str(), u"\t", nullptr, u"\n", 0, 2), 1);
    return rptest::python_reads(rptest::kTabFields, (dir_ / name).string());
  }

  fs::path dir_;
};

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// Lines of fields joined by "|".
std::vector<std::vector<std::string>> Fields(const std::string& text) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.emplace_back();
    std::size_t from = 0;
    for (std::size_t bar; (bar = line.find('|', from)) != std::string::npos; from = bar + 1)
      out.back().push_back(line.substr(from, bar - from));
    out.back().push_back(line.substr(from));
  }
  return out;
}

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A text aggregate joined with + is a text: first(s for all) + "-" is
// "a-", where the operand had no text and the whole join none, and the
// summary that joins the first and the last letter prints "a-b" where its
// line was blank. The aggregate alone and string() of it were right.
TEST_P(PrintedOnEachDatabase, ATextAggregateJoinsWithPlus) {
  Sql(u"create table letters(s varchar(10))");
  Sql(u"insert into letters values('a')");
  Sql(u"insert into letters values('b')");
  RPInstance* r = OpenRetrieved(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=s dbname=\"letters.s\") retrieve=\"select s from letters order by s\")\n"
      u"header(height=20) detail(height=20) summary(height=20) footer(height=0)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"96\" name=s)\n"
      u"compute(band=summary x=\"0\" y=\"0\" height=\"16\" width=\"200\" "
      u"expression=\"'joined ' + first(s for all) + '-' + last(s for all)\" name=joined)\n",
      2);
  ASSERT_NE(r, nullptr);
  const struct {
    const char16_t* expression;
    const char* answer;
  } cases[] = {{u"first(s for all) + \"-\"", "a-"},
               {u"\"-\" + last(s for all)", "-b"},
               {u"first(s for all) + \"-\" + last(s for all)", "a-b"},
               {u"first(s for all)", "a"},
               {u"string(first(s for all)) + \"-\"", "a-"}};
  for (const auto& c : cases) EXPECT_EQ(Evaluate(r, c.expression), c.answer) << Ascii(c.expression);
  const std::vector<std::string> lines = PrintedLines(r, "letters.pdf");
  EXPECT_TRUE(Holds(lines, "joined a-b")) << ::testing::PrintToString(lines);
}

// A computed number that is null is printed and saved empty, as the null
// column beside it: q * p of a null q with the format #,##0.00 showed
// "0.00" on the page, in the PDF and in the formatted text; a format
// with a section for null shows that section's text.
TEST_P(PrintedOnEachDatabase, ANullComputeIsEmpty) {
  Sql(u"create table nums(id integer, q integer, p numeric(9,2))");
  Sql(u"insert into nums values(1, NULL, 12.50)");
  Sql(u"insert into nums values(2, 3, 2.25)");
  RPInstance* r = OpenRetrieved(
      u"rowpane(units=1)\n"
      u"table(column=(type=long name=id dbname=\"nums.id\") column=(type=long name=q dbname=\"nums.q\") "
      u"column=(type=decimal(2) name=p dbname=\"nums.p\") retrieve=\"select id, q, p from nums order by id\")\n"
      u"header(height=0) detail(height=20) summary(height=0) footer(height=0)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" name=id)\n"
      u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"16\" width=\"60\" name=q)\n"
      u"column(band=detail id=3 x=\"120\" y=\"0\" height=\"16\" width=\"60\" format=\"#,##0.00\" name=p)\n"
      u"compute(band=detail x=\"190\" y=\"0\" height=\"16\" width=\"80\" expression=\"q * p\" "
      u"format=\"#,##0.00\" name=amount)\n"
      u"compute(band=detail x=\"280\" y=\"0\" height=\"16\" width=\"80\" expression=\"q * p\" "
      u"format=\"#,##0.00;-#,##0.00;0.00;none\" name=shown)\n",
      2);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Evaluate(r, u"isnull(q * p)"), "true");
  const std::vector<std::string> lines = PrintedLines(r, "nums.pdf");
  ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(Words(lines[0]), (std::vector<std::string>{"1", "12.50", "none"}));
  EXPECT_EQ(Words(lines[1]), (std::vector<std::string>{"2", "3", "2.25", "6.75", "6.75"}));
  // The formatted text and the HTML table write p's item as the database
  // gave it (12.5 from SQLite, 12.50 from the servers); the computes are
  // the same in both.
  for (const std::string& saved : {FormattedText(r, "nums.txt"), HtmlTable(r, "nums.html")}) {
    const std::vector<std::vector<std::string>> rows = Fields(saved);
    ASSERT_EQ(rows.size(), 2u) << saved;
    ASSERT_GE(rows[0].size(), 5u) << saved;
    ASSERT_GE(rows[1].size(), 5u) << saved;
    EXPECT_EQ(rows[0][1], "") << saved;
    EXPECT_EQ(rows[0][3], "") << saved;
    EXPECT_EQ(rows[0][4], "none") << saved;
    EXPECT_EQ(rows[1][3], "6.75") << saved;
    EXPECT_EQ(rows[1][4], "6.75") << saved;
  }
}

INSTANTIATE_TEST_SUITE_P(Db, PrintedOnEachDatabase, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
