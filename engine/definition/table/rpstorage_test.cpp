/*
 * Exercises item storage through TestTable, checking both the values that come back and the length
 * and bytes of the spill file. Rows go in through the fixture, items come out through the buffer's
 * GetItem or tblGetItemCopy, and FileBytes looks at the file past the storage code. FailWrites
 * turns writes into disk-full errors; each test that uses it keeps it in an inner scope, so that
 * later steps and the table's cleanup meet a working file. The last test compiles a table
 * statement instead and looks at the buffers and the file it makes.
 */
#include "engine/definition/table/rpstorage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/data/table_fixture.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/util/fakeinst.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"

namespace {

namespace fs = kvp::file;

// The bytes of the spill file, read through its handle (it has no name).
std::vector<std::uint8_t> FileBytes(const RPSpillFile* f) {
  const std::int64_t size = fs::file_size(f->file);
  // An empty vector stands for an empty file and for a failed read alike, so a test that expects
  // content fails in both cases.
  if (size <= 0) return {};
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::uint32_t got = 0;
  if (!fs::read_file_at(f->file, 0, bytes.data(), static_cast<std::uint32_t>(size), &got)) return {};
  // A short read is cut to the bytes really delivered, so that it shows up as a wrong size and not
  // as trailing zeros.
  bytes.resize(got);
  return bytes;
}

// The names in a host folder.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename().string());
  return out;
}

// In disk storage a slot holds a number in the form of a pointer; it may be converted like this
// but never dereferenced.
std::uintptr_t Offset(const void* slot) { return reinterpret_cast<std::uintptr_t>(slot); }

// Fails every write after the first n (the hook stays for the test).
struct FailWrites {
  // The lambda captures this and counts in the object, so the object has to stay where it is until
  // the destructor puts the previous hook back.
  explicit FailWrites(int allowed) {
    previous = fs::set_io_hook([this, allowed](kvp::HFILE, bool write, std::uint32_t) -> std::optional<fs::IoFault> {
      // Reads leave before the increment and are not counted. With allowed = 3, writes 1 to 3 pass
      // and the fourth and later ones fail.
      if (!write || ++writes <= allowed) return std::nullopt;
      return fs::IoFault{0, kvp::ERROR_DISK_FULL};
    });
  }
  ~FailWrites() { fs::set_io_hook(previous); }
  int writes = 0;
  fs::IoHook previous;
};

TEST(SpillFile, RecordsAfterTheMagic) {
  TestTable t({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_DATETIME}, {RP_TYPE_DECIMAL}, {RP_TYPE_LONG},
               {RP_TYPE_BLOB}, {RP_TYPE_CHAR}},
              RP_STORAGE_DISK);
  ASSERT_TRUE(t.made);
  RPSpillFile* f = t.table.spillFile;
  ASSERT_NE(f, nullptr);
  // The magic alone: 4 bytes, so the first record starts at offset 4.
  EXPECT_EQ(f->end, 4u);
  EXPECT_EQ(t.primary()->storageMode, RP_STORAGE_DISK);
  EXPECT_EQ(t.table.filterBuffer->storageMode, RP_STORAGE_DISK);

  SHDEC dec{};
  shAsciiToDec(&dec, u"-12.5");
  const SHTime when = TestTime(2004, 3, 5, 10, 0, 0, 250000);
  auto* blob = t.Value(RPBlobRecord{});
  // Items are given from column 1 on, and the answer is the index of the new row.
  ASSERT_EQ(t.AddRow({t.Text(u"ab"), t.Value(2.5), t.Value(when), t.Value(dec), t.Value<std::int32_t>(-7), blob,
                      t.Text(u"")}),
            0);
  void** items = rpRowItems(t.primary()->rows[0]);
  EXPECT_EQ(Offset(items[1]), 4u);
  // The record of "ab" is a 4-byte count and two 2-byte characters, 8 bytes from offset 4, so the
  // number's record starts at 12.
  EXPECT_EQ(Offset(items[2]), 4u + 4 + 4);
  EXPECT_EQ(items[6], blob);  // blob items stay in memory
  const std::vector<std::uint8_t> bytes = FileBytes(f);
  // The end the table keeps and the real file size must agree, because the next record's offset is
  // taken from that end.
  ASSERT_EQ(bytes.size(), f->end);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RPTM");
  // A text record: the byte count, then the text without its terminator.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 4, bytes.begin() + 12),
            (std::vector<std::uint8_t>{4, 0, 0, 0, 'a', 0, 'b', 0}));
  // An empty text is a record of count 0 and reads back as an empty text.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));

  RPDataBuffer* b = t.primary();
  // In disk storage GetItem makes a new block on each call, so the text is copied out and the
  // block handed back before the lambda returns.
  auto text = [&](int c) {
    void* v = b->GetItem(0, c);
    std::u16string s = v ? static_cast<char16_t*>(v) : u"<null>";
    b->FreeItemCopy(0, c, v);
    return s;
  };
  EXPECT_EQ(text(1), u"ab");
  EXPECT_EQ(text(7), u"");
  void* number = b->GetItem(0, 2);
  EXPECT_EQ(*static_cast<double*>(number), 2.5);
  b->FreeItemCopy(0, 2, number);
  void* time = b->GetItem(0, 3);
  const auto* read = static_cast<SHTime*>(time);
  // The fields are compared one by one, so padding in the structure plays no part.
  EXPECT_EQ(read->microseconds, when.microseconds);
  EXPECT_EQ(read->year, when.year);
  EXPECT_EQ(read->month, when.month);
  EXPECT_EQ(read->day, when.day);
  EXPECT_EQ(read->hour, when.hour);
  EXPECT_EQ(read->minute, when.minute);
  EXPECT_EQ(read->second, when.second);
  b->FreeItemCopy(0, 3, time);
  void* decimal = b->GetItem(0, 4);
  EXPECT_EQ(std::memcmp(decimal, &dec, sizeof dec), 0);
  b->FreeItemCopy(0, 4, decimal);
  void* whole = b->GetItem(0, 5);
  EXPECT_EQ(*static_cast<std::int32_t*>(whole), -7);
  b->FreeItemCopy(0, 5, whole);
  // A blob slot answers the stored pointer itself and not a copy, so nothing is freed here.
  EXPECT_EQ(b->GetItem(0, 6), blob);

  // A null item writes nothing and reads back as null.
  const std::uint32_t end = f->end;
  // One value is given for seven columns; the unchanged end shows that the columns left out wrote
  // no record either.
  ASSERT_EQ(t.AddRow({nullptr}), 1);
  EXPECT_EQ(f->end, end);
  EXPECT_EQ(b->GetItem(1, 1), nullptr);
  // A slot that points at no record of the file reads as null.
  EXPECT_EQ(tblGetItemCopy(t.r(), 1, RP_STORAGE_DISK, reinterpret_cast<void*>(std::uintptr_t{end + 8})), nullptr);

  // Offsets taken before this call name no record afterwards, so the rows that hold them must not
  // be read again.
  tblTruncateSpillFile(t.r());
  EXPECT_EQ(f->end, 4u);
  EXPECT_EQ(FileBytes(f).size(), 4u);
}

TEST(SpillFile, TruncationWaitsForANestedRetrieval) {
  FakeInstanceServices fake;
  TestTable t({{RP_TYPE_LONG}}, RP_STORAGE_DISK);
  t.AddRow({t.Value<std::int32_t>(1)});
  fake.retrievingNested = true;
  tblTruncateSpillFile(t.r());
  // Four bytes of magic and four of the number: a record of fixed size carries no byte count,
  // unlike a text. The call above left it alone because a nested retrieval was running.
  EXPECT_EQ(t.table.spillFile->end, 8u);
  fake.retrievingNested = false;
  tblTruncateSpillFile(t.r());
  EXPECT_EQ(t.table.spillFile->end, 4u);
}

// The spill file has no name while the table holds it, and nothing of it
// is left after.
TEST(SpillFile, FileGoesWithTheTable) {
  kvp::testing::ScratchDrive drive;
  // Spill files are made in the temporary folder, so pointing it at the scratch drive lets the
  // host listing show whatever is left there.
  fs::set_temp_path(u"C:\\");
  {
    TestTable t({{RP_TYPE_LONG}}, RP_STORAGE_DISK);
    ASSERT_NE(t.table.spillFile, nullptr);
    // The name no longer leads to a file, although the open handle still takes and returns data
    // below.
    EXPECT_EQ(fs::file_attributes(t.table.spillFile->name), kvp::INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(t.AddRow({t.Value<std::int32_t>(42)}), 0);
    EXPECT_EQ(FileBytes(t.table.spillFile).size(), 8u);
    EXPECT_EQ(Names(drive.host()), std::vector<std::string>{});
  }
  // The table was destroyed at the end of the inner scope, which closed the handle.
  EXPECT_EQ(Names(drive.host()), std::vector<std::string>{});
  // The temporary path is global state and would otherwise reach the tests that run after this
  // one.
  fs::set_temp_path(std::nullopt);
}

TEST(SpillFile, UncreatableFileKeepsMemoryStorage) {
  // The folder does not exist, so each attempt to create the spill file fails, both while the
  // table is made and in the later switch.
  fs::set_temp_path(u"C:\\no\\such\\folder\\");
  {
    TestTable t({{RP_TYPE_LONG}}, RP_STORAGE_DISK);
    // A missing spill file does not fail the table: it is made all the same and works in memory
    // mode.
    EXPECT_TRUE(t.made);
    EXPECT_EQ(t.table.spillFile, nullptr);
    EXPECT_EQ(t.table.storageMode, RP_STORAGE_MEMORY);
    EXPECT_EQ(t.primary()->storageMode, RP_STORAGE_MEMORY);
    auto* v = t.Value<std::int32_t>(3);
    ASSERT_EQ(t.AddRow({v}), 0);
    // The slot holds the very pointer that was passed in, which is how memory storage differs from
    // a record offset.
    EXPECT_EQ(rpRowItems(t.primary()->rows[0])[1], v);
    EXPECT_EQ(tblSetStorageMode(t.r(), RP_STORAGE_DISK), 0);
    EXPECT_EQ(t.table.storageMode, RP_STORAGE_MEMORY);
    EXPECT_EQ(rpRowItems(t.primary()->rows[0])[1], v);
  }
  fs::set_temp_path(std::nullopt);
  // Another mode code counts as memory.
  TestTable odd({{RP_TYPE_LONG}});
  odd.table.storageMode = 5;
  // The answer is the old mode less one, 5 - 1 = 4, and it is not a success flag here.
  EXPECT_EQ(tblOpenSpillFile(odd.r()), 4);
  EXPECT_EQ(odd.table.storageMode, RP_STORAGE_MEMORY);
}

TEST(SpillFile, SwitchingKeepsValuesAndOriginals) {
  TestTable t({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}, {RP_TYPE_BLOB}});
  auto* blob = t.Value(RPBlobRecord{});
  ASSERT_EQ(t.AddRow({t.Text(u"first"), t.Value(1.5), blob}), 0);
  ASSERT_EQ(t.AddRow({t.Text(u"second"), nullptr, nullptr}), 1);
  RPDataBuffer* b = t.primary();
  // The first change of an item moves the old value, "first", to the row's originals; the switch
  // must treat it apart from the current one.
  ASSERT_EQ(b->ReplaceItem(0, 1, t.Text(u"changed")), 1);
  void* original = b->Original(0, 1);
  ASSERT_NE(original, RP_NO_ORIGINAL);

  ASSERT_EQ(tblSetStorageMode(t.r(), RP_STORAGE_DISK), 1);
  ASSERT_NE(t.table.spillFile, nullptr);
  EXPECT_EQ(b->storageMode, RP_STORAGE_DISK);
  EXPECT_EQ(t.table.deleteBuffer->storageMode, RP_STORAGE_DISK);
  void** items = rpRowItems(b->rows[0]);
  // The whole file takes 46 bytes here: 4 of magic, 18 for "changed", 8 for 1.5 and 16 for
  // "second". An offset is therefore far below 0x10000, where a heap pointer is not expected.
  EXPECT_LT(Offset(items[1]), 0x10000u);  // offsets now
  EXPECT_EQ(items[3], blob);
  EXPECT_EQ(b->Original(0, 1), original);  // originals stay in memory
  EXPECT_EQ(rpRowItems(b->rows[1])[2], nullptr);

  ASSERT_EQ(tblSetStorageMode(t.r(), RP_STORAGE_MEMORY), 1);
  // The file is closed on the way back, so every record has to be read into memory before that.
  EXPECT_EQ(t.table.spillFile, nullptr);
  EXPECT_EQ(b->storageMode, RP_STORAGE_MEMORY);
  // The item array taken before the switch is still the row's own: a switch rewrites the slots in
  // place and leaves the rows where they are.
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(items[1])), u"changed");
  EXPECT_EQ(*static_cast<double*>(items[2]), 1.5);
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(rpRowItems(b->rows[1])[1])), u"second");
  EXPECT_EQ(std::u16string(static_cast<char16_t*>(b->Original(0, 1))), u"first");
  EXPECT_EQ(tblSetStorageMode(t.r(), RP_STORAGE_MEMORY), 1);  // no change
}

TEST(SpillFile, FailedSwitchPutsEveryItemBack) {
  TestTable t({{RP_TYPE_LONG}, {RP_TYPE_LONG}});
  std::int32_t* values[4];
  for (int i = 0; i < 2; ++i) {
    // Row 0 gets 0 and 1, row 1 gets 10 and 11, and the pointers are kept so that identity can be
    // tested later.
    values[2 * i] = t.Value<std::int32_t>(10 * i);
    values[2 * i + 1] = t.Value<std::int32_t>(10 * i + 1);
    t.AddRow({values[2 * i], values[2 * i + 1]});
  }
  {
    // The third record is the one refused, so by then two items have already been written out and
    // must be undone.
    FailWrites fail(3);  // the magic and two records
    EXPECT_EQ(tblSetStorageMode(t.r(), RP_STORAGE_DISK), 0);
  }
  EXPECT_EQ(t.table.storageMode, RP_STORAGE_MEMORY);
  EXPECT_EQ(t.primary()->storageMode, RP_STORAGE_MEMORY);
  EXPECT_EQ(t.table.spillFile, nullptr);
  // Index i maps to row i / 2 and column 1 + i % 2, so i = 3 is row 1, column 2. Equal pointers
  // show that the slots have their own blocks again and not new copies.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rpRowItems(t.primary()->rows[i / 2])[1 + i % 2], values[i]);
}

TEST(SpillFile, FailedWriteLeavesTheSlot) {
  TestTable t({{RP_TYPE_CHAR}}, RP_STORAGE_DISK);
  ASSERT_EQ(t.AddRow({t.Text(u"kept")}), 0);
  RPDataBuffer* b = t.primary();
  void* before = rpRowItems(b->rows[0])[1];
  // The end is noted before the failures, since a refused record must not move it: the next offset
  // would then point past the real data.
  const std::uint32_t end = t.table.spillFile->end;
  char16_t* value = t.Text(u"lost");
  {
    FailWrites fail(0);
    EXPECT_EQ(tblPutItem(t.r(), RP_STORAGE_DISK, b->rows, 0, 1, value), 0);
    EXPECT_EQ(rpRowItems(b->rows[0])[1], before);
    // A change that cannot be stored leaves the row as it was.
    EXPECT_EQ(b->ReplaceItem(0, 1, value), 0);
    EXPECT_EQ(rpRowItems(b->rows[0])[1], before);
    EXPECT_EQ(b->Header(0)->status, 0);
    EXPECT_EQ(b->Header(0)->originals, nullptr);
    EXPECT_EQ(b->Header(0)->changeCount, 0);
  }
  EXPECT_EQ(t.table.spillFile->end, end);
  EXPECT_EQ(std::u16string(value), u"lost");  // still the caller's
  // Neither refused call took the value over, so it still has to be freed here, exactly once.
  kvstg_fee(t.context, value);
  // A row array of no buffer of the table stores nothing.
  RPRow* stray[1] = {b->rows[0]};
  EXPECT_EQ(tblPutItem(t.r(), RP_STORAGE_DISK, stray, 0, 1, nullptr), 0);
}

// A batch of writes: its records read back before they reach the file, the
// file holds the same bytes as without a batch once it ends, and records the
// file refuses stay readable while the next one that finds no room fails.
TEST(SpillFile, BatchedRecordsReadBackAndReachTheFile) {
  // Texts have 4 to 53 characters, so records differ in length and do not line up with block
  // borders. Each 50 rows take 3450 bytes, and 3000 rows take 207000, numbers included.
  const auto fill = [](TestTable& t, int rows) {
    for (int i = 0; i < rows; ++i) {
      const std::u16string text = u"row " + std::u16string(static_cast<std::size_t>(i % 50), u'x');
      ASSERT_EQ(t.AddRow({t.Text(text), t.Value(i * 0.5)}), i);
    }
  };
  const auto text = [](TestTable& t, int row) {
    void* v = t.primary()->GetItem(row, 1);
    std::u16string s = v ? static_cast<char16_t*>(v) : u"<null>";
    t.primary()->FreeItemCopy(row, 1, v);
    return s;
  };
  TestTable plain({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}}, RP_STORAGE_DISK);
  fill(plain, 3000);
  TestTable batched({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}}, RP_STORAGE_DISK);
  tblBeginSpillBatch(batched.r());
  fill(batched, 3000);
  RPSpillFile* f = batched.table.spillFile;
  // The last records are still held in memory, so the reads that follow cover a batch that has not
  // ended.
  EXPECT_GT(f->pendingBytes, 0u);
  // Row 2999 has 2999 % 50 = 49 x's, and row 0 has none; one is the newest record and the other
  // the oldest.
  EXPECT_EQ(text(batched, 2999), u"row " + std::u16string(49, u'x'));
  EXPECT_EQ(text(batched, 0), u"row ");
  EXPECT_EQ(tblEndSpillBatch(batched.r()), 1);
  EXPECT_EQ(f->pendingBytes, 0u);
  // Equal bytes also mean equal offsets: a batch may change when records are written but not where
  // they go.
  EXPECT_EQ(FileBytes(f), FileBytes(plain.table.spillFile));

  // The file refuses: what the batch holds stays readable, and a record that
  // finds no room in the batch fails.
  TestTable refused({{RP_TYPE_CHAR}, {RP_TYPE_NUMBER}}, RP_STORAGE_DISK);
  tblBeginSpillBatch(refused.r());
  {
    FailWrites fail(0);
    std::int32_t stored = 0;
    for (int i = 0; i < 3000; ++i) {
      char16_t* value = refused.Text(u"row " + std::u16string(static_cast<std::size_t>(i % 50), u'x'));
      // The row is added with null items, which write nothing, so the put below is the only call
      // that can run out of room.
      if (refused.AddRow({nullptr}) != i) break;
      if (tblPutItem(refused.r(), RP_STORAGE_DISK, refused.primary()->rows, i, 1, value) != 1) {
        // A refused put leaves the value with the caller, so it is freed before the loop ends.
        kvstg_fee(refused.context, value);
        break;
      }
      ++stored;
    }
    // The first 100 texts need 6100 bytes and all 3000 need 183000, so the two bounds pin the room
    // of a batch only loosely, without fixing its size.
    EXPECT_GT(stored, 100);
    EXPECT_LT(stored, 3000);
    EXPECT_EQ(text(refused, stored - 1), u"row " + std::u16string(static_cast<std::size_t>((stored - 1) % 50), u'x'));
    // Ending the batch cannot empty it while writes fail; the answer 0 reports that, and the read
    // below still finds row 0 in memory.
    EXPECT_EQ(tblEndSpillBatch(refused.r()), 0);
    EXPECT_EQ(text(refused, 0), u"row ");
  }
  // Once the file takes writes again, the records kept in memory go first.
  char16_t* late = refused.Text(u"late");
  // No batch is open any more, so this put goes to the file at once, and the records still waiting
  // have lower offsets and must precede it.
  ASSERT_EQ(tblPutItem(refused.r(), RP_STORAGE_DISK, refused.primary()->rows, 0, 1, late), 1);
  EXPECT_EQ(refused.table.spillFile->pendingBytes, 0u);
  EXPECT_EQ(text(refused, 0), u"late");
  EXPECT_EQ(text(refused, 1), u"row x");
  // The file reaches exactly to the end the table keeps. The old record of row 0 is still in it,
  // since a replacement is appended and the former bytes are not reused.
  EXPECT_EQ(FileBytes(refused.table.spillFile).size(), refused.table.spillFile->end);
}

using CompiledTable = CompileTest;using CompiledTable = CompileTest;

TEST_F(CompiledTable, TheTableStatementMakesTheBuffersAndTheSpillFile) {
  Compiled c(Def(u"table(column=(type=long dbname=\"a\" name=a) data.storage=disk filter=\"a > 1\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPDataTable* t = c->dataTable;
  ASSERT_NE(t->primaryBuffer, nullptr);
  ASSERT_NE(t->deleteBuffer, nullptr);
  ASSERT_NE(t->filterBuffer, nullptr);
  EXPECT_EQ(t->primaryBuffer->keepsPositions, 1);
  EXPECT_EQ(t->deleteBuffer->keepsPositions, 0);
  EXPECT_EQ(t->primaryBuffer->owner, c.r);
  EXPECT_EQ(t->primaryBuffer->storageMode, RP_STORAGE_DISK);
  EXPECT_EQ(t->primaryBuffer->rows, nullptr);  // made on first need
  ASSERT_NE(t->spillFile, nullptr);
  // The file is opened by the compile itself, before any row exists, and holds only the magic.
  EXPECT_EQ(t->spillFile->end, 4u);
  ASSERT_NE(t->filterBuffer->filter, nullptr);
  // The filter text is compiled as well, and a comparison such as a > 1 gives a yes/no expression.
  EXPECT_EQ(t->filterBuffer->filter->kind, RP_KIND_YESNO);
  Compiled memory(Def(u"table(column=(type=long dbname=\"a\"))"));
  ASSERT_TRUE(memory);
  // Without a storage clause the table stays in memory and opens no file, and without a filter
  // clause the filter buffer exists but has no expression.
  EXPECT_EQ(memory->dataTable->spillFile, nullptr);
  EXPECT_EQ(memory->dataTable->filterBuffer->filter, nullptr);
}

}  // namespace
