// Report-wide aggregates of retrieved rows on SQLite, PostgreSQL and
// MariaDB: a report in a window retrieves rows through the ODBC interface
// library and evaluates and saves its summary with drawing on and off, with
// nothing recalculated by the test; the saves are read back by Python's
// readers of XML, HTML and tab-separated text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/rprequest.h"
#include "engine/saveas/reader_fixture.h"
#include "engine/saveas/saveas_fixture.h"
#include "engine/web/rpasciilayout.h"
#include "platform/user/user.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvsummary")));

const DbMode kModes[] = {{"sqlite", u"", false}, {"postgres", u"", true}, {"mariadb", u"", false, true}};

// The rows' qty in the detail band, their sum in the summary band and the
// first qty in the footer (which the page body of XSL-FO leaves out).
std::u16string Report(const std::u16string& table) {
  return Def(u"rowpane(units=1)\n"
             u"table(column=(type=long name=id dbname=\"t.id\") column=(type=long name=qty dbname=\"t.qty\") " +
             table + u")\n"
             u"header(height=20) detail(height=20) summary(height=20) footer(height=20)\n"
             u"text(band=header x=\"0\" y=\"0\" height=\"16\" width=\"96\" text=\"Qty\" name=qty_t)\n"
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"96\" name=id)\n"
             u"column(band=detail id=2 x=\"96\" y=\"0\" height=\"16\" width=\"96\" name=qty)\n"
             u"compute(band=summary x=\"96\" y=\"0\" height=\"16\" width=\"96\" expression=\"sum(qty for all)\" "
             u"name=total)\n"
             u"compute(band=footer x=\"96\" y=\"0\" height=\"16\" width=\"96\" expression=\"first(qty for all)\" "
             u"name=lead)\n");
}

const std::u16string kTable = u"retrieve=\"select id, qty from t order by id\"";

// The texts of the blocks of the page body of an XSL-FO document.
constexpr char kFoBlocks[] =
    "import sys, xml.etree.ElementTree as E\n"
    "fo = \"{http://www.w3.org/1999/XSL/Format}\"\n"
    "flow = next(E.parse(sys.argv[1]).getroot().iter(fo + \"flow\"))\n"
    "print(\"|\".join(\"\".join(b.itertext()).strip() for b in flow.iter(fo + \"block\")))\n";
// The text of the element of an XHTML page whose class names the total.
constexpr char kXhtmlTotal[] =
    "import sys, xml.etree.ElementTree as E\n"
    "for e in E.parse(sys.argv[1]).iter():\n"
    "    if e.get(\"class\", \"\").endswith(\"_total\"): print(\"\".join(e.itertext()).strip())\n";

class SummaryOnEachDatabase : public SaveAsReportTest,
                              public DbSession,
                              public ::testing::WithParamInterface<DbMode> {
 protected:
  void SetUp() override {
    SaveAsReportTest::SetUp();
    static int n = 0;
    ++n;
    ctx = kvstg_begin(0);
    Connect(*gDrivers, GetParam(), "summary" + std::to_string(n) + ".sqlite", u"kvsum", n);
    if (HasFatalFailure()) return;
    Sql(u"create table t(id integer, qty integer)");
    for (const char16_t* row : {u"insert into t values(1, 3)", u"insert into t values(2, 7)",
                                u"insert into t values(3, 0)"})
      Sql(row);
  }
  void TearDown() override {
    DestroyReports();
    Disconnect();
    if (ctx) kvstg_end(ctx);
    SaveAsReportTest::TearDown();
  }
  // The report of the table text in a window of its own, on the test's
  // connection.
  RPInstance* Open(const std::u16string& table = kTable) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    const std::u16string text = Report(table);
    RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    window_ = static_cast<kvp::HWND>(
        rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE, 0, 0, 400, 100, Parent(), 1, nullptr, r));
    EXPECT_NE(window_, nullptr);
    made_.push_back(r);
    r->dataTable->transaction = block;
    return r;
  }
  void Drawing(bool on) { kvp::usr::send_message(window_, kvp::WM_SETREDRAW, on ? 1 : 0, 0); }
  static std::string Evaluate(RPInstance* r, const char16_t* expression) {
    char16_t* answer = rpDescribeRequest(r->report, (u"evaluate('" + std::u16string(expression) + u"', 0)").c_str());
    const std::string out = answer ? Ascii(answer) : "(none)";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  }
  std::string Host(const char* name) const { return drive_.host() + "/" + name; }
  // The sum as each save shows it, read back by Python: the last block of
  // the XSL-FO body, the summary row of the HTML table, the total's element
  // of the XHTML page and the summary line of the tab-separated text.
  void ExpectSavesShow(RPInstance* r, const std::string& sum) {
    const std::int32_t rows = r->dataTable->primaryBuffer->rowCount;
    EXPECT_EQ(Save(r, u"C:\\summary.fo", 18), rows);
    const std::string blocks = rptest::python_reads(kFoBlocks, Host("summary.fo"));
    EXPECT_EQ(blocks.substr(blocks.rfind('|') + 1), sum + "\n") << blocks;

    EXPECT_EQ(Save(r, u"C:\\summary.html", 14), rows);
    const std::string cells = rptest::python_reads(rptest::kHtmlCells, Host("summary.html"));
    EXPECT_NE(cells.find("\n|" + sum + "\n|3\n"), std::string::npos) << cells;

    char16_t* page = rpDescribeRequest(r->report, u"rowpane.data.xhtml");
    ASSERT_NE(page, nullptr);
    std::ofstream(Host("summary.xhtml"), std::ios::binary) << kvp::text::to_utf8(page);
    kvstg_fee(r->storage, page);
    EXPECT_EQ(rptest::python_reads(kXhtmlTotal, Host("summary.xhtml")), sum + "\n");

    EXPECT_EQ(rpSaveAsFormattedText(r, u"C:\\summary.txt", u"\t", nullptr, u"\n", 0, 2), 1);
    const std::string fields = rptest::python_reads(rptest::kTabFields, Host("summary.txt"));
    EXPECT_NE(fields.find("\n|" + sum + "|\n|3|\n"), std::string::npos) << fields;
  }

  kvp::HWND window_ = nullptr;
};

// Every retrieval leaves the sum of the rows it brought: with drawing on
// and with drawing off, in what the report evaluates and in each save; a
// second retrieval brings the new sum, one of no rows 0.
TEST_P(SummaryOnEachDatabase, ARetrievalLeavesTheSumOfItsRows) {
  for (const bool drawing : {true, false}) {
    SCOPED_TRACE(drawing ? "drawing on" : "drawing off");
    RPInstance* r = Open();
    ASSERT_NE(r, nullptr);
    Drawing(drawing);
    ASSERT_EQ(r->report->Retrieve(nullptr, 0), 3) << Ascii(block->message);
    EXPECT_EQ(Evaluate(r, u"sum(qty for all)"), "10");
    ExpectSavesShow(r, "10");

    Sql(u"insert into t values(4, 5)");
    ASSERT_EQ(r->report->Retrieve(nullptr, 0), 4);
    EXPECT_EQ(Evaluate(r, u"sum(qty for all)"), "15");
    ExpectSavesShow(r, "15");
    Sql(u"delete from t where id = 4");

    // No rows: the summary holds 0 (and the footer's first qty nothing).
    Sql(u"create table t0(id integer, qty integer)");
    RPInstance* none = Open(u"retrieve=\"select id, qty from t0\"");
    ASSERT_NE(none, nullptr);
    Drawing(drawing);
    Sql(u"insert into t0 values(1, 4)");
    ASSERT_EQ(none->report->Retrieve(nullptr, 0), 1);
    EXPECT_EQ(Evaluate(none, u"sum(qty for all)"), "4");
    Sql(u"delete from t0");
    ASSERT_EQ(none->report->Retrieve(nullptr, 0), 0);
    EXPECT_EQ(Evaluate(none, u"sum(qty for all)"), "0");
    Sql(u"drop table t0");
  }
}

// A retrieval that brings its rows as they are needed: the sum covers the
// rows fetched so far, and after the pending rows are fetched all of them.
TEST_P(SummaryOnEachDatabase, AContinuedRetrievalSumsThePendingRowsToo) {
  for (int id = 4; id <= 30; ++id) Sql(u"insert into t values(" + Wide(std::to_string(id)) + u", 1)");
  RPInstance* r = Open(kTable + u" retrieve.asneeded=yes");
  ASSERT_NE(r, nullptr);
  const std::int32_t first = r->report->Retrieve(nullptr, 0);
  ASSERT_GT(first, 3);
  ASSERT_LT(first, 30);
  EXPECT_EQ(Evaluate(r, u"sum(qty for all)"), std::to_string(10 + first - 3));
  EXPECT_EQ(tblContinueRetrieve(r, 1), 1);
  EXPECT_EQ(r->dataTable->primaryBuffer->rowCount, 30);
  EXPECT_EQ(Evaluate(r, u"sum(qty for all)"), "37");
}

// The report's Sort puts the rows in the new order and the report-wide
// aggregates follow it.
TEST_P(SummaryOnEachDatabase, SortingAgainMovesTheFirstRowsAggregate) {
  for (const bool drawing : {true, false}) {
    SCOPED_TRACE(drawing ? "drawing on" : "drawing off");
    RPInstance* r = Open();
    ASSERT_NE(r, nullptr);
    Drawing(drawing);
    ASSERT_EQ(r->report->Retrieve(nullptr, 0), 3);
    EXPECT_EQ(Evaluate(r, u"first(qty for all)"), "3");
    ASSERT_EQ(r->report->SetSort(u"qty D"), 1);
    ASSERT_EQ(r->report->Sort(), 1);
    EXPECT_EQ(Evaluate(r, u"first(qty for all)"), "7");
    EXPECT_EQ(Evaluate(r, u"sum(qty for all)"), "10");
  }
}

INSTANTIATE_TEST_SUITE_P(Db, SummaryOnEachDatabase, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
