// Matching texts against locale date and time pictures.
#include "base/picture/picture_match.h"

#include <unicode/uchar.h>

namespace kvshared::picture {

namespace {

using kvshared::locale::LocaleCalendarCache;

enum class Kind { kNone, kYear, kMonth, kDay, kHour, kMinute, kSecond, kAmPm, kSpace, kSeparator, kLiteral };

// One unit of a picture. count is the length of the letter run, and it decides between short,
// two-digit and name forms.
struct Item {
  Kind kind = Kind::kNone;
  int count = 0;
  bool twelveHour = false;       // hour items: h rather than H
  char16_t separator = 0;        // separator items
  int literalQuotes = 0;         // literal items: quote characters first,
  std::u16string_view literal;   // then this text
};

// Capital T is a separator, as between date and time in yyyy-MM-ddTHH:mm:ss, while small t stands
// for the AM/PM mark.
bool is_separator(char16_t c) {
  switch (c) {
    case u'-':
    case u'.':
    case u'/':
    case u':':
    case u';':
    case u'T':
    case u'\\':
      return true;
    default:
      return false;
  }
}

bool is_blank_or_tab(char16_t c) { return c == u' ' || c == u'\t'; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// Cuts a picture into items, one at a time.
class PictureReader {
 public:
  // Only a view is kept, so the picture has to outlive the reader.
  explicit PictureReader(std::u16string_view picture) : p_(picture) {}

  // 1 with the next item, 0 at the end, -1 at a character no item has.
  int next(Item* item) {
    if (pos_ >= p_.size()) return 0;
    *item = Item{};
    const char16_t c = p_[pos_];
    if (is_blank_or_tab(c)) {
      while (pos_ < p_.size() && is_blank_or_tab(p_[pos_])) ++pos_;
      // A whole run of blanks and tabs makes one item, so its width in the picture does not
      // matter.
      item->kind = Kind::kSpace;
      return 1;
    }
    if (is_separator(c)) {
      ++pos_;
      item->kind = Kind::kSeparator;
      item->separator = c;
      return 1;
    }
    if (c == u'\'') return read_literal(item);
    switch (c) {
      case u'y':
      case u'Y':
        item->kind = Kind::kYear;
        item->count = run(u'y', u'Y');
        return 1;
      case u'M':
        item->kind = Kind::kMonth;
        item->count = run(u'M', u'M');
        return 1;
      case u'd':
      case u'D':
        item->kind = Kind::kDay;
        item->count = run(u'd', u'D');
        return 1;
      case u'h':
      case u'H':
        item->kind = Kind::kHour;
        item->twelveHour = c == u'h';
        // Only the same letter continues the run, so hH would be two items. Years and days accept
        // both cases in one run.
        item->count = run(c, c);
        return 1;
      case u'm':
        item->kind = Kind::kMinute;
        item->count = run(u'm', u'm');
        return 1;
      case u's':
      case u'S':
        item->kind = Kind::kSecond;
        item->count = run(u's', u'S');
        return 1;
      case u't':
        item->kind = Kind::kAmPm;
        item->count = run(u't', u't');
        return 1;
      default:
        // Other characters, such as a comma, must stand in quotes; a bare one makes the match
        // fail.
        return -1;
    }
  }

 private:
  int run(char16_t a, char16_t b) {
    int n = 0;
    while (pos_ < p_.size() && (p_[pos_] == a || p_[pos_] == b)) ++pos_, ++n;
    return n;
  }

  // A run of 2k + 1 quotes opens a literal that starts with k quote
  // characters and runs to the next quote (or the end of the picture); a run
  // of 2k quotes is a literal of k - 1 quote characters.
  int read_literal(Item* item) {
    // Examples: 'de' has one opening quote and gives the text de; four quotes in a row give one
    // quote character; '''x' gives a quote character followed by x.
    const std::size_t start = pos_;
    while (pos_ < p_.size() && p_[pos_] == u'\'') ++pos_;
    const std::size_t quotes = pos_ - start;
    item->kind = Kind::kLiteral;
    if (quotes % 2 == 0) {
      // Two quotes give 2 / 2 - 1 = 0 characters, an empty literal that matches without reading
      // anything.
      item->literalQuotes = static_cast<int>(quotes / 2 - 1);
      return 1;
    }
    item->literalQuotes = static_cast<int>(quotes / 2);
    const std::size_t textStart = pos_;
    while (pos_ < p_.size() && p_[pos_] != u'\'') ++pos_;
    item->literal = p_.substr(textStart, pos_ - textStart);
    if (pos_ < p_.size()) ++pos_;  // the closing quote
    return 1;
  }

  std::u16string_view p_;
  std::size_t pos_ = 0;
};

// The input of one attempt and where it stands.
class Input {
 public:
  explicit Input(std::u16string_view text) : t_(text) {}

  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ >= t_.size(); }
  // Returns 0 past the end, which a zero character in the text would also give; where that
  // matters, callers ask at_end() as well.
  char16_t peek(std::size_t ahead = 0) const { return pos_ + ahead < t_.size() ? t_[pos_ + ahead] : 0; }
  // Does no bounds check; callers move only over characters they have already looked at.
  void advance(std::size_t n) { pos_ += n; }

  // Skips blanks and tabs; the number skipped.
  std::size_t skip_blanks_and_tabs() {
    const std::size_t from = pos_;
    while (pos_ < t_.size() && is_blank_or_tab(t_[pos_])) ++pos_;
    return pos_ - from;
  }
  void skip_blanks() {
    while (pos_ < t_.size() && t_[pos_] == u' ') ++pos_;
  }
  // Looks ahead without moving, so the reported stop position is not affected.
  bool rest_is_blanks_and_tabs() const {
    for (std::size_t i = pos_; i < t_.size(); ++i)
      if (!is_blank_or_tab(t_[i])) return false;
    return true;
  }

  // Exactly n digits here: their value, and they are consumed.
  bool read_digits(int n, int* value) {
    // On failure nothing is consumed, so the caller can still try another reading.
    if (pos_ + static_cast<std::size_t>(n) > t_.size()) return false;
    int v = 0;
    for (int i = 0; i < n; ++i) {
      const char16_t c = t_[pos_ + static_cast<std::size_t>(i)];
      if (!is_digit(c)) return false;
      v = v * 10 + (c - u'0');
    }
    pos_ += static_cast<std::size_t>(n);
    *value = v;
    return true;
  }

  // Without regard to case; consumes the prefix on a match.
  bool take_prefix_nocase(const char16_t* prefix) {
    // An empty prefix would match everywhere, so callers check for one first. Folding works on
    // single UTF-16 units, which keeps both texts in step.
    std::size_t n = 0;
    for (; prefix[n] != 0; ++n) {
      if (pos_ + n >= t_.size()) return false;
      if (u_foldCase(t_[pos_ + n], U_FOLD_CASE_DEFAULT) != u_foldCase(prefix[n], U_FOLD_CASE_DEFAULT)) return false;
    }
    pos_ += n;
    return true;
  }

 private:
  std::u16string_view t_;
  std::size_t pos_ = 0;
};

// A number of one or two digits: two when they form at most `limit`, else one.
bool read_short_number(Input& in, int limit, int* value) {
  if (is_digit(in.peek()) && is_digit(in.peek(1))) {
    const int two = (in.peek() - u'0') * 10 + (in.peek(1) - u'0');
    // With limit 13 the text "12" is read as 12, but "14" gives 1 and leaves the 4 for the next
    // item.
    if (two <= limit) {
      in.advance(2);
      *value = two;
      return true;
    }
  }
  return in.read_digits(1, value);
}

// Month or day as a number: count 1 as read_short_number, count 2 exactly
// two digits; 1 to limit.
bool read_field_number(Input& in, int count, int limit, int* value) {
  int v = 0;
  if (count == 1 ? !read_short_number(in, limit, &v) : !in.read_digits(2, &v)) return false;
  // Zero gets through the digit readers and is stopped here, as is a two-digit value above the
  // limit.
  if (v < 1 || v > limit) return false;
  *value = v;
  return true;
}

// The position (1-based) of the first name that starts the input.
int read_name(Input& in, char16_t* const* names, int count) {
  if (names == nullptr) return 0;
  // The first match in array order wins, not the longest. Null and empty entries are skipped, and
  // 0 means that no name fits.
  for (int i = 0; i < count; ++i)
    if (names[i] != nullptr && names[i][0] != 0 && in.take_prefix_nocase(names[i])) return i + 1;
  return 0;
}

bool read_hour(Input& in, const Item& item, int* value) {
  // Reduces the run to one of two forms: h or H takes one or two digits, longer runs exactly two.
  const int wanted = item.twelveHour ? (item.count > 2 ? 2 : item.count) : (item.count > 1 ? 2 : 1);
  int v = 0;
  if (wanted == 1) {
    if (!is_digit(in.peek())) return false;
    if (is_digit(in.peek(1))) {
      in.read_digits(2, &v);
      // A single h refuses a leading zero, so "09" fails here although hh accepts it; a single H
      // reads it as 9. Two digits are taken together, so "24" fails and is not split into 2 and 4.
      if (item.twelveHour ? (v < 10 || v > 12) : v > 23) return false;
    } else {
      in.read_digits(1, &v);
      if (item.twelveHour && v < 1) return false;
    }
  } else {
    if (!in.read_digits(2, &v)) return false;
    if (item.twelveHour ? (v < 1 || v > 12) : v > 23) return false;
  }
  *value = v;
  return true;
}

bool read_sexagesimal(Input& in, int count, int* value) {
  int v = 0;
  if (count == 1) {
    if (!is_digit(in.peek())) return false;
    // Two digits are taken whenever both are there, so "75" is refused below and not read as 7.
    in.read_digits(is_digit(in.peek(1)) ? 2 : 1, &v);
  } else if (!in.read_digits(2, &v)) {
    return false;
  }
  if (v > 59) return false;
  *value = v;
  return true;
}

bool read_year(Input& in, int count, std::int32_t twoDigitYearMax, int* value) {
  int v = 0;
  // A lone y has no reading. Two letters take two digits, three or more take exactly four.
  if (count < 2) return false;
  if (count == 2) {
    if (!in.read_digits(2, &v)) return false;
    // The two digits are first put in the century of the maximum, then moved back a century if
    // they exceed it. With a maximum of 2049, "49" gives 2049 and "50" gives 2050, hence 1950.
    v += twoDigitYearMax / 100 * 100;
    if (v > twoDigitYearMax) v -= 100;
  } else if (!in.read_digits(4, &v)) {
    return false;
  }
  if (v < 1 || v > 9999) return false;
  *value = v;
  return true;
}

// Literal text: its first word must follow (after blanks), and a blank or tab
// after it when the literal holds a blank after its first character.
bool match_literal(Input& in, const Item& item) {
  const std::size_t quotes = static_cast<std::size_t>(item.literalQuotes);
  const std::size_t length = quotes + item.literal.size();
  if (length == 0) return true;
  // Presents the quote characters and the text as one sequence without building a string.
  const auto at = [&](std::size_t i) { return i < quotes ? u'\'' : item.literal[i - quotes]; };
  // A literal that starts with a blank demands one in the input. For " de " the input needs a
  // blank, then de, then a blank or tab; more blanks before de are skipped.
  if (at(0) == u' ' && in.peek() != u' ') return false;
  in.skip_blanks();
  std::size_t i = 0;
  while (i < length && at(i) == u' ') ++i;
  for (; i < length && at(i) != u' '; ++i) {
    // Compared exactly, case included. The end test keeps a zero character in the literal from
    // matching the end of the input.
    if (in.peek() != at(i) || in.at_end()) return false;
    in.advance(1);
  }
  bool innerBlank = false;
  // Starts at 1 because a leading blank was dealt with above and must not demand another one after
  // the word.
  for (std::size_t j = 1; j < length; ++j) innerBlank = innerBlank || at(j) == u' ';
  if (innerBlank) {
    if (!is_blank_or_tab(in.peek()) || in.at_end()) return false;
    in.advance(1);
  }
  return true;
}

// The has flags are needed because 0 is a real hour, minute and second. A full time includes
// seconds, so HH:mm alone does not make one.
struct Fields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasYear = false, hasMonth = false, hasDay = false, hasHour = false, hasMinute = false, hasSecond = false;
  bool hasAmPm = false, isAm = false, twelveHour = false;

  bool full_date() const { return hasYear && hasMonth && hasDay; }
  bool full_time() const { return hasHour && hasMinute && hasSecond; }
  bool any_date() const { return hasYear || hasMonth || hasDay; }
  bool any_time() const { return hasHour || hasMinute || hasSecond; }
};

// Reads one item and records its value. If a picture names a field twice, the later value replaces
// the earlier one.
bool match_item(Input& in, const Item& item, const LocaleCalendarCache& cache, Fields& f) {
  int v = 0;
  switch (item.kind) {
    case Kind::kYear:
      if (!read_year(in, item.count, cache.two_digit_year_max(), &v)) return false;
      f.year = v, f.hasYear = true;
      return true;
    case Kind::kMonth:
      if (item.count <= 2) {
        // Up to 13, as some calendars have a thirteenth month; the name arrays are searched over
        // 13 entries for the same reason.
        if (!read_field_number(in, item.count, 13, &v)) return false;
      } else {
        v = read_name(in, item.count == 3 ? cache.month_abbreviations() : cache.month_names(), 13);
        if (v == 0) return false;
      }
      f.month = v, f.hasMonth = true;
      return true;
    case Kind::kDay:
      if (item.count <= 2) {
        if (!read_field_number(in, item.count, 31, &v)) return false;
        f.day = v, f.hasDay = true;
        return true;
      }
      // A day name is read but not used.
      return read_name(in, item.count == 3 ? cache.day_abbreviations() : cache.day_names(), 7) != 0;
    case Kind::kHour:
      if (!read_hour(in, item, &v)) return false;
      f.hour = v, f.hasHour = true, f.twelveHour = item.twelveHour;
      return true;
    case Kind::kMinute:
      if (!read_sexagesimal(in, item.count, &v)) return false;
      f.minute = v, f.hasMinute = true;
      return true;
    case Kind::kSecond:
      if (!read_sexagesimal(in, item.count, &v)) return false;
      f.second = v, f.hasSecond = true;
      return true;
    case Kind::kAmPm: {
      const char16_t* am = cache.am_designator();
      const char16_t* pm = cache.pm_designator();
      // A locale may have empty designators, and those must not match. The whole designator is
      // expected however many t the picture has, and AM is tried first.
      if (am != nullptr && am[0] != 0 && in.take_prefix_nocase(am)) {
        f.hasAmPm = true, f.isAm = true;
        return true;
      }
      if (pm != nullptr && pm[0] != 0 && in.take_prefix_nocase(pm)) {
        f.hasAmPm = true, f.isAm = false;
        return true;
      }
      return false;
    }
    case Kind::kSpace:
      // The end of the text also satisfies a blank, so a picture may end in one.
      return in.skip_blanks_and_tabs() > 0 || in.at_end();
    case Kind::kSeparator:
      if (in.at_end() || in.peek() != item.separator) return false;
      in.advance(1);
      return true;
    case Kind::kLiteral:
      return match_literal(in, item);
    case Kind::kNone:
      break;
  }
  return false;
}

}  // namespace

// Walks picture and text side by side, collects the fields, then fills the gaps from now. *out is
// written only on success.
bool match_picture(std::u16string_view text, std::u16string_view picture, const LocaleCalendarCache& cache,
                   bool strict, const kvp::SYSTEMTIME& now, PictureMatch* out) {
  if (picture.empty() || text.empty()) return false;
  Input in(text);
  PictureReader reader(picture);
  Fields f;
  Kind previous = Kind::kNone;
  Item item;
  for (;;) {
    const int got = reader.next(&item);
    if (got == 0) break;
    if (got < 0) return false;
    // Numbers, names and separators may have blanks before them. Space items must find those
    // blanks themselves, and literals check their own leading blank, so neither may lose them
    // here.
    if (item.kind != Kind::kSpace && item.kind != Kind::kLiteral) in.skip_blanks_and_tabs();
    if (!match_item(in, item, cache, f)) {
      // A blank after a separator is optional, so "d. M. yyyy" also reads 5.3.2024. Once a date or
      // time is complete, missing blanks and separators are tolerated: "yyyy. MM. dd." accepts a
      // text without the final dot. A failed field still ends the match.
      const bool passOver = (item.kind == Kind::kSpace && previous == Kind::kSeparator) ||
                            ((item.kind == Kind::kSpace || item.kind == Kind::kSeparator) &&
                             (f.full_date() || f.full_time()));
      if (!passOver) return false;
    }
    previous = item.kind;
  }

  // 12 PM stays 12, 12 AM is the hour 0.
  if (f.hasAmPm && f.twelveHour && f.hasHour) {
    // 3 PM becomes 15. Hours read with H do not get here, so a designator beside them changes
    // nothing.
    if (!f.isAm && f.hour >= 1 && f.hour <= 11) f.hour += 12;
    if (f.isAm && f.hour == 12) f.hour = 0;
  }
  if (!f.any_date() && !f.any_time()) return false;

  PictureMatch m;
  // Fields the text does not give keep these values, so a time alone gets the current date.
  m.year = now.wYear, m.month = now.wMonth, m.day = now.wDay;
  m.hour = now.wHour, m.minute = now.wMinute, m.second = now.wSecond;
  if (strict) {
    // Strict matching accepts a date or time only when complete. A missing time becomes midnight,
    // while a missing date stays that of now.
    if (f.any_date() && !f.full_date()) return false;
    if (f.any_time() && !f.full_time()) return false;
    if (f.full_date()) m.year = f.year, m.month = f.month, m.day = f.day;
    if (f.full_time())
      m.hour = f.hour, m.minute = f.minute, m.second = f.second;
    else
      m.hour = m.minute = m.second = 0;
  } else {
    // The year item accepts 1 to 9999, so 9999 (a common "no end" date) is
    // kept like any other year.
    if (f.hasYear && f.year >= 1 && f.year <= 9999) m.year = f.year;
    // Each field found replaces its default on its own, so with yyyy-MM-dd HH:mm the seconds come
    // from now.
    if (f.hasMonth && f.month >= 1 && f.month <= 13) m.month = f.month;
    if (f.hasDay && f.day >= 1 && f.day <= 31) m.day = f.day;
    if (f.hasHour && f.hour >= 0 && f.hour <= 23) m.hour = f.hour;
    if (f.hasMinute && f.minute >= 0 && f.minute <= 59) m.minute = f.minute;
    if (f.hasSecond && f.second >= 0 && f.second <= 59) m.second = f.second;
  }
  // Applies to lenient matching too: partial fields count only beside a complete date or time, so
  // HH:mm alone fails.
  if (!f.full_date() && !f.full_time()) return false;
  // Strict matching allows nothing but blanks and tabs after the match. Otherwise other text may
  // follow, and stop tells how far reading came.
  if (strict && !in.rest_is_blanks_and_tabs()) return false;
  m.stop = in.pos();
  *out = m;
  return true;
}

}  // namespace kvshared::picture
