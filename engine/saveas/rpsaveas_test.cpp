// The renderer of a compiled report: saving its rows by save-as type
// through the shared writers and the report file, and importing rows from
// tab-separated text and CSV held in a string, a file or the clipboard.
#include "engine/saveas/rprenderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/datetime/shtime.h"
#include "base/locale/intl.h"
#include "base/print/testing/pdf_testing.h"
#include "base/saveas/saveas_testing.h"
#include "engine/api/window_fixture.h"
#include "engine/binary/rpbin.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/storage/rpreportfile.h"
#include "engine/definition/storage/rpstorage.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/saveas/rpimportdata.h"
#include "engine/saveas/rpsaveasrequest.h"
#include "engine/saveas/saveas_fixture.h"
#include "engine/saveas/xml/rpxmlexport.h"
#include "engine/saveas/xml/rpxmlschema.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "platform/clipboard/clipboard.h"
#include "platform/file/file.h"
#include "platform/file/filedlg.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/errors.h"
#include "platform/kernel/kernel.h"
#include "platform/ole/ole.h"
#include "platform/ui/msgbox.h"

namespace {

// name, qty (long), hired (date), price (decimal), pic (blob), total (computed).
const std::u16string kStaff = Def(
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") "
    u"column=(type=long name=qty dbname=\"qty\" initial=\"7\") "
    u"column=(type=date name=hired dbname=\"hired\") "
    u"column=(type=decimal(2) name=price dbname=\"price\" values=\"Low\t1.5/High\t9.75/None\tnull!/\") "
    u"column=(type=blob name=pic dbname=\"emp.pic\") "
    u"retrieve=\"select name, qty, hired, price, pic from emp\")\n");

class Renderer : public SaveAsReportTest {
 protected:
  void TearDown() override {
    kvp::usr::set_message_box_responder({});
    SaveAsReportTest::TearDown();
  }

  RPInstance* Store(const std::u16string& text = kStaff) { return SaveAsReportTest::Store(text); }
  // Rows of name, qty, hired (2024-mm-dd) and price.
  static void Fill(RPInstance* r, const std::vector<std::tuple<const char16_t*, std::int32_t, int, double>>& rows) {
    for (const auto& [name, qty, month, price] : rows) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      ASSERT_GT(row, 0);
      tblSetItemString(r, row - 1, 1, name);
      const double q = qty;
      EXPECT_EQ(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &q), 0) << "qty";
      SHTime when{0, 124, static_cast<std::uint8_t>(month - 1), 5, SHTIME_NO_TIME, 0, 0};
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, row, 3, &when);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 4, &price);
    }
  }

  // A report of dept (text) and id (long) grouped on dept, with the rows
  // a/1, a/2 and b/3 and its groups built.
  RPInstance* StoreDepts() {
    RPInstance* r = Store(Def(u"table(column=(type=char(10) name=dept dbname=\"dept\") "
                              u"column=(type=long name=id dbname=\"id\"))\n"
                              u"detail(height=10) group(level=1 by=(1) header.height=3)\n"));
    if (!r) return nullptr;
    const std::pair<const char16_t*, double> rows[] = {{u"a", 1}, {u"a", 2}, {u"b", 3}};
    for (const auto& [dept, id] : rows) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      tblSetItemString(r, row - 1, 1, dept);
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &id);
    }
    tblBuildGroups(r, 0);
    return r;
  }
  // Imports through the report object; the request's fields as given.
  static std::int32_t Import(RPInstance* r, const char16_t* source, std::uint16_t flags, std::int32_t firstRow = 1,
                             std::int32_t lastRow = 0, std::int16_t firstColumn = 1, std::int16_t lastColumn = 0,
                             std::int16_t destination = 1) {
    RPImportRequest q{source, static_cast<std::int16_t>(flags), firstRow, lastRow, firstColumn, lastColumn, destination};
    return r->report->ImportData(0, &q);
  }
  // Column 1 of each primary row, "|"-separated ("~" for null).
  static std::u16string Names(RPInstance* r, std::int32_t column = 1) {
    std::u16string out;
    RPDataBuffer* b = r->dataTable->primaryBuffer;
    for (std::int32_t i = 0; i < b->rowCount; ++i) {
      if (i) out += u"|";
      const auto* v = static_cast<const char16_t*>(b->GetItem(i, column));
      out += v ? v : u"~";
    }
    return out;
  }
  static double Number(RPInstance* r, std::int32_t row, std::int32_t column) {
    double v = -1;
    tblGetItemDouble(r, RP_BUFFER_PRIMARY, row, column, &v, 0);
    return v;
  }
};

// ---------------------------------------------------------------- the request

TEST_F(Renderer, RequestTakesTheTypeHeadersAndListsAndMapsTypesToWriters) {
  struct Case {
    std::int32_t type, stored;
    std::int32_t flags;
    std::int32_t first, second;
  } cases[] = {{-1, 1, RP_SAVEAS_HEADERS, 0, 0}, {-3, 3, RP_SAVEAS_HEADERS, 0, 0}, {17, 17, 0, 0, 0},
               {999, 0, 0, 1, 0},                {888, 0, 0, 0, 1}};
  for (const Case& c : cases) {
    RPSaveAsRequest q(nullptr, u"a.txt", c.type, 9);
    EXPECT_EQ(q.type, c.stored) << c.type;
    EXPECT_EQ(q.options, c.flags) << c.type;
    EXPECT_EQ(q.listA, c.first) << c.type;
    EXPECT_EQ(q.listB, c.second) << c.type;
    EXPECT_EQ(q.encoding, 9);
    EXPECT_EQ(std::u16string(q.file), u"a.txt");
  }
  const std::pair<std::int32_t, std::uint32_t> map[] = {{1, 1},  {2, 2},   {3, 3},  {10, 10}, {11, 15}, {12, 2},
                                                        {15, 11}, {17, 12}, {20, 13}, {22, 2},  {0, 2}};
  for (const auto& [type, code] : map) EXPECT_EQ(SaveAsTypeToFileType(type), code) << type;

  // A long name is cut to the room; never written past it.
  const std::u16string longName(400, u'n');
  RPSaveAsRequest cut(nullptr, longName.c_str(), 3, 0);
  EXPECT_EQ(std::u16string(cut.file).size(), static_cast<std::size_t>(RP_SAVEAS_DIALOG_FILE_UNITS - 1));
}

TEST_F(Renderer, AnIncompleteRequestNeedsTheDialogAndFailsWithoutOne) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  struct Case {
    const char16_t* file;
    std::int32_t type;
    bool noPrompt;
    std::int32_t complete;
  } cases[] = {
      {u"x.csv", 3, true, 1},  // type and name: no dialog
      {u"", 11, true, 1},      // the clipboard needs no name
      {u"", 3, false, 0},      // a name is missing, and the store has no control object
      {u"x.csv", 0, true, 0},  // no type, no prompt allowed
      {u"x.csv", 999, false, 0},
  };
  for (const Case& c : cases) {
    if (c.noPrompt) r->optionFlags |= RP_OPTION_NOUSERPROMPT;
    else r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    RPSaveAsRequest q(r, c.file, c.type, 0);
    EXPECT_EQ(q.Complete(), c.complete) << c.type;
  }
  RPSaveAsRequest preset(r, u"", 0, 0);
  r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
  EXPECT_EQ(preset.Complete(), 0);
  EXPECT_EQ(preset.type, RP_SAVEAS_TEXT) << "the dialog would open on text with headers";
  EXPECT_EQ(preset.options, RP_SAVEAS_HEADERS);
}

// ---------------------------------------------------------------- saving

TEST_F(Renderer, CsvWithHeadersLeavesOutBlobsAndNamesColumnsWithoutTheirTable) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo, Jr", 12, 11, 20.25}});
  EXPECT_EQ(Save(r, u"C:\\staff.csv", -3), 2);
  EXPECT_EQ(Read("staff.csv"),
            "name,qty,hired,price\r\nAnn,3,2/5/24,1.5\r\n\"Bo, Jr\",12,11/5/24,20.25\r\n")
      << "the blob column is neither counted, headed nor written";
  // The same without headers, and an empty report writes the headers only.
  EXPECT_EQ(Save(r, u"C:\\bare.csv", 3), 2);
  EXPECT_EQ(Read("bare.csv").rfind("Ann,", 0), 0u);
  RPInstance* empty = Store();
  EXPECT_EQ(Save(empty, u"C:\\empty.csv", -3), 0);
  EXPECT_EQ(Read("empty.csv"), "name,qty,hired,price\r\n");
}

// A column destroyed at run time is neither saved nor imported, so the
// columns after it keep their places in a save read back into the report.
TEST_F(Renderer, AColumnDestroyedAtRunTimeIsLeftOutOfTheSavedRows) {
  auto destroyed = [&] {
    RPInstance* r = Store();
    if (r) { EXPECT_EQ(rpModifyApply(r->report, u"destroy column qty"), nullptr); }
    return r;
  };
  RPInstance* source = destroyed();
  ASSERT_NE(source, nullptr);
  const std::tuple<const char16_t*, int, double> rows[] = {{u"Ann", 2, 1.5}, {u"Bo", 3, 9.75}};
  for (const auto& [name, month, price] : rows) {
    const std::int32_t row = tblInsertRow(source, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(row, 0);
    tblSetItemString(source, row - 1, 1, name);
    SHTime when{0, 124, static_cast<std::uint8_t>(month - 1), 5, SHTIME_NO_TIME, 0, 0};
    tblSetItemValue(source, RP_BUFFER_PRIMARY, RP_TYPE_DATE, row, 3, &when);
    tblSetItemValue(source, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 4, &price);
  }
  const struct {
    std::int32_t type;
    const char16_t* file;
    std::uint16_t flags;
    std::int32_t firstRow;
    const char* head;  // of the file
  } saves[] = {{-3, u"C:\\staff.csv", 0x0808, 2, "name,hired,price\r\nAnn,2/5/24,1.5\r\n"},
               {-2, u"C:\\staff.txt", 0x0108, 2, "name\thired\tprice\r\nAnn\t2/5/24\t1.5\r\n"}};
  for (const auto& s : saves) {
    SCOPED_TRACE(Ascii(s.file));
    ASSERT_EQ(Save(source, s.file, s.type), 2);
    const std::u16string name(s.file + 3);
    EXPECT_EQ(Read(std::string(name.begin(), name.end())).rfind(s.head, 0), 0u)
        << Read(std::string(name.begin(), name.end()));
    RPInstance* back = destroyed();
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(Import(back, s.file, s.flags, s.firstRow), 2);
    EXPECT_EQ(Names(back), u"Ann|Bo");
    const auto* hired = static_cast<const SHTime*>(back->dataTable->primaryBuffer->GetItem(1, 3));
    ASSERT_NE(hired, nullptr);
    EXPECT_EQ(hired->month, 2);
    EXPECT_EQ(Number(back, 2, 4), 9.75);
  }
}

TEST_F(Renderer, AskOnlyHandsTheRequestBackAndWritesNothing) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}});
  RPSaveAsBlock block{};
  const std::u16string name = u"C:\\asked.csv";
  for (std::size_t i = 0; i < name.size(); ++i) block.file[i] = name[i];
  block.type = -3;
  block.options = RP_SAVEAS_USER_CHOICE | 8;
  EXPECT_EQ(r->report->SaveAs(&block), 1);
  EXPECT_EQ(std::u16string(block.file), name);
  EXPECT_EQ(block.type, -3);
  EXPECT_EQ(block.options, 8) << "the ask-only bit is not part of the encoding";
  EXPECT_FALSE(Exists("asked.csv"));

  // Nothing to complete the request with: -2 and no file.
  r->optionFlags |= RP_OPTION_NOUSERPROMPT;
  EXPECT_EQ(Save(r, u"", 0), -2);
  EXPECT_EQ(Save(r, u"", 3), -2);
}

TEST_F(Renderer, EachTypeReachesItsWriterAndTypesWithoutOneSaveNothing) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 2}});
  struct Case {
    std::int32_t type;
    const char* file;
    std::int32_t result;
    const char* starts;  // the file's first bytes; none: no file at all
  } cases[] = {
      {24, "unknown.txt", 2, "Ann\t3\t"},  // any other type saves tab-separated text
      {2, "plain.txt", 2, "Ann\t3\t"},
      {-2, "headed.txt", 2, "name\tqty\t"},
      {17, "rows.xml", 1, "\xFF\xFE<\0?\0x\0m\0l"},  // the XML writer's UTF-16
      {7, "rows.dif", 2, "TABLE"},
      {9, "rows.dbf", 2, "\x03"},
      {19, "rows.pdf", 1, "%PDF"},  // printed to PostScript and converted
      {14, "rows.html", 2, "<title></title>\r\n<TABLE BORDER>"},
      {18, "rows.fo", -1, nullptr},  // no named object: no XSL-FO page (the XSL-FO suite saves reports)
      {13, "rows.wmf", 2, "\xD7\xCD\xC6\x9A"},  // a placeable Windows metafile
  };
  for (const Case& c : cases) {
    const std::string file(c.file);
    EXPECT_EQ(Save(r, u"C:\\" + std::u16string(file.begin(), file.end()), c.type), c.result) << c.type;
    if (!c.starts) {
      EXPECT_FALSE(Exists(c.file)) << c.type;
      continue;
    }
    const std::string starts(c.starts, c.type == 17 ? 10 : std::char_traits<char>::length(c.starts));
    EXPECT_EQ(Read(c.file).rfind(starts, 0), 0u) << c.type << ": " << Read(c.file).substr(0, 40);
  }
}

// Without a connection the dates are string literals, so that a database
// (here SQLite, through Python) runs the statements and stores the dates
// as written.
TEST_F(Renderer, SqlStatementsGetTheirDatesAsTextWithoutAConnection) {
  RPInstance* r = Store(Def(u"table(column=(type=char(10) name=name dbname=\"emp.name\") "
                            u"column=(type=date name=hired dbname=\"emp.hired\") "
                            u"column=(type=datetime name=seen dbname=\"emp.seen\") "
                            u"column=(type=time name=at dbname=\"emp.at\"))\n"));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 2);
  tblSetItemString(r, 0, 1, u"Ann");
  tblSetItemString(r, 1, 1, u"Bo");
  SHTime day{0, 124, 1, 29, SHTIME_NO_TIME, 0, 0};
  SHTime seen{0, 99, 11, 31, 23, 59, 58};
  SHTime at{0, SHTIME_NO_DATE, 0, 0, 7, 8, 9};
  SHTime old{0, -50, 2, 4, SHTIME_NO_TIME, 0, 0};
  SHTime later{0, 240, 0, 19, 3, 14, 8};
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, 1, 2, &day);
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATETIME, 1, 3, &seen);
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_TIME, 1, 4, &at);
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATE, 2, 2, &old);
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_DATETIME, 2, 3, &later);
  EXPECT_EQ(Save(r, u"C:\\rows.sql", 10), 2);
  const std::string rows = kvshared::saveas::testing::run_python(drive_, R"(
import sqlite3, sys
db = sqlite3.connect(':memory:')
db.executescript(open(sys.argv[1] + '/rows.sql', encoding='latin-1').read())
for row in db.execute('SELECT name, hired, seen, at FROM rows'):
    print('|'.join('~' if v is None else str(v) for v in row))
)", drive_.host());
  EXPECT_EQ(rows, "Ann|2024-02-29|1999-12-31 23:59:58|07:08:09\nBo|1850-03-04|2140-01-19 03:14:08|~\n")
      << Read("rows.sql");
}

// A save that fails part-way leaves an existing file with its old bytes and
// no temporary file beside it; a save that succeeds replaces the file.
TEST_F(Renderer, AFailedSaveKeepsTheOldFileAndASuccessfulOneReplacesIt) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 2}});
  std::vector<std::string> expected = DriveFiles();
  const struct {
    std::int32_t type;
    const char* file;
    const char* starts;  // the first bytes of a successful save
  } cases[] = {
      {2, "rows.txt", "Ann\t3\t"},
      {3, "rows.csv", "Ann,3,"},
      {1, "rows.xls", "\x09"},  // the number of the BOF record
      {9, "rows.dbf", "\x03"},
      {14, "rows.html", "<title></title>"},
      {16, "page.html", "<HTML>\n<BODY>\n"},
      {13, "rows.wmf", "\xD7\xCD\xC6\x9A"},  // a placeable Windows metafile
      {21, "rows.emf", "\x01"},                 // the header record
  };
  const std::string old = "the old file's bytes\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    { std::ofstream(drive_.host() + "/" + c.file, std::ios::binary) << old; }
    expected.push_back(c.file);
    std::sort(expected.begin(), expected.end());
    // The first write moves half of its bytes, then the disk is full.
    kvp::file::set_io_hook([](kvp::HFILE, bool write, std::uint32_t n) -> std::optional<kvp::file::IoFault> {
      if (!write) return std::nullopt;
      return kvp::file::IoFault{n / 2, kvp::ERROR_DISK_FULL};
    });
    const std::u16string target = u"C:\\" + std::u16string(c.file, c.file + std::strlen(c.file));
    EXPECT_EQ(Save(r, target, c.type), -1);
    kvp::file::set_io_hook({});
    EXPECT_EQ(Read(c.file), old);
    EXPECT_EQ(DriveFiles(), expected);

    EXPECT_EQ(Save(r, target, c.type), 2);
    EXPECT_EQ(Read(c.file).rfind(c.starts, 0), 0u) << Read(c.file).substr(0, 20);
    EXPECT_EQ(DriveFiles(), expected);
  }
  // A file that holds its own name (the table of the statements, the sheet
  // of a workbook, the whole name as the title of a DIF file) holds the
  // target's, not the temporary file's.
  const struct {
    std::int32_t type;
    const char* file;
    std::string holds;  // with the zero bytes of UTF-16 text left out
  } named[] = {
      {10, "people.sql", "CREATE TABLE people"},
      {7, "people.dif", "TABLE\r\n0,1\r\n\"C:\\people.dif\"\r\nVECTORS"},
      {15, "people.xls", "people"},
      {20, "people8.xls", "people8"},
  };
  for (const auto& c : named) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(Save(r, u"C:\\" + std::u16string(c.file, c.file + std::strlen(c.file)), c.type), 2);
    std::string bytes = Read(c.file);
    std::erase(bytes, '\0');
    EXPECT_NE(bytes.find(c.holds), std::string::npos) << bytes.substr(0, 80);
    EXPECT_EQ(bytes.find("kvtmp"), std::string::npos);
  }
  // A read-only file is not replaced.
  kvp::file::set_file_attributes(u"C:\\rows.txt", kvp::FILE_ATTRIBUTE_READONLY);
  const std::string kept = Read("rows.txt");
  Fill(r, {{u"Cy", 5, 4, 3}});
  EXPECT_EQ(Save(r, u"C:\\rows.txt", 2), -1);
  EXPECT_EQ(Read("rows.txt"), kept);
  kvp::file::set_file_attributes(u"C:\\rows.txt", 0);
}

// A number or real that became an infinity or not a number at run time has
// no written form that reads back (the writers' number mask and the XML
// export's display format made it 0): the save fails and keeps the old
// file. The same rows with finite values save.
TEST_F(Renderer, AnInfiniteNumberFailsTheSaveAndKeepsTheOldFile) {
  const std::u16string layout =
      u"table(column=(type=number name=n dbname=\"n\") column=(type=real name=r dbname=\"r\"))\n";
  const double inf = std::numeric_limits<double>::infinity();
  for (std::int32_t column : {1, 2}) {
    for (const double bad : {inf, -inf, std::nan("")}) {
      for (const std::int32_t type : {2, 3, 4, 7, 9, 10, 17}) {
        SCOPED_TRACE(std::to_string(column) + " " + std::to_string(bad) + " type " + std::to_string(type));
        RPInstance* r = SaveAsReportTest::Store(Def(layout));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
        const double n = 1.5, real = 2.5;
        tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, 1, &n);
        tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, 2, &real);
        ASSERT_EQ(Save(r, u"C:\\rows.out", type), 1);
        tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, column, &bad);
        drive_.put("rows.out", "old");
        EXPECT_EQ(Save(r, u"C:\\rows.out", type), -1);
        EXPECT_EQ(Read("rows.out"), "old");
      }
    }
  }
}

TEST_F(Renderer, TheReportFileHoldsTheRowsAndCanBeOpenedAgain) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 2}});
  EXPECT_EQ(Save(r, u"C:\\staff.zqr", 12), 2);
  ASSERT_TRUE(Exists("staff.zqr"));
  kvp::IStorage* storage = nullptr;
  ASSERT_GE(KVStgOpenStorage(u"C:\\staff.zqr", nullptr, 0x10, nullptr, 0, &storage), 0) << "a storage file";
  ASSERT_NE(storage, nullptr);
  storage->Release();
  // The engine opens its own report file again: the definition and the rows,
  // whose row headers the file carries with them.
  RPInstance* opened = rpLoadFile(u"C:\\staff.zqr", nullptr);
  ASSERT_NE(opened, nullptr) << "the saved report file reads back";
  EXPECT_EQ(Names(opened), u"Ann|Bo");
  EXPECT_EQ(Number(opened, 2, 2), 4);
  EXPECT_EQ(Number(opened, 1, 4), 1.5);
  char16_t* saved = rpDescribeRequest(r->report, u"rowpane.syntax");
  char16_t* read = rpDescribeRequest(opened->report, u"rowpane.syntax");
  ASSERT_TRUE(saved && read);
  EXPECT_EQ(std::u16string(read), std::u16string(saved));
  kvstg_fee(r->storage, saved);
  kvstg_fee(opened->storage, read);
  for (std::int32_t row = 0; row < 2; ++row) {
    EXPECT_TRUE(opened->dataTable->primaryBuffer->IsNew(row)) << row;
    EXPECT_EQ(opened->dataTable->primaryBuffer->RowId(row), r->dataTable->primaryBuffer->RowId(row)) << row;
  }
  rpFreeLoadedReport(opened);
  // A folder that does not exist: a failure, never "no rows saved".
  EXPECT_EQ(Save(r, u"C:\\no\\such\\folder\\x.zqr", 12), -1) << "no storage could be made";
  EXPECT_FALSE(Exists("no/such/folder/x.zqr"));
}

// ---------------------------------------------------------------- importing

// Three text columns; the third starts as "init".
const std::u16string kTexts = Def(
    u"table(column=(type=char(20) name=a dbname=\"a\") column=(type=char(20) name=b dbname=\"b\") "
    u"column=(type=char(20) name=c dbname=\"c\" initial=\"init\"))\n");

TEST_F(Renderer, TextAndCsvFieldsAreSplitQuotedAndEndedAsTheFormatSays) {
  struct Case {
    const char16_t* text;
    std::uint16_t flags;
    std::int32_t result;
    const char16_t* rows;  // the three columns "/"-separated, rows "|"-separated
  } cases[] = {
      {u"a,\"b,c\",d\r\n", 0x0802, 1, u"a/b,c/d"},
      {u"\"say \"\"hi\"\"\",x", 0x0802, 1, u"say \"hi\"/x/init"},
      {u"\"\"\"\",\"a\"\"\"\"b\",\"\"", 0x0802, 1, u"\"/a\"\"b/init"},  // "" alone is an empty field
      {u"\"two\nlines\",1\nnext,2", 0x0802, 2, u"two\nlines/1/init|next/2/init"},
      {u"\"ab\"xy,5,6", 0x0802, 1, u"ab/5/6"},
      {u"\"open,to the end", 0x0802, 1, u"open,to the end/~/init"},
      {u"a\t\tz\r\nb\tq", 0x0102, 2, u"a/~/z|b/q/init"},  // an empty field keeps the initial value
      {u"a\t\"q\tr\"\tz", 0x0102, 1, u"a/q\tr/z"},
      {u"a\rb\nc\r\nd", 0x0102, 4, u"a/~/init|b/~/init|c/~/init|d/~/init"},
      {u"a\r\n", 0x0102, 1, u"a/~/init"},
      {u"\r\n", 0x0102, 1, u"~/~/init"},  // one empty row
      {u"\r", 0x0102, -1, u""},
      {u"\n", 0x0102, -1, u""},
      {u"", 0x0102, -1, u""},
      {u"\xFEFFmarked\t1", 0x0102, 1, u"marked/1/init"},
      {u"a,b", 0x0102, 1, u"a,b/~/init"},  // tab-separated text keeps commas
      {u"1\t2\t3\t4\t5", 0x0102, 1, u"1/2/3"},  // fields beyond the columns are dropped
      // A field beyond the columns, quoted over a line end, is dropped whole.
      {u"a,b,c,\"x\r\ny\",\"p\nq\"\r\nd,e,f", 0x0802, 2, u"a/b/c|d/e/f"},
      {u"a\tb\tc\t\"x\ny\"\nd", 0x0102, 2, u"a/b/c|d/~/init"},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(kTexts);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, c.text, c.flags), c.result) << Ascii(c.text);
    std::u16string rows;
    for (std::int32_t row = 0; row < r->dataTable->primaryBuffer->rowCount; ++row) {
      if (row) rows += u"|";
      for (std::int32_t column = 1; column <= 3; ++column) {
        if (column > 1) rows += u"/";
        const auto* v = static_cast<const char16_t*>(r->dataTable->primaryBuffer->GetItem(row, column));
        rows += v ? v : u"~";
      }
    }
    EXPECT_EQ(rows, c.rows) << Ascii(c.text);
  }
}

// The rows before the start row are skipped row by row, also when a quoted
// field of one holds a line end (as a header of names may).
TEST_F(Renderer, TheStartRowCountsRowsNotLines) {
  const struct {
    const char16_t* text;
    std::uint16_t flags;
  } cases[] = {{u"\"first\nname\",qty\r\nAnn,3\r\nBo,4\r\n", 0x0802},
               {u"\"first\r\nname\"\tqty\nAnn\t3\nBo\t4", 0x0102}};
  for (const auto& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, c.text, c.flags, 2), 2) << Ascii(c.text);
    EXPECT_EQ(Names(r), u"Ann|Bo") << Ascii(c.text);
    EXPECT_EQ(Number(r, 2, 2), 4) << Ascii(c.text);
  }
}

TEST_F(Renderer, RowAndColumnRangesChooseWhatIsTakenAndWhere) {
  const char16_t* text = u"r1\t1\nr2\t2\nr3\t3\nr4\t4\n";
  struct Case {
    std::int32_t firstRow, lastRow;
    std::int16_t firstColumn, lastColumn, destination;
    std::int32_t result;
    const char16_t* names;
    double qty;  // of the first row taken
  } cases[] = {
      {3, 3, 1, 0, 1, 1, u"r3", 3},
      {2, 0, 1, 0, 1, 3, u"r2|r3|r4", 2},
      {9, 0, 1, 0, 1, -1, u"", 0},
      {1, 1, 2, 0, 1, 1, u"1", 7},    // the second field first, into the name
      {1, 1, 1, 1, 1, 1, u"r1", 7},   // one field only: qty keeps its initial value
      {1, 1, 1, 0, 2, 1, u"~", 0},    // into qty first: "r1" is no number
      {3, 2, 1, 0, 1, -3, u"", 0},    // rows out of order
      {2, 1, 1, 0, 1, -3, u"", 0},
      {0, 3, 1, 0, 1, 3, u"r1|r2|r3", 1},        // a first row below 1 is the first
      {-5, 0, 1, 0, 1, 4, u"r1|r2|r3|r4", 1},
      {1, 0, 3, 2, 1, -3, u"", 0},    // fields out of order
  };
  for (const Case& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    r->optionFlags |= RP_OPTION_NOUSERPROMPT;
    const std::int32_t got = Import(r, text, 0x0102, c.firstRow, c.lastRow, c.firstColumn, c.lastColumn, c.destination);
    if (c.destination == 2) {
      EXPECT_EQ(got, -4) << "the refused number ends the import";
      EXPECT_EQ(r->dataTable->primaryBuffer->rowCount, 1) << "the refused row stays";
      continue;
    }
    EXPECT_EQ(got, c.result) << c.firstRow << "-" << c.lastRow;
    EXPECT_EQ(Names(r), c.names) << c.firstRow << "-" << c.lastRow;
    if (c.result > 0) {
      EXPECT_EQ(Number(r, 1, 2), c.qty) << c.firstRow << "-" << c.lastRow;
    }
  }
}

TEST_F(Renderer, InQueryModeTheRowsFillTheCriteriaRowsFromTheFirst) {
  for (const std::int32_t firstRow : {1, 0, -5}) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    char16_t* error = rpModifyApply(r->report, u"rowpane.querymode=yes");
    ASSERT_EQ(error, nullptr);
    int asked = 0;
    kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord&) {
      ++asked;
      return kvp::IDNO;
    });
    EXPECT_EQ(Import(r, u"Ann\t> 5\n", 0x0102, firstRow), 1) << firstRow;
    EXPECT_EQ(asked, 0) << "no item error: " << firstRow;
    char16_t* text = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(r->report->GetItemValue(1, 1, &text, 0, 0, 0, &length, 0), 0) << firstRow;
    EXPECT_EQ(Ascii(text ? text : u""), "Ann") << firstRow;
    if (text) kvstg_fee(r->storage, text);
    ASSERT_EQ(r->report->GetItemValue(1, 2, &text, 0, 0, 0, &length, 0), 0) << firstRow;
    EXPECT_EQ(Ascii(text ? text : u""), "> 5") << firstRow;
    if (text) kvstg_fee(r->storage, text);
  }
}

TEST_F(Renderer, ImportFillsOnlyImportableColumnsAndTranslatesDisplayValues) {
  RPInstance* r = Store(Def(u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=blob name=pic dbname=\"pic\") "
                            u"column=(compute=\"a + 'x'\" name=ax) "
                            u"column=(type=number name=price dbname=\"price\" values=\"Low\t1.5/None\tnull!/\"))\n"));
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(rpCountImportableColumns(r), 2) << "a, price";
  EXPECT_EQ(rpCountImportableColumns(nullptr), 3);
  EXPECT_EQ(Import(r, u"one\tLow\ntwo\tNone\nthree\t2.25", 0x0102), 3);
  EXPECT_EQ(Names(r), u"one|two|three") << "the blob and the computed column take no field";
  EXPECT_EQ(Number(r, 1, 3), 1.5) << "a display value stands for its data value";
  std::int32_t isNull = 0;
  tblIsItemNull(r, RP_BUFFER_PRIMARY, 2, 3, 0, &isNull);
  EXPECT_EQ(isNull, 1) << "null!";
  EXPECT_EQ(Number(r, 3, 3), 2.25);
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; i < b->rowCount; ++i)
    EXPECT_EQ(b->Header(i)->status & (RP_ROW_NEW | RP_ROW_MODIFIED), RP_ROW_NEW | RP_ROW_MODIFIED);
}

TEST_F(Renderer, AValidationFailureAsksWhetherToGoOn) {
  for (const int answer : {kvp::IDYES, kvp::IDNO}) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    std::vector<std::u16string> asked;
    kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord& m) {
      if (m.flags & kvp::MB_YESNO) {
        asked.push_back(m.text);
        return answer;
      }
      return kvp::IDOK;
    });
    const std::int32_t got = Import(r, u"a\tbad\nb\t5\n", 0x0102);
    kvp::usr::set_message_box_responder({});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], u"Item validation error on IMPORT. Continue IMPORT?");
    if (answer == kvp::IDYES) {
      EXPECT_EQ(got, 2);
      EXPECT_EQ(Names(r), u"a|b");
      EXPECT_EQ(Number(r, 1, 2), 7) << "the refused value leaves the initial one";
    } else {
      EXPECT_EQ(got, -4);
      EXPECT_EQ(Names(r), u"a");
    }
  }
}

// A script run while a box of the import is up (the item error's or the
// question whether to go on) may destroy the report: the import ends with
// -1 and touches nothing of it any more.
TEST_F(Renderer, AReportDestroyedWhileAnImportBoxIsUpEndsTheImport) {
  const struct {
    bool atQuestion;  // else at the item error's box
    int answer;
  } cases[] = {{false, kvp::IDOK}, {true, kvp::IDYES}, {true, kvp::IDNO}};
  for (const auto& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    int boxes = 0;
    kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord& m) {
      ++boxes;
      const bool question = (m.flags & kvp::MB_YESNO) != 0;
      if (question == c.atQuestion && rpLiveContains(r)) r->report->Destroy();
      return question ? c.answer : kvp::IDOK;
    });
    EXPECT_EQ(Import(r, u"a\tbad\nb\t4\n", 0x0102), -1) << c.atQuestion << " " << c.answer;
    kvp::usr::set_message_box_responder({});
    EXPECT_FALSE(rpLiveContains(r));
    EXPECT_EQ(boxes, c.atQuestion ? 2 : 1) << "no question once the report is gone";
  }
}

TEST_F(Renderer, FilesAreReadInAnyEncodingAndWhole) {
  const std::string rows = "Ann\t3\r\nBo\t4\r\n";
  auto utf16 = [](const std::string& s, bool big) {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char c : s) {
      if (big) out.push_back('\0');
      out.push_back(c);
      if (!big) out.push_back('\0');
    }
    return out;
  };
  drive_.put("le.txt", utf16(rows, false));
  drive_.put("be.txt", utf16(rows, true));
  drive_.put("utf8.txt", "\xEF\xBB\xBF" + rows);
  drive_.put("ansi.txt", rows);
  drive_.put("empty.txt", "");
  for (const char16_t* file : {u"C:\\le.txt", u"C:\\be.txt", u"C:\\utf8.txt", u"C:\\ansi.txt"}) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, file, 0x0108), 2) << Ascii(file);
    EXPECT_EQ(Names(r), u"Ann|Bo") << Ascii(file);
  }
  RPInstance* r = Store();
  EXPECT_EQ(Import(r, u"C:\\empty.txt", 0x0108), -2);
  EXPECT_EQ(Import(r, u"C:\\missing.txt", 0x0108), -2);

  // More than one chunk of the reader: every row arrives.
  std::string big;
  for (int i = 0; i < 20000; ++i) big += "row" + std::to_string(i) + "\t" + std::to_string(i % 100) + "\n";
  ASSERT_GT(big.size(), 200000u);
  drive_.put("big.txt", big);
  RPInstance* many = Store();
  EXPECT_EQ(Import(many, u"C:\\big.txt", 0x0108), 20000);
  EXPECT_EQ(Names(many).substr(Names(many).size() - 8), u"row19999");
}

// CSV files that Python's csv module wrote, in UTF-8 and UTF-16 with their
// byte-order marks and in the 8-bit code page: the same rows from each.
// Dates and date-times of any century come back from a tab-separated text
// or CSV save as they were (the short date writes two-digit years).
TEST_F(Renderer, TextAndCsvSavesOfDatesOfAnyCenturyImportAsTheyWere) {
  using kvshared::saveas::testing::date_only;
  using kvshared::saveas::testing::date_time;
  const std::u16string definition = Def(u"table(column=(type=date name=day dbname=\"day\") "
                                        u"column=(type=datetime name=seen dbname=\"seen\"))\n");
  const std::pair<SHTime, SHTime> rows[] = {
      {date_only(1850, 3, 4), date_time(1899, 12, 31, 23, 59, 59, 500000)},
      {date_only(1900, 1, 1), date_time(1949, 12, 31, 12, 0, 0)},
      {date_only(1950, 1, 1), date_time(2038, 1, 19, 3, 14, 8)},
      {date_only(2050, 1, 1), date_time(2100, 2, 28, 0, 0, 1)},
      {date_only(1, 1, 1), date_time(9999, 12, 31, 23, 59, 59)},
  };
  RPInstance* source = SaveAsReportTest::Store(definition);
  ASSERT_NE(source, nullptr);
  for (const auto& [day, seen] : rows) {
    const std::int32_t row = tblInsertRow(source, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(row, 0);
    tblSetItemValue(source, RP_BUFFER_PRIMARY, RP_TYPE_DATE, row, 1, &day);
    tblSetItemValue(source, RP_BUFFER_PRIMARY, RP_TYPE_DATETIME, row, 2, &seen);
  }
  const struct {
    std::int32_t type;
    const char16_t* file;
    std::uint16_t flags;
    std::int32_t firstRow;
  } saves[] = {{2, u"C:\\dates.txt", 0x0108, 1}, {3, u"C:\\dates.csv", 0x0808, 1}, {-3, u"C:\\headed.csv", 0x0808, 2}};
  for (const auto& s : saves) {
    SCOPED_TRACE(Ascii(s.file));
    ASSERT_EQ(Save(source, s.file, s.type), 5);
    RPInstance* back = SaveAsReportTest::Store(definition);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(Import(back, s.file, s.flags, s.firstRow), 5);
    for (std::int32_t row = 0; row < 5; ++row) {
      for (std::int32_t column : {1, 2}) {
        const auto* was = static_cast<const SHTime*>(source->dataTable->primaryBuffer->GetItem(row, column));
        const auto* is = static_cast<const SHTime*>(back->dataTable->primaryBuffer->GetItem(row, column));
        ASSERT_NE(is, nullptr) << row << "/" << column;
        EXPECT_EQ(std::make_tuple(is->year + 1900, is->month, is->day, is->microseconds),
                  std::make_tuple(was->year + 1900, was->month, was->day, was->microseconds))
            << row << "/" << column;
        if (column == 2) {
          EXPECT_EQ(std::make_tuple(is->hour, is->minute, is->second),
                    std::make_tuple(was->hour, was->minute, was->second))
              << row;
        }
      }
    }
  }
}

TEST_F(Renderer, CsvFilesOfAnotherWriterImportAlikeInEachEncoding) {
  kvshared::saveas::testing::run_python(drive_, R"(
import csv, sys
rows = [['Zo\u00eb', '3'], ['Smith, "J"', '4'], ['\u20ac and \u00c5', '5']]
for name, encoding in (('utf8.csv', 'utf-8-sig'), ('utf16.csv', 'utf-16'), ('ansi.csv', 'cp1252')):
    with open(sys.argv[1] + '/' + name, 'w', encoding=encoding, newline='') as f:
        csv.writer(f).writerows(rows)
)", drive_.host());
  EXPECT_EQ(Read("utf16.csv").substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Read("utf8.csv").substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(Read("ansi.csv").substr(0, 4), "Zo\xEB,");
  for (const char16_t* file : {u"C:\\utf8.csv", u"C:\\utf16.csv", u"C:\\ansi.csv"}) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, file, 0x0808), 3) << Ascii(file);
    EXPECT_EQ(Names(r), u"Zo\u00eb|Smith, \"J\"|\u20ac and \u00c5") << Ascii(file);
    EXPECT_EQ(Number(r, 1, 2), 3) << Ascii(file);
    EXPECT_EQ(Number(r, 3, 2), 5) << Ascii(file);
  }
}

TEST_F(Renderer, TheFormatComesFromTheFlagsOrTheExtension) {
  drive_.put("plain.txt", "t1\t1\n");
  drive_.put("Upper.CSV", "c1,1\n");
  drive_.put("rows.xml", "<rows><row><name>x1</name><qty>1</qty></row></rows>");
  drive_.put("noext", "n1\t1\n");
  struct Case {
    const char16_t* source;
    std::uint16_t flags;
    std::int32_t result;
    const char16_t* names;
    std::uint16_t flagsAfter;
  } cases[] = {
      {u"C:\\plain", 0x0108, 1, u"t1", 0x0108},    // ".txt" is added when the name finds no file
      {u"C:\\noext", 0x0108, 1, u"n1", 0x0108},    // a file that exists keeps its name
      {u"C:\\plain", 0x0008, -2, u"", 0x0008},     // without a format nothing is added
      {u"C:\\Upper.CSV", 0x0004, 1, u"c1", 0x0808},
      {u"C:\\plain.txt", 0x0004, 1, u"t1", 0x0108},
      {u"C:\\rows.xml", 0x0004, 1, u"x1", 0x0408},
      {u"C:\\rows.dbf", 0x0208, -5, u"", 0x0208},  // no such file
      {u"C:\\noext", 0x0004, -8, u"", 0x0004},
      {u"C:\\rows.doc", 0x0004, -8, u"", 0x0004},
      {u"x", 0x0010, -3, u"", 0x0010},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    RPImportRequest q{c.source, static_cast<std::int16_t>(c.flags), 1, 0, 1, 0, 1};
    EXPECT_EQ(r->report->ImportData(0, &q), c.result) << Ascii(c.source) << " " << c.flags;
    EXPECT_EQ(Names(r), c.names) << Ascii(c.source);
    EXPECT_EQ(static_cast<std::uint16_t>(q.sourceKind), c.flagsAfter) << Ascii(c.source);
    EXPECT_EQ(q.source, c.source) << "the caller's source is the caller's again";
  }
}

TEST_F(Renderer, ClipboardRowsAndRequestsThatNeedTheDialog) {
  const std::u16string text = u"\xFEFF" u"clip\t2\r\n";
  kvp::HGLOBAL block = kvp::gmem::global_alloc(0x2, (text.size() + 1) * sizeof(char16_t));
  auto* p = static_cast<char16_t*>(kvp::gmem::global_lock(block));
  std::copy(text.begin(), text.end(), p);
  p[text.size()] = 0;
  kvp::gmem::global_unlock(block);
  ASSERT_TRUE(kvp::clip::open_clipboard(nullptr));
  kvp::clip::empty_clipboard();
  ASSERT_NE(kvp::clip::set_clipboard_data(kvp::CF_UNICODETEXT, block), nullptr);
  kvp::clip::close_clipboard();
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Import(r, nullptr, 0x0101), 1);
  EXPECT_EQ(Names(r), u"clip") << "the byte-order mark is not part of the text";

  ASSERT_TRUE(kvp::clip::open_clipboard(nullptr));
  kvp::clip::empty_clipboard();
  kvp::clip::close_clipboard();
  EXPECT_EQ(Import(r, nullptr, 0x0101), -2);

  // A window-less store has no import dialog: no request, nothing done.
  EXPECT_EQ(r->report->ImportData(0, nullptr), 0);
  RPImportRequest ask{u"C:\\x.txt", static_cast<std::int16_t>(-4), 1, 0, 1, 0, 1};
  EXPECT_EQ(r->report->ImportData(0, &ask), 0);
  EXPECT_EQ(Names(r), u"clip");
}

// A session that may show no user interface.
struct ServerSession : RPEngineServices {
  std::int32_t SessionNoUserInterface(ob_this*) override { return 1; }
};

TEST_F(Renderer, TheWindowsImportMessageImportsWhereTheSessionAllowsIt) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(kStaff.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  made_.push_back(r);
  auto* w = static_cast<kvp::HWND>(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, Parent(), 1, nullptr, r));
  ASSERT_NE(w, nullptr);
  RPImportRequest q{u"one\t1\ntwo\t2", 0x0102, 1, 0, 1, 0, 1};
  const auto lp = reinterpret_cast<kvp::LPARAM>(&q);
  EXPECT_EQ(kvp::usr::send_message(w, 1359, 0, lp), 2) << "no session: nothing forbids it";
  EXPECT_EQ(kvp::usr::send_message(w, 1359, 0, 0), 0);

  int token = 0;
  r->session = reinterpret_cast<ob_this*>(&token);
  {
    ServicesOverride<ServerSession> server;
    EXPECT_EQ(kvp::usr::send_message(w, 1359, 0, lp), 0) << "a session without user interface";
    RPImportRequest marked{u"three\t3", 0x00C1 | 0x0102, 1, 0, 1, 0, 1};
    EXPECT_EQ(kvp::usr::send_message(w, 1359, 0, reinterpret_cast<kvp::LPARAM>(&marked)), 1)
        << "a request marked 0xC1 imports all the same";
  }
  r->session = nullptr;
  EXPECT_EQ(Names(r), u"one|two|three");

  // Save-as by message without a block: an empty name, so the request needs
  // the dialog (which this build lacks); nothing is written.
  EXPECT_EQ(kvp::usr::send_message(w, 1305, 3, 0), -2);
}

TEST_F(Renderer, WithoutARequestTheControlsImportDialogChoosesTheFile) {
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(kStaff.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr);
  made_.push_back(r);
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 200, 100, Parent(), 1, nullptr, r), nullptr);
  ASSERT_NE(r->control, nullptr);
  drive_.put("chosen.csv", "Ann,3\nBo,4\n");
  bool ok = true;
  int shown = 0;
  kvp::dlg::set_file_dialog_responder([&](const kvp::dlg::FileDialogRecord&) {
    ++shown;
    kvp::dlg::FileDialogAnswer a;
    a.ok = ok;
    if (ok) a.paths = {drive_.root() + u"chosen.csv"};
    return a;
  });
  EXPECT_EQ(r->report->ImportData(0, nullptr), 2) << "the chosen file, its format by its extension";
  EXPECT_EQ(Names(r), u"Ann|Bo");

  // Ask-only: the caller's request takes the choice; nothing is imported.
  const char16_t* mine = u"C:\\old.txt";
  RPImportRequest ask{mine, static_cast<std::int16_t>(-4), 5, 6, 7, 8, 9};
  EXPECT_EQ(r->report->ImportData(0, &ask), 1);
  ASSERT_NE(ask.source, mine) << "the caller's text is never written into";
  EXPECT_NE(std::u16string(ask.source).find(u"chosen.csv"), std::u16string::npos);
  EXPECT_EQ(std::u16string(mine), u"C:\\old.txt");
  EXPECT_EQ(ask.sourceKind, 4);
  EXPECT_EQ(ask.firstRow, 1);
  EXPECT_EQ(Names(r), u"Ann|Bo");

  ok = false;
  EXPECT_EQ(r->report->ImportData(0, nullptr), 0) << "cancelled";
  EXPECT_EQ(shown, 3);
  kvp::dlg::set_file_dialog_responder({});
}

// ---------------------------------------------------------------- result-set rows

TEST_F(Renderer, ResultSetRowsAreConvertedToTheirColumnsTypes) {
  RPInstance* r = Store(Def(u"table(column=(type=char(3) name=s dbname=\"s\") column=(type=real name=f dbname=\"f\") "
                            u"column=(type=long name=l dbname=\"l\") column=(type=date name=d dbname=\"d\"))\n"));
  ASSERT_NE(r, nullptr);
  auto* renderer = dynamic_cast<RPRowpaneRenderer*>(rpFindService<IRPRenderService>(r->report));
  ASSERT_NE(renderer, nullptr) << "every report object gets the renderer";
  // Descriptors: the type at byte 4 of each 8-byte record.
  auto descriptors = [](std::initializer_list<std::uint16_t> types) {
    std::vector<std::uint8_t> d;
    for (std::uint16_t t : types) {
      const std::uint8_t record[8] = {0, 0, 0, 0, static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(t >> 8), 0, 0};
      d.insert(d.end(), record, record + 8);
    }
    return d;
  };
  const SHTime december{0, 124, 12, 24, SHTIME_NO_TIME, 0, 0};  // months from 1 in the block
  const void* row1[] = {u"abcdef", u"12.75", u"12.75", &december};
  const void* row2[] = {u"x", u"1", u"2", &december};
  const void* const* rows[] = {row1, row2};
  const void* texts1[] = {u"y", u"1", u"2", u"2024-03-04"};
  const void* texts2[] = {u"z", u"1", u"2", u"no date"};
  const void* const* texts[] = {texts1, texts2};
  const std::vector<std::uint8_t> good = descriptors({1, 1, 1, 4});
  const std::vector<std::uint8_t> bad = descriptors({1, 2, 1, 4});  // a double cannot fill a real column
  const std::int32_t checks = static_cast<std::int32_t>(0x80000000u);

  const std::vector<std::uint8_t> five = descriptors({1, 1, 1, 4, 1});
  RPResultSetRows wide{5, 2, rows, five.data(), checks};
  EXPECT_EQ(renderer->SetResultSetRows(&wide), -11);
  RPResultSetRows misfit{4, 2, rows, bad.data(), checks};
  EXPECT_EQ(renderer->SetResultSetRows(&misfit), -10);
  EXPECT_EQ(r->dataTable->primaryBuffer->rowCount, 0) << "the checks come before any row";
  misfit.flags = 0;
  EXPECT_EQ(renderer->SetResultSetRows(&misfit), -10) << "a misfit is refused without the checks too";

  RPInstance* fresh = Store(Def(u"table(column=(type=char(3) name=s dbname=\"s\") column=(type=real name=f dbname=\"f\") "
                                u"column=(type=long name=l dbname=\"l\") column=(type=date name=d dbname=\"d\"))\n"));
  ASSERT_NE(fresh, nullptr);
  renderer = dynamic_cast<RPRowpaneRenderer*>(rpFindService<IRPRenderService>(fresh->report));
  RPDataBuffer* b = fresh->dataTable->primaryBuffer;
  RPResultSetRows block{4, 2, rows, good.data(), checks};
  EXPECT_EQ(renderer->SetResultSetRows(&block), 0);
  ASSERT_EQ(b->rowCount, 2);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(b->GetItem(0, 1))), u"abc");
  EXPECT_EQ(*static_cast<const float*>(b->GetItem(0, 2)), 12.75f);
  EXPECT_EQ(*static_cast<const std::int32_t*>(b->GetItem(0, 3)), 12);
  EXPECT_EQ(static_cast<const SHTime*>(b->GetItem(0, 4))->month, 11) << "months from 0 in the report";

  const std::vector<std::uint8_t> allText = descriptors({1, 1, 1, 1});
  RPResultSetRows dated{4, 2, texts, allText.data(), checks};
  EXPECT_EQ(renderer->SetResultSetRows(&dated), -12) << "the second row's date text";
  ASSERT_EQ(b->rowCount, 4) << "the rows before the failing value stay";
  EXPECT_EQ(static_cast<const SHTime*>(b->GetItem(2, 4))->month, 2);
}


// ---------------------------------------------------------------- the XHTML page writer

// The renderer hands a report's XHTML page and template to the writer the
// library's entry installs; without one it makes neither and says so.
TEST_F(Renderer, TheXHTMLPageAndTemplateGoToTheInstalledWriter) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  IRPRenderService* renderer = rpFindService<IRPRenderService>(r->report);
  ASSERT_NE(renderer, nullptr);
  static RPInstance* asked = nullptr;
  static std::int32_t form = -1;
  asked = nullptr;
  static constexpr RPXHTMLWriter kRecording{
      [](RPInstance* instance, std::int32_t xmlWeb, sh_stringbuffer*) -> std::int32_t {
        asked = instance;
        form = xmlWeb;
        return 7;
      },
      [](RPInstance* instance, IKV_XMLDocument**, IKV_XMLDocument**) -> std::int32_t {
        asked = instance;
        return 9;
      }};
  const RPXHTMLWriter* installed = rpSetXHTMLWriter(&kRecording);
  ASSERT_NE(installed, nullptr) << "the fixture installs the page writer as the library's entry does";
  sh_stringbuffer text{};
  EXPECT_EQ(renderer->GenerateXHTML(1, &text), 7);
  EXPECT_EQ(asked, r);
  EXPECT_EQ(form, 1);
  asked = nullptr;
  EXPECT_EQ(renderer->BuildXHTMLTemplate(nullptr, nullptr), 9);
  EXPECT_EQ(asked, r);

  rpSetXHTMLWriter(nullptr);
  asked = nullptr;
  auto* const unset = reinterpret_cast<IKV_XMLDocument*>(0x10);
  IKV_XMLDocument* xhtml = unset;
  IKV_XMLDocument* css = unset;
  EXPECT_EQ(renderer->GenerateXHTML(0, &text), -1);
  EXPECT_EQ(renderer->BuildXHTMLTemplate(&xhtml, &css), -1);
  EXPECT_EQ(xhtml, nullptr);
  EXPECT_EQ(css, nullptr);
  EXPECT_EQ(asked, nullptr);
  EXPECT_EQ(text.length, 0u);
  rpSetXHTMLWriter(installed);
  sh_stringbuffer_delete(&text);
}

// ---------------------------------------------------------------- XML export

namespace {

// A UTF-16LE file with its byte-order mark as UTF-8 (ASCII texts only).
std::string FromUtf16(const std::string& bytes) {
  std::string out;
  if (bytes.size() < 2 || bytes.compare(0, 2, "\xFF\xFE") != 0) return "(not UTF-16LE)";
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) out.push_back(bytes[i + 1] ? '?' : bytes[i]);
  return out;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// xmllint, an independent reader, takes the file (with the schema or DTD
// options given).
bool WellFormed(const std::string& path, const std::string& options = "") {
  const std::string command = "xmllint --noout " + options + " '" + path + "' 2>/dev/null";
  return std::system(command.c_str()) == 0;
}

}  // namespace

TEST_F(Renderer, XmlSaveWritesTheDefaultTemplateOfTheColumnsOneElementPerRow) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"A&B <c>", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 2, 4, nullptr);
  EXPECT_EQ(Save(r, u"C:\\staff list.xml", 17), 1);
  const std::string xml = FromUtf16(Read("staff list.xml"));
  // The file's name without its extension names the root, blanks made "_";
  // the blob column is left out, texts are escaped, dates are ISO dates
  // and a null value is an empty element.
  EXPECT_EQ(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-16LE\" standalone=\"no\"?>\n"
            "<staff_list>"
            "<staff_list_row><name>A&amp;B &lt;c&gt;</name><qty>3</qty><hired>2024-02-05</hired>"
            "<price>1.5</price></staff_list_row>"
            "<staff_list_row><name>Bo</name><qty>4</qty><hired>2024-03-05</hired><price/></staff_list_row>"
            "</staff_list>");
  EXPECT_TRUE(WellFormed(drive_.host() + "/staff list.xml"));

  // A name that cannot be an element's leaves the root to the report's
  // name, else "data"; a report without rows writes the root alone.
  RPInstance* empty = Store();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(Save(empty, u"C:\\2024.xml", 17), 1);
  EXPECT_NE(FromUtf16(Read("2024.xml")).find("<data/>"), std::string::npos) << FromUtf16(Read("2024.xml"));
}

TEST_F(Renderer, XmlSaveOfAGroupedReportRepeatsTheHeadPerGroup) {
  RPInstance* r = StoreDepts();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Save(r, u"C:\\dept.xml", 17), 1);
  const std::string xml = FromUtf16(Read("dept.xml"));
  EXPECT_EQ(Count(xml, "<dept_row>"), 2u) << xml;  // one head copy per group
  EXPECT_EQ(Count(xml, "<dept_group1>"), 3u) << xml;  // one band instance per row
  EXPECT_NE(xml.find("<dept_row><dept_group1><dept>a</dept><id>1</id></dept_group1>"
                     "<dept_group1><dept>a</dept><id>2</id></dept_group1></dept_row>"
                     "<dept_row><dept_group1><dept>b</dept><id>3</id></dept_group1></dept_row>"),
            std::string::npos)
      << xml;
  EXPECT_EQ(xml.find("__kvband"), std::string::npos);
  EXPECT_TRUE(WellFormed(drive_.host() + "/dept.xml"));
}

TEST_F(Renderer, XmlTemplatesCopyTheirHeadOnceAndTheirDetailPartPerRow) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 2}});
  struct Case {
    const char16_t* text;
    const char* expected;  // the document after its declaration
  } cases[] = {
      // Head values come from row 1; a comment after the detail element
      // repeats with it; expressions are evaluated, a text that does not
      // compile stays as it is; attribute values after "~t" are
      // expressions (the part before it is dropped), other values literal.
      {u"<r><first>name</first><row __kvband=\"detail\" k=\"x~tqty * 2\" lit=\"qty\">"
       u"<v>qty + 1</v><w>(</w></row><!--end--></r>",
       "<r><first>Ann</first><row k=\"6\" lit=\"qty\"><v>4</v><w>(</w></row><!--end-->"
       "<row k=\"8\" lit=\"qty\"><v>5</v><w>(</w></row><!--end--></r>"},
      // Without a detail element the template is copied once.
      {u"<r><a>name</a><b>1+1</b></r>", "<r><a>Ann</a><b>2</b></r>"},
      // A CDATA section with "~t" is evaluated per row; processing
      // instructions and comments before the root stay in front of it.
      {u"<?pi data?><r><x __kvband=\"detail\"><![CDATA[~tname + '&']]></x></r>",
       "<?pi data?>\n<r><x><![CDATA[Ann&]]></x><x><![CDATA[Bo&]]></x></r>"},
  };
  for (const Case& c : cases) {
    auto* settings = new RPXMLExportSettings(r);
    settings->templateText.Set(c.text);
    RPXMLRenderer renderer(settings);
    ASSERT_GE(rpXMLRenderGuarded(&renderer), 0) << Ascii(c.text);
    RPStringRef out;
    ASSERT_GE(renderer.SaveToString(&out), 0);
    EXPECT_EQ(Ascii(out.Str()), c.expected) << Ascii(c.text);
  }
}

TEST_F(Renderer, XmlTemplateThatDoesNotParseFailsAndKeepsItsErrorText) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  auto* settings = new RPXMLExportSettings(r);
  settings->templateText.Set(u"<r><unclosed></r>");
  RPXMLRenderer renderer(settings);
  EXPECT_LT(rpXMLRenderGuarded(&renderer), 0);
  ASSERT_NE(r->lastErrorText, nullptr);
  EXPECT_NE(Ascii(r->lastErrorText).find("line 1"), std::string::npos) << Ascii(r->lastErrorText);

  // An encoding no one can write stops the export.
  auto* odd = new RPXMLExportSettings(r);
  odd->templateText.Set(u"<?xml version=\"1.0\" encoding=\"x-no-such\"?><r/>");
  RPXMLRenderer failing(odd);
  EXPECT_LT(rpXMLRenderGuarded(&failing), 0);
}


TEST_F(Renderer, XmlSaveWritesASchemaOrADtdThatAnIndependentReaderValidatesTheDataWith) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 2, 4, nullptr);
  struct Case {
    std::int32_t type, external;
    const char* file;
    std::string lint;  // xmllint's options; empty: well-formed only
    const char* contains;
  } cases[] = {
      {1, 1, "schema", "--schema '" + drive_.host() + "/schema.xsd'",
       "<schema xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
       "xsi:noNamespaceSchemaLocation=\"schema.xsd\">"},
      {2, 1, "dtd", "--dtdvalid '" + drive_.host() + "/dtd.dtd'", "<!DOCTYPE dtd SYSTEM \"dtd.dtd\">"},
      {2, 0, "inline", "--valid", "<!DOCTYPE inline [<!ELEMENT inline (inline_row*)>\r\n"},
      {1, 0, "wrapped", "", "<table><xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"},
  };
  for (const Case& c : cases) {
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = c.type;
    settings->saveMetadata = c.external;
    const std::string name = std::string(c.file) + ".xml";
    EXPECT_EQ(rpSaveAsXMLWith(settings, (u"C:\\" + std::u16string(name.begin(), name.end())).c_str()), 1) << c.file;
    const std::string xml = FromUtf16(Read(name));
    EXPECT_NE(xml.find(c.contains), std::string::npos) << xml;
    EXPECT_TRUE(WellFormed(drive_.host() + "/" + name, c.lint)) << c.file << "\n" << xml;
  }
  // The schema types come from the columns; a null value is nil.
  const std::string xsd = FromUtf16(Read("schema.xsd"));
  EXPECT_NE(xsd.find("<xs:element ref=\"schema_row\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"), std::string::npos)
      << xsd;
  EXPECT_NE(xsd.find("<xs:element name=\"qty\" type=\"xs:int\" nillable=\"true\"/>"), std::string::npos) << xsd;
  EXPECT_NE(xsd.find("<xs:element name=\"hired\" type=\"xs:date\""), std::string::npos) << xsd;
  EXPECT_NE(FromUtf16(Read("schema.xml")).find("<price xsi:nil=\"true\"/>"), std::string::npos);
  EXPECT_EQ(FromUtf16(Read("dtd.dtd")).rfind("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?><!ELEMENT dtd (dtd_row*)>", 0),
            0u);
}

// A time column's values are written as the schema's xs:time, so the data
// validates against the schema of the same save and its times, fractions
// of a second included, import as they were.
TEST_F(Renderer, XmlTimesAreSchemaTimesThatValidateAndImportAsTheyWere) {
  using kvshared::saveas::testing::time_only;
  const std::u16string definition =
      Def(u"table(column=(type=time name=at dbname=\"at\") column=(type=long name=n dbname=\"n\"))\n"
          u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" name=at)\n"
          u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"20\" width=\"50\" name=n)\n");
  const SHTime times[] = {time_only(0, 0, 0, 1), time_only(23, 59, 59, 500000), time_only(12, 0, 0)};
  RPInstance* r = SaveAsReportTest::Store(definition);
  ASSERT_NE(r, nullptr);
  for (const SHTime& t : times) {
    const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
    ASSERT_GT(row, 0);
    tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_TIME, row, 1, &t);
  }
  auto* settings = new RPXMLExportSettings(r);
  settings->metadataType = 1;
  settings->saveMetadata = 1;
  ASSERT_EQ(rpSaveAsXMLWith(settings, u"C:\\times.xml"), 1);
  EXPECT_TRUE(WellFormed(drive_.host() + "/times.xml", "--schema '" + drive_.host() + "/times.xsd'"))
      << FromUtf16(Read("times.xml"));
  RPInstance* back = SaveAsReportTest::Store(definition);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(Import(back, u"C:\\times.xml", 0x0408), 3);
  for (std::int32_t row = 0; row < 3; ++row) {
    const auto* t = static_cast<const SHTime*>(back->dataTable->primaryBuffer->GetItem(row, 1));
    ASSERT_NE(t, nullptr) << row;
    EXPECT_EQ(std::make_tuple(t->hour, t->minute, t->second, t->microseconds),
              std::make_tuple(times[row].hour, times[row].minute, times[row].second, times[row].microseconds))
        << row;
  }
}

// A schema or DTD beside the data is written first and replaces its file
// first: whichever of the files fails, the save answers -1, the old files
// keep their bytes, no temporary file is left and no data file names a
// schema or DTD that is not there; the same save without the failure
// replaces them.
TEST_F(Renderer, AFailedMetadataOrDataWriteFailsTheXmlSaveAndNoDataNamesAMissingSchema) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}});
  const auto save = [r](std::int32_t type, std::int32_t external) {
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = type;
    settings->saveMetadata = external;
    return rpSaveAsXMLWith(settings, u"C:\\failing.xml");
  };
  const struct {
    std::int32_t type, external;
    const char* metadata;  // the file beside the data, or null
  } cases[] = {{0, 0, nullptr}, {1, 1, "failing.xsd"}, {2, 1, "failing.dtd"}};
  const std::string old = "the old file's bytes\n";
  for (const auto& c : cases) {
    std::vector<std::string> files = {"failing.xml"};
    if (c.metadata) files.push_back(c.metadata);
    for (int failing = 1; failing <= static_cast<int>(files.size()); ++failing) {  // the first or the second file
      SCOPED_TRACE(std::string(c.metadata ? c.metadata : "inline") + ", file " + std::to_string(failing) + " fails");
      for (const std::string& f : files) std::ofstream(drive_.host() + "/" + f, std::ios::binary) << old;
      const std::vector<std::string> before = DriveFiles();
      // Each file is written in one call.
      int writes = 0;
      kvp::file::set_io_hook([&](kvp::HFILE, bool write, std::uint32_t n) -> std::optional<kvp::file::IoFault> {
        if (!write || ++writes != failing) return std::nullopt;
        return kvp::file::IoFault{n / 2, kvp::ERROR_DISK_FULL};
      });
      EXPECT_EQ(save(c.type, c.external), -1);
      kvp::file::set_io_hook({});
      EXPECT_EQ(writes, failing) << "nothing is written after the failure";
      for (const std::string& f : files) EXPECT_EQ(Read(f), old) << f;
      EXPECT_EQ(DriveFiles(), before);

      ASSERT_EQ(save(c.type, c.external), 1);
      EXPECT_EQ(DriveFiles(), before);
      const std::string data = FromUtf16(Read("failing.xml"));
      EXPECT_NE(data.find("<failing_row>"), std::string::npos) << data;
      if (c.metadata) {
        EXPECT_NE(data.find(c.metadata), std::string::npos) << data;
        EXPECT_NE(Read(c.metadata), old);
      }
      EXPECT_EQ(data.find("kvtmp"), std::string::npos) << data;
    }
  }
}

// A node the data, the schema or the DTD cannot create fails the save:
// nothing is written, so no data file names a schema that is not there.
TEST_F(Renderer, ANodeThatCannotBeCreatedFailsTheXmlSaveBeforeAnythingIsWritten) {
  RPInstance* plain = Store();
  ASSERT_NE(plain, nullptr);
  Fill(plain, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  RPInstance* grouped = StoreDepts();
  ASSERT_NE(grouped, nullptr);
  struct Case {
    const char* what;
    RPInstance* report;
    std::int32_t type, external;
    std::int32_t node;  // the failing node's type and name, and which one of them
    const char16_t* name;
    int nth;
  } cases[] = {
      {"a value's element of the second row", plain, 0, 0, KV_XML_ELEMENT, u"qty", 2},
      {"a value's text of the second row", plain, 0, 0, KV_XML_TEXT, nullptr, 6},
      {"a band element of the second group", grouped, 0, 0, KV_XML_ELEMENT, u"made_group1", 3},
      {"the schema's content of its own file", plain, 1, 1, KV_XML_ELEMENT, u"xs:sequence", 1},
      {"the schema inside the data", plain, 1, 0, KV_XML_ELEMENT, u"xs:complexType", 2},
      {"the schema's own document", plain, 1, 1, KV_XML_DOCUMENT, u"xs:schema", 1},
      {"the DTD's own document", plain, 2, 1, KV_XML_DOCUMENT, u"made", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int seen = 0;
    const RPXMLCreateHook previous = rpXMLSetCreateHook([&](std::int32_t type, const char16_t* name) {
      if (type != c.node || (c.name && std::u16string(name ? name : u"") != c.name)) return kvp::S_OK;
      return ++seen == c.nth ? kvp::E_OUTOFMEMORY : kvp::S_OK;
    });
    auto* settings = new RPXMLExportSettings(c.report);
    settings->metadataType = c.type;
    settings->saveMetadata = c.external;
    EXPECT_EQ(rpSaveAsXMLWith(settings, u"C:\\made.xml"), -1);
    rpXMLSetCreateHook(previous);
    EXPECT_GE(seen, c.nth) << "the failing node was asked for";
    EXPECT_FALSE(Exists("made.xml"));
    EXPECT_FALSE(Exists("made.xsd"));
    EXPECT_FALSE(Exists("made.dtd"));
    // Without the failure the same save succeeds.
    auto* again = new RPXMLExportSettings(c.report);
    again->metadataType = c.type;
    again->saveMetadata = c.external;
    EXPECT_EQ(rpSaveAsXMLWith(again, u"C:\\made.xml"), 1);
    for (const char* file : {"made.xml", "made.xsd", "made.dtd"}) std::filesystem::remove(drive_.host() + "/" + file);
  }
}

// Describe gives the rows as XML and the schema or DTD of that document;
// a template's encoding is the one the document declares.
TEST_F(Renderer, TheRowsAreDescribedAsXmlWithTheirSchemaOrDtd) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}});
  auto describe = [](RPInstance* of, const char16_t* item) {
    char16_t* text = Get_Describe(of, item);
    const std::string out = text ? Ascii(text) : "(none)";
    if (text) kvstg_fee(of->storage, text);
    return out;
  };
  const std::string xml = describe(r, u"rowpane.data.xml");
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"UTF-16LE\"", 0), 0u) << xml;
  EXPECT_NE(xml.find("<data_row><name>Ann</name><qty>3</qty>"), std::string::npos) << xml;
  const std::string xsd = describe(r, u"rowpane.data.xmlschema");
  EXPECT_NE(xsd.find("<xs:element name=\"qty\" type=\"xs:int\" nillable=\"true\"/>"), std::string::npos) << xsd;
  const std::string dtd = describe(r, u"rowpane.data.xmldtd");
  EXPECT_NE(dtd.find("<!ELEMENT data (data_row*)>"), std::string::npos) << dtd;

  RPInstance* t = Store(kStaff + u"export.xml(useTemplate=\"a\" template=(name=\"a\" "
                                 u"xml=\"<?xml version=~\"1.0~\"?><p><r>name</r></p>\" encoding=\"UTF-8\"))\n");
  ASSERT_NE(t, nullptr);
  Fill(t, {{u"Bo", 4, 3, 9.75}});
  const std::string templated = describe(t, u"rowpane.data.xml");
  EXPECT_EQ(templated.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"", 0), 0u) << "[" << templated << "]";
  EXPECT_NE(templated.find("<r>Bo</r>"), std::string::npos) << templated;
}

TEST_F(Renderer, TheDtdOfATemplateDeclaresBandsAttributesAndLeavesOnce) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  struct Case {
    const char16_t* text;
    const char* dtd;
  } cases[] = {
      {u"<R><D __kvband=\"detail\"><A K=\"name\">name</A><B>qty</B></D></R>",
       "<!ELEMENT R (D*)>\r\n<!ELEMENT D (A, B)>\r\n<!ELEMENT A (#PCDATA)>\r\n<!ATTLIST A\r\n\tK CDATA #REQUIRED>\r\n"
       "<!ELEMENT B (#PCDATA)>\r\n"},
      // A band child in the middle repeats with the siblings after it; text
      // beside elements makes mixed content; a leaf name used twice is
      // declared once.
      {u"<R><H>x</H><D __kvband=\"detail\"><A>1</A></D><T>t<A>2</A></T></R>",
       "<!ELEMENT R (H, (D, T)*)>\r\n<!ELEMENT T (#PCDATA | A)*>\r\n<!ELEMENT D (A)>\r\n"
       "<!ELEMENT H (#PCDATA)>\r\n<!ELEMENT A (#PCDATA)>\r\n"},
  };
  for (const Case& c : cases) {
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = 2;
    settings->templateText.Set(c.text);
    RPDTDRenderer renderer(settings);
    ASSERT_GE(rpXMLRenderGuarded(&renderer), 0);
    RPStringRef out;
    ASSERT_GE(renderer.SaveToString(&out), 0);
    EXPECT_EQ(Ascii(out.Str()), std::string("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>") + c.dtd) << Ascii(c.text);
  }
}

TEST_F(Renderer, TheSchemaOfAGroupedExportLetsTheHeadRepeat) {
  RPInstance* r = StoreDepts();
  ASSERT_NE(r, nullptr);
  auto* settings = new RPXMLExportSettings(r);
  settings->metadataType = 1;
  settings->saveMetadata = 1;
  EXPECT_EQ(rpSaveAsXMLWith(settings, u"C:\\depts.xml"), 1);
  const std::string xsd = FromUtf16(Read("depts.xsd"));
  EXPECT_NE(xsd.find("<xs:element ref=\"depts_row\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"), std::string::npos)
      << xsd;
  EXPECT_TRUE(WellFormed(drive_.host() + "/depts.xml", "--schema '" + drive_.host() + "/depts.xsd'"))
      << FromUtf16(Read("depts.xml")) << "\n" << xsd;
}

// An element with element children used in two places is declared once, at
// its first occurrence, in the schema and in the DTD alike, and the data
// validates against either.
TEST_F(Renderer, AnElementUsedInTwoPlacesIsDeclaredOnceInTheSchemaAndTheDtd) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  const char16_t* kTemplate =
      u"<R><D __kvband=\"detail\"><A><N>name</N><Q>qty</Q></A><B><A><N>name</N><Q>qty</Q></A></B></D></R>";
  for (const auto& [type, file, lint, declaration] :
       {std::tuple{1, "twice.xsd", "--schema", "<xs:element name=\"A\""},
        std::tuple{2, "twice.dtd", "--dtdvalid", "<!ELEMENT A "}}) {
    SCOPED_TRACE(file);
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = type;
    settings->saveMetadata = 1;
    settings->templateText.Set(kTemplate);
    ASSERT_EQ(rpSaveAsXMLWith(settings, u"C:\\twice.xml"), 1);
    const std::string metadata = FromUtf16(Read(file));
    EXPECT_EQ(Count(metadata, declaration), 1u) << metadata;
    EXPECT_EQ(Count(FromUtf16(Read("twice.xml")), "<A><N>Bo</N><Q>4</Q></A>"), 2u);
    EXPECT_TRUE(WellFormed(drive_.host() + "/twice.xml", std::string(lint) + " '" + drive_.host() + "/" + file + "'"))
        << FromUtf16(Read("twice.xml")) << "\n" << metadata;
  }
}

// With a prefix and a URI the schema inside the data document declares the
// URI under the prefix and refers to its declarations by prefixed names:
// taken out into a file of its own it compiles, and the data element
// beside it validates against it. A schema of its own has the URI as its
// default namespace and refers by plain names.
TEST_F(Renderer, APrefixedSchemaInsideTheDataRefersByPrefixedNamesAndValidatesTheData) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 2, 4, nullptr);
  const auto save = [r](std::int32_t external, const char16_t* file) {
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = 1;
    settings->saveMetadata = external;
    settings->encoding.Set(u"UTF-8");
    settings->namespacePrefix.Set(u"p");
    settings->namespaceUri.Set(u"urn:kv:orders");
    settings->templateText.Set(u"<R><D __kvband=\"detail\" k=\"x\"><N>name</N><Q>qty</Q><P c=\"1\">price</P></D></R>");
    return rpSaveAsXMLWith(settings, file);
  };
  ASSERT_EQ(save(0, u"C:\\inline.xml"), 1);
  const std::string xml = Read("inline.xml");
  EXPECT_NE(xml.find("<xs:element ref=\"p:D\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<xs:element ref=\"p:N\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("type=\"p:P_type\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("<p:R "), std::string::npos) << xml;
  // The schema and the data element, each copied as it stands into a file
  // of its own (their namespace declarations go with them).
  const std::string host = drive_.host();
  const std::string split = "/usr/bin/python3 -c \"import sys, xml.dom.minidom as m; d = m.parse(sys.argv[1]); "
                            "s = d.getElementsByTagName('xs:schema')[0]; r = d.getElementsByTagName('p:R')[0]; "
                            "open(sys.argv[2], 'w').write(s.toxml()); open(sys.argv[3], 'w').write(r.toxml())\" '" +
                            host + "/inline.xml' '" + host + "/inline.xsd' '" + host + "/inline.data.xml'";
  ASSERT_EQ(std::system(split.c_str()), 0);
  EXPECT_TRUE(WellFormed(host + "/inline.data.xml", "--schema '" + host + "/inline.xsd'"))
      << xml << "\n" << Read("inline.xsd");

  ASSERT_EQ(save(1, u"C:\\separate.xml"), 1);
  const std::string xsd = Read("separate.xsd");
  EXPECT_NE(xsd.find("<xs:element ref=\"D\" minOccurs=\"0\" maxOccurs=\"unbounded\"/>"), std::string::npos) << xsd;
  EXPECT_NE(xsd.find("xmlns=\"urn:kv:orders\""), std::string::npos) << xsd;
  EXPECT_TRUE(WellFormed(host + "/separate.xml", "--schema '" + host + "/separate.xsd'"))
      << Read("separate.xml") << "\n" << xsd;
}

// Report names may hold characters an XML name cannot ("$", "#", a leading
// digit): their elements bear the names the XML writer makes of them, in
// the data, the schema and the DTD alike, while the values still come from
// the columns the names stand for.
TEST_F(Renderer, XmlElementsOfAnyReportNameAreXmlNames) {
  RPInstance* r = Store(Def(
      u"table(column=(type=number name=amt$ dbname=\"amt\") column=(type=long name=no# dbname=\"no\") "
      u"column=(type=char(10) name=\"2nd\" dbname=\"second\"))\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" name=amt$)\n"
      u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"20\" width=\"50\" name=no#)\n"
      u"group(level=1 by=(\"amt$\") header.height=3)\n"));
  ASSERT_NE(r, nullptr);
  const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
  const double amount = 5.5, number = 7;
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 1, &amount);
  tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &number);
  tblSetItemString(r, row - 1, 3, u"a&b");
  tblBuildGroups(r, 0);
  // The rows as an independent reader takes them back: each row's leaves.
  const auto rows = [&](const std::string& name) {
    const std::string command =
        "python3 -c \"import sys, xml.etree.ElementTree as E\n"
        "for g in E.parse(sys.argv[1]).getroot().iter('names_row'):\n"
        "  print(' '.join(e.tag + '=' + (e.text or '') for e in g.iter() if len(e) == 0))\" '" +
        drive_.host() + "/" + name + "' 2>&1";
    return pdf_testing::RunCommand(command);
  };
  EXPECT_EQ(Save(r, u"C:\\names.xml", 17), 1);
  const std::string xml = FromUtf16(Read("names.xml"));
  EXPECT_NE(xml.find("<names_row><amt_>5.5</amt_><names_group1><no_>7</no_><_2nd>a&amp;b</_2nd></names_group1>"),
            std::string::npos)
      << xml;
  EXPECT_TRUE(WellFormed(drive_.host() + "/names.xml")) << xml;
  EXPECT_EQ(rows("names.xml"), "amt_=5.5 no_=7 _2nd=a&b\n");
  const struct {
    std::int32_t type;
    const char16_t* file;
    const char* data;
    std::string lint;
  } metadata[] = {{1, u"C:\\names.xml", "names.xml", "--schema '" + drive_.host() + "/names.xsd'"},
                  {2, u"C:\\names.xml", "names.xml", "--dtdvalid '" + drive_.host() + "/names.dtd'"}};
  for (const auto& m : metadata) {
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = m.type;
    settings->saveMetadata = 1;
    EXPECT_EQ(rpSaveAsXMLWith(settings, m.file), 1) << m.type;
    EXPECT_TRUE(WellFormed(drive_.host() + "/" + m.data, m.lint)) << m.lint << "\n" << FromUtf16(Read(m.data));
    EXPECT_EQ(rows(m.data), "amt_=5.5 no_=7 _2nd=a&b\n") << m.type;
  }
  EXPECT_NE(FromUtf16(Read("names.xsd")).find("<xs:element name=\"_2nd\""), std::string::npos)
      << FromUtf16(Read("names.xsd"));
  EXPECT_NE(FromUtf16(Read("names.dtd")).find("<!ELEMENT names_group1 (no_, _2nd)>"), std::string::npos)
      << FromUtf16(Read("names.dtd"));
}

// Report names whose XML names are the same get elements of their own: the
// first in column order keeps the XML name, the later ones "_2", "_3", ...,
// never another column's name. The data validates against the schema and
// the DTD of its own save, an independent reader finds one leaf per column
// under a tag of its own, and the import without a template gives every
// column's value back.
TEST_F(Renderer, ColumnsWhoseXmlNamesAreTheSameGetElementsOfTheirOwn) {
  struct Column {
    const char16_t* name;
    bool number;
    const char16_t* value;
  };
  const struct Case {
    const char* what;
    std::vector<Column> columns;
    const char16_t* group;  // the group's by-column, or none
    const char* leaves;     // what the reader finds in the row
  } cases[] = {
      {"a$ and a#", {{u"a$", true, u"5.5"}, {u"a#", false, u"text"}}, nullptr, "a_=5.5 a__2=text"},
      {"amt, amt$ and amt#",
       {{u"amt", true, u"1"}, {u"amt$", false, u"two"}, {u"amt#", true, u"3"}},
       nullptr,
       "amt=1 amt_=two amt__2=3"},
      {"a group by a$ beside a#", {{u"a$", true, u"5.5"}, {u"a#", false, u"text"}}, u"a$", "a_=5.5 a__2=text"},
      {"a column of the suffixed name",
       {{u"a$", true, u"5.5"}, {u"a#", false, u"text"}, {u"a__2", false, u"own"}},
       nullptr,
       "a_=5.5 a__3=text a__2=own"},
  };
  const std::string host = drive_.host();
  const auto run = [](const std::string& command) { return pdf_testing::RunCommand(command + " 2>&1"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string table = u"table(", band;
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
      const std::u16string name = c.columns[i].name;
      table += u"column=(type=" + std::u16string(c.columns[i].number ? u"number" : u"char(10)") + u" name=" + name +
               u" dbname=\"c" + static_cast<char16_t>(u'0' + i) + u"\") ";
      band += u"column(band=detail id=" + std::u16string(1, static_cast<char16_t>(u'1' + i)) + u" x=\"" +
              static_cast<char16_t>(u'0' + i) + u"0\" y=\"0\" height=\"20\" width=\"10\" name=" + name + u")\n";
    }
    std::u16string definition = table + u")\ndetail(height=20)\n" + band;
    if (c.group) definition += u"group(level=1 by=(\"" + std::u16string(c.group) + u"\") header.height=3)\n";
    const auto fill = [&](RPInstance* r) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      for (std::size_t i = 0; i < c.columns.size(); ++i) {
        const auto column = static_cast<std::int32_t>(i + 1);
        if (c.columns[i].number) {
          const double v = std::stod(kvp::text::to_utf8(c.columns[i].value));
          tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, column, &v);
        } else {
          tblSetItemString(r, row - 1, column, c.columns[i].value);
        }
      }
      if (c.group) tblBuildGroups(r, 0);
    };
    RPInstance* r = Store(Def(definition));
    ASSERT_NE(r, nullptr);
    fill(r);
    // The data alone, then with its schema, then with its DTD beside it.
    ASSERT_EQ(Save(r, u"C:\\same.xml", 17), 1);
    for (std::int32_t type : {1, 2}) {
      auto* settings = new RPXMLExportSettings(r);
      settings->metadataType = type;
      settings->saveMetadata = 1;
      const std::u16string file = type == 1 ? u"C:\\typed.xml" : u"C:\\declared.xml";
      ASSERT_EQ(rpSaveAsXMLWith(settings, file.c_str()), 1) << type;
    }
    const std::string xsd = FromUtf16(Read("typed.xsd")), dtd = FromUtf16(Read("declared.dtd"));
    EXPECT_TRUE(WellFormed(host + "/typed.xml", "--schema '" + host + "/typed.xsd'")) << xsd;
    EXPECT_TRUE(WellFormed(host + "/declared.xml", "--dtdvalid '" + host + "/declared.dtd'")) << dtd;
    // Each row's leaves as the reader takes them, with their tags distinct.
    for (const char* file : {"same.xml", "typed.xml", "declared.xml"}) {
      const std::string leaves = run(
          "python3 -c \"import sys, xml.etree.ElementTree as E\n"
          "for g in E.parse(sys.argv[1]).getroot():\n"
          "  if not g.tag.endswith('_row'): continue\n"
          "  leaves = [e for e in g.iter() if len(e) == 0]\n"
          "  assert len(set(e.tag for e in leaves)) == len(leaves), 'tags repeat'\n"
          "  print(' '.join(e.tag + '=' + (e.text or '') for e in leaves))\" '" +
          host + "/" + file + "'");
      EXPECT_EQ(leaves, std::string(c.leaves) + "\n") << file;
    }
    // The schema and the DTD declare each leaf by the data's name.
    std::istringstream tags(c.leaves);
    for (std::string leaf; tags >> leaf;) {
      const std::string tag = leaf.substr(0, leaf.find('='));
      EXPECT_NE(xsd.find("<xs:element name=\"" + tag + "\""), std::string::npos) << tag << "\n" << xsd;
      EXPECT_NE(dtd.find("<!ELEMENT " + tag + " "), std::string::npos) << tag << "\n" << dtd;
    }
    // Imported without a template: every column's value. (A grouped save
    // imports the leaves of each element as a row of their own.)
    for (const char16_t* file : {u"C:\\same.xml", u"C:\\typed.xml"}) {
      if (c.group) break;
      RPInstance* back = Store(Def(definition));
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(Import(back, file, 0x0408), 1) << kvp::text::to_utf8(file);
      for (std::size_t i = 0; i < c.columns.size(); ++i) {
        const auto column = static_cast<std::int32_t>(i + 1);
        if (c.columns[i].number)
          EXPECT_EQ(Number(back, 1, column), std::stod(kvp::text::to_utf8(c.columns[i].value))) << column;
        else
          EXPECT_EQ(Names(back, column), c.columns[i].value) << column;
      }
    }
  }
}

// The schema or DTD of an external-metadata save goes beside its data, in a
// folder whose name holds a full stop too.
TEST_F(Renderer, MetadataFilesGoBesideTheirDataInADottedFolder) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}});
  drive_.mkdir("data.v2");
  for (const auto& [type, extension] : {std::pair{1, ".xsd"}, std::pair{2, ".dtd"}}) {
    auto* settings = new RPXMLExportSettings(r);
    settings->metadataType = type;
    settings->saveMetadata = 1;
    EXPECT_EQ(rpSaveAsXMLWith(settings, u"C:\\data.v2\\orders"), 1) << extension;
    EXPECT_TRUE(drive_.exists(std::string("data.v2/orders") + extension)) << extension;
    EXPECT_FALSE(drive_.exists(std::string("data") + extension)) << extension;
  }
  EXPECT_TRUE(WellFormed(drive_.host() + "/data.v2/orders", "--dtdvalid '" + drive_.host() + "/data.v2/orders.dtd'"));
}

// ---------------------------------------------------------------- export and import definitions

TEST(TemplateLists, TheChainAndTheTemplatesLinkFindAndCount) {
  auto* head = static_cast<CRP_DataTemplateList*>(CreateExportDataList());
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->FindListByKind(RP_LIST_XML), head);
  IRP_DataTemplateList* pdf = head->FindListByKind(RP_LIST_PDF);
  IRP_DataTemplateList* xhtml = head->FindListByKind(RP_LIST_XHTML);
  ASSERT_NE(pdf, nullptr);
  ASSERT_NE(xhtml, nullptr);
  EXPECT_EQ(head->GetNextList(), pdf);
  EXPECT_EQ(pdf->GetNextList(), xhtml);
  EXPECT_EQ(xhtml->GetPrevList(), pdf);
  EXPECT_EQ(pdf->FindListByKind(RP_LIST_XML), nullptr) << "the search goes forward only";
  EXPECT_NE(head->GetProperties(), nullptr);
  EXPECT_NE(pdf->GetProperties(), nullptr);
  EXPECT_EQ(xhtml->GetProperties(), nullptr);
  EXPECT_EQ(static_cast<IRP_ExportDataXMLTemplateListProp*>(head->GetProperties())->GetHeadGroups(), 1);

  auto* list = static_cast<CRP_ExportDataXMLTemplateList*>(head);
  IRP_ExportDataXMLTemplate* a = CreateXMLTemplate();
  IRP_ExportDataXMLTemplate* c = CreateXMLTemplate();
  IRP_ExportDataXMLTemplate* b = CreateXMLTemplate();
  RPStringRef na(u"a"), nb(u"b"), nc(u"c");
  a->SetName(na.get());
  b->SetName(nb.get());
  c->SetName(nc.get());
  a->InsertAfter(c);
  c->InsertBefore(b);
  list->SetFirstTemplate(a);
  EXPECT_EQ(rpCountXMLTemplates(a), 3);
  IRP_ExportDataXMLTemplate* found = nullptr;
  a->FindByName(nb.get(), &found);
  EXPECT_EQ(found, b);
  c->FindByName(na.get(), &found);
  EXPECT_EQ(found, nullptr) << "never backwards";
  IRP_ImportDataXMLTemplate* view = nullptr;
  a->GetImportInterface()->FindByName(nc.get(), &view);
  EXPECT_EQ(view, c->GetImportInterface());
  b->Delete();
  EXPECT_EQ(rpCountXMLTemplates(a), 2);

  // The chain counts together: one more reference on the head is one more
  // on every list after it; releasing the head's last frees all.
  EXPECT_EQ(head->AddRef(), 2);
  EXPECT_EQ(head->Release(), 1);
  EXPECT_EQ(head->Release(), 0);
}

TEST_F(Renderer, ExportXmlStatementsChooseTheTemplateAndTheMetadataOfTheSave) {
  const std::u16string definition =
      kStaff +
      u"export.xml(useTemplate=\"people\" metadatatype=1 savemetadata=1 "
      u"template=(name=\"other\" xml=\"<o/>\") "
      u"template=(name=\"people\" comment=\"c\" xml=\"<people><who __kvband=~\"detail~\" n=~\"x~~tqty~\">name</who>"
      u"</people>\"))\n"
      u"import.xml(useTemplate=\"people\" trace=yes tracefile=\"C:\\t.txt\")\n";
  RPInstance* r = Store(definition);
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  EXPECT_EQ(Save(r, u"C:\\out.xml", 17), 1);
  const std::string xml = FromUtf16(Read("out.xml"));
  EXPECT_NE(xml.find("<people xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xsi:noNamespaceSchemaLocation=\"out.xsd\"><who n=\"3\">Ann</who><who n=\"4\">Bo</who></people>"),
            std::string::npos)
      << xml;
  EXPECT_TRUE(WellFormed(drive_.host() + "/out.xml", "--schema '" + drive_.host() + "/out.xsd'"))
      << xml << "\n" << FromUtf16(Read("out.xsd"));

  const struct {
    const char16_t* item;
    const char* answer;
  } described[] = {
      {u"rowpane.export.xml.metadatatype", "XMLSchema!"},   {u"rowpane.export.xml.savemetadata", "MetaDataExternal!"},
      {u"rowpane.export.xml.templatecount", "2"},           {u"rowpane.export.xml.usetemplate", "people"},
      {u"rowpane.export.xml.headgroups", "?"},              {u"rowpane.import.xml.trace", "yes"},
      {u"rowpane.import.xml.tracefile", "C:\\t.txt"},
  };
  for (const auto& d : described) {
    char16_t* answer = Get_Describe(r, d.item);
    EXPECT_EQ(Ascii(answer ? answer : u"(none)"), d.answer) << Ascii(d.item);
    if (answer) kvstg_fee(r->storage, answer);
  }
  // The statements are written back and compile again to the same.
  char16_t* syntax = Get_Describe(r, u"rowpane.syntax");
  ASSERT_NE(syntax, nullptr);
  const std::u16string written(syntax);
  kvstg_fee(r->storage, syntax);
  EXPECT_NE(Ascii(written).find("export.xml(useTemplate=\"people\" metadatatype=1 savemetadata=1  template=(name=\"other\" "
                                "xml=\"<o/>\") template=(comment=\"c\" name=\"people\" xml=\"<people>"),
            std::string::npos)
      << Ascii(written);
  EXPECT_NE(Ascii(written).find("import.xml(useTemplate=\"people\"  trace=yes tracefile=\"C:~\\t.txt\" )"),
            std::string::npos)
      << Ascii(written);
  RPInstance* again = Store(written);
  ASSERT_NE(again, nullptr);
  char16_t* count = Get_Describe(again, u"rowpane.export.xml.templatecount");
  EXPECT_EQ(Ascii(count ? count : u""), "2");
  if (count) kvstg_fee(again->storage, count);

  // An unknown attribute and templateCount refuse the statement.
  for (const char16_t* bad : {u"export.xml(nosuch=1)\n", u"export.xml(templateCount=2)\n"}) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    EXPECT_EQ(rpCompile((kStaff + bad).c_str(), error, nullptr, 0), nullptr) << Ascii(bad);
  }
}

TEST_F(Renderer, ExportAndImportXmlSettingsAreModifiedAndDescribed) {
  RPInstance* r = Store(kStaff +
                        u"export.xml(metadatatype=1 savemetadata=1 template=(name=\"a\" xml=\"x\") "
                        u"template=(name=\"b\" xml=\"<b/>\"))\n"
                        u"import.xml(trace=yes tracefile=\"C:\\t.txt\")\n");
  ASSERT_NE(r, nullptr);
  auto describe = [&](const char16_t* item) {
    char16_t* answer = Get_Describe(r, item);
    const std::string out = answer ? Ascii(answer) : "(none)";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  };
  const std::string failed = describe(u"rowpane.export.xml.nosuch");
  const struct {
    const char16_t* item;
    std::string answer;
  } paths[] = {{u"rowpane.export.xml.template[2].name", "b"},  {u"rowpane.export.xml.template[0].name", "a"},
               {u"rowpane.export.xml.template[1].xml", "x"},   {u"rowpane.export.xml.template[3].name", failed},
               {u"rowpane.export.xml.template", failed},       {u"rowpane.export.xml.template.name", ""},
               {u"rowpane.export.xml.template[1].nosuch", failed}};
  for (const auto& p : paths) EXPECT_EQ(describe(p.item), p.answer) << Ascii(p.item);

  const struct {
    const char16_t* request;
    bool ok;
    const char16_t* item;
    const char* answer;
  } modifies[] = {
      {u"rowpane.export.xml.metadatatype=xmldtd!", true, u"rowpane.export.xml.metadatatype", "XMLDTD!"},
      {u"rowpane.export.xml.metadatatype=3", false, u"rowpane.export.xml.metadatatype", "XMLDTD!"},
      {u"rowpane.export.xml.metadatatype='1'", true, u"rowpane.export.xml.metadatatype", "XMLSchema!"},
      {u"rowpane.export.xml.metadatatype=xmlsome!", false, u"rowpane.export.xml.metadatatype", "XMLSchema!"},
      {u"rowpane.export.xml.savemetadata=MetaDataInternal!", true, u"rowpane.export.xml.savemetadata",
       "MetaDataInternal!"},
      {u"rowpane.export.xml.savemetadata=2", false, u"rowpane.export.xml.savemetadata", "MetaDataInternal!"},
      {u"rowpane.export.xml.headGroups=no", true, u"rowpane.export.xml.headgroups", "no"},
      {u"rowpane.export.xml.includewhitespace='1\t1=1'", true, u"rowpane.export.xml.includewhitespace",
       "\"1\t1=1\""},
      {u"rowpane.export.xml.useTemplate='nosuch'", true, u"rowpane.export.xml.usetemplate", "?"},
      {u"rowpane.export.xml.useTemplate='b'", true, u"rowpane.export.xml.usetemplate", "b"},
      {u"rowpane.export.xml.template[1].name='z'", false, u"rowpane.export.xml.template[1].name", "a"},
      {u"rowpane.export.xml.templateCount=3", false, u"rowpane.export.xml.templatecount", "2"},
      {u"rowpane.import.xml.trace=no", true, u"rowpane.import.xml.trace", "no"},
      {u"rowpane.import.xml.trace='YES'", true, u"rowpane.import.xml.trace", "yes"},
      {u"rowpane.import.xml.trace=maybe", false, u"rowpane.import.xml.trace", "yes"},
      {u"rowpane.import.xml.tracefile='C:\\other.txt'", true, u"rowpane.import.xml.tracefile", "C:\\other.txt"},
      {u"rowpane.import.xml.tracefile=5", false, u"rowpane.import.xml.tracefile", "C:\\other.txt"},
      {u"rowpane.import.xml.useTemplate='a'", true, u"rowpane.import.xml.usetemplate", "a"},
  };
  for (const auto& m : modifies) {
    char16_t* error = rpModifyApply(r->report, m.request);
    EXPECT_EQ(error == nullptr, m.ok) << Ascii(m.request) << ": " << (error ? Ascii(error) : "");
    if (error) kvstg_fee(r->storage, error);
    EXPECT_EQ(describe(m.item), m.answer) << Ascii(m.request);
  }
  // What Modify stored is written back as statements that compile again.
  char16_t* syntax = Get_Describe(r, u"rowpane.syntax");
  ASSERT_NE(syntax, nullptr);
  const std::u16string written(syntax);
  kvstg_fee(r->storage, syntax);
  RPInstance* again = Store(written);
  ASSERT_NE(again, nullptr) << Ascii(written.c_str());
  char16_t* kind = Get_Describe(again, u"rowpane.export.xml.metadatatype");
  EXPECT_EQ(Ascii(kind ? kind : u""), "XMLSchema!");
  if (kind) kvstg_fee(again->storage, kind);
}

// The import list finds its templates in the export list as that list is
// at each use: after export.xml gives new templates, and after a designer
// deletes the first one, what the list had before is gone (the suite runs
// this once more in the heap's debug mode, which fails on a freed block).
TEST_F(Renderer, TheImportListFollowsTheTemplatesOfTheExportList) {
  RPInstance* r = Store(kStaff +
                        u"export.xml(template=(name=\"a\" xml=\"<p><r __kvband=~\"detail~\">name</r></p>\") "
                        u"template=(name=\"b\" xml=\"<b/>\"))\n"
                        u"import.xml(useTemplate=\"a\")\n"
                        u"export.xml(template=(name=\"c\" xml=\"<p><r __kvband=~\"detail~\">name</r></p>\") "
                        u"template=(name=\"d\" xml=\"<q><s __kvband=~\"detail~\">name</s></q>\"))\n");
  ASSERT_NE(r, nullptr);
  auto useTemplate = [&](const char16_t* name) {
    const std::u16string request = u"rowpane.import.xml.useTemplate='" + std::u16string(name) + u"'";
    char16_t* error = rpModifyApply(r->report, request.c_str());
    EXPECT_EQ(error, nullptr) << Ascii(name) << ": " << (error ? Ascii(error) : "");
    if (error) kvstg_fee(r->storage, error);
    char16_t* answer = Get_Describe(r, u"rowpane.import.xml.usetemplate");
    const std::string out = answer ? Ascii(answer) : "(none)";
    if (answer) kvstg_fee(r->storage, answer);
    return out;
  };
  CRP_ImportDataXMLTemplateList* imports = rpXMLGetImportList(r);
  CRP_ExportDataXMLTemplateList* exports = rpXMLGetExportList(r);
  ASSERT_NE(imports, nullptr);
  ASSERT_NE(exports, nullptr);
  EXPECT_EQ(imports->GetFirstTemplate(), exports->First()->GetImportInterface());
  EXPECT_EQ(useTemplate(u"c"), "c");
  EXPECT_EQ(useTemplate(u"a"), "c") << "a went with the first export.xml";
  EXPECT_EQ(Import(r, u"<p><r>Ann</r><r>Bo</r></p>", 0x0402), 2) << "through c";
  EXPECT_EQ(Names(r), u"Ann|Bo");

  // A designer deletes the first template and gives the list the next.
  IRP_ExportDataXMLTemplate* first = exports->First();
  IRP_ExportDataXMLTemplate* next = nullptr;
  first->GetNext(&next);
  first->Delete();
  exports->SetFirstTemplate(next);
  EXPECT_EQ(imports->GetFirstTemplate(), next->GetImportInterface());
  EXPECT_EQ(useTemplate(u"c"), "c") << "refused: c is gone, the setting stays";
  EXPECT_EQ(useTemplate(u"d"), "d");
  EXPECT_EQ(Import(r, u"<q><s>Cy</s></q>", 0x0402), 1) << "through d";
  EXPECT_EQ(Names(r), u"Ann|Bo|Cy");
  EXPECT_EQ(useTemplate(u"c"), "d");

  // Without templates the list has none; a list of no report has none.
  exports->DeleteTemplates();
  EXPECT_EQ(imports->GetFirstTemplate(), nullptr);
  auto* alone = static_cast<CRP_ImportDataXMLTemplateList*>(CreateImportDataList());
  IRP_ExportDataXMLTemplate* given = CreateXMLTemplate();
  ASSERT_NE(alone, nullptr);
  ASSERT_NE(given, nullptr);
  alone->SetFirstTemplate(given->GetImportInterface());
  EXPECT_EQ(alone->GetFirstTemplate(), nullptr) << "it keeps no template of its own";
  given->Delete();
  alone->Release();
}

namespace {

std::uint32_t Field(const std::vector<std::uint8_t>& block, std::size_t at, bool big, std::uint32_t width = 4) {
  std::uint32_t v = 0;
  for (std::uint32_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(block[at + (big ? width - 1 - i : i)]) << (8 * i);
  return v;
}

}  // namespace

TEST_F(Renderer, ExportAndImportListsSurviveTheBinaryForm) {
  const std::u16string definition =
      kStaff +
      u"export.xml(useTemplate=\"b\" headGroups=\"no\" metadatatype=2 savemetadata=1 "
      u"template=(name=\"a\" comment=\"c\" xml=\"<p><r>name</r></p>\" encoding=\"UTF-8\" publicid=\"p\" "
      u"systemid=\"s\" internalsubset=\"i\" options=\"o\") template=(name=\"b\" xml=\"<q><r>qty</r></q>\"))\n"
      u"import.xml(useTemplate=\"a\" trace=yes tracefile=\"C:\\t.txt\")\n"
      u"export.pdf(method=1 distill.customPostScript=\"yes\")\n"
      u"export.xhtml(usetemplate=\"x\" template=(name=\"x\" comment=\"xc\" xhtml=\"<div/>\"))\n";
  RPInstance* r = Store(definition);
  ASSERT_NE(r, nullptr);
  auto syntax = [](RPInstance* of) {
    char16_t* text = Get_Describe(of, u"rowpane.syntax");
    const std::string out = text ? Ascii(text) : "(none)";
    if (text) kvstg_fee(of->storage, text);
    return out;
  };
  const std::string written = syntax(r);
  ASSERT_NE(written.find("export.xhtml("), std::string::npos) << written;
  for (const bool big : {false, true}) {
    RPBinWriteContext w(r, big);
    ASSERT_EQ(rpBinSaveInstance(&w, r), 1u);
    ASSERT_TRUE(w.ok);
    // The instance names the XML list record and the import list record;
    // the records hold together as stored.
    auto block = [&](std::uint32_t n) -> const std::vector<std::uint8_t>& { return w.blocks.at(n - 1); };
    const std::uint32_t xml = Field(block(1), 930, big), import = Field(block(1), 934, big);
    ASSERT_EQ(block(xml).size(), 24u);
    EXPECT_EQ(Field(block(xml), 16, big, 2), 2u);
    const std::uint32_t first = Field(block(xml), 20, big);
    ASSERT_EQ(block(first).size(), 40u);
    const std::uint32_t second = Field(block(first), 0, big);
    ASSERT_EQ(block(second).size(), 40u);
    EXPECT_EQ(Field(block(second), 4, big), first);
    EXPECT_EQ(Field(block(second), 0, big), 0u);
    EXPECT_EQ(Field(block(first), 4, big), 0u);
    const std::uint32_t pdf = Field(block(xml), 0, big);
    ASSERT_EQ(block(pdf).size(), 20u);
    EXPECT_EQ(Field(block(pdf), 4, big), xml);
    const std::uint32_t xhtml = Field(block(pdf), 0, big);
    ASSERT_EQ(block(xhtml).size(), 16u);
    EXPECT_EQ(Field(block(xhtml), 0, big), 0u);
    ASSERT_EQ(block(import).size(), 16u) << "with the trace flag and file";
    EXPECT_EQ(Field(block(import), 8, big), 1u);

    // Loaded (twice from one image), the report writes the same statements.
    const std::vector<std::uint8_t> image = w.Image();
    for (int copy = 0; copy < 2; ++copy) {
      RPInstance* back = rpBinLoadFromImage(image.data(), image.size());
      ASSERT_NE(back, nullptr) << big;
      EXPECT_EQ(syntax(back), written) << big;
      auto* imports = rpXMLGetImportList(back);
      ASSERT_NE(imports, nullptr);
      ASSERT_NE(rpXMLGetExportList(back), nullptr);
      EXPECT_EQ(imports->First(), rpXMLGetExportList(back)->First()->GetImportInterface());
      rpBinFreeInstance(back);
    }

    // The previous-list fields are not read; a template chain that runs
    // into itself, or a record of the wrong size, fails the load whole.
    std::vector<std::vector<std::uint8_t>> kept = w.blocks;
    w.blocks.at(pdf - 1)[4] ^= 0x55;
    w.blocks.at(xhtml - 1)[5] ^= 0x55;
    std::vector<std::uint8_t> changed = w.Image();
    RPInstance* back = rpBinLoadFromImage(changed.data(), changed.size());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(syntax(back), written);
    rpBinFreeInstance(back);
    w.blocks = kept;
    rpBinPutNumber(w.blocks.at(second - 1).data(), 4, first, big);
    changed = w.Image();
    EXPECT_EQ(rpBinLoadFromImage(changed.data(), changed.size()), nullptr) << big;
    w.blocks = kept;
    w.blocks.at(import - 1).resize(12);  // neither 8 nor 16 bytes
    changed = w.Image();
    EXPECT_EQ(rpBinLoadFromImage(changed.data(), changed.size()), nullptr) << big;
  }

  // An import list that does not trace keeps its 8-byte record.
  RPInstance* untraced = Store(kStaff + u"export.xml(template=(name=\"a\" xml=\"<p/>\"))\nimport.xml(useTemplate=\"a\")\n");
  ASSERT_NE(untraced, nullptr);
  RPBinWriteContext w(untraced);
  ASSERT_EQ(rpBinSaveInstance(&w, untraced), 1u);
  EXPECT_EQ(w.blocks.at(Field(w.blocks.at(0), 934, false) - 1).size(), 8u);
  const std::vector<std::uint8_t> stored = w.Image();
  RPInstance* reread = rpBinLoadFromImage(stored.data(), stored.size());
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(syntax(reread), syntax(untraced));
  rpBinFreeInstance(reread);

  // A report without the statements stores no list records and loads none.
  RPInstance* plain = Store();
  ASSERT_NE(plain, nullptr);
  const std::vector<std::uint8_t> image = rpBinSaveToImage(plain);
  RPInstance* back = rpBinLoadFromImage(image.data(), image.size());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->exportTemplates, nullptr);
  EXPECT_EQ(back->importTemplates, nullptr);
  EXPECT_EQ(syntax(back), syntax(plain));
  rpBinFreeInstance(back);
}

// ---------------------------------------------------------------- dBase import

namespace {

struct DbfField {
  const char* name;
  char type;
  std::uint8_t length;
};

// A dBase III table of the fields and records ("*" first marks a deleted
// record); reserved bytes after the descriptors when asked for.
std::string DbaseFile(const std::vector<DbfField>& fields, const std::vector<std::string>& records, bool endMark,
                      std::size_t reserved = 0, char version = 3) {
  std::uint16_t recordLength = 1;
  for (const DbfField& f : fields) recordLength = static_cast<std::uint16_t>(recordLength + f.length);
  const std::uint16_t headerLength = static_cast<std::uint16_t>(32 + 32 * fields.size() + 1 + reserved);
  std::string out(32, '\0');
  out[0] = version;
  out[4] = static_cast<char>(records.size());
  out[8] = static_cast<char>(headerLength & 0xFF);
  out[9] = static_cast<char>(headerLength >> 8);
  out[10] = static_cast<char>(recordLength & 0xFF);
  out[11] = static_cast<char>(recordLength >> 8);
  for (const DbfField& f : fields) {
    std::string d(32, '\0');
    d.replace(0, std::strlen(f.name), f.name);
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    out += d;
  }
  out += '\x0D';
  out += std::string(reserved, '\0');
  for (const std::string& r : records) {
    std::string record = r;
    record.resize(recordLength, ' ');
    out += record;
  }
  if (endMark) out += '\x1A';
  return out;
}

const std::vector<DbfField> kDbfStaff = {{"NAME", 'C', 10}, {"QTY", 'N', 5}, {"HIRED", 'D', 8}};

// A record of kDbfStaff: the mark, the name left and the quantity right
// in their fields, the date's eight characters.
std::string Record(char mark, const std::string& name, const std::string& qty, const std::string& date) {
  return std::string(1, mark) + name + std::string(10 - name.size(), ' ') + std::string(5 - qty.size(), ' ') + qty +
         date;
}

}  // namespace

TEST_F(Renderer, DbaseImportReadsTheLiveRecordsOfATable) {
  const std::vector<std::string> records = {Record(' ', "Ann", "3", "20240131"), Record('*', "Gone", "9", "20240101"),
                                            Record(' ', "Bo", "1234", "        "),
                                            Record(' ', "Cy", "7", "2023    ")};
  drive_.put("staff.dbf", DbaseFile(kDbfStaff, records, true));
  drive_.put("noend.dbf", DbaseFile(kDbfStaff, records, false, 7));
  for (const char16_t* file : {u"C:\\staff.dbf", u"C:\\noend.dbf"}) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    // The deleted record is passed over, blanks around numbers and texts
    // go, an empty date leaves the column as it was, and a date without
    // month and day is the first of January.
    EXPECT_EQ(Import(r, file, 0x0208), 3) << Ascii(file);
    EXPECT_EQ(Names(r), u"Ann|Bo|Cy");
    EXPECT_EQ(Number(r, 1, 2), 3);
    EXPECT_EQ(Number(r, 2, 2), 1234);
    RPDataBuffer* b = r->dataTable->primaryBuffer;
    const auto* hired = static_cast<const SHTime*>(b->GetItem(0, 3));
    ASSERT_NE(hired, nullptr);
    EXPECT_EQ(hired->year + 1900, 2024);
    EXPECT_EQ(hired->month, 0);
    EXPECT_EQ(hired->day, 31);
    EXPECT_EQ(b->GetItem(1, 3), nullptr);
    const auto* year = static_cast<const SHTime*>(b->GetItem(2, 3));
    ASSERT_NE(year, nullptr);
    EXPECT_EQ(year->year + 1900, 2023);
    EXPECT_EQ(year->month, 0);
    EXPECT_EQ(year->day, 1);
  }

  // The start row counts live records; the file-by-extension request
  // finds the importer.
  RPInstance* r = Store();
  EXPECT_EQ(Import(r, u"C:\\staff.dbf", 0x0004, 2), 2);
  EXPECT_EQ(Names(r), u"Bo|Cy");
  RPInstance* fromZero = Store();
  EXPECT_EQ(Import(fromZero, u"C:\\staff.dbf", 0x0208, 0, 2), 2) << "a first row below 1 is the first";
  EXPECT_EQ(Names(fromZero), u"Ann|Bo");

  // A table that the shared dBase writer wrote reads back.
  RPInstance* source = Store();
  Fill(source, {{u"Dee", 5, 4, 1}, {u"Eve", 6, 5, 2}});
  ASSERT_EQ(Save(source, u"C:\\written.dbf", 9), 2);
  RPInstance* back = Store();
  EXPECT_EQ(Import(back, u"C:\\written.dbf", 0x0208), 2);
  EXPECT_EQ(Names(back), u"Dee|Eve");
  EXPECT_EQ(Number(back, 2, 2), 6);
}

// A wide decimal saved as dBase: a value too long for its number field
// only by fraction digits keeps those that fit, rounded, and the save
// succeeds; one whose sign and integer digits do not fit fails the save and
// leaves no file. dbfread reads the dBase III tables; the dBase II records
// are read as they stand.
TEST_F(Renderer, WideDecimalsSaveAsDbaseWithTheFractionThatFits) {
  struct Case {
    const char16_t* value;
    std::int32_t type;
    const char* read;  // dbfread's value (dBase III) or the record's field (dBase II); none: no file
  } cases[] = {
      {u"-1234567890.5", 9, "-1234567890.5"},
      {u"-1234567890.5", -9, "-1234567890.5"},
      {u"-1234567890.5", 8, "-1234567890.5000"},
      {u"-1234567890.5", -8, "-1234567890.5000"},
      {u"-123456789.5", 9, "-123456789.5"},
      {u"-123456789.5", 8, "-123456789.50000"},
      {u"9999999999.9999996", 9, "10000000000.0"},
      {u"-12345678901234567.5", 9, nullptr},
      {u"-1234567890123456.5", 8, nullptr},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.value) + " as " + std::to_string(k.type));
    RPInstance* r = Store(Def(u"table(column=(type=decimal(6) name=amount dbname=\"amount\"))\n"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    ASSERT_EQ(tblSetItemString(r, 0, 1, k.value), 0);
    std::remove((drive_.host() + "/wide.dbf").c_str());
    const std::int32_t saved = Save(r, u"C:\\wide.dbf", k.type);
    if (!k.read) {
      EXPECT_EQ(saved, -1);
      EXPECT_FALSE(Exists("wide.dbf"));
      continue;
    }
    ASSERT_EQ(saved, 1);
    if (k.type == 8 || k.type == -8) {
      const std::string b = Read("wide.dbf");
      ASSERT_EQ(b.size(), 521u + 17u + 1u);
      const std::string field = b.substr(522, 16);
      EXPECT_EQ(field.substr(field.find_first_not_of(' ')), k.read);
      continue;
    }
    EXPECT_EQ(kvshared::saveas::testing::run_python(drive_, R"(
import sys
from dbfread import DBF
for record in DBF(sys.argv[1] + '/wide.dbf'):
    print(repr(record['AMOUNT']))
)", drive_.host()),
              std::string(k.read) + "\n");
  }
}

// A dBase III table that another program wrote (and a second reader reads
// back): its live records, its dates in the order of the short-date setting.
TEST_F(Renderer, DbaseTablesOfAnotherWriterImportTheirLiveRecords) {
  const std::string listed = kvshared::saveas::testing::run_python(drive_, R"(
import datetime, sys, warnings
warnings.simplefilter('ignore')
import dbf, dbfread
name = sys.argv[1] + '/others.dbf'
table = dbf.Table(name, 'name C(10); qty N(5,0); hired D', dbf_type='db3')
table.open(mode=dbf.READ_WRITE)
for record in (('Ann', 3, datetime.date(2024, 1, 31)), ('Gone', 9, datetime.date(2023, 5, 1)),
               ('Cy', 1234, datetime.date(1999, 12, 6))):
    table.append(record)
dbf.delete(table[1])
table.close()
read = dbfread.DBF(name, load=True)
for record in read.records:
    print(record['NAME'], record['QTY'], record['HIRED'].isoformat())
print('deleted', len(read.deleted))
)", drive_.host());
  ASSERT_EQ(listed, "Ann 3 2024-01-31\nCy 1234 1999-12-06\ndeleted 1\n");
  for (const char16_t* order : {u"0", u"1", u"2"}) {
    kvp::profile::write_profile_string(u"intl", u"iDate", order);
    kvshared_intl();
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, u"C:\\others.dbf", 0x0208), 2) << Ascii(order);
    EXPECT_EQ(Names(r), u"Ann|Cy") << Ascii(order);
    EXPECT_EQ(Number(r, 2, 2), 1234) << Ascii(order);
    const struct {
      std::int32_t row;
      int year, month, day;
    } dates[] = {{0, 2024, 1, 31}, {1, 1999, 12, 6}};
    for (const auto& d : dates) {
      const auto* hired = static_cast<const SHTime*>(r->dataTable->primaryBuffer->GetItem(d.row, 3));
      ASSERT_NE(hired, nullptr) << Ascii(order);
      EXPECT_EQ(hired->year + 1900, d.year) << Ascii(order);
      EXPECT_EQ(hired->month + 1, d.month) << Ascii(order);
      EXPECT_EQ(hired->day, d.day) << Ascii(order);
    }
  }
  kvp::profile::write_profile_string(u"intl", u"iDate", nullptr);
  kvshared_intl();
}

TEST_F(Renderer, DbaseImportRefusesFilesItCannotRead) {
  const std::string whole = DbaseFile(kDbfStaff, {Record(' ', "Ann", "3", "20240131")}, true);
  drive_.put("version.dbf", DbaseFile(kDbfStaff, {Record(' ', "Ann", "3", "20240131")}, true, 0, '\x30'));
  drive_.put("header.dbf", whole.substr(0, 40));
  drive_.put("record.dbf", whole.substr(0, whole.size() - 6));
  // Fields that run past the record length.
  std::string wide = whole;
  wide[10] = 5;
  drive_.put("wide.dbf", wide);
  const std::pair<const char16_t*, std::int32_t> cases[] = {{u"C:\\version.dbf", -10},
                                                            {u"C:\\header.dbf", -7},
                                                            {u"C:\\record.dbf", -7},
                                                            {u"C:\\wide.dbf", -7},
                                                            {u"C:\\missing.dbf", -5}};
  for (const auto& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, c.first, 0x0208), c.second) << Ascii(c.first);
    EXPECT_EQ(r->dataTable->primaryBuffer->rowCount, 0) << Ascii(c.first);
  }
}

// ---------------------------------------------------------------- XML import

TEST_F(Renderer, XmlImportReadsBackWhatTheXmlSaveWrote) {
  RPInstance* source = Store();
  ASSERT_NE(source, nullptr);
  Fill(source, {{u"A&B <c>", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  tblSetItemValue(source, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 2, 4, nullptr);
  ASSERT_EQ(Save(source, u"C:\\staff.xml", 17), 1);
  RPInstance* back = Store();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Import(back, u"C:\\staff.xml", 0x0408), 2);
  EXPECT_EQ(Names(back), u"A&B <c>|Bo");
  EXPECT_EQ(Number(back, 1, 2), 3);
  EXPECT_EQ(Number(back, 2, 2), 4);
  const auto* hired = static_cast<const SHTime*>(back->dataTable->primaryBuffer->GetItem(1, 3));
  ASSERT_NE(hired, nullptr);
  EXPECT_EQ(hired->year + 1900, 2024);
  EXPECT_EQ(hired->month, 2);
  EXPECT_EQ(hired->day, 5);
  EXPECT_EQ(Number(back, 1, 4), 1.5);
  EXPECT_EQ(back->dataTable->primaryBuffer->GetItem(1, 4), nullptr) << "an empty element leaves the column as it was";
  EXPECT_EQ(Import(back, u"C:\\staff", 0x0408), 2) << "the extension is added to a name without one";
  EXPECT_EQ(back->dataTable->primaryBuffer->rowCount, 4);
}

// A text that XML cannot hold (a control character other than tab, line
// feed and carriage return, an unpaired surrogate, U+FFFF) fails the XML
// save and leaves the old file as it was; any other text is written so that
// Python's reader and the XML import give it back unchanged. Both through a
// column object and through the column's expression of a report without one.
TEST_F(Renderer, AnXmlSaveOfATextThatXmlCannotHoldFailsAndOtherTextsReadBack) {
  const std::u16string table = u"table(column=(type=char(40) name=t dbname=\"t\") "
                               u"column=(type=long name=n dbname=\"n\"))\n";
  const std::u16string objects = u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" name=t)\n"
                                 u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"20\" width=\"50\" name=n)\n";
  const struct {
    const char16_t* text;
    bool holds;
  } cases[] = {
      {u"a\x01z", false},
      {u"\x1F", false},
      {u"\x0B\x0C", false},
      {u"lone \xD800 high", false},
      {u"lone \xDC00 low", false},
      {u"end \xFFFF", false},
      {u"tab\tLF\nCR\rCRLF\r\n", true},
      {u"\xD83D\xDE00 pair, \x7F, \xFFFD, ]]> & <x>", true},
      {u"  spaced  ", true},
  };
  for (const std::u16string& layout : {table + objects, table}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(Ascii(c.text));
      RPInstance* r = SaveAsReportTest::Store(Def(layout));
      ASSERT_NE(r, nullptr);
      ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
      tblSetItemString(r, 0, 1, c.text);
      const double n = 7;
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, 1, 2, &n);
      drive_.put("rows.xml", "old");
      if (!c.holds) {
        EXPECT_EQ(Save(r, u"C:\\rows.xml", 17), -1);
        EXPECT_EQ(Read("rows.xml"), "old");
        continue;
      }
      ASSERT_EQ(Save(r, u"C:\\rows.xml", 17), 1);
      const std::string read = kvshared::saveas::testing::run_python(drive_, R"(
import sys, xml.etree.ElementTree as ET
row = ET.parse(sys.argv[1] + '/rows.xml').getroot()[0]
print(row.find('t').text.encode('utf-8').hex(), row.find('n').text)
)", drive_.host());
      EXPECT_EQ(read, kvshared::saveas::testing::hex_utf8(c.text) + " 7\n");
      RPInstance* back = SaveAsReportTest::Store(Def(layout));
      ASSERT_NE(back, nullptr);
      ASSERT_EQ(Import(back, u"C:\\rows.xml", 0x0408), 1);
      EXPECT_EQ(Names(back), c.text);
    }
  }
}

// A save with its schema or DTD inside the document imports its rows and
// nothing of the schema.
TEST_F(Renderer, XmlImportReadsBackASaveWithItsSchemaOrDtdInside) {
  RPInstance* source = Store();
  ASSERT_NE(source, nullptr);
  Fill(source, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  for (std::int32_t type : {1, 2}) {
    SCOPED_TRACE(type);
    auto* settings = new RPXMLExportSettings(source);
    settings->metadataType = type;
    settings->saveMetadata = 0;
    ASSERT_EQ(rpSaveAsXMLWith(settings, u"C:\\inside.xml"), 1);
    RPInstance* back = Store();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(Import(back, u"C:\\inside.xml", 0x0408), 2);
    EXPECT_EQ(Names(back), u"Ann|Bo");
    EXPECT_EQ(Number(back, 1, 2), 3);
    EXPECT_EQ(Number(back, 2, 4), 9.75);
  }
}

TEST_F(Renderer, XmlImportWithoutATemplateFillsTheColumnsInOrder) {
  // Each element that holds leaf elements is a row; numbers are read with a
  // decimal point.
  const char16_t* doc =
      u"<?xml version=\"1.0\"?><rows>"
      u"<row><a>one</a><b>5</b><c>2024-01-02</c><d>1.25</d><e>extra</e><f>more</f></row>"
      u"<row><a>two</a><b/><c></c><d>2.5</d></row>"
      u"<row><a>three</a><b>9</b></row></rows>";
  struct Case {
    std::int32_t firstRow, lastRow;
    std::int16_t firstColumn, lastColumn, destination;
    std::int32_t result;
    const char16_t* names;  // column 1
    double qty;             // column 2 of the first row
  } cases[] = {
      {1, 0, 1, 0, 1, 3, u"one|two|three", 5},  // values past the last column are left
      {2, 3, 1, 0, 1, 2, u"two|three", 7},      // an empty value keeps the initial one
      {3, 3, 1, 0, 1, 1, u"three", 9},
      {1, 1, 2, 2, 1, 1, u"5", 7},              // the first value skipped, one taken
      {1, 1, 1, 0, 2, -4, u"~", 7},             // "one" is no number for qty
      {4, 0, 1, 0, 1, -1, u"", 0},              // no row at the start row
      {0, 2, 1, 0, 1, 2, u"one|two", 5},        // a first row below 1 is the first
  };
  for (const Case& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    const std::int32_t got = Import(r, doc, 0x0402, c.firstRow, c.lastRow, c.firstColumn, c.lastColumn, c.destination);
    EXPECT_EQ(got, c.result) << c.firstRow << " " << c.firstColumn;
    EXPECT_EQ(Names(r), c.names) << c.firstRow << " " << c.firstColumn;
    if (*c.names) {
      EXPECT_EQ(Number(r, 1, 2), c.qty) << c.firstRow;
    }
  }
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Import(r, doc, 0x0402), 3);
  EXPECT_EQ(Number(r, 1, 4), 1.25);
  EXPECT_EQ(Number(r, 2, 4), 2.5);
  const auto* date = static_cast<const SHTime*>(r->dataTable->primaryBuffer->GetItem(0, 3));
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->day, 2);
  EXPECT_EQ(r->dataTable->primaryBuffer->GetItem(1, 3), nullptr);

  // Under a locale with a decimal comma, XML numbers still take the point,
  // unless KV_XML_IMPORT_REGIONAL is 1.
  kvp::profile::write_profile_string(u"intl", u"sDecimal", u",");
  kvp::profile::write_profile_string(u"intl", u"sThousand", u".");
  kvshared_intl();
  const struct {
    const char* regional;
    const char16_t* price;
    std::int32_t result;
  } numbers[] = {{nullptr, u"1234.5", 1}, {"0", u"1234.5", 1}, {"1", u"1.234,5", 1}, {"2", u"1.234,5", -4}};
  for (const auto& n : numbers) {
    if (n.regional) ::setenv("KV_XML_IMPORT_REGIONAL", n.regional, 1);
    RPInstance* priced = Store();
    ASSERT_NE(priced, nullptr);
    const std::u16string text = u"<r><r><a>x</a><b>1</b><c/><d>" + std::u16string(n.price) + u"</d></r></r>";
    EXPECT_EQ(Import(priced, text.c_str(), 0x0402), n.result) << (n.regional ? n.regional : "unset");
    if (n.result == 1) {
      EXPECT_EQ(Number(priced, 1, 4), 1234.5) << (n.regional ? n.regional : "unset");
    }
    ::unsetenv("KV_XML_IMPORT_REGIONAL");
  }
  kvp::profile::write_profile_string(u"intl", u"sDecimal", nullptr);
  kvp::profile::write_profile_string(u"intl", u"sThousand", nullptr);
  kvshared_intl();
}

TEST_F(Renderer, XmlImportThroughATemplateMapsItsItemsToColumns) {
  // A template item names a column by its content; __kvband marks the row
  // element and is no item; a value outside a row element goes into the
  // rows after it.
  const std::u16string definition =
      kStaff +
      u"export.xml(template=(name=\"people\" xml=\"<people><team __kvband=~\"group~\"><qty>qty</qty>"
      u"<who __kvband=~\"detail~\" price=~\"price~\" pic=~\"pic~\" dup=~\"name~\" n=~\"nosuch~\">name</who>"
      u"</team></people>\"))\n"
      u"import.xml(useTemplate=\"people\" trace=yes tracefile=\"C:\\trace.txt\")\n";
  const char16_t* doc =
      u"<people><team><qty>3</qty><who price=\"1.5\" dup=\"Ann\">ignored</who><who dup=\"Bo\" price=\"9.75\"/></team>"
      u"<team><qty>4</qty><who dup=\"Cy\" n=\"x\"/></team></people>";
  RPInstance* r = Store(definition);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Import(r, doc, 0x0402), 3);
  EXPECT_EQ(Names(r), u"Ann|Bo|Cy");
  EXPECT_EQ(Number(r, 1, 2), 3);
  EXPECT_EQ(Number(r, 2, 2), 3);
  EXPECT_EQ(Number(r, 3, 2), 4);
  EXPECT_EQ(Number(r, 1, 4), 1.5);
  EXPECT_EQ(Number(r, 2, 4), 9.75);
  EXPECT_EQ(r->dataTable->primaryBuffer->GetItem(2, 4), nullptr);
  const std::string trace = Read("trace.txt");
  for (const char* line : {"USING XML IMPORT TEMPLATE: people\r\n",
                           "ELEMENT: people/team/qty\r\nROWPANE COLUMN: 2, NAME: 'qty'\r\n",
                           "ATTRIBUTE: people/team/who NAME: 'price'\r\nROWPANE COLUMN: 4, NAME: 'price'\r\n",
                           "ATTRIBUTE: people/team NAME: '__kvband'\r\n>>> RESERVED TEMPLATE NAME - ITEM WILL BE IGNORED",
                           ">>> NOT A ROWPANE COLUMN: 'pic' - ITEM WILL BE IGNORED",
                           ">>> NOT A ROWPANE COLUMN: 'nosuch' - ITEM WILL BE IGNORED",
                           "ATTRIBUTE: people/team/who NAME: 'dup'\r\nROWPANE COLUMN: 1, NAME: 'name'\r\n",
                           "ELEMENT: people/team/who\r\n>>> DUPLICATE ROWPANE COLUMN REFERENCE: 1, NAME: 'name' - ITEM "
                           "WILL BE IGNORED",
                           "XML ROWS READ: 3"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;

  // Items of columns before the destination column are left out.
  RPInstance* later = Store(definition);
  ASSERT_NE(later, nullptr);
  // A row element without a value of the columns left adds no row.
  EXPECT_EQ(Import(later, doc, 0x0402, 1, 0, 1, 0, 3), 2);
  EXPECT_EQ(Names(later), u"~|~");
  EXPECT_EQ(Number(later, 1, 2), 7) << "qty keeps its initial value";
  EXPECT_EQ(Number(later, 2, 4), 9.75);
  EXPECT_NE(Read("trace.txt").find(">>> NOT A ROWPANE COLUMN: 'qty'"), std::string::npos);
}

TEST_F(Renderer, XmlImportReadsBackASaveThroughTheSameTemplate) {
  const std::u16string definition =
      kStaff +
      u"export.xml(useTemplate=\"t\" template=(name=\"t\" xml=\"<staff><who __kvband=~\"detail~\">"
      u"<n>name</n><q>qty</q><p>price</p></who></staff>\"))\n"
      u"import.xml(useTemplate=\"t\")\n";
  RPInstance* source = Store(definition);
  ASSERT_NE(source, nullptr);
  Fill(source, {{u"Ann", 3, 2, 1.5}, {u"Bo", 4, 3, 9.75}});
  ASSERT_EQ(Save(source, u"C:\\t.xml", 17), 1);
  ASSERT_NE(FromUtf16(Read("t.xml")).find("<who><n>Bo</n><q>4</q><p>9.75</p></who>"), std::string::npos)
      << FromUtf16(Read("t.xml"));
  RPInstance* back = Store(definition);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(Import(back, u"C:\\t.xml", 0x0004), 2);
  EXPECT_EQ(Names(back), u"Ann|Bo");
  EXPECT_EQ(Number(back, 2, 2), 4);
  EXPECT_EQ(Number(back, 2, 4), 9.75);
}

// A document that Python's ElementTree wrote, imported row by row and
// through a template that also reads an attribute.
TEST_F(Renderer, XmlOfAnotherWriterImportsWithAndWithoutATemplate) {
  kvshared::saveas::testing::run_python(drive_, R"(
import sys, xml.etree.ElementTree as ET
root = ET.Element('staff')
for name, qty, price in (('A&B <c>', '3', '1.5'), ('Zo\u00eb', '4', '9.75')):
    row = ET.SubElement(root, 'who', price=price)
    ET.SubElement(row, 'name').text = name
    ET.SubElement(row, 'qty').text = qty
ET.ElementTree(root).write(sys.argv[1] + '/others.xml', encoding='utf-8', xml_declaration=True)
)", drive_.host());
  ASSERT_EQ(Read("others.xml").substr(0, 38), "<?xml version='1.0' encoding='utf-8'?>");
  const std::u16string withTemplate =
      kStaff +
      u"export.xml(template=(name=\"t\" xml=\"<staff><who __kvband=~\"detail~\" price=~\"price~\">"
      u"<name>name</name><qty>qty</qty></who></staff>\"))\n"
      u"import.xml(useTemplate=\"t\")\n";
  for (const bool templated : {false, true}) {
    RPInstance* r = templated ? Store(withTemplate) : Store();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Import(r, u"C:\\others.xml", 0x0408), 2) << templated;
    EXPECT_EQ(Names(r), u"A&B <c>|Zo\u00eb") << templated;
    EXPECT_EQ(Number(r, 2, 2), 4) << templated;
    if (templated) {
      EXPECT_EQ(Number(r, 1, 4), 1.5);
      EXPECT_EQ(Number(r, 2, 4), 9.75);
    }
  }
}

TEST_F(Renderer, XmlImportRefusesBadDocumentsAndTemplatesBeforeAddingARow) {
  drive_.put("half.xml", "<rows><row><name>a</name></row><row><name>b</name></row><row><name>");
  const std::u16string withTemplate = kStaff + u"export.xml(template=(name=\"good\" xml=\"<p><r>name</r></p>\") "
                                               u"template=(name=\"broken\" xml=\"<p><r>name</r>\") "
                                               u"template=(name=\"none\" xml=\"<p><r>nosuch</r><r>pic</r></p>\") "
                                               u"template=(name=\"empty\"))\n";
  struct Case {
    std::u16string definition;
    const char16_t* source;
    std::uint16_t flags;
    std::int32_t result;
    const char* message;  // the error text kept and shown ("" for none)
    const char16_t* caption;
  } cases[] = {
      {kStaff, u"C:\\half.xml", 0x0408, -11, "Error parsing XML document:", u"XML Parsing Error"},
      {kStaff, u"<rows><row><name>a</row></rows>", 0x0402, -11, "Error parsing XML document:", u"XML Parsing Error"},
      {kStaff, u"C:\\missing.xml", 0x0408, -11, "Error parsing XML document:", u"XML Parsing Error"},
      {kStaff, u"<rows/>", 0x0402, -1, "", u""},
      {withTemplate + u"import.xml(useTemplate=\"nosuch\")\n", u"<p/>", 0x0402, -12,
       "Error getting XML import template or template does not exist.", u"XML Import Error"},
      {withTemplate + u"import.xml(useTemplate=\"broken\")\n", u"<p/>", 0x0402, -12,
       "Error parsing XML import template:", u"XML Parsing Error"},
      {withTemplate + u"import.xml(useTemplate=\"none\")\n", u"<p/>", 0x0402, -12,
       "No matching Rowpane column reference within XML template.", u"XML Import Error"},
      {withTemplate + u"import.xml(useTemplate=\"empty\")\n", u"<p/>", 0x0402, -12,
       "Error getting XML import template or template does not exist.", u"XML Import Error"},
      {withTemplate + u"import.xml(useTemplate=\"good\")\n", u"<p><r>a</r>", 0x0402, -11,
       "Error parsing XML document:", u"XML Parsing Error"},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(c.definition);
    ASSERT_NE(r, nullptr);
    r->optionFlags &= ~RP_OPTION_NOUSERPROMPT;
    std::vector<kvp::usr::MessageBoxRecord> shown;
    kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord& m) {
      shown.push_back(m);
      return kvp::IDOK;
    });
    EXPECT_EQ(Import(r, c.source, c.flags), c.result) << Ascii(c.source);
    kvp::usr::set_message_box_responder({});
    EXPECT_EQ(r->dataTable->primaryBuffer->rowCount, 0) << Ascii(c.source);
    if (!*c.message) {
      EXPECT_TRUE(shown.empty()) << Ascii(c.source);
      continue;
    }
    ASSERT_NE(r->lastErrorText, nullptr) << Ascii(c.source);
    EXPECT_EQ(Ascii(r->lastErrorText).find(c.message), 0u) << Ascii(r->lastErrorText);
    ASSERT_EQ(shown.size(), 1u) << Ascii(c.source);
    EXPECT_EQ(shown[0].caption, c.caption) << Ascii(c.source);
    EXPECT_EQ(Ascii(shown[0].text.c_str()).find(c.message), 0u) << Ascii(shown[0].text.c_str());
    EXPECT_EQ(shown[0].flags & kvp::MB_ICONSTOP, kvp::MB_ICONSTOP);
    if (std::u16string(c.caption) == u"XML Parsing Error" && c.flags == 0x0402) {
      EXPECT_NE(Ascii(shown[0].text.c_str()).find("Line: 1, Position: "), std::string::npos)
          << Ascii(shown[0].text.c_str());
    }
  }
  // A last row before the first is refused; a report that may not ask
  // keeps the error text and shows nothing.
  RPInstance* quiet = Store();
  ASSERT_NE(quiet, nullptr);
  quiet->optionFlags |= RP_OPTION_NOUSERPROMPT;
  std::int32_t boxes = 0;
  kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord&) { return ++boxes, kvp::IDOK; });
  EXPECT_EQ(Import(quiet, u"<r><a>x</a></r>", 0x0402, 3, 2), -3);
  EXPECT_EQ(Import(quiet, u"<a><b>", 0x0402), -11);
  kvp::usr::set_message_box_responder({});
  EXPECT_EQ(boxes, 0);
  ASSERT_NE(quiet->lastErrorText, nullptr);
}

}  // namespace
