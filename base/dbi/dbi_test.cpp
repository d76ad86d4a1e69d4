// The DBI_ calls against a stand-in interface library (libkvfak120.so).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/dbi/dbcontrol.h"
#include "base/dbi/dbi.h"
#include "base/values/test_support.h"
#include "platform/dl/dl.h"

namespace {

// Reads and sets the exported globals of the library that the block's login loaded. The pointers
// go straight into that library, so the block needs a loaded module, and a Fake must not be used
// once the library is unloaded.
struct Fake {
  std::int32_t* codes;
  std::int32_t* count;
  std::int32_t* failCode;
  explicit Fake(KvDbRequest* b)
      : codes(static_cast<std::int32_t*>(kvp::dl::get_proc_address(b->module, "kvfak_codes"))),
        count(static_cast<std::int32_t*>(kvp::dl::get_proc_address(b->module, "kvfak_count"))),
        failCode(static_cast<std::int32_t*>(kvp::dl::get_proc_address(b->module, "kvfak_fail_code"))) {}
  // Copies the recorded codes and sets the count to 0, so the next take gives just what was sent
  // in between. The record belongs to the library, not to a block: codes from login or from an
  // earlier test are still in it until someone takes them, which is why many tests call take right
  // after login.
  std::vector<std::int32_t> take() {
    std::vector<std::int32_t> v(codes, codes + *count);
    *count = 0;
    return v;
  }
};

// Gives each test a storage context of its own, begun before it and ended after it; the blocks
// that login makes live in that context.
class DbiTest : public ::testing::Test {
 protected:
  void SetUp() override { ctx = kvstg_begin(0); }
  void TearDown() override { kvstg_end(ctx); }
  // Drops the return code of DBI_LogIn and hands back the block, so tests of failed logins can
  // read status and message from it. The settings text turns CommitOnDisconnect off, which later
  // tests rely on as the starting value.
  KvDbRequest* login(const char16_t* vendor, std::uint32_t flags = 0) {
    KvDbRequest* b = nullptr;
    DBI_LogIn(ctx, vendor, u"srv", u"id", u"pw", u"CommitOnDisconnect='No'", flags, &b);
    return b;
  }
  kvstg_context* ctx = nullptr;
};

TEST_F(DbiTest, LogInLoadsTheVendorsLibraryAndSendsItsRequests) {
  KvDbRequest* b = login(u"Fake");
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->status, 0) << std::string(b->message, b->message + 40).c_str();
  ASSERT_NE(b->router, nullptr);
  Fake fake(b);
  // The comparison is exact, so the library's record has to be empty when this login starts.
  EXPECT_EQ(fake.take(), (std::vector<std::int32_t>{KVDB_REQ_POOL_ASK, KVDB_REQ_LOGIN}));
  EXPECT_EQ(b->commitOnDisconnect, 0);
  EXPECT_EQ(std::u16string(b->logPass), u"pw");

  EXPECT_EQ(DBI_Connect(b, u"db", u"user", nullptr, u""), 0);
  EXPECT_EQ(std::u16string(b->database), u"db");
  EXPECT_EQ(b->password, nullptr);

  // A bind that fails stops the execute.
  *fake.failCode = KVDB_REQ_BIND;
  EXPECT_EQ(DBI_Execute(b, 1, u"select 1"), KVDB_ERROR);
  *fake.failCode = 0;
  // A null text runs the statement the block already holds; the failed call above had stored
  // "select 1" before its bind was refused.
  EXPECT_EQ(DBI_Execute(b, 1, nullptr), 0);
  EXPECT_EQ(std::u16string(b->statement), u"select 1");
  // The first bind is the refused one and has no execute after it; the second bind and the execute
  // belong to the repeated call.
  EXPECT_EQ(fake.take(), (std::vector<std::int32_t>{KVDB_REQ_CONNECT, KVDB_REQ_BIND, KVDB_REQ_BIND, KVDB_REQ_EXECUTE}));

  // A statement text the caller put into the block stays the caller's.
  char16_t mine[] = u"select 3";
  // The array is on the stack, so the next execute may only replace this pointer; writing through
  // it would change mine, and freeing it would be an error.
  b->statement = mine;
  EXPECT_EQ(DBI_Execute(b, 0, u"select 4"), 0);
  EXPECT_EQ(std::u16string(b->statement), u"select 4");
  EXPECT_EQ(std::u16string(mine), u"select 3");
  fake.take();

  // DescribeOutput runs its chain when the interface answers 177.
  EXPECT_EQ(DBI_DescribeOutput(b, u"select 2"), 0);
  EXPECT_EQ(fake.take(), (std::vector<std::int32_t>{177, 2, 175, 5, 179}));

  EXPECT_EQ(DBI_Disconnect(b), 0);
  // A disconnect sends the terminate request as well, so tests that end with DBI_Disconnect make
  // no call to DBI_TerminateSQL.
  EXPECT_EQ(fake.take(), (std::vector<std::int32_t>{KVDB_REQ_DISCONNECT, KVDB_REQ_TERMINATE}));
}

TEST_F(DbiTest, DescribeExtraAsksPerColumnOrFails) {
  KvDbRequest* b = login(u"Fake");
  ASSERT_NE(b, nullptr);
  Fake fake(b);
  fake.take();
  // Describe-extra needs a select list.
  shlist* columns = reinterpret_cast<shlist*>(1);
  // The pointer was preset to 1, so finding null afterwards proves that the call clears its output
  // even when it fails. The empty record shows that the missing list is noticed before anything is
  // sent.
  EXPECT_EQ(DBI_DescribeExtra(b, u"select a from t", &columns), KVDB_ERROR);
  EXPECT_EQ(std::u16string(b->message), u"Where is my column list?!");
  EXPECT_EQ(columns, nullptr);
  EXPECT_TRUE(fake.take().empty());
  // An interface that does not fill a whole select list (109 answers 0) is
  // asked per column of a named table; the catalog's tables are read once.
  b->columns = shlist_new(b->storage, b->pool);
  KvDbColumnDesc a{}, x{};
  a.name = const_cast<char16_t*>(u"a");
  // Four bytes are the letter and its terminator, two UTF-16 units.
  std::memcpy(a.table, u"t", 4);
  x.name = const_cast<char16_t*>(u"x");  // an expression: no table
  shlist_insert(b->columns, &a);
  shlist_insert(b->columns, &x);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(DBI_DescribeExtra(b, u"select a, 1 x from t", &columns), 0);
    // The answer is the block's own list and not a second one, so it is deleted once, through the
    // block.
    EXPECT_EQ(columns, b->columns);
  }
  // Nine codes: three catalog reads in the first round, then three requests for column a in each
  // of the two rounds. Column x has no table and adds none.
  EXPECT_EQ(fake.take(), (std::vector<std::int32_t>{KVDB_REQ_CATALOG_RULES, KVDB_REQ_CATALOG_FORMATS,
                                                    KVDB_REQ_CATALOG_EDIT_STYLES, KVDB_REQ_FIND_TABLE_ATTRIBUTES,
                                                    KVDB_REQ_DESCRIBE_EXTRA_ASK, KVDB_REQ_COLUMN_ATTRIBUTES,
                                                    KVDB_REQ_FIND_TABLE_ATTRIBUTES, KVDB_REQ_DESCRIBE_EXTRA_ASK,
                                                    KVDB_REQ_COLUMN_ATTRIBUTES}));
  shlist_delete(b->columns);
  b->columns = nullptr;
  // A catalog the connection does not use is not asked.
  b->catalogUnavailable = 1;
  // Marks the catalog as unread again. If it still counted as read, an empty record would prove
  // nothing about catalogUnavailable.
  b->catalogLoaded = 0;
  b->columns = shlist_new(b->storage, b->pool);
  EXPECT_EQ(DBI_DescribeExtra(b, u"select a from t", &columns), 0);
  EXPECT_TRUE(fake.take().empty());
  shlist_delete(b->columns);
  b->columns = nullptr;
  DBI_Disconnect(b);
}

TEST_F(DbiTest, FreeLibraryFlagUnloadsTheLibraryWithTheBlock) {
  // "FAL" is loaded by nothing else: with the flag, each block loads it
  // afresh, so its record of codes starts empty every time.
  for (int round = 0; round < 2; ++round) {
    KvDbRequest* b = login(u"FAL", KVDB_FREE_LIBRARY);
    ASSERT_EQ(b->status, 0) << std::string(b->message, b->message + 40).c_str();
    // A library left loaded from the round before would still hold that round's codes and give
    // more than 2. The Fake is made anew in each round because pointers into the unloaded library
    // are dead.
    EXPECT_EQ(*Fake(b).count, 2);
    DBI_TerminateSQL(b);
  }
  // Without it the library stays loaded and its record goes on.
  KvDbRequest* kept = login(u"FAKE");
  std::int32_t before = *Fake(kept).count;
  DBI_TerminateSQL(kept);
  KvDbRequest* b = login(u"FAKE");
  EXPECT_EQ(*Fake(b).count, before + 3);
  DBI_TerminateSQL(b);
}

TEST_F(DbiTest, VendorsThatNameNoLibraryFailWithText) {
  // A vendor text and words its error message must contain. The first four are refused for their
  // form; XYZ is well formed, but no library can be loaded for it.
  struct Case {
    const char16_t* vendor;
    const char16_t* words;
  } cases[] = {
      {u"OD/BC", u"does not name"}, {u"../x", u"does not name"}, {u"", u"does not name"},
      {u"O.", u"does not name"},    {u"XYZ", u"could not be loaded"},
  };
  for (auto& c : cases) {
    // A failed login still gives a block, because the message is read from it, and that block has
    // to be ended like a good one.
    KvDbRequest* b = login(c.vendor);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->status, KVDB_ERROR);
    EXPECT_EQ(b->sqlCode, KVDB_SQL_ERROR);
    EXPECT_EQ(b->router, nullptr);
    EXPECT_NE(std::u16string(b->message).find(c.words), std::u16string::npos);
    // Requests on such a block fail without reaching anything.
    EXPECT_EQ(DBI_Commit(b), KVDB_ERROR);
    DBI_TerminateSQL(b);
  }
}

TEST_F(DbiTest, DateStringGivesTheWholeLiteralOrNothing) {
  KvDbRequest* b = login(u"FAKE");
  SHTime t{0, 124, 2, 5, SHTIME_NO_TIME, 0, 0};
  char16_t out[64];
  EXPECT_EQ(DBI_DateString(b, &t, out, 64), 0);
  EXPECT_EQ(std::u16string(out), u"{d '2024-03-05'}");
  t.microseconds = 1;
  char16_t small[12];
  EXPECT_EQ(DBI_DateString(b, &t, small, 12), KVDB_ERROR);
  EXPECT_EQ(small[0], 0);
  DBI_Disconnect(b);
}

TEST_F(DbiTest, CursorConnectGivesACopyWhenTheInterfaceWantsOne) {
  KvDbRequest* b = login(u"FAKE");
  KvDbRequest* cursor = nullptr;
  EXPECT_EQ(DBI_CursorConnect(b, &cursor), 0);
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->parent, b);
  EXPECT_EQ(cursor->router, b->router);
  // The cursor goes first, while the block that its parent field points to still exists.
  DBI_Disconnect(cursor);
  DBI_Disconnect(b);
}

TEST_F(DbiTest, DBHandleAsksTheInterfaceUnlessTheKindIsTheBlock) {
  KvDbRequest* b = login(u"FAKE");
  Fake fake(b);
  fake.take();
  int native = 0;
  b->nativeHandle = &native;
  struct Case {
    std::int16_t kind;
    void* expected;
    std::vector<std::int32_t> sent;
  } cases[] = {
      {KVDB_HANDLE_CONNECTION, &native, {KVDB_REQ_DB_HANDLE}},
      {KVDB_HANDLE_STATEMENT, b, {KVDB_REQ_DB_HANDLE}},
      {KVDB_HANDLE_BLOCK, b, {}},
  };
  for (auto& c : cases) {
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(DBI_DBHandle(b, c.kind, &handle), 0);
    EXPECT_EQ(handle, c.expected) << c.kind;
    EXPECT_EQ(fake.take(), c.sent) << c.kind;
  }
  EXPECT_EQ(DBI_IsConnFromServer(b), 0);
  DBI_Disconnect(b);
}

TEST_F(DbiTest, NewDBParmKeepsTheTextRereadsItsSettingsAndTellsTheInterface) {
  KvDbRequest* b = login(u"FAKE");
  Fake fake(b);
  fake.take();
  EXPECT_EQ(b->commitOnDisconnect, 0);
  EXPECT_EQ(DBI_NewDBParm(b, u"DecimalSeparator=',',DisableBind=1"), 0);
  EXPECT_EQ(std::u16string(b->dbParm), u"DecimalSeparator=',',DisableBind=1");
  // The new text lacks the setting, so the value returns to 1 instead of keeping the 'No' from
  // login.
  EXPECT_EQ(b->commitOnDisconnect, 1);
  // The comma inside the quotes is the value and does not end the setting.
  EXPECT_EQ(b->decimalSeparator, u',');
  EXPECT_EQ(fake.take(), (std::vector<std::int32_t>{KVDB_REQ_NEW_DBPARM}));
  // Setting names match in any case and values may stand without quotes. The separator, absent
  // from this text, goes back to the point.
  EXPECT_EQ(DBI_NewDBParm(b, u"commitondisconnect=no"), 0);
  EXPECT_EQ(b->commitOnDisconnect, 0);
  EXPECT_EQ(b->decimalSeparator, u'.');
  DBI_Disconnect(b);
}

TEST_F(DbiTest, BlobRequestsClearTheFieldsTheySet) {
  KvDbRequest* b = login(u"FAKE");
  const std::uint8_t blob[6] = {2, 0, 0, 0, 0xAB, 0xCD};
  EXPECT_EQ(DBI_WriteBlob(b, nullptr, nullptr, u"c", u"t", u"where k = 1", blob), 0);
  // Back at 0 after the call, so the block keeps no pointer to the caller's blob.
  EXPECT_EQ(b->input1, 0);
  void* read = nullptr;
  EXPECT_EQ(DBI_ReadBlob(b, nullptr, nullptr, u"c", u"t", u"where k = 1", &read), 0);
  EXPECT_EQ(b->input1, 0);
  EXPECT_EQ(b->answer, 0);
  DBI_Disconnect(b);
}

TEST(DbiLoadString, FormatsIntoOneBufferCutAt249) {
  EXPECT_EQ(std::u16string(DBI_LoadString(1103, 3, 7)), u"Line: 3, Position: 7.");
  EXPECT_EQ(std::u16string(DBI_LoadString(1102)), u"XML Parsing Error");
  EXPECT_EQ(std::u16string(DBI_LoadString(1115, 2, u"amount")), u"ROWPANE COLUMN: 2, NAME: 'amount'");
  // The next call overwrites the buffer of the last.
  const char16_t* first = DBI_LoadString(1101);
  // Both calls return the same address, so a caller that needs a text for longer must copy it
  // before the next call.
  EXPECT_EQ(DBI_LoadString(1110), first);
  EXPECT_EQ(std::u16string(first), u"CREATING SAX PARSER.");
  std::u16string name(600, u'x');
  std::u16string text = DBI_LoadString(1109, name.c_str());
  // The 27 units of fixed text leave room for 222 of the 600 letters.
  EXPECT_EQ(text.size(), KVDB_LOAD_STRING_SIZE - 1);
  EXPECT_EQ(text.substr(0, 27), u"USING XML IMPORT TEMPLATE: ");
  // An unknown number gives an empty text and not null; a null would break the string built here.
  EXPECT_EQ(std::u16string(DBI_LoadString(1099)), u"");
}

TEST_F(DbiTest, SyntaxBuffersGrowLayOutLinesAndKeepTheStatements) {
  KvDbRequest* b = login(u"FAKE");
  KvDbSyntax* buffer = nullptr;
  // An estimate of one line: a longer statement grows the buffer.
  ASSERT_EQ(DBI_StartSyntax(b, 1, nullptr, 5, &buffer), 0);
  std::u16string first(130, u'a');
  // A length of -1 takes the whole text; the 2 further down takes just "b," from "b,c".
  ASSERT_EQ(DBI_AppendSyntax(buffer, first.c_str(), -1), 0);
  ASSERT_EQ(DBI_FinishLine(b, 0, buffer), 0);
  ASSERT_EQ(DBI_AppendSyntax(buffer, u"b,c", 2), 0);
  ASSERT_EQ(DBI_FinishLine(b, 1, buffer), 0);
  std::u16string text(buffer->text);
  // Lines are filled with blanks to a multiple of 120 units: the 130 letters take two lines, 240
  // units, and the second piece, indented by seven blanks, fills the third.
  ASSERT_EQ(text.size(), 360u);
  EXPECT_EQ(text.substr(0, 130), first);
  EXPECT_EQ(text.substr(130, 110), std::u16string(110, u' '));
  EXPECT_EQ(text.substr(240, 9), u"       b,");
  EXPECT_GT(buffer->widest, 5);  // measured on the screen's context
  ASSERT_EQ(DBI_AddSyntaxLine(b, buffer), 0);
  DBI_EndSyntax(b, buffer);

  // Without layout the statement stays one line and nothing is measured.
  b->noLayout = 1;
  ASSERT_EQ(DBI_StartSyntax(b, 2, nullptr, 5, &buffer), 0);
  DBI_AppendSyntax(buffer, u"drop x", -1);
  DBI_FinishLine(b, 0, buffer);
  DBI_AppendSyntax(buffer, u" y", -1);
  DBI_FinishLine(b, 1, buffer);
  EXPECT_EQ(std::u16string(buffer->text), u"drop x y");
  EXPECT_EQ(buffer->widest, 5);
  DBI_AddSyntaxLine(b, buffer);
  DBI_EndSyntax(b, buffer);
  ASSERT_NE(b->statementList, nullptr);
  EXPECT_EQ(shlist_get_count(b->statementList), 2);
  // Read after both buffers were ended, so the list must hold statements that do not depend on
  // them.
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(shlist_get_first(b->statementList))), text);
  DBI_DeleteSyntaxList(b);
  EXPECT_EQ(b->statementList, nullptr);

  // A lone line feed, a lone carriage return and an existing pair each become one pair; the pair
  // is not doubled.
  char16_t* eol = DBI_FormatWindowsEOL(ctx, u"a\nb\r\nc\rd\n");
  EXPECT_EQ(std::u16string(eol), u"a\r\nb\r\nc\r\nd\r\n");
  kvstg_fee(ctx, eol);
  DBI_Disconnect(b);
}

}  // namespace

namespace {

// Uses up the caller's reference: the string is released here, after its text has been copied, and
// must not be touched again. A null string reads as empty.
std::u16string text(ISH_String* s) {
  const char16_t* t = nullptr;
  if (s) s->GetText(&t);
  std::u16string out = t ? t : u"";
  if (s) s->Release();
  return out;
}

TEST(DbControl, ValuesChangeTheKindAndReadAsText) {
  IDBI_Control* c = nullptr;
  std::u16string name = u"Members", descriptor = u"DataType=String\tLabel=Members:";
  ASSERT_EQ(KV_CreateDBControl(1, name.c_str(), descriptor.c_str(), &c), kvp::S_OK);
  name[0] = descriptor[0] = u'X';  // copies, not the caller's texts
  ISH_String* s = nullptr;
  c->GetName(&s);
  EXPECT_EQ(text(s), u"Members");
  c->GetDescriptor(&s);
  EXPECT_EQ(text(s), u"DataType=String\tLabel=Members:");
  std::int32_t kind = 0;
  // Preset to a bad pointer to show that a control without a value answers S_FALSE and also clears
  // the output.
  IDBI_ControlValue* v = reinterpret_cast<IDBI_ControlValue*>(1);
  EXPECT_EQ(c->GetValue(&v), kvp::S_FALSE);
  EXPECT_EQ(v, nullptr);
  c->GetString(&s);
  EXPECT_EQ(text(s), u"");
  // A number: kind 2, its text in decimal.
  c->SetNumber(7);
  c->GetKind(&kind);
  EXPECT_EQ(kind, KVDB_CONTROL_NUMBER);
  c->GetString(&s);
  EXPECT_EQ(text(s), u"7");
  // A choice: kind 3, the chosen texts as its text.
  ISH_String* all = nullptr;
  ISH_String* chosen = nullptr;
  CreateString(u"ann|bob|carl", &all);
  CreateString(u"bob", &chosen);
  c->SetChoice(3, all, chosen);
  // The test gives up its references right after the call, so the reads below work only if the
  // value holds its own.
  all->Release();
  chosen->Release();
  c->GetKind(&kind);
  EXPECT_EQ(kind, KVDB_CONTROL_CHOICE);
  std::uint32_t count = 0;
  c->GetChoice(&count, &all, &chosen);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(text(all), u"ann|bob|carl");
  EXPECT_EQ(text(chosen), u"bob");
  // A string: kind 1; its number is its leading digits.
  CreateString(u"42 rows", &s);
  c->SetString(s);
  s->Release();
  c->GetKind(&kind);
  EXPECT_EQ(kind, KVDB_CONTROL_STRING);
  std::int32_t n = 0;
  c->GetNumber(&n);
  EXPECT_EQ(n, 42);
  // The value object is shared and counted; the last release frees everything.
  ASSERT_EQ(c->GetValue(&v), kvp::S_OK);
  // The control is gone at this point, yet the value still answers with its text, because GetValue
  // gave the test a reference of its own.
  EXPECT_EQ(c->Release(), 0u);
  v->ToText(&s);
  EXPECT_EQ(text(s), u"42 rows");
  EXPECT_EQ(v->Release(), 0u);
  EXPECT_EQ(KV_CreateDBControl(1, u"a", u"b", nullptr), kvp::E_INVALIDARG);
}

TEST_F(DbiTest, DriverObjectsGoToTheInterfaceAsRequest57) {
  KvDbRequest* b = login(u"FAKE");
  ASSERT_NE(b, nullptr);
  Fake fake(b);
  fake.take();
  kvtest::Probe host;
  EXPECT_EQ(DBI_GetDriverObjects(nullptr, 1, &host), kvp::E_INVALIDARG);
  EXPECT_EQ(DBI_GetDriverObjects(b, 1, nullptr), kvp::E_INVALIDARG);
  // A null block and a null host are both refused before anything reaches the interface.
  EXPECT_TRUE(fake.take().empty());
  EXPECT_EQ(DBI_GetDriverObjects(b, 5, &host), kvp::S_OK);
  EXPECT_EQ(fake.take(), std::vector<std::int32_t>{57});
  // The host pointer and the number are still in the input fields after the call.
  EXPECT_EQ(b->input1, reinterpret_cast<std::intptr_t>(&host));
  EXPECT_EQ(b->input2, 5);
  DBI_Disconnect(b);
}

}  // namespace
