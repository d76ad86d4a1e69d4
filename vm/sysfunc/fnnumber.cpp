// The global numeric functions.
#include "vm/sysfunc/fnnumber.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "base/decimal/shdec.h"
#include "platform/clock/clock.h"
#include "vm/sysfunc/fnsysfunc.h"
#include "vm/values/otseams.h"
#include "vm/values/otservices.h"

namespace kvvm::sysfunc {

namespace {

// Handlers that take their arguments from the session, compute, leave one result there and answer
// 1 or whatever raising an error answered. Functions of one double go through unary_double, which
// deals with null and leaves the result to a lambda; Max, Min and Mod first settle on a common
// type and compute in it; Round and Truncate stay in decimal. Handlers with two arguments take
// both, in order, before they test either. Where an error is raised, the result is set first.
constexpr double kPi = 3.141592653589793;

// A decimal argument's value; false when it has none.
bool dec_value(ob_this* s, const OT_DATA_NODE* v, SHDEC* out) {
  // The value comes in a block of its own, which goes back through free_block once copied, so
  // callers hold only their own SHDEC. On failure *out is left as it was.
  SHDEC* p = ot_get_dec_value(s, v);
  if (!p) return false;
  *out = *p;
  kvvm::ot::free_block(s, p);
  return true;
}

double dec_to_double(const SHDEC& d) {
  double v = 0.0;
  shDecToDouble(&v, &d);
  return v;
}

// The value of a number of the per-type functions as a double, and whether
// its type is one they read (longlong and other types are not).
bool per_type_value(ob_this* s, const OT_DATA_NODE* v, double* out) {
  switch (v->type) {
    case OT_INTEGER:
    case OT_LONG:
    case OT_REAL:
    case OT_DOUBLE:
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: *out = ot_get_double_value(s, v); return true;
    // A decimal without a value reads as 0 and still counts as a type that is read.
    case OT_DECIMAL: {
      SHDEC d{};
      *out = dec_value(s, v, &d) ? dec_to_double(d) : 0.0;
      return true;
    }
    // The 0 matters because callers here ignore the returned flag: Abs of the longlong -5 is
    // therefore 0, not 5.
    default: *out = 0.0; return false;
  }
}

bool is_unsigned(std::uint16_t type) { return type == OT_UINT || type == OT_ULONG || type == OT_BYTE; }

// (number) -> double through a function of the double value.
template <typename F>
std::int32_t unary_double(ob_this* s, F&& f) {
  // A null argument ends the handler here with 1, and f is not run.
  OT_DATA_NODE* v = arg_or_null(s, OT_DOUBLE);
  if (!v) return 1;
  return f(ot_get_double_value(s, v));
}

// A domain error: the result is null and the error is raised.
std::int32_t domain_error(ob_this* s, std::int32_t messageId) {
  return_null(s, OT_DOUBLE);
  return raise(s, messageId);
}

// ArcSin and ArcCos: a value outside -1 to 1 gives 0 and raises 20607.
std::int32_t arc(ob_this* s, double (*f)(double)) {
  return unary_double(s, [s, f](double x) {
    // Written as a negated range test so that a NaN, for which every comparison is false, also
    // counts as outside.
    if (!(x >= -1.0 && x <= 1.0)) {
      return_double(s, 0.0);
      return raise(s, kErrOutOfRange);
    }
    return_double(s, f(x));
    return 1;
  });
}

// IntHigh and IntLow: 16 bits of a long from a shift.
std::int32_t half_of(ob_this* s, int shift) {
  bool null = false;
  const auto v = static_cast<std::uint32_t>(long_arg(s, &null));
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // The shift works on an unsigned value, so zeros come in from the left. 0x12345678 shifted by 16
  // gives 0x1234. A half with its top bit set, such as 0xF678, reads back as a negative 16-bit
  // integer.
  return_int(s, static_cast<std::int32_t>((v >> shift) & 0xFFFF));
  return 1;
}

// Compares in T and converts only the winner to double. If either value is a NaN both comparisons
// fail and b is the answer, so the order of the operands then matters.
template <typename T>
double pick(bool max, T a, T b) {
  return static_cast<double>(max ? (a > b ? a : b) : (a < b ? a : b));
}

// Max and Min in the wider type of the two.
std::int32_t extreme(ob_this* s, bool max) {
  bool n1 = false, n2 = false;
  OT_DATA_NODE* a = any_arg(s, &n1);
  OT_DATA_NODE* b = any_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_DOUBLE);
    return 1;
  }
  double r = 0.0;
  // An integer 2 and a double 2.5 are compared as doubles, so Max gives 2.5 and Min 2.
  switch (ot_math_type_convert(a->type, b->type)) {
    case OT_INTEGER:
    case OT_LONG: r = pick(max, ot_get_long_value(s, a), ot_get_long_value(s, b)); break;
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: r = pick(max, ot_get_ulong_value(s, a), ot_get_ulong_value(s, b)); break;
    case OT_REAL: r = pick(max, ot_get_float_value(s, a), ot_get_float_value(s, b)); break;
    case OT_DOUBLE:
    case OT_DECIMAL: r = pick(max, ot_get_double_value(s, a), ot_get_double_value(s, b)); break;
    // A common type not listed above, such as longlong, leaves r at 0: Max of the longlongs 5 and
    // 9 is 0.
    default: break;
  }
  return_double(s, r);
  return 1;
}

// Shared by Round and Truncate, which differ only in the function passed as how.
std::int32_t round_with(ob_this* s, SHDEC* (*how)(SHDEC*, const SHDEC*, std::int32_t)) {
  bool n1 = false, n2 = false;
  OT_DATA_NODE* v = any_arg(s, &n1);
  SHDEC d{};
  const bool have = !n1 && dec_value(s, v, &d);
  // Taken even when the value is null.
  const std::int32_t places = int_arg(s, &n2);
  SHDEC out{};
  // The order of the tests counts: how runs only when both arguments are there, and the flags of
  // out mean something only after it has run. Each of these failures ends as a null decimal.
  if (!have || n2 || !how(&out, &d, places) || (out.flags & SHDEC_FAILED)) {
    return_dec(s, nullptr);
    return 1;
  }
  return_dec(s, &out);
  return 1;
}

}  // namespace

}  // namespace kvvm::sysfunc

using namespace kvvm::sysfunc;

extern "C" {

std::int32_t fnAbs(ob_this* s, std::uint32_t) {
  OT_DATA_NODE* v = arg_or_null(s, OT_DOUBLE);
  if (!v) return 1;
  // Decimals take the magnitude before the conversion to double, and one that cannot be read or
  // worked out gives null, where per_type_value would give 0.
  if (v->type == OT_DECIMAL) {
    SHDEC d{}, magnitude{};
    if (!dec_value(s, v, &d) || !shAbsDec(&magnitude, &d) || (magnitude.flags & SHDEC_FAILED)) {
      return_null(s, OT_DOUBLE);
      return 1;
    }
    return_double(s, dec_to_double(magnitude));
    return 1;
  }
  // The magnitude of every long, the smallest included, fits a double.
  double x = 0.0;
  per_type_value(s, v, &x);
  return_double(s, std::fabs(x));
  return 1;
}

std::int32_t fnCeiling(ob_this* s, std::uint32_t) {
  OT_DATA_NODE* v = arg_or_null(s, OT_DOUBLE);
  if (!v) return 1;
  double x = 0.0;
  per_type_value(s, v, &x);
  return_double(s, std::ceil(x));
  return 1;
}

std::int32_t fnSign(ob_this* s, std::uint32_t) {
  OT_DATA_NODE* v = arg_or_null(s, OT_INTEGER);
  if (!v) return 1;
  double x = 0.0;
  per_type_value(s, v, &x);
  // Zero, NaN and types that per_type_value does not read all fall through to 0.
  return_int(s, x > 0.0 ? 1 : (x < 0.0 && !is_unsigned(v->type) ? -1 : 0));
  return 1;
}

std::int32_t fnInt(ob_this* s, std::uint32_t) {
  OT_DATA_NODE* v = arg_or_null(s, OT_INTEGER);
  if (!v) return 1;
  std::int64_t whole = 0;
  switch (v->type) {
    case OT_REAL:
    case OT_DOUBLE:
    case OT_DECIMAL: {
      double x = 0.0;
      per_type_value(s, v, &x);
      // Floor goes down, not toward zero: -2.5 gives -3 and -0.5 gives -1. The NaN and range tests
      // must stay ahead of the cast, since converting such a double to an integer is undefined.
      const double f = std::floor(x);
      // Beyond the 64-bit range the value is held at its end; the result keeps the low 16 bits.
      whole = std::isnan(f) ? 0
              : f >= 9223372036854775807.0 ? std::numeric_limits<std::int64_t>::max()
              : f <= -9223372036854775808.0 ? std::numeric_limits<std::int64_t>::min()
                                             : static_cast<std::int64_t>(f);
      break;
    }
    case OT_INTEGER:
    case OT_LONG:
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: whole = static_cast<std::int64_t>(ot_get_ulong_value(s, v)); break;
    default: break;
  }
  // 70000 is 65536 + 4464, so it answers 4464; -3 becomes 0xFFFD, which is -3 again when read as
  // 16 bits.
  return_int(s, static_cast<std::int32_t>(whole & 0xFFFF));
  return 1;
}

std::int32_t fnMax(ob_this* s, std::uint32_t) { return extreme(s, true); }
std::int32_t fnMin(ob_this* s, std::uint32_t) { return extreme(s, false); }

std::int32_t fnMod(ob_this* s, std::uint32_t) {
  bool n1 = false, n2 = false;
  OT_DATA_NODE* a = any_arg(s, &n1);
  OT_DATA_NODE* b = any_arg(s, &n2);
  if (n1 || n2) {
    return_null(s, OT_DOUBLE);
    return 1;
  }
  double r = 0.0;
  switch (ot_math_type_convert(a->type, b->type)) {
    case OT_INTEGER:
    case OT_LONG: {
      // The zero test has to come before the remainder, which is undefined for a zero divisor. The
      // result takes the sign of the dividend, so 7 by -3 gives 1.
      const std::int32_t x = ot_get_long_value(s, a), y = ot_get_long_value(s, b);
      if (y == 0) return domain_error(s, kErrDivideByZero);
      r = y == -1 ? 0.0 : static_cast<double>(x % y);  // the smallest long by -1 has no quotient
      break;
    }
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: {
      const std::uint32_t x = ot_get_ulong_value(s, a), y = ot_get_ulong_value(s, b);
      if (y == 0) return domain_error(s, kErrDivideByZero);
      r = static_cast<double>(x % y);
      break;
    }
    case OT_REAL: {
      const float x = ot_get_float_value(s, a), y = ot_get_float_value(s, b);
      if (y == 0.0f) return domain_error(s, kErrDivideByZero);
      // Both operands are floats, so the remainder is worked out in single precision and only then
      // widened.
      r = std::fmod(x, y);
      break;
    }
    case OT_DOUBLE: {
      const double x = ot_get_double_value(s, a), y = ot_get_double_value(s, b);
      if (y == 0.0) return domain_error(s, kErrDivideByZero);
      r = std::fmod(x, y);
      break;
    }
    case OT_DECIMAL: {
      SHDEC x{}, y{}, rest{};
      // A step that fails leaves r at 0. Unlike the other types, a decimal divisor of zero raises
      // no error: 5 by 0 answers 0.
      if (dec_value(s, a, &x) && dec_value(s, b, &y) && shModDec(&rest, &x, &y)) r = dec_to_double(rest);
      break;
    }
    default: break;
  }
  return_double(s, r);
  return 1;
}

std::int32_t fnSqrt(ob_this* s, std::uint32_t) {
  return unary_double(s, [s](double x) {
    if (x < 0.0) return domain_error(s, kErrNegativeValue);
    return_double(s, std::sqrt(x));
    return 1;
  });
}

std::int32_t fnLog(ob_this* s, std::uint32_t) {
  return unary_double(s, [s](double x) {
    // Zero is outside the domain here, and so is a NaN, which the negated test catches.
    if (!(x > 0.0)) return domain_error(s, kErrNegativeValue);
    return_double(s, std::log(x));
    return 1;
  });
}

std::int32_t fnLogTen(ob_this* s, std::uint32_t) {
  return unary_double(s, [s](double x) {
    if (x < 0.0) return domain_error(s, kErrNegativeValue);
    // Zero is let through, unlike in fnLog, and answers 0 in place of the minus infinity log10
    // would give.
    return_double(s, x == 0.0 ? 0.0 : std::log10(x));
    return 1;
  });
}

std::int32_t fnExp(ob_this* s, std::uint32_t) {
  return unary_double(s, [s](double x) {
    // Raises e to a power, which may differ from std::exp(x) in the last bits.
    return_double(s, std::pow(std::exp(1.0), x));
    return 1;
  });
}

std::int32_t fnPi(ob_this* s, std::uint32_t) {
  return unary_double(s, [s](double x) {
    return_double(s, x * kPi);
    return 1;
  });
}

// Pastes f in as text, so the call with a double picks the right overload of std::sin and the
// others. Angles are in radians. These functions take any double; the two with a limited domain
// use arc instead.
#define KV_TRIG(name, f)                              \
  std::int32_t name(ob_this* s, std::uint32_t) {      \
    return unary_double(s, [s](double x) {            \
      return_double(s, f(x));                         \
      return 1;                                       \
    });                                               \
  }
KV_TRIG(fnSin, std::sin)
KV_TRIG(fnCos, std::cos)
KV_TRIG(fnTan, std::tan)
KV_TRIG(fnArcTan, std::atan)
#undef KV_TRIG

std::int32_t fnArcSin(ob_this* s, std::uint32_t) { return arc(s, std::asin); }
std::int32_t fnArcCos(ob_this* s, std::uint32_t) { return arc(s, std::acos); }

std::int32_t fnFact(ob_this* s, std::uint32_t) {
  OT_DATA_NODE* v = arg_or_null(s, OT_DOUBLE);
  if (!v) return 1;
  const auto n = static_cast<std::int16_t>(ot_get_int_value(s, v));
  // 170! is the last factorial that fits a double; 171! would overflow to infinity.
  if (n >= 171) {
    return_null(s, OT_DOUBLE);
    return 1;
  }
  double f = 1.0;
  // For n below 2 the loop does not run, so 0, 1 and negative numbers all give 1.
  for (std::int32_t k = n; k >= 2; --k) f *= k;
  return_double(s, f);
  return 1;
}

std::int32_t fnIntHigh(ob_this* s, std::uint32_t) { return half_of(s, 16); }
std::int32_t fnIntLow(ob_this* s, std::uint32_t) { return half_of(s, 0); }

std::int32_t fnRand(ob_this* s, std::uint32_t) {
  OT_DATA_NODE* v = arg_or_null(s, OT_LONG);
  if (!v) return 1;
  // A bound above the longest the generator reaches draws as that bound: the
  // draw is at most 32767, so its remainder is itself either way.
  constexpr std::int64_t kWidest = std::numeric_limits<std::int32_t>::max();
  std::int64_t n = 0;
  switch (v->type) {
    case OT_INTEGER:
    case OT_LONG: n = ot_get_long_value(s, v); break;
    case OT_UINT:
    case OT_ULONG:
    case OT_BYTE: n = ot_get_ulong_value(s, v); break;
    case OT_REAL:
    case OT_DOUBLE:
    case OT_DECIMAL: {
      double x = 0.0;
      per_type_value(s, v, &x);
      const double t = std::trunc(x);
      // The negated test sends NaN, negatives and fractions below 1, such as 0.9, to 0. The upper
      // bound is tested before the cast, which a larger double would make undefined.
      n = !(t > 0.0) ? 0 : (t >= static_cast<double>(kWidest) ? kWidest : static_cast<std::int64_t>(t));
      break;
    }
    default: break;
  }
  // Needed for unsigned longs above 2147483647, which the cast to a signed 32-bit bound below
  // could not hold.
  if (n > kWidest) n = kWidest;
  // A bound below 1 answers 0 without drawing, so the sequence does not move on.
  return_long(s, n >= 1 ? ot_rand(s, static_cast<std::int32_t>(n)) : 0);
  return 1;
}

std::int32_t fnRandomize(ob_this* s, std::uint32_t) {
  bool null = false;
  std::uint32_t seed = ulong_arg(s, &null);
  if (null) {
    return_null(s, OT_INTEGER);
    return 1;
  }
  // A seed of 0 is replaced by the tick count, so the sequence cannot be repeated from the
  // argument alone.
  if (seed == 0) seed = kvp::clock::tick_count();
  ot_randomize(s, seed);
  return_int(s, 1);
  return 1;
}

std::int32_t fnRound(ob_this* s, std::uint32_t) { return round_with(s, shRoundDec); }
std::int32_t fnTruncate(ob_this* s, std::uint32_t) { return round_with(s, shTruncDec); }

}  // extern "C"
