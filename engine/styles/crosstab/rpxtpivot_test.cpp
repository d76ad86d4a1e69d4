// A crosstab computed over a seeded SQLite table that a report retrieved
// through the ODBC interface, cell by cell against a GROUP BY pivot that
// Python's sqlite3 computes over the same file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "base/containers/shlist.h"
#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/objects/rpgraphdef.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/expr/rpexpr.h"
#include "engine/definition/rpexprnode.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpsynreport.h"
#include "engine/instance/rpengineservices.h"
#include "engine/instance/rpinstance.h"
#include "engine/definition/rplive.h"
#include "engine/instance/rpscroller.h"
#include "engine/styles/crosstab/rpxtbuild.h"
#include "engine/styles/crosstab/rpxtcalc.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtchange.h"
#include "engine/styles/crosstab/rpxtdef.h"
#include "engine/styles/crosstab/rpxtheaderpath.h"
#include "engine/styles/crosstab/rpxtmodel.h"
#include "engine/styles/crosstab/rpxtsource.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/ui/msgbox.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvxtpivot")));

// Takes the progress notifications only, and keeps the instance's message
// as it stands when each arrives.
struct Owner : RPReportOwner {
  bool Handles(RPInstance*, std::int32_t code) override { return code == RP_NOTIFY_MESSAGE_TEXT; }
  std::int16_t Notify(RPInstance* r, std::int32_t code, RPNotifyArgs*) override {
    if (code == RP_NOTIFY_MESSAGE_TEXT) progress.emplace_back(r->messageText ? r->messageText : u"(none)");
    return 0;
  }
  std::vector<std::u16string> progress;
};

using Key = std::tuple<std::string, std::string, std::string, std::string>;  // r1, r2, c1, c2

class Pivot : public DbReportTest<Owner> {
 protected:
  void SetUp() override {
    // The report syntax writes its table statement as the engine does,
    // where the table writer's module is linked in.
    previousWriter = rpSetTableWriter([](RPRequestContext* w, RPRowpane* report) {
      if (report && report->table) report->table->WriteSyntax(w);
    });
    file = Open(*gDrivers, "pivot", u"kvxt");
    if (HasFatalFailure()) return;
    Sql(u"create table sales(r1 varchar(8), r2 varchar(8), c1 varchar(8), c2 varchar(8), amount integer)");
    // Keys that joined plainly would meet: ("1","12") and ("11","2"), ("a_b","c") and ("a","b_c").
    const char* rows[][2] = {{"1", "12"}, {"11", "2"}, {"x", "y"}, {"a_b", "c"}, {"a", "b_c"}};
    const char* cols[][2] = {{"1", "12"}, {"11", "2"}, {"a_b", "c"}, {"a", "b_c"}, {"q", "q"}};
    int amount = 1;
    for (int r = 0; r < 5; ++r) {
      for (int c = 0; c < 5; ++c) {
        if ((r * 3 + c) % 4 == 3) continue;  // some cells stay empty
        const std::string sql = std::string("insert into sales values('") + rows[r][0] + "', '" + rows[r][1] + "', '" +
                                cols[c][0] + "', '" + cols[c][1] + "', " + std::to_string(amount++ * 7) + ")";
        Sql(std::u16string(sql.begin(), sql.end()));
      }
    }
  }
  // The lines that a Python script prints over the test's database (its
  // first argument, then the arguments given), each split at its tabs.
  std::vector<std::vector<std::string>> Python(const std::string& script, const std::string& arguments = "") {
    FILE* f = std::fopen((gDrivers->dir / "pivot.py").c_str(), "w");
    std::fputs(script.c_str(), f);
    std::fclose(f);
    const std::string command = "/usr/bin/python3 '" + (gDrivers->dir / "pivot.py").string() + "' '" +
                                (gDrivers->dir / file).string() + "' " + arguments;
    std::vector<std::vector<std::string>> lines;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      std::vector<std::string> p(1);
      for (const char* q = line; *q && *q != '\n'; ++q) {
        if (*q == '\t') {
          p.emplace_back();
        } else {
          p.back() += *q;
        }
      }
      lines.push_back(p);
    }
    if (pipe) pclose(pipe);
    return lines;
  }
  // The pivot as Python's sqlite3 sums it.
  std::map<Key, double> Oracle() {
    std::map<Key, double> out;
    for (const auto& p : Python("import sqlite3,sys\n"
                                "c=sqlite3.connect(sys.argv[1])\n"
                                "for r in c.execute('select r1,r2,c1,c2,sum(amount) from sales group by r1,r2,c1,c2'):\n"
                                "  print('\\t'.join(str(v) for v in r))\n"))
      if (p.size() == 5) out[Key{p[0], p[1], p[2], p[3]}] = std::stod(p[4]);
    return out;
  }
  // What the sqlite3 shell prints for the query, a row a line, values
  // separated by "|".
  std::vector<std::string> Shell(const std::string& query) {
    const std::string command = "sqlite3 -separator '|' '" + (gDrivers->dir / file).string() + "' \"" + query + "\"";
    std::vector<std::string> rows;
    FILE* pipe = popen(command.c_str(), "r");
    char line[512];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      rows.push_back(s);
    }
    if (pipe) pclose(pipe);
    return rows;
  }
  // A crosstab report over the sales table: columns c1, c2, rows r1, r2,
  // and the values (and source names) given.
  static std::u16string SalesReport(const std::u16string& values, const std::u16string& columns = u"c1, c2",
                                    const std::u16string& rows = u"r1, r2") {
    return Def(u"rowpane(units=0 processing=4)\n"
               u"table(column=(type=char(8) name=r1 dbname=\"r1\") column=(type=char(8) name=r2 dbname=\"r2\")"
               u" column=(type=char(8) name=c1 dbname=\"c1\") column=(type=char(8) name=c2 dbname=\"c2\")"
               u" column=(type=number name=amount dbname=\"amount\")"
               u" retrieve=\"select r1, r2, c1, c2, amount from sales\")\n"
               u"crosstab(crosstabonly = yes band = foreground columns = \"" + columns + u"\" rows = \"" + rows + u"\" " +
               values + u")");
  }
  // The source rows into the definition report's own table, as a plain
  // report fetches them (a crosstab report's retrieval makes its crosstab).
  bool RetrieveSourceRows(RPInstance* r) {
    const std::int16_t style = r->processing;
    r->processing = 0;
    const bool fetched = tblRetrieve(r, nullptr) > 0;
    r->processing = style;
    return fetched;
  }
  // The dynamic (or static) crosstab report made from a compiled
  // definition over its retrieved source rows, retrieving through the
  // test's transaction.
  RPInstance* MakeDynamic(Compiled& c, bool dynamic = true) {
    EXPECT_TRUE(c) << Ascii(c.error);
    if (!c) return nullptr;
    c->dataTable->transaction = block;
    EXPECT_TRUE(RetrieveSourceRows(c.r)) << Ascii(block->message);
    RPInstance* d = nullptr;
    EXPECT_NE(dynamic ? rpCrosstabDefDynamic(c.r, &d) : rpCrosstabDef(c.r, &d), nullptr);
    if (d) d->dataTable->transaction = block;
    return d;
  }
  RPInstance* MakeStatic(Compiled& c) { return MakeDynamic(c, false); }
  // Applies a Modify request to the report; a refusal fails the test.
  static void Apply(RPInstance* r, const std::u16string& request) {
    if (char16_t* failed = rpModifyApply(r->report, request.c_str())) {
      ADD_FAILURE() << Ascii(request.c_str()) << ": " << Ascii(failed);
      kvstg_fee(r->storage, failed);
    }
  }
  // The detail band's column object of the name, or none.
  static RPColumnDef* DetailColumn(RPInstance* r, const char16_t* name) {
    for (RPObjectDef* o = r->detail->firstObject; o; o = o->next)
      if (o->kind == RP_GOB_COLUMN && o->name && std::u16string(o->name) == name) return static_cast<RPColumnDef*>(o);
    return nullptr;
  }
  void TearDown() override {
    rpSetTableWriter(previousWriter);
    DbReportTest<Owner>::TearDown();
  }
  std::string file;
  RPTableWriter previousWriter = nullptr;
  std::vector<std::unique_ptr<Compiled>> made;
};

TEST_P(Pivot, CellsEqualTheGroupByPivot) {
  Compiled c(SalesReport(u"values = \"amount\""));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_TRUE(RetrieveSourceRows(c.r)) << Ascii(block->message);
  RPCrosstabDef* x = CrosstabFindObject(c.r);
  ASSERT_NE(x, nullptr);
  CrosstabBuild* b = CrosstabBuildBegin(c.r, x, RP_CROSSTAB_CALCULATION, u"CrosstabCalcData");
  ASSERT_NE(b, nullptr);
  RPDataBuffer* primary = c->dataTable->primaryBuffer;
  CrosstabComputeMatrix(c.r, b, primary->rows, primary->rowCount);

  const std::map<Key, double> want = Oracle();
  ASSERT_FALSE(want.empty());
  auto text = [](const void* cell) {
    std::string s;
    for (const char16_t* p = static_cast<const char16_t*>(cell); p && *p; ++p) s += static_cast<char>(*p);
    return s;
  };
  std::map<Key, double> got;
  std::size_t cells = 0;
  for (std::int32_t row = 0; row < b->rowCount; ++row) {
    const std::string r1 = text(b->columns[0]->cells[row]), r2 = text(b->columns[1]->cells[row]);
    for (std::int32_t col = b->rowColumnCount; col < b->columnCount; ++col) {
      const CrosstabColumn* v = b->columns[col];
      ++cells;
      if (row >= v->cellCount || !v->cells[row]) continue;
      got[Key{r1, r2, text(v->headers[0].value), text(v->headers[1].value)}] = *static_cast<const double*>(v->cells[row]);
    }
  }
  EXPECT_EQ(got, want);
  EXPECT_EQ(b->rowCount, 5);
  EXPECT_EQ(b->columnCount, 2 + 5);
  EXPECT_EQ(cells, 25u);
  CrosstabBuildEnd(b);
}

// What the source-table builder was handed.
struct Handed {
  int calls = 0;
  std::u16string statement;
  std::vector<std::u16string> names;
  std::int32_t tables = 0;
  std::size_t columns = 0;
};
Handed gHanded;
RPDataTable gMade{};

RPDataTable* record_builder(RPInstance*, KvDbRequest* block, shlist* names, std::int32_t tables) {
  ++gHanded.calls;
  gHanded.statement = block->statement ? block->statement : u"";
  gHanded.tables = tables;
  gHanded.columns = block->columns ? static_cast<std::size_t>(shlist_get_count(block->columns)) : 0;
  for (void* e = names ? shlist_get_first(names) : nullptr; e; e = shlist_get_next(names))
    gHanded.names.emplace_back(static_cast<const char16_t*>(e));
  return &gMade;
}

TEST_P(Pivot, TheSourceIsFetchedOnItsOwn) {
  Compiled c(Def(u"rowpane(units=0 processing=4)\n"
                 u"table(column=(type=char(8) name=r1 dbname=\"r1\") column=(type=number name=amount dbname=\"amount\")"
                 u" retrieve=\"select r1,\r\namount\nfrom sales where amount > :low\" arguments=((\"low\", number)))\n"
                 u"crosstab(crosstabonly = yes band = foreground columns = \"r1\" rows = \"r1\""
                 u" values = \"amount\" sourcenames = \"a, b\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // Without a transaction nothing is asked.
  EXPECT_EQ(CrosstabRetrieveSource(c->report), nullptr);
  c->dataTable->transaction = block;
  // The shipped builder fetches every row into a table of its own, its
  // columns named by the source names; the instance's table stays empty.
  const auto rows_of = [&](RPDataTable* t) {
    RPDataTable* own = c->dataTable;
    c->dataTable = t;
    std::vector<std::string> rows;
    for (std::int32_t row = 1; row <= t->primaryBuffer->rowCount; ++row) {
      std::string line;
      for (std::int32_t col = 1; col < t->columnCount; ++col) {
        char16_t* item = nullptr;
        std::int32_t length = 0;
        tblGetItemString(c.r, 0, row, col, &item, 0, 0, &length, nullptr, 0);
        if (col > 1) line += "|";
        if (item) {
          line += Ascii(item);
          kvstg_fee(c->storage, item);
        }
      }
      rows.push_back(line);
    }
    c->dataTable = own;
    return rows;
  };
  RPDataTable* made = CrosstabRetrieveSource(c->report);
  ASSERT_NE(made, nullptr) << Ascii(block->message);
  ASSERT_EQ(made->columnCount, 3);
  EXPECT_EQ(std::u16string(made->columns[1].name), u"a");
  EXPECT_EQ(std::u16string(made->columns[2].name), u"b");
  EXPECT_EQ(made->transaction, block);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
  EXPECT_EQ(rows_of(made), Shell("select r1, amount from sales where amount > 0"));
  CrosstabFreeSourceTable(c.r, made);
  // Fewer source names than result columns: the database's names.
  {
    char16_t* const select = c->dataTable->retrieveText;
    RPBindVariableList* const variables = c->dataTable->bindVariables;
    c->dataTable->retrieveText = const_cast<char16_t*>(u"select c1 from sales");
    c->dataTable->bindVariables = nullptr;
    made = CrosstabRetrieveSource(c->report);
    ASSERT_NE(made, nullptr) << Ascii(block->message);
    EXPECT_EQ(std::u16string(made->columns[1].name), u"c1");
    EXPECT_EQ(rows_of(made), Shell("select c1 from sales"));
    CrosstabFreeSourceTable(c.r, made);
    c->dataTable->retrieveText = select;
    c->dataTable->bindVariables = variables;
  }

  gHanded = {};
  const CrosstabSourceTableBuilder previous = CrosstabSetSourceTableBuilder(record_builder);
  EXPECT_EQ(CrosstabRetrieveSource(c->report), &gMade) << Ascii(block->message);
  EXPECT_EQ(gHanded.calls, 1);
  // line breaks made blanks, the argument given a default value
  EXPECT_EQ(gHanded.statement.find(u"select r1,  amount from sales where amount > "), 0u) << Ascii(gHanded.statement.c_str());
  EXPECT_EQ(gHanded.statement.find(u":low"), std::u16string::npos);
  EXPECT_EQ(gHanded.columns, 2u);
  EXPECT_EQ(gHanded.tables, 1);
  EXPECT_EQ(gHanded.names, (std::vector<std::u16string>{u"a", u"b"}));

  // Procedures run without their result-set number (which goes to the
  // procedure prepare); the database refuses them here, so no table is made.
  const struct {
    const char16_t* text;
    const char16_t* runs;
  } procedures[] = {{u"1 execute p", u"execute p"}, {u"12 exec p", u"exec p"}, {u"execute p", u"execute p"}};
  char16_t* const select = c->dataTable->retrieveText;
  RPBindVariableList* const variables = c->dataTable->bindVariables;
  for (const auto& p : procedures) {
    SCOPED_TRACE(Ascii(p.text));
    c->dataTable->retrieveText = const_cast<char16_t*>(p.text);
    c->dataTable->bindVariables = nullptr;
    gHanded = {};
    EXPECT_EQ(CrosstabRetrieveSource(c->report), nullptr);
    EXPECT_EQ(gHanded.calls, 0);
    EXPECT_EQ(std::u16string(block->statement), p.runs);
  }
  c->dataTable->retrieveText = select;
  c->dataTable->bindVariables = variables;
  CrosstabSetSourceTableBuilder(previous);
}

kvp::HDC no_dc() { return nullptr; }

// The cells of a result table by their keys (two rows, two column levels).
std::map<Key, double> ResultCells(const RPDataTable* result) {
  const auto text = [](const void* item) {
    std::string s;
    for (const char16_t* p = static_cast<const char16_t*>(item); p && *p; ++p) s += static_cast<char>(*p);
    return s;
  };
  std::map<Key, double> cells;
  RPDataBuffer* primary = result->primaryBuffer;
  for (std::int32_t row = 0; primary && row < primary->rowCount; ++row) {
    const std::string r1 = text(primary->GetItem(row, 1)), r2 = text(primary->GetItem(row, 2));
    for (std::uint16_t col = 3; col < result->columnCount; ++col) {
      const RPCrosstabHeaders* h = rpCrosstabHeaders(&result->columns[col]);
      const void* item = primary->GetItem(row, col);
      if (!h || h->count != 2 || !item) continue;
      cells[Key{r1, r2, text(h->texts[1]), text(h->texts[2])}] = *static_cast<const double*>(item);
    }
  }
  return cells;
}


// A static crosstab report made from a definition over the retrieved rows,
// then computed at run time from its own fetch of the source rows.
TEST_P(Pivot, RunTimeCalculationEqualsTheGroupByPivot) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  kvp::testing::reset_all();
  const RPSynScreenDC previousDC = rpSynSetScreenDC(no_dc);
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\" sourcenames = \"r1, r2, c1, c2, amount\""));
  RPInstance* n = MakeStatic(c);
  ASSERT_NE(n, nullptr);
  RPDataTable* result = n->dataTable;
  ASSERT_NE(result, nullptr);
  // Fetches the source, computes, and gives the cells by their keys.
  const auto calculate = [&](std::int32_t* answer) {
    RPDataTable* source = n->report->RetrieveSource();
    std::map<Key, double> cells;
    if (!source) {
      ADD_FAILURE() << Ascii(block->message);
      return cells;
    }
    n->dataTable = source;
    *answer = CrosstabCalcData(n, result);
    EXPECT_EQ(n->dataTable, result);
    // The report keeps the source until the next calculation.
    EXPECT_EQ(static_cast<RPCrosstabReport*>(n->report)->sourceTable, source);
    return ResultCells(result);
  };
  std::int32_t answer = -2;
  const std::map<Key, double> want = Oracle();
  ASSERT_FALSE(want.empty());
  owner.progress.clear();
  EXPECT_EQ(calculate(&answer), want);
  EXPECT_EQ(answer, 0);
  // Each progress text is the instance's message while the owner is told.
  EXPECT_EQ(owner.progress, (std::vector<std::u16string>{u"Calculating crosstab columns.", u"Calculating crosstab rows.",
                                                         u"Populating crosstab."}));
  EXPECT_EQ(n->messageText, nullptr);
  EXPECT_EQ(result->columns[3].word16, 1);  // the one value
  // A second run gives the same.
  EXPECT_EQ(calculate(&answer), want);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());

  // No source rows: the result stays empty, nothing is said.
  char16_t* const select = result->retrieveText;
  result->retrieveText = const_cast<char16_t*>(u"select r1, r2, c1, c2, amount from sales where amount < 0");
  EXPECT_TRUE(calculate(&answer).empty());
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(result->primaryBuffer->rowCount, 0);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  result->retrieveText = select;

  // A result table that no longer fits (its data lines are gone): message
  // 100 where the instance shows message boxes, the result empty.
  RPCrosstabData* const data = result->crosstabData;
  result->crosstabData = nullptr;
  for (bool suppressed : {true, false}) {
    SCOPED_TRACE(suppressed);
    kvp::usr::clear_message_box_log();
    n->optionFlags = suppressed ? n->optionFlags | RP_OPTION_NOUSERPROMPT : n->optionFlags & ~RP_OPTION_NOUSERPROMPT;
    EXPECT_TRUE(calculate(&answer).empty());
    EXPECT_EQ(answer, 100);
    EXPECT_EQ(result->primaryBuffer->rowCount, 0);
    const auto log = kvp::usr::message_box_log();
    if (suppressed) {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log[0].text, u"Please refresh your crosstab definition.");
    }
  }
  result->crosstabData = data;
  EXPECT_EQ(calculate(&answer), want);

  n->report->Destroy();
  rpSynSetScreenDC(previousDC);
  kvp::testing::reset_all();
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
}

// A retrieval of the generated report fetches the source rows into a table
// of their own and makes the crosstab from them in the report's table.
TEST_P(Pivot, ARetrievalMakesTheCrosstab) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  kvp::testing::reset_all();
  const RPSynScreenDC previousDC = rpSynSetScreenDC(no_dc);
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* n = MakeStatic(c);
  ASSERT_NE(n, nullptr);
  RPDataTable* result = n->dataTable;
  const std::map<Key, double> want = Oracle();
  ASSERT_FALSE(want.empty());
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    owner.progress.clear();
    ASSERT_GT(tblRetrieve(n, nullptr), 0) << Ascii(block->message);
    EXPECT_EQ(n->dataTable, result);
    EXPECT_EQ(ResultCells(result), want);
    EXPECT_EQ(owner.progress, (std::vector<std::u16string>{u"Calculating crosstab columns.",
                                                           u"Calculating crosstab rows.", u"Populating crosstab."}));
    // The source rows are kept aside, their rows saved and released.
    auto* report = static_cast<RPCrosstabReport*>(n->report);
    ASSERT_NE(report->sourceTable, nullptr);
    EXPECT_NE(report->sourceTable, result);
    EXPECT_EQ(report->sourceTable->primaryBuffer->rowCount, 0);
    EXPECT_EQ(report->savedEntry, u"data");
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  // No source row: an empty result, no message.
  char16_t* const select = result->retrieveText;
  result->retrieveText = const_cast<char16_t*>(u"select r1, r2, c1, c2, amount from sales where amount < 0");
  tblRetrieve(n, nullptr);
  EXPECT_EQ(n->dataTable, result);
  EXPECT_EQ(result->primaryBuffer->rowCount, 0);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  result->retrieveText = select;

  n->report->Destroy();
  rpSynSetScreenDC(previousDC);
  kvp::testing::reset_all();
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
}

// The column names of a table, from column 1.
std::vector<std::u16string> ColumnNames(const RPDataTable* t) {
  std::vector<std::u16string> names;
  for (std::uint16_t c = 1; c < t->columnCount; ++c) names.emplace_back(t->columns[c].name ? t->columns[c].name : u"");
  return names;
}

// The names of the detail band's objects of a kind, in band order.
std::vector<std::u16string> ObjectNames(RPInstance* r, RPBandDef* band, std::int16_t kind) {
  std::vector<std::u16string> names;
  for (RPObjectDef* d = band ? band->firstObject : nullptr; d; d = d->next)
    if (d->kind == kind) names.emplace_back(d->name ? d->name : u"");
  (void)r;
  return names;
}

// The texts of a band, as they read.
std::vector<std::u16string> BandTexts(RPBandDef* band) {
  std::vector<std::u16string> texts;
  for (RPObjectDef* d = band ? band->firstObject : nullptr; d; d = d->next) {
    const RPAttrValue* v = d->kind == RP_GOB_TEXT ? static_cast<RPTextDef*>(d)->text : nullptr;
    if (v && v->text) texts.emplace_back(v->text);
  }
  return texts;
}

// A dynamic crosstab retrieved: its table and layout are made for the
// column groups of the data, again at every retrieval.
TEST_P(Pivot, ADynamicRetrievalMakesAColumnGroupPerHeaderValue) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  // The engine's services as the library installs them.
  rpInstallScroller();
  rpInstallLiveServices();
  kvp::testing::reset_all();
  const RPSynScreenDC previousDC = rpSynSetScreenDC(no_dc);
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* d = MakeDynamic(c);
  ASSERT_NE(d, nullptr);
  // A group box of the template is neither removed nor cloned; two computed
  // fields over the value column repeat per group, the second naming the
  // first.
  for (const char16_t* request :
       {u"create groupbox(band=header[3] x=\"1\" y=\"1\" height=\"10\" width=\"40\" text=\"A\" name=box)",
        u"create compute(band=detail x=\"1273\" y=\"4\" height=\"64\" width=\"1\" expression=\"amount * 2\" name=twice)",
        u"create compute(band=detail x=\"1275\" y=\"4\" height=\"64\" width=\"1\" expression=\"twice + amount\" "
        u"name=plus)"}) {
    Apply(d, request);
  }
  // The column groups the data holds, as the database sees them.
  std::set<std::pair<std::string, std::string>> groups;
  for (const std::string& line : Shell("select distinct c1, c2 from sales")) {
    const std::size_t bar = line.find('|');
    groups.emplace(line.substr(0, bar), line.substr(bar + 1));
  }
  ASSERT_EQ(groups.size(), 5u);
  std::vector<std::u16string> names = {u"r1", u"r2", u"amount"};
  for (int g = 1; g < 5; ++g) names.push_back(u"amount_" + std::u16string(1, static_cast<char16_t>(u'0' + g)));
  const std::map<Key, double> want = Oracle();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    owner.progress.clear();
    ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
    RPDataTable* t = d->dataTable;
    EXPECT_EQ(ColumnNames(t), names);
    EXPECT_EQ(ResultCells(t), want);
    // Each value column heads one group of the data, and its object shows it.
    std::set<std::pair<std::string, std::string>> headed;
    for (std::uint16_t n = 3; n < t->columnCount; ++n) {
      const RPCrosstabHeaders* h = rpCrosstabHeaders(&t->columns[n]);
      ASSERT_TRUE(h && h->count == 2);
      headed.emplace(Ascii(h->texts[1]), Ascii(h->texts[2]));
      ASSERT_NE(t->columns[n].object, nullptr);
      EXPECT_EQ(static_cast<RPColumnDef*>(t->columns[n].object)->column, n);
      EXPECT_EQ(t->columns[n].word16, 1);
    }
    EXPECT_EQ(headed, groups);
    // One column object per table column: the last build's objects are gone.
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_COLUMN), names);
    // The template's "@c2" header reads each group's value.
    std::vector<std::u16string> texts = BandTexts(d->header->next->next);
    std::set<std::string> shown;
    for (const auto& text : texts) shown.insert(Ascii(text.c_str()));
    for (const auto& [c1, c2] : groups) EXPECT_TRUE(shown.count(c2)) << c2;
    EXPECT_FALSE(shown.count("@c2"));
    EXPECT_EQ(owner.progress, (std::vector<std::u16string>{u"Calculating crosstab columns.", u"Calculating crosstab rows.",
                                                           u"Populating crosstab.", u"Building crosstab."}));
    EXPECT_EQ(ObjectNames(d, d->header->next->next, RP_GOB_GROUPBOX), std::vector<std::u16string>{u"box"});
    // Per group: twice over the group's column, plus over twice's clone of
    // the same group and the group's column.
    std::map<std::u16string, std::pair<std::int16_t, std::u16string>> computes;  // name: column, compute named
    for (RPObjectDef* o = d->detail->firstObject; o; o = o->next) {
      if (o->kind != RP_GOB_COMPUTE || !o->name) continue;
      const RPAttrValue* e = static_cast<RPComputeDef*>(o)->expression;
      std::pair<std::int16_t, std::u16string> refs{0, u""};
      std::vector<RPExprNode*> nodes{e ? e->expr : nullptr};
      while (!nodes.empty()) {
        RPExprNode* n = nodes.back();
        nodes.pop_back();
        if (!n) continue;
        if (n->kind >= 24 && n->kind <= 28) refs.first = static_cast<RPExprColumnNode*>(n)->column;
        if (n->kind >= 204 && n->kind <= 207) refs.second = static_cast<RPExprNameNode*>(n)->name;
        if (n->kind == RP_NODE_MULTIPLY || n->kind == RP_NODE_ADD) {  // the two operators used here
          nodes.push_back(static_cast<RPExprOperands*>(n)->operand[0]);
          nodes.push_back(static_cast<RPExprOperands*>(n)->operand[1]);
        }
      }
      computes[o->name] = refs;
    }
    for (int g = 0; g < 5; ++g) {
      const std::u16string suffix = g ? u"_" + std::u16string(1, static_cast<char16_t>(u'0' + g)) : u"";
      SCOPED_TRACE(g);
      ASSERT_TRUE(computes.count(u"twice" + suffix));
      ASSERT_TRUE(computes.count(u"plus" + suffix));
      EXPECT_EQ(computes[u"twice" + suffix].first, 3 + g);
      EXPECT_EQ(computes[u"plus" + suffix], std::make_pair(static_cast<std::int16_t>(3 + g), u"twice" + suffix));
    }
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  // A Modify of the template's value column reaches every group's column:
  // a format through the clones themselves, a colour by building the
  // crosstab again from the source rows it saved.
  for (const char16_t* request : {u"amount.format='0.00'", u"amount.color='255'"}) {
    Apply(d, request);
  }
  EXPECT_EQ(ColumnNames(d->dataTable), names);
  EXPECT_EQ(ResultCells(d->dataTable), want);
  for (std::uint16_t n = 3; n < d->dataTable->columnCount; ++n) {
    const auto* column = static_cast<RPColumnDef*>(d->dataTable->columns[n].object);
    ASSERT_TRUE(column && column->format && column->format->text && column->color && column->color->text);
    EXPECT_EQ(std::u16string(column->format->text), u"0.00") << n;
    EXPECT_EQ(std::u16string(column->color->text), u"255") << n;
  }
  d->report->Destroy();
  rpSynSetScreenDC(previousDC);
  kvp::testing::reset_all();
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
}

// SQLite describes a column that the SELECT computes only as text: the
// crosstab's source rows take the type the definition declares for it, so
// that its aggregates add numbers, on each road to the source rows (the
// dynamic and the static crosstab's retrieval, the fetch of its own).
TEST_P(Pivot, AComputedSelectColumnTakesTheTypeTheDefinitionDeclares) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  rpInstallScroller();
  rpInstallLiveServices();
  kvp::testing::reset_all();
  const RPSynScreenDC previousDC = rpSynSetScreenDC(no_dc);
  std::u16string definition = SalesReport(u"values = \"sum(amount for crosstab)\"");
  const std::u16string plain = u"select r1, r2, c1, c2, amount from sales";
  definition.replace(definition.find(plain), plain.size(), u"select r1, r2, c1, c2, amount * 2 as amount from sales");
  std::map<Key, double> want = Oracle();
  ASSERT_FALSE(want.empty());
  for (auto& [key, value] : want) value *= 2;
  for (const bool dynamic : {true, false}) {
    SCOPED_TRACE(dynamic ? "dynamic" : "static");
    made.push_back(std::make_unique<Compiled>(definition));
    Compiled& c = *made.back();
    RPInstance* d = MakeDynamic(c, dynamic);
    ASSERT_NE(d, nullptr);
    ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
    EXPECT_EQ(ResultCells(d->dataTable), want);
    d->report->Destroy();
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  Compiled& c = *made.back();
  RPDataTable* source = CrosstabRetrieveSource(c->report);
  ASSERT_NE(source, nullptr) << Ascii(block->message);
  ASSERT_EQ(source->columnCount, 6);
  EXPECT_EQ(source->columns[5].type, RP_TYPE_NUMBER);
  EXPECT_EQ(source->columns[1].type, RP_TYPE_CHAR);
  CrosstabFreeSourceTable(c.r, source);
  rpSynSetScreenDC(previousDC);
  kvp::testing::reset_all();
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
}

// A dynamic crosstab report as its author writes it, retrieved itself,
// whose table lists the amount before the row items: the row columns hold
// the row values as texts (they took the type of the table's first column,
// the amount's, and read each text as a number).
TEST_P(Pivot, RowValuesKeepTheirTypeWhenTheTableListsThemAfterAnother) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  rpInstallScroller();
  rpInstallLiveServices();
  kvp::testing::reset_all();
  const RPSynScreenDC previousDC = rpSynSetScreenDC(no_dc);
  const std::map<Key, double> want = Oracle();
  ASSERT_FALSE(want.empty());
  {
    made.push_back(std::make_unique<Compiled>(
        Def(u"rowpane(units=0 processing=4 crosstab.dynamic=yes)\n"
            u"table(column=(type=number name=amount dbname=\"amount\")"
            u" column=(type=char(8) name=r1 dbname=\"r1\") column=(type=char(8) name=r2 dbname=\"r2\")"
            u" column=(type=char(8) name=c1 dbname=\"c1\") column=(type=char(8) name=c2 dbname=\"c2\")"
            u" retrieve=\"select amount, r1, r2, c1, c2 from sales\")\n"
            u"crosstab(crosstabonly = yes band = foreground columns = \"c1, c2\" rows = \"r1, r2\""
            u" values = \"sum(amount for crosstab)\" sourcenames = \"amount, r1, r2, c1, c2\")")));
    Compiled& c = *made.back();
    ASSERT_TRUE(c) << Ascii(c.error);
    c->dataTable->transaction = block;
    ASSERT_EQ(tblRetrieve(c.r, nullptr), 5) << Ascii(block->message);
    const RPDataTable* t = c->dataTable;
    ASSERT_GE(t->columnCount, 3);
    EXPECT_EQ(t->columns[1].type, RP_TYPE_CHAR);
    EXPECT_EQ(t->columns[2].type, RP_TYPE_CHAR);
    EXPECT_EQ(ResultCells(t), want);
  }
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  rpSynSetScreenDC(previousDC);
  kvp::testing::reset_all();
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
}

// Two values: the first group keeps the template's value columns' names,
// every later group takes them with its number; one group alone stays as
// the template has it. A subtotal follows each group of its level with the
// group's value in place of its "@" name.
TEST_P(Pivot, DynamicGroupsNameTheirColumnsAndRepeatTheirSubtotals) {
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
  rpInstallScroller();
  rpInstallLiveServices();
  kvp::testing::reset_all();
  const RPSynScreenDC previousDC = rpSynSetScreenDC(no_dc);
  // A group whose value would end the string it is put in stays a text.
  Sql(u"insert into sales values('z', 'z', '\")+1+(\"', '\")+1+(\"', 5)");
  std::vector<RPInstance*> reports;
  const auto dynamic = [&](const std::u16string& values, const std::u16string& columns) -> RPInstance* {
    made.push_back(std::make_unique<Compiled>(SalesReport(values, columns)));
    Compiled& c = *made.back();
    EXPECT_TRUE(c) << Ascii(c.error);
    if (!c) return nullptr;
    c->dataTable->transaction = block;
    RPInstance* d = nullptr;
    EXPECT_TRUE(RetrieveSourceRows(c.r)) << Ascii(block->message);
    EXPECT_NE(rpCrosstabDefDynamic(c.r, &d), nullptr);
    if (!d) return nullptr;
    d->dataTable->transaction = block;
    reports.push_back(d);
    return d;
  };
  {
    RPInstance* d = dynamic(u"values = \"sum(amount for crosstab), count(amount for crosstab)\"", u"c1");
    ASSERT_NE(d, nullptr);
    const std::vector<std::u16string> templ = ColumnNames(d->dataTable);
    ASSERT_EQ(templ.size(), 4u);
    char16_t* const select = d->dataTable->retrieveText;
    d->dataTable->retrieveText = const_cast<char16_t*>(u"select r1, r2, c1, c2, amount from sales where c1 = 'q'");
    ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
    EXPECT_EQ(ColumnNames(d->dataTable), templ);
    d->dataTable->retrieveText = select;
    ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
    std::vector<std::u16string> want = templ;
    for (char16_t g = u'1'; g <= u'5'; ++g)
      for (int v = 2; v < 4; ++v) want.push_back(templ[static_cast<std::size_t>(v)] + u"_" + std::u16string(1, g));
    EXPECT_EQ(ColumnNames(d->dataTable), want);
    // Each value column counts as its value.
    for (std::uint16_t n = 3; n < d->dataTable->columnCount; ++n) EXPECT_EQ(d->dataTable->columns[n].word16, 2 - n % 2);
  }
  {
    RPInstance* d = dynamic(u"values = \"sum(amount for crosstab)\"", u"c1, c2");
    ASSERT_NE(d, nullptr);
    ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
    EXPECT_EQ(ResultCells(d->dataTable), Oracle());
    std::set<std::string> firsts;
    for (std::uint16_t n = 3; n < d->dataTable->columnCount; ++n) {
      std::u16string path;
      ASSERT_TRUE(CrosstabHeaderPath(&d->dataTable->columns[n], 1, &path));
      firsts.insert(Ascii(path.c_str()));
    }
    std::vector<std::string> subtotals;
    for (RPObjectDef* o = d->detail->firstObject; o; o = o->next) {
      if (o->kind != RP_GOB_COMPUTE) continue;
      const RPAttrValue* e = static_cast<RPComputeDef*>(o)->expression;
      const std::string text = e && e->text ? Ascii(e->text) : "";
      if (text.find("crosstabsum(1, 1, ") != 0) continue;
      EXPECT_EQ(text.find('@'), std::string::npos) << text;
      ASSERT_TRUE(e->expr) << text;
      EXPECT_EQ(e->expr->kind, 228) << text;  // the crosstab sum itself, not a sum of texts
      subtotals.push_back(text);
    }
    // One subtotal per group of the first column item, each naming it.
    EXPECT_EQ(subtotals.size(), firsts.size());
    EXPECT_EQ(firsts.size(), 6u);
    EXPECT_EQ(std::count(subtotals.begin(), subtotals.end(), "crosstabsum(1, 1, \"~\")+1+(~\"\")"), 1);
  }
  // (Destroying a report lets its transaction go: the reports go last.)
  for (RPInstance* d : reports) d->report->Destroy();
  rpSynSetScreenDC(previousDC);
  kvp::testing::reset_all();
  rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
}

// The engine's services as the library installs them, for one test.
struct EngineScope {
  EngineScope() {
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    rpInstallScroller();
    rpInstallLiveServices();
    kvp::testing::reset_all();
    previousDC = rpSynSetScreenDC(no_dc);
  }
  ~EngineScope() {
    rpSynSetScreenDC(previousDC);
    kvp::testing::reset_all();
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  }
  RPSynScreenDC previousDC = nullptr;
};

// The bands of a report with what each holds, in band order: the header
// bands, detail, summary, footer, then each group's header and trailer.
std::vector<std::pair<RPBandDef*, std::vector<RPObjectDef*>>> BandContents(RPInstance* r) {
  std::vector<std::pair<RPBandDef*, std::vector<RPObjectDef*>>> out;
  auto add = [&](RPBandDef* band) {
    if (!band) return;
    std::vector<RPObjectDef*> objects;
    for (RPObjectDef* o = band->firstObject; o; o = o->next) objects.push_back(o);
    out.emplace_back(band, objects);
  };
  for (RPBandDef* h = r->header; h; h = h->next) add(h);
  for (RPBandDef* b : {r->detail, r->summary, r->footer}) add(b);
  for (RPGroupDef* g = r->groups; g; g = g->next) {
    add(g->headerBand);
    add(g->trailerBand);
  }
  return out;
}

std::vector<std::u16string> GroupTexts(RPInstance* r) {
  std::vector<std::u16string> out;
  for (RPGroupDef* g = r->groups; g; g = g->next)
    for (std::int16_t i = 0; i < g->byCount; ++i) out.emplace_back(g->by[i] && g->by[i]->text ? g->by[i]->text : u"");
  return out;
}

std::vector<std::u16string> SortTexts(RPInstance* r) {
  std::vector<std::u16string> out;
  const RPSortKeys* keys = r->dataTable ? r->dataTable->sortKeys : nullptr;
  for (std::uint16_t k = 0; keys && k < keys->count; ++k) {
    const RPAttrValue* e = keys->keys[k].expression;
    out.emplace_back((e && e->text ? std::u16string(e->text) : u"") + (keys->keys[k].order ? u" A" : u" D"));
  }
  return out;
}

// A re-definition that adds a row item and a column item: the report takes
// the new template's groups, header bands and sort keys as copies of its
// own, so its subtotals and the second level's headers find their bands;
// the template keeps its objects through later retrievals and through a
// Modify of one of them, whose rebuild runs inside the Modify.
TEST_P(Pivot, ARedefinitionTakesTheTemplatesGroupsHeaderBandsAndSortKeys) {
  const EngineScope engine;
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\"", u"c1", u"r1"));
  RPInstance* d = MakeDynamic(c);
  ASSERT_NE(d, nullptr);
  auto* report = dynamic_cast<RPCrosstabReport*>(d->report);
  ASSERT_NE(report, nullptr);
  ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
  EXPECT_EQ(d->groups, nullptr);
  ASSERT_NE(report->sourceTable, nullptr);

  ASSERT_EQ(CrosstabRedefine(d, d->dataTable, report->sourceTable, u"c1, c2", u"sum(amount for crosstab)", u"r1, r2"),
            RP_CROSSTAB_REDEFINED);
  auto* templ = static_cast<RPInstance*>(d->crosstabSource);
  ASSERT_NE(templ, nullptr);
  ASSERT_NE(templ->groups, nullptr);
  const auto templateBands = BandContents(templ);
  const std::vector<std::u16string> templateGroups = GroupTexts(templ);
  const std::vector<std::u16string> templateSort = SortTexts(templ);
  std::int32_t templateHeaders = 0;
  for (RPBandDef* h = templ->header; h; h = h->next) ++templateHeaders;
  const std::map<Key, double> want = Oracle();

  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(ResultCells(d->dataTable), want);
    // The template is as it was made.
    const auto now = BandContents(templ);
    ASSERT_EQ(now.size(), templateBands.size());
    for (std::size_t b = 0; b < now.size(); ++b) {
      EXPECT_EQ(now[b].first, templateBands[b].first) << b;
      EXPECT_EQ(now[b].second, templateBands[b].second) << b;
      for (RPObjectDef* o : now[b].second) EXPECT_EQ(o->band, now[b].first) << b;
    }
    // The report's bands are its own, each object in the band it names.
    std::set<RPBandDef*> own;
    std::int32_t headers = 0;
    for (const auto& [band, objects] : BandContents(d)) {
      for (const auto& [tb, unused] : templateBands) EXPECT_NE(band, tb);
      own.insert(band);
      for (RPObjectDef* o : objects) EXPECT_EQ(o->band, band);
    }
    for (RPBandDef* h = d->header; h; h = h->next) ++headers;
    EXPECT_EQ(headers, templateHeaders);
    EXPECT_EQ(GroupTexts(d), templateGroups);
    ASSERT_EQ(GroupTexts(d).size(), 1u);
    EXPECT_EQ(SortTexts(d), templateSort);
    for (RPGroupDef* g = d->groups; g; g = g->next) {
      ASSERT_NE(d->report->FindGroup(g), nullptr);
      EXPECT_NE(d->report->FindBand(g->trailerBand), nullptr);
      EXPECT_NE(g->by[0]->expr, nullptr);
    }
    // The group's subtotals: one per column of the data, after the row
    // columns.
    const RPBandDef* trailer = d->groups ? d->groups->trailerBand : nullptr;
    std::int32_t subtotals = 0;
    for (const RPObjectDef* o = trailer ? trailer->firstObject : nullptr; o; o = o->next)
      subtotals += o->kind == RP_GOB_COMPUTE;
    EXPECT_GE(subtotals, static_cast<std::int32_t>(d->dataTable->columnCount) - 3);
    // Each value column's sum in the group trailer sums that column.
    std::set<std::int16_t> summed;
    for (RPObjectDef* o = trailer ? trailer->firstObject : nullptr; o; o = o->next) {
      const RPAttrValue* e = o->kind == RP_GOB_COMPUTE ? static_cast<RPComputeDef*>(o)->expression : nullptr;
      if (!e || !e->text || std::u16string(e->text) != u"sum(amount for group 1)") continue;
      shlist* found = shlist_new(d->storage, d->pool);
      RPExprCollector collector{d->storage, d->pool, found};
      rpExprCollectColumns(&collector, e->expr);
      for (void* n = shlist_get_first(found); n; n = shlist_get_next(found))
        summed.insert(static_cast<RPExprColumnNode*>(n)->column);
      shlist_delete(found);
    }
    std::set<std::int16_t> values;
    for (std::uint16_t n = 3; n < d->dataTable->columnCount; ++n) values.insert(static_cast<std::int16_t>(n));
    EXPECT_EQ(summed, values);
    // Every group of the second column item is headed in the last header
    // band.
    std::set<std::string> shown;
    RPBandDef* last = d->header;
    while (last && last->next) last = last->next;
    for (const auto& text : BandTexts(last)) shown.insert(Ascii(text.c_str()));
    for (std::uint16_t n = 3; n < d->dataTable->columnCount; ++n) {
      const RPCrosstabHeaders* h = rpCrosstabHeaders(&d->dataTable->columns[n]);
      ASSERT_TRUE(h && h->count == 2);
      EXPECT_TRUE(shown.count(Ascii(h->texts[2]))) << Ascii(h->texts[2]);
    }
  };
  check("redefined");
  for (int run = 0; run < 2; ++run) {
    ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
    check("retrieved");
  }
  // A change of a template column's colour builds the crosstab again from
  // within the Modify.
  if (char16_t* failed = rpModifyApply(d->report, u"amount.color='255'")) {
    ADD_FAILURE() << Ascii(failed);
    kvstg_fee(d->storage, failed);
  }
  check("modified");
  ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
  check("retrieved after the Modify");
  // A template object destroyed: the build that follows the request takes
  // the template as it is now, and no clone of the object is left.
  std::u16string gone;
  for (RPObjectDef* o = templ->detail->firstObject; o && gone.empty(); o = o->next)
    if (o->kind == RP_GOB_COLUMN && o->name && static_cast<RPColumnDef*>(o)->column == 3) gone = o->name;
  ASSERT_FALSE(gone.empty());
  if (char16_t* failed = rpModifyApply(d->report, (u"destroy " + gone).c_str())) {
    ADD_FAILURE() << Ascii(failed);
    kvstg_fee(d->storage, failed);
  }
  EXPECT_EQ(ResultCells(d->dataTable), want);
  for (const auto& [band, objects] : BandContents(d))
    for (RPObjectDef* o : objects)
      EXPECT_FALSE(o->kind == RP_GOB_COLUMN && o->name && std::u16string(o->name).rfind(gone, 0) == 0) << Ascii(o->name);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  d->report->Destroy();
}

// Pictures, buttons and nested reports over the template's value column
// are cloned once per column group, a graph of the foreground layer once,
// each clone with values of its own and a name of its own, its attribute
// expressions over the value column naming its own group's; a Modify of
// the template's button reaches every clone; the next retrieval leaves one
// set per group.
TEST_P(Pivot, EveryKindOverTheValueColumnIsClonedPerGroup) {
  const EngineScope engine;
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* d = MakeDynamic(c);
  ASSERT_NE(d, nullptr);
  // Before the first retrieval the report is its own template.
  const RPColumnDef* amount = nullptr;
  for (RPObjectDef* o = d->detail->firstObject; o; o = o->next)
    if (o->kind == RP_GOB_COLUMN && o->name && std::u16string(o->name) == u"amount") amount = static_cast<RPColumnDef*>(o);
  ASSERT_TRUE(amount && amount->x && amount->width);
  const std::string x = std::to_string(amount->x->constant.integer);
  const std::string w = std::to_string(amount->width->constant.integer);
  const std::u16string box = u" x=\"" + std::u16string(x.begin(), x.end()) + u"\" y=\"1\" height=\"10\" width=\"" +
                             std::u16string(w.begin(), w.end()) + u"\" ";
  for (const std::u16string& request :
       {std::u16string(u"amount.color=\"0~tif(amount > 100, 255, 0)\""),
        u"create bitmap(band=detail" + box + u"filename=\"pic.bmp\" name=pic)", std::u16string(u"pic.border=\"0~tif(amount > 0, 1, 0)\""),
        u"create button(band=detail" + box + u"text=\"Go\" action=\"0\" name=go)",
        u"create graph(band=foreground" + box + u"graphtype=\"1\" category=\"r1\" values=\"sum(amount for graph)\" name=chart)",
        u"create report(band=detail" + box + u"dataobject=\"child\" nest_arguments=((\"r1\")) name=kid)"}) {
    // A Modify does not make a nested report in a crosstab: it is put in
    // as the designer's painter puts it in the template.
    const bool nested = request.find(u"create report(") == 0;
    if (nested) d->processing = 0;
    Apply(d, request);
    if (nested) d->processing = RP_STYLE_CROSSTAB;
  }
  const auto names = [](const char16_t* base) {
    std::vector<std::u16string> out{base};
    for (char16_t g = u'1'; g <= u'4'; ++g) out.push_back(std::u16string(base) + u"_" + std::u16string(1, g));
    return out;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
    auto* templ = static_cast<RPInstance*>(d->crosstabSource);
    ASSERT_NE(templ, nullptr);
    std::map<std::int16_t, const RPObjectDef*> templates;
    for (RPBandDef* band : {templ->detail, templ->foreground})
      for (RPObjectDef* o = band ? band->firstObject : nullptr; o; o = o->next) templates[o->kind] = o;
    for (std::int16_t kind : {RP_GOB_BITMAP, RP_GOB_BUTTON, RP_GOB_GRAPH, RP_GOB_REPORT})
      ASSERT_TRUE(templates.count(kind)) << kind;
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_BITMAP), names(u"pic"));
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_BUTTON), names(u"go"));
    EXPECT_EQ(ObjectNames(d, d->foreground, RP_GOB_GRAPH), std::vector<std::u16string>{u"chart"});
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_REPORT), names(u"kid"));
    std::vector<RPObjectDef*> objects;
    for (RPBandDef* band : {d->detail, d->foreground})
      for (RPObjectDef* o = band->firstObject; o; o = o->next) objects.push_back(o);
    // Attribute expressions over the value column name the clone's group's.
    const auto columns_of = [&](const RPAttrValue* v) {
      std::set<std::int16_t> out;
      shlist* found = shlist_new(d->storage, d->pool);
      RPExprCollector collector{d->storage, d->pool, found};
      if (v && v->expr) rpExprCollectColumns(&collector, v->expr);
      for (void* n = shlist_get_first(found); n; n = shlist_get_next(found))
        out.insert(static_cast<RPExprColumnNode*>(n)->column);
      shlist_delete(found);
      return out;
    };
    std::set<std::int16_t> pictured, coloured;
    for (RPObjectDef* o : objects) {
      if (o->kind == RP_GOB_BITMAP) {
        const std::set<std::int16_t> refs = columns_of(static_cast<RPBitmapDef*>(o)->border);
        EXPECT_EQ(refs.size(), 1u) << Ascii(o->name);
        pictured.insert(refs.begin(), refs.end());
      }
      if (o->kind == RP_GOB_COLUMN && static_cast<RPColumnDef*>(o)->column >= 3) {
        const auto* column = static_cast<RPColumnDef*>(o);
        EXPECT_EQ(columns_of(column->color), std::set<std::int16_t>{column->column}) << Ascii(o->name);
        coloured.insert(column->column);
      }
    }
    EXPECT_EQ(pictured, (std::set<std::int16_t>{3, 4, 5, 6, 7}));
    EXPECT_EQ(coloured, (std::set<std::int16_t>{3, 4, 5, 6, 7}));
    for (RPObjectDef* o : objects) {
      ASSERT_TRUE(o->band == d->detail || o->band == d->foreground);
      switch (o->kind) {
        case RP_GOB_BITMAP: {
          const auto* p = static_cast<RPBitmapDef*>(o);
          ASSERT_TRUE(p->filename && p->filename->text);
          EXPECT_EQ(std::u16string(p->filename->text), u"pic.bmp");
          EXPECT_NE(p->filename, static_cast<const RPBitmapDef*>(templates[RP_GOB_BITMAP])->filename);
          break;
        }
        case RP_GOB_BUTTON: {
          const auto* b = static_cast<RPButtonDef*>(o);
          ASSERT_TRUE(b->text && b->text->text);
          EXPECT_NE(b->text, static_cast<const RPButtonDef*>(templates[RP_GOB_BUTTON])->text);
          EXPECT_NE(b->font, static_cast<const RPButtonDef*>(templates[RP_GOB_BUTTON])->font);
          break;
        }
        case RP_GOB_GRAPH: {
          const auto* g = static_cast<RPGraphDef*>(o);
          const auto* t = static_cast<const RPGraphDef*>(templates[RP_GOB_GRAPH]);
          ASSERT_TRUE(g->values[RP_GRAPH_CATEGORY] && g->values[RP_GRAPH_CATEGORY]->text);
          EXPECT_EQ(std::u16string(g->values[RP_GRAPH_CATEGORY]->text), u"r1");
          EXPECT_NE(g->values[RP_GRAPH_CATEGORY], t->values[RP_GRAPH_CATEGORY]);
          EXPECT_EQ(g->graphCount, 0);
          break;
        }
        case RP_GOB_REPORT: {
          const auto* n = static_cast<RPReportDef*>(o);
          const auto* t = static_cast<const RPReportDef*>(templates[RP_GOB_REPORT]);
          ASSERT_TRUE(n->dataObject && n->arguments);
          EXPECT_EQ(std::u16string(n->dataObject), u"child");
          EXPECT_NE(n->dataObject, t->dataObject);
          ASSERT_EQ(n->arguments->count, 1);
          EXPECT_NE(n->arguments, t->arguments);
          EXPECT_NE(n->arguments->values[0], t->arguments->values[0]);
          break;
        }
        default:
          break;
      }
    }
    EXPECT_NE(d->optionFlags & RP_OPTION_NESTED, 0u);
  }
  // The template's button says something else: so do its clones.
  if (char16_t* failed = rpModifyApply(d->report, u"go.text='Stop'")) {
    ADD_FAILURE() << Ascii(failed);
    kvstg_fee(d->storage, failed);
  }
  std::int32_t buttons = 0;
  for (RPObjectDef* o = d->detail->firstObject; o; o = o->next) {
    if (o->kind != RP_GOB_BUTTON) continue;
    ++buttons;
    const RPAttrValue* text = static_cast<RPButtonDef*>(o)->text;
    ASSERT_TRUE(text && text->text);
    EXPECT_EQ(std::u16string(text->text), u"Stop") << Ascii(o->name);
  }
  EXPECT_EQ(buttons, 5);
  d->report->Destroy();
}

// Group boxes, table blobs, OLE objects and ink pictures of a dynamic
// crosstab's definition stay as they are through every build: one each,
// the same object, even where they lie over the repeating value column.
TEST_P(Pivot, BoxBlobOleAndInkObjectsAreNeitherRemovedNorCloned) {
  const EngineScope engine;
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* generated = MakeDynamic(c);
  ASSERT_NE(generated, nullptr);
  const RPColumnDef* amount = DetailColumn(generated, u"amount");
  ASSERT_TRUE(amount && amount->x && amount->width);
  const std::string x = std::to_string(amount->x->constant.integer);
  const std::string w = std::to_string(amount->width->constant.integer);
  const std::u16string over = u" x=\"" + std::u16string(x.begin(), x.end()) + u"\" y=\"1\" height=\"10\" width=\"" +
                              std::u16string(w.begin(), w.end()) + u"\" ";  // the value column's place
  char16_t* syntax = rpDescribeRequest(generated->report, u"rowpane.syntax");
  ASSERT_NE(syntax, nullptr);
  std::u16string text(syntax);
  kvstg_fee(generated->storage, syntax);
  generated->report->Destroy();
  // The blob objects read their data through a blob column of the table.
  const std::size_t select = text.find(u"retrieve=\"select r1");
  ASSERT_NE(select, std::u16string::npos);
  text.insert(select, u"column=(type=blob name=pic dbname=\"sales.pic\")\r\n");
  text += u"\r\ngroupbox(band=header[3]" + over + u"text=\"A\" name=box)"
          u"\r\ntableblob(band=detail id=4" + over + u"table=\"sales\" keyclause=\"r1 = :r1\" oleclass=\"x\" "
          u"clientname=\"r1\" drawmode=3 name=tb)"
          u"\r\nole(band=detail" + over + u"clientname=\"Chart\" name=o)"
          u"\r\ninkpic(band=detail id=4" + over + u"table=\"sales\" keyclause=\"r1 = :r1\" backimage=\"b\" name=ip)\r\n";
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* d = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(d, nullptr) << Ascii(error) << Ascii(text.c_str());
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_POPUP, 0, 0, 0, 0, nullptr, 0, nullptr, d), nullptr);
  d->dataTable->transaction = block;
  const auto kept = [&] {
    std::map<std::int16_t, std::vector<const RPObjectDef*>> found;  // by kind
    for (const auto& [band, objects] : BandContents(d))
      for (const RPObjectDef* o : objects)
        if (o->kind == RP_GOB_GROUPBOX || o->kind == RP_GOB_TABLEBLOB || o->kind == RP_GOB_OLE ||
            o->kind == RP_GOB_INKPIC)
          found[o->kind].push_back(o);
    return found;
  };
  const auto before = kept();
  ASSERT_EQ(before.size(), 4u);
  for (const auto& [kind, objects] : before) ASSERT_EQ(objects.size(), 1u) << kind;
  const std::map<Key, double> want = Oracle();
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
    EXPECT_EQ(ResultCells(d->dataTable), want);
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_COLUMN).size(), 7u);
    EXPECT_EQ(kept(), before);
    EXPECT_EQ(ObjectNames(d, d->header->next->next, RP_GOB_GROUPBOX), std::vector<std::u16string>{u"box"});
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_TABLEBLOB), std::vector<std::u16string>{u"tb"});
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_OLE), std::vector<std::u16string>{u"o"});
    EXPECT_EQ(ObjectNames(d, d->detail, RP_GOB_INKPIC), std::vector<std::u16string>{u"ip"});
  }
  d->report->Destroy();
}

// The value columns of every group borrow the template's constant values
// (its format here) and own what the build moves (their x): through three
// retrievals, a Modify of the template, a redefinition that replaces the
// template and the report's end, each value is freed once, by its owner.
TEST_P(Pivot, ClonesBorrowTheTemplatesConstantsAndOwnTheirPositions) {
  const EngineScope engine;
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* d = MakeDynamic(c);
  ASSERT_NE(d, nullptr);
  const std::u16string clones[] = {u"amount_1", u"amount_2", u"amount_3", u"amount_4"};
  const auto check = [&](const char* step) {
    SCOPED_TRACE(step);
    const RPColumnDef* t = DetailColumn(static_cast<RPInstance*>(d->crosstabSource), u"amount");
    ASSERT_TRUE(t && t->format && t->x);
    std::set<std::int32_t> xs{t->x->constant.integer};
    for (const std::u16string& name : clones) {
      const RPColumnDef* k = DetailColumn(d, name.c_str());
      ASSERT_TRUE(k && k->format && k->x) << Ascii(name.c_str());
      EXPECT_EQ(k->format, t->format) << Ascii(name.c_str());
      EXPECT_NE(k->x, t->x) << Ascii(name.c_str());
      xs.insert(k->x->constant.integer);
    }
    EXPECT_EQ(xs.size(), 5u);
  };
  for (int run = 0; run < 3; ++run) {
    ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
    check("retrieved");
  }
  // A new format of the template reaches every clone, which frees only
  // what it owned.
  Apply(d, u"amount.format='0.00'");
  for (const std::u16string& name : clones) {
    const RPColumnDef* k = DetailColumn(d, name.c_str());
    ASSERT_TRUE(k && k->format && k->format->text);
    EXPECT_EQ(std::u16string(k->format->text), u"0.00") << Ascii(name.c_str());
  }
  ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
  // The template goes while the clones it lent to are still shown.
  auto* report = dynamic_cast<RPCrosstabReport*>(d->report);
  ASSERT_TRUE(report && report->sourceTable);
  ASSERT_EQ(CrosstabRedefine(d, d->dataTable, report->sourceTable, u"c1, c2", u"sum(amount for crosstab)", u"r1, r2"),
            RP_CROSSTAB_REDEFINED);
  check("redefined");
  d->report->Destroy();
}

// The window of the hidden source may end before the crosstab (the thread's
// windows ending first): the clones take copies of what they borrowed from
// the template, and the crosstab lets the source go, so that neither its
// objects nor its end read the freed source.
TEST_P(Pivot, AHiddenSourceWhoseWindowEndsFirstLeavesItsCrosstab) {
  const EngineScope engine;
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* d = MakeDynamic(c);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(tblRetrieve(d, nullptr), 5) << Ascii(block->message);
  auto* hidden = static_cast<RPInstance*>(d->crosstabSource);
  ASSERT_TRUE(hidden && hidden != d);
  const RPColumnDef* t = DetailColumn(hidden, u"amount");
  ASSERT_TRUE(t && t->format);
  const std::u16string format = t->format->text ? t->format->text : u"";
  const std::u16string clones[] = {u"amount_1", u"amount_2", u"amount_3", u"amount_4"};
  for (const std::u16string& name : clones) {
    const RPColumnDef* k = DetailColumn(d, name.c_str());
    ASSERT_TRUE(k && k->format == t->format) << Ascii(name.c_str());
  }
  kvp::usr::destroy_window(static_cast<kvp::HWND>(hidden->window));
  EXPECT_EQ(d->crosstabSource, nullptr);
  for (const std::u16string& name : clones) {
    const RPColumnDef* k = DetailColumn(d, name.c_str());
    ASSERT_TRUE(k && k->format) << Ascii(name.c_str());
    EXPECT_EQ(std::u16string(k->format->text ? k->format->text : u""), format) << Ascii(name.c_str());
  }
  d->report->Destroy();
}

// The cells of a crosstab of one row item and one column item: (row key,
// column header) to the value, read as the items' texts.
std::map<std::pair<std::string, std::string>, double> KeyedCells(RPInstance* r) {
  std::map<std::pair<std::string, std::string>, double> cells;
  RPDataTable* t = r->dataTable;
  const auto text = [&](std::int32_t row, std::int32_t column) {
    char16_t* item = nullptr;
    std::int32_t length = 0;
    tblGetItemString(r, 0, row, column, &item, 0, 0, &length, nullptr, 0);
    std::string s = item ? Ascii(item) : std::string();
    if (item) kvstg_fee(r->storage, item);
    return s;
  };
  for (std::int32_t row = 1; t->primaryBuffer && row <= t->primaryBuffer->rowCount; ++row) {
    const std::string key = text(row, 1);
    for (std::uint16_t column = 2; column < t->columnCount; ++column) {
      const RPCrosstabHeaders* h = rpCrosstabHeaders(&t->columns[column]);
      const std::string value = text(row, column);
      if (h && h->count == 1 && !value.empty()) cells[{key, Ascii(h->texts[1])}] = std::stod(value);
    }
  }
  return cells;
}

// The lists of a dynamic crosstab changed by Modify, on the crosstab of the
// definitions' fixture over sales rows: its rows and columns exchanged in
// one request give the pivot that Python makes of the same rows; the
// definition it writes compiles to the same lists; a values text that does
// not compile changes nothing.
TEST_P(Pivot, AModifyOfItsListsDefinesTheCrosstabAgain) {
  const EngineScope engine;
  rpInstallCrosstabChanges();
  Sql(u"drop table sales");
  Sql(u"create table sales(region varchar(20), year varchar(4), amount integer)");
  const char* rows[][3] = {{"east", "2003", "10"}, {"east", "2004", "25"}, {"west", "2003", "7"},
                           {"west", "2003", "5"},  {"north", "2004", "40"}, {"east", "2003", "1"}};
  for (const auto& row : rows) {
    const std::string sql =
        std::string("insert into sales values('") + row[0] + "', '" + row[1] + "', " + row[2] + ")";
    Sql(std::u16string(sql.begin(), sql.end()));
  }
  // The pivot of the table's rows as Python sums them, by the two keys.
  const auto pivot = [&](int rowKey, int columnKey) {
    std::map<std::pair<std::string, std::string>, double> out;
    for (const auto& p : Python("import sqlite3,sys\n"
                                "cells={}\n"
                                "for r in sqlite3.connect(sys.argv[1]).execute('select region, year, amount from sales'):\n"
                                "  k=(r[int(sys.argv[2])],r[int(sys.argv[3])])\n"
                                "  cells[k]=cells.get(k,0)+r[2]\n"
                                "for k,v in cells.items(): print(k[0]+'\\t'+k[1]+'\\t'+str(v))\n",
                                std::to_string(rowKey) + " " + std::to_string(columnKey)))
      if (p.size() == 3) out[{p[0], p[1]}] = std::stod(p[2]);
    return out;
  };
  std::ifstream in(std::string(KV_FIXTURES) + "/crosstab.krs");
  ASSERT_TRUE(in) << KV_FIXTURES;
  const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Compiled c(std::u16string(fixture.begin(), fixture.end()));
  RPInstance* d = MakeDynamic(c);
  ASSERT_NE(d, nullptr);
  ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
  ASSERT_EQ(KeyedCells(d), pivot(0, 1));
  const auto describe = [&](const char16_t* request) {
    char16_t* answer = rpDescribeRequest(d->report, request);
    std::string text = answer ? Ascii(answer) : "(none)";
    if (answer) kvstg_fee(d->storage, answer);
    return text;
  };

  Apply(d, u"rowpane.crosstab.columns='region' rowpane.crosstab.rows='year'");
  EXPECT_EQ(KeyedCells(d), pivot(1, 0));
  EXPECT_EQ(describe(u"rowpane.crosstab.columns"), "region");
  EXPECT_EQ(describe(u"rowpane.crosstab.rows"), "year");
  // The next retrieval makes the same crosstab.
  ASSERT_GT(tblRetrieve(d, nullptr), 0) << Ascii(block->message);
  EXPECT_EQ(KeyedCells(d), pivot(1, 0));
  // What the report writes compiles to the same lists.
  char16_t* syntax = rpDescribeRequest(d->report, u"rowpane.syntax");
  ASSERT_NE(syntax, nullptr);
  Compiled again{std::u16string(syntax)};
  kvstg_fee(d->storage, syntax);
  ASSERT_TRUE(again) << Ascii(again.error);
  RPCrosstabDef* written = CrosstabFindObject(again.r);
  RPCrosstabDef* x = CrosstabFindObject(d);
  ASSERT_TRUE(written && x);
  for (auto list : {&RPCrosstabDef::columns, &RPCrosstabDef::rows, &RPCrosstabDef::values})
    EXPECT_EQ(Ascii((written->*list)->text), Ascii((x->*list)->text));

  // A values text that does not compile: the request fails and the
  // crosstab stays as it is.
  const std::string columns = Ascii(x->columns->text), rowsText = Ascii(x->rows->text),
                    values = Ascii(x->values->text);
  const std::uint8_t dynamic = x->dynamic;
  char16_t* failed = rpModifyApply(d->report, u"rowpane.crosstab.values='sum(nosuch for crosstab)'");
  ASSERT_NE(failed, nullptr);
  kvstg_fee(d->storage, failed);
  x = CrosstabFindObject(d);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(Ascii(x->columns->text), columns);
  EXPECT_EQ(Ascii(x->rows->text), rowsText);
  EXPECT_EQ(Ascii(x->values->text), values);
  EXPECT_EQ(x->dynamic, dynamic);
  EXPECT_EQ(KeyedCells(d), pivot(1, 0));
  d->report->Destroy();
}

// The application's crosstab (a header text and a computed field, no
// column objects) retrieved as the application retrieves it, over its sales
// rows: the table, Describe and the layout are the built crosstab's, a row
// column and two value columns per product, each value column shown by a
// column object and the cells equal to Python's pivot; a second retrieval
// builds the same.
TEST_P(Pivot, ADefinitionWithoutColumnObjectsShowsItsBuiltTable) {
  const EngineScope engine;
  Sql(u"drop table sales");
  Sql(u"create table sales(id integer primary key, region varchar(20), product varchar(40), qty integer,"
      u" price numeric(9,2))");
  const char* rows[] = {"1,'North','Widget',3,12.50", "2,'South','Gadget',5,7.25",  "3,'East','Widget',2,12.50",
                        "4,'North','Gizmo',0,99.00",  "5,'West','Gadget',4,7.25",   "6,'South','Widget',1,12.50",
                        "7,'East','Gizmo',6,3.10",    "8,'North','Gadget',7,7.25",  "9,'West','Widget',0,12.50",
                        "10,'South','Gizmo',2,3.10",  "11,'East','Gadget',3,7.25",  "12,'West','Gizmo',9,3.10",
                        "13,'North','Sprocket',2,12.40"};
  for (const char* row : rows) {
    const std::string sql = std::string("insert into sales values(") + row + ")";
    Sql(std::u16string(sql.begin(), sql.end()));
  }
  // (region, product) to the sum of the quantities, as Python adds them up.
  std::map<std::pair<std::string, std::string>, double> want;
  for (const auto& p : Python("import sqlite3,sys\n"
                              "cells={}\n"
                              "for r in sqlite3.connect(sys.argv[1]).execute('select region, product, qty from sales'):\n"
                              "  cells[(r[0],r[1])]=cells.get((r[0],r[1]),0)+r[2]\n"
                              "for k,v in cells.items(): print(k[0]+'\\t'+k[1]+'\\t'+str(v))\n"))
    if (p.size() == 3) want[{p[0], p[1]}] = std::stod(p[2]);
  ASSERT_EQ(want.size(), 13u);
  std::ifstream in(std::string(KV_FIXTURES) + "/../../apps/crosstab.krs");
  ASSERT_TRUE(in) << KV_FIXTURES;
  const std::string fixture((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Compiled c(std::u16string(fixture.begin(), fixture.end()));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  const auto describe = [&](const char16_t* request) {
    char16_t* answer = rpDescribeRequest(c->report, request);
    std::string text = answer ? Ascii(answer) : "(none)";
    if (answer) kvstg_fee(c->storage, answer);
    return text;
  };
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(tblRetrieve(c.r, nullptr), 4) << Ascii(block->message);
    const RPDataTable* t = c->dataTable;
    ASSERT_EQ(t->columnCount, 1 + 1 + 2 * 4);
    // The sums of the quantities by region and product (the first value
    // column of each product).
    std::map<std::pair<std::string, std::string>, double> quantities;
    for (std::int32_t row = 1; row <= t->primaryBuffer->rowCount; ++row) {
      for (std::uint16_t column = 2; column < t->columnCount; column += 2) {
        const RPCrosstabHeaders* h = rpCrosstabHeaders(&t->columns[column]);
        ASSERT_TRUE(h && h->count == 1);
        char16_t* region = nullptr;
        char16_t* cell = nullptr;
        std::int32_t length = 0;
        tblGetItemString(c.r, 0, row, 1, &region, 0, 0, &length, nullptr, 0);
        tblGetItemString(c.r, 0, row, column, &cell, 0, 0, &length, nullptr, 0);
        if (cell && *cell) quantities[{Ascii(region), Ascii(h->texts[1])}] = std::stod(Ascii(cell));
        if (region) kvstg_fee(c->storage, region);
        if (cell) kvstg_fee(c->storage, cell);
      }
    }
    EXPECT_EQ(quantities, want);
    // Describe answers of the built table, and every value column has its
    // column object in the detail band.
    EXPECT_EQ(describe(u"rowpane.column.count"), "9");
    std::vector<std::string> names;
    std::string columns;
    for (std::uint16_t n = 1; n < t->columnCount; ++n) {
      names.push_back(Ascii(t->columns[n].name));
      columns += (n > 1 ? "\t" : "") + names.back();
      EXPECT_NE(t->columns[n].object, nullptr) << names.back();
    }
    EXPECT_EQ(describe(u"rowpane.table.columns"), columns);
    const std::string objects = describe(u"rowpane.objects");
    for (const std::string& name : names) {
      const std::u16string wide(name.begin(), name.end());
      EXPECT_NE(DetailColumn(c.r, wide.c_str()), nullptr) << name << " in " << objects;
    }
  }
}

// A static crosstab switched to its dynamic form keeps its cells; the
// switch is refused once it is dynamic.
TEST_P(Pivot, AStaticCrosstabTurnsDynamic) {
  const EngineScope engine;
  rpInstallCrosstabChanges();
  Compiled c(SalesReport(u"values = \"sum(amount for crosstab)\""));
  RPInstance* n = MakeStatic(c);
  ASSERT_NE(n, nullptr);
  ASSERT_GT(tblRetrieve(n, nullptr), 0) << Ascii(block->message);
  const std::map<Key, double> want = Oracle();
  ASSERT_EQ(ResultCells(n->dataTable), want);
  ASSERT_NE(CrosstabFindObject(n), nullptr);
  EXPECT_EQ(CrosstabFindObject(n)->dynamic, 0);
  Apply(n, u"rowpane.crosstab.dynamic=yes");
  ASSERT_NE(CrosstabFindObject(n), nullptr);
  EXPECT_EQ(CrosstabFindObject(n)->dynamic, 1);
  EXPECT_NE(n->crosstabSource, nullptr);
  EXPECT_EQ(ResultCells(n->dataTable), want);
  char16_t* failed = rpModifyApply(n->report, u"rowpane.crosstab.dynamic=yes");
  EXPECT_NE(failed, nullptr);
  if (failed) kvstg_fee(n->storage, failed);
  ASSERT_GT(tblRetrieve(n, nullptr), 0) << Ascii(block->message);
  EXPECT_EQ(ResultCells(n->dataTable), want);
  n->report->Destroy();
}

INSTANTIATE_TEST_SUITE_P(Databases, Pivot, ::testing::Values(kDbModes[1]),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
