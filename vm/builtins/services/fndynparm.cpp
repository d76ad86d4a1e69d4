// The dynamic description area.
#include "vm/builtins/services/fndynparm.h"

#include <cstring>

#include "base/datetime/shtime.h"
#include "base/decimal/shdec.h"
#include "vm/objmgr/objapi.h"
#include "vm/objmgr/obarray.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otargs.h"
#include "vm/values/otassign.h"
#include "vm/values/otstate.h"

namespace {

using namespace kvvm::sysfunc;

// Parameter types and the script types they stand for.
enum : std::int32_t {
  // The numbers double as field offsets: the array for a type is the type field plus its number.
  // Strings, for instance, are at FN_DDA_OUTPARMTYPE + 6. Renumbering a type would read or write
  // another type's array.
  kUnknown = 0, kInteger = 1, kLong = 2, kReal = 3, kDouble = 4, kDecimal = 5, kString = 6, kBoolean = 7,
  kUInt = 8, kULong = 9, kDate = 10, kTime = 11, kDateTime = 12, kLonglong = 13, kByte = 14,
};

std::int32_t parm_type_of(std::uint16_t scriptType) {
  switch (scriptType) {
    case OT_INTEGER: return kInteger;
    case OT_LONG: return kLong;
    case OT_REAL: return kReal;
    case OT_DOUBLE: return kDouble;
    case OT_DECIMAL: return kDecimal;
    case OT_STRING: return kString;
    case OT_BOOLEAN: return kBoolean;
    case OT_UINT: return kUInt;
    case OT_ULONG: return kULong;
    case OT_DATE: return kDate;
    case OT_TIME: return kTime;
    case OT_DATETIME: return kDateTime;
    case OT_LONGLONG: return kLonglong;
    case OT_BYTE: return kByte;
    // Any other script type has no array to hold it; callers must check for this 0 before using it
    // as an offset.
    default: return kUnknown;
  }
}

OB_OBJECT* area(ob_this* s) { return static_cast<OB_OBJECT*>(s->currentInstance); }

// Gives null when there is no current instance, no such field, or a field that isn't an array, so
// the helpers below need only one check.
OB_NARRAY* array_field(ob_this* s, std::uint32_t field) {
  OB_OBJECT* o = area(s);
  OT_DATA_NODE* r = o ? ob_get_field_data(s, o, field) : nullptr;
  return r && ot_is_array(r) ? ot_ptr<OB_NARRAY>(r) : nullptr;
}

// The upper bound of an array field (its item count when unbounded).
std::int32_t upper_bound(ob_this* s, std::uint32_t field) {
  const OB_NARRAY* a = array_field(s, field);
  // A missing array has bound 0, which puts every index from 1 up out of range.
  if (!a) return 0;
  if (a->kind == OB_NARRAY_UNBOUNDED) return static_cast<std::int32_t>(ob_narray_count(s, a));
  return a->dims >= 1 ? a->bounds[1] : 0;
}

// Item `index` (1-based for unbounded arrays, by the lower bound for
// bounded ones) of an array field; null when there is none.
OT_DATA_NODE* item(ob_this* s, std::uint32_t field, std::int32_t index, bool grow) {
  OB_NARRAY* a = array_field(s, field);
  if (!a) return nullptr;
  // Turns the script's index into a position from zero: index 3 of an unbounded array gives 2, and
  // so does index 7 of one with bounds 5 to 9. The 64-bit arithmetic keeps extreme indexes from
  // overflowing.
  const std::int64_t linear = a->kind == OB_NARRAY_UNBOUNDED ? index - 1LL : index - static_cast<std::int64_t>(a->bounds[0]);
  // Catches indexes below the lower bound, which in_range lets through.
  if (linear < 0 || linear > 0xFFFFFFFFLL) return nullptr;
  return static_cast<OT_DATA_NODE*>(ob_narray_item(s, a, static_cast<std::uint32_t>(linear), grow ? 1 : 0));
}

// A missing item reads as unknown, so callers need no null check of their own.
std::int32_t output_type(ob_this* s, std::int32_t index) {
  const OT_DATA_NODE* t = item(s, FN_DDA_OUTPARMTYPE, index, false);
  return t ? static_cast<std::int16_t>(t->value & 0xFFFF) : static_cast<std::int16_t>(kUnknown);
}

// The index argument; false when it is null (the null result of the type
// is then set).
bool index_arg(ob_this* s, std::uint16_t resultType, std::int32_t* index) {
  bool isNull = false;
  *index = int_arg(s, &isNull);
  if (isNull) return_null(s, resultType);
  return !isNull;
}

// Tests the upper end only; an index that is too low gets a null from item instead.
bool in_range(ob_this* s, std::int32_t index, std::uint32_t boundField) { return index <= upper_bound(s, boundField); }

// The bytes an item's value points to (inline or by pointer).
const void* value_of(ob_this* s, const OT_DATA_NODE* r) { return ot_get_valptr(s, r); }

}  // namespace

extern "C" {

std::int32_t fnSetDynamicParm(ob_this* s, std::uint32_t) {
  std::int32_t nullIndex = 0;
  const std::int32_t index = ot_get_intarg(s, &nullIndex);
  // Fetched before the null check on the index, so both arguments are taken in order on each path.
  OT_DATA_NODE* value = ot_get_next_evaled_arg(s);
  if (nullIndex) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // The limit comes from the integer array, the field right after the type field, whatever the
  // type of the value. Nothing has been stored when this returns -1.
  if (!value || ot_is_array(value) || index > upper_bound(s, FN_DDA_INPARMTYPE + 1)) {
    return_int(s, -1);
    return 1;
  }
  const std::int32_t type = parm_type_of(value->type);
  // The type is recorded before it is checked, so a value of an unsupported type leaves 0 in the
  // type array and the call still returns -1.
  if (OT_DATA_NODE* t = item(s, FN_DDA_INPARMTYPE, index, true)) {
    const OT_DATA_NODE typeValue{static_cast<std::uint16_t>(type), 0x0500, OT_INTEGER};
    ot_assign_lvalue_any(s, t, &typeValue, OT_INTEGER);
  }
  if (type == kUnknown) {
    return_int(s, -1);
    return 1;
  }
  // The type selects the array: a decimal, number 5, goes to the fifth field after the type field,
  // at the same index.
  OT_DATA_NODE* slot = item(s, FN_DDA_INPARMTYPE + static_cast<std::uint32_t>(type), index, true);
  if (!slot) {
    return_int(s, -1);
    return 1;
  }
  ot_assign_lvalue_any(s, slot, value, value->type);
  return_int(s, 1);
  return 1;
}

std::int32_t fnGetDynamicNumber(ob_this* s, std::uint32_t) {
  std::int32_t index = 0;
  if (!index_arg(s, OT_DOUBLE, &index)) return 1;
  // Stays 0.0 when the index is out of range or the item is missing; only an item that is itself
  // null gives null.
  double result = 0.0;
  if (in_range(s, index, FN_DDA_OUTPARMTYPE)) {
    const std::int32_t type = output_type(s, index);
    // Types outside the list below, such as string, longlong or unknown, are read from the double
    // array.
    std::int32_t readType = kDouble;
    for (std::int32_t k : {kInteger, kLong, kReal, kDecimal, kBoolean, kUInt, kULong, kByte})
      if (k == type) readType = type;
    const OT_DATA_NODE* r = item(s, FN_DDA_OUTPARMTYPE + static_cast<std::uint32_t>(readType), index, false);
    if (r && ot_is_null(r)) {
      return_null(s, OT_DOUBLE);
      return 1;
    }
    if (r) {
      switch (readType) {
        case kInteger:
        // The cast keeps the sign: 0xFFFF becomes -1 here, while the unsigned case below makes it
        // 65535.
        case kBoolean: result = static_cast<std::int16_t>(r->value & 0xFFFF); break;
        case kLong: result = static_cast<std::int32_t>(r->value); break;
        case kReal: {
          float f;
          // The value holds the float's bit pattern, so it is copied and not converted: 0x3F800000
          // becomes 1.0.
          const std::uint32_t bits = static_cast<std::uint32_t>(r->value);
          std::memcpy(&f, &bits, 4);
          result = f;
          break;
        }
        case kDecimal:
          if (const void* d = value_of(s, r)) shDecToDouble(&result, static_cast<const SHDEC*>(d));
          break;
        case kUInt: result = static_cast<std::uint16_t>(r->value & 0xFFFF); break;
        case kULong: result = static_cast<std::uint32_t>(r->value); break;
        case kByte: result = static_cast<std::uint8_t>(r->value & 0xFF); break;
        default:
          if (const void* d = value_of(s, r)) std::memcpy(&result, d, sizeof result);
          break;
      }
    }
  }
  return_double(s, result);
  return 1;
}

std::int32_t fnGetDynamicDecimal(ob_this* s, std::uint32_t) {
  std::int32_t index = 0;
  if (!index_arg(s, OT_DECIMAL, &index)) return 1;
  // The scale is part of the result, so an out-of-range index or an output of another type returns
  // 0.00, not a plain 0.
  SHDEC result{};  // 0.00
  result.scale = 2;
  if (in_range(s, index, FN_DDA_OUTPARMTYPE)) {
    const std::int32_t type = output_type(s, index);
    // Unlike the number getter, this has no fallback array; other numeric types aren't converted.
    if (type == kDecimal || type == kLonglong) {
      const OT_DATA_NODE* r = item(s, FN_DDA_OUTPARMTYPE + static_cast<std::uint32_t>(type), index, false);
      if (r && ot_is_null(r)) {
        return_null(s, OT_DECIMAL);
        return 1;
      }
      if (const void* v = r ? value_of(s, r) : nullptr) {
        if (type == kDecimal) {
          std::memcpy(&result, v, sizeof result);
        } else {
          std::int64_t n = 0;
          std::memcpy(&n, v, sizeof n);
          // A longlong is first copied out as eight bytes and then replaces the whole default,
          // scale included.
          shLonglongToDec(&result, &n);
        }
      }
    }
  }
  return_dec(s, &result);
  return 1;
}

std::int32_t fnGetDynamicString(ob_this* s, std::uint32_t) {
  std::int32_t index = 0;
  if (!index_arg(s, OT_STRING, &index)) return 1;
  constexpr std::uint32_t kStrings = FN_DDA_OUTPARMTYPE + static_cast<std::uint32_t>(kString);
  // The bound is that of the string array itself, and the recorded output type is never consulted.
  if (!in_range(s, index, kStrings)) {
    return_text(s, u"");
    return 1;
  }
  const OT_DATA_NODE* r = item(s, kStrings, index, false);
  // Past the upper bound the result was an empty string, but a missing or null item gives null.
  // Index 0 of an unbounded array passes the bound check and ends here.
  if (!r || ot_is_null(r)) {
    return_null(s, OT_STRING);
    return 1;
  }
  const auto* text = ot_ptr<const char16_t>(r);
  return_text(s, text ? view(text) : std::u16string_view());
  return 1;
}

// Shared by the three getters below. The result type alone picks the array, without a look at the
// recorded output type, and also decides the type of a null result.
std::int32_t fnGetDynamicDateTimeValue(ob_this* s, std::uint32_t, std::uint16_t resultType) {
  std::int32_t index = 0;
  if (!index_arg(s, resultType, &index)) return 1;
  SHTime result{};
  // The default for an out-of-range index or a missing item is midnight on 1 January 1900.
  shdtBuildTime(&result, 1900, 1, 1, 0, 0, 0, 0);
  if (in_range(s, index, FN_DDA_OUTPARMTYPE)) {
    const std::int32_t type = resultType == OT_DATE ? kDate : resultType == OT_TIME ? kTime : kDateTime;
    const OT_DATA_NODE* r = item(s, FN_DDA_OUTPARMTYPE + static_cast<std::uint32_t>(type), index, false);
    if (r && ot_is_null(r)) {
      return_null(s, resultType);
      return 1;
    }
    if (const void* v = r ? value_of(s, r) : nullptr) {
      // Works on a copy, so the adjustments that follow don't touch the stored item. A datetime is
      // returned unchanged.
      std::memcpy(&result, v, sizeof result);
      if (resultType == OT_DATE) result.hour = 255;
      if (resultType == OT_TIME) result.year = static_cast<std::int16_t>(0x8001);
    }
  }
  return_time(s, resultType, result);
  return 1;
}

std::int32_t fnGetDynamicDate(ob_this* s, std::uint32_t n) { return fnGetDynamicDateTimeValue(s, n, OT_DATE); }
std::int32_t fnGetDynamicTime(ob_this* s, std::uint32_t n) { return fnGetDynamicDateTimeValue(s, n, OT_TIME); }
std::int32_t fnGetDynamicDateTime(ob_this* s, std::uint32_t n) { return fnGetDynamicDateTimeValue(s, n, OT_DATETIME); }

}  // extern "C"
