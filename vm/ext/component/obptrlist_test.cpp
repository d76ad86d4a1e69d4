// The pointer containers: walks both ways, removals under the cursor, growth.
#include "vm/ext/component/obptrlist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

char A = 'A', B = 'B', C = 'C';

std::string walk(ObPtrList& l, bool backwards) {
  std::string s;
  for (void* p = backwards ? l.firstNode() : l.first(); p; p = backwards ? l.nextNode() : l.next())
    s += *static_cast<char*>(p);
  return s;
}

TEST(PointerContainers, CircularListWalksBothWaysAndRemovesUnderItsCursor) {
  ObPtrList l;
  for (char* p : {&A, &B, &C}) ASSERT_EQ(l.append(p), KVI_OK);
  EXPECT_EQ(walk(l, false), "ABC");
  EXPECT_EQ(walk(l, true), "CBA");
  EXPECT_EQ(l.next(), nullptr) << "the walk ended";

  // The cursor on B: removing B moves it on to C.
  l.first();
  l.next();
  EXPECT_EQ(l.remove(&B), &B);
  EXPECT_EQ(l.next(), nullptr) << "the cursor stood on C";
  // The cursor on the tail: removing it puts the cursor on the head.
  l.firstNode();
  EXPECT_EQ(l.remove(&C), &C);
  EXPECT_EQ(l.next(), nullptr) << "from the head, the only node, the walk ends";
  EXPECT_EQ(l.remove(&B), nullptr);
  EXPECT_EQ(l.remove(&A), &A);
  EXPECT_EQ(l.count(), 0u);
  EXPECT_EQ(l.first(), nullptr);
  EXPECT_EQ(l.firstNode(), nullptr);

  // The same pointer twice: the older node goes first.
  for (char* p : {&A, &B, &A}) l.append(p);
  l.remove(&A);
  EXPECT_EQ(walk(l, false), "BA");
  // A null item does not keep the destructor from freeing every node (leak checking tells).
  l.append(nullptr);
  l.append(&C);
}

TEST(PointerContainers, ArrayGrowsByTenAndClosesGaps) {
  ObPtrArray a;
  EXPECT_EQ(a.indexOf(&A), -1);
  EXPECT_EQ(a.at(0), nullptr);
  std::vector<int> items(25);
  for (int i = 0; i < 25; ++i) ASSERT_EQ(a.append(&items[i]), i);
  EXPECT_EQ(a.capacity(), 30);
  for (int i = 0; i < 25; ++i) ASSERT_EQ(a.at(i), &items[i]);
  EXPECT_EQ(a.remove(&items[3]), &items[3]);
  EXPECT_EQ(a.at(3), &items[4]);
  EXPECT_EQ(a.count(), 24);
  EXPECT_EQ(a.at(24), nullptr);
  EXPECT_EQ(a.at(-1), nullptr);
  EXPECT_EQ(a.remove(&items[3]), nullptr);
}

TEST(PointerContainers, PlainListCursorRemovesWhereItStands) {
  ObPtrDList l;
  l.append(&B);
  l.insertBetween(&A, nullptr, l.head());
  l.append(&C);
  ObPtrDListCursor cursor(&l);
  std::string s;
  for (void* p = cursor.first(); p; p = cursor.next()) s += *static_cast<char*>(p);
  EXPECT_EQ(s, "ABC");
  cursor.first();
  cursor.next();
  cursor.next();
  EXPECT_EQ(cursor.removeCurrent(), &C);
  EXPECT_EQ(cursor.removeCurrent(), nullptr) << "the cursor is empty after the last node";
  ASSERT_NE(l.tail(), nullptr);
  EXPECT_EQ(l.tail()->item, &B);
  EXPECT_EQ(l.tail()->next, nullptr);
  // clear stops after the node whose item is null.
  l.insertBetween(nullptr, l.head(), l.head()->next);
  l.clear();
  ASSERT_NE(l.head(), nullptr);
  EXPECT_EQ(l.head()->item, &B);
}

}  // namespace
