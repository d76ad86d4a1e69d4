#pragma once
// The global date and time functions: fields of a date or a time, the day
// of the week and its name, dates and times relative to others, distances
// between them, and the current date and time. The calendar arithmetic is
// the base library's (shtime.h).
#include <cstdint>

#include "vm/export.h"

struct ob_this;

#define KV_DATE_FUNCTIONS(X)                                                                                    \
  X(fnDay) X(fnDayName) X(fnDayNumber) X(fnDaysAfter) X(fnMonth) X(fnRelativeDate) X(fnToday) X(fnYear)       \
  X(fnHour) X(fnMinute) X(fnNow) X(fnRelativeTime) X(fnSecond) X(fnSecondsAfter)

extern "C" {
#define KV_DECLARE_HANDLER(name) KVVM_API std::int32_t name(ob_this* s, std::uint32_t argCount);
KV_DATE_FUNCTIONS(KV_DECLARE_HANDLER)
#undef KV_DECLARE_HANDLER
}  // extern "C"

// The string ids of the day names, Sunday first.
enum : std::uint32_t { FN_IDS_DAY_NAME_FIRST = 300 };
