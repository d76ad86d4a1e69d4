#pragma once
// Real-number text of user input, the "%" conversion specifications of the
// trace output and the conversion between display units and thousandths of a
// centimetre or an inch.
//
// The separators of the real-number functions are UTF-16 characters in the
// low 16 bits of their arguments; 0 means the one of the process-wide locale
// settings (kvshared_intl).
#include <cstdint>

#include "base/export.h"
#include "platform/user/user.h"

extern "C" {

// 1 when the text is a real number: blanks, an optional sign, digits (the
// thousands character counts as one, groups are not checked), a decimal part,
// an exponent of at most three digits and value 308, blanks. Else 0; an empty
// or null text is invalid.
KVSHARED_API std::int32_t shIsValidRealWeb(const char16_t* text, std::uint32_t decimal, std::uint32_t thousands);
KVSHARED_API std::int32_t shIsValidReal(const char16_t* text);
KVSHARED_API std::int32_t shIsValidRealNoLocale(const char16_t* text);

// Copies the text to out without thousands characters and with "." for each
// decimal character (a character that is both is left out); out may be the
// text itself and needs room for the text.
KVSHARED_API void shNormalizeRealWeb(char16_t* out, const char16_t* text, std::uint32_t decimal, std::uint32_t thousands);
KVSHARED_API void shNormalizeReal(char16_t* out, const char16_t* text);
// The same, keeping decimal characters as they are (the third argument is not read).
KVSHARED_API void shNormalizeRealbyLocaleWeb(char16_t* out, const char16_t* text, std::uint32_t unused,
                                             std::uint32_t thousands);
KVSHARED_API void shNormalizeRealbyLocale(char16_t* out, const char16_t* text);

// Reads the conversion directive at spec (its "%"). flags: bit 0 "+",
// bit 1 "-", bit 2 "#", bit 3 blank, bit 8 a width in digits, bits 16-17 the
// kind of precision (0 "*", 1 digits, 2 none). Answers the position after
// the conversion character; null for a null spec.
KVSHARED_API const char16_t* sh_parse_pct(const char16_t* spec, std::uint32_t* flags, char16_t* pad, char16_t* size,
                                          std::int32_t* width, std::int32_t* precision, char16_t* conversion);

// Converts between display units (kind 8, an integer text) and thousandths of
// a centimetre (kind 0) or an inch (kind 1, written as a decimal text) on the
// screen of window, along the horizontal or the vertical axis. Answers 8 when
// display units were written, the "iMeasure" setting when a length was
// written, 999 for bad arguments or a result that does not fit in outSize.
KVSHARED_API std::int32_t shKVUnitConvert(const char16_t* text, char16_t* out, std::int32_t outSize, std::int32_t kind,
                                          std::int32_t horizontal, kvp::HWND window);

}  // extern "C"
