/*
 * Checks the change records from both ends: the exact bytes written, a round trip between two
 * tables, and the refusal of damaged sections. A table is filled and edited through the fixture,
 * its changed rows are written into an RPChangeBytes, and a second table with the same four
 * columns reads them back. The record count travels beside the bytes, so each read must be given
 * the number that the writer's buffer had. The last test needs no blob: it checks the row ids that
 * records are matched by.
 */
#include "engine/data/update/rpchange.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/data/rpfilter.h"
#include "engine/data/rpsort.h"
#include "engine/data/table_fixture.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/util/fakeinst.h"
#include "engine/expr/rpexpr.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A report of four columns: 1 char, 2 number, 3 timestamp, 4 blob shown by
// a table-blob object.
class Change : public ::testing::Test {
 protected:
  // Columns count from 1, so cols[4] is the blob column; it points at a member of the fixture,
  // which lives as long as each test does.
  Change() : t({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_TIMESTAMP}, {RP_TYPE_BLOB}}) {
    blob.kind = RP_GOB_TABLEBLOB;
    t.cols[4].object = &blob;
  }
  FakeInstanceServices services;
  TestTable t;
  RPObjectDef blob{};
};

TEST_F(Change, RecordsAreWrittenByteByByte) {
  // Row 1 retrieved, then its text changed from "ab" to ""; row 2 inserted
  // and never edited; row 3 retrieved and unchanged.
  void* blobItem = t.Value(std::int32_t{42});
  // The item's own value, 42, never reaches the record. The fake services find the bytes by the
  // item's address, so the same pointer must go into the row.
  services.blobBytes[blobItem] = {1, 2, 3};
  t.AddRow({t.Text(u"ab"), t.Value(1.5), t.Text(u"2024-01-01"), blobItem});
  ASSERT_EQ(t.primary()->ReplaceItem(0, 1, t.Text(u"")), 1);
  ASSERT_EQ(tblInsertRow(t.r(), 0, RP_BUFFER_PRIMARY, 0), 2);
  t.AddRow({t.Text(u"same"), nullptr, nullptr, nullptr});
  RPChangeBytes out;
  ASSERT_TRUE(tblWriteChangeRows(t.r(), &t.table, RP_BUFFER_PRIMARY, &out));
  // A record starts with 18 bytes: 2 of flags, then four 32-bit numbers. Then each written column
  // has a lead byte, 0 for a value and 1 for null, and after a text or number one more byte: 2
  // when an original follows, 4 when none does. So "" is 0, the count 1 and a terminator, then 2
  // and "ab" with the count 3. The timestamp column adds nothing, not even for row 1, where it
  // holds a text.
  const Bytes expected = {
      // row 1: modified, id 1, no source, one change, reserved
      0x40, 0x00, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
      // "" now, "ab" the original
      0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 3, 0, 'a', 0, 'b', 0, 0,
      // 1.5, no original
      0, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 4,
      // the blob: L = 3 + 4, its own count in machine order, the bytes, 0
      0, 0, 0, 0, 7, 3, 0, 0, 0, 1, 2, 3, 0,
      // row 2: new, id 2
      0x80, 0x00, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      // null text, null number, each without original; an absent blob
      1, 4, 1, 4, 1, 0xFF, 0xFF, 0xFF, 0xFF,
  };
  EXPECT_EQ(out.data, expected);
  EXPECT_EQ(t.primary()->CountChangedRows(), 2);
  RPChangeBytes text;
  text.PutText(nullptr);
  text.PutText(u"");
  EXPECT_EQ(text.data, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0}));

  // A marked row carries its header and one byte.
  t.primary()->Header(2)->status = RP_ROW_WRITTEN;
  RPChangeBytes marked;
  ASSERT_TRUE(tblWriteChangeRows(t.r(), &t.table, RP_BUFFER_PRIMARY, &marked));
  // 19 is the 18-byte header plus the single byte 5 that stands where the columns would be. The
  // status goes out as 0x0800 and the id as 3, although the row was never edited.
  const Bytes tail(marked.data.end() - 19, marked.data.end());
  EXPECT_EQ(tail, (Bytes{0x08, 0x00, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}));
  bool sawMarked = false;
  TestTable other({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_TIMESTAMP}, {RP_TYPE_BLOB}});
  other.cols[4].object = &blob;
  ASSERT_TRUE(tblReadChangeRows(other.r(), &other.table, RP_BUFFER_PRIMARY, 3, &marked, &sawMarked, false));
  EXPECT_TRUE(sawMarked);
  // Three records were read but one blob arrives: row 2's is absent and the marked row carries no
  // columns. Its inner count and closing zero are stripped on the way.
  ASSERT_EQ(services.takenBlobs.size(), 1u);
  EXPECT_EQ(services.takenBlobs[0].second, (Bytes{1, 2, 3}));
}

std::vector<std::u16string> Texts(TestTable& t, RPDataBuffer* b) {
  std::vector<std::u16string> out;
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    const auto* s = static_cast<const char16_t*>(rpRowItems(b->rows[i])[1]);
    // A string cannot be built from a null pointer, and the placeholder keeps a null item apart
    // from an empty text.
    out.push_back(s ? s : u"<null>");
  }
  (void)t;
  return out;
}

TEST_F(Change, ARoundTripBetweenTwoInstancesRecreatesAndUpdatesTheRows) {
  char16_t emp[] = u"emp";
  t.table.updateTable = emp;
  t.AddRow({t.Text(u"kept"), t.Value(1.0), nullptr, nullptr});
  t.AddRow({t.Text(u"changed"), t.Value(2.0), nullptr, nullptr});
  t.AddRow({t.Text(u"deleted"), t.Value(3.0), nullptr, nullptr});
  ASSERT_EQ(t.primary()->ReplaceItem(1, 1, t.Text(u"changed once")), 1);
  ASSERT_EQ(tblDeleteRow(t.r(), 3, RP_BUFFER_PRIMARY), 1);
  ASSERT_EQ(tblInsertRow(t.r(), 0, RP_BUFFER_PRIMARY, 0), 3);

  // A to B: the changed rows of each buffer.
  TestTable b({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_TIMESTAMP}, {RP_TYPE_BLOB}});
  b.cols[4].object = &blob;
  b.table.updateTable = emp;
  for (std::int32_t id : {RP_BUFFER_PRIMARY, RP_BUFFER_DELETE}) {
    RPChangeBytes blobA;
    ASSERT_TRUE(tblWriteChangeRows(t.r(), &t.table, id, &blobA));
    // Nothing in the bytes says how many records there are. Remaining() at 0 afterwards proves
    // that this count and the records agree.
    const auto count = static_cast<std::uint32_t>(t.table.BufferById(id)->CountChangedRows());
    ASSERT_TRUE(tblReadChangeRows(b.r(), &b.table, id, count, &blobA, nullptr, false));
    EXPECT_EQ(blobA.Remaining(), 0u);
  }
  EXPECT_EQ(Texts(b, b.primary()), (std::vector<std::u16string>{u"changed once", u"<null>"}));
  EXPECT_EQ(Texts(b, b.table.deleteBuffer), (std::vector<std::u16string>{u"deleted"}));
  EXPECT_TRUE(b.primary()->IsModified(0));
  EXPECT_TRUE(b.primary()->IsNew(1));
  EXPECT_TRUE(b.primary()->HasOriginal(0, 1));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(b.primary()->Original(0, 1))), u"changed");

  // B edits its copy and adds a row; B to A updates A's rows in place and
  // appends the new one.
  ASSERT_EQ(b.primary()->ReplaceItem(0, 1, b.Text(u"changed twice")), 1);
  ASSERT_EQ(b.primary()->ReplaceItem(1, 1, b.Text(u"typed in B")), 1);
  ASSERT_EQ(tblInsertRow(b.r(), 0, RP_BUFFER_PRIMARY, 0), 3);
  RPChangeBytes blobB;
  ASSERT_TRUE(tblWriteChangeRows(b.r(), &b.table, RP_BUFFER_PRIMARY, &blobB));
  // All three rows of B are changed, yet A grows only from 3 rows to 4. The two that came from A
  // are found again and overwritten where they stand; only the row inserted in B is appended.
  ASSERT_TRUE(tblReadChangeRows(t.r(), &t.table, RP_BUFFER_PRIMARY, 3, &blobB, nullptr, false));
  EXPECT_EQ(Texts(t, t.primary()),
            (std::vector<std::u16string>{u"kept", u"changed twice", u"typed in B", u"<null>"}));
  EXPECT_EQ(t.primary()->rowCount, 4);
  // The name is a local array and t outlives this body, so the pointer must not stay in the table.
  t.table.updateTable = nullptr;
  b.table.updateTable = nullptr;
}

TEST_F(Change, ASectionThatDoesNotHoldTogetherIsRefusedAtEveryCut) {
  void* blobItem = t.Value(std::int32_t{42});
  services.blobBytes[blobItem] = {9, 8, 7, 6};
  t.AddRow({t.Text(u"text"), t.Value(4.0), nullptr, blobItem});
  ASSERT_EQ(t.primary()->ReplaceItem(0, 2, t.Value(5.0)), 1);
  RPChangeBytes whole;
  ASSERT_TRUE(tblWriteChangeRows(t.r(), &t.table, RP_BUFFER_PRIMARY, &whole));
  for (std::size_t cut = 0; cut < whole.data.size(); ++cut) {
    // A new table for every cut, so that no rows left by an earlier read can affect the result.
    TestTable other({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_TIMESTAMP}, {RP_TYPE_BLOB}});
    other.cols[4].object = &blob;
    RPChangeBytes part;
    part.data.assign(whole.data.begin(), whole.data.begin() + static_cast<std::ptrdiff_t>(cut));
    EXPECT_FALSE(tblReadChangeRows(other.r(), &other.table, RP_BUFFER_PRIMARY, 1, &part, nullptr, false)) << cut;
  }
  // A blob whose inner count disagrees with its length, and a record count
  // beyond the bytes.
  RPChangeBytes bad = whole;
  // The record ends with a 4-byte count, the 4 blob bytes and a closing zero, 9 bytes in all.
  // Raising the low byte of the count from 4 to 5 contradicts the outer length, which still says
  // 8.
  const std::size_t inner = bad.data.size() - 9;  // the blob's own count
  bad.data[inner] = 5;
  TestTable other({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_TIMESTAMP}, {RP_TYPE_BLOB}});
  other.cols[4].object = &blob;
  EXPECT_FALSE(tblReadChangeRows(other.r(), &other.table, RP_BUFFER_PRIMARY, 1, &bad, nullptr, false));
  RPChangeBytes many = whole;
  EXPECT_FALSE(tblReadChangeRows(other.r(), &other.table, RP_BUFFER_PRIMARY, 1000000, &many, nullptr, false));
}

TEST(RowIds, StayUniqueThroughInsertDeleteSortAndFilter) {
  TestTable t({{RP_TYPE_NUMBER}});
  char16_t name[] = u"x";
  t.cols[1].name = name;
  for (int i = 0; i < 6; ++i) t.AddRow({t.Value(static_cast<double>(5 - i))});
  ASSERT_EQ(tblInsertRow(t.r(), 2, RP_BUFFER_PRIMARY, 0), 2);
  ASSERT_EQ(tblDeleteRow(t.r(), 4, RP_BUFFER_PRIMARY), 1);
  ASSERT_EQ(tblInsertRow(t.r(), 0, RP_BUFFER_PRIMARY, 0), 7);
  RPExprCompileContext* env = rpExprCreateContext(t.r());
  ASSERT_EQ(tblParseSortSpec(t.r(), env, u"x A", &t.table.sortKeys, RP_SORT_RUNTIME), 1);
  ASSERT_EQ(tblSort(t.r(), 0), 1);
  ASSERT_EQ(tblSetFilter(t.r(), u"x > 2"), 0);
  tblFilter(t.r(), 0, 0);
  ASSERT_GT(t.table.filterBuffer->rowCount, 0);
  ASSERT_EQ(tblSetFilter(t.r(), u""), 0);
  tblFilter(t.r(), 0, 0);
  std::set<std::int32_t> ids;
  for (std::int32_t i = 0; i < t.primary()->rowCount; ++i) ids.insert(t.primary()->RowId(i));
  EXPECT_EQ(t.primary()->rowCount, 7);
  // The set drops duplicates, so equal sizes mean that no two of the 7 rows (6 added, 2 inserted,
  // 1 deleted) share an id.
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(t.primary()->rowCount));
  tblFreeSortKeys(t.r(), &t.table.sortKeys);
}

}  // namespace
