#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/roundtrip_fixture.h"
#include "base/dbi/dbi.h"
#include "engine/styles/rptree.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/shown_fixture.h"
#include "engine/definition/info/rpinforecords.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "engine/styles/syntaxgen/richtext_fixture.h"

namespace {

kvp::HDC no_dc() { return nullptr; }

struct Column {
  std::u16string db;
  std::uint8_t type = 1;
  std::int32_t length = 10;
  const char16_t* header = nullptr;
  std::int16_t decimals = 0;
  const char16_t* compute = nullptr;
  std::int32_t key = 0;
};

// A description in one block, as callers build it.
struct Desc {
  std::vector<unsigned char> block;
  explicit Desc(const std::vector<Column>& columns) {
    const std::size_t n = columns.empty() ? 1 : columns.size();
    block.assign(sizeof(RPSyntaxDesc) + (n - 1) * sizeof(RPSyntaxDescColumn), 0);
    RPSyntaxDesc* d = get();
    d->columnCount = static_cast<std::int16_t>(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
      RPSyntaxDescColumn& c = d->columns[i];
      std::copy(columns[i].db.begin(), columns[i].db.end(), c.dbName);
      std::copy(columns[i].db.begin(), columns[i].db.end(), c.dbAlias);
      c.type = columns[i].type;
      c.length = columns[i].length;
      c.header = columns[i].header;
      c.decimals = columns[i].decimals;
      c.compute = columns[i].compute;
      c.key = columns[i].key;
    }
  }
  RPSyntaxDesc* get() { return reinterpret_cast<RPSyntaxDesc*>(block.data()); }
};

struct Result {
  std::u16string text;
  std::u16string error;
  bool ok = false;
};

class SyntaxGen : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    // Tree reports are generated too; their statement is the tree style's.
    rpInstallTreeStyle();
    previous = rpSynSetScreenDC(no_dc);
    storage = kvstg_begin(0);
  }
  void TearDown() override {
    kvstg_end(storage);
    rpSynSetScreenDC(previous);
    CompileTest::TearDown();
  }
  Result Generate(const std::vector<Column>& columns, const char16_t* options,
                  const char16_t* retrieve = u"SELECT a FROM t", const RPSyntaxArgList* args = nullptr) {
    Desc d(columns);
    char16_t error[256];
    error[0] = u'#';
    char16_t* text = rpSyntaxFromDesc(storage, nullptr, d.get(), retrieve, args, options, error);
    Result r;
    r.error = error;
    if (text) {
      r.ok = true;
      r.text = text;
      kvstg_fee(storage, text);
    }
    return r;
  }

  RPSynScreenDC previous = nullptr;
  kvstg_context* storage = nullptr;
  roundtrip::TableWriterOverride tableWriter;
};

const std::vector<Column> kTwo{{u"emp.Dept-No", 2, 10}, {u"name", 1, 20, u"Full \"name\""}};

TEST_F(SyntaxGen, EmptyOptionsGiveATabularReportWithTheDefaults) {
  for (const char16_t* options : {static_cast<const char16_t*>(nullptr), u""}) {
    const Result r = Generate(kTwo, options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    const std::string t = Ascii(r.text);
    EXPECT_EQ(t.rfind("release 12;\r\nrowpane(units=0 timer_interval=0 color=1073741824 processing=0 ", 0), 0u) << t;
    EXPECT_NE(t.find("print.margin.bottom=96 print.margin.left=110 print.margin.right=110 print.margin.top=96 "
                     "print.preview.buttons=no )"),
              std::string::npos)
        << t;
    const std::string tail =
        "\r\nhtmltable(border=\"0\" cellpadding=\"1\" cellspacing=\"1\" generatecss=\"no\" nowrap=\"no\")";
    ASSERT_GE(t.size(), tail.size());
    EXPECT_EQ(t.substr(t.size() - tail.size()), tail);
    EXPECT_TRUE(r.error.empty());
  }
}

TEST_F(SyntaxGen, OptionsChooseTheReportLine) {
  struct Case {
    const char16_t* options;
    const char* wanted;  // in the rowpane line
    const char* absent;
  } cases[] = {
      {u"style(type=tree)", "processing=8 ", nullptr},
      {u"style(type=tree)", " hidegrayline=yes ", nullptr},
      {u"style(type=grid)", "processing=1 ", " hidegrayline"},
      {u"rowpane(message.title=\"units=1\")", "rowpane(units=1 ", nullptr},
      {u"rowpane(units=2)", "rowpane(units=2 ", nullptr},
      {u"rowpane(rows_per_detail=2)", " rows_per_detail=2)", nullptr},
      {u"rowpane(message.title=\"a~\"b\")", " message.title=\"a~\"b\"", nullptr},
      {u"rowpane(row.resize=1 color=(-5))", "color=-5 ", nullptr},
      {u"rowpane(richtext.wordwrap=no) style(type=richtext)", "richtext.wordwrap=yes ", nullptr},
      {u"style(type=richtext) rowpane(richtext.wordwrap=no)",
       " richtext.headerfooter=no richtext.wordwrap=no richtext.popmenu=no richtext.displayonly=no "
       "richtext.rulerbar=no richtext.tabbar=no richtext.toolbar=no richtext.pictureframe=no "
       "richtext.inputfieldnamesvisible=no richtext.inputfieldsvisible=yes richtext.tabsvisible=no "
       "richtext.returnsvisible=no richtext.spacesvisible=no richtext.inputfieldbackcolor=0 richtext.backcolor=0 "
       "richtext.initialfile=\"\")",
       nullptr},
      {u"style(type=label)",
       " label.columns=1 label.columns.spacing=0 label.ellipse_height=0 label.ellipse_width=0 label.height=0 "
       "label.rows=1 label.rows.spacing=0 label.shape=roundrectangle label.sheet=no label.topdown=no label.width=0 "
       "label.name=\" \")",
       nullptr},
      {u"rowpane(crosstab.dynamic=yes)", "print.preview.buttons=no )", "crosstab.dynamic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.options));
    RPSyntaxGenContext* g = rpSynBeginContext(storage, nullptr, Desc(kTwo).get(), nullptr, nullptr, c.options,
                                              nullptr);
    ASSERT_TRUE(g);
    ASSERT_EQ(rpSynParseStyleOptions(g, c.options), 1);
    rpSynWriteReportHeader(g);
    const std::string line = Ascii(std::u16string(g->text, g->length));
    EXPECT_NE(line.find(c.wanted), std::string::npos) << line;
    if (c.absent) {
      EXPECT_EQ(line.find(c.absent), std::string::npos) << line;
    }
    if (g->text) kvstg_fee(storage, g->text);
    rpSynEndContext(g);
  }
}

TEST_F(SyntaxGen, InvalidOptionsAreReported) {
  for (const char16_t* options :
       {u"rowpane(units=5)", u"rowpane(nosuch=1)", u"style(type=nosuch)", u"nosuch(a=1)", u"style(type=form",
        u"rowpane(color=yes)", u"style(report=maybe)", u"text(font.face=\"abcdefghijklmnopqrstuvwxyz0123456\")",
        u"crosstab(numvalues=1 computations=\"abcdefghijklmnopqrstu\")", u"group(1 sideways)"}) {
    SCOPED_TRACE(Ascii(options));
    const Result r = Generate(kTwo, options);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(Ascii(r.error), "Style string '" + Ascii(options) + "' is not valid.");
  }
  // 31 characters of face and names that fit are accepted
  EXPECT_TRUE(Generate(kTwo, u"text(font.face=\"abcdefghijklmnopqrstuvwxyz01234\")").ok);
  EXPECT_TRUE(Generate(kTwo, u"crosstab(numvalues=1 computations=\"sum\" \"avg\")").ok);
}

TEST_F(SyntaxGen, AtMostAThousandColumns) {
  std::vector<Column> many(1000, Column{u"c", 1, 4});
  for (std::size_t i = 0; i < many.size(); ++i) many[i].db = u"c" + std::u16string(1, u'a' + i % 26) +
                                                             roundtrip::FromUtf8(std::to_string(i));
  EXPECT_TRUE(Generate(many, nullptr).ok);
  many.push_back(Column{u"extra", 1, 4});
  const Result r = Generate(many, nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Ascii(r.error), "Cannot generate Rowpane with more than 1000 columns.");
}

TEST_F(SyntaxGen, TableSectionNamesTypesAndSource) {
  const std::vector<Column> cols{{u"emp.Dept-No", 10, 8, nullptr, 2, nullptr, 1},
                                 {u"column", 6, 12},
                                 {u"1st", 2},
                                 {u"a\"b", 8, 5},
                                 {u"total", 2, 0, nullptr, 0, u"a + 1"}};
  struct Case {
    const char16_t* retrieve;
    const char16_t* options;
    const char* wanted;
  } cases[] = {
      {u"  (SELECT a FROM t)", nullptr, "\r\n\tretrieve=\"  (SELECT a FROM t)\")"},
      {u"exec proc1", nullptr, "\r\n\tprocedure=\"exec proc1\")"},
      {nullptr, u"style(type=nested)", "\r\n\tunbound=\"yes\")"},
      {nullptr, nullptr, "dbalias=\"total\")" /* never: computed */},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    const Result r = Generate(cols, c.options, c.retrieve);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    const std::string t = Ascii(r.text);
    EXPECT_NE(t.find("\r\ntable(\r\n\tcolumn=(type=decimal(2) key=yes name=emp_dept_no dbname=\"emp.Dept-No\" "
                     "dbalias=\"emp.Dept-No\")\r\n\tcolumn=(type=char(12) name=column_c dbname=\"column\""),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("column=(type=number name=cst "), std::string::npos);
    EXPECT_NE(t.find("column=(type=char(5) name=a_b dbname=\"a~\"b\" dbalias=\"a~\"b\")"), std::string::npos) << t;
    if (std::string(c.wanted).rfind("dbalias", 0) == 0) {
      EXPECT_EQ(t.find(c.wanted), std::string::npos);
      EXPECT_EQ(t.find("unbound"), std::string::npos);
    } else {
      EXPECT_NE(t.find(c.wanted), std::string::npos) << t;
    }
  }
}

TEST_F(SyntaxGen, EscapesAndArguments) {
  std::vector<unsigned char> block(sizeof(RPSyntaxArgList) + sizeof(RPSyntaxArg), 0);
  auto* args = reinterpret_cast<RPSyntaxArgList*>(block.data());
  args->count = args->used = 2;
  std::u16string a = u"id", b = u"names";
  const std::int16_t number = 1, stringlist = 4;
  std::memcpy(reinterpret_cast<unsigned char*>(args->entries) + 4, a.data(), a.size() * 2);
  std::memcpy(reinterpret_cast<unsigned char*>(args->entries) + 262, &number, 2);
  std::memcpy(reinterpret_cast<unsigned char*>(args->entries) + 459 + 4, b.data(), b.size() * 2);
  std::memcpy(reinterpret_cast<unsigned char*>(args->entries) + 459 + 262, &stringlist, 2);
  const std::vector<Column> cols{{u"a", 1, 4, u"q\"~\r\nx"}};
  const Result r = Generate(cols, nullptr, u"SELECT a FROM t WHERE a = :id", args);
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  EXPECT_NE(t.find("text=\"q~\"~~~r~nx\""), std::string::npos) << t;
  EXPECT_NE(t.find("\r\narguments=((\"id\", number), (\"names\", stringlist)))"), std::string::npos) << t;
}

// What a generated report keeps through the compiler and the writer.
void ExpectCompilesAndRoundTrips(const std::u16string& generated) {
  const std::u16string built = roundtrip::DropStatements(generated, roundtrip::DefaultSkipList());
  roundtrip::KeepTable(built);
  Compiled first(built);
  ASSERT_TRUE(first) << Ascii(first.error) << "\n" << Ascii(built);
  const std::u16string w1 = roundtrip::Write(first.r);
  Compiled second(w1);
  ASSERT_TRUE(second) << Ascii(second.error) << "\n" << Ascii(w1);
  EXPECT_EQ(Ascii(w1), Ascii(roundtrip::Write(second.r)));
}

TEST_F(SyntaxGen, GeneratedReportsCompile) {
  const std::vector<Column> cols{{u"emp.Dept-No", 2, 6, nullptr, 0, nullptr, 1},
                                 {u"a\"b", 1, 20, u"Name\r\nsecond"},
                                 {u"amount", 10, 12, nullptr, 2},
                                 {u"twice", 2, 0, nullptr, 0, u"emp_dept_no * 2"}};
  for (const char16_t* options :
       {u"", u"style(type=grid)", u"style(type=form)", u"style(type=form vertical_size=100)", u"style(type=label)",
        u"rowpane(rows_per_detail=2)", u"style(type=tabular report=yes) column(border=2)",
        u"style(type=tabular headers=2)"}) {
    SCOPED_TRACE(Ascii(options));
    const Result r = Generate(cols, options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    ExpectCompilesAndRoundTrips(r.text);
  }
}

// A title, a heading or a label is shown as it was given: a tab in it is
// no start of an expression, and the report compiles.
TEST_F(SyntaxGen, ShownTextsKeepTabsQuotesTildesAndLineBreaks) {
  const char16_t* texts[] = {u"a\tb", u"\tlead", u"quote \" and ' \tend'", u"tilde ~t ~~ \t~",
                             u"line\r\nnext\tcol", u"emp_id\t+ 1"};
  for (const char16_t* text : texts) {
    SCOPED_TRACE(Ascii(text));
    const std::vector<Column> cols{{u"emp_id", 2, 6, text}, {u"name", 1, 12}};
    const struct {
      std::u16string options;
      const char16_t* band;
    } cases[] = {
        {u"style(type=tabular)", u"header"},
        {u"style(type=form)", u"detail"},
        {u"style(type=group) group(2) title(\"" + rpSynEscapedText(text) + u"\")", u"header"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(Ascii(c.options));
      const Result r = Generate(cols, c.options.c_str());
      ASSERT_TRUE(r.ok) << Ascii(r.error);
      ExpectCompilesAndRoundTrips(r.text);
      Compiled compiled(r.text);
      ASSERT_TRUE(compiled) << Ascii(compiled.error) << "\n" << Ascii(r.text);
      const std::vector<std::u16string> shown = ShownTexts(compiled.r, c.band);
      EXPECT_NE(std::find(shown.begin(), shown.end(), std::u16string(text)), shown.end()) << Ascii(r.text);
    }
  }
}

TEST_F(SyntaxGen, GroupTreeAndCrosstabReportsCompile) {
  const std::vector<Column> cols{{u"region", 1, 10}, {u"city", 1, 12}, {u"amount", 10, 12, nullptr, 2},
                                 {u"units", 2, 6}};
  for (const char16_t* options :
       {u"style(type=group) group(2 newpage) title(\"Sales~r~nby city\")", u"style(type=group) group(1 2)",
        u"style(type=tree) group(1)", u"style(type=gridtree) group(1 2)",
        u"style(type=crosstab) crosstab(numrows=2 numvalues=2 computations=\"count\" \"Sum\")"}) {
    SCOPED_TRACE(Ascii(options));
    const Result r = Generate(cols, options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    ExpectCompilesAndRoundTrips(r.text);
  }
}

// One report of every style: each compiles and reads back as it was written.
TEST_F(SyntaxGen, EveryStyleCompilesAndReadsBack) {
  FakeRichText control;
  const std::vector<Column> cols{{u"region", 1, 10, nullptr, 0, nullptr, 1}, {u"city", 1, 12},
                                 {u"amount", 10, 12, nullptr, 2}, {u"units", 2, 6}};
  const struct {
    const char16_t* options;
    const char* processing;
  } cases[] = {
      {u"style(type=tabular)", "processing=0 "},  {u"style(type=grid)", "processing=1 "},
      {u"style(type=query)", "processing=1 "},    {u"style(type=form)", "processing=0 "},
      {u"style(type=label)", "processing=2 "},    {u"style(type=graph)", "processing=3 "},
      {u"style(type=crosstab) crosstab(numrows=2 numvalues=1 computations=\"sum\")", "processing=4 "},
      {u"style(type=group) group(1)", "processing=0 "},
      {u"style(type=nested)", "processing=5 "},   {u"style(type=ole)", "processing=6 "},
      {u"style(type=richtext)", "processing=7 "}, {u"style(type=tree) group(1)", "processing=8 "},
      {u"style(type=gridtree) group(1)", "processing=9 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.options));
    const Result r = Generate(cols, c.options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    EXPECT_NE(Ascii(r.text).find(c.processing), std::string::npos) << Ascii(r.text);
    ExpectCompilesAndRoundTrips(r.text);
  }
}

TEST_F(SyntaxGen, StyleSpecificObjects) {
  const std::vector<Column> cols{{u"region", 1, 10}, {u"amount", 10, 12, nullptr, 2}, {u"units", 2, 6}};
  struct Case {
    const char16_t* options;
    std::vector<const char*> wanted, absent;
  } cases[] = {
      {u"style(type=group) group(1)",
       {"by=( \"region\"))", "expression=\"sum(amount for group 1)\"", "expression=\"sum(units for all)\"",
        "\r\nsummary(height=", "format='[shortdate]'expression=\"today()\"",
        "expression=\"'Page ' + page() + ' of ' + pagecount()\""},
       {"sum(region"}},
      {u"style(type=group) group(1)", {}, {}},
      {u"style(type=crosstab) crosstab(numrows=2 numvalues=1 computations=\"count\")",
       {"sum(units for group 1 )", "sum(units for all )", "region + ' Total'", "expression=\"'Grand Total'\""},
       {"tabsequence"}},
      {u"style(type=crosstab) crosstab(numrows=2 numvalues=1 computations=\"Sum\")", {}, {"for group 1", "for all"}},
      {u"style(type=graph)", {"\r\ndetail(height=0)graph(band=background ", " name=gr_1 ", " title='Title'",
                               "series.label='(None)'", "values.labeldispattr.font.escapement='900'"},
       {"column(band", "text(band"}},
      {u"style(type=ole)", {"\r\ndetail(height=0)ole(band=background x='1' y='1' height='1' width='1' "
                            "sizetodisplay=1)\r\nhtmltable("},
       {}},
      {u"style(type=tree) group(1)",
       {"\r\ntree(type=1 showconnectlines=yes showleafnodeconnectLines=yes showtreenodeicon=no indent=128  "
        "defaultexpandtolevel=1  StateIconAlignMode=0 )\r\n"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.options));
    const Result r = Generate(cols, c.options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    const std::string t = Ascii(r.text);
    for (const char* w : c.wanted) EXPECT_NE(t.find(w), std::string::npos) << w << "\n" << t;
    for (const char* a : c.absent) EXPECT_EQ(t.find(a), std::string::npos) << a;
  }
  // character columns only: no totals, an empty trailer
  const std::vector<Column> chars{{u"region", 1, 10}, {u"city", 1, 10}};
  const std::string t = Ascii(Generate(chars, u"style(type=group) group(1)").text);
  EXPECT_EQ(t.find("summary("), std::string::npos);
  EXPECT_NE(t.find("trailer.height=0 "), std::string::npos);
  // rich text cannot be laid out without the control: no text, no message
  const RPSynRichTextLibrary real =
      rpSynSetRichTextLibrary({[]() -> void* { return nullptr; }, [](void*) {}});
  const Result rich = Generate(chars, u"style(type=richtext)");
  rpSynSetRichTextLibrary(real);
  EXPECT_FALSE(rich.ok);
  EXPECT_TRUE(rich.error.empty());
}

TEST_F(SyntaxGen, RichTextDocumentKeepsTheClipboard) {
  FakeRichText control;
  FakeRichText::PutText(u"kept by the user");
  const Result r = Generate({{u"emp.Dept-No", 2, 10}, {u"name", 1, 20}, {u"twice", 2, 0, nullptr, 0, u"1 + 1"}},
                            u"style(type=richtext report=yes)");
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  EXPECT_NE(t.find("\r\ndetail(text=\"Emp.dept No: {EMP_DEPT_NO}~r~nName: {NAME}~r~nTwice: {TWICE}~r~n\" )"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\r\ncolumn(name=emp_dept_no id=1 visible=\"1\" lineremove=no multiline=no "
                   "width.autosize=yes width=\"0\" alignment=\"0\" tabsequence=0 )"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("\r\ncolumn(name=twice visible="), std::string::npos) << t;
  EXPECT_EQ(Ascii(FakeRichText::ClipboardText()), "kept by the user");
  EXPECT_EQ(FakeRichText::releases(), 1);
}

TEST_F(SyntaxGen, RowsPerDetailNameEveryCopy) {
  std::u16string longName(45, u'n');
  const std::vector<Column> cols{{u"a", 1, 4}, {longName, 1, 4}};
  const Result r = Generate(cols, u"rowpane(rows_per_detail=2)");
  ASSERT_TRUE(r.ok);
  const std::string t = Ascii(r.text);
  for (const char* name : {"name=a_1 )", "name=a_2 )", "name=a_t_1)", "name=a_t_2)"}) {
    EXPECT_NE(t.find(name), std::string::npos) << name;
  }
  EXPECT_NE(t.find("name=" + std::string(38, 'n') + "_1 )"), std::string::npos);
  EXPECT_NE(t.find("name=" + std::string(35, 'n') + "_t_2)"), std::string::npos);
  EXPECT_NE(t.find("row_in_detail=2 "), std::string::npos);
}


TEST_F(SyntaxGen, TemplateLooksAreCopied) {
  const RPSynTemplateFont textFont{u"-12", u"0", u"400", u"1", u"0", u"0", u"0", u"2", u"2", u"Courier"};
  const RPSynTemplateFont columnFont{u"-9", u"0", u"700", u"0", u"1", u"0", u"0", u"2", u"2", u"Arial"};
  const RPSynTemplateBackground back{u"1", u"255"};
  RPSyntaxTemplate templ{};
  templ.entries[2] = reinterpret_cast<std::intptr_t>(&textFont);
  templ.entries[3] = reinterpret_cast<std::intptr_t>(&back);
  templ.entries[4] = reinterpret_cast<std::intptr_t>(u"8421504");
  templ.entries[7] = reinterpret_cast<std::intptr_t>(&columnFont);
  templ.entries[11] = reinterpret_cast<std::intptr_t>(u"2");
  Desc d(kTwo);
  d.get()->templ = &templ;
  char16_t error[256] = {};
  char16_t* text = rpSyntaxFromDesc(storage, nullptr, d.get(), u"SELECT a FROM t", nullptr, nullptr, error);
  ASSERT_NE(text, nullptr) << Ascii(error);
  const std::u16string generated(text);
  kvstg_fee(storage, text);
  const std::string t = Ascii(generated);
  EXPECT_NE(t.find("font.face=\"Courier\" font.height=\"-12\" font.weight=\"400\" font.charset=\"0\" "
                   "font.pitch=\"2\" font.family=\"2\" font.italic=\"1\"alignment="),
            std::string::npos)
      << t;
  EXPECT_NE(t.find(" background.mode=\"1\" background.color=\"255\" color =\"8421504\" "), std::string::npos) << t;
  EXPECT_NE(t.find("font.face=\"Arial\" font.height=\"-9\" font.weight=\"700\""), std::string::npos) << t;
  EXPECT_NE(t.find("font.underline=\"1\" edit.autoselect="), std::string::npos) << t;
  EXPECT_NE(t.find(" border =\"2\" "), std::string::npos) << t;
  ExpectCompilesAndRoundTrips(generated);

  // The template's report gives the colour, the units and the band heights;
  // the sets give the column and header-text heights.
  Compiled report(Def(u"rowpane(units=1 color=255 processing=0)\nheader(height=77)\nheader[2](height=33)\n"
                      u"detail(height=55)\ntable(column=(type=char(10) name=a dbname=\"a\"))"));
  ASSERT_TRUE(report) << Ascii(report.error);
  templ.entries[0] = reinterpret_cast<std::intptr_t>(report.r);
  templ.entries[6] = 21;
  templ.entries[10] = 19;
  for (const char16_t* options : {u"", u"style(headers=2)"}) {
    const std::int32_t bandByBand[2] = {0, 0};
    templ.entries[1] = options[0] ? reinterpret_cast<std::intptr_t>(bandByBand) : 0;
    text = rpSyntaxFromDesc(storage, nullptr, d.get(), u"SELECT a FROM t", nullptr, options, error);
    ASSERT_NE(text, nullptr) << Ascii(error);
    const std::string s = Ascii(text);
    kvstg_fee(storage, text);
    EXPECT_EQ(s.rfind("release 12;\r\nrowpane(units=1 timer_interval=0 color=255 ", 0), 0u) << s;
    EXPECT_NE(s.find(options[0] ? "\r\nheader[1](height=77)\r\nheader[2](height=33)\r\ndetail(height=55)"
                                : "\r\nheader(height=77)\r\ndetail(height=55)"),
              std::string::npos)
        << s;
    EXPECT_NE(s.find(" height=\"19\" width="), std::string::npos) << s;
    EXPECT_NE(s.find(" height=\"21\" width="), std::string::npos) << s;
  }

  // The emitters on their own.
  RPSyntaxGenContext* g = rpSynBeginContext(storage, nullptr, Desc(kTwo).get(), nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(g);
  rpSynWriteTemplateFont(g, &textFont, 1);
  rpSynWriteTemplateFormat(g, u"#,##0 \"x\"");
  rpSynWriteTemplateAlignment(g, u"2");
  EXPECT_EQ(Ascii(std::u16string(g->text, g->length)),
            "font.face=\"Courier\" font.height=\"-12\" font.weight=\"700\" font.charset=\"0\" font.pitch=\"2\" "
            "font.family=\"2\" font.italic=\"1\"format=\"#,##0 ~\"x~\"\"alignment=\"2\"");
  kvstg_fee(storage, g->text);
  rpSynEndContext(g);
}

namespace catalog {

// A context whose text the builders append to; the text as ASCII.
class CatalogBuilders : public SyntaxGen {
 protected:
  RPSyntaxGenContext* Begin(const char16_t* options = nullptr) {
    g_ = rpSynBeginContext(storage, nullptr, desc_.get(), nullptr, nullptr, options, nullptr);
    EXPECT_TRUE(g_);
    if (g_ && options) {
      EXPECT_EQ(rpSynParseStyleOptions(g_, options), 1);
    }
    return g_;
  }
  std::string Take() {
    const std::string out = g_->text ? Ascii(std::u16string(g_->text, g_->length)) : std::string();
    if (g_->text) kvstg_fee(storage, g_->text);
    g_->text = nullptr;
    g_->length = g_->capacity = 0;
    return out;
  }
  void TearDown() override {
    if (g_) {
      Take();
      rpSynEndContext(g_);
    }
    SyntaxGen::TearDown();
  }
  Desc desc_{kTwo};
  RPSyntaxGenContext* g_ = nullptr;
};

KvDbEditStyle Style(std::uint32_t word, const char16_t* codes = nullptr, std::int16_t limit = 0) {
  KvDbEditStyle s{};
  s.style = word;
  s.codeTable = const_cast<char16_t*>(codes);
  s.limit = limit;
  s.focusRectangle = 1;
  return s;
}

TEST_F(CatalogBuilders, EditStylesByKindAndQueryMode) {
  struct Case {
    const char* label;
    KvDbEditStyle style;
    bool query;
    const char* text;
  } cases[] = {
      {"edit", Style(0x01 | 1u << 31 | 1u << 29 | 1u << 28 | 1u << 19, nullptr, 12), false,
       "edit.name=\"st\" edit.limit=12 edit.case=upper edit.autoselect=yes edit.password=yes edit.required=yes "},
      {"edit, query mode: no password, no required, limit 0, autohscroll",
       Style(0x01 | 1u << 28 | 1u << 19, nullptr, 12), true,
       "edit.name=\"st\" edit.limit=0 edit.case=any edit.autoselect=no edit.autohscroll=yes "},
      {"edit with a code table in query mode becomes a list", Style(0x01 | 1u << 30, u"A\ta/B\tb/"), true,
       "edit.name=\"st\" ddlb.limit=0 ddlb.allowedit=yes ddlb.case=lower ddlb.autohscroll=yes "},
      {"check box", Style(0x04 | 1u << 29, u"Active\tY/N"), false,
       "edit.name=\"st\" checkbox.text=\"Active\" checkbox.on=\"Y\" checkbox.off=\"N\" checkbox.scale=no "
       "checkbox.3d=yes "},
      {"check box without a text", Style(0x04), false,
       "edit.name=\"st\" checkbox.text=\" \" checkbox.on=\" \" checkbox.off=\" \" checkbox.scale=no checkbox.3d=no "},
      {"radio buttons in query mode", Style(0x08, nullptr, 3), true,
       "edit.name=\"st\" ddlb.limit=0 ddlb.allowedit=yes ddlb.case=any ddlb.autohscroll=yes ddlb.useasborder=no "},
      {"radio buttons", Style(0x08 | 1u << 31, nullptr, 3), false,
       "edit.name=\"st\" radiobuttons.columns=3 radiobuttons.lefttext=yes radiobuttons.scale=no "},
      {"edit mask", Style(0x20 | 1u << 29, nullptr, 2), false,
       "edit.name=\"st\" editmask.mask=\" \" editmask.spin=yes editmask.spinincr=2 "},
      {"no kind", Style(0x100), false, "edit.name=\"st\" "},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    Begin(c.query ? u"style(type=query)" : nullptr);
    ASSERT_EQ(g_->queryMode != 0, c.query);
    EXPECT_EQ(rpSynWriteEditStyleOf(g_, u"st", &c.style), 1);
    EXPECT_EQ(Take(), c.text);
    rpSynEndContext(g_);
    g_ = nullptr;
  }
  // Without a catalog connection there is no style to write.
  Begin();
  EXPECT_EQ(rpSynWriteEditStyle(g_, u"st"), 0);
  EXPECT_EQ(rpSynWriteCodeTableValues(g_, u"st"), 0);
  EXPECT_EQ(Take(), "");
}

TEST_F(CatalogBuilders, ValuesOfCodeTablesAndCheckBoxes) {
  Begin();
  KvDbEditStyle list = Style(0x02, u"Yes\t\"Y\"/No\tN/");
  EXPECT_EQ(rpSynWriteCodeTableValuesOf(g_, &list), 1);
  // The tab between a display value and its data value is written ~t, which
  // reads back as the tab.
  EXPECT_EQ(Take(), " values=\"Yes~t~\"Y~\"/No~tN/\" ");
  KvDbEditStyle box = Style(0x04, u"Active\tY/N");
  EXPECT_EQ(rpSynWriteCodeTableValuesOf(g_, &box), 1);
  EXPECT_EQ(Take(), "");  // a check box has values only in query mode
  rpSynEndContext(g_);
  Begin(u"style(type=query)");
  EXPECT_EQ(rpSynWriteCodeTableValuesOf(g_, &box), 1);
  EXPECT_EQ(Take(), " values=\"Y/N/\" ");
}

TEST_F(CatalogBuilders, ValidationRulesTakeTheConversionOfTheirType) {
  struct Case {
    std::int32_t type;
    const char16_t* rule;
    const char* text;
  } cases[] = {
      {3, u"@salary > 0", " validation=\" real(gettext())  > 0\""},
      {1, u"@name <> 'a\"b'", " validation=\" gettext()  <> ~'a~\"b~'\""},
      {7, u"@d > date('2020-01-01')", " validation=\" date(gettext())  > date(~'2020-01-01~')\""},
      {9, u"isnull(@t) or @t > now()", " validation=\"isnull( datetime(gettext()) ) or  datetime(gettext())  > now()\""},
      // A type without a conversion still closes its quote.
      {99, u"@x = 1", " validation=\" gettext()  = 1\""},
      {1, u"a@b", " validation=\"a gettext() \""},
  };
  for (const Case& c : cases) {
    Begin();
    KvDbColumnDesc column{};
    column.type = c.type;
    column.validation = const_cast<char16_t*>(c.rule);
    rpSynWriteValidation(g_, &column);
    EXPECT_EQ(Take(), c.text) << c.type;
    rpSynEndContext(g_);
    g_ = nullptr;
  }
}

TEST_F(CatalogBuilders, NamesAreWrittenOnceUnlessForced) {
  Begin();
  g_->columnCount = 2;
  KvDbColumnDesc column{};
  column.name = const_cast<char16_t*>(u"emp.salary");
  struct Step {
    std::int32_t text, force;
    const char* written;
  } steps[] = {
      {0, 0, " name=salary "}, {0, 0, ""}, {0, 1, " name=salary_1 "}, {1, 0, " name=salary_t "},
      {1, 1, " name=salary_1_t "},
  };
  for (const Step& s : steps) {
    rpSynWriteObjectName(g_, &column, s.text, 0, 1, s.force);
    EXPECT_EQ(Take(), s.written) << s.text << s.force;
  }
  // The crosstab style only reserves a second name.
  g_->processing = 4;
  rpSynWriteObjectName(g_, &column, 0, 0, 1, 1);
  EXPECT_EQ(Take(), "");
  g_->processing = 0;
  rpSynWriteObjectName(g_, &column, 0, 0, 1, 1);
  EXPECT_EQ(Take(), " name=salary_3 ");
}

TEST_F(CatalogBuilders, CatalogWidthsByTypeAndDisplayWidth) {
  Begin();
  rpSynSetupFonts(g_, 0);
  const std::int32_t average = g_->columnFont.averageWidth;
  ASSERT_GT(average, 0);
  struct Case {
    std::int32_t type, length, displayWidth;
    std::int32_t pixels;
  } cases[] = {
      {1, 20, 0, 20 * average},  {1, 0, 0, 8 * average},       {9, 20, 0, 22 * average},
      {8, 20, 0, 10 * average},  {3, 20, 0, 12 * average},      {14, -2, 0, 8 * (average + 1)},
      {1, 20, 64, g_->screenAverageWidth * 2},
  };
  for (const Case& c : cases) {
    KvDbColumnDesc column{};
    column.type = c.type;
    column.length = c.length;
    column.displayWidth = c.displayWidth;
    EXPECT_EQ(rpSynCatalogColumnWidth(g_, &column), rpSynPixelsToUnitsX(g_, c.pixels)) << c.type << " " << c.length;
  }
  KvDbColumnDesc huge{};
  huge.type = 1;
  huge.length = 100000;
  EXPECT_EQ(rpSynCatalogColumnWidth(g_, &huge), g_->maxColumnWidth);
  g_->queryMode = 1;
  KvDbColumnDesc narrow{};
  narrow.type = 1;
  narrow.length = 1;
  EXPECT_EQ(rpSynCatalogColumnWidth(g_, &narrow), rpSynPixelsToUnitsX(g_, g_->dpiX));
}

}  // namespace catalog


// ---------------------------------------------------------------- template objects

// Columns that have a template object take its look from the object's
// column record: position texts, format, edit style, font and colours.
TEST_F(SyntaxGen, TemplateObjectsGiveTheirColumnsTheirLook) {
  Compiled source(Def(
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\") "
      u"retrieve=\"select a, b from t\")\n"
      u"column(band=detail id=1 x=\"5\" y=\"7\" height=\"66\" width=\"300\" name=a format=\"[general]\" "
      u"edit.limit=12 edit.case=upper edit.format=\"x~\"y\" font.face=\"Arial\" font.height=\"-10\" "
      u"font.weight=\"700\" border=\"2\" alignment=\"1\" color=\"255\" background.mode=\"2\" "
      u"background.color=\"65280\")\n"
      u"column(band=detail id=2 x=\"5\" y=\"9\" height=\"44\" width=\"20\" name=b "
      u"editmask.mask=\"###\" editmask.spin=yes editmask.spinrange=\"1~~9\" editmask.required=yes)\n"));
  ASSERT_TRUE(source) << Ascii(source.error);
  source.r->report->Prepare();
  std::vector<std::vector<std::uint8_t>> records;
  for (const char16_t* name : {u"a", u"b"}) {
    RPGob* g = source.r->report->FindObjectByName(name);
    ASSERT_NE(g, nullptr);
    records.emplace_back(RP_INFO_COLUMN_SIZE);
    rpInfoColumn(nullptr, g->definition, records.back().data());
  }
  Desc d({{u"first", 1, 10}, {u"second", 1, 10}});
  d.get()->columns[0].templateObject = records[0].data();
  d.get()->columns[1].templateObject = records[1].data();
  char16_t error[256] = {};
  char16_t* text = rpSyntaxFromDesc(storage, nullptr, d.get(), u"SELECT a FROM t", nullptr, nullptr, error);
  ASSERT_NE(text, nullptr) << Ascii(error);
  const std::u16string generated(text);
  kvstg_fee(storage, text);
  const std::string t = Ascii(generated);
  EXPECT_NE(t.find("column(band=detail id=1 x=\"" ), std::string::npos) << t;
  EXPECT_NE(t.find("y=\"7\" height=\"66\" width=\"300\" format=\"[general]\" edit.limit=12 edit.case=upper "
                   "edit.format=\"x~\"y\" edit.focusrectangle=no edit.autoselect=no "),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("font.face=\"Arial\" font.height=\"-10\" font.weight=\"700\""), std::string::npos) << t;
  EXPECT_NE(t.find("border=\"2\" alignment=\"1\" color=\"255\" background.mode=\"2\" "
                   "background.color=\"65280\"  name=first )"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("editmask.required=yes editmask.spin=yes editmask.mask=\"###\" editmask.spinrange=\"1~~9\" "),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("editmask.focusrectangle=no "), std::string::npos) << t;
  // The width used is kept in the description.
  EXPECT_EQ(d.get()->columns[0].width, 300);
  ExpectCompilesAndRoundTrips(generated);
}

// ---------------------------------------------------------------- default arguments

namespace defaults {

struct Args {
  std::vector<unsigned char> block;
  Args(std::initializer_list<std::pair<std::u16string, std::int16_t>> list)
      : block(sizeof(RPSyntaxArgList) + list.size() * sizeof(RPSyntaxArg), 0) {
    auto* a = reinterpret_cast<RPSyntaxArgList*>(block.data());
    a->count = a->used = static_cast<std::int16_t>(list.size());
    std::size_t i = 0;
    for (const auto& [name, type] : list) {
      unsigned char* entry = reinterpret_cast<unsigned char*>(a->entries) + i++ * sizeof(RPSyntaxArg);
      std::memcpy(entry + offsetof(RPSyntaxArg, name), name.data(), name.size() * 2);
      std::memcpy(entry + offsetof(RPSyntaxArg, type), &type, 2);
    }
  }
  const RPSyntaxArgList* get() const { return reinterpret_cast<const RPSyntaxArgList*>(block.data()); }
};

TEST(DefaultArgs, ReferencesBecomeLiteralsOfTheirTypes) {
  kvstg_context* storage = kvstg_begin(0);
  const Args args{{u"count", 1}, {u"who", 3}, {u"unused", 11}};
  const std::u16string long_literal = u"select '" + std::u16string(5000, u'x') + u"' from t";
  const std::u16string long_name = u"select a from t where n = :" + std::u16string(256, u'c');
  struct Case {
    const char16_t* text;
    const char16_t* want;  // none: refused
    std::int16_t status;
  } cases[] = {
      {u"select a from t where n = :Count and w = :who", u"select a from t where n = 0 and w = '0'", 2},
      {u"select ':count' /* :who */ from t where x = ':a''b'", u"select ':count' /* :who */ from t where x = ':a''b'",
       0},
      {u"select top :count a from t where w = :who", u"select top 1 a from t where w = '0'", 2},
      {u"select 12:30 from t", u"select 12:30 from t", 0},
      {u"select a from t where n = :nobody", nullptr, -2},
      // A name longer than 255 units is refused; a long string literal is
      // copied whole.
      {long_name.c_str(), nullptr, -2},
      {long_literal.c_str(), long_literal.c_str(), 0},
  };
  for (const Case& c : cases) {
    std::int16_t status = 99;
    char16_t* out = rpDefaultArgs(storage, c.text, nullptr, args.get(), &status);
    EXPECT_EQ(status, c.status) << Ascii(c.text);
    if (!c.want) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr) << Ascii(c.text);
    EXPECT_EQ(Ascii(out), Ascii(c.want));
    rpDefaultArgsFree(storage, out);
  }
  const Args all{{u"n", 2}};
  std::int16_t status = 0;
  char16_t* out = rpDefaultArgs(storage, u"select :n", nullptr, all.get(), &status);
  EXPECT_EQ(status, -1);
  rpDefaultArgsFree(storage, out);
  // A reference without a list to name it.
  EXPECT_EQ(rpDefaultArgs(storage, u"select :n", nullptr, nullptr, &status), nullptr);
  EXPECT_EQ(status, -2);
  kvstg_end(storage);
}

}  // namespace defaults

}  // namespace
