// The XHTML output: the escapes and CSS values, the element writer's
// elements and attribute texts, the rule store and the CSS text, the style
// sheet file and its split, and whole pages of reports read back by an
// independent XML parser.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/libfile/lmi.h"
#include "base/trace/shdbg.h"
#include "engine/binary/rpbin.h"
#include "engine/data/rpfilter.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/objects/rpembedgob.h"
#include "engine/definition/rphtmlgenrecord.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/instance/rpeditor.h"
#include "engine/instance/rpeditor.h"
#include "engine/saveas/rprenderer.h"
#include "engine/saveas/saveas_fixture.h"
#include "engine/saveas/xml/rpxmltemplates.h"
#include "engine/styles/nested/rpnested.h"
#include "engine/styles/rptree.h"
#include "engine/web/rphtmlgen.h"
#include "engine/web/rpweb_testing.h"
#include "engine/web/rpwebcontext.h"
#include "engine/web/rpwebgraph.h"
#include "engine/web/rpwebmeasure.h"
#include "engine/web/rpwebsign.h"
#include "engine/web/web_page_run.h"
#include "engine/xhtml/rpxhtml10.h"
#include "engine/xhtml/rpxhtmlnodes.h"
#include "engine/xhtml/rpxhtmlrenderer.h"
#include "engine/xhtml/rpxhtmlsave.h"
#include "engine/xhtml/rpxhtmlsheet.h"
#include "engine/xhtml/rpxhtmltemplate.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/snapshot.h"
#include "platform/gdi/syscolor.h"
#include "platform/gdi/windowdc.h"

namespace {

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

std::string Take(sh_stringbuffer* b) {
  const std::string s = Narrow(rpBufferText(b));
  sh_stringbuffer_delete(b);
  return s;
}

// A context as the page writer made it, its signature checked and taken off.
std::string Written(const std::u16string& context) {
  std::u16string written;
  EXPECT_TRUE(rpWebContextVerify(context, &written, nullptr)) << Narrow(context);
  return Narrow(std::u16string(written));
}
std::string Written(sh_stringbuffer* b) {
  const std::u16string context = rpBufferText(b);
  sh_stringbuffer_delete(b);
  return Written(context);
}

std::string Serialised(RPXHTML10& w) {
  sh_stringbuffer b{};
  w.WriteDocument(&b, 0);
  return Take(&b);
}

std::string Css(RPXHTML10& w) {
  RPStyleSheetWriter sheet(nullptr);
  std::u16string text;
  EXPECT_EQ(sheet.WriteToText(w.CssDocument(), &text), kvp::S_OK);
  return Narrow(text);
}

// A page that loaded in the browser without an uncaught exception, a
// console error or a file that was not found.
void ExpectCleanLoad(const KvBrowserPage& p) {
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}") << p.file;
  EXPECT_EQ(::testing::PrintToString(p.console), "{}") << p.file;
  EXPECT_EQ(::testing::PrintToString(p.network), "{}") << p.file;
}

// The body as an HTML document, as a web server sends a page: its script
// finds the forms by name.
std::string HtmlDocument(const std::string& body, const char* bodyStyle = "margin:0") {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/><title>page</title></head><body style=\"" +
         std::string(bodyStyle) + "\">" + body + "</body></html>";
}

// ---------------------------------------------------------------- escapes and values

TEST(XhtmlEscapes, MarkupUrlScriptLengthAndColourTexts) {
  struct Case {
    int kind;  // 0 markup, 1 markup keeping line feeds, 2 URL, 3 script string
    std::u16string in, out;
  } cases[] = {
      // Every ampersand is escaped, also one that begins an entity's name:
      // the browser shows the text as it stands.
      {0, u"&lt;", u"&amp;lt;"},
      {0, u"&nbsp;", u"&amp;nbsp;"},
      {1, u"&amp; a&b <i> \"q\"", u"&amp;amp; a&amp;b &lt;i&gt; &quot;q&quot;"},
      {0, u"a\r\nb", u"a<BR>b"},
      {1, u"a\r\nb", u"a\nb"},
      {2, u"a b/c", u"a%20b%2Fc"},
      {2, u"x-y_z.1~", u"x-y_z.1%7E"},
      {3, u"say \"hi\"\r\n\\", u"say \\\"hi\\\"\\r\\n\\\\"},
  };
  for (const Case& c : cases) {
    sh_stringbuffer b{};
    if (c.kind < 2) XMLEscape(&b, c.in.c_str(), c.kind);
    else if (c.kind == 2) URLEscape(&b, c.in.c_str());
    else ScriptEscape(&b, c.in.c_str());
    EXPECT_EQ(Take(&b), Narrow(c.out)) << Narrow(c.in);
  }
  // A CDATA section holds any text: each "]]>" closes one section between
  // its brackets and opens the next.
  for (const auto& [in, out] : std::vector<std::pair<std::u16string, std::string>>{
           {u"a<b>&", "<![CDATA[a<b>&]]>"},
           {u"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
           {u"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
           {u"]]]>>", "<![CDATA[]]]]]><![CDATA[>>]]>"}}) {
    sh_stringbuffer b{};
    rpXhtmlAppendCData(&b, in);
    EXPECT_EQ(Take(&b), out) << Narrow(in);
  }
  char16_t text[32];
  EXPECT_EQ(Narrow(FormatLength(7, 1, text)), "7px");
  EXPECT_EQ(Narrow(FormatLength(7, 2, text)), "0.007in");
  EXPECT_EQ(Narrow(FormatLength(1250, 0, text)), "1.250in");
  EXPECT_EQ(Narrow(FormatLength(-5, 2, text)), "-.005in");

  RPXHTML10 plain(nullptr, nullptr, u"p", 0, u"p", 0, 0, 0, nullptr, nullptr);
  RPXHTML10 named(nullptr, nullptr, u"p", 0, u"p", 1, 0, 0, nullptr, nullptr);
  char16_t colour[16];
  plain.ColorToCSS(0x0000FF, colour);
  EXPECT_EQ(Narrow(colour), "#ff0000");
  plain.ColorToCSS(0x08000080, colour);  // a special index: blue
  EXPECT_EQ(Narrow(colour), "#0000ff");
  named.ColorToCSS(0x0800000D, colour);
  EXPECT_EQ(Narrow(colour), "highlight");
  named.ColorToCSS(0x00123456, colour);
  EXPECT_EQ(Narrow(colour), "#563412");
}

// ---------------------------------------------------------------- elements

class XhtmlWriter : public ::testing::Test {
 protected:
  // The writer's document and style sheet begun.
  static void Begin(RPXHTML10& writer) {
    ASSERT_EQ(writer.BeginDocument(0, 1, nullptr), kvp::S_OK);
    ASSERT_EQ(writer.BeginStyleSheet(), kvp::S_OK);
  }
  // A text's look: 8pt Arial in blue, a solid border of one pixel.
  static RPXHTMLObjectStyle TextLook() {
    RPXHTMLObjectStyle s;
    HTMLStyleInit(&s);
    const std::u16string font = u"8pt Arial";
    std::copy(font.begin(), font.end(), s.font);
    s.textColor = 0x0000FF;
    s.borderKind = 2;
    s.borderWidth = 1;
    return s;
  }
  RPXHTML10 w{nullptr, nullptr, u"pg", 0, u"pg", 0, 0, 0, nullptr, nullptr};
};

TEST_F(XhtmlWriter, AttributeTextsAreParsedInTheirOrderAndANameAtTheEndIsDropped) {
  ASSERT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
  ASSERT_EQ(w.BeginDiv(nullptr, u"Size=10 disabled onclick='f(\"b\")'", nullptr, u"a=1 b", u"d1"), kvp::S_OK);
  ASSERT_EQ(w.EndDiv(), kvp::S_OK);
  // A name that is no XML name is passed over with its value; the element
  // is made with the others and the next one goes beside it.
  ASSERT_EQ(w.InputText(nullptr, u"t", 0, 0, nullptr, u"size=10 a<b=1 disabled ", nullptr,
                        u"1x=2 \"q\"='3' x:y=4 \u00E9t\u00E9=5"),
            kvp::S_OK);
  ASSERT_EQ(w.BeginDiv(nullptr, nullptr, nullptr, nullptr, u"d2"), kvp::S_OK);
  ASSERT_EQ(w.EndDiv(), kvp::S_OK);
  EXPECT_EQ(Serialised(w),
            "<div><div id=\"d1\" size=\"10\" disabled=\"disabled\" onclick=\"f(&quot;b&quot;)\" a=\"1\"></div>"
            "<input type=\"text\" name=\"t\" size=\"10\" disabled=\"disabled\" x:y=\"4\" \xE9t\xE9=\"5\"/>"
            "<div id=\"d2\"></div></div>");
}

TEST_F(XhtmlWriter, ElementsNestUnderTheCurrentElementAndClosingAtTheRootFails) {
  ASSERT_EQ(w.BeginDocument(1, 0, u"f_dataForm"), kvp::S_OK);
  w.BeginAnchor(u"x", u"a.htm?q=1&r=2", nullptr, nullptr, nullptr);
  w.Text(u"<link & more>", 0);
  w.EndAnchor();
  w.BeginAnchor(nullptr, u"#", u"_blank", nullptr, nullptr);
  w.EndAnchor();
  w.BeginTable(1, nullptr, -1, 0, -1, 2, -1, nullptr);
  w.BeginTableRow(nullptr, nullptr, nullptr);
  w.BeginTableCell(nullptr, nullptr, 1, 2, 40, 1);
  w.LineBreak();
  w.EndTableCell();
  w.EndTableRow();
  w.EndTable();
  w.BeginTable(0, nullptr, 0, 0, -1, -1, -1, nullptr);
  w.EndTable();
  EXPECT_LT(w.EndForm(), 0);  // the root has no element above it
  EXPECT_EQ(Serialised(w),
            "<form name=\"f_dataForm\" method=\"\" action=\"\" onsubmit=\"{return false;}\">"
            "<a href=\"a.htm?q=1&amp;r=2\" name=\"x_a\">&lt;link &amp; more&gt;</a>"
            "<a href=\"#\" name=\"\" target=\"_blank\"></a>"
            "<table cellpadding=\"2\" border=\"border\"><tr><td nowrap=\"nowrap\" rowspan=\"2\" width=\"40%\"><br/></td>"
            "</tr></table><table border=\"0\"></table></form>");
}

// A browser reads the page as HTML, where "<div/>" opens an element that
// takes in what follows: empty elements are written with their end tag, the
// void ones (br, img, input) in the short form, and the page stays XML.
TEST_F(XhtmlWriter, AnEmptyElementHoldsNothingThatFollowsItWhenThePageIsReadAsHtml) {
  ASSERT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
  w.BeginDiv(nullptr, nullptr, nullptr, nullptr, u"empty");
  w.EndDiv();
  w.BeginAnchor(nullptr, u"#", nullptr, nullptr, nullptr);
  w.EndAnchor();
  w.BeginDiv(nullptr, nullptr, nullptr, nullptr, u"after");
  w.Text(u"x", 0);
  w.LineBreak();
  w.EndDiv();
  w.Comment(u"<p/> stays as it is");
  const std::string page = Serialised(w);
  EXPECT_EQ(page,
            "<div><div id=\"empty\"></div><a href=\"#\" name=\"\"></a><div id=\"after\">x<br/></div>"
            "<!--<p/> stays as it is--></div>");
  const std::string file = ::testing::TempDir() + "/kv_xhtml_empty_elements.htm";
  std::ofstream(file) << "<html><body>" << page << "</body></html>";
  EXPECT_EQ(kvShellOutput("/usr/bin/xmllint --noout " + file), "");
  const KvBrowserRun run = kvRunInBrowser({"@load " + file, "document.getElementById('empty').childNodes.length",
                                           "document.querySelector('a').childNodes.length",
                                           "document.getElementById('after').parentElement.tagName",
                                           "document.getElementById('after').innerHTML"});
  std::remove(file.c_str());
  ASSERT_TRUE(run.ran) << run.output.substr(0, 2000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 2000);
  EXPECT_EQ(run.pages[0].answers, (std::vector<std::string>{"0", "0", "DIV", "x<br>"})) << run.output.substr(0, 2000);
}

TEST_F(XhtmlWriter, ValueTextTakesWellFormedMarkupAsElementsAndOtherTextAsText) {
  ASSERT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
  w.BeginDiv(nullptr, nullptr, nullptr, nullptr, u"a");
  w.ValueText(u"<b>x</b>", 1);
  w.EndDiv();
  w.BeginDiv(nullptr, nullptr, nullptr, nullptr, u"b");
  w.ValueText(u"a < b", 0);
  w.EndDiv();
  EXPECT_EQ(w.ValueText(nullptr, 0), kvp::E_FAIL);
  EXPECT_EQ(Serialised(w), "<div><div id=\"a\" valueishtml=\"1\"><b>x</b></div><div id=\"b\">a &lt; b</div></div>");
}

TEST_F(XhtmlWriter, FormControlsCarryTheirAttributesInOrder) {
  ASSERT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
  w.InputText(nullptr, u"t", 0, 10, nullptr, u"onchange=\"c()\"", nullptr, nullptr);
  w.InputHidden(u"h", nullptr, nullptr, nullptr);
  w.InputCheckBox(u"c", u"Y", 1, u"onclick=\"x()\"", 3, 1, nullptr, nullptr, nullptr);
  w.InputRadio(u"r", u"1", 0, nullptr, -1, 1, nullptr, nullptr, nullptr, u"rr");
  w.BeginSelect(u"s", nullptr, nullptr, nullptr);
  w.BeginOption(u"d", 1, 0);
  w.Text(u"Display", 0);
  w.EndOption();
  w.EndSelect();
  w.BeginTextArea(u"ta", 3, -1, 1, nullptr, nullptr, nullptr);
  w.Text(u"a\nb", 0);
  w.EndTextArea();
  w.Image(nullptr, u"p.gif", nullptr, -1, 120, nullptr, nullptr);
  EXPECT_EQ(Serialised(w),
            "<div><input type=\"text\" name=\"t\" maxlength=\"10\" onchange=\"c()\"/>"
            "<input type=\"hidden\" name=\"h\" value=\"\"/>"
            "<input type=\"checkbox\" name=\"c\" checked=\"checked\" value=\"Y\" tabindex=\"3\" onclick=\"{return false;}\"/>"
            "<input type=\"radio\" name=\"r\" value=\"1\" onclick=\"{return false;}\" KVReadOnlyRadioBtnName=\"rr\"/>"
            "<select name=\"s\"><option value=\"d\" selected=\"selected\">Display</option></select>"
            "<textarea name=\"ta\" rows=\"3\" wrap=\"soft\">a\nb</textarea>"
            "<img src=\"p.gif\" width=\"120\"/></div>");
}

// The control writers' own adjustments: a disabled picture button greyed
// as an image input or, in compatible markup, a framed picture without a
// link (so without the attributes); a whole button whose caption stands in
// a div with a look of its own (transparent, the arrow cursor); a push
// button and a text area that leave out the background the control draws
// itself; and compatible markup's font split into size and family.
TEST_F(XhtmlWriter, ControlsAdjustTheLooksTheyAreGiven) {
  RPXHTML10 compatible{nullptr, nullptr, u"pg", 0, u"pg", 0, 1, 0, nullptr, nullptr};
  Begin(w);
  Begin(compatible);
  RPXHTMLObjectStyle off = TextLook();
  off.enabled = 0;
  off.width = 40;
  off.height = 20;
  RPXHTMLObjectStyle copy = off;
  EXPECT_EQ(w.PictureButton(u"p", u"p.gif", u"Go", u"onclick=\"f()\"", &copy), kvp::S_OK);
  copy = off;
  EXPECT_EQ(compatible.PictureButton(u"p", u"p.gif", u"Go", u"onclick=\"f()\"", &copy), kvp::S_OK);
  copy = off;
  EXPECT_EQ(compatible.InputText(nullptr, u"t", 0, 0, nullptr, nullptr, &copy, nullptr), kvp::S_OK);
  RPXHTMLObjectStyle face = TextLook();
  face.backColor = static_cast<std::int32_t>(kvp::gdi::get_sys_color(15));
  copy = face;
  EXPECT_EQ(w.Button(u"k", nullptr, u"Press", nullptr, &copy), kvp::S_OK);
  copy = face;
  EXPECT_EQ(w.InputButton(u"b", u"Go", nullptr, &copy), kvp::S_OK);
  RPXHTMLObjectStyle window = TextLook();
  window.backColor = static_cast<std::int32_t>(kvp::gdi::get_sys_color(5));
  window.borderKind = 5;
  window.overflowKind = 6;
  EXPECT_EQ(w.BeginTextArea(u"a", 2, 0, 0, nullptr, &window, nullptr), kvp::S_OK);
  EXPECT_EQ(w.EndTextArea(), kvp::S_OK);
  // The caption's rule number is the process's next one.
  const std::regex number("pg[0-9A-F]+");
  EXPECT_EQ(std::regex_replace(Serialised(w), number, "pg#"),
            "<div><input type=\"image\" name=\"p\" src=\"p.gif\" alt=\"Go\" class=\"p\" disabled=\"disabled\" "
            "style=\"filter:gray\" onclick=\"f()\"/>"
            "<button type=\"button\" value=\"Press\" class=\"k\"><div class=\"pg#\">Press</div></button>"
            "<input type=\"button\" name=\"b\" value=\"Go\" class=\"b\"/>"
            "<textarea name=\"a\" rows=\"2\" wrap=\"off\" class=\"a\"></textarea></div>");
  const std::string look = "color:#ff0000;font:8pt Arial;font-style:normal;font-weight:normal;text-decoration:none;"
                           "text-align:left;border-style:";
  EXPECT_EQ(std::regex_replace(Css(w), number, "pg#"),
            ".p{" + look + "solid;border-width:1px;}\n"
            ".p{position:absolute;width:0.040in;height:0.020in;}\n"
            ".k,.b{" + look + "solid;border-width:1px;}\n"
            ".k{position:absolute;}\n"
            ".pg#{background-color:transparent;" + look + "solid;border-width:1px;cursor:default;}\n"
            ".pg#{position:absolute;left:0.000in;top:0.000in;}\n"
            ".b{position:absolute;}\n"
            ".a{overflow:auto;" + look + "inset;border-width:1px;}\n"
            ".a{position:absolute;}\n");
  EXPECT_EQ(Serialised(compatible),
            "<div><div style=\"display:block;visibility:visible;border-width:3px;border-style:outset;\">"
            "<img name=\"p\" src=\"p.gif\" alt=\"Go\" width=\"40\" height=\"20\"/></div>"
            "<input type=\"text\" name=\"t\" class=\"t\"/></div>");
  EXPECT_EQ(Css(compatible),
            ".t{color:#ff0000;font-size:8pt;font-family:Arial;font-style:normal;font-weight:normal;"
            "text-decoration:none;text-align:left;border-style:solid;border-width:1px;}\n"
            ".t{position:absolute;width:0.040in;height:0.020in;}\n");
}

TEST_F(XhtmlWriter, MarkupWritersStyleBlocksAndLinksGoToTheScriptText) {
  ASSERT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
  // Into an empty current element no link or style element is inserted.
  w.StyleSheetLink(u"a.css", nullptr);
  w.StyleBlock(u".a{color:#000000;}\n", nullptr, 0);
  EXPECT_EQ(Serialised(w), "<div></div>");
  w.WriteFormStart(u"f", u"post", u"x.htm?a=1&b=\"2\"");
  w.WriteHiddenInput(u"h", u"v\"1", 1);
  w.WriteHiddenInput(u"h", u"v\"1&lt;\r\n", 0);
  w.WriteFormEnd();
  w.StyleBlock(u".a{}\n", u"s1", 1);
  sh_stringbuffer text{};
  w.WriteDocument(&text, 1);
  EXPECT_EQ(Take(&text),
            "<link rel=\"Stylesheet\" href=\"a.css\" type=\"text/css\" media=\"all\" />"
            "<form name=\"f\" method=\"post\" action=\"x.htm?a=1&amp;b=&quot;2&quot;\">\r\n"
            "<input type=\"hidden\" name=\"h\" value=\"v&quot;1\" />\r\n"
            "<input type=\"hidden\" name=\"h\" value=\"v&quot;1&amp;lt;\r\n\" />\r\n"
            "</form>\r\n"
            "<style id=\"s1\" type=\"text/css\">\r\n<!--\r\n.a{}\n-->\r\n</style>\r\n");
}

TEST_F(XhtmlWriter, ALongStyleSheetTextIsWrittenInChunksEndingAtALineFeed) {
  ASSERT_EQ(w.BeginDocument(0, 1, nullptr), kvp::S_OK);
  w.LineBreak();
  std::u16string css(160000, u'x');
  css[120000] = u'\n';
  ASSERT_EQ(w.StyleBlock(css.c_str(), u"big", 0), kvp::S_OK);
  const std::string page = Serialised(w);
  // Both chunks stand before the first child; the second chunk first.
  const std::size_t first = page.find("<style id=\"big\" type=\"text/css\"><!--");
  ASSERT_NE(first, std::string::npos);
  const std::size_t second = page.find("<style", first + 1);
  ASSERT_NE(second, std::string::npos);
  const std::size_t end = page.find("--></style>", first);
  EXPECT_EQ(end - first - 36, 120001u);  // the first chunk ends with the line feed
  EXPECT_NE(page.find("<br/>"), std::string::npos);
}

// ---------------------------------------------------------------- rules

TEST_F(XhtmlWriter, ObjectsOfOneLookShareARuleAndEachGetsItsPositionRule) {
  Begin(w);
  RPXHTMLObjectStyle a;
  HTMLStyleInit(&a);
  a.ruleNumber = 26;
  std::u16string font = u"8pt \"Arial\"";
  for (std::size_t i = 0; i <= font.size(); ++i) a.font[i] = i < font.size() ? font[i] : 0;
  a.textColor = 0x0000FF;
  a.backColor = 0;  // black background counts as transparent
  a.alignment = 1;
  a.borderKind = 2;
  a.borderWidth = 0;
  a.fontWeight = 700;
  a.x = 10;
  a.y = 0;
  a.width = 100;
  a.height = 20;
  RPXHTMLObjectStyle b = a;
  b.ruleNumber = 27;
  b.x = 120;
  RPXHTMLObjectStyle c = a;
  c.ruleNumber = 28;
  c.italic = 1;
  c.cursorKind = 10;
  c.hidden = 1;
  w.BeginDiv(u"one", nullptr, &a, nullptr, nullptr);
  w.EndDiv();
  w.BeginDiv(u"two", nullptr, &b, nullptr, nullptr);
  w.EndDiv();
  w.BeginDiv(nullptr, nullptr, &c, nullptr, nullptr);
  w.EndDiv();
  EXPECT_EQ(Narrow(c.className), "pg1C");
  EXPECT_EQ(Css(w),
            ".one,.two{background-color:transparent;color:#ff0000;font:8pt \"Arial\";font-style:normal;"
            "font-weight:bold;text-decoration:none;text-align:right;border-style:solid;border-width:0px;"
            "border-width:0.01in;}\n"
            ".one{position:absolute;left:0.010in;top:0.000in;width:0.100in;height:0.020in;}\n"
            ".two{position:absolute;left:0.120in;top:0.000in;width:0.100in;height:0.020in;}\n"
            ".pg1C{background-color:transparent;color:#ff0000;font:8pt \"Arial\";font-style:italic;"
            "font-weight:bold;text-decoration:none;text-align:right;border-style:solid;border-width:0px;"
            "border-width:0.01in;cursor:pointer;visibility:hidden;}\n"
            ".pg1C{position:absolute;left:0.010in;top:0.000in;width:0.100in;height:0.020in;}\n");
  EXPECT_EQ(Serialised(w), "<div><div class=\"one\"></div><div class=\"two\"></div><div class=\"pg1C\"></div></div>");
}

// Every row's object of one look joins its rule: the selectors stay in the
// order they came, in front of the declarations, and a writer that shares
// the page's style sheet (a nested page) finds any selector the rule holds
// and adds no second position rule for it.
TEST_F(XhtmlWriter, SelectorsJoinTheirRuleInOrderAndASharingWriterFindsEachOnce) {
  Begin(w);
  RPXHTMLObjectStyle look;
  HTMLStyleInit(&look);
  look.x = 1;
  auto div = [&](RPXHTML10& writer, const char16_t* name) {
    RPXHTMLObjectStyle s = look;
    ASSERT_EQ(writer.BeginDiv(name, nullptr, &s, nullptr, nullptr), kvp::S_OK);
    writer.EndDiv();
  };
  for (const char16_t* name : {u"r0", u"r1", u"r2", u"r3"}) div(w, name);
  RPXHTML10 nested{nullptr, nullptr, u"pg", 0, u"pg", 0, 0, 0, w.CssDocument(), w.RuleTable()};
  Begin(nested);
  for (const char16_t* name : {u"r3", u"n0", u"r1", u"n0"}) div(nested, name);
  EXPECT_EQ(Css(w),
            ".r0,.r1,.r2,.r3,.n0{}\n"
            ".r0{position:absolute;left:0.001in;}\n"
            ".r1{position:absolute;left:0.001in;}\n"
            ".r2{position:absolute;left:0.001in;}\n"
            ".r3{position:absolute;left:0.001in;}\n"
            ".n0{position:absolute;left:0.001in;}\n");
}

// The tree grid's vertical lines: each line's selector joins the vertical
// line rule after the lines before it, its position rule stands at the top
// moved left by the line (20 thousandths of an inch, unless that would pass
// the left edge) and its div under the current element; each height is
// one more declaration of the rule, the last holding. A writer that shares
// the style sheet (a nested page) adds its lines to the same rule and gives
// their height a rule of its own.
TEST_F(XhtmlWriter, VerticalLinesJoinTheVerticalLineRule) {
  RPXHTML10 grid{nullptr, nullptr, u"pg", 0, u"pg", 0, 0, 1, nullptr, nullptr};
  Begin(grid);
  RPXHTMLObjectStyle line;
  HTMLStyleInit(&line);
  line.x = 500;
  line.y = 40;
  line.width = 10;
  line.height = 300;
  RPXHTMLObjectStyle edge = line;
  edge.x = 10;
  EXPECT_EQ(grid.VerticalRule(1, &line, 0), kvp::S_OK);
  EXPECT_EQ(grid.VerticalRule(2, &edge, 0), kvp::S_OK);
  RPXHTML10 nested{nullptr, nullptr, u"pg", 0, u"pg", 0, 0, 1, grid.CssDocument(), grid.RuleTable()};
  Begin(nested);
  EXPECT_EQ(nested.VerticalRule(1, nullptr, 3), kvp::S_OK);
  EXPECT_EQ(nested.VerticalRuleStyle(200, 1, 3), kvp::S_OK);
  EXPECT_EQ(grid.VerticalRuleStyle(400, 2, 0), kvp::S_OK);
  EXPECT_EQ(grid.VerticalRuleStyle(500, 2, 0), kvp::S_OK);
  EXPECT_EQ(Css(grid),
            ".pg_vr1_0,.pg_vr2_0,.pg_3_vr1_0{background-color:transparent;border-style:groove;border-width:1px;"
            "width:1px;height:0.370in;height:0.470in;}\n"
            ".pg_vr1_0{position:absolute;left:0.480in;top:0.000in;}\n"
            ".pg_vr2_0{position:absolute;left:0.010in;top:0.000in;}\n"
            ".pg_3_vr1_0{height:0.170in;}\n");
  EXPECT_EQ(Serialised(grid), "<div><div class=\"pg_vr1_0\"></div><div class=\"pg_vr2_0\"></div></div>");
  EXPECT_EQ(Serialised(nested), "<div><div class=\"pg_3_vr1_0\"></div></div>");
}

TEST_F(XhtmlWriter, AnObjectWithAColouredBackgroundFillsItsWidthUnlessSizedByAttributes) {
  Begin(w);
  RPXHTMLObjectStyle s;
  HTMLStyleInit(&s);
  s.backColor = 0x00FF00;
  s.noRule = 0;
  w.BeginDiv(u"g", nullptr, &s, nullptr, nullptr);
  w.EndDiv();
  RPXHTMLObjectStyle img;
  HTMLStyleInit(&img);
  img.borderKind = 5;
  img.borderWidthKind = 1;
  w.Image(u"p", u"p.png", nullptr, -1, 50, nullptr, &img);
  EXPECT_EQ(Css(w),
            ".g{background-color:#00ff00;width:100%;}\n"
            ".g{position:absolute;}\n"
            ".p{border-style:inset;border-width:thin;}\n"
            ".p{position:absolute;}\n");
}

// The object rules of a style sheet text: selectors to declarations (the
// position rules, which begin with "position:", left out).
std::vector<std::pair<std::string, std::string>> ObjectRules(const std::string& css) {
  std::vector<std::pair<std::string, std::string>> out;
  std::istringstream lines(css);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t brace = line.find('{');
    if (brace == std::string::npos || line.compare(brace + 1, 9, "position:") == 0) continue;
    out.emplace_back(line.substr(0, brace), line.substr(brace + 1));
  }
  return out;
}

// Objects whose looks differ in anything their declarations show get a
// rule each, and each rule is the one its object alone would get.
TEST_F(XhtmlWriter, ObjectsThatDifferInWhatTheirRuleShowsGetARuleEach) {
  RPXHTMLObjectStyle base = TextLook();
  base.alignment = 1;
  struct Case {
    const char* what;
    void (*change)(RPXHTMLObjectStyle* first, RPXHTMLObjectStyle* second);
    bool secondIsPicture = false;
  } cases[] = {
      {"right to left", [](RPXHTMLObjectStyle*, RPXHTMLObjectStyle* b) { b->rightToLeft = 1; }},
      {"border colour", [](RPXHTMLObjectStyle*, RPXHTMLObjectStyle* b) { b->borderColor = 0x00FF00; }},
      // White is the background of a page without a report.
      {"kept background",
       [](RPXHTMLObjectStyle* a, RPXHTMLObjectStyle* b) {
         a->backColor = b->backColor = 0xFFFFFF;
         b->keepBackground = 1;
       }},
      {"colour without font",
       [](RPXHTMLObjectStyle* a, RPXHTMLObjectStyle* b) {
         a->font[0] = b->font[0] = 0;
         b->colorWithoutFont = 1;
       }},
      {"size by attributes",
       [](RPXHTMLObjectStyle* a, RPXHTMLObjectStyle* b) {
         a->backColor = b->backColor = 0x00FF00;
         b->sizeByAttributes = 1;
       }},
      {"a picture", [](RPXHTMLObjectStyle* a, RPXHTMLObjectStyle* b) { a->font[0] = b->font[0] = 0; }, true},
  };
  auto write = [](RPXHTML10& writer, const char16_t* name, RPXHTMLObjectStyle style, bool picture) {
    if (picture) {
      ASSERT_EQ(writer.Image(name, u"p.png", nullptr, -1, -1, nullptr, &style), kvp::S_OK);
    } else {
      ASSERT_EQ(writer.BeginDiv(name, nullptr, &style, nullptr, nullptr), kvp::S_OK);
      writer.EndDiv();
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RPXHTMLObjectStyle a = base, b = base;
    c.change(&a, &b);
    RPXHTML10 both{nullptr, nullptr, u"pg", 0, u"pg", 0, 0, 0, nullptr, nullptr};
    RPXHTML10 alone{nullptr, nullptr, u"pg", 0, u"pg", 0, 0, 0, nullptr, nullptr};
    Begin(both);
    Begin(alone);
    write(both, u"a", a, false);
    write(both, u"b", b, c.secondIsPicture);
    write(alone, u"b", b, c.secondIsPicture);
    const auto rules = ObjectRules(Css(both));
    ASSERT_EQ(rules.size(), 2u) << Css(both);
    EXPECT_EQ(rules[0].first, ".a");
    EXPECT_NE(rules[0].second, rules[1].second);
    EXPECT_EQ(rules[1], ObjectRules(Css(alone)).at(0));
  }

  // Underlined and struck out: one declaration that holds both.
  RPXHTMLObjectStyle lined = base;
  lined.underline = lined.strikeOut = 1;
  Begin(w);
  write(w, u"u", lined, false);
  const std::string css = Css(w);
  EXPECT_NE(css.find(";text-decoration:underline line-through;"), std::string::npos) << css;
  EXPECT_EQ(css.find("text-decoration"), css.rfind("text-decoration")) << css;
}

// The CSS text of the rule elements only: selectors joined by commas
// wherever they stand in the rule, the first declarations element's
// declarations, texts beyond ASCII in UTF-8; a rule without a selector
// gives nothing, one without declarations empty braces.
TEST(XhtmlStyleSheet, EachRuleIsALineOfItsSelectorsAndDeclarations) {
  RPXML css;
  RPNodePtr root;
  ASSERT_EQ(css.CreateDocument(nullptr, u"Stylesheet", nullptr, nullptr, nullptr, &root), kvp::S_OK);
  auto add = [&](IKV_XMLNode* parent, const char16_t* name, const char16_t* text) {
    RPNodePtr e;
    css.CreateElement(name, &e);
    rpXMLAppendChild(parent, e.get());
    if (text) css.AppendText(e.get(), text);
    return e;
  };
  RPNodePtr first = add(root.get(), u"rule", nullptr);
  add(first.get(), u"selector", u".a");
  RPNodePtr declarations = add(first.get(), u"declarations", nullptr);
  add(declarations.get(), u"font", u"8pt \"Caf\u00e9 \u6587\"");
  add(declarations.get(), u"color", u"#ff0000");
  add(first.get(), u"selector", u".b\u00e9");
  RPNodePtr later = add(first.get(), u"declarations", nullptr);
  add(later.get(), u"width", u"1px");
  add(add(root.get(), u"rule", nullptr).get(), u"declarations", nullptr);
  add(root.get(), u"other", nullptr);
  add(add(root.get(), u"rule", nullptr).get(), u"selector", u".c");
  std::string text;
  ASSERT_TRUE(rpWriteStyleSheet(&css, "\r\n", &text));
  EXPECT_EQ(text, ".a,.b\xc3\xa9{font:8pt \"Caf\xc3\xa9 \xe6\x96\x87\";color:#ff0000;}\r\n.c{}\r\n");
  RPXML empty;
  EXPECT_FALSE(rpWriteStyleSheet(&empty, "\n", &text));
}

TEST(XhtmlStyleSheet, AFileAboveTheLimitIsSplitAfterALineEnd) {
  kvp::testing::ScratchDrive drive;
  RPXML css;
  RPNodePtr root;
  ASSERT_EQ(css.CreateDocument(nullptr, u"Stylesheet", nullptr, nullptr, nullptr, &root), kvp::S_OK);
  // 4000 rules of 50 bytes with their line ends: 200,000 bytes.
  for (int i = 0; i < 4000; ++i) {
    RPNodePtr rule, selector, declarations, declaration;
    css.CreateElement(u"rule", &rule);
    rpXMLAppendChild(root.get(), rule.get());
    css.CreateElement(u"selector", &selector);
    rpXMLAppendChild(rule.get(), selector.get());
    char name[16];
    std::snprintf(name, sizeof name, ".r%05d", i);
    const std::string n(name);
    css.AppendText(selector.get(), std::u16string(n.begin(), n.end()).c_str());
    css.CreateElement(u"declarations", &declarations);
    rpXMLAppendChild(rule.get(), declarations.get());
    css.CreateElement(u"background-color", &declaration);
    rpXMLAppendChild(declarations.get(), declaration.get());
    css.AppendText(declaration.get(), u"transparent; x:123456");
  }
  RPStyleSheetWriter sheet(nullptr);
  std::int32_t second = 0;
  ASSERT_EQ(sheet.WriteToFile(&css, u"C:\\a.css", u"C:\\a2.css", &second), kvp::S_OK);
  EXPECT_EQ(second, 1);
  std::ifstream one(drive.host() + "/a.css", std::ios::binary), two(drive.host() + "/a2.css", std::ios::binary);
  std::stringstream s1, s2;
  s1 << one.rdbuf();
  s2 << two.rdbuf();
  const std::string first = s1.str(), rest = s2.str();
  EXPECT_EQ(first.size() + rest.size(), 200000u);
  EXPECT_EQ(first.back(), '\n');
  EXPECT_EQ(first.size() % 50, 0u);
  EXPECT_GE(first.size(), 200000u / 3);
  EXPECT_EQ(rest.rfind(".r", 0), 0u);

  // Nothing to split in a last third without a line feed: the second file
  // is made and stays empty.
  const std::string line(190000, 'x');
  {
    std::ofstream f(drive.host() + "/b.css", std::ios::binary);
    f << line;
  }
  EXPECT_EQ(sheet.SplitFile(63333, u"C:\\b.css", u"C:\\b2.css"), 1);
  std::ifstream empty(drive.host() + "/b2.css", std::ios::binary);
  EXPECT_TRUE(empty.good());
  EXPECT_EQ(empty.peek(), std::char_traits<char>::eof());
  // A first file that cannot be made.
  EXPECT_EQ(sheet.WriteToFile(&css, u"C:\\no\\such\\a.css", u"C:\\a2.css", &second), kvp::E_FAIL);
  EXPECT_EQ(sheet.errorId, 139);
}

// A style sheet file of exactly the limit stays whole; one byte more is
// split after the line end that follows its first third.
TEST(XhtmlStyleSheet, TheSplitLimitIsTheLargestFileKeptWhole) {
  kvp::testing::ScratchDrive drive;
  for (const std::size_t size : {static_cast<std::size_t>(RP_CSS_SPLIT_SIZE), RP_CSS_SPLIT_SIZE + std::size_t{1}}) {
    SCOPED_TRACE(size);
    // Three rules, ".rN{x:...;}" and CR LF: 60,000 bytes, 60,000 and the rest.
    RPXML css;
    RPNodePtr root;
    ASSERT_EQ(css.CreateDocument(nullptr, u"Stylesheet", nullptr, nullptr, nullptr, &root), kvp::S_OK);
    for (const std::size_t length : {std::size_t{60000}, std::size_t{60000}, size - 120000}) {
      RPNodePtr rule, selector, declarations, declaration;
      css.CreateElement(u"rule", &rule);
      rpXMLAppendChild(root.get(), rule.get());
      css.CreateElement(u"selector", &selector);
      rpXMLAppendChild(rule.get(), selector.get());
      css.AppendText(selector.get(), u".rN");
      css.CreateElement(u"declarations", &declarations);
      rpXMLAppendChild(rule.get(), declarations.get());
      css.CreateElement(u"x", &declaration);
      rpXMLAppendChild(declarations.get(), declaration.get());
      css.AppendText(declaration.get(), std::u16string(length - 10, u'y').c_str());
    }
    RPStyleSheetWriter sheet(nullptr);
    std::int32_t second = -1;
    ASSERT_EQ(sheet.WriteToFile(&css, u"C:\\s.css", u"C:\\s2.css", &second), kvp::S_OK);
    const bool split = size > static_cast<std::size_t>(RP_CSS_SPLIT_SIZE);
    EXPECT_EQ(second, split ? 1 : 0);
    EXPECT_EQ(drive.read("s.css").size(), split ? 120000u : size);
    EXPECT_EQ(drive.read("s2.css").size(), split ? size - 120000 : 0u);
  }
}

// The temporary files of a split stand beside the style sheet ("css*.TMP").
std::vector<std::string> TemporaryFiles(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".TMP") out.push_back(e.path().filename().string());
  return out;
}

// Both parts of a split are written before either replaces a file: a
// failure on the second part keeps both files as they were and leaves no
// temporary file; a split that succeeds is the sheet cut in two.
TEST(XhtmlStyleSheet, ASplitReplacesTheFilesOnlyWhenBothPartsAreWritten) {
  kvp::testing::ScratchDrive drive;
  std::string whole;
  for (int i = 0; whole.size() <= static_cast<std::size_t>(RP_CSS_SPLIT_SIZE); ++i)
    whole += ".r" + std::to_string(i) + "{color:#ff0000;}\r\n";
  drive.put("a.css", whole);
  drive.put("a2.css", "old");
  RPStyleSheetWriter sheet(nullptr);
  std::uint32_t writes = 0;
  kvp::file::set_io_hook([&](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
    if (!write || ++writes < 2) return std::nullopt;
    return kvp::file::IoFault{10, kvp::ERROR_DISK_FULL};
  });
  const auto third = static_cast<std::int64_t>(whole.size() / 3);
  EXPECT_EQ(sheet.SplitFile(third, u"C:\\a.css", u"C:\\a2.css"), kvp::E_FAIL);
  kvp::file::set_io_hook({});
  EXPECT_EQ(writes, 2u);
  EXPECT_EQ(sheet.errorId, 139);
  EXPECT_EQ(drive.read("a.css"), whole);
  EXPECT_EQ(drive.read("a2.css"), "old");
  EXPECT_EQ(TemporaryFiles(drive.host()), std::vector<std::string>{});

  EXPECT_EQ(sheet.SplitFile(third, u"C:\\a.css", u"C:\\a2.css"), kvp::S_OK);
  const std::string first = drive.read("a.css"), second = drive.read("a2.css");
  EXPECT_EQ(first + second, whole);
  EXPECT_GE(first.size(), whole.size() / 3);
  EXPECT_EQ(first.back(), '\n');
  EXPECT_EQ(TemporaryFiles(drive.host()), std::vector<std::string>{});
}

// A page's style sheet as another program reads it: a CSS parser finds in
// the text, and in the two files of a split sheet, the writer's rules with
// their selectors and declarations and no error; a browser loads a page
// of every form control with the sheet inline and as the two files, shows
// every control without an error and holds the same rules either way.
TEST_F(XhtmlWriter, TheStyleSheetReadsBackInACssParserAndInABrowser) {
  kvp::testing::ScratchDrive drive;
  ASSERT_EQ(w.BeginDocument(1, 0, u"pg_dataForm"), kvp::S_OK);
  ASSERT_EQ(w.BeginStyleSheet(), kvp::S_OK);
  RPXHTMLObjectStyle look = TextLook();
  look.backColor = 0xC0C0C0;
  look.cursorKind = 10;
  look.x = 10;
  look.y = 20;
  look.width = 120;
  look.height = 20;
  auto style = [&](int n) {
    RPXHTMLObjectStyle s = look;
    s.y += 30 * n;
    s.underline = n % 2;
    s.strikeOut = n % 3 == 0;
    return s;
  };
  const char16_t* picture = u"data:image/gif;base64,R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7";
  RPXHTMLObjectStyle s[13];
  for (int i = 0; i < 13; ++i) s[i] = style(i);
  EXPECT_EQ(w.Image(u"img", picture, u"Picture", 20, 20, nullptr, &s[0]), kvp::S_OK);
  EXPECT_EQ(w.InputButton(u"button", u"Go", u"onclick=\"return false;\"", &s[1]), kvp::S_OK);
  EXPECT_EQ(w.InputCheckBox(u"check", u"Y", 1, nullptr, 1, 0, nullptr, &s[2], u"check"), kvp::S_OK);
  EXPECT_EQ(w.InputHidden(u"hidden", u"a&b", nullptr, &s[3]), kvp::S_OK);
  EXPECT_EQ(w.PictureButton(u"picture", picture, u"Press", nullptr, &s[4]), kvp::S_OK);
  EXPECT_EQ(w.InputPassword(u"password", 8, 8, u"x", nullptr, &s[5], nullptr), kvp::S_OK);
  EXPECT_EQ(w.InputRadio(u"radio", u"1", 1, nullptr, 2, 1, nullptr, &s[6], u"radio", u"radio_ro"), kvp::S_OK);
  EXPECT_EQ(w.InputReset(u"reset", u"Reset", nullptr, &s[7]), kvp::S_OK);
  EXPECT_EQ(w.InputSubmit(u"submit", u"Send", nullptr, &s[8]), kvp::S_OK);
  EXPECT_EQ(w.InputText(nullptr, u"text", 10, 20, u"<a & b>", nullptr, &s[9], nullptr), kvp::S_OK);
  EXPECT_EQ(w.BeginSelect(u"select", nullptr, &s[10], nullptr), kvp::S_OK);
  for (const char16_t* v : {u"1", u"2"}) {
    w.BeginOption(v, v[0] == u'2', 0);
    w.Text(v, 0);
    w.EndOption();
  }
  EXPECT_EQ(w.EndSelect(), kvp::S_OK);
  EXPECT_EQ(w.BeginTextArea(u"area", 3, 20, 1, nullptr, &s[11], nullptr), kvp::S_OK);
  w.Text(u"two\nlines", 0);
  EXPECT_EQ(w.EndTextArea(), kvp::S_OK);
  EXPECT_EQ(w.Button(u"whole", picture, u"Caption", nullptr, &s[12]), kvp::S_OK);
  // Enough objects of their own looks that the sheet's file is split.
  for (int i = 0; i < 1200; ++i) {
    RPXHTMLObjectStyle filler = style(i);
    filler.textColor = i;
    const std::u16string name = u"f" + std::u16string(kvp::text::from_utf8(std::to_string(i)));
    ASSERT_EQ(w.BeginDiv(name.c_str(), nullptr, &filler, nullptr, nullptr), kvp::S_OK);
    w.Text(u"x", 0);
    w.EndDiv();
  }

  // The writer's rules, a line each, as the parser is to print them.
  std::string expected, selectors;
  RPNodePtr root;
  ASSERT_EQ(w.CssDocument()->GetRootElement(&root), kvp::S_OK);
  for (RPNodePtr rule = rpXMLFirstChild(root.get()); rule; rule = rpXMLNextSibling(rule.get())) {
    std::string line, declarations;
    for (RPNodePtr c = rpXMLFirstChild(rule.get()); c; c = rpXMLNextSibling(c.get())) {
      if (rpXMLNodeName(c.get()) == u"selector") line += (line.empty() ? "" : ",") + Narrow(rpXhtmlText(c.get()));
      if (rpXMLNodeName(c.get()) != u"declarations") continue;
      for (RPNodePtr d = rpXMLFirstChild(c.get()); d; d = rpXMLNextSibling(d.get()))
        declarations += Narrow(rpXMLNodeName(d.get())) + ":" + Narrow(rpXhtmlText(d.get())) + ";";
    }
    if (line.empty()) continue;
    selectors += line + "|";
    expected += line + "{" + declarations + "}\n";
  }
  RPStyleSheetWriter sheet(nullptr);
  std::u16string text;
  ASSERT_EQ(sheet.WriteToText(w.CssDocument(), &text), kvp::S_OK);
  std::int32_t split = 0;
  ASSERT_EQ(sheet.WriteToFile(w.CssDocument(), u"C:\\p.css", u"C:\\p2.css", &split), kvp::S_OK);
  ASSERT_EQ(split, 1);
  drive.put("text.css", kvp::text::to_utf8(text));
  const std::string parse = "/usr/bin/python3 " KV_XHTML_SOURCE "/css_rules.py ";
  EXPECT_EQ(kvShellOutput(parse + drive.host() + "/text.css"), expected);
  EXPECT_EQ(kvShellOutput(parse + drive.host() + "/p.css " + drive.host() + "/p2.css"), expected);

  // The page, with the sheet in a style element or linked as the two files.
  const std::string body = Serialised(w);
  auto page = [&](const std::string& name, const std::string& head) {
    drive.put(name, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
                    "<title>controls</title>" + head + "</head><body>" + body + "</body></html>");
    return "@load " + drive.host() + "/" + name;
  };
  // The rules of the inline sheet; a page read from a file may not read
  // the rules of sheets it links, so that the page's two sheets are
  // compared by what they make of every element: a digest of each one's
  // computed style, property by property.
  const std::string rules =
      "Array.from(document.styleSheets[0].cssRules).map(r => r.selectorText.replace(/, /g, ',') + '|').join('')";
  const std::string sheets = "document.styleSheets.length";
  const std::string digest =
      "(() => { let h = 0; for (const e of document.body.querySelectorAll('*')) { const s = getComputedStyle(e);"
      " for (let i = 0; i < s.length; i++) { const t = s[i] + ':' + s.getPropertyValue(s[i]) + ';';"
      " for (let j = 0; j < t.length; j++) h = (h * 31 + t.charCodeAt(j)) | 0; } } return h; })()";
  const std::string top = "getComputedStyle(document.querySelector('.f5')).top";
  // Each control, and those without a box of their own on the page.
  const std::string controls =
      "Array.from(document.querySelectorAll('input,select,textarea,button,img'))"
      ".map(e => e.tagName.toLowerCase() + (e.type ? ':' + e.type : '')).join(',')";
  const std::string unshown =
      "Array.from(document.querySelectorAll('input:not([type=hidden]),select,textarea,button,img'))"
      ".filter(e => !(e.getBoundingClientRect().width > 0 && e.getBoundingClientRect().height > 0)).length";
  const KvBrowserRun run = kvRunInBrowser(
      {page("inline.xhtml", "<style type=\"text/css\"><![CDATA[\n" + kvp::text::to_utf8(text) + "]]></style>"),
       rules, digest, top, controls, unshown,
       page("files.xhtml", "<link rel=\"stylesheet\" type=\"text/css\" href=\"p.css\"/>"
                           "<link rel=\"stylesheet\" type=\"text/css\" href=\"p2.css\"/>"),
       sheets, digest, top, controls, unshown});
  ASSERT_TRUE(run.ran) << run.output.substr(0, 2000);
  ASSERT_EQ(run.pages.size(), 2u) << run.output.substr(0, 2000);
  for (const KvBrowserPage& p : run.pages) {
    SCOPED_TRACE(p.file);
    ExpectCleanLoad(p);
    ASSERT_EQ(p.answers.size(), 5u) << run.output.substr(0, 2000);
    EXPECT_EQ(p.answers[2], "16.32px");  // 0.170in at 96 pixels an inch
    EXPECT_EQ(p.answers[3], "img,input:button,input:checkbox,input:hidden,input:image,input:password,input:radio,"
                            "input:reset,input:submit,input:text,select:select-one,textarea:textarea,button:button,"
                            "img");
    EXPECT_EQ(p.answers[4], "0");
  }
  EXPECT_TRUE(run.pages[0].answers[0] == selectors) << run.pages[0].answers[0].substr(0, 300);
  EXPECT_EQ(run.pages[1].answers[0], "2");
  EXPECT_EQ(run.pages[0].answers[1], run.pages[1].answers[1]);
}

// ---------------------------------------------------------------- pages of reports

class XhtmlReport : public SaveAsReportTest {
 protected:
  static void SetUpTestSuite() {
    SaveAsReportTest::SetUpTestSuite();
    // As the library's entry installs them: the code tables' display values.
    rpInstallEditors();
  }
  // The page of Describe, and its outline as the independent parser reads it.
  std::string Page(RPInstance* r, const char16_t* request = u"rowpane.data.xhtml") {
    char16_t* answer = rpDescribeRequest(r->report, request);
    if (!answer) return {};
    const std::u16string text = answer;
    kvstg_fee(r->storage, answer);
    // The page's name carries a generation number: "webRP#" here.
    return std::regex_replace(kvp::text::to_utf8(text), std::regex("webRP[0-9]+"), "webRP#");
  }
  std::string Outline(const std::string& page) const {
    const std::string file = drive_.host() + "/page.xhtml";
    {
      std::ofstream out(file, std::ios::binary);
      out << page;
    }
    const std::string command = "/usr/bin/python3 " KV_XHTML_SOURCE "/xhtml_outline.py " + file + " 2>&1";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
      char line[1024];
      while (std::fgets(line, sizeof line, p)) out += line;
      ::pclose(p);
    }
    return out;
  }
};

const std::u16string kColumns =
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"emp.qty\"))\n";

TEST_F(XhtmlReport, APageHoldsItsBandsObjectsAndRowsWithItsStyleSheet) {
  RPInstance* r = Store(Def(kColumns +
                            u"header(height=20) detail(height=20) summary(height=20)\n"
                            u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Staff && <pay>\" "
                            u"name=title_t font.face=\"Arial\" font.height=\"-10\")\n"
                            u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                            u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" alignment=\"1\" "
                            u"name=qty)\n"
                            u"compute(band=summary x=\"100\" y=\"0\" height=\"20\" width=\"100\" "
                            u"expression=\"sum(qty for all)\" alignment=\"1\" name=total)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo & <Co>", 4}});
  tblRecalcTableAggregates(r);
  const std::string page = Page(r);
  ASSERT_FALSE(page.empty());
  EXPECT_EQ(Outline(page),
            "div#webRP#_rowpane\n"
            "  css:\n"
            "    .webRP#_band_0,.webRP#_detail_0,.webRP#_detail_1,.webRP#_band_1{background-color:transparent;}\n"
            "    .webRP#_band_0{position:relative;width:100%;height:0.052in;}\n"
            "    .webRP#_title_t{background-color:transparent;color:#000000;font:10pt \"Arial\";font-style:normal;"
            "font-weight:normal;text-decoration:none;text-align:left;border-style:none;}\n"
            "    .webRP#_title_t{position:absolute;left:0.000in;top:0.000in;width:0.456in;height:0.052in;}\n"
            "    .webRP#_detail_0{position:relative;width:100%;height:0.052in;}\n"
            "    .webRP#_name_0,.webRP#_name_1{background-color:transparent;}\n"
            "    .webRP#_name_0{position:absolute;left:0.000in;top:0.000in;width:0.228in;height:0.052in;}\n"
            "    .webRP#_qty_0,.webRP#_qty_1,.webRP#_total{background-color:transparent;}\n"
            "    .webRP#_qty_0{position:absolute;left:0.228in;top:0.000in;width:0.228in;height:0.052in;}\n"
            "    .webRP#_detail_1{position:relative;width:100%;height:0.052in;}\n"
            "    .webRP#_name_1{position:absolute;left:0.000in;top:0.000in;width:0.228in;height:0.052in;}\n"
            "    .webRP#_qty_1{position:absolute;left:0.228in;top:0.000in;width:0.228in;height:0.052in;}\n"
            "    .webRP#_band_1{position:relative;width:100%;height:0.052in;}\n"
            "    .webRP#_total{position:absolute;left:0.228in;top:0.000in;width:0.228in;height:0.052in;}\n"
            // The page's post-back form and its script come before the data.
            "  form\n"
            "    input type=hidden name=webRP#_action value=none\n"
            "    input type=hidden name=webRP#_context value=\n"
            "  script=/*\n"
            "  form\n"
            "    div#webRP#_header.webRP#_band_0\n"
            "      div.webRP#_title_t=Staff & <pay>\n"
            "    div#webRP#_detail_0.webRP#_detail_0\n"
            "      div.webRP#_name_0=Ann\n"
            "      div.webRP#_qty_0=3\n"
            "    div#webRP#_detail_1.webRP#_detail_1\n"
            "      div.webRP#_name_1=Bo & <Co>\n"
            "      div.webRP#_qty_1=4\n"
            "    div#webRP#_summary.webRP#_band_1\n"
            "      div.webRP#_total=7\n"
            "  script#webRP#_rowscript=/*\n")
      << page;
  // The page's container holds the four bands' height.
  EXPECT_NE(page.find("style=\"position:relative; height:0.208in\""), std::string::npos) << page;
  // The same page through the renderer service.
  auto* renderer = rpFindService<IRPRenderService>(r->report);
  ASSERT_NE(renderer, nullptr);
  sh_stringbuffer text{};
  EXPECT_EQ(renderer->GenerateXHTML(0, &text), 0);
  EXPECT_EQ(Outline(std::regex_replace(Take(&text), std::regex("webRP[0-9]+"), "webRP#")), Outline(page));
  // The XML-web form: the page is the transform of the data, written
  // beside it with the style sheet, into the page's division.
  EXPECT_EQ(renderer->GenerateXHTML(1, &text), 0);
  const std::string transform = Take(&text);
  EXPECT_TRUE(std::regex_search(transform, std::regex("<div id=\"webRP[0-9]+_xmlweb\"></div>"))) << transform;
  EXPECT_TRUE(std::regex_search(transform, std::regex("xml\\.load\\(\"webRP[0-9]+\\.xml\"\\); xsl\\.load\\(\"webRP\\.xsl\"\\)")))
      << transform;
  EXPECT_TRUE(drive_.exists("webRP.xsl"));
  char16_t* web = rpDescribeRequest(r->report, u"rowpane.data.xmlweb");
  ASSERT_NE(web, nullptr);
  EXPECT_NE(Narrow(web).find("_xmlweb"), std::string::npos) << Narrow(web);
  kvstg_fee(r->storage, web);
}

// A report's page is the same page at every generation, whatever was
// generated before it: a page without a name is named after the report's
// file number, and only the state string tells the generations apart (the
// file serial and the generation number after the file base, and the
// signature over them).
TEST_F(XhtmlReport, EveryGenerationOfAReportsPageIsTheSamePage) {
  const std::u16string objects =
      u"header(height=20) detail(height=20) summary(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Staff\" name=title_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" alignment=\"1\" name=qty)\n"
      u"compute(band=summary x=\"100\" y=\"0\" height=\"20\" width=\"100\" expression=\"sum(qty for all)\" "
      u"alignment=\"1\" name=total)\n";
  RPInstance* r = Store(Def(kColumns + objects));
  RPInstance* other = Store(Def(kColumns + objects));
  ASSERT_NE(r, nullptr);
  ASSERT_NE(other, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cy", 5}});
  Fill(other, {{u"Di", 6}});
  tblRecalcTableAggregates(r);
  tblRecalcTableAggregates(other);
  const std::regex state("\\(xsl ([0-9]+) [0-9]+ [0-9]+ "), signature("KVMAC_[0-9a-f]+");
  auto generate = [&](RPInstance* report) {
    sh_stringbuffer text{};
    EXPECT_EQ(rpGenerateXHTML(report, 0, &text), 0);
    return std::regex_replace(std::regex_replace(Take(&text), state, "(xsl $1 # # "), signature, "KVMAC_#");
  };
  const std::string first = generate(r);
  const std::string base = std::to_string(static_cast<RPHtmlGenRecord*>(r->htmlGen)->runtime->xmlFirst);
  EXPECT_NE(first.find("id=\"webRP" + base + "_rowpane\""), std::string::npos) << first.substr(0, 400);
  EXPECT_NE(first.find("(xsl " + base + " # # "), std::string::npos);
  const std::string second = generate(r);
  EXPECT_EQ(second, first);
  // Another report's page between two of this one's: a name of its own.
  const std::string between = generate(other);
  EXPECT_EQ(between.find("webRP" + base + "_"), std::string::npos) << between.substr(0, 400);
  EXPECT_EQ(generate(r), first);
}

TEST_F(XhtmlReport, AnInputFormWritesEditableColumnsAsControlsByTheirEditStyles) {
  RPInstance* r = Store(Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"One\t1/Two\t2/\") column=(type=char(10) name=c dbname=\"c\") "
      u"column=(type=char(10) name=d dbname=\"d\"))\n"
      u"detail(height=40)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 name=a "
      u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"80\" tabsequence=20 name=b ddlb.limit=5)\n"
      u"column(band=detail id=3 x=\"160\" y=\"0\" height=\"20\" width=\"80\" tabsequence=30 name=c edit.limit=8)\n"
      u"column(band=detail id=4 x=\"250\" y=\"0\" height=\"20\" width=\"80\" name=d edit.limit=8)\n"
      u"rectangle(band=detail x=\"0\" y=\"22\" height=\"10\" width=\"40\" name=box)\n"
      u"ellipse(band=detail x=\"50\" y=\"22\" height=\"10\" width=\"40\" name=round)\n"));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  tblSetItemString(r, 0, 1, u"Y");
  tblSetItemString(r, 0, 2, u"2");
  tblSetItemString(r, 0, 3, u"x\"y");
  tblSetItemString(r, 0, 4, u"fixed");
  const std::string page = Page(r);
  const std::string outline = Outline(page);
  const std::string body = outline.substr(outline.find("  form\n    div"));
  EXPECT_EQ(body,
            "  form\n"
            "    div#webRP#_header.webRP#_band_0\n"
            "    div#webRP#_detail_0.webRP#_detail_0\n"
            "      div.webRP#_a_0\n"
            "        input.webRP#_a_0_css type=checkbox name=webRP#_a_0 value=Y checked=checked\n"
            "        div.webRP#_a_0_content=Go\n"
            "      select.webRP#_b_0 name=webRP#_b_0\n"
            "        option value=1=One\n"
            "        option value=2 selected=selected=Two\n"
            "      input.webRP#_c_0 type=text name=webRP#_c_0 value=x\"y\n"
            "      input.webRP#_d_0 type=text name=webRP#_d_0 value=fixed\n"
            "      div.webRP#_box_0\n"
            "  script#webRP#_rowscript=/*\n")
      << page;
  // Tab order from the tab sequences; a cell outside it is out of the
  // browser's order as well. No ellipse is drawn.
  EXPECT_NE(page.find("class=\"webRP#_a_0_css\" tabindex=\"1\""), std::string::npos) << page;
  EXPECT_NE(page.find("tabindex=\"3\""), std::string::npos) << page;
  EXPECT_NE(page.find("tabindex=\"-32766\""), std::string::npos) << page;
  EXPECT_EQ(page.find("_round"), std::string::npos) << page;

  // A page that is not an input form shows the same cells as text, the
  // check box as a control whose click is refused.
  r->dataTable->tabSequenced = 0;
  const std::string shown = Outline(Page(r));
  EXPECT_NE(shown.find("div.webRP#_b_0=Two"), std::string::npos) << shown;
  EXPECT_NE(shown.find("div.webRP#_c_0=x\"y"), std::string::npos) << shown;
  EXPECT_NE(Page(r).find("onclick=\"{return false;}\""), std::string::npos);
}

// The export.xhtml statement of the templates (name, text), choosing one.
std::u16string Templates(const char16_t* chosen, const std::vector<std::pair<const char16_t*, const char16_t*>>& list) {
  auto quoted = [](const std::u16string& text) {
    std::u16string out = u"\"";
    for (char16_t c : text) {
      if (c == u'"' || c == u'~') out += u'~';
      out += c;
    }
    return out + u"\"";
  };
  std::u16string out = u"export.xhtml(usetemplate=" + quoted(chosen);
  for (const auto& [name, text] : list) out += u" template=(name=" + quoted(name) + u" xhtml=" + quoted(text) + u")";
  return out + u")\n";
}

TEST_F(XhtmlReport, TheChosenTemplateNamesTheFormAndChangesTheLookAndControlsOfItsElements) {
  const std::u16string layout =
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"One\t1/Two\t2/\"))\n"
      u"header(height=20) detail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Title\" name=title_t "
      u"font.face=\"Arial\" font.height=\"-10\" font.weight=\"700\")\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 name=a edit.limit=8)\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"80\" tabsequence=20 name=b ddlb.limit=5)\n";
  RPInstance* r = Store(Def(
      layout + Templates(u"edited",
                         {{u"Edited", u"<form name=\"x_dataForm\"/>"},
                          {u"edited",
                           u"<form name=\"emp_dataForm\"><div class=\"band\">"
                           u"<div class=\"title_t\" title=\"Heading\" style=\"color:#00ff00;font-weight:;margin:2px\"/>"
                           u"<input name=\"a\" type=\"text\" maxlength=\"5\" tabindex=\"\" title=\"Code\"/>"
                           u"<input name=\"b\" type=\"text\" size=\"4\"/></div></form>"}})));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  tblSetItemString(r, 0, 1, u"abc");
  tblSetItemString(r, 0, 2, u"2");
  const std::string page = Page(r);
  const std::string outline = Outline(page);
  EXPECT_EQ(outline.substr(outline.find("  form\n    div")),
            "  form\n"
            "    div#webRP#_header.emp_band_0\n"
            "      div.webRP#_title_t=Title\n"
            "    div#webRP#_detail_0.emp_detail_0\n"
            "      input.webRP#_a_0 type=text name=webRP#_a_0 value=abc\n"
            "      input.webRP#_b_0 type=text name=webRP#_b_0 value=2\n"
            "  script#webRP#_rowscript=/*\n")
      << page;
  // The form takes the template's name; the title's own rule takes the
  // template's declarations: a colour replaced, the weight suppressed, a
  // margin added at the end.
  EXPECT_NE(page.find("<form name=\"emp_dataForm\""), std::string::npos) << page;
  EXPECT_NE(page.find(".webRP#_title_t{background-color:transparent;color:#00ff00;font:10pt \"Arial\";"
                      "font-style:normal;text-decoration:none;text-align:left;border-style:none;margin:2px;}"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("title=\"Heading\""), std::string::npos) << page;
  // Extra attributes are added; an empty one removes the generated one.
  EXPECT_NE(page.find("maxlength=\"5\""), std::string::npos) << page;
  EXPECT_NE(page.find("title=\"Code\""), std::string::npos) << page;
  EXPECT_EQ(page.find("tabindex=\"1\""), std::string::npos) << page;
  // The drop-down list became the template's text input with the
  // selected value and the select's own attributes.
  EXPECT_NE(page.find("size=\"4\""), std::string::npos) << page;
  EXPECT_EQ(page.find("<select"), std::string::npos) << page;

  // A template name that differs in case selects nothing, as does one that
  // is not there; a root name without "_dataForm" makes the template unusable.
  for (const char16_t* chosen : {u"EDITED", u"none", u"bad"}) {
    RPInstance* other = Store(
        Def(layout + Templates(chosen, {{u"edited", u"<form name=\"emp_dataForm\"/>"}, {u"bad", u"<form name=\"emp\"/>"}})));
    ASSERT_NE(other, nullptr);
    EXPECT_NE(Page(other).find("<form name=\"webRP#_dataForm\""), std::string::npos) << Narrow(chosen);
  }
  // The statement is described and written back as it was given.
  char16_t* count = rpDescribeRequest(r->report, u"rowpane.export.xhtml.templatecount");
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(Narrow(count), "2");
  kvstg_fee(r->storage, count);
  // Modify changes the choice; a name that is no template's keeps the old.
  char16_t* error = rpModifyApply(r->report, u"rowpane.export.xhtml.usetemplate='Edited'");
  EXPECT_EQ(error, nullptr);
  if (error) kvstg_fee(r->storage, error);
  EXPECT_NE(Page(r).find("<form name=\"x_dataForm\""), std::string::npos);
  error = rpModifyApply(r->report, u"rowpane.export.xhtml.usetemplate='missing'");
  EXPECT_EQ(error, nullptr);
  if (error) kvstg_fee(r->storage, error);
  EXPECT_NE(Page(r).find("<form name=\"x_dataForm\""), std::string::npos);
  error = rpModifyApply(r->report, u"rowpane.export.xhtml.templatecount=3");
  EXPECT_NE(error, nullptr);
  if (error) kvstg_fee(r->storage, error);
  error = rpModifyApply(r->report, u"rowpane.export.xhtml.usetemplate='edited'");
  if (error) kvstg_fee(r->storage, error);
  char16_t* syntax = rpDescribeRequest(r->report, u"rowpane.syntax");
  ASSERT_NE(syntax, nullptr);
  EXPECT_NE(Narrow(syntax).find("export.xhtml(useTemplate=\"edited\"  template=(name=\"Edited\" "
                                "xhtml=\"<form name=~\"x_dataForm~\"/>\") template=(name=\"edited\" "),
            std::string::npos)
      << Narrow(syntax);
  kvstg_fee(r->storage, syntax);
}

TEST_F(XhtmlReport, TemplateStylesSplitAtSemicolonsAndColonsAndDetailRowsTakeThemOnce) {
  RPInstance* r = Store(Def(kColumns + Templates(u"t", {{u"t", u"<form name=\"_dataForm\"><div class=\"k\" "
                                                              u"style=\"a:1;b: x:y;\"/><div class=\"e\" "
                                                              u"style=\"a:1;;b:2\"/><div id=\"other\" class=\"k2\"/>"
                                                              u"<p name=\"n\" class=\"c\"/></form>"}})));
  ASSERT_NE(r, nullptr);
  RPXHTMLTemplateParser parser(r);
  ASSERT_EQ(parser.Parse(rpFindXHTMLTemplate(r)), kvp::S_OK);
  EXPECT_EQ(parser.GetRowpaneName(), nullptr);
  parser.SetKey(u"k", 1, 0);
  ASSERT_EQ(parser.LoadStyle(), kvp::S_OK);
  ASSERT_EQ(parser.style.size(), 2u);
  EXPECT_EQ(Narrow(parser.style[1].first), "b");
  EXPECT_EQ(Narrow(parser.style[1].second), " x:y");
  parser.SetKey(u"k", 1, 1);  // a later row of the detail band
  EXPECT_EQ(parser.LoadStyle(), kvp::S_OK);
  EXPECT_FALSE(parser.hasStyle);
  parser.SetKey(u"e", 0, 3);
  EXPECT_EQ(parser.LoadStyle(), kvp::E_FAIL);
  EXPECT_EQ(parser.style.size(), 1u);
  // An element with an id of its own is not found by its class.
  parser.SetKey(u"k2", 0, 0);
  EXPECT_EQ(parser.IsIdentified(), 0);
  parser.SetKey(u"other", 0, 0);
  EXPECT_EQ(parser.IsIdentified(), 1);
  parser.SetKey(u"n", 0, 0);
  EXPECT_EQ(parser.IsIdentified(), 1);
  parser.SetKey(nullptr, 0, 0);
  EXPECT_EQ(parser.LoadStyle(), kvp::E_INVALIDARG);

  RPInstance* bad = Store(Def(kColumns + Templates(u"t", {{u"t", u"<form name=\"a_dataForm\"><div></form>"}})));
  ASSERT_NE(bad, nullptr);
  RPXHTMLTemplateParser broken(bad);
  EXPECT_LT(broken.Parse(rpFindXHTMLTemplate(bad)), 0);
  EXPECT_EQ(broken.Parse(nullptr), kvp::E_INVALIDARG);
}

TEST(XhtmlTemplate, ACheckBoxBecomesTheTemplatesRadioGroupAndRadioButtonsACheckBox) {
  RPXML page;
  RPNodePtr root;
  ASSERT_EQ(page.LoadString(u"<div><div class=\"f\"><span/><input type=\"checkbox\" name=\"f\" value=\"Y\"/>"
                            u"On</div><div class=\"g\"><input type=\"radio\" name=\"g\" value=\"1\"/>One"
                            u"<input type=\"radio\" name=\"g\" value=\"2\" checked=\"checked\"/>Two</div></div>"),
            kvp::S_OK);
  page.GetRootElement(&root);
  RPNodePtr first = rpXMLFirstChild(root.get());
  RPNodePtr second = rpXMLNextSibling(first.get());

  RPInstance* none = nullptr;
  RPXHTMLTemplateParser parser(none);
  IRP_ExportDataXHTMLTemplate* t = CreateXHTMLTemplate();
  t->SetXHTML(RPStringRef(u"<form><div class=\"f\"><input type=\"radio\" name=\"f\" value=\"Y\"/>Yes"
                          u"<input type=\"radio\" name=\"f\" value=\"N\"/>No</div>"
                          u"<div class=\"g\"><input type=\"checkbox\" name=\"g\" value=\"1\"/>Other</div></form>")
                  .get());
  ASSERT_EQ(parser.Parse(t), kvp::S_OK);
  t->Delete();
  parser.SetKey(u"f", 1, 0);
  EXPECT_EQ(parser.ApplyTemplate(&page, first.get()), kvp::S_OK);
  parser.SetKey(u"g", 1, 0);
  EXPECT_EQ(parser.ApplyTemplate(&page, second.get()), kvp::S_OK);
  RPStringRef text;
  page.SaveToString(0, nullptr, &text);
  EXPECT_EQ(Narrow(text.Str()),
            "<div><div class=\"f\"><input name=\"f\" type=\"radio\" value=\"Y\" checked=\"checked\"/>Yes"
            "<input name=\"f\" type=\"radio\" value=\"N\"/>No</div>"
            "<div class=\"g\"><input name=\"g\" type=\"checkbox\" value=\"2\" checked=\"checked\"/>Other</div></div>");
}

TEST_F(XhtmlReport, TheTemplateDocumentsOfAnEmptyReportShowOneRowOfControlsWithoutRowNumbers) {
  RPInstance* r = Store(Def(u"rowpane(units=1)\n" + kColumns +
                            u"detail(height=20)\n"
                            u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 "
                            u"name=name edit.limit=8)\n"
                            u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"60\" name=qty)\n"));
  ASSERT_NE(r, nullptr);
  IKV_XMLDocument* xhtml = nullptr;
  IKV_XMLDocument* css = nullptr;
  IRPRenderService* renderer = rpFindService<IRPRenderService>(r->report);
  ASSERT_NE(renderer, nullptr);
  ASSERT_EQ(renderer->BuildXHTMLTemplate(&xhtml, &css), 0);
  ASSERT_NE(xhtml, nullptr);
  ASSERT_NE(css, nullptr);
  ISH_String* text = nullptr;
  ASSERT_EQ(xhtml->SaveToText(nullptr, 0, &text), kvp::S_OK);
  const char16_t* t = nullptr;
  text->GetText(&t);
  const std::string page = std::regex_replace(kvp::text::to_utf8(t), std::regex("webRP[0-9]+"), "webRP#");
  text->Release();
  EXPECT_EQ(Outline(page),
            "form\n"
            "  div#webRP#_header.webRP#_band_0\n"
            "  div#webRP#_detail_0.webRP#_detail_0\n"
            "    input.webRP#_name type=text name=webRP#_name value=\n"
            "    input.webRP#_qty type=text name=webRP#_qty value=\n")
      << page;
  EXPECT_EQ(page.find("_stylesheet"), std::string::npos);  // the documents only: no style element
  xhtml->Release();
  css->Release();
  // The passing row is gone again.
  EXPECT_EQ(r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 0);
  // A report without named objects has no template.
  RPInstance* plain = Store(Def(kColumns));
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(rpFindService<IRPRenderService>(plain->report)->BuildXHTMLTemplate(&xhtml, &css), -5);
  EXPECT_EQ(xhtml, nullptr);
}

}  // namespace

// ---------------------------------------------------------------- the client script

std::string Column(RPInstance* r, std::int32_t column) {
  std::string out;
  RPDataBuffer* b = r->dataTable->primaryBuffer;
  for (std::int32_t i = 0; i < b->rowCount; ++i) {
    if (i) out += "|";
    bool copy = false;
    void* v = b->GetItemValue(i, column, false, &copy);
    if (!v) out += "~";
    else if (column == 1) out += Narrow(static_cast<const char16_t*>(v));
    else out += std::to_string(static_cast<std::int32_t>(*static_cast<const double*>(v)));
    if (copy) b->FreeItemCopy(i, column, v);
  }
  return out;
}

const std::u16string kWebForm =
    u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes) column=(type=number name=qty "
    u"dbname=\"emp.qty\") update=\"emp\")\n"
    u"detail(height=20)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name edit.limit=10)\n"
    u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty edit.limit=8)\n";

class XhtmlPage : public XhtmlReport {
 protected:
  // The page text of the report rendered with the settings (taken over).
  static std::string Render(RPInstance* r, RPXHTMLGenArgs* settings) {
    RPXHTMLAbsPositionRenderer renderer(settings);
    sh_stringbuffer out{};
    RPRenderWalker walker(&renderer, r);
    walker.Walk(&out, 0);
    return Take(&out);
  }
  // A master report of two rows (Ann, Bo) whose detail band shows the nested
  // report "emps" of the library's d_emp (one column ename of 20 pixel rows,
  // the rows given as its data, childHtmlgen its htmlgen settings) at 20,30,
  // 200 by 40 pixels; the detail band 80 pixels high. The library is made in the scratch folder under ctx, a new one each call.
  RPInstance* NestedMaster(kvstg_context* ctx, const std::u16string& childRows, const std::u16string& detail = u"",
                           const std::u16string& object = u"",
                           const std::u16string& htmlgen = u"objectName=\"emp\" generateJavaScript=\"no\"",
                           const std::u16string& childHtmlgen = u"") {
    const std::u16string lib =
        kvp::text::from_utf8(drive_.host() + "/nested" + std::to_string(++nestedLibraries_) + ".kvl");
    char16_t error[RP_EXPR_ERROR_SIZE + 8] = {};
    RPInstance* child = rpCompile(
        Def(u"table(column=(type=char(20) name=ename dbname=\"ename\"))\nrowpane(units=1)\ndetail(height=20)\n"
            u"column(band=detail id=1 x=\"10\" y=\"0\" width=\"150\" height=\"18\" name=ename)\n"
            u"data(" + childRows + u")\n" + (childHtmlgen.empty() ? u"" : u"htmlgen(" + childHtmlgen + u")\n"))
            .c_str(),
        error, nullptr, 0);
    EXPECT_NE(child, nullptr) << Ascii(error);
    if (!child) return nullptr;
    EXPECT_EQ(LMI_CreateLibrary(ctx, lib.c_str(), u"test"), 0);
    {
      RPBinWriteContext w(child);
      EXPECT_TRUE(rpBinSaveInstance(&w, child));
      EXPECT_EQ(rpBinWriteLibraryEntry(&w, ctx, lib.c_str(), u"d_emp"), 1);
    }
    rpFree(child);
    RPInstance* r = Store(Def(
        u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
        u"rowpane(units=1)\ndetail(height=80" + detail + u")\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
        u"report(band=detail dataobject=\"d_emp\" x=\"20\" y=\"30\" height=\"40\" width=\"200\" name=emps" + object +
        u")\n"
        u"htmlgen(" + htmlgen + u")\n"));
    EXPECT_NE(r, nullptr);
    if (!r) return nullptr;
    const char16_t* libs[] = {lib.c_str()};
    rpBuildLibraryList(r, libs, 1);
    Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
    // As a retrieval does: each master row's nested report, with the rows
    // of its definition.
    RPGob* emps = r->report->FindObjectByName(u"emps");
    EXPECT_NE(emps, nullptr);
    for (std::int32_t row : {0, 1})
      EXPECT_TRUE(emps && NestedReportRetrieve(r, static_cast<RPReportDef*>(emps->definition), row, true, nullptr));
    return r;
  }
  int nestedLibraries_ = 0;
  // The script that answers the box of the element that FIND finds,
  // relative to the page's container, in pixels: "x,y,w,h". The size is
  // the one the style gives: a control's content, with the browser's
  // padding and border around it, unless the control is sized by its
  // border (as a drop-down list is).
  static std::string Box(const std::string& find) {
    return "(() => { const e = " + find + ", p = document.getElementById('emp_rowpane');"
           " if (!e || !p) return 'missing'; const a = e.getBoundingClientRect(), b = p.getBoundingClientRect(),"
           " s = getComputedStyle(e), n = k => s.boxSizing == 'border-box' ? 0 : parseFloat(s[k]) || 0;"
           " const dx = n('paddingLeft') + n('borderLeftWidth'), dy = n('paddingTop') + n('borderTopWidth');"
           " return [a.left - b.left, a.top - b.top, a.width - dx - n('paddingRight') - n('borderRightWidth'),"
           " a.height - dy - n('paddingBottom') - n('borderBottomWidth')].map(Math.round).join(','); })()";
  }
  // Runs the page's scripts under node with a document of the page's two
  // forms, then the scenario; what the scenario prints.
  std::string RunPage(const std::string& page, const std::string& scenario) {
    const std::string file = drive_.host() + "/page.xhtml", scripts = drive_.host() + "/page.js";
    std::ofstream(file, std::ios::binary) << page;
    EXPECT_EQ(std::system(("/usr/bin/python3 " KV_XHTML_SOURCE "/xhtml_outline.py --scripts " + file + " > " + scripts)
                              .c_str()),
              0);
    return kvRunPageScripts(scripts, "emp", scenario);
  }
};

// An input form's page in the browser: its controls call the client
// object, which holds the rows, refuses what a column cannot take and
// posts a context that the server applies to the rows.
TEST_F(XhtmlPage, EditsInTheBrowserPostAContextThatChangesTheRows) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" selfLink=\"save.html\" clientScriptable=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo'~\"]]></script>", 4}});
  r->report->ResetUpdate();
  const std::string page = Page(r);
  ASSERT_EQ(Outline(page).find("error"), std::string::npos) << page;
  EXPECT_NE(page.find("<form name=\"emp_submitForm\" method=\"POST\" action=\"save.html\">"), std::string::npos)
      << page;
  // Each control reaches the client object with its row and column.
  EXPECT_NE(page.find("value=\"4\" class=\"emp_qty_1\" tabindex=\"5\" onfocus=\"{emp.itemGainFocus(1,2,this,0,-1);}\""),
            std::string::npos)
      << page;

  const std::string out = RunPage(page,
      "console.log(PAGE_CONTROLS.filter(function(c) { return c.type == 'text'; })\n"
      "  .map(function(c) { return c.name + '=' + c.value; }).join(' '));\n"
      "console.log(emp.rows.length, emp.rows[1].key, emp.rows[1][1], emp.rows[1][2], emp.rowInfos[0].rowId > 0,\n"
      "  emp.firstRow, emp.lastRow, emp.rowCount, emp.processing, emp.pagingMode);\n"
      "fire('emp_qty_0', 'onfocus', '3'); fire('emp_qty_0', 'onchange', 'x'); fire('emp_qty_0', 'onblur', 'x');\n"
      "fire('emp_qty_1', 'onchange', '9'); fire('emp_name_0', 'onchange', \"Al'~\");\n"
      "console.log(emp.rows[0][2], emp.rows[1][2], emp.rows[0][1]);\n"
      "emp.Update();\n"
      "console.log(submitted, f.emp_action.value);\n"
      "console.log(f.emp_context.value);\n"
      "console.log(RP_SHORT_DATE_FORMAT, RP_LONG_DATE_FORMAT, RP_TIME_FORMAT, RP_POSITIVE_CURRENCY_FORMAT,\n"
      "  RP_NEGATIVE_CURRENCY_FORMAT, RP_DECIMAL_CHAR, RP_THOUSANDS_CHAR);\n");
  std::istringstream lines(out);
  std::string controls, rows, edits, post, context, formats;
  std::getline(lines, controls);
  std::getline(lines, rows);
  std::getline(lines, edits);
  std::getline(lines, post);
  std::getline(lines, context);
  std::getline(lines, formats);
  // The machine's conventions (an empty profile: the defaults).
  EXPECT_EQ(formats, "m/d/yy mmmm d, yyyy hh:mm:ss $#,##0.00 ($#,##0.00) . ,") << out;
  // A value that would end the script's section or element stays a value.
  EXPECT_EQ(controls, "emp_name_0=Ann emp_qty_0=3 emp_name_1=Bo'~\"]]></script> emp_qty_1=4") << out;
  EXPECT_EQ(rows, "2 ((1 0 'Bo~'~~~\"]]></script>')) Bo'~\"]]></script> 4 true 0 1 2 0 0") << out;
  // A text in a number column is refused.
  EXPECT_EQ(edits, "3 9 Al'~") << out;
  EXPECT_EQ(post, "1 Update") << out;
  // The server reads the posted context back and applies the edits.
  // The file group carries this generation's file number (base, serial 0).
  const std::string written = Written(kvp::text::from_utf8(context));
  ASSERT_EQ(written.rfind("(emp 0 (1 2))(xsl ", 0), 0u) << out;
  EXPECT_NE(written.find(" 0 ", 18), std::string::npos) << out;
  EXPECT_EQ(rpSetHTMLAction(r->report, u"", kvp::text::from_utf8(context).c_str()), 0) << context;
  EXPECT_EQ(Column(r, 1), "Al'~|Bo'~\"]]></script>");
  EXPECT_EQ(Column(r, 2), "3|9");
}

// The state the page carries: the name and file group, the generation,
// the changed rows and the selection; the row lines of the row script.
TEST_F(XhtmlPage, TheStateStringAndTheRowScriptHoldTheRowsAsTheyStand) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" clientScriptable=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}, {u"Cy", 5}});
  r->report->ResetUpdate();
  tblSetItemString(r, 1, 1, u"Bea\r\n");  // a modified key keeps its retrieved value in the key
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 4);  // a new row without values
  r->report->SelectRow(1, 1, 0);

  auto* settings = new RPXHTMLGenArgs(r, 0);
  settings->fileBaseNumber = 12;
  settings->fileCounter = 3;
  RPXHTMLAbsPositionRenderer renderer(settings);
  sh_stringbuffer page{};
  RPRenderWalker walker(&renderer, r);
  walker.Walk(&page, 0);
  sh_stringbuffer_delete(&page);
  sh_stringbuffer context{};
  renderer.AppendContext(&context);
  const std::string generation = std::to_string(settings->generation);
  EXPECT_EQ(Written(&context), "(emp 0 (1 2))(xsl 12 3 " + generation +
                                " (ModifyRow 1 ((1 0 'Bo')) ((1 0 'Bea~r~n')))(InsertRow 3 ((1 1 )(2 1 )))"
                                "(SelectRow ((1 0 'Ann')) 0 " +
                                std::to_string(r->report->GetRowIdFromRow(1, RP_BUFFER_PRIMARY)) + " 1))");
  const std::string rows = Narrow(rpBufferText(&renderer.PageScript()));
  EXPECT_NE(rows.find(" emp.rows[1] = new HTRP_RowClass( \"((1 0 'Bo'))\",0,\"Bea\\r\\n\",4);\r\n"), std::string::npos)
      << rows;
  EXPECT_NE(rows.find(" emp.rows[3] = new HTRP_RowClass( \"((1 1 ))\",2,null,null);\r\n"), std::string::npos) << rows;
  // The selected row keeps the detail band's own background.
  EXPECT_NE(rows.find(" emp.rowInfos[0] = new HTRP_RowInfoClass(emp.rows[0].key,"), std::string::npos) << rows;
  EXPECT_NE(rows.find(",\"transparent\",1);\r\n"), std::string::npos) << rows;
  EXPECT_NE(rows.find("emp.rowCount = 4;"), std::string::npos) << rows;
  EXPECT_NE(rows.find("emp.context = \"(emp 0"), std::string::npos) << rows;
  EXPECT_NE(rows.find("emp.firstRow = 0;\r\nemp.lastRow = 4 - 1;"), std::string::npos) << rows;

  // Without row changes and selections the state holds the groups alone.
  settings->omitRowChanges = settings->omitSelectedRows = 1;
  renderer.AppendContext(&context);
  EXPECT_EQ(Written(&context), "(emp 0 (1 2))(xsl 12 3 " + generation + " )");
}

// The state string as the page writes it and as the post-back parser reads
// it back: the page group with the object name made a script name, the file
// numbers, the tree nodes and the selected node, the generation and the row
// changes, the values with their escapes and nulls; every string signed
// with the installation's key.
TEST_F(XhtmlPage, TheStateStringParsesBackToTheSameActions) {
  const std::u16string table =
      u"table(column=(type=long name=id dbname=\"t.id\" key=yes) column=(type=char(20) name=b dbname=\"t.b\")"
      u" column=(type=char(20) name=c dbname=\"t.c\") update=\"t\")\n";
  const std::u16string unkeyed =
      u"table(column=(type=long name=id dbname=\"t.id\") column=(type=char(20) name=b dbname=\"t.b\")"
      u" column=(type=char(20) name=c dbname=\"t.c\") update=\"t\")\n";
  const std::u16string layout =
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"50\" name=id)\n"
      u"column(band=detail id=2 x=\"50\" y=\"0\" height=\"20\" width=\"100\" name=b)\n"
      u"column(band=detail id=3 x=\"150\" y=\"0\" height=\"20\" width=\"100\" name=c)\n"
      u"htmlgen(objectName=\"rp 1\" clientScriptable=\"yes\")\n";
  struct Case {
    const char* what;
    const std::u16string* table;
    // Made after the rows 38, 39 and 40 were retrieved.
    std::function<void(RPInstance*, RPXHTMLGenArgs*)> change;
    const char16_t* written;  // the text signed
    const char16_t* parsed;   // what the parser made of it
  };
  auto set = [](RPInstance* r, std::int32_t row, std::int32_t column, const char16_t* text) {
    EXPECT_EQ(tblSetItemString(r, row, column, text), 0);
  };
  const Case cases[] = {
      {"the example", &table, [&](RPInstance* r, RPXHTMLGenArgs*) { set(r, 2, 3, u"abc"); },
       u"(rp_1 0)(xsl 12 3 7 (ModifyRow 2 ((1 0 '40')) ((3 0 'abc'))))",
       u"page 0 xsl 12 3 state 7 | modify 2 keys 1=40 values 3=abc"},
      {"escapes, text beyond ASCII and a null", &table,
       [&](RPInstance* r, RPXHTMLGenArgs*) {
         set(r, 0, 2, u"a\nb\r~\"'\u00e9\u20ac");
         set(r, 0, 3, u"gone");
         tblSetItemNull(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, 1, 3);
       },
       u"(rp_1 0)(xsl 12 3 7 (ModifyRow 0 ((1 0 '38')) ((2 0 'a~nb~r~~~\"~'\u00e9\u20ac')(3 1 ))))",
       u"page 0 xsl 12 3 state 7 | modify 0 keys 1=38 values 2=a\nb\r~\"'\u00e9\u20ac 3=null"},
      {"no key", &unkeyed, [&](RPInstance* r, RPXHTMLGenArgs*) { set(r, 1, 2, u"x"); },
       u"(rp_1 0)(xsl 12 3 7 (ModifyRow 1 () ((2 0 'x'))))", u"page 0 xsl 12 3 state 7 | modify 1 keys values 2=x"},
      {"a filtered new row", &table,
       [&](RPInstance* r, RPXHTMLGenArgs*) {
         ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 4);
         set(r, 3, 1, u"41");
         set(r, 3, 2, u"new");
         ASSERT_EQ(tblSetFilter(r, u"id < 41"), 0);
         ASSERT_EQ(tblFilter(r, 0, 0), 1);
       },
       u"(rp_1 0)(xsl 12 3 7 (InsertRow 0 ((1 0 '41')(2 0 'new')(3 1 ))))",
       u"page 0 xsl 12 3 state 7 | insert 0 keys values 1=41 2=new 3=null"},
      // Under paging in the browser a new row is no InsertRow; edited, it is
      // a modified row.
      {"paging in the browser writes no new row", &table,
       [&](RPInstance* r, RPXHTMLGenArgs* s) {
         s->pagingMethod = 2;
         ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 4);
         set(r, 3, 1, u"41");
       },
       u"(rp_1 0)(xsl 12 3 7 (ModifyRow 3 ((1 0 '41')) ((1 0 '41')(2 1 )(3 1 ))))",
       u"page 0 xsl 12 3 state 7 | modify 3 keys 1=41 values 1=41 2=null 3=null"},
      // The walk is that of a plain page; the tree style is taken after it.
      {"a tree page's nodes and selected node", &table,
       [&](RPInstance*, RPXHTMLGenArgs* s) {
         s->hasExpandedNodes = 1;
         s->expandedNodes = {1, 4};
         s->selectedNode = u"abc";
       },
       u"(rp_1 0)(xsl 12 3 (tree 1 4)(SelectNode abc) 7 )", u"page 0 xsl 12 3 tree 1 4 select abc state 7"},
  };
  const RPWebContextKey* key = rpWebContextKey();
  ASSERT_NE(key, nullptr);
  std::string hexKey;
  for (std::uint8_t byte : *key) {
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hexKey += two;
  }
  auto num = [](std::int32_t n) { return kvp::text::from_utf8(std::to_string(n)); };
  kvstg_context* storage = kvstg_begin(0);
  ASSERT_NE(storage, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RPInstance* r = Store(Def(*c.table + layout));
    ASSERT_NE(r, nullptr);
    for (const char16_t* id : {u"38", u"39", u"40"}) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      ASSERT_GT(row, 0);
      set(r, row - 1, 1, id);
    }
    r->report->ResetUpdate();
    auto* settings = new RPXHTMLGenArgs(r, 0);
    settings->fileBaseNumber = 12;
    settings->fileCounter = 3;
    c.change(r, settings);
    if (HasFatalFailure()) return;
    RPXHTMLAbsPositionRenderer renderer(settings);
    sh_stringbuffer out{};
    RPRenderWalker walker(&renderer, r);
    walker.Walk(&out, 0);
    sh_stringbuffer_delete(&out);
    settings->generation = 7;
    if (settings->hasExpandedNodes) r->processing = 8;
    renderer.AppendContext(&out);
    r->processing = 0;
    const std::u16string context = rpBufferText(&out);
    sh_stringbuffer_delete(&out);

    // The signature is the state group's last item, the HMAC of the text
    // before it under the key.
    const std::u16string expected(c.written);
    ASSERT_EQ(context.size(), expected.size() + 7 + 64 + 1) << kvp::text::to_utf8(context);
    EXPECT_EQ(context.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1));
    EXPECT_EQ(context.substr(expected.size() - 1, 7), u"(KVMAC_");
    EXPECT_EQ(context.substr(context.size() - 2), u"))");
    const std::string file = drive_.host() + "/covered.bin";
    {
      std::ofstream bytes(file, std::ios::binary);
      for (std::size_t i = 0; i + 1 < expected.size(); ++i)
        bytes << static_cast<char>(expected[i] & 0xFF) << static_cast<char>(expected[i] >> 8);
    }
    const std::string mac = kvShellOutput("/usr/bin/python3 -c \"import hmac, hashlib, sys; print(hmac.new(bytes.fromhex('" +
                                          hexKey + "'), open('" + file + "', 'rb').read(), hashlib.sha256).hexdigest())\"");
    EXPECT_EQ(kvp::text::to_utf8(context.substr(expected.size() + 6, 64)) + "\n", mac);
    std::u16string written;
    ASSERT_TRUE(rpWebContextVerify(context, &written, nullptr));
    EXPECT_EQ(kvp::text::to_utf8(written), kvp::text::to_utf8(expected));

    RPHTMLRPContext parsed(storage);
    ASSERT_TRUE(parsed.Parse(written.c_str()));
    std::u16string seen = u"page " + num(parsed.pageFirstRow) + u" xsl " +
                          num(parsed.xmlFirst) + u" " + num(parsed.xmlSecond);
    if (!parsed.treeNodes.empty()) {
      seen += u" tree";
      for (std::int32_t n : parsed.treeNodes) seen += u" " + num(n);
    }
    if (parsed.hasSelectedNode) seen += u" select " + parsed.selectedNode;
    seen += u" state " + num(parsed.stateNumber);
    auto values = [&](const std::vector<RPContextValue>& list) {
      std::u16string out;
      for (const RPContextValue& v : list) out += u" " + num(v.column) + u"=" + (v.null ? u"null" : v.text);
      return out;
    };
    for (const RPContextAction& a : parsed.stateActions) {
      seen += a.kind == RP_CONTEXT_INSERT ? u" | insert " : a.kind == RP_CONTEXT_MODIFY ? u" | modify " : u" | other ";
      seen += num(a.row) + u" keys" + values(a.keys) + u" values" + values(a.values);
    }
    EXPECT_EQ(kvp::text::to_utf8(seen), kvp::text::to_utf8(c.parsed));
    EXPECT_TRUE(parsed.changeActions.empty());
  }
  kvstg_end(storage);
}

// The international formats a page's script carries, by the report's
// culture: the defaults, a decimal comma with the symbol after the amount,
// no currency decimals, and an empty thousands character, which leaves the
// amounts ungrouped, or an empty decimal character, which keeps the point.
TEST_F(XhtmlPage, ThePageScriptCarriesTheCulturesFormats) {
  const struct {
    const char16_t* culture;
    const char* formats;
  } cases[] = {
      {u"", "m/d/yy|mmmm d, yyyy|hh:mm:ss|$#,##0.00|($#,##0.00)|.|,"},
      {u"sDecimal=,\tsThousand=.\tsCurrency=EUR\tiCurrency=3\tiNegCurr=8\tsShortDate=dd.MM.yyyy\tsTime=.",
       "dd.MM.yyyy|mmmm d, yyyy|hh.mm.ss|#.##0,00 EUR|-#.##0,00 EUR|,|."},
      {u"iCurrDigits=0", "m/d/yy|mmmm d, yyyy|hh:mm:ss|$#,##0|($#,##0)|.|,"},
      {u"sThousand=", "m/d/yy|mmmm d, yyyy|hh:mm:ss|$###0.00|($###0.00)|.|"},
      {u"sDecimal=", "m/d/yy|mmmm d, yyyy|hh:mm:ss|$#,##0.00|($#,##0.00)||,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kvp::text::to_utf8(c.culture));
    RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" clientScriptable=\"yes\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}});
    const std::u16string culture = c.culture;
    r->cultureName[0] = static_cast<char16_t*>(kvstg_alc(r->storage, 2 * (culture.size() + 1), r->pool));
    std::copy(culture.c_str(), culture.c_str() + culture.size() + 1, r->cultureName[0]);
    EXPECT_EQ(RunPage(Page(r),
                      "console.log([RP_SHORT_DATE_FORMAT, RP_LONG_DATE_FORMAT, RP_TIME_FORMAT, RP_POSITIVE_CURRENCY_FORMAT,\n"
                      "  RP_NEGATIVE_CURRENCY_FORMAT, RP_DECIMAL_CHAR, RP_THOUSANDS_CHAR].join('|'));"),
              std::string(c.formats) + "\n");
  }
}

// Every kind of object reaches the client object through its own section:
// the arguments name its row, column, name, region and group level.
TEST_F(XhtmlPage, EachKindOfObjectCallsTheClientObjectThroughItsSection) {
  RPInstance* r = Store(Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"One\t1/Two\t2/Three\t3/\") column=(type=char(10) name=c dbname=\"c\") "
      u"column=(type=datetime name=d dbname=\"d\") column=(type=char(10) name=e dbname=\"e\" values=\"X\tx/Y\ty/\") "
      u"column=(type=char(10) name=f dbname=\"f\"))\n"
      u"header(height=20) detail(height=60) summary(height=30)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"80\" text=\"A&&B &Go\" name=t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 name=a "
      u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N'\")\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"80\" tabsequence=20 name=b ddlb.limit=5 "
      u"ddlb.required=yes)\n"
      u"column(band=detail id=3 x=\"160\" y=\"0\" height=\"20\" width=\"80\" tabsequence=30 name=c "
      u"edit.limit=8 edit.password=yes)\n"
      u"column(band=detail id=4 x=\"250\" y=\"0\" height=\"20\" width=\"80\" tabsequence=40 name=d "
      u"editmask.mask=\"mm/dd/yyyy\" editmask.ddcalendar=yes)\n"
      u"column(band=detail id=5 x=\"0\" y=\"22\" height=\"36\" width=\"120\" tabsequence=50 name=e "
      u"radiobuttons.columns=2)\n"
      u"column(band=detail id=6 x=\"130\" y=\"22\" height=\"20\" width=\"80\" tabsequence=60 name=f "
      u"ddrp.name=\"d_kids\" ddrp.displaycolumn=\"name\" ddrp.datacolumn=\"code\")\n"
      u"button(band=summary x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"&Save\" action=\"13\" name=save)\n"
      u"groupbox(band=summary x=\"70\" y=\"0\" height=\"30\" width=\"100\" text=\"Box\" name=g)\n"
      u"compute(band=summary x=\"180\" y=\"0\" height=\"20\" width=\"20\" expression=\"bitmap('pics\\a.gif')\" "
      u"name=pic)\n"
      u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  tblSetItemString(r, 0, 1, u"N'");
  tblSetItemString(r, 0, 2, u"2");
  tblSetItemString(r, 0, 5, u"y");
  tblSetItemString(r, 0, 6, u"kid");
  const std::string page = Page(r);
  // A drop-down calendar adds the calendar frame after the document.
  const std::size_t frame = page.find("<iframe src=\"javascript:false;\"");
  ASSERT_NE(frame, std::string::npos) << page;
  ASSERT_EQ(Outline(page.substr(0, frame)).find("error"), std::string::npos) << page;
  struct Case {
    const char* element;  // the start of the element's markup
    const char* events;   // what its event attributes hold
  } cases[] = {
      // The header text: its mnemonic "&" dropped, "&&" one ampersand.
      {"<div class=\"emp_t\" onclick=", "onclick=\"{emp.itemClicked(0,-1,'t',1,-1);}\">A&amp;B Go</div>"},
      {"<input class=\"emp_a_0_css\" tabindex=\"1\" type=\"checkbox\" name=\"emp_a_0\" value=\"N'\"",
       "onclick=\"{emp.itemClicked(0,1,'a',0,-1);emp.checkboxChanged(0,1,this,'Y', 'N\\'');}\""},
      {"<select name=\"emp_b_0\"", "onfocus=\"{emp.itemGainFocus(0,2,this,0,-1);}\" onblur=\"{emp.AcceptText();}\""},
      {"<input type=\"password\" name=\"emp_c_0\"", "onchange=\"{emp.itemChanged(0,3,this.value);}\""},
      {"<input type=\"text\" name=\"emp_d_0\"", "onclick=\"{emp.showCalendar(0,4,this);}\""},
      {"<input class=\"emp_e_0_css_1\" tabindex=\"5\" type=\"radio\" name=\"emp_e_0\" checked=\"checked\"",
       "onclick=\"{emp.itemClicked(0,5,'e',0,-1);emp.itemChanged(0,5,this.value);}\""},
      // A drop-down report without its child report offers the value alone.
      {"<select name=\"emp_f_0\"",
       "onblur=\"{emp.AcceptText();}\"><option value=\"kid\" selected=\"selected\">kid</option></select>"},
      {"<input type=\"button\" name=\"emp_save\"", "value=\"Save\""},
      {"<input type=\"button\" name=\"emp_save\"", "onclick=\"{emp.buttonPress(0,'save','Update');}\""},
      {"<div class=\"emp_g_0\" onclick=", "onclick=\"{emp.itemClicked(0,-1,'g',3,-1);}\""},
  };
  for (const Case& c : cases) {
    const std::size_t at = page.find(c.element);
    ASSERT_NE(at, std::string::npos) << c.element << "\n" << page;
    const std::string element = page.substr(at, page.find('>', at + std::strlen(c.element)) - at + 80);
    EXPECT_NE(element.find(c.events), std::string::npos) << element;
  }
  // A computed picture is an image of its file, its path with forward slashes.
  EXPECT_NE(page.find("src=\"pics/a.gif\""), std::string::npos) << page;
  // An editable radio group shares one name; the container holds a label
  // beside each button.
  EXPECT_NE(page.find("type=\"radio\" name=\"emp_e_0\" value=\"x\""), std::string::npos) << page;
  EXPECT_NE(page.find("<div class=\"emp_e_0_content_1\">Y</div>"), std::string::npos) << page;
}

// Without the client script a page has no script and no event attributes;
// its action buttons are links back to the page that carry the action and
// the page's state, and buttons without an action are left out.
TEST_F(XhtmlPage, WithoutScriptButtonsAreLinksThatCarryTheActionAndTheState) {
  const std::u16string layout =
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\" key=yes))\n"
      u"detail(height=20) summary(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" name=a)\n"
      u"button(band=summary x=\"0\" y=\"0\" height=\"20\" width=\"60\" text=\"Next\" action=\"4\" name=next)\n"
      u"button(band=summary x=\"70\" y=\"0\" height=\"20\" width=\"60\" text=\"Sort\" action=\"8\" name=sort)\n"
      u"button(band=summary x=\"140\" y=\"0\" height=\"20\" width=\"60\" text=\"None\" action=\"0\" name=plain)\n";
  struct Case {
    const char* htmlgen;
    const char* href;
  } cases[] = {
      {"selfLink=\"page.html\"", "page.html?emp_action=PageNext&emp_context=(emp%200"},
      {"selfLink=\"page.html?x=1\"", "page.html?x=1&emp_action=PageNext&emp_context="},
      {"selfLink=\"page.html\" selfLinkArgs=\"id='a'\"", "page.html?id=k&emp_action=PageNext&emp_context="},
      // A number argument is written as its text.
      {"selfLink=\"page.html\" selfLinkArgs=\"n='40 + 2' | id='a'\"", "page.html?n=42&id=k&emp_action=PageNext&"},
      {"", "****** ERROR NO SELF LINK SPECIFIED! ******?emp_action=PageNext&"},
  };
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(layout + u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\" " +
                              kvp::text::from_utf8(c.htmlgen) + u")\n"));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
    tblSetItemString(r, 0, 1, u"k");
    const std::string page = Page(r);
    ASSERT_EQ(Outline(page).find("error"), std::string::npos) << page;
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("onclick"), std::string::npos) << page;
    EXPECT_EQ(page.find("emp_submitForm"), std::string::npos) << page;
    // The href as the page writes it (ampersands as entities).
    std::string href = c.href;
    for (std::size_t at = href.find('&'); at != std::string::npos; at = href.find('&', at + 5)) href.replace(at, 1, "&amp;");
    EXPECT_NE(page.find("<a href=\"" + href), std::string::npos) << c.htmlgen << "\n" << page;
    EXPECT_NE(page.find(">Next</a>"), std::string::npos) << page;
    // Sorting is not rendered here; a button without an action does nothing.
    EXPECT_EQ(page.find(">Sort<"), std::string::npos) << page;
    EXPECT_EQ(page.find(">None<"), std::string::npos) << page;
  }
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The page script follows the settings: library sections inline or as the
// files the settings name (each once), the submit form unless the page is a
// 4GL page, the column objects of an input form; a callback answer keeps
// the browser's page script.
TEST_F(XhtmlPage, ThePageScriptFollowsTheFileSettingsAndThePageKind) {
  RPInstance* r = Store(Def(
      u"table(column=(type=char(10) name=name dbname=\"emp.name\" key=yes validation=\"len(name) > 1\") "
      u"column=(type=number name=qty dbname=\"emp.qty\" validation=\"qty > 0\") update=\"emp\")\n"
      u"detail(height=20)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name edit.limit=10)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" tabsequence=20 name=qty edit.limit=8)\n"
      u"compute(band=detail x=\"200\" y=\"0\" height=\"20\" width=\"100\" expression=\"qty * 2\" name=twice)\n"
      u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  struct Case {
    void (*set)(RPXHTMLGenArgs*);
    std::vector<std::pair<const char*, std::size_t>> counts;
  } cases[] = {
      {[](RPXHTMLGenArgs*) {},
       {{"function HTRP_RowpaneClass(", 1}, {"function RP_RightTrim(", 1}, {"<form name=\"emp_submitForm\"", 1},
        {"emp = new HTRP_RowpaneClass(\"emp\");", 1}, {"emp.pagingMode = RP_PAGING_POSTBACK;", 1},
        {"emp.columns[2] = new HTRP_ColumnClass( 'qty',RP_FloatParse,RP_IsNumber,emp_qty_validate,null,null,'qty');", 1},
        {"function emp_qty_validate(exprCtx)", 1}, {"function emp_name_validate(exprCtx)", 1},
        {"emp.gobs.twice = new HTRP_ComputeGob(", 1}, {"src=", 0}}},
      {[](RPXHTMLGenArgs* a) {
         a->commonJSFile = u"common.js";
         a->resourceBase = u"http://h/js";
       },
       {{"<script type=\"text/javascript\" src=\"http://h/js/common.js\"> </script>", 1}, {"function HTRP_RowpaneClass(", 0},
        {"function RP_RightTrim(", 1}}},
      {[](RPXHTMLGenArgs* a) { a->stringJSFile = u"string.js"; },
       {{"src=\"string.js\"", 1}, {"function RP_RightTrim(", 0}, {"function RP_StringParse(", 0},
        {"function HTRP_RowpaneClass(", 1}}},
      {[](RPXHTMLGenArgs* a) { a->fourGLWeb = 1; }, {{"emp_submitForm", 0}, {"emp.b4GLWeb = true;", 1}}},
      {[](RPXHTMLGenArgs* a) { a->inputForm = 0; }, {{"new HTRP_ColumnClass", 0}, {"new HTRP_RowClass", 0}}},
      {[](RPXHTMLGenArgs* a) { a->callbackAnswer = 1; },
       {{"emp.pagingMode = RP_PAGING_CALLBACK;", 1}, {"emp.context = \"(emp 0", 1}, {"new HTRP_RowpaneClass", 0},
        {"RP_SHORT_DATE_FORMAT", 0}, {"<form name=\"emp_submitForm\"", 0}}},
  };
  for (const Case& c : cases) {
    auto* settings = new RPXHTMLGenArgs(r, 0);
    c.set(settings);
    RPXHTMLAbsPositionRenderer renderer(settings);
    sh_stringbuffer out{};
    RPRenderWalker walker(&renderer, r);
    walker.Walk(&out, 0);
    // A section already on the page is not written again.
    sh_stringbuffer again{};
    renderer.IncludeSection(&again, u"RP_RightTrim");
    EXPECT_EQ(again.length == 0, !settings->callbackAnswer);
    sh_stringbuffer_delete(&again);
    const std::string page = Take(&out);
    EXPECT_EQ(Outline(page).find("error"), std::string::npos) << page;
    for (const auto& [text, n] : c.counts) EXPECT_EQ(Count(page, text), n) << text << "\n" << page.substr(0, 600);
  }
}

// An XML-web page: the page driver walks the rendered page into its style
// sheet and data files, which xsltproc turns back into the page's rows.
TEST_F(XhtmlPage, AnXmlWebPageIsRebuiltFromItsDataByItsStyleSheet) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo & Cy", 4}});
  auto* settings = new RPXHTMLGenArgs(r, 0);
  settings->xmlWeb = 1;
  settings->xslPath = u"C:\\emp.xsl";
  settings->xslUrl = u"emp.xsl";
  settings->xmlPath = u"C:\\emp.xml";
  settings->xmlUrl = u"emp.xml";
  Render(r, settings);
  const std::string data = Read("emp.xml");
  EXPECT_EQ(data.rfind("<?xml-stylesheet type=\"text/xsl\" href=\"emp.xsl\"?>", 0), 0u) << data;
  const std::string out = kvShellOutput("xsltproc " + drive_.host() + "/emp.xsl " + drive_.host() + "/emp.xml");
  std::vector<std::string> values;
  const std::regex input("<input[^>]*name=\"emp_(name|qty)_([0-9])\"[^>]*value=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), input); it != std::sregex_iterator(); ++it)
    values.push_back((*it)[1].str() + (*it)[2].str() + "=" + (*it)[3].str());
  EXPECT_EQ(values, (std::vector<std::string>{"name0=Ann", "qty0=3", "name1=Bo &amp; Cy", "qty1=4"})) << out << "\n"
                                                                                                        << data;
}

// The page document as the renderer made it, before the XSLT builder's walk
// takes it apart: the page that the sheet and the data are to give again.
class PageDocumentRenderer : public RPXHTMLAbsPositionRenderer {
 public:
  using RPXHTMLAbsPositionRenderer::RPXHTMLAbsPositionRenderer;
  // (The container's id and height, set by the end of the page, are taken
  // from the page as it ends.)
  void EndRender(sh_stringbuffer* output) override {
    RPXHTMLGenArgs* s = Settings();
    RPXML* page = s && s->xhtml ? s->xhtml->XhtmlDocument() : nullptr;
    RPStringRef text;
    const bool kept = page && page->SaveToString(0, nullptr, &text) >= 0;
    RPXHTMLAbsPositionRenderer::EndRender(output);
    RPXML before;
    RPNodePtr root, ended;
    if (!kept || before.LoadString(text.Str().c_str()) < 0 || before.GetRootElement(&root) < 0 || !root ||
        page->GetRootElement(&ended) < 0 || !ended)
      return;
    for (const char16_t* name : {u"id", u"style"}) root->SetAttribute(name, rpXhtmlAttribute(ended.get(), name).c_str());
    RPStringRef whole;
    if (before.SaveToString(0, nullptr, &whole) >= 0) document = Narrow(whole.Str());
  }
  std::string document;
};

// An XML-web page's style sheet applied to its data by xsltproc gives the
// page document again (without the walk's markers and the style and script
// elements), in every layout: values, checked boxes and radio buttons and
// selected options included; and every sheet compiles without a warning.
// A browser step answering EXPRESSION once the page's transformation has
// put its rows into the page's region (it may finish after the load), or
// kNoTransformation when it has not after 20 s.
constexpr const char* kNoTransformation = "no transformation";
std::string OnceTransformed(const std::string& expression) {
  return "new Promise(done => { const since = Date.now(); (function look() {"
         " const d = document.getElementById('emp_xmlweb');"
         " if (!(d && d.firstElementChild) && Date.now() - since < 20000) return setTimeout(look, 50);"
         " done(d && d.firstElementChild ? " +
         expression + " : '" + kNoTransformation + "'); })(); })";
}

class XmlWebPage : public XhtmlPage {
 protected:
  // The table of the pages: a name, a number, a flag (a check box), a kind
  // (a drop-down list of a code table) and a pick (radio buttons).
  static constexpr const char16_t* kTable =
      u"table(column=(type=char(20) name=name dbname=\"emp.name\" key=yes) column=(type=number name=qty "
      u"dbname=\"emp.qty\") column=(type=char(4) name=flag dbname=\"emp.flag\") column=(type=char(4) name=kind "
      u"dbname=\"emp.kind\" values=\"Alpha\ta/Beta\tb/\") column=(type=char(4) name=pick dbname=\"emp.pick\" "
      u"values=\"Ex\tx/Why\ty/\") update=\"emp\")\n";
  struct Row {
    std::u16string name;
    std::int32_t qty;
    std::u16string flag, kind, pick;
  };
  // htmlgen: further settings of the htmlgen group.
  RPInstance* Report(const std::u16string& body, const std::vector<Row>& rows, bool script = false,
                     const std::u16string& htmlgen = u"") {
    RPInstance* r = Store(Def(std::u16string(kTable) + body + u"htmlgen(objectName=\"emp\" generateJavaScript=\"" +
                              (script ? u"yes" : u"no") + u"\" " + htmlgen + u")\n"));
    if (!r) return nullptr;
    for (const Row& v : rows) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      EXPECT_GT(row, 0);
      tblSetItemString(r, row - 1, 1, v.name.c_str());
      const double q = v.qty;
      tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_NUMBER, row, 2, &q);
      tblSetItemString(r, row - 1, 3, v.flag.c_str());
      tblSetItemString(r, row - 1, 4, v.kind.c_str());
      tblSetItemString(r, row - 1, 5, v.pick.c_str());
    }
    r->report->GroupCalc();
    return r;
  }
  // The XML-web settings, with the sheet and the data in the scratch folder
  // as page.xsl and page.xml.
  static RPXHTMLGenArgs* WebSettings(RPInstance* r) {
    auto* s = new RPXHTMLGenArgs(r, 0);
    s->xmlWeb = 1;
    s->xslPath = u"C:\\page.xsl";
    s->xslUrl = u"page.xsl";
    s->xmlPath = u"C:\\page.xml";
    s->xmlUrl = u"page.xml";
    return s;
  }
  // Renders the XML-web page with the settings (taken over): the page
  // document before the walk.
  static std::string PageDocument(RPInstance* r, RPXHTMLGenArgs* settings) {
    PageDocumentRenderer renderer(settings);
    sh_stringbuffer out{};
    RPRenderWalker walker(&renderer, r);
    walker.Walk(&out, 0);
    sh_stringbuffer_delete(&out);
    return renderer.document;
  }
  std::string Canonical(const std::string& markup) {
    drive_.put("canon.in", markup);
    return kvShellOutput("/usr/bin/python3 " KV_XHTML_SOURCE "/xslt_canon.py " + drive_.host() + "/canon.in");
  }
  // The steps run in one browser; a run in which the browser did not
  // answer (on a busy machine it may miss a wait of its own), or in which
  // a page's transformation made nothing, is made again, up to three times
  // in all. Three runs without a transformation count as a browser that
  // did not answer, with its report.
  static KvBrowserRun BrowserRun(const std::vector<std::string>& steps) {
    KvBrowserRun run;
    const auto untransformed = [](const KvBrowserRun& r) {
      return std::any_of(r.pages.begin(), r.pages.end(), [](const KvBrowserPage& p) {
        return std::find(p.answers.begin(), p.answers.end(), kNoTransformation) != p.answers.end();
      });
    };
    for (int attempt = 0; attempt < 3 && (!run.ran || untransformed(run)); ++attempt) run = kvRunInBrowser(steps, 1);
    if (run.ran && untransformed(run)) {
      run.ran = false;  // the test stops with what the browser reported
      run.output = "no transformation in three runs; the last:\n" + run.output;
    }
    return run;
  }
  // The report's page as the server's generation sends it, as the
  // scratch folder's web/page.html.
  void PutGeneratedPage(RPInstance* r) {
    sh_stringbuffer text{};
    ASSERT_EQ(rpGenerateXHTML(r, 1, &text), 0);
    drive_.put("web/page.html", HtmlDocument(Take(&text)));
  }
  // A callback page of twelve rows (names n0 to n11), five to a page, as
  // web/page.html, with the header objects and htmlgen settings given; and
  // the server's reply for the rows from 5 on as web/reply.xml, made before
  // the page, whose generation keeps its files.
  void PutCallbackPage(const std::string& address, const std::u16string& objects, const std::u16string& htmlgen) {
    std::vector<Row> rows;
    for (int i = 0; i < 12; ++i)
      rows.push_back({u"n" + kvp::text::from_utf8(std::to_string(i)), i, u"Y", u"a", u"x"});
    RPInstance* r = Report(u"rowpane(units=1 processing=1)\nheader(height=20) detail(height=24)\n"
                           u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Name\" name=t1)\n" +
                               objects +
                               u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n" +
                               Published(address),
                           rows, true,
                           u"pagingMethod=1 pageSize=\"5\" browser=\"Mozilla/5.0 (Windows; U) Netscape/7.1\" " + htmlgen);
    ASSERT_NE(r, nullptr);
    auto* reply = new RPXHTMLGenArgs(r, 1);
    reply->firstRowOfPage = 5;
    reply->resourcesFirst = reply->resourcesNeeded = 0;
    drive_.put("web/reply.xml", Render(r, reply));
    ASSERT_NO_FATAL_FAILURE(PutGeneratedPage(r));
  }
  // The groups that publish the data, the sheet and the scripts as files
  // of the scratch folder's "web", which the server's address serves.
  static std::u16string Published(const std::string& address) {
    std::u16string groups;
    for (const char16_t* g : {u"xmlgen", u"xsltgen", u"jsgen"})
      groups += std::u16string(g) + u"(publishPath=\"C:\\web\" resourceBase=\"" + kvp::text::from_utf8(address) +
                u"web\")\n";
    return groups;
  }
  // xsltproc over a sheet and the data as they stand; its warnings and
  // errors come first.
  std::string Transformed(const std::string& sheet = "page.xsl") {
    return kvShellOutput("xsltproc " + drive_.host() + "/" + sheet + " " + drive_.host() + "/page.xml 2>&1");
  }
};

TEST_F(XmlWebPage, XsltprocTurnsTheDataIntoThePlainPageInEveryLayout) {
  const std::u16string header =
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Staff & <pay>\" name=t1)\n";
  const std::u16string objects =
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"column(band=detail id=2 x=\"110\" y=\"0\" height=\"20\" width=\"60\" name=qty)\n"
      u"column(band=detail id=3 x=\"180\" y=\"0\" height=\"20\" width=\"60\" name=flag "
      u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
      u"column(band=detail id=4 x=\"250\" y=\"0\" height=\"20\" width=\"80\" name=kind ddlb.limit=4)\n"
      u"column(band=detail id=5 x=\"340\" y=\"0\" height=\"20\" width=\"120\" name=pick radiobuttons.columns=2)\n";
  // The same objects in the tab order: edits and controls that take input.
  std::u16string input = objects;
  int tab = 0;
  for (const char16_t* c : {u"name=name", u"name=qty", u"name=flag", u"name=kind", u"name=pick"})
    input.insert(input.find(c), u"tabsequence=" + kvp::text::from_utf8(std::to_string(10 * ++tab)) + u" ");
  const std::vector<Row> rows = {{u"Ann & <b>", 3, u"Y", u"a", u"x"},
                                 {u"Bo \"it's\"", 4, u"N", u"b", u"y"},
                                 {u"Cy", 5, u"Y", u"zz", u"x"},
                                 {u"Di", 6, u"N", u"a", u"y"},
                                 {u"Ed", 7, u"", u"", u""}};
  const struct {
    const char* name;
    std::u16string body;
  } cases[] = {
      {"freeform", u"rowpane(units=1)\nheader(height=20) detail(height=24)\n" + header + objects},
      {"grid", u"rowpane(units=1 processing=1)\nheader(height=20) detail(height=24)\n" + header + objects},
      {"grouped", u"rowpane(units=1)\nheader(height=20) detail(height=24)\n"
                  u"group(level=1 by=(3) header.height=20 trailer.height=20)\n" + header + objects},
      {"two-up", u"rowpane(units=1 rows_per_detail=2)\nheader(height=20) detail(height=24)\n" + header + objects},
      {"label", u"rowpane(units=1 processing=2 label.width=480 label.height=30 label.columns=2)\ndetail(height=30)\n" +
                    objects},
      {"input form", u"rowpane(units=1)\nheader(height=20) detail(height=24)\n" + header + input},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RPInstance* r = Report(c.body, rows);
    ASSERT_NE(r, nullptr);
    const std::string page = PageDocument(r, WebSettings(r));
    const std::string out = Transformed();
    ASSERT_EQ(out.rfind("<?xml", 0), 0u) << out;  // no warning before the page
    EXPECT_EQ(Canonical(out), Canonical(page)) << Read("page.xsl") << "\n" << Read("page.xml");
  }
}

// The paging of a generation: the report's paging method holds for the
// XML-web form only; paging in the browser needs a page size and at least
// one page of rows (details of the N-up count), and then the page holds
// the rows from the first, whatever page the report was on.
TEST_F(XmlWebPage, TheBrowserPagesOnlyAnXmlWebPageOfMoreRowsThanAPage) {
  const struct {
    const char* name;
    std::int32_t xmlWeb, method, pageSize, perDetail, rows, pageFirstRow;
    std::int32_t paging, firstRow;  // the generation's
  } cases[] = {
      {"in the browser", 1, 2, 5, 1, 12, 5, 2, 0},
      {"one page of rows", 1, 2, 5, 1, 5, 0, 2, 0},
      {"fewer rows than a page", 1, 2, 5, 1, 4, 3, 0, 3},
      {"no page size", 1, 2, 0, 1, 12, 0, 0, 0},
      {"two-up, a page of details", 1, 2, 3, 2, 6, 2, 2, 0},
      {"two-up, fewer rows than a page of details", 1, 2, 3, 2, 5, 2, 0, 2},
      {"by call-back", 1, 1, 5, 1, 12, 5, 1, 5},
      {"by post-back", 1, 0, 5, 1, 12, 5, 0, 5},
      {"a page not of the XML-web form", 0, 2, 5, 1, 12, 5, 0, 5},
      {"a page not of the XML-web form, by call-back", 0, 1, 5, 1, 12, 5, 0, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Row> rows;
    for (int i = 0; i < c.rows; ++i) rows.push_back({u"n" + kvp::text::from_utf8(std::to_string(i)), i, u"Y", u"a", u"x"});
    RPInstance* r = Report(u"rowpane(units=1 rows_per_detail=" + kvp::text::from_utf8(std::to_string(c.perDetail)) +
                               u")\ndetail(height=24)\n"
                               u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n",
                           rows, false,
                           u"pagingMethod=" + kvp::text::from_utf8(std::to_string(c.method)) + u" pageSize=\"" +
                               kvp::text::from_utf8(std::to_string(c.pageSize)) + u"\"");
    ASSERT_NE(r, nullptr);
    auto* h = static_cast<RPHtmlGenRecord*>(r->htmlGen);
    ASSERT_TRUE(h && h->runtime);
    h->runtime->pageFirstRow = c.pageFirstRow;
    const std::unique_ptr<RPXHTMLGenArgs> s(new RPXHTMLGenArgs(r, c.xmlWeb));
    EXPECT_EQ(s->requestedPaging, c.method);
    EXPECT_EQ(s->pagingMethod, c.paging);
    EXPECT_EQ(s->firstRowOfPage, c.firstRow);
  }
}

// A tree page: xsltproc shows the page as the tree does, each node with
// the icons of its state (an open node its minus and expanded-node icons,
// a closed one its plus and collapsed-node icons) and the regions below a
// closed node left out; each row's objects keep the rules of their row.
// (The groups' levels open by the tree's default expansion level.)
TEST_F(XmlWebPage, XsltprocShowsATreesOpenNodesAsThePageDoes) {
  rpInstallTreeStyle();
  const std::vector<Row> rows = {{u"Ann", 3, u"Y", u"a", u"x"}, {u"Ann", 4, u"N", u"a", u"y"},
                                 {u"Ann", 5, u"Y", u"b", u"x"}, {u"Cy", 6, u"Y", u"a", u"x"}};
  // The page document as the tree shows it with the levels above the
  // given one open.
  auto shown = [](const std::string& page, int openBelow) {
    const std::size_t form = page.find("</form>");
    std::size_t at = page.find("<div __kvband=");
    std::string out = page.substr(0, at);
    int hiddenBelow = 0;  // the level of the closed node whose regions are left out
    for (std::size_t next; at != std::string::npos && at < form; at = next) {
      next = page.find("<div __kvband=", at + 1);
      std::string region = page.substr(at, std::min(next, form) - at);
      std::smatch m;
      const int level = std::regex_search(region, m, std::regex("id=\"emp_groupheader([0-9]+)_")) ? std::stoi(m[1]) : 0;
      if (hiddenBelow && (!level || level > hiddenBelow)) continue;
      hiddenBelow = 0;
      if (level) {
        const bool open = level < openBelow;
        region = std::regex_replace(region, std::regex(open ? "<img [^>]*id=\"emp_(plus|clpsd)icon[^>]*/>"
                                                            : "<img [^>]*id=\"emp_(minus|expd)icon[^>]*/>"),
                                    "");
        if (!open) hiddenBelow = level;
      }
      out += region;
    }
    out += page.substr(form);
    out = std::regex_replace(out, std::regex("\\{\\$plusicon\\}"), "plus.png");
    return std::regex_replace(out, std::regex("\\{\\$minusicon\\}"), "minus.png");
  };
  for (const int expandTo : {1, 2, 3}) {
    SCOPED_TRACE(expandTo);
    RPInstance* r = Report(u"rowpane(units=1 processing=8)\ndetail(height=20)\n"
                           u"group(level=1 by=(1) header.height=30) group(level=2 by=(4) header.height=24)\n"
                           u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n"
                           u"column(band=header.1 id=1 x=\"40\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                           u"column(band=header.2 id=4 x=\"60\" y=\"0\" height=\"20\" width=\"100\" name=kind)\n"
                           u"tree(indent=20 showtreenodeicon=yes defaultexpandtolevel=" +
                               kvp::text::from_utf8(std::to_string(expandTo)) +
                               u" level=(expandedtreenodeiconname=\"open.png\" collapsedtreenodeIconname=\"shut.png\"))\n",
                           rows);
    ASSERT_NE(r, nullptr);
    RPXHTMLGenArgs* s = WebSettings(r);
    s->treePlusIcon = u"plus.png";
    s->treeMinusIcon = u"minus.png";
    const std::string page = PageDocument(r, s);
    ASSERT_NE(page.find("class=\"emp_qty_3\""), std::string::npos) << page;  // the rules name the rows
    const std::string out = Transformed();
    ASSERT_EQ(out.rfind("<?xml", 0), 0u) << out;
    EXPECT_EQ(Canonical(out), Canonical(shown(page, expandTo))) << Read("page.xsl") << "\n" << Read("page.xml");
  }
}

// The client script's sort rewrites the first xsl:sort: by a text column
// and by a number column, either way, the sheet orders the rows as the
// database's ORDER BY does.
TEST_F(XmlWebPage, ARewrittenSortOrdersTheRowsAsTheDatabaseDoes) {
  const std::vector<Row> rows = {{u"bo", 10, u"Y", u"a", u"x"}, {u"Ann", 9, u"N", u"b", u"y"},
                                 {u"cy", 100, u"Y", u"a", u"x"}, {u"Al", -1, u"N", u"b", u"y"},
                                 {u"Di", 5, u"Y", u"a", u"x"}};
  RPInstance* r = Report(u"rowpane(units=1 processing=1)\ndetail(height=24)\n"
                         u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                         u"column(band=detail id=2 x=\"110\" y=\"0\" height=\"20\" width=\"60\" name=qty)\n",
                         rows);
  ASSERT_NE(r, nullptr);
  PageDocument(r, WebSettings(r));
  std::string table = "create table emp(name text, qty real);";
  for (const Row& v : rows) table += "insert into emp values('" + Narrow(v.name) + "', " + std::to_string(v.qty) + ");";
  const struct {
    const char *select, *type, *order, *by;
  } cases[] = {
      {"emp_name", "text", "ascending", "name"},
      {"emp_name", "text", "descending", "name desc"},
      {"emp_qty", "number", "ascending", "qty"},
      {"emp_qty", "number", "descending", "qty desc"},
  };
  const std::regex name("<div class=\"emp_name_[0-9]+\">([^<]*)</div>");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.by);
    ASSERT_EQ(kvShellOutput("/usr/bin/python3 " KV_XHTML_SOURCE "/xslt_rewrite.py " + drive_.host() + "/page.xsl " +
                            drive_.host() + "/sorted.xsl --sort " + c.select + " " + c.type + " " + c.order),
              "");
    const std::string out = Transformed("sorted.xsl");
    std::string shown;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), name); it != std::sregex_iterator(); ++it)
      shown += (*it)[1].str() + "\n";
    EXPECT_EQ(shown, kvShellOutput("sqlite3 :memory: \"" + table + "select name from emp order by " + c.by + ";\""))
        << out;
  }
}

// Client-side paging: the first walk puts every row into the data, the data
// pass writes the sheet of the first page; the client script's rewrite of
// the second apply to rows 5 to 9 gives the server's second page, the
// links of its rows included.
TEST_F(XmlWebPage, ARewrittenRowRangeGivesTheServersNextPage) {
  std::vector<Row> rows;
  for (int i = 0; i < 12; ++i)
    rows.push_back({u"n" + kvp::text::from_utf8(std::to_string(i)), 100 - i, i % 2 ? u"Y" : u"N", u"a", u"x"});
  RPInstance* r = Report(u"rowpane(units=1 processing=1)\nheader(height=20) detail(height=24)\n"
                         u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Name\" name=t1)\n"
                         u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name html.link=\"show.htm\")\n"
                         u"column(band=detail id=2 x=\"110\" y=\"0\" height=\"20\" width=\"60\" name=qty)\n"
                         u"column(band=detail id=3 x=\"180\" y=\"0\" height=\"20\" width=\"60\" name=flag "
                         u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\")\n",
                         rows);
  ASSERT_NE(r, nullptr);
  auto paged = [&](std::int32_t method, std::int32_t first, bool dataPass) {
    RPXHTMLGenArgs* s = WebSettings(r);
    s->pagingMethod = method;
    s->pageSize = 5;
    s->firstRowOfPage = first;
    s->dataPass = dataPass ? 1 : 0;
    return s;
  };
  PageDocument(r, paged(2, 0, false));
  const std::string data = Read("page.xml");
  EXPECT_NE(data.find("<detail row=\"10\">"), std::string::npos) << data;  // every row, not the first page's
  std::filesystem::remove(drive_.host() + "/page.xsl");
  PageDocument(r, paged(2, 0, true));
  ASSERT_TRUE(drive_.exists("page.xsl"));
  EXPECT_EQ(Read("page.xml"), data);  // the data pass leaves the data as it is
  for (std::int32_t first : {0, 5}) {
    SCOPED_TRACE(first);
    const std::string range = "*[not(self::band_header or self::band_footer)][@row >= " + std::to_string(first) +
                              " and @row <= " + std::to_string(first + 4) + "]";
    ASSERT_EQ(kvShellOutput("/usr/bin/python3 " KV_XHTML_SOURCE "/xslt_rewrite.py " + drive_.host() + "/page.xsl " +
                            drive_.host() + "/paged.xsl --apply '" + range + "'"),
              "");
    std::string out = Transformed("paged.xsl");
    ASSERT_EQ(out.rfind("<?xml", 0), 0u) << out;
    // The sheet's detail ids name the data rows, the server's page names
    // them by their places on the page; everything else is alike.
    for (int row = first; row < first + 5; ++row)
      out = std::regex_replace(out, std::regex("id=\"emp_detail_" + std::to_string(row) + "\""),
                               "id=\"emp_detail_" + std::to_string(row - first) + "\"");
    // The server's page of these rows, paged by post-back.
    RPXHTMLGenArgs* server = paged(0, first, false);
    server->xslPath = u"C:\\server.xsl";
    server->xmlPath = u"C:\\server.xml";
    EXPECT_EQ(Canonical(out), Canonical(PageDocument(r, server))) << Read("paged.xsl");
  }
}

// A page generated for paging in the browser: one generation writes the
// page, the data of every row and the sheet of the first page, whose rows
// are the server's first page; the data pass keeps the files of the first
// walk, and the report keeps its rows.
TEST_F(XmlWebPage, AClientPagedGenerationWritesEveryRowAndTheFirstPagesSheet) {
  std::vector<Row> rows;
  for (int i = 0; i < 12; ++i)
    rows.push_back({u"n" + kvp::text::from_utf8(std::to_string(i)), 100 - i, i % 2 ? u"Y" : u"N", u"a", u"x"});
  RPInstance* r = Report(u"rowpane(units=1 processing=1)\nheader(height=20) detail(height=24)\n"
                         u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Name\" name=t1)\n"
                         u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                         u"column(band=detail id=2 x=\"110\" y=\"0\" height=\"20\" width=\"60\" name=qty)\n"
                         u"xmlgen(publishPath=\"C:\\web\" resourceBase=\"http://h/xml\")\n"
                         u"xsltgen(publishPath=\"C:\\web\" resourceBase=\"http://h/xsl\")\n",
                         rows, false, u"pagingMethod=2 pageSize=\"5\" browser=\"Mozilla/5.0 (Windows; U) Netscape/7.1\"");
  ASSERT_NE(r, nullptr);
  drive_.mkdir("web");
  // The server's first page, paged by post-back.
  RPXHTMLGenArgs* server = WebSettings(r);
  server->pagingMethod = 0;
  const std::string firstPage = Canonical(PageDocument(r, server));
  // Each generation's files replace the previous generation's.
  for (int generation = 0; generation < 2; ++generation) {
    SCOPED_TRACE(generation);
    sh_stringbuffer text{};
    ASSERT_EQ(rpGenerateXHTML(r, 1, &text), 0);
    const std::string page = Take(&text);
    EXPECT_EQ(r->dataTable->BufferRowCount(RP_BUFFER_PRIMARY), 12);
    // The page names this generation's data; the sheet of the same number
    // stands beside it, and they are the only files of the folder.
    std::smatch named;
    ASSERT_TRUE(std::regex_search(page, named, std::regex("http://h/xml/(webRP([0-9]+))\\.xml"))) << page;
    EXPECT_NE(page.find("http://h/xsl/" + named[1].str() + ".xsl"), std::string::npos) << page;
    EXPECT_EQ(kvShellOutput("ls " + drive_.host() + "/web"), named[1].str() + ".xml\n" + named[1].str() + ".xsl\n");
    const std::string data = Read("web/" + named[1].str() + ".xml");
    EXPECT_NE(data.find("<detail row=\"11\">"), std::string::npos) << data;  // every row of the report
    // and the pattern of new rows, which no page shows
    EXPECT_NE(data.find("<detail row=\"-1\"><emp_name/>"), std::string::npos) << data;
    EXPECT_EQ(data.find("<detail row=\"12\">"), std::string::npos) << data;
    std::string out = kvShellOutput("xsltproc " + drive_.host() + "/web/" + named[1].str() + ".xsl " + drive_.host() +
                                    "/web/" + named[1].str() + ".xml 2>&1");
    ASSERT_EQ(out.rfind("<?xml", 0), 0u) << out;
    EXPECT_EQ(Canonical(out), firstPage);
  }
}

// A web server for the browser: python's http.server over a folder, on a
// free port of 127.0.0.1, ended by its process id. A server that takes
// posts answers each with the file at the post's address.
class FolderServer {
 public:
  explicit FolderServer(const std::string& folder, bool takesPosts = false) {
    static const char* const kServer =
        "import functools, http.server, sys\n"
        "class Handler(http.server.SimpleHTTPRequestHandler):\n"
        "    def do_POST(self):\n"
        "        if sys.argv[2] != 'posts':\n"
        "            return self.send_error(501)\n"
        "        self.rfile.read(int(self.headers.get('Content-Length', 0)))\n"
        "        self.do_GET()\n"
        "http.server.test(functools.partial(Handler, directory=sys.argv[1]), http.server.ThreadingHTTPServer,\n"
        "                 port=0, bind='127.0.0.1')\n";
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      const int quiet = ::open("/dev/null", O_WRONLY);  // its log of requests
      if (quiet >= 0) ::dup2(quiet, 2);
      ::close(out[0]);
      ::close(out[1]);
      ::execl("/usr/bin/python3", "python3", "-u", "-c", kServer, folder.c_str(), takesPosts ? "posts" : "gets",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // "Serving HTTP on 127.0.0.1 port N (...) ...", which python may write
    // in more than one piece. The pipe stays open while the server runs: a
    // write into a pipe closed ends the server with an error.
    output_ = out[0];
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos && ::read(output_, &c, 1) == 1) line.push_back(c);
    const std::size_t at = line.find(" port ");
    if (pid_ > 0 && at != std::string::npos) port_ = std::atoi(line.c_str() + at + 6);
  }
  ~FolderServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  FolderServer(const FolderServer&) = delete;
  FolderServer& operator=(const FolderServer&) = delete;
  // "http://127.0.0.1:N/"; empty when the server did not start.
  std::string Address() const { return port_ ? "http://127.0.0.1:" + std::to_string(port_) + "/" : ""; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;  // the server's standard output
  int port_ = 0;
};

// The browser's transform over HTTP: the rows it puts into the page are
// xsltproc's, with the data from its file or inline alike, and the page
// loads without an error. A browser without an XSLT processor skips the
// checks (the xsltproc checks above stand either way).
TEST_F(XmlWebPage, TheBrowserTransformsThePageAsXsltprocDoes) {
  const std::vector<Row> rows = {{u"Ann & <b>", 3, u"Y", u"a", u"x"}, {u"Bo \"it's\"", 4, u"N", u"b", u"y"},
                                 {u"Cy", 5, u"Y", u"zz", u"x"}};
  RPInstance* r = Report(u"rowpane(units=1)\nheader(height=20) detail(height=24)\n"
                         u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Staff\" name=t1)\n"
                         u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" tabsequence=10 name=name)\n"
                         u"column(band=detail id=3 x=\"110\" y=\"0\" height=\"20\" width=\"60\" tabsequence=20 name=flag "
                         u"checkbox.text=\"Go\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
                         u"column(band=detail id=4 x=\"180\" y=\"0\" height=\"20\" width=\"80\" tabsequence=30 name=kind "
                         u"ddlb.limit=4)\n"
                         u"column(band=detail id=5 x=\"270\" y=\"0\" height=\"20\" width=\"120\" tabsequence=40 name=pick "
                         u"radiobuttons.columns=2)\n",
                         rows);
  ASSERT_NE(r, nullptr);
  drive_.put("favicon.ico");  // what the browser asks for besides the page
  FolderServer server(drive_.host());
  ASSERT_FALSE(server.Address().empty());
  std::vector<std::string> steps;
  for (const bool inlineData : {false, true}) {
    RPXHTMLGenArgs* s = WebSettings(r);
    s->browserMozilla = 1;
    s->inlineXml = inlineData ? 1 : 0;
    s->xslUrl = kvp::text::from_utf8(server.Address() + "page.xsl");
    s->xmlUrl = kvp::text::from_utf8(server.Address() + "page.xml");
    const std::string file = inlineData ? "inline.html" : "file.html";
    drive_.put(file, HtmlDocument(Render(r, s)));
    steps.insert(steps.end(),
                 {"@load " + server.Address() + file, "typeof XSLTProcessor",
                  // The rows shown, without a notice the browser may put in,
                  // once the page's transformation has made them (it may
                  // finish after the load).
                  "new Promise(done => { const since = Date.now(); (function look() {"
                  " const d = document.getElementById('emp_xmlweb');"
                  " if (!d && Date.now() - since < 10000) return setTimeout(look, 50);"
                  " if (!d) return done('no division');"
                  " d.querySelectorAll('xslt-warning-banner, .xslt-warning-banner').forEach(e => e.remove());"
                  " done(Array.from(d.childNodes).map(n => new XMLSerializer().serializeToString(n)).join('')); })(); })"});
  }
  const std::string expected = Canonical(Transformed());
  // A browser started while the machine is busy may find no network for a
  // while and load neither page from the local server: such a run is made
  // again, up to three times in all.
  KvBrowserRun run;
  for (int attempt = 0; attempt < 3; ++attempt) {
    run = kvRunInBrowser(steps, 1);
    const bool shown = run.ran && run.pages.size() == 2u &&
                       std::all_of(run.pages.begin(), run.pages.end(), [](const KvBrowserPage& p) {
                         return p.answers.size() == 2u && p.answers[1] != "no division";
                       });
    if (shown) break;
  }
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 2u) << run.output.substr(0, 3000);
  for (const KvBrowserPage& p : run.pages) {
    SCOPED_TRACE(p.file);
    ASSERT_EQ(p.answers.size(), 2u) << run.output.substr(0, 3000);
    if (p.answers[0] != "function") GTEST_SKIP() << "the browser has no XSLTProcessor";
    ExpectCleanLoad(p);
    // As the browser serialises its document: the XHTML namespace named,
    // a boolean attribute's value empty, the html output's line ends
    // between elements.
    std::string shown = std::regex_replace(p.answers[1], std::regex(" xmlns=\"http://www.w3.org/1999/xhtml\""), "");
    shown = std::regex_replace(shown, std::regex(" (checked|selected|disabled|readonly)=\"\""), " $1=\"$1\"");
    shown = std::regex_replace(shown, std::regex(">(\\\\n)+<"), "><");
    EXPECT_EQ(Canonical(shown), expected) << p.answers[1];
  }
}

// A page paged in the browser: its buttons show the next, prior, first and
// last pages of the rows the page holds, as the server's pages show them,
// and a header text sorts the rows shown by its column, either way; the
// server is asked for nothing.
TEST_F(XmlWebPage, TheBrowserPagesAndSortsTheRowsThePageHolds) {
  drive_.mkdir("web");
  drive_.put("favicon.ico");
  FolderServer server(drive_.host());
  ASSERT_FALSE(server.Address().empty());
  std::vector<Row> rows;
  for (int i = 0; i < 12; ++i)
    rows.push_back({u"n" + kvp::text::from_utf8(std::to_string(i)), (i * 7) % 12, u"Y", u"a", u"x"});
  std::u16string buttons;
  const char* names[] = {"next", "prior", "first", "last"};
  for (int i = 0; i < 4; ++i)
    buttons += u"button(band=header x=\"" + kvp::text::from_utf8(std::to_string(200 + 60 * i)) +
               u"\" y=\"0\" height=\"20\" width=\"50\" text=\"" + kvp::text::from_utf8(names[i]) + u"\" action=\"" +
               kvp::text::from_utf8(std::to_string(4 + i)) + u"\" name=" + kvp::text::from_utf8(names[i]) + u")\n";
  RPInstance* r = Report(u"rowpane(units=1 processing=1)\nheader(height=20) detail(height=24)\n"
                         u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"100\" text=\"Name\" name=t1)\n"
                         u"text(band=header x=\"110\" y=\"0\" height=\"20\" width=\"60\" text=\"Qty\" name=t2)\n" +
                             buttons +
                             u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                             u"column(band=detail id=2 x=\"110\" y=\"0\" height=\"20\" width=\"60\" name=qty)\n" +
                             Published(server.Address()),
                         rows, true, u"pagingMethod=2 pageSize=\"5\" browser=\"Mozilla/5.0 (Windows; U) Netscape/7.1\"");
  ASSERT_NE(r, nullptr);
  ASSERT_NO_FATAL_FAILURE(PutGeneratedPage(r));
  // The names and quantities shown, in the page's order.
  const std::string shown =
      "Array.from(document.querySelectorAll('#emp_xmlweb div[class^=\"emp_name_\"]')).map(e => e.textContent + ' ' +"
      " e.parentNode.querySelector('div[class^=\"emp_qty_\"]').textContent).join(', ') + ' posted ' +"
      " (window.__kvSubmitted || 0)";
  // The rows of the server's page from the first row, in the order given.
  auto page = [&](int first, std::vector<int> order = {}) {
    if (order.empty())
      for (int i = first; i < std::min(first + 5, 12); ++i) order.push_back(i);
    std::string out;
    for (int i : order) out += (out.empty() ? "" : ", ") + Narrow(rows[i].name) + " " + std::to_string(rows[i].qty);
    return out + " posted 0";
  };
  const struct {
    const char* press;  // the element clicked first
    std::string rows;
  } steps[] = {
      {nullptr, page(0)},
      {"[name=emp_next]", page(5)},
      {"[name=emp_next]", page(10)},
      {"[name=emp_next]", page(10)},  // the last page stays
      {"[name=emp_prior]", page(5)},
      {"[name=emp_first]", page(0)},
      {"[name=emp_prior]", page(0)},
      {"[name=emp_last]", page(10)},
      {"[name=emp_first]", page(0)},
      // Quantities 0, 7, 2, 9, 4: by quantity, then the other way.
      {".emp_t2", page(0, {0, 2, 4, 1, 3})},
      {".emp_t2", page(0, {3, 1, 4, 2, 0})},
      {"[name=emp_next]", page(5, {5, 8, 6, 9, 7})},
      {".emp_t1", page(5)},
  };
  // A click into the second row shown names its data row: the click's row
  // reference is the transformation's.
  const std::string clicked = "emp.clickedRow";
  std::vector<std::string> commands = {"@load " + server.Address() + "web/page.html", "typeof XSLTProcessor"};
  for (const auto& step : steps) {
    if (step.press) commands.push_back(std::string("@press ") + step.press);
    commands.push_back(step.press ? shown : OnceTransformed(shown));
  }
  commands.insert(commands.end(), {"@press .emp_name_1", clicked});
  std::size_t presses = 1;
  for (const auto& step : steps) presses += step.press ? 1 : 0;
  const KvBrowserRun run = BrowserRun(commands);
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 3000);
  const KvBrowserPage& p = run.pages[0];
  ASSERT_EQ(p.answers.size(), std::size(steps) + presses + 2) << run.output.substr(0, 3000);
  if (p.answers[0] != "function") GTEST_SKIP() << "the browser has no XSLTProcessor";
  ExpectCleanLoad(p);
  std::size_t at = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.press ? step.press : "loaded");
    if (step.press) { EXPECT_EQ(p.answers[at++], "ok"); }  // the click itself
    EXPECT_EQ(p.answers[at++], step.rows);
  }
  EXPECT_EQ(p.answers[at++], "ok");
  EXPECT_EQ(p.answers[at], "6");
}

// A tree page in the browser: a node's toggle icon opens it, showing
// exactly the regions of its lower levels, and closes it again; a node
// opened below a closed one shows again when its parent opens; the
// server is asked for nothing.
TEST_F(XmlWebPage, TheBrowserOpensAndClosesATreesNodes) {
  rpInstallTreeStyle();
  drive_.mkdir("web");
  drive_.put("favicon.ico");
  for (const char* icon : {"plus", "minus", "open", "shut"})
    drive_.put(std::string("web/") + icon + ".svg",
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"12\" height=\"12\"><rect width=\"12\" height=\"12\"/></svg>");
  FolderServer server(drive_.host());
  ASSERT_FALSE(server.Address().empty());
  const std::u16string groups = Published(server.Address());
  const std::vector<Row> rows = {{u"Ann", 3, u"Y", u"a", u"x"}, {u"Ann", 4, u"N", u"a", u"y"},
                                 {u"Ann", 5, u"Y", u"b", u"x"}, {u"Cy", 6, u"Y", u"a", u"x"}};
  // The first level open, the second closed.
  RPInstance* r = Report(u"rowpane(units=1 processing=8)\ndetail(height=20)\n"
                         u"group(level=1 by=(1) header.height=30) group(level=2 by=(4) header.height=24)\n"
                         u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n"
                         u"column(band=header.1 id=1 x=\"60\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
                         u"column(band=header.2 id=4 x=\"60\" y=\"0\" height=\"20\" width=\"100\" name=kind)\n"
                         u"tree(indent=20 showtreenodeicon=yes defaultexpandtolevel=2"
                         u" level=(expandedtreenodeiconname=\"open.svg\" collapsedtreenodeIconname=\"shut.svg\"))\n" +
                             groups,
                         rows, true, u"browser=\"Mozilla/5.0 (Windows; U) Netscape/7.1\"");
  ASSERT_NE(r, nullptr);
  for (const char16_t* icon : {u"rowpane.htmlgen.TreeViewPlusIconURL='plus.svg'",
                               u"rowpane.htmlgen.TreeViewMinusIconURL='minus.svg'"}) {
    char16_t* error = rpModifyApply(r->report, icon);
    EXPECT_EQ(error, nullptr) << Narrow(error ? error : u"");
    if (error) kvstg_fee(r->storage, error);
  }
  ASSERT_NO_FATAL_FAILURE(PutGeneratedPage(r));
  // The regions shown, in the page's order (a group header by its value,
  // a detail by its quantity), each node with the toggle icons it shows.
  const std::string shown =
      "Array.from(document.querySelectorAll('#emp_xmlweb div[id^=\"emp_groupheader\"], #emp_xmlweb div[id^=\"emp_detail_\"]'))"
      ".map(e => e.textContent.trim() + Array.from(e.querySelectorAll('img')).map(i => i.id.replace(/^emp_|icon[0-9]_[0-9]+$/g, ''))"
      ".map(i => ' ' + i).join('')).join(', ') + ' posted ' + (window.__kvSubmitted || 0)";
  const struct {
    const char* press;
    const char* regions;
  } steps[] = {
      {nullptr, "Ann minus expd, a plus, b plus, Cy minus expd, a plus posted 0"},
      {"#emp_plusicon2_0", "Ann minus expd, a minus, 3, 4, b plus, Cy minus expd, a plus posted 0"},
      {"#emp_plusicon2_3", "Ann minus expd, a minus, 3, 4, b plus, Cy minus expd, a minus, 6 posted 0"},
      {"#emp_minusicon1_0", "Ann plus clpsd, Cy minus expd, a minus, 6 posted 0"},
      {"#emp_plusicon1_0", "Ann minus expd, a minus, 3, 4, b plus, Cy minus expd, a minus, 6 posted 0"},
      {"#emp_minusicon2_0", "Ann minus expd, a plus, b plus, Cy minus expd, a minus, 6 posted 0"},
  };
  std::vector<std::string> commands = {"@load " + server.Address() + "web/page.html", "typeof XSLTProcessor"};
  for (const auto& step : steps) {
    if (step.press) commands.push_back(std::string("@press ") + step.press);
    commands.push_back(step.press ? shown : OnceTransformed(shown));
  }
  const KvBrowserRun run = BrowserRun(commands);
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 3000);
  const KvBrowserPage& p = run.pages[0];
  ASSERT_EQ(p.answers.size(), std::size(steps) * 2) << run.output.substr(0, 3000);
  if (p.answers[0] != "function") GTEST_SKIP() << "the browser has no XSLTProcessor";
  ExpectCleanLoad(p);
  std::size_t at = 1;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.press ? step.press : "loaded");
    if (step.press) { EXPECT_EQ(p.answers[at++], "ok"); }
    EXPECT_EQ(p.answers[at++], step.regions);
  }
}

// A callback page takes the server's reply for another page: the rows of
// the reply's data are shown and its row script runs.
TEST_F(XmlWebPage, TheBrowserShowsTheRowsOfACallbackReply) {
  drive_.mkdir("web");
  drive_.put("favicon.ico");
  FolderServer server(drive_.host());
  ASSERT_FALSE(server.Address().empty());
  ASSERT_NO_FATAL_FAILURE(PutCallbackPage(server.Address(), u"", u""));
  const std::string shown =
      "Array.from(document.querySelectorAll('#emp_xmlweb div[class^=\"emp_name_\"]')).map(e => e.textContent).join()";
  const KvBrowserRun run = BrowserRun(
      {"@load " + server.Address() + "web/page.html", "typeof XSLTProcessor", OnceTransformed(shown),
       "(() => { const q = new XMLHttpRequest(); q.open('GET', 'reply.xml', false); q.send(null);"
       " emp.xhtmlCallbackHandler(q.responseText); return emp.firstRow + ' ' + emp.lastRow; })()",
       shown});
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 3000);
  const KvBrowserPage& p = run.pages[0];
  ASSERT_EQ(p.answers.size(), 4u) << run.output.substr(0, 3000);
  if (p.answers[0] != "function") GTEST_SKIP() << "the browser has no XSLTProcessor";
  ExpectCleanLoad(p);
  EXPECT_EQ(p.answers[1], "n0,n1,n2,n3,n4");
  EXPECT_EQ(p.answers[2], "5 9");  // the reply's row script ran
  EXPECT_EQ(p.answers[3], "n5,n6,n7,n8,n9");
}

// A callback page's next button posts the page's action and context in
// the background and shows the rows of the server's reply: the reply's
// row script runs and the page is not submitted.
TEST_F(XmlWebPage, TheBrowserPagesByCallbackAndShowsTheReplysRows) {
  drive_.mkdir("web");
  drive_.put("favicon.ico");
  FolderServer server(drive_.host(), true);
  ASSERT_FALSE(server.Address().empty());
  // The reply sits at the page's own address, where the submit form posts.
  ASSERT_NO_FATAL_FAILURE(PutCallbackPage(
      server.Address(),
      u"button(band=header x=\"200\" y=\"0\" height=\"20\" width=\"50\" text=\"next\" action=\"4\" name=next)\n",
      u"selfLink=\"reply.xml\""));
  const std::string shown =
      "Array.from(document.querySelectorAll('#emp_xmlweb div[class^=\"emp_name_\"]')).map(e => e.textContent).join()"
      " + ' posted ' + (window.__kvSubmitted || 0)";
  const KvBrowserRun run = BrowserRun(
      {"@load " + server.Address() + "web/page.html", "typeof XSLTProcessor", OnceTransformed(shown),
       "@press [name=emp_next]", "@post",
       "new Promise(done => { const wait = () => emp.bCallbackPending ? setTimeout(wait, 20) : done("
       "emp.callbackStatus + ' ' + emp.firstRow + ' ' + emp.lastRow); wait(); })",
       shown});
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 3000);
  const KvBrowserPage& p = run.pages[0];
  ASSERT_EQ(p.answers.size(), 6u) << run.output.substr(0, 3000);
  if (p.answers[0] != "function") GTEST_SKIP() << "the browser has no XSLTProcessor";
  ExpectCleanLoad(p);
  EXPECT_EQ(p.answers[1], "n0,n1,n2,n3,n4 posted 0");
  EXPECT_EQ(p.answers[2], "ok");
  // The post holds the action and the page's context as a post-back sends them.
  EXPECT_NE(p.answers[3].find("\"emp_action\": \"PageNext\""), std::string::npos) << p.answers[3];
  EXPECT_NE(p.answers[3].find("\"emp_context\": \"("), std::string::npos) << p.answers[3];
  EXPECT_EQ(p.answers[4], "200 5 9");  // the reply's row script ran
  EXPECT_EQ(p.answers[5], "n5,n6,n7,n8,n9 posted 0");
}

// The self-link arguments of an XML-web page's submit form are hidden
// inputs whose values a browser's HTML parser reads back whole, whether
// they are escaped as markup or kept with their line ends.
TEST_F(XhtmlPage, AnXmlWebPagesSelfLinkArgumentsReadBackWhole) {
  const std::string reader = drive_.host() + "/hidden.py";
  std::ofstream(reader) << "import html.parser, sys\n"
                           "class Reader(html.parser.HTMLParser):\n"
                           "    def handle_starttag(self, tag, attrs):\n"
                           "        attrs = dict(attrs)\n"
                           "        if tag == 'input' and attrs.get('name') == 'id':\n"
                           "            print(repr(attrs.get('value')))\n"
                           "Reader().feed(open(sys.argv[1], encoding='utf-8', newline='').read())\n";
  const struct {
    const char16_t* encode;
    std::u16string value;
    const char* read;
  } cases[] = {
      {u"no", u"a\"><b x=\"&<", "'a\"><b x=\"&<'\n"},
      {u"no", u"&amp;\r\n'", "\"&amp;\\r\\n'\"\n"},
      {u"yes", u"a\"><b x=\"&<", "'a\"><b x=\"&<'\n"},
      {u"yes", u"&amp;\r\n'", "\"&amp;\\n'\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.encode) + " " + Narrow(c.value));
    RPInstance* r = Store(Def(
        u"table(column=(type=char(40) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
        u"detail(height=20)\n"
        u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
        u"htmlgen(objectName=\"emp\" selfLink=\"page.html\" selfLinkArgs=\"id='name'\" encodeSelfLinkArgs=\"" +
        std::u16string(c.encode) + u"\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{c.value, 3}});
    auto* settings = new RPXHTMLGenArgs(r, 0);
    settings->xmlWeb = 1;
    settings->xslPath = u"C:\\emp.xsl";
    settings->xslUrl = u"emp.xsl";
    settings->xmlPath = u"C:\\emp.xml";
    settings->xmlUrl = u"emp.xml";
    const std::string page = Render(r, settings);
    ASSERT_NE(page.find("name=\"id\""), std::string::npos) << page;
    drive_.put("page.html", page);
    EXPECT_EQ(kvShellOutput("/usr/bin/python3 " + reader + " " + drive_.host() + "/page.html"), c.read) << page;
  }
}

// A tree page's group headers carry the expand and collapse icons of their
// level, whose pictures the XSLT's variables name, and the node pictures of
// the level; the first row of a level makes the icons' rules.
TEST_F(XhtmlPage, ATreePagesGroupHeadersCarryTheirLevelsIconsAndNodePictures) {
  rpInstallTreeStyle();
  RPInstance* r = Store(Def(
      u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
      u"rowpane(units=1 processing=8)\n"
      u"detail(height=20)\ngroup(level=1 by=(1) header.height=30)\n"
      u"column(band=detail id=2 x=\"100\" y=\"0\" height=\"20\" width=\"100\" name=qty)\n"
      u"column(band=header.1 id=1 x=\"40\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n"
      u"tree(indent=20 showtreenodeicon=yes defaultexpandtolevel=2 "
      u"level=(expandedtreenodeiconname=\"open.png\" collapsedtreenodeIconname=\"shut.png\"))\n"));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->processing, 8);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  r->report->GroupCalc();
  auto* settings = new RPXHTMLGenArgs(r, 0);
  RPXHTMLAbsPositionRenderer renderer(settings);
  sh_stringbuffer out{};
  RPRenderWalker walker(&renderer, r);
  walker.Walk(&out, 0);
  const std::string page = Take(&out);
  std::vector<std::string> images;
  const std::regex img("<img [^>]*>");
  for (auto it = std::sregex_iterator(page.begin(), page.end(), img); it != std::sregex_iterator(); ++it)
    images.push_back(it->str());
  ASSERT_EQ(images.size(), 8u) << page;
  for (int row = 0; row < 2; ++row) {
    const std::string n = std::to_string(row);
    EXPECT_NE(images[row * 4].find("src=\"{$plusicon}\""), std::string::npos) << images[row * 4];
    EXPECT_NE(images[row * 4].find("id=\"emp_plusicon1_" + n + "\""), std::string::npos) << images[row * 4];
    EXPECT_NE(images[row * 4 + 1].find("src=\"{$minusicon}\""), std::string::npos) << images[row * 4 + 1];
    EXPECT_NE(images[row * 4 + 1].find("id=\"emp_minusicon1_" + n + "\""), std::string::npos);
    EXPECT_NE(images[row * 4 + 2].find("src=\"shut.png\""), std::string::npos) << images[row * 4 + 2];
    EXPECT_NE(images[row * 4 + 2].find("id=\"emp_clpsdicon1_" + n + "\""), std::string::npos);
    EXPECT_NE(images[row * 4 + 3].find("src=\"open.png\""), std::string::npos) << images[row * 4 + 3];
  }
  EXPECT_NE(images[0].find("class=\"emp_plusicon1\""), std::string::npos) << images[0];
  // The icons of level 1 (from 0) sit at the indent's first step, halfway
  // down the header.
  const std::string css = Css(*settings->xhtml);
  EXPECT_NE(css.find("emp_plusicon1"), std::string::npos) << css;
  EXPECT_NE(css.find("left:10px"), std::string::npos) << css;
  EXPECT_NE(css.find("top:11px"), std::string::npos) << css;
  EXPECT_NE(css.find("left:30px"), std::string::npos) << css;
  EXPECT_NE(css.find("top:7px"), std::string::npos) << css;
  // Both group headers lie above the default expansion level.
  EXPECT_EQ(settings->expandedNodes, (std::vector<std::int32_t>{1, 2}));
}

// A nested report's page of each master row goes into the parent's page
// where the report object stands, its bands named after the parent's page
// and the row, its rules in the parent's style sheet.
TEST_F(XhtmlPage, EachMasterRowShowsItsNestedReportsPage) {
  kvstg_context* ctx = kvstg_begin(0);
  RPInstance* r = NestedMaster(ctx, u"\"Zed\", \"Yan\",");
  ASSERT_NE(r, nullptr);
  const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
  kvstg_end(ctx);
  EXPECT_EQ(Outline(page).find("error"), std::string::npos) << page;
  for (const std::string row : {"0", "1"}) {
    const std::string detail = "<div class=\"emp_detail_" + row + "\"";
    const std::size_t at = page.find(detail);
    ASSERT_NE(at, std::string::npos) << page;
    const std::size_t nested = page.find("style=\"position:absolute; height:40px; left:20px; top:30px;\"", at);
    ASSERT_NE(nested, std::string::npos) << page;
    EXPECT_NE(page.find("emp_" + row + "_detail_0", nested), std::string::npos) << page;
    const std::size_t zed = page.find(">Zed<", nested), yan = page.find(">Yan<", nested);
    EXPECT_TRUE(zed != std::string::npos && yan != std::string::npos && zed < yan) << page;
  }
}

// Each nested page's script makes a client object of its own, which
// posts through the parent's submit form; the parent's object stays the
// parent's, with its own rows, in the browser.
TEST_F(XhtmlPage, ANestedPagesScriptLeavesTheParentsClientObject) {
  kvstg_context* ctx = kvstg_begin(0);
  RPInstance* r = NestedMaster(ctx, u"\"Zed\", \"Yan\", \"Xu\",", u"", u"",
                               u"objectName=\"emp\" selfLink=\"save.html\" clientScriptable=\"yes\"");
  ASSERT_NE(r, nullptr);
  const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
  kvstg_end(ctx);
  ASSERT_EQ(Outline(page).find("error"), std::string::npos) << page;
  std::vector<std::string> objects;
  const std::regex creation("var (\\w+) = null;");
  for (auto m = std::sregex_iterator(page.begin(), page.end(), creation); m != std::sregex_iterator(); ++m)
    objects.push_back((*m)[1]);
  // The parent's object and one per master row, each named once.
  ASSERT_EQ(objects.size(), 3u) << page;
  EXPECT_EQ(objects[0], "emp");
  EXPECT_EQ(std::set<std::string>(objects.begin(), objects.end()).size(), 3u) << page;
  std::string scenario = "console.log(emp.name, emp.rowCount, emp.lastRow, emp.submitForm === f);\n";
  for (std::size_t i = 1; i < objects.size(); ++i)
    scenario += "console.log(" + objects[i] + ".firstRow, " + objects[i] + ".lastRow, " + objects[i] +
                ".submitForm === f, " + objects[i] + " !== emp);\n";
  EXPECT_EQ(RunPage(page, scenario), "emp 2 1 true\n0 2 true true\n0 2 true true\n");
}

// A page that holds nested reports is the same page at every generation:
// each nested page's client object keeps the name it took the first time,
// whatever was generated in between, and the names stay apart from each
// other and from the parent's, named or not, also when the nested report
// is named as its parent.
TEST_F(XhtmlPage, EveryGenerationOfAPageWithNestedReportsIsTheSamePage) {
  const struct {
    const char16_t* parent;
    const char16_t* child;
  } cases[] = {{u"objectName=\"emp\" ", u""}, {u"", u""}, {u"objectName=\"emp\" ", u"objectName=\"emp\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Ascii(c.parent) + "/" + Ascii(c.child));
    kvstg_context* ctx = kvstg_begin(0);
    const std::u16string settings = std::u16string(c.parent) + u"selfLink=\"save.html\" clientScriptable=\"yes\"";
    RPInstance* r = NestedMaster(ctx, u"\"Zed\", \"Yan\", \"Xu\",", u"", u"", settings, c.child);
    RPInstance* other = NestedMaster(ctx, u"\"Wu\",", u"", u"", settings, c.child);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(other, nullptr);
    const std::regex state("\\(xsl ([0-9]+) [0-9]+ [0-9]+ "), signature("KVMAC_[0-9a-f]+");
    auto generate = [&](RPInstance* report) {
      const std::string page = Render(report, new RPXHTMLGenArgs(report, 0));
      return std::regex_replace(std::regex_replace(page, state, "(xsl $1 # # "), signature, "KVMAC_#");
    };
    const std::string first = generate(r);
    std::vector<std::string> objects;
    const std::regex creation("var (\\w+) = null;");
    for (auto m = std::sregex_iterator(first.begin(), first.end(), creation); m != std::sregex_iterator(); ++m)
      objects.push_back((*m)[1]);
    ASSERT_EQ(objects.size(), 3u) << first;
    EXPECT_EQ(std::set<std::string>(objects.begin(), objects.end()).size(), 3u) << first;
    EXPECT_EQ(generate(r), first);
    const std::string between = generate(other);
    for (std::size_t i = 1; i < objects.size(); ++i)
      EXPECT_EQ(between.find("var " + objects[i] + " = null;"), std::string::npos) << objects[i];
    EXPECT_EQ(generate(r), first);
    kvstg_end(ctx);
  }
}

// The band that holds a nested report grows by what the nested page takes
// beyond the object's height, when the detail band and the object both
// size themselves to their contents; the page's height grows with it.
TEST_F(XhtmlPage, AnAutosizingDetailBandGrowsWithItsNestedPage) {
  struct Case {
    const char16_t* rows;
    const char16_t* detail;
    const char16_t* object;
    const char* band;
    const char* nested;
    const char* pageHeight;
  } cases[] = {
      {u"\"Zed\", \"Yan\", \"Xu\",", u" height.autosize=yes", u" height.autosize=yes", "100px", "60px", "200px"},
      {u"\"Zed\", \"Yan\", \"Xu\",", u"", u" height.autosize=yes", "80px", "60px", "160px"},
      {u"\"Zed\", \"Yan\", \"Xu\",", u" height.autosize=yes", u"", "80px", "60px", "160px"},
      // A nested page shorter than the object leaves the band as it is.
      {u"\"Zed\",", u" height.autosize=yes", u" height.autosize=yes", "80px", "20px", "160px"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.detail) + " /" + Ascii(c.object) + " / " + Ascii(c.rows));
    kvstg_context* ctx = kvstg_begin(0);
    RPInstance* r = NestedMaster(ctx, c.rows, c.detail, c.object);
    ASSERT_NE(r, nullptr);
    const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
    kvstg_end(ctx);
    EXPECT_EQ(page.rfind("<div style=\"position:relative; height:" + std::string(c.pageHeight) + "\"", 0), 0u) << page;
    for (const std::string row : {"0", "1"}) {
      EXPECT_NE(page.find(".emp_detail_" + row + "{position:relative;width:100%;height:" + c.band + ";}"),
                std::string::npos)
          << page;
      const std::size_t at = page.find("<div class=\"emp_detail_" + row + "\"");
      ASSERT_NE(at, std::string::npos) << page;
      EXPECT_NE(page.find("style=\"position:absolute; height:" + std::string(c.nested) + "; left:20px; top:30px;\"", at),
                std::string::npos)
          << page;
    }
  }
}

// The nested page is made in its parent's web context: the nested
// instance takes over the parent's web context record (its own page size
// kept, the parent's file numbers not), its culture when it has none and
// its host link, and what the nested page writes reaches the hook of the
// parent's element writer.
TEST_F(XhtmlPage, ANestedPageTakesItsParentsWebContextCultureAndHost) {
  kvstg_context* ctx = kvstg_begin(0);
  RPInstance* r = NestedMaster(ctx, u"\"Zed\", \"Yan\", \"Xu\",", u"", u"", u"objectName=\"emp\"");
  ASSERT_NE(r, nullptr);
  RPHtmlGenRuntime* own = rpHtmlGenRecord(r)->runtime;
  own->readOnlyEvents = 1;
  own->buttonRendering = 1;
  const char16_t culture[] = u"sShortDate=yyyy-mm-dd";
  r->cultureName[0] = static_cast<char16_t*>(kvstg_alc(r->storage, sizeof culture, r->pool));
  std::memcpy(r->cultureName[0], culture, sizeof culture);
  int host = 0;
  r->report->hostValue = &host;
  auto* emps = static_cast<RPReportDef*>(r->report->FindObjectByName(u"emps")->definition);
  RPInstance* nested = NestedReportAcquire(r, 0, 0, emps->band, emps);
  ASSERT_NE(nested, nullptr);
  RPHtmlGenRuntime* child = rpHtmlGenRecord(nested)->runtime;
  child->pageSize = 7;
  RPTestPageHook heard;
  auto* settings = new RPXHTMLGenArgs(r, 0);
  settings->xhtml->hook = &RPTestPageHook::Hear;
  settings->xhtml->hookContext = &heard;
  const std::string page = Render(r, settings);
  EXPECT_EQ(child->readOnlyEvents, 1);
  EXPECT_EQ(child->buttonRendering, 1);
  EXPECT_EQ(child->pageSize, 7);
  EXPECT_NE(child->xmlFirst, own->xmlFirst);
  ASSERT_NE(nested->cultureName[0], nullptr);
  EXPECT_EQ(Ascii(nested->cultureName[0]), Ascii(culture));
  EXPECT_EQ(nested->report->hostValue, &host);
  NestedReportRelease(nested);
  kvstg_end(ctx);
  // The nested page's script formats dates by the parent's culture, and
  // its row script (three rows, where the parent has two) went to the hook.
  EXPECT_NE(page.find("var RP_SHORT_DATE_FORMAT = \"yyyy-mm-dd\";"), std::string::npos) << page;
  bool rowScript = false;
  for (const std::u16string& text : heard.Of(0))
    if (std::regex_search(Ascii(text), std::regex("\\n(\\w+)\\.lastRow = 3 - 1;")) &&
        Ascii(text).find("emp.lastRow") == std::string::npos)
      rowScript = true;
  EXPECT_TRUE(rowScript) << heard.calls.size();
}

// Two rows and a graph of their quantities by name in the summary band, at
// 10,20 and 300 by 200 pixels.
const std::u16string kGraphReport =
    u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
    u"rowpane(units=1)\ndetail(height=20)\nsummary(height=220)\n"
    u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
    u"graph(band=summary name=g x=\"10\" y=\"20\" height=\"200\" width=\"300\" graphtype=\"7\" category=\"name\" "
    u"values=\"sum(qty for graph)\")\n"
    u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n";

// A graph is drawn at its object's size and shown as an image whose
// address the web context's picture store gives; without a store the image
// has no address, and a page that does not render graphs leaves it out.
TEST_F(XhtmlPage, AGraphIsShownAsThePictureItsStoreAddresses) {
  RPInstance* r = Store(Def(kGraphReport));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  RPTestPictureStore store;
  EXPECT_EQ(Render(r, new RPXHTMLGenArgs(r, 0)).find("<img"), std::string::npos);
  RPHtmlGenRuntime* context = store.Install(r);
  const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
  ASSERT_EQ(store.names, std::vector<std::u16string>{u"g"});
  // The store is given a DIB section of the graph's size in pixels.
  EXPECT_EQ(store.sections, (std::vector<std::pair<std::int32_t, std::int32_t>>{{300, 200}}));
  const std::size_t image = page.find("<img");
  ASSERT_NE(image, std::string::npos) << page;
  EXPECT_NE(page.find("src=\"pictures/g.bmp\"", image), std::string::npos) << page;
  context->pictureStore = nullptr;
  const std::string without = Render(r, new RPXHTMLGenArgs(r, 0));
  const std::size_t bare = without.find("<img");
  ASSERT_NE(bare, std::string::npos) << without;
  EXPECT_EQ(without.substr(bare, without.find('>', bare) - bare).find("src=\"pictures"), std::string::npos) << without;
}

// A graph sized to the display of a report outside a web context takes the
// control's client area: drawn at that size, placed at the page's corner
// and without its border. In a web context, or with no client area, it
// keeps its own box.
TEST_F(XhtmlPage, AGraphSizedToTheDisplayFillsTheClientArea) {
  RPInstance* r = Store(Def(
      u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
      u"rowpane(units=1)\ndetail(height=20)\nsummary(height=220)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name)\n"
      u"graph(band=summary name=g x=\"10\" y=\"20\" height=\"200\" width=\"300\" border=\"2\" sizetodisplay=1 "
      u"graphtype=\"7\" category=\"name\" values=\"sum(qty for graph)\")\n"
      u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  RPTestPictureStore store;
  store.Install(r);
  const auto image = [](const std::string& page) {
    const std::size_t at = page.find("<img");
    return at == std::string::npos ? std::string() : page.substr(at, page.find('>', at) - at);
  };
  r->paintClientWidth = 400;
  r->paintClientHeight = 250;
  const std::string whole = Render(r, new RPXHTMLGenArgs(r, 0));
  EXPECT_EQ(store.sections, (std::vector<std::pair<std::int32_t, std::int32_t>>{{400, 250}}));
  EXPECT_NE(image(whole).find("src=\"pictures/g.bmp\""), std::string::npos) << whole;
  for (const char* rule : {"width:400px", "height:250px"})
    EXPECT_NE(whole.find(rule), std::string::npos) << rule << "\n" << whole;
  EXPECT_EQ(whole.find("left:10px"), std::string::npos) << whole;
  EXPECT_EQ(whole.find("solid"), std::string::npos) << whole;

  const auto reader = [](void*, const char16_t*, char16_t*, std::int32_t) -> std::int32_t { return 0; };
  r->hostCallback[0] = reader;
  store.sections.clear();
  const std::string hosted = Render(r, new RPXHTMLGenArgs(r, 0));
  EXPECT_EQ(store.sections, (std::vector<std::pair<std::int32_t, std::int32_t>>{{300, 200}}));
  EXPECT_NE(hosted.find("width:300px"), std::string::npos) << hosted;
  EXPECT_NE(hosted.find("left:10px"), std::string::npos) << hosted;
  r->hostCallback[0] = nullptr;
  r->paintClientWidth = 0;
  store.sections.clear();
  Render(r, new RPXHTMLGenArgs(r, 0));
  EXPECT_EQ(store.sections, (std::vector<std::pair<std::int32_t, std::int32_t>>{{300, 200}}));
}

// The caller of a page generation hears from the element writer what the
// page holds: its inline scripts and its style sheet, as the page has them.
TEST_F(XhtmlPage, ThePagesCallerHearsItsScriptsAndStyleSheet) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  RPTestPageHook heard;
  sh_stringbuffer text{};
  ASSERT_EQ(rpGenerateXHTML(r, 0, &text, &RPTestPageHook::Hear, &heard), 0);
  const std::string page = Take(&text);
  const std::vector<std::u16string> scripts = heard.Of(0), sheets = heard.Of(1);
  ASSERT_FALSE(scripts.empty());
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_NE(Ascii(sheets[0]).find("{"), std::string::npos) << Ascii(sheets[0]);
  for (const std::u16string& script : scripts)
    EXPECT_NE(page.find(Ascii(script)), std::string::npos) << Ascii(script) << "\n" << page;
  EXPECT_NE(page.find(Ascii(sheets[0])), std::string::npos) << page;
}

// A label sheet's detail row holds one frame per label, across the sheet
// and down at the label size and gaps (a pixel wider where labels stand
// apart), all of one rule; the renderer keeps the widest right edge.
TEST_F(XhtmlPage, ALabelRowHoldsAFramePerLabel) {
  RPInstance* r = Store(Def(
      u"table(column=(type=char(10) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
      u"rowpane(processing=2 units=1 label.width=100 label.height=40 label.columns=2)\ndetail(height=90)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"90\" name=name)\n"
      u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  r->rowsPerDetail = 3;
  r->labelColumnsSpacing = 10;
  r->labelRowsSpacing = 5;
  RPXHTMLAbsPositionRenderer renderer(new RPXHTMLGenArgs(r, 0));
  sh_stringbuffer out{};
  RPRenderWalker walker(&renderer, r);
  walker.Walk(&out, 0);
  const std::string page = Take(&out);
  EXPECT_EQ(renderer.widestLabelEdge, 211);
  const std::regex frame("<div class=\"emp_label([0-9a-f]+)([0-2])\"");
  std::vector<std::string> rules;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), frame); it != std::sregex_iterator(); ++it)
    rules.push_back((*it)[1].str());
  ASSERT_EQ(rules.size(), 3u) << page;
  EXPECT_TRUE(rules[0] == rules[1] && rules[1] == rules[2]) << page;
  for (const char* place : {"left:0px", "left:110px", "top:45px", "width:101px", "height:40px"})
    EXPECT_NE(page.find(place), std::string::npos) << place << "\n" << page;
}

// A group box's caption on MSIE is as wide as it measures in its font; a
// caption wider than its frame (less 12 pixels) is cut to the frame and
// hides the rest.
TEST_F(XhtmlPage, AGroupBoxCaptionIsAsWideAsItMeasures) {
  struct Case {
    const char16_t* width;
    bool cut;
  } cases[] = {{u"200", false}, {u"30", true}};
  for (const Case& c : cases) {
    RPInstance* r = Store(Def(
        u"table(column=(type=char(10) name=name dbname=\"emp.name\"))\nrowpane(units=1)\ndetail(height=20)\n"
        u"header(height=60)\ngroupbox(band=header x=\"0\" y=\"0\" height=\"40\" width=\"" + std::u16string(c.width) +
        u"\" text=\"Who is paid\" font.face=\"Arial\" font.height=\"-10\" name=g)\n"
        u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\" browser=\"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\")\n"));
    ASSERT_NE(r, nullptr);
    const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
    RPWebFont font;
    font.fontText = u"10pt \"Arial\"";
    font.points = 10;
    kvp::gdi::Size caption{};
    ASSERT_TRUE(RPWebMeasureContext(font).Extent(u"Who is paid", &caption));
    const std::string rule = ".emp_g_0{position:absolute;width:" + std::to_string(c.cut ? 18 : caption.cx) + "px;}";
    EXPECT_NE(page.find(rule), std::string::npos) << rule << "\n" << page;
    EXPECT_EQ(page.find("overflow:hidden") != std::string::npos, c.cut) << page;
  }
}

// A column's lines are as high as a blank in its font: an editable cell of
// two such lines or more is a text area of the lines that fit. A one-line
// cell's text that wraps at its blanks makes an autosizing detail band
// grow by a line height for each break; text without blanks does not wrap.
TEST_F(XhtmlPage, ColumnLinesAreMeasuredAndWrappedTextGrowsTheBand) {
  RPWebFont font;
  font.fontText = u"10pt \"Arial\"";
  font.points = 10;
  kvp::gdi::Size blank{};
  ASSERT_TRUE(RPWebMeasureContext(font).Extent(u" ", &blank));
  ASSERT_GT(blank.cy, 13);  // taller than the font's line height of 13 pixels
  const std::u16string table =
      u"table(column=(type=char(60) name=name dbname=\"emp.name\") column=(type=number name=qty dbname=\"emp.qty\"))\n"
      u"rowpane(units=1)\n";
  const std::u16string font10 = u" font.face=\"Arial\" font.height=\"-10\"";
  const std::u16string htmlgen = u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n";
  {
    const std::u16string height = kvp::text::from_utf8(std::to_string(3 * blank.cy + 1));
    RPInstance* r = Store(Def(table + u"detail(height=" + height + u")\n"
                              u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"" + height +
                              u"\" width=\"100\" tabsequence=10 name=name" + font10 + u")\n" + htmlgen));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}});
    const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
    EXPECT_NE(page.find("<textarea name=\"emp_name_0\" rows=\"3\""), std::string::npos) << page;
  }
  struct Case {
    const char16_t* text;
    const char16_t* detail;
    std::int32_t bandHeight;
  } cases[] = {
      {u"Ann Lee Brown Smith Jones", u" height.autosize=yes", 20 + 13},
      {u"Ann Lee Brown Smith Jones", u"", 20},
      {u"Ann-Lee-Brown-Smith-Jones", u" height.autosize=yes", 20 + 13},
      {u"AnnLeeBrownSmithJonesKerrLind", u" height.autosize=yes", 20},
      // Fourteen characters a line: breaks after "Brown" and "Jones", and
      // one more for the blanks left in the last stretch.
      {u"Ann Lee Brown Smith Jones Kerr Lind Moss", u" height.autosize=yes", 20 + 3 * 13},
      {u"Ann", u" height.autosize=yes", 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Ascii(c.text) + " /" + Ascii(c.detail));
    RPInstance* r = Store(Def(table + u"detail(height=20" + c.detail + u")\n"
                              u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"100\" name=name" + font10 +
                              u")\n" + htmlgen));
    ASSERT_NE(r, nullptr);
    Fill(r, {{c.text, 3}});
    const std::string page = Render(r, new RPXHTMLGenArgs(r, 0));
    const std::string rule =
        ".emp_detail_0{position:relative;width:100%;height:" + std::to_string(c.bandHeight) + "px;}";
    EXPECT_NE(page.find(rule), std::string::npos) << rule << "\n" << page;
  }
}

// A bitmap handed to a picture store becomes a DIB section of its size
// with its pixels; the bitmap given is gone and the handle holds the
// section.
TEST(XhtmlPicture, ABitmapBecomesADibSectionWithItsPixels) {
  namespace gdi = kvp::gdi;
  kvp::HDC screen = gdi::get_dc(nullptr);
  ASSERT_NE(screen, nullptr);
  kvp::HBITMAP bitmap = gdi::create_compatible_bitmap(screen, 30, 20);
  ASSERT_NE(bitmap, nullptr);
  {
    kvp::HDC memory = gdi::create_compatible_dc(screen);
    kvp::HGDIOBJ old = gdi::select_object(memory, bitmap);
    kvp::HBRUSH red = gdi::create_solid_brush(0x0000FF);
    const gdi::Rect corner{0, 0, 10, 5};
    gdi::fill_rect(memory, &corner, red);
    gdi::select_object(memory, old);
    gdi::delete_object(red);
    gdi::delete_dc(memory);
  }
  gdi::release_dc(nullptr, screen);
  kvp::HBITMAP handle = bitmap;
  EXPECT_EQ(rpConvertToDIBSection(&handle), 1);
  ASSERT_NE(handle, nullptr);
  EXPECT_NE(handle, bitmap);
  EXPECT_EQ(gdi::get_object_type(bitmap), 0u);
  gdi::DibSection section{};
  ASSERT_EQ(gdi::get_object(handle, sizeof section, &section), static_cast<int>(sizeof section));
  EXPECT_EQ(section.dsBm.bmWidth, 30);
  EXPECT_EQ(std::abs(section.dsBm.bmHeight), 20);
  gdi::Pixels pixels;
  ASSERT_TRUE(gdi::read_bitmap_pixels(handle, &pixels));
  EXPECT_EQ(pixels.at(2, 2), pixels.at(9, 4));
  EXPECT_NE(pixels.at(2, 2), pixels.at(20, 15));
  EXPECT_EQ(pixels.at(20, 15), pixels.at(29, 19));
  gdi::delete_object(handle);
  // No bitmap: nothing to convert.
  kvp::HBITMAP none = nullptr;
  EXPECT_EQ(rpConvertToDIBSection(&none), 0);
}

// An XML-web page for a browser with an XSLT processor loads the data and
// the style sheet that the generation wrote where the xmlgen and xsltgen
// settings say, and puts the transformed rows into the page's division;
// with inline data the data is in the page itself.
TEST_F(XhtmlPage, AnXmlWebPageTransformsItsDataInTheBrowser) {
  std::filesystem::create_directories(drive_.host() + "/web");
  for (const bool inlineData : {false, true}) {
    SCOPED_TRACE(inlineData ? "inline" : "file");
    RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\" "
                                         u"browser=\"Mozilla/5.0 (Windows; U) Netscape/7.1\")\n"
                                         u"xmlgen(publishPath=\"C:\\web\" resourceBase=\"http://h/xml\"" +
                              (inlineData ? u" inline=\"yes\"" : u"") +
                              u")\n"
                              u"xsltgen(publishPath=\"C:\\web\" resourceBase=\"http://h/xsl\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
    sh_stringbuffer text{};
    ASSERT_EQ(rpGenerateXHTML(r, 1, &text), 0);
    const std::string page = Take(&text);
    EXPECT_TRUE(drive_.exists("web/webRP.xsl")) << kvShellOutput("find " + drive_.host());
    const std::string open = "<script language=\"JavaScript\">", close = "</script>";
    const std::size_t at = page.find(open), end = page.find(close, at);
    ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << page;
    EXPECT_NE(page.find("<div id=\"emp_xmlweb\"></div>"), std::string::npos) << page;
    // A browser's objects that say what the page asks of them.
    const std::string stubs =
        "var target = { appendChild: function (f) { console.log('shown ' + f); } };\n"
        "var document = { getElementById: function (id) { return id == 'emp_xmlweb' ? target : null; } };\n"
        "function XMLHttpRequest() {}\n"
        "XMLHttpRequest.prototype.open = function (m, url) { this.url = url; };\n"
        "XMLHttpRequest.prototype.send = function () { this.responseXML = 'doc ' + this.url; };\n"
        "function DOMParser() {}\n"
        "DOMParser.prototype.parseFromString = function (t) { return 'parsed ' + (t.indexOf('Ann') >= 0); };\n"
        "function XSLTProcessor() {}\n"
        "XSLTProcessor.prototype.importStylesheet = function (s) { console.log('style ' + s); };\n"
        "XSLTProcessor.prototype.transformToFragment = function (x) { return 'rows of ' + x; };\n";
    const std::string script = drive_.host() + "/transform.js";
    std::ofstream(script, std::ios::binary) << stubs << page.substr(at + open.size(), end - at - open.size());
    const std::string out = kvShellOutput("/usr/bin/node " + script);
    EXPECT_NE(out.find("style doc http://h/xsl/webRP.xsl"), std::string::npos) << out << page;
    if (inlineData)
      EXPECT_NE(out.find("shown rows of parsed true"), std::string::npos) << out << page;
    else
      EXPECT_TRUE(std::regex_search(out, std::regex("shown rows of doc http://h/xml/webRP[0-9]+\\.xml"))) << out << page;
  }
}

// The addresses of the sheet and the data reach the transform script as
// string literals: quotes, a backslash and a closing script tag in them
// neither end the literal nor the script, and the browser is asked for the
// addresses as they are.
TEST_F(XhtmlPage, AnXmlWebPagesTransformScriptAsksForHostileAddressesWhole) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}});
  const std::u16string sheet = u"s\"h'e\\et</script>.xsl", data = u"d\"a'ta.xml?a=1&b=2";
  auto* settings = new RPXHTMLGenArgs(r, 0);
  settings->xmlWeb = 1;
  settings->browserMozilla = 1;
  settings->xslPath = u"C:\\emp.xsl";
  settings->xslUrl = sheet;
  settings->xmlPath = u"C:\\emp.xml";
  settings->xmlUrl = data;
  const std::string page = Render(r, settings);
  const std::string open = "<script language=\"JavaScript\">", close = "</script>";
  const std::size_t at = page.find(open), end = page.find(close, at);
  ASSERT_TRUE(at != std::string::npos && end != std::string::npos) << page;
  const std::string stubs =
      "var document = { getElementById: function () { return { appendChild: function () {} }; } };\n"
      "function XMLHttpRequest() {}\n"
      "XMLHttpRequest.prototype.open = function (m, url) { console.log('GET ' + url); };\n"
      "XMLHttpRequest.prototype.send = function () {};\n"
      "function XSLTProcessor() {}\n"
      "XSLTProcessor.prototype.importStylesheet = function () {};\n"
      "XSLTProcessor.prototype.transformToFragment = function () {};\n";
  const std::string script = drive_.host() + "/transform.js";
  std::ofstream(script, std::ios::binary) << stubs << page.substr(at + open.size(), end - at - open.size());
  EXPECT_EQ(kvShellOutput("/usr/bin/node " + script), "GET " + Narrow(sheet) + "\nGET " + Narrow(data) + "\n") << page;
}

// A callback reply is the rows' data with the row script in a CDATA section
// before its last tag: whatever the script holds, the reply is well formed,
// and the script taken from its CDATA text runs and holds the row values.
TEST_F(XhtmlPage, ACallbackReplyKeepsItsRowScriptWholeInsideTheData) {
  RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\")\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"a]]>b", 3}, {u"c", 4}});
  auto* settings = new RPXHTMLGenArgs(r, 1);
  settings->pagingMethod = 1;
  settings->resourcesFirst = settings->resourcesNeeded = 0;
  const std::string reply = Render(r, settings);
  std::ofstream(drive_.host() + "/reply.xml", std::ios::binary) << reply;
  // The CDATA texts of the reply, joined, as the XML parser reads them.
  const std::string script = drive_.host() + "/reply.js";
  const std::string read = kvShellOutput(
      "/usr/bin/python3 -c \"import sys, xml.dom.minidom as m\n"
      "d = m.parse(sys.argv[1])\n"
      "def texts(n):\n"
      "    for c in n.childNodes:\n"
      "        if c.nodeType == c.CDATA_SECTION_NODE: yield c.data\n"
      "        yield from texts(c)\n"
      "open(sys.argv[2], 'w').write(''.join(texts(d)))\" " +
      drive_.host() + "/reply.xml " + script);
  ASSERT_EQ(read, "") << reply;
  std::ifstream in(script);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_NE(text.find("emp.rows[0]"), std::string::npos) << reply;
  // The script under node, every name it uses standing for a recorder of
  // the texts and numbers it is given: the first row's name comes back as
  // it is stored.
  const std::string run = drive_.host() + "/run.js";
  std::ofstream(run) << "var seen = [];\n"
                        "function keep(a) { for (var v of a) if (typeof v != 'object' && typeof v != 'function') seen.push(String(v)); }\n"
                        "var handler = {\n"
                        "  has: function (t, k) { return !(k in globalThis); },\n"
                        "  get: function (t, k) { return typeof k == 'symbol' ? undefined : new Proxy(function () {}, handler); },\n"
                        "  set: function (t, k, v) { keep([v]); return true; },\n"
                        "  apply: function (t, self, a) { keep(a); return new Proxy(function () {}, handler); },\n"
                        "  construct: function (t, a) { keep(a); return new Proxy(function () {}, handler); } };\n"
                        "globalThis.pageText = require('fs').readFileSync('" << script << "', 'utf8');\n"
                        // As in a script element, whose text opens a comment that the
                        // row script's first line closes.
                        "with (new Proxy(function () {}, handler)) { eval('/*' + pageText); }\n"
                        "console.log(JSON.stringify(seen));\n";
  const std::string out = kvShellOutput("/usr/bin/node " + run);
  EXPECT_NE(out.find("a]]>b"), std::string::npos) << out << "\n" << text;
}

// A companion file that cannot be written fails the generation, with a line
// in the debug trace; the page holds what a style sheet or script file was
// to hold and names no file that is missing.
TEST_F(XhtmlPage, AFileThatCannotBeWrittenFailsThePageWhichLinksNoMissingFile) {
  drive_.mkdir("web");
  drive_.put("block", "a file where a folder is to be");
  const struct {
    const char* what;
    bool xmlWeb, failWrites;
    const char* failed;  // the file the trace names
  } cases[] = {
      // Style sheet and scripts as files, every write failing.
      {"page files", false, true, nullptr},
      // The transform and the data of an XML-web page, in a folder that
      // cannot be made.
      {"XML-web files", true, false, "C:\\block\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RPInstance* r = Store(Def(kWebForm + u"htmlgen(objectName=\"emp\")\n"
                                         u"xmlgen(publishPath=\"C:\\block\\web\" resourceBase=\"http://h/xml\")\n"
                                         u"xsltgen(publishPath=\"C:\\block\\web\" resourceBase=\"http://h/xsl\")\n"));
    ASSERT_NE(r, nullptr);
    Fill(r, {{u"Ann", 3}});
    // The debug trace goes to a file of the drive.
    kvstg_context* storage = kvstg_begin(0);
    ShDbgContext* dbg = sh_dbg_init(storage);
    ShDbgContext* previous = sh_dbg_set_this(dbg);
    sh_dbg_outfile(dbg, u"C:\\trace.dbg");
    sh_dbg_set(dbg, 2);
    sh_dbg_on(dbg);
    kvp::file::IoHook old;
    if (c.failWrites)
      old = kvp::file::set_io_hook([](kvp::HFILE, bool write, std::uint32_t) -> std::optional<kvp::file::IoFault> {
        if (write) return kvp::file::IoFault{0, kvp::ERROR_DISK_FULL};
        return std::nullopt;
      });
    std::string page;
    std::int32_t answer = 0;
    if (c.xmlWeb) {
      sh_stringbuffer text{};
      answer = rpGenerateXHTML(r, 1, &text);
      page = Take(&text);
    } else {
      auto* settings = new RPXHTMLGenArgs(r, 0);
      settings->inlineStyleSheet = 0;
      settings->cssPath = u"C:\\web\\p.css";
      settings->cssUrl = u"file:///C|/web/p.css";
      settings->controlJsPath = u"C:\\web\\p.js";
      settings->controlJsUrl = u"file:///C|/web/p.js";
      settings->rowsJsPath = u"C:\\web\\rows.js";
      settings->rowsJsUrl = u"file:///C|/web/rows.js";
      RPXHTMLAbsPositionRenderer renderer(settings);
      sh_stringbuffer out{};
      RPRenderWalker walker(&renderer, r);
      walker.Walk(&out, 0);
      page = Take(&out);
      answer = renderer.Writer()->FileFailed() ? -1 : 0;
      // The script file failed first; the style sheet is kept in the page.
      EXPECT_EQ(renderer.Writer()->FailedFileMessage(), RP_XHTML_MSG_SCRIPT_FILE);
      EXPECT_NE(page.find("<style id=\"emp_stylesheet\""), std::string::npos) << page.substr(0, 800);
      EXPECT_NE(page.find("function HTRP_RowpaneClass("), std::string::npos);
      EXPECT_NE(page.find("emp.rows[0] = new HTRP_RowClass("), std::string::npos);
    }
    if (c.failWrites) kvp::file::set_io_hook(old);
    sh_dbg_set_this(previous);
    sh_dbg_term(dbg);
    kvstg_end(storage);
    EXPECT_EQ(answer, -1) << page.substr(0, 800);
    if (c.xmlWeb) {
      const std::string written = Read("trace.dbg");
      std::string trace;
      for (std::size_t i = 0; i < written.size(); i += 2) trace += written[i];
      EXPECT_NE(trace.find("XHTML page incomplete"), std::string::npos) << trace;
      EXPECT_NE(trace.find(c.failed), std::string::npos) << trace;
      std::filesystem::remove(drive_.host() + "/trace.dbg");
    }
    // Every file that the page names is there.
    const std::regex named("(href|src)=\"(file:///C\\|/|http://h/)([^\"]+)\"");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), named); it != std::sregex_iterator(); ++it)
      EXPECT_TRUE(drive_.exists((*it)[3].str())) << (*it)[0].str();
    for (const char* kind : c.xmlWeb ? std::vector<const char*>{".xsl", ".xml"} : std::vector<const char*>{".css", ".js"})
      EXPECT_EQ(page.find(kind + std::string("\"")), std::string::npos) << kind << "\n" << page.substr(0, 800);
    if (!c.xmlWeb) { EXPECT_EQ(Outline(page).find("error"), std::string::npos) << page; }
  }
}

// A column's tab index counts on from row to row: the column slots of the
// rows above, the tab sequence in tens and the page's base. A long page
// stops at the highest index instead of wrapping.
TEST_F(XhtmlPage, TabIndexesRiseWithTheRowsAndStopAtTheHighestIndex) {
  const auto report = [](int columns) {
    std::u16string table = u"table(", objects;
    for (int c = 1; c <= columns; ++c) {
      const std::u16string n = kvp::text::from_utf8(std::to_string(c));
      table += u"column=(type=char(10) name=c" + n + u" dbname=\"t.c" + n + u"\") ";
      objects += u"column(band=detail id=" + n + u" x=\"" + kvp::text::from_utf8(std::to_string(c * 50)) +
                 u"\" y=\"0\" height=\"20\" width=\"50\" tabsequence=" + n + u"0 name=c" + n + u" edit.limit=10)\n";
    }
    return table + u")\ndetail(height=20)\n" + objects + u"htmlgen(objectName=\"emp\" generateJavaScript=\"no\")\n";
  };
  // The tab indexes of the page's controls by name.
  const auto tabIndexes = [](const std::string& page) {
    std::map<std::string, std::vector<long>> found;
    for (std::size_t at = page.find("<input"); at != std::string::npos; at = page.find("<input", at + 1)) {
      const std::string tag = page.substr(at, page.find('>', at) - at);
      const std::size_t name = tag.find(" name=\""), index = tag.find(" tabindex=\"");
      if (name == std::string::npos || index == std::string::npos) continue;
      found[tag.substr(name + 7, tag.find('"', name + 7) - name - 7)].push_back(std::stol(tag.substr(index + 11)));
    }
    return found;
  };
  const auto fill = [](RPInstance* r, int rows, int columns) {
    for (int i = 0; i < rows; ++i) {
      const std::int32_t row = tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0);
      ASSERT_GT(row, 0);
      for (int c = 1; c <= columns; ++c) tblSetItemString(r, row - 1, c, u"x");
    }
  };
  // Tab sequence 30 in the third row of five column slots, base 100.
  RPInstance* small = Store(Def(report(4)));
  ASSERT_NE(small, nullptr);
  fill(small, 3, 4);
  auto* settings = new RPXHTMLGenArgs(small, 0);
  settings->tabIndexBase = 100;
  const std::string page = Render(small, settings);
  const std::vector<long> third = tabIndexes(page)["emp_c3_2"];
  ASSERT_EQ(third.size(), 1u) << page.substr(0, 2000);
  EXPECT_EQ(third[0], 113);

  // 3,000 rows of 12 tab stops: every index from 1 to the highest, rising
  // with the rows until it stops there.
  RPInstance* large = Store(Def(report(12)));
  ASSERT_NE(large, nullptr);
  fill(large, 3000, 12);
  auto indexes = tabIndexes(Render(large, new RPXHTMLGenArgs(large, 0)));
  long previous = 0, capped = 0;
  for (int row = 0; row < 3000; ++row) {
    for (int c = 1; c <= 12; ++c) {
      const std::vector<long>& at = indexes["emp_c" + std::to_string(c) + "_" + std::to_string(row)];
      ASSERT_EQ(at.size(), 1u) << row << " " << c;
      const long expected = std::min<long>(row * 13L + c, kRpXhtmlLastTabIndex);
      ASSERT_EQ(at[0], expected) << row << " " << c;
      ASSERT_GE(at[0], previous);
      previous = at[0];
      if (at[0] == kRpXhtmlLastTabIndex) ++capped;
    }
  }
  EXPECT_GT(capped, 12 * 400);
}

// Pages of each kind of report, opened in the browser from a folder: they
// load without an exception, a console error or a file that is not found;
// every object of a positioned page stands where the report places it (an
// inch is 96 pixels), also with the window zoomed to 150 per cent; texts
// read as the report shows them (an ampersand marks a mnemonic, two show
// one); and hostile texts and values run nothing at load or when every
// link and control is clicked.
TEST_F(XhtmlPage, PagesOfEachKindLoadInTheBrowserWithTheirObjectsInPlace) {
  // In the definition without a quote; the data also closes an attribute.
  const std::u16string hostile = u"</script><script>window.__pw=1</script><img src=x onerror=window.__pw=1>";
  const std::u16string hostileData = u"\"'>" + hostile;
  const std::u16string columns =
      u"table(column=(type=char(80) name=name dbname=\"emp.name\" key=yes) column=(type=number name=qty "
      u"dbname=\"emp.qty\") column=(type=char(80) name=flag dbname=\"emp.flag\") update=\"emp\")\n";
  const std::u16string objects =
      u"column(band=detail id=1 x=\"500\" y=\"100\" height=\"250\" width=\"1500\" tabsequence=10 name=name)\n"
      u"column(band=detail id=2 x=\"2100\" y=\"100\" height=\"250\" width=\"800\" tabsequence=20 name=qty)\n"
      u"column(band=detail id=3 x=\"3000\" y=\"100\" height=\"250\" width=\"800\" tabsequence=30 name=flag "
      u"checkbox.text=\"Go\" checkbox.on=\"" + hostile + u"\" checkbox.off=\"N\")\n";
  const std::u16string texts =
      u"text(band=header x=\"0\" y=\"0\" height=\"200\" width=\"1000\" text=\"a&b<c>\" name=t1)\n"
      u"text(band=header x=\"1000\" y=\"0\" height=\"200\" width=\"1000\" text=\"&lt;\" name=t2)\n"
      u"text(band=header x=\"2000\" y=\"0\" height=\"200\" width=\"1000\" text=\"&&\" name=t3)\n"
      u"text(band=header x=\"3000\" y=\"0\" height=\"200\" width=\"1500\" text=\"" + hostile + u"\" name=t4)\n";
  // The link arguments carry the row's name.
  const std::u16string htmlgen = u"htmlgen(objectName=\"emp\" selfLink=\"save.html\" selfLinkArgs=\"a='name'\")\n";
  const struct {
    const char* name;
    std::u16string definition;
    bool placed;  // objects at their report places, row 0 below a header of 0.3 in
  } cases[] = {
      {"freeform", u"rowpane(units=2)\nheader(height=300)\ndetail(height=400)\n" + columns + texts + objects, true},
      // The style sheet and the scripts as files of the publish folder,
      // which the page names by the resource base.
      {"files", u"rowpane(units=2)\nheader(height=300)\ndetail(height=400)\n" + columns + texts + objects +
                    u"cssgen(publishPath=\"C:\\web\" resourceBase=\"web\")\n"
                    u"jsgen(publishPath=\"C:\\web\" resourceBase=\"web\")\n",
       true},
      {"grid", u"rowpane(units=2 processing=1)\nheader(height=300)\ndetail(height=400)\n" + columns + texts + objects,
       false},
      {"grouped", u"rowpane(units=2)\nheader(height=300)\ndetail(height=400)\n" + columns +
                      u"group(level=1 by=(1) header.height=200 trailer.height=200)\n" + texts + objects,
       false},
      {"label", u"rowpane(units=2 processing=2 label.width=4000 label.height=500 label.columns=2)\n"
                u"detail(height=500)\n" + columns + objects,
       false},
      {"n-up", u"rowpane(units=2 rows_per_detail=2)\nheader(height=300)\ndetail(height=400)\n" + columns + texts +
                   objects,
       false},
      {"tree", u"rowpane(units=2 processing=8)\nheader(height=300)\ndetail(height=400)\n" + columns +
                   u"group(level=1 by=(1) header.height=200)\n" + texts + objects,
       false},
  };
  drive_.mkdir("web");
  std::vector<std::string> steps;
  const std::string firstText = "Array.from(document.querySelectorAll('div')).find(e => e.textContent == 'ab<c>')";
  for (const auto& c : cases) {
    RPInstance* r = Store(Def(c.definition + htmlgen));
    ASSERT_NE(r, nullptr) << c.name;
    Fill(r, {{u"Ann & <b>" + hostileData, 3}, {u"Bo", 4}});
    r->report->GroupCalc();
    sh_stringbuffer text{};
    ASSERT_EQ(rpGenerateXHTML(r, 0, &text), 0) << c.name;
    const std::string file = std::string(c.name) + ".html";
    drive_.put(file, HtmlDocument(kvp::text::to_utf8(rpBufferText(&text))));
    sh_stringbuffer_delete(&text);
    steps.insert(steps.end(),
                 {"@load " + drive_.host() + "/" + file, "typeof window.__pw",
                  "Array.from(document.querySelectorAll('input[name^=emp_name_]'))"
                  ".map(e => e.value).join('|')",
                  "Array.from(document.querySelectorAll('div,span')).filter(e => e.children.length == 0 && "
                  "/^(a|&|lt)/.test(e.textContent)).map(e => e.textContent).join('|')",
                  Box("document.querySelector('input[name=emp_name_0]')"),
                  Box("document.querySelector('input[name=emp_qty_0]')"), Box(firstText)});
    // Zoomed as a user zooms the window, the page keeps its layout.
    if (c.placed)
      steps.insert(steps.end(), {"@zoom 150", Box("document.querySelector('input[name=emp_name_0]')"),
                                 Box("document.querySelector('input[name=emp_qty_0]')"), Box(firstText), "@zoom 100"});
    // The files the page names, and the client object their script makes.
    steps.insert(steps.end(), {"Array.from(document.querySelectorAll('link[rel=stylesheet],script[src]'))"
                               ".map(e => e.getAttribute(e.href ? 'href' : 'src').replace(/[0-9]+/g, '#')).join('|')"
                               " + ' ' + document.styleSheets.length + ' ' + typeof emp",
                               "@click", "typeof window.__pw"});
  }
  const KvBrowserRun run = kvRunInBrowser(steps);
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), std::size(cases)) << run.output.substr(0, 3000);
  const std::string stored = "Ann & <b>" + Narrow(hostileData) + "|Bo";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const KvBrowserPage& p = run.pages[i];
    SCOPED_TRACE(cases[i].name);
    ExpectCleanLoad(p);
    ASSERT_EQ(p.answers.size(), cases[i].placed ? 14u : 9u) << run.output.substr(0, 3000);
    EXPECT_EQ(p.answers[0], "undefined");
    const bool label = cases[i].name == std::string("label");
    if (!label) {
      // An n-up detail shows its second row only through objects of that
      // row; this one has none.
      EXPECT_EQ(p.answers[1], cases[i].name == std::string("n-up") ? stored.substr(0, stored.find('|')) : stored);
      EXPECT_EQ(p.answers[2], "ab<c>|lt;|&");
    }
    if (cases[i].placed) {
      // 0.5 in across and 0.3 + 0.1 in down, 1.5 in by 0.25 in; the next
      // column 2.1 in across; the first text at the corner, 1 in by 0.2 in.
      EXPECT_EQ(p.answers[3], "48,38,144,24");
      EXPECT_EQ(p.answers[4], "202,38,77,24");
      EXPECT_EQ(p.answers[5], "0,0,96,19");
      // The same boxes at 150 per cent.
      EXPECT_EQ(p.answers[6], "ok");
      for (int k = 0; k < 3; ++k) EXPECT_EQ(p.answers[7 + k], p.answers[3 + k]);
      EXPECT_EQ(p.answers[10], "ok");
    }
    const std::size_t clicked = p.answers.size() - 2;
    EXPECT_EQ(p.answers[clicked - 1], cases[i].name == std::string("files")
                                          ? "web/webRP.css|web/webRP_control.js|web/webRP_rows#.js 1 object"
                                          : " 1 object");
    EXPECT_GT(std::atoi(p.answers[clicked].c_str()), 3);  // the controls were there to click
    EXPECT_EQ(p.answers[clicked + 1], "undefined");
  }
}

// An input form in the browser, edited as a user edits it: typed into,
// its check box and radio button clicked and a drop-down value chosen
// with the keys; each control stands in its report box; Save posts a
// context that the server applies to the rows as the page showed them.
TEST_F(XhtmlPage, AnInputFormEditedInTheBrowserPostsWhatTheServerApplies) {
  RPInstance* r = Store(Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(20) name=name dbname=\"emp.name\" key=yes) column=(type=number name=qty "
      u"dbname=\"emp.qty\") column=(type=char(1) name=flag dbname=\"emp.flag\") column=(type=char(1) name=pick "
      u"dbname=\"emp.pick\" values=\"One\t1/Two\t2/\") column=(type=char(1) name=size dbname=\"emp.size\" "
      u"values=\"X\tx/Y\ty/\") update=\"emp\")\n"
      u"detail(height=30) summary(height=30)\n"
      u"column(band=detail id=1 x=\"10\" y=\"4\" height=\"20\" width=\"100\" tabsequence=10 name=name edit.limit=20)\n"
      u"column(band=detail id=2 x=\"120\" y=\"4\" height=\"20\" width=\"60\" tabsequence=20 name=qty edit.limit=8)\n"
      u"column(band=detail id=3 x=\"190\" y=\"4\" height=\"20\" width=\"60\" tabsequence=30 name=flag "
      u"checkbox.text=\"On\" checkbox.on=\"Y\" checkbox.off=\"N\")\n"
      u"column(band=detail id=4 x=\"260\" y=\"4\" height=\"20\" width=\"80\" tabsequence=40 name=pick ddlb.limit=5)\n"
      u"column(band=detail id=5 x=\"350\" y=\"4\" height=\"20\" width=\"120\" tabsequence=50 name=size "
      u"radiobuttons.columns=2)\n"
      u"button(band=summary x=\"10\" y=\"4\" height=\"20\" width=\"60\" text=\"Save\" action=\"13\" name=save)\n"
      u"htmlgen(objectName=\"emp\" selfLink=\"http://kv.test/post\" clientScriptable=\"yes\")\n"));
  ASSERT_NE(r, nullptr);
  for (std::int32_t row : {0, 1}) {
    ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), row + 1);
    tblSetItemString(r, row, 1, row ? u"Bo" : u"Ann");
    tblSetItemString(r, row, 2, row ? u"4" : u"3");
    tblSetItemString(r, row, 3, u"N");
    tblSetItemString(r, row, 4, u"1");
    tblSetItemString(r, row, 5, u"x");
  }
  r->report->ResetUpdate();
  const std::string page = Page(r);
  drive_.put("form.html", HtmlDocument(page));
  // The controls of the first row, kind and value, and the box of each
  // object.
  const std::string controls =
      "Array.from(document.querySelectorAll('[name$=_0]')).map(e => [e.name, e.type, e.value, e.checked].join(' '))"
      ".join('|')";
  std::string boxes = "[";
  for (const char* name : {"name", "qty", "flag", "pick", "size"})
    boxes += Box("document.querySelector('.emp_" + std::string(name) + "_0')") + ",";
  boxes += "].join('|')";
  const KvBrowserRun run = kvRunInBrowser({
      "@load " + drive_.host() + "/form.html", controls, boxes,
      "@type [name=emp_name_0] Al'~<b>\"", "@type [name=emp_qty_1] 9",
      "@press [name=emp_flag_0]", "@press [name=emp_size_1][value=y]",
      "@press [name=emp_pick_1]", "@key ArrowDown", "@key Enter", "@press [name=emp_name_1]",
      "window.__kvSend = true", "@press [name=emp_save]", "@post"});
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 3000);
  const KvBrowserPage& p = run.pages[0];
  EXPECT_EQ(::testing::PrintToString(p.exceptions), "{}");
  EXPECT_EQ(::testing::PrintToString(p.console), "{}");
  // The page the post answers has no icon to fetch; nothing else fails.
  for (const std::string& failed : p.network) EXPECT_NE(failed.find("kv.test/favicon.ico"), std::string::npos) << failed;
  ASSERT_EQ(p.answers.size(), 13u) << run.output.substr(0, 3000);
  EXPECT_EQ(p.answers[0], "emp_name_0 text Ann false|emp_qty_0 text 3 false|emp_flag_0 checkbox N false|"
                          "emp_pick_0 select-one 1 |emp_size_0 radio x true|emp_size_0 radio y false")
      << page;
  EXPECT_EQ(p.answers[1], "10,4,100,20|120,4,60,20|190,4,60,20|260,4,80,20|350,4,120,20");
  for (std::size_t i = 2; i < 12; ++i) EXPECT_EQ(p.answers[i], i == 10 ? "true" : "ok") << i;
  // The context field of the form sent, as the server reads it.
  const std::string sent = p.answers[12];
  const std::string key = "\"emp_context\": \"";
  const std::size_t at = sent.find(key);
  ASSERT_NE(at, std::string::npos) << sent;
  std::string context;
  for (std::size_t i = at + key.size(); i < sent.size() && sent[i] != '"'; ++i) {
    if (sent[i] == '\\') ++i;
    context += sent[i];
  }
  EXPECT_EQ(rpSetHTMLAction(r->report, u"", kvp::text::from_utf8(context).c_str()), 0) << context;
  EXPECT_EQ(Column(r, 1), "Al'~<b>\"|Bo");
  EXPECT_EQ(Column(r, 2), "3|9");
  const auto texts = [&](std::int32_t column) {
    std::string out;
    for (std::int32_t row : {0, 1}) {
      char16_t value[8] = {};
      char16_t* text = value;
      std::int32_t length = 0;
      tblGetItemString(r, RP_BUFFER_PRIMARY, row + 1, column, &text, 0, 8, &length, nullptr, 0);
      out += (row ? "|" : "") + Narrow(value);
    }
    return out;
  };
  EXPECT_EQ(texts(3), "Y|N");
  EXPECT_EQ(texts(4), "1|2");
  EXPECT_EQ(texts(5), "x|y");
}

// In the browser, each master row's nested page stands inside the box of
// its report object, and a graph's picture loads from the address that the
// picture store gives.
TEST_F(XhtmlPage, NestedPagesAndGraphsShowInTheirBoxesInTheBrowser) {
  kvstg_context* ctx = kvstg_begin(0);
  RPInstance* master = NestedMaster(ctx, u"\"Zed\", \"Yan\",");
  ASSERT_NE(master, nullptr);
  const std::string nested = Render(master, new RPXHTMLGenArgs(master, 0));
  kvstg_end(ctx);

  RPInstance* r = Store(Def(kGraphReport));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", 4}});
  // A store that keeps each picture as a PNG file beside the page.
  struct FileStore {
    std::string folder;
    int kept = 0;
    static std::int32_t Keep(void* context, kvp::HBITMAP bitmap, const char16_t* name, std::int32_t, char16_t* buffer,
                             std::int32_t size) {
      auto* self = static_cast<FileStore*>(context);
      const kvp::HDC dc = kvp::gdi::create_compatible_dc(nullptr);
      const kvp::HGDIOBJ old = kvp::gdi::select_object(dc, bitmap);
      const std::u16string address = u"pictures/" + std::u16string(name) + u".png";
      const bool saved = kvp::gdi::snapshot_png(dc, self->folder + "/" + kvp::text::to_utf8(address));
      kvp::gdi::select_object(dc, old);
      kvp::gdi::delete_dc(dc);
      if (!saved || static_cast<std::int32_t>(address.size()) >= size) return 0;
      ++self->kept;
      address.copy(buffer, address.size());
      buffer[address.size()] = 0;
      return 1;
    }
  } store{drive_.host()};
  drive_.mkdir("pictures");
  RPHtmlGenRuntime* context = rpHtmlGenRecord(r)->runtime;
  context->renderGraph = 1;
  context->pictureStore = &FileStore::Keep;
  context->pictureStoreContext = &store;
  const std::string graph = Render(r, new RPXHTMLGenArgs(r, 0));
  context->pictureStore = nullptr;
  EXPECT_EQ(store.kept, 1);

  for (const auto& [file, page] : {std::pair<std::string, std::string>{"nested.html", nested}, {"graph.html", graph}})
    drive_.put(file, HtmlDocument(page));
  // Each nested page's box and the boxes of the texts in it, relative to
  // the master row's band.
  const std::string boxes =
      "[0, 1].map(row => { const band = document.getElementById('emp_detail_' + row).getBoundingClientRect();"
      " const page = document.querySelector('#emp_detail_' + row + ' div[style*=\"position:absolute\"]');"
      " const at = e => { const a = e.getBoundingClientRect();"
      " return [a.left - band.left, a.top - band.top, a.right - band.left, a.bottom - band.top].map(Math.round); };"
      " const texts = Array.from(page.querySelectorAll('*')).filter(e => /^(Zed|Yan)$/.test(e.textContent.trim()) &&"
      " e.children.length == 0).map(at);"
      " const box = at(page); return [box[0], box[1], box[3]].join(',') + ' ' + texts.every(t => t[0] >= 20 &&"
      " t[1] >= 30 && t[2] <= 220 &&"
      " t[3] <= 70) + ' ' + texts.length; }).join('|')";
  const std::string picture =
      "(() => { const i = document.querySelector('img'); return i ? i.getAttribute('src') + ' ' + i.complete + ' ' +"
      " i.naturalWidth + 'x' + i.naturalHeight : 'none'; })()";
  const KvBrowserRun run =
      kvRunInBrowser({"@load " + drive_.host() + "/nested.html", boxes, "@load " + drive_.host() + "/graph.html", picture});
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 2u) << run.output.substr(0, 3000);
  for (const KvBrowserPage& p : run.pages) {
    SCOPED_TRACE(p.file);
    ExpectCleanLoad(p);
    ASSERT_EQ(p.answers.size(), 1u) << run.output.substr(0, 3000);
  }
  // At 20,30 and 40 pixels high on each row; both of the nested rows inside
  // the object's 200 by 40 pixels.
  EXPECT_EQ(run.pages[0].answers[0], "20,30,70 true 2|20,30,70 true 2") << nested;
  EXPECT_EQ(run.pages[1].answers[0], "pictures/g.png true 300x200");
}

// A page made through the user's template loads in the browser with what
// the template gives: the form's name, the title's attribute and look, the
// drop-down list made the template's text input, and the template's classes
// on the elements it names by id or name (the page's own ids stay).
TEST_F(XhtmlReport, ATemplatePageLoadsInTheBrowserWithTheTemplatesElements) {
  RPInstance* r = Store(Def(
      u"rowpane(units=1)\n"
      u"table(column=(type=char(10) name=a dbname=\"a\") column=(type=char(10) name=b dbname=\"b\" "
      u"values=\"One\t1/Two\t2/\"))\n"
      u"header(height=20) detail(height=20)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"20\" width=\"200\" text=\"Title\" name=title_t)\n"
      u"text(band=header x=\"210\" y=\"0\" height=\"20\" width=\"60\" text=\"Note\" name=note_t)\n"
      u"text(band=header x=\"280\" y=\"0\" height=\"20\" width=\"60\" text=\"Other\" name=other_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"20\" width=\"60\" tabsequence=10 name=a edit.limit=8)\n"
      u"column(band=detail id=2 x=\"70\" y=\"0\" height=\"20\" width=\"80\" tabsequence=20 name=b ddlb.limit=5)\n" +
      Templates(u"edited", {{u"edited", u"<form name=\"emp_dataForm\"><div class=\"band\">"
                                        u"<div class=\"title_t\" title=\"Heading\" style=\"color:#00ff00\"/>"
                                        u"<div id=\"note_t\" class=\"picked\" title=\"Noted\"/>"
                                        u"<div id=\"elsewhere\" class=\"other_t\" title=\"Unmatched\"/>"
                                        u"<input name=\"a\" type=\"text\" maxlength=\"5\" title=\"Code\" "
                                        u"class=\"code\" id=\"template_a\"/>"
                                        u"<input name=\"b\" type=\"text\" size=\"4\"/></div></form>"}})));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  tblSetItemString(r, 0, 1, u"abc");
  tblSetItemString(r, 0, 2, u"2");
  // The page as it stands (Page makes its generation number "#").
  char16_t* answer = rpDescribeRequest(r->report, u"rowpane.data.xhtml");
  ASSERT_NE(answer, nullptr);
  const std::string page = kvp::text::to_utf8(answer);
  kvstg_fee(r->storage, answer);
  drive_.put("template.html", HtmlDocument(page, ""));
  const KvBrowserRun run = kvRunInBrowser(
      {"@load " + drive_.host() + "/template.html", "document.forms.length + ' ' + !!document.forms.emp_dataForm",
       "(() => { const t = document.querySelector('[title=Heading]'); return t ? t.textContent + ' ' +"
       " getComputedStyle(t).color : 'none'; })()",
       "Array.from(document.querySelectorAll('input[type=text]')).map(e => e.name.replace(/[0-9]+_/, '#_') + ' ' +"
       " e.value + ' ' + (e.getAttribute('maxlength') || '-') + ' ' + (e.getAttribute('size') || '-') + ' ' +"
       " (e.title || '-')).join('|')",
       "document.querySelectorAll('select').length",
       // class and id of the elements by their texts (or the input's name)
       "[...document.querySelectorAll('div, input')].filter(e => /^(Title|Note|Other)$/.test(e.textContent.trim()) &&"
       " e.children.length == 0 || /_a_0$/.test(e.name || '')).map(e => (e.textContent.trim() || 'a') + ' ' +"
       " e.className.replace(/[0-9]+_/, '#_') + ' ' + e.id.replace(/[0-9]+_/, '#_') + ' ' + (e.title || '-'))"
       ".join('|')"});
  ASSERT_TRUE(run.ran) << run.output.substr(0, 3000);
  ASSERT_EQ(run.pages.size(), 1u) << run.output.substr(0, 3000);
  const KvBrowserPage& p = run.pages[0];
  ExpectCleanLoad(p);
  ASSERT_EQ(p.answers.size(), 5u) << run.output.substr(0, 3000);
  EXPECT_EQ(p.answers[0].substr(p.answers[0].find(' ')), " true");
  EXPECT_EQ(p.answers[1], "Title rgb(0, 255, 0)");
  EXPECT_EQ(p.answers[2], "webRP#_a_0 abc 5 - Code|webRP#_b_0 2 - 4 -") << page;
  EXPECT_EQ(p.answers[3], "0");
  // What the template names by id gets an id in place of its class and
  // takes the template's class (note_t); an input named by the template
  // takes its class and keeps its own id (a); a class alone is not the
  // template element's own (title_t keeps the page's class); an element whose
  // id is another text is not found by its class (other_t gets nothing).
  EXPECT_EQ(p.answers[4],
            "Title webRP#_title_t  Heading|Note picked webRP#_note_t Noted|Other webRP#_other_t  -|a code webRP#_a_0 Code")
      << page;
}
