// Excel 2007 workbooks through the export library (its stand-in over
// libxlsxwriter, and a double whose environment cannot make workbooks).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/saveas/excel_testing.h"
#include "platform/file/file.h"

namespace {

using namespace kvshared::saveas;
using namespace kvshared::saveas::testing;
using kvp::testing::ScratchDrive;

// Every cell as openpyxl reads it, one row a line: texts as hex of their
// UTF-8 bytes, numbers by repr, dates and times in ISO form.
std::string openpyxl_cells(const ScratchDrive& drive, const std::string& file) {
  return run_python(drive,
                    "import sys, datetime, openpyxl\n"
                    "s = openpyxl.load_workbook(sys.argv[1]).active\n"
                    "for row in s.iter_rows(values_only=True):\n"
                    "  out = []\n"
                    "  for v in row:\n"
                    "    if v is None: out.append('-')\n"
                    "    elif isinstance(v, str): out.append(v.encode('utf-8').hex())\n"
                    "    elif isinstance(v, (datetime.datetime, datetime.date, datetime.time)):\n"
                    "      out.append(v.isoformat())\n"
                    "    else: out.append(repr(v))\n"
                    "  print('|'.join(out))\n",
                    file);
}

const std::vector<Col> kCols = {{u"Name", 10, OS_SAVE_TEXT}, {u"Qty", 0, OS_SAVE_NUMBER},
                                {u"Price", 2, OS_SAVE_DECIMAL}, {u"Day", 0, OS_SAVE_DATE},
                                {u"At", 0, OS_SAVE_DATETIME},  {u"Time", 0, OS_SAVE_TIME}};

const Rows& rows() {
  static const Rows r = {
      {text(u"Grüße, 世界"), num(2.5), dec(u"12.50"), when(date_only(2004, 7, 15)),
       when(date_time(2004, 7, 15, 13, 45, 30, 987654)), when(time_only(6, 30, 15, 500000))},
      {null_cell(), num(-1), null_cell(), null_cell(), null_cell(), null_cell()},
  };
  return r;
}

const std::string kDataRows = hex(u"Grüße, 世界") +
                              "|2.5|12.5|2004-07-15T00:00:00|2004-07-15T13:45:30|06:30:15\n"
                              "-|-1|-|-|-|-\n";

// With a header the names fill row 1 and the data starts in row 2; without
// one the data starts in row 1. Both modes write alike; microseconds do not
// reach the workbook.
TEST(Excel2007, RowsAndValuesReadBack) {
  ScratchDrive drive;
  const std::string header =
      hex(u"Name") + "|" + hex(u"Qty") + "|" + hex(u"Price") + "|" + hex(u"Day") + "|" + hex(u"At") + "|" +
      hex(u"Time") + "\n";
  for (std::uint32_t type : {16u, 17u}) {
    SCOPED_TRACE(type);
    ASSERT_TRUE(save(type, u"C:\\with.xlsx", kCols, rows(), OS_SAVE_HEADER).all_ok());
    EXPECT_EQ(openpyxl_cells(drive, drive.host() + "/with.xlsx"), header + kDataRows);
    ASSERT_TRUE(save(type, u"C:\\without.xlsx", kCols, rows()).all_ok());
    EXPECT_EQ(openpyxl_cells(drive, drive.host() + "/without.xlsx"), kDataRows);
  }
}

// The cells as the format's own reader would take them (Python's zip and
// XML modules): a shared text with its "_xHHHH_" runs read as the
// characters they stand for, as hex of its UTF-8 bytes; any other cell by
// its stored value.
std::string stored_cells(const ScratchDrive& drive, const std::string& file) {
  return run_python(drive,
                    "import re, sys, zipfile, xml.etree.ElementTree as ET\n"
                    "m = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "texts = [''.join(t.text or '' for t in si.iter(m + 't'))\n"
                    "         for si in ET.fromstring(z.read('xl/sharedStrings.xml'))]\n"
                    "run = lambda s: re.sub('_x([0-9A-Fa-f]{4})_', lambda h: chr(int(h.group(1), 16)), s)\n"
                    "for row in ET.fromstring(z.read('xl/worksheets/sheet1.xml')).iter(m + 'row'):\n"
                    "  out = []\n"
                    "  for c in row.iter(m + 'c'):\n"
                    "    v = c.find(m + 'v').text\n"
                    "    out.append(run(texts[int(v)]).encode('utf-8').hex() if c.get('t') == 's' else v)\n"
                    "  print('|'.join(out))\n",
                    file);
}

// A text that holds what the format reads as an escaped character ("_x",
// four hexadecimal digits, "_") is read back as it stands.
TEST(Excel2007, TextsLikeTheFormatsEscapesReadBackAsTheyStand) {
  ScratchDrive drive;
  const std::u16string cells[] = {u"_x0041_", u"a_x005F_b _x263a_", u"_x00_ _X0041_ _x0041", u"__x0041__"};
  Rows rows;
  for (const std::u16string& c : cells) rows.push_back({text(c)});
  ASSERT_TRUE(save(16, u"C:\\runs.xlsx", {{u"_x0042_", 20, OS_SAVE_TEXT}}, rows, OS_SAVE_HEADER).all_ok());
  std::string expected = hex(u"_x0042_") + "\n";
  for (const std::u16string& c : cells) expected += hex(c) + "\n";
  EXPECT_EQ(stored_cells(drive, drive.host() + "/runs.xlsx"), expected);
}

// A date before the first serial day is a text, as the other workbooks
// write it (a serial below 1 reads as another day, or as a time of day); the
// first day is serial 1.
TEST(Excel2007, DatesBeforeTheFirstSerialDayAreTexts) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"D", 0, OS_SAVE_DATE}, {u"W", 0, OS_SAVE_DATETIME}};
  const Rows rows = {
      {when(date_only(1850, 3, 4)), when(date_time(1899, 12, 31, 12, 0, 0))},
      {when(date_only(1900, 1, 1)), when(date_time(1900, 1, 1, 12, 0, 0))},
      {when(date_only(1, 1, 1)), when(date_time(1753, 1, 1, 0, 0, 1))},
  };
  ASSERT_TRUE(save(16, u"C:\\dates.xlsx", cols, rows).all_ok());
  EXPECT_EQ(stored_cells(drive, drive.host() + "/dates.xlsx"),
            hex(u"3/4/1850") + "|" + hex(u"12/31/1899 12:00:00") + "\n1|1.5\n" + hex(u"1/1/0001") + "|" +
                hex(u"1/1/1753 00:00:01") + "\n");
}

TEST(Excel2007, SaveRecordKindAndRowLimit) {
  ScratchDrive drive;
  kvstg_context* context = kvstg_begin(4096);
  for (std::uint32_t type : {16u, 17u}) {
    OS_FILETYPE* w = CreateFileType(type);
    ASSERT_NE(w, nullptr);
    OS_SAVE* s = w->ops->Begin(w, context, nullptr, u"C:\\big.xlsx", 999999, 1, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->fileKind, type);
    EXPECT_EQ(w->ops->End(w, s), 1);
    EXPECT_EQ(w->ops->Begin(w, context, nullptr, u"C:\\toobig.xlsx", 1000000, 1, 0, 0), nullptr);
    KvHeap_free(w);
  }
  kvstg_end(context);
  EXPECT_TRUE(drive.exists("big.xlsx"));
  EXPECT_FALSE(drive.exists("toobig.xlsx"));
}

// No library, a library that cannot make workbooks here, or one that lacks
// an export: no writer, and nothing else of the library is called.
TEST(Excel2007, MissingLibraryEnvironmentOrExport) {
  ScratchDrive drive;
  kvstg_context* context = kvstg_begin(4096);
  for (const std::string& library :
       {std::string("/nonexistent/libKVRPExcel12Interop120.so"), std::string(KV_EXPORT_DOUBLE),
        std::string(KV_EXPORT_PARTIAL)}) {
    kvp::dl::set_library_double(u"KVRPExcel12Interop120.dll", library);
    OS_FILETYPE* w = CreateFileType(16);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->ops->Begin(w, context, nullptr, u"C:\\none.xlsx", 1, 1, 0, 0), nullptr) << library;
    KvHeap_free(w);
    if (library[0] == '/' && library.find("nonexistent") != std::string::npos) continue;
    kvp::HMODULE double_lib = kvp::dl::load_library(u"KVRPExcel12Interop120.dll");
    ASSERT_NE(double_lib, nullptr);
    auto calls = reinterpret_cast<std::int32_t (*)()>(kvp::dl::get_proc_address(double_lib, "export_double_calls"));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls(), 0) << library;
    kvp::dl::free_library(double_lib);
  }
  kvp::dl::set_library_double(u"KVRPExcel12Interop120.dll", std::nullopt);
  kvstg_end(context);
  EXPECT_FALSE(drive.exists("none.xlsx"));
}

// What the library throws makes the call fail and goes no further: a cell
// beyond the sheet's last column, and a workbook that cannot be saved.
TEST(Excel2007, LibraryExceptionsFailTheCall) {
  ScratchDrive drive;
  std::vector<Col> wide(16385, Col{u"c", 1, OS_SAVE_TEXT});
  std::vector<Cell> row(16385, text(u"v"));
  const SaveRun run = save(16, u"C:\\wide.xlsx", wide, {row}, OS_SAVE_HEADER);
  ASSERT_TRUE(run.begun);
  EXPECT_EQ(run.columns.back(), 0);
  EXPECT_EQ(run.columns[16383], 1);
  EXPECT_EQ(run.values.back(), 0);
  EXPECT_EQ(run.values[16383], 1);
  EXPECT_EQ(run.end, 1);

  const SaveRun unsaved = save(16, u"C:\\missing\\folder\\x.xlsx", kCols, rows(), OS_SAVE_HEADER);
  ASSERT_TRUE(unsaved.begun);
  EXPECT_EQ(unsaved.end, 0);
}

// An infinity or not a number fails its cell: the library wrote it as the
// word INF, for which readers refuse the whole workbook. The cells beside
// it are written and read back.
TEST(Excel2007, AnInfiniteNumberFailsItsCell) {
  ScratchDrive drive;
  const std::vector<Col> cols = {{u"n", 0, OS_SAVE_NUMBER}};
  const double inf = std::numeric_limits<double>::infinity();
  for (const double bad : {inf, -inf, std::nan("")}) {
    SCOPED_TRACE(bad);
    const SaveRun run = save(16, u"C:\\inf.xlsx", cols, {{num(1.5)}, {num(bad)}, {num(2)}});
    EXPECT_EQ(run.values, (std::vector<std::int32_t>{1, 0, 1}));
    EXPECT_EQ(run.end, 1);
    EXPECT_EQ(run_python(drive,
                         "import sys, openpyxl\n"
                         "for r in openpyxl.load_workbook(sys.argv[1]).active.iter_rows(values_only=True): "
                         "print(r[0])\n",
                         drive.host() + "/inf.xlsx"),
              "1.5\nNone\n2\n");
  }
}

}  // namespace
