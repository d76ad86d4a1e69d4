// Modify and Describe of the shipped library over a live report: data
// columns destroyed and added, a new table section, aggregates evaluated,
// the changes that reach the open editors and the tooltip, and rows
// inserted into rows that two windows share.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/controls/editmask/editmask.h"
#include "base/dbi/dbi.h"
#include "base/memory/kvstg.h"
#include "base/print/testing/shipped_engine.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/hosted_ink_testing.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/user/controls/controls.h"
#include "platform/user/user.h"

namespace {

std::string Ascii(const char16_t* t) {
  std::string s;
  for (; t && *t; ++t) s += static_cast<char>(*t);
  return s;
}

// A report of the library in a window of its own, asked through the
// library's exports.
class LiveReport {
 public:
  LiveReport(const ShippedEngine& engine, const std::u16string& statements, const char16_t* ownerClass,
             const std::function<void(RPInstance*)>& beforeWindow = {})
      : describe_(engine.get<char16_t* (*)(void*, const char16_t*)>("rpDescribe")),
        modify_(engine.get<char16_t* (*)(void*, const char16_t*)>("rpModify")),
        free_(engine.get<void (*)(void*, void*)>("rpStgFree")),
        setCell_(engine.get<std::int16_t (*)(void*, std::int32_t, std::int32_t)>("rpSetCurrentRowCol")) {
    r = engine.Report(statements);
    if (!r || !describe_ || !modify_ || !free_ || !setCell_) return;
    if (beforeWindow) beforeWindow(r);
    parent = ShippedEngine::Owner(ownerClass);
    window = static_cast<kvp::HWND>(engine.Window(parent, r));
  }
  ~LiveReport() {
    if (parent) kvp::usr::destroy_window(parent);
  }
  explicit operator bool() const { return window != nullptr; }
  // The answer, "(none)" for none.
  std::string Describe(const char16_t* request) {
    char16_t* answer = describe_(window, request);
    if (!answer) return "(none)";
    const std::string text = Ascii(answer);
    free_(window, answer);
    return text;
  }
  // The error text, "" when the request succeeded.
  std::string Modify(const std::u16string& request) {
    char16_t* error = modify_(window, request.c_str());
    if (!error) return "";
    const std::string text = Ascii(error);
    free_(window, error);
    return text.empty() ? "(empty error)" : text;
  }
  // The current cell (row and column from 1), whose editor opens.
  bool SetCell(std::int32_t row, std::int32_t column) { return setCell_(window, row, column) == 0; }
  RPDataTable* Table() const { return r->dataTable; }
  std::vector<std::string> ColumnNames() const {
    std::vector<std::string> names;
    for (std::uint16_t c = 1; c < Table()->columnCount; ++c) names.push_back(Ascii(Table()->columns[c].name));
    return names;
  }

  RPInstance* r = nullptr;
  kvp::HWND parent = nullptr;
  kvp::HWND window = nullptr;

 private:
  char16_t* (*describe_)(void*, const char16_t*);
  char16_t* (*modify_)(void*, const char16_t*);
  void (*free_)(void*, void*);
  std::int16_t (*setCell_)(void*, std::int32_t, std::int32_t);
};

constexpr char16_t kThreeColumns[] =
    u"rowpane(units=1)\ndetail(height=20)\n"
    u"table(column=(type=long name=id dbname=\"id\") column=(type=char(4) name=code dbname=\"code\") "
    u"column=(type=char(10) name=label dbname=\"label\") retrieve=\"select id, code, label from t\")\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" tabsequence=10 name=id)\n"
    u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"16\" width=\"40\" tabsequence=20 name=code)\n"
    u"column(band=detail id=3 x=\"100\" y=\"0\" height=\"16\" width=\"40\" tabsequence=30 name=label)\n"
    u"data(1, \"abcd\", \"one\", 2, \"efgh\", \"two\",)\n";

// A data column goes with its object and its items, and its slot takes the
// next column added; a name already in use and a removed column change
// nothing.
TEST(LiveModify, DataColumnsAreDestroyedAndAdded) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine, kThreeColumns, u"kvlivecolumns");
  ASSERT_TRUE(report);
  RPDataTable* t = report.Table();
  ASSERT_EQ(report.Describe(u"evaluate('code', 2)"), "efgh");
  EXPECT_EQ(report.Describe(u"code.type"), "column");
  EXPECT_EQ(report.Describe(u"#2.name"), "code");

  EXPECT_EQ(report.Modify(u"destroy column code"), "");
  EXPECT_EQ(report.Describe(u"code.type"), "!");
  EXPECT_EQ(report.Describe(u"#2.name"), "?");
  EXPECT_EQ(report.Describe(u"#3.name"), "label");
  EXPECT_EQ(report.Describe(u"rowpane.objects"), "id\tlabel");
  EXPECT_EQ(report.Describe(u"code.x"), "!");
  EXPECT_EQ(report.Describe(u"evaluate('label', 2)"), "two");
  EXPECT_EQ(t->columnCount, 4);
  EXPECT_EQ(t->freeCount, 1);
  // The tab order holds the two objects left.
  EXPECT_EQ(t->tabObjectCount, 2);

  // Nothing is left to remove: by name, by number, and out of range.
  for (const char16_t* again : {u"destroy column code", u"destroy column #2", u"destroy column #9"}) {
    EXPECT_EQ(report.Modify(again), "") << Ascii(again);
    EXPECT_EQ(t->freeCount, 1) << Ascii(again);
  }
  EXPECT_NE(report.Modify(u"destroy column"), "");

  // A name that a column has is refused, and nothing changes.
  EXPECT_NE(report.Modify(u"create tablecolumn(type=char(5) name=label dbname=\"l2\")"), "");
  EXPECT_EQ(t->columnCount, 4);
  EXPECT_EQ(t->freeCount, 1);

  EXPECT_EQ(report.Modify(u"create tablecolumn(type=char(5) name=extra dbname=\"extra\")"), "");
  EXPECT_EQ(t->columnCount, 4);
  EXPECT_EQ(t->freeCount, 0);
  EXPECT_EQ(report.ColumnNames(), (std::vector<std::string>{"id", "extra", "label"}));
  EXPECT_EQ(report.Describe(u"extra.coltype"), "char(5)");
  EXPECT_EQ(report.Describe(u"#2.dbname"), "extra");
  // The destroyed column's items went with it.
  for (const char16_t* row : {u"evaluate('isnull(extra)', 1)", u"evaluate('isnull(extra)', 2)"})
    EXPECT_EQ(report.Describe(row), "true") << Ascii(row);
  // The new column takes values; the others kept theirs.
  EXPECT_EQ(report.Modify(u"extra.initial='zz'"), "");
  EXPECT_EQ(report.Describe(u"evaluate('label + string(id)', 2)"), "two2");

  // One more column grows every row.
  EXPECT_EQ(report.Modify(u"create tablecolumn(type=long name=more dbname=\"more\")"), "");
  EXPECT_EQ(t->columnCount, 5);
  EXPECT_EQ(report.Describe(u"evaluate('isnull(more)', 1)"), "true");
  EXPECT_EQ(report.Describe(u"evaluate('label', 1)"), "one");
}

// Columns of a crosstab are its own: destroy column removes none of them.
TEST(LiveModify, ACrosstabKeepsItsColumns) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine,
                    u"rowpane(units=0 processing=4)\n"
                    u"table(column=(type=char(8) name=r dbname=\"r\") column=(type=char(8) name=c dbname=\"c\")"
                    u" column=(type=number name=amount dbname=\"amount\") retrieve=\"select r, c, amount from s\")\n"
                    u"crosstab(crosstabonly = yes band = foreground columns = \"c\" rows = \"r\" values = \"amount\")",
                    u"kvlivecrosstab");
  ASSERT_TRUE(report);
  for (const char16_t* request : {u"destroy column c", u"destroy column #1"}) {
    EXPECT_EQ(report.Modify(request), "") << Ascii(request);
    EXPECT_EQ(report.Table()->freeCount, 0) << Ascii(request);
  }
  EXPECT_EQ(report.ColumnNames(), (std::vector<std::string>{"r", "c", "amount"}));
}

// A new table section: the objects of the columns kept stay, the report
// stays in query mode, and its editors are made for the new columns.
TEST(LiveModify, ANewTableKeepsQueryModeAndTheEditors) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine, kThreeColumns, u"kvlivetable");
  ASSERT_TRUE(report);
  ASSERT_EQ(report.Modify(u"rowpane.querymode=yes"), "");
  ASSERT_EQ(report.Describe(u"rowpane.querymode"), "yes");
  EXPECT_EQ(report.Modify(u"table(column=(type=char(10) name=label dbname=\"label\") "
                          u"column=(type=long name=id dbname=\"id\") retrieve=\"select label, id from t\")"),
            "");
  EXPECT_EQ(report.ColumnNames(), (std::vector<std::string>{"label", "id"}));
  EXPECT_EQ(report.Describe(u"rowpane.querymode"), "yes");
  EXPECT_EQ(report.Describe(u"rowpane.objects"), "id\tlabel");
  EXPECT_EQ(report.Describe(u"id.id"), "2");
  EXPECT_EQ(report.Describe(u"code.type"), "!");
  // Out of query mode the new table's rows are edited in the editors made
  // for its columns.
  ASSERT_EQ(report.Modify(u"rowpane.querymode=no"), "");
  EXPECT_EQ(report.Describe(u"rowpane.table.select"), "select label, id from t");
  // A section that does not read leaves the table as it is.
  EXPECT_NE(report.Modify(u"table(column=(type=nothing name=z))"), "");
  EXPECT_EQ(report.ColumnNames(), (std::vector<std::string>{"label", "id"}));
}

// evaluate() of an aggregate reads it over the live rows: for all and for
// a group, at the row asked.
TEST(LiveModify, EvaluateComputesAggregatesOverTheRows) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine,
                    u"rowpane(units=1)\ndetail(height=20)\n"
                    u"table(column=(type=long name=emp_id dbname=\"emp_id\") column=(type=char(4) name=dept "
                    u"dbname=\"dept\") column=(type=number name=salary dbname=\"salary\") "
                    u"retrieve=\"select emp_id, dept, salary from emp\")\n"
                    u"group(level=1 header.height=0 trailer.height=0 by=(\"dept\"))\n"
                    u"data(1, \"a\", 10, 2, \"a\", 20, 3, \"b\", 40,)\n",
                    u"kvliveaggregates");
  ASSERT_TRUE(report);
  const struct {
    const char16_t* request;
    const char* answer;
  } cases[] = {
      {u"evaluate('salary', 1)", "10"},
      {u"evaluate('sum(salary for all)', 1)", "70"},
      {u"evaluate('count(emp_id for all)', 1)", "3"},
      {u"evaluate('avg(salary for all)', 2)", "23.33333333333333"},
      {u"evaluate('max(salary for all)', 1)", "40"},
      {u"evaluate('min(salary for all)', 3)", "10"},
      {u"evaluate('sum(salary for group 1)', 1)", "30"},
      {u"evaluate('sum(salary for group 1)', 3)", "40"},
      {u"evaluate('count(emp_id for group 1)', 2)", "2"},
      // A row beyond the last reads the last.
      {u"evaluate('sum(salary for group 1)', 9)", "40"},
  };
  for (const auto& c : cases) EXPECT_EQ(report.Describe(c.request), c.answer) << Ascii(c.request);
}

// What a column Modify asks of the editor that is open on the column.
TEST(LiveModify, ColumnChangesReachTheOpenEditor) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine,
                    u"rowpane(units=1)\ndetail(height=20)\n"
                    u"table(column=(type=char(20) name=c dbname=\"c\") column=(type=date name=d dbname=\"d\") "
                    u"retrieve=\"select c, d from t\")\n"
                    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=c)\n"
                    u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"16\" width=\"80\" tabsequence=20 name=d "
                    u"editmask.mask=\"yyyy-mm-dd\")\n"
                    u"data(\"x\", 2004-03-05,)\n",
                    u"kvliveeditors");
  ASSERT_TRUE(report);
  ASSERT_TRUE(report.SetCell(1, 1));
  kvp::HWND edit = kvp::usr::get_dlg_item(report.window, 10);
  ASSERT_NE(edit, nullptr);
  // The limit reaches the editor: typing stops at five characters.
  EXPECT_EQ(report.Modify(u"c.edit.limit=5"), "");
  kvp::usr::set_window_text(edit, u"");
  for (char16_t ch : std::u16string(u"abcdefg")) kvp::usr::send_message(edit, kvp::WM_CHAR, ch, 0);
  EXPECT_EQ(kvp::usr::get_window_text(edit), u"abcde");

  // The edit mask of d, once its cell is current: the spin buttons, then the
  // calendar in their place with a colour of its own. (The request makes
  // the column's editor again when it is over.)
  ASSERT_TRUE(report.SetCell(1, 2));
  const auto mask = [&report] { return kvp::usr::get_dlg_item(report.window, 11); };
  ASSERT_NE(mask(), nullptr);
  EXPECT_EQ(kvp::usr::find_window_ex(mask(), nullptr, u"spin", nullptr), nullptr);
  EXPECT_EQ(report.Modify(u"d.editmask.spin=yes"), "");
  ASSERT_NE(mask(), nullptr);
  EXPECT_NE(kvp::usr::find_window_ex(mask(), nullptr, u"spin", nullptr), nullptr);
  EXPECT_EQ(KVE_GetBuddyWidth(mask()), 0);
  EXPECT_EQ(report.Modify(u"d.editmask.ddcalendar=yes d.editmask.ddcal_backcolor=255"), "");
  EXPECT_EQ(report.Describe(u"d.editmask.spin"), "no");
  ASSERT_NE(mask(), nullptr);
  EXPECT_EQ(kvp::usr::find_window_ex(mask(), nullptr, u"spin", nullptr), nullptr);
  EXPECT_GT(KVE_GetBuddyWidth(mask()), 0);
  ASSERT_EQ(KVE_Dropdown(mask()), 1);
  kvp::HWND picker = nullptr;
  kvp::usr::enum_child_windows(kvp::usr::get_parent(mask()), [&picker](kvp::HWND w) {
    if (kvp::usr::get_class_name(w) == u"SysDateTimePick32") picker = w;
    return picker == nullptr;
  });
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(kvp::usr::send_message(picker, kvp::DTM_GETMCCOLOR, kvp::MCSC_MONTHBK, 0), 255);
}

// Describe of inkedit.status answers the live ink control's status.
TEST(LiveModify, InkStatusIsTheLiveControls) {
  kvink::testing::FakeFactory<HostedInkEdit> controls;
  kvink::testing::ScopedClassRegistry registry;
  ASSERT_TRUE(registry.Serve(kvp::CLSID_InkEdit, u"InkEd.InkEdit", &controls));
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine,
                    u"table(column=(type=char(10) name=a dbname=\"a\") retrieve=\"select a from t\")\n"
                    u"rowpane(units=1)\ndetail(height=20)\n"
                    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" tabsequence=10 name=a "
                    u"inkedit.limit=0)\n"
                    u"data(\"x\",)\n",
                    u"kvliveink");
  ASSERT_TRUE(report);
  ASSERT_FALSE(controls.made.empty());
  ASSERT_TRUE(report.SetCell(1, 1));
  for (std::int32_t status : {0, 2}) {
    controls.made.back()->Status = status;
    EXPECT_EQ(report.Describe(u"a.inkedit.status"), std::to_string(status));
  }
}

// A changed tip reaches the tooltip shown for the object.
TEST(LiveModify, AChangedTipReachesTheTooltipShown) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  LiveReport report(engine,
                    u"rowpane(units=1)\ndetail(height=20)\n"
                    u"table(column=(type=char(10) name=c dbname=\"c\") retrieve=\"select c from t\")\n"
                    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" name=c "
                    u"tooltip.enabled=\"1\" tooltip.tip=\"old\")\n"
                    u"data(\"x\",)\n",
                    u"kvlivetooltip");
  ASSERT_TRUE(report);
  const auto tip = [&report] {
    kvp::HWND shown = kvp::usr::find_window_ex(nullptr, nullptr, u"tooltips_class32", nullptr);
    if (!shown) return std::u16string(u"(none)");
    char16_t text[80] = {};
    kvp::ToolInfo info{};
    info.cbSize = 44;
    info.hwnd = report.window;
    info.lpszText = text;
    kvp::usr::send_message(shown, kvp::TTM_GETTEXTW, 80, reinterpret_cast<kvp::LPARAM>(&info));
    return std::u16string(text);
  };
  kvp::usr::send_message(report.window, kvp::WM_MOUSEMOVE, 0, (5 << 16) | 5);
  EXPECT_EQ(tip(), u"old");
  EXPECT_EQ(report.Modify(u"c.tooltip.tip='new'"), "");
  EXPECT_EQ(tip(), u"new");
}

// A drop-down report whose child report comes from a folder library and
// reads a table of a SQLite file on the report's connection.
class DropDownOnSqlite : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kvp::testing::make_scratch_folder("kvliveddrp.");
    ASSERT_FALSE(dir_.empty());
    std::ofstream(dir_ / "odbcinst.ini") << "[KvSQLite3]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\n";
    std::ofstream(dir_ / "odbc.ini").close();
    setenv("ODBCSYSINI", dir_.c_str(), 1);
    setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
    const std::string file = (dir_ / "kinds.sqlite").string();
    const std::u16string parm = u"ConnectString='DRIVER={KvSQLite3};Database=" + std::u16string(file.begin(), file.end()) + u"'";
    ctx_ = kvstg_begin(0);
    DBI_LogIn(ctx_, u"ODBC", u"", u"", u"", parm.c_str(), 0, &block_);
    ASSERT_NE(block_, nullptr);
    ASSERT_EQ(block_->status, 0) << Ascii(block_->message);
    for (const char16_t* sql : {u"create table kinds(code varchar(10), label varchar(20))",
                                u"insert into kinds values ('a', 'Apple')", u"insert into kinds values ('b', 'Bean')",
                                u"create table t(c varchar(10))", u"insert into t values ('a')"})
      Sql(sql);
    // The child report, written as the builder writes a folder library's
    // source: UTF-16 without a release line.
    std::filesystem::create_directories(dir_ / "dd.kvlx");
    const std::u16string child =
        u"rowpane(units=1)\r\ndetail(height=16)\r\n"
        u"table(column=(type=char(10) name=code dbname=\"code\") column=(type=char(20) name=label dbname=\"label\") "
        u"retrieve=\"select code, label from kinds order by code\")\r\n"
        u"column(band=detail id=2 x=\"0\" y=\"0\" height=\"16\" width=\"80\" name=label)\r\n";
    std::FILE* f = std::fopen((dir_ / "dd.kvlx" / "kinds.srr").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(child.data(), 2, child.size(), f);
    std::fclose(f);
  }
  void TearDown() override {
    if (block_) DBI_Disconnect(block_);
    if (ctx_) kvstg_end(ctx_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Sql(const char16_t* text) { ASSERT_EQ(DBI_Execute(block_, 0, text), 0) << Ascii(block_->message); }
  // The report window of the drop-down's child report (a pop-up window).
  static kvp::HWND ChildWindow(LiveReport& report) {
    kvp::HWND found = nullptr;
    kvp::usr::enum_windows([&](kvp::HWND w) {
      if (ChildDescribe(report, w, u"rowpane.table.select").find("kinds") != std::string::npos) found = w;
      return found == nullptr;
    });
    return found;
  }
  static std::string ChildDescribe(LiveReport& report, kvp::HWND child, const char16_t* request) {
    (void)report;
    char16_t* answer = describe_ ? describe_(child, request) : nullptr;
    const std::string text = answer ? Ascii(answer) : "(none)";
    if (answer && free_) free_(child, answer);
    return text;
  }

  std::filesystem::path dir_;
  kvstg_context* ctx_ = nullptr;
  KvDbRequest* block_ = nullptr;
  static inline char16_t* (*describe_)(void*, const char16_t*) = nullptr;
  static inline void (*free_)(void*, void*) = nullptr;
};

// A Modify of a drop-down report column reads the child's rows again, as
// the database now holds them; one of its alignment or background keeps
// the rows the child has.
TEST_F(DropDownOnSqlite, AColumnModifyRetrievesTheChildAgain) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  describe_ = engine.get<char16_t* (*)(void*, const char16_t*)>("rpDescribe");
  free_ = engine.get<void (*)(void*, void*)>("rpStgFree");
  const auto setLibrary = engine.get<std::int16_t (*)(RPInstance*, const char16_t* const*, std::int32_t)>("rpSetLibrary");
  const auto setTrans = engine.get<std::int16_t (*)(void*, void*)>("rpSetTrans");
  const auto retrieve = engine.get<std::int32_t (*)(void*, void*, std::int32_t)>("rpRetrieve");
  ASSERT_TRUE(describe_ && free_ && setLibrary && setTrans && retrieve);
  const std::u16string library = *kvp::file::from_host_path((dir_ / "dd.kvlx").string());
  const char16_t* libraries[] = {library.c_str()};
  LiveReport report(engine,
                    u"rowpane(units=1)\ndetail(height=20)\n"
                    u"table(column=(type=char(10) name=c dbname=\"c\") retrieve=\"select c from t\")\n"
                    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"60\" tabsequence=10 name=c "
                    u"ddrp.name=\"kinds\" ddrp.displaycolumn=\"label\" ddrp.datacolumn=\"code\" ddrp.autoretrieve=yes)\n",
                    u"kvliveddrp", [&](RPInstance* r) { setLibrary(r, libraries, 1); });
  ASSERT_TRUE(report);
  ASSERT_EQ(setTrans(report.window, block_), 0);
  ASSERT_EQ(retrieve(report.window, nullptr, 0), 1);
  kvp::HWND child = ChildWindow(report);
  ASSERT_NE(child, nullptr);
  const auto count = [&] { return ChildDescribe(report, ChildWindow(report), u"evaluate('count(code for all)', 1)"); };
  ASSERT_EQ(count(), "2");

  struct Case {
    const char16_t* request;
    const char16_t* added;
    const char* rows;  // the child's rows after the request
  } cases[] = {
      {u"c.ddrp.vscrollbar=yes", u"insert into kinds values ('c', 'Corn')", "3"},
      {u"c.alignment=1", u"insert into kinds values ('d', 'Date')", "3"},
      {u"c.background.color=255", u"insert into kinds values ('e', 'Eel')", "3"},
      // A limit goes to the live editor alone: no editor is made again.
      {u"c.ddrp.limit=5", u"insert into kinds values ('f', 'Fig')", "3"},
      {u"c.ddrp.hscrollbar=yes", u"insert into kinds values ('g', 'Gum')", "7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.request));
    Sql(c.added);
    EXPECT_EQ(report.Modify(c.request), "");
    EXPECT_EQ(count(), c.rows);
  }
  // The new rows are the ones listed.
  EXPECT_EQ(ChildDescribe(report, ChildWindow(report), u"evaluate('label', 6)"), "Fig");
  EXPECT_EQ(report.Describe(u"c.ddrp.limit"), "5");
}

// Two report windows of the shipped library share the rows of a SQLite
// table, driven as a program drives them: the owner's window retrieves, a
// row is inserted through either window's message (at the end or before a
// row, with drawing on or off), its items are set and its status read
// through the sharer's exports as through the owner's, and the owner's
// Update writes every new row.
TEST_F(DropDownOnSqlite, ARowInsertedIntoSharedRowsIsEveryWindowsRow) {
  ShippedEngine engine;
  ASSERT_NE(engine.library, nullptr) << dlerror();
  const auto setTrans = engine.get<std::int16_t (*)(void*, void*)>("rpSetTrans");
  const auto share = engine.get<std::int16_t (*)(void*, void*)>("rpShareData");
  const auto shareOff = engine.get<std::int16_t (*)(void*)>("rpShareDataOff");
  const auto setLong = engine.get<std::int16_t (*)(void*, std::int32_t, std::int32_t, std::int32_t)>("rpSetItemLong");
  const auto setString =
      engine.get<std::int16_t (*)(void*, std::int32_t, std::int32_t, const char16_t*)>("rpSetItemString");
  const auto status = engine.get<std::int16_t (*)(void*, std::int32_t, std::int32_t, std::int32_t)>("rpGetItemStatus");
  ASSERT_TRUE(setTrans && share && shareOff && setLong && setString && status);
  Sql(u"create table emp(id integer primary key, name varchar(20))");
  for (const char16_t* row : {u"insert into emp values(1, 'Ann')", u"insert into emp values(2, 'Bob')",
                              u"insert into emp values(3, 'Cid')"})
    Sql(row);
  const std::u16string report =
      u"rowpane(units=1)\ndetail(height=20)\n"
      u"table(column=(type=long key=yes update=yes name=id dbname=\"emp.id\") "
      u"column=(type=char(20) update=yes name=name dbname=\"emp.name\") "
      u"retrieve=\"select id, name from emp order by id\" update=\"emp\" updatewhere=0)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"16\" width=\"40\" name=id)\n"
      u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"16\" width=\"80\" name=name)\n";
  LiveReport a(engine, report, u"kvshareownera");
  LiveReport b(engine, report, u"kvshareownerb");
  ASSERT_TRUE(a && b);
  ASSERT_EQ(setTrans(a.window, block_), 0);
  ASSERT_EQ(kvp::usr::send_message(a.window, 1306, 0, 0), 3);
  ASSERT_EQ(share(a.window, b.window), 0);
  struct {
    kvp::HWND inserter;
    std::int32_t id;
    std::int32_t before;
    bool drawing;
  } cases[] = {{b.window, 7, 0, true}, {a.window, 8, 0, true}, {b.window, 9, 2, false}, {b.window, 10, 0, false}};
  std::int32_t rows = 3;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.inserter == a.window ? "through the owner" : "through the sharer")
                                      << " before " << c.before << (c.drawing ? "" : " drawing off"));
    for (kvp::HWND w : {a.window, b.window}) kvp::usr::send_message(w, kvp::WM_SETREDRAW, c.drawing ? 1 : 0, 0);
    const std::int32_t at = c.before ? c.before : rows + 1;
    ASSERT_EQ(kvp::usr::send_message(c.inserter, 1312, 0, c.before), at);
    ++rows;
    for (kvp::HWND w : {a.window, b.window}) EXPECT_EQ(kvp::usr::send_message(w, 1320, 0, 0), rows);
    EXPECT_EQ(setLong(b.window, at, 1, c.id), 0);
    EXPECT_EQ(setString(b.window, at, 2, u"new"), 0);
    // New and modified, through either window.
    for (kvp::HWND w : {b.window, a.window}) EXPECT_EQ(status(w, at, 0, 0), 3);
  }
  ASSERT_EQ(kvp::usr::send_message(a.window, 1304, 0, 0), 0) << Ascii(block_->message);
  EXPECT_EQ(shareOff(a.window), 0);
  ASSERT_EQ(DBI_Disconnect(block_), 0);
  block_ = nullptr;
  const std::string file = (dir_ / "kinds.sqlite").string();
  std::string rowsNow;
  if (FILE* p = popen(("sqlite3 '" + file + "' 'select id, name from emp order by id'").c_str(), "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, p)) rowsNow += line;
    pclose(p);
  }
  EXPECT_EQ(rowsNow, "1|Ann\n2|Bob\n3|Cid\n7|new\n8|new\n9|new\n10|new\n");
}

}  // namespace
