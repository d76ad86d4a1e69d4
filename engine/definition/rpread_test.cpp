/*
 * Feeds short definition texts to the rp readers and checks the values, error flags and nodes that
 * come out, with a fake expression engine in place of a real one. In the fixture tests, Read sets
 * the text and successive calls on ctx or req carry on from where the last one stopped, so the
 * order of calls within a test matters. The engine records its compile calls, fails on request and
 * counts live and freed nodes, which is how sharing and ownership are checked. Later tests follow
 * compiled nodes through the constant table, the deferred list and link blocks to their release.
 */
#include <cstring>
#include <iterator>

#include "base/strings/kvstgstr.h"
#include "engine/definition/fakeexpr.h"
#include "engine/definition/syntax_fixture.h"

namespace {

using RpRead = SyntaxTestOver<FakeExprEngine>;

// A table with an underscore keyword: the case-free order puts "_" before
// the letters.
constexpr RPKeyword kWords[] = {{u"ALPHA", 1, 1},   {u"HEADER", 2, 1}, {u"ROW_HEIGHT", 3, 0},
                                {u"ROWS", 4, 1},    {u"TABLE", 5, 1},  {u"TEXT", 6, 1},
                                {u"ZOOM", 7, 1}};

TEST(RpKeywordSearch, FindsAnyCaseAndMissesBetweenAndInEmptyTables) {
  // Order is checked before searching, because the misses below are meant to fall at known places
  // between entries.
  ASSERT_TRUE(rpKeywordTableIsSorted(kWords, std::size(kWords)));
  ASSERT_TRUE(rpKeywordTableIsSorted(rpYesNoKeywords, 4));
  // An id of -1 marks a miss. "rowx" falls between ROWS and TABLE, "b" between ALPHA and HEADER,
  // "" and "aaa" before the first entry and "zzz" after the last.
  struct Case {
    const char16_t* word;
    std::int32_t id;
  } cases[] = {{u"alpha", 1}, {u"ZOOM", 7},     {u"Zoom", 7},       {u"header", 2}, {u"HEADER", 2},
               {u"row_height", 3}, {u"rows", 4}, {u"teXt", 6},      {u"rowx", -1},  {u"b", -1},
               {u"", -1},    {u"zzz", -1},     {u"aaa", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.word));
    EXPECT_EQ(rpKeywordSearchSigned(c.word, kWords, std::size(kWords)), c.id);
    // The unsigned search reports a miss as 0xFFFF where the signed one gives -1, so one id column
    // serves both.
    EXPECT_EQ(rpKeywordSearch(c.word, kWords, std::size(kWords)), c.id < 0 ? 0xFFFF : c.id);
  }
  EXPECT_EQ(rpKeywordSearch(u"maybe", rpYesNoKeywords, 4), 0xFFFF);  // between FALSE and NO
  EXPECT_EQ(rpKeywordSearch(u"yes", rpYesNoKeywords, 4), 1);
  EXPECT_EQ(rpKeywordSearch(u"False", rpYesNoKeywords, 4), 0);
  // The word is in the array, but a count of 0 must still miss: the count passed in decides, not
  // the contents.
  EXPECT_EQ(rpKeywordSearch(u"header", kWords, 0), 0xFFFF);
  EXPECT_EQ(rpKeywordSearchSigned(u"header", kWords, 0), -1);
  // In upper case "S" (0x53) sorts before "_" (0x5F); in lower case "s" (0x73) sorts after it. The
  // order check must therefore compare as lower case, and a table laid out by its upper-case
  // spelling is refused.
  const RPKeyword upperCaseOrder[] = {{u"ROWS", 1, 1}, {u"ROW_HEIGHT", 2, 1}};
  EXPECT_FALSE(rpKeywordTableIsSorted(upperCaseOrder, 2));

  int a = 0, b = 0;
  // The ids run 9, 3, so the lookup by id is tried on entries that are not in ascending order.
  const RPIdEntry entries[] = {{&a, 9}, {&b, 3}};
  EXPECT_EQ(rpFindById(3, entries, 2), &b);
  EXPECT_EQ(rpFindById(4, entries, 2), nullptr);
}

TEST_F(RpRead, ParseLongTakesParenthesesAndOneSignOperator) {
  // A result of 0 means a number was read. Too large a value is clamped to INT32_MAX. The text
  // -2147483648 must still come out exact, although its digits without the sign are one more than
  // INT32_MAX.
  struct Case {
    const char16_t* text;
    std::int16_t result;
    std::int32_t value;
    // Tells what a failed read consumes: "five" stays in the input, while a lone "-" has already
    // been taken when the number turns out to be missing.
    bool atEnd;
  } cases[] = {
      {u"(-5)", 0, -5, true},          {u"+5", 0, 5, true},
      {u"five", 1, 99, false},         {u"( 12 )", 0, 12, true},
      {u"-2147483648", 0, INT32_MIN, true}, {u"99999999999", 0, INT32_MAX, true},
      {u"-", 1, 99, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    Read(c.text);
    // 99 is a marker: a failed read must leave the caller's variable untouched.
    std::int32_t v = 99;
    EXPECT_EQ(rpParseLong(&ctx, &v), c.result);
    EXPECT_EQ(v, c.value);
    EXPECT_EQ(AtEnd(), c.atEnd);
  }
  Read(u"7 x");
  std::uint32_t u = 0;
  EXPECT_EQ(rpParseUnsignedLong(&ctx, &u), 0);
  EXPECT_EQ(u, 7u);
  // The first call took just the 7, so this one meets x and fails.
  EXPECT_EQ(rpParseUnsignedLong(&ctx, &u), 1);
}

TEST_F(RpRead, ParseBoolAndKeywordReadTheYesNoWords) {
  // An error also returns 0, the same as a valid "no", so a caller has to look at the error flag.
  // Digits, "on" and quoted words are errors for this reader.
  struct Case {
    const char16_t* text;
    std::int16_t value;
    std::int16_t error;
  } cases[] = {{u"Yes", 1, 0}, {u"no", 0, 0}, {u"TRUE", 1, 0}, {u"false", 0, 0},
               {u"1", 0, 1},   {u"on", 0, 1}, {u"'yes'", 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    Read(c.text);
    std::int16_t error = 0;
    EXPECT_EQ(rpParseBool(&ctx, &error), c.value);
    EXPECT_EQ(error, c.error);
  }
  // The Modify reader also takes the word in quotes.
  Read(u"'No' \"yes\" maybe");
  std::int16_t error = 0;
  EXPECT_EQ(rpParseKeyword(&req, &error), 0);
  EXPECT_EQ(rpParseKeyword(&req, &error), 1);
  // Checked after two good reads, since the 0 returned for 'No' must not count as a failure.
  EXPECT_EQ(error, 0);
  EXPECT_EQ(rpParseKeyword(&req, &error), 0);
  EXPECT_EQ(error, 1);
}

TEST_F(RpRead, SignedAndQuotedLongs) {
  // Here 1 means success, the reverse of rpParseLong. Inside quotes an empty text or a lone sign
  // reads as 0, trailing letters as in "7a" fail, and a sign may also stand before the quotes, so
  // - "3" gives -3.
  struct Case {
    const char16_t* text;
    std::int16_t read;
    std::int32_t value;
  } cases[] = {{u"\"\"", 1, 0},    {u"\"-\"", 1, 0},  {u"\"+7\"", 1, 7}, {u"\"7a\"", 0, 99},
               {u"\"-12\"", 1, -12}, {u"-12", 1, -12}, {u"5", 1, 5},     {u"x", 0, 99},
               {u"- \"3\"", 1, -3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    Read(c.text);
    std::int32_t v = 99;
    EXPECT_EQ(rpParseSignedLong(&req, &v), c.read);
    EXPECT_EQ(v, c.value);
  }
}

TEST_F(RpRead, NamesStringsAndOperators) {
  Read(u"Header.Height = 'A~tb' | ; , \"x\"");
  std::int16_t error = 0;
  char16_t* name = rpParseName(&ctx, &error);
  ASSERT_NE(name, nullptr);
  // The dotted name is one token and comes back in lower case.
  EXPECT_EQ(std::u16string(name), u"header.height");
  EXPECT_EQ(rpParseString(&ctx), nullptr);  // not a string: nothing taken
  EXPECT_EQ(rpAcceptBar(&ctx), 0);          // "=" is put back
  EXPECT_EQ(rpAcceptEquals(&ctx), 1);
  char16_t* text = rpParseString(&ctx);
  ASSERT_NE(text, nullptr);
  // The pair ~t in a string is turned into a tab.
  EXPECT_EQ(std::u16string(text), u"A\tb");
  // Called with req after ctx has read the string: both requests share one read position.
  EXPECT_EQ(rpAcceptBarSign(&req), 1);
  EXPECT_EQ(rpAcceptSemicolon(&ctx), 1);
  EXPECT_EQ(rpAcceptComma(&ctx), 1);
  // The next token is a string, so the name reader fails but leaves it there for rpParseStringCopy
  // below.
  EXPECT_EQ(rpParseName(&ctx, &error), nullptr);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(std::u16string(rpParseStringCopy(&ctx)), u"x");
  EXPECT_TRUE(AtEnd());
}

TEST_F(RpRead, ModifyValuesByKind) {
  // The kind decides what is accepted. Kind 36 refuses 2.5 while 35 takes it and drops the suffix
  // of 1.5d. Yes/no words keep their spelling for kind 34 but become 1 or 0 for 35 and 36. Kind 37
  // takes Yes as text but refuses true, and kind 43 refuses yes.
  struct Case {
    const char16_t* text;
    std::int16_t kind;
    const char16_t* compiled;  // none: the value fails
    std::int16_t madeKind;
  } cases[] = {
      {u"-12", 36, u"-12", 36},
      {u"12", 36, u"12", 36},
      {u"2.5", 36, nullptr, 0},
      {u"-2.5", 35, u"-2.5", 35},
      {u"2.5", 35, u"2.5", 35},
      {u"1.5d", 35, u"1.5", 35},
      {u"- x", 36, nullptr, 0},
      {u"yes", 34, u"yes", 34},
      {u"FALSE", 34, u"FALSE", 34},
      {u"maybe", 34, nullptr, 0},
      {u"TRUE", 35, u"1", 35},
      {u"no", 36, u"0", 36},
      {u"Yes", 37, u"Yes", 37},
      {u"true", 37, nullptr, 0},
      {u"'abc'", 37, u"abc", 37},
      {u"\"5~tif(a,1,2)\"", 36, u"5\tif(a,1,2)", 36},
      {u"(", 37, nullptr, 0},
      {u"yes", 43, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.text) + " kind " + std::to_string(c.kind));
    Read(c.text);
    // Cleared for each case so that the count below proves that one value causes exactly one
    // compile.
    engine.compiles.clear();
    std::int16_t error = 0;
    RPAttrValue* v = rpParseModifyValue(&req, &error, c.kind);
    if (!c.compiled) {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(error, 1);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(engine.compiles.size(), 1u);
    EXPECT_EQ(engine.compiles[0].text, c.compiled);
    EXPECT_EQ(engine.compiles[0].valueForm, 1);
    EXPECT_EQ(v->kind, c.madeKind);
  }
}

TEST_F(RpRead, ModifyValueMarksExpressionsAndReportsCompileErrors) {
  // After ~t becomes a tab, the 0 before it is the node's constant and the rest its expression;
  // the instance is flagged as having attribute expressions.
  Read(u"\"0~tx > 1\"");
  std::int16_t error = 0;
  RPAttrValue* v = rpParseModifyValue(&req, &error, 36);
  ASSERT_NE(v, nullptr);
  EXPECT_NE(v->expr, nullptr);
  EXPECT_EQ(v->constant.integer, 0);
  EXPECT_TRUE(instance.stateFlags & RP_STATE_ATTR_EXPRESSIONS);

  // The engine now refuses this text. The failure must reach the caller as a null value, an error
  // flag and a message in req.
  engine.failing.insert(u"bad");
  Read(u"'bad'");
  EXPECT_EQ(rpParseModifyValue(&req, &error, 37), nullptr);
  EXPECT_EQ(error, 1);
  ASSERT_NE(req.errorText, nullptr);
  EXPECT_EQ(std::u16string(req.errorText), u"Expression is not valid.");
}

TEST_F(RpRead, EqualConstantsShareOneNodeByKindAndUnit) {
  // Sets the unit before sharing, because the unit is part of what makes two nodes equal. Callers
  // must go on with the returned node, which may be an earlier one instead of the node just
  // compiled.
  auto compile = [&](const char16_t* text, std::int16_t kind, std::int16_t unit = 0, std::int16_t valueForm = 1) {
    RPAttrValue* v = rpExprCompile(env, text, kind, valueForm, nullptr);
    if (v) v->unitKind = unit;
    return rpShareConstExpr(&ctx, v);
  };
  RPAttrValue* x = compile(u"0", 36, RP_UNIT_HORIZONTAL);
  RPAttrValue* width = compile(u"0", 36, RP_UNIT_HORIZONTAL);
  RPAttrValue* y = compile(u"0", 36, RP_UNIT_VERTICAL);
  EXPECT_EQ(width, x);
  // The mark is set once a second user gets the node; y, with a single holder, stays at 0.
  EXPECT_EQ(x->shared, 1);
  EXPECT_NE(y, x);
  EXPECT_EQ(y->shared, 0);

  // The same text as a constant and as an expression.
  RPAttrValue* plain = compile(u"a", 37);
  // Value form 0 gives the node an expression, so it must not be merged with the plain constant of
  // the same text and kind.
  RPAttrValue* withExpression = compile(u"a", 37, 0, 0);
  RPAttrValue* plainAgain = compile(u"a", 37);
  RPAttrValue* expressionAgain = compile(u"a", 37, 0, 0);
  ASSERT_NE(withExpression->expr, nullptr);
  EXPECT_NE(withExpression, plain);
  EXPECT_EQ(plainAgain, plain);
  EXPECT_EQ(expressionAgain, withExpression);

  // Freeing an attribute never frees the shared node.
  const std::int32_t freed = engine.freed;
  rpFreeExpr(&ctx, width);
  rpReleaseExpr(&req, plainAgain);
  EXPECT_EQ(engine.freed, freed);
  // Reads the node after two releases to show it is still intact for its other holders.
  EXPECT_EQ(x->kind, 36);

  // Unresolved placeholders are never entered.
  RPAttrValue* placeholder = rpDeferExpr(&ctx, 37, u"later");
  EXPECT_EQ(rpShareConstExpr(&ctx, placeholder), placeholder);
  EXPECT_EQ(shhash_search(ctx.constants, u"later"), nullptr);

  const std::int32_t live = engine.live();
  // 20000 compiles of one text, kind and unit may leave just one more live node, so duplicates
  // have to be freed as they are shared.
  for (int i = 0; i < 10000; ++i) EXPECT_EQ(compile(u"250", 36, RP_UNIT_VERTICAL), compile(u"250", 36, RP_UNIT_VERTICAL));
  EXPECT_EQ(engine.live(), live + 1);
}

TEST_F(RpRead, SharedFormatAndPointerNodesAreNotFreed) {
  // Kinds 38 and 43 are interned like 36 and 37, so they are kept alike.
  RPAttrValue* a = rpShareConstExpr(&ctx, rpExprCompile(env, u"hyperlink!", 43, 1, nullptr));
  RPAttrValue* b = rpShareConstExpr(&ctx, rpExprCompile(env, u"hyperlink!", 43, 1, nullptr));
  ASSERT_EQ(a, b);
  RPAttrValue* f = rpShareConstExpr(&ctx, rpExprCompile(env, u"#,##0", 38, 1, nullptr));
  RPAttrValue* g = rpShareConstExpr(&ctx, rpExprCompile(env, u"#,##0", 38, 1, nullptr));
  ASSERT_EQ(f, g);
  const std::int32_t freed = engine.freed;
  // b and g are the same nodes as a and f, so releasing them here would pull the node from under
  // the other holder.
  rpFreeExpr(&ctx, b);
  rpFreeExpr(&ctx, g);
  EXPECT_EQ(engine.freed, freed);
  EXPECT_EQ(std::u16string(a->text), u"hyperlink!");
}

TEST_F(RpRead, AFreedConstantLeavesTheTable) {
  RPAttrValue* first = rpShareConstExpr(&ctx, rpExprCompile(env, u"7", 36, 1, nullptr));
  rpFreeExpr(&ctx, first);  // its only holder lets it go
  // If the entry stayed behind, the next "7" would be handed a freed node.
  EXPECT_EQ(shhash_search(ctx.constants, u"7"), nullptr);
  RPAttrValue* next = rpShareConstExpr(&ctx, rpExprCompile(env, u"7", 36, 1, nullptr));
  EXPECT_EQ(next->constant.integer, 7);
  EXPECT_EQ(next->shared, 0);
  EXPECT_EQ(shhash_search(ctx.constants, u"7"), next);
}

TEST_F(RpRead, FailedExpressionsBecomeListedPlaceholders) {
  engine.failing.insert(u"later_col + 1");
  // Four quoted values and a bare 5, read one per call: the three failing ones become
  // placeholders, "12~tx" compiles, and 5 is refused.
  Read(u"'later_col + 1' 'later_col + 1' \"12~tx\" 'later_col + 1' 5");
  RPDataTable table{};
  instance.dataTable = &table;
  std::int16_t error = 0;
  RPAttrValue* v = rpParseExpression(&ctx, &error, 36);
  ASSERT_NE(v, nullptr);
  // A failed compile is not a parse error here: the caller gets a usable placeholder and the flag
  // stays clear.
  EXPECT_EQ(error, 0);
  EXPECT_EQ(std::u16string(v->text), u"later_col + 1");
  // Looks at raw bytes to pin the position of the flag in memory; byte 3 is the high byte of a
  // leading 32-bit word in little-endian order.
  unsigned char bytes[sizeof(RPAttrValue)];
  std::memcpy(bytes, v, sizeof bytes);
  EXPECT_TRUE(bytes[3] & 0x80);  // the high byte of the flag word
  ASSERT_EQ(shlist_get_count(ctx.deferred), 1);
  auto* entry = static_cast<RPDeferredExpr*>(shlist_get_first(ctx.deferred));
  // The list refers to the very node the caller received, along with the kind it was asked for,
  // not to a copy.
  EXPECT_EQ(entry->node, v);
  EXPECT_EQ(entry->kind, 36);
  EXPECT_EQ(std::u16string(ctx.errorText), u"Expression is not valid.");

  // Kinds 175 and 35 do not report.
  ctx.errorText[0] = 0;
  EXPECT_NE(rpParseExpression(&ctx, &error, 175), nullptr);
  EXPECT_EQ(ctx.errorText[0], 0);
  // Silence does not mean skipped: the placeholder is listed even when no message is written.
  EXPECT_EQ(shlist_get_count(ctx.deferred), 2);

  // Placeholders leave this state bit clear; it takes a compiled expression, the next read, to set
  // it.
  EXPECT_FALSE(instance.stateFlags & RP_STATE_ATTR_EXPRESSIONS);
  v = rpParseExpression(&ctx, &error, 36);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->constant.integer, 12);
  EXPECT_TRUE(instance.stateFlags & RP_STATE_ATTR_EXPRESSIONS);

  // Before the table statement nothing is reported: the value waits.
  instance.dataTable = nullptr;
  ctx.errorText[0] = 0;
  EXPECT_NE(rpParseExpression(&ctx, &error, 36), nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(ctx.errorText[0], 0);
  EXPECT_EQ(shlist_get_count(ctx.deferred), 3);

  EXPECT_EQ(rpParseExpression(&ctx, &error, 36), nullptr);  // 5 is not a quoted string
  EXPECT_EQ(error, 1);

}

TEST_F(RpRead, RecompileKeepsTheUnitKindOrFallsBackToAnyType) {
  RPAttrValue* slot = rpExprCompile(env, u"40", 36, 1, nullptr);
  slot->unitKind = RP_UNIT_VERTICAL;
  const std::int32_t live = engine.live();
  char16_t error[RP_EXPR_ERROR_SIZE] = {};
  ASSERT_NE(rpRecompileExpr(&instance, &slot, 1, error), nullptr);
  EXPECT_EQ(slot->kind, 36);
  EXPECT_EQ(slot->unitKind, RP_UNIT_VERTICAL);
  EXPECT_EQ(engine.live(), live);  // the old node went

  // With 0 the old kind is not kept: the engine is asked for 175, and the node for "40" comes back
  // as kind 35.
  rpRecompileExpr(&instance, &slot, 0, error);
  EXPECT_EQ(engine.compiles.back().kind, 175);
  EXPECT_EQ(slot->kind, 35);

  engine.failAll = true;
  EXPECT_EQ(rpRecompileExpr(&instance, &slot, 1, error), nullptr);
  // A failed recompile empties the slot, so the caller cannot fall back on the old node.
  EXPECT_EQ(slot, nullptr);
  EXPECT_EQ(std::u16string(error), u"Expression is not valid.");
}

TEST_F(RpRead, LinkArgumentsGrowTheBlockPairByPair) {
  std::int16_t error = 0;
  // A null block starts a new one. The result must be kept, since the block grows with its pairs.
  RPHtmlLinkBlock* block = rpParseLinkArgs(&ctx, &error, u"a='x' | b = 'y'", nullptr);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(block->count, 2);
  EXPECT_EQ(std::u16string(block->pairs[0].name), u"a");
  EXPECT_EQ(std::u16string(block->pairs[1].name), u"b");
  EXPECT_EQ(std::u16string(block->pairs[1].expression->text), u"y");
  EXPECT_GE(kvstg_sz(storage, block), rpHtmlLinkBlockSize(2));
  // One more pair adds exactly sizeof(RPHtmlLinkPair), with no other growth.
  EXPECT_EQ(rpHtmlLinkBlockSize(2) - rpHtmlLinkBlockSize(1), sizeof(RPHtmlLinkPair));
  for (const auto& call : engine.compiles) EXPECT_EQ(call.kind, 175);

  // Without the bar the second pair is an error; the first stays.
  error = 0;
  // Reparsing replaces the old pairs instead of adding to them: the count drops from 2 to 1.
  block = rpReparseLinkArgs(&ctx, &error, u"a='x' b='y'", block);
  EXPECT_EQ(error, 1);
  ASSERT_EQ(block->count, 1);
  EXPECT_EQ(std::u16string(block->pairs[0].name), u"a");

  // An empty text reads nothing; a missing "=" is an error.
  error = 0;
  block = rpReparseLinkArgs(&ctx, &error, u"", block);
  EXPECT_EQ(block->count, 0);
  EXPECT_EQ(error, 0);
  block = rpReparseLinkArgs(&ctx, &error, u"a 'x'", block);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(block->count, 0);

  // A value that does not compile: a placeholder when parsing, an error when
  // a Modify reparses.
  engine.failing.insert(u"col9");
  error = 0;
  block = rpReparseLinkArgs(&ctx, &error, u"k='col9'", block);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(block->count, 0);
  error = 0;
  block = rpParseLinkArgs(&ctx, &error, u"k='col9'", block);
  EXPECT_EQ(error, 0);
  ASSERT_EQ(block->count, 1);
  EXPECT_TRUE(block->pairs[0].expression->flags & RP_ATTR_DEFAULT);
}

TEST_F(RpRead, FreeingALinkBlockFreesEverythingItOwns) {
  // Taken before parsing, so the balance at the end covers both pair expressions and the link
  // expression.
  const std::int32_t live = engine.live();
  std::int16_t error = 0;
  RPHtmlLinkBlock* block = rpParseLinkArgs(&ctx, &error, u"p1='1' | p2='two'", nullptr);
  ASSERT_EQ(block->count, 2);
  block->link = rpExprCompile(env, u"'http://x'", 175, 0, nullptr);
  block->arguments = kvstg_strdup(storage, u"p1='1' | p2='two'", nullptr);
  // Takes the address of the pointer so that it can clear it, which makes the second call below
  // harmless.
  rpFreeHtmlLinkBlock(&ctx, &block);
  EXPECT_EQ(block, nullptr);
  EXPECT_EQ(engine.live(), live);
  rpFreeHtmlLinkBlock(&ctx, &block);  // an empty slot is left alone
}

TEST_F(RpRead, GeneratedNamesSeedTheCounterOnce) {
  auto* definition = reinterpret_cast<RPObjectDef*>(&instance);
  char16_t* first = rpNameUnnamedObject(&ctx, definition);
  char16_t* second = rpNameUnnamedObject(&ctx, definition);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(std::u16string(first), std::u16string(second));
  ASSERT_EQ(engine.nameCounters.size(), 2u);
  // Consecutive values show that the second call carried on from the first instead of seeding
  // again, which could repeat a name.
  EXPECT_EQ(engine.nameCounters[1], engine.nameCounters[0] + 1);
  // A reverse search limited to position 0 is a starts-with test.
  EXPECT_EQ(std::u16string(first).rfind(u"obj_", 0), 0u);
}

}  // namespace
