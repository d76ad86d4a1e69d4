// The picture driver and the exported parsers.
#include "base/picture/picture_parse.h"

#include <string_view>

#include "base/locale/locale_source.h"
#include "base/picture/picture_match.h"

namespace kvshared::picture {

namespace {

using kvshared::locale::LocaleCalendarCache;

using NextFormat = const char16_t* (LocaleCalendarCache::*)(int*) const;

// The default picture, then every listed picture that differs from it; the
// first that matches wins.
bool try_pictures(std::u16string_view text, const LocaleCalendarCache& cache, const char16_t* first,
                  NextFormat next, bool strict, const kvp::SYSTEMTIME& now, PictureMatch* out) {
  // The default picture may be null, as when a locale has no data, and is then simply skipped. The
  // list below is still tried.
  if (first != nullptr && match_picture(text, first, cache, strict, now, out)) return true;
  int position = 0;
  // position is the cursor of the enumeration and must start at 0. A null picture ends the list.
  while (const char16_t* picture = (cache.*next)(&position)) {
    // The default has already failed above, so its copy in the list is passed over.
    if (first != nullptr && std::u16string_view(picture) == first) continue;
    if (match_picture(text, picture, cache, strict, now, out)) return true;
  }
  return false;
}

// Carriage return and line feed count here, while a strict match_picture accepts only trailing
// blanks and tabs. So "24.12.2004 " followed by a line end is a valid strict date-time without a
// time.
bool only_white_space(std::u16string_view text) {
  for (char16_t c : text)
    if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') return false;
  return true;
}

}  // namespace

bool parse_with_pictures(SHTime* out, std::u16string_view text, int kind, const LocaleCalendarCache& cache,
                         bool strict, const kvp::SYSTEMTIME& now) {
  if (kind != SHDT_KIND_DATETIME && kind != SHDT_KIND_DATE && kind != SHDT_KIND_TIME) return false;
  PictureMatch date, time;
  std::size_t timeFrom = 0;
  if (kind != SHDT_KIND_TIME) {
    // A date-time's date is matched leniently: its time follows.
    const bool dateStrict = kind == SHDT_KIND_DATE && strict;
    if (!try_pictures(text, cache, cache.short_date_format(), &LocaleCalendarCache::next_short_date_format,
                      dateStrict, now, &date) &&
        !try_pictures(text, cache, cache.long_date_format(), &LocaleCalendarCache::next_long_date_format,
                      dateStrict, now, &date))
      return false;
    // The time is looked for where the date stopped: after "24.12.2004" that is position 10, and
    // the rest still begins with its blank.
    timeFrom = date.stop;
  }
  bool haveTime = false;
  if (kind != SHDT_KIND_DATE) {
    const std::u16string_view rest = text.substr(timeFrom);
    haveTime = try_pictures(rest, cache, cache.time_format(), &LocaleCalendarCache::next_time_format, strict, now,
                            &time);
    if (!haveTime) {
      if (kind == SHDT_KIND_TIME) return false;
      // Everything after the date must be white space, so that a time that
      // does not parse is never dropped silently.
      if (strict && !only_white_space(rest)) return false;
    }
  }

  // The zeroed record supplies midnight when no time was read. The clock fields of date are not
  // used for this, since a lenient match leaves the current time in them.
  kvp::SYSTEMTIME st{};
  if (kind == SHDT_KIND_TIME) {
    // A time alone still needs a real date to pass the check below.
    st.wYear = 1900, st.wMonth = 1, st.wDay = 1;
  } else {
    st.wYear = static_cast<std::uint16_t>(date.year);
    st.wMonth = static_cast<std::uint16_t>(date.month);
    st.wDay = static_cast<std::uint16_t>(date.day);
  }
  if (haveTime) {
    st.wHour = static_cast<std::uint16_t>(time.hour);
    st.wMinute = static_cast<std::uint16_t>(time.minute);
    st.wSecond = static_cast<std::uint16_t>(time.second);
  }
  // Month 1 to 12, a day within the month, a year from 1601 on.
  kvp::FILETIME ft;
  // The conversion serves as the range check: 30.02.2004 matches a picture but fails here. *out
  // has not been touched yet, so a refusal leaves it as it was.
  if (!kvp::clock::system_time_to_file_time(st, &ft)) return false;

  // SHTime counts years from 1900 and months from 0, so 2004-12-24 is stored as 104, 11, 24.
  out->year = static_cast<std::int16_t>(st.wYear - 1900);
  out->month = static_cast<std::uint8_t>(st.wMonth - 1);
  out->day = static_cast<std::uint8_t>(st.wDay);
  out->hour = static_cast<std::uint8_t>(st.wHour);
  out->minute = static_cast<std::uint8_t>(st.wMinute);
  out->second = static_cast<std::uint8_t>(st.wSecond);
  return true;
}

}  // namespace kvshared::picture

using namespace kvshared::picture;
namespace loc = kvshared::locale;

extern "C" {

int shdtParseStringExWithLcid(SHTime* out, const char16_t* text, int kind, int strict, std::uint32_t lcid) {
  if (out == nullptr || text == nullptr) return SHDT_BAD_FORMAT;
  // An exception must not cross the C boundary. One thrown in here ends as SHDT_BAD_FORMAT.
  try {
    const std::uint32_t locale = lcid != 0 ? lcid : loc::user_default_lcid();
    const std::uint32_t system = loc::system_default_lcid();
    const std::u16string_view input(text);
    // Read once, so that both locales are matched against the same moment.
    const kvp::SYSTEMTIME now = kvp::clock::local_time();
    // Parsing works on a copy, which carries the caller's microseconds along and keeps *out
    // unchanged on failure.
    SHTime result = *out;
    loc::LocaleCalendarCache cache;
    cache.load(locale, loc::kCalendarGregorian);
    cache.refresh();
    if (parse_with_pictures(&result, input, kind, cache, strict != 0, now)) {
      *out = result;
      return SHDT_OK;
    }
    // A second pass with the same locale could only fail again.
    if (locale != system) {
      cache.load(system, loc::kCalendarGregorian);
      cache.refresh();
      if (parse_with_pictures(&result, input, kind, cache, strict != 0, now)) {
        *out = result;
        return SHDT_OK;
      }
    }
    cache.release();
  } catch (...) {
  }
  return SHDT_BAD_FORMAT;
}

int shdtParseStringEx(SHTime* out, const char16_t* text, int kind, int strict) {
  return shdtParseStringExWithLcid(out, text, kind, strict, 0);
}

}  // extern "C"
