// Tests and operations on values and arrays: IsDate, IsTime, IsNumber,
// IsNull, IsValid, SetNull, SizeOf, LowerBound and UpperBound.
#include "vm/sysfunc/fnsystem.h"

#include <optional>

#include "base/datetime/shtime.h"
#include "base/render/realtext.h"
#include "vm/objmgr/obarray.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otassign.h"

namespace kvvm::sysfunc {

namespace {

// Whether the date parser takes the text in a mode (2 date, 3 time).
std::int32_t parses_as(ob_this* s, int kind) {
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) return null_result(s, OT_BOOLEAN);
  SHTime t{};
  return_bool(s, shdtParse(&t, text, kind) == 0);
  return 1;
}

// The bound of dimension d (from 1) of an array value; nothing when the
// value is no array or has no such dimension. An unbounded array runs from
// 1 to its item count.
std::optional<std::int32_t> bound_of(ob_this* s, const OT_DATA_NODE* r, std::int32_t d, bool upper) {
  if (!ot_is_array(r) || !r->value || !kvvm::ob::is_narray(ot_ptr<void>(r))) return std::nullopt;
  const auto* a = ot_ptr<const OB_NARRAY>(r);
  if (d < 1 || d > a->dims) return std::nullopt;
  if (a->kind == OB_NARRAY_UNBOUNDED)
    return upper ? static_cast<std::int32_t>(ob_narray_count(s, a)) : 1;
  return a->bounds[2 * (d - 1) + (upper ? 1 : 0)];
}

std::int32_t bound(ob_this* s, std::uint32_t argCount, bool upper) {
  bool nullArray = false, nullDim = false;
  const OT_DATA_NODE* r = any_arg(s, &nullArray);
  const std::int32_t d = argCount > 1 ? long_arg(s, &nullDim) : 1;
  if (nullArray || nullDim) return null_result(s, OT_LONG);
  return_long(s, bound_of(s, r, d, upper).value_or(-1));
  return 1;
}

}  // namespace

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

std::int32_t fnIsDate(ob_this* s, std::uint32_t) { return parses_as(s, 2); }
std::int32_t fnIsTime(ob_this* s, std::uint32_t) { return parses_as(s, 3); }

std::int32_t fnIsNumber(ob_this* s, std::uint32_t) {
  bool null = false;
  const char16_t* text = string_arg(s, &null);
  if (null) return null_result(s, OT_BOOLEAN);
  return_bool(s, *text != 0 && shIsValidReal(text) != 0);
  return 1;
}

std::int32_t fnIsNull(ob_this* s, std::uint32_t) {
  bool null = false;
  any_arg(s, &null);
  return_bool(s, null);
  return 1;
}

std::int32_t fnIsValid(ob_this* s, std::uint32_t) {
  bool null = false;
  const OT_DATA_NODE* r = any_arg(s, &null);
  if (null) return null_result(s, OT_BOOLEAN);
  return_bool(s, r->value != 0 && !ot_is_simple(r->type) && !(r->style & OT_STYLE_ENUM));
  return 1;
}

std::int32_t fnSetNull(ob_this* s, std::uint32_t) {
  const Variable v = variable_arg(s);
  OT_DATA_NODE* r = v.record;
  if (!r) return int_result(s, -1);
  if (ot_is_array(r)) {
    // The array stays, emptied by the object manager and marked null.
    ot_assign_lvalue_array(s, r, ot_ptr<void>(r), 1);
  } else if (!ot_is_simple(r->type) && !(r->style & OT_STYLE_ENUM)) {
    ot_assign_lvalue_obinst(s, r, nullptr, 1);
  } else {
    ot_free_val_ptr(s, r);
    r->style = static_cast<std::uint16_t>(r->style | OT_STYLE_NULL);
  }
  return int_result(s, 1);
}

std::int32_t fnSizeOf(ob_this* s, std::uint32_t) {
  bool null = false;
  any_arg(s, &null);
  if (null) return null_result(s, OT_LONG);
  return_long(s, 0);
  return 1;
}

std::int32_t fnLowerBound(ob_this* s, std::uint32_t argCount) { return bound(s, argCount, false); }
std::int32_t fnUpperBound(ob_this* s, std::uint32_t argCount) { return bound(s, argCount, true); }
