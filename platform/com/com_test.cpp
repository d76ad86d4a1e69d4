#include "platform/com/com.h"

#include <gtest/gtest.h>

namespace {

TEST(Guid, TextFormRoundTrips) {
  kvp::GUID g{};
  ASSERT_TRUE(kvp::guid_from_string(u"{00020400-0000-0000-c000-000000000046}", &g));
  EXPECT_EQ(g.Data1, 0x00020400u);
  EXPECT_EQ(g.Data4[0], 0xC0);
  EXPECT_EQ(kvp::guid_to_string(g), u"{00020400-0000-0000-C000-000000000046}");
  kvp::GUID h{};
  ASSERT_TRUE(kvp::guid_from_string(u"00020400-0000-0000-C000-000000000046", &h));
  EXPECT_EQ(g, h);
}

TEST(Guid, RejectsMalformedText) {
  kvp::GUID g{};
  for (const char16_t* bad : {u"", u"{00020400-0000-0000-C000-00000000004}", u"{00020400-0000-0000-C000-00000000004G}",
                              u"{00020400+0000-0000-C000-000000000046}", u"(00020400-0000-0000-C000-000000000046)"}) {
    EXPECT_FALSE(kvp::guid_from_string(bad, &g));
  }
}

TEST(RefCount, CountsAtomically) {
  kvp::RefCount rc;
  EXPECT_EQ(rc.add(), 2u);
  EXPECT_EQ(rc.release(), 1u);
  EXPECT_EQ(rc.release(), 0u);
}

}  // namespace
