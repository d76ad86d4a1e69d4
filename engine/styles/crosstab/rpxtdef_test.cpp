#include "engine/styles/crosstab/rpxtdef.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/retrieve/rpfetch.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/styles/crosstab/rpxtclass.h"
#include "engine/styles/crosstab/rpxtobjname.h"
#include "engine/styles/crosstab/rpxtrebuild.h"
#include "engine/styles/crosstab/rpxtsource.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "platform/file/scratch_drive.h"

namespace {

kvp::HDC no_dc() { return nullptr; }

// A compiled crosstab report over dept, year, quarter and amount, with rows
// put into its primary buffer.
class CrosstabDefinition : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    previousDC = rpSynSetScreenDC(no_dc);
  }
  void TearDown() override {
    rpSynSetScreenDC(previousDC);
    CompileTest::TearDown();
  }
  static std::u16string Report(const std::u16string& columns, const std::u16string& rows,
                               const std::u16string& values, const std::u16string& sourceNames) {
    return Def(u"rowpane(units=0 processing=4)\n"
               u"table(column=(type=char(10) name=dept dbname=\"dept\") column=(type=number name=year dbname=\"year\")"
               u" column=(type=char(4) name=q dbname=\"q\") column=(type=number name=amount dbname=\"amount\")"
               u" retrieve=\"select dept, year, q, amount from sales\")\n"
               u"crosstab(crosstabonly = yes band = foreground columns = \"" + columns + u"\" rows = \"" + rows +
               u"\" values = \"" + values + u"\" sourcenames = \"" + sourceNames + u"\")");
  }
  static void AddRow(RPInstance* r, const char16_t* dept, double year, const char16_t* q, double amount) {
    RPDataBuffer* b = r->dataTable->primaryBuffer;
    const std::int32_t row = b->rowCount;
    auto text = [&](const char16_t* s) {
      const std::size_t n = std::char_traits<char16_t>::length(s) + 1;
      auto* t = static_cast<char16_t*>(kvstg_alc(r->storage, static_cast<std::uint32_t>(n * 2), nullptr));
      std::memcpy(t, s, n * 2);
      return t;
    };
    auto number = [&](double v) {
      auto* d = static_cast<double*>(kvstg_alc(r->storage, sizeof(double), nullptr));
      *d = v;
      return d;
    };
    b->PutItem(row, 1, text(dept));
    b->PutItem(row, 2, number(year));
    b->PutItem(row, 3, text(q));
    b->PutItem(row, 4, number(amount));
  }
  static std::string A(const std::u16string& s) { return Ascii(s); }
  static std::string A(const char16_t* s) { return Ascii(s ? s : u""); }

  struct Generated {
    std::string text;
    std::u16string wide;
    std::string error;
    CrosstabGeneration generation;
  };
  Generated Generate(RPInstance* r, CrosstabBuild* b) {
    Generated g;
    char16_t error[256];
    char16_t* text = CrosstabGenerateSyntax(r, b, &g.generation, error);
    g.error = A(error);
    if (text) {
      g.wide = text;
      g.text = A(text);
      kvstg_fee(r->storage, text);
    }
    return g;
  }

  FakeInstanceServices services;
  RPSynScreenDC previousDC = nullptr;
  roundtrip::TableWriterOverride tableWriter;
};

// A generated report's crosstab lists name the source's columns, which its
// own table lacks: they keep their texts.
void ExpectCompiles(const std::u16string& generated) {
  Compiled c(roundtrip::DropStatements(generated, roundtrip::DefaultSkipList()));
  EXPECT_TRUE(c) << Ascii(c.error) << "\n" << Ascii(generated);
}

// A dynamic crosstab's group sorts are kept as read, never parsed: each
// writes its text alone, so that the report's syntax reads back as written.
TEST_F(CrosstabDefinition, ADynamicReportsGroupSortReadsBackAsWritten) {
  const std::u16string table =
      u"table(column=(type=char(20) name=region dbname=\"sales.region\") "
      u"column=(type=char(4) name=year dbname=\"sales.year\") "
      u"column=(type=decimal(2) name=amount dbname=\"sales.amount\") "
      u"retrieve=\"SELECT region, year, amount FROM sales\")\n";
  roundtrip::KeepTable(table);
  Compiled c(Def(u"rowpane(processing=4 crosstab.dynamic=yes)\ndetail(height=68)\n" + table +
                 u"crosstab(band=foreground crosstabonly=yes columns=\"year\" rows=\"region\" "
                 u"values=\"sum(amount for crosstab)\")\n"
                 u"group(level=1 by=(1) sort=\"region A, amount D\")\n"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::u16string written = roundtrip::Write(c.r);
  EXPECT_NE(written.find(u"sort=\"region A, amount D\" "), std::u16string::npos) << Ascii(written);
  Compiled again(written);
  ASSERT_TRUE(again) << Ascii(again.error) << "\n" << Ascii(written);
  EXPECT_EQ(Ascii(roundtrip::Write(again.r)), Ascii(written));
}

TEST_F(CrosstabDefinition, StaticReportOfSumsAndCounts) {
  Compiled c(Report(u"year, q", u"dept, string(year) + q, dept", u"sum(amount for crosstab), count(amount for crosstab)",
                    u"dept, year, q, amount"));
  ASSERT_TRUE(c) << A(c.error);
  AddRow(c.r, u"b", 2000, u"Q2", 5);
  AddRow(c.r, u"a", 1999, u"Q1", 1);
  AddRow(c.r, u"a", 1999, u"Q2", 2);
  RPRow* first = c->dataTable->primaryBuffer->rows[0];
  CrosstabBuild* b = CrosstabDefineStatic(c.r);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(c->dataTable->primaryBuffer->rows[0], first);  // the source keeps its order
  // row columns: a plain name, an expression, and a name given twice
  EXPECT_EQ(A(b->columns[0]->name), "dept");
  EXPECT_EQ(A(b->columns[1]->name), "row_column");
  EXPECT_EQ(A(b->columns[2]->name), "dept");
  EXPECT_EQ(b->columns[2]->occurrence, 1);
  EXPECT_EQ(b->columnCount, 3 + 3 * 2);
  EXPECT_EQ(b->aggregateValueCount, 2);

  const Generated g = Generate(c.r, b);
  ASSERT_FALSE(g.text.empty()) << g.error;
  // formats: dept from dept, string(year) + q from q (year is a number), the
  // sum from amount, the count from none
  EXPECT_EQ(b->columns[0]->sourceColumn, 1);
  EXPECT_EQ(b->columns[1]->sourceColumn, 3);
  EXPECT_EQ(b->columns[3]->sourceColumn, 4);
  EXPECT_EQ(b->columns[4]->sourceColumn, 0);
  EXPECT_NE(g.generation.style.find(u"computations = \"sum\" \"count\" )"), std::u16string::npos) << A(g.generation.style);
  EXPECT_NE(g.generation.style.find(u" style(type=crosstab headers = 4) rowpane(crosstab.dynamic = no units=0)"),
            std::u16string::npos)
      << A(g.generation.style);
  EXPECT_NE(g.generation.style.find(u"sourcenames = \"dept, year, q, amount\""), std::u16string::npos);
  for (const char* part : {"name=grand_sum_amount ", "name=grand_count_amount ", "crosstabsum(1)", "crosstabsum(2)",
                           "crosstabsum(1, 1, ~\"1999~\")", "crosstabsum(2, 1, ~\"1999~\")"}) {
    EXPECT_NE(g.text.find(part), std::string::npos) << part << "\n" << g.text;
  }
  ExpectCompiles(g.wide);
  // The generated report keeps the lists, which name its source's columns.
  Compiled generated(roundtrip::DropStatements(g.wide, roundtrip::DefaultSkipList()));
  ASSERT_TRUE(generated) << A(generated.error);
  RPCrosstabDef* x = CrosstabFindObject(generated.r);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(A(x->columns->text), "year, q");
  EXPECT_EQ(A(x->values->text), "sum(amount for crosstab), count(amount for crosstab)");
  CrosstabBuildEnd(b);
}

TEST_F(CrosstabDefinition, OneValueAndTheDynamicTemplate) {
  Compiled c(Report(u"year", u"dept", u"sum(amount for crosstab)", u""));
  ASSERT_TRUE(c) << A(c.error);
  AddRow(c.r, u"a", 1999, u"Q1", 1);
  CrosstabBuild* b = CrosstabDefineStatic(c.r);
  ASSERT_NE(b, nullptr);
  Generated g = Generate(c.r, b);
  ASSERT_FALSE(g.text.empty()) << g.error;
  EXPECT_NE(g.generation.style.find(u"headers = 2)"), std::u16string::npos) << A(g.generation.style);
  EXPECT_NE(g.text.find("text=\"Grand Total \""), std::string::npos) << g.text;
  EXPECT_NE(g.text.find("text=\"1999\""), std::string::npos) << g.text;  // the one value is headed by its group
  ExpectCompiles(g.wide);
  CrosstabBuildEnd(b);

  // No rows are needed: the template group is headed by "@" names.
  Compiled d(Report(u"year, q", u"dept", u"sum(amount for crosstab)", u""));
  ASSERT_TRUE(d) << A(d.error);
  EXPECT_EQ(CrosstabDefineStatic(d.r), nullptr);
  b = CrosstabDefineDynamic(d.r);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->columnCount, 2);
  EXPECT_EQ(A(b->columns[1]->name), "@q");
  EXPECT_EQ(A(b->columns[1]->headers[0].value), "@year");
  EXPECT_EQ(b->columns[1]->levelEnds, 1);
  EXPECT_EQ(b->aggregateColumnCount, 1);
  g = Generate(d.r, b);
  ASSERT_FALSE(g.text.empty()) << g.error;
  EXPECT_NE(g.generation.style.find(u"crosstab.dynamic = yes"), std::u16string::npos);
  EXPECT_NE(g.text.find("crosstabsum(1, 1, ~\"@year~\")"), std::string::npos) << g.text;
  CrosstabBuildEnd(b);
}

TEST_F(CrosstabDefinition, ChangeModelsMatchItemsByText) {
  Compiled c(Report(u"year, q", u"dept", u"sum(amount for crosstab)", u""));
  ASSERT_TRUE(c) << A(c.error);
  RPDataTable* own = c->dataTable;
  auto sources = [&]() {
    std::vector<int> out;
    for (int k = 1; k <= 3; ++k) out.push_back(own->columns[k].word16);
    for (int k = 1; k <= 3; ++k) own->columns[k].word16 = 0;
    return out;
  };
  // two column items swapped: both matched at exchanged positions
  CrosstabChangeModel* m = rpCrosstabBuildModel(c.r, u"q, year", u"dept", u"sum(amount for crosstab)", own, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(c->dataTable, own);
  EXPECT_EQ(m->columnsChanged, 1);
  EXPECT_EQ(m->rowsChanged + m->valuesChanged, 0);
  EXPECT_EQ(m->oldRowCount + m->oldColumnCount * 10 + m->oldValueCount * 100, 1 + 20 + 100);
  ASSERT_NE(m->columnMap, nullptr);
  EXPECT_EQ(m->columnMap[0].matched + m->columnMap[1].matched, 2);
  EXPECT_EQ(m->columnMap[0].oldPosition, 1);
  EXPECT_EQ(m->columnMap[1].oldPosition, 0);
  EXPECT_EQ(sources(), (std::vector<int>{1, 2, 0}));
  CrosstabFreeChangeModel(c.r, m);

  // every row and value item replaced: nothing is carried over, although
  // the column items match
  m = rpCrosstabBuildModel(c.r, u"year, q", u"q", u"count(dept for crosstab)", own, nullptr);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->oldRowCount + m->oldColumnCount + m->oldValueCount, 0);
  EXPECT_EQ(m->columnsChanged + m->rowsChanged + m->valuesChanged, 0);
  EXPECT_EQ(m->columnMap, nullptr);
  EXPECT_NE(m->newValues, nullptr);
  EXPECT_EQ(sources(), (std::vector<int>{0, 0, 0}));
  CrosstabFreeChangeModel(c.r, m);

  // a value added after, or before, the current one: its first-group column
  // gets the new row count plus its new position
  const struct {
    const char16_t* values;
    int source;
  } added[] = {{u"sum(amount for crosstab), count(amount for crosstab)", 2},
               {u"count(amount for crosstab), sum(amount for crosstab)", 3}};
  for (const auto& a : added) {
    m = rpCrosstabBuildModel(c.r, u"year, q", u"dept", a.values, own, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->valuesChanged, 1);
    EXPECT_EQ(m->columnsChanged + m->rowsChanged, 0);
    EXPECT_EQ(sources(), (std::vector<int>{1, a.source, 0}));
    CrosstabFreeChangeModel(c.r, m);
  }
  // a missing list: no model, the instance keeps its table
  EXPECT_EQ(rpCrosstabBuildModel(c.r, u"", u"dept", u"amount", own, nullptr), nullptr);
  EXPECT_EQ(c->dataTable, own);
}

TEST_F(CrosstabDefinition, SourceNames) {
  struct Case {
    const char16_t* names;
    std::vector<std::string> want;  // empty: none
  } cases[] = {
      {u"a, b", {"a", "b"}},   {u"Dept,Year", {"Dept", "Year"}}, {u"a,,b", {}},    {u"a, column", {}},
      {u"a b", {}},            {u"a, A", {}},                    {u"1a", {}},      {u"x$_1", {"x$_1"}},
  };
  for (const Case& k : cases) {
    Compiled c(Report(u"year", u"dept", u"amount", k.names));
    ASSERT_TRUE(c) << A(c.error);
    shlist* list = CrosstabParseSourceNames(c.r);
    std::vector<std::string> got;
    for (void* e = list ? shlist_get_first(list) : nullptr; e; e = shlist_get_next(list)) {
      got.push_back(A(static_cast<const char16_t*>(e)));
    }
    EXPECT_EQ(got, k.want) << A(k.names);
    rpDeleteCrosstabSourceList(c.r, list);
  }
}

}  // namespace

namespace {

TEST(CrosstabArguments, ReferencesGoBackInOrderAndExtraMarkersFail) {
  RPBindVariable entries[2] = {{const_cast<char16_t*>(u":a"), nullptr, 0}, {const_cast<char16_t*>(u":b"), nullptr, 1}};
  RPBindVariableList list{2, entries};
  RPDataTable t{};
  std::u16string out;
  // no list: the text as it stands
  EXPECT_TRUE(CrosstabInsertArgumentReferences(u"select 1", &t, &out));
  EXPECT_EQ(out, u"select 1");
  t.bindVariables = &list;
  EXPECT_TRUE(CrosstabInsertArgumentReferences(u"x = \x01 and y = \x01", &t, &out));
  EXPECT_EQ(out, u"x = :a and y = :b");
  EXPECT_FALSE(CrosstabInsertArgumentReferences(u"\x01\x01\x01", &t, &out));
  EXPECT_TRUE(out.empty());
}

// Every crosstab report gets the crosstab class, and what the crosstab
// functions of the expression engine ask reaches its hooks.
TEST_F(CrosstabDefinition, CrosstabReportsAnswerTheStyleHooks) {
  Compiled c(Report(u"year", u"dept", u"sum(amount for crosstab)", u""));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_NE(dynamic_cast<RPCrosstabReport*>(c->report), nullptr);
  RPColumnInfo& amount = c->dataTable->columns[4];
  amount.word16 = 1;
  char16_t year[] = u"1999";
  char16_t* slots[] = {nullptr, year};
  RPCrosstabHeaders headers{1, slots};
  amount.crosstabList = &headers;
  // the engine's own services, not the fixture's fake
  RPInstanceServices* const fake = rpSetInstanceServices(nullptr);
  RPInstanceServices& services = rpInstanceServices();
  EXPECT_TRUE(services.MatchColumn(c.r, 4, 1));
  EXPECT_FALSE(services.MatchColumn(c.r, 4, 2));
  EXPECT_FALSE(services.MatchColumn(c.r, 0, 1));
  EXPECT_FALSE(services.MatchColumn(c.r, 9, 1));  // past the last column
  EXPECT_TRUE(services.MatchColumnHeader(c.r, 4, 1, 1, u"1999"));
  EXPECT_FALSE(services.MatchColumnHeader(c.r, 4, 1, 1, u"2000"));
  amount.crosstabList = nullptr;
  amount.word16 = 0;

  char16_t* total = c->report->ExpandValueName(u"1999", u"Total @year sales");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(std::u16string(total), u"Total 1999 sales");
  kvstg_fee(c->storage, total);
  const char16_t* plain = u"Total";
  EXPECT_EQ(c->report->ExpandValueName(u"1999", plain), plain);
  // Without a transaction there is no source to fetch.
  EXPECT_EQ(c->report->RetrieveSource(), nullptr);

  // Other styles keep the plain report object, which matches nothing.
  Compiled plainReport(Def(u"table(column=(type=number name=a dbname=\"a\"))"));
  ASSERT_TRUE(plainReport);
  EXPECT_EQ(dynamic_cast<RPCrosstabReport*>(plainReport->report), nullptr);
  plainReport->dataTable->columns[1].word16 = 1;
  EXPECT_FALSE(services.MatchColumn(plainReport.r, 1, 1));
  rpSetInstanceServices(fake);
}

}  // namespace

namespace {

TEST_F(CrosstabDefinition, GeneratedObjectsGetFreeNames) {
  // The report holds total and total_2; its template (the hidden source
  // instance) holds price.
  const std::u16string texts =
      u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"a\" name=total)\n"
      u"text(band=header x=\"60\" y=\"1\" height=\"10\" width=\"50\" text=\"b\" name=total_2)\n";
  std::u16string report = Report(u"year", u"dept", u"sum(amount for crosstab)", u"");
  report.insert(report.find(u"crosstab("), texts);
  Compiled c(report);
  ASSERT_TRUE(c) << A(c.error);
  std::u16string templ = Report(u"year", u"dept", u"sum(amount for crosstab)", u"");
  templ.insert(templ.find(u"crosstab("),
               u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"a\" name=price)\n");
  Compiled source(templ);
  ASSERT_TRUE(source) << A(source.error);
  source.r->report->RebuildNameHashes();
  c.r->crosstabSource = source.r;
  const std::u16string base45(45, u'x');
  struct Case {
    const char16_t* base;
    std::uint32_t occurrence;
    std::u16string name;
  } cases[] = {
      {u"total", 2, u"total_3"},                      // total and total_2 are taken
      {u"Fresh", 2, u"fresh"},                        // a free name is kept as it is
      {base45.c_str(), 1, std::u16string(34, u'x') + u"_1"},  // longer than 40: cut to 34
      {nullptr, 1, u"obj_1"},
      {u"price", 1, u"price_1"},                      // the template's names count too
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(A(k.name));
    EXPECT_EQ(CrosstabUniqueObjectName(c.r, nullptr, k.occurrence, k.base), k.name);
  }
  // An object takes the name and enters the report's name table: the next
  // one with the same base goes on counting.
  auto* clone = static_cast<RPObjectDef*>(kvstg_alc(c.r->storage, sizeof(RPObjectDef), c.r->pool));
  ASSERT_NE(clone, nullptr);
  std::memset(clone, 0, sizeof *clone);
  clone->kind = 7;
  EXPECT_EQ(CrosstabUniqueObjectName(c.r, clone, 2, u"total"), u"total_3");
  EXPECT_EQ(A(clone->name), "total_3");
  EXPECT_EQ(CrosstabUniqueObjectName(c.r, nullptr, 2, u"total"), u"total_4");
  c.r->crosstabSource = nullptr;

  // The generated column of a group: the template's name and the group, or
  // "column_<n>_<g>" past 390 characters.
  EXPECT_EQ(CrosstabGroupColumnName(u"amount", 3, 1), u"amount_1");
  EXPECT_EQ(CrosstabGroupColumnName(std::u16string(388, u'a').c_str(), 3, 1), std::u16string(388, u'a') + u"_1");
  EXPECT_EQ(CrosstabGroupColumnName(std::u16string(390, u'a').c_str(), 7, 2), u"column_7_2");
}

}  // namespace

namespace {

// Lists nested reports of the rows of master reports, as a composite
// report's storage services do.
class NestedRows : public RPReportStoreServices {
 public:
  struct Entry {
    RPInstance* master;
    std::int32_t row;
    Nested holder;
  };
  std::vector<Entry> entries;
  std::int32_t NestedReports(RPInstance* r, std::int32_t buffer, std::int32_t row, Nested* out,
                             std::int32_t max) override {
    std::int32_t n = 0;
    for (const Entry& e : entries)
      if (e.master == r && buffer == RP_BUFFER_PRIMARY && e.row == row && n < max) out[n++] = e.holder;
    return n;
  }
};

// The rows of an entry of the storage file read back into the report.
std::int32_t RowsOfEntry(RPInstance* into, const char16_t* file, const char16_t* entry) {
  RPZQRFile* reader = nullptr;
  if (kvp::FAILED(rpReadDataInfo(file, entry, &reader)) || !reader) return -2;
  const std::int16_t rc = rpLoadDataEntry(reader, into, file, entry);
  reader->Release();
  return rc == 0 ? into->dataTable->primaryBuffer->rowCount : -100 + rc;
}

TEST_F(CrosstabDefinition, ResultTablesAreInstalledAndSourcesKept) {
  kvp::testing::ScratchDrive drive;
  kvp::file::set_temp_path(u"C:\\");
  NestedRows services;
  RPReportStoreServices* previous = rpSetReportStoreServices(&services);
  const std::u16string def = Report(u"year", u"dept", u"sum(amount for crosstab)", u"");
  Compiled c(def), d(def), master(def), reader(def);
  ASSERT_TRUE(c && d && master && reader) << A(c.error);
  auto* report = dynamic_cast<RPCrosstabReport*>(c.r->report);
  ASSERT_NE(report, nullptr);
  AddRow(c.r, u"a", 1999, u"Q1", 1);
  AddRow(c.r, u"b", 2000, u"Q2", 2);
  RPDataTable* source = c.r->dataTable;
  source->flags |= 1u << 28;
  auto result_table = [&](RPInstance* r) {
    RPDataTable* t = tblCreateResultTable(r, nullptr, 1);
    EXPECT_TRUE(t && rpCreateTableBuffers(r, t));
    return t;
  };

  // The source table is kept aside, its rows saved under "data" and released.
  RPDataTable* result = result_table(c.r);
  source->currentColumn = 2;
  report->InstallResultTable(result, 0);
  EXPECT_EQ(c.r->dataTable, result);
  EXPECT_EQ(report->sourceTable, source);
  EXPECT_EQ(source->currentColumn, -1);
  EXPECT_EQ(source->primaryBuffer->rowCount, 0);
  EXPECT_EQ(source->flags & (1u << 28), 0u);
  ASSERT_NE(report->storageName, nullptr);
  EXPECT_EQ(report->savedEntry, u"data");
  EXPECT_EQ(RowsOfEntry(reader.r, report->storageName, u"data"), 2);
  EXPECT_EQ(report->crosstabFlags & RP_CROSSTAB_RECALCULATED, 0u);  // the first calculation

  // A later calculation with a hidden source instance marks the shared
  // expressions of the last build.
  c.r->dataTable = source;
  AddRow(c.r, u"c", 2001, u"Q3", 3);
  c.r->crosstabSource = d.r;
  report->InstallResultTable(result, 0);
  EXPECT_NE(report->crosstabFlags & RP_CROSSTAB_RECALCULATED, 0u);
  c.r->dataTable = source;
  c.r->crosstabSource = nullptr;
  report->InstallResultTable(result, 0);
  EXPECT_EQ(report->crosstabFlags & RP_CROSSTAB_RECALCULATED, 0u);
  EXPECT_EQ(c.r->dataTable, result);

  // Two crosstabs nested in one master row keep their rows apart.
  auto* other = dynamic_cast<RPCrosstabReport*>(d.r->report);
  ASSERT_NE(other, nullptr);
  AddRow(d.r, u"x", 1999, u"Q1", 1);
  AddRow(master.r, u"m", 1999, u"Q1", 1);
  AddRow(master.r, u"n", 1999, u"Q1", 1);
  c.r->outerInstance = d.r->outerInstance = master.r;
  services.entries = {{master.r, 1, {2, c.r, u"child", nullptr, false, nullptr, 0}},
                      {master.r, 1, {3, d.r, nullptr, u"1.2", false, nullptr, 0}}};
  c.r->dataTable = source;
  AddRow(c.r, u"z", 2000, u"Q1", 1);
  report->InstallResultTable(result, 0);
  other->InstallResultTable(result_table(d.r), 0);
  EXPECT_EQ(report->savedEntry, u"crossnest_2_2_child");
  EXPECT_EQ(other->savedEntry, u"crossnest_2_3_1.2");
  EXPECT_EQ(RowsOfEntry(reader.r, report->storageName, u"crossnest_2_2_child"), 1);
  EXPECT_EQ(RowsOfEntry(reader.r, other->storageName, u"crossnest_2_3_1.2"), 1);
  c.r->outerInstance = d.r->outerInstance = nullptr;

  // Discarding frees the current table entirely and installs the given one.
  RPDataTable* next = result_table(c.r);
  report->InstallResultTable(next, 1);
  EXPECT_EQ(c.r->dataTable, next);
  report->FreeTable();
  EXPECT_EQ(c.r->dataTable, nullptr);
  c.r->dataTable = source;  // the kept source table, as the fixture's own

  rpSetReportStoreServices(previous);
  kvp::file::set_temp_path(std::nullopt);
}

}  // namespace
