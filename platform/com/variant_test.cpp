// Variants, conversions and safe arrays.
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/text/testing/test_comma_locale.h"
#include "platform/com/dispatch.h"

namespace {

using namespace kvp;
using namespace kvp::com;

// Exercises the variant conversions, copies and safe arrays through the public com functions,
// checking the return code as well as the value. Small builders make the input variants and tables
// drive them through the conversions. A variant from the text builder owns its string and has to
// be cleared by the test, while numbers, dates and decimals own nothing. Targets are initialized
// before a conversion, so a test can tell that a failed call left them as they were. The array and
// object tests mostly follow ownership: who frees a copy, an element or a reference.
Variant text(const char16_t* s) {
  Variant v;
  variant_init(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ole::sys_alloc_string(s);
  return v;
}

// The locale that decides is the one the call names, never the process's
// numeric locale: both tests below run the same table.
void expect_conversions_by_kind_locale_and_range() {
  struct Case {
    const char* what;
    Variant in;
    std::uint32_t lcid;
    VARTYPE to;
    HRESULT hr;
    double value;  // numeric results
  };
  // Just these three kinds receive a value, so a row of another kind needs its own line here.
  auto num = [](VARTYPE vt, double d) {
    Variant v;
    variant_init(&v);
    v.vt = vt;
    if (vt == VT_I4) v.lVal = static_cast<std::int32_t>(d);
    if (vt == VT_R8) v.dblVal = d;
    if (vt == VT_BOOL) v.boolVal = d ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  };
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. By the same rule 32767.5 would
  // become 32768, one past the largest I2, so it is an overflow and not 32767.
  Case cases[] = {
      {"12.5 in 1033", text(u"12.5"), 1033, VT_R8, S_OK, 12.5},
      {"12,5 in 1031", text(u"12,5"), 1031, VT_R8, S_OK, 12.5},
      {"12,5 in 1033 is no number", text(u"12,5"), 1033, VT_R8, DISP_E_TYPEMISMATCH, 0},
      {"40000 into I2", num(VT_I4, 40000), 1033, VT_I2, DISP_E_OVERFLOW, 0},
      {"abc into I4", text(u"abc"), 1033, VT_I4, DISP_E_TYPEMISMATCH, 0},
      {"true into I2", num(VT_BOOL, 1), 1033, VT_I2, S_OK, -1},
      {"2.5 rounds to even", num(VT_R8, 2.5), 1033, VT_I4, S_OK, 2},
      {"3.5 rounds to even", num(VT_R8, 3.5), 1033, VT_I4, S_OK, 4},
      {" -7 with blanks", text(u" -7 "), 1033, VT_I2, S_OK, -7},
      {"1e3", text(u"1e3"), 1033, VT_I4, S_OK, 1000},
      {"32767.5 into I2", num(VT_R8, 32767.5), 1033, VT_I2, DISP_E_OVERFLOW, 0},
      // Text past every finite number is no double; "inf" is no number at all.
      {"1e999 into R8", text(u"1e999"), 1033, VT_R8, DISP_E_OVERFLOW, 0},
      {"-1e400 into R8", text(u"-1e400"), 1033, VT_R8, DISP_E_OVERFLOW, 0},
      {"1e999 into BOOL", text(u"1e999"), 1033, VT_BOOL, DISP_E_OVERFLOW, 0},
      {"1e308 into R8", text(u"1e308"), 1033, VT_R8, S_OK, 1e308},
      {"inf into R8", text(u"inf"), 1033, VT_R8, DISP_E_TYPEMISMATCH, 0},
      {"nan into R8", text(u"nan"), 1033, VT_R8, DISP_E_TYPEMISMATCH, 0},
      {"1e39 into R4", num(VT_R8, 1e39), 1033, VT_R4, DISP_E_OVERFLOW, 0},
  };
  // The loop takes the rows by non-const reference because it clears the inputs in place; text
  // rows own a string that would leak otherwise.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Variant out;
    variant_init(&out);
    EXPECT_EQ(variant_change_type_ex(&out, &c.in, c.lcid, 0, c.to), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
      // The successful rows convert to R8, I4 or I2, and I2 is the one that falls through to iVal.
      // A successful row into another kind, such as R4, needs a branch here.
      const double got = c.to == VT_R8 ? out.dblVal : c.to == VT_I4 ? out.lVal : out.iVal;
      EXPECT_EQ(got, c.value);
    } else {
      EXPECT_EQ(out.vt, VT_EMPTY) << "a failed conversion leaves the target";
    }
    variant_clear(&out);
    variant_clear(&c.in);
  }
  // Into text, by locale.
  const struct {
    Variant in;
    std::uint32_t lcid;
    std::u16string expected;
  } texts[] = {{num(VT_R8, 12.5), 1031, u"12,5"}, {num(VT_R8, 12.5), 1033, u"12.5"}, {num(VT_BOOL, 1), 1033, u"True"},
               {num(VT_I4, -42), 1033, u"-42"}};
  // These inputs are numbers and booleans that own nothing, so just the output string is freed.
  for (const auto& t : texts) {
    Variant out;
    variant_init(&out);
    ASSERT_EQ(variant_change_type_ex(&out, &t.in, t.lcid, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), t.expected);
    variant_clear(&out);
  }
}

TEST(Variants, ConversionsByKindLocaleAndRange) { expect_conversions_by_kind_locale_and_range(); }

using kvshared::locale::testing::CommaLocale;
TEST_F(CommaLocale, VariantConversionsIgnoreTheProcessLocale) {
  expect_conversions_by_kind_locale_and_range();
  // A parse that followed a comma locale would stop at the '.' and yield 3, so the value shows
  // that 1033 alone decided.
  Variant pi = text(u"3.14"), out;
  variant_init(&out);
  ASSERT_EQ(variant_change_type_ex(&out, &pi, 1033, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 3.14);
  variant_clear(&pi);
}

TEST(Variants, CopiesOwnTheirStringsAndFollowReferences) {
  Variant a = text(u"héllo"), b;
  variant_init(&b);
  ASSERT_EQ(variant_copy(&b, &a), S_OK);
  // Different pointers show that the string was duplicated. A shared one would be freed twice when
  // both variants are cleared.
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"héllo");
  variant_clear(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(b.bstrVal), u"héllo") << "the copy lives on";
  std::int32_t target = 99;
  Variant ref;
  variant_init(&ref);
  // The reference points at a local integer and owns nothing, so it is not cleared. The copy drops
  // VT_BYREF and holds the 99 itself.
  ref.vt = VT_I4 | VT_BYREF;
  ref.byref = &target;
  Variant ind;
  variant_init(&ind);
  ASSERT_EQ(variant_copy_ind(&ind, &ref), S_OK);
  EXPECT_EQ(ind.vt, VT_I4);
  EXPECT_EQ(ind.lVal, 99);
  variant_clear(&b);
}

TEST(SafeArrays, ElementsLieByTheFirstIndexFastest) {
  const SafeArrayBound bounds[2] = {{2, 1}, {3, 0}};  // 1..2 × 0..2
  SafeArray* a = safe_array_create(VT_I4, 2, bounds);
  ASSERT_NE(a, nullptr);
  // Offsets are in bytes. Index (2,1) is (2 - 1) + (1 - 0) × 2 = element 3, and 3 × 4 bytes is 12.
  const struct {
    std::int32_t i, j;
    std::size_t offset;
  } table[] = {{1, 0, 0}, {2, 0, 4}, {1, 1, 8}, {2, 1, 12}, {1, 2, 16}, {2, 2, 20}};
  for (const auto& t : table) {
    const std::int32_t idx[2] = {t.i, t.j};
    std::size_t at = 99;
    ASSERT_EQ(safe_array_offset(a, idx, &at), S_OK);
    EXPECT_EQ(at, t.offset) << t.i << "," << t.j;
    // The value spells its own indices, so (2,1) stores 21 and a misplaced element is recognizable
    // in the raw data.
    const std::int32_t value = t.i * 10 + t.j;
    ASSERT_EQ(safe_array_put_element(a, idx, &value), S_OK);
  }
  void* data = nullptr;
  ASSERT_EQ(safe_array_access_data(a, &data), S_OK);
  EXPECT_EQ(static_cast<std::int32_t*>(data)[3], 21);
  // Access holds a lock, and destroying a locked array is refused without harming it: the same
  // array is used on below. The lock has to be given back before the final destroy can succeed.
  EXPECT_EQ(safe_array_destroy(a), DISP_E_ARRAYISLOCKED);
  safe_array_unaccess_data(a);
  // One step outside either end of both dimensions: 0 and 3 around 1..2, then 3 and -1 around
  // 0..2.
  for (const auto& bad : {std::pair{0, 0}, std::pair{3, 0}, std::pair{1, 3}, std::pair{1, -1}}) {
    const std::int32_t idx[2] = {bad.first, bad.second};
    std::int32_t v = 0;
    EXPECT_EQ(safe_array_get_element(a, idx, &v), DISP_E_BADINDEX);
  }
  std::int32_t lo = 0, hi = 0;
  EXPECT_EQ(safe_array_get_lbound(a, 1, &lo), S_OK);
  EXPECT_EQ(safe_array_get_ubound(a, 2, &hi), S_OK);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
  // Dimensions are numbered from 1, so 3 is the first number past a two-dimensional array.
  EXPECT_EQ(safe_array_get_ubound(a, 3, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(safe_array_get_dim(a), 2u);
  // Growing the last dimension keeps the elements.
  const SafeArrayBound wider{4, 0};
  ASSERT_EQ(safe_array_redim(a, &wider), S_OK);
  // The last index varies slowest, so a fourth column is added behind the others and (2,1) stays
  // at byte 12.
  const std::int32_t idx[2] = {2, 1};
  std::int32_t v = 0;
  ASSERT_EQ(safe_array_get_element(a, idx, &v), S_OK);
  EXPECT_EQ(v, 21);
  EXPECT_EQ(safe_array_destroy(a), S_OK);
}

// Shapes whose element count or size passes 4 GiB are refused before anything
// is allocated, also where the product of the counts wraps to a small number.
TEST(SafeArrays, ShapesPastTheSizeLimitAreRefused) {
  // The limit applies to the true product, not to a wrapped one: 65536 × 65537 single bytes is
  // 65,536 bytes past 4 GiB and would wrap to 65536 in 32 bits. A count of 0 makes the product 0,
  // so that shape is allowed however large its other counts are.
  const struct {
    const char* what;
    VARTYPE vt;
    std::vector<std::uint32_t> counts;
    bool made;
  } shapes[] = {
      {"4 x 65536 longs (2^64 wraps to 0)", VT_I4, {65536, 65536, 65536, 65536}, false},
      {"3 x (2^32 - 1) longs", VT_I4, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, false},
      {"2^32 bytes and 1 more", VT_UI1, {65536, 65537}, false},
      {"a dimension of 0 before two of 2^32 - 1", VT_I4, {0, 0xFFFFFFFFu, 0xFFFFFFFFu}, true},
      {"2 x 3 longs", VT_I4, {2, 3}, true},
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::vector<SafeArrayBound> bounds;
    // The element count comes first in a bound and the lower bound second, so these dimensions
    // start at 1.
    for (const std::uint32_t c : shape.counts) bounds.push_back({c, 1});
    SafeArray* a = safe_array_create(shape.vt, static_cast<std::uint32_t>(bounds.size()), bounds.data());
    EXPECT_EQ(a != nullptr, shape.made);
    safe_array_destroy(a);
  }
  // The count of 2^28 is within the limit; it is the 24 bytes of a variant that take the size past
  // it.
  EXPECT_EQ(safe_array_create_vector(VT_VARIANT, 0, 1u << 28), nullptr) << "6 GiB of variants";

  // Growing the last dimension counts the others by their bounds, also when
  // the last one is empty.
  const SafeArrayBound empty[2] = {{65536, 1}, {0, 1}};
  SafeArray* a = safe_array_create(VT_I4, 2, empty);
  ASSERT_NE(a, nullptr);
  const SafeArrayBound huge{65536, 1};
  // The new shape has 65536 × 65536 elements of 4 bytes, or 16 GiB. The array holds 0 elements at
  // this point, so a size worked out from its current data would miss this.
  EXPECT_EQ(safe_array_redim(a, &huge), E_OUTOFMEMORY);
  std::int32_t hi = 0;
  ASSERT_EQ(safe_array_get_ubound(a, 2, &hi), S_OK);
  // An upper bound is the lower bound plus the count minus 1. For the empty dimension that is 1 +
  // 0 - 1 = 0, below its lower bound.
  EXPECT_EQ(hi, 0) << "the array is unchanged";
  const std::int32_t first[2] = {1, 1}, last[2] = {65536, 1};
  std::int32_t v = 7;
  // With no elements in the second dimension, even its lower bound is not a valid index.
  EXPECT_EQ(safe_array_put_element(a, first, &v), DISP_E_BADINDEX);
  const SafeArrayBound one{1, 1};
  ASSERT_EQ(safe_array_redim(a, &one), S_OK);
  // The last element lies at byte 65535 × 4 = 262140, so the write shows that the grown array has
  // room for the whole first dimension.
  EXPECT_EQ(safe_array_put_element(a, last, &v), S_OK);
  v = 0;
  ASSERT_EQ(safe_array_get_element(a, last, &v), S_OK);
  EXPECT_EQ(v, 7);
  EXPECT_EQ(safe_array_destroy(a), S_OK);
}

// A descriptor made elsewhere whose bounds count elements it has no data for.
TEST(SafeArrays, BoundsWithoutDataReachNoElement) {
  // Zero initialization leaves the data pointer null and the lock count 0. The descriptor is a
  // local and must not go to safe_array_destroy. One dimension is the most it can hold, as
  // rgsabound is declared with a single entry.
  SafeArray a{};
  a.cDims = 1;
  a.cbElements = 4;
  a.vt = VT_I4;
  a.rgsabound[0] = {2, 0};
  // Index 1 is inside the bounds 0..1, so the refusals below come from the absent data and not
  // from the index.
  const std::int32_t i = 1;
  std::int32_t v = 5;
  std::size_t at = 0;
  EXPECT_EQ(safe_array_offset(&a, &i, &at), DISP_E_BADINDEX);
  EXPECT_EQ(safe_array_put_element(&a, &i, &v), DISP_E_BADINDEX);
  EXPECT_EQ(safe_array_get_element(&a, &i, &v), DISP_E_BADINDEX);
  SafeArray* copy = nullptr;
  EXPECT_EQ(safe_array_copy(&a, &copy), E_INVALIDARG);
  EXPECT_EQ(copy, nullptr);
  const SafeArrayBound wider{4, 0};
  EXPECT_EQ(safe_array_redim(&a, &wider), E_INVALIDARG);
  // A refused redim must not leave the new count of 4 behind, since the bounds would then describe
  // an array that was never made.
  EXPECT_EQ(a.rgsabound[0].cElements, 2u);
}

TEST(SafeArrays, StringElementsAreCopiedInAndOut) {
  SafeArray* a = safe_array_create_vector(VT_BSTR, 0, 2);
  ASSERT_NE(a, nullptr);
  BSTR s = ole::sys_alloc_string(u"one");
  const std::int32_t i0 = 0;
  // A string element is passed by the address of the BSTR, and the array stores its own copy. That
  // is why the caller frees its string right after and still reads "one" back.
  ASSERT_EQ(safe_array_put_element(a, &i0, &s), S_OK);
  ole::sys_free_string(s);
  BSTR out = nullptr;
  ASSERT_EQ(safe_array_get_element(a, &i0, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"one");
  // The string read out is a copy that belongs to the caller.
  ole::sys_free_string(out);
  SafeArray* c = nullptr;
  ASSERT_EQ(safe_array_copy(a, &c), S_OK);
  Variant holder;
  variant_init(&holder);
  holder.vt = VT_ARRAY | VT_BSTR;
  // The holder takes over the copied array, so clearing the holder frees it and a separate destroy
  // of c would free it twice.
  holder.parray = c;
  Variant copy;
  variant_init(&copy);
  ASSERT_EQ(variant_copy(&copy, &holder), S_OK);
  EXPECT_NE(copy.parray, c);
  variant_clear(&holder);
  variant_clear(&copy);
  VARTYPE vt = 0;
  safe_array_get_vartype(a, &vt);
  EXPECT_EQ(vt, VT_BSTR);
  safe_array_destroy(a);  // frees the strings it holds (a leak shows under ASan)
}

// Takes the double as it is, without a range check, so the tests can also build dates that have no
// text, such as NaN or 1e7.
Variant date(double d) {
  Variant v;
  variant_init(&v);
  v.vt = VT_DATE;
  v.dblVal = d;
  return v;
}

std::u16string as_text(const Variant& in, std::uint32_t lcid) {
  Variant out;
  variant_init(&out);
  // The marker matches no expected text, so a failed conversion shows up as a mismatch in the
  // caller. The target is still empty then and needs no clearing.
  if (variant_change_type_ex(&out, &in, lcid, 0, VT_BSTR) != S_OK) return u"<failed>";
  std::u16string t(out.bstrVal, ole::sys_string_len(out.bstrVal));
  variant_clear(&out);
  return t;
}

TEST(Variants, DatesAreWrittenAndReadByLocale) {
  // Day 2 is 1900-01-01 and .5 is noon. For -1.25 the day is -1, 1899-12-29, and the .25 still
  // counts forward to 06:00. Under 1033 midnight drops the time from 36526.0, while day 0 drops
  // the date and leaves the time alone.
  const struct {
    double d;
    std::uint32_t lcid;
    std::u16string text;
  } written[] = {
      {2.5, 1033, u"1/1/1900 12:00:00 PM"},
      {-1.25, 1033, u"12/29/1899 6:00:00 AM"},
      {0.0, 1033, u"12:00:00 AM"},
      {0.25, 1033, u"6:00:00 AM"},
      {36526.75, 1033, u"1/1/2000 6:00:00 PM"},
      {36526.0, 1033, u"1/1/2000"},
      {2.5, 1031, u"01.01.1900 12:00:00"},
      {36526.75, 1036, u"01/01/2000 18:00:00"},
      {2958465.5, 1033, u"12/31/9999 12:00:00 PM"},
  };
  for (const auto& w : written) {
    SCOPED_TRACE(w.d);
    EXPECT_EQ(as_text(date(w.d), w.lcid), w.text);
    // And back.
    Variant t = text(w.text.c_str()), back;
    variant_init(&back);
    ASSERT_EQ(variant_change_type_ex(&back, &t, w.lcid, 0, VT_DATE), S_OK);
    // Exact comparison works because the fractions used, .25, .5 and .75, are exact in binary.
    EXPECT_EQ(back.dblVal, w.d);
    variant_clear(&t);
  }
  // ISO text reads the same under 1033 and 1031. 2000 is a leap year, yet February 30 is refused;
  // 13/1 fails because 1033 puts the month first.
  const struct {
    const char16_t* in;
    std::uint32_t lcid;
    HRESULT hr;
    double d;
  } read[] = {
      {u"1899-12-29 06:00", 1033, S_OK, -1.25},
      {u"1900-01-01T12:00:00", 1031, S_OK, 2.5},
      {u"12/29/1899 6:00 am", 1033, S_OK, -1.25},
      {u"29.12.1899 06:00:00", 1031, S_OK, -1.25},
      {u"2/30/2000", 1033, DISP_E_TYPEMISMATCH, 0},
      {u"13/1/2000", 1033, DISP_E_TYPEMISMATCH, 0},
      {u"1/1/2000 25:00", 1033, DISP_E_TYPEMISMATCH, 0},
      {u"tomorrow", 1033, DISP_E_TYPEMISMATCH, 0},
      {u"", 1033, DISP_E_TYPEMISMATCH, 0},
  };
  for (const auto& r : read) {
    // Narrows the text unit by unit for the trace, which is enough as these inputs are ASCII.
    SCOPED_TRACE(std::string(r.in, r.in + std::char_traits<char16_t>::length(r.in)));
    Variant t = text(r.in), out;
    variant_init(&out);
    EXPECT_EQ(variant_change_type_ex(&out, &t, r.lcid, 0, VT_DATE), r.hr);
    if (r.hr == S_OK) {
      EXPECT_EQ(out.dblVal, r.d);
    }
    variant_clear(&t);
  }
  // Numbers and dates: the range of years 100 to 9999.
  DATE d = 0;
  EXPECT_EQ(var_date_from_r8(-1.25, &d), S_OK);
  EXPECT_EQ(d, -1.25);
  // 2958465 is 9999-12-31, so this is the first day past the range. In the same way -657434 is
  // 0100-01-01 and -657435 the last day before it.
  EXPECT_EQ(var_date_from_r8(2958466.0, &d), DISP_E_OVERFLOW);
  EXPECT_EQ(var_date_from_r8(-657435.0, &d), DISP_E_OVERFLOW);
  Variant big;
  variant_init(&big);
  big.vt = VT_R8;
  big.dblVal = 1e7;
  Variant out;
  variant_init(&out);
  EXPECT_EQ(variant_change_type(&out, &big, 0, VT_DATE), DISP_E_OVERFLOW);
  Variant half = date(2.5);
  ASSERT_EQ(variant_change_type(&out, &half, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 2.5);
  // A date outside the years has no text, and the target keeps its value;
  // as a number it is still the number it holds.
  for (const double d : {1e7, -1e7, 2958466.0, std::nan(""), HUGE_VAL}) {
    SCOPED_TRACE(d);
    const Variant far = date(d);
    Variant kept = text(u"kept");
    EXPECT_EQ(variant_change_type(&kept, &far, 0, VT_BSTR), DISP_E_OVERFLOW);
    ASSERT_EQ(kept.vt, VT_BSTR);
    EXPECT_EQ(std::u16string(kept.bstrVal), u"kept");
    variant_clear(&kept);
    Variant number;
    variant_init(&number);
    ASSERT_EQ(variant_change_type(&number, &far, 0, VT_R8), S_OK);
    // NaN compares unequal to itself and needs its own test.
    EXPECT_TRUE(number.dblVal == d || (std::isnan(d) && std::isnan(number.dblVal)));
  }
}

TEST(Variants, DecimalsConvertExactly) {
  // Initializes the target without clearing it, so it may be reused for a decimal, which owns
  // nothing, but would leak a string held there.
  auto dec_of = [](const char16_t* s, std::uint32_t lcid, Variant* out) {
    Variant t = text(s);
    variant_init(out);
    const HRESULT hr = variant_change_type_ex(out, &t, lcid, 0, VT_DECIMAL);
    variant_clear(&t);
    return hr;
  };
  // The largest decimal is 2^96 - 1, the 29-digit number here, and one more overflows. The long
  // fraction has 29 places: the dropped 5 is an exact half and the 1 before it is odd, so it
  // rounds up to 2.
  const struct {
    const char16_t* in;
    std::uint32_t lcid;
    HRESULT hr;
    std::u16string back;  // the text it is written as (1033)
  } cases[] = {
      {u"12.345", 1033, S_OK, u"12.345"},
      {u"-0.5", 1033, S_OK, u"-0.5"},
      {u"12,5", 1031, S_OK, u"12.5"},
      {u"79228162514264337593543950335", 1033, S_OK, u"79228162514264337593543950335"},
      {u"79228162514264337593543950336", 1033, DISP_E_OVERFLOW, u""},
      {u"0.00000000000000000000000000015", 1033, S_OK, u"0.0000000000000000000000000002"},  // 28 places, to even
      {u"1.5e3", 1033, S_OK, u"1500"},
      {u"1.2.3", 1033, DISP_E_TYPEMISMATCH, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in)));
    Variant d;
    ASSERT_EQ(dec_of(c.in, c.lcid, &d), c.hr);
    if (c.hr != S_OK) continue;
    EXPECT_EQ(d.vt, VT_DECIMAL);
    EXPECT_EQ(as_text(d, 1033), c.back);
  }
  // Into integers half to even, into doubles, from currency and doubles.
  Variant d;
  // 2.5 and -3.5 are exact halves: they go to 2 and to -4, the even neighbours.
  ASSERT_EQ(dec_of(u"2.5", 1033, &d), S_OK);
  Variant out;
  variant_init(&out);
  ASSERT_EQ(variant_change_type(&out, &d, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 2);
  ASSERT_EQ(dec_of(u"-3.5", 1033, &d), S_OK);
  ASSERT_EQ(variant_change_type(&out, &d, 0, VT_I2), S_OK);
  EXPECT_EQ(out.iVal, -4);
  ASSERT_EQ(variant_change_type(&out, &d, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, -3.5);
  ASSERT_EQ(dec_of(u"40000", 1033, &d), S_OK);
  EXPECT_EQ(variant_change_type(&out, &d, 0, VT_I2), DISP_E_OVERFLOW);
  Variant cy;
  variant_init(&cy);
  cy.vt = VT_CY;
  cy.cyVal = -123456;  // -12.3456
  // Currency counts ten-thousandths, so -123456 becomes the mantissa 123456 with scale 4 and a
  // negative sign, and converts back without loss.
  ASSERT_EQ(variant_change_type(&out, &cy, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(as_text(out, 1033), u"-12.3456");
  ASSERT_EQ(variant_change_type(&cy, &out, 0, VT_CY), S_OK);
  EXPECT_EQ(cy.cyVal, -123456);
  Variant r8;
  variant_init(&r8);
  r8.vt = VT_R8;
  r8.dblVal = 0.1;
  ASSERT_EQ(variant_change_type(&out, &r8, 0, VT_DECIMAL), S_OK);
  EXPECT_EQ(as_text(out, 1033), u"0.1") << "a double keeps its 15 digits";
}

// An object whose value property is a text.
class Valued final : public IDispatch {
 public:
  // Both interfaces are answered with the same pointer, so the object has one identity whichever
  // way it is asked.
  HRESULT QueryInterface(REFIID iid, void** out) override {
    return query_rows(iid, out, refs_, {{&IID_IUnknown, this}, {&IID_IDispatch, this}});
  }
  std::uint32_t AddRef() override { return refs_.add(); }
  std::uint32_t Release() override {
    return release_ref(refs_, [this] { delete this; });
  }
  HRESULT GetTypeInfoCount(std::uint32_t* n) override { return *n = 0, S_OK; }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, char16_t**, std::uint32_t, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, std::uint16_t flags, DISPPARAMS* p, Variant* result, EXCEPINFO*,
                 std::uint32_t*) override {
    // Counts before the arguments are examined, so a refused call counts too. The test relies on
    // this to show that no call was made at all.
    ++reads;
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || p->cArgs) return DISP_E_MEMBERNOTFOUND;
    result->vt = VT_BSTR;
    // The string passes to the caller, who has to clear the result. A conversion to a number
    // therefore takes two steps: object to text, then text to number.
    result->bstrVal = ole::sys_alloc_string(u"12.5");
    return S_OK;
  }
  int reads = 0;

 private:
  RefCount refs_;
};

TEST(Variants, ObjectsConvertThroughTheirValueProperty) {
  auto* object = new Valued();
  Variant v;
  variant_init(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = object;
  Variant out;
  variant_init(&out);
  ASSERT_EQ(variant_change_type(&out, &v, 0, VT_R8), S_OK);
  EXPECT_EQ(out.dblVal, 12.5);
  EXPECT_EQ(object->reads, 1);
  // Without the value property an object has no number to give, and the unchanged read count shows
  // that it was not asked.
  EXPECT_EQ(variant_change_type(&out, &v, VARIANT_NOVALUEPROP, VT_R8), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(object->reads, 1);
  // An unknown answers the same through its IDispatch; object kinds convert by interface.
  Variant u;
  variant_init(&u);
  // This variant borrows the pointer without an AddRef. It must not be cleared, because the single
  // reference from the creation is released through v.
  u.vt = VT_UNKNOWN;
  u.punkVal = object;
  ASSERT_EQ(variant_change_type(&out, &u, 0, VT_I4), S_OK);
  EXPECT_EQ(out.lVal, 12);
  ASSERT_EQ(variant_change_type(&out, &u, 0, VT_DISPATCH), S_OK);
  // The converted variant points at the same object and is cleared on its own, which must leave
  // v's reference intact.
  EXPECT_EQ(out.pdispVal, static_cast<IDispatch*>(object));
  variant_clear(&out);
  Variant n = text(u"1");
  EXPECT_EQ(variant_change_type(&out, &n, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
  variant_clear(&n);
  variant_clear(&v);  // the last reference
}

}  // namespace
