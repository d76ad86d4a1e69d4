// The rich-text presentation's report class and its page-number text; the
// callbacks over the shipped library are kvrichtext's presentation tests.
#include "engine/styles/richtext/rprichtextrp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/api/apiseams.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rpreportclass.h"

namespace {

// Each pair is an expression and the text expected from it. The pairs cover blanks inside the
// brackets, mixed case, calls with arguments, longer names that end in "page", literals with tilde
// escapes, an unclosed literal and empty input.
TEST(RichTextPageText, EmptyPageCallsOutsideLiteralsBecomeThePlaceholder) {
  struct Case {
    const char16_t* expression;
    const char16_t* expected;
  } cases[] = {
      {u"'Page ' + page() + ' of ' + pagecount()", u"'Page ' + '$$PAGENO$$' + ' of ' + pagecount()"},
      {u"'p' + page ( ) + PageAbs()", u"'p' + '$$PAGENO$$' + '$$PAGENO$$'"},
      {u"PAGE()+page()", u"'$$PAGENO$$'+'$$PAGENO$$'"},
      {u"page(1) + pageabs(x) + mypage() + page", u"page(1) + pageabs(x) + mypage() + page"},
      {u"string(page (  ))", u"string('$$PAGENO$$')"},
      // Literals stay as written, the calls around them are replaced.
      {u"'see page() ' + page()", u"'see page() ' + '$$PAGENO$$'"},
      {u"\"it~\"s page()\" + 'x~'page()' + pageabs()", u"\"it~\"s page()\" + 'x~'page()' + '$$PAGENO$$'"},
      {u"'open page()", u"'open page()"},
      {u"", u""},
  };
  // The expression is added to the failure text, since all the cases share this one check.
  for (const Case& c : cases) EXPECT_EQ(rpRichTextPageText(c.expression), c.expected) << Ascii(c.expression);
}

// Installs the style for each test and puts the earlier report maker back afterwards, so that
// other tests in the same process do not get rich-text reports from this one.
class RichTextReportTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    // The setter returns the maker it replaces, so passing null here is the way to read it. This
    // must come before the installation, which would otherwise be what gets saved.
    previous_ = rpSetRichTextReportMaker(nullptr);
    rpInstallRichTextStyle();
  }
  void TearDown() override {
    rpSetRichTextReportMaker(previous_);
    CompileTest::TearDown();
  }
  RPRichTextReportMaker previous_ = nullptr;
};

TEST_F(RichTextReportTest, PreparationMakesOneNamedObjectPerField) {
  // The names are written in mixed case on purpose, for the lower-case checks below. The second
  // column has no name in its own definition, and it still has to get an object.
  Compiled c(Def(u"rowpane(processing=7) detail(height=100) "
                 u"table(column=(type=char(10) name=City dbname=\"city\") column=(type=number name=qty dbname=\"qty\")) "
                 u"column(id=1 name=City width=\"100\") column(id=2 width=\"50\") "
                 u"compute(name=Due_C expression=\"qty * 2\" format=\"0.00\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  // The report object is made here only if compiling the definition has not already made one.
  if (!c->report) rpCreateRowpaneObject(c.r, &c->report);
  auto* report = dynamic_cast<RPRichTextReport*>(c->report);
  ASSERT_NE(report, nullptr);
  // The second pass runs over the objects of the first. If Prepare did not look for existing
  // objects, the count would be 6 instead of 3.
  for (int pass = 0; pass < 2; ++pass) {
    report->Prepare();
    ASSERT_NE(report->background, nullptr);
    std::vector<RPObjectDef*> made;
    for (RPGob* o = report->background->first; o; o = o->next) made.push_back(o->definition);
    // the two columns, then the computed field; a second preparation makes none again
    ASSERT_EQ(made.size(), 3u) << "pass " << pass;
    EXPECT_EQ(made[0], c->richText->firstColumn);
    EXPECT_EQ(made[2], c->richText->firstCompute);
    // The lookup uses the tables that Prepare has just filled, so this also shows that the names
    // are entered again on the second pass.
    RPGob* city = report->FindObjectByName(u"city");
    RPGob* due = report->FindObjectByName(u"due_c");
    ASSERT_TRUE(city && due);
    EXPECT_EQ(city->definition, made[0]);
    EXPECT_EQ(due->definition, made[2]);
    EXPECT_EQ(std::u16string(made[2]->name), u"due_c");  // lower-cased in place
  }
}

// After a reset the seams must hold the addresses of the style's own functions. Comparing
// addresses is enough, and nothing is called through them.
TEST_F(RichTextReportTest, TheCallbacksSeamsAreTheStylesOperations) {
  rpApiResetSeams();
  const RPApiSeams& s = rpApiSeams();
  EXPECT_EQ(s.RteColumnInfo, &rpRteColumnInfo);
  EXPECT_EQ(s.RteComputeInfo, &rpRteComputeInfo);
  EXPECT_EQ(s.RteExprCompute, &rpRteExprCompute);
  EXPECT_EQ(s.RteFormatColumn, &rpRteFormatColumn);
  EXPECT_EQ(s.RteUpdateInputField, &rpRteUpdateInputField);
  EXPECT_EQ(s.RteInsertRow, &rpRteInsertRow);
  EXPECT_EQ(s.RteDeleteRow, &rpRteDeleteRow);
  EXPECT_EQ(s.RteRetrievePending, &rpRteRetrievePending);
}

}  // namespace
