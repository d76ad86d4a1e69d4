// Updates end to end: a compiled report retrieves from SQLite or PostgreSQL
// through the ODBC interface library, its rows are changed and written
// back; every statement is captured through the SQL preview and the
// database is checked afterwards.
#include "engine/data/update/rpsqlupdater.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "base/datetime/shtime.h"
#include "engine/data/db_fixture.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvupdate")));

struct Owner : RPReportOwner {
  bool* loseAtPreview = nullptr;  // set at the first SQL preview: the report is destroyed in its handler
  std::vector<std::int32_t> codes;
  std::vector<std::u16string> statements;  // SQL previews
  std::vector<std::u16string> errors;
  std::vector<std::vector<std::intptr_t>> errorWords;  // code, buffer and row of each database error
  std::intptr_t end[3] = {};
  std::int16_t startAnswer = 0;
  bool Handles(RPInstance*, std::int32_t) override { return true; }
  std::int16_t Notify(RPInstance*, std::int32_t code, RPNotifyArgs* args) override {
    codes.push_back(code);
    if (code == RP_NOTIFY_SQL_PREVIEW) statements.push_back(args->statement);
    if (code == RP_NOTIFY_SQL_PREVIEW && loseAtPreview) *loseAtPreview = true;
    if (code == RP_NOTIFY_DB_ERROR) {
      errors.push_back(args->message);
      errorWords.push_back({args->word[1], args->word[4], args->word[5]});
    }
    if (code == RP_NOTIFY_UPDATE_END) std::copy(args->word + 1, args->word + 4, end);
    if (code == RP_NOTIFY_UPDATE_START) return startAnswer;
    return 0;
  }
};

// Request codes the interface was sent, recorded on the way to its router.
std::vector<std::int32_t> gSent;
KvDbRouter gRouter = nullptr;
void Recorder(KvDbRequest* b) {
  gSent.push_back(b->opCode);
  gRouter(b);
}

using Mode = DbMode;

constexpr char16_t kColumns[] =
    u"column=(type=long key=yes identity=yes name=id dbname=\"emp.id\") "
    u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
    u"column=(type=number update=yes name=salary dbname=\"emp.salary\") "
    u"column=(type=char(50) update=yes updatewhereclause=no name=note dbname=\"emp.note\") ";

class Update : public DbReportTest<Owner> {
 protected:
  void SetUp() override {
    file = Open(*gDrivers, "u", u"kvu");
    if (HasFatalFailure()) return;
    if (GetParam().postgres) {
      Sql(u"create table emp(id serial primary key, name varchar(30), salary numeric(12,2), note varchar(50), "
          u"extra varchar(20) default 'kept')");
    } else if (GetParam().mariadb) {
      Sql(u"create table emp(id integer primary key auto_increment, name varchar(30), salary numeric(12,2), "
          u"note varchar(50), extra varchar(20) default 'kept')");
    } else {
      Sql(u"create table emp(id integer primary key autoincrement, name varchar(30), salary numeric(12,2), "
          u"note varchar(50), extra varchar(20) default 'kept')");
    }
    Sql(u"insert into emp(id, name, salary, note) values(1, 'Ann', 1200.5, NULL)");
    Sql(u"insert into emp(id, name, salary, note) values(2, 'O''Hara', 3100.25, 'x')");
    Sql(u"insert into emp(id, name, salary, note) values(3, NULL, 4000, 'y')");
    if (GetParam().postgres) Sql(u"select setval('emp_id_seq', 3)");
    gRouter = block->router;
    block->router = Recorder;
  }
  void TearDown() override {
    if (block && block->router == Recorder) block->router = gRouter;
    DbReportTest::TearDown();
  }
  bool Literal() const { return std::u16string(GetParam().parm).find(u"DisableBind") != std::u16string::npos; }
  // The database's rows of a query as its own client prints them.
  std::vector<std::string> Client(const std::string& query) {
    return DbClientRows(*gDrivers, GetParam(), schema, file, query);
  }
  std::string file;  // the SQLite file of the test

  // A table of an identity and a name that its check keeps under ten
  // characters, with one row.
  void CheckedIdentityTable(const std::u16string& table) {
    const bool pg = GetParam().postgres, maria = GetParam().mariadb;
    Sql(u"create table " + table + u"(" +
        (pg ? u"id serial primary key" : maria ? u"id integer primary key auto_increment" : u"id integer primary key autoincrement") +
        u", name varchar(30) check (length(name) < 10))");
    Sql(u"insert into " + table + u"(name) values('seed')");
  }
  // Two new rows of that table's report: "ok", then one whose name breaks
  // the check.
  static void AddRowsTheSecondBreakingTheCheck(RPInstance* r) {
    RPDataBuffer* p = r->dataTable->primaryBuffer;
    for (const char16_t* name : {u"ok", u"too long a name"}) {
      const std::int32_t n = p->rowCount + 1;
      ASSERT_EQ(p->PutItem(n - 1, 1, nullptr), 1);
      p->SetNew(n - 1);
      std::u16string text = name;
      ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, n, 2, text.data()), 0);
    }
  }

  // The texts of a select's one column through a report of its own, a row
  // each; a null reads as "?".
  std::vector<std::u16string> Texts(const std::u16string& select) {
    Compiled view(Def(u"table(column=(type=char(80) name=r dbname=\"r\") retrieve=\"" + select + u"\")"));
    EXPECT_TRUE(view) << Ascii(view.error);
    std::vector<std::u16string> out;
    if (!view) return out;
    view->dataTable->transaction = block;
    const std::int32_t n = tblRetrieve(view.r, nullptr);
    for (std::int32_t i = 1; i <= n; ++i) {
      char16_t* text = nullptr;
      std::int32_t length = 0;
      tblGetItemString(view.r, 0, i, 1, &text, 0, 0, &length, nullptr, 0);
      out.push_back(text ? std::u16string(text) : u"?");
      if (text) kvstg_fee(view->storage, text);
    }
    return out;
  }

  // The database's rows through a plain select, as "id|name|salary|note|extra".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    for (const std::u16string& row :
         Texts(u"select cast(id as varchar(10)) || '|' || coalesce(name, '-') || '|' || "
               u"coalesce(cast(cast(round(salary * 100) as integer) as varchar(20)), '-') || '|' || "
               u"coalesce(note, '-') || '|' || coalesce(extra, '-') from emp order by id"))
      out.push_back(Ascii(row.c_str()));
    return out;
  }

  // A report over emp, retrieved.
  std::unique_ptr<Compiled> Report(const std::u16string& extra) {
    auto c = std::make_unique<Compiled>(
        Def(u"table(" + std::u16string(kColumns) + u"retrieve=\"select id, name, salary, note from emp order by id\" " +
            extra + u")"));
    EXPECT_TRUE(*c) << Ascii(c->error);
    if (!*c) return c;
    (*c)->dataTable->transaction = block;
    EXPECT_EQ(tblRetrieve(c->r, nullptr), 3);
    owner.codes.clear();
    owner.statements.clear();
    owner.errorWords.clear();
    gSent.clear();
    return c;
  }

  // Moves row n (from 1) of the primary buffer to the delete buffer.
  void DeleteRow(RPInstance* r, std::int32_t n) {
    RPDataTable* t = r->dataTable;
    RPRow* row = t->primaryBuffer->rows[n - 1];
    t->primaryBuffer->RemoveRowAt(n - 1);
    t->deleteBuffer->AppendRow(row);
  }
  // A new row at the end of the primary buffer with the texts given.
  void NewRow(RPInstance* r, const char16_t* name, double salary) {
    RPDataBuffer* p = r->dataTable->primaryBuffer;
    const std::int32_t n = p->rowCount + 1;
    ASSERT_EQ(p->PutItem(n - 1, 1, nullptr), 1);
    p->SetNew(n - 1);
    ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, n, 2, name), 0);
    ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_NUMBER, n, 3, &salary), 0);
  }


};

TEST_P(Update, WhereClausesByOption) {
  struct Case {
    const char16_t* option;
    const char16_t* literal;
    const char16_t* markers;
  } cases[] = {
      {u"updatewhere=0", u"UPDATE emp SET salary = 3200.5 WHERE id = 2 ", u"UPDATE emp SET salary = ? WHERE id = ? "},
      {u"updatewhere=1", u"UPDATE emp SET salary = 3200.5 WHERE id = 2 AND name = 'O''Hara' AND salary = 3100.25 ",
       u"UPDATE emp SET salary = ? WHERE id = ? AND name = ? AND salary = ? "},
      {u"updatewhere=2", u"UPDATE emp SET salary = 3200.5 WHERE id = 2 AND salary = 3100.25 ",
       u"UPDATE emp SET salary = ? WHERE id = ? AND salary = ? "},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.option));
    Sql(u"update emp set salary = 3100.25 where id = 2");
    auto c = Report(u"update=\"emp\" " + std::u16string(k.option));
    double salary = 3200.5;
    ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_NUMBER, 2, 3, &salary), 0);
    ASSERT_EQ(tblUpdate(c->r, 0, 0), 0) << Ascii(block->message);
    ASSERT_EQ(owner.statements.size(), 1u);
    EXPECT_EQ(owner.statements[0], Literal() ? k.literal : k.markers);
    EXPECT_EQ(Rows()[1], "2|O'Hara|320050|x|kept");
  }
  // A null original is compared with IS NULL (option 1 compares name).
  auto c = Report(u"update=\"emp\" updatewhere=1");
  double salary = 1;
  ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_NUMBER, 3, 3, &salary), 0);
  ASSERT_EQ(tblUpdate(c->r, 0, 0), 0) << Ascii(block->message);
  EXPECT_NE(owner.statements[0].find(u"name IS NULL "), std::u16string::npos) << Ascii(owner.statements[0]);
  EXPECT_EQ(owner.statements[0].find(u"note"), std::u16string::npos);  // updatewhereclause=no
}

// A datetime column in the WHERE of "key and updatable columns": SQLite
// keeps a timestamp as the text it was given, which a bound date-time
// never equals, so its shipped options leave the column out of the WHERE;
// the servers compare it. The row's other columns and the datetime itself
// are written either way.
TEST_P(Update, ADatetimeColumnComparesOnlyWhereTheDatabaseCanSearchIt) {
  const bool maria = GetParam().mariadb;
  Sql(u"create table ev(id integer primary key, note varchar(20), seen " +
      std::u16string(maria ? u"datetime" : u"timestamp") + u")");
  Sql(u"insert into ev values(1, 'old', '2024-03-05 10:20:30')");
  Compiled c(Def(u"table(column=(type=long key=yes name=id dbname=\"ev.id\") "
                 u"column=(type=char(20) update=yes name=note dbname=\"ev.note\") "
                 u"column=(type=datetime update=yes name=seen dbname=\"ev.seen\") "
                 u"retrieve=\"select id, note, seen from ev\" update=\"ev\" updatewhere=1)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  const std::string seenText = GetParam().server() ? "seen" : "substr(seen, 1, 19)";
  struct Step {
    const char16_t* note;
    std::optional<SHTime> seen;  // a new datetime, or the row's own
    const char* stored;
  } steps[] = {
      {u"new", std::nullopt, "1|new|2024-03-05 10:20:30"},
      {u"newer", SHTime{0, 125, 0, 2, 3, 4, 5}, "1|newer|2025-01-02 03:04:05"},
      {u"newest", std::nullopt, "1|newest|2025-01-02 03:04:05"},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(Ascii(k.note));
    ASSERT_EQ(tblRetrieve(c.r, nullptr), 1);
    owner.statements.clear();
    char16_t* note = const_cast<char16_t*>(k.note);
    ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 2, note), 0);
    if (k.seen) {
      ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_DATETIME, 1, 3, &*k.seen), 0);
    }
    ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
    ASSERT_EQ(owner.statements.size(), 1u);
    const std::u16string& sent = owner.statements[0];
    const std::u16string where = sent.substr(sent.find(u" WHERE "));
    EXPECT_EQ(where.find(u"seen") != std::u16string::npos, GetParam().server()) << Ascii(sent);
    EXPECT_EQ(Client("select id, note, " + seenText + " from ev"), std::vector<std::string>{k.stored});
  }
}

// A report without key columns: a DELETE or UPDATE whose WHERE would hold
// no condition is refused before anything is sent, with a database error
// that names the table; Update answers -1 and the rows stay as they were,
// in the report and in the database. Where the option compares the
// updatable columns, the row is found by them and written.
TEST_P(Update, ARowWithoutConditionsIsRefusedBeforeAnythingIsSent) {
  Sql(u"create table nopk(name varchar(10), qty integer)");
  Sql(u"insert into nopk values('a', 1)");
  Sql(u"insert into nopk values('b', 2)");
  struct Case {
    const char16_t* option;
    bool remove;     // the first row deleted, else its qty set to 5
    bool refused;
    std::vector<std::string> stored;
  } cases[] = {
      {u"updatewhere=0", true, true, {"a|1", "b|2"}},
      {u"updatewhere=0", false, true, {"a|1", "b|2"}},
      {u"updatewhere=2", true, true, {"a|1", "b|2"}},
      {u"updatewhere=1", false, false, {"a|5", "b|2"}},
      {u"updatewhere=1", true, false, {"b|2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.option) + (k.remove ? " delete" : " update"));
    Compiled c(Def(u"table(column=(type=char(10) update=yes name=name dbname=\"nopk.name\") "
                   u"column=(type=long update=yes name=qty dbname=\"nopk.qty\") "
                   u"retrieve=\"select name, qty from nopk order by name\" update=\"nopk\" " +
                   std::u16string(k.option) + u")"));
    ASSERT_TRUE(c) << Ascii(c.error);
    c->dataTable->transaction = block;
    ASSERT_EQ(tblRetrieve(c.r, nullptr), 2);
    owner.statements.clear();
    owner.errors.clear();
    if (k.remove) {
      DeleteRow(c.r, 1);
    } else {
      const std::int32_t qty = 5;
      ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_LONG, 1, 2, &qty), 0);
    }
    kvp::usr::clear_message_box_log();
    if (k.refused) {
      EXPECT_EQ(tblUpdate(c.r, 0, 0), -1);
      EXPECT_EQ(owner.statements, std::vector<std::u16string>{});  // nothing reached the database
      ASSERT_EQ(owner.errors.size(), 1u);
      EXPECT_EQ(owner.errors[0].rfind(u"Table nopk has no key columns", 0), 0u) << Ascii(owner.errors[0]);
      // The rows stay for another try.
      EXPECT_EQ(c->dataTable->deleteBuffer->rowCount, k.remove ? 1 : 0);
      EXPECT_EQ(tblGetRowStatus(c.r, 0, 1), k.remove ? 0 : RP_STATUS_DATAMODIFIED);
    } else {
      EXPECT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
      ASSERT_EQ(owner.statements.size(), 1u);
      EXPECT_NE(owner.statements[0].find(u" WHERE name = "), std::u16string::npos) << Ascii(owner.statements[0]);
    }
    EXPECT_EQ(Client("select name, qty from nopk order by name"), k.stored);
  }
}

// UPDATEs of the same text run one prepared statement with each row's own
// values; a text that differs (a null original compared with IS NULL) is
// prepared anew.
TEST_P(Update, UpdatesOfTheSameTextShareOnePrepare) {
  struct Case {
    const char16_t* option;
    std::int32_t prepares;
  } cases[] = {{u"updatewhere=0", 1}, {u"updatewhere=1", 2}};
  for (const Case& k : cases) {
    SCOPED_TRACE(Ascii(k.option));
    auto c = Report(u"update=\"emp\" " + std::u16string(k.option));
    for (std::int32_t row = 1; row <= 3; ++row) {
      const double salary = 100.0 * row;
      ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_NUMBER, row, 3, &salary), 0);
    }
    ASSERT_EQ(tblUpdate(c->r, 0, 0), 0) << Ascii(block->message);
    if (!Literal()) {
      EXPECT_EQ(std::count(gSent.begin(), gSent.end(), KVDB_REQ_DIRECT_PREPARE), k.prepares);
      EXPECT_EQ(std::count(gSent.begin(), gSent.end(), KVDB_REQ_DIRECT_EXECUTE), 3);
    }
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Ann|10000|-|kept", "2|O'Hara|20000|x|kept", "3|-|30000|y|kept"}));
  }
}

// Rows written by one prepared statement each send their own values:
// texts of other lengths, nulls and values again.
TEST_P(Update, OneStatementSendsEachRowsValues) {
  auto c = Report(u"update=\"emp\"");
  struct Change {
    std::int32_t row;
    const char16_t* name;  // null: NULL
    std::optional<double> salary;
  } changes[] = {{1, u"A", std::nullopt}, {2, nullptr, 250.0}, {3, u"A much longer name", 300.25}};
  for (const Change& k : changes) {
    ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_CHAR, k.row, 2, k.name), 0);
    ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_NUMBER, k.row, 3, k.salary ? &*k.salary : nullptr), 0);
  }
  ASSERT_EQ(tblUpdate(c->r, 0, 0), 0) << Ascii(block->message);
  if (!Literal()) EXPECT_EQ(std::count(gSent.begin(), gSent.end(), KVDB_REQ_DIRECT_PREPARE), 1);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|A|-|-|kept", "2|-|25000|x|kept", "3|A much longer name|30025|y|kept"}));
}

TEST_P(Update, OrderCountsAndInserts) {
  auto c = Report(u"update=\"emp\"");
  RPInstance* r = c->r;
  DeleteRow(r, 1);              // Ann
  NewRow(r, u"Tmp", 1);         // new and then deleted: never sent
  DeleteRow(r, 3);
  NewRow(r, u"Bea", 10);
  NewRow(r, u"Cid", 20);
  NewRow(r, u"Dot", 30);
  char16_t renamed[] = u"Oona";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  ASSERT_EQ(tblUpdate(r, 0, 0), 0) << Ascii(block->message);
  ASSERT_EQ(owner.statements.size(), 5u);
  EXPECT_EQ(owner.statements[0].rfind(u"DELETE FROM emp WHERE id = ", 0), 0u);
  EXPECT_EQ(owner.statements[1].rfind(u"UPDATE emp SET name = ", 0), 0u);
  for (int i = 2; i < 5; ++i) EXPECT_EQ(owner.statements[i].rfind(u"INSERT INTO emp ( name, salary, note ) VALUES", 0) == 0 ||
                                            owner.statements[i].rfind(u"INSERT INTO emp ( name, salary ) VALUES", 0) == 0,
                                        true) << Ascii(owner.statements[i]);
  EXPECT_EQ(owner.end[0], 3);  // inserted, updated, deleted
  EXPECT_EQ(owner.end[1], 1);
  EXPECT_EQ(owner.end[2], 1);
  if (!Literal()) {
    // Three inserts: one prepare, three executes.
    EXPECT_EQ(std::count(gSent.begin(), gSent.end(), KVDB_REQ_DIRECT_PREPARE), 3);  // delete, update, insert
    EXPECT_EQ(std::count(gSent.begin(), gSent.end(), KVDB_REQ_DIRECT_EXECUTE), 5);
  }
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], "2|Oona|310025|x|kept");
  EXPECT_EQ(rows[1], "3|-|400000|y|kept");
  // The identity of each inserted row came back without changing its status.
  std::int32_t id = 0;
  char16_t* text = nullptr;
  std::int32_t length = 0;
  tblGetItemString(r, 0, 3, 1, &text, 0, 0, &length, nullptr, 0);
  ASSERT_NE(text, nullptr);
  id = std::stoi(Ascii(text));
  kvstg_fee(r->storage, text);
  EXPECT_GE(id, 4);
  // keep-flags 0: every row reset, the delete buffer empty.
  EXPECT_EQ(r->dataTable->deleteBuffer->rowCount, 0);
  for (std::int32_t i = 1; i <= r->dataTable->primaryBuffer->rowCount; ++i) EXPECT_EQ(tblGetRowStatus(r, 0, i), 0);
}

TEST_P(Update, ConflictRollsBackAndKeepsFlags) {
  auto c = Report(u"update=\"emp\" updatewhere=2");
  RPInstance* r = c->r;
  DeleteRow(r, 1);
  char16_t renamed[] = u"Zed";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);  // row id 2
  Sql(u"update emp set name = 'Behind' where id = 2");
  const auto before = Rows();
  kvp::usr::clear_message_box_log();
  ASSERT_EQ(DBI_StartTran(block), 0);
  EXPECT_EQ(tblUpdate(r, 0, 0), -1);
  DBI_RollBack(block);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  const std::u16string text = kvp::usr::message_box_log()[0].text;
  SCOPED_TRACE(Ascii(text));
  EXPECT_EQ(text.rfind(u"Row changed between retrieve and update.\r\n\r\nNo changes made to database.\r\n\r\nUPDATE emp", 0),
            0u)
      << Ascii(text);
  // The owner hears the request's code and the buffer and row that failed:
  // the primary buffer's first row, after the deleted row was written.
  EXPECT_EQ(owner.errorWords, (std::vector<std::vector<std::intptr_t>>{{-3, RP_BUFFER_PRIMARY, 1}}));
  EXPECT_EQ(Rows(), before);
  EXPECT_EQ(r->dataTable->deleteBuffer->rowCount, 1);
  EXPECT_EQ(tblGetRowStatus(r, 0, 1), RP_STATUS_DATAMODIFIED);
  EXPECT_FALSE(r->dataTable->deleteBuffer->Header(0)->status & RP_ROW_WRITTEN);
  EXPECT_EQ(owner.end[0] + owner.end[1] + owner.end[2], 0);
}

// A text longer than its column: the servers refuse it with their own
// message and the whole update is rolled back (MariaDB in its default
// strict mode); SQLite does not check a VARCHAR's length and stores it.
TEST_P(Update, ATextLongerThanItsColumnIsRefusedByTheServers) {
  auto c = Report(u"update=\"emp\"");
  RPInstance* r = c->r;
  double salary = 7;
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_NUMBER, 1, 3, &salary), 0);
  std::u16string longer(31, u'\u00d8');
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 2, 2, longer.data()), 0);
  const auto before = Rows();
  kvp::usr::clear_message_box_log();
  ASSERT_EQ(DBI_StartTran(block), 0);
  const std::int32_t result = tblUpdate(r, 0, 0);
  if (GetParam().server()) {
    EXPECT_EQ(result, -1);
    DBI_RollBack(block);
    ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
    const std::string text = Ascii(kvp::usr::message_box_log()[0].text);
    EXPECT_NE(text.find(GetParam().mariadb ? "Data too long for column 'name'" : "value too long"), std::string::npos)
        << text;
    EXPECT_EQ(Rows(), before);  // the first row's change went too
  } else {
    EXPECT_EQ(result, 0) << Ascii(block->message);
    DBI_Commit(block);
    EXPECT_EQ(Rows()[0], "1|Ann|700|-|kept");
    // An expression: SQLite describes the column itself by its declared length.
    EXPECT_EQ(Texts(u"select name || '' from emp where id = 2"), std::vector<std::u16string>{longer});
  }
}

TEST_P(Update, DriverRefusals) {
  kvp::usr::clear_message_box_log();
  Compiled none(Def(u"table(" + std::u16string(kColumns) + u"retrieve=\"select id, name, salary, note from emp\")"));
  ASSERT_TRUE(none);
  EXPECT_EQ(tblUpdate(none.r, 0, 0), -1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"Rowpane does not have UPDATE capability.");

  auto c = Report(u"update=\"emp\"");
  char16_t renamed[] = u"Q";
  ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  owner.startAnswer = 1;
  EXPECT_EQ(tblUpdate(c->r, 0, 0), RP_CANCELLED);
  EXPECT_TRUE(owner.statements.empty());
  owner.startAnswer = 0;
  // keep-flags 1: written, flags and written mark kept.
  EXPECT_EQ(tblUpdate(c->r, 1, 0), 0);
  EXPECT_EQ(tblGetRowStatus(c->r, 0, 1), RP_STATUS_DATAMODIFIED);
  EXPECT_TRUE(c->r->dataTable->primaryBuffer->Header(0)->status & RP_ROW_WRITTEN);
  EXPECT_EQ(Rows()[0], "1|Q|120050|-|kept");
}

// Hostile texts stay values: only the intended row changes.
TEST_P(Update, HostileValuesAndKeyChanges) {
  auto c = Report(u"update=\"emp\" updatewhere=1");
  RPInstance* r = c->r;
  char16_t brien[] = u"O'Brien";
  char16_t attack[] = u"x'); DELETE FROM emp; --";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, brien), 0);
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 2, 4, attack), 0);
  ASSERT_EQ(tblUpdate(r, 0, 0), 0) << Ascii(block->message);
  auto rows = Rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "1|O'Brien|120050|-|kept");
  EXPECT_EQ(rows[1], "2|O'Hara|310025|x'); DELETE FROM emp; --|kept");

  // A key change keeps the column the report does not hold ("extra").
  Sql(u"update emp set extra = 'mine' where id = 3");
  auto k = Report(u"update=\"emp\" updatekeyinplace=no");
  std::int32_t id = 30;
  ASSERT_EQ(tblSetItemValue(k->r, 0, RP_TYPE_LONG, 3, 1, &id), 0);
  ASSERT_EQ(tblUpdate(k->r, 0, 0), 0) << Ascii(block->message);
  rows = Rows();
  EXPECT_EQ(rows.back(), "30|-|400000|y|mine");
}

// When the INSERT writes every column of the table a changed key is moved by
// DELETE and INSERT.
TEST_P(Update, KeyChangeByDeleteAndInsert) {
  Sql(u"create table kv(k integer primary key, v varchar(10))");
  Sql(u"insert into kv values(1, 'a')");
  Compiled c(Def(u"table(column=(type=long key=yes update=yes name=k dbname=\"kv.k\") "
                 u"column=(type=char(10) update=yes name=v dbname=\"kv.v\") "
                 u"retrieve=\"select k, v from kv\" update=\"kv\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 1);
  owner.statements.clear();
  std::int32_t k = 2;
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_LONG, 1, 1, &k), 0);
  ASSERT_EQ(c->report->table->Update(c.r, 0, 0), 0) << Ascii(block->message);
  ASSERT_EQ(owner.statements.size(), 2u);
  EXPECT_EQ(owner.statements[0].rfind(u"DELETE FROM kv WHERE k = ", 0), 0u);
  EXPECT_EQ(owner.statements[1].rfind(u"INSERT INTO kv ( k, v ) VALUES", 0), 0u);
}

// Two deleted rows whose compared columns differ each remove exactly their row.
TEST_P(Update, DeletesOfDifferentShapes) {
  auto c = Report(u"update=\"emp\" updatewhere=2");
  RPInstance* r = c->r;
  char16_t changed[] = u"Changed";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, changed), 0);
  DeleteRow(r, 1);  // compares id and name
  DeleteRow(r, 2);  // id 3: compares id only
  ASSERT_EQ(tblUpdate(r, 0, 0), 0) << Ascii(block->message);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], "2|O'Hara|310025|x|kept");
}

TEST_P(Update, ProcedureMethodWithoutProcedureCalls) {
  if (GetParam().server()) return;  // the servers' drivers offer procedure calls
  auto c = Report(u"update=\"emp\" update.type=SP update.method=\"upd\" "
                  u"update.arguments=((\"a\", COLUMN=(\"emp.id\", ORIG, IN)))");
  char16_t renamed[] = u"Q";
  ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblUpdate(c->r, 0, 0), -1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text.rfind(u"The database interface cannot call the stored procedure \"upd\".", 0),
            0u);
  EXPECT_EQ(Rows()[0], "1|Ann|120050|-|kept");
}

// A procedure method with an INOUT parameter: the new value is in the row,
// the row's status untouched by it.
TEST_P(Update, ProcedureWithInOutParameter) {
  if (!GetParam().server()) return;  // SQLite has no procedures
  if (GetParam().postgres)
    Sql(u"create function emp_upd(inout p_name varchar, p_salary numeric, p_id integer) as "
        u"$$ update emp set name = p_name || '!', salary = p_salary where id = p_id returning name $$ language sql");
  else
    Sql(u"create procedure emp_upd(inout p_name varchar(30), p_salary numeric(12,2), p_id integer) begin "
        u"update emp set name = concat(p_name, '!'), salary = p_salary where id = p_id; "
        u"select name into p_name from emp where id = p_id; end");
  auto c = Report(u"update=\"emp\" update.type=SP update.method=\"emp_upd\" update.arguments=("
                  u"(\"p_name\", COLUMN=(\"emp.name\", NEW, INOUT)), (\"p_salary\", COLUMN=(\"emp.salary\", NEW, IN)), "
                  u"(\"p_id\", COLUMN=(\"emp.id\", ORIG, IN)))");
  RPInstance* r = c->r;
  char16_t renamed[] = u"\u00c5da";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  ASSERT_EQ(tblUpdate(r, 1, 0), 0) << Ascii(block->message);
  ASSERT_EQ(owner.statements.size(), 1u);
  EXPECT_EQ(owner.statements[0], u"execute emp_upd ");
  char16_t* text = nullptr;
  std::int32_t length = 0;
  tblGetItemString(r, 0, 1, 2, &text, 0, 0, &length, nullptr, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"\u00c5da!");
  kvstg_fee(r->storage, text);
  EXPECT_EQ(tblGetRowStatus(r, 0, 1), RP_STATUS_DATAMODIFIED);  // as it was before the call
  EXPECT_EQ(Rows()[0], "1|?da!|120050|-|kept");
}

INSTANTIATE_TEST_SUITE_P(Db, Update,
                         ::testing::ValuesIn(kDbModes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The update on a private connection commits what it wrote, and on a
// conflict rolls back its own transaction.
TEST_P(Update, PrivateTransactionCommitsOrRollsBack) {
  auto c = Report(u"update=\"" + Emp() + u"\" updatewhere=2");
  RPInstance* r = c->r;
  PrivateValues(r);
  char16_t renamed[] = u"Own";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  gSent.clear();
  EXPECT_EQ(tblUpdate(r, 0, 0), 0) << (owner.errors.empty() ? "" : Ascii(owner.errors.back()));
  EXPECT_TRUE(gSent.empty());  // nothing went over the test's own connection
  EXPECT_EQ(Rows()[0], "1|Own|120050|-|kept");

  DeleteRow(r, 1);
  char16_t again[] = u"Zed";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, again), 0);  // row id 2
  Sql(u"update emp set name = 'Behind' where id = 2");
  const auto before = Rows();
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblUpdate(r, 0, 0), -1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(Rows(), before);  // the DELETE of row 1 was rolled back too
  EXPECT_EQ(r->dataTable->deleteBuffer->rowCount, 1);
}

struct Services : RPDataServices {
  bool accept = true;
  std::int32_t accepts = 0, resets = 0, waits = 0, ends = 0, refreshes = 0;
  bool AcceptText(RPInstance*) override {
    ++accepts;
    return accept;
  }
  bool ResetUpdate(RPInstance*) override {
    ++resets;
    return false;  // the data store resets the rows itself
  }
  void* BeginWait(RPInstance*) override {
    ++waits;
    return nullptr;
  }
  void EndWait(RPInstance*, void*) override { ++ends; }
  void Refresh(RPInstance*) override { ++refreshes; }
  bool lost = false;
  bool InstanceAlive(RPInstance*) override { return !lost; }
};

TEST_P(Update, EditorTextWaitCursorAndReset) {
  auto c = Report(u"update=\"emp\"");
  RPInstance* r = c->r;
  Services fake;
  RPDataServices* before = rpSetDataServices(&fake);
  char16_t renamed[] = u"Q";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  // Refused editor text: -1 before the update starts.
  fake.accept = false;
  EXPECT_EQ(tblUpdate(r, 0, 0), -1);
  EXPECT_EQ(fake.accepts, 1);
  EXPECT_TRUE(owner.codes.empty());
  // Without accepting, and with a window: the wait cursor, the reset and
  // the refresh.
  void* window = r->window;
  r->window = &fake;
  EXPECT_EQ(tblUpdate(r, 0, 1), 0);
  r->window = window;
  EXPECT_EQ(fake.accepts, 1);
  EXPECT_EQ(fake.waits, 1);
  EXPECT_EQ(fake.ends, 1);
  EXPECT_EQ(fake.resets, 1);
  EXPECT_EQ(fake.refreshes, 1);
  EXPECT_EQ(tblGetRowStatus(r, 0, 1), RP_STATUS_NOTMODIFIED);
  EXPECT_EQ(Rows()[0], "1|Q|120050|-|kept");
  rpSetDataServices(before);
}

// Binary data held as hexadecimal text reaches the database as its bytes, as
// a literal as well as through a marker: a new row's value, a changed value,
// and the retrieved value compared in the WHERE clause.
TEST_P(Update, BinaryHexValuesGoAsBytes) {
  const bool pg = GetParam().postgres, maria = GetParam().mariadb;
  Sql(std::u16string(u"create table bin(id integer primary key, b ") + (pg ? u"bytea" : maria ? u"varbinary(16)" : u"blob") +
      u", n varchar(10))");
  Sql(pg ? u"insert into bin values(1, '\\x0a1b'::bytea, 'a')" : u"insert into bin values(1, X'0A1B', 'a')");
  // The retrieved value is compared in the WHERE clause.
  Compiled c(Def(u"table(column=(type=long key=yes update=yes name=id dbname=\"bin.id\") "
                 u"column=(type=char(32) update=yes binaryhex=yes name=b dbname=\"bin.b\") "
                 u"column=(type=char(10) update=yes name=n dbname=\"bin.n\") "
                 u"retrieve=\"select id, b, n from bin\" update=\"bin\" updatewhere=1)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 1) << Ascii(block->message);
  char16_t changed[] = u"b";
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 3, changed), 0);
  char16_t bytes[] = u"FF00";
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 2, bytes), 0);
  RPDataBuffer* p = c->dataTable->primaryBuffer;
  const std::int32_t n = p->rowCount + 1;
  ASSERT_EQ(p->PutItem(n - 1, 1, nullptr), 1);
  p->SetNew(n - 1);
  std::int32_t id = 2;
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_LONG, n, 1, &id), 0);
  char16_t hex[] = u"C0FFEE";
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, n, 2, hex), 0);
  ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
  EXPECT_EQ(Texts(std::u16string(u"select ") + (pg ? u"upper(encode(b, 'hex'))" : u"hex(b)") +
                  u" || '|' || coalesce(n, '-') from bin order by id"),
            (std::vector<std::u16string>{u"FF00|b", u"C0FFEE|-"}));
}

// A failed update takes back the identities its inserts fetched: the rows
// stay new, and the update that writes them gives them the database's own.
// SQLite hands the rolled-back value to the next row inserted by someone
// else, so a kept one would name that row.
TEST_P(Update, AFailedUpdateKeepsNoIdentityOfItsInserts) {
  CheckedIdentityTable(u"idt");
  Compiled c(Def(u"table(column=(type=long key=yes identity=yes name=id dbname=\"idt.id\") "
                 u"column=(type=char(30) update=yes name=name dbname=\"idt.name\") "
                 u"retrieve=\"select id, name from idt\" update=\"idt\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 1);
  AddRowsTheSecondBreakingTheCheck(c.r);
  if (HasFatalFailure()) return;
  kvp::usr::clear_message_box_log();
  ASSERT_EQ(DBI_StartTran(block), 0);
  EXPECT_EQ(tblUpdate(c.r, 0, 0), -1);
  DBI_RollBack(block);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
  std::int32_t null = 0;
  ASSERT_EQ(tblIsItemNull(c.r, 0, 2, 1, 0, &null), 0);
  EXPECT_EQ(null, 1);
  EXPECT_EQ(tblGetRowStatus(c.r, 0, 2), 3);  // new and modified

  Sql(u"insert into idt(name) values('other')");
  char16_t fixed[] = u"fine";
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 3, 2, fixed), 0);
  ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
  // The report's rows and the database's, as "id|name".
  auto rows = [](RPInstance* r) {
    std::vector<std::string> out;
    for (std::int32_t i = 1; i <= r->dataTable->primaryBuffer->rowCount; ++i) {
      std::string row;
      for (std::int32_t col = 1; col <= 2; ++col) {
        char16_t* text = nullptr;
        std::int32_t length = 0;
        tblGetItemString(r, 0, i, col, &text, 0, 0, &length, nullptr, 0);
        row += (col > 1 ? "|" : "") + (text ? Ascii(text) : std::string("-"));
        if (text) kvstg_fee(r->storage, text);
      }
      out.push_back(row);
    }
    return out;
  };
  Compiled view(Def(u"table(column=(type=long name=id dbname=\"idt.id\") column=(type=char(30) name=name dbname=\"idt.name\") "
                    u"retrieve=\"select id, name from idt where name <> 'other' order by id\")"));
  ASSERT_TRUE(view);
  view->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(view.r, nullptr), 3);
  EXPECT_EQ(rows(c.r), rows(view.r));
}

// A failed update takes back the outputs its procedure calls gave the rows:
// the row is sent again with the value the user gave it, so that the
// procedure's change reaches the table once.
TEST_P(Update, AFailedUpdateKeepsNoProcedureOutputs) {
  if (!GetParam().postgres) return;  // the others offer no procedure calls
  Sql(u"create function emp_upd(inout p_name varchar, p_salary numeric, p_id integer) as "
      u"$$ update emp set name = p_name || '!', salary = p_salary where id = p_id returning name $$ language sql");
  auto c = Report(u"update=\"emp\" update.type=SP update.method=\"emp_upd\" update.arguments=("
                  u"(\"p_name\", COLUMN=(\"emp.name\", NEW, INOUT)), (\"p_salary\", COLUMN=(\"emp.salary\", NEW, IN)), "
                  u"(\"p_id\", COLUMN=(\"emp.id\", ORIG, IN)))");
  RPInstance* r = c->r;
  char16_t renamed[] = u"Ada";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 2, renamed), 0);
  std::u16string longer(30, u'x');  // with the procedure's "!" too long for the column
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 2, 2, longer.data()), 0);
  ASSERT_EQ(DBI_StartTran(block), 0);
  EXPECT_EQ(tblUpdate(r, 0, 0), -1);
  DBI_RollBack(block);
  char16_t* text = nullptr;
  std::int32_t length = 0;
  tblGetItemString(r, 0, 1, 2, &text, 0, 0, &length, nullptr, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Ada");
  kvstg_fee(r->storage, text);
  EXPECT_EQ(tblGetRowStatus(r, 0, 1), RP_STATUS_DATAMODIFIED);
  char16_t shorter[] = u"Bo";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 2, 2, shorter), 0);
  ASSERT_EQ(tblUpdate(r, 0, 0), 0) << Ascii(block->message);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Ada!|120050|-|kept", "2|Bo!|310025|x|kept", "3|-|400000|y|kept"}));
}

// A text that is not whole bytes of hexadecimal digits is refused in every
// form, and nothing of the update is kept.
TEST_P(Update, BinaryHexTextsThatAreNotBytesAreRefused) {
  Sql(std::u16string(u"create table bin(id integer primary key, b ") +
      (GetParam().postgres ? u"bytea" : GetParam().mariadb ? u"varbinary(16)" : u"blob") + u")");
  for (const char16_t* bad : {u"ABC", u"0G", u"12 4"}) {
    SCOPED_TRACE(Ascii(bad));
    Compiled c(Def(u"table(column=(type=long key=yes update=yes name=id dbname=\"bin.id\") "
                   u"column=(type=char(32) update=yes binaryhex=yes name=b dbname=\"bin.b\") "
                   u"retrieve=\"select id, b from bin where 1 = 0\" update=\"bin\")"));
    ASSERT_TRUE(c) << Ascii(c.error);
    c->dataTable->transaction = block;
    RPDataBuffer* p = c->dataTable->primaryBuffer;
    ASSERT_EQ(p->PutItem(0, 1, nullptr), 1);
    p->SetNew(0);
    std::int32_t id = 1;
    ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_LONG, 1, 1, &id), 0);
    std::u16string text = bad;
    ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 2, text.data()), 0);
    kvp::usr::clear_message_box_log();
    ASSERT_EQ(DBI_StartTran(block), 0);
    EXPECT_EQ(tblUpdate(c.r, 0, 0), -1);
    DBI_RollBack(block);
    EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
    EXPECT_EQ(tblGetRowStatus(c.r, 0, 1), 3);  // still new and modified
  }
}

// A text longer than the report's column reaches the database whole through
// a marker as it does as a literal: the database stores it or refuses it,
// the update does not cut it.
TEST_P(Update, ATextLongerThanTheReportsColumnGoesWhole) {
  Sql(u"create table lt(id integer primary key, t varchar(100))");
  Sql(u"insert into lt values(1, 'a')");
  Compiled c(Def(u"table(column=(type=long key=yes name=id dbname=\"lt.id\") "
                 u"column=(type=char(10) update=yes name=t dbname=\"lt.t\") "
                 u"retrieve=\"select id, t from lt\" update=\"lt\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 1);
  std::u16string longer = u"0123456789abcdefghij";  // set by a script: the editor takes at most 10
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 2, longer.data()), 0);
  ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
  EXPECT_EQ(Texts(u"select t from lt"), std::vector<std::u16string>{longer});
}

// A procedure's text parameter takes a longer text whole too.
TEST_P(Update, AProcedureTakesALongerTextWhole) {
  if (!GetParam().postgres) return;  // the others offer no procedure calls
  Sql(u"create function emp_note(p_note varchar, p_id integer) returns void as "
      u"$$ update emp set note = p_note where id = p_id $$ language sql");
  Compiled c(Def(u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
                 u"column=(type=char(10) update=yes name=note dbname=\"emp.note\") "
                 u"retrieve=\"select id, note from emp order by id\" update=\"emp\" "
                 u"update.type=SP update.method=\"emp_note\" update.arguments=("
                 u"(\"p_note\", COLUMN=(\"emp.note\", NEW, IN)), (\"p_id\", COLUMN=(\"emp.id\", ORIG, IN))))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 3);
  std::u16string longer = u"0123456789abcdefghij";  // set by a script: the editor takes at most 10
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 2, longer.data()), 0);
  ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
  EXPECT_EQ(Rows()[0], "1|Ann|120050|0123456789abcdefghij|kept");
}

// Rows the filter holds are written too: a changed row and a new one.
TEST_P(Update, RowsOfTheFilterAreWritten) {
  auto c = Report(u"update=\"emp\"");
  RPInstance* r = c->r;
  char16_t renamed[] = u"Hidden";
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 2, 2, renamed), 0);
  NewRow(r, u"New", 5);
  // Rows 2 to 4 into the filter buffer, as a filter that keeps row 1 leaves them.
  RPDataTable* t = r->dataTable;
  for (int i = 0; i < 3; ++i) {
    RPRow* row = t->primaryBuffer->rows[1];
    t->primaryBuffer->RemoveRowAt(1);
    t->filterBuffer->AppendRow(row);
  }
  ASSERT_EQ(r->dataTable->primaryBuffer->rowCount, 1);
  ASSERT_EQ(r->dataTable->filterBuffer->rowCount, 3);
  ASSERT_EQ(tblUpdate(r, 0, 0), 0) << Ascii(block->message);
  EXPECT_EQ(owner.end[0], 1);
  EXPECT_EQ(owner.end[1], 1);
  const auto rows = Rows();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1], "2|Hidden|310025|x|kept");
  EXPECT_EQ(rows[3].substr(rows[3].find('|')), "|New|500|-|kept");
  for (std::int32_t i = 1; i <= 3; ++i) EXPECT_EQ(tblGetRowStatus(r, 2, i), 0);
}

// A changed key reaches the table by one UPDATE in either mode of key
// changes, also for a key column not marked updatable (the one UPDATE of the
// other mode already moves it): the row is not left under its old key while
// the report shows the new one.
TEST_P(Update, AChangedKeyIsWrittenInEitherMode) {
  for (const char16_t* mode : {u"updatekeyinplace=yes", u"updatekeyinplace=no"}) {
    SCOPED_TRACE(Ascii(mode));
    Sql(u"delete from emp where id in (3, 30)");
    Sql(u"insert into emp(id, name, salary, note) values(3, NULL, 4000, 'y')");
    auto c = Report(u"update=\"emp\" " + std::u16string(mode));
    std::int32_t id = 30;
    ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_LONG, 3, 1, &id), 0);
    char16_t name[] = u"Kim";
    ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_CHAR, 3, 2, name), 0);
    ASSERT_EQ(tblUpdate(c->r, 0, 0), 0) << Ascii(block->message);
    ASSERT_EQ(owner.statements.size(), 1u);
    EXPECT_EQ(owner.statements[0], Literal() ? u"UPDATE emp SET id = 30, name = 'Kim' WHERE id = 3 "
                                             : u"UPDATE emp SET id = ?, name = ? WHERE id = ? ");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Ann|120050|-|kept", "2|O'Hara|310025|x|kept", "30|Kim|400000|y|kept"}));
  }
}

// On a PostgreSQL server whose text literals take backslash escapes
// (standard_conforming_strings off, set here for the connection by the
// driver as a server's configuration would), a backslash before a quote
// stays a letter: the value cannot end its literal early and rewrite the
// statement.
TEST_P(Update, ABackslashEscapingServerKeepsTheLiteral) {
  if (!GetParam().postgres) return;
  const std::u16string parm = connectParm.substr(0, connectParm.find(u"'", 15)) +
                              u";ConnSettings=set standard_conforming_strings to off'" + GetParam().parm;
  KvDbRequest* other = nullptr;
  DBI_LogIn(ctx, u"ODBC", u"", logId.c_str(), logPass.c_str(), parm.c_str(), 0, &other);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(other->status, 0) << Ascii(other->message);
  ASSERT_EQ(DBI_Execute(other, 0, (u"set search_path to " + schema).c_str()), 0) << Ascii(other->message);
  auto c = Report(u"update=\"emp\"");
  c->r->dataTable->transaction = other;
  std::u16string attack = u"x\\', salary = 0 --";
  ASSERT_EQ(tblSetItemValue(c->r, 0, RP_TYPE_CHAR, 2, 2, attack.data()), 0);
  EXPECT_EQ(tblUpdate(c->r, 0, 0), 0) << Ascii(other->message);
  DBI_Disconnect(other);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"1|Ann|120050|-|kept", "2|x\\', salary = 0 --|310025|x|kept",
                                              "3|-|400000|y|kept"}));
}

// A report destroyed by the owner's handler of a statement's SQL preview is
// touched no more: that statement and the rows after it are not sent, no
// other notification follows, and the update gives -1. Statements and
// procedure calls alike.
TEST_P(Update, AReportLostInTheSqlPreviewEndsTheUpdate) {
  for (const char16_t* method : {u"", u" update.type=SP update.method=\"emp_upd\" update.arguments=("
                                      u"(\"p_name\", COLUMN=(\"emp.name\", NEW, IN)), (\"p_id\", COLUMN=(\"emp.id\", ORIG, IN)))"}) {
    if (method[0] && !GetParam().postgres) continue;  // the others offer no procedure calls
    SCOPED_TRACE(method[0] ? "procedure" : "statement");
    if (method[0])
      Sql(u"create or replace function emp_upd(p_name varchar, p_id integer) returns void as "
          u"$$ update emp set name = p_name where id = p_id $$ language sql");
    auto c = Report(u"update=\"emp\"" + std::u16string(method));
    RPInstance* r = c->r;
    for (std::int32_t row : {1, 2}) {
      char16_t renamed[] = u"Gone";
      ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, row, 2, renamed), 0);
    }
    const auto before = Rows();
    Services fake;
    RPDataServices* previous = rpSetDataServices(&fake);
    owner.loseAtPreview = &fake.lost;
    owner.codes.clear();
    owner.statements.clear();
    EXPECT_EQ(tblUpdate(r, 0, 0), -1);
    owner.loseAtPreview = nullptr;
    rpSetDataServices(previous);
    EXPECT_EQ(owner.statements.size(), 1u);
    EXPECT_EQ(owner.codes.back(), RP_NOTIFY_SQL_PREVIEW);
    EXPECT_EQ(Rows(), before);
  }
}

// The same for a report destroyed by the session's hook of the statement
// (before it is sent) or of the error report (after the failure was told).
bool* gLoseInHook = nullptr;
std::int32_t gHookKind = 0;
std::int32_t LosingHook(KvDbRequest*, void*, std::int32_t kind) {
  if (kind == gHookKind && gLoseInHook) *gLoseInHook = true;
  return 0;
}

TEST_P(Update, AReportLostInTheSessionsHookEndsTheUpdate) {
  for (std::int32_t kind : {KVDB_EVENT_PREVIEW, KVDB_EVENT_ERROR}) {
    SCOPED_TRACE(kind);
    auto c = Report(u"update=\"emp\" updatewhere=2");
    RPInstance* r = c->r;
    for (std::int32_t row : {1, 2}) {
      char16_t renamed[] = u"Gone";
      ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, row, 2, renamed), 0);
    }
    if (kind == KVDB_EVENT_ERROR) Sql(u"update emp set name = 'Behind' where id = 1");  // the first row fails
    const auto before = Rows();
    Services fake;
    RPDataServices* previous = rpSetDataServices(&fake);
    gLoseInHook = &fake.lost;
    gHookKind = kind;
    block->eventHook = LosingHook;
    owner.codes.clear();
    owner.statements.clear();
    EXPECT_EQ(tblUpdate(r, 0, 0), -1);
    block->eventHook = nullptr;
    gLoseInHook = nullptr;
    rpSetDataServices(previous);
    EXPECT_EQ(owner.statements.size(), 1u);
    EXPECT_EQ(owner.codes.back(), kind == KVDB_EVENT_PREVIEW ? RP_NOTIFY_SQL_PREVIEW : RP_NOTIFY_DB_ERROR);
    EXPECT_EQ(Rows(), before);
  }
}

// A procedure argument of a timestamp column goes as the row's text and, as
// an INOUT, brings the procedure's value back into the row. SQLite has no
// procedures, and the interface offers MariaDB's none (its rows show the
// message of a procedure it cannot call).
TEST_P(Update, AProcedureTakesAndGivesATimestamp) {
  if (!GetParam().postgres) return;
  Sql(u"create table tsr(id integer primary key, name varchar(30), ts timestamp(0) null)");
  Sql(u"create function tsr_ins(p_id integer, p_name varchar, inout p_ts timestamp) as "
      u"$$ insert into tsr values(p_id, p_name, p_ts + interval '1 day') returning ts $$ language sql");
  Compiled c(Def(u"table(column=(type=long key=yes update=yes name=id dbname=\"tsr.id\") "
                 u"column=(type=char(30) update=yes name=name dbname=\"tsr.name\") "
                 u"column=(type=timestamp name=ts dbname=\"tsr.ts\") "
                 u"update=\"tsr\" insert.type=SP insert.method=\"tsr_ins\" insert.arguments=("
                 u"(\"p_id\", COLUMN=(\"tsr.id\", NEW, IN)), (\"p_name\", COLUMN=(\"tsr.name\", NEW, IN)), "
                 u"(\"p_ts\", COLUMN=(\"tsr.ts\", NEW, INOUT))))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  RPDataBuffer* p = c->dataTable->primaryBuffer;
  ASSERT_EQ(p->PutItem(0, 1, nullptr), 1);
  p->SetNew(0);
  std::int32_t id = 1;
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_LONG, 1, 1, &id), 0);
  char16_t name[] = u"Ann";
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 1, 2, name), 0);
  const std::u16string stamp = u"2026-12-31 23:59:58";
  auto* item = static_cast<char16_t*>(kvstg_alc(c->storage, static_cast<std::uint32_t>((stamp.size() + 1) * 2), nullptr));
  std::copy(stamp.c_str(), stamp.c_str() + stamp.size() + 1, item);
  p->PutItem(0, 3, item);
  ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
  char16_t* text = nullptr;
  std::int32_t length = 0;
  tblGetItemString(c.r, 0, 1, 3, &text, 0, 0, &length, nullptr, 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"2027-01-01 23:59:58");
  kvstg_fee(c->storage, text);
  EXPECT_EQ(Texts(u"select cast(ts as varchar(30)) from tsr"), std::vector<std::u16string>{u"2027-01-01 23:59:58"});
}

}  // namespace

namespace {

// On the owner's transaction in autocommit, an update that fails part-way
// takes back the rows it wrote before the failure, as its message says: the
// rows stay changed and the next update writes each of them once.
TEST_P(Update, AFailurePartWayInAutocommitWritesNothing) {
  CheckedIdentityTable(u"ac");
  Compiled c(Def(u"table(column=(type=long key=yes identity=yes name=id dbname=\"ac.id\") "
                 u"column=(type=char(30) update=yes name=name dbname=\"ac.name\") "
                 u"retrieve=\"select id, name from ac\" update=\"ac\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;  // in autocommit: no transaction started
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 1);
  AddRowsTheSecondBreakingTheCheck(c.r);
  if (HasFatalFailure()) return;
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblUpdate(c.r, 0, 0), -1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_NE(kvp::usr::message_box_log()[0].text.find(u"No changes made to database."), std::u16string::npos);
  auto names = [&] {
    Compiled view(Def(u"table(column=(type=char(30) name=name dbname=\"ac.name\") "
                      u"retrieve=\"select name from ac order by id\")"));
    EXPECT_TRUE(view);
    std::vector<std::string> out;
    if (!view) return out;
    view->dataTable->transaction = block;
    const std::int32_t n = tblRetrieve(view.r, nullptr);
    for (std::int32_t i = 1; i <= n; ++i) {
      char16_t* text = nullptr;
      std::int32_t length = 0;
      tblGetItemString(view.r, 0, i, 1, &text, 0, 0, &length, nullptr, 0);
      out.push_back(text ? Ascii(text) : "-");
      if (text) kvstg_fee(view->storage, text);
    }
    return out;
  };
  EXPECT_EQ(names(), (std::vector<std::string>{"seed"}));
  EXPECT_EQ(tblGetRowStatus(c.r, 0, 2), 3);  // new and modified
  EXPECT_EQ(tblGetRowStatus(c.r, 0, 3), 3);
  char16_t fixed[] = u"fine";
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 3, 2, fixed), 0);
  ASSERT_EQ(tblUpdate(c.r, 0, 0), 0) << Ascii(block->message);
  EXPECT_EQ(names(), (std::vector<std::string>{"seed", "ok", "fine"}));
  // The connection commits each statement by itself again.
  Sql(u"insert into ac(name) values('after')");
  ASSERT_EQ(DBI_RollBack(block), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"seed", "ok", "fine", "after"}));
}

}  // namespace
