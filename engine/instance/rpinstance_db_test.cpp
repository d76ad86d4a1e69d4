// The change blob end to end on SQLite: a data store retrieves, edits three
// rows and deletes one; a fresh store over a copy of the database applies
// the store's change blob; both write their changes back, and the two
// databases dump the same.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/api/rpliveservices.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/control/rppagelayout.h"
#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/source/rplivetable.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/rpservices.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpscroller.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

// Created during static initialisation and handed to googletest, which owns it, sets it up before
// the first test and deletes it after the last. The tests only borrow the pointer and must not
// free it.
DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvblob")));

const DbMode kSqlite{"sqlite_markers", u"", false};

// The tests address these columns by position from 1: id, name, salary, note. The select orders by
// id, so row n of a freshly filled store holds id n.
const std::u16string kReport = Def(
    u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
    u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
    u"column=(type=number update=yes name=salary dbname=\"emp.salary\") "
    u"column=(type=char(50) update=yes name=note dbname=\"emp.note\") "
    u"retrieve=\"select id, name, salary, note from emp order by id\" update=\"emp\" updatewhere=0)");

// The text that the sqlite3 shell dumps of a database.
std::string Dump(const std::string& file) { return SqliteShell(file, ".dump"); }

// A test keeps its stores in a_ and b_ and their connections in dbA_ and dbB_, which lets TearDown
// release them even when an assertion ends the test early.
class BlobOnSqlite : public CompileTest {
 protected:
  static void SetUpTestSuite() {
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    rpInstallControlDataServices();
    rpInstallInstanceServices();
  }
  static void TearDownTestSuite() {
    // Teardown runs backwards: the services installed after the attach are withdrawn before the
    // module detaches.
    rpSetInstanceServices(nullptr);
    rpSetDataServices(nullptr);
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH);
  }

  // A database of five rows and a completed store over it, retrieved.
  RPInstance* Store(DbSession& db, const std::string& file, const std::u16string& report = kReport) {
    db.ctx = kvstg_begin(0);
    db.Connect(*gDrivers, kSqlite, file, u"", 0);
    // A fatal assertion inside Connect returns only from Connect itself, so the failure has to be
    // asked for here. The null result then stops the caller at its own ASSERT_NE.
    if (::testing::Test::HasFatalFailure()) return nullptr;
    db.Sql(u"create table emp(id integer primary key, name varchar(30), salary numeric(12,2), note varchar(50))");
    db.Sql(u"insert into emp values(1, 'Ann', 1200.5, NULL)");
    // The doubled quote stores O'Hara, which the query test needs to see quoted again in a
    // generated SELECT.
    db.Sql(u"insert into emp values(2, 'O''Hara', 3100.25, 'x')");
    db.Sql(u"insert into emp values(3, NULL, 4000, 'y')");
    db.Sql(u"insert into emp values(4, 'Dee', 10, 'gone')");
    db.Sql(u"insert into emp values(5, 'Eve', 20, NULL)");
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(report.c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    EXPECT_EQ(r->report->Init(), 1);
    // The retrieval runs over this transaction, so it is set before Retrieve is called.
    r->dataTable->transaction = db.block;
    EXPECT_EQ(r->report->Retrieve(nullptr, 0), 5);
    return r;
  }
  // Stores go first, while their connections still exist; then each connection closes, and its
  // context ends last. The rpLiveContains check skips an instance that is already gone, and the
  // ctx check skips a session the test never began.
  void TearDown() override {
    for (RPInstance* r : {a_, b_})
      if (r && rpLiveContains(r)) r->report->Destroy();
    for (DbSession* db : {&dbA_, &dbB_}) {
      db->Disconnect();
      if (db->ctx) kvstg_end(db->ctx);
    }
    CompileTest::TearDown();
  }
  DbSession dbA_, dbB_;
  RPInstance* a_ = nullptr;
  RPInstance* b_ = nullptr;
};

TEST_F(BlobOnSqlite, AppliedBlobWritesTheSameChanges) {
  a_ = Store(dbA_, "a.sqlite");
  ASSERT_NE(a_, nullptr);
  b_ = Store(dbB_, "b.sqlite");
  ASSERT_NE(b_, nullptr);
  // Both databases must start equal, or the equal dumps at the end would say nothing about the
  // blob.
  ASSERT_EQ(Dump((gDrivers->dir / "a.sqlite").string()), Dump((gDrivers->dir / "b.sqlite").string()));

  // Three rows edited, one deleted.
  const double salary = 5000;
  // The two numbers before the value are row and column, both from 1. Row 1 turns Ann into Annie,
  // row 2 gets salary 5000 instead of 3100.25, and row 3 loses its note 'y'.
  ASSERT_EQ(tblSetItemValue(a_, 0, RP_TYPE_CHAR, 1, 2, u"Annie"), 0);
  ASSERT_EQ(tblSetItemValue(a_, 0, RP_TYPE_NUMBER, 2, 3, &salary), 0);
  ASSERT_EQ(tblSetItemNull(a_, 0, RP_TYPE_CHAR, 3, 4), 0);
  // Deleting is a move from the primary to the delete buffer: row 4, the one with the note 'gone',
  // leaves the visible rows but stays known for the update.
  ASSERT_EQ(a_->report->RowsMove(4, 4, RP_BUFFER_PRIMARY, a_, 1, RP_BUFFER_DELETE, 0), 0);

  std::uint8_t* blob = nullptr;
  std::int32_t rows = 0;
  const std::int32_t length = a_->report->GetChanges(&blob, nullptr, &rows);
  ASSERT_GT(length, 0);
  // Three edited rows and the deleted one.
  EXPECT_EQ(rows, 4);
  EXPECT_EQ(b_->report->SetChanges(blob, length, nullptr), 0);
  // The blob was allocated from the storage of a_, so it goes back there, and only after b_ has
  // applied it.
  kvstg_fee(a_->storage, blob);
  // Five rows were retrieved and the blob moved one of them to the delete buffer, which leaves
  // four.
  EXPECT_EQ(b_->report->RowCount(), 4);
  EXPECT_EQ(b_->report->DeletedCount(), 1);

  ASSERT_EQ(a_->report->Update(0, 0), 0) << Ascii(dbA_.block->message);
  ASSERT_EQ(b_->report->Update(0, 0), 0) << Ascii(dbB_.block->message);
  // The connections close before the sqlite3 shell reads the files. TearDown calls Disconnect once
  // more on the same sessions.
  for (DbSession* db : {&dbA_, &dbB_}) {
    db->Disconnect();
    db->block = nullptr;
  }
  const std::string dumpA = Dump((gDrivers->dir / "a.sqlite").string());
  const std::string dumpB = Dump((gDrivers->dir / "b.sqlite").string());
  // Equal dumps alone would also come out if neither store had written anything, so one edit and
  // the deletion are looked for first.
  EXPECT_NE(dumpA.find("'Annie'"), std::string::npos) << dumpA;
  EXPECT_EQ(dumpA.find("'gone'"), std::string::npos) << dumpA;
  EXPECT_EQ(dumpA, dumpB);
}

// A new SELECT is taken only when it describes the report's columns; the
// next retrieval runs it. One row is read back after the database changed.
TEST_F(BlobOnSqlite, NewSelectsMustDescribeTheReportsColumns) {
  a_ = Store(dbA_, "select.sqlite");
  ASSERT_NE(a_, nullptr);
  RPRowpane* p = a_->report;
  const std::u16string before = a_->dataTable->retrieveText;
  const char16_t* refused[] = {
      u"select id, name, salary from emp",               // a column short
      u"select name, id, salary, note from emp",         // text into a long
      u"select id, name, salary, note from no_such_table",
  };
  for (const char16_t* text : refused) {
    EXPECT_EQ(p->SetSQLSelect(text), -1) << Ascii(text);
    // A refused SELECT leaves the old retrieval text in place.
    EXPECT_EQ(std::u16string(a_->dataTable->retrieveText), before);
  }
  ASSERT_EQ(p->SetSQLSelect(u"select id, name, salary, note from emp where id > 3 order by id"), 1);
  // Replacing the SELECT must not lose the table that updates are written to.
  EXPECT_EQ(std::u16string(a_->dataTable->updateTable), u"emp");
  // Of ids 1 to 5 only 4 and 5 pass id > 3.
  EXPECT_EQ(p->Retrieve(nullptr, 0), 2);
  EXPECT_EQ(p->DBCancel(), -3);  // nothing runs now

  // Changed behind the store's back. After the last retrieval id 4 is row 1, so reselecting row 1
  // must bring in Dora. ReselectRow counts rows from 1, while the buffer's GetItem below counts
  // rows from 0 and columns from 1.
  dbA_.Sql(u"update emp set name = 'Dora' where id = 4");
  ASSERT_EQ(p->ReselectRow(1), 1);
  const auto* name = static_cast<const char16_t*>(a_->dataTable->primaryBuffer->GetItem(0, 2));
  EXPECT_EQ(std::u16string(name ? name : u""), u"Dora");

  // A procedure source takes no SELECT.
  a_->dataTable->sourceKind = RP_SOURCE_PROCEDURE;
  EXPECT_EQ(p->SetSQLSelect(u"select id, name, salary, note from emp"), -1);
  // Put back so that the store is torn down with the source kind it was compiled with.
  a_->dataTable->sourceKind = RP_SOURCE_SQL;
}

// Retrieved as needed: a scroll past the rows fetched so far fetches more
// first; a row of 0 or below is the first row.
TEST_F(BlobOnSqlite, ScrollingPastTheFetchedRowsRetrievesMoreFirst) {
  rpInstallScroller();
  rpInstallLayout();
  DbSession& db = dbA_;
  db.ctx = kvstg_begin(0);
  db.Connect(*gDrivers, kSqlite, "scroll.sqlite", u"", 0);
  ASSERT_FALSE(HasFatalFailure());
  db.Sql(u"create table emp(id integer primary key, name varchar(30), salary numeric(12,2), note varchar(50))");
  // Fills ids 1 to 5000 with names e1 to e5000; salary and note stay null.
  db.Sql(u"insert into emp(id, name) with recursive n(i) as (select 1 union all select i + 1 from n where i < 5000) "
         u"select i, 'e' || i from n");
  std::u16string text = kReport;
  // The last parenthesis closes the table clause. Replacing it puts retrieve.asneeded inside that
  // clause, and the rowpane and detail clauses follow after it.
  text.replace(text.rfind(u")"), 1, u" retrieve.asneeded=yes)\nrowpane(units=1)\ndetail(height=20)\n");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* r = rpCompile(text.c_str(), error, nullptr, 0);
  ASSERT_NE(r, nullptr) << Ascii(error);
  kvp::testing::register_test_class(u"kvscrolldbowner", kvp::testing::handler_proc);
  kvp::HWND parent = kvp::usr::create_window(0, u"kvscrolldbowner", u"", kvp::WS_OVERLAPPEDWINDOW | kvp::WS_VISIBLE,
                                             0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
  // This instance is completed by getting a window rather than by Init. It is not kept in a_,
  // because it goes away with its parent window at the end of the test.
  ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD | kvp::WS_VISIBLE | kvp::WS_VSCROLL, 0, 0, 200, 200, parent, 1,
                           nullptr, r),
            nullptr);
  r->dataTable->transaction = db.block;
  const std::int32_t fetched = r->report->Retrieve(nullptr, 0);
  EXPECT_GT(fetched, 0);
  // Far fewer than the 5000 rows are fetched at first, which gives the scrolls below something
  // left to retrieve.
  EXPECT_LT(fetched, 100);
  EXPECT_GT(r->report->ScrollToRow(4000), 0);
  // ScrollToRow counts from 1 and currentRow from 0, so row 4000 is index 3999.
  EXPECT_EQ(r->dataTable->currentRow, 3999);
  EXPECT_GE(r->report->RowCount(), 4000);
  // The scroll fetches as far as it needs and does not run the retrieval to its end.
  EXPECT_LT(r->report->RowCount(), 5000);
  r->report->ScrollToRow(0);
  EXPECT_EQ(r->dataTable->currentRow, 0);
  r->report->ScrollToRow(99999999);
  // A target past the end fetches everything that is left and then stops at the last row, index
  // 4999.
  EXPECT_EQ(r->report->RowCount(), 5000);
  EXPECT_EQ(r->dataTable->currentRow, 4999);
  kvp::usr::destroy_window(parent);
  rpSetLayoutRunner(nullptr);
}

// Query mode end to end: criteria typed into the criteria rows reach the
// SELECT of the next retrieval, which the owner sees in the SQL preview.
RPInstance* g_previewed = nullptr;
// A copy of the text, because the test compares it after Retrieve has returned. Each further
// preview overwrites it, so it holds the latest one.
std::u16string g_preview;

// The notification code is the high word of wParam. The instance comes from g_previewed, and while
// that is null the notification is ignored.
std::intptr_t preview_owner(void*, std::uint32_t, std::uintptr_t wParam, std::intptr_t, void*, void*) {
  if ((wParam >> 16) == 2319 && g_previewed && g_previewed->report->GetSQLPreview())
    g_preview = g_previewed->report->GetSQLPreview();
  return 0;
}

// The SQL is wrapped in double quotes to reach the shell as one argument, so it must not contain
// double quotes itself.
std::string Shell(const std::string& file, const std::string& sql) { return SqliteShell(file, "\"" + sql + "\""); }

TEST_F(BlobOnSqlite, QueryModeCriteriaSelectTheRows) {
  // The criteria of the columns that the report shows.
  std::u16string shown = kReport;
  // Shows id, name and salary but not note. The digit is built from one character, which works for
  // ids up to 9.
  for (int id = 1; id <= 3; ++id)
    shown += u"column(band=detail id=" + std::u16string(1, static_cast<char16_t>(u'0' + id)) +
             u" x=\"0\" y=\"0\" height=\"10\" width=\"40\")\n";
  a_ = Store(dbA_, "query.sqlite", shown);
  ASSERT_NE(a_, nullptr);
  g_previewed = a_;
  g_preview.clear();
  a_->eventFlags[1] = 0xFFFFFFFFu;
  DS_SetNotifyFunc(a_, preview_owner);
  char16_t* error = rpModifyApply(a_->report, u"rowpane.querymode=yes");
  EXPECT_TRUE(!error || !*error);
  if (error) kvstg_fee(a_->storage, error);
  RPTable* table = a_->dataTable->tableObject;
  // The arguments after the text are the column, from 1, and the criteria row, from 0. Criteria in
  // one row are joined with "and", and the rows with "or".
  EXPECT_EQ(table->SetItemText(u"> 1000", 3, 0, 0), 1);
  EXPECT_EQ(table->SetItemText(u"O'Hara", 2, 0, 0), 1);
  EXPECT_EQ(table->SetItemText(u"Eve", 2, 1, 0), 1);
  error = rpModifyApply(a_->report, u"rowpane.querymode=no");
  if (error) kvstg_fee(a_->storage, error);
  // The SELECT the report gives out carries the criteria too.
  char16_t* select = nullptr;
  ASSERT_EQ(a_->report->GetSQLSelect(&select), 0);
  const std::u16string given = select ? select : u"";
  kvstg_fee(a_->storage, select);
  // The criteria follow column order, not the order of typing: name comes before salary. A value
  // without an operator is compared with =, the quote in O'Hara is doubled, and two spaces follow
  // the > sign.
  EXPECT_NE(given.find(u" where (((name = 'O''Hara') and (salary >  1000)) or ((name = 'Eve')))"), std::u16string::npos)
      << Ascii(given);
  // O'Hara earns 3100.25 and matches the first criteria row; Eve matches the second by name alone.
  // Ann earns over 1000 too but has the wrong name.
  ASSERT_EQ(a_->report->Retrieve(nullptr, 0), 2);
  EXPECT_NE(g_preview.find(u"(((name = 'O''Hara') and (salary >  1000)) or ((name = 'Eve')))"), std::u16string::npos)
      << Ascii(g_preview);
  std::string ids;
  for (std::int32_t row = 1; row <= a_->report->RowCount(); ++row) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    ASSERT_EQ(a_->report->GetItemValue(row, 1, &text, 0, 0, 0, &length, 0), 0);
    // One id per line, the form in which the shell prints its result: 2, then 5.
    ids += Ascii(text) + "\n";
    kvstg_fee(a_->storage, text);
  }
  EXPECT_EQ(ids, Shell((gDrivers->dir / "query.sqlite").string(),
                       "select id from emp where (name = 'O''Hara' and salary > 1000) or name = 'Eve' order by id"));
  // Cleared before TearDown destroys a_, so that a late notification finds no instance to ask.
  g_previewed = nullptr;
}

// A report that shares the rows of a retrieving owner shows what the owner
// retrieved, however many rows it fetched: the row arrays it showed before
// are gone.
TEST_F(BlobOnSqlite, ASharerShowsTheRowsOfEachRetrievalOfItsOwner) {
  a_ = Store(dbA_, "share.sqlite");
  ASSERT_NE(a_, nullptr);
  // Adds ids 6 to 300 after the store has fetched its five rows, so the next retrieval needs far
  // more room than the first.
  dbA_.Sql(u"insert into emp(id, name, salary) with recursive n(i) as (select 6 union all select i + 1 from n "
           u"where i < 300) select i, 'e' || i, i from n");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  b_ = rpCompile(kReport.c_str(), error, nullptr, 0);
  ASSERT_NE(b_, nullptr) << Ascii(error);
  ASSERT_EQ(b_->report->Init(), 1);
  // b_ never gets a transaction of its own; its rows come from a_ alone.
  ASSERT_EQ(a_->report->ShareData(b_), 0);
  EXPECT_EQ(b_->report->RowCount(), 5);
  ASSERT_EQ(a_->report->Retrieve(nullptr, 0), 300);
  ASSERT_EQ(b_->report->RowCount(), 300);
  // Indexes 0, 1 and 4 existed before the second retrieval, while 5, 150 and 299 are new. GetItem
  // returns pointers, so equality means that both reports read the same memory and not equal
  // copies.
  for (std::int32_t row : {0, 1, 4, 5, 150, 299}) {
    for (std::int32_t c = 1; c <= 2; ++c)
      EXPECT_EQ(b_->dataTable->primaryBuffer->GetItem(row, c), a_->dataTable->primaryBuffer->GetItem(row, c))
          << row << "," << c;
  }
  const auto* name = static_cast<const char16_t*>(b_->dataTable->primaryBuffer->GetItem(299, 2));
  EXPECT_EQ(std::u16string(name ? name : u""), u"e300");
  // Emptied, the owner's rows leave the sharer too.
  ASSERT_EQ(a_->report->Reset(), 1);
  EXPECT_EQ(b_->report->RowCount(), 0);
  // Sharing ends before TearDown destroys the two reports.
  EXPECT_EQ(a_->report->ShareDataOff(), 0);
}

// While reports share rows, neither loses or gains a data column: the rows
// have the columns of both.
TEST_F(BlobOnSqlite, SharedRowsKeepTheirColumns) {
  rpInstallLiveTable();
  a_ = Store(dbA_, "sharecolumns.sqlite");
  ASSERT_NE(a_, nullptr);
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  b_ = rpCompile(kReport.c_str(), error, nullptr, 0);
  ASSERT_NE(b_, nullptr) << Ascii(error);
  ASSERT_EQ(b_->report->Init(), 1);
  ASSERT_EQ(a_->report->ShareData(b_), 0);
  ASSERT_GT(a_->report->Retrieve(nullptr, 0), 0);
  // Tried on the owner and on the sharer, since either could change the columns of the common
  // rows.
  for (RPInstance* r : {a_, b_}) {
    char16_t* failed = rpModifyApply(r->report, u"create tablecolumn(type=long name=extra dbname=\"extra\")");
    EXPECT_NE(failed, nullptr);
    if (failed) kvstg_fee(r->storage, failed);
    // Unlike the refused create, this request returns no error text, so the checks below are what
    // shows that the column stayed.
    EXPECT_EQ(rpModifyApply(r->report, u"destroy column name"), nullptr);
    // One more than the four declared columns: the array is indexed from 1, with name at
    // columns[2].
    EXPECT_EQ(r->dataTable->columnCount, 5);
    EXPECT_EQ(r->dataTable->freeCount, 0);
    EXPECT_FALSE(r->dataTable->columns[2].flags2 & RP_COLUMN_FREE);
  }
  // Both reports still point to the same name value, and the next check rules out that they agree
  // only because both are null.
  EXPECT_EQ(b_->dataTable->primaryBuffer->GetItem(0, 2), a_->dataTable->primaryBuffer->GetItem(0, 2));
  EXPECT_NE(a_->dataTable->primaryBuffer->GetItem(0, 2), nullptr);
  EXPECT_EQ(a_->report->ShareDataOff(), 0);
  rpSetTableChanges(nullptr);
}

}  // namespace
