/*
 * Pins down pool offsets, text sharing and the stored layouts by exact byte counts. Each test
 * starts from a new pool whose first 16 bytes are taken by the blank text, so the first new item
 * lands at 16.
 */
#include "tools/libbuilder/conpool.h"

#include <gtest/gtest.h>

namespace kvbuild {
namespace {

TEST(ConstPool, NewPoolHoldsTheBlankTextAtZero) {
  ConstPool p;
  EXPECT_EQ(p.used(), 16u);
  EXPECT_EQ(p.text_at(0), u"       ");
  EXPECT_EQ(p.add_text(u"       "), 0u);
  EXPECT_EQ(p.add_text(u"a"), 16u);
  EXPECT_TRUE(p.mapping().empty());
}

TEST(ConstPool, EqualTextsShareOneOffset) {
  ConstPool p;
  std::uint32_t a = p.add_text(u"name");
  std::uint32_t b = p.add_text(u"other");
  EXPECT_EQ(p.add_text(u"name"), a);
  EXPECT_EQ(p.add_text(u"other"), b);
  // Each text is stored with its zero: 5 units make 10 bytes and 6 units make 12.
  EXPECT_EQ(p.used(), 16u + 10u + 12u);  // nothing added the second time
  EXPECT_NE(p.add_text(u"Name"), a);     // texts compare exactly
}

TEST(ConstPool, ItemsAlignByTheirMappingType) {
  ConstPool p;
  EXPECT_EQ(p.add_u16s({7}, kConstU16), 16u);  // used is now 18
  EXPECT_EQ(p.add_double(1.5), 24u);           // 8-aligned
  EXPECT_EQ(p.used(), 32u);
  EXPECT_EQ(p.add_text(u"x"), 32u);
  EXPECT_EQ(p.add_u16s({1, 2}, kConstU32), 36u);  // 4-aligned after 36
  // Four items give three entries, because the text gets none.
  ASSERT_EQ(p.mapping().size(), 3u);
  EXPECT_EQ(p.mapping()[1].offset, 24u);
  EXPECT_EQ(p.mapping()[1].type, kConstDouble);
  EXPECT_EQ(p.mapping()[1].count, 1u);
  EXPECT_EQ(p.data()[18], 0);  // padding is zero
}

TEST(ConstPool, StoredForms) {
  ConstPool p;
  p.add_u16s({0xABCD}, kConstU16);
  ByteWriter current, oldest, old_order;
  p.write(current);
  p.write_oldest(oldest);
  p.write_old_mapping(old_order);
  // Two lengths of 4 bytes, then 16 bytes of blank text and one word, then one entry of 8 bytes.
  // The entry therefore starts at 8 + 18 = 26.
  EXPECT_EQ(current.size(), 8u + 18u + 8u);
  EXPECT_EQ(get_u32(current.data(), 0), 18u);
  EXPECT_EQ(get_u32(current.data(), 4), 8u);
  EXPECT_EQ(get_u32(current.data(), 26), 16u);  // offset, then type, then count
  EXPECT_EQ(get_u16(current.data(), 30), kConstU16);
  EXPECT_EQ(oldest.size(), 4u + 18u);  // no mapping table at all
  EXPECT_EQ(get_u16(old_order.data(), 26), kConstU16);  // type, then offset, then count
  EXPECT_EQ(get_u32(old_order.data(), 28), 16u);
  EXPECT_EQ(get_u16(old_order.data(), 32), 1u);
}

}  // namespace
}  // namespace kvbuild
