#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "platform/clock/clock.h"
#include "platform/kernel/kernel.h"

namespace {

SHTime date(int y, int m, int d) {
  SHTime t;
  shdtBuildTime(&t, y, m, d, 0, 0, 0, 0);
  return t;
}

struct OracleRow {
  int y, m, d, weekday, mjd, shift, y2, m2, d2;
};

std::vector<OracleRow> oracle() {
  std::ifstream in(KV_DATES_TESTDATA "/dates_oracle.txt");
  std::vector<OracleRow> rows;
  OracleRow r;
  while (in >> r.y >> r.m >> r.d >> r.weekday >> r.mjd >> r.shift >> r.y2 >> r.m2 >> r.d2) rows.push_back(r);
  return rows;
}

// Day numbers, week days, differences and moves against Python's calendar.
TEST(Dates, AgreeWithThePythonOracle) {
  const std::vector<OracleRow> rows = oracle();
  ASSERT_GT(rows.size(), 400u);
  const OracleRow* prev = nullptr;
  for (const OracleRow& r : rows) {
    SCOPED_TRACE(testing::Message() << r.y << "-" << r.m << "-" << r.d);
    const SHTime t = date(r.y, r.m, r.d);
    double mjd = -1;
    shdtToMJDDate(&t, &mjd);
    EXPECT_EQ(mjd, r.mjd);
    EXPECT_EQ(shdtDayOfWeek(&t), r.weekday);

    SHTime back{};
    shMJDDateTodt(&back, r.mjd + 0.75);
    EXPECT_EQ(back.year + 1900, r.y);
    EXPECT_EQ(back.month + 1, r.m);
    EXPECT_EQ(back.day, r.d);

    SHTime moved{};
    shdtRelativeDate(&moved, &t, r.shift);
    EXPECT_EQ(moved.year + 1900, r.y2);
    EXPECT_EQ(moved.month + 1, r.m2);
    EXPECT_EQ(moved.day, r.d2);

    if (prev != nullptr) {
      const SHTime p = date(prev->y, prev->m, prev->d);
      EXPECT_EQ(shdtDiffDate(&t, &p), r.mjd - prev->mjd);
      EXPECT_EQ(shdtDiffDate(&p, &t), prev->mjd - r.mjd);
    }
    prev = &r;
  }
}

TEST(Dates, CalendarEdges) {
  SHTime a = date(1899, 1, 1), b = date(2000, 2, 29), c = date(1900, 1, 1);
  EXPECT_EQ(shdtDayOfWeek(&a), 0);
  EXPECT_EQ(shdtDayOfWeek(&b), 2);
  EXPECT_EQ(shdtDayOfWeek(&c), 1);

  SHTime m1 = date(1900, 3, 1), f28 = date(1900, 2, 28);
  EXPECT_EQ(shdtDiffDate(&m1, &f28), 1);
  EXPECT_EQ(shdtDiffDate(&f28, &m1), -1);

  SHTime in = date(2000, 3, 1), out{};
  in.hour = 13, in.minute = 14, in.second = 15, in.microseconds = 16;
  shdtRelativeDate(&out, &in, -1);
  EXPECT_EQ(out.year, 100);
  EXPECT_EQ(out.month, 1);
  EXPECT_EQ(out.day, 29);
  EXPECT_EQ(out.hour, 13);
  EXPECT_EQ(out.microseconds, 16);
  shdtRelativeDate(nullptr, &in, 1);  // nothing happens
  shdtRelativeDate(&out, nullptr, 1);

  double d = -1;
  shdtToMJDDate(&c, &d);
  EXPECT_EQ(d, 15020.0);
  SHTime timeOnly = c;
  timeOnly.year = SHTIME_NO_DATE;
  shdtToMJDDate(&timeOnly, &d);
  EXPECT_EQ(d, 0.0);
}

TEST(Dates, DayFractions) {
  SHTime t{};
  shMJDTimeTodt(&t, 0.99999999999);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 59);
  EXPECT_LT(t.microseconds, 1000000);

  shMJDTimeTodt(&t, 40000.5);
  EXPECT_EQ(t.hour, 12);
  EXPECT_EQ(t.minute, 0);
  EXPECT_EQ(t.second, 0);
  EXPECT_EQ(t.microseconds, 0);

  // The largest fraction below a whole day stays in its day.
  shMJDTimeTodt(&t, std::nextafter(1.0, 0.0));
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.microseconds, 999999);

  // Whole seconds survive the round trip through a fraction.
  for (int s = 0; s < 86400; s += 37) {
    SHTime in{};
    shdtBuildTime(&in, 2004, 5, 6, s / 3600, s / 60 % 60, s % 60, 0);
    double f = 0;
    shdtToMJDTime(&in, &f);
    SHTime out{};
    shMJDTimeTodt(&out, f);
    ASSERT_EQ(out.hour * 3600 + out.minute * 60 + out.second, s);
    ASSERT_EQ(out.microseconds, 0);
  }

  SHTime noTime{};
  noTime.hour = SHTIME_NO_TIME;
  double f = -1;
  shdtToMJDTime(&noTime, &f);
  EXPECT_EQ(f, 0.0);

  // Values no calendar can hold do not reach the conversions.
  shMJDTimestampTodt(&t, NAN, INFINITY);
  EXPECT_EQ(t.year + 1900, 1858);  // day 0
  EXPECT_EQ(t.hour, 0);
  shMJDDateTodt(&t, 1e300);
}

TEST(Dates, SystemTimeConversions) {
  const kvp::SYSTEMTIME st{2004, 2, 0, 29, 23, 58, 57, 123};
  SHTime t{};
  shdtBuildTimeFromSystemTime(&st, &t);
  EXPECT_EQ(t.year, 104);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.microseconds, 123000);

  t.microseconds = 456789;
  kvp::SYSTEMTIME back{};
  shdtBuildSystemTimeFromSHTime(&back, &t);
  EXPECT_EQ(back.wYear, 2004);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wHour, 23);
  EXPECT_EQ(back.wMilliseconds, 456);

  SHTime none = t;
  none.year = SHTIME_NO_DATE;
  none.hour = SHTIME_NO_TIME;
  shdtBuildSystemTimeFromSHTime(&back, &none);
  EXPECT_EQ(back.wYear, 0);
  EXPECT_EQ(back.wDay, 0);
  EXPECT_EQ(back.wHour, 0);
  EXPECT_EQ(back.wMilliseconds, 0);
}

TEST(Dates, NowIsTheLocalTimeOfThePinnedClock) {
  const auto tz = kvp::kernel::get_env(u"TZ");
  kvp::clock::set_fixed_time(1078099199, 123);  // 2004-02-29 23:59:59.123 UTC
  kvp::kernel::set_env(u"TZ", u"UTC");
  SHTime t{};
  shdtNow(&t);
  EXPECT_EQ(t.year, 104);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 29);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.second, 59);
  EXPECT_EQ(t.microseconds, 123000);
  kvp::kernel::set_env(u"TZ", u"CET-1");
  shdtNow(&t);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 1);
  EXPECT_EQ(t.hour, 0);
  kvp::clock::clear_fixed_time();
  kvp::kernel::set_env(u"TZ", tz ? std::optional<std::u16string_view>(*tz) : std::nullopt);
}

TEST(Dates, DifferencesOfTimes) {
  SHTime a{}, b{};
  shdtBuildTime(&a, 2004, 1, 1, 10, 0, 5, 700);
  shdtBuildTime(&b, 1990, 6, 1, 9, 59, 50, 900);
  EXPECT_EQ(shdtDiffTime(&a, &b), 15);
  EXPECT_EQ(shdtDiffMSec(&a, &b), -200);
}

TEST(Dates, DayNames) {
  char16_t buf[60];
  EXPECT_EQ(shdtDayName(0, buf), 1);
  EXPECT_EQ(std::u16string(buf), u"Sunday");
  EXPECT_EQ(shdtDayName(6, buf), 1);
  EXPECT_EQ(std::u16string(buf), u"Saturday");
  EXPECT_EQ(shdtDayName(7, buf), 0);
  EXPECT_EQ(shdtDayName(-1, buf), 0);
  EXPECT_EQ(shdtDayName(1, nullptr), 0);
}

}  // namespace
