#pragma once
// The platform's calendar time record and the local clock behind shdtNow.
#include <cstdint>

extern "C" {

// Year, month 1-12, day of the week 0 (Sunday) to 6, day, hour, minute,
// second and milliseconds, as the platform's time functions give them.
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

}  // extern "C"

namespace kvshared::dt {

// The current local time with milliseconds.
SYSTEMTIME local_time();

}  // namespace kvshared::dt
