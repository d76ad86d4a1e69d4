/*
 * Compiles small table definitions through the CompileTest fixture and checks the RPDataTable that
 * comes out, or that the text is refused. Fixture tests build the source with Def, hand it to a
 * Compiled, test that for success, then read c->dataTable. Two tests go without the fixture and
 * call the bind-variable scanner and the column parser directly, over storage that they begin and
 * end themselves. Column numbers are those left after the compile: index 0 is the reserved column,
 * and data columns behind a computed one have moved down.
 */
#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/rpdatasource.h"

namespace {

using Table = CompileTest;

// Maps a null text to a visible word, because building a u16string from a null pointer is
// undefined. A missing attribute then shows up as a plain mismatch instead of a crash.
std::u16string Text(const char16_t* t) { return t ? std::u16string(t) : std::u16string(u"<none>"); }

TEST_F(Table, EmptyTableHasOnlyTheReservedColumn) {
  Compiled c(Def(u"table( )"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->sourceKind, RP_SOURCE_NONE);
  // The row header at index 0 is counted, so a table with n data columns has a columnCount of n +
  // 1.
  EXPECT_EQ(t->columnCount, 1);
  EXPECT_EQ(t->addedCount, 1);
  EXPECT_EQ(t->rowSlotCount, 1);
  EXPECT_EQ(t->columns[0].type, RP_TYPE_ROWHEADER);
  EXPECT_EQ(t->columns[0].itemLength, 26);
  EXPECT_EQ(t->retrieveText, nullptr);
  EXPECT_EQ(t->bindVariables, nullptr);
  EXPECT_EQ(t->methods, nullptr);
  EXPECT_EQ(t->keyColumns->count, 0);
  EXPECT_EQ(t->owner, c.r);
  // The report object made its data-source object over the table.
  ASSERT_NE(c->report->table, nullptr);
  EXPECT_EQ(t->tableObject, c->report->table);
  // The table's compile context became the report's.
  EXPECT_NE(c->exprContext, nullptr);
  EXPECT_EQ(engine.contextsMade, 1);
}

// The trailing space matters: tests append the next attribute directly behind this text.
constexpr char16_t kColumnB[] = u"column=(type=number dbname=\"t.b\" name=b) ";

TEST_F(Table, BindVariablesNameRetrievalArguments) {
  Compiled c(Def(u"table(" + std::u16string(kColumnB) +
                 u"retrieve=\"select a from t where b = :x\" arguments=((\"x\", number)))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  EXPECT_EQ(t->sourceKind, RP_SOURCE_SQL);
  // The scan swaps the whole ":x" for the single character \x01 and moves the name to entry 0 of
  // bindVariables, colon included.
  EXPECT_EQ(std::u16string(t->retrieveText), u"select a from t where b = \x01");
  ASSERT_NE(t->bindVariables, nullptr);
  ASSERT_EQ(t->bindVariables->count, 1);
  EXPECT_EQ(std::u16string(t->bindVariables->entries[0].text), u":x");
  EXPECT_EQ(t->bindVariables->entries[0].text2, nullptr);
  // This is a zero-based index into arguments->entries, not the argument's name or a one-based
  // position.
  EXPECT_EQ(t->bindVariables->entries[0].argument, 0);
  ASSERT_EQ(t->arguments->count, 1);
  EXPECT_EQ(t->arguments->entries[0].type, RP_ARGTYPE_NUMBER);

  // Same statement without an arguments list: ":x" has nothing to bind to, so the whole compile
  // fails.
  Compiled unbound(Def(u"table(" + std::u16string(kColumnB) + u"retrieve=\"select a from t where b = :x\")"));
  EXPECT_FALSE(unbound);
  // An arguments list is not enough by itself; it must hold the variable's name, and here "y"
  // meets only "x".
  Compiled wrongName(Def(u"table(retrieve=\"select :y\" arguments=((\"x\", number)))"));
  EXPECT_FALSE(wrongName);
}

// Runs the scanner alone, then the binder. Colons inside quotes, "--" comments and block comments
// are left as they stand, and so is the double colon of a cast. A doubled quote keeps the string
// open, and an unclosed quote or comment runs to the end of the text. A name cannot start with a
// digit (":1" stays), but digits, "_" and "$" may follow, as in ":v_1$x".
TEST(BindVariables, ScanKeepsQuotesCommentsAndCasts) {
  kvstg_context* storage = kvstg_begin(0);
  struct Case {
    const char16_t* text;
    const char16_t* stored;
    std::vector<std::u16string> variables;
  } cases[] = {
      {u"'a:b' /* :c */ :1 x", u"'a:b' /* :c */ :1 x", {}},
      {u"'it''s :x' :y", u"'it''s :x' \x01", {u":y"}},
      {u"a -- :c\n:d", u"a -- :c\n\x01", {u":d"}},
      {u"\"col:x\" :p", u"\"col:x\" \x01", {u":p"}},
      {u"a::int + :v_1$x", u"a::int + \x01", {u":v_1$x"}},
      {u":A,:b", u"\x01,\x01", {u":A", u":b"}},
      {u"'open :x", u"'open :x", {}},
      {u"/* open :x", u"/* open :x", {}},
      {u"", u"", {}},
  };
  for (const Case& k : cases) {
    // Must start as null for each case: a text without variables leaves no list, and the last
    // check of the loop relies on that.
    RPBindVariableList* list = nullptr;
    char16_t* stored = rpScanBindVariables(storage, nullptr, k.text, &list);
    // Even an empty text gives back a string, never null.
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(std::u16string(stored), k.stored) << Ascii(k.text);
    std::vector<std::u16string> got;
    for (std::uint16_t i = 0; list && i < list->count; ++i) got.push_back(list->entries[i].text);
    EXPECT_EQ(got, k.variables) << Ascii(k.text);
    EXPECT_EQ(list == nullptr, k.variables.empty());
  }
  // Binding compares without the colon and without regard to case.
  RPBindVariableList* list = nullptr;
  rpScanBindVariables(storage, nullptr, u":ID and :name", &list);
  // The arguments stand in the opposite order to the variables, so the indexes prove a match by
  // name: ":ID" finds "id" at 1 and ":name" finds "Name" at 0. The casts are there because the
  // field takes a non-const pointer; the literals themselves must not be written to.
  RPArgument args[] = {{const_cast<char16_t*>(u"Name"), nullptr, 1, 0}, {const_cast<char16_t*>(u"id"), nullptr, 2, 0}};
  RPArgumentList arguments{2, args};
  EXPECT_TRUE(rpBindVariables(list, &arguments));
  EXPECT_EQ(list->entries[0].argument, 1);
  EXPECT_EQ(list->entries[1].argument, 0);
  RPArgumentList none{0, nullptr};
  // Variables with no arguments to match fail, while a null list has nothing to bind and succeeds
  // even without an argument list.
  EXPECT_FALSE(rpBindVariables(list, &none));
  EXPECT_TRUE(rpBindVariables(nullptr, nullptr));
  kvstg_end(storage);
}

// In a definition string, ~" stands for a quote inside the text, so the scanner sees "Order" as a
// quoted name. The newline ends the "--" comment: ":z" before it stays, ":id" after it is bound,
// which leaves one variable.
TEST_F(Table, PostgresStatementCompiles) {
  Compiled c(Def(u"table(" + std::u16string(kColumnB) +
                 u"retrieve=\"SELECT ~\"Order~\"::text, b FROM t -- by :z\n WHERE b = :id AND x::int > 0\" "
                 u"arguments=((\"id\", number)))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(std::u16string(c->dataTable->retrieveText),
            u"SELECT \"Order\"::text, b FROM t -- by :z\n WHERE b = \x01 AND x::int > 0");
  ASSERT_EQ(c->dataTable->bindVariables->count, 1);
}

TEST_F(Table, SourceKinds) {
  // Rows with two sources show which one wins: retrieve over procedure, and unbound over
  // webservice. The unbound value is taken with or without quotes.
  struct Case {
    const char16_t* attrs;
    std::uint8_t kind;
  } cases[] = {
      {u"retrieve=\"select 1\" procedure=\"proc\"", RP_SOURCE_SQL},
      {u"procedure=\"proc\"", RP_SOURCE_PROCEDURE},
      {u"unbound=\"yes\"", RP_SOURCE_EXTERNAL},
      {u"webservice=(wsdl=\"http://x\" method=\"Get\" resultsetparm=-2)", RP_SOURCE_WEBSERVICE},
      {u"unbound=yes webservice=(method=\"Get\")", RP_SOURCE_EXTERNAL},
  };
  for (const Case& k : cases) {
    Compiled c(Def(u"table(" + std::u16string(k.attrs) + u")"));
    ASSERT_TRUE(c) << Ascii(k.attrs) << Ascii(c.error);
    EXPECT_EQ(c->dataTable->sourceKind, k.kind) << Ascii(k.attrs);
  }
  // METHOD in capitals is still recognised, so attribute words match without regard to case.
  Compiled ws(Def(u"table(webservice=(wsdl=\"http://x\" METHOD=\"Get\" resultsetparm=-2))"));
  ASSERT_TRUE(ws);
  RPWebService* s = ws->dataTable->webService;
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(Text(s->wsdl), u"http://x");
  EXPECT_EQ(Text(s->method), u"Get");
  EXPECT_EQ(s->resultSetParm, -2);
  EXPECT_EQ(s->assembly, nullptr);
}

TEST_F(Table, WebServiceAttributesStopQuietly) {
  // An unknown word ends the record; the words after it end the statement.
  Compiled stopped(Def(u"table(webservice=(wsdl=\"w\" port=1) )"));
  EXPECT_FALSE(stopped);
  // A text without its string ends the record; the table goes on.
  Compiled text(Def(u"table(webservice=(wsdl=\"w\" method=) updatewhere=1)"));
  ASSERT_FALSE(text);
  Compiled open(Def(u"table(webservice=\"x\")"));
  EXPECT_FALSE(open);  // no "(": empty record, and the string then fails the statement
  Compiled empty(Def(u"table(webservice=() updatewhere=1)"));
  ASSERT_TRUE(empty) << Ascii(empty.error);
  // An empty record still creates the web service object, with -1 as the result when resultsetparm
  // is not given. The next attribute of the table is read as usual.
  EXPECT_EQ(empty->dataTable->webService->resultSetParm, -1);
  EXPECT_EQ(empty->dataTable->updateWhere, 1);
}

// Here n is the position after the compile, with the row header at 0; it must stay below
// columnCount. It is not the column's id, which can differ once a computed column has left.
RPColumnInfo& Col(const Compiled& c, int n) { return c->dataTable->columns[n]; }

TEST_F(Table, ColumnDefinitions) {
  Compiled c(Def(u"table(column=(type=char(10) dbname=\"t.a\" name=ABC id=99 key=yes update=yes)"
                 u" column=(type=decimal(40) dbname=\"t.d\" name=\"Mixed\" updatewhereclause=no binaryhex=yes)"
                 u" column=(type=Decimal(2) dbname=\"t.e\" identity=yes criteria.dialog=yes values=\"A\tB/\")"
                 u" column=(compute=\"abc + 'x'\" name=sum)"
                 u" column=(type=ulong dbname=\"t.f\" initial=\"0\" dbalias=\"f\")"
                 u" column=(type=timestamp dbname=\"t.g\")"
                 u" column=(type=blob dbname=\"t.h\"))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  // The computed column leaves the array when the compile ends.
  ASSERT_EQ(t->columnCount, 7);
  EXPECT_EQ(Text(Col(c, 1).name), u"abc");
  EXPECT_EQ(Col(c, 1).type, RP_TYPE_CHAR);
  // A char column takes one more than its declared length: char(10) gives 11.
  EXPECT_EQ(Col(c, 1).itemLength, 11);
  // The id=99 in the text is accepted but does not count; the column's position does.
  EXPECT_EQ(Col(c, 1).id, 1);
  EXPECT_EQ(Col(c, 1).flags2, RP_COLUMN_KEY | RP_COLUMN_UPDATE);
  // The expression context lower-cases the table's names where they stand.
  EXPECT_EQ(Text(Col(c, 2).name), u"mixed");
  // The requested 40 decimals are cut to 30 rather than refused; a negative number, by contrast,
  // fails the compile.
  EXPECT_EQ(Col(c, 2).decimals, 30);
  EXPECT_EQ(Col(c, 2).itemLength, 16);
  EXPECT_EQ(Col(c, 2).id, 2);
  EXPECT_EQ(Col(c, 2).flags1, RP_COLUMN_BINARYHEX);
  EXPECT_EQ(Col(c, 2).flags2, RP_COLUMN_NOWHERECLAUSE);
  EXPECT_EQ(Col(c, 3).decimals, 2);
  EXPECT_EQ(Col(c, 3).flags2, RP_COLUMN_IDENTITY | RP_COLUMN_CRITERIA);
  EXPECT_EQ(Text(Col(c, 3).values), u"A\tB/");
  // A criteria dialog on one data column also sets the flag on the reserved column.
  EXPECT_EQ(t->columns[0].flags2 & RP_COLUMN_CRITERIA, RP_COLUMN_CRITERIA);
  EXPECT_EQ(Col(c, 4).type, RP_TYPE_ULONG);
  EXPECT_EQ(Col(c, 4).itemLength, 4);
  EXPECT_EQ(Col(c, 4).id, 5);  // its position as written
  EXPECT_EQ(Text(Col(c, 4).initial), u"0");
  EXPECT_EQ(Text(Col(c, 4).dbAlias), u"f");
  EXPECT_EQ(Col(c, 5).type, RP_TYPE_TIMESTAMP);
  EXPECT_EQ(Col(c, 5).itemLength, 0);
  EXPECT_EQ(Col(c, 6).type, RP_TYPE_BLOB);
  EXPECT_EQ(t->blobCount, 1);
  EXPECT_EQ(t->computedCount, 0);  // none remain
  EXPECT_EQ(engine.contextsMade, 1);
}

TEST_F(Table, ColumnsThatFail) {
  // A data column needs both type and dbname. The rest break one rule each: char and decimal need
  // a size, which may not be negative, long takes none, dbname must be quoted, key must be a
  // yes/no word, and unknown types or attributes are refused.
  for (const char16_t* column : {u"type=long", u"dbname=\"a\"", u"type=char dbname=\"a\"",
                                 u"type=decimal dbname=\"a\"", u"type=char(-1) dbname=\"a\"", u"type=decimal(-2) dbname=\"a\"",
                                 u"type=varchar(5) dbname=\"a\"", u"type=long dbname=\"a\" key=maybe",
                                 u"type=long dbname=\"a\" width=4", u"type=long dbname=a", u"type long dbname=\"a\"",
                                 u"type=long(4) dbname=\"a\""}) {
    Compiled c(Def(u"table(column=(" + std::u16string(column) + u"))"));
    EXPECT_FALSE(c) << Ascii(column);
  }
  // A computed column is exempt: it compiles with neither type nor dbname.
  Compiled computed(Def(u"table(column=(compute=\"1+2\"))"));
  EXPECT_TRUE(computed) << Ascii(computed.error);
}

TEST_F(Table, CrosstabData) {
  // Without an index the text goes to entry 0, and a repeated index replaces the earlier text. The
  // count is the highest index plus one, so index 3 gives 4 entries, with the unwritten 1 and 2
  // null.
  Compiled c(Def(u"table(crosstabdata(3)=\"x\" crosstabdata=\"first\" crosstabdata(3)=\"y\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPCrosstabData* d = c->dataTable->crosstabData;
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->count, 4);
  EXPECT_EQ(Text(d->entries[0]), u"first");
  EXPECT_EQ(d->entries[1], nullptr);
  EXPECT_EQ(d->entries[2], nullptr);
  EXPECT_EQ(Text(d->entries[3]), u"y");
  Compiled negative(Def(u"table(crosstabdata(-1)=\"x\")"));
  EXPECT_FALSE(negative);
  // Index 65535 would need a count of 65536, one more than 16 bits can hold.
  Compiled beyondCount(Def(u"table(crosstabdata(65535)=\"x\")"));
  EXPECT_FALSE(beyondCount);
  Compiled none(Def(u"table()"));
  EXPECT_EQ(none->dataTable->crosstabData, nullptr);
}

TEST_F(Table, RefusedAttributes) {
  // Each text is compiled in a table of its own, so a failure can only come from that one
  // attribute.
  for (const char16_t* attrs :
       {u"updatewhere=3", u"updatewhere=-1", u"workcolumn=(type=long dbname=\"w\")", u"columns=1",
        u"gridcolumns=1", u"select=\"x\"", u"sqlselect=\"x\"", u"data.storage=tape", u"update.type=ws",
        u"bogus=\"x\"", u"retrieve=select", u"retrieve.asneeded=maybe", u"arguments=((x, number))",
        u"arguments=((\"x\", integer))", u"update.arguments=((\"p\", ORIG))",
        u"update.arguments=((\"p\", COLUMN=(\"b\", ORIG)))"}) {
    Compiled c(Def(u"table(" + std::u16string(attrs) + u")"));
    EXPECT_FALSE(c) << Ascii(attrs);
  }
  // A definition may hold only one table, even when both are empty.
  Compiled two(Def(u"table() table()"));
  EXPECT_FALSE(two);
}

TEST_F(Table, ColumnLimit) {
  std::u16string columns;
  // The columns share a dbname and have no name, and that is accepted, so only their number
  // decides the result. The limit is 1000 data columns, or 1001 with the row header.
  for (int i = 0; i < 1000; ++i) columns += u"column=(type=long dbname=\"c\") ";
  Compiled most(Def(u"table(" + columns + u")"));
  ASSERT_TRUE(most) << Ascii(most.error);
  EXPECT_EQ(most->dataTable->columnCount, 1001);
  Compiled over(Def(u"table(" + columns + u"column=(type=long dbname=\"c\"))"));
  EXPECT_FALSE(over);
}

TEST_F(Table, OptionsAndTexts) {
  // The arguments list also shows how loose its separators are: no comma between the two groups,
  // and one left over before the closing parenthesis.
  Compiled c(Def(u"table(column=(type=long dbname=\"a\" name=a) update=\"orders\" updatewhere=2 updatekeyinplace=yes "
                 u"retrieve.asneeded=yes data.storage=DISK language=\"sql\" sort.sequence=\"seq\" data=\"dropped\" "
                 u"sort=\"a A\" filter=\"a > 1\" arguments=((\"s\", stringlist, \"third\") (\"d\", date),))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  EXPECT_EQ(Text(t->updateTable), u"orders");
  EXPECT_EQ(t->updateWhere, 2);
  // Compared as a whole, so a stray extra flag would fail here too.
  EXPECT_EQ(t->flags, RP_TABLE_UPDATEKEYINPLACE | RP_TABLE_RETRIEVE_ASNEEDED);
  EXPECT_EQ(t->storageMode, RP_STORAGE_DISK);
  EXPECT_EQ(Text(t->language), u"sql");
  EXPECT_EQ(Text(t->sortSequence), u"seq");
  // The sort waits as one pending key holding its text.
  ASSERT_NE(t->sortKeys, nullptr);
  ASSERT_EQ(t->sortKeys->count, 1);
  RPAttrValue* key = t->sortKeys->keys[0].expression;
  EXPECT_EQ(key->kind, RP_KIND_TEXT);
  EXPECT_TRUE(key->flags & RP_ATTR_DEFAULT);
  EXPECT_EQ(Text(key->text), u"a A");
  // The trailing "A" is still part of the key's text; it has not been read as a direction, so
  // order remains 0.
  EXPECT_EQ(t->sortKeys->keys[0].order, 0);
  // The filter compiles as a whole boolean expression, kept by the filter
  // buffer.
  EXPECT_EQ(t->filter, nullptr);
  ASSERT_NE(t->filterBuffer, nullptr);
  RPAttrValue* filter = t->filterBuffer->filter;
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->kind, RP_KIND_YESNO);
  EXPECT_NE(filter->expr, nullptr);
  ASSERT_EQ(t->arguments->count, 2);
  EXPECT_EQ(Text(t->arguments->entries[0].name), u"s");
  // stringlist is split in two: the element type STRING, and isList set to 1.
  EXPECT_EQ(t->arguments->entries[0].type, RP_ARGTYPE_STRING);
  EXPECT_EQ(t->arguments->entries[0].isList, 1);
  EXPECT_EQ(Text(t->arguments->entries[0].text), u"third");
  EXPECT_EQ(t->arguments->entries[1].type, RP_ARGTYPE_DATE);
  EXPECT_EQ(t->arguments->entries[1].isList, 0);
  Compiled empty(Def(u"table(arguments=())"));
  ASSERT_TRUE(empty);
  // An empty list gives an object with no entries, not a null pointer.
  EXPECT_EQ(empty->dataTable->arguments->count, 0);
}

TEST_F(Table, ValidationRulesCompileOrWait) {
  // The second rule belongs to b but names a, so a rule may refer to another column of the table.
  Compiled c(Def(u"table(column=(type=long dbname=\"a\" name=a validation=\"a > 0\" validationmsg=\"'bad'\")"
                 u" column=(type=long dbname=\"b\" validation=\"a < 10\" validationmsg=\"\"))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPAttrValue* rule = Col(c, 1).validation;
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->kind, RP_KIND_YESNO);
  EXPECT_NE(rule->expr, nullptr);
  ASSERT_NE(Col(c, 1).validationMsg, nullptr);
  EXPECT_EQ(Col(c, 1).validationMsg->kind, RP_KIND_TEXT);
  // An empty message gives none.
  EXPECT_EQ(Col(c, 2).validationMsg, nullptr);
  // Stays false if the engine was never asked to compile "a > 0", so the check covers both that
  // the call took place and how it was made.
  bool wholeExpression = false;
  for (const RecordingExprEngine::Call& call : engine.compiles) {
    if (call.text == u"a > 0") wholeExpression = call.kind == RP_KIND_YESNO && call.valueForm == 0;
  }
  EXPECT_TRUE(wholeExpression);

  // A rule that never compiles fails the compile with its message.
  engine.failing.insert(u"a > 1");
  Compiled never(Def(u"table(column=(type=long dbname=\"a\" name=a) column=(type=long dbname=\"b\" validation=\"a > 1\"))"));
  EXPECT_FALSE(never);
  EXPECT_EQ(never.error, std::u16string(engine.errorText));
}

TEST_F(Table, KeyListHoldsOnlyDataColumns) {
  // The computed column asks for key=yes too, yet it gets no entry in the key list.
  Compiled c(Def(u"table(column=(type=long dbname=\"a\" key=yes) column=(compute=\"1\" key=yes)"
                 u" column=(type=long dbname=\"b\" key=yes))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPKeyList* keys = c->dataTable->keyColumns;
  ASSERT_EQ(keys->count, 2);
  EXPECT_EQ(keys->columns[0], 1);
  // b was column 3 and moved down when the computed column left.
  EXPECT_EQ(keys->columns[1], 2);
  EXPECT_EQ(Text(Col(c, 2).dbName), u"b");
}

TEST_F(Table, UpdateMethods) {
  // Covers the ways to map an argument: a column, an expression, a computed column or unused.
  // "T.B" finds the dbname "t.b" without regard to case. The method type is accepted both as
  // update.type and as delete.method.type.
  Compiled c(Def(u"table(column=(type=long dbname=\"t.a\" name=a) column=(compute=\"1\" name=k)"
                 u" column=(type=long dbname=\"t.b\" name=b)"
                 u" update.type=SP update.method=\"upd\" update.arguments=((\"p1\", column=(\"T.B\", NEW, inout)),"
                 u" (\"p2\", EXPRESSION=(\"1+2\")), (\"p3\", unused), (\"p4\", COMPUTE=(\"k\")),)"
                 u" delete.method.type=WS delete.webservice=(method=\"Del\")"
                 u" insert.arguments=((\"x\", unused)))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPMethodBlock* methods = c->dataTable->methods;
  ASSERT_NE(methods, nullptr);
  RPMethod* update = methods->method[RP_METHOD_UPDATE];
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(update->type, RP_METHOD_SP);
  EXPECT_EQ(Text(update->procedure), u"upd");
  ASSERT_NE(update->arguments, nullptr);
  ASSERT_EQ(update->arguments->count, 4);
  const RPArgMapping& p1 = update->arguments->entries[0];
  EXPECT_EQ(p1.kind, RP_ARG_COLUMN);
  EXPECT_EQ(p1.version, RP_ARG_NEW);
  EXPECT_EQ(p1.direction, RP_ARG_INOUT);
  EXPECT_EQ(p1.column, 2);  // column 3 as written, 2 once the computed column left
  const RPArgMapping& p2 = update->arguments->entries[1];
  EXPECT_EQ(p2.kind, RP_ARG_EXPRESSION);
  ASSERT_NE(p2.expression, nullptr);
  EXPECT_EQ(Text(p2.expression->text), u"1+2");
  EXPECT_EQ(update->arguments->entries[2].kind, RP_ARG_UNUSED);
  EXPECT_EQ(update->arguments->entries[3].kind, RP_ARG_COMPUTE);
  EXPECT_EQ(Text(update->arguments->entries[3].name), u"k");
  // A computed argument is held by its name and leaves column at 0, since k is no longer in the
  // column array.
  EXPECT_EQ(update->arguments->entries[3].column, 0);
  RPMethod* del = methods->method[RP_METHOD_DELETE];
  ASSERT_NE(del, nullptr);
  EXPECT_EQ(del->type, RP_METHOD_WS);
  ASSERT_NE(del->webService, nullptr);
  EXPECT_EQ(Text(del->webService->method), u"Del");
  // Arguments alone make no method.
  EXPECT_EQ(methods->method[RP_METHOD_INSERT], nullptr);
}

TEST(TableColumn, ParsesOneGroup) {
  kvstg_context* storage = kvstg_begin(0);
  kvstg_pool* pool = kvstg_new_pool(storage);
  RPInstance instance{};
  instance.storage = storage;
  RPCompileContext ctx;
  // ctx has no initializer, so this call must succeed before anything reads it; the tokenizer is
  // set afterwards.
  ASSERT_TRUE(rpInitCompileContext(&ctx, storage, pool, nullptr, &instance, nullptr));
  // Two groups in one text: each parse call takes one group and leaves the tokenizer in front of
  // the next.
  ctx.tokenizer = shtokenInit(storage, pool, u"(name=Qty type=real dbname=\"q\") (type=long)");
  RPColumnInfo column{};
  ASSERT_TRUE(rpParseTableColumn(&ctx, &column));
  EXPECT_EQ(Text(column.name), u"qty");
  EXPECT_EQ(column.type, RP_TYPE_REAL);
  EXPECT_EQ(column.itemLength, 4);
  // Freeing also clears the pointers, as the null name shows, so the struct holds no dangling
  // text.
  rpFreeTableColumn(&instance, &column);
  EXPECT_EQ(column.name, nullptr);
  RPColumnInfo failed{};
  // The second group has no dbname and fails. The column is left without a name, so there is none
  // to free.
  EXPECT_FALSE(rpParseTableColumn(&ctx, &failed));
  EXPECT_EQ(failed.name, nullptr);
  // Taken down in reverse order of setup: tokenizer, then context, and last the storage that both
  // were built on.
  shtokenEnd(ctx.tokenizer);
  rpEndCompileContext(&ctx);
  kvstg_end(storage);
}

}  // namespace
