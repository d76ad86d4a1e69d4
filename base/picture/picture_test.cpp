#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "base/locale/calendar_cache.h"
#include "base/locale/locale_source.h"
#include "base/picture/picture_match.h"
#include "base/picture/picture_parse.h"
#include "platform/clock/clock.h"

namespace {

using namespace kvshared::locale;
using kvshared::picture::match_picture;
using kvshared::picture::PictureMatch;

constexpr std::uint32_t kLcidFrench = 1036;  // not in the fixed tables

// The fixed locale tables, German as the user's and the system's locale, and
// the clock pinned at 2010-06-15 09:45:30 UTC.
class Pictures : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    set_locale_source(&fixed_locale_source());
    set_default_lcids(kLcidGerman, kLcidGerman);
    kvp::clock::set_fixed_time(1276595130);
  }
  void TearDown() override {
    kvp::clock::clear_fixed_time();
    set_default_lcids(0, 0);
    set_locale_source(nullptr);
  }

  struct Parsed {
    int rc;
    SHTime t;
  };
  static Parsed parse(const char16_t* text, int kind, int strict, std::uint32_t lcid = 0) {
    Parsed p{0, {}};
    p.t.microseconds = 4242;
    p.t.year = 77;
    p.rc = shdtParseStringExWithLcid(&p.t, text, kind, strict, lcid);
    return p;
  }
};

// Year, month 1-12, day, hour, minute, second of a record.
std::string fields(const SHTime& t) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year + 1900, t.month + 1, t.day, t.hour, t.minute,
           t.second);
  return buf;
}

TEST_F(Pictures, GermanDatesAndTimes) {
  struct Case {
    const char16_t* text;
    int kind, strict;
    const char* expected;
  } cases[] = {
      {u"24.12.2004 18:30:00", SHDT_KIND_DATETIME, 0, "2004-12-24 18:30:00"},
      {u"24.12.2004 18:30:00", SHDT_KIND_DATETIME, 1, "2004-12-24 18:30:00"},
      {u"24.12.2004", SHDT_KIND_DATE, 0, "2004-12-24 00:00:00"},
      {u"24.12.2004", SHDT_KIND_DATETIME, 1, "2004-12-24 00:00:00"},
      {u"24.12.2004 x", SHDT_KIND_DATETIME, 0, "2004-12-24 00:00:00"},
      {u"  24.12.2004 \r\n", SHDT_KIND_DATETIME, 1, "2004-12-24 00:00:00"},
      {u"18:30:00", SHDT_KIND_TIME, 1, "1900-01-01 18:30:00"},
      {u"29.02.2004", SHDT_KIND_DATE, 1, "2004-02-29 00:00:00"},
      // Two-digit years end at the calendar's maximum, 2029.
      {u"24.12.30", SHDT_KIND_DATE, 1, "1930-12-24 00:00:00"},
      {u"24.12.29", SHDT_KIND_DATE, 1, "2029-12-24 00:00:00"},
      {u"24.12.00", SHDT_KIND_DATE, 1, "2000-12-24 00:00:00"},
      // Month names through the long date "d. MMMM yyyy", without case; a
      // missing blank after the separator is passed over.
      {u"24. Dezember 2004", SHDT_KIND_DATE, 1, "2004-12-24 00:00:00"},
      {u"3. M\u00c4RZ 2004", SHDT_KIND_DATE, 1, "2004-03-03 00:00:00"},
      {u"24.Dezember 2004", SHDT_KIND_DATE, 1, "2004-12-24 00:00:00"},
      // 9999 is kept like any other year when not strict.
      {u"31.12.9999", SHDT_KIND_DATE, 0, "9999-12-31 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.expected) + " kind " + std::to_string(c.kind));
    const Parsed p = parse(c.text, c.kind, c.strict);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(fields(p.t), c.expected);
    EXPECT_EQ(p.t.microseconds, 4242);  // left as it was
  }
}

TEST_F(Pictures, GermanFailuresLeaveTheRecordAlone) {
  struct Case {
    const char16_t* text;
    int kind, strict;
  } cases[] = {
      {u"24.12.2004 x", SHDT_KIND_DATETIME, 1},
      // A time that does not parse is not dropped in favour of midnight.
      {u"24.12.2004 18:30", SHDT_KIND_DATETIME, 1},
      {u"24.12.2004 18:30:00", SHDT_KIND_DATE, 1},
      {u"30.02.2004", SHDT_KIND_DATE, 0},   // no such day
      {u"24.13.2004", SHDT_KIND_DATE, 0},   // a thirteenth month reads, but is no date
      {u"24.12.1600", SHDT_KIND_DATE, 0},   // before 1601
      {u"24.12.0000", SHDT_KIND_DATE, 1},
      {u"", SHDT_KIND_DATE, 0},
      {u"18:30", SHDT_KIND_TIME, 0},        // no picture without seconds matches alone
      {u"24.12.2004", 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::u16string(c.text).size());
    const Parsed p = parse(c.text, c.kind, c.strict);
    EXPECT_EQ(p.rc, SHDT_BAD_FORMAT);
    EXPECT_EQ(p.t.year, 77);
    EXPECT_EQ(p.t.microseconds, 4242);
  }
  SHTime t{};
  EXPECT_EQ(shdtParseStringEx(&t, nullptr, SHDT_KIND_DATE, 0), SHDT_BAD_FORMAT);
  EXPECT_EQ(shdtParseStringEx(nullptr, u"24.12.2004", SHDT_KIND_DATE, 0), SHDT_BAD_FORMAT);
}

TEST_F(Pictures, EnglishDatesAndTwelveHourTimes) {
  set_default_lcids(kLcidEnglishUS, kLcidEnglishUS);
  struct Case {
    const char16_t* text;
    int kind;
    const char* expected;
  } cases[] = {
      {u"12/24/2004", SHDT_KIND_DATE, "2004-12-24 00:00:00"},
      {u"6:30:00 PM", SHDT_KIND_TIME, "1900-01-01 18:30:00"},
      {u"06:30:00 pm", SHDT_KIND_TIME, "1900-01-01 18:30:00"},
      {u"12:30:00 AM", SHDT_KIND_TIME, "1900-01-01 00:30:00"},
      {u"12:30:00 PM", SHDT_KIND_TIME, "1900-01-01 12:30:00"},
      {u"11:59:59 AM", SHDT_KIND_TIME, "1900-01-01 11:59:59"},
      {u"18:30:00", SHDT_KIND_TIME, "1900-01-01 18:30:00"},  // through H:mm:ss
      {u"12/24/2004 6:30:00 PM", SHDT_KIND_DATETIME, "2004-12-24 18:30:00"},
      {u"24-Dec-04", SHDT_KIND_DATE, "2004-12-24 00:00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const Parsed p = parse(c.text, c.kind, 1);
    ASSERT_EQ(p.rc, 0);
    EXPECT_EQ(fields(p.t), c.expected);
  }
  // Every long date of the table holds a comma, so none is ever used.
  EXPECT_EQ(parse(u"Friday, December 24, 2004", SHDT_KIND_DATE, 0, kLcidEnglishUS).rc, SHDT_BAD_FORMAT);
}

TEST_F(Pictures, UserLocaleFallsBackToTheSystems) {
  // A locale without data, and a locale whose pictures do not fit the text.
  set_default_lcids(kLcidFrench, kLcidGerman);
  EXPECT_EQ(fields(parse(u"24.12.2004", SHDT_KIND_DATE, 1).t), "2004-12-24 00:00:00");
  set_default_lcids(kLcidEnglishUS, kLcidGerman);
  EXPECT_EQ(parse(u"24.12.2004", SHDT_KIND_DATE, 1).rc, 0);
  EXPECT_EQ(parse(u"24.12.2004", SHDT_KIND_DATE, 1, kLcidFrench).rc, 0);
  // No fallback when the user's locale is the system's.
  set_default_lcids(kLcidEnglishUS, kLcidEnglishUS);
  EXPECT_EQ(parse(u"24.12.2004", SHDT_KIND_DATE, 1).rc, SHDT_BAD_FORMAT);
}

class OnePicture : public Pictures {
 protected:
  void SetUp() override {
    Pictures::SetUp();
    cache_.load(kLcidEnglishUS, kCalendarGregorian);
  }
  bool match(const char16_t* text, const char16_t* picture, bool strict, PictureMatch* m = nullptr) {
    PictureMatch local;
    return match_picture(text, picture, cache_, strict, kvp::clock::local_time(), m ? m : &local);
  }
  LocaleCalendarCache cache_;
};

TEST_F(OnePicture, ClocksAndDesignators) {
  EXPECT_FALSE(match(u"18:30:00", u"h:mm:ss tt", false));
  EXPECT_FALSE(match(u"18:30:00", u"hh:mm:ss tt", false));
  EXPECT_TRUE(match(u"18:30:00", u"H:mm:ss", true));
  EXPECT_TRUE(match(u"18:30:00", u"HH:mm:ss", true));
  EXPECT_FALSE(match(u"8:30:00", u"HH:mm:ss", false));  // two digits wanted
  EXPECT_FALSE(match(u"0:30:00 AM", u"h:mm:ss tt", false));
  EXPECT_FALSE(match(u"6:30:00 XM", u"h:mm:ss tt", false));
  EXPECT_FALSE(match(u"6:60:00", u"H:mm:ss", false));
  PictureMatch m;
  ASSERT_TRUE(match(u"6:30:00 PM", u"h:mm:ss tt", true, &m));
  EXPECT_EQ(m.hour, 18);
  ASSERT_TRUE(match(u"12:05:09 am", u"h:m:s tt", true, &m));
  EXPECT_EQ(m.hour, 0);
  EXPECT_EQ(m.minute, 5);
  EXPECT_EQ(m.second, 9);
  // A designator against a 24-hour clock changes nothing.
  ASSERT_TRUE(match(u"06:30:00 PM", u"HH:mm:ss tt", true, &m));
  EXPECT_EQ(m.hour, 6);
}

TEST_F(OnePicture, StrictnessAndWhereMatchingStops) {
  PictureMatch m;
  ASSERT_TRUE(match(u"24.12.2004 x", u"dd.MM.yyyy", false, &m));
  EXPECT_EQ(m.stop, 10u);
  EXPECT_FALSE(match(u"24.12.2004 x", u"dd.MM.yyyy", true));
  EXPECT_TRUE(match(u"24.12.2004 \t", u"dd.MM.yyyy", true));
  // Strict: the time becomes midnight when the picture has none; lenient:
  // the current time stays.
  ASSERT_TRUE(match(u"24.12.2004", u"dd.MM.yyyy", true, &m));
  EXPECT_EQ(m.hour * 10000 + m.minute * 100 + m.second, 0);
  ASSERT_TRUE(match(u"24.12.2004", u"dd.MM.yyyy", false, &m));
  EXPECT_EQ(m.hour * 10000 + m.minute * 100 + m.second, 94530);
  // A partial date or time fails when strict, and a picture without a full
  // date or time never matches.
  EXPECT_FALSE(match(u"24.12.2004 18:30", u"dd.MM.yyyy HH:mm", true));
  EXPECT_TRUE(match(u"24.12.2004 18:30", u"dd.MM.yyyy HH:mm", false));
  EXPECT_FALSE(match(u"12.2004", u"MM.yyyy", false));
}

TEST_F(OnePicture, UnusablePicturesLiteralsAndNames) {
  EXPECT_FALSE(match(u"24, 12 2004", u"dd, MM yyyy", false));  // a comma
  EXPECT_FALSE(match(u"24.12.4", u"dd.MM.y", false));          // a one-letter year
  EXPECT_FALSE(match(u"24.12.2004", u"", false));
  EXPECT_TRUE(match(u"24 de December de 2004", u"d 'de' MMMM 'de' yyyy", true));
  EXPECT_FALSE(match(u"24 De December de 2004", u"d 'de' MMMM 'de' yyyy", true));  // literals keep case
  EXPECT_TRUE(match(u"2004'12'24", u"yyyy''''MM''''dd", true));                  // '''' is one quote
  EXPECT_TRUE(match(u"200412.24", u"yyyy''MM.dd", true));                         // '' is empty
  EXPECT_TRUE(match(u"2004-12-24 um 18:30:00", u"yyyy-MM-dd' um 'HH:mm:ss", true));
  EXPECT_FALSE(match(u"2004-12-24um 18:30:00", u"yyyy-MM-dd' um 'HH:mm:ss", false));
  EXPECT_TRUE(match(u"Friday 24 dec 2004", u"dddd d MMM yyyy", true));
  EXPECT_FALSE(match(u"Fried 24 dec 2004", u"dddd d MMM yyyy", false));
  // Month and day numbers take a second digit only within their range.
  PictureMatch m;
  ASSERT_TRUE(match(u"3132004", u"dMyyyy", true, &m));
  EXPECT_EQ(m.day, 31);
  EXPECT_EQ(m.month, 3);
}

}  // namespace
