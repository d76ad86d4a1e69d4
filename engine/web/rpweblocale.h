#pragma once
// The locale's conventions as a generated web page hands them to its
// client script: date, time and currency formats and the edit masks made
// from them. A report with a culture text (set by a web host: tab-separated
// key=value entries) is read from it, any other from the profile's "intl"
// section; a missing key gives its default.
#include <cstddef>
#include <cstdint>
#include <string>

struct RPInstance;

class RPWebLocale {
 public:
  explicit RPWebLocale(const RPInstance* instance) : instance_(instance) {}

  // A setting's text, cut to limit characters; a whole number.
  std::u16string Text(const char16_t* key, const char16_t* fallback, std::size_t limit) const;
  std::int32_t Number(const char16_t* key, std::int32_t fallback) const;

  // "sShortDate" ("m/d/yy"), or "sLongDate" ("mmmm d, yyyy").
  std::u16string GetDateFormat(bool longDate) const;
  // "hh:mm:ss" with the "sTime" separator.
  std::u16string GetTimeFormat() const;
  // The currency formats by "iCurrency" and "iNegCurr", with "sCurrency"
  // and "iCurrDigits" decimals, their separators localised.
  std::u16string GetPositiveCurrencyFormat() const;
  std::u16string GetNegativeCurrencyFormat() const;
  // Every "," becomes the thousands and every "." the decimal separator.
  std::u16string LocalizeNumberFormat(std::u16string text) const;
  // The short date as an edit mask (one-letter fields doubled) and the time
  // mask (with fractions, or with AM/PM for a 12-hour clock).
  std::u16string GetMaskDateFormat() const;
  std::u16string GetMaskTimeFormat(bool fraction) const;
  // A currency edit mask from the mask text ("[currency(n)]"): the mask,
  // the symbol text as it stands beside the digits and whether it leads.
  void BuildCurrencyMask(const char16_t* maskText, std::u16string* mask, std::u16string* symbol, bool* leading) const;

 private:
  const RPInstance* instance_;
};
