// Query mode of a report: whether it may be entered, the swap of data rows
// and criteria rows, the sort row, clearing, the criteria grammar and the
// WHERE and ORDER BY texts built from the typed criteria.
#include "engine/instance/rpquerymode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/api/window_fixture.h"
#include "engine/data/retrieve/rpdataservices.h"
#include "engine/data/retrieve/rpstatement.h"
#include "engine/data/update/rpitem.h"
#include "engine/definition/objects/rpcolumngob.h"
#include "engine/definition/rplive.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/definition/util/rpinstservices.h"
#include "engine/expr/rpexpr.h"
#include "engine/instance/rpinstance.h"
#include "platform/user/testing/testing.h"

namespace {

// The database interface as a stand-in: dates become an ODBC literal,
// nothing is delimited.
void Router(KvDbRequest* b) {
  // Status and answer are set before the request is looked at, so a request other than the date
  // one comes back as done with nothing in its answer.
  b->status = 0;
  b->answer = 0;
  // The text is static because its address travels back as an integer and is read after this
  // function has returned. The literal is fixed, so whatever date a test types, the condition
  // shows 2024-03-05.
  static const char16_t kDate[] = u"{d '2024-03-05'}";
  if (b->opCode == KVDB_REQ_DATE_STRING) b->answer = reinterpret_cast<std::intptr_t>(kDate);
}

// The select text is pasted inside retrieve="...", so a quote in it must be written as ~" or it
// would end the attribute. The columns are numbered in the order given here: 1 is a (char), 2 is b
// (number) and 3 is d (date), and the tests name them by these numbers.
std::u16string Report(const std::u16string& select, const std::u16string& more = u"") {
  return Def(u"table(column=(type=char(20) name=a dbname=\"t.a\") column=(type=number name=b dbname=\"t.b\") "
             u"column=(type=date name=d dbname=\"t.d\") retrieve=\"" + select + u"\")\n"
             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"10\" width=\"40\" name=a_box)\n"
             u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"10\" width=\"40\" name=b_box)\n"
             u"column(band=detail id=3 x=\"100\" y=\"0\" height=\"10\" width=\"40\" name=d_box)\n") + more;
}

const std::u16string kPlain = u"select a, b, d from t";

// A nested report's parent, for the refusal of a nested report.
class NestedServices : public RPInstanceServices {
 public:
  // Null stands for a report that nothing encloses. A test sets it later, so one installed object
  // serves both the accepted and the refused case.
  RPInstance* parent = nullptr;
  RPInstance* EnclosingOf(RPInstance*) override { return parent; }
};

class QueryModeTest : public ReportWindowTest {
 protected:
  // The transaction block is filled before a test makes its first report, because Store hands
  // every report the address of this one block.
  void SetUp() override {
    ReportWindowTest::SetUp();
    block_.storage = kvstg_begin(0);
    block_.router = Router;
  }
  void TearDown() override {
    DestroyReports();  // before the storage their transaction block answers from
    kvstg_end(block_.storage);
    ReportWindowTest::TearDown();
  }
  // Compiles a report, initializes it and connects it to the fixture's block. Without a
  // transaction no criteria text is built, so that last step matters to every test that reads one.
  // The checks here are EXPECT because the ASSERT macros need a void function; a failed compile
  // therefore returns null and the callers test for it.
  RPInstance* Store(const std::u16string& select = kPlain, const std::u16string& more = u"") {
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* r = rpCompile(Report(select, more).c_str(), error, nullptr, 0);
    EXPECT_NE(r, nullptr) << Ascii(error);
    if (!r) return nullptr;
    made_.push_back(r);
    EXPECT_EQ(r->report->Init(), 1);
    r->dataTable->transaction = &block_;
    return r;
  }
  static std::int32_t Modify(RPInstance* r, const char16_t* request) {
    char16_t* error = rpModifyApply(r->report, request);
    // Success is either no text at all or an empty one. The answer is taken before the text is
    // freed, and it is 1 for failure, the reverse of what SetQueryMode answers.
    const bool failed = error && *error;
    if (error) kvstg_fee(r->storage, error);
    return failed ? 1 : 0;
  }
  // The primary buffer holds whichever rows are shown, so this counts 24 or 25 criteria rows in
  // query mode and the data rows outside it.
  static std::int32_t Rows(RPInstance* r) { return r->dataTable->primaryBuffer->rowCount; }
  // A typed cell (column and row from 1) as the item setter takes it.
  static bool Type(RPInstance* r, std::int32_t column, std::int32_t row, const char16_t* text) {
    // SetItemText counts rows from 0 while the tests count from 1, hence the subtraction. With
    // query sort on, row 1 is the sort row and the first criteria row is 2.
    return r->dataTable->tableObject->SetItemText(text, column, row - 1, 0) == 1;
  }
  static std::u16string Item(RPInstance* r, std::int32_t column, std::int32_t row) {
    char16_t* text = nullptr;
    std::int32_t length = 0;
    const std::int32_t answer = r->report->GetItemValue(row, column, &text, 0, 0, 0, &length, 0);
    // An answer of -6 is the null item and becomes <null>; another failure, or a missing text,
    // becomes <?>. The brackets keep both apart from ordinary cell contents.
    std::u16string out = answer == 0 && text ? std::u16string(text) : u"<" + std::u16string(answer == -6 ? u"null" : u"?") + u">";
    if (text) kvstg_fee(r->storage, text);
    return out;
  }
  static std::u16string Where(RPInstance* r) {
    std::u16string out;
    return RPQueryModeHelper(r->report).BuildWhereCriteria(&out) ? out : u"<none>";
  }
  static std::u16string Order(RPInstance* r) {
    std::u16string out;
    return RPQueryModeHelper(r->report).BuildOrderCriteria(&out) ? out : u"<none>";
  }
  KvDbRequest block_{};
};

// Checks the question and the switch against each other: SetQueryMode must give the same answer as
// rpCanChangeQryMode, and a refusal must leave the state flag clear.
TEST_F(QueryModeTest, WhoMayEnterQueryMode) {
  struct Case {
    std::u16string select;
    std::int32_t answer;
  };
  // A subselect or a union refuses query mode, in plain SQL and in the engine's select syntax
  // alike, while a single select is accepted in both.
  const Case cases[] = {
      {kPlain, 1},
      {u"select a, b, d from t where b in (select b from u)", 0},
      {u"select a, b, d from t union select a, b, d from u", 0},
      {u"KVSELECT(TABLE(NAME=~\"t~\") COLUMN(NAME=~\"t.a~\")) UNION KVSELECT(TABLE(NAME=~\"u~\"))", 0},
      {u"KVSELECT(TABLE(NAME=~\"t~\") COLUMN(NAME=~\"t.a~\") COLUMN(NAME=~\"t.b~\") COLUMN(NAME=~\"t.d~\"))", 1},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(c.select);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(rpCanChangeQryMode(nullptr, r), c.answer) << Ascii(c.select);
    EXPECT_EQ(r->report->SetQueryMode(1), c.answer) << Ascii(c.select);
    EXPECT_EQ((r->stateFlags & RP_STATE_QUERYMODE) != 0, c.answer == 1);
  }
  EXPECT_EQ(rpCanChangeQryMode(nullptr, nullptr), -5);

  // A report that shows another's rows, a crosstab and a nested report
  // with a parent refuse.
  RPInstance* shown = Store();
  RPInstance* sharer = Store();
  // The refusing conditions are set directly on finished reports and taken back afterwards, so
  // that each check sees one cause only.
  sharer->dataTable->shareOwner = shown;
  EXPECT_EQ(rpCanChangeQryMode(nullptr, sharer), 0);
  EXPECT_EQ(Modify(sharer, u"rowpane.querymode=yes"), 1);
  sharer->dataTable->shareOwner = nullptr;
  RPInstance* crosstab = Store();
  crosstab->processing = RP_STYLE_CROSSTAB;
  EXPECT_EQ(rpCanChangeQryMode(nullptr, crosstab), 0);
  crosstab->processing = 0;
  NestedServices nesting;
  // The services are shared by the whole process and the replacement is a local of this test, so
  // the former object must be put back before the test ends or later calls would reach a destroyed
  // object.
  RPInstanceServices* before = rpSetInstanceServices(&nesting);
  RPInstance* nested = Store();
  nested->optionFlags |= RP_OPTION_NESTED_SCOPE;
  // The nested option alone does not refuse; it takes an enclosing report as well, which the next
  // two lines supply.
  EXPECT_EQ(rpCanChangeQryMode(nullptr, nested), 1);
  nesting.parent = shown;
  EXPECT_EQ(rpCanChangeQryMode(nullptr, nested), 0);
  nested->optionFlags &= ~RP_OPTION_NESTED_SCOPE;
  rpSetInstanceServices(before);
}

TEST_F(QueryModeTest, CriteriaAndDataSurviveToggling) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  for (std::int32_t i = 1; i <= 3; ++i) {
    // A row argument of 0 appends, so the answers are 1, 2 and 3 in turn.
    ASSERT_EQ(r->report->InsertRow(0, 0, 0), i);
    const std::u16string name = u"row" + std::u16string(1, static_cast<char16_t>(u'0' + i));
    ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, i, 1, name.c_str()), 0);
  }
  EXPECT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  EXPECT_EQ(Rows(r), 24);
  EXPECT_EQ(Item(r, 1, 1), u"<null>");
  EXPECT_TRUE(Type(r, 2, 1, u"> 5"));
  EXPECT_TRUE(Type(r, 1, 2, u"smith"));
  EXPECT_FALSE(Type(r, 2, 3, u"smith"));  // a word in a numeric column
  // The refused cell in row 3 keeps no tokens and does not count; rows 1 and 2 give 2.
  EXPECT_EQ(RPQueryModeHelper(r->report).CountCriteriaRows(), 2);

  EXPECT_EQ(Modify(r, u"rowpane.querymode=no"), 0);
  EXPECT_EQ(r->stateFlags & RP_STATE_QUERYMODE, 0u);
  ASSERT_EQ(Rows(r), 3);
  EXPECT_EQ(Item(r, 1, 1), u"row1");
  EXPECT_EQ(Item(r, 1, 3), u"row3");
  // The condition comes from the stored tokens, not from the rows on show, so it is available with
  // query mode off. Row 1 gives ((b >  5)), row 2 gives ((a = 'smith')), and "or" joins them
  // inside one outer pair of parentheses. The comparison is exact, including the two blanks before
  // an unquoted value.
  EXPECT_EQ(Where(r), u"(((b >  5)) or ((a = 'smith')))");

  EXPECT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  ASSERT_EQ(Rows(r), 24);
  // The criteria rows come back as they were typed, with no trailing blank. Rows rebuilt from
  // tokens would read "> 5 " instead.
  EXPECT_EQ(Item(r, 2, 1), u"> 5");
  EXPECT_EQ(Item(r, 1, 2), u"smith");
  EXPECT_EQ(Where(r), u"(((b >  5)) or ((a = 'smith')))");
  char16_t* described = rpDescribeRequest(r->report, u"rowpane.querymode");
  ASSERT_NE(described, nullptr);
  EXPECT_EQ(std::u16string(described), u"yes");
  // The description is allocated from the instance's storage and the caller has to free it there.
  kvstg_fee(r->storage, described);
  EXPECT_EQ(Modify(r, u"rowpane.querymode=no"), 0);
  EXPECT_EQ(Rows(r), 3);
}

// Follows two criteria through the insertion and removal of the sort row. Tokens and visible rows
// must move together, otherwise the condition would be built from other cells than those the user
// sees.
TEST_F(QueryModeTest, QuerySortAddsASortRowAndRemovingItShiftsTheCellsUp) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  RPQueryModeHelper helper(r->report);
  EXPECT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  // With nothing typed the count is still 1, not 0.
  EXPECT_EQ(helper.CountCriteriaRows(), 1);
  EXPECT_TRUE(Type(r, 1, 1, u"abc"));
  EXPECT_TRUE(Type(r, 2, 2, u"< 3"));
  EXPECT_EQ(Modify(r, u"rowpane.querymode=no"), 0);

  // Query sort while query mode is off enters query mode.
  EXPECT_EQ(Modify(r, u"rowpane.querysort=yes"), 0);
  EXPECT_NE(r->stateFlags & RP_STATE_QUERYMODE, 0u);
  ASSERT_EQ(Rows(r), 25);
  for (std::int32_t c = 1; c <= 3; ++c) EXPECT_EQ(Item(r, c, 1), u"(not sorted)");
  EXPECT_EQ(Item(r, 1, 2), u"abc");
  // The sort row now counts too: one sort row and the two criteria rows, moved from 1 and 2 to 2
  // and 3, give 3.
  EXPECT_EQ(helper.CountCriteriaRows(), 3);
  EXPECT_EQ(Where(r), u"(((a = 'abc')) or ((b <  3)))");  // the sort row gives no condition
  EXPECT_EQ(Order(r), u"<none>");  // every column "(not sorted)"
  // Column 2 is typed before column 1 on purpose: the items below come out by column number, not
  // in the order of typing.
  EXPECT_TRUE(Type(r, 2, 1, u"Descending"));
  EXPECT_TRUE(Type(r, 1, 1, u"Ascending"));
  EXPECT_EQ(Order(r), u" 1 asc , 2 desc ");
  // The value "name" changes only how an item names its column, from its number to its name; the
  // directions already typed stay in force.
  EXPECT_EQ(Modify(r, u"rowpane.querysort=name"), 0);
  EXPECT_EQ(Order(r), u"a asc ,b desc ");

  // Only the sort row goes and query mode stays on. The cells move back up by one row, and the
  // sort choices are lost with the row that held them.
  EXPECT_EQ(Modify(r, u"rowpane.querysort=no"), 0);
  ASSERT_EQ(Rows(r), 24);
  EXPECT_EQ(Item(r, 1, 1), u"abc");
  EXPECT_EQ(Item(r, 2, 2), u"< 3");
  EXPECT_EQ(Where(r), u"(((a = 'abc')) or ((b <  3)))");
  EXPECT_EQ(Order(r), u"<none>");
  EXPECT_EQ(helper.CountCriteriaRows(), 2);
}

// Clears while the criteria rows are not shown. The clearing must reach the hidden rows, the
// tokens and the query sort option, yet leave query mode off and the empty data rows in place.
TEST_F(QueryModeTest, ClearingGivesTwentyFourEmptyRows) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Modify(r, u"rowpane.querysort=yes"), 0);
  EXPECT_TRUE(Type(r, 1, 2, u"abc"));
  EXPECT_EQ(Modify(r, u"rowpane.querymode=no"), 0);
  EXPECT_EQ(Modify(r, u"rowpane.queryclear=yes"), 0);
  EXPECT_EQ(r->stateFlags & RP_STATE_QUERYMODE, 0u);
  EXPECT_EQ(r->optionFlags & RP_OPTION_QUERYSORT, 0u);
  EXPECT_EQ(Rows(r), 0);
  EXPECT_EQ(Where(r), u"<none>");
  EXPECT_EQ(RPQueryModeHelper(r->report).CountCriteriaRows(), 1);
  EXPECT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  ASSERT_EQ(Rows(r), 24);
  EXPECT_EQ(Item(r, 1, 1), u"<null>");
  std::u16string criteria, sort;
  // Asks through the data services, the way a retrieval does: with no criterion and no sort there
  // is no text to add.
  EXPECT_FALSE(rpDataServices().QueryTexts(r, &criteria, &sort));
}

// One cell typed into row 1: accepted or refused, and the WHERE text it
// gives.
TEST_F(QueryModeTest, TheCriteriaGrammar) {
  struct Case {
    std::int32_t column;  // 1 char, 2 number, 3 date
    std::u16string text;
    std::u16string where;  // "<refused>" when the cell is refused
  };
  // A value without an operator gets an implicit "=". A char column takes what follows an operator
  // as one value, so "> 5 < 10" compares with '5 < 10', while a number column refuses it. Words of
  // a list are quoted singly and inner quotes doubled: in (x, "o'b") becomes ('x','o''b'). "not"
  // is an operator before "like"; otherwise it is part of a char value. "or abc" is refused here
  // because no filled cell comes before it.
  const Case cases[] = {
      {1, u"smith", u"(((a = 'smith')))"},
      {1, u"= 'smith'", u"(((a = 'smith')))"},
      {2, u"5", u"(((b =  5)))"},
      {2, u"-5", u"(((b =  -5)))"},
      {2, u"smith", u"<refused>"},
      {2, u"> 5 < 10", u"<refused>"},
      {1, u"> 5 < 10", u"(((a > '5 < 10')))"},
      {2, u"> x or 1=1", u"<refused>"},
      {2, u">= 1e3", u"(((b >=  1e3)))"},
      {1, u"or abc", u"<refused>"},
      {2, u"in (1,2)", u"(((b in  (1,2))))"},
      {2, u"in (1,x)", u"<refused>"},
      {1, u"in (x, \"o'b\")", u"(((a in ('x','o''b'))))"},
      {1, u"in (x; y)", u"<refused>"},
      {1, u"in (x) z", u"<refused>"},
      {1, u"not like x%", u"(((a not like 'x%')))"},
      {1, u"like x%", u"(((a like 'x%')))"},
      {1, u"not smith", u"(((a = 'not smith')))"},
      {2, u"not 5", u"<refused>"},
      {1, u"o'brien", u"(((a = 'o''brien')))"},
      {1, u"= 'a' b", u"<refused>"},
      {1, u"% x", u"<refused>"},
      {3, u"2024-03-05", u"(((d = {d '2024-03-05'})))"},
      {3, u"soon", u"(((d = 'soon')))"},
  };
  // Each case gets a fresh report, since a cell left over from an earlier case would join the
  // condition and could make a leading "or" acceptable.
  for (const Case& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->report->SetQueryMode(0), 1);
    // Called directly, this takes the column from 1 but the row from 0, and 0 means accepted.
    const bool accepted = RPQueryModeHelper(r->report).SetQueryCriteria(c.text.c_str(), c.column, 0) == 0;
    EXPECT_EQ(accepted ? Where(r) : u"<refused>", c.where) << Ascii(c.text);
    if (!accepted) {
      EXPECT_EQ(Where(r), u"<none>") << Ascii(c.text);
    }
  }
}

// With the criteria dialog's parent context, a criterion beginning with a
// colon must name one of that context's columns; it stays a reference.
TEST_F(QueryModeTest, AColonNamesAColumnOfTheParentContext) {
  RPInstance* other = Store();
  ASSERT_NE(other, nullptr);
  // The criteria stores keep only a pointer to this context and do not own it. It has to outlive
  // the cases that use it and is destroyed by the test itself at the end.
  RPExprCompileContext* context = rpExprCreateTableContextFor(other, other->dataTable, nullptr);
  ASSERT_NE(context, nullptr);
  const struct {
    std::int32_t column;
    const char16_t* text;
    const char16_t* where;
  } cases[] = {
      {2, u":b", u"(((b =  :b)))"},
      {2, u"> :B", u"(((b >  :B)))"},
      {1, u":a", u"(((a =  :a)))"},
      {2, u":nosuch", u"<refused>"},
      {1, u"= :nosuch", u"<refused>"},
      {1, u":", u"<refused>"},
  };
  for (const auto& c : cases) {
    RPInstance* r = Store();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->report->SetQueryMode(0), 1);
    RPQueryModeHelper helper(r->report);
    // The context is kept in the criteria store, which exists only once query mode has been on;
    // before that this call would answer false.
    ASSERT_TRUE(helper.SetParentContext(context));
    const bool accepted = helper.SetQueryCriteria(c.text, c.column, 0) == 0;
    EXPECT_EQ(accepted ? Where(r) : u"<refused>", c.where) << Ascii(c.text);
  }
  // Without one a leading colon is refused as before.
  RPInstance* plain = Store();
  ASSERT_EQ(plain->report->SetQueryMode(0), 1);
  EXPECT_EQ(RPQueryModeHelper(plain->report).SetQueryCriteria(u":b", 2, 0), 1);
  rpExprDestroyContext(context);
}

TEST_F(QueryModeTest, CellsOfARowJoinWithAndRowsWithOr) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->report->SetQueryMode(0), 1);
  RPQueryModeHelper helper(r->report);
  EXPECT_EQ(helper.SetQueryCriteria(u"= abc", 1, 0), 0);
  EXPECT_EQ(helper.SetQueryCriteria(u"> 5", 2, 0), 0);
  EXPECT_EQ(helper.SetQueryCriteria(u"like x%", 1, 1), 0);
  EXPECT_EQ(Where(r), u"(((a = 'abc') and (b >  5)) or ((a like 'x%')))");
  // "or" in a later cell joins with that word.
  EXPECT_EQ(helper.SetQueryCriteria(u"or > 5", 2, 0), 0);
  EXPECT_EQ(Where(r), u"(((a = 'abc') or (b >  5)) or ((a like 'x%')))");
  // An emptied cell drops out.
  EXPECT_EQ(helper.SetQueryCriteria(u"", 1, 1), 0);
  EXPECT_EQ(Where(r), u"(((a = 'abc') or (b >  5)))");
  // The implicit "=" is not shown again.
  RPCriteriaTokenList list{};
  RPCriteriaToken tokens[2] = {{RP_CRITERIA_OPERATOR, const_cast<char16_t*>(u"="), 1},
                               {RP_CRITERIA_VALUE, const_cast<char16_t*>(u"smith"), 0}};
  // The list is only read, so its capacity can stay 0. Its texts are literals that no pool owns,
  // so it must not be given to anything that frees tokens.
  list.count = 2;
  list.entries = tokens;
  EXPECT_EQ(rpCriteriaCellText(&list), u"smith ");
}

// A report whose select is in the engine's syntax gets WHERE(...) clauses instead of a plain
// condition, with the columns under their database names.
TEST_F(QueryModeTest, ThePainterFormEscapesItsTexts) {
  RPInstance* r = Store(u"KVSELECT(TABLE(NAME=~\"t~\") COLUMN(NAME=~\"t.a~\") COLUMN(NAME=~\"t.b~\") "
                        u"COLUMN(NAME=~\"t.d~\"))");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->report->SetQueryMode(0), 1);
  RPQueryModeHelper helper(r->report);
  // Two escapes apply in turn. The single quote is doubled for SQL, then the tilde becomes ~~ and
  // the double quote ~", so o'b~"x ends up as o''b~~~"x.
  EXPECT_EQ(helper.SetQueryCriteria(u"o'b~\"x", 1, 0), 0);
  EXPECT_EQ(helper.SetQueryCriteria(u"> 5", 2, 0), 0);
  // The parentheses of the whole condition are spread over the quoted parts: three open before t.a
  // and one before t.b, one closes after the first value and three after the last. The "and"
  // belongs to the clause before it, as its LOGIC.
  EXPECT_EQ(Where(r), u" WHERE(EXP1 = \"(((t.a\"  OP = \"=\"  EXP2 = \"'o''b~~~\"x')\" LOGIC = \"and\")  WHERE(EXP1 = "
                      u"\"(t.b\"  OP = \">\"  EXP2 = \"5)))\")");
}

TEST_F(QueryModeTest, RequiredColumnsAndNoTransaction) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->report->SetQueryMode(0), 1);
  RPQueryModeHelper helper(r->report);
  // The column array is indexed by column number, so entry 2 is column b.
  auto* column = static_cast<RPColumnDef*>(r->dataTable->columns[2].object);
  ASSERT_NE(column, nullptr);
  column->columnFlags |= RP_COLFLAG_CRITERIA_REQUIRED;
  EXPECT_EQ(helper.SetQueryCriteria(u"> 5", 2, 0), 1);  // no "=" anywhere in the column
  EXPECT_EQ(helper.SetQueryCriteria(u"5", 2, 0), 0);
  EXPECT_EQ(helper.SetQueryCriteria(u"", 2, 0), 1);  // emptying it would leave none
  // The refused emptying has left the earlier "=" criterion in place.
  EXPECT_EQ(Where(r), u"(((b =  5)))");
  std::int32_t row = 0, col = 0;
  const char16_t* name = nullptr;
  EXPECT_FALSE(helper.FindRequiredViolation(&row, &col, &name, 0, 1));
  EXPECT_EQ(helper.SetQueryCriteria(u"> 7", 2, 1), 1);  // "=" with another operator, or-ed across rows
  // The rule would refuse "> 7", so the flag is lifted while the cell is stored and then set
  // again. That leaves a violation for the search to find.
  column->columnFlags &= ~RP_COLFLAG_CRITERIA_REQUIRED;
  EXPECT_EQ(helper.SetQueryCriteria(u"> 7", 2, 1), 0);
  column->columnFlags |= RP_COLFLAG_CRITERIA_REQUIRED;
  EXPECT_TRUE(helper.FindRequiredViolation(&row, &col, &name, 0, 1));
  EXPECT_EQ(col, 2);
  // The search reports rows from 1, so the cell typed at row 0-based 1 comes back as row 2.
  EXPECT_EQ(row, 2);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name), u"b");
  column->columnFlags &= ~RP_COLFLAG_CRITERIA_REQUIRED;
  // The tokens are still stored, but without a transaction no condition is built from them.
  r->dataTable->transaction = nullptr;
  EXPECT_EQ(Where(r), u"<none>");
}

// The retrieval's statement builder reaches the query-mode object of the
// shipped engine through the data services' default.
TEST_F(QueryModeTest, TheStatementCarriesTheCriteria) {
  RPInstance* r = Store(u"select a, b, d from t order by a");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(Modify(r, u"rowpane.querysort=yes"), 0);
  EXPECT_TRUE(Type(r, 2, 2, u"> 5"));
  EXPECT_TRUE(Type(r, 1, 3, u"smith"));
  EXPECT_TRUE(Type(r, 2, 1, u"Descending"));
  // The statement is built with query mode off, so the criteria have to come from the store while
  // the data rows are the ones shown.
  EXPECT_EQ(Modify(r, u"rowpane.querymode=no"), 0);
  char16_t* text = nullptr;
  shlist* parms = nullptr;
  ASSERT_EQ(tblBuildRetrieveStatement(r, r->dataTable->retrieveText, nullptr, &block_, 0, &parms, &text),
            RP_STATEMENT_OK);
  ASSERT_NE(text, nullptr);
  // The condition goes in front of the order clause, and the typed sort replaces "order by a".
  // Column 1 is still "(not sorted)", so column 2 gives the only item, as " 2 desc ".
  EXPECT_EQ(std::u16string(text), u"select a, b, d from t  where (((b >  5)) or ((a = 'smith'))) order by  2 desc ");
  kvstg_fee(r->storage, text);
}

// A computed field read in query mode is evaluated over the data rows; the
// report stays in query mode.
TEST_F(QueryModeTest, ComputedFieldsAreReadOutsideQueryMode) {
  RPInstance* r = Store(kPlain, u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=word expression=\"a + 'x'\")\n");
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->report->InsertRow(0, 0, 0), 1);
  ASSERT_EQ(tblSetItemValue(r, 0, RP_TYPE_CHAR, 1, 1, u"Red"), 0);
  ASSERT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  EXPECT_TRUE(Type(r, 1, 1, u"smith"));
  const std::int32_t word = r->report->GetColumnNumber(u"word");
  // Computed fields are numbered from 1001, apart from the table's columns, and the same item
  // calls take either kind of number.
  ASSERT_GE(word, 1001);
  char16_t* made = nullptr;
  std::int32_t length = 0;
  EXPECT_EQ(r->report->GetItemStringAlloc(1, word, &made, 0, RP_BUFFER_PRIMARY, &length, r->pool), 0);
  ASSERT_NE(made, nullptr);
  // The data row holds Red and the criteria row smith; Redx shows that the expression read the
  // data row.
  EXPECT_EQ(Ascii(made), "Redx");
  kvstg_fee(r->storage, made);
  EXPECT_NE(r->stateFlags & RP_STATE_QUERYMODE, 0u);
  EXPECT_EQ(Rows(r), 24);
  EXPECT_EQ(Item(r, 1, 1), u"smith");
  // Row 2 lies outside the one data row, though there are 24 criteria rows.
  EXPECT_EQ(r->report->GetItemStringAlloc(2, word, &made, 0, RP_BUFFER_PRIMARY, &length, r->pool), -1);
  EXPECT_NE(r->stateFlags & RP_STATE_QUERYMODE, 0u);
}

// The criteria rows made again from the stored tokens show every token,
// however long the text.
TEST_F(QueryModeTest, CriteriaRowsAreRebuiltFromTheirTokens) {
  RPInstance* r = Store();
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  // The text is far longer than the 20 characters of column a, so neither the cell nor its
  // rebuilding may cut it to the column's width.
  const std::u16string longText(600, u'x');
  EXPECT_TRUE(Type(r, 1, 1, longText.c_str()));
  EXPECT_TRUE(Type(r, 2, 2, u"<> 7"));
  ASSERT_EQ(Modify(r, u"rowpane.querymode=no"), 0);
  // With no store given, the table's own is used. Query mode is off, so the rebuilt rows go into
  // the hidden slots and the data rows on show stay at 0.
  RPQueryModeHelper(r->report).LoadCriteriaRows(nullptr);
  EXPECT_EQ(r->stateFlags & RP_STATE_QUERYMODE, 0u);
  EXPECT_EQ(Rows(r), 0);
  ASSERT_EQ(Modify(r, u"rowpane.querymode=yes"), 0);
  ASSERT_EQ(Rows(r), 24);
  EXPECT_EQ(Item(r, 1, 1), longText + u" ");  // the implicit "=" is left out
  // Each shown token is followed by a blank, so the trailing one marks a cell rebuilt from its
  // tokens.
  EXPECT_EQ(Item(r, 2, 2), u"<> 7 ");
  EXPECT_EQ(Where(r), u"(((a = '" + longText + u"')) or ((b <>  7)))");
}

}  // namespace
