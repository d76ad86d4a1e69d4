#include "engine/expr/rpexpr.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/definition/rpcompile.h"
#include "engine/definition/rpobject.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpmessage.h"
#include "engine/expr/eval_fixture.h"
#include "platform/ui/msgbox.h"

namespace {

using evaltest::Ascii;
using evaltest::U;

// A record of what the compiler asked of the layers around it.
class TestServices : public RPExprServices {
 public:
  TestServices() : previous_(rpSetExprServices(this)) {}
  ~TestServices() override { rpSetExprServices(previous_); }

  RPAttrValue* ComputeExpression(RPObjectDef* d) override {
    auto it = computes.find(d);
    return it == computes.end() ? nullptr : it->second;
  }
  std::int32_t FindFunction(ob_this*, const char16_t* name, const std::int16_t* types, std::int32_t count,
                            std::int16_t* returns) override {
    calls.push_back(name);
    argumentTypes.assign(types, types + count);
    auto it = functions.find(name);
    if (it == functions.end()) return 1;
    *returns = it->second;
    return 0;
  }
  RPExprAggregateList** AggregateList(RPInstance* r, std::int16_t range) override {
    if (range == RP_RANGE_ALL) return RPExprServices::AggregateList(r, range);
    return &lists[range];
  }

  std::map<RPObjectDef*, RPAttrValue*> computes;
  std::map<std::u16string, std::int16_t> functions;
  std::vector<std::u16string> calls;
  std::vector<std::int16_t> argumentTypes;
  std::map<std::int16_t, RPExprAggregateList*> lists;

 private:
  RPExprServices* previous_;
};

// A report with typed columns, one group level and a retrieval argument.
class Expr : public ::testing::Test {
 protected:
  struct Col {
    const char16_t* name;
    std::uint8_t type;
    std::int32_t length;
  };

  void SetUp() override {
    kvp::usr::clear_message_box_log();
    r = static_cast<RPInstance*>(::operator new(sizeof(RPInstance)));
    *r = RPInstance{};
    r->storage = kvstg_begin(0);
    static const Col kCols[] = {
        {u"a", RP_TYPE_NUMBER, 8}, {u"b", RP_TYPE_LONG, 4},    {u"S", RP_TYPE_CHAR, 11},
        {u"name", RP_TYPE_CHAR, 21}, {u"d", RP_TYPE_DATE, 12},  {u"t", RP_TYPE_TIME, 12},
        {u"dt", RP_TYPE_DATETIME, 12}, {u"x", RP_TYPE_NUMBER, 8}, {u"y", RP_TYPE_REAL, 8},
        {u"dec", RP_TYPE_DECIMAL, 16}, {u"pic", RP_TYPE_BLOB, 4}, {u"1st", RP_TYPE_NUMBER, 8},
    };
    table = RPDataTable{};
    columns.assign(std::size(kCols) + 1, RPColumnInfo{});
    names.clear();
    for (std::size_t i = 0; i < std::size(kCols); ++i) names.emplace_back(kCols[i].name);
    for (std::size_t i = 0; i < std::size(kCols); ++i) {
      columns[i + 1].name = names[i].data();
      columns[i + 1].type = kCols[i].type;
      columns[i + 1].itemLength = kCols[i].length;
    }
    table.columns = columns.data();
    table.columnCount = static_cast<std::uint16_t>(columns.size());
    argumentEntries[0] = RPArgument{argName, nullptr, RP_ARGTYPE_NUMBER, 0};
    argumentEntries[1] = RPArgument{argList, nullptr, RP_ARGTYPE_NUMBER, 1};
    arguments = RPArgumentList{2, argumentEntries};
    table.arguments = &arguments;
    r->dataTable = &table;
    group = static_cast<RPGroupDef*>(::operator new(sizeof(RPGroupDef)));
    std::memset(static_cast<void*>(group), 0, sizeof(RPGroupDef));
    r->groups = group;
    env = rpExprCreateContext(r);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override {
    kvstg_end(r->storage);
    ::operator delete(r);
    ::operator delete(group);
  }

  RPAttrValue* Compile(const std::u16string& text, std::int16_t kind = 175, std::int16_t valueForm = 0) {
    error[0] = u'#';
    return rpExprCompile(env, text.c_str(), kind, valueForm, error);
  }
  std::u16string Message(std::int32_t id) {
    char16_t* m = rpLoadMessage(r->storage, nullptr, id);
    std::u16string s(m ? m : u"");
    if (m) kvstg_fee(r->storage, m);
    return s;
  }

  RPInstance* r = nullptr;
  RPDataTable table{};
  std::vector<RPColumnInfo> columns;
  std::vector<std::u16string> names;
  char16_t argName[5] = u"arg1";
  char16_t argList[5] = u"many";
  RPArgument argumentEntries[2]{};
  RPArgumentList arguments{};
  RPGroupDef* group = nullptr;
  RPExprCompileContext* env = nullptr;
  char16_t error[RP_EXPR_ERROR_SIZE];
  TestServices services;
};

// The shape of a tree: kind(children...), constants and columns as leaves.
std::string Shape(const RPExprNode* n) {
  if (!n) return "-";
  std::string s = std::to_string(n->kind);
  std::vector<const RPExprNode*> children;
  switch (rpExprFamily(n)) {
    case RPNodeFamily::One: case RPNodeFamily::Two: case RPNodeFamily::Three: case RPNodeFamily::Four: {
      const int count = rpExprFamily(n) == RPNodeFamily::One     ? 1
                        : rpExprFamily(n) == RPNodeFamily::Two   ? 2
                        : rpExprFamily(n) == RPNodeFamily::Three ? 3
                                                                 : 4;
      for (int i = 0; i < count; ++i) children.push_back(static_cast<const RPExprOperands*>(n)->operand[i]);
      break;
    }
    case RPNodeFamily::Aggregate:
    case RPNodeFamily::Rank:
      children.push_back(static_cast<const RPExprAggregateNode*>(n)->argument);
      break;
    case RPNodeFamily::Values: {
      const auto* v = static_cast<const RPExprValuesNode*>(n);
      for (int i = 0; i < v->count; ++i) children.push_back(v->items[i]);
      break;
    }
    default:
      return s;
  }
  s += "(";
  for (std::size_t i = 0; i < children.size(); ++i) s += (i ? "," : "") + Shape(children[i]);
  return s + ")";
}

struct Case {
  const char* text;
  std::int16_t expected;
  const char* shape;   // of the tree, or empty when a message is expected
  std::int32_t message;
};

TEST_F(Expr, CompilesOperatorsByPrecedenceAndType) {
  const Case cases[] = {
      // Precedence: left-associative powers, AND and OR bind equally, a
      // leading NOT takes the whole expression, NOT before "=" gives "<>",
      // unary minus binds tightest.
      {"2 ^ 3 ^ 2", 175, "159(159(29,29),29)", 0},
      {"a > 0 or b > 0 and x > 0", 175, "44(45(4(24,29),4(24,29)),4(24,29))", 0},
      {"not a = 1 or b = 2", 175, "46(45(3(24,29),3(24,29)))", 0},
      {"a not = 1", 175, "2(24,29)", 0},
      {"-x ^ 2", 175, "159(47(24),29)", 0},
      {"1 + 2 * 3", 175, "49(29,48(29,29))", 0},
      {"a not in (1, 2)", 175, "46(249(24,250(29,29)))", 0},
      // Arithmetic after the high bound of BETWEEN belongs to the high bound.
      {"x between 1 and 2 + 3", 175, "254(24,29,49(29,29))", 0},
      {"x between 1 and 2 and a = 1", 175, "44(254(24,29,29),3(24,29))", 0},
      // Typing.
      {"1 + 'a'", 175, "94(29,30)", 0},
      {"'a' + 1", 175, "94(30,29)", 0},
      {"(a > 0) + 1", 175, "", 25},
      {"a + 2.5d", 175, "49(24,335)", 0},
      {"dec <= a", 175, "1(285,24)", 0},
      {"2.5d >= dec", 175, "291(335,285)", 0},
      {"dec * 2d", 175, "293(285,335)", 0},
      {"s = 'abc'", 175, "271(25,30)", 0},
      {"'abc' = s", 175, "271(25,30)", 0},
      {"s <> 'abc'", 175, "8(25,30)", 0},
      {"d = dt", 175, "21(26,28)", 0},
      {"t < t", 175, "12(27,27)", 0},
      {"s = 1", 175, "", 109},
      {"(a > 0) = (b > 0)", 175, "", 25},
      {"a in (1, 2.5d)", 175, "249(24,250(29,335))", 0},
      {"a in (1, 'a')", 175, "", 8},
      {"s in ('a', 'b')", 175, "251(25,250(30,30))", 0},
      {"s like 'x%'", 175, "248(25,30,-)", 0},
      {"s like 'x%' and b = 1", 175, "", 23},
      {"(s like 'x%') and b = 1", 175, "44(248(25,30,-),3(24,29))", 0},
      {"a and b", 175, "", 23},
      {"1 +", 175, "", 17},
      {"(1 + 2", 175, "", 18},
      {"1 2", 175, "", 8},
      {"not 1", 175, "", 23},
      {"#0", 175, "", 31},
      {"#13", 175, "", 31},
      {"#11", 175, "", 31},
      {"a[-1", 175, "", 31},
      {"#99999999999999999999", 175, "", 31},
      {"#4294967297", 175, "", 31},
      // A row offset must fit its 16-bit field.
      {"a[65536]", 175, "", 31},
      {"a[-99999999999]", 175, "", 31},
      {"a[32767] + a[-32767]", 175, "49(24,24)", 0},
      {"a.other.more", 175, "", 8},
      {"t.s", 175, "25", 0},
      {"S.original", 175, "25", 0},
      {"name + 'x'", 175, "94(25,30)", 0},
      {"arg1 + 1", 175, "49(239,29)", 0},
      {"many", 175, "240", 0},
      {"2024-01-31", 175, "31", 0},
      {"10:20:30", 175, "32", 0},
      // Function calls.
      {"left(s, 2.5d)", 175, "", 25},
      {"left(s, 'x')", 175, "", 25},
      {"left(s, 2)", 175, "96(25,29)", 0},
      {"left(s 2)", 175, "", 22},
      {"left(s, 2, 3)", 175, "", 13},
      {"abs(dec)", 175, "310(285)", 0},
      {"mod(dec, 2d)", 175, "324(285,335)", 0},
      {"mod(a, 2d)", 175, "115(24,335)", 0},
      {"if(a > 0, 1, 2.5d)", 175, "143(4(24,29),29,335)", 0},
      {"if(a > 0, 1.5d, 2.5d)", 175, "318(4(24,29),335,335)", 0},
      {"if(a > 0, 'x', 1)", 175, "", 12},
      {"if(a > 0, d, dt)", 175, "202(4(24,29),26,28)", 0},
      {"string(d, 'yyyy')", 175, "140(26,30)", 0},
      {"string(a)", 175, "139(24,-)", 0},
      {"isnull(t)", 175, "153(27)", 0},
      {"date('2024-01-31')", 175, "160(30)", 0},
      {"date(2024, 1, 31)", 175, "177(29,29,29)", 0},
      {"date(2024d, 1, 31d)", 175, "", 25},
      {"date(a > 0)", 175, "", 14},
      {"datetime(d)", 175, "179(26,-)", 0},
      {"time(dt)", 175, "178(28)", 0},
      {"hour(a)", 175, "", 27},
      {"isrownew()", 175, "246(-)", 0},
      {"today", 175, "", 11},
      {"today()", 175, "130", 0},
      {"cumcount(x)", 175, "", 14},
      {"previous(x)", 175, "", 14},
      {"rgb(1, 2)", 175, "", 22},
      {"lookupdisplay(s)", 175, "189(25)", 0},
      {"lookupdisplay('s')", 175, "", 14},
      {"nosuch(1)", 175, "", 8},
      // Aggregates.
      {"sum(x for group 1)", 175, "53(24)", 0},
      {"sum(x for group 2 distinct y)", 175, "", 3},
      {"sum(x for 0)", 175, "", 3},
      {"sum(x for group 4294967297)", 175, "", 3},
      {"sum(x for group 99999999999999999999)", 175, "", 3},
      {"sum(x distinct y for all)", 175, "", 8},
      {"sum(x for nothing)", 175, "", 8},
      {"sum(x for all other)", 175, "", 14},
      {"sum(s)", 175, "", 25},
      {"sum(dec)", 175, "300(285)", 0},
      {"max(d)", 175, "85(26)", 0},
      {"count(dec)", 175, "325(285)", 0},
      {"percent(x for crosstab)", 175, "", 36},
      {"percent(x)", 175, "51(24,53(24))", 0},
      {"cumpct(x for page)", 175, "51(59(24),53(24))", 0},
      {"sum(sum(x))", 175, "", 35},
      {"sum(count(dec))", 175, "", 35},
      {"large(sum(x), y, 3)", 175, "209(53(24))", 0},
      {"large(x, sum(y), 3)", 175, "", 35},
      {"large(s, y 3)", 175, "", 22},
      {"crosstabsum(3)", 175, "191", 0},
      {"crosstabsum(3, 4, 'x')", 175, "228", 0},
      {"crosstabsum('x')", 175, "", 14},
      {"crosstabsum(65539)", 175, "", 14},
      {"crosstabsum(3, 65540, 'x')", 175, "", 14},
      {"crosstabsum(32767)", 175, "191", 0},
      // CASE.
      {"case(x when 1, 2 then 'a' when is > 5 then 'b' else 'c')", 175, "259", 0},
      {"case(x when 1 to 5 then 1 else 2.5d)", 175, "258", 0},
      {"case(x when 1 to 'a' then 1)", 175, "", 8},
      {"case(x when 'a' then 1)", 175, "", 14},
      {"case(x when 1 then 'a' else 2)", 175, "", 14},
      {"case(x else 2)", 175, "", 14},
      {"case(x when is ^ 2 then 1)", 175, "", 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RPAttrValue* v = Compile(U(c.text), c.expected);
    if (c.message) {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(Ascii(error), Ascii(Message(c.message)));
      continue;
    }
    ASSERT_NE(v, nullptr) << Ascii(error);
    EXPECT_EQ(error[0], 0);
    EXPECT_EQ(Shape(v->expr), c.shape);
    rpExprFree(r, v);
  }
}

// With two faults in one text the record holds the message of the first;
// a later fault never replaces it.
TEST_F(Expr, TheFirstErrorWins) {
  const struct {
    const char* text;
    std::int32_t message;
  } cases[] = {
      {"left(s, 'x') + (1", 25},
      {"#0 + (1", 31},
      {"sum(sum(x)) + left(s 2)", 35},
      {"a in (1, 'a') or nosuch(1)", 8},
      {"date(a > 0) + 1 +", 14},
      {"(1 + left(s, 2, 3)", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Compile(U(c.text)), nullptr);
    EXPECT_EQ(Ascii(error), Ascii(Message(c.message)));
  }
}

// Texts nested or chained past a thousand levels are refused with a
// message; the deepest trees compiled stay within what every walk of a tree,
// evaluation included, can descend.
TEST_F(Expr, DeepTextsAreRefused) {
  const auto repeat = [](const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  const auto shapes = [&](int n) {
    return std::vector<std::string>{repeat("(", n) + "a" + repeat(")", n),
                                    repeat("abs(", n) + "a" + repeat(")", n),
                                    repeat("not ", n) + "a = 1",
                                    "1" + repeat(" + a", n),
                                    "s" + repeat(" + 'x'", n),
                                    "a = 1" + repeat(" and a = 1", n),
                                    "a in (" + repeat("(", n) + "1" + repeat(")", n) + ")",
                                    "a between 1 and " + repeat("-(", n) + "1" + repeat(")", n),
                                    "case(a when " + repeat("(", n) + "1" + repeat(")", n) + " then 1)",
                                    "sum(" + repeat("(", n) + "a" + repeat(")", n) + ")"};
  };
  for (const std::string& text : shapes(20000)) {
    SCOPED_TRACE(text.substr(0, 40));
    EXPECT_EQ(Compile(U(text)), nullptr);
    EXPECT_EQ(Ascii(error), Ascii(Message(8)));
  }
  RPAttrValue* list = Compile(U(shapes(20000)[3] + ", a"), 182);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(8)));
  // Two hundred levels of each compile, and are evaluated.
  RPExprContext frame{r, &table, -1, RP_BUFFER_PRIMARY};
  for (const std::string& text : shapes(200)) {
    SCOPED_TRACE(text.substr(0, 40));
    RPAttrValue* v = Compile(U(text));
    ASSERT_NE(v, nullptr) << Ascii(error);
    switch (rpExprResultType(v->expr)) {
      case RP_RESULT_NUMBER: EXPECT_EQ(rpEvalDouble(v->expr, &frame), RP_NULL_NUMBER); break;
      case RP_RESULT_BOOLEAN: EXPECT_EQ(rpEvalGeneric(v->expr, &frame), 0); break;
      default: EXPECT_EQ(rpEvalString(v->expr, &frame), nullptr); break;
    }
    rpExprFree(r, v);
  }
  ASSERT_NE(Compile(U(repeat("(", 999) + "1" + repeat(")", 999))), nullptr) << Ascii(error);
}

// Lists count their entries in 16 bits: a longer one is refused with a
// message, where it used to keep only its count's remainder, so that a value
// at the end of a long IN list was not found.
TEST_F(Expr, ListsBeyondTheirCountAreRefused) {
  const auto repeat = [](const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  RPExprContext frame{r, &table, -1, RP_BUFFER_PRIMARY};
  const struct {
    std::string text;
    std::int16_t kind;
    std::int32_t message;  // 0: compiles
  } cases[] = {
      {"1 in (" + repeat("2, ", 65534) + "1)", 175, 0},
      {"1 in (" + repeat("2, ", 65535) + "1)", 175, 8},
      {"case(a when " + repeat("2, ", 65534) + "1 then 1)", 175, 0},
      {"case(a when " + repeat("2, ", 65535) + "1 then 1)", 175, 8},
      {"case(a" + repeat(" when 2 then 1", 65535) + ")", 175, 0},
      {"case(a" + repeat(" when 2 then 1", 65536) + ")", 175, 14},
      {"count(a for all distinct " + repeat("a, ", 65535) + "a)", 175, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 30) + " of " + std::to_string(c.text.size()));
    RPAttrValue* v = Compile(U(c.text), c.kind);
    if (c.message) {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(Ascii(error), Ascii(Message(c.message)));
      continue;
    }
    ASSERT_NE(v, nullptr) << Ascii(error);
    if (rpExprResultType(v->expr) == RP_RESULT_BOOLEAN) { EXPECT_EQ(rpEvalGeneric(v->expr, &frame), 1); }
    rpExprFree(r, v);
  }
}

// A second context replaces the first; a report without columns has a
// context without entries, where no column resolves.
TEST_F(Expr, ContextsReplaceEachOtherAndMayHaveNoColumns) {
  ASSERT_NE(Compile(u"a + 1"), nullptr);
  env = rpExprCreateContext(r);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(r->exprContext, env);
  ASSERT_NE(Compile(u"name + 'x'"), nullptr) << Ascii(error);

  table.columnCount = 1;
  env = rpExprCreateContext(r);
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->columnCount, 1);
  EXPECT_TRUE(!env->columnHash || shhash_get_first(env->columnHash) == nullptr);
  EXPECT_EQ(Compile(u"#1"), nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(31)));
  EXPECT_EQ(Compile(u"a + 1"), nullptr);
  EXPECT_NE(Compile(u"1 + 2"), nullptr);
}

TEST_F(Expr, AttributeKindsAndResultTypes) {
  struct K {
    const char* text;
    std::int16_t expected;
    std::int16_t kind;     // of the attribute value; 0 for an error
    std::int16_t type;     // of the tree
    std::uint8_t dataType; // of the context afterwards
    std::int32_t message;
  } cases[] = {
      {"s", 37, 37, 0, 1, 0},        {"s", 38, 38, 0, 1, 0},          {"s", 43, 43, 0, 1, 0},
      {"s", 175, 37, 0, 1, 0},       {"s", 35, 0, 0, 0, 26},          {"a", 36, 36, 1, 2, 0},
      {"a", 175, 35, 1, 2, 0},       {"a", 37, 0, 0, 0, 25},          {"a > 1", 34, 34, 3, 1, 0},
      {"a > 1", 37, 0, 0, 0, 23},    {"t", 40, 40, 5, 5, 0},          {"t", 41, 0, 0, 0, 27},
      {"d", 41, 41, 6, 3, 0},        {"dt", 40, 0, 0, 0, 24},         {"bitmap('x')", 42, 42, 7, 1, 0},
      {"bitmap('x')", 37, 0, 0, 0, 29}, {"dec", 35, 299, 9, 10, 0},   {"dec", 36, 299, 9, 10, 0},
      {"dec", 37, 0, 0, 0, 25},      {"if(a > 0, bitmap('x'), bitmap('y'))", 175, 0, 0, 0, 29},
      {"count(name)", 175, 35, 1, 2, 0},
  };
  for (const K& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " as " + std::to_string(c.expected));
    RPAttrValue* v = Compile(U(c.text), c.expected);
    if (c.message) {
      EXPECT_EQ(v, nullptr);
      EXPECT_EQ(Ascii(error), Ascii(Message(c.message)));
      continue;
    }
    ASSERT_NE(v, nullptr) << Ascii(error);
    EXPECT_EQ(v->kind, c.kind);
    EXPECT_EQ(rpExprResultType(v->expr), c.type);
    EXPECT_EQ(env->dataType, c.dataType);
    EXPECT_EQ(Ascii(v->text), c.text);
    EXPECT_EQ(v->needsEval, (c.kind >= 35 && c.kind <= 41) || c.kind == 43 || c.kind == 299 ? 1 : 0);
  }
  // COUNT of a string column is a number with the whole report as range.
  RPAttrValue* count = Compile(u"count(name)");
  ASSERT_NE(count, nullptr);
  const auto* aggregate = static_cast<const RPExprAggregateNode*>(count->expr);
  EXPECT_EQ(aggregate->kind, 56);
  EXPECT_EQ(aggregate->range, RP_RANGE_ALL);
  EXPECT_EQ(aggregate->distinct, nullptr);
  RPAttrValue* distinct = Compile(u"count(name distinct)");
  ASSERT_NE(distinct, nullptr);
  ASSERT_NE(static_cast<const RPExprAggregateNode*>(distinct->expr)->distinct, nullptr);
  EXPECT_EQ(static_cast<const RPExprAggregateNode*>(distinct->expr)->distinct->count, 0);
  RPAttrValue* two = Compile(u"sum(x for group 1 distinct y, s)");
  ASSERT_NE(two, nullptr) << Ascii(error);
  const auto* d = static_cast<const RPExprAggregateNode*>(two->expr);
  EXPECT_EQ(d->range, 0);
  ASSERT_EQ(d->distinct->count, 2);
  EXPECT_EQ(d->distinct->entries[1].type, RP_RESULT_STRING);
  RPAttrValue* pct = Compile(u"cumpct(x for page)");
  ASSERT_NE(pct, nullptr);
  const auto* div = static_cast<const RPExprOperands*>(pct->expr);
  EXPECT_EQ(static_cast<const RPExprAggregateNode*>(div->operand[0])->range, RP_RANGE_PAGE);
  EXPECT_EQ(static_cast<const RPExprAggregateNode*>(div->operand[1])->range, RP_RANGE_PAGE);
  // A null text compiles to nothing with an empty record, and so does an
  // empty one.
  EXPECT_EQ(rpExprCompile(env, nullptr, 175, 0, error), nullptr);
  EXPECT_EQ(error[0], 0);
  EXPECT_EQ(Compile(u""), nullptr);
  EXPECT_EQ(error[0], 0);
}

TEST_F(Expr, ColumnReferencesAndNodes) {
  RPAttrValue* v = Compile(u"#3.original[-1]");
  ASSERT_NE(v, nullptr) << Ascii(error);
  const auto* c = static_cast<const RPExprColumnNode*>(v->expr);
  EXPECT_EQ(c->kind, RP_NODE_STRING_COLUMN);
  EXPECT_EQ(c->column, 3);
  EXPECT_EQ(c->original, 1);
  EXPECT_EQ(c->offset, -1);
  EXPECT_EQ(env->columns[2].referenced, 1);
  EXPECT_EQ(env->columns[0].referenced, 0);
  // The names of the data table became lower case; the hash finds them.
  EXPECT_EQ(Ascii(columns[3].name), "s");
  RPAttrValue* next = Compile(u"x[2]+1");
  ASSERT_NE(next, nullptr) << Ascii(error);
  EXPECT_EQ(Shape(next->expr), "49(24,29)");
  EXPECT_EQ(static_cast<const RPExprColumnNode*>(static_cast<const RPExprOperands*>(next->expr)->operand[0])->offset,
            2);

  // Column references for the sort and group parsers.
  struct R {
    std::int16_t column;
    std::int16_t valueKind;
    std::int16_t nodeKind;
    const char* text;
  } refs[] = {{1, 35, 24, "a"}, {3, 37, 25, "s"}, {5, 41, 26, "d"}, {6, 41, 27, "t"},
              {7, 41, 28, "dt"}, {10, 299, 285, "dec"}, {12, 35, 24, "#12"}};
  for (const R& ref : refs) {
    RPAttrValue* a = rpExprColumnRef(env, ref.column);
    ASSERT_NE(a, nullptr) << ref.column;
    EXPECT_EQ(a->kind, ref.valueKind);
    EXPECT_EQ(a->expr->kind, ref.nodeKind);
    EXPECT_EQ(Ascii(a->text), ref.text);
  }
  EXPECT_EQ(rpExprColumnRef(env, 11), nullptr);  // a blob
  EXPECT_EQ(rpExprColumnRef(env, 13), nullptr);

  // Record sizes of the binary form.
  RPAttrValue* sized = Compile(u"case(x when 1, 2 then 'a' when is > 5 then 'b' else 'c')");
  ASSERT_NE(sized, nullptr);
  const auto* cs = static_cast<const RPExprCaseNode*>(sized->expr);
  const auto* branches = cs->branches;  // count of them, past the declared one
  EXPECT_EQ(cs->count, 2);
  EXPECT_EQ(cs->subjectType, RP_RESULT_NUMBER);
  EXPECT_EQ(rpExprNodeSize(sized->expr), 32u);
  EXPECT_EQ(rpExprNodeSize(branches[0].when), 16u);
  EXPECT_EQ(rpExprResultType(branches[1].when), RP_RESULT_NUMBER);
  EXPECT_EQ(branches[1].when->kind, RP_NODE_VALUES);
  EXPECT_EQ(static_cast<const RPExprValuesNode*>(branches[1].when)->items[0]->kind, 265);
  EXPECT_EQ(rpExprNodeSize(rpAsNode(sized)), 24u);
  EXPECT_EQ(rpExprNodeSize(c), 10u);
  RPAttrValue* yes = Compile(u"a > 1", 34);
  EXPECT_EQ(rpExprNodeSize(rpAsNode(yes)), 20u);
  EXPECT_EQ(rpExprNodeSize(yes->expr), 12u);
  EXPECT_EQ(rpExprResultType(nullptr), RP_RESULT_UNKNOWN);
}

TEST_F(Expr, ValueForm) {
  RPAttrValue* v = Compile(u"12\tif(a > 0, 1, 2)", 36, 1);
  ASSERT_NE(v, nullptr) << Ascii(error);
  EXPECT_EQ(v->kind, 36);
  EXPECT_EQ(v->constant.integer, 12);
  ASSERT_NE(v->expr, nullptr);
  EXPECT_EQ(v->expr->kind, 143);
  EXPECT_EQ(Ascii(v->text), "12\tif(a > 0, 1, 2)");
  RPAttrValue* plain = Compile(u"12", 36, 1);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->constant.integer, 12);
  EXPECT_EQ(plain->expr, nullptr);
  EXPECT_EQ(env->width, 0);
  EXPECT_EQ(Compile(u"twelve", 36, 1), nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(25)));

  RPAttrValue* yes = Compile(u"YES", 34, 1);
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->constant.yesNo, 1);
  RPAttrValue* on = Compile(u"on", 34, 1);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->constant.yesNo, 0);
  RPAttrValue* number = Compile(u"2.5\tx", 35, 1);
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->constant.number, 2.5);
  RPAttrValue* text = Compile(u"hand!\tif(a > 0, 'arrow!', 'hand!')", 43, 1);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Ascii(text->constant.text), "hand!");
  RPAttrValue* dec = Compile(u"5\tdec", 299, 1);
  ASSERT_NE(dec, nullptr) << Ascii(error);
  EXPECT_TRUE(dec->constant.decimal.flags & SHDEC_OVERFLOW);
  RPAttrValue* date = Compile(u"2024-01-31", 41, 1);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->constant.time.year, 124);
  EXPECT_EQ(date->constant.time.month, 0);
  EXPECT_EQ(date->constant.time.day, 31);
  // Without the value form the whole text is the expression.
  EXPECT_EQ(Compile(u"12\tx", 36, 0), nullptr);
  EXPECT_FALSE(error[0] == 0);
}

TEST_F(Expr, NamesArgumentsAndUserFunctions) {
  // A computed field of the report by name.
  r->nameTable = shhash_new(17, [](void* e) -> void* { return static_cast<RPObjectDef*>(e)->name; }, 1, 0,
                            r->storage, nullptr);
  env->names = r->nameTable;
  char16_t totalName[] = u"total";
  RPObjectDef total{};
  total.kind = RP_GOB_COMPUTE;
  total.name = totalName;
  shhash_insert(r->nameTable, &total);
  RPAttrValue* computed = Compile(u"s + 'x'");
  ASSERT_NE(computed, nullptr);
  services.computes[&total] = computed;
  RPAttrValue* v = Compile(u"Total.value + 'y'");
  ASSERT_NE(v, nullptr) << Ascii(error);
  EXPECT_EQ(Shape(v->expr), "94(205,30)");
  EXPECT_EQ(Ascii(static_cast<const RPExprNameNode*>(static_cast<RPExprOperands*>(v->expr)->operand[0])->name),
            "total");
  computed->flags |= RP_ATTR_DEFAULT;  // not stated: not a name
  EXPECT_EQ(Compile(u"total"), nullptr);

  // User functions need a session.
  EXPECT_EQ(Compile(u"twice(a)"), nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(8)));
  EXPECT_TRUE(services.calls.empty());
  env->session = reinterpret_cast<ob_this*>(&total);
  services.functions[u"twice"] = 4;
  services.functions[u"label"] = 18;
  v = Compile(u"Twice(a, s, d, dt, t, a > 1, dec)");
  ASSERT_NE(v, nullptr) << Ascii(error);
  EXPECT_EQ(v->expr->kind, RP_NODE_USER_NUMBER);
  EXPECT_EQ(Ascii(services.calls.back()), "twice");
  EXPECT_EQ(services.argumentTypes, (std::vector<std::int16_t>{4, 6, 12, 14, 13, 7, 5}));
  v = Compile(u"label()");
  ASSERT_NE(v, nullptr) << Ascii(error);
  EXPECT_EQ(v->expr->kind, RP_NODE_USER_STRING);
  EXPECT_EQ(static_cast<const RPExprCallNode*>(v->expr)->count, 0);
  EXPECT_EQ(Compile(u"missing(1)"), nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(144)));
  EXPECT_EQ(Compile(u"twice(1"), nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(13)));
  shhash_delete(r->nameTable);
  r->nameTable = nullptr;
  env->names = nullptr;
  env->session = nullptr;
}

TEST_F(Expr, DisplayWidths) {
  struct W {
    const char* text;
    std::int32_t width;
  } cases[] = {
      {"s + 'abc'", 14},       {"fill('x', 32700)", 32000}, {"fill('ab', 3d)", 6}, {"fill('ab', a)", 255},
      {"a", 8},                {"a > 1", 6},                {"d", 12},            {"dec", 16},
      {"date('2024-01-31')", 255}, {"left(name, 4)", 4},    {"upper(name)", 21},  {"dayname(d)", 10},
      {"if(a > 0, s, name)", 21},  {"replace(s, 1, 2, 'xyz')", 14}, {"space(7)", 7}, {"max(s)", 11},
      {"dec + dec", 255},
      // Counts far past a text's limit stay at it, multiplied or summed.
      {"fill(s, 5888888888888888888)", 32000}, {"fill(s, 588888888888888888) + fill(s, 588888888888888888)", 32000},
  };
  for (const W& c : cases) {
    RPAttrValue* v = Compile(U(c.text));
    ASSERT_NE(v, nullptr) << c.text << " " << Ascii(error);
    std::uint8_t type = 0;
    std::int32_t width = 0;
    rpExprLastResult(env, &type, &width);
    EXPECT_EQ(width, c.width) << c.text;
    EXPECT_EQ(rpExprWidth(r, v->expr), c.width) << c.text;
  }
}

TEST_F(Expr, ListsAndSortSpecifications) {
  RPAttrValue* list = Compile(u"a, s,dec", 182);
  ASSERT_NE(list, nullptr) << Ascii(error);
  auto* l = static_cast<RPExprListValue*>(list);
  ASSERT_EQ(l->count, 3);
  EXPECT_EQ(l->items[0]->kind, 35);
  EXPECT_EQ(l->items[0]->constant.number, DBL_MAX);
  EXPECT_EQ(l->items[1]->kind, 37);
  EXPECT_EQ(l->items[2]->kind, 299);
  EXPECT_TRUE(l->items[2]->constant.decimal.flags & SHDEC_OVERFLOW);
  EXPECT_EQ(Ascii(l->items[0]->text), "a");
  EXPECT_EQ(Ascii(l->items[1]->text), " s");
  EXPECT_EQ(Ascii(l->items[2]->text), ",dec");
  EXPECT_EQ(rpExprResultType(rpAsNode(list)), RP_RESULT_NUMBER);
  EXPECT_EQ(env->dataType, 2);
  EXPECT_EQ(Compile(u"bitmap('x')", 182), nullptr);
  EXPECT_EQ(Ascii(error), Ascii(Message(29)));
  EXPECT_EQ(Compile(u"", 182), nullptr);
  rpExprFree(r, list);

  env->text = u"a asc, b d";
  RPExprSortSpec* spec = rpExprParseSortSpec(env, 0);
  ASSERT_NE(spec, nullptr);
  ASSERT_EQ(spec->count, 2);
  EXPECT_EQ(spec->entries[0].order, 0);
  EXPECT_EQ(spec->entries[1].order, 1);
  EXPECT_EQ(Ascii(spec->entries[0].value->text), "a");
  EXPECT_EQ(Ascii(spec->entries[1].value->text), "b");
  EXPECT_EQ(spec->entries[0].value->constant.number, 0.0);
  rpExprFreeSortSpec(r, spec);

  env->text = u"s ds, dec descending, x s";
  spec = rpExprParseSortSpec(env, 0);
  ASSERT_NE(spec, nullptr);
  ASSERT_EQ(spec->count, 3);
  EXPECT_EQ(spec->entries[0].order, 3);
  EXPECT_EQ(spec->entries[1].order, 1);
  EXPECT_EQ(spec->entries[2].order, 2);
  EXPECT_EQ(spec->entries[1].value->kind, 299);
  rpExprFreeSortSpec(r, spec);

  env->text = u"a asc, )";
  EXPECT_EQ(rpExprParseSortSpec(env, 0), nullptr);
  spec = rpExprParseSortSpec(env, 1);
  ASSERT_NE(spec, nullptr);
  EXPECT_EQ(spec->count, 1);
  rpExprFreeSortSpec(r, spec);
  env->text = nullptr;
}

// A sort key's text is its expression as written: a word after an
// expression that is no order word begins the next key (it is not cut off
// where the tokenizer looked ahead), and neither the order word nor the
// blanks around the key belong to it.
TEST_F(Expr, SortKeysAreCutWhereTheirTokensStand) {
  struct Key {
    const char* text;
    std::uint8_t order;
  };
  struct SortCase {
    const char16_t* text;
    std::vector<Key> keys;
  } cases[] = {
      {u"a x-5", {{"a", 0}, {"x-5", 0}}},
      {u"a asc x desc", {{"a", 0}, {"x", 1}}},
      {u"a asc, x d", {{"a", 0}, {"x", 1}}},
      {u"x-5 d,  a", {{"x-5", 1}, {"a", 0}}},
      {u"a  ,\tx", {{"a", 0}, {"x", 0}}},
      {u"x + a", {{"x + a", 0}}},
      {u"x - A", {{"x - A", 0}}},
      {u"x - a d", {{"x - a", 1}}},
      {u"len(S) ds, name s", {{"len(S)", 3}, {"name", 2}}},
      {u"a[-1], x", {{"a[-1]", 0}, {"x", 0}}},
      {u"a[-1] x", {{"a[-1]", 0}, {"x", 0}}},
      {u"'q' + S descending name", {{"'q' + S", 1}, {"name", 0}}},
      // A column's name in another letter case is the column's name.
      {u"X d, NAME, x + X", {{"x", 1}, {"name", 0}, {"x + X", 0}}},
  };
  for (const SortCase& k : cases) {
    SCOPED_TRACE(Ascii(k.text));
    env->text = k.text;
    RPExprSortSpec* spec = rpExprParseSortSpec(env, 0);
    ASSERT_NE(spec, nullptr);
    ASSERT_EQ(spec->count, k.keys.size());
    for (std::size_t i = 0; i < k.keys.size(); ++i) {
      EXPECT_EQ(Ascii(spec->entries[i].value->text), k.keys[i].text) << i;
      EXPECT_EQ(spec->entries[i].order, k.keys[i].order) << i;
    }
    rpExprFreeSortSpec(r, spec);
  }
  env->text = nullptr;
}

TEST_F(Expr, NewNodesByKind) {
  RPAttrValue* yes = rpExprNewNode(env, 34, u"visible");
  ASSERT_NE(yes, nullptr);
  EXPECT_EQ(yes->current.yesNo, 1);
  EXPECT_EQ(yes->constant.yesNo, 1);
  EXPECT_EQ(yes->needsEval, 1);
  EXPECT_EQ(Ascii(yes->text), "visible");
  EXPECT_EQ(env->dataType, 1);
  EXPECT_EQ(env->width, 10);
  RPAttrValue* any = rpExprNewNode(env, 175, u"x");
  EXPECT_EQ(any->kind, RP_KIND_ANY);
  EXPECT_EQ(any->needsEval, 0);
  EXPECT_EQ(env->dataType, 2);
  RPAttrValue* dec = rpExprNewNode(env, 299, nullptr);
  EXPECT_EQ(dec->constant.decimal.scale, 2);
  EXPECT_EQ(env->dataType, 10);
  EXPECT_EQ(env->width, 8);
  rpExprFree(r, yes);
  rpExprFree(r, any);
  rpExprFree(r, dec);
}

TEST_F(Expr, RegistrationShareCopyAndFree) {
  // One aggregate for two equal calls; both references give its index.
  RPAttrValue* v = Compile(u"sum(x) + sum(x)");
  ASSERT_NE(v, nullptr);
  rpExprRebind(r, &v->expr);
  auto* list = static_cast<RPExprAggregateList*>(table.aggregates);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(Shape(v->expr), "49(91,91)");
  const auto* sum = static_cast<const RPExprOperands*>(v->expr);
  EXPECT_EQ(static_cast<const RPExprAggRefNode*>(sum->operand[0])->index, 0);
  EXPECT_EQ(static_cast<const RPExprAggRefNode*>(sum->operand[1])->index, 0);

  // A copy of a tree holding a reference has none there.
  RPExprNode* copy = rpExprCopy(r, v->expr, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Shape(copy), "49(-,-)");

  // Once a cumulative sum is in the list, later aggregates are appended.
  RPAttrValue* cum = Compile(u"cumsum(x) + sum(x) + sum(x)");
  rpExprRebind(r, &cum->expr);
  EXPECT_EQ(list->count, 4);
  EXPECT_EQ(list->cumulative, 1);
  EXPECT_EQ(Shape(cum->expr), "49(49(170,91),91)");

  // A root aggregate is replaced in its place.
  RPAttrValue* root = Compile(u"avg(dec for page)");
  RPExprNode* before = root->expr;
  rpExprRebind(r, &root->expr);
  EXPECT_NE(root->expr, before);
  EXPECT_EQ(root->expr->kind, RP_NODE_DECIMAL_AGGREF);
  EXPECT_EQ(static_cast<const RPExprAggRefNode*>(root->expr)->range, RP_RANGE_PAGE);
  ASSERT_EQ(services.lists[RP_RANGE_PAGE]->count, 1);

  // LARGE and the object range never share.
  RPAttrValue* large = Compile(u"large(x, y, 3) + large(x, y, 3) + sum(x for object) + sum(x for object)");
  rpExprRebind(r, &large->expr);
  EXPECT_EQ(services.lists[RP_RANGE_ALL] ? 0 : list->count, 6);
  EXPECT_EQ(services.lists[RP_RANGE_OBJECT]->count, 2);

  // PERCENT shares its argument: registration against an equal SUM and the
  // free of the tree each release it once.
  RPAttrValue* group1 = Compile(u"sum(x for group 1)");
  rpExprRebind(r, &group1->expr);
  RPAttrValue* pct = Compile(u"percent(x for group 1)");
  rpExprRebind(r, &pct->expr);
  EXPECT_EQ(services.lists[0]->count, 1);
  EXPECT_EQ(Shape(pct->expr), "51(24,91)");
  rpExprFree(r, pct);
  RPAttrValue* unbound = Compile(u"percent(x) + cumpct(y)");
  rpExprFree(r, unbound);

  // Marks of the report-level list with the recompute flag.
  r->displayFlags |= RP_DISPLAY_AGGREGATES_RECOMPUTE;
  table.aggregates = nullptr;
  RPAttrValue* marked = Compile(u"min(x)");
  rpExprRebind(r, &marked->expr);
  list = static_cast<RPExprAggregateList*>(table.aggregates);
  EXPECT_EQ(list->nodes[0]->flags & RP_AGGR_RECOMPUTE, RP_AGGR_RECOMPUTE);
  list->nodes[0]->flags = RP_AGGR_COMPUTED;
  RPAttrValue* again = Compile(u"min(x)");
  rpExprRebind(r, &again->expr);
  EXPECT_EQ(list->count, 1);
  EXPECT_EQ(list->nodes[0]->flags, RP_AGGR_COMPUTED | RP_AGGR_RECOMPUTE);
  r->displayFlags = 0;
  RPAttrValue* third = Compile(u"min(x)");
  rpExprRebind(r, &third->expr);
  EXPECT_EQ(list->nodes[0]->flags, 0);
}

TEST_F(Expr, EqualityStampCollectAndClone) {
  struct E {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"'a'", "'a'", true},          {"'a'", "'A'", false},          {"a in (1, 2)", "a in (1, 2)", true},
      {"a in (1, 2)", "a in (2, 1)", false}, {"sum(x distinct y)", "sum(x distinct y)", true},
      {"sum(x distinct y)", "sum(x)", false}, {"sum(x for page)", "sum(x)", false}, {"#1[-1]", "a[-1]", true},
      {"a.original", "a", false},    {"today()", "today()", true},   {"2024-01-31", "2024-01-31", true},
      {"1.5d", "1.50d", true},       {"case(x when 1 then 2)", "case(x when 1 then 3)", false},
  };
  for (const E& c : cases) {
    RPAttrValue* a = Compile(U(c.a));
    RPAttrValue* b = Compile(U(c.b));
    ASSERT_TRUE(a && b) << c.a << " / " << c.b;
    EXPECT_EQ(rpExprEqual(a->expr, b->expr), c.equal ? 1 : 0) << c.a << " / " << c.b;
    EXPECT_EQ(rpExprEqual(rpAsNode(a), rpAsNode(b)), c.equal ? 1 : 0);
  }
  EXPECT_EQ(rpExprEqual(nullptr, nullptr), 1);

  RPAttrValue* v = Compile(u"a + b[1] + getrow() + crosstabsum(2) + len(s)");
  rpExprStamp(r, v->expr, 7);
  RPExprCollector collector{r->storage, nullptr, shlist_new(r->storage, nullptr)};
  rpExprCollectColumns(&collector, rpAsNode(v));
  ASSERT_EQ(collector.list->count, 3);
  for (void* e = shlist_get_first(collector.list); e; e = shlist_get_next(collector.list))
    EXPECT_EQ(static_cast<RPExprColumnNode*>(e)->offset, 7);
  RPExprCollector xtab{r->storage, nullptr, shlist_new(r->storage, nullptr)};
  rpExprCollectCrosstabFunctions(&xtab, v->expr);
  ASSERT_EQ(xtab.list->count, 1);
  EXPECT_EQ(static_cast<RPExprXtab1Node*>(shlist_get_first(xtab.list))->slot, 7);

  RPExprNode* clone = rpExprClone(r, v->expr);
  EXPECT_EQ(rpExprEqual(clone, v->expr), 1);
  RPExprNode* copy = rpExprCopy(r, v->expr, nullptr);
  EXPECT_EQ(rpExprEqual(copy, v->expr), 1);
  rpExprFreeNode(r, copy);
  RPAttrValue* text = Compile(u"s + 'abc'");
  RPExprNode* deep = rpExprCopy(r, rpAsNode(text), nullptr);
  ASSERT_NE(deep, nullptr);
  EXPECT_NE(rpAsAttr(deep)->text, text->text);
  rpExprFree(r, rpAsAttr(deep));
  EXPECT_EQ(Ascii(text->text), "s + 'abc'");
  rpExprFree(r, text);
}

TEST_F(Expr, CompileReportShowsOneBoxUnlessSuppressed) {
  RPAttrValue* ok = rpExprCompileReport(r, u"a + 1", 35, 0);
  EXPECT_NE(ok, nullptr);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(rpExprCompileReport(r, u"a +", 35, 0), nullptr);
  auto log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(Ascii(log[0].text), Ascii(Message(17)));
  EXPECT_EQ(Ascii(log[0].caption), "Rowpane");
  EXPECT_EQ(log[0].flags, 0x2030u);
  char16_t title[] = u"Orders";
  r->messageTitle = title;
  rpExprCompileReport(r, u"s * 2", 35, 0);
  log = kvp::usr::message_box_log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(Ascii(log[1].caption), "Orders");
  // Soft suppression yields to force; hard suppression does not.
  r->optionFlags = RP_OPTION_NESTED_MESSAGES;
  rpExprCompileReport(r, u"s * 2", 35, 0);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 2u);
  rpExprCompileReport(r, u"s * 2", 35, 1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 3u);
  r->optionFlags = RP_OPTION_MESSAGES_SUPPRESSED;
  rpExprCompileReport(r, u"s * 2", 35, 1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 3u);
  r->messageTitle = nullptr;
  // The value form applies to integer attributes.
  RPAttrValue* x = rpExprCompileReport(r, u"5\ta", 36, 0);
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->constant.integer, 5);
}

TEST(ExprMessages, CompilerTextsAreInTheTable) {
  kvstg_context* storage = kvstg_begin(0);
  char16_t* text = rpLoadMessage(storage, nullptr, 35);
  EXPECT_EQ(Ascii(text), "Aggregate functions cannot be nested with an aggregate function.");
  kvstg_fee(storage, text);
  kvstg_end(storage);
}

// The definition compiler on the real engine: computed columns, validation
// rules, filters and report attributes compile through it.
TEST(ExprDefinitions, ReportsCompileOnTheRealEngine) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8];
  const std::u16string text =
      u"release 12;\n"
      u"table(column=(type=long dbname=\"a\" name=a validation=\"a > 0\" validationmsg=\"'a must be positive'\")"
      u" column=(type=char(10) dbname=\"s\" name=s)"
      u" column=(compute=\"a * 2\" name=twice)"
      u" filter=\"a > 1 and s like 'x%'\")";
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  RPDataTable* t = r->dataTable;
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->columns[1].validation, nullptr);
  EXPECT_EQ(t->columns[1].validation->kind, 34);
  ASSERT_NE(t->columns[1].validation->expr, nullptr);
  EXPECT_EQ(t->columns[1].validation->expr->kind, 4);
  ASSERT_NE(t->columns[1].validationMsg, nullptr);
  EXPECT_EQ(t->columns[1].validationMsg->expr->kind, RP_NODE_STRING);
  ASSERT_NE(r->exprContext, nullptr);
  delete r->report;
  rpDestroyTableBuffers(r);
  kvstg_end(r->storage);

  // A message text that does not compile fails the definition with the
  // compiler's message.
  RPInstance* bad =
      rpCompile(u"release 12;\ntable(column=(type=long dbname=\"a\" name=a validationmsg=\"'a' +\"))", error, nullptr, 0);
  if (bad) {
    delete bad->report;
    rpDestroyTableBuffers(bad);
    kvstg_end(bad->storage);
  }
  EXPECT_EQ(bad, nullptr);
  EXPECT_NE(Ascii(error).find("Expression is not valid."), std::string::npos) << Ascii(error);
}

}  // namespace
