/*
 * Checks the GUID text conversions and the reference-counting helpers on their own, without a COM
 * runtime or a real interface object. Plain integers stand in for interface pointers, since the
 * row lookup only passes their addresses through.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

namespace {

TEST(Guid, TextFormRoundTrips) {
  kvp::GUID g{};
  ASSERT_TRUE(kvp::guid_from_string(u"{00020400-0000-0000-c000-000000000046}", &g));
  EXPECT_EQ(g.Data1, 0x00020400u);
  EXPECT_EQ(g.Data4[0], 0xC0);
  // Lower-case input comes back in upper case.
  EXPECT_EQ(kvp::guid_to_string(g), u"{00020400-0000-0000-C000-000000000046}");
  kvp::GUID h{};
  ASSERT_TRUE(kvp::guid_from_string(u"00020400-0000-0000-C000-000000000046", &h));
  EXPECT_EQ(g, h);
}

TEST(Guid, RejectsMalformedText) {
  kvp::GUID g{};
  // In order: empty, one digit short, a non-hex digit, a wrong separator, and parentheses in place
  // of braces.
  for (const char16_t* bad : {u"", u"{00020400-0000-0000-C000-00000000004}", u"{00020400-0000-0000-C000-00000000004G}",
                              u"{00020400+0000-0000-C000-000000000046}", u"(00020400-0000-0000-C000-000000000046)"}) {
    EXPECT_FALSE(kvp::guid_from_string(bad, &g));
  }
}

TEST(RefCount, CountsAtomically) {
  kvp::RefCount rc;
  // The count starts at one, so the first add gives two.
  EXPECT_EQ(rc.add(), 2u);
  EXPECT_EQ(rc.release(), 1u);
  EXPECT_EQ(rc.release(), 0u);
}

constexpr kvp::IID kIidA = {0x11111111, 0x1111, 0x1111, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr kvp::IID kIidB = {0x22222222, 0x2222, 0x2222, {2, 2, 2, 2, 2, 2, 2, 2}};

TEST(RefCount, QueryRowsAnswersTheMatchingRowWithAReference) {
  kvp::RefCount rc;
  int a = 0, b = 0;
  void* out = &a;
  EXPECT_EQ(kvp::query_rows(kIidB, &out, rc, {{&kIidA, &a}, {&kIidB, &b}}), kvp::S_OK);
  EXPECT_EQ(out, &b);
  EXPECT_EQ(rc.value(), 2u);
  EXPECT_EQ(kvp::query_rows(kvp::IID_IUnknown, &out, rc, {{&kIidA, &a}}), kvp::E_NOINTERFACE);
  // The failed lookup replaced the earlier pointer with null and took no reference.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(rc.value(), 2u);
  EXPECT_EQ(kvp::query_rows(kIidA, nullptr, rc, {{&kIidA, &a}}, kvp::E_INVALIDARG), kvp::E_INVALIDARG);
  int destroyed = 0;
  // The count goes from 2 to 1 and then to 0; the callback runs only on the second call.
  EXPECT_EQ(kvp::release_ref(rc, [&] { ++destroyed; }), 1u);
  EXPECT_EQ(kvp::release_ref(rc, [&] { ++destroyed; }), 0u);
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
