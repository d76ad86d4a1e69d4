#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/object_fixture.h"
#include "engine/definition/objects/rpbands.h"
#include "engine/definition/rpsynwrite.h"

namespace {

constexpr char16_t kTable[] =
    u"table(column=(type=number dbname=\"t.a\" name=a) column=(type=number dbname=\"t.b\" name=b)"
    u" column=(type=number dbname=\"t.c\" name=c)) ";

using Request = objtest::Req;

class BandsTest : public CompileTest {
 protected:
  void SetUp() override {
    CompileTest::SetUp();
    rpInstallBandStatements();
  }
};

std::u16string Write(RPInstance* r, const RPBandDef* band, const char16_t* type) {
  Request w(r, u"");
  rpWriteBandSyntax(&w.req, band, type);
  return w.Answer();
}

std::u16string WriteGroup(RPInstance* r, const RPGroupDef* g, std::int32_t level) {
  Request w(r, u"");
  rpWriteGroupStart(&w.req, g, level);
  rpWriteGroupRest(&w.req, g);
  return w.Answer();
}

TEST(BandTables, AreSorted) {
  EXPECT_TRUE(rpKeywordTableIsSorted(rpBandKeywords, 4));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpBandBackgroundKeywords, 12));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpGroupKeywords, 12));
  EXPECT_TRUE(rpKeywordTableIsSorted(rpGroupBackgroundKeywords, 13));
}

TEST_F(BandsTest, HeaderStatementsBuildTheChainInIndexOrder) {
  Compiled c(Def(std::u16string(kTable) + u"header[3](height=30) header[2](height=20) header[1](height=10)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  std::vector<std::pair<int, int>> chain;
  for (RPBandDef* b = c->header; b; b = b->next) chain.emplace_back(b->headerIndex, b->height);
  EXPECT_EQ(chain, (std::vector<std::pair<int, int>>{{0, 10}, {1, 20}, {2, 30}}));
  EXPECT_EQ(c->header->next->prev, c->header);

  // Two header bands are written numbered, one is written plain.
  EXPECT_EQ(Ascii(Write(c.r, c->header, u"header")), "header[1](height=10 )\r\n");
  EXPECT_EQ(Ascii(Write(c.r, c->header->next, u"header")), "header[2](height=20 )\r\n");
  Compiled one(Def(std::u16string(kTable) + u"header(height=7) detail(height=84)"));
  ASSERT_TRUE(one);
  EXPECT_EQ(Ascii(Write(one.r, one->header, u"header")), "header(height=7 )\r\n");
  EXPECT_EQ(Ascii(Write(one.r, one->detail, u"detail")), "detail(height=84 )\r\n");
}

TEST_F(BandsTest, BandStatementAttributes) {
  Compiled c(Def(std::u16string(kTable) +
                 u"detail(height=-4 height.autosize=yes color=\"255\" gradient.spread=\"3\" pointer=\"Hand!\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  EXPECT_EQ(c->detail->height, -4);
  EXPECT_EQ(c->detail->heightAutosize, 1);
  ASSERT_NE(c->detail->backgroundValues[1], nullptr);
  ASSERT_NE(c->detail->pointer, nullptr);
  EXPECT_EQ(Ascii(Write(c.r, c->detail, u"detail")),
            "detail(height=-4 color=\"255\" gradient.spread=\"3\" pointer=\"Hand!\"  height.autosize=yes)\r\n");

  struct Case {
    const char16_t* statement;
    bool ok;
  } cases[] = {
      {u"detail(height=1 bogus=2)", false},
      {u"detail(height 1)", false},
      {u"detail(height=x)", false},
      {u"detail(color=255)", false},  // background values are quoted
      {u"footer(text=\"x\")", false},  // text belongs to the rich-text style
      {u"rowpane(processing=7) summary(pointer=\"Hand!\")", true},
      {u"rowpane(processing=7) detail(pointer=\"Hand!\")", false},
      {u"rowpane(processing=7) detail(height.autosize=no)", false},
      {u"rowpane(processing=7) header(color=\"1\")", false},
      {u"rowpane(processing=7) detail(height=5 text=\"body\") header(text=\"top\")", true},
  };
  for (const Case& k : cases) {
    std::u16string text = k.statement;
    const std::size_t close = text.find(u") ");
    if (text.rfind(u"rowpane", 0) == 0) {
      text.insert(close + 2, kTable);
    } else {
      text = kTable + text;
    }
    Compiled one(Def(text));
    EXPECT_EQ(static_cast<bool>(one), k.ok) << Ascii(k.statement);
  }
  Compiled rich(Def(u"rowpane(processing=7) " + std::u16string(kTable) + u"detail(text=\"body\")"));
  ASSERT_TRUE(rich);
  ASSERT_NE(rich->richText, nullptr);
  EXPECT_EQ(std::u16string(rich->richText->detailText), u"body");
}

TEST_F(BandsTest, BandReferences) {
  Compiled c(Def(std::u16string(kTable) + u"group(level=1 by=(1) header.height=5 trailer.height=6)"));
  ASSERT_TRUE(c) << Ascii(c.error);
  ASSERT_NE(c->groups, nullptr);
  EXPECT_EQ(c->background, nullptr);

  auto ref = [&](const std::u16string& text, std::int16_t* error) {
    Request q(c.r, text);
    *error = 0;
    return rpParseBandRef(q.Compile(), error);
  };
  std::int16_t error = 0;
  RPBandDef* background = ref(u"background", &error);
  EXPECT_EQ(error, 0);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background, c->background);  // made on first use, then kept
  EXPECT_EQ(ref(u"BACKGROUND", &error), background);
  EXPECT_EQ(ref(u"foreground", &error), c->foreground);
  EXPECT_NE(c->foreground, nullptr);
  EXPECT_EQ(ref(u"detail", &error), c->detail);
  EXPECT_EQ(ref(u"header[1]", &error), c->header);
  EXPECT_EQ(error, 0);

  // After the compile levels run from 0: header.1 is the first group.
  EXPECT_EQ(c->groups->level, 0);
  EXPECT_EQ(ref(u"header.1", &error), c->groups->headerBand);
  EXPECT_EQ(ref(u"trailer.1", &error), c->groups->trailerBand);
  EXPECT_EQ(error, 0);
  // While compiling, the levels are as written.
  RPRowpane* report = c->report;
  c->report = nullptr;
  c->groups->level = 1;
  EXPECT_EQ(ref(u"header.1", &error), c->groups->headerBand);
  c->report = report;
  c->groups->level = 0;

  for (const char16_t* bad : {u"header[2]", u"detail[1]", u"header.2", u"trailer.x", u"nowhere", u"header[0]",
                              u"header.123456789012345678901", u"trailer.000001"}) {
    EXPECT_EQ(ref(bad, &error), nullptr) << Ascii(bad);
    EXPECT_EQ(error, 1) << Ascii(bad);
  }
}

TEST_F(BandsTest, BandNames) {
  Compiled c(Def(std::u16string(kTable) + u"header[2](height=2) group(level=1 by=(1))"));
  ASSERT_TRUE(c);
  char16_t name[32];
  auto text = [&](const RPBandDef* band, bool writer) {
    return rpBandNameText(c.r, band, writer, name) ? Ascii(name) : std::string("(none)");
  };
  EXPECT_EQ(text(c->detail, false), "detail");
  EXPECT_EQ(text(c->header, false), "header[1]");
  EXPECT_EQ(text(c->header->next, false), "header[2]");
  EXPECT_EQ(text(c->groups->headerBand, false), "header.1");
  EXPECT_EQ(text(c->groups->trailerBand, true), "trailer.1");
  EXPECT_EQ(text(c->background, false), "(none)");
  Compiled one(Def(std::u16string(kTable)));
  ASSERT_TRUE(one);
  EXPECT_TRUE(rpBandNameText(one.r, one->header, true, name));
  EXPECT_EQ(Ascii(name), "header");
}

TEST_F(BandsTest, BandDescribeAndModify) {
  Compiled c(Def(std::u16string(kTable) + u"detail(height=84 pointer=\"Arrow!\")"));
  ASSERT_TRUE(c);
  RPBandDef* d = c->detail;
  auto describe = [&](const char16_t* path, std::int16_t* result) {
    Request q(c.r, u"");
    *result = rpBandDescribe(&q.req, d, RP_BAND_DETAIL, path);
    return Ascii(q.Answer());
  };
  std::int16_t result = 0;
  EXPECT_EQ(describe(u"color", &result), "?");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(describe(u"height", &result), "84");
  EXPECT_EQ(describe(u"height.autosize", &result), "no");
  EXPECT_EQ(describe(u"pointer", &result), "\"Arrow!\"");
  {
    // A pointer given by an expression has no constant answer.
    Compiled e(Def(std::u16string(kTable) + u"detail(height=84 pointer=\"Arrow!~tif(a > 1, 'Hand!', 'Arrow!')\")"));
    ASSERT_TRUE(e) << Ascii(e.error);
    ASSERT_NE(e->detail->pointer, nullptr);
    ASSERT_NE(e->detail->pointer->expr, nullptr);
    Request q(e.r, u"");
    EXPECT_EQ(rpBandDescribe(&q.req, e->detail, RP_BAND_DETAIL, u"pointer"), 1);
    EXPECT_EQ(Ascii(q.Answer()), "?");
  }
  EXPECT_EQ(describe(u"x", &result), "");
  EXPECT_EQ(result, -1);

  auto modify = [&](const char16_t* path, const char16_t* value) {
    Request q(c.r, value);
    return rpBandModify(&q.req, d, RP_BAND_DETAIL, path);
  };
  EXPECT_EQ(modify(u"height", u"=90"), 1);
  EXPECT_EQ(d->height, 90);
  // A negative or unreadable height is refused and reported.
  EXPECT_EQ(modify(u"height", u"=-5"), 0);
  EXPECT_EQ(modify(u"height", u"=tall"), 0);
  EXPECT_EQ(d->height, 90);
  EXPECT_EQ(modify(u"height", u"90"), 0);  // no "="
  EXPECT_EQ(modify(u"height.autosize", u"=yes"), 1);
  EXPECT_EQ(d->heightAutosize, 1);
  EXPECT_EQ(modify(u"height.autosize", u"=maybe"), 0);
  EXPECT_EQ(modify(u"color", u"=255"), 1);
  EXPECT_EQ(describe(u"color", &result), "255");
  EXPECT_EQ(modify(u"bogus", u"=1"), -1);
  // Outside the rich-text style text changes nothing.
  EXPECT_EQ(modify(u"text", u"=\"x\""), 1);
  EXPECT_EQ(c->richText, nullptr);
}

// The sort-key parser as the data store will give it: "a A, b D".
struct SortServices : RPEngineServices {
  void ParseGroupSort(RPInstance* r, RPGroupDef* g) override {
    const std::u16string text = g->sort->entries[0].expression->text;
    std::vector<RPGroupSortEntry> entries;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(u',', start);
      if (end == std::u16string::npos) end = text.size();
      std::u16string part = text.substr(start, end - start);
      while (!part.empty() && part.front() == u' ') part.erase(0, 1);
      while (!part.empty() && part.back() == u' ') part.pop_back();
      const std::size_t blank = part.rfind(u' ');
      const bool descending = blank != std::u16string::npos && (part[blank + 1] == u'D' || part[blank + 1] == u'd');
      const std::u16string name = blank == std::u16string::npos ? part : part.substr(0, blank);
      entries.push_back({rpExprNewNode(r->exprContext, RP_KIND_ANY, name.c_str()), descending ? 1u : 0u});
      start = end + 1;
    }
    rpExprFree(r, g->sort->entries[0].expression);
    kvstg_fee(r->storage, g->sort->entries);
    auto* block = static_cast<RPGroupSortEntry*>(
        kvstg_alc(r->storage, static_cast<std::uint32_t>(entries.size() * sizeof(RPGroupSortEntry)), r->pool));
    for (std::size_t i = 0; i < entries.size(); ++i) block[i] = entries[i];
    g->sort->entries = block;
    g->sort->count = static_cast<std::uint16_t>(entries.size());
  }
};

TEST_F(BandsTest, GroupStatements) {
  struct Case {
    const char16_t* statement;
    bool ok;
  } cases[] = {
      {u"group(level=1 by=(3))", true},
      {u"group(level=1 by=(4))", false},  // the column count
      {u"group(level=1 by=(0))", false},
      {u"group(level=1 by=())", false},
      {u"group(by=(1))", false},
      {u"group(level=0 by=(1))", false},
      {u"group(level=1 by=(1) header.mode=\"1\")", false},
      {u"group(level=1 by=(1) bogus=1)", false},
      {u"group(level=1 by=(1, \"a + b\") header.color=\"255\" trailer.pointer=\"Hand!\")", true},
      {u"group(level=1 by=(1) newpage=maybe)", false},
  };
  for (const Case& k : cases) {
    Compiled one(Def(kTable + std::u16string(k.statement)));
    EXPECT_EQ(static_cast<bool>(one), k.ok) << Ascii(k.statement);
  }
  Compiled early(Def(u"group(level=1 by=(1)) " + std::u16string(kTable)));
  EXPECT_FALSE(early);

  Compiled c(Def(kTable + std::u16string(u"group(level=2 by=(3) header.height=4) group(level=1 by=(1))"
                                         u" group(level=2 by=(2))")));
  ASSERT_TRUE(c) << Ascii(c.error);
  // Levels 1, 2 (the later one first), 2; numbered from 0 when the compile ends.
  std::vector<std::u16string> order;
  for (RPGroupDef* g = c->groups; g; g = g->next) order.push_back(g->by[0]->text);
  EXPECT_EQ(order, (std::vector<std::u16string>{u"#1", u"#2", u"#3"}));
  EXPECT_EQ(c->groups->next->next->level, 2);
  EXPECT_EQ(c->groupHeaderHeight, 4);
}

TEST_F(BandsTest, GroupWriterAndRequests) {
  ServicesOverride<SortServices> services;
  Compiled c(Def(kTable + std::u16string(u"group(level=1 by=(1 \"a + b\") header.height=12 trailer.height=3"
                                         u" header.suppress=yes newpage=yes sort=\"a A, b D\" header.color=\"255\")")));
  ASSERT_TRUE(c) << Ascii(c.error);
  RPGroupDef* g = c->groups;
  ASSERT_EQ(g->sort->count, 2);
  EXPECT_EQ(Ascii(WriteGroup(c.r, g, 1)),
            "group(level=1 header.height=12 trailer.height=3 header.suppress=yes by=(\"#1\" \"a + b\"  ) "
            "header.color=\"255\"  sort=\" a A, b D \"newpage=yes )\r\n");

  Compiled plain(Def(kTable + std::u16string(u"group(level=1 by=(2))")));
  ASSERT_TRUE(plain);
  EXPECT_EQ(Ascii(WriteGroup(plain.r, plain->groups, 1)),
            "group(level=1 header.height=0 trailer.height=0 by=(\"#2\"  ) )\r\n");

  auto describe = [&](const char16_t* path, std::int16_t* result) {
    Request q(c.r, u"");
    *result = rpGroupDescribe(&q.req, g, path);
    return Ascii(q.Answer());
  };
  std::int16_t result = 0;
  EXPECT_EQ(describe(u"header.height", &result), "12");
  EXPECT_EQ(describe(u"header.suppress", &result), "yes");
  EXPECT_EQ(describe(u"header.color", &result), "255");
  EXPECT_EQ(describe(u"trailer.color", &result), "?");
  for (const char16_t* path : {u"newpage", u"by", u"sort", u"header.mode"}) {
    describe(path, &result);
    EXPECT_EQ(result, 0) << Ascii(path);
  }
  describe(u"height", &result);
  EXPECT_EQ(result, -1);

  auto modify = [&](const char16_t* path, const char16_t* value) {
    Request q(c.r, value);
    return rpGroupModify(&q.req, g, path);
  };
  EXPECT_EQ(modify(u"header.height", u"=20"), 1);
  EXPECT_EQ(c->groupHeaderHeight, 20);
  // A negative height is refused.
  EXPECT_EQ(modify(u"header.height", u"=-2"), 0);
  EXPECT_EQ(modify(u"trailer.height", u"=-2"), 0);
  // So is one that does not read as a number.
  EXPECT_EQ(modify(u"header.height", u"=tall"), 0);
  EXPECT_EQ(modify(u"trailer.height", u"=tall"), 0);
  EXPECT_EQ(g->headerBand->height, 20);
  EXPECT_EQ(g->trailerBand->height, 3);
  EXPECT_EQ(modify(u"header.height.autosize", u"=yes"), 1);
  EXPECT_TRUE(c->report->flags & RP_REPORT_GROUP_AUTOSIZE);
  EXPECT_EQ(modify(u"level", u"=3"), 0);
  EXPECT_EQ(modify(u"header.mode", u"=1"), 0);
  EXPECT_EQ(modify(u"trailer.color", u"=7"), 1);
  EXPECT_EQ(describe(u"trailer.color", &result), "7");
}

struct RowHeights : RPGroupRowHeights {
  RPGroupRowHeights* previous = rpSetGroupRowHeights(this);
  ~RowHeights() override { rpSetGroupRowHeights(previous); }
  bool RowGroupHeight(RPInstance*, std::int32_t row, std::int16_t level, bool trailer, std::int32_t* height) override {
    if (row > 5) return false;  // no record at or before these rows
    *height = 100 + row * 10 + level + (trailer ? 1000 : 0);
    return true;
  }
};

TEST_F(BandsTest, GroupBandHeightsPerRow) {
  Compiled c(Def(kTable + std::u16string(u"group(level=1 by=(1) header.height=8 trailer.height=9"
                                         u" header.height.autosize=yes)")));
  ASSERT_TRUE(c);
  const RPGroupDef* g = c->groups;
  EXPECT_EQ(rpGroupHeaderHeightForRow(c.r, g, 2), 8);  // no records without a source
  RowHeights rows;
  EXPECT_EQ(rpGroupHeaderHeightForRow(c.r, g, 2), 120);
  EXPECT_EQ(rpGroupHeaderHeightForRow(c.r, g, -1), 8);
  EXPECT_EQ(rpGroupHeaderHeightForRow(c.r, g, 7), 8);
  EXPECT_EQ(rpGroupTrailerHeightForRow(c.r, g, 2), 9);  // the trailer does not size itself
}

}  // namespace
