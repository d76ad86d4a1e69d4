/*
 * Checks the shared object helpers against small compiled reports: slide words, the common writer,
 * the order of objects in a band and the growth of the report width. The tests compile a
 * definition, build bare object records in its storage and pass them to the helpers through a
 * request that supplies tokens and collects the answer. Expected values are written out in full,
 * so a change in blanks, attribute order or border thickness shows up here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/object_fixture.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpgob.h"

namespace {

// The smallest table the tests compile with; the other clauses are joined before or after it,
// hence the trailing blank.
constexpr char16_t kTable[] = u"table(column=(type=number dbname=\"t.a\" name=a)) ";

using Tokens = objtest::Req;

// The record comes from the instance's storage and is zeroed, so names, values and links start as
// null. It is not linked to any band yet.
RPObjectDef* NewDef(RPInstance* r, std::uint16_t flags = 0) {
  // A whole rectangle record: the dependency walk reads the class part.
  auto* d = static_cast<RPRectDef*>(kvstg_alc(r->storage, sizeof(RPRectDef), r->pool));
  std::memset(static_cast<void*>(d), 0, sizeof *d);
  d->kind = RP_GOB_RECTANGLE;
  d->flags = flags;
  return d;
}

// Band statements are installed after the base set-up and before a test compiles its definition.
class GobTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    rpInstallBandStatements();
  }
};

TEST_F(GobTest, SlideUpWords) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c);
  // In the error rows, 9 is the value the outputs held before the call, which proves that a failed
  // read leaves them alone.
  struct Case {
    const char16_t* word;
    std::int16_t error, all, directly;
  } cases[] = {
      {u"allabove", 0, 1, 0}, {u"DirectlyAbove", 0, 0, 1}, {u"off", 0, 0, 0}, {u"no", 0, 0, 0},
      {u"false", 0, 0, 0},    {u"0", 0, 0, 0},             {u"maybe", 1, 9, 9}, {u"1", 1, 9, 9},
  };
  for (const Case& k : cases) {
    Tokens t(c.r, k.word);
    std::int16_t all = 9, directly = 9;
    EXPECT_EQ(rpParseSlideUp(&t.req, &all, &directly), k.error) << Ascii(k.word);
    EXPECT_EQ(all, k.all) << Ascii(k.word);
    EXPECT_EQ(directly, k.directly) << Ascii(k.word);
  }

  // Starts with both slide bits set, plus moveable as a bystander that no slide change may
  // disturb.
  RPObjectDef* d = NewDef(c.r, RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE | RP_GOB_MOVEABLE);
  {
    Tokens t(c.r, u"maybe");
    EXPECT_EQ(rpModifySlideUp(&t.req, d), 1);
    EXPECT_EQ(d->flags & (RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE),
              RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE);
  }
  {
    Tokens t(c.r, u"off");
    EXPECT_EQ(rpModifySlideUp(&t.req, d), 0);
    // The whole flags word is compared, so losing the moveable bit would fail as well.
    EXPECT_EQ(d->flags, RP_GOB_MOVEABLE);
  }
  {
    Tokens t(c.r, u"directlyabove");
    EXPECT_EQ(rpModifySlideUp(&t.req, d), 0);
    EXPECT_EQ(rpDescribeSlideUp(&t.req, d), 0);
    EXPECT_EQ(Ascii(t.Answer()), "directlyabove");
  }
}

// The expected string pins the order of the writer, which does not depend on the order in which
// the flags are combined.
TEST_F(GobTest, CommonWriter) {
  Compiled c(Def(kTable + std::u16string(u"header[2](height=3)")));
  ASSERT_TRUE(c);
  // Both slide bits are set on purpose: only slideup=allabove may appear.
  RPObjectDef* d = NewDef(c.r, RP_GOB_MOVEABLE | RP_GOB_HIDESNAKED | RP_GOB_SLIDE_ALLABOVE | RP_GOB_SLIDE_DIRECTLYABOVE);
  static char16_t name[] = u"r_1";
  d->name = name;
  // The expression carries a default, a tab and a formula; the writer must return that source text
  // unchanged inside the quotes.
  d->visible = rpExprCompile(c->exprContext, u"1\tif(a > 1, 1, 0)", RP_KIND_NUMATTR, 1, nullptr);
  ASSERT_NE(d->visible, nullptr);
  d->band = c->header->next;
  {
    Tokens w(c.r, u"");
    rpWriteCommonAttrs(&w.req, d);
    EXPECT_EQ(Ascii(w.Answer()),
              "name=r_1 visible=\"1\tif(a > 1, 1, 0)\" moveable=1 hidesnaked=1 slideup=allabove band=header[2] ");
  }
  // The name is a static array and is merely detached, while the compiled expression has to be
  // freed before its pointer is cleared.
  rpExprFree(c.r, d->visible);
  d->visible = nullptr;
  d->name = nullptr;
  d->flags = 0;  // as moveable=0 resizeable=0 leave it
  d->band = c->detail;
  Tokens w(c.r, u"");
  rpWriteCommonAttrs(&w.req, d);
  EXPECT_EQ(Ascii(w.Answer()), "band=detail ");
  EXPECT_EQ(rpDescribeBandName(&w.req, d), 0);
  d->band = nullptr;
  EXPECT_EQ(rpDescribeBandName(&w.req, d), 0);
  // One request collects all three answers. The described texts follow the written one, each on a
  // new line, and the missing band gives "?".
  EXPECT_EQ(Ascii(w.Answer()), "band=detail \ndetail\n?");
}

TEST_F(GobTest, AppendPlacesObjects) {
  Compiled label(Def(u"rowpane(processing=2) " + std::u16string(kTable)));
  ASSERT_TRUE(label);
  Tokens t(label.r, u"");
  RPCompileContext* c = &t.req.compile;
  // The style's object goes in first, so plain appending would leave it at the front and the test
  // would fail.
  RPObjectDef* own = NewDef(label.r, RP_GOB_STYLE_OWN);
  RPObjectDef* user1 = NewDef(label.r);
  RPObjectDef* user2 = NewDef(label.r);
  ASSERT_EQ(rpAppendObjectDef(c, label->detail, own, 10), 0);
  ASSERT_EQ(rpAppendObjectDef(c, label->detail, user1, 10), 0);
  ASSERT_EQ(rpAppendObjectDef(c, label->detail, user2, 10), 0);
  EXPECT_EQ(label->detail->firstObject, user1);
  EXPECT_EQ(user1->next, user2);
  EXPECT_EQ(user2->next, own);
  EXPECT_EQ(own->prev, user2);
  EXPECT_EQ(label->detail->lastObject, own);
  EXPECT_EQ(own->band, label->detail);

  // Outside the label style the same flag has no effect, and objects keep the order in which they
  // were appended.
  Compiled plain(Def(kTable));
  ASSERT_TRUE(plain);
  Tokens p(plain.r, u"");
  RPObjectDef* a = NewDef(plain.r, RP_GOB_STYLE_OWN);
  RPObjectDef* b = NewDef(plain.r);
  rpAppendObjectDef(&p.req.compile, plain->detail, a, 1);
  rpAppendObjectDef(&p.req.compile, plain->detail, b, 1);
  EXPECT_EQ(plain->detail->firstObject, a);
  EXPECT_EQ(plain->detail->lastObject, b);
  EXPECT_EQ(rpAppendObjectDef(&p.req.compile, nullptr, NewDef(plain.r), 1), 1);
  // A missing band must leave a message as well as the error return.
  EXPECT_NE(p.req.compile.errorText[0], 0);
}

TEST_F(GobTest, BordersWidenTheReport) {
  // The expected numbers below count one report unit per pixel, so border thicknesses can be added
  // directly.
  Compiled c(Def(u"rowpane(units=1) " + std::u16string(kTable)));
  ASSERT_TRUE(c);
  ASSERT_EQ(c->units, 1);
  // 7 differs from every fixed thickness, so code 3 passes only if it reads the variable. The old
  // value is put back below because it outlives the test.
  const std::int32_t frame = rpSetFrameWidth(7);
  struct Case {
    const char16_t* code;
    std::int32_t extra;
  } cases[] = {{u"1", 4}, {u"2", 1}, {u"3", 7}, {u"5", 2}, {u"6", 2}, {u"4", 0}, {u"0", 0}};
  for (const Case& k : cases) {
    // The width restarts at 0 for each code, as it would otherwise keep the largest earlier edge.
    c->reportWidth = 0;
    Tokens t(c.r, u"");
    RPAttrValue* border = rpExprCompile(c->exprContext, k.code, RP_KIND_NUMATTR, 1, nullptr);
    ASSERT_NE(border, nullptr);
    rpAppendObjectDef(&t.req.compile, c->detail, NewDef(c.r), 100, border);
    EXPECT_EQ(c->reportWidth, 100 + k.extra) << Ascii(k.code);
    // Modify widens the same way, and only when the edge is wider.
    RPAttrValue* x = rpExprCompile(c->exprContext, u"150", RP_KIND_NUMATTR, 1, nullptr);
    RPAttrValue* width = rpExprCompile(c->exprContext, u"50", RP_KIND_NUMATTR, 1, nullptr);
    // The edge is 150 + 50 = 200 plus the border; with code 1 the width goes from 104 to 204.
    EXPECT_TRUE(rpWidenReport(&t.req, NewDef(c.r), x, width, border));
    EXPECT_EQ(c->reportWidth, 200 + k.extra);
    // Read as line ends, 150 and 50 reach only 150, less than the 200 already there, so nothing
    // grows.
    EXPECT_FALSE(rpWidenReportLine(&t.req, NewDef(c.r), x, width));
    rpExprFree(c.r, x);
    rpExprFree(c.r, width);
    rpExprFree(c.r, border);
  }
  rpSetFrameWidth(frame);

  // An object sized to the display never widens the report.
  c->reportWidth = 10;
  Tokens t(c.r, u"");
  rpAppendObjectDef(&t.req.compile, c->detail, NewDef(c.r, RP_GOB_SIZETODISPLAY), 5000);
  EXPECT_EQ(c->reportWidth, 10);
  rpAppendObjectDef(&t.req.compile, c->detail, NewDef(c.r), 30);
  EXPECT_EQ(c->reportWidth, 30);
}

}  // namespace
