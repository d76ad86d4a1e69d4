/*
 * Runs the insert, delete, copy and reset entries on small tables built in memory and reads the
 * buffers back after each call. Most number rows hold the index they were added with, so a change
 * of order shows in the values alone. Insertion is checked through tables of cases, deletion
 * through a fixture whose single tab-order object gives the report a current item. Insert and
 * delete take 1-based rows, while the buffers and the copy and store entries count from 0; item
 * arrays hold the first column at index 1.
 */
#include "engine/data/update/rprows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/rpgroup.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/util/fakeinst.h"

namespace {

// A null item reads as -1, a value no test row holds, so a missing item fails the comparison
// instead of crashing.
double NumberAt(TestTable& t, std::int32_t row, std::int32_t column) {
  const auto* v = static_cast<const double*>(rpRowItems(t.primary()->rows[row])[column]);
  return v ? *v : -1;
}

TEST(InsertRow, PlacesTheRowAndCountsFromOne) {
  struct Case {
    int rows;
    std::int32_t before;
    std::int32_t result;
  };
  // Position 0 and a position past the end both append: two rows with before 5 give row 3. With
  // one old row the new row stays last even for before 1, hence {1, 1, 2}. In {3, 3, 3} the new
  // row takes place 3 and the old third row becomes the fourth.
  const std::vector<Case> cases = {
      {0, 0, 1}, {2, 0, 3}, {2, 5, 3}, {1, 1, 2}, {2, 1, 1}, {3, 3, 3},
  };
  for (const Case& c : cases) {
    TestTable t({{RP_TYPE_NUMBER}});
    for (int i = 0; i < c.rows; ++i) t.AddRow({t.Value(static_cast<double>(i))});
    EXPECT_EQ(tblInsertRow(t.r(), c.before, RP_BUFFER_PRIMARY, 0), c.result) << c.rows << " rows, before " << c.before;
    ASSERT_EQ(t.primary()->rowCount, c.rows + 1);
    EXPECT_TRUE(t.primary()->IsNew(c.result - 1));
    EXPECT_EQ(rpRowItems(t.primary()->rows[c.result - 1])[1], nullptr);
    // The other rows keep their order.
    std::vector<double> others;
    // The new row is left out and the others must still read 0, 1, 2. Exchanging the new row with
    // the one at its target place, instead of shifting the rows, would give 1, 0 for {2, 1, 1}.
    for (std::int32_t i = 0; i <= c.rows; ++i)
      if (i != c.result - 1) others.push_back(NumberAt(t, i, 1));
    for (std::size_t i = 0; i < others.size(); ++i) EXPECT_EQ(others[i], static_cast<double>(i));
  }
  TestTable none({{RP_TYPE_NUMBER}});
  none.instance.dataTable = nullptr;
  EXPECT_EQ(tblInsertRow(none.r(), 0, RP_BUFFER_PRIMARY, 0), -1);
  // The table is put back before the fixture object goes out of scope.
  none.instance.dataTable = &none.table;
}

TEST(InsertRow, InitialValuesByColumnType) {
  struct Case {
    std::uint8_t type;
    const char16_t* initial;
    bool null;
    std::u16string text;  // char columns
  };
  // Space filling works for char columns only; a number column gets null from the same word. An
  // empty initial text gives an empty item, while an unset one gives null. In a char column
  // "today" also gives null and not the word itself, and a text that does not read as the column's
  // type gives null.
  const std::vector<Case> cases = {
      {RP_TYPE_CHAR, u"spaces", false, u"     "},
      {RP_TYPE_CHAR, u"Fill With Spaces", false, u"     "},
      {RP_TYPE_NUMBER, u"spaces", true, u""},
      {RP_TYPE_CHAR, u"EMPTY", false, u""},
      {RP_TYPE_CHAR, u"", false, u""},
      {RP_TYPE_CHAR, u"Set To Null", true, u""},
      {RP_TYPE_CHAR, u"today", true, u""},
      {RP_TYPE_CHAR, u"abc", false, u"abc"},
      {RP_TYPE_DATE, u"not a date", true, u""},
      {RP_TYPE_NUMBER, u"not a number", true, u""},
      {RP_TYPE_BLOB, u"x", true, u""},
      {RP_TYPE_CHAR, nullptr, true, u""},
  };
  for (const Case& c : cases) {
    TestTable t({{c.type}});
    // The length includes the terminator, so 6 leaves five characters and the space fill is five
    // blanks long.
    t.cols[1].itemLength = c.type == RP_TYPE_CHAR ? 6 : 8;  // char(5)
    std::u16string initial = c.initial ? c.initial : u"";
    t.cols[1].initial = c.initial ? initial.data() : nullptr;
    ASSERT_EQ(tblInsertRow(t.r(), 0, RP_BUFFER_PRIMARY, 0), 1);
    const void* item = rpRowItems(t.primary()->rows[0])[1];
    SCOPED_TRACE(std::string(initial.begin(), initial.end()) + " type " + std::to_string(c.type));
    ASSERT_EQ(item == nullptr, c.null);
    if (item && c.type == RP_TYPE_CHAR) {
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(item)), c.text);
    }
  }

  // Typed literals and today.
  TestTable t({{RP_TYPE_TIME}, {RP_TYPE_DATE}, {RP_TYPE_NUMBER}, {RP_TYPE_LONG}, {RP_TYPE_DECIMAL, false, 2},
               {RP_TYPE_REAL}});
  // Each text belongs to the column at the same place in the list above. The long column cuts
  // -12.75 to -12, and the decimal column declared with 2 turns 3.14159 into 3.14.
  std::u16string texts[] = {u"today", u"Set To Today", u"12.75", u"-12.75", u"3.14159", u"2.5"};
  for (int c = 0; c < 6; ++c) t.cols[c + 1].initial = texts[c].data();
  ASSERT_EQ(tblInsertRow(t.r(), 0, RP_BUFFER_PRIMARY, 0), 1);
  void** items = rpRowItems(t.primary()->rows[0]);
  const auto* time = static_cast<const SHTime*>(items[1]);
  ASSERT_NE(time, nullptr);
  // "today" in a time column has no date part, which the year field marks; a date column marks the
  // missing time in the hour field.
  EXPECT_EQ(time->year, SHTIME_NO_DATE);
  const auto* date = static_cast<const SHTime*>(items[2]);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->hour, SHTIME_NO_TIME);
  EXPECT_NE(date->year, SHTIME_NO_DATE);
  EXPECT_EQ(*static_cast<const double*>(items[3]), 12.75);
  EXPECT_EQ(*static_cast<const std::int32_t*>(items[4]), -12);
  char16_t text[SHDEC_TEXT_SIZE];
  shDecToAscii(text, static_cast<const SHDEC*>(items[5]));
  EXPECT_EQ(std::u16string(text), u"3.14");
  EXPECT_EQ(*static_cast<const float*>(items[6]), 2.5f);

  // Computed columns get no item; query mode gives only nulls.
  FakeInstanceServices services;
  services.queryMode = true;
  TestTable q({{RP_TYPE_CHAR}});
  std::u16string word = u"abc";
  q.cols[1].initial = word.data();
  ASSERT_EQ(tblInsertRow(q.r(), 0, RP_BUFFER_PRIMARY, 0), 1);
  EXPECT_EQ(rpRowItems(q.primary()->rows[0])[1], nullptr);
}

// A report whose current item is a column object in the tab order.
class Deleting : public ::testing::Test {
 protected:
  // The constructor body runs after all members are initialised, so the tab order can point at the
  // column object although that is declared after the table.
  Deleting() : t({{RP_TYPE_NUMBER}}) {
    order[0] = &column;
    t.table.tabOrder = order;
    t.table.tabObjectCount = 1;
    t.table.currentColumn = 0;
  }
  void Rows(int n) {
    for (int i = 0; i < n; ++i) t.AddRow({t.Value(static_cast<double>(i))});
  }
  std::vector<double> Values() {
    std::vector<double> out;
    for (std::int32_t i = 0; i < t.primary()->rowCount; ++i) out.push_back(NumberAt(t, i, 1));
    return out;
  }
  // Declared before the table, so the services exist before it and are destroyed after it.
  FakeInstanceServices services;
  TestTable t;
  TestGob column;
  RPGob* order[1] = {};
};

TEST_F(Deleting, TheCurrentItemMovesWithTheRows) {
  struct Case {
    const char* name;
    int rows;
    std::int32_t current;  // 0-based
    std::int32_t row;      // 1-based, 0 the current item's row
    std::int32_t currentAfter;
  };
  // Deleting the current last row of three steps the current row from 2 back to 1. Deleting a
  // current row that is not last leaves the index at 1, which is now the row that followed. A
  // deletion above moves 2 to 1 so that the same row stays current, and one below changes nothing.
  // When no row is left, row and column both become -1.
  const std::vector<Case> cases = {
      {"the only row", 1, 0, 0, -1},
      {"the last row, current", 3, 2, 0, 1},
      {"the current row, not last", 3, 1, 2, 1},
      {"a row above the current one", 3, 2, 1, 1},
      {"a row below the current one", 3, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestTable fresh({{RP_TYPE_NUMBER}});
    fresh.table.tabOrder = order;
    fresh.table.tabObjectCount = 1;
    fresh.table.currentColumn = 0;
    for (int i = 0; i < c.rows; ++i) fresh.AddRow({fresh.Value(static_cast<double>(i))});
    fresh.table.currentRow = c.current;
    EXPECT_EQ(tblDeleteRow(fresh.r(), c.row, RP_BUFFER_PRIMARY), 1);
    EXPECT_EQ(fresh.primary()->rowCount, c.rows - 1);
    EXPECT_EQ(fresh.table.currentRow, c.currentAfter);
    EXPECT_EQ(fresh.table.currentColumn, c.currentAfter < 0 ? -1 : 0);
  }
}

TEST_F(Deleting, RetrievedRowsOfAnUpdatableTableGoToTheDeleteBuffer) {
  Rows(3);
  ASSERT_EQ(tblInsertRow(t.r(), 0, RP_BUFFER_PRIMARY, 0), 4);
  // Not updatable: rows are discarded.
  EXPECT_EQ(tblDeleteRow(t.r(), 1, RP_BUFFER_PRIMARY), 1);
  EXPECT_EQ(t.table.deleteBuffer->rowCount, 0);
  char16_t name[] = u"emp";
  // After the first deletion the rows are 1, 2 and the inserted one, so row 3 below is the new row
  // and row 1 holds the value 1. From here on the table counts as updatable.
  t.table.updateTable = name;
  // The user's new row is discarded even so; a retrieved one is kept.
  EXPECT_EQ(tblDeleteRow(t.r(), 3, RP_BUFFER_PRIMARY), 1);
  EXPECT_EQ(t.table.deleteBuffer->rowCount, 0);
  EXPECT_EQ(tblDeleteRow(t.r(), 1, RP_BUFFER_PRIMARY), 1);
  ASSERT_EQ(t.table.deleteBuffer->rowCount, 1);
  EXPECT_TRUE(t.table.deleteBuffer->IsExcluded(0));
  EXPECT_EQ(*static_cast<const double*>(rpRowItems(t.table.deleteBuffer->rows[0])[1]), 1);
  EXPECT_EQ(Values(), (std::vector<double>{2}));
  // The name is a local array while the table belongs to the fixture, so the pointer is cleared
  // before the array ends.
  t.table.updateTable = nullptr;
}

TEST_F(Deleting, BadRequestsChangeNothing) {
  Rows(2);
  EXPECT_EQ(tblDeleteRow(t.r(), 1, RP_BUFFER_DELETE), -5);
  // A row past the end of the primary buffer means nothing to delete, -1. The same kind of row in
  // the filter buffer gives -5.
  EXPECT_EQ(tblDeleteRow(t.r(), 3, RP_BUFFER_PRIMARY), -1);
  EXPECT_EQ(tblDeleteRow(t.r(), 1, 7), -5);
  EXPECT_EQ(tblDeleteRow(t.r(), 1, RP_BUFFER_FILTER), -5);
  // Without tab objects there is no current item, so row 0 names no row.
  t.table.tabObjectCount = 0;
  EXPECT_EQ(tblDeleteRow(t.r(), 0, RP_BUFFER_PRIMARY), -1);
  EXPECT_EQ(Values(), (std::vector<double>{0, 1}));
}

TEST_F(Deleting, TheRowsBelowCloseUpAndAggregatesForgetTheRow) {
  Rows(4);
  // The first row starts at 0, so the top of the second is the height of one row. After the
  // deletion the old third row must move from twice that height to once, giving 0, 1 and 2
  // heights.
  const std::int32_t height = rpOwnRowSlot(&t.table, t.primary()->rows[1])->top;
  ASSERT_GT(height, 0);
  EXPECT_EQ(tblDeleteRow(t.r(), 2, RP_BUFFER_PRIMARY), 1);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(rpOwnRowSlot(&t.table, t.primary()->rows[i])->top, i * height);
  EXPECT_EQ(Values(), (std::vector<double>{0, 2, 3}));
}

TEST(RowOperations, CopyResetFreeAndDiscard) {
  TestTable t({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_BLOB}, {RP_TYPE_TIMESTAMP}});
  t.AddRow({t.Text(u"abc"), t.Value(4.5), t.Value(std::int32_t{1}), t.Text(u"2024-01-01 10:00:00.000000 and more text")});
  t.AddRow({t.Text(u"old"), nullptr, nullptr, nullptr});
  ASSERT_EQ(tblCopyRowItems(t.r(), RP_BUFFER_PRIMARY, 1, RP_BUFFER_PRIMARY, 0), 1);
  void** items = rpRowItems(t.primary()->rows[1]);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(items[1])), u"abc");
  // The copy must be an item of its own, because each row holds and replaces its items separately.
  EXPECT_NE(items[1], rpRowItems(t.primary()->rows[0])[1]);
  EXPECT_EQ(*static_cast<const double*>(items[2]), 4.5);
  EXPECT_EQ(items[3], nullptr);  // blobs are not copied
  // The source text has 40 characters; the copy of a timestamp item is cut to 31.
  EXPECT_EQ(std::char_traits<char16_t>::length(static_cast<const char16_t*>(items[4])), 31u);
  // Copying the whole row leaves the change count at 1 and the status at 0, unlike
  // tblSetItemString below, which marks its row as modified.
  EXPECT_EQ(t.primary()->Header(1)->changeCount, 1);
  EXPECT_EQ(t.primary()->Header(1)->status, 0);
  EXPECT_EQ(tblCopyRowItems(t.r(), RP_BUFFER_PRIMARY, 5, RP_BUFFER_PRIMARY, 0), 0);

  EXPECT_EQ(tblSetItemString(t.r(), 0, 1, u"new"), 0);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(rpRowItems(t.primary()->rows[0])[1])), u"new");
  EXPECT_TRUE(t.primary()->IsModified(0));

  // With two rows, index 2 equals the row count and makes a third row. Index 9 lies beyond it, so
  // nothing is stored.
  EXPECT_EQ(tblEnsurePrimaryRow(t.r(), 2, 2, t.Value(7.0)), 1);
  EXPECT_EQ(t.primary()->rowCount, 3);
  EXPECT_EQ(tblEnsurePrimaryRow(t.r(), 9, 2, nullptr), 0);

  EXPECT_EQ(tblDiscardAllRows(t.r()), 1);
  EXPECT_EQ(t.primary()->rowCount, 0);
}

}  // namespace
