#include "vm/objmgr/obarray.h"

#include <gtest/gtest.h>

#include <string>

#include "base/heap/kvheap.h"
#include "vm/objmgr/ob_records_testing.h"
#include "vm/objmgr/obgroupio.h"

namespace {

class Arrays : public obtest::RecordTest {
 protected:
  void SetUp() override {
    RecordTest::SetUp();
    g_ = ob_create_group_structure(c_, u"grp");
    ASSERT_NE(g_, nullptr);
  }
  void TearDown() override {
    ob_del_group_structure(c_, g_);
    RecordTest::TearDown();
  }
  OB_GROUP_DATA* g_ = nullptr;
};

TEST_F(Arrays, BoundsTextsLengthsAndIndexes) {
  struct Case {
    std::uint16_t dims;
    std::int32_t bounds[4];
    bool unbounded;
    const char16_t* text;
    std::uint32_t length;
  } cases[] = {
      {1, {1, 10}, false, u"[10]", 10},
      {1, {0, 4}, false, u"[0 TO 4]", 5},
      {2, {1, 10, 2, 3}, false, u"[10, 2 TO 3]", 20},
      {2, {1, 10, 0, 4}, false, u"[10, 0 TO 4]", 50},
      {1, {-3, -1}, false, u"[-3 TO -1]", 3},
      {1, {0, 0}, true, u"[]", 0},
  };
  for (const Case& k : cases) {
    char16_t* text = ob_array_bounds_text(c_, k.dims, k.bounds, k.unbounded);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), k.text);
    kvstg_fee(storage_, text);
    OB_ARRAYDEF* def = static_cast<OB_ARRAYDEF*>(KvHeap_malloc(4 + 8 * k.dims));
    ob_set_arraydef(c_, def, k.dims, k.unbounded ? 0 : 1, k.bounds);
    EXPECT_EQ(ob_get_array_len(c_, def), k.length) << std::string(text, text + 0);
    OB_ARRAYDEF* copy = nullptr;
    EXPECT_EQ(ob_alloc_arraydef(c_, &copy, def), 0);
    EXPECT_EQ(ob_get_array_len(c_, copy), k.length);
    KvHeap_free(copy);
    KvHeap_free(def);
  }
  // Row-major by the first subscript: (3, 2) of [10, 0 TO 4] is (3-1) + (2-0) x 10.
  const std::int32_t bounds[] = {1, 10, 0, 4};
  const std::int32_t at[] = {3, 2};
  std::uint32_t length = 0;
  EXPECT_EQ(ob_array_calc_index(c_, 2, bounds, at, &length), 22u);
  EXPECT_EQ(length, 50u);
  OB_NARRAY* a = ob_narray_create_static(c_, nullptr, 50, OB_NO_GROUP, 2, sizeof(OB_VALUE), 2, bounds, 0x0100, 1, 1,
                                         nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(ob_array_linear_index(c_, a, at), 22u);
  EXPECT_EQ(ob_narray_count(c_, a), 50u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ob_narray_item(c_, a, 0, 0)) % alignof(OB_VALUE), 0u);
  EXPECT_EQ(ob_narray_item(c_, a, 50, 1), nullptr) << "a bounded array does not grow";
  OB_NARRAY* copy = ob_narray_duplicate(c_, nullptr, a);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->count, 50u);
  EXPECT_NE(copy->words, nullptr);
  ob_narray_free(c_, copy);
  ob_narray_free(c_, a);
}

TEST_F(Arrays, ADynamicArrayGrowsWithoutMovingItems) {
  OB_DYNARRAY* d = ob_dynarray_create(c_, nullptr, 4, OB_DYNARRAY_BLOCK, nullptr, nullptr);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ob_dynarray_index(c_, d, 0, 0), nullptr) << "empty";
  auto* at20 = static_cast<std::uint32_t*>(ob_dynarray_index(c_, d, 20, 1));
  ASSERT_NE(at20, nullptr);
  EXPECT_EQ(d->usedSize, 21u);
  *at20 = 77;
  for (std::uint32_t i = 0; i < 6756; ++i) {
    auto* p = static_cast<std::uint32_t*>(ob_dynarray_index(c_, d, i, 1));
    ASSERT_NE(p, nullptr) << i;
    if (i != 20) *p = i * 3 + 1;
  }
  EXPECT_EQ(ob_dynarray_index(c_, d, 20, 0), at20) << "elements never move";
  bool kept = true;
  for (std::uint32_t i = 0; i < 6756; ++i) {
    const auto v = *static_cast<std::uint32_t*>(ob_dynarray_index(c_, d, i, 0));
    kept = kept && v == (i == 20 ? 77u : i * 3 + 1);
  }
  EXPECT_TRUE(kept);
  EXPECT_EQ(ob_dynarray_index(c_, d, 6756, 0), nullptr);

  OB_DYNARRAY* copy = ob_dynarray_create(c_, nullptr, 4, OB_DYNARRAY_BLOCK, nullptr, nullptr);
  EXPECT_EQ(ob_dynarray_copy(c_, copy, d), 1);
  EXPECT_EQ(copy->usedSize, 6756u);
  EXPECT_EQ(*static_cast<std::uint32_t*>(ob_dynarray_index(c_, copy, 6755, 0)), 6755u * 3 + 1);
  EXPECT_EQ(ob_dynarray_index(c_, copy, 6756, 0), nullptr);
  OB_DYNARRAY* other = ob_dynarray_create(c_, nullptr, 8, OB_DYNARRAY_BLOCK, nullptr, nullptr);
  EXPECT_EQ(ob_dynarray_copy(c_, other, d), 0) << "element sizes differ";
  EXPECT_EQ(other->usedSize, 0u);
  ob_dynarray_clear(c_, copy);
  EXPECT_EQ(copy->usedSize, 0u);
  EXPECT_EQ(copy->numBlocks, 0u);
  ob_dynarray_free(c_, other);
  ob_dynarray_free(c_, copy);
  ob_dynarray_free(c_, d);
}

TEST_F(Arrays, InitialisersRunOnNewItemsAndStopAtZero) {
  static int calls = 0;
  calls = 0;
  auto stopAtThree = [](ob_this*, void*, void*) -> std::int32_t { return ++calls < 3 ? 1 : 0; };
  const std::int32_t bounds[] = {1, 10};
  OB_NARRAY* a = ob_narray_create_static(c_, nullptr, 10, OB_NO_GROUP, 2, sizeof(OB_VALUE), 1, bounds, 0, 0, 0,
                                         stopAtThree);
  EXPECT_EQ(calls, 3);
  ob_narray_free(c_, a);
  calls = 0;
  OB_NARRAY* d = ob_narray_create_dynamic(c_, nullptr, OB_NO_GROUP, 2, sizeof(OB_VALUE), 0x0100, 0, 1,
                                          [](ob_this*, void*, void*) -> std::int32_t { return ++calls, 1; });
  ASSERT_NE(ob_narray_item(c_, d, 4, 1), nullptr);
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(ob_narray_count(c_, d), 5u);
  ob_narray_clear(c_, d);
  EXPECT_EQ(ob_narray_count(c_, d), 0u);
  ob_narray_free(c_, d);
}

TEST_F(Arrays, AnUnboundedConstantComesBackUnbounded) {
  ob_push_curr_group(c_, g_);  // the group whose pool holds the constants
  OB_NARRAY* a = ob_narray_create_dynamic(c_, nullptr, OB_NO_GROUP, 2, sizeof(OB_VALUE), 0x0500, 0, 1, nullptr);
  ASSERT_NE(a, nullptr);
  for (std::uint32_t i = 0; i < 23; ++i) {
    auto* item = static_cast<OB_VALUE*>(ob_narray_item(c_, a, i, 1));
    *item = OB_VALUE{1000 + i, 0x0500, 2};
  }
  OB_VALUE record{reinterpret_cast<std::uintptr_t>(a), static_cast<std::uint16_t>(0x0D00 | OB_STYLE_ARRAY), 2};
  ASSERT_EQ(ob_array_to_constant(c_, g_, &record), 1);
  EXPECT_EQ((record.style >> 10) & 7, 4) << "named by the constant";
  ob_array_from_constant(c_, &record, g_->groupId);
  EXPECT_EQ((record.style >> 10) & 7, 3);
  auto* back = reinterpret_cast<OB_NARRAY*>(record.value);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->kind, OB_NARRAY_UNBOUNDED);
  ASSERT_EQ(ob_narray_count(c_, back), 23u);
  for (std::uint32_t i = 0; i < 23; ++i) {
    const auto* item = static_cast<OB_VALUE*>(ob_narray_item(c_, back, i, 0));
    EXPECT_EQ(item->value, 1000 + i) << i;
    EXPECT_EQ(item->type, 2);
  }
  ob_narray_free(c_, back);

  // A bounded array keeps its dimensions.
  const std::int32_t bounds[] = {0, 2, 1, 2};
  OB_NARRAY* b = ob_narray_create_static(c_, nullptr, 6, OB_NO_GROUP, 2, sizeof(OB_VALUE), 2, bounds, 0x0500, 0, 1,
                                         nullptr);
  for (std::uint32_t i = 0; i < 6; ++i) *static_cast<OB_VALUE*>(ob_narray_item(c_, b, i, 0)) = OB_VALUE{i * 7, 0x0500, 2};
  record = OB_VALUE{reinterpret_cast<std::uintptr_t>(b), static_cast<std::uint16_t>(0x0D00 | OB_STYLE_ARRAY), 2};
  ASSERT_EQ(ob_array_to_constant(c_, g_, &record), 1);
  ob_array_from_constant(c_, &record, g_->groupId);
  back = reinterpret_cast<OB_NARRAY*>(record.value);
  ASSERT_EQ(back->kind, OB_NARRAY_BOUNDED);
  EXPECT_EQ(back->dims, 2);
  EXPECT_EQ(back->bounds[3], 2);
  EXPECT_EQ(static_cast<OB_VALUE*>(ob_narray_item(c_, back, 5, 0))->value, 35u);
  ob_narray_free(c_, back);
  ob_pop_curr_group(c_, 1);
}

}  // namespace
