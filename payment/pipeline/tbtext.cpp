#include "payment/pipeline/tbtext.h"

#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <cwchar>

namespace tillbridge {
namespace {

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out.push_back(static_cast<char16_t>(c));
  } else {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  }
}

// The code point at text[i] (advancing i); false for an unpaired surrogate.
bool next_code_point(std::u16string_view text, std::size_t& i, char32_t& c) {
  const char16_t u = text[i++];
  if (u < 0xD800 || u > 0xDFFF) {
    c = u;
    return true;
  }
  if (u > 0xDBFF || i == text.size() || text[i] < 0xDC00 || text[i] > 0xDFFF) return false;
  c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i++] - 0xDC00);
  return true;
}

// The thread's locale uses the C library's plain 7-bit character set.
bool c_locale() {
  const locale_t current = uselocale(static_cast<locale_t>(0));
  const char* codeset = current == LC_GLOBAL_LOCALE ? nl_langinfo(CODESET) : nl_langinfo_l(CODESET, current);
  return codeset && (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || std::strcmp(codeset, "ASCII") == 0);
}

}  // namespace

bool utf8_to_utf16(std::string_view in, std::u16string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto b = static_cast<unsigned char>(in[i]);
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    std::size_t n;
    char32_t c, min;
    if ((b & 0xE0) == 0xC0) n = 1, c = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) n = 2, c = b & 0x0F, min = 0x800;
    else if ((b & 0xF8) == 0xF0) n = 3, c = b & 0x07, min = 0x10000;
    else return false;
    if (in.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto t = static_cast<unsigned char>(in[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    append_utf16(out, c);
    i += n + 1;
  }
  return true;
}

bool utf16_to_utf8(std::u16string_view in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    char32_t c;
    if (!next_code_point(in, i, c)) return false;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return true;
}

void put_narrow(std::u16string_view text, char* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  const bool plain = c_locale();
  std::string converted;
  std::size_t fits = 0;  // bytes of the whole characters that fit before the terminator
  std::mbstate_t state{};
  char bytes[MB_LEN_MAX];
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    std::size_t n = 1;
    bool ok = next_code_point(text, i, c);
    if (ok && plain) {
      ok = c <= 0xFF;
      bytes[0] = static_cast<char>(c);
    } else if (ok) {
      n = std::wcrtomb(bytes, static_cast<wchar_t>(c), &state);
      ok = n != static_cast<std::size_t>(-1);
    }
    if (!ok) {
      buffer[0] = '\0';
      return;
    }
    converted.append(bytes, n);
    if (converted.size() < capacity) fits = converted.size();
  }
  std::memcpy(buffer, converted.data(), fits);
  buffer[fits] = '\0';
}

void put_wide(std::u16string_view text, char16_t* buffer, std::size_t capacity) {
  if (capacity == 0) return;
  std::size_t n = text.size() < capacity ? text.size() : capacity - 1;
  // A high surrogate whose low half does not fit goes too.
  if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  std::memcpy(buffer, text.data(), n * sizeof(char16_t));
  buffer[n] = u'\0';
}

bool put_date(std::string_view text, char* buffer) {
  constexpr std::string_view head = "/Date(", tail = ")/";
  if (text.size() < head.size() + tail.size() + 1 || text.substr(0, head.size()) != head ||
      text.substr(text.size() - tail.size()) != tail)
    return false;
  std::string_view body = text.substr(head.size(), text.size() - head.size() - tail.size());
  // An offset of the form +hhmm or -hhmm may follow the milliseconds; the
  // milliseconds count from 1970-01-01 00:00:00 UTC either way.
  if (body.size() > 5 && (body[body.size() - 5] == '+' || body[body.size() - 5] == '-')) {
    for (std::size_t k = body.size() - 4; k < body.size(); ++k)
      if (body[k] < '0' || body[k] > '9') return false;
    body.remove_suffix(5);
  }
  const bool negative = !body.empty() && body[0] == '-';
  if (negative) body.remove_prefix(1);
  if (body.empty() || body.size() > 18) return false;
  std::int64_t ms = 0;
  for (char ch : body) {
    if (ch < '0' || ch > '9') return false;
    ms = ms * 10 + (ch - '0');
  }
  if (negative) ms = -ms;
  // Whole seconds, rounding towards the past.
  std::int64_t seconds = ms / 1000;
  if (ms % 1000 < 0) --seconds;
  const std::time_t t = static_cast<std::time_t>(seconds);
  tzset();
  std::tm local{};
  if (!localtime_r(&t, &local)) return false;
  if (local.tm_year + 1900 < 0 || local.tm_year + 1900 > 9999) return false;
  char formatted[32];
  if (std::strftime(formatted, sizeof formatted, "%d/%m/%Y %H:%M:%S", &local) != 19) return false;
  std::memcpy(buffer, formatted, 20);
  return true;
}

}  // namespace tillbridge
