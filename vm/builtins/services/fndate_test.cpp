// The date and time functions: the edge cases of their fields, limits and
// nulls, and 10,000 random dates and offsets against Python's datetime.
#include "vm/builtins/services/fndate.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vm/sysfunc/fn_testing.h"

namespace {

// Exercises the date and time built-ins through the fixture's call, then reads the result's type,
// value and null state back. The two builders below make SHTime records, the fixture wraps them as
// typed arguments, and its ymd and hms turn results into unpadded text for comparison. Two tests
// run fixed cases, and the third compares three functions with lines printed by a Python script.
// SHTime counts years from 1900 and months from zero, so 2000-3-1 is stored as 100, 2, 1.
SHTime date(int y, int m, int d) {
  SHTime t{};
  t.year = static_cast<std::int16_t>(y - 1900);
  t.month = static_cast<std::uint8_t>(m - 1);
  t.day = static_cast<std::uint8_t>(d);
  return t;
}
SHTime clock(int h, int mi, int sec) {
  SHTime t{};
  t.hour = static_cast<std::uint8_t>(h);
  t.minute = static_cast<std::uint8_t>(mi);
  t.second = static_cast<std::uint8_t>(sec);
  return t;
}

class Dates : public fntest::SysFuncTest {
 protected:
  OT_DATA_NODE d(int y, int m, int dd) { return time_value(OT_DATE, date(y, m, dd)); }
  OT_DATA_NODE t(int h, int mi, int sec) { return time_value(OT_TIME, clock(h, mi, sec)); }
  // Undoes the offsets that date() applies, so year 100, month 1, day 29 reads as 2000-2-29. The
  // parts have no leading zeros, and expected strings must be written the same way.
  std::string ymd() const {
    const SHTime r = time_result();
    return std::to_string(r.year + 1900) + "-" + std::to_string(r.month + 1) + "-" + std::to_string(r.day);
  }
  std::string hms() const {
    const SHTime r = time_result();
    return std::to_string(r.hour) + ":" + std::to_string(r.minute) + ":" + std::to_string(r.second);
  }
};

TEST_F(Dates, RelativeDatesAndTimesCrossTheirLimits) {
  struct Case {
    int y, m, dd, days;
    const char* expected;
  };
  // The cases cross a year end and three February ends. 2000 is a leap year and 1900 is not, so
  // one day before 1 March is the 29th in one and the 28th in the other. From 2024-1-31, 29 days
  // reach 29 February and the 30th reaches 1 March.
  for (const Case& c : {Case{1999, 12, 31, 1, "2000-1-1"}, Case{2000, 3, 1, -1, "2000-2-29"},
                        Case{1900, 3, 1, -1, "1900-2-28"}, Case{2024, 1, 31, 30, "2024-3-1"}}) {
    call(fnRelativeDate, {d(c.y, c.m, c.dd), i16(c.days)});
    EXPECT_EQ(type(), OT_DATE);
    EXPECT_EQ(ymd(), c.expected) << c.y << "-" << c.m << "-" << c.dd << " " << c.days;
  }
  // The day count is a 16-bit integer: 65,537 days is one day.
  call(fnRelativeDate, {d(2000, 1, 1), lng(65537)});
  EXPECT_EQ(ymd(), "2000-1-2");
  call(fnRelativeDate, {d(2000, 1, 1), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(ymd(), "1900-1-0");  // the all-zero record

  struct TimeCase {
    int h, mi, sec, seconds;
    const char* expected;
  };
  // Times stop at the ends of the day instead of wrapping: 23:00:00 plus 7200 seconds stays at
  // 23:59:59, and 1:00:00 less 7200 stays at 0:0:0. Within the day seconds carry into minutes and
  // hours, so 10:59:30 plus 45 is 11:00:15.
  for (const TimeCase& c : {TimeCase{23, 0, 0, 7200, "23:59:59"}, TimeCase{1, 0, 0, -7200, "0:0:0"},
                            TimeCase{10, 59, 30, 45, "11:0:15"}, TimeCase{0, 0, 0, 86399, "23:59:59"}}) {
    call(fnRelativeTime, {t(c.h, c.mi, c.sec), lng(c.seconds)});
    EXPECT_EQ(type(), OT_TIME);
    EXPECT_EQ(hms(), c.expected) << c.h << ":" << c.mi << ":" << c.sec << " " << c.seconds;
  }
  call(fnRelativeTime, {null(OT_TIME), lng(5)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(hms(), "0:0:0");
}

TEST_F(Dates, FieldsNamesDistancesAndNulls) {
  // The distance runs from the first argument to the second, so an earlier second date gives a
  // negative count.
  call(fnDaysAfter, {d(2000, 1, 2), d(2000, 1, 1)});
  EXPECT_EQ(long_value(), -1);
  // One day reaches 1 January, 31 more reach 1 February and 29 more reach 1 March 2000, which
  // makes 61.
  call(fnDaysAfter, {d(1999, 12, 31), d(2000, 3, 1)});
  EXPECT_EQ(long_value(), 61);
  call(fnDaysAfter, {d(1999, 12, 31), null(OT_DATE)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(long_value(), 0);
  call(fnSecondsAfter, {t(10, 0, 0), t(9, 59, 1)});
  EXPECT_EQ(long_value(), -59);

  call(fnYear, {d(999, 6, 1)});
  EXPECT_EQ(int_value(), -1);
  call(fnYear, {d(2026, 12, 29)});
  EXPECT_EQ(int_value(), 2026);
  call(fnMonth, {d(2026, 12, 29)});
  EXPECT_EQ(int_value(), 12);
  call(fnDay, {d(2026, 12, 29)});
  EXPECT_EQ(int_value(), 29);
  call(fnDayName, {d(1899, 1, 1)});
  EXPECT_EQ(text(), u"Sunday");
  // Day numbers start at 1 for Sunday, matching the name found for the same date just above.
  call(fnDayNumber, {d(1899, 1, 1)});
  EXPECT_EQ(int_value(), 1);
  call(fnDayName, {d(2026, 12, 29)});
  EXPECT_EQ(text(), u"Tuesday");
  call(fnHour, {t(17, 42, 9)});
  EXPECT_EQ(int_value(), 17);
  call(fnMinute, {t(17, 42, 9)});
  EXPECT_EQ(int_value(), 42);
  call(fnSecond, {t(17, 42, 9)});
  EXPECT_EQ(int_value(), 9);

  // Nulls keep their values: 0 for the date fields, -1 for the time fields.
  for (fntest::Handler h : {&fnDay, &fnMonth, &fnYear, &fnDayNumber}) {
    call(h, {null(OT_DATE)});
    EXPECT_TRUE(is_null());
    EXPECT_EQ(int_value(), 0);
  }
  for (fntest::Handler h : {&fnHour, &fnMinute, &fnSecond}) {
    call(h, {null(OT_TIME)});
    EXPECT_TRUE(is_null());
    EXPECT_EQ(int_value(), -1);
  }
  call(fnDayName, {null(OT_DATE)});
  EXPECT_TRUE(is_null());

  call(fnToday, {});
  EXPECT_EQ(type(), OT_DATE);
  // Year 126 is 2026 counted from 1900, so this needs a machine clock set to 2026 or later.
  EXPECT_GE(time_result().year, 126);
  call(fnNow, {});
  EXPECT_EQ(type(), OT_TIME);
  EXPECT_FALSE(is_null());
}

TEST_F(Dates, RandomDatesAgreeWithPythonsDatetime) {
  const std::string command = std::string("python3 ") + FN_DATES_SCRIPT + " 20261229 10000";
  FILE* p = ::popen(command.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int y, m, dd, off, ry, rm, rd, number, after, cases = 0, wrong = 0;
  // Reading stops at the first line that does not give nine numbers. A script that ends early or
  // prints something else therefore shows up in the count of cases below.
  while (std::fscanf(p, "%d %d %d %d %d %d %d %d %d", &y, &m, &dd, &off, &ry, &rm, &rd, &number, &after) == 9) {
    ++cases;
    const std::string expected = std::to_string(ry) + "-" + std::to_string(rm) + "-" + std::to_string(rd);
    call(fnRelativeDate, {d(y, m, dd), i16(off)});
    const std::string moved = ymd();
    call(fnDayNumber, {d(y, m, dd)});
    const int gotNumber = int_value();
    call(fnDaysAfter, {d(y, m, dd), d(ry, rm, rd)});
    const int gotAfter = long_value();
    if (moved != expected || gotNumber != number || gotAfter != after) {
      // Every mismatch is counted, but only the first five are described, which keeps a broad
      // failure readable.
      if (++wrong <= 5)
        ADD_FAILURE() << y << "-" << m << "-" << dd << " + " << off << ": " << moved << " (" << expected << "), day "
                      << gotNumber << " (" << number << "), after " << gotAfter << " (" << after << ")";
    }
  }
  // pclose waits for the script and returns its exit status, so a script that fails after printing
  // good lines still fails the test.
  EXPECT_EQ(::pclose(p), 0);
  EXPECT_EQ(cases, 10000);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
