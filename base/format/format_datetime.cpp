// Formatting of date-time values and strings through compiled masks, and the
// fixed text forms of dates and times.
#include <cstring>

#include "base/format/internal.h"
#include "base/locale/intl.h"

namespace kvshared::format {
namespace {

// The section with the given marker, just after the marker; null when missing.
const char16_t* find_dt_section(const char16_t* mask, char16_t marker) {
  for (const char16_t* p = mask; *p; ++p) {
    if (*p == marker) return p + 1;
    if (*p == SHFMT_DT_FRACTION && p[1]) ++p;  // its digit count
  }
  return nullptr;
}

char16_t dt_marker(int request) {
  return request == SHFMT_REQUEST_NULL     ? SHFMT_SECTION_SECOND
         : request == SHFMT_REQUEST_SECOND ? SHFMT_SECTION_THIRD
                                           : SHFMT_SECTION_FIRST;
}

std::u16string_view pick(const char16_t* const* table, int index, std::u16string_view builtIn) {
  if (table && table[index]) return table[index];
  return builtIn;
}

int format_datetime(char16_t* out, int size, const char16_t* mask, const SHTime* value, int request,
                    const SHFormatNames* names) {
  TextWriter w(out, size);
  if (!mask) return 0;
  const char16_t* p = find_dt_section(mask, dt_marker(request));
  if (!p) return 0;

  SHTime t;
  if (value) {
    t = *value;
  } else {
    std::memset(&t, 0, sizeof t);
    t.year = SHTIME_NO_DATE;
    t.hour = SHTIME_NO_TIME;
  }
  int color = 0;
  for (; *p && *p != SHFMT_DT_END; ++p) {
    const bool date = t.year != SHTIME_NO_DATE;
    const bool time = t.hour != SHTIME_NO_TIME;
    const bool month = date && t.month <= 11;
    const bool day = date && t.day >= 1 && t.day <= 31;
    const int fullYear = t.year + 1900;
    const int hour12 = t.hour == 0 ? 12 : t.hour > 12 && t.hour <= 23 ? t.hour - 12 : t.hour;
    const char16_t u = *p;
    switch (u) {
      case SHFMT_DT_MONTH:
      case SHFMT_DT_MONTH2:
        if (month) w.number(t.month + 1u, u == SHFMT_DT_MONTH2 ? 2 : 1);
        else w.put(u"??");
        break;
      case SHFMT_DT_MONTH_ABBREV:
        if (month) w.put(pick(names ? names->monthAbbreviations : nullptr, t.month, locale::month_abbreviation(t.month)));
        else w.put(u"??");
        break;
      case SHFMT_DT_MONTH_NAME:
        if (month) w.put(pick(names ? names->monthNames : nullptr, t.month, locale::month_name(t.month)));
        else w.put(u"???");
        break;
      case SHFMT_DT_DAY:
      case SHFMT_DT_DAY2:
        if (day) w.number(t.day, u == SHFMT_DT_DAY2 ? 2 : 1);
        else w.put(u"??");
        break;
      case SHFMT_DT_DAY_ABBREV:
      case SHFMT_DT_DAY_NAME: {
        const bool abbrev = u == SHFMT_DT_DAY_ABBREV;
        if (month && day) {
          const int d = shdtDayOfWeek(&t);
          if (abbrev) w.put(pick(names ? names->dayAbbreviations : nullptr, d, locale::day_abbreviation(d)));
          else w.put(pick(names ? names->dayNames : nullptr, d, locale::day_name(d)));
        } else {
          w.put(abbrev ? u"???" : u"??");
        }
        break;
      }
      case SHFMT_DT_YEAR2:
        if (date) w.number(static_cast<std::uint64_t>((fullYear % 100 + 100) % 100), 2);
        else w.put(u"??");
        break;
      case SHFMT_DT_YEAR4:
        if (date) {
          if (fullYear < 0) w.put(u'-');
          w.number(static_cast<std::uint64_t>(fullYear < 0 ? -fullYear : fullYear), 4);
        } else {
          w.put(u"????");
        }
        break;
      case SHFMT_DT_HOUR24:
      case SHFMT_DT_HOUR24_2:
        if (time) w.number(t.hour, u == SHFMT_DT_HOUR24_2 ? 2 : 1);
        else w.put(u"??");
        break;
      case SHFMT_DT_HOUR12:
      case SHFMT_DT_HOUR12_2:
        if (time) w.number(static_cast<std::uint64_t>(hour12), u == SHFMT_DT_HOUR12_2 ? 2 : 1);
        else w.put(u"??");
        break;
      case SHFMT_DT_MINUTE:
      case SHFMT_DT_MINUTE2:
        if (time) w.number(t.minute, u == SHFMT_DT_MINUTE2 ? 2 : 1);
        else w.put(u"??");
        break;
      case SHFMT_DT_SECOND:
      case SHFMT_DT_SECOND2:
        if (time) w.number(t.second, u == SHFMT_DT_SECOND2 ? 2 : 1);
        else w.put(u"??");
        break;
      case SHFMT_DT_AMPM:
      case SHFMT_DT_AMPM_LOWER:
      case SHFMT_DT_AP:
      case SHFMT_DT_AP_LOWER: {
        static constexpr std::u16string_view kAm[] = {u"AM", u"am", u"A", u"a"};
        static constexpr std::u16string_view kPm[] = {u"PM", u"pm", u"P", u"p"};
        const int k = u - SHFMT_DT_AMPM;
        if (!time) w.put(k < 2 ? u"??" : u"?");
        else w.put(t.hour < 12 || t.hour > 23 ? kAm[k] : kPm[k]);
        break;
      }
      case SHFMT_DT_COLOR: {
        const char16_t* end = p + 1;
        while (*end && *end != SHFMT_DT_COLOR_END) ++end;
        color = parse_color(p + 1, end);
        p = *end ? end : end - 1;
        break;
      }
      case SHFMT_DT_CURRENT:
        shdtNow(&t);
        break;
      case SHFMT_DT_FRACTION: {
        if (!p[1]) break;
        const int n = *++p > 6 ? 6 : *p;
        if (!time) {
          w.repeat(u'?', n);
          break;
        }
        std::int32_t us = t.microseconds;
        if (us < 0) us = 0;
        if (us > 999999) us = 999999;
        char16_t digits[6];
        for (int k = 5; k >= 0; --k, us /= 10) digits[k] = static_cast<char16_t>(u'0' + us % 10);
        w.put(std::u16string_view(digits, n));
        break;
      }
      default:
        w.put(u);
        break;
    }
  }
  return color;
}

int format_string(char16_t* out, int size, const char16_t* mask, const char16_t* value, int request) {
  TextWriter w(out, size);
  const char16_t* p = nullptr;
  if (mask) {
    const std::size_t at = std::u16string_view(mask).find(dt_marker(request));
    if (at != std::u16string_view::npos) p = mask + at + 1;
  }
  if (!p) {
    if (request == SHFMT_REQUEST_VALUE && value) w.put(std::u16string_view(value));
    return 0;
  }
  const char16_t* next = value;
  int color = 0;
  for (; *p && *p != SHFMT_STR_END; ++p) {
    switch (*p) {
      case SHFMT_STR_CHAR:
        if (next && *next) w.put(*next++);
        else w.put(u' ');
        break;
      case SHFMT_STR_GENERAL:
        if (value) w.put(std::u16string_view(value));
        break;
      case SHFMT_STR_COLOR: {
        const char16_t* end = p + 1;
        while (*end && *end != SHFMT_STR_COLOR_END) ++end;
        color = parse_color(p + 1, end);
        p = *end ? end : end - 1;
        break;
      }
      default:
        w.put(*p);
        break;
    }
  }
  return color;
}

}  // namespace
}  // namespace kvshared::format

using namespace kvshared::format;

extern "C" int shformatDateTime(char16_t* out, int size, const char16_t* mask, const SHTime* value, int request) {
  return format_datetime(out, size, mask, value, request, nullptr);
}

extern "C" int shformatDateTimeWeb(char16_t* out, int size, const char16_t* mask, const SHTime* value, int request,
                                   const SHFormatNames* names) {
  return format_datetime(out, size, mask, value, request, names);
}

extern "C" int shformatString(char16_t* out, int size, const char16_t* mask, const char16_t* value, int request) {
  return format_string(out, size, mask, value, request);
}

extern "C" char16_t* shdtParseToString(const SHTime* value, char16_t* out, int kind) {
  if (!out) return out;
  const int order = kvshared::locale::intl_profile_int(u"iDate", 0);
  const char16_t* mask;
  if (kind == SHDT_KIND_TIME) {
    mask = u"hh:mm:ss";
  } else if (kind == SHDT_KIND_DATETIME) {
    mask = order == 1 ? u"dd-mm-yyyy hh:mm:ss" : order == 2 ? u"yyyy-mm-dd hh:mm:ss" : u"mm-dd-yyyy hh:mm:ss";
  } else {
    mask = order == 1 ? u"dd-mm-yyyy" : order == 2 ? u"yyyy-mm-dd" : u"mm-dd-yyyy";
  }
  char16_t compiled[60];
  char16_t text[SHDT_PARSE_TO_STRING_SIZE];
  text[0] = 0;
  if (shformatCmplDateTimeMask(compiled, mask, 60) == SHFORMAT_OK)
    shformatDateTime(text, SHDT_PARSE_TO_STRING_SIZE - 1, compiled, value,
                     value ? SHFMT_REQUEST_VALUE : SHFMT_REQUEST_NULL);
  std::memcpy(out, text, (std::u16string_view(text).size() + 1) * sizeof(char16_t));
  return out;
}

extern "C" int shdtString(char16_t* date, char16_t* time) {
  SHTime now;
  shdtNow(&now);
  char16_t compiled[79];
  if (date) {
    date[0] = 0;
    if (shformatCmplDateTimeMask(compiled, u"[SHORTDATE]", 79) == SHFORMAT_OK)
      shformatDateTime(date, SHDT_STRING_SIZE - 1, compiled, &now, SHFMT_REQUEST_VALUE);
  }
  if (time) {
    time[0] = 0;
    if (shformatCmplDateTimeMask(compiled, u"hh:mm:ss", 79) == SHFORMAT_OK)
      shformatDateTime(time, SHDT_STRING_SIZE - 1, compiled, &now, SHFMT_REQUEST_VALUE);
  }
  return 0;
}
