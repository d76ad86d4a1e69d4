#pragma once
// Fixed-point decimals: at most 30 significant digits, 0 to 30 of them after
// the decimal point. Failures never stop anything: they set a flag bit in the
// result record, whose magnitude is then zero.
//
// Every function takes the output first and returns it, or null when a
// pointer is null (and then changes nothing). Output and input may be the
// same record. No function allocates.
#include <cstdint>

#include "base/export.h"

extern "C" {

// The 16-byte record. Its layout is a stored format (other code writes it as
// eight 16-bit words in memory order), so the fields are never reordered:
//   bytes 0-13  unsigned magnitude, little-endian (three 32-bit words and a
//               16-bit word), at most 10^30 - 1
//   byte 14     flags (SHDEC_NEGATIVE ... SHDEC_UNDEFINED), bits 5-7 zero
//   byte 15     scale: digits after the point, 0 to 30 (low 5 bits read)
struct SHDEC {
  std::uint32_t mag[3];
  std::uint16_t magHigh;
  std::uint8_t flags;
  std::uint8_t scale;
};
static_assert(sizeof(SHDEC) == 16, "SHDEC is a 16-byte stored record");

enum : std::uint8_t {
  SHDEC_NEGATIVE = 0x01,
  SHDEC_OVERFLOW = 0x02,
  SHDEC_UNDERFLOW = 0x04,
  SHDEC_DIVZERO = 0x08,
  SHDEC_UNDEFINED = 0x10,
  // Any of these marks a failed result (magnitude zero).
  SHDEC_FAILED = 0x1E,
};

// Characters of a text form, terminator included, that shDecToAscii needs.
enum { SHDEC_TEXT_SIZE = 34 };
// Bytes that shDecToBCD may write.
enum { SHDEC_BCD_SIZE = 17 };

// From integers and floating point.
KVSHARED_API SHDEC* shIntToDec(SHDEC* out, std::int16_t value);
KVSHARED_API SHDEC* shUintToDec(SHDEC* out, std::uint16_t value);
KVSHARED_API SHDEC* shByteToDec(SHDEC* out, std::uint8_t value);
KVSHARED_API SHDEC* shLongToDec(SHDEC* out, std::int32_t value);
KVSHARED_API SHDEC* shUlongToDec(SHDEC* out, std::uint32_t value);
KVSHARED_API SHDEC* shLonglongToDec(SHDEC* out, const std::int64_t* value);
KVSHARED_API SHDEC* shDoubleToDec(SHDEC* out, const double* value);
KVSHARED_API SHDEC* shFloatToDec(SHDEC* out, const float* value);

// Text and packed BCD. The parsers return null, with the output cleared to 0,
// when the text is not a number.
KVSHARED_API SHDEC* shAsciiToDec(SHDEC* out, const char16_t* text);
KVSHARED_API SHDEC* shAsciiToDecRnd(SHDEC* out, const char16_t* text, std::int32_t scale);
KVSHARED_API SHDEC* shBCDToDec(const std::uint8_t* bytes, std::int32_t count, SHDEC* out);
// `out` holds SHDEC_TEXT_SIZE units. Returns null (and an empty text) for a
// record whose magnitude or scale is out of range.
KVSHARED_API char16_t* shDecToAscii(char16_t* out, const SHDEC* in);
// `out` holds SHDEC_BCD_SIZE bytes; *count receives the bytes written.
KVSHARED_API std::uint8_t* shDecToBCD(std::uint8_t* out, std::int32_t* count, const SHDEC* in);

// To floating point and integers. A value with a fraction is rounded to a
// whole number first. A value that does not fit, and a failed record, give 0
// and a null result; a successful call returns `out`.
KVSHARED_API double* shDecToDouble(double* out, const SHDEC* in);
KVSHARED_API float* shDecToFloat(float* out, const SHDEC* in);
KVSHARED_API std::int16_t* shDecToInt(std::int16_t* out, const SHDEC* in);
KVSHARED_API std::uint16_t* shDecToUint(std::uint16_t* out, const SHDEC* in);
KVSHARED_API std::uint8_t* shDecToByte(std::uint8_t* out, const SHDEC* in);
KVSHARED_API std::int32_t* shDecToLong(std::int32_t* out, const SHDEC* in);
KVSHARED_API std::uint32_t* shDecToUlong(std::uint32_t* out, const SHDEC* in);
KVSHARED_API std::int64_t* shDecToLonglong(std::int64_t* out, const SHDEC* in);

// Arithmetic. An input that carries a failure bit gives a zero result that
// carries the same bits.
KVSHARED_API SHDEC* shAddDec(SHDEC* out, const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shSubDec(SHDEC* out, const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shMultDec(SHDEC* out, const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shDivDec(SHDEC* out, const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shModDec(SHDEC* out, const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shExpDec(SHDEC* out, const SHDEC* base, const SHDEC* exponent);
// Half away from zero / towards zero, to a scale of 0 to 30.
KVSHARED_API SHDEC* shRoundDec(SHDEC* out, const SHDEC* in, std::int32_t scale);
KVSHARED_API SHDEC* shTruncDec(SHDEC* out, const SHDEC* in, std::int32_t scale);
KVSHARED_API SHDEC* shAbsDec(SHDEC* out, const SHDEC* in);
KVSHARED_API SHDEC* shNegateDec(SHDEC* out, const SHDEC* in);

// -1, 0 or 1; 0 when a pointer is null.
KVSHARED_API std::int16_t shCompareDec(const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shMaxDec(SHDEC* out, const SHDEC* a, const SHDEC* b);
KVSHARED_API SHDEC* shMinDec(SHDEC* out, const SHDEC* a, const SHDEC* b);

// Field setters.
KVSHARED_API void shSetDecFractions(SHDEC* dec, std::int32_t scale);
KVSHARED_API std::int32_t shSetDecNegative(SHDEC* dec, std::int32_t negative);
KVSHARED_API std::int32_t shDecSetOverflow(SHDEC* dec, std::int32_t overflow);

// The constant 10^30 - 1 (thirty nines, scale 0).
KVSHARED_API const SHDEC* sh_MAX_DEC(void);

// Text form of a record in the old 16-byte layout: byte 0 bit 0 sign, bytes
// 2-3 signed scale (0 to 28), bytes 4-13 an 80-bit little-endian magnitude.
// `out` holds 32 units.
KVSHARED_API char16_t* ConvertOldDecToString(char16_t* out, const std::uint8_t* old);

}  // extern "C"
