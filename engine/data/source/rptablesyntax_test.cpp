#include <string>

#include "engine/data/rpexprdata.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/data/source/rptablesyntax.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rpdatasource.h"
#include "engine/definition/rpsynwrite.h"

namespace {

// A request on a compiled report: its answer buffer, and tokens for Modify.
struct Request {
  explicit Request(RPInstance* r) : r(r) {
    pool = kvstg_new_pool(r->storage);
    Reset(u"");
  }
  ~Request() {
    End();
    kvstg_free_pool(r->storage, pool);
  }
  void End() {
    rpEndCompileContext(&req.compile);
    if (req.answer) kvstg_fee(r->storage, req.answer);
    if (tokens) shtokenEnd(tokens);
    tokens = nullptr;
  }
  RPRequestContext& Reset(const std::u16string& text) {
    End();
    source = text;
    req = RPRequestContext{};
    req.storage = r->storage;
    req.pool = pool;
    req.instance = r;
    req.receiving = r;
    req.exprContext = r->exprContext;
    tokens = shtokenInit(r->storage, pool, source.c_str());
    req.tokenizer = tokens;
    rpInitCompileContext(&req.compile, r->storage, pool, tokens, r, r->exprContext);
    return req;
  }
  std::u16string Answer() const { return req.answer ? std::u16string(req.answer) : std::u16string(); }

  RPInstance* r;
  kvstg_pool* pool;
  RPRequestContext req{};
  std::u16string source;
  sh_tokenizer* tokens = nullptr;
};

class TableSyntax : public CompileTest {
 protected:
  std::u16string Write(RPInstance* r) {
    Request q(r);
    r->report->table->WriteSyntax(&q.Reset(u""));
    return q.Answer();
  }
  std::pair<std::int16_t, std::u16string> Describe(RPInstance* r, const char16_t* property) {
    Request q(r);
    const std::int16_t result = r->report->table->Describe(&q.Reset(u""), property);
    return {result, q.Answer()};
  }
  std::int16_t Modify(RPInstance* r, const char16_t* property, const std::u16string& value) {
    Request q(r);
    return r->report->table->Modify(&q.Reset(value), property);
  }
};

constexpr char16_t kOrdersGrid[] =
    u"table(column=(type=long key=yes identity=yes updatewhereclause=yes name=order_id dbname=\"orders.id\" )\r\n"
    u"column=(type=char(10) update=yes updatewhereclause=yes name=code dbname=\"orders.code\" )\r\n"
    u"column=(type=decimal(2) update=yes updatewhereclause=no name=amount dbname=\"orders.amount\" )\r\n"
    u"column=(type=datetime updatewhereclause=yes name=placed dbname=\"orders.placed\" )\r\n"
    u"retrieve=\"select id, code, amount, placed from orders where amount > :minimum\"\r\n"
    u"  update=\"orders\" updatewhere=1 updatekeyinplace=no\r\n"
    u"  arguments=((\"minimum\", number))\r\n"
    u" sort=\"code A, amount D\"\r\n"
    u")\r\n";

TEST_F(TableSyntax, WriterFormatAndFixedPoint) {
  Compiled c(Def(kOrdersGrid));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::u16string first = Write(c.r);
  EXPECT_EQ(first,
            u"table(column=(type=long key=yes identity=yes updatewhereclause=yes name=order_id dbname=\"orders.id\" "
            u" )\r\n"
            u"column=(type=char(10) update=yes updatewhereclause=yes name=code dbname=\"orders.code\"  )\r\n"
            u"column=(type=decimal(2) update=yes updatewhereclause=no name=amount dbname=\"orders.amount\"  )\r\n"
            u"column=(type=datetime updatewhereclause=yes name=placed dbname=\"orders.placed\"  )\r\n"
            u"retrieve=\"select id, code, amount, placed from orders where amount > :minimum\"\r\n"
            u"  update=\"orders\" updatewhere=1 updatekeyinplace=no\r\n"
            u"  arguments=((\"minimum\", number))\r\n"
            u" sort=\"code A, amount D\"\r\n"
            u")\r\n");
  Compiled again(Def(first));
  ASSERT_TRUE(again) << Ascii(again.error);
  EXPECT_EQ(Write(again.r), first);
}

// Every keyword, with texts that need escaping.
TEST_F(TableSyntax, EveryKeywordReadsBackUnchanged) {
  const std::u16string text =
      u"table(column=(type=char(20) key=yes update=yes binaryhex=yes updatewhereclause=yes criteria.dialog=yes "
      u"validation=\"n > 0\" validationmsg=\"'Say ~\"hi~\"'\" initial=\"a~~b~\\c\" "
      u"name=\"odd name\" dbname=\"t.~\"n~\"\" values=\"A\tB/\" )\r\n"
      u"column=(type=number updatewhereclause=yes name=n dbname=\"t.n\" )\r\n"
      u"procedure=\"exec p :a\"\r\n"
      u" language=\"en\"\r\n"
      u" insert.method.type = SP insert.method = \"ins~\"p\" insert.method.arguments = "
      u"( ( \"a\", COLUMN=(\"n\", NEW, IN)), ( \"b\", EXPRESSION=(\"n + 1\")), ( \"c\", UNUSED) )\r\n"
      u" delete.method.type = WS delete.webservice = ( WSDL=\"http://x\" method=\"Del\" resultsetparm=2)\r\n"
      u" update.method.type = SQL\r\n"
      u" update=\"t\" updatewhere=2 updatekeyinplace=yes\r\n"
      u" retrieve.asneeded=yes\r\n"
      u" data.storage=disk\r\n"
      u" arguments=((\"a\", numberlist,\"3rd\"))\r\n"
      u" sort=\"n D\"\r\n"
      u" filter=\"string(n) > ~\"1~\"\"\r\n"
      u" )\r\n";
  Compiled c(Def(text));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::u16string first = Write(c.r);
  for (const char16_t* part : {u"name=\"odd name\" ", u"dbname=\"t.~\"n~\"\" ", u"initial=\"a~~b~\\c\" ",
                               u"validationmsg=\"'Say ~\"hi~\"'\" ", u"insert.method = \"ins~\"p\"",
                               u"filter=\"string(n) > ~\"1~\"\"", u"( \"b\", EXPRESSION=(\"n + 1\"))",
                               u" delete.webservice = ( WSDL=\"http://x\" method=\"Del\" resultsetparm=2)",
                               u"(\"a\", numberlist,\"3rd\")", u"procedure=\"exec p :a\""}) {
    EXPECT_NE(first.find(part), std::u16string::npos) << Ascii(part) << "\n" << Ascii(first);
  }
  RPDataTable* t = c->dataTable;
  EXPECT_EQ(std::u16string(t->columns[1].dbName), u"t.\"n\"");
  EXPECT_EQ(std::u16string(t->methods->method[RP_METHOD_INSERT]->procedure), u"ins\"p");
  Compiled again(Def(first));
  ASSERT_TRUE(again) << Ascii(again.error) << "\n" << Ascii(first);
  EXPECT_EQ(Write(again.r), first);
  EXPECT_EQ(std::u16string(again->dataTable->columns[1].name), u"odd name");
  EXPECT_EQ(std::u16string(again->dataTable->columns[1].initial), u"a~b\\c");
}

TEST_F(TableSyntax, DestroyedColumnIsSkippedAndIdsRenumbered) {
  Compiled c(Def(u"table(column=(type=long name=a dbname=\"a\") column=(type=long name=b dbname=\"b\") "
                 u"column=(type=long name=x dbname=\"x\"))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->columns[2].flags2 |= RP_COLUMN_FREE;
  const std::u16string text = Write(c.r);
  EXPECT_EQ(text.find(u"name=b"), std::u16string::npos);
  EXPECT_EQ(c->dataTable->columns[1].id, 1);
  EXPECT_EQ(c->dataTable->columns[2].id, 0);
  EXPECT_EQ(c->dataTable->columns[3].id, 2);
  EXPECT_EQ(Describe(c.r, u"columns").second, u"a\tx");
}

TEST_F(TableSyntax, DescribeAnswers) {
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"t.n\") "
                 u"retrieve=\"select n from t where s = ~\"q~\" and n > :a\" arguments=((\"a\", number), "
                 u"(\"b\", stringlist)) update.type=WS update.webservice=(method=\"Up\") sort=\"n D\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  struct Case {
    const char16_t* property;
    std::int16_t result;
    const char16_t* answer;
  } cases[] = {
      {u"update", 1, u"Method"},
      {u"arguments", 1, u"a\tnumber\nb\tstringlist"},
      // The statement as the data source's rewrites give it back.
      {u"select.attribute", 1, u"select n from t where s = \"q\" and n > :a"},
      {u"procedure", 1, u"!"},
      {u"sort", 1, u"n D"},
      {u"filter", 1, u"?"},
      {u"crosstabdata", 1, u"?"},
      {u"update.type", 1, u"WS"},
      {u"insert.type", 1, u"SQL"},
      {u"update.method", 1, u"!"},
      {u"updatewhere", 1, u"0"},
      {u"updatekeyinplace", 1, u"no"},
      {u"data.storage", 1, u"memory"},
      {u"webservice", 1, u"!"},
      {u"retrieve", 0, u""},
      {u"nonsense", -1, u""},
      {u"crosstabdata(x)", 0, u""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.property));
    auto [result, answer] = Describe(c.r, k.property);
    EXPECT_EQ(result, k.result);
    EXPECT_EQ(answer, k.answer);
  }
  Compiled p(Def(u"table(column=(type=number name=n dbname=\"n\") procedure=\"exec ~\"p~\"\")"));
  ASSERT_TRUE(p) << Ascii(p.error);
  engine.sqlCalls.clear();
  EXPECT_EQ(Describe(p.r, u"procedure").second, u"exec ~\"p~\"");
  // The rewrites get the stored text, its escapes resolved.
  EXPECT_EQ(engine.sqlCalls, (std::vector<std::u16string>{u"where:exec \"p\"", u"order:exec \"p\""}));
  EXPECT_EQ(Describe(p.r, u"select.attribute").second, u"!");
}

TEST_F(TableSyntax, ModifyChangesOrRefuses) {
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"t.n\") retrieve=\"select n from t where n > :a\" "
                 u"arguments=((\"a\", number)) update=\"t\" updatewhere=1)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  RPTable* table = c->report->table;

  EXPECT_EQ(Modify(c.r, u"crosstabdata(3)", u"= \"x\""), 1);
  ASSERT_NE(t->crosstabData, nullptr);
  EXPECT_EQ(t->crosstabData->count, 4);
  EXPECT_EQ(t->crosstabData->entries[0], nullptr);
  EXPECT_EQ(Describe(c.r, u"crosstabdata(3)").second, u"x");

  EXPECT_EQ(Modify(c.r, u"updatewhere", u"= 5"), 0);
  EXPECT_EQ(t->updateWhere, 1);
  EXPECT_EQ(Modify(c.r, u"updatewhere", u"= 2"), 1);
  EXPECT_EQ(t->updateWhere, 2);

  // A select naming an unknown variable keeps the old text.
  const std::u16string old(t->retrieveText);
  EXPECT_EQ(Modify(c.r, u"select", u"= \"select n from t where n = :zz\""), 0);
  EXPECT_EQ(std::u16string(t->retrieveText), old);
  EXPECT_EQ(t->sourceKind, RP_SOURCE_SQL);
  ASSERT_EQ(Modify(c.r, u"procedure", u"= \"exec p :A\""), 1);
  EXPECT_EQ(t->sourceKind, RP_SOURCE_PROCEDURE);
  ASSERT_NE(table->strategy, nullptr);
  EXPECT_EQ(table->strategy->GetKind(), 1);
  ASSERT_EQ(Modify(c.r, u"select", u"= \"select n from t\""), 1);
  EXPECT_EQ(table->strategy->GetKind(), 0);
  EXPECT_EQ(t->bindVariables, nullptr);

  EXPECT_EQ(Modify(c.r, u"update.type", u"= SP"), 0);  // changing methods is not allowed
  rpSetUpdateMethodChangeAllowed(true);
  EXPECT_EQ(Modify(c.r, u"update.type", u"= WS"), 1);
  EXPECT_EQ(Modify(c.r, u"update.type", u"= ws"), 0);
  rpSetUpdateMethodChangeAllowed(false);
  EXPECT_EQ(Describe(c.r, u"update.type").second, u"WS");
  EXPECT_EQ(Modify(c.r, u"insert.method", u"= \"p\""), 0);  // no insert record

  EXPECT_EQ(Modify(c.r, u"data.storage", u"= \"DISK\""), 1);
  EXPECT_EQ(Describe(c.r, u"data.storage").second, u"disk");
  EXPECT_EQ(Modify(c.r, u"data.storage", u"= tape"), 0);
  EXPECT_EQ(Modify(c.r, u"updatekeyinplace", u"= yes"), 1);
  EXPECT_TRUE(t->flags & RP_TABLE_UPDATEKEYINPLACE);
  EXPECT_EQ(Modify(c.r, u"sort", u"= \"n d\""), 1);
  EXPECT_EQ(Describe(c.r, u"sort").second, u"n D");
  EXPECT_EQ(Modify(c.r, u"filter", u"= \"n > 1\""), 1);
  EXPECT_EQ(Describe(c.r, u"filter").second, u"n > 1");
  EXPECT_EQ(Modify(c.r, u"filter", u"= \"bad(\""), 0);
  EXPECT_EQ(Describe(c.r, u"filter").second, u"n > 1");
  EXPECT_EQ(Modify(c.r, u"nonsense", u"= 1"), -1);
  EXPECT_EQ(Modify(c.r, u"retrieve", u"= \"x\""), 0);
}

TEST_F(TableSyntax, SortTextOfTheDefinitionIsParsed) {
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") column=(type=char(5) name=s dbname=\"s\") "
                 u"sort=\"s A n D\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const RPSortKeys* keys = c->dataTable->sortKeys;
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->count, 2);
  EXPECT_EQ(rpDataExprEngine()->PlainColumn(keys->keys[0].expression), 2);
  EXPECT_EQ(keys->keys[1].order, 1);
  EXPECT_EQ(Describe(c.r, u"sort").second, u"s A,n D");
  EXPECT_FALSE(c->stateFlags & RP_STATE_SYNTAX_MODIFIED);
}

TEST_F(TableSyntax, StrategyByKind) {
  struct Case {
    const char16_t* source;
    std::int32_t kind;  // -1: none
  } cases[] = {
      {u"", -1},
      {u"retrieve=\"select 1\"", 0},
      {u"procedure=\"exec p\"", 1},
      {u"unbound=\"yes\"", 0},
      {u"webservice=(method=\"m\")", 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.source));
    Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") " + std::u16string(k.source) + u")"));
    ASSERT_TRUE(c) << Ascii(c.error);
    RPRetrieveBase* s = c->report->table->strategy.get();
    EXPECT_EQ(s ? s->GetKind() : -1, k.kind);
    RPTable* object = nullptr;
    EXPECT_EQ(rpGetTableObject(c->dataTable, &object), 1);
    EXPECT_EQ(object, c->report->table);
  }
}

// A sort text is written so that it reads back the same, however often it
// is written and read again: one that does not parse when the definition is
// read is kept whole and written as it was; the keys of one that parses are
// written without the blanks that followed the comma before them.
TEST_F(TableSyntax, ASortTextIsWrittenSoThatItReadsBackTheSame) {
  struct Case {
    const char16_t* sort;
    const char16_t* written;
  } cases[] = {
      {u"onA", u" sort=\"onA\"\r\n"},
      {u"zz D", u" sort=\"zz D\"\r\n"},
      {u"zz(~\"q~\") D", u" sort=\"zz(~\"q~\") D\"\r\n"},
      {u"n D", u" sort=\"n D\"\r\n"},  // parsed: its keys with their order words
      {u"n A,  n-5 D", u" sort=\"n A, n-5 D\"\r\n"},
      {u"n-5 D, \tn A", u" sort=\"n-5 D, n A\"\r\n"},
      // A word that is no order word begins the next key; an order word is
      // written as its letter.
      {u"n n-5", u" sort=\"n A, n-5 A\"\r\n"},
      {u"n asc n - 5 desc", u" sort=\"n A, n - 5 D\"\r\n"},
      {u"n-5 ascending,n", u" sort=\"n-5 A, n A\"\r\n"},
      // A number with its order letter alone names a column; a number
      // constant among expressions keeps its parentheses, so that the text
      // does not read back as column numbers.
      {u"1 D", u" sort=\"n D\"\r\n"},
      {u"n 1", u" sort=\"n A, (1) A\"\r\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.sort));
    std::u16string text = u"table(column=(type=number name=n dbname=\"n\") sort=\"" + std::u16string(k.sort) + u"\")";
    for (int round = 0; round < 3; ++round) {
      Compiled c(Def(text));
      ASSERT_TRUE(c) << Ascii(c.error);
      const std::u16string written = Write(c.r);
      EXPECT_NE(written.find(k.written), std::u16string::npos) << round << ": " << Ascii(written);
      text = written;
    }
  }
}

// The stored retrieve text marks each bind variable with the character of
// code 1: a text that holds that character itself is refused, by the
// definition (a clear error) and by Modify (the old text kept), since it
// would take an argument's value in its place and save an image that does
// not load.
TEST_F(TableSyntax, ARetrieveTextHoldingTheBindMarkerIsRefused) {
  for (const char16_t* keyword : {u"retrieve", u"procedure"}) {
    SCOPED_TRACE(Ascii(keyword));
    for (const char16_t* statement : {u"select ~001 from t where n = :a", u"select n from t where s = '~001'"}) {
      SCOPED_TRACE(Ascii(statement));
      Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") " + std::u16string(keyword) + u"=\"" + statement +
                     u"\" arguments=((\"a\", number)))"));
      EXPECT_FALSE(c);
      EXPECT_FALSE(c.error.empty());
    }
  }
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select n from t where n > :a\" "
                 u"arguments=((\"a\", number)))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::u16string old(c->dataTable->retrieveText);
  EXPECT_EQ(Modify(c.r, u"select", u"= \"select n from t where n = ~001 or n > :a\""), 0);
  EXPECT_EQ(std::u16string(c->dataTable->retrieveText), old);
  EXPECT_EQ(c->dataTable->bindVariables->count, 1);
}

// The web service's result-set parameter, each value written and read back
// as it was: 0 names the first parameter, and -1 (none) is what an absent
// number reads as.
TEST_F(TableSyntax, AWebServicesResultSetParameterReadsBackAsItWas) {
  const struct {
    const char16_t* given;
    std::int32_t parm;
  } cases[] = {{u" resultsetparm=0", 0}, {u" resultsetparm=2", 2}, {u" resultsetparm=-1", -1}, {u"", -1}};
  for (const auto& k : cases) {
    SCOPED_TRACE(Ascii(k.given));
    Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") webservice=(WSDL=\"w~\"\" method=\"m\"" +
                   std::u16string(k.given) + u") arguments=((\"a\", number)))\r\n"));
    ASSERT_TRUE(c) << Ascii(c.error);
    ASSERT_EQ(c->dataTable->webService->resultSetParm, k.parm);
    const std::u16string first = Write(c.r);
    Compiled again(Def(first));
    ASSERT_TRUE(again) << Ascii(again.error) << "\n" << Ascii(first);
    EXPECT_EQ(again->dataTable->webService->resultSetParm, k.parm) << Ascii(first);
    EXPECT_EQ(Write(again.r), first);
  }
}

}  // namespace
