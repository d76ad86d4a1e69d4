#include "base/containers/shhash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/containers/shgrwblk.h"

namespace {

struct Item {
  const char16_t* name;
  int value;
};

void* name_of(void* element) { return const_cast<char16_t*>(static_cast<Item*>(element)->name); }
void* name_of_arg(void* element, void* argument) {
  ++*static_cast<int*>(argument);
  return name_of(element);
}

class HashTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = kvstg_begin(0); }
  void TearDown() override { kvstg_end(ctx); }
  kvstg_context* ctx = nullptr;
};

TEST_F(HashTest, BucketOfAText) {
  struct Case {
    const char16_t* text;
    std::uint32_t buckets;
    std::uint32_t bucket;
  } cases[] = {
      {u"", 7, 0},
      {u"A", 101, 65},
      {u"A", 7, 65 % 7},
      {u"AB", 1009, 192},
      {u"AB", 10, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shhash_bucket_of(c.text, c.buckets), c.bucket) << c.buckets;
    // The table files the key there.
    shhash* t = shhash_new(c.buckets, nullptr, 0, 0, ctx, nullptr);
    ASSERT_EQ(shhash_insert(t, const_cast<char16_t*>(c.text)), 1);
    EXPECT_EQ(t->currentBucket, c.bucket);
    EXPECT_NE(t->buckets[c.bucket], nullptr);
    shhash_delete(t);
  }
  // Negative hashes count by their absolute value, the most negative as 0.
  // 0x8000 then pairs 1, 2 that cancel out hash to 0x80000000; ending in 3
  // instead of 2 gives 0x80000001.
  std::u16string minimum = u"\x8000";
  for (int i = 0; i < 8; ++i) minimum += u"\x0001\x0002";
  std::u16string nearMinimum = minimum;
  nearMinimum.back() = 3;
  EXPECT_EQ(shhash_bucket_of(minimum.c_str(), 7), 0u);
  EXPECT_EQ(shhash_bucket_of(nearMinimum.c_str(), 7), 0x7FFFFFFFu % 7);
}

// The bucket is the hash's magnitude modulo the count for every count, also
// when one thread changes counts from call to call.
TEST_F(HashTest, BucketIsTheModuloForEveryCount) {
  std::vector<std::u16string> texts = {u"", u"x", u"w_customer_id", u"\xFFFF\xFFFF", u"rp_order_detail_main"};
  for (char16_t c = 1; c < 200; c += 7) texts.push_back(std::u16string(c % 23 + 1, c));
  const std::uint32_t counts[] = {1, 2, 3, 7, 1009, 4099, 65536, 1000003, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
  for (const std::u16string& t : texts) {
    std::uint32_t h = 0;
    for (char16_t c : t) h = ((h << 1) | (h >> 31)) ^ c;
    const auto s = static_cast<std::int32_t>(h);
    const std::uint32_t magnitude = s == INT32_MIN ? 0u : static_cast<std::uint32_t>(s < 0 ? -s : s);
    for (std::uint32_t n : counts) EXPECT_EQ(shhash_bucket_of(t.c_str(), n), magnitude % n) << n;
  }
}

TEST_F(HashTest, UniqueTableRefusesEqualKeys) {
  Item a{u"Alpha", 1}, a2{u"Alpha", 2}, b{u"beta", 3};
  shhash* t = shhash_new(13, name_of, 1, 0, ctx, nullptr);
  EXPECT_EQ(shhash_insert(t, &a), 1);
  EXPECT_EQ(shhash_insert(t, &b), 1);
  EXPECT_EQ(shhash_insert(t, &a2), 2);
  EXPECT_EQ(t->count, 2);
  EXPECT_EQ(shhash_search(t, u"Alpha"), &a);
  EXPECT_EQ(shhash_searchNext(t, u"Alpha"), nullptr);
  EXPECT_EQ(shhash_search(t, u"alpha"), nullptr);  // keys compare code unit by code unit
  EXPECT_EQ(shhash_search_unique(t, u"beta"), &b);
  shhash_delete(t);
}

TEST_F(HashTest, EqualKeysComeBackInInsertionOrderAndRemove) {
  int calls = 0;
  Item x1{u"x", 1}, y{u"y", 2}, x2{u"x", 3}, x3{u"x", 4};
  // One bucket: x and y share the chain.
  shhash* t = shhash_new_arg(1, name_of_arg, 0, 0, ctx, nullptr, &calls);
  for (Item* i : {&x1, &y, &x2, &x3}) ASSERT_EQ(shhash_insert(t, i), 1);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(shhash_search(t, u"x"), &x1);
  EXPECT_EQ(shhash_searchNext(t, u"x"), &x2);
  EXPECT_EQ(shhash_searchNext(t, u"x"), &x3);
  EXPECT_EQ(shhash_searchNext(t, u"x"), nullptr);
  EXPECT_EQ(shhash_remove(t), nullptr);  // the walk left no cursor
  EXPECT_EQ(t->count, 4);
  // Remove takes the element under the cursor.
  EXPECT_EQ(shhash_search(t, u"x"), &x1);
  EXPECT_EQ(shhash_searchNext(t, u"x"), &x2);
  EXPECT_EQ(shhash_remove(t), &x2);
  EXPECT_EQ(t->count, 3);
  EXPECT_EQ(shhash_search(t, u"x"), &x1);
  EXPECT_EQ(shhash_searchNext(t, u"x"), &x3);
  EXPECT_EQ(shhash_search(t, u"zz"), nullptr);

  shhash_stats st{};
  shhash_statistics(t, &st);
  EXPECT_DOUBLE_EQ(st.load, 3.0);
  EXPECT_DOUBLE_EQ(st.meanChain, 3.0);
  EXPECT_EQ(st.longest, 3);
  shhash_delete(t);
}

TEST_F(HashTest, IterationVisitsBucketsInOrder) {
  shhash* t = shhash_new(100, nullptr, 0, 0, ctx, nullptr);
  EXPECT_EQ(shhash_get_first(t), nullptr);
  const char16_t* keys[] = {u"B", u"A", u"C", u"AB"};  // buckets 66, 65, 67, 92
  for (const char16_t* k : keys) shhash_insert(t, const_cast<char16_t*>(k));
  std::vector<std::u16string> seen;
  for (void* e = shhash_get_first(t); e; e = shhash_get_next(t)) seen.emplace_back(static_cast<char16_t*>(e));
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"A", u"B", u"C", u"AB"}));

  std::vector<std::u16string> traversed;
  auto collect = [](void* e, void* arg) -> std::int32_t {
    static_cast<std::vector<std::u16string>*>(arg)->emplace_back(static_cast<char16_t*>(e));
    return 1;
  };
  EXPECT_EQ(shhash_traversal(t, &traversed, collect), 1);
  EXPECT_EQ(traversed, seen);

  shhash_stats st{};
  shhash_statistics(t, &st);
  EXPECT_DOUBLE_EQ(st.load, 1.0);  // 0.04 is reported as 1
  EXPECT_DOUBLE_EQ(st.meanChain, 1.0);
  EXPECT_EQ(st.longest, 1);

  // Emptied by removal, the table has nothing to iterate.
  for (const char16_t* k : keys) {
    ASSERT_NE(shhash_search(t, k), nullptr);
    ASSERT_NE(shhash_remove(t), nullptr);
  }
  EXPECT_EQ(t->count, 0);
  EXPECT_EQ(shhash_get_first(t), nullptr);
  shhash_clear(t);
  EXPECT_EQ(shhash_searchSlot(t, u"A"), nullptr);
  shhash_delete(t);
}

TEST_F(HashTest, CompositeKeysHashAsOneStream) {
  shlist* k1 = shlist_new(ctx, nullptr);
  shlist_insert(k1, const_cast<char16_t*>(u"A"));
  shlist_insert(k1, const_cast<char16_t*>(u"B"));
  shlist* k2 = shlist_new(ctx, nullptr);
  shlist_insert(k2, const_cast<char16_t*>(u"AB"));
  shlist* probe = shlist_new(ctx, nullptr);
  shlist_insert(probe, const_cast<char16_t*>(u"A"));
  shlist_insert(probe, const_cast<char16_t*>(u"B"));

  shhash* t = shhash_new(1009, nullptr, 1, 1, ctx, nullptr);
  ASSERT_EQ(shhash_insert(t, k1), 1);
  EXPECT_EQ(t->currentBucket, 192u);  // "A" then "B" hash like "AB"
  // Same stream, different texts: same bucket, different key.
  ASSERT_EQ(shhash_insert(t, k2), 1);
  EXPECT_EQ(t->currentBucket, 192u);
  EXPECT_EQ(shhash_insert(t, probe), 2);
  EXPECT_EQ(shhash_search(t, probe), k1);
  EXPECT_EQ(shhash_search_unique(t, k2), k2);
  shhash_delete(t);
}

TEST_F(HashTest, ZeroBucketsHoldNothing) {
  shhash* t = shhash_new(0, nullptr, 0, 0, ctx, nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(shhash_insert(t, const_cast<char16_t*>(u"a")), 0);
  EXPECT_EQ(shhash_search(t, u"a"), nullptr);
  EXPECT_EQ(shhash_get_first(t), nullptr);
  shhash_stats st{};
  shhash_statistics(t, &st);
  EXPECT_DOUBLE_EQ(st.load, 1.0);
  shhash_delete(t);
}

TEST_F(HashTest, GrowableBlockGrowsBySteps) {
  sh_grwblk* b = sh_new_grwblk(ctx, 10, sizeof(std::int32_t), nullptr);
  std::int32_t v = 100;
  EXPECT_EQ(sh_add_to_grwblk(ctx, b, &v, nullptr), 0);
  EXPECT_EQ(b->capacity, 10u);
  for (std::int32_t i = 1; i < 10; ++i) EXPECT_EQ(sh_add_to_grwblk(ctx, b, &i, nullptr), i);
  EXPECT_EQ(b->capacity, 10u);
  EXPECT_EQ(sh_add_to_grwblk(ctx, b, &v, nullptr), 10);
  EXPECT_EQ(b->capacity, 20u);
  EXPECT_EQ(static_cast<std::int32_t*>(b->data)[0], 100);
  EXPECT_EQ(static_cast<std::int32_t*>(b->data)[9], 9);

  std::int32_t far = 7;
  EXPECT_EQ(sh_set_grwblk_item(ctx, b, 42, &far, nullptr), 42);
  EXPECT_EQ(b->capacity, 52u);
  EXPECT_EQ(b->count, 43u);
  EXPECT_EQ(static_cast<std::int32_t*>(b->data)[42], 7);
  EXPECT_EQ(sh_set_grwblk_item(ctx, b, 3, &far, nullptr), 3);
  EXPECT_EQ(b->count, 43u);

  std::int32_t count = 0;
  void* data = sh_grwblk_close(ctx, b, &count);
  EXPECT_EQ(count, 43);
  kvstg_fee(ctx, data);
}

TEST_F(HashTest, GrowableBlockAppends) {
  struct Case {
    std::uint32_t step;
    std::uint32_t start;  // elements added one by one first
    std::int32_t n;
    std::uint32_t capacity;
  } cases[] = {
      {10, 0, 25, 30},  // 10 * (25 / 10 + 1)
      {10, 0, 10, 20},
      {10, 3, 7, 10},   // fits
      {10, 3, 8, 20},
      {0, 0, 5, 6},     // a zero step counts as a step of one
  };
  for (const Case& c : cases) {
    sh_grwblk rec;
    sh_grwblk* b = sh_grwblk_init(&rec, c.step, sizeof(std::int64_t));
    std::int64_t one = -1;
    for (std::uint32_t i = 0; i < c.start; ++i) sh_add_to_grwblk(ctx, b, &one, nullptr);
    std::vector<std::int64_t> items(static_cast<std::size_t>(c.n));
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = static_cast<std::int64_t>(i);
    EXPECT_EQ(sh_append_to_grwblk(ctx, b, items.data(), c.n, nullptr), c.n);
    EXPECT_EQ(b->capacity, c.capacity) << c.step << " " << c.start << " " << c.n;
    EXPECT_EQ(b->count, c.start + static_cast<std::uint32_t>(c.n));
    EXPECT_EQ(static_cast<std::int64_t*>(b->data)[b->count - 1], c.n - 1);
    kvstg_fee(ctx, b->data);
  }
  // A zero step also serves single additions.
  sh_grwblk* z = sh_new_grwblk(ctx, 0, 4, nullptr);
  std::int32_t v = 1;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sh_add_to_grwblk(ctx, z, &v, nullptr), i);
  EXPECT_EQ(z->capacity, 3u);
  sh_grwblk_delete(ctx, z);
}

TEST_F(HashTest, GrowableBlockRefusesWhatItCannotHold) {
  sh_grwblk* b = sh_new_grwblk(ctx, 10, 0x10000, nullptr);
  // 0x10000 elements of 0x10000 bytes exceed 32-bit sizes: nothing changes.
  EXPECT_EQ(sh_append_to_grwblk(ctx, b, nullptr, 0x10000, nullptr), -1);
  EXPECT_EQ(b->capacity, 0u);
  EXPECT_EQ(b->data, nullptr);
  EXPECT_EQ(sh_set_grwblk_item(ctx, b, -1, nullptr, nullptr), -1);
  sh_grwblk_delete(ctx, b);
}

}  // namespace
