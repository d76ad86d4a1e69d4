/*
 * Compiles a small report, then takes the attribute groups through parsing, describing, modifying
 * and writing. A group object holds a pointer to its block of values, so what a parser stores in
 * the block shows at once in the group's answers. Each call works through a request whose source
 * text is what the parser or Modify reads and whose answer collects what Describe and WriteSyntax
 * put out. The answers of 1, 0 and -1 are checked along with the text, since they tell a failed
 * value from a keyword of another group.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/object_fixture.h"
#include "engine/definition/objects/rpattrs.h"
#include "engine/definition/objects/rpdrawgob.h"
#include "engine/definition/objects/rpbands.h"

namespace {

// Ends in a blank so that a test can append further clauses directly.
constexpr char16_t kTable[] = u"table(column=(type=number dbname=\"t.a\" name=a)) ";

// Its pool's blocks are allocations of their own: a late read shows under ASan.
struct Tokens : objtest::Req {
  Tokens(RPInstance* instance, const std::u16string& source) : Req(instance, source, true) {}
};

// Installs itself when constructed and puts the previous listener back when destroyed, so it must
// live on the stack around the calls it records.
struct RecordingListener : RPTooltipListener {
  std::vector<RPObjectDef*> changed;
  // Declared after the list, so the list exists before the listener can be called.
  RPTooltipListener* previous = rpSetTooltipListener(this);
  ~RecordingListener() override { rpSetTooltipListener(previous); }
  void TooltipChanged(RPInstance*, RPObjectDef* d) override { changed.push_back(d); }
};

class AttrTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    rpInstallBandStatements();
  }
  // Reads "keyword=value" pairs with the parser until it answers not its own.
  template <typename Parse>
  void ParseAll(RPInstance* r, const std::u16string& text, Parse parse) {
    // One request serves the whole text, as each call of the parser goes on where the last one
    // stopped. The loop ends on -1, at the end of the text or at a foreign keyword, and on 0,
    // which fails the assertion. A failed assertion leaves only this helper, and the test goes on.
    Tokens t(r, text);
    std::int16_t result;
    while ((result = parse(&t.req.compile)) == 1) {}
    ASSERT_EQ(result, -1) << Ascii(text);
  }
  // Describe needs only the path, so the source is empty. The answer is taken before the request
  // and its pool go.
  std::string Describe(RPInstance* r, RPObject* group, const char16_t* path, std::int16_t* result) {
    Tokens t(r, u"");
    *result = group->Describe(&t.req, path);
    return Ascii(t.Answer());
  }
};

// The counts repeat those of the declarations, so a keyword added to a table changes both places.
TEST(AttrTables, AreSorted) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpTooltipKeywords, 13));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpFontKeywords, 12));
}

TEST_F(AttrTest, TooltipDefaultsAndChanges) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c);
  RPBitmapDef d{};  // a whole record: the dependency walk reads the class part
  RPTooltip tip(&d, d.tooltip);
  std::int16_t result = 0;
  // An unset attribute still answers 1, with its default where it has one and with "?" where it
  // has none.
  struct Case {
    const char16_t* path;
    const char* answer;
  } defaults[] = {
      {u"tooltip.delay.visible", "32000"}, {u"tooltip.backcolor", "134217752"}, {u"tooltip.textcolor", "134217751"},
      {u"tooltip.enabled", "0"},           {u"tooltip.tip", "?"},               {u"tooltip.maxwidth", "?"},
  };
  for (const Case& k : defaults) {
    EXPECT_EQ(Describe(c.r, &tip, k.path, &result), k.answer) << Ascii(k.path);
    EXPECT_EQ(result, 1);
  }
  Describe(c.r, &tip, u"font.height", &result);
  EXPECT_EQ(result, -1);
  // Without a block the default is not used either: tooltip.enabled, "0" above, is now "?".
  RPTooltip none(&d, nullptr);
  EXPECT_EQ(Describe(c.r, &none, u"tooltip.enabled", &result), "?");

  // The foreign x=1 ends the reading with -1 after both tooltip values are stored.
  ParseAll(c.r, u"tooltip.tip=\"Hello\" tooltip.delay.visible=\"500\" x=1",
           [&](RPCompileContext* cc) { return rpParseTooltip(cc, d.tooltip); });
  EXPECT_EQ(Describe(c.r, &tip, u"tooltip.tip", &result), "Hello");
  EXPECT_EQ(Describe(c.r, &tip, u"tooltip.delay.visible", &result), "500");
  {
    Tokens w(c.r, u"");
    tip.WriteSyntax(&w.req);
    // Unset attributes are left out, even those that Describe answers with a default.
    EXPECT_EQ(Ascii(w.Answer()), "tooltip.tip=\"Hello\" tooltip.delay.visible=\"500\" ");
  }

  RecordingListener listener;
  {
    // The path already names the keyword, so the source starts at the equals sign.
    Tokens t(c.r, u"=\"Hello\"");
    EXPECT_EQ(tip.Modify(&t.req, u"tooltip.tip"), 1);
  }
  EXPECT_TRUE(listener.changed.empty());  // its own text: nothing to tell
  {
    Tokens t(c.r, u"=\"Bye\"");
    EXPECT_EQ(tip.Modify(&t.req, u"tooltip.tip"), 1);
  }
  // Two calls of Modify, one entry: just the one that changed the text was told.
  EXPECT_EQ(listener.changed, std::vector<RPObjectDef*>{&d});
  {
    // The keyword is the group's own, so a missing equals sign is a failure, 0, and not -1.
    Tokens t(c.r, u"\"Bye\"");
    EXPECT_EQ(tip.Modify(&t.req, u"tooltip.tip"), 0);
  }
  // The loop variable is a reference, so clearing it clears the slot itself and no pointer to a
  // released value stays behind. Unset slots go through the release as null.
  for (RPAttrValue*& v : d.tooltip) {
    Tokens t(c.r, u"");
    rpReleaseExpr(&t.req, v);
    v = nullptr;
  }
}

TEST_F(AttrTest, Effects) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c);
  RPBitmapDef d{};  // a whole record: the dependency walk reads the class part
  std::int16_t result = 0;
  RPEffects none(&d, nullptr);
  EXPECT_EQ(Describe(c.r, &none, u"blur", &result), "?");
  EXPECT_EQ(result, 1);
  RPAttrValue* block[2] = {};
  RPEffects effects(&d, block);
  ParseAll(c.r, u"transparency=\"20\" blur=\"3\"", [&](RPCompileContext* cc) { return rpParseEffects(cc, block); });
  EXPECT_EQ(Describe(c.r, &effects, u"blur", &result), "3");
  Tokens w(c.r, u"");
  effects.WriteSyntax(&w.req);
  // The written order is neither that of the source nor that of the block, where transparency
  // comes first.
  EXPECT_EQ(Ascii(w.Answer()), "blur=\"3\" transparency=\"20\" ");
  // An empty source gives -1 just as a foreign keyword does, which is what lets ParseAll stop at
  // the end of its text.
  Tokens bad(c.r, u"");
  EXPECT_EQ(rpParseEffects(&bad.req.compile, block), -1);
}

TEST_F(AttrTest, SharedFontsSplitOnModify) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c);
  // The record comes from the report's pool because sharing may free it. It is zeroed so that
  // unset values are null and the shared flag starts at 0.
  auto new_record = [&]() {
    auto* f = static_cast<RPFontRecord*>(kvstg_alc(c->storage, sizeof(RPFontRecord), c->pool));
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    return f;
  };
  const std::u16string font =
      u"font.face=\"Arial\" font.height=\"-10\" font.escapement=\"900\" font.orientation=\"900\"";
  RPFontRecord* first = new_record();
  ParseAll(c.r, font, [&](RPCompileContext* cc) { return rpParseFont(cc, first); });
  RPFontRecord* second = new_record();
  ParseAll(c.r, font, [&](RPCompileContext* cc) { return rpParseFont(cc, second); });
  RPFontRecord* other = new_record();
  ParseAll(c.r, u"font.face=\"Courier\"", [&](RPCompileContext* cc) { return rpParseFont(cc, other); });
  {
    Tokens t(c.r, u"");
    // Another face finds no equal, so the record itself comes back. The next call frees its record
    // in favour of first, and the variable must take the answer to stay valid.
    EXPECT_EQ(rpShareFontRecord(&t.req.compile, other, &first, 1), other);
    second = rpShareFontRecord(&t.req.compile, second, &first, 1);
  }
  ASSERT_EQ(second, first);
  EXPECT_EQ(first->shared, 1);

  RPObjectDef a{}, b{};
  RPFont fontA(&a, first);
  RPFont fontB(&b, first);
  {
    // The request ends with this block, so the copied record and its new height have to outlive
    // the request's own pool.
    Tokens t(c.r, u"=-14");
    EXPECT_EQ(fontA.Modify(&t.req, u"font.height"), 1);
  }
  // The request's working pool is gone; its pages go to the next pool.
  kvstg_pool* scratch = kvstg_new_pool_nofast(c->storage);
  // Fills 256 blocks of 64 bytes, 16384 in all, and keeps them until the reads below are done. A
  // font value left in the released pages would then show as the pattern.
  for (int i = 0; i < 256; ++i) std::memset(kvstg_alc(c->storage, 64, scratch), 0xAB, 64);
  ASSERT_NE(fontA.record, first);
  EXPECT_EQ(fontA.record->shared, 0);
  std::int16_t result = 0;
  EXPECT_EQ(Describe(c.r, &fontA, u"font.height", &result), "-14");
  EXPECT_EQ(Describe(c.r, &fontA, u"font.escapement", &result), "900");
  EXPECT_EQ(Describe(c.r, &fontA, u"font.orientation", &result), "900");
  EXPECT_EQ(Describe(c.r, &fontB, u"font.height", &result), "-10");
  EXPECT_EQ(fontB.record, first);
  kvstg_free_pool(c->storage, scratch);

  // The writer puts orientation last, as it turns the text.
  Tokens w(c.r, u"");
  fontA.WriteSyntax(&w.req);
  EXPECT_EQ(Ascii(w.Answer()),
            "font.face=\"Arial\" font.height=\"-14\" font.escapement=\"900\" font.orientation=\"900\" ");
  {
    Tokens t(c.r, u"=\"x\"");
    EXPECT_EQ(fontA.Modify(&t.req, u"font.weight"), 0);
  }
  RPFont orphan(nullptr, first);
  Tokens t(c.r, u"=1");
  // With no owner the change fails with 0, yet a foreign keyword still gets -1, so the keyword is
  // looked at first.
  EXPECT_EQ(orphan.Modify(&t.req, u"font.weight"), 0);
  EXPECT_EQ(orphan.Modify(&t.req, u"color"), -1);
}

TEST_F(AttrTest, Backgrounds) {
  Compiled c(Def(kTable + std::u16string(u"group(level=1 by=(1) header.color=\"5\")")));
  ASSERT_TRUE(c);
  std::int16_t result = 0;
  RPBackground detail(c->detail, c->detail->backgroundValues, 0);
  EXPECT_EQ(Describe(c.r, &detail, u"color", &result), "?");
  EXPECT_EQ(result, 1);
  Describe(c.r, &detail, u"background.color", &result);
  // The plain band variant does not know the prefixed name and leaves it to others.
  EXPECT_EQ(result, -1);
  RPBandDef* header = c->groups->headerBand;
  RPBackground group(header, header->backgroundValues, 2);
  EXPECT_EQ(Describe(c.r, &group, u"header.color", &result), "5");
  Describe(c.r, &group, u"header.mode", &result);
  EXPECT_EQ(result, 0);  // group bands keep no mode
  {
    Tokens t(c.r, u"=1");
    EXPECT_EQ(group.Modify(&t.req, u"header.mode"), 0);
  }
  {
    Tokens t(c.r, u"7");
    EXPECT_EQ(detail.Modify(&t.req, u"color"), 0);  // a band needs "="
  }

  // Two objects sharing a font, each with its own background area: a
  // background change touches only its object and copies no font.
  RPObjectDef a{}, b{};
  // Slot 0 holds the mode and slots 1 to 12 the twelve values, hence the two addresses passed
  // below.
  RPAttrValue* areaA[13] = {};
  RPAttrValue* areaB[13] = {};
  RPFontRecord shared{};
  shared.shared = 1;
  RPBackground backA(&a, &areaA[0], &areaA[1]);
  RPBackground backB(&b, &areaB[0], &areaB[1]);
  RPFont fontA(&a, &shared);
  ParseAll(c.r, u"background.mode=\"1\" background.gradient.angle=\"45\" background.color=\"9\"",
           [&](RPCompileContext* cc) { return rpParseBackground(cc, &areaA[0], &areaA[1], 1); });
  {
    Tokens t(c.r, u"=255");
    EXPECT_EQ(backA.Modify(&t.req, u"background.color"), 1);
  }
  EXPECT_EQ(Describe(c.r, &backA, u"background.color", &result), "255");
  EXPECT_EQ(Describe(c.r, &backB, u"background.color", &result), "?");
  EXPECT_EQ(fontA.record, &shared);
  Tokens w(c.r, u"");
  backA.WriteSyntax(&w.req);
  EXPECT_EQ(Ascii(w.Answer()), "background.mode=\"1\" background.color=\"255\" background.gradient.angle=\"45\" ");
  Tokens g(c.r, u"");
  group.WriteSyntax(&g.req);
  EXPECT_EQ(Ascii(g.Answer()), "header.color=\"5\" ");
  for (RPAttrValue*& v : areaA) {
    rpReleaseExpr(&w.req, v);
    v = nullptr;
  }
}

TEST_F(AttrTest, GraphTextWritesOrientation) {
  Compiled c(Def(kTable));
  ASSERT_TRUE(c);
  RPGraphDispBlock block{};
  RPObjectDef graph{};
  RPGraphDisp disp(&graph, &block);
  {
    // One source serves the four calls. The call for title must take nothing from it, or alignment
    // would miss its "1". Here 0 means read and 1 means not the group's, unlike the other parsers.
    Tokens t(c.r, u"=\"900\" =\"Arial\" =\"1\"");
    EXPECT_EQ(rpParseGraphDisp(&t.req.compile, u"font.orientation", &block), 0);
    EXPECT_EQ(rpParseGraphDisp(&t.req.compile, u"font.face", &block), 0);
    EXPECT_EQ(rpParseGraphDisp(&t.req.compile, u"title", &block), 1);
    EXPECT_EQ(rpParseGraphDisp(&t.req.compile, u"alignment", &block), 0);
  }
  Tokens w(c.r, u"");
  rpWriteGraphDisp(&w.req, &block, u"title.dispattr.");
  EXPECT_EQ(Ascii(w.Answer()),
            "title.dispattr.alignment=\"1\" title.dispattr.font.face=\"Arial\" "
            "title.dispattr.font.orientation=\"900\" ");
  // Starts at 9, which Describe does not answer, so that a 0 below proves it was written.
  std::int16_t result = 9;
  EXPECT_EQ(Describe(c.r, &disp, u"font.orientation", &result), "900");
  EXPECT_EQ(result, 0);
  Describe(c.r, &disp, u"font.bogus", &result);
  EXPECT_EQ(result, 1);
  for (RPAttrValue** v : {&block.font[RP_FONT_ORIENTATION], &block.font[RP_FONT_FACE], &block.alignment}) {
    rpReleaseExpr(&w.req, *v);
    *v = nullptr;
  }
}

}  // namespace
