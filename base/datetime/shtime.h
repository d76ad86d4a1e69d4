#pragma once
// The date-time record of the whole system and the flat date functions of
// kvshared: building, differences, day of the week, moving by days, Modified
// Julian Day numbers, the current local time and the fixed-order parser.
#include <cstddef>
#include <cstdint>

#include "base/export.h"
#include "platform/clock/clock.h"

extern "C" {

// One record carries a date-time, a date (hour 255) or a time (year 0x8001);
// both markers together are the null date-time. Copied by value; stored data
// writes it field by field (12 bytes with the trailing pad).
struct SHTime {
  std::int32_t microseconds;  // 0 to 999999
  std::int16_t year;          // year less 1900; SHTIME_NO_DATE when there is no date
  std::uint8_t month;         // 0 (January) to 11
  std::uint8_t day;           // 1 to 31
  std::uint8_t hour;          // 0 to 23; SHTIME_NO_TIME when there is no time
  std::uint8_t minute;        // 0 to 59
  std::uint8_t second;        // 0 to 59
};

}  // extern "C"

static_assert(sizeof(SHTime) == 12);
static_assert(offsetof(SHTime, year) == 4 && offsetof(SHTime, month) == 6 && offsetof(SHTime, day) == 7 &&
              offsetof(SHTime, hour) == 8 && offsetof(SHTime, minute) == 9 && offsetof(SHTime, second) == 10);

inline constexpr std::int16_t SHTIME_NO_DATE = -32767;  // bit pattern 0x8001
inline constexpr std::uint8_t SHTIME_NO_TIME = 255;

// The parsers read a two-digit year as one of the hundred years from this
// one on (00 to 49 as 2000 to 2049, 50 to 99 as 1950 to 1999).
inline constexpr int SHDT_TWO_DIGIT_YEAR_FIRST = 1950;

// Kinds of text that the parsers read.
inline constexpr int SHDT_KIND_DATETIME = 1;
inline constexpr int SHDT_KIND_DATE = 2;
inline constexpr int SHDT_KIND_TIME = 3;

// Results of shdtParseEx.
enum : int {
  SHDT_OK = 0,
  SHDT_BAD_DAY = 1,
  SHDT_BAD_MONTH = 2,
  SHDT_BAD_SECOND = 3,
  SHDT_BAD_MINUTE = 4,
  SHDT_BAD_HOUR = 5,
  SHDT_BAD_FORMAT = 6,
  SHDT_BAD_YEAR = 7,
  SHDT_BAD_FRACTION = 8,
};

extern "C" {

// Fills every field from a full year and a month 1-12; no checks.
KVSHARED_API void shdtBuildTime(SHTime* out, int year, int month, int day, int hour, int minute, int second,
                                int microseconds);
KVSHARED_API void shdtBuildTimeFromSystemTime(const kvp::SYSTEMTIME* in, SHTime* out);
KVSHARED_API void shdtBuildSystemTimeFromSHTime(kvp::SYSTEMTIME* out, const SHTime* in);
// The current local time; microseconds are milliseconds x 1000.
KVSHARED_API void shdtNow(SHTime* out);

// Days from date b to date a (negative when a is earlier).
KVSHARED_API int shdtDiffDate(const SHTime* a, const SHTime* b);
// Seconds of the hour, minute and second fields of a less those of b.
KVSHARED_API int shdtDiffTime(const SHTime* a, const SHTime* b);
// Microseconds of a less microseconds of b.
KVSHARED_API int shdtDiffMSec(const SHTime* a, const SHTime* b);
// 0 (Sunday) to 6 (Saturday).
KVSHARED_API int shdtDayOfWeek(const SHTime* t);
// Copies the display day name (0 is Sunday) and returns 1; 0 for a bad index or buffer.
// The buffer must hold 60 units.
KVSHARED_API int shdtDayName(std::int16_t index, char16_t* out);
// out = in moved by a signed number of days; the time fields are copied.
KVSHARED_API void shdtRelativeDate(SHTime* out, const SHTime* in, int days);

// Modified Julian Day numbers: 1858-11-17 is day 0, a day's fraction is seconds / 86400.
KVSHARED_API void shdtToMJDDate(const SHTime* t, double* day);
KVSHARED_API void shdtToMJDTime(const SHTime* t, double* fraction);
KVSHARED_API void shdtToMJDTimestamp(const SHTime* t, double* day, double* fraction);
KVSHARED_API void shMJDDateTodt(SHTime* out, double day);
KVSHARED_API void shMJDTimeTodt(SHTime* out, double value);
KVSHARED_API void shMJDTimestampTodt(SHTime* out, double day, double fraction);

// Reads a date (kind 2), time (3) or date-time (1) in the locale's date order;
// 0 or one of the SHDT_BAD_ codes. The culture text, when given, supplies "iDate".
KVSHARED_API int shdtParse(SHTime* out, const char16_t* text, int kind);
KVSHARED_API int shdtParseEx(SHTime* out, const char16_t* text, int kind, const char16_t* culture);

}  // extern "C"
