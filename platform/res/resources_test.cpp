/*
 * Registers two strings and one binary through the registrar macro, then checks lookups by id,
 * truncation and misses against the test's own module handle.
 */
#include "platform/res/resources.h"

#include <gtest/gtest.h>

namespace {

const kvp::res::StringEntry kStrings[] = {{107, u"Release %d.%d"}, {108, u"Not here"}};
const unsigned char kStub[] = {'M', 'Z', 0x90, 0};
const kvp::res::BinaryEntry kBinaries[] = {{256, 305, kStub, sizeof kStub}};

}  // namespace

KVP_RESOURCE_TABLES(kStrings, 2, kBinaries, 1)

namespace {

// The function's address lies in the same module as the registrar object, so both lead to the
// handle the tables were registered under.
kvp::HMODULE self() { return kvp::kernel::module_of(reinterpret_cast<const void*>(&self)); }

TEST(Resources, StringsLoadByIdWithinTheBuffer) {
  char16_t buf[40];
  EXPECT_EQ(kvp::res::load_string(self(), 107, buf, 40), 13);
  EXPECT_EQ(std::u16string(buf), u"Release %d.%d");
  char16_t small[5];
  EXPECT_EQ(kvp::res::load_string(self(), 107, small, 5), 4);  // truncated, terminated
  EXPECT_EQ(std::u16string(small), u"Rele");
  EXPECT_EQ(kvp::res::load_string(self(), 999, buf, 40), 0);
  EXPECT_EQ(buf[0], 0);
}

TEST(Resources, BinariesByTypeAndId) {
  std::size_t size = 0;
  EXPECT_EQ(kvp::res::find_binary(self(), 256, 305, &size), kStub);
  EXPECT_EQ(size, sizeof kStub);
  // size still holds 4 from the hit above, so this also shows that a miss resets it.
  EXPECT_EQ(kvp::res::find_binary(self(), 256, 306, &size), nullptr);
  EXPECT_EQ(size, 0u);
}

}  // namespace
