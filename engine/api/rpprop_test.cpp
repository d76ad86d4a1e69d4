/*
 * Checks the conversion of script values against a table of expected texts, then sends converted
 * text through rpPropModifyAttribute to a compiled report. The second test reads attributes back
 * with Get_Describe to see what the Modify changed. Its three Modify calls share one error
 * pointer, so their order and the free between them matter.
 */
#include "engine/api/rpprop.h"

#include <gtest/gtest.h>

#include <string>

#include "base/memory/kvstg.h"
#include "engine/definition/compile_fixture.h"
#include "engine/definition/rprequest.h"

namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

TEST(PropValueText, ValuesBecomeModifyTexts) {
  struct Case {
    RPPropValue value;
    const char16_t* text;  // none: refused
  } cases[] = {
      {{RPPropValue::Integer, 70000}, u"4464"},  // the 16-bit value
      {{RPPropValue::Integer, -3}, u"-3"},
      {{RPPropValue::Long, 70000}, u"70000"},
      {{RPPropValue::Boolean, 2}, u"TRUE"},
      {{RPPropValue::Boolean, 0}, u"FALSE"},
      {{RPPropValue::String, 0, u"yes"}, u"yes"},
      {{RPPropValue::String, 0, u"No"}, u"No"},
      {{RPPropValue::String, 0, u"10"}, u"\"10\""},
      {{RPPropValue::String, 0, u"\"kept\" as sent"}, u"\"kept\" as sent"},
      {{RPPropValue::String, 0, nullptr}, u"\"\""},
      {{RPPropValue::String, 0, u"a\"b~c"}, u"\"a~\"b~~c\""},
      {{RPPropValue::Other, 0}, nullptr},
  };
  for (const Case& c : cases) {
    std::u16string out = u"untouched";
    const std::int32_t rc = rpPropValueText(c.value, &out);
    if (!c.text) {
      // A refused kind is judged by its return code alone; out is not compared.
      EXPECT_EQ(rc, -3);
      continue;
    }
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(Narrow(out), Narrow(c.text));
  }
}

class PropModify : public CompileTest {};

TEST_F(PropModify, AQuoteInsideAStringCannotAddClauses) {
  Compiled c(Def(u"table(column=(type=char(20) name=note dbname=\"note\") retrieve=\"select note from t\")\n"
                 u"text(band=header x=\"1\" y=\"1\" height=\"10\" width=\"50\" text=\"Hi\" name=t)\n"));
  ASSERT_TRUE(c) << Narrow(c.error);
  c.r->report->Prepare();
  auto describe = [&](const char16_t* what) {
    char16_t* a = Get_Describe(c.r, what);
    const std::string out = a ? Narrow(a) : "";
    // The answer is copied into out first, because the text is gone after this call.
    kvstg_fee(c.r->storage, a);
    return out;
  };
  // The baseline must not be empty: a failed describe also gives an empty string, and the
  // comparison after the Modify could then pass without proving anything.
  const std::string select = describe(u"rowpane.table.select");
  ASSERT_NE(select, "");
  std::u16string text;
  // The value becomes "x~" table.select=~"drop", so both inner quotes are data and table.select
  // stays part of the text.
  ASSERT_EQ(rpPropValueText({RPPropValue::String, 0, u"x\" table.select=\"drop"}, &text), 0);
  char16_t* error = nullptr;
  EXPECT_EQ(rpPropModifyAttribute(c.r, u"t", u"text", nullptr, text, &error), 0) << (error ? Narrow(error) : "");
  EXPECT_EQ(describe(u"rowpane.table.select"), select);
  EXPECT_EQ(describe(u"t.text"), "x\" table.select=\"drop");

  // A Modify that fails gives its text.
  EXPECT_EQ(rpPropModifyAttribute(c.r, u"nothing", u"text", nullptr, u"\"a\"", &error), -4);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(Narrow(error), "");
  kvstg_fee(c.r->storage, error);
  // error still holds the old pointer here. The null name returns before a request is built, so
  // the null check below shows that error is reset even on that path.
  EXPECT_EQ(rpPropModifyAttribute(c.r, nullptr, u"text", nullptr, u"\"a\"", &error), -4);
  EXPECT_EQ(error, nullptr);
}

}  // namespace
