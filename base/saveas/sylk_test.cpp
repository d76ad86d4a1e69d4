// SYLK files.
#include <gtest/gtest.h>

#include "base/saveas/saveas_testing.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

TEST(Sylk, RecordsWithAHeaderRow) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"A", 5, OS_SAVE_TEXT}, {u"B", 0, OS_SAVE_NUMBER}};
  ASSERT_TRUE(save(4, u"C:\\t.slk", cols, {{text(u"x"), num(1.5)}}, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(drive.read("t.slk"),
            "ID;PKV\r\nB;Y1;X2\r\n"
            "C;Y1;X1;K\"A\"\r\nC;X2;K\"B\"\r\n"
            "C;Y2;X1;K\"x\"\r\nC;X2;K1.5\r\n"
            "E\r\n");
}

TEST(Sylk, CellsOfEveryKind) {
  ScratchDrive drive;
  DecimalComma comma;  // numbers keep their point, the fraction of a second follows the locale
  const std::vector<Col> cols = {{u"t", 5, OS_SAVE_TEXT},
                                 {u"n", 0, OS_SAVE_NUMBER},
                                 {u"d", 2, OS_SAVE_DECIMAL},
                                 {u"w", 0, OS_SAVE_DATETIME}};
  const Rows rows = {{text(u"a;b \"c\" \u00e9\u4e00"), num(-2.5), dec(u"3.25"),
                      when(date_time(2024, 3, 5, 10, 20, 30, 500000))},
                     {null_cell(), null_cell(), null_cell(), null_cell()}};
  ASSERT_TRUE(save(4, u"C:\\k.slk", cols, rows).all_ok());
  EXPECT_EQ(drive.read("k.slk"),
            "ID;PKV\r\nB;Y2;X4\r\n"
            "C;Y1;X1;K\"a;;b \"\"c\"\" \xE9?\"\r\nC;X2;K-2.5\r\nC;X3;K3.25\r\nC;X4;K\"3/5/24 10:20:30,5\"\r\n"
            "C;Y2;X1;K\"\"\r\nC;X2;K0\r\nC;X3;K0.0\r\nC;X4;K\"\"\r\n"
            "E\r\n");
}

// A record ends at a line break, so one inside a text or a name is written
// as the escape of its byte, and the cell reads back whole.
TEST(Sylk, LineBreaksInATextAreEscapedBytes) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"two\nlines", 5, OS_SAVE_TEXT}};
  ASSERT_TRUE(save(4, u"C:\\l.slk", cols, {{text(u"a\r\nb")}, {text(u"\rc\n")}}, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(drive.read("l.slk"),
            "ID;PKV\r\nB;Y2;X1\r\n"
            "C;Y1;X1;K\"two\x1B :lines\"\r\n"
            "C;Y2;X1;K\"a\x1B =\x1B :b\"\r\n"
            "C;Y3;X1;K\"\x1B =c\x1B :\"\r\n"
            "E\r\n");
}

}  // namespace
