#pragma once
// The wall clock: the current time as local calendar fields with
// milliseconds and as seconds since 1970-01-01 UTC, both from one reading.
// Local time follows the TZ environment variable (the system's zone when it
// is unset); it is looked at again on every call. Tests pin the clock with
// set_fixed_time and let it run again with clear_fixed_time.
#include <cstdint>

#include "platform/export.h"

namespace kvp {

// Calendar fields: year, month 1-12, day of the week 0 (Sunday) to 6, day,
// hour, minute, second, milliseconds.
struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

// 100-nanosecond intervals since 1601-01-01 UTC, as two 32-bit halves.
struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};

namespace clock {

struct Now {
  SYSTEMTIME local;                 // local calendar time, with milliseconds
  std::int64_t utc_seconds;         // the same instant, seconds since 1970-01-01 UTC
  std::int32_t utc_offset_seconds;  // local time minus UTC at that instant
};

// One reading of the clock (the pinned time while one is set).
KVP_API Now now();
// The same reading's seconds since 1970-01-01 UTC alone, without working out
// the local time (which looks at the time zone each time).
KVP_API std::int64_t utc_seconds();

// The current local time, and the current time in UTC fields.
KVP_API SYSTEMTIME local_time();
KVP_API SYSTEMTIME system_time();

// Pins the clock at an instant (seconds since 1970 UTC and milliseconds
// 0-999, larger values are cut to 999); clear_fixed_time lets it run again.
KVP_API void set_fixed_time(std::int64_t utc_seconds, std::uint16_t milliseconds = 0);
KVP_API void clear_fixed_time();

// An instant as local or UTC calendar fields (false when out of range).
KVP_API bool to_local_time(std::int64_t utc_seconds, std::uint16_t milliseconds, SYSTEMTIME* out);
KVP_API bool to_system_time(std::int64_t utc_seconds, std::uint16_t milliseconds, SYSTEMTIME* out);

// UTC calendar fields <-> FILETIME. The fields must form a real date and
// time from 1601 on (false otherwise); wDayOfWeek is ignored on input.
KVP_API bool system_time_to_file_time(const SYSTEMTIME& st, FILETIME* out);
KVP_API bool file_time_to_system_time(const FILETIME& ft, SYSTEMTIME* out);
// -1, 0 or 1.
KVP_API int compare_file_time(const FILETIME& a, const FILETIME& b);

// Milliseconds since an arbitrary start, from a monotonic clock (never pinned).
KVP_API std::uint32_t tick_count();
KVP_API std::uint64_t tick_count64();

}  // namespace clock
}  // namespace kvp
