// The intrinsic function opcodes on the expression stack: results, nulls,
// errors, the free flag and the random numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "vm/interp/rt_testing.h"
#include "vm/interp/rthandlers.h"
#include "vm/objmgr/obvalue.h"
#include "vm/values/otservices.h"

namespace rttest {
namespace {

// The tests push operands as raw nodes, run an opcode through call and inspect the slot left on
// top, down to its type, style and null bit; the last one runs an assembled routine instead. The
// larger tests are tables whose rows hold one closure that pushes the arguments and another that
// checks the result. The fixture keeps one stack and one error list for a whole test, so clear
// comes before the pushes of a case. SetUp lets the run go on after an error, and a test that
// needs the run to stop changes errorAnswer itself.
class Intrinsics : public InterpTest {
 protected:
  void SetUp() override {
    // The base fixture has to be set up first, since the stack and the error answer build on it.
    InterpTest::SetUp();
    make_stack(16);
    rt_.errorAnswer = 1;
  }
  // Wipes the slot, room and flags included, before setting the node, so nothing from an earlier
  // case can pass for a result. The returned pointer lets the caller fill the room.
  OT_EXPR_SLOT* push(OT_DATA_NODE n) {
    auto* t = static_cast<OT_EXPR_SLOT*>(s_->exprStackTop);
    *t = {};
    t->node = n;
    s_->exprStackTop = t + 1;
    return t;
  }
  // Builds an operand whose data sits in the slot itself: the bytes go into the room and the
  // node's value points at them. The address is taken after push, when the slot has its final
  // place on the stack. A value of type T must fit the room.
  template <typename T>
  OT_EXPR_SLOT* push_room(std::uint16_t type, const T& v, bool null = false) {
    OT_EXPR_SLOT* t = push({0, static_cast<std::uint16_t>(null ? 0x0D01 : 0x0D00), type});
    std::memcpy(t->room, &v, sizeof v);
    t->node.value = ot_word(t->room);
    return t;
  }
  OT_EXPR_SLOT* push_dec(const char16_t* text) {
    SHDEC d;
    shAsciiToDec(&d, text);
    return push_room(OT_DECIMAL, d);
  }
  // The type parameter lets the unsigned cases share this helper: -1 pushed as OT_ULONG is the
  // word 0xFFFFFFFF.
  OT_EXPR_SLOT* push_long(std::int32_t v, bool null = false, std::uint16_t type = OT_LONG) {
    return push({static_cast<std::uint32_t>(v), static_cast<std::uint16_t>(null ? 0x1D01 : 0x1D00), type});
  }
  OT_EXPR_SLOT* push_int(std::int16_t v, bool null = false) {
    return push({static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(null ? 0x0501 : 0x0500), OT_INTEGER});
  }
  // The text is duplicated because opcodes run with the free flag release it, which must not
  // happen to a literal. A null pointer makes a null string with a zero value.
  OT_EXPR_SLOT* push_text(const char16_t* text) {
    return push({ot_word(text ? ob_dup_string(s_, text) : nullptr), static_cast<std::uint16_t>(text ? 0x0D00 : 0x0D01),
                 OT_STRING});
  }
  // words[0] both selects the handler and arrives there as ip[0], followed by the operand words.
  // An opcode that reads ip[1] or ip[2] needs them in the vector. The same s_ serves as the run
  // and as the owner of the stack.
  std::uint32_t call(std::vector<std::uint16_t> words) {
    return kvvm::rt::call_opcode(words[0], s_, words.data(), s_, &result_);
  }
  // Drops the slots without freeing what they point to, so owned texts and blobs must be freed
  // before. Emptying the error list lets each row see just its own errors.
  void clear() {
    s_->exprStackTop = s_->exprStackBase;
    rt_.errors.clear();
  }
  // Copying the bytes out avoids reading the room through a pointer of another type.
  static double dbl(const OT_EXPR_SLOT* t) {
    double d;
    std::memcpy(&d, t->room, 8);
    return d;
  }
  static std::int64_t ll(const OT_EXPR_SLOT* t) {
    std::int64_t v;
    std::memcpy(&v, t->room, 8);
    return v;
  }
  static std::u16string dec_text(const OT_EXPR_SLOT* t) {
    char16_t buf[64] = {};
    shDecToAscii(buf, reinterpret_cast<const SHDEC*>(t->room));
    return buf;
  }
  // Compares by value, so the scale of the zero does not matter; the row that cares about the
  // scale checks it apart.
  static bool is_dec_zero(const OT_EXPR_SLOT* t) {
    SHDEC zero;
    shIntToDec(&zero, 0);
    return shCompareDec(reinterpret_cast<const SHDEC*>(t->room), &zero) == 0;
  }
  OT_EXPR_SLOT result_{};
};

// The functions of one double, integer or long argument, with their domain errors.
TEST_F(Intrinsics, FunctionsOfNumbers) {
  struct Case {
    const char* what;
    std::uint16_t op;
    std::function<void()> arg;
    std::vector<std::int32_t> errors;
    std::function<bool(const OT_EXPR_SLOT*)> check;
  };
  // The closure holds a copy of its number, since it runs in the loop long after d has returned.
  // Pushing at that point lets clear run first.
  auto d = [this](double v) { return [=, this] { push_room(OT_DOUBLE, v); }; };
  // The low half is sign-extended because integer results are stored with a zero upper half: -1
  // sits there as 0xFFFF. The whole style is compared, so a stray or missing null bit fails.
  auto is_int = [](std::int16_t v, bool null = false) {
    return [=](const OT_EXPR_SLOT* t) {
      return t->node.type == OT_INTEGER && static_cast<std::int16_t>(t->node.value) == v &&
             t->node.style == (null ? 0x0501 : 0x0500);
    };
  };
  // With the default tolerance of 0 the result must equal v exactly. A NaN result fails at any
  // tolerance, since comparisons with NaN are false.
  auto is_dbl = [](double v, double tolerance = 0) {
    return [=](const OT_EXPR_SLOT* t) { return std::fabs(dbl(t) - v) <= tolerance; };
  };
  // The tolerance is relative, as 170! is near 7e306 and a small absolute one would be far below
  // the spacing of doubles there. For 0.0 it shrinks to exact equality. The value must point into
  // the slot's room, because Fact turns an integer node into a double.
  auto fact = [](double v, bool null) {
    return [=](const OT_EXPR_SLOT* t) {
      return t->node.type == OT_DOUBLE && t->node.style == (null ? 0x0D01 : 0x0D00) &&
             t->node.value == ot_word(t->room) && std::fabs(dbl(t) - v) <= std::fabs(v) * 1e-12;
    };
  };
  // Several rows sit on the edges: 32767.9 floors to the largest 16-bit value and 32768.0 is just
  // past it. A domain error leaves the argument in the slot, so Log(-1) is expected to show -1.0
  // together with error 20505. The null row holds -1.0 as well and expects no error, as a null is
  // not judged against the domain.
  const Case cases[] = {
      {"Int(-0.5)", 393, d(-0.5), {}, is_int(-1)},
      {"Int(32767.9)", 393, d(32767.9), {}, is_int(32767)},
      {"Int(32768.0)", 393, d(32768.0), {}, is_int(0)},
      {"Int(-32769.0)", 393, d(-32769.0), {}, is_int(0)},
      {"Int(NaN)", 393, d(std::nan("")), {}, is_int(0)},
      {"Fact(170)", 401, [this] { push_int(170); }, {}, fact(7.257415615307994e306, false)},
      {"Fact(171) is null, no error", 401, [this] { push_int(171); }, {}, fact(0.0, true)},
      {"Fact(0)", 401, [this] { push_int(0); }, {}, fact(1.0, false)},
      {"Fact(-3)", 401, [this] { push_int(-3); }, {}, fact(1.0, false)},
      {"Fact(null)", 401, [this] { push_int(5, true); }, {}, fact(0.0, true)},
      {"Log(0)", 411, d(0.0), {20505}, is_dbl(0.0)},
      {"Log(-1)", 411, d(-1.0), {20505}, is_dbl(-1.0)},
      {"Log(e)", 411, d(std::exp(1.0)), {}, is_dbl(1.0, 1e-15)},
      {"LogTen(0) is 0 without an error", 412, d(0.0), {}, is_dbl(0.0)},
      {"LogTen(-2)", 412, d(-2.0), {20505}, is_dbl(-2.0)},
      {"LogTen(1000)", 412, d(1000.0), {}, is_dbl(3.0, 1e-15)},
      {"Sqrt(0)", 418, d(0.0), {}, is_dbl(0.0)},
      {"Sqrt(-1)", 418, d(-1.0), {20505}, is_dbl(-1.0)},
      {"Sqrt(NaN)", 418, d(std::nan("")), {20505}, [](const OT_EXPR_SLOT* t) { return std::isnan(dbl(t)); }},
      {"a null Log argument stays", 411, [this] { push_room(OT_DOUBLE, -1.0, true); }, {},
       [](const OT_EXPR_SLOT* t) { return t->node.style == 0x0D01 && dbl(t) == -1.0; }},
      {"Exp(1)", 400, d(1.0), {}, is_dbl(std::exp(1.0), 1e-15)},
      {"Pi(2)", 414, d(2.0), {}, is_dbl(6.283185307179586)},
      {"Abs of the smallest long stays", 394, [this] { push_long(INT32_MIN); },
       {}, [](const OT_EXPR_SLOT* t) { return static_cast<std::int32_t>(t->node.value) == INT32_MIN; }},
      {"Abs of -5 as a longlong", 525, [this] { push_room(OT_LONGLONG, std::int64_t{-5}); }, {},
       [](const OT_EXPR_SLOT* t) { return ll(t) == 5; }},
      {"IntHigh(0x12345678)", 402, [this] { push_long(0x12345678); }, {}, is_int(0x1234)},
      {"IntLow(0x1234FFFF)", 403, [this] { push_long(0x1234FFFF); }, {}, is_int(-1)},
      {"IntLow(null)", 403, [this] { push_long(7, true); }, {}, is_int(-1, true)},
      {"Ceiling(2.1) of a double", 398, d(2.1), {}, is_dbl(3.0)},
  };
  for (const Case& k : cases) {
    clear();
    k.arg();
    // A wrong status ends the test; the checks after it let the loop go on to the next row.
    ASSERT_EQ(call({k.op}), 1u) << k.what;
    EXPECT_EQ(depth(), 1u) << k.what;
    EXPECT_EQ(rt_.errors, k.errors) << k.what;
    EXPECT_TRUE(k.check(top())) << k.what;
  }
  // An error the run does not go on after stops the routine.
  clear();
  // With this answer raise returns 0, and the handler passes that on as its own status.
  rt_.errorAnswer = 0;
  push_room(OT_DOUBLE, -1.0);
  EXPECT_EQ(call({418}), 0u);
}

TEST_F(Intrinsics, CeilingOfDecimals) {
  // The rows take the different ways through the ceiling: -0.5 truncates to 0 and stays, 2.1
  // truncates to 2 and gains 1, and 3 and 2.00 have no fraction and return early.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"-0.5", u"0"}, {u"2.1", u"3"}, {u"-2.1", u"-2"}, {u"3", u"3"}, {u"2.00", u"2.00"}};
  for (const auto& [in, out] : cases) {
    clear();
    push_dec(in);
    ASSERT_EQ(call({398}), 1u);
    SHDEC want, got;
    shAsciiToDec(&want, out);
    std::memcpy(&got, top()->room, 16);
    EXPECT_EQ(shCompareDec(&got, &want), 0) << std::string(in, in + std::char_traits<char16_t>::length(in)) << " gave "
                                            << std::string(dec_text(top()).begin(), dec_text(top()).end());
    EXPECT_EQ(top()->node.type, OT_DECIMAL);
  }
}

// Mod, Min and Max of every type: signs, zero divisors, nulls, equal operands.
TEST_F(Intrinsics, ModMinAndMax) {
  struct Case {
    const char* what;
    std::uint16_t op;
    std::function<void()> args;
    std::vector<std::int32_t> errors;
    std::function<bool(const OT_EXPR_SLOT*)> check;
  };
  // The comma operator fixes the order of the pushes: a goes below and b on top, where the handler
  // finds the divisor or second operand.
  auto longs = [this](std::int32_t a, std::int32_t b, std::uint16_t type = OT_LONG) {
    return [=, this] { push_long(a, false, type), push_long(b, false, type); };
  };
  auto doubles = [this](double a, double b) { return [=, this] { push_room(OT_DOUBLE, a), push_room(OT_DOUBLE, b); }; };
  auto longlongs = [this](std::int64_t a, std::int64_t b) {
    return [=, this] { push_room(OT_LONGLONG, a), push_room(OT_LONGLONG, b); };
  };
  // Type and style are compared too: an unsigned result must keep OT_ULONG and carry no null bit.
  auto is_long = [](std::int32_t v, std::uint16_t type = OT_LONG) {
    return [=](const OT_EXPR_SLOT* t) {
      return static_cast<std::int32_t>(t->node.value) == v && t->node.type == type && t->node.style == 0x1D00;
    };
  };
  // 0.0 == -0.0 holds, so the sign bits are compared as well; otherwise the rows on equal zeros
  // could not tell which operand was chosen.
  auto is_dbl = [](double v) { return [=](const OT_EXPR_SLOT* t) { return dbl(t) == v && !std::signbit(dbl(t)) == !std::signbit(v); }; };
  auto is_ll = [](std::int64_t v) { return [=](const OT_EXPR_SLOT* t) { return ll(t) == v; }; };
  auto is_dec = [](const char16_t* text) {
    return [=](const OT_EXPR_SLOT* t) {
      SHDEC want;
      shAsciiToDec(&want, text);
      return shCompareDec(reinterpret_cast<const SHDEC*>(t->room), &want) == 0;
    };
  };
  auto decs = [this](const char16_t* a, const char16_t* b) { return [=, this] { push_dec(a), push_dec(b); }; };
  // Remainders take the dividend's sign: -7 by 3 gives -1 and 7 by -3 gives 1. As an unsigned
  // long, -1 is 4294967295, so its remainder by 10 is 5 and it is greater than 3. After a division
  // by zero the left operand is expected unchanged, except for decimals, which give zero with
  // scale 2.
  const Case cases[] = {
      {"Mod(7, -3) long", 467, longs(7, -3), {}, is_long(1)},
      {"Mod(-7, 3) long", 467, longs(-7, 3), {}, is_long(-1)},
      {"Mod of the smallest long by -1", 467, longs(INT32_MIN, -1), {}, is_long(0)},
      {"Mod long by 0", 467, longs(7, 0), {20501}, is_long(7)},
      {"Mod ulong", 468, longs(-1, 10, OT_ULONG), {}, is_long(5, OT_ULONG)},
      {"Mod ulong by 0", 468, longs(3, 0, OT_ULONG), {20501}, is_long(3, OT_ULONG)},
      {"Mod(7, -3) double", 469, doubles(7, -3), {}, is_dbl(1)},
      {"Mod(-7, 3) double", 469, doubles(-7, 3), {}, is_dbl(-1)},
      {"Mod double by 0", 469, doubles(7, 0), {20501}, is_dbl(7)},
      {"Mod double by NaN", 469, doubles(7, std::nan("")), {}, [](const OT_EXPR_SLOT* t) { return std::isnan(dbl(t)); }},
      {"Mod(7, -3) longlong", 533, longlongs(7, -3), {}, is_ll(1)},
      {"Mod(-7, 3) longlong", 533, longlongs(-7, 3), {}, is_ll(-1)},
      {"Mod of the smallest longlong by -1", 533, longlongs(INT64_MIN, -1), {}, is_ll(0)},
      {"Mod longlong by 0", 533, longlongs(7, 0), {20501}, is_ll(7)},
      {"Mod(7.5, 2) decimal", 470, decs(u"7.5", u"2"), {}, is_dec(u"1.5")},
      {"Mod decimal by 0 gives zero", 470, decs(u"7.5", u"0.00"), {20501},
       [](const OT_EXPR_SLOT* t) { return reinterpret_cast<const SHDEC*>(t->room)->scale == 2 && is_dec_zero(t); }},
      {"Min long", 475, longs(-2, 3), {}, is_long(-2)},
      {"Max ulong compares unsigned", 481, longs(-1, 3, OT_ULONG), {}, is_long(-1, OT_ULONG)},
      {"Min of 0.0 and -0.0 takes the second", 477, doubles(0.0, -0.0), {}, is_dbl(-0.0)},
      {"Max of -0.0 and 0.0 takes the second", 482, doubles(-0.0, 0.0), {}, is_dbl(0.0)},
      {"Max with NaN takes the second", 482, doubles(std::nan(""), 2.0), {}, is_dbl(2.0)},
      {"Max longlong", 535, longlongs(-5, 4), {}, is_ll(4)},
      {"Min decimal", 478, decs(u"1.25", u"-3"), {}, is_dec(u"-3")},
      {"Max decimal", 483, decs(u"1.25", u"-3"), {}, is_dec(u"1.25")},
  };
  for (const Case& k : cases) {
    clear();
    k.args();
    ASSERT_EQ(call({k.op}), 1u) << k.what;
    EXPECT_EQ(depth(), 1u) << k.what;
    EXPECT_EQ(rt_.errors, k.errors) << k.what;
    EXPECT_TRUE(k.check(top())) << k.what;
  }
  // A null operand makes a null result whatever the other.
  for (std::uint16_t op : {467, 475, 480}) {
    clear();
    // The divisor is null and has the value 0 at once, so opcode 467 would raise here if it looked
    // at the value before the null bit.
    push_long(0), push_long(0, true);
    ASSERT_EQ(call({op}), 1u);
    EXPECT_TRUE(ot_is_null(&top()->node)) << op;
    EXPECT_TRUE(rt_.errors.empty()) << op << ": no divide by zero for a null";
  }
}

// The functions of texts and blobs, with the free flag.
TEST_F(Intrinsics, FunctionsOfTexts) {
  struct Case {
    const char* what;
    // Holds the opcode, the free flag and, for Blob, the number of arguments.
    std::vector<std::uint16_t> ins;
    std::function<void()> arg;
    std::function<bool(const OT_EXPR_SLOT*)> check;
  };
  auto txt = [this](const char16_t* t) { return [=, this] { push_text(t); }; };
  // A long is compared in full, while a 16-bit result is sign-extended first, so the same -1
  // describes a null Asc and a null Len.
  auto is_word = [](std::int32_t v, std::uint16_t type, std::uint16_t style) {
    return [=](const OT_EXPR_SLOT* t) {
      return static_cast<std::int32_t>(type == OT_LONG ? static_cast<std::int32_t>(t->node.value)
                                                       : static_cast<std::int16_t>(t->node.value)) == v &&
             t->node.type == type && t->node.style == style;
    };
  };
  // got is tested before the string is built, as constructing one from a null pointer is
  // undefined.
  auto is_text = [](const char16_t* want) {
    return [=](const OT_EXPR_SLOT* t) {
      const auto* got = ot_ptr<char16_t>(&t->node);
      return t->node.type == OT_STRING && t->node.style == 0x0D00 && got && std::u16string(got) == want;
    };
  };
  // The size is compared first, so memcmp does not read past the end of a shorter blob.
  auto blob_of = [](std::vector<std::uint8_t> bytes) {
    return [=](const OT_EXPR_SLOT* t) {
      const void* b = ot_ptr<void>(&t->node);
      return t->node.type == OT_BLOB && b && ot_blob_size(b) == bytes.size() &&
             std::memcmp(ot_blob_bytes(b), bytes.data(), bytes.size()) == 0;
    };
  };
  auto null_blob = [](const OT_EXPR_SLOT* t) { return t->node.type == OT_BLOB && t->node.style == 0x0D01 && !t->node.value; };
  // A null argument gives -1 or 0 under a null style, whereas IsNull answers with a plain boolean.
  // In the Blob rows, a text without an encoding yields UTF-16 with the low byte first; encoding 2
  // turns U+00E9 into the two bytes 0xC3 0xA9, and 3 puts the high byte first.
  const Case cases[] = {
      {"Asc(\"abc\")", {396, 1}, txt(u"abc"), is_word(u'a', OT_INTEGER, 0x0500)},
      {"Asc of the empty text", {396, 1}, txt(u""), is_word(0, OT_INTEGER, 0x0500)},
      {"Asc(null)", {396, 1}, txt(nullptr), is_word(-1, OT_INTEGER, 0x0501)},
      {"Len(\"h\\u00e9llo\")", {409, 1}, txt(u"h\u00e9llo"), is_word(5, OT_LONG, 0x1D00)},
      {"Len of the empty text", {409, 1}, txt(u""), is_word(0, OT_LONG, 0x1D00)},
      {"Len(null) is null, -1", {409, 1}, txt(nullptr), is_word(-1, OT_LONG, 0x1D01)},
      {"Len of a null blob", {410, 0}, [this] { push({0, 0x0D01, OT_BLOB}); }, is_word(-1, OT_LONG, 0x1D01)},
      {"IsNumber(\"12.5\")", {406, 1}, txt(u"12.5"), is_word(1, OT_BOOLEAN, 0x0500)},
      {"IsNumber of the empty text", {406, 1}, txt(u""), is_word(0, OT_BOOLEAN, 0x0500)},
      {"IsNumber(\"1x\")", {406, 1}, txt(u"1x"), is_word(0, OT_BOOLEAN, 0x0500)},
      {"IsDate(\"2004-02-29\")", {404, 1}, txt(u"2004-02-29"), is_word(1, OT_BOOLEAN, 0x0500)},
      {"IsDate(\"2004-02-30\")", {404, 1}, txt(u"2004-02-30"), is_word(0, OT_BOOLEAN, 0x0500)},
      {"IsDate(null)", {404, 1}, txt(nullptr), is_word(0, OT_BOOLEAN, 0x0501)},
      {"IsTime(\"10:15:30\")", {407, 1}, txt(u"10:15:30"), is_word(1, OT_BOOLEAN, 0x0500)},
      {"IsTime(\"noon-ish\")", {407, 1}, txt(u"noon-ish"), is_word(0, OT_BOOLEAN, 0x0500)},
      {"IsNull(null) is true and not null", {405, 1}, txt(nullptr), is_word(1, OT_BOOLEAN, 0x0500)},
      {"IsNull of a text", {405, 1}, txt(u"x"), is_word(0, OT_BOOLEAN, 0x0500)},
      {"IsValid of an object holding no instance", {408}, [this] { push({0, 0x0D00, 0x8001}); },
       is_word(0, OT_BOOLEAN, 0x0500)},
      {"IsValid of an object", {408}, [this] { push({ot_word(this), 0x0D00, 0x8001}); },
       is_word(1, OT_BOOLEAN, 0x0500)},
      {"Upper", {420, 1}, txt(u"abc \u00e9"), is_text(u"ABC \u00c9")},
      {"Lower", {413, 0}, txt(u"ABC \u00c9"), is_text(u"abc \u00e9")},
      {"Lower(null)", {413, 1}, txt(nullptr),
       [](const OT_EXPR_SLOT* t) { return t->node.style == 0x0D01 && !t->node.value && t->node.type == OT_STRING; }},
      {"Blob(\"AB\")", {397, 1, 1}, txt(u"AB"), blob_of({'A', 0, 'B', 0})},
      {"Blob of UTF-8", {397, 1, 2}, [this] { push_text(u"A\u00e9"), push_int(2); }, blob_of({'A', 0xC3, 0xA9})},
      {"Blob of big-endian UTF-16", {397, 1, 2}, [this] { push_text(u"AB"), push_int(3); }, blob_of({0, 'A', 0, 'B'})},
      {"Blob(null, encoding)", {397, 1, 2}, [this] { push_text(nullptr), push_int(3); }, null_blob},
      {"Blob(text, null encoding)", {397, 1, 2}, [this] { push_text(u"x"), push_int(3, true); }, null_blob},
  };
  for (const Case& k : cases) {
    clear();
    k.arg();
    // The argument's pointer is taken before the call, because the result overwrites the slot.
    // With two arguments Blob has its encoding on top, so the text is the second slot down.
    const OT_EXPR_SLOT* arg = top(k.ins[0] == 397 && k.ins[2] == 2 ? 2 : 1);
    const char16_t* argText = arg->node.type == OT_STRING ? ot_ptr<char16_t>(&arg->node) : nullptr;
    // The IsValid rows consist of the opcode alone, so a missing flag counts as clear.
    const bool freeFlag = k.ins.size() > 1 && k.ins[1];
    ASSERT_EQ(call(k.ins), 1u) << k.what;
    EXPECT_EQ(depth(), 1u) << k.what;
    EXPECT_TRUE(k.check(top())) << k.what;
    EXPECT_TRUE(rt_.errors.empty()) << k.what;
    // Texts the opcode made belong to the slot; a temporary argument without
    // the free flag is the test's to free.
    if (argText && !freeFlag) ob_free_value(s_, const_cast<char16_t*>(argText));
    if (top()->node.type == OT_STRING || top()->node.type == OT_BLOB) ot_free_val_ptr(s_, &top()->node);
  }
}

// Rand: 15-bit values, 1 to n, the same sequence after the same seed.
TEST_F(Intrinsics, RandomNumbers) {
  // The lambda returns a value, so it uses EXPECT: ASSERT leaves with a bare return and needs a
  // void function. Between calls nothing but the generator's state carries over.
  auto rand_of = [this](std::int32_t n) {
    clear();
    push_long(n);
    EXPECT_EQ(call({415}), 1u);
    EXPECT_EQ(top()->node.type, OT_LONG);
    return static_cast<std::int32_t>(top()->node.value);
  };
  // A bound of zero or less yields 0, outside the usual range that starts at 1.
  EXPECT_EQ(rand_of(0), 0);
  EXPECT_EQ(rand_of(-5), 0);
  std::int32_t highest = 0;
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(rand_of(1), 1);
    const std::int32_t v = rand_of(100000);
    ASSERT_GE(v, 1);
    // A 15-bit draw has 32768 values, so even a bound of 100000 cannot give more than 32768.
    ASSERT_LE(v, 32768);
    highest = std::max(highest, v);
    const std::int32_t ten = rand_of(10);
    ASSERT_GE(ten, 1);
    ASSERT_LE(ten, 10);
  }
  // With 14 bits the largest possible result would be 16384.
  EXPECT_GT(highest, 16384) << "values use all 15 bits";
  auto sequence = [&](std::uint32_t seed) {
    // Reseeding at the start makes each sequence independent of the draws before it.
    ot_randomize(s_, seed);
    std::vector<std::int32_t> v;
    for (int i = 0; i < 20; ++i) v.push_back(rand_of(1000));
    return v;
  };
  EXPECT_EQ(sequence(42), sequence(42));
  EXPECT_NE(sequence(42), sequence(43));
  // The opcodes the compiler never emits change nothing and report.
  for (std::uint16_t op : {416, 526}) {
    clear();
    push_room(OT_DOUBLE, 2.0);
    EXPECT_EQ(call({op}), 1u);
    EXPECT_EQ(dbl(top()), 2.0);
  }
  // The reports of both rounds are kept, as clear does not touch this list, and they stand in the
  // order of the loop.
  EXPECT_EQ(objects_.internalErrors,
            (std::vector<std::u16string>{u"RAND_DOUBLE should not be generated", u"RAND_LONGLONG should not be generated"}));
}

// The any members hand the work to the any operations; results of inline
// types land in the slot's room.
TEST_F(Intrinsics, AnyMembers) {
  clear();
  push(owned_double(-2.5));
  ASSERT_EQ(call({473}), 1u);
  EXPECT_EQ(depth(), 1u);
  // Wherever the operand's double was held, the result has to lie in the slot's own room.
  EXPECT_EQ(top()->node.value, ot_word(top()->room));
  EXPECT_EQ(dbl(top()), 2.5);
  clear();
  push_long(-7), push_long(3);
  ASSERT_EQ(call({471}), 1u);
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(static_cast<std::int32_t>(top()->node.value), -1);
  clear();
  // The larger operand is the long 2, yet the result is expected as a double, the type of the
  // other operand.
  push_long(2), push(owned_double(1.5));
  ASSERT_EQ(call({484}), 1u);
  EXPECT_EQ(top()->node.type, OT_DOUBLE);
  EXPECT_EQ(dbl(top()), 2.0);
  // Mod of a string and an integer answers 1 and leaves the left operand.
  clear();
  OT_EXPR_SLOT* l = push_text(u"abc");
  // Kept to show below that the very same text is left in the slot, not a copy of it.
  const std::uintptr_t text = l->node.value;
  push_int(2);
  ASSERT_EQ(call({471}), 1u);
  EXPECT_EQ(depth(), 1u);
  EXPECT_EQ(top()->node.value, text);
  EXPECT_EQ(top()->node.type, OT_STRING);
  // The left operand was not consumed, so its text is still the test's to free.
  ot_free_val_ptr(s_, &top()->node);
  // An error of the operation stops the routine with the operands popped.
  clear();
  rt_.errorAnswer = 0;
  push(owned_string(u"x"));
  // The handler lowers the stack before the operation and raises it again on success alone, hence
  // the depth of 0.
  EXPECT_EQ(call({473}), 0u);
  EXPECT_EQ(depth(), 0u);
}

// Every intrinsic opcode leaves the stack at its table effect.
TEST_F(Intrinsics, EachOpcodeMovesTheStackByItsEffect) {
  // The opcodes are grouped by the operands and words they need: those in text also read a free
  // flag, and those in pair take two operands.
  const std::uint16_t unary[] = {393, 394, 395, 525, 472, 398, 399, 400, 401, 402, 403, 411, 412,
                                 414, 415, 416, 526, 417, 418, 419, 408, 473, 474};
  const std::uint16_t text[] = {396, 404, 405, 406, 407, 409, 410, 413, 420};
  const std::uint16_t pair[] = {467, 468, 469, 533, 470, 471, 475, 476, 477, 534, 478, 479, 480, 481, 482, 535, 483, 484};
  auto probe = [&](std::vector<std::uint16_t> ins, int args) {
    clear();
    // Null longs can stand in for arguments of other types here: divisors and domains are not
    // judged for a null, and there is no text or blob to free.
    for (int i = 0; i < args; ++i) push_long(1, true);
    const auto before = static_cast<std::int32_t>(depth());
    std::vector<std::uint16_t> words = ins;
    // Padding to four words gives handlers that read ip[1] or ip[2] a zero to find.
    words.resize(4, 0);
    std::int32_t effect = kvvm::rt::opcode_effect(ins[0]);
    ASSERT_EQ(call(words), 1u) << ins[0];
    EXPECT_EQ(static_cast<std::int32_t>(depth()) - before, effect) << ins[0];
    // A matching depth alone would not show that the opcode has a handler of its own.
    EXPECT_NE(kvvm::rt::opcode_handler(ins[0]), &kvvm::rt::sm_not_built) << ins[0];
  };
  for (std::uint16_t op : unary) probe({op}, 1);
  for (std::uint16_t op : text) probe({op, 0}, 1);
  for (std::uint16_t op : pair) probe({op}, 2);
  // The third word is the argument count, so this is the form without an encoding.
  probe({397, 0, 1}, 1);
  // The two-argument Blob pops its encoding although its table effect is 0.
  clear();
  // Both operands are null, so no conversion takes place and the result owns nothing.
  push_text(nullptr), push_int(1, true);
  ASSERT_EQ(call({397, 0, 2}), 1u);
  EXPECT_EQ(depth(), 1u);
}

// An assembled routine of intrinsics passes the builder's stack check and runs.
TEST_F(Intrinsics, AssembledRoutineRuns) {
  // The local starts at 0, so the 10 found at the end must come from the assignment.
  rt_.locals[0] = {0, 0x1C00, OT_LONG};
  // The variable is pushed first and waits below the operands: -7 mod 3 gives -1, the larger of -1
  // and 10 is 10, and the assignment uses up both remaining slots, which leaves the stack empty.
  const std::string code =
      "SM_PUSH_LOCAL_VAR_LV 0\n"
      "SM_PUSH_CONST_LONG -7L\n"
      "SM_PUSH_CONST_LONG 3L\n"
      "SM_MOD_LONG\n"
      "SM_PUSH_CONST_LONG 10L\n"
      "SM_MAX_LONG\n"
      "SM_ASSIGN_LONG 0\n"
      "SM_RETURN\n";
  EXPECT_EQ(run_checked(code), 0);
  EXPECT_EQ(depth(), 0u);
  EXPECT_EQ(rt_.locals[0].value, 10u);
}

}  // namespace
}  // namespace rttest
