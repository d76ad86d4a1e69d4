/*
 * Checks the naming, header splitting and conversion functions on literal inputs, without a table
 * or a computed crosstab. Structures that a function needs are zero-initialised and given just the
 * fields it reads.
 */
#include "engine/styles/crosstab/rpxtnames.h"

#include <gtest/gtest.h>

#include "engine/definition/rpexprnode.h"

#include <string>
#include <vector>

namespace {

std::string A(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(CrosstabNames, ValueNamesAndDescriptions) {
  // The cases cover a first word kept from several, an operator in the argument, a leading digit,
  // a missing "for crosstab", a tab where the blank is required, and upper case with leading
  // blanks.
  const std::pair<const char16_t*, const char*> names[] = {
      {u"sum(amount for crosstab)", "amount"}, {u"sum(a b for crosstab)", "a"}, {u"sum(a+b for crosstab)", "val"},
      {u"amount", "amount"},                   {u"1st", "val"},                 {u"sum(amount)", "val"},
      {u"sum(amount\tfor crosstab)", "val"},   {u"count(  x FOR CROSSTAB)", "x"},
  };
  for (const auto& [text, want] : names) EXPECT_EQ(A(CrosstabValueName(text)), want) << A(text);
  EXPECT_EQ(A(CrosstabValueDescription(nullptr, u"avg(price for crosstab)")), "Avg Of Price");
  EXPECT_EQ(A(CrosstabValueDescription(nullptr, u"count(x)")), "Count Of Val");
  EXPECT_EQ(A(CrosstabValueDescription(nullptr, u"amount")), " ");
  EXPECT_EQ(A(CrosstabValueDescription(u"Given", u"sum(a for crosstab)")), "Given");

  // 390 characters is the last accepted length; one more is refused.
  const std::u16string longest(390, u'a');
  EXPECT_EQ(CrosstabIsPlainName(longest.c_str()), 0);
  EXPECT_EQ(CrosstabIsPlainName((longest + u"a").c_str()), 1);
  for (const char16_t* bad : {u"", u"1a", u"a(b", u"a-b", u"a:b", u"a'b", u"a\"b", u"a%b", u"a=b"}) {
    EXPECT_EQ(CrosstabIsPlainName(bad), 1) << A(bad);
  }
  EXPECT_EQ(A(CrosstabEscapeText(u"a\"b~c")), "a~\"b~~c");
  EXPECT_EQ(CrosstabCountChar(u"a\tb\tc", u'\t'), 2);
}

TEST(CrosstabNames, StaticHeaderLinesSplitOverTheValueColumns) {
  std::vector<std::vector<std::u16string>> headers;
  ASSERT_EQ(CrosstabSplitHeaderTexts({u"q1\tq2\tq1", u"1999 2\t2000 1"}, 3, &headers), 0);
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(A(headers[0][0]), "1999");
  EXPECT_EQ(A(headers[1][0]), "1999");
  EXPECT_EQ(A(headers[2][0]), "2000");
  EXPECT_EQ(A(headers[2][1]), "q1");
  // In turn: too few columns covered, a span wider than the table, a span that is no number, and a
  // signed span.
  for (const char16_t* bad : {u"1999 2", u"1999 4", u"1999 x\t2000 1", u"1999 -1\t2000 4"}) {
    EXPECT_EQ(CrosstabSplitHeaderTexts({u"a\tb\tc", bad}, 3, &headers), 1) << A(bad);
  }
}

TEST(CrosstabNames, ConversionsAndPositions) {
  RPInstance r{};
  r.dpiX = 96;
  // One pixel at 96 dpi is 4.57 units, rounded away from zero on both sides.
  EXPECT_EQ(CrosstabPixelsToUnitsX(&r, 1), 5);
  EXPECT_EQ(CrosstabPixelsToUnitsX(&r, -1), -5);
  r.units = 1;
  EXPECT_EQ(CrosstabPixelsToUnitsX(&r, 7), 7);
  r.units = 2;
  EXPECT_EQ(CrosstabPixelsToUnitsX(&r, 96), 1000);
  r.units = 3;
  EXPECT_EQ(CrosstabPixelsToUnitsX(&r, 96), 2540);

  RPExprListValue values{};
  values.count = 2;
  CrosstabBuild b{};
  b.rowColumnCount = 3;
  b.valueItems = &values;
  EXPECT_EQ(CrosstabValuePosition(&b, 4), 1);
  EXPECT_EQ(CrosstabValuePosition(&b, 5), 2);
  EXPECT_EQ(CrosstabValuePosition(&b, 6), 1);

  EXPECT_EQ(CrosstabColumnTypeOfExpr(35), RP_TYPE_NUMBER);
  EXPECT_EQ(CrosstabColumnTypeOfExpr(41), RP_TYPE_DATETIME);
  EXPECT_EQ(CrosstabColumnTypeOfExpr(299), RP_TYPE_DECIMAL);
  // A kind without a case of its own falls back to text.
  EXPECT_EQ(CrosstabColumnTypeOfExpr(37), RP_TYPE_CHAR);
}

}  // namespace
