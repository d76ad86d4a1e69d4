#pragma once
// Automation values: VARIANT in its 64-bit layout (the type at offset 0, the
// value at offset 8, 24 bytes), the safe arrays that variants hold, and the
// conversions between the simple kinds.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/com/classobj.h"
#include "platform/com/com.h"
#include "platform/export.h"
#include "platform/ole/ole.h"

namespace kvp {

using VARTYPE = std::uint16_t;
constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_NULL = 1;
constexpr VARTYPE VT_I2 = 2;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_R4 = 4;
constexpr VARTYPE VT_R8 = 5;
constexpr VARTYPE VT_CY = 6;
constexpr VARTYPE VT_DATE = 7;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_DISPATCH = 9;
constexpr VARTYPE VT_ERROR = 10;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_VARIANT = 12;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_DECIMAL = 14;
constexpr VARTYPE VT_I1 = 16;
constexpr VARTYPE VT_UI1 = 17;
constexpr VARTYPE VT_UI2 = 18;
constexpr VARTYPE VT_UI4 = 19;
constexpr VARTYPE VT_I8 = 20;
constexpr VARTYPE VT_UI8 = 21;
constexpr VARTYPE VT_INT = 22;
constexpr VARTYPE VT_UINT = 23;
constexpr VARTYPE VT_VOID = 24;
constexpr VARTYPE VT_HRESULT = 25;
constexpr VARTYPE VT_PTR = 26;
constexpr VARTYPE VT_SAFEARRAY = 27;
constexpr VARTYPE VT_CARRAY = 28;
constexpr VARTYPE VT_USERDEFINED = 29;
constexpr VARTYPE VT_LPSTR = 30;
constexpr VARTYPE VT_LPWSTR = 31;
constexpr VARTYPE VT_RECORD = 36;
constexpr VARTYPE VT_ARRAY = 0x2000;
constexpr VARTYPE VT_BYREF = 0x4000;

constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000Du);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);

// Flags of the conversions: an object is not read through its value property.
constexpr std::uint16_t VARIANT_NOVALUEPROP = 0x1;

// Days since 1899-12-30; the fraction is the time of day, counted forward
// from midnight also for days before 1899-12-30 (-1.25 is 1899-12-29 06:00).
using DATE = double;

struct SafeArray;
class IDispatch;

// A 96-bit unsigned integer with a power-of-ten scale (0-28) and a sign
// (0x80 negative). In a variant it overlays the first 16 bytes, its first
// word being the variant's type.
struct Decimal {
  std::uint16_t wReserved;
  std::uint8_t scale;
  std::uint8_t sign;
  std::uint32_t Hi32;
  std::uint64_t Lo64;
};
static_assert(sizeof(Decimal) == 16);
constexpr std::uint8_t DECIMAL_NEG = 0x80;

// VARIANT: 24 bytes, the type word at offset 0, the value at offset 8.
struct Variant {
  VARTYPE vt;
  std::uint16_t wReserved1, wReserved2, wReserved3;
  union {
    std::int64_t llVal;
    std::int32_t lVal;
    std::int16_t iVal;
    std::uint8_t bVal;
    float fltVal;
    double dblVal;  // also VT_DATE
    VARIANT_BOOL boolVal;
    HRESULT scode;
    std::int64_t cyVal;  // currency: value × 10 000
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SafeArray* parray;
    void* byref;
    std::int16_t* piVal;
    std::int32_t* plVal;
    double* pdblVal;
    BSTR* pbstrVal;
    VARIANT_BOOL* pboolVal;
    struct Variant* pvarVal;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
static_assert(sizeof(Variant) == 24 && offsetof(Variant, llVal) == 8);

// The decimal a VT_DECIMAL variant holds, and a variant made to hold one.
inline Decimal variant_decimal(const Variant& v) {
  Decimal d;
  std::memcpy(&d, &v, sizeof d);
  return d;
}
inline void set_variant_decimal(Variant* v, const Decimal& d) {
  std::memcpy(v, &d, sizeof d);
  v->vt = VT_DECIMAL;
}

// A bound of one dimension.
struct SafeArrayBound {
  std::uint32_t cElements;
  std::int32_t lLbound;
};

// A safe array: its dimensions, element size, lock count and data. Bounds
// are kept in dimension order; elements lie with the first index varying
// fastest (the platform's rule: index (i1, ..., in) is at
// sum (ik - lbound_k) × product of the counts of the dimensions before k).
struct SafeArray {
  std::uint16_t cDims;
  std::uint16_t fFeatures;
  std::uint32_t cbElements;
  std::uint32_t cLocks;
  void* pvData;
  VARTYPE vt;
  SafeArrayBound rgsabound[1];  // cDims of them
};

namespace com {

KVP_API void variant_init(Variant* v);
// Frees what the value owns (strings, references, arrays) and empties it.
KVP_API HRESULT variant_clear(Variant* v);
// A deep copy (strings and arrays copied, references added) into a cleared dest.
KVP_API HRESULT variant_copy(Variant* dest, const Variant* source);
// As variant_copy, following a VT_BYREF source to its value.
KVP_API HRESULT variant_copy_ind(Variant* dest, const Variant* source);
// Converts to vt under a locale (1033 reads "12.5", 1031 reads "12,5"):
// DISP_E_OVERFLOW outside the target's range, DISP_E_TYPEMISMATCH for text
// that is no number or date; booleans are -1 and 0. Dates are written and
// read in the locale's form: 1033 "1/1/1900 12:00:00 PM" (a date without a
// time of day, or a time alone when the day is 1899-12-30), 1031
// "01.01.1900 12:00:00", the other day-first locales "01/01/1900 12:00:00";
// ISO "1900-01-01 12:00:00" is read under every locale. An object converts
// through its value property (DISPID_VALUE) unless VARIANT_NOVALUEPROP.
// A date outside the years 100 to 9999 (or no number) has no text, and text
// whose number is not finite ("1e999") fits no kind: both DISP_E_OVERFLOW.
KVP_API HRESULT variant_change_type_ex(Variant* dest, const Variant* source, std::uint32_t lcid, std::uint16_t flags,
                                       VARTYPE vt);
KVP_API HRESULT variant_change_type(Variant* dest, const Variant* source, std::uint16_t flags, VARTYPE vt);
// A number as a date: DISP_E_OVERFLOW outside the years 100 to 9999.
KVP_API HRESULT var_date_from_r8(double value, DATE* out);

// Null when the element count or the data's size passes 4 GiB (checked as
// the dimensions are multiplied, before anything is allocated).
KVP_API SafeArray* safe_array_create(VARTYPE vt, std::uint32_t dims, const SafeArrayBound* bounds);
KVP_API SafeArray* safe_array_create_vector(VARTYPE vt, std::int32_t lbound, std::uint32_t count);
KVP_API HRESULT safe_array_destroy(SafeArray* array);
// Copies the element out (strings and variants deep, references added).
KVP_API HRESULT safe_array_get_element(SafeArray* array, const std::int32_t* indices, void* out);
KVP_API HRESULT safe_array_put_element(SafeArray* array, const std::int32_t* indices, const void* value);
// The element's byte offset in the data (DISP_E_BADINDEX outside the bounds,
// and for an array whose bounds count elements but that holds no data).
KVP_API HRESULT safe_array_offset(const SafeArray* array, const std::int32_t* indices, std::size_t* out);
KVP_API HRESULT safe_array_get_lbound(const SafeArray* array, std::uint32_t dim, std::int32_t* out);  // dim from 1
KVP_API HRESULT safe_array_get_ubound(const SafeArray* array, std::uint32_t dim, std::int32_t* out);
KVP_API std::uint32_t safe_array_get_dim(const SafeArray* array);
KVP_API HRESULT safe_array_get_vartype(const SafeArray* array, VARTYPE* out);
KVP_API HRESULT safe_array_access_data(SafeArray* array, void** out);
KVP_API HRESULT safe_array_unaccess_data(SafeArray* array);
KVP_API HRESULT safe_array_copy(const SafeArray* array, SafeArray** out);
// Changes the last dimension's bound (elements past a shrink are freed);
// E_OUTOFMEMORY, the array unchanged, when the new size passes 4 GiB.
KVP_API HRESULT safe_array_redim(SafeArray* array, const SafeArrayBound* last);

}  // namespace com
}  // namespace kvp
