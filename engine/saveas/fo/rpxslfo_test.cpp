// The XSL-FO output: the element writer's lengths, colours, escapes, prolog,
// page breaks and drawn controls, and whole reports saved as XSL-FO, read
// back by xmllint, an independent XML reader, and formatted to PDF by fop,
// whose pages and texts pdfinfo and pdftotext read.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/contracts/rpinterfaces.h"
#include "base/saveas/saveas_testing.h"
#include "engine/api/window_fixture.h"
#include "engine/data/rpgroup.h"
#include "engine/data/update/rpitem.h"
#include "engine/data/update/rprows.h"
#include "engine/definition/rprequest.h"
#include "engine/definition/table/rpdatatable.h"
#include "engine/expr/rpeval.h"
#include "engine/expr/rpxslfomarks.h"
#include "engine/saveas/fo/rpxslfo.h"
#include "engine/saveas/fo/rpxslfodoc.h"
#include "engine/saveas/fo/rpxslforender.h"
#include "engine/saveas/rprenderer.h"
#include "engine/saveas/saveas_fixture.h"
#include "platform/file/file.h"
#include "platform/file/scratch_drive.h"
#include "platform/kernel/errors.h"

namespace {

std::string Narrow(const std::u16string& s) { return Ascii(s); }

std::string Taken(sh_stringbuffer* b) {
  const std::string s = Narrow(rpBufferText(b));
  sh_stringbuffer_delete(b);
  return s;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// xmllint's verdict on a file: empty when it is well-formed XML.
std::string Lint(const std::string& path) {
  std::string out;
  const std::string command = "xmllint --noout '" + path + "' 2>&1";
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) out += line;
    if (::pclose(p) != 0 && out.empty()) out = "xmllint failed";
  }
  return out;
}

// A text written as UTF-16LE with a mark, as the save writes a document.
void WriteUtf16(const std::string& path, const std::u16string& text) {
  std::ofstream out(path, std::ios::binary);
  out.put(static_cast<char>(0xFF));
  out.put(static_cast<char>(0xFE));
  for (char16_t c : text) {
    out.put(static_cast<char>(c & 0xFF));
    out.put(static_cast<char>(c >> 8));
  }
}

RPHTMLStyle Style(const char16_t* font = u"10pt Helvetica") {
  RPHTMLStyle s;
  HTMLStyleInit(&s);
  std::u16string f(font);
  std::copy(f.begin(), f.end(), s.font);
  s.font[f.size()] = 0;
  return s;
}

// ---------------------------------------------------------------- the writer

TEST(XslfoWriter, LengthsColoursAndEscapedTexts) {
  RPXSLFO w(nullptr);
  EXPECT_EQ(Narrow(w.FormatLength(1234)), "1.234in");
  EXPECT_EQ(Narrow(w.FormatLength(5)), "0.005in");
  EXPECT_EQ(Narrow(w.FormatLength(8501)), "8.501in");
  EXPECT_EQ(Narrow(w.FormatLength(-5)), "-0.005in");
  EXPECT_EQ(Narrow(RPXSLFO::ColorText(0x0000FF)), "#ff0000");
  EXPECT_EQ(Narrow(RPXSLFO::ColorText(0x123456)), "#563412");
  EXPECT_EQ(Narrow(RPXSLFO::ColorText(0x20000000)), "silver");

  struct Case {
    std::u16string in;
    std::int32_t mode;
    bool attribute;
    std::string out;
  } cases[] = {
      // Every "&" and "<" of a text is a character, whatever follows it.
      {u"Tom &amp; Jerry", 0, false, "Tom &amp;amp; Jerry"},
      {u"A & B", 0, false, "A &amp; B"},
      {u"a < b > c", 0, false, "a &lt; b &gt; c"},
      {u"\"q\"", 0, false, "&quot;q&quot;"},
      {u"no&nbsp;break", 0, false, "no&amp;nbsp;break"},
      {u"Page <fo:page-number/> of <fo:page-count/>", 0, false,
       "Page &lt;fo:page-number/&gt; of &lt;fo:page-count/&gt;"},
      // Only the evaluator's marks become the page elements, never in an
      // attribute; a U+FFFF of no mark is left out.
      {u"Page " + std::u16string(RP_XSLFO_PAGE_NUMBER_MARK) + u" of " + RP_XSLFO_PAGE_COUNT_MARK, 0, false,
       "Page <fo:page-number/> of <fo:page-count/>"},
      {u"p" + std::u16string(RP_XSLFO_PAGE_NUMBER_MARK), 0, true, "p"},
      {u"\uFFFFpage-numbe\uFFFF", 0, false, "page-numbe"},
      {u"one\r\ntwo", 0, false, "one\ntwo"},
      {u"bell\x07tab\t", 0, false, "belltab\t"},
      {u"x", 3, false, "\r\nx\r\n"},
      {u"x", 1, false, "\r\nx"},
      {std::u16string(u"\u0080"), 0, false, "&#x20AC;"},
      {std::u16string(u"\u00A3\u00A4"), 0, false, "&#x00A5;"},
  };
  for (const Case& c : cases) {
    sh_stringbuffer b{};
    RPXSLFO::EscapeText(&b, c.in.c_str(), c.mode, c.attribute);
    EXPECT_EQ(Taken(&b), c.out) << Narrow(c.in);
  }
  // Half a surrogate pair becomes the replacement character; a whole pair stays.
  sh_stringbuffer b{};
  const char16_t pair[] = {0xD83D, 0xDE00, 0xD83D, u'x', 0};
  RPXSLFO::EscapeText(&b, pair, 0);
  EXPECT_EQ(rpBufferText(&b), (std::u16string{0xD83D, 0xDE00, 0xFFFD, u'x'}));
  sh_stringbuffer_delete(&b);

  sh_stringbuffer url{};
  RPXSLFO::AppendUrlEncoded(&url, u"a b/c?d=e&f#~-_.");
  EXPECT_EQ(Taken(&url), "a%20b%2Fc%3Fd%3De%26f%23%7E-_.");
  sh_stringbuffer script{};
  RPXSLFO::AppendScriptEscaped(&script, u"say \"hi\"\r\n\\");
  EXPECT_EQ(Taken(&script), "say \\\"hi\\\"\\r\\n\\\\");
}

TEST(XslfoWriter, ThePrologSizesThePageAndGivesTheFooterItsRegion) {
  RPXSLFO w(nullptr);
  sh_stringbuffer narrow{};
  w.WriteProlog(&narrow, 8000, 10000, 0);
  const std::string a = Taken(&narrow);
  EXPECT_EQ(a.rfind("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>\r\n<fo:root xmlns:fo=", 0), 0u);
  EXPECT_EQ(Count(a, "page-width=\"8.5in\" page-height=\"11in\""), 2u);
  EXPECT_EQ(Count(a, " margin-bottom=\"0.25in\" margin-top"), 2u);
  EXPECT_EQ(Count(a, "region-after"), 0u);
  EXPECT_NE(a.find("master-name=\"first\""), std::string::npos);
  EXPECT_NE(a.find("master-name=\"rest\""), std::string::npos);
  const std::string end = "</fo:layout-master-set>\r\n<fo:page-sequence master-reference=\"psmRP\">\r\n";
  EXPECT_EQ(a.substr(a.size() - end.size()), end);

  sh_stringbuffer wide{};
  w.WriteProlog(&wide, 8001, 12000, 750);
  const std::string b = Taken(&wide);
  EXPECT_EQ(Count(b, "page-width=\"8.501in\" page-height=\"13.000in\""), 2u);
  EXPECT_EQ(Count(b, "margin-bottom=\"0.25in\""), 0u);
  EXPECT_EQ(Count(b, "<fo:region-body background-color=\"transparent\" margin-bottom=\"0.750in\"/>\r\n"
                     "<fo:region-before/>\r\n<fo:region-after extent=\"0.750in\"/>"),
            2u);
}

TEST(XslfoWriter, EveryStartTagNamesEachAttributeOnce) {
  // Styles of every border code, underlined and struck out, with heights
  // that a text box also asks for: each element must stay well-formed.
  RPXSLFO w(nullptr);
  sh_stringbuffer doc{};
  w.WriteProlog(&doc, 8000, 10000, 0);
  w.BeginBody();
  for (std::int16_t border : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8}) {
    for (std::int32_t transparent : {0, 1}) {
      RPHTMLStyle s = Style();
      s.borderStyle = border;
      s.transparent = transparent;
      s.left = 100;
      s.top = 200;
      s.width = 1000;
      s.height = 50;
      s.underline = s.strikeOut = 1;
      s.backColor = transparent ? 0 : 0x00FF00;
      w.WriteEditBox(u"e", u"edit", &s);
      w.WritePasswordBox(u"p", u"secret", &s);
      w.WriteDropDownBox(u"d", u"list", &s);
      w.WriteTextButton(u"b", u"OK", &s);
      w.BeginTextBox(u"t", 300, true, &s);
      w.WriteText(u"text", 0, 0);
      w.EndTextBox();
      w.BeginBox(&s);
      w.WriteBlock(u"block", &s, 0);
      w.WriteInline(u"inline", &s, 0);
      w.EndBox();
      w.BeginTable(w.Current(), true, &s);
      w.WriteTableColumn(w.Current(), 500);
      w.BeginTableBody();
      w.BeginTableRow();
      w.BeginTableCell(&s, 2, 2, 50);
      w.WriteBlock(u"cell", &s, 0);
      w.EndTableCell();
      w.EndTableRow();
      w.EndTableBody();
      w.EndTable();
    }
  }
  w.WriteComment(u"a -- b -");
  w.Finish(&doc);
  const std::u16string text = rpBufferText(&doc);
  const std::string s = Taken(&doc);
  kvp::testing::ScratchDrive drive;
  WriteUtf16(drive.host() + "/boxes.fo", text);
  EXPECT_EQ(Lint(drive.host() + "/boxes.fo"), "");
  EXPECT_NE(s.find("text-decoration=\"underline line-through\""), std::string::npos);
  EXPECT_EQ(s.find("text-decoration=\"underline\""), std::string::npos);
  // The box's own border wins; a password shows stars; the asked height wins;
  // a box is at least one line of its 10pt font high (167).
  EXPECT_NE(s.find("<fo:block-container border-color=\"black\" border-style=\"solid\" border-width=\"0.001in\" "
                   "background-color=\"#00ff00\" position=\"absolute\" left=\"0.100in\" top=\"0.200in\" "
                   "width=\"1.000in\" height=\"0.167in\">"),
            std::string::npos)
      << s.substr(0, 3000);
  EXPECT_NE(s.find(">\r\n******\r\n</fo:block>"), std::string::npos);
  EXPECT_NE(s.find("border-width=\"0.001in\" height=\"0.300in\" background-color"), std::string::npos);
  EXPECT_NE(s.find("<fo:table-cell padding=\"2pt\" width=\"50%\""), std::string::npos);
  EXPECT_NE(s.find("<!-- a - - b - -->"), std::string::npos);
}

TEST(XslfoWriter, EveryThirtyFirstBreakOfTheBodyStartsANewPageSequence) {
  RPXSLFO w(nullptr);
  w.BeginHeader();
  w.WriteRaw(u"<fo:block>head</fo:block>\r\n");
  w.EndHeader();
  w.BeginBody();
  for (int i = 0; i < 32; ++i) w.PageBreak();
  sh_stringbuffer out{};
  w.Finish(&out);
  const std::string body = Taken(&out);
  EXPECT_EQ(Count(body, "<fo:block break-before=\"page\"/>"), 31u);
  EXPECT_EQ(Count(body, "<fo:freshpage/>"), 1u);
  // The marker stands after the 30th break, the 32nd is a break again.
  const std::size_t marker = body.find("<fo:freshpage/>");
  EXPECT_EQ(Count(body.substr(0, marker), "break-before"), 30u);
  EXPECT_EQ(Count(body.substr(marker), "break-before"), 1u);
  EXPECT_EQ(Narrow(w.NewPageSequenceText()),
            "</fo:flow>\r\n</fo:page-sequence>\r\n<fo:page-sequence master-reference=\"psmRP\">\r\n"
            "<fo:static-content flow-name=\"xsl-region-before\">\r\n<fo:block>head</fo:block>\r\n"
            "</fo:static-content>\r\n<fo:flow flow-name=\"xsl-region-body\">\r\n\r\n");
  // In a header or footer the 31st break is a plain break.
  RPXSLFO f(nullptr);
  f.BeginFooter();
  for (int i = 0; i < 31; ++i) f.PageBreak();
  f.EndFooter();
  sh_stringbuffer statics{};
  f.AppendStaticContent(&statics);
  EXPECT_EQ(Count(Taken(&statics), "break-before"), 31u);
}

TEST(XslfoWriter, CheckBoxesRadioButtonsAndLinesAreDrawnInSvg) {
  RPXSLFO w(nullptr);
  w.BeginBody();
  RPHTMLStyle s = Style(u"12pt Helvetica");
  EXPECT_EQ(w.GetBoxSize(&s, false, true), 120);
  EXPECT_EQ(w.GetBoxSize(&s, true, true), 100);
  EXPECT_EQ(w.GetBoxSize(&s, false, false), 100);
  w.WriteCheckBox(u"c", u"Y", &s, true, false, true);
  w.WriteCheckBox(u"c", u"Y", &s, true, false, false);
  w.WriteCheckBox(u"c", u"Y", &s, true, true, false);
  w.WriteRadioButton(u"r", u"1", &s, true, false, true);
  w.WriteRadioButton(u"r", u"1", &s, false, false, false);
  s.width = 2000;
  s.height = 150;
  w.WriteLine(&s);
  sh_stringbuffer out{};
  w.Finish(&out);
  const std::string t = Taken(&out);
  EXPECT_NE(t.find("<svg:svg xmlns:svg=\"http://www.w3.org/2000/svg\" width=\"12pt\" height=\"12pt\">\r\n"
                   "<svg:g style=\"fill:white; stroke:#000000\">\r\n<svg:rect x=\"0\" y=\"0\" width=\"12pt\" "
                   "height=\"12pt\"/>\r\n<svg:polyline points=\"3,6 4,9 10,1\"/>"),
            std::string::npos)
      << t;
  EXPECT_NE(t.find("<svg:line x1=\"0\" y1=\"0\" x2=\"8\" y2=\"8\"/>\r\n<svg:line x1=\"0\" y1=\"8\" x2=\"8\" y2=\"0\"/>"),
            std::string::npos);
  EXPECT_NE(t.find("<svg:polyline points=\"1,4 3,7 7,1\"/>"), std::string::npos);
  EXPECT_NE(t.find("<svg:circle cx=\"6\" cy=\"6\" r=\"5\"/>\r\n<svg:circle cx=\"6\" cy=\"6\" r=\"2\" fill=\"black\"/>"),
            std::string::npos);
  EXPECT_NE(t.find("width=\"10\" height=\"10\">\r\n<svg:g style=\"fill:white; stroke:#000000\">\r\n"
                   "<svg:circle cx=\"5\" cy=\"5\" r=\"4\"/>\r\n</svg:g>"),
            std::string::npos);
  // A line lower than 201 thousandths is drawn flat.
  EXPECT_NE(t.find("width=\"2.000in\" height=\"0.150in\">"), std::string::npos);
  EXPECT_NE(t.find("<svg:line x1=\"0\" y1=\"0\" x2=\"2.000in\" y2=\"0.000in\"/>"), std::string::npos);
}

// ---------------------------------------------------------------- reports

class XslfoReport : public SaveAsReportTest {
 protected:
  // The saved file's bytes, and its text read as UTF-16LE after the mark.
  std::u16string Text(const std::string& name) const {
    const std::string bytes = Read(name);
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    return text;
  }
  // The document of the report; each one is also formatted (Formatted).
  std::string Document(RPInstance* r) {
    sh_stringbuffer out{};
    EXPECT_EQ(rpGenerateXSLFO(r, &out), 0);
    const std::u16string document = rpBufferText(&out);
    sh_stringbuffer_delete(&out);
    return Checked(document);
  }
  // The document as text, once fop has formatted it (Formatted).
  std::string Checked(const std::u16string& document) {
    const std::string name = "document" + std::to_string(++documents_) + ".fo";
    WriteUtf16(drive_.host() + "/" + name, document);
    EXPECT_EQ(Formatted(name), "") << name;
    return Narrow(document);
  }
  // fop formats a document file of the drive into a PDF: what disagrees
  // with the document (empty when nothing does). pdfinfo's page count must
  // be the one the document's page sequences and page breaks make, and
  // pdftotext must find every text that a block holds alone (in Latin-1,
  // which the formatter's standard text fonts show), blanks aside. The PDF's
  // text, as UTF-8, into *shown when asked for.
  std::string Formatted(const std::string& name, std::string* shown = nullptr) const {
    const std::string base = drive_.host() + "/" + name;
    const std::string out = kvshared::saveas::testing::run_python(
        drive_, kFormatterCheck, "'" + base + "' '" + base + ".pdf' '" + base + ".txt'");
    if (shown) *shown = Read(name + ".txt");
    return out;
  }
  static constexpr const char* kFormatterCheck = R"(
import re, subprocess, sys, xml.dom.minidom
fo, pdf, txt = sys.argv[1:4]
FO = 'http://www.w3.org/1999/XSL/Format'
try:
    run = subprocess.run(['fop', '-q', '-fo', fo, '-pdf', pdf], capture_output=True, text=True, timeout=120)
except subprocess.TimeoutExpired:
    print('fop did not finish'); sys.exit(0)
if run.returncode != 0:
    print('fop failed:', run.stdout[:1500], run.stderr[:1500]); sys.exit(0)
source = open(fo, 'rb').read().decode('utf-16')
doc = xml.dom.minidom.parseString(re.sub(r'^<\?xml[^>]*\?>', '', source).encode('utf-8'))
blocks = doc.getElementsByTagNameNS(FO, 'block')
expected = (len(doc.getElementsByTagNameNS(FO, 'page-sequence')) +
            sum(1 for b in blocks if b.getAttribute('break-before') == 'page'))
info = subprocess.run(['pdfinfo', pdf], capture_output=True, text=True, timeout=60).stdout
pages = re.search(r'^Pages:\s+(\d+)', info, re.M)
if not pages or int(pages.group(1)) != expected:
    print('pages:', pages.group(1) if pages else info, 'the document makes', expected)
text = subprocess.run(['pdftotext', '-enc', 'UTF-8', pdf, '-'], capture_output=True, timeout=60).stdout.decode('utf-8')
open(txt, 'w', encoding='utf-8').write(text)
shown = re.sub(r'\s+', '', text)
for b in blocks:
    if b.getAttribute('font-family') in ('ZapfDingbats', 'Symbol') or \
            any(n.nodeType == n.ELEMENT_NODE for n in b.childNodes):
        continue
    t = re.sub(r'\s+', '', ''.join(n.data for n in b.childNodes if n.nodeType == n.TEXT_NODE))
    if t and all(32 < ord(c) < 256 and ord(c) != 160 for c in t) and t not in shown:
        print('not in the PDF:', repr(t))
)";
  int documents_ = 0;
  // The tops of the block-containers written for an object name's text.
  static std::vector<std::string> Tops(const std::string& doc, const std::string& text) {
    std::vector<std::string> tops;
    const std::string shown = ">" + text + "</fo:block>";
    for (std::size_t at = doc.find(shown); at != std::string::npos; at = doc.find(shown, at + 1)) {
      const std::size_t box = doc.rfind("<fo:block-container", at);
      const std::size_t top = doc.find(" top=\"", box);
      if (box == std::string::npos || top == std::string::npos || top > at) continue;
      tops.push_back(doc.substr(top + 6, doc.find('"', top + 6) - top - 6));
    }
    return tops;
  }
};

const std::u16string kColumns =
    u"rowpane(units=2)\n"
    u"table(column=(type=char(20) name=name dbname=\"emp.name\") column=(type=long name=qty dbname=\"emp.qty\"))\n";

TEST_F(XslfoReport, SaveAsXslfoWritesTheBandsIntoTheirRegionsAsAWellFormedDocument) {
  RPInstance* r = Store(Def(kColumns + u"header(height=1000) detail(height=250) summary(height=250) footer(height=500)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"250\" width=\"3000\" text=\"Staff && <pay> &Now\" "
      u"font.face=\"Arial\" font.height=\"-12\" font.weight=\"700\" font.family=\"2\" name=title_t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"2000\" font.face=\"Courier New\" "
      u"font.family=\"3\" name=name)\n"
      u"column(band=detail id=2 x=\"2000\" y=\"0\" height=\"250\" width=\"1000\" alignment=\"1\" border=\"2\" name=qty)\n"
      u"compute(band=summary x=\"2000\" y=\"0\" height=\"250\" width=\"1000\" expression=\"sum(qty for all)\" "
      u"alignment=\"1\" name=total)\n"
      u"compute(band=footer x=\"0\" y=\"100\" height=\"250\" width=\"3000\" "
      u"expression=\"'Page ' + page() + ' of ' + pagecount()\" name=pages)\n"
      u"button(band=footer x=\"4000\" y=\"0\" height=\"250\" width=\"1000\" text=\"Print\" action=\"0\" name=b)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo & Co", 4}, {u"\u674e\u660e", 5}});
  tblRecalcTableAggregates(r);
  const std::int16_t dpi = r->dpiX;
  EXPECT_EQ(Save(r, u"C:\\staff.fo", 18), 3);
  EXPECT_EQ(r->dpiX, dpi);  // the resolutions are back

  const std::string bytes = Read("staff.fo");
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Lint(drive_.host() + "/staff.fo"), "");
  EXPECT_EQ(Formatted("staff.fo"), "");
  const std::string doc = Narrow(Text("staff.fo"));

  // The header in the region-before, the footer in the region-after with
  // the page count resolved, the button left out of it.
  const std::size_t before = doc.find("<fo:static-content flow-name=\"xsl-region-before\">");
  const std::size_t after = doc.find("<fo:static-content flow-name=\"xsl-region-after\">");
  const std::size_t flow = doc.find("<fo:flow flow-name=\"xsl-region-body\">");
  ASSERT_NE(before, std::string::npos);
  ASSERT_NE(after, std::string::npos);
  ASSERT_NE(flow, std::string::npos);
  EXPECT_LT(before, after);
  EXPECT_LT(after, flow);
  EXPECT_NE(doc.find("Staff &amp; &lt;pay&gt; Now</fo:block>", before), std::string::npos) << doc;
  EXPECT_LT(doc.find("Staff &amp;"), after);
  EXPECT_NE(doc.find("font-size=\"12pt\" font-family=\"Helvetica\" font-style=\"normal\" font-weight=\"bold\""),
            std::string::npos);
  EXPECT_NE(doc.find(">Page <fo:page-number/> of 1</fo:block>", after), std::string::npos);
  EXPECT_EQ(doc.find("Print"), std::string::npos);
  EXPECT_NE(doc.find("<fo:region-after extent=\"0.500in\"/>"), std::string::npos);

  // Rows in the body below the 1-inch header, one band after the other.
  EXPECT_EQ(Tops(doc, "Ann"), (std::vector<std::string>{"1.000in"}));
  EXPECT_EQ(Tops(doc, "Bo &amp; Co"), (std::vector<std::string>{"1.250in"}));
  EXPECT_NE(doc.find("font-family=\"Courier\" font-style=\"normal\" font-weight=\"normal\" text-decoration=\"none\" "
                     "text-align=\"left\">Ann</fo:block>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("font-family=\"Cyberbit\""), std::string::npos);
  EXPECT_NE(doc.find("text-align=\"right\">12</fo:block>"), std::string::npos);
  EXPECT_NE(doc.find("border-style=\"solid\" border-width=\"0.001in\" position=\"absolute\" left=\"2.000in\" "
                     "top=\"1.000in\""),
            std::string::npos);
  EXPECT_NE(doc.find("page-width=\"8.5in\" page-height=\"11in\""), std::string::npos);
  EXPECT_EQ(doc.rfind("</fo:flow>\r\n</fo:page-sequence>\r\n</fo:root>\r\n"), doc.size() - 45);
}

// Report data is written as it was typed, whatever markup it looks like;
// only PAGE() and PAGECOUNT() become the formatter's page number and count,
// alone and inside a concatenation, and a text object's "&&" and "&nbsp;"
// are an ampersand and a no-break space.
TEST_F(XslfoReport, DataComesOutAsTypedAndOnlyThePageFunctionsNumberThePages) {
  RPInstance* r = Store(Def(kColumns + u"header(height=500) detail(height=3000) footer(height=500)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"250\" width=\"4000\" text=\"Tom && Jerry&nbsp;&Co\" name=t)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"3000\" name=name)\n"
      u"compute(band=footer x=\"0\" y=\"0\" height=\"250\" width=\"2000\" "
      u"expression=\"'Page ' + page() + ' of ' + pagecount()\" name=pages)\n"
      u"compute(band=footer x=\"3000\" y=\"0\" height=\"250\" width=\"500\" expression=\"page()\" name=number)\n"
      u"compute(band=footer x=\"4000\" y=\"0\" height=\"250\" width=\"500\" expression=\"pagecount()\" "
      u"name=count)\n"));
  ASSERT_NE(r, nullptr);
  // Four three-inch rows: two pages.
  const std::vector<std::u16string> typed = {u"Tom &amp; Jerry", u"A<B", u"<fo:page-count/>", u"x<fo:page-number/>"};
  std::vector<std::pair<std::u16string, std::int32_t>> rows;
  for (const auto& t : typed) rows.emplace_back(t, 1);
  Fill(r, rows);
  EXPECT_EQ(Save(r, u"C:\\typed.fo", 18), 4);
  EXPECT_EQ(Lint(drive_.host() + "/typed.fo"), "");
  std::string shown;
  EXPECT_EQ(Formatted("typed.fo", &shown), "");
  for (const auto& t : typed) EXPECT_NE(shown.find(Narrow(t)), std::string::npos) << Narrow(t) << " in\n" << shown;
  // The no-break space is a character of the document, shown as a blank.
  EXPECT_NE(Text("typed.fo").find(u"Tom &amp; Jerry\u00A0Co</fo:block>"), std::u16string::npos);
  EXPECT_NE(shown.find("Tom & Jerry Co"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Page 1 of 2"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Page 2 of 2"), std::string::npos) << shown;
  // PAGE() alone is the page-number element; PAGECOUNT() alone the count.
  const std::string doc = Narrow(Text("typed.fo"));
  EXPECT_NE(doc.find("><fo:page-number/></fo:block>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("text-align=\"left\">2</fo:block>"), std::string::npos) << doc;
  EXPECT_EQ(Count(doc, "<fo:page-number/>"), 2u) << "the page elements of the two computes only";
}

// Twelve one-inch rows under a one-inch header and a half-inch group header.
std::u16string Paged(const char16_t* group) {
  return kColumns + u"header(height=1000) detail(height=1000) summary(height=0) footer(height=300)\n" + group +
         u"text(band=header x=\"0\" y=\"0\" height=\"250\" width=\"2000\" text=\"head\" name=h)\n"
         u"text(band=header.1 x=\"0\" y=\"0\" height=\"250\" width=\"2000\" text=\"g\" name=g)\n"
         u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"2000\" name=name)\n"
         u"compute(band=footer x=\"0\" y=\"0\" height=\"250\" width=\"2000\" expression=\"'of ' + pagecount()\" "
         u"name=f)\n";
}

std::vector<std::pair<std::u16string, std::int32_t>> Twelve() {
  std::vector<std::pair<std::u16string, std::int32_t>> rows;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "r" + std::to_string(i);
    rows.emplace_back(std::u16string(name.begin(), name.end()), 1);
  }
  return rows;
}

TEST_F(XslfoReport, TenInchesOfContentMakeAPageAndTheGroupHeadersGoOnAfterTheBreak) {
  RPInstance* r = Store(Def(Paged(u"group(level=1 header.height=500 trailer.height=0 by=(\"qty\"))\n")));
  ASSERT_NE(r, nullptr);
  Fill(r, Twelve());
  r->report->GroupCalc();
  const std::string doc = Document(r);
  // 1 + 0.5 + 7 rows fill the page to 9.5 inches; row 8 starts page 2 under
  // the header again, after the group header repeated.
  EXPECT_EQ(Count(doc, "<fo:block break-before=\"page\"/>"), 1u);
  EXPECT_LT(doc.find("break-before"), doc.find(">r8<"));
  EXPECT_GT(doc.find("break-before"), doc.find(">r7<"));
  EXPECT_EQ(Tops(doc, "r0"), (std::vector<std::string>{"1.500in"}));
  EXPECT_EQ(Tops(doc, "r7"), (std::vector<std::string>{"8.500in"}));
  EXPECT_EQ(Tops(doc, "r8"), (std::vector<std::string>{"1.500in"}));
  EXPECT_EQ(Tops(doc, "g"), (std::vector<std::string>{"1.000in", "1.000in"}));
  EXPECT_EQ(Tops(doc, "head"), (std::vector<std::string>{"0.000in"}));
  EXPECT_NE(doc.find(">of 2</fo:block>"), std::string::npos);

  // A group whose headers are not repeated.
  RPInstance* quiet = Store(Def(Paged(u"group(level=1 header.height=500 trailer.height=0 by=(\"qty\") "
                                      u"header.suppress=yes)\n")));
  ASSERT_NE(quiet, nullptr);
  Fill(quiet, Twelve());
  quiet->report->GroupCalc();
  const std::string once = Document(quiet);
  EXPECT_EQ(Tops(once, "g"), (std::vector<std::string>{"1.000in"}));
  EXPECT_EQ(Tops(once, "r8"), (std::vector<std::string>{"1.000in"}));
}

TEST_F(XslfoReport, EveryThirtyOnePagesStartAPageSequenceThatRepeatsHeaderAndFooter) {
  RPInstance* r = Store(Def(kColumns + u"header(height=500) detail(height=9000) footer(height=300)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"250\" width=\"2000\" text=\"head\" name=h)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"9000\" name=name)\n"
      u"compute(band=footer x=\"0\" y=\"0\" height=\"250\" width=\"2000\" expression=\"'of ' + pagecount()\" "
      u"name=f)\n"));
  ASSERT_NE(r, nullptr);
  std::vector<std::pair<std::u16string, std::int32_t>> rows(35, {u"row", 1});
  Fill(r, rows);
  EXPECT_EQ(Save(r, u"C:\\long.fo", 18), 35);
  EXPECT_EQ(Lint(drive_.host() + "/long.fo"), "");
  EXPECT_EQ(Formatted("long.fo"), "");
  const std::string doc = Narrow(Text("long.fo"));
  EXPECT_EQ(Count(doc, "<fo:page-sequence master-reference=\"psmRP\">"), 2u);
  EXPECT_EQ(Count(doc, "<fo:block break-before=\"page\"/>"), 33u);
  EXPECT_EQ(Count(doc, "<fo:static-content flow-name=\"xsl-region-before\">"), 2u);
  EXPECT_EQ(Count(doc, ">of 35</fo:block>"), 2u);
  EXPECT_EQ(doc.find("freshpage"), std::string::npos);
  // The widest object ends at 9 inches: the page is half an inch wider.
  EXPECT_NE(doc.find("page-width=\"9.500in\""), std::string::npos);
}

TEST_F(XslfoReport, WithoutRowsTheTextsAreWrittenAndTheColumnsAndRowButtonsAreNot) {
  RPInstance* r = Store(Def(kColumns + u"header(height=500) detail(height=250) footer(height=300)\n"
      u"text(band=header x=\"0\" y=\"0\" height=\"250\" width=\"2000\" text=\"head\" name=h)\n"
      u"button(band=header x=\"3000\" y=\"0\" height=\"250\" width=\"1000\" text=\"&Go\" action=\"0\" name=go)\n"
      u"button(band=header x=\"4000\" y=\"0\" height=\"250\" width=\"1000\" text=\"Del\" action=\"10\" name=del)\n"
      u"button(band=header x=\"5000\" y=\"0\" height=\"250\" width=\"1000\" text=\"Next\" action=\"4\" "
      u"defaultpicture=yes name=next)\n"
      u"text(band=header x=\"6000\" y=\"0\" height=\"250\" width=\"1000\" text=\"hidden\" visible=\"0\" name=x)\n"
      u"text(band=header x=\"0\" y=\"250\" height=\"250\" width=\"1000\" text=\"w\" font.face=\"Wingdings\" "
      u"font.family=\"2\" name=w)\n"
      u"column(band=detail id=1 x=\"7000\" y=\"0\" height=\"250\" width=\"1000\" name=name)\n"
      u"text(band=footer x=\"0\" y=\"0\" height=\"250\" width=\"2000\" text=\"foot\" name=f)\n"
      u"compute(band=header x=\"0\" y=\"0\" height=\"500\" width=\"500\" expression=\"bitmap('logo.gif')\" "
      u"name=logo)\n"));
  ASSERT_NE(r, nullptr);
  const std::string doc = Document(r);
  // A compute of a picture is the picture.
  EXPECT_NE(doc.find("<fo:block><fo:external-graphic src=\"logo.gif\" content-height=\"0.500in\" "
                     "content-width=\"0.500in\"/></fo:block>"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find(">head</fo:block>"), std::string::npos);
  EXPECT_NE(doc.find(">foot</fo:block>"), std::string::npos);
  EXPECT_EQ(doc.find("left=\"7.000in\""), std::string::npos);
  EXPECT_EQ(doc.find("hidden"), std::string::npos);
  EXPECT_EQ(doc.find("Del"), std::string::npos);
  EXPECT_NE(doc.find("font-family=\"ZapfDingbats\" font-style=\"normal\" font-weight=\"normal\" "
                     "text-decoration=\"none\" text-align=\"left\">w</fo:block>"),
            std::string::npos);
  // A text button without its accelerator mark, a picture button by action.
  EXPECT_NE(doc.find("<fo:block-container border-style=\"outset\" border-width=\"0.02in\""), std::string::npos);
  EXPECT_NE(doc.find(">\r\nGo\r\n</fo:block>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<fo:external-graphic src=\"PageNext.gif\""), std::string::npos);
}

TEST_F(XslfoReport, CheckBoxAndRadioButtonColumnsPlaceTheirBoxesBesideTheirLabels) {
  RPInstance* r = Store(Def(
      u"rowpane(units=2)\n"
      u"table(column=(type=char(1) name=paid dbname=\"t.paid\") column=(type=char(1) name=size dbname=\"t.size\" "
      u"values=\"Small\tS/&Large\tL/\"))\n"
      u"detail(height=1000)\n"
      u"column(band=detail id=1 x=\"1000\" y=\"0\" height=\"250\" width=\"2000\" name=paid checkbox.text=\"&Paid\" "
      u"checkbox.on=\"Y\" checkbox.off=\"N\" checkbox.lefttext=yes)\n"
      u"column(band=detail id=2 x=\"4000\" y=\"0\" height=\"250\" width=\"2000\" name=size radiobuttons.columns=1)\n"));
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(tblInsertRow(r, 0, RP_BUFFER_PRIMARY, 0), 1);
  tblSetItemString(r, 0, 1, u"Y");
  tblSetItemString(r, 0, 2, u"L");
  const std::string doc = Document(r);
  // The label at the object's left, the box 1.8 inches further: its width
  // less the box and the gap.
  EXPECT_NE(doc.find("left=\"1.000in\" top=\"0.000in\" width=\"2.000in\" height=\"0.250in\">\r\n<fo:block"),
            std::string::npos);
  EXPECT_NE(doc.find(">Paid</fo:block>"), std::string::npos);
  const std::size_t box = doc.find("left=\"2.800in\"");
  ASSERT_NE(box, std::string::npos) << doc;
  EXPECT_EQ(doc.find("<svg:line x1=\"0\" y1=\"0\" x2=\"8\" y2=\"8\"/>", box), doc.find("<svg:line", box));
  // Radio buttons: the boxes first, one a line; the labels beside them.
  EXPECT_NE(doc.find("left=\"4.000in\" top=\"0.000in\""), std::string::npos);
  EXPECT_NE(doc.find("left=\"4.000in\" top=\"0.200in\""), std::string::npos);
  EXPECT_NE(doc.find("left=\"4.200in\" top=\"0.200in\""), std::string::npos);
  EXPECT_EQ(Count(doc, "fill=\"black\""), 1u);
  EXPECT_LT(doc.find("r=\"4\"/>\r\n</svg:g>"), doc.find("fill=\"black\""));
  EXPECT_NE(doc.find(">Large</fo:block>"), std::string::npos);
}

TEST_F(XslfoReport, DescribeOfTheDataAsXslfoAnswersTheDocumentWithItsPageNumbers) {
  RPInstance* r = Store(Def(kColumns + u"detail(height=250) footer(height=300)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"2000\" name=name)\n"
      u"compute(band=footer x=\"0\" y=\"0\" height=\"250\" width=\"3000\" "
      u"expression=\"'Page ' + page() + ' of ' + pagecount()\" name=pages)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 1}});
  char16_t* answer = rpDescribeRequest(r->report, u"rowpane.data.xslfo");
  ASSERT_NE(answer, nullptr);
  const std::string doc = Checked(answer);
  kvstg_fee(r->storage, answer);
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"UTF-16LE\"?>", 0), 0u) << doc.substr(0, 80);
  EXPECT_NE(doc.find(">Ann</fo:block>"), std::string::npos);
  // The formatter numbers the pages; the count is the renderer's.
  EXPECT_NE(doc.find(">Page <fo:page-number/> of 1</fo:block>"), std::string::npos) << doc;
  EXPECT_EQ(r->displayFlags & RP_DISPLAY_XSLFO, 0u);
}

// A save that cannot be written whole keeps the old file and leaves nothing
// beside it; the next save replaces the file.
TEST_F(XslfoReport, AFailedSaveKeepsTheOldFile) {
  RPInstance* r = Store(Def(kColumns + u"detail(height=250)\n"
                                       u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"2000\" name=name)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 1}, {u"Bo", 2}});
  drive_.put("rows.fo", "old");
  const std::vector<std::string> files = DriveFiles();
  kvp::file::set_io_hook([](kvp::HFILE, bool write, std::uint32_t n) -> std::optional<kvp::file::IoFault> {
    if (!write) return std::nullopt;
    return kvp::file::IoFault{n / 2, kvp::ERROR_DISK_FULL};
  });
  EXPECT_EQ(Save(r, u"C:\\rows.fo", 18), -1);
  kvp::file::set_io_hook({});
  EXPECT_EQ(Read("rows.fo"), "old");
  EXPECT_EQ(DriveFiles(), files);
  EXPECT_EQ(Save(r, u"C:\\rows.fo", 18), 2);
  EXPECT_EQ(Read("rows.fo").rfind("\xFF\xFE<", 0), 0u);
  EXPECT_EQ(DriveFiles(), files);
}

TEST_F(XslfoReport, NoDocumentWithoutAReportOrANamedObject) {
  sh_stringbuffer out{};
  EXPECT_EQ(rpGenerateXSLFO(nullptr, &out), -1);
  EXPECT_EQ(out.length, 0u);
  EXPECT_EQ(rpSaveAsXSLFOFile(nullptr, u"C:\\none.fo"), -1);
  EXPECT_FALSE(Exists("none.fo"));
  // A report without named objects gives no page, and the save no file.
  RPInstance* r = Store(Def(kColumns + u"detail(height=250)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 1}});
  EXPECT_EQ(rpGenerateXSLFO(r, &out), -1);
  EXPECT_EQ(Save(r, u"C:\\unnamed.fo", 18), -1);
  EXPECT_FALSE(Exists("unnamed.fo"));
}

TEST_F(XslfoReport, ALongTextInANarrowColumnPushesTheNextBandDown) {
  RPInstance* r = Store(Def(kColumns + u"detail(height=250)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"500\" name=name)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"alpha beta gamma", 1}, {u"short", 2}, {u"next", 3}});
  const std::string doc = Document(r);
  // Six 10pt characters fit half an inch: three lines of 0.139 inches.
  EXPECT_EQ(Tops(doc, "alpha beta gamma"), (std::vector<std::string>{"0.000in"}));
  EXPECT_EQ(Tops(doc, "short"), (std::vector<std::string>{"0.417in"}));
  EXPECT_EQ(Tops(doc, "next"), (std::vector<std::string>{"0.667in"}));
}

// A column's text takes the colour its display format names for the value,
// else the column's own; in query mode a column shows the criterion typed
// into its cell, whatever its type.
TEST_F(XslfoReport, ColumnsTakeTheirFormatsColourAndShowTheirCriteriaInQueryMode) {
  std::u16string columns = kColumns;
  columns.insert(columns.rfind(u')'), u" retrieve=\"select name, qty from emp\"");
  RPInstance* r = Store(Def(columns + u"detail(height=250)\n"
      u"column(band=detail id=1 x=\"0\" y=\"0\" height=\"250\" width=\"2000\" color=\"65280\" name=name)\n"
      u"column(band=detail id=2 x=\"2000\" y=\"0\" height=\"250\" width=\"1000\" color=\"65280\" "
      u"format=\"[RED]0;-[BLUE]0\" name=qty)\n"));
  ASSERT_NE(r, nullptr);
  Fill(r, {{u"Ann", 3}, {u"Bo", -4}});
  // The text colour of the block that shows a text.
  const auto colour = [](const std::string& doc, const std::string& text) {
    const std::size_t at = doc.find(">" + text + "</fo:block>");
    const std::size_t c = at == std::string::npos ? at : doc.rfind(" color=\"", at);
    return c == std::string::npos ? std::string("<none>") : doc.substr(c + 8, 7);
  };
  const std::string doc = Document(r);
  EXPECT_EQ(colour(doc, "3"), "#ff0000") << doc;
  EXPECT_EQ(colour(doc, "-4"), "#0000ff");
  EXPECT_EQ(colour(doc, "Ann"), "#00ff00");

  ASSERT_EQ(r->report->SetQueryMode(0), 1);
  ASSERT_GE(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, 1, 2, u"> 3"), 0);
  ASSERT_GE(tblSetItemValue(r, RP_BUFFER_PRIMARY, RP_TYPE_CHAR, 2, 1, u"A%"), 0);
  const std::string query = Document(r);
  EXPECT_EQ(colour(query, "&gt; 3"), "#00ff00") << query;
  EXPECT_NE(query.find(">A%</fo:block>"), std::string::npos);
  EXPECT_EQ(query.find(">Ann</fo:block>"), std::string::npos);
}

}  // namespace
