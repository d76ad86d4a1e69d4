// ICU date-time patterns in the picture letters of the locale date parser.
#include <string>

#include "base/locale/locale_source.h"

namespace kvshared::locale {

namespace {

std::u16string repeat(char16_t c, std::size_t n) { return std::u16string(n, c); }

// The picture letters for a run of n pattern letters c; empty for fields that
// pictures cannot show (time zones, fractions of seconds, week numbers).
std::u16string letters(char16_t c, std::size_t n, bool widenShortYear) {
  switch (c) {
    case u'G':
      return u"gg";
    case u'y':
    case u'Y':
    case u'u':
    case u'r':
    case u'U':
      return n == 2 && !widenShortYear ? u"yy" : u"yyyy";
    case u'M':
    case u'L':
      return n <= 2 ? repeat(u'M', n) : n == 4 ? u"MMMM" : u"MMM";
    case u'd':
      return n == 1 ? u"d" : u"dd";
    case u'E':
      return n == 4 ? u"dddd" : u"ddd";
    case u'c':
    case u'e':
      return n <= 2 ? u"" : n == 4 ? u"dddd" : u"ddd";
    case u'h':
    case u'K':
      return repeat(u'h', n < 2 ? n : 2);
    case u'H':
    case u'k':
      return repeat(u'H', n < 2 ? n : 2);
    case u'm':
      return repeat(u'm', n < 2 ? n : 2);
    case u's':
      return repeat(u's', n < 2 ? n : 2);
    case u'a':
    case u'b':
    case u'B':
      return u"tt";
    default:
      return u"";
  }
}

bool is_pattern_letter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

std::u16string picture_from_icu_pattern(std::u16string_view p, bool widenShortYear) {
  std::u16string out;
  for (std::size_t i = 0; i < p.size();) {
    const char16_t c = p[i];
    if (c == u'\'') {
      // A quoted literal (or a doubled quote) is written as it stands.
      std::size_t j = i + 1;
      if (j < p.size() && p[j] == u'\'') {
        out += u"''";
        i = j + 1;
        continue;
      }
      while (j < p.size()) {
        if (p[j] == u'\'' && j + 1 < p.size() && p[j + 1] == u'\'') {
          j += 2;
        } else if (p[j] == u'\'') {
          break;
        } else {
          ++j;
        }
      }
      out.append(p.substr(i, j + 1 - i));
      if (j >= p.size()) out += u'\'';
      i = j + 1;
      continue;
    }
    if (is_pattern_letter(c)) {
      std::size_t j = i;
      while (j < p.size() && p[j] == c) ++j;
      out += letters(c, j - i, widenShortYear);
      i = j;
      continue;
    }
    if (c == u'\u00a0' || c == u'\u202f' || c == u'\u2009' || c == u'\u2007') {
      out += u' ';
    } else if (c != u'\u200e' && c != u'\u200f' && c != u'\u061c') {
      out += c;
    }
    ++i;
  }
  const std::size_t first = out.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return out.substr(first, out.find_last_not_of(u' ') - first + 1);
}

}  // namespace kvshared::locale
