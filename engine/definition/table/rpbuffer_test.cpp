#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/data/table_fixture.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/fakeinst.h"

namespace {

// Bytes the context's pools hold.
std::uint32_t BlocksInUse(kvstg_context* context) { return kvstg_stat(context, nullptr); }

// Frees a row taken out of its buffer, with its items.
void FreeDetached(TestTable& t, RPRow* row) {
  t.table.FreeRowData(row);
  for (std::int32_t c = 1; c < t.table.columnCount; ++c) kvstg_fee(t.context, rpRowItems(row)[c]);
  kvstg_fee(t.context, row);
}

// Row pointers that the growth tests store without ever reading them.
RPRow* Fake(std::uintptr_t n) { return reinterpret_cast<RPRow*>(0x1000 + 16 * n); }

TEST(RowBuffers, GrowthSteps) {
  TestTable t({{RP_TYPE_LONG}});
  RPDataBuffer* primary = t.primary();
  RPDataBuffer* deleted = t.table.deleteBuffer;
  EXPECT_EQ(primary->Id(), RP_BUFFER_PRIMARY);
  EXPECT_EQ(deleted->Id(), RP_BUFFER_DELETE);
  EXPECT_EQ(t.table.filterBuffer->Id(), RP_BUFFER_FILTER);
  EXPECT_EQ(std::u16string(deleted->Name()), u"Deleted");
  for (std::uintptr_t i = 0; i < 99; ++i) ASSERT_EQ(primary->AppendRow(Fake(i)), static_cast<std::int32_t>(i));
  EXPECT_EQ(primary->capacity, 100);
  ASSERT_EQ(primary->AppendRow(Fake(99)), 99);  // the 100th row
  EXPECT_EQ(primary->capacity, 200);
  EXPECT_EQ(primary->rows[100], nullptr);
  for (std::uintptr_t i = 0; i < 10; ++i) deleted->AppendRow(Fake(i));
  EXPECT_EQ(deleted->capacity, 110);
  // A tenth of the capacity once that is more than 100.
  EXPECT_TRUE(primary->Grow(1800));
  EXPECT_TRUE(primary->GrowByStep());
  EXPECT_EQ(primary->capacity, 2200);
  EXPECT_EQ(primary->rows[2199], nullptr);

  RPRow** deletedRows = deleted->rows;
  const std::uint32_t before = BlocksInUse(t.context);
  deleted->DetachRows();  // the array stays for its caller
  EXPECT_EQ(deleted->rows, nullptr);
  EXPECT_EQ(deleted->rowCount, 0);
  EXPECT_EQ(deleted->capacity, 0);
  EXPECT_EQ(BlocksInUse(t.context), before);
  kvstg_fee(t.context, deletedRows);
  primary->DetachRows();  // the primary buffer frees its own
  EXPECT_LT(BlocksInUse(t.context), before);
  EXPECT_EQ(primary->rows, nullptr);
  EXPECT_EQ(primary->capacity, 0);
}

TEST(RowBuffers, NewRowsTakeIdsHeightsAndTops) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}});
  RPDataBuffer* b = t.primary();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(t.AddRow({t.Value<std::int32_t>(i)}), i);
  for (int i = 0; i < 3; ++i) {
    RPRowHeader* h = b->Header(i);
    EXPECT_EQ(h->rowId, i + 1);
    EXPECT_EQ(h->status, 0);
    EXPECT_EQ(h->originals, nullptr);
    EXPECT_EQ(h->rowSlots[0]->height, 96);  // 384 report units down at 96 dots per inch
    EXPECT_EQ(h->rowSlots[0]->top, 96 * i);
    EXPECT_EQ(h->rowSlots[0]->owner, t.r());
  }
  EXPECT_EQ(t.table.lastRowId, 3);
  // Two rows across share a line; a nested report counts its rows; sharers
  // hear of each new row.
  fake.rowsAcross = 2;
  fake.nested = true;
  int sharers = 0;
  t.table.sharers = reinterpret_cast<shlist*>(&sharers);
  for (int i = 3; i < 5; ++i) ASSERT_EQ(t.AddRow({nullptr}), i);
  EXPECT_EQ(b->Header(3)->rowSlots[0]->top, 192);
  EXPECT_EQ(b->Header(4)->rowSlots[0]->top, 192 + 96);
  EXPECT_EQ(fake.nestedRows, 2);
  EXPECT_EQ(fake.sharerRows, (std::vector<std::int32_t>{3, 4}));
  fake.queryMode = true;
  t.AddRow({nullptr});
  EXPECT_EQ(fake.nestedRows, 2);  // not in query mode
  t.table.sharers = nullptr;
  // A row is made only at the row count.
  EXPECT_EQ(b->PutItem(9, 1, nullptr), 0);
  EXPECT_EQ(b->FindRowById(4), 3);
  EXPECT_EQ(b->FindRowById(99), -1);
  b->SetModified(1);
  b->SetNew(4);
  EXPECT_EQ(b->CountChangedRows(), 2);
}

// Heights come from the definition as any 32-bit number: tops stop at the
// limit rather than wrapping round to negative places.
TEST(RowBuffers, RowTopsStopAtTheLimit) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}});
  t.detail.height = INT32_MAX;
  RPDataBuffer* b = t.primary();
  for (int i = 0; i < 6; ++i) ASSERT_EQ(t.AddRow({nullptr}), i);
  const std::int32_t height = b->Header(0)->rowSlots[0]->height;
  ASSERT_GT(height, INT32_MAX / 5);
  const auto top = [&](std::int64_t rows) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(height * rows, INT32_MAX));
  };
  for (int i = 1; i < 6; ++i) EXPECT_EQ(b->Header(i)->rowSlots[0]->top, top(i)) << i;
  EXPECT_EQ(b->Header(5)->rowSlots[0]->top, INT32_MAX);
  // A row put in before them moves them down within the limit too.
  ASSERT_EQ(t.AddRow({nullptr}), 6);
  RPRow* added = b->rows[6];
  EXPECT_EQ(b->InsertRowAt(2, added, height), 1);
  EXPECT_EQ(rpRowHeader(added)->rowSlots[0]->top, height);
  for (int i = 2; i < 7; ++i) EXPECT_EQ(rpRowHeader(b->rows[i])->rowSlots[0]->top, top(i)) << i;
}

TEST(RowBuffers, InsertAndRemove) {
  TestTable t({{RP_TYPE_LONG}, {RP_TYPE_BLOB}});
  RPDataBuffer* b = t.primary();
  std::vector<RPBlobRecord*> blobs;
  for (int i = 0; i < 3; ++i) {
    auto* blob = t.Value(RPBlobRecord{{}, i, nullptr});
    blobs.push_back(blob);
    ASSERT_EQ(t.AddRow({t.Value<std::int32_t>(i), blob}), i);
  }
  RPRow* first = b->rows[0];
  RPRow* second = b->rows[1];
  RPRow* third = b->rows[2];
  b->RemoveRowAt(0);
  FreeDetached(t, first);
  EXPECT_EQ(b->rowCount, 2);
  EXPECT_EQ(b->rows[0], second);
  EXPECT_EQ(b->rows[1], third);
  EXPECT_EQ(b->rows[2], nullptr);
  EXPECT_EQ(blobs[1]->rowIndex, 0);
  EXPECT_EQ(blobs[2]->rowIndex, 1);

  // A row appended at the end moves to a 1-based place with the top of the
  // row it displaces; the rows after it move down by the height.
  ASSERT_EQ(t.AddRow({nullptr}), 2);
  RPRow* added = b->rows[2];
  EXPECT_EQ(b->InsertRowAt(1, added, 96), 0);
  EXPECT_EQ(b->rows[0], added);
  EXPECT_EQ(b->rows[1], second);
  EXPECT_EQ(b->rows[2], third);
  EXPECT_EQ(rpRowHeader(added)->rowSlots[0]->top, 96);  // second's top before
  EXPECT_EQ(rpRowHeader(second)->rowSlots[0]->top, 192);
  EXPECT_EQ(rpRowHeader(third)->rowSlots[0]->top, 288);

  // Removing the last row only clears its slot.
  b->RemoveRowAt(2);
  EXPECT_EQ(b->rowCount, 2);
  EXPECT_EQ(b->rows[2], nullptr);
  EXPECT_EQ(blobs[2]->rowIndex, 1);
  FreeDetached(t, third);
}

TEST(RowBuffers, FreeAllRowsReleasesBlobsThroughTheirObjects) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_BLOB}, {RP_TYPE_BLOB2}, {RP_TYPE_BLOB}});
  RPObjectDef tableBlob{}, ink{}, other{};
  tableBlob.kind = RP_GOB_TABLEBLOB;
  ink.kind = RP_GOB_INKPIC;
  other.kind = RP_GOB_OLE;
  t.cols[1].object = &tableBlob;
  t.cols[2].object = &ink;
  t.cols[3].object = &other;
  auto* a = t.Value(RPBlobRecord{});
  auto* b = t.Value(RPBlobRecord{});
  auto* c = t.Value(RPBlobRecord{});
  ASSERT_EQ(t.AddRow({a, b, c}), 0);
  ASSERT_EQ(t.AddRow({nullptr, nullptr, nullptr}), 1);
  RPDataBuffer* buffer = t.primary();
  ASSERT_TRUE(buffer->CreateOriginals(buffer->rows[0]));
  const std::uint32_t before = BlocksInUse(t.context);
  buffer->FreeAllRows();
  EXPECT_EQ(fake.closedBlobs, (std::vector<void*>{a}));
  EXPECT_EQ(fake.releasedInks, (std::vector<void*>{b}));
  // Rows, headers' arrays, row slots, originals and the three records went.
  EXPECT_LT(BlocksInUse(t.context), before);
  EXPECT_EQ(buffer->rowCount, 2);  // count and array stay for DetachRows
  EXPECT_EQ(buffer->rows[0], nullptr);
  buffer->DetachRows();
}

TEST(RowBuffers, TakeOverSharesTheOwnersRows) {
  TestTable owner({{RP_TYPE_LONG}});
  TestTable sharer({{RP_TYPE_LONG}});
  for (int i = 0; i < 3; ++i) owner.AddRow({owner.Value<std::int32_t>(i)});
  RPAttrValue* ownerFilter = reinterpret_cast<RPAttrValue*>(0x10);
  RPAttrValue* sharerFilter = reinterpret_cast<RPAttrValue*>(0x20);
  owner.table.filterBuffer->filter = ownerFilter;
  owner.table.filterBuffer->filterChanged = 1;
  owner.table.filterBuffer->exactText = 1;
  sharer.table.filterBuffer->filter = sharerFilter;

  RPDataBuffer* mine = sharer.primary();
  mine->TakeRows(owner.primary());
  EXPECT_EQ(mine->rowCount, 3);
  EXPECT_EQ(mine->rows, owner.primary()->rows);
  EXPECT_EQ(mine->capacity, owner.primary()->capacity);
  owner.AddRow({nullptr});
  EXPECT_EQ(mine->rowCount, 3);  // until the next take-over
  mine->TakeRows(owner.primary());
  EXPECT_EQ(mine->rowCount, 4);

  RPFilterBuffer* filter = sharer.table.filterBuffer;
  filter->TakeFilterRows(owner.table.filterBuffer, false);
  EXPECT_EQ(filter->filter, sharerFilter);
  EXPECT_EQ(filter->filterChanged, 1);
  EXPECT_EQ(filter->exactText, 0);
  filter->TakeRowsAll(owner.table.filterBuffer);
  EXPECT_EQ(filter->filter, ownerFilter);
  filter->Rebind(owner.r(), &owner.table);
  EXPECT_EQ(filter->filter, ownerFilter);
  EXPECT_EQ(filter->owner, owner.r());
  filter->SetTable(&sharer.table);
  EXPECT_EQ(filter->table, &sharer.table);
  EXPECT_EQ(filter->owner, owner.r());
  filter->filter = nullptr;
  owner.table.filterBuffer->filter = nullptr;

  // The sharer's buffers go without freeing what they borrowed.
  sharer.table.shareOwner = owner.r();
  rpDestroyTableBuffers(sharer.r());
  EXPECT_EQ(owner.primary()->rowCount, 4);
  EXPECT_EQ(owner.primary()->RowId(3), 4);
}

}  // namespace
