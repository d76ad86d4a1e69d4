// Dates of the payment service in local time, against Python's time module
// as the oracle, and the strictness of the text conversions.
#include "payment/pipeline/tbtext.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

// time.strftime of each second count in the zone, one line each.
std::vector<std::string> python_dates(const char* zone, const std::vector<long long>& seconds) {
  std::string list;
  for (long long s : seconds) list += std::to_string(s) + ",";
  const std::string cmd = std::string("TZ=") + zone +
                          " /usr/bin/python3 -c \"import time; [print(time.strftime('%d/%m/%Y %H:%M:%S', "
                          "time.localtime(s))) for s in [" + list + "]]\"";
  std::vector<std::string> out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[64];
    while (std::fgets(line, sizeof line, p)) out.emplace_back(line, std::strcspn(line, "\n"));
    pclose(p);
  }
  return out;
}

TEST(PaymentDates, MillisecondsWithOrWithoutAnOffsetGiveLocalTime) {
  struct Case {
    const char* text;
    long long seconds;  // floor of the milliseconds over 1000
  };
  const std::vector<Case> cases = {
      {"/Date(1420070400000+0000)/", 1420070400}, {"/Date(1420070400000)/", 1420070400},
      {"/Date(1420070400999-0500)/", 1420070400}, {"/Date(0+0200)/", 0},
      {"/Date(-1)/", -1},                         {"/Date(-1000+0000)/", -1},
      {"/Date(-86400001)/", -86401},              {"/Date(951782400000)/", 951782400},
      {"/Date(253402214399000)/", 253402214399},
  };
  std::vector<long long> seconds;
  for (const Case& c : cases) seconds.push_back(c.seconds);
  for (const char* zone : {"UTC", "Etc/GMT-2", "America/New_York", "Asia/Jerusalem"}) {
    SCOPED_TRACE(zone);
    const std::vector<std::string> expected = python_dates(zone, seconds);
    ASSERT_EQ(expected.size(), cases.size());
    setenv("TZ", zone, 1);
    tzset();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].text);
      char buffer[24];
      std::fill(std::begin(buffer), std::end(buffer), '~');
      ASSERT_TRUE(tillbridge::put_date(cases[i].text, buffer));
      EXPECT_EQ(std::string(buffer), expected[i]);
      EXPECT_EQ(buffer[20], '~');
    }
  }
  setenv("TZ", "UTC", 1);
  tzset();
}

TEST(PaymentDates, MalformedTextsWriteNothing) {
  setenv("TZ", "UTC", 1);
  tzset();
  for (const char* text : {"", "/Date()/", "/Date(+0000)/", "/Date(abc)/", "/Date(12a3)/", "/Date(123+02)/",
                           "/Date(123+02x0)/", "Date(123)/", "/Date(123)", "/date(123)/", "/Date(--1)/",
                           "/Date(1234567890123456789)/", "/Date(253402300800000)/", "/Date( 1)/"}) {
    SCOPED_TRACE(text);
    char buffer[24];
    std::fill(std::begin(buffer), std::end(buffer), '~');
    EXPECT_FALSE(tillbridge::put_date(text, buffer));
    EXPECT_TRUE(std::all_of(std::begin(buffer), std::end(buffer), [](char c) { return c == '~'; }));
  }
}

TEST(PaymentTexts, ConversionsRefuseWhatIsNotUnicode) {
  std::u16string wide;
  std::string narrow;
  for (const char* bad : {"\xC3", "\xC3\x28", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(bad)));
    EXPECT_FALSE(tillbridge::utf8_to_utf16(bad, wide));
  }
  ASSERT_TRUE(tillbridge::utf8_to_utf16("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", wide));
  EXPECT_EQ(wide, u"aé€\U0001F600");
  ASSERT_TRUE(tillbridge::utf16_to_utf8(wide, narrow));
  EXPECT_EQ(narrow, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  for (std::u16string bad : {std::u16string(1, char16_t(0xD800)), std::u16string(1, char16_t(0xDC00)),
                             std::u16string(u"x") + char16_t(0xD83D) + u"y"})
    EXPECT_FALSE(tillbridge::utf16_to_utf8(bad, narrow));
}

}  // namespace
