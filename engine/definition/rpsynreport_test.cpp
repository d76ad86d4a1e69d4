#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/definition/compile_fixture.h"
#include "engine/definition/objects/object_fixture.h"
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
  for (const std::string& name : roundtrip::FixtureNames()) {
    SCOPED_TRACE(name);
    const std::u16string built = roundtrip::PreparedDefinition(name);
    ASSERT_FALSE(built.empty());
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

constexpr char16_t kTable[] = u"table(column=(type=number dbname=\"t.a\" name=a))";

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The rowpane statement line as written.
std::string RowpaneLine(const std::u16string& written) {
  const std::string all = Ascii(written);
  const std::size_t start = all.find("rowpane");
  return start == std::string::npos ? "" : all.substr(start, all.find("\r\n", start) - start);
}

TEST_F(SyntaxWriter, DefaultReportWritesTheReleaseAndRowpaneLines) {
  roundtrip::KeepTable(kTable);
  Compiled c(Def(u"rowpane() " + std::u16string(kTable)));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::string written = Ascii(roundtrip::Write(c.r));
  EXPECT_EQ(written.substr(0, written.find("header(")),
            "release 12;\r\n"
            "rowpane ( units=0 timer_interval=0 processing=0 color=1073741824 brushmode=0 transparency=0 "
            "gradient.color=8421504 gradient.transparency=0 gradient.angle=0 gradient.repetition.mode=0 "
            "gradient.repetition.count=0 gradient.repetition.length=100 gradient.focus=0 gradient.scale=100 "
            "gradient.spread=100 picture.mode=0 picture.scale.x=100 picture.scale.y=100 picture.clip.left=0 "
            "picture.clip.right=0 picture.clip.top=0 picture.clip.bottom=0 picture.blur=0 picture.transparency=0 "
            "print.orientation=0 print.margin.left=0 print.margin.right=0 print.margin.top=0 print.margin.bottom=0 "
            "print.paper.size=0 print.paper.source=0 selected.mouse=no hidegrayline=no showbackcoloronxp=no)\r\n");
  // The bands follow in the writer's order, the table after them.
  EXPECT_NE(written.find("header(height=0 )\r\nsummary(height=0 )\r\nfooter(height=0 )\r\ndetail(height=0 )\r\n"
                         "table("),
            std::string::npos)
      << written;
}

TEST_F(SyntaxWriter, PiecesWrittenOnlyWhenTheyDiffer) {
  struct Case {
    const char16_t* attrs;
    const char* present;  // "" for none
    const char* absent;
  } cases[] = {
      {u"print.columns=1", "", "print.columns"},
      {u"print.columns=2 print.columns.width=300", " print.columns=2 print.columns.width=300", ""},
      {u"rows_per_detail=1", "", "rows_per_detail"},
      {u"rows_per_detail=3", " rows_per_detail=3", ""},
      {u"processing=2 rows_per_detail=3", " label.width=", "rows_per_detail"},
      {u"picture.file=\"a~\"b.png\"", " picture.file=\"a~\"b.png\" ", ""},
      {u"processing=1 grid.columnmove=no", " grid.lines=0 grid.columnmove=no", ""},
      {u"print.preview.outline=no print.cliptext=yes", " print.preview.outline=no print.cliptext=yes", ""},
      // The session decides about prompts: the flag is never written.
      {u"nouserprompt=yes", "", "nouserprompt"},
  };
  for (const Case& k : cases) {
    Compiled c(Def(u"rowpane(" + std::u16string(k.attrs) + u") " + kTable));
    ASSERT_TRUE(c) << Ascii(c.error) << Ascii(k.attrs);
    const std::string line = RowpaneLine(roundtrip::Write(c.r));
    if (*k.present) {
      EXPECT_NE(line.find(k.present), std::string::npos) << line;
    }
    if (*k.absent) {
      EXPECT_EQ(line.find(k.absent), std::string::npos) << line;
    }
  }
}

// The htmltable statement that generated reports close with is read and
// written back; a name it does not know fails the compile.
TEST_F(SyntaxWriter, TheHtmlTableStatement) {
  roundtrip::KeepTable(kTable);
  Compiled c(Def(std::u16string(kTable) +
                 u"\r\nhtmltable(border=\"0\" cellpadding=\"1\" cellspacing=\"2\" generatecss=\"no\" nowrap=\"yes\" "
                 u"stylesheet=\"td ~\"x~\"\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::string written = Ascii(roundtrip::Write(c.r));
  EXPECT_NE(written.find("htmltable(border=\"0\" cellPadding=\"1\" cellSpacing=\"2\" generateCSS=\"no\" "
                         "noWrap=\"yes\"  styleSheet=\"td ~\"x~\"\" )\r\n"),
            std::string::npos)
      << written;
  Compiled again(Ascii16(written));
  EXPECT_TRUE(again) << Ascii(again.error);
  Compiled bad(Def(std::u16string(kTable) + u" htmltable(colour=\"1\")"));
  EXPECT_FALSE(bad);
}

// Accepted print settings, the message title and the font bias survive a
// copy of the report.
TEST_F(SyntaxWriter, AcceptedPrintSettingsAreKept) {
  roundtrip::KeepTable(kTable);
  Compiled c(Def(u"rowpane(print.copies=3 print.duplex=2 print.quality=3 print.color=2 print.scale=80 "
                 u"print.page.rangeinclude=1 print.collate=no print.page.range=\"1-3,~\"5~\"\" "
                 u"print.custompage.width=2100 print.custompage.length=2970 message.title=\"Orders\" "
                 u"font.bias=1) " +
                 std::u16string(kTable)));
  ASSERT_TRUE(c) << Ascii(c.error);
  const std::u16string written = roundtrip::Write(c.r);
  EXPECT_NE(RowpaneLine(written).find(" print.copies=3 print.duplex=2 print.quality=3 print.color=2 print.scale=80 "
                                      "print.page.rangeinclude=1 print.collate=no print.page.range=\"1-3,~\"5~\"\"  "
                                      "print.custompage.width=2100 print.custompage.length=2970 "
                                      "message.title=\"Orders\"  font.bias=1"),
            std::string::npos)
      << RowpaneLine(written);
  Compiled copy(written);
  ASSERT_TRUE(copy) << Ascii(copy.error);
  EXPECT_EQ(copy->printCopies, 3);
  EXPECT_EQ(copy->printDuplex, 2);
  EXPECT_EQ(copy->printQuality, 3);
  EXPECT_EQ(copy->printColor, 2);
  EXPECT_EQ(copy->printScale, 80);
  EXPECT_EQ(copy->printRangeInclude, 1);
  EXPECT_FALSE(copy->optionFlags & RP_OPTION_PRINT_COLLATE);
  EXPECT_EQ(Ascii(copy->printPageRange), "1-3,\"5\"");
  EXPECT_EQ(copy->customPageWidth, 2100);
  EXPECT_EQ(copy->customPageLength, 2970);
  EXPECT_EQ(Ascii(copy->messageTitle), "Orders");
  EXPECT_EQ(copy->fontBias, 1);
}

// Written through the instance that shows it, a report takes its print
// settings from that instance and everything else from its own definition.
TEST_F(SyntaxWriter, PrintSettingsComeFromTheDisplayedInstance) {
  roundtrip::KeepTable(kTable);
  Compiled source(Def(u"rowpane(units=1 print.orientation=1 print.margin.left=10 print.copies=2) " +
                      std::u16string(kTable)));
  Compiled shown(Def(u"rowpane(units=2 print.orientation=2 print.margin.left=50 print.copies=4) " +
                     std::u16string(kTable)));
  ASSERT_TRUE(source && shown);
  Request q(source.r);
  q.req.receiving = shown.r;
  source->report->WriteSyntax(&q.req);
  const std::string line = RowpaneLine(q.Answer());
  EXPECT_NE(line.find("units=1 "), std::string::npos) << line;
  EXPECT_NE(line.find(" print.orientation=2 print.margin.left=50 "), std::string::npos) << line;
  EXPECT_NE(line.find(" print.copies=4"), std::string::npos) << line;
  EXPECT_EQ(line.find(" print.copies=2"), std::string::npos) << line;
}

TEST_F(SyntaxWriter, AStartedBufferGetsALineFeedFirst) {
  Compiled c(Def(u"rowpane() " + std::u16string(kTable)));
  ASSERT_TRUE(c) << Ascii(c.error);
  Request q(c.r);
  rpBufAppend(c->storage, nullptr, &q.req.answer, &q.req.answerCapacity, &q.req.answerLength, u"");
  c->report->WriteSyntax(&q.req);
  EXPECT_EQ(Ascii(q.Answer()).substr(0, 13), "\nrelease 12;\r");
}

TEST_F(SyntaxWriter, RichTextReadsTheControl) {
  Compiled c(Def(u"rowpane(processing=7) " + std::u16string(kTable) + u"compute(name=f expression=\"1\")"));
  ASSERT_TRUE(c) << Ascii(c.error);
  objtest::FakeScreen screen;
  screen.parts[0] = u"Dear \"you\"";
  screen.parts[1] = u"Head";
  int window = 0;
  c->window = &window;
  const std::string written = Ascii(roundtrip::Write(c.r));
  c->window = nullptr;
  EXPECT_NE(RowpaneLine(Ascii16(written)).find(" richtext.inputfieldbackcolor=0 richtext.backcolor=255  "
                                               "richtext.headerfooter=no richtext.popmenu=no richtext.wordwrap=no "
                                               "richtext.toolbar=yes)"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find(" detail(text=\"Dear ~\"you~\"\")\r\n header(text=\"Head\")\r\n footer(text=\"\")\r\n"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find("compute(name=f lineremove=no"), std::string::npos) << written;
  // Each part made current and measured; the body current again at the end.
  std::vector<std::uint32_t> parts;
  for (std::uint32_t m : screen.messages) {
    if (m != RP_RTE_SETTING) parts.push_back(m);
  }
  EXPECT_EQ(parts, (std::vector<std::uint32_t>{RP_RTE_BODY, RP_RTE_GETLENGTH, RP_RTE_GETTEXT, RP_RTE_HEADER,
                                               RP_RTE_GETLENGTH, RP_RTE_GETTEXT, RP_RTE_FOOTER, RP_RTE_GETLENGTH,
                                               RP_RTE_BODY}));
}

}  // namespace
