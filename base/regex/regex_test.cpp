#include "base/regex/kvregex.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/strings/kvtext.h"

namespace {

std::vector<std::uint16_t> compiled(const std::u16string& pattern, std::int32_t* rc = nullptr) {
  std::vector<std::uint16_t> prog(512, 0xEEEE);
  const std::int32_t r = shregExprCmpl(prog.data(), pattern.c_str(), static_cast<std::int32_t>(prog.size()));
  if (rc) *rc = r;
  EXPECT_TRUE(rc || r == SHREG_OK) << "compile code " << r;
  return prog;
}

std::int32_t count(const std::u16string& pattern, const std::u16string& text) {
  return shregExprMatch(text.c_str(), compiled(pattern).data());
}

std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// For failure messages; the patterns here are ASCII.
std::string narrow(std::u16string_view s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

TEST(Regex, MatchCounts) {
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
    std::int32_t count;
  } cases[] = {
      {u"ab", u"xxabyab", 2},  {u"a", u"aaa", 3},      {u"^a", u"aaa", 1},     {u"a$", u"aaa", 1},
      {u"a.c", u"abc", 1},     {u"a.c", u"ac", 0},     {u"[a-c]x", u"bx", 1},  {u"[^a-c]x", u"dx", 1},
      {u"[^a-c]x", u"bx", 0},  {u"[-a]", u"-", 1},     {u"ab*c", u"ac", 1},    {u"ab*c", u"abbbc", 1},
      {u"ab+c", u"ac", 0},     {u"ab+c", u"abbc", 1},  {u"ab?c", u"ac", 1},    {u"ab?c", u"abbc", 0},
      {u"\\.", u"a.b", 1},     {u"\\*a", u"*a", 1},    {u"\\*a", u"a", 0},     {u"a*", u"", 0},
      {u"a*", u"baa", 1},      // an empty match at the start ends the scan
      {u"a*b", u"aabab", 2},   {u"[]a", u"aa", 0},     {u"[^]a", u"xa", 1},    {u"[^]a", u"a", 0},
      {u"a*a", u"aaa", 1},     // greedy, then gives back one unit
      {u"[a\\]]+", u"a]a", 1}, {u"$", u"abc", 0},      {u"x\\", u"x\\", 1},    {u"[\n]", u"a\nb", 1},
      {u"[\nb]", u"ab", 1},    {u"[a-c-e]", u"-", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.pattern, c.text), c.count) << narrow(c.pattern) << " in " << narrow(c.text);
}

// Many repetitions over a long text that almost matches: every way of
// spreading the text over the stars fails, so a matcher that tries them all
// never ends. Each place is tried once instead.
TEST(Regex, ManyRepetitionsOverALongTextEnd) {
  std::u16string pattern;
  for (int i = 0; i < 12; ++i) pattern += u".*a";
  std::u16string text(3000, u'a');
  EXPECT_EQ(count((pattern + u".*b").c_str(), text.c_str()), 0);
  EXPECT_EQ(count((pattern + u"a*").c_str(), text.c_str()), 1);
  EXPECT_EQ(count((pattern + u"b").c_str(), (text + u"b").c_str()), 1);
}

TEST(Regex, CompileErrors) {
  struct Case {
    const char16_t* pattern;
    std::int32_t rc;
  } cases[] = {
      {u"+a", SHREG_E_REPEAT}, {u"^*a", SHREG_E_REPEAT}, {u"a**", SHREG_E_REPEAT}, {u"$?", SHREG_E_REPEAT},
      {u"a+?", SHREG_E_REPEAT}, {u"[abc", SHREG_E_CLASS}, {u"[ab\\", SHREG_E_CLASS}, {u"[", SHREG_E_CLASS},
      {u"[]", SHREG_OK},        {u"a[bc]*", SHREG_OK},
  };
  for (const Case& c : cases) {
    std::int32_t rc = -1;
    compiled(c.pattern, &rc);
    EXPECT_EQ(rc, c.rc) << narrow(c.pattern);
  }
  std::u16string big = u"[" + std::u16string(254, u'x') + u"]";
  std::int32_t rc = -1;
  compiled(big, &rc);
  EXPECT_EQ(rc, SHREG_OK);
  compiled(u"[" + std::u16string(255, u'x') + u"]", &rc);
  EXPECT_EQ(rc, SHREG_E_BIGCLASS);
}

TEST(Regex, ProgramLayoutAndCapacity) {
  std::uint16_t prog[16];
  std::fill(std::begin(prog), std::end(prog), 0xEEEE);
  EXPECT_EQ(shregExprCmpl(prog, u"a", 3), SHREG_E_SPACE);
  EXPECT_EQ(prog[3], 0xEEEE);  // nothing beyond the capacity
  EXPECT_EQ(shregExprCmpl(prog, u"a", 4), SHREG_OK);

  const std::vector<std::uint16_t> expect = {SHREG_BEGIN, SHREG_STAR, SHREG_LITERAL, 'a', SHREG_STOP,
                                             SHREG_NCLASS, 5, SHREG_RANGE, 'a', 'c', 'x',
                                             SHREG_PLUS, SHREG_ANY, SHREG_STOP, SHREG_END, SHREG_STOP, 0};
  std::vector<std::uint16_t> got = compiled(u"^a*[^a-cx].+$");
  got.resize(expect.size());
  EXPECT_EQ(got, expect);

  // Growing the buffer until it fits, as callers do, ends in success.
  std::int32_t cap = 2, rc;
  std::vector<std::uint16_t> grow;
  do {
    grow.assign(static_cast<std::size_t>(cap), 0);
    rc = shregExprCmpl(grow.data(), u"x[a-z]+y?", cap);
    ++cap;
  } while (rc == SHREG_E_SPACE);
  EXPECT_EQ(rc, SHREG_OK);
  EXPECT_EQ(cap - 1, 15);  // x 2, [a-z]+ 7, y? 4, and 2
}

TEST(Regex, TrailingBackslashIsLiteral) {
  std::uint16_t prog[8];
  std::fill(std::begin(prog), std::end(prog), 0xEEEE);
  ASSERT_EQ(shregExprCmpl(prog, u"a\\", 8), SHREG_OK);
  const std::uint16_t expect[] = {SHREG_LITERAL, 'a', SHREG_LITERAL, '\\', SHREG_STOP, 0, 0xEEEE};
  EXPECT_TRUE(std::equal(std::begin(expect), std::end(expect), prog));
  EXPECT_EQ(shregExprMatch(u"a\\a\\", prog), 2);
  EXPECT_EQ(shregExprMatch(u"a", prog), 0);
}

TEST(Regex, WideFormsAndNulls) {
  std::uint16_t prog[8] = {};
  EXPECT_EQ(shregExprCmplW(prog, u"[", 8), 0);
  EXPECT_EQ(shregExprMatchW(u"a", prog), 0);
  ASSERT_EQ(shregExprCmpl(prog, u"a", 8), SHREG_OK);
  EXPECT_EQ(shregExprMatch(nullptr, prog), 0);
  EXPECT_EQ(shregExprMatch(u"a", nullptr), 0);
}

// Generated by testdata/gen_regex_table.py; counts come from Python's re.
TEST(Regex, MatchesPythonRe) {
  std::ifstream in(KV_REGEX_TESTDATA "/regex_table.tsv");
  ASSERT_TRUE(in) << "missing " KV_REGEX_TESTDATA "/regex_table.tsv";
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const std::size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
    ASSERT_NE(t2, std::string::npos) << line;
    const std::string pattern = line.substr(0, t1), text = line.substr(t1 + 1, t2 - t1 - 1);
    const int expect = std::stoi(line.substr(t2 + 1));
    EXPECT_EQ(count(widen(pattern), widen(text)), expect) << pattern << " in \"" << text << '"';
    ++rows;
  }
  EXPECT_GT(rows, 0);
}

// Under a double-byte code page a lead byte and a trail byte make one
// character: two literals, the second without special meaning, wrapped as a
// whole by "*", "+" and "?", and stepped over as one item by the matcher.
class DoubleByte : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = kvshared::text::ansi_codepage();
    ASSERT_TRUE(kvshared::text::set_ansi_codepage("932"));
  }
  void TearDown() override { kvshared::text::set_ansi_codepage(previous_); }
  std::string previous_;
};

// The program up to and including its closing 11 and 0.
std::vector<std::uint16_t> program_of(const std::u16string& pattern) {
  std::vector<std::uint16_t> p = compiled(pattern);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] == SHREG_STOP && p[i + 1] == 0) {
      p.resize(i + 2);
      break;
    }
  }
  return p;
}

TEST_F(DoubleByte, TheCodePagesLeadAndTrailBytes) {
  const kvshared::text::DoubleByteSets& sets = kvshared::text::ansi_double_byte_sets();
  EXPECT_TRUE(sets.lead.test(0x81));
  EXPECT_TRUE(sets.lead.test(0xE0));
  EXPECT_FALSE(sets.lead.test('a'));
  EXPECT_FALSE(sets.lead.test(0xA1));  // a single-byte katakana
  EXPECT_TRUE(sets.trail.test(0x40));
  EXPECT_TRUE(sets.trail.test('\\'));
  EXPECT_FALSE(sets.trail.test(0x20));
  ASSERT_TRUE(kvshared::text::set_ansi_codepage("1252"));
  EXPECT_TRUE(kvshared::text::ansi_double_byte_sets().lead.none());
  EXPECT_TRUE(kvshared::text::ansi_double_byte_sets().trail.none());
}

TEST_F(DoubleByte, PairsCompileAsTwoLiteralsWrappedTogether) {
  using P = std::vector<std::uint16_t>;
  struct Case {
    std::u16string pattern;
    P program;
  } cases[] = {
      {{0x81, 0x40, u'*'}, {7, 1, 0x81, 1, 0x40, 11, 11, 0}},
      {{0x81, u'\\', u'*'}, {7, 1, 0x81, 1, 0x5C, 11, 11, 0}},  // the backslash escapes nothing
      {{0x81, 0x40, u'+', u'a'}, {8, 1, 0x81, 1, 0x40, 11, 1, u'a', 11, 0}},
      {{0x81, u'[', u'a'}, {1, 0x81, 1, u'[', 1, u'a', 11, 0}},  // "[" is a trail byte: no class
      {{u'a', 0x81}, {1, u'a', 1, 0x81, 11, 0}},                 // a lead byte last is a literal
      {{0x81, 0x20, u'*'}, {1, 0x81, 7, 1, 0x20, 11, 11, 0}},    // no trail byte: no pair
      {{u'x', u'\\'}, {1, u'x', 1, u'\\', 11, 0}},               // a backslash last stays literal
      {{u'a', u'*'}, {7, 1, u'a', 11, 11, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(program_of(c.pattern), c.program) << narrow(c.pattern);
  // A pair needs room for both of its literals.
  std::uint16_t small[5];
  EXPECT_EQ(shregExprCmpl(small, std::u16string{0x81, 0x40}.c_str(), 5), SHREG_E_SPACE);
}

TEST_F(DoubleByte, TheMatcherStepsOverAPairAsOneItem) {
  struct Case {
    std::u16string pattern, text;
    std::int32_t count;
  } cases[] = {
      {{0x81, 0x40}, {u'x', 0x81, 0x40, 0x81, 0x40}, 2},
      {{0x81, 0x40, u'*', u'x'}, {0x81, 0x40, 0x81, 0x40, u'x'}, 1},
      {{0x81, 0x40, u'+'}, {0x81, 0x40, 0x81}, 1},           // a lone lead byte is not the pair
      {{u'a', 0x81, 0x40, u'?', u'b'}, {u'a', u'b'}, 1},
      {{u'a', 0x81, 0x40, u'?', u'b'}, {u'a', 0x81, u'b'}, 0},
      {{0x81, 0x40, u'*', 0x81, 0x40}, {0x81, 0x40, 0x81, 0x40}, 1},  // gives back a whole pair
      {{0x81, u'\\', u'*'}, {0x81, u'\\', 0x81, u'\\'}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(count(c.pattern, c.text), c.count) << narrow(c.pattern);
}

}  // namespace
