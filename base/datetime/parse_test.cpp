#include <gtest/gtest.h>

#include <string>

#include "base/datetime/shtime.h"
#include "base/locale/settings.h"
#include "base/locale/test_settings.h"

namespace {

struct ParseCase {
  const char16_t* text;
  int kind;
  const char16_t* culture;
  int rc;
  int year, month, day, hour, minute, second, microseconds;  // checked on success; -1 = not set
};

constexpr int X = -1;
constexpr const char16_t* kMDY = nullptr;  // the profile's order, month first by default
constexpr const char16_t* kDMY = u"iDate=1";
constexpr const char16_t* kYMD = u"sDate=/\tiDate=2";

const ParseCase kCases[] = {
    // dates in month, day, year order
    {u"12/31/99", 2, kMDY, 0, 1999, 12, 31, 255, X, X, X},
    {u"1/1/49", 2, kMDY, 0, 2049, 1, 1, 255, X, X, X},
    {u"1-1-00", 2, kMDY, 0, 2000, 1, 1, 255, X, X, X},
    {u"1/1/50", 2, kMDY, 0, 1950, 1, 1, 255, X, X, X},
    {u"2004-02-29", 2, kMDY, 0, 2004, 2, 29, 255, X, X, X},
    {u"2004-02-30", 2, kMDY, 1, X, X, X, X, X, X, X},
    {u"2004/13/01", 2, kMDY, 2, X, X, X, X, X, X, X},
    {u"1900-02-29", 2, kMDY, 1, X, X, X, X, X, X, X},
    {u"2/32/2004", 2, kMDY, 1, X, X, X, X, X, X, X},
    {u"2/3/204", 2, kMDY, 7, X, X, X, X, X, X, X},
    {u"2/3/0000", 2, kMDY, 7, X, X, X, X, X, X, X},
    {u"Jan. 5, 2004", 2, kMDY, 0, 2004, 1, 5, 255, X, X, X},
    {u"september 9 2009", 2, kMDY, 0, 2009, 9, 9, 255, X, X, X},
    {u"May. 5, 2004", 2, kMDY, 0, 2004, 5, 5, 255, X, X, X},
    {u"Janu 5, 2004", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"5 jan 2004", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"/1/2004", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"1//2004", 2, kMDY, 1, X, X, X, X, X, X, X},  // 2004 lands in the day slot
    {u"1/1/2004 10", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"1/1", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"1/1/2004x", 2, kMDY, 6, X, X, X, X, X, X, X},
    // other orders
    {u"5 jan 2004", 2, kDMY, 0, 2004, 1, 5, 255, X, X, X},
    {u"31.12.99", 2, kDMY, 0, 1999, 12, 31, 255, X, X, X},
    {u"99/12/31", 2, kYMD, 0, 1999, 12, 31, 255, X, X, X},
    {u"2004-12-31", 2, kDMY, 0, 2004, 12, 31, 255, X, X, X},
    // times
    {u"10:30:15.5", 3, kMDY, 0, X, X, X, 10, 30, 15, 500000},
    {u"10:30:15.000123", 3, kMDY, 0, X, X, X, 10, 30, 15, 123},
    {u"10:30:15.1234567", 3, kMDY, 8, X, X, X, X, X, X, X},
    {u"12:15 am", 3, kMDY, 0, X, X, X, 0, 15, 0, 0},
    {u"0:05AM", 3, kMDY, 0, X, X, X, 0, 5, 0, 0},
    {u"0:00 am", 3, kMDY, 5, X, X, X, X, X, X, X},
    {u"12 pm", 3, kMDY, 0, X, X, X, 12, 0, 0, 0},
    {u"6:30 Pm", 3, kMDY, 0, X, X, X, 18, 30, 0, 0},
    {u"13 pm", 3, kMDY, 5, X, X, X, X, X, X, X},
    {u"am", 3, kMDY, 6, X, X, X, X, X, X, X},
    {u"24:00", 3, kMDY, 5, X, X, X, X, X, X, X},
    {u"23:60", 3, kMDY, 4, X, X, X, X, X, X, X},
    {u"23:59:60", 3, kMDY, 3, X, X, X, X, X, X, X},
    {u":30", 3, kMDY, 6, X, X, X, X, X, X, X},
    {u"jan", 3, kMDY, 6, X, X, X, X, X, X, X},
    {u"", 3, kMDY, 6, X, X, X, X, X, X, X},
    // date-times
    {u"2004-01-02T03:04:05.06", 1, kMDY, 0, 2004, 1, 2, 3, 4, 5, 60000},
    {u"1/2/2004 3:04 pm", 1, kMDY, 0, 2004, 1, 2, 15, 4, 0, 0},
    {u"1/2/2004", 1, kMDY, 0, 2004, 1, 2, 0, 0, 0, 0},
    // long tokens: 20 characters never, 19 only at the end
    {u"12345678901234567890", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"1/1/12345678901234567890", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"1/1/1234567890123456789", 2, kMDY, 7, X, X, X, X, X, X, X},
    {u"1234567890123456789/1/1", 2, kMDY, 6, X, X, X, X, X, X, X},
    {u"abcdefghijklmnopqrst", 2, kMDY, 6, X, X, X, X, X, X, X},
};

TEST(DateParse, FixedOrderCases) {
  for (const ParseCase& c : kCases) {
    SCOPED_TRACE(testing::Message() << "\"" << std::string(c.text, c.text + std::u16string(c.text).size())
                                    << "\" kind " << c.kind);
    SHTime t;
    shdtBuildTime(&t, 1971, 7, 8, 9, 10, 11, 12);  // fields a kind leaves alone keep these
    ASSERT_EQ(shdtParseEx(&t, c.text, c.kind, c.culture), c.rc);
    if (c.rc != 0) continue;
    if (c.kind == 3) {
      EXPECT_EQ(t.year, SHTIME_NO_DATE);
      EXPECT_EQ(t.month, 6);
      EXPECT_EQ(t.day, 8);
    } else {
      EXPECT_EQ(t.year + 1900, c.year);
      EXPECT_EQ(t.month + 1, c.month);
      EXPECT_EQ(t.day, c.day);
    }
    EXPECT_EQ(t.hour, c.hour);
    if (c.kind == 2) {
      EXPECT_EQ(t.minute, 10);
      EXPECT_EQ(t.second, 11);
      EXPECT_EQ(t.microseconds, 12);
    } else {
      EXPECT_EQ(t.minute, c.minute);
      EXPECT_EQ(t.second, c.second);
      EXPECT_EQ(t.microseconds, c.microseconds);
    }
  }
}

TEST(DateParse, OrderFromTheSystemProfile) {
  namespace s = kvshared::locale::settings;
  SHTime t{};
  ASSERT_TRUE(s::write_profile_string(u"", u"intl", u"iDate", u"1"));
  EXPECT_EQ(shdtParse(&t, u"5 jan 2004", 2), 0);
  EXPECT_EQ(t.day, 5);
  EXPECT_EQ(t.month, 0);
  // A culture text wins over the profile; without "iDate" it means month first.
  EXPECT_EQ(shdtParseEx(&t, u"5 jan 2004", 2, u"sDate=."), 6);
  s::write_profile_string(u"", u"intl", u"iDate", nullptr);
  EXPECT_EQ(shdtParse(&t, u"5 jan 2004", 2), 6);
}

TEST(DateParse, NullArguments) {
  SHTime t{};
  EXPECT_EQ(shdtParse(&t, nullptr, 2), 6);
  EXPECT_EQ(shdtParse(nullptr, u"1/1/2004", 2), 6);
}

}  // namespace
