// Tab-separated text, CSV and the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "base/saveas/saveas_testing.h"
#include "platform/clipboard/clipboard.h"

namespace {

using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

const std::vector<Col> kABC = {{u"A", 5, OS_SAVE_TEXT}, {u"B", 5, OS_SAVE_NUMBER}, {u"C", 5, OS_SAVE_DATE}};

std::u16string saved_text(const ScratchDrive& drive, const char* name) {
  return from_utf16le(drive.read(name));
}

TEST(TextWriters, HeaderAndMissingCells) {
  ScratchDrive drive;
  const Rows missing = {{null_cell(), null_cell(), null_cell()}};
  ASSERT_TRUE(save(2, u"C:\\t.txt", kABC, missing, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(saved_text(drive, "t.txt"), u"A\tB\tC\r\n\t\t\r\n");
  ASSERT_TRUE(save(3, u"C:\\t.csv", kABC, missing, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(saved_text(drive, "t.csv"), u"A,B,C\r\n,,\r\n");
  // Without the flag no header line; the encoding decides the bytes.
  ASSERT_TRUE(save(2, u"C:\\u.txt", kABC, {{text(u"x"), num(2), null_cell()}}, 0, OS_TEXT_UTF8).all_ok());
  EXPECT_EQ(drive.read("u.txt"), "\xEF\xBB\xBFx\t2\t\r\n");
}

TEST(TextWriters, QuotingOfCells) {
  ScratchDrive drive;
  const struct {
    std::u16string cell;
    std::u16string tab;  // as the text writer writes it
    std::u16string csv;
  } cases[] = {
      {u"plain", u"plain", u"plain"},
      {u"a,b", u"a,b", u"\"a,b\""},
      {u"say \"hi\"", u"say \"hi\"", u"\"say \"\"hi\"\"\""},
      {u"\"quoted\" first", u"\"\"\"quoted\"\" first\"", u"\"\"\"quoted\"\" first\""},
      {u"a\tb", u"\"a\tb\"", u"a\tb"},
      {u"line\nfeed", u"\"line\nfeed\"", u"\"line\nfeed\""},
      {u"carriage\rreturn", u"\"carriage\rreturn\"", u"\"carriage\rreturn\""},
      {u"", u"", u""},
  };
  for (const auto& c : cases) {
    const std::vector<Col> one = {{u"T", 10, OS_SAVE_TEXT}};
    ASSERT_TRUE(save(2, u"C:\\q.txt", one, {{text(c.cell)}}).all_ok());
    EXPECT_EQ(saved_text(drive, "q.txt"), c.tab + u"\r\n");
    ASSERT_TRUE(save(3, u"C:\\q.csv", one, {{text(c.cell)}}).all_ok());
    EXPECT_EQ(saved_text(drive, "q.csv"), c.csv + u"\r\n");
  }
  // CSV names and numbers are quoted by the same rule: a decimal comma stays in its field.
  DecimalComma comma;
  const std::vector<Col> cols = {{u"x,y", 5, OS_SAVE_NUMBER}, {u"t", 5, OS_SAVE_TIME}};
  const Rows rows = {{num(1.5), when(time_only(10, 20, 30, 500000))}};
  ASSERT_TRUE(save(3, u"C:\\n.csv", cols, rows, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(saved_text(drive, "n.csv"), u"\"x,y\",t\r\n\"1,5\",\"10:20:30,5\"\r\n");
  ASSERT_TRUE(save(2, u"C:\\n.txt", cols, rows).all_ok());
  EXPECT_EQ(saved_text(drive, "n.txt"), u"1,5\t10:20:30,5\r\n");
}

// A short date with a two-digit year keeps it where the date reader gives
// the same year back (1950 to 2049), and writes any other year whole.
TEST(TextWriters, DatesOutsideTheTwoDigitYearsKeepTheirCentury) {
  ScratchDrive drive;
  const struct {
    SHTime day;
    SHTime when;
    const char16_t* written;  // the date, then the date and time
  } cases[] = {
      {date_only(1950, 1, 1), date_time(1950, 1, 1, 0, 0, 0), u"1/1/50\t1/1/50 00:00:00"},
      {date_only(2049, 12, 31), date_time(2049, 12, 31, 23, 59, 59), u"12/31/49\t12/31/49 23:59:59"},
      {date_only(1949, 12, 31), date_time(1949, 12, 31, 23, 59, 59, 500000), u"12/31/1949\t12/31/1949 23:59:59.5"},
      {date_only(2050, 1, 1), date_time(2050, 1, 1, 0, 0, 0), u"1/1/2050\t1/1/2050 00:00:00"},
      {date_only(1850, 3, 4), date_time(1899, 12, 31, 12, 0, 0), u"3/4/1850\t12/31/1899 12:00:00"},
      {date_only(2100, 12, 31), date_time(2038, 1, 19, 3, 14, 8), u"12/31/2100\t1/19/38 03:14:08"},
      {date_only(1, 1, 1), date_time(9999, 12, 31, 1, 2, 3), u"1/1/0001\t12/31/9999 01:02:03"},
  };
  const std::vector<Col> cols = {{u"day", 0, OS_SAVE_DATE}, {u"when", 0, OS_SAVE_DATETIME}};
  for (const auto& c : cases) {
    ASSERT_TRUE(save(2, u"C:\\d.txt", cols, {{when(c.day), when(c.when)}}).all_ok());
    EXPECT_EQ(saved_text(drive, "d.txt"), c.written + std::u16string(u"\r\n"));
    std::u16string csv = c.written;
    std::replace(csv.begin(), csv.end(), u'\t', u',');
    ASSERT_TRUE(save(3, u"C:\\d.csv", cols, {{when(c.day), when(c.when)}}).all_ok());
    EXPECT_EQ(saved_text(drive, "d.csv"), csv + u"\r\n");
  }
}

// A number goes out with the number mask's sixteen digits when they read
// back as it, and else with the shortest digits that do (the seventeenth
// digit, the largest double that sixteen digits made an infinity), laid out
// alike; in every writer of numbers as text, with the locale's decimal
// separator where the writer takes it. Python reads each back bit for bit.
TEST(TextWriters, NumbersReadBackAsTheyWere) {
  ScratchDrive drive;
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {DBL_MAX, "1.7976931348623157E+308"},
      {-DBL_MAX, "-1.7976931348623157E+308"},
      {DBL_MIN, "2.2250738585072014E-308"},
      {123456789012345678.0, "1.2345678901234568E+17"},
      {0.000123456789012345678, "0.00012345678901234567"},
      {1234567.8901234567, "1234567.8901234567"},
      // Sixteen digits that read back: as they were.
      {1.0 / 3, "0.3333333333333333"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {9007199254740991.0, "9007199254740991"},
      {1e16, "1.0E+16"},
      {1e23, "1.0E+23"},
      {1e-5, "0.00001"},
      {5e-324, "4.940656458412465E-324"},
      {0.0, "0"},
  };
  const std::vector<Col> cols = {{u"n", 0, OS_SAVE_NUMBER}};
  Rows rows;
  std::string bits;
  for (const auto& c : cases) {
    rows.push_back({num(c.value)});
    unsigned char b[8];
    std::memcpy(b, &c.value, 8);
    char hex[17];
    for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", b[i]);
    bits += std::string(hex, 16) + "\n";
  }
  ASSERT_TRUE(save(3, u"C:\\n.csv", cols, rows, 0, OS_TEXT_UTF8).all_ok());
  ASSERT_TRUE(save(10, u"C:\\n.sql", cols, rows, 0, OS_TEXT_UTF8).all_ok());
  ASSERT_TRUE(save(4, u"C:\\n.slk", cols, rows).all_ok());
  ASSERT_TRUE(save(7, u"C:\\n.dif", cols, rows, 0, OS_TEXT_UTF8).all_ok());
  const std::string csv = drive.read("n.csv");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    const std::string line = std::string("\n") + c.written + "\r\n";
    EXPECT_NE(("\n" + csv.substr(3)).find(line), std::string::npos);
    EXPECT_NE(drive.read("n.sql").find(std::string("\t") + c.written + ");"), std::string::npos);
    EXPECT_NE(drive.read("n.slk").find(std::string(";K") + c.written + "\r\n"), std::string::npos);
    EXPECT_NE(drive.read("n.dif").find(std::string("0,") + c.written + "\r\n"), std::string::npos);
  }
  EXPECT_EQ(run_python(drive,
                       "import struct, sys\n"
                       "for line in open(sys.argv[1], encoding='utf-8-sig'):\n"
                       "  print(struct.pack('<d', float(line)).hex())\n",
                       drive.host() + "/n.csv"),
            bits);
  // The text writer takes the locale's separator for the digits that read back, too.
  DecimalComma comma;
  ASSERT_TRUE(save(2, u"C:\\n.txt", cols, {{num(0.1 + 0.2)}, {num(DBL_MAX)}, {num(2.5)}}).all_ok());
  EXPECT_EQ(saved_text(drive, "n.txt"), u"0,30000000000000004\r\n1,7976931348623157E+308\r\n2,5\r\n");
}

// Rows whose cells, and a column name, hold every character that the formats
// treat specially.
const std::vector<Col> kMixed = {
    {u"full\tname \"as\ngiven\"", 20, OS_SAVE_TEXT},    {u"amount", 0, OS_SAVE_NUMBER}, {u"price", 2, OS_SAVE_DECIMAL},
    {u"when", 0, OS_SAVE_DATETIME}, {u"day", 0, OS_SAVE_DATE},      {u"at", 0, OS_SAVE_TIME},
};
const Rows kMixedRows = {
    {text(u"Smith, John"), num(1234.5), dec(u"19.99"), when(date_time(2024, 3, 5, 10, 20, 30, 500000)),
     when(date_only(2024, 3, 5)), when(time_only(8, 0, 1))},
    {text(u"say \"hi\"\ttab"), num(-0.25), dec(u"-3"), when(date_time(1999, 12, 31, 23, 59, 59)),
     when(date_only(2000, 1, 1)), when(time_only(23, 59, 59, 120))},
    {text(u"\"lead\"\r\nCR LF\rCR\nLF"), num(1e20), null_cell(), null_cell(), null_cell(), null_cell()},
    {text(u"Gr\u00fc\u00dfe \u20ac \U0001F600"), null_cell(), dec(u"0.5"), when(date_time(2024, 1, 2, 3, 4, 5)),
     when(date_only(1970, 1, 1)), when(time_only(0, 0, 0))},
};

// The cells as they read back: missing cells are empty fields.
std::vector<std::vector<std::u16string>> expected_fields(bool comma) {
  auto d = [comma](const char16_t* point, const char16_t* withComma) { return comma ? withComma : point; };
  return {
      {u"full\tname \"as\ngiven\"", u"amount", u"price", u"when", u"day", u"at"},
      {u"Smith, John", d(u"1234.5", u"1234,5"), d(u"19.99", u"19,99"), d(u"3/5/24 10:20:30.5", u"3/5/24 10:20:30,5"),
       u"3/5/24", u"08:00:01"},
      {u"say \"hi\"\ttab", d(u"-0.25", u"-0,25"), u"-3", u"12/31/99 23:59:59", u"1/1/00",
       d(u"23:59:59.00012", u"23:59:59,00012")},
      {u"\"lead\"\r\nCR LF\rCR\nLF", d(u"1.0E+20", u"1,0E+20"), u"", u"", u"", u""},
      {u"Gr\u00fc\u00dfe \u20ac \U0001F600", u"", d(u"0.5", u"0,5"), u"1/2/24 03:04:05", u"1/1/70", u"00:00:00"},
  };
}

constexpr const char* kCsvReader = R"(
import csv, sys
path, dialect, encoding = sys.argv[1], sys.argv[2], sys.argv[3]
with open(path, newline='', encoding=encoding) as f:
    for row in csv.reader(f, dialect=dialect):
        print('|'.join(field.encode('utf-8').hex() for field in row))
)";

TEST(TextWriters, PythonCsvReadsEveryCellBack) {
  ScratchDrive drive;
  for (bool comma : {false, true}) {
    std::unique_ptr<DecimalComma> locale;
    if (comma) locale = std::make_unique<DecimalComma>();
    const std::string expected = hex_rows(expected_fields(comma));
    const struct {
      std::uint32_t type;
      std::uint32_t encoding;
      const char* dialect;
      const char* python_encoding;
    } runs[] = {
        {3, 0, "excel", "utf-16"},
        {3, OS_TEXT_UTF8, "excel", "utf-8-sig"},
        {2, 0, "excel-tab", "utf-16"},
        {2, OS_TEXT_UTF8, "excel-tab", "utf-8-sig"},
    };
    for (const auto& r : runs) {
      SCOPED_TRACE(std::string(r.dialect) + " " + r.python_encoding + (comma ? " comma" : " point"));
      ASSERT_TRUE(save(r.type, u"C:\\rows.txt", kMixed, kMixedRows, OS_SAVE_HEADER, r.encoding).all_ok());
      EXPECT_EQ(run_python(drive, kCsvReader,
                           drive.host() + "/rows.txt " + r.dialect + " " + r.python_encoding),
                expected);
    }
  }
}

std::u16string clipboard_text() {
  std::u16string out;
  if (!kvp::clip::open_clipboard(nullptr)) return u"<cannot open>";
  kvp::HGLOBAL h = kvp::clip::get_clipboard_data(kvp::CF_UNICODETEXT);
  if (h) {
    const auto* p = static_cast<const char16_t*>(kvp::gmem::global_lock(h));
    out = p;
    EXPECT_EQ(kvp::gmem::global_size(h), (out.size() + 1) * 2);
    kvp::gmem::global_unlock(h);
  } else {
    out = u"<nothing>";
  }
  kvp::clip::close_clipboard();
  return out;
}

void put_on_clipboard(const char16_t* text) {
  ASSERT_TRUE(kvp::clip::open_clipboard(nullptr));
  kvp::clip::empty_clipboard();
  const std::size_t bytes = (std::char_traits<char16_t>::length(text) + 1) * 2;
  kvp::HGLOBAL h = kvp::gmem::global_alloc(kvp::GMEM_MOVEABLE, bytes);
  std::memcpy(kvp::gmem::global_lock(h), text, bytes);
  kvp::gmem::global_unlock(h);
  kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, h);
  kvp::clip::close_clipboard();
}

TEST(ClipboardWriter, TheSavedRowsAreTheClipboardText) {
  ScratchDrive drive;
  // The same text as the text writer writes, however many times the buffer grows.
  Rows rows = kMixedRows;
  for (int i = 0; i < 200; ++i) rows.push_back({text(std::u16string(i, u'x')), num(i), dec(u"1.25"), null_cell(),
                                                when(date_only(2024, 3, 5)), null_cell()});
  ASSERT_TRUE(save(15, u"C:\\ignored.txt", kMixed, rows, OS_SAVE_HEADER).all_ok());
  EXPECT_FALSE(drive.exists("ignored.txt"));
  ASSERT_TRUE(save(2, u"C:\\same.txt", kMixed, rows, OS_SAVE_HEADER).all_ok());
  EXPECT_EQ(clipboard_text(), saved_text(drive, "same.txt"));

  // Zero rows without a header row leave an empty clipboard.
  put_on_clipboard(u"before");
  ASSERT_TRUE(save(15, nullptr, kABC, {}).all_ok());
  EXPECT_EQ(kvp::clip::count_clipboard_formats(), 0);
  EXPECT_EQ(clipboard_text(), u"<nothing>");
}

TEST(ClipboardWriter, EndFailsWhenTheClipboardCannotBeOpened) {
  put_on_clipboard(u"kept");
  ASSERT_TRUE(kvp::clip::open_clipboard(reinterpret_cast<kvp::HWND>(0x51)));  // held by another window
  const SaveRun run = save(15, nullptr, kABC, {{text(u"a"), num(1), null_cell()}});
  EXPECT_TRUE(run.begun);
  EXPECT_EQ(run.end, 0);
  ASSERT_TRUE(kvp::clip::close_clipboard());
  EXPECT_EQ(clipboard_text(), u"kept");
}

}  // namespace
