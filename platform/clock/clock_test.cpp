#include "platform/clock/clock.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

namespace {

using namespace kvp;

class Clock : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (tz) saved_tz_ = tz;
  }
  void TearDown() override {
    clock::clear_fixed_time();
    if (had_tz_) setenv("TZ", saved_tz_.c_str(), 1); else unsetenv("TZ");
  }
  bool had_tz_ = false;
  std::string saved_tz_;
};

struct Fields {
  int year, month, day, weekday, hour, minute, second, ms;
};

Fields fields(const SYSTEMTIME& s) {
  return {s.wYear, s.wMonth, s.wDay, s.wDayOfWeek, s.wHour, s.wMinute, s.wSecond, s.wMilliseconds};
}

bool operator==(const Fields& a, const Fields& b) {
  return a.year == b.year && a.month == b.month && a.day == b.day && a.weekday == b.weekday && a.hour == b.hour &&
         a.minute == b.minute && a.second == b.second && a.ms == b.ms;
}

std::ostream& operator<<(std::ostream& o, const Fields& f) {
  return o << f.year << "-" << f.month << "-" << f.day << " (" << f.weekday << ") " << f.hour << ":" << f.minute
           << ":" << f.second << "." << f.ms;
}

TEST_F(Clock, PinnedTimeInTheZoneOfTz) {
  struct Case {
    const char* tz;
    std::int64_t seconds;
    std::uint16_t ms;
    Fields local;
    std::int32_t offset;
  } cases[] = {
      {"UTC0", 1078058096, 789, {2004, 2, 29, 0, 12, 34, 56, 789}, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1625099400, 0, {2021, 7, 1, 4, 2, 30, 0, 0}, 7200},      // summer time
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1610755199, 5, {2021, 1, 16, 6, 0, 59, 59, 5}, 3600},    // across midnight
      {"EST5EDT,M3.2.0,M11.1.0", 1625099400, 999, {2021, 6, 30, 3, 20, 30, 0, 999}, -14400},  // west of UTC
      {"UTC0", -1, 0, {1969, 12, 31, 3, 23, 59, 59, 0}, 0},
  };
  for (const auto& c : cases) {
    setenv("TZ", c.tz, 1);
    clock::set_fixed_time(c.seconds, c.ms);
    const clock::Now n = clock::now();
    EXPECT_EQ(n.utc_seconds, c.seconds) << c.tz;
    EXPECT_EQ(clock::utc_seconds(), c.seconds) << c.tz;
    EXPECT_EQ(fields(n.local), c.local) << c.tz << " " << c.seconds;
    EXPECT_EQ(n.utc_offset_seconds, c.offset) << c.tz;
    EXPECT_EQ(fields(clock::local_time()), c.local);
    SYSTEMTIME utc{};
    ASSERT_TRUE(clock::to_system_time(c.seconds, c.ms, &utc));
    EXPECT_EQ(fields(clock::system_time()), fields(utc));
  }
}

TEST_F(Clock, RunningClockGivesOneReading) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  clock::set_fixed_time(0);
  clock::clear_fixed_time();
  const clock::Now n = clock::now();
  EXPECT_GT(n.utc_seconds, 1000000000);  // running again, not the pinned 1970
  EXPECT_GE(clock::utc_seconds(), n.utc_seconds);
  // Local fields and UTC count describe the same instant.
  SYSTEMTIME shifted{};
  ASSERT_TRUE(clock::to_system_time(n.utc_seconds + n.utc_offset_seconds, n.local.wMilliseconds, &shifted));
  EXPECT_EQ(fields(shifted), fields(n.local));
}

TEST_F(Clock, FileTimes) {
  FILETIME ft{};
  ASSERT_TRUE(clock::system_time_to_file_time(SYSTEMTIME{1601, 1, 0, 1, 0, 0, 0, 0}, &ft));
  EXPECT_EQ(ft.dwLowDateTime, 0u);
  EXPECT_EQ(ft.dwHighDateTime, 0u);
  ASSERT_TRUE(clock::system_time_to_file_time(SYSTEMTIME{1970, 1, 0, 1, 0, 0, 0, 0}, &ft));
  EXPECT_EQ((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 116444736000000000ull);
  const SYSTEMTIME leap_day{2004, 2, 0, 29, 12, 34, 56, 789};
  ASSERT_TRUE(clock::system_time_to_file_time(leap_day, &ft));
  EXPECT_EQ((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime, 127225316967890000ull);
  SYSTEMTIME back{};
  ASSERT_TRUE(clock::file_time_to_system_time(ft, &back));
  EXPECT_EQ(fields(back), (Fields{2004, 2, 29, 0, 12, 34, 56, 789}));  // the day of the week is filled in

  for (const SYSTEMTIME& bad : {SYSTEMTIME{2001, 2, 0, 29, 0, 0, 0, 0}, SYSTEMTIME{1600, 12, 0, 31, 0, 0, 0, 0},
                                SYSTEMTIME{2004, 13, 0, 1, 0, 0, 0, 0}, SYSTEMTIME{2004, 1, 0, 1, 24, 0, 0, 0},
                                SYSTEMTIME{2004, 1, 0, 1, 0, 0, 0, 1000}})
    EXPECT_FALSE(clock::system_time_to_file_time(bad, &ft)) << bad.wYear << "-" << bad.wMonth << "-" << bad.wDay;
  EXPECT_FALSE(clock::file_time_to_system_time(FILETIME{0, 0x80000000u}, &back));

  FILETIME a{}, b{};
  clock::system_time_to_file_time(SYSTEMTIME{2004, 2, 0, 29, 0, 0, 0, 0}, &a);
  clock::system_time_to_file_time(SYSTEMTIME{2004, 3, 0, 1, 0, 0, 0, 0}, &b);
  EXPECT_EQ(clock::compare_file_time(a, b), -1);
  EXPECT_EQ(clock::compare_file_time(b, a), 1);
  EXPECT_EQ(clock::compare_file_time(a, a), 0);
}

}  // namespace
