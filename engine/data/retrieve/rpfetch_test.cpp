// Retrieval end to end: a compiled report over a SQLite database through the
// ODBC interface library, in literal and in marker mode.
#include "engine/data/retrieve/rpfetch.h"
#include "engine/data/retrieve/rpreselect.h"
#include "engine/data/retrieve/rpconnect.h"
#include "engine/data/retrieve/rpdataservices.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/strings/kvstgstr.h"
#include "engine/data/db_fixture.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/util/rpunits.h"
#include "platform/file/file.h"
#include "platform/kernel/kernel.h"

namespace {

DbDrivers* gDrivers = static_cast<DbDrivers*>(::testing::AddGlobalTestEnvironment(new DbDrivers("kvretrieve")));

// An owner that answers and records notifications.
struct Owner : RPReportOwner {
  std::vector<std::int32_t> codes;
  std::vector<std::u16string> statements;
  std::int16_t previewAnswer = 0;
  std::u16string replacement = u"\x01";  // none
  std::int32_t stopAfterRow = 0;         // 770 answers 1 at that row count
  std::int16_t startAnswer = 0;
  std::int16_t errorAnswer = 0;
  std::int32_t rowArea = 0;
  std::function<void()> atPreview;
  bool Handles(RPInstance*, std::int32_t) override { return true; }
  std::int16_t Notify(RPInstance*, std::int32_t code, RPNotifyArgs* args) override {
    codes.push_back(code);
    switch (code) {
      case RP_NOTIFY_SQL_PREVIEW:
        statements.push_back(args->statement);
        if (atPreview) atPreview();
        if (replacement != u"\x01") args->statement = replacement;
        return previewAnswer;
      case RP_NOTIFY_RETRIEVE_ROW: return stopAfterRow && args->word[1] == stopAfterRow ? 1 : 0;
      case RP_NOTIFY_RETRIEVE_START: return startAnswer;
      case RP_NOTIFY_DB_ERROR: return errorAnswer;
      default: return 0;
    }
  }
  std::int32_t RowAreaHeight(RPInstance*) override { return rowArea; }
  std::int32_t Count(std::int32_t code) const { return static_cast<std::int32_t>(std::count(codes.begin(), codes.end(), code)); }
};

constexpr char16_t kReport[] =
    u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
    u"column=(type=char(30) name=name dbname=\"emp.name\") "
    u"column=(type=decimal(2) name=salary dbname=\"emp.salary\") "
    u"column=(type=date name=hired dbname=\"emp.hired\") "
    u"column=(type=char(50) name=note dbname=\"emp.note\") "
    u"retrieve=\"select id, name, salary, hired, note, 'extra' from emp where salary > :minsal order by id\" "
    u"arguments=((\"minsal\", number)))";

using Mode = DbMode;

class Retrieve : public DbReportTest<Owner> {
 protected:
  void SetUp() override {
    file = Open(*gDrivers, "emp", u"kvr");
    if (HasFatalFailure()) return;
    for (const char16_t* sql :
         {u"create table emp(id integer primary key, name varchar(30), salary numeric(10,2), hired date, "
          u"note varchar(50))",
          u"insert into emp values(1, 'Ann', 1200.50, '2020-01-02', NULL)",
          u"insert into emp values(2, 'O''Hara', 3100.25, NULL, 'Über')",
          u"insert into emp values(3, NULL, 4000.00, '2021-12-31', 'x')",
          u"insert into emp values(4, 'Low', 10.10, NULL, NULL)"}) {
      ASSERT_EQ(DBI_Execute(block, 0, sql), 0) << Ascii(block->message);
    }
  }

  std::int32_t Run(RPInstance* r, double minimum) {
    r->dataTable->transaction = block;
    RPRetrieveArg arg{RP_ARGTYPE_NUMBER, RP_SINGLE_VALUE, &minimum};
    RPRetrieveArgs args{1, &arg};
    return tblRetrieve(r, &args);
  }

  std::u16string Text(RPInstance* r, std::int32_t row, std::int32_t column) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    const std::int32_t rc = tblGetItemString(r, 0, row, column, &text, 0, 0, &length, nullptr, 0);
    std::u16string out = rc == -6 ? u"~" : text ? std::u16string(text) : u"?";
    if (text) kvstg_fee(r->storage, text);
    return out;
  }

  std::u16string NoteOfFirst() {
    Compiled n(Def(u"table(column=(type=char(50) name=note dbname=\"note\") retrieve=\"select note from " + Emp() +
                   u" where id = 1\")"));
    n->dataTable->transaction = block;
    EXPECT_EQ(tblRetrieve(n.r, nullptr), 1);
    return Text(n.r, 1, 1);
  }

  // What the database's own client prints for the query, a row a line (the
  // texts in UTF-8): the independent reader of what the tests stored.
  std::vector<std::string> Client(const std::string& query) {
    std::string command;
    const DbMode& m = GetParam();
    if (m.postgres) {
      command = "PGPASSWORD='" + gDrivers->pg["password"] + "' PGCLIENTENCODING=UTF8 psql -X -q -At -h 127.0.0.1 -p " +
                gDrivers->pg["port"] + " -U " + gDrivers->pg["user"] + " -d postgres -c \"set search_path to " +
                Ascii(schema) + "\" -c \"" + query + "\"";
    } else if (m.mariadb) {
      command = "MYSQL_PWD='" + gDrivers->maria["password"] +
                "' mariadb --no-defaults --default-character-set=utf8mb4 --batch --raw --skip-column-names "
                "-h 127.0.0.1 -P " + gDrivers->maria["port"] + " -u " + gDrivers->maria["user"] + " -D " +
                Ascii(schema) + " -e \"" + query + "\"";
    } else {
      return Lines(SqliteShell((gDrivers->dir / file).string(), "\"" + query + "\""));
    }
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char chunk[512];
      while (std::fgets(chunk, sizeof chunk, pipe)) out += chunk;
      pclose(pipe);
    }
    return Lines(out);
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t eol; (eol = text.find('\n', at)) != std::string::npos; at = eol + 1)
      lines.push_back(text.substr(at, eol - at));
    return lines;
  }

  std::string file;
};

TEST_P(Retrieve, TypedItemsAndNulls) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(Run(c.r, 1000), 3) << Ascii(block->message);
  struct Row {
    const char16_t* id;
    const char16_t* name;
    const char16_t* salary;
    const char16_t* note;
  } rows[] = {{u"1", u"Ann", u"1200.5", u"~"}, {u"2", u"O'Hara", u"3100.25", u"Über"}, {u"3", u"~", u"4000", u"x"}};
  for (std::int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Text(c.r, i + 1, 1), rows[i].id);
    EXPECT_EQ(Text(c.r, i + 1, 2), rows[i].name);
    SHDEC d{};
    ASSERT_EQ(tblGetItemDecimal(c.r, 0, i + 1, 3, &d, 0), 0);
    SHDEC want{};
    shAsciiToDec(&want, rows[i].salary);
    EXPECT_EQ(shCompareDec(&d, &want), 0);
    EXPECT_EQ(Text(c.r, i + 1, 5), rows[i].note);
  }
  SHTime hired{};
  ASSERT_EQ(tblGetItemDateTime(c.r, 0, 1, 4, &hired, 0), 0);
  EXPECT_EQ(hired.year, 120);
  EXPECT_EQ(hired.month, 0);
  EXPECT_EQ(hired.day, 2);
  std::int32_t isNull = 0;
  tblIsItemNull(c.r, 0, 2, 4, 0, &isNull);
  EXPECT_EQ(isNull, 1);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_START), 1);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_ROW), 3);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 1);
  ASSERT_EQ(owner.statements.size(), 1u);
  const bool literal = std::u16string(GetParam().parm).find(u"DisableBind") != std::u16string::npos;
  EXPECT_EQ(owner.statements[0], std::u16string(u"select id, name, salary, hired, note, 'extra' from emp where salary > ") +
                                     (literal ? u"1000" : u"?") + u" order by id");
}

// A retrieval that read every row leaves no cursor open on the attached
// transaction (the driver would keep its copy of the result until the next
// statement): a further fetch finds none, where an open cursor at its end
// would answer end of rows. A retrieval stopped by the owner closes it too.
TEST_P(Retrieve, ReadingEveryRowClosesTheCursor) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  for (const std::int32_t stopAfter : {0, 2}) {
    SCOPED_TRACE(stopAfter);
    owner.stopAfterRow = stopAfter;
    ASSERT_EQ(Run(c.r, 0), stopAfter ? stopAfter : 4) << Ascii(block->message);
    shlist* columns = block->columns;
    DBI_FetchNext(block, &columns);
    EXPECT_NE(block->status, KVDB_END_OF_ROWS);
    EXPECT_NE(block->status, KVDB_OK);
    // The transaction runs statements as before.
    ASSERT_EQ(DBI_Execute(block, 0, u"update emp set note = 'n' where id = 4"), 0) << Ascii(block->message);
  }
  owner.stopAfterRow = 0;
}

// A report retrieved again reads every row as a report retrieving for the
// first time does: values become null, longer or shorter, there are fewer
// and more rows, a retrieval stops early, and a changed row's status and
// original are gone.
TEST_P(Retrieve, RetrievingAgainReadsEveryRowAfresh) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(Run(c.r, 0), 4) << Ascii(block->message);
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 2, 2, u"Mine"), 0);
  ASSERT_TRUE(c->dataTable->primaryBuffer->IsChanged(1));
  const std::u16string longName(30, u'n');
  struct Round {
    std::vector<std::u16string> sql;
    double minimum;
    std::int32_t stopAfter;
    std::int32_t rows;
  } rounds[] = {
      {{u"update emp set name = '" + longName + u"', note = 'a note of some length' where id = 1",
        u"update emp set note = NULL, hired = '2019-05-06', salary = 7.5 where id = 2",
        u"update emp set name = 'X', salary = 4500.75 where id = 3"},
       0, 0, 4},
      {{}, 3000, 0, 1},
      {{u"insert into emp values(5, 'Five', 5000, '2022-02-02', 'five')",
        u"insert into emp values(6, NULL, 6000, NULL, NULL)"},
       0, 0, 6},
      {{}, 0, 3, 3},
      {{}, 0, 0, 6},
  };
  for (const Round& round : rounds) {
    SCOPED_TRACE(round.rows);
    for (const std::u16string& sql : round.sql) ASSERT_EQ(DBI_Execute(block, 0, sql.c_str()), 0) << Ascii(block->message);
    owner.stopAfterRow = round.stopAfter;
    ASSERT_EQ(Run(c.r, round.minimum), round.rows) << Ascii(block->message);
    Compiled fresh(Def(kReport));
    ASSERT_TRUE(fresh);
    ASSERT_EQ(Run(fresh.r, round.minimum), round.rows) << Ascii(block->message);
    const RPDataBuffer* b = c->dataTable->primaryBuffer;
    for (std::int32_t i = 0; i < round.rows; ++i) {
      SCOPED_TRACE(i);
      for (std::int32_t column = 1; column <= 5; ++column)
        EXPECT_EQ(Text(c.r, i + 1, column), Text(fresh.r, i + 1, column)) << "column " << column;
      EXPECT_FALSE(b->IsChanged(i));
      EXPECT_EQ(b->Header(i)->originals, nullptr);
      EXPECT_EQ(b->RowId(i), fresh->dataTable->primaryBuffer->RowId(i));
    }
  }
  owner.stopAfterRow = 0;
}

// The caller's row-notification flag: 0 sends no retrieve-row
// notification, 1 one per row; the rows are the same either way.
TEST_P(Retrieve, TheCallersRowNotificationFlag) {
  for (const std::int32_t flag : {0, 1}) {
    SCOPED_TRACE(flag);
    Compiled c(Def(kReport));
    ASSERT_TRUE(c) << Ascii(c.error);
    owner.codes.clear();
    c->dataTable->transaction = block;
    double minimum = 1000;
    RPRetrieveArg arg{RP_ARGTYPE_NUMBER, RP_SINGLE_VALUE, &minimum};
    RPRetrieveArgs args{1, &arg};
    ASSERT_EQ(tblRetrieve(c.r, &args, flag), 3) << Ascii(block->message);
    EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_ROW), flag ? 3 : 0);
    EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_START), 1);
    EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 1);
  }
}

TEST_P(Retrieve, OwnerAnswers) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  // Stopping after the second row keeps two rows and succeeds.
  owner.stopAfterRow = 2;
  EXPECT_EQ(Run(c.r, 0), 2);
  owner.stopAfterRow = 0;
  // Retrieve start answered 2 adds to the rows, 1 refuses.
  owner.startAnswer = 2;
  EXPECT_EQ(Run(c.r, 3000), 4);
  owner.startAnswer = 1;
  EXPECT_EQ(Run(c.r, 0), RP_CANCELLED);
  owner.startAnswer = 0;
  // A preview answered 1 runs nothing and leaves the report empty.
  owner.previewAnswer = 1;
  EXPECT_EQ(Run(c.r, 0), 0);  // counts as retrieved, with no rows
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
  owner.previewAnswer = 0;
  // A replaced text runs.
  owner.replacement = u"select id, name, salary, hired, note from emp where id = 4";
  EXPECT_EQ(Run(c.r, 0), 1);
  EXPECT_EQ(Text(c.r, 1, 2), u"Low");
}

// The host's statement rewriter replaces the SELECT before the owner's
// preview sees it; a rewriter that answers 0 keeps the statement.
std::u16string gRewriteSeen;
std::int32_t RewriteToRow4(RPInstance*, const char16_t* statement, char16_t* buffer, std::int32_t size) {
  gRewriteSeen = statement;
  const std::u16string text = u"select id, name, salary, hired, note from emp where id = 4";
  if (static_cast<std::int32_t>(text.size()) >= size) return 0;
  std::copy(text.begin(), text.end(), buffer);
  buffer[text.size()] = 0;
  return 1;
}
std::int32_t KeepStatement(RPInstance*, const char16_t* statement, char16_t*, std::int32_t) {
  gRewriteSeen = statement;
  return 0;
}

TEST_P(Retrieve, TheHostsRewriterReplacesTheStatementBeforeThePreview) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->sqlRewrite = &RewriteToRow4;
  EXPECT_EQ(Run(c.r, 0), 1);
  EXPECT_EQ(Text(c.r, 1, 2), u"Low");
  EXPECT_NE(gRewriteSeen.find(u"order by id"), std::u16string::npos);
  ASSERT_FALSE(owner.statements.empty());
  EXPECT_EQ(owner.statements.back(), u"select id, name, salary, hired, note from emp where id = 4");
  c->sqlRewrite = &KeepStatement;
  EXPECT_EQ(Run(c.r, 0), 4);
  EXPECT_EQ(owner.statements.back(), gRewriteSeen);
}

// An owner that empties the text has run the statement on the block: the
// rows come from it.
TEST_P(Retrieve, EmptiedTextUsesTheOwnersStatement) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  owner.replacement = u"";
  owner.atPreview = [this] {
    shlist* columns = nullptr;
    DBI_Prepare(block, u"select id, name, salary, hired, note from emp where id >= 3 order by id", 1);
    DBI_Describe(block, 1, &columns);
    DBI_Execute(block, 0, nullptr);
  };
  EXPECT_EQ(Run(c.r, 0), 2) << Ascii(block->message);
  EXPECT_EQ(Text(c.r, 2, 2), u"Low");
}

std::int32_t gHookErrors = 0;
std::int32_t CountingHook(KvDbRequest*, void*, std::int32_t kind) {
  if (kind == KVDB_EVENT_ERROR) ++gHookErrors;
  return 0;
}

// The database-error answers: 1 and 3 suppress the box, 2 and 3 the hook.
TEST_P(Retrieve, DatabaseErrorAnswers) {
  Compiled bad(Def(u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select nothing from nowhere\")"));
  ASSERT_TRUE(bad) << Ascii(bad.error);
  bad->dataTable->transaction = block;
  block->eventHook = CountingHook;
  struct Case {
    std::int16_t answer;
    std::size_t boxes;
    std::int32_t hooks;
  } cases[] = {{0, 1, 1}, {1, 0, 1}, {2, 1, 0}, {3, 0, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.answer);
    kvp::usr::clear_message_box_log();
    gHookErrors = 0;
    owner.errorAnswer = k.answer;
    EXPECT_EQ(tblRetrieve(bad.r, nullptr), -1);
    EXPECT_EQ(kvp::usr::message_box_log().size(), k.boxes);
    EXPECT_EQ(gHookErrors, k.hooks);
  }
  block->eventHook = nullptr;
}

TEST_P(Retrieve, ColumnMismatchAndErrors) {
  kvp::usr::clear_message_box_log();
  Compiled c(Def(u"table(column=(type=number name=n dbname=\"n\") "
                 u"retrieve=\"select name from emp\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), -1);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
  ASSERT_FALSE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(kvp::usr::message_box_log().back().text, u"Select Error: Column lists do not match.");

  Compiled bad(Def(u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select nothing from nowhere\")"));
  ASSERT_TRUE(bad) << Ascii(bad.error);
  bad->dataTable->transaction = block;
  owner.errorAnswer = 1;  // the owner handles the error: no box
  const std::size_t boxes = kvp::usr::message_box_log().size();
  EXPECT_EQ(tblRetrieve(bad.r, nullptr), -1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), boxes);
  EXPECT_EQ(owner.Count(RP_NOTIFY_DB_ERROR), 2);
}

TEST_P(Retrieve, AsNeededFetchesAScreenfulThenTheRest) {
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"id\") retrieve=\"select id from big order by id\" "
                 u"retrieve.asneeded=yes)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(DBI_Execute(block, 0, u"create table big(id integer)"), 0);
  for (int i = 0; i < 30; ++i) {
    std::u16string sql = u"insert into big values(" + std::u16string(1, static_cast<char16_t>(u'0' + i / 10)) +
                         std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u")";
    ASSERT_EQ(DBI_Execute(block, 0, sql.c_str()), 0);
  }
  c->rowsPerDetail = 1;
  c->detail->height = rpPixelsToUnitsY(c.r, 20);
  owner.rowArea = 200;
  c->dataTable->transaction = block;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), 11);
  EXPECT_TRUE(c->dataTable->flags & RP_TABLE_ROWS_PENDING);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 0);
  EXPECT_EQ(tblContinueRetrieve(c.r, 1), 1);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 30);
  EXPECT_FALSE(c->dataTable->flags & RP_TABLE_ROWS_PENDING);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 1);
  EXPECT_EQ(tblContinueRetrieve(c.r, 1), 0);  // nothing pending

  // Cancelled while pending: retrieve end once, the rows kept.
  EXPECT_EQ(tblRetrieve(c.r, nullptr), 11);
  tblCancelRetrieve(c.r);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 2);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 11);
  // With a sort every row comes at once.
  RPSortKey key{nullptr, 0};
  RPSortKeys keys{1, &key};
  c->dataTable->sortKeys = &keys;
  EXPECT_EQ(rpRetrieveRowsNeeded(c.r), 2147483647);
  c->dataTable->sortKeys = nullptr;
}

// A row whose values cannot be kept (here: the spill file of a disk-stored
// report refuses its writes) stops the retrieval with a select error and
// leaves no rows with missing values; once the file takes writes, every row
// comes in.
TEST_P(Retrieve, ARowThatCannotBeStoredStopsTheRetrievalWithAnError) {
  ASSERT_EQ(DBI_Execute(block, 0, u"create table wide(id integer, t varchar(200))"), 0);
  const std::u16string text(180, u'w');
  for (int i = 0; i < 600; ++i) {
    const std::string id = std::to_string(i);
    const std::u16string sql = u"insert into wide values(" + std::u16string(id.begin(), id.end()) + u", '" + text + u"')";
    ASSERT_EQ(DBI_Execute(block, 0, sql.c_str()), 0);
  }
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(200) name=t dbname=\"t\") "
                 u"retrieve=\"select id, t from wide order by id\" data.storage=disk)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  kvp::usr::clear_message_box_log();
  {
    const kvp::file::IoHook previous = kvp::file::set_io_hook(
        [](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
          if (!write) return std::nullopt;
          return kvp::file::IoFault{0, kvp::ERROR_DISK_FULL};
        });
    EXPECT_EQ(tblRetrieve(c.r, nullptr), -1);
    kvp::file::set_io_hook(previous);
  }
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
  ASSERT_FALSE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(kvp::usr::message_box_log().back().text,
            u"Select Error: The fetched row could not be stored: out of memory or disk space.");
  EXPECT_EQ(tblRetrieve(c.r, nullptr), 600);
  EXPECT_EQ(Text(c.r, 600, 2), text);
}

// Texts of letters of one to four bytes in UTF-8, as long as their column,
// come back whole into a char column of that length: a letter outside the
// basic plane takes two UTF-16 units, and the bind buffer has room for them.
// What the report holds is what the database's own client reads. A text
// really longer than its buffer is still a cut that fails the retrieval. The
// text is selected twice: the second goes to a column beyond the report's.
TEST_P(Retrieve, TextsOutsideTheBasicPlaneFitTheirColumn) {
  ASSERT_EQ(DBI_Execute(block, 0, u"create table t(id integer, v varchar(18))"), 0) << Ascii(block->message);
  const std::u16string letters[] = {u"a", u"\u00d8", u"\u20ac", u"\U0001F600"};
  auto times = [](const std::u16string& letter, int n) {
    std::u16string t;
    for (int i = 0; i < n; ++i) t += letter;
    return t;
  };
  std::vector<std::u16string> texts;
  for (const std::u16string& letter : letters) texts.push_back(times(letter, 18));
  texts.push_back(times(letters[3], 10));
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::u16string sql = u"insert into t values(" + Wide(std::to_string(i + 1)) + u", '" + texts[i] + u"')";
    ASSERT_EQ(DBI_Execute(block, 0, sql.c_str()), 0) << Ascii(block->message);
  }
  const std::vector<std::string> stored = Client("select v from t order by id");
  ASSERT_EQ(stored.size(), texts.size());
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(18) name=v dbname=\"v\") "
                 u"retrieve=\"select id, v, v from t where id > :low order by id\" arguments=((\"low\", number)))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  kvp::usr::clear_message_box_log();
  ASSERT_EQ(Run(c.r, 0), static_cast<std::int32_t>(texts.size()))
      << Ascii(kvp::usr::message_box_log().empty() ? u"" : kvp::usr::message_box_log().back().text);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    const std::u16string item = Text(c.r, static_cast<std::int32_t>(i + 1), 2);
    EXPECT_EQ(item, texts[i]);
    EXPECT_EQ(kvp::text::to_utf8(item), stored[i]);
  }

  // Nineteen letters: the servers refuse them, SQLite keeps them.
  for (const std::u16string& letter : letters) {
    const std::u16string sql = u"insert into t values(99, '" + times(letter, 19) + u"')";
    EXPECT_EQ(DBI_Execute(block, 0, sql.c_str()) == 0, !GetParam().server()) << Ascii(letter);
  }
  EXPECT_EQ(Client("select count(*) from t where id = 99"), std::vector<std::string>{GetParam().server() ? "0" : "4"});
  if (GetParam().server()) return;
  // Forty letters are longer than the buffer of a char(18) column: a cut.
  ASSERT_EQ(DBI_Execute(block, 0, u"delete from t where id = 99"), 0);
  ASSERT_EQ(DBI_Execute(block, 0, (u"insert into t values(100, '" + times(u"a", 40) + u"')").c_str()), 0);
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(Run(c.r, 0), -1);
  ASSERT_FALSE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(kvp::usr::message_box_log().back().text, u"Select Error: A value was cut to fit its buffer.");
}

TEST_P(Retrieve, ReselectReadsTheRowBack) {
  Compiled c(Def(u"table(column=(type=number key=yes name=id dbname=\"emp.id\") "
                 u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
                 u"column=(type=decimal(2) update=yes name=salary dbname=\"emp.salary\") "
                 u"retrieve=\"select id, name, salary from emp order by id\" update=\"emp\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 4);
  EXPECT_EQ(tblBuildReselectStatement(c.r, 1), u"SELECT name, salary FROM emp WHERE id = 2");

  // Changed behind the report: the row takes the database's values and is
  // unchanged afterwards.
  ASSERT_EQ(tblSetItemValue(c.r, 0, RP_TYPE_CHAR, 2, 2, u"Mine"), 0);
  ASSERT_EQ(tblGetRowStatus(c.r, 0, 2), RP_STATUS_DATAMODIFIED);
  ASSERT_EQ(DBI_Execute(block, 0, u"update emp set salary = 99.99 where id = 2"), 0);
  owner.codes.clear();
  EXPECT_EQ(tblReselectRow(c.r, 2), 1);
  EXPECT_EQ(Text(c.r, 2, 2), u"O'Hara");
  SHDEC d{}, want{};
  tblGetItemDecimal(c.r, 0, 2, 3, &d, 0);
  shAsciiToDec(&want, u"99.99");
  EXPECT_EQ(shCompareDec(&d, &want), 0);
  EXPECT_EQ(tblGetRowStatus(c.r, 0, 2), RP_STATUS_NOTMODIFIED);
  EXPECT_EQ(c->dataTable->primaryBuffer->Header(1)->originals, nullptr);
  EXPECT_EQ(owner.Count(RP_NOTIFY_SQL_PREVIEW), 1);

  // Deleted behind the report: message 48 holding 99's text.
  kvp::usr::clear_message_box_log();
  ASSERT_EQ(DBI_Execute(block, 0, u"delete from emp where id = 3"), 0);
  EXPECT_EQ(tblReselectRow(c.r, 3), 0);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"Select Error: Row changed between retrieve and reselect.");

  // A null key is compared with IS NULL.
  c->dataTable->primaryBuffer->FreeItem(3, 1);
  c->dataTable->primaryBuffer->StoreItem(3, 1, nullptr);
  EXPECT_EQ(tblBuildReselectStatement(c.r, 3), u"SELECT name, salary FROM emp WHERE id IS NULL");

  // No row, a row beyond the last, or no update table: nothing is asked.
  owner.codes.clear();
  EXPECT_EQ(tblReselectRow(c.r, 0), 0);
  EXPECT_EQ(tblReselectRow(c.r, 5), 0);
  c->dataTable->updateTable = nullptr;
  EXPECT_EQ(tblReselectRow(c.r, 1), 0);
  EXPECT_TRUE(owner.codes.empty());
}

TEST_P(Retrieve, CastsCommentsAndProcedures) {
  if (!GetParam().postgres) return;  // PostgreSQL's own syntax
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(30) name=name dbname=\"name\") "
                 u"retrieve=\"select id::integer, name -- the :minsal bound below\n"
                 u"from emp where salary > :minsal::numeric order by id\" arguments=((\"minsal\", number)))"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(Run(c.r, 3000), 2) << Ascii(block->message);
  EXPECT_EQ(Text(c.r, 1, 2), u"O'Hara");

  ASSERT_EQ(DBI_Execute(block, 0, u"create function emp_over(numeric) returns setof emp as "
                                  u"$$ select * from emp where salary > $1 order by id $$ language sql"),
            0)
      << Ascii(block->message);
  Compiled p(Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=char(30) name=name dbname=\"name\") "
                 u"procedure=\"select id, name from emp_over(:minsal)\" arguments=((\"minsal\", number)))"));
  ASSERT_TRUE(p) << Ascii(p.error);
  ASSERT_EQ(Run(p.r, 1000), 3) << Ascii(block->message);
  EXPECT_EQ(Text(p.r, 3, 1), u"3");
}

TEST_P(Retrieve, PrivateConnection) {
  Compiled c(Def(u"table(column=(type=number key=yes name=id dbname=\"emp.id\") "
                 u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
                 u"column=(type=decimal(2) update=yes name=salary dbname=\"emp.salary\") "
                 u"retrieve=\"select id, name, salary from " + Emp() + u" order by id\" update=\"" + Emp() + u"\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  PrivateValues(c.r);
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 4) << Ascii(kvp::usr::message_box_log().empty() ? u"" : kvp::usr::message_box_log().back().text);
  EXPECT_EQ(Text(c.r, 2, 2), u"O'Hara");
  EXPECT_EQ(c->dataTable->retrieveTransaction, nullptr);
  auto* s = static_cast<RPRetrieveDbiSql*>(c->dataTable->tableObject->strategy.get());
  EXPECT_EQ(s->connection[RP_CONNECT_TRANSACTION], nullptr);  // closed with the retrieval

  // The reselect opens and closes a connection of its own.
  ASSERT_EQ(DBI_Execute(block, 0, u"update emp set salary = 99.99 where id = 2"), 0);
  EXPECT_EQ(tblReselectRow(c.r, 2), 1);
  SHDEC d{}, want{};
  tblGetItemDecimal(c.r, 0, 2, 3, &d, 0);
  shAsciiToDec(&want, u"99.99");
  EXPECT_EQ(shCompareDec(&d, &want), 0);

  // Statements in a transaction of the private connection: rolled back,
  // then committed.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    void* words[RP_CONNECT_WORDS];
    ASSERT_EQ(tblConnect(c.r, words), words);
    ASSERT_EQ(tblStartTransaction(words), 1);
    EXPECT_EQ(tblExecuteSql(words, (u"update " + Emp() + u" set note = 'kept' where id = 1").c_str()), 1);
    EXPECT_EQ(tblExecuteSql(words, u"update nowhere set x = 1"), 0);
    EXPECT_EQ(commit ? tblCommit(words) : tblRollback(words), 1);
    EXPECT_EQ(tblDisconnect(words), 1);
    EXPECT_EQ(NoteOfFirst(), commit ? u"kept" : u"~");
  }
}

// A driver that describes a declared DECIMAL(10,2) column as text: its
// values are read as numbers; a value that is not a number fails the
// retrieval with 49 and leaves no rows.
TEST_P(Retrieve, NumericColumnsDescribedAsText) {
  for (const char16_t* sql : {u"create table amounts(id integer, a DECIMAL(10,2), b varchar(10))",
                              u"insert into amounts values(1, 12.5, '3.5')", u"insert into amounts values(2, NULL, '-1e2')",
                              u"insert into amounts values(3, 0.05, ' 7 ')"})
    ASSERT_EQ(DBI_Execute(block, 0, sql), 0) << Ascii(block->message);
  Compiled c(Def(u"table(column=(type=decimal(2) name=a dbname=\"a\") column=(type=number name=b dbname=\"b\") "
                 u"retrieve=\"select a, b from amounts order by id\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 3) << Ascii(kvp::usr::message_box_log().empty() ? u"" : kvp::usr::message_box_log().back().text);
  const char16_t* amounts[] = {u"12.5", nullptr, u"0.05"};
  const double numbers[] = {3.5, -100, 7};
  for (std::int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    std::int32_t isNull = 0;
    tblIsItemNull(c.r, 0, i + 1, 1, 0, &isNull);
    EXPECT_EQ(isNull, amounts[i] ? 0 : 1);
    if (amounts[i]) {
      SHDEC d{}, want{};
      ASSERT_EQ(tblGetItemDecimal(c.r, 0, i + 1, 1, &d, 0), 0);
      shAsciiToDec(&want, amounts[i]);
      EXPECT_EQ(shCompareDec(&d, &want), 0);
    }
    double n = 0;
    tblGetItemNumber(c.r, 0, 2, i + 1, 2, &n, 0);
    EXPECT_EQ(n, numbers[i]);
  }
  // Read back by its key, the same way.
  Compiled k(Def(u"table(column=(type=long key=yes name=id dbname=\"id\") "
                 u"column=(type=decimal(2) update=yes name=a dbname=\"a\") "
                 u"retrieve=\"select id, a from amounts order by id\" update=\"amounts\")"));
  ASSERT_TRUE(k) << Ascii(k.error);
  k->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(k.r, nullptr), 3);
  ASSERT_EQ(DBI_Execute(block, 0, u"update amounts set a = 99.99 where id = 1"), 0);
  EXPECT_EQ(tblReselectRow(k.r, 1), 1);
  SHDEC got{}, want{};
  tblGetItemDecimal(k.r, 0, 1, 2, &got, 0);
  shAsciiToDec(&want, u"99.99");
  EXPECT_EQ(shCompareDec(&got, &want), 0);

  ASSERT_EQ(DBI_Execute(block, 0, u"insert into amounts values(4, 1, '12abc')"), 0);
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblRetrieve(c.r, nullptr), -1);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(kvp::usr::message_box_log()[0].text, u"Select Error: Column lists do not match.");
}

// A recording window layer.
struct Services : RPDataServices {
  std::int32_t pumps = 0, quitAt = 0, cancelAt = 0, lostAtPump = 0;
  bool lostAtBox = false, lost = false;
  std::int32_t waits = 0, ends = 0, prompts = 0, refreshes = 0;
  RPRetrieveArgs* prompt = nullptr;
  std::vector<std::u16string> boxes;
  bool PumpMessages(RPInstance* r) override {
    ++pumps;
    if (pumps == cancelAt) r->dataTable->flags |= RP_TABLE_CANCEL;
    if (pumps == lostAtPump) lost = true;
    return pumps == quitAt;
  }
  void* BeginWait(RPInstance*) override {
    ++waits;
    return &waits;
  }
  void EndWait(RPInstance*, void* previous) override {
    ++ends;
    EXPECT_EQ(previous, &waits);
  }
  std::int32_t MessageBox(RPInstance*, const char16_t* text, const char16_t*, std::uint32_t) override {
    boxes.push_back(text);
    if (lostAtBox) lost = true;
    return 1;
  }
  bool InstanceAlive(RPInstance*) override { return !lost; }
  bool PromptArguments(RPInstance*, RPRetrieveArgs** arguments) override {
    ++prompts;
    *arguments = prompt;
    return prompt != nullptr;
  }
  void Refresh(RPInstance*) override { ++refreshes; }
  bool criteria = true;
  std::int32_t criteriaPrompts = 0;
  const char16_t* criteriaSelect = nullptr;  // none: the report's own SELECT
  bool PromptCriteria(RPInstance* r, char16_t** select) override {
    ++criteriaPrompts;
    *select = criteriaSelect ? kvstg_strdup(r->storage, criteriaSelect, r->pool) : nullptr;
    return criteria;
  }
};

TEST_P(Retrieve, PumpingPromptsAndALostReport) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  Services fake;
  RPDataServices* before = rpSetDataServices(&fake);
  // Pump 1 comes before the statement, then one after each row.
  struct Case {
    std::int32_t quitAt, cancelAt, lostAtPump;
    std::int32_t result;
    std::int32_t ends;  // retrieve-end notifications
  } cases[] = {{3, 0, 0, 2, 1}, {0, 4, 0, 3, 1}, {1, 0, 0, -1, 1}, {0, 0, 3, -1, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.quitAt << " " << k.cancelAt << " " << k.lostAtPump);
    fake.pumps = 0;
    fake.quitAt = k.quitAt;
    fake.cancelAt = k.cancelAt;
    fake.lostAtPump = k.lostAtPump;
    fake.lost = false;
    owner.codes.clear();
    EXPECT_EQ(Run(c.r, 0), k.result);
    if (k.result >= 0) {
      EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, k.result);
    }
    EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), k.ends);
    EXPECT_EQ(c->dataTable->flags & RP_TABLE_CANCEL, 0u);
  }
  fake.quitAt = fake.cancelAt = fake.lostAtPump = 0;
  fake.lost = false;

  // Declared arguments without given ones: the prompt's, or -1 when refused.
  double minimum = 3000;
  RPRetrieveArg arg{RP_ARGTYPE_NUMBER, RP_SINGLE_VALUE, &minimum};
  RPRetrieveArgs args{1, &arg};
  fake.prompt = &args;
  c->dataTable->transaction = block;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), 2);
  fake.prompt = nullptr;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), -1);
  EXPECT_EQ(fake.prompts, 2);
  EXPECT_GT(fake.refreshes, 0);
  // Criteria asked for: a refused dialog retrieves nothing.
  c->dataTable->columns[0].flags2 |= RP_COLUMN_CRITERIA;
  fake.criteria = false;
  owner.codes.clear();
  EXPECT_EQ(Run(c.r, 0), -1);
  EXPECT_EQ(owner.Count(RP_NOTIFY_SQL_PREVIEW), 0);
  fake.criteria = true;
  EXPECT_EQ(Run(c.r, 0), 4);
  EXPECT_EQ(fake.criteriaPrompts, 2);
  // The prompt's SELECT is run for this retrieval only.
  const std::u16string own = c->dataTable->retrieveText;
  fake.criteriaSelect = u"select id, name, salary, hired, note, 'extra' from emp where 1 = 0 and salary > :minsal";
  EXPECT_EQ(Run(c.r, 0), 0);
  fake.criteriaSelect = nullptr;
  EXPECT_EQ(std::u16string(c->dataTable->retrieveText), own);
  EXPECT_EQ(Run(c.r, 0), 4);
  c->dataTable->columns[0].flags2 &= static_cast<std::uint8_t>(~RP_COLUMN_CRITERIA);

  // The wait cursor while a report with a window retrieves.
  void* window = c->window;
  c->window = &fake;  // a window the fake stands for
  EXPECT_EQ(Run(c.r, 0), 4);
  c->window = window;
  EXPECT_EQ(fake.waits, 1);
  EXPECT_EQ(fake.ends, 1);

  // The error box goes through the window layer; a report destroyed while
  // it is up is not touched again.
  Compiled bad(Def(u"table(column=(type=number name=n dbname=\"n\") retrieve=\"select nothing from nowhere\")"));
  ASSERT_TRUE(bad);
  bad->dataTable->transaction = block;
  owner.codes.clear();
  EXPECT_EQ(tblRetrieve(bad.r, nullptr), -1);
  ASSERT_EQ(fake.boxes.size(), 1u);
  EXPECT_EQ(fake.boxes[0].rfind(u"Select Error: ", 0), 0u);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 1);
  fake.lostAtBox = true;
  owner.codes.clear();
  EXPECT_EQ(tblRetrieve(bad.r, nullptr), -1);
  EXPECT_EQ(fake.boxes.size(), 2u);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 0);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  rpSetDataServices(before);
}


// A retrieval ends with its rows shown from the top and the first row
// current, after the layout and before the retrieve-end notification;
// query mode and the rich-text style keep their own place.
TEST_P(Retrieve, TheRowsShowFromTheFirstRowAfterTheLayout) {
  struct Order : RPDataServices {
    std::vector<std::string>* log;
    void Refresh(RPInstance*) override { log->push_back("refresh"); }
    void ShowFromFirstRow(RPInstance*) override { log->push_back("first row"); }
  } fake;
  std::vector<std::string> log;
  fake.log = &log;
  struct Owner : RPReportOwner {
    std::vector<std::string>* log;
    bool Handles(RPInstance*, std::int32_t code) override { return code == RP_NOTIFY_RETRIEVE_END; }
    std::int16_t Notify(RPInstance*, std::int32_t, RPNotifyArgs*) override {
      log->push_back("end");
      return 0;
    }
  } ends;
  ends.log = &log;
  RPDataServices* before = rpSetDataServices(&fake);
  RPReportOwner* previous = rpSetReportOwner(&ends);
  struct Case {
    std::int16_t processing;
    std::uint32_t state;
    const char* log;
  } cases[] = {{0, 0, "refresh first row end"},
               {0, RP_STATE_QUERYMODE, "refresh end"},
               {RP_STYLE_RICHTEXT, 0, "refresh end"}};
  for (const Case& k : cases) {
    Compiled c(Def(kReport));
    ASSERT_TRUE(c) << Ascii(c.error);
    c->processing = k.processing;
    c->stateFlags |= k.state;
    log.clear();
    ASSERT_EQ(Run(c.r, 1000), 3) << Ascii(block->message);
    std::string joined;
    for (const std::string& e : log) joined += (joined.empty() ? "" : " ") + e;
    EXPECT_EQ(joined, k.log) << k.processing << " " << k.state;
  }
  rpSetReportOwner(previous);
  rpSetDataServices(before);
}

// Blob values are read per fetched row; a reader that fails at the end of
// its data lets the rows go on, any other failure ends them.
// A top-level crosstab's window keeps its picture from before the
// retrieval while the rows come in, and lets it go before the crosstab is
// built from them. Other styles and nested reports take none.
TEST_P(Retrieve, ACrosstabKeepsItsPictureWhileItsRowsComeIn) {
  struct Pictures : RPDataServices {
    std::vector<std::string> log;
    void CrosstabSnapshot(RPInstance*, bool take) override { log.push_back(take ? "take" : "drop"); }
    void BuildCrosstab(RPInstance*, std::int32_t) override { log.push_back("build"); }
  } fake;
  RPDataServices* before = rpSetDataServices(&fake);
  struct Case {
    std::int16_t processing;
    bool nested;
    const char* log;
  } cases[] = {{4, false, "take drop build"}, {4, true, "build"}, {0, false, ""}};
  for (const Case& k : cases) {
    Compiled c(Def(kReport));
    ASSERT_TRUE(c) << Ascii(c.error);
    c->processing = k.processing;
    if (k.nested) c->optionFlags |= 0x1000000u;
    fake.log.clear();
    ASSERT_EQ(Run(c.r, 1000), 3) << Ascii(block->message);
    std::string joined;
    for (const std::string& e : fake.log) joined += (joined.empty() ? "" : " ") + e;
    EXPECT_EQ(joined, k.log) << k.processing << k.nested;
  }
  rpSetDataServices(before);
}

TEST_P(Retrieve, BlobReadersPerRow) {
  struct Blobs : RPDataServices {
    std::vector<std::int32_t> rows;
    std::int32_t endAt = -1, failAt = -1;
    std::int32_t ReadBlobs(RPInstance*, KvDbRequest* b, std::int32_t row) override {
      rows.push_back(row);
      if (row == endAt) b->status = KVDB_END_OF_ROWS;
      if (row == failAt) b->status = KVDB_ERROR;
      return row == endAt || row == failAt ? 0 : 1;
    }
  } fake;
  RPDataServices* before = rpSetDataServices(&fake);
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"id\") column=(type=blob name=pic dbname=\"pic\") "
                 u"retrieve=\"select id from emp order by id\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  fake.endAt = 1;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), 4);
  EXPECT_EQ(fake.rows, (std::vector<std::int32_t>{0, 1, 2, 3}));
  fake.rows.clear();
  fake.endAt = -1;
  fake.failAt = 2;
  owner.errorAnswer = 1;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), -1);
  EXPECT_EQ(fake.rows, (std::vector<std::int32_t>{0, 1, 2}));
  rpSetDataServices(before);
}

// A binary column held as hexadecimal text reads as its bytes' digits on
// each database, PostgreSQL's bytea too, and a row is read back by such a
// key.
TEST_P(Retrieve, ABinaryColumnReadsAsHexadecimalText) {
  const bool pg = GetParam().postgres, maria = GetParam().mariadb;
  Sql(std::u16string(u"create table bin(id integer primary key, b ") + (pg ? u"bytea" : maria ? u"varbinary(16)" : u"blob") +
      u" not null unique, n varchar(10))");
  Sql(pg ? u"insert into bin values(1, '\\x0a1b'::bytea, 'a'), (2, '\\xc0ffee'::bytea, 'b')"
         : u"insert into bin values(1, X'0A1B', 'a'), (2, X'C0FFEE', 'b')");
  Compiled c(Def(u"table(column=(type=char(32) key=yes update=yes binaryhex=yes name=b dbname=\"bin.b\") "
                 u"column=(type=char(10) update=yes name=n dbname=\"bin.n\") "
                 u"retrieve=\"select b, n from bin order by id\" update=\"bin\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 2) << Ascii(block->message);
  EXPECT_EQ(Text(c.r, 1, 1), u"0A1B");
  EXPECT_EQ(Text(c.r, 2, 1), u"C0FFEE");
  EXPECT_EQ(Text(c.r, 2, 2), u"b");
  Sql(u"update bin set n = 'z' where id = 2");
  kvp::usr::clear_message_box_log();
  EXPECT_EQ(tblReselectRow(c.r, 2), 1);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(Text(c.r, 2, 1), u"C0FFEE");
  EXPECT_EQ(Text(c.r, 2, 2), u"z");
}

// A timestamp column of the database is a date and a time: a datetime
// column retrieves it whole, and a timestamp column (the server's row
// version, held as text) does not take it: the retrieval fails and says so.
TEST_P(Retrieve, ADatabaseTimestampIsRetrievedAsADateTime) {
  const bool maria = GetParam().mariadb;
  Sql(std::u16string(u"create table ts(id integer primary key, t ") + (maria ? u"timestamp(6) null" : u"timestamp") + u")");
  Sql(u"insert into ts values(1, '2026-12-31 23:59:58.25')");
  Sql(u"insert into ts values(2, NULL)");
  Compiled c(Def(u"table(column=(type=long name=id dbname=\"ts.id\") column=(type=datetime name=t dbname=\"ts.t\") "
                 u"retrieve=\"select id, t from ts order by id\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  c->dataTable->transaction = block;
  ASSERT_EQ(tblRetrieve(c.r, nullptr), 2) << Ascii(block->message);
  SHTime t{};
  ASSERT_EQ(tblGetItemDateTime(c.r, 0, 1, 2, &t, 0), 0);
  EXPECT_EQ(t.year, 126);
  EXPECT_EQ(t.month, 11);
  EXPECT_EQ(t.day, 31);
  EXPECT_EQ(t.hour, 23);
  EXPECT_EQ(t.minute, 59);
  EXPECT_EQ(t.second, 58);
  EXPECT_EQ(t.microseconds, 250000);
  std::int32_t isNull = 0;
  tblIsItemNull(c.r, 0, 2, 2, 0, &isNull);
  EXPECT_EQ(isNull, 1);

  kvp::usr::clear_message_box_log();
  Compiled stamp(Def(u"table(column=(type=long name=id dbname=\"ts.id\") column=(type=timestamp name=t dbname=\"ts.t\") "
                     u"retrieve=\"select id, t from ts order by id\")"));
  ASSERT_TRUE(stamp) << Ascii(stamp.error);
  stamp->dataTable->transaction = block;
  EXPECT_EQ(tblRetrieve(stamp.r, nullptr), -1);
  EXPECT_EQ(stamp->dataTable->primaryBuffer->rowCount, 0);
  ASSERT_FALSE(kvp::usr::message_box_log().empty());
  EXPECT_EQ(kvp::usr::message_box_log().back().text, u"Select Error: Column lists do not match.");
}

INSTANTIATE_TEST_SUITE_P(Db, Retrieve,
                         ::testing::ValuesIn(kDbModes),
                         [](const auto& info) { return std::string(info.param.name); });

// Emptying keeps the filter, restarts row ids and leaves no row array.
TEST_P(Retrieve, EmptyingAndNoSource) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(Run(c.r, 0), 4);
  tblEmptyTable(c.r, 1);
  EXPECT_EQ(c->dataTable->primaryBuffer->rowCount, 0);
  EXPECT_EQ(c->dataTable->primaryBuffer->rows, nullptr);
  EXPECT_EQ(c->dataTable->lastRowId, 0);
  Compiled none(Def(u"table(column=(type=long name=id dbname=\"id\"))"));
  ASSERT_TRUE(none);
  owner.codes.clear();
  EXPECT_EQ(tblRetrieve(none.r, nullptr), -1);
  EXPECT_TRUE(owner.codes.empty());  // nothing sent
  // Declared arguments, none given and no prompt: -1, and RetrieveEnd still.
  owner.codes.clear();
  c->dataTable->transaction = block;
  EXPECT_EQ(tblRetrieve(c.r, nullptr), -1);
  EXPECT_EQ(owner.Count(RP_NOTIFY_RETRIEVE_END), 1);
}

// A table made from a described result: types mapped, names unique.
TEST_P(Retrieve, ResultTableFromADescription) {
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(DBI_Prepare(block, u"select id as a, name as a, salary as a, note from emp", 1), 0);
  shlist* columns = nullptr;
  ASSERT_EQ(DBI_Describe(block, 1, &columns), 0);
  RPDataTable* t = tblCreateResultTable(c.r, block->columns, 1);
  DBI_Cancel(block);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->columnCount, 5);
  EXPECT_EQ(std::u16string(t->columns[1].name), u"a");
  EXPECT_EQ(std::u16string(t->columns[2].name), u"a_2");
  EXPECT_EQ(std::u16string(t->columns[3].name), u"a_3");
  EXPECT_EQ(std::u16string(t->columns[4].name), u"note");
  EXPECT_EQ(t->columns[2].type, RP_TYPE_CHAR);
  EXPECT_EQ(t->columns[4].type, RP_TYPE_CHAR);
  EXPECT_EQ(t->transaction, c->dataTable->transaction);
  DBI_CleanUpColumnList(block);
}

// Changed connection parameters reach the next retrieval: with binding
// switched off the argument goes into the statement as a literal.
TEST_P(Retrieve, NewDBParmSwitchesTheNextRetrievalToLiterals) {
  if (std::u16string(GetParam().parm).find(u"DisableBind") != std::u16string::npos) GTEST_SKIP();
  Compiled c(Def(kReport));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_EQ(Run(c.r, 1000), 3) << Ascii(block->message);
  std::u16string parm = std::u16string(block->dbParm) + u",DisableBind=1";
  ASSERT_EQ(DBI_NewDBParm(block, parm.c_str()), 0) << Ascii(block->message);
  ASSERT_EQ(Run(c.r, 1000), 3) << Ascii(block->message);
  ASSERT_EQ(owner.statements.size(), 2u);
  EXPECT_NE(owner.statements[0].find(u"> ?"), std::u16string::npos);
  EXPECT_NE(owner.statements[1].find(u"> 1000 order"), std::u16string::npos);
}

TEST(ProcedureText, LeadingResultSetNumber) {
  struct Case {
    const char16_t* text;
    std::int32_t set;
    const char16_t* rest;
  } cases[] = {{u"2 exec p", 2, u"exec p"}, {u"exec p", 0, u"exec p"}, {u"  12345 call q", 12345, u"call q"},
               {u"123456 call q", 0, u"123456 call q"}, {u"2x exec", 0, u"2x exec"}};
  for (const Case& k : cases) {
    const char16_t* rest = nullptr;
    EXPECT_EQ(tblProcedureResultSet(k.text, &rest), k.set);
    EXPECT_EQ(std::u16string(rest), k.rest);
  }
}

}  // namespace
