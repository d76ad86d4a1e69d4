// Compilers of date-time masks and string masks.
#include <string>

#include "base/format/internal.h"
#include "base/locale/locale_value.h"

namespace kvshared::format {
namespace {

constexpr int kMaxDateTimeSections = 3;
constexpr int kLocaleMaskSize = 99;  // units of a compiled locale mask

// A setting of the locale keywords: from the culture text when one is
// given, else from the user's international settings.
std::u16string locale_setting(const char16_t* culture, const char16_t* name, const char16_t* defaultText) {
  if (culture) {
    char16_t buf[256];
    culture_string(culture, name, defaultText, buf, 256);
    return buf;
  }
  return locale::locale_value(name, defaultText);
}

int compile_datetime(char16_t* out, std::u16string_view mask, int size, const char16_t* culture, bool nested);

// The mask text of [SHORTDATE], [LONGDATE] or [TIME].
std::u16string locale_mask(const char16_t* culture, int which) {
  if (which == 0) {
    std::u16string date = locale_setting(culture, u"sShortDate", u"m/d/yy");
    const std::u16string separator = locale_setting(culture, u"sDate", u"/");
    if (!separator.empty() && separator[0] == u'\'') {
      std::u16string quoted;
      for (char16_t c : date) quoted.append(c == u'\'' ? 4 : 1, c);
      date = quoted;
    }
    return date;
  }
  if (which == 1) return locale_setting(culture, u"sLongDate", u"mmmm d, yyyy");
  const std::u16string s = locale_setting(culture, u"sTime", u":");
  if (!s.empty() && s[0] == u'\'') return u"hh''" + s + u"'mm''" + s + u"'ss";
  return u"hh'" + s + u"'mm'" + s + u"'ss";
}

// Inserts a locale mask, compiled on its own, without its marker and end code.
int insert_locale_mask(MaskWriter& w, const char16_t* culture, int which) {
  char16_t inner[kLocaleMaskSize];
  const std::u16string text = locale_mask(culture, which);
  const int rc = compile_datetime(inner, text, kLocaleMaskSize, culture, true);
  if (rc != SHFORMAT_OK) return rc;
  std::u16string_view units(inner);
  if (units.size() >= 2) units = units.substr(1, units.size() - 2);
  for (char16_t u : units) KV_FMT_PUT(w, u);
  return SHFORMAT_OK;
}

// Every hour already written becomes an hour of the 12-hour clock.
void to_twelve_hour(char16_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    if (out[i] == SHFMT_DT_FRACTION) {
      ++i;  // its digit count
    } else if (out[i] == SHFMT_DT_HOUR24) {
      out[i] = SHFMT_DT_HOUR12;
    } else if (out[i] == SHFMT_DT_HOUR24_2) {
      out[i] = SHFMT_DT_HOUR12_2;
    }
  }
}

std::size_t run_length(std::u16string_view mask, std::size_t i) {
  const char16_t c = ascii_lower(mask[i]);
  std::size_t n = 0;
  while (i + n < mask.size() && ascii_lower(mask[i + n]) == c) ++n;
  return n;
}

int compile_datetime(char16_t* out, std::u16string_view mask, int size, const char16_t* culture, bool nested) {
  MaskWriter w(out, size);
  if (mask.empty()) return SHFORMAT_UNEXPECTED_END;
  int sections = 1;
  bool twelveHour = false;  // an AM/PM part has been seen
  bool hourOpen = false;    // an hour was written and no minute or AM/PM since
  KV_FMT_PUT(w, SHFMT_SECTION_FIRST);
  std::size_t i = 0;
  while (i < mask.size()) {
    const char16_t c = mask[i];
    switch (ascii_lower(c)) {
      case u'm': {
        const std::size_t n = run_length(mask, i);
        const bool minute = hourOpen || (i + 3 < mask.size() && ascii_lower(mask[i + 3]) == u's');
        if (minute) {
          if (n > 2) return SHFORMAT_BAD_MINUTES;
          KV_FMT_PUT(w, n == 1 ? SHFMT_DT_MINUTE : SHFMT_DT_MINUTE2);
          hourOpen = false;
        } else {
          if (n > 4) return SHFORMAT_BAD_MONTH;
          KV_FMT_PUT(w, static_cast<char16_t>(SHFMT_DT_MONTH + n - 1));
        }
        i += n;
        break;
      }
      case u'd': {
        const std::size_t n = run_length(mask, i);
        if (n > 4) return SHFORMAT_BAD_DAY;
        KV_FMT_PUT(w, static_cast<char16_t>(SHFMT_DT_DAY + n - 1));
        i += n;
        break;
      }
      case u'y': {
        const std::size_t n = run_length(mask, i);
        if (n != 2 && n != 4) return SHFORMAT_BAD_YEAR;
        KV_FMT_PUT(w, n == 2 ? SHFMT_DT_YEAR2 : SHFMT_DT_YEAR4);
        i += n;
        break;
      }
      case u'h': {
        const std::size_t n = run_length(mask, i);
        if (n > 2) return SHFORMAT_BAD_HOUR;
        const char16_t first = twelveHour ? SHFMT_DT_HOUR12 : SHFMT_DT_HOUR24;
        KV_FMT_PUT(w, static_cast<char16_t>(first + n - 1));
        hourOpen = true;
        i += n;
        break;
      }
      case u's': {
        const std::size_t n = run_length(mask, i);
        if (n > 2) return SHFORMAT_BAD_SECONDS;
        KV_FMT_PUT(w, n == 1 ? SHFMT_DT_SECOND : SHFMT_DT_SECOND2);
        i += n;
        break;
      }
      case u'f': {
        const std::size_t n = run_length(mask, i);
        if (n > 6) return SHFORMAT_BAD_FRACTION;
        KV_FMT_PUT(w, SHFMT_DT_FRACTION);
        KV_FMT_PUT(w, static_cast<char16_t>(n));
        i += n;
        break;
      }
      case u'a': {
        static constexpr struct {
          std::u16string_view text;
          char16_t code;
        } kParts[] = {{u"AM/PM", SHFMT_DT_AMPM}, {u"am/pm", SHFMT_DT_AMPM_LOWER}, {u"A/P", SHFMT_DT_AP},
                      {u"a/p", SHFMT_DT_AP_LOWER}};
        const std::u16string_view rest = mask.substr(i);
        char16_t code = 0;
        std::size_t len = 0;
        for (const auto& p : kParts) {
          if (rest.substr(0, p.text.size()) == p.text) {
            code = p.code;
            len = p.text.size();
            break;
          }
        }
        if (!code) return SHFORMAT_BAD_AMPM;
        KV_FMT_PUT(w, code);
        to_twelve_hour(w.data(), w.pos());
        twelveHour = true;
        hourOpen = false;
        i += len;
        break;
      }
      case u'\\':
        if (i + 1 >= mask.size()) return SHFORMAT_UNEXPECTED_END;
        KV_FMT_PUT(w, mask[i + 1]);
        i += 2;
        break;
      case u'\'':
        for (++i;; ++i) {
          if (i >= mask.size()) return SHFORMAT_UNEXPECTED_END;
          if (mask[i] == u'\'') {
            if (i + 1 < mask.size() && mask[i + 1] == u'\'') {
              KV_FMT_PUT(w, u'\'');
              ++i;
              continue;
            }
            ++i;
            break;
          }
          KV_FMT_PUT(w, mask[i]);
        }
        break;
      case u'"':
        for (++i;; ++i) {
          if (i >= mask.size()) return SHFORMAT_UNEXPECTED_END;
          if (mask[i] == u'"') {
            ++i;
            break;
          }
          KV_FMT_PUT(w, mask[i]);
        }
        break;
      case u'[': {
        std::u16string_view key;
        std::size_t close;
        if (!find_key(mask, i, &key, &close)) return SHFORMAT_UNEXPECTED_END;
        std::uint32_t color;
        if (!key.empty() && is_digit(key[0])) {
          for (char16_t k : key)
            if (!is_digit(k)) return SHFORMAT_BAD_COLOR;
          KV_FMT_PUT(w, SHFMT_DT_COLOR);
          for (char16_t k : key) KV_FMT_PUT(w, k);
          KV_FMT_PUT(w, SHFMT_DT_COLOR_END);
        } else if (key.size() > kMaxKeyLength) {
          return SHFORMAT_UNKNOWN_KEY;
        } else if (color_by_name(key, &color)) {
          char16_t digits[10];
          const int n = color_digits(color, digits);
          KV_FMT_PUT(w, SHFMT_DT_COLOR);
          for (int k = 0; k < n; ++k) KV_FMT_PUT(w, digits[k]);
          KV_FMT_PUT(w, SHFMT_DT_COLOR_END);
        } else if (key_equals(key, u"CURRENT")) {
          KV_FMT_PUT(w, SHFMT_DT_CURRENT);
        } else {
          int which = -1;
          if (key_equals(key, u"SHORTDATE") || key_equals(key, u"GENERAL")) which = 0;
          else if (key_equals(key, u"LONGDATE")) which = 1;
          else if (key_equals(key, u"TIME")) which = 2;
          // A locale mask that names a locale mask again would never end.
          if (which < 0 || nested) return SHFORMAT_UNKNOWN_KEY;
          const int rc = insert_locale_mask(w, culture, which);
          if (rc != SHFORMAT_OK) return rc;
        }
        i = close + 1;
        break;
      }
      case u';':
        KV_FMT_PUT(w, SHFMT_DT_END);
        ++i;
        if (i >= mask.size()) return SHFORMAT_UNEXPECTED_END;
        if (sections == kMaxDateTimeSections) return SHFORMAT_TOO_MANY_SECTIONS;
        ++sections;
        KV_FMT_PUT(w, static_cast<char16_t>(SHFMT_SECTION_FIRST + sections - 1));
        hourOpen = false;
        break;
      default:
        KV_FMT_PUT(w, c);
        ++i;
        break;
    }
  }
  KV_FMT_PUT(w, SHFMT_DT_END);
  return w.finish() ? SHFORMAT_OK : SHFORMAT_TOO_LARGE;
}

int compile_string(char16_t* out, std::u16string_view mask, int size) {
  MaskWriter w(out, size);
  int sections = 1;
  if (!mask.empty()) KV_FMT_PUT(w, SHFMT_SECTION_FIRST);
  std::size_t i = 0;
  while (i < mask.size()) {
    const char16_t c = mask[i];
    switch (c) {
      case u'@':
        KV_FMT_PUT(w, SHFMT_STR_CHAR);
        ++i;
        break;
      case u';':
        KV_FMT_PUT(w, SHFMT_STR_END);
        if (sections == kMaxDateTimeSections) return SHFORMAT_TOO_MANY_SECTIONS;
        ++sections;
        KV_FMT_PUT(w, static_cast<char16_t>(SHFMT_SECTION_FIRST + sections - 1));
        ++i;
        break;
      case u'\'':
        for (++i; i < mask.size() && mask[i] != u'\''; ++i) KV_FMT_PUT(w, mask[i]);
        if (i < mask.size()) ++i;
        break;
      case u'\\':
        if (i + 1 < mask.size()) KV_FMT_PUT(w, mask[i + 1]);
        i += 2;
        break;
      case u'[': {
        std::u16string_view key;
        std::size_t close;
        if (!find_key(mask, i, &key, &close)) return SHFORMAT_UNKNOWN_KEY;
        std::uint32_t color;
        if (!key.empty() && is_digit(key[0])) {
          for (char16_t k : key)
            if (!is_digit(k)) return SHFORMAT_BAD_COLOR;
          KV_FMT_PUT(w, SHFMT_STR_COLOR);
          for (char16_t k : key) KV_FMT_PUT(w, k);
          KV_FMT_PUT(w, SHFMT_STR_COLOR_END);
        } else if (key.size() > kMaxKeyLength) {
          return SHFORMAT_UNKNOWN_KEY;
        } else if (color_by_name(key, &color)) {
          char16_t digits[10];
          const int n = color_digits(color, digits);
          KV_FMT_PUT(w, SHFMT_STR_COLOR);
          for (int k = 0; k < n; ++k) KV_FMT_PUT(w, digits[k]);
          KV_FMT_PUT(w, SHFMT_STR_COLOR_END);
        } else if (key_equals(key, u"GENERAL")) {
          KV_FMT_PUT(w, SHFMT_STR_GENERAL);
        } else {
          return SHFORMAT_UNKNOWN_KEY;
        }
        i = close + 1;
        break;
      }
      default:
        KV_FMT_PUT(w, c);
        ++i;
        break;
    }
  }
  KV_FMT_PUT(w, SHFMT_STR_END);
  return w.finish() ? SHFORMAT_OK : SHFORMAT_TOO_LARGE;
}

std::u16string_view view(const char16_t* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

}  // namespace
}  // namespace kvshared::format

using namespace kvshared::format;

extern "C" int shformatCmplDateTimeMask(char16_t* out, const char16_t* mask, int size) {
  return failed_empty(out, size, compile_datetime(out, view(mask), size, nullptr, false));
}

extern "C" int shformatCmplDateTimeMaskWeb(char16_t* out, const char16_t* mask, int size, const char16_t* culture) {
  return failed_empty(out, size, compile_datetime(out, view(mask), size, culture, false));
}

extern "C" int shformatCmplStringMask(char16_t* out, const char16_t* mask, int size) {
  return failed_empty(out, size, compile_string(out, view(mask), size));
}
