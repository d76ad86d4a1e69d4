// Arithmetic on values of type any.
#include "vm/values/otany.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "base/strings/kvstgstr.h"
#include "platform/text/text.h"
#include "vm/interp/rtevthnd.h"
#include "vm/objmgr/obarray.h"
#include "vm/objmgr/obcollect.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otargs.h"
#include "vm/values/otarray.h"
#include "vm/values/otassign.h"
#include "vm/values/otquery.h"
#include "vm/values/otseams.h"

namespace {

// Message ids of the run-time errors. Raising one gives back a status: on 1 execution carries on,
// so the callers must still leave a usable result, and on another value they pass it up.
constexpr std::int32_t kDivideByZero = 20501;
constexpr std::int32_t kStringTooLong = 20516;
constexpr std::int32_t kCannotConvert = 20519;
constexpr std::int32_t kOverflow = 20525;
constexpr std::int32_t kNegativePower = 20527;
constexpr std::int32_t kArrayInAny = 20529;
constexpr std::int32_t kMismatched = 20540;
constexpr std::int32_t kIllegal = 20541;

enum class Op { Add, Sub, Mul, Div, Pow };

bool numeric(std::uint16_t type) { return ot_type_attr(type) == 1; }
const char16_t* name_of(ob_this* s, std::uint16_t type) {
  // A type without a name gives an empty text, so the message formatting gets a string in every
  // case.
  const char16_t* n = ot_get_class_name(s, s->currentGroup, type);
  return n ? n : u"";
}
// The lowest style bit is the null mark. A null result keeps its type and storage bits, so later
// code still sees which type the null is.
std::uint16_t with_null(std::uint16_t style, bool null) { return static_cast<std::uint16_t>(null ? style | 1 : style); }

SHDEC zero_dec() {
  // The scale is set along with the zero value. This is also what a decimal result holds when it
  // is null or when execution carries on after an error.
  SHDEC z{};
  z.scale = 2;
  return z;
}

// ---- Result records ----
void put_long(OT_DATA_NODE* r, std::uint16_t type, std::uint32_t v, bool null) {
  *r = {v, with_null(0x1D00, null), type};
}
void put_real(OT_DATA_NODE* r, float f, bool null) {
  std::uint32_t bits;
  // The float's bits travel in the value word itself; a conversion by cast would store the
  // truncated number instead.
  std::memcpy(&bits, &f, 4);
  *r = {bits, with_null(0x0900, null), OT_REAL};
}
// Doubles, longlongs and decimals live in a block that the value word points to. Each result gets
// a new block, so writing it never changes a number that an operand still points at.
void put_double(ob_this* s, OT_DATA_NODE* r, double d, bool null) {
  double* b = ob_alloc_double(s);
  if (b) *b = d;
  *r = {ot_word(b), with_null(0x0D00, null), OT_DOUBLE};
}
void put_longlong(ob_this* s, OT_DATA_NODE* r, std::int64_t v, bool null) {
  std::int64_t* b = ob_alloc_longlong(s);
  if (b) *b = v;
  *r = {ot_word(b), with_null(0x0D00, null), OT_LONGLONG};
}
void put_dec(ob_this* s, OT_DATA_NODE* r, const SHDEC& d, bool null) {
  SHDEC* b = ob_alloc_dec(s);
  if (b) *b = d;
  *r = {ot_word(b), with_null(0x0D00, null), OT_DECIMAL};
}

SHDEC dec_of(ob_this* s, const OT_DATA_NODE* r) {
  SHDEC d = zero_dec();
  OT_DATA_NODE v = *r;
  // The null mark is taken off a copy, so that read_dec looks at the data itself and the caller's
  // record stays as it was. Callers have handled null by then.
  v.style = static_cast<std::uint16_t>(v.style & ~OT_STYLE_NULL);
  kvvm::ot::read_dec(s, &v, &d);
  return d;
}

// A real or double result at or beyond the largest finite value, on either
// side, or not a number.
bool overflows(double v, double limit) { return std::isnan(v) || !(std::fabs(v) < limit); }

bool whole(double e) {
  // A cast to 32 bits is undefined outside this range, so larger values are compared with their
  // truncation. Infinities thus count as whole and a NaN does not.
  if (!(e >= -2147483648.0 && e <= 2147483647.0)) return std::trunc(e) == e;
  return e == static_cast<double>(static_cast<std::int32_t>(e));
}

// An integer power: the C library's pow truncated toward zero to 64 bits
// (out of range gives the most negative value).
std::int64_t int_pow(double b, double e) {
  // The fraction is lost before the range check: 2 to the power -1 is 0.5 and gives 0.
  const double x = std::trunc(std::pow(b, e));
  // Written as a negated range so that a NaN fails too. The upper bound itself is excluded, as 2
  // to the 63rd no longer fits; 0 to the power -1 is infinite and ends here as well.
  if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return INT64_MIN;
  return static_cast<std::int64_t>(x);
}

// Adds, subtracts or multiplies with wrap-around. The work is done unsigned because signed
// overflow is undefined: the largest 64-bit value plus 1 becomes the most negative one.
template <typename T>
T wrap(Op op, T a, T b) {
  using U = std::make_unsigned_t<T>;
  switch (op) {
    case Op::Add: return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
    case Op::Sub: return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
    // Whatever is not Add or Sub multiplies, so division and powers must be handled before
    // calling.
    default: return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
  }
}

// Joins two strings; the operands own their texts and give them up.
std::int32_t join_strings(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* l, OT_DATA_NODE* r) {
  // One null operand makes the result null, and then no text is built; both operands are still
  // given up below.
  const bool null = ot_is_null(l) || ot_is_null(r);
  char16_t* made = nullptr;
  std::int32_t status = 1;
  if (!null) {
    const auto* a = static_cast<const char16_t*>(ot_get_valptr(s, l));
    const auto* b = static_cast<const char16_t*>(ot_get_valptr(s, r));
    // A missing text counts as an empty one, and its zero length also keeps it out of the copies
    // below.
    const std::uint64_t na = a ? std::char_traits<char16_t>::length(a) : 0;
    const std::uint64_t nb = b ? std::char_traits<char16_t>::length(b) : 0;
    // The lengths are added in 64 bits, so the sum cannot wrap before it is compared with what a
    // 32-bit count can hold.
    if (na + nb + 1 > 0xFFFFFFFEull) {
      status = rt_error(s, kStringTooLong);
    } else {
      made = kvvm::ot::alloc_string(s, static_cast<std::uint32_t>(na + nb + 1));
      if (made) {
        // Lengths count characters and the copies count bytes, hence the factor 2. Joining "ab"
        // and "c" asks for 4 characters and copies 4 and 2 bytes.
        if (na) std::memcpy(made, a, na * 2);
        if (nb) std::memcpy(made + na, b, nb * 2);
        made[na + nb] = 0;
      }
    }
  }
  // This runs only after the copying, which reads the same texts. Each record is emptied and
  // marked null, so that its holder does not free the text again. It also runs when the result was
  // too long.
  for (OT_DATA_NODE* x : {l, r}) {
    if (ot_is_null(x)) continue;
    if (void* p = ot_get_valptr(s, x); p && ot_storage(x) == OT_STORE_POINTER) kvvm::ot::free_block(s, p);
    x->value = 0;
    x->style |= OT_STYLE_NULL;
  }
  // The result stays unwritten on this path, although the operands are already gone.
  if (status != 1) return status;
  *result = {ot_word(made), with_null(0x0D00, null), OT_STRING};
  return 1;
}

std::int32_t join_blobs(ob_this* s, OT_DATA_NODE* result, OT_DATA_NODE* l, OT_DATA_NODE* r) {
  const bool null = ot_is_null(l) || ot_is_null(r);
  void* made = nullptr;
  if (!null) {
    const void* a = ot_get_valptr(s, l);
    const void* b = ot_get_valptr(s, r);
    const std::uint32_t na = a ? ot_blob_size(a) : 0, nb = b ? ot_blob_size(b) : 0;
    // The sum is taken in 64 bits, as two 32-bit sizes together could wrap to a small number and
    // pass the check.
    if (static_cast<std::uint64_t>(na) + nb <= 0x7FFFFFF0u) made = kvvm::ot::alloc_blob(s, na + nb);
    if (made) {
      if (na) std::memcpy(ot_blob_bytes(made), ot_blob_bytes(a), na);
      if (nb) std::memcpy(ot_blob_bytes(made) + na, ot_blob_bytes(b), nb);
    }
  }
  // As with strings, the blocks go only after they were copied. Here the zeroed value word alone
  // shows that the block is gone; the style keeps its bits.
  for (OT_DATA_NODE* x : {l, r}) {
    if (ot_is_null(x)) continue;
    if (void* p = ot_get_valptr(s, x); p && ot_storage(x) == OT_STORE_POINTER) kvvm::ot::free_block(s, p);
    x->value = 0;
  }
  *result = {null ? 0 : ot_word(made), with_null(0x0D00, null), OT_BLOB};
  return 1;
}

// Checks the operands, finds their common numeric type and computes in it. Arrays are refused, and
// outside the numbers only a sum of two strings or two blobs is known. A null operand gives a null
// of the result's type, not an error.
std::int32_t arithmetic(ob_this* s, Op op, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right) {
  if (ot_is_array(left) || ot_is_array(right)) return rt_error(s, kArrayInAny);
  // Working on copies keeps the operands readable even when result is the same record as one of
  // them.
  const OT_DATA_NODE l = *left, r = *right;
  if (!numeric(l.type) || !numeric(r.type)) {
    // The joins get the caller's records and not the copies, because they free the texts and must
    // clear the records that held them.
    if (op == Op::Add && l.type == OT_STRING && r.type == OT_STRING) return join_strings(s, result, left, right);
    if (op == Op::Add && l.type == OT_BLOB && r.type == OT_BLOB) return join_blobs(s, result, left, right);
    return _rt_formatted_error(s, kMismatched, name_of(s, l.type), name_of(s, r.type));
  }
  const bool null = ot_is_null(&l) || ot_is_null(&r);
  const std::uint16_t type = ot_math_type_convert(l.type, r.type);
  std::int32_t status = 1;
  // Raises an error and tells whether execution carries on. If so, the code below finishes with
  // the zero that the result started from; if not, it returns the status and leaves result alone.
  auto fail = [&](std::int32_t id) {
    status = rt_error(s, id);
    return status == 1;
  };
  switch (type) {
    case OT_LONG:
    case OT_ULONG:
    case OT_LONGLONG: {
      const bool u = type == OT_ULONG;
      // Integer division yields a double and keeps the fraction: 7 / 2 gives 3.5. Longlongs pass
      // through double as well, so beyond 2 to the 53rd not every value is kept exactly.
      if (op == Op::Div) {
        const double a = u ? ot_get_ulong_value(s, &l) : type == OT_LONG ? ot_get_long_value(s, &l) : static_cast<double>(ot_get_longlong_value(s, &l));
        const double b = u ? ot_get_ulong_value(s, &r) : type == OT_LONG ? ot_get_long_value(s, &r) : static_cast<double>(ot_get_longlong_value(s, &r));
        // Null is settled before the divisor is looked at, so null / 0 is null and raises nothing.
        if (null) {
          put_double(s, result, 0.0, true);
          return 1;
        }
        if (b == 0.0 && !fail(kDivideByZero)) return status;
        // Reached with a zero divisor only when execution carries on after the error; the quotient
        // is then 0.0 and not an infinity.
        put_double(s, result, b == 0.0 ? 0.0 : a / b, false);
        return status;
      }
      if (type == OT_LONGLONG) {
        const std::int64_t a = ot_get_longlong_value(s, &l), b = ot_get_longlong_value(s, &r);
        // Only the power needs a guard for null: wrap can run on whatever the operands hold, as
        // the result is marked null anyway.
        const std::int64_t v = op == Op::Pow ? (null ? 0 : int_pow(static_cast<double>(a), static_cast<double>(b)))
                                             : wrap<std::int64_t>(op, a, b);
        put_longlong(s, result, v, null);
        return 1;
      }
      // Longs are handled as unsigned bit patterns, since the low 32 bits of a sum, difference or
      // product are the same for both signs.
      const std::uint32_t a = u ? ot_get_ulong_value(s, &l) : static_cast<std::uint32_t>(ot_get_long_value(s, &l));
      const std::uint32_t b = u ? ot_get_ulong_value(s, &r) : static_cast<std::uint32_t>(ot_get_long_value(s, &r));
      std::uint32_t v;
      if (op == Op::Pow) {
        // A power does depend on the sign, so the pattern is turned back first: a long -2 must
        // enter as -2.0, not as 4294967294.0.
        const double x = u ? static_cast<double>(a) : static_cast<double>(static_cast<std::int32_t>(a));
        const double y = u ? static_cast<double>(b) : static_cast<double>(static_cast<std::int32_t>(b));
        // Of the 64-bit power the low 32 bits stay: 2 to the 33rd gives 0.
        v = null ? 0 : static_cast<std::uint32_t>(static_cast<std::uint64_t>(int_pow(x, y)));
      } else {
        v = wrap<std::uint32_t>(op, a, b);
      }
      put_long(result, type, v, null);
      return 1;
    }
    case OT_REAL:
    case OT_DOUBLE: {
      const bool single = type == OT_REAL;
      const double a = single ? ot_get_float_value(s, &l) : ot_get_double_value(s, &l);
      const double b = single ? ot_get_float_value(s, &r) : ot_get_double_value(s, &r);
      const double limit = single ? static_cast<double>(FLT_MAX) : DBL_MAX;
      double v = 0.0;
      if (!null) {
        switch (op) {
          // Sums and differences of reals are rounded to float right here. Products, quotients and
          // powers stay in double until put_real rounds them.
          case Op::Add: v = single ? static_cast<double>(static_cast<float>(a) + static_cast<float>(b)) : a + b; break;
          case Op::Sub: v = single ? static_cast<double>(static_cast<float>(a) - static_cast<float>(b)) : a - b; break;
          case Op::Mul: v = a * b; break;
          case Op::Div:
            if (b == 0.0) {
              if (!fail(kDivideByZero)) return status;
              break;
            }
            v = a / b;
            break;
          case Op::Pow:
            // A negative base with a fractional exponent has no real result. -2 to the power 3 is
            // whole and goes on to -8; -2 to the power 0.5 is refused.
            if (a < 0 && !whole(b)) {
              if (!fail(kNegativePower)) return status;
              break;
            }
            v = std::pow(a, b);
            break;
        }
        // Sums and differences of two reals skip the overflow check and are stored as they come,
        // infinity included.
        const bool checked = !(single && (op == Op::Add || op == Op::Sub));
        // After an earlier error that execution carried on from, v is still 0.0 and passes here,
        // so one operation does not raise two errors.
        if (status == 1 && checked && overflows(v, limit) && !fail(kOverflow)) return status;
      }
      if (single) put_real(result, static_cast<float>(v), null);
      else put_double(s, result, v, null);
      return status;
    }
    case OT_DECIMAL: {
      SHDEC out = zero_dec();
      if (!null) {
        const SHDEC a = dec_of(s, &l), b = dec_of(s, &r);
        const SHDEC zero = zero_dec();
        switch (op) {
          case Op::Add: shAddDec(&out, &a, &b); break;
          case Op::Sub: shSubDec(&out, &a, &b); break;
          case Op::Mul: shMultDec(&out, &a, &b); break;
          case Op::Div:
            // A result of 0 from the comparison means equal, which is how a zero divisor is found
            // whatever its scale.
            if (shCompareDec(&zero, &b) == 0) {
              if (!fail(kDivideByZero)) return status;
              break;
            }
            shDivDec(&out, &a, &b);
            break;
          case Op::Pow: {
            // The doubles serve only to test the base's sign and the exponent's fraction; the
            // power itself is worked out in decimals.
            double x = 0, y = 0;
            shDecToDouble(&x, &a);
            shDecToDouble(&y, &b);
            if (x < 0 && !whole(y)) {
              if (!fail(kNegativePower)) return status;
              break;
            }
            shExpDec(&out, &a, &b);
            break;
          }
        }
      }
      put_dec(s, result, out, null);
      return status;
    }
    default: return _rt_formatted_error(s, kMismatched, name_of(s, l.type), name_of(s, r.type));
  }
}

enum class Pick { Mod, Min, Max };

// Shares the type selection of arithmetic, but each result keeps the common type, mod of integers
// included. With a non-numeric operand it returns 1 and leaves result unwritten.
std::int32_t pick(ob_this* s, Pick which, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right) {
  if (ot_is_array(left) || ot_is_array(right)) return rt_error(s, kArrayInAny);
  const OT_DATA_NODE l = *left, r = *right;
  if (!numeric(l.type) || !numeric(r.type)) return 1;
  const bool null = ot_is_null(&l) || ot_is_null(&r);
  const std::uint16_t type = ot_math_type_convert(l.type, r.type);
  std::int32_t status = 1;
  switch (type) {
    case OT_LONG:
    case OT_ULONG: {
      const bool u = type == OT_ULONG;
      const std::uint32_t a = u ? ot_get_ulong_value(s, &l) : static_cast<std::uint32_t>(ot_get_long_value(s, &l));
      const std::uint32_t b = u ? ot_get_ulong_value(s, &r) : static_cast<std::uint32_t>(ot_get_long_value(s, &r));
      // The signed views of the same bits decide the order and the remainder for longs; the
      // unsigned ones do so for ulongs.
      const auto sa = static_cast<std::int32_t>(a), sb = static_cast<std::int32_t>(b);
      std::uint32_t v = 0;
      bool isNull = null;
      if (!null && which == Pick::Mod) {
        if (b == 0) {
          status = rt_error(s, kDivideByZero);
          // Unlike a division, mod by zero writes its result even when execution stops: a null of
          // the common type, along with the error's status.
          isNull = true;
        } else if (!u && sb == -1) {
          v = 0;  // the most negative value by -1 would trap
        } else {
          // The remainder takes the sign of the left operand: -7 mod 3 is -1.
          v = u ? a % b : static_cast<std::uint32_t>(sa % sb);
        }
      } else if (!null) {
        // The pattern 0xFFFFFFFF is -1 as a long and so the smaller next to 1, but the largest
        // value as a ulong.
        const bool less = u ? a < b : sa < sb;
        const bool greater = u ? a > b : sa > sb;
        v = which == Pick::Min ? (less ? a : b) : (greater ? a : b);
      }
      put_long(result, type, v, isNull);
      return status;
    }
    case OT_LONGLONG: {
      const std::int64_t a = ot_get_longlong_value(s, &l), b = ot_get_longlong_value(s, &r);
      std::int64_t v = 0;
      bool isNull = null;
      if (!null && which == Pick::Mod) {
        if (b == 0) {
          status = rt_error(s, kDivideByZero);
          isNull = true;
        } else {
          // Every remainder by -1 is 0, and computing it for the most negative value would
          // overflow.
          v = b == -1 ? 0 : a % b;
        }
      } else if (!null) {
        v = which == Pick::Min ? (a < b ? a : b) : (a > b ? a : b);
      }
      put_longlong(s, result, v, isNull);
      return status;
    }
    case OT_REAL:
    case OT_DOUBLE: {
      const bool single = type == OT_REAL;
      const double a = single ? ot_get_float_value(s, &l) : ot_get_double_value(s, &l);
      const double b = single ? ot_get_float_value(s, &r) : ot_get_double_value(s, &r);
      double v = 0;
      bool isNull = null;
      if (!null && which == Pick::Mod) {
        if (b == 0.0) {
          status = rt_error(s, kDivideByZero);
          isNull = true;
        } else {
          // For reals both operands are cut to float first, so the remainder is the one of the
          // stored values.
          v = single ? static_cast<double>(std::fmod(static_cast<float>(a), static_cast<float>(b))) : std::fmod(a, b);
        }
      } else if (!null) {
        // Comparisons with a NaN are false, so if either side is one, the right operand is chosen.
        v = which == Pick::Min ? (a < b ? a : b) : (a > b ? a : b);
      }
      if (single) put_real(result, static_cast<float>(v), isNull);
      else put_double(s, result, v, isNull);
      return status;
    }
    default: {
      SHDEC out = zero_dec();
      if (!null) {
        const SHDEC a = dec_of(s, &l), b = dec_of(s, &r);
        if (which == Pick::Mod) shModDec(&out, &a, &b);
        else if (which == Pick::Min) shMinDec(&out, &a, &b);
        else shMaxDec(&out, &a, &b);
      }
      put_dec(s, result, out, null);
      return 1;
    }
  }
}

enum class Unary { Neg, Abs, Ceiling };

// Negates, takes the absolute value or rounds up, and keeps the operand's own type instead of
// widening it. Integer types are whole already, so Ceiling passes them through.
std::int32_t unary(ob_this* s, Unary which, OT_DATA_NODE* result, OT_DATA_NODE* operand) {
  if (ot_is_array(operand)) return rt_error(s, kArrayInAny);
  const OT_DATA_NODE v = *operand;
  if (!numeric(v.type)) return _rt_formatted_error(s, kIllegal, name_of(s, v.type));
  const bool null = ot_is_null(&v);
  switch (v.type) {
    case OT_INTEGER:
    case OT_UINT:
    case OT_BYTE: {
      const std::uint16_t mask = v.type == OT_BYTE ? 0xFF : 0xFFFF;
      std::uint16_t x = static_cast<std::uint16_t>(v.value & mask);
      // Negation wraps within the type's width: a byte 1 becomes 255, and an integer -32768 stays
      // -32768.
      if (which == Unary::Neg) x = static_cast<std::uint16_t>(-x & mask);
      // Only the signed type can be below zero; a uint 65535 has the same bits as -1 and must stay
      // as it is. The absolute value of -32768 is -32768 again.
      if (which == Unary::Abs && v.type == OT_INTEGER && static_cast<std::int16_t>(x) < 0) x = static_cast<std::uint16_t>(-x);
      *result = {x, with_null(0x0500, null), v.type};
      return 1;
    }
    case OT_LONG:
    case OT_ULONG: {
      std::uint32_t x = static_cast<std::uint32_t>(v.value);
      // Subtracting from an unsigned zero is defined for every value; the most negative long comes
      // back unchanged.
      if (which == Unary::Neg) x = 0u - x;
      if (which == Unary::Abs && v.type == OT_LONG && static_cast<std::int32_t>(x) < 0) x = 0u - x;
      put_long(result, v.type, x, null);
      return 1;
    }
    case OT_LONGLONG: {
      auto x = static_cast<std::uint64_t>(ot_get_longlong_value(s, &v));
      if (which == Unary::Neg || (which == Unary::Abs && static_cast<std::int64_t>(x) < 0)) x = 0u - x;
      put_longlong(s, result, static_cast<std::int64_t>(x), null);
      return 1;
    }
    case OT_REAL:
    case OT_DOUBLE: {
      // A float fits exactly in a double, and these operations add no digits, so one path serves
      // both types without changing a real's result.
      double x = v.type == OT_REAL ? ot_get_float_value(s, &v) : ot_get_double_value(s, &v);
      if (which == Unary::Neg) x = -x;
      if (which == Unary::Abs) x = std::fabs(x);
      // Rounds toward positive infinity: 2.1 gives 3 and -2.5 gives -2.
      if (which == Unary::Ceiling) x = std::ceil(x);
      if (v.type == OT_REAL) put_real(result, static_cast<float>(x), null);
      else put_double(s, result, x, null);
      return 1;
    }
    default: {
      SHDEC out = zero_dec();
      if (!null) {
        const SHDEC d = dec_of(s, &v);
        if (which == Unary::Neg) {
          shNegateDec(&out, &d);
        } else if (which == Unary::Abs) {
          shAbsDec(&out, &d);
        } else {
          // Decimals are rounded up by way of a double, which keeps about 15 digits; longer
          // numbers may lose their last ones.
          double x = 0;
          shDecToDouble(&x, &d);
          x = std::ceil(x);
          shDoubleToDec(&out, &x);
        }
      }
      put_dec(s, result, out, null);
      return 1;
    }
  }
}

// Adds 1 or -1 to the record in place. Arrays are refused, and a null of whatever type stays null
// without an error.
std::int32_t step(ob_this* s, OT_DATA_NODE* r, std::int32_t by) {
  if (ot_is_array(r)) return rt_error(s, kArrayInAny);
  if (!numeric(r->type)) return ot_is_null(r) ? 1 : _rt_formatted_error(s, kIllegal, name_of(s, r->type));
  if (ot_is_null(r)) return 1;
  // As unsigned, -1 is 0xFFFFFFFF, and adding it with wrap-around takes 1 away; the same code thus
  // serves both directions.
  const auto ub = static_cast<std::uint32_t>(by);
  switch (r->type) {
    case OT_INTEGER:
    // Only the low 16 bits change and the rest of the word is kept. A uint 65535 goes to 0, and an
    // integer 32767 to -32768.
    case OT_UINT: r->value = (r->value & ~std::uintptr_t{0xFFFF}) | ((r->value + ub) & 0xFFFF); return 1;
    case OT_BYTE: r->value = (r->value & ~std::uintptr_t{0xFF}) | ((r->value + ub) & 0xFF); return 1;
    case OT_LONG:
    case OT_ULONG:
      // The cast drops a carry out of 32 bits, which would otherwise end up in the upper half of
      // the word.
      r->value = (r->value & ~std::uintptr_t{0xFFFFFFFFu}) | static_cast<std::uint32_t>(r->value + ub);
      return 1;
    case OT_REAL: {
      // From 2 to the 24th on, floats lie more than 1 apart upwards: 16777216 plus 1 stays
      // 16777216.
      float f = ot_get_float_value(s, r) + static_cast<float>(by);
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      r->value = (r->value & ~std::uintptr_t{0xFFFFFFFFu}) | bits;
      return 1;
    }
    case OT_LONGLONG:
      // The old number is read while the arguments are evaluated, before put_longlong overwrites
      // the record with its new block.
      put_longlong(s, r, wrap<std::int64_t>(Op::Add, ot_get_longlong_value(s, r), by), false);
      return 1;
    case OT_DOUBLE: {
      const double v = ot_get_double_value(s, r) + by;
      // If execution carries on after the error, the overflowed value is stored all the same.
      if (overflows(v, DBL_MAX)) {
        const std::int32_t status = rt_error(s, kOverflow);
        if (status != 1) return status;
      }
      put_double(s, r, v, false);
      return 1;
    }
    default: {
      const SHDEC d = dec_of(s, r);
      SHDEC one{}, out{};
      shIntToDec(&one, static_cast<std::int16_t>(by));
      shAddDec(&out, &d, &one);
      put_dec(s, r, out, false);
      return 1;
    }
  }
}

// The message names the type that the value has first and the wanted type second.
std::int32_t refuse(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type) {
  return _rt_formatted_error(s, kCannotConvert, name_of(s, r->type), name_of(s, type));
}

}  // namespace

extern "C" {

// The entry points below only fix the operation. They return 1 when done and otherwise the status
// of the error, in which case result need not have been written.
std::int32_t ot_add_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return arithmetic(s, Op::Add, o, l, r); }
std::int32_t ot_sub_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return arithmetic(s, Op::Sub, o, l, r); }
std::int32_t ot_mul_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return arithmetic(s, Op::Mul, o, l, r); }
std::int32_t ot_div_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return arithmetic(s, Op::Div, o, l, r); }
std::int32_t ot_pow_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return arithmetic(s, Op::Pow, o, l, r); }
std::int32_t ot_mod_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return pick(s, Pick::Mod, o, l, r); }
std::int32_t ot_min_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return pick(s, Pick::Min, o, l, r); }
std::int32_t ot_max_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return pick(s, Pick::Max, o, l, r); }
std::int32_t ot_neg_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* v) { return unary(s, Unary::Neg, o, v); }
std::int32_t ot_abs_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* v) { return unary(s, Unary::Abs, o, v); }
std::int32_t ot_ceiling_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* v) { return unary(s, Unary::Ceiling, o, v); }
std::int32_t ot_incr_any(ob_this* s, OT_DATA_NODE* r) { return step(s, r, 1); }
std::int32_t ot_decr_any(ob_this* s, OT_DATA_NODE* r) { return step(s, r, -1); }

// The type checks look at the record's type and not at its null mark, so a null of the right type
// passes.
std::int32_t ot_check_any_exact_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type) {
  if (ot_is_array(r)) return rt_error(s, kArrayInAny);
  return r->type == type ? 1 : refuse(s, r, type);
}

std::int32_t ot_check_any_string_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type) {
  if (ot_is_array(r)) return rt_error(s, kArrayInAny);
  // A character passes as a string. The wanted type is used only in the message.
  return r->type == OT_STRING || r->type == OT_CHARACTER ? 1 : refuse(s, r, type);
}

std::int32_t ot_check_any_binary_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type) {
  // The one array that passes is an array of bytes, known by its element class; other arrays are
  // refused.
  if (ot_is_array(r)) return ot_array_class_id(s, ot_ptr<void>(r)) == OT_BYTE ? 1 : rt_error(s, kArrayInAny);
  return r->type == OT_BLOB || r->type == OT_STRING ? 1 : refuse(s, r, type);
}

std::int32_t ot_check_any_math_type(ob_this* s, const OT_DATA_NODE* r, std::uint16_t type) {
  if (ot_is_array(r)) return rt_error(s, kArrayInAny);
  return numeric(r->type) ? 1 : refuse(s, r, type);
}

std::int32_t ot_check_any_enum_type(ob_this* s, const OT_DATA_NODE* r, void* group, std::uint16_t type) {
  if (ot_is_array(r)) return rt_error(s, kArrayInAny);
  // An enumeration value is of no simple type and lies in the word itself. Pointer storage would
  // mean an object, so it is ruled out before the types are compared.
  if (!ot_is_simple(r->type) && ot_storage(r) != OT_STORE_POINTER && ob_is_same_type(s, group, r->type, group, type))
    return 1;
  return refuse(s, r, type);
}

// Accepts an instance of the class or of a descendant, and a null reference for whatever class is
// wanted. An array passes only where the class is auto-instantiated.
std::int32_t ot_check_any_object_type(ob_this* s, const OT_DATA_NODE* r, void* group, std::uint16_t type) {
  if (ot_is_array(r)) {
    void* g = group;
    std::uint16_t t = type;
    std::uint16_t entryFlags = 0, classFlags = 0;
    // The order matters: class_indirect first replaces g and t by the group and class they lead
    // to, and the flags are then read for those.
    const bool autoinst = type != OT_NO_TYPE && kvvm::ot::seams().class_indirect(s, &g, &t) &&
                          kvvm::ot::seams().class_flags(s, g, t, &entryFlags, &classFlags) && (entryFlags & 1) &&
                          (classFlags & 0x0100);
    // The array must exist and have a single dimension; otherwise it is refused like other arrays.
    if (autoinst && r->value && ot_array_num_dimensions(s, ot_ptr<void>(r)) == 1) return 1;
    return rt_error(s, kArrayInAny);
  }
  // The empty reference is tested first, so instance_of is never given a null instance from here.
  if (!ot_is_simple(r->type) && ot_storage(r) == OT_STORE_POINTER &&
      (!r->value || kvvm::ot::instance_of(s, ot_ptr<void>(r), group, type)))
    return 1;
  return refuse(s, r, type);
}

// Gives the record its own copy of an array, text, blob or time. The block it pointed to before is
// not freed, as it stays with its earlier holder; a record that was the sole holder would lose it.
std::int32_t ot_duplicate_any(ob_this* s, OT_DATA_NODE* r) {
  if (ot_is_array(r)) {
    if (r->value) r->value = ot_word(ot_copy_array(s, ot_ptr<void>(r)));
    return 1;
  }
  // Objects and enumeration values keep their word, so two records then name the same instance.
  // Nulls have nothing to copy.
  if (!ot_is_simple(r->type) || ot_is_null(r)) return 1;
  switch (r->type) {
    case OT_STRING: {
      const auto* t = static_cast<const char16_t*>(ot_get_valptr(s, r));
      if (t) r->value = ot_word(kvvm::ot::dup_string(s, t));
      return 1;
    }
    case OT_BLOB: {
      const void* b = ot_get_valptr(s, r);
      if (b) r->value = ot_word(kvvm::ot::dup_blob(s, b));
      return 1;
    }
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME: {
      const void* t = ot_get_valptr(s, r);
      // The date and time types share one layout of 12 bytes, so one copy serves all three.
      if (t) r->value = ot_word(kvvm::ot::dup_bytes(s, t, 12));
      return 1;
    }
    case OT_VOID:
    case OT_BASICTYPE:
    case OT_OBJHANDLE:
      kvvm::ot::seams().internal_error(s, u"Invalid type in ot_duplicate_any", "otany", 4475);
      return 1;
    default:
      // The remaining types up to OT_BYTE keep their value word as it is. A type above that is
      // reported as an internal error, yet the call still returns 1.
      if (r->type > OT_BYTE) kvvm::ot::seams().internal_error(s, u"Invalid type in ot_duplicate_any", "otany", 4475);
      return 1;
  }
}

}  // extern "C"

// ---- Comparison and logic ----

namespace {

enum class Rel { Eq, Ne, Gt, Lt, Ge, Le };

// Turns a three-way result into the answer for one relation. Only the sign counts: negative means
// that the left side is smaller, so callers must keep the operands in order.
bool holds(Rel rel, int sign) {
  switch (rel) {
    case Rel::Eq: return sign == 0;
    case Rel::Ne: return sign != 0;
    case Rel::Gt: return sign > 0;
    case Rel::Lt: return sign < 0;
    case Rel::Ge: return sign >= 0;
    default: return sign <= 0;
  }
}
int sign_of(std::int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

void put_bool(OT_DATA_NODE* r, bool value, bool null) { *r = {value ? 1u : 0u, with_null(0x0500, null), OT_BOOLEAN}; }

// The operand's pool data is the comparison's to free.
void consume(ob_this* s, OT_DATA_NODE* r) {
  // Null records, arrays and values held in the word own nothing that could be freed here. The
  // zeroed word makes a second call on the same record harmless.
  if (ot_is_null(r) || ot_is_array(r) || ot_storage(r) != OT_STORE_POINTER || !r->value) return;
  switch (r->type) {
    case OT_STRING:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME:
    case OT_BLOB:
      kvvm::ot::free_block(s, ot_ptr<void>(r));
      r->value = 0;
      break;
    // Numbers in blocks and objects also use pointer storage but are left alone.
    default: break;
  }
}

const char16_t* text_of(ob_this* s, const OT_DATA_NODE* r) {
  const auto* t = static_cast<const char16_t*>(ot_get_valptr(s, r));
  // Never null, so a caller may read the first character without a check; for a missing text that
  // is the terminator.
  return t ? t : u"";
}

int time_sign(std::uint16_t type, const SHTime* a, const SHTime* b) {
  if (type == OT_DATE) return shdtDiffDate(a, b);
  if (type == OT_TIME) return shdtDiffTime(a, b);
  const int d = shdtDiffDate(a, b);
  // A datetime is ordered by its date, and the time decides only when the dates are equal.
  return d ? d : shdtDiffTime(a, b);
}

// Works through the cases in a fixed order, and each relies on those before it: the last one
// switches on the left type alone because both are the same by then. Strings, blobs and times that
// are compared are freed here, while arrays, numbers and objects stay with the caller.
std::int32_t compare(ob_this* s, Rel rel, OT_DATA_NODE* result, OT_DATA_NODE* left, OT_DATA_NODE* right) {
  OT_DATA_NODE l = *left, r = *right;
  const bool null = ot_is_null(&l) || ot_is_null(&r);
  // 1. Arrays.
  if (ot_is_array(&l) || ot_is_array(&r)) {
    // Null comes before the refusal of arrays, so comparing an array with a null gives null and no
    // error.
    if (null) {
      put_bool(result, false, true);
      return 1;
    }
    // An array's record carries its element type, so a character array shows as OT_CHARACTER with
    // the array mark. Such an array can be compared with a string as text.
    const bool lChars = ot_is_array(&l) && l.type == OT_CHARACTER && !ot_is_array(&r) && r.type == OT_STRING;
    const bool rChars = ot_is_array(&r) && r.type == OT_CHARACTER && !ot_is_array(&l) && l.type == OT_STRING;
    if (lChars || rChars) {
      char16_t* made = ot_get_string_from_chararray(s, ot_ptr<void>(lChars ? &l : &r));
      const char16_t* text = text_of(s, lChars ? &r : &l);
      // The arguments follow the sides of the operands, since swapping them would turn "less" into
      // "greater".
      const int c = lChars ? kvp::text::lstrcmp(made ? made : u"", text) : kvp::text::lstrcmp(text, made ? made : u"");
      kvvm::ot::free_block(s, made);
      // Gets the caller's record and not the copy, so that the caller sees that the text is gone.
      consume(s, lChars ? right : left);
      put_bool(result, holds(rel, c), false);
      return 1;
    }
    if (ot_is_array(&l) && ot_is_array(&r) && (rel == Rel::Eq || rel == Rel::Ne)) {
      std::int32_t n = 0;
      const std::int32_t eq = ot_is_array_eq(s, ot_ptr<void>(&l), ot_ptr<void>(&r), &n);
      // A count other than 0 from the array comparison makes the result null, whatever the
      // equality said.
      put_bool(result, rel == Rel::Eq ? eq != 0 : eq == 0, n != 0);
      return 1;
    }
    const std::int32_t status = rt_error(s, kArrayInAny);
    if (status == 1) put_bool(result, false, false);
    return status;
  }
  // 2. Numbers.
  if (numeric(l.type) && numeric(r.type)) {
    const std::uint16_t type = ot_math_type_convert(l.type, r.type);
    bool value = false;
    switch (type) {
      case OT_LONG:
      case OT_LONGLONG: {
        // Longs are widened to 64 bits, so one branch covers both types, and the comparison avoids
        // a subtraction that could overflow.
        const std::int64_t a = ot_get_longlong_value(s, &l), b = ot_get_longlong_value(s, &r);
        value = holds(rel, a < b ? -1 : a > b ? 1 : 0);
        break;
      }
      case OT_ULONG: {
        const std::uint32_t a = ot_get_ulong_value(s, &l), b = ot_get_ulong_value(s, &r);
        value = holds(rel, a < b ? -1 : a > b ? 1 : 0);
        break;
      }
      case OT_REAL:
      case OT_DOUBLE: {
        const double a = type == OT_REAL ? ot_get_float_value(s, &l) : ot_get_double_value(s, &l);
        const double b = type == OT_REAL ? ot_get_float_value(s, &r) : ot_get_double_value(s, &r);
        // A NaN is neither smaller nor greater, so the three-way test would call it equal. Here it
        // differs from everything, itself included.
        if (std::isnan(a) || std::isnan(b)) value = rel == Rel::Ne;
        else value = holds(rel, a < b ? -1 : a > b ? 1 : 0);
        break;
      }
      default: {
        // Decimals leave before any conversion when an operand is null. The other branches compare
        // whatever the words hold, and the null mark covers the outcome.
        if (null) {
          put_bool(result, false, true);
          return 1;
        }
        const SHDEC a = dec_of(s, &l), b = dec_of(s, &r);
        value = holds(rel, shCompareDec(&a, &b));
        break;
      }
    }
    put_bool(result, value, null);
    return 1;
  }
  // 3. A string and a character.
  if ((l.type == OT_STRING && r.type == OT_CHARACTER) || (l.type == OT_CHARACTER && r.type == OT_STRING)) {
    if (null) {
      // Of the two only the string can own a block, so it alone is given up, even for a null
      // result.
      consume(s, l.type == OT_STRING ? left : right);
      put_bool(result, false, true);
      return 1;
    }
    // Only the string's first character takes part: "abc" equals the character a. An empty string
    // compares as character 0.
    const char16_t a = l.type == OT_STRING ? text_of(s, &l)[0] : static_cast<char16_t>(l.value);
    const char16_t b = r.type == OT_STRING ? text_of(s, &r)[0] : static_cast<char16_t>(r.value);
    // Equality goes by the character codes and order by kvstg_lchrcmp. Should that rank two
    // different characters as equal, >= holds for them while = does not.
    const bool value = rel == Rel::Eq ? a == b : rel == Rel::Ne ? a != b : holds(rel, kvstg_lchrcmp(a, b));
    consume(s, l.type == OT_STRING ? left : right);
    put_bool(result, value, false);
    return 1;
  }
  // 4. Different types.
  if (l.type != r.type) {
    bool same = false;
    // Applies when exactly one type has 01 as its top two bits. The other is resolved through the
    // current group and must arrive at that type: 0x4005 and 0x8003 match if 0x8003 leads to
    // 0x4005.
    if (rel == Rel::Eq && (((l.type & 0xC000) == 0x4000) != ((r.type & 0xC000) == 0x4000))) {
      void* group = s->currentGroup;
      std::uint16_t other = (l.type & 0xC000) == 0x4000 ? r.type : l.type;
      kvvm::ot::seams().class_indirect(s, &group, &other);
      same = other == ((l.type & 0xC000) == 0x4000 ? l.type : r.type);
    }
    if (!same) return _rt_formatted_error(s, kMismatched, name_of(s, l.type), name_of(s, r.type));
  }
  // 5. The same type.
  switch (l.type) {
    case OT_STRING:
    case OT_DATE:
    case OT_TIME:
    case OT_DATETIME:
    case OT_BLOB: {
      // Both operands are given up for a null result too; consume passes over the one that is
      // null.
      if (null) {
        consume(s, left);
        consume(s, right);
        put_bool(result, false, true);
        return 1;
      }
      bool value = false;
      bool written = true;
      if (l.type == OT_STRING) {
        value = holds(rel, sign_of(kvp::text::lstrcmp(text_of(s, &l), text_of(s, &r))));
      } else if (l.type == OT_BLOB) {
        const void* a = ot_get_valptr(s, &l);
        const void* b = ot_get_valptr(s, &r);
        // Blobs have no order. For the other relations the call returns 1 with the result
        // unwritten and both operands still owned by the caller.
        if (rel != Rel::Eq && rel != Rel::Ne) {
          written = false;
        } else {
          const std::uint32_t na = a ? ot_blob_size(a) : 0, nb = b ? ot_blob_size(b) : 0;
          // Sizes are compared first, so the bytes are read only for equal lengths, and two empty
          // blobs are equal without touching pointers that may be null.
          const bool eq = na == nb && (na == 0 || kvstg_huge_memcmp(ot_blob_bytes(a), ot_blob_bytes(b), na) == 0);
          value = rel == Rel::Eq ? eq : !eq;
        }
      } else {
        const auto* a = static_cast<const SHTime*>(ot_get_valptr(s, &l));
        const auto* b = static_cast<const SHTime*>(ot_get_valptr(s, &r));
        // If the data of either time is missing, every relation is false, Ne included.
        value = a && b && holds(rel, sign_of(time_sign(l.type, a, b)));
      }
      if (!written) return 1;
      // Freed only now, as the comparisons above read straight from the operands' blocks.
      consume(s, left);
      consume(s, right);
      put_bool(result, value, false);
      return 1;
    }
    case OT_CHARACTER: {
      const auto a = static_cast<char16_t>(l.value), b = static_cast<char16_t>(r.value);
      const bool value = rel == Rel::Eq ? a == b : rel == Rel::Ne ? a != b : holds(rel, kvstg_lchrcmp(a, b));
      put_bool(result, value, null);
      return 1;
    }
    default: {
      // Booleans, enumeration values and objects have no order; other relations return 1 and leave
      // the result unwritten.
      if (rel != Rel::Eq && rel != Rel::Ne) return 1;
      // Objects are equal as one instance: the whole value word.
      const bool eq = ot_storage(&l) == OT_STORE_SHORT ? (l.value & 0xFFFF) == (r.value & 0xFFFF) : l.value == r.value;
      put_bool(result, rel == Rel::Eq ? eq : !eq, null);
      return 1;
    }
  }
}

}  // namespace

extern "C" {

std::int32_t ot_eq_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return compare(s, Rel::Eq, o, l, r); }
std::int32_t ot_ne_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return compare(s, Rel::Ne, o, l, r); }
std::int32_t ot_gt_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return compare(s, Rel::Gt, o, l, r); }
std::int32_t ot_lt_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return compare(s, Rel::Lt, o, l, r); }
std::int32_t ot_ge_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return compare(s, Rel::Ge, o, l, r); }
std::int32_t ot_le_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* l, OT_DATA_NODE* r) { return compare(s, Rel::Le, o, l, r); }

// Both operands must be booleans; otherwise a single error names the two types together.
std::int32_t ot_and_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* left, OT_DATA_NODE* right) {
  if (ot_is_array(left) || ot_is_array(right)) return rt_error(s, kArrayInAny);
  const OT_DATA_NODE l = *left, r = *right;
  if (l.type != OT_BOOLEAN || r.type != OT_BOOLEAN) return _rt_formatted_error(s, kMismatched, name_of(s, l.type), name_of(s, r.type));
  // Null wins over the values: false and null gives null, not false.
  put_bool(o, (l.value & 0xFFFF) && (r.value & 0xFFFF), ot_is_null(&l) || ot_is_null(&r));
  return 1;
}

std::int32_t ot_or_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* left, OT_DATA_NODE* right) {
  if (ot_is_array(left) || ot_is_array(right)) return rt_error(s, kArrayInAny);
  const OT_DATA_NODE l = *left, r = *right;
  // Each operand is checked alone, so the message names the first one that is no boolean, the left
  // before the right.
  if (l.type != OT_BOOLEAN) return _rt_formatted_error(s, kIllegal, name_of(s, l.type));
  if (r.type != OT_BOOLEAN) return _rt_formatted_error(s, kIllegal, name_of(s, r.type));
  // Here too null wins: true or null is null.
  put_bool(o, (l.value & 0xFFFF) || (r.value & 0xFFFF), ot_is_null(&l) || ot_is_null(&r));
  return 1;
}

std::int32_t ot_not_any(ob_this* s, OT_DATA_NODE* o, OT_DATA_NODE* operand) {
  if (ot_is_array(operand)) return rt_error(s, kArrayInAny);
  const OT_DATA_NODE v = *operand;
  if (v.type != OT_BOOLEAN) return _rt_formatted_error(s, kIllegal, name_of(s, v.type));
  // Negating null gives null; the value beneath the mark carries no meaning then.
  put_bool(o, (v.value & 0xFFFF) == 0, ot_is_null(&v));
  return 1;
}

}  // extern "C"

namespace kvvm::ot {

// Finds the instance's own class and group, then asks how that class relates to the wanted one.
bool instance_of(ob_this* s, void* instance, void* group, std::uint16_t type) {
  OB_GROUP_DATA* ig = nullptr;
  const std::uint16_t ic = ob_get_obinst_class_num(s, static_cast<OB_OBJECT*>(instance), &ig);
  // 1: the class or a descendant of it; -1 the same between auto-instantiated
  // classes; 2 would be an ancestor of the class, which does not fit.
  const std::int32_t relation = ig ? seams().find_type_ancestor(s, ig, ic, group, type) : 0;
  return relation == 1 || relation == -1;
}

}  // namespace kvvm::ot
