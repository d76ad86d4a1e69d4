/*
 * Runs tables of statements through the rewriting functions and compares the complete resulting
 * text, spaces included. Plain SQL and select syntax have separate tables because their criteria
 * have different forms, a bare condition in one and a whole WHERE group in the other. The
 * parenthesis search is also checked directly.
 */
#include "engine/expr/util/rpqueryrewrite.h"

#include <gtest/gtest.h>

namespace {

// Used for trace messages only; each character is cut to a char, which suits the plain ASCII
// statements here.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(QueryMode, CriteriaAndSortOfPlainSql) {
  struct Case {
    const char16_t* statement;
    const char16_t* criteria;
    const char16_t* sort;
    // This and the next field are results of two separate calls on the same statement, not of one
    // applied after the other.
    const char16_t* where;
    const char16_t* ordered;
  } cases[] = {
      {u"select a from t", u"a > 1", u"a", u"select a from t where a > 1", u"select a from t order by a"},
      {u"select a from t where b = 2 order by a", u"a > 1", u"b desc",
       u"select a from t where (b = 2) and (a > 1) order by a", u"select a from t where b = 2 order by b desc"},
      // An OR on either side keeps its meaning.
      {u"select a from t where b = 1 or b = 2", u"a > 1 or a < 0", u"",
       u"select a from t where (b = 1 or b = 2) and (a > 1 or a < 0) ", u"select a from t where b = 1 or b = 2"},
      {u"select a from t where b in (select c from u where d = 1) group by a", u"a > 1", u"",
       u"select a from t where (b in (select c from u where d = 1)) and (a > 1) group by a",
       u"select a from t where b in (select c from u where d = 1) group by a"},
      {u"select a from t order by b", u"a > 1", u"a", u"select a from t  where a > 1 order by b",
       u"select a from t order by a"},
      {u"select 'where' from t", u"", u"", u"select 'where' from t", u"select 'where' from t"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Narrow(k.statement));
    // Spacing is part of the result: text placed before an existing "order by" follows the space
    // already there, so "t  where" has two.
    EXPECT_EQ(rpSqlAddWhere(nullptr, k.statement, k.criteria), k.where);
    EXPECT_EQ(rpSqlAddOrderBy(nullptr, k.statement, k.sort), k.ordered);
  }
}

TEST(QueryMode, SelectSyntax) {
  const std::u16string criteria = u"WHERE(EXP1 = \"a\" OP = \">\" EXP2 = \"1\")";
  struct Case {
    const char16_t* statement;
    const char16_t* result;
  } cases[] = {
      {u"KVSELECT(TABLE(NAME=\"t\") COLUMN(NAME=\"t.a\") WHERE(EXP1 = \"b\" OP = \"=\" EXP2 = \"2\") )",
       u"KVSELECT(TABLE(NAME=\"t\") COLUMN(NAME=\"t.a\") WHERE(EXP1 = \"b\" OP = \"=\" EXP2 = \"2\" LOGIC = \" and \") "
       u"WHERE(EXP1 = \"a\" OP = \">\" EXP2 = \"1\"))"},
      {u"KVSELECT(TABLE(NAME=\"t\") COLUMN(NAME=\"t.a\")) ORDER(NAME=\"t.a\" ASC=yes)",
       u"KVSELECT(TABLE(NAME=\"t\") COLUMN(NAME=\"t.a\") WHERE(EXP1 = \"a\" OP = \">\" EXP2 = \"1\") ) "
       u"ORDER(NAME=\"t.a\" ASC=yes)"},
      // A NEST value with parentheses and '' in quotes is skipped whole.
      {u"KVSELECT(COLUMN(NAME=\"t.a\") WHERE(EXP1 = \"a\" OP = \"in\" NEST = (KVSELECT(COLUMN(NAME='x'')(')) "
       u"ORDER(NAME='y'))) GROUP(NAME=\"t.a\"))",
       u"KVSELECT(COLUMN(NAME=\"t.a\") WHERE(EXP1 = \"a\" OP = \"in\" NEST = (KVSELECT(COLUMN(NAME='x'')(')) "
       u"ORDER(NAME='y')) LOGIC = \" and \") WHERE(EXP1 = \"a\" OP = \">\" EXP2 = \"1\") GROUP(NAME=\"t.a\"))"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Narrow(k.statement));
    // Called through rpSqlAddWhere, so the choice by the KVSELECT prefix is covered as well.
    EXPECT_EQ(rpSqlAddWhere(nullptr, k.statement, criteria), k.result);
  }
  EXPECT_EQ(rpSqlAddOrderBy(nullptr, u"KVSELECT(COLUMN(NAME=\"a\")) ORDER(NAME=\"a\")", u"ORDER(NAME=\"b\")"),
            u"KVSELECT(COLUMN(NAME=\"a\")) ORDER(NAME=\"b\")");
  // The outer parenthesis closes at index 16, so the answer is 17. The one at index 4 is quoted
  // and does not count, while the pair around b does.
  EXPECT_EQ(rpFindClosingParen(u"(a '(' ''x'' (b))c"), 17u);
  // The text ends before the parenthesis closes.
  EXPECT_EQ(rpFindClosingParen(u"(a"), std::u16string::npos);
}

}  // namespace
