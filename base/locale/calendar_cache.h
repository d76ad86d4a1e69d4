#pragma once
// The locale calendar cache: the format pictures, names and designators of
// one locale and calendar, read from the locale source once per load. One
// object per use, on the caller's stack; its strings live on the heap.
#include <cstdint>

namespace kvshared::locale {

class LocaleCalendarCache {
 public:
  static constexpr int kMaxFormats = 15;        // formats kept per list
  static constexpr int kMaxFormatChars = 511;   // characters kept per format
  static constexpr std::int32_t kDefaultTwoDigitYearMax = 2029;

  // Not loaded; the user's default locale and the Gregorian calendar.
  LocaleCalendarCache();
  ~LocaleCalendarCache() { release(); }
  LocaleCalendarCache(const LocaleCalendarCache&) = delete;
  LocaleCalendarCache& operator=(const LocaleCalendarCache&) = delete;

  // 1; does nothing when this locale and calendar are already loaded.
  int load(std::uint32_t lcid, std::uint32_t calendar);
  // 0 when not loaded, else 1; re-reads the default formats and the
  // two-digit-year maximum when the locale is the user's current default.
  int refresh();
  // Frees every string and clears the loaded flag.
  void release();

  bool loaded() const { return loaded_; }
  std::uint32_t lcid() const { return lcid_; }
  std::uint32_t calendar() const { return calendar_; }
  std::int32_t two_digit_year_max() const { return twoDigitYearMax_; }

  // Each accessor returns null while the cache is not loaded; entries of the
  // name arrays are null where the locale has no name.
  const char16_t* short_date_format() const { return loaded_ ? shortDate_ : nullptr; }
  const char16_t* long_date_format() const { return loaded_ ? longDate_ : nullptr; }
  const char16_t* time_format() const { return loaded_ ? time_ : nullptr; }
  const char16_t* am_designator() const { return loaded_ ? am_ : nullptr; }
  const char16_t* pm_designator() const { return loaded_ ? pm_ : nullptr; }
  char16_t* const* day_names() const { return loaded_ ? days_ : nullptr; }              // 7, Monday first
  char16_t* const* day_abbreviations() const { return loaded_ ? dayAbbrevs_ : nullptr; }  // 7, Monday first
  char16_t* const* month_names() const { return loaded_ ? months_ : nullptr; }          // 13
  char16_t* const* month_abbreviations() const { return loaded_ ? monthAbbrevs_ : nullptr; }  // 13

  // The enumerated format after *position (which starts at 0 and is
  // advanced); null after the last.
  const char16_t* next_short_date_format(int* position) const { return next(shortDates_, position); }
  const char16_t* next_long_date_format(int* position) const { return next(longDates_, position); }
  const char16_t* next_time_format(int* position) const { return next(times_, position); }

 private:
  struct List {
    char16_t** items = nullptr;
    int count = 0;
  };
  const char16_t* next(const List& list, int* position) const;
  void read_defaults();

  std::int32_t twoDigitYearMax_ = kDefaultTwoDigitYearMax;
  char16_t* am_ = nullptr;
  char16_t* pm_ = nullptr;
  char16_t* days_[7] = {};
  char16_t* dayAbbrevs_[7] = {};
  char16_t* months_[13] = {};
  char16_t* monthAbbrevs_[13] = {};
  char16_t* time_ = nullptr;
  char16_t* shortDate_ = nullptr;
  char16_t* longDate_ = nullptr;
  List times_, shortDates_, longDates_;
  bool loaded_ = false;
  std::uint32_t lcid_;
  std::uint32_t calendar_;
};

}  // namespace kvshared::locale
