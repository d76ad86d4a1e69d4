// Date arithmetic on SHTime records: building, differences, day of the week,
// moving by days and Modified Julian Day numbers. The calendar is the
// proleptic Gregorian one.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/datetime/calendar.h"
#include "base/datetime/shtime.h"
#include "base/locale/intl.h"
#include "platform/clock/clock.h"

namespace kvshared::dt {

namespace {

constexpr double kSecondsToDay = 0.000011574074074074073;  // 1 / 86400
constexpr std::int64_t kMjd1900 = 15020;                    // 1900-01-01

void set_date_from_days(SHTime* out, std::int64_t days) {
  const CivilDate d = civil_from_days(days);
  out->year = static_cast<std::int16_t>(d.year - 1900);
  out->month = static_cast<std::uint8_t>(d.month - 1);
  out->day = static_cast<std::uint8_t>(d.day);
}

// floor(value) as a day count that the calendar arithmetic can hold; values
// outside every year an SHTime can carry are pinned to the edge.
std::int64_t whole_days(double value) {
  if (!std::isfinite(value)) return 0;
  const double f = std::floor(value);
  constexpr double kLimit = 1.0e9;
  if (f > kLimit) return static_cast<std::int64_t>(kLimit);
  if (f < -kLimit) return static_cast<std::int64_t>(-kLimit);
  return static_cast<std::int64_t>(f);
}

}  // namespace

}  // namespace kvshared::dt

using namespace kvshared::dt;

extern "C" {

void shdtBuildTime(SHTime* out, int year, int month, int day, int hour, int minute, int second, int microseconds) {
  out->year = static_cast<std::int16_t>(year - 1900);
  out->month = static_cast<std::uint8_t>(month - 1);
  out->day = static_cast<std::uint8_t>(day);
  out->hour = static_cast<std::uint8_t>(hour);
  out->minute = static_cast<std::uint8_t>(minute);
  out->second = static_cast<std::uint8_t>(second);
  out->microseconds = microseconds;
}

void shdtBuildTimeFromSystemTime(const kvp::SYSTEMTIME* in, SHTime* out) {
  shdtBuildTime(out, in->wYear, in->wMonth, in->wDay, in->wHour, in->wMinute, in->wSecond,
                static_cast<int>(in->wMilliseconds) * 1000);
}

void shdtBuildSystemTimeFromSHTime(kvp::SYSTEMTIME* out, const SHTime* in) {
  std::memset(out, 0, sizeof *out);
  if (in->hour != SHTIME_NO_TIME) {
    out->wHour = in->hour;
    out->wMinute = in->minute;
    out->wSecond = in->second;
    out->wMilliseconds = static_cast<std::uint16_t>(in->microseconds / 1000);
  }
  if (in->year != SHTIME_NO_DATE) {
    out->wYear = static_cast<std::uint16_t>(in->year + 1900);
    out->wMonth = static_cast<std::uint16_t>(in->month + 1);
    out->wDay = in->day;
  }
}

void shdtNow(SHTime* out) {
  const kvp::SYSTEMTIME now = kvp::clock::local_time();
  shdtBuildTimeFromSystemTime(&now, out);
}

int shdtDiffDate(const SHTime* a, const SHTime* b) {
  return static_cast<int>(days_from_shtime(*a) - days_from_shtime(*b));
}

int shdtDiffTime(const SHTime* a, const SHTime* b) {
  return (a->hour - b->hour) * 3600 + (a->minute - b->minute) * 60 + (a->second - b->second);
}

int shdtDiffMSec(const SHTime* a, const SHTime* b) { return a->microseconds - b->microseconds; }

int shdtDayOfWeek(const SHTime* t) {
  // 1899-01-01 was a Sunday.
  const std::int64_t d = (days_from_shtime(*t) - days_from_civil(1899, 1, 1)) % 7;
  return static_cast<int>(d < 0 ? d + 7 : d);
}

int shdtDayName(std::int16_t index, char16_t* out) {
  if (index < 0 || index > 6 || out == nullptr) return 0;
  const std::u16string_view name = kvshared::locale::day_name(index);
  std::memcpy(out, name.data(), name.size() * sizeof(char16_t));
  out[name.size()] = 0;
  return 1;
}

void shdtRelativeDate(SHTime* out, const SHTime* in, int days) {
  if (out == nullptr || in == nullptr) return;
  const SHTime src = *in;
  *out = src;
  if (days != 0) set_date_from_days(out, days_from_shtime(src) + days);
}

void shdtToMJDDate(const SHTime* t, double* day) {
  *day = t->year == SHTIME_NO_DATE ? 0.0 : static_cast<double>(days_from_shtime(*t) - days_from_civil(1900, 1, 1) + kMjd1900);
}

void shdtToMJDTime(const SHTime* t, double* fraction) {
  if (t->hour == SHTIME_NO_TIME) {
    *fraction = 0.0;
    return;
  }
  const double seconds = t->hour * 3600.0 + t->minute * 60.0 + t->second + t->microseconds * 1e-6;
  *fraction = seconds * kSecondsToDay;
}

void shdtToMJDTimestamp(const SHTime* t, double* day, double* fraction) {
  shdtToMJDDate(t, day);
  shdtToMJDTime(t, fraction);
}

void shMJDDateTodt(SHTime* out, double day) {
  set_date_from_days(out, days_from_civil(1900, 1, 1) + whole_days(day) - kMjd1900);
  out->hour = 0;
  out->minute = 0;
  out->second = 0;
  out->microseconds = 0;
}

void shMJDTimeTodt(SHTime* out, double value) {
  if (!std::isfinite(value)) value = 0.0;
  // The half-nanosecond keeps a value a rounding error below a whole second
  // from losing that second.
  const double f = (value - std::floor(value)) * 86400.0 + 5e-10;
  auto s = static_cast<std::int32_t>(f);
  auto us = static_cast<std::int32_t>((f - s) * 1000000.0);
  if (s >= 86400) {
    // A fraction just below 1 would round up to the next day, which this
    // record cannot show without its date: keep the last microsecond.
    s = 86399;
    us = 999999;
  }
  out->hour = static_cast<std::uint8_t>(s / 3600);
  out->minute = static_cast<std::uint8_t>((s % 3600) / 60);
  out->second = static_cast<std::uint8_t>(s % 60);
  out->microseconds = us;
}

void shMJDTimestampTodt(SHTime* out, double day, double fraction) {
  shMJDDateTodt(out, day);
  shMJDTimeTodt(out, fraction);
}

}  // extern "C"
