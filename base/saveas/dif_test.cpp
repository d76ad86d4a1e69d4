// Data Interchange Format.
#include <gtest/gtest.h>

#include "base/saveas/saveas_testing.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

std::vector<std::u16string> dif_lines(const ScratchDrive& drive, const char* name) {
  return split_lines(from_utf16le(drive.read(name)));
}

TEST(Dif, LinesOfATable) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"A", 1, OS_SAVE_TEXT}, {u"B", 0, OS_SAVE_NUMBER}};
  // The labels are written with or without the header flag.
  for (std::uint32_t flags : {0u, OS_SAVE_HEADER}) {
    ASSERT_TRUE(save(7, u"C:\\t.dif", cols, {{text(u"x"), num(1.5)}}, flags).all_ok());
    EXPECT_EQ(dif_lines(drive, "t.dif"),
              (std::vector<std::u16string>{u"TABLE", u"0,1", u"\"C:\\t.dif\"", u"VECTORS", u"0,2", u"\"\"",
                                           u"TUPLES", u"0,1", u"\"\"", u"LABEL", u"1,1", u"\"A\"", u"LABEL",
                                           u"2,1", u"\"B\"", u"DATA", u"0,0", u"\"\"", u"-1,0", u"BOT", u"1,0",
                                           u"\"x\"", u"0,1.5", u"V", u"-1,0", u"EOD"}));
  }
}

TEST(Dif, CellsOfEveryKind) {
  ScratchDrive drive;
  DecimalComma comma;  // numeric values keep their point; texts follow the locale
  const std::vector<Col> cols = {{u"say \"x\"", 5, OS_SAVE_TEXT}, {u"n", 0, OS_SAVE_NUMBER},
                                 {u"d", 2, OS_SAVE_DECIMAL},      {u"t", 0, OS_SAVE_TIME}};
  const Rows rows = {{text(u"a \"q\""), num(-2.25), dec(u"3.50"), when(time_only(10, 20, 30, 500000))},
                     {null_cell(), null_cell(), null_cell(), null_cell()},
                     {text(u"x"), num(-1.2345678901234567e-5), dec(u"1"), when(time_only(1, 2, 3))}};
  ASSERT_TRUE(save(7, u"C:\\k.dif", cols, rows, 0, OS_TEXT_UTF8).all_ok());
  const std::string bytes = drive.read("k.dif");
  ASSERT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  const std::string body = bytes.substr(3);
  EXPECT_NE(body.find("LABEL\r\n1,1\r\n\"say \"\"x\"\"\"\r\n"), std::string::npos) << body;
  EXPECT_NE(body.find("-1,0\r\nBOT\r\n1,0\r\n\"a \"\"q\"\"\"\r\n0,-2.25\r\nV\r\n0,3.50\r\nV\r\n1,0\r\n\"10:20:30,5\"\r\n"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("-1,0\r\nBOT\r\n1,0\r\n\"\"\r\n0,0\r\nV\r\n0,0.0\r\nV\r\n1,0\r\n\"\"\r\n"), std::string::npos)
      << body;
  // A long number is written whole, never cut.
  EXPECT_NE(body.find("0,-0.000012345678901234568\r\nV\r\n0,1\r\nV\r\n1,0\r\n\"01:02:03\"\r\n-1,0\r\nEOD\r\n"),
            std::string::npos)
      << body;
}

}  // namespace
