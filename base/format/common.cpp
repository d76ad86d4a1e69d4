// Colours, keys, culture settings and the error texts of the display formats.
#include <climits>

#include "base/format/internal.h"
#include "base/locale/culture.h"
#include "platform/res/resources.h"

namespace {

const kvp::res::StringEntry kStrings[] = {
    {10, u"Format is valid."},
    {11, u"Format too large."},
    {12, u"Invalid color specified in format."},
    {13, u"Too many sections specified in format."},
    {14, u"Bad character in format."},
    {15, u"Unknown key specified in format, as in [xxx] where xxx is unknown."},
    {16, u"Too many periods found in format."},
    {17, u"Unexpected end of format string."},
    {18, u"Invalid format."},
    {19, u"Month should be specified using m, mm, mmm or mmmm."},
    {100, u"Day should be specified using d, dd, ddd or dddd."},
    {101, u"Year should be specified using yy or yyyy."},
    {102, u"Hour should be specified using h or hh."},
    {103, u"Seconds should be specified using s or ss"},
    {104, u"Minutes should be specified using m or mm"},
    {105, u"Time should be specified using AM/PM, am/pm, a/p or A/P."},
    {106, u"Fractions of a second should be specified using f to ffffff."},
};

struct NamedColor {
  std::u16string_view name;
  std::uint32_t value;
};

constexpr NamedColor kColors[] = {
    {u"BLACK", 0},         {u"BLUE", 16711680}, {u"CYAN", 16776960},      {u"GREEN", 65280},
    {u"MAGENTA", 16711935}, {u"RED", 255},       {u"WHITE", 16777215},     {u"YELLOW", 65535},
};

}  // namespace

KVP_RESOURCE_TABLES(kStrings, sizeof kStrings / sizeof kStrings[0], nullptr, 0)

namespace kvshared::format {

void TextWriter::number(std::uint64_t v, int width) {
  char16_t digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
  } while (v != 0 && n < 24);
  for (int i = n; i < width; ++i) put(u'0');
  while (n > 0) put(digits[--n]);
}

bool key_equals(std::u16string_view key, std::u16string_view upperName) {
  if (key.size() != upperName.size()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char16_t c = key[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (c != upperName[i]) return false;
  }
  return true;
}

bool color_by_name(std::u16string_view key, std::uint32_t* value) {
  for (const NamedColor& c : kColors) {
    if (key_equals(key, c.name)) {
      *value = c.value;
      return true;
    }
  }
  return false;
}

int color_digits(std::uint32_t value, char16_t* digits) {
  char16_t rev[10];
  int n = 0;
  do {
    rev[n++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < n; ++i) digits[i] = rev[n - 1 - i];
  return n;
}

int parse_color(const char16_t* p, const char16_t* end) {
  long long v = 0;
  for (; p < end; ++p) {
    if (!is_digit(*p)) continue;
    v = v * 10 + (*p - u'0');
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(v);
}

bool find_key(std::u16string_view mask, std::size_t open, std::u16string_view* key, std::size_t* close) {
  const std::size_t end = mask.find(u']', open + 1);
  if (end == std::u16string_view::npos) return false;
  *key = mask.substr(open + 1, end - open - 1);
  *close = end;
  return true;
}

int culture_string(const char16_t* culture, const char16_t* key, const char16_t* defaultText, char16_t* dest,
                   int size) {
  return getCultureValueStr(culture, key, defaultText, dest, size);
}

int culture_int(const char16_t* culture, const char16_t* key, int defaultValue) {
  int v = defaultValue;
  getCultureValueInt(culture, key, defaultValue, &v);
  return v;
}

std::uint32_t error_string_id(int code) {
  switch (code) {
    case SHFORMAT_OK: return 10;
    case SHFORMAT_TOO_LARGE: return 11;
    case SHFORMAT_BAD_COLOR: return 12;
    case SHFORMAT_TOO_MANY_SECTIONS: return 13;
    case SHFORMAT_BAD_CHARACTER: return 14;
    case SHFORMAT_UNKNOWN_KEY: return 15;
    case SHFORMAT_TOO_MANY_PERIODS: return 16;
    case SHFORMAT_UNEXPECTED_END: return 17;
    case SHFORMAT_BAD_MONTH: return 19;
    case SHFORMAT_BAD_DAY: return 100;
    case SHFORMAT_BAD_YEAR: return 101;
    case SHFORMAT_BAD_HOUR: return 102;
    case SHFORMAT_BAD_SECONDS: return 103;
    case SHFORMAT_BAD_MINUTES: return 104;
    case SHFORMAT_BAD_AMPM: return 105;
    case SHFORMAT_BAD_FRACTION: return 106;
    default: return 18;
  }
}

}  // namespace kvshared::format

extern "C" int shformatErrorString(char16_t* out, int code) {
  if (!out) return 0;
  const kvp::HMODULE module = kvp::kernel::module_of(reinterpret_cast<const void*>(&shformatErrorString));
  int n = kvp::res::load_string(module, kvshared::format::error_string_id(code), out, SHFORMAT_ERROR_TEXT_SIZE);
  if (n <= 0) {
    constexpr std::u16string_view kFallback = u"Invalid format.";
    kFallback.copy(out, kFallback.size());
    n = static_cast<int>(kFallback.size());
    out[n] = 0;
  }
  return n;
}
