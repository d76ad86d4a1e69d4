// The process-wide international settings and built-in names of kvshared.
#include "base/locale/intl.h"

#include <cstring>
#include <mutex>

#include "base/locale/settings.h"
#include "base/locale/string_table.h"

namespace kvshared::locale {

namespace {

constexpr std::u16string_view kSection = u"intl";

// Guards g_settings only; the built-in names are written once, under the protection of a local
// static.
std::mutex g_lock;
// The same values that kvshared_intl falls back to, for readers that come before its first run.
// They are constants, so no later start-up code overwrites settings loaded early.
IntlSettings g_settings = {u'.', u',', {u'$', 0}, 0, 2, 0, 3, 3};

// The views in wordTable point into words of the same object, so a copy would still refer to the
// original's buffers. Hand it out by reference only.
struct Names {
  char16_t words[kMonthWordCount][kNameCapacity];
  MonthWord wordTable[kMonthWordCount];
  char16_t monthAbbrev[12][kNameCapacity];
  char16_t month[12][kNameCapacity];
  char16_t dayAbbrev[7][kNameCapacity];
  char16_t day[7][kNameCapacity];
};

// The view borrows buf and is valid only as long as that buffer is.
std::u16string_view load(std::uint32_t id, char16_t* buf) {
  const int n = kvp::res::load_string(string_table_module(), id, buf, kNameCapacity);
  return {buf, static_cast<std::size_t>(n)};
}

void load_names(Names& names) {
  static constexpr int kMonthOfWord[kMonthWordCount] = {4, 4, 8, 8, 12, 12, 2, 2, 1, 1, 7, 7,
                                                        6, 6, 3, 3, 5,  5,  11, 11, 10, 10, 9, 9};
  for (int i = 0; i < kMonthWordCount; ++i) {
    // The words lie in two separate id ranges: i = 9 is the last of the first range (month 1), and
    // i = 10 starts the second at offset 0 (month 7). kMonthOfWord must follow this same order.
    const std::uint32_t id = i < 10 ? kStrMonthWordsFirst + i : kStrMonthWordsSecond + (i - 10);
    names.wordTable[i] = {load(id, names.words[i]), kMonthOfWord[i]};
  }
  for (int i = 0; i < 12; ++i) {
    load(kStrMonthAbbrevFirst + i, names.monthAbbrev[i]);
    load(kStrMonthNameFirst + i, names.month[i]);
  }
  // Day 0 is Sunday here, whereas the calendar cache counts from Monday.
  for (int i = 0; i < 7; ++i) {
    load(kStrDayAbbrevFirst + i, names.dayAbbrev[i]);
    load(kStrDayNameFirst + i, names.day[i]);
  }
}

// Loaded by the first caller. That may be the process attach, which runs
// before this file's own globals are constructed: a global table constructed
// after it would empty the month words again, and the parser took no name.
const Names& names() {
  static Names loaded{};
  // Initialising a local static runs load_names exactly once; other threads that arrive meanwhile
  // wait until the names are complete.
  static const bool filled = (load_names(loaded), true);
  (void)filled;
  return loaded;
}

// Grouping sizes: 0 stays 0, anything else counts as 3.
std::int32_t group(int v) { return v == 0 ? 0 : 3; }

}  // namespace

// Returns a copy made under the lock. Code that needs several settings to match should take one
// snapshot, since two calls to the single getters below may fall on either side of a reload.
IntlSettings intl_settings() {
  std::lock_guard g(g_lock);
  return g_settings;
}

char16_t decimal_separator() { return intl_settings().decimalSeparator; }
char16_t thousands_separator() { return intl_settings().thousandsSeparator; }
std::int32_t grouping() { return intl_settings().grouping; }
std::int32_t currency_digits() { return intl_settings().currencyDigits; }

const MonthWord* month_words() { return names().wordTable; }

// The index is tested before names() is called, so a bad one gives an empty view and loads
// nothing.
std::u16string_view month_abbreviation(int m) { return m >= 0 && m < 12 ? names().monthAbbrev[m] : u""; }
std::u16string_view month_name(int m) { return m >= 0 && m < 12 ? names().month[m] : u""; }
std::u16string_view day_abbreviation(int d) { return d >= 0 && d < 7 ? names().dayAbbrev[d] : u""; }
std::u16string_view day_name(int d) { return d >= 0 && d < 7 ? names().day[d] : u""; }

std::u16string intl_profile_string(std::u16string_view key, std::u16string_view defaultText) {
  return settings::profile_string(u"", kSection, key, defaultText);
}

int intl_profile_int(std::u16string_view key, int defaultValue) {
  return settings::profile_int(u"", kSection, key, defaultValue);
}

}  // namespace kvshared::locale

using namespace kvshared::locale;

extern "C" void kvshared_intl(void) {
  // Collected in a local without the lock, so readers are not held up by the profile reads.
  IntlSettings s{};
  const std::u16string dec = intl_profile_string(u"sDecimal", u".");
  const std::u16string thou = intl_profile_string(u"sThousand", u",");
  const std::u16string cur = intl_profile_string(u"sCurrency", u"$");
  // Only the first unit counts, and an empty setting gives 0, meaning no separator character.
  s.decimalSeparator = dec.empty() ? 0 : dec[0];
  s.thousandsSeparator = thou.empty() ? 0 : thou[0];
  // A symbol of 12 units is cut to 9, which leaves index 9 for the terminator.
  const std::size_t n = cur.size() < kCurrencyCapacity - 1 ? cur.size() : kCurrencyCapacity - 1;
  std::memcpy(s.currency, cur.data(), n * sizeof(char16_t));
  s.currency[n] = 0;
  s.currencyFormat = intl_profile_int(u"iCurrency", 0);
  s.currencyDigits = intl_profile_int(u"iCurrDigits", 2);
  s.negativeCurrency = intl_profile_int(u"iNegCurr", 0);
  s.monetaryGrouping = group(intl_profile_int(u"sMonGrouping", 3));
  s.grouping = group(intl_profile_int(u"sGrouping", 3));
  // Called only to load the names, and before the lock is taken, so the string loading never runs
  // under g_lock.
  names();
  std::lock_guard g(g_lock);
  // Replaces all settings in one step under the lock; a reader sees the old set or the new one,
  // never a mixture.
  g_settings = s;
}
