#include "base/saveas/saveas.h"

#include <gtest/gtest.h>

#include <limits>

#include "base/saveas/saveas_internal.h"
#include "base/saveas/saveas_testing.h"

namespace {

using namespace kvshared::saveas;
using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

class SaveRecord : public ::testing::Test {
 protected:
  void SetUp() override { context = kvstg_begin(4096); }
  void TearDown() override { kvstg_end(context); }
  kvstg_context* context = nullptr;
};

TEST_F(SaveRecord, TableNameFromTheFileName) {
  const std::u16string longName = std::u16string(300, u'n');
  const struct {
    std::u16string file;
    std::u16string table;
  } cases[] = {
      {u"C:\\data\\orders.csv", u"orders"},
      {u"orders", u"orders"},
      {u"orders.2004.csv", u"orders"},
      {u"C:\\data.v2\\orders", u"orders"},
      {u"C:/data/orders.csv", u"orders"},
      {u"C:orders.csv", u"orders"},
      {u"C:\\data\\", u""},
      {longName + u".csv", longName.substr(0, 259)},
  };
  for (const auto& c : cases) {
    OS_SAVE* s = InitDataExporter(context, nullptr, c.file.c_str(), 1, 1, 0, 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(std::u16string(s->tableName), c.table) << std::string(c.file.begin(), c.file.end());
    osSaveEnd(s);
  }
  OS_SAVE* s = InitDataExporter(context, nullptr, nullptr, 0, 0, 0, 0, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->tableName[0], 0);
  osSaveEnd(s);
}

TEST_F(SaveRecord, BeginFunctionsOpenTheFileOnlyWhenAsked) {
  ScratchDrive drive;
  OS_SAVE* s = osSaveBegin(context, nullptr, u"C:\\a.txt", 7, 3, OS_SAVE_HEADER, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->context, context);
  EXPECT_EQ(s->rowCount, 7);
  EXPECT_EQ(s->columnCount, 3);
  EXPECT_EQ(s->flags, OS_SAVE_HEADER);
  EXPECT_EQ(s->rowCounter, 0);
  EXPECT_EQ(s->fileKind, 0u);
  EXPECT_TRUE(drive.exists("a.txt"));
  EXPECT_EQ(osFileClose(&s->output.file, 1), 1);
  osSaveEnd(s);

  s = osSaveBegin32(context, nullptr, u"C:\\b.txt", 1, 1, OS_SAVE_NOFILE, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(drive.exists("b.txt"));
  osSaveEnd(s);
  s = InitDataExporter(context, nullptr, u"C:\\c.txt", 1, 1, 0, 0, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(drive.exists("c.txt"));
  osSaveEnd(s);

  // A file that cannot be created, and counts that cannot be, give no record.
  EXPECT_EQ(osSaveBegin(context, nullptr, u"C:\\missing\\a.txt", 1, 1, 0, 0), nullptr);
  EXPECT_EQ(osSaveBegin32Web(context, nullptr, u"C:\\missing\\a.txt", 1, 1, 0, 0, nullptr), nullptr);
  EXPECT_EQ(osSaveBegin(context, nullptr, nullptr, -1, 1, 0, 0), nullptr);
  EXPECT_EQ(osSaveBegin(context, nullptr, nullptr, 1, -1, 0, 0), nullptr);
}

TEST_F(SaveRecord, MasksFollowTheWebLocale) {
  OS_SAVE* s = InitDataExporter(context, nullptr, nullptr, 1, 1, 0, 0, u"sShortDate=yyyy-mm-dd");
  ASSERT_NE(s, nullptr);
  const SHTime d = date_only(2024, 3, 5);
  EXPECT_EQ(format_date(s, OS_SAVE_DATE, &d), u"2024-03-05");
  osSaveEnd(s);
  s = InitDataExporter(context, nullptr, nullptr, 1, 1, 0, 0, nullptr);
  EXPECT_EQ(format_date(s, OS_SAVE_DATE, &d), u"3/5/24");
  osSaveEnd(s);
}

TEST_F(SaveRecord, ValuesAsTextWithTheFractionOfASecond) {
  OS_SAVE* s = InitDataExporter(context, nullptr, nullptr, 1, 1, 0, 0, nullptr);
  ASSERT_NE(s, nullptr);
  const struct {
    std::int32_t microseconds;
    const char16_t* fraction;
  } fractions[] = {{500000, u".5"}, {120, u".00012"}, {0, u""}, {250000, u".25"}, {999999, u".999999"}};
  for (const auto& f : fractions) {
    std::u16string text;
    append_fraction(&text, f.microseconds);
    EXPECT_EQ(text, f.fraction) << f.microseconds;
  }
  const SHTime dt = date_time(2024, 3, 5, 10, 20, 30, 500000);
  const SHTime t = time_only(10, 20, 30, 120);
  const SHTime d = date_only(2024, 3, 5);
  const double x = 1234.5;
  const Cell big = dec(u"-1234.50");
  EXPECT_EQ(format_value(s, OS_SAVE_DATETIME, &dt), u"3/5/24 10:20:30.5");
  EXPECT_EQ(format_value(s, OS_SAVE_TIME, &t), u"10:20:30.00012");
  EXPECT_EQ(format_value(s, OS_SAVE_DATE, &d), u"3/5/24");
  EXPECT_EQ(format_value(s, OS_SAVE_NUMBER, &x), u"1234.5");
  EXPECT_EQ(format_value(s, OS_SAVE_DECIMAL, &big.dec), u"-1234.50");
  EXPECT_EQ(format_value(s, 9, &x), u"");
  {
    DecimalComma comma;
    std::u16string text;
    append_fraction(&text, 500000);
    EXPECT_EQ(text, u",5");
    EXPECT_EQ(format_value(s, OS_SAVE_TIME, &t), u"10:20:30,00012");
    EXPECT_EQ(format_value(s, OS_SAVE_NUMBER, &x), u"1234,5");
    EXPECT_EQ(format_value(s, OS_SAVE_NUMBER, &x, true), u"1234.5");
    EXPECT_EQ(format_value(s, OS_SAVE_DECIMAL, &big.dec, true), u"-1234.50");
  }
  osSaveEnd(s);
}

TEST(FileTypes, TypeTable) {
  auto ops_of = [](std::uint32_t type) -> const OS_FILETYPE_OPS* {
    OS_FILETYPE* w = CreateFileType(type);
    if (!w) return nullptr;
    const OS_FILETYPE_OPS* ops = w->ops;
    KvHeap_free(w);
    return ops;
  };
  const OS_FILETYPE_OPS* text = ops_of(2);
  ASSERT_NE(text, nullptr);
  for (std::uint32_t t : {0u, 14u, 99u, 0xFFFFFFFFu}) EXPECT_EQ(ops_of(t), text) << t;
  EXPECT_EQ(ops_of(5), ops_of(6));
  EXPECT_EQ(ops_of(16), ops_of(17));  // one export writer, told its mode by its object
  std::vector<const OS_FILETYPE_OPS*> seen{text};
  for (std::uint32_t t : {1u, 3u, 4u, 5u, 7u, 8u, 10u, 11u, 12u, 13u, 15u, 16u}) {
    const OS_FILETYPE_OPS* ops = ops_of(t);
    ASSERT_NE(ops, nullptr) << t;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), ops), 0) << t;
    seen.push_back(ops);
  }
  EXPECT_EQ(ops_of(9), ops_of(8));  // one dBase writer, told its layout by its object
}

TEST(FileTypes, BookkeepingOfColumnsAndCells) {
  ScratchDrive drive;
  kvstg_context* context = kvstg_begin(4096);
  for (std::uint32_t flags : {0u, OS_SAVE_HEADER}) {
    OS_FILETYPE* w = CreateFileType(4);  // SYLK counts a header row
    OS_SAVE* s = w->ops->Begin(w, context, nullptr, u"C:\\k.slk", 2, 3, flags, 0);
    ASSERT_NE(s, nullptr);
    for (const char16_t* name : {u"a", u"b", u"c"}) EXPECT_EQ(w->ops->Column(w, s, name, 4, OS_SAVE_NUMBER), 1);
    EXPECT_EQ(s->widthTotal, 12);
    EXPECT_EQ(s->columnIndex, 0);
    const std::int32_t first = flags ? 1 : 0;
    EXPECT_EQ(s->rowCounter, first);
    EXPECT_EQ(std::u16string(s->columns[2].name), u"c");
    const double v = 1;
    EXPECT_EQ(w->ops->Value(w, s, nullptr), 1);
    EXPECT_EQ(s->columnIndex, 1);
    EXPECT_EQ(w->ops->Value(w, s, &v), 1);
    EXPECT_EQ(w->ops->Value(w, s, nullptr), 1);
    EXPECT_EQ(s->columnIndex, 0);
    EXPECT_EQ(s->rowCounter, first + 1);
    EXPECT_EQ(w->ops->End(w, s), 1);
    KvHeap_free(w);
  }
  kvstg_end(context);
}

}  // namespace

namespace {

TEST(FileTypes, AFailedFlushMakesEndFailAndStillClosesTheFile) {
  ScratchDrive drive;
  const std::uint32_t handles = kvp::file::open_handle_count();
  const std::vector<Col> cols = {{u"a", 4, OS_SAVE_TEXT}, {u"b", 0, OS_SAVE_NUMBER}};
  const Rows rows = {{text(u"x"), num(1)}, {null_cell(), num(2)}};
  for (std::uint32_t type : {2u, 3u, 4u, 5u, 7u, 8u, 9u, 10u, 12u}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(save(type, u"C:\\ok.out", cols, rows, OS_SAVE_HEADER).all_ok());
    auto previous = kvp::file::set_io_hook([](kvp::HFILE, bool write, std::uint32_t) {
      return write ? std::optional<kvp::file::IoFault>(kvp::file::IoFault{0, kvp::ERROR_DISK_FULL}) : std::nullopt;
    });
    const SaveRun run = save(type, u"C:\\full.out", cols, rows, OS_SAVE_HEADER);
    kvp::file::set_io_hook(previous);
    EXPECT_TRUE(run.begun);
    EXPECT_EQ(run.end, 0);
    EXPECT_EQ(kvp::file::open_handle_count(), handles);
  }
}

// A number without a written form that reads back (an infinity, not a
// number) fails its cell in every writer of numbers as text, which the
// number mask would have written as 0; the numbers beside it are saved.
TEST(FileTypes, AnInfiniteNumberFailsItsCell) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"n", 0, OS_SAVE_NUMBER}};
  const Rows rows = {{num(1.5)},
                     {num(std::numeric_limits<double>::infinity())},
                     {num(-std::numeric_limits<double>::infinity())},
                     {num(std::numeric_limits<double>::quiet_NaN())},
                     {num(2)}};
  for (std::uint32_t type : {2u, 3u, 4u, 7u, 8u, 9u, 10u, 12u, 15u}) {
    SCOPED_TRACE(type);
    const SaveRun run = save(type, u"C:\\inf.out", cols, rows);
    EXPECT_TRUE(run.begun);
    EXPECT_EQ(run.values, (std::vector<std::int32_t>{1, 0, 0, 0, 1}));
  }
}

}  // namespace
