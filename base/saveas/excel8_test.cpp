// Excel 97 workbooks.
#include <gtest/gtest.h>

#include <clocale>

#include "base/saveas/excel_testing.h"

namespace {

using namespace kvshared::saveas;
using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

constexpr std::uint16_t kSst = 0x00FC, kContinue = 0x003C, kLabelSst = 0x00FD, kNumber = 0x0203;

std::vector<Record> workbook(const std::u16string& file) { return records_of(stream_bytes(file, u"Workbook")); }

// The texts of the string table, read across its CONTINUE records; each
// piece must start with the option byte 0x01 and hold whole characters.
std::vector<std::u16string> sst_texts(const std::vector<Record>& recs, std::uint32_t* total, std::uint32_t* distinct) {
  std::vector<std::string> parts;
  bool in = false;
  for (const Record& r : recs) {
    if (r.number == kSst) {
      in = true;
      parts.push_back(r.data);
    } else if (in && r.number == kContinue) {
      parts.push_back(r.data);
    } else {
      in = false;
    }
  }
  std::vector<std::u16string> texts;
  if (parts.empty()) return texts;
  *total = u32at(parts[0], 0);
  *distinct = u32at(parts[0], 4);
  std::size_t part = 0, at = 8;
  for (std::uint32_t i = 0; i < *distinct; ++i) {
    if (at >= parts[part].size()) {
      ++part;
      at = 0;
    }
    EXPECT_LE(at + 2, parts[part].size());
    std::size_t left = u16at(parts[part], at);
    at += 2;
    std::u16string text;
    for (bool first = true; first || left > 0; first = false) {
      if (at >= parts[part].size()) {
        ++part;
        at = 0;
        EXPECT_LT(part, parts.size());
        if (part >= parts.size()) return texts;
      }
      EXPECT_EQ(parts[part][at], '\x01') << "piece of text " << i;
      ++at;
      const std::size_t room = (parts[part].size() - at) / 2;
      if (room < left) {
        EXPECT_EQ((parts[part].size() - at) % 2, 0u) << "a character split, text " << i;
      }
      const std::size_t take = std::min(room, left);
      for (std::size_t k = 0; k < take; ++k) text.push_back(static_cast<char16_t>(u16at(parts[part], at + 2 * k)));
      at += 2 * take;
      left -= take;
    }
    texts.push_back(std::move(text));
  }
  return texts;
}

// One text in a thousand cells is one entry, referenced a thousand times.
TEST(Excel8, EqualTextsShareOneEntry) {
  ScratchDrive drive;
  Rows rows(1000, std::vector<Cell>{text(u"same")});
  ASSERT_TRUE(save(13, u"C:\\same.xls", {{u"A", 0, OS_SAVE_TEXT}}, rows).all_ok());
  const std::vector<Record> recs = workbook(u"C:\\same.xls");
  std::uint32_t total = 0, distinct = 0;
  EXPECT_EQ(sst_texts(recs, &total, &distinct), std::vector<std::u16string>{u"same"});
  EXPECT_EQ(total, 1u);
  EXPECT_EQ(distinct, 1u);
  const std::vector<Record> cells = only(recs, kLabelSst);
  ASSERT_EQ(cells.size(), 1000u);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(u16at(cells[i].data, 0), i);
    EXPECT_EQ(u16at(cells[i].data, 4), 15u);
    EXPECT_EQ(u32at(cells[i].data, 6), 0u);
  }
}

// Texts that cross the 8224-byte limit of a record go on in CONTINUE records
// that begin with the option byte; no character is split. The texts are long
// enough to fill several records, and of lengths that bring the record end to
// every position within a character.
TEST(Excel8, LongTextsContinueOnWholeCharacters) {
  ScratchDrive drive;
  Rows rows;
  std::vector<std::u16string> texts;
  for (int i = 0; i < 12; ++i) {
    std::u16string t(static_cast<std::size_t>(1000 + 777 * i), static_cast<char16_t>(u'a' + i));
    t[0] = static_cast<char16_t>(0x4E00 + i);  // not Latin-1: stays two bytes a character
    texts.push_back(t);
    rows.push_back({text(t)});
  }
  texts.push_back(std::u16string(20000, u'z'));
  rows.push_back({text(texts.back())});
  ASSERT_TRUE(save(13, u"C:\\long.xls", {{u"A", 0, OS_SAVE_TEXT}}, rows).all_ok());
  const std::vector<Record> recs = workbook(u"C:\\long.xls");
  std::uint32_t total = 0, distinct = 0;
  EXPECT_EQ(sst_texts(recs, &total, &distinct), texts);
  EXPECT_EQ(distinct, texts.size());
  const std::vector<Record> continues = only(recs, kContinue);
  EXPECT_GE(continues.size(), 10u);
  for (const Record& r : continues) {
    EXPECT_LE(r.data.size(), 8224u);
    EXPECT_EQ(r.data[0], '\x01');
  }
  for (const Record& r : only(recs, kSst)) EXPECT_LE(r.data.size(), 8224u);

  std::string want = "long\n";
  for (const auto& t : texts) want += hex(t) + "\n";
  EXPECT_EQ(xlrd_cells(drive, drive.host() + "/long.xls"), want);
}

TEST(Excel8, NoTextsNoStringTable) {
  ScratchDrive drive;
  ASSERT_TRUE(save(13, u"C:\\numbers.xls", {{u"A", 0, OS_SAVE_NUMBER}, {u"T", 0, OS_SAVE_TEXT}},
                   {{num(1), text(u"")}, {num(2), null_cell()}})
                  .all_ok());
  const std::vector<Record> recs = workbook(u"C:\\numbers.xls");
  EXPECT_TRUE(only(recs, kSst).empty());
  EXPECT_TRUE(only(recs, kLabelSst).empty());  // empty texts and missing values leave cells empty
  EXPECT_EQ(only(recs, kNumber).size(), 2u);
  EXPECT_EQ(xlrd_cells(drive, drive.host() + "/numbers.xls"), "numbers\n1.0\n2.0\n");
}

// The sheet name is the table name cut to 31 characters; with a header row
// the row limit counts it; the compound file holds only the workbook stream.
TEST(Excel8, SheetNameRowLimitAndStreams) {
  ScratchDrive drive;
  const std::u16string name = u"abcdefghijklmnopqrstuvwxyz0123456789ABCD";  // 40 characters
  const std::u16string file = u"C:\\" + name + u".xls";
  ASSERT_TRUE(save(13, file.c_str(), {{u"N", 0, OS_SAVE_NUMBER}}, Rows(10, std::vector<Cell>{num(7)}),
                   OS_SAVE_HEADER)
                  .all_ok());
  const std::vector<Record> recs = workbook(file);
  const std::vector<Record> sheets = only(recs, 0x0085);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].data.size(), 8u + 31u);
  EXPECT_EQ(sheets[0].data.substr(6, 2), hex_bytes("1F 00"));
  EXPECT_EQ(sheets[0].data.substr(8), "abcdefghijklmnopqrstuvwxyz01234");
  // The recorded offset is the sheet's BOF.
  bool found = false;
  for (const Record& r : recs) {
    if (r.offset == u32at(sheets[0].data, 0)) {
      found = true;
      EXPECT_EQ(r.number, 0x0809);
      EXPECT_EQ(u16at(r.data, 2), 0x0010);
    }
  }
  EXPECT_TRUE(found);
  const std::vector<Record> dims = only(recs, 0x0200);
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0].data, hex_bytes("00 00 00 00 0B 00 00 00 00 00 01 00 00 00"));
  const std::string host = *kvp::file::host_path(file);
  EXPECT_EQ(olefile_list(drive, host), "Workbook\n");
}

// The decimal 12.50 is the double 12.5 whatever the decimal point of the
// locale settings or of the runtime library.
TEST(Excel8, DecimalsWhateverTheDecimalPoint) {
  ScratchDrive drive;
  DecimalComma comma;
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  const std::string saved = old ? old : "C";
  for (const char* l : {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, l)) break;
  const SaveRun run = save(13, u"C:\\dec.xls", {{u"D", 2, OS_SAVE_DECIMAL}},
                           {{dec(u"12.50")}, {dec(u"-0.001")}, {dec(u"123456789012345678")}});
  std::setlocale(LC_NUMERIC, saved.c_str());
  ASSERT_TRUE(run.all_ok());
  const std::vector<Record> numbers = only(workbook(u"C:\\dec.xls"), kNumber);
  ASSERT_EQ(numbers.size(), 3u);
  EXPECT_EQ(f64at(numbers[0].data, 6), 12.5);
  EXPECT_EQ(f64at(numbers[1].data, 6), -0.001);
  EXPECT_EQ(f64at(numbers[2].data, 6), 123456789012345678.0);
}

// xlrd reads every cell: header, texts, numbers, decimals, dates, times and
// date-times; a date before the first serial day is its text.
TEST(Excel8, ReadBackEveryCell) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"Name", 10, OS_SAVE_TEXT}, {u"Qty", 0, OS_SAVE_NUMBER},
                                 {u"Price", 2, OS_SAVE_DECIMAL}, {u"Day", 0, OS_SAVE_DATE},
                                 {u"At", 0, OS_SAVE_DATETIME},  {u"Time", 0, OS_SAVE_TIME}};
  const Rows rows = {
      {text(u"Grüße, 世界"), num(3), dec(u"12.50"), when(date_only(2004, 7, 15)),
       when(date_time(1900, 1, 2, 6, 0, 0)), when(time_only(12, 0, 0))},
      {text(u"Name"), num(-1.25), null_cell(), when(date_only(1899, 12, 31)), when(date_time(1900, 3, 1, 0, 0, 0)),
       when(time_only(23, 59, 59))},
  };
  ASSERT_TRUE(save(13, u"C:\\all.xls", cols, rows, OS_SAVE_HEADER).all_ok());
  const std::vector<Record> recs = workbook(u"C:\\all.xls");
  std::uint32_t total = 0, distinct = 0;
  const std::vector<std::u16string> texts = sst_texts(recs, &total, &distinct);
  EXPECT_EQ(distinct, 8u);  // six names (one repeated as a cell), one text, one early date
  const std::u16string early = format_date_text(OS_SAVE_DATE, date_only(1899, 12, 31));
  EXPECT_EQ(texts.back(), early);
  const std::string want = "all\n" + hex(u"Name") + "|" + hex(u"Qty") + "|" + hex(u"Price") + "|" + hex(u"Day") +
                           "|" + hex(u"At") + "|" + hex(u"Time") + "\n" + hex(u"Grüße, 世界") +
                           "|3.0|12.5|d:2004,7,15,0,0,0|d=2.25|d:0,0,0,12,0,0\n" + hex(u"Name") +
                           "|-1.25|-|" + hex(early) + "|d:1900,3,1,0,0,0|d:0,0,0,23,59,59\n";
  EXPECT_EQ(xlrd_cells(drive, drive.host() + "/all.xls"), want);
}

}  // namespace
