// A web page's post-back on SQLite: the page of a retrieved report, the
// browser's change to one row appended to the context the page carries,
// and the "UPDATE" action; the database read back with the sqlite3 shell.
#include <gtest/gtest.h>

#include <string>

#include "engine/data/db_fixture.h"
#include "engine/data/rpdatatable.h"
#include "engine/definition/compile_fixture.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rplive.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rpwalker.h"
#include "engine/web/rpwebcontext.h"
#include "engine/web/rpweb_testing.h"
#include "engine/web/rpwebsign.h"
#include "platform/file/scratch_drive.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvwebpost")));

const DbMode kSqlite{"sqlite_markers", u"", false};

const std::u16string kReport = Def(
    u"rowpane(htmlrp=yes)\n"
    u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
    u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
    u"column=(type=long update=yes name=qty dbname=\"emp.qty\") "
    u"retrieve=\"select id, name, qty from emp order by id\" update=\"emp\" updatewhere=0)\n"
    u"detail(height=20)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" edit.displayonly=yes name=id)\n"
    u"column(band=detail id=2 x=\"60\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
    u"column(band=detail id=3 x=\"160\" y=\"0\" height=\"20\" width=\"60\" tabsequence=20 name=qty)\n"
    u"htmlgen(objectName=\"emp\" clientScriptable=\"yes\")\n");

std::string Query(const std::string& file, const std::string& sql) { return SqliteShell(file, "\"" + sql + "\""); }

class WebPostOnSqlite : public CompileTest {
 protected:
  static void SetUpTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH); }
  static void TearDownTestSuite() { rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_DETACH); }
  void SetUp() override {
    CompileTest::SetUp();
    drive_.use_for_registry();  // the installation's key is made there
    rpWebContextForgetKey();
  }
  void TearDown() override {
    if (r_ && rpLiveContains(r_)) r_->report->Destroy();
    db_.Disconnect();
    if (db_.ctx) kvstg_end(db_.ctx);
    rpWebContextForgetKey();
    kvp::reg::set_registry_folder(u"");
    CompileTest::TearDown();
  }
  kvp::testing::ScratchDrive drive_;
  DbSession db_;
  RPInstance* r_ = nullptr;
};

TEST_F(WebPostOnSqlite, AnUpdateAfterASignedPostBackChangesThePostedRowOnly) {
  const std::string file = (gDrivers->dir / "post.sqlite").string();
  db_.ctx = kvstg_begin(0);
  db_.Connect(*gDrivers, kSqlite, "post.sqlite", u"", 0);
  if (HasFatalFailure()) return;
  db_.Sql(u"create table emp(id integer primary key, name varchar(30), qty integer)");
  db_.Sql(u"insert into emp values(1, 'Ann', 3)");
  db_.Sql(u"insert into emp values(2, 'Bo', 4)");
  db_.Sql(u"insert into emp values(3, 'Cy', 5)");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  r_ = rpCompile(kReport.c_str(), error, nullptr, 0);
  ASSERT_NE(r_, nullptr) << Ascii(error);
  ASSERT_EQ(r_->report->Init(), 1);
  r_->dataTable->transaction = db_.block;
  ASSERT_EQ(r_->report->Retrieve(nullptr, 0), 3);

  sh_stringbuffer body{};
  rpRenderHTML(r_, 0, 0, nullptr, &body);
  const std::u16string context = rpTestPageContext(rpBufferText(&body), u"emp");
  sh_stringbuffer_delete(&body);
  std::u16string_view written;
  ASSERT_TRUE(rpWebContextVerify(context, &written, nullptr)) << Ascii(context);
  EXPECT_EQ(Ascii(std::u16string(written)).rfind("(emp 0 (2 3))(", 0), 0u) << Ascii(context);

  // The browser's change of the second row's quantity, as its script
  // writes it: the row, its key, the changed items.
  const std::u16string change = u"((ModifyRow 1 ((1 0 '2')) ((3 0 '99'))))";
  // Signed with another key, the same post changes nothing.
  RPWebContextKey other{};
  other.fill(1);
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"UPDATE", (rpWebContextSign(written, other) + change).c_str()), -5);
  EXPECT_EQ(Query(file, "select id, name, qty from emp order by id"), "1|Ann|3\n2|Bo|4\n3|Cy|5\n");

  EXPECT_EQ(rpSetHTMLAction(r_->report, u"UPDATE", (context + change).c_str()), 1) << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, "select id, name, qty from emp order by id"), "1|Ann|3\n2|Bo|99\n3|Cy|5\n");
}

}  // namespace
