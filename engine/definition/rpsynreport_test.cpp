#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/rptextgob.h"
#include "engine/definition/roundtrip_fixture.h"
#include "engine/definition/rpsynreport.h"

namespace {

using roundtrip::Request;

class SyntaxWriter : public CompileTest {
 protected:
  roundtrip::TableWriterOverride tableWriter;
};

// What a report must keep through writing and reading back: per band the
// objects with their type, name and chosen attributes, the header chain
// and the group levels.
std::u16string Summary(RPInstance* r) {
  std::u16string out;
  RPRowpane* report = r->report;
  Request q(r);
  auto describe = [&](RPObject* o, const char16_t* path) {
    q.Clear();
    const std::int16_t result = o->Describe(&q.req, path);
    return result == 0 ? q.Answer() : u"!";
  };
  auto band = [&](RPBand* b, const char16_t* label) {
    if (!b) return;
    out += label;
    out += u":";
    out += describe(b, u"height");
    out += u"\n";
    for (RPGob* o = b->first; o; o = o->next) {
      for (const char16_t* path : {u"type", u"name", u"band", u"x", u"y", u"width", u"height", u"text",
                                   u"expression", u"format", u"font.face", u"tooltip.tip", u"html.linkargs"}) {
        out += describe(o, path);
        out += u"|";
      }
      out += u"\n";
    }
  };
  for (RPBand* b = report->firstHeader; b; b = b->next) band(b, u"header");
  band(report->detail, u"detail");
  band(report->summary, u"summary");
  band(report->footer, u"footer");
  band(report->background, u"background");
  band(report->foreground, u"foreground");
  for (RPGroup* g = report->firstGroup; g; g = g->next) {
    out += u"group " + std::u16string(1, static_cast<char16_t>(u'0' + g->definition->level)) + u"\n";
    band(g->headerBand, u"group header");
    band(g->trailerBand, u"group trailer");
  }
  return out;
}

TEST_F(SyntaxWriter, FixturesReachAFixedPoint) {
  for (const char* name : {"orders_grid", "freeform_groups", "nested_master", "nested_child", "crosstab", "label",
                           "richtext"}) {
    SCOPED_TRACE(name);
    const std::u16string source = roundtrip::LoadDefinition(name);
    ASSERT_FALSE(source.empty());
    const std::u16string built = roundtrip::DropStatements(source, roundtrip::DefaultSkipList());
    roundtrip::KeepTable(built);
    Compiled first(built);
    ASSERT_TRUE(first) << Ascii(first.error) << "\n" << Ascii(built);
    const std::u16string w1 = roundtrip::Write(first.r);
    Compiled second(w1);
    ASSERT_TRUE(second) << Ascii(second.error) << "\n" << Ascii(w1);
    const std::u16string w2 = roundtrip::Write(second.r);
    EXPECT_EQ(Ascii(w1), Ascii(w2));
    EXPECT_EQ(Ascii(Summary(first.r)), Ascii(Summary(second.r)));
  }
}

}  // namespace
