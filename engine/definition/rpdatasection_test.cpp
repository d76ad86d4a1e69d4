// The data, sparse and combine statements over the real expression engine.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include "base/datetime/shtime.h"
#include "engine/definition/objects/request_fixture.h"
#include "engine/definition/rpcompile.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "platform/text/testing/test_comma_locale.h"
#include "platform/ui/msgbox.h"

namespace {

std::string Ascii(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct Rows : objtest::CompiledReport {
  explicit Rows(const std::u16string& statements, const std::u16string& columns =
                                                      u"column=(type=number name=n dbname=\"t.n\") "
                                                      u"column=(type=char(8) name=s dbname=\"t.s\")")
      : CompiledReport(u"release 12;\ntable(" + columns + u")\n" + statements) {}
  RPDataBuffer* Primary() const { return r->dataTable->primaryBuffer; }
  const void* Item(int row, int column) const { return Primary()->GetItemValue(row, column, false); }
  std::string Describe(const char16_t* request) const {
    char16_t* answer = rpDescribeRequest(r->report, request);
    const std::string out = answer ? Ascii(answer) : "<none>";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  }
};

double Number(const void* item) { return item ? *static_cast<const double*>(item) : -999; }
std::string Chars(const void* item) { return item ? Ascii(static_cast<const char16_t*>(item)) : "<null>"; }

TEST(DataSection, ValuesFillRowsInRowMajorOrder) {
  Rows rows(u"data(1, \"a\", null, \"b\",)\n");
  ASSERT_TRUE(rows) << Ascii(rows.error);
  ASSERT_EQ(rows.Primary()->rowCount, 2);
  EXPECT_EQ(Number(rows.Item(0, 1)), 1);
  EXPECT_EQ(Chars(rows.Item(0, 2)), "a");
  EXPECT_EQ(rows.Item(1, 1), nullptr);
  EXPECT_EQ(Chars(rows.Item(1, 2)), "b");
  // Tabs between columns, CR LF between rows.
  EXPECT_EQ(rows.Describe(u"rowpane.data"), "1\ta\r\n\tb");
  EXPECT_EQ(rows.Describe(u"rowpane.syntax.data"), "data( 1,\"a\",null \"b\",) ");

  Rows negative(u"data(- 2.5, \"x\")\n");
  ASSERT_TRUE(negative) << Ascii(negative.error);
  EXPECT_EQ(Number(negative.Item(0, 1)), -2.5);
}

TEST(DataSection, ValuesOfTheWrongFormFailWhereTheyStand) {
  struct Case {
    const char16_t* statement;
    std::string error;
  } cases[] = {
      {u"data(\"x\", \"a\")", "Line 3  Column 9: incorrect syntax."},
      {u"data(1, 2)", "Line 3  Column 10: incorrect syntax."},
      {u"data(1, \"a\", nonsense)", "Line 3  Column 22: incorrect syntax."},
      {u"data(-, \"a\")", "Line 3  Column 8: incorrect syntax."},
  };
  for (const Case& c : cases) {
    Rows rows(std::u16string(c.statement) + u"\n");
    EXPECT_FALSE(rows) << Ascii(c.statement);
    EXPECT_EQ(Ascii(rows.error), c.error) << Ascii(c.statement);
  }
  // Without data columns the values make the closing parenthesis fail.
  Rows none(u"data(1)\n", u"column=(type=blob name=b dbname=\"t.b\")");
  EXPECT_FALSE(none);
}

// A real column holds values up to the largest float, written back as they
// read; a value beyond it fails where it stands, as a long's does, rather
// than being kept as an infinity that the written data cannot give back.
TEST(DataSection, ARealTakesWhatAFloatHoldsAndRefusesMore) {
  const std::u16string real = u"column=(type=real name=r dbname=\"t.r\")";
  for (const char16_t* value : {u"3.4028235e+38", u"-3.4028235e+38", u"1e-40", u"-2.5"}) {
    SCOPED_TRACE(Ascii(value));
    const std::u16string statement = u"data(" + std::u16string(value) + u",) ";
    Rows first(statement, real);
    ASSERT_TRUE(first) << Ascii(first.error);
    const std::string written = first.Describe(u"rowpane.syntax.data");
    EXPECT_EQ(written, "data( " + Ascii(value) + ",) ");
    Rows again(std::u16string(written.begin(), written.end()), real);
    ASSERT_TRUE(again) << Ascii(again.error);
    EXPECT_EQ(again.Describe(u"rowpane.syntax.data"), written);
  }
  for (const char16_t* value : {u"3.5e38", u"-1e39", u"1e300"}) {
    Rows rows(u"data(" + std::u16string(value) + u")\n", real);
    EXPECT_FALSE(rows) << Ascii(value);
    EXPECT_EQ(Ascii(rows.error).substr(0, 8), "Line 3  ") << Ascii(value);
  }
}

// A number or real that became an infinity or not a number at run time
// (an overflow, NUMBER('1e400')) has no form that the data statement reads
// back: the data section fails, where it would have written a word that no
// longer compiles. The finite values before and after it write as before.
TEST(DataSection, AnInfiniteValueFailsTheDataSection) {
  const std::u16string columns = u"column=(type=number name=n dbname=\"t.n\") column=(type=real name=r dbname=\"t.r\")";
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    int column;
    double value;
  } cases[] = {{1, inf}, {1, -inf}, {1, std::nan("")}, {2, inf}, {2, -inf}, {2, std::nan("")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.column * 10 + (std::isnan(c.value) ? 0 : c.value > 0 ? 1 : 2));
    Rows rows(u"data(1, 2.5, 3, 4.5)\n", columns);
    ASSERT_TRUE(rows) << Ascii(rows.error);
    ASSERT_EQ(rows.Describe(u"rowpane.syntax.data"), "data( 1, 2.5, 3, 4.5,) ");
    // The value as a run-time result leaves it in the row's item.
    void* item = const_cast<void*>(rows.Item(1, c.column));
    ASSERT_NE(item, nullptr);
    if (c.column == 1) *static_cast<double*>(item) = c.value;
    else *static_cast<float*>(item) = static_cast<float>(c.value);
    EXPECT_EQ(rows.Describe(u"rowpane.syntax.data"), "!");
  }
}

TEST(DataSection, DatesAndTimesReadBackWhatWasWritten) {
  const std::u16string columns =
      u"column=(type=datetime name=w dbname=\"t.w\") column=(type=date name=d dbname=\"t.d\") "
      u"column=(type=time name=h dbname=\"t.h\") column=(type=decimal(2) name=m dbname=\"t.m\")";
  Rows first(u"data(2024-02-29 13:14:15:000123, 2024-01-05, 10:11:12:000007, 12.345)\n", columns);
  ASSERT_TRUE(first) << Ascii(first.error);
  const auto* when = static_cast<const SHTime*>(first.Item(0, 1));
  ASSERT_NE(when, nullptr);
  EXPECT_EQ(when->microseconds, 123);
  EXPECT_EQ(when->year + 1900, 2024);
  EXPECT_EQ(when->month, 1);
  const std::string written = first.Describe(u"rowpane.syntax.data");
  EXPECT_EQ(written, "data(2024-02-29 13:14:15:000123,2024-01-05,10:11:12:000007, 12.35,) ");
  std::u16string again(written.begin(), written.end());
  Rows second(again + u"\n", columns);
  ASSERT_TRUE(second) << Ascii(second.error);
  EXPECT_EQ(second.Describe(u"rowpane.syntax.data"), written);
  // A date where a time is wanted is the wrong form.
  Rows wrong(u"data(2024-02-29 13:14:15:000123, 10:11:12, 10:11:12, 1)\n", columns);
  EXPECT_FALSE(wrong);
}

using kvshared::locale::testing::CommaLocale;

TEST_F(CommaLocale, NumbersInDataReadWithAPeriod) {
  Rows rows(u"data(12.5, \"a\")\n");
  ASSERT_TRUE(rows) << Ascii(rows.error);
  EXPECT_EQ(Number(rows.Item(0, 1)), 12.5);
  EXPECT_EQ(rows.Describe(u"rowpane.syntax.data"), "data( 12.5,\"a\",) ");
}

TEST(SparseAndCombine, StatementsAsRead) {
  Rows two(u"sparse(names=\"n\" names=\"n\ts\")\ncombine()\n");
  ASSERT_TRUE(two) << Ascii(two.error);
  EXPECT_EQ(Ascii(two.r->sparseNames), "n\ts");
  EXPECT_EQ(two.Describe(u"rowpane.sparse"), "n\ts");
  for (const char16_t* bad : {u"sparse()", u"sparse(names=1)", u"sparse(other=\"n\")", u"combine(x=1)"}) {
    Rows rows(std::u16string(bad) + u"\n");
    EXPECT_FALSE(rows) << Ascii(bad);
  }
  // The names are written as an escaped text: a quote or tilde in them
  // reads back.
  Rows odd(u"sparse(names=\"n~\"q~~\ts\")\n");
  ASSERT_TRUE(odd) << Ascii(odd.error);
  EXPECT_EQ(Ascii(odd.r->sparseNames), "n\"q~\ts");
  const std::string written = odd.Describe(u"rowpane.syntax");
  const std::size_t at = written.find("sparse(");
  ASSERT_NE(at, std::string::npos) << written;
  const std::string statement = written.substr(at, written.find('\n', at) - at);
  Rows again(std::u16string(statement.begin(), statement.end()) + u"\n");
  ASSERT_TRUE(again) << statement;
  EXPECT_EQ(Ascii(again.r->sparseNames), "n\"q~\ts");
}

}  // namespace
