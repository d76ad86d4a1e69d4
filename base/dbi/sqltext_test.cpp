// SQL text helpers of the database interface layer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"

namespace {

// Checks the SQL text helpers by calling them: finding keywords, splitting FROM lists and names,
// removing comments, quoting literals and turning KVSELECT text into SQL. The tests share a
// fixture that opens a storage context and passes a zeroed request block to the DBI calls.
// GoogleTest builds the fixture anew for each test, so a field set in one, such as quoteStyle,
// does not reach the next. Literals, converted statements and FROM lists are given back by the
// tests before TearDown ends the context.
class SqlTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = kvstg_begin(0);
    // The block is cleared before storage is set, since the other order would wipe the context
    // pointer. Tests depend on the zeros: quoteStyle 0, for instance, gives single-quoted
    // literals.
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    block.storage = ctx;
  }
  void TearDown() override { kvstg_end(ctx); }
  kvstg_context* ctx = nullptr;
  KvDbRequest block;
};

TEST_F(SqlTextTest, LookForKeyWordSkipsQuotesCommentsAndPartsOfWords) {
  struct Case {
    const char16_t* text;
    std::int32_t flags;
    // Zero-based offset of the keyword in text, or -1 when there is no match. In the first row
    // "select a from t " takes 16 characters, so where starts at 16.
    std::int32_t position;
  } cases[] = {
      {u"select a from t where b = 1", 0, 16},
      {u"select 'where' from t WHERE b = 1", 0, 22},
      {u"select \"where\" from t where b = 1", 0, 22},
      {u"select a -- where\nfrom t where b", 0, 25},
      {u"select a /* where */ from t", 0, -1},
      {u"select nowhere, where_x from t", 0, -1},
      {u"select a from (select b from u where c) x where d", 0, 31},
      {u"select a from (select b from u where c) x where d", KVDB_KEY_TOP_LEVEL, 42},
      {u"select 'it''s where' from t", 0, -1},
  };
  for (auto& c : cases) {
    const char16_t* found = nullptr;
    // Starts at 0, so the rows that expect -1 also show that a failed search writes the position.
    std::int32_t position = 0;
    std::int32_t r = DBI_LookForKeyWord(&block, u"where", c.text, &found, &position, c.flags);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(r, c.position >= 0 ? 1 : 0);
    // Compares addresses, not characters: the result has to point into the caller's own text.
    EXPECT_EQ(found, c.position >= 0 ? c.text + c.position : nullptr);
  }
}

// The offset is where a WHERE clause can be inserted, which is in front of the first of having,
// group by or order by. "select a from t " is 16 characters long, hence 16 in both statements.
TEST_F(SqlTextTest, ParseBasicSelectFindsWhereAWhereClauseGoes) {
  std::int32_t at = 0;
  EXPECT_EQ(DBI_ParseBasicSelect(&block, u"select a from t order by a", &at), 1);
  EXPECT_EQ(at, 16);
  EXPECT_EQ(DBI_ParseBasicSelect(&block, u"select a from t having x > 1 group by a order by a", &at), 1);
  EXPECT_EQ(at, 16);
  // The only order by is inside the parentheses and does not count. The -1 replaces the 16 left by
  // the call before.
  EXPECT_EQ(DBI_ParseBasicSelect(&block, u"select a from (select b from u order by b) x", &at), 0);
  EXPECT_EQ(at, -1);
}

// The owner is the part just before the table name, so db is dropped from the three-part name, and
// the dot inside "o.w" does not split it. A join starts a new entry as a comma does, while its on
// condition adds none.
TEST_F(SqlTextTest, ParseFromGivesTableOwnerAndAlias) {
  struct Entry {
    std::u16string table, owner, alias;
  };
  struct Case {
    const char16_t* text;
    std::vector<Entry> entries;
  } cases[] = {
      {u"select * from sales.\"Order\" o, t", {{u"Order", u"sales", u"o"}, {u"t", u"", u""}}},
      {u"select * from dbo.emp e, dept as d left outer join \"x y\" on a = b where 1 = 1",
       {{u"emp", u"dbo", u"e"}, {u"dept", u"", u"d"}, {u"x y", u"", u""}}},
      {u"select * from db.\"o.w\".[t] order by 1", {{u"t", u"o.w", u""}}},
  };
  for (auto& c : cases) {
    shlist* items = nullptr;
    std::int32_t count = 0;
    ASSERT_EQ(DBI_ParseFrom(&block, c.text, &items, &count), 0);
    // Stops the test on a wrong count, because the loop below uses i to index the expected
    // entries.
    ASSERT_EQ(count, static_cast<std::int32_t>(c.entries.size()));
    std::size_t i = 0;
    // shlist_get_next takes just the list, which therefore keeps the position of the walk itself;
    // a second walk inside this loop would disturb it.
    for (void* e = shlist_get_first(items); e; e = shlist_get_next(items), ++i) {
      auto* item = static_cast<KvDbFromItem*>(e);
      EXPECT_EQ(std::u16string(item->table), c.entries[i].table);
      EXPECT_EQ(std::u16string(item->owner), c.entries[i].owner);
      // An entry without an alias may hold null, which cannot be made into a string, so it is
      // compared as empty text.
      EXPECT_EQ(std::u16string(item->alias ? item->alias : u""), c.entries[i].alias);
    }
    DBI_FreePrepList(&block, items);
  }
  // A name longer than an entry holds fails the parse rather than being cut.
  std::u16string longName = u"select * from " + std::u16string(300, u'n');
  shlist* items = nullptr;
  // The count argument is optional, as the null shows.
  EXPECT_NE(DBI_ParseFrom(&block, longName.c_str(), &items, nullptr), 0);
  EXPECT_EQ(items, nullptr);
}

// Columns are numbered from 1. The commas inside f(a, b) and 'a,b' do not separate items, distinct
// is not part of the first expression, and blanks before a comma are dropped.
TEST_F(SqlTextTest, GetColumnExpressionCutsAtAsAndTheNextItem) {
  const char16_t* sql = u"select distinct f(a, b) as x, t.c , 'a,b' from t";
  const char16_t* e = nullptr;
  EXPECT_EQ(DBI_GetColumnExpression(&block, sql, 1, &e), 0);
  EXPECT_EQ(std::u16string(e), u"f(a, b)");
  EXPECT_EQ(DBI_GetColumnExpression(&block, sql, 3, &e), 0);
  EXPECT_EQ(std::u16string(e), u"'a,b'");
  EXPECT_NE(DBI_GetColumnExpression(&block, sql, 4, &e), 0);
  EXPECT_EQ(e, nullptr);
  // t.* stands for however many columns t has, so the item after it cannot be taken as column 2.
  EXPECT_NE(DBI_GetColumnExpression(&block, u"select t.*, a from t", 2, &e), 0);
  // Statements asked in turn, and one text changed in place, answer as each reads now.
  std::u16string text = u"select a as x, b from t";
  // Two statements alternate for two rounds, so a result remembered from one would show up as a
  // wrong answer for the other.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(DBI_GetColumnExpression(&block, text.c_str(), 2, &e), 0);
    EXPECT_EQ(std::u16string(e), u"b");
    EXPECT_EQ(DBI_GetColumnExpression(&block, sql, 2, &e), 0);
    EXPECT_EQ(std::u16string(e), u"t.c");
  }
  // Index 15 is the b after "select a as x, ". Address and length stay the same, so an answer
  // remembered by pointer would still be b.
  text[15] = u'c';
  EXPECT_EQ(DBI_GetColumnExpression(&block, text.c_str(), 2, &e), 0);
  EXPECT_EQ(std::u16string(e), u"c");
  EXPECT_EQ(DBI_GetColumnExpression(&block, text.c_str(), 1, &e), 0);
  EXPECT_EQ(std::u16string(e), u"a");
  EXPECT_NE(DBI_GetColumnExpression(&block, u"update t set a = 1", 1, &e), 0) << "no select";
  EXPECT_NE(DBI_GetColumnExpression(&block, text.c_str(), 0, &e), 0);
}

// Parts fill from the right: one name is a column, and three are owner, table and column.
TEST_F(SqlTextTest, ParseIdentifierSplitsAndUndelimits) {
  KvDbIdentifier id;
  EXPECT_EQ(DBI_ParseIdentifier(&block, &id, u"\"my owner\".[emp].\"a.b\""), 0);
  EXPECT_EQ(std::u16string(id.owner), u"my owner");
  EXPECT_EQ(std::u16string(id.table), u"emp");
  EXPECT_EQ(std::u16string(id.column), u"a.b");
  EXPECT_EQ(DBI_ParseIdentifier(&block, &id, u"col"), 0);
  EXPECT_EQ(std::u16string(id.column), u"col");
  // id still held emp from the first parse, so this shows that parts missing from the new text are
  // emptied.
  EXPECT_EQ(id.table[0], 0);
  EXPECT_NE(DBI_ParseIdentifier(&block, &id, u"a.b.c.d"), 0);
  EXPECT_EQ(id.error, 1);
  // An empty part between two dots is an error, not a skipped qualifier.
  EXPECT_NE(DBI_ParseIdentifier(&block, &id, u"a..c"), 0);
}

// Option 0 shrinks a run of blanks outside quotes to its first character, as the two tabs become
// one, and blanks on both sides of a comment count as one run. The capacity includes the
// terminating zero: "ab" fits in 3.
TEST_F(SqlTextTest, RemoveCommentsKeepsQuotedTextAndFitsTheBuffer) {
  struct Case {
    const char16_t* text;
    std::int32_t option;
    std::int32_t capacity;
    std::int32_t result;
    const char16_t* out;
  } cases[] = {
      {u"select  a,\t\tb -- c\n\n from t", 0, 100, 1, u"select a,\tb from t"},
      {u"select '--x' /* c */ from t -- end\nwhere 1", 0, 64, 1, u"select '--x' from t where 1"},
      {u"select 'a  b'  from t", 0, 64, 1, u"select 'a  b' from t"},
      // Option 1 keeps the blanks.
      {u"select '--x' /* c */ from t -- end\nwhere 1", 1, 64, 1, u"select '--x'   from t \nwhere 1"},
      {u"x", 0, 64, 0, u""},
      {u"", 0, 64, 0, u""},
      {u"select 1", 0, 5, 0, u""},
      {u"ab", 0, 3, 1, u"ab"},
  };
  for (auto& c : cases) {
    // Filled with # so that the rows expecting empty text pass only if the call wrote the
    // terminator itself.
    std::vector<char16_t> out(c.capacity, u'#');
    EXPECT_EQ(SQLST_RemoveComments(c.text, out.data(), c.capacity, c.option), c.result) << (&c - cases);
    EXPECT_EQ(std::u16string(out.data()), c.out);
  }
  EXPECT_EQ(SQLST_RemoveComments(nullptr, nullptr, 10, 0), 0);
  // The longest source taken, and one character more.
  char16_t out[16];
  // One letter and a long run of blanks shrink to "a ", which fits 16 characters. The limit under
  // test is thus the length of the source, not of the output.
  std::u16string text(KVDB_COMMENTS_MAX, u' ');
  text[0] = u'a';
  EXPECT_EQ(SQLST_RemoveComments(text.c_str(), out, 16, 0), 1);
  EXPECT_EQ(std::u16string(out), u"a ");
  text.push_back(u' ');
  EXPECT_EQ(SQLST_RemoveComments(text.c_str(), out, 16, 0), 0);
}

TEST_F(SqlTextTest, DoubleTheQuotesGivesWholeLiterals) {
  char16_t* out = nullptr;
  // The result includes the enclosing quotes and comes from the block's storage, so the caller
  // frees it. O'Hara grows from 6 to 9 characters: one doubled quote and two around it.
  ASSERT_EQ(DBI_DoubleTheQuotes(&block, u"O'Hara", &out), 0);
  EXPECT_EQ(std::u16string(out), u"'O''Hara'");
  kvstg_fee(ctx, out);
  // Double-quote style doubles the double quotes, so a text cannot end the literal.
  block.quoteStyle = 1;
  ASSERT_EQ(DBI_DoubleTheQuotes(&block, u"a\" or \"1\"=\"1", &out), 0);
  EXPECT_EQ(std::u16string(out), u"\"a\"\" or \"\"1\"\"=\"\"1\"");
  kvstg_fee(ctx, out);
}

// The text is changed in place. The fourth argument is the character to replace with a period, so
// passing a period leaves "1,5" as it is.
TEST_F(SqlTextTest, NumericStringReplacesTheFirstCommaOnly) {
  char16_t text[16] = u"1,5,0";
  EXPECT_EQ(DBI_NumericString(&block, text, 16, u',', 0, 0), 0);
  EXPECT_EQ(std::u16string(text), u"1.5,0");
  char16_t dot[16] = u"1,5";
  EXPECT_EQ(DBI_NumericString(&block, dot, 16, u'.', 0, 0), 0);
  EXPECT_EQ(std::u16string(dot), u"1,5");
}

// Joins come first, and the WHERE conditions follow in parentheses. Without these the or would
// split the whole condition, because AND binds tighter. ~" stands for a quote inside a quoted
// value, and ASC=no becomes DESC.
TEST_F(SqlTextTest, KVToSQLConvertsTheSelectSyntax) {
  char16_t* sql = nullptr;
  ASSERT_EQ(DBI_KVToSQL(u"KVSELECT( VERSION(400) TABLE(NAME=\"emp\") TABLE(NAME=\"dept\") "
                        u"COLUMN(NAME=\"emp.id\") COMPUTE(NAME=\"upper(emp.name)\") "
                        u"JOIN(LEFT=\"emp.dept\" OP=\"=\" RIGHT=\"dept.id\") "
                        u"WHERE(EXP1=\"emp.id\" OP=\">\" EXP2=\":lo\" LOGIC=\"or\") "
                        u"WHERE(EXP1=\"emp.name\" OP=\"like\" EXP2=\"'A~\"%'\") ) ORDER(NAME=\"emp.id\" ASC=no)",
                        ctx, nullptr, &block, &sql),
            0);
  EXPECT_EQ(std::u16string(sql),
            u"SELECT emp.id, upper(emp.name) FROM emp, dept WHERE emp.dept = dept.id AND "
            u"(emp.id > :lo or emp.name like 'A\"%') ORDER BY emp.id DESC");
  kvstg_fee(ctx, sql);
  // Plain SQL comes back unchanged but still as an allocated text that has to be freed.
  ASSERT_EQ(DBI_KVToSQL(u"select 1", ctx, nullptr, &block, &sql), 0);
  EXPECT_EQ(std::u16string(sql), u"select 1");
  kvstg_fee(ctx, sql);
  EXPECT_NE(DBI_KVToSQL(u"KVSELECT( TABLE(NAME=\"t\") BOGUS(X=\"1\") )", ctx, nullptr, &block, &sql), 0);
  // sql still held the address freed above, so null here shows that a failed conversion resets the
  // output.
  EXPECT_EQ(sql, nullptr);
  EXPECT_EQ(block.status, 140);
  EXPECT_NE(block.message[0], 0);
}

}  // namespace
