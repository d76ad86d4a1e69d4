#pragma once
// Texts of the payment client: strict UTF-8 and UTF-16 conversions, the
// copies of reply texts into the caller's buffers (cut at a character
// boundary and terminated), and the service's date texts in local time.
#include <cstddef>
#include <string>
#include <string_view>

namespace tillbridge {

// Strict conversions: overlong forms, surrogates encoded in UTF-8, code
// points above U+10FFFF and unpaired surrogates fail (false).
bool utf8_to_utf16(std::string_view in, std::u16string& out);
bool utf16_to_utf8(std::u16string_view in, std::string& out);

// The text in the C library's current locale into a buffer of `capacity`
// bytes: as many whole characters as fit before the terminator. When one
// character cannot be converted the buffer receives the empty text. In the
// "C" locale the characters up to U+00FF convert to one byte each.
void put_narrow(std::u16string_view text, char* buffer, std::size_t capacity);

// The text into a buffer of `capacity` UTF-16 units, a surrogate pair never
// split, terminated.
void put_wide(std::u16string_view text, char16_t* buffer, std::size_t capacity);

// "/Date(ms)/" or "/Date(ms+hhmm)/" (ms may be negative) as local time
// "dd/mm/yyyy hh:mm:ss" with its terminator into a buffer of at least 20
// bytes; false, with nothing written, when the text is not of that form or
// the year has more than four digits.
bool put_date(std::string_view text, char* buffer);

}  // namespace tillbridge
