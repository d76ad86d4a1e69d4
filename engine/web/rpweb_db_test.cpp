// A web page's post-back on SQLite: the page of a retrieved report, the
// browser's change to one row appended to the context the page carries,
// and the "UPDATE" action; the database read back with the sqlite3 shell.
// Edits made in a headless browser with real input, the form it sends
// taken as the server gets it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/textfile/textfile.h"
#include "engine/control/rpctrlwnd.h"
#include "engine/data/db_fixture.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpinstance.h"
#include "engine/instance/rpquerymode.h"
#include "engine/saveas/rprenderer.h"
#include "engine/web/rphtmlsave.h"
#include "engine/web/rpweb_testing.h"
#include "engine/web/rpwebcontext.h"
#include "engine/web/rpwebsign.h"
#include "engine/web/web_page_run.h"
#include "engine/xhtml/rpxhtmlsave.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/kernel.h"
#include "platform/text/testing/test_comma_locale.h"
#include "platform/user/testing/testing.h"
#include "platform/user/user.h"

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

// The same rows with an Update button, a column outside the tab order and
// a protected one, posting to an address the browser's form is taken from.
const std::u16string kEditPage = Def(
    u"rowpane(htmlrp=yes)\n"
    u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
    u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
    u"column=(type=long update=yes name=qty dbname=\"emp.qty\") "
    u"column=(type=char(10) update=yes name=note dbname=\"emp.note\") "
    u"column=(type=long update=yes name=grade dbname=\"emp.grade\") "
    u"retrieve=\"select id, name, qty, note, grade from emp order by id\" update=\"emp\" updatewhere=0)\n"
    u"header(height=24) detail(height=20)\n"
    u"button(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Update\" action=\"13\" name=save)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" edit.displayonly=yes name=id)\n"
    u"column(band=detail id=2 x=\"60\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
    u"column(band=detail id=3 x=\"160\" y=\"0\" height=\"20\" width=\"60\" tabsequence=20 name=qty)\n"
    u"column(band=detail id=4 x=\"220\" y=\"0\" height=\"20\" width=\"60\" name=note)\n"
    u"column(band=detail id=5 x=\"280\" y=\"0\" height=\"20\" width=\"60\" tabsequence=30 protect=\"1\" name=grade)\n"
    u"htmlgen(objectName=\"emp\" selfLink=\"http://kv.test/post\" clientScriptable=\"yes\")\n");

// The fields of a form as the driver prints them: a JSON object of texts.
std::u16string Field(const std::string& json, const std::string& name) {
  const std::string head = "\"" + name + "\": \"";
  const std::size_t at = json.find(head);
  if (at == std::string::npos) return u"(none)";
  std::u16string out;
  for (std::size_t i = at + head.size(); i < json.size() && json[i] != '"'; ++i) {
    if (json[i] != '\\' || i + 1 >= json.size()) {
      out += static_cast<char16_t>(static_cast<unsigned char>(json[i]));
      continue;
    }
    const char c = json[++i];
    if (c == 'u' && i + 4 < json.size()) {
      out += static_cast<char16_t>(std::stoul(json.substr(i + 1, 4), nullptr, 16));
      i += 4;
    } else {
      out += c == 'n' ? u'\n' : c == 'r' ? u'\r' : c == 't' ? u'\t' : static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string Query(const std::string& file, const std::string& sql) { return SqliteShell(file, "\"" + sql + "\""); }

class WebPostOnSqlite : public CompileTest {
 protected:
  // The library's entry, and the renderer and page writer that its load
  // installs.
  static void SetUpTestSuite() {
    rpLibraryEntry(reinterpret_cast<void*>(0x1000), RP_MODULE_ATTACH);
    rpInstallRenderer();
    rpInstallXHTMLWriter();
  }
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
  // A table of three rows, a table of kinds, and the report of the
  // definition, retrieved (in a window of the owner when one is given); the
  // database file.
  std::string Open(const std::u16string& definition, kvp::HWND owner = nullptr) {
    const std::string file = (gDrivers->dir / "edit.sqlite").string();
    std::remove(file.c_str());
    db_.ctx = kvstg_begin(0);
    db_.Connect(*gDrivers, kSqlite, "edit.sqlite", u"", 0);
    if (HasFailure()) return file;
    db_.Sql(u"create table emp(id integer primary key, name varchar(30), qty integer, note varchar(10), grade integer)");
    db_.Sql(u"insert into emp values(1, 'Ann', 3, 'a', 1)");
    db_.Sql(u"insert into emp values(2, 'Bo', 4, 'b', 2)");
    db_.Sql(u"insert into emp values(3, 'Cy', 5, 'c', 3)");
    db_.Sql(u"create table kinds(code varchar(10), label varchar(20))");
    db_.Sql(u"insert into kinds values('a', 'Apple')");
    db_.Sql(u"insert into kinds values('b', 'Be''an')");
    db_.Sql(u"insert into kinds values('c', 'Cherry')");
    Retrieve(definition, 3, owner);
    return file;
  }
  // The report of the definition over the open database, retrieved (in a
  // window of the owner when one is given), which gives that many rows.
  void Retrieve(const std::u16string& definition, std::int32_t rows, kvp::HWND owner = nullptr) {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    r_ = rpCompile(definition.c_str(), error, nullptr, 0);
    ASSERT_NE(r_, nullptr) << Ascii(error);
    if (owner) ASSERT_NE(rpCreateWindow(nullptr, u"", kvp::WS_CHILD, 0, 0, 400, 100, owner, 1, nullptr, r_), nullptr);
    else ASSERT_EQ(r_->report->Init(), 1);
    r_->dataTable->transaction = db_.block;
    ASSERT_EQ(r_->report->Retrieve(nullptr, 0), rows) << Ascii(db_.block->message);
  }
  // The page as the server writes it (of the report, or of another), in a
  // file of the scratch drive.
  std::string SavePage(const std::u16string& name, RPInstance* r = nullptr) {
    if (!r) r = r_;
    EXPECT_EQ(rpSaveAsHTMLFile(r, (u"C:\\" + name).c_str(), 16, OS_TEXT_UTF8), r->dataTable->primaryBuffer->rowCount);
    return drive_.host() + "/" + Ascii(name);
  }
  // The steps taken in the browser on the page written now: their answers,
  // the last one the form the page sent.
  std::vector<std::string> InTheBrowser(const std::u16string& name, const std::vector<std::string>& steps) {
    std::vector<std::string> all = {"@load " + SavePage(name), "window.__kvSend = true"};
    all.insert(all.end(), steps.begin(), steps.end());
    all.push_back("@post");
    const KvBrowserRun run = kvRunInBrowser(all);
    if (!run.ran || run.pages.size() != 1 || run.pages[0].answers.size() != all.size() - 1 ||
        !run.pages[0].exceptions.empty()) {
      ADD_FAILURE() << run.output;
      return std::vector<std::string>(all.size() - 1);
    }
    return run.pages[0].answers;
  }
  // The same, answering the action and context of the form the page sent.
  std::pair<std::u16string, std::u16string> BrowserPost(const std::u16string& name,
                                                        const std::vector<std::string>& steps) {
    const std::string form = InTheBrowser(name, steps).back();
    return {Field(form, "emp_action"), Field(form, "emp_context")};
  }
  // The context of the page the server would write now.
  std::u16string PageContext() {
    sh_stringbuffer body{};
    rpRenderHTML(r_, 0, 0, nullptr, &body);
    const std::u16string context = rpTestPageContext(rpBufferText(&body), u"emp");
    sh_stringbuffer_delete(&body);
    return context;
  }

  kvp::testing::ScratchDrive drive_;
  DbSession db_;
  RPInstance* r_ = nullptr;
};

// What stands between the body tags of a page file.
std::string Body(const std::string& page) {
  std::ifstream in(page, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t from = text.find("<BODY>"), to = text.rfind("</BODY>");
  return from < to && to != std::string::npos ? text.substr(from + 6, to - from - 6) : std::string();
}

// A Modify of a report's settings, failing the test when it is refused.
void Modify(RPInstance* r, const char16_t* request) {
  char16_t* failed = rpModifyApply(r->report, request);
  EXPECT_EQ(failed, nullptr) << Ascii(request) << ": " << Ascii(failed ? failed : u"");
  if (failed) kvstg_fee(r->storage, failed);
}

const char kRows[] = "select id, name, qty, note, grade from emp order by id";
const char kStored[] = "1|Ann|3|a|1\n2|Bo|4|b|2\n3|Cy|5|c|3\n";

// Two cells edited by typing into them, Update pressed; the form the
// browser sends is what the server applies: the rows change in the
// database as the page showed them, once. The same post with its signed
// part altered, signed elsewhere or not at all, or with changes the page
// did not offer, changes nothing.
TEST_F(WebPostOnSqlite, TheBrowsersPostChangesTheDatabaseOnceAndNothingElse) {
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  const std::string page = SavePage(u"page.html");
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + page,
      "@type [name=qty_1] 99",
      "@type [name=name_2] C\u00e9'~\"x",
      "@press [name=qty_0]",
      "emp.GetItem(2, 3) + '|' + emp.GetItem(3, 2) + '|' + emp.ModifiedCount()",
      "window.__kvSend = true",
      "@press [name=save]",
      "@post",
  });
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 7u) << run.output;
  EXPECT_EQ(p.answers[3], "99|C\u00e9'~\"x|2") << run.output;
  const std::string& form = p.answers[6];
  ASSERT_EQ(Field(form, "emp_action"), u"Update") << form;
  const std::u16string posted = Field(form, "emp_context");
  std::u16string written;
  std::u16string_view appended;
  ASSERT_TRUE(rpWebContextVerify(posted, &written, &appended)) << form;
  const std::u16string signedText(written), changes(appended);

  RPWebContextKey other{};
  other.fill(7);
  std::u16string renamed = signedText;
  renamed.replace(1, 3, u"'emp'");
  // The page made to offer the protected column.
  std::u16string altered = signedText;
  ASSERT_EQ(altered.rfind(u"(emp 0 (2 3))", 0), 0u) << Ascii(altered);
  altered.replace(0, 13, u"(emp 0 (2 3 5))");
  const std::u16string grade = u"((ModifyRow 1 ((1 0 '2')) ((5 0 '9'))))";
  // The signature item as the page carries it.
  const std::size_t item = posted.find(u"(KVMAC_");
  ASSERT_NE(item, std::u16string::npos) << Ascii(posted);
  const std::u16string mac = posted.substr(item, 7 + 64 + 1);
  struct Hostile {
    const char* what;
    std::u16string context;
  } hostile[] = {
      {"the signed part altered",
       altered.substr(0, 15) + posted.substr(13, posted.size() - appended.size() - 13) + grade},
      {"no signature", signedText + changes},
      {"signed with another key", rpWebContextSign(signedText, other) + changes},
      {"a second signature", rpWebContextSign(rpWebContextSign(signedText)) + changes},
      {"a second signature among the changes", rpWebContextSign(signedText) + u"(" + mac + changes.substr(1)},
      {"the page named by a string", rpWebContextSign(renamed) + changes},
      {"a column past the last", rpWebContextSign(signedText) + u"((ModifyRow 1 ((1 0 '2')) ((9 0 '1'))))"},
      {"a display-only column", rpWebContextSign(signedText) + u"((ModifyRow 1 ((1 0 '2')) ((1 0 '8'))))"},
      {"a column outside the tab order", rpWebContextSign(signedText) + u"((ModifyRow 1 ((1 0 '2')) ((4 0 'z'))))"},
      {"a protected column", rpWebContextSign(signedText) + grade},
  };
  for (const Hostile& h : hostile) {
    SCOPED_TRACE(h.what);
    EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", h.context.c_str()), -5) << Ascii(h.context);
    EXPECT_EQ(Query(file, kRows), kStored);
  }

  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", posted.c_str()), 1) << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, "select name from emp where id = 3"), "C\u00e9'~\"x\n");
  EXPECT_EQ(Query(file, kRows), "1|Ann|3|a|1\n2|Bo|99|b|2\n3|C\u00e9'~\"x|5|c|3\n");
  // Posted again, the page changes nothing, though the row has changed
  // meanwhile.
  Query(file, "update emp set qty = 4 where id = 2");
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", posted.c_str()), -5);
  EXPECT_EQ(Query(file, "select qty from emp where id = 2"), "4\n");
}

// A change to a row the buffer does not hold, named by its number alone (a
// null first key), on the page's own signed context: the item setters
// refuse it and the database keeps its rows.
TEST_F(WebPostOnSqlite, AChangeToARowPastTheBufferIsRefusedByTheItemSetters) {
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  const std::u16string context = PageContext();
  ASSERT_TRUE(rpWebContextVerify(context, nullptr, nullptr)) << Ascii(context);
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", (context + u"((ModifyRow 7 ((1 1 )) ((2 0 'x'))))").c_str()), -1);
  EXPECT_EQ(Query(file, kRows), kStored);
}

// A row deleted, a row inserted and filled in, each through the browser's
// own calls and a post of its own page, then Update pressed: the database
// holds the rows as the last page showed them.
TEST_F(WebPostOnSqlite, RowsInsertedAndDeletedInTheBrowserReachTheDatabase) {
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  auto [action, context] = BrowserPost(u"delete.html", {"emp.DeleteRow(2)"});
  ASSERT_EQ(action, u"DeleteRow");
  EXPECT_EQ(rpSetHTMLAction(r_->report, action.c_str(), context.c_str()), 1);
  std::tie(action, context) = BrowserPost(u"insert.html", {"emp.InsertRow(0)"});
  ASSERT_EQ(action, u"InsertRow");
  EXPECT_EQ(rpSetHTMLAction(r_->report, action.c_str(), context.c_str()), 3);
  EXPECT_EQ(Query(file, kRows), kStored);
  std::tie(action, context) = BrowserPost(
      u"update.html", {"@type [name=name_2] Di", "@type [name=qty_2] 8", "@press [name=name_0]", "@press [name=save]"});
  ASSERT_EQ(action, u"Update");
  EXPECT_EQ(rpSetHTMLAction(r_->report, action.c_str(), context.c_str()), 1) << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, kRows), "1|Ann|3|a|1\n3|Cy|5|c|3\n4|Di|8||\n");
}

// A value set by the page's script with every character the context
// escapes (quotes, the tilde, line breaks) and characters outside ASCII is
// stored as the script set it.
TEST_F(WebPostOnSqlite, EveryCharacterOfAValueSetInTheBrowserIsStored) {
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  const auto [action, context] = BrowserPost(
      u"chars.html", {"emp.SetItem(1, 2, \"a'b\\nc\\r\\\"~~\\u00e9\\u4e2d\")", "@press [name=save]"});
  ASSERT_EQ(action, u"Update") << Ascii(context);
  EXPECT_EQ(rpSetHTMLAction(r_->report, action.c_str(), context.c_str()), 1) << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, "select hex(name) from emp where id = 1"), "6127620A630D227E7EC3A9E4B8AD\n");
  EXPECT_EQ(Query(file, "select count(*) from emp where name in ('Bo', 'Cy')"), "2\n");
}

// A row outside the buffer fails as the item setters do; rows are neither
// inserted nor deleted through a page that offered nothing for edit, by
// its change group or its action.
TEST_F(WebPostOnSqlite, APageWithoutEditsInsertsAndDeletesNoRows) {
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", (PageContext() + u"((ModifyRow 99 () ((3 0 '7'))))").c_str()), -1);
  EXPECT_EQ(Query(file, kRows), kStored);

  struct Case {
    const char* what;
    void (*make)(RPInstance*);
  } cases[] = {
      {"display-only", [](RPInstance* r) { rpHtmlGenRecord(r)->runtime->displayOnly = 1; }},
      {"read-only", [](RPInstance* r) { r->stateFlags |= RP_STATE_READONLY; }},
      {"no input form", [](RPInstance* r) { r->dataTable->tabSequenced = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t flags = r_->stateFlags;
    const std::int32_t tabs = r_->dataTable->tabSequenced;
    c.make(r_);
    for (const char16_t* action : {u"Update", u"DeleteRow", u"InsertRow", u"AppendRow"}) {
      SCOPED_TRACE(Ascii(action));
      const bool update = action[0] == u'U';
      const std::u16string posted = PageContext() + (update ? u"((DeleteRow ((1 0 '2'))))" : u"()");
      EXPECT_EQ(rpSetHTMLAction(r_->report, action, posted.c_str()), -2) << Ascii(posted);
      EXPECT_EQ(r_->report->RowCount(), 3);
    }
    r_->stateFlags = flags;
    r_->dataTable->tabSequenced = tabs;
    rpHtmlGenRecord(r_)->runtime->displayOnly = 0;
  }
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", PageContext().c_str()), 1);
  EXPECT_EQ(Query(file, kRows), kStored);
}

TEST_F(WebPostOnSqlite, AnUpdateAfterASignedPostBackChangesThePostedRowOnly) {
  const std::string file = Open(kReport);
  if (HasFailure()) return;

  sh_stringbuffer body{};
  rpRenderHTML(r_, 0, 0, nullptr, &body);
  const std::u16string context = rpTestPageContext(rpBufferText(&body), u"emp");
  sh_stringbuffer_delete(&body);
  std::u16string written;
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

// The ids of the report's rows, a line each, as the sqlite3 shell lists them.
std::string Ids(RPInstance* r) {
  std::string out;
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    bool copy = false;
    void* v = b->GetItemValue(i, 1, false, &copy);
    out += (v ? std::to_string(*static_cast<const std::int32_t*>(v)) : "~") + "\n";
    if (copy) b->FreeItemCopy(i, 1, v);
  }
  return out;
}

// A criterion posted for a column, quotes and all, selects the rows whose
// value it is: the rows sqlite3 finds for that value. Sort criteria turn
// the sort row on and order the retrieval.
TEST_F(WebPostOnSqlite, APostedCriterionSelectsTheRowsOfItsValue) {
  Open(kEditPage);
  if (HasFailure()) return;
  db_.Sql(u"insert into emp values(4, 'O''Brien', 6, 'd', 4)");
  db_.Sql(u"insert into emp values(5, 'x'' or ''1''=''1', 7, 'e', 5)");
  ASSERT_EQ(r_->report->Retrieve(nullptr, 0), 5);
  const std::string file = (gDrivers->dir / "edit.sqlite").string();
  struct Case {
    const char16_t* posted;  // as the page's script writes the value
    const char* where;       // the same value for sqlite3
  } cases[] = {
      {u"O~'Brien", "name = 'O''Brien'"},
      {u"x~' or ~'1~'=~'1", "name = 'x'' or ''1''=''1'"},
      {u"Cy", "name = 'Cy'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    const std::u16string query = u"((QUERY 0 () ((2 0 '" + std::u16string(c.posted) + u"'))))";
    ASSERT_EQ(rpSetHTMLAction(r_->report, u"", (PageContext() + query).c_str()), 0);
    ASSERT_NE(r_->stateFlags & RP_STATE_QUERYMODE, 0u);
    // Out of query mode, the retrieval takes the criteria.
    ASSERT_EQ(rpSetHTMLAction(r_->report, u"QueryModeOn", PageContext().c_str()), 0);
    ASSERT_EQ(r_->stateFlags & RP_STATE_QUERYMODE, 0u);
    r_->report->Retrieve(nullptr, 0);
    const std::string expected = Query(file, std::string("select id from emp where ") + c.where + " order by id");
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(Ids(r_), expected);
  }
  EXPECT_EQ(Query(file, "select count(*) from emp"), "5\n");

  ASSERT_EQ(rpSetHTMLAction(r_->report, u"", (PageContext() + u"((QUERYSORT 0 () ((3 0 'D'))))").c_str()), 0);
  EXPECT_NE(r_->stateFlags & RP_STATE_QUERYMODE, 0u);
  EXPECT_NE(r_->optionFlags & RP_OPTION_QUERYSORT, 0u);
  std::u16string order;
  EXPECT_TRUE(RPQueryModeHelper(r_->report).BuildOrderCriteria(&order));
  EXPECT_NE(Ascii(order).find("3 desc"), std::string::npos) << Ascii(order);
}

// An XHTML page of rows read from the database, made under the C locale and
// under one with a decimal comma: under node with the page's own script
// and library, and in the browser, the client object's rows are the
// database's rows as the sqlite3 shell reads them (texts with quotes,
// backslashes, a script end, the script's line separator and line breaks,
// numbers with a point, dates before 1900, nulls), each row keyed as the
// server keys it; in the browser the client object holds the server's
// state string, and the context field it posts starts with it.
TEST_F(WebPostOnSqlite, AnXhtmlPagesClientRowsAreTheDatabasesRows) {
  const std::string file = (gDrivers->dir / "rows.sqlite").string();
  std::remove(file.c_str());
  db_.ctx = kvstg_begin(0);
  db_.Connect(*gDrivers, kSqlite, "rows.sqlite", u"", 0);
  if (HasFailure()) return;
  db_.Sql(u"create table orders(id integer primary key, name varchar(40), amount double, born date)");
  db_.Sql(u"insert into orders values(1, 'it''s \"q\" C:\\new', 1234.5, '1850-06-01')");
  db_.Sql(u"insert into orders values(2, '</script><b>\u2028x', -0.25, null)");
  db_.Sql(u"insert into orders values(3, 'one\ntwo\r\n', null, '1899-12-31')");
  db_.Sql(u"insert into orders values(4, null, 0.000125, '2021-03-05')");
  const std::string stored = SqliteShell(file, "-json \"select id, name, amount, born from orders order by id\"");
  ASSERT_EQ(stored.rfind("[{\"id\":1,", 0), 0u) << stored;
  Retrieve(Def(u"table(column=(type=long key=yes name=id dbname=\"orders.id\") "
               u"column=(type=char(40) name=name dbname=\"orders.name\") "
               u"column=(type=number name=amount dbname=\"orders.amount\") "
               u"column=(type=date name=born dbname=\"orders.born\") "
               u"retrieve=\"select id, name, amount, born from orders order by id\" update=\"orders\")\n"
               u"detail(height=20)\n"
               u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" name=id)\n"
               u"column(band=detail id=2 x=\"60\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
               u"column(band=detail id=3 x=\"160\" y=\"0\" height=\"20\" width=\"60\" tabsequence=20 name=amount)\n"
               u"column(band=detail id=4 x=\"220\" y=\"0\" height=\"20\" width=\"60\" tabsequence=30 name=born)\n"
               u"htmlgen(objectName=\"orders\" selfLink=\"http://kv.test/post\" clientScriptable=\"yes\")\n"),
           4);
  if (HasFatalFailure()) return;

  // The client's rows beside the database's: "same", or both.
  const std::string compare =
      "(function(db) {\n"
      "  function two(n) { return (n < 10 ? '0' : '') + n; }\n"
      "  function value(v) { return v instanceof RP_DateClass ?\n"
      "    ('000' + (v.year + 1900)).slice(-4) + '-' + two(v.month + 1) + '-' + two(v.day) : v; }\n"
      "  var mine = orders.rows.map(function(r) { return [r.key, r[0].state, value(r[1]), value(r[2]),\n"
      "    value(r[3]), value(r[4])]; });\n"
      "  var theirs = db.map(function(r) { return [\"((1 0 '\" + r.id + \"'))\", 0, r.id, r.name, r.amount, r.born]; });\n"
      "  var a = JSON.stringify(mine), b = JSON.stringify(theirs);\n"
      "  return a == b ? 'same' : a + ' <> ' + b;\n"
      "})(" + stored.substr(0, stored.find_last_not_of("\n") + 1) + ")";
  kvshared::locale::testing::UnderTheCAndACommaLocale([&] {
    // The page as a caller of the report asks for it.
    char16_t* answer = rpDescribeRequest(r_->report, u"rowpane.data.xhtml");
    ASSERT_NE(answer, nullptr);
    const std::u16string page = answer;
    kvstg_fee(r_->storage, answer);
    ASSERT_NE(page, u"!");
    const std::u16string context = rpTestPageContext(page, u"orders");
    ASSERT_TRUE(rpWebContextVerify(context, nullptr, nullptr)) << Ascii(page);
    const std::string pageFile = drive_.host() + "/rows.xhtml", scripts = drive_.host() + "/rows.js";
    std::ofstream(pageFile, std::ios::binary) << kvp::text::to_utf8(page);
    ASSERT_EQ(std::system(("/usr/bin/python3 " KV_WEB_SOURCE "/../xhtml/xhtml_outline.py --scripts " + pageFile +
                           " > " + scripts).c_str()),
              0);
    EXPECT_EQ(kvRunPageScripts(scripts, "orders", "console.log(" + compare + ")"), "same\n");

    // The page's elements as a document of their own.
    const std::string document = drive_.host() + "/rows.html";
    std::ofstream(document, std::ios::binary)
        << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>rows</title></head><body>"
        << kvp::text::to_utf8(page) << "</body></html>";
    const KvBrowserRun run = kvRunInBrowser(
        {"@load " + document, compare, "orders.context", "window.__kvSend = true", "orders.Update()", "@post"});
    ASSERT_TRUE(run.ran) << run.output;
    ASSERT_EQ(run.pages.size(), 1u) << run.output;
    const KvBrowserPage& p = run.pages[0];
    EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
    ASSERT_EQ(p.answers.size(), 5u) << run.output;
    EXPECT_EQ(p.answers[0], "same");
    EXPECT_EQ(kvp::text::from_utf8(p.answers[1]), context);
    const std::u16string posted = Field(p.answers[4], "orders_context");
    EXPECT_EQ(posted.substr(0, context.size()), context) << p.answers[4];
    std::u16string written;
    std::u16string_view appended;
    EXPECT_TRUE(rpWebContextVerify(posted, &written, &appended)) << p.answers[4];
  });
}

const char kChromiumAgent[] =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.0.0 Safari/537.36";
const char kIE6Agent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
const char kIE7Agent[] = "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0)";

// The report's pages are made for a server that hosts it.
void Hosted(RPInstance* r) {
  r->hostCallback[0] = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
}

// Two reports of one page that show the same rows: the report that owns
// them, and one that shares them, in other places and under its own object
// name. A value typed into either shows in both and in the client rows of
// both; the owner's Update stores the changes made in either.
TEST_F(WebPostOnSqlite, ReportsSharingRowsShowOneSetOfRowsInTheBrowser) {
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  std::u16string shared = kEditPage;
  shared.replace(shared.find(u"objectName=\"emp\""), 17, u"objectName=\"staff\"");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* sharer = rpCompile(shared.c_str(), error, nullptr, 0);
  ASSERT_NE(sharer, nullptr) << Ascii(error);
  ASSERT_EQ(sharer->report->Init(), 1);
  ASSERT_EQ(r_->report->ShareData(sharer), 0);
  Modify(r_, u"rowpane.htmlgen.shareDataRendering=yes");
  for (const char16_t* request : {u"rowpane.htmlgen.shareDataRendering=yes", u"rowpane.htmlgen.shareDataRenderingAsSlave=yes",
                                  u"rowpane.htmlgen.masterObjectName='emp'"})
    Modify(sharer, request);
  // The two pages' bodies in one document, the owner's first.
  const std::string owner = Body(SavePage(u"owner.html"));
  const std::string sharing = Body(SavePage(u"sharer.html", sharer));
  ASSERT_NE(sharing.find("staff.share(emp);"), std::string::npos) << sharing;
  ASSERT_EQ(sharing.find("staff.rows["), std::string::npos) << sharing;
  const std::string page = drive_.host() + "/both.html";
  std::ofstream(page, std::ios::binary) << "<HTML>\n<BODY>\n" << owner << sharing << "</BODY>\n</HTML>\n";
  const std::string both =
      "[emp.GetItem(2, 3), staff.GetItem(2, 3), emp.GetItem(3, 2), staff.GetItem(3, 2), "
      "document.getElementById('emp_1_3').value, document.getElementById('staff_1_3').value, "
      "document.getElementById('emp_2_2').value, document.getElementById('staff_2_2').value, "
      "emp.ModifiedCount(), staff.ModifiedCount()].join()";
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + page, both,                                                   // 0
      "@type #emp_1_3 99", "@press #staff_0_2", both,                          // 1 to 3
      "@type #staff_2_2 Di", "@press #emp_0_2", both,                          // 4 to 6
      "window.__kvSend = true", "@press [name=save]", "@post"});               // 7 to 9
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 10u) << run.output;
  EXPECT_EQ(p.answers[0], "4,4,Cy,Cy,4,4,Cy,Cy,0,0") << run.output;
  EXPECT_EQ(p.answers[3], "99,99,Cy,Cy,99,99,Cy,Cy,1,1") << run.output;
  EXPECT_EQ(p.answers[6], "99,99,Di,Di,99,99,Di,Di,2,2") << run.output;
  const std::string& form = p.answers[9];
  ASSERT_EQ(Field(form, "emp_action"), u"Update") << form;
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", Field(form, "emp_context").c_str()), 1) << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, kRows), "1|Ann|3|a|1\n2|Bo|99|b|2\n3|Di|5|c|3\n");
  r_->report->ShareDataOff();
  sharer->report->Destroy();
}

// A date field with a calendar, on rows with a date read from the
// database: the calendar opens below the field at the month of its date,
// that day marked; it moves to the next month, and the day clicked there
// goes to the row and the field, and Update stores it.
TEST_F(WebPostOnSqlite, TheCalendarShowsTheDaysOfTheFieldsMonthAndGivesTheRowTheDayClicked) {
  const std::u16string page = Def(
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
      u"column=(type=date update=yes name=born dbname=\"emp.born\") "
      u"column=(type=datetime update=yes name=seen dbname=\"emp.seen\") "
      u"retrieve=\"select id, born, seen from emp order by id\" update=\"emp\" updatewhere=0)\n"
      u"header(height=24) detail(height=24)\n"
      u"button(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Update\" action=\"13\" name=save)\n"
      u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"20\" width=\"60\" edit.displayonly=yes name=id)\n"
      u"column(band=detail id=2 x=\"60\" y=\"2\" height=\"20\" width=\"100\" tabsequence=10 name=born "
      u"editmask.mask=\"mm/dd/yyyy\" editmask.ddcalendar=yes)\n"
      u"column(band=detail id=3 x=\"160\" y=\"2\" height=\"20\" width=\"140\" tabsequence=20 name=seen "
      u"editmask.mask=\"mm/dd/yyyy hh:mm\" editmask.ddcalendar=yes)\n"
      u"htmlgen(objectName=\"emp\" selfLink=\"http://kv.test/post\" clientScriptable=\"yes\" browser=\"" +
      kvp::text::from_utf8(kChromiumAgent) + u"\")\n");
  const std::string file = Open(kEditPage);
  if (HasFailure()) return;
  r_->report->Destroy();
  r_ = nullptr;
  db_.Sql(u"alter table emp add column born date");
  db_.Sql(u"alter table emp add column seen timestamp");
  db_.Sql(u"update emp set born = '2021-01-' || (10 + id), seen = '2021-01-' || (10 + id) || ' 08:30:00'");
  Retrieve(page, 3);
  if (HasFatalFailure()) return;
  // The calendar's month, its marked days, its place against the field,
  // and whether it shows.
  const std::string calendar =
      "(function () { var b = document.getElementById('emp_calendar'), f = document.querySelector('[name=born_1]'); "
      "if (b == null) return 'none'; var m = document.getElementById('emp_calMonth'); "
      "var marked = Array.prototype.filter.call(b.querySelectorAll('td'), function (d) { "
      "return d.style.backgroundColor == 'navy'; }).map(function (d) { return d.textContent; }); "
      "return [b.style.display, m ? m.textContent : '', marked.join('+'), b.querySelectorAll('[id^=emp_calDay]').length, "
      "b.style.display == 'none' ? '-' : b.getBoundingClientRect().top == f.getBoundingClientRect().bottom, "
      "document.getElementById('emp_calFrame').style.display].join(); })()";
  const std::vector<std::string> a = InTheBrowser(u"calendar.html", {
      "@press [name=born_1]", calendar,                    // 1, 2
      "@press #emp_calNext", calendar,                     // 3, 4
      "@press #emp_calDay17", calendar,                    // 5, 6
      "[String(emp.GetItem(2, 2)), document.querySelector('[name=born_1]').value, emp.ModifiedCount()].join()",  // 7
      // Another field's focus closes the calendar.
      "@press [name=born_0]", "@press [name=id_2]", calendar,  // 8 to 10
      // A datetime keeps its time of day.
      "@press [name=seen_2]", "@press #emp_calDay20", "String(emp.GetItem(3, 3))",  // 11 to 13
      "@press [name=save]"});
  EXPECT_EQ(a[2], "block,January 2021,12,31,true,block");
  EXPECT_EQ(a[4], "block,February 2021,,28,true,block");
  EXPECT_EQ(a[6], "none,February 2021,,28,-,none");
  EXPECT_EQ(a[7], "2021-02-17,02/17/2021,1");
  EXPECT_EQ(a[10], "none,January 2021,11,31,-,none");
  EXPECT_EQ(a[13], "2021-01-20 08:30:00");
  EXPECT_EQ(Field(a.back(), "emp_action"), u"Update") << a.back();
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", Field(a.back(), "emp_context").c_str()), 1)
      << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, "select id, born, datetime(seen) from emp order by id"),
            "1|2021-01-11|2021-01-11 08:30:00\n2|2021-02-17|2021-01-12 08:30:00\n3|2021-01-13|2021-01-20 08:30:00\n");
}

// A page whose column chooses its value from a drop-down report of kinds,
// each a code and a label, retrieved with the page's rows.
std::u16string KindsPage(const std::string& browser) {
  return Def(
      u"rowpane(htmlrp=yes units=1)\n"
      u"table(column=(type=long key=yes name=id dbname=\"emp.id\") "
      u"column=(type=char(30) update=yes name=name dbname=\"emp.name\") "
      u"column=(type=char(10) update=yes name=note dbname=\"emp.note\") "
      u"retrieve=\"select id, name, note from emp order by id\" update=\"emp\" updatewhere=0)\n"
      u"header(height=24) detail(height=24)\n"
      u"button(band=header x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Update\" action=\"13\" name=save)\n"
      u"column(band=detail id=1 x=\"0\" y=\"2\" height=\"20\" width=\"60\" edit.displayonly=yes name=id)\n"
      u"column(band=detail id=2 x=\"60\" y=\"2\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
      u"column(band=detail id=3 x=\"160\" y=\"2\" height=\"20\" width=\"120\" tabsequence=20 name=note "
      u"ddrp.name=\"kinds\" ddrp.displaycolumn=\"label\" ddrp.datacolumn=\"code\" ddrp.autoretrieve=yes)\n"
      u"htmlgen(objectName=\"emp\" selfLink=\"http://kv.test/post\" clientScriptable=\"yes\" browser=\"" +
      kvp::text::from_utf8(browser) + u"\")\n");
}

// The report of the kinds, as the report file would give it; with a
// label to edit and settings, a page object of its own.
std::u16string KindsReport(const std::u16string& rowpane, const std::u16string& more) {
  return Def(rowpane + u"\n"
             u"table(column=(type=char(10) key=yes name=code dbname=\"kinds.code\") "
             u"column=(type=char(20) update=yes name=label dbname=\"kinds.label\") "
             u"retrieve=\"select code, label from kinds order by code\" update=\"kinds\")\n"
             u"detail(height=20)\n"
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"40\" name=code)\n"
             u"column(band=detail id=2 x=\"40\" y=\"0\" height=\"20\" width=\"80\" name=label" +
             more);
}
RPInstance* load_kinds(RPInstance*, const char16_t* name) {
  if (std::u16string_view(name) != u"kinds") return nullptr;
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* child = rpCompile(KindsReport(u"rowpane(units=1)", u")\nhtmlgen(generateJavaScript=\"yes\")\n").c_str(), error, nullptr, 0);
  EXPECT_NE(child, nullptr) << Ascii(error);
  return child;
}
// The kinds as a drop-down whose rows are those of the page's kinds object.
RPInstance* load_shared_kinds(RPInstance* context, const char16_t* name) {
  RPInstance* child = load_kinds(context, name);
  if (!child) return nullptr;
  for (const char16_t* request : {u"rowpane.htmlgen.shareDataRenderingAsSlave=yes", u"rowpane.htmlgen.masterObjectName='kinds'"})
    Modify(child, request);
  return child;
}

// Pages in report windows, whose drop-down reports the editors make and
// retrieve on the page's connection, as the library's load installs them.
class WebDropDownOnSqlite : public WebPostOnSqlite {
 protected:
  void SetUp() override {
    WebPostOnSqlite::SetUp();
    kvp::testing::reset_all();
    rpSetDataStoreHWndBehavior(1);
    rpInstallEditors();
    rpInstallControlDataServices();
    previous_ = rpSetDropDownLoader(load_kinds);
    kvp::testing::register_test_class(u"kvwebowner", kvp::testing::handler_proc);
    owner_ = kvp::usr::create_window(0, u"kvwebowner", u"", kvp::WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                                     nullptr, nullptr);
  }
  void TearDown() override {
    WebPostOnSqlite::TearDown();
    rpSetDropDownLoader(previous_);
    rpSetColumnEditorHooks(nullptr);
    kvp::testing::reset_all();
  }
  RPDropDownLoader previous_ = nullptr;
  kvp::HWND owner_ = nullptr;
};

// The rows of a drop-down report read from the database are the choices of
// its column in the browser, shown by their labels, and the one a user
// takes gives the row its code, which Update stores. A current browser
// gets a list of the choices; a page for an older one with a server that
// hosts it gets a box of the child's page below the cell, which a click on
// a row of it, or the arrow keys and Enter, choose from.
TEST_F(WebDropDownOnSqlite, TheChosenRowOfADropDownReportGivesTheRowItsDataValue) {
  const std::string select = "document.querySelector('[name=note_1]')";
  const std::string choices = "Array.prototype.map.call(" + select + ".options, function (o) { "
                              "return o.text + '=' + o.value; }).join()";
  {
    SCOPED_TRACE("a list");
    const std::string file = Open(KindsPage(kChromiumAgent), owner_);
    if (HasFailure()) return;
    const std::vector<std::string> a = InTheBrowser(u"list.html", {
        choices,                                                                  // 1
        "@press [name=note_1]", "@key ArrowDown", "@key Enter", "@press [name=name_0]",
        "[emp.GetItem(2, 3), " + select + ".value, emp.ModifiedCount()].join()",  // 6
        "@press [name=save]"});
    EXPECT_EQ(a[1], "Apple=a,Be'an=b,Cherry=c");
    EXPECT_EQ(a[6], "c,c,1");
    EXPECT_EQ(Field(a.back(), "emp_action"), u"Update") << a.back();
    EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", Field(a.back(), "emp_context").c_str()), 1)
        << Ascii(db_.block->message);
    EXPECT_EQ(Query(file, "select note from emp order by id"), "a\nc\nc\n");
    r_->report->Destroy();
    r_ = nullptr;
    db_.Disconnect();
    kvstg_end(db_.ctx);
    db_.ctx = nullptr;
  }
  SCOPED_TRACE("a box");
  const std::string file = Open(KindsPage(kIE6Agent), owner_);
  if (HasFailure()) return;
  Hosted(r_);
  const std::string box = "document.getElementById('emp_note_ddrp')";
  // Whether the box is open, where it stands against the cell, and the row marked.
  const std::string state =
      "(function () { var b = " + box + ", c = document.getElementById('emp_1_3'); "
      "var marked = Array.prototype.filter.call(b.querySelectorAll('[id]'), function (e) { "
      "return e.style.backgroundColor == 'blue'; }).map(function (e) { return e.id; }); "
      "return [b.style.display, b.getBoundingClientRect().top == c.getBoundingClientRect().bottom, "
      "b.getBoundingClientRect().left == c.getBoundingClientRect().left, marked.join('+')].join(); })()";
  const std::string shown = "[emp.GetItem(2, 3), document.querySelector('[name=note_1]').value, " + box +
                            ".style.display].join()";
  const std::vector<std::string> a = InTheBrowser(u"box.html", {
      shown,                                                       // 1
      "@press [name=note_1]", state,                               // 2, 3
      "@press [id=emp_note_detail_2]", shown,                      // 4, 5
      "@press [name=note_0]", "@key ArrowDown", "@key Enter",      // 6 to 8
      "[emp.GetItem(1, 3), document.querySelector('[name=note_0]').value, emp.ModifiedCount()].join()",  // 9
      // Another field's focus closes the box.
      "@press [name=note_0]", "@press [name=name_1]", box + ".style.display",  // 10 to 12
      "@press [name=save]"});
  EXPECT_EQ(a[1], "b,Be'an,none");
  EXPECT_EQ(a[3], "block,true,true,emp_note_detail_1");
  EXPECT_EQ(a[5], "c,Cherry,none");
  EXPECT_EQ(a[9], "b,Be'an,2");
  EXPECT_EQ(a[12], "none");
  EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", Field(a.back(), "emp_context").c_str()), 1)
      << Ascii(db_.block->message);
  EXPECT_EQ(Query(file, "select note from emp order by id"), "b\nc\nc\n");
}

// The box of a drop-down report's cell answers the keys on a page for a
// browser of version 7 as on one for version 6: reached with Tab (the
// cells of the column follow the names in the tab order), the cell's
// ArrowDown opens the box at the cell's choice, the next marks the row
// below, Enter gives the row that row's code and closes the box, and Escape
// closes an open box and changes nothing. Update stores the code.
TEST_F(WebDropDownOnSqlite, TheKeysOfADropDownReportsCellChooseOnPagesForEveryVersion) {
  for (const char* agent : {kIE7Agent, kIE6Agent}) {
    SCOPED_TRACE(agent);
    if (r_) {  // the page before, and its database
      r_->report->Destroy();
      r_ = nullptr;
      db_.Disconnect();
      kvstg_end(db_.ctx);
      db_.ctx = nullptr;
    }
    const std::string file = Open(KindsPage(agent), owner_);
    if (HasFailure()) return;
    Hosted(r_);
    // The focused field, whether the box is open, and the row an open box marks.
    const std::string state =
        "(function () { var b = document.getElementById('emp_note_ddrp'); "
        "var marked = Array.prototype.filter.call(b.querySelectorAll('[id]'), function (e) { "
        "return e.style.backgroundColor == 'blue'; }).map(function (e) { return e.id; }); "
        "return [document.activeElement.name, b.style.display, b.style.display == 'none' ? '' : marked.join('+')].join(); })()";
    const std::string items = "[emp.GetItem(1, 3), emp.GetItem(2, 3), document.querySelector('[name=note_0]').value, "
                              "document.querySelector('[name=note_1]').value, emp.ModifiedCount()].join()";
    const std::vector<std::string> a = InTheBrowser(u"keys.html", {
        "@press [name=name_2]", "@key Tab", state,                    // 1 to 3
        "@key ArrowDown", state, "@key ArrowDown", state,             // 4 to 7
        "@key Enter", state, items,                                   // 8 to 10
        "@key Tab", "@key ArrowDown", "@key ArrowDown", state,        // 11 to 14
        "@key Escape", state, items,                                  // 15 to 17
        "@press [name=save]"});
    EXPECT_EQ(a[3], "note_0,none,");
    EXPECT_EQ(a[5], "note_0,block,emp_note_detail_0");
    EXPECT_EQ(a[7], "note_0,block,emp_note_detail_1");
    EXPECT_EQ(a[9], "note_0,none,");
    EXPECT_EQ(a[10], "b,b,Be'an,Be'an,1");
    EXPECT_EQ(a[14], "note_1,block,emp_note_detail_2");
    EXPECT_EQ(a[16], "note_1,none,");
    EXPECT_EQ(a[17], "b,b,Be'an,Be'an,1");
    EXPECT_EQ(Field(a.back(), "emp_action"), u"Update") << a.back();
    EXPECT_EQ(rpSetHTMLAction(r_->report, u"Update", Field(a.back(), "emp_context").c_str()), 1)
        << Ascii(db_.block->message);
    EXPECT_EQ(Query(file, "select note from emp order by id"), "b\nb\nc\n");
  }
}

// A drop-down report whose child shows the rows of another page object of
// the page (the kinds, editable there): its choices are that object's rows,
// and a label changed there is the choice's, in the fields that show it too.
TEST_F(WebDropDownOnSqlite, ADropDownReportSharingAPageObjectsRowsChoosesAmongThem) {
  rpSetDropDownLoader(load_shared_kinds);
  Open(KindsPage(kIE6Agent), owner_);
  if (HasFailure()) return;
  Hosted(r_);
  Modify(r_, u"rowpane.htmlgen.shareDataRendering=yes");
  char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
  RPInstance* kinds = rpCompile(
      KindsReport(u"rowpane(htmlrp=yes units=1)", u" tabsequence=10)\nhtmlgen(objectName=\"kinds\" clientScriptable=\"yes\")\n")
          .c_str(),
      error, nullptr, 0);
  ASSERT_NE(kinds, nullptr) << Ascii(error);
  ASSERT_EQ(kinds->report->Init(), 1);
  Modify(kinds, u"rowpane.htmlgen.shareDataRendering=yes");
  kinds->dataTable->transaction = db_.block;
  ASSERT_EQ(kinds->report->Retrieve(nullptr, 0), 3);
  const std::string kindsBody = Body(SavePage(u"kinds.html", kinds));
  const std::string empBody = Body(SavePage(u"emp.html"));
  ASSERT_NE(empBody.find("emp.note_DDRPObj.share(kinds);"), std::string::npos) << empBody;
  const std::string page = drive_.host() + "/both.html";
  std::ofstream(page, std::ios::binary) << "<HTML>\n<BODY>\n" << kindsBody << empBody << "</BODY>\n</HTML>\n";
  const std::string choices =
      "[emp.note_options.map(function (o) { return o.join('='); }).join('/'), "
      "document.querySelector('[name=note_1]').value, emp.note_DDRPObj.master == kinds].join()";
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + page, choices,                                      // 0
      "@type #kinds_1_2 Bean", "@press #kinds_0_2", choices,         // 1 to 3
      "@press [name=note_0]", "@press [id=emp_note_detail_1]",       // 4, 5
      "[emp.GetItem(1, 3), document.querySelector('[name=note_0]').value].join()"});  // 6
  ASSERT_TRUE(run.ran) << run.output;
  ASSERT_EQ(run.pages.size(), 1u) << run.output;
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << run.output;
  ASSERT_EQ(p.answers.size(), 7u) << run.output;
  EXPECT_EQ(p.answers[0], "Apple=a/Be'an=b/Cherry=c,Be'an,true") << run.output;
  EXPECT_EQ(p.answers[3], "Apple=a/Bean=b/Cherry=c,Bean,true") << run.output;
  EXPECT_EQ(p.answers[6], "b,Bean") << run.output;
  kinds->report->Destroy();
}

}  // namespace
