// Locale data from ICU, with its date-time patterns turned into picture letters.
#include <unicode/udat.h>
#include <unicode/udatpg.h>
#include <unicode/uloc.h>

#include <memory>
#include <string>
#include <vector>

#include "base/locale/locale_source.h"

namespace kvshared::locale {

namespace {

// ICU's calendar keyword for a calendar identifier; empty for the Gregorian ones.
const char* calendar_keyword(std::uint32_t calendar) {
  // An identifier that is not listed also gets no keyword, and ICU then uses the calendar that the
  // bare locale name implies.
  switch (calendar) {
    case 3: return "japanese";
    case 4: return "roc";
    case 6: return "islamic";
    case 7: return "buddhist";
    case 8: return "hebrew";
    case 23: return "islamic-umalqura";
    default: return "";
  }
}

// For example, lcid 1031 with calendar 7 gives "de_DE@calendar=buddhist". An empty result means
// the lcid has no name, and it must stay empty: the callers test for that, and a keyword alone
// would make it look like a usable locale.
std::string icu_locale(std::uint32_t lcid, std::uint32_t calendar) {
  std::string name = icu_locale_name(lcid);
  if (name.empty()) return name;
  const char* cal = calendar_keyword(calendar);
  if (*cal != 0) name = name + "@calendar=" + cal;
  return name;
}

struct FormatCloser {
  void operator()(UDateFormat* f) const { udat_close(f); }
};
using Format = std::unique_ptr<UDateFormat, FormatCloser>;

// Null on failure. ICU takes the time style before the date style, and the 3 is the length of
// "UTC"; the zone is fixed so that the machine's own does not matter.
Format open_format(const std::string& loc, UDateFormatStyle time, UDateFormatStyle date) {
  UErrorCode status = U_ZERO_ERROR;
  UDateFormat* f = udat_open(time, date, loc.c_str(), u"UTC", 3, nullptr, 0, &status);
  // U_FAILURE ignores warnings, so a locale for which ICU falls back to more general data is still
  // accepted.
  if (U_FAILURE(status)) {
    if (f != nullptr) udat_close(f);
    return nullptr;
  }
  return Format(f);
}

std::u16string pattern_of(const Format& f) {
  if (!f) return {};
  char16_t buf[256];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = udat_toPattern(f.get(), false, buf, 256, &status);
  // ICU reports the full length even when the buffer is too small, and exactly 256 units fill it
  // with only a warning and no terminator. Both cases give an empty string, never a cut pattern.
  if (U_FAILURE(status) || n <= 0 || n >= 256) return {};
  return std::u16string(buf, static_cast<std::size_t>(n));
}

std::u16string pattern(const std::string& loc, UDateFormatStyle time, UDateFormatStyle date) {
  return pattern_of(open_format(loc, time, date));
}

// The skeleton only names the wanted fields; ICU picks their order and separators for the locale,
// so "yMd" can put the day or the month first.
std::u16string best_pattern(const std::string& loc, std::u16string_view skeleton) {
  UErrorCode status = U_ZERO_ERROR;
  UDateTimePatternGenerator* g = udatpg_open(loc.c_str(), &status);
  if (U_FAILURE(status)) {
    if (g != nullptr) udatpg_close(g);
    return {};
  }
  char16_t buf[256];
  const int32_t n = udatpg_getBestPattern(g, skeleton.data(), static_cast<int32_t>(skeleton.size()), buf, 256, &status);
  // Closed before the status is checked, so the early return below cannot leak the generator.
  udatpg_close(g);
  if (U_FAILURE(status) || n <= 0 || n >= 256) return {};
  return std::u16string(buf, static_cast<std::size_t>(n));
}

// The format must not be null, which names() checks before its first call. A failed lookup gives
// an empty string.
std::u16string symbol(const Format& f, UDateFormatSymbolType type, int32_t index) {
  char16_t buf[128];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t n = udat_getSymbols(f.get(), type, index, buf, 128, &status);
  if (U_FAILURE(status) || n <= 0 || n >= 128) return {};
  return std::u16string(buf, static_cast<std::size_t>(n));
}

// Keeps no state: each call opens and closes its own ICU objects.
class IcuSource final : public LocaleSource {
 public:
  bool defaults(std::uint32_t lcid, std::uint32_t calendar, LocaleDefaults& out) override {
    const std::string loc = icu_locale(lcid, calendar);
    if (loc.empty()) return false;
    // The true widens a two-digit year, so "dd.MM.yy" becomes "dd.MM.yyyy".
    out.shortDate = picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_SHORT), true);
    out.longDate = picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_FULL));
    out.time = picture_from_icu_pattern(pattern(loc, UDAT_MEDIUM, UDAT_NONE));
    // ICU's two-digit years follow the clock, not the calendar: none is given.
    out.twoDigitYearMax = 0;
    return true;
  }

  bool names(std::uint32_t lcid, std::uint32_t calendar, LocaleNames& out) override {
    const std::string loc = icu_locale(lcid, calendar);
    if (loc.empty()) return false;
    const Format f = open_format(loc, UDAT_NONE, UDAT_SHORT);
    if (!f) return false;
    out.am = symbol(f, UDAT_AM_PMS, 0);
    out.pm = symbol(f, UDAT_AM_PMS, 1);
    // ICU numbers week days from Sunday = 1; the cache keeps Monday first.
    for (int i = 0; i < 7; ++i) {
      // i = 0 gives (0 + 1) % 7 + 1 = 2, Monday, and i = 6 gives 7 % 7 + 1 = 1, Sunday.
      out.days[i] = symbol(f, UDAT_WEEKDAYS, (i + 1) % 7 + 1);
      out.dayAbbreviations[i] = symbol(f, UDAT_SHORT_WEEKDAYS, (i + 1) % 7 + 1);
    }
    // Some calendars have a thirteenth month, such as the Hebrew one. The limit of 13 keeps the
    // loop inside the arrays, and slots beyond the calendar's count keep what the caller had in
    // them.
    const int32_t months = udat_countSymbols(f.get(), UDAT_MONTHS);
    for (int32_t i = 0; i < months && i < 13; ++i) {
      out.months[i] = symbol(f, UDAT_MONTHS, i);
      out.monthAbbreviations[i] = symbol(f, UDAT_SHORT_MONTHS, i);
    }
    return true;
  }

  bool enumerate(std::uint32_t lcid, std::uint32_t calendar, FormatList list,
                 const std::function<bool(std::u16string_view)>& add) override {
    const std::string loc = icu_locale(lcid, calendar);
    if (loc.empty()) return false;
    std::vector<std::u16string> formats;
    switch (list) {
      case FormatList::kShortDate:
        // The widened short date comes first so that the list opens with the same picture that
        // defaults() gives. The order of these candidates is the order in which the caller
        // receives them.
        formats = {picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_SHORT), true),
                   picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_SHORT)),
                   picture_from_icu_pattern(best_pattern(loc, u"yMMdd")),
                   picture_from_icu_pattern(best_pattern(loc, u"yMd")),
                   u"yyyy-MM-dd"};
        break;
      case FormatList::kLongDate:
        formats = {picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_FULL)),
                   picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_LONG)),
                   picture_from_icu_pattern(pattern(loc, UDAT_NONE, UDAT_MEDIUM))};
        break;
      case FormatList::kTime:
        formats = {picture_from_icu_pattern(pattern(loc, UDAT_MEDIUM, UDAT_NONE)),
                   picture_from_icu_pattern(best_pattern(loc, u"Hms")),
                   picture_from_icu_pattern(best_pattern(loc, u"hms"))};
        break;
    }
    // Candidates often coincide: when the short pattern already has a four-digit year, its widened
    // and plain forms are equal. Only the first of equal pictures is offered, so the order is
    // kept.
    std::vector<std::u16string> seen;
    for (const std::u16string& f : formats) {
      // A candidate that ICU could not supply is passed over without failing the whole list.
      if (f.empty()) continue;
      bool dup = false;
      for (const std::u16string& s : seen) dup = dup || s == f;
      if (dup) continue;
      seen.push_back(f);
      if (!add(f)) break;
    }
    return true;
  }
};

}  // namespace

LocaleSource& icu_locale_source() {
  static IcuSource source;
  return source;
}

}  // namespace kvshared::locale
