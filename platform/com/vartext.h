#pragma once
// Dates and decimals of the variant conversions: their calendar fields,
// their texts by locale and their exact arithmetic (internal to platform/com).
#include <cstdint>
#include <string>

#include "platform/com/variant.h"

namespace kvp::com::detail {

// Locales that write ',' as the decimal point.
bool comma_locale(std::uint32_t lcid);

// ---- Dates ----------------------------------------------------------------------------------

struct DateParts {
  std::int32_t year, month, day;
  std::int32_t hour, minute, second;
};

constexpr double kMinDate = -657434.0;  // 0100-01-01 (its time of day counts forward)
constexpr double kMaxDate = 2958465.0;  // 9999-12-31
bool date_in_range(double d);

// The calendar fields of a date, to the nearest second (false out of range).
bool date_to_parts(DATE d, DateParts* out);
// The date of calendar fields (false for fields that form no date).
bool parts_to_date(const DateParts& p, DATE* out);

// The locale's text of a date.
std::u16string date_text(DATE d, std::uint32_t lcid);
// Reads a date in the locale's order, or in ISO order; false for other text.
bool parse_date(const std::u16string& text, std::uint32_t lcid, DATE* out);

// ---- Decimals -------------------------------------------------------------------------------

// The magnitude of a decimal as one integer.
unsigned __int128 decimal_mantissa(const Decimal& d);
Decimal make_decimal(bool negative, unsigned __int128 mantissa, std::uint8_t scale);

// Text read under the locale's point (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW).
HRESULT parse_decimal(const std::u16string& text, std::uint32_t lcid, Decimal* out);
std::u16string decimal_text(const Decimal& d, std::uint32_t lcid);
double decimal_to_double(const Decimal& d);
// Rounded half to even to a whole number (false when it exceeds 64 bits).
bool decimal_to_int(const Decimal& d, std::int64_t* out);
// Exact for whole numbers; a double keeps its 15 significant digits.
Decimal decimal_from_int(std::int64_t value);
HRESULT decimal_from_double(double value, Decimal* out);

}  // namespace kvp::com::detail
