// The entry points of machine-compiled code.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "vm/values/ot_testing.h"
#include "vm/values/otcgen.h"

namespace ottest {
namespace {

class CodegenEntries : public ValueTest {
 protected:
  void SetUp() override {
    ValueTest::SetUp();
    kvvm::ot::push_call_record(s_, nullptr);
  }
  void TearDown() override {
    kvvm::ot::pop_call_record(s_);
    ValueTest::TearDown();
  }
  OT_EXPR_SLOT* slot() { return kvvm::ot::return_slot(s_); }
};

TEST_F(CodegenEntries, ConcatenationsLeaveTheirResultInTheReturnSlot) {
  ASSERT_EQ(otcg_string_cat(s_, u"ab", 0, u"cd", 0), 1);
  EXPECT_EQ(slot()->node.style, 0x0C00);
  EXPECT_EQ(slot()->node.type, OT_STRING);
  EXPECT_EQ(std::u16string(ot_ptr<char16_t>(&slot()->node)), u"abcd");
  ot_free_val_ptr(s_, &slot()->node);

  // A null first operand gives a null text; the second is not looked at.
  ASSERT_EQ(otcg_string_cat(s_, nullptr, 1, reinterpret_cast<const char16_t*>(0x10), 0), 1);
  EXPECT_EQ(slot()->node.value, 0u);
  EXPECT_EQ(slot()->node.style, 0x0C01);
  EXPECT_EQ(slot()->node.type, OT_STRING);

  const std::uint8_t x[] = {2, 0, 0, 0, 'x', 'y'}, y[] = {1, 0, 0, 0, 'z'};
  ASSERT_EQ(otcg_binary_cat(s_, x, 0, y, 0), 1);
  EXPECT_EQ(slot()->node.type, OT_BLOB);
  const std::uint8_t joined[] = {3, 0, 0, 0, 'x', 'y', 'z'};
  EXPECT_EQ(std::memcmp(ot_ptr<void>(&slot()->node), joined, sizeof joined), 0);
  ot_free_val_ptr(s_, &slot()->node);
  ASSERT_EQ(otcg_binary_cat(s_, x, 0, nullptr, 1), 1);
  EXPECT_EQ(slot()->node.style, 0x0C01);
  EXPECT_EQ(slot()->node.type, OT_BLOB);
}

TEST_F(CodegenEntries, OnlyAnObjectRecordBecomesAWeakReferrer) {
  FakeInstance object;
  OT_DATA_NODE records[] = {
      {ot_word(&object), 0x0D00, 0xC001},  // an object: registered
      {0, 0x0D00, 0xC001},                 // null object
      {ot_word(&object), 0x2D00, 0xC001},  // an array of objects
      {ot_word(&object), 0x0D80, 0xC001},  // a reference packet
      {ot_word(&object), 0x1000, 0xC001},  // not owned
      {ot_word(&object), 0x0D00, OT_STRING},
  };
  for (OT_DATA_NODE& r : records) otcg_add_object_argument_reference(s_, &r);
  EXPECT_EQ(objects_.log, std::vector<std::string>{"ref weak"});
  EXPECT_EQ(object.refs, 1);
}

}  // namespace
}  // namespace ottest
