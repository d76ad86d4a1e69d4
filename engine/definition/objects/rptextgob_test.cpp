#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "engine/definition/objects/object_fixture.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/objects/rpgob.h"
#include "engine/definition/objects/rptextgob.h"

namespace {

using objtest::Describe;
using objtest::Req;

constexpr char16_t kTable[] =
    u"table(column=(type=char(10) dbname=\"t.a\" name=a) column=(type=decimal(2) dbname=\"t.b\" name=b)) ";

std::u16string Text(const std::u16string& attrs) { return u"text(" + attrs + u")\n"; }
constexpr char16_t kPlace[] = u"band=detail x=\"10\" y=\"4\" height=\"64\" width=\"200\" ";

// The real engine, except that the text kLate fails on its first compile:
// a compute that settles only when the compile ends.
constexpr char16_t kLate[] = u"b + 1d";
class KindEngine : public RecordingExprEngine {
 public:
  RPAttrValue* Compile(RPExprCompileContext* env, const char16_t* text, std::int16_t kind, std::int16_t valueForm,
                       char16_t* errorRecord) override {
    if (text && std::u16string(text) == kLate && lateSeen++ == 0) {
      if (errorRecord) errorRecord[0] = u'x', errorRecord[1] = 0;
      return nullptr;
    }
    return RecordingExprEngine::Compile(env, text, kind, valueForm, errorRecord);
  }
  int lateSeen = 0;
};

class TextObjects : public ::testing::Test {
 protected:
  void SetUp() override { kvp::usr::clear_message_box_log(); }
  KindEngine engine;
};

// The object of a name, once the report is ready.
RPGob* Find(const Compiled& c, const char16_t* name) {
  if (!c->report) return nullptr;
  if (!c->report->nameTable) c->report->Prepare();
  return c->report->FindObjectByName(name);
}

RPTextDef* TextDef(const Compiled& c, const char16_t* name) {
  RPGob* o = Find(c, name);
  return o ? static_cast<RPTextDef*>(o->definition) : nullptr;
}
RPComputeDef* ComputeDef(const Compiled& c, const char16_t* name) {
  RPGob* o = Find(c, name);
  return o ? static_cast<RPComputeDef*>(o->definition) : nullptr;
}

TEST_F(TextObjects, KeywordTablesAreSearchable) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpTextKeywords, 31));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpComputeKeywords, 37));
}

TEST_F(TextObjects, TextStatementNeedsItsGeometryAndText) {
  struct Case {
    const char16_t* attrs;
    bool compiles;
  } cases[] = {
      {u"band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\"", true},
      {u"band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\"", false},
      {u"band=detail y=\"2\" height=\"3\" width=\"4\" text=\"t\"", false},
      {u"band=detail x=\"1\" height=\"3\" width=\"4\" text=\"t\"", false},
      {u"band=detail x=\"1\" y=\"2\" width=\"4\" text=\"t\"", false},
      {u"band=detail x=\"1\" y=\"2\" height=\"3\" text=\"t\"", false},
      {u"x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\"", false},
      {u"band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\" type=text", false},
      {u"band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\" attributes=\"x\"", false},
      {u"band=detail x=\"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\" nosuch=\"1\"", false},
      {u"band=detail x \"1\" y=\"2\" height=\"3\" width=\"4\" text=\"t\"", false},
  };
  for (const Case& k : cases) {
    Compiled c(Def(kTable + Text(k.attrs)));
    EXPECT_EQ(static_cast<bool>(c), k.compiles) << Ascii(k.attrs);
  }
}

// Found by the fuzz pass: a width near the 32-bit limit made the right edge
// x + width overflow. The report width stops at the limit.
TEST_F(TextObjects, AWidthAtTheLimitKeepsTheReportWidthInRange) {
  for (const char16_t* text : {u"text(band=header text=\"es\" x=\"10\" y=\"8\" height=\"4\" width=\"4444404400\")\n",
                               u"compute(band=detail x=\"2147483000\" y=\"8\" height=\"4\" width=\"2147483000\" "
                               u"expression=\"1\" name=c)\n"}) {
    Compiled c(Def(kTable + std::u16string(text)));
    ASSERT_TRUE(c) << Ascii(text);
    EXPECT_EQ(c->reportWidth, INT32_MAX) << Ascii(text);
  }
}

TEST_F(TextObjects, TextDescribeAnswers) {
  Compiled c(Def(kTable + Text(std::u16string(kPlace) + u"text=\"Hi\" name=t1 accent=\"5\"") +
                 Text(std::u16string(kPlace) + u"text=\"Link\" name=t2 html.link=\"a.html\" "
                                               u"html.linkargs=\"p = 'a' | q = 'b'\" hidesnaked=1 "
                                               u"height.hasminheight=yes blur=\"3\"") +
                 Text(u"band=header x=\"1\" y=\"1\" height=\"1\" width=\"1\" text=\"anon\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPGob* t1 = Find(c, u"t1");
  RPGob* t2 = Find(c, u"t2");
  ASSERT_TRUE(t1 && t2);
  struct Case {
    RPGob* object;
    const char16_t* path;
    const char* answer;
  } cases[] = {
      {t1, u"accent", "5"},          {t1, u"border", "5"},         {t1, u"visible", "1"},
      {t1, u"html.linkargs", "?"},   {t1, u"html.link", "?"},      {t1, u"type", "text"},
      {t1, u"band", "detail"},       {t1, u"text", "Hi"},          {t1, u"tooltip.delay.visible", "32000"},
      {t1, u"blur", "?"},            {t1, u"nosuch", "!"},         {t2, u"html.linkargs", "p = 'a' | q = 'b'"},
      {t2, u"hidesnaked", "1"},      {t2, u"height.hasminheight", "yes"}, {t2, u"blur", "3"},
      {t2, u"moveable", "0"},
  };
  for (const Case& k : cases) EXPECT_EQ(Describe(k.object, c.r, k.path), k.answer) << Ascii(k.path);
  // An unnamed object has no name to tell.
  RPBand* header = c->report->FindBand(c->header);
  ASSERT_TRUE(header && header->first);
  EXPECT_EQ(Describe(header->first, c.r, u"name"), "?");
  EXPECT_EQ(Describe(header->first, c.r, u"text"), "anon");

  // Unlisted keywords and the effects group stay out of the list.
  const std::string list = "\t" + Describe(t1, c.r, u"attributes") + "\t";
  for (const char* word : {"accent", "height.hasminheight", "hidesnaked", "blur", "transparency"})
    EXPECT_EQ(list.find(std::string("\t") + word + "\t"), std::string::npos) << word;
  for (const char* word : {"text", "x", "background.color", "tooltip.tip", "font.face"})
    EXPECT_NE(list.find(std::string("\t") + word + "\t"), std::string::npos) << word;
}

TEST_F(TextObjects, HtmlBlockGrowsPerArgumentAndATargetAloneIsLost) {
  Compiled c(Def(kTable +
                 Text(std::u16string(kPlace) + u"text=\"a\" name=t1 html.linkargs=\"p = 'a' | q = 'b' | s = 'a'\"") +
                 Text(std::u16string(kPlace) + u"text=\"b\" name=t2 html.linktarget=\"_top\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  const RPHtmlLinkBlock* block = TextDef(c, u"t1")->html;
  ASSERT_NE(block, nullptr);
  ASSERT_EQ(block->count, 3);
  EXPECT_EQ(std::u16string(block->pairs[2].name), u"s");
  EXPECT_EQ(std::u16string(block->pairs[1].expression->text), u"b");
  EXPECT_EQ(TextDef(c, u"t2")->html, nullptr);
  EXPECT_EQ(Describe(Find(c, u"t2"), c.r, u"html.linktarget"), "?");
}

TEST_F(TextObjects, TextModifyAsksForLayoutOnlyWithAutosize) {
  Compiled c(Def(kTable + Text(std::u16string(kPlace) + u"text=\"a\" name=fixed") +
                 Text(std::u16string(kPlace) + u"text=\"b\" name=sized height.autosize=yes")));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::RecordingServices services;
  for (const char16_t* name : {u"fixed", u"sized"}) {
    Req q(c.r, u"=\"new text\"");
    RPGob* o = Find(c, name);
    ASSERT_EQ(o->Modify(&q.req, u"text"), 0);
    EXPECT_EQ(q.req.followUp.relayout, name == std::u16string(u"sized") ? 1 : 0);
    EXPECT_EQ(std::u16string(static_cast<RPTextDef*>(o->definition)->text->text), u"new text");
  }
  // The replacement repaints, and enters the dependencies again.
  EXPECT_EQ(services.log.back(), "register sized");
  {
    Req q(c.r, u"=\"oops\"");
    EXPECT_EQ(Find(c, u"fixed")->Modify(&q.req, u"name"), 1);
  }
}

TEST_F(TextObjects, CommonModifyFollowUps) {
  Compiled c(Def(u"rowpane(processing=1) " + std::u16string(kTable) +
                 Text(std::u16string(kPlace) + u"text=\"a\" name=t1 visible=\"1\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPGob* o = Find(c, u"t1");
  RPObjectRuntime runtime{0, 1};
  o->definition->runtime = &runtime;
  struct Case {
    const char16_t* path;
    const char16_t* value;
    std::int16_t result;
    const char* after;
  } cases[] = {
      {u"visible", u"=\"0\"", 0, "0"},      {u"pointer", u"=\"hand\"", 0, "hand"},
      {u"moveable", u"=1", 0, "1"},        {u"moveable", u"=x", 1, "1"},
      {u"slideup", u"=allabove", 0, "allabove"}, {u"slideup", u"=maybe", 1, "allabove"},
      {u"accessiblerole", u"=x", 0, "0"},  {u"band", u"=header", 1, "detail"},
      {u"x", u"=\"nosuch\"", 1, "10"},  // does not compile: the old value stays
  };
  for (const Case& k : cases) {
    Req q(c.r, k.value);
    EXPECT_EQ(o->Modify(&q.req, k.path), k.result) << Ascii(k.path) << Ascii(k.value);
    EXPECT_EQ(Describe(o, c.r, k.path), k.after) << Ascii(k.path);
  }
  // The run-time record learnt that the object was visible before.
  EXPECT_EQ(runtime.flags, 0x3u);
  EXPECT_EQ(c->cursorTracking, 1);
  o->definition->runtime = nullptr;
}

TEST_F(TextObjects, NeededHeight) {
  objtest::FakeScreen screen;
  Compiled c(Def(kTable + Text(u"band=detail x=\"0\" y=\"0\" height=\"2\" width=\"100\" text=\"   \" name=blank") +
                 Text(u"band=detail x=\"0\" y=\"0\" height=\"2\" width=\"100\" text=\"  \" name=blankmin "
                      u"height.hasminheight=yes") +
                 Text(u"band=detail x=\"0\" y=\"0\" height=\"2\" width=\"100\" text=\"abcdefghijklmnopqrstuvwxy\" "
                      u"name=long alignment=\"2\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::int32_t width = Find(c, u"long")->GetWidth(c.r);
  const std::int32_t lines = (25 + width / 10 - 1) / (width / 10);
  EXPECT_EQ(Find(c, u"blank")->NeededHeight(c.r), 0);
  EXPECT_EQ(Find(c, u"blankmin")->NeededHeight(c.r),
            Find(c, u"blankmin")->GetHeight(c.r));
  EXPECT_EQ(Find(c, u"long")->NeededHeight(c.r), lines * 20);
  ASSERT_FALSE(screen.formats.empty());
  EXPECT_EQ(screen.formats.back(), 0x0D11u);  // centred
}

TEST_F(TextObjects, TextAreaWidth) {
  objtest::FakeScreen screen;
  Compiled c(Def(kTable + Text(u"band=detail x=\"0\" y=\"0\" height=\"2\" width=\"100\" text=\"&File &&Save\" name=m") +
                 Text(u"band=detail x=\"0\" y=\"0\" height=\"2\" width=\"100\" text=\"&File\" name=r "
                      u"alignment=\"1\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  // Marks removed, "&&" one "&": "File &Save" at 10 pixels a character.
  EXPECT_EQ(Find(c, u"m")->GetTextAreaWidth(c.r), 100);
  EXPECT_EQ(Find(c, u"r")->GetTextAreaWidth(c.r), Find(c, u"r")->GetWidth(c.r));
}

TEST_F(TextObjects, WriterLeavesOutWhatItDoesNotKeep) {
  Compiled c(Def(kTable + Text(std::u16string(kPlace) + u"text=\"a\" name=t1 height.hasminheight=yes "
                                                        u"font.orientation=\"900\" font.face=\"Arial\" "
                                                        u"accessiblerole=7 html.link=\"x\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_TRUE(TextDef(c, u"t1")->flags & RP_GOB_HASMINHEIGHT);
  Req q(c.r);
  Find(c, u"t1")->WriteSyntax(&q.req);
  // height.hasminheight is lost by the text's writer; font.orientation is kept.
  EXPECT_EQ(Ascii(q.Answer()),
            "text(name=t1 band=detail font.face=\"Arial\" font.orientation=\"900\" x=\"10\" y=\"4\" height=\"64\" "
            "width=\"200\" text=\"a\" html.link=\"x\" accessiblerole=7 )\r\n");
}

// ---------------------------------------------------------------- computes

std::u16string Compute(const std::u16string& attrs) { return u"compute(" + attrs + u")\n"; }

TEST_F(TextObjects, ComputeColumnTypesAndDefaultFormats) {
  Compiled c(Def(kTable + Compute(std::u16string(kPlace) + u"name=cat expression=\"a + 'x'\"") +
                 Compute(std::u16string(kPlace) + u"name=dec expression=\"b * 2d\"") +
                 Compute(std::u16string(kPlace) + u"name=dt expression=\"datetime(today())\"") +
                 Compute(std::u16string(kPlace) + u"name=tm expression=\"now()\"") +
                 Compute(std::u16string(kPlace) + u"name=num expression=\"5\"") +
                 Compute(std::u16string(kPlace) + u"name=later expression=\"" + std::u16string(kLate) + u"\"")));
  ASSERT_TRUE(c) << Ascii(c.error);
  struct Case {
    const char16_t* name;
    const char* coltype;
    const char* format;
    std::uint8_t type;
  } cases[] = {
      {u"cat", "char", "[general]", RP_TYPE_CHAR},
      {u"dec", "decimal", "[general]", RP_TYPE_DECIMAL},
      {u"dt", "datetime", "[shortdate] [time]", RP_TYPE_DATETIME},
      {u"tm", "time", "[time]", RP_TYPE_TIME},
      {u"num", "number", "[general]", RP_TYPE_NUMBER},
      // Settled when the compile ends.
      {u"later", "decimal", "[general]", RP_TYPE_DECIMAL},
  };
  for (const Case& k : cases) {
    RPGob* o = Find(c, k.name);
    ASSERT_NE(o, nullptr) << Ascii(k.name);
    EXPECT_EQ(Describe(o, c.r, u"coltype"), k.coltype) << Ascii(k.name);
    EXPECT_EQ(Describe(o, c.r, u"format"), k.format) << Ascii(k.name);
    EXPECT_EQ(ComputeDef(c, k.name)->format->dataType, k.type) << Ascii(k.name);
  }
  // The settled-later format is its own node: the shared "[general]" of the
  // char compute keeps its type.
  EXPECT_NE(ComputeDef(c, u"later")->format, ComputeDef(c, u"cat")->format);
  EXPECT_EQ(ComputeDef(c, u"num")->expression->current.number, DBL_MAX);
  EXPECT_STREQ(Ascii(rpComputeColtypeWord(RP_KIND_ANY)).c_str(), "?");
}

TEST_F(TextObjects, ComputeNumbersAndCrosstabRepeat) {
  Compiled c(Def(kTable + Compute(std::u16string(kPlace) + u"name=c1 expression=\"1\"") +
                 Compute(std::u16string(kPlace) + u"name=c2 expression=\"2\" crosstab.repeat=yes")));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(ComputeDef(c, u"c1")->number, 1001);
  EXPECT_EQ(ComputeDef(c, u"c2")->number, 1002);
  EXPECT_EQ(Describe(Find(c, u"c2"), c.r, u"crosstab.repeat"), "!");
  {
    Req q(c.r, u"=no");
    EXPECT_EQ(Find(c, u"c2")->Modify(&q.req, u"crosstab.repeat"), 1);
  }
  for (const char16_t* name : {u"c1", u"c2"}) {
    Req q(c.r);
    Find(c, name)->WriteSyntax(&q.req);
    const std::string written = Ascii(q.Answer());
    EXPECT_NE(written.find(name == std::u16string(u"c1") ? "crosstab.repeat=no " : "crosstab.repeat=yes "),
              std::string::npos)
        << written;
  }
  // Once the counter stands at 32000 the next compute gets 0. Made by a
  // request, the definition is bound to the report at once.
  c->objectCounter = 32000;
  objtest::RecordingServices services;
  Req q(c.r, u"band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=c3 expression=\"3\"");
  ASSERT_EQ(rpParseComputeGob(&q.req.compile), 0);
  EXPECT_EQ(services.log, (std::vector<std::string>{"bind c3"}));
  EXPECT_EQ(static_cast<RPComputeDef*>(c->detail->lastObject)->number, 0);
  EXPECT_EQ(c->objectCounter, 32000);
}

TEST_F(TextObjects, ComputeStatementRequirements) {
  struct Case {
    const char16_t* statements;
    bool compiles;
  } cases[] = {
      {u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\")", false},
      {u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" expression=\"1\")", false},
      {u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" expression=\"1\" coltype=char)", false},
      {u"rowpane(processing=7) compute(name=f expression=\"1\")", true},
      {u"rowpane(processing=7) compute(name=f)", false},
  };
  for (const Case& k : cases) {
    Compiled c(Def(kTable + std::u16string(k.statements)));
    EXPECT_EQ(static_cast<bool>(c), k.compiles) << Ascii(k.statements);
  }
}

TEST_F(TextObjects, RichTextComputesJoinTheFieldList) {
  Compiled c(Def(u"rowpane(processing=7) " + std::u16string(kTable) +
                 u"compute(name=f1 expression=\"1\" lineremove=yes) compute(name=f2 expression=\"a\" width=\"300\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_NE(c->richText, nullptr);
  const RPObjectDef* first = c->richText->firstCompute;
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first->next, nullptr);
  EXPECT_EQ(Ascii(first->name), "f2");
  EXPECT_EQ(Ascii(first->next->name), "f1");
  EXPECT_EQ(c->detail->firstObject, nullptr);
  // Without a unit kind in this style.
  EXPECT_EQ(static_cast<const RPComputeDef*>(first)->width->unitKind, RP_UNIT_NONE);
  {
    Req q(c.r);
    rpWriteRichTextComputes(&q.req, c.r);
    EXPECT_EQ(Ascii(q.Answer()),
              "compute(name=f1 lineremove=yes multiline=no width.autosize=no format=\"[general]\" expression=\"1\" )\r\n"
              "compute(name=f2 lineremove=no multiline=no width.autosize=no width=\"300\" format=\"[general]\" "
              "expression=\"a\" )\r\n");
  }
  {
    // A field without a name is written without one, and reads back.
    Compiled unnamed(Def(u"rowpane(processing=7) " + std::u16string(kTable) + u"compute(expression=\"1\")"));
    ASSERT_TRUE(unnamed) << Ascii(unnamed.error);
    Req q(unnamed.r);
    rpWriteRichTextComputes(&q.req, unnamed.r);
    const std::u16string written = q.Answer();
    EXPECT_EQ(Ascii(written), "compute(lineremove=no multiline=no width.autosize=no format=\"[general]\" expression=\"1\" )\r\n");
    Compiled again(Def(u"rowpane(processing=7) " + std::u16string(kTable) + written));
    EXPECT_TRUE(again) << Ascii(again.error);
  }
  // Destroying a field takes it out of the list.
  RPComputeGob f2(const_cast<RPComputeDef*>(static_cast<const RPComputeDef*>(first)));
  Req q(c.r);
  f2.Destroy(&q.req);
  ASSERT_NE(c->richText->firstCompute, nullptr);
  EXPECT_EQ(Ascii(c->richText->firstCompute->name), "f1");
  EXPECT_EQ(c->richText->firstCompute->prev, nullptr);
  q.req.answer = nullptr;
  q.req.answerCapacity = q.req.answerLength = 0;
  rpWriteRichTextComputes(&q.req, c.r);
  EXPECT_EQ(Ascii(q.Answer()),
            "compute(name=f1 lineremove=yes multiline=no width.autosize=no format=\"[general]\" expression=\"1\" )\r\n");
}

TEST_F(TextObjects, ComputeModifyOfXInAGridReport) {
  Compiled c(Def(u"rowpane(processing=1) " + std::u16string(kTable) +
                 u"compute(band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=d expression=\"1\")"
                 u"compute(band=header x=\"1\" y=\"1\" height=\"1\" width=\"1\" name=h expression=\"1\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::RecordingServices services;
  int objectList = 0;
  c->objectList = &objectList;
  {
    Req q(c.r, u"=\"40\"");
    ASSERT_EQ(Find(c, u"d")->Modify(&q.req, u"x"), 0);
    EXPECT_EQ(q.req.followUp.gridRefresh, 1);
    EXPECT_EQ(q.req.followUp.gridColumnList, 0);
  }
  EXPECT_EQ(std::count(services.log.begin(), services.log.end(), "object list changed"), 0);
  {
    Req q(c.r, u"=\"5000\"");
    ASSERT_EQ(Find(c, u"h")->Modify(&q.req, u"x"), 0);
    EXPECT_EQ(q.req.followUp.gridRefresh, 0);
    EXPECT_EQ(q.req.followUp.gridColumnList, 1);
    // The report widened to the new right edge.
    EXPECT_EQ(q.req.followUp.scrollRanges, 1);
  }
  EXPECT_EQ(std::count(services.log.begin(), services.log.end(), "object list changed"), 1);
  c->objectList = nullptr;
}

TEST_F(TextObjects, FindGobFallsBackToTheBandWalk) {
  Compiled c(Def(kTable + Text(u"band=header x=\"1\" y=\"1\" height=\"1\" width=\"1\" text=\"h\" name=same") +
                 Text(u"band=detail x=\"1\" y=\"1\" height=\"1\" width=\"1\" text=\"d\" name=same")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPObjectDef* inHeader = c->header->firstObject;
  RPObjectDef* inDetail = c->detail->firstObject;
  ASSERT_TRUE(inHeader && inDetail);
  RPGob* a = c->report->FindGob(inHeader);
  RPGob* b = c->report->FindGob(inDetail);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->definition, inHeader);
  EXPECT_EQ(b->definition, inDetail);
}

}  // namespace
