// Lotus WK1 worksheets.
#include <gtest/gtest.h>

#include <cstring>

#include "base/saveas/saveas_testing.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

std::uint32_t le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}

struct Record {
  std::uint32_t opcode;
  std::string data;
};

std::vector<Record> records(const std::string& b) {
  std::vector<Record> out;
  for (std::size_t at = 0; at + 4 <= b.size();) {
    const std::uint32_t length = le16(b, at + 2);
    EXPECT_LE(at + 4 + length, b.size());
    out.push_back({le16(b, at), b.substr(at + 4, length)});
    at += 4 + length;
  }
  return out;
}

std::string cell(std::uint32_t column, std::uint32_t row) {
  std::string s(1, '\x71');
  s += static_cast<char>(column & 0xFF);
  s += static_cast<char>(column >> 8);
  s += static_cast<char>(row & 0xFF);
  s += static_cast<char>(row >> 8);
  return s;
}

std::string label(std::uint32_t column, std::uint32_t row, const std::string& text) {
  return cell(column, row) + "'" + text + std::string(1, '\0');
}

std::string number(std::uint32_t column, std::uint32_t row, double v) {
  std::uint64_t bits;
  std::memcpy(&bits, &v, 8);
  std::string s = cell(column, row);
  for (int i = 0; i < 8; ++i) s += static_cast<char>((bits >> (8 * i)) & 0xFF);
  return s;
}

TEST(Lotus, RecordsOfAWorksheet) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"Name", 0, OS_SAVE_TEXT}, {u"Qty", 0, OS_SAVE_DECIMAL}};
  const Rows rows = {{text(u"a"), dec(u"2.5")},
                     {null_cell(), null_cell()},
                     {text(std::u16string(300, u'x')), dec(u"-1")}};
  ASSERT_TRUE(save(6, u"C:\\t.wk1", cols, rows, OS_SAVE_HEADER).all_ok());
  const std::string b = drive.read("t.wk1");
  const std::vector<Record> r = records(b);
  ASSERT_EQ(r.size(), 9u);
  EXPECT_EQ(b.substr(0, 18), std::string("\0\0\2\0\6\4\6\0\x08\0\0\0\0\0\2\0\3\0", 18));
  EXPECT_EQ(r[2].opcode, 0x0Fu);
  EXPECT_EQ(r[2].data, label(0, 0, "Name"));
  EXPECT_EQ(r[3].data, label(1, 0, "Qty"));
  EXPECT_EQ(r[4].data, label(0, 1, "a"));
  EXPECT_EQ(r[5].opcode, 0x0Eu);
  EXPECT_EQ(r[5].data, number(1, 1, 2.5));
  // The long text: 239 of its characters, the terminator, data length 246.
  EXPECT_EQ(r[6].data.size(), 246u);
  EXPECT_EQ(r[6].data, label(0, 3, std::string(239, 'x')));
  EXPECT_EQ(r[7].data, number(1, 3, -1));
  EXPECT_EQ(r[8].opcode, 1u);
  EXPECT_EQ(r[8].data, "");

  ASSERT_TRUE(save(5, u"C:\\t.wks", cols, rows, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(drive.read("t.wks"), b);
}

TEST(Lotus, DatesAreLabelsAndNumbersAreDoubles) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"n", 0, OS_SAVE_NUMBER}, {u"w", 0, OS_SAVE_DATETIME}, {u"t", 0, OS_SAVE_TIME}};
  ASSERT_TRUE(save(6, u"C:\\d.wk1", cols,
                   {{num(-0.125), when(date_time(2024, 3, 5, 10, 20, 30, 250000)), when(time_only(1, 2, 3))}})
                  .all_ok());
  const std::vector<Record> r = records(drive.read("d.wk1"));
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[1].data, std::string("\0\0\0\0\3\0\1\0", 8));  // no header: rows 0 to 1
  EXPECT_EQ(r[2].data, number(0, 0, -0.125));
  EXPECT_EQ(r[3].data, label(1, 0, "3/5/24 10:20:30.25"));
  EXPECT_EQ(r[4].data, label(2, 0, "01:02:03"));
}

TEST(Lotus, CellsPastTheLastAddressableRowAreRefused) {
  ScratchDrive drive;
  const Rows rows(65537, std::vector<Cell>{num(1)});
  const SaveRun run = save(6, u"C:\\big.wk1", {{u"n", 0, OS_SAVE_NUMBER}}, rows);
  ASSERT_EQ(run.values.size(), 65537u);
  EXPECT_EQ(run.values[65535], 1);
  EXPECT_EQ(run.values[65536], 0);  // row 65536 would be written as row 0
  const std::vector<Record> r = records(drive.read("big.wk1"));
  ASSERT_EQ(r.size(), 2u + 65536u + 1u);
  EXPECT_EQ(r[r.size() - 2].data, number(0, 65535, 1));
}

}  // namespace
