// The string-object holder: construction from texts, the empty holder's
// answers, and the release of a taken-over holder.
#include "vm/window/kvstringref.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr kvp::HRESULT kPointer = static_cast<kvp::HRESULT>(0x80004003u);

TEST(KvStringRef, NullTextsMakeAnEmptyObjectOrNoObject) {
  KvStringRef a;
  a.Assign(nullptr);
  ASSERT_NE(a.Get(), nullptr);
  std::uint32_t length = 99;
  EXPECT_EQ(a.Length(&length), 0);
  EXPECT_EQ(length, 1u);
  a.Reset();
  EXPECT_EQ(a.Get(), nullptr);

  KvStringRef w;
  w.AssignWide(nullptr);
  EXPECT_EQ(w.Get(), nullptr);
  EXPECT_EQ(w.Text(), nullptr);
  length = 99;
  EXPECT_EQ(w.Length(&length), 0) << "an empty holder's length is S_OK";
  EXPECT_EQ(length, 0u);
}

TEST(KvStringRef, MembersForwardAndAnEmptyHolderAnswersEPointer) {
  KvStringRef s, other, empty, part;
  s.AssignWide(u"Hello World");
  other.Assign(u"hello world");
  std::int32_t order = 5;
  EXPECT_EQ(s.CompareNoCase(other, &order), 0);
  EXPECT_EQ(order, 0);
  EXPECT_EQ(s.Substring(6, 5, &part), 0);
  EXPECT_EQ(std::u16string(part.Text()), u"World");

  KvStringRef what;
  what.Assign(u"World");
  std::uint32_t at = 0;
  EXPECT_EQ(s.Find(0, what, &at), 0);
  EXPECT_EQ(at, 6u);
  EXPECT_EQ(what.Get(), nullptr) << "the holder of the text looked for is released";

  EXPECT_EQ(empty.CompareNoCase(other, &order), kPointer);
  EXPECT_EQ(empty.Substring(0, 1, &part), kPointer);
  KvStringRef lost;
  lost.Assign(u"x");
  EXPECT_EQ(empty.Find(0, lost, &at), kPointer);
  EXPECT_EQ(lost.Get(), nullptr) << "released even when the search cannot run";

  EXPECT_EQ(s.Release(), 0u);
  other.Reset();
  part.Reset();
}

}  // namespace
