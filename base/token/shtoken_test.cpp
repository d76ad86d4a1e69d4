#include "base/token/shtoken.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Tokens = std::vector<std::pair<int, std::u16string>>;

std::string utf8(const std::u16string& s) {
  std::string r;
  for (char16_t c : s) {
    if (c < 0x80)
      r += static_cast<char>(c);
    else
      r += "\\u" + std::to_string(c);
  }
  return r;
}

struct Context {
  Context() : context(kvstg_begin(4096)) {}
  ~Context() { kvstg_end(context); }
  kvstg_context* context;
};

void drop(sh_tokenizer* s, sh_token* t) {
  if (t && --t->refs == 0) kvstg_fee(s->context, t);
}

enum Option { kDefault, kDateOff, kDotOn };

// Every token up to the end of the text, as kinds and texts.
Tokens scan_all(const std::u16string& text, Option option = kDefault) {
  Context c;
  sh_tokenizer* s = shtokenInit(c.context, nullptr, text.c_str());
  EXPECT_NE(s, nullptr);
  if (option == kDateOff) s->dateOption = 0;
  if (option == kDotOn) s->dotOption = 1;
  Tokens out;
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(shtoken(s, 99), nullptr);  // no such kind: scans and keeps the token
    const sh_token_entry& e = s->stack[s->top];
    if (e.kind == SHTOKEN_END) break;
    out.emplace_back(e.kind, e.token->text);
    EXPECT_EQ(shtokenCheck(s, SHTOKEN_ANY), 1);
  }
  shtokenEnd(s);
  return out;
}

TEST(Tokenizer, KindsAndTexts) {
  struct Case {
    std::u16string text;
    Option option;
    Tokens expect;
  } cases[] = {
      // identifiers
      {u"a.b", kDefault, {{0, u"a.b"}}},
      {u"a.b", kDotOn, {{0, u"a"}, {7, u"."}, {0, u"b"}}},
      {u"a.(", kDefault, {{0, u"a"}, {7, u"."}, {9, u"("}}},
      {u"a::b x$1#_", kDefault, {{0, u"a::b"}, {0, u"x$1#_"}}},
      {u"_a", kDefault, {{1, u"_"}, {0, u"a"}}},
      {u"Straße été", kDefault, {{0, u"Straße"}, {0, u"été"}}},
      // numbers
      {u"12 1.5 .5 2e10 1e-3", kDefault, {{3, u"12"}, {4, u"1.5"}, {4, u".5"}, {4, u"2e10"}, {4, u"1e-3"}}},
      {u"2e+", kDefault, {{19, u"2e+"}}},
      {u"12d 1.5D", kDefault, {{5, u"12d"}, {5, u"1.5D"}}},
      {u"12dx", kDefault, {{3, u"12"}, {0, u"dx"}}},
      // dates and times
      {u"2004-01-31", kDefault, {{16, u"2004-01-31"}}},
      {u"2004-01-31 10:20:30.5", kDefault, {{18, u"2004-01-31 10:20:30.5"}}},
      {u"10:20:30", kDefault, {{17, u"10:20:30"}}},
      {u"2004-01-31", kDateOff, {{3, u"2004"}, {1, u"-"}, {3, u"01"}, {1, u"-"}, {3, u"31"}}},
      {u"10:20", kDefault, {{19, u"10:20"}}},
      {u"2004-02-30", kDefault, {{19, u"2004-02-30"}}},  // no such day
      {u"25:00:00", kDefault, {{19, u"25:00:00"}}},
      {u"2004-1", kDefault, {{19, u"2004-1"}}},
      // strings
      {u"'it~'s'", kDefault, {{6, u"it's"}}},
      {u"\"~h41~065~o101\"", kDefault, {{6, u"AAA"}}},
      {u"\"~n~t~~\"", kDefault, {{6, u"\n\t~"}}},
      {u"\"~q\"", kDefault, {{6, u"~q"}}},
      {u"'say \"hi\"'", kDefault, {{6, u"say \"hi\""}}},
      {u"\"~h00\"", kDefault, {{19, u""}, {19, u""}}},  // the closing quote opens a string
      {u"\"a~256", kDefault, {{19, u"a"}}},
      {u"\"a~hx1", kDefault, {{19, u"a"}, {0, u"x1"}}},
      {u"\"abc", kDefault, {{19, u"abc"}}},
      // operators and punctuation
      {u"a<=b<>c", kDefault, {{0, u"a"}, {1, u"<="}, {0, u"b"}, {1, u"<>"}, {0, u"c"}}},
      {u",-1", kDefault, {{1, u","}, {1, u"-"}, {3, u"1"}}},
      {u",#12", kDefault, {{1, u","}, {15, u"12"}}},
      {u"a=-b", kDefault, {{0, u"a"}, {1, u"="}, {1, u"-"}, {0, u"b"}}},
      {u"x+=1", kDefault, {{0, u"x"}, {1, u"+="}, {3, u"1"}}},
      {u"`{}():", kDefault, {{2, u"`"}, {13, u"{"}, {14, u"}"}, {9, u"("}, {10, u")"}, {8, u":"}}},
      {u"a/*b*/c//d\ne", kDefault, {{0, u"a"}, {0, u"c"}, {0, u"e"}}},
      {u"a /* b", kDefault, {{0, u"a"}, {19, u""}}},
      // directives
      {u"#12", kDefault, {{15, u"12"}}},
      {u"#define x", kDefault, {{19, u"define"}, {0, u"x"}}},
      {u"#include x.h", kDefault, {}},
      {u"#include <x.h>\nnext", kDefault, {{0, u"next"}}},
      {u"#include", kDefault, {{19, u"include"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scan_all(c.text, c.option), c.expect) << utf8(c.text);
  }
}

TEST(Tokenizer, RequestsPushBackAndRestOfText) {
  Context c;
  const std::u16string text = u"a b c d e f g";
  sh_tokenizer* s = shtokenInit(c.context, nullptr, text.c_str());
  ASSERT_NE(s, nullptr);
  // A request of another kind leaves the token for the next one.
  EXPECT_EQ(shtoken(s, SHTOKEN_INTEGER), nullptr);
  EXPECT_EQ(shtokenCheck(s, SHTOKEN_STRING), 0);
  sh_token* a = shtoken(s, SHTOKEN_IDENTIFIER);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(std::u16string(a->text), u"a");
  EXPECT_EQ(a->refs, 1u);
  // Raising the top right after a successful request puts the token back.
  ++s->top;
  EXPECT_EQ(shtoken(s, SHTOKEN_IDENTIFIER), a);

  // Five tokens fit on the stack; a sixth push is ignored.
  std::vector<sh_token*> taken{a};
  for (int i = 0; i < 5; ++i) taken.push_back(shtoken(s, SHTOKEN_IDENTIFIER));  // b .. f
  for (sh_token* t : taken) shtokenReject(s, t, SHTOKEN_IDENTIFIER);
  EXPECT_EQ(s->top, SHTOKEN_STACK - 1);
  for (int i = SHTOKEN_STACK - 1; i >= 0; --i) EXPECT_EQ(shtoken(s, SHTOKEN_IDENTIFIER), taken[i]);
  drop(s, taken[5]);  // the ignored push stayed with its holder
  // A rejected token may come back with another kind.
  sh_token* g = shtoken(s, SHTOKEN_IDENTIFIER);
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(std::u16string(g->text), u"g");
  shtokenReject(s, g, SHTOKEN_STRING);
  EXPECT_EQ(shtoken(s, SHTOKEN_IDENTIFIER), nullptr);
  EXPECT_EQ(shtoken(s, SHTOKEN_STRING), g);
  for (int i = 0; i < 5; ++i) drop(s, taken[i]);
  drop(s, g);
  // After the end every scan gives the end again.
  EXPECT_EQ(shtokenCheck(s, SHTOKEN_END), 1);
  EXPECT_EQ(shtokenCheck(s, SHTOKEN_END), 1);
  shtokenEnd(s);

  // The rest of the text starts with the token that did not match.
  const std::u16string sql = u"where x = 1\n  order by y";
  s = shtokenInit(c.context, nullptr, sql.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(shtoken(s, SHTOKEN_STRING), nullptr);
  sh_token* rest = shtoken(s, SHTOKEN_REST);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(std::u16string(rest->text), sql);
  EXPECT_EQ(s->top, 0);  // the stack was not touched
  drop(s, rest);
  shtokenEnd(s);  // releases the token still on the stack
}

TEST(Tokenizer, LinesColumnsAndLongTokens) {
  Context c;
  const std::u16string text = u"a /* one\ntwo */ b\n  // note\n  c \"x\ny\" d";
  sh_tokenizer* s = shtokenInit(c.context, nullptr, text.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(shtokenLine(s), 1);
  EXPECT_EQ(shtokenColumn(s), 1);
  std::vector<std::pair<int, int>> at;  // line and column after each token
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(shtokenCheck(s, SHTOKEN_ANY), 1);
    at.emplace_back(shtokenLine(s), shtokenColumn(s));
  }
  // Line feeds in the block comment and the string do not count; those
  // between tokens and at the end of the line comment do.
  const std::vector<std::pair<int, int>> expect = {{1, 2}, {1, 18}, {3, 4}, {3, 10}};
  EXPECT_EQ(at, expect);
  EXPECT_EQ(shtokenFile(s), nullptr);
  shtokenEnd(s);

  // Token texts grow past the first buffer.
  std::u16string big = u"'";
  for (int i = 0; i < 3000; ++i) big += static_cast<char16_t>(u'a' + i % 26);
  big += u"' tail";
  s = shtokenInit(c.context, nullptr, big.c_str());
  ASSERT_NE(s, nullptr);
  sh_token* t = shtoken(s, SHTOKEN_STRING);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->text), big.substr(1, 3000));
  EXPECT_GE(s->capacity, 3001u);
  drop(s, t);
  sh_token* tail = shtoken(s, SHTOKEN_IDENTIFIER);
  ASSERT_NE(tail, nullptr);
  EXPECT_EQ(std::u16string(tail->text), u"tail");
  drop(s, tail);
  shtokenEnd(s);

  // A long string whose plain runs lie between escapes: the runs come whole,
  // the escapes resolved, and the column after it counts every character.
  const std::u16string runs = u"'" + std::u16string(600, u'a') + u"~'" + std::u16string(600, u'b') + u"~n~~c' z";
  s = shtokenInit(c.context, nullptr, runs.c_str());
  ASSERT_NE(s, nullptr);
  t = shtoken(s, SHTOKEN_STRING);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(std::u16string(t->text), std::u16string(600, u'a') + u"'" + std::u16string(600, u'b') + u"\n~c");
  EXPECT_EQ(shtokenColumn(s), runs.size() - 1);  // at the blank before "z"
  drop(s, t);
  shtokenEnd(s);

  // A null text reads as an empty one.
  s = shtokenInit(c.context, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(shtokenCheck(s, SHTOKEN_END), 1);
  shtokenEnd(s);
}

}  // namespace
