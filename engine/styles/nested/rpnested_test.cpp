// Nested reports on real report windows: a departments report whose detail
// band holds an employees report, the employees' definition in a library,
// their rows retrieved per department on SQLite and PostgreSQL.
#include "engine/styles/nested/rpnested.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/libfile/lmi.h"
#include "base/print/testing/pdf_testing.h"
#include "engine/api/rpliveservices.h"
#include "engine/api/rptables.h"
#include "engine/binary/rpbin.h"
#include "engine/control/rpctrlhandlers.h"
#include "engine/control/rpevalsvc.h"
#include "engine/control/rpprinter.h"
#include "engine/data/db_fixture.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgobvalues.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rphelpers.h"
#include "engine/definition/util/rptreereset.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/util/rpgeometry.h"
#include "engine/expr/util/rpslide.h"
#include "engine/instance/report_window_fixture.h"
#include "engine/instance/rpctrlif.h"
#include "engine/instance/rpserviceif.h"
#include "engine/saveas/rprenderer.h"
#include "engine/saveas/wmf/rpmetafile.h"
#include "engine/styles/rptree.h"
#include "platform/gdi/metafile.h"
#include "platform/gdi/windowdc.h"
#include "platform/kernel/kernel.h"
#include "platform/print/spooler.h"
#include "platform/profile/profile.h"
#include "platform/ui/msgbox.h"
#include "platform/user/testing/testing.h"

namespace {

using namespace window_fixture;

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvnested")));

const std::u16string kEmployees =
    u"table(column=(type=char(20) name=ename dbname=\"ename\") column=(type=long name=dept dbname=\"dept\") "
    u"retrieve=\"select ename, dept from emp where dept = :d order by ename\" arguments=((\"d\", number)))\n"
    u"rowpane(units=1)\nheader(height=0)\ndetail(height=20)\n"
    u"column(band=detail id=1 x=\"10\" y=\"0\" width=\"150\" height=\"18\" name=ename)\n";

// The departments, their employees in the detail band under the name.
std::u16string Departments(const std::u16string& nestArguments = u"((\"id\"))", const std::u16string& extra = u"") {
  return Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(20) name=dname dbname=\"dname\") "
             u"retrieve=\"select id, dname from dept order by id\")\n"
             u"rowpane(units=1)\ndetail(height=120)\n"
             u"column(band=detail id=2 x=\"0\" y=\"0\" width=\"150\" height=\"18\" name=dname)\n"
             u"report(band=detail dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"100\" width=\"200\" name=emps "
             u"nest_arguments=" + nestArguments + u" " + extra + u")\n");
}

std::u16string Crosstab() {
  std::u16string t = kEmployees;
  return t.replace(t.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 processing=4)");
}
// The employees' names ask for the criteria dialog before a retrieval.
std::u16string AsksForCriteria() {
  std::u16string t = kEmployees;
  const std::u16string name = u"name=ename dbname=\"ename\")";
  return t.replace(t.find(name), name.size(), u"name=ename dbname=\"ename\" criteria.dialog=yes)");
}
// The employees of a department through a union.
std::u16string Union() {
  std::u16string t = kEmployees;
  const std::u16string from = u"where dept = :d order by ename";
  return t.replace(t.find(from), from.size(),
                   u"where dept = :d union select ename, dept from emp where dept = :d order by ename");
}
std::u16string RichText() {
  std::u16string t = kEmployees;
  return t.replace(t.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 processing=7)");
}

// The names of the rows a nested instance holds.
std::vector<std::string> Names(RPInstance* n) {
  std::vector<std::string> out;
  RPDataBuffer* b = n && n->dataTable ? n->dataTable->primaryBuffer : nullptr;
  for (std::int32_t i = 0; b && i < b->rowCount; ++i) {
    const auto* text = static_cast<const char16_t*>(b->GetItem(i, 1));
    out.push_back(text ? Ascii(text) : "");
  }
  return out;
}

class NestedReports : public ReportWindowTest, public DbSession, public ::testing::WithParamInterface<DbMode> {
 protected:
  static void SetUpTestSuite() {
    ReportWindowTest::SetUpTestSuite();
    rpInstallNestedReports();
    rpInstallPrinter();
    rpInstallRenderer();
    rpInstallEvalServices();
    rpInstallInstanceServices();
  }
  static void TearDownTestSuite() {
    rpSetInstanceServices(nullptr);
    rpSetNestedRuntime(nullptr);
    rpSetNestedServices(nullptr);
    rpSetNestedReports(nullptr);
    rpSetRowObjectsRelease(nullptr);
    rpSetNestedRowReports(nullptr);
    rpSetEvalServices(nullptr);
    rpSetExprServices(nullptr);
    ReportWindowTest::TearDownTestSuite();
  }
  void SetUp() override {
    ReportWindowTest::SetUp();
    ctx = kvstg_begin(0);
    static int n = 0;
    const int run = ++n;  // one number names both the file and the schema
    Connect(*gDrivers, GetParam(), "nested" + std::to_string(run) + ".sqlite", u"kvnest", run);
    if (HasFatalFailure()) return;
    for (const char16_t* s : {u"create table dept(id integer, dname varchar(20))",
                              u"insert into dept values(1, 'Sales')", u"insert into dept values(2, 'Works')",
                              u"insert into dept values(3, 'Empty')",
                              u"create table emp(ename varchar(20), dept integer)",
                              u"insert into emp values('Ann', 1)", u"insert into emp values('Bob', 1)",
                              u"insert into emp values('Cid', 2)", u"insert into emp values('Dee', 2)",
                              u"insert into emp values('Eve', 2)"})
      Sql(s);
    library_ = (gDrivers->dir / ("lib" + std::to_string(n) + ".kvl")).string();
    WriteLibrary(kEmployees);
  }
  void TearDown() override {
    if (instance_ && rpLiveContains(instance_) && window_) usr::destroy_window(window_);
    instance_ = nullptr;
    Disconnect();
    if (ctx) kvstg_end(ctx);
    ctx = nullptr;
    ReportWindowTest::TearDown();
  }
  // A library made afresh holding the definition as "d_emp"; with `more`,
  // a further entry of the library as it stands.
  void WriteLibrary(const std::u16string& child, const char16_t* name = u"d_emp", bool more = false) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* c = rpCompile(Def(child).c_str(), error, nullptr, 0);
    ASSERT_NE(c, nullptr) << Ascii(error);
    const std::u16string lib = Wide(library_);
    if (!more) {
      std::filesystem::remove(library_);
      ASSERT_EQ(LMI_CreateLibrary(ctx, lib.c_str(), u"test"), 0);
    }
    RPBinWriteContext w(c);
    ASSERT_TRUE(rpBinSaveInstance(&w, c));
    ASSERT_EQ(rpBinWriteLibraryEntry(&w, ctx, lib.c_str(), name), 1);
    rpFree(c);
  }
  // The departments report in a window, retrieved and laid out.
  RPInstance* OpenRetrieved(const std::u16string& text, int expectRows = 3, int height = 400) {
    RPInstance* r = Open(text, 0, kvp::WS_VSCROLL, 400, height);
    if (!r) return nullptr;
    const std::u16string lib = Wide(library_);
    const char16_t* libs[] = {lib.c_str()};
    rpBuildLibraryList(r, libs, 1);
    r->dataTable->transaction = block;
    EXPECT_EQ(r->report->Retrieve(nullptr, 0), expectRows);
    Relayout(r);
    return r;
  }
  // The departments with employees that follow their rows' height, and a
  // column below them sliding up past them: the column's definition.
  RPObjectDef* OpenWithColumnBelow(RPInstance** report) {
    *report = OpenRetrieved(Departments(u"((\"id\"))", u"height.autosize=yes") +
                            u"column(band=detail id=2 x=\"0\" y=\"130\" width=\"150\" height=\"18\" name=below "
                            u"slideup=allabove)\n");
    RPGob* below = *report ? (*report)->report->FindObjectByName(u"below") : nullptr;
    return below ? below->definition : nullptr;
  }
  RPReportDef* Emps(RPInstance* r) {
    RPGob* o = r->report->FindObjectByName(u"emps");
    return o ? static_cast<RPReportDef*>(o->definition) : nullptr;
  }
  // The current printer becomes "Office", a PDF printer of a profile in a
  // folder of its own (until the profile file is set back to none).
  static std::filesystem::path UsePdfPrinter(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = gDrivers->dir / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    kvp::profile::set_profile_file(pdf_testing::U16(dir / "win.ini"));
    const std::u16string pdf = pdf_testing::U16(dir / "office.pdf");
    kvp::profile::write_profile_string(u"devices", u"Office", (u"winspool," + pdf).c_str());
    kvp::profile::write_profile_string(u"windows", u"device", (u"Office,winspool," + pdf).c_str());
    return dir;
  }
  // The report printed to a PDF file: its pages' texts; the file into
  // *file.
  pdf_testing::Printed Print(RPInstance* r, bool joined, std::filesystem::path* file = nullptr) {
    namespace fs = std::filesystem;
    const fs::path dir = UsePdfPrinter("print-" + std::to_string(++prints_));
    kvp::print::set_spool_folder(pdf_testing::U16(dir));
    kvp::print::clear_job_log();
    EXPECT_EQ(r->report->Print(0, nullptr), 0);
    const auto log = kvp::print::job_log();
    kvp::print::set_spool_folder(u"");
    kvp::profile::set_profile_file(u"");
    if (log.empty()) return {};
    const fs::path printed(kvp::text::to_utf8(log.back().file));
    if (file) *file = printed;
    return pdf_testing::ReadPdf(printed, joined);
  }
  // Sales with `extra` employees more than Ann and Bob (their names in
  // order into *sales), the employees' report with a header ("Staff") and a
  // footer ("More"), in departments that grow with them; with `grouped` a
  // group header of the departments above each.
  RPInstance* OpenManyEmployees(int extra, bool grouped, std::vector<std::string>* sales, int height = 400,
                                const std::u16string& childSettings = u"") {
    *sales = {"Ann", "Bob"};
    for (int i = 1; i <= extra; ++i) {
      sales->push_back("N" + std::to_string(100 + i));
      if (i > added_) Sql(Wide("insert into emp values('" + sales->back() + "', 1)").c_str());
    }
    added_ = std::max(added_, extra);
    std::u16string child = kEmployees;
    child.replace(child.find(u"header(height=0)"), 16, u"header(height=20)");
    child.replace(child.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 " + childSettings + u")");
    child += u"text(band=header text=\"Staff\" x=\"10\" y=\"0\" height=\"18\" width=\"100\" name=t_head)\n"
             u"footer(height=20)\n"
             u"text(band=footer text=\"More\" x=\"10\" y=\"0\" height=\"18\" width=\"100\" name=t_end)\n";
    WriteLibrary(child);
    std::u16string master = Departments(u"((\"id\"))", u"height.autosize=yes");
    master.replace(master.find(u"detail(height=120)"), 18, u"detail(height=120 height.autosize=yes)");
    // Wide enough for two columns.
    master.replace(master.find(u"width=\"200\" name=emps"), 11, u"width=\"420\"");
    if (grouped)
      master += u"group(level=1 header.height=30 trailer.height=0 by=(\"id\"))\n"
                u"text(band=header.1 text=\"Dept\" x=\"300\" y=\"0\" height=\"18\" width=\"60\" name=gh)\n";
    return OpenRetrieved(master, 3, height);
  }
  // Each printed page's words in reading order.
  static std::vector<std::vector<std::string>> Words(const pdf_testing::Printed& printed) {
    std::vector<std::vector<std::string>> pages;
    for (const std::string& text : printed.texts) {
      std::istringstream in(text);
      pages.emplace_back(std::istream_iterator<std::string>(in), std::istream_iterator<std::string>());
    }
    return pages;
  }
  int prints_ = 0;
  int added_ = 0;
  std::string library_;
};

INSTANTIATE_TEST_SUITE_P(Databases, NestedReports,
                         ::testing::Values(DbMode{"sqlite", u"", false}, DbMode{"postgres", u"", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each master row gets its own rows through one shared instance; acquiring
// another row while one is held answers none.
TEST_P(NestedReports, EachMasterRowRetrievesItsOwnRows) {
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  ASSERT_NE(emps, nullptr);
  const std::vector<std::vector<std::string>> expected = {{"Ann", "Bob"}, {"Cid", "Dee", "Eve"}, {}};
  RPInstance* shared = nullptr;
  // Row 1 after row 2 shows row 1's rows again.
  for (int row : {0, 1, 2, 1, 0}) {
    RPInstance* n = NestedReportAcquire(r, 0, row, emps->band, emps);
    ASSERT_NE(n, nullptr) << row;
    if (!shared) shared = n;
    EXPECT_EQ(n, shared);
    EXPECT_EQ(Names(n), expected[row]) << row;
    // One master row at a time.
    EXPECT_EQ(NestedReportAcquire(r, 0, (row + 1) % 3, emps->band, emps), nullptr);
    EXPECT_EQ(NestedReportAcquire(r, 0, row, emps->band, emps), n);
    NestedReportRelease(n);
    NestedReportRelease(n);
    EXPECT_EQ(n->dataTable->primaryBuffer->rowCount, 0);  // detached: the state keeps them
  }
  EXPECT_TRUE(rpIsNestedInstance(shared));
  // Heights from the layout: two, three and no rows of 20 pixels below
  // the header.
  const std::int32_t heights[] = {41, 61, 0};  // the empty header counts one pixel
  for (int row = 0; row < 3; ++row)
    EXPECT_EQ(NestedReportGetRowItem(r, 0, row, emps->band)->layoutHeight, heights[row]) << row;
  // The qualified names of a report one level deep in object 1.
  RPInstance* n = NestedReportAcquire(r, 0, 0, emps->band, emps);
  char16_t* name = NestedReportQualifiedRowName(n, r->storage, r->pool);
  char16_t* path = NestedReportQualifiedRowPath(n, r->storage, r->pool);
  EXPECT_EQ(Ascii(name), "1");
  EXPECT_EQ(Ascii(path), "1");
  kvstg_fee(r->storage, name);
  kvstg_fee(r->storage, path);
  EXPECT_EQ(NestedReportQualifiedRowName(r, r->storage, r->pool), nullptr);  // a root
  NestedReportRelease(n);
  // A new retrieve of the master lets the nested instance go.
  EXPECT_EQ(r->report->Retrieve(nullptr, 0), 3);
  EXPECT_FALSE(rpLiveContains(shared));
}

// A nested report answers through the report it sits in: it repaints in
// that report's window, and cut objects move to the next page by the
// outermost report's setting. Marked for refresh, every master row that
// holds a nested report measures it again.
TEST_P(NestedReports, ANestedReportAnswersThroughTheReportItSitsIn) {
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  ASSERT_NE(emps, nullptr);
  RPInstance* n = NestedReportAcquire(r, 0, 1, emps->band, emps);
  ASSERT_NE(n, nullptr);
  RPInstanceServices& s = rpInstanceServices();
  EXPECT_EQ(s.EnclosingOf(n), r);
  EXPECT_EQ(s.EnclosingOf(r), nullptr);
  EXPECT_EQ(s.CompositeOf(n), nullptr);
  usr::update_window(window_);
  kvp::gdi::Rect pending{};
  ASSERT_FALSE(usr::get_update_rect(window_, &pending, false));
  const kvp::gdi::Rect area{5, 6, 25, 26};
  rpInvalidate(n, &area, false);
  ASSERT_TRUE(usr::get_update_rect(window_, &pending, false));
  EXPECT_EQ(pending.left, 5);
  EXPECT_EQ(pending.bottom, 26);
  NestedReportRelease(n);

  std::int32_t holding = 0;
  for (std::int32_t row = 0; row < 3; ++row) {
    const NestedRowState* state = NestedReportGetRowItem(r, 0, row, emps->band);
    if (state && state->instance) ++holding;
  }
  ASSERT_GT(holding, 0);
  EXPECT_EQ(rpRefreshNestedReports(r), holding);
  for (std::int32_t row = 0; row < 3; ++row) {
    const NestedRowState* state = NestedReportGetRowItem(r, 0, row, emps->band);
    if (state && state->instance) EXPECT_TRUE(state->status & NESTED_STATE_RELAYOUT) << row;
  }
  // The next layout measures them and takes the marks off.
  Relayout(r);
  for (std::int32_t row = 0; row < 3; ++row) {
    const NestedRowState* state = NestedReportGetRowItem(r, 0, row, emps->band);
    if (state) EXPECT_FALSE(state->status & NESTED_STATE_RELAYOUT) << row;
  }
}

// An array argument takes the elements of the nest argument's text: each
// department shows its own employees and those of department 2; without
// the array parser of the dialogs module nothing is retrieved and message
// 39 says why.
TEST_P(NestedReports, AnArrayArgumentTakesTheElementsOfItsText) {
  std::u16string child = kEmployees;
  child.replace(child.find(u"where dept = :d"), 15, u"where dept in (:d)");
  child.replace(child.find(u"(\"d\", number)"), 13, u"(\"d\", numberlist)");
  WriteLibrary(child);
  if (HasFatalFailure()) return;
  RPInstance* r = OpenRetrieved(Departments(u"((\"string(id) + ' 2'\"))"));
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  ASSERT_NE(emps, nullptr);
  const std::vector<std::vector<std::string>> expected = {
      {"Ann", "Bob", "Cid", "Dee", "Eve"}, {"Cid", "Dee", "Eve"}, {"Cid", "Dee", "Eve"}};
  for (int row : {0, 1, 2}) {
    RPInstance* n = NestedReportAcquire(r, 0, row, emps->band, emps);
    ASSERT_NE(n, nullptr) << row;
    EXPECT_EQ(Names(n), expected[row]) << row;
    NestedReportRelease(n);
  }
  RPInstance* n = NestedReportAcquire(r, 0, 0, emps->band, emps);
  ASSERT_NE(n, nullptr);
  const RPArgumentList* declared = n->dataTable->arguments;
  NestedReportRelease(n);
  r->evaluationRow = 1;
  RPRetrieveArgs* args = NestedReportBuildArguments(r, declared, emps->arguments);
  ASSERT_NE(args, nullptr);
  ASSERT_EQ(args->entries[0].count, 2);
  auto* const* values = static_cast<double* const*>(args->entries[0].value);
  EXPECT_EQ(*values[0], 2.0);
  EXPECT_EQ(*values[1], 2.0);
  NestedReportFreeArguments(r, args);

  const auto parser = rpDialogServices().parseArrayText;
  rpDialogServices().parseArrayText = nullptr;
  usr::clear_message_box_log();
  EXPECT_EQ(NestedReportBuildArguments(r, declared, emps->arguments), nullptr);
  rpDialogServices().parseArrayText = parser;
  ASSERT_EQ(usr::message_box_log().size(), 1u);
  EXPECT_EQ(usr::message_box_log()[0].text, u"Nest arguments are incorrectly specified.");
}

// The guard on a nested instance works on master row 0; on a root on the
// root itself; while another row holds the instance, on none.
TEST_P(NestedReports, TheGuardHoldsMasterRowZero) {
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  RPInstance* n = NestedReportAcquire(r, 0, 2, emps->band, emps);
  ASSERT_NE(n, nullptr);
  NestedReportRelease(n);
  {
    NestedInstanceGuard guard(n, false);
    ASSERT_EQ(guard.get(), n);
    EXPECT_EQ(Names(n), (std::vector<std::string>{"Ann", "Bob"}));
  }
  EXPECT_EQ(n->dataTable->primaryBuffer->rowCount, 0);
  {
    NestedInstanceGuard root(r, false);
    EXPECT_EQ(root.get(), r);
  }
  RPInstance* held = NestedReportAcquire(r, 0, 1, emps->band, emps);
  ASSERT_EQ(held, n);
  {
    NestedInstanceGuard guard(n, false);
    EXPECT_EQ(guard.get(), nullptr);
  }
  NestedReportRelease(n);
  // A fetching table: the instance as it stands, no rows swapped in, no
  // count raised.
  n->dataTable->flags |= RP_TABLE_FETCHING;
  EXPECT_EQ(NestedReportAcquire(r, 0, 1, emps->band, emps), n);
  EXPECT_EQ(n->dataTable->primaryBuffer->rowCount, 0);
  EXPECT_EQ(NestedReportLink(n)->useCount, 0);
  n->dataTable->flags &= ~RP_TABLE_FETCHING;
  // Object 3 at master row 0: "3" and "1".
  ASSERT_EQ(NestedReportAcquire(r, 0, 0, emps->band, emps), n);
  const std::uint16_t sequence = emps->sequence;
  emps->sequence = 3;
  char16_t* name = NestedReportQualifiedRowName(n, r->storage, r->pool);
  char16_t* path = NestedReportQualifiedRowPath(n, r->storage, r->pool);
  emps->sequence = sequence;
  EXPECT_EQ(Ascii(name), "3");
  EXPECT_EQ(Ascii(path), "1");
  kvstg_fee(r->storage, name);
  kvstg_fee(r->storage, path);
  NestedReportRelease(n);
}

// Failures of nested retrieval: each with its message, none shown for a
// failing load when user prompts are not allowed; message 39 always.
TEST_P(NestedReports, FailuresShowTheirMessages) {
  if (GetParam().postgres) GTEST_SKIP() << "the messages do not depend on the database";
  struct Case {
    const char* name;
    std::u16string text;
    std::u16string child;
    bool noPrompts;
    const char* message;  // none: no box
    bool instance;        // the nested instance was made
  } cases[] = {
      {"count", Departments(u"((\"id\"),(\"dname\"))"), kEmployees, false, "Nest arguments are incorrectly specified.", true},
      {"type", Departments(u"((\"dname\"))"), kEmployees, true, "Nest arguments are incorrectly specified.", true},
      {"load", Departments().replace(Departments().find(u"d_emp"), 5, u"d_gone"), kEmployees, false,
       "Load of the nested report d_gone failed.", false},
      {"load quiet", Departments().replace(Departments().find(u"d_emp"), 5, u"d_gone"), kEmployees, true, nullptr, false},
      {"rich text", Departments(), RichText(), false,
       "RTF report d_emp cannot be used as a nested report.", false},
      {"crosstab", Departments(), Crosstab(), false,
       "Crosstab nested report d_emp has retrieval arguments and can be used only in composites.", true},
      {"criteria", Departments(), AsksForCriteria(), false,
       "Cannot apply criteria to a select statement with a union or nested select or nested report.", true},
      {"criteria quiet", Departments(), AsksForCriteria(), true, nullptr, true},
      {"criteria on a union", Departments(u"((\"id\"))", u"criteria=\"< D\""), Union(), false,
       "Cannot apply criteria to a select statement with a union or nested select or nested report.", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    WriteLibrary(k.child);
    RPInstance* r = Open(k.text, 0, kvp::WS_VSCROLL, 400, 400);
    ASSERT_NE(r, nullptr);
    if (k.noPrompts) r->optionFlags |= RP_OPTION_NOUSERPROMPT;
    else r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    const std::u16string lib = Wide(library_);
    const char16_t* libs[] = {lib.c_str()};
    rpBuildLibraryList(r, libs, 1);
    r->dataTable->transaction = block;
    kvp::usr::clear_message_box_log();
    EXPECT_EQ(r->report->Retrieve(nullptr, 0), 3);
    Relayout(r);
    RPReportDef* emps = Emps(r);
    // No instance: -1; an instance whose arguments did not fit shows no rows.
    EXPECT_EQ(RPNestedReport::ComputeHeight(r, nullptr, emps, 0, nullptr), k.instance ? 0 : -1);
    const auto log = kvp::usr::message_box_log();
    if (k.message) {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(Ascii(log.front().text.c_str()), k.message);
      EXPECT_EQ(log.front().flags, 0x2030u);
    } else {
      EXPECT_TRUE(log.empty());
    }
    // The master row's nested report has no rows.
    RPInstance* n = NestedReportAcquire(r, 0, 0, emps->band, emps);
    if (n) {
      EXPECT_EQ(n->dataTable->primaryBuffer->rowCount, 0);
      NestedReportRelease(n);
    }
    usr::destroy_window(window_);
    instance_ = nullptr;
  }
}


// Printed to PDF, each department shows its own employees under it; on the
// screen the painter keeps a nested report's right edge at 32767.
TEST_P(NestedReports, APrintedMasterShowsEachMastersRowsUnderIt) {
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  const pdf_testing::Printed printed = Print(r, true);
  ASSERT_GE(printed.pages, 1);
  std::string all;
  for (const std::string& t : printed.texts) all += t + " ";
  std::size_t at = 0;
  for (const char* word : {"Sales", "Ann", "Bob", "Works", "Cid", "Dee", "Eve", "Empty"}) {
    const std::size_t found = all.find(word, at);
    EXPECT_NE(found, std::string::npos) << word << " after " << at << " in " << all;
    if (found != std::string::npos) at = found;
  }
  // The print job prepared the nested instance and gave it back to the
  // screen.
  {
    RPReportDef* d = Emps(r);
    RPInstance* n = NestedReportAcquire(r, 0, 0, d->band, d);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->stateFlags & RP_STATE_PRINTING, 0u);
    NestedReportRelease(n);
  }
  // Each employee once.
  for (const char* word : {"Ann", "Cid", "Eve"}) EXPECT_EQ(all.find(word), all.rfind(word)) << word;

  // The painter's answer: the area it took, cut at 32767.
  RPGob* emps = r->report->FindObjectByName(u"emps");
  kvp::HDC dc = gdi::get_dc(window_);
  RPPaintContext context;
  context.dc = dc;
  for (const std::int32_t left : {20, 32700}) {
    Rect frame{};
    RPNestedReportPainter painter;
    EXPECT_EQ(painter.Paint(r, emps, 0, &context, Rect{left, 20, left + 200, 120}, &frame), 1);
    EXPECT_EQ(frame.left, left);
    EXPECT_LE(frame.right, 32767);
    if (left == 32700) {
      EXPECT_EQ(frame.right, 32767);
    }
  }
  gdi::release_dc(window_, dc);
}

// A master's picture holds every master row with its nested rows under it.
TEST_P(NestedReports, AMastersPictureShowsEachMastersRows) {
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  kvp::HENHMETAFILE e = rpEnhMetaFile(window_, 0, 0, 0);
  ASSERT_NE(e, nullptr);
  std::string bits(kvp::gdi::get_enh_meta_file_bits(e, 0, nullptr), '\0');
  kvp::gdi::get_enh_meta_file_bits(e, static_cast<std::uint32_t>(bits.size()), reinterpret_cast<std::uint8_t*>(bits.data()));
  kvp::gdi::delete_enh_meta_file(e);
  std::size_t at = 0;
  for (const char* word : {"Sales", "Ann", "Bob", "Works", "Cid", "Dee", "Eve", "Empty"}) {
    std::string wide;
    for (const char* p = word; *p; ++p) wide += std::string(1, *p) + std::string(1, '\0');
    const std::size_t found = bits.find(wide, at);
    EXPECT_NE(found, std::string::npos) << word;
    if (found != std::string::npos) at = found;
  }
}

// Printed, a growing nested report in a composite whose object has
// trail_footer puts its footer right after its last row; with
// trail_footer=no the footer stays at the foot of the page (the compile
// keeps the setting only in a composite).
TEST_P(NestedReports, ATrailingFooterFollowsTheLastRow) {
  if (GetParam().postgres) GTEST_SKIP() << "painting does not depend on the database";
  std::u16string child = kEmployees;
  child += u"footer(height=20)\ntext(band=footer text=\"end\" x=\"10\" y=\"0\" height=\"18\" width=\"100\" name=t_end)\n";
  WriteLibrary(child);
  // Lines from "Bob" to the footer's "end" in the printed layout.
  auto gap = [&](bool trails) {
    std::u16string master = Departments(
        u"((\"id\"))", trails ? u"height.autosize=yes trail_footer=yes" : u"height.autosize=yes trail_footer=no");
    master.replace(master.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 processing=5)");
    master.replace(master.find(u"detail(height=120)"), 18, u"detail(height=120 height.autosize=yes)");
    master.replace(master.find(u"order by id"), 11, u"where id = 1");
    RPInstance* r = OpenRetrieved(master, 1);
    if (!r) return -1;
    EXPECT_EQ((Emps(r)->nestFlags & RP_NEST_TRAIL_FOOTER) != 0, trails);
    const pdf_testing::Printed printed = Print(r, false);
    usr::destroy_window(window_);
    instance_ = nullptr;
    if (printed.texts.empty()) return -1;
    const std::string& text = printed.texts[0];
    const std::size_t bob = text.find("Bob"), end = text.find("end", bob);
    if (bob == std::string::npos || end == std::string::npos) return -1;
    return static_cast<int>(std::count(text.begin() + bob, text.begin() + end, '\n'));
  };
  const int trailing = gap(true), bottom = gap(false);
  EXPECT_EQ(trailing, 1);
  EXPECT_GT(bottom, trailing);
}

// A culture set on the master through the semantic interface reaches the
// nested instance its report object made.
TEST_P(NestedReports, CultureGoesToTheNestedInstance) {
  if (GetParam().postgres) GTEST_SKIP() << "the culture does not depend on the database";
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  RPInstance* n = NestedReportAcquire(r, 0, 0, emps->band, emps);
  ASSERT_NE(n, nullptr);
  NestedReportRelease(n);
  kvrp::IKV_RP_SemanticFunctions* semantic = CreateSemanticFunctions();
  ASSERT_NE(semantic, nullptr);
  EXPECT_EQ(semantic->vtbl->SetCultureFormat(semantic, r, u"de-DE"), 1);
  ASSERT_NE(n->cultureName[0], nullptr);
  EXPECT_EQ(Ascii(n->cultureName[0]), "de-DE");
  EXPECT_EQ(semantic->vtbl->SetCultureFormat(semantic, r, nullptr), 1);
  EXPECT_EQ(n->cultureName[0], nullptr);
  semantic->vtbl->DeletingDestructor(semantic, 1);
}

// A nested definition that carries its own rows gives every master row a
// copy of them, without a retrieve.
TEST_P(NestedReports, ADefinitionsOwnRowsAreCopiedForEveryMasterRow) {
  if (GetParam().postgres) GTEST_SKIP() << "nothing is retrieved";
  WriteLibrary(kEmployees + u"data(\"Zed\", 7, \"Yan\", 8,)\n");
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  for (int row : {0, 1, 2, 0}) {
    RPInstance* n = NestedReportAcquire(r, 0, row, emps->band, emps);
    ASSERT_NE(n, nullptr) << row;
    EXPECT_EQ(Names(n), (std::vector<std::string>{"Zed", "Yan"})) << row;
    NestedReportRelease(n);
  }
  NestedRowState* first = NestedReportGetRowItem(r, 0, 0, emps->band);
  NestedRowState* second = NestedReportGetRowItem(r, 0, 1, emps->band);
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->primary.rows[0], second->primary.rows[0]);  // copies, not shared rows
}

// Number arguments are the expression's doubles, whatever the locale's
// decimal separator; a guard on a sharing report works on the owner; with
// no rows in the master a guard holds none.
TEST_P(NestedReports, ArgumentsAndGuardsFollowTheirSources) {
  if (GetParam().postgres) GTEST_SKIP() << "nothing depends on the database";
  RPInstance* r = OpenRetrieved(Departments(u"((\"id + 0.5\"))"));
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  RPInstance* n = NestedReportAcquire(r, 0, 1, emps->band, emps);
  ASSERT_NE(n, nullptr);
  EXPECT_TRUE(Names(n).empty());  // no department 2.5
  NestedReportRelease(n);
  r->decimalChar = u',';
  char16_t* culture = r->cultureName[0];
  char16_t de[] = u"de-DE";
  r->cultureName[0] = de;
  r->evaluationRow = 1;
  RPRetrieveArgs* args = NestedReportBuildArguments(r, n->dataTable->arguments, emps->arguments);
  r->cultureName[0] = culture;
  ASSERT_NE(args, nullptr);
  ASSERT_EQ(args->count, 1);
  EXPECT_EQ(args->entries[0].type, RP_ARGTYPE_NUMBER);
  EXPECT_EQ(args->entries[0].count, RP_SINGLE_VALUE);
  ASSERT_NE(args->entries[0].value, nullptr);
  EXPECT_EQ(*static_cast<double*>(args->entries[0].value), 2.5);
  NestedReportFreeArguments(r, args);

  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* sharer = rpCompile(Departments().c_str(), error, nullptr, 0);
  ASSERT_NE(sharer, nullptr);
  sharer->dataTable->shareOwner = r;
  {
    NestedInstanceGuard guard(sharer, true);
    EXPECT_EQ(guard.get(), r);
  }
  {
    NestedInstanceGuard guard(sharer, false);
    EXPECT_EQ(guard.get(), sharer);
  }
  sharer->dataTable->shareOwner = nullptr;
  rpFree(sharer);

  RPDataBuffer* master = r->dataTable->primaryBuffer;
  const std::int32_t rows = master->rowCount;
  master->rowCount = 0;
  {
    NestedInstanceGuard guard(n, false);
    EXPECT_EQ(guard.get(), nullptr);
  }
  master->rowCount = rows;
}

// An object that slides up past a nested report moves up where the master
// row's nested report has no rows.
TEST_P(NestedReports, AnEmptyNestedReportTakesNoRoomUnderSlideUp) {
  if (GetParam().postgres) GTEST_SKIP() << "sliding does not depend on the database";
  RPInstance* r = nullptr;
  RPObjectDef* d = OpenWithColumnBelow(&r);
  ASSERT_NE(d, nullptr);
  const std::int32_t withRows = rpSlideObjectY(r, d, rpGobGeometry(d).y, 0);
  const std::int32_t empty = rpSlideObjectY(r, d, rpGobGeometry(d).y, 2);
  EXPECT_LT(empty, withRows);
  EXPECT_LE(empty, 20);  // up to the report object's place
}

// Without a transaction the owner is asked for one (notification 2341); the
// one it gives is used for the nested retrieve.
TEST_P(NestedReports, AMissingTransactionIsAskedForOnce) {
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  NestedReportForgetObject(r, emps);
  r->dataTable->transaction = nullptr;
  int asked = 0;
  kvp::testing::set_window_handler(parent_, [&](HWND, std::uint32_t m, kvp::WPARAM wp, kvp::LPARAM)
                                                -> std::optional<kvp::LRESULT> {
    if (m != kvp::WM_COMMAND || static_cast<std::int32_t>((wp >> 16) & 0xFFFF) != 2341) return std::nullopt;
    ++asked;
    r->dataTable->transaction = block;
    return 0;
  });
  ASSERT_TRUE(NestedReportRetrieve(r, emps, 1, true, nullptr));
  EXPECT_EQ(asked, 1);
  RPInstance* n = NestedReportAcquire(r, 0, 1, emps->band, emps);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(Names(n), (std::vector<std::string>{"Cid", "Dee", "Eve"}));
  EXPECT_EQ(n->dataTable->transaction, nullptr);  // the nested table keeps none
  NestedReportRelease(n);
}

// On the screen each master row's nested rows are drawn inside its object's
// area: ink where the row has employees, none where it has none.
TEST_P(NestedReports, TheWindowPaintsEachMastersRowsInItsArea) {
  if (GetParam().postgres) GTEST_SKIP() << "painting does not depend on the database";
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::Pixels shown = Shown();
  ASSERT_GT(shown.height, 360);
  // Dark pixels in a part of the window (the nested texts of a row start
  // 10 pixels into the object's area at x 20).
  auto ink = [&](int top, int bottom) {
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 30; x < 200; ++x) n += (shown.at(x, y) & 0xFF) < 0x80 ? 1 : 0;
    return n;
  };
  EXPECT_GT(ink(21, 61), 0);     // Ann, Bob under Sales
  EXPECT_EQ(ink(61, 119), 0);    // nothing below them in the area
  EXPECT_GT(ink(141, 201), 0);   // Cid, Dee, Eve under Works
  EXPECT_EQ(ink(261, 359), 0);   // the empty department's area
}


// With showbackground the nested report's own colour fills the object's
// area under its rows and its rows show their band's colour; without it
// neither shows and the master's shows through.
TEST_P(NestedReports, ShowbackgroundFillsTheAreaWithTheNestedReportsColour) {
  if (GetParam().postgres) GTEST_SKIP() << "painting does not depend on the database";
  std::u16string child = kEmployees;
  child.replace(child.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 color=255)");
  child.replace(child.find(u"detail(height=20)"), 17, u"detail(height=20 color=\"65280\")");
  WriteLibrary(child);
  if (HasFatalFailure()) return;
  for (bool show : {false, true}) {
    SCOPED_TRACE(show);
    RPInstance* r = OpenRetrieved(Departments(u"((\"id\"))", show ? u"showbackground=yes" : u""));
    ASSERT_NE(r, nullptr);
    usr::invalidate_rect(window_, nullptr, true);
    const gdi::Pixels shown = Shown();
    // Below Sales's two employees, inside the object's area (x 20 to 220,
    // y 20 to 120), and beside it.
    EXPECT_EQ(shown.at(150, 100), show ? 0xFF0000u : 0xFFFFFFu);  // red (255) reads as 0xFF0000
    // Ann's row, right of her name: the band's green.
    EXPECT_EQ(shown.at(200, 30), show ? 0x00FF00u : 0xFFFFFFu);
    EXPECT_EQ(shown.at(300, 100), 0xFFFFFFu);
    usr::destroy_window(window_);
    instance_ = nullptr;
  }
}

// A nested report with newspaper columns shows the rows that run past its
// object's room in its next column, beside the first; without columns
// nothing stands there.
TEST_P(NestedReports, NewspaperColumnsOfANestedReportStandSideBySide) {
  if (GetParam().postgres) GTEST_SKIP() << "painting does not depend on the database";
  for (int i = 1; i <= 80; ++i) {
    const std::string name = (i < 10 ? "N0" : "N") + std::to_string(i);
    Sql(Wide("insert into emp values('" + name + "', 1)").c_str());
  }
  for (bool columns : {false, true}) {
    SCOPED_TRACE(columns);
    std::u16string child = kEmployees;
    if (columns)
      child.replace(child.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 print.columns=2 print.columns.width=200)");
    WriteLibrary(child);
    if (HasFatalFailure()) return;
    // The object wide enough for two columns.
    std::u16string master = Departments();
    master.replace(master.find(u"width=\"200\" name=emps"), 11, u"width=\"380\"");
    RPInstance* r = OpenRetrieved(master);
    ASSERT_NE(r, nullptr);
    usr::invalidate_rect(window_, nullptr, true);
    const gdi::Pixels shown = Shown();
    // Dark pixels of Sales's area (from x 20, y 20; it grows with its 82
    // rows, more than a page holds): its first column from x 30, the
    // second from x 230.
    auto ink = [&](int left, int right) {
      int n = 0;
      for (int y = 21; y < 380; ++y)
        for (int x = left; x < right; ++x) n += (shown.at(x, y) & 0xFF) < 0x80 ? 1 : 0;
      return n;
    };
    EXPECT_GT(ink(30, 200), 0);
    if (columns) EXPECT_GT(ink(230, 360), 0);
    else EXPECT_EQ(ink(230, 360), 0);
    usr::destroy_window(window_);
    instance_ = nullptr;
  }
}

// Objects below a nested report that follows its contents slide by the
// height of its layout for the row. Sliding asks that height again and
// again: the layout's own answers serve, and nothing is laid out again.
TEST_P(NestedReports, ObjectsBelowSlideByTheHeightOfTheRowsLayout) {
  if (GetParam().postgres) GTEST_SKIP() << "heights do not depend on the database";
  RPInstance* r = nullptr;
  RPObjectDef* d = OpenWithColumnBelow(&r);
  ASSERT_NE(d, nullptr);
  RPReportDef* emps = Emps(r);
  // Sales's two rows take 41 pixels, Works's three 61: the object at 20
  // ends at 61 and 81, not at 120, and the column moves up by 59 and 39.
  const std::int32_t before = RPNestedReport::layouts;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rpSlideObjectY(r, d, rpGobGeometry(d).y, 0), 71);
    EXPECT_EQ(rpSlideObjectY(r, d, rpGobGeometry(d).y, 1), 91);
  }
  EXPECT_EQ(RPNestedReport::layouts, before);
  // Sliding enabled the report's height cache. The object's own height
  // operation lays the row out again and leaves its height there, which
  // then answers for that row alone.
  r->evaluationRow = 1;
  const std::int32_t measured = r->report->FindGob(emps)->NeededHeight(r);
  EXPECT_EQ(RPNestedReport::layouts, before + 1);
  std::int32_t h = -1;
  EXPECT_TRUE(rpSlideCachedHeight(emps, 1, &h));
  EXPECT_EQ(h, measured);
  EXPECT_FALSE(rpSlideCachedHeight(emps, 0, &h));
  EXPECT_EQ(rpNestedReports().ChildHeight(r, emps, 1, 100), measured);
  EXPECT_EQ(RPNestedReport::ComputeHeight(r, nullptr, emps, 1, nullptr), measured);
  EXPECT_EQ(RPNestedReport::layouts, before + 1);
}

// The report object's criteria go through the nested report's query mode
// into the retrieve of every master row; the nested report leaves query
// mode again.
TEST_P(NestedReports, CriteriaNarrowEveryMasterRowsRows) {
  RPInstance* r = OpenRetrieved(Departments(u"((\"id\"))", u"criteria=\"< D\""));
  ASSERT_NE(r, nullptr);
  RPReportDef* emps = Emps(r);
  const std::vector<std::vector<std::string>> expected = {{"Ann", "Bob"}, {"Cid"}, {}};
  for (int row : {0, 1, 2}) {
    RPInstance* n = NestedReportAcquire(r, 0, row, emps->band, emps);
    ASSERT_NE(n, nullptr) << row;
    EXPECT_EQ(Names(n), expected[row]) << row;
    EXPECT_EQ(n->stateFlags & RP_STATE_QUERYMODE, 0u);
    NestedReportRelease(n);
  }
}

// A master saved with its rows in a report file and opened from it shows
// each master row's nested rows as they were saved, from the file: the
// database no longer holds them and the opened master has no transaction.
TEST_P(NestedReports, AMasterFromAReportFileReadsItsNestedRowsFromTheFile) {
  if (GetParam().postgres) GTEST_SKIP() << "the rows come from the file";
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  const std::u16string file = Wide((gDrivers->dir / ("depts" + std::to_string(++prints_) + ".zqr")).string());
  RPStorage* storage = nullptr;
  ASSERT_EQ(rpStgCreateFile(file.c_str(), RP_STG_CREATE, 0, &storage), kvp::S_OK);
  EXPECT_EQ(rpSaveFullState(storage, r, true), 3);
  EXPECT_EQ(storage->Commit(kvp::STGC_DEFAULT), kvp::S_OK);
  storage->Release();
  Sql(u"delete from emp");

  RPInstance* loaded = rpLoadFile(file.c_str(), nullptr);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(rpPrimaryRowCount(loaded), 3);
  const std::u16string lib = Wide(library_);
  const char16_t* libs[] = {lib.c_str()};
  rpBuildLibraryList(loaded, libs, 1);
  RPReportDef* emps = Emps(loaded);
  ASSERT_NE(emps, nullptr);
  const std::vector<std::vector<std::string>> expected = {{"Ann", "Bob"}, {"Cid", "Dee", "Eve"}, {}};
  for (int row : {0, 1, 2, 0}) {
    ASSERT_TRUE(NestedReportRetrieve(loaded, emps, row, true, nullptr)) << row;
    RPInstance* n = NestedReportAcquire(loaded, 0, row, emps->band, emps);
    ASSERT_NE(n, nullptr) << row;
    EXPECT_EQ(Names(n), expected[row]) << row;
    NestedReportRelease(n);
  }
  rpFreeLoadedReport(loaded);
}

// The employees as a tree of one group level, the department, whose node
// starts collapsed: a row shows only its department's node until it opens.
std::u16string TreeOfEmployees() {
  std::u16string t = kEmployees;
  t += u"group(level=1 by=(2) header.height=20)\ntree(indent=20 defaultexpandtolevel=1 showconnectlines=yes)\n";
  const std::u16string column = u"x=\"10\" y=\"0\" width=\"150\"";
  return t.replace(t.find(column), column.size(), u"x=\"40\" y=\"0\" width=\"120\"");
}

// A press on the expand box of a tree inside a master row's nested report
// opens that row's node where it was painted: the window shows the row's
// employees under it while the other rows keep their own nodes closed, and
// a press on a shown employee selects that row's node.
TEST_P(NestedReports, AnExpandBoxInsideANestedTreeOpensThatMasterRowsNode) {
  if (GetParam().postgres) GTEST_SKIP() << "the tree does not depend on the database";
  rpInstallTreeStyle();
  rpInstallControlHandlers();
  struct Uninstall {
    ~Uninstall() {
      rpSetCtrlHandlers(nullptr);
      rpSetTreePainting(nullptr);
      rpSetTreeNodes(nullptr);
      rpSetTreeStyle(nullptr);
      rpSetTreeNodeReset(nullptr);
      rpObjectHooks().createTree = nullptr;
    }
  } uninstall;
  WriteLibrary(TreeOfEmployees());
  if (HasFatalFailure()) return;
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  // Dark pixels where a row's employees stand: right of the nodes (x 60
  // on), below Sales's node (y 41 to 80) and below Works's (161 to 220).
  auto ink = [&](int top, int bottom) {
    usr::invalidate_rect(window_, nullptr, true);
    const gdi::Pixels shown = Shown();
    int n = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = 60; x < 200; ++x) n += (shown.at(x, y) & 0xFF) < 0x80 ? 1 : 0;
    return n;
  };
  auto press = [&](int x, int y) {
    const auto at = static_cast<kvp::LPARAM>((y << 16) | x);
    usr::send_message(window_, kvp::WM_LBUTTONDOWN, 1, at);
    usr::send_message(window_, kvp::WM_LBUTTONUP, 0, at);
  };
  // The nodes' boxes: 16 pixels into the object at (20, 20) of a row, in
  // the middle of the node's 20 pixels; each press, then whether Sales's
  // and Works's employees show.
  const struct {
    int pressY;  // none for the start
    bool sales, works;
  } steps[] = {{0, false, false}, {30, true, false}, {150, true, true}, {30, false, true}};
  for (const auto& step : steps) {
    if (step.pressY) press(36, step.pressY);
    EXPECT_EQ(ink(41, 80) > 0, step.sales) << step.pressY;
    EXPECT_EQ(ink(161, 220) > 0, step.works) << step.pressY;
  }

  // Works's second employee (Dee, 20 pixels below Cid under the node).
  press(100, 190);
  RPReportDef* d = Emps(r);
  std::vector<std::pair<std::int32_t, std::int32_t>> selected;
  for (int row : {0, 1}) {
    RPInstance* n = NestedReportAcquire(r, 0, row, d->band, d);
    ASSERT_NE(n, nullptr);
    const RPTreeNode* current = rpTreeOf(n)->Nodes().CurrentNode();
    selected.emplace_back(current ? current->row : -1, current ? current->level : -1);
    NestedReportRelease(n);
  }
  EXPECT_EQ(selected, (std::vector<std::pair<std::int32_t, std::int32_t>>{{-1, -1}, {1, 1}}));
}

}  // namespace
namespace {

// In print preview a report object in the parent's header band, a group
// header or trailer, the summary or the footer shows its nested report
// from the top of the object's place in that band: the first employee's
// line stands level with a text at the object's y in the same band (the
// rows' own column stands right of what the window shows).
TEST_P(NestedReports, InPreviewANestedReportStandsInTheBandThatHoldsIt) {
  if (GetParam().postgres) GTEST_SKIP() << "painting does not depend on the database";
  UsePdfPrinter("bands");
  for (const char16_t* band : {u"header", u"header.1", u"trailer.1", u"summary", u"footer"}) {
    SCOPED_TRACE(Ascii(band));
    const std::u16string b = band;
    RPInstance* r = OpenRetrieved(
        Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(20) name=dname dbname=\"dname\") "
            u"retrieve=\"select id, dname from dept order by id\")\n"
            u"rowpane(units=1)\nheader(height=80)\ndetail(height=20)\nsummary(height=80)\nfooter(height=80)\n"
            u"group(level=1 by=(1) header.height=80 trailer.height=80)\n"
            u"column(band=detail id=2 x=\"420\" y=\"0\" width=\"100\" height=\"18\" name=dname)\n"
            u"text(band=" + b + u" text=\"Mark\" x=\"300\" y=\"20\" height=\"18\" width=\"60\" name=mark)\n"
            u"report(band=" + b + u" dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"60\" width=\"200\" name=emps "
            u"nest_arguments=((\"id\")))\n"),
        3, 1100);
    ASSERT_NE(r, nullptr);
    char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
    EXPECT_EQ(error, nullptr);
    if (error) kvstg_fee(r->storage, error);
    rpPrinterOf(r->report)->ComputePreviewMetrics();
    usr::invalidate_rect(window_, nullptr, true);
    const gdi::Pixels shown = Shown();
    // The runs of lines with dark pixels between two x, below the frame.
    auto runs = [&](int x0, int x1) {
      std::vector<std::pair<int, int>> out;
      int start = -1;
      for (int y = 2; y <= shown.height; ++y) {
        bool dark = false;
        for (int x = x0; y < shown.height && x < x1; ++x)
          dark = dark || ((shown.at(x, y) & 0xFF) < 0x80 && ((shown.at(x, y) >> 16) & 0xFF) < 0x80);
        if (dark && start < 0) start = y;
        if (!dark && start >= 0) out.emplace_back(start, y - 1), start = -1;
      }
      return out;
    };
    const auto marks = runs(300, 380), names = runs(30, 200);
    ASSERT_FALSE(marks.empty());
    for (const auto& m : marks)
      EXPECT_NE(std::find(names.begin(), names.end(), m), names.end()) << m.first << "-" << m.second;
    usr::destroy_window(window_);
    instance_ = nullptr;
  }
  kvp::profile::set_profile_file(u"");
}

}  // namespace

namespace {

// Printed, a department whose employees fill more than a page goes on over
// the next pages: each page shows the employees the nested report placed
// there, once and in order, under the nested header, with the nested
// footer at the page's end. A department that no longer fits at the end of
// a page moves to the next one with all of its employees. So it is below a
// group header of the departments too: the nested rows start below it.
TEST_P(NestedReports, AMasterRowTallerThanAPageGoesOnOverTheNextPages) {
  if (GetParam().postgres) GTEST_SKIP() << "pagination does not depend on the database";
  struct Case {
    int extra;
    bool grouped;
    int pages;  // at least
  };
  // 150 more fill four pages; 42 more leave too little room for Works on
  // the first page.
  for (const Case& c : {Case{42, true, 2}, Case{150, false, 4}, Case{150, true, 4}}) {
    SCOPED_TRACE(std::to_string(c.extra) + (c.grouped ? " grouped" : ""));
    std::vector<std::string> sales;
    RPInstance* r = OpenManyEmployees(c.extra, c.grouped, &sales);
    ASSERT_NE(r, nullptr);
    const pdf_testing::Printed printed = Print(r, false);
    usr::destroy_window(window_);
    instance_ = nullptr;
    ASSERT_GE(printed.pages, c.pages);
    const std::vector<std::vector<std::string>> pages = Words(printed);
    std::vector<std::string> seen;
    std::size_t lastSalesPage = 0, worksPage = pages.size();
    for (std::size_t k = 0; k < pages.size(); ++k) {
      SCOPED_TRACE("page " + std::to_string(k + 1));
      const std::vector<std::string>& words = pages[k];
      std::size_t firstName = words.size(), lastName = 0;
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "Works" && i + 5 < words.size()) {
          worksPage = k;
          const std::vector<std::string> follows(words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                                 words.begin() + static_cast<std::ptrdiff_t>(i) + 6);
          EXPECT_EQ(follows, (std::vector<std::string>{"Staff", "Cid", "Dee", "Eve", "More"}));
        }
        if (std::find(sales.begin(), sales.end(), words[i]) == sales.end()) continue;
        seen.push_back(words[i]);
        firstName = std::min(firstName, i);
        lastName = i;
      }
      if (firstName == words.size()) continue;
      lastSalesPage = k;
      // The header right above the page's first employee, the footer right
      // below its last.
      ASSERT_GT(firstName, 0u);
      EXPECT_EQ(words[firstName - 1], "Staff");
      ASSERT_LT(lastName + 1, words.size());
      EXPECT_EQ(words[lastName + 1], "More");
    }
    EXPECT_EQ(seen, sales);
    EXPECT_LT(worksPage, pages.size());
    EXPECT_GE(worksPage, lastSalesPage);
    if (c.extra == 42) {
      EXPECT_EQ(worksPage, 1u);
    }
  }
}

// Printed, a nested report with newspaper columns fills the columns of each
// page the department covers, then goes on in those of the next page: each
// employee once, every page's two columns holding the employees that follow
// the previous page's.
TEST_P(NestedReports, NewspaperColumnsGoOnOverThePrintedPages) {
  if (GetParam().postgres) GTEST_SKIP() << "pagination does not depend on the database";
  std::vector<std::string> sales;
  RPInstance* r = OpenManyEmployees(150, false, &sales, 400, u"print.columns=2 print.columns.width=200");
  ASSERT_NE(r, nullptr);
  const std::vector<std::vector<std::string>> pages = Words(Print(r, false));
  ASSERT_GE(pages.size(), 2u);
  std::vector<std::string> seen;
  std::size_t salesPages = 0;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    // The page's employees as they follow in the columns: pdftotext reads
    // the columns' lines across.
    std::vector<std::size_t> at;
    for (const std::string& w : pages[k])
      if (auto it = std::find(sales.begin(), sales.end(), w); it != sales.end())
        at.push_back(static_cast<std::size_t>(it - sales.begin()));
    if (at.empty()) continue;
    ++salesPages;
    std::sort(at.begin(), at.end());
    // One run of the employees from the first not yet shown, in two columns.
    EXPECT_EQ(at.front(), seen.size());
    EXPECT_EQ(at.back(), seen.size() + at.size() - 1);
    EXPECT_EQ(std::count(pages[k].begin(), pages[k].end(), "Staff"), 2);
    for (std::size_t i : at) seen.push_back(sales[i]);
  }
  EXPECT_EQ(seen, sales);
  EXPECT_GE(salesPages, 2u);
}

// Print preview pages a department taller than a page as the printer does:
// on each sheet the nested report paints the employees of the printed page
// (from the page of the current scroll position), and its rows stand in the
// preview's pixels, one line apart, at the object's place.
TEST_P(NestedReports, InPreviewEachSheetShowsTheEmployeesOfItsPrintedPage) {
  if (GetParam().postgres) GTEST_SKIP() << "pagination does not depend on the database";
  std::vector<std::string> sales;
  RPInstance* r = OpenManyEmployees(150, false, &sales, 1100);
  ASSERT_NE(r, nullptr);
  const std::vector<std::vector<std::string>> printed = Words(Print(r, false));
  ASSERT_GE(printed.size(), 4u);
  UsePdfPrinter("sheets");
  char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
  EXPECT_EQ(error, nullptr);
  if (error) kvstg_fee(r->storage, error);
  rpPrinterOf(r->report)->ComputePreviewMetrics();
  RPGob* emps = r->report->FindObjectByName(u"emps");
  ASSERT_NE(emps, nullptr);
  for (std::size_t sheet = 0; sheet <= printed.size(); ++sheet) {
    SCOPED_TRACE("sheet " + std::to_string(sheet + 1));
    r->pageLayout->pageIndex = static_cast<std::int32_t>(sheet);
    r->pageLayout->pageOffset = 0;
    r->view.scrollY = 0;
    rpUpdateVisibleRows(r);
    std::vector<std::string> page;
    if (sheet < printed.size())
      for (const std::string& w : printed[sheet])
        if (std::find(sales.begin(), sales.end(), w) != sales.end()) page.push_back(w);
    RPNestedReportPainter painter;
    Rect taken{};
    const bool placed = painter.Place(r, emps, 0, Rect{20, 20, 220, 120}, &taken);
    EXPECT_EQ(placed, !page.empty());
    if (!placed) continue;
    RPInstance* n = painter.held();
    const std::vector<std::string> names = Names(n);
    const RPDataTable* t = n->dataTable;
    ASSERT_TRUE(t->firstPageRow >= 0 && t->lastPageRow < static_cast<std::int32_t>(names.size()));
    EXPECT_EQ(std::vector<std::string>(names.begin() + t->firstPageRow, names.begin() + t->lastPageRow + 1), page);
  }
  // The first sheet on the screen: a line every 20 pixels from x 54 (the
  // margin, the object's x and the column's).
  r->pageLayout->pageIndex = 0;
  rpUpdateVisibleRows(r);
  usr::invalidate_rect(window_, nullptr, true);
  const gdi::Pixels shown = Shown();
  int lines = 0, firstX = shown.width;
  bool before = false;
  for (int y = 40; y < std::min(shown.height, 440); ++y) {
    bool dark = false;
    for (int x = 40; x < 140; ++x)
      if ((shown.at(x, y) & 0xFF) < 0x80) {
        dark = true;
        firstX = std::min(firstX, x);
      }
    lines += dark && !before ? 1 : 0;
    before = dark;
  }
  EXPECT_GE(lines, 18);
  EXPECT_GE(firstX, 50);
  EXPECT_LE(firstX, 60);
  kvp::profile::set_profile_file(u"");
}

}  // namespace



namespace {

// A footer that trails the last row ends the object: the part of the
// object's border drawn below it (as the master's paint service measures
// the style) adds to the height and is kept as the row's trailer extra.
// Without trail_footer (a composite keeps the setting), without a border
// and with newspaper columns the height is the layout's.
TEST_P(NestedReports, ATrailingFootersBorderAddsItsExtentBelow) {
  if (GetParam().postgres) GTEST_SKIP() << "heights do not depend on the database";
  for (bool columns : {false, true}) {
    std::u16string child = kEmployees;
    if (columns)
      child.replace(child.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 print.columns=2 print.columns.width=200)");
    WriteLibrary(child);
    if (HasFatalFailure()) return;
    std::int32_t plain[2] = {-1, -1};  // the heights with border 0, trailing or not
    for (int border : {0, 1, 2, 4})
      for (bool trails : {false, true}) {
        SCOPED_TRACE((columns ? "columns, border " : "border ") + std::to_string(border) +
                     (trails ? ", trailing" : ""));
        std::u16string master = Departments(u"((\"id\"))", u"border=\"" + Wide(std::to_string(border)) + u"\"" +
                                                                (trails ? u" trail_footer=yes" : u" trail_footer=no"));
        master.replace(master.find(u"rowpane(units=1)"), 16, u"rowpane(units=1 processing=5)");
        RPInstance* r = OpenRetrieved(master);
        ASSERT_NE(r, nullptr);
        RPReportDef* emps = Emps(r);
        EXPECT_EQ((emps->nestFlags & RP_NEST_TRAIL_FOOTER) != 0, trails);
        kvp::gdi::Rect extent{};
        ASSERT_EQ(r->report->GetBorderSize(border, &extent, nullptr), 1);
        if (border == 1) {
          EXPECT_GT(extent.bottom, 1);  // the shadow
        }
        const std::int32_t height = RPNestedReport::ComputeHeight(r, nullptr, emps, 0, nullptr);
        if (border == 0) plain[trails] = height;
        const std::int32_t extra = trails && !columns ? extent.bottom : 0;
        EXPECT_EQ(height, plain[trails] + extra);
        EXPECT_EQ(NestedReportGetRowItem(r, 0, 0, emps->band)->trailerExtra, extra);
        RPInstance* n = NestedReportAcquire(r, 0, 0, emps->band, emps);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(NestedReportLink(n)->trailerExtra, extra);
        NestedReportRelease(n);
        // The empty department takes no room, border or not.
        EXPECT_EQ(RPNestedReport::ComputeHeight(r, nullptr, emps, 2, nullptr), 0);
        usr::destroy_window(window_);
        instance_ = nullptr;
      }
    EXPECT_GT(plain[0], 0);
    EXPECT_GT(plain[1], 0);
  }
}

// Only a nested report with some of its width in the root's visible columns
// is painted; the link notes whether its left edge is in view. The object
// of Sales stands at x 20.
TEST_P(NestedReports, ANestedReportLeftOfTheVisibleColumnsPaintsNothing) {
  if (GetParam().postgres) GTEST_SKIP() << "painting does not depend on the database";
  RPInstance* r = OpenRetrieved(Departments());
  ASSERT_NE(r, nullptr);
  RPGob* emps = r->report->FindObjectByName(u"emps");
  ASSERT_NE(emps, nullptr);
  struct Case {
    std::int32_t scrollX;
    bool placed, leftInView;
  };
  for (const Case& c : {Case{0, true, true}, Case{100, true, false}, Case{400, false, false}, Case{10, true, true}}) {
    SCOPED_TRACE(c.scrollX);
    r->view.scrollX = c.scrollX;
    RPNestedReportPainter painter;
    Rect taken{};
    EXPECT_EQ(painter.Place(r, emps, 0, Rect{20 - c.scrollX, 20, 220 - c.scrollX, 120}, &taken), c.placed);
    RPInstance* n = painter.held();
    if (!c.placed) {
      EXPECT_EQ(n, nullptr);  // let go at once
      RPReportDef* d = Emps(r);
      n = NestedReportAcquire(r, 0, 0, d->band, d);
      ASSERT_NE(n, nullptr);
      NestedReportRelease(n);
    }
    EXPECT_EQ((NestedReportLink(n)->flags & NESTED_LINK_PAINTED_IN_VIEW) != 0, c.leftInView);
  }
  r->view.scrollX = 0;
}

}  // namespace
namespace {

// The employees with a header ("Staff of every department") and a footer
// ("More of every department"), each 20 pixels, both reaching far to the
// right of every name (past x 110 in the master); `extra` bands added to the
// definition.
std::u16string EmployeesWithBands(const std::u16string& extra = u"") {
  std::u16string child = kEmployees;
  child.replace(child.find(u"header(height=0)"), 16, u"header(height=20)");
  return child +
         u"text(band=header text=\"Staff of every department\" x=\"10\" y=\"0\" height=\"18\" width=\"300\" "
         u"name=t_head)\nfooter(height=20)\n"
         u"text(band=footer text=\"More of every department\" x=\"10\" y=\"0\" height=\"18\" width=\"300\" "
         u"name=t_end)\n" +
         extra;
}

// Departments (their names far right, at x 250) with the employees' object
// at x 20, y 20, 200 by 100 pixels; `where` limits the departments.
std::u16string Master(const std::u16string& rowpane, const std::u16string& detail, const std::u16string& object,
                      const std::u16string& where = u"") {
  return Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(20) name=dname dbname=\"dname\") "
             u"retrieve=\"select id, dname from dept " + where + u" order by id\")\n"
             u"rowpane(units=1 " + rowpane + u")\ndetail(" + detail + u")\n"
             u"column(band=detail id=2 x=\"250\" y=\"0\" width=\"100\" height=\"18\" name=dname)\n"
             u"report(band=detail dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"100\" width=\"200\" name=emps "
             u"nest_arguments=((\"id\")) " + object + u")\n");
}

// The runs of lines (first, last) with dark pixels between two x.
std::vector<std::pair<int, int>> DarkRuns(const gdi::Pixels& shown, int x0, int x1, int y0 = 0, int y1 = -1) {
  std::vector<std::pair<int, int>> out;
  if (y1 < 0) y1 = shown.height;
  int start = -1;
  for (int y = y0; y <= y1; ++y) {
    bool dark = false;
    for (int x = x0; y < y1 && x < std::min(x1, shown.width); ++x)
      dark = dark || ((shown.at(x, y) & 0xFF) < 0x80 && ((shown.at(x, y) >> 16) & 0xFF) < 0x80);
    if (dark && start < 0) start = y;
    if (!dark && start >= 0) out.emplace_back(start, y - 1), start = -1;
  }
  return out;
}

class NestedBands : public NestedReports {
 protected:
  // Sales with `extra` employees more than Ann and Bob.
  void AddSales(int extra) {
    for (int i = 1; i <= extra; ++i) Sql(Wide("insert into emp values('N" + std::to_string(100 + i) + "', 1)").c_str());
  }
  gdi::Pixels Repainted() {
    usr::invalidate_rect(window_, nullptr, true);
    return Shown();
  }
  void Close() {
    usr::destroy_window(window_);
    instance_ = nullptr;
  }
  // The master retrieved and laid out again for the screen (out of preview).
  RPInstance* OnScreen(const std::u16string& text, int expectRows = 3) {
    RPInstance* r = OpenRetrieved(text, expectRows);
    if (!r) return nullptr;
    r->stateFlags &= ~RP_STATE_PRINT_PREVIEW;
    Relayout(r);
    return r;
  }
};

INSTANTIATE_TEST_SUITE_P(Databases, NestedBands, ::testing::Values(DbMode{"sqlite", u"", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// On the screen (the master out of preview) a nested header whose
// place lies above the window is drawn at the top of what is painted, the
// rows going on below it; unscrolled it stands at its place. The header's
// lines are the only ones that reach past x 110.
TEST_P(NestedBands, AHeaderScrolledAboveTheWindowStaysAtItsTop) {
  WriteLibrary(EmployeesWithBands());
  AddSales(10);
  RPInstance* r = OnScreen(Master(u"", u"height=120 height.autosize=yes", u"height.autosize=yes"));
  ASSERT_NE(r, nullptr);
  const gdi::Pixels at = Repainted();
  const auto header = DarkRuns(at, 110, 220);
  ASSERT_FALSE(header.empty());
  EXPECT_GE(header[0].first, 20);
  EXPECT_LT(header[0].second, 40);
  // The header's picture, line by line.
  auto lines = [](const gdi::Pixels& p, int top) {
    std::vector<std::string> out;
    for (int y = top; y < top + 18 && y < p.height; ++y) {
      std::string line;
      for (int x = 20; x < 220; ++x) line += (p.at(x, y) & 0xFF) < 0x80 ? '#' : '.';
      out.push_back(line);
    }
    return out;
  };
  const auto expected = lines(at, 20);
  for (int scroll : {30, 100}) {
    SCOPED_TRACE(scroll);
    r->view.scrollY = scroll;
    rpUpdateVisibleRows(r);
    const gdi::Pixels shown = Repainted();
    const auto runs = DarkRuns(shown, 110, 220);
    ASSERT_FALSE(runs.empty());
    EXPECT_EQ(runs[0].first, header[0].first - 20);
    EXPECT_EQ(lines(shown, 0), expected);
    // The rows below it: names between the header and the window's foot.
    const auto names = DarkRuns(shown, 30, 100, 20, 300);
    EXPECT_GE(names.size(), 3u);
  }
}

// Held in a detail row of fixed height, a growing nested report keeps to
// its object's area: its rows end above its footer at the area's foot. An
// object that does not grow puts its footer at its area's foot, trail_footer
// written or not. Sales's twelve employees fill more than the area: those
// that do not fit are hidden under the footer, none drawn below the area.
TEST_P(NestedBands, AFooterStandsAtTheFootOfARoomOfFixedHeight) {
  WriteLibrary(EmployeesWithBands());
  AddSales(10);
  for (const char16_t* object : {u"height.autosize=yes", u"height.autosize=no", u"height.autosize=no trail_footer=yes"})
    for (bool screen : {false, true}) {
      SCOPED_TRACE(Ascii(object) + (screen ? ", screen" : ""));
      const std::u16string text = Master(u"", u"height=120", object);
      ASSERT_NE(screen ? OnScreen(text) : OpenRetrieved(text), nullptr);
      const gdi::Pixels shown = Repainted();
      // Sales's area, from y 20 to 120 (Works's starts at 140): the header
      // and the footer, the names between them.
      const auto wide = DarkRuns(shown, 110, 220, 20, 121);
      ASSERT_EQ(wide.size(), 2u);
      EXPECT_EQ(wide[1].first - wide[0].first, 80);
      EXPECT_LT(wide[1].second, 120);
      // Header, three names, footer.
      const auto runs = DarkRuns(shown, 30, 100, 20, 121);
      ASSERT_EQ(runs.size(), 5u);
      EXPECT_EQ(runs.back().first, wide[1].first);
      EXPECT_TRUE(DarkRuns(shown, 20, 220, 120, 140).empty());
      Close();
    }
}

// A growing nested report in a composite root: without trail_footer its
// footer stays at the foot of what is painted, on its last page too; with
// it the footer follows the last row, the group trailer that ends there
// and the summary.
TEST_P(NestedBands, InACompositeTheFooterFollowsOnlyWhenItTrails) {
  WriteLibrary(EmployeesWithBands(
      u"group(level=1 header.height=0 trailer.height=20 by=(\"dept\"))\n"
      u"text(band=trailer.1 text=\"Sub\" x=\"10\" y=\"0\" height=\"18\" width=\"60\" name=t_sub)\n"
      u"summary(height=20)\n"
      u"text(band=summary text=\"Total\" x=\"10\" y=\"0\" height=\"18\" width=\"60\" name=t_sum)\n"));
  for (bool trails : {true, false}) {
    SCOPED_TRACE(trails);
    RPInstance* r =
        OpenRetrieved(Master(u"processing=5", u"height=120 height.autosize=yes",
                             trails ? u"height.autosize=yes trail_footer=yes" : u"height.autosize=yes trail_footer=no",
                             u"where id = 1"),
                      1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ((Emps(r)->nestFlags & RP_NEST_TRAIL_FOOTER) != 0, trails);
    const gdi::Pixels shown = Repainted();
    // Header, Ann, Bob, Sub, Total, More.
    const auto runs = DarkRuns(shown, 30, 100);
    ASSERT_EQ(runs.size(), 6u);
    const int step = runs[1].first - runs[0].first;
    EXPECT_EQ(step, 20);
    if (trails) {
      EXPECT_EQ(runs[5].first - runs[4].first, 20);
    } else {
      EXPECT_GT(runs[5].first, 300);
      EXPECT_GE(runs[5].second, shown.height - 22);
    }
    Close();
  }
}

// On the screen a trailing footer follows the last row only while the end
// of that row lies in the window: with thirty employees more in Sales it
// stands at the window's foot until the master is scrolled down to them.
TEST_P(NestedBands, OnTheScreenAFooterFollowsOnlyALastRowInView) {
  WriteLibrary(EmployeesWithBands(u"summary(height=20)\n"
                                  u"text(band=summary text=\"Total\" x=\"10\" y=\"0\" height=\"18\" width=\"60\" "
                                  u"name=t_sum)\n"));
  AddSales(30);
  RPInstance* r = OnScreen(Master(u"processing=5", u"height=120 height.autosize=yes",
                                  u"height.autosize=yes trail_footer=yes", u"where id = 1"),
                           1);
  ASSERT_NE(r, nullptr);
  struct Case {
    std::int32_t scroll;
    bool follows;
  };
  for (const Case& c : {Case{0, false}, Case{400, true}}) {
    SCOPED_TRACE(c.scroll);
    r->view.scrollY = c.scroll;
    rpUpdateVisibleRows(r);
    const gdi::Pixels shown = Repainted();
    // Below the nested header (at the area's top, or kept at the window's
    // when scrolled) the footer's line is the only one past x 110.
    const auto wide = DarkRuns(shown, 110, 220, 40);
    ASSERT_EQ(wide.size(), 1u);
    const auto names = DarkRuns(shown, 30, 100, 0, wide[0].first);
    ASSERT_FALSE(names.empty());
    if (c.follows) {
      EXPECT_EQ(wide[0].first - names.back().first, 20);  // right below "Total"
      EXPECT_LT(wide[0].second, shown.height - 40);
    } else {
      EXPECT_GE(wide[0].second, shown.height - 22);
    }
  }
}

// In print preview a nested report that goes on over the next sheet shows
// its header again at the top of its rows there only while
// KV_NoPageBreakForNestedReport holds a number other than zero; on its
// first sheet it shows it always. The header's and the footer's lines are
// the only ones that reach past x 110.
TEST_P(NestedBands, APreviewedSheetRepeatsTheHeaderOnlyWithTheSwitch) {
  WriteLibrary(EmployeesWithBands());
  AddSales(60);
  struct Case {
    const char16_t* value;  // none: unset
    bool repeats;
  };
  for (const Case& c : {Case{nullptr, false}, Case{u"", false}, Case{u"0", false}, Case{u"1", true},
                        Case{u"12345678901", false}}) {
    SCOPED_TRACE(c.value ? "\"" + Ascii(c.value) + "\"" : "unset");
    kvp::kernel::set_env(u"KV_NoPageBreakForNestedReport",
                         c.value ? std::optional<std::u16string_view>(c.value) : std::nullopt);
    rpEnvForget();
    UsePdfPrinter("switch");
    RPInstance* r = OpenRetrieved(Master(u"", u"height=120 height.autosize=yes", u"height.autosize=yes"), 3, 1100);
    ASSERT_NE(r, nullptr);
    char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
    EXPECT_EQ(error, nullptr);
    if (error) kvstg_fee(r->storage, error);
    rpPrinterOf(r->report)->ComputePreviewMetrics();
    // Whether the first lines with ink of a sheet are the header's.
    std::vector<bool> headed;
    for (std::int32_t sheet : {0, 1}) {
      r->pageLayout->pageIndex = sheet;
      r->pageLayout->pageOffset = 0;
      r->view.scrollY = 0;
      rpUpdateVisibleRows(r);
      const gdi::Pixels shown = Repainted();
      const auto wide = DarkRuns(shown, 110, 250, 2), lines = DarkRuns(shown, 50, 100, 2);
      ASSERT_GE(lines.size(), 10u) << sheet;  // the sheet's names
      ASSERT_FALSE(wide.empty());
      headed.push_back(wide[0].first == lines[0].first);
    }
    EXPECT_TRUE(headed[0]);
    EXPECT_EQ(headed[1], c.repeats);
    Close();
    kvp::profile::set_profile_file(u"");
  }
  kvp::kernel::set_env(u"KV_NoPageBreakForNestedReport", std::nullopt);
  rpEnvForget();
}

// Two levels deep on the screen: a department's own report (its header
// "Department of every employee") holds the employees' report. Scrolled so
// that the places of both headers lie above the window, the outer header
// stands at the window's top and the inner one right below it.
TEST_P(NestedBands, AnInnerHeaderStaysBelowTheOuterOne) {
  WriteLibrary(EmployeesWithBands());
  WriteLibrary(u"table(column=(type=long name=id dbname=\"id\") retrieve=\"select id from dept where id = :d\" "
               u"arguments=((\"d\", number)))\n"
               u"rowpane(units=1)\nheader(height=20)\ndetail(height=60 height.autosize=yes)\n"
               u"text(band=header text=\"Department of every employee\" x=\"0\" y=\"0\" height=\"18\" "
               u"width=\"300\" name=t_dept)\n"
               u"report(band=detail dataobject=\"d_emp\" x=\"0\" y=\"0\" height=\"40\" width=\"200\" name=emps "
               u"nest_arguments=((\"id\")) height.autosize=yes)\n",
               u"d_dept", true);
  AddSales(20);
  std::u16string master = Master(u"", u"height=120 height.autosize=yes", u"height.autosize=yes");
  master.replace(master.find(u"dataobject=\"d_emp\""), 18, u"dataobject=\"d_dept\"");
  RPInstance* r = OnScreen(master);
  ASSERT_NE(r, nullptr);
  // Unscrolled: the outer header at 20, the inner one at 40.
  const auto at = DarkRuns(Repainted(), 110, 220, 0, 100);
  ASSERT_GE(at.size(), 2u);
  EXPECT_GE(at[0].first, 20);
  EXPECT_LT(at[1].first, 60);
  r->view.scrollY = 100;
  rpUpdateVisibleRows(r);
  const auto runs = DarkRuns(Repainted(), 110, 220, 0, 100);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, at[0].first - 20);
  EXPECT_EQ(runs[1].first, at[1].first - 20);
}

}  // namespace
namespace {

// On the screen a nested report in the master's header band, footer, a
// group trailer or the summary stands inside its object's area (x 20, y 20,
// 200 by 100 pixels in a band of 160): its header at the area's top and its
// footer at the foot of the band when the object grows, at the area's foot
// when it does not, trail_footer written or not; a hit test places it as the
// paint did. The nested header's and footer's lines are the only ones that
// reach past x 110.
TEST_P(NestedBands, OutsideTheDetailBandTheFooterStandsInsideTheArea) {
  WriteLibrary(EmployeesWithBands());
  struct Case {
    const char16_t* band;
    bool grows;
    const char16_t* trail;  // more of the object's definition
    int bandTop;    // window y of the master's band
    int footerTop;  // window y of the nested footer's band
    std::size_t names;  // the master row's employees: Sales's two, or the last row's, Works's three
  };
  for (const Case& c : {Case{u"header", true, u"", 0, 140, 2}, Case{u"header", false, u" trail_footer=no", 0, 100, 2},
                        Case{u"header", false, u" trail_footer=yes", 0, 100, 2},
                        Case{u"footer", true, u"", 240, 380, 3}, Case{u"footer", false, u"", 240, 340, 3},
                        Case{u"trailer.1", true, u"", 20, 160, 2}, Case{u"summary", true, u"", 40, 180, 3}}) {
    SCOPED_TRACE(Ascii(c.band) + (c.grows ? " growing" : "") + Ascii(c.trail));
    const std::u16string band = c.band;
    auto room = [&](const char16_t* b) { return std::u16string(band == b ? u"160" : u"0"); };
    RPInstance* r = OnScreen(
        Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(20) name=dname dbname=\"dname\") "
            u"retrieve=\"select id, dname from dept where id < 3 order by id\")\n"
            u"rowpane(units=1)\nheader(height=" +
            room(u"header") + u")\ndetail(height=20)\nfooter(height=" + room(u"footer") + u")\nsummary(height=" +
            room(u"summary") + u")\n" + u"group(level=1 by=(\"id\") header.height=0 trailer.height=" +
            room(u"trailer.1") +
            u")\n"
            u"column(band=detail id=2 x=\"250\" y=\"0\" width=\"100\" height=\"18\" name=dname)\n"
            u"report(band=" +
            band +
            u" dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"100\" width=\"200\" "
            u"name=emps nest_arguments=((\"id\")) height.autosize=" +
            (c.grows ? u"yes" : u"no") + c.trail + u")\n"),
        2);
    ASSERT_NE(r, nullptr);
    const gdi::Pixels shown = Repainted();
    const auto wide = DarkRuns(shown, 110, 220, c.bandTop, c.bandTop + 160);
    ASSERT_EQ(wide.size(), 2u);
    EXPECT_EQ(wide[1].first - wide[0].first, c.footerTop - c.bandTop - 20);
    EXPECT_EQ(DarkRuns(shown, 30, 100, wide[0].second + 1, wide[1].first).size(), c.names);
    // Placed without a paint (as a hit test places it) it takes what the
    // paint drew, down to the footer's foot.
    RPNestedReportPainter painter;
    Rect taken{};
    ASSERT_TRUE(painter.Place(r, r->report->FindObjectByName(u"emps"), c.names == 2 ? 0 : 1,
                              Rect{20, c.bandTop + 20, 220, c.bandTop + 120}, &taken));
    EXPECT_EQ(taken.bottom, c.footerTop + 20);
    painter.Unplace();
    Close();
  }
}

}  // namespace
namespace {

// On a previewed sheet a growing nested report in the master's header band
// of fixed height keeps to its object's area: its footer at the area's foot
// (two lines below Bob), trail_footer written or not. In a header band that
// grows it ends with its rows, right after Bob, trail_footer written or not
// (on the screen it would stand at the foot of the band).
TEST_P(NestedBands, InPreviewAHeaderBandOfFixedHeightHoldsTheObject) {
  WriteLibrary(EmployeesWithBands());
  struct Case {
    bool bandGrows;
    const char16_t* trail;  // more of the object's definition
    int lines;  // from Bob's line to the footer's
  };
  for (const Case& c : {Case{false, u" trail_footer=no", 2}, Case{false, u" trail_footer=yes", 2},
                        Case{true, u" trail_footer=no", 1}}) {
    SCOPED_TRACE(std::string(c.bandGrows ? "growing band" : "fixed band") + Ascii(c.trail));
    UsePdfPrinter("header-band");
    RPInstance* r = OpenRetrieved(
        Def(u"table(column=(type=long name=id dbname=\"id\") retrieve=\"select id from dept order by id\")\n"
            u"rowpane(units=1)\nheader(height=160" +
            std::u16string(c.bandGrows ? u" height.autosize=yes" : u"") +
            u")\ndetail(height=20)\n"
            u"report(band=header dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"100\" width=\"200\" name=emps "
            u"nest_arguments=((\"id\")) height.autosize=yes" +
            c.trail + u")\n"));
    ASSERT_NE(r, nullptr);
    char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
    EXPECT_EQ(error, nullptr);
    if (error) kvstg_fee(r->storage, error);
    rpPrinterOf(r->report)->ComputePreviewMetrics();
    const gdi::Pixels shown = Repainted();
    // The header's and the footer's lines are the only ones past x 110.
    const auto wide = DarkRuns(shown, 110, 250, 2);
    ASSERT_EQ(wide.size(), 2u);
    const auto names = DarkRuns(shown, 30, 100, wide[0].second + 1, wide[1].first);
    ASSERT_EQ(names.size(), 2u);  // Ann and Bob
    const int line = names[1].first - names[0].first;
    EXPECT_GT(line, 0);
    EXPECT_NEAR(wide[1].first - names[1].first, c.lines * line, 1);
    Close();
    kvp::profile::set_profile_file(u"");
  }
}

// Printed, a page is drawn as the screen is: a growing nested report in the
// master's header band of 160 pixels puts its footer at the foot of the
// band, six lines below its header; an object that does not grow at the
// foot of its area, four lines below. Read from the printed page's picture:
// its lines with ink, header, Ann, Bob and the footer.
TEST_P(NestedBands, PrintedTheFooterInAHeaderBandStandsAsOnTheScreen) {
  WriteLibrary(EmployeesWithBands());
  for (bool grows : {true, false}) {
    SCOPED_TRACE(grows ? "growing" : "fixed");
    RPInstance* r = OpenRetrieved(Def(
        u"table(column=(type=long name=id dbname=\"id\") retrieve=\"select id from dept order by id\")\n"
        u"rowpane(units=1)\nheader(height=160)\ndetail(height=20)\n"
        u"report(band=header dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"100\" width=\"200\" name=emps "
        u"nest_arguments=((\"id\")) height.autosize=" + std::u16string(grows ? u"yes" : u"no") + u")\n"));
    ASSERT_NE(r, nullptr);
    std::filesystem::path file;
    const pdf_testing::Printed printed = Print(r, true, &file);
    ASSERT_GE(printed.pages, 1);
    EXPECT_NE(printed.texts[0].find("More of every department"), std::string::npos);
    const pdf_testing::Raster page = pdf_testing::RasterPage(file, 1, "-r 96");
    ASSERT_GT(page.height, 0);
    std::vector<int> lines;  // the first row of each run of rows with ink
    bool before = false;
    for (int y = 0; y < page.height; ++y) {
      bool ink = false;
      for (int x = 0; x < page.width && !ink; ++x) ink = page.at(x, y)[0] < 0x80;
      if (ink && !before) lines.push_back(y);
      before = ink;
    }
    ASSERT_EQ(lines.size(), 4u);
    const double line = lines[2] - lines[1];
    EXPECT_NEAR((lines[3] - lines[0]) / line, grows ? 6.0 : 4.0, 0.2);
    Close();
  }
}

// The lines with ink of a printed page, as a picture.
gdi::Pixels PagePicture(const std::filesystem::path& pdf, int page) {
  const pdf_testing::Raster raster = pdf_testing::RasterPage(pdf, page, "-r 96");
  gdi::Pixels out;
  out.width = raster.width;
  out.height = raster.height;
  for (int y = 0; y < raster.height; ++y)
    for (int x = 0; x < raster.width; ++x) {
      const unsigned char* px = raster.at(x, y);
      out.px.push_back(static_cast<std::uint32_t>(px[0]) << 16 | static_cast<std::uint32_t>(px[1]) << 8 | px[2]);
    }
  return out;
}

// Where a nested report's footer stands, made from the definition alone:
// the employees of Sales (a header, Ann, Bob, the group trailer "Sub", the
// summary "Total" and a footer, 20 pixels each) in an object at y 20 of 160
// pixels, in the master's detail band of 200 or in its header, footer,
// group trailer or summary of 240. An object that does not grow and a
// growing one kept to a room of fixed height (the detail band, or on a
// previewed sheet any band of fixed height) put the footer at the area's
// foot, seven lines below the header; on the screen and the printed page a
// growing object outside the detail band puts it at the foot of the band
// that holds it, ten lines below; only a growing object that nothing bounds
// (its band grows) has it follow the content, five lines below, in the
// detail band and on a previewed sheet. The nested header's and footer's
// lines are the only ones that reach past x 110 of the master.
TEST_P(NestedBands, TheFooterStandsWhereItsObjectsRoomEnds) {
  WriteLibrary(EmployeesWithBands(
      u"group(level=1 header.height=0 trailer.height=20 by=(\"dept\"))\n"
      u"text(band=trailer.1 text=\"Sub\" x=\"10\" y=\"0\" height=\"18\" width=\"60\" name=t_sub)\n"
      u"summary(height=20)\n"
      u"text(band=summary text=\"Total\" x=\"10\" y=\"0\" height=\"18\" width=\"60\" name=t_sum)\n"));
  enum Object { kFixed, kBounded, kFree };  // the band of a free object grows
  enum Surface { kScreen, kPreview, kPrinted };
  struct Case {
    const char16_t* band;
    Object object;
    int screenTop, pageTop;  // the master band's y in the window and on the page
    int lines[3];            // the footer's line below the header's, by surface
  };
  const Case cases[] = {
      {u"detail", kFixed, 0, 0, {7, 7, 7}},          {u"detail", kBounded, 0, 0, {7, 7, 7}},
      {u"detail", kFree, 0, 0, {5, 5, 5}},           {u"header", kFixed, 0, 0, {7, 7, 7}},
      {u"header", kBounded, 0, 0, {10, 7, 10}},      {u"header", kFree, 0, 0, {10, 5, 10}},
      {u"footer", kFixed, 160, 768, {7, 7, 7}},      {u"footer", kBounded, 160, 768, {10, 7, 10}},
      {u"footer", kFree, 160, 768, {10, 5, 10}},     {u"trailer.1", kFixed, 20, 20, {7, 7, 7}},
      {u"trailer.1", kBounded, 20, 20, {10, 7, 10}}, {u"trailer.1", kFree, 20, 20, {10, 5, 10}},
      {u"summary", kFixed, 20, 20, {7, 7, 7}},       {u"summary", kBounded, 20, 20, {10, 7, 10}},
      {u"summary", kFree, 20, 20, {10, 5, 10}},
  };
  for (const Case& c : cases)
    for (Surface surface : {kScreen, kPreview, kPrinted}) {
      const std::u16string band = c.band;
      SCOPED_TRACE(Ascii(band) +
                   (c.object == kFixed     ? " fixed"
                    : c.object == kBounded ? " bounded"
                                           : " free") +
                   (surface == kScreen    ? ", screen"
                    : surface == kPreview ? ", previewed"
                                          : ", printed"));
      const bool inDetail = band == u"detail";
      const std::u16string grows = c.object == kFree ? u" height.autosize=yes" : u"";
      auto room = [&](const char16_t* which, const char16_t* other) {
        return band != which ? std::u16string(other) : (inDetail ? u"200" : u"240") + grows;
      };
      const std::u16string trailer =
          band == u"trailer.1" ? u"240" + std::u16string(c.object == kFree ? u" trailer.height.autosize=yes" : u"")
                               : u"0";
      const std::u16string text =
          Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(20) name=dname dbname=\"dname\") "
              u"retrieve=\"select id, dname from dept where id = 1\")\n"
              u"rowpane(units=1)\nheader(height=" +
              room(u"header", u"0") + u")\ndetail(height=" + room(u"detail", u"20") + u")\nfooter(height=" +
              room(u"footer", u"0") + u")\nsummary(height=" + room(u"summary", u"0") + u")\n" +
              u"group(level=1 by=(\"id\") header.height=0 trailer.height=" + trailer +
              u")\n"
              u"column(band=detail id=2 x=\"250\" y=\"0\" width=\"100\" height=\"18\" name=dname)\n"
              u"report(band=" +
              band +
              u" dataobject=\"d_emp\" x=\"20\" y=\"20\" height=\"160\" width=\"200\" name=emps "
              u"nest_arguments=((\"id\")) height.autosize=" +
              (c.object == kFixed ? u"no" : u"yes") + u")\n");
      gdi::Pixels shown;
      int top = c.screenTop, dx = 0;  // the area's top less 20, the master's x 0
      if (surface == kScreen) {
        ASSERT_NE(OnScreen(text, 1), nullptr);
        shown = Repainted();
      } else if (surface == kPreview) {
        // The whole sheet in view.
        UsePdfPrinter("footers");
        usr::move_window(parent_, 0, 0, 600, 1200, false);
        RPInstance* r = OpenRetrieved(text, 1, 1150);
        ASSERT_NE(r, nullptr);
        char16_t* error = rpModifyApply(r->report, u"rowpane.print.preview=yes rowpane.print.preview.rulers=no");
        EXPECT_EQ(error, nullptr);
        if (error) kvstg_fee(r->storage, error);
        rpPrinterOf(r->report)->ComputePreviewMetrics();
        shown = Repainted();
        top = r->pixelMargin[1] + c.pageTop;
        dx = r->pixelMargin[0];
        kvp::profile::set_profile_file(u"");
      } else {
        RPInstance* r = OpenRetrieved(text, 1);
        ASSERT_NE(r, nullptr);
        std::filesystem::path file;
        const pdf_testing::Printed printed = Print(r, true, &file);
        ASSERT_EQ(printed.pages, 1);
        // The page's words in order: the nested report's whole.
        const std::string& words = printed.texts[0];
        std::size_t at = 0;
        for (const char* word :
             {"Staff of every department", "Ann", "Bob", "Sub", "Total", "More of every department"}) {
          const std::size_t found = words.find(word, at);
          EXPECT_NE(found, std::string::npos) << word << " in " << words;
          if (found != std::string::npos) at = found;
        }
        shown = PagePicture(file, 1);
        top = r->pixelMargin[1] + c.pageTop;
        dx = r->pixelMargin[0];
      }
      Close();
      const auto textLines = [&](int x0, int x1) {
        std::vector<std::pair<int, int>> out;
        for (const auto& run : DarkRuns(shown, x0 + dx, x1 + dx, 2))
          if (run.second - run.first >= 4) out.push_back(run);  // not the sheet's edge
        return out;
      };
      const auto wide = textLines(110, 220);
      ASSERT_EQ(wide.size(), 2u);
      // The header at the area's top.
      EXPECT_GE(wide[0].first, top + 20);
      EXPECT_LT(wide[0].first, top + 40);
      EXPECT_EQ(wide[1].first - wide[0].first, c.lines[surface] * 20);
      // Between them Ann, Bob, Sub and Total, a line each.
      std::vector<int> between;
      for (const auto& run : textLines(30, 100))
        if (run.first > wide[0].second && run.second < wide[1].first) between.push_back(run.first - wide[0].first);
      EXPECT_EQ(between, (std::vector<int>{20, 40, 60, 80}));
    }
}

// On the screen the area a nested report takes (its link's area, the frame
// of its border) ends at the root's window: the employees of an object at x
// 300 would reach past the window's right edge.
TEST_P(NestedBands, TheAreaTakenEndsAtTheWindowsEdge) {
  std::u16string master = Master(u"", u"height=120", u"");
  master.replace(master.find(u"x=\"20\" y=\"20\""), 6, u"x=\"300\"");
  RPInstance* r = OnScreen(master);
  ASSERT_NE(r, nullptr);
  Repainted();
  RPReportDef* d = Emps(r);
  RPInstance* n = NestedReportAcquire(r, 0, 0, d->band, d);
  ASSERT_NE(n, nullptr);
  const Rect area = NestedReportLink(n)->area;
  NestedReportRelease(n);
  EXPECT_EQ(area.left, 300);
  EXPECT_EQ(area.right, rpClientWidth(r));
  EXPECT_LE(rpClientWidth(r), 400);  // the window's, the employees reaching to 460
}

}  // namespace
