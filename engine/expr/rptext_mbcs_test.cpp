// The byte functions under a double-byte code page: the code page is
// chosen before the process first converts a text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "engine/data/table_fixture.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpexpr.h"

namespace {

const bool kCodePage = (setenv("KV_ANSI_CODEPAGE", "windows-932", 1), true);

TEST(DoubleByteCodePage, CountsBytesAndKeepsCharactersWhole) {
  ASSERT_TRUE(kCodePage);
  TestTable t({{RP_TYPE_CHAR}});
  ASSERT_TRUE(t.made);
  ASSERT_GE(t.AddRow({t.Text(u"\u65E5\u672Cx")}), 0);  // two double-byte characters and x
  RPExprCompileContext* env = rpExprCreateTableContextFor(t.r(), &t.table, nullptr);
  ASSERT_NE(env, nullptr);
  const auto text = [&](const char16_t* expression) {
    char16_t error[RP_EXPR_ERROR_SIZE];
    RPAttrValue* v = rpExprCompile(env, expression, 175, 0, error);
    EXPECT_NE(v, nullptr);
    RPExprContext f{t.r(), &t.table, 0, RP_BUFFER_PRIMARY};
    RPExprString* s = v ? rpEvalString(v->expr, &f) : nullptr;
    std::u16string out = s ? s->text : u"<none>";
    rpExprStringRelease(t.r(), s);
    return out;
  };
  const auto number = [&](const char16_t* expression) {
    char16_t error[RP_EXPR_ERROR_SIZE];
    RPAttrValue* v = rpExprCompile(env, expression, 175, 0, error);
    RPExprContext f{t.r(), &t.table, 0, RP_BUFFER_PRIMARY};
    return v ? rpEvalDouble(v->expr, &f) : -99;
  };
  EXPECT_EQ(number(u"lena(#1)"), 5);
  EXPECT_EQ(number(u"len(#1)"), 3);
  EXPECT_EQ(text(u"lefta(#1, 2)"), u"\u65E5");
  // A count that splits a character gives a valid text without it.
  EXPECT_EQ(text(u"lefta(#1, 3)"), u"\u65E5");
  EXPECT_EQ(text(u"righta(#1, 2)"), u"x");
  EXPECT_EQ(text(u"mida(#1, 3, 2)"), u"\u672C");
  EXPECT_EQ(text(u"mida(#1, 2, 2)"), u"");
  EXPECT_EQ(number(u"posa(#1, 'x')"), 5);
  rpExprDestroyContext(env);
}

}  // namespace
