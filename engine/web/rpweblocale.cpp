#include "engine/web/rpweblocale.h"

#include <algorithm>

#include "base/locale/culture.h"
#include "engine/definition/rprecords.h"
#include "platform/profile/profile.h"

std::u16string RPWebLocale::Text(const char16_t* key, const char16_t* fallback, std::size_t limit) const {
  char16_t text[128] = {};
  const char16_t* culture = instance_ ? instance_->cultureName[0] : nullptr;
  if (culture && culture[0]) {
    getCultureValueStr(culture, key, fallback, text, static_cast<int>(std::min<std::size_t>(limit + 1, 128)));
  } else {
    kvp::profile::get_profile_string(u"intl", key, fallback, text, static_cast<std::uint32_t>(std::min<std::size_t>(limit + 1, 128)));
  }
  return text;
}

std::int32_t RPWebLocale::Number(const char16_t* key, std::int32_t fallback) const {
  const char16_t* culture = instance_ ? instance_->cultureName[0] : nullptr;
  if (culture && culture[0]) {
    int value = fallback;
    getCultureValueInt(culture, key, fallback, &value);
    return value;
  }
  return kvp::profile::get_profile_int(u"intl", key, fallback);
}

std::u16string RPWebLocale::GetDateFormat(bool longDate) const {
  if (longDate) return Text(u"sLongDate", u"mmmm d, yyyy", 100);
  return Text(u"sShortDate", u"m/d/yy", 100);
}

std::u16string RPWebLocale::GetTimeFormat() const {
  const std::u16string separator = Text(u"sTime", u":", 10);
  return u"hh" + separator + u"mm" + separator + u"ss";
}

namespace {
std::u16string currency_digits(std::int32_t digits) {
  std::u16string f = u"#,##0";
  if (digits > 0) f += u"." + std::u16string(static_cast<std::size_t>(std::min(digits, 30)), u'0');
  return f;
}
}  // namespace

std::u16string RPWebLocale::GetPositiveCurrencyFormat() const {
  const std::u16string symbol = Text(u"sCurrency", u"$", 10);
  const std::u16string f = currency_digits(Number(u"iCurrDigits", 2));
  std::u16string out;
  switch (Number(u"iCurrency", 0)) {
    case 1: out = f + symbol; break;
    case 2: out = symbol + u" " + f; break;
    case 3: out = f + u" " + symbol; break;
    default: out = symbol + f;
  }
  return LocalizeNumberFormat(out);
}

std::u16string RPWebLocale::GetNegativeCurrencyFormat() const {
  const std::u16string S = Text(u"sCurrency", u"$", 10);
  const std::u16string F = currency_digits(Number(u"iCurrDigits", 2));
  std::int32_t kind = Number(u"iNegCurr", 0);
  if (kind < 0 || kind > 15) kind = 0;
  const std::u16string forms[16] = {
      u"(" + S + F + u")",     u"-" + S + F,       S + u"-" + F,        S + F + u"-",
      u"(" + F + S + u")",     u"-" + F + S,       F + u"-" + S,        F + S + u"-",
      u"-" + F + u" " + S,     u"-" + S + u" " + F, F + u" " + S + u"-", S + u" " + F + u"-",
      S + u" -" + F,           F + u" -" + S,      u"(" + S + u" " + F + u")", u"(" + F + u" " + S + u")",
  };
  return LocalizeNumberFormat(forms[kind]);
}

std::u16string RPWebLocale::LocalizeNumberFormat(std::u16string text) const {
  // Without a thousands character the amounts are not grouped; without a
  // decimal character the point stays.
  const std::u16string thousand = Text(u"sThousand", u",", 10), point = Text(u"sDecimal", u".", 10);
  std::u16string out;
  for (char16_t c : text) {
    if (c == u',') {
      if (!thousand.empty()) out += thousand[0];
    } else if (c == u'.' && !point.empty()) {
      out += point[0];
    } else {
      out += c;
    }
  }
  return out;
}

std::u16string RPWebLocale::GetMaskDateFormat() const {
  const std::u16string format = Text(u"sShortDate", u"mm/dd/yyyy", 100);
  std::u16string out;
  for (std::size_t i = 0; i < format.size();) {
    char16_t c = format[i];
    if (c == u'D' || c == u'd' || c == u'M' || c == u'm') {
      const char16_t letter = (c == u'D' || c == u'd') ? u'd' : u'm';
      std::size_t run = 0;
      while (i < format.size() && (format[i] == letter || format[i] == letter - 32)) {
        out += letter;
        ++i;
        ++run;
      }
      if (run == 1) out += letter;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

std::u16string RPWebLocale::GetMaskTimeFormat(bool fraction) const {
  const std::u16string S = Text(u"sTime", u":", 10);
  if (fraction) return u"hh" + S + u"mm" + S + u"ss" + S + u"fff";
  if (Number(u"iTime", 1) == 1) return u"hh" + S + u"mm" + S + u"ss";
  return u"hh" + S + u"mm" + S + u"ss AM/PM";
}

void RPWebLocale::BuildCurrencyMask(const char16_t* maskText, std::u16string* mask, std::u16string* symbolText,
                                       bool* leading) const {
  const std::int32_t digits = std::max(0, std::min(Number(u"iCurrDigits", 2), 30));
  std::int32_t total = 7;
  const std::u16string_view text(maskText ? maskText : u"");
  const std::size_t open = text.find(u'(');
  if (open != std::u16string_view::npos) {
    const std::size_t close = text.find(u')', open + 1);
    if (close != std::u16string_view::npos && close - open - 1 < 39) {
      std::int32_t n = 0;
      for (std::size_t i = open + 1; i < close && text[i] >= u'0' && text[i] <= u'9' && n < 1000; ++i)
        n = n * 10 + (text[i] - u'0');
      total = std::max(n, digits);
    }
  }
  std::u16string body;
  const std::int32_t integer = total - digits;
  if (integer > 0) {
    std::int32_t first = integer % 3, groups = integer / 3;
    if (first == 0) {
      first = 3;
      --groups;
    }
    body.assign(static_cast<std::size_t>(first), u'#');
    for (std::int32_t g = 0; g < groups; ++g) body += u",###";
  }
  if (digits) body += u"." + std::u16string(static_cast<std::size_t>(digits), u'0');
  const std::u16string symbol = Text(u"sCurrency", u"", 10);
  switch (Number(u"iCurrency", 0)) {
    case 1:
      *leading = false;
      *symbolText = symbol;
      *mask = body + symbol;
      break;
    case 2:
      *leading = true;
      *symbolText = symbol + u" ";
      *mask = symbol + u" " + body;
      break;
    case 3:
      *leading = false;
      *symbolText = u" " + symbol;
      *mask = body + u" " + symbol;
      break;
    default:
      *leading = true;
      *symbolText = symbol;
      *mask = symbol + body;
  }
}
