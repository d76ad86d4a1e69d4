// dBase II and dBase III tables.
#include <gtest/gtest.h>

#include "base/saveas/saveas_testing.h"
#include "platform/clock/clock.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

std::uint32_t le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t le32(const std::string& b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// Noon on 5 March 2024 (UTC), so that the local date is the same day.
class Dbase : public ::testing::Test {
 protected:
  void SetUp() override { kvp::clock::set_fixed_time(1709640000); }
  void TearDown() override { kvp::clock::clear_fixed_time(); }
  ScratchDrive drive;
};

TEST_F(Dbase, Dbase2HeaderAndRecords) {
  const std::vector<Col> cols = {{u"name", 10, OS_SAVE_TEXT}, {u"note", 0, OS_SAVE_TEXT}, {u"long", 300, OS_SAVE_TEXT}};
  ASSERT_TRUE(save(8, u"C:\\t.dbf", cols, {{text(u"abcdefghijklmno"), null_cell(), text(u"z")}}).all_ok());
  const std::string b = drive.read("t.dbf");
  ASSERT_EQ(b.size(), 521u + 521u + 1u);
  EXPECT_EQ(b[0], '\x02');
  EXPECT_EQ(le16(b, 1), 1u);
  EXPECT_EQ(b.substr(3, 3), std::string("\x03\x05\x7C"));  // month, day, year less 1900
  EXPECT_EQ(le16(b, 6), 521u);
  const std::size_t lengths[] = {10, 255, 255};
  const char* names[] = {"NAME", "NOTE", "LONG"};
  for (int i = 0; i < 3; ++i) {
    const std::string d = b.substr(8 + 16 * i, 16);
    EXPECT_EQ(d.substr(0, 11), std::string(names[i]) + std::string(11 - std::strlen(names[i]), '\0'));
    EXPECT_EQ(d[11], 'C');
    EXPECT_EQ(static_cast<unsigned char>(d[12]), lengths[i]);
    EXPECT_EQ(d.substr(13), std::string(3, '\0'));
  }
  EXPECT_EQ(b.substr(8 + 48, 16), std::string("\x0D") + std::string(15, '\0'));
  EXPECT_EQ(b.substr(8 + 64, 28 * 16 + 1), std::string(28 * 16 + 1, '\0'));
  EXPECT_EQ(b.substr(521, 521), " abcdefghij" + std::string(255, ' ') + "z" + std::string(254, ' '));
  EXPECT_EQ(b.back(), '\x1A');
}

TEST_F(Dbase, LimitsOfBothLayouts) {
  std::vector<Col> cols;
  for (int i = 0; i < 32; ++i) cols.push_back({u"c" + u16(std::to_string(i)), 1, OS_SAVE_TEXT});
  ASSERT_TRUE(save(8, u"C:\\32.dbf", cols, {}).all_ok());
  const std::string b = drive.read("32.dbf");
  ASSERT_EQ(b.size(), 522u);
  EXPECT_EQ(b[520], '\x0D');
  cols.push_back({u"c32", 1, OS_SAVE_TEXT});
  EXPECT_FALSE(save(8, u"C:\\33.dbf", cols, {}).begun);
  EXPECT_FALSE(drive.exists("33.dbf"));
  EXPECT_FALSE(save(8, u"C:\\r.dbf", {{u"a", 1, OS_SAVE_TEXT}}, {}, 0, 0, 65536).begun);
  EXPECT_FALSE(save(9, u"C:\\r.dbf", {{u"a", 1, OS_SAVE_TEXT}}, {}, 0, 0, 1000000001).begun);
  std::vector<Col> many(129, Col{u"a", 1, OS_SAVE_TEXT});
  EXPECT_FALSE(save(9, u"C:\\r.dbf", many, {}).begun);

  // Record widths past 1000 (dBase II) and 4000 (dBase III) are refused by the column that passes them.
  const std::vector<Col> wide(4, Col{u"w", 255, OS_SAVE_TEXT});
  EXPECT_EQ(save(8, u"C:\\w.dbf", wide, {}).columns, (std::vector<std::int32_t>{1, 1, 1, 0}));
  std::vector<Col> wider(15, Col{u"w", 255, OS_SAVE_TEXT});
  wider.push_back({u"v", 175, OS_SAVE_TEXT});
  EXPECT_TRUE(save(9, u"C:\\w.dbf", wider, {}).all_ok());
  std::vector<Col> widest = wider;
  widest.push_back({u"x", 1, OS_SAVE_TEXT});
  EXPECT_EQ(save(9, u"C:\\w.dbf", widest, {}).columns.back(), 0);
}

TEST_F(Dbase, FieldsOfEveryKind) {
  const std::vector<Col> cols = {{u"amount", 0, OS_SAVE_NUMBER}, {u"price", 2, OS_SAVE_DECIMAL},
                                 {u"day", 0, OS_SAVE_DATE},      {u"at", 0, OS_SAVE_TIME}};
  const Rows rows = {{num(1234.5), dec(u"1234.5"), when(date_time(2024, 3, 5, 10, 20, 30)),
                      when(time_only(10, 20, 30))},
                     {null_cell(), null_cell(), null_cell(), null_cell()}};
  ASSERT_TRUE(save(9, u"C:\\k3.dbf", cols, rows).all_ok());
  std::string b = drive.read("k3.dbf");
  ASSERT_EQ(b.size(), 161u + 2 * 50u + 1u);
  EXPECT_EQ(b.substr(0, 4), std::string("\x03\x18\x03\x05"));
  EXPECT_EQ(le32(b, 4), 2u);
  EXPECT_EQ(le16(b, 8), 161u);
  EXPECT_EQ(le16(b, 10), 50u);
  EXPECT_EQ(b.substr(12, 20), std::string(20, '\0'));
  const struct {
    char type;
    int length;
    int decimals;
  } fields[] = {{'N', 16, 0}, {'N', 17, 2}, {'D', 8, 0}, {'C', 8, 0}};
  for (int i = 0; i < 4; ++i) {
    const std::string d = b.substr(32 + 32 * i, 32);
    EXPECT_EQ(d[11], fields[i].type) << i;
    EXPECT_EQ(d[16], fields[i].length) << i;
    EXPECT_EQ(d[17], fields[i].decimals) << i;
  }
  EXPECT_EQ(b[160], '\x0D');
  EXPECT_EQ(b.substr(161, 50), " " + std::string(10, ' ') + "1234.5" + std::string(11, ' ') + "1234.5" +
                                   "20240305" + "10:20:30");
  EXPECT_EQ(b.substr(211, 50), " " + std::string(15, ' ') + "0" + std::string(14, ' ') + "0.0" +
                                   std::string(16, ' '));

  ASSERT_TRUE(save(8, u"C:\\k2.dbf", cols, rows).all_ok());
  b = drive.read("k2.dbf");
  EXPECT_EQ(b.substr(521, 51), " " + std::string(10, ' ') + "1234.5" + std::string(10, ' ') + "1234.5" +
                                   "2024/03/05" + "10:20:30");
}

TEST_F(Dbase, NumbersKeepTheirPointAndNeverSpill) {
  DecimalComma comma;
  const std::vector<Col> cols = {{u"n", 0, OS_SAVE_NUMBER}, {u"d", 1, OS_SAVE_DECIMAL}};
  // A number too long for its field only by its fraction keeps the fraction
  // digits that fit, rounded; one whose integer digits do not fit fills the
  // field with '*' and the cell fails.
  const SaveRun run = save(9, u"C:\\n.dbf", cols,
                           {{num(1.5), dec(u"-2.5")},
                            {num(-1.2345678901234567e-5), dec(u"1")},
                            {num(0), dec(u"-12345678901234.96")},
                            {num(0), dec(u"123456789012345678")}});
  EXPECT_EQ(run.values, (std::vector<std::int32_t>{1, 1, 1, 1, 1, 1, 1, 0}));
  EXPECT_EQ(run.end, 1);
  const std::string b = drive.read("n.dbf");
  const std::size_t records = 32 + 64 + 1;
  EXPECT_EQ(b.substr(records, 34), " " + std::string(13, ' ') + "1.5" + std::string(13, ' ') + "-2.5");
  EXPECT_EQ(b.substr(records + 34, 34), " -0.0000123456789" + std::string(16, ' ') + "1");
  EXPECT_EQ(b.substr(records + 2 * 34, 34), " " + std::string(15, ' ') + "0-12345678901235.0");
  EXPECT_EQ(b.substr(records + 3 * 34, 34), " " + std::string(15, ' ') + "0" + std::string(17, '*'));
}

TEST_F(Dbase, RecordCountIsTheRowsWritten) {
  const std::vector<Col> cols = {{u"a", 3, OS_SAVE_TEXT}};
  for (std::uint32_t type : {8u, 9u}) {
    ASSERT_TRUE(save(type, u"C:\\few.dbf", cols, {{text(u"x")}, {text(u"y")}}, 0, 0, 5).all_ok());
    const std::string b = drive.read("few.dbf");
    EXPECT_EQ(type == 8 ? le16(b, 1) : le32(b, 4), 2u) << type;
    EXPECT_EQ(b.substr(b.size() - 9), " x   y  \x1A") << type;
  }
}

constexpr const char* kDbfReader = R"(
import sys
from dbfread import DBF
table = DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')
print('|'.join('%s:%s:%d:%d' % (f.name, f.type, f.length, f.decimal_count) for f in table.fields))
for record in table:
    print('|'.join(repr(v) for v in record.values()))
)";

TEST_F(Dbase, DbfreadReadsADbase3TableBack) {
  const std::vector<Col> cols = {{u"Name", 12, OS_SAVE_TEXT},  {u"qty", 0, OS_SAVE_NUMBER},
                                 {u"price", 2, OS_SAVE_DECIMAL}, {u"day", 0, OS_SAVE_DATE},
                                 {u"stamp", 0, OS_SAVE_DATETIME}, {u"at", 0, OS_SAVE_TIME}};
  const Rows rows = {
      {text(u"Gr\u00fc\u00dfe"), num(3), dec(u"19.99"), when(date_only(2024, 3, 5)),
       when(date_time(1999, 12, 31, 23, 59, 59)), when(time_only(8, 30, 0))},
      {text(u"a much longer name"), num(-0.5), dec(u"-1234.5"), null_cell(), null_cell(), null_cell()},
      {null_cell(), null_cell(), null_cell(), when(date_only(1900, 1, 1)), when(date_only(2038, 1, 19)),
       when(time_only(0, 0, 0))},
  };
  DecimalComma comma;  // the file keeps its points all the same
  ASSERT_TRUE(save(9, u"C:\\read.dbf", cols, rows).all_ok());
  EXPECT_EQ(run_python(drive, kDbfReader, drive.host() + "/read.dbf"),
            "NAME:C:12:0|QTY:N:16:0|PRICE:N:17:2|DAY:D:8:0|STAMP:D:8:0|AT:C:8:0\n"
            "'Gr\xc3\xbc\xc3\x9f" "e'|3|19.99|datetime.date(2024, 3, 5)|datetime.date(1999, 12, 31)|'08:30:00'\n"
            "'a much longe'|-0.5|-1234.5|None|None|''\n"
            "''|0|0.0|datetime.date(1900, 1, 1)|datetime.date(2038, 1, 19)|'00:00:00'\n");
}

}  // namespace
