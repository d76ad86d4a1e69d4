// XML documents.
#include <gtest/gtest.h>

#include "base/saveas/saveas_testing.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

TEST(Xml, ElementsNamedAfterTheFileAndTheColumns) {
  ScratchDrive drive;
  drive.mkdir("out");
  const std::vector<Col> cols = {{u"id", 0, OS_SAVE_NUMBER}, {u"(None)", 5, OS_SAVE_TEXT}};
  ASSERT_TRUE(save(12, u"C:\\out\\my orders.v1.xml", cols, {{num(7), text(u"a&amp;b<c")}, {null_cell(), null_cell()}})
                  .all_ok());
  const std::string bytes = drive.read("out/my orders.v1.xml");
  EXPECT_EQ(from_utf16le(bytes),
            u"<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n"
            u"<my_orders>\r\n"
            u"\t<my_orders_row>\r\n"
            u"\t\t<id>7</id>\r\n"
            u"\t\t<column>a&amp;amp;b&lt;c</column>\r\n"
            u"\t</my_orders_row>\r\n"
            u"\t<my_orders_row>\r\n"
            u"\t\t<id></id>\r\n"
            u"\t\t<column></column>\r\n"
            u"\t</my_orders_row>\r\n"
            u"</my_orders>\r\n");
}

TEST(Xml, NamesAreMadeValid) {
  ScratchDrive drive;
  const std::u16string longName(120, u'r');
  const struct {
    std::u16string file;
    std::u16string root;
  } files[] = {
      {u"C:\\2024 report.xml", u"_2024_report"},
      {u"C:\\a&b,c.xml", u"a_b_c"},
      {u"C:\\" + longName + u".xml", longName.substr(0, 99)},
      {u"C:\\.xml", u"_"},
  };
  for (const auto& f : files) {
    ASSERT_TRUE(save(12, f.file.c_str(), {{u"x", 0, OS_SAVE_NUMBER}}, {}).all_ok());
    const std::string host(f.file.begin() + 3, f.file.end());
    const std::u16string doc = from_utf16le(drive.read(host));
    const std::u16string row = f.root.substr(0, 96) + u"_row";
    EXPECT_NE(doc.find(u"\r\n<" + f.root + u">\r\n"), std::u16string::npos) << host;
    EXPECT_EQ(doc.find(row), std::u16string::npos) << "no rows";
  }
  const std::vector<Col> cols = {{u"1st", 0, OS_SAVE_NUMBER},   {u"a b:c", 0, OS_SAVE_NUMBER},
                                 {u"x\"y<z", 0, OS_SAVE_NUMBER}, {u"", 0, OS_SAVE_NUMBER},
                                 {u"\u00e9t\u00e9-1.2", 0, OS_SAVE_NUMBER}};
  ASSERT_TRUE(save(12, u"C:\\n.xml", cols, {{num(1), num(2), num(3), num(4), num(5)}}).all_ok());
  const std::u16string doc = from_utf16le(drive.read("n.xml"));
  for (const char16_t* element : {u"<_1st>1</_1st>", u"<a_b_c>2</a_b_c>", u"<x_y_z>3</x_y_z>", u"<_>4</_>",
                                  u"<\u00e9t\u00e9-1.2>5</\u00e9t\u00e9-1.2>"})
    EXPECT_NE(doc.find(element), std::u16string::npos) << std::string(element, element + 3);
}

constexpr const char* kXmlReader = R"(
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
print(root.tag)
for row in root:
    print('|'.join((cell.tag + '=' + (cell.text or '')).encode('utf-8').hex() for cell in row))
)";

TEST(Xml, PythonReadsEveryValueBack) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"name", 20, OS_SAVE_TEXT},   {u"amount", 0, OS_SAVE_NUMBER},
                                 {u"price", 2, OS_SAVE_DECIMAL},  {u"when", 0, OS_SAVE_DATETIME},
                                 {u"day", 0, OS_SAVE_DATE},       {u"at", 0, OS_SAVE_TIME}};
  const Rows rows = {
      {text(u"Tom & \"Jerry\" <'x'> a&amp;b"), num(1234.5), dec(u"19.99"),
       when(date_time(2024, 3, 5, 10, 20, 30, 500000)), when(date_only(2024, 3, 5)), when(time_only(8, 0, 1, 120))},
      {text(u"CR\r\nLF\n\ttab \u20ac \U0001F600"), num(-0.25), null_cell(), null_cell(), null_cell(), null_cell()},
  };
  ASSERT_TRUE(save(12, u"C:\\Data 1.xml", cols, rows).all_ok());
  const std::vector<std::vector<std::u16string>> expected = {
      {u"name=Tom & \"Jerry\" <'x'> a&amp;b", u"amount=1234.5", u"price=19.99", u"when=3/5/24 10:20:30.5",
       u"day=3/5/24", u"at=08:00:01.00012"},
      {u"name=CR\r\nLF\n\ttab \u20ac \U0001F600", u"amount=-0.25", u"price=", u"when=", u"day=", u"at="},
  };
  EXPECT_EQ(run_python(drive, kXmlReader, "'" + drive.host() + "/Data 1.xml'"), "Data_1\n" + hex_rows(expected));
}

// A text that XML cannot hold fails its cell; texts beside it, with the
// characters XML does hold, are saved and read back.
TEST(Xml, ATextThatXmlCannotHoldFailsItsCell) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"t", 20, OS_SAVE_TEXT}};
  for (const char16_t* bad : {u"a\x01z", u"\x1F", u"\x0B\x0C", u"lone \xD800 high", u"lone \xDC00 low", u"end \xFFFF",
                              u"\xFFFE"}) {
    const SaveRun run = save(12, u"C:\\t.xml", cols, {{text(u"ok")}, {text(bad)}, {text(u"\xD83D\xDE00 \x7F")}});
    EXPECT_EQ(run.values, (std::vector<std::int32_t>{1, 0, 1})) << hex_utf8(bad);
  }
  ASSERT_TRUE(save(12, u"C:\\t.xml", cols, {{text(u"tab\tLF\nCR\r")}, {text(u"\xD83D\xDE00 \x7F \xFFFD")}}).all_ok());
  EXPECT_EQ(run_python(drive, kXmlReader, "'" + drive.host() + "/t.xml'"),
            "t\n" + hex_rows({{u"t=tab\tLF\nCR\r"}, {u"t=\xD83D\xDE00 \x7F \xFFFD"}}));
}

}  // namespace
