// Host values into statement texts: literals and markers.
#include "vm/sql/rtdbhost.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/profile/profile.h"

#include "vm/sql/rtdb_scripted_router.h"
#include "vm/objmgr/obvalue.h"
#include "vm/sql/rtdb_testing.h"
#include "vm/values/otseams.h"

namespace rtdbtest {
namespace {

// Checks how host values become statement texts and how those texts travel to the database, from
// substitution to prepared statements, single-row selects and cursors. Answers and hooks set in
// the scripted router stand in for the database. The tests then compare the texts built, the
// request codes in order, the events raised and the transaction's fields. The fixture holds one
// connected transaction and its entry, and tests change the entry's quote, marker or describe
// settings directly. Reading codes() also empties the record, so a bare call discards what earlier
// steps sent.
class HostTest : public SqlTest {
 protected:
  void SetUp() override {
    SqlTest::SetUp();
    t_ = connected();
    e_ = rtdb_find_trans_entry(s_, t_, 0);
  }
  // The text with "@" standing for each host reference.
  std::u16string run(const std::u16string& sql, const std::vector<OT_DATA_NODE>& in, std::int32_t markers) {
    // Each reference adds two numbers: where it starts and where the text goes on. "d = @" becomes
    // "d = :h" with the pair 4, 6.
    std::vector<std::uint16_t> positions;
    std::u16string text;
    for (char16_t c : sql) {
      if (c == u'@') {
        positions.push_back(static_cast<std::uint16_t>(text.size()));
        text += u":h";
        positions.push_back(static_cast<std::uint16_t>(text.size()));
      } else {
        text += c;
      }
    }
    char16_t* out = rtdb_substitute_host_args(s_, e_->request, text.c_str(), positions.data(), in.data(),
                                              static_cast<std::uint32_t>(in.size()), 0, markers, e_);
    // A null result turns into an empty string, so a failed substitution shows up as a text
    // mismatch. The copy has to be made before the storage is given back.
    std::u16string r = out ? out : u"";
    kvstg_fee(s_->storage, out);
    return r;
  }
  // The node refers to a copy in session storage, which the test gives back with ot_free_out_node.
  OT_DATA_NODE text(const char16_t* t) { return {ot_word(kvvm::ot::dup_string(s_, t)), 0x0D00, OT_STRING}; }
  // The decimal is parsed into a local, so its bytes are copied into session storage to outlive
  // this call.
  OT_DATA_NODE decimal(const char16_t* t) {
    SHDEC d{};
    shAsciiToDec(&d, t);
    return {ot_word(kvvm::ot::dup_bytes(s_, &d, sizeof d)), 0x0D00, OT_DECIMAL};
  }
  FakeTrans* t_ = nullptr;
  RTDB_TRANS_ENTRY* e_ = nullptr;
};

TEST_F(HostTest, LiteralsAreQuotedNumberedAndDated) {
  static const char16_t kDate[] = u"{d '2024-03-05'}";
  kvscr_script.answers[KVDB_REQ_DATE_STRING] = reinterpret_cast<std::intptr_t>(kDate);
  SHTime day{};
  day.year = 2024;
  OT_DATA_NODE date{ot_word(kvvm::ot::dup_bytes(s_, &day, sizeof day)), 0x0D00, OT_DATE};
  // One value for each way of writing: a quote inside a text is doubled, a string node without a
  // value becomes a bare null, and -3 stored in an unsigned word still comes out signed. The
  // date's text is the router's scripted answer, put in as it stands.
  std::vector<OT_DATA_NODE> in = {text(u"O'Brien"), {0, 0x0C01, OT_STRING}, {7, 0x0500, OT_INTEGER},
                                  {static_cast<std::uint32_t>(-3), 0x1D00, OT_LONG}, decimal(u"12.50"), date};
  EXPECT_EQ(run(u"select a from t where n = @ and m = @ and i = @ and l = @ and d = @ and w = @", in, 0),
            u"select a from t where n = 'O''Brien' and m = null and i = 7 and l = -3 and d = 12.50 and w = "
            u"{d '2024-03-05'}");
  // Decimals go through the interface's numeric form when it asks (250).
  codes();
  // The text is 12.50 with or without this answer, so only the recorded codes show that the
  // numeric request was made.
  kvscr_script.answers[250] = 1;
  EXPECT_EQ(run(u"d = @", {in[4]}, 0), u"d = 12.50");
  const std::vector<std::int32_t> sent = codes();
  EXPECT_NE(std::find(sent.begin(), sent.end(), KVDB_REQ_NUMERIC_STRING), sent.end());
  // The vector built for the second run copied the node of in[4] but not its storage, so each
  // value is freed once, here.
  for (OT_DATA_NODE& v : in) ot_free_out_node(s_, &v);
}

// A number is written with the decimal point whatever the user's decimal
// separator; a statement without numbers has its texts and whole numbers as
// they are.
TEST_F(HostTest, NumbersTakeThePointUnderTheUsersSeparator) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char folder[] = "/tmp/kv_host_XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  const std::string ini = std::string(folder) + "/win.ini";
  kvp::profile::set_profile_file(kvp::text::from_utf8(ini));
  for (const char16_t* separator : {u".", u","}) {
    // The write must succeed, or the comma round would pass without the comma ever being in force.
    ASSERT_TRUE(kvp::profile::write_profile_string(u"intl", u"sDecimal", separator));
    double* value = ob_alloc_double(s_);
    *value = 12.5;
    std::vector<OT_DATA_NODE> numbers = {{ot_word(value), 0x0D00, OT_DOUBLE}, decimal(u"0.25")};
    EXPECT_EQ(run(u"x = @ and y = @", numbers, 0), u"x = 12.5 and y = 0.25") << kvp::text::to_utf8(separator);
    for (OT_DATA_NODE& v : numbers) ot_free_out_node(s_, &v);
    // The comma here is part of a text. A repair that swapped commas for points over the whole
    // statement would damage it.
    OT_DATA_NODE t = text(u"1,5");
    EXPECT_EQ(run(u"n = @ and i = @", {t, {7, 0x0500, OT_INTEGER}}, 0), u"n = '1,5' and i = 7")
        << kvp::text::to_utf8(separator);
    ot_free_out_node(s_, &t);
  }
  kvp::profile::set_profile_file(u"");
  std::filesystem::remove_all(folder);
}

TEST_F(HostTest, TextsInDoubleQuotesCannotEndTheirLiteral) {
  // With this style the literal is enclosed in double quotes, so those are the ones to double. The
  // value's four quotes become eight, and with the enclosing pair the literal has ten.
  e_->quoteStyle = 1;
  OT_DATA_NODE v = text(u"a\" or \"1\"=\"1");
  EXPECT_EQ(run(u"n = @", {v}, 0), u"n = \"a\"\" or \"\"1\"\"=\"\"1\"");
  ot_free_out_node(s_, &v);
}

TEST_F(HostTest, MarkersBindParameterRecords) {
  struct Case {
    std::int32_t style;
    const char16_t* text;
  } cases[] = {{1, u"n = :1 and m = :2"}, {2, u"n = ? and m = ?"}, {3, u"n = @Parm1 and m = @Parm2"}};
  // All rounds use the same entry. A count of 2 in each shows that a substitution starts a new
  // input list instead of adding to the last one.
  for (const Case& c : cases) {
    std::vector<OT_DATA_NODE> in = {text(u"O'Brien"), {0, 0x1D01, OT_LONG}};
    EXPECT_EQ(run(u"n = @ and m = @", in, c.style), c.text);
    ASSERT_NE(e_->inputParms, nullptr);
    ASSERT_EQ(shlist_get_count(e_->inputParms), 2);
    auto* first = static_cast<RTDB_INPUT_PARM*>(shlist_get_first(e_->inputParms));
    // The list keeps its own position: get_next is given only the list and goes on from where
    // get_first left it.
    auto* second = static_cast<RTDB_INPUT_PARM*>(shlist_get_next(e_->inputParms));
    EXPECT_EQ(first->type, KVDB_TYPE_TEXT);
    // A bound value keeps its single quote as it is; doubling belongs to literals only.
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(first->value)), u"O'Brien");
    // The size is in bytes and includes the terminator: 7 characters and 1 terminator at 2 bytes
    // each make 16.
    EXPECT_EQ(first->bufferSize, 16);
    EXPECT_EQ(second->type, KVDB_TYPE_LONG32);
    // A length of -1 marks the null value.
    EXPECT_EQ(second->length, -1);
    for (OT_DATA_NODE& v : in) ot_free_out_node(s_, &v);
  }
}

TEST(Placeholders, OnlyThoseOutsideQuotedStringsCount) {
  struct Case {
    const char16_t* text;
    std::int32_t quoteStyle;
    std::int32_t count;
  } cases[] = {
      {u"a = ? and b = ?", 0, 2},
      {u"a = '?' and b = 'it''s ?' and c = ?", 0, 1},
      {u"a = \"?\" and b = ?", 0, 2},
      {u"a = \"?\" and b = ?", 1, 1},
      {u"a = \"it's\" and b = ?", 1, 1},
  };
  // In 'it''s ?' the doubled quote closes and reopens the string, so the mark after it stays
  // hidden. In "it's" with style 1 the apostrophe must not open a string, or it would swallow the
  // real placeholder behind it.
  for (const Case& c : cases) EXPECT_EQ(kvvm::sql::count_placeholders(c.text, c.quoteStyle, nullptr), c.count);
  std::vector<std::uint16_t> positions;
  kvvm::sql::count_placeholders(u"x = ? or y = '?' or z = ?", 0, &positions);
  // The quoted mark at 14 leaves no pair; the real ones at 4 and 24 do.
  EXPECT_EQ(positions, (std::vector<std::uint16_t>{4, 5, 24, 25}));
}

TEST_F(HostTest, ExecuteImmediateShowsTheStatementSendsItAndEndsIt) {
  kvscr_script.answers[KVDB_REQ_ROWS] = 1;
  rtdb_executeimmed(s_, u"\n  insert into t values (1)", t_);
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_RUNTIME_EXECUTE, KVDB_REQ_ROWS, KVDB_REQ_CANCEL}));
  ASSERT_FALSE(fake().events.empty());
  EXPECT_EQ(fake().events.back().kind, RTDB_EVENT_SQLPREVIEW);
  EXPECT_EQ(fake().events.back().code, 2);
  // The preview event carries the text without its leading line break and blanks.
  EXPECT_EQ(fake().events.back().text, u"insert into t values (1)");
  EXPECT_EQ(t_->sqlcode(), 0);
  EXPECT_EQ(t_->sqlnrows(), 1);

  // Bound parameters: prepared with them, then executed.
  e_->markerStyle = 2;
  OT_DATA_NODE v{5, 0x1D00, OT_LONG};
  // The reference fills characters 24 and 25, so the text resumes at 26. The temporary vector
  // lives until the end of this whole statement, which keeps data() valid during the call.
  char16_t* sql = rtdb_substitute_host_args(s_, e_->request, u"delete from t where a = :h",
                                            std::vector<std::uint16_t>{24, 26}.data(), &v, 1, 0, 2, e_);
  EXPECT_EQ(std::u16string(sql), u"delete from t where a = ?");
  codes();
  rtdb_exec_sql(s_, e_->request, nullptr, t_, sql, 1, e_);
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_PREPARE_PARMS, KVDB_REQ_EXECUTE_PREPARED, KVDB_REQ_ROWS}));
  // Sending uses up the parameter records, so the next statement on this entry cannot pick them
  // up. The text remains the caller's to free.
  EXPECT_EQ(e_->inputParms, nullptr);
  kvstg_fee(s_->storage, sql);

  // Stopped by sqlpreview: nothing sent, no dberror.
  t_->previewAnswer = 1;
  // Events pile up over the test, so the count is taken before the call and compared after it.
  const std::size_t errors = events_of(RTDB_EVENT_DBERROR, -2);
  rtdb_executeimmed(s_, u"update t set a = 2", t_);
  EXPECT_EQ(codes(), std::vector<std::int32_t>{KVDB_REQ_CANCEL});
  EXPECT_EQ(t_->sqlcode(), -1);
  EXPECT_EQ(t_->sqldbcode(), -2);
  EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT), u"The SQL command is stopped by SQLPreview event.");
  EXPECT_EQ(static_cast<std::size_t>(events_of(RTDB_EVENT_DBERROR, -2)), errors);
}

TEST_F(HostTest, PreparedStatementsRunWithTheirPlaceholdersFilled) {
  FakeTrans* sqlsa = trans();
  // Nothing has been prepared in this staging object yet, so the call raises an error.
  rtdb_executedyn(s_, 0, 0, nullptr, sqlsa);
  EXPECT_EQ(fake().errors, std::vector<std::int32_t>{RTDB_MSG_NOT_PREPARED});
  rtdb_prepare(s_, sqlsa, u"update t set n = ? where a = ? and c = '?'", t_);
  EXPECT_EQ(codes(), std::vector<std::int32_t>{});
  // Two placeholders are counted, since the mark in '?' is text. The transaction is kept beside
  // the count because executedyn is given only the staging object.
  EXPECT_EQ(sqlsa->longs[2], 2);
  EXPECT_EQ(sqlsa->objects[3], t_);
  OT_DATA_NODE in[2] = {text(u"it's"), {4, 0x1D00, OT_LONG}};
  // One value for two placeholders: nothing is sent.
  rtdb_executedyn(s_, 0, 1, in, sqlsa);
  EXPECT_EQ(codes(), std::vector<std::int32_t>{});
  EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT),
            u"Mismatch between prepared number of substitution variables and execute parameters");
  EXPECT_EQ(events_of(RTDB_EVENT_DBERROR, -4), 1);
  rtdb_executedyn(s_, 0, 2, in, sqlsa);
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{221, 250, KVDB_REQ_RUNTIME_EXECUTE, KVDB_REQ_ROWS, KVDB_REQ_CANCEL}));
  // Both values go in as literals, with the quote doubled, and the quoted mark is left alone.
  EXPECT_EQ(fake().events.back().text, u"update t set n = 'it''s' where a = 4 and c = '?'");
  EXPECT_EQ(t_->sqlcode(), 0);
  ot_free_out_node(s_, &in[0]);
}

// The hooks capture nothing, so the column buffers seen at the bind request reach the later fetch
// request through this global.
RTDB_COLUMN_BUF* g_bound = nullptr;

TEST_F(HostTest, AFetchedTextIsReadWithinItsColumnBuffer) {
  kvscr_script.answers[KVDB_REQ_SELECT_ITEMS] = 1;
  kvscr_script.hook = [](KvDbRequest* b) {
    // The described length of 10 leads to a bound buffer of 40 bytes, which is the 20 characters
    // expected below.
    if (b->opCode == KVDB_REQ_SELECT_INFO) reinterpret_cast<RTDB_COLUMN_BUF*>(b->input1)->length = 10;
    if (b->opCode == KVDB_REQ_BIND_SELECT) g_bound = reinterpret_cast<RTDB_COLUMN_BUF*>(b->input1);
    if (b->opCode == KVDB_REQ_RUNTIME_FETCH) {
      // The counter yields 0 at the first fetch, which delivers the row, and non-zero after that.
      if (kvscr_script.answers[0]++) {  // the second fetch finds no row
        b->sqlCode = KVDB_SQL_NOT_FOUND;
        b->status = KVDB_END_OF_ROWS;
        return;
      }
      // The whole buffer, no terminator.
      auto* out = static_cast<char16_t*>(g_bound->data);
      for (std::int32_t i = 0; i < g_bound->length / 2; ++i) out[i] = u'x';
    }
  };
  OT_DATA_NODE n{0, 0x0C01, OT_STRING};
  const RTDB_INTO into[] = {{&n, false}};
  rtdb_select_text(s_, t_, u"select n from t", into, 1);
  // The second fetch looks for a further row. Finding none is the good outcome for a single-row
  // select, so sqlcode stays 0.
  EXPECT_EQ(codes(), (std::vector<std::int32_t>{KVDB_REQ_RUNTIME_EXECUTE, KVDB_REQ_ROWS, KVDB_REQ_SELECT_ITEMS,
                                                KVDB_REQ_SELECT_INFO, KVDB_REQ_BIND_SELECT, KVDB_REQ_RUNTIME_FETCH,
                                                KVDB_REQ_ROWS, KVDB_REQ_RUNTIME_FETCH, KVDB_REQ_CANCEL}));
  EXPECT_EQ(t_->sqlcode(), 0);
  ASSERT_FALSE(ot_is_null(&n));
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ot_get_valptr(s_, &n))), std::u16string(20, u'x'));
  ot_free_out_node(s_, &n);
}

TEST_F(HostTest, ACursorWithoutColumnsAtOpenGetsItsBuffersAtTheFirstFetch) {
  kvscr_script.answers[169] = 5;  // the longest text
  kvscr_script.hook = [](KvDbRequest* b) {
    if (b->opCode == KVDB_REQ_BIND_SELECT) g_bound = reinterpret_cast<RTDB_COLUMN_BUF*>(b->input1);
    // Eight bytes are the three letters and their terminator.
    if (b->opCode == KVDB_REQ_RUNTIME_FETCH) std::memcpy(g_bound[1].data, u"abc", 8);
  };
  OT_DATA_NODE a{0, 0x1D01, OT_LONG}, n{0, 0x0C01, OT_STRING};
  const RTDB_INTO into[] = {{&a, false}, {&n, false}};
  for (std::int32_t late : {0, 1}) {
    e_->lateDescribe = late;
    g_bound = nullptr;
    rtdb_open_text(s_, t_, u"c", 1, u"select a, n from t");
    rtdb_fetch_text(s_, t_, u"c", 1, 0, into, 2);
    if (!late) {
      // Without the attribute the OPEN fails and the cursor is not open.
      EXPECT_EQ(t_->text(RTDB_F_SQLERRTEXT), u"Cursor is not open");
      continue;
    }
    ASSERT_NE(g_bound, nullptr);
    EXPECT_EQ(g_bound[0].length, 40);
    // Room for the longest text of 5 characters and a terminator, at 2 bytes each, gives 12.
    EXPECT_EQ(g_bound[1].length, 12);
    EXPECT_EQ(t_->sqlcode(), 0);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(ot_get_valptr(s_, &n))), u"abc");
    rtdb_close_text(s_, t_, u"c", 1);
  }
  ot_free_out_node(s_, &n);
}

}  // namespace
}  // namespace rtdbtest
