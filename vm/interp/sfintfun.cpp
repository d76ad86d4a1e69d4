// Handlers of the intrinsic function opcodes: small functions of numbers and
// texts computed in place on the expression stack.
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "base/datetime/shtime.h"
#include "base/picture/picture_parse.h"
#include "base/render/realtext.h"
#include "platform/text/text.h"
#include "vm/interp/rthandlers.h"
#include "vm/interp/rtseams.h"
#include "vm/values/otany.h"
#include "vm/values/otseams.h"
#include "vm/values/otservices.h"

namespace kvvm::rt {
namespace {

// The handlers work on the topmost slots of the expression stack and leave the result in the
// lowest operand slot. The word ip[0] selects the case; for texts ip[1] is the free flag. Results
// of up to 32 bits go into the node through word_result, while doubles, decimals and 64-bit
// integers go into the slot's room. Arguments have to be read, and temporaries released, before
// the result is written, because both use the same slot. A handler returns 1 to let the run go on
// and 0 to stop it.
constexpr std::int32_t kDivideByZero = 20501;
constexpr std::int32_t kNegativeValue = 20505;

// exprStackTop points one past the last used slot, so n = 1 is the top operand and n = 2 the one
// beneath it. The caller must know that n slots are in use.
OT_EXPR_SLOT* slot(ob_this* s, std::uint32_t n = 1) { return static_cast<OT_EXPR_SLOT*>(s->exprStackTop) - n; }
bool null_of(const OT_EXPR_SLOT* t) { return ot_is_null(&t->node); }
std::uint16_t with_null(std::uint16_t style, bool null) { return static_cast<std::uint16_t>(null ? style | OT_STYLE_NULL : style); }
void set_null(OT_EXPR_SLOT* t) { t->node.style |= OT_STYLE_NULL; }


// Replaces the whole node, so a pointer it held is lost and has to be released beforehand. The
// room is left untouched. The lvalue flag goes because the slot now holds a computed value.
void word_result(OT_EXPR_SLOT* t, std::uint32_t value, std::uint16_t style, std::uint16_t type, bool null) {
  t->node = {value, with_null(style, null), type};
  t->flags = static_cast<std::uint8_t>(t->flags & ~OT_SLOT_LVALUE);
}
void integer_result(OT_EXPR_SLOT* t, std::int32_t value, bool null) {
  // The cast through 16 bits leaves the upper half of the word zero: -1 is stored as 0x0000FFFF,
  // so readers must sign-extend the low half.
  word_result(t, static_cast<std::uint16_t>(value), 0x0500, OT_INTEGER, null);
}
void boolean_result(OT_EXPR_SLOT* t, bool value, bool null) { word_result(t, value ? 1 : 0, 0x0500, OT_BOOLEAN, null); }

// 1 to go on after an error the run goes on from, 0 to stop.
std::uint32_t raise(ob_this* run, std::int32_t id) { return seams().raise_error(run, id) ? 1 : 0; }

// The text of a string slot, null when none.
const char16_t* text_of(ob_this* run, const OT_EXPR_SLOT* t) {
  return null_of(t) ? nullptr : static_cast<const char16_t*>(ot_get_valptr(run, &t->node));
}
// Releases a temporary argument's data when the free flag says so.
void release(ob_this* run, std::uint16_t freeFlag, OT_EXPR_SLOT* t) {
  // A pointer obtained from text_of must not be used after this call.
  if (freeFlag && !null_of(t) && t->node.value) ot_free_val_ptr(run, &t->node);
}

// Log, LogTen and Sqrt: a null argument stays; one outside the domain raises.
std::uint32_t domain(ob_this* run, OT_EXPR_SLOT* t, bool inside, double value) {
  // The caller has already computed value, even for an argument outside the domain; it is dropped
  // unless inside holds. After an error that the run survives, the slot still holds the argument:
  // Sqrt of -1 leaves -1.
  if (null_of(t)) return 1;
  if (!inside) return raise(run, kNegativeValue);
  set_room(t, value);
  return 1;
}

// For n below 2 the loop does not run and the result is 1, negative values included. The caller
// rejects n above 170, whose factorial no longer fits a double.
double factorial(std::int16_t n) {
  long double f = 1.0L;
  for (std::int32_t k = n; k >= 2; --k) f *= k;
  return static_cast<double>(f);
}

// Truncation moves towards zero, which is already the ceiling for negative values: -2.1 gives -2,
// while 2.1 gives 2 and needs the added 1. A value with no fraction returns early and unchanged,
// so 2.00 keeps its scale.
SHDEC decimal_ceiling(const SHDEC& d) {
  SHDEC one{}, zero{}, rest{}, whole{};
  shIntToDec(&one, 1);
  shIntToDec(&zero, 0);
  shModDec(&rest, &d, &one);
  if (shCompareDec(&rest, &zero) == 0) return d;
  shTruncDec(&whole, &d, 0);
  if (shCompareDec(&d, &zero) > 0) shAddDec(&whole, &whole, &one);
  return whole;
}

bool is_date_text(const char16_t* text, int kind) {
  SHTime t{};
  return shdtParse(&t, text, kind) == SHDT_OK || shdtParseStringEx(&t, text, kind, 1) == SHDT_OK;
}

std::uint32_t not_generated(ob_this* run, const char16_t* text, std::uint32_t line) {
  kvvm::ot::seams().internal_error(run, text, "sfintfun", line);
  return 1;
}

template <typename T>
T pick(bool max, T a, T b) {
  // Both comparisons are strict, so equal operands and a NaN on either side yield b: for 0.0 and
  // -0.0 the second one wins.
  return max ? (a > b ? a : b) : (a < b ? a : b);
}

// The signed remainder with the dividend's sign; the smallest value by -1 is 0.
template <typename T>
T remainder_of(T a, T b) {
  // Dividing the smallest value by -1 overflows, which C++ leaves undefined, so that divisor is
  // answered without dividing. The caller must rule out a zero divisor.
  return b == -1 ? T{0} : static_cast<T>(a % b);
}

}  // namespace

#define KV_HANDLER(name) \
  std::uint32_t name(ob_this* run, const std::uint16_t* ip, ob_this* s, OT_EXPR_SLOT* result, std::int32_t)

KV_HANDLER(sm_intrinsic_unary) {
  (void)result;
  OT_EXPR_SLOT* t = slot(s);
  const bool null = null_of(t);
  const auto word = static_cast<std::uint32_t>(t->node.value);
  const double x = room_of<double>(t);
  switch (ip[0]) {
    case 393: {  // Int
      const double f = std::floor(x);
      // The range is tested on the double because converting an out-of-range value to an integer
      // is undefined. NaN fails the comparisons and gives 0, as 32768.0 does; -0.5 floors to -1.
      integer_result(t, f >= -32768.0 && f <= 32767.0 ? static_cast<std::int32_t>(f) : 0, null);
      return 1;
    }
    case 394: {  // Abs of a long: the smallest value stays itself
      const auto v = static_cast<std::int32_t>(word);
      word_result(t, v < 0 ? 0u - word : word, 0x1D00, OT_LONG, null);
      return 1;
    }
    case 395: set_room(t, std::fabs(x)); return 1;
    case 525: {
      const auto v = room_of<std::int64_t>(t);
      set_room(t, v < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(v)) : v);
      return 1;
    }
    case 472: {
      SHDEC d = room_of<SHDEC>(t);
      shAbsDec(&d, &d);
      set_room(t, d);
      return 1;
    }
    case 398:  // Ceiling of a double or a decimal
      if (t->node.type == OT_DECIMAL) {
        set_room(t, decimal_ceiling(room_of<SHDEC>(t)));
      } else {
        set_room(t, std::ceil(x));
      }
      return 1;
    case 399: set_room(t, std::cos(x)); return 1;
    case 400: set_room(t, std::pow(std::numbers::e, x)); return 1;
    case 401: {  // Fact
      const auto n = static_cast<std::int16_t>(word);
      // 170! is about 7.26e306 and fits a double; 171! does not, and becomes a null without an
      // error.
      const bool none = null || n > 170;
      set_room(t, none ? 0.0 : factorial(n));
      // The argument was an integer, so the node is rebuilt as a double. word_result takes a
      // 32-bit value, too narrow for a 64-bit address, hence the room's address is stored
      // afterwards.
      word_result(t, 0, 0x0D00, OT_DOUBLE, none);
      t->node.value = ot_word(t->room);
      return 1;
    }
    case 402: integer_result(t, null ? -1 : static_cast<std::int16_t>(word >> 16), null); return 1;
    case 403: integer_result(t, null ? -1 : static_cast<std::int16_t>(word & 0xFFFF), null); return 1;
    case 411: return domain(run, t, x > 0.0, std::log(x));
    // Zero counts as inside the domain and is answered with 0, as log10 would return minus
    // infinity.
    case 412: return domain(run, t, x >= 0.0, x == 0.0 ? 0.0 : std::log10(x));
    case 414: set_room(t, x * 3.141592653589793); return 1;
    case 415:
      // Replaces the low 32 bits; type, style and the upper part of the word stay as they were.
      t->node.value = (t->node.value & ~std::uintptr_t{0xFFFFFFFFu}) |
                      static_cast<std::uint32_t>(ot_rand(run, static_cast<std::int32_t>(word)));
      return 1;
    case 408: {  // IsValid: the argument holds an instance
      const bool yes = !ot_is_simple(t->node.type) && ot_storage(&t->node) == OT_STORE_POINTER && t->node.value;
      boolean_result(t, yes, null);
      return 1;
    }
    case 416: return not_generated(run, u"RAND_DOUBLE should not be generated", 1226);
    case 526: return not_generated(run, u"RAND_LONGLONG should not be generated", 1250);
    case 417: set_room(t, std::sin(x)); return 1;
    case 418: return domain(run, t, x >= 0.0, std::sqrt(x));
    default:  // Tan
      if (!null) set_room(t, std::tan(x));
      return 1;
  }
}

KV_HANDLER(sm_intrinsic_text) {
  (void)result;
  OT_EXPR_SLOT* t = slot(s);
  const bool null = null_of(t);
  const std::uint16_t freeFlag = ip[1];
  switch (ip[0]) {
    case 396: {  // Asc
      const char16_t* text = text_of(run, t);
      // An empty text yields 0, its terminator, and a null yields -1 under the null style.
      const std::int32_t unit = null ? -1 : text ? text[0] : 0;
      release(run, freeFlag, t);
      integer_result(t, unit, null);
      return 1;
    }
    case 397: {  // Blob of a text (and an encoding), or of a byte array
      std::int32_t encoding = 1;
      bool none = null;
      if (ip[2] == 2) {
        // The encoding lies on top of the text. It is popped and t moves down to the text's slot,
        // which takes the result. The null test is redone for both, since null described the
        // encoding's slot.
        OT_EXPR_SLOT* e = slot(s);
        s->exprStackTop = e;
        t = slot(s);
        encoding = static_cast<std::int16_t>(e->node.value);
        none = null_of(e) || null_of(t);
      }
      void* blob = nullptr;
      if (!none) {
        if (t->node.type == OT_STRING || ip[2] == 2) {
          const char16_t* text = text_of(run, t);
          blob = ot_string_to_binary(run, text ? text : u"", encoding, 0);
        } else if (t->node.value) {
          blob = ot_bytearray_to_binary(run, ot_ptr<void>(&t->node));
        }
      }
      if (t->node.type == OT_STRING) release(run, freeFlag, t);
      word_result(t, 0, 0x0D00, OT_BLOB, none);
      t->node.value = ot_word(blob);
      return 1;
    }
    case 404:  // IsDate
    case 407: {  // IsTime
      const char16_t* text = text_of(run, t);
      const bool yes = !null && is_date_text(text ? text : u"", ip[0] == 404 ? SHDT_KIND_DATE : SHDT_KIND_TIME);
      release(run, freeFlag, t);
      boolean_result(t, yes, null);
      return 1;
    }
    case 405:  // IsNull: never null itself
      // null was read on entry, so the answer does not depend on the node once it is freed.
      if (!null && freeFlag) ot_free_out_node(run, &t->node);
      boolean_result(t, null, false);
      return 1;
    case 406: {  // IsNumber
      const char16_t* text = text_of(run, t);
      const bool yes = text && text[0] && shIsValidReal(text);
      release(run, freeFlag, t);
      boolean_result(t, yes, null);
      return 1;
    }
    case 409: {  // Len of a string, in UTF-16 units
      const char16_t* text = text_of(run, t);
      const std::int32_t n = text ? static_cast<std::int32_t>(std::char_traits<char16_t>::length(text)) : -1;
      release(run, freeFlag, t);
      word_result(t, static_cast<std::uint32_t>(n), 0x1D00, OT_LONG, null);
      return 1;
    }
    case 410: {  // Len of a blob, in bytes
      const void* blob = null ? nullptr : ot_get_valptr(run, &t->node);
      const std::int32_t n = blob ? static_cast<std::int32_t>(ot_blob_size(blob)) : -1;
      release(run, freeFlag, t);
      word_result(t, static_cast<std::uint32_t>(n), 0x1D00, OT_LONG, null);
      return 1;
    }
    default: {  // Lower and Upper: a mapped copy of the text
      if (null) {
        word_result(t, 0, 0x0D00, OT_STRING, true);
        return 1;
      }
      const char16_t* text = text_of(run, t);
      // The mapping works in place, so it runs on a copy and leaves the argument's text as it was.
      // The copy has to be made before release, because text points into the argument. The result
      // slot owns the copy.
      char16_t* copy = kvvm::ot::dup_string(run, text ? text : u"");
      if (copy) ip[0] == 413 ? kvp::text::char_lower(copy) : kvp::text::char_upper(copy);
      release(run, freeFlag, t);
      word_result(t, 0, 0x0D00, OT_STRING, false);
      t->node.value = ot_word(copy);
      return 1;
    }
  }
}

KV_HANDLER(sm_intrinsic_pair) {
  (void)result;
  OT_EXPR_SLOT* b = slot(s);
  s->exprStackTop = b;
  OT_EXPR_SLOT* a = slot(s);
  // Nulls are settled before a divisor is examined, so a null with a zero divisor raises nothing.
  // The left slot keeps its type and value and just gains the null bit.
  if (null_of(a) || null_of(b)) {
    set_null(a);
    return 1;
  }
  const std::uint16_t op = ip[0];
  const auto la = static_cast<std::uint32_t>(a->node.value), lb = static_cast<std::uint32_t>(b->node.value);
  const bool max = op >= 480;
  switch (op) {
    case 467:  // Mod of longs
      if (lb == 0) return raise(run, kDivideByZero);
      word_result(a, static_cast<std::uint32_t>(remainder_of(static_cast<std::int32_t>(la), static_cast<std::int32_t>(lb))),
                  0x1D00, OT_LONG, false);
      return 1;
    case 468:
      if (lb == 0) return raise(run, kDivideByZero);
      word_result(a, la % lb, 0x1D00, OT_ULONG, false);
      return 1;
    case 469: {
      const double y = room_of<double>(b);
      // A NaN divisor does not equal zero, so it passes and fmod returns NaN.
      if (y == 0.0) return raise(run, kDivideByZero);
      set_room(a, std::fmod(room_of<double>(a), y));
      return 1;
    }
    case 533: {
      const auto y = room_of<std::int64_t>(b);
      if (y == 0) return raise(run, kDivideByZero);
      set_room(a, remainder_of(room_of<std::int64_t>(a), y));
      return 1;
    }
    case 470: {
      const SHDEC x = room_of<SHDEC>(a), y = room_of<SHDEC>(b);
      SHDEC zero{}, out{};
      shIntToDec(&zero, 0);
      if (shCompareDec(&y, &zero) == 0) {
        // The other types keep the left operand on this error; a decimal becomes zero with scale
        // 2.
        zero.scale = 2;
        set_room(a, zero);
        return raise(run, kDivideByZero);
      }
      shModDec(&out, &x, &y);
      set_room(a, out);
      return 1;
    }
    case 475:
    case 480:
      word_result(a, static_cast<std::uint32_t>(pick(max, static_cast<std::int32_t>(la), static_cast<std::int32_t>(lb))),
                  0x1D00, OT_LONG, false);
      return 1;
    case 476:
    case 481: word_result(a, pick(max, la, lb), 0x1D00, OT_ULONG, false); return 1;
    case 477:
    case 482: set_room(a, pick(max, room_of<double>(a), room_of<double>(b))); return 1;
    case 534:
    case 535: set_room(a, pick(max, room_of<std::int64_t>(a), room_of<std::int64_t>(b))); return 1;
    default: {  // decimals
      const SHDEC x = room_of<SHDEC>(a), y = room_of<SHDEC>(b);
      SHDEC out{};
      max ? shMaxDec(&out, &x, &y) : shMinDec(&out, &x, &y);
      set_room(a, out);
      return 1;
    }
  }
}

KV_HANDLER(sm_intrinsic_any) {
  (void)result;
  const bool unary = ip[0] == 473 || ip[0] == 474;
  OT_EXPR_SLOT* r = unary ? nullptr : slot(s);
  OT_EXPR_SLOT* l = slot(s, unary ? 1 : 2);
  // The operands count as popped before the operation runs, so a failure returns with the stack
  // already lowered. The result is written to l, and the top is raised over it on success alone.
  s->exprStackTop = l;
  std::int32_t status = 1;
  switch (ip[0]) {
    case 473: status = ot_abs_any(run, &l->node, &l->node); break;
    case 474: status = ot_ceiling_any(run, &l->node, &l->node); break;
    case 471: status = ot_mod_any(run, &l->node, &l->node, &r->node); break;
    case 479: status = ot_min_any(run, &l->node, &l->node, &r->node); break;
    default: status = ot_max_any(run, &l->node, &l->node, &r->node); break;
  }
  if (status != 1) return 0;
  any_result_into_room(run, l);
  s->exprStackTop = l + 1;
  return 1;
}

#undef KV_HANDLER

}  // namespace kvvm::rt
