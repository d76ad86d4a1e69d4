#include "base/render/realtext.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

#include "base/locale/intl.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/windowdc.h"

namespace {

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool is_space(char16_t c) { return std::iswspace(static_cast<std::wint_t>(c)) != 0; }

char16_t decimal_of(std::uint32_t arg) {
  const char16_t c = static_cast<char16_t>(arg & 0xFFFF);
  return c ? c : kvshared::locale::decimal_separator();
}
char16_t thousands_of(std::uint32_t arg) {
  const char16_t c = static_cast<char16_t>(arg & 0xFFFF);
  return c ? c : kvshared::locale::thousands_separator();
}

void normalize(char16_t* out, const char16_t* text, char16_t point, char16_t group, bool mapPoint) {
  if (!out) return;
  if (!text) {
    *out = 0;
    return;
  }
  char16_t* o = out;
  for (const char16_t* p = text; *p; ++p) {
    if (*p == group) continue;
    *o++ = mapPoint && *p == point ? u'.' : *p;
  }
  *o = 0;
}

}  // namespace

extern "C" {

std::int32_t shIsValidRealWeb(const char16_t* text, std::uint32_t decimal, std::uint32_t thousands) {
  if (!text || !*text) return 0;
  const char16_t point = decimal_of(decimal);
  const char16_t group = thousands_of(thousands);
  int state = 1;
  int digits = 0;
  int expDigits = 0;
  int expValue = 0;
  for (const char16_t* p = text; *p; ++p) {
    const char16_t c = *p;
    // "e" starts the exponent: a sign must be followed by a digit.
    const auto exponent = [&]() {
      expDigits = 0;
      expValue = 0;
      if ((p[1] == u'-' || p[1] == u'+') && is_digit(p[2])) {
        ++p;  // the sign; the loop steps onto the first digit
        return true;
      }
      return is_digit(p[1]);
    };
    switch (state) {
      case 1:
        if ((c == u'-' || c == u'+') && (is_digit(p[1]) || p[1] == point)) {
          state = 2;
        } else if (is_digit(c)) {
          ++digits;
          state = 2;
        } else if (c == point) {
          state = 3;
        } else if (!is_space(c)) {
          return 0;
        }
        break;
      case 2:
        if (is_digit(c) || c == group) {
          ++digits;
        } else if (c == u'e' || c == u'E') {
          if (!exponent()) return 0;
          state = 4;
        } else if (c == point) {
          state = 3;
        } else if (is_space(c)) {
          state = 5;
        } else {
          return 0;
        }
        break;
      case 3:
        if (is_digit(c)) {
          ++digits;
        } else if (c == u'e' || c == u'E') {
          if (!exponent()) return 0;
          state = 4;
        } else if (is_space(c)) {
          state = 5;
        } else {
          return 0;
        }
        break;
      case 4:
        if (is_digit(c)) {
          if (expDigits == 3) return 0;
          ++expDigits;
          expValue = expValue * 10 + (c - u'0');
        } else if (is_space(c)) {
          state = 5;
        } else {
          return 0;
        }
        break;
      default:
        if (!is_space(c)) return 0;
        break;
    }
  }
  if (digits == 0) return 0;
  return expDigits == 0 || expValue <= 308 ? 1 : 0;
}

std::int32_t shIsValidReal(const char16_t* text) { return shIsValidRealWeb(text, 0, 0); }

std::int32_t shIsValidRealNoLocale(const char16_t* text) { return shIsValidRealWeb(text, u'.', u','); }

void shNormalizeRealWeb(char16_t* out, const char16_t* text, std::uint32_t decimal, std::uint32_t thousands) {
  normalize(out, text, decimal_of(decimal), thousands_of(thousands), true);
}

void shNormalizeReal(char16_t* out, const char16_t* text) { shNormalizeRealWeb(out, text, 0, 0); }

void shNormalizeRealbyLocaleWeb(char16_t* out, const char16_t* text, std::uint32_t, std::uint32_t thousands) {
  normalize(out, text, 0, thousands_of(thousands), false);
}

void shNormalizeRealbyLocale(char16_t* out, const char16_t* text) { shNormalizeRealbyLocaleWeb(out, text, 0, 0); }

const char16_t* sh_parse_pct(const char16_t* spec, std::uint32_t* flags, char16_t* pad, char16_t* size,
                             std::int32_t* width, std::int32_t* precision, char16_t* conversion) {
  if (!spec) return nullptr;
  std::uint32_t f = 0;
  char16_t padChar = u' ';
  char16_t sizeChar = u' ';
  std::int32_t w = 0;
  std::int32_t prec = 1;
  const char16_t* p = spec;
  if (*p == u'%') ++p;
  bool plus = false;
  for (;; ++p) {
    if (*p == u'-') {
      f |= 0x2;
    } else if (*p == u'+') {
      plus = true;
      f |= 0x1;
      f &= ~0x8u;
    } else if (*p == u' ') {
      if (!plus) f |= 0x8;
    } else if (*p == u'#') {
      f |= 0x4;
    } else if (*p == u'0') {
      padChar = u'0';
    } else {
      break;
    }
  }
  if (*p == u'*') {
    ++p;
  } else {
    f |= 0x100;
    while (is_digit(*p)) w = w * 10 + (*p++ - u'0');
  }
  if (*p == u'.') {
    ++p;
    if (*p == u'*') {
      ++p;
    } else {
      f |= 0x10000;
      prec = 0;
      while (is_digit(*p)) prec = prec * 10 + (*p++ - u'0');
    }
  } else {
    f |= 0x20000;
  }
  if (*p == u'F' || *p == u'L' || *p == u'N' || *p == u'h' || *p == u'l') sizeChar = *p++;
  const char16_t conv = *p;
  if (*p) ++p;
  if (flags) *flags = f;
  if (pad) *pad = padChar;
  if (size) *size = sizeChar;
  if (width) *width = w;
  if (precision) *precision = prec;
  if (conversion) *conversion = conv;
  return p;
}

namespace {

// a / b with the correction c added in the direction of the value's sign.
std::int64_t signed_add(std::int64_t value, std::int64_t correction) { return value < 0 ? -correction : correction; }

// A length text as thousandths: trimmed, the decimal character removed,
// three fraction digits kept and the magnitude rounded at the fourth.
std::int64_t read_thousandths(const char16_t* text, char16_t point) {
  std::u16string s(text);
  while (!s.empty() && is_space(s.back())) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && is_space(s[b])) ++b;
  s = s.substr(b);
  if (s.size() > 30) return 0;
  bool negative = false;
  std::size_t i = 0;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  std::int64_t whole = 0;
  while (i < s.size() && is_digit(s[i])) whole = whole * 10 + (s[i++] - u'0');
  std::int64_t fraction = 0;
  int kept = 0;
  bool roundUp = false;
  if (i < s.size() && s[i] == point) {
    ++i;
    while (i < s.size() && is_digit(s[i])) {
      if (kept < 3) {
        fraction = fraction * 10 + (s[i] - u'0');
        ++kept;
      } else if (kept == 3) {
        roundUp = s[i] >= u'5';
        kept = 4;
      }
      ++i;
    }
  }
  for (int k = kept; k < 3; ++k) fraction *= 10;
  std::int64_t value = whole * 1000 + fraction + (roundUp ? 1 : 0);
  return negative ? -value : value;
}

std::int64_t read_integer(const char16_t* text) {
  const char16_t* p = text;
  while (is_space(*p)) ++p;
  bool negative = false;
  if (*p == u'-' || *p == u'+') negative = *p++ == u'-';
  std::int64_t v = 0;
  while (is_digit(*p) && v < (std::int64_t{1} << 40)) v = v * 10 + (*p++ - u'0');
  return negative ? -v : v;
}

}  // namespace

std::int32_t shKVUnitConvert(const char16_t* text, char16_t* out, std::int32_t outSize, std::int32_t kind,
                             std::int32_t horizontal, kvp::HWND window) {
  if (!text || !out || outSize < 5) return 999;
  out[0] = 0;
  kvp::HDC dc = kvp::gdi::get_dc(window);
  std::int64_t dpiX = 96, dpiY = 96;
  if (dc) {
    kvp::HGDIOBJ old = kvp::gdi::select_object(dc, kvp::gdi::get_stock_object(kvp::SYSTEM_FONT));
    dpiX = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSX);
    dpiY = kvp::gdi::get_device_caps(dc, kvp::LOGPIXELSY);
    kvp::gdi::select_object(dc, old);
    kvp::gdi::release_dc(window, dc);
  }
  const std::int32_t measure = kvshared::locale::intl_profile_int(u"iMeasure", 1);
  std::u16string dec = kvshared::locale::intl_profile_string(u"sDecimal", u".");
  const char16_t point = dec.empty() ? u'.' : dec[0];
  if (kind != 0 && kind != 1 && kind != 8) return 999;
  const std::int64_t value = kind == 8 ? read_integer(text) : read_thousandths(text, point);
  const std::int64_t dpi = horizontal ? dpiX : dpiY;
  if (dpi <= 0) return 999;
  std::int64_t result = 0;
  std::int32_t code = 8;
  if (kind == 0 || kind == 1) {
    const std::int64_t pixels = kind == 0 ? (value * dpi + 1269) / 2540 : (value * dpi + 499) / 1000;
    if (horizontal) {
      result = (pixels * 6144 + signed_add(pixels, 7 * dpi)) / (14 * dpi);
    } else {
      result = pixels == 0 ? 0 : (pixels * 768 + signed_add(pixels, dpi)) / (2 * dpi);
    }
  } else {
    const std::int64_t pixels = horizontal ? (value * 7 * dpi + signed_add(value, 1536)) / 3072
                                           : (value * dpi + signed_add(value, 192)) / 384;
    code = measure;
    if (measure == 0) {
      result = pixels * 2540 / dpi;
    } else if (measure == 1) {
      result = pixels * 1000 / dpi;
    } else {
      result = value;
    }
  }
  char buffer[48];
  if (kind != 8) {
    std::snprintf(buffer, sizeof buffer, "%lld", static_cast<long long>(result));
  } else {
    char digits[32];
    const long long magnitude = result < 0 ? -static_cast<long long>(result) : static_cast<long long>(result);
    const int n = std::snprintf(digits, sizeof digits, "%04lld", magnitude);
    std::string s = std::string(result < 0 ? "-" : "") + std::string(digits, n - 3);
    s.push_back('\x01');  // the decimal character, put in below
    s.append(digits + n - 3);
    std::snprintf(buffer, sizeof buffer, "%s", s.c_str());
  }
  std::u16string written;
  for (const char* q = buffer; *q; ++q) written.push_back(*q == '\x01' ? point : static_cast<char16_t>(*q));
  if (static_cast<std::int64_t>(written.size()) + 1 > outSize) return 999;
  std::copy(written.begin(), written.end(), out);
  out[written.size()] = 0;
  return code;
}

}  // extern "C"
