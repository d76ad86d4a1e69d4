/*
 * Shares an owner's three rows with one or two other reports and checks slot numbers, slot owners
 * and row arrays after each step. A recording service stands in for the data services, so the
 * tests can see which reports were told to repaint. The fixture ends all sharing before its
 * reports are destroyed.
 */
#include "engine/data/update/rpshare.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/table_fixture.h"
#include "engine/data/update/rpaccept.h"
#include "engine/definition/util/fakeinst.h"

namespace {

// Records which reports were told to repaint an item.
class Repaints : public RPDataServices {
 public:
  // Puts itself in place for its lifetime; the destructor brings back the service that was there
  // before.
  Repaints() : previous_(rpSetDataServices(this)) {}
  ~Repaints() override { rpSetDataServices(previous_); }
  void RepaintItem(RPInstance* r, std::int32_t row, std::int32_t column) override {
    // Row and column are packed into one number, so row 1, column 1 is 101. This stays unambiguous
    // for columns below 100.
    items.push_back({r, row * 100 + column});
  }
  std::vector<std::pair<RPInstance*, std::int32_t>> items;

 private:
  RPDataServices* previous_;
};

// A report with its table object.
struct Report {
  // The table is declared before the object, so it is already built when the object takes its
  // address.
  explicit Report(std::initializer_list<TestColumn> columns) : t(columns), object(t.r(), &t.table) {}
  TestTable t;
  RPTable object;
};

TEST(Sharing, CompatibleTablesOnly) {
  struct Case {
    std::vector<TestColumn> owner, sharer;
    std::int32_t result;
  };
  const std::vector<Case> cases = {
      {{{RP_TYPE_DATE}, {RP_TYPE_CHAR}}, {{RP_TYPE_DATETIME}, {RP_TYPE_CHAR}}, 0},
      {{{RP_TYPE_CHAR}}, {{RP_TYPE_NUMBER}}, -5},
      {{{RP_TYPE_CHAR}}, {{RP_TYPE_CHAR}, {RP_TYPE_CHAR}}, -5},
  };
  for (const Case& c : cases) {
    TestTable o(c.owner), s(c.sharer);
    RPTable oo(o.r(), &o.table), so(s.r(), &s.table);
    EXPECT_EQ(tblShareData(&oo, &so), c.result);
    // Runs for refused pairs too, where there is no sharing to end and the call changes nothing.
    tblShareDataOff(&oo);
  }
}

class Shared : public ::testing::Test {
 protected:
  Shared() {
    for (int i = 0; i < 3; ++i) owner.t.AddRow({owner.t.Value(static_cast<double>(i))});
    // The first sharer had rows of its own.
    first.t.AddRow({first.t.Value(99.0)});
  }
  // The body runs while the reports still exist, and does nothing more when a test has already
  // dropped every sharer.
  ~Shared() override { tblShareDataOff(&owner.object); }
  std::vector<RPInstance*> SlotOwners(std::int32_t row) {
    std::vector<RPInstance*> out;
    RPRowSlot** slots = owner.t.primary()->Header(row)->rowSlots;
    for (std::uint16_t i = 0; i < owner.t.table.rowSlotCount; ++i) out.push_back(slots[i] ? slots[i]->owner : nullptr);
    return out;
  }
  FakeInstanceServices services;
  Repaints repaints;
  Report owner{{RP_TYPE_NUMBER}}, first{{RP_TYPE_NUMBER}}, second{{RP_TYPE_NUMBER}};
};

TEST_F(Shared, EverySharerGetsARowSlotAndTheOwnersRows) {
  ASSERT_EQ(tblShareData(&owner.object, &first.object), 0);
  ASSERT_EQ(tblShareData(&owner.object, &second.object), 0);
  EXPECT_EQ(tblShareData(&owner.object, &second.object), 0);  // already sharing: nothing done
  // One slot for the owner and one for each sharer; the repeated request added none.
  EXPECT_EQ(owner.t.table.rowSlotCount, 3);
  EXPECT_EQ(first.t.table.ownRowSlot, 1);
  EXPECT_EQ(second.t.table.ownRowSlot, 2);
  EXPECT_EQ(first.t.table.shareOwner, owner.t.r());
  for (std::int32_t row = 0; row < 3; ++row)
    EXPECT_EQ(SlotOwners(row), (std::vector<RPInstance*>{owner.t.r(), first.t.r(), second.t.r()}));
  EXPECT_EQ(first.t.primary()->rowCount, 3);
  // The same pointer, not equal contents: the sharer shows the owner's array itself.
  EXPECT_EQ(first.t.primary()->rows, owner.t.primary()->rows);

  // A row the owner adds reaches both sharers with a slot each.
  owner.t.AddRow({owner.t.Value(3.0)});
  // Takes the 0-based index of the row just added.
  tblPassRowToSharers(owner.t.r(), 3, RP_BUFFER_PRIMARY);
  EXPECT_EQ(second.t.primary()->rowCount, 4);
  EXPECT_EQ(SlotOwners(3), (std::vector<RPInstance*>{owner.t.r(), first.t.r(), second.t.r()}));
}

TEST_F(Shared, AnItemChangeRepaintsEveryReportButTheChanger) {
  ASSERT_EQ(tblShareData(&owner.object, &first.object), 0);
  ASSERT_EQ(tblShareData(&owner.object, &second.object), 0);
  rpPropagateItemChange(owner.t.r(), first.t.r(), 1, 1);
  // The owner comes first, then the sharers in list order, without the one that made the change.
  EXPECT_EQ(repaints.items, (std::vector<std::pair<RPInstance*, std::int32_t>>{{owner.t.r(), 101}, {second.t.r(), 101}}));
}

TEST_F(Shared, DroppingASharerRenumbersTheRest) {
  ASSERT_EQ(tblShareData(&owner.object, &first.object), 0);
  ASSERT_EQ(tblShareData(&owner.object, &second.object), 0);
  // The slots go from owner, first, second to owner, second, so the second report's number must
  // drop from 2 to 1.
  ASSERT_EQ(tblShareDataOff(&first.object), 0);
  EXPECT_EQ(owner.t.table.rowSlotCount, 2);
  EXPECT_EQ(second.t.table.ownRowSlot, 1);
  EXPECT_EQ(first.t.table.shareOwner, nullptr);
  EXPECT_EQ(first.t.primary()->rowCount, 0);
  EXPECT_EQ(first.t.primary()->rows, nullptr);
  EXPECT_EQ(SlotOwners(0), (std::vector<RPInstance*>{owner.t.r(), second.t.r()}));
  // Dropping the last sharer deletes the list, while the owner keeps its three rows.
  tblDropSharer(owner.t.r(), second.t.r(), true);
  EXPECT_EQ(owner.t.table.sharers, nullptr);
  EXPECT_EQ(owner.t.table.rowSlotCount, 1);
  EXPECT_EQ(owner.t.primary()->rowCount, 3);
}

}  // namespace
