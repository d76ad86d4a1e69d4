#pragma once
// The process-wide international settings of kvshared and the built-in month
// and day names. kvshared_intl reloads the settings from the "intl" section of
// the system profile (and, on its first call, the names from kvshared's string
// table); kvshared calls it when it is loaded and the window layers call it
// again when the system reports changed settings.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/export.h"

extern "C" {

KVSHARED_API void kvshared_intl(void);

}  // extern "C"

namespace kvshared::locale {

// Capacity, in units with the terminator, of each built-in name.
inline constexpr int kNameCapacity = 60;
// Capacity of the currency symbol: at most 9 characters and the terminator.
inline constexpr int kCurrencyCapacity = 10;

// A snapshot of the settings read by the last kvshared_intl.
struct IntlSettings {
  char16_t decimalSeparator;    // "sDecimal", default '.'
  char16_t thousandsSeparator;  // "sThousand", default ','
  char16_t currency[kCurrencyCapacity];  // "sCurrency", default "$"
  std::int32_t currencyFormat;    // "iCurrency", default 0
  std::int32_t currencyDigits;    // "iCurrDigits", default 2
  std::int32_t negativeCurrency;  // "iNegCurr", default 0
  std::int32_t monetaryGrouping;  // "sMonGrouping": 0 or 3
  std::int32_t grouping;          // "sGrouping": 0 or 3
};

// Readers of the current settings; safe on any thread while kvshared_intl runs.
IntlSettings intl_settings();
char16_t decimal_separator();
char16_t thousands_separator();
std::int32_t grouping();
std::int32_t currency_digits();

// The built-in names, loaded on first use. Each view stays valid for the life
// of the process and is at most 59 characters.
struct MonthWord {
  std::u16string_view name;  // compared without regard to case
  int month;                 // 1 to 12
};
inline constexpr int kMonthWordCount = 24;
const MonthWord* month_words();  // kMonthWordCount entries, the parser's table
std::u16string_view month_abbreviation(int month0);  // 0 to 11: "Jan" ...
std::u16string_view month_name(int month0);          // 0 to 11: "January" ...
std::u16string_view day_abbreviation(int day0);      // 0 (Sunday) to 6: "Sun" ...
std::u16string_view day_name(int day0);              // 0 (Sunday) to 6: "Sunday" ...

// Reads of the "intl" section of the system profile ("win.ini").
std::u16string intl_profile_string(std::u16string_view key, std::u16string_view defaultText);
int intl_profile_int(std::u16string_view key, int defaultValue);

}  // namespace kvshared::locale
