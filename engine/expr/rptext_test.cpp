/*
 * Checks the expression engine's text, profile, formatting, script call, attribute and report
 * functions by compiling short expressions and evaluating them over a small table. The Text
 * fixture builds the table and a compile context, and its helpers turn an expression text into a
 * tree and then into a plain value to compare. FakeMachine and UserFunctions stand in for the
 * services around the engine: each installs itself when constructed and puts the previous one back
 * when destroyed. The lookup answers while an expression is compiled, and the machine answers
 * while it is evaluated. Tests that lend local objects to the context or the instance take them
 * back before they end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/format/shformat.h"
#include "base/locale/test_settings.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/table/rpitemtext.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/definition/util/rpunits.h"
#include "engine/expr/eval_fixture.h"
#include "engine/expr/rpattr.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"
#include "engine/expr/rpxslfomarks.h"
#include "platform/file/testing/scratch_folder.h"

namespace {

using evaltest::Ascii;
using evaltest::kNull;
using evaltest::Stamp;
using evaltest::U;


// A virtual machine that records what it is asked and answers from the
// test's settings.
class FakeMachine : public RPEvalServices {
 public:
  // Installing returns the services in force before, which the destructor restores. Fakes that
  // overlap must therefore be destroyed in the reverse order of their construction.
  FakeMachine() : previous_(rpSetEvalServices(this)) {}
  ~FakeMachine() override { rpSetEvalServices(previous_); }

  // Hands out the address of info as the call's handle. The later steps compare against that
  // address, so a handle that was mixed up or lost on the way fails the test.
  void* FuncSearch(ob_this*, const char16_t* name, const std::int16_t* types, std::int32_t count, std::int16_t*,
                   std::int32_t* status) override {
    searched.push_back(name);
    argumentTypes.assign(types, types + count);
    *status = 0;
    return &info;
  }
  // No argument count is passed here, so record falls back on the types kept by the FuncSearch
  // before it.
  RPScriptNode* FuncCall(ob_this*, void* callInfo, void* const* values) override {
    EXPECT_EQ(callInfo, &info);
    ++calls;
    record(values);
    return &result;
  }
  // The node is a member of the fake, so there is nothing to release; only the number of calls
  // matters, for the balance checked at the end of ScriptCalls.
  void FreeValPtr(ob_this*, RPScriptNode* node) override {
    EXPECT_EQ(node, &result);
    ++freedValues;
  }
  void DelFuncCallInfo(ob_this*, void* callInfo) override {
    EXPECT_EQ(callInfo, &info);
    ++freedInfos;
  }
  // For a double, the node's value word holds the address of the number and not the number itself,
  // so the test must keep that number alive during the evaluation.
  double GetDouble(ob_this*, RPScriptNode* node) override { return *reinterpret_cast<const double*>(node->value); }

  // The host-callback build.
  RPHostFunctionCallback HostCallback(RPInstance*, void** host) override {
    *host = this;
    // A null callback sends the engine through FuncSearch and FuncCall instead. UsesHostCallback
    // must give the matching answer, so both read the same flag.
    return hostBuild ? &Host : nullptr;
  }
  bool UsesHostCallback() const override { return hostBuild; }
  // A plain function has no object of its own; it finds the fake through the host pointer that
  // HostCallback filled in. Lookup and call are one step here, so it records what FuncSearch and
  // FuncCall record between them.
  static std::int32_t Host(void* host, const char16_t* name, std::int32_t count, const std::int16_t* types,
                           void* const* values, RPScriptNode* out, std::int32_t flag) {
    auto* self = static_cast<FakeMachine*>(host);
    EXPECT_EQ(flag, 1);
    self->searched.push_back(name);
    self->argumentTypes.assign(types, types + count);
    ++self->calls;
    self->record(values, count);
    *out = self->result;
    return 1;
  }

  // Cursors.
  void* StockCursor(RPInstance*, std::uint32_t id) override {
    // The id itself serves as the cursor, so a test can tell from the returned pointer which stock
    // cursor was asked for.
    stockLoads.push_back(id);
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(id));
  }
  void* LoadCursorFile(RPInstance*, const char16_t* name) override {
    // Each load gives the same pointer, so equal cursors alone do not prove that a file was loaded
    // once; the length of fileLoads does.
    fileLoads.push_back(name);
    return reinterpret_cast<void*>(std::uintptr_t{0xC0});
  }
  void* ClassCursor(RPInstance*) override { return reinterpret_cast<void*>(std::uintptr_t{0xCC}); }

  // Arguments and pages.
  bool Argument(RPDataTable*, std::int16_t index, RPArgumentValue* out) override {
    auto it = arguments.find(index);
    if (it == arguments.end()) return false;
    *out = it->second;
    return true;
  }
  std::int32_t Page(RPInstance*, std::int32_t, bool) override { return page; }
  std::int32_t PageCount(RPInstance*, std::int32_t) override { return pageCount; }
  // Looking up an unknown object adds a null expression to the map, which then gives the answer
  // false. The format is looked up with count first, so a missing one adds no entry.
  bool ObjectAttributes(RPInstance*, RPObjectDef* object, RPAttrValue** expression, RPAttrValue** format) override {
    *expression = objectExpr[object];
    *format = objectFormat.count(object) ? objectFormat[object] : nullptr;
    return *expression != nullptr;
  }

  // A negative count means as many values as there are recorded types, so argumentTypes has to be
  // filled before this runs.
  void record(void* const* values, std::int32_t count = -1) {
    const std::size_t n = count >= 0 ? static_cast<std::size_t>(count) : argumentTypes.size();
    received.assign(values, values + n);
    receivedInts.clear();
    for (std::size_t i = 0; i < n; ++i) {
      // Booleans are copied as numbers during the call. A null value or another type leaves a 0,
      // which keeps the positions in step with the arguments.
      receivedInts.push_back(values[i] && argumentTypes[i] == RP_SCRIPT_BOOLEAN ? *static_cast<std::int32_t*>(values[i])
                                                                              : 0);
    }
  }

  int info = 0;
  RPScriptNode result{};
  bool hostBuild = false;
  std::vector<std::u16string> searched;
  std::vector<std::int16_t> argumentTypes;
  std::vector<void*> received;
  std::vector<std::int32_t> receivedInts;
  std::int32_t calls = 0;
  std::int32_t freedValues = 0;
  std::int32_t freedInfos = 0;
  std::vector<std::uint32_t> stockLoads;
  std::vector<std::u16string> fileLoads;
  std::map<std::int16_t, RPArgumentValue> arguments;
  std::int32_t page = 1;
  std::int32_t pageCount = 1;
  std::map<RPObjectDef*, RPAttrValue*> objectExpr, objectFormat;

 private:
  RPEvalServices* previous_;
};

class UserFunctions : public RPExprServices {
 public:
  UserFunctions() : previous_(rpSetExprServices(this)) {}
  ~UserFunctions() override { rpSetExprServices(previous_); }
  std::int32_t FindFunction(ob_this*, const char16_t* name, const std::int16_t*, std::int32_t,
                            std::int16_t* returns) override {
    // Every name is accepted, and the name alone decides the return type: one that is not listed,
    // such as twice, gets 4.
    const std::u16string n(name);
    *returns = n == u"flag" ? 7 : n == u"letter" ? 18 : n == u"when" ? 14 : 4;
    return 0;
  }

 private:
  RPExprServices* previous_;
};

// Gives each test a fresh table with the columns n, s, dt, t and dec, and three rows picked so
// that most functions can be tried with a value and with null.
class Text : public ::testing::Test {
 protected:
  Text()
      : t({{RP_TYPE_NUMBER}, {RP_TYPE_CHAR}, {RP_TYPE_DATETIME}, {RP_TYPE_TIME}, {RP_TYPE_DECIMAL}}) {}
  void SetUp() override {
    ASSERT_TRUE(t.made);
    static const char16_t* kNames[] = {u"n", u"s", u"dt", u"t", u"dec"};
    // Table columns count from 1, so the first name goes to entry 1. The expressions in the tests
    // refer to the columns by these names.
    for (int i = 0; i < 5; ++i) t.cols[i + 1].name = t.Text(kNames[i]);
    // Row 0 has a value in every column but dec, and its dt is at midnight.
    ASSERT_GE(t.AddRow({t.Value(2.5), t.Text(u"abc"), t.Value(Stamp(2001, 2, 3, 0, 0, 0)),
                        t.Value(Stamp(1900, 1, 1, 10, 20, 30, 250000)), nullptr}),
              0);
    // Row 1 holds only a datetime, one second past midnight. It is the row the tests use for a
    // null n or s.
    ASSERT_GE(t.AddRow({nullptr, nullptr, t.Value(Stamp(2001, 2, 3, 0, 0, 1)), nullptr, nullptr}), 0);
    // Row 2 has n and s but no dt; its n of 7 sorts after the 2.5 of row 0.
    ASSERT_GE(t.AddRow({t.Value(7.0), t.Text(u"x"), nullptr, nullptr, nullptr}), 0);
    env = rpExprCreateTableContextFor(t.r(), &t.table, nullptr);
    ASSERT_NE(env, nullptr);
  }
  void TearDown() override {
    rpReleaseCursorCache(t.r());
    rpExprDestroyContext(env);
  }

  // With value form 1 the text is a constant, or a constant, a tab and an expression, as in
  // "40\tn". With form 0 the whole text is the expression. A text that does not compile is
  // reported with the engine's message, and null is returned.
  RPAttrValue* Attr(const std::string& text, std::int16_t kind = 175, std::int16_t valueForm = 0) {
    char16_t error[RP_EXPR_ERROR_SIZE];
    RPAttrValue* v = rpExprCompile(env, U(text).c_str(), kind, valueForm, error);
    EXPECT_NE(v, nullptr) << text << ": " << Ascii(error);
    return v;
  }
  const RPExprNode* Tree(const std::string& text) {
    RPAttrValue* v = Attr(text);
    return v ? v->expr : nullptr;
  }
  RPExprContext Frame(std::int32_t row) { return evaltest::Frame(t, row); }
  // The text, or "<none>".
  std::string String(const std::string& text, std::int32_t row = 0) { return evaltest::StringOn(t, Tree(text), row); }
  // Null gives the largest size_t, so it cannot be taken for an empty text, whose length is 0.
  // Used for texts too long to be worth comparing.
  std::size_t Length(const std::string& text) {
    RPExprContext f = Frame(0);
    RPExprString* s = rpEvalString(Tree(text), &f);
    const std::size_t n = s ? std::char_traits<char16_t>::length(s->text) : static_cast<std::size_t>(-1);
    rpExprStringRelease(t.r(), s);
    return n;
  }
  double Number(const std::string& text, std::int32_t row = 0) { return evaltest::NumberOn(t, Tree(text), row); }
  // What a mask gives for a value, to compare with STRING.
  std::string Formatted(const char16_t* mask, const SHTime& v) {
    // The mask is compiled before it can be applied, and the compiled form is released here. The
    // buffer has one place more than the 512 passed on, for the terminator.
    char16_t* compiled = rpCompileWebFormat(t.r(), mask, RP_TYPE_DATETIME, 0);
    char16_t out[513];
    shformatDateTime(out, 512, compiled, &v, 0);
    kvstg_fee(t.context, compiled);
    return Ascii(out);
  }

  TestTable t;
  RPExprCompileContext* env = nullptr;
};

TEST_F(Text, TextFunctions) {
  // Row 1 supplies the null arguments. Counts below the range differ by function: left with -1
  // gives nothing, right with -1 the whole text, space with -3 one blank, and fill with -1 null. A
  // start below 1 counts as 1, so mid('abcdef', 0, 2) is "ab". A negative length in replace only
  // inserts: 'abc' at 2 with -4 becomes "aXbc".
  struct S {
    const char* text;
    std::int32_t row;
    const char* expected;
  } cases[] = {
      {"left('abc', 0)", 0, ""},         {"left('abc', -1)", 0, ""},         {"right('abc', -1)", 0, "abc"},
      {"right('abc', 0)", 0, ""},        {"left('abc', 10)", 0, "abc"},      {"right('abc', 10)", 0, "abc"},
      {"left('abc', 2)", 0, "ab"},       {"right('abc', 2)", 0, "bc"},       {"left(s, 1)", 1, "<none>"},
      {"left('abc', n)", 1, "<none>"},   {"mid('abcdef', 0, 2)", 0, "ab"},   {"mid('abcdef', 3)", 0, "cdef"},
      {"mid('abcdef', 7)", 0, ""},       {"mid('abcdef', 2, 0)", 0, ""},     {"mid('abc', 2, n)", 1, "<none>"},
      {"mid('abcdef', 2, 3)", 0, "bcd"}, {"replace('abcdef', 2, 3, 'XY')", 0, "aXYef"},
      {"replace('abc', 0, 1, 'X')", 0, "Xbc"}, {"replace('abc', 5, 1, 'X')", 0, "abcX"},
      {"replace('abc', 2, -4, 'X')", 0, "aXbc"}, {"replace(s, 1, 1, 'X')", 1, "<none>"},
      {"space(0)", 0, " "},              {"space(3)", 0, "   "},             {"space(n)", 1, "<none>"},
      {"space(32001)", 0, "<none>"},     {"fill('ab', 5)", 0, "ababa"},      {"fill('ab', 32001)", 0, "<none>"},
      {"fill('', 5)", 0, ""},            {"fill('ab', -1)", 0, "<none>"},    {"trim('  a b  ')", 0, "a b"},
      {"trim('\ta\t')", 0, "\ta\t"},     {"lefttrim('  a ')", 0, "a "},      {"righttrim('a \t~hA0')", 0, "a"},
      {"wordcap('hello-world foo')", 0, "Hello-world Foo"}, {"wordcap('HELLO wORLD')", 0, "Hello World"},
      {"upper('abc')", 0, "ABC"},        {"lower('ABC')", 0, "abc"},         {"char(65)", 0, "A"},
      {"char(0)", 0, ""},                {"char(n)", 1, "<none>"},           {"chara(65)", 0, "A"},
      {"dayname(dt)", 0, "Saturday"},    {"dayname(dt)", 2, "<none>"},       {"bitmap('pic.bmp')", 0, "pic.bmp"},
      {"if(n > 2, 'big', 'small')", 0, "big"}, {"stripRTF('{\\rtf1 x}')", 0, ""}, {"describe('x')", 0, "<none>"},
      {"gettext()", 0, "<none>"},
      // Counts and positions are truncated; CHAR keeps the low 16 bits.
      {"left('abc', 2.9)", 0, "ab"},     {"mid('abcdef', 2.9, 2.9)", 0, "bc"}, {"right('abc', 1.9)", 0, "c"},
      {"space(-3)", 0, " "},             {"fill('abc', 0)", 0, ""},          {"fill('abc', 4.7)", 0, "abca"},
      {"char(65601)", 0, "A"},           {"char(66.9)", 0, "B"},             {"mid('abc', -2, 2)", 0, "ab"},
      {"replace('abc', 2, 0, 'X')", 0, "aXbc"}, {"replace('abc', 2, 9, 'X')", 0, "aX"},
      // Only blanks separate words and only blanks are trimmed on the left.
      // Counts far beyond any text.
      {"left('abc', 100000000000000000000)", 0, "abc"}, {"right('abc', -100000000000000000000)", 0, "abc"},
      {"mid('abc', 100000000000000000000)", 0, ""},     {"mid('abc', 2, 100000000000000000000)", 0, "bc"},
      {"replace('abc', 100000000000000000000, 100000000000000000000, 'X')", 0, "abcX"},
      {"space(100000000000000000000)", 0, "<none>"},    {"fill('a', 100000000000000000000)", 0, "<none>"},
      {"lefta('abc', 100000000000000000000)", 0, "abc"}, {"mida('abc', -100000000000000000000, 2)", 0, "ab"},
      {"wordcap('a\tb c')", 0, "A\tb C"}, {"lefttrim('\ta')", 0, "\ta"}, {"trim(' ~hA0a ')", 0, "?a"},
  };
  for (const S& c : cases) EXPECT_EQ(String(c.text, c.row), c.expected) << c.text << " on row " << c.row;
  // These three hold the limits: 32000 characters for fill and 64000 for filla. One more gives
  // null, not a shortened text.
  EXPECT_EQ(Length("fill('ab', 32000)"), 32000u);
  EXPECT_EQ(Length("filla('ab', 64000)"), 64000u);
  EXPECT_EQ(Length("filla('ab', 64001)"), static_cast<std::size_t>(-1));
}

TEST_F(Text, ByteFunctionsUnderTheSingleByteCodePage) {
  // "~hE9" is the escape of U+00E9, one byte in windows-1252.
  struct S {
    const char* text;
    const char* expected;
  } cases[] = {
      {"lefta('h~hE9llo', 2)", "h\xE9"},        {"righta('h~hE9llo', 3)", "llo"},
      {"mida('h~hE9llo', 2, 2)", "\xE9l"},      {"mida('h~hE9llo', 4)", "lo"},
      {"replacea('abc', 2, 1, 'X')", "aXc"},    {"filla('ab', 3)", "aba"},
      {"lefta('abc', -1)", ""},                 {"righta('abc', -1)", "abc"},
  };
  for (const S& c : cases) {
    RPExprContext f = Frame(0);
    RPExprString* s = rpEvalString(Tree(c.text), &f);
    ASSERT_NE(s, nullptr) << c.text;
    std::string got;
    // Each character is narrowed to one byte, so U+00E9 becomes \xE9 and can be compared exactly,
    // where the String helper would only show a "?".
    for (const char16_t* p = s->text; *p; ++p) got.push_back(static_cast<char>(*p));
    EXPECT_EQ(got, c.expected) << c.text;
    rpExprStringRelease(t.r(), s);
  }
  // The text has five characters of one byte each, so here bytes and characters count alike.
  // Positions start at 1, which puts the first l at 3.
  EXPECT_EQ(Number("lena('h~hE9llo')"), 5);
  EXPECT_EQ(Number("asca('~hE9')"), 0xE9);
  EXPECT_EQ(Number("posa('h~hE9llo', 'l')"), 3);
}

TEST_F(Text, ProfileFunctions) {
  const std::filesystem::path dir = kvp::testing::make_scratch_folder("kv_expr_ini_");
  ASSERT_FALSE(dir.empty());
  const std::filesystem::path ini = dir / "app.ini";
  {
    // The block closes the stream, so the whole text is in the file before the first read.
    std::ofstream out(ini);
    out << "[db]\nname=orders\ncount=42\nlong=" << std::string(300, 'x') << "\n";
  }
  const std::string file = ini.string();
  EXPECT_EQ(String("profilestring('" + file + "', 'db', 'name', 'none')"), "orders");
  EXPECT_EQ(String("profilestring('" + file + "', 'db', 'missing', 'none')"), "none");
  EXPECT_EQ(String("profilestring('" + (dir / "nope.ini").string() + "', 'db', 'name', 'none')"), "none");
  // The file holds 300 characters for this key, and the function gives back the first 255 at most.
  EXPECT_EQ(String("profilestring('" + file + "', 'db', 'long', 'none')").size(), 255u);
  EXPECT_EQ(String("profilestring(s, 'db', 'name', 'none')", 1), "<none>");
  EXPECT_EQ(Number("profileint('" + file + "', 'db', 'count', 7)"), 42);
  EXPECT_EQ(Number("profileint('" + file + "', 'db', 'other', 7)"), 7);
  EXPECT_EQ(Number("profileint('" + (dir / "nope.ini").string() + "', 'db', 'count', 7)"), 7);
  // The key exists, yet a null default still makes the result null: a null argument decides before
  // the value found does.
  EXPECT_EQ(Number("profileint('" + file + "', 'db', 'count', n)", 1), kNull);
  // A default beyond 32 bits is held at the end of the range.
  EXPECT_EQ(Number("profileint('" + (dir / "nope.ini").string() + "', 'db', 'count', 100000000000000000000)"),
            2147483647);
  std::filesystem::remove_all(dir);
}

TEST_F(Text, StringFormatsAndConcatenation) {
  // Without a mask, the time of day picks the format: midnight takes the general one, any other
  // time the short date with the time.
  EXPECT_EQ(String("string(dt)", 0), Formatted(u"[GENERAL]", Stamp(2001, 2, 3, 0, 0, 0)));
  EXPECT_EQ(String("string(dt)", 1), Formatted(u"[shortdate] [time]", Stamp(2001, 2, 3, 0, 0, 1)));
  // Makes sure that the two rows really look different; otherwise the two checks above could not
  // tell which format was used.
  EXPECT_NE(String("string(dt)", 0), String("string(dt)", 1));
  EXPECT_EQ(String("string(dt)", 2), "<none>");
  EXPECT_EQ(String("string(n)", 1), "<none>");
  // The fourth section of a number mask is the text for null. Without such a section a null number
  // gives null, as the check before shows.
  EXPECT_NE(String("string(n, '0.00;;;\"nothing\"')", 1).find("nothing"), std::string::npos);
  EXPECT_EQ(String("string(n, '0.00')", 0), "2.50");
  EXPECT_EQ(String("string(n)", 0), "2.5");
  EXPECT_EQ(String("string(dec)", 0), "<none>");
  EXPECT_EQ(String("string(s)", 0), "abc");
  EXPECT_EQ(String("string(2.5d)", 0), "2.5");
  EXPECT_EQ(String("string(t, 'hh:mm')", 0), "10:20");
  EXPECT_EQ(String("'a' + 'b'"), "ab");
  EXPECT_EQ(String("'x' + s", 1), "<none>");
  EXPECT_EQ(String("'n=' + n"), "n=2.5");
  EXPECT_EQ(String("'n=' + n", 1), "<none>");
  EXPECT_EQ(String("'b=' + (n > 1)"), "b=true");
  // Joining keeps the same limit as fill: 20000 and 12000 characters make exactly 32000, and one
  // more gives null.
  EXPECT_EQ(Length("fill('a', 20000) + fill('b', 12000)"), 32000u);
  EXPECT_EQ(Length("fill('a', 20000) + fill('b', 12001)"), static_cast<std::size_t>(-1));
  // Page markers of XSL-FO output.
  FakeMachine services;
  services.page = 2;
  services.pageCount = 3;
  t.instance.displayFlags |= RP_DISPLAY_XSLFO;
  const std::string number = Ascii(RP_XSLFO_PAGE_NUMBER_MARK);
  const std::string count = Ascii(RP_XSLFO_PAGE_COUNT_MARK);
  EXPECT_EQ(String("'Page ' + page() + ' of ' + pagecount()"), "Page " + number + " of " + count);
  // Alone in string, the page count stays a plain number, while the page number still becomes its
  // marker. In the joined text above, both are markers.
  EXPECT_EQ(String("string(pagecount())"), "3");
  EXPECT_EQ(String("string(page())"), number);
  t.instance.displayFlags &= ~RP_DISPLAY_XSLFO;
  EXPECT_EQ(String("'Page ' + page() + ' of ' + pagecount()"), "Page 2 of 3");
  // RGB.
  struct R {
    // Each part is truncated and then cut to its low byte, and the color is red + 256 * green +
    // 65536 * blue. So rgb(1.9, 1, 0) is 1 + 256 = 257, 513 leaves 1, 256 leaves 0 and -1 leaves
    // 255.
    const char* text;
    std::int32_t row;
    double expected;
  } rgb[] = {{"rgb(255, 0, 0)", 0, 255}, {"rgb(0, 0, 255)", 0, 16711680}, {"rgb(256, 0, 0)", 0, 0},
             {"rgb(n, 0, 0)", 1, kNull}, {"rgb(1.9, 1, 0)", 0, 257}, {"rgb(-1, 0, 0)", 0, 255},
             {"rgb(0, 0, 100000000000000000000)", 0, 0}, {"rgb(513, 0, 0)", 0, 1}};
  for (const R& c : rgb) EXPECT_EQ(Number(c.text, c.row), c.expected) << c.text;
}

TEST_F(Text, RetrievalArgumentsAsText) {
  FakeMachine services;
  char16_t* list = t.Text(u"abc");
  // The declaration gives the compiler the names and types; the values come from the fake at
  // evaluation, matched by their index in this list.
  RPArgumentList declared{};
  RPArgument entries[3] = {{t.Text(u"one"), nullptr, RP_ARGTYPE_STRING, 0},
                           {t.Text(u"names"), nullptr, RP_ARGTYPE_STRING, 1},
                           {t.Text(u"nums"), nullptr, RP_ARGTYPE_NUMBER, 1}};
  declared.count = 3;
  declared.entries = entries;
  env->arguments = &declared;
  const char16_t* a = u"a";
  const char16_t* b = u"b";
  // The null at the end stays outside the list while the count is 2. It is read once the count is
  // raised to 3 below, and then shows as an empty text in quotes.
  const void* names[] = {a, b, nullptr};
  const double one = 1.5;
  const void* nums[] = {&one, nullptr};
  // A count of -1 marks a single value, held in the third member. For a list, the count is the
  // number of entries and the fourth member points to them.
  services.arguments[0] = RPArgumentValue{RP_ARGTYPE_STRING, -1, list, nullptr};
  services.arguments[1] = RPArgumentValue{RP_ARGTYPE_STRING, 2, nullptr, names};
  services.arguments[2] = RPArgumentValue{RP_ARGTYPE_NUMBER, 2, nullptr, nums};
  EXPECT_EQ(String("one"), "abc");
  EXPECT_EQ(String("names"), "'a' 'b'");
  EXPECT_EQ(String("one + '!'"), "abc!");
  // Only the first number and the blank after it are compared; what the null entry adds is left
  // open.
  EXPECT_EQ(String("nums").substr(0, 4), "1.5 ");
  services.arguments[1].count = 3;
  EXPECT_EQ(String("names"), "'a' 'b' ''");
  // The declaration is a local of this test, while the context lives on until TearDown, so the
  // pointer is taken back.
  env->arguments = nullptr;
}

TEST_F(Text, ScriptCalls) {
  UserFunctions lookup;
  FakeMachine vm;
  // The session only has to be present: the fakes ignore the pointer they are given, so any
  // address will do. The compile context needs the same one.
  t.instance.session = reinterpret_cast<ob_this*>(&vm);
  env->session = t.instance.session;
  // Both ways of calling a script function must give the same results, so all checks run once for
  // each.
  for (bool host : {false, true}) {
    SCOPED_TRACE(host ? "host callback" : "virtual machine");
    vm.hostBuild = host;
    // Reset for each round, unlike the two freed counters, which add up over both rounds and are
    // compared after the loop.
    vm.calls = 0;
    // A boolean answering -1 arrives as -1; a date-only value as a null
    // datetime, a datetime as its record.
    FakeMachine* s = &vm;
    vm.result = RPScriptNode{0, 0, RP_SCRIPT_BOOLEAN};
    vm.result.value = 1;
    const RPExprNode* call = Tree("flag(flag() and 1 = 1, date(dt), dt, n, s, t)");
    ASSERT_NE(call, nullptr);
    // The inner call answers -1 for its boolean, which AND passes on.
    vm.result.value = 0xFFFF;  // -1 as the 16-bit value word
    // The inner flag() runs first, as an argument of the outer one. That makes two calls, and the
    // types and values left in the fake are those of the outer call.
    RPExprContext f = Frame(0);
    EXPECT_EQ(rpEvalGeneric(call, &f), -1);
    EXPECT_EQ(vm.calls, 2);
    ASSERT_EQ(s->argumentTypes,
              (std::vector<std::int16_t>{RP_SCRIPT_BOOLEAN, RP_SCRIPT_DATETIME, RP_SCRIPT_DATETIME, RP_SCRIPT_DOUBLE,
                                         RP_SCRIPT_STRING, RP_SCRIPT_TIME}));
    EXPECT_EQ(s->receivedInts[0], -1);
    EXPECT_EQ(s->received[1], nullptr);
    EXPECT_NE(s->received[2], nullptr);
    EXPECT_NE(s->received[3], nullptr);
    // A character result is a one-character text.
    vm.result = RPScriptNode{u'Z', 0, RP_SCRIPT_CHARACTER};
    EXPECT_EQ(String("letter(1)"), "Z");
    // A null result gives null.
    vm.result = RPScriptNode{0, 1, RP_SCRIPT_DOUBLE};
    // The second member of the node marks the result as null, whatever its value word holds.
    EXPECT_EQ(Number("twice(1)"), kNull);
    const double value = 6;
    vm.result = RPScriptNode{reinterpret_cast<std::uintptr_t>(&value), 0, RP_SCRIPT_DOUBLE};
    EXPECT_EQ(Number("twice(3)"), 6);
    SHTime when = Stamp(2020, 1, 2, 3, 4, 5);
    vm.result = RPScriptNode{reinterpret_cast<std::uintptr_t>(&when), 0, RP_SCRIPT_DATETIME};
    SHTime got;
    rpEvalDateTime(&got, Tree("when(1)"), &f);
    // Years in the record count from 1900, so 2020 is stored as 120.
    EXPECT_EQ(got.year, 120);
    EXPECT_EQ(got.hour, 3);
  }
  // On the virtual machine route, each result must be freed along with its call handle, so the two
  // counts have to agree.
  EXPECT_EQ(vm.freedValues, vm.freedInfos);
  // Without a session nothing is called.
  vm.hostBuild = false;
  // Compiled while the session is still set; the session is removed only afterwards, so the null
  // comes from the evaluation and not from a failed compile.
  const RPExprNode* call = Tree("twice(1)");
  t.instance.session = nullptr;
  vm.calls = 0;
  RPExprContext f = Frame(0);
  EXPECT_EQ(rpEvalDouble(call, &f), kNull);
  EXPECT_EQ(vm.calls, 0);
  env->session = nullptr;
}

TEST_F(Text, AttributeValues) {
  FakeMachine services;
  t.instance.units = 1;  // pixels
  t.instance.zoom = 100;
  RPAttrValue* x = Attr("100", 36, 1);
  x->unitKind = RP_UNIT_HORIZONTAL;
  // A fresh constant still waits for its first evaluation, which converts it, stores it as the
  // current value and clears the flag.
  EXPECT_EQ(x->needsEval, 1);
  EXPECT_EQ(rpEvalLongAttr(t.r(), x), 100);
  EXPECT_EQ(x->needsEval, 0);
  EXPECT_EQ(x->current.integer, 100);
  // On row 1 n is null, so the next attribute falls back on the constant before its tab, 40.
  t.instance.evaluationRow = 1;
  RPAttrValue* y = Attr("40\tn", 36, 1);
  EXPECT_EQ(rpEvalLongAttr(t.r(), y), 40);
  RPAttrValue* z = Attr("40\tn + 10.4", 36, 1);
  t.instance.evaluationRow = 0;
  RPAttrValue* w = Attr("40\t12.9", 36, 1);
  EXPECT_EQ(rpEvalLongAttr(t.r(), w), 12);
  // On row 0 this is 2.5 + 10.4 = 12.9, and the fraction is dropped, giving 12. Evaluated on row
  // 1, the same attribute would meet a null n.
  EXPECT_EQ(rpEvalLongAttr(t.r(), z), 12);
  // Unlike the plain constant above, an attribute with an expression stays marked for evaluation.
  EXPECT_EQ(w->needsEval, 1);
  // A value beyond 32 bits is held at the end of the range.
  RPAttrValue* huge = Attr("0\t100000000000000000000", 36, 1);
  EXPECT_EQ(rpEvalLongAttr(t.r(), huge), INT32_MAX);
  RPAttrValue* low = Attr("0\t-100000000000000000000", 36, 1);
  EXPECT_EQ(rpEvalLongAttr(t.r(), low), INT32_MIN);
  // Booleans: a null answer takes the constant.
  RPAttrValue* b = Attr("n > 1", 34);
  b->constant.yesNo = 1;
  EXPECT_EQ(rpEvalBoolAttr(t.r(), b), 1);
  // The flag is cleared here, but the expression is still evaluated again: on row 1 the same
  // attribute changes its answer from 1 to 0.
  EXPECT_EQ(b->needsEval, 0);
  t.instance.evaluationRow = 1;
  b->constant.yesNo = 0;
  EXPECT_EQ(rpEvalBoolAttr(t.r(), b), 0);
  t.instance.evaluationRow = 0;
  {
    // A comparison with null answers false, not null; the null of a boolean
    // comes from a script function answering -1, and then the constant holds.
    UserFunctions lookup;
    t.instance.session = reinterpret_cast<ob_this*>(&services);
    env->session = t.instance.session;
    services.result = RPScriptNode{0xFFFF, 0, RP_SCRIPT_BOOLEAN};
    RPAttrValue* unknown = Attr("flag()", 34);
    ASSERT_NE(unknown, nullptr);
    for (std::uint8_t constant : {0, 1}) {
      unknown->constant.yesNo = constant;
      EXPECT_EQ(rpEvalBoolAttr(t.r(), unknown), constant);
    }
    services.result = RPScriptNode{0, 0, RP_SCRIPT_BOOLEAN};
    EXPECT_EQ(rpEvalBoolAttr(t.r(), unknown), 0);  // an answer beats the constant 1
    t.instance.session = nullptr;
    env->session = nullptr;
  }
  RPAttrValue* text = Attr("hand!\tif(n > 1, 'big', 'small')", 37, 1);
  EXPECT_EQ(Ascii(rpEvalStringAttr(t.r(), text)), "big");
  EXPECT_EQ(Ascii(rpEvalStringAttr(t.r(), text)), "big");

  // Value texts.
  RPAttrValue* time = Attr("t", 40);
  const std::string shown = Ascii(rpExprValueText(t.r(), time));
  // Guards the substr below, which would throw on a text shorter than three characters. The last
  // three show the quarter second of the time in row 0.
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown.substr(shown.size() - 3), ":25") << shown;
  EXPECT_EQ(Ascii(rpExprValueText(t.r(), Attr("n > 1", 34))), "true");
  EXPECT_EQ(Ascii(rpExprValueText(t.r(), Attr("s", 37))), "abc");
  EXPECT_EQ(Ascii(rpExprValueText(t.r(), nullptr)), "");
  t.instance.evaluationRow = 1;
  // Without a number format a null number's text is empty.
  struct NoFormats : RPInstanceServices {
    RPInstanceServices* previous = rpSetInstanceServices(this);
    ~NoFormats() override { rpSetInstanceServices(previous); }
    const char16_t* DefaultFormat(const RPInstance*, RPFormatKind) override { return nullptr; }
  };
  {
    NoFormats none;
    EXPECT_EQ(Ascii(rpExprValueText(t.r(), Attr("n", 35))), "");
  }
  t.instance.evaluationRow = 0;

  // A computed field showing PAGE formats as the marker only in XSL-FO.
  RPObjectDef compute{};
  compute.kind = RP_GOB_COMPUTE;
  // The fake hands this attribute out as the field's expression. Changing the map entry is all it
  // takes to show another value through the same object.
  services.objectExpr[&compute] = Attr("page()", 35);
  services.page = 1;
  std::int32_t result = 0;
  EXPECT_EQ(Ascii(rpExprFormatValue(t.r(), &compute, &result)), "1");
  t.instance.displayFlags |= RP_DISPLAY_XSLFO;
  EXPECT_EQ(Ascii(rpExprFormatValue(t.r(), &compute, &result)), Ascii(RP_XSLFO_PAGE_NUMBER_MARK));
  t.instance.displayFlags &= ~RP_DISPLAY_XSLFO;
  services.objectExpr[&compute] = Attr("s + '!'", 37);
  EXPECT_EQ(Ascii(rpExprFormatValue(t.r(), &compute, &result)), "abc!");
  // Its display format groups the thousands, on the screen and on the web.
  services.objectExpr[&compute] = Attr("1234.5 * 2", 35);
  services.objectFormat[&compute] = Attr("#,##0.00", 38, 1);
  // The value is 1234.5 * 2 = 2469, which the mask shows with a thousands separator and two
  // decimals.
  EXPECT_EQ(Ascii(rpExprFormatValue(t.r(), &compute, &result)), "2,469.00");
  EXPECT_EQ(Ascii(rpExprFormatValueWeb(t.r(), &compute, &result)), "2,469.00");
  services.objectFormat.erase(&compute);

  // Pointers: a stock name in any case, and a cursor file loaded once.
  RPAttrValue* wait = Attr("hourglass!", 43, 1);
  EXPECT_EQ(rpEvalPointerAttr(t.r(), wait), reinterpret_cast<void*>(std::uintptr_t{32514}));
  // On row 0 n is 2.5, so the expression picks the cursor file and not the stock name.
  RPAttrValue* file = Attr("arrow.cur\tif(n > 1, 'arrow.cur', 'hand!')", 43, 1);
  void* first = rpEvalPointerAttr(t.r(), file);
  void* again = rpEvalPointerAttr(t.r(), file);
  RPAttrValue* other = Attr("arrow.cur", 43, 1);
  void* third = rpEvalPointerAttr(t.r(), other);
  EXPECT_EQ(first, reinterpret_cast<void*>(std::uintptr_t{0xC0}));
  EXPECT_EQ(again, first);
  EXPECT_EQ(third, first);
  // Three evaluations through two separate attributes caused one load, so the cache goes by the
  // file name and not by the attribute.
  EXPECT_EQ(services.fileLoads.size(), 1u);
  EXPECT_EQ(rpEvalPointerAttr(t.r(), nullptr), reinterpret_cast<void*>(std::uintptr_t{0xCC}));

  // Rows compared by a key.
  RPExprCompareContext c{t.r(), &t.table};
  RPAttrValue* key = Attr("n", 35);
  // Starts at a value no comparison gives, so the check after the call proves that the order was
  // written.
  std::int32_t order = 9;
  // Row 0 has 2.5 and row 2 has 7, so the first sorts before the second; with the rows swapped the
  // answer turns to 1.
  EXPECT_EQ(rpExprCompareRows(&c, key, 0, 2, &order, 0), -1);
  EXPECT_EQ(order, -1);
  EXPECT_EQ(rpExprCompareRows(&c, key, 2, 0, &order, 0), 1);
  EXPECT_EQ(rpExprCompareRows(&c, Attr("upper(s)", 37), 0, 0, &order, 1), 0);
  // Comparing must leave the table as it was, with its three rows.
  EXPECT_EQ(t.table.primaryBuffer->rowCount, 3);

  char16_t* syntax = t.Text(u"release 12;");
  rpSyntaxFree(t.context, syntax);
}

TEST_F(Text, ReportContextFunctions) {
  FakeMachine services;
  // Rows count from 0 in the frame but from 1 in expressions, so frame row 2 gives 3.
  EXPECT_EQ(Number("getrow()", 2), 3);
  // A current row of -1 means there is none, and the function then gives null instead of 0.
  t.table.currentRow = -1;
  EXPECT_EQ(Number("currentrow()"), kNull);
  t.table.currentRow = 1;
  EXPECT_EQ(Number("currentrow()"), 2);
  // ROWCOUNT in a frame of the filter buffer counts the filtered rows.
  ASSERT_GE(t.table.filterBuffer->CreateRowArray(), 0);
  ASSERT_TRUE(t.table.filterBuffer->NewRow(0));
  // The filter buffer needs its row array and a row before the count is set. The primary buffer
  // keeps its three rows, so the two checks below can tell which buffer was counted.
  t.table.SetBufferRowCount(RP_BUFFER_FILTER, 1);
  RPExprContext filtered{t.r(), &t.table, 0, RP_BUFFER_FILTER};
  EXPECT_EQ(rpEvalDouble(Tree("rowcount()"), &filtered), 1);
  EXPECT_EQ(Number("rowcount()"), 3);
  EXPECT_EQ(Number("fontheight(1)"), rpPixelsToUnitsY(t.r(), 15));
  // The page is held between 1 and the page count: 9 of 4 gives 4, and -2 gives 1. The count
  // itself is never below 1, even when the services answer 0.
  services.page = 9;
  services.pageCount = 4;
  EXPECT_EQ(Number("page()"), 4);
  services.page = -2;
  EXPECT_EQ(Number("page()"), 1);
  services.pageCount = 0;
  EXPECT_EQ(Number("pagecount()"), 1);
}

}  // namespace
