#include "base/containers/shlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = kvstg_begin(0);
    list = shlist_new(ctx, nullptr);
    ASSERT_NE(list, nullptr);
  }
  void TearDown() override {
    shlist_delete(list);
    kvstg_end(ctx);
  }

  // The elements from first to last by following the links, checked against
  // the backward links and the count.
  std::vector<void*> walk() const {
    std::vector<void*> out;
    if (list->count == 0) {
      EXPECT_EQ(list->first, nullptr);
      EXPECT_EQ(list->last, nullptr);
      return out;
    }
    EXPECT_EQ(list->first->prev, list->last);
    EXPECT_EQ(list->last->next, list->first);
    const shlist_node* n = list->first;
    for (int i = 0; i < list->count; ++i, n = n->next) {
      EXPECT_EQ(n->next->prev, n);
      out.push_back(n->element);
    }
    EXPECT_EQ(n, list->first);
    return out;
  }

  void fill(std::initializer_list<int> values) {
    for (int v : values) ASSERT_EQ(shlist_insert(list, el(v)), 1);
  }

  static void* el(std::intptr_t v) { return reinterpret_cast<void*>(v); }
  static std::intptr_t val(void* e) { return reinterpret_cast<std::intptr_t>(e); }

  std::vector<void*> els(std::initializer_list<int> values) const {
    std::vector<void*> out;
    for (int v : values) out.push_back(el(v));
    return out;
  }

  kvstg_context* ctx = nullptr;
  shlist* list = nullptr;
};

TEST_F(ListTest, AddBeforeAndAfterMakeTheOnlyNodeOfANewList) {
  for (auto add : {shlist_addbefore, shlist_addafter}) {
    shlist* l = shlist_new(ctx, nullptr);
    ASSERT_EQ(add(l, el(7)), 1);
    EXPECT_EQ(l->count, 1);
    EXPECT_EQ(l->first, l->last);
    EXPECT_EQ(l->first->next, l->first);
    EXPECT_EQ(l->first->prev, l->first);
    EXPECT_EQ(shlist_get_curr(l), el(7));
    EXPECT_EQ(shlist_get_next(l), nullptr);
    EXPECT_EQ(shlist_curr_node(l), nullptr);
    shlist_delete(l);
  }
}

TEST_F(ListTest, InsertsAtTheCursor) {
  fill({1, 3});
  shlist_get_first(list);
  ASSERT_EQ(shlist_addafter(list, el(2)), 1);  // after 1
  EXPECT_EQ(shlist_get_curr(list), el(2));
  shlist_get_first(list);
  ASSERT_EQ(shlist_addbefore(list, el(0)), 1);  // becomes the first
  EXPECT_EQ(list->first->element, el(0));
  shlist_get_last(list);
  ASSERT_EQ(shlist_addafter(list, el(4)), 1);  // becomes the last
  EXPECT_EQ(list->last->element, el(4));
  EXPECT_EQ(walk(), els({0, 1, 2, 3, 4}));
  // insert appends whatever the cursor is.
  shlist_get_first(list);
  ASSERT_EQ(shlist_insert(list, el(5)), 1);
  EXPECT_EQ(walk(), els({0, 1, 2, 3, 4, 5}));
}

TEST_F(ListTest, NoCursorRefusesInsertionsAtIt) {
  fill({1, 2});
  shlist_get_last(list);
  EXPECT_EQ(shlist_get_next(list), nullptr);
  EXPECT_EQ(shlist_addafter(list, el(9)), 0);
  EXPECT_EQ(shlist_addbefore(list, el(9)), 0);
  EXPECT_EQ(shlist_insert_at_curr(list, el(9)), 0);
  EXPECT_EQ(walk(), els({1, 2}));

  // A node the caller made is released when it cannot be linked.
  auto* node = static_cast<shlist_node*>(kvstg_alc(ctx, sizeof(shlist_node), nullptr));
  node->element = el(9);
  EXPECT_EQ(shlist_putafter(list, node), 0);
  EXPECT_EQ(walk(), els({1, 2}));
}

TEST_F(ListTest, RemoveMovesTheCursor) {
  fill({1, 2, 3});
  shlist_get_first(list);
  EXPECT_EQ(shlist_remove(list), el(1));
  EXPECT_EQ(shlist_get_curr(list), el(2));  // the new first
  EXPECT_EQ(list->first->element, el(2));
  shlist_get_last(list);
  EXPECT_EQ(shlist_remove(list), el(3));
  EXPECT_EQ(shlist_curr_node(list), nullptr);  // no cursor after the last
  EXPECT_EQ(list->last->element, el(2));
  EXPECT_EQ(shlist_remove(list), nullptr);
  EXPECT_EQ(walk(), els({2}));
  shlist_get_first(list);
  EXPECT_EQ(shlist_remove(list), el(2));
  EXPECT_EQ(shlist_curr_node(list), nullptr);
  EXPECT_EQ(walk(), els({}));
}

TEST_F(ListTest, WalksStopAtTheEnds) {
  fill({1, 2, 3});
  std::vector<void*> forward{shlist_get_first(list)};
  while (void* e = shlist_get_next(list)) forward.push_back(e);
  EXPECT_EQ(forward, els({1, 2, 3}));
  std::vector<void*> backward{shlist_get_last(list)};
  while (void* e = shlist_get_prev(list)) backward.push_back(e);
  EXPECT_EQ(backward, els({3, 2, 1}));
  EXPECT_EQ(shlist_get_prev(list), nullptr);

  shlist_get_first(list);
  shlist_node* h = shlist_get_handle(list);
  shlist_get_last(list);
  EXPECT_EQ(shlist_update(shlist_set_current(list, h), el(10)), el(1));
  EXPECT_EQ(walk(), els({10, 2, 3}));

  shlist* empty = shlist_new(ctx, nullptr);
  EXPECT_EQ(shlist_get_first(empty), nullptr);
  EXPECT_EQ(shlist_get_last(empty), nullptr);
  EXPECT_EQ(shlist_update(empty, el(1)), nullptr);
  shlist_delete(empty);
  EXPECT_EQ(shlist_get_count(nullptr), 0);
  EXPECT_EQ(shlist_insert(nullptr, el(1)), 0);
}

TEST_F(ListTest, TraversalStopsAtTheFirstZero) {
  shlist* empty = shlist_new(ctx, nullptr);
  auto never = [](void*, void*) -> std::int32_t { return 0; };
  EXPECT_EQ(shlist_traversal(empty, nullptr, never), 1);
  shlist_delete(empty);

  fill({1, 2, 3, 4});
  std::vector<std::intptr_t> seen;
  auto upTo2 = [](void* e, void* arg) -> std::int32_t {
    static_cast<std::vector<std::intptr_t>*>(arg)->push_back(reinterpret_cast<std::intptr_t>(e));
    return reinterpret_cast<std::intptr_t>(e) == 2 ? 0 : 5;
  };
  EXPECT_EQ(shlist_traversal(list, &seen, upTo2), 0);
  EXPECT_EQ(seen, (std::vector<std::intptr_t>{1, 2}));
}

std::int32_t by_value(void* a, void* b) {
  const auto x = reinterpret_cast<std::intptr_t>(a), y = reinterpret_cast<std::intptr_t>(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::int32_t by_value_desc(void* param, void* a, void* b) {
  *static_cast<int*>(param) += 1;
  return by_value(b, a);
}

TEST_F(ListTest, SortFlags) {
  fill({3, 1, 2});
  shlist_get_first(list);
  EXPECT_EQ(shlist_sort(list, by_value, 0), 0);  // sorted, then discarded
  EXPECT_EQ(walk(), els({3, 1, 2}));
  EXPECT_EQ(shlist_get_curr(list), el(3));

  EXPECT_EQ(shlist_sort(list, by_value, SHLIST_SORT_REBUILD), 0);
  EXPECT_EQ(walk(), els({1, 2, 3}));
  EXPECT_EQ(shlist_get_count(list), 3);
  EXPECT_EQ(shlist_curr_node(list), list->last);

  int calls = 0;
  void** sorted = shlist_sort_param(list, &calls, by_value_desc, SHLIST_SORT_EMPTY);
  ASSERT_NE(sorted, nullptr);
  EXPECT_GT(calls, 0);
  EXPECT_EQ(std::vector<void*>(sorted, sorted + 3), els({3, 2, 1}));
  EXPECT_EQ(shlist_get_count(list), 0);
  EXPECT_EQ(walk(), els({}));
  kvstg_fee(ctx, sorted);

  EXPECT_EQ(shlist_sort_param(list, &calls, by_value_desc, 0), nullptr);  // empty list
  fill({1, 2});
  EXPECT_EQ(shlist_sort_param(list, &calls, by_value_desc, SHLIST_SORT_REBUILD | SHLIST_SORT_NOARRAY), nullptr);
  EXPECT_EQ(walk(), els({2, 1}));
}

TEST_F(ListTest, SortWithoutACompareOrdersTexts) {
  const char16_t* words[] = {u"pear", u"Apple", u"banana", u"apple"};
  for (const char16_t* w : words) shlist_insert(list, const_cast<char16_t*>(w));
  shlist_sort(list, nullptr, SHLIST_SORT_REBUILD);
  std::vector<std::u16string> got;
  for (void* e : walk()) got.emplace_back(static_cast<const char16_t*>(e));
  // Linguistic order: letters before case, lower case first among equals.
  EXPECT_EQ(got, (std::vector<std::u16string>{u"apple", u"Apple", u"banana", u"pear"}));
}

TEST_F(ListTest, DeleteFreeReleasesTheElements) {
  shlist* owned = shlist_new(ctx, nullptr);
  for (int i = 0; i < 3; ++i) shlist_insert(owned, kvstg_alc(ctx, 32, nullptr));
  shlist_insert(owned, nullptr);
  EXPECT_EQ(shlist_deleteFree(owned), 0);  // ASan reports a leak or a double release
}

TEST_F(ListTest, NodesLiveInTheListsSubPool) {
  kvstg_pool* pool = kvstg_new_pool(ctx);
  shlist* pooled = shlist_new(ctx, pool);
  for (int i = 0; i < 100; ++i) shlist_insert(pooled, el(i));
  // Releasing the sub-pool takes the list and its nodes with it.
  EXPECT_EQ(kvstg_free_pool(ctx, pool), 1u);
}

}  // namespace
