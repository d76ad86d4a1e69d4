#pragma once
// What the calendar cache learns about a locale and calendar: the platform's
// national-language data, in the picture letters of the locale date parser
// (d, M, y, h, H, m, s, t, quoted literals). The process-wide source is ICU;
// tests install the fixed tables or their own source.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kvshared::locale {

inline constexpr std::uint32_t kLcidEnglishUS = 1033;
inline constexpr std::uint32_t kLcidGerman = 1031;
inline constexpr std::uint32_t kCalendarGregorian = 1;

struct LocaleDefaults {
  std::u16string shortDate;
  std::u16string longDate;
  std::u16string time;
  std::int32_t twoDigitYearMax = 0;  // 0 when the calendar gives none
};

struct LocaleNames {
  std::u16string am, pm;
  std::u16string days[7], dayAbbreviations[7];  // Monday first; empty where there is none
  std::u16string months[13], monthAbbreviations[13];
};

enum class FormatList { kLongDate, kShortDate, kTime };

class LocaleSource {
 public:
  virtual ~LocaleSource() = default;
  // Each returns false for a locale or calendar the source does not know.
  virtual bool defaults(std::uint32_t lcid, std::uint32_t calendar, LocaleDefaults& out) = 0;
  virtual bool names(std::uint32_t lcid, std::uint32_t calendar, LocaleNames& out) = 0;
  // Hands each listed format, in order, to add until add returns false.
  virtual bool enumerate(std::uint32_t lcid, std::uint32_t calendar, FormatList list,
                         const std::function<bool(std::u16string_view)>& add) = 0;
};

LocaleSource& icu_locale_source();
// English (United States) and German (Germany) with fixed data.
LocaleSource& fixed_locale_source();
// The source that caches read; null restores ICU.
void set_locale_source(LocaleSource* source);
LocaleSource& locale_source();

// The user's and the system's default locales: from the environment
// (LC_ALL, LC_TIME, LANG) unless set here; 0 goes back to the environment.
std::uint32_t user_default_lcid();
std::uint32_t system_default_lcid();
void set_default_lcids(std::uint32_t user, std::uint32_t system);

// ICU's name of a locale identifier ("de_DE"), empty when unknown, and back (0 when unknown).
std::string icu_locale_name(std::uint32_t lcid);
std::uint32_t lcid_of_locale_name(std::string_view name);

// An ICU date-time pattern in picture letters. widenShortYear turns a
// two-digit year into a four-digit one.
std::u16string picture_from_icu_pattern(std::u16string_view pattern, bool widenShortYear = false);

}  // namespace kvshared::locale
