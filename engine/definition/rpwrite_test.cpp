/*
 * Checks the syntax writer against exact texts, and then against the tokenizer, which has to give
 * back what was written. The fixture supplies a request, an instance and a fake expression engine;
 * Answer reads what the put functions gathered, and ResetRequest starts a fresh answer between
 * cases. Functions that return a string go through Take, which also frees it. The second fixture
 * adds a data table whose parts the tests change in place.
 */
#include <iterator>

#include "engine/definition/rpbuf.h"
#include "engine/definition/rpsynwrite.h"
#include "engine/definition/fakeexpr.h"
#include "engine/definition/syntax_fixture.h"

namespace {

using RpWrite = SyntaxTestOver<FakeExprEngine>;

// Turns null into a marker text, so that a test can tell no result from an empty one. The text is
// freed in the instance's storage, so it must have been allocated there.
std::u16string Take(RPInstance& instance, char16_t* text) {
  if (!text) return u"<none>";
  std::u16string s = text;
  kvstg_fee(instance.storage, text);
  return s;
}

TEST(RpBuffers, GrowthAndBucketCounts) {
  kvstg_context* storage = kvstg_begin(0);
  char16_t* text = nullptr;
  std::uint32_t capacity = 0, length = 0;
  ASSERT_EQ(rpBufAppend(storage, nullptr, &text, &capacity, &length, u"0123456789"), 1);
  // A first text of 10 characters gets 10 + 512.
  EXPECT_EQ(capacity, 522u);
  EXPECT_EQ(length, 10u);
  std::u16string big(600, u'x');
  ASSERT_EQ(rpBufAppend(storage, nullptr, &text, &capacity, &length, big.c_str()), 1);
  // The new capacity is the old one plus the added length plus a reserve of 512: 1634 in all. A
  // quarter of the old capacity, here 130, would count only if it were larger.
  EXPECT_EQ(capacity, 522u + 600 + 512);  // a quarter of 522 is below 512
  for (int i = 0; i < 500; ++i) rpBufAppendChar(storage, nullptr, &text, &capacity, &length, u'y');
  // 10 + 600 + 500 characters, each of the last 500 added singly.
  EXPECT_EQ(length, 1110u);
  EXPECT_EQ(std::u16string(text).substr(0, 11), u"0123456789x");
  EXPECT_EQ(text[length], 0);
  char16_t* single = nullptr;
  std::uint32_t c2 = 0, l2 = 0;
  ASSERT_EQ(rpBufAppendChar(storage, nullptr, &single, &c2, &l2, u'a'), 1);
  // A buffer started by a single character gets a smaller reserve than one started by a text: 1 +
  // 500.
  EXPECT_EQ(c2, 501u);
  kvstg_end(storage);

  struct Case {
    std::int32_t estimate;
    std::uint32_t buckets;
  } cases[] = {{6, 7}, {7, 13}, {-1, 7}, {500, 509}, {16380, 16381}, {20000, 16381}};
  // The bucket count is the next step above the estimate, so 6 fits into 7 but 7 already takes 13.
  // A negative estimate gets the smallest size, and 20000 stays at the largest, 16381.
  for (const Case& c : cases) EXPECT_EQ(rpHashTableSize(c.estimate), c.buckets) << c.estimate;
}

TEST_F(RpWrite, LineFeedsSeparateEveryPutAfterTheFirst) {
  // An empty first text leaves nothing to see but begins the answer, which is why the expected
  // text below opens with a line feed.
  rpSynPutText(&req, u"");
  EXPECT_EQ(Answer(), u"");
  EXPECT_NE(req.answerCapacity, 0u);  // started by the empty text
  rpSynPutLong(&req, -5);
  rpSynPutLong(&req, 2147483647);
  // The smallest value has no positive counterpart in 32 bits, so it would show a writer that
  // negates before converting.
  rpSynPutLong(&req, INT32_MIN);
  rpSynPutYesNo(&req, 7);
  rpSynPutYesNo(&req, 0);
  rpSynPutRawText(&req, u"a\"b");
  // The null text accounts for the line feed at the end of the expected answer.
  rpSynPutText(&req, nullptr);
  EXPECT_EQ(Answer(), u"\n-5\n2147483647\n-2147483648\nyes\nno\na\"b\n");

  // After a reset the first value has no line feed before it.
  ResetRequest();
  rpSynPutLong(&req, 3);
  EXPECT_EQ(Answer(), u"3");
}

TEST_F(RpWrite, ConstantsAreAnsweredUnambiguously) {
  // Each row gives a node's text and kind, the default passed along and the whole answer. Among
  // the rows are plain texts, texts that force quotes, a quote in first place against one further
  // inside, and kinds that are not written.
  struct Case {
    const char16_t* text;  // none: no node
    std::int16_t kind;
    const char16_t* defaultText;
    const char16_t* answer;
  } cases[] = {
      {nullptr, 0, u"10", u"10"},
      {nullptr, 0, u"", u"?"},
      {nullptr, 0, nullptr, u"?"},
      {u"plain", 37, nullptr, u"plain"},
      {u"what?", 37, nullptr, u"\"what?\""},
      {u"stop!", 43, nullptr, u"\"stop!\""},
      {u"0\tif(a, 1, 2)", 36, nullptr, u"\"0\tif(a, 1, 2)\""},
      {u"two\nlines", 37, nullptr, u"\"two\nlines\""},
      {u"say \"hi\"", 37, nullptr, u"say \"hi\""},
      {u"\"ab", 37, nullptr, u"\"~\"ab\""},
      {u"\"a?\"", 37, nullptr, u"\"~\"a?~\"\""},
      {u"1", 299, nullptr, u"1"},
      {u"x", 182, nullptr, u"x"},
      {u"x", 33, nullptr, u"?"},
      {u"x", 175, nullptr, u"?"},
      {u"x", 247, nullptr, u"?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? Narrow(c.text) : "no node");
    ResetRequest();
    RPAttrValue node{};
    node.kind = c.kind;
    // The node's field is not const, but the writer only reads the text, so literals can be used
    // here.
    node.text = const_cast<char16_t*>(c.text);
    rpSynPutConstant(&req, c.text ? &node : nullptr, c.defaultText);
    EXPECT_EQ(Answer(), c.answer);
  }
  RPAttrValue noText{};
  noText.kind = 37;
  ResetRequest();
  // The default "d" must not appear: it replaces a missing node, not a node without text.
  rpSynPutConstant(&req, &noText, u"d");
  EXPECT_EQ(Answer(), u"?");
}

TEST_F(RpWrite, EscapeMeasuresEveryEscapedCharacter) {
  // Tilde, backslash and double quote each get one tilde in front, so 7 characters become 10.
  EXPECT_EQ(Take(instance, rpSynEscape(&req, u"a~b\\c\"d")), u"a~~b~\\c~\"d");
  // A null text gives an allocated empty string and not null, which Take would show as its marker.
  EXPECT_EQ(Take(instance, rpSynEscape(&req, nullptr)), u"");
  // Single quotes, tabs and question marks need no tilde.
  EXPECT_EQ(Take(instance, rpSynEscape(&req, u"plain 'text'\t?")), u"plain 'text'\t?");
  EXPECT_EQ(rpSynCountChar(u"a~b~", u'~'), 2);
  // More escaped characters than a 16-bit count holds.
  const std::u16string tildes(70000, u'~');
  // The count stops at the largest 16-bit value, while the escaped copy below must still hold all
  // 70000 tildes twice, 140000 characters. A size taken from a 16-bit count would be far too
  // small.
  EXPECT_EQ(rpSynCountChar(tildes.c_str(), u'~'), 0xFFFF);
  EXPECT_EQ(Take(instance, rpSynEscape(&req, tildes.c_str())), std::u16string(140000, u'~'));
}

TEST_F(RpWrite, AttributeListsAreOneLineOfTabbedKeywords) {
  // The last number of an entry says whether it is listed, so ALIGNMENT and HIDDEN must not show
  // up.
  const RPKeyword own[] = {{u"ALIGNMENT", 1, 0}, {u"BORDER", 2, 1}, {u"COLOR", 3, 1}};
  const RPKeyword group[] = {{u"FACE", 1, 1}, {u"HIDDEN", 2, 0}, {u"HEIGHT", 3, 1}};
  // Entry 0 is skipped here, so BORDER at index 1 keeps its leading tab although it is the first
  // word written.
  rpSynPutAttrList(&req, own, 3, 1, nullptr);
  rpSynPutAttrList(&req, group, 3, 0, u"Font.");
  EXPECT_EQ(Answer(), u"\tborder\tcolor\tfont.face\tfont.height");

  ResetRequest();
  const RPKeyword listedFirst[] = {{u"X", 1, 1}, {u"Y", 2, 1}};
  rpSynPutText(&req, u"before");
  // With an answer already begun, the first list opens a new line and its entry 0 has no tab.
  rpSynPutAttrList(&req, listedFirst, 2, 1, nullptr);
  // A count of 0 adds nothing, not even a tab.
  rpSynPutAttrList(&req, listedFirst, 0, 0, u"p.");
  EXPECT_EQ(Answer(), u"before\nx\ty");

  ResetRequest();
  // The mixed case shows that the special keyword is recognised whatever its spelling, and that
  // the prefix passed in is dropped for it.
  const RPKeyword tree[] = {{u"INDENT", 1, 1}, {u"TreeNodeIconName", 2, 1}};
  rpSynPutAttrList(&req, tree, 2, 0, u"tree.");
  EXPECT_EQ(Answer(), u"\ttree.indent\ttree.leaf.treenodeiconname");
}

TEST_F(RpWrite, QuotedAttributesReadBackAsWritten) {
  // A missing node leaves out the name as well.
  rpSynPutQuoted(&req, nullptr, u"pointer");
  EXPECT_EQ(Answer(), u"");
  RPAttrValue node{};
  node.kind = RP_KIND_POINTER;
  node.text = const_cast<char16_t*>(u"if(a = \"~\", 'x', 'y')");
  rpSynPutQuoted(&req, &node, u"pointer");
  // The three characters "~" become ~"~~~", a tilde before each of them; the single quotes stay as
  // they are. The space at the end separates the next attribute.
  EXPECT_EQ(Answer(), u"pointer=\"if(a = ~\"~~~\", 'x', 'y')\" ");
}

// What the writer quotes, the tokenizer gives back: read(write(t)) == t for
// texts holding every escaped and control character, round after round.
TEST_F(RpWrite, WriteThenReadIsTheIdentity) {
  // Several texts look like escape sequences themselves, such as ~t, ~065 and ~h41. They have to
  // come back as these characters and not as what the sequence would stand for.
  const char16_t* texts[] = {
      u"~",          u"\"",           u"\\",          u"tab\there",      u"cr\rlf\n",    u"~t",
      u"~065",       u"~q",           u"a~\\\"b",     u"'single'",       u"end~",        u"~~~\"\"\\\\",
      u"~h41 ~o101", u"~?~n~\"",      u"",            u"\\\"",           u"0\tif(x = \"a~b\", 1, 2)",
  };
  for (const char16_t* original : texts) {
    SCOPED_TRACE(Narrow(original));
    std::u16string current = original;
    std::u16string firstWritten;
    // Each round writes what the round before has read. A tilde too many or too few in one
    // direction would add up and show as a changed text.
    for (int round = 0; round < 3; ++round) {
      ResetRequest();
      RPAttrValue node{};
      node.kind = RP_KIND_TEXT;
      // Points into current, which is assigned anew at the end of the round, so the node is set up
      // afresh each time.
      node.text = current.data();
      rpSynPutQuoted(&req, &node, u"v");
      const std::u16string written = Answer();
      if (round == 0) firstWritten = written;
      EXPECT_EQ(written, firstWritten);  // no growing tildes

      // The written form is a name, an equals sign and a string, and it is parsed in that order.
      Read(written);
      std::int16_t error = 0;
      char16_t* name = rpParseName(&ctx, &error);
      ASSERT_NE(name, nullptr);
      ASSERT_EQ(rpAcceptEquals(&ctx), 1);
      char16_t* read = rpParseString(&ctx);
      ASSERT_NE(read, nullptr) << Narrow(written);
      // Only the trailing space may be left after the string; a quote without its tilde would end
      // the string early and leave more.
      EXPECT_TRUE(AtEnd());
      EXPECT_EQ(std::u16string(read), std::u16string(original));
      current = read;
    }
  }
}

// The writer puts a tilde before a backslash, but syntax with a bare backslash must read the same.
// The three strings cover both spellings and both kinds of quotes.
TEST_F(RpWrite, ReaderTakesBackslashWithAndWithoutTilde) {
  Read(u"\"C:~\\dir\" \"C:\\dir\" 'C:~\\dir'");
  for (int i = 0; i < 3; ++i) {
    char16_t* text = rpParseString(&ctx);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"C:\\dir");
  }
}

class RpDataSourceText : public SyntaxTestOver<FakeExprEngine> {
 protected:
  // The base has to be set up first, since the instance is then given this table. Only column 1
  // gets a code table, so column 2 serves as the case without one.
  void SetUp() override {
    SyntaxTestOver<FakeExprEngine>::SetUp();
    columns[1].codeTable = &codes;
    table.columns = columns;
    table.columnCount = 3;
    instance.dataTable = &table;
  }

  RPCodeTableEntry entries[2] = {{const_cast<char16_t*>(u"Yes"), const_cast<char16_t*>(u"Y")},
                                 {const_cast<char16_t*>(u"No"), const_cast<char16_t*>(u"N")}};
  RPCodeTable codes{2, entries};
  // Place 0 is not a column that can be asked for: numbers start at 1, and with a count of 3 the
  // last one is 2.
  RPColumnInfo columns[3] = {};
  RPDataTable table{};
};

TEST_F(RpDataSourceText, CodeTableText) {
  EXPECT_EQ(Take(instance, rpSynPutCodeTable(&req, 1)), u"Yes\tY/No\tN/");
  // Without a data value the display value is written twice, each time with its slash doubled.
  entries[0] = {const_cast<char16_t*>(u"a/b"), nullptr};
  entries[1] = {const_cast<char16_t*>(u"c"), const_cast<char16_t*>(u"1//2")};
  // Both slashes of 1//2 are doubled, giving four, while single slashes end the entries.
  EXPECT_EQ(Take(instance, rpSynPutCodeTable(&req, 1)), u"a//b\ta//b/c\t1////2/");
  // An empty code table gives null, not an empty text.
  codes.count = 0;
  EXPECT_EQ(Take(instance, rpSynPutCodeTable(&req, 1)), u"<none>");
  EXPECT_EQ(Take(instance, rpSynPutCodeTable(&req, 2)), u"<none>");  // no code table
  EXPECT_EQ(Take(instance, rpSynPutCodeTable(&req, 0)), u"<none>");
  EXPECT_EQ(Take(instance, rpSynPutCodeTable(&req, 3)), u"<none>");  // beyond the columns
}

TEST_F(RpDataSourceText, SelectTextTakesTheArgumentsInOrder) {
  RPTable object(&instance, &table);
  // The table has no retrieve text yet, so there is nothing to build.
  EXPECT_EQ(Take(instance, object.BuildSelectText(&req, 0)), u"<none>");

  // The character \x01 is the bind marker. The space after the first one also ends the hex escape,
  // which would otherwise take in following hex digits.
  std::u16string stored = u"select a from t where b = \x01 and c < \x01";
  table.retrieveText = stored.data();
  EXPECT_EQ(Take(instance, object.BuildSelectText(&req, 0)), stored);  // no variables

  RPBindVariable variables[] = {{const_cast<char16_t*>(u":x"), nullptr, 0},
                                {const_cast<char16_t*>(u":y"), nullptr, 1}};
  RPBindVariableList list{2, variables};
  table.bindVariables = &list;
  EXPECT_EQ(Take(instance, object.BuildSelectText(&req, 0)), u"select a from t where b = :x and c < :y");
  // Without applyChanges the clause functions must not be called at all.
  EXPECT_TRUE(engine.sqlCalls.empty());

  // The fake engine appends a comment for each clause, which shows the order of the calls in the
  // result.
  EXPECT_EQ(Take(instance, object.BuildSelectText(&req, 1)),
            u"select a from t where b = :x and c < :y /*where*/ /*order*/");
  ASSERT_EQ(engine.sqlCalls.size(), 2u);
  EXPECT_EQ(engine.sqlCalls[0], u"where:" + stored);
  // The order by step receives the output of the where step, with the markers still in it:
  // variables are filled in only after both.
  EXPECT_EQ(engine.sqlCalls[1], u"order:" + stored + u" /*where*/");

  // More markers than variables: the extra one stays.
  list.count = 1;
  EXPECT_EQ(Take(instance, object.BuildSelectText(&req, 0)), u"select a from t where b = :x and c < \x01");
}

TEST_F(RpDataSourceText, UpdateArgumentTexts) {
  // The two spaces come from the opening "( " and the closing " )", with no entry between them.
  EXPECT_EQ(Take(instance, rpSynUpdateArgsText(&req, nullptr)), u"(  )");
  RPArgMappingList empty{0, nullptr};
  EXPECT_EQ(Take(instance, rpSynUpdateArgsText(&req, &empty)), u"(  )");

  // The column name stands before the parameter name in the record, but the text has the parameter
  // first.
  RPArgMapping one[] = {{RP_ARG_COLUMN, RP_ARG_IN, 1, RP_ARG_ORIG, const_cast<char16_t*>(u"c"),
                         const_cast<char16_t*>(u"p"), nullptr}};
  RPArgMappingList single{1, one};
  EXPECT_EQ(Take(instance, rpSynUpdateArgsText(&req, &single)), u"( ( \"p\", COLUMN=(\"c\", ORIG, IN)) )");

  RPAttrValue expression{};
  expression.kind = RP_KIND_TEXT;
  expression.text = const_cast<char16_t*>(u"if(a = \"x\", 'y?', b)");
  // One entry for each kind and, for columns, the versions and directions not covered above. The
  // names hold a tilde and a quote so that escaping is seen in both places.
  RPArgMapping all[] = {
      {RP_ARG_COLUMN, RP_ARG_INOUT, 2, RP_ARG_NEW, const_cast<char16_t*>(u"emp~id"), const_cast<char16_t*>(u"a\"1"),
       nullptr},
      {RP_ARG_COLUMN, RP_ARG_OUT, 2, RP_ARG_ORIG, const_cast<char16_t*>(u"c"), const_cast<char16_t*>(u"o"), nullptr},
      {RP_ARG_COMPUTE, 0, 0, 0, const_cast<char16_t*>(u"total"), const_cast<char16_t*>(u"t"), nullptr},
      {RP_ARG_EXPRESSION, 0, 0, 0, nullptr, const_cast<char16_t*>(u"e"), &expression},
      {RP_ARG_UNUSED, 0, 0, 0, nullptr, const_cast<char16_t*>(u"u"), nullptr},
  };
  RPArgMappingList list{5, all};
  const std::u16string text = Take(instance, rpSynUpdateArgsText(&req, &list));
  EXPECT_EQ(text,
            u"( ( \"a~\"1\", COLUMN=(\"emp~~id\", NEW, INOUT)), ( \"o\", COLUMN=(\"c\", ORIG, OUT)), "
            u"( \"t\", COMPUTE=(\"total\")), ( \"e\", EXPRESSION=(\"if(a = ~\"x~\", 'y?', b)\")), "
            u"( \"u\", UNUSED) )");

  // Every quoted text reads back as it was: the expression among them.
  Read(text);
  std::vector<std::u16string> strings;
  for (;;) {
    // Gathers the string tokens in order and passes over brackets, commas and words until the end.
    // The text is copied before the token is released.
    if (sh_token* s = shtoken(tokens, SHTOKEN_STRING)) {
      strings.push_back(s->text);
      rpReleaseToken(&ctx, s);
    } else if (!shtokenCheck(tokens, SHTOKEN_ANY) || AtEnd()) {
      break;
    }
  }
  // Four entries give two strings each, the parameter and then its source, and the unused one
  // gives only its parameter: nine in all.
  const std::vector<std::u16string> expected = {u"a\"1", u"emp~id", u"o", u"c", u"t", u"total",
                                                u"e", u"if(a = \"x\", 'y?', b)", u"u"};
  EXPECT_EQ(strings, expected);
}

TEST_F(RpDataSourceText, WebServiceText) {
  RPWebService service{};
  // A service without an assembly gives null, and the empty name below counts the same.
  EXPECT_EQ(Take(instance, rpSynWebServiceText(&req, &service)), u"<none>");
  service.assembly = const_cast<char16_t*>(u"");
  EXPECT_EQ(Take(instance, rpSynWebServiceText(&req, &service)), u"<none>");
  service.assembly = const_cast<char16_t*>(u"Orders.dll");
  service.nameSpace = const_cast<char16_t*>(u"Shop");
  service.className = const_cast<char16_t*>(u"OrderService");
  service.method = const_cast<char16_t*>(u"List");
  // The assembly name is needed but does not appear, and the separator before the method is a
  // backslash followed by a t.
  EXPECT_EQ(Take(instance, rpSynWebServiceText(&req, &service)), u"Shop.OrderService\\tList");
}

}  // namespace
