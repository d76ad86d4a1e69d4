/*
 * Checks the tab-order array, the current-column accessors and the small utilities against a fake
 * of the instance services. The fixture supplies four column objects whose sequences, bands and
 * flags cover the cases that collect tells apart. Tests build the array through rpPrepareColumns
 * or rpBuildTabOrderList, then compare the sequences in array order and the editor calls the fake
 * recorded. Marking changes the sequences in the fake, so a test that prepares several times sets
 * the fixture up again in between.
 */
#include "engine/definition/table/rptaborder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/regex/kvregex.h"
#include "engine/data/table_fixture.h"
#include "engine/definition/util/fakeinst.h"

namespace {

class TabOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test calls SetUp repeatedly, so the list is emptied first; otherwise the four objects
    // would be listed again each time.
    fake.columnObjects.clear();
    t.cols[1].itemLength = 40;
    t.cols[2].itemLength = 300;
    // In the detail band with sequences 12, 5 and 0; one in the header.
    const std::int16_t sequences[4] = {12, 5, 0, 3};
    for (int i = 0; i < 4; ++i) {
      objects[i].def.band = i == 3 ? &header : &t.detail;
      fake.columns[&objects[i]].tab = sequences[i];
      // Objects 0 and 2 belong to column 1, objects 1 and 3 to column 2.
      fake.columns[&objects[i]].number = static_cast<std::int16_t>(i % 2 + 1);
      fake.columnObjects.push_back(&objects[i]);
    }
    fake.columns[&objects[0]].flags = 0x40;  // ink
    fake.columns[&objects[1]].flags = 0x80;  // rich text
  }
  void TearDown() override {
    // The array is freed here and the pointer cleared, so that the table is destroyed without a
    // stale one.
    if (t.table.tabOrder) kvstg_fee(t.context, t.table.tabOrder);
    t.table.tabOrder = nullptr;
  }
  std::vector<std::int16_t> Sequences() {
    std::vector<std::int16_t> out;
    for (std::int32_t i = 0; i < t.table.tabObjectCount; ++i) out.push_back(fake.TabSequence(t.table.tabOrder[i]));
    return out;
  }

  // Members are built in this order and destroyed in reverse, so the fake is there before the
  // table and outlives it.
  FakeInstanceServices fake;
  TestTable t{{RP_TYPE_CHAR}, {RP_TYPE_CHAR}};
  RPBandDef header{};
  TestGob objects[4];
};

TEST_F(TabOrder, PreparedAndSorted) {
  RPCodeTable codes{0, nullptr};
  fake.codeTables[2] = &codes;
  rpPrepareColumns(t.r());
  // The larger of the two item lengths, 40 and 300.
  EXPECT_EQ(t.table.longestItem, 300);
  EXPECT_EQ(fake.codeTablesBuilt, (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(t.cols[2].codeTable, &codes);
  ASSERT_EQ(t.table.tabObjectCount, 4);
  EXPECT_EQ(t.table.tabSequenced, 2);
  // Sequence 0 and the header's object leave the tab order.
  EXPECT_EQ(Sequences(), (std::vector<std::int16_t>{12, 5, RP_TAB_NONE, RP_TAB_NONE}));
  tblSortTabOrder(t.r());
  // The two real sequences change places and the marked objects stay behind them.
  EXPECT_EQ(Sequences(), (std::vector<std::int16_t>{5, 12, RP_TAB_NONE, RP_TAB_NONE}));
  EXPECT_EQ(t.table.tabOrder[0], &objects[1]);
  EXPECT_EQ(t.table.tabOrder[1], &objects[0]);
  // Every column object gets its editor; ink and rich text their own.
  std::vector<std::string> calls;
  for (auto& [what, object] : fake.editorCalls) calls.push_back(what);
  // The calls follow the walk order, since preparation does not sort: object 0 has the ink flag
  // and object 1 the rich-text flag, each handled right after the object's own editor.
  EXPECT_EQ(calls, (std::vector<std::string>{"editor", "ink", "editor", "rich", "editor", "editor"}));
}

TEST_F(TabOrder, ReportsWhoseColumnsNeverTakeTheFocus) {
  struct Case {
    const char* what;
    std::int16_t processing;
    bool nested, rowChildren, leave;
  } cases[] = {
      {"label style", RP_STYLE_LABEL, false, false, false},
      {"nested report", 0, true, false, false},
      {"rows with child objects", 0, false, true, false},
      {"columns out of the tab order", 0, false, false, true},
  };
  for (const Case& k : cases) {
    // The round before has overwritten all four sequences with RP_TAB_NONE. Without a fresh setup
    // the later cases would pass whatever their own condition did.
    SetUp();
    t.instance.processing = k.processing;
    fake.nested = k.nested;
    fake.rowChildren = k.rowChildren;
    fake.leaveTabOrder = k.leave;
    rpPrepareColumns(t.r());
    EXPECT_EQ(t.table.tabSequenced, 0) << k.what;
    EXPECT_EQ(Sequences(), std::vector<std::int16_t>(4, RP_TAB_NONE)) << k.what;
  }
}

TEST_F(TabOrder, CurrentColumnAccessors) {
  EXPECT_EQ(rpGetCurrentEditStyle(t.r()), nullptr);
  EXPECT_EQ(rpGetCurrentColumnId(t.r()), 0);
  EXPECT_EQ(rpGetCurrentColumnWord(t.r()), 0);
  EXPECT_EQ(rpGetCurrentCodeTable(t.r()), nullptr);
  rpPrepareColumns(t.r());
  tblSortTabOrder(t.r());
  // The array is filled by now, so the missing result comes from the index of the current column
  // alone.
  EXPECT_EQ(rpGetCurrentEditStyle(t.r()), nullptr);  // no current column yet
  int style = 0;
  RPCodeTable codes{0, nullptr};
  t.cols[2].codeTable = &codes;
  fake.columns[&objects[1]].editStyle = &style;
  fake.columns[&objects[1]].editor[0] = 11;
  fake.columns[&objects[1]].editor[1] = 22;
  // Position 0 after sorting is object 1, with sequence 5. Its column number is 1 % 2 + 1 = 2,
  // which is why the code table was put on column 2.
  t.table.currentColumn = 0;
  EXPECT_EQ(rpGetCurrentEditStyle(t.r()), &style);
  EXPECT_EQ(rpGetCurrentColumnId(t.r()), 11);
  EXPECT_EQ(rpGetCurrentColumnWord(t.r()), 22);
  EXPECT_EQ(rpGetCurrentCodeTable(t.r()), &codes);
  // Index 9 lies beyond the four objects, which must give no object rather than a read past the
  // array.
  t.table.currentColumn = 9;
  EXPECT_EQ(rpGetCurrentEditStyle(t.r()), nullptr);
}

TEST_F(TabOrder, RegularExpressionsAndSmallUtilities) {
  // A pattern whose program needs more than its own length.
  std::uint16_t* program = rpCompileRegExp(t.r(), u"[a-c]x*");
  ASSERT_NE(program, nullptr);
  EXPECT_GT(shregExprMatch(u"bxx", program), 0);
  EXPECT_EQ(shregExprMatch(u"zzz", program), 0);
  kvstg_fee(t.context, program);
  // A pattern of one character starts at the minimum of two units.
  program = rpCompileRegExp(t.r(), u"a");
  ASSERT_NE(program, nullptr);
  kvstg_fee(t.context, program);
  EXPECT_EQ(rpCompileRegExp(t.r(), u"[abc"), nullptr);
  EXPECT_EQ(rpCompileRegExp(t.r(), nullptr), nullptr);

  ASSERT_EQ(t.AddRow({t.Text(u"a"), nullptr}), 0);
  EXPECT_FALSE(tblIsItemSlotNull(t.primary(), 0, 1));
  EXPECT_TRUE(tblIsItemSlotNull(t.primary(), 0, 2));
  // The buffer has a single row, so row 1 is out of range and counts as null.
  EXPECT_TRUE(tblIsItemSlotNull(t.primary(), 1, 1));
  RPRowHeader* h = t.primary()->Header(0);
  h->status = RP_ROW_NEW | RP_ROW_MODIFIED | RP_ROW_KEY_MODIFIED;
  EXPECT_TRUE(tblIsRowModified(h));
  tblClearRowModified(h);
  tblClearRowKeyModified(h);
  // The two clears must leave the third flag untouched.
  EXPECT_EQ(h->status, RP_ROW_NEW);
  tblClearRowNew(h);
  EXPECT_EQ(h->status, 0);
  tblSetGroupSortHold(t.r(), 1);
  EXPECT_EQ(fake.groupSortHold, 1);
  RPCountIterator it;
  std::vector<std::int32_t> seen;
  // The second argument is an upper bound for the position, not a number of steps: Start(2, 5)
  // visits 2, 3 and 4.
  for (it.Start(2, 5); it.valid; it.Next()) seen.push_back(it.position);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{2, 3, 4}));
}

TEST_F(TabOrder, RebuiltAfterColumnsChangeWithoutEditors) {
  rpPrepareColumns(t.r());
  const std::size_t editorsBefore = fake.editorCalls.size();
  t.table.longestItem = -5;  // read as unsigned: beyond the largest length
  rpBuildTabOrderList(t.r());
  EXPECT_EQ(fake.editorCalls.size(), editorsBefore);
  EXPECT_EQ(t.table.tabObjectCount, 4);
  // The marks from the first walk are still in the objects, and the rebuilt array comes out sorted
  // without a separate call.
  EXPECT_EQ(Sequences(), (std::vector<std::int16_t>{5, 12, RP_TAB_NONE, RP_TAB_NONE}));
  EXPECT_EQ(t.table.tabSequenced, 2);
  EXPECT_EQ(t.table.longestItem, 0x7FFFFFFF);
  // Four objects and the spare slot make 5 the least capacity; more is allowed when the report has
  // more cells than objects.
  EXPECT_GE(t.table.tabOrderCapacity, 5);
}

}  // namespace
