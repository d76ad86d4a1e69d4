// The ini file, options, templates and table statements of the ODBC
// interface. The tokenizer and the readers are called directly; the
// requests go through the interface library that kvshared loads, against
// SQLite (a data source of its own) and the PostgreSQL server of the fixture.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <list>
#include <memory>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/dbi/dbi.h"
#include "base/install/install.h"
#include "odbc/admin/odbadmin.h"
#include "odbc/catalog/odbcat.h"
#include "base/dbi/testing/odbc_setup.h"
#include "platform/dl/dl.h"
#include "platform/file/file.h"
#include "platform/file/testing/scratch_folder.h"
#include "platform/kernel/kernel.h"
#include "platform/registry/registry.h"
#include "platform/ui/msgbox.h"
#include "platform/user/controls/controls.h"
#include "platform/user/dialog/dialog.h"
#include "platform/user/input.h"
#include "platform/user/menu/menu.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

namespace {

namespace fs = std::filesystem;

// Test texts are written in UTF-8 while the interface takes UTF-16, so nearly every name and
// statement passes through here. The result is a temporary: u16(x).c_str() holds for the duration
// of one call, but a pointer that a block or a description keeps needs a named string, which is
// why the fixtures below store theirs.
std::u16string u16(const std::string& s) { return kvp::text::from_utf8(s); }
std::string u8(std::u16string_view s) { return kvp::text::to_utf8(s); }

// The parameter of the suites below. Catalog runs on all three values, while CatalogTables and
// Readers are instantiated with Sqlite and Postgres alone, so in those two "not Sqlite" means
// PostgreSQL and their code may use PostgreSQL catalogs there without asking further.
enum class Db { Sqlite, Postgres, MariaDB };

// One scratch folder serves the whole process: the registry, the driver manager's ini files, the
// SQLite files and each test's own ini folder all live below it. Tests reach it through gEnv, and
// its members are filled in SetUp, so nothing may read them during static initialization.
class CatalogEnvironment : public ::testing::Environment {
 public:
  // The order matters. The folder comes first because the rest is written into it, and
  // create_directories also makes the folder itself again when a repeated run finds that TearDown
  // removed it. The driver setup is written before the recorder's entry is appended to the same
  // folder's odbcinst.ini.
  void SetUp() override {
    // Made once, its name kept for every repeat: the driver manager reads
    // ODBCSYSINI once a process.
    if (dir.empty()) dir = kvp::testing::make_scratch_folder("kvodbcat.");
    // A fatal failure returns from SetUp at once. With an empty path the lines below would form
    // relative names such as "registry" and write into the current directory.
    ASSERT_FALSE(dir.empty());
    fs::create_directories(dir / "registry");
    kvp::reg::set_registry_folder(u16((dir / "registry").string()));
    kvodb::testing::write_odbc_setup(
        dir, "[KvLiteDsn]\nDriver=KvSQLite3\nDatabase=" + (dir / "dsn.sqlite").string() + "\n");
    // Opened for appending, so that the drivers already listed in odbcinst.ini stay. The section
    // name KvRecorder is what the connect texts of the Recorded tests name as their driver. The
    // temporary stream is closed at the end of the statement, before anything reads the file.
    std::ofstream(dir / "odbcinst.ini", std::ios::app) << "\n[KvRecorder]\nDriver=" << KV_REC_DRIVER << "\n";
    // Both maps hold the key and value pairs the fixture left about its servers. Tests read them
    // with operator[], so a key that is not there gives an empty text in the connect string
    // instead of an exception.
    pg = kvodb::testing::read_pg_state();
    maria = kvodb::testing::read_state(KV_MARIA_STATE);
  }
  // The overload with an error code keeps a file that cannot be removed from throwing out of the
  // tear-down. The member dir keeps its value, because a repeated run must use the same name
  // again.
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
  std::map<std::string, std::string> pg, maria;
};

// Registered while statics are initialized, before the tests run; googletest owns the object and
// deletes it. The raw pointer is kept only so that tests can reach the folder and the server data.
CatalogEnvironment* gEnv =
    static_cast<CatalogEnvironment*>(::testing::AddGlobalTestEnvironment(new CatalogEnvironment));

// A block with storage only: enough for the tokenizer.
struct Bare {
  // Every field but the storage is zero, so the block has no connection and serves only code that
  // needs nothing but memory. The destructor ends the storage context, and with it all that was
  // allocated there, so results have to be copied out while the Bare still lives.
  Bare() {
    ctx = kvstg_begin(0);
    std::memset(static_cast<void*>(&block), 0, sizeof block);
    block.storage = ctx;
  }
  ~Bare() { kvstg_end(ctx); }
  kvstg_context* ctx;
  KvDbRequest block;
};

// A token copied by value, so that it outlives the interface's list and a whole template can be
// compared with one expected vector. A repeat group has no token of its own: it shows up as repeat
// 1 and a separator on the token in front of it.
struct Tok {
  std::int16_t kind;
  std::u16string text;
  std::int32_t repeat;
  std::int32_t blank;
  char16_t separator;
  bool operator==(const Tok& o) const {
    return kind == o.kind && text == o.text && repeat == o.repeat && blank == o.blank && separator == o.separator;
  }
};
// Lets a failed comparison print its tokens instead of raw bytes. The separator is written as a
// number, so "no separator" is a visible s0 and a comma reads s44.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
  return os << "{" << t.kind << " '" << u8(t.text) << "' r" << t.repeat << " b" << t.blank << " s"
            << static_cast<int>(t.separator) << "}";
}

// Null for a rejected template.
std::unique_ptr<std::vector<Tok>> tokens(KvDbRequest* r, std::u16string_view text) {
  // Two outcomes must stay apart: a rejected template gives no list and therefore a null pointer,
  // while an empty text gives a list without elements and an empty vector. Callers test the
  // pointer first and compare the contents after that.
  shlist* list = kvodb::odb_tokenize_template(r, text);
  if (!list) return nullptr;
  auto out = std::make_unique<std::vector<Tok>>();
  // This walk recurs throughout the tests. shlist_get_next takes only the list, so the position of
  // the walk belongs to the list itself and not to the caller: a second walk over the same list
  // started inside the loop would move the first one along.
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* t = static_cast<kvodb::OdbTemplateToken*>(e);
    out->push_back({t->kind, t->text, t->repeat, t->blankFollows, t->separator});
  }
  // Freed only after the loop, since the tokens are read out of the list, and through the
  // interface's own function, which gets the block the list was made with.
  kvodb::odb_free_tokens(r, list);
  return out;
}

using kvodb::kTokComment;
using kvodb::kTokDot;
using kvodb::kTokElement;
using kvodb::kTokPlaceholder;
using kvodb::kTokQuoted;
using kvodb::kTokWord;

// The first template shows most rules at once. A run of blanks or a line end counts as a single
// "blank follows"; a placeholder keeps its "&" while an element loses its "::"; a dot after a
// placeholder is a token of its own kind, whereas the dot in "a.b" is an ordinary word. "[,
// ::ColumnElement]..." leaves only repeat 1 and ',' on the element before it.
TEST(Template, TokensKindsBlanksAndRepeatGroups) {
  Bare b;
  struct Case {
    const char16_t* text;
    std::vector<Tok> expected;
  } cases[] = {
      {u"CREATE  TABLE\r\n &TableOwner.&TableName (::ColumnElement[, ::ColumnElement]...)",
       {{kTokWord, u"CREATE", 0, 1, 0},
        {kTokWord, u"TABLE", 0, 1, 0},
        {kTokPlaceholder, u"&TableOwner", 0, 0, 0},
        {kTokDot, u".", 0, 0, 0},
        {kTokPlaceholder, u"&TableName", 0, 1, 0},
        {kTokWord, u"(", 0, 0, 0},
        {kTokElement, u"ColumnElement", 1, 0, u','},
        {kTokWord, u")", 0, 0, 0}}},
      {u"&ColumnName[; &columnname]... x", {{kTokPlaceholder, u"&ColumnName", 1, 1, u';'}, {kTokWord, u"x", 0, 0, 0}}},
      {u"::E [::E]...", {{kTokElement, u"E", 1, 1, u' '}}},
      {u"'it''s' /*c*/ a.b", {{kTokQuoted, u"'it''s'", 0, 1, 0},
                              {kTokComment, u"/*c*/", 0, 1, 0},
                              {kTokWord, u"a", 0, 0, 0},
                              {kTokWord, u".", 0, 0, 0},
                              {kTokWord, u"b", 0, 0, 0}}},
      // A lone ":" is a word of its own; an unfinished comment or string is dropped.
      {u"a : b", {{kTokWord, u"a", 0, 1, 0}, {kTokWord, u":", 0, 1, 0}, {kTokWord, u"b", 0, 0, 0}}},
      {u"DROP x /* never closed", {{kTokWord, u"DROP", 0, 1, 0}, {kTokWord, u"x", 0, 1, 0}}},
      {u"x 'open", {{kTokWord, u"x", 0, 1, 0}}},
      {u"", {}},
  };
  // The name inside a group is compared without regard to case, so "&ColumnName[; &columnname]..."
  // is accepted with ';' as separator, and the blank after the group counts for the placeholder.
  // "[::E]..." has no sign before the name, and its separator becomes a blank. The one Bare serves
  // all cases, because tokens() frees each list before the next text.
  for (auto& c : cases) {
    auto got = tokens(&b.block, c.text);
    ASSERT_TRUE(got) << u8(c.text);
    EXPECT_EQ(*got, c.expected) << u8(c.text);
  }
  // Groups that do not match the form reject the whole template.
  for (const char16_t* bad : {u"&ColumnName[, &Other]...", u"::E[, ::F]...", u"&A[, &A]", u"::E[,::E]..",
                              u"&A[", u"::E[ , "}) {
    // Each text breaks the form in one place: another name in the group (&Other, F), no "..."
    // after the bracket, only two dots, or an end of text inside the group. A null result is
    // wanted in each case; an empty vector would pass as a template that says nothing.
    EXPECT_FALSE(tokens(&b.block, bad)) << u8(bad);
  }
  // A single word has an upper length: 255 characters are still taken and 300 are refused. Refusal
  // means the whole template is rejected, not that the word is cut short.
  std::u16string longWord(300, u'w');
  EXPECT_FALSE(tokens(&b.block, longWord));
  EXPECT_TRUE(tokens(&b.block, std::u16string(255, u'w')));
}

// The generator has a fixed seed, so the same 3000 texts come on each run and a failure can be
// repeated. Nothing is expected of the result, since many of the texts are rightly refused; the
// test passes when each call returns.
TEST(Template, RandomTextsAlwaysEnd) {
  Bare b;
  std::mt19937 rng(7);
  // Chosen from the characters that open, close or separate something in a template, with a few
  // letters, a blank and line ends. Random texts thus run often into half-open groups, quotes and
  // comments, which is where a scan could pass the end.
  const char16_t alphabet[] = u"&:[]., ()'\"/*ab_#\n\t.";
  for (int round = 0; round < 3000; ++round) {
    std::u16string text;
    std::size_t n = rng() % 40;
    // The array holds two-byte units and a closing zero, so its size divided by two, less one, is
    // the number of usable characters and the zero is never picked. Lengths run from 0 to 39,
    // which includes the empty text.
    for (std::size_t i = 0; i < n; ++i) text.push_back(alphabet[rng() % (sizeof alphabet / 2 - 1)]);
    tokens(&b.block, text);  // ends, and reads nothing outside the text
  }
}

// The keyword is compared without regard to case, and blanks around the separator are skipped. The
// counts agree with the length of the whole entry: 8 for "uid = y;", 6 for "UID=me", and 5 for
// ";UID=", where the entry stands last and the semicolon before it is counted. Not found is -1
// with an empty value, which differs from 5 with an empty value.
TEST(Keyword, FinderNeedsTheSeparatorAfterTheKeyword) {
  struct Case {
    const char16_t* keyword;
    const char16_t* text;
    std::int32_t count;
    const char16_t* value;
  } cases[] = {
      {u"UID", u"A=1;uid = y;B=2", 8, u"y"},
      {u"UID", u"UID=me", 6, u"me"},
      {u"uid", u"A=1;uidx=3;uid=4", -1, u""},  // the first ";uid" is another keyword
      {u"PWD", u"A=1;UID=x", -1, u""},
      {u"UID", u"A=1;UID=", 5, u""},
  };
  for (auto& c : cases) {
    std::u16string value;
    std::int32_t position = 0;
    // The position goes into a variable of its own and is not compared here; the count and the
    // value are what the cases fix. The text in the message tells which case failed.
    EXPECT_EQ(kvodb::odb_find_keyword_value(c.keyword, c.text, u'=', &value, &position), c.count) << u8(c.text);
    EXPECT_EQ(value, c.value) << u8(c.text);
  }
}

// The names overlap, which is why the order of the list counts: two of them end in "SQL Server"
// yet must give 4 and 1, and "MySQL", "SQLite", "PostgreSQL" and "Pellucid SQL" all hold "SQL" but
// have four different kinds. A name that the list does not know gives 0.
TEST(DbmsKind, ByTheListInItsOrder) {
  struct Case {
    const char16_t* name;
    std::int32_t kind;
  } cases[] = {{u"Halcyon SQL Server", 1}, {u"Corvid", 2},          {u"Oracle", 3},    {u"Microsoft SQL Server", 4},
               {u"DB2/LINUX", 5},          {u"Informix", 6},        {u"ACCESS", 7},    {u"MySQL", 8},
               {u"Ingres", 9},             {u"Lotus Notes", 10},    {u"SQLite", 100},  {u"PostgreSQL", 101},
               {u"Pellucid SQL", 2},       {u"Something", 0}};
  for (auto& c : cases) EXPECT_EQ(kvodb::dbms_kind(c.name), c.kind) << u8(c.name);
}

// ---- against the databases ----

class Catalog : public ::testing::TestWithParam<Db> {
 protected:
  // A parameterized test's name contains a slash, which would turn into a nested folder, so
  // whatever is not a letter or digit becomes '_'. Each test gets an ini folder of its own below
  // the scratch folder, because the ini text differs from test to test.
  void SetUp() override {
    ctx = kvstg_begin(0);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& ch : name)
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    iniDir = gEnv->dir / ("ini_" + name);
    fs::create_directories(iniDir);
    // The process id keeps the names of parallel runs on one server apart, and the static counter
    // those of the tests within a run. The part after "kvc_" is reused by some tests as a suffix
    // that is unique in the same way.
    table = "kvc_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  }
  // The table is dropped with DBI_Execute directly and not through run(), because many tests never
  // make it or have dropped it already, and a refusal must not count as a failure. Each block is
  // then disconnected, and the storage context is ended last, as the blocks and descriptions were
  // made from it.
  void TearDown() override {
    for (KvDbRequest* b : blocks) {
      DBI_Execute(b, 0, u16("drop table " + table).c_str());
      DBI_Disconnect(b);
    }
    // The entry belongs to the whole process. Were it left in place, a later connection that
    // expects the ini file beside the library would read this test's folder instead.
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
    kvstg_end(ctx);
  }

  // Writes the ini file, names its folder in InitPath and connects.
  KvDbRequest* connect(const std::string& ini, bool dsn = false, const std::string& extra = "") {
    // The temporary stream is closed at the end of the statement, so the text is complete before
    // the log-in below. Calling connect() again in one test overwrites the file, which is how a
    // test gets a second connection with other templates.
    std::ofstream(iniDir / "kvodb120.ini") << ini;
    std::optional<std::u16string> windows = kvp::file::from_host_path(iniDir.string());
    EXPECT_TRUE(windows);
    FDCC_Create_Registry_Entry(u"InitPath", windows->c_str());
    std::string parm, pass, user;
    // The file name depends on the test's table alone, so several connections of one test open the
    // same SQLite database and see each other's tables.
    server_parm(table + ".sqlite", &parm, &user, &pass);
    if (dsn && GetParam() == Db::Sqlite) parm = "ConnectString='DSN=KvLiteDsn'";
    // Follows the closing quote of the ConnectString value, so the extra text has to bring its own
    // leading comma, as in ",Block=500". The data source of the line above replaces the parameters
    // on SQLite only; on the servers the dsn argument has no effect.
    parm += extra;
    KvDbRequest* b = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", u16(user).c_str(), u16(pass).c_str(), u16(parm).c_str(), 0, &b);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(b->status, 0) << u8(b->message);
    DBI_Connect(b, u"", u"", u"", u"");
    // Blocks listed here are cleaned up by TearDown. A test that logs in by itself must either add
    // its block or disconnect it, and one that disconnects a listed block must take it off the
    // list.
    blocks.push_back(b);
    return b;
  }

  // The connection parameters, log-in id and password of the database: a
  // SQLite file of that name in the drivers' folder, or the server.
  void server_parm(const std::string& file, std::string* parm, std::string* user, std::string* pass) {
    // For SQLite user and password are left as the caller passed them, which is empty. The member
    // database matters only in the MariaDB branch: while it is empty the shared database is used,
    // and once a test sets it, each later connection of that test goes there.
    if (GetParam() == Db::Sqlite) {
      *parm = "ConnectString='DRIVER={KvSQLite3};Database=" + (gEnv->dir / file).string() + "'";
    } else if (GetParam() == Db::MariaDB) {
      *parm = "ConnectString='DRIVER={KvMariaDB};Server=127.0.0.1;Port=" + gEnv->maria["port"] + ";Database=" +
              (database.empty() ? gEnv->maria["database"] : database) + "'";
      *user = gEnv->maria["user"];
      *pass = gEnv->maria["password"];
    } else {
      *parm = "ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + gEnv->pg["port"] +
              ";Database=postgres'";
      *user = gEnv->pg["user"];
      *pass = gEnv->pg["password"];
    }
  }

  // The one way requests are sent: the operands are placed in the block beforehand (input1,
  // input2, tableName, owner), the code selects the request, and the answer is a number or a
  // pointer in the same integer. Success is read from status and message. The operands stay set
  // afterwards, so tests clear them before what they point to goes away.
  std::intptr_t ask(KvDbRequest* b, std::int32_t code) {
    b->opCode = code;
    return DBI_AttrInfo(b);
  }

  // The statements a request left in the statement list.
  static std::vector<std::u16string> statements(KvDbRequest* b) {
    // Copies the texts and leaves the list alone, so a test may look at the statements and still
    // let the next request work on them. No list at all counts as no statements.
    std::vector<std::u16string> out;
    if (b->statementList)
      for (void* e = shlist_get_first(b->statementList); e; e = shlist_get_next(b->statementList))
        out.emplace_back(static_cast<const char16_t*>(e));
    return out;
  }

  // A table description in the block's storage.
  struct Column {
    // An empty type with zero for the numbers is enough where only the name is used, as in renames
    // and drops. A null mode of 0 means neither NULL nor NOT NULL is asked for, and an empty
    // default means none.
    std::u16string name, type;
    std::int32_t length, sqlType, nullMode;
    std::u16string oldName, defaultValue;
  };
  // Builds a list holding one table, which is the shape the statement-building requests take in
  // input1, and sets input1 itself. The list is returned too, for tests that change the
  // description or point keys at it.
  shlist* describe(KvDbRequest* b, const std::u16string& name, const std::vector<Column>& cols,
                   const std::u16string& owner = u"") {
    keep.push_back(name);
    auto* t = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
    // Zeroed memory gives every field not filled here a defined "nothing": no indexes, no
    // triggers, not a view, no old name. Tests that need one of those set it on the description
    // afterwards.
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    // The table's name lies inside the description, unlike the owner and the column texts, which
    // are pointers. The copy takes the closing zero along, hence size plus one, times two bytes;
    // the name has to fit the array.
    std::memcpy(t->name, name.c_str(), (name.size() + 1) * 2);
    // The texts are kept in a std::list because its elements do not move as it grows. In a vector
    // a later push_back could relocate short strings together with their characters, and the
    // pointers already stored in the descriptions would dangle.
    texts.push_back(owner);
    t->owner = texts.back().data();
    t->columns = shlist_new(ctx, nullptr);
    for (const Column& c : cols) {
      auto* d = static_cast<DbColumnDesc*>(kvstg_alc(ctx, sizeof(DbColumnDesc), nullptr));
      std::memset(static_cast<void*>(d), 0, sizeof *d);
      texts.push_back(c.name);
      d->name = texts.back().data();
      texts.push_back(c.type);
      d->typeName = texts.back().data();
      d->length = c.length;
      d->sqlType = c.sqlType;
      d->nullMode = c.nullMode;
      texts.push_back(c.oldName);
      d->oldName = texts.back().data();
      // The pointer stays null when there is no default. An empty text would be a default of its
      // own, so the two are not mixed.
      if (!c.defaultValue.empty()) {
        texts.push_back(c.defaultValue);
        d->defaultValue = texts.back().data();
      }
      shlist_insert(t->columns, d);
    }
    shlist* list = shlist_new(ctx, nullptr);
    shlist_insert(list, t);
    // The pointer travels as an integer and remains in the block until the next describe() or an
    // explicit reset, so several requests in a row can work on one description.
    b->input1 = reinterpret_cast<std::intptr_t>(list);
    return list;
  }

  // Runs a request and gives its statements; the list is left empty.
  std::vector<std::u16string> build(KvDbRequest* b, std::int32_t code) {
    // The list is emptied before the request, since requests add to whatever it holds, and again
    // afterwards, so the next test step starts clean. Tests that need one request to extend the
    // statement of another, as with the key clauses, set opCode by hand and do not come through
    // here.
    DBI_DeleteSyntaxList(b);
    b->opCode = code;
    DBI_AttrInfo(b);
    std::vector<std::u16string> out = statements(b);
    DBI_DeleteSyntaxList(b);
    return out;
  }

  // A failure is recorded but does not stop the test. The message shows both the statement and the
  // driver's text, as the line number alone would point here and not at the caller.
  void run(KvDbRequest* b, const std::u16string& sql) {
    EXPECT_EQ(DBI_Execute(b, 0, sql.c_str()), 0) << u8(sql) << "\n" << u8(b->message);
  }

  // name, type, nullable of each column as the database's catalog has it.
  std::vector<std::string> catalog_columns(KvDbRequest* b, const std::string& name) {
    // Reads the catalog past the layer under test: the connection's own ODBC handle gets a
    // statement of its own, and the database's tables are asked directly. The comparison therefore
    // does not depend on the requests that are being checked.
    void* handle = nullptr;
    DBI_DBHandle(b, KVDB_HANDLE_CONNECTION, &handle);
    SQLHSTMT st = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(handle), &st);
    // All three queries give name, type and a 1 or 0 for NOT NULL, in column order. The servers
    // keep the length apart from the type, so it is put back as "(30)" where there is one; SQLite
    // returns the type as it was declared. Both server queries go by the table's name.
    std::string sql =
        GetParam() == Db::Sqlite
            ? "select name, type, \"notnull\" from pragma_table_info('" + name + "') order by cid"
        : GetParam() == Db::MariaDB
            ? "select column_name, concat(data_type, coalesce(concat('(', character_maximum_length, ')'), '')), "
              "case when is_nullable = 'NO' then 1 else 0 end from information_schema.columns "
              "where table_schema = database() and table_name = '" + name + "' order by ordinal_position"
            : "select column_name, data_type || coalesce('(' || character_maximum_length || ')', ''), "
              "case when is_nullable = 'NO' then 1 else 0 end from information_schema.columns "
              "where table_name = '" + name + "' order by ordinal_position";
    std::vector<std::string> out;
    // A query that fails leaves the result empty, which shows up in the caller's comparison. The
    // lines are folded to lower case, so expected texts are written in lower case whatever the
    // database prints.
    if (SQL_SUCCEEDED(SQLExecDirect(st, reinterpret_cast<SQLCHAR*>(sql.data()), SQL_NTS))) {
      while (SQL_SUCCEEDED(SQLFetch(st))) {
        char a[128] = {}, t[128] = {};
        SQLINTEGER nn = 0;
        SQLLEN ind = 0;
        SQLGetData(st, 1, SQL_C_CHAR, a, sizeof a, &ind);
        SQLGetData(st, 2, SQL_C_CHAR, t, sizeof t, &ind);
        SQLGetData(st, 3, SQL_C_SLONG, &nn, 0, &ind);
        std::string line = std::string(a) + " " + t + (nn ? " not null" : " null");
        for (char& ch : line) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        out.push_back(line);
      }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    return out;
  }

  // The name the driver gives for SQL_INTEGER, as it appears in the generated statements. MariaDB
  // would get PostgreSQL's answer, but the tests that use this function skip it.
  std::u16string intType() const { return GetParam() == Db::Sqlite ? u"integer" : u"int4"; }

  // Shared by the suites derived from Catalog as well, so a schema name and a table name of one
  // run never carry the same number.
  static inline int counter = 0;
  kvstg_context* ctx = nullptr;
  fs::path iniDir;
  // TearDown drops the table of this name. A test that renames its table changes this member along
  // with it.
  std::string table;
  std::string database;  // MariaDB's database of the test's connections, when not the shared one
  std::vector<KvDbRequest*> blocks;
  std::vector<std::u16string> keep;
  std::list<std::u16string> texts;
};

TEST_P(Catalog, CapabilitiesAndQualifiedNames) {
  if (GetParam() == Db::MariaDB)
    GTEST_SKIP() << "the statements are compared with PostgreSQL's and SQLite's quoting and types; MariaDB's section "
                    "runs in ShippedIniStatementsRunOnTheDatabase";
  // Both database sections point to one [Syn] section, so the same templates serve either run. It
  // defines DropPrimaryKey and no AddColumn, and the requests below answer 1 for the missing
  // template and 0 for the one that is there.
  KvDbRequest* b = connect(
      "[SQLite]\nKVSyntax=Syn\nKVDateTimeInvalidInSearch=yes\n[PostgreSQL]\nKVSyntax=Syn\n"
      "KVDateTimeInvalidInSearch=yes\n[Syn]\nDropPrimaryKey=ALTER TABLE &TableName DROP PRIMARY KEY\n");
  EXPECT_EQ(ask(b, 181), 1);  // no AddColumn
  EXPECT_EQ(ask(b, 213), 0);  // DropPrimaryKey is there
  EXPECT_EQ(ask(b, 214), 1);
  EXPECT_EQ(ask(b, 194), 1);
  EXPECT_EQ(ask(b, 232), 0);  // the time type is searchable
  char16_t out[64] = {};
  b->tableName = const_cast<char16_t*>(u"sales.orders");
  // For the quoting request input1 is the address of the result buffer and input2 its size in
  // characters, not bytes. A dot in the name separates two parts that are quoted one by one, and a
  // quote character within a part is doubled.
  b->input1 = reinterpret_cast<std::intptr_t>(out);
  b->input2 = 64;
  ask(b, KVDB_REQ_DELIMIT);
  EXPECT_EQ(std::u16string(out), u"\"sales\".\"orders\"");
  b->tableName = const_cast<char16_t*>(u"a\"b");
  ask(b, KVDB_REQ_DELIMIT);
  EXPECT_EQ(std::u16string(out), u"\"a\"\"b\"");
  // The name is a literal and the buffer is a local of this test, while the block lives on until
  // TearDown, which still makes calls with it. Both pointers are therefore cleared.
  b->tableName = nullptr;
  b->input1 = 0;
}

std::u16string view_of(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes above 127 are where char is signed. Bytes outside ASCII are not meant to matter to the
// callers.
std::string upper_ascii(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}


// ---- dialogs of the interface library, answered by scripts ----

using LibraryProc = std::intptr_t (*)(void*, std::uint32_t, std::uintptr_t, std::intptr_t);

// Runs a dialog of the interface library with its exported procedure, as
// the host does; the dialog's result.
std::intptr_t run_library_dialog(KvDbRequest* b, std::uint32_t id, const char* proc, std::intptr_t parameter) {
  // The procedure is looked up by its exported name in the library that the block belongs to, so
  // the dialog runs on that library's code and not on the copy linked into the test.
  auto fn = reinterpret_cast<LibraryProc>(kvp::dl::get_proc_address(b->module, proc));
  EXPECT_NE(fn, nullptr) << proc;
  // A starting value that no caller expects: the dialogs here end with 0 or 1, so a dialog that
  // never ran leaves -7 and fails the comparison.
  std::intptr_t result = -7;
  DBI_KVC_DialogBoxParam(b->module, id, nullptr, fn, parameter, &result);
  return result;
}

// Hands every dialog that opens to the step named by its caption.
struct DialogScript {
  // A step is looked up when its dialog opens, so a test may add or replace steps between two
  // dialogs. Dialogs opened from within a step come here again, nested, and their captions are
  // recorded before their steps run: opened is the order of opening. A step must close its dialog,
  // as the call that opened it returns only then.
  std::map<std::u16string, std::function<void(kvp::HWND)>> steps;
  std::vector<std::u16string> opened;
  // Declared last on purpose of order: it captures this, and the two members it uses are
  // constructed before it and destroyed after it. For the same reason the object must stay where
  // it was made.
  kvp::testing::ScopedResponder responder{kvp::usr::ModalKind::Dialog, [this](kvp::usr::ModalKind, kvp::HWND d) {
                                            const std::u16string title = kvp::usr::get_window_text(d);
                                            opened.push_back(title);
                                            auto it = steps.find(title);
                                            if (it != steps.end()) it->second(d);
                                          }};
};

// The message is sent, not posted, so the call returns only when the button's handler is done,
// including any dialog or message box it opened. The checks on the next line of a script may rely
// on that.
void click(kvp::HWND d, std::int32_t id) {
  kvp::usr::send_message(kvp::usr::get_dlg_item(d, id), kvp::BM_CLICK, 0, 0);
}
bool enabled(kvp::HWND d, std::int32_t id) { return kvp::usr::is_window_enabled(kvp::usr::get_dlg_item(d, id)); }
std::uint32_t box(kvp::HWND d, std::int32_t id) { return kvp::usr::is_dlg_button_checked(d, id); }
void set_text(kvp::HWND d, std::int32_t id, const std::u16string& text) { kvp::usr::set_dlg_item_text(d, id, text.c_str()); }
std::u16string text_of(kvp::HWND d, std::int32_t id) { return kvp::usr::get_dlg_item_text(d, id); }
// Changing a list box's selection by message does not notify its parent, whereas a user's click
// does. The dialogs switch their buttons on this notification, so it is sent by hand with the
// control's id, the notification code and its window.
void notify_selection(kvp::HWND d, std::int32_t id) {
  kvp::usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(static_cast<std::uint16_t>(id), kvp::LBN_SELCHANGE),
                         reinterpret_cast<kvp::LPARAM>(kvp::usr::get_dlg_item(d, id)));
}
// Reads the entries in the order the list shows them, which lets a script check the sorting too.
// LB_GETTEXT is given no length, so the entries have to be shorter than the 400 characters of the
// buffer.
std::vector<std::u16string> items(kvp::HWND d, std::int32_t id) {
  std::vector<std::u16string> out;
  kvp::LRESULT n = kvp::usr::send_dlg_item_message(d, id, kvp::LB_GETCOUNT, 0, 0);
  for (kvp::LRESULT i = 0; i < n; ++i) {
    char16_t item[400] = {};
    kvp::usr::send_dlg_item_message(d, id, kvp::LB_GETTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(item));
    out.emplace_back(item);
  }
  return out;
}
// The search starts after index -1, that is at the first entry, and covers the whole list. A
// missing entry gives a negative number; scripts use that to check that something has gone from
// the list.
kvp::LRESULT index_of(kvp::HWND d, std::int32_t id, const std::u16string& text) {
  return kvp::usr::send_dlg_item_message(d, id, kvp::LB_FINDSTRINGEXACT, static_cast<kvp::WPARAM>(-1),
                                         reinterpret_cast<kvp::LPARAM>(text.c_str()));
}
// Selects (or deselects) an entry as a click does, with its notification.
void pick(kvp::HWND d, std::int32_t id, const std::u16string& text, bool on = true, bool multiple = true) {
  // A list box with multiple selection is changed with LB_SETSEL, which takes the state first and
  // the index second; one with single selection takes LB_SETCURSEL with the index first. The
  // caller states which kind it is. The assertion leaves only this function, so the script goes on
  // after a missing entry.
  kvp::LRESULT at = index_of(d, id, text);
  ASSERT_GE(at, 0) << u8(text);
  if (multiple) kvp::usr::send_dlg_item_message(d, id, kvp::LB_SETSEL, on ? 1 : 0, at);
  else kvp::usr::send_dlg_item_message(d, id, kvp::LB_SETCURSEL, static_cast<kvp::WPARAM>(at), 0);
  notify_selection(d, id);
}
// Compares with greater than zero because an error answer is negative and would otherwise pass as
// selected.
std::vector<std::u16string> selected(kvp::HWND d, std::int32_t id) {
  std::vector<std::u16string> out;
  auto all = items(d, id);
  for (std::size_t i = 0; i < all.size(); ++i)
    if (kvp::usr::send_dlg_item_message(d, id, kvp::LB_GETSEL, i, 0) > 0) out.push_back(all[i]);
  return out;
}

// Read afresh on each call and returned as a text of its own, so tests can insert or erase lines
// for a single connection without touching the shipped file.
std::string shipped_ini() {
  std::ifstream in(KV_SHIPPED_INI);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(Catalog, CreateTableGoldenTextRunsAndMatchesTheCatalog) {
  if (GetParam() == Db::MariaDB)
    GTEST_SKIP() << "the statements are compared with PostgreSQL's and SQLite's quoting and types; MariaDB's section "
                    "runs in ShippedIniStatementsRunOnTheDatabase";
  KvDbRequest* b = connect(shipped_ini());
  // With noLayout set a statement is one plain text that can be compared and run. Without it the
  // text is laid out in rows for display, which the end of this test checks.
  b->noLayout = 1;
  describe(b, u16(table), {{u"id", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NOT_NULL, u"", u""},
                           {u"name", u"varchar", 30, SQL_VARCHAR, KVDB_NULL_MODE_NULL, u"", u""}});
  auto created = build(b, 139);
  // Request 139 is CREATE TABLE. The expected text shows the conversions: names in quotes,
  // SQL_INTEGER replaced by the driver's own type name, the length added for varchar only, and the
  // null mode spelled out.
  ASSERT_EQ(created.size(), 1u) << u8(b->message);
  EXPECT_EQ(created[0], u"CREATE TABLE \"" + u16(table) + u"\" (\"id\" " + intType() +
                            u" NOT NULL,\"name\" varchar(30) NULL)");
  EXPECT_EQ(b->status, 0);
  run(b, created[0]);
  // SQLite hands back the declared types as they stood in the statement, while PostgreSQL answers
  // with its long names: int4 comes back as integer and varchar(30) as character varying(30).
  std::vector<std::string> expected = GetParam() == Db::Sqlite
                                          ? std::vector<std::string>{"id integer not null", "name varchar(30) null"}
                                          : std::vector<std::string>{"id integer not null",
                                                                     "name character varying(30) null"};
  EXPECT_EQ(catalog_columns(b, table), expected);

  // Columns added one statement each, renamed and dropped; every statement runs.
  describe(b, u16(table), {{u"a", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NULL, u"", u""},
                           {u"b", u"varchar", 8, SQL_VARCHAR, KVDB_NULL_MODE_NULL, u"", u""}});
  // Request 147 gives one ALTER TABLE for each described column, so two columns make two
  // statements. The table then has id, name, a and b.
  auto added = build(b, 147);
  ASSERT_EQ(added.size(), 2u) << u8(b->message);
  EXPECT_EQ(added[1], u"ALTER TABLE \"" + u16(table) + u"\" ADD COLUMN \"b\" varchar(8) NULL");
  for (auto& s : added) run(b, s);
  // For a rename the new name is the column's name and the old one stands in oldName: a becomes c.
  // The type may stay empty, since a rename does not write it.
  describe(b, u16(table), {{u"c", u"", 0, 0, 0, u"a", u""}});
  auto renamed = build(b, 142);
  ASSERT_EQ(renamed.size(), 1u) << u8(b->message);
  run(b, renamed[0]);
  describe(b, u16(table), {{u"b", u"", 0, 0, 0, u"", u""}});
  auto dropped = build(b, 144);
  ASSERT_EQ(dropped.size(), 1u) << u8(b->message);
  run(b, dropped[0]);
  // From id, name, a, b the rename turned a into c in its place and the drop removed b, so exactly
  // one line is added to the two expected before.
  expected.push_back(GetParam() == Db::Sqlite ? "c integer null" : "c integer null");
  EXPECT_EQ(catalog_columns(b, table), expected);

  // Without columns, and in layout mode.
  describe(b, u"t", {});
  EXPECT_EQ(build(b, 139), std::vector<std::u16string>{u"CREATE TABLE \"t\" ()"});
  // A quote character inside a name is written twice.
  describe(b, u"q\"t", {{u"a\"b", u"integer", 0, SQL_INTEGER, 0, u"", u""}});
  // The null mode is 0 here, so nothing is written for it, but the blank in front of it in the
  // template stays: the column ends in "integer )" with a space before the bracket.
  EXPECT_EQ(build(b, 139), std::vector<std::u16string>{u"CREATE TABLE \"q\"\"t\" (\"a\"\"b\" " + intType() + u" )"});
  // Layout mode: the text becomes rows of a fixed 120 characters, padded and without line ends.
  // startWidth is the width reached so far, against which the answer is measured below.
  b->noLayout = 0;
  b->startWidth = 3;
  describe(b, u16(table) + u"x", {{u"id", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NOT_NULL, u"", u""},
                                  {u"name", u"varchar", 30, SQL_VARCHAR, KVDB_NULL_MODE_NULL, u"", u""}});
  auto laid = build(b, 139);
  ASSERT_EQ(laid.size(), 1u);
  const std::u16string& text = laid[0];
  // 360 characters are three rows: the CREATE TABLE line at 0, the opening bracket with the first
  // column at 120, the second column at 240. In the first comparison 16 is the length of CREATE
  // TABLE, its blanks and both quotes plus the x that is appended to the table's name.
  ASSERT_EQ(text.size() % 120, 0u);
  ASSERT_EQ(text.size(), 360u);
  EXPECT_EQ(text.substr(0, 16 + table.size()), u"CREATE TABLE \"" + u16(table) + u"x\"");
  EXPECT_EQ(text.substr(120, 9), u"        (");
  EXPECT_EQ(text.substr(240, 14), u"       \"name\" ");
  // The request reports the widest width it needed, which must exceed the 3 it was given, and
  // leaves the same number in widestWidth.
  EXPECT_GT(b->answer, 3);
  EXPECT_EQ(b->widestWidth, b->answer);
}

TEST_P(Catalog, ElementsNullsDefaultsAndUnmappedTypes) {
  if (GetParam() == Db::MariaDB)
    GTEST_SKIP() << "the statements are compared with PostgreSQL's and SQLite's quoting and types; MariaDB's section "
                    "runs in ShippedIniStatementsRunOnTheDatabase";
  KvDbRequest* b = connect(
      "[SQLite]\nKVSyntax=Syn\n[PostgreSQL]\nKVSyntax=Syn\n[Syn]\n"
      "CreateTable=CREATE TABLE &tablename (::Col[, ::Col]...)\n"
      "Col=&TableName.&ColumnName &DataType ::Dflt &Null&NotNull\n"
      "NoDefault=/* none */\n"
      "AddColumn=ALTER TABLE &TableName ADD ::One\nOne=&ColumnName.&TableName\n");
  b->noLayout = 1;
  describe(b, u"t", {{u"a", u"nosuchtype", 0, 9999, KVDB_NULL_MODE_NULL, u"", u"0"},
                     {u"b", u"integer", 0, SQL_INTEGER, 0, u"", u""}});
  auto created = build(b, 139);
  ASSERT_EQ(created.size(), 1u) << u8(b->message);
  EXPECT_EQ(created[0], u"CREATE TABLE \"t\" (\"t\".\"a\" ????? DEFAULT 0 NULL,\"t\".\"b\" " + intType() +
                            u" /* none */ )");
  // The dot after a column name is dropped; one statement per added column.
  auto added = build(b, 147);
  // In the expected text "a""t" are two quoted names side by side, the column and then the table,
  // and not one name with a doubled quote: the template is &ColumnName.&TableName and only its dot
  // is missing.
  ASSERT_EQ(added.size(), 2u) << u8(b->message);
  EXPECT_EQ(added[0], u"ALTER TABLE \"t\" ADD \"a\"\"t\"");
  EXPECT_EQ(added[1], u"ALTER TABLE \"t\" ADD \"b\"\"t\"");
}

TEST_P(Catalog, TemplateErrorsAndHiddenTemplates) {
  if (GetParam() == Db::MariaDB)
    GTEST_SKIP() << "the statements are compared with PostgreSQL's and SQLite's quoting and types; MariaDB's section "
                    "runs in ShippedIniStatementsRunOnTheDatabase";
  // Each line shows another way to fail. The group in CreateTable repeats a different placeholder,
  // RenameTable names one that does not exist, and ModifyColumn is missing altogether. DropIndex
  // is a quoted blank, which hides the command although the fallback sections define it.
  KvDbRequest* b = connect(
      "[SQLite]\nKVSyntax=Syn\n[PostgreSQL]\nKVSyntax=Syn\n[Syn]\n"
      "CreateTable=CREATE TABLE &TableName (&ColumnName[, &Other]...)\n"
      "DropIndex=' '\nDropTable=DROP TABLE &TableName /* unfinished\n"
      "RenameTable=RENAME &Bogus\n"
      "AddColumn=ALTER TABLE &TableName ADD ::Col\nCol=&columnname\n"
      "[MINIMUM_SYNTAX]\nDropIndex=DROP INDEX &IndexName\n[CORE_SYNTAX]\nDropIndex=DROP INDEX &IndexName\n");
  b->noLayout = 1;
  describe(b, u"t", {{u"a", u"integer", 0, SQL_INTEGER, 0, u"", u""}});
  std::u16string path = u16((iniDir / "kvodb120.ini").string());
  struct Case {
    std::int32_t code;
    std::u16string message;
  } cases[] = {
      {139, u"The following syntax pattern provided in the " + *kvp::file::from_host_path(u8(path)) +
                u" file is incorrect:  CreateTable\nDo you want to continue?"},
      {145, u"The following DDL command is not supported:  DropIndex"},
      {141, u"The following syntax pattern provided in the " + *kvp::file::from_host_path(u8(path)) +
                u" file is incorrect:  RenameTable"},
      {147, u"The following syntax pattern provided in the " + *kvp::file::from_host_path(u8(path)) +
                u" file is incorrect:  Col"},
      {143, u"The following DDL command is not supported:  ModifyColumn\nDo you want to continue?"},
  };
  // An error leaves no statement behind, and the message names the template at fault: for request
  // 147 that is the element Col and not AddColumn, which refers to it. Two of the five messages
  // end with the question whether to continue, so the whole text is compared, line break included.
  for (auto& c : cases) {
    EXPECT_TRUE(build(b, c.code).empty()) << c.code;
    EXPECT_EQ(b->status, KVDB_ERROR) << c.code;
    EXPECT_EQ(std::u16string(b->message), c.message) << c.code;
  }
  // An unfinished comment is left out of the statement.
  EXPECT_EQ(build(b, 148), std::vector<std::u16string>{u"DROP TABLE \"t\" "});
}

TEST_P(Catalog, ShippedIniStatementsRunOnTheDatabase) {
  // The ini file shipped beside the library, with no InitPath set.
  KvDbRequest* b = connect("");
  // The first connection is given up and the entry cleared before a new log-in, so that the second
  // connection has to find the ini file by itself. The list of blocks is emptied because its only
  // member has just been disconnected, and TearDown would otherwise do it again.
  FDCC_Create_Registry_Entry(u"InitPath", nullptr);
  DBI_Disconnect(b);
  blocks.clear();
  // The library's path is found from the address of one of its functions, so the check looks
  // beside the library that is really loaded, wherever the build put it.
  std::string lib = kvp::dl::module_file(kvp::kernel::module_of(reinterpret_cast<const void*>(&DBI_LogIn)));
  ASSERT_TRUE(fs::exists(fs::path(lib).parent_path() / "kvodb120.ini"));
  std::string parm, user, pass;
  // A database file of its own, with an "s" in its name, because connect() above has already used
  // the one named after the table. The block is added to the list by hand, as this log-in does not
  // go through connect().
  server_parm(table + "s.sqlite", &parm, &user, &pass);
  KvDbRequest* s = nullptr;
  DBI_LogIn(ctx, u"ODBC", u"", u16(user).c_str(), u16(pass).c_str(), u16(parm).c_str(), 0, &s);
  ASSERT_EQ(s->status, 0) << u8(s->message);
  blocks.push_back(s);
  s->noLayout = 1;
  describe(s, u16(table), {{u"id", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NOT_NULL, u"", u""}});
  for (std::int32_t code : {139}) {
    auto st = build(s, code);
    ASSERT_EQ(st.size(), 1u) << u8(s->message);
    run(s, st[0]);
  }
  describe(s, u16(table), {{u"v", u"varchar", 5, SQL_VARCHAR, KVDB_NULL_MODE_NULL, u"", u""}});
  auto added = build(s, 147);
  ASSERT_EQ(added.size(), 1u) << u8(s->message);
  run(s, added[0]);
  EXPECT_EQ(ask(s, 181), 0);
  EXPECT_EQ(ask(s, 128), 1);
  // These requests answer whether a column change is supported, and the branch below follows the
  // same condition: where it is, a varchar(5) is widened to 12 and read back as the second column
  // of the table.
  EXPECT_EQ(ask(s, 130), GetParam() != Db::Sqlite ? 1 : 0);  // SQLite's section hides ModifyColumn
  if (GetParam() != Db::Sqlite) {
    describe(s, u16(table), {{u"v", u"varchar", 12, SQL_VARCHAR, 0, u"", u""}});
    auto modified = build(s, 143);
    ASSERT_EQ(modified.size(), 1u) << u8(s->message);
    run(s, modified[0]);
    EXPECT_EQ(catalog_columns(s, table)[1],
              GetParam() == Db::MariaDB ? "v varchar(12) null" : "v character varying(12) null");
  }
  std::string old = table;
  // Changed before the rename, so that TearDown drops the table under its new name. The old name
  // is put on the description directly, since describe() offers an old name for columns only.
  table += "_n";
  describe(s, u16(table), {});
  static_cast<DbTableDesc*>(shlist_get_first(reinterpret_cast<shlist*>(s->input1)))->oldName =
      texts.emplace_back(u16(old)).data();
  auto renamed = build(s, 141);
  ASSERT_EQ(renamed.size(), 1u) << u8(s->message);
  run(s, renamed[0]);
  // The two columns id and v are found under the new name, which shows that the table was renamed
  // and not made anew.
  EXPECT_EQ(catalog_columns(s, table).size(), 2u);
}

// Keys: a description and its column numbers, kept by the test.
struct Key {
  DbKeyDesc desc{};
  // desc.columns points into this vector, so a Key must stay unchanged and alive as long as a
  // request or list uses its desc. Copying one would leave the copy's description pointing at the
  // original's numbers.
  std::vector<std::int32_t> columns;
  // Column numbers are positions in the table's description, counted from 1: {2, 1} on a table
  // with x and y means (y, x). The rule is an index into deleteRule, and 1 yields ON DELETE
  // CASCADE below; the default 0xFF sets no flag.
  Key(const std::u16string& name, std::vector<std::int32_t> cols, DbTableDesc* table, const std::u16string& ref = u"",
      std::uint8_t rule = 0xFF)
      : columns(std::move(cols)) {
    std::memcpy(desc.name, name.c_str(), (name.size() + 1) * 2);
    desc.columnCount = static_cast<std::int32_t>(columns.size());
    desc.columns = columns.data();
    desc.table = table;
    std::memcpy(desc.refTable, ref.c_str(), (ref.size() + 1) * 2);
    if (rule < 3) desc.deleteRule[rule] = 1;
  }
};

TEST_P(Catalog, KeyClausesAndKeyChanges) {
  if (GetParam() == Db::MariaDB)
    GTEST_SKIP() << "the statements are compared with PostgreSQL's and SQLite's quoting and types; MariaDB's section "
                    "runs in ShippedIniStatementsRunOnTheDatabase";
  KvDbRequest* b = connect(shipped_ini());
  b->noLayout = 1;
  std::u16string parent = u16(table) + u"p", child = u16(table) + u"c";
  shlist* list = describe(b, parent, {{u"a", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NOT_NULL, u"", u""},
                                      {u"b", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NOT_NULL, u"", u""}});
  auto* parentDesc = static_cast<DbTableDesc*>(shlist_get_first(list));
  DBI_DeleteSyntaxList(b);
  // Sent by hand and not through build(), because build() empties the statement list. Request 205
  // needs the CREATE TABLE that request 139 left there and puts the key clause inside its closing
  // bracket: afterwards there is still one statement, not two.
  b->opCode = 139;
  DBI_AttrInfo(b);
  Key pk(u"pk_" + parent, {1, 2}, parentDesc);
  b->input1 = reinterpret_cast<std::intptr_t>(&pk.desc);
  b->opCode = 205;
  DBI_AttrInfo(b);
  auto created = statements(b);
  ASSERT_EQ(created.size(), 1u) << u8(b->message);
  EXPECT_EQ(created[0], u"CREATE TABLE \"" + parent + u"\" (\"a\" " + intType() + u" NOT NULL,\"b\" " + intType() +
                            u" NOT NULL, CONSTRAINT \"pk_" + parent + u"\" PRIMARY KEY (\"a\",\"b\"))");
  run(b, created[0]);
  DBI_DeleteSyntaxList(b);

  list = describe(b, child, {{u"x", u"integer", 0, SQL_INTEGER, 0, u"", u""},
                             {u"y", u"integer", 0, SQL_INTEGER, 0, u"", u""}});
  auto* childDesc = static_cast<DbTableDesc*>(shlist_get_first(list));
  b->opCode = 139;
  DBI_AttrInfo(b);
  // Foreign keys go in as a list, unlike the single primary key above. f1 has no rule flag and is
  // written with ON DELETE RESTRICT; f2 has flag 1 and its columns reversed, so it reads (y, x)
  // and CASCADE.
  Key f1(u"f1", {1, 2}, childDesc, parent), f2(u"f2", {2, 1}, childDesc, parent, 1);
  shlist* fks = shlist_new(ctx, nullptr);
  shlist_insert(fks, &f1.desc);
  shlist_insert(fks, &f2.desc);
  b->input1 = reinterpret_cast<std::intptr_t>(fks);
  b->opCode = 208;
  DBI_AttrInfo(b);
  created = statements(b);
  ASSERT_EQ(created.size(), 1u) << u8(b->message);
  std::u16string expected = u"CREATE TABLE \"" + child + u"\" (\"x\" " + intType() + u" ,\"y\" " + intType() +
                            u" , CONSTRAINT \"f1\" FOREIGN KEY (\"x\",\"y\") REFERENCES \"" + parent +
                            u"\"  ON DELETE RESTRICT , CONSTRAINT \"f2\" FOREIGN KEY (\"y\",\"x\") REFERENCES \"" +
                            parent + u"\"  ON DELETE CASCADE )";
  EXPECT_EQ(created[0], expected);
  run(b, created[0]);
  DBI_DeleteSyntaxList(b);
  // A column number the table lacks is refused.
  Key bad(u"bad", {3}, childDesc, parent);
  shlist* bads = shlist_new(ctx, nullptr);
  shlist_insert(bads, &bad.desc);
  describe(b, u"t", {{u"x", u"integer", 0, SQL_INTEGER, 0, u"", u""}});
  b->opCode = 139;
  DBI_AttrInfo(b);
  b->input1 = reinterpret_cast<std::intptr_t>(bads);
  b->opCode = 208;
  EXPECT_EQ(DBI_AttrInfo(b), 0);
  EXPECT_EQ(b->status, KVDB_ERROR);
  EXPECT_EQ(b->statementList, nullptr);

  if (GetParam() == Db::Postgres) {
    // Changes of foreign keys on the existing table.
    Key same(u"f1", {1, 2}, childDesc, parent), renamed(u"F2", {2, 1}, childDesc, parent, 1);
    shlist* fresh = shlist_new(ctx, nullptr);
    shlist_insert(fresh, &same.desc);
    shlist_insert(fresh, &renamed.desc);
    shlist* old = shlist_new(ctx, nullptr);
    shlist_insert(old, &f1.desc);
    shlist_insert(old, &f2.desc);
    b->input1 = reinterpret_cast<std::intptr_t>(fresh);
    b->input2 = reinterpret_cast<std::intptr_t>(old);
    auto changes = build(b, 209);
    ASSERT_EQ(changes.size(), 2u) << u8(b->message);
    EXPECT_EQ(changes[0], u"ALTER TABLE \"" + child + u"\"DROP CONSTRAINT \"f2\"");
    EXPECT_EQ(changes[1], u"ALTER TABLE \"" + child + u"\"ADD CONSTRAINT \"F2\" FOREIGN KEY (\"y\",\"x\") REFERENCES \"" +
                              parent + u"\"  ON DELETE CASCADE ");
    for (auto& st : changes) run(b, st);
    // Old keys alone are dropped.
    shlist* none = shlist_new(ctx, nullptr);
    shlist* gone = shlist_new(ctx, nullptr);
    shlist_insert(gone, &renamed.desc);
    shlist_insert(gone, &same.desc);
    b->input1 = reinterpret_cast<std::intptr_t>(none);
    b->input2 = reinterpret_cast<std::intptr_t>(gone);
    changes = build(b, 209);
    ASSERT_EQ(changes.size(), 2u) << u8(b->message);
    EXPECT_EQ(changes[1], u"ALTER TABLE \"" + child + u"\"DROP CONSTRAINT \"f1\"");
    for (auto& st : changes) run(b, st);
    // The primary key dropped and made again.
    b->input1 = reinterpret_cast<std::intptr_t>(&pk.desc);
    b->input2 = reinterpret_cast<std::intptr_t>(&pk.desc);
    changes = build(b, 206);
    ASSERT_EQ(changes.size(), 2u) << u8(b->message);
    for (auto& st : changes) run(b, st);
    // Equal keys change nothing.
    b->input1 = reinterpret_cast<std::intptr_t>(gone);
    b->input2 = reinterpret_cast<std::intptr_t>(gone);
    EXPECT_TRUE(build(b, 209).empty());
    EXPECT_EQ(b->status, 0);
    b->input2 = 0;
  }
  b->input1 = 0;
  // The child goes first, since its foreign key refers to the parent. Both have names other than
  // the member table, so TearDown would not remove them.
  run(b, u"drop table \"" + child + u"\"");
  run(b, u"drop table \"" + parent + u"\"");
}

TEST_P(Catalog, IndexDropAndPrivilegeStatementsRun) {
  if (GetParam() == Db::MariaDB)
    GTEST_SKIP() << "the statements are compared with PostgreSQL's and SQLite's quoting and types; MariaDB's section "
                    "runs in ShippedIniStatementsRunOnTheDatabase";
  KvDbRequest* b = connect(shipped_ini());
  b->noLayout = 1;
  std::u16string t = u16(table);
  shlist* list = describe(b, t, {{u"a", u"integer", 0, SQL_INTEGER, 0, u"", u""},
                                 {u"b", u"integer", 0, SQL_INTEGER, 0, u"", u""}});
  auto* desc = static_cast<DbTableDesc*>(shlist_get_first(list));
  auto created = build(b, 139);
  ASSERT_EQ(created.size(), 1u);
  run(b, created[0]);
  // The index description holds no columns of its own here, and the statement lists the two
  // columns of the table's description. It lives on the stack and is only referred to by the list,
  // so it must outlast the requests below.
  DbIndexDesc ix{};
  std::u16string ixName = t + u"_ix";
  std::memcpy(ix.name, ixName.c_str(), (ixName.size() + 1) * 2);
  ix.unique = 1;
  ix.ascending = 1;
  desc->indexes = shlist_new(ctx, nullptr);
  shlist_insert(desc->indexes, &ix);
  auto index = build(b, 140);
  ASSERT_EQ(index.size(), 1u) << u8(b->message);
  EXPECT_EQ(index[0], u"CREATE UNIQUE INDEX \"" + ixName + u"\" ON \"" + t + u"\" (\"a\",\"b\")");
  run(b, index[0]);
  auto dropIndex = build(b, 145);
  ASSERT_EQ(dropIndex.size(), 1u) << u8(b->message);
  EXPECT_EQ(dropIndex[0], u"DROP INDEX \"" + ixName + u"\"");
  run(b, dropIndex[0]);
  // The same request, 148, drops a table or a view according to this flag. The DROP VIEW text is
  // compared but not run, as the object in the database is a table; the flag is set back before
  // the real drop.
  desc->view = 1;
  auto dropView = build(b, 148);
  ASSERT_EQ(dropView.size(), 1u) << u8(b->message);
  EXPECT_EQ(dropView[0], u"DROP VIEW \"" + t + u"\"");
  desc->view = 0;
  auto dropTable = build(b, 148);
  ASSERT_EQ(dropTable.size(), 1u);
  run(b, dropTable[0]);
  // A second connection reads an ini text that has DropTable but no DropView. Setting the view
  // flag there leads to the message about the missing command and not to a DROP TABLE on a view.
  KvDbRequest* bare = connect("[SQLite]\nKVSyntax=Syn\n[PostgreSQL]\nKVSyntax=Syn\n[Syn]\nDropTable=DROP TABLE &TableName\n");
  describe(bare, t, {});
  static_cast<DbTableDesc*>(shlist_get_first(reinterpret_cast<shlist*>(bare->input1)))->view = 1;
  EXPECT_TRUE(build(bare, 148).empty());
  EXPECT_EQ(std::u16string(bare->message), u"The following DDL command is not supported:  DropView");
}

TEST_P(Catalog, ViewTextFromItsSelectOn) {
  KvDbRequest* b = connect(shipped_ini());
  std::u16string t = u16(table), v = u16(table) + u"v";
  run(b, u"create table " + t + u" (a integer, b integer)");
  // The comment in front of SELECT and the bare line feed in the query are there on purpose: the
  // returned text has to start at the select, and its line ends have to be CR LF, wherever the
  // database keeps the text as lines.
  run(b, u"create view " + v + u" as /* the two columns */ SELECT a,\n b from " + t);
  char16_t* text = nullptr;
  EXPECT_EQ(DBI_ViewText(b, v.c_str(), u"", &text), 0) << u8(b->message);
  ASSERT_NE(text, nullptr);
  std::u16string got(text);
  // The text was allocated from the storage context and the caller gives it back there, so it is
  // copied into a string first.
  kvstg_fee(ctx, text);
  EXPECT_EQ(got.find(u"create"), std::u16string::npos);
  if (GetParam() == Db::MariaDB) {
    // MariaDB keeps the text it made of the view's query, on one line.
    EXPECT_EQ(got.substr(0, 7), u"select ") << u8(got);
  } else {
    EXPECT_EQ(got.substr(0, 7), u"SELECT ") << u8(got);
    EXPECT_NE(got.find(u"\r\n"), std::u16string::npos);  // line ends made CR LF
  }
  run(b, u"drop view " + v);
  if (GetParam() == Db::Postgres) {
    // Views of one name in two schemas: the text of the owner's view alone.
    const std::u16string s1 = u"kvv1_" + t, s2 = u"kvv2_" + t;
    // Each view selects a column named after its own schema, so the returned text itself tells
    // which of the two views was read. Finding the other schema's name in it would mean that the
    // owner was ignored.
    for (const std::u16string& s : {s1, s2}) {
      run(b, u"create schema " + s);
      run(b, u"create view " + s + u"." + v + u" as select 1 as " + s);
    }
    for (const std::u16string& s : {s1, s2}) {
      ASSERT_EQ(DBI_ViewText(b, v.c_str(), s.c_str(), &text), 0) << u8(b->message);
      ASSERT_NE(text, nullptr);
      got = text;
      kvstg_fee(ctx, text);
      EXPECT_NE(got.find(s), std::u16string::npos) << u8(got);
      EXPECT_EQ(got.find(s == s1 ? s2 : s1), std::u16string::npos) << u8(got);
    }
    for (const std::u16string& s : {s1, s2}) run(b, u"drop schema " + s + u" cascade");
  }

  // Without a template for view texts the call does not fail: it answers 0 and a sentence in place
  // of the text, with dbCode 4 as the sign. The view has been dropped by then, which makes no
  // difference to this answer.
  KvDbRequest* bare = connect("[SQLite]\nKVSyntax=Syn\n[PostgreSQL]\nKVSyntax=Syn\n");
  EXPECT_EQ(DBI_ViewText(bare, v.c_str(), u"", &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"The database does not currently support retrieval of view information.");
  EXPECT_EQ(bare->dbCode, 4);
  char16_t* ctrl = nullptr;
  // Traced through: ~r becomes CR and ~n LF, the pair ~~ becomes one tilde, and ~x, which stands
  // for no control character, stays as it is. So "c~~d~x" ends as "c~d~x".
  ASSERT_EQ(DBI_Text2CtrlChars(b, u"a~rb~nc~~d~x", &ctrl), 0);
  EXPECT_EQ(std::u16string(ctrl), u"a\rb\nc~d~x");
  kvstg_fee(ctx, ctrl);
}

// The table descriptions of a list, as "owner|name|view|system|synonym".
std::vector<std::string> table_rows(shlist* list, bool withOwner) {
  // A missing list gives no rows, so a null result can be compared like an empty one. The rows are
  // sorted because the order of the catalog functions differs between databases; '_' sorts before
  // '|', which puts orders_v ahead of orders in the expected lists.
  std::vector<std::string> out;
  if (!list) return out;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* t = static_cast<DbTableDesc*>(e);
    out.push_back((withOwner ? u8(t->owner ? t->owner : u"") + "|" : "") + u8(t->name) + "|" +
                  std::to_string(t->view) + std::to_string(t->system) + std::to_string(t->synonym));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Turns the driver manager's trace on for the block's connection.
std::string trace_to(KvDbRequest* b, const fs::path& file) {
  // The file is named before the trace is switched on, so that the trace goes there from its first
  // line. It is set on the connection handle that the layer hands out and covers this connection
  // until trace_off().
  void* handle = nullptr;
  DBI_DBHandle(b, KVDB_HANDLE_CONNECTION, &handle);
  std::string name = file.string();
  SQLSetConnectAttr(static_cast<SQLHDBC>(handle), SQL_ATTR_TRACEFILE, name.data(), SQL_NTS);
  SQLSetConnectAttr(static_cast<SQLHDBC>(handle), SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_ON), 0);
  return name;
}
void trace_off(KvDbRequest* b) {
  void* handle = nullptr;
  DBI_DBHandle(b, KVDB_HANDLE_CONNECTION, &handle);
  SQLSetConnectAttr(static_cast<SQLHDBC>(handle), SQL_ATTR_TRACE, reinterpret_cast<SQLPOINTER>(SQL_OPT_TRACE_OFF), 0);
}
std::string read_all(const std::string& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(Catalog, TableListsSortTypesAndNames) {
  // The expected lists name everything that is listed, so the tables must be alone in their scope:
  // a schema picked by TableCriteria on PostgreSQL, a database of their own on MariaDB, and the
  // test's own file on SQLite.
  const bool pg = GetParam() == Db::Postgres;
  // PostgreSQL: the tables in a schema of their own, named by the criteria.
  const std::string schema = pg ? "kvtl_" + table : "";
  const std::string prefix = pg ? schema + "." : "";
  const std::string criteria = pg ? ",TableCriteria='%," + schema + "'" : "";
  // MariaDB: in a database of their own, the connection's (tests beside this
  // one make tables in the shared one).
  if (GetParam() == Db::MariaDB) {
    // This connection still goes to the shared database and only creates the new one. The member
    // is set after that, so the connections made from here on, admin included, open the new
    // database.
    KvDbRequest* server = connect(shipped_ini());
    run(server, u16("create database kvtl_" + table));
    database = "kvtl_" + table;
  }
  KvDbRequest* admin = connect(shipped_ini());
  if (pg) run(admin, u16("create schema " + schema));
  run(admin, u16("create table " + prefix + "orders (a integer)"));
  // a_b and axb belong together: read as a pattern, "a_b" matches both, so a lookup that finds
  // only the first shows that the underscore was escaped. kvcatcol has the name of a catalog table
  // and must be flagged as a system table for that.
  run(admin, u16("create table " + prefix + "a_b (a integer)"));
  run(admin, u16("create table " + prefix + "axb (a integer)"));
  run(admin, u16("create table " + prefix + "kvcatcol (a integer)"));
  run(admin, u16("create view " + prefix + "orders_v as select a from " + prefix + "orders"));
  KvDbRequest* b = connect(shipped_ini(), false, criteria + ",Block=500");
  const std::string owner = pg ? schema + "|" : "";
  shlist* list = nullptr;
  // 7: the criteria's tables, the view flagged, the catalog's table a system table.
  ASSERT_EQ(DBI_DatabaseLoad(b, &list), 0) << u8(b->message);
  EXPECT_EQ(table_rows(list, pg), (std::vector<std::string>{owner + "a_b|000", owner + "axb|000",
                                                            owner + "kvcatcol|010", owner + "orders_v|100",
                                                            owner + "orders|000"}));
  if (pg) {
    // A table of a system owner (a word of "KVSystemOwner", blanks and case
    // aside) is a system table too.
    std::string ini = shipped_ini(), word = schema;
    for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // 13 is the length of "[PostgreSQL]" and its line end, so the new line becomes the first of
    // the section. The schema's name is written in upper case with a blank before the comma, to
    // show that neither keeps it from matching.
    ini.insert(ini.find("[PostgreSQL]\n") + 13, "KVSystemOwner=hidden, " + word + " ,other\n");
    KvDbRequest* sys = connect(ini, false, criteria);
    ASSERT_EQ(DBI_DatabaseLoad(sys, &list), 0) << u8(sys->message);
    EXPECT_EQ(table_rows(list, pg), (std::vector<std::string>{owner + "a_b|010", owner + "axb|010",
                                                              owner + "kvcatcol|010", owner + "orders_v|110",
                                                              owner + "orders|010"}));
  }
  // 8: "owner.table" names the owner; "_" is escaped, so axb does not match a_b.
  const std::string trace = (iniDir / "trace.log").string();
  trace_to(b, trace);
  // The owner argument is "nobody", while the name carries its own owner on PostgreSQL; the table
  // is found all the same, so the owner in the name is the one that counts.
  ASSERT_EQ(DBI_TableLoad(b, u16(prefix + "a_b").c_str(), u"nobody", &list), 0) << u8(b->message);
  EXPECT_EQ(table_rows(list, pg), (std::vector<std::string>{owner + "a_b|000"}));
  trace_off(b);
  std::string log = read_all(trace);
  // The result alone would not tell whether the pattern was escaped or the rows filtered
  // afterwards. The driver manager's trace shows the argument that was really passed, with the
  // backslash in it.
  EXPECT_NE(log.find("a\\_b"), std::string::npos) << log.substr(0, 4000);
  if (pg) {  // the owner part, escaped as well
    std::string escaped;
    for (char ch : schema) escaped += ch == '_' ? std::string("\\_") : std::string(1, ch);
    EXPECT_NE(log.find(escaped), std::string::npos);
  }
  // No match: result 0 and no list.
  ASSERT_EQ(DBI_TableLoad(b, u"nosuchtable", u"", &list), 0);
  EXPECT_EQ(list, nullptr);
  // "Block=500" lists 100 rows per fetch and stays 500.
  kvodb::Connection* c = kvodb::connection_of(b);
  EXPECT_EQ(c->listRowset, 100);
  EXPECT_EQ(c->blockFactor, 500);
  // Without an escape character the name goes as it is and matches both.
  KvDbRequest* raw = connect(shipped_ini(), false, criteria);
  // Simulates a driver that reports no escape character. The underscore then stays a wildcard and
  // axb is found as well, which is the accepted result and not an error.
  kvodb::connection_of(raw)->escapeChar = 0;
  ASSERT_EQ(DBI_TableLoad(raw, u16(prefix + "a_b").c_str(), u"", &list), 0) << u8(raw->message);
  EXPECT_EQ(table_rows(list, pg), (std::vector<std::string>{owner + "a_b|000", owner + "axb|000"}));
  EXPECT_EQ(kvodb::connection_of(raw)->listRowset, 100);  // no Block: 100
  // The schema and the database go with all that is in them. TearDown knows only the member table
  // and would leave them on the server.
  if (pg) run(admin, u16("drop schema " + schema + " cascade"));
  if (!database.empty()) run(admin, u16("drop database " + database));
}

// Request 9: the columns with their type texts, identity flags and defaults.
TEST_P(Catalog, TableColumnsTypesIdentityAndDefaults) {
  const bool pg = GetParam() == Db::Postgres;
  KvDbRequest* b = connect(shipped_ini());
  // Longer than the buffer that the defaults are read into first, so the reader has to notice the
  // cut and fetch again.
  const std::string longDefault(1100, 'd');
  const char* id = pg ? "serial primary key"
                   : GetParam() == Db::MariaDB ? "integer primary key auto_increment" : "integer primary key";
  run(b, u16("create table " + table + " (id " + id +
             ", name varchar(30) not null default 'x', amount numeric(10,2), note varchar(2000) default '" +
             longDefault + "')"));
  auto* t = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  std::u16string name = u16(table);
  std::memcpy(t->name, name.c_str(), (name.size() + 1) * 2);
  // For request 9 input1 is the table description itself and not a list of descriptions as
  // describe() sets it. The request fills in the column count and answers the list of columns,
  // each of which points back to this table.
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  b->owner = const_cast<char16_t*>(pg ? u"public" : u"");
  auto* list = reinterpret_cast<shlist*>(ask(b, 9));
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(t->columnCount, 4);
  std::vector<std::string> got;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* d = static_cast<DbColumnDesc*>(e);
    EXPECT_EQ(d->table, t);
    std::string dflt = d->defaultValue ? u8(d->defaultValue) : "-";
    // A long default is reduced to its length to keep the comparison readable. The rows read
    // "number name type nNullMode iIdentity default", where n21 appears for the NOT NULL columns
    // and a dash stands for no default.
    if (dflt.size() > 40) dflt = "long:" + std::to_string(dflt.size());
    got.push_back(std::to_string(d->columnNumber) + " " + u8(d->name) + " " + (d->typeName ? u8(d->typeName) : "-") +
                  " n" + std::to_string(d->nullMode) + " i" + std::to_string(d->identity) + " " + dflt);
  }
  if (pg) {
    // The long default read again with the larger buffer, its quotes and cast as PostgreSQL writes it.
    const std::string noteDefault = "long:" + std::to_string(longDefault.size() + 2 + 19);
    EXPECT_EQ(got, (std::vector<std::string>{
                       "1 id int4 n21 i1 nextval('" + table + "_id_seq'::regclass)",
                       "2 name varchar(30) n21 i0 'x'::character varying",
                       "3 amount numeric(10,2) n20 i0 -",
                       "4 note varchar(2000) n20 i0 " + noteDefault}));
  } else {
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].substr(0, 5), "1 id ");
    EXPECT_NE(got[0].find(" i1 -"), std::string::npos) << got[0];
    EXPECT_NE(got[1].find("n21 i0 'x'"), std::string::npos) << got[1];
    EXPECT_NE(got[3].find("long:" + std::to_string(longDefault.size() + 2)), std::string::npos) << got[3];
  }
  // A table that is not there: message 1230 and no list.
  std::memcpy(t->name, u"nosuchtable", 24);
  EXPECT_EQ(ask(b, 9), 0);
  EXPECT_EQ(b->status, 999);
  EXPECT_EQ(std::u16string(b->message), u"Table \"nosuchtable\" has no columns; possible invalid table format.");
  b->input1 = 0;
  b->owner = nullptr;
}

// Keys: 182, 199 (the key's columns by their table positions) and 61 with
// its fall-back to a unique index.
TEST_P(Catalog, PrimaryAndUniqueKeys) {
  const bool pg = GetParam() == Db::Postgres;
  KvDbRequest* b = connect(shipped_ini());
  const std::string keyed = table, unique = table + "u";
  // The table's columns are x, b, a while the key is declared as (a, b). The two orders differ so
  // that key order and table order cannot be taken for each other: in key order a is position 3
  // and b position 2.
  run(b, u16("create table " + keyed + " (x integer, b integer not null, a integer not null, constraint " + keyed +
             "_pk primary key (a, b))"));
  run(b, u16("create table " + unique + " (x integer, a integer, b integer)"));
  run(b, u16("create unique index " + unique + "_x on " + unique + " (a, b)"));
  std::u16string owner = pg ? u"public" : u"";
  std::vector<std::u16string> names{u"x", u"b", u"a"};
  // The description points at the strings in names and owner and does not copy them, so both have
  // to stay unchanged until the last request. The names are given in table order, since the key's
  // numbers are positions in this list.
  auto describe_table = [&](const std::string& name) {
    auto* t = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    std::u16string n = u16(name);
    std::memcpy(t->name, n.c_str(), (n.size() + 1) * 2);
    t->owner = owner.data();
    t->columns = shlist_new(ctx, nullptr);
    for (std::u16string& cn : names) {
      auto* d = static_cast<DbColumnDesc*>(kvstg_alc(ctx, sizeof(DbColumnDesc), nullptr));
      std::memset(static_cast<void*>(d), 0, sizeof *d);
      d->name = cn.data();
      shlist_insert(t->columns, d);
    }
    return t;
  };
  DbTableDesc* kt = describe_table(keyed);
  DbTableDesc* ut = describe_table(unique);
  b->input1 = reinterpret_cast<std::intptr_t>(kt);
  // Request 182 answers 1 for a table with a primary key. The second table has only a unique index
  // and answers 0, although request 61 will accept that same index as a key further down.
  EXPECT_EQ(ask(b, 182), 1);
  b->input1 = reinterpret_cast<std::intptr_t>(ut);
  EXPECT_EQ(ask(b, 182), 0);
  // 199: the key's columns in key order as positions in the table's list.
  std::u16string kn = u16(keyed);
  b->tableName = kn.data();
  b->owner = owner.data();
  b->input1 = reinterpret_cast<std::intptr_t>(kt);
  // The operands come from two places: tableName and owner choose what is asked of the database,
  // and input1 is the description in which the key's column names are looked up. They have to
  // belong to the same table.
  auto* key = reinterpret_cast<DbKeyDesc*>(ask(b, 199));
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->table, kt);
  ASSERT_EQ(key->columnCount, 2);
  // The SQLite driver numbers key columns in table order (b before a).
  const std::vector<std::u16string> keyOrder = pg ? std::vector<std::u16string>{u"a", u"b"}
                                                  : std::vector<std::u16string>{u"b", u"a"};
  EXPECT_EQ(key->columns[0], pg ? 3 : 2);
  EXPECT_EQ(key->columns[1], pg ? 2 : 3);
  if (pg) EXPECT_EQ(std::u16string(key->name), kn + u"_pk");
  else EXPECT_FALSE(std::u16string(key->name).empty());
  b->input1 = reinterpret_cast<std::intptr_t>(ut);
  std::u16string un = u16(unique);
  b->tableName = un.data();
  // A table without a primary key is a normal answer: no key and status 0. The test checks both,
  // as a null pointer alone could also mean a failure.
  EXPECT_EQ(ask(b, 199), 0);
  EXPECT_EQ(b->status, 0);
  b->tableName = nullptr;
  b->owner = nullptr;
  b->input1 = 0;
  // 61: the names one after another, each ended by a zero, the list by an empty name.
  auto names_of = [](const char16_t* block) {
    // Steps over each name and its closing zero and ends at an empty name. A null pointer gives no
    // names, which is the answer for a table that has no key.
    std::vector<std::u16string> out;
    for (const char16_t* p = block; p && *p; p += std::char_traits<char16_t>::length(p) + 1) out.emplace_back(p);
    return out;
  };
  char16_t* keys = nullptr;
  ASSERT_EQ(DBI_UniqueKey(b, kn.c_str(), owner.c_str(), &keys), 0) << u8(b->message);
  EXPECT_EQ(names_of(keys), keyOrder);
  DBI_FreeMem(b, keys);
  // The fall-back: with no primary key the columns of the unique index are given, in the order of
  // the index. The block of names belongs to the caller and is freed through the same request
  // block.
  ASSERT_EQ(DBI_UniqueKey(b, un.c_str(), owner.c_str(), &keys), 0) << u8(b->message);
  EXPECT_EQ(names_of(keys), (std::vector<std::u16string>{u"a", u"b"}));
  DBI_FreeMem(b, keys);
  ASSERT_EQ(DBI_UniqueKey(b, u16(table + "none").c_str(), owner.c_str(), &keys), 0);
  EXPECT_EQ(keys, nullptr);
  run(b, u16("drop table " + unique));
}

// 200: a composite foreign key is one key; unnamed keys are numbered; the
// delete rules set their own flag only.
TEST_P(Catalog, ForeignKeysOfATable) {
  const bool pg = GetParam() == Db::Postgres;
  KvDbRequest* b = connect(shipped_ini());
  const std::string p = table + "p", q = table + "q";
  run(b, u16("create table " + p + " (a integer not null, b integer not null, primary key (a, b))"));
  run(b, u16("create table " + q + " (id integer primary key)"));
  // By position the columns are x 1, pa 2, pb 3, qid 4 and qid2 5. The first key covers two
  // columns and must come back as one entry "23"; the other two refer to the same table q, so they
  // have to be told apart by more than the referenced table.
  run(b, u16("create table " + table + " (x integer, pa integer, pb integer, qid integer, qid2 integer, "
             "foreign key (pa, pb) references " + p + " (a, b), foreign key (qid) references " + q +
             " (id) on delete cascade, foreign key (qid2) references " + q + " (id) on delete set null)"));
  auto* t = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  std::u16string tn = u16(table), owner = pg ? u"public" : u"";
  std::memcpy(t->name, tn.c_str(), (tn.size() + 1) * 2);
  t->columns = shlist_new(ctx, nullptr);
  std::vector<std::u16string> names{u"x", u"pa", u"pb", u"qid", u"qid2"};
  for (std::u16string& cn : names) {
    auto* d = static_cast<DbColumnDesc*>(kvstg_alc(ctx, sizeof(DbColumnDesc), nullptr));
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->name = cn.data();
    shlist_insert(t->columns, d);
  }
  b->tableName = tn.data();
  b->owner = owner.data();
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  auto* list = reinterpret_cast<shlist*>(ask(b, 200));
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> got, keyNames;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* k = static_cast<DbKeyDesc*>(e);
    EXPECT_EQ(k->table, t);
    std::string cols;
    for (std::int32_t i = 0; i < k->columnCount; ++i) cols += std::to_string(k->columns[i]);
    // Each row reads "referenced table, positions, three rule flags". The flags stand for
    // restrict, cascade and set null, as the expected rows show, so "010" is the cascade key; a
    // key without a stated rule has none set unless the driver reports one.
    got.push_back(u8(k->refTable) + " " + cols + " " + std::to_string(k->deleteRule[0]) +
                  std::to_string(k->deleteRule[1]) + std::to_string(k->deleteRule[2]));
    keyNames.push_back(u8(k->name));
  }
  std::sort(got.begin(), got.end());
  std::sort(keyNames.begin(), keyNames.end());
  // A key without a delete rule: NO ACTION, or RESTRICT on MariaDB, whose
  // driver gives that rule for it.
  const bool maria = GetParam() == Db::MariaDB;
  EXPECT_EQ(got, (std::vector<std::string>{p + (maria ? " 23 100" : " 23 000"), q + " 4 010", q + " 5 001"}));
  if (GetParam() == Db::Sqlite) {  // SQLite keys have no names
    EXPECT_EQ(keyNames, (std::vector<std::string>{"[foreign key 1]", "[foreign key 2]", "[foreign key 3]"}));
  } else if (maria) {  // MariaDB names them after the table
    EXPECT_EQ(keyNames, (std::vector<std::string>{table + "_ibfk_1", table + "_ibfk_2", table + "_ibfk_3"}));
  }
  b->tableName = nullptr;
  b->owner = nullptr;
  b->input1 = 0;
  // The referring table goes first, since the two others cannot be dropped while its keys point at
  // them. TearDown's own drop then finds nothing, which it ignores.
  run(b, u16("drop table " + table));
  run(b, u16("drop table " + q));
  run(b, u16("drop table " + p));
}

// 10: two indexes of three and one columns, the column numbers in key order.
TEST_P(Catalog, IndexesOfATable) {
  KvDbRequest* b = connect(shipped_ini());
  run(b, u16("create table " + table + " (a integer, b integer, c integer, d integer)"));
  // The index order c, a, b differs from the table's order, so the numbers have to come out as 3,
  // 1, 2 and not ascending. The second index is descending and not unique; its direction is not
  // part of the comparison.
  run(b, u16("create unique index " + table + "_three on " + table + " (c, a, b)"));
  run(b, u16("create index " + table + "_one on " + table + " (d desc)"));
  auto* t = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
  std::memset(static_cast<void*>(t), 0, sizeof *t);
  std::u16string tn = u16(table), owner = GetParam() == Db::Postgres ? u"public" : u"";
  std::memcpy(t->name, tn.c_str(), (tn.size() + 1) * 2);
  t->owner = owner.data();
  t->columns = shlist_new(ctx, nullptr);
  std::vector<std::u16string> names{u"a", u"b", u"c", u"d"};
  for (std::u16string& cn : names) {
    auto* d = static_cast<DbColumnDesc*>(kvstg_alc(ctx, sizeof(DbColumnDesc), nullptr));
    std::memset(static_cast<void*>(d), 0, sizeof *d);
    d->name = cn.data();
    shlist_insert(t->columns, d);
  }
  b->owner = owner.data();
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  // Asks for the column names beside the numbers. It is a switch in the block and keeps its value,
  // so it is set back to 0 at the end together with the operands.
  b->keyColumnNames = 1;
  auto* list = reinterpret_cast<shlist*>(ask(b, 10));
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> got;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* ix = static_cast<DbIndexDesc*>(e);
    std::string cols, colNames;
    for (std::int32_t i = 0; i < ix->columnCount; ++i)
      cols += std::to_string(ix->columnNumbers[i]), colNames += ix->columnNames[i] ? u8(ix->columnNames[i]) : "?";
    got.push_back(u8(ix->name) + " " + cols + " " + colNames + " u" + std::to_string(ix->unique));
  }
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{table + "_one 4 d u0", table + "_three 312 cab u1"}));
  EXPECT_EQ(t->indexCount, 2);
  b->owner = nullptr;
  b->input1 = 0;
  b->keyColumnNames = 0;
}

// A table's name as the database keeps it, whatever it holds, reaches the
// list of tables and from there its columns, defaults, keys and indexes.
TEST_P(Catalog, NamesThatNeedQuotingListWithTheirColumnsAndKeys) {
  const bool pg = GetParam() == Db::Postgres, maria = GetParam() == Db::MariaDB;
  KvDbRequest* b = connect(shipped_ini());
  // Quotes a name for the statements that set up the table: the quote character is doubled inside,
  // so dq"uo`te becomes "dq""uo`te" in double quotes and `dq"uo``te` on MariaDB. The requests
  // under test get the name unquoted, as the database keeps it.
  auto q = [&](const std::u16string& n) {
    const char16_t qc = maria ? u'`' : u'"';
    std::u16string t(1, qc);
    for (char16_t ch : n) {
      t.push_back(ch);
      if (ch == qc) t.push_back(ch);
    }
    return t + qc;
  };
  std::u16string owner = pg ? u"public" : u"";
  std::vector<std::u16string> names{u"sp ace", u"quo'te", u"dq\"uo`te", u"MiXed", u"Mixed 'All\" \u00dc"};
  // SQLite's driver finds no table or column named with letters beyond ASCII.
  if (GetParam() == Db::Sqlite) names.pop_back();
  int k = 0;
  for (const std::u16string& base : names) {
    // Base name, the unique part of the table's name after "kvc_", and a running number. This
    // keeps the names distinct even if a database compares them without regard to case, as MiXed
    // and Mixed begin alike.
    const std::u16string n = base + u16(table.substr(4)) + u16(std::to_string(k++));
    SCOPED_TRACE(u8(n));
    run(b, u"create table " + q(n) + u" (a integer not null, " + q(u"B c") + u" integer not null default 5, d integer, "
               u"primary key (a, " + q(u"B c") + u"))");
    run(b, u"create index " + q(u"ix" + n) + u" on " + q(n) + u" (d)");
    shlist* list = nullptr;
    ASSERT_EQ(DBI_TableLoad(b, n.c_str(), owner.c_str(), &list), 0) << u8(b->message);
    ASSERT_NE(list, nullptr);
    // From here on the description that the list gave is used itself, as a host would do it: the
    // name goes from the list of tables into the column, key and index requests without being
    // written out again.
    auto* t = static_cast<DbTableDesc*>(shlist_get_first(list));
    EXPECT_EQ(u8(t->name), u8(n));
    b->input1 = reinterpret_cast<std::intptr_t>(t);
    b->owner = owner.data();
    auto* cols = reinterpret_cast<shlist*>(ask(b, 9));
    ASSERT_NE(cols, nullptr) << u8(b->message);
    std::vector<std::string> got;
    for (void* e = shlist_get_first(cols); e; e = shlist_get_next(cols)) {
      auto* d = static_cast<DbColumnDesc*>(e);
      got.push_back(u8(d->name) + "=" + (d->defaultValue ? u8(d->defaultValue) : "-"));
    }
    // MariaDB writes the default of a column that allows NULL and has none as NULL.
    EXPECT_EQ(got, (std::vector<std::string>{"a=-", "B c=5", maria ? "d=NULL" : "d=-"}));
    // The columns are attached to the table before the key and index requests, because those
    // answer with positions in this list and would have nothing to look the names up in.
    t->columns = cols;
    EXPECT_EQ(ask(b, 182), 1);
    b->tableName = t->name;
    auto* pk = reinterpret_cast<DbKeyDesc*>(ask(b, 199));
    ASSERT_NE(pk, nullptr);
    EXPECT_EQ(pk->columnCount, 2);
    ASSERT_NE(pk->columns, nullptr);
    // Folds two positions into one number: 1 and 2 give 12, that is a first and "B c" second. The
    // index list then shows the primary key's own index as "12 unique" beside the plain one on
    // column 3.
    EXPECT_EQ(pk->columns[0] * 10 + pk->columns[1], 12);
    auto* ix = reinterpret_cast<shlist*>(ask(b, 10));
    std::vector<std::string> indexes;
    for (void* e = ix ? shlist_get_first(ix) : nullptr; e; e = shlist_get_next(ix)) {
      auto* d = static_cast<DbIndexDesc*>(e);
      std::string cols;
      for (std::int32_t i = 0; i < d->columnCount; ++i) cols += std::to_string(d->columnNumbers[i]);
      indexes.push_back(cols + (d->unique ? " unique" : ""));
    }
    std::sort(indexes.begin(), indexes.end());
    EXPECT_EQ(indexes, (std::vector<std::string>{"12 unique", "3"}));
    // The block's operands point into the description, tableName even at the array inside it, so
    // they are cleared before the list and everything in it is freed.
    b->input1 = 0;
    b->owner = nullptr;
    b->tableName = nullptr;
    DBI_FreeTableList(b, list);
    run(b, u"drop table " + q(n));
  }
}

// Further table types are listed only when "TableListType" names them.
TEST_P(Catalog, TableListTypesAndTheKeyLookup) {
  KvDbRequest* b = connect("[SQLite]\nTableListType=ALIAS, GLOBAL TEMPORARY\n[PostgreSQL]\n"
                           "TableListType=ALIAS, GLOBAL TEMPORARY\n[MariaDB]\nTableListType=ALIAS, GLOBAL TEMPORARY\n");
  // An entry matches only as a whole and in its exact case: "GLOBAL" is merely a part of an entry
  // and "alias" differs in case, so both give 0. The blank after the comma in the ini text does
  // not count.
  EXPECT_EQ(kvodb::odb_in_table_list_type(b, u"ALIAS"), 1);
  EXPECT_EQ(kvodb::odb_in_table_list_type(b, u"GLOBAL TEMPORARY"), 1);
  EXPECT_EQ(kvodb::odb_in_table_list_type(b, u"alias"), 0);
  EXPECT_EQ(kvodb::odb_in_table_list_type(b, u"GLOBAL"), 0);
  KvDbRequest* none = connect("");
  EXPECT_EQ(kvodb::odb_in_table_list_type(none, u"ALIAS"), 0);
  // Request 210's lookup: the key's referenced table appended to the list.
  run(b, u16("create table " + table + " (a integer)"));
  DbKeyDesc key{};
  std::u16string name = u16(table);
  std::memcpy(key.refTable, name.c_str(), (name.size() + 1) * 2);
  // Made from the block's storage and pool, because the lookup adds its own elements to this list.
  // It starts empty, so the single row below is the one that the key's referenced table produced.
  shlist* list = shlist_new(b->storage, b->pool);
  EXPECT_EQ(kvodb::odb_lookup_tables(list, &key, b), 0);
  EXPECT_EQ(table_rows(list, false), (std::vector<std::string>{table + "|000"}));
  shlist_delete(list);
}

// The extended-attribute catalog made by a dialog connect. On PostgreSQL
// each test makes its tables in a schema of its own.
class CatalogTables : public Catalog {
 protected:
  // The base class comes first, as it sets up the storage, the folder and the names. The message
  // box log belongs to the process; clearing it here lets a test expect an exact number of boxes.
  void SetUp() override {
    Catalog::SetUp();
    kvp::usr::clear_message_box_log();
    if (GetParam() == Db::Postgres) {
      schema = "kvcs_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      // The first connection of each PostgreSQL test, made before the test's body runs. Later code
      // relies on that position: blocks.front() is this administrator's connection, in some tests
      // and in TearDown.
      KvDbRequest* admin = connect("");
      run(admin, u16("create schema " + schema));
    }
  }
  void TearDown() override {
    // Has to run before the base class's TearDown, which disconnects all the blocks. Dropping the
    // schema with cascade removes the catalog tables and whatever else a test left in it.
    if (GetParam() == Db::Postgres && !blocks.empty()) run(blocks.front(), u16("drop schema " + schema + " cascade"));
    Catalog::TearDown();
  }
  // Connects with the shipped templates and then makes the dialog connect, which is the step that
  // creates the catalog tables or finds them. The options need a leading comma. On PostgreSQL the
  // owner option places the tables in the test's schema.
  KvDbRequest* dialog(const std::string& options = "") {
    std::string extra = options;
    if (GetParam() == Db::Postgres) extra += ",KVCatalogOwner=" + schema;
    KvDbRequest* b = connect(shipped_ini(), false, extra);
    EXPECT_EQ(DBI_DialogConnect(b, nullptr, u"Connect"), 0) << u8(b->message);
    return b;
  }
  std::string qualified(const std::string& t) const { return schema.empty() ? t : schema + "." + t; }
  // One column of a query's rows, as text.
  std::vector<std::string> column(KvDbRequest* b, const std::string& sql) {
    return kvodb::testing::query_column(b, sql);
  }
  // The definition of an index as the database keeps it, lower case.
  std::string index_definition(KvDbRequest* b, const std::string& name) {
    // Blanks are removed and letters folded, because SQLite keeps the text as it was written and
    // PostgreSQL prints its own form. The expected pieces therefore read like
    // "(kvt_tnam,kvt_ownr)". An index that does not exist gives an empty text.
    auto rows = GetParam() == Db::Sqlite
                    ? column(b, "select sql from sqlite_master where type = 'index' and name = '" + name + "'")
                    : column(b, "select indexdef from pg_indexes where schemaname = '" + schema +
                                    "' and indexname = '" + name + "'");
    std::string d;
    for (char ch : rows.empty() ? std::string() : rows[0])
      if (ch != ' ') d.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    return d;
  }
  std::string schema;
};

TEST_P(CatalogTables, FirstDialogConnectCreatesTheFiveTables) {
  KvDbRequest* b = dialog();
  EXPECT_EQ(b->catalogUnavailable, 0);
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  auto cols = catalog_columns(b, "kvcattbl");
  // catalog_columns() asks by table name alone and would mix in catalog tables of the same name
  // from other schemas on a shared server. The list is therefore read again for this test's schema
  // only.
  if (GetParam() == Db::Postgres) {
    cols.clear();
    for (auto& c : column(b, "select column_name || case when is_nullable = 'NO' then ' required' else '' end "
                             "from information_schema.columns where table_schema = '" + schema +
                             "' and table_name = 'kvcattbl' order by ordinal_position"))
      cols.push_back(c);
  }
  // The first column is required and the last, the comment, is not. Only a few positions are
  // checked by name, as a column out of place would shift those that follow it.
  ASSERT_EQ(cols.size(), 25u);
  EXPECT_EQ(cols[0].substr(0, 8), "kvt_tnam");
  EXPECT_NE(cols[0].find(GetParam() == Db::Sqlite ? "not null" : "required"), std::string::npos) << cols[0];
  EXPECT_EQ(cols[3].substr(0, 8), "kvd_fhgt");
  EXPECT_EQ(cols[24].substr(0, 8), "kvt_cmnt");
  EXPECT_EQ(cols[24].find("required"), std::string::npos);
  std::string x = index_definition(b, "kvcatt_x");
  EXPECT_NE(x.find("unique"), std::string::npos) << x;
  EXPECT_NE(x.find("(kvt_tnam,kvt_ownr)"), std::string::npos) << x;
  EXPECT_EQ(column(b, "select count(*) from " + qualified("kvcatfmt")), std::vector<std::string>{"20"});
  EXPECT_EQ(column(b, "select kvf_type from " + qualified("kvcatfmt") + " where kvf_name = '$#,##0;[RED]($#,##0)'"),
            std::vector<std::string>{"81"});
  EXPECT_EQ(column(b, "select count(*) from " + qualified("kvcatedt")), std::vector<std::string>{"21"});
  EXPECT_EQ(column(b, "select kve_type || ' ' || kve_cntr || ' ' || kve_seqn || ' ' || kve_flag || ' ' || "
                      "trim(kve_work) from " + qualified("kvcatedt") + " where kve_name = '###-##-####'"),
            std::vector<std::string>{"90 1 1 32 00"});
  for (const char* t : {"kvcatcol", "kvcatvld"})
    EXPECT_EQ(column(b, std::string("select count(*) from ") + qualified(t)), std::vector<std::string>{"0"});
  // The shared tables read back: formats, rules, edit-style lines.
  EXPECT_EQ(ask(b, 89), 20);
  EXPECT_EQ(ask(b, 90), 0);
  EXPECT_EQ(ask(b, 215), 21);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  // A second dialog connect finds the tables and makes nothing.
  KvDbRequest* again = dialog();
  EXPECT_EQ(again->catalogUnavailable, 0);
  EXPECT_EQ(column(again, "select count(*) from " + qualified("kvcatfmt")), std::vector<std::string>{"20"});
  EXPECT_TRUE(kvp::usr::message_box_log().empty());
  // The names of the catalog.
  b->tableName = const_cast<char16_t*>(u"kvcatedt");
  // Request 42 asks whether a name is one of the catalog's tables and takes it in its exact case.
  // Request 47 asks the same for a column of the table in tableName: kvt_tnam is a catalog column,
  // but of another table, and so gives 0.
  EXPECT_EQ(ask(b, 42), 1);
  b->tableName = const_cast<char16_t*>(u"KVCATTBL");
  EXPECT_EQ(ask(b, 42), 0);
  b->tableName = const_cast<char16_t*>(u"kvcatcol");
  b->input1 = reinterpret_cast<std::intptr_t>(u"kvc_edit");
  EXPECT_EQ(ask(b, 47), 1);
  b->input1 = reinterpret_cast<std::intptr_t>(u"kvt_tnam");
  EXPECT_EQ(ask(b, 47), 0);
  b->tableName = nullptr;
  b->input1 = 0;
}

TEST_P(CatalogTables, CreationOptions) {
  KvDbRequest* b = dialog(",KVConCatIndex=NO,KVFileManager=YES,KVNoRequiredFields=YES");
  EXPECT_EQ(b->catalogUnavailable, 0);
  std::string t = index_definition(b, "kvcatt_x");
  EXPECT_NE(t.find("unique"), std::string::npos) << t;
  EXPECT_NE(t.find("(kvt_tnam)"), std::string::npos) << t;
  std::string c = index_definition(b, "kvcatc_x");
  // With the index reduced to the table's name it cannot be unique for the column table, which
  // holds a row for each column and so repeats the table's name. The table index stays unique on
  // its single column.
  EXPECT_EQ(c.find("unique"), std::string::npos) << c;
  EXPECT_NE(c.find("(kvc_tnam)"), std::string::npos) << c;
  std::string e = index_definition(b, "kvcate_x");
  EXPECT_EQ(e.find("unique"), std::string::npos) << e;
  EXPECT_NE(index_definition(b, "kvcatf_x").find("unique"), std::string::npos);
  // Nothing is required.
  run(b, u16("insert into " + qualified("kvcattbl") + " (kvt_cmnt) values ('x')"));
  run(b, u16("insert into " + qualified("kvcatedt") + " (kve_name) values ('x')"));
}

TEST_P(CatalogTables, IndexesNamedLikeTheirTables) {
  // Tables and indexes share one name space on both databases, so an index
  // named like its table cannot be made there: the creation fails and says so.
  KvDbRequest* b = dialog(",KVCatNdxIsTblName=YES");
  // The index fails after its table was made, so the catalog as a whole counts as unavailable,
  // with a single message, although the empty kvcattbl exists and can be queried.
  EXPECT_EQ(b->catalogUnavailable, 1);
  ASSERT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(column(b, "select count(*) from " + qualified("kvcattbl")), std::vector<std::string>{"0"});
}

TEST_P(CatalogTables, ReadOnlyAndFailedCreationsLeaveTheConnection) {
  // In read-only mode the catalog is not created and nobody is told: no box has been shown when
  // the count is taken further down. The query on the missing table fails and therefore gives an
  // empty list, not a row with 0.
  KvDbRequest* ro = dialog(",KVReadOnly=YES");
  EXPECT_EQ(ro->status, 0);
  EXPECT_EQ(ro->catalogUnavailable, 1);
  EXPECT_TRUE(column(ro, "select count(*) from " + qualified("kvcattbl")).empty());
  // A table in the way of the first index makes the creation fail.
  run(ro, u16("create table " + qualified("kvcatt_x") + " (a integer)"));
  KvDbRequest* b = dialog();
  EXPECT_EQ(b->status, 0);
  EXPECT_EQ(b->catalogUnavailable, 1);
  EXPECT_EQ(b->message[0], 0);
  auto boxes = kvp::usr::message_box_log();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Catalog tables could not be created and are not available for use.");
  EXPECT_EQ(boxes[0].caption, u"Connect");
  // The mask 0xF0 picks the icon out of the flags and leaves the buttons and other bits out of the
  // comparison.
  EXPECT_EQ(boxes[0].flags & 0xF0, kvp::MB_ICONEXCLAMATION);
  EXPECT_EQ(column(b, "select 1"), std::vector<std::string>{"1"});
  // The catalog is not tried again on this connection.
  EXPECT_EQ(DBI_DialogConnect(b, nullptr, u"Connect"), 0);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
}

TEST_P(CatalogTables, PublicCatalogIsGrantedToOtherRoles) {
  if (GetParam() == Db::Sqlite) GTEST_SKIP() << "SQLite has no roles";
  std::string role = "kvrole_" + std::to_string(getpid());
  KvDbRequest* admin = blocks.front();
  run(admin, u16("create role " + role + " login password 'kv-second'"));
  KvDbRequest* b = connect(shipped_ini(), false, ",KVCatalogOwner=public");
  ASSERT_EQ(DBI_DialogConnect(b, nullptr, u"Connect"), 0);
  EXPECT_EQ(b->catalogUnavailable, 0);
  EXPECT_EQ(column(b, "select count(*) from information_schema.tables where table_schema = 'public' and "
                      "table_name like 'kvcat%'"),
            std::vector<std::string>{"5"});
  KvDbRequest* other = nullptr;
  // The second role cannot use connect(), which always logs in as the fixture's user. The
  // parameters are written out here, and the block is disconnected at once instead of being added
  // to the list.
  std::string parm = "ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + gEnv->pg["port"] +
                     ";Database=postgres'";
  DBI_LogIn(ctx, u"ODBC", u"", u16(role).c_str(), u"kv-second", u16(parm).c_str(), 0, &other);
  ASSERT_EQ(other->status, 0) << u8(other->message);
  EXPECT_EQ(column(other, "select count(*) from public.kvcatfmt"), std::vector<std::string>{"20"});
  DBI_Disconnect(other);
  // These tables lie in the public schema, which TearDown does not drop, so they are removed one
  // by one. The role goes last, since PostgreSQL does not drop a role that still holds privileges
  // on something.
  for (const char* t : {"kvcattbl", "kvcatcol", "kvcatfmt", "kvcatvld", "kvcatedt"})
    run(admin, u16(std::string("drop table public.") + t));
  run(admin, u16("drop role " + role));
}

TEST_P(CatalogTables, CleanUpStatementsAndOrphans) {
  KvDbRequest* b = dialog();
  ASSERT_EQ(b->catalogUnavailable, 0);
  b->noLayout = 1;
  const bool pg = GetParam() == Db::Postgres;
  run(b, u16(GetParam() == Db::Sqlite ? "create table orders (a integer, b integer, c integer)"
                                      : "create table " + schema + ".orders (a integer, b integer, c integer)"));
  // Each of the two table names gets one table row and four column rows. The real table has
  // columns a, b and c but no zz, and the other table does not exist at all; the quote in its name
  // has to survive in the generated statements.
  for (const char* t : {"orders", "o'gone"}) {
    std::string lit = std::string(t) == "orders" ? "'orders'" : "'o''gone'";
    std::string owner = pg ? "'" + schema + "'" : "'dba'";
    run(b, u16("insert into " + qualified("kvcattbl") + " (kvt_tnam, kvt_ownr) values (" + lit + ", " + owner + ")"));
    for (const char* col : {"a", "b", "c", "zz"})
      run(b, u16("insert into " + qualified("kvcatcol") + " (kvc_tnam, kvc_ownr, kvc_cnam) values (" + lit + ", " +
                 owner + ", '" + col + "')"));
  }
  auto count = [&](const std::string& t) { return column(b, "select count(*) from " + qualified(t))[0]; };
  // The orphans: the rows of a table that is gone, and of a column that is.
  auto purge = build(b, 153);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  // Six orphans: the row of the missing table, its four column rows, and the zz row of the
  // existing one. What is left is 1 table row and 3 column rows, and a second purge finds nothing
  // to do.
  ASSERT_EQ(purge.size(), 6u);
  std::u16string prefix = pg ? u"\"" + u16(schema) + u"\"." : u"";
  std::u16string ownerClause = pg ? u" and kvt_ownr = '" + u16(schema) + u"' " : u"";
  EXPECT_EQ(purge[0], u"DELETE FROM " + prefix + u"kvcattbl  where kvt_tnam = 'o''gone'" + ownerClause);
  for (auto& st : purge) run(b, st);
  EXPECT_EQ(count("kvcattbl"), "1");
  EXPECT_EQ(count("kvcatcol"), "3");
  EXPECT_TRUE(build(b, 153).empty());
  EXPECT_EQ(b->status, 0);

  // The rows of a dropped table and of dropped columns.
  std::u16string owner = pg ? u16(schema) : u"dba";
  // PostgreSQL folds identifiers to lower case; the SQLite driver keeps their case.
  describe(b, pg ? u"Orders" : u"orders", {{pg ? u"A" : u"a", u"", 0, 0, 0, u"", u""}, {u"b", u"", 0, 0, 0, u"", u""}},
           owner);
  // One DELETE for each described column. The described names are in capitals on PostgreSQL, yet
  // the statement says 'orders' and 'a', since the names are folded the way the database stores
  // them before they are compared with the rows.
  auto columns = build(b, 151);
  ASSERT_EQ(columns.size(), 2u) << u8(b->message);
  EXPECT_EQ(columns[0], u"DELETE FROM " + prefix + u"kvcatcol  where kvc_tnam = 'orders' " +
                            (pg ? u" and kvc_ownr = '" + u16(schema) + u"' " : u"") + u" and kvc_cnam = 'a'");
  auto* t = static_cast<DbTableDesc*>(shlist_get_first(reinterpret_cast<shlist*>(b->input1)));
  EXPECT_EQ(std::u16string(t->name), u"orders");  // the caller's description takes the identifier case
  for (auto& st : columns) run(b, st);
  EXPECT_EQ(count("kvcatcol"), "1");
  // Removing a whole table from the catalog takes two statements, one for its own row and one for
  // its columns. One column row, c, was still there, so both counts reach 0 only when both
  // statements ran.
  auto tables = build(b, 60);
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[1], u"delete from " + prefix + u"kvcatcol  where kvc_tnam = 'orders'" +
                           (pg ? u" and kvc_ownr = '" + u16(schema) + u"' " : u""));
  for (auto& st : tables) run(b, st);
  EXPECT_EQ(count("kvcattbl"), "0");
  EXPECT_EQ(count("kvcatcol"), "0");
  // A database code of -1 asks for none of them.
  b->dbCode = -1;
  EXPECT_TRUE(build(b, 60).empty());
  EXPECT_EQ(b->status, KVDB_ERROR);
  EXPECT_EQ(b->message[0], 0);
  EXPECT_TRUE(build(b, 151).empty());
  EXPECT_EQ(b->status, 0);
  b->dbCode = 0;
  // Renames name the old table and the old columns.
  describe(b, u"renamed", {{u"x", u"", 0, 0, 0, u"was_x", u""}}, owner);
  // Sets the table's old name, which describe() cannot pass on. The catalog rows still carry the
  // old names at this point, so the updates have to look for 'was' and 'was_x' and not for the new
  // ones.
  static_cast<DbTableDesc*>(shlist_get_first(reinterpret_cast<shlist*>(b->input1)))->oldName =
      texts.emplace_back(u"was").data();
  auto renamedTable = build(b, 150);
  ASSERT_EQ(renamedTable.size(), 2u);
  EXPECT_NE(renamedTable[0].find(u"kvt_tnam = 'was'"), std::u16string::npos);
  auto renamedColumns = build(b, 149);
  ASSERT_EQ(renamedColumns.size(), 1u);
  EXPECT_NE(renamedColumns[0].find(u"kvc_cnam = 'was_x'"), std::u16string::npos);
  run(b, u16("drop table " + qualified("orders")));
}

// The purge asks for each catalog row's table and column by its name, not
// as a pattern: rows of a table or column that is gone are listed although
// another name matches theirs with "_" read as any letter.
TEST_P(CatalogTables, OrphansAreFoundByTheirExactNames) {
  KvDbRequest* b = dialog();
  ASSERT_EQ(b->catalogUnavailable, 0);
  b->noLayout = 1;
  const std::string owner = GetParam() == Db::Postgres ? schema : "dba";
  // As patterns, o_gone matches oxgone and c_d matches its column cxd, so a lookup by pattern
  // would take all three rows below for valid. By exact name none of them has a table or column,
  // and each must be purged.
  run(b, u16("create table " + qualified("oxgone") + " (a integer, cxd integer)"));
  struct Case {
    const char* table;
    const char* column;  // none: the table's own row
  } cases[] = {{"o_gone", nullptr}, {"o_gone", "a"}, {"oxgone", "c_d"}};
  for (const Case& k : cases) {
    if (k.column)
      run(b, u16("insert into " + qualified("kvcatcol") + " (kvc_tnam, kvc_ownr, kvc_cnam) values ('" + k.table +
                 "', '" + owner + "', '" + k.column + "')"));
    else
      run(b, u16("insert into " + qualified("kvcattbl") + " (kvt_tnam, kvt_ownr) values ('" + k.table + "', '" +
                 owner + "')"));
  }
  auto purge = build(b, 153);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  // The statement for the table's row comes first, then those for the column rows. One statement
  // for each case also shows that no row is listed twice.
  ASSERT_EQ(purge.size(), 3u);
  EXPECT_NE(purge[0].find(u"kvcattbl  where kvt_tnam = 'o_gone'"), std::u16string::npos) << u8(purge[0]);
  EXPECT_NE(purge[1].find(u"kvc_cnam = 'a' and kvc_tnam = 'o_gone'"), std::u16string::npos) << u8(purge[1]);
  EXPECT_NE(purge[2].find(u"kvc_cnam = 'c_d' and kvc_tnam = 'oxgone'"), std::u16string::npos) << u8(purge[2]);
  run(b, u16("drop table " + qualified("oxgone")));
}

// The extended attributes of tables and columns, from catalog rows that
// the database's own client wrote: request 107 for a table description,
// 64 for one column, 110 through the layer's describe-extra step.
// Catalog texts at their column's width read back whole: quotes and
// accented letters, and letters beyond the basic plane that take two units
// each; a NULL stays none.
TEST_P(CatalogTables, CatalogTextsReadBackWhole) {
  KvDbRequest* b = dialog();
  ASSERT_EQ(b->catalogUnavailable, 0);
  const std::string owner = GetParam() == Db::Postgres ? schema : "";
  std::string accents, faces;
  // 254 characters in a cycle of an accented letter, a quote and an x: 85 of them take two bytes,
  // so the text is 339 bytes long in UTF-8 but 254 units in UTF-16. A buffer sized in the wrong
  // unit would cut it.
  for (int i = 0; i < 254; ++i) accents += i % 3 == 0 ? "\xc3\xa9" : i % 3 == 1 ? "'" : "x";
  // 200 characters outside the basic plane are 800 bytes in UTF-8 and 400 units in UTF-16, twice
  // the number of characters. A cut in the middle would also split a pair.
  for (int i = 0; i < 200; ++i) faces += "\xf0\x9f\x98\x80";
  auto lit = [](const std::string& v) {
    std::string o = "'";
    for (char ch : v) o += ch == '\'' ? std::string("''") : std::string(1, ch);
    return o + "'";
  };
  run(b, u16("insert into " + qualified("kvcattbl") + " (kvt_tnam, kvt_ownr, kvt_cmnt) values ('wide', '" + owner +
             "', " + lit(faces) + ")"));
  run(b, u16("insert into " + qualified("kvcatcol") +
             " (kvc_tnam, kvc_ownr, kvc_cnam, kvc_labl, kvc_hdr, kvc_cmnt, kvc_init) values ('wide', '" + owner +
             "', 'a', " + lit(accents) + ", NULL, " + lit(faces) + ", " + lit(accents) + ")"));
  describe(b, u"wide", {{u"a", u"", 0, 0, 0, u"", u""}}, u16(owner));
  auto* t = static_cast<DbTableDesc*>(shlist_get_first(reinterpret_cast<shlist*>(b->input1)));
  // Request 107 takes the table description itself, so the list that describe() put into input1 is
  // replaced by its only element.
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  ask(b, KVDB_REQ_TABLE_ATTRIBUTES);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  auto text = [](const char16_t* v) { return v ? u8(v) : std::string("<none>"); };
  auto* a = static_cast<DbColumnDesc*>(shlist_get_first(t->columns));
  EXPECT_EQ(text(t->comment), faces);
  EXPECT_EQ(text(a->comment), faces);
  EXPECT_EQ(text(a->label), accents);
  EXPECT_EQ(text(a->initial), accents);
  EXPECT_EQ(a->heading, nullptr);
  b->input1 = 0;
}

TEST_P(CatalogTables, ExtendedAttributesFillTablesAndColumns) {
  KvDbRequest* b = dialog();
  ASSERT_EQ(b->catalogUnavailable, 0);
  const bool pg = GetParam() == Db::Postgres;
  const std::string owner = pg ? schema : "";
  const std::string ownerLit = "'" + owner + "'";
  run(b, u16("create table " + qualified("orders") + " (a integer, b varchar(10))"));
  // A table whose name holds a quote, and the real one. SQLite keeps what it is given, so
  // the italic flag "Yes" is cut to one character there: a warning the reader passes on.
  for (const char* lit : {"'it''s'", "'orders'"}) {
    run(b, u16("insert into " + qualified("kvcattbl") +
               " (kvt_tnam, kvt_ownr, kvd_fhgt, kvd_fwgt, kvd_fitl, kvd_funl, kvd_fchr, kvd_fptc, kvd_ffce, "
               "kvh_fhgt, kvh_fitl, kvh_ffce, kvt_cmnt) values (" + lit + ", " + ownerLit + ", -13, 700, " +
               (pg ? "'y'" : "'Yes'") + ", 'N', 2, 34, 'Arial', 12, 'n', 'Courier', 'Orders of the day  ')"));
    run(b, u16("insert into " + qualified("kvcatcol") +
               " (kvc_tnam, kvc_ownr, kvc_cnam, kvc_labl, kvc_lpos, kvc_hdr, kvc_hpos, kvc_jtfy, kvc_mask, "
               "kvc_case, kvc_hght, kvc_wdth, kvc_ptrn, kvc_bmap, kvc_init, kvc_cmnt, kvc_edit) values (" + lit +
               ", " + ownerLit + ", 'a', 'Amount:', 24, 'Amount~nDue', 25, 24, '0.00', 27, 80, 320, 'positive', "
               "'Y', '0', 'the amount', '###-##-####')"));
    run(b, u16("insert into " + qualified("kvcatcol") + " (kvc_tnam, kvc_ownr, kvc_cnam, kvc_mask, kvc_edit) values (" +
               lit + ", " + ownerLit + ", 'b', '   ', '   ')"));
  }
  // Request 107 on a description of "it's" with its two columns.
  describe(b, u"it's", {{u"a", u"", 0, 0, 0, u"", u""}, {u"b", u"", 0, 0, 0, u"", u""}}, u16(owner));
  auto* t = static_cast<DbTableDesc*>(shlist_get_first(reinterpret_cast<shlist*>(b->input1)));
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  ask(b, KVDB_REQ_TABLE_ATTRIBUTES);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  EXPECT_EQ(t->dataFont.lfHeight, -13);
  EXPECT_EQ(t->dataFont.lfWeight, 700);
  // The stored flags are letters, and both 'y' and the cut 'Y' of "Yes" count as set, while 'N'
  // does not. The heading font below was given only some of its values, and the label font none,
  // so its height stays 0.
  EXPECT_EQ(t->dataFont.lfItalic, 1);
  EXPECT_EQ(t->dataFont.lfUnderline, 0);
  EXPECT_EQ(t->dataFont.lfCharSet, 2);
  EXPECT_EQ(t->dataFont.lfPitchAndFamily, 34);
  EXPECT_EQ(std::u16string(t->dataFont.lfFaceName), u"Arial");  // the fixed-width blanks cut
  EXPECT_EQ(t->headingFont.lfHeight, 12);
  EXPECT_EQ(std::u16string(t->headingFont.lfFaceName), u"Courier");
  EXPECT_EQ(t->labelFont.lfHeight, 0);
  ASSERT_NE(t->comment, nullptr);
  EXPECT_EQ(std::u16string(t->comment), u"Orders of the day  ");  // trimmed only with KVTrimCatCharColumns
  auto* a = static_cast<DbColumnDesc*>(shlist_get_first(t->columns));
  auto* bcol = static_cast<DbColumnDesc*>(shlist_get_next(t->columns));
  auto str = [](const char16_t* v) { return v ? u8(v) : std::string("<none>"); };
  // All the texts are joined into one line, so that a swap between two of them shows in a single
  // comparison. The numbers below are in the order label, heading, justification, case, height,
  // width and picture flag.
  EXPECT_EQ(str(a->label) + "|" + str(a->heading) + "|" + str(a->format) + "|" + str(a->validation) + "|" +
                str(a->initial) + "|" + str(a->comment) + "|" + str(a->editStyle) + "|" + u8(a->catalogTable),
            "Amount:|Amount~nDue|0.00|positive|0|the amount|###-##-####|it's");
  EXPECT_EQ(std::vector<std::int32_t>({a->labelPosition, a->headingPosition, a->justification, a->caseKind, a->height,
                                       a->width, a->picture}),
            std::vector<std::int32_t>({24, 25, 24, 27, 80, 320, 1}));
  // Blanks as the mask leave the format alone in format mode 0; blanks as the edit style give an empty name.
  EXPECT_EQ(bcol->format, nullptr);
  ASSERT_NE(bcol->editStyle, nullptr);
  EXPECT_EQ(std::u16string(bcol->editStyle), u"");
  // SQLite's cut italic flag came back once as information.
  b->input1 = 0;
  auto* info = reinterpret_cast<const char16_t*>(ask(b, KVDB_REQ_ATTRIBUTE_INFO));
  if (!pg) {
    ASSERT_NE(info, nullptr);
    EXPECT_NE(std::u16string(info).find(u"\r\nRetrieving KV Table Dictionary information"), std::u16string::npos)
        << u8(info);
  }

  // Request 64: one column of "it's", a new list holding a filled copy.
  DbColumnDesc given{};
  // A description on the stack with nothing but a name and a length. The length of 7 is there to
  // show that the answer is a full copy of what was given, with the attributes added, and that the
  // caller's own description is left as it was.
  given.name = const_cast<char16_t*>(u"a");
  given.length = 7;
  b->tableName = const_cast<char16_t*>(u"it's");
  std::u16string ownerText = u16(owner);
  b->owner = ownerText.data();
  b->input1 = reinterpret_cast<std::intptr_t>(&given);
  auto* one = reinterpret_cast<shlist*>(ask(b, KVDB_REQ_COLUMN_ATTRIBUTES));
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(one, nullptr);
  auto* copy = static_cast<DbColumnDesc*>(shlist_get_first(one));
  EXPECT_NE(copy, &given);
  EXPECT_EQ(copy->length, 7);
  EXPECT_EQ(str(copy->label), "Amount:");
  EXPECT_EQ(u8(copy->catalogTable), "it's");
  // The copy and the list are freed separately: the list holds only pointers, and the copy has
  // texts of its own that its special function releases.
  kvodb::odb_free_column_copy(b, copy);
  shlist_delete(one);

  // Request 110 in format mode 1: the mask names a kvcatfmt entry; a name
  // kvcatfmt does not hold clears the format a column had.
  EXPECT_EQ(ask(b, 89), 20);
  run(b, u16("update " + qualified("kvcatcol") + " set kvc_mask = 'no such format' where kvc_cnam = 'b'"));
  DbColumnDesc da{}, db{};
  da.name = const_cast<char16_t*>(u"a");
  db.name = const_cast<char16_t*>(u"b");
  db.format = static_cast<char16_t*>(kvstg_alc(b->storage, 8, b->pool));
  std::memcpy(db.format, u"#,#", 8);
  shhash* hash = shhash_new(KVDB_COLUMN_HASH_BUCKETS, nullptr, 0, 0, b->storage, b->pool);
  for (DbColumnDesc* d : {&da, &db}) {
    // Entries and hash come from the block's storage because the request takes them over and
    // leaves columnHash null. The column descriptions they point to are locals of the test and are
    // not released with them.
    auto* e = static_cast<DbColumnHashEntry*>(kvstg_alc(b->storage, sizeof(DbColumnHashEntry), b->pool));
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    // Sizes in bytes with the closing zero: 4 for a one-letter key, 14 for "orders". The entry and
    // the FROM item carry the same table and owner, which ties the column to its table.
    std::memcpy(e->key, d->name, 4);
    std::memcpy(e->table, u"orders", 14);
    std::memcpy(e->owner, ownerText.c_str(), (ownerText.size() + 1) * 2);
    e->column = d;
    shhash_insert(hash, e);
  }
  shlist* from = shlist_new(b->storage, b->pool);
  KvDbFromItem item{};
  std::memcpy(item.table, u"orders", 14);
  std::memcpy(item.owner, ownerText.c_str(), (ownerText.size() + 1) * 2);
  shlist_insert(from, &item);
  b->columnHash = hash;
  b->input1 = reinterpret_cast<std::intptr_t>(from);
  ask(b, KVDB_REQ_COLUMN_DICTIONARY);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  EXPECT_EQ(b->columnHash, nullptr);  // the request took the hash and its entries
  EXPECT_EQ(str(da.format), "0.00");
  EXPECT_EQ(str(da.label), "Amount:");
  EXPECT_EQ(db.format, nullptr);
  shlist_delete(from);
  // The descriptions are locals, so the texts that the request attached to them have to be given
  // back one by one. Those that stayed null are skipped.
  for (char16_t* p : {da.label, da.heading, da.format, da.validation, da.initial, da.comment, da.editStyle,
                      db.editStyle})
    if (p) kvstg_fee(b->storage, p);

  // The layer's describe-extra step on a SELECT over the table.
  b->input1 = 0;
  b->tableName = nullptr;
  b->owner = nullptr;
  run(b, u16("update " + qualified("kvcatcol") + " set kvc_mask = '0.00' where kvc_cnam = 'b'"));
  std::u16string select = u16("select a, b from " + qualified("orders"));
  // The steps build on each other: the statement is prepared, its columns are described, and only
  // then can the attributes be added to them. The answer is the block's own column list, not a
  // copy, so it is not freed here.
  ASSERT_EQ(DBI_Prepare(b, select.c_str(), 0), 0) << u8(b->message);
  shlist* described = nullptr;
  ASSERT_EQ(DBI_Describe(b, 0, &described), 0) << u8(b->message);
  shlist* extra = nullptr;
  EXPECT_EQ(DBI_DescribeExtra(b, select.c_str(), &extra), 0) << u8(b->message);
  ASSERT_EQ(extra, b->columns);
  auto* ca = static_cast<KvDbColumnDesc*>(shlist_get_first(extra));
  auto* cb = static_cast<KvDbColumnDesc*>(shlist_get_next(extra));
  EXPECT_EQ(str(ca->label) + "|" + str(ca->heading) + "|" + str(ca->format) + "|" + str(ca->editStyle),
            "Amount:|Amount~nDue|0.00|###-##-####");
  EXPECT_EQ(std::vector<std::int32_t>({ca->labelPosition, ca->headingAlignment, ca->alignment, ca->caseKind,
                                       ca->displayHeight, ca->displayWidth, ca->bitmap, ca->extraRead}),
            std::vector<std::int32_t>({24, 25, 24, 27, 80, 320, 1, 1}));
  EXPECT_EQ(str(cb->format), "0.00");
  EXPECT_EQ(b->catalogLoaded, 1);
  // The edit style the column names, from the lines request 215 read.
  KvDbEditStyle* style = nullptr;
  // Looks the style up among the lines already in memory. The low byte tells its kind, and 0x20 is
  // the 32 stored in the row's flag column. An unknown name is no error: the result is 0 and the
  // pointer is null.
  EXPECT_EQ(DBI_EditStyleInfo(b, &style, ca->editStyle), 0);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->style & 0xFF, 0x20u);  // an edit mask
  EXPECT_EQ(str(style->format), "###-##-####");
  EXPECT_EQ(style->codeTable, nullptr);
  EXPECT_EQ(DBI_EditStyleInfo(b, &style, u"no such style"), 0);
  EXPECT_EQ(style, nullptr);
  // Ends the open SELECT, so that the tables can be listed, created and dropped on the same
  // connection afterwards.
  DBI_Cancel(b);

  // A table-schema object: listed, exploded, and its catalog read once.
  KvDbTableSchema* schemaObject = nullptr;
  ASSERT_EQ(CreateDBITableSchema(b, &schemaObject), 0);
  DbTableDesc* orders = nullptr;
  // The schema object lists the table, reads its columns and attaches the catalog's attributes in
  // one call, which the flag attributesRead confirms. The description belongs to the object, so
  // nothing may use it after the release below.
  EXPECT_EQ(DBI_TableSchemaDescribe(schemaObject, pg ? u16(schema + ".orders").c_str() : u"orders", nullptr, &orders),
            0)
      << u8(b->message);
  ASSERT_NE(orders, nullptr);
  EXPECT_EQ(orders->attributesRead, 1);
  EXPECT_EQ(orders->columnCount, 2);
  EXPECT_EQ(orders->dataFont.lfWeight, 700);
  ASSERT_NE(orders->columns, nullptr);
  EXPECT_EQ(str(static_cast<DbColumnDesc*>(shlist_get_first(orders->columns))->label), "Amount:");
  DBI_TableSchemaRelease(schemaObject);

  // The connection's table list is read once: a table made later is not in
  // it, and every caller gets a copy of its own.
  shlist* first = nullptr;
  shlist* second = nullptr;
  // The second load happens after a new table was made and still gives the same names, so it comes
  // from the list already read. The first elements of both results lie at different addresses, and
  // each list is freed by its caller.
  ASSERT_EQ(DBI_DatabaseLoad(b, &first), 0) << u8(b->message);
  run(b, u16("create table " + qualified("later") + " (a integer)"));
  ASSERT_EQ(DBI_DatabaseLoad(b, &second), 0) << u8(b->message);
  auto names = [&](shlist* list) {
    std::vector<std::string> out;
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) out.push_back(u8(static_cast<DbTableDesc*>(e)->name));
    return out;
  };
  const std::vector<std::string> listed = names(second);
  EXPECT_EQ(names(first), listed);
  EXPECT_FALSE(listed.empty());
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "later"), 0);
  EXPECT_NE(shlist_get_first(first), shlist_get_first(second));
  DBI_FreeTableList(b, first);
  DBI_FreeTableList(b, second);
  run(b, u16("drop table " + qualified("later")));
  run(b, u16("drop table " + qualified("orders")));
}

// Request 217 writes an edit style's lines; the layer reads the style back.
TEST_P(CatalogTables, EditStylesAreWrittenReplacedAndDeleted) {
  KvDbRequest* b = dialog();
  ASSERT_EQ(b->catalogUnavailable, 0);
  // The lines point at literals and are kept in vectors by the test; the lists built from them
  // hold only pointers. Deleting such a list therefore leaves the lines usable for the next write.
  auto line = [](std::int32_t seq, const char16_t* text, std::int32_t flags, std::int32_t counter) {
    KvDbEditLine l{};
    l.sequence = seq;
    l.text = const_cast<char16_t*>(text);
    l.flags = flags;
    l.counter = counter;
    l.type = 85;
    return l;
  };
  // The first line carries the settings, flags and counter, and no text; the two others are the
  // entries. Read back they form the style 1, the limit 10 and a code table in which each entry
  // ends with a slash: "Red", tab, "R/", then "O'Neil", tab, "O/".
  std::vector<KvDbEditLine> lines{line(1, u"", 0x01, 10), line(2, u"Red\tR", 0, 0), line(3, u"O'Neil\tO", 0, 0)};
  auto write = [&](const char16_t* name, std::vector<KvDbEditLine>* with) {
    shlist* list = nullptr;
    if (with) {
      list = shlist_new(ctx, nullptr);
      for (auto& l : *with) shlist_insert(list, &l);
    }
    b->input1 = reinterpret_cast<std::intptr_t>(name);
    b->input2 = reinterpret_cast<std::intptr_t>(list);
    // The answer is the number of lines written. A null list is not the same as a style without
    // settings: it means that the style is to be deleted, and 0 is then the right answer with no
    // error.
    std::intptr_t written = ask(b, KVDB_REQ_CATALOG_EDIT_STYLE_WRITE);
    b->input1 = b->input2 = 0;
    if (list) shlist_delete(list);
    return written;
  };
  auto stored = [&]() {
    return column(b, "select count(*) from " + qualified("kvcatedt") + " where kve_name = 'it''s'")[0];
  };
  EXPECT_EQ(write(u"it's", &lines), 3) << u8(b->message);
  EXPECT_EQ(stored(), "3");
  KvDbEditStyle* style = nullptr;
  ASSERT_EQ(DBI_EditStyleInfo(b, &style, u"it's"), 0);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->style, 1u);
  EXPECT_EQ(style->limit, 10);
  ASSERT_NE(style->codeTable, nullptr);
  EXPECT_EQ(std::u16string(style->codeTable), u"Red\tR/O'Neil\tO/");
  // Written again with one line: the style has that line alone.
  std::vector<KvDbEditLine> one{line(1, u"##-##", 0x20, 1)};
  EXPECT_EQ(write(u"it's", &one), 1);
  EXPECT_EQ(stored(), "1");
  // The style is asked for again after each write, since the layer must not go on using the lines
  // it read before. With flag 0x20 the line's text is the format, and the code table is gone.
  ASSERT_EQ(DBI_EditStyleInfo(b, &style, u"it's"), 0);
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(std::u16string(style->format), u"##-##");
  EXPECT_EQ(style->codeTable, nullptr);
  // Without lines the style is deleted; the 21 edit masks stay.
  EXPECT_EQ(write(u"it's", nullptr), 0);
  EXPECT_EQ(stored(), "0");
  ASSERT_EQ(DBI_EditStyleInfo(b, &style, u"it's"), 0);
  EXPECT_EQ(style, nullptr);
  EXPECT_EQ(column(b, "select count(*) from " + qualified("kvcatedt")), std::vector<std::string>{"21"});
  // A style needs a name that fits the table.
  EXPECT_EQ(write(u"", &one), 0);
  EXPECT_EQ(b->status, KVDB_ERROR);
  EXPECT_EQ(std::u16string(b->message), u"An edit style needs a name of 1 to 30 characters.");
  EXPECT_EQ(write(std::u16string(31, u'n').c_str(), &one), 0);
  EXPECT_EQ(b->status, KVDB_ERROR);
}

// A line that the table refuses fails the write, and the style keeps the
// lines it had: its delete and inserts are one transaction.
TEST_P(CatalogTables, ARefusedEditStyleLineKeepsTheOldLines) {
  if (GetParam() == Db::Sqlite) GTEST_SKIP() << "SQLite stores any length and number in these columns";
  KvDbRequest* b = dialog();
  ASSERT_EQ(b->catalogUnavailable, 0);
  auto write = [&](std::vector<KvDbEditLine>& with) {
    shlist* list = shlist_new(ctx, nullptr);
    for (auto& l : with) shlist_insert(list, &l);
    b->input1 = reinterpret_cast<std::intptr_t>(u"kept");
    b->input2 = reinterpret_cast<std::intptr_t>(list);
    std::intptr_t written = ask(b, KVDB_REQ_CATALOG_EDIT_STYLE_WRITE);
    b->input1 = b->input2 = 0;
    shlist_delete(list);
    return written;
  };
  auto lines = [&]() {
    return column(b, "select kve_edit from " + qualified("kvcatedt") + " where kve_name = 'kept' order by kve_seqn");
  };
  std::vector<KvDbEditLine> old{{}, {}};
  old[0].sequence = 1, old[0].text = const_cast<char16_t*>(u"Red\tR"), old[0].type = 85;
  old[1].sequence = 2, old[1].text = const_cast<char16_t*>(u"Blue\tB"), old[1].type = 85;
  ASSERT_EQ(write(old), 2) << u8(b->message);
  // Longer than the column that holds an edit line, so the server refuses the insert. The second
  // case gives the type 40000, beyond the 32767 of a two-byte integer.
  const std::u16string tooLong(300, u'x');
  struct Case {
    const char* what;
    const char16_t* text;
    std::int32_t type;
  } cases[] = {
      {"a text longer than the column", tooLong.c_str(), 85},
      {"a type beyond a small integer", u"Green\tG", 40000},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The first line is valid and only the second is refused, so at the time of the failure the
    // old lines are deleted and one new line is in. The old lines can be there afterwards only if
    // all of that is rolled back.
    std::vector<KvDbEditLine> refused{{}, {}};
    refused[0].sequence = 1, refused[0].text = const_cast<char16_t*>(u"White\tW"), refused[0].type = 85;
    refused[1].sequence = 2, refused[1].text = const_cast<char16_t*>(k.text), refused[1].type = k.type;
    EXPECT_EQ(write(refused), 0);
    EXPECT_EQ(b->status, KVDB_ERROR);
    // The block keeps its status and message until something sets them. They are cleared so that
    // the next case and the write after the loop are judged by their own outcome.
    b->status = KVDB_OK;
    b->message[0] = 0;
    EXPECT_EQ(lines(), (std::vector<std::string>{"Red\tR", "Blue\tB"}));
  }
  // The connection commits on its own again afterwards.
  EXPECT_EQ(write(old), 2) << u8(b->message);
  // A separate connection sees only what is committed, so the 2 rows show that the last write did
  // not stay in a transaction left open by the failures.
  KvDbRequest* other = connect("");
  EXPECT_EQ(kvodb::testing::query_column(other, "select count(*) from " + qualified("kvcatedt") +
                                                    " where kve_name = 'kept'"),
            std::vector<std::string>{"2"});
}

// Users and groups through the shipped PostgreSQL templates; SQLite has
// none of them.
TEST_P(CatalogTables, UsersAndGroupsThroughTheTemplates) {
  const bool pg = GetParam() == Db::Postgres;
  // Users and groups belong to the whole server and not to a schema, so their names carry the
  // process id and the test has to drop them itself.
  const std::string user = "kvu_" + std::to_string(getpid()), group = "kvg_" + std::to_string(getpid());
  // The shipped section with a default authority and a system owner of the test's.
  std::string ini = shipped_ini();
  ini.insert(ini.find("[PostgreSQL]\n") + 13,
             "DefaultUserAuthority=ALTER ROLE &UserID CONNECTION LIMIT 7\nKVSystemOwner=hidden, " + user + "_sys\n");
  KvDbRequest* b = connect(ini);
  // These requests answer whether user and group maintenance is supported, which follows from the
  // templates. SQLite's section has none, so its run ends after this check.
  for (std::int32_t code : {299, 303, 311}) EXPECT_EQ(ask(b, code), pg ? 1 : 0) << code;
  if (!pg) return;
  // Hides the fixture's build() for the rest of the test: the functions here are called directly
  // and not by a request code, so the step between the two clean-ups is passed in.
  auto build = [&](auto fn) {
    DBI_DeleteSyntaxList(b);
    fn();
    auto out = statements(b);
    DBI_DeleteSyntaxList(b);
    return out;
  };
  b->noLayout = 1;
  // The user's name and the password are escaped differently: a name is an identifier in double
  // quotes, a password is a literal in which the quote is doubled. They only build the text here;
  // odb_create_user below also runs it.
  EXPECT_EQ(build([&] { kvodb::odb_build_add_user(b, u"bob", u"it's"); }),
            std::vector<std::u16string>{u"CREATE USER \"bob\" PASSWORD 'it''s'"});
  EXPECT_EQ(build([&] { kvodb::odb_build_delete_user(b, u"a\"b"); }), std::vector<std::u16string>{u"DROP USER \"a\"\"b\""});
  b->noLayout = 0;
  auto roles = [&](const std::string& name) {
    return column(b, "select rolname || ' ' || rolcanlogin from pg_roles where rolname = '" + name + "'");
  };
  // A new user gets its default authority after it is made.
  const std::u16string u = u16(user), g = u16(group);
  kvodb::odb_create_user(nullptr, b, u, u"it's");
  ASSERT_EQ(b->status, 0) << u8(b->message);
  EXPECT_EQ(roles(user), std::vector<std::string>{user + " true"});
  // The limit of 7 comes from the DefaultUserAuthority line added to the ini text, so it proves
  // that this second statement was run after CREATE USER. The statement list is empty again after
  // that.
  EXPECT_EQ(column(b, "select rolconnlimit from pg_roles where rolname = '" + user + "'"),
            std::vector<std::string>{"7"});
  EXPECT_EQ(b->statementList, nullptr);
  kvodb::odb_create_user(nullptr, b, u16(user + "_sys"), u"x");
  // The stored password is compared before and after the change. Its form is the server's own
  // affair; what matters is that it differs, for a password with a quote in it.
  std::string before = column(b, "select rolpassword from pg_authid where rolname = '" + user + "'")[0];
  kvodb::odb_change_user_password(nullptr, b, u, u"new'one");
  EXPECT_EQ(b->status, 0) << u8(b->message);
  EXPECT_NE(column(b, "select rolpassword from pg_authid where rolname = '" + user + "'")[0], before);
  // A statement the database refuses reports the driver's error.
  kvodb::odb_create_user(nullptr, b, u, u"again");
  EXPECT_EQ(b->status, KVDB_ERROR);
  EXPECT_NE(std::u16string(b->message).find(u"already exists"), std::u16string::npos) << u8(b->message);
  // Groups are roles; members are granted the group.
  kvodb::odb_add_group(nullptr, b, g);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  shlist* users = shlist_new(ctx, nullptr);
  shlist_insert(users, const_cast<char16_t*>(u.c_str()));
  kvodb::odb_add_members(nullptr, b, g, users);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  auto names = [&](shlist* list) {
    std::vector<std::string> out;
    for (void* e = list ? shlist_get_first(list) : nullptr; e; e = shlist_get_next(list))
      out.push_back(u8(static_cast<const char16_t*>(e)));
    return out;
  };
  EXPECT_EQ(names(kvodb::odb_collect_names(b, u"SelectMembers", g.c_str())), std::vector<std::string>{user});
  // A group with a quote in its name that does not exist: the query has to be valid and give no
  // rows, and the status shows that it did not fail on the quote.
  EXPECT_TRUE(names(kvodb::odb_collect_names(b, u"SelectMembers", u"o'brien")).empty());
  EXPECT_EQ(b->status, 0) << u8(b->message);
  auto listed = names(kvodb::odb_collect_user_names(b));
  EXPECT_EQ(std::count(listed.begin(), listed.end(), user), 1);
  EXPECT_EQ(std::count(listed.begin(), listed.end(), user + "_sys"), 0);  // a system owner
  EXPECT_EQ(std::count(listed.begin(), listed.end(), "PUBLIC"), 0);
  auto groups = names(kvodb::odb_collect_names(b, u"SelectGroups", nullptr));
  EXPECT_EQ(std::count(groups.begin(), groups.end(), group), 1);
  kvodb::odb_delete_members(nullptr, b, g, users);
  EXPECT_TRUE(names(kvodb::odb_collect_names(b, u"SelectMembers", g.c_str())).empty());
  shlist_delete(users);
  // The security menu: table security, users, groups from the top.
  kvp::HMENU menu = kvp::usr::create_popup_menu();
  // Request 72 takes the menu's handle in the field measureWindow, which is cleared again at once
  // because the menu is destroyed a few lines below.
  b->measureWindow = menu;
  ask(b, 72);
  b->measureWindow = nullptr;
  ASSERT_EQ(kvp::usr::get_menu_item_count(menu), 3);
  EXPECT_EQ(kvp::usr::get_menu_item_id(menu, 0), 4810u);
  EXPECT_EQ(kvp::usr::get_menu_item_id(menu, 1), 4811u);
  EXPECT_EQ(kvp::usr::get_menu_item_id(menu, 2), 4812u);
  kvp::usr::destroy_menu(menu);
  EXPECT_EQ(kvodb::connection_of(b)->dbaFlag, u'Y');  // the fixture's user is a superuser
  // Deletes through the router ask first: No leaves -1 and no message.
  kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord&) { return kvp::IDNO; });
  b->input1 = reinterpret_cast<std::intptr_t>(u.c_str());
  ask(b, 301);
  EXPECT_EQ(b->status, -1);
  EXPECT_EQ(b->message[0], 0);
  EXPECT_EQ(roles(user).size(), 1u);
  auto log = kvp::usr::message_box_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().text, u"You are about to delete user " + u + u". Are you sure?");
  EXPECT_EQ(log.back().caption, u);
  EXPECT_EQ(log.back().flags, kvp::MB_YESNO | kvp::MB_ICONQUESTION | kvp::MB_DEFBUTTON2);
  kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord&) { return kvp::IDYES; });
  ask(b, 301);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  EXPECT_TRUE(roles(user).empty());
  b->input1 = reinterpret_cast<std::intptr_t>(g.c_str());
  ask(b, 305);
  EXPECT_EQ(b->status, 0) << u8(b->message);
  EXPECT_TRUE(roles(group).empty());
  // A group that is not there: the refusal stays an error.
  ask(b, 305);
  EXPECT_EQ(b->status, KVDB_ERROR);
  kvp::usr::set_message_box_responder({});
  b->input1 = 0;
  run(b, u16("drop user " + user + "_sys"));
}

// Without identifier quotes only a plain identifier stands as a name.
TEST_P(CatalogTables, NamesWithoutQuoteCharactersArePlainIdentifiers) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "SQLite has no user templates";
  KvDbRequest* b = connect(shipped_ini());
  kvodb::connection_of(b)->quoteChar = 0;  // as a DBMS without identifier quotes answers
  b->noLayout = 1;
  kvodb::odb_build_delete_user(b, u"plain_1");
  EXPECT_EQ(statements(b), std::vector<std::u16string>{u"DROP USER plain_1"});
  DBI_DeleteSyntaxList(b);
  // With no quote character a name cannot be protected, so anything but a plain identifier is
  // turned down with a message, before a statement is built. Otherwise the part after the
  // semicolon would become a statement of its own.
  kvodb::odb_build_delete_user(b, u"x; drop table t");
  EXPECT_EQ(b->status, KVDB_ERROR);
  EXPECT_EQ(std::u16string(b->message), u"The name x; drop table t can only be used when it is a plain identifier.");
  EXPECT_EQ(b->statementList, nullptr);
  // A password written inside a literal needs no quotes of its own.
  kvodb::odb_build_add_user(b, u"plain_1", u"a b'c");
  EXPECT_EQ(statements(b), std::vector<std::u16string>{u"CREATE USER plain_1 PASSWORD 'a b''c'"});
  DBI_DeleteSyntaxList(b);
}

// Triggers through "GetTriggers": their ids, names and texts (a long one
// read in pieces), the text again through "GetTriggerSyntax", and the drop.
TEST_P(CatalogTables, TriggersOfATableAndTheirTexts) {
  const bool pg = GetParam() == Db::Postgres;
  KvDbRequest* b = connect(shipped_ini());
  // The table's name holds a quote, which has to be doubled wherever a query compares it as a
  // literal. In the statements here it stands between double quotes, where it needs nothing.
  const std::string t = pg ? schema + ".\"o'brien\"" : "\"o'brien\"";
  run(b, u16("create table " + t + " (a integer)"));
  const std::string longText(40000, 'x');
  if (pg) {
    run(b, u16("create function " + schema + ".kvtf() returns trigger as $$ begin return new; end $$ language plpgsql"));
    run(b, u16("create trigger tr1 before insert on " + t + " for each row execute function " + schema + ".kvtf()"));
    // On PostgreSQL a trigger's text does not contain the body of its function, so the long text
    // is put into the WHEN condition, which does belong to the trigger's definition. On SQLite it
    // can stand in the body.
    run(b, u16("create trigger tr2 before update on " + t + " for each row when (new.a <> length('" + longText +
               "')) execute function " + schema + ".kvtf()"));
  } else {
    run(b, u16("create trigger tr1 after insert on " + t + " begin\nselect 1;\nend"));
    run(b, u16("create trigger tr2 after update on " + t + " begin\nselect '" + longText + "';\nend"));
  }
  // The table's triggers are asked for by request 355 and a single text by 356; these two checks
  // first make sure that the templates for them are there.
  EXPECT_EQ(ask(b, 354), 1);
  EXPECT_EQ(ask(b, 357), 1);
  auto* desc = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
  std::memset(static_cast<void*>(desc), 0, sizeof *desc);
  std::memcpy(desc->name, u"o'brien", 16);
  std::u16string owner = pg ? u16(schema) : u"";
  desc->owner = owner.data();
  b->input1 = reinterpret_cast<std::intptr_t>(desc);
  // Fills the triggers member of the description and answers through it, so that each entry can
  // point back to its table. The entries are sorted here before they are checked, since the query
  // sets no order that the test could rely on.
  ask(b, 355);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(desc->triggers, nullptr);
  std::vector<DbTriggerDesc*> triggers;
  for (void* e = shlist_get_first(desc->triggers); e; e = shlist_get_next(desc->triggers))
    triggers.push_back(static_cast<DbTriggerDesc*>(e));
  ASSERT_EQ(triggers.size(), 2u);
  std::sort(triggers.begin(), triggers.end(),
            [](auto* x, auto* y) { return std::u16string(x->name) < std::u16string(y->name); });
  EXPECT_EQ(std::u16string(triggers[0]->name), u"tr1");
  for (auto* tr : triggers) {
    EXPECT_GT(tr->id, 0);
    EXPECT_EQ(tr->trigger, 1);
    EXPECT_EQ(tr->table, desc);
    ASSERT_NE(tr->text, nullptr);
  }
  // The long text comes whole, with CR LF line ends.
  std::u16string body(triggers[1]->text);
  EXPECT_NE(body.find(u16(longText)), std::u16string::npos) << body.size();
  if (!pg) {
    EXPECT_NE(body.find(u"begin\r\nselect"), std::u16string::npos);
    EXPECT_EQ(body.find(u"begin\nselect"), std::u16string::npos);
  }
  // Read again by its id.
  triggers[0]->text = nullptr;
  b->input1 = reinterpret_cast<std::intptr_t>(triggers[0]);
  ask(b, 356);
  ASSERT_NE(triggers[0]->text, nullptr) << u8(b->message);
  // 19 is the length of "CREATE TRIGGER TR1 " with its final blank. SQLite returns the statement
  // as it was typed, in lower case, and PostgreSQL writes its own, so both are folded.
  EXPECT_EQ(upper_ascii(u8(triggers[0]->text)).substr(0, 19), "CREATE TRIGGER TR1 ");
  // The drop statement; SQLite runs it.
  DBI_DeleteSyntaxList(b);
  b->noLayout = 1;
  ask(b, 353);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  auto drops = statements(b);
  DBI_DeleteSyntaxList(b);
  EXPECT_EQ(drops, std::vector<std::u16string>{pg ? u"DROP TRIGGER tr1 ON " + owner + u".o'brien" : u"DROP TRIGGER tr1"});
  if (!pg) {
    run(b, drops[0]);
    b->input1 = reinterpret_cast<std::intptr_t>(desc);
    // The old list is taken off first, so that the single trigger counted below is from a new
    // reading after the drop.
    desc->triggers = nullptr;
    ask(b, 355);
    ASSERT_NE(desc->triggers, nullptr);
    EXPECT_EQ(shlist_get_count(desc->triggers), 1);
  }
  // An id of 0 cannot be asked for.
  DbTriggerDesc none{};
  b->input1 = reinterpret_cast<std::intptr_t>(&none);
  EXPECT_EQ(kvodb::odb_build_object_query(b, u"GetTriggerSyntax", u"x", u""), pg ? u"select pg_get_triggerdef(" : u"select sql from sqlite_master where type = 'trigger' and rowid = ");
  EXPECT_EQ(b->status, -1);
  b->input1 = 0;
  b->noLayout = 0;
  // The table goes before the function, because its triggers use the function and PostgreSQL does
  // not drop what others depend on.
  run(b, u16("drop table " + t));
  if (pg) run(b, u16("drop function " + schema + ".kvtf()"));
}

// Data sources: one is chosen without a dialog, several in the dialog.
TEST_P(CatalogTables, DataSourcesAreListedAndChosen) {
  if (GetParam() != Db::Sqlite) GTEST_SKIP() << "the data sources do not depend on the database";
  KvDbRequest* b = connect("");
  // The data sources are changed during this test but shared by the whole process, so the file's
  // text is kept here and written back afterwards. The same is done for the list of drivers
  // further down.
  const fs::path odbcIni = gEnv->dir / "odbc.ini";
  std::string kept;
  {
    std::ifstream in(odbcIni);
    kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  bool shown = false;
  // Stands guard while there is a single data source: should a dialog open, the flag shows it.
  // With one source the name is answered directly.
  kvp::testing::ScopedResponder none(kvp::usr::ModalKind::Dialog, [&](kvp::usr::ModalKind, kvp::HWND) { shown = true; });
  auto* list = reinterpret_cast<shlist*>(ask(b, 234));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(u8(static_cast<DbDataSource*>(shlist_get_first(list))->name), "KvLiteDsn");
  auto* chosen = reinterpret_cast<const char16_t*>(ask(b, 227));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::u16string(chosen), u"KvLiteDsn");
  EXPECT_FALSE(shown);
  // Two: the dialog lists both, sorted, and answers the one picked.
  std::ofstream(odbcIni, std::ios::app) << "\n[AKvSecond]\nDriver=KvSQLite3\nDatabase=" << (gEnv->dir / "x.sqlite").string()
                                        << "\n";
  std::vector<std::u16string> items;
  std::u16string caption;
  // Registered while the first responder is still in place, and it is the newer one that gets the
  // dialog. It notes the entries of the combo box in their order, picks the first and sends the
  // command of the OK button.
  kvp::testing::ScopedResponder pick(kvp::usr::ModalKind::Dialog, [&](kvp::usr::ModalKind, kvp::HWND dlg) {
    caption = kvp::usr::get_window_text(dlg);
    kvp::HWND combo = kvp::usr::get_dlg_item(dlg, 6002);
    for (kvp::LRESULT i = 0; i < kvp::usr::send_message(combo, kvp::CB_GETCOUNT, 0, 0); ++i) {
      char16_t item[130] = {};
      kvp::usr::send_message(combo, kvp::CB_GETLBTEXT, static_cast<kvp::WPARAM>(i), reinterpret_cast<kvp::LPARAM>(item));
      items.emplace_back(item);
    }
    kvp::usr::send_message(combo, kvp::CB_SETCURSEL, 0, 0);
    kvp::usr::send_message(dlg, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDOK, kvp::BN_CLICKED), 0);
  });
  chosen = reinterpret_cast<const char16_t*>(ask(b, 227));
  EXPECT_EQ(caption, u"Data Sources");
  // AKvSecond was added to the end of the file but is listed first, so the order is by name and
  // not by position. Entry 0 is thus the new one, and its name is the answer.
  EXPECT_EQ(items, (std::vector<std::u16string>{u"AKvSecond", u"KvLiteDsn"}));
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(std::u16string(chosen), u"AKvSecond");
  // Cancel answers nothing.
  kvp::testing::ScopedResponder cancel(kvp::usr::ModalKind::Dialog, [&](kvp::usr::ModalKind, kvp::HWND dlg) {
    kvp::usr::send_message(dlg, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDCANCEL, kvp::BN_CLICKED), 0);
  });
  EXPECT_EQ(ask(b, 227), 0);
  std::ofstream(odbcIni, std::ios::trunc) << kept;

  // Request 235: the installer adds a data source through the driver's
  // set-up library and answers 1; a driver without one answers 0.
  const fs::path odbcinst = gEnv->dir / "odbcinst.ini";
  std::string keptDrivers;
  {
    std::ifstream in(odbcinst);
    keptDrivers.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::ofstream(odbcinst, std::ios::app) << "\n[KvSetupDrv]\nDriver=" << KV_SQLITE_ODBC_DRIVER << "\nSetup=" << KV_DSN_SETUP
                                         << "\n";
  // The text holds two entries, each ended by a zero, so its length has to be stated: 14 units for
  // the first with its zero and 26 for the second make 40. Built from a plain pointer it would
  // stop after the first entry. c_str() adds the further zero that ends the list.
  const std::u16string attributes(u"DSN=KvMadeDsn\0Database=/tmp/none.sqlite\0", 40);
  KvDbConfigArgs args{nullptr, 1, u"KvSQLite3", attributes.c_str()};
  b->input1 = reinterpret_cast<std::intptr_t>(&args);
  // The plain driver has no Setup line and the answer is 0. The second call differs only in the
  // driver's name, which leads to the entry with the setup library added above.
  ask(b, 235);
  EXPECT_EQ(b->status, 0);
  args.driver = u"KvSetupDrv";
  ask(b, 235);
  EXPECT_EQ(b->status, 1);
  b->input1 = 0;
  std::string listed;
  // The driver manager's own command-line tool is asked for the list, so the new data source is
  // confirmed by something other than the code that added it.
  if (FILE* p = popen("odbcinst -q -s", "r")) {
    char line[256];
    while (fgets(line, sizeof line, p)) listed += line;
    pclose(p);
  }
  EXPECT_NE(listed.find("[KvMadeDsn]"), std::string::npos) << listed;
  std::ofstream(odbcinst, std::ios::trunc) << keptDrivers;
  std::ofstream(odbcIni, std::ios::trunc) << kept;
}

// The privileges of one grantee on a table, through the driver's catalog
// functions (information_schema.table_privileges as the oracle).
TEST_P(CatalogTables, PrivilegesOfAGranteeOnATable) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "SQLite has no privileges";
  KvDbRequest* b = connect(shipped_ini());
  const std::string reader = "kvr_" + std::to_string(getpid()), writer = "kvw_" + std::to_string(getpid());
  run(b, u16("create table " + schema + ".kv_priv (a integer, b integer)"));
  run(b, u16("create role " + reader));
  run(b, u16("create role " + writer));
  run(b, u16("grant select on " + schema + ".kv_priv to " + reader));
  run(b, u16("grant update (b) on " + schema + ".kv_priv to " + writer));
  EXPECT_EQ(column(b, "select privilege_type from information_schema.table_privileges where grantee = '" + reader +
                          "' and table_name = 'kv_priv'"),
            std::vector<std::string>{"SELECT"});
  kvodb::OdbAdminDialogRecord record{};
  record.block = b;
  const std::u16string tableText = u16(schema + ".kv_priv");
  // The record takes the table as one text, "schema.kv_priv", which is split into owner and table
  // below. Only the block and the name are needed for loading the columns; the rest stays zero.
  std::memcpy(record.name, tableText.c_str(), (tableText.size() + 1) * 2);
  kvodb::odb_load_table_columns(&record);
  ASSERT_NE(record.list, nullptr);
  ASSERT_EQ(shlist_get_count(record.list), 2);
  std::u16string owner, table;
  kvodb::odb_split_table(b, view_of(record.name), &owner, &table);
  EXPECT_EQ(owner, u16(schema));
  EXPECT_EQ(table, u"kv_priv");
  // The PostgreSQL driver lists only the owner's own privileges in
  // SQLTablePrivileges, so the owner (the fixture's user) is the grantee
  // read here: all but ALTER, which PostgreSQL does not have.
  const std::u16string me = u16(gEnv->pg["user"]);
  shlist* columns = record.list;
  // The presence of the column list decides what the reader asks the driver for. It is taken out
  // for the first two reads and put back for the last, which then also wants the privileges by
  // column.
  record.list = nullptr;
  EXPECT_EQ(kvodb::odb_read_privileges_odbc(b, owner, table, me, &record), 0) << u8(b->message);
  // Twelve slots, of which 0, 2, 4, 6 and 8 are 1, one for each of the five privileges that were
  // found, and all others are -1. The second read with a grantee that is not listed has to set all
  // twelve back to -1, as the record still holds the values of the first.
  EXPECT_EQ(std::vector<std::int16_t>(record.privileges, record.privileges + 12),
            (std::vector<std::int16_t>{1, -1, 1, -1, 1, -1, 1, -1, 1, -1, -1, -1}));
  // Another grantee holds nothing as far as that list tells.
  EXPECT_EQ(kvodb::odb_read_privileges_odbc(b, owner, table, u16(reader), &record), 0);
  EXPECT_EQ(std::vector<std::int16_t>(record.privileges, record.privileges + 12), std::vector<std::int16_t>(12, -1));
  // With a column list the driver's SQLColumnPrivileges fails on this
  // server; the reader hands the failure back with its text.
  record.list = columns;
  EXPECT_EQ(kvodb::odb_read_privileges_odbc(b, owner, table, me, &record), SQL_ERROR);
  EXPECT_NE(std::u16string(b->message).find(u"ColumnPrivileges"), std::u16string::npos) << u8(b->message);
  // The table is dropped before the roles because the grants on it belong to them, and PostgreSQL
  // refuses to drop a role that still has privileges.
  run(b, u16("drop table " + schema + ".kv_priv"));
  run(b, u16("drop role " + reader));
  run(b, u16("drop role " + writer));
}

// Request 271 connects as the default administrator with every value of
// the connect text in braces; SQLite takes the connection and refuses the
// grant, whose error the request answers.
TEST_P(CatalogTables, AdministratorCreationConnectsAndReportsTheRefusal) {
  if (GetParam() != Db::Sqlite) GTEST_SKIP() << "a data source of SQLite serves";
  // Within braces a semicolon is part of the value, so the user name "a;PWD=x" cannot add a
  // keyword of its own. A closing brace in a value is doubled: "p}w" becomes {p}}w}.
  EXPECT_EQ(kvodb::odb_admin_connect_string(u"KvLiteDsn", u"a;PWD=x", u"p}w"),
            u"DSN={KvLiteDsn};UID={a;PWD=x};PWD={p}}w}");
  // The request makes a connection of its own from the data source's name, so this test has to
  // connect through the data source and not by naming the driver.
  KvDbRequest* b = connect("", true);
  b->input1 = reinterpret_cast<std::intptr_t>(u"newadmin");
  b->input2 = reinterpret_cast<std::intptr_t>(u"secret");
  ask(b, 271);
  b->input1 = b->input2 = 0;
  EXPECT_NE(b->status, 0);
  EXPECT_NE(std::u16string(b->message).find(u"syntax error"), std::u16string::npos) << u8(b->message);
}

TEST_P(CatalogTables, ARoleWithoutCreateGetsNoCatalog) {
  if (GetParam() == Db::Sqlite) GTEST_SKIP() << "SQLite has no roles";
  std::string role = "kvnocreate_" + std::to_string(getpid());
  KvDbRequest* admin = blocks.front();
  run(admin, u16("create role " + role + " login password 'kv-third'"));
  // USAGE lets the role look into the schema but not create anything in it, so the catalog is
  // searched for, not found, and cannot be made.
  run(admin, u16("grant usage on schema " + schema + " to " + role));
  // Written directly because the test logs in without connect(). InitPath already points to this
  // folder, set by the administrator's connection in SetUp.
  std::ofstream(iniDir / "kvodb120.ini") << shipped_ini();
  std::string parm = "ConnectString='DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + gEnv->pg["port"] +
                     ";Database=postgres',KVCatalogOwner=" + schema;
  KvDbRequest* b = nullptr;
  DBI_LogIn(ctx, u"ODBC", u"", u16(role).c_str(), u"kv-third", u16(parm).c_str(), 0, &b);
  ASSERT_EQ(b->status, 0) << u8(b->message);
  EXPECT_EQ(DBI_DialogConnect(b, nullptr, u"Connect"), 0);
  EXPECT_EQ(b->catalogUnavailable, 1);
  EXPECT_EQ(kvp::usr::message_box_log().size(), 1u);
  EXPECT_EQ(column(b, "select 2"), std::vector<std::string>{"2"});
  DBI_Disconnect(b);
  // The role's privilege on the schema would keep it from being dropped, so the schema goes first.
  // It is made again, empty, because TearDown is going to drop it and would report its absence as
  // a failure.
  run(admin, u16("drop schema " + schema + " cascade"));
  run(admin, u16("create schema " + schema));
  run(admin, u16("drop role " + role));
}

// Maintain Users on PostgreSQL: the buttons follow the templates, a new user
// joins the sorted list selected, a password mismatch is refused, and the
// user's password is changed and the user dropped from the dialog.
TEST_P(CatalogTables, MaintainUsersCreatesChangesAndDeletesUsers) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "SQLite has no users";
  const std::string user = "kvdu_" + std::to_string(getpid());
  const std::u16string u = u16(user);
  KvDbRequest* b = connect(shipped_ini());
  auto roles = [&]() { return column(b, "select rolname from pg_roles where rolname = '" + user + "'"); };
  auto hash = [&]() { return column(b, "select rolpassword from pg_authid where rolname = '" + user + "'"); };
  int answer = kvp::IDNO;
  // The responder refers to the local variable answer, so the script can switch from No to Yes in
  // the middle of the dialog. It has to be removed before the test returns.
  kvp::usr::set_message_box_responder([&](const kvp::usr::MessageBoxRecord&) { return answer; });
  DialogScript script;
  bool again = false;
  // This step runs twice, told apart by the flag again, which the outer script sets in between.
  // First it creates the user after a failed attempt with two different passwords; the second time
  // the same name is refused by the server.
  script.steps[u"Create User"] = [&](kvp::HWND d) {
    EXPECT_FALSE(enabled(d, kvp::IDOK));
    set_text(d, 6021, u);
    EXPECT_TRUE(enabled(d, kvp::IDOK));
    if (again) {  // the database refuses a second one: shown, and the dialog stays
      set_text(d, 6022, u"x");
      set_text(d, 6023, u"x");
      click(d, kvp::IDOK);
      auto log = kvp::usr::message_box_log();
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.back().caption, u"Database Painter");
      EXPECT_EQ(log.back().flags, kvp::MB_ICONSTOP);
      EXPECT_NE(log.back().text.find(u"already exists"), std::u16string::npos) << u8(log.back().text);
      EXPECT_TRUE(kvp::usr::is_window(d));
      // The error was shown to the user, and the block's status is back to 0 while the dialog is
      // still open. Whoever opened the dialog does not see that failure any more.
      EXPECT_EQ(b->status, 0);
      return click(d, kvp::IDCANCEL);
    }
    set_text(d, 6022, u"it's");
    set_text(d, 6023, u"its");
    click(d, kvp::IDOK);
    auto log = kvp::usr::message_box_log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().text, u"Your passwords do not match. Please try again.");
    EXPECT_EQ(log.back().caption, u"Database Painter");
    EXPECT_EQ(log.back().flags, kvp::MB_ICONSTOP);
    // After a mismatch both password fields are emptied and the name is kept, so only the
    // passwords have to be typed again. No role exists yet: the comparison comes before any
    // statement is sent.
    EXPECT_EQ(text_of(d, 6022), u"");
    EXPECT_EQ(text_of(d, 6023), u"");
    EXPECT_EQ(text_of(d, 6021), u);
    EXPECT_TRUE(roles().empty());
    set_text(d, 6022, u"it's");
    set_text(d, 6023, u"it's");
    click(d, kvp::IDOK);
  };
  script.steps[u"Change Password"] = [&](kvp::HWND d) {
    // The user chosen in the outer dialog is already filled in, which is why OK is available from
    // the start, other than in Create User with its empty name.
    EXPECT_EQ(text_of(d, 6021), u);
    EXPECT_TRUE(enabled(d, kvp::IDOK));
    set_text(d, 6022, u"n3w'one");
    set_text(d, 6023, u"n3w'one");
    click(d, kvp::IDOK);
  };
  script.steps[u"Maintain Users"] = [&](kvp::HWND d) {
    EXPECT_TRUE(enabled(d, 6012));
    EXPECT_FALSE(enabled(d, 6014));
    EXPECT_FALSE(enabled(d, 6013));
    auto before = items(d, 6011);
    EXPECT_EQ(std::count(before.begin(), before.end(), u"PUBLIC"), 0);
    // The click returns only after the nested Create User dialog has closed, so the list read next
    // already holds the new user: one more entry, in its sorted place and selected. The selection
    // is also what enables the buttons for deleting and changing.
    click(d, 6012);
    auto after = items(d, 6011);
    EXPECT_EQ(after.size(), before.size() + 1);
    EXPECT_TRUE(std::is_sorted(after.begin(), after.end(), [](auto& x, auto& y) { return upper_ascii(u8(x)) < upper_ascii(u8(y)); }));
    EXPECT_EQ(kvp::usr::send_dlg_item_message(d, 6011, kvp::LB_GETCURSEL, 0, 0), index_of(d, 6011, u));
    EXPECT_TRUE(enabled(d, 6014));
    EXPECT_TRUE(enabled(d, 6013));
    ASSERT_EQ(roles().size(), 1u);
    again = true;
    // The refused creation leaves the list as it was. The flag has to be set before the click, as
    // the nested dialog runs inside it.
    click(d, 6012);
    EXPECT_EQ(items(d, 6011).size(), after.size());
    const std::string first = hash()[0];
    click(d, 6013);
    EXPECT_NE(hash()[0], first);
    // Deleting, answered No: nothing changes and nothing is shown but the question.
    const std::size_t boxes = kvp::usr::message_box_log().size();
    click(d, 6014);
    EXPECT_EQ(kvp::usr::message_box_log().size(), boxes + 1);
    EXPECT_GE(index_of(d, 6011, u), 0);
    EXPECT_EQ(roles().size(), 1u);
    answer = kvp::IDYES;
    click(d, 6014);
    EXPECT_TRUE(roles().empty());
    EXPECT_LT(index_of(d, 6011, u), 0);
    // With the deleted entry the selection is gone too, so the two buttons that need a user are
    // disabled again.
    EXPECT_FALSE(enabled(d, 6014));
    EXPECT_FALSE(enabled(d, 6013));
    click(d, kvp::IDCANCEL);
  };
  EXPECT_EQ(run_library_dialog(b, 6010, "ODBC_UserBoxProc", reinterpret_cast<std::intptr_t>(b)), 0);
  EXPECT_EQ(script.opened, (std::vector<std::u16string>{u"Maintain Users", u"Create User", u"Create User",
                                                        u"Change Password"}));
  kvp::usr::set_message_box_responder({});
}

// The buttons of Maintain Users need their templates.
TEST_P(CatalogTables, MaintainUsersButtonsFollowTheTemplates) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "SQLite has no users";
  struct Case {
    std::string without;
    bool create, remove, modify;
  } cases[] = {{"AddUser=", false, true, true}, {"DeleteUser=", true, false, true}, {"ChangeUser=", true, true, false}};
  for (const Case& k : cases) {
    std::string ini = shipped_ini();
    // The search starts at the PostgreSQL section, because other sections may have a line with the
    // same key. The key is given with its "=", so "AddUser=" does not stop at a longer key such as
    // "AddUsers=". The erased piece runs up to and including the line end.
    const std::size_t at = ini.find(k.without, ini.find("[PostgreSQL]\n"));
    ini.erase(at, ini.find('\n', at) + 1 - at);
    KvDbRequest* b = connect(ini);
    DialogScript script;
    script.steps[u"Maintain Users"] = [&](kvp::HWND d) {
      EXPECT_EQ(enabled(d, 6012), k.create) << k.without;
      auto names = items(d, 6011);
      ASSERT_FALSE(names.empty());
      // Deleting and changing need a selected user as well as their template, so one is selected
      // first; otherwise the two buttons would be disabled for the wrong reason.
      pick(d, 6011, names.front(), true, false);
      EXPECT_EQ(enabled(d, 6014), k.remove) << k.without;
      EXPECT_EQ(enabled(d, 6013), k.modify) << k.without;
      // Enter: the dialog has no button 1.
      kvp::usr::send_message(d, kvp::WM_COMMAND, kvp::make_wparam(kvp::IDOK, kvp::BN_CLICKED), 0);
    };
    EXPECT_EQ(run_library_dialog(b, 6010, "ODBC_UserBoxProc", reinterpret_cast<std::intptr_t>(b)), 1);
  }
}

// Maintain Groups on PostgreSQL: the members and the other users, never the
// group itself; the selections exclude each other; two members removed at
// once and one added, with pg_auth_members as the oracle; Create Group.
TEST_P(CatalogTables, MaintainGroupsMovesMembersBothWays) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "SQLite has no groups";
  const std::string id = std::to_string(getpid());
  const std::string group = "kvgg_" + id, m1 = "kvgm1_" + id, m2 = "kvgm2_" + id, m3 = "kvgm3_" + id;
  KvDbRequest* b = connect(shipped_ini());
  // The group can log in too, so that the user list would offer it.
  for (const std::string& role : {group, m1, m2, m3}) run(b, u16("create role " + role + " login"));
  run(b, u16("grant " + group + " to " + m1 + ", " + m2));
  // Asks the server's own membership table by group name, so the lists shown in the dialog are
  // checked against something that the dialog did not produce.
  auto members = [&]() {
    return column(b, "select u.rolname from pg_auth_members m join pg_roles u on u.oid = m.member join pg_roles g on "
                     "g.oid = m.roleid where g.rolname = '" + group + "' order by 1");
  };
  // The record is zeroed storage with the block and the group's name filled in; the dialog puts
  // its working data into it. It is used for three dialogs in this test.
  auto* record = static_cast<kvodb::OdbAdminDialogRecord*>(kvstg_alc(ctx, sizeof(kvodb::OdbAdminDialogRecord), nullptr));
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->block = b;
  const std::u16string g = u16(group);
  std::memcpy(record->name, g.c_str(), (g.size() + 1) * 2);
  DialogScript script;
  script.steps[u"Maintain Groups"] = [&](kvp::HWND d) {
    EXPECT_FALSE(enabled(d, 6045));
    EXPECT_FALSE(enabled(d, 6046));
    EXPECT_EQ(items(d, 6042), (std::vector<std::u16string>{u16(m1), u16(m2)}));
    auto users = items(d, 6011);
    // The group is a role with log-in, so it would appear among the users unless the dialog leaves
    // it out. Members are left out as well, because they stand in the other list.
    for (const std::string& absent : {group, m1, m2, std::string("PUBLIC")})
      EXPECT_EQ(std::count(users.begin(), users.end(), u16(absent)), 0) << absent;
    EXPECT_EQ(std::count(users.begin(), users.end(), u16(m3)), 1);
    // A selection in one list clears the other.
    pick(d, 6011, u16(m3));
    EXPECT_TRUE(enabled(d, 6045));
    pick(d, 6042, u16(m1));
    EXPECT_TRUE(selected(d, 6011).empty());
    EXPECT_FALSE(enabled(d, 6045));
    EXPECT_TRUE(enabled(d, 6046));
    pick(d, 6011, u16(m3));
    EXPECT_TRUE(selected(d, 6042).empty());
    EXPECT_FALSE(enabled(d, 6046));
    // Two members go at once.
    pick(d, 6042, u16(m1));
    pick(d, 6042, u16(m2));
    click(d, 6046);
    EXPECT_EQ(b->status, 0) << u8(b->message);
    EXPECT_TRUE(members().empty());
    EXPECT_TRUE(items(d, 6042).empty());
    users = items(d, 6011);
    for (const std::string& back : {m1, m2, m3}) EXPECT_EQ(std::count(users.begin(), users.end(), u16(back)), 1) << back;
    EXPECT_TRUE(selected(d, 6011).empty());
    EXPECT_FALSE(enabled(d, 6045));
    EXPECT_FALSE(enabled(d, 6046));
    pick(d, 6011, u16(m3));
    click(d, 6045);
    EXPECT_EQ(members(), std::vector<std::string>{m3});
    EXPECT_EQ(items(d, 6042), std::vector<std::u16string>{u16(m3)});
    click(d, kvp::IDCANCEL);
  };
  EXPECT_EQ(run_library_dialog(b, 6040, "ODBC_GroupBoxProc", reinterpret_cast<std::intptr_t>(record)), 0);
  EXPECT_EQ(record->list, nullptr);  // the user list goes with the dialog
  // Create Group: OK only with a name; a refusal is shown and the dialog stays.
  const std::string made = "kvgn_" + id;
  // Counts the openings of Create Group: the first gives a new name and succeeds, the second the
  // name of the existing group. After the successful click the dialog is gone, so the step returns
  // without touching it.
  int round = 0;
  script.steps[u"Create Group"] = [&](kvp::HWND d) {
    EXPECT_FALSE(enabled(d, kvp::IDOK));
    set_text(d, 6051, u16(round == 0 ? made : group));
    EXPECT_TRUE(enabled(d, kvp::IDOK));
    click(d, kvp::IDOK);
    if (round++ == 0) return;
    EXPECT_TRUE(kvp::usr::is_window(d));
    // The result is empty again although the first round had left a name in it, so a cancelled
    // dialog cannot hand back the group made before.
    EXPECT_EQ(record->result[0], 0);
    auto log = kvp::usr::message_box_log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().text.find(u"already exists"), std::u16string::npos) << u8(log.back().text);
    click(d, kvp::IDCANCEL);
  };
  EXPECT_EQ(run_library_dialog(b, 6050, "ODBC_NewGroupBoxProc", reinterpret_cast<std::intptr_t>(record)), 1);
  EXPECT_EQ(std::u16string(record->result), u16(made));
  EXPECT_EQ(column(b, "select rolname from pg_roles where rolname = '" + made + "'"), std::vector<std::string>{made});
  EXPECT_EQ(run_library_dialog(b, 6050, "ODBC_NewGroupBoxProc", reinterpret_cast<std::intptr_t>(record)), 0);
  for (const std::string& role : {group, m1, m2, m3, made}) run(b, u16("drop role " + role));
}

// Table Security with two grantees on PostgreSQL: the boxes go
// indeterminate, a click cycles them, and Apply grants INSERT to both
// (information_schema.table_privileges as the oracle).
TEST_P(CatalogTables, TableSecurityGrantsToSeveralGrantees) {
  if (GetParam() != Db::Postgres) GTEST_SKIP() << "SQLite has no privileges";
  const std::string id = std::to_string(getpid());
  const std::string r1 = "kvts1_" + id, r2 = "kvts2_" + id;
  KvDbRequest* b = connect(shipped_ini());
  run(b, u16("create table " + schema + ".kv_sec (a integer, b integer)"));
  for (const std::string& role : {r1, r2}) run(b, u16("create role " + role + " login"));
  auto privileges = [&](const std::string& who) {
    return column(b, "select privilege_type from information_schema.table_privileges where grantee = '" + who +
                         "' and table_name = 'kv_sec' order by 1");
  };
  auto* record = static_cast<kvodb::OdbAdminDialogRecord*>(kvstg_alc(ctx, sizeof(kvodb::OdbAdminDialogRecord), nullptr));
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->block = b;
  const std::u16string table = u16(schema + ".kv_sec");
  DialogScript script;
  // Nothing can be done until a grantee is chosen: the list of tables, the boxes and OK are
  // disabled. A grantee enables the tables, and only a table together with a grantee enables the
  // boxes.
  script.steps[u"Table Security"] = [&](kvp::HWND d) {
    EXPECT_FALSE(enabled(d, 6061));
    EXPECT_FALSE(enabled(d, kvp::IDOK));
    EXPECT_FALSE(enabled(d, 6064));
    auto tables = items(d, 6061);
    EXPECT_EQ(std::count(tables.begin(), tables.end(), table), 1);
    pick(d, 6011, u16(r1));
    EXPECT_TRUE(enabled(d, 6061));
    pick(d, 6011, u16(r2));
    pick(d, 6061, table, true, false);
    // With two grantees the boxes do not show what either of them holds. Indeterminate means
    // "leave as it is", so a box that is not clicked causes no statement.
    for (std::int32_t k = 6062; k <= 6067; ++k) {
      EXPECT_EQ(box(d, k), kvp::BST_INDETERMINATE) << k;
      EXPECT_TRUE(enabled(d, k)) << k;
    }
    std::vector<std::uint32_t> cycle;
    // Three clicks go through checked and unchecked and back to indeterminate, so this box ends
    // without a change although it was clicked. Only 6064, checked after that, leads to a GRANT,
    // which the single INSERT in the queries at the end confirms.
    for (int i = 0; i < 3; ++i) {
      click(d, 6063);
      cycle.push_back(box(d, 6063));
    }
    EXPECT_EQ(cycle, (std::vector<std::uint32_t>{kvp::BST_CHECKED, kvp::BST_UNCHECKED, kvp::BST_INDETERMINATE}));
    click(d, 6064);
    EXPECT_EQ(box(d, 6064), kvp::BST_CHECKED);
    // OK applies the changes and leaves the dialog open, so the script can go on to deselect both
    // grantees and has to close it with Cancel.
    click(d, kvp::IDOK);
    EXPECT_EQ(b->status, 0) << u8(b->message);
    EXPECT_TRUE(kvp::usr::is_window(d));
    // Nobody selected: the boxes indeterminate and disabled.
    pick(d, 6011, u16(r1), false);
    pick(d, 6011, u16(r2), false);
    for (std::int32_t k = 6062; k <= 6067; ++k) {
      EXPECT_EQ(box(d, k), kvp::BST_INDETERMINATE) << k;
      EXPECT_FALSE(enabled(d, k)) << k;
    }
    EXPECT_FALSE(enabled(d, 6061));
    click(d, kvp::IDCANCEL);
  };
  EXPECT_EQ(run_library_dialog(b, 6060, "ODBC_SecurityBoxProc", reinterpret_cast<std::intptr_t>(record)), 0);
  EXPECT_EQ(privileges(r1), std::vector<std::string>{"INSERT"});
  EXPECT_EQ(privileges(r2), std::vector<std::string>{"INSERT"});
  // The dialog's own working data is gone from the record when it ends. The record itself stays
  // with the caller's storage.
  EXPECT_EQ(record->grant, nullptr);
  EXPECT_EQ(record->list, nullptr);
  run(b, u16("drop table " + schema + ".kv_sec"));
  for (const std::string& role : {r1, r2}) run(b, u16("drop role " + role));
}

// The lambda supplies the last part of each test's name, which SetUp also uses for the folder.
// MariaDB is left out: the catalog tests tell only SQLite and PostgreSQL apart.
INSTANTIATE_TEST_SUITE_P(Databases, CatalogTables, ::testing::Values(Db::Sqlite, Db::Postgres),
                         [](const auto& info) { return info.param == Db::Sqlite ? "SQLite" : "PostgreSQL"; });

// The readers on a connection record made here, with its own copy of the
// interface's code.
class Readers : public Catalog {
 protected:
  // One statement run through the statement list, as the catalog's
  // requests run theirs.
  SQLRETURN run_statement(kvodb::Connection* c, const std::u16string& sql) {
    // The list refers to the caller's text and does not copy it, which is enough because the
    // statements are run before the function returns. The block's pointer is cleared afterwards,
    // so no later request finds a list that has been deleted.
    auto* list = shlist_new(ctx, nullptr);
    shlist_insert(list, const_cast<char16_t*>(sql.c_str()));
    r.statementList = list;
    const SQLRETURN rc = kvodb::odb_execute_statements(&r, c);
    shlist_delete(list);
    r.statementList = nullptr;
    return rc;
  }
  kvodb::Connection* open(const std::string& ini, const std::string& connect) {
    std::ofstream(iniDir / "kvodb120.ini") << ini;
    FDCC_Create_Registry_Entry(u"InitPath", kvp::file::from_host_path(iniDir.string())->c_str());
    // A test may open more than once, so an earlier connection is ended before the block is wiped.
    // Any Connection pointer that the test got before is invalid from then on.
    if (r.connection) kvodb::terminate(&r);
    std::memset(static_cast<void*>(&r), 0, sizeof r);
    r.storage = ctx;
    // The three texts are members of the fixture because the block only points at them and is used
    // long after this function has returned.
    parm = u16("ConnectString='" + connect + "'");
    r.dbParm = parm.data();
    user = u16(GetParam() == Db::Postgres ? gEnv->pg["user"] : "");
    pass = u16(GetParam() == Db::Postgres ? gEnv->pg["password"] : "");
    r.logId = user.data();
    r.logPass = pass.data();
    kvodb::login(&r);
    EXPECT_EQ(r.status, 0) << u8(r.message);
    return kvodb::connection_of(&r);
  }
  void TearDown() override {
    // The connection is ended before the base class ends the storage that the block uses. The
    // block r is not in the list of blocks, so the base class does not know of it.
    if (r.connection) kvodb::terminate(&r);
    Catalog::TearDown();
  }
  std::string server() {
    return "DRIVER={KvPostgreSQL};Servername=127.0.0.1;Port=" + gEnv->pg["port"] + ";Database=postgres";
  }
  // Asks the driver for its level of SQL conformance and gives the name of the section that serves
  // it: 0 is minimum, 1 is core, anything above is extended. Tests compare with this instead of a
  // fixed name, since it depends on the driver.
  std::u16string fallback(kvodb::Connection* c) {
    SQLUSMALLINT level = 0;
    SQLGetInfoW(c->dbc, SQL_ODBC_SQL_CONFORMANCE, &level, sizeof level, nullptr);
    return level == 0 ? u"MINIMUM_SYNTAX" : level == 1 ? u"CORE_SYNTAX" : u"EXTENDED_SYNTAX";
  }
  KvDbRequest r{};
  std::u16string parm, user, pass;
};

TEST_P(Readers, SectionsInTheirOrderAndCachedValues) {
  if (GetParam() == Db::Postgres) GTEST_SKIP() << "the data-source section is shown on SQLite";
  std::string lines = "[KvLiteDsn]\nProbe=from-dsn\n[SQLite 3]\nProbe=from-versioned\nSecond=v2\nKVSyntax=Syn\n"
                      "[SQLite]\nProbe=from-dbms\nSecond=d2\nThird=d3\nKVSyntax=NotThis\n"
                      "[Syn]\nAddUsers=wrong\nAddUser=right\nQ1='abc'\nQ2='abc\nQ3=abc'\nN1=-5\nN2=12abc\n"
                      "Long=" + std::string(600, 'x') + "\n[MINIMUM_SYNTAX]\nOnlyFallback=fb\n"
                      "[CORE_SYNTAX]\nOnlyFallback=fb\n[EXTENDED_SYNTAX]\nOnlyFallback=fb\n";
  kvodb::Connection* c = open(lines, "DSN=KvLiteDsn");
  ASSERT_NE(c, nullptr);
  // Probe stands in three sections, and the data source's own wins. Second is missing there and
  // comes from the versioned section. Third exists only in the plain DBMS section, which is not
  // read at all when there is a versioned one.
  EXPECT_EQ(kvodb::odb_get_option_string(&r, u"Probe"), u"from-dsn");
  EXPECT_EQ(kvodb::odb_get_option_string(&r, u"Second"), u"v2");
  EXPECT_EQ(kvodb::odb_get_option_string(&r, u"Third"), u"");  // the versioned section stands for the DBMS one
  struct Case {
    const char16_t* key;
    const char16_t* value;
  } cases[] = {{u"AddUser", u"right"}, {u"Q1", u"abc"}, {u"Q2", u"abc"}, {u"Q3", u"abc'"}, {u"None", u""}};
  // Keys match as a whole: AddUser must not take the value of AddUsers, which stands before it. A
  // quote at the start of a value is removed, along with one at the end; a quote at the end alone
  // is part of the value.
  for (auto& k : cases) {
    char16_t buffer[64] = {};
    kvodb::odb_get_profile_string(&r, u"Syn", k.key, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), k.value) << u8(k.key);
  }
  // A negative number counts as 0, and a number followed by letters is read as far as its digits
  // go. The default 9 is used only when the key is missing.
  EXPECT_EQ(kvodb::odb_get_profile_int(&r, u"Syn", u"N1", 9), 0);
  EXPECT_EQ(kvodb::odb_get_profile_int(&r, u"Syn", u"N2", 9), 12);
  EXPECT_EQ(kvodb::odb_get_profile_int(&r, u"Syn", u"N3", 9), 9);
  char16_t small[10];
  // A buffer of 10 gets 8 characters of the 600, and the returned number is the length of what was
  // stored. The syntax reader below has a limit of its own, 511 characters.
  EXPECT_EQ(kvodb::odb_get_profile_string(&r, u"Syn", u"Long", small, 10), 8);
  EXPECT_EQ(std::u16string(small), u"xxxxxxxx");
  std::u16string value, section;
  ASSERT_EQ(kvodb::odb_get_syntax_option(&r, u"Long", &value, &section), 1);
  EXPECT_EQ(value.size(), 511u);
  EXPECT_EQ(section, u"Syn");
  ASSERT_EQ(kvodb::odb_get_syntax_option(&r, u"OnlyFallback", &value, &section), 1);
  EXPECT_EQ(section, fallback(c));
  // A section asked in another case is a second entry of the cache.
  std::size_t before = c->sections.size();
  kvodb::odb_find_profile_section(c, u"syn");
  kvodb::odb_find_profile_section(c, u"Syn");
  EXPECT_EQ(c->sections.size(), before + 1);

  // Without the versioned section the DBMS section answers.
  c = open("[SQLite]\nThird=d3\n", "DSN=KvLiteDsn");
  EXPECT_EQ(kvodb::odb_get_option_string(&r, u"Third"), u"d3");
  EXPECT_EQ(kvodb::odb_syntax_section_name(&r), u"");
}

TEST_P(Readers, WithoutASyntaxSectionTheConformanceLevelServes) {
  std::string connect = GetParam() == Db::Sqlite
                            ? "DRIVER={KvSQLite3};Database=" + (gEnv->dir / (table + ".sqlite")).string()
                            : server();
  kvodb::Connection* c = open("[MINIMUM_SYNTAX]\nK=min\n[CORE_SYNTAX]\nK=core\n[EXTENDED_SYNTAX]\nK=ext\n", connect);
  std::u16string value, section;
  ASSERT_EQ(kvodb::odb_get_syntax_option(&r, u"K", &value, &section), 1);
  EXPECT_EQ(section, fallback(c));
  EXPECT_EQ(value, fallback(c) == u"MINIMUM_SYNTAX" ? u"min" : fallback(c) == u"CORE_SYNTAX" ? u"core" : u"ext");
  // "&NotNull" writes NULL for a nullable column only on the server family.
  Bare bare;
  for (std::int32_t kind : {kvodb::kDbmsServerFamily, kvodb::kDbmsMsSql}) {
    // The kind is overwritten in the connection record to see the statements of a DBMS that is not
    // at hand. Nothing is sent to the database, only the text is built.
    c->kind = kind;
    r.noLayout = 1;
    describe(&r, u"t", {{u"a", u"integer", 0, SQL_INTEGER, KVDB_NULL_MODE_NULL, u"", u""}});
    r.opCode = 139;
    KV_DB_Rout(&r);
    ASSERT_NE(r.statementList, nullptr) << u8(r.message);
    std::u16string text = static_cast<const char16_t*>(shlist_get_first(r.statementList));
    // The element writes both &Null and &NotNull. On the server family a nullable column gets NULL
    // from each of them, hence "NULLNULL"; on the other kind &NotNull stays empty and one NULL
    // remains.
    std::u16string tail = kind == kvodb::kDbmsServerFamily ? u" NULLNULL)" : u" NULL)";
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << u8(text);
    DBI_DeleteSyntaxList(&r);
  }
}

TEST_P(Readers, ForeignKeyListQueryDoublesQuotesInValues) {
  std::string connect = GetParam() == Db::Sqlite
                            ? "DRIVER={KvSQLite3};Database=" + (gEnv->dir / (table + ".sqlite")).string()
                            : server();
  // In the template each pair of quotes stands for one in the statement, so ''&TableName'' becomes
  // a literal. A quote inside the value is doubled on top of that: o'brien gives 'o''brien'.
  open("[SQLite]\nKVSyntax=Syn\n[PostgreSQL]\nKVSyntax=Syn\n[Syn]\n"
       "KVFKeyListSyntax=select * from fk where t = ''&TableName'' and o = ''&TableOwner''\n",
       connect);
  r.noLayout = 1;
  std::u16string name = u"o'brien", owner = u"dba";
  r.tableName = name.data();
  r.owner = owner.data();
  ASSERT_EQ(kvodb::odb_foreign_key_list_query(&r, kvodb::connection_of(&r)), 0) << u8(r.message);
  ASSERT_NE(r.statementList, nullptr);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(shlist_get_first(r.statementList))),
            u"select * from fk where t = 'o''brien' and o = 'dba'");
  DBI_DeleteSyntaxList(&r);
  // The block outlives the two local strings and is still used by the tear-down, so the pointers
  // are cleared.
  r.tableName = nullptr;
  r.owner = nullptr;
}

TEST_P(Readers, GrantAndRevokeStatements) {
  if (GetParam() == Db::Sqlite) GTEST_SKIP() << "SQLite has no privileges";
  kvodb::Connection* c = open(shipped_ini(), server());
  r.noLayout = 1;
  auto execute = [&](const std::u16string& sql) { return run_statement(c, sql); };
  auto quoted = [](const std::u16string& n) {
    std::u16string q = u"\"";
    for (char16_t ch : n) q += ch == u'"' ? std::u16string(u"\"\"") : std::u16string(1, ch);
    return q + u"\"";
  };
  std::u16string me = u16(gEnv->pg["user"]);
  // The table's and the columns' names between quote characters: a blank, a
  // quote or capitals in them name that table and those columns.
  for (const std::u16string& t : {u16(table), u"Gr 'a\"nt " + u16(table)}) {
    SCOPED_TRACE(u8(t));
    ASSERT_TRUE(SQL_SUCCEEDED(execute(u"create table " + quoted(t) + u" (a integer, \"B c\" integer)"))) << u8(r.message);
    kvodb::OdbPrivilegeChange g{};
    std::memcpy(g.table, t.c_str(), (t.size() + 1) * 2);
    std::memcpy(g.owner, u"public", 14);
    // The privilege record holds lists of pointers to texts that stay with the test. The column
    // list goes with UPDATE only: in the expected statement the columns stand in brackets after
    // UPDATE and not after SELECT.
    g.users = shlist_new(ctx, nullptr);
    g.privileges = shlist_new(ctx, nullptr);
    g.updateColumns = shlist_new(ctx, nullptr);
    shlist_insert(g.users, const_cast<char16_t*>(u"PUBLIC"));
    shlist_insert(g.users, me.data());
    shlist_insert(g.privileges, const_cast<char16_t*>(u"SELECT"));
    shlist_insert(g.privileges, const_cast<char16_t*>(u"UPDATE"));
    shlist_insert(g.updateColumns, const_cast<char16_t*>(u"a"));
    shlist_insert(g.updateColumns, const_cast<char16_t*>(u"B c"));
    std::u16string literal;
    for (char16_t ch : t) literal += ch == u'\'' ? std::u16string(u"''") : std::u16string(1, ch);
    // Counts the columns of the table on which PUBLIC has UPDATE: 2 after the GRANT for "a" and "B
    // c" and 0 after the REVOKE. It asks the server, so the statement's effect is checked and not
    // just its text.
    auto granted = [&]() {
      std::u16string text;
      EXPECT_TRUE(kvodb::odb_run_text_query(&r, c,
                                            u"select count(*) from information_schema.column_privileges where "
                                            u"grantee = 'PUBLIC' and privilege_type = 'UPDATE' and table_name = '" +
                                                literal + u"'",
                                            &text))
          << u8(r.message);
      return u8(text);
    };
    struct Case {
      std::int16_t kind;
      std::u16string text;
      std::string updateColumns;
    } cases[] = {
        {u'G', u"GRANT SELECT, UPDATE (\"a\", \"B c\") ON \"public\"." + quoted(t) + u" TO PUBLIC," + me, "2"},
        {u'R', u"REVOKE SELECT, UPDATE (\"a\", \"B c\") ON \"public\"." + quoted(t) + u" FROM PUBLIC," + me, "0"},
    };
    for (auto& k : cases) {
      // The same record serves both directions, and only its kind changes. GRANT has to come
      // first, as the 0 after REVOKE would mean nothing without the 2 before it.
      g.kind = k.kind;
      kvodb::odb_table_privilege(&r, &g, false);
      ASSERT_NE(r.statementList, nullptr) << u8(r.message);
      EXPECT_EQ(std::u16string(static_cast<const char16_t*>(shlist_get_first(r.statementList))), k.text);
      EXPECT_TRUE(SQL_SUCCEEDED(kvodb::odb_execute_statements(&r, c))) << u8(r.message);
      DBI_DeleteSyntaxList(&r);
      EXPECT_EQ(granted(), k.updateColumns);
    }
    execute(u"drop table " + quoted(t));
  }
}

// A GRANT or REVOKE that the server runs but that grants or revokes nothing,
// for a role without the grant option, is a failure with the server's word.
TEST_P(Readers, AGrantThatGrantsNothingFails) {
  if (GetParam() == Db::Sqlite) GTEST_SKIP() << "SQLite has no privileges";
  kvodb::Connection* c = open(shipped_ini(), server());
  r.noLayout = 1;
  auto execute = [&](const std::u16string& sql) { return run_statement(c, sql); };
  const std::u16string t = u16(table), role = u"kvnp" + u16(table.substr(4));
  ASSERT_TRUE(SQL_SUCCEEDED(execute(u"create table " + t + u" (a integer)"))) << u8(r.message);
  ASSERT_TRUE(SQL_SUCCEEDED(execute(u"create role " + role))) << u8(r.message);
  // The role and PUBLIC get SELECT without the right to pass it on. After "set role" the
  // connection acts as that role, so it may read the table but neither grant nor revoke on it.
  ASSERT_TRUE(SQL_SUCCEEDED(execute(u"grant select on " + t + u" to " + role + u", public"))) << u8(r.message);
  ASSERT_TRUE(SQL_SUCCEEDED(execute(u"set role " + role))) << u8(r.message);
  kvodb::OdbPrivilegeChange g{};
  std::memcpy(g.table, t.c_str(), (t.size() + 1) * 2);
  std::memcpy(g.owner, u"public", 14);
  g.users = shlist_new(ctx, nullptr);
  g.privileges = shlist_new(ctx, nullptr);
  shlist_insert(g.users, const_cast<char16_t*>(u"PUBLIC"));
  shlist_insert(g.privileges, const_cast<char16_t*>(u"SELECT"));
  struct Case {
    std::int16_t kind;
    // Both states are warnings: 01007 says that a privilege was not granted and 01006 that it was
    // not revoked. The driver reports the statement as executed, so the execution has to look at
    // the state to turn it into a failure.
    const char16_t* state;
  } cases[] = {{u'G', u"01007"}, {u'R', u"01006"}};
  for (const Case& k : cases) {
    g.kind = k.kind;
    kvodb::odb_table_privilege(&r, &g, false);
    ASSERT_NE(r.statementList, nullptr) << u8(r.message);
    EXPECT_FALSE(SQL_SUCCEEDED(kvodb::odb_execute_statements(&r, c)));
    EXPECT_EQ(r.status, KVDB_ERROR);
    EXPECT_NE(std::u16string(r.message).find(k.state), std::u16string::npos) << u8(r.message);
    DBI_DeleteSyntaxList(&r);
    r.status = KVDB_OK;
    r.message[0] = 0;
  }
  // Back to the fixture's user, since the restricted role may not drop anything. The table goes
  // before the role, which still holds a privilege on it.
  execute(u"reset role");
  execute(u"drop table " + t);
  execute(u"drop role " + role);
}

INSTANTIATE_TEST_SUITE_P(Databases, Readers, ::testing::Values(Db::Sqlite, Db::Postgres),
                         [](const auto& info) { return info.param == Db::Sqlite ? "SQLite" : "PostgreSQL"; });

INSTANTIATE_TEST_SUITE_P(Databases, Catalog, ::testing::Values(Db::Sqlite, Db::Postgres, Db::MariaDB),
                         [](const auto& info) {
                           return info.param == Db::Sqlite ? "SQLite" : info.param == Db::Postgres ? "PostgreSQL"
                                                                                                   : "MariaDB";
                         });

}  // namespace

// ---- the embedded database, through the scripted recording driver ----

class Recorded : public ::testing::Test {
 protected:
  // The default templates are written before each test, into a folder named after it. A test that
  // needs other ones calls ini() before it connects.
  void SetUp() override {
    kvp::usr::clear_message_box_log();
    ctx = kvstg_begin(0);
    dir = gEnv->dir / ("rec_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::create_directories(dir);
    std::ofstream(dir / "kvodb120.ini") << kIni;
    std::optional<std::u16string> windows = kvp::file::from_host_path(dir.string());
    ASSERT_TRUE(windows);
    FDCC_Create_Registry_Entry(u"InitPath", windows->c_str());
  }
  void TearDown() override {
    // Disconnecting comes before the storage is ended, and the entry for the ini folder is cleared
    // for the tests that follow. No table is dropped, as no real database is behind these
    // connections.
    for (KvDbRequest* b : blocks) DBI_Disconnect(b);
    FDCC_Create_Registry_Entry(u"InitPath", nullptr);
    kvstg_end(ctx);
  }

  // The script, then a connection through the driver (by a data source of
  // its own when dsn is set).
  KvDbRequest* connect(const std::string& script, const std::string& dsn = "", const std::string& extra = "") {
    // The script is written before the log-in, because the driver is told its path in the connect
    // text. With a data source name the paths have to stand in that source's entry instead. On a
    // failed log-in the function returns null, and the tests check for that.
    std::ofstream(dir / "rec.script") << script;
    std::string parm = dsn.empty() ? "ConnectString='DRIVER={KvRecorder};Script=" + (dir / "rec.script").string() +
                                         ";Log=" + (dir / "rec.log").string() + "'"
                                   : "ConnectString='DSN=" + dsn + "'";
    parm += extra;
    KvDbRequest* b = nullptr;
    DBI_LogIn(ctx, u"ODBC", u"", u"dba", u"sql", u16(parm).c_str(), 0, &b);
    EXPECT_NE(b, nullptr);
    if (!b) return nullptr;
    DBI_Connect(b, u"", u"dba", u"", u"");
    EXPECT_EQ(b->status, 0) << u8(b->message);
    blocks.push_back(b);
    return b;
  }

  // The statements logged since the last call, each as "connection text".
  std::vector<std::string> logged() {
    // The log is never shortened; seen remembers how many lines were already given out, and each
    // call returns those after them. Calling it without using the result is the way to skip
    // everything up to this point.
    std::vector<std::string> out;
    std::ifstream in(dir / "rec.log");
    std::string line;
    for (std::size_t n = 0; std::getline(in, line); ++n)
      if (n >= seen) out.push_back(line);
    seen += out.size();
    return out;
  }
  // The logged lines that contain a text, without the connection number.
  std::vector<std::string> logged_with(const std::string& text) {
    std::vector<std::string> out;
    // All new lines are consumed, also those that do not match, so two calls in a row with
    // different texts would leave the second with nothing. The connection number in front of each
    // line is cut off.
    for (const std::string& line : logged())
      if (line.find(text) != std::string::npos) out.push_back(line.substr(line.find(' ') + 1));
    return out;
  }

  std::intptr_t ask(KvDbRequest* b, std::int32_t code) {
    b->opCode = code;
    return DBI_AttrInfo(b);
  }

  // The interface's ini file of the connections made next.
  void ini(const std::string& text) { std::ofstream(dir / "kvodb120.ini") << text; }

  // A table description with columns of these names, in the test's storage.
  DbTableDesc* table_desc(const std::u16string& name, std::vector<std::u16string> columns) {
    // Differs from describe() in that it returns the table itself and leaves the block alone, so
    // the test sets input1. The texts are kept in a list, whose elements stay in place while it
    // grows.
    auto* t = static_cast<DbTableDesc*>(kvstg_alc(ctx, sizeof(DbTableDesc), nullptr));
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    std::memcpy(t->name, name.c_str(), (name.size() + 1) * 2);
    t->owner = texts.emplace_back(u"").data();
    t->columns = shlist_new(ctx, nullptr);
    for (std::u16string& n : columns) {
      auto* d = static_cast<DbColumnDesc*>(kvstg_alc(ctx, sizeof(DbColumnDesc), nullptr));
      std::memset(static_cast<void*>(d), 0, sizeof *d);
      d->name = texts.emplace_back(n).data();
      shlist_insert(t->columns, d);
    }
    return t;
  }
  std::list<std::u16string> texts;

  static constexpr const char* kIni =
      "[CORVID SERVER]\nKVSyntax=Corvid\n\n[Corvid]\n"
      "GetTriggers=select trigger_id, trigger_name from sys.systrigger where table_name = ''&ObjectName''\n"
      "GetEventSchedule=select * from sys.sysschedule where event_id = &ObjectId\n"
      "SelectUsers=select name from sys.sysusers\n"
      "DeleteGroup=DROP GROUP &GroupID\n"
      "KVSelectProcSyntax=select proc_defn from sys.sysprocedure where proc_name = ''&ObjectName'' and number = &ObjectNumber\n"
      "GetTriggerSyntax=select trigger_defn from sys.systrigger where trigger_id = &ObjectId\n"
      "GrantTablePrivilege=GRANT &Privilege[, &Privilege]... ON &TableOwner.&TableName TO &UserName[, &UserName]...\n"
      "RevokeTablePrivilege=REVOKE &Privilege[, &Privilege]... ON &TableOwner.&TableName FROM &UserName[, &UserName]...\n";

  kvstg_context* ctx = nullptr;
  fs::path dir;
  std::vector<KvDbRequest*> blocks;
  std::size_t seen = 0;
};

// Triggers cannot be listed on the embedded server's versions 12 and 15.
TEST_F(Recorded, TriggerSupportFollowsTheServerVersion) {
  const struct {
    const char* version;
    // The bare text "12" answers 1 while "12.0.1" answers 0, so the version is recognized only
    // together with the part that follows it.
    std::intptr_t supported;
  } cases[] = {{"12.0.1", 0}, {"15.0.2", 0}, {"11.0.1", 1}, {"12", 1}};
  for (const auto& k : cases) {
    KvDbRequest* b = connect(std::string("dbms=CORVID SERVER\nversion=") + k.version + "\n");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ask(b, 354), k.supported) << k.version;
  }
}

// A schedule row: NULL times give hour 255, a NULL start date hour 255 and
// year -32767; the other columns as they come.
TEST_F(Recorded, EventSchedulesWithAndWithoutStartDates) {
  // The script answers a query that contains the text after "when=" with the rows below it. Values
  // are separated by tabs, and \N stands for NULL. Each of the two rows has NULLs where the other
  // has values, so both readings of each time are seen.
  KvDbRequest* b = connect(
      "dbms=CORVID SERVER\nversion=11.0.1\n"
      "when=from sys.sysschedule where event_id = 5\ncolumns=name,v2,start,stop,date,v6,v7,unit,v9\n"
      "row=nightly\t1\t\\N\t23:30:00\t\\N\t2\t70\tHH\t9\n"
      "row=daily\t\\N\t08:00:00\t\\N\t2026-12-28 10:11:12\t\\N\t\\N\t\\N\t\\N\n");
  ASSERT_NE(b, nullptr);
  DbEventDesc event{};
  std::memcpy(event.name, u"ev", 6);
  event.id = 5;
  b->input1 = reinterpret_cast<std::intptr_t>(&event);
  kvodb::odb_get_event_schedule(b, kvodb::connection_of(b), &event);
  b->input1 = 0;
  ASSERT_EQ(b->status, 0) << u8(b->message);
  ASSERT_NE(event.schedules, nullptr);
  ASSERT_EQ(shlist_get_count(event.schedules), 2);
  auto* nightly = static_cast<DbEventSchedule*>(shlist_get_first(event.schedules));
  auto* daily = static_cast<DbEventSchedule*>(shlist_get_next(event.schedules));
  EXPECT_EQ(std::u16string(nightly->name), u"nightly");
  EXPECT_EQ(nightly->startTime.hour, 255);
  EXPECT_EQ(nightly->stopTime.hour, 23);
  EXPECT_EQ(nightly->stopTime.minute, 30);
  EXPECT_EQ(nightly->startDate.hour, 255);
  EXPECT_EQ(nightly->startDate.year, -32767);
  EXPECT_EQ(nightly->value2, 1);
  EXPECT_EQ(nightly->value7, 70);
  EXPECT_EQ(std::u16string(nightly->unit), u"HH");
  EXPECT_EQ(daily->startTime.hour, 8);
  EXPECT_EQ(daily->stopTime.hour, 255);
  // The year is counted from 1900 and the month from 0, so 2026 is 126 and December is 11. The day
  // is counted from 1 and stays 28.
  EXPECT_EQ(daily->startDate.year, 126);
  EXPECT_EQ(daily->startDate.month, 11);
  EXPECT_EQ(daily->startDate.day, 28);
  EXPECT_EQ(daily->startDate.hour, 10);
  // A NULL in a number column becomes 0, in contrast to the times, where NULL has a mark of its
  // own because hour 0 is a valid time.
  EXPECT_EQ(daily->value7, 0);
}

// Request 271: the default administrator grants on a connection of its own,
// then the new administrator revokes the default one's connect authority
// on a second; a user named DBA in any case keeps it.
TEST_F(Recorded, AdministratorCreationUsesTwoConnections) {
  const fs::path odbcIni = gEnv->dir / "odbc.ini";
  std::string kept;
  {
    std::ifstream in(odbcIni);
    kept.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The request connects by the name of the data source, so the script and the log have to be
  // given in odbc.ini. All its connections then write into the same log as the first one. The old
  // text is put back at the end.
  std::ofstream(odbcIni, std::ios::app) << "\n[KvRecDsn]\nDriver=KvRecorder\nScript=" << (dir / "rec.script").string()
                                        << "\nLog=" << (dir / "rec.log").string() << "\n";
  KvDbRequest* b = connect("dbms=CORVID SERVER\nversion=11.0.1\n", "KvRecDsn");
  ASSERT_NE(b, nullptr);
  const struct {
    const char16_t* user;
    std::vector<std::string> statements;
  } cases[] = {
      {u"newadmin",
       {"connect DBA", "GRANT CONNECT TO \"newadmin\" IDENTIFIED BY \"s3cret\"", "GRANT DBA TO \"newadmin\"",
        "disconnect", "connect newadmin", "REVOKE CONNECT FROM DBA", "disconnect"}},
      {u"dBa", {"connect DBA", "GRANT CONNECT TO \"dBa\" IDENTIFIED BY \"s3cret\"", "GRANT DBA TO \"dBa\"", "disconnect"}},
  };
  for (const auto& k : cases) {
    // Skips what was logged before, the test's own connect included, so that the expected lists
    // hold only the statements of the request.
    logged();
    b->input1 = reinterpret_cast<std::intptr_t>(k.user);
    b->input2 = reinterpret_cast<std::intptr_t>(u"s3cret");
    ask(b, 271);
    b->input1 = b->input2 = 0;
    EXPECT_EQ(b->status, 0) << u8(b->message);
    std::vector<std::string> lines = logged(), texts;
    std::vector<std::string> connections;
    for (const std::string& line : lines) {
      const std::string serial = line.substr(0, line.find(' '));
      // A new number is noted whenever it differs from the line before. Two entries therefore mean
      // that the second connection began only after the first was done, and not that their lines
      // are mixed.
      if (connections.empty() || connections.back() != serial) connections.push_back(serial);
      texts.push_back(line.substr(line.find(' ') + 1));
    }
    EXPECT_EQ(texts, k.statements) << u8(k.user);
    // The longer of the two lists, with seven lines, belongs to the case with two connections. For
    // a user named like the default administrator there is nothing to revoke, so its four lines
    // come from one.
    EXPECT_EQ(connections.size(), k.statements.size() > 4 ? 2u : 1u) << u8(k.user);
  }
  std::ofstream(odbcIni, std::ios::trunc) << kept;
}

// Table Security on the embedded database: the system tables give the
// grantee's privileges and those of its groups (three levels at most);
// inherited privileges are checked and disabled, a column whose update
// comes from a group cannot be deselected, clearing Update revokes the
// grantee's update columns, and two grantees get one GRANT.
TEST_F(Recorded, TableSecurityReadsGroupsAndAppliesChanges) {
  // The script plays the server's system tables. Users have the ids 7 and 8, the other owner 9 and
  // the table 42; the later patterns contain these numbers, so they match only if the dialog used
  // the answers of the earlier queries.
  KvDbRequest* b = connect(
      "dbms=CORVID SERVER\nversion=11.0.1\nuser=dba\n"
      "when=from sys.sysusers\nrow=alice\nrow=bob\nrow=PUBLIC\n"
      "when=SQLTables\nrow=\tdba\tmine\tTABLE\t\nrow=\tother\tpriv\tTABLE\t\n"
      "when=SQLColumns other.priv\nrow=\tother\tpriv\ta\nrow=\tother\tpriv\tb\nrow=\tother\tpriv\tc\n"
      "when=user_name = 'alice'\nrow=7\n"
      "when=user_name = 'bob'\nrow=8\n"
      "when=user_name = 'other'\nrow=9\n"
      "when=from sys.systable where table_name = 'priv' and creator = 9\nrow=42\n"
      // alice in A (20), A in B (21), B in C (22), C in D (23)
      "when=group_member IN (7)\nrow=20\n"
      "when=group_member IN (20)\nrow=21\n"
      "when=group_member IN (21)\nrow=22\n"
      "when=group_member IN (22)\nrow=23\n"
      "when=stable_id = 42 and grantee = 7\nrow=Y\tN\tN\tN\tN\tN\n"
      "when=stable_id = 42 and grantee = 8\nrow=Y\tN\tN\tN\tN\tN\n"
      "when=stable_id = 42 and grantee IN (20, 21, 22)\nrow=N\tY\tN\tN\tN\tN\n"
      "when=a.table_id = 42  and grantee = 7\nrow=a\n"
      "when=a.table_id = 42  and grantee = 8\nrow=a\nrow=b\n"
      "when=a.table_id = 42  and grantee IN (20, 21, 22)\nrow=c\n");
  ASSERT_NE(b, nullptr);
  auto* record = static_cast<kvodb::OdbAdminDialogRecord*>(kvstg_alc(ctx, sizeof(kvodb::OdbAdminDialogRecord), nullptr));
  std::memset(static_cast<void*>(record), 0, sizeof *record);
  record->block = b;
  DialogScript script;
  script.steps[u"Column Security - Update"] = [&](kvp::HWND d) {
    EXPECT_EQ(text_of(d, 6083), u"other");
    EXPECT_EQ(text_of(d, 6082), u"priv");
    EXPECT_EQ(items(d, 6081), (std::vector<std::u16string>{u"a", u"b", u"c"}));
    // Column a is selected because alice may update it herself, and c because one of her groups
    // may. Only c is protected: the refusal names it, keeps the dialog open and puts the selection
    // back.
    EXPECT_EQ(selected(d, 6081), (std::vector<std::u16string>{u"a", u"c"}));
    // Deselecting the column that a group may update is refused.
    pick(d, 6081, u"c", false);
    kvp::usr::clear_message_box_log();
    click(d, kvp::IDOK);
    EXPECT_TRUE(kvp::usr::is_window(d));
    auto log = kvp::usr::message_box_log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text,
              u"Update permission for Column(s) c is assigned for the current user's group and cannot be removed.");
    EXPECT_EQ(log[0].caption, u"Database Painter");
    EXPECT_EQ(selected(d, 6081), (std::vector<std::u16string>{u"a", u"c"}));
    click(d, kvp::IDCANCEL);
  };
  script.steps[u"Table Security"] = [&](kvp::HWND d) {
    EXPECT_EQ(items(d, 6011), (std::vector<std::u16string>{u"alice", u"bob"}));
    // Tables of the connected user are listed by name alone, those of others with their owner.
    // PUBLIC is among the rows of the script but does not appear in the list of users.
    EXPECT_EQ(items(d, 6061), (std::vector<std::u16string>{u"mine", u"other.priv"}));
    pick(d, 6011, u"alice");
    logged();
    pick(d, 6061, u"other.priv", true, false);
    // Select held, insert and update (column c) through a group: checked and disabled.
    const struct {
      std::int32_t id;
      std::uint32_t state;
      bool on;
    } alice[] = {{6062, kvp::BST_UNCHECKED, true}, {6063, kvp::BST_UNCHECKED, true}, {6064, kvp::BST_CHECKED, false},
                 {6065, kvp::BST_UNCHECKED, true}, {6066, kvp::BST_CHECKED, true},   {6067, kvp::BST_CHECKED, false}};
    // Alice's own SELECT is checked and can be changed, which is box 6066. INSERT (6064) and
    // UPDATE (6067) come from a group, and since they cannot be taken from her here, their boxes
    // are checked but disabled.
    for (const auto& k : alice) {
      EXPECT_EQ(box(d, k.id), k.state) << k.id;
      EXPECT_EQ(enabled(d, k.id), k.on) << k.id;
    }
    auto passes = logged_with("group_member IN");
    // The groups are followed level by level: 7 is in 20, 20 in 21, 21 in 22. The search ends
    // after the third pass, so group 23 is not read although the script would give it. Each query
    // leaves out the ids found before, which also keeps a circle of groups from being followed.
    ASSERT_EQ(passes.size(), 3u);
    EXPECT_NE(passes[2].find("group_member IN (21) and group_id NOT IN ( 7, 20, 21)"), std::string::npos) << passes[2];
    click(d, 6068);
    // bob alone: update on a and b of his own; clearing Update revokes both.
    pick(d, 6011, u"bob");
    pick(d, 6011, u"alice", false);
    EXPECT_EQ(box(d, 6067), kvp::BST_CHECKED);
    EXPECT_TRUE(enabled(d, 6067));
    click(d, 6067);
    EXPECT_EQ(box(d, 6067), kvp::BST_UNCHECKED);
    // Empties the log, so that the comparison holds only what OK sends. Bob's UPDATE was granted
    // by column, so the REVOKE lists his two columns, a and b.
    logged();
    click(d, kvp::IDOK);
    EXPECT_EQ(b->status, 0) << u8(b->message);
    EXPECT_EQ(logged_with(" ON "), std::vector<std::string>{"REVOKE UPDATE (\"a\", \"b\") ON \"other\".\"priv\" FROM bob"});
    // Both: one GRANT of the checked box, nothing for the indeterminate ones.
    pick(d, 6011, u"alice");
    // With two people selected the boxes turn indeterminate again, whatever was shown for bob. One
    // click on INSERT then gives one GRANT that names both, and the five other boxes produce
    // nothing.
    for (std::int32_t k = 6062; k <= 6067; ++k) EXPECT_EQ(box(d, k), kvp::BST_INDETERMINATE) << k;
    click(d, 6064);
    click(d, kvp::IDOK);
    EXPECT_EQ(logged_with(" ON "), std::vector<std::string>{"GRANT INSERT ON \"other\".\"priv\" TO alice,bob"});
    click(d, kvp::IDCANCEL);
  };
  EXPECT_EQ(run_library_dialog(b, 6060, "ODBC_SecurityBoxProc", reinterpret_cast<std::intptr_t>(record)), 0);
  EXPECT_EQ(script.opened, (std::vector<std::u16string>{u"Table Security", u"Column Security - Update"}));
}

// Procedure texts: the name's number after ";" (else the entry's own) goes
// into the query; a trigger entry is read by its id; CR LF line ends.
TEST_F(Recorded, ProcedureAndTriggerTexts) {
  KvDbRequest* b = connect(
      "dbms=CORVID SERVER\nversion=11.0.1\n"
      "when=from sys.sysprocedure\nrow=create procedure p\\nbegin\\nend\n"
      "when=from sys.systrigger where trigger_id = 12\nrow=create trigger t\\nfor each row\n");
  ASSERT_NE(b, nullptr);
  const struct {
    const char16_t* name;
    std::int32_t number, trigger, id;
    std::string query, text;
  } cases[] = {
      {u"p;2", 7, 0, 0, "proc_name = 'p' and number = 2", "create procedure p\r\nbegin\r\nend"},
      {u"p", 7, 0, 0, "proc_name = 'p' and number = 7", "create procedure p\r\nbegin\r\nend"},
      {u"t", 0, 1, 12, "trigger_id = 12", "create trigger t\r\nfor each row"},
  };
  for (const auto& k : cases) {
    DbTriggerDesc entry{};
    std::memcpy(entry.name, k.name, (std::u16string(k.name).size() + 1) * 2);
    entry.procedureNumber = k.number;
    entry.trigger = k.trigger;
    entry.id = k.id;
    b->input1 = reinterpret_cast<std::intptr_t>(&entry);
    logged();
    kvodb::odb_procedure_text(b, kvodb::connection_of(b));
    b->input1 = 0;
    EXPECT_EQ(b->status, 0) << u8(b->message);
    auto queries = logged_with(k.query);
    // Exactly one query with the expected condition must have been sent. Both line feeds in the
    // scripted text have to come back as CR LF.
    EXPECT_EQ(queries.size(), 1u) << k.query;
    ASSERT_NE(entry.text, nullptr) << u8(k.name);
    EXPECT_EQ(u8(entry.text), k.text);
  }
}

// The security entries of the host's menu open their dialogs.
TEST_F(Recorded, MenuCommandsOpenTheirDialogs) {
  KvDbRequest* b = connect("dbms=CORVID SERVER\nversion=11.0.1\n");
  ASSERT_NE(b, nullptr);
  DialogScript script;
  for (const char16_t* title : {u"Maintain Users", u"Maintain Groups", u"Table Security"})
    script.steps[title] = [](kvp::HWND d) { kvp::usr::send_message(d, kvp::WM_COMMAND, kvp::IDCANCEL, 0); };
  // Four commands but three dialogs: 4813 belongs to no entry, so it must open nothing and is
  // given last to show that the list does not grow. The command travels in input2.
  for (std::intptr_t command : {4811, 4812, 4810, 4813}) {
    b->input2 = command;
    kvodb::odb_open_admin_dialog(b);
  }
  b->input2 = 0;
  EXPECT_EQ(script.opened, (std::vector<std::u16string>{u"Maintain Users", u"Maintain Groups", u"Table Security"}));
}

// A deletion the server refuses for want of authority ("28000") stays a
// failure after request 305, with the server's text.
TEST_F(Recorded, RefusedGroupDeletionStaysAFailure) {
  KvDbRequest* b = connect("dbms=CORVID SERVER\nversion=11.0.1\nwhen=DROP GROUP\nfail=28000 not authorized\n");
  ASSERT_NE(b, nullptr);
  // The request asks before it deletes, and without a Yes it would stop there and never reach the
  // server's refusal. The responder is removed again right after the request.
  kvp::usr::set_message_box_responder([](const kvp::usr::MessageBoxRecord&) { return kvp::IDYES; });
  b->input1 = reinterpret_cast<std::intptr_t>(u"staff");
  ask(b, 305);
  b->input1 = 0;
  kvp::usr::set_message_box_responder({});
  EXPECT_EQ(b->status, KVDB_ERROR);
  EXPECT_NE(std::u16string(b->message).find(u"not authorized"), std::u16string::npos) << u8(b->message);
  // The statement was sent once and not tried again after the refusal, with the group's name in
  // quotes as the template's placeholder writes it.
  EXPECT_EQ(logged_with("DROP GROUP"), std::vector<std::string>{"DROP GROUP \"staff\""});
}

// Columns of request 9 through the recorder: the default-value translation of
// the maker's server family and of Microsoft SQL Server (both names hold
// "SQL SERVER"), which another DBMS name does not get.
constexpr const char* kDefaults = "SelectDefault=select cname, dflt from kvdflt where t = ''&TableName''\n";

TEST_F(Recorded, DefaultsOfServersNamedSqlServerAreTranslated) {
  // Four columns of the same type, so that only their defaults differ, which come from the second
  // query. The last has an empty default, which must stay an empty text and not turn into "no
  // default".
  const char* columns =
      "when=SQLColumns\n"
      "row=\t\tt1\ta\t12\tvarchar\t10\t10\t0\t10\t1\n"
      "row=\t\tt1\tb\t12\tvarchar\t10\t10\t0\t10\t1\n"
      "row=\t\tt1\tc\t12\tvarchar\t10\t10\t0\t10\t1\n"
      "row=\t\tt1\td\t12\tvarchar\t10\t10\t0\t10\t1\n"
      "when=from kvdflt\nrow=a\t(getdate())\nrow=b\t(USER_NAME())\nrow=c\t(null)\nrow=d\t\n";
  const struct {
    const char* dbms;
    std::vector<std::string> defaults;
  } cases[] = {
      {"Microsoft SQL Server", {"CURRENT_TIMESTAMP", "USER", "NULL", ""}},
      {"RECORDER SQL SERVER", {"CURRENT_TIMESTAMP", "USER", "NULL", ""}},
      {"RECORDER", {"(getdate())", "(USER_NAME())", "(null)", ""}},
  };
  for (const auto& k : cases) {
    // The section has to carry the name that the driver reports, so the ini text is written anew
    // for each case, before the connection that reads it.
    ini(std::string("[") + k.dbms + "]\nKVSyntax=Dflt\n[Dflt]\n" + kDefaults);
    KvDbRequest* b = connect(std::string("dbms=") + k.dbms + "\n" + columns);
    ASSERT_NE(b, nullptr);
    DbTableDesc* t = table_desc(u"t1", {});
    b->input1 = reinterpret_cast<std::intptr_t>(t);
    auto* list = reinterpret_cast<shlist*>(ask(b, 9));
    ASSERT_EQ(b->status, 0) << u8(b->message);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> got;
    for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
      auto* d = static_cast<DbColumnDesc*>(e);
      got.push_back(d->defaultValue ? u8(d->defaultValue) : "-");
    }
    EXPECT_EQ(got, k.defaults) << k.dbms;
    b->input1 = 0;
  }
}

// Request 9 and its default reader fetch in blocks of "Block" rows: a value
// outside 1 to 25, or none, counts as 25.
TEST_F(Recorded, ColumnReadsFetchInBlocksOfAtMost25Rows) {
  ini(std::string("[RECORDER]\nKVSyntax=Dflt\n[Dflt]\n") + kDefaults);
  const struct {
    const char* block;
    // The values on both sides of the range are tried, 0 and 26, along with one that is not a
    // number and none at all. Only 5 lies within the range and is used as it is.
    const char* rowset;
  } cases[] = {{",Block=0", "rowset 25"}, {",Block=26", "rowset 25"}, {",Block=x", "rowset 25"},
               {"", "rowset 25"},         {",Block=5", "rowset 5"}};
  for (const auto& k : cases) {
    KvDbRequest* b = connect("dbms=RECORDER\nwhen=SQLColumns\nrow=\t\tt1\ta\t4\tinteger\t10\t4\t0\t10\t1\n"
                             "when=from kvdflt\nrow=a\t0\n",
                             "", k.block);
    ASSERT_NE(b, nullptr);
    logged();
    DbTableDesc* t = table_desc(u"t1", {});
    b->input1 = reinterpret_cast<std::intptr_t>(t);
    auto* list = reinterpret_cast<shlist*>(ask(b, 9));
    ASSERT_NE(list, nullptr) << k.block;
    EXPECT_EQ(u8(static_cast<DbColumnDesc*>(shlist_get_first(list))->defaultValue), "0");
    // The columns' statement, then the defaults' one.
    EXPECT_EQ(logged_with("rowset"), (std::vector<std::string>{k.rowset, k.rowset})) << k.block;
    b->input1 = 0;
  }
}

// With identifier case 1 (upper) the dictionary queries of table "orders"
// name it in upper case, and the attributes of the rows that answer are
// found.
TEST_F(Recorded, UpperCaseIdentifiersFoldTheDictionaryQueries) {
  // The driver is made to report that identifiers are stored in upper case. The scripted row
  // answers only a query with 'ORDERS', so the label found at the end also proves that the query
  // was folded.
  KvDbRequest* b = connect(
      "dbms=RECORDER\ninfo=" + std::to_string(SQL_IDENTIFIER_CASE) + "=1\n"
      "when=KVCATCOL WHERE KVC_TNAM = 'ORDERS'\n"
      "row=ORDERS\tDBA\tID\tOrder No\t23\tOrder\t25\t24\t\t0\t0\t0\t\t\t\t\t\n");
  ASSERT_NE(b, nullptr);
  logged();
  DbTableDesc* t = table_desc(u"orders", {u"ID"});
  t->owner = texts.emplace_back(u"dba").data();
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  ask(b, 107);
  b->input1 = 0;
  const std::vector<std::string> queries = logged_with("KVCAT");
  // One query goes to the table's dictionary and one to that of the columns. Both have to be
  // folded, and the name as the caller wrote it must not appear in either.
  ASSERT_EQ(queries.size(), 2u);
  for (const std::string& q : queries) {
    EXPECT_NE(q.find("'ORDERS'"), std::string::npos) << q;
    EXPECT_EQ(q.find("orders"), std::string::npos) << q;
  }
  auto* id = static_cast<DbColumnDesc*>(shlist_get_first(t->columns));
  // The label hangs on the caller's own column description, which was found by its name ID in the
  // row that the script returned.
  ASSERT_NE(id->label, nullptr);
  EXPECT_EQ(u8(id->label), "Order No");
}

// An ODBC 1 driver binds no key name: its primary key is named "primary".
TEST_F(Recorded, AnOdbc1DriversPrimaryKeyIsNamedPrimary) {
  for (const char* version : {"01.00", "03.00"}) {
    KvDbRequest* b = connect(std::string("dbms=RECORDER\nodbcversion=") + version +
                             "\nwhen=SQLPrimaryKeys\nrow=\t\torders\tid\t1\tpk_orders\n");
    ASSERT_NE(b, nullptr);
    DbTableDesc* t = table_desc(u"orders", {u"id", u"item"});
    std::u16string name = u"orders";
    b->tableName = name.data();
    b->input1 = reinterpret_cast<std::intptr_t>(t);
    auto* key = reinterpret_cast<DbKeyDesc*>(ask(b, 199));
    b->tableName = nullptr;
    b->input1 = 0;
    ASSERT_EQ(b->status, 0) << u8(b->message);
    ASSERT_NE(key, nullptr) << version;
    // The scripted row has the name pk_orders in both cases. Only the version differs, so
    // "primary" in the first case comes from the reader and not from the driver.
    EXPECT_EQ(u8(key->name), std::string(version) == "01.00" ? "primary" : "pk_orders");
    ASSERT_EQ(key->columnCount, 1);
    EXPECT_EQ(key->columns[0], 1);
  }
}

// At ODBC level 2 a procedure without result columns counts its
// input-output parameters: request 53 answers 2 and the result-set state
// is 1.
TEST_F(Recorded, ALevel2ProceduresParametersAreItsResultColumns) {
  KvDbRequest* b = connect("dbms=RECORDER\nodbcversion=02.50\n"
                           "when=SQLProcedureColumns\nrow=\t\tp_two\tx\t2\nrow=\t\tp_two\ty\t2\nrow=\t\tp_two\tz\t1\n");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(DBI_ProcPrepare(b, u"exec p_two", 0), 0) << u8(b->message);
  // Starts at -1, so that an answer of 0 could be told from a call that set nothing. Of the three
  // scripted parameters x and y are of kind 2, input and output, and z is of kind 1, input only:
  // that makes 2.
  std::int32_t items = -1;
  ASSERT_EQ(DBI_GetSelectItems(b, &items), 0) << u8(b->message);
  EXPECT_EQ(items, 2);
  EXPECT_EQ(kvodb::connection_of(b)->procState, 1);
}

// Request 200 through "KVFKeyListSyntax": the query with the table and owner
// in place, a quote in them doubled, and its rows read as the key list.
TEST_F(Recorded, ForeignKeysComeFromTheListQueryWhenThereIsOne) {
  ini("[RECORDER]\nKVSyntax=Fk\n[Fk]\nKVFKeyListSyntax=select * from fk where t = ''&TableName'' and o = ''&TableOwner''\n");
  KvDbRequest* b = connect("dbms=RECORDER\nwhen=from fk\n"
                           "row=dba\tcust\tcust_id\t1\t0\t0\tfk_cust\n"
                           "row=dba\tcust\tcust_no\t2\t0\t0\tfk_cust\n"
                           "row=dba\titem\titem_id\t1\t0\t1\tfk_item\n");
  ASSERT_NE(b, nullptr);
  logged();
  // The description gives the positions that the key's column names are turned into: cust_id is 2,
  // cust_no is 3 and item_id is 4. The table's and owner's names each hold a quote, which the
  // logged query shows doubled.
  DbTableDesc* t = table_desc(u"o'rders", {u"id", u"cust_id", u"cust_no", u"item_id"});
  std::u16string name = u"o'rders", owner = u"d'ba";
  b->tableName = name.data();
  b->owner = owner.data();
  b->input1 = reinterpret_cast<std::intptr_t>(t);
  auto* list = reinterpret_cast<shlist*>(ask(b, 200));
  b->tableName = nullptr;
  b->owner = nullptr;
  b->input1 = 0;
  ASSERT_EQ(b->status, 0) << u8(b->message);
  // One query and its exact text: it confirms that the template was used and not the driver's
  // catalog function, for which the script has no answer.
  EXPECT_EQ(logged_with("from fk"), std::vector<std::string>{"select * from fk where t = 'o''rders' and o = 'd''ba'"});
  ASSERT_NE(list, nullptr);
  std::vector<std::string> got;
  for (void* e = shlist_get_first(list); e; e = shlist_get_next(list)) {
    auto* k = static_cast<DbKeyDesc*>(e);
    std::string cols;
    for (std::int32_t i = 0; i < k->columnCount; ++i) cols += std::to_string(k->columns[i]);
    got.push_back(u8(k->name) + " " + u8(k->refTable) + " " + cols);
  }
  // Three rows make two keys, since the first two have the same key name and are joined in the
  // order of their sequence numbers: "23" stands for the columns 2 and 3.
  EXPECT_EQ(got, (std::vector<std::string>{"fk_cust cust 23", "fk_item item 4"}));
}
