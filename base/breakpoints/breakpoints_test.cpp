/*
 * Exercises the ordered stop list, its shared copies and its cursors through their public
 * interface. The fixture gives each test a fresh storage context, stops are built on the stack and
 * added, and the result is read back as a vector of line numbers. Lists must end within the test
 * body, since TearDown ends the storage context that holds their share count.
 */
#include "base/breakpoints/breakpoints.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A session record of the virtual machine with its own storage context.
class BreakpointLists : public ::testing::Test {
 protected:
  void SetUp() override { session_.storage = kvstg_begin(0); }
  void TearDown() override { kvstg_end(session_.storage); }

  // Sets group, routine and line only; the class word stays 0xC000 from the constructor, so it
  // does not influence the order of stops made here.
  static CKV_Stop stop(std::uint16_t group, std::uint16_t routine, std::uint32_t line) {
    CKV_Stop s;
    s.classHandle.group_id = group;
    s.routineId = routine;
    s.line = line;
    return s;
  }

  // Walks with its own iterator, so iterators held by the test keep their saved nodes, while the
  // list's own cursor does move.
  static std::vector<std::uint32_t> lines(CKV_BreakpointList& list) {
    std::vector<std::uint32_t> out;
    CKV_StopIterator it(list);
    for (CKV_Stop* s = it.First(); s; s = it.Next()) out.push_back(s->line);
    return out;
  }

  tagThis session_{};
};

TEST_F(BreakpointLists, NewStopAndItsKinds) {
  CKV_Stop s;
  EXPECT_EQ(s.classHandle.class_id, 0xC000);
  EXPECT_EQ(s.routineId, 0xFFFF);
  EXPECT_EQ(s.expr, nullptr);
  EXPECT_TRUE(s.IsWatchpoint());
  EXPECT_TRUE(s.IsOutOfScope());
  s.watchLocation = 4;
  EXPECT_FALSE(s.IsOutOfScope());
  s.line = 7;
  // With the location back at 0, only the line, 7, keeps the stop in scope.
  s.watchLocation = 0;
  EXPECT_TRUE(s.IsBreakpoint());
  EXPECT_FALSE(s.IsOutOfScope());  // a breakpoint never is
}

TEST_F(BreakpointLists, KeyOrderIsFieldByFieldUnsigned) {
  const CKV_Stop a = stop(1, 5, 10);
  struct Case {
    CKV_Stop other;
    std::int32_t expect;
  } cases[] = {
      {stop(1, 5, 10), 0},       {stop(1, 5, 11), -1},     {stop(1, 5, 9), 1},
      {stop(1, 4, 0xFFFFFFFF), 1}, {stop(0x8000, 0, 0), -1},  // 0x8000 is large, not negative
      {stop(1, 0xFFFF, 0), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(a.Compare(&c.other), c.expect) << c.other.classHandle.group_id;
  CKV_Stop otherClass = stop(1, 5, 10);
  otherClass.classHandle.class_id = 0xC001;
  EXPECT_EQ(a.Compare(&otherClass), -1);
}

TEST_F(BreakpointLists, CopiesCarryTheirOwnExpression) {
  CKV_Stop a = stop(1, 2, 3);
  a.SetExpr(u"x > 1");
  // The last of the 72 bytes, so a copy that stopped short would show.
  a.block[71] = 9;
  CKV_Stop b(a);
  ASSERT_NE(b.expr, a.expr);
  EXPECT_EQ(std::u16string(b.expr), u"x > 1");
  EXPECT_EQ(b.block[71], 9);
  a.SetExpr(nullptr);
  EXPECT_EQ(std::u16string(b.expr), u"x > 1");
  // An assignment that released the old text before copying would read freed memory here.
  const CKV_Stop& same = b;
  b = same;  // assignment to itself keeps the text
  EXPECT_EQ(std::u16string(b.expr), u"x > 1");
}

TEST_F(BreakpointLists, AddKeepsOrderAndAnEqualKeyReplaces) {
  CKV_BreakpointList list(&session_);
  // 10 goes in before 30, then 20 before 30, the first stop with a greater key. Each s dies at the
  // end of its pass, so the list must hold copies.
  for (std::uint32_t line : {30u, 10u, 20u}) {
    CKV_Stop s = stop(1, 1, line);
    EXPECT_EQ(list.Add(&s), 1);
  }
  EXPECT_EQ(lines(list), (std::vector<std::uint32_t>{10, 20, 30}));

  CKV_Stop again = stop(1, 1, 20);
  again.SetExpr(u"n = 2");
  again.data5 = 77;
  EXPECT_EQ(list.Add(&again), 1);
  EXPECT_EQ(list.Count(), 3);
  CKV_Stop* found = list.FindByData(&again);
  ASSERT_NE(found, nullptr);
  ASSERT_NE(found, &again);  // the list holds its own copy
  EXPECT_EQ(std::u16string(found->expr), u"n = 2");
  EXPECT_EQ(found->data5, 77u);

  EXPECT_EQ(list.Add(nullptr), 0);
  CKV_Stop first = stop(1, 1, 99);
  EXPECT_EQ(list.AddHead(&first), 1);  // without regard to order
  EXPECT_EQ(lines(list), (std::vector<std::uint32_t>{99, 10, 20, 30}));
}

TEST_F(BreakpointLists, RemoveTakesOnlyThatVeryStop) {
  CKV_BreakpointList list(&session_);
  CKV_Stop s = stop(1, 1, 10);
  list.Add(&s);
  EXPECT_EQ(list.Remove(&s), 0);  // an equal key, but not the listed stop
  EXPECT_EQ(list.Count(), 1);
  // First returns the listed object itself, which is what Remove matches; the pointer is dead
  // afterwards.
  EXPECT_EQ(list.Remove(list.First()), 1);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
}

TEST_F(BreakpointLists, IteratorsKeepTheirOwnPlaces) {
  CKV_BreakpointList list(&session_);
  for (std::uint32_t line : {10u, 20u, 30u}) {
    CKV_Stop s = stop(1, 1, line);
    list.Add(&s);
  }
  CKV_StopIterator a(list), b(&list);
  ASSERT_NE(a.Last(), nullptr);
  ASSERT_NE(b.First(), nullptr);
  EXPECT_EQ(a.Current()->line, 30u);
  EXPECT_EQ(b.Current()->line, 10u);
  EXPECT_EQ(b.Next()->line, 20u);
  EXPECT_EQ(a.Previous()->line, 20u);
  EXPECT_EQ(a.Previous()->line, 10u);
  EXPECT_EQ(a.Previous(), nullptr);  // before the first
  EXPECT_EQ(b.Current()->line, 20u);

  // Stops handed to an iterator are listed as they are.
  auto* mine = new CKV_Stop(stop(1, 1, 25));
  // b stands on 20, so 25 lands between 20 and 30. The list now owns mine, and the test must not
  // delete it.
  EXPECT_EQ(b.AddAfter(mine), 1);
  EXPECT_EQ(b.Current(), mine);
  EXPECT_EQ(lines(list), (std::vector<std::uint32_t>{10, 20, 25, 30}));
  CKV_StopIterator c = list.Iterator();
  EXPECT_EQ(c.Find(mine), 1);
  EXPECT_EQ(c.Remove(), mine);  // unlinked, owned by the caller again
  // Removal moved the cursor on to the stop that followed.
  EXPECT_EQ(c.Current()->line, 30u);
  EXPECT_EQ(c.Find(mine), 0);
  EXPECT_EQ(c.Current()->line, 30u);  // a failed search leaves the place
  // The two change owners: mine belongs to the list again, and old passes to the test, which
  // deletes it.
  CKV_Stop* old = c.Update(mine);
  EXPECT_EQ(old->line, 30u);
  delete old;
  auto* head = new CKV_Stop(stop(1, 1, 1));
  EXPECT_EQ(c.AddHead(head), 1);
  EXPECT_EQ(lines(list), (std::vector<std::uint32_t>{1, 10, 20, 25}));
  EXPECT_EQ(c.Count(), 4);
}

TEST_F(BreakpointLists, CopiesShareTheStopsAndTheLastOneReleasesThem) {
  auto* list = new CKV_BreakpointList(&session_);
  CKV_Stop s = stop(2, 3, 4);
  s.SetExpr(u"shared");
  list->Add(&s);
  CKV_BreakpointList copy(*list);
  CKV_BreakpointList assigned(&session_);
  // The assignment gives up the empty list made above and joins the shared one.
  assigned = *list;
  delete list;  // the copies still see the stop
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(std::u16string(copy.First()->expr), u"shared");
  EXPECT_EQ(assigned.First(), copy.First());
  CKV_Stop t = stop(2, 3, 5);
  assigned.Add(&t);
  EXPECT_EQ(copy.Count(), 2);
}

TEST_F(BreakpointLists, ListWithoutStorageRefusesStops) {
  // Zeroed, so the storage pointer is null.
  tagThis none{};
  CKV_BreakpointList list(&none);
  CKV_Stop s;
  EXPECT_EQ(list.Add(&s), 0);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.First(), nullptr);
}

}  // namespace
