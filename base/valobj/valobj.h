#pragma once
// Value objects for blobs, decimals, dates and times. They follow the rules of
// the string and collection objects (base/values/values.h): one heap block,
// one atomic count for every interface, HRESULT results, E_INVALIDARG for
// null out pointers and null required arguments.
//
// The blob (ISH_Blob, declared in values.h) is an immutable run of bytes; the
// decimal wraps one SHDEC; the date-time object wraps one SHTime and shows it
// through ISH_DateTime, ISH_Date and ISH_Time. Each also answers ISH_ToString.
#include <cstdint>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "base/export.h"
#include "base/values/values.h"

// Failure codes of decimal operations whose arithmetic fails (each operation
// gives one of the two, see ISH_Decimal); no object is made.
inline constexpr kvp::HRESULT SHVAL_E_DECIMAL = static_cast<kvp::HRESULT>(0x80042C40u);
inline constexpr kvp::HRESULT SHVAL_E_DECIMAL2 = static_cast<kvp::HRESULT>(0x80042C41u);

// Units of Difference and AddInterval.
enum : std::int32_t {
  SHDT_UNIT_YEAR = 0,
  SHDT_UNIT_MONTH = 1,
  SHDT_UNIT_DAY = 2,
  SHDT_UNIT_HOUR = 3,
  SHDT_UNIT_MINUTE = 4,
  SHDT_UNIT_SECOND = 5,
  SHDT_UNIT_MICROSECOND = 6,
};

// An immutable fixed-point number. Operations that make a value hand a new
// object out through their out argument.
class ISH_Decimal : public kvp::IUnknown {
 public:
  // -1, 0 or 1.
  virtual kvp::HRESULT Compare(ISH_Decimal* other, std::int32_t* out) = 0;
  // SHVAL_E_DECIMAL for a value that has no double.
  virtual kvp::HRESULT ToDouble(double* out) = 0;
  virtual kvp::HRESULT Negate(ISH_Decimal** out) = 0;                               // SHVAL_E_DECIMAL2
  // To min(digits, 30) fraction digits, half away from zero / towards zero.
  virtual kvp::HRESULT Round(ISH_Decimal** out, std::uint32_t digits) = 0;          // SHVAL_E_DECIMAL
  virtual kvp::HRESULT Truncate(ISH_Decimal** out, std::uint32_t digits) = 0;       // SHVAL_E_DECIMAL
  virtual kvp::HRESULT Abs(ISH_Decimal** out) = 0;                                  // SHVAL_E_DECIMAL
  virtual kvp::HRESULT GetFractionDigits(std::int32_t* out) = 0;
  virtual kvp::HRESULT Add(ISH_Decimal* other, ISH_Decimal** out) = 0;              // SHVAL_E_DECIMAL2
  virtual kvp::HRESULT Subtract(ISH_Decimal* other, ISH_Decimal** out) = 0;         // SHVAL_E_DECIMAL2
  virtual kvp::HRESULT Multiply(ISH_Decimal* other, ISH_Decimal** out) = 0;         // SHVAL_E_DECIMAL
  virtual kvp::HRESULT Divide(ISH_Decimal* other, ISH_Decimal** out) = 0;           // SHVAL_E_DECIMAL
  virtual kvp::HRESULT Modulo(ISH_Decimal* other, ISH_Decimal** out) = 0;           // SHVAL_E_DECIMAL2
  // This raised to the power of the other.
  virtual kvp::HRESULT Power(ISH_Decimal* other, ISH_Decimal** out) = 0;            // SHVAL_E_DECIMAL2

 protected:
  ~ISH_Decimal() = default;
};

class ISH_Date;
class ISH_Time;

// The date-and-time view of a date-time object.
class ISH_DateTime : public kvp::IUnknown {
 public:
  // By date, then time of day, then microseconds: -1, 0 or 1.
  virtual kvp::HRESULT Compare(ISH_DateTime* other, std::int32_t* out) = 0;
  // Other views of the same object, each with a reference added.
  virtual kvp::HRESULT GetDate(ISH_Date** out) = 0;
  virtual kvp::HRESULT GetTime(ISH_Time** out) = 0;
  // This record's field of the unit less the other's, without carries
  // (0 for an unknown unit).
  virtual kvp::HRESULT Difference(ISH_DateTime* other, std::int32_t unit, std::int32_t* out) = 0;
  // A new object moved by amount units (negative amounts move back). Moving
  // by years or months keeps the day within the target month.
  virtual kvp::HRESULT AddInterval(std::int32_t unit, ISH_DateTime** out, std::int32_t amount) = 0;

 protected:
  ~ISH_DateTime() = default;
};

class ISH_Date : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Compare(ISH_Date* other, std::int32_t* out) = 0;
  virtual kvp::HRESULT GetYear(std::int32_t* out) = 0;       // full year
  virtual kvp::HRESULT GetMonth(std::int32_t* out) = 0;      // 1 to 12
  virtual kvp::HRESULT GetDay(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetDayOfWeek(std::int32_t* out) = 0;  // 1 (Sunday) to 7
  virtual kvp::HRESULT Difference(ISH_Date* other, std::int32_t unit, std::int32_t* out) = 0;
  virtual kvp::HRESULT AddInterval(std::int32_t unit, ISH_Date** out, std::int32_t amount) = 0;

 protected:
  ~ISH_Date() = default;
};

class ISH_Time : public kvp::IUnknown {
 public:
  virtual kvp::HRESULT Compare(ISH_Time* other, std::int32_t* out) = 0;
  virtual kvp::HRESULT GetHour(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetMinute(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetSecond(std::int32_t* out) = 0;
  virtual kvp::HRESULT GetMicrosecond(std::int32_t* out) = 0;
  virtual kvp::HRESULT Difference(ISH_Time* other, std::int32_t unit, std::int32_t* out) = 0;
  virtual kvp::HRESULT AddInterval(std::int32_t unit, ISH_Time** out, std::int32_t amount) = 0;

 protected:
  ~ISH_Time() = default;
};

extern "C" {

// Blobs (CreateBlobFromBytes is declared in values.h). A data block that
// cannot be had leaves out untouched; an object that cannot be had stores
// null; both are E_OUTOFMEMORY.
KVSHARED_API kvp::HRESULT CreateBlob(ISH_Blob** out);
// The content is not initialised; fill it through GetData.
KVSHARED_API kvp::HRESULT CreateBlobWithSize(std::uint32_t size, ISH_Blob** out);
// The text's code units without the terminator.
KVSHARED_API kvp::HRESULT CreateBlobFromLPTSTR(const char16_t* text, ISH_Blob** out);

// Decimals. CreateDecimal is zero with two fraction digits.
KVSHARED_API kvp::HRESULT CreateDecimal(ISH_Decimal** out);
KVSHARED_API kvp::HRESULT CreateDecimalFromPSH_DEC(const SHDEC* value, ISH_Decimal** out);
KVSHARED_API kvp::HRESULT CreateDecimalFromLong(std::int32_t value, ISH_Decimal** out);
KVSHARED_API kvp::HRESULT CreateDecimalFromDouble(double value, ISH_Decimal** out);
// E_INVALIDARG (null in out) for a text that is not a number.
KVSHARED_API kvp::HRESULT CreateDecimalFromLPTSTR(const char16_t* text, ISH_Decimal** out);
KVSHARED_API kvp::HRESULT CopyDecimalToPSH_DEC(ISH_Decimal* decimal, SHDEC* out);

// Dates and times. The text factories read a date-time, a date or a time
// with shdtParse and then, when that fails, with the strict form of
// shdtParseStringEx; a text that parses neither way is E_INVALIDARG (null in
// out). The copies copy nothing for a null interface.
KVSHARED_API kvp::HRESULT CreateDateTimeFromLPTSTR(const char16_t* text, ISH_DateTime** out);
KVSHARED_API kvp::HRESULT CreateDateTimeFromString(ISH_String* text, ISH_DateTime** out);
KVSHARED_API kvp::HRESULT CreateDateTimeFromPSH_TIME(const SHTime* value, ISH_DateTime** out);
KVSHARED_API kvp::HRESULT CreateDateFromLPTSTR(const char16_t* text, ISH_Date** out);
KVSHARED_API kvp::HRESULT CreateDateFromString(ISH_String* text, ISH_Date** out);
KVSHARED_API kvp::HRESULT CreateDateFromPSH_TIME(const SHTime* value, ISH_Date** out);
KVSHARED_API kvp::HRESULT CreateTimeFromLPTSTR(const char16_t* text, ISH_Time** out);
KVSHARED_API kvp::HRESULT CreateTimeFromString(ISH_String* text, ISH_Time** out);
KVSHARED_API kvp::HRESULT CreateTimeFromPSH_TIME(const SHTime* value, ISH_Time** out);
KVSHARED_API kvp::HRESULT CopyDateTimeToPSH_TIME(ISH_DateTime* value, SHTime* out);
KVSHARED_API kvp::HRESULT CopyDateToPSH_TIME(ISH_Date* value, SHTime* out);
KVSHARED_API kvp::HRESULT CopyTimeToPSH_TIME(ISH_Time* value, SHTime* out);

}  // extern "C"
