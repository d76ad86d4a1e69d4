#include "base/url/url.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/values/test_support.h"

using kvtest::make_string;
using kvtest::Ref;
using kvtest::text_of;

namespace {

using Entries = std::multimap<std::u16string, std::u16string>;

// Every entry of the dictionary as key -> value texts.
Entries entries_of(ISH_StringDictionary* d) {
  Entries out;
  Ref<ISH_EnumUnknown> keys, values;
  d->GetKeys(keys.out());
  d->GetValues(values.out());
  kvp::IUnknown* k = nullptr;
  kvp::IUnknown* v = nullptr;
  while (keys->Next(1, &k, nullptr) == kvp::S_OK && values->Next(1, &v, nullptr) == kvp::S_OK) {
    out.emplace(text_of(static_cast<ISH_String*>(k)), text_of(static_cast<ISH_String*>(v)));
    k->Release();
    v->Release();
  }
  return out;
}

Entries parse(const char16_t* url, kvp::HRESULT want = kvp::S_OK) {
  Ref<ISH_String> s = make_string(url);
  Ref<ISH_StringDictionary> d;
  EXPECT_EQ(StringDictionaryFromURL(s.get(), d.out()), want) << std::string(url, url + std::char_traits<char16_t>::length(url));
  return d ? entries_of(d.get()) : Entries{};
}

std::u16string build(const std::vector<std::pair<const char16_t*, const char16_t*>>& parts) {
  ISH_StringDictionary* raw = nullptr;
  CreateStringDictionary(&raw);
  Ref<ISH_StringDictionary> d(raw);
  for (auto [key, value] : parts) {
    Ref<ISH_String> k = make_string(key);
    Ref<ISH_String> v = make_string(value);
    d->Add(k.get(), v.get());
  }
  Ref<ISH_String> url;
  EXPECT_EQ(URLFromStringDictionary(d.get(), url.out()), kvp::S_OK);
  return url ? text_of(url.get()) : u"";
}

TEST(UrlParse, SplitsEveryPart) {
  EXPECT_EQ(parse(u"svc://ann@box:99/dir/a.txt?x=1&y=two+words"),
            (Entries{{u"service", u"svc"},
                     {u"user", u"ann"},
                     {u"host", u"box"},
                     {u"port", u"99"},
                     {u"path", u"dir\\a.txt"},
                     {u"x", u"1"},
                     {u"y", u"two words"}}));
  EXPECT_EQ(parse(u"svc://ann:pw@box:99/dir/a.txt?x=1"),
            (Entries{{u"service", u"svc"},
                     {u"user", u"ann"},
                     {u"password", u"pw"},
                     {u"host", u"box"},
                     {u"port", u"99"},
                     {u"path", u"dir\\a.txt"},
                     {u"x", u"1"}}));
}

TEST(UrlParse, OptionalPartsAndParameters) {
  struct Case {
    const char16_t* url;
    Entries want;
  } cases[] = {
      {u"svc:box", {{u"service", u"svc"}, {u"host", u"box"}}},
      {u"svc:/file", {{u"service", u"svc"}, {u"path", u"file"}}},
      {u"svc://box?flag", {{u"service", u"svc"}, {u"host", u"box"}, {u"flag", u""}}},
      {u"svc://box?=v", {{u"service", u"svc"}, {u"host", u"box"}}},
      {u"svc://box?&a=1&a=2", {{u"service", u"svc"}, {u"host", u"box"}, {u"a", u"1"}, {u"a", u"2"}}},
      {u"svc://b%41x", {{u"service", u"svc"}, {u"host", u"bAx"}}},
      {u"svc://h/C|/x%2fy%7c", {{u"service", u"svc"}, {u"host", u"h"}, {u"path", u"C:\\x/y|"}}},
      {u"svc://h?a%2bb=c%26d+e", {{u"service", u"svc"}, {u"host", u"h"}, {u"a+b", u"c&d e"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.url), c.want);
}

TEST(UrlParse, PercentWithoutTwoHexDigitsStaysAsItIs) {
  struct Case {
    const char16_t* url;
    const char16_t* host;
  } cases[] = {
      {u"svc://a%", u"a%"}, {u"svc://a%4", u"a%4"}, {u"svc://a%zz", u"a%zz"},
      {u"svc://a%4g1", u"a%4g1"}, {u"svc://%%41", u"%A"},
  };
  for (const Case& c : cases) {
    Entries e = parse(c.url);
    EXPECT_EQ(e.find(u"host")->second, c.host);
  }
}

TEST(UrlParse, RejectsTextWithoutService) {
  for (const char16_t* bad : {u"box", u"", u":x", u"a/b:c", u"a@b:c"}) parse(bad, kvp::E_FAIL);
  ISH_StringDictionary* untouched = reinterpret_cast<ISH_StringDictionary*>(1);
  EXPECT_EQ(StringDictionaryFromURL(nullptr, &untouched), kvp::E_FAIL);
  Ref<ISH_String> nullText = make_string(nullptr);
  EXPECT_EQ(StringDictionaryFromURL(nullText.get(), &untouched), kvp::E_FAIL);
  EXPECT_EQ(untouched, reinterpret_cast<ISH_StringDictionary*>(1));
}

TEST(UrlBuild, EncodesEachPartByKind) {
  EXPECT_EQ(build({{u"service", u"svc"}, {u"host", u"box"}, {u"path", u"C:\\temp"}, {u"q", u"a b"}}),
            u"svc://box/C|/temp?q=a+b");
  EXPECT_EQ(build({{u"service", u"svc"}, {u"host", u"box"}, {u"v", u"&"}}), u"svc://box?v=%26");
  EXPECT_EQ(build({{u"service", u"svc"}, {u"user", u"/"}, {u"host", u"box"}}), u"svc://%2f@box");
  EXPECT_EQ(build({{u"user", u"u"}, {u"password", u"p:w"}, {u"host", u"h"}, {u"port", u"1"}}), u"://u:p%3aw@h:1");
  EXPECT_EQ(build({{u"service", u"svc"}, {u"host", u"h"}, {u"flag", u""}}), u"svc://h?flag");
  // '+' in a parameter is escaped; 254 is escaped, 255 and above are not.
  EXPECT_EQ(build({{u"service", u"s"}, {u"k+", u"\u00FE\u00FF\u4E2D"}}), u"s://?k%2b=%fe\u00FF\u4E2D");
  // A password without a user is not written.
  EXPECT_EQ(build({{u"service", u"s"}, {u"password", u"p"}, {u"host", u"h"}}), u"s://h");
}

TEST(UrlBuild, RoundTripsParsedText) {
  for (const char16_t* url : {u"svc://ann:pw@box:99/dir/a.txt?x=1", u"svc://h?a=1&a=2", u"db://%2f@h/a%3fb"}) {
    Ref<ISH_String> s = make_string(url);
    Ref<ISH_StringDictionary> d;
    ASSERT_EQ(StringDictionaryFromURL(s.get(), d.out()), kvp::S_OK);
    Ref<ISH_String> back;
    ASSERT_EQ(URLFromStringDictionary(d.get(), back.out()), kvp::S_OK);
    EXPECT_EQ(text_of(back.get()), url);
  }
  ISH_String* out = nullptr;
  EXPECT_EQ(URLFromStringDictionary(nullptr, &out), kvp::E_INVALIDARG);
}

}  // namespace
