// The fixed-order parser of date and time texts. The text is read field by
// field into seven slots: three date slots in the locale's date order, then
// hour, minute, second and fraction.
#include <cstdint>

#include "base/datetime/calendar.h"
#include "base/datetime/shtime.h"
#include "base/locale/culture.h"
#include "base/locale/intl.h"

namespace kvshared::dt {

namespace {

enum Role : int { kMonth, kDay, kYear, kHour, kMinute, kSecond, kFraction };

constexpr int kSlots = 7;
constexpr int kFirstTimeSlot = 3;
constexpr int kLastDateSlot = 2;
constexpr int kLastSlot = 6;
// A token of this many characters or more is refused; one character less is
// accepted only at the end of the text.
constexpr int kTokenLimit = 20;

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool is_space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool is_separator(char16_t c) {
  return c == u'-' || c == u'/' || c == u',' || c == u'.' || c == u':' || c == u'T';
}

bool equal_no_case(std::u16string_view a, const char16_t* b, int n) {
  if (a.size() != static_cast<std::size_t>(n)) return false;
  for (int i = 0; i < n; ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

bool is_marker(const char16_t* p, char16_t first) {
  return upper(p[0]) == first && upper(p[1]) == u'M';
}

// The roles of the three date slots for a value of "iDate".
void set_date_order(Role* roles, int order) {
  if (order == 1) {
    roles[0] = kDay, roles[1] = kMonth, roles[2] = kYear;
  } else if (order == 2) {
    roles[0] = kYear, roles[1] = kMonth, roles[2] = kDay;
  } else {
    roles[0] = kMonth, roles[1] = kDay, roles[2] = kYear;
  }
}

int date_order(const char16_t* culture) {
  if (culture != nullptr) {
    int order = 0;
    getCultureValueInt(culture, u"iDate", 0, &order);
    return order;
  }
  return kvshared::locale::intl_profile_int(u"iDate", 0);
}

struct Scan {
  Role roles[kSlots] = {kMonth, kDay, kYear, kHour, kMinute, kSecond, kFraction};
  bool filled[kSlots] = {};
  std::int64_t value[kSlots] = {};
  int next = 0;
  int last = kLastSlot;

  int slot_of(Role r) const {
    for (int i = 0; i < kSlots; ++i)
      if (roles[i] == r) return i;
    return -1;
  }
  bool has(Role r) const { return filled[slot_of(r)]; }
  std::int64_t get(Role r) const { return value[slot_of(r)]; }
  void put(Role r, std::int64_t v) {
    value[slot_of(r)] = v;
    filled[slot_of(r)] = true;
  }
};

// Stores a number of the given digits into the next slot.
int take_number(Scan& s, std::uint64_t v, int digits) {
  if (s.next == 0 && digits == 4) set_date_order(s.roles, 2);
  const int slot = s.next++;
  std::int64_t stored = static_cast<std::int64_t>(v);
  switch (s.roles[slot]) {
    case kMonth:
      if (v < 1 || v > 12) return SHDT_BAD_MONTH;
      break;
    case kYear:
      if (digits == 2) {
        constexpr int century = SHDT_TWO_DIGIT_YEAR_FIRST / 100 * 100;
        constexpr int pivot = SHDT_TWO_DIGIT_YEAR_FIRST % 100;
        stored = (v < pivot ? century + 100 : century) + static_cast<std::int64_t>(v);
      } else if (digits != 4 || v == 0) {
        return SHDT_BAD_YEAR;
      }
      break;
    case kDay:
      if (v < 1 || v > 31) return SHDT_BAD_DAY;
      break;
    case kHour:
      if (v > 23) return SHDT_BAD_HOUR;
      break;
    case kMinute:
      if (v > 59) return SHDT_BAD_MINUTE;
      break;
    case kSecond:
      if (v > 59) return SHDT_BAD_SECOND;
      break;
    case kFraction: {
      if (v > 999999) return SHDT_BAD_FRACTION;
      static constexpr std::int64_t kScale[] = {1, 100000, 10000, 1000, 100, 10};
      if (digits < 6) stored *= kScale[digits];
      break;
    }
  }
  s.value[slot] = stored;
  s.filled[slot] = true;
  return SHDT_OK;
}

int take_word(Scan& s, const char16_t* word, int n) {
  const kvshared::locale::MonthWord* words = kvshared::locale::month_words();
  for (int i = 0; i < kvshared::locale::kMonthWordCount; ++i) {
    if (equal_no_case(words[i].name, word, n)) {
      s.value[s.next] = words[i].month;
      s.filled[s.next] = true;
      ++s.next;
      return SHDT_OK;
    }
  }
  return SHDT_BAD_FORMAT;
}

int scan(Scan& s, const char16_t* p) {
  while (*p != 0) {
    const char16_t c = *p;
    if (is_space(c)) {
      ++p;
      continue;
    }
    if (is_marker(p, u'A')) {
      if (!s.has(kHour)) return SHDT_BAD_FORMAT;
      const std::int64_t h = s.get(kHour);
      if (h == 12) {
        s.put(kHour, 0);
      } else if (h == 0 && !(s.has(kMinute) && s.get(kMinute) > 0)) {
        return SHDT_BAD_HOUR;
      }
      p += 2;
      s.next = s.last;
      continue;
    }
    if (is_marker(p, u'P')) {
      if (!s.has(kHour)) return SHDT_BAD_FORMAT;
      p += 2;
      const std::int64_t h = s.get(kHour);
      if (h != 12) {
        if (h + 12 > 23) return SHDT_BAD_HOUR;
        s.put(kHour, h + 12);
        s.next = s.last;
      }
      continue;
    }
    if (s.next > s.last) return SHDT_BAD_FORMAT;
    if (is_separator(c)) {
      if (s.next == 0 || !s.filled[s.next - 1]) return SHDT_BAD_FORMAT;
      ++p;
      continue;
    }
    const bool digit = is_digit(c);
    if (!digit && !is_letter(c)) return SHDT_BAD_FORMAT;
    if (!digit && s.roles[s.next] != kMonth) return SHDT_BAD_FORMAT;
    const char16_t* start = p;
    std::uint64_t v = 0;
    while (digit ? is_digit(*p) : is_letter(*p)) {
      if (p - start == kTokenLimit - 1) return SHDT_BAD_FORMAT;  // a 20th character
      if (digit) v = v * 10 + static_cast<std::uint64_t>(*p - u'0');
      ++p;
    }
    const int n = static_cast<int>(p - start);
    if (n == kTokenLimit - 1 && *p != 0) return SHDT_BAD_FORMAT;
    const int rc = digit ? take_number(s, v, n) : take_word(s, start, n);
    if (rc != SHDT_OK) return rc;
    // A period directly after a three-letter month name is part of it.
    if (!digit && n == 3 && *p == u'.' && !equal_no_case(u"MAY", start, 3)) ++p;
  }
  return SHDT_OK;
}

}  // namespace

}  // namespace kvshared::dt

using namespace kvshared::dt;

extern "C" {

int shdtParse(SHTime* out, const char16_t* text, int kind) { return shdtParseEx(out, text, kind, nullptr); }

int shdtParseEx(SHTime* out, const char16_t* text, int kind, const char16_t* culture) {
  if (out == nullptr || text == nullptr) return SHDT_BAD_FORMAT;
  Scan s;
  set_date_order(s.roles, date_order(culture));
  s.next = kind == SHDT_KIND_TIME ? kFirstTimeSlot : 0;
  s.last = kind == SHDT_KIND_DATE ? kLastDateSlot : kLastSlot;

  const int rc = scan(s, text);
  if (rc != SHDT_OK) return rc;

  if (kind == SHDT_KIND_TIME) {
    if (!s.has(kHour)) return SHDT_BAD_FORMAT;
  } else if (!s.has(kYear) || !s.has(kMonth) || !s.has(kDay)) {
    return SHDT_BAD_FORMAT;
  }
  const std::int64_t year = s.get(kYear), month = s.get(kMonth), day = s.get(kDay);
  if (kind != SHDT_KIND_TIME && day > month_length(year, static_cast<int>(month))) return SHDT_BAD_DAY;
  if (year > 9999) return SHDT_BAD_YEAR;

  if (kind != SHDT_KIND_TIME) {
    out->year = static_cast<std::int16_t>(year - 1900);
    out->month = static_cast<std::uint8_t>(month - 1);
    out->day = static_cast<std::uint8_t>(day);
  }
  if (kind == SHDT_KIND_DATE) {
    out->hour = SHTIME_NO_TIME;
  } else {
    out->hour = static_cast<std::uint8_t>(s.get(kHour));
    out->minute = static_cast<std::uint8_t>(s.get(kMinute));
    out->second = static_cast<std::uint8_t>(s.get(kSecond));
    out->microseconds = static_cast<std::int32_t>(s.get(kFraction));
    if (kind == SHDT_KIND_TIME) out->year = SHTIME_NO_DATE;
  }
  return SHDT_OK;
}

}  // extern "C"
