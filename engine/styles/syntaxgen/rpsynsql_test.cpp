// Reports generated from a SELECT that SQLite or PostgreSQL describes:
// the update decision, the column lines, the failures, and the generated
// reports compiled, written back and retrieved.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/exprengine.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/styles/rptree.h"
#include "engine/styles/syntaxgen/rpdefaultargs.h"
#include "engine/styles/syntaxgen/rpsyntaxgen.h"
#include "engine/styles/syntaxgen/richtext_fixture.h"
#include "engine/styles/syntaxgen/shown_fixture.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvsynsql")));

struct Owner : RPReportOwner {
  std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override { return 0; }
};

kvp::HDC no_dc() { return nullptr; }

struct Result {
  std::u16string text;
  std::u16string error;
  bool ok = false;
};

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The line of the table section that describes the column named `name`.
std::string ColumnLine(const std::string& text, const std::string& name) {
  const std::size_t at = text.find(" name=" + name + " ");
  if (at == std::string::npos) return {};
  const std::size_t begin = text.rfind("\r\n", at);
  return text.substr(begin, text.find("\r\n", at) - begin);
}

class SynSql : public DbReportTest<Owner> {
 protected:
  void SetUp() override {
    // Tree reports are generated too; their statement is the tree style's.
    rpInstallTreeStyle();
    previousDC = rpSynSetScreenDC(no_dc);
    file = Open(*gDrivers, "syn", u"kvsyn");
    if (HasFatalFailure()) return;
    Sql(u"create table t(a integer primary key, b varchar(10))");
    Sql(u"insert into t values(1, 'one')");
    Sql(u"insert into t values(2, 'O''Two')");
    Sql(u"insert into t values(3, NULL)");
    Sql(u"create table u(c integer, d varchar(5))");
  }
  void TearDown() override {
    DbReportTest<Owner>::TearDown();
    rpSynSetScreenDC(previousDC);
  }

  Result Gen(const char16_t* statement, const char16_t* options = u"", const RPSyntaxArgList* args = nullptr) {
    char16_t error[256];
    error[0] = u'#';
    char16_t* text = rpSyntaxFromSQL(ctx, nullptr, block, statement, args, options, error);
    Result r;
    r.error = error;
    if (text) {
      r.ok = true;
      r.text = text;
      kvstg_fee(ctx, text);
    }
    return r;
  }

  // What the database's own shell prints for the query, a row a line,
  // values separated by "|".
  std::vector<std::string> Shell(const std::string& query) {
    std::string command;
    if (GetParam().postgres) {
      command = "PGPASSWORD='" + gDrivers->pg["password"] + "' psql -X -q -At -F '|' -h 127.0.0.1 -p " +
                gDrivers->pg["port"] + " -U " + gDrivers->pg["user"] + " -d postgres -c \"set search_path to " +
                Ascii(schema) + "; " + query + "\"";
    } else {
      command = "sqlite3 -separator '|' '" + (gDrivers->dir / file).string() + "' \"" + query + "\"";
    }
    std::vector<std::string> rows;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
      std::string s(line);
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (s != "SET") rows.push_back(s);
    }
    pclose(pipe);
    return rows;
  }

  // The rows the compiled report retrieves, in the shell's form.
  std::vector<std::string> Retrieved(RPInstance* r, std::int32_t columns) {
    r->dataTable->transaction = block;
    std::vector<std::string> rows;
    const std::int32_t n = tblRetrieve(r, nullptr);
    EXPECT_GE(n, 0) << Ascii(block->message);
    for (std::int32_t row = 1; row <= n; ++row) {
      std::string line;
      for (std::int32_t c = 1; c <= columns; ++c) {
        char16_t* text = nullptr;
        std::int32_t length = 0;
        tblGetItemString(r, 0, row, c, &text, 0, 0, &length, nullptr, 0);
        if (c > 1) line += "|";
        if (text) {
          line += Ascii(text);
          kvstg_fee(r->storage, text);
        }
      }
      rows.push_back(line);
    }
    return rows;
  }

  std::string file;
  RPSynScreenDC previousDC = nullptr;
  roundtrip::TableWriterOverride tableWriter;
};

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

// The interface looks keys up under the login's name unless the statement
// names the owner: the server's tables are in the test's own schema.
TEST_P(SynSql, KeyedTableIsUpdatableUnlessAReport) {
  const std::u16string table = schema.empty() ? u"t" : schema + u".t";
  const std::u16string select = u"SELECT a, b FROM " + table;
  const Result r = Gen(select.c_str());
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  EXPECT_EQ(Count(t, " update=yes"), 2u) << t;
  EXPECT_EQ(Count(t, " key=yes"), 1u) << t;
  EXPECT_NE(ColumnLine(t, "a").find(" update=yes key=yes"), std::string::npos) << t;
  EXPECT_NE(ColumnLine(t, "a").find("dbname=\"a\")"), std::string::npos) << t;
  EXPECT_NE(t.find("\r\n\tretrieve=\"" + Ascii(select) + "\"\r\n\tupdate=\"" + Ascii(table) + "\" updatewhere=1)"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("tabsequence=10 "), std::string::npos) << t;
  EXPECT_NE(t.find("tabsequence=20 "), std::string::npos) << t;
  EXPECT_EQ(t.find("tabsequence=30 "), std::string::npos) << t;
  EXPECT_TRUE(r.error.empty());

  const Result form = Gen(select.c_str(), u"style(type=form)");
  ASSERT_TRUE(form.ok) << Ascii(form.error);
  EXPECT_EQ(Count(Ascii(form.text), "tabsequence="), 2u);

  for (const char16_t* options : {u"style(report=yes)", u"style(type=form report=yes)"}) {
    const Result ro = Gen(select.c_str(), options);
    ASSERT_TRUE(ro.ok) << Ascii(ro.error);
    const std::string s = Ascii(ro.text);
    EXPECT_EQ(s.find(" update="), std::string::npos) << s;
    EXPECT_EQ(s.find("tabsequence"), std::string::npos) << s;
  }
}

TEST_P(SynSql, SeveralTablesAndExpressionsAreReadOnly) {
  const Result two = Gen(u"SELECT t.a, u.d FROM t, u WHERE t.a = u.c");
  ASSERT_TRUE(two.ok) << Ascii(two.error);
  EXPECT_EQ(Ascii(two.text).find(" update="), std::string::npos) << Ascii(two.text);

  const Result sum = Gen(u"SELECT a, b, a + a FROM t");
  ASSERT_TRUE(sum.ok) << Ascii(sum.error);
  const std::string s = Ascii(sum.text);
  EXPECT_EQ(s.find(" update="), std::string::npos) << s;
  EXPECT_NE(s.find("dbname=\"compute_0003\")"), std::string::npos) << s;
  EXPECT_EQ(s.find("tabsequence"), std::string::npos) << s;

  // The group style sorts by its group columns and never updates.
  const Result group = Gen(u"SELECT a, b FROM t", u"style(type=group) group(2)");
  ASSERT_TRUE(group.ok) << Ascii(group.error);
  const std::string g = Ascii(group.text);
  EXPECT_EQ(g.find(" update="), std::string::npos) << g;
  EXPECT_NE(g.find(" sort=\"b a \")"), std::string::npos) << g;
}

TEST_P(SynSql, FailuresAreReported) {
  const Result empty = Gen(u"");
  EXPECT_FALSE(empty.ok);
  EXPECT_EQ(Ascii(empty.error), "Empty string is not a valid SQL Select.");

  const Result bad = Gen(u"SELECT nope FROM missing_table");
  EXPECT_FALSE(bad.ok);
  const std::string e = Ascii(bad.error);
  const std::string tail = "\n\nSELECT nope FROM missing_table";
  ASSERT_GT(e.size(), tail.size()) << e;
  EXPECT_EQ(e.substr(e.size() - tail.size()), tail);

  // An option string that is not valid still gives a report.
  const Result options = Gen(u"SELECT a FROM t", u"rowpane(units=5)");
  EXPECT_TRUE(options.ok);
  EXPECT_EQ(Ascii(options.error), "Style string 'rowpane(units=5)' is not valid.");

  // Rich text needs the rich-text control's library.
  const RPSynRichTextLibrary real =
      rpSynSetRichTextLibrary({[]() -> void* { return nullptr; }, [](void*) {}});
  const Result rich = Gen(u"SELECT a FROM t", u"style(type=richtext)");
  rpSynSetRichTextLibrary(real);
  EXPECT_FALSE(rich.ok);
  EXPECT_TRUE(rich.error.empty());
}

TEST_P(SynSql, ArgumentsAreDefaultedForTheDescribe) {
  std::vector<unsigned char> block(sizeof(RPSyntaxArgList) + sizeof(RPSyntaxArg), 0);
  auto* args = reinterpret_cast<RPSyntaxArgList*>(block.data());
  args->count = args->used = 2;
  const std::u16string names[] = {u"low", u"name"};
  const std::int16_t types[] = {1, 3};
  for (int i = 0; i < 2; ++i) {
    unsigned char* entry = reinterpret_cast<unsigned char*>(args->entries) + i * sizeof(RPSyntaxArg);
    std::memcpy(entry + offsetof(RPSyntaxArg, name), names[i].data(), names[i].size() * 2);
    std::memcpy(entry + offsetof(RPSyntaxArg, type), &types[i], 2);
  }
  const Result r = Gen(u"SELECT a, b FROM t WHERE a > :low AND b <> :Name", u"", args);
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  EXPECT_NE(t.find("retrieve=\"SELECT a, b FROM t WHERE a > :low AND b <> :Name\""), std::string::npos) << t;
  EXPECT_NE(t.find("\r\narguments=((\"low\", number), (\"name\", string)))"), std::string::npos) << t;

  const Result unknown = Gen(u"SELECT a FROM t WHERE a > :other", u"", args);
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(Ascii(unknown.error), "Arguments for select are invalid or incomplete.");
}

// The defaulted statement of each case prepares through the interface and,
// without date literals, runs in the database's own shell.
TEST_P(SynSql, DefaultedStatementsPrepareAndRunOnTheDatabase) {
  Sql(u"create table w(d date, n integer, s varchar(10), ts timestamp, m numeric(10,2))");
  struct Case {
    const char16_t* text;
    std::vector<std::pair<std::u16string, std::int16_t>> args;
    std::int16_t status;
    const char* has;  // a part of the output
  } cases[] = {
      {u"SELECT n FROM w WHERE d > :since AND n = :count", {{u"since", 7}, {u"count", 1}}, -1, "n = 0"},
      {u"SELECT n FROM w WHERE ts < :At AND m = :amount AND s = :who", {{u"at", 5}, {u"amount", 11}, {u"who", 3}},
       -1, "s = '0'"},
      {u"SELECT n FROM w WHERE s = ':a' /* :b */ AND n = :n", {{u"n", 2}, {u"unused", 1}}, 1, "':a' /* :b */"},
      {u"SELECT n FROM w WHERE s IN (:names) AND d IN (:days)", {{u"names", 4}, {u"days", 8}}, -1, "IN ('0')"},
  };
  for (const Case& c : cases) {
    std::vector<unsigned char> block(sizeof(RPSyntaxArgList) + c.args.size() * sizeof(RPSyntaxArg), 0);
    auto* list = reinterpret_cast<RPSyntaxArgList*>(block.data());
    list->count = list->used = static_cast<std::int16_t>(c.args.size());
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      unsigned char* entry = reinterpret_cast<unsigned char*>(list->entries) + i * sizeof(RPSyntaxArg);
      std::memcpy(entry + offsetof(RPSyntaxArg, name), c.args[i].first.data(), c.args[i].first.size() * 2);
      std::memcpy(entry + offsetof(RPSyntaxArg, type), &c.args[i].second, 2);
    }
    std::int16_t status = 99;
    char16_t* out = rpDefaultArgs(ctx, c.text, this->block, list, &status);
    ASSERT_NE(out, nullptr) << Ascii(c.text);
    const std::string text = Ascii(out);
    EXPECT_EQ(status, c.status) << text;
    EXPECT_NE(text.find(c.has), std::string::npos) << text;
    if (c.args[0].second == 7) {
      EXPECT_NE(text.find("1990"), std::string::npos) << text;
    }
    EXPECT_EQ(DBI_Prepare(this->block, out, 0), 0) << text << ": " << Ascii(this->block->message);
    // The shells take no ODBC escapes: date literals are the interface's.
    if (text.find('{') == std::string::npos) {
      EXPECT_EQ(Shell("SELECT count(*) FROM (" + text + ") x"), std::vector<std::string>{"0"}) << text;
    }
    rpDefaultArgsFree(ctx, out);
  }
}

// Without a statement the columns are those of the block's last describe:
// changed here to kinds the databases here do not describe.
TEST_P(SynSql, DescribedColumnsOfOtherKinds) {
  ASSERT_TRUE(Gen(u"SELECT a, b FROM t").ok);
  ASSERT_NE(block->columns, nullptr);
  auto* a = static_cast<KvDbColumnDesc*>(shlist_get_first(block->columns));
  auto* b = static_cast<KvDbColumnDesc*>(shlist_get_next(block->columns));
  ASSERT_TRUE(a && b);
  const KvDbColumnDesc keptA = *a, keptB = *b;

  b->type = 1;
  b->binaryKind = KVDB_BINARY_HEX;
  b->length = 34;
  Result r = Gen(nullptr);
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  EXPECT_NE(Ascii(r.text).find("\r\n\tretrieve=\"\")"), std::string::npos) << Ascii(r.text);
  std::string line = ColumnLine(Ascii(r.text), "b");
  EXPECT_NE(line.find("type=char(33) validation=\"isnull(gettext()) or len(gettext()) = 0 or (match(gettext(), "
                      "~\"^0[xX][0-9a-fA-F]+[0-9a-fA-F]+$~\") and mod(len(gettext()), 2) = 0)\" validationmsg="),
            std::string::npos)
      << line;
  EXPECT_NE(line.find(" binaryhex = yes updatewhereclause = no"), std::string::npos) << line;
  ExpectCompilesAndRoundTrips(r.text);
  *b = keptB;

  a->type = 15;  // a blob needs embedded SQL
  r = Gen(nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Ascii(r.error), "This column's data type (a) requires the use of an embedded SQL statement.");

  // A quote in a name stays inside its value.
  a->type = keptA.type;
  char16_t quotedName[] = u"x\"y";
  a->name = quotedName;
  r = Gen(nullptr);
  *a = keptA;
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  EXPECT_NE(Ascii(r.text).find("dbname=\"x~\"y\")"), std::string::npos) << Ascii(r.text);
}

TEST_P(SynSql, RichTextDocumentFromTheCatalog) {
  FakeRichText control;
  FakeRichText::PutText(u"kept");
  const std::u16string select = u"SELECT a, b FROM " + (schema.empty() ? std::u16string(u"t") : schema + u".t");
  const Result r = Gen(select.c_str(), u"style(type=richtext)");
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  EXPECT_NE(t.find("\r\ndetail(text=\"A: {a}~r~nB: {b}~r~n\" )"), std::string::npos) << t;
  EXPECT_NE(t.find("\r\ncolumn(name=b id=2 visible=\"1\" lineremove=no multiline=no width.autosize=yes width=\"0\" "
                   "alignment=\"0\" tabsequence=1 )"),
            std::string::npos)
      << t;
  EXPECT_EQ(Ascii(FakeRichText::ClipboardText()), "kept");
}

TEST_P(SynSql, ProceduresAreNeverUpdatable) {
  if (!GetParam().postgres) GTEST_SKIP() << "SQLite has no procedures";
  Sql(u"create function proc1() returns table(a integer, b varchar) as $$ select a, b from t $$ language sql");
  const Result r = Gen(u"exec proc1");
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  EXPECT_NE(t.find("\r\n\tprocedure=\"exec proc1\")"), std::string::npos) << t;
  EXPECT_EQ(t.find(" update="), std::string::npos) << t;
  EXPECT_EQ(t.find("tabsequence"), std::string::npos) << t;
}

TEST_P(SynSql, GeneratedReportsCompileAndRetrieveWhatTheShellSees) {
  const std::vector<std::string> expected = Shell("select a, b from t order by a");
  ASSERT_EQ(expected.size(), 3u);
  for (const char16_t* options :
       {u"", u"style(type=grid)", u"style(type=form)", u"style(type=form vertical_size=40)", u"style(type=label)",
        u"style(type=group) group(2)", u"style(type=tree) group(2)", u"style(type=gridtree) group(2)",
        u"style(type=crosstab)", u"style(type=nested)", u"rowpane(rows_per_detail=2)",
        u"style(type=group) group(2 newpage) title(\"Staff \"\"list\"\"\")", u"style(type=query)",
        u"style(type=graph)", u"style(type=ole)", u"style(type=richtext)"}) {
    SCOPED_TRACE(Ascii(options));
    FakeRichText control;
    const Result r = Gen(u"SELECT a, b FROM t ORDER BY a", options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    ExpectCompilesAndRoundTrips(r.text);
    Compiled c(roundtrip::DropStatements(r.text, roundtrip::DefaultSkipList()));
    ASSERT_TRUE(c) << Ascii(c.error);
    // Group reports sort their rows by the group column.
    std::vector<std::string> rows = Retrieved(c.r, 2);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, expected);
  }
  // The group layout's date compute is written as the description road writes it.
  const Result group = Gen(u"SELECT a, b FROM t ORDER BY a", u"style(type=group) group(2)");
  ASSERT_TRUE(group.ok) << Ascii(group.error);
  EXPECT_NE(Ascii(group.text).find("format='[shortdate]'expression=\"today()\""), std::string::npos);
}

// A column name that the database gives, with a tab in it, is shown as a
// heading and a label: never compiled as an expression.
TEST_P(SynSql, ATabInAColumnNameIsShownAsItStands) {
  const struct {
    const char16_t* options;
    const char16_t* band;
    const char16_t* shown;
  } cases[] = {{u"style(type=tabular)", u"header", u"B\t+ 1"}, {u"style(type=form)", u"detail", u"B\t+ 1:"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.options));
    const Result r = Gen(u"SELECT a AS \"b\t+ 1\", b FROM t ORDER BY a", c.options);
    ASSERT_TRUE(r.ok) << Ascii(r.error);
    ExpectCompilesAndRoundTrips(r.text);
    Compiled compiled(roundtrip::DropStatements(r.text, roundtrip::DefaultSkipList()));
    ASSERT_TRUE(compiled) << Ascii(compiled.error) << "\n" << Ascii(r.text);
    const std::vector<std::u16string> shown = ShownTexts(compiled.r, c.band);
    std::string all;
    for (const std::u16string& s : shown) all += "[" + Ascii(s) + "]";
    EXPECT_NE(std::find(shown.begin(), shown.end(), std::u16string(c.shown)), shown.end()) << all << "\n"
                                                                                           << Ascii(r.text);
    EXPECT_EQ(Retrieved(compiled.r, 2), Shell("select a, b from t order by a"));
  }
}

TEST_P(SynSql, RowsPerDetailNameEveryCopy) {
  const Result r = Gen(u"SELECT a, b FROM t", u"rowpane(rows_per_detail=2)");
  ASSERT_TRUE(r.ok) << Ascii(r.error);
  const std::string t = Ascii(r.text);
  for (const char* part : {"row_in_detail=1 ", "row_in_detail=2 ", " name=a_1 ", " name=a_2 ", " name=b_t_1 ",
                           " name=b_t_2 "}) {
    EXPECT_NE(t.find(part), std::string::npos) << part << "\n" << t;
  }
}

const DbMode kModes[] = {kDbModes[1], kDbModes[3]};
INSTANTIATE_TEST_SUITE_P(Databases, SynSql, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
