// Excel 2.1 worksheets and Excel 5 workbooks, and what the workbook writers share.
#include <gtest/gtest.h>

#include <optional>

#include "base/files/osfile.h"
#include "base/saveas/excel_testing.h"
#include "base/strings/kvtext.h"
#include "platform/file/file.h"

namespace {

using namespace kvshared::saveas;
using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

TEST(ExcelSerial, DaysAndFractionsAsTheSpreadsheetCountsThem) {
  const struct {
    std::uint8_t kind;
    SHTime value;
    double serial;
  } cases[] = {
      {OS_SAVE_DATE, date_only(1900, 1, 1), 1.0},
      {OS_SAVE_DATE, date_only(1900, 2, 28), 59.0},
      {OS_SAVE_DATE, date_only(1900, 3, 1), 61.0},  // the spreadsheet's 29 February 1900 is 60
      {OS_SAVE_DATE, date_only(2004, 7, 15), 38183.0},
      {OS_SAVE_TIME, time_only(12, 0, 0), 0.5},
      {OS_SAVE_TIME, time_only(6, 0, 0, 500000), (6 * 3600 + 0.5) / 86400},
      {OS_SAVE_DATETIME, date_time(1900, 1, 2, 6, 0, 0), 2.25},
  };
  for (const auto& c : cases) {
    const std::optional<double> s = excel_serial(c.kind, c.value);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(*s, c.serial, 1e-9) << c.serial;
  }
  // Before the first serial day there is no serial (not 1.0, nor a day of 1900).
  EXPECT_FALSE(excel_serial(OS_SAVE_DATE, date_only(1899, 12, 31)));
  EXPECT_FALSE(excel_serial(OS_SAVE_DATETIME, date_time(1850, 6, 1, 12, 0, 0)));
}

// ---- Excel 2.1 ---------------------------------------------------------------

TEST(Excel2, RecordsOfAWorksheet) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"Name", 300, OS_SAVE_TEXT}, {u"Qty", 0, OS_SAVE_NUMBER},
                                 {u"Price", 2, OS_SAVE_DECIMAL}, {u"Day", 0, OS_SAVE_DATE}};
  const Rows rows = {{text(u"apple"), num(1.5), dec(u"2.25"), when(date_only(2004, 7, 15))},
                     {null_cell(), null_cell(), null_cell(), null_cell()}};
  ASSERT_TRUE(save(1, u"C:\\sheet.xls", cols, rows, OS_SAVE_HEADER).all_ok());
  const std::string file = drive.read("sheet.xls");
  const std::vector<Record> recs = records_of(file);
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(file.substr(0, 8), hex_bytes("09 00 04 00 02 00 10 00"));
  EXPECT_EQ(file.substr(8, 6), hex_bytes("42 00 02 00 01 80"));  // CODEPAGE: Windows Latin 1
  // DIMENSIONS counts the header row: rows 0 to 3 for two rows.
  EXPECT_EQ(file.substr(14, 12), hex_bytes("00 00 08 00 00 00 03 00 00 00 04 00"));
  EXPECT_EQ(file.substr(file.size() - 4), hex_bytes("0A 00 00 00"));

  const std::vector<Record> labels = only(recs, 0x0004);
  ASSERT_EQ(labels.size(), 6u);  // four names, a text, a date
  EXPECT_EQ(labels[0].data, hex_bytes("00 00 00 00 00 00 00 04") + "Name");
  EXPECT_EQ(labels[4].data, hex_bytes("01 00 00 00 00 00 00 05") + "apple");
  EXPECT_EQ(labels[5].data.substr(0, 4), hex_bytes("01 00 03 00"));
  const std::vector<Record> numbers = only(recs, 0x0003);
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0].data.substr(0, 7), hex_bytes("01 00 01 00 00 00 00"));
  EXPECT_EQ(f64at(numbers[0].data, 7), 1.5);
  EXPECT_EQ(f64at(numbers[1].data, 7), 2.25);

  const std::string cells = xlrd_cells(drive, drive.host() + "/sheet.xls");
  EXPECT_NE(cells.find(hex(u"Name") + "|" + hex(u"Qty") + "|" + hex(u"Price") + "|" + hex(u"Day") + "\n" +
                       hex(u"apple") + "|1.5|2.25|"),
            std::string::npos)
      << cells;
}

TEST(Excel2, TextsAreCutTo255BytesAndOtherKindsFail) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"T", 0, OS_SAVE_TEXT}, {u"X", 0, 9}};
  const SaveRun run = save(1, u"C:\\cut.xls", cols, {{text(std::u16string(300, u'x')), num(1)}});
  EXPECT_EQ(run.values, (std::vector<std::int32_t>{1, 0}));
  const std::vector<Record> labels = only(records_of(drive.read("cut.xls")), 0x0004);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].data.size(), 8u + 255u);
}

// ---- Row limits and the start of the OLE layer (all three binary writers) ----

TEST(BinaryWorkbooks, RowLimits) {
  ScratchDrive drive;
  for (std::uint32_t type : {1u, 11u, 13u}) {
    SCOPED_TRACE(type);
    kvstg_context* context = kvstg_begin(4096);
    OS_FILETYPE* w = CreateFileType(type);
    ASSERT_NE(w, nullptr);
    OS_SAVE* s = w->ops->Begin(w, context, nullptr, u"C:\\many.xls", 65535, 1, OS_SAVE_HEADER, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(w->ops->End(w, s), 1);
    EXPECT_EQ(w->ops->Begin(w, context, nullptr, u"C:\\toomany.xls", 65536, 1, 0, 0), nullptr);
    EXPECT_FALSE(drive.exists("toomany.xls"));
    KvHeap_free(w);
    kvstg_end(context);
  }
}

// KVROI_Init runs once per Begin of the workbook writers while the virtual
// machine's library is loaded, and is not even looked for (nor the library
// loaded) while it is not.
TEST(BinaryWorkbooks, OleLayerStartsOnlyWhenTheVirtualMachineIsLoaded) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"A", 0, OS_SAVE_NUMBER}};
  kvp::dl::set_library_double(u"kvvm.dll", std::string(KV_KVVM_DOUBLE));
  ASSERT_TRUE(save(11, u"C:\\a.xls", cols, {{num(1)}}).all_ok());
  ASSERT_TRUE(save(13, u"C:\\b.xls", cols, {{num(1)}}).all_ok());
  EXPECT_FALSE(kvp::dl::is_loaded(u"kvvm.dll"));
  kvp::dl::set_library_double(u"kvvm.dll", std::nullopt);
  {
    KvvmDouble vm;
    EXPECT_EQ(vm.calls(), 0);
    ASSERT_TRUE(save(11, u"C:\\a.xls", cols, {{num(1)}}).all_ok());
    EXPECT_EQ(vm.calls(), 1);
    ASSERT_TRUE(save(13, u"C:\\b.xls", cols, {{num(1)}}).all_ok());
    EXPECT_EQ(vm.calls(), 2);
    ASSERT_TRUE(save(1, u"C:\\c.xls", cols, {{num(1)}}).all_ok());  // a plain file: no OLE
    EXPECT_EQ(vm.calls(), 2);
  }
}

// A workbook whose compound file cannot be written at End makes End fail;
// the file stays the whole compound file that it was before End.
TEST(BinaryWorkbooks, FailedCommitFailsEnd) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"A", 0, OS_SAVE_TEXT}};
  for (std::uint32_t type : {11u, 13u}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(save(type, u"C:\\keep.xls", cols, {{text(u"old")}}).all_ok());
    const std::string before = drive.read("keep.xls");
    kvstg_context* context = kvstg_begin(4096);
    OS_FILETYPE* w = CreateFileType(type);
    OS_SAVE* s = w->ops->Begin(w, context, nullptr, u"C:\\keep.xls", 1, 1, 0, 0);
    ASSERT_NE(s, nullptr);
    w->ops->Column(w, s, u"A", 0, OS_SAVE_TEXT);
    w->ops->Value(w, s, u"new");
    kvp::file::IoHook old = kvp::file::set_io_hook(
        [](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
          if (write) return kvp::file::IoFault{0, kvp::ERROR_DISK_FULL};
          return std::nullopt;
        });
    EXPECT_EQ(w->ops->End(w, s), 0);
    kvp::file::set_io_hook(old);
    KvHeap_free(w);
    kvstg_end(context);
    // Begin replaced it with an empty compound file; the failed End left that whole.
    EXPECT_NE(drive.read("keep.xls"), before);
    EXPECT_EQ(stream_bytes(u"C:\\keep.xls", type == 11 ? u"Book" : u"Workbook"), "<none>");
    EXPECT_EQ(kvp::stg::is_storage_file(u"C:\\keep.xls"), kvp::S_OK);
  }
}

// The file layer's buffered stream I/O works on the streams of a compound file.
TEST(BinaryWorkbooks, BufferedStreamIoOnCompoundFileStreams) {
  ScratchDrive drive;
  kvp::IStorage* root = nullptr;
  ASSERT_EQ(kvp::stg::create_docfile(u"C:\\buf.ole", 0x1012, 0, &root), kvp::S_OK);
  kvp::IStream* stream = nullptr;
  ASSERT_EQ(root->CreateStream(u"Data", 0x1012, 0, 0, &stream), kvp::S_OK);
  std::uint8_t buffer[16];
  OS_STGBUF out{buffer, stream, sizeof buffer, 0, sizeof buffer};
  std::string data;
  for (int i = 0; i < 100; ++i) data += "line " + std::to_string(i) + "\n";
  ASSERT_EQ(osStgFileWrite(&out, data.data(), static_cast<std::uint32_t>(data.size())), data.size());
  ASSERT_EQ(osStgFileWrite(&out, nullptr, 0), 1u);  // flush
  ASSERT_EQ(stream->Seek(0, kvp::STREAM_SEEK_SET, nullptr), kvp::S_OK);
  OS_STGBUF in{buffer, stream, 0, 0, sizeof buffer};
  std::string back(data.size() + 10, '\0');
  EXPECT_EQ(osStgFileRead(&in, back.data(), static_cast<std::uint32_t>(back.size())), data.size());
  back.resize(data.size());
  EXPECT_EQ(back, data);
  stream->Release();
  root->Release();
  EXPECT_EQ(stream_bytes(u"C:\\buf.ole", u"Data"), data);
}

// ---- Excel 5 -------------------------------------------------------------------

// The globals as the record table lays them out, up to BOUNDSHEET, with
// CODEPAGE (Windows Latin 1) behind the BOF.
std::string excel5_globals_fixture() {
  std::string out = hex_bytes("09 08 08 00 00 05 05 00 92 0C CA 07");
  out += hex_bytes("42 00 02 00 E4 04");
  out += hex_bytes("3D 00 12 00 00 00 69 00 9F 33 5D 1B 38 00 00 00 00 00 01 00 58 02");
  for (int i = 0; i < 5; ++i)
    out += hex_bytes("31 00 14 00 C8 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 41 72 69 61 6C");
  out += hex_bytes("E0 00 10 00 00 00 00 00 F5 FF 20 00 C0 20 00 00 00 00 00 00");
  for (int i = 1; i <= 2; ++i) out += hex_bytes("E0 00 10 00 01 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00");
  for (int i = 3; i <= 4; ++i) out += hex_bytes("E0 00 10 00 02 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00");
  for (int i = 5; i <= 14; ++i) out += hex_bytes("E0 00 10 00 00 00 00 00 F5 FF 20 F4 C0 20 00 00 00 00 00 00");
  out += hex_bytes("E0 00 10 00 00 00 00 00 01 00 20 00 C0 20 00 00 00 00 00 00");
  out += hex_bytes("E0 00 10 00 00 00 0E 00 01 00 23 00 C0 20 00 00 00 00 00 00");
  out += hex_bytes("E0 00 10 00 00 00 16 00 01 00 23 00 C0 20 00 00 00 00 00 00");
  out += hex_bytes("E0 00 10 00 00 00 15 00 01 00 23 00 C0 20 00 00 00 00 00 00");
  out += hex_bytes("93 02 04 00 00 80 00 00");
  return out;
}

TEST(Excel5, GlobalsAndSheetOffset) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"A", 0, OS_SAVE_NUMBER}};
  ASSERT_TRUE(save(11, u"C:\\abcdefghij.xls", cols, {{num(1)}}).all_ok());
  const std::string book = stream_bytes(u"C:\\abcdefghij.xls", u"Book");
  const std::string globals = excel5_globals_fixture();
  ASSERT_EQ(globals.size(), 548u);
  EXPECT_EQ(book.substr(0, 548), globals);
  // BOUNDSHEET: length 17, the sheet's BOF at 563 + 10.
  EXPECT_EQ(book.substr(548, 21), hex_bytes("85 00 11 00 3D 02 00 00 00 00 0A") + "abcdefghij");
  EXPECT_EQ(book.substr(569, 4), hex_bytes("0A 00 00 00"));
  EXPECT_EQ(book.substr(573, 12), hex_bytes("09 08 08 00 00 05 10 00 92 0C CA 07"));
  EXPECT_EQ(olefile_list(drive, drive.host() + "/abcdefghij.xls"), "Book\n");
}

// A table name longer than a sheet name may be is cut to 31 characters, and
// the sheet's offset follows the cut length.
TEST(Excel5, LongTableNamesAreCutTo31Characters) {
  ScratchDrive drive;
  const std::u16string name(100, u'n');
  ASSERT_TRUE(save(11, (u"C:\\" + name + u".xls").c_str(), {{u"A", 0, OS_SAVE_NUMBER}}, {{num(1)}}).all_ok());
  const std::string book = stream_bytes(u"C:\\" + name + u".xls", u"Book");
  const std::vector<Record> sheets = only(records_of(book), 0x0085);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].data.size(), 7u + 31u);
  EXPECT_EQ(u32at(sheets[0].data, 0), 563u + 31u);
  EXPECT_EQ(book.substr(563 + 31, 4), hex_bytes("09 08 08 00"));
  EXPECT_EQ(sheets[0].data.substr(7), std::string(31, 'n'));
}

// Header names at row 0, the row's cells at row 1, DIMENSIONS over rows 0 to
// 2 and columns 0 to 3 for one row of two columns.
TEST(Excel5, HeaderRowAndCells) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"A", 10, OS_SAVE_TEXT}, {u"B", 0, OS_SAVE_NUMBER}};
  ASSERT_TRUE(save(11, u"C:\\two.xls", cols, {{text(u"x"), num(2.5)}}, OS_SAVE_HEADER).all_ok());
  const std::vector<Record> recs = records_of(stream_bytes(u"C:\\two.xls", u"Book"));
  const std::vector<Record> dims = only(recs, 0x0200);
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(dims[0].data, hex_bytes("00 00 02 00 00 00 03 00 00 00"));
  const std::vector<Record> labels = only(recs, 0x0204);
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(labels[0].data, hex_bytes("00 00 00 00 00 00 01 00") + "A");
  EXPECT_EQ(labels[1].data, hex_bytes("00 00 01 00 00 00 01 00") + "B");
  EXPECT_EQ(labels[2].data, hex_bytes("01 00 00 00 00 00 01 00") + "x");
  const std::vector<Record> numbers = only(recs, 0x0203);
  ASSERT_EQ(numbers.size(), 1u);
  EXPECT_EQ(numbers[0].data.substr(0, 6), hex_bytes("01 00 01 00 00 00"));
  EXPECT_EQ(f64at(numbers[0].data, 6), 2.5);
  EXPECT_EQ(recs.back().number, 0x000A);
  EXPECT_EQ(recs[recs.size() - 2].data, hex_bytes("B6 06 00 00 00 00 00 00 00 00"));
}

// xlrd reads the values back, dates as dates; a date before the first serial
// day is kept as its text rather than turned into 1 January 1900.
TEST(Excel5, ReadBackWithDatesAndEarlyDatesAsText) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"Name", 10, OS_SAVE_TEXT},   {u"Amount", 2, OS_SAVE_DECIMAL},
                                 {u"Day", 0, OS_SAVE_DATE},     {u"At", 0, OS_SAVE_DATETIME},
                                 {u"Time", 0, OS_SAVE_TIME},    {u"N", 0, OS_SAVE_NUMBER}};
  const Rows rows = {
      {text(u"first"), dec(u"12.50"), when(date_only(1900, 3, 1)), when(date_time(2004, 7, 15, 13, 45, 30)),
       when(time_only(12, 0, 0)), num(-3)},
      {null_cell(), null_cell(), when(date_only(1899, 12, 31)), when(date_time(1900, 1, 2, 6, 0, 0)), null_cell(),
       num(1e100)},
  };
  ASSERT_TRUE(save(11, u"C:\\dates.xls", cols, rows, OS_SAVE_HEADER).all_ok());
  const std::vector<Record> numbers = only(records_of(stream_bytes(u"C:\\dates.xls", u"Book")), 0x0203);
  ASSERT_EQ(numbers.size(), 7u);
  EXPECT_EQ(u16at(numbers[1].data, 4), 16u);  // date
  EXPECT_EQ(f64at(numbers[1].data, 6), 61.0);
  EXPECT_EQ(u16at(numbers[2].data, 4), 17u);  // date and time
  EXPECT_EQ(u16at(numbers[3].data, 4), 18u);  // time
  EXPECT_EQ(f64at(numbers[3].data, 6), 0.5);
  EXPECT_EQ(f64at(numbers[5].data, 6), 2.25);

  const std::string early = hex(format_date_text(OS_SAVE_DATE, date_only(1899, 12, 31)));
  const std::string want = "dates\n" + hex(u"Name") + "|" + hex(u"Amount") + "|" + hex(u"Day") + "|" + hex(u"At") +
                           "|" + hex(u"Time") + "|" + hex(u"N") + "\n" + hex(u"first") +
                           "|12.5|d:1900,3,1,0,0,0|d:2004,7,15,13,45,30|d:0,0,0,12,0,0|-3.0\n" + "-|-|" + early +
                           "|d=2.25|-|1e+100\n";
  EXPECT_EQ(xlrd_cells(drive, drive.host() + "/dates.xls"), want);
}

// Both files name the code page their texts are in, so that a reader takes
// texts beyond ASCII as they were written: Windows Latin 1 as such (before
// Excel 4 under its own number), another code page by its number.
TEST(BinaryWorkbooks, TheCodePageOfTheTextsIsNamed) {
  ScratchDrive drive;
  const struct {
    const char* page;
    std::u16string text;
    std::uint16_t excel2, excel5;
  } cases[] = {
      {"1252", u"Gr\u00fc\u00dfe \u20ac \u0153", 0x8001, 1252},
      {"1250", u"Za\u017c\u00f3\u0142\u0107 \u0160", 1250, 1250},
      {"1251", u"\u041f\u0440\u0438\u0432\u0435\u0442", 1251, 1251},
  };
  const std::string before = kvshared::text::ansi_codepage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    ASSERT_TRUE(kvshared::text::set_ansi_codepage(c.page));
    const std::vector<Col> cols = {{c.text, 20, OS_SAVE_TEXT}};
    ASSERT_TRUE(save(1, u"C:\\page2.xls", cols, {{text(c.text)}}, OS_SAVE_HEADER).all_ok());
    ASSERT_TRUE(save(11, u"C:\\page5.xls", cols, {{text(c.text)}}, OS_SAVE_HEADER).all_ok());
    const std::vector<Record> pages2 = only(records_of(drive.read("page2.xls")), 0x0042);
    const std::vector<Record> pages5 = only(records_of(stream_bytes(u"C:\\page5.xls", u"Book")), 0x0042);
    ASSERT_EQ(pages2.size(), 1u);
    ASSERT_EQ(pages5.size(), 1u);
    EXPECT_EQ(pages2[0].data.size(), 2u);
    EXPECT_EQ(u16at(pages2[0].data, 0), c.excel2);
    EXPECT_EQ(u16at(pages5[0].data, 0), c.excel5);
    const std::string want = hex(c.text) + "\n" + hex(c.text) + "\n";
    for (const char* file : {"/page2.xls", "/page5.xls"}) {
      const std::string cells = xlrd_cells(drive, drive.host() + file);
      EXPECT_EQ(cells.substr(cells.find('\n') + 1), want) << file;
    }
  }
  ASSERT_TRUE(kvshared::text::set_ansi_codepage(before));
}

// A text cut to the bytes a record or field holds is cut between characters
// of a double-byte code page, never inside one: a lone lead byte at the end
// made the readers refuse the whole file. Excel 2.1 and Excel 5 labels (255
// bytes), Lotus labels (239) and dBase fields (their width) each keep the
// longest start of whole characters.
TEST(BinaryWorkbooks, TextsAreCutBetweenTheCharactersOfADoubleByteCodePage) {
  ScratchDrive drive;
  const std::string before = kvshared::text::ansi_codepage();
  const std::u16string wide(200, u'\u65e5');
  const std::u16string field = u"a" + std::u16string(15, u'\u65e5');
  for (const char* page : {"932", "936", "949", "950"}) {
    SCOPED_TRACE(page);
    ASSERT_TRUE(kvshared::text::set_ansi_codepage(page));
    const std::vector<Col> cols = {{u"t", 20, OS_SAVE_TEXT}};
    ASSERT_TRUE(save(1, u"C:\\cut2.xls", cols, {{text(wide)}}).all_ok());
    ASSERT_TRUE(save(11, u"C:\\cut5.xls", cols, {{text(wide)}}).all_ok());
    ASSERT_TRUE(save(6, u"C:\\cut.wk1", cols, {{text(wide)}}).all_ok());
    ASSERT_TRUE(save(9, u"C:\\cut.dbf", cols, {{text(field)}}).all_ok());
    for (const char* file : {"/cut2.xls", "/cut5.xls"}) {
      const std::string cells = xlrd_cells(drive, drive.host() + file);
      EXPECT_EQ(cells.substr(cells.find('\n') + 1), hex(std::u16string(127, u'\u65e5')) + "\n") << file;
    }
    const std::vector<Record> labels = only(records_of(drive.read("cut.wk1")), 0x000F);
    ASSERT_EQ(labels.size(), 1u);
    const std::string bytes = labels[0].data.substr(6, labels[0].data.size() - 7);
    EXPECT_EQ(kvshared::text::from_ansi(bytes), std::optional<std::u16string>(std::u16string(119, u'\u65e5')));
    EXPECT_EQ(run_python(drive,
                         "import sys, dbfread\n"
                         "for r in dbfread.DBF(sys.argv[1], encoding='cp" + std::string(page) + "'): "
                         "print(r['T'].rstrip().encode('utf-8').hex())\n",
                         drive.host() + "/cut.dbf"),
              hex(u"a" + std::u16string(9, u'\u65e5')) + "\n");
  }
  ASSERT_TRUE(kvshared::text::set_ansi_codepage(before));
}

}  // namespace
