// Arithmetic on any values: the result type the operands pick, the value,
// the null rule and the errors.
#include "vm/values/otany.h"

#include <cmath>
#include <functional>
#include <string>

#include "vm/values/ot_class_testing.h"

namespace ottest {
namespace {

// Builds operand records by hand for the any operators. The style and type words are written as
// literals, so a row can set the null bit, the array style or a type directly instead of going
// through the conversions under test.
class AnyArithmetic : public ClassValueTest {
 protected:
  // The double lives in a block of its own and the record carries its address. A null one still
  // gets a block and a value; just the lowest style bit differs, 0x0D01 against 0x0D00.
  OT_DATA_NODE dbl(double d, bool null = false) {
    double* b = ob_alloc_double(s_);
    *b = d;
    return {ot_word(b), static_cast<std::uint16_t>(null ? 0x0D01 : 0x0D00), OT_DOUBLE};
  }
  // Copies the float's bit pattern into the word. A plain cast would convert the number instead:
  // 2.0f has to be stored as 0x40000000, not as 2.
  static OT_DATA_NODE real(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return {bits, 0x0900, OT_REAL};
  }
  // Goes through uint16_t so that -1 is stored as 0xFFFF with the upper bits clear rather than
  // sign-extended over the whole word. Characters, bytes and unsigned integers are built here too,
  // by passing another type.
  static OT_DATA_NODE i(std::int16_t v, std::uint16_t type = OT_INTEGER) {
    return {static_cast<std::uint16_t>(v), 0x0500, type};
  }
  // A null long keeps the number it was given, so a row with a null 5 shows that the style bit
  // decides and not a zero word.
  static OT_DATA_NODE l(std::int32_t v, std::uint16_t type = OT_LONG, bool null = false) {
    return {static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(null ? 0x1D01 : 0x1D00), type};
  }
  std::u16string dec_text(const OT_DATA_NODE& r) {
    char16_t buf[64] = {};
    shDecToAscii(buf, ot_ptr<SHDEC>(&r));
    return buf;
  }
};

using Binary = std::int32_t (*)(ob_this*, OT_DATA_NODE*, OT_DATA_NODE*, OT_DATA_NODE*);

// Runs one operator per row on fresh operands and checks status, errors, result type and value.
// The status is expected to be 1 in the failing rows as well, so a failure shows in the error list
// alone.
TEST_F(AnyArithmetic, ResultTypesValuesNullsAndErrors) {
  struct Case {
    const char* what;
    Binary op;
    OT_DATA_NODE a, b;
    std::uint16_t type;  // 0: nothing written
    // Zero means that the error list must be empty, not that a code 0 is reported.
    std::int32_t error;
    // Called when type is not 0. Rows that leave the result open, such as an overflow, pass any,
    // which accepts whatever was written.
    std::function<bool(ob_this*, const OT_DATA_NODE&)> value;
  };
  // Reads through the longlong getter so that one check serves long, unsigned long and longlong
  // results. For long -1 plus unsigned long 1 the 32-bit sum 0xFFFFFFFF + 1 wraps to 0.
  auto is_long = [](std::int64_t v) {
    return [v](ob_this* s, const OT_DATA_NODE& r) { return ot_get_longlong_value(s, &r) == v; };
  };
  // Compares exactly, which works because 3.5, -512, 1 and the like have exact binary forms. A row
  // expecting 0.1 would need a tolerance.
  auto is_double = [](double v) {
    return [v](ob_this* s, const OT_DATA_NODE& r) { return ot_get_double_value(s, &r) == v; };
  };
  auto null = [](ob_this*, const OT_DATA_NODE& r) { return ot_is_null(&r); };
  auto any = [](ob_this*, const OT_DATA_NODE&) { return true; };
  // Several rows sit on a boundary. 30000 + 30000 is 60000, past the 16-bit limit of 32767, so the
  // sum must widen to long. A null operand wins over a zero divisor: null / 0 reports nothing,
  // while 7 / 0 reports 20501. A real product past the range is an error, yet a real sum past it
  // is not. -7 mod 2 is -1, taking the sign of the dividend, and the most negative long mod -1
  // must give 0, a case that is undefined for the plain C++ operator.
  const Case cases[] = {
      {"integer + integer gives long", ot_add_any, i(30000), i(30000), OT_LONG, 0, is_long(60000)},
      {"integer + unsignedinteger", ot_add_any, i(5), i(1, OT_UINT), OT_ULONG, 0, is_long(6)},
      {"long -1 + unsignedlong 1", ot_add_any, l(-1), l(1, OT_ULONG), OT_ULONG, 0, is_long(0)},
      {"long / long gives double", ot_div_any, l(7), l(2), OT_DOUBLE, 0, is_double(3.5)},
      {"long / 0", ot_div_any, l(7), l(0), OT_DOUBLE, 20501, any},
      {"null long + 1", ot_add_any, l(5, OT_LONG, true), l(1), OT_LONG, 0, null},
      {"null / 0 gives a null double", ot_div_any, l(5, OT_LONG, true), l(0), OT_DOUBLE, 0, null},
      {"double overflow", ot_mul_any, dbl(1e308), dbl(10), OT_DOUBLE, 20525, any},
      {"negative double overflow", ot_mul_any, dbl(-1e308), dbl(10), OT_DOUBLE, 20525, any},
      {"real overflow", ot_mul_any, real(3e38f), real(2), OT_REAL, 20525, any},
      {"real sums are unchecked", ot_add_any, real(3e38f), real(3e38f), OT_REAL, 0, any},
      {"negative base, fractional power", ot_pow_any, dbl(-8), dbl(0.5), OT_DOUBLE, 20527, any},
      {"-8 ^ 3", ot_pow_any, dbl(-8), dbl(3), OT_DOUBLE, 0, is_double(-512)},
      {"2 ^ -1 as long", ot_pow_any, l(2), l(-1), OT_LONG, 0, is_long(0)},
      {"longlong wraps", ot_add_any, ll(INT64_MAX), ll(1), OT_LONGLONG, 0, is_long(INT64_MIN)},
      {"decimal / zero", ot_div_any, dec(u"1"), dec(u"0"), OT_DECIMAL, 20501, any},
      {"decimal with real divides as real", ot_div_any, dec(u"1"), real(4), OT_REAL, 0,
       [](ob_this* s, const OT_DATA_NODE& r) { return ot_get_float_value(s, &r) == 0.25f; }},
      {"date + integer", ot_add_any, {0, 0x0D01, OT_DATE}, i(1), 0, 20540, any},
      {"string + character", ot_add_any, text(u"a"), i(u'b', OT_CHARACTER), 0, 20540, any},
      {"an array", ot_add_any, {0, 0x2D00, OT_INTEGER}, i(1), 0, 20529, any},
      {"strings join", ot_add_any, text(u"ab"), text(u"cd"), OT_STRING, 0,
       [](ob_this*, const OT_DATA_NODE& r) { return std::u16string(ot_ptr<char16_t>(&r)) == u"abcd"; }},
      {"string + null string", ot_add_any, text(u"ab"), {0, 0x0D01, OT_STRING}, OT_STRING, 0, null},
      {"long -7 mod 2", ot_mod_any, l(-7), l(2), OT_LONG, 0, is_long(-1)},
      {"most negative long mod -1", ot_mod_any, l(INT32_MIN), l(-1), OT_LONG, 0, is_long(0)},
      {"mod by zero", ot_mod_any, l(3), l(0), OT_LONG, 20501, null},
      {"max of not-a-number and 1", ot_max_any, dbl(std::nan("")), dbl(1), OT_DOUBLE, 0, is_double(1)},
      {"min of 2 and 5", ot_min_any, l(2), l(5), OT_LONG, 0, is_long(2)},
  };
  for (const Case& k : cases) {
    // The operators take pointers to non-const records and the table is const, so they work on
    // copies.
    OT_DATA_NODE a = k.a, b = k.b;
    // 0xDEAD marks the result as untouched; rows with type 0 look for it afterwards.
    OT_DATA_NODE out{0xDEAD, 0x0500, OT_VOID};
    const std::int32_t status = k.op(s_, &out, &a, &b);
    EXPECT_EQ(status, 1) << k.what;
    // The comparison is with this row's code alone, so reading the list must also empty it for the
    // next row.
    EXPECT_EQ(errors(), k.error ? std::vector<std::int32_t>{k.error} : std::vector<std::int32_t>{}) << k.what;
    if (k.type) {
      EXPECT_EQ(out.type, k.type) << k.what;
      EXPECT_TRUE(k.value(s_, out)) << k.what;
    } else {
      EXPECT_EQ(out.value, 0xDEADu) << k.what << ": nothing written";
    }
  }
  // Mod of a string and an integer writes nothing and answers 1.
  OT_DATA_NODE t = text(u"x"), one = i(1);
  // The result starts as a copy of the string record, so an unchanged word shows that nothing was
  // written.
  OT_DATA_NODE out = t;
  EXPECT_EQ(ot_mod_any(s_, &out, &t, &one), 1);
  EXPECT_EQ(out.value, t.value);
}

// Covers the one-operand operators, the in-place steps and the type checks. One record v is
// refilled between the calls, and where a step reports an error the list is read straight after
// it.
TEST_F(AnyArithmetic, UnaryAndSteps) {
  // 32768 does not fit 16 bits, so negating -32768 wraps back to the same value, and no error is
  // expected.
  OT_DATA_NODE v = i(-32768), out{};
  EXPECT_EQ(ot_neg_any(s_, &out, &v), 1);
  EXPECT_EQ(static_cast<std::int16_t>(out.value), -32768);
  // The same wrap at 32 bits: the absolute value of INT32_MIN is one more than INT32_MAX and comes
  // back negative.
  v = l(INT32_MIN);
  EXPECT_EQ(ot_abs_any(s_, &out, &v), 1);
  EXPECT_EQ(static_cast<std::int32_t>(out.value), INT32_MIN);
  v = dec(u"2.1");
  EXPECT_EQ(ot_ceiling_any(s_, &out, &v), 1);
  EXPECT_EQ(ot_get_double_value(s_, &out), 3.0);
  // A boolean has no negative. The call still answers 1, and 20541 in the list is the sign of
  // refusal.
  v = {1, 0x0500, OT_BOOLEAN};
  EXPECT_EQ(ot_neg_any(s_, &out, &v), 1);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20541});

  OT_DATA_NODE n{7, 0x0501, OT_INTEGER};
  EXPECT_EQ(ot_incr_any(s_, &n), 1);
  EXPECT_EQ(n.value, 7u) << "a null stays as it is";
  // 255 + 1 is 256, whose low byte is 0. The mask leaves the upper bits of the word open.
  OT_DATA_NODE b = i(255, OT_BYTE);
  EXPECT_EQ(ot_incr_any(s_, &b), 1);
  EXPECT_EQ(b.value & 0xFF, 0u);
  OT_DATA_NODE flag{1, 0x0500, OT_BOOLEAN};
  EXPECT_EQ(ot_incr_any(s_, &flag), 1);
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20541});
  OT_DATA_NODE d = dec(u"1.5");
  EXPECT_EQ(ot_decr_any(s_, &d), 1);
  EXPECT_EQ(dec_text(d), u"0.5");

  // Checks before a value is taken out of an any.
  OT_DATA_NODE big = l(5);
  // Both checks answer 1, so the status cannot tell them apart. The single 20519 read below
  // belongs to the blob check, which shows that the math check accepted the long silently.
  EXPECT_EQ(ot_check_any_math_type(s_, &big, OT_LONG), 1);
  EXPECT_EQ(ot_check_any_binary_type(s_, &big, OT_BLOB), 1) << "the error call's answer";
  EXPECT_EQ(errors(), std::vector<std::int32_t>{20519});
  // A byte array is accepted where a blob is asked for. The test made the array, so it also frees
  // it.
  OT_DATA_NODE bytes{ot_word(kvvm::ot::seams().array_create_dynamic(s_, 0x0500, OT_BYTE)), 0x2D00, OT_BYTE};
  EXPECT_EQ(ot_check_any_binary_type(s_, &bytes, OT_BLOB), 1);
  EXPECT_TRUE(errors().empty());
  ot_free_out_node(s_, &bytes);

  // A duplicated text is a copy of its own.
  OT_DATA_NODE t = text(u"dup");
  // Duplicating replaces the word inside the record, so the old address has to be saved first to
  // compare with.
  const std::uintptr_t before = t.value;
  EXPECT_EQ(ot_duplicate_any(s_, &t), 1);
  EXPECT_NE(t.value, before);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&t)), u"dup");
}

// Uses the table pattern of the arithmetic test with boolean results. The value column folds three
// outcomes into one number: 0 or 1, null, and nothing written.
TEST_F(AnyArithmetic, ComparisonsAndLogic) {
  struct Case {
    const char* what;
    Binary op;
    OT_DATA_NODE a, b;
    std::int32_t value;  // -1: null; -2: nothing written
    std::int32_t error;
  };
  const OT_DATA_NODE yes{1, 0x0500, OT_BOOLEAN}, nothing{0, 0x0501, OT_BOOLEAN};
  // Some expectations are easy to get wrong. Integer -1 against unsigned integer 1 compares as
  // unsigned, 65535 > 1, so it is true. The string ab equals the character a although it is
  // longer. Null or true stays null, unlike SQL's three-valued logic. The array row reports an
  // error and still writes false, while the date row writes nothing. A boolean mixed with an
  // integer reports 20540 for and, but 20541 for or.
  const Case cases[] = {
      {"long 5 = real 5", ot_eq_any, l(5), real(5), 1, 0},
      {"integer -1 > unsignedinteger 1", ot_gt_any, i(-1), i(1, OT_UINT), 1, 0},
      {"null string = a", ot_eq_any, {0, 0x0D01, OT_STRING}, text(u"a"), -1, 0},
      {"abc = ABC", ot_eq_any, text(u"abc"), text(u"ABC"), 0, 0},
      {"string b > character a", ot_gt_any, text(u"b"), i(u'a', OT_CHARACTER), 1, 0},
      {"ab = character a", ot_eq_any, text(u"ab"), i(u'a', OT_CHARACTER), 1, 0},
      {"date = string", ot_eq_any, {0, 0x0D01, OT_DATE}, text(u"x"), -2, 20540},
      {"integer array = integer", ot_eq_any, {0, 0x2D00, OT_INTEGER}, i(1), 0, 20529},
      {"true and null", ot_and_any, yes, nothing, -1, 0},
      {"null or true", ot_or_any, nothing, yes, -1, 0},
      {"boolean and integer", ot_and_any, yes, i(1), -2, 20540},
      {"boolean or integer", ot_or_any, yes, i(1), -2, 20541},
  };
  for (const Case& k : cases) {
    OT_DATA_NODE a = k.a, b = k.b;
    OT_DATA_NODE out{0xDEAD, 0, OT_VOID};
    EXPECT_EQ(k.op(s_, &out, &a, &b), 1) << k.what;
    EXPECT_EQ(errors(), k.error ? std::vector<std::int32_t>{k.error} : std::vector<std::int32_t>{}) << k.what;
    if (k.value == -2) {
      EXPECT_EQ(out.value, 0xDEADu) << k.what;
      // With nothing written there is no type or null bit to look at, so the remaining checks are
      // skipped.
      continue;
    }
    EXPECT_EQ(out.type, OT_BOOLEAN) << k.what;
    EXPECT_EQ(ot_is_null(&out), k.value == -1) << k.what;
    // The word of a null result is left unchecked; just its null bit and type count.
    if (k.value >= 0) {
      EXPECT_EQ(out.value, static_cast<std::uint32_t>(k.value)) << k.what;
    }
  }
  OT_DATA_NODE n = nothing, out{};
  EXPECT_EQ(ot_not_any(s_, &out, &n), 1);
  EXPECT_TRUE(ot_is_null(&out));
}

}  // namespace
}  // namespace ottest
