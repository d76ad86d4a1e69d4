/*
 * Runs short templates through the expander and compares the text left in a string buffer. The
 * fixture's helpers use a new buffer for each expansion, copy its content and then release it, so
 * cases do not affect one another. Flags and arguments come from a small set and map; sections are
 * expanded without any.
 */
#include "base/template/template.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// Flags by name (the name runs over letters, digits and "_"), arguments by
// character.
class Args final : public SH_TEMPLATE_ARGS {
 public:
  std::set<std::u16string> flags;
  std::map<char16_t, std::u16string> args;

  // The name is not zero-terminated at its end but runs on into the template, so it is cut at the
  // first character that cannot belong to it: F ok#eif gives F. At the template's end the name is
  // empty.
  std::int32_t IsFlagSet(const char16_t* name) override {
    std::u16string n;
    while (*name == u'_' || (*name >= u'0' && *name <= u'9') || ((*name | 0x20) >= u'a' && (*name | 0x20) <= u'z'))
      n.push_back(*name++);
    return flags.count(n) ? 1 : 0;
  }
  const char16_t* GetArg(char16_t c) override {
    auto it = args.find(c);
    // The pointer refers to the map's own string and stays valid while that entry is unchanged.
    return it == args.end() ? nullptr : it->second.c_str();
  }
};

class Template : public ::testing::Test {
 protected:
  void SetUp() override { e_ = shCreateTemplateExpander(); ASSERT_NE(e_, nullptr); }
  void TearDown() override { shDestroyTemplateExpander(e_); }

  std::u16string text(const char16_t* t, SH_TEMPLATE_ARGS* a) {
    sh_stringbuffer b{};
    e_->ExpandText(t, &b, a);
    // Copied before the buffer is deleted.
    std::u16string out = kvshared::strbuf::content(&b);
    sh_stringbuffer_delete(&b);
    return out;
  }
  std::u16string section(const char16_t* t, const char16_t* name) {
    sh_stringbuffer b{};
    e_->ExpandSection(t, name, &b, nullptr);
    std::u16string out = kvshared::strbuf::content(&b);
    sh_stringbuffer_delete(&b);
    return out;
  }

  SH_TEMPLATE_EXPANDER_IFC* e_ = nullptr;
};

// Keeps the low byte of each unit, which is enough for the ASCII texts compared here.
std::string narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST_F(Template, ExpandsText) {
  Args set;
  set.flags = {u"F"};
  set.args = {{u'N', u"ctl"}};
  Args unset;
  // The blank after a flag name belongs to the body, so #if F ok#eif gives a leading blank. A
  // block that is never closed is skipped to the end when its flag is unset.
  struct Case {
    const char16_t* in;
    SH_TEMPLATE_ARGS* args;
    const char16_t* want;
  } cases[] = {
      {u"a$$b$#c", nullptr, u"a$b#c"},
      {u"x$Ny", &set, u"xctly"},
      {u"x$Ny", nullptr, u"xy"},
      {u"abc$", nullptr, u"abc"},
      {u"#if F ok#eif\n", &set, u" ok\r\n"},
      {u"#if F ok#eif\n", &unset, u"\r\n"},
      {u"#if F ok", &unset, u""},
      {u"#ifdef F\nbody\n#endif tail\nrest", &set, u"body\r\nrest"},
      {u"#ifdef F\nbody\n#endif tail\nrest", &unset, u"rest"},
      {u"#ifdef F\r\n#if F a#eif\r\n#endif\r\nz", &set, u" a\r\nz"},
      {u"a\rb\nc\r\nd\n\re", nullptr, u"a\r\nb\r\nc\r\nd\r\n\r\ne"},
      {u"#s one\nA\n#es\n#s two\nB\n#es", nullptr, u"A\r\n"},
      {u"a#9b", nullptr, u"a#9b"},  // no directive: copied, and the expansion goes on
      {u"#i", nullptr, u""},
      // Directives and breaks cut off by the template's end.
      {u"a#", nullptr, u"a#"},
      {u"#e", nullptr, u"#e"},
      {u"#ifdef", &unset, u""},
      {u"#if", &unset, u""},
      {u"x\r", nullptr, u"x\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(narrow(text(c.in, c.args)), narrow(c.want)) << narrow(c.in);
}

TEST_F(Template, ExpandsSections) {
  const char16_t* t = u"#s one\nA\n#es\n#s two\nB\n#es";
  // Expansion starts right after the name, so the header's own line break comes first in the
  // result.
  EXPECT_EQ(section(t, u"TWO"), u"\r\nB\r\n");
  EXPECT_EQ(section(t, u"one"), u"\r\nA\r\n");
  EXPECT_EQ(section(t, u"three"), u"");
  // A longer name in the template is another section, underscore or not.
  const char16_t* u = u"#s one_x\nX\n#es\n#s one2\nZ\n#es\n#s one\nY\n#es";
  // The longer names stand first, so a match on the prefix alone would return X.
  EXPECT_EQ(section(u, u"one"), u"\r\nY\r\n");
  EXPECT_EQ(section(u, u"one_x"), u"\r\nX\r\n");
  EXPECT_EQ(section(u"#s one", u"one"), u"");
  EXPECT_EQ(section(u"#s", u""), u"");
  EXPECT_EQ(section(u"#s one\nA", u"one"), u"\r\nA");
}

// A section larger than the buffer may grow in memory goes on into the spill
// file, whole and in order.
TEST_F(Template, LargeSectionSpills) {
  std::u16string body;
  for (int i = 0; i < 300; ++i) body += u"line $$" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\n";
  const std::u16string t = u"#s big\n" + body + u"#es\n";
  std::u16string want = u"\r\n";
  // Each line expands to 9 units, 7 and CR LF, so the result has 2 + 300 * 9 = 2702, far above the
  // limit set below.
  for (int i = 0; i < 300; ++i) want += u"line $" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) + u"\r\n";
  EXPECT_EQ(section(t.c_str(), u"big"), want);
  kvshared::strbuf::set_growth_limit(256);
  const std::u16string spilled = section(t.c_str(), u"big");
  // The limit is not tied to one buffer, so it is reset before other tests run.
  kvshared::strbuf::set_growth_limit(0);
  EXPECT_EQ(spilled, want);
}

TEST_F(Template, NullArgumentsDoNothing) {
  sh_stringbuffer b{};
  e_->ExpandText(nullptr, &b, nullptr);
  e_->ExpandText(u"x", nullptr, nullptr);
  e_->ExpandSection(u"#s a\nx", nullptr, &b, nullptr);
  // The buffer was never given any text, so there is nothing to delete.
  EXPECT_EQ(b.length, 0u);
  EXPECT_EQ(b.text, nullptr);
  shDestroyTemplateExpander(nullptr);
}

}  // namespace
