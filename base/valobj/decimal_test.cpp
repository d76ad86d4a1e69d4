/*
 * Exercises the decimal object through its exported factories and its interfaces, comparing
 * results mostly as text so that the number of fraction digits is checked along with the value.
 * The helpers dec, text_of and digits_of wrap creation and reading, and their expectations fail
 * the running test if a call does not succeed. Table-driven cases cover operations that share a
 * signature, and failing calls start with a non-null marker in the out pointer to prove that null
 * is really stored.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/valobj/valobj.h"
#include "base/values/test_support.h"

namespace {

using kvtest::Ref;

// The Ref takes over the new object's reference. Used as a temporary, as in dec(u"2").get(), the
// object lives only to the end of that full expression.
Ref<ISH_Decimal> dec(const char16_t* text) {
  ISH_Decimal* d = nullptr;
  EXPECT_EQ(CreateDecimalFromLPTSTR(text, &d), kvp::S_OK);
  return Ref<ISH_Decimal>(d);
}

// ISH_Decimal has no text method of its own, so the text is read through the object's ISH_ToString
// interface.
std::u16string text_of(ISH_Decimal* d) {
  Ref<ISH_ToString> ts;
  EXPECT_EQ(d->QueryInterface(IID_ISH_ToString, reinterpret_cast<void**>(ts.out())), kvp::S_OK);
  Ref<ISH_String> s;
  EXPECT_EQ(ts->ToString(s.out()), kvp::S_OK);
  return kvtest::text_of(s.get());
}

std::int32_t digits_of(ISH_Decimal* d) {
  // No digit count is negative, so -1 shows up if the call leaves n unwritten.
  std::int32_t n = -1;
  EXPECT_EQ(d->GetFractionDigits(&n), kvp::S_OK);
  return n;
}

TEST(Decimal, Factories) {
  Ref<ISH_Decimal> zero;
  ASSERT_EQ(CreateDecimal(zero.out()), kvp::S_OK);
  EXPECT_EQ(digits_of(zero.get()), 2);
  EXPECT_EQ(text_of(zero.get()), u"0.00");

  Ref<ISH_Decimal> d;
  ASSERT_EQ(CreateDecimalFromLong(-42, d.out()), kvp::S_OK);
  EXPECT_EQ(text_of(d.get()), u"-42");
  ASSERT_EQ(CreateDecimalFromDouble(12.5, d.out()), kvp::S_OK);
  double v = 0;
  ASSERT_EQ(d->ToDouble(&v), kvp::S_OK);
  // 12.5 has an exact binary form, so plain equality is fine here.
  EXPECT_EQ(v, 12.5);
  // The trailing zero must survive, because the scale is part of what the object stores.
  EXPECT_EQ(text_of(dec(u"12.50").get()), u"12.50");

  SHDEC rec{};
  ASSERT_EQ(CopyDecimalToPSH_DEC(dec(u"-3.25").get(), &rec), kvp::S_OK);
  ASSERT_EQ(CreateDecimalFromPSH_DEC(&rec, d.out()), kvp::S_OK);
  EXPECT_EQ(text_of(d.get()), u"-3.25");
  EXPECT_EQ(CopyDecimalToPSH_DEC(nullptr, &rec), kvp::E_INVALIDARG);
}

TEST(Decimal, TextThatIsNoNumberMakesNoObject) {
  for (const char16_t* text : {u"abc", u"1.2.3", u"", u"1e40"}) {
    // The four texts have lengths 3, 5, 0 and 4, so the length alone tells which one failed.
    SCOPED_TRACE(std::u16string(text).size());
    // A marker that is never dereferenced; it proves that the factory stores null instead of
    // leaving the pointer alone.
    ISH_Decimal* d = reinterpret_cast<ISH_Decimal*>(1);
    EXPECT_EQ(CreateDecimalFromLPTSTR(text, &d), kvp::E_INVALIDARG);
    EXPECT_EQ(d, nullptr);
  }
  ISH_Decimal* d = nullptr;
  EXPECT_EQ(CreateDecimalFromLPTSTR(nullptr, &d), kvp::E_INVALIDARG);
  EXPECT_EQ(CreateDecimalFromLPTSTR(u"1", nullptr), kvp::E_INVALIDARG);
}

TEST(Decimal, ArithmeticMakesNewObjects) {
  // The expected texts follow from 7.5 and 2: the product keeps one fraction digit as 15.0, the
  // remainder is 7.5 - 3 * 2 = 1.5, and the square is 56.25.
  Ref<ISH_Decimal> a = dec(u"7.5"), b = dec(u"2");
  struct Case {
    const char* name;
    kvp::HRESULT (ISH_Decimal::*op)(ISH_Decimal*, ISH_Decimal**);
    const char16_t* expected;
  } cases[] = {
      {"add", &ISH_Decimal::Add, u"9.5"},          {"subtract", &ISH_Decimal::Subtract, u"5.5"},
      {"multiply", &ISH_Decimal::Multiply, u"15.0"}, {"modulo", &ISH_Decimal::Modulo, u"1.5"},
      {"power", &ISH_Decimal::Power, u"56.25"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<ISH_Decimal> r;
    ASSERT_EQ(((*a.get()).*c.op)(b.get(), r.out()), kvp::S_OK);
    EXPECT_EQ(text_of(r.get()), c.expected);
    EXPECT_EQ(((*a.get()).*c.op)(nullptr, r.out()), kvp::E_INVALIDARG);
    EXPECT_EQ(((*a.get()).*c.op)(b.get(), nullptr), kvp::E_INVALIDARG);
  }
  Ref<ISH_Decimal> r;
  // The quotient is compared as a double, so the number of fraction digits the division yields is
  // left open.
  ASSERT_EQ(a->Divide(b.get(), r.out()), kvp::S_OK);
  double v = 0;
  r->ToDouble(&v);
  EXPECT_DOUBLE_EQ(v, 3.75);
  ASSERT_EQ(a->Negate(r.out()), kvp::S_OK);
  EXPECT_EQ(text_of(r.get()), u"-7.5");
  Ref<ISH_Decimal> positive;
  ASSERT_EQ(r->Abs(positive.out()), kvp::S_OK);
  EXPECT_EQ(text_of(positive.get()), u"7.5");

  // Compare gives -1, 0 or 1, so 9 reveals an answer that was not stored.
  std::int32_t cmp = 9;
  EXPECT_EQ(a->Compare(b.get(), &cmp), kvp::S_OK);
  EXPECT_EQ(cmp, 1);
  b->Compare(a.get(), &cmp);
  EXPECT_EQ(cmp, -1);
  // Equality goes by value, not by scale: 7.5 and 7.50 compare as 0.
  a->Compare(dec(u"7.50").get(), &cmp);
  EXPECT_EQ(cmp, 0);
  EXPECT_EQ(a->Compare(nullptr, &cmp), kvp::E_INVALIDARG);
}

TEST(Decimal, RoundingDigitsStopAtThirty) {
  Ref<ISH_Decimal> d = dec(u"0.123456789012345678901234567891");
  ASSERT_EQ(digits_of(d.get()), 30);
  Ref<ISH_Decimal> r45, r30, r29, t45;
  // 45 is clamped to 30, the number of digits d already has, so nothing is lost. At 29 the final
  // digit 1 is dropped and rounds down.
  ASSERT_EQ(d->Round(r45.out(), 45), kvp::S_OK);
  ASSERT_EQ(d->Round(r30.out(), 30), kvp::S_OK);
  ASSERT_EQ(d->Round(r29.out(), 29), kvp::S_OK);
  ASSERT_EQ(d->Truncate(t45.out(), 45), kvp::S_OK);
  EXPECT_EQ(text_of(r45.get()), text_of(r30.get()));
  EXPECT_EQ(text_of(t45.get()), text_of(d.get()));
  EXPECT_EQ(text_of(r29.get()), u"0.12345678901234567890123456789");
  ASSERT_EQ(dec(u"2.345")->Truncate(r29.out(), 1), kvp::S_OK);
  EXPECT_EQ(text_of(r29.get()), u"2.3");
}

TEST(Decimal, FailedArithmeticGivesItsCodeAndNoObject) {
  // The nines sit at the edge of the range, so one more step away from zero overflows.
  Ref<ISH_Decimal> max = dec(u"999999999999999999999999999999"), one = dec(u"1"), zero = dec(u"0");
  Ref<ISH_Decimal> minusMax = dec(u"-999999999999999999999999999999");
  // A record flagged by hand gives the one-operand operations an input that makes them fail, which
  // no ordinary number would do for Negate or Abs.
  SHDEC overflowed{};
  overflowed.flags = SHDEC_OVERFLOW;
  Ref<ISH_Decimal> failed;
  ASSERT_EQ(CreateDecimalFromPSH_DEC(&overflowed, failed.out()), kvp::S_OK);  // conversions are not checked
  struct Case {
    const char* name;
    kvp::HRESULT hr;
    std::function<kvp::HRESULT(ISH_Decimal**)> run;
  } cases[] = {
      {"add", SHVAL_E_DECIMAL2, [&](ISH_Decimal** o) { return max->Add(one.get(), o); }},
      {"subtract", SHVAL_E_DECIMAL2, [&](ISH_Decimal** o) { return minusMax->Subtract(one.get(), o); }},
      {"multiply", SHVAL_E_DECIMAL, [&](ISH_Decimal** o) { return max->Multiply(max.get(), o); }},
      {"divide", SHVAL_E_DECIMAL, [&](ISH_Decimal** o) { return one->Divide(zero.get(), o); }},
      {"modulo", SHVAL_E_DECIMAL2, [&](ISH_Decimal** o) { return one->Modulo(zero.get(), o); }},
      {"power", SHVAL_E_DECIMAL2, [&](ISH_Decimal** o) { return max->Power(dec(u"2").get(), o); }},
      {"negate", SHVAL_E_DECIMAL2, [&](ISH_Decimal** o) { return failed->Negate(o); }},
      {"abs", SHVAL_E_DECIMAL, [&](ISH_Decimal** o) { return failed->Abs(o); }},
      {"round", SHVAL_E_DECIMAL, [&](ISH_Decimal** o) { return failed->Round(o, 2); }},
      {"truncate", SHVAL_E_DECIMAL, [&](ISH_Decimal** o) { return failed->Truncate(o, 2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ISH_Decimal* out = reinterpret_cast<ISH_Decimal*>(1);
    EXPECT_EQ(c.run(&out), c.hr);
    EXPECT_EQ(out, nullptr);
  }
  double v = 7;
  EXPECT_EQ(failed->ToDouble(&v), SHVAL_E_DECIMAL);
  EXPECT_EQ(v, 7);
}

}  // namespace
