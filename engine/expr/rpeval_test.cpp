#include "engine/expr/rpeval.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/locale/test_settings.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/util/rputil.h"
#include "engine/expr/eval_fixture.h"
#include "engine/expr/rpexpr.h"
#include "platform/profile/profile.h"

namespace {

using evaltest::Ascii;
using evaltest::kNull;
using evaltest::Stamp;
using evaltest::U;

SHTime Date(int y, int m, int d) {
  SHTime t{};
  shdtBuildTime(&t, y, m, d, 0, 0, 0, 0);
  t.hour = SHTIME_NO_TIME;
  return t;
}
SHTime Time(int h, int m, int s) {
  SHTime t{};
  t.year = SHTIME_NO_DATE;
  t.hour = static_cast<std::uint8_t>(h);
  t.minute = static_cast<std::uint8_t>(m);
  t.second = static_cast<std::uint8_t>(s);
  return t;
}
SHDEC Dec(const char16_t* text) {
  SHDEC d{};
  shAsciiToDec(&d, text);
  return d;
}

// Records the script calls of expressions and answers them from a table.
class Services : public RPEvalServices {
 public:
  Services() : previous_(rpSetEvalServices(this)) {}
  ~Services() override { rpSetEvalServices(previous_); }
  bool CallFunction(const RPExprContext*, const RPExprCallNode* call, RPExprCallResult* out) override {
    ++calls;
    out->isNull = false;
    out->boolean = booleanAnswer;
    out->number = 1;
    (void)call;
    return true;
  }
  bool PrintDateTime(RPInstance*, SHTime* out) override {
    if (!printing) return false;
    *out = printStart;
    return true;
  }
  std::int16_t booleanAnswer = -1;
  std::int32_t calls = 0;
  bool printing = false;
  SHTime printStart{};

 private:
  RPEvalServices* previous_;
};

class FunctionLookup : public RPExprServices {
 public:
  FunctionLookup() : previous_(rpSetExprServices(this)) {}
  ~FunctionLookup() override { rpSetExprServices(previous_); }
  std::int32_t FindFunction(ob_this*, const char16_t*, const std::int16_t*, std::int32_t,
                            std::int16_t* returns) override {
    *returns = 7;
    return 0;
  }

 private:
  RPExprServices* previous_;
};

// Nine typed columns and five rows with nulls and one changed item, in
// memory or in disk storage.
class Eval : public ::testing::TestWithParam<std::int16_t> {
 protected:
  Eval()
      : t({{RP_TYPE_NUMBER}, {RP_TYPE_LONG}, {RP_TYPE_ULONG}, {RP_TYPE_CHAR}, {RP_TYPE_DECIMAL}, {RP_TYPE_DATE},
           {RP_TYPE_TIME}, {RP_TYPE_DATETIME}, {RP_TYPE_NUMBER}},
          GetParam()) {}

  void SetUp() override {
    ASSERT_TRUE(t.made);
    static const char16_t* kNames[] = {u"n", u"l", u"u", u"s", u"dec", u"d", u"t", u"dt", u"x"};
    for (int i = 0; i < 9; ++i) t.cols[i + 1].name = t.Text(kNames[i]);
    SHDEC overflow{};
    overflow.flags = SHDEC_OVERFLOW;
    AddRow({t.Value(1.5), t.Value(std::int32_t{-7}), t.Value(std::uint32_t{0xFFFFFFFFu}), t.Text(u"abc "),
            t.Value(Dec(u"12.50")), t.Value(Date(2024, 1, 31)), t.Value(Time(10, 20, 30)),
            t.Value(Stamp(2024, 1, 31, 0, 0, 0)), t.Value(5.0)});
    AddRow({nullptr, t.Value(std::int32_t{2}), t.Value(std::uint32_t{3}), nullptr, t.Value(overflow), nullptr, nullptr,
            t.Value(Stamp(2024, 1, 31, 0, 0, 1)), t.Value(5.5)});
    AddRow({t.Value(0.0), t.Value(std::int32_t{5}), t.Value(std::uint32_t{0}), t.Text(u" abc"), t.Value(Dec(u"1")),
            t.Value(Date(2000, 3, 1)), nullptr, nullptr, t.Value(0.0)});
    AddRow({t.Value(2.5), t.Value(std::int32_t{9}), t.Value(std::uint32_t{1}), t.Text(u"abc"), t.Value(Dec(u"2")),
            t.Value(Date(2001, 1, 31)), t.Value(Time(23, 59, 30)), nullptr, nullptr});
    AddRow({t.Value(3.0), t.Value(std::int32_t{1}), t.Value(std::uint32_t{2}), t.Text(u"abc\t"), nullptr, nullptr,
            t.Value(Time(0, 0, 10)), nullptr, t.Value(5.0)});
    // Row 3's n changed from 2.5 to 4; row 4 is new.
    ASSERT_EQ(t.primary()->ReplaceItem(3, 1, t.Value(4.0)), 1);
    t.primary()->SetNew(4);
    env = rpExprCreateTableContextFor(t.r(), &t.table, nullptr);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override { rpExprDestroyContext(env); }

  void AddRow(std::initializer_list<void*> values) { ASSERT_GE(t.AddRow(values), 0); }

  const RPExprNode* Tree(const std::string& text) {
    char16_t error[RP_EXPR_ERROR_SIZE];
    RPAttrValue* v = rpExprCompile(env, U(text).c_str(), 175, 0, error);
    EXPECT_NE(v, nullptr) << text << ": " << Ascii(error);
    return v ? v->expr : nullptr;
  }
  RPExprContext Frame(std::int32_t row) { return evaltest::Frame(t, row); }
  double Number(const std::string& text, std::int32_t row = 0) { return evaltest::NumberOn(t, Tree(text), row); }
  std::int16_t Answer(const std::string& text, std::int32_t row = 0) {
    RPExprContext f = Frame(row);
    return rpEvalGeneric(Tree(text), &f);
  }
  SHTime When(const std::string& text, std::int32_t row = 0) {
    RPExprContext f = Frame(row);
    SHTime out;
    rpEvalDateTime(&out, Tree(text), &f);
    return out;
  }
  std::string Decimal(const std::string& text, std::int32_t row = 0) {
    RPExprContext f = Frame(row);
    SHDEC d;
    rpEvalDecimal(Tree(text), &f, &d);
    if (rpIsNullDecimal(d)) return "null";
    char16_t out[SHDEC_TEXT_SIZE];
    shDecToAscii(out, &d);
    return Ascii(out);
  }
  std::string String(const std::string& text, std::int32_t row = 0) { return evaltest::StringOn(t, Tree(text), row); }

  TestTable t;
  RPExprCompileContext* env = nullptr;
};

struct NumberCase {
  const char* text;
  std::int32_t row;
  double expected;
};

void ExpectNumber(double got, double expected, const char* text, std::int32_t row) {
  if (expected == kNull || got == kNull) {
    EXPECT_EQ(got, expected) << text << " on row " << row;
  } else {
    EXPECT_NEAR(got, expected, std::fabs(expected) * 1e-12 + 1e-12) << text << " on row " << row;
  }
}

TEST_P(Eval, NumbersColumnsAndArithmetic) {
  const NumberCase cases[] = {
      {"1 / 0", 0, kNull},        {"0 / 5", 0, 0},            {"n + 1", 1, kNull},
      {"n + 1", 0, 2.5},          {"n[-1]", 0, kNull},        {"n[-1]", 2, kNull},
      {"n[1]", 0, kNull},         {"n[-1] + n[1]", 3, 3},     {"n.original", 3, 2.5},
      {"n", 3, 4},                {"l.original", 3, 9},       {"u", 0, 4294967295.0},
      {"l * 2", 0, -14},          {"dec + 0", 1, kNull},      {"dec + 1", 0, 13.5},
      {"n", 7, kNull},            {"n", -1, kNull},           {"if(1 > 2, n, 7)", 1, 7},
      {"if(1 < 2, n, 7)", 1, kNull}, {"-x", 0, -5},
      {"case(x when 1 to 5 then 10 when is > 5 then 20 else 30)", 1, 20},
      // Numeric functions.
      {"round(2.5, 0)", 0, 3},    {"round(-2.5, 0)", 0, -3},  {"round(1234.5678, -2)", 0, 1200},
      {"round(0.125, 2)", 0, 0.13}, {"round(2.675, 2)", 0, 2.68}, {"truncate(-2.99, 0)", 0, -2},
      {"truncate(1.999999999999999, 0)", 0, 2}, {"fact(1)", 0, 1}, {"fact(170)", 0, 7.257415615307999e306},
      // Places beyond a number's digits keep it; places above all of them make 0.
      {"round(1e300, 10)", 0, 1e300}, {"round(-1e300, 10)", 0, -1e300}, {"round(1.5, 400)", 0, 1.5},
      {"round(0, 400)", 0, 0},    {"round(5, -400)", 0, 0},   {"round(-2.5, 308)", 0, -2.5},
      {"truncate(1e300, 10)", 0, 1e300}, {"truncate(-1.5, 400)", 0, -1.5}, {"truncate(5, -400)", 0, 0},
      {"fact(171)", 0, kNull},    {"fact(2.5)", 0, kNull},    {"fact(0)", 0, kNull},
      {"(-8) ^ (1 / 3)", 0, -2},  {"(-8) ^ 0.5", 0, kNull},   {"(-8) ^ 2", 0, 64},
      {"2 ^ -1", 0, 0.5},         {"sqrt(-1)", 0, kNull},     {"sqrt(0)", 0, 0},
      {"rand(0)", 0, kNull},      {"rand(-5)", 0, kNull},     {"int(-2.5)", 0, -3},
      {"ceiling(2.1)", 0, 3},     {"sign(-3)", 0, -1},        {"abs(n)", 1, kNull},
      {"pi(1)", 0, 3.141592653589793}, {"mod(7, 3)", 0, 1},   {"mod(-7, 3)", 0, -1},
      // No NaN or infinity leaves a function.
      {"mod(5, 0)", 0, kNull},    {"log(0)", 0, kNull},       {"log(-1)", 0, kNull},
      {"logten(0)", 0, kNull},    {"asin(2)", 0, kNull},      {"acos(-2)", 0, kNull},
      {"log(1)", 0, 0},
      // Text measures and conversions.
      {"pos('abcabc', 'c', 4)", 0, 6}, {"pos('abc', '')", 0, 0}, {"pos('abc', 'a', 0)", 0, 1},
      {"pos('abc', 'a', 99999)", 0, 0}, {"pos(s, 'a')", 1, kNull}, {"lastpos('abcabc', 'bc')", 0, 5},
      {"lastpos('abcabc', 'bc', 4)", 0, 2}, {"lastpos('abcabc', 'bc', 0)", 0, 0}, {"len(s)", 0, 4},
      {"long('12')", 0, 12},      {"long('1.5')", 0, kNull},  {"long('abc')", 0, 0},
      {"long('3000000000')", 0, 0}, {"integer('40000')", 0, 0}, {"integer('-300')", 0, -300},
      {"number('12.5x')", 0, 12.5}, {"real('12.5x')", 0, 0},  {"asc('A')", 0, 65},
      // Parts of dates and times.
      {"daynumber(2024-01-28)", 0, 1}, {"daysafter(2023-12-31, 2024-01-01)", 0, 1},
      {"daysafter(d, 2024-01-01)", 1, kNull}, {"year(d)", 0, 2024}, {"month(d)", 0, 1}, {"day(d)", 0, 31},
      {"hour(t)", 0, 10},         {"minute(t)", 0, 20},       {"second(t)", 0, 30},
      {"hour(t)", 1, kNull},      {"secondsafter(t, 10:21:00)", 0, 30},
  };
  for (const NumberCase& c : cases) ExpectNumber(Number(c.text, c.row), c.expected, c.text, c.row);

  const double r = Number("rand(10)");
  EXPECT_TRUE(r >= 0 && r <= 10 && r == std::floor(r)) << r;
}

// Trees of columns, numbers, the four operations, IF, comparisons, logic
// and LIKE against a constant pattern run as flat programs; each answer, on every row, is the node-by-node
// walk's (the walk runs while nodes are counted).
TEST_P(Eval, FlatProgramsAnswerAsTheNodeWalk) {
  const char* numbers[] = {
      "n * l + 1.5 - n / 2", "x / n", "-n + l", "u * 2 - l", "if(l > 2, n * 0.9, n)", "if(n = 1.5, 1, 2) * x",
      "if(n > 1 and l < 9, x, -x)", "if(not(n > 1) or l = 5, 1, 0)", "n[-1] + n[1] * 2", "n.original - n",
      "((n + 1) * (l - 2) + (x - 3) * (n + l)) / (x + 1)", "if(n > 2, if(l > 3, 1, 2), if(x >= 5, 3, 4))",
      "n - 1.5 - 1e-16 + l", "dec + n", "n * 1.7976931348623157e308 + l", "if(l > 2, 1.7976931348623157e308, n)",
      // Columns read by several operands.
      "n * n - n / l", "if(n > 2, n, n * l) + l", "n[1] * n + n[1] - n.original * n.original", "-n + n * l - l",
      // Divisors of 0, constant and read.
      "x / 0", "n / (l * 0) + 1", "x / -0",
      // The null value made on the way (n / n * half of it * 2) added to or taken from numbers small and
      // large beside it, on either side.
      "n / n * 8.988465674311579e307 * 2 + 1.5", "2 + n / n * 8.988465674311579e307 * 2",
      "n / n * 8.988465674311579e307 * 2 - 4e291", "n / n * 8.988465674311579e307 * 2 - 1e300",
      "n / n * 8.988465674311579e307 * 2 + 1e300", "1 - n / n * 8.988465674311579e307 * 2",
      "1e300 + n / n * 8.988465674311579e307 * 2"};
  const char* conditions[] = {"n > 1", "n = 1.5 + 1e-16", "n <> 4 and x >= 5", "n < 0 or not(l > 2)",
                              "not(n > 1)", "n * 2 <= l + x", "(n > 1 or l > 1) and x < 5.5",
                              "n > 1 and s like 'ab%'", "(s like '%c') or l = 5", "not(s like 'abc_')",
                              "l > 0 and s like 'abc!_' escape '!'", "l > 0 and s like 'x!' escape '!'",
                              "n > 1 and n < 4 or l = n"};
  const auto walk_numbers = [&] {
    for (const char* text : numbers) {
      const RPExprNode* tree = Tree(text);
      ASSERT_NE(tree, nullptr);
      for (std::int32_t row = -1; row <= 5; ++row) {
        const double fast = evaltest::NumberOn(t, tree, row);
        std::int32_t counted = 0;
        rpEvalSetCounter(&counted);
        const double walked = evaltest::NumberOn(t, tree, row);
        rpEvalSetCounter(nullptr);
        EXPECT_EQ(fast, walked) << text << " on row " << row;
      }
    }
  };
  walk_numbers();
  if (GetParam() == RP_STORAGE_MEMORY) {
    // A number item that holds the null value itself.
    auto* item = static_cast<double*>(rpRowItems(t.table.primaryBuffer->rows[0])[1]);
    const double kept = *item;
    *item = kNull;
    walk_numbers();
    *item = kept;
  }
  // Each comparison of infinities of either sign, of a NaN (0 * an
  // infinity), and of values 1e-15 apart and nearer.
  std::vector<std::string> compared;
  for (const char* o : {"<", "<=", "<>", "=", ">", ">="}) {
    for (const char* operands : {"n * 1e308 * 10 # l * 1e308 * 10", "n * 1e308 * 10 # x * 1e308 * 10",
                                 "l * 1e308 * 10 # n * 1e308 * 10", "n * 0 * (x * 1e308 * 10) # 1",
                                 "1 # n * 0 * (x * 1e308 * 10)", "n + 1e-15 # n", "n # n + 1e-15",
                                 "n # n + 1e-16", "n + 1e-16 # n"}) {
      std::string text = operands;
      text.replace(text.find('#'), 1, o);
      compared.push_back(text);
    }
  }
  std::vector<const char*> all(std::begin(conditions), std::end(conditions));
  for (const std::string& text : compared) all.push_back(text.c_str());
  for (const char* text : all) {
    const RPExprNode* tree = Tree(text);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(tree->flags & RP_EXPR_FLAT) << text;
    for (std::int32_t row = -1; row <= 5; ++row) {
      RPExprContext f = Frame(row);
      const std::int16_t fast = rpEvalGeneric(tree, &f);
      std::int32_t counted = 0;
      rpEvalSetCounter(&counted);
      const std::int16_t walked = rpEvalGeneric(tree, &f);
      rpEvalSetCounter(nullptr);
      EXPECT_EQ(fast, walked) << text << " on row " << row;
    }
    // A run of rows answers as each row alone, rows outside the buffer too.
    for (const auto& [first, count] : {std::pair{-1, 7}, std::pair{0, 5}, std::pair{3, 2}}) {
      std::vector<std::int16_t> answers(static_cast<std::size_t>(count), 99);
      const RPExprContext f = Frame(0);
      rpEvalGenericRows(tree, &f, first, count, answers.data());
      for (std::int32_t k = 0; k < count; ++k) {
        RPExprContext one = Frame(first + k);
        EXPECT_EQ(answers[static_cast<std::size_t>(k)], rpEvalGeneric(tree, &one)) << text << " on row " << first + k;
      }
    }
  }
  // Only such trees carry a program.
  EXPECT_TRUE(Tree("n * l + 1.5")->flags & RP_EXPR_FLAT);
  EXPECT_TRUE(Tree("n / n * 8.988465674311579e307 * 2 - 4e291")->flags & RP_EXPR_FLAT);
  EXPECT_EQ(Number("n / n * 8.988465674311579e307 * 2 - 4e291"), kNull);
  EXPECT_FALSE(Tree("dec + n")->flags & RP_EXPR_FLAT);
  EXPECT_FALSE(Tree("abs(n) + 1")->flags & RP_EXPR_FLAT);
  EXPECT_FALSE(Tree("n > 0 or s like s")->flags & RP_EXPR_FLAT);
  // A program run on a table without columns reads no item of the row.
  const RPExprNode* tree = Tree("n * l + 1.5");
  const std::uint16_t columns = t.table.columnCount;
  t.table.columnCount = 0;
  EXPECT_EQ(evaltest::NumberOn(t, tree, 0), kNull);
  t.table.columnCount = columns;
}

// A program reads its column nodes as they are when it runs, and a copy of
// its tree is a plain tree that gives the same.
TEST_P(Eval, FlatProgramsFollowTheirTree) {
  RPExprNode* tree = const_cast<RPExprNode*>(Tree("n * 2 + l"));
  ASSERT_NE(tree, nullptr);
  ASSERT_TRUE(tree->flags & RP_EXPR_FLAT);
  EXPECT_EQ(evaltest::NumberOn(t, tree, 0), 1.5 * 2 - 7);
  RPExprNode* copy = rpExprCopy(t.r(), tree, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->flags & RP_EXPR_FLAT);
  for (std::int32_t row = 0; row < 5; ++row)
    EXPECT_EQ(evaltest::NumberOn(t, copy, row), evaltest::NumberOn(t, tree, row)) << row;
  rpExprFreeNode(t.r(), copy);
  // Stamped: every column reads the next row.
  rpExprStamp(t.r(), tree, 1);
  EXPECT_EQ(evaltest::NumberOn(t, tree, 2), 4 * 2 + 9.0);
  EXPECT_EQ(evaltest::NumberOn(t, tree, 4), kNull);
  // A column that several operands read follows the stamp at each of them.
  RPExprNode* twice = const_cast<RPExprNode*>(Tree("n * 2 + n * l"));
  ASSERT_TRUE(twice->flags & RP_EXPR_FLAT);
  RPExprNode* plain = rpExprCopy(t.r(), twice, nullptr);
  rpExprStamp(t.r(), twice, 1);
  rpExprStamp(t.r(), plain, 1);
  for (std::int32_t row = 0; row < 5; ++row)
    EXPECT_EQ(evaltest::NumberOn(t, twice, row), evaltest::NumberOn(t, plain, row)) << row;
  rpExprFreeNode(t.r(), plain);
}

TEST_P(Eval, DecimalsAndAttributeValues) {
  struct D {
    const char* text;
    std::int32_t row;
    const char* expected;
  } cases[] = {
      {"dec", 0, "12.50"},   {"dec", 1, "null"},    {"dec", 4, "null"},      {"dec * 2d", 0, "25.00"},
      {"dec / 0d", 0, "null"}, {"-dec", 0, "-12.50"}, {"abs(-dec)", 0, "12.50"}, {"n", 0, "null"},
      {"round(n, 0)", 0, "null"}, {"2.5", 0, "2.5"},  {"-2.5", 0, "-2.5"},     {"dec('abc')", 0, "0"},
      {"dec(s)", 1, "null"}, {"dec('1.25')", 0, "1.25"}, {"mod(dec, 5d)", 0, "2.50"},
      {"if(n > 1, dec, 1d)", 0, "12.50"},
      // Arithmetic past 30 digits overflows to null; 30 digits still hold.
      {"999999999999999999999999999999d - 0d", 0, "999999999999999999999999999999"},
      {"999999999999999999999999999999d * 10d", 0, "null"}, {"dec * 99999999999999999999999999999d", 0, "null"},
      {"999999999999999999999999999999d + 1d", 0, "null"}, {"-999999999999999999999999999999d - 1d", 0, "null"},
  };
  for (const D& c : cases) {
    std::string got = Decimal(c.text, c.row);
    if (got != "null" && got.find('.') != std::string::npos && std::string(c.expected).find('.') == std::string::npos) {
      while (!got.empty() && got.back() == '0') got.pop_back();
      if (!got.empty() && got.back() == '.') got.pop_back();
    }
    EXPECT_EQ(got, c.expected) << c.text << " on row " << c.row;
  }

  // DEC under a comma locale.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  rpReadEngineSeparators();
  EXPECT_EQ(Decimal("dec('12,5')"), "12.5");
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  kvp::profile::write_profile_string(u"intl", u"sThousand", nullptr);
  rpReadEngineSeparators();

  // An expression that gives null falls back to the constant.
  char16_t error[RP_EXPR_ERROR_SIZE];
  RPAttrValue* v = rpExprCompile(env, u"5\tn", 35, 1, error);
  ASSERT_NE(v, nullptr) << Ascii(error);
  v->constant.number = 5;
  RPExprContext f = Frame(1);
  EXPECT_EQ(rpEvalDouble(rpAsNode(v), &f), 5);
  f.row = 0;
  EXPECT_EQ(rpEvalDouble(rpAsNode(v), &f), 1.5);
  RPAttrValue* i = rpExprCompile(env, u"7\tn", 36, 1, error);
  ASSERT_NE(i, nullptr);
  f.row = 1;
  EXPECT_EQ(rpEvalDouble(rpAsNode(i), &f), 7);
}

TEST_P(Eval, BooleansAndComparisons) {
  struct B {
    const char* text;
    std::int32_t row;
    std::int16_t expected;
  } cases[] = {
      // A null operand is false for every comparison; NOT makes it true.
      {"n = 1", 1, 0},           {"n <> 5", 1, 0},          {"n = n", 1, 0},           {"not (n = 1)", 1, 1},
      {"n < 2", 0, 1},           {"n >= 1.5", 0, 1},        {"l = -7", 0, 1},
      // Doubles within 1e-15 are equal for all six operators.
      {"0.1 + 0.2 = 0.3", 0, 1}, {"0.1 + 0.2 <> 0.3", 0, 0}, {"0.1 + 0.2 > 0.3", 0, 0}, {"0.1 + 0.2 <= 0.3", 0, 1},
      // Texts: trailing white space is not compared, leading is.
      {"'abc ' = 'abc'", 0, 1},  {"' abc' = 'abc'", 0, 0},  {"s + '' = 'abc'", 0, 1},  {"s + '' = 'abc'", 2, 0},
      {"s + '' = 'abc'", 4, 1},  {"'b ' between 'a' and 'b'", 0, 0}, {"'b' between 'a' and 'b'", 0, 1},
      // A text column "=" a constant ignores trailing blanks only.
      {"s = 'abc'", 0, 1},       {"s = 'abc  '", 3, 1},     {"s = 'Abc'", 3, 0},       {"s = 'abc'", 4, 0},
      {"s = 'abc'", 1, 0},       {"'abc' = s", 0, 1},
      // Dates and times.
      {"2024-01-31 = 2024-01-31 00:00:00", 0, 1}, {"2024-01-31 < 2024-01-31 00:00:01", 0, 1},
      {"d = dt", 0, 1},          {"d < dt", 1, 0},          {"d = dt", 2, 0},          {"t > 10:20:29", 0, 1},
      {"t = t", 1, 0},           {"d between 2024-01-01 and 2024-12-31", 0, 1},
      {"dec > 12.4d", 0, 1},     {"dec > 1d", 1, 0},        {"dec between 1d and 2d", 3, 1},
      // IN, BETWEEN, LIKE.
      {"x in (1, 5, 9)", 0, 1},  {"x in (1, 9)", 0, 0},     {"x in (1, 5)", 3, 0},     {"dec in (1d, 12.5d)", 0, 1},
      {"s in ('abc', 'x')", 3, 1}, {"s in ('abc', 'x')", 0, 0}, {"d in (2024-01-31)", 0, 1},
      {"t in (10:20:30)", 0, 1}, {"x between 1 and 2 + 3", 0, 1}, {"x between 1 and 2 + 2", 0, 0},
      // Numbers against decimal lists and bounds.
      {"x in (5d)", 0, 1},       {"x in (4d, 5d)", 0, 1},   {"x in (4d)", 0, 0},       {"x in (5d)", 3, 0},
      {"dec in (1d, x * 2.5)", 0, 1}, {"dec in (1d, x * 2.5)", 3, 0}, {"x between 1d and 10d", 0, 1},
      {"x between 6d and 10d", 0, 0}, {"dec between x and 20d", 0, 1}, {"n between 1d and 2d", 1, 0},
      {"n between 1 and 2", 1, 0}, {"s like 'ab%'", 0, 1},   {"s like 'ab%'", 1, 0},    {"s not like 'ab%'", 2, 1},
      {"s like 'a%' escape ''", 0, 1},
      // Logic, IS tests, MATCH and the row states.
      {"1 = 1 and 2 = 2", 0, 1}, {"1 = 2 or 2 = 2", 0, 1}, {"isnull(n)", 1, 1},       {"isnull(s)", 1, 1},
      {"isnull(d)", 1, 1},       {"isnull(dt)", 0, 0},      {"isnumber('12.5')", 0, 1}, {"isnumber('x')", 0, 0},
      {"isdate('2024-01-31')", 0, 1}, {"isdate('nope')", 0, 0}, {"istime('10:20:30')", 0, 1},
      {"match('abc', '^a.c$')", 0, 1}, {"match('abd', '^a.c$')", 0, 0}, {"match(s, 'a')", 1, 0},
      {"isrownew()", 4, 1},      {"isrownew()", 3, 0},      {"isrownew(5)", 0, 1},     {"isrownew(0)", 4, 0},
      {"isrowmodified()", 3, 1}, {"isrowmodified()", 0, 0}, {"isrownew()", 9, 0},     {"isselected()", 0, 0},
      // Row numbers far outside 32 bits name no row.
      {"isrownew(100000000000000000000)", 0, 0}, {"isrownew(-100000000000000000000)", 0, 0},
      {"isrowmodified(4294967300)", 0, 0},
  };
  for (const B& c : cases) EXPECT_EQ(Answer(c.text, c.row), c.expected) << c.text << " on row " << c.row;

  // A filter whose text ends in " \s" compares texts by code point.
  EXPECT_EQ(Answer("'a' < 'B'"), 1);
  char16_t error[RP_EXPR_ERROR_SIZE];
  t.table.filter = rpExprCompile(env, u"1 = 1 \\s", 34, 0, error);
  if (!t.table.filter) t.table.filter = rpExprNewNode(env, 34, u"1 = 1 \\s");
  EXPECT_EQ(Answer("'a' < 'B'"), 0);
  EXPECT_EQ(Answer("'a' = 'a '"), 1);
  t.table.filter = nullptr;
}

TEST_P(Eval, NeitherAnswersThroughLogic) {
  FunctionLookup lookup;
  Services services;
  env->session = reinterpret_cast<ob_this*>(this);
  // AND with -1 on the left answers -1 and does not evaluate the right.
  EXPECT_EQ(Answer("flag() and flag()"), -1);
  EXPECT_EQ(services.calls, 1);
  EXPECT_EQ(Answer("not flag()"), -1);
  // OR with -1 on the left answers the right operand.
  EXPECT_EQ(Answer("flag() or 1 = 1"), 1);
  EXPECT_EQ(Answer("flag() or 1 = 2"), 0);
  EXPECT_EQ(Answer("1 = 2 and flag()"), 0);
  env->session = nullptr;
}

TEST_P(Eval, Like) {
  RPExprContext f = Frame(0);
  struct P {
    const char16_t* pattern;
    std::u16string code;
  } codes[] = {
      {u"a%", u"a\x04"},
      {u"%b%", u"\x02" u"b\x03\x04"},
      {u"a%b%c", u"a\x02" u"b\x03\x02" u"c\x03"},
      {u"_%", u"\x01\x04"},
      {u"%_", u"\x01\x04"},
      {u"a%%b", u"a\x02" u"b\x03"},
  };
  for (const P& p : codes) {
    char16_t* c = rpLikeCompilePattern(p.pattern, nullptr, &f);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::u16string(c), p.code) << Ascii(p.pattern);
    rpLikeFree(&f, c);
  }
  struct M {
    const char16_t* text;
    const char16_t* pattern;
    const char16_t* escape;
    std::int16_t expected;
  } matches[] = {
      {u"abc", u"a%", nullptr, 1},     {u"abc", u"%c", nullptr, 1},   {u"abc", u"%b%", nullptr, 1},
      {u"abc", u"a_c", nullptr, 1},    {u"abc", u"_%", nullptr, 1},   {u"abc", u"ABC", nullptr, 0},
      {u"abc", u"%_", nullptr, 1},     {u"a", u"%_", nullptr, 1},     {u"", u"%_", nullptr, 0},
      {u"", u"%", nullptr, 1},         {u"", u"", nullptr, 1},        {u"abc", u"a%%", nullptr, 1},
      {u"abc", u"%%c", nullptr, 1},    {u"abcabc", u"%bc", nullptr, 1}, {u"abcab", u"%bc", nullptr, 0},
      {u"abc", u"ab", nullptr, 0},     {u"ab", u"abc", nullptr, 0},   {u"a1b2c", u"a%b%c", nullptr, 1},
      {u"50%", u"50!%", u"!", 1},      {u"50x", u"50!%", u"!", 0},    {u"a_b", u"a!_b", u"!", 1},
      {u"axb", u"a!_b", u"!", 0},
  };
  for (const M& m : matches) {
    char16_t* c = rpLikeCompilePattern(m.pattern, m.escape, &f);
    ASSERT_NE(c, nullptr) << Ascii(m.pattern);
    EXPECT_EQ(rpLikeMatch(m.text, c), m.expected) << Ascii(m.text) << " like " << Ascii(m.pattern);
    rpLikeFree(&f, c);
  }
  // A pattern that ends in the escape character is invalid.
  EXPECT_EQ(rpLikeCompilePattern(u"50!", u"!", &f), nullptr);
  EXPECT_EQ(Answer("'50!' like '50!' escape '!'"), 0);
  EXPECT_EQ(Answer("'50%' like '50!%' escape '!'"), 1);

  // A text column against constant patterns: the same answers whether the
  // rows live in memory or on disk, for a null item, an escape and a
  // pattern longer than any short buffer.
  const std::string longPattern = "s like '" + std::string(200, '%') + "c '";
  struct C {
    std::string text;
    std::int32_t row;
    std::int16_t expected;
  } columns[] = {
      {"s like 'abc_'", 0, 1},     {"s like 'abc_'", 3, 0},   {"s like '%'", 1, 0},
      {"s like 'abc!_' escape '!'", 0, 0}, {"s like 'abc!_' escape '!'", 3, 0}, {"s like '%c' escape ''", 3, 1},
      {"s like 'x!' escape '!'", 0, 0},    {longPattern, 0, 1},   {longPattern, 3, 0},
  };
  for (const C& c : columns) EXPECT_EQ(Answer(c.text, c.row), c.expected) << c.text << " on row " << c.row;
  // Every operand counts as evaluated: the operator, the column, the
  // pattern and the escape.
  std::int32_t evaluated = 0;
  rpEvalSetCounter(&evaluated);
  Answer("s like 'a%' escape '!'");
  rpEvalSetCounter(nullptr);
  EXPECT_EQ(evaluated, 4);
}

TEST_P(Eval, DatesAndTimes) {
  struct W {
    const char* text;
    std::int32_t row;
    bool null;
    SHTime expected;
  } cases[] = {
      {"date(0, 1, 1)", 0, true, {}},
      {"date(2001, 13, 1)", 0, true, {}},
      {"date(2001, 1, 32)", 0, true, {}},
      {"date(32001, 1, 1)", 0, true, {}},
      {"date(2001, 2, 30)", 0, true, {}},
      {"date(2001, 4, 31)", 0, true, {}},
      {"date(2000, 2, 29)", 0, false, Date(2000, 2, 29)},
      {"date(2001.9, 1.5, 1.2)", 0, false, Date(2001, 1, 1)},
      {"relativetime(23:59:30, 29)", 0, false, Time(23, 59, 59)},
      {"relativetime(23:59:30, 30)", 0, true, {}},
      {"relativetime(00:00:10, -11)", 0, true, {}},
      {"relativetime(t, 29)", 3, false, Time(23, 59, 59)},
      {"relativetime(t, 1)", 1, true, {}},
      {"relativedate(2001-01-31, 1)", 0, false, Date(2001, 2, 1)},
      {"relativedate(2000-03-01, -1)", 0, false, Date(2000, 2, 29)},
      {"relativedate(d, -1)", 2, false, Date(2000, 2, 29)},
      {"relativedate(2001-01-31, 2000000000)", 0, true, {}},
      {"relativedate(2001-01-31, -2000000000)", 0, true, {}},
      {"relativedate(2001-01-31, 11000000)", 0, true, {}},
      {"relativedate(2001-01-01, -730120)", 0, false, Date(2, 1, 1)},
      {"relativedate(dt, 1)", 1, false, Stamp(2024, 2, 1, 0, 0, 1)},
      {"datetime(d)", 0, false, Stamp(2024, 1, 31, 0, 0, 0)},
      {"datetime(d, t)", 0, false, Stamp(2024, 1, 31, 10, 20, 30)},
      {"datetime(d, t)", 2, true, {}},
      {"date(dt)", 1, false, Date(2024, 1, 31)},
      {"time(dt)", 1, false, Time(0, 0, 1)},
      {"time('2024-01-31 10:20:30')", 0, false, Time(10, 20, 30)},
      {"date('2024-01-31')", 0, false, Date(2024, 1, 31)},
      {"date('no date')", 0, true, {}},
      {"if(1 = 2, d, 2000-01-01)", 0, false, Date(2000, 1, 1)},
      {"d", 1, true, {}},
      {"case(x when 5 then d else 1999-01-01)", 0, false, Date(2024, 1, 31)},
  };
  for (const W& c : cases) {
    const SHTime got = When(c.text, c.row);
    if (c.null) {
      EXPECT_FALSE(rpHasDate(got) || rpHasTime(got)) << c.text << " on row " << c.row;
      continue;
    }
    ASSERT_EQ(rpHasDate(got), rpHasDate(c.expected)) << c.text;
    ASSERT_EQ(rpHasTime(got), rpHasTime(c.expected)) << c.text;
    if (rpHasDate(got)) {
      EXPECT_EQ(got.year, c.expected.year) << c.text;
      EXPECT_EQ(got.month, c.expected.month) << c.text;
      EXPECT_EQ(got.day, c.expected.day) << c.text;
    }
    if (rpHasTime(got)) {
      EXPECT_EQ(got.hour, c.expected.hour) << c.text;
      EXPECT_EQ(got.minute, c.expected.minute) << c.text;
      EXPECT_EQ(got.second, c.expected.second) << c.text;
      EXPECT_EQ(got.microseconds, 0) << c.text;
    }
  }

  // TODAY and NOW during a print job give the job's start.
  Services services;
  services.printing = true;
  services.printStart = Stamp(2020, 5, 6, 7, 8, 9);
  t.instance.stateFlags |= RP_STATE_PRINTING;
  SHTime today = When("today()");
  EXPECT_EQ(today.year, 120);
  EXPECT_EQ(today.hour, 7);
  SHTime now = When("now()");
  EXPECT_FALSE(rpHasDate(now));
  EXPECT_EQ(now.minute, 8);
  t.instance.stateFlags &= ~RP_STATE_PRINTING;
  today = When("today()");
  EXPECT_NE(today.year, 120);
  EXPECT_TRUE(rpHasTime(today));
}

TEST_P(Eval, CaseBranches) {
  struct C {
    std::int32_t row;
    const char* expected;
  } cases[] = {{0, "a"}, {1, "b"}, {2, "c"}, {3, "c"}};
  for (const C& c : cases)
    EXPECT_EQ(String("case(x when 1 to 5 then 'a' when is > 5 then 'b' else 'c')", c.row), c.expected) << c.row;
  // Texts are matched without trimming; no match and no ELSE is null.
  EXPECT_EQ(String("case(s when 'abc' then 'y' else 'n')", 0), "n");
  EXPECT_EQ(String("case(s when 'abc' then 'y' else 'n')", 3), "y");
  EXPECT_EQ(String("case(x when 100 then 'a')", 0), "<none>");
  EXPECT_EQ(Number("case(x when 100 then 1)", 0), kNull);
  EXPECT_EQ(Decimal("case(x when 5 then dec else 1d)", 0), "12.50");
  // A decimal subject against number tests.
  EXPECT_EQ(String("case(dec when x * 2.5 then 'hit' else 'miss')", 0), "hit");
  EXPECT_EQ(String("case(dec when 1 to x * 3 then 'hit' else 'miss')", 0), "hit");
  EXPECT_EQ(String("case(dec when is > x then 'hit' else 'miss')", 0), "hit");
  EXPECT_EQ(String("case(dec when x, 2 then 'hit' else 'miss')", 3), "hit");
  // A null test value is skipped and the next test of the branch tried.
  EXPECT_EQ(String("case(x when n, 5.5 then 'hit' else 'miss')", 1), "hit");
  EXPECT_EQ(String("case(x when is <> n then 'hit' else 'miss')", 1), "miss");
  // Tests after the first match are not evaluated.
  std::int32_t few = 0;
  std::int32_t many = 0;
  const RPExprNode* shortList = Tree("case(x when 5 then 1)");
  const RPExprNode* longList = Tree("case(x when 5, 6 + 1, 7 * 2 then 1 when 8 then 2)");
  RPExprContext f = Frame(0);
  rpEvalSetCounter(&few);
  EXPECT_EQ(rpCaseMatchBranch(shortList, &f), 0);
  rpEvalSetCounter(&many);
  EXPECT_EQ(rpCaseMatchBranch(longList, &f), 0);
  rpEvalSetCounter(nullptr);
  EXPECT_EQ(few, many);
  EXPECT_EQ(rpCaseMatchBranch(longList, &(f = Frame(3))), 65535);
}

TEST_P(Eval, NumericEvaluationKeepsNoPoolMemory) {
  // Numbers, decimals, dates and numbers of texts: whatever an evaluation
  // takes from the pool it gives back, so many rounds hold no more memory
  // than one.
  const RPExprNode* trees[] = {Tree("n * 2 + l - u / 3"), Tree("if(x > 2, round(n, 1), fact(5))"),
                               Tree("year(d) + daysafter(d, 2025-01-01) + hour(t)"), Tree("dec * 2d + 1"),
                               Tree("len(s) + pos(s, 'b') + long('12')"),
                               Tree("case(x when 5 then 1 when is > 5 then 2 else 3)")};
  const RPExprNode* text = Tree("s = 'abc' and s + 'x' like 'a%'");
  const auto round = [&] {
    for (std::int32_t row = 0; row < 5; ++row) {
      RPExprContext f = Frame(row);
      for (const RPExprNode* tree : trees) rpEvalDouble(tree, &f);
      rpEvalGeneric(text, &f);
    }
  };
  round();
  const std::uint32_t before = kvstg_stat(t.context, nullptr);
  for (int i = 0; i < 2000; ++i) round();
  EXPECT_EQ(kvstg_stat(t.context, nullptr), before);
}

INSTANTIATE_TEST_SUITE_P(Storage, Eval, ::testing::Values(RP_STORAGE_MEMORY, RP_STORAGE_DISK),
                         [](const ::testing::TestParamInfo<std::int16_t>& i) {
                           return i.param == RP_STORAGE_MEMORY ? std::string("Memory") : std::string("Disk");
                         });

}  // namespace
