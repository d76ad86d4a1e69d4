#include "platform/clock/clock.h"

#include <time.h>

#include <mutex>

namespace kvp::clock {
namespace {

std::mutex g_mu;  // guards the pinned time and the reading of TZ
bool g_fixed = false;
std::int64_t g_fixed_seconds = 0;
std::uint16_t g_fixed_ms = 0;

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kTicksPerSecond = 10000000;          // FILETIME units
constexpr std::int64_t kDaysFrom1601To1970 = 134774;
constexpr int kMinYear = 1601, kMaxYear = 30827;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
  static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

bool from_tm(const struct tm& t, std::uint16_t ms, SYSTEMTIME* out) {
  const std::int64_t year = static_cast<std::int64_t>(t.tm_year) + 1900;
  if (year < kMinYear || year > kMaxYear) return false;
  out->wYear = static_cast<std::uint16_t>(year);
  out->wMonth = static_cast<std::uint16_t>(t.tm_mon + 1);
  out->wDayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
  out->wDay = static_cast<std::uint16_t>(t.tm_mday);
  out->wHour = static_cast<std::uint16_t>(t.tm_hour);
  out->wMinute = static_cast<std::uint16_t>(t.tm_min);
  out->wSecond = static_cast<std::uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);  // a leap second shows as :59
  out->wMilliseconds = ms > 999 ? 999 : ms;
  return true;
}

void reading(std::int64_t* seconds, std::uint16_t* ms) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_fixed) {
      *seconds = g_fixed_seconds;
      *ms = g_fixed_ms;
      return;
    }
  }
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  *seconds = ts.tv_sec;
  *ms = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
}

bool local_tm(std::int64_t seconds, struct tm* t) {
  const time_t tt = static_cast<time_t>(seconds);
  std::lock_guard<std::mutex> lock(g_mu);
  ::tzset();  // TZ may have changed since the last call
  return ::localtime_r(&tt, t) != nullptr;
}

std::uint64_t monotonic_ms() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000 + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000;
}

}  // namespace

Now now() {
  Now n{};
  std::uint16_t ms;
  reading(&n.utc_seconds, &ms);
  struct tm t;
  if (local_tm(n.utc_seconds, &t)) {
    from_tm(t, ms, &n.local);
    n.utc_offset_seconds = static_cast<std::int32_t>(t.tm_gmtoff);
  }
  return n;
}

std::int64_t utc_seconds() {
  std::int64_t s;
  std::uint16_t ms;
  reading(&s, &ms);
  return s;
}

SYSTEMTIME local_time() { return now().local; }

SYSTEMTIME system_time() {
  std::int64_t s;
  std::uint16_t ms;
  reading(&s, &ms);
  SYSTEMTIME st{};
  to_system_time(s, ms, &st);
  return st;
}

void set_fixed_time(std::int64_t utc_seconds, std::uint16_t milliseconds) {
  std::lock_guard<std::mutex> lock(g_mu);
  g_fixed = true;
  g_fixed_seconds = utc_seconds;
  g_fixed_ms = milliseconds > 999 ? 999 : milliseconds;
}

void clear_fixed_time() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_fixed = false;
}

bool to_local_time(std::int64_t utc_seconds, std::uint16_t milliseconds, SYSTEMTIME* out) {
  struct tm t;
  return out && local_tm(utc_seconds, &t) && from_tm(t, milliseconds, out);
}

bool to_system_time(std::int64_t utc_seconds, std::uint16_t milliseconds, SYSTEMTIME* out) {
  if (!out) return false;
  // Days and seconds of the day, by floor division so times before 1970 work.
  std::int64_t days = utc_seconds / kSecondsPerDay;
  std::int64_t rest = utc_seconds % kSecondsPerDay;
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  std::int64_t y;
  unsigned m, d;
  civil_from_days(days, &y, &m, &d);
  if (y < kMinYear || y > kMaxYear) return false;
  out->wYear = static_cast<std::uint16_t>(y);
  out->wMonth = static_cast<std::uint16_t>(m);
  out->wDay = static_cast<std::uint16_t>(d);
  out->wDayOfWeek = static_cast<std::uint16_t>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  out->wHour = static_cast<std::uint16_t>(rest / 3600);
  out->wMinute = static_cast<std::uint16_t>(rest / 60 % 60);
  out->wSecond = static_cast<std::uint16_t>(rest % 60);
  out->wMilliseconds = milliseconds > 999 ? 999 : milliseconds;
  return true;
}

bool system_time_to_file_time(const SYSTEMTIME& st, FILETIME* out) {
  if (!out || st.wYear < kMinYear || st.wYear > kMaxYear || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > days_in_month(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 ||
      st.wMilliseconds > 999)
    return false;
  const std::int64_t days = days_from_civil(st.wYear, st.wMonth, st.wDay) + kDaysFrom1601To1970;
  const std::int64_t seconds = days * kSecondsPerDay + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  const auto ticks = static_cast<std::uint64_t>(seconds * kTicksPerSecond + st.wMilliseconds * 10000);
  out->dwLowDateTime = static_cast<std::uint32_t>(ticks);
  out->dwHighDateTime = static_cast<std::uint32_t>(ticks >> 32);
  return true;
}

bool file_time_to_system_time(const FILETIME& ft, SYSTEMTIME* out) {
  const std::uint64_t ticks = (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  if (!out || ticks > 0x7FFFFFFFFFFFFFFFull) return false;
  const auto seconds = static_cast<std::int64_t>(ticks / kTicksPerSecond) - kDaysFrom1601To1970 * kSecondsPerDay;
  const auto ms = static_cast<std::uint16_t>(ticks % kTicksPerSecond / 10000);
  return to_system_time(seconds, ms, out);
}

int compare_file_time(const FILETIME& a, const FILETIME& b) {
  const std::uint64_t x = (static_cast<std::uint64_t>(a.dwHighDateTime) << 32) | a.dwLowDateTime;
  const std::uint64_t y = (static_cast<std::uint64_t>(b.dwHighDateTime) << 32) | b.dwLowDateTime;
  return x < y ? -1 : x > y ? 1 : 0;
}

std::uint32_t tick_count() { return static_cast<std::uint32_t>(monotonic_ms()); }
std::uint64_t tick_count64() { return monotonic_ms(); }

}  // namespace kvp::clock
