#pragma once
// Locale-aware text services inside kvshared: comparison, case mapping and the
// wide space test (over ICU), and the ANSI code page.
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kvshared::text {

// The locale-aware comparison of two texts: negative, 0 or positive. A null
// text orders as the empty text.
std::int32_t compare(std::u16string_view a, std::u16string_view b);
std::int32_t compare_nocase(std::u16string_view a, std::u16string_view b);
std::int32_t compare(const char16_t* a, const char16_t* b);
std::int32_t compare_nocase(const char16_t* a, const char16_t* b);

// Whether two texts are equal but for the case of their ASCII letters: for
// names, keywords and type names, which are not locale text.
inline bool same_ascii_nocase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Simple case mapping of one UTF-16 unit; units without a one-unit mapping stay.
char16_t to_upper(char16_t c);
char16_t to_lower(char16_t c);

// The runtime library's wide space test.
bool is_wspace(char16_t c);
// The wide space test, or U+00A0, U+2000 to U+200B, U+3000 and U+FEFF.
bool is_any_space(char16_t c);

// The ANSI code page: a converter name or a Windows code page number. Returns
// false (and keeps the current one) for a name the converters do not know.
bool set_ansi_codepage(std::string_view name);
std::string ansi_codepage();

// The lead and trail bytes of the ANSI code page's double-byte characters: a
// lead byte alone is an incomplete sequence, a trail byte completes some lead
// byte. Both empty on a single-byte code page. Computed once per code page;
// the sets stay valid to the end of the process.
struct DoubleByteSets {
  std::bitset<256> lead;
  std::bitset<256> trail;
};
const DoubleByteSets& ansi_double_byte_sets();

// Whole-text conversions; nullopt when a character cannot be converted.
std::optional<std::string> to_ansi(std::u16string_view text);
std::optional<std::u16string> from_ansi(std::string_view ansi);
// Converts the first character of at most the given bytes: the number of bytes
// it takes and its UTF-16 units (one or two); 0 when no character starts there.
std::size_t ansi_char(std::string_view bytes, char16_t out[2], std::size_t* units);

}  // namespace kvshared::text
