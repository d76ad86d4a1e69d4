// The anchor's definition compiles with the report definition compiler.
#include <gtest/gtest.h>

#include "engine/definition/compile_fixture.h"
#include "engine/graph/bgrtestgraph.h"

namespace {

// Every kind compiles: the parts whose (default) expressions name a column
// the kind leaves out show the empty text.
TEST(AnchorDefinition, CompilesWithEveryColumn) {
  BGRTestGraph g;
  ASSERT_EQ(g->CreateTestData(), 0);
  for (std::int32_t kind = 0; kind <= 9; ++kind) {
    SCOPED_TRACE(kind);
    std::u16string syntax;
    ASSERT_EQ(g->AnchorSyntax(kind, &syntax), 0);
    Compiled c(syntax);
    EXPECT_TRUE(c) << std::string(c.error.begin(), c.error.end());
  }
  // A pie of dates with an escaped format compiles too.
  ASSERT_EQ(g->SetGraphType(14, true), 0);
  ASSERT_EQ(bgrSetAxisDataType(g.g, BGR_AXIS_CATEGORY, BGR_DATE), 0);
  ASSERT_EQ(bgrAxis(g.g, BGR_AXIS_VALUE)->valueAttr->SetFormat(u"#,##0.00\"x\"", BGR_NUMBER), 0);
  std::u16string syntax;
  ASSERT_EQ(g->AnchorSyntax(0, &syntax), 0);
  Compiled c(syntax);
  EXPECT_TRUE(c) << std::string(c.error.begin(), c.error.end());
}

}  // namespace
