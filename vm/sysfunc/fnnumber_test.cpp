// The numeric functions: per-type reads, the wider type of two operands,
// the errors of zero divisors and domains, factorial's end, the halves of a
// long, and random numbers from the one generator.
#include "vm/sysfunc/fnnumber.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vm/sysfunc/fn_testing.h"
#include "vm/values/otservices.h"

namespace {

// Calls the handlers through the fixture and checks the result, type, null state and raised errors
// it holds afterwards. double_of and int_of also demand the answer 1, the right type and a result
// that is not null, so tests that expect a null or another answer use call directly. The error
// tests steer the fixture through rt_: errors collects what was raised and must be cleared between
// cases, and errorAnswer sets what raising answers. The random tests rely on the session keeping
// its generator state from call to call.
class Numbers : public fntest::SysFuncTest {
 protected:
  double double_of(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(h, std::move(args)), 1);
    EXPECT_EQ(type(), OT_DOUBLE);
    EXPECT_FALSE(is_null());
    return double_value();
  }
  std::int16_t int_of(fntest::Handler h, std::vector<OT_DATA_NODE> args) {
    EXPECT_EQ(call(h, std::move(args)), 1);
    EXPECT_EQ(type(), OT_INTEGER);
    EXPECT_FALSE(is_null());
    return int_value();
  }
};

TEST_F(Numbers, PerTypeFunctions) {
  EXPECT_EQ(double_of(fnAbs, {i16(-5)}), 5.0);
  // A longlong is not among the types read, so the result is 0 rather than 5.
  EXPECT_EQ(double_of(fnAbs, {ll(-5)}), 0.0);
  EXPECT_EQ(double_of(fnAbs, {dec(u"-2.25")}), 2.25);
  // The smallest long has a magnitude too.
  EXPECT_EQ(double_of(fnAbs, {lng(-2147483647 - 1)}), 2147483648.0);
  EXPECT_EQ(double_of(fnCeiling, {dbl(-2.5)}), -2.0);
  EXPECT_EQ(double_of(fnCeiling, {dec(u"2.01")}), 3.0);
  EXPECT_EQ(int_of(fnInt, {dbl(-2.5)}), -3);
  EXPECT_EQ(int_of(fnInt, {dbl(70000.9)}), 4464);
  EXPECT_EQ(int_of(fnInt, {lng(70000)}), 4464);
  EXPECT_EQ(int_of(fnInt, {dec(u"-0.5")}), -1);
  EXPECT_EQ(int_of(fnInt, {dbl(1e300)}), -1);  // held at the largest longlong, then cut
  EXPECT_EQ(int_of(fnSign, {byte(0)}), 0);
  EXPECT_EQ(int_of(fnSign, {dbl(-0.5)}), -1);
  EXPECT_EQ(int_of(fnSign, {ulng(7)}), 1);
  EXPECT_EQ(int_of(fnSign, {ll(-7)}), 0);
}

TEST_F(Numbers, TwoOperandsWorkInTheWiderType) {
  EXPECT_EQ(double_of(fnMax, {i16(2), dbl(2.5)}), 2.5);
  EXPECT_EQ(double_of(fnMin, {i16(2), dbl(2.5)}), 2.0);
  EXPECT_EQ(double_of(fnMax, {dec(u"1.5"), dec(u"-3")}), 1.5);
  // Longlong has no branch of its own in the comparison, which leaves 0.
  EXPECT_EQ(double_of(fnMax, {ll(5), ll(9)}), 0.0);
  // Division cuts toward zero: 7 is -2 times -3 plus 1, and below -7 is -2 times 3 minus 1.
  EXPECT_EQ(double_of(fnMod, {lng(7), lng(-3)}), 1.0);
  EXPECT_EQ(double_of(fnMod, {i16(-7), i16(3)}), -1.0);
  EXPECT_EQ(double_of(fnMod, {dbl(7.5), dbl(2)}), 1.5);
  // 4000000000 is above the largest signed long, so this passes only if the operands stay
  // unsigned.
  EXPECT_EQ(double_of(fnMod, {ulng(4000000000u), ulng(7)}), static_cast<double>(4000000000u % 7));
  EXPECT_EQ(double_of(fnMod, {dec(u"7.5"), dec(u"2")}), 1.5);
  // The smallest long by -1 has no quotient: 0, and the process goes on.
  EXPECT_EQ(double_of(fnMod, {lng(-2147483647 - 1), lng(-1)}), 0.0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(Numbers, ErrorsOfZeroDivisorsAndDomains) {
  // One handler call with the single error it must raise.
  struct Case {
    fntest::Handler h;
    std::vector<OT_DATA_NODE> args;
    std::int32_t error;
  } cases[] = {
      {fnMod, {lng(5), lng(0)}, 20501},   {fnMod, {dbl(5), dbl(0)}, 20501}, {fnMod, {byte(5), byte(0)}, 20501},
      {fnLog, {lng(0)}, 20505},            {fnLog, {dbl(-1)}, 20505},        {fnSqrt, {dbl(-1)}, 20505},
      {fnLogTen, {dbl(-1)}, 20505},        {fnArcSin, {dbl(1.5)}, 20607},    {fnArcCos, {dbl(-1.01)}, 20607},
  };
  // Each case runs twice, once with an error call that answers 1 and once with 0. The arguments
  // are passed as a copy so that the second run still has them.
  for (Case& c : cases) {
    rt_.errors.clear();
    rt_.errorAnswer = 1;
    EXPECT_EQ(call(c.h, c.args), 1);
    EXPECT_EQ(errors(), std::vector<std::int32_t>{c.error});
    rt_.errorAnswer = 0;  // a run that stops: the handler answers what the error call answered
    EXPECT_EQ(call(c.h, c.args), 0);
  }
  // The second runs above have left their errors in the list, which the check for an empty list
  // below would trip over.
  rt_.errors.clear();
  // Two zeros that raise nothing: LogTen of 0, and a decimal divisor of 0.
  EXPECT_EQ(double_of(fnLogTen, {lng(0)}), 0.0);
  EXPECT_EQ(double_of(fnMod, {dec(u"5"), dec(u"0")}), 0.0);
  EXPECT_TRUE(errors().empty());
}

TEST_F(Numbers, OneNumberFunctions) {
  EXPECT_DOUBLE_EQ(double_of(fnSqrt, {i16(16)}), 4.0);
  EXPECT_DOUBLE_EQ(double_of(fnLog, {dbl(std::exp(2.0))}), 2.0);
  EXPECT_DOUBLE_EQ(double_of(fnLogTen, {lng(1000)}), 3.0);
  EXPECT_DOUBLE_EQ(double_of(fnExp, {i16(1)}), std::exp(1.0));
  EXPECT_DOUBLE_EQ(double_of(fnPi, {i16(2)}), 6.283185307179586);
  EXPECT_DOUBLE_EQ(double_of(fnArcSin, {dbl(1)}), std::asin(1.0));
  EXPECT_DOUBLE_EQ(double_of(fnCos, {dbl(0)}), 1.0);
  // 170 and 171 lie on either side of the largest factorial a double can hold.
  EXPECT_TRUE(std::isfinite(double_of(fnFact, {i16(170)})));
  EXPECT_EQ(double_of(fnFact, {i16(5)}), 120.0);
  EXPECT_EQ(double_of(fnFact, {i16(-3)}), 1.0);
  call(fnFact, {i16(171)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_DOUBLE);
  EXPECT_EQ(int_of(fnIntHigh, {lng(0x12345678)}), 0x1234);
  // The half has its top bit set, so the 16-bit result is negative: 0xF678 reads as -2440.
  EXPECT_EQ(int_of(fnIntLow, {lng(0x1234F678)}), static_cast<std::int16_t>(0xF678));
  call(fnIntLow, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
}

TEST_F(Numbers, RoundingOfDecimals) {
  call(fnRound, {dec(u"2.345"), i16(2)});
  SHDEC d{};
  // The fixture keeps the result as raw bytes, so the decimal is copied out before it is used.
  std::memcpy(&d, result_.room, sizeof d);
  char16_t out[SHDEC_TEXT_SIZE]{};
  shDecToAscii(out, &d);
  // The half is rounded up, from 2.345 to 2.35, while Truncate below simply drops the digits.
  EXPECT_EQ(fntest::narrow(out), "2.35");
  call(fnTruncate, {dec(u"2.345"), i16(1)});
  std::memcpy(&d, result_.room, sizeof d);
  shDecToAscii(out, &d);
  EXPECT_EQ(fntest::narrow(out), "2.3");
  // A missing number of places makes the whole result null, still of decimal type.
  call(fnRound, {dec(u"2.345"), null(OT_INTEGER)});
  EXPECT_TRUE(is_null());
  EXPECT_EQ(type(), OT_DECIMAL);
}

TEST_F(Numbers, RandomNumbersComeFromTheOneGenerator) {
  call(fnRandomize, {u16(77)});
  EXPECT_EQ(int_value(), 1);
  std::vector<std::int32_t> first;
  for (int i = 0; i < 50; ++i) {
    call(fnRand, {lng(100000)});
    // The bound of 100000 is wider than the generator's reach, so the results end at 32768, the
    // largest draw of 32767 plus 1.
    EXPECT_LE(long_value(), 32768);
    EXPECT_GE(long_value(), 1);
    first.push_back(long_value());
  }
  // The same seed gives the same sequence, drawn by the value layer's generator.
  ot_randomize(s_, 77);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(ot_rand(s_, 100000), first[i]);
  // Seeding again restarts the sequence. 100000.9 is cut to 100000, so the same numbers must
  // follow.
  call(fnRandomize, {u16(77)});
  for (int i = 0; i < 50; ++i) {
    call(fnRand, {dbl(100000.9)});
    EXPECT_EQ(long_value(), first[i]);
  }
  for (int i = 0; i < 20; ++i) {
    // With a bound of 1 there is only one possible result.
    call(fnRand, {i16(1)});
    EXPECT_EQ(long_value(), 1);
  }
  // Bounds that come to less than 1 answer 0: zero itself, 0.9 once its fraction is cut, and a
  // longlong, which is not read.
  call(fnRand, {i16(0)});
  EXPECT_EQ(long_value(), 0);
  call(fnRand, {dbl(0.9)});
  EXPECT_EQ(long_value(), 0);
  call(fnRand, {ll(9)});
  EXPECT_EQ(long_value(), 0);
  call(fnRand, {null(OT_LONG)});
  EXPECT_TRUE(is_null());
  call(fnRandomize, {null(OT_UINT)});
  EXPECT_TRUE(is_null());
  // A seed of 0 seeds from the clock: the generator then differs from seed 0.
  call(fnRandomize, {u16(0)});
  EXPECT_EQ(int_value(), 1);
}

}  // namespace
