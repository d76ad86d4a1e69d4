#pragma once
// Display formats: masks for dates and times, numbers and strings, compiled
// once into arrays of 16-bit units that the caller keeps and hands to the
// formatters for every value.
//
// A compiled mask is zero-terminated. Units below 32 are codes, every other
// unit is a literal character. It holds one or more sections, each opened by
// a section marker and closed by an end code; a formatter picks the section
// for the value and renders only that one.
//
// The compilers take buffer sizes in units, the terminator included, and
// return one of the SHFORMAT_ codes. The formatters take the number of
// characters they may write (the buffer holds one more for the terminator),
// cut the text at that size, and return the colour the section names (0 when
// it names none). The "Web" variants read the locale settings from a culture
// text (see base/locale/culture.h) or a table of names in place of the
// process-wide settings.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/export.h"

// Results of the compilers; shformatErrorString gives their texts.
enum : int {
  SHFORMAT_OK = 0,
  SHFORMAT_TOO_LARGE = 1,
  SHFORMAT_BAD_COLOR = 2,
  SHFORMAT_TOO_MANY_SECTIONS = 3,
  SHFORMAT_BAD_CHARACTER = 4,
  SHFORMAT_UNKNOWN_KEY = 5,
  SHFORMAT_TOO_MANY_PERIODS = 6,
  SHFORMAT_UNEXPECTED_END = 7,
  SHFORMAT_BAD_MONTH = 9,
  SHFORMAT_BAD_DAY = 10,
  SHFORMAT_BAD_YEAR = 11,
  SHFORMAT_BAD_HOUR = 12,
  SHFORMAT_BAD_SECONDS = 13,
  SHFORMAT_BAD_MINUTES = 14,
  SHFORMAT_BAD_AMPM = 15,
  SHFORMAT_BAD_FRACTION = 16,
};

// Units of compiled masks.
enum : char16_t {
  // Section markers. Date-time and string masks use the last three, numeric
  // masks all five (positive, negative, zero, null request, second request).
  SHFMT_SECTION_POSITIVE = 27,
  SHFMT_SECTION_NEGATIVE = 28,
  SHFMT_SECTION_FIRST = 29,  // zero section of numeric masks
  SHFMT_SECTION_SECOND = 30,
  SHFMT_SECTION_THIRD = 31,

  // Date-time codes.
  SHFMT_DT_MONTH = 1,         // m
  SHFMT_DT_MONTH2 = 2,        // mm
  SHFMT_DT_MONTH_ABBREV = 3,  // mmm
  SHFMT_DT_MONTH_NAME = 4,    // mmmm
  SHFMT_DT_DAY = 5,           // d
  SHFMT_DT_DAY2 = 6,          // dd
  SHFMT_DT_DAY_ABBREV = 7,    // ddd
  SHFMT_DT_DAY_NAME = 8,      // dddd
  SHFMT_DT_YEAR2 = 9,         // yy
  SHFMT_DT_YEAR4 = 10,        // yyyy
  SHFMT_DT_HOUR24 = 11,       // h
  SHFMT_DT_HOUR24_2 = 12,     // hh
  SHFMT_DT_HOUR12 = 13,       // h with AM/PM
  SHFMT_DT_HOUR12_2 = 14,     // hh with AM/PM
  SHFMT_DT_MINUTE = 15,       // m
  SHFMT_DT_MINUTE2 = 16,      // mm
  SHFMT_DT_SECOND = 17,       // s
  SHFMT_DT_SECOND2 = 18,      // ss
  SHFMT_DT_AMPM = 19,         // AM/PM
  SHFMT_DT_AMPM_LOWER = 20,   // am/pm
  SHFMT_DT_AP = 21,           // A/P
  SHFMT_DT_AP_LOWER = 22,     // a/p
  SHFMT_DT_COLOR = 23,        // 23 digits 24
  SHFMT_DT_COLOR_END = 24,
  SHFMT_DT_CURRENT = 25,      // [CURRENT]
  SHFMT_DT_FRACTION = 26,     // 26 n: the first n digits of the microseconds
  SHFMT_DT_END = 28,

  // Numeric codes. A section is: marker, kind, count, items, end.
  SHFMT_NUM_KIND_PLAIN = 17,
  SHFMT_NUM_KIND_PERCENT = 15,
  SHFMT_NUM_KIND_SCIENTIFIC = 16,
  SHFMT_NUM_KIND_TEXT = 14,
  SHFMT_NUM_INT_GROUPED = 5,   // 5 [positions] z h
  SHFMT_NUM_INT = 6,           // 6 z h
  SHFMT_NUM_FRACTION = 7,      // 7 z h
  SHFMT_NUM_POINT = 9,
  SHFMT_NUM_COLOR = 10,        // 10 digits 11
  SHFMT_NUM_COLOR_END = 11,
  SHFMT_NUM_ENGLISH = 12,
  SHFMT_NUM_GENERAL = 13,
  SHFMT_NUM_EXP_SIGN = 2,      // E+
  SHFMT_NUM_EXP_MINUS = 3,     // E-
  SHFMT_NUM_SCI_INT_GROUPED = 19,
  SHFMT_NUM_SCI_INT = 20,
  SHFMT_NUM_SCI_FRACTION = 21,
  SHFMT_NUM_EXPONENT = 22,     // 22 z h
  SHFMT_NUM_TEXT_RUN = 23,     // 23 a b: a + b - 2 digit placeholders
  SHFMT_NUM_END = 18,

  // String codes.
  SHFMT_STR_CHAR = 1,      // @
  SHFMT_STR_GENERAL = 2,   // [GENERAL]
  SHFMT_STR_COLOR = 3,     // 3 digits 4
  SHFMT_STR_COLOR_END = 4,
  SHFMT_STR_END = 5,
};

// Requests of the formatters: the normal section, the section that callers
// use for a null value, and the one after it. The numeric formatters also
// take SHFMT_REQUEST_COMMAS_POS added to the request for masks compiled by
// shformatCmplNumericMaskWebCommasPos.
enum : int {
  SHFMT_REQUEST_VALUE = 0,
  SHFMT_REQUEST_NULL = 1,
  SHFMT_REQUEST_SECOND = 2,
  SHFMT_REQUEST_COMMAS_POS = 4,
};

// Room of shformatErrorString's buffer: 255 characters and the terminator.
enum { SHFORMAT_ERROR_TEXT_SIZE = 256 };
// Room of each buffer of shdtString: 11 characters and the terminator.
enum { SHDT_STRING_SIZE = 12 };
// Room of shdtParseToString's buffer: 50 characters and the terminator.
enum { SHDT_PARSE_TO_STRING_SIZE = 51 };

extern "C" {

// Names for shformatDateTimeWeb. Any pointer, or any entry of an array, may
// be null: the built-in names stand in for it. Days start with Sunday.
struct SHFormatNames {
  const char16_t* const* monthAbbreviations;  // 12
  const char16_t* const* monthNames;          // 12
  const char16_t* const* dayAbbreviations;    // 7
  const char16_t* const* dayNames;            // 7
};

// Compilers.
KVSHARED_API int shformatCmplDateTimeMask(char16_t* out, const char16_t* mask, int size);
KVSHARED_API int shformatCmplDateTimeMaskWeb(char16_t* out, const char16_t* mask, int size,
                                             const char16_t* culture);
KVSHARED_API int shformatCmplNumericMask(char16_t* out, const char16_t* mask, int size);
KVSHARED_API int shformatCmplNumericMaskWeb(char16_t* out, const char16_t* mask, int size, const char16_t* culture);
// Also records where the separators of an irregular grouping stand (as in
// #,##,##0); format with SHFMT_REQUEST_COMMAS_POS added to the request.
KVSHARED_API int shformatCmplNumericMaskWebCommasPos(char16_t* out, const char16_t* mask, int size,
                                                     const char16_t* culture);
KVSHARED_API int shformatCmplStringMask(char16_t* out, const char16_t* mask, int size);

// The text of a compiler result into out (SHFORMAT_ERROR_TEXT_SIZE units);
// returns its length.
KVSHARED_API int shformatErrorString(char16_t* out, int code);

// Formatters. A null value counts as a value without date and time, as 0
// for shformatReal, as 0 with scale 2 for shformatDecimal.
KVSHARED_API int shformatDateTime(char16_t* out, int size, const char16_t* mask, const SHTime* value, int request);
KVSHARED_API int shformatDateTimeWeb(char16_t* out, int size, const char16_t* mask, const SHTime* value, int request,
                                     const SHFormatNames* names);
KVSHARED_API int shformatDouble(char16_t* out, int size, const char16_t* mask, double value, int request);
KVSHARED_API int shformatDoubleWeb(char16_t* out, int size, const char16_t* mask, double value, int request,
                                   const char16_t* culture);
KVSHARED_API int shformatReal(char16_t* out, int size, const char16_t* mask, const float* value, int request);
KVSHARED_API int shformatRealWeb(char16_t* out, int size, const char16_t* mask, const float* value, int request,
                                 const char16_t* culture);
KVSHARED_API int shformatLonglong(char16_t* out, int size, const char16_t* mask, std::int64_t value, int request);
KVSHARED_API int shformatLonglongWeb(char16_t* out, int size, const char16_t* mask, std::int64_t value, int request,
                                     const char16_t* culture);
KVSHARED_API int shformatDecimal(char16_t* out, int size, const char16_t* mask, const SHDEC* value, int request);
KVSHARED_API int shformatDecimalWeb(char16_t* out, int size, const char16_t* mask, const SHDEC* value, int request,
                                    const char16_t* culture);
KVSHARED_API int shformatString(char16_t* out, int size, const char16_t* mask, const char16_t* value, int request);

// A date-time in the fixed numeric form that the "iDate" setting picks:
// kind 3 hh:mm:ss, kind 1 the date and hh:mm:ss, any other kind the date.
// out holds SHDT_PARSE_TO_STRING_SIZE units; a null value gives an empty
// text. Returns out.
KVSHARED_API char16_t* shdtParseToString(const SHTime* value, char16_t* out, int kind);
// The current local date in the locale's short-date form and the current
// time as hh:mm:ss; either buffer may be null, each holds SHDT_STRING_SIZE
// units. Returns 0.
KVSHARED_API int shdtString(char16_t* date, char16_t* time);

}  // extern "C"
