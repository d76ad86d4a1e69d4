#include "vm/objmgr/obvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "vm/objmgr/ob_records_testing.h"

namespace {

class ValueBlocks : public obtest::RecordTest {
 protected:
  std::uint32_t count_of(const void* blob) {
    std::uint32_t n;
    std::memcpy(&n, blob, 4);
    return n;
  }
};

TEST_F(ValueBlocks, SizesAndCopies) {
  trace({3});
  void* empty = ob_alloc_blob(c_, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(count_of(empty), 0u);
  EXPECT_NE(trace_text().find("Len =      5"), std::string::npos) << trace_text();

  char16_t* blank = ob_dup_string(c_, u"");
  ASSERT_NE(blank, nullptr);
  EXPECT_EQ(blank[0], 0);
  EXPECT_NE(trace_text().find("Len =      2"), std::string::npos) << trace_text();

  char16_t* text = ob_dup_string(c_, u"abc");
  EXPECT_EQ(std::u16string(text), u"abc");
  text = ob_realloc_string(c_, text, 10);
  EXPECT_EQ(std::u16string(text), u"abc") << "resizing keeps the content";
  EXPECT_NE(trace_text().find("Len =     20"), std::string::npos) << trace_text();

  void* blob = ob_alloc_blob(c_, 3);
  std::memcpy(static_cast<char*>(blob) + 4, "xyz", 3);
  void* copy = ob_dup_blob(c_, blob);
  EXPECT_EQ(count_of(copy), 3u);
  EXPECT_EQ(std::memcmp(static_cast<char*>(copy) + 4, "xyz", 3), 0);
  copy = ob_realloc_blob(c_, copy, 100);
  EXPECT_EQ(count_of(copy), 100u);
  EXPECT_NE(trace_text().find("Reallocation:"), std::string::npos);
  EXPECT_NE(trace_text().find("Len =    105"), std::string::npos) << trace_text();

  const double d = 2.5;
  const std::int64_t ll = -7;
  EXPECT_EQ(*ob_dup_double(c_, &d), 2.5);
  EXPECT_EQ(*ob_dup_longlong(c_, &ll), -7);
  EXPECT_NE(ob_alloc_dec(c_), nullptr);
  EXPECT_NE(ob_alloc_time(c_), nullptr);
  for (void* b : {empty, static_cast<void*>(blank), static_cast<void*>(text), blob, copy}) ob_free_value(c_, b);
}

TEST_F(ValueBlocks, OnlyTheLvalueSubPoolIsCounted) {
  kvstg_pool* const lvalues = c_->lvaluePool;
  c_->lvaluePool = kvstg_new_pool(storage_);
  const std::uint32_t before = kvvm::ob::lvalue_count();
  kvstg_pool* other = kvstg_new_pool(storage_);
  EXPECT_NE(kvvm::ob::ob_pool_alloc_blob(c_, 4, other), nullptr);
  EXPECT_EQ(kvvm::ob::lvalue_count(), before);
  ob_alloc_blob(c_, 4);
  EXPECT_EQ(kvvm::ob::lvalue_count(), before + 1);
  kvvm::ob::ob_free_subpool(c_, c_->lvaluePool);
  EXPECT_EQ(kvvm::ob::lvalue_count(), 0u) << "freeing the lvalue sub-pool starts the count again";
  kvvm::ob::ob_free_subpool(c_, other);
  c_->lvaluePool = lvalues;
}

TEST_F(ValueBlocks, SizesBeyondAnyBlockGiveNullAndWriteNothing) {
  EXPECT_EQ(ob_alloc_blob(c_, 0xFFFFFFFEu), nullptr);
  EXPECT_EQ(ob_alloc_string(c_, 0x80000000u), nullptr);
  void* blob = ob_alloc_blob(c_, 1);
  EXPECT_EQ(ob_realloc_blob(c_, blob, 0xFFFFFFFDu), nullptr);
  EXPECT_EQ(count_of(blob), 1u) << "the old block stays as it was";
}

}  // namespace
