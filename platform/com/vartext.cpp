// Dates and decimals of the variant conversions.
#include "platform/com/vartext.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kvp::com::detail {

// Converts dates and 96-bit decimals to and from text and numbers under the locale a call names.
// Dates pass through calendar parts and a day count from 1970 that kEpoch shifts to the DATE
// origin. Decimals read from text or from a double are first reduced to a digit string with a
// power-of-ten exponent, which from_digits rounds and fits. The low ten bits of the locale, its
// primary language, pick the separators, so 1031 and 3079 behave alike.
bool comma_locale(std::uint32_t lcid) {
  switch (lcid & 0x3FF) {
    case 0x07:  // German
    case 0x0A:  // Spanish
    case 0x0C:  // French
    case 0x10:  // Italian
    case 0x13:  // Dutch
    case 0x16:  // Portuguese
    case 0x19:  // Russian
      return true;
    default: return false;
  }
}

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back.
std::int64_t days_from_civil(std::int64_t y, std::int64_t m, std::int64_t d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its end.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Month lengths from March follow (153 × month + 2) / 5. December is month 9 and starts at day
  // 275, so December 30 is day 304, counted from 0.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 400 years have 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  return era * 146097 + doe - 719468;
}

void civil_from_days(std::int64_t z, std::int32_t* y, std::int32_t* m, std::int32_t* d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far before dividing by 365; the last term keeps day 146096,
  // the final one of the 400 years, in year 399.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months still count from March here: 10 becomes January of the next year. The month has to be
  // stored before the year, which reads it back to decide on that extra year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<std::int32_t>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<std::int32_t>(yoe + era * 400 + (*m <= 2));
}

// Comes to -25569. Added to a DATE's day it gives days since 1970; subtracted, it goes back.
const std::int64_t kEpoch = days_from_civil(1899, 12, 30);

bool leap(std::int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table unchecked.
std::int32_t month_days(std::int32_t y, std::int32_t m) {
  static const std::int32_t days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// Day-first locales; German and Russian separate with '.'.
bool day_first(std::uint32_t lcid) { return comma_locale(lcid) || (lcid & 0x3FF) == 0x15; }
bool dotted(std::uint32_t lcid) { return (lcid & 0x3FF) == 0x07 || (lcid & 0x3FF) == 0x19; }

std::u16string ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

}  // namespace

// A fraction belongs to the day it is truncated to, so the bounds lie a whole day outside the
// limits and are exclusive. NaN fails both comparisons.
bool date_in_range(double d) { return d > kMinDate - 1.0 && d < kMaxDate + 1.0; }

bool date_to_parts(DATE d, DateParts* out) {
  if (!std::isfinite(d) || !date_in_range(d)) return false;
  // Truncation toward zero gives the day on both sides of 0: -1.25 is day -1, and its .25 is 21600
  // seconds, or 06:00.
  std::int64_t day = static_cast<std::int64_t>(std::trunc(d));
  std::int64_t secs = std::llround(std::fabs(d - static_cast<double>(day)) * 86400.0);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds and becomes day 2 at midnight.
  // Going up a day is right for negative dates as well, since their time also runs forward.
  if (secs >= 86400) {
    secs -= 86400;
    ++day;
  }
  civil_from_days(day + kEpoch, &out->year, &out->month, &out->day);
  if (out->year > 9999) return false;  // the last second of 9999 rounded up
  out->hour = static_cast<std::int32_t>(secs / 3600);
  out->minute = static_cast<std::int32_t>(secs / 60 % 60);
  out->second = static_cast<std::int32_t>(secs % 60);
  return true;
}

bool parts_to_date(const DateParts& p, DATE* out) {
  // The month is tested before month_days uses it, so the order of these conditions matters.
  if (p.year < 100 || p.year > 9999 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > month_days(p.year, p.month) || p.hour < 0 || p.hour > 23 || p.minute < 0 || p.minute > 59 ||
      p.second < 0 || p.second > 59) {
    return false;
  }
  // The time moves away from zero on negative days: day -1 at 06:00 is -1 - 0.25 = -1.25.
  const std::int64_t days = days_from_civil(p.year, p.month, p.day) - kEpoch;
  const double time = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
  *out = days >= 0 ? static_cast<double>(days) + time : static_cast<double>(days) - time;
  return true;
}

std::u16string date_text(DATE d, std::uint32_t lcid) {
  DateParts p{};
  // Empty text is the sign of a date outside the range.
  if (!date_to_parts(d, &p)) return u"";
  const bool noDay = std::trunc(d) == 0;
  const bool noTime = p.hour == 0 && p.minute == 0 && p.second == 0;
  char date[32] = "", time[32] = "";
  if (day_first(lcid)) {
    std::snprintf(date, sizeof date, dotted(lcid) ? "%02d.%02d.%04d" : "%02d/%02d/%04d", p.day, p.month, p.year);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  } else {
    std::snprintf(date, sizeof date, "%d/%d/%04d", p.month, p.day, p.year);
    // Hours 0 and 12 are both written as 12, and 13 as 1.
    const int h12 = p.hour % 12 == 0 ? 12 : p.hour % 12;
    std::snprintf(time, sizeof time, "%d:%02d:%02d %s", h12, p.minute, p.second, p.hour < 12 ? "AM" : "PM");
  }
  // Tested before the missing time, so 0.0 is written as "12:00:00 AM" and not as a date.
  if (noDay) return ascii(time);
  if (noTime) return ascii(date);
  return ascii(date) + u" " + ascii(time);
}

namespace {

// A reading position in a text that it refers to but does not own, so the text must outlive it.
struct Cursor {
  const std::u16string& s;
  std::size_t i = 0;
  void blanks() {
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  }
  bool done() const { return i >= s.size(); }
  // Up to `max` digits; false when there is none.
  bool number(std::int32_t* out, int* digits, int max = 4) {
    *digits = 0;
    // Callers ask for at most four digits, so the value cannot overflow. Further digits stay
    // unread and make the next expected separator fail.
    std::int32_t v = 0;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && *digits < max) {
      v = v * 10 + (s[i] - u'0');
      ++i;
      ++*digits;
    }
    *out = v;
    return *digits > 0;
  }
  bool take(char16_t c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  // The word must be given in capitals, as just the text is folded. The position moves on a full
  // match and stays put otherwise.
  bool take_word(const char16_t* w) {
    std::size_t n = 0;
    while (w[n]) {
      if (i + n >= s.size()) return false;
      char16_t c = s[i + n];
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if (c != w[n]) return false;
      ++n;
    }
    i += n;
    return true;
  }
};

bool read_time(Cursor& c, DateParts* p) {
  int digits = 0;
  std::int32_t h = 0, m = 0, s = 0;
  // The hour may have one digit, but minutes and seconds need two. Without AM or PM the ranges are
  // left for parse_date to check.
  if (!c.number(&h, &digits, 2) || !c.take(u':') || !c.number(&m, &digits, 2) || digits != 2) return false;
  if (c.take(u':') && (!c.number(&s, &digits, 2) || digits != 2)) return false;
  c.blanks();
  if (c.take_word(u"AM")) {
    if (h < 1 || h > 12) return false;
    // 12 AM is hour 0 and 12 PM stays 12, while 6 PM becomes 18.
    if (h == 12) h = 0;
  } else if (c.take_word(u"PM")) {
    if (h < 1 || h > 12) return false;
    if (h != 12) h += 12;
  }
  p->hour = h;
  p->minute = m;
  p->second = s;
  return true;
}

}  // namespace

bool parse_date(const std::u16string& text, std::uint32_t lcid, DATE* out) {
  Cursor c{text};
  c.blanks();
  DateParts p{1899, 12, 30, 0, 0, 0};
  const std::size_t start = c.i;
  std::int32_t a = 0, b = 0, y = 0;
  int da = 0, db = 0, dy = 0;
  bool haveDate = false;
  // A leading number is a date only when a separator follows. For "6:00" the reader goes back to
  // the start and takes it as a time.
  if (c.number(&a, &da) && !c.done() && (text[c.i] == u'/' || text[c.i] == u'.' || text[c.i] == u'-')) {
    const char16_t sep = text[c.i++];
    if (!c.number(&b, &db, 2) || !c.take(sep) || !c.number(&y, &dy)) return false;
    // Four leading digits mean year, month, day under any locale.
    if (da == 4) {  // year first
      p.year = a;
      p.month = b;
      p.day = y;
      if (dy > 2) return false;
    } else {
      if (da > 2 || (dy != 2 && dy != 4)) return false;
      // Two-digit years split at 30: 29 is 2029 and 30 is 1930.
      if (dy == 2) y += y < 30 ? 2000 : 1900;
      p.year = y;
      p.month = day_first(lcid) ? b : a;
      p.day = day_first(lcid) ? a : b;
    }
    haveDate = true;
    c.blanks();
    c.take(u'T');
    c.blanks();
  } else {
    c.i = start;
  }
  if (!c.done() && !read_time(c, &p)) return false;
  c.blanks();
  // Refuses trailing text, and also text that was empty or blank, where nothing was read.
  if (!c.done() || (!haveDate && c.i == start)) return false;
  if (!haveDate) {
    // A time alone lies on day 0.
    if (p.hour > 23 || p.minute > 59 || p.second > 59) return false;
    *out = (p.hour * 3600.0 + p.minute * 60.0 + p.second) / 86400.0;
    return true;
  }
  return parts_to_date(p, out);
}

// ---- Decimals -------------------------------------------------------------------------------

namespace {

using U128 = unsigned __int128;
constexpr U128 kMax96 = (U128{1} << 96) - 1;

U128 pow10(int n) {
  U128 v = 1;
  while (n-- > 0) v *= 10;
  return v;
}

// value = digits × 10^exponent; rounded half to even to at most 28 places
// and 96 bits.
HRESULT from_digits(bool negative, std::string digits, int exponent, Decimal* out) {
  std::size_t lead = 0;
  while (lead + 1 < digits.size() && digits[lead] == '0') ++lead;
  digits.erase(0, lead);
  if (digits.empty()) digits = "0";
  // Zero drops its exponent, otherwise "0e50" would count as an overflow.
  if (digits == "0") exponent = 0;
  if (exponent > 0) {
    // The largest decimal has 29 digits, so a longer number is refused before the zeros are
    // appended. "1.5e3" arrives as 15 with exponent 2 and becomes 1500.
    if (digits.size() + exponent > 29) return DISP_E_OVERFLOW;
    digits.append(static_cast<std::size_t>(exponent), '0');
    exponent = 0;
  }
  int scale = -exponent;
  bool sticky = false;  // a non-zero digit was dropped below the rounding digit
  int dropped = -1;     // the last digit dropped
  auto drop = [&] {
    // The earlier dropped digit must be folded into sticky before it is replaced, or a value just
    // above a half would pass for an exact one.
    if (dropped > 0) sticky = true;
    dropped = digits.back() - '0';
    digits.pop_back();
    if (digits.empty()) digits = "0";
    --scale;
  };
  auto fits = [&] {
    // Stopping at 29 digits keeps the sum below far inside 128 bits.
    if (digits.size() > 29) return false;
    U128 m = 0;
    for (char ch : digits) m = m * 10 + static_cast<unsigned>(ch - '0');
    return m <= kMax96;
  };
  while (scale > 28 || (scale > 0 && !fits())) drop();
  if (!fits()) return DISP_E_OVERFLOW;
  U128 m = 0;
  for (char ch : digits) m = m * 10 + static_cast<unsigned>(ch - '0');
  // An exact half goes up only from an odd mantissa; anything non-zero below the 5 makes it more
  // than a half.
  if (dropped > 5 || (dropped == 5 && (sticky || (m & 1)))) {
    ++m;
    if (m > kMax96) {
      if (scale == 0) return DISP_E_OVERFLOW;
      // The round-up passed 96 bits, so one more decimal place is given up to make the mantissa
      // fit.
      m = (m + 5) / 10;
      --scale;
    }
  }
  *out = make_decimal(negative && m != 0, m, static_cast<std::uint8_t>(scale));
  return S_OK;
}

}  // namespace

U128 decimal_mantissa(const Decimal& d) { return (U128{d.Hi32} << 64) | d.Lo64; }

Decimal make_decimal(bool negative, U128 mantissa, std::uint8_t scale) {
  Decimal d{};
  // This word overlays the type of a variant, so the decimal can be copied over one as it is.
  d.wReserved = VT_DECIMAL;
  d.scale = scale;
  d.sign = negative ? DECIMAL_NEG : 0;
  d.Hi32 = static_cast<std::uint32_t>(mantissa >> 64);
  d.Lo64 = static_cast<std::uint64_t>(mantissa);
  return d;
}

HRESULT parse_decimal(const std::u16string& text, std::uint32_t lcid, Decimal* out) {
  const char16_t point = comma_locale(lcid) ? u',' : u'.';
  std::size_t i = 0, n = text.size();
  while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
  while (n > i && (text[n - 1] == u' ' || text[n - 1] == u'\t')) --n;
  bool negative = false;
  if (i < n && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  std::string digits;
  int exponent = 0;
  bool seenPoint = false;
  for (; i < n; ++i) {
    const char16_t c = text[i];
    if (c >= u'0' && c <= u'9') {
      digits.push_back(static_cast<char>(c));
      // Each digit after the point lowers the exponent: "12.345" becomes 12345 with exponent -3.
      if (seenPoint) --exponent;
    } else if (c == point && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
  }
  if (digits.empty()) return DISP_E_TYPEMISMATCH;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    bool expNegative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) expNegative = text[i++] == u'-';
    int e = 0, ed = 0;
    while (i < n && text[i] >= u'0' && text[i] <= u'9') {
      // Stops growing once it has four digits, so a long exponent cannot overflow the int yet
      // stays far out of range.
      if (e < 1000) e = e * 10 + (text[i] - u'0');
      ++i;
      ++ed;
    }
    if (!ed) return DISP_E_TYPEMISMATCH;
    exponent += expNegative ? -e : e;
  }
  // Whatever is left over makes the text no number, so "1.2.3" stops at its second point and
  // fails.
  if (i != n) return DISP_E_TYPEMISMATCH;
  return from_digits(negative, digits, exponent, out);
}

std::u16string decimal_text(const Decimal& d, std::uint32_t lcid) {
  U128 m = decimal_mantissa(d);
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m);
  while (digits.size() <= d.scale) digits.insert(digits.begin(), '0');
  // The zeros added above guarantee a digit before the point: mantissa 5 with scale 2 is padded to
  // "005" and gives 0.05.
  std::string whole = digits.substr(0, digits.size() - d.scale);
  std::string frac = digits.substr(digits.size() - d.scale);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  std::u16string out;
  // A negative zero is written without its sign.
  if ((d.sign & DECIMAL_NEG) && (whole != "0" || !frac.empty())) out.push_back(u'-');
  out.append(whole.begin(), whole.end());
  if (!frac.empty()) {
    out.push_back(comma_locale(lcid) ? u',' : u'.');
    out.append(frac.begin(), frac.end());
  }
  return out;
}

double decimal_to_double(const Decimal& d) {
  const long double v = static_cast<long double>(decimal_mantissa(d)) / static_cast<long double>(pow10(d.scale));
  return static_cast<double>((d.sign & DECIMAL_NEG) ? -v : v);
}

bool decimal_to_int(const Decimal& d, std::int64_t* out) {
  const U128 m = decimal_mantissa(d);
  const U128 p = pow10(d.scale);
  U128 q = m / p;
  const U128 r = m % p;
  // 25 with scale 1 leaves the quotient 2 and an exact half, and stays 2; 35 leaves the odd 3 and
  // becomes 4.
  if (d.scale && (r * 2 > p || (r * 2 == p && (q & 1)))) ++q;
  const bool negative = d.sign & DECIMAL_NEG;
  // The negative side reaches 2^63, one further than the positive side.
  if (q > (negative ? U128{1} << 63 : (U128{1} << 63) - 1)) return false;
  *out = negative ? static_cast<std::int64_t>(-static_cast<__int128>(q)) : static_cast<std::int64_t>(q);
  return true;
}

Decimal decimal_from_int(std::int64_t value) {
  const bool negative = value < 0;
  // Negating in 128 bits lets the smallest 64-bit value through, whose positive counterpart does
  // not fit 64 bits.
  const U128 m = negative ? static_cast<U128>(-static_cast<__int128>(value)) : static_cast<U128>(value);
  return make_decimal(negative, m, 0);
}

HRESULT decimal_from_double(double value, Decimal* out) {
  if (!std::isfinite(value)) return DISP_E_OVERFLOW;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", value);  // 15 significant digits: d.dddddddddddddde±x
  std::string text(buf);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  // Skips the character after the first digit without looking at it, so a process locale that
  // prints a comma there does no harm.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  // The digits are taken as a whole number, so 0.1 has exponent -1 - 14 = -15. Stripping its 14
  // trailing zeros leaves 1 with exponent -1.
  int exponent = std::atoi(text.c_str() + e + 1) - static_cast<int>(digits.size() - 1);
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++exponent;
  }
  return from_digits(negative, digits, exponent, out);
}

}  // namespace kvp::com::detail
