// Date, time and date-time masks (types 3, 4 and 5): the mask language of
// letter runs, the regional masks, showing values field by field, reading
// text back, and typing, deleting and stepping per field.
#include <algorithm>
#include <cstring>

#include "base/controls/editmask/masks.h"
#include "base/controls/editmask/spin.h"
#include "base/locale/culture.h"
#include "base/locale/intl.h"
#include "base/locale/string_table.h"
#include "base/render/realtext.h"
#include "platform/res/resources.h"
#include "platform/text/text.h"
#include "platform/user/controls/controls.h"
#include "platform/user/paint.h"

namespace kvshared::editmask {

namespace {

// The stored form of the year 0, as years count from 1900. GetValue returns it for a missing date
// when dates are not completed, and step treats it as no date.
constexpr std::int16_t kYearZero = -1900;
constexpr std::int32_t kFirstMonthName = 800;
const char16_t* const kMonthNames[12] = {u"JAN", u"FEB", u"MAR", u"APR", u"MAY", u"JUN",
                                         u"JUL", u"AUG", u"SEP", u"OCT", u"NOV", u"DEC"};

// 2024 and 2000 are leap years, 1900 is not.
bool leap(std::int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
// The month counts from 0 and must lie within 0 to 11, since it indexes the table unchecked. A
// cleared month is stored as 255, so callers test or reduce it first.
std::int32_t days_in(std::int32_t month, bool leapYear) {
  static const std::int32_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 1 && leapYear ? 29 : days[month];
}
// Gives the days of the year that lie before a month counted from 0. March (2) gives 59, or 60 in
// a leap year; January and February are the same in both.
std::int32_t days_before(std::int32_t month, bool leapYear) {
  static const std::int32_t before[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return before[month] + (leapYear && month >= 2 ? 1 : 0);
}
// The full year of a stored year; an unknown date counts as a leap year so
// that nothing valid is refused.
bool leap_of(const SHTime& t) { return t.year == SHTIME_NO_DATE ? true : leap(t.year + 1900); }

char16_t upper(char16_t ch) { return ch >= u'a' && ch <= u'z' ? static_cast<char16_t>(ch - 32) : ch; }
bool is_digit(char16_t ch) { return ch >= u'0' && ch <= u'9'; }
bool same_no_case(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// Returns exactly width digits: shorter numbers get leading zeros and longer ones lose their
// leading digits, so 5 at width 2 gives 05 and 2024 gives 24. Negative values count as 0.
std::u16string digits(std::int64_t v, std::int32_t width) {
  std::u16string s;
  if (v < 0) v = 0;
  do {
    s.insert(s.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v > 0);
  while (static_cast<std::int32_t>(s.size()) < width) s.insert(s.begin(), u'0');
  return s.substr(s.size() - static_cast<std::size_t>(width));
}

// Looks in the string table under ids 800 to 811 and falls back to the built-in name when nothing
// is loaded. The month must be 0 to 11.
std::u16string month_name(std::int32_t month) {
  char16_t buf[16] = {};
  if (kvp::res::load_string(kvshared::locale::string_table_module(), static_cast<std::uint32_t>(kFirstMonthName + month),
                            buf, 16) > 0) {
    return buf;
  }
  return kMonthNames[month];
}

// The designator pair of the control.
const char16_t* am_text(EMC* c) { return format_of(c).am; }
const char16_t* pm_text(EMC* c) { return format_of(c).pm; }

// A format set on the control with a culture of its own takes precedence; otherwise the user's
// regional settings answer.
std::u16string format_text(EMC* c, const char16_t* key, const char16_t* def) {
  const EMDataFormat& f = format_of(c);
  if (f.set && f.culture) {
    char16_t buf[101] = {};
    getCultureValueStr(f.culture, key, def, buf, 101);
    return buf;
  }
  return kvshared::locale::intl_profile_string(key, def);
}
std::int32_t format_int(EMC* c, const char16_t* key, std::int32_t def) {
  const EMDataFormat& f = format_of(c);
  if (f.set && f.culture) {
    int v = def;
    getCultureValueInt(f.culture, key, def, &v);
    return v;
  }
  return kvshared::locale::intl_profile_int(key, def);
}

bool mask_letter(char16_t ch) {
  switch (upper(ch)) {
    case u'Y': case u'M': case u'D': case u'J': case u'H': case u'S': case u'F': case u'A': case u'P':
      return true;
    default:
      return false;
  }
}
// A character of a regional format copied as a literal: mask letters are escaped.
void copy_literal(std::u16string& out, char16_t ch) {
  // Without the tilde the parser would read the letter as a field: a quoted "de" becomes "~de", as
  // d is a mask letter and e is not.
  if (mask_letter(ch)) out.push_back(u'~');
  out.push_back(ch);
}

}  // namespace

// A regional format text turned into a mask: 0, 1 (too long) or 7 (a format error).
std::int32_t dtmBuildRegionalMask(EMC* c, std::int32_t type, std::u16string* out) {
  // Collects the regional text first, then rewrites it run by run. Single letters widen to full
  // fields, so d.M.yyyy becomes dd.mm.yyyy and the positions in the mask stay fixed. The result is
  // written to out only on success.
  std::u16string fmt;
  if (type == EMC_TYPE_DATE) {
    fmt = format_text(c, u"sShortDate", u"mm/dd/yy");
  } else {
    std::u16string time = format_text(c, u"sTimeFormat", u"hh:mm:ss");
    if (type == EMC_TYPE_DATETIME) time = time.substr(0, 19);
    // An iTime of 0 stands for the twelve-hour clock, which needs a designator at the end of the
    // time.
    if (format_int(c, u"iTime", 1) == 0) time += u" AM/PM";
    fmt = type == EMC_TYPE_TIME ? time : format_text(c, u"sShortDate", u"mm/dd/yy") + u" " + time;
  }
  fmt = fmt.substr(0, 100);
  std::u16string mask;
  // Set by the first run of h. An m before it is a month and one after it a minute, as letter case
  // does not tell them apart here.
  bool hour = false;
  for (std::size_t i = 0; i < fmt.size();) {
    const char16_t ch = fmt[i];
    // Text in quotes is literal up to the matching quote, or to the end of the format when none
    // follows.
    if (ch == u'\'' || ch == u'"') {
      std::size_t j = i + 1;
      for (; j < fmt.size() && fmt[j] != ch; ++j) copy_literal(mask, fmt[j]);
      i = j + 1;
      continue;
    }
    if (ch == u'\\') {
      if (i + 1 < fmt.size()) copy_literal(mask, fmt[i + 1]);
      i += 2;
      continue;
    }
    const char16_t u = upper(ch);
    std::size_t run = 1;
    while (i + run < fmt.size() && upper(fmt[i + run]) == u) ++run;
    switch (u) {
      case u'M':
        if (!hour) {
          if (run >= 5) return 7;
          // Runs of 1, 2 and 4 all become the two-digit month; a run of 3 alone asks for the name.
          mask += run == 3 ? u"mmm" : u"mm";
        } else {
          if (run >= 3) return 7;
          mask += u"mm";
        }
        break;
      case u'D':
        if (run >= 5) return 7;
        mask += run == 3 ? u"ddd" : u"dd";
        break;
      case u'Y':
        if (run == 2) {
          mask += u"yy";
        } else if (run == 4) {
          mask += u"yyyy";
        } else {
          return 7;
        }
        break;
      case u'H':
        if (run >= 3) return 7;
        mask += u"hh";
        hour = true;
        break;
      case u'S':
        if (run >= 3) return 7;
        mask += u"ss";
        break;
      case u'F':
        if (run > 6) return 7;
        mask += std::u16string(run + 1, u'f');
        break;
      case u'A':
        // The marker must stand in full and in capitals, and the run is then set to its five
        // characters so that the loop steps over all of them.
        if (fmt.compare(i, 5, u"AM/PM") != 0) return 7;
        mask += u"AM/PM";
        run = 5;
        break;
      case u'T':
        // The pair tt becomes the designator; a single t is refused.
        if (run < 2) return 7;
        mask += u"AM/PM";
        run = fmt.size() - i;  // the rest is ignored
        break;
      default:
        for (std::size_t k = 0; k < run; ++k) mask.push_back(fmt[i + k]);
        break;
    }
    i += run;
  }
  if (mask.size() >= 64) return 1;
  *out = mask;
  return 0;
}

// ---- The mask ---------------------------------------------------------------------------------

namespace {
const char16_t* default_mask(std::int32_t type) {
  return type == EMC_TYPE_DATE ? u"MM/DD/YYYY" : type == EMC_TYPE_TIME ? u"HH:MM:SS:FFF" : u"MM/DD/YYYY HH:MM:SS:FFF";
}
int parse_kind(std::int32_t type) {
  return type == EMC_TYPE_DATE ? SHDT_KIND_DATE : type == EMC_TYPE_TIME ? SHDT_KIND_TIME : SHDT_KIND_DATETIME;
}
// The value without date and without time. Both markers are needed, since either half of a SHTime
// can be missing by itself.
SHTime nothing() {
  SHTime t{};
  t.year = SHTIME_NO_DATE;
  t.hour = SHTIME_NO_TIME;
  return t;
}
}  // namespace

// A mask that is null, empty or malformed is replaced by the default mask of the type, so the
// object starts with a usable layout. A given mask counts only up to 255 characters.
DateTimeMask::DateTimeMask(EMC* c, std::int32_t type, const char16_t* mask) : type_(type) {
  autoComplete_ = auto_complete_dates() ? 1 : 0;
  const std::u16string m = mask ? std::u16string(mask).substr(0, 255) : std::u16string();
  std::u16string parsed;
  if (!ParseMask(c, m.c_str(), &parsed)) ParseMask(c, default_mask(type), &parsed);
  mask_ = parsed;
}

// Works out where each field stands in the shown text without touching the object; out and text
// are written only on success. Two positions run side by side: i in the mask and shown in the
// text, which drift apart at each tilde.
bool DateTimeMask::parse(EMC* c, const std::u16string& given, Layout* out, std::u16string* text) const {
  std::u16string mask = given;
  std::u16string regional;
  if (same_no_case(mask, u"[date]") && type_ != EMC_TYPE_TIME) {
    if (dtmBuildRegionalMask(c, EMC_TYPE_DATE, &regional) != 0) return false;
    mask = regional;
  } else if (same_no_case(mask, u"[time]") && type_ != EMC_TYPE_DATE) {
    if (dtmBuildRegionalMask(c, EMC_TYPE_TIME, &regional) != 0) return false;
    mask = regional;
  } else if (type_ == EMC_TYPE_DATETIME && (same_no_case(mask, u"[date] [time]") || same_no_case(mask, u"[date][time]"))) {
    if (dtmBuildRegionalMask(c, EMC_TYPE_DATETIME, &regional) != 0) return false;
    mask = regional;
  }
  if (mask.empty()) return false;
  Layout l;
  const bool dates = type_ != EMC_TYPE_TIME, times = type_ != EMC_TYPE_DATE;
  bool hourSeen = false, minuteSeen = false;
  std::int32_t shown = 0;
  for (std::size_t i = 0; i < mask.size();) {
    const char16_t ch = mask[i];
    // The tilde and the character after it take two places in the mask but one in the text.
    if (ch == u'~') {
      i += 2;
      ++shown;
      continue;
    }
    // Compares the whole remainder of the mask, so the designator is recognised only at the very
    // end. In "MM/DD/YYYY HH:MM AM/PM" it starts at 17.
    if (times && same_no_case(std::u16string_view(mask).substr(i), u"AM/PM")) {
      l.ampm = 1;
      l.amPm = shown;
      break;
    }
    const char16_t u = upper(ch);
    std::int32_t run = 1;
    while (i + static_cast<std::size_t>(run) < mask.size() && upper(mask[i + static_cast<std::size_t>(run)]) == u) ++run;
    // Records where a field starts. A run of the wrong length, or a second run of a field already
    // placed, makes the mask invalid.
    auto take = [&](std::int32_t& position, bool ok) {
      if (!ok || position >= 0) return false;
      position = shown;
      return true;
    };
    bool field = true, good = true;
    switch (u) {
      case u'Y':
        if (!dates) { field = false; break; }
        good = take(l.year, run == 2 || run == 4);
        l.yearDigits = run;
        break;
      case u'M':
        // In "MM/DD/YYYY HH:MM" the first MM is the month at 0 and the second, after the hour, the
        // minute at 14. In a time mask an M before the hour is plain text.
        if (dates && !hourSeen) {
          good = take(l.month, run == 2 || run == 3);
          l.monthDigits = run;
        } else if (times && hourSeen) {
          good = take(l.minute, run == 2);
          minuteSeen = true;
        } else {
          field = false;
        }
        break;
      case u'D':
        if (!dates) { field = false; break; }
        good = take(l.day, run == 2);
        l.dayDigits = 2;
        break;
      case u'J':
        if (!dates) { field = false; break; }
        good = take(l.dayOfYear, run == 3);
        l.julian = 1;
        break;
      case u'H':
        if (!times) { field = false; break; }
        good = take(l.hour, run == 2);
        hourSeen = true;
        break;
      case u'S':
        // A pure time mask takes seconds only after hours and minutes, otherwise the letter is
        // shown as a literal. A date-time mask has no such order.
        if (!times || (type_ == EMC_TYPE_TIME && !(hourSeen && minuteSeen))) { field = false; break; }
        good = take(l.second, run == 2);
        break;
      case u'F':
        if (!times) { field = false; break; }
        // In a time mask a fraction without hour, minute and second before it spoils the whole
        // mask instead of becoming a literal.
        if (type_ == EMC_TYPE_TIME && (l.hour < 0 || l.minute < 0 || l.second < 0)) return false;
        good = take(l.fraction, run >= 1 && run <= 6);
        l.fractionDigits = run;
        break;
      default:
        field = false;
        break;
    }
    if (!good) return false;
    if (!field) {
      ++i;
      ++shown;
      continue;
    }
    i += static_cast<std::size_t>(run);
    shown += run;
  }
  const bool Y = l.year >= 0, M = l.month >= 0, D = l.day >= 0, J = l.dayOfYear >= 0, H = l.hour >= 0,
             Mi = l.minute >= 0, S = l.second >= 0, F = l.fraction >= 0;
  // A date mask needs at least a year or a month, so DD or JJJ alone is refused.
  if (type_ == EMC_TYPE_DATE && !Y && !M) return false;
  // A date-time mask passes with a year, a month, or hours with minutes. Hours alone pass too, but
  // hours joined only by a day, day of year, seconds or fraction do not: HH is taken and HH:SS
  // refused.
  if (type_ == EMC_TYPE_DATETIME && !Y && !(M && D) && !(H && Mi) &&
      ((!H && !M) || (H && !M && (J || D || Mi || S || F)))) {
    return false;
  }
  *out = l;
  if (text) *text = mask;
  return true;
}

// layout_ changes only after a successful parse, so a bad mask leaves the previous layout in force
// and gives 0.
std::int32_t DateTimeMask::ParseMask(EMC* c, const char16_t* mask, std::u16string* out) {
  if (!mask || !mask[0]) return 0;
  Layout l;
  std::u16string text;
  if (!parse(c, mask, &l, &text)) return 0;
  layout_ = l;
  if (out) *out = text;
  return 1;
}

// Maps a position in the shown text to its field. Each position from the designator on belongs to
// it, and its length comes back as 0 because the text varies; callers must then measure up to the
// end of the text. Start and length stay unset for a literal.
DateTimeMask::Field DateTimeMask::field_at(std::int32_t position, std::int32_t* start, std::int32_t* length) const {
  const Layout& l = layout_;
  if (l.ampm && position >= l.amPm) {
    *start = l.amPm;
    *length = 0;
    return kAmPm;
  }
  const struct {
    Field f;
    std::int32_t at, n;
  } fields[] = {{kYear, l.year, l.yearDigits},   {kMonth, l.month, l.monthDigits}, {kDay, l.day, 2},
                {kHour, l.hour, 2},              {kMinute, l.minute, 2},         {kSecond, l.second, 2},
                {kFraction, l.fraction, l.fractionDigits}, {kJulian, l.dayOfYear, 3}};
  for (const auto& f : fields) {
    if (f.at >= 0 && position >= f.at && position < f.at + f.n) {
      *start = f.at;
      *length = f.n;
      return f.f;
    }
  }
  return kNone;
}

// Walks the mask with at counting shown positions. Escaped literals and positions past the end
// give 0.
char16_t DateTimeMask::MaskCharAt(EMC*, const std::u16string&, std::int32_t position) {
  std::int32_t at = 0;
  for (std::size_t i = 0; i < mask_.size(); ++i, ++at) {
    bool escaped = false;
    if (mask_[i] == u'~') {
      ++i;
      escaped = true;
      if (i >= mask_.size()) return 0;
    }
    if (at == position) return escaped ? 0 : mask_[i];
  }
  return 0;
}

std::int32_t DateTimeMask::IsPlaceholder(EMC*, char16_t ch) {
  switch (upper(ch)) {
    case u'D': case u'F': case u'H': case u'J': case u'M': case u'S': case u'Y':
      return 1;
    case u'A': case u'P':
      return layout_.ampm;
    default:
      return 0;
  }
}

bool DateTimeMask::input_at(EMC*, const std::u16string&, std::int32_t position) {
  std::int32_t start = 0, length = 0;
  return field_at(position, &start, &length) != kNone;
}

// The length of a complete text: the mask shown, the designator as it stands.
std::int32_t DateTimeMask::full_length(EMC* c, const std::u16string& text) const {
  // The designator can be longer or shorter than AM, so the text present and the AM text are
  // compared and the longer one counts: a designator at 6 with two characters gives 8.
  if (layout_.ampm) {
    const std::int32_t rest = static_cast<std::int32_t>(text.size()) - layout_.amPm;
    const std::int32_t am = static_cast<std::int32_t>(std::char_traits<char16_t>::length(am_text(c)));
    return layout_.amPm + std::max(rest, am);
  }
  std::int32_t n = 0;
  for (std::size_t i = 0; i < mask_.size(); ++i, ++n) {
    if (mask_[i] == u'~') ++i;
  }
  return n;
}

// ---- Showing values -----------------------------------------------------------------------------

std::u16string DateTimeMask::format(EMC* c, const SHTime* value) {
  // A null value is shown like a missing one, with zeros, or blanks for a month name; this is also
  // the empty pattern that ClearSelection copies from.
  const SHTime t = value ? *value : nothing();
  const bool date = t.year != SHTIME_NO_DATE, time = t.hour != SHTIME_NO_TIME;
  const Layout& l = layout_;
  std::u16string out;
  bool hourSeen = false;
  std::int32_t first = -1;
  for (std::size_t i = 0; i < mask_.size();) {
    const char16_t ch = mask_[i];
    if (ch == u'~') {
      if (i + 1 < mask_.size()) out.push_back(mask_[i + 1]);
      i += 2;
      continue;
    }
    // The length of the output so far is the shown position. That holds only while each field
    // writes exactly its own length, so a month name has to be three characters long.
    const std::int32_t at = static_cast<std::int32_t>(out.size());
    if (l.ampm && at == l.amPm) {
      if (first < 0) first = at;
      out += time && t.hour >= 12 ? pm_text(c) : am_text(c);
      break;
    }
    std::int32_t start = 0, length = 0;
    const Field f = field_at(at, &start, &length);
    if (f == kNone || start != at) {
      out.push_back(ch);
      ++i;
      continue;
    }
    if (first < 0) first = at;
    switch (f) {
      case kDay:
        out += date ? digits(t.day, 2) : u"00";
        break;
      case kMonth:
        if (l.monthDigits == 3) {
          out += date && t.month < 12 ? month_name(t.month) : u"   ";
        } else {
          out += date && t.month < 12 ? digits(t.month + 1, 2) : u"00";
        }
        break;
      case kYear:
        if (l.yearDigits == 4) {
          out += date ? digits(t.year + 1900, 4) : u"0000";
        } else {
          out += date ? digits((t.year + 1900) % 100, 2) : u"00";
        }
        break;
      case kJulian:
        // 1 March 2024 has 60 days before it and shows as 061.
        out += date && t.month < 12 ? digits(days_before(t.month, leap_of(t)) + t.day, 3) : u"001";
        break;
      case kHour: {
        std::int32_t h = time ? t.hour : 0;
        // On the twelve-hour clock 0 shows as 12 and 13 as 1, while 12 stays; the designator
        // carries the difference.
        if (l.ampm && time) h = h > 12 ? h - 12 : h == 0 ? 12 : h;
        out += time ? digits(h, 2) : u"00";
        hourSeen = true;
        break;
      }
      case kMinute:
        out += time ? digits(t.minute, 2) : u"00";
        break;
      case kSecond:
        out += time ? digits(t.second, 2) : u"00";
        break;
      case kFraction:
        // Cuts the six-digit microseconds from the right without rounding: 45000 is 045000 and
        // shows as 045 with three digits.
        out += (time ? digits(t.microseconds, 6) : std::u16string(u"000000")).substr(0, static_cast<std::size_t>(length));
        break;
      default:
        break;
    }
    (void)hourSeen;
    i += static_cast<std::size_t>(length);
  }
  // Each call also sets the caret's home to the first field, past any leading literals. StepsLeft
  // and OnBackspace do not go left of it.
  c->home = first < 0 ? 0 : first;
  // When the value matches an entry of the code table, the entry's display text replaces the
  // formatted one.
  if (codeTableSpin && codeTable) {
    if (const std::u16string* d = code_display_of(codeTable, out.c_str())) return *d;
  }
  return out;
}

char16_t* DateTimeMask::FormatData(EMC* c, const void* value) {
  return pool_copy(c, format(c, static_cast<const SHTime*>(value)));
}

// ---- Reading text -------------------------------------------------------------------------------

bool DateTimeMask::text_to_value(EMC* c, const std::u16string& text, SHTime* out) {
  // The output starts as "no value", so it is defined on each way out. An empty text counts as
  // read and has no value.
  SHTime t = nothing();
  *out = t;
  if (text.empty()) return true;
  const Layout& l = layout_;
  // The fixed positions are usable only if the text has its full length. With a designator the
  // length may vary, and number checks the bounds for each field.
  bool ok = static_cast<std::int32_t>(text.size()) == full_length(c, text) || l.ampm;
  // Reads exactly n digits at a fixed position and refuses blanks, signs and values outside the
  // range.
  auto number = [&](std::int32_t at, std::int32_t n, std::int32_t lo, std::int32_t hi, std::int32_t* v) {
    if (at < 0 || at + n > static_cast<std::int32_t>(text.size())) return false;
    const std::u16string part = text.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    if (!shIsValidReal(part.c_str())) return false;
    std::int32_t r = 0;
    for (char16_t ch : part) {
      if (!is_digit(ch)) return false;
      r = r * 10 + (ch - u'0');
    }
    if (r < lo || r > hi) return false;
    *v = r;
    return true;
  };
  bool zeroYear = false;
  std::int32_t dayOfYear = -1;
  std::int32_t v = 0;
  if (ok && l.day >= 0) {
    ok = number(l.day, 2, 0, 31, &v);
    // Once a field of the date is read the date counts as present. A mask without a year thus
    // gives 0, the stored form of 1900, instead of the marker for no date.
    if (ok) t.day = static_cast<std::uint8_t>(v), t.year = t.year == SHTIME_NO_DATE ? 0 : t.year;
  }
  if (ok && l.month >= 0) {
    if (l.monthDigits == 3) {
      if (l.month + 3 > static_cast<std::int32_t>(text.size())) {
        ok = false;
      } else {
        const std::u16string name = text.substr(static_cast<std::size_t>(l.month), 3);
        std::int32_t m = -1;
        for (std::int32_t k = 0; k < 12 && m < 0; ++k) {
          if (same_no_case(name, kMonthNames[k])) m = k;
        }
        if (m < 0) return false;  // an unknown name gives no value at all
        t.month = static_cast<std::uint8_t>(m);
      }
    } else {
      ok = number(l.month, 2, 0, 12, &v);
      // A cleared month 00 becomes 255 here. format shows such a month as 00 again, and GetValue
      // turns it into January when dates are completed.
      if (ok) t.month = static_cast<std::uint8_t>(v - 1);
    }
    if (ok && t.year == SHTIME_NO_DATE) t.year = 0;
  }
  if (ok && l.year >= 0) {
    if (l.yearDigits == 4) {
      ok = number(l.year, 4, 0, 9999, &v);
      if (ok) {
        t.year = static_cast<std::int16_t>(v - 1900);
        zeroYear = v == 0;
      }
    } else {
      ok = number(l.year, 2, 0, 99, &v);
      // Two digits below 50 belong to the 2000s: 07 is stored as 107, the year 2007, and 85 stays
      // 85, the year 1985.
      if (ok) t.year = static_cast<std::int16_t>(v < 50 ? v + 100 : v);
    }
  }
  if (ok && l.dayOfYear >= 0) {
    ok = number(l.dayOfYear, 3, 1, 366, &dayOfYear);
    if (ok && t.year == SHTIME_NO_DATE) t.year = 0;
  }
  if (ok && l.hour >= 0) {
    ok = number(l.hour, 2, 0, l.ampm ? 12 : 23, &v);
    if (ok) {
      if (l.ampm) {
        const std::u16string rest = static_cast<std::int32_t>(text.size()) > l.amPm ? text.substr(static_cast<std::size_t>(l.amPm)) : u"";
        // PM adds 12 to all hours but 12, and 12 without PM becomes 0: 1 PM is 13, 12 PM stays 12,
        // 12 AM is 0. Any designator other than the PM text counts as AM.
        if (same_no_case(rest, pm_text(c))) {
          if (v < 12) v += 12;
        } else if (v == 12) {
          v = 0;
        }
      }
      t.hour = static_cast<std::uint8_t>(v);
    }
  }
  if (ok && l.minute >= 0) {
    ok = number(l.minute, 2, 0, 59, &v);
    // As with dates, a minute without an hour field sets the hour to 0 so that the time counts as
    // present.
    if (ok) t.minute = static_cast<std::uint8_t>(v), t.hour = t.hour == SHTIME_NO_TIME ? 0 : t.hour;
  }
  if (ok && l.second >= 0) {
    ok = number(l.second, 2, 0, 59, &v);
    if (ok) t.second = static_cast<std::uint8_t>(v), t.hour = t.hour == SHTIME_NO_TIME ? 0 : t.hour;
  }
  if (ok && l.fraction >= 0) {
    std::int32_t n = 0, read = 0;
    for (std::int32_t k = 0; k < l.fractionDigits; ++k) {
      const std::size_t at = static_cast<std::size_t>(l.fraction + k);
      // A non-digit ends the fraction early. The digits read are then scaled to microseconds: 045
      // gives 45 and, times 1000, 45000.
      if (at >= text.size() || !is_digit(text[at])) break;
      n = n * 10 + (text[at] - u'0');
      ++read;
    }
    for (std::int32_t k = read; k < 6; ++k) n *= 10;
    t.microseconds = n;
    if (t.hour == SHTIME_NO_TIME) t.hour = 0;
  }
  // Must follow the year, which decides on the leap day. The day of the year then replaces any
  // month and day read before.
  if (ok && dayOfYear > 0) {
    const bool ly = leap_of(t);
    if (dayOfYear > (ly ? 366 : 365)) {
      ok = false;
    } else {
      // Goes back from December to the last month that starts before the day: day 61 of 2024 stops
      // at March, which has 60 days before it, and leaves day 1.
      std::int32_t m = 11;
      while (m > 0 && days_before(m, ly) >= dayOfYear) --m;
      t.month = static_cast<std::uint8_t>(m);
      t.day = static_cast<std::uint8_t>(dayOfYear - days_before(m, ly));
    }
  }
  if (ok) {
    // Without completion a year typed as 0000 means no value at all, so the time is dropped as
    // well.
    if (zeroYear && !autoComplete_) t.year = SHTIME_NO_DATE, t.hour = SHTIME_NO_TIME;
    *out = t;
    return true;
  }
  // A text that does not fit the mask, such as 1/5/24 under MM/DD/YYYY, gets a second chance with
  // the general parser. If that fails too, out keeps the "no value" set at the start.
  SHTime parsed{};
  if (shdtParse(&parsed, text.c_str(), parse_kind(type_)) != 0) return false;
  *out = parsed;
  return true;
}

// Tells whether the text holds nothing but zeros, blanks and separators, as 00/00/0000 does; the
// designator is left out of it. An empty text counts as zero too.
bool DateTimeMask::all_zero(const std::u16string& text) const {
  const std::size_t end = layout_.ampm ? std::min<std::size_t>(text.size(), static_cast<std::size_t>(layout_.amPm)) : text.size();
  for (std::size_t i = 0; i < end; ++i) {
    const char16_t ch = text[i];
    if (ch != u'0' && ch != u' ' && ch != u'-' && ch != u'.' && ch != u'/' && ch != u':') return false;
  }
  return true;
}

// Reads the text on screen anew with each call and returns a copy allocated in the control's pool,
// or null for no value. What counts as no value depends on autoComplete_ and on the mask type.
void* DateTimeMask::GetValue(EMC* c) {
  std::u16string text = snapshot(c).text;
  if (codeTableSpin && codeTable) {
    // Turns a display text from the code table back into the data it stands for before it is
    // parsed.
    if (const std::u16string* d = code_data_of(codeTable, text.c_str())) text = *d;
  }
  SHTime t{};
  if (!text_to_value(c, text, &t)) t = nothing();
  const bool zero = all_zero(text);
  const bool noDate = t.year == SHTIME_NO_DATE, noTime = t.hour == SHTIME_NO_TIME;
  if (autoComplete_) {
    if (type_ == EMC_TYPE_DATE) {
      if (zero) return nullptr;
      if (t.year == 0 && t.month == 0 && t.day == 0) t.day = 1;
      if (noDate || t.year == kYearZero) return nullptr;
    } else if (type_ == EMC_TYPE_TIME) {
      // 00:00:00 is midnight and a real value on the 24-hour clock. With a designator midnight
      // shows as 12, so all zeros mean that nothing was entered.
      if ((layout_.ampm && zero) || noTime) return nullptr;
    } else {
      // All zeros mean no value if a date was read or a designator is shown. A 24-hour mask
      // without date fields goes on, and 00:00 stays midnight.
      if (((noDate && layout_.ampm) || !noDate) && zero) return nullptr;
      if (noDate) {
        if (noTime) return nullptr;
        // The missing half is filled in: 1 January 1900 for a date, midnight for a time.
        t.year = 0, t.month = 0, t.day = 1;
      } else if (noTime) {
        t.hour = t.minute = t.second = 0;
        t.microseconds = 0;
      }
    }
    if (type_ != EMC_TYPE_TIME && t.year != kYearZero) {
      // Completes a partly filled date: 00/00/2024 becomes 1 January 2024.
      if (t.day == 0) t.day = 1;
      if (t.month == 255) t.month = 0;
    }
  } else {
    if (type_ == EMC_TYPE_DATETIME && zero && !text.empty()) return nullptr;
    // Without completion the value is returned as it stands, with the year 0 in place of the
    // marker for no date.
    if (t.year == SHTIME_NO_DATE) t.year = kYearZero;
    if (type_ == EMC_TYPE_DATETIME && !noDate && noTime) {
      t.hour = t.minute = t.second = 0;
      t.microseconds = 0;
    }
  }
  // The result needs the control's memory context, so without one even a good value comes back as
  // null.
  if (!c->context) return nullptr;
  auto* block = static_cast<SHTime*>(kvstg_alc(c->context, sizeof(SHTime), c->pool));
  if (block) *block = t;
  return block;
}

std::int32_t DateTimeMask::SetData(EMC* c, const void* value) {
  set_text(c, format(c, static_cast<const SHTime*>(value)));
  caret_home(c);
  return 1;
}

// An unreadable text clears the control and gives 0. A null text counts as empty, which clears it
// too but gives 1.
std::int32_t DateTimeMask::SetDataString(EMC* c, const char16_t* text) {
  SHTime t{};
  if (!text_to_value(c, text ? text : u"", &t)) {
    SetData(c, nullptr);
    return 0;
  }
  SetData(c, &t);
  return 1;
}

char16_t* DateTimeMask::GetData(EMC* c) { return pool_copy(c, snapshot(c).text); }

void DateTimeMask::Release(EMC*) { mask_.clear(); }

// ---- Typing ------------------------------------------------------------------------------------

std::int32_t DateTimeMask::IsValidChar(EMC* c, char16_t ch, char16_t) {
  // Does not change the text: it works out the whole new field in replacement_, with its start in
  // replacementStart_, and OnChar writes it. extraStep_ is 1 when a single digit completes the
  // field. A refusal gives 0.
  const Snapshot s = snapshot(c);
  const std::u16string& text = s.text;
  SHTime t{};
  if (!text_to_value(c, text, &t)) t = nothing();
  const std::int32_t caret = std::min(s.start, s.end);
  std::int32_t start = 0, length = 0;
  const Field f = field_at(caret, &start, &length);
  extraStep_ = 0;
  replacement_.clear();
  replacementStart_ = start;
  if (f == kNone) return 0;
  if (f == kAmPm) {
    const char16_t u = upper(ch);
    // The first letter of either designator, in any case, selects the whole text.
    if (u == upper(pm_text(c)[0])) {
      replacement_ = pm_text(c);
    } else if (u == upper(am_text(c)[0])) {
      replacement_ = am_text(c);
    } else {
      return 0;
    }
    return 1;
  }
  if (start + length > static_cast<std::int32_t>(text.size())) return 0;
  std::u16string field = text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
  const std::int32_t off = caret - start;
  // The digit after the caret, which stays in place when the first digit of a pair is typed; it
  // decides whether the pair is still in range.
  const char16_t next = off + 1 < length ? field[static_cast<std::size_t>(off + 1)] : u'0';
  const Layout& l = layout_;
  auto num = [](const std::u16string& d) {
    std::int32_t v = 0;
    for (char16_t x : d) v = v * 10 + (is_digit(x) ? x - u'0' : 0);
    return v;
  };
  if (f == kMonth && l.monthDigits == 3) {
    std::u16string prefix;
    // Matches the letters before the caret plus the typed one against the names in calendar order.
    // Over JAN, a U at the second place gives the prefix JU and so JUN. Months too short for the
    // present day are passed over: on the 31st the same key gives JUL.
    for (std::int32_t k = std::max(0, off - 2); k < off; ++k) {
      if (field[static_cast<std::size_t>(k)] != u' ') prefix.push_back(upper(field[static_cast<std::size_t>(k)]));
    }
    prefix.push_back(upper(ch));
    const std::int32_t day = t.year != SHTIME_NO_DATE ? t.day : 0;
    for (std::int32_t m = 0; m < 12; ++m) {
      if (std::u16string_view(kMonthNames[m]).substr(0, prefix.size()) == prefix && days_in(m, leap_of(t)) >= day) {
        replacement_ = month_name(m);
        return 1;
      }
    }
    return 0;
  }
  if (!is_digit(ch)) return 0;
  switch (f) {
    case kYear: {
      field[static_cast<std::size_t>(off)] = ch;
      // Checks the year only at its last digit, since the digits before it pass through years
      // nobody means. 29 February then refuses a common year, unless the mask has a day of the
      // year.
      if (off == length - 1) {
        const std::int32_t n = num(field);
        const std::int32_t full = l.yearDigits == 4 ? n : n < 50 ? 2000 + n : 1900 + n;
        if (t.year != SHTIME_NO_DATE && t.month == 1 && t.day == 29 && !leap(full) && !l.julian) return 0;
        // With a day of the year in the mask, 366 refuses a common year in the same way.
        if (l.julian && l.dayOfYear + 3 <= static_cast<std::int32_t>(text.size()) &&
            num(text.substr(static_cast<std::size_t>(l.dayOfYear), 3)) > (leap(full) ? 366 : 365)) {
          return 0;
        }
        field = digits(n, l.yearDigits);
      }
      break;
    }
    case kMonth: {
      // A first digit of 2 to 9 can only be a month by itself, so 5 gives 05 and the caret moves
      // one place more. A 1 keeps the next digit if that gives 10 to 12: over 07 it gives 10.
      if (off == 0) {
        if (ch == u'0') {
          field = std::u16string(u"0") + next;
        } else if (ch == u'1') {
          field = next <= u'2' ? std::u16string(u"1") + next : u"10";
        } else {
          field = std::u16string(u"0") + ch;
          extraStep_ = 1;
        }
      } else {
        // After a 1 only 0 to 2 fit; other digits start the month anew, so a 5 typed over the
        // second place of 10 gives 05.
        field = field[0] == u'1' && ch <= u'2' ? std::u16string(u"1") + ch : std::u16string(u"0") + ch;
      }
      const std::int32_t m = num(field);
      // A month too short for the present day is refused: 02 on the 31st. The interim 00 passes,
      // as it is no month yet.
      if (m >= 1 && m <= 12 && t.year != SHTIME_NO_DATE && t.day > 28 && t.day > days_in(m - 1, leap_of(t))) return 0;
      break;
    }
    case kDay: {
      if (off == 0) {
        // No day starts with 4 or more, so 7 gives 07 and the caret skips the second place.
        if (ch >= u'4') {
          field = std::u16string(u"0") + ch;
          extraStep_ = 1;
        } else {
          field = std::u16string(1, ch) + next;
        }
      } else {
        field = std::u16string(1, field[0]) + ch;
      }
      if (t.year != SHTIME_NO_DATE && t.month < 12) {
        const std::int32_t most = days_in(t.month, leap_of(t));
        if (num(field) > most) {
          // When the first digit makes the day too large, the second is set to 0: a 3 over 28
          // would be 38 and gives 30. In February 30 is still too large, and the key is refused,
          // as is a second digit out of range.
          if (off != 0) return 0;
          field = std::u16string(1, ch) + u"0";
          if (num(field) > most) return 0;
        }
      }
      break;
    }
    case kJulian: {
      // Without a known year 366 is allowed, so that a leap year can still be typed later.
      const std::int32_t most = t.year != SHTIME_NO_DATE && l.year >= 0 ? (leap_of(t) ? 366 : 365) : 366;
      std::u16string candidate = field;
      candidate[static_cast<std::size_t>(off)] = ch;
      if (num(candidate) > most) {
        if (off == 2) return 0;
        // Shifts the digit one place to the right behind a 0: a 4 typed first over 065 would be
        // 465 and gives 045 instead. At the last place there is nowhere to shift, so the key is
        // refused.
        candidate = field;
        candidate[static_cast<std::size_t>(off)] = u'0';
        candidate[static_cast<std::size_t>(off + 1)] = ch;
        if (num(candidate) > most) return 0;
        extraStep_ = 1;
      }
      field = candidate;
      break;
    }
    case kHour: {
      // The highest hour is 12 with a designator and 23 without. A first digit at the limit is
      // refused if the kept digit goes beyond it: 2 over 19 would be 29.
      const char16_t top = l.ampm ? u'1' : u'2';
      const char16_t topNext = l.ampm ? u'2' : u'3';
      if (off == 0) {
        if (ch > top) {
          field = std::u16string(u"0") + ch;
        } else if (ch == top && next > topNext) {
          return 0;
        } else {
          field = std::u16string(1, ch) + next;
        }
      } else {
        if (field[0] == top && ch > topNext) return 0;
        field = std::u16string(1, field[0]) + ch;
      }
      break;
    }
    case kMinute:
    case kSecond:
      if (off == 0) {
        // A tens digit of 6 or more can't start a minute or second, so 7 becomes 07.
        field = ch <= u'5' ? std::u16string(1, ch) + next : std::u16string(u"0") + ch;
      } else {
        field = std::u16string(1, field[0]) + ch;
      }
      break;
    case kFraction:
      field[static_cast<std::size_t>(off)] = ch;
      break;
    default:
      return 0;
  }
  replacement_ = field;
  return 1;
}

// Handles a typed character from start to end: clears a selection, lets IsValidChar build the new
// field, writes it over the old one and moves the caret on. It returns 1 also when the key is
// refused with a beep, so the edit does not insert the character itself.
std::int32_t DateTimeMask::OnChar(EMC* c, char16_t ch, kvp::LPARAM) {
  Snapshot s = snapshot(c);
  const std::int32_t full = full_length(c, s.text);
  const std::int32_t caretAt = std::min(s.start, s.end);
  if (s.start == s.end && static_cast<std::int32_t>(s.text.size()) >= full && caretAt >= static_cast<std::int32_t>(s.text.size())) {
    beep();
    return 1;
  }
  // Noted before the text changes: a character typed at the last position may send the focus to
  // the next control.
  const bool last = caretAt == full - 1;
  if (s.start != s.end) {
    if (!ClearSelection(c, ch, 0, 0)) {
      beep();
      return 1;
    }
    // Clearing changed the text and collapsed the selection, so the first snapshot no longer
    // holds.
    s = snapshot(c);
  }
  const std::int32_t caret = s.start;
  if (!IsValidChar(c, ch, MaskCharAt(c, s.text, caret))) {
    beep();
    return 1;
  }
  // Redrawing is off while the field is selected and replaced, so the selection does not flash.
  // Nothing is drawn meanwhile, which is why the edit is invalidated afterwards.
  if (c->edit) kvp::usr::send_message(c->edit, kvp::WM_SETREDRAW, 0, 0);
  std::int32_t count = static_cast<std::int32_t>(replacement_.size());
  // AM and PM texts may differ in length, so the old designator is replaced up to the end of the
  // text.
  if (layout_.ampm && replacementStart_ == layout_.amPm) count = static_cast<std::int32_t>(s.text.size()) - replacementStart_;
  set_selection(c, replacementStart_, replacementStart_ + count);
  replace_selection(c, replacement_);
  // Puts the caret back on the typed place, or one further, since StepsRight counts from there.
  // Typing 5 at the start of MM/DD writes 05, sets the caret to 1 and takes two steps, over the
  // slash to 3.
  set_selection(c, caret + extraStep_, caret + extraStep_);
  if (c->edit) {
    kvp::usr::send_message(c->edit, kvp::WM_SETREDRAW, 1, 0);
    kvp::usr::invalidate_rect(c->edit, nullptr, true);
  }
  if (last && c->autoskip) {
    notify(c, EMN_AUTOSKIPNEXT);
  } else {
    press(c, true, StepsRight(c));
  }
  return 1;
}

// ---- Deleting -----------------------------------------------------------------------------------

std::int32_t DateTimeMask::ClearSelection(EMC* c, char16_t, kvp::LPARAM, std::int32_t) {
  // Clears without shortening the text, so the fields stay at their positions. A selection of the
  // whole text goes through SetData; a part takes its characters from the empty pattern:
  // 12/25/2024 with 3 to 5 selected becomes 12/00/2024.
  if (mask_.empty()) return 0;
  const Snapshot s = snapshot(c);
  const std::int32_t a = std::min(s.start, s.end), b = std::max(s.start, s.end);
  if (a == 0 && b >= static_cast<std::int32_t>(s.text.size())) {
    SetData(c, nullptr);
    notify(c, kvp::EN_CHANGE);
    caret_home(c);
    return 1;
  }
  const std::u16string empty = format(c, nullptr);
  std::u16string text = s.text;
  for (std::int32_t k = a; k < b && k < static_cast<std::int32_t>(text.size()); ++k) {
    if (k < static_cast<std::int32_t>(empty.size())) text[static_cast<std::size_t>(k)] = empty[static_cast<std::size_t>(k)];
  }
  set_text(c, text);
  set_selection(c, a, a);
  return 1;
}

namespace {
// The character a cleared placeholder shows.
char16_t cleared(const DateTimeMask& m, std::int32_t position) {
  const auto& l = m.layout();
  return l.monthDigits == 3 && position >= l.month && position < l.month + 3 ? u' ' : u'0';
}
void put_char(EMC* c, std::int32_t position, char16_t ch) {
  // Overwrites one character and tells the parent. The length does not change, and positions
  // outside the text are ignored. Callers set the caret again afterwards.
  std::u16string text = snapshot(c).text;
  if (position < 0 || position >= static_cast<std::int32_t>(text.size())) return;
  text[static_cast<std::size_t>(position)] = ch;
  set_text(c, text);
  notify(c, kvp::EN_CHANGE);
}
}  // namespace

std::int32_t DateTimeMask::OnDelete(EMC* c, kvp::WPARAM, kvp::LPARAM) {
  // Delete puts the cleared character at the caret and goes on to the next input position, so
  // repeated presses clear field after field. On a literal it only moves right, and on the
  // designator it does nothing.
  const Snapshot s = snapshot(c);
  if (s.start != s.end) {
    ClearSelection(c, 0, 0, 0);
    notify(c, kvp::EN_UPDATE);
    mark_modified(c);
    return 1;
  }
  const std::int32_t k = s.start;
  if (k >= static_cast<std::int32_t>(s.text.size()) || (layout_.ampm && k >= layout_.amPm)) return 1;
  if (input_at(c, s.text, k)) {
    put_char(c, k, cleared(*this, k));
    set_selection(c, k, k);
    press(c, true, StepsRight(c));
  } else {
    press(c, true, 1);
  }
  return 1;
}

std::int32_t DateTimeMask::OnBackspace(EMC* c, kvp::WPARAM w, kvp::LPARAM l) {
  const Snapshot s = snapshot(c);
  if (s.start != s.end) return OnDelete(c, w, l);
  const std::int32_t k = s.start;
  if (k <= c->home) return 1;
  // Inside the designator or behind a literal there is nothing to clear, so the caret only moves
  // one place left, but not past home.
  if ((layout_.ampm && k > layout_.amPm) || !input_at(c, s.text, k - 1)) {
    set_selection(c, std::max(c->home, k - 1), std::max(c->home, k - 1));
    return 1;
  }
  put_char(c, k - 1, cleared(*this, k - 1));
  // StepsLeft counts from the caret, so the caret must be back at k after the text was set.
  set_selection(c, k, k);
  const std::int32_t steps = StepsLeft(c, 1);
  const std::int32_t to = std::max(c->home, k - steps);
  set_selection(c, to, to);
  return 1;
}

// ---- Caret steps --------------------------------------------------------------------------------

std::int32_t DateTimeMask::StepsRight(EMC* c) {
  // Counts the steps to the next input position rather than moving there: in MM/DD from 1 it gives
  // 2, past the slash. At the end of the text it gives 0 and, with autoskip, asks for the next
  // control.
  const Snapshot s = snapshot(c);
  const std::int32_t len = static_cast<std::int32_t>(s.text.size());
  const std::int32_t k = std::max(s.start, s.end);
  if (k >= len) {
    if (c->autoskip) notify(c, EMN_AUTOSKIPNEXT);
    return 0;
  }
  std::int32_t n = 1;
  while (k + n < len && !input_at(c, s.text, k + n)) ++n;
  return n;
}

std::int32_t DateTimeMask::StepsLeft(EMC* c, std::int32_t) {
  const Snapshot s = snapshot(c);
  const std::int32_t k = std::min(s.start, s.end);
  // With the whole text selected the caret can stand at or before home and still be moved, so this
  // case does not skip to the previous control.
  const bool all = s.start == 0 && s.end >= static_cast<std::int32_t>(s.text.size()) && s.end > 0;
  if (k <= c->home && !all) {
    if (c->autoskip) notify(c, EMN_AUTOSKIPPREV);
    return 0;
  }
  std::int32_t n = 1;
  while (k - n > c->home && !input_at(c, s.text, k - n)) ++n;
  return n;
}

// A click on a literal moves the caret right to the next field. A selection, a click at the end of
// a complete text or one in the designator is left as it is.
void DateTimeMask::OnMouseUp(EMC* c, kvp::WPARAM, kvp::LPARAM) {
  const Snapshot s = snapshot(c);
  if (s.start != s.end) return;
  const std::int32_t len = static_cast<std::int32_t>(s.text.size());
  if (len >= full_length(c, s.text) && s.start >= len) return;
  if (layout_.ampm && s.start >= layout_.amPm) return;
  if (!input_at(c, s.text, s.start)) press(c, true, StepsRight(c));
}

// ---- Stepping -----------------------------------------------------------------------------------

std::int32_t DateTimeMask::after(const SHTime& a, const SHTime& b) const {
  // Gives 0 when either side lacks a part that the type needs, so an incomplete bound does not
  // stop a step.
  const bool dates = type_ != EMC_TYPE_TIME, times = type_ != EMC_TYPE_DATE;
  if (dates && (a.year == SHTIME_NO_DATE || b.year == SHTIME_NO_DATE)) return 0;
  if (times && (a.hour == SHTIME_NO_TIME || b.hour == SHTIME_NO_TIME)) return 0;
  auto key = [&](const SHTime& t) {
    std::int64_t k = 0;
    // The factors only have to exceed the range of the part below: 32 days to a month keeps the
    // order of dates, though the key is no count of days.
    if (dates) k = ((static_cast<std::int64_t>(t.year) * 12 + t.month) * 32 + t.day);
    if (times) k = ((((k * 24 + t.hour) * 60 + t.minute) * 60 + t.second) * 1000000) + t.microseconds;
    return k;
  };
  return key(a) > key(b) ? 1 : 0;
}

void DateTimeMask::show_selecting(EMC* c, const SHTime& value, std::int32_t start, std::int32_t length) {
  SetData(c, &value);
  mark_modified(c);
  // A length of 0 stands for "up to the end", as field_at reports it for the designator.
  if (length == 0) length = static_cast<std::int32_t>(snapshot(c).text.size()) - start;
  // The field stays selected, so the next step finds the same field again from the start of the
  // selection.
  set_selection(c, start, start + length);
}

namespace {
// A bound's copy: date part with the stored year capped at 1100 (the year 3000), and its time.
SHTime bound_copy(const SHTime& value, const SHTime& bound) {
  SHTime t = value;
  if (bound.year != SHTIME_NO_DATE) {
    t.year = std::min<std::int16_t>(bound.year, 1100);
    t.month = bound.month;
    t.day = bound.day;
  }
  if (bound.hour != SHTIME_NO_TIME) {
    t.hour = bound.hour;
    t.minute = bound.minute;
    t.second = bound.second;
    t.microseconds = bound.microseconds;
  }
  return t;
}
// Brings the day back into the month after a change of month or year: 31 January moved to February
// becomes 28 or 29.
void clamp_day(SHTime& t) {
  if (t.year == SHTIME_NO_DATE || t.month >= 12) return;
  const std::int32_t most = days_in(t.month, leap_of(t));
  if (t.day > most) t.day = static_cast<std::uint8_t>(most);
}
}  // namespace

// Steps the field under the caret. An empty control gets a starting value instead; otherwise the
// field wraps within its own range without touching larger ones, and is then held against the
// bounds. Either bound may be null. The caret on a literal changes nothing.
void DateTimeMask::step(EMC* c, bool up, const SHTime* minimum, const SHTime* maximum, std::int32_t yearStep) {
  const Snapshot s = snapshot(c);
  const std::int32_t caret = std::min(s.start, s.end);
  std::int32_t start = 0, length = 0;
  const Field f = field_at(caret, &start, &length);
  auto* got = static_cast<SHTime*>(GetValue(c));
  const bool zero = all_zero(s.text);
  if (f == kNone) return;
  if (f == kAmPm) {
    const std::u16string rest = s.text.substr(static_cast<std::size_t>(std::min<std::int32_t>(start, static_cast<std::int32_t>(s.text.size()))));
    // The designator changes over in both directions, and only its text is replaced: the hour
    // digits stay, so 03 AM becomes 03 PM.
    const std::u16string other = rest == am_text(c) ? pm_text(c) : am_text(c);
    set_text(c, s.text.substr(0, static_cast<std::size_t>(start)) + other);
    mark_modified(c);
    set_selection(c, start, start + static_cast<std::int32_t>(other.size()));
    return;
  }
  SHTime v = got && !zero ? *got : nothing();
  const bool noDate = v.year == SHTIME_NO_DATE || v.year == kYearZero, noTime = v.hour == SHTIME_NO_TIME;
  const bool none = type_ == EMC_TYPE_DATE ? noDate : type_ == EMC_TYPE_TIME ? noTime : noDate && noTime;
  if (!got || zero || none) {
    // An empty control starts at the minimum when stepping up and at the maximum when stepping
    // down, or at the present time if that bound is missing.
    if (up && minimum) {
      v = *minimum;
    } else if (!up && maximum) {
      v = *maximum;
    } else {
      shdtNow(&v);
    }
    show_selecting(c, v, start, length);
    return;
  }
  if (noTime && type_ != EMC_TYPE_DATE) v.hour = v.minute = v.second = 0, v.microseconds = 0;
  if (noDate && type_ != EMC_TYPE_TIME) v.year = 0, v.month = 0, v.day = 1;
  const std::int32_t d = up ? 1 : -1;
  // The second modulo is there because C++ gives a negative remainder for a negative number: a day
  // stepped down from 1 in a month of 31 gives -1, then 30, then 31.
  auto wrap = [](std::int32_t x, std::int32_t lo, std::int32_t hi) {
    const std::int32_t span = hi - lo + 1;
    return ((x - lo) % span + span) % span + lo;
  };
  const bool ly = leap_of(v);
  SHTime n = v;
  bool dateField = false;
  switch (f) {
    case kDay:
      n.day = static_cast<std::uint8_t>(wrap(v.day + d, 1, days_in(v.month % 12, ly)));
      dateField = true;
      break;
    case kMonth:
      n.month = static_cast<std::uint8_t>(wrap(v.month + d, 0, 11));
      // The day is adjusted after the month moves, before the bounds are compared.
      clamp_day(n);
      dateField = true;
      break;
    case kJulian: {
      const std::int32_t doy = wrap(days_before(v.month % 12, ly) + v.day + d, 1, ly ? 366 : 365);
      std::int32_t m = 11;
      while (m > 0 && days_before(m, ly) >= doy) --m;
      n.month = static_cast<std::uint8_t>(m);
      n.day = static_cast<std::uint8_t>(doy - days_before(m, ly));
      dateField = true;
      break;
    }
    case kHour:
      n.hour = static_cast<std::uint8_t>(wrap(v.hour + d, 0, 23));
      break;
    case kMinute:
      n.minute = static_cast<std::uint8_t>(wrap(v.minute + d, 0, 59));
      break;
    case kSecond:
      n.second = static_cast<std::uint8_t>(wrap(v.second + d, 0, 59));
      break;
    case kFraction: {
      std::int32_t unit = 1;
      // A step changes the last digit shown: with three digits the unit is 1000 microseconds, and
      // 999000 plus one step wraps to 0.
      for (std::int32_t k = layout_.fractionDigits; k < 6; ++k) unit *= 10;
      n.microseconds = wrap(v.microseconds + d * unit, 0, 999999);
      break;
    }
    case kYear: {
      const std::int32_t year = v.year + 1900 + d * std::max(1, yearStep);
      n.year = static_cast<std::int16_t>(year - 1900);
      clamp_day(n);
      break;
    }
    default:
      return;
  }
  // Only the bound in the direction of the step is checked here.
  const bool past = up ? maximum && after(n, *maximum) : minimum && after(*minimum, n);
  if (past) {
    if (dateField) {
      // Past the bound the field first starts over within its month or year, and only if that is
      // outside too does the opposite bound apply. With bounds of 10 and 20 June, a step up from
      // the 20th tries the 1st, which lies before the minimum, and ends on the 10th.
      if (f == kDay) n.day = up ? 1 : static_cast<std::uint8_t>(days_in(n.month % 12, ly));
      if (f == kMonth) n.month = up ? 0 : 11, clamp_day(n);
      if (f == kJulian) {
        n.month = up ? 0 : 11;
        n.day = up ? 1 : 31;
      }
      const bool outside = (maximum && after(n, *maximum)) || (minimum && after(*minimum, n));
      if (outside) {
        if (up && minimum) n = bound_copy(n, *minimum);
        if (!up && maximum) n = bound_copy(n, *maximum);
      }
    } else {
      // Time and year fields go straight to the opposite bound: past the maximum they take the
      // minimum. If that bound is null the stepped value stays.
      const SHTime* bound = up ? minimum : maximum;
      if (bound) n = bound_copy(n, *bound);
    }
  }
  // A year step that would leave 1800 to 2999 is dropped, and the text stays as it was.
  if (f == kYear && n.year != SHTIME_NO_DATE && (n.year + 1900 < 1800 || n.year + 1900 > 2999)) return;
  show_selecting(c, n, start, length);
}

// The arrow keys step without bounds, so the fields wrap over their full range and years move by
// one.
void DateTimeMask::arrow_step(EMC* c, bool up) { step(c, up, nullptr, nullptr, 1); }

// The caller owns the new mask. An unknown type gives null, which callers must expect.
MaskBase* make_mask(EMC* c, std::int32_t type, const char16_t* mask) {
  switch (type) {
    case EMC_TYPE_STRING:
      return new StringMask(c, mask);
    case EMC_TYPE_NUMERIC:
    case EMC_TYPE_DECIMAL:
      return new NumericMask(c, type, mask);
    case EMC_TYPE_DATE:
    case EMC_TYPE_TIME:
    case EMC_TYPE_DATETIME:
      return new DateTimeMask(c, type, mask);
    default:
      return nullptr;
  }
}

}  // namespace kvshared::editmask
