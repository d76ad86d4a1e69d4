// The date and time functions.
#include "vm/builtins/services/fndate.h"

#include "base/datetime/shtime.h"
#include "platform/kernel/kernel.h"
#include "platform/res/resources.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otstate.h"

namespace {

using namespace kvvm::sysfunc;

// The next argument's record with its null flag; an absent argument counts
// as null.
SHTime time_arg(ob_this* s, bool* isNull) {
  const OT_DATA_NODE* r = any_arg(s, isNull);
  if (!r) *isNull = true;
  return r && !*isNull ? time_of(s, r) : SHTime{};
}

// An integer or long result that may carry the null bit over its value.
std::int32_t number_result(ob_this* s, bool isLong, std::int32_t value, bool isNull) {
  if (isLong) {
    return_long(s, value);
  } else {
    return_int(s, value);
  }
  if (isNull) kvvm::ot::return_slot(s)->node.style |= OT_STYLE_NULL;
  return 1;
}

// A date or time result; a null one holds the all-zero record.
std::int32_t time_result(ob_this* s, std::uint16_t type, const SHTime& value, bool isNull) {
  return_time(s, type, isNull ? SHTime{} : value);
  if (isNull) kvvm::ot::return_slot(s)->node.style |= OT_STYLE_NULL;
  return 1;
}

// A function of one date or time giving an integer; null gives nullValue.
template <typename Field>
std::int32_t field(ob_this* s, std::int32_t nullValue, Field f) {
  bool isNull = false;
  const SHTime t = time_arg(s, &isNull);
  return number_result(s, false, isNull ? nullValue : f(t), isNull);
}

kvp::HMODULE own_module() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&fnDayName)); }

}  // namespace

extern "C" {

std::int32_t fnDay(ob_this* s, std::uint32_t) {
  return field(s, 0, [](const SHTime& t) { return static_cast<std::int32_t>(t.day); });
}

std::int32_t fnMonth(ob_this* s, std::uint32_t) {
  return field(s, 0, [](const SHTime& t) { return static_cast<std::int32_t>(t.month) + 1; });
}

std::int32_t fnYear(ob_this* s, std::uint32_t) {
  return field(s, 0, [](const SHTime& t) {
    const std::int32_t year = t.year + 1900;
    return year < 1000 || year > 9999 ? -1 : year;
  });
}

std::int32_t fnDayNumber(ob_this* s, std::uint32_t) {
  return field(s, 0, [](const SHTime& t) { return shdtDayOfWeek(&t) + 1; });
}

std::int32_t fnHour(ob_this* s, std::uint32_t) {
  return field(s, -1, [](const SHTime& t) { return static_cast<std::int32_t>(t.hour); });
}

std::int32_t fnMinute(ob_this* s, std::uint32_t) {
  return field(s, -1, [](const SHTime& t) { return static_cast<std::int32_t>(t.minute); });
}

std::int32_t fnSecond(ob_this* s, std::uint32_t) {
  return field(s, -1, [](const SHTime& t) { return static_cast<std::int32_t>(t.second); });
}

std::int32_t fnDayName(ob_this* s, std::uint32_t) {
  bool isNull = false;
  const SHTime t = time_arg(s, &isNull);
  if (isNull) {
    return_text(s, u"");
    kvvm::ot::return_slot(s)->node.style |= OT_STYLE_NULL;
    return 1;
  }
  char16_t name[16] = {};
  const auto id = FN_IDS_DAY_NAME_FIRST + static_cast<std::uint32_t>(shdtDayOfWeek(&t));
  kvp::res::load_string(own_module(), id, name, 16);
  return_text(s, view(name));
  return 1;
}

std::int32_t fnDaysAfter(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const SHTime first = time_arg(s, &n1);
  const SHTime second = time_arg(s, &n2);
  const bool isNull = n1 || n2;
  return number_result(s, true, isNull ? 0 : shdtDiffDate(&second, &first), isNull);
}

std::int32_t fnSecondsAfter(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const SHTime first = time_arg(s, &n1);
  const SHTime second = time_arg(s, &n2);
  const bool isNull = n1 || n2;
  return number_result(s, true, isNull ? 0 : shdtDiffTime(&second, &first), isNull);
}

// RelativeDate(date, days): the day count is a 16-bit integer.
std::int32_t fnRelativeDate(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const SHTime date = time_arg(s, &n1);
  const auto days = static_cast<std::int16_t>(int_arg(s, &n2));
  SHTime moved{};
  if (!n1 && !n2) shdtRelativeDate(&moved, &date, days);
  return time_result(s, OT_DATE, moved, n1 || n2);
}

// RelativeTime(time, seconds): within the day, 00:00:00 to 23:59:59.
std::int32_t fnRelativeTime(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  const SHTime time = time_arg(s, &n1);
  const std::int32_t seconds = long_arg(s, &n2);
  SHTime out{};
  if (!n1 && !n2) {
    const std::int64_t total = time.hour * 3600LL + time.minute * 60LL + time.second + seconds;
    const std::int64_t clamped = total >= 86400 ? 86399 : total < 0 ? 0 : total;
    out.hour = static_cast<std::uint8_t>(clamped / 3600);
    out.minute = static_cast<std::uint8_t>(clamped / 60 % 60);
    out.second = static_cast<std::uint8_t>(clamped % 60);
  }
  return time_result(s, OT_TIME, out, n1 || n2);
}

std::int32_t fnToday(ob_this* s, std::uint32_t) {
  SHTime now{};
  shdtNow(&now);
  return time_result(s, OT_DATE, now, false);
}

std::int32_t fnNow(ob_this* s, std::uint32_t) {
  SHTime now{};
  shdtNow(&now);
  return time_result(s, OT_TIME, now, false);
}

}  // extern "C"
