/*
 * Checks the decimal functions by writing numbers as text, running an operation and comparing the
 * resulting text, flags or raw bytes. Inputs mostly come from the text parser and results mostly
 * go back through the text writer, so a break in either shows up across many tests at once.
 * Records the parser cannot produce, such as failed ones or magnitudes above thirty nines, are
 * built field by field. Hand-written tables cover the edge cases, fixed-seed random pairs compare
 * shAddDec and shSubDec with the alignment method, and the last test replays a case file whose
 * path the build must supply as KV_DECIMAL_CASES.
 */
#include "base/decimal/shdec.h"
#include "base/decimal/shdec_sum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Turns each char into one UTF-16 unit, which is right for ASCII only. narrow reverses this by
// keeping the low byte, and stops at the terminator.
std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const char16_t* s) {
  std::string r;
  for (; *s; ++s) r += static_cast<char>(*s);
  return r;
}

// Parses a text that must be a number.
SHDEC D(const std::string& text) {
  // An ASSERT cannot be used here, because it needs a function that returns void. A bad text is
  // therefore reported and the test goes on with the zero that the parser leaves behind.
  SHDEC d;
  const std::u16string w = widen(text);
  EXPECT_NE(shAsciiToDec(&d, w.c_str()), nullptr) << text;
  return d;
}

// "<bad>" equals no number's text, so a record the writer refuses fails the comparison visibly.
std::string T(const SHDEC& d) {
  char16_t buf[SHDEC_TEXT_SIZE];
  if (!shDecToAscii(buf, &d)) return "<bad>";
  return narrow(buf);
}

// Text and flags, as the case table writes them.
std::string TF(const SHDEC& d) {
  // Two hex digits and a terminator are enough for the one-byte flags. The scale is checked
  // through the text: "0.00 08" means scale 2 with the division-by-zero bit, "0 02" means scale 0
  // with overflow.
  char flags[4];
  std::snprintf(flags, sizeof flags, "%02x", d.flags);
  return T(d) + " " + flags;
}

// Value-initialisation makes the magnitude zero, as a failed result requires. With bits 0 or only
// the sign bit it also builds zeros that parsing cannot give, since the parser reduces "0.00" to
// scale 0.
SHDEC failedRecord(std::uint8_t bits, int scale = 0) {
  SHDEC d{};
  d.flags = bits;
  d.scale = static_cast<std::uint8_t>(scale);
  return d;
}

TEST(Decimal, RecordLayoutIsTheStoredFormat) {
  EXPECT_EQ(offsetof(SHDEC, mag), 0u);
  EXPECT_EQ(offsetof(SHDEC, magHigh), 12u);
  EXPECT_EQ(offsetof(SHDEC, flags), 14u);
  EXPECT_EQ(offsetof(SHDEC, scale), 15u);
  // -12.5: magnitude 125 little-endian, flags 1, scale 1.
  const SHDEC d = D("-12.5");
  // The mag words are copied in host byte order, so this comparison holds on little-endian
  // machines.
  std::uint8_t bytes[16];
  std::memcpy(bytes, &d, 16);
  const std::uint8_t expect[16] = {125, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
  EXPECT_EQ(std::memcmp(bytes, expect, 16), 0);
  // The largest value is thirty nines.
  EXPECT_EQ(T(*sh_MAX_DEC()), std::string(30, '9'));
  // shCompareDec also returns 0 for a null pointer. The text check above has already read the
  // constant, so here 0 does mean equal.
  const SHDEC nines = D(std::string(30, '9'));
  EXPECT_EQ(shCompareDec(sh_MAX_DEC(), &nines), 0);
}

TEST(Decimal, Arithmetic) {
  // The limits follow from the digit counts. 10^15 times 10^15 is 10^30, which has 31 digits and
  // overflows; 10^-15 times 10^-16 is 10^-31, one place beyond scale 30, and underflows. A
  // remainder takes the sign of the dividend: -7 is -2 times 3 plus -1.
  struct Case {
    const char* op;
    const char* a;
    const char* b;
    const char* expect;  // text and flags
  } cases[] = {
      {"div", "1", "4", "0.250000000000000000000000000000 00"},
      {"div", "2", "3", "0.666666666666666666666666666667 00"},
      {"div", "4", "2", "2 00"},  // a 31st digit removed takes its zeros with it
      {"div", "-1", "8", "-0.125000000000000000000000000000 01"},
      {"div", "5", "0", "0.00 08"},
      {"div", "0", "0", "0.00 10"},
      {"div", "0", "7", "0.00 00"},
      {"add", "999999999999999999999999999999", "1", "0 02"},
      {"add", "1.10", "2.20", "3.30 00"},
      {"add", "0.00", "1", "1 00"},  // a zero operand gives the other one
      {"add", "5", "-5.00", "0.00 00"},
      {"sub", "1", "1.5", "-0.5 01"},
      {"mul", "0", "12.345", "0.00 00"},
      {"mul", "1.5", "-1.5", "-2.25 01"},
      {"mul", "0.000000000000001", "0.0000000000000001", "0 04"},
      {"mul", "1000000000000000", "1000000000000000", "0 02"},
      {"mod", "7", "3", "1 00"},
      {"mod", "-7", "3", "-1 01"},
      {"mod", "7.5", "2", "1.5 00"},
      {"mod", "1", "0", "0.00 08"},
      {"mod", "0", "0", "0.00 10"},
      {"exp", "2", "10", "1024 00"},
      {"exp", "2", "-2", "0.250000000000000000000000000000 00"},
      {"exp", "-2", "2.00", "0 10"},  // a negative base with any fraction digits
      {"exp", "0", "0", "1 00"},
      {"exp", "0", "5", "0 00"},
      {"exp", "-2", "3", "-8 01"},
      {"exp", "2.00", "3", "8 00"},
      {"exp", "1.5", "1", "1.5 00"},
      {"exp", "10", "30", "0 02"},
      {"exp", "10", "-31", "0 04"},
  };
  for (const auto& c : cases) {
    const SHDEC a = D(c.a), b = D(c.b);
    SHDEC r;
    // Copied into a std::string so that == compares characters; on the two char pointers it would
    // compare addresses.
    const std::string op = c.op;
    // The last branch takes whatever matched nothing above, so a new operation needs its own test
    // here or it would run as a power.
    SHDEC* got = op == "div"   ? shDivDec(&r, &a, &b)
                 : op == "add" ? shAddDec(&r, &a, &b)
                 : op == "sub" ? shSubDec(&r, &a, &b)
                 : op == "mul" ? shMultDec(&r, &a, &b)
                 : op == "mod" ? shModDec(&r, &a, &b)
                               : shExpDec(&r, &a, &b);
    // r has no initial value, so a null return must end the test before TF reads it.
    ASSERT_EQ(got, &r);
    EXPECT_EQ(TF(r), c.expect) << c.a << " " << c.op << " " << c.b;
  }
  // Fractional exponents go through floating point.
  const SHDEC one = D("1"), three = D("3"), minus8 = D("-8"), four = D("4"), half = D("0.5");
  SHDEC third, r;
  // The quotient is thirty threes after the point, not an exact third. The exponent thus has
  // fraction digits, and a negative base gives the undefined flag instead of the cube root -2.
  shDivDec(&third, &one, &three);
  EXPECT_EQ(TF(*shExpDec(&r, &minus8, &third)), "0 10");
  shExpDec(&r, &four, &half);
  double root = 0;
  ASSERT_NE(shDecToDouble(&root, &r), nullptr);
  // Doubles just above 2 are about 4.4e-16 apart, so this tolerance allows an error of only a few
  // steps.
  EXPECT_NEAR(root, 2.0, 1e-15);
}

// A record made directly from its magnitude, sign and scale byte, so that
// magnitudes above thirty nines and a scale of 31 are reachable too.
SHDEC rawRecord(unsigned __int128 mag, bool negative, int scale) {
  // Cuts the number into the stored words from the low end: 2^64 + 5 gives mag {5, 0, 1} and
  // magHigh 0. Bits from 112 up are dropped. Nothing is range-checked, and a zero magnitude keeps
  // the sign it is given.
  SHDEC d{};
  d.mag[0] = static_cast<std::uint32_t>(mag);
  d.mag[1] = static_cast<std::uint32_t>(mag >> 32);
  d.mag[2] = static_cast<std::uint32_t>(mag >> 64);
  d.magHigh = static_cast<std::uint16_t>(mag >> 96);
  d.flags = negative ? SHDEC_NEGATIVE : 0;
  d.scale = static_cast<std::uint8_t>(scale);
  return d;
}

// Two records give the same string only when magnitude, flags and scale all match. This is
// stricter than shCompareDec, which calls 1.50 and 1.5 equal. Reading through unsigned char keeps
// "%02x" to two digits per byte.
std::string bytesOf(const SHDEC& d) {
  const auto* p = reinterpret_cast<const unsigned char*>(&d);
  std::string r;
  char hex[4];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", p[i]);
    r += hex;
  }
  return r;
}

// Sums and differences give, byte for byte, what aligning both whole
// magnitudes gives: over carries into a 31st digit, rounding at the removed
// digit's 4/5 boundary, borrows across the split of the larger scale, results
// of zero, overflow at thirty nines, the largest magnitudes a record holds
// and scales 0 to 31, in every sign.
TEST(Decimal, SumsAgreeWithAlignedMagnitudes) {
  const char* texts[] = {
      "1", "5", "9", "0.5", "0.05", "0.4999", "0.000000000000000000000000000001",
      "0.000000000000000000000000000005", "0.000000000000000000000000000004", "0.999999999999999999999999999999",
      "999999999999999999999999999999", "99999999999999999999999999999.9", "999999999999999.999999999999999",
      "500000000000000000000000000000", "499999999999999999999999999999.5", "4999999999999999999.99999999995",
      "123456789012345678901234567890", "0.123456789012345678901234567895", "18446744073709551615",
      "18446744073709551616", "0.18446744073709551616", "1.00", "10000000000000000000.0000000000", "0.000",
      "1000000000000000000000000000", "0.0000000000000000000000000000015", "9999999999.99999999999999999999",
      "0.00000000000000000001", "99999999999999999999", "1.0000000000000000000000000000"};
  std::vector<SHDEC> values;
  for (const char* t : texts) {
    // The negated twin brings in every sign combination once all pairs are formed. "-0.000" parses
    // to an unsigned zero, so that text simply appears twice.
    values.push_back(D(t));
    values.push_back(D(std::string("-") + t));
  }
  // Fills all 112 magnitude bits, about 5.19 * 10^33, well above the thirty nines an operation may
  // return.
  const unsigned __int128 top = (static_cast<unsigned __int128>(1) << 112) - 1;
  // Built as 10^15 * 10^15 because no standard integer literal is wide enough for 10^30.
  const unsigned __int128 tenTo30 = static_cast<unsigned __int128>(1000000000000000ull) * 1000000000000000ull;
  // Scale 31 is beyond the valid range but still fits the five bits that are read. Scales 19 and
  // 20 lie on either side of the largest power of ten a 64-bit word can hold, 10^19.
  for (int scale : {0, 1, 15, 19, 20, 29, 30, 31}) {
    for (bool neg : {false, true}) {
      values.push_back(rawRecord(top, neg, scale));
      values.push_back(rawRecord(tenTo30, neg, scale));
      values.push_back(rawRecord(tenTo30 - 1, neg, scale));
      values.push_back(rawRecord(1, neg, scale));
    }
  }
  // The fixed seed makes a failure repeatable with the same build. Where one expression calls rng
  // twice the order of the calls is not fixed, so another compiler may see different records.
  std::mt19937_64 rng(7);
  auto randomRecord = [&] {
    unsigned __int128 mag = (static_cast<unsigned __int128>(rng()) << 64 | rng()) % tenTo30;
    // Drops 0 to 29 digits. Without this about nine in ten magnitudes would have the full 30
    // digits, and short numbers would hardly be tried.
    for (int cut = static_cast<int>(rng() % 30); cut > 0; --cut) mag /= 10;  // 1 to 30 digits
    // Replaces a magnitude of zero by 1, so zeros come only from the lists above. The scale is 0
    // to 30.
    return rawRecord(mag ? mag : 1, rng() % 2, static_cast<int>(rng() % 31));
  };
  for (int i = 0; i < 60; ++i) values.push_back(randomRecord());

  // Checks a + b directly, and a - b as a plus the negated b. An ASSERT in a lambda returns from
  // the lambda only, so one bad pair does not stop the loops that call it.
  auto check = [](const SHDEC& a, const SHDEC& b) {
    SHDEC fast, aligned, diff, negB = b;
    shAddDec(&fast, &a, &b);
    kvdec::add_by_alignment(&aligned, a, b);
    // The scales are printed separately because T gives only "<bad>" for the out-of-range records
    // in the list.
    ASSERT_EQ(bytesOf(fast), bytesOf(aligned)) << T(a) << " + " << T(b) << " (scales " << int(a.scale) << ", "
                                               << int(b.scale) << ")";
    shSubDec(&diff, &a, &b);
    shNegateDec(&negB, &b);
    kvdec::add_by_alignment(&aligned, a, negB);
    ASSERT_EQ(bytesOf(diff), bytesOf(aligned)) << T(a) << " - " << T(b);
  };
  // Takes each pair in both orders, and each value with itself, so a result that depends on
  // operand order is caught.
  for (const SHDEC& a : values)
    for (const SHDEC& b : values) check(a, b);
  for (int i = 0; i < 200000; ++i) check(randomRecord(), randomRecord());
}

TEST(Decimal, OutputMayBeAnInputAndNullPointersChangeNothing) {
  SHDEC a = D("1.5"), b = D("2");
  // The first operand is overwritten, then the second: a becomes 1.5 * 2 = 3.0, and b becomes 3.0
  // - 2 = 1.0. Writing the output before both inputs are read would give other numbers.
  EXPECT_EQ(T(*shMultDec(&a, &a, &b)), "3.0");
  EXPECT_EQ(T(*shSubDec(&b, &a, &b)), "1.0");
  SHDEC keep = D("7");
  EXPECT_EQ(shAddDec(&keep, nullptr, &a), nullptr);
  EXPECT_EQ(shRoundDec(nullptr, &a, 0), nullptr);
  EXPECT_EQ(T(keep), "7");
  EXPECT_EQ(shCompareDec(nullptr, &a), 0);
}

TEST(Decimal, FailedInputsGiveFailedResults) {
  // A failed record reads as zero, so on its own the zero rules would turn
  // overflow + 1 into a clean 1. Every operation carries the failure instead.
  const SHDEC over = failedRecord(SHDEC_OVERFLOW), div0 = failedRecord(SHDEC_DIVZERO, 2), one = D("1");
  SHDEC r;
  EXPECT_EQ(TF(*shAddDec(&r, &over, &one)), "0 02");
  EXPECT_EQ(TF(*shAddDec(&r, &one, &over)), "0 02");
  EXPECT_EQ(TF(*shSubDec(&r, &one, &over)), "0 02");
  EXPECT_EQ(TF(*shMultDec(&r, &over, &one)), "0 02");
  EXPECT_EQ(TF(*shDivDec(&r, &one, &over)), "0 02");
  EXPECT_EQ(TF(*shModDec(&r, &over, &one)), "0 02");
  EXPECT_EQ(TF(*shExpDec(&r, &one, &over)), "0 02");
  // Compared as plain values, 0 and 1 would give 1 and the overflow would be lost, so the failure
  // has to be looked at before the comparison.
  EXPECT_EQ(TF(*shMaxDec(&r, &over, &one)), "0 02");
  EXPECT_EQ(TF(*shMinDec(&r, &one, &over)), "0 02");
  // Rounding keeps the failure bit but still takes on the requested scale, hence two zeros after
  // the point.
  EXPECT_EQ(TF(*shRoundDec(&r, &over, 2)), "0.00 02");
  // The bits of both inputs are combined, 0x02 | 0x08 = 0x0a, and the scale of 2 from the second
  // input is not carried over.
  EXPECT_EQ(TF(*shAddDec(&r, &over, &div0)), "0 0a");
  // A chain keeps the first failure.
  SHDEC big = D(std::string(30, '9'));
  shAddDec(&r, &big, &one);
  shAddDec(&r, &r, &one);
  shMultDec(&r, &r, &one);
  EXPECT_EQ(TF(r), "0 02");
  // A remainder whose quotient overflows fails as well.
  const SHDEC tiny = D("0.000000000000000000000000000001");
  const SHDEC large = D("100000000000000000000000000000");
  // The true remainder is 0, because large is a whole multiple of tiny, but the quotient on the
  // way there needs far more than 30 digits.
  EXPECT_EQ(TF(*shModDec(&r, &large, &tiny)), "0 02");
}

TEST(Decimal, RoundingAndCutting) {
  struct Case {
    const char* in;
    int scale;
    const char* rounded;
    const char* cut;
  } cases[] = {
      {"2.5", 0, "3", "2"},
      {"-2.5", 0, "-3", "-2"},
      {"-0.4", 0, "0", "0"},  // never a negative zero
      {"1.005", 2, "1.01", "1.00"},
      {"1.5", 4, "1.5000", "1.5000"},
      {"0", 3, "0.000", "0.000"},
      {"7", 0, "7", "7"},
      {"99999999999999999999999999999.9", 0, "100000000000000000000000000000", "99999999999999999999999999999"},
      // Widening past 30 digits leaves the value as it was.
      {"123456789012345678901234567890", 1, "123456789012345678901234567890", "123456789012345678901234567890"},
  };
  for (const auto& c : cases) {
    const SHDEC in = D(c.in);
    SHDEC r;
    EXPECT_EQ(T(*shRoundDec(&r, &in, c.scale)), c.rounded) << c.in;
    // SHDEC_NEGATIVE is 1, so the masked flag can be compared with 1 or 0 directly. For -0.4 the
    // text is "0" and the flag must be clear. This has to run before the next line reuses r.
    EXPECT_EQ(r.flags & SHDEC_NEGATIVE, std::string(c.rounded)[0] == '-' ? 1 : 0) << c.in;
    EXPECT_EQ(T(*shTruncDec(&r, &in, c.scale)), c.cut) << c.in;
  }
  SHDEC r;
  const SHDEC x = D("1.25");
  // 1.25 lies halfway between 1.2 and 1.3, and half goes away from zero.
  EXPECT_EQ(T(*shAsciiToDecRnd(&r, u"1.25", 1)), "1.3");
  EXPECT_EQ(shAsciiToDecRnd(&r, u"x", 1), nullptr);
  EXPECT_EQ(T(*shRoundDec(&r, &x, 31)), "1.25");  // target outside 0..30: unchanged
}

TEST(Decimal, TextToDecimal) {
  // The table tells three zeros apart. A typed zero such as "0.000" loses its scale; a nonzero
  // value rounded away, such as "1e-31", keeps scale 30 without a flag; an exponent far out of
  // range sets the underflow bit.
  struct Case {
    const char* text;
    const char* expect;  // text and flags, or null when the text is not a number
  } cases[] = {
      {"1,234.50", "1234.50 00"},
      {"- 12", "-12 01"},
      {"  +7  ", "7 00"},
      {"12 34", nullptr},
      {"1.2.3", nullptr},
      {".", nullptr},
      {"", nullptr},
      {"   ", nullptr},
      {"-", nullptr},  // a sign with no digits is no number
      {",", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"1e 5", nullptr},
      {"1x", nullptr},
      {"1e3", "1000 00"},
      {"1.5e-2", "0.015 00"},
      {".5", "0.5 00"},
      {"5.", "5 00"},
      {"-0", "0 00"},
      {"0.000", "0 00"},
      {"0012.3400", "12.3400 00"},
      {"1e99999999999999999999", "0 02"},
      {"1e-99999999999999999999", "0 04"},
      {"1234567890123456789012345678901", "0 02"},   // 31 integer digits
      {"999999999999999999999999999999.9", "0 02"},  // rounds up to a 31st digit
      {"0.1234567890123456789012345678901234567890", "0.123456789012345678901234567890 00"},
      {"0.1234567890123456789012345678915", "0.123456789012345678901234567892 00"},
      {"0.0000000000000000000000000000005", "0.000000000000000000000000000001 00"},
      {"0.0000000000000000000000000000004", "0.000000000000000000000000000000 00"},
      {"1e-31", "0.000000000000000000000000000000 00"},
      {"+5", "5 00"},
      {"-.5", "-0.5 01"},
      {"-0.00", "0 00"},
      {"0.0012", "0.0012 00"},
      {"1234567890123456789", "1234567890123456789 00"},
      {"-9999999999.999999999", "-9999999999.999999999 01"},
      {"12345678901234567890", "12345678901234567890 00"},
      {"+-5", nullptr},
  };
  for (const auto& c : cases) {
    // Starting from 5 shows that a rejected text really clears the output; a parser that left r
    // alone would still show "5 00".
    SHDEC r = D("5");
    const std::u16string w = widen(c.text);
    SHDEC* got = shAsciiToDec(&r, w.c_str());
    if (!c.expect) {
      EXPECT_EQ(got, nullptr) << c.text;
      EXPECT_EQ(TF(r), "0 00") << c.text;  // cleared
    } else {
      EXPECT_EQ(got, &r) << c.text;
      EXPECT_EQ(TF(r), c.expect) << c.text;
    }
  }
}

// A text of sign, digits and one period reads as the same text with a
// trailing blank, which the full reader takes: record for record, up to the
// 19 digits the short form takes and past them.
TEST(Decimal, PlainTextsReadAsTheFullReaderReadsThem) {
  std::vector<std::string> texts = {"0", "7", "-7", "+7", "0.5", "-0.50", "5.", ".25", "000", "0.000", "-0",
                                    "9999999999999999999", "99999999999999999999", "1000000000000000000.0",
                                    "0.0000000000000000001", "00000000000000000001", "123.25", "-123.25"};
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    // Two texts in three have no sign; the rest are split between minus and plus.
    std::string t = rng() % 3 ? "" : (rng() % 2 ? "-" : "+");
    const int digits = 1 + static_cast<int>(rng() % 24);
    // With 3 digits the range is -1 to 3: 0 puts the period first, as in ".123", and 3 puts it
    // last, as in "123.".
    const int point = static_cast<int>(rng() % (digits + 2)) - 1;  // -1: none
    for (int k = 0; k < digits; ++k) {
      if (k == point) t += '.';
      t += static_cast<char>('0' + rng() % 10);
    }
    // The loop ends before k reaches digits, so a trailing period has to be added here.
    if (point == digits) t += '.';
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    SHDEC plain, full;
    const std::u16string a = widen(t), b = widen(t + " ");
    // Checks first that both readers accept or both reject, then that the records match. A
    // rejected text still leaves a cleared record, so the byte comparison is valid in either case.
    ASSERT_EQ(shAsciiToDec(&plain, a.c_str()) != nullptr, shAsciiToDec(&full, b.c_str()) != nullptr) << t;
    ASSERT_EQ(bytesOf(plain), bytesOf(full)) << t;
  }
}

TEST(Decimal, DecimalToText) {
  SHDEC d{};
  EXPECT_EQ(T(d), "0");
  d.scale = 2;
  EXPECT_EQ(T(d), "0.00");
  d.mag[0] = 5;
  d.scale = 1;
  EXPECT_EQ(T(d), "0.5");
  d.scale = 3;
  d.flags = SHDEC_NEGATIVE;
  // A magnitude of 5 at scale 3 has fewer digits than places, so the writer must add two zeros
  // after the point and one before it.
  EXPECT_EQ(T(d), "-0.005");
  // The longest text fits the documented buffer.
  d = *sh_MAX_DEC();
  d.scale = 30;
  d.flags = SHDEC_NEGATIVE;
  char16_t buf[SHDEC_TEXT_SIZE];
  ASSERT_NE(shDecToAscii(buf, &d), nullptr);
  // Sign, leading zero, point and 30 digits make 33 units, and the terminator is the 34th.
  EXPECT_EQ(std::char_traits<char16_t>::length(buf), SHDEC_TEXT_SIZE - 1u);
  // Records no operation makes (a 31-digit scale, a magnitude above thirty
  // nines) would overrun the buffer: they give an empty text and null.
  SHDEC bad = *sh_MAX_DEC();
  bad.scale = 31;
  EXPECT_EQ(shDecToAscii(buf, &bad), nullptr);
  EXPECT_EQ(buf[0], 0);
  bad = *sh_MAX_DEC();
  // The low word of 10^30 - 1 is 0x3FFFFFFF, so adding 1 needs no carry and gives exactly 10^30,
  // the smallest magnitude out of range.
  bad.mag[0] += 1;
  EXPECT_EQ(shDecToAscii(buf, &bad), nullptr);
  std::uint8_t bcd[SHDEC_BCD_SIZE];
  // Starts at 9 so that the 0 expected below must have been written by the call.
  std::int32_t count = 9;
  EXPECT_EQ(shDecToBCD(bcd, &count, &bad), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(Decimal, PackedBcd) {
  // Set beside their texts, the bytes show one half-byte per character, with D for minus and A for
  // the point. An odd number of them is filled up with a leading C: "-12.5" has five and becomes
  // CD 12 A5.
  struct Case {
    const char* text;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"-12.5", {0xCD, 0x12, 0xA5}},
      {"12", {0x12}},
      {"0", {0xC0}},
      {"0.00", {0x0A, 0x00}},
  };
  for (const auto& c : cases) {
    SHDEC d{};
    // Parsing "0.00" would drop the two places, so this record is built directly with scale 2.
    d = std::string(c.text) == "0.00" ? failedRecord(0, 2) : D(c.text);
    std::uint8_t out[SHDEC_BCD_SIZE];
    std::int32_t count = 0;
    ASSERT_EQ(shDecToBCD(out, &count, &d), out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + count), c.bytes) << c.text;
    SHDEC back;
    ASSERT_EQ(shBCDToDec(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), &back), &back);
    // Compares by value, so a change of scale on the way back would not be noticed here.
    EXPECT_EQ(shCompareDec(&back, &d), 0) << c.text;
  }
  // Half-bytes that stand for nothing fail and clear the output.
  const std::vector<std::vector<std::uint8_t>> bad = {{0x1B}, {0x1C}, {0xF1}, {0xCA}, {0x12, 0x3B}};
  for (const auto& b : bad) {
    SHDEC r = D("3");
    EXPECT_EQ(shBCDToDec(b.data(), static_cast<std::int32_t>(b.size()), &r), nullptr);
    EXPECT_EQ(TF(r), "0 00");
  }
  const std::uint8_t one = 0x01;
  SHDEC empty = D("3");
  // The pointer is valid and the byte holds digits, so the count of 0 alone must cause the
  // failure.
  EXPECT_EQ(shBCDToDec(&one, 0, &empty), nullptr);
  EXPECT_EQ(TF(empty), "0 00");
  // A long run of leading zeros needs no buffer of its own.
  std::vector<std::uint8_t> zeros(200, 0x00);
  zeros.push_back(0x42);
  SHDEC r;
  ASSERT_NE(shBCDToDec(zeros.data(), static_cast<std::int32_t>(zeros.size()), &r), nullptr);
  EXPECT_EQ(T(r), "42");
}

TEST(Decimal, ConversionsToIntegers) {
  // Starts nonzero so that the 0 after a failed conversion is seen to be written.
  std::int16_t i16 = 7;
  SHDEC d = D("32768");
  EXPECT_EQ(shDecToInt(&i16, &d), nullptr);  // does not fit: 0, and the caller can tell
  EXPECT_EQ(i16, 0);
  d = D("-32768");
  EXPECT_EQ(shDecToInt(&i16, &d), &i16);
  EXPECT_EQ(i16, -32768);
  d = D("0");
  EXPECT_EQ(shDecToInt(&i16, &d), &i16);  // a real zero succeeds
  EXPECT_EQ(i16, 0);
  d = D("-2.5");
  EXPECT_EQ(shDecToInt(&i16, &d), &i16);
  EXPECT_EQ(i16, -3);

  std::uint8_t u8 = 1;
  d = D("256");
  EXPECT_EQ(shDecToByte(&u8, &d), nullptr);
  EXPECT_EQ(u8, 0);
  // Rounding comes before the range check: 255.4 becomes 255 and fits a byte. Likewise -0.4 below
  // becomes 0 and fits an unsigned type, while -1 does not.
  d = D("255.4");
  EXPECT_EQ(shDecToByte(&u8, &d), &u8);
  EXPECT_EQ(u8, 255);

  std::uint32_t u32 = 1;
  d = D("-1");
  EXPECT_EQ(shDecToUlong(&u32, &d), nullptr);
  EXPECT_EQ(u32, 0u);
  d = D("-0.4");
  EXPECT_EQ(shDecToUlong(&u32, &d), &u32);
  EXPECT_EQ(u32, 0u);
  std::uint16_t u16;
  d = D("65535");
  EXPECT_EQ(shDecToUint(&u16, &d), &u16);
  EXPECT_EQ(u16, 65535);

  std::int32_t i32;
  d = D("-2147483648");
  EXPECT_EQ(shDecToLong(&i32, &d), &i32);
  EXPECT_EQ(i32, std::numeric_limits<std::int32_t>::min());
  d = D("2147483648");
  EXPECT_EQ(shDecToLong(&i32, &d), nullptr);

  std::int64_t i64;
  // The magnitude 2^63 is valid only with a minus sign; the same digits without one are rejected
  // below.
  d = D("-9223372036854775808");
  EXPECT_EQ(shDecToLonglong(&i64, &d), &i64);
  EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
  d = D("9223372036854775808");
  EXPECT_EQ(shDecToLonglong(&i64, &d), nullptr);
  // 10^20 is more than 64 bits. Its low 64 bits alone are 7766279631452241920, which would fit, so
  // the higher words must be checked too.
  d = D("100000000000000000000");
  EXPECT_EQ(shDecToLonglong(&i64, &d), nullptr);

  // A failed record is no zero either.
  const SHDEC over = failedRecord(SHDEC_OVERFLOW);
  i32 = 5;
  EXPECT_EQ(shDecToLong(&i32, &over), nullptr);
  EXPECT_EQ(i32, 0);
  double dbl = 5;
  EXPECT_EQ(shDecToDouble(&dbl, &over), nullptr);
  EXPECT_EQ(dbl, 0.0);

  // And back.
  SHDEC r;
  EXPECT_EQ(T(*shLongToDec(&r, std::numeric_limits<std::int32_t>::min())), "-2147483648");
  // shLonglongToDec takes a pointer, so the value needs a variable of its own.
  const std::int64_t m64 = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(T(*shLonglongToDec(&r, &m64)), "-9223372036854775808");
  EXPECT_EQ(T(*shIntToDec(&r, -5)), "-5");
  EXPECT_EQ(T(*shUlongToDec(&r, 4294967295u)), "4294967295");
}

TEST(Decimal, FloatingPoint) {
  struct Case {
    double x;
    const char* expect;
  } cases[] = {
      {0.0, "0.00 00"},
      {0.1, "0.1 00"},
      {-2.25, "-2.25 01"},
      {1e31, "0.00 02"},
      {1e-31, "0.00 04"},
      {std::numeric_limits<double>::infinity(), "0.00 02"},
      {std::numeric_limits<double>::quiet_NaN(), "0.00 10"},  // no value at all
  };
  // Floating point follows other rules than text: zero comes out with scale 2, and 1e-31 sets the
  // underflow bit where the text "1e-31" gives an unflagged zero.
  for (const auto& c : cases) {
    SHDEC r;
    ASSERT_EQ(shDoubleToDec(&r, &c.x), &r);
    EXPECT_EQ(TF(r), c.expect) << c.x;
  }
  const float f = 0.5f;
  SHDEC r;
  EXPECT_EQ(T(*shFloatToDec(&r, &f)), "0.5");
  double back = 0;
  const SHDEC d = D("-1234.5678");
  ASSERT_EQ(shDecToDouble(&back, &d), &back);
  // Allows four units in the last place, since the conversion need not hit the nearest double
  // exactly.
  EXPECT_DOUBLE_EQ(back, -1234.5678);
  float fb = 0;
  ASSERT_EQ(shDecToFloat(&fb, &d), &fb);
  EXPECT_FLOAT_EQ(fb, -1234.5678f);
}

TEST(Decimal, CompareMaxMinAndSetters) {
  // negZero has the sign bit set on a zero magnitude and a different scale; neither may affect the
  // comparison with zero.
  const SHDEC a = D("1.50"), b = D("1.5"), zero{}, negZero = failedRecord(SHDEC_NEGATIVE, 1);
  EXPECT_EQ(shCompareDec(&a, &b), 0);
  EXPECT_EQ(shCompareDec(&zero, &negZero), 0);
  const SHDEC m1 = D("-1"), p01 = D("0.01"), p1 = D("0.1");
  EXPECT_EQ(shCompareDec(&m1, &zero), -1);
  // Both magnitudes are 1, so only the scales can decide the order.
  EXPECT_EQ(shCompareDec(&p01, &p1), -1);
  EXPECT_EQ(shCompareDec(&p1, &p01), 1);
  const SHDEC m2 = D("-2");
  EXPECT_EQ(shCompareDec(&m2, &m1), -1);
  SHDEC r;
  // The values are equal, so the scale shows which operand was copied: 2 for a, 1 for b.
  EXPECT_EQ(shMaxDec(&r, &a, &b)->scale, 1);  // equal values: the second
  EXPECT_EQ(shMinDec(&r, &a, &b)->scale, 2);  // equal values: the first
  EXPECT_EQ(T(*shMaxDec(&r, &m1, &m2)), "-1");
  EXPECT_EQ(T(*shMinDec(&r, &m1, &m2)), "-2");

  SHDEC z{};
  EXPECT_EQ(shSetDecNegative(&z, 1), 1);
  EXPECT_EQ(z.flags, 0);  // a zero takes no sign
  SHDEC n = D("3");
  shSetDecNegative(&n, 1);
  EXPECT_EQ(T(n), "-3");
  EXPECT_EQ(T(*shAbsDec(&r, &n)), "3");
  EXPECT_EQ(T(*shNegateDec(&r, &n)), "3");
  EXPECT_EQ(TF(*shNegateDec(&r, &z)), "0 00");
  shSetDecFractions(&n, 2);
  // The setter changes the scale and leaves the magnitude at 3, so the value itself changes from
  // -3 to -0.03.
  EXPECT_EQ(T(n), "-0.03");
  shSetDecFractions(&n, 31);
  EXPECT_EQ(n.scale, 2);
  shDecSetOverflow(&n, 1);
  EXPECT_EQ(n.flags, SHDEC_NEGATIVE | SHDEC_OVERFLOW);
  shDecSetOverflow(&n, 0);
  EXPECT_EQ(n.flags, SHDEC_NEGATIVE);
}

TEST(Decimal, OldRecords) {
  // Builds a record of the old layout with the scale in two's complement, low byte first, so -1
  // becomes FF FF. Only 64 of the 80 magnitude bits can be set this way, which is why the widest
  // value is built by hand below.
  auto old = [](bool neg, std::int16_t scale, std::uint64_t mag) {
    std::vector<std::uint8_t> b(16, 0);
    b[0] = neg ? 1 : 0;
    b[2] = static_cast<std::uint8_t>(scale);
    b[3] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(scale) >> 8);
    for (int i = 0; i < 8; ++i) b[4 + i] = static_cast<std::uint8_t>(mag >> (8 * i));
    return b;
  };
  // Sign, leading zero, point and 28 digits take 31 units, and the terminator fills the last.
  char16_t buf[32];
  EXPECT_EQ(narrow(ConvertOldDecToString(buf, old(false, 0, 0).data())), "0");
  EXPECT_EQ(narrow(ConvertOldDecToString(buf, old(true, 2, 5).data())), "-0.05");
  EXPECT_EQ(narrow(ConvertOldDecToString(buf, old(true, 0, 0).data())), "0");
  EXPECT_EQ(narrow(ConvertOldDecToString(buf, old(false, 3, 1234567).data())), "1234.567");
  // The full 80 bits and the largest scale.
  std::vector<std::uint8_t> full(16, 0xFF);
  full[0] = 0;
  full[2] = 28;
  full[3] = 0;
  // The magnitude is 2^80 - 1, which has 25 digits, so scale 28 puts three zeros after the point.
  // Bytes 1, 14 and 15 are still 0xFF and must not affect the text.
  EXPECT_EQ(narrow(ConvertOldDecToString(buf, full.data())), "0.0001208925819614629174706175");
  EXPECT_EQ(ConvertOldDecToString(buf, old(false, 29, 1).data()), nullptr);
  EXPECT_EQ(ConvertOldDecToString(buf, old(false, -1, 1).data()), nullptr);
}

// Random cases checked against Python's decimal module (testdata/make_cases.py).
TEST(Decimal, AgreesWithTheReferenceCases) {
  std::ifstream in(KV_DECIMAL_CASES);
  ASSERT_TRUE(in) << KV_DECIMAL_CASES;
  std::string line;
  int lineNo = 0, checked = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    std::vector<std::string> f;
    std::stringstream ss(line);
    // Splits a line of the form op|a|b|expected. getline yields no field after a final separator,
    // so the list is padded to four and f[3] exists even when the end of the line is empty.
    for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
    while (f.size() < 4) f.emplace_back();
    const std::string &op = f[0], &expect = f[3];
    SCOPED_TRACE("line " + std::to_string(lineNo) + ": " + line);
    SHDEC r{};
    std::string got;
    if (op == "parse") {
      std::string text;
      // A tab is written in the case file as a backslash and a t; other backslashes are kept as
      // they are.
      for (std::size_t i = 0; i < f[1].size(); ++i) {
        if (f[1][i] == '\\' && i + 1 < f[1].size() && f[1][i + 1] == 't') {
          text += '\t';
          ++i;
        } else {
          text += f[1][i];
        }
      }
      const std::u16string w = widen(text);
      got = shAsciiToDec(&r, w.c_str()) ? TF(r) : "fail";
    } else if (op == "dbl") {
      const double x = std::strtod(f[1].c_str(), nullptr);
      got = TF(*shDoubleToDec(&r, &x));
    } else if (op == "round" || op == "trunc") {
      const SHDEC a = D(f[1]);
      // Throws if the field is not a number, which ends this test as a failure.
      const int t = std::stoi(f[2]);
      got = TF(op == "round" ? *shRoundDec(&r, &a, t) : *shTruncDec(&r, &a, t));
    } else if (op == "cmp") {
      const SHDEC a = D(f[1]), b = D(f[2]);
      got = std::to_string(shCompareDec(&a, &b));
    } else {
      // Any other operation name also comes here, including the empty one of a blank line, and
      // ends at FAIL, which stops the test at that line.
      const SHDEC a = D(f[1]), b = D(f[2]);
      if (op == "add")
        shAddDec(&r, &a, &b);
      else if (op == "sub")
        shSubDec(&r, &a, &b);
      else if (op == "mul")
        shMultDec(&r, &a, &b);
      else if (op == "div")
        shDivDec(&r, &a, &b);
      else if (op == "mod")
        shModDec(&r, &a, &b);
      else if (op == "exp")
        shExpDec(&r, &a, &b);
      else
        FAIL() << "unknown operation " << op;
      got = TF(r);
    }
    EXPECT_EQ(got, expect);
    ++checked;
  }
  // An empty case file would pass the loop without testing anything, so at least one line must
  // have been checked.
  EXPECT_GT(checked, 0);
}

}  // namespace
