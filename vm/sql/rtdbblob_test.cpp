// SELECTBLOB and UPDATEBLOB: the text surgery, the requests over the
// scripted interface, a round trip over SQLite.
#include <cstring>

#include "vm/sql/rtdb_scripted_router.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/sql/rtdbblob.h"
#include "vm/values/otseams.h"

namespace rtdbtest {
namespace {

// The cases fix where the expression ends. A bare comma ends it, so "pic, other" gives "pic". The
// comma and blanks in f (a, 'x, y') do not, and a doubled quote keeps the string open. A text with
// no expression gives an empty one.
TEST(BlobText, ColumnExpressionsStayWholeInsideParenthesesAndQuotes) {
  struct Case {
    const char16_t* text;
    const char16_t* column;
  } cases[] = {
      {u"selectblob pic from emp where id = 1", u"pic"},
      {u"selectblob pic, other from emp", u"pic"},
      {u"selectblob f (a, 'x, y') from emp", u"f (a, 'x, y')"},
      {u"selectblob 'it''s b' from emp", u"'it''s b'"},
      {u"selectblob", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvvm::sql::blob_column_expression(c.text), c.column) << (void*)c.text;
}

TEST(BlobText, SelectAndUpdateTextsAreEditedInPlace) {
  std::u16string select = u"selectblob pic from emp where id = 1";
  EXPECT_EQ(kvvm::sql::blob_select_edit(select), u"emp");
  // "selectblob pic" is 14 characters long, so 14 blanks replace it and " from " keeps its
  // position. Host-value positions counted in the first text still fit the edited one.
  EXPECT_EQ(select, std::u16string(14, u' ') + u" from emp where id = 1");
  std::u16string none = u"selectblob pic";
  EXPECT_EQ(kvvm::sql::blob_select_edit(none), u"");
  EXPECT_EQ(none, u"selectblob pic");

  std::u16string update = u"updateblob emp set pic = '' where id = 1";
  std::u16string table, column;
  kvvm::sql::blob_update_edit(update, &table, &column);
  EXPECT_EQ(table, u"emp");
  EXPECT_EQ(column, u"pic");
  // The replaced part keeps its length: "from" and 7 blanks fill the 11 characters of "updateblob
  // ", and 13 blanks cover " set pic = ''". The where clause therefore starts at the same index as
  // before.
  EXPECT_EQ(update, u"from       emp" + std::u16string(13, u' ') + u" where id = 1");
}

class BlobTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    t_ = connected();
  }
  // Builds a blob value in its stored form, a 4-byte length followed by the bytes. "xyz" becomes
  // the number 3 and then three bytes. The caller frees the node with ot_free_out_node.
  OT_DATA_NODE blob(const std::string& bytes) {
    auto* b = static_cast<std::uint8_t*>(kvvm::ot::alloc_blob(s_, static_cast<std::uint32_t>(bytes.size())));
    const auto n = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(b, &n, 4);
    std::memcpy(b + 4, bytes.data(), n);
    return {ot_word(b), OT_STORE_POINTER, OT_BLOB};
  }
  FakeTrans* t_ = nullptr;
};

KvDbBlobArgs g_args;
std::u16string g_column, g_table, g_where;

// Runs inside the request. It copies the names and the where text into strings there, so the
// checks made after the call need not read the request's own memory. Requests other than the two
// blob transfers are left alone.
void record_blob_request(KvDbRequest* b) {
  if (b->opCode != KVDB_REQ_READ_BLOB && b->opCode != KVDB_REQ_WRITE_BLOB) return;
  g_args = *reinterpret_cast<KvDbBlobArgs*>(b->input1);
  g_column = g_args.column;
  g_table = g_args.table;
  g_where = g_args.where;
  EXPECT_EQ(b->blobTransfer, 1);
  if (b->opCode == KVDB_REQ_READ_BLOB) {
    // Seven bytes are the 4-byte length and the three bytes of "abc". The answer carries the
    // pointer to them as an integer.
    auto* out = static_cast<std::uint8_t*>(kvstg_alc(g_args.storage, 7, g_args.pool));
    const std::uint32_t n = 3;
    std::memcpy(out, &n, 4);
    std::memcpy(out + 4, "abc", 3);
    b->answer = reinterpret_cast<std::intptr_t>(out);
  }
}

TEST_F(BlobTest, SelectBlobReadsTheColumnOfTheTableAndShowsTheSyntax) {
  kvscr_script.hook = record_blob_request;
  // The target starts as null and the indicator as 5, so a non-null target and an indicator of 0
  // at the end can only come from the call.
  OT_DATA_NODE target{0, OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL), OT_BLOB};
  OT_DATA_NODE indicator{5, 0x0500, OT_INTEGER};
  rtdb_selectblob_text(s_, t_, u"selectblob pic from emp where id = 1", nullptr, nullptr, 0, &target, &indicator);
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_READ_BLOB, KVDB_REQ_ROWS, KVDB_REQ_CANCEL}));
  EXPECT_EQ(g_column, u"pic");
  EXPECT_EQ(g_table, u"emp");
  EXPECT_EQ(g_where, std::u16string(14, u' ') + u" from emp where id = 1");
  ASSERT_FALSE(ot_is_null(&target));
  EXPECT_EQ(std::memcmp(static_cast<std::uint8_t*>(ot_get_valptr(s_, &target)) + 4, "abc", 3), 0);
  EXPECT_EQ(static_cast<std::int16_t>(indicator.value), 0);
  ASSERT_FALSE(fake().events.empty());
  EXPECT_EQ(fake().events.back().kind, RTDB_EVENT_SQLPREVIEW);
  // The previewed syntax is built from the edited text, so the blanks that replaced the column
  // expression show up in it.
  EXPECT_EQ(fake().events.back().text, u"SELECTBLOB pic " + g_where);
  ot_free_out_node(s_, &target);

  // Into a string: nothing read.
  OT_DATA_NODE text{0, OT_STORE_POINTER | static_cast<std::uint16_t>(OT_STYLE_NULL), OT_STRING};
  rtdb_selectblob_text(s_, t_, u"selectblob pic from emp", nullptr, nullptr, 0, &text, nullptr);
  EXPECT_EQ(codes(), std::vector<std::int32_t>{});
  EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT), u"Database statement must refer to blob variable");
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -2), 1);
}

TEST_F(BlobTest, UpdateBlobWritesTheValueAndRefusesAnEmptyOneTheInterfaceRefuses) {
  kvscr_script.hook = record_blob_request;
  OT_DATA_NODE empty = blob("");
  rtdb_updateblob_text(s_, t_, u"updateblob emp set pic = '' where id = 1", nullptr, nullptr, 0, &empty);
  // An empty blob makes the call ask the interface first. The script does not allow it here, so
  // that question is the only request and no write follows.
  EXPECT_EQ(codes(), std::vector<std::int32_t>{KVDB_REQ_BLOB_EMPTY_OK});
  EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT), u"Blob variable for UPDATEBLOB cannot be empty");
  ot_free_out_node(s_, &empty);

  struct Case {
    const char16_t* sql;
    const char16_t* syntax;
  } cases[] = {{u"updateblob emp set pic = '' where id = 1", u"UPDATEBLOB emp set pic = ? where id = 1"},
               {u"updateblob emp set pic = ''", u"UPDATEBLOB emp set pic = ? "}};
  for (const Case& c : cases) {
    OT_DATA_NODE value = blob("xyz");
    rtdb_updateblob_text(s_, t_, c.sql, nullptr, nullptr, 0, &value);
    // A value with bytes goes straight to the write, without the question about empty blobs.
    EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_WRITE_BLOB, KVDB_REQ_ROWS}));
    EXPECT_EQ(g_column, u"pic");
    EXPECT_EQ(g_table, u"emp");
    EXPECT_EQ(fake().events.back().text, c.syntax);
    EXPECT_EQ(t_->sqlcode(), 0);
    ot_free_out_node(s_, &value);
  }
}

TEST_F(BlobTest, APreviewThatAnswersNonZeroStopsTheTransfer) {
  t_->previewAnswer = 1;
  OT_DATA_NODE value = blob("xyz");
  rtdb_updateblob_text(s_, t_, u"updateblob emp set pic = '' where id = 1", nullptr, nullptr, 0, &value);
  // The preview comes before the transfer, so a stopped statement leaves no request behind, only
  // the error in the transaction.
  EXPECT_EQ(codes(), std::vector<std::int32_t>{});
  EXPECT_EQ(t_->sqlcode(), -1);
  EXPECT_EQ(t_->sqldbcode(), -2);
  EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT), u"The SQL command is stopped by SQLPreview event.");
  ot_free_out_node(s_, &value);
}

}  // namespace
}  // namespace rtdbtest
