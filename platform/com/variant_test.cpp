// Variants, conversions and safe arrays.
#include "platform/com/variant.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace kvp;
using namespace kvp::com;

Variant text(const char16_t* s) {
  Variant v;
  variant_init(&v);
  v.vt = VT_BSTR;
  v.bstrVal = ole::sys_alloc_string(s);
  return v;
}

TEST(Variants, ConversionsByKindLocaleAndRange) {
  struct Case {
    const char* what;
    Variant in;
    std::uint32_t lcid;
    VARTYPE to;
    HRESULT hr;
    double value;  // numeric results
  };
  auto num = [](VARTYPE vt, double d) {
    Variant v;
    variant_init(&v);
    v.vt = vt;
    if (vt == VT_I4) v.lVal = static_cast<std::int32_t>(d);
    if (vt == VT_R8) v.dblVal = d;
    if (vt == VT_BOOL) v.boolVal = d ? VARIANT_TRUE : VARIANT_FALSE;
    return v;
  };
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
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Variant out;
    variant_init(&out);
    EXPECT_EQ(variant_change_type_ex(&out, &c.in, c.lcid, 0, c.to), c.hr);
    if (c.hr == S_OK) {
      EXPECT_EQ(out.vt, c.to);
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
  for (const auto& t : texts) {
    Variant out;
    variant_init(&out);
    ASSERT_EQ(variant_change_type_ex(&out, &t.in, t.lcid, 0, VT_BSTR), S_OK);
    EXPECT_EQ(std::u16string(out.bstrVal), t.expected);
    variant_clear(&out);
  }
}

TEST(Variants, CopiesOwnTheirStringsAndFollowReferences) {
  Variant a = text(u"héllo"), b;
  variant_init(&b);
  ASSERT_EQ(variant_copy(&b, &a), S_OK);
  EXPECT_NE(a.bstrVal, b.bstrVal);
  EXPECT_EQ(std::u16string(b.bstrVal), u"héllo");
  variant_clear(&a);
  EXPECT_EQ(a.vt, VT_EMPTY);
  EXPECT_EQ(std::u16string(b.bstrVal), u"héllo") << "the copy lives on";
  std::int32_t target = 99;
  Variant ref;
  variant_init(&ref);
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
  const struct {
    std::int32_t i, j;
    std::size_t offset;
  } table[] = {{1, 0, 0}, {2, 0, 4}, {1, 1, 8}, {2, 1, 12}, {1, 2, 16}, {2, 2, 20}};
  for (const auto& t : table) {
    const std::int32_t idx[2] = {t.i, t.j};
    std::size_t at = 99;
    ASSERT_EQ(safe_array_offset(a, idx, &at), S_OK);
    EXPECT_EQ(at, t.offset) << t.i << "," << t.j;
    const std::int32_t value = t.i * 10 + t.j;
    ASSERT_EQ(safe_array_put_element(a, idx, &value), S_OK);
  }
  void* data = nullptr;
  ASSERT_EQ(safe_array_access_data(a, &data), S_OK);
  EXPECT_EQ(static_cast<std::int32_t*>(data)[3], 21);
  EXPECT_EQ(safe_array_destroy(a), DISP_E_ARRAYISLOCKED);
  safe_array_unaccess_data(a);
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
  EXPECT_EQ(safe_array_get_ubound(a, 3, &hi), DISP_E_BADINDEX);
  EXPECT_EQ(safe_array_get_dim(a), 2u);
  // Growing the last dimension keeps the elements.
  const SafeArrayBound wider{4, 0};
  ASSERT_EQ(safe_array_redim(a, &wider), S_OK);
  const std::int32_t idx[2] = {2, 1};
  std::int32_t v = 0;
  ASSERT_EQ(safe_array_get_element(a, idx, &v), S_OK);
  EXPECT_EQ(v, 21);
  EXPECT_EQ(safe_array_destroy(a), S_OK);
}

TEST(SafeArrays, StringElementsAreCopiedInAndOut) {
  SafeArray* a = safe_array_create_vector(VT_BSTR, 0, 2);
  ASSERT_NE(a, nullptr);
  BSTR s = ole::sys_alloc_string(u"one");
  const std::int32_t i0 = 0;
  ASSERT_EQ(safe_array_put_element(a, &i0, &s), S_OK);
  ole::sys_free_string(s);
  BSTR out = nullptr;
  ASSERT_EQ(safe_array_get_element(a, &i0, &out), S_OK);
  EXPECT_EQ(std::u16string(out), u"one");
  ole::sys_free_string(out);
  SafeArray* c = nullptr;
  ASSERT_EQ(safe_array_copy(a, &c), S_OK);
  Variant holder;
  variant_init(&holder);
  holder.vt = VT_ARRAY | VT_BSTR;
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

}  // namespace
