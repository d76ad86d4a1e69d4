// The local clock behind shdtNow.
#include "base/datetime/system_time.h"

#include <ctime>

namespace kvshared::dt {

SYSTEMTIME local_time() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm t{};
  localtime_r(&ts.tv_sec, &t);
  SYSTEMTIME s{};
  s.wYear = static_cast<std::uint16_t>(t.tm_year + 1900);
  s.wMonth = static_cast<std::uint16_t>(t.tm_mon + 1);
  s.wDayOfWeek = static_cast<std::uint16_t>(t.tm_wday);
  s.wDay = static_cast<std::uint16_t>(t.tm_mday);
  s.wHour = static_cast<std::uint16_t>(t.tm_hour);
  s.wMinute = static_cast<std::uint16_t>(t.tm_min);
  s.wSecond = static_cast<std::uint16_t>(t.tm_sec);
  s.wMilliseconds = static_cast<std::uint16_t>(ts.tv_nsec / 1000000);
  return s;
}

}  // namespace kvshared::dt
